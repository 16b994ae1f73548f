/*
 * Publishes the remote targets seen by the FC ports, and the LUNs behind them, as two CIM classes,
 * and serves three methods on targets. The data hangs off g_FCPortList: a port entry's device
 * holds a linked list of targets, and each target a linked list of LUNs. Enumerators walk these
 * lists whole, while get requests and methods compare the keys asked for with texts rebuilt from
 * the records. A method goes through serve_method to a function that reads the keys and hands its
 * action to act_on_targets. Records are used in place, so the lists must not change during a
 * request.
 */
#include "fc_targets.h"

#include "class_handlers.h"
#include "fc_chip_types.h"
#include "fc_diag_frame.h"
#include "fc_port_list.h"
#include "fc_rwbuffer_test.h"
#include "flash_methods.h"
#include "provider_log.h"
#include "morix/morix_api.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <functional>
#include <optional>
#include <span>

// The unified API's LUN size in MB. Its header also declares the memory
// entries the provider keeps of its own (fc_chip_types.h), so only this
// entry is declared here.
extern "C" std::uint32_t CoreCalcLunSize(std::uint64_t blocks, std::uint32_t blockSize);

namespace {

using Log = Brenik_NIC_Utils;
using provider::equal_ignoring_case;
using provider::read_handler_key;
using provider::read_handler_names;
using provider::RequestNames;

// A bit of TargetFlags; it decides whether NvmeTargetInfo is read for a target.
constexpr std::uint32_t kNvmeTarget = 0x800;

// ---- Shared by both classes ----

template <class Record, class Visit>
void walk_list(Record* head, Visit&& visit) {
    // Next is read after the visit, so the visitor must neither free the record nor unlink it. A
    // null head visits nothing.
    for (Record* record = head; record != nullptr; record = record->Next) visit(*record);
}

// Every target of every port entry, valid or not, in list order.
template <class Visit>
void walk_targets(Visit&& visit) {
    for (std::uint32_t i = 0; i < g_FCPortList.count; ++i) {
        const FCPortListEntry& entry = g_FCPortList.entries[i];
        // An entry without a device has no target list to follow.
        if (entry.pDevice == nullptr) continue;
        // The port's index goes along because the target record alone does not yield the port half
        // of its key.
        walk_list(entry.pDevice->TargetList.Head, [&](MORIX_SDMTarget& target) { visit(i, target); });
    }
}

// The index must be below g_FCPortList.count; it is not checked here.
std::string port_key(std::uint32_t index) { return field_text(g_FCPortList.entries[index].InstanceID); }

std::string target_key(const MORIX_SDMTarget& target) {
    // The port WWN alone does not identify an instance: a target that two local ports see appears
    // under both with the same text. The port's InstanceID is therefore published beside it as a
    // second key.
    return wwn_text(std::span<const std::uint8_t, 8>(target.DiscTargetProperty.PortWWN));
}

// A byte field as text: up to its first zero byte or its end.
std::string byte_text(std::span<const std::uint8_t> bytes) {
    const auto end = std::find(bytes.begin(), bytes.end(), std::uint8_t{0});
    // A field filled to its last byte has no terminator, so the end of the span bounds the text.
    // Bytes 41 42 00 43 give "AB"; 41 42 43 without a zero give "ABC".
    return std::string(bytes.begin(), end);
}
template <std::size_t N>
std::string byte_text(const std::uint8_t (&field)[N]) {
    // The explicit span selects the overload above. Passing the array itself would choose this
    // template again and recurse without end.
    return byte_text(std::span<const std::uint8_t>(field));
}

// The parameter takes arrays of exactly eight bytes, the size of the inquiry headers; a field of
// another length does not compile. The result is an array of numbers, not a text.
CmpiArray byte_array(const CmpiBroker& broker, const std::uint8_t (&bytes)[8]) {
    return provider::diag::array_of(broker, std::span<const std::uint8_t>(bytes), CMPI_uint8);
}

// The first valid port entry a get request names, by its InstanceID;
// NOT_FOUND, with `missing` as the message, when there is none.
std::uint32_t find_valid_port(const char* handler, const std::string& port, const std::string& missing) {
    for (std::uint32_t i = 0; i < g_FCPortList.count; ++i) {
        const FCPortListEntry& entry = g_FCPortList.entries[i];
        if (!equal_ignoring_case(port, field_text(entry.InstanceID))) continue;
        // The first valid entry wins, even when an invalid one with the same InstanceID comes
        // earlier in the list.
        if (entry.Valid != 0) return i;
        Log::LogError("%s: Found a device that has the same InstanceID but the entry is invalid.  Move on...", handler);
    }
    // Callers pass the key of the target or LUN as the missing text, so the error names the
    // instance asked for and not the port that was not found.
    Log::LogError("%s: Error no matching instance found, KeyValue=%s!", handler, missing.c_str());
    throw CmpiStatus(CMPI_RC_ERR_NOT_FOUND, missing);
}

// Both enumerators of a class: `produce` answers the records with the
// request's class name and namespace.
template <class Produce>
CmpiStatus enumerate(const char* handler, const CmpiObjectPath& path, Produce&& produce) {
    Log::DebugPrint("Entering %s", handler);
    CmpiStatus failed;
    const auto names = read_handler_names(handler, path, failed);
    if (!names) return failed;
    // Runs only after the names were read, so a bad request returns no records. The pointers lead
    // into names and end with this call, so the producer must not keep them.
    produce(names->class_name.c_str(), names->name_space.c_str());
    Log::DebugPrint("Exiting  %s", handler);
    return CmpiStatus();
}

// ---- Target properties ----

struct TargetField {
    // Serves as the property name of an instance and as the argument name in
    // GetDiscTargetProperty, so the two cannot drift apart.
    const char* name;
    // A plain function pointer, so the getters cannot capture; the broker is passed in for the one
    // field that builds an array, TargetInquiryHeader. The tables state their size by hand, and a
    // missing row would leave a null pointer here that is then called.
    CmpiData (*value)(const CmpiBroker& broker, const MORIX_SDMTarget& target);
};
// A number field of the discovered-target property or of the rest of the
// target record, as its CIM type.
template <auto Field, class Cim>
CmpiData disc(const CmpiBroker&, const MORIX_SDMTarget& t) {
    // The cast fixes the published CIM type whatever integer type the record uses. Cim must be
    // wide enough: a 32-bit 0x10005 published as CMPIUint16 would come out as 5.
    return CmpiData(static_cast<Cim>(t.DiscTargetProperty.*Field));
}
template <auto Field, class Cim>
CmpiData record(const CmpiBroker&, const MORIX_SDMTarget& t) {
    // Works like disc, but on members of the target record itself instead of the property record
    // inside it.
    return CmpiData(static_cast<Cim>(t.*Field));
}

// The discovered-target property as the instance and GetDiscTargetProperty
// show it.
const std::array<TargetField, 18> kDiscFields{{
    {"NodeWWN",
     [](const CmpiBroker&, const MORIX_SDMTarget& t) {
         // The fixed-extent span accepts an array of exactly 8 bytes, so resizing the field stops
         // the build instead of giving a cut WWN.
         return CmpiData(wwn_text(std::span<const std::uint8_t, 8>(t.DiscTargetProperty.NodeWWN)));
     }},
    {"PortWWN", [](const CmpiBroker&, const MORIX_SDMTarget& t) { return CmpiData(target_key(t)); }},
    {"PortID",
     [](const CmpiBroker&, const MORIX_SDMTarget& t) {
         // An FC port ID has 24 bits, so six hex digits and a terminator fit exactly. The array
         // starts zeroed.
         std::array<char, 7> text{};
         GetStringPortID(t.DiscTargetProperty.PortID, text);
         return CmpiData(text.data());
     }},
    {"BusNumber", disc<&DISCTARGETPROPERTY::BusNumber, CMPIUint16>},
    {"TargetID", disc<&DISCTARGETPROPERTY::TargetID, CMPIUint16>},
    {"PortType", disc<&DISCTARGETPROPERTY::PortType, CMPIUint8>},
    {"PortState", [](const CmpiBroker&, const MORIX_SDMTarget& t) { return CmpiData(TargetPortState(t)); }},
    {"Local", disc<&DISCTARGETPROPERTY::Local, CMPIUint8>},
    {"LoopID", disc<&DISCTARGETPROPERTY::LoopID, CMPIUint16>},
    {"ScmCurrentEvents", disc<&DISCTARGETPROPERTY::ScmCurrentEvents, CMPIUint16>},
    {"ScmLinkEventType", disc<&DISCTARGETPROPERTY::ScmLinkEventType, CMPIUint16>},
    {"ScmDeliveryReason", disc<&DISCTARGETPROPERTY::ScmDeliveryReason, CMPIUint16>},
    {"ScmPeerCongestionEventType", disc<&DISCTARGETPROPERTY::ScmPeerCongestionEventType, CMPIUint16>},
    {"ScmPeerCongestionEventPeriod", disc<&DISCTARGETPROPERTY::ScmPeerCongestionEventPeriod, CMPIUint32>},
    {"ScmCurrentState", disc<&DISCTARGETPROPERTY::ScmCurrentState, CMPIUint8>},
    {"ScmSecsSinceLastEvent", disc<&DISCTARGETPROPERTY::ScmSecsSinceLastEvent, CMPIUint32>},
    {"ScmLinkEventThreshold", disc<&DISCTARGETPROPERTY::ScmLinkEventThreshold, CMPIUint32>},
    {"ScmTgtLinkIntegrityEvents", disc<&DISCTARGETPROPERTY::ScmTgtLinkIntegrityEvents, CMPIUint8>},
}};
// Only GetDiscTargetProperty answers these.
const std::array<TargetField, 2> kDiscOutputsOnly{{{"VirtualLaneState", disc<&DISCTARGETPROPERTY::VirtualLaneState, CMPIUint8>}, {"IOThrottling", disc<&DISCTARGETPROPERTY::IOThrottling, CMPIUint8>}}};

// Tests the one bit and ignores the others: flags 0x801 make an NVMe target, 0x001 do not. The
// getters below ask this before they touch NvmeTargetInfo.
bool is_nvme(const MORIX_SDMTarget& t) { return (t.TargetFlags & kNvmeTarget) != 0; }

// The rest of the target record, after the discovered-target property.
const std::array<TargetField, 15> kRecordFields{{
    {"TargetInquiryHeader",
     [](const CmpiBroker& broker, const MORIX_SDMTarget& t) { return CmpiData(byte_array(broker, t.TargetInquiryHeader)); }},
    {"TargetVendorID", [](const CmpiBroker&, const MORIX_SDMTarget& t) { return CmpiData(field_text(t.TargetVendorId)); }},
    {"TargetProductID",
     [](const CmpiBroker&, const MORIX_SDMTarget& t) { return CmpiData(field_text(t.TargetProductId)); }},
    {"TargetRevision",
     [](const CmpiBroker&, const MORIX_SDMTarget& t) {
         // The two kinds of target keep their revision in different fields; a single property name
         // hides this from the client.
         return CmpiData(is_nvme(t) ? byte_text(t.NvmeTargetInfo.FWRevision) : field_text(t.TargetRevision));
     }},
    {"TargetMultipathControl", record<&MORIX_SDMTarget::TargetMultipathControl, CMPIUint8>},
    {"TargetNewMultipathControl", record<&MORIX_SDMTarget::TargetNewMultipathControl, CMPIUint8>},
    {"TargetAgentFlags", record<&MORIX_SDMTarget::TargetAgentFlags, CMPIUint16>},
    {"TargetFlags", record<&MORIX_SDMTarget::TargetFlags, CMPIUint32>},
    {"TargetBindFlags", record<&MORIX_SDMTarget::TargetBindFlags, CMPIUint32>},
    {"TargetLoopID", record<&MORIX_SDMTarget::TargetLoopID, CMPIUint16>},
    {"TargetBaseLunNumber", record<&MORIX_SDMTarget::TargetBaseLunNumber, CMPIUint16>},
    {"TargetAbilityFlags", record<&MORIX_SDMTarget::TargetAbilityFlags, CMPIUint32>},
    {"TargetType", record<&MORIX_SDMTarget::TargetType, CMPIUint32>},
    {"BeaconControlFlags", record<&MORIX_SDMTarget::TargetBeaconControlFlags, CMPIUint32>},
    {"SerialNumber",
     [](const CmpiBroker&, const MORIX_SDMTarget& t) {
         // The stated length is capped at the array's size, so a larger one cannot read past the
         // field. The text may still end earlier, at its first zero byte.
         const std::size_t length = std::min<std::size_t>(t.TargetSerialNumberLength, sizeof t.TargetSerialNumber);
         return CmpiData(byte_text(std::span<const std::uint8_t>(t.TargetSerialNumber, length)));
     }},
}};
// An FC-NVMe target's subsystem, after the secure connection's texts.
const std::array<TargetField, 2> kNvmeFields{{
    {"TargetNQN",
     [](const CmpiBroker&, const MORIX_SDMTarget& t) {
         // The std::string around "N/A" gives both arms of the conditional one type.
         return CmpiData(is_nvme(t) ? byte_text(t.NvmeTargetInfo.NQN) : std::string("N/A"));
     }},
    // One CIM type for every target: 0 where the target is no NVMe one.
    {"TargetCntlID",
     [](const CmpiBroker&, const MORIX_SDMTarget& t) {
         // The zero is typed as 16 bits on purpose: a plain 0 would make the conditional an int,
         // and the braces refuse to narrow that.
         return CmpiData(CMPIUint16{is_nvme(t) ? t.NvmeTargetInfo.ControllerNumber : std::uint16_t{0}});
     }},
}};

// Sets the secure connection's texts through `put`.
template <class Put>
void put_secure_connection(const MORIX_SDMTarget& target, Put&& put) {
    // The put argument decides where the texts go: makeInstance_FCPort_Target sets instance
    // properties, GetDiscTargetProperty sets output arguments, both under these names.
    const SecureConnectionTexts texts = SecureConnection(target);
    put("RemoteType", CmpiData(texts.RemoteType));
    put("SessionState", CmpiData(texts.SessionState));
    put("SecureMode", CmpiData(texts.SecureMode));
}

// ---- Target methods ----

constexpr const char* kTargetHandler = "invokeMethod_FCPort_Target";

// The two keys from a method request's object path, not yet compared with the port list.
struct TargetKeys {
    // Port WWN text in the form target_key writes, compared without regard to case.
    std::string target;
    std::string port;
};

TargetKeys read_target_keys(const CmpiObjectPath& path) {
    CmpiStatus failed;
    auto target = read_handler_key(kTargetHandler, path, "InstanceID", failed);
    // Thrown, since the return value is taken up by the keys; the exception carries the status
    // that read_handler_key filled in.
    if (!target) throw provider::adapters::KeyReadFailed{failed};
    auto port = read_handler_key(kTargetHandler, path, "FCPort_InstanceID", failed);
    if (!port) throw provider::adapters::KeyReadFailed{failed};
    return {std::move(*target), std::move(*port)};
}

// Acts on the targets the keys name: on every port entry of that InstanceID
// (an invalid one fails the method), every target with that port WWN, or
// only the first of each entry. NOT_FOUND when none was acted on.
void act_on_targets(const char* prefix, const TargetKeys& keys, bool first_only,
                    const std::function<void(const FCPortListEntry&, MORIX_SDMTarget&)>& act) {
    // Set after an action has returned normally; once the loops are over it separates success from
    // a request that matched nothing.
    bool acted = false;
    for (const FCPortListEntry& entry : g_FCPortList) {
        if (!equal_ignoring_case(keys.port, field_text(entry.InstanceID))) continue;
        // The code relies on provider::diag::fail not returning; otherwise the action below would
        // run on an invalid entry.
        if (entry.Valid == 0)
            provider::diag::fail(prefix, CMPI_RC_ERR_FAILED,
                                 "Found a device that has the same Key value but the entry is invalid!");
        if (entry.pDevice == nullptr) continue;
        // walk_list would not do here, as it cannot stop early for first_only.
        for (MORIX_SDMTarget* target = entry.pDevice->TargetList.Head; target != nullptr; target = target->Next) {
            if (!equal_ignoring_case(keys.target, target_key(*target))) continue;
            act(entry, *target);
            acted = true;
            // Leaves the current port's list only. If a second entry has the same InstanceID, its
            // first matching target is acted on as well.
            if (first_only) break;
        }
    }
    if (!acted) {
        // Names the target key even when it was the port that did not match.
        const std::string message = "No matching instance found, KeyValue=" + keys.target + "!";
        Log::DebugPrint("%s: Error: %s", prefix, message.c_str());
        throw CmpiStatus(CMPI_RC_ERR_NOT_FOUND, message);
    }
}

CMPIUint32 GetDiscTargetProperty(const CmpiBroker& broker, const CmpiObjectPath& path, CmpiArgs& out) {
    Log::DebugPrint("%s: GET_DISC_TARGET_PROPERTY", kTargetHandler);
    const TargetKeys keys = read_target_keys(path);
    // With first_only false, a WWN that is listed twice is refreshed and answered twice, and the
    // values set last are those of the later record.
    act_on_targets(kTargetHandler, keys, false, [&](const FCPortListEntry& entry, MORIX_SDMTarget& target) {
        // Asked for by TargetID and done before the getters below read the target record, so the
        // order of the two must stay.
        const std::uint32_t status = MORIX_UpdateDiscTargetProperty(entry.pDevice, target.DiscTargetProperty.TargetID);
        // Set before the status is judged, so the argument holds the driver's code on failure too.
        out.setArg("ReturnCode", CMPIUint32{status});
        if (status != 0)
            provider::diag::fail(kTargetHandler, CMPI_RC_ERR_FAILED, "Failed to get device port property record");
        Log::DebugPrint("****** Successfully got GetDiscTargetProperty Record for HBA[%u], instance [%s]",
                        unsigned{entry.DeviceNumber}, keys.target.c_str());
        const auto put = [&](const char* name, const CmpiData& value) { out.setArg(name, value); };
        for (const TargetField& field : kDiscFields) put(field.name, field.value(broker, target));
        for (const TargetField& field : kDiscOutputsOnly) put(field.name, field.value(broker, target));
        put_secure_connection(target, put);
    });
    // act_on_targets throws when nothing matched, so 0 means that at least one target was
    // answered.
    return 0;
}

CMPIUint32 GetTargetLinkSpeed(const CmpiObjectPath& path, CmpiArgs& out) {
    Log::DebugPrint("%s: GET_TARGET_LINk_SPEED", kTargetHandler);
    const TargetKeys keys = read_target_keys(path);
    constexpr const char* kPrefix = "invokeMethod_FCPort_Target: GetTargetLinkSpeed";
    // One target per port entry is asked, since first_only is true. The longer prefix makes the
    // error lines name the method as well as the handler.
    act_on_targets(kPrefix, keys, true, [&](const FCPortListEntry& entry, MORIX_SDMTarget& target) {
        // Preset, so the output is defined even if the call reports success without writing a
        // speed.
        std::uint32_t speed = 0;
        const std::uint32_t status = MORIX_GetTargetLinkSpeed(entry.pDevice, target.DiscTargetProperty.TargetID, &speed);
        out.setArg("ReturnCode", CMPIUint32{status});
        if (status != 0) provider::diag::fail(kPrefix, CMPI_RC_ERR_FAILED, "Failed to retrieve target iidma settings");
        Log::DebugPrint("****** MORIX_GetTargetLinkSpeed TargetLinkSpeed = %d", static_cast<int>(speed));
        out.setArg("TargetLinkSpeed", CMPIUint32{speed});
    });
    return 0;
}

CMPIUint32 SetTargetLinkSpeed(const CmpiObjectPath& path, const CmpiArgs& in, CmpiArgs& out) {
    Log::DebugPrint("%s: SET_TARGET_LINk_SPEED", kTargetHandler);
    const TargetKeys keys = read_target_keys(path);
    constexpr const char* kPrefix = "invokeMethod_FCPort_Target: SetTargetLinkSpeed";
    act_on_targets(kPrefix, keys, true, [&](const FCPortListEntry& entry, MORIX_SDMTarget& target) {
        // Read only once a target matched: an unknown target is reported first.
        const auto speed = provider::adapters::optional_arg(in, "TargetLinkSpeed");
        // The call to fail has to leave the function here, because the next line dereferences the
        // optional.
        if (!speed) provider::diag::fail(kPrefix, CMPI_RC_ERR_INVALID_PARAMETER, "Missing required argument [TargetLinkSpeed]!");
        // The type has to match exactly: another integer type, such as uint16, is refused and not
        // converted, and no speed goes to the driver.
        if (speed->type() != CMPI_uint32)
            provider::diag::fail(kPrefix, CMPI_RC_ERR_TYPE_MISMATCH, "Argument [TargetLinkSpeed] is not a uint32!");
        const std::uint32_t status =
            MORIX_SetTargetLinkSpeed(entry.pDevice, target.DiscTargetProperty.TargetID, speed->get<CMPIUint32>());
        out.setArg("ReturnCode", CMPIUint32{status});
        // The text depends on the status here, unlike in the other two methods, where one message
        // serves for each failure.
        if (status != 0) provider::diag::fail(kPrefix, CMPI_RC_ERR_FAILED, TargetLinkSpeedFailure(status));
        Log::DebugPrint("****** Successfully set MORIX_SetTargetLinkSpeed Record for HBA[%u], instance [%s]",
                        unsigned{entry.DeviceNumber}, keys.target.c_str());
    });
    return 0;
}

// ---- LUNs ----

// Peripheral device types 0-17; the types above are "Unknown".
constexpr std::array<const char*, 18> kDeviceTypeTexts{
    "SBC-2 Direct access block device\n\t\t\t           (e.g., magnetic disk)",
    "SSC-2 Sequential-access device\n\t\t\t           (e.g., magnetic tape)",
    "SSC Printer device",
    "PC-2 Processor device",
    "SBC Write-once device\n\t\t\t           (e.g., some optical disks)",
    "MMC-4 CD/DVD device",
    "Scanner device (obsolete)",
    "SBC Optical memory device\n\t\t\t           (e.g., some optical disks)",
    "SMC-2 Medium changer device\n\t\t\t           (e.g., jukeboxes)",
    "Communications device\n(obsolete)",
    "Obsolete",
    "Obsolete",
    "SCC-2 Storage array controller device\n\t\t\t           (e.g., RAID)",
    "SES Enclosure services device",
    "RBC Simplified direct-access device\n\t\t\t           (e.g., magnetic disk)",
    "OCRW Optical card reader/writer device",
    "BCC Bridge Controller Commands",
    "OSD Object-based Storage Device",
};

// Bounds the name part taken from a client's key, which can be of any length.
constexpr std::size_t kLunNameLimit = 255;
// The longest OS device name published; a longer one is cut, not refused.
constexpr std::size_t kDeviceNameLimit = 255;

// A LUN whose WWULN is empty still gets a key, such as "_5" for LUN 5. The name holds just hex
// digits and colons, so the first "_" is the separator that split_lun_key looks for.
std::string lun_key(const MORIX_SDMLun& lun) { return LunNameText(lun) + "_" + std::to_string(lun.LunID); }

// A LUN key split at its first "_": the name text and the LUN number (0
// when none is given; nullopt when it does not fit 16 bits, which no LUN
// has).
struct WantedLun {
    // Compared with LunNameText, ignoring case. It is empty for a key such as "_5".
    std::string name;
    std::optional<std::uint16_t> number;
};
// Undoes lun_key: "60:06_5" gives the name "60:06" and the number 5.
WantedLun split_lun_key(std::string_view key) {
    const std::size_t cut = key.find('_');
    // Without a "_" the cut is npos, the largest value, so the minimum is 255 and the name is the
    // whole key up to that length. The number is then 0.
    WantedLun wanted{std::string(key.substr(0, std::min(cut, kLunNameLimit))), std::uint16_t{0}};
    if (cut == std::string_view::npos) return wanted;
    const std::string_view digits = key.substr(cut + 1);
    unsigned long number = 0;
    // When no digit comes first, from_chars leaves the number at its preset 0.
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    // Two tests are needed. 70000 fits an unsigned long and is caught by the comparison; a number
    // too long even for that leaves the variable at 0 and shows in the error alone. Without the
    // limit, the cast would turn 70000 into 4464 and could pick a wrong LUN.
    if (error == std::errc::result_out_of_range || number > 0xFFFF) wanted.number.reset();
    else if (error == std::errc()) wanted.number = static_cast<std::uint16_t>(number);
    (void)end;
    return wanted;
}

// Every LUN of every target of every port entry, in list order.
template <class Visit>
void walk_luns(Visit&& visit) {
    // The inner walk starts from the target at hand, so the visitor gets the three parts of a
    // LUN's key together.
    walk_targets([&](std::uint32_t index, MORIX_SDMTarget& target) {
        walk_list(target.LunList.Head, [&](MORIX_SDMLun& lun) { visit(index, target, lun); });
    });
}

}  // namespace

// ---- Targets ----

SecureConnectionTexts SecureConnection(bool belongs, std::uint8_t remoteType, std::uint8_t remoteState,
                                       std::uint8_t authState) {
    // Comes first because the type and states of an entry that belongs to another port say nothing
    // about this target.
    if (!belongs) return {"Unknown", "NA", "Disabled"};
    const char* type = remoteType == 1 ? "Target" : remoteType == 2 ? "Initiator" : "Unknown";
    // With remoteState 0, authState 0 and 1 give "NA", 2 to 5 "Auth Pending" and 6 upwards "Auth
    // Failed". The order of the tests matters, as the one for 5 also holds for 0 and 1.
    if (remoteState == 0) {
        if (authState <= 1) return {type, "NA", "Disabled"};
        if (authState <= 5) return {type, "Auth Pending", "Disabled"};
        return {type, "Auth Failed", "Disabled"};
    }
    // The one way to "Enabled" is remoteState 1 with authState 0 to 5. remoteState 1 with
    // authState 6, or remoteState 2 with any authState, ends in "Auth Unknown".
    if (remoteState == 1 && authState <= 5) return {type, "Auth Complete", "Enabled"};
    return {type, "Auth Unknown", "Disabled"};
}

SecureConnectionTexts SecureConnection(const MORIX_SDMTarget& target) {
    const SECUREPORTENTRY& entry = target.TargetSecurePort;
    const DISCTARGETPROPERTY& disc = target.DiscTargetProperty;
    // WWN and port ID must both agree, so an entry with the right WWN but a different port ID
    // counts as foreign. The lengths come from the discovered property, so the entry's fields must
    // be at least as long.
    const bool belongs = std::memcmp(entry.RemoteWWPN, disc.PortWWN, sizeof disc.PortWWN) == 0 &&
                         std::memcmp(entry.RemotePID, disc.PortID, sizeof disc.PortID) == 0;
    return SecureConnection(belongs, entry.RemoteType, entry.RemoteState, entry.AuthState);
}

CMPISint32 TargetPortState(const MORIX_SDMTarget& target) {
    // Needs one bit in each of two fields, and wins over the next test: agent flags 0x2 with
    // target flags 0x1 give 2 even if multipath bit 0x40 is set. With that bit alone the state is
    // 1, with neither 3.
    if ((target.TargetAgentFlags & 0x2) != 0 && (target.TargetFlags & 0x1) != 0) return 2;
    if ((target.TargetMultipathControl & 0x40) != 0) return 1;
    return 3;
}

// SetTargetLinkSpeed asks for a text only when the status is not 0; 0 has no text of its own and
// would get the default one.
const char* TargetLinkSpeedFailure(std::uint32_t status) {
    switch (status) {
    case 141: return "Setting target iidma is unsupported";
    case 143: return "Failed to save iidma settings on target";
    default: return "Invalid iidma settings for selected target";
    }
}

CmpiObjectPath makePath_FCPort_Target(const CmpiBroker& broker, const char* className, const char* nameSpace,
                                      std::uint32_t portIndex, const MORIX_SDMTarget& target) {
    CmpiObjectPath path = broker.newObjectPath(nameSpace, className);
    // The key names are read back by read_target_keys and getInstance_FCPort_Target, so a change
    // here has to be made there too.
    path.setKey("InstanceID", target_key(target));
    path.setKey("FCPort_InstanceID", port_key(portIndex));
    return path;
}

CmpiInstance makeInstance_FCPort_Target(const CmpiBroker& broker, const char* className, const char* nameSpace,
                                        const char** properties, std::uint32_t portIndex,
                                        const MORIX_SDMTarget& target) {
    CmpiInstance instance = broker.newInstance(makePath_FCPort_Target(broker, className, nameSpace, portIndex, target));
    // Must list the same keys as makePath_FCPort_Target; the null pointer ends the list.
    static const char* keys[] = {"InstanceID", "FCPort_InstanceID", nullptr};
    // Has to precede the puts, since CMPI applies the filter to properties set after it. Null
    // properties means no filter.
    if (properties != nullptr) instance.setPropertyFilter(properties, keys);
    const auto put = [&](const char* name, const CmpiData& value) { instance.setProperty(name, value); };
    // The keys are also set as properties, through the same helpers as the path, so the two cannot
    // differ.
    put("InstanceID", target_key(target));
    put("FCPort_InstanceID", port_key(portIndex));
    // Shows the record as it stands: no refresh is asked of the driver here, unlike in
    // GetDiscTargetProperty.
    for (const TargetField& field : kDiscFields) put(field.name, field.value(broker, target));
    for (const TargetField& field : kRecordFields) put(field.name, field.value(broker, target));
    put_secure_connection(target, put);
    for (const TargetField& field : kNvmeFields) put(field.name, field.value(broker, target));
    return instance;
}

CmpiStatus enumInstanceNames_FCPort_Target(const CmpiBroker& broker, const CmpiContext&, CmpiResult& result,
                                           const CmpiObjectPath& path) {
    return enumerate("enumInstanceNames_FCPort_Target", path, [&](const char* className, const char* nameSpace) {
        // Targets of invalid port entries are listed too, whereas getInstance_FCPort_Target
        // resolves its port through find_valid_port and so reaches valid entries alone.
        walk_targets([&](std::uint32_t index, const MORIX_SDMTarget& target) {
            result.returnData(makePath_FCPort_Target(broker, className, nameSpace, index, target));
        });
    });
}

CmpiStatus enumInstances_FCPort_Target(const CmpiBroker& broker, const CmpiContext&, CmpiResult& result,
                                       const CmpiObjectPath& path, const char** properties) {
    return enumerate("enumInstances_FCPort_Target", path, [&](const char* className, const char* nameSpace) {
        walk_targets([&](std::uint32_t index, const MORIX_SDMTarget& target) {
            result.returnData(makeInstance_FCPort_Target(broker, className, nameSpace, properties, index, target));
        });
    });
}

CmpiStatus getInstance_FCPort_Target(const CmpiBroker& broker, const CmpiContext&, CmpiResult& result,
                                     const CmpiObjectPath& path, const char** properties, bool returnInstance) {
    constexpr const char* kHandler = "getInstance_FCPort_Target";
    Log::DebugPrint("Entering %s", kHandler);
    CmpiStatus failed;
    const auto key = read_handler_key(kHandler, path, "InstanceID", failed);
    if (!key) return failed;
    const auto port = read_handler_key(kHandler, path, "FCPort_InstanceID", failed);
    if (!port) return failed;
    // Throws NOT_FOUND when no valid port has this InstanceID, also when returnInstance is false.
    const std::uint32_t index = find_valid_port(kHandler, *port, *key);
    const MORIX_SDMDevice* device = g_FCPortList.entries[index].pDevice;
    // A port without a device is treated like one with an empty target list.
    for (const MORIX_SDMTarget* target = device == nullptr ? nullptr : device->TargetList.Head; target != nullptr;
         target = target->Next) {
        // With returnInstance false each target is passed over, so the request has checked the
        // keys and the port but returns no data.
        if (!returnInstance || !equal_ignoring_case(*key, target_key(*target))) continue;
        // Class name and namespace are read on a match alone; if that fails, its status ends the
        // request.
        const auto names = read_handler_names(kHandler, path, failed);
        if (!names) return failed;
        result.returnData(makeInstance_FCPort_Target(broker, names->class_name.c_str(), names->name_space.c_str(),
                                                     properties, index, *target));
    }
    Log::DebugPrint("Exiting  %s", kHandler);
    return CmpiStatus();
}

CmpiStatus invokeMethod_FCPort_Target(const CmpiBroker& broker, const CmpiContext&, CmpiResult& result,
                                      const CmpiObjectPath& path, const char* method, const CmpiArgs& in,
                                      CmpiArgs& out) {
    using provider::adapters::MethodRow;
    // The lambdas refer to this call's arguments, so the rows must not outlive it. Each answers
    // through its return value and leaves the reference parameter unused.
    const MethodRow rows[] = {
        {"GetDiscTargetProperty", "GetDiscTargetProperty",
         [&](CMPIUint32&) { return GetDiscTargetProperty(broker, path, out); }},
        {"GetTargetLinkSpeed", "GetTargetLinkSpeed", [&](CMPIUint32&) { return GetTargetLinkSpeed(path, out); }},
        {"SetTargetLinkSpeed", "SetTargetLinkSpeed", [&](CMPIUint32&) { return SetTargetLinkSpeed(path, in, out); }},
    };
    return provider::adapters::serve_method(kTargetHandler, method, rows, result, false);
}

// ---- LUNs ----

int getDeviceType(int inquiryByte) { return inquiryByte & 0x1F; }

// Masks its argument itself, so a raw inquiry byte and an already masked type give the same text.
// The upper three bits are the SCSI peripheral qualifier: 0x25 becomes 5, the "MMC-4 CD/DVD
// device".
const char* getDeviceTypeString(int type) {
    const auto masked = static_cast<std::size_t>(getDeviceType(type));
    // The mask lets 0 to 31 through but the table ends at 17, so the bound must be tested; 31, for
    // instance, gives "Unknown".
    return masked < kDeviceTypeTexts.size() ? kDeviceTypeTexts[masked] : "Unknown";
}

// Part of the LUN key, so another format would change the published InstanceIDs. Bytes 60 06 01
// give "60:06:01", and size 0 gives an empty text.
std::string LunNameText(const MORIX_SDMLun& lun) {
    // A stated size beyond the array is capped, which keeps the loop inside the field.
    const std::size_t length = std::min<std::size_t>(lun.LunWWULNSize, sizeof lun.LunWWULN);
    std::string text;
    for (std::size_t i = 0; i < length; ++i) {
        // Room for a colon, two hex digits and the terminator, the longest piece written.
        char pair[4];
        std::snprintf(pair, sizeof pair, i == 0 ? "%02x" : ":%02x", lun.LunWWULN[i]);
        text += pair;
    }
    return text;
}

CmpiObjectPath makePath_FCPort_Target_LUN(const CmpiBroker& broker, const char* className, const char* nameSpace,
                                          std::uint32_t portIndex, const MORIX_SDMTarget& target,
                                          const MORIX_SDMLun& lun) {
    CmpiObjectPath path = broker.newObjectPath(nameSpace, className);
    // Three keys are needed because one LUN can be reached over several paths: the same WWULN and
    // number may then appear under another target or port.
    path.setKey("InstanceID", lun_key(lun));
    path.setKey("FCPort_Target_InstanceID", target_key(target));
    path.setKey("FCPort_InstanceID", port_key(portIndex));
    return path;
}

CmpiInstance makeInstance_FCPort_Target_LUN(const CmpiBroker& broker, const char* className, const char* nameSpace,
                                            const char** properties, std::uint32_t portIndex,
                                            const MORIX_SDMTarget& target, const MORIX_SDMLun& lun) {
    CmpiInstance instance =
        broker.newInstance(makePath_FCPort_Target_LUN(broker, className, nameSpace, portIndex, target, lun));
    // Must name the same three keys as makePath_FCPort_Target_LUN.
    static const char* keys[] = {"InstanceID", "FCPort_Target_InstanceID", "FCPort_InstanceID", nullptr};
    if (properties != nullptr) instance.setPropertyFilter(properties, keys);
    const auto put = [&](const char* name, const CmpiData& value) { instance.setProperty(name, value); };
    put("InstanceID", lun_key(lun));
    put("FCPort_Target_InstanceID", target_key(target));
    put("FCPort_InstanceID", port_key(portIndex));
    // The braces, here and below, refuse a narrowing conversion: a record field that outgrows its
    // CIM type stops the build instead of being cut.
    put("LunID", CMPIUint16{lun.LunID});
    put("LunData", CMPIUint8{lun.LunData});
    put("LunNewData", CMPIUint8{lun.LunNewData});
    put("LunHasPhysicalPath", CMPIUint8{lun.LunHasPhysicalPath});
    put("LunPhysicalPath", CMPIUint8{lun.LunPhysicalPath});
    put("LunInquiryHeader", byte_array(broker, lun.LunInquiryHeader));
    put("LunVendorID", field_text(lun.LunVendorId));
    put("LunProductID", field_text(lun.LunProductId));
    // Bit 0x1 of LunFlags selects the extended revision. LunFlags is published as well, so a
    // client can tell which of the two it got.
    put("LunRevision", (lun.LunFlags & 0x1) != 0 ? field_text(lun.LunExtendedRevision) : field_text(lun.LunRevision));
    put("LunIsCurrentPath", CMPIUint8{lun.LunCurrentPath});
    put("WWULN", LunNameText(lun));
    put("LunMaxLogicalBlockAddress", CMPIUint64{lun.LunMaxLogicalBlockAddress});
    put("LunBytesPerBlock", CMPIUint32{lun.LunBytesPerBlock});
    put("LunOSSDeviceNumber", CMPIUint32{lun.LunOSDeviceNumber});
    // An empty or short name passes through whole.
    put("LunOSSDeviceName", field_text(lun.LunOSDeviceName).substr(0, kDeviceNameLimit));
    put("LunOSSRaidType", CMPIUint32{lun.LunOSRaidType});
    put("LunOSSNumberOfPartitions", CMPIUint32{lun.LunOSNumberOfPartitions});
    put("LunOnPassivePath", static_cast<CMPISint32>(lun.LunOnPassivePath));
    // Read as signed, so 0 and values from 0x80000000 up count as no usable block size; they give
    // LunSize 0 without a call to CoreCalcLunSize. 512 is positive and passes.
    const bool sized = static_cast<std::int32_t>(lun.LunBytesPerBlock) > 0;
    put("LunSize", CMPIUint32{sized ? CoreCalcLunSize(lun.LunMaxLogicalBlockAddress, lun.LunBytesPerBlock) : 0u});
    put("DeviceType", getDeviceTypeString(getDeviceType(lun.LunInquiryHeader[0])));
    put("LunFlags", CMPIUint8{lun.LunFlags});
    return instance;
}

CmpiStatus enumInstanceNames_FCPort_Target_LUN(const CmpiBroker& broker, const CmpiContext&, CmpiResult& result,
                                               const CmpiObjectPath& path) {
    return enumerate("enumInstanceNames_FCPort_Target_LUN", path, [&](const char* className, const char* nameSpace) {
        walk_luns([&](std::uint32_t index, const MORIX_SDMTarget& target, const MORIX_SDMLun& lun) {
            result.returnData(makePath_FCPort_Target_LUN(broker, className, nameSpace, index, target, lun));
        });
    });
}

CmpiStatus enumInstances_FCPort_Target_LUN(const CmpiBroker& broker, const CmpiContext&, CmpiResult& result,
                                           const CmpiObjectPath& path, const char** properties) {
    return enumerate("enumInstances_FCPort_Target_LUN", path, [&](const char* className, const char* nameSpace) {
        // A port with two targets of three LUNs each yields six instances; a target without LUNs
        // adds none.
        walk_luns([&](std::uint32_t index, const MORIX_SDMTarget& target, const MORIX_SDMLun& lun) {
            result.returnData(
                makeInstance_FCPort_Target_LUN(broker, className, nameSpace, properties, index, target, lun));
        });
    });
}

CmpiStatus getInstance_FCPort_Target_LUN(const CmpiBroker& broker, const CmpiContext&, CmpiResult& result,
                                         const CmpiObjectPath& path, const char** properties, bool returnInstance) {
    constexpr const char* kHandler = "getInstance_FCPort_Target_LUN";
    Log::DebugPrint("Entering %s", kHandler);
    CmpiStatus failed;
    const auto key = read_handler_key(kHandler, path, "InstanceID", failed);
    if (!key) return failed;
    const auto target_id = read_handler_key(kHandler, path, "FCPort_Target_InstanceID", failed);
    if (!target_id) return failed;
    const auto port = read_handler_key(kHandler, path, "FCPort_InstanceID", failed);
    if (!port) return failed;
    // The port is looked up by its own key; the LUN key goes along just for the error message.
    const std::uint32_t index = find_valid_port(kHandler, *port, *key);
    const MORIX_SDMDevice* device = g_FCPortList.entries[index].pDevice;
    // Split once, before the loops. The number is compared as a number, so "60:06_05" finds LUN 5
    // as well.
    const WantedLun wanted = split_lun_key(*key);
    for (const MORIX_SDMTarget* target = device == nullptr ? nullptr : device->TargetList.Head; target != nullptr;
         target = target->Next) {
        // The walk goes on after a match, so a further target record with the same WWN is searched
        // too.
        if (!equal_ignoring_case(*target_id, target_key(*target))) continue;
        for (const MORIX_SDMLun* lun = target->LunList.Head; lun != nullptr; lun = lun->Next) {
            // An empty number differs from each LunID, so a key whose number exceeds 16 bits
            // matches nothing. The cheap integer test comes before the name, which has to be
            // formatted anew for each LUN.
            if (!returnInstance || wanted.number != lun->LunID || !equal_ignoring_case(wanted.name, LunNameText(*lun)))
                continue;
            const auto names = read_handler_names(kHandler, path, failed);
            if (!names) return failed;
            result.returnData(makeInstance_FCPort_Target_LUN(broker, names->class_name.c_str(),
                                                             names->name_space.c_str(), properties, index, *target,
                                                             *lun));
        }
    }
    Log::DebugPrint("Exiting  %s", kHandler);
    return CmpiStatus();
}
