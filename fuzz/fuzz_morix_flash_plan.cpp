// Fuzzes the flash updates' builds, the part of each update that runs
// before anything touches the flash: an image for an adapter identity and a
// flash layout taken from the input goes through validation, combining and
// every region buffer of the Pelko offline or online update, of the Vint
// online update, or of one of the single-copy families' updates (first
// converged, K4X, Wenna, Drusa); the two image-status records taken from
// the input go through the judging, both Pelko updates' record rules, the
// stamping and the write buffer. The factory region update's build takes
// the same input as a region, a file and the region's contents. No flash
// I/O: the only device is a local port record for the boot code's defaults.
//
// What must hold: a refused plan carries a validation status, or after a
// passed validation one of the build's own refusals, and no write; status 0
// comes only with a passed validation; a request for one region writes
// nothing; every write buffer is exactly as long as the layout's region of
// its code; writes follow the update sequence, name the region of the set
// written and only the codes the update writes; a single-copy family's
// write is one of the adapter's components at the start of 0xFF, with the
// image's layout table (its time stamp and checksum aside) right behind
// boot code that takes no BIOS defaults, and the FC and FCoE boot code of
// Wenna within its 256 KiB buffer; a K4X plan writes each of its seven regions once, the firmware
// region of the chip revision among them; a record the judging accepted (or
// rebuilt) and the rules then stamped is judged again as the mask and
// generation the rules chose; no read or write leaves a buffer (every
// buffer is exactly as long as its bytes, so ASan sees a step past one).
//
// Input: [SSVID, LE16][SSDID, LE16][chip revision, LE16][request region]
// [flags: bit 0 online, bit 1 image set 2, bit 2 device 0x2071 (else
// 0x2261), bit 3 primary record read, bit 4 secondary record read, bit 5
// the Vint build instead (set 2 running with bit 1, board config copy 1
// running with bit 3, the secondary record bytes as the running board
// config), bit 6 the factory region build instead (the request region as
// the region, the chip revision's low byte as the chip type, the saved
// boot code as the region's contents), bit 7 a single-copy family's build
// instead (bits 0-1 the family: 0 first converged 0x8001, 1 K4X 0x8021, 2
// Wenna, 3 Drusa 0x8044; bit 2 the first converged family's EDC board, or
// Wenna's FC function 0x2031 (else 0x8031); the saved boot code is the
// running 0x07, Drusa's running 0xA2; for Wenna bit 3 gives it to the
// running 0x07, bit 4 to the running 0xA2, both: its first half and the
// rest)]
// [primary record length][secondary record length][layout pair count, mod 32]
// [saved boot code length, LE24, below 1 MiB][primary record bytes]
// [secondary record bytes][pairs: code, size LE24 below 2 MiB][saved boot
// code bytes][image bytes]. Lengths past the input take what is left.
#include "../morix/flash/update/src/cnaplan.h"
#include "../morix/flash/update/src/drusaplan.h"
#include "../morix/flash/update/src/factoryregion_build.h"
#include "../morix/flash/update/src/k4xplan.h"
#include "../morix/flash/update/src/pelkoplan.h"
#include "../morix/flash/update/src/vintplan.h"
#include "../morix/flash/update/src/wennaplan.h"

#include "biosutils_internal.h"
#include "familyvalidation_internal.h"
#include "morix/imagestatus.h"
#include "morix/iltchecks.h"
#include "iltentry_internal.h"
#include "k4xoptionrom_internal.h"
#include "ossimpl_internal.h"
#include "morix/sdmdevice.h"

#include "fuzz_input.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace {

namespace pelko = morix::flash::pelko;

constexpr std::size_t kHeader = 14;
constexpr std::size_t kPairBytes = 4;
constexpr std::size_t kMaxPairs = 32;
constexpr std::uint32_t kMaxRegionSize = 0x1FFFFF;
constexpr std::uint32_t kMaxSavedBootCode = 0xFFFFF;
constexpr std::uint16_t kDevice = 0x2261;
constexpr std::uint16_t kPelkoDevice = 0x2071;
constexpr std::uint16_t kVintDevice = 0x2281;
constexpr char kModel[] = "BRENIK FUZZ";

using fuzz_input::le16;
using fuzz_input::le24;
using fuzz_input::one_of;
using fuzz_input::Reader;
using fuzz_input::require;

enum class SingleFamily : std::uint8_t { cna, k4x, wenna, drusa };

SingleFamily single_family(std::uint8_t flags) { return static_cast<SingleFamily>(flags & 0x03); }

// The single-copy adapter's PCI device: each family's own, Wenna's FC function on bit 2.
std::uint16_t single_device(std::uint8_t flags) {
    switch (single_family(flags)) {
    case SingleFamily::cna: return 0x8001;
    case SingleFamily::k4x: return 0x8021;
    case SingleFamily::wenna: return (flags & 0x04) != 0 ? 0x2031 : 0x8031;
    case SingleFamily::drusa: return 0x8044;
    }
    return 0;
}

struct Input {
    SAdapterImageInfo info{};
    bool online = false;
    bool vint = false;
    bool factory = false;
    bool single = false;
    std::uint8_t set = 1;
    std::uint8_t flags = 0;
    std::uint16_t device_id = kDevice;
    pelko::StatusCopy primary;
    pelko::StatusCopy secondary;
    std::vector<SDM_OPT_ROM_REGION> layout;
    std::vector<std::uint8_t> saved_boot_code;
    std::vector<std::uint8_t> image;
};

std::optional<Input> parse(const std::uint8_t* data, std::size_t size) {
    if (size < kHeader) return std::nullopt;
    Input in;
    in.info.SSVID = le16(data);
    in.info.SSDID = le16(data + 2);
    in.info.ChipRevision = le16(data + 4);
    in.info.RequestRegion = data[6];
    const std::uint8_t flags = data[7];
    in.flags = flags;
    in.online = (flags & 0x01) != 0;
    in.vint = (flags & 0x20) != 0;
    in.factory = (flags & 0x40) != 0;
    in.single = (flags & 0x80) != 0;
    in.set = (flags & 0x02) != 0 ? 2 : 1;
    in.device_id = (flags & 0x04) != 0 ? kPelkoDevice : kDevice;
    in.info.PciDeviceId = in.single ? single_device(flags) : in.device_id;
    std::strncpy(in.info.Model, kModel, sizeof in.info.Model - 1);
    in.primary.read = (flags & 0x08) != 0;
    in.secondary.read = (flags & 0x10) != 0;
    const std::size_t pairs = data[10] % kMaxPairs;
    const std::uint32_t saved = le24(data + 11) & kMaxSavedBootCode;

    Reader r(data + kHeader, size - kHeader);
    in.primary.region = r.take(data[8]);
    in.secondary.region = r.take(data[9]);
    for (std::size_t i = 0; i < pairs && r.left() >= kPairBytes; ++i) {
        const std::uint8_t* pair = r.here();
        in.layout.push_back({pair[0], le24(pair + 1) & kMaxRegionSize});
        r.skip(kPairBytes);
    }
    in.saved_boot_code = r.take(saved);
    in.image = r.take(r.left());
    return in;
}

std::optional<std::uint32_t> first_size(const std::vector<SDM_OPT_ROM_REGION>& layout, std::uint32_t code) {
    for (const SDM_OPT_ROM_REGION& r : layout)
        if (r.Region == code) return r.Size;
    return std::nullopt;
}

// The codes each update writes: the offline one passes over the Duv
// SoftROM; neither writes the second trunking Duv copy nor the VPD here.
bool written_code(std::uint32_t code, bool online) {
    switch (code) {
    case 0x9E:
    case 0x07:
    case 0xE1:
    case 0xD3:
    case 0xD1:
    case 0x01: return true;
    case 0xD2: return online;
    default: return false;
    }
}

void check_plan(const Input& in, const SDMDevice& device) {
    pelko::PlanInput plan_in;
    plan_in.image = in.image;
    plan_in.layout = in.layout;
    plan_in.saved_boot_code = in.saved_boot_code;
    plan_in.info = in.info;
    plan_in.set = in.set;
    plan_in.online = in.online;
    plan_in.device = &device;
    const pelko::Plan plan = pelko::build_plan(plan_in);

    // A validation status, or after a passed validation the build's own
    // refusal; 0 only with the validation passed.
    if (plan.validated)
        require(
            one_of(plan.status, {0, pelko::kRegionTooLarge, 507, MORIX_TOOL_OUT_OF_MEMORY, pelko::kBuildDefaultsLost}));
    else
        require(one_of(plan.status, {450, 451, 505, 506, 507, 520, 521, 522, pelko::kRegionTooLarge}));
    if (plan.status != 0 || in.info.RequestRegion != pelko::kAllRegions) require(plan.writes.empty());

    const auto sequence = pelko::flash_update_sequence();
    std::size_t position = 0;
    for (const pelko::RegionWrite& w : plan.writes) {
        require(written_code(w.code, in.online));
        const std::optional<std::uint32_t> size = first_size(in.layout, w.code);
        require(size.has_value() && w.buffer.size() == *size);
        const auto at =
            static_cast<std::size_t>(std::find(sequence.begin(), sequence.end(), w.code) - sequence.begin());
        require(at < sequence.size() && at >= position);
        position = at;
        const std::uint32_t region = in.online ? GetActualRegionToUpdate(w.code, nullptr, in.set) : w.code;
        require(w.region == region);
        if (!in.online || w.code != pelko::kRiscFirmware) require(w.attributes == 0);
    }
}

// The Vint build: the same refusals (and the board config's 531, the
// firmware's chip revision 505), every write of a step code into the copy
// that is not running, exactly its region's size.
void check_vint_plan(const Input& in, const SDMDevice& device) {
    namespace vint = morix::flash::vint;
    vint::PlanInput plan_in;
    plan_in.image = in.image;
    plan_in.layout = in.layout;
    plan_in.bios_backup = in.saved_boot_code;
    plan_in.board_config_backup = in.secondary.region;
    plan_in.info = in.info;
    plan_in.active.ActiveGlobalRegions = (in.flags & 0x02) != 0 ? 2 : 1;
    plan_in.active.ActiveBoardConfig = (in.flags & 0x08) != 0 ? 1 : 2;
    plan_in.device = &device;
    const vint::Plan plan = vint::build_plan(plan_in);
    if (plan.validated)
        require(
            one_of(plan.status, {0, pelko::kRegionTooLarge, 507, MORIX_TOOL_OUT_OF_MEMORY, pelko::kBuildDefaultsLost,
                                 vint::kBoardConfigNotKept, vint::kChipRevisionMismatch}));
    else
        require(one_of(plan.status, {450, 451, 505, 506, 507, 520, 521, 522, pelko::kRegionTooLarge}));
    if (plan.status != 0 || in.info.RequestRegion != pelko::kAllRegions) require(plan.writes.empty());
    bool board_config = false;
    for (const pelko::RegionWrite& w : plan.writes) {
        const std::optional<std::uint32_t> size = first_size(in.layout, w.code);
        require(size.has_value() && w.buffer.size() == *size);
        require(w.region == CoreGetAlternateRegion(w.code, &plan_in.active));
        board_config = board_config || w.code == vint::kBoardConfig;
        if (w.code != vint::kRiscFirmware) require(w.attributes == 0);
    }
    require(plan.board_config == board_config);
}

// ---- the single-copy families -----------------------------------------------

constexpr std::size_t kWennaBootCodeBuffer = 0x40000;
constexpr std::size_t kTableChecksumAt = offsetof(ILT_Header_t, tableChecksum);

bool all_ff(std::span<const std::uint8_t> bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0xFF; });
}

// The image's layout table as the combining copies it: the same bytes but
// for its checksum and the time-stamp entry behind the region entries.
struct ImageTable {
    std::span<const std::uint8_t> bytes;
    std::size_t stamp_at = 0;

    explicit ImageTable(std::span<const std::uint8_t> image) {
        const auto size = static_cast<std::uint32_t>(image.size());
        const std::size_t length = ILT_Header_GetTableLength(image.data(), size);
        bytes = image.first(std::min(length, image.size()));
        stamp_at = std::size_t{ILT_Header_GetNumOfRegionEntries(image.data(), size)} * ILT_RECORD_SIZE;
    }

    // Whether `copy` holds the table, the bytes the stamping rewrites aside.
    bool copied_in(std::span<const std::uint8_t> copy) const {
        if (copy.size() < bytes.size()) return false;
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            const bool stamped = (i >= kTableChecksumAt && i < kTableChecksumAt + 2) ||
                                 (i >= stamp_at && i < stamp_at + sizeof(ILT_Timestamp_t));
            if (!stamped && copy[i] != bytes[i]) return false;
        }
        return true;
    }
};

std::size_t component_length(const ILT_Region_t& entry) {
    return HLPR_GetDoubleWord(entry.lengthLow, entry.lengthHigh);
}

// How a family builds one region's buffer.
struct WriteShape {
    bool table = false;           // the layout table behind the component
    bool defaults = false;        // the adapter's BIOS defaults carried in after the table
    bool chip_test = false;       // only an entry for the adapter's chip revision
    std::size_t room = SIZE_MAX;  // component and table lie within this many bytes
};

// Whether some applying entry explains the write: its component at the
// start (within the room), the layout table right behind boot code, and
// 0xFF up to the end of the region. The defaults are carried in after the
// table over the whole buffer: a "MEYDQ " marker near the component's end
// puts the running block over the table or the 0xFF behind it, so a write
// with defaults is held to its lengths only.
bool explained(const pelko::RegionWrite& w, const std::vector<const ILT_Region_t*>& entries, const ImageTable& table,
               const WriteShape& shape, std::uint16_t chip_revision) {
    for (const ILT_Region_t* entry : entries) {
        if (shape.chip_test && ValidateImageChipRevision(entry, chip_revision) != 0) continue;
        const std::size_t length = component_length(*entry);
        const std::size_t end = length + (shape.table ? table.bytes.size() : 0);
        if (end > w.buffer.size() || end > shape.room) continue;
        const std::span<const std::uint8_t> buffer(w.buffer);
        if (shape.defaults) return true;
        if (shape.table && !table.copied_in(buffer.subspan(length))) continue;
        if (!all_ff(buffer.subspan(end))) continue;
        return true;
    }
    return false;
}

// What each single-copy build guarantees of its status and writes.
template <class Plan>
void check_single_status(const Plan& plan, const Input& in, std::initializer_list<std::uint32_t> refusals,
                         std::initializer_list<std::uint32_t> own_refusals) {
    if (plan.validated)
        require(plan.status == 0 || one_of(plan.status, own_refusals));
    else
        require(plan.status != 0 && one_of(plan.status, refusals));
    if (plan.status != 0 || in.info.RequestRegion != pelko::kAllRegions) require(plan.writes.empty());
    for (const pelko::RegionWrite& w : plan.writes) {
        require(w.region == w.code);
        require(w.attributes == 0);
        const std::optional<std::uint32_t> size = first_size(in.layout, w.code);
        require(size.has_value() && w.buffer.size() == *size);
    }
}

// The writes' codes in the order of `sequence`, only codes of `written`.
void check_order(const std::vector<pelko::RegionWrite>& writes, std::span<const std::uint32_t> sequence,
                 std::initializer_list<std::uint32_t> written) {
    std::size_t position = 0;
    for (const pelko::RegionWrite& w : writes) {
        require(one_of(w.code, written));
        const auto at = static_cast<std::size_t>(std::ranges::find(sequence, w.code) - sequence.begin());
        require(at < sequence.size() && at >= position);
        position = at;
    }
}

// The first converged family: the combined buffer is in the plan, so each
// write is matched to its entry exactly: the combined component, the
// combined layout table behind the NIC boot code, 0xFF after (the FCoE
// boot code, which always takes the adapter's defaults, to its lengths
// only); the EDC PHY firmware only for an adapter that takes it.
void check_cna_plan(const Input& in, const SDMDevice& device) {
    namespace cna = morix::flash::cna;
    cna::PlanInput plan_in;
    plan_in.image = in.image;
    plan_in.layout = in.layout;
    plan_in.saved_boot_code = in.saved_boot_code;
    plan_in.info = in.info;
    plan_in.edc_update = (in.flags & 0x04) != 0;
    plan_in.device = &device;
    const cna::Plan plan = cna::build_plan(plan_in);
    check_single_status(plan, in, {450, 451, 452, 453, 507},
                        {pelko::kRegionTooLarge, 507, MORIX_TOOL_OUT_OF_MEMORY, pelko::kBuildDefaultsLost});
    const auto sequence = cna::flash_update_sequence();
    check_order(plan.writes, sequence, {0x2E, 0x41, 0x45, 0x40, 0x07, 0x01});
    if (plan.status != 0) require(plan.combined.empty());
    if (plan.status != 0 || in.info.RequestRegion != pelko::kAllRegions) return;
    require(!plan.combined.empty());

    const std::span<const std::uint8_t> combined(plan.combined);
    const std::size_t table = ILT_Header_GetTableLength(combined.data(), static_cast<std::uint32_t>(combined.size()));
    require(table <= combined.size());
    auto w = plan.writes.begin();
    for (const std::uint32_t code : sequence) {
        const bool goes = first_size(in.layout, code).has_value() && (code != cna::kEdcFirmware || plan_in.edc_update);
        if (!goes) continue;
        const bool boot_code = code == cna::kNicBootCode || code == cna::kFcoeBootCode;
        for (const ILT_Region_t* entry : pelko::applying_entries(combined, code, plan.card_type, std::nullopt)) {
            require(w != plan.writes.end() && w->code == code);
            const std::span<const std::uint8_t> buffer(w->buffer);
            const std::size_t offset = HLPR_GetDoubleWord(entry->offsetLow, entry->offsetHigh);
            const std::size_t length = component_length(*entry);
            const std::size_t end = length + (boot_code ? table : 0);
            require(offset <= combined.size() && length <= combined.size() - offset && end <= buffer.size());
            if (code != cna::kFcoeBootCode) {
                require(std::equal(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(length),
                                   combined.begin() + static_cast<std::ptrdiff_t>(offset)));
                if (boot_code)
                    require(std::equal(combined.begin(), combined.begin() + static_cast<std::ptrdiff_t>(table),
                                       buffer.begin() + static_cast<std::ptrdiff_t>(length)));
                require(all_ff(buffer.subspan(end)));
            }
            ++w;
        }
    }
    require(w == plan.writes.end());
}

// K4X: the seven regions before the VPD, each written once in sequence
// order, the firmware region the chip revision picks; or no write at all.
void check_k4x_plan(const Input& in, const SDMDevice& device) {
    namespace k4x = morix::flash::k4x;
    k4x::PlanInput plan_in;
    plan_in.image = in.image;
    plan_in.layout = in.layout;
    plan_in.saved_boot_code = in.saved_boot_code;
    plan_in.info = in.info;
    plan_in.device = &device;
    const k4x::Plan plan = k4x::build_plan(plan_in);
    check_single_status(
        plan, in, {450, 451, 452, 453, 505, 506, 507},
        {pelko::kRegionTooLarge, 507, MORIX_TOOL_OUT_OF_MEMORY, pelko::kBuildDefaultsLost, k4x::kNotSevenRegions});
    if (plan.status != 0 || in.info.RequestRegion != pelko::kAllRegions) return;
    const std::uint32_t firmware = in.info.ChipRevision == k4x::kFirstRevision ? 0x74 : 0x97;
    const std::array<std::uint32_t, k4x::kRequiredRegions> seven{0x07, 0x4F, 0x2E, 0x70, 0x72, 0x73, firmware};
    require(plan.writes.size() == seven.size());
    const ImageTable table(in.image);
    for (std::size_t i = 0; i < seven.size(); ++i) {
        const pelko::RegionWrite& w = plan.writes[i];
        require(w.code == seven[i]);
        WriteShape shape;
        shape.table = w.code == 0x07 || w.code == 0x4F || w.code == 0x2E;
        shape.defaults = w.code == 0x07 && !in.saved_boot_code.empty();
        require(explained(w, pelko::applying_entries(in.image, w.code, plan.card_type, std::nullopt), table, shape,
                          in.info.ChipRevision));
    }
}

// Wenna: its ten write steps in sequence order, never a VPD region; the FC
// and FCoE boot code with the table behind it inside the 256 KiB buffer,
// the region past it 0xFF; chip-tested regions only of the chip revision.
void check_wenna_plan(const Input& in, const SDMDevice& device) {
    namespace wenna = morix::flash::wenna;
    wenna::PlanInput plan_in;
    plan_in.image = in.image;
    plan_in.layout = in.layout;
    const bool fc = (in.flags & 0x08) != 0;
    const bool fcoe = (in.flags & 0x10) != 0;
    const std::span<const std::uint8_t> saved(in.saved_boot_code);
    const std::size_t half = fc && fcoe ? saved.size() / 2 : saved.size();
    if (fc) plan_in.saved_fc_boot_code = saved.first(half);
    if (fcoe) plan_in.saved_fcoe_boot_code = fc ? saved.subspan(half) : saved;
    plan_in.info = in.info;
    plan_in.device = &device;
    const wenna::Plan plan = wenna::build_plan(plan_in);
    check_single_status(plan, in, {450, 451, 452, 453, 505, 506, 507},
                        {pelko::kRegionTooLarge, 507, MORIX_TOOL_OUT_OF_MEMORY, pelko::kBuildDefaultsLost});
    check_order(plan.writes, wenna::flash_update_sequence(),
                {0x07, 0x2E, 0xA2, 0x4F, 0x70, 0x72, 0x73, 0xA4, 0x01, 0x97});
    const ImageTable table(in.image);
    for (const pelko::RegionWrite& w : plan.writes) {
        const bool boot_code = w.code == 0x07 || w.code == 0xA2;
        WriteShape shape;
        shape.table = boot_code || w.code == 0x2E || w.code == 0x4F;
        const std::span<const std::uint8_t> running =
            w.code == 0x07 ? plan_in.saved_fc_boot_code : plan_in.saved_fcoe_boot_code;
        shape.defaults = boot_code && !running.empty();
        shape.chip_test = one_of(w.code, {0x70, 0xA4, 0x01, 0x97});
        if (boot_code) {
            shape.room = kWennaBootCodeBuffer;
            if (w.buffer.size() > kWennaBootCodeBuffer)
                require(all_ff(std::span<const std::uint8_t>(w.buffer).subspan(kWennaBootCodeBuffer)));
        }
        require(explained(w, pelko::applying_entries(in.image, w.code, plan.card_type, in.info.ChipRevision), table,
                          shape, in.info.ChipRevision));
    }
}

// Drusa: its nine write steps in sequence order, never the FCoE firmware
// it combines (0xA4) nor the VPD; chip-tested regions only of the chip
// revision.
void check_drusa_plan(const Input& in, const SDMDevice& device) {
    namespace drusa = morix::flash::drusa;
    drusa::PlanInput plan_in;
    plan_in.image = in.image;
    plan_in.layout = in.layout;
    plan_in.saved_boot_code = in.saved_boot_code;
    plan_in.info = in.info;
    plan_in.device = &device;
    const drusa::Plan plan = drusa::build_plan(plan_in);
    // The length check of every listed region is part of the validation.
    check_single_status(plan, in, {450, 451, 452, 453, 505, 506, 507, pelko::kRegionTooLarge},
                        {pelko::kRegionTooLarge, 507, MORIX_TOOL_OUT_OF_MEMORY, pelko::kBuildDefaultsLost});
    check_order(plan.writes, drusa::flash_update_sequence(), {0x2E, 0xA2, 0x4F, 0x70, 0x72, 0x73, 0xB1, 0xA3, 0x97});
    const ImageTable table(in.image);
    for (const pelko::RegionWrite& w : plan.writes) {
        WriteShape shape;
        shape.table = w.code == 0x2E || w.code == 0xA2 || w.code == 0x4F;
        shape.defaults = w.code == 0xA2 && !in.saved_boot_code.empty();
        shape.chip_test = one_of(w.code, {0x70, 0xB1, 0xA3, 0x97});
        require(explained(w, pelko::applying_entries(in.image, w.code, plan.card_type, in.info.ChipRevision), table,
                          shape, in.info.ChipRevision));
    }
}

void check_single_plan(const Input& in, const SDMDevice& device) {
    switch (single_family(in.flags)) {
    case SingleFamily::cna: check_cna_plan(in, device); break;
    case SingleFamily::k4x: check_k4x_plan(in, device); break;
    case SingleFamily::wenna: check_wenna_plan(in, device); break;
    case SingleFamily::drusa: check_drusa_plan(in, device); break;
    }
}

// The factory build: a write only when it may go, always the region's
// whole contents' size.
void check_factory_plan(const Input& in) {
    namespace factory = morix::flash::factory;
    factory::BuildInput build;
    build.region = in.info.RequestRegion;
    build.adapter.chip_type = static_cast<std::uint8_t>(in.info.ChipRevision & 0xFF);
    build.adapter.device_id = in.device_id;
    build.adapter.ssvid = static_cast<std::uint16_t>(in.info.SSVID);
    build.adapter.ssdid = static_cast<std::uint16_t>(in.info.SSDID);
    build.adapter.pelko = in.device_id == kPelkoDevice;
    build.adapter.model = kModel;
    build.file = in.image;
    build.current = in.saved_boot_code;
    const std::size_t region_size = build.current.size();
    const factory::Plan plan = factory::build_factory_region(build);
    if (plan.status == 0 && !plan.failed_check) require(plan.buffer.size() == region_size);
}

bool valid_record(const std::vector<std::uint8_t>& region) {
    if (region.size() < pelko::kStatusRecordSize) return false;
    bk_image_status record;
    std::memcpy(&record, region.data(), sizeof record);
    return CoreIsImageStatusRegionValid(&record, ILT_IMAGE_STATUS_SIGNATURE) != 0;
}

// The record as the judging found it. Only a secondary record that was
// read may change, and then only in its first 16 bytes, into a valid one.
void check_judged(const pelko::StatusCopy& before, const pelko::StatusCopy& after, bool secondary) {
    require(after.region.size() == before.region.size());
    require(after.mask <= pelko::kMaskUnknown);
    const bool readable = before.read && before.region.size() >= pelko::kStatusRecordSize;
    if (!readable) require(after.mask == pelko::kMaskUnknown && after.generation == 0 && after.region == before.region);
    if (!readable) return;
    const bool valid = valid_record(before.region);
    if (valid || !secondary) require(after.region == before.region);
    if (!valid) require(after.mask == pelko::kMaskUnknown);
    if (secondary) {
        require(valid_record(after.region));
        require(std::equal(after.region.begin() + pelko::kStatusRecordSize, after.region.end(),
                           before.region.begin() + pelko::kStatusRecordSize));
    }
}

// A stamped copy, judged again from its write buffer: when its record was
// valid before the stamp, it shows the mask and generation stamped.
void check_stamped(const pelko::StatusCopy& copy, bool was_valid, bool active, std::optional<std::uint16_t> generation,
                   bool secondary) {
    const std::vector<std::uint8_t> buffer = pelko::status_write_buffer(copy.region);
    require(buffer.size() == copy.region.size());
    const std::size_t record = std::min(buffer.size(), pelko::kStatusRecordSize);
    require(std::equal(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(record), copy.region.begin()));
    require(std::all_of(buffer.begin() + static_cast<std::ptrdiff_t>(record), buffer.end(),
                        [](std::uint8_t b) { return b == 0xFF; }));
    if (!was_valid) return;
    pelko::StatusCopy again;
    again.region = buffer;
    again.read = true;
    pelko::judge_status_copy(again, secondary);
    require(again.mask == (active ? 1 : 0));
    if (generation) require(again.generation == *generation);
}

void check_records(const Input& in) {
    pelko::StatusCopy primary = in.primary;
    pelko::StatusCopy secondary = in.secondary;
    pelko::judge_status_copy(primary, false);
    pelko::judge_status_copy(secondary, true);
    check_judged(in.primary, primary, false);
    check_judged(in.secondary, secondary, true);
    const bool primary_valid = primary.mask != pelko::kMaskUnknown;
    const bool secondary_valid = valid_record(secondary.region);

    // Offline: set 1 made active when the records say set 2 or disagree.
    const pelko::OfflineRecords offline =
        pelko::offline_records(primary.mask, secondary.mask, primary.generation, secondary.generation);
    const bool known = primary.mask <= 1 && secondary.mask <= 1;
    require(offline.rewrite == (known && !(primary.mask == 1 && secondary.mask == 0)));
    if (offline.rewrite) {
        require(offline.primary != 0xFFFF);
        // Set 1 wins the generations, but for the 16-bit wrap of a secondary
        // generation 0.
        require(offline.primary > offline.secondary || (offline.primary == 0 && offline.secondary == 0xFFFF));
        pelko::StatusCopy p = primary;
        pelko::StatusCopy s = secondary;
        pelko::stamp_record(p.region, true, offline.primary);
        pelko::stamp_record(s.region, false, offline.secondary);
        check_stamped(p, primary_valid, true, offline.primary, false);
        check_stamped(s, secondary_valid, false, offline.secondary, true);
    }

    // Online: the set that is not running, with a new generation.
    const pelko::OnlineTarget online =
        pelko::online_target(primary.mask, secondary.mask, primary.generation, secondary.generation);
    require(online.set == 1 || online.set == 2);
    require(online.generation != 0xFFFF);
    require(online.label != nullptr);
    if (primary.mask == 1 && secondary.mask == 0) require(online.set == 2);
    if (primary.mask == 0 && secondary.mask == 1) require(online.set == 1);
    if (!known) require(online.set == 1);
    pelko::StatusCopy p = primary;
    pelko::StatusCopy s = secondary;
    const bool set1 = online.set == 1;
    pelko::stamp_record(p.region, set1, set1 ? std::optional<std::uint16_t>(online.generation) : std::nullopt);
    pelko::stamp_record(s.region, !set1, set1 ? std::nullopt : std::optional<std::uint16_t>(online.generation));
    check_stamped(p, primary_valid, set1, set1 ? std::optional<std::uint16_t>(online.generation) : std::nullopt, false);
    check_stamped(s, secondary_valid, !set1, set1 ? std::nullopt : std::optional<std::uint16_t>(online.generation),
                  true);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The core log lines of thousands of runs would only slow the run down.
    g_bOperateInQuietMode = 1;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::optional<Input> in = parse(data, size);
    if (!in) return 0;
    // The port record the boot code's defaults are kept for: the chip type
    // is all the keeping asks of it.
    static const auto device = std::make_unique<SDMDevice>();
    device->DeviceChipProperty.DeviceID = in->device_id;
    device->DeviceChipProperty.SubVendorID = static_cast<std::uint16_t>(in->info.SSVID);
    device->DeviceChipProperty.SubSystemID = static_cast<std::uint16_t>(in->info.SSDID);
    if (in->single) {
        device->DeviceChipProperty.DeviceID = in->info.PciDeviceId;
        check_single_plan(*in, *device);
        return 0;
    }
    if (in->factory) {
        check_factory_plan(*in);
        return 0;
    }
    if (in->vint) {
        device->DeviceChipProperty.DeviceID = kVintDevice;
        check_vint_plan(*in, *device);
        return 0;
    }
    check_plan(*in, *device);
    check_records(*in);
    return 0;
}
