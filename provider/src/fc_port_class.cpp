/*
 * Presents Fibre Channel ports as CIM instances, one for each entry of the global list
 * g_FCPortList, and writes changed settings back to the card. For reading, a list index leads to
 * makeInstance_FCPort, which sets the properties a table derives from the entry and then adds
 * groups read from the library, leaving out a group or using a fallback value when its read fails.
 * For setting, entries are found by InstanceID and the valid ones go to PortSetter, which reads
 * the current record, lays the given properties over it, writes what changed and then handles
 * personality, FEC and BBCR. A need to reboot is gathered in one flag that decides the final
 * status.
 */
#include "fc_port_class.h"

#include "class_handlers.h"
#include "fc_chip_types.h"
#include "fc_port_boot_methods.h"
#include "fc_port_list.h"
#include "provider_log.h"

#include "morix/morix_api.h"

#include <array>
#include <cstdio>
#include <optional>
#include <string>

namespace {

using Log = Brenik_NIC_Utils;
using provider::equal_ignoring_case;
using provider::read_handler_key;
using provider::read_handler_names;

// Ends in nullptr, as CMPI name lists do. It goes to setPropertyFilter beside the caller's list,
// so the key stays in the instance even when the caller did not ask for it.
const char* kFCPortKeys[] = {"InstanceID", nullptr};
constexpr std::size_t kAuxiliarySize = 96;
constexpr std::size_t kPreloadVersionLimit = 63;
constexpr std::size_t kReasonSize = 64;
constexpr std::uint16_t kVirtualInterface = 3;
// Reported as PersonalityType when there is no device, when the chip type has no personality or
// when reading it fails.
constexpr std::uint8_t kNoPersonality = 255;
constexpr std::uint8_t kLinkUp = 1;
// fec_support takes speed codes up to 21 as FEC off and codes from 50 as FEC on; the codes between
// leave the option as it was read.
constexpr std::uint32_t kLastLowSpeedCode = 21;
constexpr std::uint32_t kFirstHighSpeedCode = 50;

// The record with the room every caller provides for it, zero-filled.
struct HbaParamsRecord {
    // info has to stay first: the library is given its address, and the spare bytes must follow it
    // to make up the full buffer size.
    HBAParamsInfo info;
    std::uint8_t spare[HBA_PARAMS_INFO_BUFFER_SIZE - sizeof(HBAParamsInfo)];
};

using P = HBAParamsInfo;

// Serves both directions: set_hba_parameters reports these rows and take_general_parameters
// accepts them. ConnectionOptions must stay after DataRate, because the setter checks the pair on
// reaching ConnectionOptions and needs DataRate to have been taken by then.
const HbaParameter kGeneralParameters[] = {
    {"DataRate", &P::DataRate},
    {"ConnectionOptions", &P::ConnectionOption},
    {"EnableFibreChannelTapeSupport", &P::EnableFCTape},
    {"MaxLunsPerTarget", &P::MaxLunsPerTarget},
    {"EnableHardLoopId", &P::EnableHardLoopId},
    {"HardLoopId", &P::HardLoopId},
    {"FrameSize", &P::FrameSize},
    {"EnableLipReset", &P::EnableLipReset},
    {"EnableLipFullLogin", &P::EnableLipFullLogin},
    {"EnableTargetReset", &P::EnableTargetReset},
    {"EnableExtendedLogging", &P::EnableExtendedLogging},
    {"LoopResetDelay", &P::ResetDelay},
    {"LoginRetryCount", &P::LoginRetryCount},
    {"PortDownRetryCount", &P::PortDownRetryCount},
    {"ExecutionThrottle", &P::ExecutionThrottle},
    {"LinkDownError", &P::LinkDownError},
    {"FastErrorReporting", &P::FastErrorReporting},
    {"OperationMode", &P::OperationMode},
    {"InterruptDelayTimer", &P::InterruptDelayTimer},
    {"LinkDownTimeout", &P::LinkDownTimeout},
    {"EnableFibreChannelConfirm", &P::EnableFCConfirm},
    {"HbaBind", &P::HbaBind},
    {"Enable64BitsAddressing", &P::Enable64BitAddressing},
    {"EnableFastCommandPosting", &P::EnableFastPosting},
    {"RIOMode", &P::RIOMode},
    {"RecvOutOfOrderDataBit", &P::RecvOutOfOrderFrame},
    {"SubSystemVendorID0", &P::SubsystemVendorId0},
    {"SubSystemDeviceID0", &P::SubsystemDeviceId0},
    {"SubSystemVendorID1", &P::SubsystemVendorId1},
    {"SubSystemDeviceID1", &P::SubsystemDeviceId1},
    {"DescendingLoopIDSearch", &P::DescendingLoopIdSearch},
    {"EnableLRBit", &P::EnableLR},
    {"DisableFabricAssignWWN", &P::EnableFabricAssignWWN},
    {"DisableFabricAssignBootLun", &P::EnableFabricAssignBootLun},
    {"EnableDPort", &P::EnableDPort},
    {"EnableDistanceSupport", &P::EnableDistanceSupport},
    {"MinSpeed", &P::MinSpeed},
    {"DisableSCM", &P::DisableScm},
};
// Stops the build when a row is lost or added by accident; change the number together with the
// table.
static_assert(std::size(kGeneralParameters) == 38);

// The boot flags before the boot device and after it, as the instance
// carries them.
const HbaParameter kLeadingBootFlags[] = {
    {"DisableBIOS", &P::DisableBIOS},
    {"EnableSelectableBoot", &P::EnableSelectableBoot},
};
// take_boot_settings loops over this table too, whereas it handles the two leading flags by name,
// since they follow rules of their own there.
const HbaParameter kTrailingBootFlags[] = {
    {"EnableSelectiveLogin", &P::SelectiveLogin},     {"EnableAltBootDevice", &P::EnableAltBootDevice},
    {"EnableBootOrderList", &P::EnableBootOrderList}, {"EnableSelectiveLUN", &P::SelectiveLun},
    {"ForceWorldLogin", &P::ForceWorldLogin},
};

using provider::fcport::BootDevice;
// The boot device and its three alternates.
const std::span<const BootDevice> kBootDevices =
    std::span(provider::fcport::kBootDevices).first(provider::fcport::kBiosBootDevices);

// The record's fields are unsigned but the properties are signed, so 4294967295 is reported as -1.
// The setter casts the other way, and the bits survive the round trip.
CMPISint32 as_sint32(std::uint32_t value) { return static_cast<CMPISint32>(value); }

std::string boot_name_text(const std::uint8_t (&name)[8]) { return wwn_text(std::span<const std::uint8_t, 8>(name)); }

// ---- The properties of the list entry and the device record ----

using Source = std::optional<CmpiData> (*)(const FCPortListEntry&);

// A row tells how one property is derived. The source receives just the list entry, so whatever it
// needs from the device goes through pDevice, which may be null.
struct FCPortProperty {
    const char* name;
    CMPIType type;
    Source source;  // no value: not set for this port
};

// The member pointer as template argument makes a separate plain function for each field, which is
// what the table can store; a lambda with captures would not fit there.
template <auto Field>
std::optional<CmpiData> entry_text(const FCPortListEntry& entry) {
    return field_text(entry.*Field);
}
// The row names the CIM type itself, so the property gets the width it is declared with and not
// whatever width the field has.
template <auto Field, class Cim>
std::optional<CmpiData> entry_number(const FCPortListEntry& entry) {
    return static_cast<Cim>(entry.*Field);
}

// With a null device the sources below still give a value, such as 0 or an empty text, so the
// property stays present; preload_tables_version alone gives nullopt and has its property left
// out.
std::optional<CmpiData> subsystem_id(const FCPortListEntry& e) {
    return CMPIUint32{e.pDevice == nullptr ? 0u : e.pDevice->DeviceChipProperty.SubSystemID};
}
std::optional<CmpiData> firmware_version(const FCPortListEntry& e) {
    if (e.pDevice == nullptr) return std::string();
    return field_text(e.pDevice->DeviceNodeProperty.FirmwareVersion);
}
std::optional<CmpiData> driver_version(const FCPortListEntry& e) {
    if (e.pDevice == nullptr) return std::string();
    return field_text(e.pDevice->DeviceNodeProperty.DriverVersion);
}
std::optional<CmpiData> is_virtual_port(const FCPortListEntry& e) {
    return CMPIUint8{e.pDevice != nullptr && e.pDevice->DeviceNodeProperty.InterfaceType == kVirtualInterface};
}
std::optional<CmpiData> personality_change_option(const FCPortListEntry& e) {
    // The null test has to come first, as it keeps the library from being called without a device.
    // An answer other than 1 is reported as 0.
    return CMPIUint8{e.pDevice != nullptr && MORIX_CheckWennaPersonalityChangeOption(e.pDevice) == 1};
}
std::optional<CmpiData> preload_tables_version(const FCPortListEntry& e) {
    if (e.pDevice == nullptr) return std::nullopt;
    char* text = nullptr;
    std::uint32_t length = 0;
    const MorixStatus status = MORIX_GetFwPreloadTablesVersion(e.pDevice, &text, &length);
    std::optional<CmpiData> version;
    // Copies up to the first zero byte, and at most 63 characters: a reported length of 200 is cut
    // to 63, and a length of 10 with a zero at offset 4 gives four characters. Using strnlen means
    // the text need not be terminated.
    if (status == 0 && length != 0 && text != nullptr)
        version = std::string(text, ::strnlen(text, std::min<std::size_t>(length, kPreloadVersionLimit)));
    // Must come after the copy above, which still reads this buffer. It runs whether or not the
    // version was usable, so there is one place where the buffer is given back.
    MORIX_FreeMem(text);
    return version;
}
std::optional<CmpiData> connection_mode(const FCPortListEntry& e) {
    return CMPIUint8{e.pDevice == nullptr ? std::uint8_t{0} : e.pDevice->DevicePortProperty.ConnectionMode};
}
// A port that is not FCoE gets a fixed text in place of an address. For six byte values the text
// needs 12 digits, 5 colons and the final zero, 18 characters in all, so 24 is enough.
std::optional<CmpiData> enode_mac(const FCPortListEntry& e) {
    if (e.IsFCoE != 1) return std::string("Not Available");
    const auto& m = e.ENodeMACAddress;
    char text[24];
    std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", m[0], m[1], m[2], m[3], m[4], m[5]);
    return std::string(text);
}
// Status chooses the negotiated link word over the capability word, and Width chooses the width
// over the speed, so <true, false> gives the negotiated speed. Without a device, word 0 goes
// through the same conversion.
template <bool Status, bool Width>
std::optional<CmpiData> pci_link_text(const FCPortListEntry& e) {
    std::uint16_t word = 0;
    if (e.pDevice != nullptr)
        word = Status ? e.pDevice->DeviceChipProperty.PcieLinkStat : e.pDevice->DeviceChipProperty.PcieLinkCap;
    return std::string(Width ? GetPCIWidthString(PcieWidthCode(word)) : GetPCISpeedString(PcieSpeedCode(word)));
}

using E = FCPortListEntry;

// The properties every port has, in the order they are set (the preload
// tables' version only when it can be read).
const FCPortProperty kFCPortProperties[] = {
    {"InstanceID", CMPI_string, entry_text<&E::InstanceID>},
    {"SerialNumber", CMPI_string, entry_text<&E::SerialNumber>},
    {"AdapterModel", CMPI_string, entry_text<&E::AdapterModel>},
    {"PhyPortNumber", CMPI_sint32, entry_number<&E::PhyPortNumber, CMPISint32>},
    {"DeviceNumber", CMPI_uint16, entry_number<&E::DeviceNumber, CMPIUint16>},
    {"PortType", CMPI_uint16, entry_number<&E::PortType, CMPIUint16>},
    {"NodeName", CMPI_string, entry_text<&E::NodeName>},
    {"PortName", CMPI_string, entry_text<&E::PortName>},
    {"LinkStatus", CMPI_sint32, entry_number<&E::LinkStatus, CMPISint32>},
    {"LinkState2", CMPI_uint32, entry_number<&E::LinkState2, CMPIUint32>},
    {"LinkState3", CMPI_uint32, entry_number<&E::LinkState3, CMPIUint32>},
    {"Speed", CMPI_uint64, entry_number<&E::Speed, CMPIUint64>},
    {"MaxSpeed", CMPI_uint64, entry_number<&E::MaxSpeed, CMPIUint64>},
    {"DeviceID", CMPI_uint32, entry_number<&E::DeviceID, CMPIUint32>},
    {"ProtocolSubSystemID", CMPI_uint32, subsystem_id},
    {"FirmwareVersion", CMPI_string, firmware_version},
    {"ChipType", CMPI_uint32, entry_number<&E::ChipType, CMPIUint32>},
    {"PCIBusNumber", CMPI_uint32, entry_number<&E::PCIBusNumber, CMPIUint32>},
    {"PCIDeviceNumber", CMPI_uint32, entry_number<&E::PCIDeviceNumber, CMPIUint32>},
    {"PCIFunctionNumber", CMPI_uint32, entry_number<&E::PCIFunctionNumber, CMPIUint32>},
    {"VPDData", CMPI_string, entry_text<&E::VPDData>},
    {"SupportedSpeed", CMPI_uint8, entry_number<&E::SupportedSpeed, CMPIUint8>},
    {"PrincipalFabricWWN", CMPI_string, entry_text<&E::PrincipalFabricWWN>},
    {"AdjacentFabricWWN", CMPI_string, entry_text<&E::AdjacentFabricWWN>},
    {"ScmSupport", CMPI_uint64, entry_number<&E::ScmSupport, CMPIUint64>},
    {"ScmCurrentEvents", CMPI_uint16, entry_number<&E::ScmCurrentEvents, CMPIUint16>},
    {"ScmLinkEventType", CMPI_uint16, entry_number<&E::ScmLinkEventType, CMPIUint16>},
    {"ScmLinkEventThreshold", CMPI_uint32, entry_number<&E::ScmLinkEventThreshold, CMPIUint32>},
    {"ScmDeliveryReason", CMPI_uint16, entry_number<&E::ScmDeliveryReason, CMPIUint16>},
    {"ScmCongestionEventType", CMPI_uint16, entry_number<&E::ScmCongestionEventType, CMPIUint16>},
    {"ScmCongestionEventPeriod", CMPI_uint32, entry_number<&E::ScmCongestionEventPeriod, CMPIUint32>},
    {"ScmCongestionSeverity", CMPI_uint8, entry_number<&E::ScmCongestionSeverity, CMPIUint8>},
    {"ScmFabricConnectionFlags", CMPI_uint8, entry_number<&E::ScmFabricConnectionFlags, CMPIUint8>},
    {"ScmCurrentState", CMPI_uint8, entry_number<&E::ScmCurrentState, CMPIUint8>},
    {"ScmSecsSinceLastEvent", CMPI_uint32, entry_number<&E::ScmSecsSinceLastEvent, CMPIUint32>},
    {"ScmLinkIntegrityEvents", CMPI_uint8, entry_number<&E::ScmLinkIntegrityEvents, CMPIUint8>},
    {"ScmDeliveryNotificationEvents", CMPI_uint8, entry_number<&E::ScmDeliveryNotificationEvents, CMPIUint8>},
    {"IsVirtualPort", CMPI_uint8, is_virtual_port},
    {"DisplayPersonalityChangeOption", CMPI_uint8, personality_change_option},
    {"FwPreloadTablesVersion", CMPI_string, preload_tables_version},
    {"DriverVersion", CMPI_string, driver_version},
    {"ConnectionMode", CMPI_uint8, connection_mode},
    {"ENodeMACAddress", CMPI_string, enode_mac},
    {"MaxBusWidth", CMPI_string, pci_link_text<false, true>},
    {"MaxBusSpeed", CMPI_string, pci_link_text<false, false>},
    {"NegotiatedWidth", CMPI_string, pci_link_text<true, true>},
    {"NegotiatedSpeed", CMPI_string, pci_link_text<true, false>},
};

// ---- The groups read from the unified API ----

void set_boot_flags(CmpiInstance& instance, std::span<const HbaParameter> flags, const HBAParamsInfo& record) {
    for (const HbaParameter& flag : flags) instance.setProperty(flag.name, as_sint32(record.*flag.field));
}

void set_boot_device(CmpiInstance& instance, const BootDevice& boot, const HBAParamsInfo& record) {
    instance.setProperty(boot.port_name, boot_name_text(record.*boot.name));
    instance.setProperty(boot.lun_number, CMPIUint16{record.*boot.lun});
}

// Reports the primary boot device alone; the alternates are added by set_boot_settings once the
// boot record has been read.
void set_hba_parameters(CmpiInstance& instance, const HBAParamsInfo& record) {
    for (const HbaParameter& parameter : kGeneralParameters)
        instance.setProperty(parameter.name, as_sint32(record.*parameter.field));
    // Kept out of the table because this field is narrower than the 32-bit fields the table's rows
    // point to.
    instance.setProperty("EnableVirtualLane", CMPISint32{record.EnableVirtualLane});
    set_boot_flags(instance, kLeadingBootFlags, record);
    set_boot_device(instance, kBootDevices[0], record);
    set_boot_flags(instance, kTrailingBootFlags, record);
}

// Sets the flags and the primary device a second time, so when both library reads succeed, the
// values from the boot read replace those set_hba_parameters put there.
void set_boot_settings(CmpiInstance& instance, const HBAParamsInfo& record) {
    set_boot_flags(instance, kLeadingBootFlags, record);
    for (const BootDevice& boot : kBootDevices) set_boot_device(instance, boot, record);
    set_boot_flags(instance, kTrailingBootFlags, record);
}

// Reading and setting the personality both depend on this test, so a new chip type has to be added
// here to get either.
bool has_personality(int chip_type) { return chip_type == 21 || chip_type == kChipType16Gb; }

CMPIUint8 personality_type(MORIX_SDMDevice* device) {
    std::uint8_t personality = 0;
    // The chip type is tested first, so the library is not asked about chips without a
    // personality. The null check on the device is left to the caller.
    if (!has_personality(GetYDQType(device)) || MORIX_GetPersonalityType(device, &personality) != 0)
        return kNoPersonality;
    return personality;
}

// 1 FEC off, 2 on, as the option reads, the card and the link's speed
// decide; 0 when it cannot be read.
CMPIUint32 fec_support(MORIX_SDMDevice* device) {
    std::uint32_t option = 0;
    if (device == nullptr || MORIX_FCGetFECSupportInfo(device, &option) != 0) return 0;
    // The option gives the starting value and the first rule that holds replaces it: a mezzanine
    // card gives 2, else a link that is up gives 1 for low speed codes and 2 for high ones. Option
    // 0 with the link up at code 60 ends as 2; option 1 with the link down stays 2.
    CMPIUint32 value = option != 0 ? 2 : 1;
    std::uint8_t mezzanine = 0;
    const DEVICEPORTPROPERTY& port = device->DevicePortProperty;
    // A failed query counts as not being a mezzanine card, so the speed rules still get their
    // turn.
    if (MORIX_IsMezzAdapter(device, &mezzanine) == 0 && mezzanine == 1)
        value = 2;
    else if (port.PortState == kLinkUp && port.PortSpeed <= kLastLowSpeedCode)
        value = 1;
    else if (port.PortState == kLinkUp && port.PortSpeed >= kFirstHighSpeedCode)
        value = 2;
    return value;
}

// The two answers of the library that are used here: the instance reports them and set_bbcr
// compares a request with them.
struct BbcrState {
    std::uint8_t option = 0;
    std::uint8_t configured = 0;
};

// On nullopt the instance reports 0 for both BBCR properties, and set_bbcr leaves the port as it
// is.
std::optional<BbcrState> read_bbcr(MORIX_SDMDevice* device) {
    if (device == nullptr) return std::nullopt;
    BbcrState state;
    // The library call needs somewhere to put the status, the negotiated state and the reason;
    // their contents are dropped.
    std::uint8_t status = 0;
    std::uint8_t negotiated = 0;
    std::array<char, kReasonSize> reason{};
    if (MORIX_FCGetBBCSupportInfoEx(device, &state.option, &state.configured, &status, &negotiated, reason.data(),
                                    reason.size()) != 0)
        return std::nullopt;
    return state;
}

// The element type given to newArray has to agree with the values put in, hence one overload for
// bytes and one for 16-bit words.
CmpiArray array_of(const CmpiBroker& broker, std::span<const std::uint8_t> bytes) {
    CmpiArray array = broker.newArray(static_cast<CMPICount>(bytes.size()), CMPI_uint8);
    for (std::size_t i = 0; i < bytes.size(); ++i) array.set(static_cast<CMPICount>(i), CMPIUint8{bytes[i]});
    return array;
}
CmpiArray array_of(const CmpiBroker& broker, std::span<const std::uint16_t> words) {
    CmpiArray array = broker.newArray(static_cast<CMPICount>(words.size()), CMPI_uint16);
    for (std::size_t i = 0; i < words.size(); ++i) array.set(static_cast<CMPICount>(i), CMPIUint16{words[i]});
    return array;
}

// Builds one of the converged port's arrays; a failure is the request's.
template <class Values>
void set_fcoe_array(const CmpiBroker& broker, CmpiInstance& instance, const char* name, const Values& values) {
    // Whatever status was raised, the caller gets CMPI_RC_ERR_FAILED with a text naming the
    // property, so the first code is lost. Exceptions that are not a CmpiStatus pass through
    // unchanged.
    try {
        instance.setProperty(name, array_of(broker, values));
    } catch (const CmpiStatus&) {
        const std::string text = std::string("Caught an exception while saving data to ") + name + "!";
        Log::LogError("makeInstance_FCPort: Error: %s", text.c_str());
        throw CmpiStatus(CMPI_RC_ERR_FAILED, text);
    }
}

// Makes three separate reads; when one of the first two fails, its properties are left out and the
// next read still happens. The two Valid properties are set in either case, so a client can tell
// an unread group from a value of zero.
void set_converged_properties(const CmpiBroker& broker, CmpiInstance& instance, MORIX_SDMDevice* device,
                              std::uint16_t device_number) {
    std::uint32_t vlan = 0;
    std::uint8_t priority_select = 0;
    const bool vlan_read = device != nullptr && MORIX_GetFCFPrimVLANConfig(device, &vlan, &priority_select) == 0;
    instance.setProperty("FCoEConfigValid", CMPIUint8{vlan_read});
    if (vlan_read) {
        instance.setProperty("FCFPrimVLANId", static_cast<CMPISint32>(vlan));
        instance.setProperty("FCFPriSelEnable", CMPIUint8{priority_select});
    }
    std::uint8_t boot_from_san = 0;
    // This read has no Valid property of its own: when it fails, IsBootFromSAN is simply missing.
    // An answer other than 1 is reported as 0.
    if (device != nullptr && MORIX_FCIsConfigureToBootFromSAN(device, &boot_from_san) == 0)
        instance.setProperty("IsBootFromSAN", CMPIUint8{boot_from_san == 1});
    MORIX_FCoEGeneralInfo info{};
    const bool info_read = device != nullptr && MORIX_GetFCoEGeneralInfo(device, &info) == 0;
    instance.setProperty("FCoEInfoValid", CMPIUint8{info_read});
    // What follows depends on info, so a property that does not need it has to be set above this
    // return.
    if (!info_read) return;
    Log::DebugPrint("****** Successfully fetched MORIX_GetFCoEGeneralInfo for HBA[%u]", device_number);
    instance.setProperty("vLanId", CMPIUint32{info.VLanId});
    instance.setProperty("addressMode", CMPIUint32{info.AddressingMode});
    set_fcoe_array(broker, instance, "vnPortMacAddr", std::span<const std::uint8_t>(info.VNPortMacAddr));
    set_fcoe_array(broker, instance, "mpiVersion", std::span<const std::uint16_t>(info.MpiVersion));
    set_fcoe_array(broker, instance, "edcVersion", std::span<const std::uint16_t>(info.EdcVersion));
}

// ---- Setting ----

// The value the instance carries for `name`, or nullopt when it has none.
std::optional<CmpiData> carried(const CmpiInstance& instance, const char* name) {
    // A CmpiStatus from getProperty is taken to mean that the property is not there, and counts
    // the same as a null value. read_value lets that exception through, so use this function for
    // properties that may be missing.
    try {
        CmpiData value = instance.getProperty(name);
        if (value.isNull()) return std::nullopt;
        return value;
    } catch (const CmpiStatus&) {
        return std::nullopt;
    }
}

// A named property's value of exactly the type `T`; another type raises
// CMPI_RC_ERR_TYPE_MISMATCH.
template <class T>
T read_value(const CmpiInstance& instance, const char* name) {
    return instance.getProperty(name).get<T>();
}

// Tells write which of its two blocks to run. The flags are independent, and with neither set no
// parameters are written.
struct PortChanges {
    bool parameters = false;
    bool boot = false;
};

// Applies one request to the ports it is called for. It keeps references and the caller's filter
// pointer instead of copies, so it must not outlive the request, and the reboot flag it refers to
// collects over those ports.
class PortSetter {
public:
    PortSetter(const CmpiInstance& instance, const char** properties, bool& reboot)
        : instance_(instance), properties_(properties), reboot_(reboot) {}

    // nullopt when the port was updated; else the request's answer.
    std::optional<CmpiStatus> apply(const FCPortListEntry& entry) {
        MORIX_SDMDevice* device = entry.pDevice;
        // Both reads go into the same record, the general parameters first and the boot settings
        // after them. The writes later send this record back, so settings the request does not
        // name keep their values.
        HbaParamsRecord record{};
        std::array<std::uint8_t, kAuxiliarySize> auxiliary{};
        if (MORIX_GetHBAParamsInfo(device, &record.info, auxiliary.data(), 1) != 0 ||
            MORIX_GetBootDeviceInfo(device, &record.info, 1) != 0) {
            Log::DebugPrint("setInstance_FCPort: HBA[%u] reading the HBA parameters failed", entry.DeviceNumber);
            return stop("Failed to get HBA parameters");
        }
        PortChanges changes;
        // Parameters and boot settings are all taken into the local record before the first write,
        // so a refused value or a type mismatch among them leaves the card unchanged. Personality,
        // FEC and BBCR are read from the request after that write, so a failure there does not
        // undo it.
        if (auto refused = take_general_parameters(record.info, changes)) return refused;
        if (auto refused = take_boot_settings(record.info, changes)) return refused;
        if (auto failed = write(device, record.info, changes, entry.DeviceNumber)) return failed;
        const int chip_type = GetYDQType(device);
        if (auto failed = set_personality(device, chip_type)) return failed;
        if (auto failed = set_fec(device, chip_type)) return failed;
        return set_bbcr(device, chip_type);
    }

private:
    // Decides what a request touches: a property the instance carries but the filter leaves out is
    // passed over by the callers of this test.
    bool given(const char* name) const { return IsPropertyInFilter(name, properties_); }

    // This is the same code an unknown InstanceID gets, so the text is what tells the cases apart.
    static CmpiStatus stop(const char* text) { return CmpiStatus(CMPI_RC_ERR_NOT_FOUND, text); }

    // To be called after each write that succeeds. A failed query counts as a reboot being needed,
    // and the flag only goes from false to true, so a later write that needs no reboot cannot
    // cancel an earlier one that does.
    void note_reboot() {
        std::uint8_t required = 1;
        if (MORIX_IsRebootRequired(&required) != 0) required = 1;
        reboot_ = reboot_ || required != 0;
    }

    std::optional<CmpiStatus> take_general_parameters(HBAParamsInfo& record, PortChanges& changes) {
        for (const HbaParameter& parameter : kGeneralParameters) {
            if (given(parameter.name)) {
                // The cast keeps the bits, so -1 is stored as 4294967295, the reverse of
                // as_sint32. Naming a parameter marks it as changed even when the value is the one
                // already held.
                record.*parameter.field = static_cast<std::uint32_t>(read_value<CMPISint32>(instance_, parameter.name));
                changes.parameters = true;
            }
            // Checked as soon as both are taken, given or not.
            if (parameter.field == &P::ConnectionOption && static_cast<std::int32_t>(record.DataRate) > 4 &&
                static_cast<std::int32_t>(record.ConnectionOption) <= 0) {
                // Both values are compared as signed numbers: DataRate 5 with ConnectionOptions 0
                // or -1 is refused, while DataRate 4 goes with any option. Nothing has been
                // written at this point, so the refusal leaves the port alone.
                Log::LogError("setInstance_FCPort: Error DataRate=%d needs ConnectionOptions above 0, given %d!",
                              static_cast<int>(record.DataRate), static_cast<int>(record.ConnectionOption));
                return CmpiStatus(CMPI_RC_ERR_INVALID_PARAMETER, "Invalid argument [ConnectionOptions]!");
            }
        }
        if (given("EnableVirtualLane")) {
            // A missing or null value is skipped here, whereas the table's parameters go through
            // read_value and raise. The low byte is what gets stored, so 257 would be kept as 1.
            if (const auto lane = carried(instance_, "EnableVirtualLane")) {
                record.EnableVirtualLane = static_cast<std::uint8_t>(lane->get<CMPISint32>() & 0xFF);
                Log::DebugPrint("setInstance_FCPort: EnableVirtualLane = %u", record.EnableVirtualLane);
                changes.parameters = true;
            }
        }
        return std::nullopt;
    }

    // Parses straight into the record. A refusal makes apply return before the first write, so a
    // half-parsed name does not reach the card.
    std::optional<CmpiStatus> take_boot_name(const char* name, std::uint8_t (&to)[8]) {
        const std::string text = read_value<std::string>(instance_, name);
        if (!parse_wwn_text(text, std::span<std::uint8_t, 8>(to))) {
            Log::DebugPrint("setInstance_FCPort: %s \"%s\" cannot be parsed", name, text.c_str());
            return stop("Failed to parse PortName string");
        }
        return std::nullopt;
    }

    std::optional<CmpiStatus> take_boot_settings(HBAParamsInfo& record, PortChanges& changes) {
        if (given("DisableBIOS")) {
            const CMPISint32 value = read_value<CMPISint32>(instance_, "DisableBIOS");
            // -1 asks for no change, and a value equal to the current one marks nothing, so
            // sending it back does not cause a write. With 0 on the card, a 1 is stored and both
            // writes become due.
            if (value != -1 && static_cast<std::uint32_t>(value) != record.DisableBIOS) {
                record.DisableBIOS = static_cast<std::uint32_t>(value);
                changes = {true, true};
            }
        }
        if (given("EnableSelectableBoot")) {
            // Unlike DisableBIOS, this flag is not compared with the current value: naming it is
            // enough to make both writes due.
            record.EnableSelectableBoot =
                static_cast<std::uint32_t>(read_value<CMPISint32>(instance_, "EnableSelectableBoot"));
            changes = {true, true};
        }
        // The loop variable has to be a reference, because the primary device is recognised by its
        // address and a copy would never match.
        for (const BootDevice& boot : kBootDevices) {
            // The primary device is part of the general parameters too.
            const bool primary = &boot == &kBootDevices[0];
            if (given(boot.lun_number)) {
                record.*boot.lun = read_value<CMPIUint16>(instance_, boot.lun_number);
                changes.boot = true;
                changes.parameters = changes.parameters || primary;
            }
            if (given(boot.port_name)) {
                if (auto refused = take_boot_name(boot.port_name, record.*boot.name)) return refused;
                changes.boot = true;
                changes.parameters = changes.parameters || primary;
            }
            // The trailing flags are taken once, in the primary device's turn. They make the boot
            // write due but not the parameter write, so a request naming just ForceWorldLogin does
            // not call MORIX_UpdateHBAParameters.
            if (primary) {
                for (const HbaParameter& flag : kTrailingBootFlags) {
                    if (!given(flag.name)) continue;
                    record.*flag.field = static_cast<std::uint32_t>(read_value<CMPISint32>(instance_, flag.name));
                    changes.boot = true;
                }
            }
        }
        return std::nullopt;
    }

    // Each write that succeeds is verified; a failure stops the request
    // with what was written before it kept.
    std::optional<CmpiStatus> write(MORIX_SDMDevice* device, HBAParamsInfo& record, const PortChanges& changes,
                                    std::uint16_t device_number) {
        // A change to the primary boot device or to DisableBIOS sets both flags, so the same
        // record is then sent through both library calls, parameters first.
        if (changes.parameters) {
            if (MORIX_UpdateHBAParameters(device, &record) != 0)
                return failed_write("MORIX_UpdateHBAParameters", device_number);
            note_reboot();
            if (MORIX_PostVerifyHBAParameter(device) != 0)
                return failed_write("MORIX_PostVerifyHBAParameter", device_number);
        }
        if (changes.boot) {
            if (MORIX_SetBootDeviceInfo(device, &record) != 0)
                return failed_write("MORIX_SetBootDeviceInfo", device_number);
            note_reboot();
            if (MORIX_PostVerifyHBAParameter(device) != 0)
                return failed_write("MORIX_PostVerifyHBAParameter", device_number);
        }
        return std::nullopt;
    }

    // The name of the failed library call goes to the debug log alone; the client gets the same
    // text whichever call it was.
    static CmpiStatus failed_write(const char* call, std::uint16_t device_number) {
        Log::DebugPrint("setInstance_FCPort: HBA[%u] %s failed", device_number, call);
        return stop("Failed to update HBA parameters");
    }

    std::optional<CmpiStatus> set_personality(MORIX_SDMDevice* device, int chip_type) {
        if (!has_personality(chip_type)) return std::nullopt;
        std::uint8_t current = 0;
        // A port whose personality cannot be read is passed over without an error, so a client
        // cannot tell from the status that its PersonalityType was not applied.
        if (MORIX_GetPersonalityType(device, &current) != 0 || !given("PersonalityType")) return std::nullopt;
        if (MORIX_ChangePersonalityType(device, read_value<CMPIUint8>(instance_, "PersonalityType")) != 0)
            return failed_write("MORIX_ChangePersonalityType", 0);
        note_reboot();
        return std::nullopt;
    }

    std::optional<CmpiStatus> set_fec(MORIX_SDMDevice* device, int chip_type) {
        if (chip_type != kChipType16Gb && chip_type != kChipType32Gb && chip_type != kChipType64Gb) return std::nullopt;
        if (!given("FECSupport")) return std::nullopt;
        const CMPIUint32 value = read_value<CMPIUint32>(instance_, "FECSupport");
        std::uint32_t option = 0;
        // The property is one above the library's option: 1 for off becomes 0, 2 for on becomes 1.
        // 0 asks for nothing and is tested first, so value - 1 cannot wrap. The comparison uses
        // the raw option, not the value fec_support reports, which the card and the link speed may
        // have overridden.
        if (value == 0 || MORIX_FCGetFECSupportInfo(device, &option) != 0 || value - 1 == option) return std::nullopt;
        if (MORIX_FCSetFECSupportInfo(device, value - 1) != 0) return failed_write("MORIX_FCSetFECSupportInfo", 0);
        note_reboot();
        return std::nullopt;
    }

    std::optional<CmpiStatus> set_bbcr(MORIX_SDMDevice* device, int chip_type) {
        if (chip_type != kChipType32Gb && chip_type != kChipType64Gb) return std::nullopt;
        if (!given("BBCRSupport")) return std::nullopt;
        const CMPIUint32 value = read_value<CMPIUint32>(instance_, "BBCRSupport");
        // Looked up without asking the filter, so a value the instance carries counts whenever
        // BBCRSupport is given.
        const std::optional<CmpiData> configured_given = carried(instance_, "BBCRConfiguredSCN");
        const std::optional<CMPIUint32> configured =
            configured_given ? std::optional<CMPIUint32>(configured_given->get<CMPIUint32>()) : std::nullopt;
        if (value == 0) return std::nullopt;
        const std::optional<BbcrState> current = read_bbcr(device);
        if (!current) return std::nullopt;
        // Without a configured value the current one is kept.
        const std::uint32_t scn = configured.value_or(current->configured);
        // BBCRSupport is coded like FECSupport, one above the option. With option 1 and configured
        // 2 on the card, a request for 2 without an SCN changes nothing and returns here; with SCN
        // 3 it differs, and option 1 is written with 3.
        if (value - 1 == current->option && scn == current->configured) return std::nullopt;
        if (MORIX_FCSetBBCSupportInfo(device, value - 1, scn) != 0) return failed_write("MORIX_FCSetBBCSupportInfo", 0);
        note_reboot();
        return std::nullopt;
    }

    const CmpiInstance& instance_;
    const char** properties_;
    bool& reboot_;
};

}  // namespace

// The table lives as long as the program, so the span may be kept by the caller.
std::span<const HbaParameter> hba_general_parameters() { return kGeneralParameters; }

// The index is not checked here; callers must pass one below g_FCPortList.count.
CmpiObjectPath FCPortClass::makePath_FCPort(const char* nameSpace, const char* className, std::uint32_t index) const {
    CmpiObjectPath path = broker_.newObjectPath(nameSpace, className);
    path.setKey("InstanceID", field_text(g_FCPortList.entries[index].InstanceID));
    return path;
}

CmpiStatus FCPortClass::enumInstanceNames_FCPort(const CmpiContext&, CmpiResult& result,
                                                 const CmpiObjectPath& path) const {
    Log::DebugPrint("Entering enumInstanceNames_FCPort");
    CmpiStatus failed;
    const auto names = read_handler_names("enumInstanceNames_FCPort", path, failed);
    if (!names) return failed;
    // Entries are listed up to count without looking at Valid, and enumInstances_FCPort does the
    // same.
    for (std::uint32_t i = 0; i < g_FCPortList.count; ++i)
        result.returnData(makePath_FCPort(names->name_space.c_str(), names->class_name.c_str(), i));
    Log::DebugPrint("Exiting  enumInstanceNames_FCPort");
    return CmpiStatus();
}

CmpiStatus FCPortClass::enumInstances_FCPort(const CmpiContext&, CmpiResult& result, const CmpiObjectPath& path,
                                             const char** properties) const {
    Log::DebugPrint("Entering enumInstances_FCPort");
    CmpiStatus failed;
    const auto names = read_handler_names("enumInstances_FCPort", path, failed);
    if (!names) return failed;
    for (std::uint32_t i = 0; i < g_FCPortList.count; ++i)
        result.returnData(makeInstance_FCPort(names->name_space.c_str(), names->class_name.c_str(), properties, i));
    Log::DebugPrint("Exiting  enumInstances_FCPort");
    return CmpiStatus();
}

CmpiStatus FCPortClass::getInstance_FCPort(const CmpiContext&, CmpiResult& result, const CmpiObjectPath& path,
                                           const char** properties, bool returnInstance) const {
    Log::DebugPrint("Entering getInstance_FCPort");
    CmpiStatus failed;
    const auto key = read_handler_key("getInstance_FCPort", path, "InstanceID", failed);
    if (!key) return failed;
    std::optional<std::uint32_t> found;
    // Stops at the first valid match. An invalid entry with the same InstanceID does not end the
    // search, so a valid one further on can still answer.
    for (std::uint32_t i = 0; i < g_FCPortList.count && !found; ++i) {
        const FCPortListEntry& entry = g_FCPortList.entries[i];
        if (!equal_ignoring_case(*key, field_text(entry.InstanceID))) continue;
        if (entry.Valid == 0) {
            Log::LogError(
                "getInstance_FCPort: Found a device that has the same InstanceID but the entry is invalid.  "
                "Move on...");
            continue;
        }
        found = i;
    }
    if (!found) {
        Log::LogError("getInstance_FCPort: Error no matching instance found, KeyValue=%s!", key->c_str());
        // Raised, not returned, and with the bare key as its text; setInstance_FCPort returns its
        // status for an unknown key.
        throw CmpiStatus(CMPI_RC_ERR_NOT_FOUND, *key);
    }
    const auto names = read_handler_names("getInstance_FCPort", path, failed);
    if (!names) return failed;
    // Without returnInstance the call just confirms that the port exists and is valid; no instance
    // is built, so none of the library reads behind it are made.
    if (returnInstance)
        result.returnData(
            makeInstance_FCPort(names->name_space.c_str(), names->class_name.c_str(), properties, *found));
    Log::DebugPrint("Exiting  getInstance_FCPort");
    return CmpiStatus();
}

CmpiInstance FCPortClass::makeInstance_FCPort(const char* nameSpace, const char* className, const char** properties,
                                              std::uint32_t index) const {
    const FCPortListEntry& entry = g_FCPortList.entries[index];
    MORIX_SDMDevice* device = entry.pDevice;
    CmpiInstance instance = broker_.newInstance(makePath_FCPort(nameSpace, className, index));
    // Has to come before the first property is set, since the filter acts on the setProperty calls
    // that follow it. It limits what the instance keeps, not the work done: the library reads
    // below are made whatever was asked for.
    if (properties != nullptr) instance.setPropertyFilter(properties, kFCPortKeys);
    for (const FCPortProperty& property : kFCPortProperties)
        if (const std::optional<CmpiData> value = property.source(entry)) instance.setProperty(property.name, *value);

    // Zeroed once and used by both reads, so the boot read further down fills in the record the
    // parameter read has left. The auxiliary bytes are there for the library call, and their
    // content is not used.
    HbaParamsRecord record{};
    std::array<std::uint8_t, kAuxiliarySize> auxiliary{};
    if (device != nullptr && MORIX_GetHBAParamsInfo(device, &record.info, auxiliary.data(), 1) == 0)
        set_hba_parameters(instance, record.info);
    const std::uint32_t driver_attributes = device == nullptr ? 0 : device->DeviceDriverProperty.Attributes;
    const std::uint8_t io_throttling = device == nullptr ? 0 : device->DevicePortProperty.IOThrottling;
    instance.setProperty("DriverAttr", CMPIUint32{driver_attributes});
    instance.setProperty("IOThrottling", CMPIUint8{io_throttling});
    Log::DebugPrint("makeInstance for HBA[%u] DriverAttr=%u", entry.DeviceNumber, driver_attributes);
    Log::DebugPrint("makeInstance for HBA[%u] IOThrottling=%u", entry.DeviceNumber, io_throttling);
    if (device != nullptr && MORIX_GetBootDeviceInfo(device, &record.info, 1) == 0)
        set_boot_settings(instance, record.info);

    instance.setProperty("PersonalityType", device == nullptr ? kNoPersonality : personality_type(device));
    instance.setProperty("FECSupport", fec_support(device));
    const std::optional<BbcrState> bbcr = read_bbcr(device);
    // 0 for unread, 1 for off and 2 for on, the same coding set_bbcr accepts. There 0 asks for
    // nothing, so an unread value sent back changes nothing.
    instance.setProperty("BBCRSupport", CMPIUint32{!bbcr ? 0u : bbcr->option != 0 ? 2u : 1u});
    instance.setProperty("BBCRConfiguredSCN", CMPIUint32{bbcr ? bbcr->configured : 0u});
    set_converged_properties(broker_, instance, device, entry.DeviceNumber);
    return instance;
}

CmpiStatus FCPortClass::setInstance_FCPort(const CmpiContext&, CmpiResult&, const CmpiObjectPath& path,
                                           const CmpiInstance& instance, const char** properties) const {
    Log::DebugPrint("Entering setInstance_FCPort");
    CmpiStatus failed;
    const auto key = read_handler_key("setInstance_FCPort", path, "InstanceID", failed);
    if (!key) return failed;
    Log::DebugPrint("setInstance_FCPort: InstanceID=%s", key->c_str());
    bool found = false;
    bool reboot = false;
    // One setter serves the whole loop, so a reboot needed by one port is still known after the
    // next has been handled.
    PortSetter setter(instance, properties, reboot);
    // Does not stop at the first match: each valid entry with this InstanceID is updated in turn.
    // The first failure ends the request, and ports handled before it keep their new settings.
    for (std::uint32_t i = 0; i < g_FCPortList.count; ++i) {
        const FCPortListEntry& entry = g_FCPortList.entries[i];
        if (!equal_ignoring_case(*key, field_text(entry.InstanceID))) continue;
        found = true;
        if (entry.Valid == 0) continue;
        if (std::optional<CmpiStatus> stopped = setter.apply(entry)) return *stopped;
    }
    if (!found) {
        Log::LogError("setInstance_FCPort: Error no matching instance found, KeyValue=%s!", key->c_str());
        return CmpiStatus(CMPI_RC_ERR_NOT_FOUND, "No matching instance found, KeyValue=" + *key + "!");
    }
    Log::DebugPrint("Exiting  setInstance_FCPort");
    // kRebootRequired comes back after the writes have succeeded, so a caller must not take it for
    // a failed update.
    return reboot ? CmpiStatus(kRebootRequired) : CmpiStatus();
}
