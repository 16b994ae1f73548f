// OEM parameter templates: the two overlays that copy a short list of
// parameters from a template into a port's NVRAM image, the template
// lookup by chip and OEM, and the one-port and all-ports loads.
//
// The overlays read the template through the definition-file tokenizer (the
// shared field walker, decimal values, the NVRAM keywords, the carried
// byte of bit fields), whole lines up to 4096 bytes; the tokenizer's state
// belongs to the calling thread, and so does everything the walk keeps.
#include "morix/nvramoverlay.h"

#include "fieldwalker.h"
#include "morix_boundary.h"

#include "morix/adapterlist.h"
#include "morix/adaptersubsystemid.h"
#include "morix/bitutils.h"
#include "morix/chiptype.h"
#include "morix/logmessage.h"
#include "morix/morix_status.h"
#include "novramprog_internal.h"
#include "morix/nvramcommit.h"
#include "nvrampack_internal.h"
#include "morix/optionstate.h"
#include "morix/print.h"
#include "morix/sdmdevice.h"
#include "morix/tuvoprefs.h"
#include "morix/updatedriver.h"
#include "utils_internal.h"
#include "morix/vpd.h"
#include "xml_report_internal.h"

#include "modeltext.h"
#include "field_text.h"

#include "bksdm/sd_nvram.h"
#include "brenik/byteorder.h"
#include "adapter_texts.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <new>
#include <string>
#include <vector>

namespace mt = morix::tables;
using morix::inventory::format_message;
using morix::inventory::raw_model;
using morix::nvram::kSerialBytes;

namespace {

// These statuses travel from the overlay through the template load up to `result_text`. 6, 15 and
// 80 have no case there and end in its general failure message.
constexpr uint32_t kOk = 0;
constexpr uint32_t kCannotOpen = 1;
constexpr uint32_t kReadError = 2;
constexpr uint32_t kWrongIds = 5;
constexpr uint32_t kShortFile = 6;
constexpr uint32_t kNotEnabled = 7;
constexpr uint32_t kWrongSize = 13;
constexpr uint32_t kBadData = 15;
constexpr uint32_t kBadSerial = 80;

// ---- The overlays -------------------------------------------------------

// What a parameter row does to the image: copy the field's bytes, or set
// one bit of the image byte from the same bit of the field's byte.
constexpr int kCopy = -1;

// One parameter with its place in both image sizes. The descending search row {9, 45, 2}, for
// example, means bit 2 of byte 9 in a 256-byte image and bit 2 of byte 45 in a 512-byte one.
struct Row {
    uint32_t small_offset;  // in a 256-byte image
    uint32_t large_offset;  // in a 512-byte image
    int action;             // kCopy or the bit number
};

// The 2 Gb list, by row number (the enable tables index it).
constexpr Row k2GbRows[] = {
    {8, 8, 0},          // hard loop id enable
    {9, 45, 2},         // descending loop id search
    {14, 14, kCopy},    // execution throttle
    {16, 16, kCopy},    // retry count
    {26, 26, kCopy},    // adapter hard loop id
    {39, 39, 4},        // FC tape
    {39, 39, 5},        // FC confirm
    {43, 43, 6},        // 50-ohm termination
    {43, 43, 5},        // LED mode
    {71, 71, kCopy},    // target reset (the whole byte)
    {82, 340, kCopy},   // port down retry count
    {84, 336, kCopy},   // maximum LUNs per target
    {111, 342, kCopy},  // link down time-out
};
// Fixes the length of the enable tables, which are matched to the rows by position alone. A row
// added at the end without a new table entry compiles, but the missing entry is 0 and the row
// stays off; a row inserted in the middle shifts the meaning of the entries after it.
constexpr std::size_t k2GbRowCount = std::size(k2GbRows);
using EnableTable = std::array<uint32_t, k2GbRowCount>;

// Which rows apply, by chip type: 2 and 3 keep the termination bit and take
// the LED mode; 4 (and any other) the reverse; 5 takes none of the option
// bits nor the target reset.
constexpr EnableTable kEnable2And3 = {1, 1, 1, 1, 1, 1, 1, 0, 1, 1, 1, 1, 1};
// Entry 7 is the termination bit and entry 8 the LED mode; these two are the only difference from
// the table above.
constexpr EnableTable kEnable4 = {1, 1, 1, 1, 1, 1, 1, 1, 0, 1, 1, 1, 1};
// The zeros cover rows 5 to 9, from FC tape to target reset. Rows 0 and 1 also set single bits,
// but they stay on for this chip.
constexpr EnableTable kEnable5 = {1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 1, 1, 1};

// The 4 Gb list: every row applies.
constexpr Row k4GbRows[] = {
    {14, 14, kCopy},    // execution throttle
    {9, 45, 2},         // descending loop id search
    {84, 336, kCopy},   // maximum LUNs per target
    {82, 340, kCopy},   // port down retry count
    {111, 342, kCopy},  // link down time-out
};

// Chooses the row list, and for `small` also an enable table by chip. It does not state the image
// size, which is passed separately and decides which offset column applies.
enum class Overlay { small, large };

const char* name_of(Overlay kind) {
    return kind == Overlay::small ? "updateRawNvramTemplateBufferFor2GbHBA" : "updateRawNvramTemplateBufferFor4GbHBA";
}

// Returns a reference to a constant table, so `overlay` may keep its address for the whole run.
const EnableTable& enable_table(CoreYdqType chip) {
    if (chip == 2 || chip == 3) return kEnable2And3;
    if (chip == 5) return kEnable5;
    return kEnable4;
}

void apply_row(const Row& row, uint32_t offset, const uint8_t* field, uint32_t count, uint8_t* image, uint32_t size) {
    // Has to be handled before the shift below, because -1 is no bit number and shifting by it is
    // undefined.
    if (row.action == kCopy) {
        // Both limits matter: `count` keeps the read inside the field, and the size test cuts off
        // a field that would cross the end of the image.
        for (uint32_t i = 0; i < count && offset + i < size; ++i) image[offset + i] = field[i];
        return;
    }
    if (offset >= size || count == 0) return;
    // With action 2 the mask is 0x04. A field byte of 0x24 then sets bit 2 of the image byte, a
    // field byte of 0x20 clears it, and the other seven bits keep the port's values.
    const auto mask = static_cast<uint8_t>(1u << row.action);
    if ((field[0] & mask) != 0)
        image[offset] = static_cast<uint8_t>(image[offset] | mask);
    else
        image[offset] = static_cast<uint8_t>(image[offset] & ~mask);
}

// The adapter's checksum rule: a 256-byte image adds up to 0 modulo 256
// with the checksum byte at `at`; a larger one adds up to 0 as 32-bit
// little-endian words with the checksum in the four bytes ending at `at`.
// The checksum bytes are cleared before the sum, so whatever the port's
// image held there does not count.
void store_checksum(uint8_t* image, uint32_t size, uint32_t at) {
    if (size == 256) {
        // A position outside the image falls back to the last byte, so a checksum is stored in any
        // case.
        if (at >= size) at = size - 1;
        image[at] = 0;
        uint8_t sum = 0;
        for (uint32_t i = 0; i < size; ++i) sum = static_cast<uint8_t>(sum + image[i]);
        // If the other bytes add up to 0xF3, the byte stored is 0x0D, and the whole image then
        // sums to 0x100, which is 0 modulo 256.
        image[at] = static_cast<uint8_t>(0u - sum);
        return;
    }
    // No room for a 32-bit checksum, so the image is left without one.
    if (size < 4) return;
    // A position below 3 would make the subtraction below wrap around to a huge offset. In a
    // 512-byte image the fallback is 511, which puts the checksum in bytes 508 to 511.
    if (at >= size || at < 3) at = size - 1;
    const uint32_t field_at = at - 3;
    std::memset(image + field_at, 0, 4);
    brenik::le::store32(image + field_at, mt::word_sum_complement(image, size, 0, size, 4));
}

uint32_t overlay(Overlay kind, SDMDevice* device, const char* path, char* serialText, uint8_t* image, uint32_t size,
                 int programSerial, int skipIdCheck) {
    // Walks the template line by line and keeps a running byte offset. A parameter is copied only
    // when a numeric field starts at the offset of an applicable row; serial and checksum lines
    // merely mark positions that are used after the walk. The image is changed in place, so a
    // refusal halfway, and even the size mismatch at the very end, leaves it altered. Callers
    // should pass a copy and drop it on any nonzero status.
    const char* fn = name_of(kind);
    if (device == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
    // Stays null for the 4 Gb list, which the row loop takes to mean that each row applies.
    const EnableTable* enabled = nullptr;
    if (kind == Overlay::small) {
        enabled = &enable_table(CoreGetYDQType(device));
        for (std::size_t i = 0; i < k2GbRowCount; ++i)
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: Enabled NVRAM Param=%d\n", fn, static_cast<int>((*enabled)[i]));
    }
    // The port's ids come from its current NVRAM, not from `image`, so the comparison does not
    // depend on what the caller put in the buffer.
    const auto [sub_vendor, sub_device] = morix::nvram::subsystem_ids(*device, device->DeviceCurrentNVRAM);

    if (path == nullptr) return mt::refuse(kCannotOpen, fn, path, 0, "no template");
    mt::File file(std::fopen(path, "rb"));
    if (!file) return mt::refuse(kCannotOpen, fn, path, 0, "cannot be opened");
    // The last-byte default for the checksum below needs at least one byte, since `size - 1` would
    // wrap for 0.
    if (image == nullptr || size == 0) return mt::refuse(kBadData, fn, path, 0, "no image to lay the template over");
    std::vector<uint8_t> scratch;
    try {
        scratch.assign(size, 0);
    } catch (const std::bad_alloc&) {
        return mt::refuse(MORIX_TOOL_OUT_OF_MEMORY, fn, path, 0, "no memory for the scratch buffer");
    }
    if (mt::check_not_empty(file.get()) == kReadError) return mt::refuse(kReadError, fn, path, 0, "read error");
    // This read only proves that the file has at least as many bytes as the image; the bytes
    // themselves are not used. A 300-byte template for a 512-byte image is refused with 6, and an
    // empty one is too.
    const std::size_t first = std::fread(scratch.data(), 1, size, file.get());
    if (std::ferror(file.get())) return mt::refuse(kReadError, fn, path, 0, "read error");
    if (first < size) return mt::refuse(kShortFile, fn, path, 0, "file shorter than the image");
    // The length check has moved the file position, so without this the walk would miss the first
    // lines.
    std::rewind(file.get());

    const bool small_image = size == 256;
    // The two lists differ only for unusual sizes: the 2 Gb list uses the small column just for
    // 256 bytes, the 4 Gb list uses the large column just for 512.
    const auto offset_of = [&](const Row& row) {
        if (kind == Overlay::small) return small_image ? row.small_offset : row.large_offset;
        return size == 512 ? row.large_offset : row.small_offset;
    };

    // Counts the whole bytes described so far. A byte that is only partly filled by bit fields is
    // not counted until it is complete.
    uint32_t offset = 0;
    // The unfinished byte and the number of its bits in use, handed to the tokenizer with the next
    // numeric line so that neighbouring bit fields are joined into one byte.
    uint8_t carry = 0;
    uint32_t carry_bits = 0;
    bool has_serial = false;
    uint32_t serial_at = 0;
    uint64_t serial_bits = 0;
    // Applies when the template has no checksum line.
    uint32_t checksum_at = size - 1;
    std::string read;
    std::vector<char> text;
    uint8_t field[mt::kMaxCharField];
    for (unsigned number = 1;; ++number) {
        const mt::LineRead got = mt::read_line(file.get(), read);
        if (got == mt::LineRead::end) break;
        if (got != mt::LineRead::line) return mt::refuse_unread_line(got, fn, path, number);
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: byteOffset=0x%x (%d)", fn, offset, static_cast<int>(offset));
        // The tokenizer works on a mutable, zero-terminated buffer, so the line is copied out of
        // the string.
        text.assign(read.begin(), read.end());
        text.push_back('\0');
        // Must come before `getDataType`, which reports on the line parsed last by this thread.
        const int index = parseDataType(text.data());
        const uint32_t type = getDataType();
        // Lines with an unknown type, or with neither text nor a number, are passed over without
        // moving the offset.
        if ((type & TYPE_UNKNOWN) != 0 || (type & (TYPE_CHAR | TYPE_NUM)) == 0) continue;
        const char* line = text.data();
        uint64_t width = 0;

        if ((type & TYPE_CHAR) != 0) {
            const int declared = getDataCharSize(line, index);
            // Keeps the declared length between 0 and `NVRAM_MAX_CHAR_FIELD`, so that a negative
            // one cannot turn into a huge unsigned step.
            const auto length = static_cast<uint32_t>(
                declared < 0 ? 0 : (declared < NVRAM_MAX_CHAR_FIELD ? declared : NVRAM_MAX_CHAR_FIELD));
            // The overlay takes no text field: only its length moves on.
            offset += length;
            width = static_cast<uint64_t>(length) * 8u;
        } else {
            const int bits = getDataNumSize(line, index);
            if (bits > 0) {
                // The calls depend on each other: this one converts the value together with the
                // carried bits, then `getDataNum` fetches the bytes and `getDataNumBufUsed` tells
                // how many bits of the last byte are in use.
                const uint32_t count = getDataNumBufSize(line, bits, carry, carry_bits);
                if (count == mt::kConversionError) return mt::refuse(kBadData, fn, path, number, "empty value");
                std::memset(field, 0, sizeof field);
                getDataNum(field);
                carry_bits = getDataNumBufUsed();
                uint32_t whole = count;
                // Bits in use mean the last byte is still open, so it is carried over instead of
                // counted. With count 1 and 3 bits used, `whole` becomes 0, the offset stays put
                // and no row is applied; the later field that fills the byte brings `whole` to 1.
                if (carry_bits > 0 && count > 0) {
                    carry = field[count - 1];
                    --whole;
                } else {
                    carry = 0;
                }
                width = static_cast<uint64_t>(bits);
                // Id fields are compared but never copied, so the port keeps its own subsystem ids
                // even when the check is skipped.
                if ((type & TYPE_VENDOR_ID) != 0 || (type & TYPE_DEVICE_ID) != 0) {
                    const bool vendor = (type & TYPE_VENDOR_ID) != 0;
                    const uint16_t theirs = mt::le16_of(field, count);
                    const uint16_t ours = vendor ? sub_vendor : sub_device;
                    if (theirs != ours) {
                        TUVOLogMessage(MESSAGE_TYPE_DEBUG,
                                       "%s: subsystem %s id 0x%04X of the template, 0x%04X of "
                                       "the port",
                                       fn, vendor ? "vendor" : "device", theirs, ours);
                        // With `skipIdCheck` set the difference is only logged and the walk goes
                        // on.
                        if (skipIdCheck == 0)
                            return mt::refuse(kWrongIds, fn, path, number, "subsystem id differs from the port's",
                                              mt::RefusalLog::debug);
                    }
                } else if (whole > 0) {
                    // Only the field that completes a byte holds it, so a
                    // byte shared by several bit fields is applied once.
                    const Row* rows = kind == Overlay::small ? k2GbRows : k4GbRows;
                    const std::size_t row_count = kind == Overlay::small ? k2GbRowCount : std::size(k4GbRows);
                    // Does not stop at the first match because rows may share a byte: the FC tape
                    // and FC confirm rows both sit at offset 39, as bits 4 and 5.
                    for (std::size_t r = 0; r < row_count; ++r) {
                        if (enabled != nullptr && (*enabled)[r] == 0) continue;
                        // Compares with the offset where the field starts, so a row that falls
                        // inside a wider field is not reached. On a match, `whole` bytes are
                        // handed over: a two-byte field at 16 fills bytes 16 and 17.
                        if (offset_of(rows[r]) == offset) apply_row(rows[r], offset, field, whole, image, size);
                    }
                }
                // Moves on only after the rows were tried, since they are matched against the
                // start of the field.
                offset += whole;
            }
        }
        // Several lines may make up the serial area: the first fixes its position and each adds
        // its width. The offset already lies past the line, hence the step back; a one-byte line
        // at 20 leaves the offset at 21 and gives position 20.
        if ((type & TYPE_SERIAL) != 0) {
            if (!has_serial) {
                has_serial = true;
                serial_at = offset > 0 ? offset - 1 : 0;
            }
            serial_bits += width;
        }
        // Points at the last byte of the checksum area, as `store_checksum` expects. If several
        // lines carry this mark, the last one counts.
        if ((type & TYPE_CHECKSUM) != 0 && offset > 0) checksum_at = offset - 1;
    }
    file.reset();

    // Checked before the division below, which would drop the odd bits without notice. Only the 2
    // Gb overlay asks for this.
    if (kind == Overlay::small && serial_bits % 8 != 0)
        return mt::refuse(kBadData, fn, path, 0, "serial-number area is not whole bytes");
    // The loop below clears the leading bytes of a longer area even when no serial is programmed.
    // With a limit of 3, an area of 5 bytes at 40 has bytes 40 and 41 set to zero and the number's
    // place becomes 42.
    uint64_t serial_area = serial_bits / 8;
    uint32_t serial = 0;
    // Serial text is fetched and parsed only on request, so a port without a readable serial can
    // still take a template when `programSerial` is 0.
    if (programSerial != 0) {
        std::string six;
        if (const uint32_t st = morix::nvram::serial_text(device, serialText, six); st != kOk)
            return mt::refuse(st, fn, path, 0, "serial number cannot be read from the VPD");
        if (!morix::nvram::serial_value(six, serial, true))
            return mt::refuse(kBadSerial, fn, path, 0, "invalid serial number");
    }
    // Only the last three bytes of a longer serial area hold the number.
    for (; serial_area > kSerialBytes; --serial_area, ++serial_at)
        if (serial_at < size) image[serial_at] = 0;
    if (programSerial != 0 && has_serial) {
        const auto marks = morix::nvram::novram_prog_marks();
        // The mark sits four bytes before the number. The test for at least 4 comes first because
        // the unsigned subtraction would otherwise wrap.
        if (marks.multiPort != 0 && serial_at >= 4 && serial_at - 4 < size) image[serial_at - 4] = 1;
        uint8_t packed[kSerialBytes];
        morix::nvram::pack_novram_serial(packed, serial, marks.multiPort, marks.dateCode);
        for (uint32_t i = 0; i < kSerialBytes; ++i)
            if (static_cast<uint64_t>(serial_at) + i < size) image[serial_at + i] = packed[i];
    }
    // Has to be the last change to the image, since any byte altered afterwards would break the
    // sum.
    store_checksum(image, size, checksum_at);
    // The template must describe exactly as many bytes as the image has; one that is too short or
    // too long shows up here.
    if (offset != size) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: template describes %u bytes, image is %u", fn, offset, size);
        return kWrongSize;
    }
    return kOk;
}

// ---- Templates ------------------------------------------------------------

constexpr const char* kTokens[] = {"WEXO", "VJ", "YRM", "BRNK", "ULMO", "VJQ", "KELMAR"};
// The position of a token in the list is its OEM type number, which also serves as the bit number
// in `accepted`. Reordering the tokens would change both.
constexpr uint32_t kOemTypes = std::size(kTokens);

// An unlisted type falls back to the BRNK token, so the lookup never indexes past the list.
const char* token_of(uint32_t type) { return type < kOemTypes ? kTokens[type] : kTokens[OEM_TYPE_BRNK]; }

// Tests by opening, so a file that exists but cannot be read counts as missing. The handle closes
// on return.
bool opens(const char* path) {
    mt::File file(std::fopen(path, "r"));
    return file != nullptr;
}

// The device id appears twice in hexadecimal: id 0x2432 with type 5 gives `YDQ2432/VJQ2432.dat`
// below `nvramdefs/templates`. `path` must hold `OEM_TEMPLATE_PATH_SIZE` bytes, because that is
// the limit given to `snprintf`.
void template_path(const SDMDevice& device, char* path, uint32_t type, const char* extension) {
    const unsigned id = device.DeviceChipProperty.DeviceID;
    const char* token = token_of(type);
    const std::string name = format_message("%s%x/%s%x.%s", "YDQ", id, token, id, extension);
    std::snprintf(path, OEM_TEMPLATE_PATH_SIZE, "%s/%s/%s", TUVOGetInstallationDir(), "nvramdefs/templates",
                  name.c_str());
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "GetNVRamTemplatesDir: Template file=%s", path);
}

// Which OEM types a chip takes: a bit per type, or none when the chip takes
// no template at all.
struct Acceptance {
    // Kept apart from `types` so that the caller can answer 61 for the chip and 86 for the type.
    bool any;
    uint32_t types;
};

constexpr uint32_t bit(uint32_t type) { return 1u << type; }

Acceptance accepted(CoreYdqType chip, bool all_ports, bool wexo_allowed) {
    // The WEXO bit is the only one that depends on a preference. Chip 5, for example, takes types
    // WEXO and 3 with it, and type 3 alone without it.
    const uint32_t wexo = wexo_allowed ? bit(OEM_TYPE_WEXO) : 0u;
    const uint32_t one_to_four = bit(1) | bit(2) | bit(3) | bit(4);
    switch (chip) {
    case 2:
    case 3: return {true, wexo | bit(2) | bit(3) | bit(4)};
    case 4: return {true, wexo | one_to_four | bit(5)};
    case 5: return {true, wexo | bit(3)};
    case 10:
    case 11: return {true, wexo | one_to_four};
    // The all-ports load differs from the one-port load in two places: here it also takes type 6,
    // and for chip 15 it takes no template.
    case 12: return {true, wexo | one_to_four | (all_ports ? bit(6) : 0u)};
    case 15: return all_ports ? Acceptance{false, 0} : Acceptance{true, wexo | one_to_four};
    default: return {false, 0};
    }
}

// 61 when the chip takes no template, 86 when it does not take this type.
uint32_t acceptance_status(const SDMDevice& device, uint32_t type, bool all_ports, bool wexo_allowed) {
    const Acceptance a = accepted(CoreGetYDQType(&device), all_ports, wexo_allowed);
    if (!a.any) return MORIX_OEM_NOT_SUPPORTED;
    // The range test must stay in front, because `bit` shifts by the type and a shift of 32 or
    // more is undefined.
    if (type >= kOemTypes || (a.types & bit(type)) == 0) return MORIX_OEM_WRONG_TYPE;
    return kOk;
}

bool wexo_allowed() { return TUVOPreferenceGetKeyValue(OEM_WEXO_TEMPLATE_KEY, 0) != 0; }

std::string completion_text(const SDMDevice& device, bool all_ports) {
    // The all-ports form never mentions a reboot, whatever the flag says.
    if (all_ports || IsNoRebootRequired() == 1)
        return format_message("HBA Parameters update complete. Changes have been saved to HBA %u.",
                              device.DeviceNumber);
    return format_message(
        "HBA Parameters update complete. Changes have been saved to HBA %u and a reboot is "
        "required.",
        device.DeviceNumber);
}

// The message of a result; the all-ports form words 0, 5 and 7 its own way.
std::string result_text(uint32_t result, const SDMDevice& device, const char* path, const std::string& model,
                        bool all_ports) {
    const unsigned n = device.DeviceNumber;
    // The statuses come from the acceptance check, the overlay and the commit alike, so a new code
    // in any of them needs a case here or gets the general text at the end.
    switch (result) {
    case 0: return completion_text(device, all_ports);
    case 1: return format_message("Unable to open NVRAM file (%s)!", path);
    case 2: return format_message("Unable to open file '%s' for reading!", path);
    case 5:
        if (all_ports)
            return format_message(
                "Skipping HBA Parameters Update on HBA %u - %s.\nIncorrect NVRAM file for this HBA "
                "(WWPN %s)!",
                n, model.c_str(), morix::colon_wwn(device.DevicePortProperty.WWN).data());
        return format_message("Update aborted (Invalid file). Please select a different file for this HBA %u (%s)!", n,
                              model.c_str());
    case 7:
        return format_message(
            all_ports ? "Operation is not supported with current HBA %u (%s)!" : "Unsupported HBA %u (%s)!", n,
            model.c_str());
    case 8: return morix::kNoAdaptersText;
    case 9: {
        // The SD call takes a non-const pointer, while `device` is const here; the cast serves
        // only to read the two ids.
        auto* image = const_cast<uint8_t*>(device.DeviceCurrentNVRAM);
        const auto vendor = SDGetVariableValue(device.DeviceHandle, image, NVRAMVarSubSystemVendorID1);
        const auto id = SDGetVariableValue(device.DeviceHandle, image, NVRAMVarSubSystemDeviceID1);
        return format_message("Unknown adapter type (HBA %u SSVID=0x%04x SSDID=0x%04x)!", n,
                              static_cast<unsigned>(vendor), static_cast<unsigned>(id));
    }
    case 13: return format_message("Selected file (%s) appears to be corrupted!", path);
    case 61: return format_message("Operation is not supported with current HBA %u (%s)!", n, model.c_str());
    case 81: return format_message("Unable to retrieve HBA parameters of HBA %u (%s)!", n, raw_model(device).c_str());
    case 82:
    case 83: return format_message("Failed to update HBA parameters of selected HBA %u!", n);
    case 84: return format_message("Unable to open NVRAM template file (%s)!", path);
    case 86: return format_message("Incorrect OEM type. Option is unsupported with HBA %u (%s)!", n, model.c_str());
    case 115: return "Unable to allocate memory!";
    default: return format_message("Failed to program HBA parameters (HBA %u)!", n);
    }
}

// One port's report: an XML status (with the document's header and footer
// for the one-port form), or the print sink.
void report(uint32_t result, const std::string& message, bool whole_document) {
    if (bXmlOutPut != 0) {
        const int frame = whole_document ? 1 : 0;
        // In XML mode a success is sent without text, so the completion message is seen only in
        // print mode.
        if (result != kOk)
            XML_EmitStatusMessage(1, message.c_str(), 0, frame, frame);
        else
            XML_EmitStatusMessage(0, nullptr, 0, frame, frame);
        return;
    }
    zefxPrint("%s\n", message.c_str());
}

}  // namespace

extern "C" {

uint32_t updateRawNvramTemplateBufferFor2GbHBA(SDMDevice* device, const char* path, char* serialText, uint8_t* image,
                                               uint32_t size, int programSerial, int skipIdCheck) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        // Selects the 2 Gb rows whatever the chip is; the chip only decides which of them apply.
        return overlay(Overlay::small, device, path, serialText, image, size, programSerial, skipIdCheck);
    });
}

uint32_t updateRawNvramTemplateBufferFor4GbHBA(SDMDevice* device, const char* path, char* serialText, uint8_t* image,
                                               uint32_t size, int programSerial, int skipIdCheck) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        // Selects the 4 Gb rows, which apply without an enable table.
        return overlay(Overlay::large, device, path, serialText, image, size, programSerial, skipIdCheck);
    });
}

uint32_t FindOEMType(const char* text) {
    if (text != nullptr) {
        // Stops short of `OEM_TYPE_KELMAR`, which doubles as the answer for no match. Null,
        // unknown text and that OEM's own name therefore all return the same value.
        for (uint32_t type = 0; type < OEM_TYPE_KELMAR; ++type)
            if (striscmp(text, kTokens[type]) == 0) return type;
    }
    return OEM_TYPE_KELMAR;
}

uint32_t GetNVRamTemplatesDir(SDMDevice* device, char* path, uint32_t oemType) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        // Answers 1 both for missing arguments and for a template that cannot be opened, so
        // callers need only test for nonzero.
        if (device == nullptr || path == nullptr) return 1;
        uint32_t result = 0;
        template_path(*device, path, oemType, "dat");
        // On systems where file names are case-sensitive the two extensions name different files,
        // so both are tried. When neither opens, `path` holds the upper-case attempt, which is the
        // name shown in the error message.
        if (!opens(path)) {
            template_path(*device, path, oemType, "DAT");
            result = opens(path) ? 0 : 1;
        }
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "GetNVRamTemplatesDir: return %d", static_cast<int>(result));
        return result;
    });
}

uint32_t UpdateHBAParametersFromTemplateFile(SDMDevice* device, char* path, uint32_t oemType) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        constexpr char fn[] = "UpdateHBAParametersFromTemplateFile";
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: OEM=%d", fn, static_cast<int>(oemType));
        if (device == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
        char serial[NVRAM_SERIAL_TEXT_SIZE] = {};
        {
            // The adapter's text goes into a larger buffer first and is then copied, cut to fit
            // and terminated, into the short one the overlay receives.
            char whole[64] = {};
            GetAdapterSerialNoFromAPIs(device, whole);
            morix::inventory::copy_terminated(morix::inventory::field_text(whole), serial, sizeof serial);
        }
        const std::string model = morix::flash::update_model_text(*device);
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: SSDID=0x%04X, SSVID=0x%04X", fn,
                       static_cast<unsigned>(SDGetVariableValue(device->DeviceHandle, device->DeviceCurrentNVRAM,
                                                                NVRAMVarSubSystemDeviceID1)),
                       static_cast<unsigned>(SDGetVariableValue(device->DeviceHandle, device->DeviceCurrentNVRAM,
                                                                NVRAMVarSubSystemVendorID1)));
        uint16_t chip_type = 0;
        if (isAdapterSupported(device, &chip_type) == 0) return kNotEnabled;
        const CoreYdqType chip = CoreGetYDQType(device);
        // Decides the image size and the overlay together: chips 2 to 5 use 256 bytes and the 2 Gb
        // list, other supported chips 512 bytes and the 4 Gb list.
        const bool small = chip >= 2 && chip <= 5;
        const uint32_t size = small ? 256u : 512u;

        char local[OEM_TEMPLATE_PATH_SIZE] = {};
        // A caller that passes a buffer gets the tried file name back and can show it in its
        // message. The buffer must hold `OEM_TEMPLATE_PATH_SIZE` bytes.
        char* where = path != nullptr ? path : local;
        if (GetNVRamTemplatesDir(device, where, oemType) != 0) {
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: Template file missing (%s)", fn, where);
            return MORIX_OEM_NO_TEMPLATE;
        }
        uint32_t file_size = 0;
        // Only the status matters here; the measured size is not used, as the overlay makes its
        // own length check.
        const int measured = getFileSize(where, &file_size);
        if (measured == 1) {
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: Cannot open template file!", fn);
            return kCannotOpen;
        }
        if (measured == 13) return kWrongSize;
        if (bXmlOutPut == 0)
            zefxPrint("Updating HBA Parameters on HBA %u - %8s. Please wait...\n", device->DeviceNumber, model.c_str());

        // The overlay works on a copy: the port's own copy changes only when
        // the commit succeeds, so a failure leaves nothing stray to be written
        // by a later commit.
        std::vector<uint8_t> image(device->DeviceCurrentNVRAM, device->DeviceCurrentNVRAM + size);
        uint32_t laid = 0;
        // Both calls pass 0 and 1 at the end: the serial is not programmed and a differing
        // subsystem id does not stop the overlay.
        if (small) {
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: Calling updateRawNvramTemplateBufferFor2GbHBA() with OEM type=%d",
                           fn, static_cast<int>(oemType));
            laid = updateRawNvramTemplateBufferFor2GbHBA(device, where, serial, image.data(), size, 0, 1);
        } else {
            laid = updateRawNvramTemplateBufferFor4GbHBA(device, where, serial, image.data(), size, 0, 1);
        }
        // Leaves before the commit, so a template that was refused or only partly applied never
        // reaches the adapter.
        if (laid != kOk) return laid;
        const uint32_t committed = updateNVRam(device, image.data(), size, 1, 1);
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: returned %d", fn, static_cast<int>(committed));
        return committed;
    });
}

uint32_t LoadHBAParametersFromTemplateFile(SDMDevice* device, uint32_t oemType) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        if (device == nullptr) {
            report(MORIX_TOOL_ADAPTER_NOT_FOUND, morix::kNoAdaptersText, true);
            return MORIX_TOOL_ADAPTER_NOT_FOUND;
        }
        if (isVirtualPortHBA(device) != 0) {
            report(MORIX_TOOL_VIRTUAL_PORT,
                   format_message("Ignored virtual HBA (%s)!", morix::colon_wwn(device->DevicePortProperty.WWN).data()),
                   true);
            return MORIX_TOOL_VIRTUAL_PORT;
        }
        const std::string model = morix::flash::update_model_text(*device);
        char path[OEM_TEMPLATE_PATH_SIZE] = {};
        // Chip and OEM type are checked before any file is touched. On a refusal `path` stays
        // empty, which does no harm since the messages for 61 and 86 do not print it.
        uint32_t result = acceptance_status(*device, oemType, false, wexo_allowed());
        if (result == kOk) result = UpdateHBAParametersFromTemplateFile(device, path, oemType);
        report(result, result_text(result, *device, path, model, false), true);
        return result;
    });
}

uint32_t LoadHBAParametersFromTemplateFileAllHBAs(uint32_t oemType) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        constexpr char fn[] = "LoadHBAParametersFromTemplateFileAllHBAs";
        if (GetMyDeviceList()->Head == nullptr) {
            report(MORIX_TOOL_ADAPTER_NOT_FOUND, morix::kNoAdaptersText, true);
            return MORIX_TOOL_ADAPTER_NOT_FOUND;
        }
        if (bXmlOutPut != 0) XML_EmitMainHeader();
        // Read once, so all ports of the walk are judged by the same setting.
        const bool wexo = wexo_allowed();
        // The first port that fails decides the result; later successes do not
        // hide it.
        uint32_t first_failure = kOk;
        for (SDMDevice* device = GetMyDeviceList()->Head; device != nullptr; device = device->Next) {
            // Virtual ports are left out silently here, while the one-port load reports them as
            // ignored.
            if (isVirtualPortHBA(device) != 0) continue;
            const std::string model = morix::flash::update_model_text(*device);
            if (bXmlOutPut != 0) XML_EmitHBAHeader(device);
            // Cleared for each port, so a message cannot show the template name of the port
            // before.
            char path[OEM_TEMPLATE_PATH_SIZE] = {};
            uint32_t result = acceptance_status(*device, oemType, true, wexo);
            if (result == kOk) result = UpdateHBAParametersFromTemplateFile(device, path, oemType);
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: HBA %d %s status=%d", fn, static_cast<int>(device->DeviceNumber),
                           model.c_str(), static_cast<int>(result));
            // Passes `false` for the frame because the main header and footer around the loop
            // already form the document.
            report(result, result_text(result, *device, path, model, true), false);
            if (bXmlOutPut != 0) XML_EmitHBAFooter(device);
            // A refused OEM type counts as a failure as well. Results of 0, 86 and 82 for three
            // ports give 86, and the third port is still processed.
            if (result != kOk && first_failure == kOk) first_failure = result;
        }
        if (bXmlOutPut != 0) XML_EmitMainFooter();
        return first_failure;
    });
}

}  // extern "C"
