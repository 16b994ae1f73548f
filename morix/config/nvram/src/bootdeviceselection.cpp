// The boot configuration mode, kept for the life of the process, and a
// port's boot-from-SAN settings as NVRAM parameters: read into the HBA
// parameters record and the answers whether a port or an adapter boots
// from SAN.
#include "morix/bootdeviceselection.h"

#include "morix/adapterlist.h"
#include "morix/adaptersubsystemid.h"
#include "morix/chiptype.h"
#include "morix/iscsiconfigs.h"
#include "morix/logmessage.h"
#include "adapterviews_internal.h"
#include "morix_boundary.h"
#include "morix/multiport.h"
#include "morix/nvramcommit.h"
#include "morix/print.h"
#include "morix/updatedriver.h"
#include "morix/usernvram.h"
#include "xml_report_internal.h"
#include "morix/optionstate.h"
#include "morix/targetlookup.h"
#include "morix/toolstart.h"
#include "adapter_texts.h"

#include "bksdm/sd_api.h"
#include "bksdm/sd_nvram.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Every read asks for this many bytes whatever the chip type, while SetBootDeviceInfo sizes its
// write by the chip.
constexpr uint32_t kNvramReadSize = 512;
// The copy argument of GetBootDeviceInfo does not equal these modes: copy 1, the current image,
// asks with mode 1, but copy 0, the initial image, asks with mode 2.
constexpr uint32_t kCurrentCopyMode = 1;
constexpr uint32_t kInitialCopyMode = 2;
// The first chip type with the larger NVRAM image: type 7 gets a 256-byte write, type 8 one of
// SDM_NVRAM_SIZE. On an EFI host it also decides which parameters hold the boot port name.
constexpr CoreYdqType kFirstLargeNvramChip = 8;
constexpr CoreYdqType kIscsiBootChip = 17;
// An iSCSI boot mode of this value counts as no boot, just as 0 does.
constexpr uint8_t kNoIscsiBoot = 0xFF;
constexpr uint16_t kAgentReady = 0x2;
constexpr uint32_t kTargetAnswered = 0x1;
constexpr uint32_t kNvmeTarget = 0x800;
constexpr std::size_t kSerialTextSize = 64;
constexpr uint32_t kSmallNvramSize = 256;
constexpr int16_t kUserParameterRows = 39;

using PortName = uint8_t[8];

// An alternate boot entry: its name and LUN fields and their parameters.
struct AltEntry {
    // Members are held as pointers to members, so that one loop can read, write or trace the
    // alternates on whichever record it is given.
    PortName HBAParamsInfo::*name;
    uint16_t HBAParamsInfo::*lun;
    // Parameter of name byte 0; bytes 1 to 7 must follow it as consecutive enum values, because
    // read_name and write_name add the byte index to it.
    EnumNVRAMVar first_name_byte;
    EnumNVRAMVar lun_parameter;
};

// The order is significant: PrintStructBootParamsInfo pairs entry i with label i of its own
// seven-element list, so a new row here needs a label there.
constexpr std::array kAltEntries{
    AltEntry{&HBAParamsInfo::AltBootPortName1, &HBAParamsInfo::AltBootLunNumber1, NVRAMVarAlt1BootPortName0,
             NVRAMVarAlt1BootLUNNumber},
    AltEntry{&HBAParamsInfo::AltBootPortName2, &HBAParamsInfo::AltBootLunNumber2, NVRAMVarAlt2BootPortName0,
             NVRAMVarAlt2BootLUNNumber},
    AltEntry{&HBAParamsInfo::AltBootPortName3, &HBAParamsInfo::AltBootLunNumber3, NVRAMVarAlt3BootPortName0,
             NVRAMVarAlt3BootLUNNumber},
    AltEntry{&HBAParamsInfo::AltBootPortName4, &HBAParamsInfo::AltBootLunNumber4, NVRAMVarAlt4BootPortName0,
             NVRAMVarAlt4BootLUNNumber},
    AltEntry{&HBAParamsInfo::AltBootPortName5, &HBAParamsInfo::AltBootLunNumber5, NVRAMVarAlt5BootPortName0,
             NVRAMVarAlt5BootLUNNumber},
    AltEntry{&HBAParamsInfo::AltBootPortName6, &HBAParamsInfo::AltBootLunNumber6, NVRAMVarAlt6BootPortName0,
             NVRAMVarAlt6BootLUNNumber},
    AltEntry{&HBAParamsInfo::AltBootPortName7, &HBAParamsInfo::AltBootLunNumber7, NVRAMVarAlt7BootPortName0,
             NVRAMVarAlt7BootLUNNumber},
};

// Chooses the EFI or the standard parameter layout. Reading, writing, tracing and the boot answer
// all ask here, so a record is filled and stored by the same layout.
bool efi_host() { return g_bIsIA64Host != 0 || g_MacOSXi386 != 0; }

// Whether the fabric-assigned boot LUN switch belongs to this adapter.
bool has_fabric_boot_lun(const SDMDevice& device) {
    // Either test answering nonzero rules the switch out. The read, the write and the boot
    // decision share this condition, so a field that was not read is not written or judged either.
    return isMezzHBA(&device) == 0 && isLunwickFeatureUnSupportedAdapters(&device) == 0;
}

// The parameter comes in as a plain int so that callers can add a byte index to an enum value; the
// cast back to the enum happens here.
uint32_t value_of(const SDMDevice& device, uint8_t* image, int parameter) {
    return SDGetVariableValue(device.DeviceHandle, image, static_cast<EnumNVRAMVar>(parameter));
}
uint8_t flag_of(const SDMDevice& device, uint8_t* image, int parameter) {
    return static_cast<uint8_t>(value_of(device, image, parameter) & 0xFFu);
}
// Name byte i comes from parameter first + i. The array reference fixes the length at eight at
// compile time.
void read_name(const SDMDevice& device, uint8_t* image, int first, PortName& name) {
    for (int i = 0; i < 8; ++i) name[i] = flag_of(device, image, first + i);
}

// The node name of the discovered target that carries the boot port name.
void boot_node_from_targets(SDMDevice& device, HBAParamsInfo& record) {
    // The lookup key is record.BootPortName, so that field has to be filled before this call. When
    // no discovered target matches, the node name is zeroed rather than left with a stale value.
    const SDMTarget* target = FindTargetInTargetListByWWPN(&device, record.BootPortName);
    if (target != nullptr)
        std::memcpy(record.BootNodeName, target->DiscTargetProperty.NodeWWN, sizeof record.BootNodeName);
    else
        std::memset(record.BootNodeName, 0, sizeof record.BootNodeName);
}

// Fills the record for a host that is not EFI. The device's target list is consulted as well as
// the image, because the primary node name is not read from NVRAM here.
void read_standard(SDMDevice& device, uint8_t* image, HBAParamsInfo& record) {
    record.NVMeEnable = flag_of(device, image, NVRAMVarNVMeEnableBit);
    record.SelectiveLogin = flag_of(device, image, NVRAMVarSelectiveLogin);
    record.EnableAltBootDevice = flag_of(device, image, NVRAMVarEnableAltBootDevice);
    record.EnableBootOrderList = flag_of(device, image, NVRAMVarEnableBootOrderList);
    record.SelectiveLun = flag_of(device, image, NVRAMVarEnableSelectiveLUN);
    record.ForceWorldLogin = flag_of(device, image, NVRAMVarForceWorldLogin);
    record.DisableBIOS = flag_of(device, image, NVRAMVarDisableBIOS);
    record.EnableSelectableBoot = flag_of(device, image, NVRAMVarEnableSelectableBoot);
    // On an adapter without the switch the field keeps whatever the caller had put in the record,
    // so callers start from a zeroed one.
    if (has_fabric_boot_lun(device))
        record.EnableFabricAssignBootLun = value_of(device, image, NVRAMVarEnableFabricAssgBootLun);
    // The parameters called BootNodeName hold the port name in this layout. The node name
    // therefore has to be looked up afterwards from the discovered targets.
    read_name(device, image, NVRAMVarBootNodeName0, record.BootPortName);
    record.BootLunNumber = static_cast<uint16_t>(value_of(device, image, NVRAMVarBootLUNNumber));
    boot_node_from_targets(device, record);
    // Alternates get a port name and a LUN only; no node name is looked up for them.
    for (const AltEntry& entry : kAltEntries) {
        read_name(device, image, entry.first_name_byte, record.*entry.name);
        record.*entry.lun = static_cast<uint16_t>(value_of(device, image, entry.lun_parameter));
    }
}

// Leaves DisableBIOS, NVMeEnable, EnableSelectableBoot, the fabric LUN switch and all alternates
// untouched. With a zeroed record they stay 0, which is why code that judges the BIOS fields first
// asks efi_host.
void read_efi(SDMDevice& device, uint8_t* image, HBAParamsInfo& record) {
    record.SelectiveLogin = flag_of(device, image, NVRAMVarSelectiveLogin);
    record.EnableAltBootDevice = flag_of(device, image, NVRAMVarEnableAltBootDevice);
    record.EnableBootOrderList = flag_of(device, image, NVRAMVarEnableBootOrderList);
    record.SelectiveLun = flag_of(device, image, NVRAMVarEnableSelectiveLUN);
    record.ForceWorldLogin = flag_of(device, image, NVRAMVarForceWorldLogin);
    // Chips below type 8 store both names, the port name under the Fcode parameters. From type 8
    // on the BootNodeName parameters carry the port name, and the node name comes from the target
    // list.
    if (CoreGetYDQType(&device) < kFirstLargeNvramChip) {
        read_name(device, image, NVRAMVarFcodeBootPortName0, record.BootPortName);
        read_name(device, image, NVRAMVarBootNodeName0, record.BootNodeName);
    } else {
        read_name(device, image, NVRAMVarBootNodeName0, record.BootPortName);
        boot_node_from_targets(device, record);
    }
    record.BootLunNumber = static_cast<uint16_t>(value_of(device, image, NVRAMVarBootLUNNumber));
}

// Changes the given image buffer only; nothing reaches the adapter until updateNVRam is called
// with it.
void set_value(const SDMDevice& device, uint8_t* image, int parameter, uint32_t value) {
    SDSetVariableValue(device.DeviceHandle, image, static_cast<EnumNVRAMVar>(parameter), value);
}
// Keeps the low byte, so a value of 0x101 is stored as 1.
void set_flag(const SDMDevice& device, uint8_t* image, int parameter, uint32_t value) {
    set_value(device, image, parameter, value & 0xFFu);
}
// The counterpart of read_name: it must use the same first parameter and byte order, or a name
// would not survive a read after a write.
void write_name(const SDMDevice& device, uint8_t* image, int first, const PortName& name) {
    for (int i = 0; i < 8; ++i) set_value(device, image, first + i, name[i]);
}

// Stores what read_standard reads, except BootNodeName, which is derived and has no parameter in
// this layout.
void write_standard(const SDMDevice& device, uint8_t* image, uint32_t size, const HBAParamsInfo& record) {
    set_flag(device, image, NVRAMVarNVMeEnableBit, record.NVMeEnable);
    set_value(device, image, NVRAMVarBootLUNNumber, record.BootLunNumber & 0xFFu);
    set_flag(device, image, NVRAMVarDisableBIOS, record.DisableBIOS);
    set_flag(device, image, NVRAMVarSelectiveLogin, record.SelectiveLogin);
    set_flag(device, image, NVRAMVarEnableSelectiveLUN, record.SelectiveLun);
    set_flag(device, image, NVRAMVarEnableAltBootDevice, record.EnableAltBootDevice);
    set_flag(device, image, NVRAMVarEnableBootOrderList, record.EnableBootOrderList);
    // World Login is left as it stands in a 256-byte image and written only to the larger one.
    if (size > kSmallNvramSize) set_flag(device, image, NVRAMVarForceWorldLogin, record.ForceWorldLogin);
    set_flag(device, image, NVRAMVarEnableSelectableBoot, record.EnableSelectableBoot);
    if (has_fabric_boot_lun(device))
        set_flag(device, image, NVRAMVarEnableFabricAssgBootLun, record.EnableFabricAssignBootLun);
    write_name(device, image, NVRAMVarBootNodeName0, record.BootPortName);
    // The full 16-bit LUN has to be written after the masked value above. For LUN 300 the earlier
    // line passes 300 & 0xFF = 44, and this one replaces it with 300.
    set_value(device, image, NVRAMVarBootLUNNumber, record.BootLunNumber);
    for (const AltEntry& entry : kAltEntries) {
        write_name(device, image, entry.first_name_byte, record.*entry.name);
        set_value(device, image, entry.lun_parameter, record.*entry.lun);
    }
}

// Mirrors read_efi. The caller gives size 256 exactly for chip types below 8, so this size test
// picks the same name layout as the chip test on the read side.
void write_efi(const SDMDevice& device, uint8_t* image, uint32_t size, const HBAParamsInfo& record) {
    if (size <= kSmallNvramSize) {
        write_name(device, image, NVRAMVarBootNodeName0, record.BootNodeName);
        write_name(device, image, NVRAMVarFcodeBootPortName0, record.BootPortName);
    } else {
        write_name(device, image, NVRAMVarBootNodeName0, record.BootPortName);
        set_flag(device, image, NVRAMVarForceWorldLogin, record.ForceWorldLogin);
    }
    set_value(device, image, NVRAMVarBootLUNNumber, record.BootLunNumber & 0xFFu);
    set_flag(device, image, NVRAMVarSelectiveLogin, record.SelectiveLogin);
    set_flag(device, image, NVRAMVarEnableSelectiveLUN, record.SelectiveLun);
    set_flag(device, image, NVRAMVarEnableAltBootDevice, record.EnableAltBootDevice);
    set_flag(device, image, NVRAMVarEnableBootOrderList, record.EnableBootOrderList);
}

// The outcome of the boot settings command: a console line, or the XML
// status footer.
void report_boot_settings(const SDMDevice& device, uint32_t status) {
    // The model text has no fixed limit here, so its length is added to the 256 bytes that hold
    // the longest sentence and the adapter number.
    const std::string model = morix::view_model_text(device);
    // Selects the wording on success and, inverted, becomes the reboot argument of the status
    // output below.
    const bool no_reboot = IsNoRebootRequired() == 1;
    std::vector<char> text(256 + model.size());
    if (status != 0)
        std::snprintf(text.data(), text.size(),
                      "Boot device settings failed. Changes has not been saved toHBA %u (%s)!", device.DeviceNumber,
                      model.c_str());
    else if (no_reboot)
        std::snprintf(text.data(), text.size(), "Boot device settings have been saved to HBA %u (%s).",
                      device.DeviceNumber, model.c_str());
    else
        std::snprintf(text.data(), text.size(),
                      "Boot device settings have been saved toHBA %u (%s) and require a reboot.", device.DeviceNumber,
                      model.c_str());
    // Any failing status is reduced to 1 here; the detailed code reaches the caller only through
    // SetSelectableBootOption's return value.
    morix::xml::status_or_line(status != 0 ? 1 : 0, text.data(), !no_reboot);
}

const char* state(uint32_t on) { return on != 0 ? "Enabled" : "Disabled"; }

void log_name(const char* label, const PortName& n, uint16_t lun) {
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s Boot Port Name=%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x Lun=%u", label, n[0],
                   n[1], n[2], n[3], n[4], n[5], n[6], n[7], static_cast<unsigned>(lun));
}

// An all-zero name means that no boot device is configured in that entry.
bool any_byte(const PortName& name) {
    for (const uint8_t b : name)
        if (b != 0) return true;
    return false;
}

// A target that answers as a ready SCSI (not NVMe) boot candidate.
bool bootable(const SDMTarget& target) {
    // All three conditions must hold. With agent flags 0x2, target flags 0x1 pass, while 0x801
    // fails because the NVMe bit is set.
    return (target.TargetAgentFlags & kAgentReady) != 0 && (target.TargetFlags & kTargetAnswered) != 0 &&
           (target.TargetFlags & kNvmeTarget) == 0;
}

// FC first; on the iSCSI-capable chip the iSCSI boot mode too. `mode` is
// the caller's, not reset between ports.
bool port_boots(SDMDevice& port, CoreYdqType chip, uint8_t& mode) {
    // A yes from FC ends the question, so the iSCSI settings are read only when FC says no and the
    // chip is type 17.
    if (GetFCBootConfigInfo(&port, 0) != 0) return true;
    if (chip != kIscsiBootChip) return false;
    GetiSCSIBootConfigInfo(&port, &mode);
    // Any mode other than 0 and 0xFF counts as boot: 1 gives true, 0xFF gives false.
    return mode != 0 && mode != kNoIscsiBoot;
}

}  // namespace

extern "C" {

// Process-wide state that starts as legacy BIOS; SetBfsConfigMode is the only function here that
// changes it.
uint8_t g_BootConfigMode = BFS_MODE_BIOS;

uint8_t GetBfsConfigMode(void) { return g_BootConfigMode; }

void SetBfsConfigMode(uint32_t mode) {
    // Only the low byte is judged, so higher bits in the argument have no effect.
    const auto value = static_cast<uint8_t>(mode & 0xFFu);
    // Choosing BIOS discards any UEFI or NVMe view collected earlier.
    if (value == BFS_MODE_BIOS) {
        g_BootConfigMode = BFS_MODE_BIOS;
        return;
    }
    // An unknown value leaves the mode as it was, without an error.
    if (value != BFS_MODE_UEFI && value != BFS_MODE_NVME) return;
    // Legacy BIOS never combines with the UEFI views.
    if (g_BootConfigMode == BFS_MODE_BIOS) g_BootConfigMode = 0;
    // The two views add up: a call with BFS_MODE_UEFI followed by one with BFS_MODE_NVME leaves
    // both set. Readers should test with a mask, not with equality, when they look for one view.
    g_BootConfigMode = static_cast<uint8_t>(g_BootConfigMode | value);
}

// Reads one NVRAM copy and decodes it into the record. Copy 0 is the initial image, copy 1 the
// current one; larger values are refused before the adapter is touched.
uint32_t GetBootDeviceInfo(SDMDevice* device, HBAParamsInfo* record, uint32_t copy) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        if (device == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
        if (record == nullptr || copy > 1) return BOOT_INFO_BAD_COPY;
        // The read goes into the device's own buffer, so calling this with copy 1 also refreshes
        // the image that SetBootDeviceInfo later uses as its base.
        uint8_t* image = copy == 0 ? device->DeviceInitialNVRAM : device->DeviceCurrentNVRAM;
        const SDStatusCode status =
            SDGetNVRam(device->DeviceHandle, 0, copy == 0 ? kInitialCopyMode : kCurrentCopyMode, image, kNvramReadSize);
        if (status != SD_ERR_NONE)
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "GetBootDeviceInfo: NVRAM read of HBA %u failed: 0x%x",
                           device->DeviceNumber, static_cast<unsigned>(status));
        // The copy is decoded whatever the read gave; the caller judges the status.
        if (efi_host())
            read_efi(*device, image, *record);
        else
            read_standard(*device, image, *record);
        PrintStructBootParamsInfo(device, record);
        return status;
    });
}

uint32_t SetBootDeviceInfo(SDMDevice* device, const HBAParamsInfo* record) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        if (device == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
        if (record == nullptr) return BOOT_INFO_BAD_COPY;
        // A type 7 chip gets 256 bytes, type 8 and later SDM_NVRAM_SIZE. The same size tells the
        // writers which parameters the image has.
        const uint32_t size = CoreGetYDQType(device) < kFirstLargeNvramChip ? kSmallNvramSize : SDM_NVRAM_SIZE;
        // Edited on a copy: the device keeps its current image until the adapter
        // holds the new one.
        std::array<uint8_t, SDM_NVRAM_SIZE> image{};
        // The whole current image is the starting point, so parameters that the writers do not
        // touch keep their present values.
        std::memcpy(image.data(), device->DeviceCurrentNVRAM, image.size());
        // Set on every write, whatever the record holds.
        set_value(*device, image.data(), NVRAMVarExtIFWCBEnableBit, 1);
        if (efi_host())
            write_efi(*device, image.data(), size, *record);
        else
            write_standard(*device, image.data(), size, *record);
        return updateNVRam(device, image.data(), size, 1, 1);
    });
}

// Runs read, merge, write, verify in that order. The merge needs the adapter's present settings as
// its base, so that what the user did not give is stored back as it was.
uint32_t SetSelectableBootOption(SDMDevice* device) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        if (device == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
        HBAParamsInfo record{};
        GetBootDeviceInfo(device, &record, 1);
        // A failure here or in the write returns at once; report_boot_settings is reached only
        // after a write that succeeded.
        if (const int32_t status = UpdateUserNVRAMConfig(device, &record, kUserParameterRows); status != 0)
            return static_cast<uint32_t>(status);
        if (const uint32_t status = SetBootDeviceInfo(device, &record); status != 0) return status;
        // The outcome shown to the user is that of this check after the write, not of the write
        // itself.
        const uint32_t status = PostVerifyHBAParameter(device);
        report_boot_settings(*device, status);
        return status;
    });
}

void PrintStructBootParamsInfo(SDMDevice* device, const HBAParamsInfo* record) {
    morix::at_c_boundary<morix::NoStatusOutcomes>([&]() {
        if (device == nullptr || record == nullptr) return;
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "HBA %u (%s) boot settings", device->DeviceNumber,
                       device->DeviceNodeProperty.Model);
        // An EFI record has no BIOS fields filled, so tracing them would show zeros as if they
        // were settings.
        if (efi_host()) {
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "Selective Login: %s", state(record->SelectiveLogin));
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "Selective LUN: %s", state(record->SelectiveLun));
        } else {
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s",
                           record->DisableBIOS != 0 ? "Enable BIOS= Disabled" : "Legacy BIOS Boot: Enabled");
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "Selective Login: %s", state(record->SelectiveLogin));
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "Selective LUN: %s", state(record->SelectiveLun));
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "Legacy BIOS Selectable Boot: %s", state(record->EnableSelectableBoot));
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "World Login: %s", state(record->ForceWorldLogin));
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "Fabric Assigned Boot LUN: %s",
                           record->EnableFabricAssignBootLun == 1 ? "Enabled" : "Disabled");
        }
        log_name("Prim", record->BootPortName, record->BootLunNumber);
        // Label i belongs to entry i of kAltEntries; both lists have to stay in the same order and
        // length.
        static constexpr std::array<const char*, 7> kLabels{"Alt1", "Alt2", "Alt3", "Alt4", "Alt5", "Alt6", "Alt7"};
        for (std::size_t i = 0; i < kAltEntries.size(); ++i)
            log_name(kLabels[i], record->*kAltEntries[i].name, record->*kAltEntries[i].lun);
    });
}

// Turns the possible failures into three answers: no adapter, not supported, not readable. The
// exact status of the read is not passed on.
uint32_t GetAdapterBootDeviceInfo(SDMDevice* device, HBAParamsInfo* record) {
    if (device == nullptr) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s", morix::kAdapterNotFoundText);
        return MORIX_TOOL_ADAPTER_NOT_FOUND;
    }
    uint16_t chip = 0;
    if (isAdapterSupported(device, &chip) == 0) return BOOT_INFO_NOT_SUPPORTED;
    // Reads the current copy, unlike GetFCBootConfigInfo, which judges by the initial one.
    if (GetBootDeviceInfo(device, record, 1) != 0) {
        const uint8_t* w = device->DevicePortProperty.WWN;
        TUVOLogMessage(MESSAGE_TYPE_DEBUG,
                       "Unable to retrieve HBA parameters of HBA WWPN %02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x!", w[0],
                       w[1], w[2], w[3], w[4], w[5], w[6], w[7]);
        return BOOT_INFO_NOT_READABLE;
    }
    return 0;
}

// Answers 1 or 0, with no separate code for an error: a missing adapter also gives 0. A configured
// name decides at once; otherwise a boot-from-any-device setting needs a suitable target on the
// list.
uint32_t GetFCBootConfigInfo(SDMDevice* device, uint32_t /*ignored*/) {
    return morix::at_c_boundary<morix::ZeroOutcomes<uint32_t>>([&]() -> uint32_t {
        if (device == nullptr) {
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s", morix::kAdapterNotFoundText);
            return 0;
        }
        HBAParamsInfo record{};
        bool selectable = false;
        bool fabric_lun = false;
        bool selective_login = false;
        // The switches count only when this read succeeds; otherwise they stay false.
        if (GetBootDeviceInfo(device, &record, 0) == 0) {
            if (!efi_host()) {
                // A disabled BIOS outranks everything else on a host that is not EFI: even a
                // configured boot port name then answers 0.
                if (record.DisableBIOS != 0) return 0;
                selectable = record.EnableSelectableBoot != 0;
                fabric_lun = has_fabric_boot_lun(*device) && record.EnableFabricAssignBootLun != 0;
            }
            selective_login = record.SelectiveLogin != 0;
        }
        // Only the primary and the first three alternates name a boot device here.
        if (any_byte(record.BootPortName) || any_byte(record.AltBootPortName1) || any_byte(record.AltBootPortName2) ||
            any_byte(record.AltBootPortName3))
            return 1;
        // With no name and no switch that allows booting from any device, the target list does not
        // matter.
        if (!selectable && !fabric_lun && !selective_login) return 0;
        // Boots from any device: one ready SCSI target is enough.
        const uint32_t count = device->DeviceTargetList.Count;
        if (count == 0) {
            TUVOLogMessage(MESSAGE_TYPE_DEBUG,
                           "GetFCBootConfigInfo: HBA instance %d is configured to boot from any device but no device "
                           "currently attached.",
                           static_cast<int>(device->DeviceNumber));
            return 0;
        }
        // The property call addresses targets by position, so the index has to advance together
        // with the list pointer. The count also bounds the walk if the list is longer.
        uint32_t index = 0;
        for (SDMTarget* target = device->DeviceTargetList.Head; target != nullptr && index < count;
             target = target->Next, ++index) {
            SDGetDiscTargetProperty(device->DeviceHandle, 0, index, 0, &target->DiscTargetProperty);
            if (bootable(*target)) return 1;
        }
        return 0;
    });
}

// Answers for the whole adapter: a port that does not boot from SAN itself still gives 1 when a
// sibling port does.
uint32_t IsConfigureToBootFromSAN(SDMDevice* device, uint32_t /*ignored*/) {
    return morix::at_c_boundary<morix::ZeroOutcomes<uint32_t>>([&]() -> uint32_t {
        // A forced update answers no before anything is read, even for the chip types that
        // otherwise answer yes.
        if (GetForceUpdateOption() != 0) {
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "IsConfigureToBootFromSAN: Skipping BFS check...");
            return 0;
        }
        if (device == nullptr) return 0;
        const CoreYdqType chip = CoreGetYDQType(device);
        // These chip types answer yes without a look at their settings.
        if (chip == 15 || chip == 21 || chip == 26) return 1;
        uint8_t mode = 0;
        if (port_boots(*device, chip, mode)) return 1;
        if (GetNumberOfPortsOnThisHBA(device) < 2) return port_boots(*device, chip, mode) ? 1 : 0;
        char serial[kSerialTextSize] = {};
        // The serial number identifies the adapter: ports that report the same text are taken as
        // belonging together.
        GetAdapterSerialNo(device, serial);
        const int own_index = GetPortIndex(device);
        for (SDMDevice* port = GetMyDeviceList()->Head; port != nullptr; port = port->Next) {
            if (isVirtualPortHBA(port) != 0) continue;
            char other[kSerialTextSize] = {};
            GetAdapterSerialNo(port, other);
            // Skips ports of other adapters and the port asked about, which was already judged
            // above. With two ports of indexes 1 and 2, a query on port 1 examines only port 2
            // here.
            if (std::strcmp(other, serial) != 0 || GetPortIndex(port) == own_index) continue;
            if (port_boots(*port, chip, mode)) return 1;
        }
        return 0;
    });
}

}  // extern "C"
