// The factory single-region update. Under the flash update lock it reads
// (the image file, the region's size from the adapter's layout and the
// region's current contents), builds the region's buffer without flash I/O
// (firmware checked and laid over the region, or the boot code re-fitted to
// the adapter, or the region as it is), and only then writes the whole
// region once, inside a flash-update session where the chip and the region
// ask for one. Nothing reaches the flash unless the build succeeded. The
// file is read by the engine's image reader, so that it is the file the
// dispatcher measured.
#include "morix/factoryregion.h"

#include "factoryregion_build.h"
#include "imagefile.h"
#include "modeltext.h"
#include "morix_boundary.h"

#include "field_text.h"

#include "morix/adaptersubsystemid.h"
#include "morix/chiptype.h"
#include "coreutil_internal.h"
#include "morix/logmessage.h"
#include "onlinesession_internal.h"
#include "optionromfile_internal.h"
#include "morix/print.h"
#include "morix/regionaccess.h"
#include "morix/morix_status.h"
#include "adapter_texts.h"

#include "bksdm/sd_api.h"
#include "bksdm/sd_flash.h"
#include "bksdm/sd_nvram.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <vector>

namespace morix::flash::factory {

namespace {

using inventory::format_message;

constexpr std::uint32_t kRegionUnreadable = 36;
constexpr std::uint32_t kLayoutUnreadable = 37;
constexpr std::uint32_t kSessionNotOpened = 525;
// A file that cannot be read, and one without memory for its bytes.
constexpr std::uint32_t kFileUnreadable = static_cast<std::uint32_t>(-1);
// The model text the messages and the boot images get.
constexpr std::size_t kModelCharacters = 18;

struct LayoutFree {
    void operator()(SDM_OPT_ROM_LAYOUT* layout) const { CoreFree(layout); }
};

// What the update read before its build, or the status and message that
// ended the reading.
struct Reads {
    std::uint32_t status = 0;
    std::string message;
    std::vector<std::uint8_t> file;
    std::vector<std::uint8_t> current;
};

Adapter adapter_of(const SDMDevice& device) {
    Adapter a;
    a.chip_type = CoreGetYDQType(&device);
    a.device_id = device.DeviceChipProperty.DeviceID;
    a.ssvid = device.DeviceChipProperty.SubVendorID;
    a.ssdid = device.DeviceChipProperty.SubSystemID;
    a.pelko = isPelkoHBA(&device) != 0;
    a.free_volt = isFreeVoltPCSarnoth(&device) != 0;
    a.model = update_model_text(device).substr(0, kModelCharacters);
    return a;
}

// The region's size from the adapter's layout: 0 and the size, or the
// status and message of a layout that cannot be read or lacks the region.
std::uint32_t region_size(SDMDevice& device, std::uint32_t region, const Adapter& a, Reads& r, std::uint32_t& size) {
    SDM_OPT_ROM_LAYOUT* raw = nullptr;
    size = 0;
    const std::uint32_t status = GetOptionRomRegionLayout(&device, &raw, region, &size);
    const std::unique_ptr<SDM_OPT_ROM_LAYOUT, LayoutFree> layout(raw);
    if (status != 0) {
        r.message = format_message("Unable to retrieve flash update layout table of HBA %u (Error=%d)!",
                                   device.DeviceNumber, static_cast<int>(status));
        return kLayoutUnreadable;
    }
    if (size == 0) {
        r.message = format_message("Unable to retrieve firmware area data of this HBA %u (%s)!", device.DeviceNumber,
                                   a.model.c_str());
        return kRegionUnreadable;
    }
    return 0;
}

Reads read_for_update(SDMDevice& device, const char* path, std::uint32_t region, const Adapter& a) {
    Reads r;
    WholeImage image = read_update_image(path);
    if (image.status != 0) {
        // Refused without a message: out of memory, or not read whole.
        r.status =
            image.status == MORIX_TOOL_OUT_OF_MEMORY ? static_cast<std::uint32_t>(CORE_NO_MEMORY) : kFileUnreadable;
        return r;
    }
    r.file = std::move(image.bytes);
    std::uint32_t size = 0;
    if (const std::uint32_t status = region_size(device, region, a, r, size); status != 0) {
        r.status = status;
        return r;
    }
    try {
        r.current.assign(size, 0);
    } catch (const std::bad_alloc&) {
        r.status = MORIX_TOOL_OUT_OF_MEMORY;
        r.message = "Unable to allocate memory!";
        return r;
    }
    const SDStatusCode read = SDGetOptionRomEx(device.DeviceHandle, 0, r.current.data(), size, region);
    if (read != SD_ERR_NONE) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "FABWERKFlashRegionUpdate: region 0x%x not read (0x%x - %s)", region, read,
                       SDGetErrorString(read));
        r.status = kRegionUnreadable;
        r.message = format_message("Unable to retrieve current option rom region of this HBA %u (%s)!",
                                   device.DeviceNumber, a.model.c_str());
    }
    return r;
}

// The region written once with the plan's buffer, in a session when the
// path asks for one: the status and, for a failure, the message.
std::uint32_t write_region(SDMDevice& device, std::uint32_t region, Plan& plan, std::string& message) {
    const WritePath& path = plan.path;
    std::int32_t token = 0;
    if (path.session) {
        const SDStatusCode start = SDStartFlashUpdate(device.DeviceHandle, 0, &token);
        const bool opened =
            start == SD_ERR_NONE || (path.start_may_answer_not_activated && start == SD_ERR_NOT_ACTIVATED);
        if (!opened) {
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "FABWERKFlashRegionUpdate: no flash update session (0x%x - %s)", start,
                           SDGetErrorString(start));
            return kSessionNotOpened;
        }
    }
    const auto size = static_cast<std::uint32_t>(plan.buffer.size());
    const SDStatusCode answer = path.writer == Writer::older
                                    ? AppUpdateOptionRomEx(&device, plan.buffer.data(), region, size, 0)
                                    : AppUpdateOptionRomEx2(&device, plan.buffer.data(), region, size, 0);
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "FABWERKFlashRegionUpdate: region 0x%x of 0x%x bytes written (0x%x)", region,
                   size, answer);
    std::uint32_t status = 0;
    if (answer == SD_ERR_NONE) {
        status = 0;
    } else if (answer == SD_ERR_NOT_ACTIVATED && path.reset_disabled) {
        status = *path.reset_disabled;
    } else {
        status = path.write_failed;
        message = write_failed_text(device, answer);
    }
    if (path.session) {
        const SDStatusCode end = SDEndFlashUpdate(device.DeviceHandle, 0, token);
        if (end != SD_ERR_NONE) {
            status = path.end_failed;
            message = write_failed_text(device, end);
        }
    }
    return status;
}

std::uint32_t region_update(SDMDevice* device, const char* file, std::uint32_t region) {
    std::string message;
    std::uint32_t status = 0;
    if (device == nullptr) {
        message = morix::kAdapterNotFoundText;
        status = MORIX_TOOL_ADAPTER_NOT_FOUND;
    } else {
        const Adapter adapter = adapter_of(*device);
        const char* path = file == nullptr ? "" : file;
        Reads reads = read_for_update(*device, path, region, adapter);
        status = reads.status;
        message = std::move(reads.message);
        if (status == 0) {
            BuildInput in;
            in.region = region;
            in.adapter = adapter;
            in.file = reads.file;
            in.current = std::move(reads.current);
            Plan plan = build_factory_region(in);
            reads.file = {};
            status = plan.status;
            if (plan.failed_check) {
                message = write_failed_text(*device, SD_ERR_NONE);
            } else if (status == kFcoeFileTooLarge) {
                message = format_message(
                    "%s is not an acceptable flash FW file for this HBA %u (%s), wrong size and wrong file for this "
                    "specific adapter!",
                    path, device->DeviceNumber, adapter.model.c_str());
            }
            if (status == 0) status = write_region(*device, region, plan, message);
        }
    }
    if (status != 0 && !message.empty()) zefxPrint("%s\n", message.c_str());
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "FABWERKFlashRegionUpdate: exit with status %d.", static_cast<int>(status));
    return status;
}

}  // namespace

}  // namespace morix::flash::factory

extern "C" uint32_t FABWERKFlashRegionUpdate(SDMDevice* device, const char* fileName, uint32_t region) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        const morix::flash::UpdateLock lock;
        return morix::flash::factory::region_update(device, fileName, region);
    });
}
