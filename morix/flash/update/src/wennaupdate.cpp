// The Wenna update. Under the flash update lock it reads (the image file,
// the layout, the running FC and FCoE boot code), builds (validation,
// combining, every region buffer; no flash I/O) and only then writes: the
// ten image regions in sequence order, five seconds apart, then the Flash
// Memo Block and the version keywords of the NIC/CNA VPD and both FC VPD
// copies.
#include "wennaplan.h"
#include "singlecopy_io.h"
#include "singlecopy_update.h"
#include "morix_boundary.h"

#include "modeltext.h"

#include "morix/logmessage.h"
#include "morix/regionaccess.h"
#include "morix/wennaupdate.h"

namespace morix::flash::wenna {

namespace {

constexpr std::uint32_t kNoDeviceOrBuffer = 19;

// The running boot codes the new ones take the adapter's BIOS defaults
// from; a copy larger than the boot-code buffer cannot be read into it.
constexpr single::SavedBootCode kSavedBootCode[] = {{kFcBootCode, "FC "}, {kFcoeBootCode, "FCoE "}};

constexpr single::VpdStep kVpdSteps[] = {
    {kNicCnaVpd, "Updating Adapter NIC/CNA VPD... ", single::Keywords::nic_cna, true, true},
    {kFcVpd0, "Updating Adapter FC VPD... ", single::Keywords::wenna_fc, false, true},
    {kFcVpd1, "Updating Adapter FC VPD... ", single::Keywords::wenna_fc, false, false},
};

// Every write hands over the updater's copy of the caller's reset choice;
// a "written, reset disabled" answer sets it, so that every later write
// asks for no reset and the final message asks for a reboot. Five seconds
// after each region write and VPD step, ten after the last write.
const single::UpdateFamily kUpdate{
    .who = kWho,
    .required = kRequiredRegions,
    .rows = write_rows(),
    .saved = kSavedBootCode,
    .build = build_update,
    .vpd = kVpdSteps,
    .largest_boot_code = kBootCodeBuffer,
    .reset_disabled_sticks = true,
    .pause_after_writes = 10,
    .memo_block = true,
    .reset_choice_logged = true,
};

}  // namespace

}  // namespace morix::flash::wenna

extern "C" uint32_t CNAWennaOptionROMRegionUpdate(SDMDevice* device, const char* fileName, uint16_t disableReset) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        return morix::flash::single::run_update(morix::flash::wenna::kUpdate, device, fileName, disableReset);
    });
}

extern "C" uint32_t FCUpdateWennaOptionRom(SDMDevice* device, uint8_t* buffer, uint32_t region, uint32_t size) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        if (device == nullptr || buffer == nullptr) return morix::flash::wenna::kNoDeviceOrBuffer;
        TUVOLogMessage(MESSAGE_TYPE_DEBUG,
                       "FCUpdateWennaOptionRom: Updating Region=0x%x Size=0x%x to HBA port %d (%s)...", region, size,
                       static_cast<int>(device->DeviceNumber), morix::flash::update_model_text(*device).c_str());
        const SDStatusCode answer = AppUpdateOptionRomEx2(device, buffer, region, size, 0);
        return answer == morix::flash::pelko::kWrittenResetDisabled ? 0 : answer;
    });
}
