// The template engine of the flash configuration tables: the tokenizer's C
// entry points, the builders that lay a data file over a table image, and
// the writers that turn an image back into a data file through its
// template. All of them walk lines through the shared field walker.
#include "morix/fwtableutils.h"

#include "fieldwalker.h"
#include "morix_boundary.h"
#include "tableregions.h"

#include "morix/chiptype.h"
#include "morix/corelog.h"
#include "morix/logmessage.h"
#include "morix/logmessage2.h"
#include "morix/multiport.h"
#include "morix/sdmdevice.h"
#include "morix/tablesignatures.h"
#include "morix/bitutils.h"
#include "morix/morix_status.h"
#include "flashversions_internal.h"
#include "vintcombine_internal.h"

#include "bksdm/sd_nvram.h"
#include "brenik/byteorder.h"
#include "brenik/files.h"

#include "field_text.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace mt = morix::tables;
using mt::check_not_empty;
using mt::File;
using mt::le16_of;
using mt::le32_of;

constexpr int kDebug = MESSAGE_TYPE_DEBUG;

// Several texts share one type: both minor version spellings give FA_TYPE_VERSION_MINOR_ID.
// build() acts on the checksum, vendor id, device id, signature and, on chip type 15, the major
// version. The other types have no branch there, so their values go into the image as the file
// gives them.
constexpr mt::Keyword kFwAreaKeywords[] = {
    {"checksum", FA_TYPE_CHECKSUM},
    {"serial number", FA_TYPE_SERIAL},
    {"length (dwords)", FA_TYPE_LENGTH},
    {"subsystem vendor id", FA_TYPE_VENDOR_ID},
    {"subsystem device id", FA_TYPE_DEVICE_ID},
    {"signature", FA_TYPE_SIGNATURE_ID},
    {"file version minor", FA_TYPE_VERSION_MINOR_ID},
    {"file version minor_submin", FA_TYPE_VERSION_MINOR_ID},
    {"file version major", FA_TYPE_VERSION_MAJOR_ID},
    {"file version subminor", FA_TYPE_VERSION_SUBMINOR_ID},
    {"No of Serdes Entries", FA_TYPE_SERDES_NO_ENTRIES_ID},
    {"Training Optical Local FEC Enable", FA_TYPE_HOST_FEC_SUPPORT},
    {"HostFECsupport", FA_TYPE_HOST_FEC_SUPPORT},
    {"Training enable", FA_TYPE_FEC_TRAINING_ENABLE},
    {"16G Training enable", FA_TYPE_FEC_TRAINING_ENABLE},
    {"BB_SC_N enable", FA_TYPE_BB_SCN_ENABLE},
    {"BB_SC_N", FA_TYPE_BB_SCN},
};

// The on-board processor builders act on the signature, checksum and id types, while the board
// config and flash layout overlays look at checksum, version and feature_exclusive. The remaining
// version types have no branch in build().
constexpr mt::Keyword kBoardConfigKeywords[] = {
    {"checksum", BC_TYPE_CHECKSUM},
    {"version", BC_TYPE_VERSION},
    {"feature_exclusive", BC_TYPE_FEATURE_EXCLUSIVE},
    {"subsystem vendor ID", BC_TYPE_VENDOR_ID},
    {"subsystem device id", BC_TYPE_DEVICE_ID},
    {"Signature", BC_TYPE_SIGNATURE_ID},
    {"Minor Version Number", BC_TYPE_VERSION_MINOR_ID},
    {"Test Version Number", BC_TYPE_VERSION_TEST_ID},
    {"Major Version Number", BC_TYPE_VERSION_MAJOR_ID},
    {"SubMinor Version Number", BC_TYPE_VERSION_SUBMINOR_ID},
};

// A "SubMinor Version Number" line holds "Minor Version Number" and is of
// the minor kind; the signature keyword needs its trailing blank.
constexpr mt::Keyword kFlashJumpKeywords[] = {
    {"checksum", FJ_TYPE_CHECKSUM},
    {"subsystem vendor ID", FJ_TYPE_VENDOR_ID},
    {"subsystem device id", FJ_TYPE_DEVICE_ID},
    {"FJT Signature ", FJ_TYPE_SIGNATURE_ID},
    {"Minor Version Number", FJ_TYPE_VERSION_MINOR_ID},
    {"Test Version Number", FJ_TYPE_VERSION_TEST_ID},
    {"Major Version Number", FJ_TYPE_VERSION_MAJOR_ID},
    {"SubMinor Version Number", FJ_TYPE_VERSION_SUBMINOR_ID},
};

// A line of the checksum or version type has no rule of its own in build(); the table's checksums
// are computed after the walk by StoreMpiBlockChecksums, over whatever the file held.
constexpr mt::Keyword kMpiKeywords[] = {
    {"Checksum", MPI_TYPE_CHECKSUM},
    {"Signature", MPI_TYPE_SIGNATURE_ID},
    {"Version", MPI_TYPE_VERSION},
    {"subsystem vendor id", MPI_TYPE_VENDOR_ID},
    {"subsystem device id", MPI_TYPE_DEVICE_ID},
};

constexpr mt::Dialect kFwArea{kFwAreaKeywords, std::size(kFwAreaKeywords), 16, true, mt::Slot::fw_area};
// This dialect works in the same slot as kFwArea, so the type word, converted value and bit count
// of the last line handled by either replace those of the line before. Read them out before typing
// or converting another line.
constexpr mt::Dialect kBoardConfig{kBoardConfigKeywords, std::size(kBoardConfigKeywords), 16, true, mt::Slot::fw_area};
// With no keyword table a line gets no keyword type, and the separate slot keeps its type word
// apart from that of the firmware area dialects.
constexpr mt::Dialect kHex32{nullptr, 0, 16, true, mt::Slot::hex32};
constexpr mt::Dialect kMpi{kMpiKeywords, std::size(kMpiKeywords), 16, true, mt::Slot::mpi};
// The jump table parser leaves its type word where getFwAreaDataType reads.
constexpr mt::Dialect kFlashJump{kFlashJumpKeywords, std::size(kFlashJumpKeywords), 16, true, mt::Slot::fw_area};

using mt::refuse;

// The primary and the secondary preload table follow the same id, signature and checksum rules, so
// the builder asks this instead of comparing with one region.
bool is_preload_region(std::uint32_t region) {
    return region == FA_REGION_FW_PRELOAD || region == FA_REGION_FW_PRELOAD_SECONDARY;
}

// The preload signature test of the chip type; other chip types have none,
// so no preload table of theirs passes.
bool preload_signature_fits(CoreYdqType chip, std::uint32_t signature) {
    return isFirmwarePreloadImageOfChipType(static_cast<int>(chip), signature) != 0;
}

// Taken once at the start of a build, so all lines of one data file are judged against the same
// chip type, revision and subsystem ids.
struct AdapterFacts {
    CoreYdqType chip;
    std::uint16_t revision;
    std::uint16_t sub_vendor;
    std::uint16_t sub_device;
};

// The subsystem ids come from the NVRAM variables of the device. They are cut to 16 bits because
// the builder compares them with the 16-bit values that le16_of takes from a field.
AdapterFacts facts_of(SDMDevice* device) {
    AdapterFacts f{};
    f.chip = CoreGetYDQType(device);
    f.revision = GetAdapterChipRevision(device);
    f.sub_vendor = static_cast<std::uint16_t>(
        SDGetVariableValue(device->DeviceHandle, device->DeviceCurrentNVRAM, NVRAMVarSubSystemVendorID1));
    f.sub_device = static_cast<std::uint16_t>(
        SDGetVariableValue(device->DeviceHandle, device->DeviceCurrentNVRAM, NVRAMVarSubSystemDeviceID1));
    return f;
}

// An id of the file replaced by the adapter's: the first byte its low byte,
// every following byte its high byte.
void put_id(std::uint8_t* bytes, std::uint32_t count, std::uint16_t id) {
    // With id 0x1234 and a two-byte field this writes 34 12, the little-endian form. A count of
    // zero writes nothing.
    for (std::uint32_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(i == 0 ? id & 0xFFu : id >> 8);
}

// The kind picks the dialect, the keyword rules, the handling of half-filled bytes and the work
// done after the last line. A new kind needs a decision in each of these places in build() and its
// helpers, and a case in dialect_of.
enum class Builder {
    fw_area,       // preload, serdes and FC board config tables
    mpi,           // management processor configuration table
    hex32,         // plain: no keyword checked
    board_config,  // converged adapters' board configuration
    flash_layout,  // flash layout table, its 16-bit checksum stored
    duv,           // on-board processor board config, then the chip type 27 table check
    duv_file,      // the same image, only to learn what a file holds
    fc_serdes,     // combined FC board config image, serdes update
    fc_board,      // combined FC board config image, board config update
    flash_jump,    // flash jump table
};

// Both kinds share the id, signature and checksum branch of build(). They differ inside it:
// fc_board also tests board config signatures and accepts a vendor id of 0xFFFF, while fc_serdes
// checks the major version on chip type 15.
bool is_combined(Builder kind) { return kind == Builder::fc_serdes || kind == Builder::fc_board; }

bool is_duv(Builder kind) { return kind == Builder::duv || kind == Builder::duv_file; }
// No keyword makes these two kinds refuse a file. They part after the walk, where flash_layout
// stores a checksum and board_config is already finished.
bool overlays_only(Builder kind) { return kind == Builder::board_config || kind == Builder::flash_layout; }
// These also write the byte a bit field leaves half filled; the next field
// writes it again with its own bits added.
bool writes_half_byte(Builder kind) { return overlays_only(kind) || kind == Builder::flash_jump; }

using mt::has_combined_image;
using mt::serdes_start_of;

// Signatures of the board config part of the combined image.
constexpr std::uint32_t kWennaBoardConfigSignature = 0x42434647u;
constexpr std::uint32_t kPelkoBoardConfigSignature = 0x27464243u;
constexpr std::uint32_t kPelkoMpiSignature = 0x4D50493Au;
constexpr std::uint32_t kVintBoardConfigSignature = 0x28464243u;

// The builder refuses the file on fails and sets signature_found on verifies. The other two
// results let the line through but leave the image unverified, so the bytes captured at the serdes
// start must still pass after the walk.
enum class SignatureTest { untested, fails, verifies, board_config_only };

SignatureTest signature_test(bool passed, SignatureTest on_pass = SignatureTest::verifies) {
    return passed ? on_pass : SignatureTest::fails;
}

// A signature field of the combined image is tested by chip type and the
// byte it starts at; the serdes update leaves the board config's own
// positions alone. The board config signature of chip types 21 and 24
// passes without making the image's signature verified.
SignatureTest combined_signature(Builder kind, int chip, std::uint32_t offset, std::uint32_t value) {
    const bool board = kind == Builder::fc_board;
    // The serdes position is looked at first and for both builder kinds, so a wrong serdes
    // signature refuses a board config update as well.
    if (mt::serdes_signature_place(chip, offset))
        return signature_test(isFCBoardConfigSerdesImageOfChipType(chip, value) != 0);
    switch (chip) {
    // The offset plays no part here: in a board config update, a signature field outside the
    // serdes position must hold the board config value wherever it starts.
    case 21:
    case 24:
        return board ? signature_test(value == kWennaBoardConfigSignature, SignatureTest::board_config_only)
                     : SignatureTest::untested;
    // These two offsets are tested whichever of the two kinds is running, and a match at either
    // one counts as verifying the image.
    case 25:
        if (offset == 0) return signature_test(value == kPelkoBoardConfigSignature);
        if (offset == 0x100) return signature_test(value == kPelkoMpiSignature);
        return SignatureTest::untested;
    // A serdes update leaves a signature at offset 0 untested on this chip type, so it needs its
    // proof from the serdes part.
    case 27: return board && offset == 0 ? signature_test(value == kVintBoardConfigSignature) : SignatureTest::untested;
    default: return SignatureTest::untested;
    }
}

// The on-board processor's field buffer is smaller than the others'.
std::size_t char_field_limit(Builder kind) { return is_duv(kind) ? 128 : FA_MAX_CHAR_FIELD; }

// Declared ahead because build() picks its dialect before the definition appears.
const mt::Dialect& dialect_of(Builder kind);

// The table check of chip type 27 learns the adapter from this record.
DuvBoardConfigRequest duv_request(SDMDevice& device, const AdapterFacts& adapter, std::uint32_t region) {
    // The request starts zeroed, which also ends the model text: the copy below takes at most one
    // byte less than the array, so the last byte stays zero even when a long model name is cut.
    DuvBoardConfigRequest request{};
    request.SSVID = adapter.sub_vendor;
    request.SSDID = adapter.sub_device;
    request.Instance = device.DeviceNumber;
    request.RequestRegion = region;
    request.PciDeviceId = device.DeviceChipProperty.DeviceID;
    request.ChipRevision = adapter.revision;
    const std::string_view model = morix::inventory::field_text(device.DeviceNodeProperty.Model);
    const std::size_t length = std::min(model.size(), sizeof request.Model - 1);
    std::memcpy(request.Model, model.data(), length);
    return request;
}

// The checksum of a flash layout or on-board processor table, stored at
// the field the file named; a file without one cannot be given one.
std::uint32_t store_table_checksum(const char* fn, const char* path, std::uint8_t* image, std::uint32_t image_size,
                                   std::uint32_t end, bool has_checksum, std::uint32_t at, unsigned width) {
    if (!has_checksum) return refuse(15, fn, path, 0, "table file without a checksum field");
    // The sum is done in 64 bits because a 32-bit one could wrap: a field at 0xFFFFFFFE with width
    // 4 would seem to end at 2 and pass the test.
    if (static_cast<std::uint64_t>(at) + width > image_size)
        return refuse(15, fn, path, 0, "checksum field passes the end of the image");
    // The field lies inside the range being summed, so it is cleared first. Otherwise the value
    // the file gave for the checksum would become part of the new one.
    std::memset(image + at, 0, width);
    const std::uint32_t checksum = mt::word_sum_complement(image, image_size, 0, end, width);
    if (width == 2)
        brenik::le::store16(image + at, static_cast<std::uint16_t>(checksum));
    else
        brenik::le::store32(image + at, checksum);
    TUVOLogMessage(kDebug, "%s: checksum 0x%X at %u over %u bytes", fn, checksum, at, end);
    return 0;
}

// The walk every builder shares; the keyword rules differ by builder.
std::uint32_t build(Builder kind, const char* fn, SDMDevice* device, const char* path, std::uint8_t* image,
                    std::uint32_t image_size, std::uint32_t region) {
    // The device is needed even for the plain kind, which asks it nothing. For the other kinds
    // this test must come first, since facts_of reads through the pointer at once.
    if (device == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
    if (path == nullptr) return refuse(1, fn, path, 0, "no data file");
    // The plain variant checks no keyword, so it asks the adapter nothing;
    // the board config and flash layout overlays only log its revision.
    const AdapterFacts adapter = kind == Builder::hex32 ? AdapterFacts{} : facts_of(device);
    if (overlays_only(kind)) TUVOLogMessage(kDebug, "%s: chip revision %u", fn, adapter.revision);

    // Asking for the size first lets this kind tell a missing file, status 1, from one whose size
    // cannot be read, status 13.
    if (kind == Builder::mpi) {
        std::uint32_t size = 0;
        const int st = getFileSize(path, &size);
        if (st == 1) {
            TUVOLogMessage(kDebug, "updateMpiBuffer: Template file not found!");
            return refuse(1, fn, path, 0, "cannot be opened");
        }
        if (st != 0) return refuse(13, fn, path, 0, "size cannot be determined");
    }
    File file(std::fopen(path, "r"));
    if (!file) return refuse(1, fn, path, 0, "cannot be opened");
    // This runs before the first write to the image, so an empty or unreadable file leaves the
    // caller's image as it was.
    if (const std::uint32_t st = check_not_empty(file.get()); st != 0)
        return refuse(st, fn, path, 0, st == 2 ? "read error" : "file is empty");
    if (image == nullptr) return refuse(15, fn, path, 0, "no image to build into");
    // StoreMpiBlockChecksums gets the image pointer without a size, so the room for its blocks has
    // to be ensured here.
    if (kind == Builder::mpi && image_size < MPI_IMAGE_MIN_SIZE)
        return refuse(15, fn, path, 0, "image too small for the table's checksum blocks");

    const mt::Dialect& dialect = dialect_of(kind);
    // convert_value leaves the converted bytes and the count of leftover bits in this slot. The
    // loop copies both out before the next line overwrites them.
    mt::SlotState& slot = mt::state_of(dialect.slot);
    // These three describe the position between two lines: offset is the next byte not yet
    // complete, pending holds the bits already gathered for that byte, and bits_used says how many
    // they are. Numeric fields can therefore start in the middle of a byte.
    std::uint32_t offset = 0;
    std::uint8_t pending = 0;
    std::uint32_t bits_used = 0;
    std::uint32_t checksum_offset = 0;
    // Kept apart from the offset because 0 is a valid place for a checksum field and cannot also
    // mean that none was seen.
    bool has_checksum = false;
    // Set when a signature line passes the rule of its kind. The finish of the firmware area,
    // combined and MPI builds decides by it whether the image is accepted or other bytes must
    // prove it.
    bool signature_found = false;
    // The combined image's two checksum fields, its serdes start once a
    // field begins there, and the four bytes captured at that start.
    unsigned checksum_fields = 0;
    std::uint32_t board_checksum = 0;
    std::uint32_t serdes_checksum = 0;
    // Zero means that no field has begun exactly at the serdes start. A field that merely runs
    // across that offset leaves it zero, and the finish then refuses a chip type that has a
    // combined image.
    std::uint32_t serdes_start = 0;
    std::uint8_t captured[4] = {};
    std::uint8_t field[FA_MAX_CHAR_FIELD];
    // A line without a type prefix is no error: it is logged and takes no room in the image, so
    // the offset stays where it is.
    const auto untyped = [fn](unsigned number) {
        TUVOLogMessage(kDebug, "%s: line %u has no type prefix, skipped", fn, number);
    };

    for (mt::TypedLine at;;) {
        // A refusal from here on returns with the fields of earlier lines already copied into the
        // image. A caller must treat the image as unfinished after any nonzero status.
        const mt::LineRead read = mt::next_typed_line(file.get(), dialect, at, untyped);
        if (read == mt::LineRead::end) break;
        if (read != mt::LineRead::line) return mt::refuse_unread_line(read, fn, path, at.number);
        const unsigned number = at.number;
        const std::vector<char>& line = at.line;
        const int index = at.index;
        const std::uint32_t type = at.type;
        if ((type & mt::kTypeChar) != 0) {
            const int size = mt::char_size(line.data(), index);
            // The limit must not exceed FA_MAX_CHAR_FIELD, because the text is gathered in the
            // fixed field buffer before it goes into the image.
            if (static_cast<std::size_t>(size) > char_field_limit(kind))
                return refuse(15, fn, path, number,
                              is_duv(kind) ? "character field above 128 bytes" : "character field above 512 bytes");
            if (static_cast<std::uint64_t>(offset) + static_cast<std::uint32_t>(size) > image_size)
                return refuse(15, fn, path, number, "field passes the end of the image");
            // The buffer still holds the previous line's bytes. Clearing it makes any byte that
            // the text does not fill go into the image as zero.
            std::memset(field, 0, sizeof field);
            mt::char_text(line.data(), size, reinterpret_cast<char*>(field));
            std::memcpy(image + offset, field, static_cast<std::size_t>(size));
            offset += static_cast<std::uint32_t>(size);
            continue;
        }
        const int width = mt::num_width(line.data(), index);
        // The bits left from the previous line go in along with this value, so the bytes that come
        // back begin with the byte at offset, and count includes a last byte that is only partly
        // filled.
        const std::uint32_t count = mt::convert_value(dialect, line.data(), width, pending, bits_used);
        if (count == mt::kConversionError) return refuse(15, fn, path, number, "empty value");
        // The rules below work on this copy, so put_id can replace an id without touching the
        // slot.
        std::memcpy(field, slot.value, count);
        const std::uint32_t now_used = slot.bits_used;
        // With the flag bits masked out, what remains is the keyword's own type and can be
        // compared for equality.
        const std::uint32_t keyword = type & ~(mt::kTypeChar | mt::kTypeNum | mt::kTypeUnknown);

        if (kind == Builder::fw_area) {
            const std::uint16_t v16 = le16_of(field, count);
            if (keyword == FA_TYPE_VENDOR_ID && v16 != adapter.sub_vendor) {
                // 0 and 0xFFFF stand for any vendor here and become the adapter's id in all
                // regions. Another foreign id is refused for the preload and serdes tables, and in
                // other regions stays as the file has it.
                if (v16 == 0 || v16 == 0xFFFF)
                    put_id(field, count, adapter.sub_vendor);
                else if (is_preload_region(region) || region == FA_REGION_SERDES)
                    return refuse(11, fn, path, number, "subsystem vendor id does not fit the adapter");
            } else if (keyword == FA_TYPE_DEVICE_ID && v16 != adapter.sub_device) {
                // Only a preload table has placeholders for the device id. A serdes table is
                // refused on any difference, even for 0 or 0xFFFF, and other regions keep the
                // file's value.
                if (is_preload_region(region)) {
                    if (v16 != 0 && v16 != 0xFFFF)
                        return refuse(11, fn, path, number, "subsystem device id does not fit the adapter");
                    put_id(field, count, adapter.sub_device);
                } else if (region == FA_REGION_SERDES) {
                    return refuse(11, fn, path, number, "subsystem device id does not fit the adapter");
                }
            } else if (keyword == FA_TYPE_SIGNATURE_ID) {
                const std::uint32_t v32 = le32_of(field, count);
                if (is_preload_region(region)) {
                    // A wrong value is not refused at once, because the first four bytes of the
                    // image get a second chance after the walk. The serdes branch below has no
                    // such delay and stops at the line.
                    if (preload_signature_fits(adapter.chip, v32)) signature_found = true;
                } else if (region == FA_REGION_SERDES) {
                    if (isSerdesImage(v32) == 0) return refuse(35, fn, path, number, "not the serdes signature");
                    signature_found = true;
                }
            } else if (keyword == FA_TYPE_VERSION_MAJOR_ID && adapter.chip == 15) {
                // On chip revision 1 a major version of 3 passes and 4 is refused. On revision 2
                // exactly 3 is refused, so 2 and 4 both pass. Other revisions take any version.
                if ((adapter.revision == 1 && v16 > 3) || (adapter.revision == 2 && v16 == 3))
                    return refuse(354, fn, path, number, "major version not allowed for the chip revision");
            } else if (keyword == FA_TYPE_CHECKSUM) {
                // If the file names several checksum fields, the last one counts. The offset is
                // used for the preload regions alone; elsewhere the file's own checksum value
                // stays.
                checksum_offset = offset;
                has_checksum = true;
            }
        } else if (is_combined(kind)) {
            const std::uint16_t v16 = le16_of(field, count);
            const int chip = static_cast<int>(adapter.chip);
            if (keyword == FA_TYPE_VENDOR_ID && v16 != adapter.sub_vendor) {
                // A vendor id of 0 takes the adapter's id in both updates, while 0xFFFF does so
                // only in the board config update and makes a serdes update fail.
                if (v16 != 0 && !(kind == Builder::fc_board && v16 == 0xFFFF))
                    return refuse(11, fn, path, number, "subsystem vendor id does not fit the adapter");
                put_id(field, count, adapter.sub_vendor);
            } else if (keyword == FA_TYPE_DEVICE_ID && v16 != adapter.sub_device) {
                // Unlike the vendor id, the device id accepts both 0 and 0xFFFF as placeholders in
                // either update.
                if (v16 != 0 && v16 != 0xFFFF)
                    return refuse(11, fn, path, number, "subsystem device id does not fit the adapter");
                put_id(field, count, adapter.sub_device);
            } else if (keyword == FA_TYPE_SIGNATURE_ID) {
                // The offset still points at the start of this field, since it moves only at the
                // end of the loop. The position test in combined_signature depends on that.
                const SignatureTest test = combined_signature(kind, chip, offset, le32_of(field, count));
                if (test == SignatureTest::fails)
                    return refuse(35, fn, path, number, "signature does not fit the chip type at this offset");
                if (test == SignatureTest::verifies) signature_found = true;
            } else if (keyword == FA_TYPE_VERSION_MAJOR_ID && kind == Builder::fc_serdes && chip == 15) {
                if ((adapter.revision == 1 && v16 > 3) || (adapter.revision == 2 && v16 == 3))
                    return refuse(354, fn, path, number, "major version not allowed for the chip revision");
            } else if (keyword == FA_TYPE_CHECKSUM) {
                // A checksum is stored as one whole 32-bit word; any other
                // field would have it written over its neighbours.
                if (width != 32 || bits_used != 0)
                    return refuse(15, fn, path, number, "checksum field is not a 32-bit word");
                (checksum_fields++ == 0 ? board_checksum : serdes_checksum) = offset;
            }
            const std::uint32_t start = serdes_start_of(chip);
            // The lower bound is tested first, because offset - start is unsigned and would wrap
            // for an earlier field.
            if (start != 0 && count > 0 && offset >= start && offset - start < 4) {
                // One byte is taken per field, its last. Four single-byte lines at start to start
                // + 3 fill the array, while a 32-bit field at start fills only the first place and
                // relies on the signature test by position.
                captured[offset - start] = field[count - 1];
                if (offset == start) serdes_start = start;
            }
        } else if (kind == Builder::flash_jump) {
            const std::uint16_t v16 = le16_of(field, count);
            if (keyword == FJ_TYPE_SIGNATURE_ID) {
                // A shorter field could not hold the signature, and the missing bytes would be
                // judged as if they had been given.
                if (width < 32) return refuse(15, fn, path, number, "signature field under four bytes");
                if (isFJTableImageOfChipType(static_cast<int>(adapter.chip), le32_of(field, count)) == 0)
                    return refuse(35, fn, path, number, "not the jump table signature of the chip type");
            } else if (keyword == FJ_TYPE_VENDOR_ID && v16 != adapter.sub_vendor) {
                // Only 0 is a placeholder for the vendor id of a jump table; 0xFFFF is refused
                // unless it is the adapter's own. The device id below takes both.
                if (v16 != 0) return refuse(11, fn, path, number, "subsystem vendor id does not fit the adapter");
                put_id(field, count, adapter.sub_vendor);
            } else if (keyword == FJ_TYPE_DEVICE_ID && v16 != adapter.sub_device) {
                if (v16 != 0 && v16 != 0xFFFF)
                    return refuse(11, fn, path, number, "subsystem device id does not fit the adapter");
                put_id(field, count, adapter.sub_device);
            } else if (keyword == FJ_TYPE_CHECKSUM) {
                // store_table_checksum later writes four bytes from a byte offset, so the field
                // has to be a full word that starts on a byte border.
                if (width != 32 || bits_used != 0)
                    return refuse(15, fn, path, number, "checksum field is not a 32-bit word");
                checksum_offset = offset;
                has_checksum = true;
            }
        } else if (kind == Builder::mpi) {
            const std::uint16_t v16 = le16_of(field, count);
            if (keyword == MPI_TYPE_VENDOR_ID && v16 != adapter.sub_vendor) {
                // In this table 0xFFFF is the one placeholder, for both ids. A 0, which other
                // tables would replace, is refused here as a foreign id.
                if (v16 != 0xFFFF) return refuse(11, fn, path, number, "subsystem vendor id does not fit the adapter");
                put_id(field, count, adapter.sub_vendor);
            } else if (keyword == MPI_TYPE_DEVICE_ID && v16 != adapter.sub_device) {
                if (v16 != 0xFFFF) return refuse(11, fn, path, number, "subsystem device id does not fit the adapter");
                put_id(field, count, adapter.sub_device);
            } else if (keyword == MPI_TYPE_SIGNATURE_ID) {
                // A wrong signature stops the walk at its line, and a file that names none is
                // refused after the walk, so this table has no way around the signature.
                if (isMPIImage(le32_of(field, count)) == 0)
                    return refuse(35, fn, path, number, "not the MPI table signature");
                signature_found = true;
            }
        } else if (is_duv(kind)) {
            const std::uint16_t v16 = le16_of(field, count);
            if (keyword == BC_TYPE_SIGNATURE_ID) {
                // Nothing is recorded when the signature passes, because the finish of these kinds
                // asks for a checksum field but not for a signature line.
                if (isDUVBoardConfigImage(le32_of(field, count)) == 0)
                    return refuse(35, fn, path, number, "not the board config signature");
            } else if (keyword == BC_TYPE_CHECKSUM) {
                checksum_offset = offset;
                has_checksum = true;
            } else if (keyword == BC_TYPE_VENDOR_ID && v16 != adapter.sub_vendor) {
                // A zero vendor id is filled in and any other foreign one refused, including
                // 0xFFFF, which the device id below does accept as a placeholder.
                if (v16 != 0) return refuse(11, fn, path, number, "subsystem vendor id does not fit the adapter");
                put_id(field, count, adapter.sub_vendor);
            } else if (keyword == BC_TYPE_DEVICE_ID && v16 != adapter.sub_device) {
                if (v16 != 0 && v16 != 0xFFFF)
                    return refuse(11, fn, path, number, "subsystem device id does not fit the adapter");
                put_id(field, count, adapter.sub_device);
            }
        } else if (overlays_only(kind)) {
            // Nothing is checked: the kinds only tell the debug log.
            if (keyword == BC_TYPE_CHECKSUM) {
                TUVOLogMessage(kDebug, "%s: checksum 0x%X at %u", fn, le32_of(field, count), offset);
                // The flash layout stores its checksum at this offset after the walk; the board
                // config overlay returns without using it.
                checksum_offset = offset;
                has_checksum = true;
            } else if (keyword == BC_TYPE_VERSION) {
                TUVOLogMessage(kDebug, "%s: version bytes 0x%X", fn, le32_of(field, count));
            } else if (keyword == BC_TYPE_FEATURE_EXCLUSIVE) {
                TUVOLogMessage(kDebug, "%s: feature exclusive 0x%X", fn, le32_of(field, count));
            }
        }

        // Say a 12-bit field starts on a byte border and gives count 2 with 4 bits used: whole is
        // 1, the offset moves one byte, and the second byte waits in pending for the next field.
        const std::uint32_t whole = now_used > 0 ? count - 1 : count;
        // A half-filled byte counts towards the end as well, even for kinds that do not write it
        // yet, because the next field will complete it at that place.
        if (static_cast<std::uint64_t>(offset) + whole + (now_used > 0 ? 1u : 0u) > image_size)
            return refuse(15, fn, path, number, "field passes the end of the image");
        // For most kinds a byte enters the image once it is full. The half-byte kinds copy it
        // early, and since the offset does not pass it, the next field writes the same byte again.
        std::memcpy(image + offset, field, writes_half_byte(kind) ? count : whole);
        offset += whole;
        if (now_used > 0) pending = field[count - 1];
        bits_used = now_used;
    }

    // These two kinds end here without a stored checksum or a signature test, so the image holds
    // exactly what the walk copied.
    if (kind == Builder::hex32 || kind == Builder::board_config) return 0;
    if (kind == Builder::flash_jump)
        return store_table_checksum(fn, path, image, image_size, offset, has_checksum, checksum_offset, 4);
    if (is_combined(kind)) {
        const int chip = static_cast<int>(adapter.chip);
        // Without both checksum fields, or without the serdes start, a
        // checksum would land on the image's first bytes.
        if (checksum_fields < 2) return refuse(15, fn, path, 0, "fewer than two checksum fields");
        if (has_combined_image(chip) && serdes_start == 0)
            return refuse(15, fn, path, 0, "no field starts at the serdes start");
        // The first checksum has to lie below the serdes start and the second at or above it;
        // otherwise one part's checksum would be written into the other. Without a serdes start
        // there is no border to test.
        if (serdes_start != 0 && (board_checksum >= serdes_start || serdes_checksum < serdes_start))
            return refuse(15, fn, path, 0, "a checksum field lies in the other part of the image");
        mt::store_combined_checksums(image, image_size, board_checksum, serdes_checksum, serdes_start, offset);
        TUVOLogMessage(kDebug, "%s: checksums at %u and %u, serdes part from %u to %u", fn, board_checksum,
                       serdes_checksum, serdes_start, offset);
        // A chip type without a combined image needs no signature at all. For the others the
        // captured bytes are tried when no signature line verified the image, and by then the
        // checksums are already stored.
        if (signature_found || !has_combined_image(chip)) return 0;
        if (isFCBoardConfigSerdesImageOfChipType(chip, le32_of(captured, 4)) != 0) return 0;
        return refuse(35, fn, path, 0, "no serdes signature at the serdes start");
    }
    if (kind == Builder::flash_layout)
        return store_table_checksum(fn, path, image, image_size, offset, has_checksum, checksum_offset, 2);
    if (is_duv(kind)) {
        // The checksum goes in before the chip type 27 check, so that check is handed the finished
        // table together with its length.
        if (const std::uint32_t st =
                store_table_checksum(fn, path, image, image_size, offset, has_checksum, checksum_offset, 4);
            st != 0)
            return st;
        if (kind == Builder::duv_file || adapter.chip != 27) return 0;
        DuvBoardConfigRequest request = duv_request(*device, adapter, region);
        // Only the low byte of the answer is the status. Zero accepts the table, and any other
        // value is passed on as this function's own status.
        const std::uint32_t checked = UpdateDUVBrdCfgBuffer(image, offset, &request) & 0xFFu;
        if (checked != 0) return refuse(checked, fn, path, 0, "the table check refused the board config");
        return 0;
    }
    if (kind == Builder::mpi) {
        // The checksums are stored before the signature is judged, so an image refused with 35 has
        // already been changed.
        StoreMpiBlockChecksums(image);
        if (signature_found) {
            TUVOLogMessage(kDebug, "updateMpiBuffer: return 0");
            return 0;
        }
        TUVOLogMessage(kDebug, "updateMpiBuffer: Incorrect file signature!");
        return refuse(35, fn, path, 0, "no MPI table signature");
    }

    // These bytes are saved before the checksum is stored, because a checksum field at the start
    // of the table would change them. An image shorter than four bytes leaves the missing ones
    // zero.
    std::uint8_t first[4] = {};
    std::memcpy(first, image, std::min<std::uint32_t>(image_size, 4));
    if (is_preload_region(region)) {
        if (!has_checksum) return refuse(15, fn, path, 0, "preload table file without a checksum field");
        if (static_cast<std::uint64_t>(checksum_offset) + 4 > image_size)
            return refuse(15, fn, path, 0, "checksum field passes the end of the image");
        // The sum runs over the field itself, so it must be zero while the checksum is computed.
        // The range ends at offset, the end of what the file filled, and leaves the rest of the
        // image out.
        std::memset(image + checksum_offset, 0, 4);
        brenik::le::store32(image + checksum_offset, Compute32BitsChecksum(image, offset));
    }
    if (signature_found) return 0;
    const std::uint32_t leading = brenik::le::load32(first);
    // Reached when no signature line matched: the leading bytes of the image are judged instead,
    // so a file may carry its signature without naming it. Regions other than the preload and
    // serdes ones have no test here and end in status 35.
    const bool fits = is_preload_region(region)    ? preload_signature_fits(adapter.chip, leading)
                      : region == FA_REGION_SERDES ? isSerdesImage(leading) != 0
                                                   : false;
    if (fits) return 0;
    TUVOLogMessage(kDebug, "updateFwAreaBuffer: Incorrect file signature!");
    return refuse(35, fn, path, 0, "incorrect file signature");
}

// The on-board processor, board config and flash layout kinds read the board config keywords,
// while the combined kinds read the firmware area ones. build() compares keywords by type value,
// so a kind's branch there must use the constants of the dialect chosen here.
const mt::Dialect& dialect_of(Builder kind) {
    switch (kind) {
    case Builder::fw_area: return kFwArea;
    case Builder::mpi: return kMpi;
    case Builder::hex32: return kHex32;
    case Builder::board_config:
    case Builder::flash_layout:
    case Builder::duv:
    case Builder::duv_file: return kBoardConfig;
    case Builder::fc_serdes:
    case Builder::fc_board: return kFwArea;
    case Builder::flash_jump: return kFlashJump;
    }
    // The cases above cover the whole enumeration; this answers for a value outside it with the
    // dialect that knows no keywords.
    return kHex32;
}

// ---- Writer ----------------------------------------------------------------

struct WriterState {
    // build_prefix returns a pointer into this string. It stays valid until the next call on the
    // same thread, and the caller must not free it.
    std::string line;  // the line in hand, and the prefix built from it
    // Tells write_table whether to print the field as quoted text or as a number, which the
    // returned prefix alone does not say.
    bool string_field = false;
    // A null prefix means either the end of the template or a failure; this flag tells the two
    // apart.
    bool abort = false;
    std::string reason;
    unsigned line_number = 0;
};

WriterState& writer_state() {
    // Each thread has its own state, so writers on different threads do not disturb each other. It
    // outlives a call, which is why write_table resets it before starting.
    thread_local WriterState state;
    return state;
}

bool blank_or_end(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

char* stop_prefix(WriterState& w, const char* reason) {
    w.abort = true;
    w.reason = reason;
    return nullptr;
}

// Copies blank and comment lines of the template straight to the output until it meets a field
// line. It returns that line up to its equals sign and one blank, with the field's size in whole
// bytes and spare bits. The caller appends the value from the image.
char* build_prefix(const mt::Dialect& dialect, std::FILE* tmpl, std::FILE* out, int32_t* byte_count,
                   int32_t* bit_count) {
    WriterState& w = writer_state();
    if (tmpl == nullptr || out == nullptr) return stop_prefix(w, "no template or output");
    for (;;) {
        w.string_field = false;
        const mt::LineRead read = mt::read_line(tmpl, w.line);
        // The end of the template returns null without touching the abort flag, so a plain end is
        // not taken for a failure.
        if (read == mt::LineRead::end) return nullptr;
        ++w.line_number;
        if (read == mt::LineRead::error) return stop_prefix(w, "read error");
        if (read == mt::LineRead::too_long) return stop_prefix(w, "line longer than 4096 bytes");
        // The line may hold NUL bytes: what follows the first one is not
        // part of its text.
        w.line.resize(std::strlen(w.line.c_str()));
        // The line is typed in place through a raw pointer, which the string does not notice, so
        // its length is set again from the text afterwards.
        mt::type_line(dialect, w.line.data());
        w.line.resize(std::strlen(w.line.c_str()));
        std::size_t first = 0;
        while (first < w.line.size() && blank_or_end(w.line[first])) ++first;
        // Blank lines and lines beginning with a semicolon keep their text and line ending, so the
        // comments of the template survive in the written file.
        if (first == w.line.size() || w.line[first] == ';') {
            if (std::fputs(w.line.c_str(), out) < 0) return stop_prefix(w, "output cannot be written");
            continue;
        }
        const char* text = w.line.c_str();
        const int open = mt::index_of(text, '[', 0);
        if (open < 0) return stop_prefix(w, "neither a comment nor a field line");
        int at = open + 1;
        while (text[at] == ' ' || text[at] == '\t') ++at;
        const int eq = mt::index_of(text, '=', 0);
        if (eq < 0) return stop_prefix(w, "field line without an equals sign");
        TUVOLogMessage(kDebug, "BuildPrefixStringFromFile: line %u type 0x%X", w.line_number,
                       mt::state_of(dialect.slot).type_word);
        if (text[at] == '"') {
            w.string_field = true;
            const int size = mt::char_size(text, at);
            // The same limit holds in the builders, so a field written here can be read back by
            // them.
            if (static_cast<std::size_t>(size) > FA_MAX_CHAR_FIELD)
                return stop_prefix(w, "character field above 512 bytes");
            *byte_count = size;
            *bit_count = 0;
        } else {
            // The converted value is not used; the call is there to refuse a template line with an
            // empty value.
            if (mt::convert_value(dialect, text, 0, 0, 0) == mt::kConversionError)
                return stop_prefix(w, "field without a value");
            const int minus = mt::index_of(text, '-', at);
            const int close = mt::index_of(text, ']', at);
            // The minus must stand inside the brackets. One that comes after the closing bracket
            // belongs to the value and does not make a range.
            if (minus < 0 || (close >= 0 && minus > close)) return stop_prefix(w, "field without a maximum");
            // Minimum and maximum are read as the readers read the maximum.
            const std::uint32_t minimum = mt::prefix_number(text + at, static_cast<std::size_t>(minus - at));
            // The width is in bits and is split for the cursor: a 12-bit field reports 1 byte and
            // 4 bits. A width of zero skips the range test and reports a field of no size.
            const int width = mt::num_width(text, at);
            if (width > 0) {
                int from = minus + 1;
                while (text[from] == ' ' || text[from] == '\t') ++from;
                const std::size_t length =
                    close < 0 ? std::strlen(text + from) : static_cast<std::size_t>(std::max(close - from, 0));
                const std::uint32_t maximum = mt::prefix_number(text + from, length);
                // Equal bounds are refused too, so a range from 5 to 5 stops the writer.
                if (minimum >= maximum) return stop_prefix(w, "minimum not below the maximum");
            }
            *byte_count = width / 8;
            *bit_count = width % 8;
        }
        // This cuts the template's own value and its line ending, and write_table supplies both
        // anew.
        w.line.resize(static_cast<std::size_t>(eq) + 1);
        w.line.push_back(' ');
        return w.line.data();
    }
}

// Collects the output in memory, so the target file is not touched until the whole template has
// been worked through. The C library sets data and size, and they can be relied on only after a
// flush or a close.
struct MemoryStream {
    char* data = nullptr;
    std::size_t size = 0;
    std::FILE* file = nullptr;
    MemoryStream() { file = open_memstream(&data, &size); }
    ~MemoryStream() {
        // The stream is closed before its buffer is freed, because closing may still write to the
        // buffer and update the pointer.
        if (file != nullptr) std::fclose(file);
        std::free(data);
    }
    // A copy would close the same stream and free the same buffer a second time.
    MemoryStream(const MemoryStream&) = delete;
    MemoryStream& operator=(const MemoryStream&) = delete;
};

void append_char_field(std::string& out, const std::uint8_t* bytes, std::int32_t size) {
    out.push_back('"');
    // A first byte of zero makes the whole field blank, whatever follows it. Otherwise bytes below
    // 0x20 become blanks one by one, so 41 00 42 gives "A B". Either way the quotes enclose
    // exactly size characters.
    if (size > 0 && bytes[0] == 0) {
        out.append(static_cast<std::size_t>(size), ' ');
    } else {
        for (std::int32_t i = 0; i < size; ++i) out.push_back(bytes[i] < 0x20 ? ' ' : static_cast<char>(bytes[i]));
    }
    out.push_back('"');
}

// Takes one field line at a time from build_prefix, reads that many bytes and bits at the cursor
// and appends them as text. The template thus fixes the order and size of the fields, and its
// lines must follow the layout of the image from the first byte without gaps.
std::uint32_t write_table(const mt::Dialect& dialect, const char* fn, const std::uint8_t* image,
                          std::uint32_t image_size, const char* template_path, const char* output_path) {
    if (template_path == nullptr || output_path == nullptr) return refuse(1, fn, template_path, 0, "no file name");
    File tmpl(std::fopen(template_path, "r"));
    if (!tmpl) {
        TUVOLogMessage(kDebug, "%s: Unable to open template file %s", fn, template_path);
        return refuse(1, fn, template_path, 0, "cannot be opened");
    }
    struct stat existing {};
    // lstat does not follow links, so a symbolic link at the output path is refused as well, even
    // one that leads to a regular file. A path that does not exist passes.
    if (::lstat(output_path, &existing) == 0 && !S_ISREG(existing.st_mode)) {
        TUVOLogMessage(kDebug, "%s: Unable to open output file %s", fn, output_path);
        return refuse(1, fn, output_path, 0, "output exists and is not a regular file");
    }
    MemoryStream out;
    if (out.file == nullptr) return MORIX_TOOL_OUT_OF_MEMORY;
    WriterState& w = writer_state();
    w.abort = false;
    w.reason.clear();
    w.line_number = 0;
    mt::Cursor cursor{0, 0};
    std::string value;
    for (;;) {
        std::int32_t bytes = 0;
        std::int32_t bits = 0;
        char* prefix = build_prefix(dialect, tmpl.get(), out.file, &bytes, &bits);
        // Both the end of the template and a failure leave the loop here; the abort flag is read
        // after it.
        if (prefix == nullptr) break;
        // Copied, because the prefix lies in the thread's writer state and the next call
        // overwrites it.
        value.assign(prefix);
        const bool is_string = w.string_field;
        // The end is tested before anything is read. A null image fails at the first field line,
        // while a template of comments alone never gets this far.
        if (image == nullptr || mt::field_end(cursor, bytes, bits) > image_size) {
            w.abort = true;
            w.reason = "field passes the end of the image";
            break;
        }
        if (is_string) {
            append_char_field(value, image + cursor.byte, bytes);
        } else {
            char hex[16];
            // Upper-case digits without leading zeros, so zero prints as a single 0. A 32-bit
            // value needs at most eight digits and the closing NUL, which fit the buffer.
            std::snprintf(hex, sizeof hex, "%X", mt::read_field(image, cursor, bytes, bits));
            value += hex;
        }
        value += "\r\n";
        if (std::fputs(value.c_str(), out.file) < 0) {
            w.abort = true;
            w.reason = "output cannot be written";
            break;
        }
        // The cursor moves by the size just read, spare bits included, so the next field may begin
        // in the middle of a byte.
        mt::advance(cursor, bytes, bits);
    }
    tmpl.reset();
    // A stopped writer returns before the output file is touched. All failures inside the loop
    // become status 11, and the line number and reason tell them apart.
    if (w.abort) {
        TUVOLogMessage(kDebug, "%s: returns (%d).", fn, 11);
        return refuse(11, fn, template_path, w.line_number, w.reason.c_str());
    }
    // The flush brings data and size up to date; without it the text handed to write_atomic could
    // be short or missing.
    if (std::fflush(out.file) != 0) return refuse(1, fn, output_path, 0, "output cannot be written");
    if (!brenik::files::write_atomic(output_path, std::string_view(out.data, out.size), 0644)) {
        TUVOLogMessage(kDebug, "%s: Unable to open output file %s", fn, output_path);
        return refuse(1, fn, output_path, 0, "output cannot be written");
    }
    TUVOLogMessage(kDebug, "%s: returns (%d).", fn, 0);
    return 0;
}

}  // namespace

extern "C" {

// ---- Tokenizer ---------------------------------------------------------------

int GetIndex(const char* line, char ch, int start) { return mt::index_of(line, ch, start); }
int GetMpiIndex(const char* line, char ch, int start) { return mt::index_of(line, ch, start); }
char* ignoreWhiteSpace(char* line) { return mt::strip_indent_cut(line); }
char* ignoreSpace(char* line) { return mt::strip_indent_cut(line); }

int GetFeatureCfgIndex(const char* text, char ch, int start) { return mt::index_of(text, ch, start); }
char* IgnoreFeatureCfgWhiteSpace(char* line) { return mt::strip_indent(line); }
int getFeatureCfgDataCharSize(const char* line, int index) {
    // An index outside the text gives 0, as does a line with no digits after the character at the
    // index.
    if (line == nullptr || index < 0 || static_cast<std::size_t>(index) >= std::strlen(line)) return 0;
    // The size follows the character at the index (a typed line's quote)
    // whatever that character is.
    int at = index + 1;
    while (line[at] == ' ' || line[at] == '\t') ++at;
    // Held at a size still refused rather than wrapped into an accepted one.
    long size = 0;
    // The cap of 16777216 is applied after each digit, so the product never exceeds ten times that
    // value and cannot overflow. A text of eleven nines reaches the cap at its eighth digit and
    // stays there.
    for (; line[at] >= '0' && line[at] <= '9'; ++at) size = std::min<long>(size * 10 + (line[at] - '0'), 1L << 24);
    return static_cast<int>(size);
}
void getFeatureCfgDataChar(const char* line, int size, char* out) { mt::char_text(line, size, out); }

// Typing comes first: the size functions below take a typed line and an index into it, the
// conversion fills the slot, and the getters then read it. A parser called in between for the same
// slot replaces the type word.
int parseFwAreaDataType(char* line) { return mt::type_line(kFwArea, line); }
int parseWennaBoardConfigDataType(char* line) { return mt::type_line(kBoardConfig, line); }
int parseHex32DataType(char* line) { return mt::type_line(kHex32, line); }
int parseMpiDataType(char* line) { return mt::type_line(kMpi, line); }
int parseFJTableDataType(char* line) { return mt::type_line(kFlashJump, line); }

// Returns the type word of the last line typed in this slot, cut to 16 bits, while the MPI getter
// below returns the full word.
uint16_t getFwAreaDataType(void) { return static_cast<uint16_t>(mt::state_of(mt::Slot::fw_area).type_word); }
uint16_t getHex32DataType(void) { return static_cast<uint16_t>(mt::state_of(mt::Slot::hex32).type_word); }
uint32_t getMpiDataType(void) { return mt::state_of(mt::Slot::mpi).type_word; }

int getFwAreaDataNumSize(const char* line, int index) {
    return morix::at_c_boundary<morix::ZeroOutcomes<int>>([&]() -> int { return mt::num_width(line, index); });
}
int getMpiAreaDataNumSize(const char* line, int index) {
    return morix::at_c_boundary<morix::ZeroOutcomes<int>>([&]() -> int { return mt::num_width(line, index); });
}
int getFwAreaDataCharSize(const char* line, int index) { return mt::char_size(line, index); }
int getMpiDataCharSize(const char* line, int index) { return mt::char_size(line, index); }
void getFwAreaDataChar(const char* line, int size, char* out) { mt::char_text(line, size, out); }
void getMpiDataChar(const char* line, int size, char* out) { mt::char_text(line, size, out); }

uint16_t getFwAreaDataNumBufSize(const char* line, int width, uint8_t pendingByte, uint32_t bitsUsed) {
    return morix::at_c_boundary<brenik::StatusOutcomes<uint16_t, FA_ERROR_CODE>>([&]() -> uint16_t {
        const std::uint32_t count = mt::convert_value(kFwArea, line, width, pendingByte, bitsUsed);
        // The failure value is translated before the count is narrowed to 16 bits, so a caller
        // compares with FA_ERROR_CODE and not with a cut-off internal value.
        return count == mt::kConversionError ? FA_ERROR_CODE : static_cast<uint16_t>(count);
    });
}
// Hand this back as bitsUsed for the next field, with the last converted byte as pendingByte, the
// way build() carries a half-filled byte from line to line.
uint32_t getFwAreaDataNumBufUsed(void) { return mt::state_of(mt::Slot::fw_area).bits_used; }
void getFwAreaDataNum(uint8_t* out) {
    const mt::SlotState& st = mt::state_of(mt::Slot::fw_area);
    // The number of bytes comes from the last conversion and not from the caller, so out needs
    // room for at least that many.
    if (out != nullptr) std::memcpy(out, st.value, st.value_size);
}
uint32_t getMpiDataNumBufSize(const char* line, int width, uint8_t pendingByte, uint32_t bitsUsed) {
    return morix::at_c_boundary<brenik::StatusOutcomes<uint32_t, MPI_ERROR_CODE>>([&]() -> uint32_t {
        const std::uint32_t count = mt::convert_value(kMpi, line, width, pendingByte, bitsUsed);
        return count == mt::kConversionError ? MPI_ERROR_CODE : count;
    });
}
uint32_t getMpiDataNumBufUsed(void) { return mt::state_of(mt::Slot::mpi).bits_used; }
void getMpiDataNum(uint8_t* out) {
    const mt::SlotState& st = mt::state_of(mt::Slot::mpi);
    if (out != nullptr) std::memcpy(out, st.value, st.value_size);
}

// ---- Builders ----------------------------------------------------------------

uint32_t updateFwAreaBuffer(SDMDevice* device, const char* dataFile, uint8_t* image, uint32_t imageSize,
                            uint32_t region) {
    // The region decides here which id, signature and checksum rules apply. Of the other kinds,
    // only the on-board processor update uses it, to pass it on to the chip type 27 check.
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        return build(Builder::fw_area, "updateFwAreaBuffer", device, dataFile, image, imageSize, region);
    });
}

// The image must have at least MPI_IMAGE_MIN_SIZE bytes and the file must hold a valid signature
// line. The region has no influence on this kind.
uint32_t updateMpiBuffer(SDMDevice* device, const char* dataFile, uint8_t* image, uint32_t imageSize, uint32_t region) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        return build(Builder::mpi, "updateMpiBuffer", device, dataFile, image, imageSize, region);
    });
}

// Any keyword passes and no checksum is computed, so the file must already carry correct values.
// Unreadable lines, empty values and fields past the end of the image are still refused.
uint32_t updateBufferFromHex32File(SDMDevice* device, const char* dataFile, uint8_t* image, uint32_t imageSize,
                                   uint32_t region) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        return build(Builder::hex32, "updateBufferFromHex32File", device, dataFile, image, imageSize, region);
    });
}

// No checksum is computed for this table: the value in the file's checksum field goes into the
// image unchanged.
uint32_t updateWennaBoardConfigBuffer(SDMDevice* device, const char* dataFile, uint8_t* image, uint32_t imageSize,
                                      uint32_t region) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        return build(Builder::board_config, "updateWennaBoardConfigBuffer", device, dataFile, image, imageSize, region);
    });
}

// The file has to name a checksum field, or the build ends in status 15 with its fields already
// copied into the image.
uint32_t updateFlashLayoutTableBuffer(SDMDevice* device, const char* dataFile, uint8_t* image, uint32_t imageSize,
                                      uint32_t region) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        return build(Builder::flash_layout, "updateFlashLayoutTableBuffer", device, dataFile, image, imageSize, region);
    });
}

uint32_t updateDUVBoardConfigBuffer(SDMDevice* device, const char* dataFile, uint8_t* image, uint32_t imageSize,
                                    uint32_t region) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        return build(Builder::duv, "updateDUVBoardConfigBuffer", device, dataFile, image, imageSize, region);
    });
}

// The result is not a plain copy of the file: placeholder ids are still replaced by the adapter's
// and the checksum is computed anew. Only the chip type 27 check is left out.
uint32_t GetDUVBoardConfigBufferFromFile(SDMDevice* device, const char* dataFile, uint8_t* image, uint32_t imageSize,
                                         uint32_t region) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        return build(Builder::duv_file, "GetDUVBoardConfigBufferFromFile", device, dataFile, image, imageSize, region);
    });
}

// Although just the serdes part is to be updated, the file must describe both parts, as the build
// needs a checksum field in each.
uint32_t updateWennaSerdesTableBuffer(SDMDevice* device, const char* dataFile, uint8_t* image, uint32_t imageSize,
                                      uint32_t region) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        return build(Builder::fc_serdes, "updateWennaSerdesTableBuffer", device, dataFile, image, imageSize, region);
    });
}

uint32_t updateWennaFCBoardCfgBuffer(SDMDevice* device, const char* dataFile, uint8_t* image, uint32_t imageSize,
                                     uint32_t region) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        return build(Builder::fc_board, "updateWennaFCBoardCfgBuffer", device, dataFile, image, imageSize, region);
    });
}

uint32_t updateFlashJumpTableBuffer(SDMDevice* device, const char* dataFile, uint8_t* image, uint32_t imageSize,
                                    uint32_t region) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        return build(Builder::flash_jump, "updateFlashJumpTableBuffer", device, dataFile, image, imageSize, region);
    });
}

// ---- Field cursor --------------------------------------------------------------

void initialize_FwAreaOffset(FwAreaOffset* cursor) {
    if (cursor != nullptr) *cursor = FwAreaOffset{0, 0};
}
void initialize_MpiOffset(FwAreaOffset* cursor) { initialize_FwAreaOffset(cursor); }

// A null cursor is ignored. The move is made on an internal copy by the same function the table
// writer uses, so both step through an image alike.
void inc_FwAreaOffset(int32_t bytes, int32_t bits, FwAreaOffset* cursor) {
    if (cursor == nullptr) return;
    mt::Cursor c{cursor->byteOffset, cursor->bitOffset};
    mt::advance(c, bytes, bits);
    *cursor = FwAreaOffset{c.byte, c.bit};
}
void inc_MpiOffset(int32_t bytes, int32_t bits, FwAreaOffset* cursor) { inc_FwAreaOffset(bytes, bits, cursor); }

// The image is not looked at; the answer follows from the cursor and k alone. A null cursor gives
// 0, which is also a valid offset.
int32_t GetByteOffset(const uint8_t* /*image*/, const FwAreaOffset* cursor, int32_t k) {
    return cursor == nullptr ? 0 : mt::byte_at(mt::Cursor{cursor->byteOffset, cursor->bitOffset}, k);
}
int32_t GetBitOffset(const uint8_t* /*image*/, const FwAreaOffset* cursor, int32_t k) {
    return cursor == nullptr ? 0 : mt::bit_in_byte(mt::Cursor{cursor->byteOffset, cursor->bitOffset}, k);
}
int RetrieveFwAreaData(const uint8_t* image, const FwAreaOffset* cursor, int32_t k, int order) {
    // A null argument reads as a clear bit, and the caller cannot tell the two apart.
    if (image == nullptr || cursor == nullptr) return 0;
    return mt::field_bit(image, mt::Cursor{cursor->byteOffset, cursor->bitOffset}, k, order);
}
int RetrieveMpiData(const uint8_t* image, const FwAreaOffset* cursor, int32_t k, int order) {
    return RetrieveFwAreaData(image, cursor, k, order);
}
// No image size is passed, so the caller must make sure that the field lies inside the image. A
// null argument gives 0, the same as a field that holds zero, and the flag is ignored.
uint32_t GetMpiData(const uint8_t* image, const FwAreaOffset* cursor, int32_t bytes, int32_t bits, int /*flag*/) {
    if (image == nullptr || cursor == nullptr) return 0;
    return mt::read_field(image, mt::Cursor{cursor->byteOffset, cursor->bitOffset}, bytes, bits);
}
int SetMpiData(uint8_t* image, uint32_t value, const FwAreaOffset* cursor, int32_t bytes, int32_t bits, int /*flag*/) {
    if (image != nullptr && cursor != nullptr)
        mt::write_field(image, value, mt::Cursor{cursor->byteOffset, cursor->bitOffset}, bytes, bits);
    // The result is 0 whether or not a field was written, so it does not tell a caller that a null
    // argument made the call do nothing.
    return 0;
}

// ---- Writers -------------------------------------------------------------------

char* BuildFwAreaPrefixStringFromFile(FILE* templateFile, FILE* output, int32_t* byteCount, int32_t* bitCount,
                                      uint16_t subsystemDeviceId, uint16_t subsystemVendorId) {
    return morix::at_c_boundary<morix::NullOutcomes<char>>([&]() -> char* {
        TUVOLogMessage(kDebug, "BuildFwAreaPrefixStringFromFile: ids 0x%04X/0x%04X", subsystemVendorId,
                       subsystemDeviceId);
        // Local counts let the caller pass null for either pointer, since build_prefix writes
        // through both without a test. They stay zero when the template has no further field.
        int32_t bytes = 0;
        int32_t bits = 0;
        // The returned text belongs to the thread's writer state, which the MPI variant shares, so
        // a call to either one replaces it.
        char* prefix = build_prefix(kFwArea, templateFile, output, &bytes, &bits);
        if (byteCount != nullptr) *byteCount = bytes;
        if (bitCount != nullptr) *bitCount = bits;
        return prefix;
    });
}

char* BuildMpiPrefixStringFromFile(FILE* templateFile, FILE* output, int32_t* byteCount, int32_t* bitCount,
                                   uint16_t subsystemDeviceId, uint16_t subsystemVendorId) {
    return morix::at_c_boundary<morix::NullOutcomes<char>>([&]() -> char* {
        TUVOLogMessage(kDebug, "BuildMpiPrefixStringFromFile: ids 0x%04X/0x%04X", subsystemVendorId, subsystemDeviceId);
        int32_t bytes = 0;
        int32_t bits = 0;
        // Only the dialect differs from the firmware area variant; the end of the template and a
        // failure both come back as null here too.
        char* prefix = build_prefix(kMpi, templateFile, output, &bytes, &bits);
        if (byteCount != nullptr) *byteCount = bytes;
        if (bitCount != nullptr) *bitCount = bits;
        return prefix;
    });
}

uint32_t WriteFwAreaBufferToFile(const uint8_t* image, uint32_t imageSize, const char* templatePath,
                                 const char* outputPath, uint16_t subsystemDeviceId, uint16_t subsystemVendorId) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        TUVOLogMessage(kDebug, "WriteFwAreaBufferToFile: ids 0x%04X/0x%04X", subsystemVendorId, subsystemDeviceId);
        // The ids given by the caller go to the log and nowhere else. The ids in the written file
        // are those found in the image.
        return write_table(kFwArea, "WriteFwAreaBufferToFile", image, imageSize, templatePath, outputPath);
    });
}

uint32_t WriteMpiBufferToFile(const uint8_t* image, uint32_t imageSize, const char* templatePath,
                              const char* outputPath, uint16_t subsystemDeviceId, uint16_t subsystemVendorId) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        TUVOLogMessage(kDebug, "WriteMpiBufferToFile: ids 0x%04X/0x%04X", subsystemVendorId, subsystemDeviceId);
        return write_table(kMpi, "WriteMpiBufferToFile", image, imageSize, templatePath, outputPath);
    });
}

// ---- Signatures and checksum -------------------------------------------------

uint32_t Compute32BitsChecksum(const uint8_t* buffer, uint32_t length) {
    // A null buffer gives 0, which is also the checksum of data whose words sum to zero.
    if (buffer == nullptr) return 0;
    std::uint32_t sum = 0;
    for (std::uint32_t at = 0; at < length; at += 4) {
        // A last piece shorter than four bytes is filled up with zeros. For the six bytes 01 00 00
        // 00 02 00 the words are 1 and 2, the sum is 3 and the checksum is 0xFFFFFFFD.
        std::uint8_t word[4] = {};
        std::memcpy(word, buffer + at, std::min<std::uint32_t>(4, length - at));
        sum += brenik::le::load32(word);
    }
    // Unsigned arithmetic wraps, so this is the value that brings the sum back to zero: with the
    // checksum stored in a cleared, word-aligned field, the words of the table add up to 0.
    const std::uint32_t checksum = 0u - sum;
    CoreLogMessage(100, "Compute32BitsChecksum: checksum=0x%X (%d)..\n", checksum, static_cast<int>(checksum));
    return checksum;
}

}  // extern "C"

namespace morix::tables {
// Gives the library's other units the dialect that is private to this one. The object is constant
// and lives as long as the program, so the reference can be kept.
const Dialect& fw_area_dialect() { return kFwArea; }
}  // namespace morix::tables
