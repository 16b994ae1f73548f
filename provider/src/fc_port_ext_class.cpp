/*
 * Serves an extended view of each FC port over CMPI: port, firmware and host identity texts, and
 * the reading and writing of the FC-NVMe boot settings. A method call enters at
 * invokeMethod_FCPort_Ext, which hands the kExtMethods table to the shared frame; the chosen row's
 * function then works on the matched ports through for_ports. The instance calls work from
 * g_FCPortList alone and carry no property but InstanceID. Boot reads and writes put the adapter
 * in NVMe boot mode first, and the setter builds its flags and entry table in local copies before
 * it writes either.
 */
#include "fc_port_ext_class.h"

#include "class_handlers.h"
#include "fc_chip_types.h"
#include "fc_port_boot_methods.h"
#include "fc_port_methods.h"
#include "fc_stats_class.h"
#include "flash_methods.h"
#include "provider_log.h"

#include "morix/bootdeviceutils.h"
#include "morix/flashversions.h"
#include "morix/morix_api.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>

namespace provider::fcport {
namespace {

using Log = Brenik_NIC_Utils;

constexpr const char* kExtHandler = "invokeMethod_FCPort_Ext";
constexpr const char* kNotAvailable = "N/A";
// Ends with a null pointer, as the key list of a CMPI property filter must.
const char* kExtKeys[] = {"InstanceID", nullptr};

// The entries of the FC-NVMe boot block, where the methods read and write
// them.
constexpr std::size_t kEntriesAt = 16;
// Entry n begins at 16 + 284 * n, so entry 1 is at byte 300. nvme_boot_entry reads by this sum
// while take_boot_entry writes through the struct, and the asserts below hold the two views
// together.
constexpr std::size_t kEntryBytes = 284;
static_assert(sizeof(FcNVMeBootParams) == kNvmeBootBlockBytes);
static_assert(offsetof(FcNVMeBootParams, Drives) == kEntriesAt && sizeof(FcNVMeBootDriveEntry) == kEntryBytes);
// A changed header or packing stops the build here instead of shifting fields in the block that is
// exchanged with the adapter.
static_assert(offsetof(FcNVMeBootDriveEntry, NodeName) == 8 && offsetof(FcNVMeBootDriveEntry, NamespaceId) == 16 &&
              offsetof(FcNVMeBootDriveEntry, ControllerId) == 20 && offsetof(FcNVMeBootDriveEntry, Flags) == 24 &&
              offsetof(FcNVMeBootDriveEntry, SubsystemNQN) == 28);
static_assert(sizeof(SFlashComponentsVersion) == 252);

// The bit of TargetFlags a target must carry to be taken as a boot entry: 0x801 passes, 0x7FF does
// not.
constexpr std::uint32_t kNvmeTarget = 0x800;
// Given as ReturnCode by a SetNvmeBootConfiguration that succeeded but needs a reboot; callers
// must not read it as a failure.
constexpr CMPISint32 kRebootNeeded = 201;
// The TargetWWPN text that asks for an entry to be emptied instead of looked up.
constexpr const char* kEmptyEntry = "00:00:00:00:00:00:00:00";

// Decides whether the MPI, DUV and host identity outputs are real or N/A, and whether
// GetNvmeBootConfiguration answers at all. Membership in one of the three chip families is enough.
bool nvme_family(const MORIX_SDMDevice& device) {
    const CHIPPROPERTY* chip = &device.DeviceChipProperty;
    return IsSarnothAdapter(chip) != 0 || IsPelkoAdapter(chip) != 0 || IsVintAdapter(chip) != 0;
}

// Narrows a four-byte flash version to the three bytes that are printed. The pointer must have at
// least three bytes behind it; nothing here can check that.
std::span<const std::uint8_t, 3> first3(const std::uint8_t* bytes) { return std::span<const std::uint8_t, 3>(bytes, 3); }

// The first number is plain and the other two are padded to two digits: bytes 1, 2, 10 give
// 1.02.10. All zeros print as 0.00.00 here; only version_text turns them into N/A.
std::string running_version(const std::uint8_t* bytes) {
    char text[256];
    std::snprintf(text, sizeof text, "%u.%02u.%02u", bytes[0], bytes[1], bytes[2]);
    return text;
}

void set_text(MethodCall& call, const char* name, const std::string& text) {
    Log::DebugPrint("%s: %s=%s", kExtHandler, name, text.c_str());
    call.out().setArg(name, CmpiData(text));
}

// ---- GetFcPortExtInfo ----

struct Component {
    const char* output;
    // A pointer to member, so that one loop in set_components can read a different field of the
    // record for each table row.
    std::uint8_t (SFlashComponentsVersion::*version)[4];
};
// The flash components in the order their outputs are set.
constexpr Component kAnyFamily[] = {
    {"FlashPreloadFirmwareAreaVersion", &SFlashComponentsVersion::FwPreloadVersion},
    {"FCBoardCfgVersion", &SFlashComponentsVersion::FcBrdCfgVersion},
};
// Filled for the chips nvme_family accepts; other chips still get these outputs, as N/A.
constexpr Component kNvmeFamilies[] = {
    {"MPIFwVersion", &SFlashComponentsVersion::MpiFwVersion},
    {"DUVFwVersion", &SFlashComponentsVersion::DuvFwVersion},
    {"DUVBoardCfgVersion", &SFlashComponentsVersion::DuvBrdCfgVersion},
    {"DUVSoftROMVersion", &SFlashComponentsVersion::DuvSoftRomVersion},
};
// Filled for Vint adapters alone, a narrower test than nvme_family, so another chip of that family
// shows N/A here beside real MPI and DUV versions.
constexpr Component kVintOnly[] = {
    {"MPISoftROMVersion", &SFlashComponentsVersion::MpiSoftRomVersion},
    {"PCIeSerdesVersion", &SFlashComponentsVersion::PcieSerdesVersion},
};
// The same eight names as the three tables together, used when the flash read fails. A component
// added to a table has to be added here too, or its output goes unset on that path. The order
// differs: MPISoftROMVersion comes before DUVSoftROMVersion.
constexpr const char* kUnreadComponents[] = {"FlashPreloadFirmwareAreaVersion", "FCBoardCfgVersion", "MPIFwVersion",
                                             "DUVFwVersion", "DUVBoardCfgVersion", "MPISoftROMVersion",
                                             "DUVSoftROMVersion", "PCIeSerdesVersion"};

// A null record means the components do not apply to this chip, and each output is then N/A. With
// a record, a version of three zero bytes also comes out as N/A.
void set_components(MethodCall& call, std::span<const Component> components, const SFlashComponentsVersion* record) {
    for (const Component& c : components)
        set_text(call, c.output, record == nullptr ? kNotAvailable : version_text(first3(record->*c.version)));
}

// Sets the same outputs for every chip and result, with N/A where a value does not apply. A failed
// flash read does not fail the method: its status goes out as ReturnCode and the remaining outputs
// are still set.
CMPIUint32 GetFcPortExtInfo(MethodCall& call) {
    call.for_ports([&](FCPortListEntry& entry) {
        const MORIX_SDMDevice& device = *entry.pDevice;
        char port_id[256];
        // Three bytes in two-digit hex, so 0x01, 0x0a, 0x00 give 01.0a.00.
        std::snprintf(port_id, sizeof port_id, "%02hhx.%02hhx.%02hhx", entry.PortID[0], entry.PortID[1],
                      entry.PortID[2]);
        set_text(call, "PortID", port_id);
        SFlashComponentsVersion record{};
        const MorixStatus r = MORIX_GetFlashComponentVersion(entry.pDevice, &record);
        call.out().setArg("ReturnCode", CmpiData(CMPIUint32{r}));
        const bool family = nvme_family(device);
        if (r == 0) {
            set_components(call, kAnyFamily, &record);
            set_components(call, kNvmeFamilies, family ? &record : nullptr);
            set_components(call, kVintOnly, IsVintAdapter(&device.DeviceChipProperty) != 0 ? &record : nullptr);
        } else {
            for (const char* name : kUnreadComponents) set_text(call, name, kNotAvailable);
        }
        // From here on the values come from the device's own properties, not the flash record, so
        // they are filled even when the flash read failed.
        const std::string firmware = field_text(device.DeviceNodeProperty.FirmwareVersion);
        set_text(call, "RunningFirmwareVersion", firmware.empty() ? kNotAvailable : firmware);
        const DEVICENODEPROPERTY& node = device.DeviceNodeProperty;
        set_text(call, "RunningMpiFwVersion", family ? running_version(node.MpiFwVersion) : kNotAvailable);
        set_text(call, "RunningDuvFwVersion", family ? running_version(node.DuvFwVersion) : kNotAvailable);
        set_text(call, "HostNQN", family ? host_nqn_text(device) : kNotAvailable);
        set_text(call, "HostId", family ? host_id_text(device) : kNotAvailable);
        Log::DebugPrint("Done Setting GET_FCPORT_EXT_INFO");
    });
    return 0;
}

// ---- FC-NVMe boot configuration ----

// The mode must read exactly NVMe; the status of the switch when one was
// needed.
MorixStatus nvme_boot_mode() {
    // Writes the mode only when it is not already NVMe, so repeated calls cost one read and return
    // 0.
    if (!nvme_boot_mode_needs_switch(MORIX_GetBfsConfigMode())) return 0;
    return MORIX_SetBfsConfigMode(kNvmeBootMode);
}

// The NVMe enable argument, after the six flags; its low byte is stored.
constexpr const char* kNvmeEnable = "NVMeEnable";

// Builds a CMPI array with one uint32 for each boot entry, used or not, so position i in the
// output always means boot entry i.
CmpiArray entry_numbers(MethodCall& call, const std::array<CMPIUint32, kNvmeBootEntries>& values) {
    CmpiArray array = call.broker().newArray(kNvmeBootEntries, CMPI_uint32);
    for (CMPICount i = 0; i < kNvmeBootEntries; ++i) array.set(i, CmpiData(values[i]));
    return array;
}

// The number goes straight after the stem and counts from 0: TargetWWPN and 0 give TargetWWPN0.
// The getter's outputs and the setter's arguments both take their names from here.
std::string entry_name(std::size_t n, const char* stem) { return stem + std::to_string(n); }

// The three arrays of the boot entries, from the block or zero.
void set_entry_arrays(MethodCall& call, const FcNVMeBootParams* block) {
    // Zeroed at the start, so a null block gives arrays of full length filled with 0.
    std::array<CMPIUint32, kNvmeBootEntries> nsid{}, controller{}, flags{};
    if (block != nullptr) {
        // The block is viewed as bytes so that it goes through the same nvme_boot_entry decoder as
        // the texts; the size assert above is what makes this view cover the struct exactly.
        const auto bytes = std::span<const std::uint8_t, kNvmeBootBlockBytes>(
            reinterpret_cast<const std::uint8_t*>(block), kNvmeBootBlockBytes);
        for (std::size_t n = 0; n < kNvmeBootEntries; ++n) {
            const NvmeBootEntryTexts texts = nvme_boot_entry(bytes, n);
            nsid[n] = texts.namespace_id;
            controller[n] = texts.controller_id;
            flags[n] = texts.flags;
        }
    }
    call.out().setArg("TargetNSID", CmpiData(entry_numbers(call, nsid)));
    call.out().setArg("TargetCtrlID", CmpiData(entry_numbers(call, controller)));
    call.out().setArg("TargetFlags", CmpiData(entry_numbers(call, flags)));
}

void set_entry_texts(MethodCall& call, const FcNVMeBootParams& block) {
    const auto bytes = std::span<const std::uint8_t, kNvmeBootBlockBytes>(
        reinterpret_cast<const std::uint8_t*>(&block), kNvmeBootBlockBytes);
    // A CMPI failure while a text is stored is logged and goes no further: the outputs already set
    // stay, the remaining texts are left out, and the method still answers.
    try {
        for (std::size_t n = 0; n < kNvmeBootEntries; ++n) {
            const NvmeBootEntryTexts texts = nvme_boot_entry(bytes, n);
            call.out().setArg(entry_name(n, "TargetWWPN").c_str(), CmpiData(texts.port_name));
            call.out().setArg(entry_name(n, "TargetWWNN").c_str(), CmpiData(texts.node_name));
            call.out().setArg(entry_name(n, "TargetNQN").c_str(), CmpiData(texts.subsystem_nqn));
        }
    } catch (const CmpiStatus&) {
        Log::LogError("GET_NVME_BOOT_CONFIGURATION: Error: %s", "Caught an exception while saving TargetWWPN!");
    }
}

CMPIUint32 GetNvmeBootConfiguration(MethodCall& call) {
    call.for_ports([&](FCPortListEntry& entry) {
        if (!nvme_family(*entry.pDevice))
            call.fail_logged("GET_NVME_BOOT_CONFIGURATION: Error: %s", CMPI_RC_ERR_FAILED,
                             "NVMe boot configuration not supported for this adapter!");
        // The status is not looked at here, while SetNvmeBootConfiguration refuses with code 12
        // when the same switch fails.
        nvme_boot_mode();
        BootRecord record;
        const MorixStatus r = read_boot_settings(entry.pDevice, record);
        // Set before the test, so a failed read still gives the caller the library's status;
        // call.fail does not return.
        call.out().setArg("ReturnCode", CmpiData(CMPIUint32{r}));
        if (r != 0) call.fail(CMPI_RC_ERR_FAILED, LogTo::error, "Failed to get HBA parameters");
        // The stored byte is read as signed before it is widened, so 1 goes out as 1 and 0xFF as
        // -1.
        const auto enable = static_cast<CMPISint32>(static_cast<std::int8_t>(record.info.NVMeEnable));
        Log::DebugPrint("%s: NVMeEnable=%d", kExtHandler, enable);
        call.out().setArg(kNvmeEnable, CmpiData(enable));
        // The table pairs each output name with a field of the record. SetNvmeBootConfiguration
        // walks the same table, so a flag is read and written under one name.
        for (const BootFlag& flag : kBootFlags) {
            const auto value = static_cast<CMPISint32>(record.info.*flag.field);
            Log::DebugPrint("%s: %s=%d", kExtHandler, flag.name, value);
            call.out().setArg(flag.name, CmpiData(value));
        }
        set_text(call, "HostNQN", host_nqn_text(*entry.pDevice));
        set_text(call, "HostId", host_id_text(*entry.pDevice));
        FcNVMeBootParams block{};
        // Unreadable entries do not fail the method: the flags above stand, each entry text
        // becomes N/A and the three arrays are zero, with ReturnCode still 0 from the settings
        // read.
        if (MORIX_GetNVMeBootDeviceEntries(entry.pDevice, &block) == 0) {
            set_entry_arrays(call, &block);
            set_entry_texts(call, block);
        } else {
            for (const char* stem : {"TargetWWPN", "TargetWWNN", "TargetNQN"})
                for (std::size_t n = 0; n < kNvmeBootEntries; ++n)
                    call.out().setArg(entry_name(n, stem).c_str(), CmpiData(kNotAvailable));
            set_entry_arrays(call, nullptr);
        }
        Log::DebugPrint("Done Setting GET_NVME_BOOT_CONFIGURATION");
    });
    return 0;
}

// The failures of SetNvmeBootConfiguration: ReturnCode (sint32, as the
// method declares it) then the failure with its own error line.
[[noreturn]] void refuse(MethodCall& call, CMPISint32 code, const char* line, const char* format, const char* what) {
    // The code has to be stored first, because fail_logged does not return.
    call.out().setArg("ReturnCode", CmpiData(code));
    call.fail_logged(line, CMPI_RC_ERR_FAILED, format, what);
}

constexpr const char* kEntriesLine = "invokeMethod_FCPort_Ext: MORIX_SetNVMeBootDeviceEntries - Error: %s";
constexpr const char* kUpdateFailed = "Failed to update configuration, ErrorCode=%u!";

// Entry n from the call: emptied, or filled from the FC-NVMe target the
// WWPN names.
void take_boot_entry(MethodCall& call, std::uint32_t index, std::size_t n, FcNVMeBootDriveEntry& drive) {
    const std::string wwpn_name = entry_name(n, "TargetWWPN");
    const std::string flags_name = entry_name(n, "TargetFlags");
    const std::string lun_name = entry_name(n, "TargetLunNumber");
    // All three arguments must be present for every entry, even one that is to be emptied. The
    // check comes first because the reads below dereference the result of argument() directly. A
    // missing one is refused with code 2 and named in the message.
    for (const std::string& name : {wwpn_name, flags_name, lun_name})
        if (!call.argument(name.c_str())) refuse(call, 2, kEntriesLine, "Invalid argument [%s]!", name.c_str());
    const std::string wwpn = call.argument(wwpn_name.c_str())->get<std::string>();
    const CMPIUint32 flags = call.argument(flags_name.c_str())->get<CMPIUint32>();
    const CMPIUint32 lun = call.argument(lun_name.c_str())->get<CMPIUint32>();
    // An all-zero WWPN clears the fields of the entry; the flags and LUN arguments were required
    // but are not used.
    if (equal_ignoring_case(wwpn, kEmptyEntry)) {
        std::memset(drive.PortName, 0, sizeof drive.PortName);
        std::memset(drive.NodeName, 0, sizeof drive.NodeName);
        drive.NamespaceId = 0;
        drive.ControllerId = 0;
        drive.Flags = 0;
        std::memset(drive.SubsystemNQN, 0, sizeof drive.SubsystemNQN);
    } else {
        // The target has to be in the port's current target list and carry the NVMe bit. A WWPN
        // that is unknown and one that belongs to another kind of target get the same refusal.
        const MORIX_SDMTarget* target = findTarget(index, wwpn.c_str());
        if (target == nullptr || (target->TargetFlags & kNvmeTarget) == 0)
            refuse(call, 2, kEntriesLine, "Invalid argument [%s]!", wwpn_name.c_str());
        std::memcpy(drive.PortName, target->DiscTargetProperty.PortWWN, sizeof drive.PortName);
        std::memcpy(drive.NodeName, target->DiscTargetProperty.NodeWWN, sizeof drive.NodeName);
        // The caller supplies only the namespace, through TargetLunNumber, and the flags. The
        // names, controller number and NQN are copied from the discovered target.
        drive.NamespaceId = lun;
        drive.ControllerId = target->NvmeTargetInfo.ControllerNumber;
        // Only the low byte is kept: 0x101 is stored as 1.
        drive.Flags = static_cast<std::uint8_t>(flags);
        // The copy takes its length from the destination, so the two NQN fields must be the same
        // size or it would read past the source.
        static_assert(sizeof drive.SubsystemNQN == sizeof target->NvmeTargetInfo.NQN);
        std::memcpy(drive.SubsystemNQN, target->NvmeTargetInfo.NQN, sizeof drive.SubsystemNQN);
    }
    Log::DebugPrint("%s: entry %zu WWPN=%s NSID=%u CtrlID=%u Flags=%u", kExtHandler, n, wwpn.c_str(),
                    drive.NamespaceId, drive.ControllerId, drive.Flags);
}

// The port's flags and boot table are checked and built whole before
// either is written, so that a refused entry leaves both as they were.
CMPIUint32 SetNvmeBootConfiguration(MethodCall& call) {
    call.for_ports([&](FCPortListEntry& entry) {
        // The entry's position in g_FCPortList, which findTarget needs. It holds only because
        // for_ports hands out references into that list; a copy of the entry would give a
        // meaningless difference.
        const auto index = static_cast<std::uint32_t>(&entry - g_FCPortList.begin());
        if (nvme_boot_mode() != 0)
            refuse(call, 12, "invokeMethod_FCPort_Ext: Error: %s", "%s", "Failed to set boot settings");
        BootRecord record;
        if (read_boot_settings(entry.pDevice, record) != 0)
            refuse(call, 13, "invokeMethod_FCPort_Ext: MORIX_GetBootDeviceInfo - Error: %s", "%s",
                   "Failed to get HBA parameters");
        // An absent argument keeps the value just read from the adapter, so a caller can change
        // one flag without knowing the others.
        for (const BootFlag& flag : kBootFlags)
            if (const auto value = setting_argument(call, flag.name)) record.info.*flag.field = *value;
        if (const auto value = setting_argument(call, kNvmeEnable))
            record.info.NVMeEnable = static_cast<std::uint8_t>(*value);
        Log::DebugPrint("%s: DisableBIOS=%u, DisableFabricAssignBootLun=%u, EnableSelectableBoot=%u, "
                        "EnableSelectiveLogin=%u, EnableSelectiveLUN=%u, ForceWorldLogin=%u, NVMeEnable=%u",
                        kExtHandler, record.info.DisableBIOS, record.info.EnableFabricAssignBootLun,
                        record.info.EnableSelectableBoot, record.info.SelectiveLogin, record.info.SelectiveLun,
                        record.info.ForceWorldLogin, record.info.NVMeEnable);

        // Repeated before the entry table is read, and again before it is written; it does nothing
        // while the mode is still NVMe.
        nvme_boot_mode();
        FcNVMeBootParams block{};
        // The stored block is the starting point, so the 16 bytes ahead of the entries go back as
        // they were read. A failed read hands the library's status out as ReturnCode.
        if (const MorixStatus r = MORIX_GetNVMeBootDeviceEntries(entry.pDevice, &block); r != 0)
            refuse(call, static_cast<CMPISint32>(r), "invokeMethod_FCPort_Ext: Error: %s", "%s",
                   "Failed to set boot settings");
        for (std::size_t n = 0; n < kNvmeBootEntries; ++n) take_boot_entry(call, index, n, block.Drives[n]);

        // The first of the two writes. Any check that can refuse an argument belongs above this
        // line.
        if (MORIX_SetBootDeviceInfo(entry.pDevice, &record.info) != 0) {
            call.out().setArg("ReturnCode", CmpiData(CMPISint32{11}));
            call.fail_logged("invokeMethod_FCPort_Ext: MORIX_SetBootDeviceInfo - Error: %s", CMPI_RC_ERR_FAILED,
                             kUpdateFailed, 2u);
        }
        std::uint8_t flags_reboot = 0;
        // A query that fails counts as no reboot needed. This first answer is only logged;
        // ReturnCode depends on the second query, made after both writes.
        if (MORIX_IsRebootRequired(&flags_reboot) != 0) flags_reboot = 0;
        Log::DebugPrint("%s: boot flags written, reboot required=%u", kExtHandler, flags_reboot);
        nvme_boot_mode();
        if (MORIX_SetNVMeBootDeviceEntries(entry.pDevice, &block) != 0) {
            call.out().setArg("ReturnCode", CmpiData(CMPISint32{11}));
            call.fail_logged(kEntriesLine, CMPI_RC_ERR_FAILED, kUpdateFailed, 2u);
        }
        std::uint8_t reboot = 0;
        if (MORIX_IsRebootRequired(&reboot) != 0) reboot = 0;
        Log::DebugPrint("%s: reboot required=%u", kExtHandler, reboot);
        // Only an answer of exactly 1 gives 201; any other value gives 0.
        call.out().setArg("ReturnCode", CmpiData(CMPISint32{reboot == 1 ? kRebootNeeded : 0}));
    });
    return 0;
}

// Each row ties a method name to its function and its port lookup: the two readers use
// first_match, the setter all_matches. The frame is given this table whole, so a new method needs
// a row and a larger array count.
const std::array<MethodRow, 3> kExtMethods{{
    {"GetFcPortExtInfo", "GET_FCPORT_EXT_INFO", "GET_FCPORT_EXT_INFO", Lookup::first_match, GetFcPortExtInfo,
     kExtHandler},
    {"GetNvmeBootConfiguration", "GET_NVME_BOOT_CONFIGURATION", "GET_NVME_BOOT_CONFIGURATION", Lookup::first_match,
     GetNvmeBootConfiguration, kExtHandler},
    {"SetNvmeBootConfiguration", "SET_NVME_BOOT_CONFIGURATION", "SET_NVME_BOOT_CONFIGURATION", Lookup::all_matches,
     SetNvmeBootConfiguration, kExtHandler},
}};

// ---- Paths and instances ----

CmpiObjectPath makePath_FCPort_Ext(const CmpiBroker& broker, const char* nameSpace, const char* className,
                                   std::uint32_t index) {
    // The index is not checked here. The enumerations stay below g_FCPortList.count and
    // getInstance passes the index find_valid_port found.
    CmpiObjectPath path = broker.newObjectPath(nameSpace, className);
    path.setKey("InstanceID", field_text(g_FCPortList.entries[index].InstanceID));
    return path;
}

CmpiInstance makeInstance_FCPort_Ext(const CmpiBroker& broker, const char* nameSpace, const char* className,
                                     const char** properties, std::uint32_t index) {
    CmpiInstance instance = broker.newInstance(makePath_FCPort_Ext(broker, nameSpace, className, index));
    // The filter is set before the property, because CMPI applies it as properties are added. A
    // null list means the caller asked for no filtering.
    if (properties != nullptr) instance.setPropertyFilter(properties, kExtKeys);
    instance.setProperty("InstanceID", CmpiData(field_text(g_FCPortList.entries[index].InstanceID)));
    return instance;
}

}  // namespace

// Only three zero bytes together mean no version: 0, 0, 1 still prints as 0.00.01.
std::string version_text(std::span<const std::uint8_t, 3> version) {
    if (version[0] == 0 && version[1] == 0 && version[2] == 0) return kNotAvailable;
    return running_version(version.data());
}

std::string host_nqn_text(const MORIX_SDMDevice& device) {
    const auto& nqn = device.DeviceExtraBlock.HostNQN;
    const char* text = reinterpret_cast<const char*>(nqn);
    // Stops at the first zero byte or after 254 characters, whichever comes first, so a field
    // without a terminator is not read past its end.
    const std::string value(text, ::strnlen(text, std::min<std::size_t>(sizeof nqn, 254)));
    return value.empty() ? kNotAvailable : value;
}

std::string host_id_text(const MORIX_SDMDevice& device) {
    const auto& id = device.DeviceExtraBlock.HostId;
    // An ID of nothing but zero bytes is reported as not set.
    if (std::all_of(std::begin(id), std::end(id), [](std::uint8_t b) { return b == 0; })) return kNotAvailable;
    std::string text;
    char pair[3];
    for (std::uint8_t b : id) {
        // Two lowercase digits for each byte with no separator, so 0x0a, 0xff give 0aff. pair
        // holds the two digits and the terminator.
        std::snprintf(pair, sizeof pair, "%02x", b);
        text += pair;
    }
    return text;
}

NvmeBootEntryTexts nvme_boot_entry(std::span<const std::uint8_t, kNvmeBootBlockBytes> block, std::size_t n) {
    FcNVMeBootDriveEntry drive;
    // The remainder keeps the offset inside the block for any n; a number past the last entry
    // wraps round to an earlier one. Copying into a local struct also spares the byte span from
    // having to be aligned.
    std::memcpy(&drive, block.data() + kEntriesAt + kEntryBytes * (n % kNvmeBootEntries), sizeof drive);
    const char* nqn = drive.SubsystemNQN;
    return NvmeBootEntryTexts{drive.NamespaceId,
                              drive.ControllerId,
                              drive.Flags,
                              wwn_text(std::span<const std::uint8_t, 8>(drive.PortName)),
                              wwn_text(std::span<const std::uint8_t, 8>(drive.NodeName)),
                              std::string(nqn, ::strnlen(nqn, sizeof drive.SubsystemNQN - 1))};
}

MORIX_SDMTarget* findTarget(std::uint32_t index, const char* port_name) {
    // Walks the port's linked target list and compares the names as text, ignoring case. The
    // result points into that list and is not the caller's to free; null means no name was given
    // or none matched. index must be a valid list position.
    if (port_name == nullptr) return nullptr;
    for (MORIX_SDMTarget* target = g_FCPortList.entries[index].pDevice->TargetList.Head; target != nullptr;
         target = target->Next)
        if (equal_ignoring_case(wwn_text(std::span<const std::uint8_t, 8>(target->DiscTargetProperty.PortWWN), true),
                                port_name))
            return target;
    return nullptr;
}

}  // namespace provider::fcport

using provider::fcport::kExtHandler;
using provider::fcport::kExtMethods;
using provider::fcport::makeInstance_FCPort_Ext;
using provider::fcport::makePath_FCPort_Ext;

CmpiStatus enumInstanceNames_FCPort_Ext(const CmpiBroker& broker, const CmpiContext&, CmpiResult& result,
                                        const CmpiObjectPath& path) {
    Brenik_NIC_Utils::DebugPrint("Entering enumInstanceNames_FCPort_Ext");
    CmpiStatus failed;
    // Without names, failed holds the status to return and no path has been delivered yet. An
    // empty port list is not an error: the call returns OK with no results.
    const auto names = provider::read_handler_names("enumInstanceNames_FCPort_Ext", path, failed);
    if (!names) return failed;
    for (std::uint32_t i = 0; i < g_FCPortList.count; ++i)
        result.returnData(makePath_FCPort_Ext(broker, names->name_space.c_str(), names->class_name.c_str(), i));
    Brenik_NIC_Utils::DebugPrint("Exiting  enumInstanceNames_FCPort_Ext");
    return CmpiStatus();
}

CmpiStatus enumInstances_FCPort_Ext(const CmpiBroker& broker, const CmpiContext&, CmpiResult& result,
                                    const CmpiObjectPath& path, const char** properties) {
    Brenik_NIC_Utils::DebugPrint("Entering enumInstances_FCPort_Ext");
    CmpiStatus failed;
    const auto names = provider::read_handler_names("enumInstances_FCPort_Ext", path, failed);
    if (!names) return failed;
    for (std::uint32_t i = 0; i < g_FCPortList.count; ++i)
        result.returnData(
            makeInstance_FCPort_Ext(broker, names->name_space.c_str(), names->class_name.c_str(), properties, i));
    Brenik_NIC_Utils::DebugPrint("Exiting  enumInstances_FCPort_Ext");
    return CmpiStatus();
}

// Finds the port first and reads the names afterwards, so an unknown key is reported before a bad
// path. With returnInstance false the call only tests that the port exists.
CmpiStatus getInstance_FCPort_Ext(const CmpiBroker& broker, const CmpiContext&, CmpiResult& result,
                                  const CmpiObjectPath& path, const char** properties, bool returnInstance) {
    constexpr const char* kGet = "getInstance_FCPort_Ext";
    Brenik_NIC_Utils::DebugPrint("Entering %s", kGet);
    CmpiStatus failed;
    const auto key = provider::read_handler_key(kGet, path, "InstanceID", failed);
    if (!key) return failed;
    const auto found = find_valid_port(kGet, *key);
    if (!found) {
        Brenik_NIC_Utils::LogError("%s: Error no matching instance found, KeyValue=%s!", kGet, key->c_str());
        // Thrown, not returned like the other failures here, with the key itself as the message.
        throw CmpiStatus(CMPI_RC_ERR_NOT_FOUND, *key);
    }
    const auto names = provider::read_handler_names(kGet, path, failed);
    if (!names) return failed;
    if (returnInstance)
        result.returnData(
            makeInstance_FCPort_Ext(broker, names->name_space.c_str(), names->class_name.c_str(), properties, *found));
    Brenik_NIC_Utils::DebugPrint("Exiting  %s", kGet);
    return CmpiStatus();
}

// The class has no settable property: a known key is answered OK and
// nothing is written.
CmpiStatus setInstance_FCPort_Ext(const CmpiBroker&, const CmpiContext&, CmpiResult&, const CmpiObjectPath& path,
                                  const CmpiInstance&, const char**) {
    constexpr const char* kSet = "setInstance_FCPort_Ext";
    Brenik_NIC_Utils::DebugPrint("Entering %s", kSet);
    CmpiStatus failed;
    const auto key = provider::read_handler_key(kSet, path, "InstanceID", failed);
    if (!key) return failed;
    Brenik_NIC_Utils::DebugPrint("%s: InstanceID=%s", kSet, key->c_str());
    // The key is compared without regard to case, and the first match ends the call.
    for (const FCPortListEntry& entry : g_FCPortList)
        if (provider::equal_ignoring_case(*key, field_text(entry.InstanceID))) {
            Brenik_NIC_Utils::DebugPrint("Exiting  %s", kSet);
            return CmpiStatus();
        }
    const CmpiStatus none =
        provider::adapters::method_failure(CMPI_RC_ERR_NOT_FOUND, "No matching instance found, KeyValue=%s!", key->c_str());
    Brenik_NIC_Utils::DebugPrint("%s", none.msg().c_str());
    return none;
}

CmpiStatus invokeMethod_FCPort_Ext(const CmpiBroker& broker, const CmpiContext&, CmpiResult& result,
                                   const CmpiObjectPath& path, const char* method, const CmpiArgs& in,
                                   CmpiArgs& out) {
    // The frame picks the row by method name and runs it; the format string is the log line for
    // the method's result.
    return provider::fcport::invoke_on_frame({kExtHandler, kExtMethods, "%s %s retVal = %d"}, broker, result, path,
                                             method, in, out);
}
