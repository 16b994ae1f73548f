// Image validation per adapter family: the region counts, the card-type
// lookup and chip-revision rule of the newer families, the component walks
// and their region dispatchers, and the family-specific region checks. The
// component checks themselves (components.h) and the version walks
// (imageversions.h) are shared with the update engine; what lives here is
// which region goes to which check for which family.
#include "familyvalidation_internal.h"

#include "biosutils_internal.h"
#include "morix/bitutils.h"
#include "components_internal.h"
#include "flashversions_internal.h"
#include "flt_internal.h"
#include "ilt_internal.h"
#include "iltcardtype_internal.h"
#include "imageversions_internal.h"
#include "morix/logmessage.h"
#include "morix_boundary.h"
#include "pciheader_internal.h"

#include "brenik/byteorder.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>

namespace {

using Bytes = std::span<const std::uint8_t>;

// ValidateK4XFLTLocator refuses a locator that carries this offset, even when the locator passes
// the general check.
constexpr std::uint32_t kK4XRefusedFltOffset = 0x3F1000;
// The three ends below are exclusive, so each is also the smallest component size that can be
// read: byte 79 exists only in a component of at least 80 bytes. component_with takes them as its
// minimum.
constexpr std::size_t kDuvVersionEnd = 80;       // bytes 76-79
constexpr std::size_t kShortVersionEnd = 8;      // bytes 4-7
constexpr std::size_t kFirmwareVersionEnd = 28;  // big-endian words at 16, 20, 24
constexpr std::size_t kFirmwareTextAt = 85;
constexpr std::string_view kFirmwareText = "Firmware";

// --- the table the walks and counts go over ---------------------------------

std::optional<std::uint16_t> walked_regions(const uint8_t* image, uint32_t size, const char* who) {
    // Keeps two outcomes apart: no value means the table was refused, while 0 means there is
    // nothing to walk. The counts treat both as 0, but the component walks answer a refusal with
    // REGION_WALK_REFUSED.
    return morix::walked_region_entries(image, size, who, morix::tool_region_walk);
}

bool card_type_applies(const ILT_Region_t& r, std::uint16_t card_type) {
    return CardTypeComapre(r.swapModeCardType, card_type) != 0;
}

// The adapter's revision goes first and the region's second, the reverse of the card-type
// comparison above. Keep the order when changing either call.
bool revision_applies(const ILT_Region_t& r, std::uint16_t chip_revision) {
    return HwRevComapre(chip_revision, r.chipRevision) != 0;
}

// Counts the regions for which `applies` is true without looking into their components. A refused
// table gives 0, the same answer as a table in which nothing applies.
template <typename Applies>
std::uint8_t count_regions(const uint8_t* image, uint32_t size, const char* who, Applies applies) {
    const auto regions = walked_regions(image, size, who);
    if (!regions) return 0;
    std::uint8_t count = 0;
    for (std::uint16_t i = 0; i < *regions; ++i) {
        // The index runs over the regions without the extra table entry, which
        // walked_region_entries has already taken off the count.
        const ILT_Region_t* r = ILT_Region_GetRegionByIndex(image, size, i);
        if (r != nullptr && applies(*r)) ++count;
    }
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: %u regions", who, count);
    return count;
}

// A card type with the swap bit set (0xFFFF: no list names the adapter)
// counts as 0, so that only the regions meant for every card type count.
std::uint16_t counted_card_type(std::uint16_t card_type) {
    // Only the two count functions map the type this way. The component walks pass the adapter's
    // card type on unchanged, so a count and a walk given a type with the swap bit can select
    // different regions.
    return (card_type & ILT_CARD_TYPE_SWAP_BIT) != 0 ? 0 : card_type;
}

// The walk every family runs: regions that apply go to `dispatch`; the first
// non-zero status ends the walk.
template <typename Applies, typename Dispatch>
std::uint8_t walk_regions(const uint8_t* image, uint32_t size, const char* who, Applies applies, Dispatch dispatch) {
    // The one returned byte carries three kinds of answer: the number of regions accepted, the
    // status of the first region that failed, or REGION_WALK_REFUSED when the table cannot be
    // walked.
    const auto regions = walked_regions(image, size, who);
    // A null image does not end here: it counts as having no regions, so the loop is passed over
    // and the walk returns 0.
    if (!regions) return REGION_WALK_REFUSED;
    std::uint8_t count = 0;
    for (std::uint16_t i = 0; i < *regions; ++i) {
        const ILT_Region_t* r = ILT_Region_GetRegionByIndex(image, size, i);
        if (r == nullptr) return REGION_WALK_REFUSED;  // cannot happen: the entries were checked
        // A region meant for another card type or chip revision is neither checked nor counted, so
        // a broken component in it does not fail the image for this adapter.
        if (!applies(*r)) {
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: region 0x%X (card type 0x%04X, revision 0x%X) skipped", who,
                           r->regionCode, r->swapModeCardType, r->chipRevision);
            continue;
        }
        // Status 0 also comes back for a region code the dispatcher does not know, so such regions
        // are part of the final count. With three known regions and one unknown, all passing, the
        // walk returns 4.
        const std::uint8_t status = dispatch(r);
        if (status != 0) {
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: region 0x%X failed (0x%X)", who, r->regionCode, status);
            // Regions after this one stay unchecked, and versions already written for earlier
            // regions remain in the record. A caller must not take a partly filled record as a
            // sign of success.
            return status;
        }
        ++count;
    }
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: %u regions validated", who, count);
    return count;
}

// --- header values copied by the walks ---------------------------------------

std::optional<ILT_Header_t> table_header(const uint8_t* image, uint32_t size) {
    // An image too small for the header gives no value, and the walks then leave the header fields
    // of the record as they were and go on to the table check.
    if (image == nullptr || size < sizeof(ILT_Header_t)) return std::nullopt;
    ILT_Header_t h;
    // Copied rather than read through a cast pointer, since the image bytes need not be aligned
    // for the header structure.
    std::memcpy(&h, image, sizeof h);
    return h;
}

void copy_image_version(const ILT_Header_t& h, std::uint8_t (&to)[3]) {
    std::copy(std::begin(h.imageVersion), std::end(h.imageVersion), to);
}

// A template because the two version records are unrelated types that share these three field
// names.
template <typename Record>
void copy_build_date(const ILT_Header_t& h, Record& v) {
    v.BuildMonth = h.buildMonth;
    v.BuildDay = h.buildDay;
    v.BuildYear = h.buildYear;
}

// Header bytes 21, 22, 23, 24 into the record's bytes 0, 1, 3, 2.
void copy_ffv_swapped(const ILT_Header_t& h, std::uint8_t (&to)[4]) {
    // With the header bytes 1, 2, 3, 4 the record receives 1, 2, 4, 3. The Wenna and Pelko walks
    // use this order; the Vint and generic walks copy the four bytes straight, so the two must not
    // be merged.
    to[0] = h.ffvVersion[0];
    to[1] = h.ffvVersion[1];
    to[3] = h.ffvVersion[2];
    to[2] = h.ffvVersion[3];
}

// The level exists from table version 5 on; before it the record says none.
std::uint8_t activation_level(const ILT_Header_t& h) { return h.tableVersion > 4 ? h.actCompLevel : 0xFF; }

// --- component access --------------------------------------------------------

std::optional<Bytes> component_of(const uint8_t* image, uint32_t size, const ILT_Region_t* region, const char* who) {
    auto c = morix::region_component(image, size, region);
    // A null region also ends without a component, but has no code to print, so it is passed over
    // in the log.
    if (!c && region != nullptr)
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: region 0x%X component does not lie within the image", who,
                       region->regionCode);
    return c;
}

// The component when it holds at least `bytes` bytes.
std::optional<Bytes> component_with(const uint8_t* image, uint32_t size, const ILT_Region_t* region, std::size_t bytes,
                                    const char* who) {
    // Callers read at fixed offsets without further range tests, so the minimum they pass must
    // cover the last byte they touch. No value comes back both for a component outside the image
    // and for one that is too short.
    auto c = component_of(image, size, region, who);
    if (c && c->size() < bytes) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: region 0x%X component of %zu bytes holds no version", who,
                       region->regionCode, c->size());
        return std::nullopt;
    }
    return c;
}

// Bytes at+3 down to at of the component into `to` (major first).
template <std::size_t N>
void reversed_bytes(Bytes c, std::size_t at, std::uint8_t (&to)[N]) {
    // The array length decides how many bytes are taken. With `at` 76 and bytes 76 to 79 holding
    // 04 03 02 01, a three-byte record gets 01 02 03 and byte 76 is left out; a four-byte one
    // would take it too. The component must reach at least to `at` + 3.
    for (std::size_t i = 0; i < N; ++i) to[i] = c[at + 3 - i];
}

// The low bytes of the big-endian version words at 16, 20 and 24.
void firmware_header_version(Bytes c, std::uint8_t* to) {
    // The cast keeps the last byte of each word, that is component bytes 19, 23 and 27. A word of
    // 00 00 01 02 therefore gives 2. The component must hold 28 bytes and `to` must have room for
    // three.
    for (std::size_t i = 0; i < 3; ++i) to[i] = static_cast<std::uint8_t>(brenik::be::load32(c.data() + 16 + 4 * i));
}

// --- boot-code checks ----------------------------------------------------------

// The locator after a K4X chain: an end that cannot be found within the
// component counts as a failed locator.
bool locator_follows(Bytes chain) {
    // The chain lies within an image whose size is itself 32 bits wide, so narrowing its length
    // loses nothing.
    const std::uint8_t* end = GetBootCodeEnd(chain.data(), static_cast<std::uint32_t>(chain.size()));
    // The null test has to come first, because the distance from the start of the chain has a
    // meaning only when an end was found.
    return end != nullptr && morix::locator_after_boot_code(chain, static_cast<std::uint64_t>(end - chain.data())) != 0;
}

// The tool's boot-code checks by header rules, with and without the locator.
constexpr morix::BootCodeSteps kNicChain{&morix::tool_log_sink, ValidateNICPciHeaders, nullptr};
// Also serves the plain FC boot code of the Wenna, Pelko and Vint families, so a change to the
// FCoE header rules reaches those checks as well.
constexpr morix::BootCodeSteps kFCoEChain{&morix::tool_log_sink, ValidateFCoEPciHeaders, nullptr};
constexpr morix::BootCodeSteps kIscsiChain{&morix::tool_log_sink, ValidateiSCSIPciHeaders, nullptr};
// Used by ValidateK4XNICPartition alone, which none of the dispatch tables below lists.
constexpr morix::BootCodeSteps kNicPartitionChain{&morix::tool_log_sink, ValidateNICPartitionPciHeaders, nullptr};
// The three located forms belong to the K4X checks; the Wenna, Drusa, Pelko and Vint checks run
// without a locator step.
constexpr morix::BootCodeSteps kNicLocated{&morix::tool_log_sink, ValidateNICPciHeaders, locator_follows};
constexpr morix::BootCodeSteps kFCoELocated{&morix::tool_log_sink, ValidateFCoEPciHeaders, locator_follows};
constexpr morix::BootCodeSteps kIscsiLocated{&morix::tool_log_sink, ValidateiSCSIPciHeaders, locator_follows};

// --- region dispatch tables -----------------------------------------------------

struct CnaContext {
    // Everything a table row may need, bundled so that checks with different parameters fit one
    // function type. It borrows its pointers and lives for a single dispatch.
    const uint8_t* image;
    uint32_t size;
    const ILT_Region_t* region;
    // Filled by the checks as they go. The component walks refuse a null record, but the
    // dispatchers pass on whatever they are given.
    SCnaFlashImageVersions* versions;
    // Read by the K4X rows. The Pelko dispatcher fills it too, while the Dervaan, Wenna and Drusa
    // dispatchers set it to 0.
    std::uint16_t chip_revision;
    // Read by the Pelko FC boot-code row. The boot-code rows of the other tables name a fixed
    // device ID instead.
    std::uint16_t device_id;  // the adapter's own (Pelko)
};

using CnaRow = morix::RegionRow<CnaContext>;

// The tool's dispatchers accept a region they do not know, with a line.
constexpr morix::DispatchProfile kToolDispatch{&morix::tool_log_sink, morix::LogLevel::debug, 0};

// Reads the region's code, so the region must not be null; the public dispatchers test that before
// they build the context.
std::uint8_t dispatch_cna(std::span<const CnaRow> table, const char* who, const CnaContext& c) {
    return morix::dispatch_region(table, who, c.region->regionCode, c, kToolDispatch);
}

// Each row pairs a region code with its log name, its check and the status for a failure.
// Configuration and firmware of the MPI share one status, so the status alone does not tell which
// of them failed; the region code in the walk's log line does.
constexpr CnaRow kDervaanRows[] = {
    {0x2E, "NIC_BOOT_CODE_FCOE",
     [](const CnaContext& c) { return ValidateNICBootCode(c.image, c.size, c.region, 0x8000, c.versions); },
     REGION_STATUS_NIC_BOOT},
    {0x07, "BOOT_CODE_FCOE",
     [](const CnaContext& c) { return ValidateFCoEBootCode(c.image, c.size, c.region, 0x8001, c.versions); },
     REGION_STATUS_BOOT_CODE},
    {0x41, "MPI_CONFIG_PARAMS",
     [](const CnaContext& c) { return ValidateMpiConfigParamImage(c.image, c.size, c.region, c.versions); },
     REGION_STATUS_MPI},
    {0x40, "MPI_RISC_FW_FCOE",
     [](const CnaContext& c) { return ValidateMpiFirmwareImage(c.image, c.size, c.region, c.versions); },
     REGION_STATUS_MPI},
    {0x45, "EDC_PHY_FW_FCOE",
     [](const CnaContext& c) { return ValidateEdcFirmwareImage(c.image, c.size, c.region, c.versions); },
     REGION_STATUS_EDC},
    {0x01, "UNCPMPRESSED_FW_FCOE",
     [](const CnaContext& c) { return ValidateRiscFirmwareImage(c.image, c.size, c.region, c.versions); },
     REGION_STATUS_RISC},
};

// Shared by region codes 0x74 and 0x97, which differ in the chip-revision rule of
// ValidateImageChipRevision but have their content checked in the same way.
uint32_t k4x_firmware(const CnaContext& c) {
    return ValidateK4XFirmwareImage(c.image, c.size, c.region, c.versions, c.chip_revision);
}

// The K4X walk selects regions by card type only, so the adapter's chip revision is handed to the
// firmware, CRB init, bootloader and varnick checks here. The last two rows, 0x71 and 0x81, have
// no check and carry status 0.
constexpr CnaRow kK4XRows[] = {
    {0x2E, "K4X_NIC_BOOT_CODE",
     [](const CnaContext& c) { return ValidateK4XNICBootCode(c.image, c.size, c.region, 0x8020, c.versions); },
     REGION_STATUS_NIC_BOOT},
    {0x07, "K4X_FCOE_BOOT_CODE",
     [](const CnaContext& c) { return ValidateK4XFCoEBootCode(c.image, c.size, c.region, 0x8021, c.versions); },
     REGION_STATUS_BOOT_CODE},
    {0x4F, "K4X_ISCSI_BOOT_CODE",
     [](const CnaContext& c) { return ValidateK4XiSCSIBootCode(c.image, c.size, c.region, 0x8022, c.versions); },
     REGION_STATUS_BOOT_CODE},
    {0x70, "K4X_CRBINIT",
     [](const CnaContext& c) { return ValidateCRBinitImage(c.image, c.size, c.region, c.versions, c.chip_revision); },
     REGION_STATUS_CRBINIT},
    {0x72, "K4X_BOOTLOADER",
     [](const CnaContext& c) {
         return ValidateBootloaderImage(c.image, c.size, c.region, c.versions, c.chip_revision);
     },
     REGION_STATUS_BOOTLOADER},
    {0x73, "K4X_VARNICK",
     [](const CnaContext& c) { return ValidateVarnickImage(c.image, c.size, c.region, c.versions, c.chip_revision); },
     REGION_STATUS_VARNICK},
    {0x74, "K4X_FW_IMAGE", k4x_firmware, REGION_STATUS_NIC_FIRMWARE},
    {0x97, "K4X_FW_IMAGE", k4x_firmware, REGION_STATUS_NIC_FIRMWARE},
    {0x71, "K4X_BOARD_CONFIG", nullptr, 0},
    {0x81, nullptr, nullptr, 0},
};

// This wrapper and the ones after it serve both the Wenna and the Drusa table. They pass no chip
// revision, as the walks of those families have already left out regions built for another one.
uint32_t crbinit_generic(const CnaContext& c) {
    return ValidateCRBinitImageGeneric(c.image, c.size, c.region, c.versions);
}
uint32_t bootloader_generic(const CnaContext& c) {
    return ValidateBootloaderImageGeneric(c.image, c.size, c.region, c.versions);
}
uint32_t varnick_generic(const CnaContext& c) {
    return ValidateVarnickImageGeneric(c.image, c.size, c.region, c.versions);
}
uint32_t nic_firmware(const CnaContext& c) { return ValidateNicFirmwareImage(c.image, c.size, c.region, c.versions); }
// The FC and FCoE firmware go through the same check and differ in the chip-support value
// expected: 0x20 here, 0x10 for FCoE.
uint32_t risc_fc(const CnaContext& c) {
    return ValidateRiscFirmwareImageGeneric(c.image, c.size, c.region, c.versions, 0x20);
}
uint32_t risc_fcoe(const CnaContext& c) {
    return ValidateRiscFirmwareImageGeneric(c.image, c.size, c.region, c.versions, 0x10);
}

// Four boot codes are told apart by region code, and each is checked against its own device ID:
// 0x2031 for FC, 0x8030 for NIC, 0x8031 for FCoE and 0x8032 for iSCSI. FC and NIC boot code share
// a failure status, as do FCoE and iSCSI.
constexpr CnaRow kWennaRows[] = {
    {0x07, "OPT_ROM_REGION_WENNA_BOOT_CODE_FC",
     [](const CnaContext& c) { return ValidateWennaFCBootCode(c.image, c.size, c.region, 0x2031, c.versions); },
     REGION_STATUS_NIC_BOOT},
    {0x2E, "OPT_ROM_REGION_WENNA_BOOT_CODE_NIC",
     [](const CnaContext& c) { return ValidateWennaNICBootCode(c.image, c.size, c.region, 0x8030, c.versions); },
     REGION_STATUS_NIC_BOOT},
    {0xA2, "OPT_ROM_REGION_WENNA_BOOT_CODE_FCOE",
     [](const CnaContext& c) { return ValidateWennaFCoEBootCode(c.image, c.size, c.region, 0x8031, c.versions); },
     REGION_STATUS_BOOT_CODE},
    {0x4F, "OPT_ROM_REGION_WENNA_BOOT_CODE_ISCSI",
     [](const CnaContext& c) { return ValidateWennaiSCSIBootCode(c.image, c.size, c.region, 0x8032, c.versions); },
     REGION_STATUS_BOOT_CODE},
    {0x70, "OPT_ROM_REGION_WENNA_CRBINIT", crbinit_generic, REGION_STATUS_CRBINIT},
    {0x72, "OPT_ROM_REGION_WENNA_BOOTLOADER", bootloader_generic, REGION_STATUS_BOOTLOADER},
    {0x73, "OPT_ROM_REGION_WENNA_VARNICK", varnick_generic, REGION_STATUS_VARNICK},
    {0x97, "OPT_ROM_REGION_WENNA_FW_IMAGE", nic_firmware, REGION_STATUS_NIC_FIRMWARE},
    {0x01, "OPT_ROM_REGION_WENNA_FW_IMAGE_FC", risc_fc, REGION_STATUS_RISC},
    {0xA4, "OPT_ROM_REGION_WENNA_FW_IMAGE_FCOE", risc_fcoe, REGION_STATUS_RISC},
};

// The device IDs do not follow the Wenna pattern of consecutive numbers: FCoE takes 0x8044 and
// iSCSI 0x8042. Regions 0xA3 and 0xB1 have no content check; their revision rule is in
// ValidateImageChipRevision.
constexpr CnaRow kDrusaRows[] = {
    {0x2E, "OPT_ROM_REGION_DRUSA_BOOT_CODE_NIC",
     [](const CnaContext& c) { return ValidateDrusaNICBootCode(c.image, c.size, c.region, 0x8040, c.versions); },
     REGION_STATUS_NIC_BOOT},
    {0xA2, "OPT_ROM_REGION_DRUSA_BOOT_CODE_FCOE",
     [](const CnaContext& c) { return ValidateDrusaFCoEBootCode(c.image, c.size, c.region, 0x8044, c.versions); },
     REGION_STATUS_BOOT_CODE},
    {0x4F, "OPT_ROM_REGION_DRUSA_BOOT_CODE_ISCSI",
     [](const CnaContext& c) { return ValidateDrusaiSCSIBootCode(c.image, c.size, c.region, 0x8042, c.versions); },
     REGION_STATUS_BOOT_CODE},
    {0x70, "OPT_ROM_REGION_DRUSA_CRBINIT", crbinit_generic, REGION_STATUS_CRBINIT},
    {0x72, "OPT_ROM_REGION_DRUSA_BOOTLOADER", bootloader_generic, REGION_STATUS_BOOTLOADER},
    {0x73, "OPT_ROM_REGION_DRUSA_VARNICK", varnick_generic, REGION_STATUS_VARNICK},
    {0x97, "OPT_ROM_REGION_DRUSA_FW_IMAGE", nic_firmware, REGION_STATUS_NIC_FIRMWARE},
    {0x01, "OPT_ROM_REGION_WENNA_FW_IMAGE_FC", risc_fc, REGION_STATUS_RISC},
    {0xA4, "OPT_ROM_REGION_DRUSA_FW_IMAGE_FCOE", risc_fcoe, REGION_STATUS_RISC},
    {0xA3, "OPT_ROM_REGION_DRUSA_MINI_DUMP_TEMPLATE", nullptr, 0},
    {0xB1, "OPT_ROM_REGION_DRUSA_RESET", nullptr, 0},
};

// Region codes 0xD3 and 0xE1 both store their version in the same MPI field, so when an image has
// both that apply, the later one in the table is what the record shows.
uint32_t pelko_mpi(const CnaContext& c) { return ValidatePelkoMpiFw(c.image, c.size, c.region, c.versions); }

// Only the FC boot code and the RISC firmware can be found invalid here. The other checks in this
// table gather or log a version and return 1 whatever they read.
constexpr CnaRow kPelkoRows[] = {
    {0x9E, "OPT_ROM_REGION_PELKO_SIGNATURE",
     [](const CnaContext& c) { return ValidatePelkoSignatureRegion(c.image, c.size, c.region, c.versions); },
     REGION_STATUS_NIC_BOOT},
    {0x07, "OPT_ROM_REGION_PELKO_FC_BOOT_CODE",
     [](const CnaContext& c) { return ValidatePelkoFCBootCode(c.image, c.size, c.region, c.device_id, c.versions); },
     REGION_STATUS_BOOT_CODE},
    {0xD3, "OPT_ROM_REGION_PELKO_MPI_FW", pelko_mpi, REGION_STATUS_BOOT_CODE},
    {0xE1, "OPT_ROM_REGION_PELKO_MPI_FW", pelko_mpi, REGION_STATUS_BOOT_CODE},
    {0xD1, "OPT_ROM_REGION_PELKO_DUV_FW",
     [](const CnaContext& c) { return ValidatePelkoDuvFw(c.image, c.size, c.region, c.versions); },
     REGION_STATUS_DUV_FW},
    {0xD2, "Duv soft ROM",
     [](const CnaContext& c) { return ValidatePelkoDuvSoftROM(c.image, c.size, c.region, c.versions); },
     REGION_STATUS_DUV_FW},
    {0x66, "OPT_ROM_REGION_PELKO_TRUNKING_DUV_FW",
     [](const CnaContext& c) { return ValidatePelkoTrunkingDuvFw(c.image, c.size, c.region, c.versions); },
     REGION_STATUS_TRUNKING_DUV_FW},
    {0x01, "OPT_ROM_REGION_PELKO_FC_RISC_FW_CODE",
     [](const CnaContext& c) { return ValidateRiscFirmwareImageGeneric(c.image, c.size, c.region, c.versions, 0x40); },
     REGION_STATUS_RISC},
};

// The Vint and analysis dispatcher's rows work on the components record.
struct FcContext {
    const uint8_t* image;
    uint32_t size;
    const ILT_Region_t* region;
    // A null record makes ValidateGenericImages report a known region as failed without running
    // its check.
    SFlashComponentsVersion* versions;
    // The adapter's own PCI device ID, or 0 when the dispatcher was given no identity.
    std::uint16_t device_id;
};

using FcCheck = uint32_t (*)(const FcContext&);

struct FcRow {
    // Sixteen bits wide because codes such as 0x101 do not fit in a byte.
    std::uint16_t code;
    const char* name;
    // Must be set in each row: the generic dispatcher calls it without a null test, so a region to
    // be accepted unchecked needs a function that returns 1, as ValidateFcSoftROM does. Non-zero
    // means valid.
    FcCheck check;
    std::uint8_t status;
};

// The supported values a Vint RISC firmware header may carry, tried in turn.
constexpr std::uint32_t kVintSupportedValues[] = {0x20, 0x10, 0x40, 0x80};

// Accepts the firmware as soon as one supported value fits. Each attempt reads the header again
// and records its version before testing the fit, so the version stays in the record even when
// none of the four values matches.
uint32_t vint_risc(const FcContext& c) {
    for (const std::uint32_t supported : kVintSupportedValues)
        if (ValidateRiscFirmware(c.image, c.size, c.region, c.versions, supported) != 0) return 1;
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "Unknown firmware supported value!");
    return 0;
}

// Serves both 0x07 and 0x11. ValidateVintFCBootCode looks at the region code itself to choose
// which version fields to fill.
uint32_t vint_boot(const FcContext& c) {
    return ValidateVintFCBootCode(c.image, c.size, c.region, c.device_id, c.versions);
}

// Turns a four-parameter check into a function of the row's type at compile time. The check must
// match this signature exactly; one that also needs the device ID, like the boot code, needs a
// wrapper of its own.
template <uint32_t (*Check)(const uint8_t*, uint32_t, const ILT_Region_t*, SFlashComponentsVersion*)>
uint32_t fc_check(const FcContext& c) {
    return Check(c.image, c.size, c.region, c.versions);
}

// Used for both the Vint walk and the generic walk. The search takes the first row with a matching
// code, so a second row with the same code would have no effect.
constexpr FcRow kGenericRows[] = {
    {0x01, "RISC firmware", vint_risc, REGION_STATUS_RISC},
    {0x07, "boot code", vint_boot, REGION_STATUS_BOOT_CODE},
    {0x11, "boot code expansion", vint_boot, REGION_STATUS_BOOT_CODE},
    {0x13, "firmware preload area", fc_check<ValidateFwPreloadArea>, REGION_STATUS_FW_PRELOAD},
    {0xBA, "FC board config", fc_check<ValidateFcBoardConfig>, REGION_STATUS_FC_BOARD_CONFIG},
    {0xCF, "Duv board config", fc_check<ValidateDUVBoardConfig>, REGION_STATUS_DUV_BOARD_CONFIG},
    {0x9E, "signature region", fc_check<ValidateVintSignatureRegion>, REGION_STATUS_SIGNATURE},
    {0xD1, "Duv firmware", fc_check<ValidateDuvFw>, REGION_STATUS_DUV_FW},
    {0xD2, "Duv soft ROM", fc_check<ValidateDUVSoftROM>, REGION_STATUS_DUV_SOFTROM},
    {0xD3, "MPI firmware", fc_check<ValidateMpiFw>, REGION_STATUS_MPI_FW},
    {0x101, "MPI soft ROM", fc_check<ValidateMPISoftROM>, REGION_STATUS_MPI_SOFTROM},
    {0x102, "PCIe serdes", fc_check<ValidatePCIeSerdes>, REGION_STATUS_PCIE_SERDES},
    {0x103, "FC soft ROM", fc_check<ValidateFcSoftROM>, REGION_STATUS_FC_SOFTROM},
};

// --- chip-revision rule ------------------------------------------------------------

// Regions that apply to every chip revision.
// 0x81, the VPD region that the K4X, Wenna and Drusa families update, is no
// chip's build either: without it here every image of those families that
// carries it would fail the header check.
constexpr std::uint16_t kAnyRevisionCodes[] = {0x00, 0x01, 0x07, 0x11, 0x13,  0x14,  0x16,  0x2E,  0x4F,  0x66,  0x72,
                                               0x73, 0x81, 0x95, 0x96, 0x9E,  0xA2,  0xA4,  0xBA,  0xCF,  0xD2,  0xD3,
                                               0xD4, 0xD6, 0xE1, 0xE5, 0x101, 0x102, 0x103, 0x10C, 0x10E, 0x110, 0x112};

// The general refusal: a null region, a code with no rule, or a region built for a revision other
// than the adapter's.
constexpr std::int32_t kRevisionOther = -3;
// A revision-specific 0x70 region cannot be judged because the adapter's revision was given as 0.
constexpr std::int32_t kRevisionAdapterUnknown = -12;
// Firmware that this adapter's revision cannot take, from the rules for regions 0x74 and 0x97.
constexpr std::int32_t kRevisionFirmware = -13;
constexpr std::int32_t kRevisionReset = -15;
constexpr std::int32_t kRevisionMiniDump = -16;
constexpr std::uint16_t kK4XFirmwareRevision = 0x54;
constexpr std::uint16_t kFirstNewerRevision = 0x58;

// Both revisions matter, and the order of the tests decides the code. Region 0 passes on adapter
// 0x54 and gives -13 on 0x55. Region 0x54 passes on adapter 0x54 and gives -3 on 0x55. Region 0x55
// on adapter 0x54 gives -13.
std::int32_t k4x_firmware_revision(std::uint16_t region_rev, std::uint16_t adapter_rev) {
    if (region_rev == 0) return adapter_rev == kK4XFirmwareRevision ? 0 : kRevisionFirmware;
    if (adapter_rev != kK4XFirmwareRevision) return kRevisionOther;
    return region_rev == adapter_rev ? 0 : kRevisionFirmware;
}

// Supplies a word for the log line and takes no part in accepting the region.
const char* duv_firmware_kind(std::uint16_t swap_mode_card_type) {
    switch (swap_mode_card_type) {
    case 0:
    case 1: return "Pelko";
    case 2: return "Sarnoth";
    default: return "unknown";
    }
}

}  // namespace

namespace morix {

const RegionWalkProfile tool_region_walk{&tool_log_sink, MAX_WALKED_REGIONS};

// Decides how many regions may be walked before any region entry is read. Once a count is
// returned, the entries it covers lie within the image; the components they point to are checked
// separately.
std::optional<std::uint16_t> walked_region_entries(const std::uint8_t* image, std::uint32_t size, const char* who,
                                                   const RegionWalkProfile& profile) {
    // No image means no regions rather than a refused table, which lets the counts and walks
    // return 0 for it.
    if (image == nullptr) return std::uint16_t{0};
    const std::uint16_t n = ILT_Header_GetNumOfRegionEntries(image, size);
    // One entry of the count is not a region, so 5 entries mean 4 regions. The test for 0 keeps an
    // empty table from wrapping round to 65535.
    const std::uint16_t regions = n == 0 ? 0 : static_cast<std::uint16_t>(n - 1);
    if (regions > profile.max_regions) {
        log_to(*profile.log, LogLevel::debug, "%s: %u region entries, more than %u: table refused", who, regions,
               profile.max_regions);
        return std::nullopt;
    }
    // The added 1 makes room for the record ahead of the regions: 4 regions need 5 records. The
    // sum is done in 64 bits so that it cannot wrap before it is compared with the size.
    const std::uint64_t end = (static_cast<std::uint64_t>(regions) + 1) * ILT_RECORD_SIZE;
    // A table without regions passes whatever the image size, since no region entry will be read
    // from it.
    if (regions != 0 && end > size) {
        log_to(*profile.log, LogLevel::debug,
               "%s: %u region entries do not lie within the %u-byte image: table refused", who, regions, size);
        return std::nullopt;
    }
    return regions;
}

}  // namespace morix

extern "C" {

// --- counts, card type, chip revision, locator -----------------------------------

uint8_t HowManyImagesForCardType(const uint8_t* image, uint32_t image_size, uint16_t card_type) {
    const std::uint16_t type = counted_card_type(card_type);
    return count_regions(image, image_size, "HowManyImagesForCardType",
                         [&](const ILT_Region_t& r) { return card_type_applies(r, type); });
}

uint8_t HowManyImagesForCardTypeGeneric(const uint8_t* image, uint32_t image_size, uint16_t card_type,
                                        uint16_t chip_revision) {
    // The card type is adjusted as in the simpler count, and a region must then fit both the type
    // and the chip revision. This is the same pair of tests the Wenna, Drusa, Pelko and Vint walks
    // apply.
    const std::uint16_t type = counted_card_type(card_type);
    return count_regions(image, image_size, "HowManyImagesForCardTypeGeneric", [&](const ILT_Region_t& r) {
        return card_type_applies(r, type) && revision_applies(r, chip_revision);
    });
}

uint16_t ILT_WennaCardTypeList_GetMyCardTypeFromCardList(const uint8_t* image, uint32_t image_size,
                                                         uint16_t subsystem_device_id, uint16_t subsystem_vendor_id) {
    // The lookup is shared between families; the signature comparison passed to it is what ties
    // this call to the Wenna list. ILT_CARD_TYPE_NONE is the outcome named for the boundary
    // wrapper.
    return morix::at_c_boundary<brenik::StatusOutcomes<uint16_t, ILT_CARD_TYPE_NONE>>([&]() -> uint16_t {
        return morix::card_type_from_lists(image, image_size, subsystem_device_id, subsystem_vendor_id,
                                           ILT_WennaCardTypeList_CompareSignature);
    });
}

// Returns 0 when the region may go on the adapter and a negative code otherwise. It judges the
// table entry alone and reads nothing of the component.
int32_t ValidateImageChipRevision(const ILT_Region_t* region, uint16_t chip_revision) {
    if (region == nullptr) return kRevisionOther;
    const std::uint16_t code = region->regionCode;
    const std::uint16_t rev = region->chipRevision;
    // Comes before the switch, so for these codes the revision written in the region is not looked
    // at. A code that is in this list and also has a case below would not reach that case.
    if (std::find(std::begin(kAnyRevisionCodes), std::end(kAnyRevisionCodes), code) != std::end(kAnyRevisionCodes))
        return 0;
    switch (code) {
    // Revision 0 suits any adapter. Otherwise the two must be equal: region 0x58 passes on adapter
    // 0x58, gives -3 on 0x54, and gives -12 when the adapter's revision is 0.
    case 0x70:
        if (rev == 0) return 0;
        if (chip_revision == 0) return kRevisionAdapterUnknown;
        return rev == chip_revision ? 0 : kRevisionOther;
    case 0x74: return k4x_firmware_revision(rev, chip_revision);
    case 0x97:
        if (rev == 0) return 0;
        // Tested before the comparison, so region 0x54 on adapter 0x54 gives -13 although the two
        // are equal. From 0x58 on equality decides: region 0x58 on adapter 0x59 gives -3.
        if (chip_revision < kFirstNewerRevision) return kRevisionFirmware;
        return rev == chip_revision ? 0 : kRevisionOther;
    // This region and 0xB1 pass only when they name no revision. The adapter's revision plays no
    // part, so even an equal one does not help.
    case 0xA3: return rev == 0 ? 0 : kRevisionMiniDump;
    case 0xB1: return rev == 0 ? 0 : kRevisionReset;
    // Accepted for any revision. The card type is read just to name the kind of firmware in the
    // log.
    case 0xD1:
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "ValidateImageChipRevision: %s Duv firmware (0x%X)",
                       duv_firmware_kind(region->swapModeCardType), region->swapModeCardType);
        return 0;
    // Stricter than the region dispatchers, which accept a code they do not know. A new region
    // code has to be added to the list above or given a case before it can pass here.
    default:
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "ValidateImageChipRevision: region 0x%X not for revision 0x%X", code,
                       chip_revision);
        return kRevisionOther;
    }
}

uint32_t ValidateK4XFLTLocator(const uint8_t* locator, uint32_t size) {
    // The pointer and size tests stand first so that the general check is not handed fewer than
    // FLT_LOCATOR_SIZE bytes.
    if (locator == nullptr || size < FLT_LOCATOR_SIZE || ValidateFLTLocator(locator, FLT_LOCATOR_SIZE) == 0) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "ValidateK4XFLTLocator: Invalid FLT locator!");
        return 0;
    }
    // The offset is kept as two little-endian 16-bit halves, at bytes 4 and 6, and is joined
    // before the comparison.
    const std::uint32_t offset = HLPR_GetDoubleWord(brenik::le::load16(locator + 4), brenik::le::load16(locator + 6));
    if (offset == kK4XRefusedFltOffset) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "Invalid FLT offset!");
        return 0;
    }
    return 1;
}

// --- component walks ----------------------------------------------------------------

uint8_t ValidateImageComponents(const uint8_t* image, uint32_t image_size, uint8_t /*count*/, uint16_t card_type,
                                SCnaFlashImageVersions* versions) {
    // The record is required because the header copy and the checks write into it. The count
    // parameter is ignored here and in the other walks; the number of regions comes from the
    // image's own table.
    if (versions == nullptr) return REGION_WALK_REFUSED;
    // Done before the walk, so the image version is recorded even when the table is refused or a
    // region fails.
    if (const auto h = table_header(image, image_size)) copy_image_version(*h, versions->MbiVersion.New);
    // Regions are chosen by card type alone, with no test of the chip revision.
    return walk_regions(
        image, image_size, "ValidateImageComponents",
        [&](const ILT_Region_t& r) { return card_type_applies(r, card_type); },
        [&](const ILT_Region_t* r) { return ValidateImages(r, image, image_size, versions); });
}

uint8_t ValidateK4XImageComponents(const uint8_t* image, uint32_t image_size, uint8_t /*count*/, uint16_t card_type,
                                   SCnaFlashImageVersions* versions, uint16_t chip_revision) {
    if (versions == nullptr) return REGION_WALK_REFUSED;
    if (const auto h = table_header(image, image_size)) copy_image_version(*h, versions->MbiVersion.New);
    // The revision does not filter regions in this walk: one built for another revision still
    // reaches the dispatcher, and the revision goes along with it to the checks that take one.
    return walk_regions(
        image, image_size, "ValidateK4XImageComponents",
        [&](const ILT_Region_t& r) { return card_type_applies(r, card_type); },
        [&](const ILT_Region_t* r) { return ValidateK4XImages(r, image, image_size, versions, chip_revision); });
}

uint8_t ValidateWennaImageComponents(const uint8_t* image, uint32_t image_size, uint8_t /*count*/, uint16_t card_type,
                                     SCnaFlashImageVersions* versions, uint16_t chip_revision) {
    if (versions == nullptr) return REGION_WALK_REFUSED;
    // This family also records the FFV version, in the swapped byte order, and the build date.
    if (const auto h = table_header(image, image_size)) {
        copy_image_version(*h, versions->MbiVersion.New);
        copy_ffv_swapped(*h, versions->NewFfvVersion);
        copy_build_date(*h, *versions);
    }
    return walk_regions(
        image, image_size, "ValidateWennaImageComponents",
        [&](const ILT_Region_t& r) { return card_type_applies(r, card_type) && revision_applies(r, chip_revision); },
        [&](const ILT_Region_t* r) { return ValidateWennaImages(r, image, image_size, versions); });
}

uint8_t ValidateDrusaImageComponents(const uint8_t* image, uint32_t image_size, uint8_t /*count*/, uint16_t card_type,
                                     SCnaFlashImageVersions* versions, uint16_t chip_revision) {
    if (versions == nullptr) return REGION_WALK_REFUSED;
    // Unlike the Wenna walk, this one leaves NewFfvVersion as the caller set it.
    if (const auto h = table_header(image, image_size)) {
        copy_image_version(*h, versions->MbiVersion.New);
        copy_build_date(*h, *versions);
    }
    return walk_regions(
        image, image_size, "ValidateDrusaImageComponents",
        [&](const ILT_Region_t& r) { return card_type_applies(r, card_type) && revision_applies(r, chip_revision); },
        [&](const ILT_Region_t* r) { return ValidateDrusaImages(r, image, image_size, versions); });
}

uint8_t ValidatePelkoImageComponents(const uint8_t* image, uint32_t image_size, uint8_t /*count*/, uint16_t card_type,
                                     SCnaFlashImageVersions* versions, SAdapterImageInfo identity) {
    if (versions == nullptr) return REGION_WALK_REFUSED;
    if (const auto h = table_header(image, image_size)) {
        versions->IltVersion = h->tableVersion;
        // Table version 4 or lower records 0xFF, meaning no level; from version 5 on the header's
        // own value is taken.
        versions->ActCompLevel = activation_level(*h);
        copy_image_version(*h, versions->MbiVersion.New);
        copy_ffv_swapped(*h, versions->NewFfvVersion);
        copy_build_date(*h, *versions);
    }
    // The identity's revision filters the regions, while its PCI device ID travels with it to the
    // dispatcher for the boot-code check.
    const std::uint16_t revision = identity.ChipRevision;
    return walk_regions(
        image, image_size, "ValidatePelkoImageComponents",
        [&](const ILT_Region_t& r) { return card_type_applies(r, card_type) && revision_applies(r, revision); },
        [&](const ILT_Region_t* r) { return ValidatePelkoImages(r, image, image_size, versions, identity); });
}

uint8_t ValidateVintImageComponents(const uint8_t* image, uint32_t image_size, uint8_t /*count*/, uint16_t card_type,
                                    SFlashComponentsVersion* versions, SAdapterImageInfo identity) {
    if (versions == nullptr) return REGION_WALK_REFUSED;
    if (const auto h = table_header(image, image_size)) {
        versions->IltVersion = h->tableVersion;
        versions->ActCompLevel = activation_level(*h);
        copy_image_version(*h, versions->MbiVersion);
        // Straight order here, where the Pelko walk swaps the last two bytes.
        std::copy(std::begin(h->ffvVersion), std::end(h->ffvVersion), versions->FamilyFwVersion);
        copy_build_date(*h, *versions);
    }
    const std::uint16_t revision = identity.ChipRevision;
    // The dispatcher is given the address of this function's own copy of the identity, which is
    // good for the length of the walk and must not be kept beyond it.
    return walk_regions(
        image, image_size, "ValidateVintImageComponents",
        [&](const ILT_Region_t& r) { return card_type_applies(r, card_type) && revision_applies(r, revision); },
        [&](const ILT_Region_t* r) { return ValidateGenericImages(r, image, image_size, versions, &identity); });
}

uint8_t ValidateGenericImageComponents(const uint8_t* image, uint32_t image_size, SFlashComponentsVersion* versions,
                                       const SAdapterImageInfo* identity) {
    // The identity is required although no region is filtered by it, since the boot-code check
    // needs its device ID.
    if (versions == nullptr || identity == nullptr) return REGION_WALK_REFUSED;
    if (const auto h = table_header(image, image_size)) {
        copy_image_version(*h, versions->MbiVersion);
        std::copy(std::begin(h->ffvVersion), std::end(h->ffvVersion), versions->FamilyFwVersion);
        copy_build_date(*h, *versions);
        // The table version is logged but not stored; IltVersion and ActCompLevel stay as the
        // caller set them, unlike in the Vint walk.
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "ValidateGenericImageComponents: table version %u", h->tableVersion);
    }
    // The filter lets every region through, so an image holding parts for several adapters has
    // them all checked, and a bad one for any of them ends the walk.
    return walk_regions(
        image, image_size, "ValidateGenericImageComponents", [](const ILT_Region_t&) { return true; },
        [&](const ILT_Region_t* r) { return ValidateGenericImages(r, image, image_size, versions, identity); });
}

// --- region dispatchers ---------------------------------------------------------------

uint8_t ValidateImages(const ILT_Region_t* region, const uint8_t* image, uint32_t image_size,
                       SCnaFlashImageVersions* versions) {
    // A null region counts as accepted in all six dispatchers. The walks do not rely on this, as
    // they refuse the table when an entry cannot be fetched.
    if (region == nullptr) return 0;
    // The two zeros are the chip revision and device ID, which no row of this table reads.
    return dispatch_cna(kDervaanRows, "ValidateImages", {image, image_size, region, versions, 0, 0});
}

uint8_t ValidateK4XImages(const ILT_Region_t* region, const uint8_t* image, uint32_t image_size,
                          SCnaFlashImageVersions* versions, uint16_t chip_revision) {
    if (region == nullptr) return 0;
    return dispatch_cna(kK4XRows, "ValidateK4XImages", {image, image_size, region, versions, chip_revision, 0});
}

uint8_t ValidateWennaImages(const ILT_Region_t* region, const uint8_t* image, uint32_t image_size,
                            SCnaFlashImageVersions* versions) {
    if (region == nullptr) return 0;
    return dispatch_cna(kWennaRows, "ValidateWennaImages", {image, image_size, region, versions, 0, 0});
}

uint8_t ValidateDrusaImages(const ILT_Region_t* region, const uint8_t* image, uint32_t image_size,
                            SCnaFlashImageVersions* versions) {
    if (region == nullptr) return 0;
    return dispatch_cna(kDrusaRows, "ValidateDrusaImages", {image, image_size, region, versions, 0, 0});
}

uint8_t ValidatePelkoImages(const ILT_Region_t* region, const uint8_t* image, uint32_t image_size,
                            SCnaFlashImageVersions* versions, SAdapterImageInfo identity) {
    if (region == nullptr) return 0;
    return dispatch_cna(kPelkoRows, "ValidatePelkoImages",
                        {image, image_size, region, versions, identity.ChipRevision, identity.PciDeviceId});
}

uint8_t ValidateGenericImages(const ILT_Region_t* region, const uint8_t* image, uint32_t image_size,
                              SFlashComponentsVersion* versions, const SAdapterImageInfo* identity) {
    if (region == nullptr) return 0;
    const std::uint16_t code = region->regionCode;
    const auto row =
        std::find_if(std::begin(kGenericRows), std::end(kGenericRows), [&](const FcRow& r) { return r.code == code; });
    // Tested before the record is looked at, so an unknown region is accepted even with a null
    // record, while a known one then fails.
    if (row == std::end(kGenericRows)) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "ValidateGenericImages: unrecognised image type 0x%X accepted", code);
        return 0;
    }
    const FcContext c{image, image_size, region, versions,
                      identity != nullptr ? identity->PciDeviceId : std::uint16_t{0}};
    // The senses are opposite: a check returns non-zero for valid, and the dispatcher returns 0
    // for it. Falling through covers both a failed check and a missing record.
    if (versions != nullptr && row->check(c) != 0) return 0;
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "ValidateGenericImages: Unable to validate %s", row->name);
    return row->status;
}

// --- boot-code region checks -------------------------------------------------------------

// Each family's boot-code check is one rule: header rules and whether a
// locator follows the chain, version walk, and the device the walk takes
// when it is not the headers' (the K4X walk takes no partition device, so
// the partition check fails on any image).
#define MORIX_BOOT_CODE_CHECK(name, steps, walk, walk_device)                                                     \
    uint32_t name(const uint8_t* image, uint32_t image_size, const ILT_Region_t* region, uint16_t device_id,      \
                  SCnaFlashImageVersions* versions) {                                                             \
        return morix::check_boot_code_walk(steps, #name, walk, walk_device, image, image_size, region, device_id, \
                                           versions);                                                             \
    }

// In these lines std::nullopt lets the version walk use the same device ID as the header check.
// The function's name also becomes the name in its log lines, so renaming a check changes the log.
MORIX_BOOT_CODE_CHECK(ValidateK4XNICBootCode, kNicLocated, GetK4XImageVersions, std::nullopt)
MORIX_BOOT_CODE_CHECK(ValidateK4XFCoEBootCode, kFCoELocated, GetK4XImageVersions, std::nullopt)
MORIX_BOOT_CODE_CHECK(ValidateK4XiSCSIBootCode, kIscsiLocated, GetK4XImageVersions, std::nullopt)
MORIX_BOOT_CODE_CHECK(ValidateK4XNICPartition, kNicPartitionChain, GetK4XImageVersions, std::uint16_t{0x8023})
MORIX_BOOT_CODE_CHECK(ValidateWennaNICBootCode, kNicChain, GetWennaImageVersions, std::nullopt)
MORIX_BOOT_CODE_CHECK(ValidateWennaFCoEBootCode, kFCoEChain, GetWennaImageVersions, std::nullopt)
MORIX_BOOT_CODE_CHECK(ValidateWennaiSCSIBootCode, kIscsiChain, GetWennaImageVersions, std::nullopt)
MORIX_BOOT_CODE_CHECK(ValidateWennaFCBootCode, kFCoEChain, GetWennaImageVersions, std::nullopt)
MORIX_BOOT_CODE_CHECK(ValidateDrusaNICBootCode, kNicChain, GetDrusaImageVersions, std::nullopt)
MORIX_BOOT_CODE_CHECK(ValidateDrusaFCoEBootCode, kFCoEChain, GetDrusaImageVersions, std::nullopt)
MORIX_BOOT_CODE_CHECK(ValidateDrusaiSCSIBootCode, kIscsiChain, GetDrusaImageVersions, std::nullopt)
MORIX_BOOT_CODE_CHECK(ValidatePelkoFCBootCode, kFCoEChain, GetPelkoImageVersions, std::nullopt)

#undef MORIX_BOOT_CODE_CHECK

uint32_t ValidateVintFCBootCode(const uint8_t* image, uint32_t image_size, const ILT_Region_t* region,
                                uint16_t device_id, SFlashComponentsVersion* versions) {
    // The version walk below writes through a reference to the record, so a null one has to be
    // turned away first and counts as an invalid region.
    if (versions == nullptr) return 0;
    return morix::at_c_boundary<morix::ZeroOutcomes<uint32_t>>([&]() -> uint32_t {
        return morix::check_boot_code_region(
            kFCoEChain, "ValidateVintFCBootCode", image, image_size, region, device_id, [&](Bytes chain) {
                // Region 0x11 holds the boot-code expansion and has version fields of its own.
                // Without the distinction, its versions would go to the fields of the main boot
                // code from region 0x07.
                const auto fields =
                    region->regionCode == 0x11 ? morix::BootCodeFields::Expansion : morix::BootCodeFields::Main;
                return morix::walk_boot_code_versions(chain, device_id, *versions, fields);
            });
    });
}

// --- version-only checks --------------------------------------------------------------------

uint32_t ValidatePelkoSignatureRegion(const uint8_t*, uint32_t, const ILT_Region_t* region, SCnaFlashImageVersions*) {
    // The version comes from the table entry, not from the component, and goes to the log without
    // being recorded. The region is accepted in any case.
    if (region != nullptr)
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "ValidatePelkoSignatureRegion: version %u.%u.%u", region->regionVerMajor,
                       region->regionVerMinor, region->regionVerSubMinor);
    return 1;
}

uint32_t ValidatePelkoMpiFw(const uint8_t* image, uint32_t image_size, const ILT_Region_t* region,
                            SCnaFlashImageVersions* versions) {
    // A component that is missing or shorter than 28 bytes leaves the version untouched and is
    // still accepted. The other checks in this group that read a component follow the same rule,
    // so their result says nothing about the content.
    const auto c = component_with(image, image_size, region, kFirmwareVersionEnd, "ValidatePelkoMpiFw");
    if (c && versions != nullptr) firmware_header_version(*c, versions->MpiFwVersion.New);
    return 1;
}

uint32_t ValidatePelkoDuvFw(const uint8_t* image, uint32_t image_size, const ILT_Region_t* region,
                            SCnaFlashImageVersions* versions) {
    const auto c = component_with(image, image_size, region, kDuvVersionEnd, "ValidatePelkoDuvFw");
    // This record keeps the Duv firmware version in its EDC field, taken from bytes 79, 78 and 77
    // with the major number first.
    if (c && versions != nullptr) reversed_bytes(*c, 76, versions->EdcFwVersion.New);
    return 1;
}

uint32_t ValidatePelkoDuvSoftROM(const uint8_t* image, uint32_t image_size, const ILT_Region_t* region,
                                 SCnaFlashImageVersions* versions) {
    const auto c = component_with(image, image_size, region, kDuvVersionEnd, "ValidatePelkoDuvSoftROM");
    // The soft ROM version lies at the same place as that of the firmware but goes to the boot
    // loader field, so the two do not overwrite each other.
    if (c && versions != nullptr) reversed_bytes(*c, 76, versions->BootLoaderVersion.New);
    return 1;
}

uint32_t ValidatePelkoTrunkingDuvFw(const uint8_t*, uint32_t, const ILT_Region_t*, SCnaFlashImageVersions*) {
    return 1;
}

uint32_t ValidateMpiFw(const uint8_t* image, uint32_t image_size, const ILT_Region_t* region,
                       SFlashComponentsVersion* versions) {
    const auto c = component_with(image, image_size, region, kFirmwareVersionEnd, "ValidateMpiFw");
    if (c && versions != nullptr) firmware_header_version(*c, versions->MpiFwVersion);
    return 1;
}

uint32_t ValidateMPISoftROM(const uint8_t* image, uint32_t image_size, const ILT_Region_t* region,
                            SFlashComponentsVersion* versions) {
    const auto c = component_with(image, image_size, region, kFirmwareVersionEnd, "ValidateMPISoftROM");
    if (c && versions != nullptr) firmware_header_version(*c, versions->MpiSoftRomVersion);
    return 1;
}

uint32_t ValidateDuvFw(const uint8_t* image, uint32_t image_size, const ILT_Region_t* region,
                       SFlashComponentsVersion* versions) {
    // The comma drops what the version reader returns, so a version that cannot be read does not
    // fail the region.
    return GetDuvFwVersion(image, image_size, region, versions), 1;
}

uint32_t ValidateDUVSoftROM(const uint8_t* image, uint32_t image_size, const ILT_Region_t* region,
                            SFlashComponentsVersion* versions) {
    return GetDUVSoftROMVersion(image, image_size, region, versions), 1;
}

uint32_t ValidateDUVBoardConfig(const uint8_t* image, uint32_t image_size, const ILT_Region_t* region,
                                SFlashComponentsVersion* versions) {
    // Eight bytes are enough: the version is read backwards from byte 7. The preload area, FC
    // board configuration and PCIe serdes checks below read the same place into their own fields.
    const auto c = component_with(image, image_size, region, kShortVersionEnd, "ValidateDUVBoardConfig");
    if (c && versions != nullptr) reversed_bytes(*c, 4, versions->DuvBrdCfgVersion);
    return 1;
}

uint32_t ValidateFwPreloadArea(const uint8_t* image, uint32_t image_size, const ILT_Region_t* region,
                               SFlashComponentsVersion* versions) {
    const auto c = component_with(image, image_size, region, kShortVersionEnd, "ValidateFwPreloadArea");
    if (c && versions != nullptr) reversed_bytes(*c, 4, versions->FwPreloadVersion);
    return 1;
}

uint32_t ValidateFcBoardConfig(const uint8_t* image, uint32_t image_size, const ILT_Region_t* region,
                               SFlashComponentsVersion* versions) {
    const auto c = component_with(image, image_size, region, kShortVersionEnd, "ValidateFcBoardConfig");
    if (c && versions != nullptr) reversed_bytes(*c, 4, versions->FcBrdCfgVersion);
    return 1;
}

uint32_t ValidatePCIeSerdes(const uint8_t* image, uint32_t image_size, const ILT_Region_t* region,
                            SFlashComponentsVersion* versions) {
    const auto c = component_with(image, image_size, region, kShortVersionEnd, "ValidatePCIeSerdes");
    if (c && versions != nullptr) reversed_bytes(*c, 4, versions->PcieSerdesVersion);
    return 1;
}

uint32_t ValidateFcSoftROM(const uint8_t*, uint32_t, const ILT_Region_t*, SFlashComponentsVersion*) { return 1; }

// --- signature region and RISC firmware -----------------------------------------------------

uint32_t ValidateVintSignatureRegion(const uint8_t* image, uint32_t image_size, const ILT_Region_t* region,
                                     SFlashComponentsVersion* versions) {
    constexpr const char* who = "ValidateVintSignatureRegion";
    const auto c = component_of(image, image_size, region, who);
    // Here a component outside the image is invalid, unlike in the version-only checks above.
    if (!c) return 0;
    // The size is tested first so that the four marker bytes can be read from a very short
    // component.
    const bool head = c->size() >= 4 && brenik::le::load32(c->data()) == VINT_SIGNATURE_MARKER;
    if (c->size() < VINT_SIGNATURE_REGION_SIZE) {
        // A marked region too short for its tail cannot be the format it claims.
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: %zu-byte region %s", who, c->size(),
                       head ? "marked but too short: invalid" : "without markers: accepted");
        return head ? 0 : 1;
    }
    // The tail marker is looked for at the end of the fixed region size, not at the end of the
    // component, which may be longer.
    const bool tail = brenik::le::load32(c->data() + VINT_SIGNATURE_REGION_SIZE - 4) == VINT_SIGNATURE_MARKER;
    // The checksum is tested only when both markers are present. With either one missing, a region
    // of full size is accepted and no version is recorded.
    if (!head || !tail) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: no signature markers, accepted unchecked", who);
        return 1;
    }
    const std::uint32_t length = brenik::le::load32(c->data() + 12);
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: checksum 0x%08X, length %u", who, brenik::le::load32(c->data() + 8),
                   length);
    // The length comes from the image itself, so it is held against the component size before the
    // sum runs over that many bytes. A length of 0x2000 in a 0x1000-byte component is refused
    // without summing. A non-zero result from the checksum routine means a mismatch.
    if (length > c->size() || VerifyChecksum32(c->data(), length, 8) != 0) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "Invalid data!");
        return 0;
    }
    if (versions != nullptr) {
        // Written only once the checksum has passed. The bytes are stored in reverse: 00 03 02 01
        // at offsets 4 to 7 records 1, 2, 3.
        versions->SignatureVersion[0] = (*c)[7];
        versions->SignatureVersion[1] = (*c)[6];
        versions->SignatureVersion[2] = (*c)[5];
    }
    return 1;
}

uint32_t ValidateRiscFirmware(const uint8_t* image, uint32_t image_size, const ILT_Region_t* region,
                              SFlashComponentsVersion* versions, uint32_t supported) {
    const auto c = component_of(image, image_size, region, "ValidateRiscFirmware");
    SFirmwareHeader header;
    // The missing component is tested first, as the header reader is given its bytes. After this
    // line the header is filled.
    if (!c || GetFirmwareHeader(&header, c->data(), static_cast<std::uint32_t>(c->size())) == 0) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "ValidateRiscFirmware: no firmware header");
        return 0;
    }
    // Recorded before the region is tested against the header, so the version is there to report
    // even for firmware that does not fit.
    if (versions != nullptr) GetRiscFirmwareVersion(versions, &header);
    return ValidateFirmwareGeneric(region, supported, &header);
}

// Works on firmware bytes directly, without a region to compare with, and answers with the two
// RISC_FIRMWARE_GENERIC constants, which callers should compare by name.
uint32_t ValidateRiscFirmwareGeneric(const uint8_t* firmware, uint32_t size, SCnaFlashImageVersions* versions,
                                     uint32_t supported) {
    SFirmwareHeader header;
    if (firmware == nullptr || GetFirmwareHeader(&header, firmware, size) == 0) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "ValidateRiscFirmwareGeneric: no firmware header in %u bytes", size);
        return RISC_FIRMWARE_GENERIC_INVALID;
    }
    if (versions != nullptr) GetRiscVersion(versions, &header);
    // The header keeps this word big-endian. The match is exact: the value must equal the one
    // asked for, not merely share bits with it.
    const bool chip = HLPR_BEndian4(header.chipSupport) == supported;
    // Compares exactly eight characters, case included, and needs no terminating zero in the
    // image.
    const bool text = std::string_view(reinterpret_cast<const char*>(firmware) + kFirmwareTextAt,
                                       kFirmwareText.size()) == kFirmwareText;
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "ValidateRiscFirmwareGeneric: supported 0x%X (wanted 0x%X), text %s",
                   HLPR_BEndian4(header.chipSupport), supported, text ? "right" : "wrong");
    // Both tests must pass. The log line above shows each result, which tells a wrong chip from a
    // wrong text when the return value does not.
    return chip && text ? RISC_FIRMWARE_GENERIC_VALID : RISC_FIRMWARE_GENERIC_INVALID;
}

}  // extern "C"
