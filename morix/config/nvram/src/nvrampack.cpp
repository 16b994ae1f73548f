// NVRAM definition files: the tokenizer entry points over the shared field
// walker, and the three packers that turn a definition file into a port
// NVRAM image, a global NVRAM area or an iSCSI parameters area.
#include "nvrampack_internal.h"
#include "morix_boundary.h"

#include "fieldwalker.h"

#include "morix/api_services.h"
#include "morix/logmessage.h"
#include "morix/morix_status.h"
#include "novramprog_internal.h"
#include "morix/sdmdevice.h"
#include "morix/vpd.h"

#include "bksdm/sd_nvram.h"
#include "brenik/byteorder.h"

#include <cctype>
#include <cstdio>
#include <vector>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <string>

namespace mt = morix::tables;
using morix::nvram::kSerialBytes;

namespace {

// These bits pick the special cases in pack: it masks a line's type with the four values and
// compares the result for equality. A line whose type carries none of them is copied into the
// image with no further handling.
constexpr mt::Keyword kNvramKeywords[] = {
    {STR_CHECKSUM, TYPE_CHECKSUM},
    {STR_SERIAL, TYPE_SERIAL},
    {STR_VENDOR_ID, TYPE_VENDOR_ID},
    {STR_DEVICE_ID, TYPE_DEVICE_ID},
};
// Decimal values and maximums; keywords only in their exact case, so a name
// written "subsystem vendor id" is a plain field.
constexpr mt::Dialect kNvram{kNvramKeywords, std::size(kNvramKeywords), 10, false, mt::Slot::nvram};

// Chooses what pack does around the shared field loop. Port and global images get id checks,
// serial handling and a checksum, each with its own checksum rule, while iscsi takes the fields
// exactly as the file gives them.
enum class Packer { port, global, iscsi };

// Refusals are logged under the name of the exported function that was called, so these strings
// must follow any renaming of the entry points.
const char* name_of(Packer kind) {
    switch (kind) {
    case Packer::port: return "updateNvramBuffer";
    case Packer::global: return "updateGlobalNvramBuffer";
    case Packer::iscsi: return "updateIscsiNvramBuffer";
    }
    return "";
}

// Works in two phases. The loop appends each line's bytes to the image at offset and notes where
// the serial and checksum fields fall; once the fields are known to fill the image exactly, the
// serial is written and then the checksum, in that order because the sum has to cover the serial.
// Returns 0 or a status. Fields are copied as they are read, so a refusal partway leaves the image
// partly overwritten.
std::uint32_t pack(Packer kind, SDMDevice* device, const char* path, char* serialText, std::uint8_t* image,
                   std::uint32_t size, int programSerial, int skipIdCheck) {
    const char* fn = name_of(kind);
    if (device == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
    // The ids to compare against come from the adapter's current NVRAM, not from the image being
    // packed.
    const auto [sub_vendor, sub_device] = morix::nvram::subsystem_ids(*device, device->DeviceCurrentNVRAM);

    if (path == nullptr) return mt::refuse(1, fn, path, 0, "no definition file");
    mt::File file(std::fopen(path, "rb"));
    if (!file) return mt::refuse(1, fn, path, 0, "cannot be opened");
    if (image == nullptr) return mt::refuse(15, fn, path, 0, "no image to pack into");
    if (const uint32_t st = morix::nvram::check_definition_size(file.get(), size, fn, path); st != 0) return st;

    // Each conversion leaves its bytes and its leftover bit count in this slot, so they are copied
    // out before the next line is converted.
    const mt::SlotState& slot = mt::state_of(kNvram.slot);
    std::uint32_t offset = 0;
    // A numeric field may end inside a byte. That unfinished byte and the number of bits used in
    // it are handed to the next conversion, which continues filling it.
    std::uint8_t carry = 0;
    std::uint32_t carry_bits = 0;
    bool has_checksum = false;
    std::uint32_t checksum_at = 0;
    bool has_serial = false;
    std::uint32_t serial_at = 0;
    std::uint64_t serial_size = 0;
    std::uint8_t field[mt::kMaxCharField];

    for (mt::TypedLine at;;) {
        const mt::LineRead read = mt::next_typed_line(file.get(), kNvram, at);
        if (read == mt::LineRead::end) break;
        if (read != mt::LineRead::line) return mt::refuse_unread_line(read, fn, path, at.number);
        const char* line = at.line.data();
        // Compared for equality below, so a type word carrying two of these bits at once matches
        // no special case.
        const std::uint32_t keyword = at.type & (TYPE_SERIAL | TYPE_CHECKSUM | TYPE_VENDOR_ID | TYPE_DEVICE_ID);
        const std::uint32_t start = offset;
        std::uint32_t written = 0;
        std::uint32_t width = 0;

        if ((at.type & mt::kTypeChar) != 0) {
            const int declared = mt::char_size(line, at.index);
            const auto length =
                static_cast<std::uint32_t>(declared < NVRAM_MAX_CHAR_FIELD ? declared : NVRAM_MAX_CHAR_FIELD);
            // Clearing first means that whatever the text does not fill is packed as zeros instead
            // of bytes left from an earlier field.
            std::memset(field, 0, sizeof field);
            mt::char_text(line, static_cast<int>(length), reinterpret_cast<char*>(field));
            written = length;
            width = length;
        } else {
            const int bits = mt::num_width(line, at.index);
            const std::uint32_t count = mt::convert_value(kNvram, line, bits, carry, carry_bits);
            // The error value is all ones, so it has to be caught before count is used as a copy
            // length.
            if (count == mt::kConversionError) return mt::refuse(15, fn, path, at.number, "empty value");
            std::memcpy(field, slot.value, count);
            carry_bits = slot.bits_used;
            written = count;
            // With count 2 and 4 bits used, only field[0] is written now, field[1] becomes the
            // carry, and offset moves by one. The carried byte reaches the image with a later
            // field.
            if (carry_bits > 0 && count > 0) {
                carry = field[count - 1];
                --written;
            } else {
                carry = 0;
            }
            width = static_cast<std::uint32_t>(bits);

            // A mismatch is refused unless skipIdCheck is set. A zero vendor id is also accepted
            // while bUpdateGlobalNVRAM is set, whichever packer runs; the device id has no such
            // exception.
            if (kind != Packer::iscsi && keyword == TYPE_VENDOR_ID) {
                const std::uint16_t v = mt::le16_of(field, count);
                const bool global_zero = v == 0 && bUpdateGlobalNVRAM != 0;
                if (v != sub_vendor && skipIdCheck == 0 && !global_zero)
                    return mt::refuse(5, fn, path, at.number, "subsystem vendor id differs from the adapter's");
            } else if (kind != Packer::iscsi && keyword == TYPE_DEVICE_ID) {
                if (mt::le16_of(field, count) != sub_device && skipIdCheck == 0)
                    return mt::refuse(5, fn, path, at.number, "subsystem device id differs from the adapter's");
            }
        }
        // The sum is taken in 64 bits so it cannot wrap and pass the test. Ending exactly at size
        // is allowed.
        if (static_cast<std::uint64_t>(offset) + written > size)
            return mt::refuse(13, fn, path, at.number, "field passes the end of the image");
        std::memcpy(image + offset, field, written);
        offset += written;
        // The byte a field ends in: its last whole byte, or the one its bits
        // are still filling.
        const std::uint32_t last = written > 0 ? offset - 1 : offset;

        // A later checksum line replaces an earlier one. The port packer keeps the field's first
        // byte and the others its last, and the subtractions in the checksum steps depend on that
        // difference.
        if (keyword == TYPE_CHECKSUM) {
            has_checksum = true;
            checksum_at = kind == Packer::port ? start : last;
        } else if (keyword == TYPE_SERIAL && kind != Packer::iscsi) {
            // The position comes from the first serial line alone, while the widths of all serial
            // lines add up. Three 8-bit lines starting at byte 40 give position 40 and 24 bits,
            // which is 3 bytes.
            if (!has_serial) {
                has_serial = true;
                serial_at = last;
                serial_size = width;
            } else {
                serial_size += width;
            }
        }
    }

    const std::uint32_t packed = offset;
    if (serial_size % 8 != 0) return mt::refuse(15, fn, path, 0, "serial-number field is not whole bytes");
    const auto serial_field = static_cast<std::uint32_t>(serial_size / 8);
    if (packed != size) return mt::refuse(13, fn, path, 0, "fields do not fill the image exactly");

    if (kind != Packer::iscsi) {
        std::uint32_t serial = 0;
        if (programSerial != 0) {
            std::string six;
            if (const std::uint32_t st = morix::nvram::serial_text(device, serialText, six); st != 0)
                return mt::refuse(st, fn, path, 0, "serial number cannot be read from the VPD");
            // Passing false requires a letter a-u in front; a raw index byte is refused here.
            if (!morix::nvram::serial_value(six, serial, false))
                return mt::refuse(80, fn, path, 0, "invalid serial number");
            // The three bytes must lie in the serial field, and the
            // multi-port byte four bytes before them in the image.
            if (!has_serial || serial_field < kSerialBytes ||
                static_cast<std::uint64_t>(serial_at) + serial_field - kSerialBytes < 4)
                return mt::refuse(15, fn, path, 0, "no room for a serial number");
        }
        // Only the last three bytes of a longer serial field hold the number.
        if (has_serial) {
            // A 12-byte field at 40 has bytes 40 to 48 cleared and leaves serial_at at 49, so the
            // number goes into 49 to 51. This also runs when no serial is being programmed. It
            // must precede the multi-port mark, which would land at 45, inside the cleared range.
            for (std::uint32_t n = serial_field; n > kSerialBytes; --n) {
                // Serial lines need not be adjacent, so their summed width may run past the image;
                // the test keeps the clearing inside it.
                if (serial_at < size) image[serial_at] = 0;
                ++serial_at;
            }
        }
        if (programSerial != 0) {
            if (serial_at + kSerialBytes > size) return mt::refuse(15, fn, path, 0, "no room for a serial number");
            const auto marks = morix::nvram::novram_prog_marks();
            if (marks.multiPort != 0) image[serial_at - 4] = 1;
            morix::nvram::pack_novram_serial(image + serial_at, serial, marks.multiPort, marks.dateCode);
        }
    }

    // A 256-byte port image keeps its checksum in the last byte wherever the file's checksum line
    // is, and needs no such line.
    if (kind == Packer::port && size == 256) {
        // Byte checksum: the 256 bytes add up to 0 modulo 256.
        image[size - 1] = 0;
        std::uint8_t sum = 0;
        for (std::uint32_t i = 0; i + 1 < size; ++i) sum = static_cast<std::uint8_t>(sum + image[i]);
        // If the first 255 bytes add up to 0x34 modulo 256, 0xCC is stored.
        image[size - 1] = static_cast<std::uint8_t>(0u - sum);
    } else if (kind == Packer::port) {
        // Word checksum in the four bytes that start two bytes before the
        // last checksum line: everything from there on is cleared first.
        if (!has_checksum || checksum_at < 2 || static_cast<std::uint64_t>(checksum_at) + 2 > packed)
            return mt::refuse(15, fn, path, 0, "checksum field outside the image");
        // A checksum line starting at 510 in a 512-byte image puts the field at 508 to 511. The
        // range test above guarantees that all four bytes fit.
        const std::uint32_t field_at = checksum_at - 2;
        std::memset(image + field_at, 0, packed - field_at);
        brenik::le::store32(image + field_at, mt::word_sum_complement(image, size, 0, packed, 4));
    } else if (kind == Packer::global) {
        // The field is cleared before the sum, so the stored value makes the
        // words add up to 0 whatever the file's checksum line held.
        if (!has_checksum || checksum_at < 3 || checksum_at >= packed)
            return mt::refuse(15, fn, path, 0, "checksum field outside the image");
        // Here checksum_at is the line's last byte: a 4-byte line at 508 ends at 511, giving 508
        // again. Just these four bytes are cleared, so data after the field survives, unlike in
        // the port case.
        const std::uint32_t field_at = checksum_at - 3;
        std::memset(image + field_at, 0, 4);
        brenik::le::store32(image + field_at, mt::word_sum_complement(image, size, 0, size, 4));
    }
    return 0;
}

}  // namespace

namespace morix::nvram {

// Both values are narrowed to 16 bits, the width pack compares them in.
SubsystemIds subsystem_ids(const SDMDevice& device, const uint8_t* image) {
    auto* nvram = const_cast<uint8_t*>(image);  // the FC library reads it only
    return {static_cast<uint16_t>(SDGetVariableValue(device.DeviceHandle, nvram, NVRAMVarSubSystemVendorID1)),
            static_cast<uint16_t>(SDGetVariableValue(device.DeviceHandle, nvram, NVRAMVarSubSystemDeviceID1))};
}

// Counts the raw bytes of the definition file, not the fields it describes, so this is just an
// early lower bound; pack itself checks that the fields fill the image exactly.
uint32_t check_definition_size(std::FILE* file, uint32_t size, const char* fn, const char* path) {
    if (mt::check_not_empty(file) == 2) return mt::refuse(2, fn, path, 0, "read error");
    std::vector<std::uint8_t> scratch;
    try {
        // A size of 0 still gets one byte, so the buffer pointer refers to real storage.
        scratch.resize(size == 0 ? 1 : size);
    } catch (const std::bad_alloc&) {
        return mt::refuse(MORIX_TOOL_OUT_OF_MEMORY, fn, path, 0, "no memory for the work buffer");
    }
    const std::size_t first_piece = std::fread(scratch.data(), 1, size, file);
    // A read error also gives a short count, so it is tested first to keep it apart from a file
    // that is merely short.
    if (std::ferror(file)) return mt::refuse(2, fn, path, 0, "read error");
    if (first_piece < size) return mt::refuse(6, fn, path, 0, "file shorter than the image");
    // Without the rewind, pack would start parsing after the bytes just read.
    std::rewind(file);
    return 0;
}

// callerText is both input and output. When it is non-null but empty, the whole VPD buffer is
// copied into it, so it must have room for NVRAM_SERIAL_TEXT_SIZE bytes.
uint32_t serial_text(SDMDevice* device, char* callerText, std::string& six) {
    if (callerText != nullptr && callerText[0] != '\0') {
        const std::string whole(callerText);
        // "MX0123B45678" gives "B45678". Shorter text is passed on whole and serial_value then
        // refuses it for its length.
        six = whole.size() > kSerialTextChars ? whole.substr(whole.size() - kSerialTextChars) : whole;
        return 0;
    }
    char vpd[NVRAM_SERIAL_TEXT_SIZE] = {};
    const int st = retrieveSpecificVpdField(device, "SN", vpd, sizeof vpd);
    if (st != 0) return static_cast<uint32_t>(st);
    vpd[sizeof vpd - 1] = '\0';
    if (callerText != nullptr) std::memcpy(callerText, vpd, sizeof vpd);
    const std::string whole(vpd);
    // Position 7 counts from zero: "ABCDEFGK12345" gives "K12345". A serial of seven characters or
    // fewer gives an empty string, which serial_value refuses. If the caller passes the filled
    // text back later, the last-six rule applies instead and picks the same characters only when
    // the serial is 13 long.
    six = whole.size() > kVpdSerialFrom ? whole.substr(kVpdSerialFrom, kSerialTextChars) : std::string();
    return 0;
}

// "B12345" becomes 1 * 100000 + 12345 = 112345. On false, value is left untouched.
bool serial_value(const std::string& six, uint32_t& value, bool indexLead) {
    if (six.size() != kSerialTextChars) return false;
    const auto first = static_cast<uint32_t>(std::tolower(static_cast<unsigned char>(six[0])));
    const bool letter = first >= 'a' && first <= 'u';
    if (!letter && !indexLead) return false;
    const uint32_t lead = letter ? first - 'a' : first;
    uint32_t digits = 0;
    for (std::size_t i = 1; i < kSerialTextChars; ++i) {
        if (six[i] < '0' || six[i] > '9') return false;
        digits = digits * 10u + static_cast<uint32_t>(six[i] - '0');
    }
    const uint64_t v = static_cast<uint64_t>(lead) * kSerialLetterWeight + digits;
    // The limit is 2097151, so "u97151" is the highest serial accepted and "u97152" is refused.
    // With indexLead, it also rules out any lead byte above 20 that is not a letter a-u.
    if (v > kSerialMax) return false;
    value = static_cast<uint32_t>(v);
    return true;
}

// Built on a thread's first call and destroyed when that thread ends, so the reference must not be
// kept for longer or handed to another thread.
WriterLineState& writer_line_state() {
    thread_local WriterLineState state;
    return state;
}

}  // namespace morix::nvram

// The tokenizer entry points: only the value conversion builds a string;
// the others read or move plain memory and cannot throw.
uint16_t getDataType(void) { return static_cast<uint16_t>(mt::state_of(mt::Slot::nvram).type_word); }
int indexOf(const char* line, char ch, int start) { return mt::index_of(line, ch, start); }
char* skipWhiteSpace(char* line) { return mt::strip_indent_cut(line); }
int parseDataType(char* line) { return mt::type_line(kNvram, line); }
int getDataCharSize(const char* line, int index) { return mt::char_size(line, index); }
void getDataChar(const char* line, int size, char* out) { mt::char_text(line, size, out); }
int getDataNumSize(const char* line, int index) { return mt::num_width(line, index); }

// A conversion that fails answers as an empty value does (all ones), never
// as a count of bytes.
uint32_t getDataNumBufSize(const char* line, int width, uint8_t carryByte, uint32_t carryBits) {
    return morix::at_c_boundary<brenik::StatusOutcomes<uint32_t, mt::kConversionError>>(
        [&]() -> uint32_t { return mt::convert_value(kNvram, line, width, carryByte, carryBits); });
}
uint32_t getDataNumBufUsed(void) { return mt::state_of(mt::Slot::nvram).bits_used; }
// Copies value_size bytes without being told how much room there is, so the caller must provide a
// large enough buffer. A null out is ignored.
void getDataNum(uint8_t* out) {
    const mt::SlotState& st = mt::state_of(mt::Slot::nvram);
    if (out != nullptr) std::memcpy(out, st.value, st.value_size);
}

// An empty serialText buffer comes back holding the VPD serial when programSerial is set.
uint32_t updateNvramBuffer(SDMDevice* device, const char* file, char* serialText, uint8_t* image, uint32_t size,
                           int programSerial, int skipIdCheck) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        return pack(Packer::port, device, file, serialText, image, size, programSerial, skipIdCheck);
    });
}

// Uses the word checksum at every size; the 256-byte rule belongs to the port packer alone.
uint32_t updateGlobalNvramBuffer(SDMDevice* device, const char* file, char* serialText, uint8_t* image, uint32_t size,
                                 int programSerial, int skipIdCheck) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        return pack(Packer::global, device, file, serialText, image, size, programSerial, skipIdCheck);
    });
}

// Writes neither a serial nor a checksum, so the caller gets the file's own bytes. The id checks
// are off for this kind even though skipIdCheck is passed as 0.
uint32_t updateIscsiNvramBuffer(SDMDevice* device, const char* file, uint8_t* image, uint32_t size,
                                uint32_t /*region*/) {
    return morix::at_c_boundary<morix::ToolOutcomes>(
        [&]() -> uint32_t { return pack(Packer::iscsi, device, file, nullptr, image, size, 0, 0); });
}
