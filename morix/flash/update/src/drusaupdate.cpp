// The Drusa update. Under the flash update lock it reads (the image file,
// the layout, the running FCoE boot code), builds (validation, combining,
// the component lengths, every region buffer; no flash I/O) and only then
// writes: the nine image regions in sequence order with the caller's reset
// choice, then the NIC/CNA VPD's version keywords.
#include "drusaplan.h"
#include "singlecopy_update.h"
#include "morix_boundary.h"

#include "morix/drusaupdate.h"

namespace morix::flash::drusa {

namespace {

// The running FCoE boot code the new one takes the adapter's BIOS defaults
// from; a region of no bytes leaves nothing to allocate a read buffer for.
constexpr single::SavedBootCode kSavedBootCode[] = {{kFcoeBootCode, "FCoE "}};

constexpr single::VpdStep kVpdSteps[] = {
    {kNicCnaVpd, "Updating Adapter NIC/CNA VPD... ", single::Keywords::nic_cna, true, false},
};

// Every write hands over the caller's reset choice unchanged; a "written,
// reset disabled" answer makes the final message ask for a reboot. Five
// seconds after each region write and after the last. The VPD status
// changes only the message.
const single::UpdateFamily kUpdate{
    .who = kWho,
    .required = kRequiredRegions,
    .rows = write_rows(),
    .saved = kSavedBootCode,
    .build = build_update,
    .vpd = kVpdSteps,
    .empty_boot_code_unallocated = true,
    .unlisted_is_incomplete = true,
};

}  // namespace

}  // namespace morix::flash::drusa

extern "C" uint32_t CNADrusaOptionROMRegionUpdate(SDMDevice* device, const char* fileName, uint16_t disableReset) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        return morix::flash::single::run_update(morix::flash::drusa::kUpdate, device, fileName, disableReset);
    });
}
