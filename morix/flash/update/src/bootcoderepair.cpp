// Boot-code repair and the flash layout version. The repair exists for boot
// code that was written with another adapter's identity: it reads the copy
// the adapter runs, fits every image of its chain to this adapter, keeps
// the running code's BIOS defaults and writes it back where it was read.
// The region is handled at the size the layout gives it, so that a boot
// code region smaller or larger than the usual 256 KiB is repaired whole
// and nothing is read or written past it.
#include "morix/bootcoderepair.h"

#include "flashregion.h"
#include "pelkoplan.h"
#include "pelkoupdate_io.h"
#include "morix_boundary.h"

#include "field_text.h"
#include "modeltext.h"

#include "morix/adapterlist.h"
#include "morix/adaptersubsystemid.h"
#include "morix/chiptype.h"
#include "flashversions_internal.h"
#include "flt_internal.h"
#include "morix/imagestatus.h"
#include "k4xoptionrom_internal.h"
#include "morix/logmessage.h"
#include "optionromfile_internal.h"
#include "pciheader_internal.h"
#include "morix/preserve.h"
#include "morix/regionaccess.h"
#include "morix/sdmdevice.h"
#include "utils_internal.h"
#include "adapter_texts.h"

#include "bksdm/sd_api.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

namespace morix::flash::repair {

namespace {

using inventory::format_message;
using pelko::console;

constexpr std::uint32_t kBootCode = 0x07;
constexpr std::uint32_t kBootCode2 = 0x09;
constexpr std::uint32_t kCnaBootCode = 0xA2;
constexpr std::uint32_t kLayoutTable = 0x1C;
constexpr CoreYdqType kCnaChip = 21;
constexpr CoreYdqType kLastSingleImageChip = 24;
constexpr CoreYdqType kVintChip = 27;

// The primary image-status record's signature on the adapter's chip: the
// Vint family signs its records with a signature of its own.
std::uint32_t record_signature(CoreYdqType chip) {
    return chip == kVintChip ? BK_IMAGE_STATUS_SIGNATURE_27 : BK_IMAGE_STATUS_SIGNATURE_25;
}

// The boot code region the adapter runs and its image set.
struct Running {
    std::uint32_t region = kBootCode;
    std::uint8_t set = 1;
};

// Above chip type 24 the primary record's mask names the running set; a
// record that cannot be read or is not valid leaves set 1. 0, or 115.
std::uint32_t running_boot_code(SDMDevice& device, CoreYdqType chip, Running& out) {
    out = Running{};
    if (chip == kCnaChip) {
        out.region = kCnaBootCode;
        return 0;
    }
    if (chip <= kLastSingleImageChip) return 0;
    pelko::StatusCopy primary;
    if (pelko::read_status_copy(device, BK_REGION_IMAGE_STATUS_PRIMARY, primary) != 0) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "FixAdapterOptionRomBootCode: %s", pelko::kNoMemoryText);
        return MORIX_TOOL_OUT_OF_MEMORY;
    }
    std::uint32_t mask = 1;
    if (primary.read && primary.region.size() >= sizeof(bk_image_status)) {
        const auto* record = reinterpret_cast<const bk_image_status*>(primary.region.data());
        if (CoreIsImageStatusRegionValid(record, record_signature(chip)) != 0) mask = CoreGetImageStatusMask(record);
    }
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "FixAdapterOptionRomBootCode: primary image status mask %u", mask);
    if (mask != 1) out = Running{kBootCode2, 2};
    return 0;
}

// The write's outcome: 0 for a write that landed, reset disabled or not.
std::uint32_t write_boot_code(SDMDevice& device, const SAdapterImageInfo& info, std::vector<std::uint8_t>& code,
                              std::uint32_t target) {
    console("Updating Adapter FC Boot Code... ");
    std::uint16_t disable_reset = 0;
    const SDStatusCode answer =
        AppUpdateOptionRomEx3(&device, code.data(), target, static_cast<std::uint32_t>(code.size()), &disable_reset);
    if (answer == SD_ERR_NONE || answer == pelko::kWrittenResetDisabled) {
        console("Success");
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "Region 0x%x successfully updated.", target);
        return 0;
    }
    console("Failed");
    const std::string message = pelko::write_failure(device, info, answer, BOOT_CODE_REPAIR_NOT_WRITTEN).message;
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "FixAdapterOptionRomBootCode: %s", message.c_str());
    return BOOT_CODE_REPAIR_NOT_WRITTEN;
}

std::uint32_t repair(SDMDevice& device) {
    const CoreYdqType chip = CoreGetYDQType(&device);
    const SAdapterImageInfo info = pelko::adapter_info(device);
    TUVOLogMessage(MESSAGE_TYPE_DEBUG,
                   "FixAdapterOptionRomBootCode: chip type %u revision 0x%x ssvid 0x%x ssdid 0x%x device 0x%x", chip,
                   info.ChipRevision, info.SSVID, info.SSDID, info.PciDeviceId);

    Running running;
    if (const std::uint32_t status = running_boot_code(device, chip, running); status != 0) return status;

    const RegionBytes current = read_whole_region(device, running.region);
    if (current.step == RegionStep::Sized) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "FixAdapterOptionRomBootCode: size of region 0x%x unknown (%u)",
                       running.region, current.status);
        return current.status;
    }
    const auto size = static_cast<std::uint32_t>(current.bytes.size());
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "FixAdapterOptionRomBootCode: region 0x%x size %u", running.region, size);
    // A region the layout lists without bytes holds no boot code to repair.
    if (current.step == RegionStep::Empty) return REGION_READ_FAILED;
    if (current.step == RegionStep::Read && current.status != 0) return current.status;
    std::vector<std::uint8_t> code;
    if (current.step == RegionStep::Read) {
        try {
            code = current.bytes;
        } catch (const std::bad_alloc&) {
            code.clear();
        }
    }
    // No memory for the region, or none for the copy the patchers change.
    if (code.empty()) {
        console(pelko::kNoMemoryText);
        return MORIX_TOOL_OUT_OF_MEMORY;
    }

    // The chain walk and the patchers stay within the buffer they are given.
    const std::uint32_t patched =
        UpdateAllPciHeaders(code.data(), size, static_cast<std::uint16_t>(info.SSVID),
                            static_cast<std::uint16_t>(info.SSDID), info.PciDeviceId, info.Model);
    if (patched != 0) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "FixAdapterOptionRomBootCode: PCI headers not rewritten (%u)", patched);
        // The status is the result's low byte; one whose low byte is 0 must
        // still not read as repaired.
        const std::uint32_t low = patched & 0xFFu;
        return low != 0 ? low : patched;
    }

    std::uint32_t target = running.region;
    GetActualRegionToUpdate(running.region, &target, running.set);
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "Updating region=0x%lx size=%lu", static_cast<unsigned long>(target),
                   static_cast<unsigned long>(size));

    if (CorePreserveYDQDefaults(&device, current.bytes.data(), size, code.data(), size) != 0) {
        console("Failed");
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "Unable to preserve BIOS default area of HBA %u!", device.DeviceNumber);
        return BOOT_CODE_REPAIR_NOT_WRITTEN;
    }
    return write_boot_code(device, info, code, target);
}

std::uint16_t layout_version(SDMDevice& device) {
    const RegionBytes table = read_whole_region(device, kLayoutTable);
    const std::uint16_t version =
        table.ok() ? GetFlashLayoutVersion(reinterpret_cast<const bk_flt_header*>(table.bytes.data()),
                                           static_cast<std::uint32_t>(table.bytes.size()))
                   : 0;
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "GetAdapterFlashLayoutVersion: version 0x%x status %u", version, table.status);
    return version;
}

}  // namespace

}  // namespace morix::flash::repair

extern "C" {

int32_t FixAdapterOptionRomBootCode(SDMDevice* device) {
    return morix::at_c_boundary<morix::ToolIntOutcomes>([&]() -> int32_t {
        if (device == nullptr) return BOOT_CODE_REPAIR_NO_ADAPTER;
        if (isVirtualPortHBA(device) != 0) {
            morix::flash::pelko::console(morix::flash::virtual_port_text(*device));
            return BOOT_CODE_REPAIR_VIRTUAL_PORT;
        }
        const morix::flash::UpdateLock lock;
        const auto status = static_cast<int32_t>(morix::flash::repair::repair(*device));
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "FixAdapterOptionRomBootCode: HBA %u status %d", device->DeviceNumber,
                       status);
        return status;
    });
}

int32_t FixAllAdaptersOptionRomBootCode(void) {
    return morix::at_c_boundary<morix::ToolIntOutcomes>([&]() -> int32_t {
        const morix::flash::UpdateLock lock;
        SDMDeviceList* list = GetMyDeviceList();
        if (list == nullptr || list->Head == nullptr) {
            morix::flash::pelko::console(morix::kNoAdaptersText);
            return BOOT_CODE_REPAIR_NO_ADAPTERS;
        }
        int32_t status = 0;
        std::array<char, 32> previous{};
        for (SDMDevice* device = list->Head; device != nullptr; device = device->Next) {
            if (isVirtualPortHBA(device) != 0) continue;
            std::array<char, 32> serial{};
            GetAdapterSerialNo(device, serial.data());
            serial.back() = '\0';
            if (striscmp(serial.data(), previous.data()) != 0) {
                const int32_t repaired = FixAdapterOptionRomBootCode(device);
                if (repaired != 0) status = repaired;
            }
            previous = serial;
        }
        return status;
    });
}

uint16_t GetAdapterFlashLayoutVersion(SDMDevice* device) {
    return morix::at_c_boundary<morix::ZeroOutcomes<uint16_t>>(
        [&]() -> uint16_t { return device == nullptr ? 0 : morix::flash::repair::layout_version(*device); });
}

}  // extern "C"
