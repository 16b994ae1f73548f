// The VPD steps at the end of a flash update: the version keywords rewritten
// from the new image, the region written back whole, and on the newer
// families read with retries and verified after the write. A keyword is
// never created, removed or resized: the VPD field rewrite keeps every
// record's length and recomputes "RV".
#include "vpdpreserve_internal.h"
#include "morix_boundary.h"

#include "regionlayout.h"

#include "morix/chiptype.h"
#include "iltentry_internal.h"
#include "morix/imagestatus.h"
#include "morix/logmessage.h"
#include "ossimpl_internal.h"
#include "morix/regionaccess.h"
#include "morix/sdmdevice.h"
#include "morix/vpd.h"
#include "morix/morix_status.h"

#include "bksdm/sd_api.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Rewrites version keywords inside VPD regions by reading a region, editing its records in memory
// and writing the bytes back. The first converged family works on a pair of copies and can rebuild
// the first from the second; the newer families handle one region at a time, read it with retries
// and compare the flash with the buffer after writing. The C entries check the device and region
// code, then use rewrite functions that touch only memory. Some statuses steer the flow: an absent
// keyword may be skipped, and a blank copy may trigger a rebuild. The stored last status is set
// only through UpdateVpdRetCode, not by the update routines.
constexpr int kDebug = MESSAGE_TYPE_DEBUG;
// Used for the NIC size cap: chip type 15 still gets VPD_SIZE_SMALL, 16 gets VPD_SIZE_LARGE.
constexpr CoreYdqType kLastSmallVpdChipType = 15;
// The newer families' routines rewrite the component keywords only below
// this chip type; later adapters keep them in other records.
constexpr CoreYdqType kFirstChipWithoutComponentKeywords = 13;
// Every keyword text is built in a buffer of this size.
constexpr std::size_t kTextSize = 32;

// The last VPD step's status; the updaters may run on several threads.
std::atomic<uint32_t> g_VpdUpdateRetCode{0};

// ---- the keyword texts ------------------------------------------------------------

// Which new version of the record a keyword names.
enum class Source { FcEfi, FcRiscFirmware, FcBios, FcFCode, MultiBoot };

// A keyword's text is the prefix followed by the version parts, zero-padded and joined by the
// separator.
struct KeywordText {
    std::string_view keyword;
    Source source;
    std::string_view prefix;
    std::string_view separator;  // between the version's parts
    bool widens;                 // three digits a part when the major part is above 99
};

// RM, V9 and VV share one version and differ in form only: parts 2, 1, 35 give "020135" for RM and
// V9, and "FFV02.01.35" for VV.
constexpr KeywordText kKeywordTexts[] = {
    {"V1", Source::FcEfi, "", ".", false},        {"V3", Source::FcRiscFirmware, "", ".", true},
    {"V4", Source::FcBios, "", ".", false},       {"V5", Source::FcFCode, "", ".", false},
    {"RM", Source::MultiBoot, "", "", false},     {"V9", Source::MultiBoot, "", "", false},
    {"VV", Source::MultiBoot, "FFV", ".", false},
};
constexpr uint8_t kWidestTwoDigitPart = 99;

// The result is a view into v, not a copy, so v must outlive it.
std::span<const uint8_t> new_parts(Source source, const SCnaFlashImageVersions& v) {
    switch (source) {
    case Source::FcEfi: return v.FcEfiVersion.New;
    case Source::FcRiscFirmware: return v.RiscFwVersion.New;
    case Source::FcBios: return v.FcBiosVersion.New;
    case Source::FcFCode: return v.FcFCodeVersion.New;
    case Source::MultiBoot: return v.MbiVersion.New;
    }
    // Reached only for a value outside the enum; the text built from no parts is then just the
    // prefix.
    return {};
}

// The parts are written in array order, and a text longer than 31 characters is cut off rather
// than refused.
std::string text_of(const KeywordText& k, std::span<const uint8_t> parts) {
    // The first part sets the width for all of them. V3 with 9, 12, 1 gives "09.12.01" and with
    // 100, 2, 3 gives "100.002.003"; V1, which does not widen, gives "100.02.03" for the latter.
    const int width = k.widens && !parts.empty() && parts[0] > kWidestTwoDigitPart ? 3 : 2;
    std::string text(k.prefix);
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) text += k.separator;
        // A part is one byte, so at most three digits and the terminator go in here.
        char digits[8];
        std::snprintf(digits, sizeof digits, "%0*u", width, static_cast<unsigned>(parts[i]));
        text += digits;
    }
    // The text's buffer keeps a terminator.
    if (text.size() > kTextSize - 1) text.resize(kTextSize - 1);
    return text;
}

const KeywordText* keyword_entry(std::string_view keyword) {
    for (const KeywordText& k : kKeywordTexts)
        if (k.keyword == keyword) return &k;
    return nullptr;
}

// ---- the keyword rewrites -----------------------------------------------------------

uint32_t rewrite(std::span<uint8_t> vpd, const char* keyword, const std::string& text) {
    // The field rewrite takes a 32-bit size; a larger span would be cut short by the cast, so it
    // is refused first.
    if (vpd.size() > UINT32_MAX) return VPD_MALFORMED;
    // The status goes back unchanged because the callers treat VPD_NOT_FOUND differently from
    // other failures.
    return static_cast<uint32_t>(UpdateVpdField(vpd.data(), static_cast<uint32_t>(vpd.size()), keyword, text.c_str()));
}

// "V1", "V3", "V4", "V5" in that order; an absent keyword is passed over,
// any other failure ends the rewrite.
uint32_t rewrite_component_keywords(std::span<uint8_t> vpd, const SCnaFlashImageVersions& versions,
                                    const char* caller) {
    // A failure part-way leaves the earlier keywords already changed in the buffer. That is
    // harmless only as long as the caller drops the buffer instead of writing it.
    for (const char* keyword : {"V1", "V3", "V4", "V5"}) {
        const uint32_t status = rewrite(vpd, keyword, morix::vpd_keyword_text(keyword, versions));
        if (status == VPD_NOT_FOUND) {
            TUVOLogMessage(kDebug, "%s: VPD keyword %s not found, skipped.", caller, keyword);
            continue;
        }
        if (status != VPD_OK) return status;
    }
    return VPD_OK;
}

// "RM", or "V9" when "RM" cannot be rewritten for any reason. The first
// converged family needs one of them (an absent "V9" is a failure); the
// newer families pass an absent one over.
enum class Fallback { Required, Optional };

// Both keywords get the same text. When RM fails its status is only logged, and the result is
// decided by V9 alone.
uint32_t rewrite_multiboot_keyword(std::span<uint8_t> vpd, const std::string& text, Fallback fallback,
                                   const char* caller) {
    const uint32_t rm = rewrite(vpd, "RM", text);
    if (rm == VPD_OK) return VPD_OK;
    TUVOLogMessage(kDebug, "%s: Unable to update RM (%u), trying V9.", caller, rm);
    const uint32_t v9 = rewrite(vpd, "V9", text);
    // With both keywords absent, Optional gives VPD_OK and Required gives VPD_NOT_FOUND. Any other
    // V9 failure is returned in both modes.
    if (v9 == VPD_NOT_FOUND && fallback == Fallback::Optional) {
        TUVOLogMessage(kDebug, "%s: VPD keyword V9 not found, skipped.", caller);
        return VPD_OK;
    }
    return v9;
}

// ---- the region table -------------------------------------------------------------

// Which routines take a VPD region.
enum class Takers { NicPair, FcPairAndNewer, Newer };

struct VpdRegion {
    uint32_t code;
    Takers takers;
};

// This table is the gate for every region routine: a code that is not listed is refused before any
// flash access.
constexpr VpdRegion kVpdRegions[] = {
    {0x14, Takers::FcPairAndNewer},  // FC VPD 0
    {0x16, Takers::FcPairAndNewer},  // FC VPD 1
    {0x2C, Takers::NicPair},         // NIC VPD 0
    {0x2D, Takers::NicPair},         // NIC VPD 1
    {0x81, Takers::Newer},           // NIC/CNA VPD
    {0xD4, Takers::Newer},           // FC VPD 2
    {0xD6, Takers::Newer},           // FC VPD 3
    {0x50, Takers::Newer},           // secondary-set copies of FC VPD 0 to 3
    {0x52, Takers::Newer},          {0xD8, Takers::Newer},  {0xDA, Takers::Newer},
    {0x10C, Takers::Newer},  // further VPD regions of the newer families
    {0x10E, Takers::Newer},         {0x110, Takers::Newer}, {0x112, Takers::Newer},
};

// An empty result marks a code that is no VPD region known here.
std::optional<Takers> takers_of(uint32_t region) {
    for (const VpdRegion& r : kVpdRegions)
        if (r.code == region) return r.takers;
    return std::nullopt;
}

// An empty optional never equals a Takers value, so these tests answer false for unknown codes.
bool taken_by_nic_routine(uint32_t region) { return takers_of(region) == Takers::NicPair; }
bool taken_by_fc_routine(uint32_t region) { return takers_of(region) == Takers::FcPairAndNewer; }
// 0x14 and 0x16 pass here as well as in the FC pair's test; the NIC pair 0x2C and 0x2D does not.
bool taken_by_newer_routines(uint32_t region) {
    const auto t = takers_of(region);
    return t == Takers::FcPairAndNewer || t == Takers::Newer;
}

// ---- region I/O -------------------------------------------------------------------

bool written(SDStatusCode status) { return status == SD_ERR_NONE || status == SD_ERR_NOT_ACTIVATED; }

// Turns a failed allocation into an empty result, which the callers report as
// MORIX_TOOL_OUT_OF_MEMORY.
std::optional<std::vector<uint8_t>> zeroed(std::size_t size) {
    try {
        return std::vector<uint8_t>(size, 0);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

// The bytes may be used only when status is 0; after a layout or memory failure the vector is
// empty.
struct RegionRead {
    uint32_t status = 0;
    std::vector<uint8_t> bytes;  // at least `size` bytes, zero past what the region held
};

// The first converged family's read: the whole region through the engine's
// region read, into a buffer that holds both the caller's size and the
// region's; a region the layout does not list reads as zero bytes.
RegionRead read_through_layout(const SDMDevice& device, uint32_t region, uint32_t size, const char* caller) {
    RegionRead out;
    const morix::flash::RegionLayout layout = morix::flash::read_region_layout(device, caller);
    // Without a layout the region's size is unknown, so its status ends the read before any buffer
    // is made.
    if (layout.status != 0) {
        out.status = layout.status;
        return out;
    }
    const uint32_t listed = morix::flash::layout_region_size(layout.regions, region).value_or(0);
    // The larger size wins. With size 0x100 and a listed 0x200, the buffer holds 0x200 bytes and
    // the caller edits the first 0x100; the other way round, the caller's span still fits.
    auto buffer = zeroed(std::max(size, listed));
    if (!buffer) {
        out.status = MORIX_TOOL_OUT_OF_MEMORY;
        return out;
    }
    out.bytes = std::move(*buffer);
    out.status = getHBAOptionROMInfosEx(&device, out.bytes.data(), static_cast<uint32_t>(out.bytes.size()), region);
    if (out.status != 0) TUVOLogMessage(kDebug, "%s: Unable to read region 0x%x (%u).", caller, region, out.status);
    return out;
}

// The newer families' read: the caller's size straight from the library,
// 18 attempts with a pause after each failed one.
bool read_with_attempts(const SDMDevice& device, std::span<uint8_t> buffer, uint32_t region, const char* caller) {
    for (int attempt = 1; attempt <= VPD_PRESERVE_READ_ATTEMPTS; ++attempt) {
        const SDStatusCode status =
            SDGetOptionRomEx(device.DeviceHandle, 0, buffer.data(), static_cast<uint32_t>(buffer.size()), region);
        // Only SD_ERR_NONE counts for a read; SD_ERR_NOT_ACTIVATED is accepted for writes alone.
        if (status == SD_ERR_NONE) return true;
        TUVOLogMessage(kDebug, "%s: Reading region 0x%x failed, attempt %d (0x%x - %s)", caller, region, attempt,
                       status, SDGetErrorString(status));
        // The pause also follows the last attempt, so an unreadable region holds the caller up for
        // every pause before it fails.
        OSSSleep(VPD_PRESERVE_READ_PAUSE_SECONDS);
    }
    TUVOLogMessage(kDebug, "%s: Unable to read region 0x%x in %d attempts.", caller, region,
                   VPD_PRESERVE_READ_ATTEMPTS);
    return false;
}

// Gives 0 for either accepted write status, otherwise the library's own status, which the callers
// mix with VPD and tool codes in one return value.
uint32_t write_back(SDMDevice& device, std::span<uint8_t> bytes, uint32_t region, uint16_t options,
                    const char* caller) {
    const SDStatusCode status =
        AppUpdateOptionRomEx2(&device, bytes.data(), region, static_cast<uint32_t>(bytes.size()), options);
    if (written(status)) return 0;
    TUVOLogMessage(kDebug, "%s: Unable to write region 0x%x (0x%x - %s)", caller, region, status,
                   SDGetErrorString(status));
    return status;
}

// Null means that no copy is wanted. Otherwise the caller's buffer must hold at least image.size()
// bytes, as nothing is checked here.
void save_copy(std::span<const uint8_t> image, uint8_t* save) {
    if (save != nullptr) std::copy(image.begin(), image.end(), save);
}

// ---- the first converged family's routines ----------------------------------------------

// A routine's keyword rewrite over the VPD image at the start of the region.
using Rewrite = std::function<uint32_t(std::span<uint8_t> vpd)>;

// Reads, rewrites, writes, then saves. A failure before the write leaves the flash as it was, and
// save is filled only after a successful write, so update_pair can rely on it for a rebuild.
uint32_t update_pair_region(SDMDevice& device, uint32_t region, uint32_t size, uint8_t* save, uint16_t options,
                            const Rewrite& rewrite_step, const char* caller) {
    RegionRead read = read_through_layout(device, region, size, caller);
    if (read.status != 0) return read.status;
    // Only the first size bytes are edited and written back. The read always returns at least that
    // many on success, so the span stays inside the vector.
    const std::span<uint8_t> vpd(read.bytes.data(), size);
    // The status is passed up as it is because update_pair looks for VPD_BLANK in it.
    if (const uint32_t status = rewrite_step(vpd); status != VPD_OK) {
        TUVOLogMessage(kDebug, "%s: Unable to update the VPD of region 0x%x (%u).", caller, region, status);
        return status;
    }
    if (const uint32_t status = write_back(device, vpd, region, options, caller); status != 0) return status;
    save_copy(vpd, save);
    TUVOLogMessage(kDebug, "%s: Region 0x%x updated.", caller, region);
    return 0;
}

// One copy's region routine, with or without a save buffer.
using CopyRoutine = std::function<uint32_t(uint32_t region, uint8_t* save)>;

// Copy 0 first; a blank copy 1 is a single-port adapter's and stays blank;
// a blank copy 0 is rebuilt from copy 1 once that is updated. A damaged copy
// is reported, never overwritten.
uint32_t update_pair(SDMDevice* device, uint32_t size, uint16_t options, std::array<uint32_t, 2> copies,
                     const CopyRoutine& routine, const char* caller) {
    // Checked here because the rebuild below dereferences the device itself.
    if (device == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
    // Allocated before either copy is touched, so running out of memory cannot leave the pair half
    // updated.
    auto save = zeroed(size);
    if (!save) return MORIX_TOOL_OUT_OF_MEMORY;
    const uint32_t first = routine(copies[0], save->data());
    if (first == VPD_OK) {
        // No save buffer is needed: copy 0 is good, so nothing will be rebuilt from copy 1.
        const uint32_t second = routine(copies[1], nullptr);
        if (second == VPD_BLANK) {
            TUVOLogMessage(kDebug, "%s: Region 0x%x is blank: a single-port adapter, left blank.", caller, copies[1]);
            return 0;
        }
        // A failure of copy 1 is returned even though copy 0 has already been updated in flash.
        return second;
    }
    // Only a blank copy 0 goes on to the rebuild; any other failure returns before copy 1 is
    // tried.
    if (first != VPD_BLANK) return first;
    TUVOLogMessage(kDebug, "%s: Region 0x%x is blank, rebuilding it from region 0x%x.", caller, copies[0], copies[1]);
    // The NIC routine may save fewer bytes than size because of its cap. The rest of the buffer is
    // written to copy 0 too, so it has to be zero.
    std::fill(save->begin(), save->end(), 0);
    // Whatever went wrong with copy 1, the caller hears that copy 0 is still blank; copy 1's own
    // status is not returned.
    if (routine(copies[1], save->data()) != VPD_OK) return VPD_BLANK;
    // Copy 1 is already updated at this point, yet a failed rebuild still reports the pair as
    // blank.
    if (write_back(*device, *save, copies[0], options, caller) != 0) return VPD_BLANK;
    TUVOLogMessage(kDebug, "%s: Region 0x%x rebuilt.", caller, copies[0]);
    return 0;
}

}  // namespace

// ---- pure steps -----------------------------------------------------------------

namespace morix {

std::string vpd_keyword_text(const char* keyword, const SCnaFlashImageVersions& versions) {
    // Must come before the lookup, since building a string_view from a null pointer is undefined.
    // An unknown keyword gives an empty text as well.
    if (keyword == nullptr) return {};
    const KeywordText* entry = keyword_entry(keyword);
    return entry != nullptr ? text_of(*entry, new_parts(entry->source, versions)) : std::string();
}

// Takes the version from the image's own table, whereas the FC and newer routines take it from the
// versions structure.
uint32_t nic_vpd_rewrite(std::span<uint8_t> vpd, std::span<const uint8_t> image) {
    // A null image arrives here as an empty span and is refused by the size test.
    if (image.size() < sizeof(ILT_Header_t) || image.size() > UINT32_MAX) return VPD_PRESERVE_NO_IMAGE_TABLE;
    // Zero-filled, and the call below is told one byte less than the array holds, which leaves
    // room for the terminator.
    std::array<char, kTextSize> text{};
    ILT_Header_GetImageVersionNoSeparator(image.data(), static_cast<uint32_t>(image.size()), text.data(),
                                          text.size() - 1);
    return rewrite_multiboot_keyword(vpd, text.data(), Fallback::Required, "UpdateNicVpdRegion");
}

// Component keywords come first, then RM or V9. On failure the buffer may be partly changed, so it
// may be written back only after VPD_OK.
uint32_t fc_vpd_rewrite(std::span<uint8_t> vpd, const SCnaFlashImageVersions& versions) {
    if (const uint32_t status = rewrite_component_keywords(vpd, versions, "UpdateFCVpdRegion"); status != VPD_OK)
        return status;
    return rewrite_multiboot_keyword(vpd, vpd_keyword_text("RM", versions), Fallback::Required, "UpdateFCVpdRegion");
}

uint32_t k4x_vpd_rewrite(std::span<uint8_t> vpd, const SCnaFlashImageVersions& versions, std::uint8_t chip_type) {
    constexpr const char* kName = "UpdateK4XVpdRegion";
    // Chip type 12 still gets V1, V3, V4 and V5; from 13 on the rewrite starts at RM.
    if (chip_type < kFirstChipWithoutComponentKeywords) {
        if (const uint32_t status = rewrite_component_keywords(vpd, versions, kName); status != VPD_OK) return status;
    }
    // Optional, so an adapter with neither RM nor V9 still goes on to VV.
    if (const uint32_t status =
            rewrite_multiboot_keyword(vpd, vpd_keyword_text("RM", versions), Fallback::Optional, kName);
        status != VPD_OK)
        return status;
    const uint32_t vv = rewrite(vpd, "VV", vpd_keyword_text("VV", versions));
    if (vv == VPD_NOT_FOUND) {
        TUVOLogMessage(kDebug, "%s: VPD keyword VV not found, skipped.", kName);
        return VPD_OK;
    }
    // A VV failure gets its own code and the field's status is only logged, unlike the steps
    // above, which return theirs.
    if (vv != VPD_OK) {
        TUVOLogMessage(kDebug, "%s: Unable to update VV (%u).", kName, vv);
        return VPD_PRESERVE_VV_FAILED;
    }
    return VPD_OK;
}

// Reads the buffer without changing it and answers with one of three verdicts: blank, not
// verified, or VPD_OK.
uint32_t vpd_region_validity(std::span<const uint8_t> vpd) {
    if (vpd.size() > UINT32_MAX) return VPD_PRESERVE_VERIFY_FAILED;
    const auto size = static_cast<uint32_t>(vpd.size());
    // Tested before the tags so that an empty region is reported as blank and not as a damaged
    // one.
    if (IsBlankVpd(vpd.data(), size) != 0) return VPD_BLANK;
    if (verifyVpdStartTag(vpd.data(), size) != 0) return VPD_PRESERVE_VERIFY_FAILED;
    if (verifyVpdEndTag(vpd.data(), size) != 0) return VPD_PRESERVE_VERIFY_FAILED;
    return VPD_OK;
}

}  // namespace morix

// ---- the C entries -------------------------------------------------------------------

extern "C" {

uint32_t UpdateNicVpdRegion(SDMDevice* device, const uint8_t* image, uint32_t imageSize, uint32_t region, uint32_t size,
                            uint8_t* save, uint16_t options) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        constexpr const char* kName = "UpdateNicVpdRegion";
        if (device == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
        // Refused before any read, so a wrong region code cannot lead to a write into a region
        // that holds something else.
        if (!taken_by_nic_routine(region)) {
            TUVOLogMessage(kDebug, "%s: Region 0x%x is no NIC VPD region.", kName, region);
            return VPD_PRESERVE_NOT_NIC_REGION;
        }
        // The cap can only lower the caller's size; std::min below keeps a smaller request as it
        // is.
        const uint32_t cap = CoreGetYDQType(device) > kLastSmallVpdChipType ? VPD_SIZE_LARGE : VPD_SIZE_SMALL;
        // A null image becomes an empty table whatever imageSize says. The refusal then comes from
        // nic_vpd_rewrite, after the region was read but before anything is written.
        const std::span<const uint8_t> table =
            image != nullptr ? std::span<const uint8_t>(image, imageSize) : std::span<const uint8_t>();
        return update_pair_region(
            *device, region, std::min(size, cap), save, options,
            [table](std::span<uint8_t> vpd) { return morix::nic_vpd_rewrite(vpd, table); }, kName);
    });
}

// Copy 0 is region 0x2C and copy 1 is 0x2D. The null device check is left to update_pair.
uint32_t UpdateAndRestoreNicVpds(SDMDevice* device, const uint8_t* image, uint32_t imageSize, uint32_t size,
                                 uint16_t options) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        return update_pair(
            device, size, options, {0x2C, 0x2D},
            [&](uint32_t region, uint8_t* save) {
                return UpdateNicVpdRegion(device, image, imageSize, region, size, save, options);
            },
            "UpdateAndRestoreNicVpds");
    });
}

uint32_t UpdateFCVpdRegion(SDMDevice* device, const SCnaFlashImageVersions* versions, uint32_t region, uint32_t size,
                           uint8_t* save, uint16_t options) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        constexpr const char* kName = "UpdateFCVpdRegion";
        if (device == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
        // A null versions pointer gets the same refusal and the same log text as a wrong region.
        if (!taken_by_fc_routine(region) || versions == nullptr) {
            TUVOLogMessage(kDebug, "%s: Region 0x%x is no FC VPD region.", kName, region);
            return VPD_PRESERVE_REGION_REFUSED;
        }
        // Unlike the NIC entry, the size is used as given, with no cap by chip type.
        return update_pair_region(
            *device, region, size, save, options,
            [versions](std::span<uint8_t> vpd) { return morix::fc_vpd_rewrite(vpd, *versions); }, kName);
    });
}

// Copy 0 is region 0x14 and copy 1 is 0x16; the blank and rebuild rules are the same as for the
// NIC pair.
uint32_t UpdateAndRestoreFCVpds(SDMDevice* device, const SCnaFlashImageVersions* versions, uint32_t size,
                                uint16_t options) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        return update_pair(
            device, size, options, {0x14, 0x16},
            [&](uint32_t region, uint8_t* save) {
                return UpdateFCVpdRegion(device, versions, region, size, save, options);
            },
            "UpdateAndRestoreFCVpds");
    });
}

// Handles a single region with no partner copy, so a blank or damaged region is reported and not
// rebuilt.
uint32_t UpdateK4XVpdRegion(SDMDevice* device, const SCnaFlashImageVersions* versions, uint32_t region, uint32_t size,
                            uint8_t* save, uint16_t options) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        constexpr const char* kName = "UpdateK4XVpdRegion";
        if (device == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
        if (!taken_by_newer_routines(region) || versions == nullptr) {
            TUVOLogMessage(kDebug, "%s: Region 0x%x is no VPD region of this family.", kName, region);
            return VPD_PRESERVE_REGION_REFUSED;
        }
        // Reported as blank without touching the flash; UpdateAndRestoreWennaFcVPD then turns this
        // into success.
        if (size == 0) {
            TUVOLogMessage(kDebug, "%s: Region 0x%x holds no bytes.", kName, region);
            return VPD_BLANK;
        }
        auto buffer = zeroed(size);
        if (!buffer) return MORIX_TOOL_OUT_OF_MEMORY;
        // All failed attempts end in the same code as a refused region; only the log tells them
        // apart.
        if (!read_with_attempts(*device, *buffer, region, kName)) return VPD_PRESERVE_REGION_REFUSED;
        // Works on the private buffer, so a failed rewrite returns with the flash unchanged.
        if (const uint32_t status = morix::k4x_vpd_rewrite(*buffer, *versions, CoreGetYDQType(device));
            status != VPD_OK) {
            TUVOLogMessage(kDebug, "%s: Unable to update the VPD of region 0x%x (%u).", kName, region, status);
            return status;
        }
        if (const uint32_t status = write_back(*device, *buffer, region, options, kName); status != 0) return status;
        uint32_t status = 0;
        // Compares the flash with the buffer just written. Any failure from here on is reported
        // after the region has already changed.
        switch (CoreCheckOptionRomData(device, region, size, buffer->data(), size)) {
        case 0: break;
        // Kept apart from a mismatch: here a lack of memory stopped the check, which does not show
        // that the data is wrong.
        case CORE_NO_MEMORY: status = MORIX_TOOL_OUT_OF_MEMORY; break;
        default:
            TUVOLogMessage(kDebug, "UpdateK4XVpdRegion: Flash data of region 0x%x (Size=0x%x) corrupted!", region,
                           size);
            status = VPD_PRESERVE_VERIFY_FAILED;
            break;
        }
        // The written image is handed back also when the read-back differs.
        save_copy(*buffer, save);
        return status;
    });
}

// Updates region 0x81 alone. The saved image is dropped on return, and VPD_BLANK reaches the
// caller as it is.
uint32_t UpdateAndRestoreK4XVPD(SDMDevice* device, const SCnaFlashImageVersions* versions, uint32_t size,
                                uint16_t options) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        auto save = zeroed(size);
        if (!save) return MORIX_TOOL_OUT_OF_MEMORY;
        return UpdateK4XVpdRegion(device, versions, 0x81, size, save->data(), options);
    });
}

uint32_t UpdateAndRestoreWennaFcVPD(SDMDevice* device, const SCnaFlashImageVersions* versions, uint32_t size,
                                    uint32_t region, uint16_t options) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        auto save = zeroed(size);
        if (!save) return MORIX_TOOL_OUT_OF_MEMORY;
        const uint32_t status = UpdateK4XVpdRegion(device, versions, region, size, save->data(), options);
        // Blank counts as success here, in contrast to UpdateAndRestoreK4XVPD; every other status
        // passes through.
        if (status == VPD_BLANK) {
            TUVOLogMessage(kDebug, "UpdateAndRestoreWennaFcVPD: Region 0x%x is blank, left as it is.", region);
            return 0;
        }
        return status;
    });
}

// Only reads. It accepts the same region codes as the newer families' update routine.
uint32_t CheckForValidVpdRegion(SDMDevice* device, uint32_t region, uint32_t size) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        constexpr const char* kName = "CheckForValidVpdRegion";
        if (device == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
        if (!taken_by_newer_routines(region)) return VPD_PRESERVE_REGION_REFUSED;
        uint32_t listed = 0;
        // The lookup serves as a check that the size can be found, and for the log line; the read
        // below uses the caller's size, not the listed one.
        if (const uint32_t status = GetOptionROMRegionSize(device, region, &listed); status != 0) {
            TUVOLogMessage(kDebug, "%s: Unable to get the size of region 0x%x (%u).", kName, region, status);
            return status;
        }
        // Nothing to check counts as valid, but only after the device, region code and layout
        // lookup have passed.
        if (size == 0) return 0;
        auto buffer = zeroed(size);
        if (!buffer) return MORIX_TOOL_OUT_OF_MEMORY;
        if (!read_with_attempts(*device, *buffer, region, kName)) return VPD_PRESERVE_REGION_REFUSED;
        const uint32_t verdict = morix::vpd_region_validity(*buffer);
        TUVOLogMessage(kDebug, "%s: Region 0x%x (layout size 0x%x): %u", kName, region, listed, verdict);
        return verdict;
    });
}

// Atomic, so threads may store at the same time; the last store wins and earlier statuses are
// lost.
void UpdateVpdRetCode(uint32_t status) { g_VpdUpdateRetCode.store(status); }

uint32_t GetVpdUpdateRetCode(void) { return g_VpdUpdateRetCode.load(); }

}  // extern "C"
