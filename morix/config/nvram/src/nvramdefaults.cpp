// Restore of a port's NVRAM defaults. The image comes from the default area
// of the boot BIOS, from the port's default region of the flash, or from the
// port's definition file; every restore but the flash one goes through the
// commit, which keeps the port's own identity.
#include "morix/nvramdefaults.h"

#include "morix/adapterlist.h"
#include "morix/adaptersubsystemid.h"
#include "morix/chiptype.h"
#include "morix/bitutils.h"
#include "morix/corenvram.h"
#include "morix/featurequery.h"
#include "flashversions_internal.h"
#include "morix_boundary.h"
#include "morix/logmessage.h"
#include "morix/morix_status.h"
#include "morix/nvramcommit.h"
#include "nvrampack_internal.h"
#include "morix/print.h"
#include "morix/regionaccess.h"
#include "morix/savenvram.h"
#include "morix/sdmdevice.h"
#include "morix/tuvoprefs.h"
#include "morix/updatedriver.h"
#include "utils_internal.h"
#include "xml_report_internal.h"

#include "modeltext.h"
#include "field_text.h"

#include "bksdm/sd_flash.h"
#include "bksdm/sd_nvram.h"

#include "brenik/byteorder.h"
#include "adapter_texts.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using morix::inventory::format_message;
using morix::inventory::raw_model;

// These codes are this file's own numbers, not MORIX_ names. kOpenFailed and kCorruptFile are also
// the getFileSize results that LoadNVRAMDefaultToSpecificHBA compares against, so changing either
// value breaks that match.
constexpr uint32_t kOk = 0;
constexpr uint32_t kOpenFailed = 1;
constexpr uint32_t kNotEnabled = 7;
constexpr uint32_t kCorruptFile = 13;

// These thresholds are inclusive and the order of the chip numbers matters: types up to 7 take the
// small-image path, and types from 12 up get the inbox driver check. RestoreNVRAMDefault picks the
// flash path for exactly 27, while the two flash entry points accept 27 and above.
constexpr CoreYdqType kLastSmallImageChip = 7;
constexpr CoreYdqType kFirstInboxCheckChip = 12;
constexpr CoreYdqType kFlashDefaultsChip = 27;
constexpr uint32_t kSmallImageBytes = 256;
constexpr uint32_t kImageBytes = SDM_NVRAM_SIZE;  // 512: what the BIOS area holds and the flash region starts with
// Serves both as the fixed read size for chips up to type 7 and as the size assumed when a layout
// lists no regions.
constexpr uint32_t kWholeRomBytes = 0x40000;
// Used when the layout's own storage cannot be allocated; the restore then goes on with a 1 MiB
// read instead of stopping.
constexpr uint32_t kFallbackAreaBytes = 0x100000;
constexpr uint32_t kWholeRomRegion = SDM_OPT_ROM_REGION_ALL;
constexpr uint32_t kBiosRegion = SDM_OPT_ROM_REGION_BOOT_CODE;
constexpr uint32_t kConvergedBiosRegion = 0xA2;
constexpr uint32_t kImageIdsAt = 504;  // vendor id (504-505), device id (506-507), little-endian
constexpr std::string_view kMarker = "MEYDQ ";
// With the marker found at offset 0x100, the image starts at 0x102, on the 'Y'. Skipping all six
// marker bytes would shift every field, including the ids at 504.
constexpr uint32_t kImageAfterMarker = 2;  // the image begins with the marker's "YDQ "
// Indexed by port number minus one: port 1 uses 0x191, port 4 uses 0x197.
constexpr std::array<uint32_t, 4> kDefaultRegions = {0x191, 0x193, 0x195, 0x197};

using morix::inventory::trace_both;

// Gates the restore for chips up to type 7 and for adapters that isSandmereAdapter accepts; other
// adapters never consult it.
bool preference_on() { return TUVOPreferenceGetKeyValue(NVRAM_SETDEFAULT_KEY, 0) != 0; }

// A driver version that CleanStr rejects counts as not inbox, so an unreadable version does not
// block the restore. The buffer has one byte more than the version, leaving room for a terminator
// when nothing is stripped.
bool inbox_driver(const SDMDevice& device) {
    const std::string version(morix::inventory::field_text(device.DeviceNodeProperty.DriverVersion));
    std::string cleaned(version.size() + 1, '\0');
    if (CleanStr(version.c_str(), cleaned.data()) != 0) return false;
    return isVMwareSpecificInboxDriver(cleaned.c_str()) == 1;
}

// The port index counts from 1, so index 3 gives 0x195. An index of zero, a negative one or one
// above 4 falls back to the first port's region rather than indexing outside the table.
uint32_t default_region(const SDMDevice& device) {
    const int index = GetPortIndex(&device);
    if (index >= 1 && index <= static_cast<int>(kDefaultRegions.size()))
        return kDefaultRegions[static_cast<std::size_t>(index - 1)];
    return kDefaultRegions[0];
}

// The size of the BIOS region from the adapter's layout: that region's
// entry, else the largest entry's size; an empty layout keeps 0x40000.
// Nothing when the layout cannot be read (115).
std::optional<uint32_t> bios_area_size(const SDMDevice& device, uint32_t region) {
    // The layout is read in two calls: this one has room for a single entry and serves to learn
    // the region count, the second fills storage sized from that count.
    SDM_OPT_ROM_LAYOUT probe{};
    probe.NoOfRegions = 1;
    // The result is deliberately not tested, since a one-entry probe need not succeed to be
    // useful. If the call leaves NoOfRegions alone, the count stays at 1 and the second call
    // decides.
    SDGetOptionRomLayout(device.DeviceHandle, 0, &probe);
    const uint32_t count = probe.NoOfRegions;
    std::vector<uint8_t> storage;
    try {
        // Room for the header and one entry more than was counted. The count is widened before the
        // addition so that the product is computed in size_t, and the zero fill gives entries the
        // library does not write a region and size of 0.
        storage.assign(sizeof(SDM_OPT_ROM_REGION) * (static_cast<std::size_t>(count) + 1) + sizeof(SDM_OPT_ROM_LAYOUT),
                       0);
    } catch (const std::bad_alloc&) {
        trace_both("RestoreNVRAMDefault: Unable to get the OptionROM layout of HBA port %d (0x%x) (%s)!",
                   GetPortIndex(&device), count, raw_model(device).c_str());
        return kFallbackAreaBytes;
    }
    // The layout is a view into storage, which owns the bytes; storage must not be resized while
    // this pointer is in use.
    auto* layout = reinterpret_cast<SDM_OPT_ROM_LAYOUT*>(storage.data());
    layout->NoOfRegions = count + 1;
    if (SDGetOptionRomLayout(device.DeviceHandle, 0, layout) != 0) return std::nullopt;
    trace_both("RestoreNVRAMDefault: SDGetOptionROMLayout OK.");
    // The second call may write back a different count, so it is capped at the entries allocated.
    // With a probe of 3 there is room for 4; if the library then reports 6, the loop still stops
    // after 4.
    const uint32_t listed = std::min<uint32_t>(layout->NoOfRegions, count + 1);
    uint32_t size = kWholeRomBytes;
    if (listed == 0) {
        trace_both("RestoreNVRAMDefault: No valid region found (%d)!!", static_cast<int>(listed));
    } else {
        uint32_t largest = 0;
        // Optional rather than zero, so that a matching region listed with size 0 is told apart
        // from no match. In that case 0 is returned, not the largest size.
        std::optional<uint32_t> own;
        for (uint32_t i = 0; i < listed; ++i) {
            const SDM_OPT_ROM_REGION& entry = layout->Region[i];
            trace_both("RestoreNVRAMDefault: Region No=0x%x Size=%d.", entry.Region, static_cast<int>(entry.Size));
            largest = std::max(largest, entry.Size);
            if (entry.Region == region) {
                own = entry.Size;
                trace_both("RestoreNVRAMDefault: Size=%d.", static_cast<int>(entry.Size));
                // The first matching entry wins over later duplicates. Stopping here leaves the
                // largest size incomplete, which affects just the trace, because the fallback
                // applies when no entry matched and the whole list was scanned.
                break;
            }
        }
        // For example, entries of 0x20000 and 0x40000 with neither matching the region give
        // 0x40000; if the first one matches, the result is 0x20000.
        size = own.value_or(largest);
        trace_both("RestoreNVRAMDefault: Region Count=%d, Max Region Size=%d.", static_cast<int>(listed),
                   static_cast<int>(largest));
    }
    trace_both("RestoreNVRAMDefault: optROMSize = %d", static_cast<int>(size));
    return size;
}

// Where the default image starts in the area: two bytes after the first
// marker, searched at every position below the area's size minus 6.
std::optional<std::size_t> image_start(const std::vector<uint8_t>& area) {
    // Without this check the unsigned subtraction below would wrap for an area shorter than the
    // marker, and the search would run past the buffer. An empty area ends here too.
    if (area.size() <= kMarker.size()) return std::nullopt;
    const std::size_t last = area.size() - kMarker.size();
    for (std::size_t at = 0; at < last; ++at) {
        // The search stops at the first marker even if the image after it turns out to be cut
        // short or carries other ids; later markers are not tried. The comparison stays inside the
        // area because the position is below its size minus 6.
        if (std::memcmp(area.data() + at, kMarker.data(), kMarker.size()) == 0) return at + kImageAfterMarker;
    }
    return std::nullopt;
}

// The restore from the BIOS area, once the area's region and size are
// known: find the image, compare its ids with the port's, commit.
uint32_t restore_from_area(SDMDevice& device, uint32_t region, uint32_t area_size, uint32_t commit_size,
                           const std::string& model, morix::nvram::SubsystemIds ids) {
    // A failed allocation is not caught here; the exception passes up to the at_c_boundary call in
    // RestoreNVRAMDefault.
    std::vector<uint8_t> area(area_size);
    // The library's own code goes to the trace alone; the caller gets a single unreadable-area
    // code, which outcome_of later turns into the general restore failure.
    const SDStatusCode read = SDGetOptionRomEx(device.DeviceHandle, 0, area.data(), area_size, region);
    if (read != 0) {
        trace_both("RestoreNVRAMDefault: SDGetOptionRomEx of region 0x%x returned 0x%x", region, read);
        return MORIX_RESTORE_AREA_UNREADABLE;
    }
    std::vector<uint8_t> image(kImageBytes, 0);
    const std::optional<std::size_t> start = image_start(area);
    trace_both("RestoreNVRAMDefault: Copying BIOS nvram default area starting at offset 0x%x (%d)...",
               static_cast<uint32_t>(start.value_or(0)), static_cast<int>(start.value_or(0)));
    // An area without the marker holds no defaults at all; a marker too
    // close to the end has no whole image after it: neither is a default
    // image to commit.
    if (!start) {
        trace_both("RestoreNVRAMDefault: No BIOS nvram default area found!");
        return MORIX_RESTORE_FAILED;
    }
    // The subtraction cannot wrap, since image_start returns at most the area's size minus 5. In a
    // 0x40000-byte area the last start that still fits a whole image is 0x3FE00, which leaves
    // exactly 512 bytes.
    if (area.size() - *start < kImageBytes) {
        trace_both("RestoreNVRAMDefault: BIOS nvram default area at 0x%x is cut short!", static_cast<uint32_t>(*start));
        return MORIX_RESTORE_FAILED;
    }
    // The full 512 bytes are copied even when the commit takes 256, because the ids compared below
    // sit at 504-507, beyond the shorter commit size.
    std::memcpy(image.data(), area.data() + *start, kImageBytes);
    for (uint32_t i = kImageIdsAt; i < kImageIdsAt + 4; ++i)
        trace_both("RestoreNVRAMDefault: pDefNVRAMBuffer[%x]=%x", i, image[i]);
    trace_both("RestoreNVRAMDefault: ssvid[%x]=%x", 0u, ids.vendor & 0xFFu);
    trace_both("RestoreNVRAMDefault: ssvid[%x]=%x", 1u, static_cast<unsigned>(ids.vendor >> 8));
    trace_both("RestoreNVRAMDefault: ssdid[%x]=%x", 0u, ids.device & 0xFFu);
    trace_both("RestoreNVRAMDefault: ssdid[%x]=%x", 1u, static_cast<unsigned>(ids.device >> 8));
    // Bytes 0x34, 0x12 at 504 and 505 load as 0x1234 on a host of either byte order, so the result
    // compares directly with the port's 16-bit ids.
    const uint16_t image_vendor = brenik::le::load16(image.data() + kImageIdsAt);
    const uint16_t image_device = brenik::le::load16(image.data() + kImageIdsAt + 2);
    trace_both("RestoreNVRAMDefault: HBA nvram ssvid=0x%04x  BIOS nvram ssvid=0x%04x", ids.vendor, image_vendor);
    trace_both("RestoreNVRAMDefault: HBA nvram ssdid=0x%04x BIOS nvram ssdid=0x%04x", ids.device, image_device);
    // Both ids must agree before anything is written; this keeps the defaults of a different board
    // from being committed to the port.
    if (image_vendor != ids.vendor || image_device != ids.device) {
        trace_both("RestoreNVRAMDefault: subsystem device/vendor id mismatched!");
        return MORIX_RESTORE_ID_MISMATCH;
    }
    // The progress line is left out in XML mode so that plain text does not land in the middle of
    // the report.
    if (bXmlOutPut == 0)
        zefxPrint("Restoring default nvram settings of HBA %u - %s. Please wait...\n", device.DeviceNumber,
                  model.c_str());
    // The commit gets the leading commit_size bytes of the image, 256 or 512. Its code is returned
    // unchanged, so a result such as MORIX_RESTORE_PENDING must stay distinguishable for
    // outcome_of.
    const uint32_t committed = updateNVRam(&device, image.data(), commit_size, 1, 1);
    trace_both("RestoreDefaultNVRAM: returned %d", static_cast<int>(committed));
    return committed;
}

// A port's default region read whole into a zero-filled buffer of at least
// 512 bytes.
struct RegionRead {
    uint32_t status = kOk;  // the size query's code, or 115
    // Kept apart from status because the callers map a failed read to codes of their own, while a
    // failed size query keeps the code it returned.
    bool read_failed = false;
    // The size as reported, which may be 0 or below 512; the buffer can therefore be longer than
    // this.
    uint32_t size = 0;
    std::vector<uint8_t> bytes;
};

// The shared first half of the flash support check and the flash restore. On a non-zero status the
// bytes are not usable; on a zero status read_failed must still be tested. fn is the caller's name
// for the trace.
RegionRead read_default_region(const SDMDevice& device, uint32_t region, const char* fn) {
    RegionRead result;
    result.status = GetOptionROMRegionSize(&device, region, &result.size);
    if (result.status != kOk) return result;
    try {
        // The callers validate and write 512 bytes whatever the region's size, so the buffer may
        // not be shorter. A region of 256 bytes gets a 512-byte buffer whose second half stays
        // zero; one of 0x1000 bytes keeps its full size.
        result.bytes.assign(std::max(result.size, kImageBytes), 0);
    } catch (const std::bad_alloc&) {
        trace_both("%s: Unable to get flash data of region 0x%x", fn, region);
        result.status = MORIX_TOOL_OUT_OF_MEMORY;
        return result;
    }
    // This call is given no buffer length, so the buffer has to be sized from the query for the
    // same region made just above.
    const uint32_t read = getHBAOptionROMInfos(&device, result.bytes.data(), region);
    trace_both("%s: getHBAOptionROMInfos return %d", fn, static_cast<int>(read));
    result.read_failed = read != kOk;
    return result;
}

// Depends on the global no-reboot flag, so it must run after the restore has set the flag and
// before a report clears it.
std::string completion_text(const SDMDevice& device) {
    return IsNoRebootRequired() == 1
               ? format_message("HBA Parameters Restore Defaults Complete. Changes have been saved toHBA %u.",
                                device.DeviceNumber)
               : format_message(
                     "HBA Parameters Restore Defaults Complete. Changes have been saved toHBA %u and a "
                     "reboot is required.",
                     device.DeviceNumber);
}

// The report's reading of a restore's result: the code returned and, for
// a failure, its message.
struct Outcome {
    uint32_t code;
    std::string failure;  // empty for a success
};

// Besides choosing the text, this folds a pending restore into a success, so callers see one
// success code and learn of the reboot from the flag alone. It must therefore run before
// completion_text.
Outcome outcome_of(const SDMDevice& device, uint32_t restored) {
    const std::string model = morix::flash::update_model_text(device);
    const std::string failed_text = format_message("Unable to restore defaults settings on this HBA %u (%s)!",
                                                   device.DeviceNumber, raw_model(device).c_str());
    switch (restored) {
    case kOk: return {kOk, {}};
    // The new settings are stored but not yet active. Clearing the flag makes completion_text add
    // that a reboot is required.
    case MORIX_RESTORE_PENDING: SetNoRebootRequired(0); return {kOk, {}};
    case MORIX_TOOL_ADAPTER_NOT_FOUND: return {MORIX_TOOL_ADAPTER_NOT_FOUND, morix::kAdapterNotFoundText};
    case MORIX_RESTORE_ID_MISMATCH:
        return {MORIX_RESTORE_ID_MISMATCH, format_message("HBA %u (%s) subsystem vendor/device id mismatched!",
                                                          device.DeviceNumber, model.c_str())};
    case MORIX_TOOL_PARAMS_NOT_READABLE:
        return {MORIX_TOOL_PARAMS_NOT_READABLE, format_message("Unable to retrieve HBA parameters of HBA %u (%s)!",
                                                               device.DeviceNumber, raw_model(device).c_str())};
    case MORIX_TOOL_OUT_OF_MEMORY: return {MORIX_TOOL_OUT_OF_MEMORY, "Unable to allocate memory!"};
    case MORIX_RESTORE_INBOX_DRIVER: return {MORIX_RESTORE_INBOX_DRIVER, "Command aborted (Unsupported OS or driver)!"};
    case MORIX_RESTORE_UNSUPPORTED:
        return {MORIX_RESTORE_UNSUPPORTED, format_message("Operation is not supported with current HBA %u (%s)!",
                                                          device.DeviceNumber, model.c_str())};
    // Codes without a case of their own, such as MORIX_RESTORE_AREA_UNREADABLE or an unlisted
    // commit failure, become the general failure; the original code survives in the trace at most.
    default: return {MORIX_RESTORE_FAILED, failed_text};
    }
}

}  // namespace

extern "C" {

// The ids and names are read for the trace; the verdict itself rests on CoreIsValidNvram. A null
// device is rejected first because the ids are taken from it.
uint32_t ValidateNvramData(SDMDevice* device, const uint8_t* image, uint32_t size) {
    if (device == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
    const auto ids = morix::nvram::subsystem_ids(*device, device->DeviceCurrentNVRAM);
    trace_both("ValidateNvramData: subsystemvendorid=0x%04x", ids.vendor);
    trace_both("ValidateNvramData: subsystemdeviceid=0x%04x", ids.device);
    // The null test comes first so that CoreIsValidNvram is not handed a null image; both cases
    // give the same code.
    if (image == nullptr || CoreIsValidNvram(device, image, size) != 1) {
        trace_both("ValidateNvramData: Invalid NVRAM signature/data (Error=%d)!", MORIX_RESTORE_INVALID_IMAGE);
        return MORIX_RESTORE_INVALID_IMAGE;
    }
    // The library reads variables from its one 512-byte layout.
    std::array<uint8_t, SDM_NVRAM_SIZE> full{};
    // A shorter image is padded with zeros and a longer one is cut: 256 bytes fill the first half
    // of the buffer. This keeps SDGetVariableValue from reading beyond the caller's image.
    std::memcpy(full.data(), image, std::min<uint32_t>(size, SDM_NVRAM_SIZE));
    auto value = [&](int variable) {
        return SDGetVariableValue(device->DeviceHandle, full.data(), static_cast<EnumNVRAMVar>(variable));
    };
    trace_both("ValidateNvramData: uSSVID=0x%x", value(NVRAMVarSubSystemVendorID0));
    trace_both("ValidateNvramData: uSSDID=0x%x", value(NVRAMVarSubSystemDeviceID0));
    trace_both("ValidateNvramData: uSSVID=0x%x", value(NVRAMVarSubSystemVendorID1));
    trace_both("ValidateNvramData: uSSDID=0x%x", value(NVRAMVarSubSystemDeviceID1));
    std::array<uint8_t, 8> node{};
    std::array<uint8_t, 8> port{};
    // Relies on the eight enumerators of each name being consecutive: for i = 3 the node byte
    // comes from NVRAMVarNodeName0 + 3. The bytes are stored in that order for printing.
    for (int i = 0; i < 8; ++i) {
        node[static_cast<std::size_t>(i)] = static_cast<uint8_t>(value(NVRAMVarNodeName0 + i));
        port[static_cast<std::size_t>(i)] = static_cast<uint8_t>(value(NVRAMVarPortName0 + i));
    }
    trace_both("ValidateNvramData: WWNN Default=%s", morix::colon_wwn(node.data()).data());
    trace_both("ValidateNvramData: WWPN Default=%s", morix::colon_wwn(port.data()).data());
    return kOk;
}

// Goes through the same region choice, read and validation as RestoreNVRAMDefaultFromFlash, but
// stops before any write.
uint32_t IsNvramRestoreDefaultFromFlashSupport(SDMDevice* device) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        constexpr char fn[] = "IsNvramRestoreDefaultFromFlashSupport";
        trace_both("IsNvramRestoreDefaultFromFlashSupport: Enter");
        auto unsupported = [](uint32_t result) {
            trace_both("IsNvramRestoreDefaultFromFlashSupport: Unsupported HBA (Error=%d)!", static_cast<int>(result));
            return result;
        };
        if (device == nullptr) return unsupported(MORIX_TOOL_ADAPTER_NOT_FOUND);
        if (CoreGetYDQType(device) < kFlashDefaultsChip) return unsupported(kOk);
        const uint32_t region = default_region(*device);
        trace_both("IsNvramRestoreDefaultFromFlashSupport: HBA port %d", GetPortIndex(device));
        RegionRead read = read_default_region(*device, region, fn);
        if (read.status == MORIX_TOOL_OUT_OF_MEMORY) return MORIX_TOOL_OUT_OF_MEMORY;
        if (read.status != kOk) return unsupported(read.status);
        trace_both("IsNvramRestoreDefaultFromFlashSupport: uRegion = 0x%x Size=0x%x", region, read.size);
        // Here a region that cannot be read counts as an adapter without flash defaults, hence the
        // unsupported code.
        if (read.read_failed) {
            trace_both("IsNvramRestoreDefaultFromFlashSupport: Failed to read flash region 0x%x)!", region);
            return unsupported(MORIX_RESTORE_UNSUPPORTED);
        }
        // Just the first 512 bytes are judged, since that is the part the restore would write;
        // anything after them in the region is ignored.
        return unsupported(ValidateNvramData(device, read.bytes.data(), kImageBytes));
    });
}

// Nothing is written until the region has been sized, read and validated. The no-reboot flag is
// touched only once the write has been tried, so an early return leaves it as it was.
uint32_t RestoreNVRAMDefaultFromFlash(SDMDevice* device) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        constexpr char fn[] = "RestoreNVRAMDefaultFromFlash";
        trace_both("RestoreNVRAMDefaultFromFlash: enter");
        if (device == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
        if (CoreGetYDQType(device) < kFlashDefaultsChip) {
            trace_both("RestoreNVRAMDefaultFromFlash: Unsupported HBA!");
            return MORIX_RESTORE_UNSUPPORTED;
        }
        const uint32_t region = default_region(*device);
        trace_both("RestoreNVRAMDefaultFromFlash: HBA port %ld", static_cast<long>(GetPortIndex(device)));
        RegionRead read = read_default_region(*device, region, fn);
        if (read.status != MORIX_TOOL_OUT_OF_MEMORY)
            trace_both("RestoreNVRAMDefaultFromFlash: uRegion = 0x%x size=0x%x", region, read.size);
        // A region the layout lists with no bytes holds no default image.
        if (read.status != kOk || read.size == 0) {
            if (read.status == MORIX_TOOL_OUT_OF_MEMORY) return MORIX_TOOL_OUT_OF_MEMORY;
            trace_both("RestoreNVRAMDefaultFromFlash: Unable to get flash layout/size of region 0x%x", region);
            // A failed size query passes its own code on, while a query that succeeds with a size
            // of 0 has no code to pass and becomes a plain restore failure.
            return read.status != kOk ? read.status : MORIX_RESTORE_FAILED;
        }
        if (read.read_failed) {
            trace_both("RestoreNVRAMDefaultFromFlash: Memory error!");
            return MORIX_TOOL_OUT_OF_MEMORY;
        }
        trace_both("RestoreNVRAMDefaultFromFlash: Validating NVRAM data (uRegion = 0x%x size=0x%x)", region, read.size);
        // The detailed validation code is traced and then replaced by the general failure, so
        // callers do not see MORIX_RESTORE_INVALID_IMAGE from here.
        const uint32_t valid = ValidateNvramData(device, read.bytes.data(), kImageBytes);
        if (valid != kOk) {
            trace_both("IsNvramRestoreDefaultFromFlashSupport: Invalid NVRAM data (Error=%d)!",
                       static_cast<int>(valid));
            return MORIX_RESTORE_FAILED;
        }
        if (bXmlOutPut == 0)
            zefxPrint("Restoring default nvram settings of HBA %u - %s. Please wait...\n", device->DeviceNumber,
                      raw_model(*device).c_str());
        constexpr int kActivate = 1;
        trace_both("RestoreNVRAMDefaultFromFlash: uActivate=%d", kActivate);
        // The image goes to the library as read from flash, without the subsystem id comparison
        // that restore_from_area makes.
        const int wrote = CoreUpdateNVRam(device, read.bytes.data(), kImageBytes, kActivate);
        uint32_t result = MORIX_RESTORE_FAILED;
        // The write has three outcomes: 0 or CORE_NVRAM_ACTIVE means the settings are in force and
        // no reboot is needed, CORE_NVRAM_WRITTEN means stored but pending, and anything else
        // keeps the failure preset above. Each branch sets the flag, so no value from an earlier
        // restore remains.
        if (wrote == 0 || wrote == CORE_NVRAM_ACTIVE) {
            result = kOk;
            SetNoRebootRequired(1);
        } else if (wrote == CORE_NVRAM_WRITTEN) {
            result = MORIX_RESTORE_PENDING;
            SetNoRebootRequired(0);
        } else {
            SetNoRebootRequired(0);
        }
        trace_both("RestoreNVRAMDefaultFromFlash: returned %d", static_cast<int>(result));
        return result;
    });
}

// Chooses the source by chip type, and the order of the tests is part of the rule. Type 5 reads
// the whole ROM if the preference is on; type 27 goes to flash; type 21 passes the inbox check and
// then reads region 0xA2; type 9 skips that check and reads the boot code region.
uint32_t RestoreNVRAMDefault(SDMDevice* device) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        trace_both("RestoreNVRAMDefault: enter");
        if (device == nullptr) {
            trace_both("RestoreDefaultNVRAM: returned %d", static_cast<int>(MORIX_TOOL_ADAPTER_NOT_FOUND));
            return MORIX_TOOL_ADAPTER_NOT_FOUND;
        }
        const std::string model = morix::flash::update_model_text(*device);
        const auto ids = morix::nvram::subsystem_ids(*device, device->DeviceCurrentNVRAM);
        trace_both("RestoreNVRAMDefault: subsystemvendorid=0x%04x", ids.vendor);
        trace_both("RestoreNVRAMDefault: subsystemdeviceid=0x%04x", ids.device);
        const CoreYdqType chip = CoreGetYDQType(device);
        if (chip <= kLastSmallImageChip) {
            if (!preference_on()) return MORIX_RESTORE_UNSUPPORTED;
            // The BIOS area holds the library's one 512-byte layout (ids at
            // 504-507); these chips keep its first 256 bytes.
            return restore_from_area(*device, kWholeRomRegion, kWholeRomBytes, kSmallImageBytes, model, ids);
        }
        // Stands before the flash branch, so an adapter of this kind needs the preference even
        // when its chip is type 27.
        if (isSandmereAdapter(device) != 0 && !preference_on()) return MORIX_RESTORE_UNSUPPORTED;
        // Taken ahead of the inbox driver test, so that test does not hold back a restore from
        // flash.
        if (chip == kFlashDefaultsChip) return RestoreNVRAMDefaultFromFlash(device);
        if (chip >= kFirstInboxCheckChip && inbox_driver(*device)) return MORIX_RESTORE_INBOX_DRIVER;
        const uint32_t region = chip == 21 || chip == 26 ? kConvergedBiosRegion : kBiosRegion;
        trace_both("RestoreNVRAMDefault: uBiosRegion = 0x%x", region);
        const std::optional<uint32_t> area_size = bios_area_size(*device, region);
        if (!area_size) return MORIX_TOOL_OUT_OF_MEMORY;
        return restore_from_area(*device, region, *area_size, kImageBytes, model, ids);
    });
}

// Builds the image from a definition file instead of a BIOS or flash area, then commits it. When
// the caller supplies a buffer in path, that buffer is used for the file's name, so the caller can
// read it afterwards.
uint32_t LoadNVRAMDefaultToSpecificHBA(SDMDevice* device, char* path, uint32_t pathSize) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        trace_both("LoadNVRAMDefaultToSpecificHBA: enter");
        if (device == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
        char serial[64] = {};
        GetAdapterSerialNoFromAPIs(device, serial);
        // Forces a terminator in case the serial number fills the whole array, because it is later
        // passed on as a C string.
        serial[sizeof serial - 1] = '\0';
        const auto ids = morix::nvram::subsystem_ids(*device, device->DeviceCurrentNVRAM);
        const std::string model = morix::flash::update_model_text(*device);
        uint16_t chip_type = 0;
        if (isAdapterSupported(device, &chip_type) == 0) return kNotEnabled;
        trace_both("LoadNVRAMDefaultToSpecificHBA: SSDID=0x%04X, SSVID=0x%04X", ids.device, ids.vendor);
        // One size governs the buffer, the packing and the commit, so all three agree on how much
        // of the image is meaningful.
        const uint32_t size = GetNvramImageSize(device);
        std::string found(NVRAM_SAVED_NAME_MAX + 1, '\0');
        // The caller's buffer is used when it is both non-null and non-empty; a pointer with size
        // 0 falls back to the local string. That string must outlive every use of this pointer,
        // and the size on the next line must follow the same condition.
        char* into = path != nullptr && pathSize > 0 ? path : found.data();
        const uint32_t into_size = path != nullptr && pathSize > 0 ? pathSize : static_cast<uint32_t>(found.size());
        const uint32_t default_folder = FindNVRAMDir(device, into, into_size, ids.device, ids.vendor);
        uint32_t file_size = 0;
        const int sized = getFileSize(into, &file_size);
        // Codes 1 and 13 end the restore at this stage. For other results it goes on, and
        // updateNvramBuffer decides whether the file can be used.
        if (sized == static_cast<int>(kOpenFailed)) {
            trace_both("LoadNVRAMDefaultToSpecificHBA: Default NVRAM file not found!");
            return kOpenFailed;
        }
        if (sized == static_cast<int>(kCorruptFile)) {
            trace_both("LoadNVRAMDefaultToSpecificHBA: NVRAM file %s is corrupted!", into);
            return kCorruptFile;
        }
        std::vector<uint8_t> image;
        try {
            image.assign(size, 0);
        } catch (const std::bad_alloc&) {
            trace_both("LoadNVRAMDefaultToSpecificHBA: Unable to allocate memory for nvram buffer!");
            return MORIX_TOOL_OUT_OF_MEMORY;
        }
        // Fills the zeroed image from the file and the port's serial number. A non-zero result
        // returns before the commit, so a partly built image is not written. FindNVRAMDir's result
        // is reduced to 0 or 1 for the last argument.
        const uint32_t packed =
            updateNvramBuffer(device, into, serial, image.data(), size, 0, default_folder != 0 ? 1 : 0);
        if (packed != kOk) return packed;
        if (bXmlOutPut == 0)
            zefxPrint("Restoring default nvram settings of HBA %u - %s. Please wait...\n", device->DeviceNumber,
                      model.c_str());
        const uint32_t committed = updateNVRam(device, image.data(), size, 1, 1);
        trace_both("LoadNVRAMDefaultToSpecificHBA: returned %d", static_cast<int>(committed));
        return committed;
    });
}

// The reporting form for one port: it runs the restore, turns the code into a message and prints
// or emits that. A pending restore returns 0 here, with the reboot mentioned in the message.
uint32_t RestoreDefaultNVRAM(SDMDevice* device) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        trace_both("RestoreDefaultNVRAM: enter");
        // In XML mode a success carries no text, just the reboot indication taken from the flag;
        // in text mode the message already includes it.
        auto report = [](uint32_t code, const std::string& message) {
            if (bXmlOutPut != 0) {
                if (code != kOk)
                    XML_EmitStatusMessage(1, message.c_str(), 0, 1, 1);
                else
                    XML_EmitStatusMessage(0, nullptr, IsNoRebootRequired() == 1 ? 0 : 1, 1, 1);
                // Must follow the emit above, which still reads the flag. Clearing it keeps this
                // restore's result from showing up in a later report.
                SetNoRebootRequired(0);
            } else {
                zefxPrint("%s\n", message.c_str());
            }
            trace_both("RestoreDefaultNVRAM: returned %d", static_cast<int>(code));
            return code;
        };
        if (device == nullptr) return report(MORIX_TOOL_ADAPTER_NOT_FOUND, morix::kAdapterNotFoundText);
        // Virtual ports are turned away before the restore starts, so no NVRAM is read or written
        // for them.
        if (isVirtualPortHBA(device) != 0)
            return report(MORIX_RESTORE_VIRTUAL_PORT, morix::flash::virtual_port_text(*device));
        const Outcome outcome = outcome_of(*device, RestoreNVRAMDefault(device));
        // The completion text is built before report runs, while the flag still holds this
        // restore's result.
        return report(outcome.code, outcome.code == kOk ? completion_text(*device) : outcome.failure);
    });
}

// Restores each physical port in the list in turn; one port's failure does not stop the rest, and
// a single code sums up the run.
uint32_t RestoreNVRAMDefaultAllHBAs(void) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        SDMDevice* head = GetMyDeviceList()->Head;
        if (head == nullptr) {
            morix::xml::status_or_line(1, morix::kNoAdaptersText);
            return MORIX_TOOL_ADAPTER_NOT_FOUND;
        }
        // Written after the empty-list return and matched by the footer below the loop. A return
        // added inside the loop would leave the XML document unclosed.
        if (bXmlOutPut != 0) XML_EmitMainHeader();
        auto report = [](const SDMDevice& device, bool failed, const std::string& message) {
            if (bXmlOutPut != 0) {
                XML_EmitHBAHeaderFooter(&device, 1, 0);
                XML_EmitStatusMessage(failed ? 1 : 0, message.c_str(), failed ? 0 : 1, 0, 0);
                XML_EmitHBAHeaderFooter(&device, 0, 1);
            } else {
                zefxPrint("%s\n", message.c_str());
            }
        };
        uint32_t failures = 0;
        uint32_t restored = 0;
        for (SDMDevice* device = head; device != nullptr; device = device->Next) {
            // The flag is global, so it is reset for each port; otherwise a port that needed no
            // reboot could make the next port's completion text say the same.
            SetNoRebootRequired(0);
            if (isVirtualPortHBA(device) != 0) {
                report(*device, true,
                       format_message("Ignored virtual HBA (%s)!",
                                      morix::colon_wwn(device->DevicePortProperty.WWN).data()));
                // A skipped virtual port is reported as failed but counted neither as a failure
                // nor as restored, so it does not by itself turn the run into a failure.
                continue;
            }
            const Outcome outcome = outcome_of(*device, RestoreNVRAMDefault(device));
            if (outcome.code != kOk) {
                ++failures;
                report(*device, true, outcome.failure);
                continue;
            }
            ++restored;
            report(*device, false, completion_text(*device));
        }
        if (bXmlOutPut != 0) XML_EmitMainFooter();
        // Any failure outweighs the successes: one restored and one failed port give
        // MORIX_RESTORE_FAILED. With both counts at 0 the list held nothing but virtual ports,
        // which is answered as no adapter found.
        if (failures != 0) return MORIX_RESTORE_FAILED;
        return restored == 0 ? MORIX_TOOL_ADAPTER_NOT_FOUND : kOk;
    });
}

}  // extern "C"
