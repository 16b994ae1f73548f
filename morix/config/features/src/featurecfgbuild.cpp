// The one template walk of the configuration-area data files and its five
// rows: the feature configuration area, the user-information area (Wenna
// and Drusa; K4X) and the active or default configuration area (Wenna and
// Drusa; K4X). A row says what its keyword lines do, where its checksum goes
// and how its signature is tested; the walk does the rest alike.
#include "featurecfg_internal.h"
#include "morix_boundary.h"
#include "tablecommands.h"

#include "morix/featurecfg.h"
#include "morix/fwtableutils.h"
#include "morix/logmessage.h"
#include "morix/morix_status.h"
#include "morix/sdmdevice.h"

#include "brenik/byteorder.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <optional>
#include <span>

namespace morix::featurecfg {

namespace {

namespace mt = morix::tables;

constexpr int kDebug = MESSAGE_TYPE_DEBUG;

// Keyword bits with one role in every set that has them; the active set's
// 0x40 and 0x80 name other fields, and its rows check no ids.
constexpr std::uint32_t kChecksumBit = FC_TYPE_CHECKSUM;
constexpr std::uint32_t kVendorBit = FC_TYPE_VENDOR_ID;
constexpr std::uint32_t kDeviceBit = FC_TYPE_DEVICE_ID;
constexpr std::uint32_t kSignatureBit = FC_TYPE_SIGNATURE_ID;
static_assert(UI_TYPE_CHECKSUM == kChecksumBit && AC_TYPE_CHECKSUM == kChecksumBit);
static_assert(UI_TYPE_SIGNATURE_ID == kSignatureBit && AC_TYPE_SIGNATURE_ID == kSignatureBit);
static_assert(UI_TYPE_VENDOR_ID == kVendorBit && UI_TYPE_DEVICE_ID == kDeviceBit);
constexpr std::uint32_t kKindBits = mt::kTypeUnknown | mt::kTypeChar | mt::kTypeNum;

// The signature and checksum fields the walk reads and writes.
constexpr int kSignatureWidth = 32;
constexpr std::uint32_t kChecksum32Bytes = 4;
constexpr std::uint32_t kChecksum16Bytes = 2;

// How a row takes the file's subsystem id lines.
enum class Ids {
    unchecked,
    remembered,  // a difference ends the build at the device id line, or after the last line
    at_once,     // a difference ends the build at its own line
};

// Where a row's checksum goes.
enum class Checksum {
    word32_at_field,      // the 32-bit sum's complement at the checksum field's start
    word16_to_field_end,  // the 16-bit sum's complement in the two bytes ending the field
};

// What the signature test looks at when no signature line passed.
enum class Fallback { last_signature, first_bytes };

constexpr CoreYdqType kWennaDrusa[] = {21, 24, 26};
constexpr CoreYdqType kWenna[] = {21, 24};
constexpr CoreYdqType kK4x[] = {16, 17, 18};
constexpr CoreYdqType kFeatureFallback[] = {21, 24, 25, 27};

struct Row {
    Area area;
    const char* name;
    const mt::Dialect& (*dialect)();
    bool char_fields;  // false: character lines are passed over, the offset kept
    Ids ids;
    std::span<const CoreYdqType> zero_id_chips;  // where a file's id of 0 is taken
    int (*signature)(std::uint32_t);             // none: no signature test
    std::span<const CoreYdqType> inline_chips;   // where signature lines are tested
    std::span<const CoreYdqType> fallback_chips;
    Fallback fallback;
    Checksum checksum;
    // Without a checksum line: where the 32-bit checksum goes (none: the
    // file is refused); the 16-bit rows store none.
    std::optional<std::uint32_t> checksum_default;
    std::uint32_t left_out;  // bytes below the fields' end the 32-bit sum leaves out
};

const Row kRows[] = {
    {.area = Area::feature,
     .name = "updateFeatureCfgBuffer",
     .dialect = feature_dialect,
     .char_fields = true,
     .ids = Ids::remembered,
     .zero_id_chips = kWennaDrusa,
     .signature = isWennaFeatureCfgSignature,
     .inline_chips = kWennaDrusa,
     .fallback_chips = kFeatureFallback,
     .fallback = Fallback::last_signature,
     .checksum = Checksum::word32_at_field,
     .checksum_default = std::nullopt,
     .left_out = 0},
    {.area = Area::user_info,
     .name = "updateUserInfoBuffer",
     .dialect = user_info_dialect,
     .char_fields = true,
     .ids = Ids::at_once,
     .zero_id_chips = kWennaDrusa,
     .signature = isWennaUserInfoAreaSignature,
     .inline_chips = kWennaDrusa,
     .fallback_chips = kWennaDrusa,
     .fallback = Fallback::last_signature,
     .checksum = Checksum::word32_at_field,
     .checksum_default = 4u,
     .left_out = 0},
    {.area = Area::user_info_k4x,
     .name = "updateUserInfoBufferForK4X",
     .dialect = user_info_dialect,
     .char_fields = false,
     .ids = Ids::unchecked,
     .zero_id_chips = {},
     .signature = nullptr,
     .inline_chips = {},
     .fallback_chips = {},
     .fallback = Fallback::last_signature,
     .checksum = Checksum::word32_at_field,
     .checksum_default = 0u,
     .left_out = 4},
    {.area = Area::active,
     .name = "updateActiveCfgBuffer",
     .dialect = active_dialect,
     .char_fields = true,
     .ids = Ids::unchecked,
     .zero_id_chips = {},
     .signature = isWennaActiveConfigAreaSignature,
     .inline_chips = kWennaDrusa,
     .fallback_chips = kWenna,
     .fallback = Fallback::first_bytes,
     .checksum = Checksum::word16_to_field_end,
     .checksum_default = std::nullopt,
     .left_out = 0},
    {.area = Area::active_k4x,
     .name = "updateActiveCfgBufferForK4X",
     .dialect = active_dialect,
     .char_fields = true,
     .ids = Ids::unchecked,
     .zero_id_chips = {},
     .signature = isWennaActiveConfigAreaSignature,
     .inline_chips = kK4x,
     .fallback_chips = kK4x,
     .fallback = Fallback::first_bytes,
     .checksum = Checksum::word16_to_field_end,
     .checksum_default = std::nullopt,
     .left_out = 0},
};

const Row& row_of(Area area) {
    return *std::find_if(std::begin(kRows), std::end(kRows), [area](const Row& r) { return r.area == area; });
}

bool among(std::span<const CoreYdqType> chips, CoreYdqType chip) {
    return std::find(chips.begin(), chips.end(), chip) != chips.end();
}

// One walk's state.
struct Build {
    Build(const Row& r, const AdapterFacts& f, std::span<std::uint8_t> i, const char* p)
        : row(r), facts(f), image(i), path(p) {}

    const Row& row;
    const AdapterFacts& facts;
    std::span<std::uint8_t> image;
    const char* path;
    unsigned line = 0;
    std::uint32_t offset = 0;
    std::uint8_t carry = 0;
    std::uint32_t carry_bits = 0;
    std::optional<unsigned> vendor_differs;    // the line of a vendor id other than the adapter's
    std::optional<std::uint32_t> checksum_at;  // the field's start (32-bit rows) or end (16-bit rows)
    bool signature_ok = false;
    std::uint32_t last_signature = 0;
    std::array<std::uint8_t, 4> first_bytes{};  // what numeric fields wrote at offsets 0-3
    WalkReport done;

    std::uint32_t refuse(std::uint32_t status, const char* reason) const {
        return mt::refuse(status, row.name, path, line, reason);
    }
    bool fits(std::uint64_t bytes) const { return offset + bytes <= image.size(); }
    // Copies a field that fits() at the offset. A field of no bytes copies
    // nothing: the image may be empty, and a copy from or to its null data
    // is undefined even for no bytes.
    void put(std::span<const std::byte> field) {
        if (field.empty()) return;
        std::memcpy(image.data() + offset, field.data(), field.size());
    }
};

// The adapter's id over the field's bytes: its low byte first, its high
// byte in every further byte.
void put_id(std::span<std::uint8_t> bytes, std::uint16_t id) {
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i == 0 ? id & 0xFFu : id >> 8);
}

std::uint32_t id_line(Build& b, bool vendor, std::span<std::uint8_t> value, std::span<std::uint8_t> written) {
    const std::uint16_t own = vendor ? b.facts.sub_vendor : b.facts.sub_device;
    const std::uint16_t id = mt::le16_of(value.data(), static_cast<std::uint32_t>(value.size()));
    const char* which = vendor ? "vendor" : "device";
    TUVOLogMessage(kDebug, "%s: line %u subsystem %s id 0x%04X, adapter's 0x%04X", b.row.name, b.line, which, id, own);
    const bool zero_taken = id == 0 && among(b.row.zero_id_chips, b.facts.chip);
    if (b.row.ids == Ids::at_once) {
        if (id != own && !zero_taken)
            return b.refuse(kIdsDiffer, vendor ? "subsystem vendor id differs from the adapter's"
                                               : "subsystem device id differs from the adapter's");
        return 0;
    }
    // The feature area's vendor id is only remembered; a device id of 0
    // becomes the adapter's own.
    if (vendor) {
        if (id != own && !b.vendor_differs) b.vendor_differs = b.line;
        return 0;
    }
    if (id != own) {
        if (!zero_taken) return b.refuse(kIdsDiffer, "subsystem device id differs from the adapter's");
        put_id(written, own);
    }
    if (b.vendor_differs) return b.refuse(kIdsDiffer, "subsystem vendor id differs from the adapter's");
    return 0;
}

std::uint32_t signature_line(Build& b, int width, std::span<const std::uint8_t> value) {
    if (b.row.signature == nullptr) return 0;
    if (width < kSignatureWidth) return b.refuse(kInvalidData, "signature field narrower than 32 bits");
    b.last_signature = mt::le32_of(value.data(), static_cast<std::uint32_t>(value.size()));
    if (!b.signature_ok && among(b.row.inline_chips, b.facts.chip) && b.row.signature(b.last_signature) != 0) {
        b.signature_ok = true;
        TUVOLogMessage(kDebug, "%s: *** File signature OK", b.row.name);
    }
    return 0;
}

// What a numeric field's keyword does before the field is written.
std::uint32_t keyword_action(Build& b, std::uint32_t keyword, int width, std::span<std::uint8_t> value,
                             std::span<std::uint8_t> written) {
    switch (keyword) {
    case kChecksumBit:
        if (b.row.checksum == Checksum::word32_at_field) b.checksum_at = b.offset;
        return 0;
    case kSignatureBit: return signature_line(b, width, value);
    case kVendorBit:
    case kDeviceBit:
        if (b.row.ids != Ids::unchecked) return id_line(b, keyword == kVendorBit, value, written);
        break;
    default: break;
    }
    if (keyword != 0)
        TUVOLogMessage(kDebug, "%s: line %u field 0x%X value 0x%X", b.row.name, b.line, keyword,
                       mt::le32_of(value.data(), static_cast<std::uint32_t>(value.size())));
    return 0;
}

std::uint32_t char_field(Build& b, const mt::TypedLine& at) {
    int size = getFeatureCfgDataCharSize(at.line.data(), at.index);
    if (size < 0 || size == 0x7FFFFFFF) size = 0;
    if (static_cast<std::size_t>(size) > mt::kMaxCharField)
        return b.refuse(kInvalidData, "character field over 512 bytes");
    if (!b.fits(static_cast<std::uint32_t>(size))) return b.refuse(kInvalidData, "field passes the end of the area");
    std::array<char, mt::kMaxCharField> text{};
    getFeatureCfgDataChar(at.line.data(), size, text.data());
    b.put(std::as_bytes(std::span(text).first(static_cast<std::size_t>(size))));
    b.offset += static_cast<std::uint32_t>(size);
    return 0;
}

std::uint32_t numeric_field(Build& b, const mt::TypedLine& at) {
    const char* line = at.line.data();
    const int width = num_width(line, at.index);
    const std::uint32_t count = decode_value(line, width, b.carry, b.carry_bits);
    if (count == mt::kConversionError) return b.refuse(kInvalidData, "numeric field without a value");
    if (count == 0) return b.refuse(kInvalidData, "numeric field of no bytes");
    // At most 32 bits of width and 7 carried ones: five bytes.
    std::array<std::uint8_t, 8> value{};
    const mt::SlotState& slot = mt::state_of(mt::Slot::feature_cfg);
    if (count > value.size()) return b.refuse(kInvalidData, "numeric field wider than its value");
    std::memcpy(value.data(), slot.value, count);
    const std::uint32_t used = slot.bits_used;
    // A partly filled last byte waits for the next numeric field's bits.
    const std::uint32_t whole = used > 0 ? count - 1 : count;
    const std::span<std::uint8_t> field(value.data(), count);
    if (const std::uint32_t status = keyword_action(b, at.type & ~kKindBits, width, field, field.first(whole));
        status != 0)
        return status;
    if (!b.fits(whole)) return b.refuse(kInvalidData, "field passes the end of the area");
    b.put(std::as_bytes(std::span(value).first(whole)));
    for (std::uint32_t i = 0; i < whole && b.offset + i < b.first_bytes.size(); ++i)
        b.first_bytes[b.offset + i] = value[i];
    b.offset += whole;
    b.carry = used > 0 ? value[count - 1] : 0;
    b.carry_bits = used;
    return 0;
}

// The 16-bit rows' checksum field ends where the field does, whatever its
// kind; it must leave room for the two bytes before that end.
std::uint32_t after_field(Build& b, std::uint32_t type) {
    if (b.row.checksum != Checksum::word16_to_field_end || (type & kChecksumBit) == 0) return 0;
    if (b.offset < kChecksum16Bytes) return b.refuse(kInvalidData, "checksum field ends before offset 2");
    b.checksum_at = b.offset;
    return 0;
}

std::uint32_t store_checksum(Build& b) {
    const std::span<std::uint8_t> image = b.image;
    const auto size = static_cast<std::uint32_t>(image.size());
    if (b.row.checksum == Checksum::word16_to_field_end) {
        if (!b.checksum_at) {
            TUVOLogMessage(kDebug, "%s: no checksum field, none stored", b.row.name);
            return 0;
        }
        // The field keeps the file's value while the words are added.
        const std::uint32_t end = *b.checksum_at;
        const auto sum = static_cast<std::uint16_t>(mt::word_sum_complement(image.data(), size, 0, end, 2));
        brenik::le::store16(image.data() + end - kChecksum16Bytes, sum);
        b.done = {b.offset, end - kChecksum16Bytes, kChecksum16Bytes, end};
        TUVOLogMessage(kDebug, "%s: checksum 0x%04X ending at %u", b.row.name, sum, end);
        return 0;
    }
    const std::optional<std::uint32_t> at = b.checksum_at ? b.checksum_at : b.row.checksum_default;
    // The feature area's default place would be its signature's.
    if (!at) return b.refuse(kInvalidData, "no checksum field");
    if (static_cast<std::uint64_t>(*at) + kChecksum32Bytes > size)
        return b.refuse(kInvalidData, "checksum field passes the end of the area");
    std::memset(image.data() + *at, 0, kChecksum32Bytes);
    const std::uint32_t end = b.offset > b.row.left_out ? b.offset - b.row.left_out : 0;
    const std::uint32_t sum = mt::word_sum_complement(image.data(), size, 0, end, 4);
    brenik::le::store32(image.data() + *at, sum);
    b.done = {b.offset, *at, kChecksum32Bytes, end};
    TUVOLogMessage(kDebug, "%s: checksum 0x%08X at %u over the words below %u", b.row.name, sum, *at, end);
    return 0;
}

std::uint32_t check_signature(const Build& b) {
    if (b.row.signature == nullptr || b.signature_ok) return 0;
    const std::uint32_t value =
        b.row.fallback == Fallback::first_bytes ? brenik::le::load32(b.first_bytes.data()) : b.last_signature;
    if (among(b.row.fallback_chips, b.facts.chip) && b.row.signature(value) != 0) {
        TUVOLogMessage(kDebug, "%s: Alternate file signature OK", b.row.name);
        return 0;
    }
    TUVOLogMessage(kDebug, "%s: Incorrect file signature!", b.row.name);
    return b.refuse(kWrongSignature, "incorrect file signature");
}

// After the last line: a remembered id difference, the checksum, the
// signature.
std::uint32_t finish(Build& b) {
    if (b.vendor_differs) {
        b.line = *b.vendor_differs;
        return b.refuse(kIdsDiffer, "subsystem vendor id differs from the adapter's (no device id line after it)");
    }
    // What is refused now is the whole file, no line of it.
    b.line = 0;
    b.done.fields_end = b.offset;
    if (const std::uint32_t status = store_checksum(b); status != 0) return status;
    return check_signature(b);
}

}  // namespace

const char* builder_name(Area area) { return row_of(area).name; }

std::uint32_t walk_template(Area area, std::FILE* file, std::span<std::uint8_t> image, const AdapterFacts& facts,
                            const char* path, WalkReport* report) {
    const Row& row = row_of(area);
    if (const std::uint32_t status = mt::check_not_empty(file); status != 0) {
        if (status == kEmptyFile) TUVOLogMessage(kDebug, "%s: dat file %s is corrupted!", row.name, path);
        return mt::refuse(status, row.name, path, 0, status == kReadError ? "read error" : "file is empty");
    }
    Build b{row, facts, image, path};
    const auto untyped = [&row](unsigned number) {
        TUVOLogMessage(kDebug, "%s: line %u UNKNOWN, no field type", row.name, number);
    };
    for (mt::TypedLine at;;) {
        const mt::LineRead read = mt::next_typed_line(file, row.dialect(), at, untyped);
        b.line = at.number;
        if (read == mt::LineRead::end) break;
        if (read != mt::LineRead::line) return mt::refuse_unread_line(read, row.name, path, at.number);
        std::uint32_t status = 0;
        if ((at.type & mt::kTypeChar) != 0) {
            if (!row.char_fields) continue;
            status = char_field(b, at);
        } else {
            status = numeric_field(b, at);
        }
        if (status == 0) status = after_field(b, at.type);
        if (status != 0) return status;
    }
    const std::uint32_t status = finish(b);
    if (status == 0 && report != nullptr) *report = b.done;
    return status;
}

std::uint32_t walk_template(Area area, std::span<const std::uint8_t> file, std::span<std::uint8_t> image,
                            const AdapterFacts& facts, const char* path, WalkReport* report) {
    if (file.empty()) return mt::refuse(kEmptyFile, builder_name(area), path, 0, "file is empty");
    // Read mode leaves the bytes as they are.
    mt::File stream(fmemopen(const_cast<std::uint8_t*>(file.data()), file.size(), "r"));
    if (!stream) return MORIX_TOOL_OUT_OF_MEMORY;
    return walk_template(area, stream.get(), image, facts, path, report);
}

}  // namespace morix::featurecfg

namespace {

namespace fcfg = morix::featurecfg;

constexpr int kDebug = MESSAGE_TYPE_DEBUG;

// The adapter's chip type and the subsystem ids of its current NVRAM.
fcfg::AdapterFacts facts_of(const SDMDevice& device) {
    const morix::tables::SubsystemIds ids = morix::tables::nvram_ids(device);
    return {CoreGetYDQType(&device), ids.vendor, ids.device};
}

std::uint32_t build(fcfg::Area area, SDMDevice* device, const char* path, std::uint8_t* bytes, std::uint32_t size,
                    std::uint32_t region) {
    if (device == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
    const char* fn = fcfg::builder_name(area);
    const fcfg::AdapterFacts facts = facts_of(*device);
    TUVOLogMessage(kDebug, "%s: HBA %u chip type %u ids 0x%04X/0x%04X region 0x%X", fn, device->DeviceNumber,
                   static_cast<unsigned>(facts.chip), facts.sub_vendor, facts.sub_device, region);
    morix::tables::File file(path == nullptr ? nullptr : std::fopen(path, "rb"));
    if (!file) {
        TUVOLogMessage(kDebug, "%s: Template file not found!", fn);
        return morix::tables::refuse(fcfg::kFileNotOpened, fn, path, 0, "cannot be opened");
    }
    if (bytes == nullptr && size > 0) return morix::tables::refuse(fcfg::kInvalidData, fn, path, 0, "no area");
    return fcfg::walk_template(area, file.get(), std::span<std::uint8_t>(bytes, size), facts, path);
}

}  // namespace

extern "C" {

uint32_t updateFeatureCfgBuffer(SDMDevice* device, const char* file, uint8_t* area, uint32_t size, uint32_t region) {
    return morix::at_c_boundary<morix::ToolOutcomes>(
        [&]() -> uint32_t { return build(fcfg::Area::feature, device, file, area, size, region); });
}

uint32_t updateUserInfoBuffer(SDMDevice* device, const char* file, uint8_t* area, uint32_t size, uint32_t region) {
    return morix::at_c_boundary<morix::ToolOutcomes>(
        [&]() -> uint32_t { return build(fcfg::Area::user_info, device, file, area, size, region); });
}

uint32_t updateUserInfoBufferForK4X(SDMDevice* device, const char* file, uint8_t* area, uint32_t size,
                                    uint32_t region) {
    return morix::at_c_boundary<morix::ToolOutcomes>(
        [&]() -> uint32_t { return build(fcfg::Area::user_info_k4x, device, file, area, size, region); });
}

int updateActiveCfgBuffer(SDMDevice* device, const char* file, uint8_t* area, uint32_t size) {
    return morix::at_c_boundary<morix::ToolIntOutcomes>(
        [&]() -> int { return static_cast<int>(build(fcfg::Area::active, device, file, area, size, 0)); });
}

int updateActiveCfgBufferForK4X(SDMDevice* device, const char* file, uint8_t* area, uint32_t size) {
    return morix::at_c_boundary<morix::ToolIntOutcomes>(
        [&]() -> int { return static_cast<int>(build(fcfg::Area::active_k4x, device, file, area, size, 0)); });
}

}  // extern "C"
