/*
 * Publishes the counters of the FC port list entries as CIM instances and resets them on request.
 * The enumerators walk g_FCPortList by index, while a get request turns its InstanceID into an
 * index with find_valid_port. Instances are built in one place, which refreshes the device's
 * statistics and then copies them out through for_each_counter. The reset method searches the list
 * itself and reports how the reset went as a number in the result. The list must be filled
 * beforehand and stay unchanged during a request, since indexes and device pointers into it are
 * held across calls.
 */
#include "fc_stats_class.h"

#include "class_handlers.h"
#include "fc_chip_types.h"
#include "flash_methods.h"
#include "provider_log.h"

#include "morix/morix_api.h"

#include <array>

namespace {

using Log = Brenik_NIC_Utils;
using provider::equal_ignoring_case;

// Names of the key properties for the property filter, ended by a null pointer. They must match
// the keys that makePath_FCPort_Stats sets.
const char* kStatsKeys[] = {"InstanceID", nullptr};

// Pairs a published property name with the function that reads its value, so a counter is added by
// one table row and no change in the handlers.
struct Counter {
    const char* name;
    CmpiData (*value)(const STATISTICS&);
};

template <auto Field>
CmpiData counter(const STATISTICS& s) {
    // No cast is applied: the declared type of the field decides the published CIM type, so
    // changing a field's type in STATISTICS changes what clients see.
    return CmpiData(s.*Field);
}

using S = STATISTICS;
// The size is written out and must equal the number of rows. A missing row would leave a null name
// and a null function at the end, which for_each_counter would call; one row too many does not
// compile.
const std::array<Counter, 25> kCounters{{
    {"ControllerErrorCount", counter<&S::ControllerErrorCount>},
    {"DeviceErrorCount", counter<&S::DeviceErrorCount>},
    {"IOCount", counter<&S::IOCount>},
    {"MegabyteCount", counter<&S::MegabyteCount>},
    {"LipResetCount", counter<&S::LipResetCount>},
    {"InterruptCount", counter<&S::InterruptCount>},
    {"LinkFailureCount", counter<&S::LinkFailureCount>},
    {"LossOfSyncCount", counter<&S::LossOfSyncCount>},
    {"LossOfSignalCount", counter<&S::LossOfSignalCount>},
    {"PrimitiveSeqProtocolErrorCount", counter<&S::PrimitiveSeqProtocolErrorCount>},
    {"InvalidTransmissionWordCount", counter<&S::InvalidTransmissionWordCount>},
    {"InvalidCRCCount", counter<&S::InvalidCRCCount>},
    {"DeliveryFailureUnknown", counter<&S::DeliveryFailureUnknown>},
    {"DeliveryTimeout", counter<&S::DeliveryTimeout>},
    {"DeliveryUnableToRoute", counter<&S::DeliveryUnableToRoute>},
    {"DeliveryFailureDeviceSpecific", counter<&S::DeliveryFailureDeviceSpecific>},
    {"PeerCongestionClear", counter<&S::PeerCongestionClear>},
    {"PeerCongestionLostCredit", counter<&S::PeerCongestionLostCredit>},
    {"PeerCongestionCreditStall", counter<&S::PeerCongestionCreditStall>},
    {"PeerCongestionOversubscription", counter<&S::PeerCongestionOversubscription>},
    {"PeerCongestionDeviceSpecific", counter<&S::PeerCongestionDeviceSpecific>},
    {"CongestionAlarm", counter<&S::CongestionAlarm>},
    {"CongestionWarning", counter<&S::CongestionWarning>},
    {"LinkUnknownEvent", counter<&S::LinkUnknownEvent>},
    {"LinkDeviceSpecificEvent", counter<&S::LinkDeviceSpecificEvent>},
}};

// No bounds check is made: index must be below g_FCPortList.count, which the enumeration loops and
// find_valid_port ensure.
CmpiObjectPath makePath_FCPort_Stats(const CmpiBroker& broker, const char* className, const char* nameSpace,
                                     std::uint32_t index) {
    CmpiObjectPath path = broker.newObjectPath(nameSpace, className);
    path.setKey("InstanceID", field_text(g_FCPortList.entries[index].InstanceID));
    return path;
}

// Costs a driver refresh per instance, even when the property filter leaves all counters out.
CmpiInstance makeInstance_FCPort_Stats(const CmpiBroker& broker, const char* className, const char* nameSpace,
                                       const char** properties, std::uint32_t index) {
    const FCPortListEntry& entry = g_FCPortList.entries[index];
    CmpiInstance instance = broker.newInstance(makePath_FCPort_Stats(broker, className, nameSpace, index));
    // CMPI ignores later setProperty calls for properties outside the filter, so it has to be in
    // place before the first one. Null properties means no filter.
    if (properties != nullptr) instance.setPropertyFilter(properties, kStatsKeys);
    instance.setProperty("InstanceID", CmpiData(field_text(entry.InstanceID)));
    // A failed refresh leaves the counters the record already held.
    (void)MORIX_RefreshDeviceStats(entry.pDevice);
    for_each_counter(entry.pDevice->DeviceStatistics,
                     [&](const char* name, const CmpiData& value) { instance.setProperty(name, value); });
    return instance;
}

}  // namespace

// The visitor runs within this call, so it may capture locals by reference, as
// makeInstance_FCPort_Stats does.
void for_each_counter(const STATISTICS& statistics, const std::function<void(const char*, const CmpiData&)>& visit) {
    for (const Counter& c : kCounters) visit(c.name, c.value(statistics));
}

// Copes with several entries of one InstanceID: with entry 0 invalid and entry 1 valid under the
// same key, entry 0 is logged and passed over and 1 is returned.
std::optional<std::uint32_t> find_valid_port(const char* handler, const std::string& key) {
    for (std::uint32_t i = 0; i < g_FCPortList.count; ++i) {
        const FCPortListEntry& entry = g_FCPortList.entries[i];
        if (!equal_ignoring_case(key, field_text(entry.InstanceID))) continue;
        if (entry.Valid != 0) return i;
        Log::LogError("%s: Found a device that has the same InstanceID but the entry is invalid.  Move on...", handler);
    }
    // Reached both when no entry has the key and when the entries that have it are all invalid;
    // the log alone tells the two apart.
    return std::nullopt;
}

CmpiStatus enumInstanceNames_FCPort_Stats(const CmpiBroker& broker, const CmpiContext&, CmpiResult& result,
                                          const CmpiObjectPath& path) {
    Log::DebugPrint("Entering enumInstanceNames_FCPort_Stats");
    CmpiStatus failed;
    const auto names = provider::read_handler_names("enumInstanceNames_FCPort_Stats", path, failed);
    // When there are no names, the reason is in failed, and that status goes back to the broker
    // unchanged.
    if (!names) return failed;
    // Entries are listed whether valid or not; Valid is tested by find_valid_port and by the
    // reset.
    for (std::uint32_t i = 0; i < g_FCPortList.count; ++i)
        result.returnData(makePath_FCPort_Stats(broker, names->class_name.c_str(), names->name_space.c_str(), i));
    Log::DebugPrint("Exiting  enumInstanceNames_FCPort_Stats");
    return CmpiStatus();
}

CmpiStatus enumInstances_FCPort_Stats(const CmpiBroker& broker, const CmpiContext&, CmpiResult& result,
                                      const CmpiObjectPath& path, const char** properties) {
    Log::DebugPrint("Entering enumInstances_FCPort_Stats");
    CmpiStatus failed;
    const auto names = provider::read_handler_names("enumInstances_FCPort_Stats", path, failed);
    if (!names) return failed;
    for (std::uint32_t i = 0; i < g_FCPortList.count; ++i)
        result.returnData(makeInstance_FCPort_Stats(broker, names->class_name.c_str(), names->name_space.c_str(),
                                                    properties, i));
    Log::DebugPrint("Exiting  enumInstances_FCPort_Stats");
    return CmpiStatus();
}

CmpiStatus getInstance_FCPort_Stats(const CmpiBroker& broker, const CmpiContext&, CmpiResult& result,
                                    const CmpiObjectPath& path, const char** properties, bool returnInstance) {
    Log::DebugPrint("Entering getInstance_FCPort_Stats");
    CmpiStatus failed;
    const auto key = provider::read_handler_key("getInstance_FCPort_Stats", path, "InstanceID", failed);
    if (!key) return failed;
    const auto found = find_valid_port("getInstance_FCPort_Stats", *key);
    // An unknown port is thrown as a CmpiStatus, whereas an unreadable key is returned as one, so
    // the caller has to handle both ways.
    if (!found) {
        Log::LogError("getInstance_FCPort_Stats: Error no matching instance found, KeyValue=%s!", key->c_str());
        throw CmpiStatus(CMPI_RC_ERR_NOT_FOUND, *key);
    }
    const auto names = provider::read_handler_names("getInstance_FCPort_Stats", path, failed);
    if (!names) return failed;
    // With returnInstance false the request checks that the port exists but does no refresh and
    // returns no data.
    if (returnInstance)
        result.returnData(makeInstance_FCPort_Stats(broker, names->class_name.c_str(), names->name_space.c_str(),
                                                    properties, *found));
    Log::DebugPrint("Exiting  getInstance_FCPort_Stats");
    return CmpiStatus();
}

CmpiStatus invokeMethod_FCPort_Stats(const CmpiBroker&, const CmpiContext&, CmpiResult& result,
                                     const CmpiObjectPath& path, const char* method, const CmpiArgs&, CmpiArgs&) {
    constexpr const char* kHandler = "invokeMethod_FCPort_Stats";
    Log::DebugPrint("Entering %s", kHandler);
    const char* name = method == nullptr ? "" : method;
    // Stays 1 for a method name not known here, becomes 0 once a matching entry was reset, and 2
    // when the reset failed.
    CMPIUint32 answer = 1;
    if (equal_ignoring_case(name, "ResetPortStats")) {
        Log::DebugPrint("%s: RESET_PORT_STATS ", kHandler);
        CmpiStatus failed;
        const auto key = provider::read_handler_key(kHandler, path, "InstanceID", failed);
        // A key that cannot be read ends the request with that status and puts no answer in the
        // result.
        if (!key) return failed;
        Log::DebugPrint("%s: InstanceID=%s", kHandler, key->c_str());
        try {
            bool matched = false;
            // The loop does not stop at the first match: each entry with this InstanceID is reset.
            // With two of them, a failure on the second gives 2 although the first was already
            // reset.
            for (const FCPortListEntry& entry : g_FCPortList) {
                if (!equal_ignoring_case(*key, field_text(entry.InstanceID))) continue;
                matched = true;
                if (entry.Valid == 0) {
                    Log::LogError("%s: Error: %s", kHandler,
                                  "Found a device that has the same Key value but the entry is invalid!");
                    // Goes to the catch below, so an invalid match ends the loop and turns into
                    // answer 2.
                    throw CmpiStatus(CMPI_RC_ERR_FAILED,
                                     "Found a device that has the same Key value but the entry is invalid!");
                }
                if (const MorixStatus r = MORIX_ResetDeviceStats(entry.pDevice); r != 0) {
                    const CmpiStatus reset_failed = provider::adapters::method_failure(
                        CMPI_RC_ERR_FAILED, "Failed to reset statistics, ErrorCode=%u!", r);
                    Log::LogError("%s: Error: %s", kHandler, reset_failed.msg().c_str());
                    throw reset_failed;
                }
                Log::DebugPrint("****** Successfully reset statistics for HBA[%u], instance [%s]",
                                static_cast<unsigned>(entry.DeviceNumber), key->c_str());
                answer = 0;
            }
            // Without this check an unknown key would keep the starting answer 1, as if the method
            // name were unknown.
            if (!matched) {
                const CmpiStatus none = provider::adapters::method_failure(
                    CMPI_RC_ERR_NOT_FOUND, "No matching instance found, KeyValue=%s!", key->c_str());
                Log::DebugPrint("%s: Error: %s", kHandler, none.msg().c_str());
                throw none;
            }
        } catch (const CmpiStatus& status) {
            Log::DebugPrint("%s RESET_FC_STATS exception: %s %s", kHandler, GetCMPIErrorString(status.rc()).c_str(),
                            status.msg().c_str());
            // The failure stops here: the client gets answer 2 with an OK status, and the text
            // goes to the log.
            answer = 2;
        }
    }
    Log::DebugPrint("%s %s retVal = %d", kHandler, name, static_cast<int>(answer));
    result.returnData(CmpiData(answer));
    result.returnDone();
    Log::DebugPrint("Exiting  %s", kHandler);
    return CmpiStatus();
}
