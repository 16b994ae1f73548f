// The K4X update. Under the flash update lock it reads (the image file
// whole, the flash layout, the adapter's FCoE boot code), builds
// (validation, combining, the seven region buffers; no flash I/O) and only
// then writes: the seven regions through the family's write gates, each
// followed by a 5-second pause, then the version keywords of the VPD
// region 0x81. A failed write stops the writes after it; what is written
// stays (one copy of each region, no rollback) and the VPD is not touched.
#include "k4xplan.h"
#include "singlecopy_io.h"
#include "singlecopy_update.h"
#include "morix_boundary.h"

#include "morix/k4xupdate.h"
#include "morix/logmessage.h"
#include "morix/multiport.h"
#include "optionromfile_internal.h"
#include "morix/regionaccess.h"
#include "adapter_texts.h"

#include <algorithm>
#include <cstdint>

namespace morix::flash::k4x {

namespace {

// The regions each write gate passes for a request of all regions (the FC
// gate also the firmware region of the adapter's chip revision).
constexpr std::uint32_t kFcRegions[] = {0x72, kCrbInit, 0x73, kFcoeBootCode, kIscsiBootCode, kVpd};
constexpr std::uint32_t kEthernetRegions[] = {kNicBootCode, 0x7A, 0x7B};

template <std::size_t N>
bool listed(const std::uint32_t (&codes)[N], std::uint32_t code) {
    return std::find(std::begin(codes), std::end(codes), code) != std::end(codes);
}

// The region writer's answer as the gates give it: a write whose reset the
// adapter left for later is a write.
std::uint32_t gate_answer(SDStatusCode answer) {
    return answer == pelko::kWrittenResetDisabled ? 0 : static_cast<std::uint32_t>(answer);
}

// The new FCoE boot code keeps the adapter's BIOS defaults. A layout
// without the region has none to keep; the build refuses it.
constexpr single::SavedBootCode kSavedBootCode[] = {{kFcoeBootCode, ""}};

constexpr single::VpdStep kVpdSteps[] = {
    {kVpd, "Updating Adapter VPD... ", single::Keywords::nic_cna, false, false},
};

// Every write goes through a gate with the caller's reset choice; a failed
// write ends the update as an incomplete one.
const single::UpdateFamily kUpdate{
    .who = kWho,
    .required = kRequiredRegions,
    .rows = write_rows(),
    .saved = kSavedBootCode,
    .build = build_update,
    .vpd = kVpdSteps,
    .vpd_failure_log = MESSAGE_TYPE_DEBUG,
    .vpd_missing_logged = true,
    .chip_revision_logged = true,
};

}  // namespace

}  // namespace morix::flash::k4x

extern "C" {

uint32_t CNAK4ORevA0ptionROMRegionUpdate(SDMDevice* device, const char* fileName, uint16_t disableReset) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        using namespace morix::flash;
        if (device != nullptr) return single::run_update(k4x::kUpdate, device, fileName, disableReset);
        // Without an adapter the refusal is reported in an adapter element too.
        const UpdateLock lock;
        const single::Report report(nullptr);
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: exit (FlashUpdStat=%d, VpdUpdStat=%d)", k4x::kWho,
                       static_cast<int>(MORIX_TOOL_ADAPTER_NOT_FOUND), 0);
        return report.finish(MORIX_TOOL_ADAPTER_NOT_FOUND, morix::kAdapterNotFoundText);
    });
}

uint32_t FCUpdateK4XOptionRom(SDMDevice* device, uint8_t* buffer, uint32_t region, uint32_t size,
                              uint16_t disableReset) {
    using namespace morix::flash::k4x;
    if (device == nullptr || buffer == nullptr) return K4X_FC_GATE_REFUSED;
    const std::uint16_t revision = GetAdapterChipRevision(device);
    const std::uint32_t requested = morix::flash::requested_region();
    const std::uint32_t firmware = revision == kFirstRevision ? kFirmwareOf54 : kFirmware;
    const bool written = requested == morix::flash::pelko::kAllRegions
                             ? listed(kFcRegions, region) || region == firmware
                             : region == requested;
    if (!written) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "FCUpdateK4XOptionRom: region 0x%x not written (request 0x%x, chip 0x%x)",
                       region, requested, revision);
        return K4X_FC_GATE_REFUSED;
    }
    return gate_answer(AppUpdateOptionRomEx2(device, buffer, region, size, disableReset));
}

uint32_t EthernetUpdateK4XOptionRom(SDMDevice* device, uint8_t* buffer, uint32_t region, uint32_t size,
                                    uint16_t disableReset) {
    using namespace morix::flash::k4x;
    if (device == nullptr || buffer == nullptr) return K4X_ETHERNET_GATE_REFUSED;
    const std::uint32_t requested = morix::flash::requested_region();
    if (requested != morix::flash::pelko::kAllRegions || !listed(kEthernetRegions, region)) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "EthernetUpdateK4XOptionRom: region 0x%x not written (request 0x%x)", region,
                       requested);
        return K4X_ETHERNET_GATE_REFUSED;
    }
    return gate_answer(AppUpdateOptionRomEx2(device, buffer, region, size, disableReset));
}

}  // extern "C"
