// The library's image validation and versions: which region goes to which
// check for which family, the option-ROM version walks into the library's
// record, the image's component versions, the layout table's stamp and the
// whole check of an image against an adapter. The walk over region entries,
// the dispatch machinery, the option-ROM chain walk and the stamp are the
// tool engine's bodies run with the library's profiles; the checks they call
// are the library's own (bkfubootcode.h, bkfuilt.h).
#include "morix/bkfuvalidate.h"

#include "bkfubootcode_internal.h"
#include "morix/bkfuilt.h"
#include "familyvalidation_internal.h"
#include "imageprofile.h"
#include "imageversions_internal.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>

namespace {

using Bytes = std::span<const std::uint8_t>;
using morix::BootImageKind;
using morix::LogLevel;
using morix::bkfu::library_log_sink;

// The three functions here that walk the region table share this profile. bkfuValidateFlash
// compares a count from one of them with a count from another, so both have to accept or refuse a
// table on the same terms and over the same limit of entries.
constexpr morix::RegionWalkProfile kLibraryWalk{&library_log_sink, BKFU_MAX_WALKED_REGIONS};

// Passed for both subsystem numbers in image_family, so that a probe of the card list turns on the
// device number alone.
constexpr std::uint32_t kAnySubsystem = 0xFFFF;

// Region status codes (the same as the tool engine's, familyvalidation.h).
constexpr std::uint8_t kNicBoot = REGION_STATUS_NIC_BOOT;
constexpr std::uint8_t kBootCode = REGION_STATUS_BOOT_CODE;
constexpr std::uint8_t kMpi = REGION_STATUS_MPI;
constexpr std::uint8_t kEdc = REGION_STATUS_EDC;
constexpr std::uint8_t kRisc = REGION_STATUS_RISC;
constexpr std::uint8_t kBootloader = REGION_STATUS_BOOTLOADER;
constexpr std::uint8_t kVarnick = REGION_STATUS_VARNICK;
constexpr std::uint8_t kCrbinit = REGION_STATUS_CRBINIT;
constexpr std::uint8_t kNicFirmware = REGION_STATUS_NIC_FIRMWARE;

// --- option-ROM version walks ---------------------------------------------------

using BootField = SBkfuBootVersion SBkfuImageVersions::*;
using V = SBkfuImageVersions;

// The record fields of one adapter function by image kind; null where the
// function takes no image of that kind.
struct Fields {
    // These are member pointers, so a constant table can name a destination before a record
    // exists. walk_versions joins them with the caller's record at the moment an image is met.
    BootField bios;
    BootField pxe;
    BootField fcode;
    BootField efi;
};

// Rows are searched by exact device number and the first match wins. Two rows may share one set of
// fields, as 0x8041 and 0x8044 do for Drusa.
struct WalkRow {
    std::uint16_t device_id;
    Fields fields;
};

// BIOS and PXE point at the same member, here and in the other sets, so a chain holding both kinds
// has a single place for the two versions.
constexpr Fields kNic{&V::NicBiosVersion, &V::NicBiosVersion, &V::NicFCodeVersion, &V::NicEfiVersion};
constexpr Fields kIscsi{&V::IscsiBiosVersion, &V::IscsiBiosVersion, &V::IscsiFCodeVersion, &V::IscsiEfiVersion};
constexpr Fields kFc{&V::FcBiosVersion, &V::FcBiosVersion, &V::FcFCodeVersion, &V::FcEfiVersion};
// The library keeps the Wenna FCoE function's BIOS (and PXE) in the FC field.
constexpr Fields kWennaFcoe{&V::FcBiosVersion, &V::FcBiosVersion, &V::FcoeFCodeVersion, &V::FcoeEfiVersion};

// The first walk knows no PXE image at all (its profile ends the walk there).
constexpr WalkRow kDervaanWalk[] = {{0x8000, kNic}, {0x8001, kFc}};
// The partition device 0x8023 has no row. The version walk that bkfuValidateK4XNICPartition asks
// for therefore gets a null field for each image kind.
constexpr WalkRow kK4XWalk[] = {{0x8020, kNic}, {0x8021, kFc}, {0x8022, kIscsi}};
// The same image kind lands in different members depending on the device walked. An EFI version
// goes to FcoeEfiVersion for 0x8031 and to FcEfiVersion for 0x2031, while the BIOS version goes to
// FcBiosVersion for both.
constexpr WalkRow kWennaWalk[] = {{0x8030, kNic}, {0x8031, kWennaFcoe}, {0x8032, kIscsi}, {0x2031, kFc}};
// Differs from kWennaFcoe in the BIOS and PXE members alone: here they have FCoE fields of their
// own and do not share the FC one.
constexpr Fields kFcoe{&V::FcoeBiosVersion, &V::FcoeBiosVersion, &V::FcoeFCodeVersion, &V::FcoeEfiVersion};
// Drusa's FCoE function is 0x8041 on the adapter and 0x8044 in the images.
constexpr WalkRow kDrusaWalk[] = {{0x8040, kNic}, {0x8041, kFcoe}, {0x8044, kFcoe}, {0x8042, kIscsi}};

// Equal to kNoPxe but for the flag that admits PXE images. Both read headers through
// bkfuGetHeaderAndData and print through the library's log, so the walks see images just as the
// library's exported readers do.
constexpr morix::ChainWalkProfile kKnowsPxe{&library_log_sink, bkfuGetHeaderAndData, bkfuPrintDataStructure, true,
                                            BKFU_WALK_UNKNOWN_IMAGE};
constexpr morix::ChainWalkProfile kNoPxe{&library_log_sink, bkfuGetHeaderAndData, bkfuPrintDataStructure, false,
                                         BKFU_WALK_UNKNOWN_IMAGE};

// The switch has no default, so a compiler that warns about unhandled enumerators can point here
// when a kind is added. The null after it answers a value outside the enumeration, and
// walk_versions treats it like a kind without a field.
BootField field_of(const Fields& f, BootImageKind kind) {
    switch (kind) {
    case BootImageKind::Bios: return f.bios;
    case BootImageKind::Pxe: return f.pxe;
    case BootImageKind::FCode: return f.fcode;
    case BootImageKind::Efi: return f.efi;
    }
    return nullptr;
}

// Finds the device's row, then lets the engine walk the chain and ask, image by image, where the
// version belongs. A device without a row does not end the call early: the chain is still walked,
// and the lookup answers null for each kind. The four exported version functions differ only in
// the table, profile and log name they pass here.
std::uint32_t walk_versions(std::span<const WalkRow> table, const morix::ChainWalkProfile& profile, const char* name,
                            const std::uint8_t* chain, std::uint32_t size, SBkfuImageVersions* versions,
                            std::uint16_t device_id) {
    // A missing chain or record gives the same answer as a broken chain. The test comes first
    // because the lookup below dereferences the record and the span is built from the chain
    // pointer.
    if (chain == nullptr || versions == nullptr) return BOOT_CODE_CHAIN_BROKEN;
    const auto row =
        std::find_if(table.begin(), table.end(), [&](const WalkRow& r) { return r.device_id == device_id; });
    // The pointer refers into a constexpr table at namespace scope, so it stays valid for the
    // whole walk.
    const Fields* fields = row == table.end() ? nullptr : &row->fields;
    return morix::walk_option_rom_chain(
        Bytes(chain, size), device_id,
        [&](BootImageKind kind) -> std::uint8_t* {
            if (fields == nullptr) return nullptr;
            const BootField field = field_of(*fields, kind);
            // The engine knows nothing of the record's type and gets a bare byte pointer to Major.
            // Anything it stores past that byte depends on the member order of SBkfuBootVersion.
            return field == nullptr ? nullptr : &(versions->*field).Major;
        },
        name, profile);
}

// --- boot-code checks ------------------------------------------------------------

// The locator after a chain: the end must be found within the chain
// (`required`) or, when it is not, the test is skipped; where it is found,
// the 16 bytes there must pass the library's locator check.
template <bool Required>
bool locator_follows(Bytes chain) {
    // In a chain of 0x8000 bytes whose end is found at offset 0x7E00, the locator check is given
    // that address and the remaining 0x200 bytes.
    const std::uint8_t* end = bkfuGetBootCodeEnd(chain.data(), static_cast<std::uint32_t>(chain.size()));
    // A chain without a findable end fails the K4X checks, where Required is true, and passes
    // those of the first converged family, where it is false.
    if (end == nullptr) return !Required;
    // This has to come before the subtraction below, which would wrap to a huge length for an end
    // past the chain. An end exactly at the chain's last byte plus one is let through with a rest
    // of 0, and the locator check judges that size.
    if (end < chain.data() || end > chain.data() + chain.size()) return false;
    const auto rest = static_cast<std::uint32_t>(chain.size() - static_cast<std::size_t>(end - chain.data()));
    return bkfuValidateFLTLocator(end, rest) != 0;
}

// The library's boot-code checks by header rules and by what follows the
// chain: nothing (Wenna), a locator that must be there (K4X), or one looked
// at only when the chain's end is found (first converged family).
constexpr morix::BootCodeSteps kNicChain{&library_log_sink, bkfuValidateNICPciHeaders, nullptr};
constexpr morix::BootCodeSteps kFCoEChain{&library_log_sink, bkfuValidateFCoEPciHeaders, nullptr};
constexpr morix::BootCodeSteps kIscsiChain{&library_log_sink, bkfuValidateiSCSIPciHeaders, nullptr};
// Its header rule runs the chain check at the Structure level, where the NIC rule uses the Nic
// level, and no locator test follows. bkfuValidateK4XNICPartition uses it, and none of the
// dispatch tables names that check.
constexpr morix::BootCodeSteps kNicPartitionChain{&library_log_sink, bkfuValidateNICPartitionPciHeaders, nullptr};
constexpr morix::BootCodeSteps kNicLocated{&library_log_sink, bkfuValidateNICPciHeaders, locator_follows<true>};
constexpr morix::BootCodeSteps kFCoELocated{&library_log_sink, bkfuValidateFCoEPciHeaders, locator_follows<true>};
constexpr morix::BootCodeSteps kIscsiLocated{&library_log_sink, bkfuValidateiSCSIPciHeaders, locator_follows<true>};
constexpr morix::BootCodeSteps kNicLocatedWhenEnded{&library_log_sink, bkfuValidateNICPciHeaders,
                                                    locator_follows<false>};
constexpr morix::BootCodeSteps kFCoELocatedWhenEnded{&library_log_sink, bkfuValidateFCoEPciHeaders,
                                                     locator_follows<false>};

// --- region dispatch tables --------------------------------------------------------

struct Context {
    // Borrowed pointers for one dispatch. The structure gives the different check functions one
    // common argument, so that they fit in the same kind of table row.
    const std::uint8_t* image;
    std::uint32_t size;
    const ILT_Region_t* region;
    SBkfuImageVersions* versions;
};

using Row = morix::RegionRow<Context>;

// Checks of the library that take an image and its region entry.
template <std::uint32_t (*Check)(const std::uint8_t*, std::uint32_t, const ILT_Region_t*, SBkfuImageVersions*)>
std::uint32_t image_check(const Context& c) {
    // The check is a template argument, not a stored pointer, so each instance is a plain function
    // that a constexpr row can name directly.
    return Check(c.image, c.size, c.region, c.versions);
}

// Boot-code checks run for a fixed device.
template <std::uint32_t (*Check)(const std::uint8_t*, std::uint32_t, const ILT_Region_t*, std::uint16_t,
                                 SBkfuImageVersions*),
          std::uint16_t Device>
std::uint32_t boot_check(const Context& c) {
    // Device is the number handed to the check itself. The number for the version walk is chosen
    // where the check is defined and can differ: the Wenna FC row passes 0x2031 here, while
    // bkfuValidateWennaFCBootCode fixes its walk at 0x8031.
    return Check(c.image, c.size, c.region, Device, c.versions);
}

template <std::uint32_t ChipSupport>
std::uint32_t risc_check(const Context& c) {
    // ChipSupport goes through unchanged as the last argument, which lets one firmware check serve
    // regions of different families with different masks.
    return bkfuValidateRiscFirmwareImage(c.image, c.size, c.region, c.versions, ChipSupport);
}

// The configuration check answers 4 when it has no memory: only 1 is valid.
std::uint32_t mpi_config(const Context& c) {
    // A plain test for nonzero would take the 4 for a pass, so the answer is reduced to 1 or 0
    // before the dispatcher sees it.
    return bkfuValidateMpiConfigParamImage(c.image, c.size, c.region, c.versions) == 1 ? 1 : 0;
}

// The three values are separate bits, and the table picks among them, not the region code alone.
// Region 0x01 is checked with 8 in the first family's table and with 0x20 in Wenna's, where region
// 0xA4 takes 0x10.
constexpr std::uint32_t kConvergedRiscSupport = 8;
constexpr std::uint32_t kFcRiscSupport = 0x20;
constexpr std::uint32_t kFcoeRiscSupport = 0x10;

// A row holds the region code, the name for the log, the check to run and the status to answer
// when that check fails. Codes 0x41 and 0x40 share kMpi, so the status does not tell which of the
// two regions was refused.
constexpr Row kDervaanRows[] = {
    {0x2E, "NIC_BOOT_CODE_FCOE", boot_check<bkfuValidateNICBootCode, 0x8000>, kNicBoot},
    {0x07, "BOOT_CODE_FCOE", boot_check<bkfuValidateFCoEBootCode, 0x8001>, kBootCode},
    {0x41, "MPI_CONFIG_PARAMS", mpi_config, kMpi},
    {0x40, "MPI_RISC_FW_FCOE", image_check<bkfuValidateMpiFirmwareImage>, kMpi},
    {0x45, "EDC_PHY_FW_FCOE", image_check<bkfuValidateEdcFirmwareImage>, kEdc},
    {0x01, "UNCPMPRESSED_FW_FCOE", risc_check<kConvergedRiscSupport>, kRisc},
};

// A null check marks a region that is known but not examined, such as 0x71; a null name goes with
// 0x81. Listing such codes keeps them apart from unknown ones, which kWarnUnknown logs with a
// warning. Codes 0x74 and 0x97 run the same firmware check and fail with the same status.
constexpr Row kK4XRows[] = {
    {0x2E, "K4X_NIC_BOOT_CODE", boot_check<bkfuValidateK4XNICBootCode, 0x8020>, kNicBoot},
    {0x07, "K4X_FCOE_BOOT_CODE", boot_check<bkfuValidateK4XFCoEBootCode, 0x8021>, kBootCode},
    {0x4F, "K4X_ISCSI_BOOT_CODE", boot_check<bkfuValidateK4XiSCSIBootCode, 0x8022>, kBootCode},
    {0x70, "K4X_CRBINIT", image_check<bkfuValidateCRBinitImage>, kCrbinit},
    {0x72, "K4X_BOOTLOADER", image_check<bkfuValidateBootloaderImage>, kBootloader},
    {0x73, "K4X_VARNICK", image_check<bkfuValidateVarnickImage>, kVarnick},
    {0x74, "K4X_FW_IMAGE", image_check<bkfuValidateK4XFirmwareImage>, kNicFirmware},
    {0x97, "K4X_FW_IMAGE", image_check<bkfuValidateK4XFirmwareImage>, kNicFirmware},
    {0x71, "K4X_BOARD_CONFIG", nullptr, 0},
    {0x81, nullptr, nullptr, 0},
};

// Regions 0x07, 0xA2 and 0x4F fail with the same kBootCode. The status alone does not tell which
// boot code was refused, which is why bkfuValidateImageComponents logs the region code beside it.
constexpr Row kWennaRows[] = {
    {0x07, "OPT_ROM_REGION_WENNA_BOOT_CODE_FC", boot_check<bkfuValidateWennaFCBootCode, 0x2031>, kBootCode},
    {0x2E, "OPT_ROM_REGION_WENNA_BOOT_CODE_NIC", boot_check<bkfuValidateWennaNICBootCode, 0x8030>, kNicBoot},
    {0xA2, "OPT_ROM_REGION_WENNA_BOOT_CODE_FCOE", boot_check<bkfuValidateWennaFCoEBootCode, 0x8031>, kBootCode},
    {0x4F, "OPT_ROM_REGION_WENNA_BOOT_CODE_ISCSI", boot_check<bkfuValidateWennaiSCSIBootCode, 0x8032>, kBootCode},
    {0x70, "OPT_ROM_REGION_WENNA_CRBINIT", image_check<bkfuValidateCRBinitImage>, kCrbinit},
    {0x72, "OPT_ROM_REGION_WENNA_BOOTLOADER", image_check<bkfuValidateBootloaderImage>, kBootloader},
    {0x73, "OPT_ROM_REGION_WENNA_VARNICK", image_check<bkfuValidateVarnickImage>, kVarnick},
    {0x97, "OPT_ROM_REGION_WENNA_FW_IMAGE", image_check<bkfuValidateK4XFirmwareImage>, kNicFirmware},
    // The library's RISC firmware failures give the NIC firmware's code.
    {0x01, "OPT_ROM_REGION_WENNA_FW_IMAGE_FC", risc_check<kFcRiscSupport>, kNicFirmware},
    {0xA4, "OPT_ROM_REGION_WENNA_FW_IMAGE_FCOE", risc_check<kFcoeRiscSupport>, kNicFirmware},
    // The FC VPD regions and the NIC VPD are the update's, not the check's.
    {0x14, nullptr, nullptr, 0},
    {0x16, nullptr, nullptr, 0},
    {0x81, nullptr, nullptr, 0},
};

// The boot-code rows reuse the Wenna checks with Drusa's numbers for the headers, while those
// checks keep their own fixed number for the version walk. The NIC row, for instance, checks as
// 0x8040 and walks as 0x8030. A change to a Wenna boot-code check therefore changes Drusa as well.
constexpr Row kDrusaRows[] = {
    {0x2E, "OPT_ROM_REGION_DRUSA_BOOT_CODE_NIC", boot_check<bkfuValidateWennaNICBootCode, 0x8040>, kNicBoot},
    {0xA2, "OPT_ROM_REGION_DRUSA_BOOT_CODE_FCOE", boot_check<bkfuValidateWennaFCoEBootCode, 0x8041>, kBootCode},
    {0x4F, "OPT_ROM_REGION_DRUSA_BOOT_CODE_ISCSI", boot_check<bkfuValidateWennaiSCSIBootCode, 0x8042>, kBootCode},
    {0x70, "OPT_ROM_REGION_DRUSA_CRBINIT", image_check<bkfuValidateCRBinitImage>, kCrbinit},
    {0x72, "OPT_ROM_REGION_DRUSA_BOOTLOADER", image_check<bkfuValidateBootloaderImage>, kBootloader},
    {0x73, "OPT_ROM_REGION_DRUSA_VARNICK", image_check<bkfuValidateVarnickImage>, kVarnick},
    {0x97, "OPT_ROM_REGION_DRUSA_FW_IMAGE", image_check<bkfuValidateK4XFirmwareImage>, kNicFirmware},
    {0x01, "OPT_ROM_REGION_DRUSA_FW_IMAGE_FC (not checked)", nullptr, 0, LogLevel::warning},
    {0xA4, "OPT_ROM_REGION_DRUSA_FW_IMAGE_FCOE (not checked)", nullptr, 0, LogLevel::warning},
    {0x71, "OPT_ROM_REGION_DRUSA_BOARD_CONFIG", nullptr, 0},
    {0xA3, "OPT_ROM_REGION_DRUSA_MINI_DUMP_TEMPLATE", nullptr, 0},
    {0xB1, "OPT_ROM_REGION_DRUSA_RESET", nullptr, 0},
    {0x81, nullptr, nullptr, 0},
};

// The first converged family's dispatcher refuses what it does not know;
// the others accept it with a warning.
constexpr morix::DispatchProfile kRefuseUnknown{&library_log_sink, LogLevel::debug, BKFU_REGION_STATUS_UNKNOWN};
// The last value is the status for a region without a row. With 0 the region passes and is counted
// by bkfuValidateImageComponents, so its total still agrees with bkfuHowManyImagesForCardType,
// which does not look at region codes.
constexpr morix::DispatchProfile kWarnUnknown{&library_log_sink, LogLevel::warning, 0};

// Common body of the four family dispatchers, where 0 means the region is accepted and another
// value names what failed. The Context is a temporary that lives until dispatch_region returns, so
// a check must not keep its address.
std::uint8_t dispatch(std::span<const Row> rows, const char* who, const morix::DispatchProfile& profile,
                      const ILT_Region_t* region, const std::uint8_t* image, std::uint32_t size,
                      SBkfuImageVersions* versions) {
    // A null region gives the same 0 as an accepted one. The loops in this library that call a
    // dispatcher test the entry for null first and treat it as an error of their own.
    if (region == nullptr) return 0;
    return morix::dispatch_region(rows, who, region->regionCode, Context{image, size, region, versions}, profile);
}

using Dispatcher = std::uint8_t (*)(const ILT_Region_t*, const std::uint8_t*, std::uint32_t, SBkfuImageVersions*);

// The dispatcher of the device's family; null for a family the library
// does not validate.
Dispatcher family_dispatcher(std::uint32_t device_id) {
    const auto id = static_cast<std::int32_t>(device_id);
    if (bkfuIsDervaanDevice(id) != 0) return bkfuValidateImages;
    if (bkfuIsK4XDevice(id) != 0) return bkfuValidateK4XImages;
    if (bkfuIsWennaDevice(id) != 0) return bkfuValidateWennaImages;
    if (bkfuIsDrusaDevice(id) != 0) return bkfuValidateDrusaImages;
    // The caller has to test for this null. bkfuValidateImageComponents does so for each matching
    // region and then answers with a failed walk.
    return nullptr;
}

// --- table access ------------------------------------------------------------------

void copy_image_version(const std::uint8_t* image, std::uint32_t size, SBkfuImageVersions& versions) {
    // An image too short for the header leaves the record's version as it was. No error is
    // reported from here; the walk over the region table is what refuses a bad image.
    if (image == nullptr || size < sizeof(ILT_Header_t)) return;
    ILT_Header_t h;
    // Copied out because the image is a plain byte buffer with no promise of the alignment that
    // ILT_Header_t needs.
    std::memcpy(&h, image, sizeof h);
    versions.ImageVersion.Major = h.imageVersion[0];
    versions.ImageVersion.Minor = h.imageVersion[1];
    versions.ImageVersion.SubMinor = h.imageVersion[2];
}

// A region revision of 0 fits any chip, and another value fits that chip revision alone. A region
// marked 2 applies to chip revision 2 and not to 1, and a chip revision of 0 matches just the
// unmarked regions.
bool revision_applies(const ILT_Region_t& r, std::uint16_t chip_revision) {
    return r.chipRevision == 0 || r.chipRevision == chip_revision;
}

// --- image component versions ----------------------------------------------------

enum class ImageFamily { Dervaan, K4X, Wenna, Drusa };

struct FamilyProbe {
    std::uint32_t device_id;
    ImageFamily family;
};

// Order matters, since the first hit decides: an image whose card list names both 0x8020 and
// 0x8030 is taken as K4X. Dervaan is not probed because it is the fallback.
constexpr FamilyProbe kFamilyProbes[] = {
    {0x8020, ImageFamily::K4X}, {0x8030, ImageFamily::Wenna}, {0x8040, ImageFamily::Drusa}};

// Derives the family from the image's own card list, for the caller that has no adapter to ask.
// For an image listing just 0x8030 the first probe misses, the second hits and the answer is
// Wenna.
ImageFamily image_family(const std::uint8_t* image, std::uint32_t size) {
    for (const FamilyProbe& probe : kFamilyProbes)
        if (bkfuILT_CardTypeList_SearchSignatureInDefaultCardList(image, size, probe.device_id, kAnySubsystem,
                                                                  kAnySubsystem) != 0)
            return probe.family;
    // Reached when none of the three probes hits, so this answer also covers an image whose card
    // list names none of the known devices.
    return ImageFamily::Dervaan;
}

// Counterpart of family_dispatcher that starts from the image's family and not from a device
// number. bkfuGetImageFWVersions calls the result without testing it, so a new enumerator needs a
// case here as well.
Dispatcher dispatcher_of(ImageFamily f) {
    switch (f) {
    case ImageFamily::Dervaan: return bkfuValidateImages;
    case ImageFamily::K4X: return bkfuValidateK4XImages;
    case ImageFamily::Wenna: return bkfuValidateWennaImages;
    case ImageFamily::Drusa: return bkfuValidateDrusaImages;
    }
    return nullptr;
}

// The same code as the MPI_RISC_FW_FCOE row of kDervaanRows. bkfuGetImageFWVersions uses it to
// read a version without running that row's check.
constexpr std::uint16_t kMpiFirmwareRegion = 0x40;

// What the region dispatchers and the boot-code version walks answer when
// their body throws.
using DispatchOutcomes = brenik::StatusOutcomes<uint8_t, BKFU_ERR_NO_MEMORY, BKFU_ERR_FAILED>;
using BootVersionsOutcomes = brenik::StatusOutcomes<uint32_t, BKFU_ERR_NO_MEMORY, BOOT_CODE_CHAIN_BROKEN>;

}  // namespace

extern "C" {

// --- count and component walk ----------------------------------------------------------

uint32_t bkfuHowManyImagesForCardType(const uint8_t* image, uint32_t image_size, uint16_t card_type,
                                      uint16_t chip_revision) {
    const auto regions = morix::walked_region_entries(image, image_size, "bkfuHowManyImagesForCardType", kLibraryWalk);
    // A refused table and a table without a matching region both give 0. bkfuValidateFlash can
    // still tell them apart, because bkfuValidateImageComponents answers a refused table with a
    // negative number.
    if (!regions) return 0;
    // A card type with the swap bit (0xFFFF: no list names the adapter)
    // counts only the regions meant for every card type.
    const std::uint16_t type = (card_type & ILT_CARD_TYPE_SWAP_BIT) != 0 ? 0 : card_type;
    std::uint32_t count = 0;
    for (std::uint16_t i = 0; i < *regions; ++i) {
        // An entry that cannot be fetched is left out of the count here, while
        // bkfuValidateImageComponents takes it as a failure.
        const ILT_Region_t* r = bkfuILT_Region_GetRegionByIndex(image, image_size, i);
        if (r != nullptr && bkfuCardTypeCompare(r->swapModeCardType, type) != 0 && revision_applies(*r, chip_revision))
            ++count;
    }
    bkfuLogMessage(BKFU_LOG_DEBUG, "bkfuHowManyImagesForCardType: %u regions for card type 0x%04X, revision 0x%X",
                   count, card_type, chip_revision);
    return count;
}

// Returns how many regions fit the adapter and passed, or BKFU_WALK_FAILED at the first one that
// does not pass. The count argument is ignored; comparing the two totals is left to
// bkfuValidateFlash. The record is filled as the walk goes on, so after a failure it can hold the
// versions of the regions already checked.
int32_t bkfuValidateImageComponents(uint32_t device_id, uint16_t chip_revision, const uint8_t* image,
                                    uint32_t image_size, uint32_t /*count*/, uint16_t card_type,
                                    SBkfuImageVersions* versions) {
    if (image == nullptr || versions == nullptr) return BKFU_WALK_FAILED;
    // An exception from a check gives the same BKFU_WALK_FAILED as a refused region, so callers
    // need to handle a single negative answer and nothing is thrown into C code.
    return morix::at_c_boundary<brenik::StatusOutcomes<int32_t, BKFU_WALK_FAILED>>([&]() -> int32_t {
        // Done before the table is checked, so the image version is in the record, and in the log
        // line below, even when the walk then fails.
        copy_image_version(image, image_size, *versions);
        bkfuLogMessage(BKFU_LOG_DEBUG, "bkfuValidateImageComponents: image version %02d.%02d.%02d, card type 0x%04X",
                       versions->ImageVersion.Major, versions->ImageVersion.Minor, versions->ImageVersion.SubMinor,
                       card_type);
        const auto regions =
            morix::walked_region_entries(image, image_size, "bkfuValidateImageComponents", kLibraryWalk);
        if (!regions) return BKFU_WALK_FAILED;
        // The family depends on the adapter alone, so it is looked up once before the loop. For a
        // device of no known family the failure appears at the first matching region, and with no
        // matching region the result is 0.
        const Dispatcher check = family_dispatcher(device_id);
        int32_t count = 0;
        for (std::uint16_t i = 0; i < *regions; ++i) {
            const ILT_Region_t* r = bkfuILT_Region_GetRegionByIndex(image, image_size, i);
            if (r == nullptr) return BKFU_WALK_FAILED;  // cannot happen: the entries were checked
            // These are the same two tests that bkfuHowManyImagesForCardType counts by, and they
            // have to change together. If one function let a region through that the other skips,
            // the totals would differ and bkfuValidateFlash would refuse the image.
            if (!revision_applies(*r, chip_revision) || bkfuCardTypeCompare(r->swapModeCardType, card_type) == 0)
                continue;
            // Held at 32 bits because it takes either a dispatcher's 8-bit status or a library
            // error code. It reaches the log only; the caller sees BKFU_WALK_FAILED whatever the
            // reason was.
            const std::uint32_t status =
                check != nullptr ? check(r, image, image_size, versions) : BKFU_ERR_UNSUPPORTED_DEVICE;
            if (status != 0) {
                bkfuLogMessage(BKFU_LOG_DEBUG, "Validated failed with error %u (region 0x%X)", status, r->regionCode);
                return BKFU_WALK_FAILED;
            }
            // Counts accepted regions, including those that have a row but no check. With five
            // regions of which three fit the card type and revision, the result is 3 when those
            // three are accepted.
            ++count;
        }
        return count;
    });
}

// --- region dispatchers --------------------------------------------------------------------

uint8_t bkfuValidateImages(const ILT_Region_t* region, const uint8_t* image, uint32_t image_size,
                           SBkfuImageVersions* versions) {
    return morix::at_c_boundary<DispatchOutcomes>([&]() -> uint8_t {
        // The region codes differ by family as well as the profile. Code 0x70 has no row here and
        // is refused, while the other three dispatchers run bkfuValidateCRBinitImage on it.
        return dispatch(kDervaanRows, "bkfuValidateImages", kRefuseUnknown, region, image, image_size, versions);
    });
}

uint8_t bkfuValidateK4XImages(const ILT_Region_t* region, const uint8_t* image, uint32_t image_size,
                              SBkfuImageVersions* versions) {
    return morix::at_c_boundary<DispatchOutcomes>([&]() -> uint8_t {
        return dispatch(kK4XRows, "bkfuValidateK4XImages", kWarnUnknown, region, image, image_size, versions);
    });
}

uint8_t bkfuValidateWennaImages(const ILT_Region_t* region, const uint8_t* image, uint32_t image_size,
                                SBkfuImageVersions* versions) {
    return morix::at_c_boundary<DispatchOutcomes>([&]() -> uint8_t {
        // Code 0x71 has a row for K4X and for Drusa but none for Wenna, so here it takes the
        // unknown-region path: a warning in the log and status 0.
        return dispatch(kWennaRows, "bkfuValidateWennaImages", kWarnUnknown, region, image, image_size, versions);
    });
}

uint8_t bkfuValidateDrusaImages(const ILT_Region_t* region, const uint8_t* image, uint32_t image_size,
                                SBkfuImageVersions* versions) {
    return morix::at_c_boundary<DispatchOutcomes>([&]() -> uint8_t {
        return dispatch(kDrusaRows, "bkfuValidateDrusaImages", kWarnUnknown, region, image, image_size, versions);
    });
}

// --- boot-code checks -----------------------------------------------------------------------

#define BKFU_BOOT_CODE_CHECK(name, steps, walk, walk_device)                                                      \
    uint32_t name(const uint8_t* image, uint32_t image_size, const ILT_Region_t* region, uint16_t device_id,      \
                  SBkfuImageVersions* versions) {                                                                 \
        return morix::check_boot_code_walk(steps, #name, walk, walk_device, image, image_size, region, device_id, \
                                           versions);                                                             \
    }

// With std::nullopt no walk device is fixed, so the number the dispatch row passes, such as
// 0x8020, is the one the check has to work with. The checks further down fix theirs, which lets a
// Drusa row pass 0x8040 to a Wenna check that walks as 0x8030.
BKFU_BOOT_CODE_CHECK(bkfuValidateK4XNICBootCode, kNicLocated, bkfuGetK4XImageBootVersions, std::nullopt)
BKFU_BOOT_CODE_CHECK(bkfuValidateK4XFCoEBootCode, kFCoELocated, bkfuGetK4XImageBootVersions, std::nullopt)
BKFU_BOOT_CODE_CHECK(bkfuValidateK4XiSCSIBootCode, kIscsiLocated, bkfuGetK4XImageBootVersions, std::nullopt)
BKFU_BOOT_CODE_CHECK(bkfuValidateK4XNICPartition, kNicPartitionChain, bkfuGetK4XImageBootVersions,
                     std::uint16_t{0x8023})
BKFU_BOOT_CODE_CHECK(bkfuValidateWennaNICBootCode, kNicChain, bkfuGetWennaImageBootVersions, std::uint16_t{0x8030})
BKFU_BOOT_CODE_CHECK(bkfuValidateWennaFCoEBootCode, kFCoEChain, bkfuGetWennaImageBootVersions, std::uint16_t{0x8031})
BKFU_BOOT_CODE_CHECK(bkfuValidateWennaiSCSIBootCode, kIscsiChain, bkfuGetWennaImageBootVersions, std::uint16_t{0x8032})
// The FC boot code takes the NIC header rules and is walked as the FCoE function.
BKFU_BOOT_CODE_CHECK(bkfuValidateWennaFCBootCode, kNicChain, bkfuGetWennaImageBootVersions, std::uint16_t{0x8031})
BKFU_BOOT_CODE_CHECK(bkfuValidateNICBootCode, kNicLocatedWhenEnded, bkfuGetImageBootVersions, std::uint16_t{0x8000})
BKFU_BOOT_CODE_CHECK(bkfuValidateFCoEBootCode, kFCoELocatedWhenEnded, bkfuGetImageBootVersions, std::uint16_t{0x8001})

#undef BKFU_BOOT_CODE_CHECK

uint32_t bkfuValidateK4XFLTLocator(const uint8_t* locator, uint32_t size) {
    const uint32_t valid = ValidateK4XFLTLocator(locator, size);
    if (valid == 0) bkfuLogMessage(BKFU_LOG_DEBUG, "bkfuValidateK4XFLTLocator: Invalid FLT locator!");
    return valid;
}

// --- versions --------------------------------------------------------------------------------

uint32_t bkfuGetImageBootVersions(const uint8_t* chain, uint32_t size, SBkfuImageVersions* versions,
                                  uint16_t device_id) {
    return morix::at_c_boundary<BootVersionsOutcomes>([&]() -> uint32_t {
        return walk_versions(kDervaanWalk, kNoPxe, "bkfuGetImageBootVersions", chain, size, versions, device_id);
    });
}

uint32_t bkfuGetK4XImageBootVersions(const uint8_t* chain, uint32_t size, SBkfuImageVersions* versions,
                                     uint16_t device_id) {
    return morix::at_c_boundary<BootVersionsOutcomes>([&]() -> uint32_t {
        return walk_versions(kK4XWalk, kKnowsPxe, "bkfuGetK4XImageBootVersions", chain, size, versions, device_id);
    });
}

uint32_t bkfuGetWennaImageBootVersions(const uint8_t* chain, uint32_t size, SBkfuImageVersions* versions,
                                       uint16_t device_id) {
    return morix::at_c_boundary<BootVersionsOutcomes>([&]() -> uint32_t {
        return walk_versions(kWennaWalk, kKnowsPxe, "bkfuGetWennaImageBootVersions", chain, size, versions, device_id);
    });
}

uint32_t bkfuGetDrusaImageBootVersions(const uint8_t* chain, uint32_t size, SBkfuImageVersions* versions,
                                       uint16_t device_id) {
    return morix::at_c_boundary<BootVersionsOutcomes>([&]() -> uint32_t {
        // Takes both 0x8041 and 0x8044 and fills the same FCoE fields for either. The Drusa
        // dispatch rows do not come through here: they run the Wenna checks, whose walk is
        // bkfuGetWennaImageBootVersions.
        return walk_versions(kDrusaWalk, kKnowsPxe, "bkfuGetDrusaImageBootVersions", chain, size, versions, device_id);
    });
}

// Reads versions without an adapter, so there is no filter by card type or chip revision and each
// region in the table is visited. For K4X, Wenna and Drusa the versions are gathered as a
// by-product of the full region checks. For the Dervaan family they come from the region entry and
// no check is run.
BkfuStatus bkfuGetImageFWVersions(const uint8_t* image, uint32_t image_size, SBkfuImageVersions* versions) {
    if (image == nullptr || versions == nullptr) return BKFU_ERR_FAILED;
    return morix::at_c_boundary<morix::bkfu::BkfuOutcomes>([&]() -> BkfuStatus {
        const auto regions = morix::walked_region_entries(image, image_size, "bkfuGetImageFWVersions", kLibraryWalk);
        // Returns before the record is touched, so a refused table leaves the caller's versions as
        // they were.
        if (!regions) return BKFU_ERR_NO_ILT;
        const ImageFamily family = image_family(image, image_size);
        const Dispatcher check = dispatcher_of(family);
        copy_image_version(image, image_size, *versions);
        // Holds the error while the loop goes on. A later region that passes does not set it back
        // to success.
        BkfuStatus status = BKFU_SUCCESS;
        for (std::uint16_t i = 0; i < *regions; ++i) {
            const ILT_Region_t* r = bkfuILT_Region_GetRegionByIndex(image, image_size, i);
            if (r == nullptr) return BKFU_ERR_NO_ILT;  // cannot happen: the entries were checked
            if (family != ImageFamily::Dervaan) {
                // The loop does not stop at a failed region, so the remaining components still get
                // their versions. The dispatcher's own status is reduced to one error code; the
                // details are in the log.
                if (check(r, image, image_size, versions) != 0) status = BKFU_ERR_INVALID_IMAGE;
                continue;
            }
            if (r->regionCode == kMpiFirmwareRegion) {
                // Taken from the table entry, not from the firmware bytes. If two regions carry
                // this code, the later one in the table wins.
                versions->MpiFwVersion.Major = r->regionVerMajor;
                versions->MpiFwVersion.Minor = r->regionVerMinor;
                versions->MpiFwVersion.SubMinor = r->regionVerSubMinor;
            } else {
                bkfuLogMessage(BKFU_LOG_DEBUG, "bkfuGetImageFWVersions: Unknown DeviceID (region 0x%X)", r->regionCode);
                status = BKFU_ERR_UNSUPPORTED_DEVICE;
            }
        }
        return status;
    });
}

uint32_t bkfuUdpateTimeStamp(uint8_t* destination, uint32_t destination_size, const uint8_t* source,
                             uint32_t source_size) {
    // 0 stands for failure, for a null argument as well as for an exception caught at the boundary
    // below.
    if (destination == nullptr || source == nullptr) return 0;
    static constexpr morix::TimeStampProfile kLibrary{&library_log_sink, "bkfuUdpateTimeStamp", true};
    return morix::at_c_boundary<morix::ZeroOutcomes<uint32_t>>([&]() -> uint32_t {
        return morix::stamp_layout_table(std::span(destination, destination_size), std::span(source, source_size),
                                         kLibrary);
    });
}

// --- the image check against an adapter -------------------------------------------------------

BkfuStatus bkfuValidateFlash(uint32_t device_id, uint32_t subsystem_device_id, uint32_t subsystem_vendor_id,
                             uint16_t chip_revision, uint32_t image_size, const uint8_t* image,
                             SBkfuImageVersions* versions, uint16_t* card_type) {
    if (image == nullptr) return BKFU_ERR_FAILED;
    // The checks write to this local record, and the caller's copy is filled at the very end. A
    // failed check therefore leaves both outputs untouched, and a caller may pass a null versions
    // pointer although bkfuValidateImageComponents refuses one.
    SBkfuImageVersions record{};
    // The order is fixed by what each step needs: the header is checked before the card list is
    // searched, and the card type found there selects the regions to count and check. An error
    // from this step is returned unchanged.
    const BkfuStatus header =
        bkfuValidateILTImageHeader(device_id, subsystem_device_id, subsystem_vendor_id, image, image_size);
    if (header != BKFU_SUCCESS) {
        bkfuLogMessage(BKFU_LOG_ERROR, "bkfuValidateFlash: bkfuValidateILTImageHeader() return error %u", header);
        return header;
    }
    const std::uint16_t type = bkfuILT_K4XCardTypeList_GetMyCardTypeFromCardList(
        image, image_size, device_id, subsystem_device_id, subsystem_vendor_id);
    if (type == ILT_CARD_TYPE_NONE) {
        bkfuLogMessage(BKFU_LOG_ERROR,
                       "bkfuValidateFlash: Unable to find card type that matches current adapter (ssdid=0x%x "
                       "ssvid=0x%x)!",
                       subsystem_device_id, subsystem_vendor_id);
        return BKFU_ERR_NO_CARD_TYPE;
    }
    // Both numbers at full width: an 8-bit compare would take a failed walk
    // (-1) for a count of 255.
    const std::uint32_t count = bkfuHowManyImagesForCardType(image, image_size, type, chip_revision);
    const std::int32_t valid =
        bkfuValidateImageComponents(device_id, chip_revision, image, image_size, count, type, &record);
    // The sign is tested first because the cast would turn -1 into 4294967295. With a count of 3,
    // a result of 3 passes, while 2 or -1 is refused. Two zeros agree as well and go on to the
    // sequence check.
    if (valid < 0 || static_cast<std::uint32_t>(valid) != count) {
        bkfuLogMessage(BKFU_LOG_ERROR, "bkfuValidateFlash: Failed to verify all images!");
        return BKFU_ERR_INVALID_IMAGE;
    }
    // This call takes the size before the image pointer, the other way round from the calls above.
    const BkfuStatus sequence = bkfuValidateFlashUpdateSequence(device_id, chip_revision, image_size, image);
    if (sequence != BKFU_SUCCESS) {
        bkfuLogMessage(BKFU_LOG_ERROR, "bkfuValidateFlash: bkfuValidateFlashUpdateSequence() return error %u",
                       sequence);
        return sequence;
    }
    // Both outputs are optional and are written together, after the last check has passed.
    if (card_type != nullptr) *card_type = type;
    if (versions != nullptr) *versions = record;
    return BKFU_SUCCESS;
}

}  // extern "C"
