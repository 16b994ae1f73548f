// The FC back end's boot settings of one port: whether it boots the host
// from a SAN disk (classic boot entries in its NVRAM, FC-NVMe boot drives
// in flash), its FC-NVMe boot drives read and written, the tool core's boot
// configuration mode and reboot flag, and whether the adapter carries a
// BIOS or an EFI boot driver.
#include "fchelper.h"

#include "device_guard.h"

#include "morix/adaptersubsystemid.h"
#include "morix/bootdeviceselection.h"
#include "morix/bootdeviceutils.h"
#include "morix/corefeature.h"
#include "morix/hbaparamsinfo.h"
#include "morix/logmessage2.h"
#include "morix/targetlookup.h"
#include "morix/updatedriver.h"

namespace morix::api::fc {
namespace {

// GetBootDeviceInfo's selector that re-reads the NVRAM from the adapter.
constexpr std::uint32_t kFreshNvram = 0;

// What makes a discovered target a usable FC-NVMe boot target.
constexpr std::uint16_t kTargetConfigured = 0x2;
// Tested against TargetFlags, as is kTargetIsNvme, while kTargetConfigured is tested against
// TargetAgentFlags. The masks belong to two different words and cannot be merged into one.
constexpr std::uint32_t kTargetAnswered = 0x1;
constexpr std::uint32_t kTargetIsNvme = 0x800;

// Compared with the whole Flags field for equality, not as a bit mask: a drive whose Flags hold 1
// plus some other bit does not count as enabled.
constexpr std::uint8_t kDriveEnabled = 1;

using PortName = std::uint8_t[8];

// The boot entries in the order the decision tests them, with their labels.
struct BootEntry {
    const char* label;
    // Pointers to members let one loop walk eight separately named pairs of HBAParamsInfo fields.
    // The name and the LUN of a row must come from the same entry, since they are logged together.
    PortName HBAParamsInfo::*name;
    std::uint16_t HBAParamsInfo::*lun;
};
// The order settles only which label the log names as configured; the answer is the same whichever
// entry matches first.
constexpr BootEntry kBootEntries[] = {
    {"Prim", &HBAParamsInfo::BootPortName, &HBAParamsInfo::BootLunNumber},
    {"Alt1", &HBAParamsInfo::AltBootPortName1, &HBAParamsInfo::AltBootLunNumber1},
    {"Alt2", &HBAParamsInfo::AltBootPortName2, &HBAParamsInfo::AltBootLunNumber2},
    {"Alt3", &HBAParamsInfo::AltBootPortName3, &HBAParamsInfo::AltBootLunNumber3},
    {"Alt4", &HBAParamsInfo::AltBootPortName4, &HBAParamsInfo::AltBootLunNumber4},
    {"Alt5", &HBAParamsInfo::AltBootPortName5, &HBAParamsInfo::AltBootLunNumber5},
    {"Alt6", &HBAParamsInfo::AltBootPortName6, &HBAParamsInfo::AltBootLunNumber6},
    {"Alt7", &HBAParamsInfo::AltBootPortName7, &HBAParamsInfo::AltBootLunNumber7},
};

// The tool core's NVMe boot block statuses; the read's and the write's
// codes for each (anything else, the adapter without NVMe boot included,
// gives MORIX_STATUS_BAD).
struct NvmeStatusRow {
    // Held unsigned, so the core's negative codes are entered through a cast. map_nvme_status
    // casts the incoming int the same way, which is what lets -17 match its row.
    std::uint32_t core;
    MorixStatus read;
    MorixStatus write;
};
// The read and write columns differ in two rows only, 34 and NVME_BOOT_AUX_STATUS_FAILED, where a
// read gives MORIX_STATUS_BAD and a write MORIX_STATUS_FAILED.
constexpr NvmeStatusRow kNvmeStatusMap[] = {
    {0, MORIX_SUCCESS, MORIX_SUCCESS},
    {7, MORIX_STATUS_NOT_SUPPORTED_ON_CHIP, MORIX_STATUS_NOT_SUPPORTED_ON_CHIP},
    {8, MORIX_STATUS_NO_COMPATIBLE_DEVICE, MORIX_STATUS_NO_COMPATIBLE_DEVICE},
    {34, MORIX_STATUS_BAD, MORIX_STATUS_FAILED},
    {36, MORIX_STATUS_NVME_BOOT_FAILED, MORIX_STATUS_NVME_BOOT_FAILED},
    {115, MORIX_STATUS_LIBRARY_FAILED, MORIX_STATUS_LIBRARY_FAILED},
    {120, MORIX_STATUS_DRIVER_UNSUPPORTED, MORIX_STATUS_DRIVER_UNSUPPORTED},
    {NVME_BOOT_AUX_STATUS_FAILED, MORIX_STATUS_BAD, MORIX_STATUS_FAILED},
    {static_cast<std::uint32_t>(-17), MORIX_STATUS_LIBRARY_FAILED, MORIX_STATUS_LIBRARY_FAILED},
    {static_cast<std::uint32_t>(-20), MORIX_STATUS_NVME_BOOT_FAILED, MORIX_STATUS_NVME_BOOT_FAILED},
};

// The direction is a pointer to the column to answer from. With status 34, &NvmeStatusRow::read
// gives MORIX_STATUS_BAD and &NvmeStatusRow::write gives MORIX_STATUS_FAILED; a status without a
// row, such as 5, gives MORIX_STATUS_BAD either way.
MorixStatus map_nvme_status(int status, MorixStatus NvmeStatusRow::*direction) {
    for (const NvmeStatusRow& row : kNvmeStatusMap)
        if (row.core == static_cast<std::uint32_t>(status)) return row.*direction;
    return MORIX_STATUS_BAD;
}

// An all-zero port name marks an unused entry throughout this code, so one non-zero byte is enough
// for the entry to count as filled in.
bool any_byte(const std::uint8_t (&name)[8]) {
    return std::ranges::any_of(name, [](std::uint8_t b) { return b != 0; });
}

void log_boot_name(const char* label, const std::uint8_t (&n)[8], std::uint16_t lun) {
    LogDebug(__FILE__, __LINE__,
             "FC_IsBootFromSANConfigured() : %s boot port name = %02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x, LUN = %u",
             label, n[0], n[1], n[2], n[3], n[4], n[5], n[6], n[7], static_cast<unsigned>(lun));
}

// All three conditions must hold, and they are spread over two flag words: configured comes from
// the agent flags, answered and NVMe from the target flags.
bool usable_nvme_boot_target(const SDMTarget& target) {
    return (target.TargetAgentFlags & kTargetConfigured) != 0 && (target.TargetFlags & kTargetAnswered) != 0 &&
           (target.TargetFlags & kTargetIsNvme) != 0;
}

// The settings under which the FC-NVMe drives are looked up among the
// port's discovered targets.
struct BootOptions {
    bool selectable = false;
    bool fabric_lun = false;
    bool selective_login = false;
    // One setting is enough to open the target lookup in nvme_boot_configured; which one it was
    // makes no difference there.
    bool any() const { return selectable || fabric_lun || selective_login; }
};

// The operations' refusals of a null copy, an unknown port and a virtual
// port, logged under the operation's name; the port or null.
SDMDevice* boot_port(const char* operation, const MORIX_SDMDevice* copy, MorixStatus& refusal) {
    // Preset for the unknown and the virtual port; only the null copy replaces it. It keeps this
    // value on success too, so callers must go by the returned pointer and read the refusal only
    // when that is null.
    refusal = MORIX_STATUS_INVALID_ARGUMENT;
    if (copy == nullptr) {
        LogDebug(__FILE__, __LINE__, "%s: pDevice is NULL", operation);
        refusal = MORIX_STATUS_NO_COMPATIBLE_DEVICE;
        return nullptr;
    }
    // The callers take SharedDeviceAccess before this lookup and hold it for as long as they use
    // the returned record.
    SDMDevice* device = GetSDMDevice(copy);
    if (device == nullptr) {
        LogDebug(__FILE__, __LINE__, "%s: Device not found", operation);
        return nullptr;
    }
    if (isVirtualPortHBA(device) != 0) {
        LogDebug(__FILE__, __LINE__, "%s: Not supported for Virtual Port", operation);
        return nullptr;
    }
    return device;
}

// Shared by the public read and the boot decision, so a failed block read gives the same codes
// from both and is logged under the same name.
MorixStatus read_nvme_entries(SDMDevice& device, FcNVMeBootParams* block) {
    const int status = GetNVMeBootDeviceEntries(&device, block);
    LogDebug(__FILE__, __LINE__, "FC_GetNVMeBootDeviceEntries: retVal = %d", status);
    return map_nvme_status(status, &NvmeStatusRow::read);
}

// Works in two passes over the drives. An enabled drive with a port name settles the answer at
// once; failing that, and only with a boot option set, any named drive counts if its target was
// discovered and is usable. It only ever raises the flag, so the caller must start it at false.
MorixStatus nvme_boot_configured(SDMDevice& device, const BootOptions& options, bool& configured) {
    FcNVMeBootParams block{};
    const MorixStatus status = read_nvme_entries(device, &block);
    if (status != MORIX_SUCCESS) return status;
    for (std::size_t drive = 0; drive < NVME_BOOT_DRIVES; ++drive) {
        const FcNVMeBootDriveEntry& entry = block.Drives[drive];
        // A drive with a port name but Flags 0 is passed over here, yet it can still count in the
        // second pass, which does not look at Flags.
        if (!any_byte(entry.PortName) || entry.Flags != kDriveEnabled) continue;
        LogDebug(__FILE__, __LINE__, "FC_IsBootFromSANConfigured() : NVMe boot entry (%u) is configured",
                 static_cast<unsigned>(drive));
        configured = true;
        return status;
    }
    // Without a boot option a named but disabled drive is not enough: the answer stays "not
    // configured", with success.
    if (!options.any()) return status;
    for (const FcNVMeBootDriveEntry& entry : block.Drives) {
        if (!any_byte(entry.PortName)) continue;
        const SDMTarget* target = FindTargetInTargetListByWWPN(&device, entry.PortName);
        // A named drive whose target is not in the port's list, or is there without all three
        // flags, does not count, and the search goes on with the next drive.
        if (target != nullptr && usable_nvme_boot_target(*target)) {
            configured = true;
            break;
        }
    }
    return status;
}

// The decision over a port found in the database, with the guard held.
MorixStatus boot_from_san(SDMDevice& device, std::uint8_t& flag) {
    const bool mezzanine = isMezzHBA(&device) != 0;
    const bool withheld = isLunwickFeatureUnSupportedAdapters(&device) != 0;
    HBAParamsInfo info{};
    BootOptions options;
    // The settings come from the adapter rather than from an earlier read, so the decision follows
    // what the NVRAM holds now.
    const std::uint32_t read = GetBootDeviceInfo(&device, &info, kFreshNvram);
    if (read != 0) {
        // An unknown answer is no "no": the D-port test would take the boot
        // disk's link down on it.
        LogDebug(__FILE__, __LINE__, "FC_IsBootFromSANConfigured() : GetBootDeviceInfo failed, ret = %u", read);
        // The flag is still 0 here, so callers have to check the status before they believe it.
        return MORIX_STATUS_CORE_FAILED;
    }
    // A disabled boot BIOS outranks everything below: filled-in boot entries and enabled NVMe
    // drives are not even looked at, and the answer is a successful "no".
    if (info.DisableBIOS != 0) {
        LogDebug(__FILE__, __LINE__, "FC_IsBootFromSANConfigured() : Enable BIOS= Disabled");
        return MORIX_SUCCESS;
    }
    options.selectable = info.EnableSelectableBoot != 0;
    // The NVRAM bit alone is not enough for this option: mezzanine adapters and those for which
    // isLunwickFeatureUnSupportedAdapters answers non-zero never get it, whatever their NVRAM
    // says.
    options.fabric_lun = !mezzanine && !withheld && info.EnableFabricAssignBootLun != 0;
    options.selective_login = info.SelectiveLogin != 0;
    LogDebug(__FILE__, __LINE__,
             "FC_IsBootFromSANConfigured() : Selectable boot = %d, Fabric assigned boot LUN = %d, Selective login = %d",
             options.selectable, options.fabric_lun, options.selective_login);
    // Logged in a loop of its own because the deciding loop below stops at the first match and
    // would leave the later entries out of the log.
    for (const BootEntry& e : kBootEntries) log_boot_name(e.label, info.*e.name, info.*e.lun);

    for (const BootEntry& e : kBootEntries) {
        // Only the port name decides. An entry with a name and LUN 0 counts as configured; one
        // with LUN 5 and an all-zero name does not.
        if (!any_byte(info.*e.name)) continue;
        LogDebug(__FILE__, __LINE__, "FC_IsBootFromSANConfigured() : %s boot entry is configured", e.label);
        flag = 1;
        return MORIX_SUCCESS;
    }

    bool configured = false;
    MorixStatus status = MORIX_SUCCESS;
    // With NVMe off the flash block is not read at all, so a fault in reading it cannot turn this
    // answer into an error.
    if (info.NVMeEnable == 0)
        LogDebug(__FILE__, __LINE__, "FC_IsBootFromSANConfigured() : NVMe Enable is 0");
    else
        status = nvme_boot_configured(device, options, configured);
    LogDebug(__FILE__, __LINE__, "FC_IsBootFromSANConfigured() : bIsBootDeviceConfigured=%d", configured);
    // After a failed block read configured is still false, so the flag stays 0 and the status
    // carries the failure.
    if (configured) flag = 1;
    return status;
}

}  // namespace

// Takes the guard and leaves the work to boot_from_san_of_copy, which takes none of its own.
MorixStatus FC_IsBootFromSANConfigured(const MORIX_SDMDevice* device, std::uint8_t* configured) {
    if (configured == nullptr) return MORIX_STATUS_INVALID_ARGUMENT;
    *configured = 0;
    const SharedDeviceAccess access;
    return boot_from_san_of_copy(device, *configured);
}

// The form for callers that already hold the device guard. It clears the flag itself, so every
// refusal leaves 0 behind, and it turns the caller's copy into the database record that
// boot_from_san works on.
MorixStatus boot_from_san_of_copy(const MORIX_SDMDevice* device, std::uint8_t& configured) {
    configured = 0;
    SDMDevice* d = GetSDMDevice(device);
    if (d == nullptr) {
        LogDebug(__FILE__, __LINE__, "FC_IsBootFromSANConfigured() : pDeviceIter is NULL");
        return MORIX_STATUS_INVALID_ARGUMENT;
    }
    if (isVirtualPortHBA(d) != 0) {
        LogDebug(__FILE__, __LINE__, "FC_IsBootFromSANConfigured() : pDeviceIter is Virtual Port");
        return MORIX_STATUS_INVALID_ARGUMENT;
    }
    return boot_from_san(*d, configured);
}

// Asks the tool core's own test instead of boot_from_san, so a change to the decision above does
// not alter this answer. On a refusal the output keeps its old value, unlike in
// FC_IsBootFromSANConfigured, which clears it first.
MorixStatus FC_IsConfigureToBootFromSAN(const MORIX_SDMDevice* device, std::uint8_t* configured) {
    if (configured == nullptr) return MORIX_STATUS_INVALID_ARGUMENT;
    const SharedDeviceAccess access;
    SDMDevice* d = GetSDMDevice(device);
    if (d == nullptr || isVirtualPortHBA(d) != 0) return MORIX_STATUS_INVALID_ARGUMENT;
    *configured = IsConfigureToBootFromSAN(d, 0) != 0 ? 1 : 0;
    return MORIX_SUCCESS;
}

// The guard is the first local and therefore the last to go: it covers both the lookup and the
// read of the block.
MorixStatus FC_GetNVMeBootDeviceEntries(const MORIX_SDMDevice* device, FcNVMeBootParams* params) {
    const SharedDeviceAccess access;
    MorixStatus refusal = MORIX_SUCCESS;
    SDMDevice* d = boot_port("FC_GetNVMeBootDeviceEntries", device, refusal);
    if (d == nullptr) return refusal;
    return read_nvme_entries(*d, params);
}

// Same checks as the read, but the status goes through the write column, so code 34 comes back as
// MORIX_STATUS_FAILED.
MorixStatus FC_SetNVMeBootDeviceEntries(const MORIX_SDMDevice* device, const FcNVMeBootParams* params) {
    const SharedDeviceAccess access;
    MorixStatus refusal = MORIX_SUCCESS;
    SDMDevice* d = boot_port("FC_SetNVMeBootDeviceEntries", device, refusal);
    if (d == nullptr) return refusal;
    const int status = SetNVMeBootDeviceEntries(d, params);
    LogDebug(__FILE__, __LINE__, "FC_SetNVMeBootDeviceEntries: retVal = %d", status);
    return map_nvme_status(status, &NvmeStatusRow::write);
}

// Turns the core's negative question around: a non-zero IsNoRebootRequired gives 0, and zero gives
// 1. It takes no port, so the answer is not tied to one.
MorixStatus FC_IsRebootRequired(std::uint8_t* required) {
    if (required == nullptr) {
        LogDebug(__FILE__, __LINE__, "FC_IsRebootRequired: pIsRebootRequired is NULL");
        return MORIX_STATUS_INVALID_ARGUMENT;
    }
    *required = IsNoRebootRequired() != 0 ? 0 : 1;
    LogDebug(__FILE__, __LINE__, "FC_IsRebootRequired: pbIsRebootRequired = %u", static_cast<unsigned>(*required));
    return MORIX_SUCCESS;
}

std::uint8_t FC_GetBfsConfigMode() {
    const std::uint8_t mode = GetBfsConfigMode();
    LogDebug(__FILE__, __LINE__, "FC_GetBfsConfigMode: Current BFS Mode = %u", static_cast<unsigned>(mode));
    return mode;
}

MorixStatus FC_SetBfsConfigMode(std::uint8_t mode) {
    // Only the three known modes reach the core; with any other value the mode in force stays as
    // it was.
    if (mode != BFS_MODE_BIOS && mode != BFS_MODE_UEFI && mode != BFS_MODE_NVME) {
        LogDebug(__FILE__, __LINE__, "FC_SetBfsConfigMode: Invalid Mode = %u", static_cast<unsigned>(mode));
        return MORIX_STATUS_INVALID_ARGUMENT;
    }
    SetBfsConfigMode(mode);
    return MORIX_SUCCESS;
}

namespace {

// The boot driver availability queries: the node property's BIValid bit
// through the core's test.
MorixStatus boot_driver_available(const char* operation, const char* flag_name,
                                  int (*available)(const SDMDevice*), const MORIX_SDMDevice* device,
                                  std::uint8_t* flag) {
    // The common body of the two queries below, which differ only in the core test passed in and
    // in their log names. The flag is written only once the port has been accepted, and only an
    // answer of exactly 1 counts as available; any other value gives 0.
    if (flag == nullptr) return MORIX_STATUS_INVALID_ARGUMENT;
    const SharedDeviceAccess access;
    MorixStatus refusal = MORIX_SUCCESS;
    const SDMDevice* d = boot_port(operation, device, refusal);
    if (d == nullptr) return refusal;
    *flag = available(d) == 1 ? 1 : 0;
    LogDebug(__FILE__, __LINE__, "%s: %s = %u", operation, flag_name, static_cast<unsigned>(*flag));
    return MORIX_SUCCESS;
}

}  // namespace

MorixStatus FC_IsBiosAvailableWithAdapter(const MORIX_SDMDevice* device, std::uint8_t* available) {
    return boot_driver_available("FC_IsBiosAvailableWithAdapter", "IsBios", CoreIsBiosAvailableWithAdapter, device,
                                 available);
}

MorixStatus FC_IsEfiAvailableWithAdapter(const MORIX_SDMDevice* device, std::uint8_t* available) {
    return boot_driver_available("FC_IsEfiAvailableWithAdapter", "IsEfi", CoreIsEfiAvailableWithAdapter, device,
                                 available);
}

}  // namespace morix::api::fc
