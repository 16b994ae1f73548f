/*
 * Reads and changes a Fibre Channel port's boot-from-SAN settings for two CIM methods. Both bring
 * the library's boot mode in line with the BootMode argument and then read the port's record; the
 * getter copies it to the outputs, while the setter lays the given arguments over it and writes
 * the whole record back. Two tables pair argument names with record fields, so both directions use
 * the same names. The mode has to be chosen before the read, and the read has to precede the
 * write, because settings left out of the call keep the values just read.
 */
#include "fc_port_boot_methods.h"

#include "fc_chip_types.h"
#include "provider_log.h"

#include "morix/morix_api.h"

#include <cstring>
#include <string>

namespace provider::fcport {

using P = HBAParamsInfo;

// Both methods loop over this table, so a new row adds an output and an accepted argument at once.
const std::array<BootFlag, 6> kBootFlags{{
    {"DisableBIOS", &P::DisableBIOS},
    {"DisableFabricAssignBootLun", &P::EnableFabricAssignBootLun},
    {"EnableSelectableBoot", &P::EnableSelectableBoot},
    {"EnableSelectiveLogin", &P::SelectiveLogin},
    {"EnableSelectiveLUN", &P::SelectiveLun},
    {"ForceWorldLogin", &P::ForceWorldLogin},
}};

// The order matters: a BIOS call sets the first kBiosBootDevices rows, so a new device must not be
// inserted among them.
const std::array<BootDevice, 8> kBootDevices{{
    {"BootPortName", "BootLunNumber", &P::BootPortName, &P::BootLunNumber},
    {"Alt1BootPortName", "Alt1BootLunNumber", &P::AltBootPortName1, &P::AltBootLunNumber1},
    {"Alt2BootPortName", "Alt2BootLunNumber", &P::AltBootPortName2, &P::AltBootLunNumber2},
    {"Alt3BootPortName", "Alt3BootLunNumber", &P::AltBootPortName3, &P::AltBootLunNumber3},
    {"Alt4BootPortName", "Alt4BootLunNumber", &P::AltBootPortName4, &P::AltBootLunNumber4},
    {"Alt5BootPortName", "Alt5BootLunNumber", &P::AltBootPortName5, &P::AltBootLunNumber5},
    {"Alt6BootPortName", "Alt6BootLunNumber", &P::AltBootPortName6, &P::AltBootLunNumber6},
    {"Alt7BootPortName", "Alt7BootLunNumber", &P::AltBootPortName7, &P::AltBootLunNumber7},
}};

namespace {

using Log = Brenik_NIC_Utils;

constexpr std::uint32_t kLeaveAsIs = 0xFFFFFFFF;
// A ReturnCode of this code's own, sent after a successful write; it is not a status from the
// library.
constexpr CMPIUint32 kRebootNeeded = 201;


// BootMode: absent or null asks for UEFI.
std::uint32_t boot_mode_argument(const MethodCall& call) { return call.optional<CMPIUint32>("BootMode").value_or(1); }

// A switch outlasts the call: the mode belongs to the process and is not put back afterwards.
void select_boot_configuration(std::uint32_t boot_mode) {
    if (const auto mode = fc_boot_mode_switch(boot_mode, MORIX_GetBfsConfigMode())) MORIX_SetBfsConfigMode(*mode);
}

void set_boot_outputs(MethodCall& call, const HBAParamsInfo& record) {
    // Flags and devices are reported whatever the boot mode, so a BIOS caller also receives
    // alternates 4 to 7 as the record holds them.
    for (const BootFlag& flag : kBootFlags)
        call.out().setArg(flag.name, CmpiData(static_cast<CMPISint32>(record.*flag.field)));
    for (const BootDevice& device : kBootDevices) {
        call.out().setArg(device.port_name, CmpiData(wwn_text(std::span<const std::uint8_t, 8>(record.*device.name))));
        call.out().setArg(device.lun_number, CmpiData(CMPIUint16{record.*device.lun}));
    }
}

// The device's port name and LUN from the call: an empty name keeps the
// name as read, a LUN left as it is keeps the LUN.
void take_boot_device(MethodCall& call, const BootDevice& device, HBAParamsInfo& record) {
    // The name is fetched as a required argument, unlike the LUN, which may be left out.
    const std::string name = call.required(device.port_name).get<std::string>();
    parse_wwn_text(name, std::span<std::uint8_t, 8>(record.*device.name));
    if (const auto lun = setting_argument(call, device.lun_number))
        record.*device.lun = static_cast<std::uint16_t>(*lun);
}

}  // namespace

// Compares whole values, not bits: boot_mode 1 with current 1 gives 2, but current 3, with both
// bits set, gives nullopt. A boot_mode above 1 switches nothing.
std::optional<std::uint8_t> fc_boot_mode_switch(std::uint32_t boot_mode, std::uint8_t current) {
    if (boot_mode == 1 && current == kBiosBootMode) return kUefiBootMode;
    if (boot_mode == 0 && current == kUefiBootMode) return kBiosBootMode;
    return std::nullopt;
}

// Mode 4 needs no switch, but 6, NVMe together with UEFI, does.
bool nvme_boot_mode_needs_switch(std::uint8_t current) { return current != kNvmeBootMode; }

// 0 is a real setting and comes back as a value, so callers must test the optional and not the
// number in it.
std::optional<std::uint32_t> setting_argument(const MethodCall& call, const char* name) {
    const auto value = call.optional<CMPIUint32>(name);
    if (!value || *value == kLeaveAsIs) return std::nullopt;
    return *value;
}

MorixStatus read_boot_settings(MORIX_SDMDevice* device, BootRecord& record) {
    // Clears the spare bytes behind info as well, so nothing the library leaves unwritten is
    // leftover stack content.
    std::memset(&record, 0, sizeof record);
    return MORIX_GetBootDeviceInfo(device, &record.info, 0);
}

CMPIUint32 GetFCBootConfigurationEx(MethodCall& call) {
    const std::uint32_t boot_mode = boot_mode_argument(call);
    call.for_ports([&](FCPortListEntry& entry) {
        select_boot_configuration(boot_mode);
        BootRecord record;
        const MorixStatus r = read_boot_settings(entry.pDevice, record);
        // Set before the check, so the status of a failed read is already among the outputs when
        // fail is called.
        call.out().setArg("ReturnCode", CmpiData(CMPIUint32{r}));
        if (r != 0) call.fail(CMPI_RC_ERR_FAILED, LogTo::error, "Failed to get boot information");
        Log::DebugPrint("****** Successfully got MORIX_GetBootDeviceInfo Record for HBA[%u], instance [%s]",
                        static_cast<unsigned>(entry.DeviceNumber), call.key().c_str());
        set_boot_outputs(call, record.info);
    });
    return 0;
}

CMPIUint32 SetFCBootConfigurationEx(MethodCall& call) {
    const std::uint32_t boot_mode = boot_mode_argument(call);
    call.for_ports([&](FCPortListEntry& entry) {
        select_boot_configuration(boot_mode);
        BootRecord record;
        if (const MorixStatus r = read_boot_settings(entry.pDevice, record); r != 0) {
            call.out().setArg("ReturnCode", CmpiData(CMPIUint32{r}));
            call.fail(CMPI_RC_ERR_FAILED, LogTo::error, "Failed to set boot settings");
        }
        Log::DebugPrint("****** Successfully got MORIX_GetBootDeviceInfo Record for HBA[%u], instance [%s]",
                        static_cast<unsigned>(entry.DeviceNumber), call.key().c_str());
        for (const BootFlag& flag : kBootFlags)
            if (const auto value = setting_argument(call, flag.name)) record.info.*flag.field = *value;
        // For BIOS the arguments of alternates 4 to 7 are not even looked up, so they need not be
        // sent, and those fields go back as read.
        const std::size_t devices = boot_mode == 1 ? kBootDevices.size() : kBiosBootDevices;
        for (std::size_t i = 0; i < devices; ++i) take_boot_device(call, kBootDevices[i], record.info);
        const MorixStatus r = MORIX_SetBootDeviceInfo(entry.pDevice, &record.info);
        CMPIUint32 code = r;
        if (r == 0) {
            // A reboot is assumed needed when the library cannot tell.
            std::uint8_t reboot = 1;
            // The 1 is put back because a failed query may have written to reboot. After a good
            // write, 1 gives 201 and another value gives 0; a failed write sends the library's own
            // status instead.
            if (MORIX_IsRebootRequired(&reboot) != 0) reboot = 1;
            code = reboot == 1 ? kRebootNeeded : 0;
        }
        call.out().setArg("ReturnCode", CmpiData(code));
    });
    return 0;
}

}  // namespace provider::fcport
