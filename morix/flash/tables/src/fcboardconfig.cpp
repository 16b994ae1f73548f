// Writing the FC board configuration of the later FC families from a data
// file: one read of the region, the build on top of what it holds, one
// write of the same region with the adapter's reset disabled. The factory
// commands choose the ports by family code and chip type.
#include "morix/fcboardconfig.h"

#include "morix/adapterlist.h"
#include "morix/adaptersubsystemid.h"
#include "morix/bitutils.h"
#include "morix/chiptype.h"
#include "morix/fwtableutils.h"
#include "morix/logmessage.h"
#include "morix/multiport.h"
#include "morix/print.h"
#include "morix/regionaccess.h"
#include "morix/sdmdevice.h"
#include "morix/tablevalidation.h"

#include "library_lock.h"
#include "morix_boundary.h"
#include "tablecommands.h"
#include "tableregions.h"

#include "modeltext.h"
#include "adapter_texts.h"

#include "bksdm/sd_api.h"
#include "bksdm/sd_nvram.h"

#include <cstdint>
#include <vector>

namespace {

using namespace morix::tables;

// The region writer's reset option: 1 keeps the adapter from resetting.
constexpr uint16_t kKeepRunning = 1;

// Family code 8 also reaches chip type 25 one port at a time.
bool port_pair_served(uint32_t family, int chip) { return family_selects(family, chip) || (family == 8 && chip == 25); }

// The all-ports command serves fewer pairs: never chip type 27.
bool all_ports_pair_served(uint32_t family, int chip) { return chip != 27 && family_selects(family, chip); }

bool written(uint32_t status) { return status == 0 || status == FCBC_WRITTEN_RESET_DISABLED; }

}  // namespace

extern "C" {

uint32_t UpdateFCBoardCfgFromDatFile(SDMDevice* device, uint32_t region, const char* fileName) {
    if (device == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
    if (isVirtualPortHBA(device) != 0) return FCBC_VIRTUAL_PORT;
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        if (!supported(*device)) return FCBC_NOT_SUPPORTED;
        if (const uint32_t status = file_status(fileName); status != 0) return status;

        // Held from the read to the write: the FEC and credit recovery
        // changes rewrite the same region under this lock, and neither may
        // write back a copy read before the other's write.
        const morix::LibraryLock lock;
        if (!lock.held()) {
            TUVOLogMessage(
                MESSAGE_TYPE_ERROR,
                "UpdateFCBoardCfgFromDatFile: HBA %u, the library lock could not be had; nothing was written",
                device->DeviceNumber);
            return FCBC_FACTORY_FAILED;
        }
        std::vector<uint8_t> image;
        if (const uint32_t status = read_whole_region(*device, region, image); status != 0) return status;
        const auto size = static_cast<uint32_t>(image.size());
        if (const uint32_t status = updateWennaFCBoardCfgBuffer(device, fileName, image.data(), size, region);
            status != 0) {
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "UpdateFCBoardCfgFromDatFile: HBA %u, %s refused (%u)",
                           device->DeviceNumber, fileName, status);
            return status;
        }
        zefxPrint("Updating FC board config of HBA instance %u (%s)...\n", device->DeviceNumber,
                  model_of(*device).c_str());
        const SDStatusCode answer = AppUpdateOptionRomEx2(device, image.data(), region, size, kKeepRunning);
        if (answer == 0 || answer == kResetRefused) {
            zefxPrint("Success\n");
            return answer == 0 ? 0 : FCBC_WRITTEN_RESET_DISABLED;
        }
        zefxPrint("Failed\n");
        return answer;
    });
}

uint32_t FABWERKUpdateFCBoardConfigFromFileToHBAPort(SDMDevice* device, const char* fileName, uint32_t family) {
    if (device == nullptr) {
        zefxPrint("%s\n", morix::kAdapterNotFoundText);
        return FCBC_FACTORY_FAILED;
    }
    if (isVirtualPortHBA(device) != 0) return FCBC_FACTORY_FAILED;
    if (!port_pair_served(family, CoreGetYDQType(device))) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "FC board config factory update: family %u does not serve HBA %u", family,
                       device->DeviceNumber);
        return FCBC_FACTORY_FAILED;
    }
    return UpdateFCBoardCfgFromDatFile(device, FA_REGION_FC_BOARD_CONFIG, fileName);
}

uint32_t FABWERKUpdateFCBoardConfigFromFileToAllHBAs(const char* fileName, uint32_t family, uint16_t ssdidFilter) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        SDMDevice* first = GetMyDeviceList() != nullptr ? GetMyDeviceList()->Head : nullptr;
        if (first == nullptr) {
            zefxPrint("%s\n", morix::kNoAdaptersText);
            return MORIX_TOOL_ADAPTER_NOT_FOUND;
        }
        const auto say = [](const std::string& message) { zefxPrint("%s\n", message.c_str()); };
        if (const uint32_t status = check_file(fileName, say); status != 0) return status;
        bool failed = false;
        for (SDMDevice* d = first; d != nullptr; d = d->Next) {
            if (isVirtualPortHBA(d) != 0 || !all_ports_pair_served(family, CoreGetYDQType(d))) continue;
            if (const uint16_t own = nvram_ids(*d).device; ssdidFilter != kAnySubsystem && ssdidFilter != own) {
                TUVOLogMessage(MESSAGE_TYPE_DEBUG, "FC board config factory update: HBA %u (SSDID 0x%04x) not selected",
                               d->DeviceNumber, static_cast<unsigned>(own));
                continue;
            }
            const uint32_t choice = CheckAdapterFlashUpdateStatus(d, 0);
            if (choice != 1 && choice != 3) continue;
            if (!written(FABWERKUpdateFCBoardConfigFromFileToHBAPort(d, fileName, family))) failed = true;
        }
        return failed ? FCBC_FACTORY_FAILED : 0;
    });
}

}  // extern "C"
