/*
 * Fetches the SAN congestion statistics of a device's ports, keeps one port's entry and shows it
 * as the instance. GetSCMRStatisticsList drops the earlier state, queries the library, takes over
 * the returned list and copies the wanted entry into selected_, from which fill sets the
 * properties. Until such a call has succeeded, and again after a reset, the instance shows only
 * its key. The global object owns the library's list and guards it and the selection with one
 * lock.
 */
#include "fc_scm_stats.h"

#include "class_handlers.h"
#include "fc_diag_frame.h"
#include "fc_link_status_test.h"
#include "flash_methods.h"
#include "provider_log.h"
#include "morix/morix_api.h"

BrenikFC_Port_SCMStats gFC_Port_SCMStats;

namespace {

using Log = Brenik_NIC_Utils;
using provider::diag::DiagMethodRow;
using provider::diag::DiagModeRule;
using Entry = MORIX_SANCONGTMGMTV2;

constexpr const char* kClass = "BrenikFC_Port_SCMStats";
constexpr const char* kHandler = "invokeMethod_FC_Port_SCMStats";
// The text that holds PortWWPN, its terminator included.
constexpr std::size_t kWwpnTextSize = 128;

// The counters the instance shows, in its order.
struct Counter {
    // Pairs a property name with a pointer to the SCMSTATISTICS member it shows, so that fill can
    // set them in one loop. A further SD_UINT64 counter needs only a row in the table.
    const char* name;
    SD_UINT64 SCMSTATISTICS::*field;
};
constexpr Counter kCounters[] = {
    {"CongestionWarning", &SCMSTATISTICS::CongestionWarning},
    {"ClearedCongestion", &SCMSTATISTICS::ClearedCongestion},
    {"ThrottledDown", &SCMSTATISTICS::ThrottledDown},
    {"ThrottledUp", &SCMSTATISTICS::ThrottledUp},
    {"ReturnedBusy", &SCMSTATISTICS::ReturnedBusy},
    {"BottomedOut", &SCMSTATISTICS::BottomedOut},
    {"LinkFailureCount", &SCMSTATISTICS::LinkFailureCount},
    {"LinkUnknownEvent", &SCMSTATISTICS::LinkUnknownEvent},
    {"LossOfSyncCount", &SCMSTATISTICS::LossOfSyncCount},
    {"LossOfSignalCount", &SCMSTATISTICS::LossOfSignalCount},
    {"PrimitiveSeqProtocolErrorCount", &SCMSTATISTICS::PrimitiveSeqProtocolErrorCount},
    {"InvalidTransmissionWordCount", &SCMSTATISTICS::InvalidTransmissionWordCount},
    {"InvalidCRCCount", &SCMSTATISTICS::InvalidCRCCount},
    {"LinkDeviceSpecificEvent", &SCMSTATISTICS::LinkDeviceSpecificEvent},
    {"DeliveryFailureUnknown", &SCMSTATISTICS::DeliveryFailureUnknown},
    {"DeliveryTimeout", &SCMSTATISTICS::DeliveryTimeout},
    {"DeliveryUnableToRoute", &SCMSTATISTICS::DeliveryUnableToRoute},
    {"DeliveryFailureDeviceSpecific", &SCMSTATISTICS::DeliveryFailureDeviceSpecific},
    {"PeerCongestionClear", &SCMSTATISTICS::PeerCongestionClear},
    {"PeerCongestionLostCredit", &SCMSTATISTICS::PeerCongestionLostCredit},
    {"PeerCongestionCreditStall", &SCMSTATISTICS::PeerCongestionCreditStall},
    {"PeerCongestionOversubscription", &SCMSTATISTICS::PeerCongestionOversubscription},
    {"PeerCongestionDeviceSpecific", &SCMSTATISTICS::PeerCongestionDeviceSpecific},
    {"PUNClear", &SCMSTATISTICS::PUNClear},
    {"PUNCount", &SCMSTATISTICS::PUNCount},
};

void fill(CmpiInstance& instance) {
    // One copy serves the whole instance, so its properties belong to the same entry even if
    // another call replaces the selection meanwhile.
    const std::optional<Entry> entry = gFC_Port_SCMStats.selected();
    Log::DebugPrint("makeInstance_FC_Port_SCMStats scm count %d", entry ? 1 : 0);
    if (!entry) return;
    instance.setProperty("LoopID", CMPIUint32{entry->LoopID});
    instance.setProperty("NodeWWN", WWNText(entry->NodeWWN));
    instance.setProperty("PortWWN", WWNText(entry->PortWWN));
    instance.setProperty("PortID", PortIDText(entry->PortID));
    instance.setProperty("CongestionAlarm", CMPIUint64{entry->Statistics.CongestionAlarm});
    instance.setProperty("DeviceType", field_text(entry->DeviceType));
    // In the loop body counter.field binds before the .* operator, so the expression reads the
    // member that the row points to from this entry's Statistics.
    for (const Counter& counter : kCounters)
        instance.setProperty(counter.name, CMPIUint64{entry->Statistics.*counter.field});
    instance.setProperty("Result", static_cast<CMPISint32>(entry->Status));
    instance.setProperty("Message", field_text(entry->StatusText));
    instance.setProperty("TimeStamp", field_text(entry->TimeStamp));
}

// PortWWPN when given and not null; one longer than its text holds is refused.
std::optional<std::string> port_wwpn(const CmpiArgs& in) {
    const auto value = provider::adapters::optional_arg(in, "PortWWPN");
    if (!value) return std::nullopt;
    std::string wwpn = value->get<std::string>();
    // The limit counts the terminator, so 127 characters pass and 128 are refused.
    if (wwpn.size() >= kWwpnTextSize) provider::diag::fail(kHandler, CMPI_RC_ERR_INVALID_PARAMETER,
                                                           "Invalid argument [PortWWPN]!");
    Log::DebugPrint("%s: GetSCMRStatisticsList wwpn=%s", kHandler, wwpn.c_str());
    return wwpn;
}

// A method of the class: no diag-mode step, the first matching port only,
// a failure answers the unified API's status.
DiagMethodRow scm_method(const char* name, const char* tag, provider::diag::DiagAction action,
                         const char* failure_text, std::function<CMPIUint32()> failure_value,
                         const char* success_name, std::function<void(const CmpiArgs&)> on_match = {}) {
    // The required list stays empty because the only argument, PortWWPN, may be left out;
    // port_wwpn deals with its absence.
    return {.name = name,
            .tag = tag,
            .required = {},
            .rule = DiagModeRule::ignored,
            .on_match = std::move(on_match),
            .action = std::move(action),
            .failure_text = failure_text,
            .first_match_only = true,
            .failure_value = std::move(failure_value),
            .success_name = success_name};
}

}  // namespace

// Gives the last list back to the library when the global object is destroyed.
BrenikFC_Port_SCMStats::~BrenikFC_Port_SCMStats() { release(); }

// Frees the list and forgets the selection together. Clearing list_ makes a second call harmless,
// which matters because resets, new queries and the destructor all come through here.
void BrenikFC_Port_SCMStats::release() {
    const std::scoped_lock lock(guard_);
    if (list_ != nullptr) MORIX_FreeSCMRStatisticsList(list_);
    list_ = nullptr;
    selected_.clear();
}

MorixStatus BrenikFC_Port_SCMStats::ResetToDefaultSettings(MORIX_SDMDevice*) {
    Log::DebugPrint("SCM ResetToDefaultSettings: entering");
    release();
    return 0;
}

// Selects at most one entry: the first whose port WWN matches, or simply the first of the list
// when no WWN is given. If none matches, the call still returns 0 and the selection stays empty,
// so callers cannot tell a miss from the status.
MorixStatus BrenikFC_Port_SCMStats::GetSCMRStatisticsList(MORIX_SDMDevice* device,
                                                          const std::optional<std::string>& wwpn) {
    Log::DebugPrint("SCM GetSCMRStatisticsList: entering");
    // Comes first so that a failed query leaves no figures of an earlier one on show. It also has
    // to stay ahead of the lock below, since release takes guard_ itself.
    ResetToDefaultSettings(device);
    Entry* list = nullptr;
    const MorixStatus status = MORIX_GetSCMRStatisticsList(device, &list);
    Log::DebugPrint("GetSCMRStatisticsList: status: %d", static_cast<int>(status));
    if (status != 0 || list == nullptr) {
        Log::DebugPrint("GetSCMRStatisticsList: MORIX_GetSCMRStatisticsList failed");
        // A list that arrives along with a failure status is freed here, because list_ never takes
        // it over and release would not find it.
        if (list != nullptr) MORIX_FreeSCMRStatisticsList(list);
        return status;
    }
    const std::scoped_lock lock(guard_);
    // From here the object owns the list, and the next release frees it.
    list_ = list;
    for (const Entry* entry = list; entry != nullptr; entry = entry->Next) {
        const std::string text = WWNText(entry->PortWWN);
        Log::DebugPrint("GetSCMRStatisticsList: wwpn %s", text.c_str());
        // An empty WWN counts as none given. Otherwise the comparison is with the form WWNText
        // produces, and only upper and lower case may differ.
        if (!wwpn || wwpn->empty() || provider::equal_ignoring_case(text, *wwpn)) {
            selected_.push_back(*entry);
            // The copy stands alone: its Next would otherwise point into the library's list and
            // dangle once release frees that.
            selected_.back().Next = nullptr;
            break;
        }
    }
    Log::DebugPrint("GetSCMRStatisticsList: status: %d, scm count: %d", 0, static_cast<int>(selected_.size()));
    return 0;
}

MorixStatus BrenikFC_Port_SCMStats::SANCongMgmtResetStatistics(MORIX_SDMDevice* device) {
    Log::DebugPrint("SCM SANCongMgmtResetStatistics: entering");
    const MorixStatus status = MORIX_SANCongMgmtResetStatistics(device);
    // The figures held are out of date once the device's counters are reset, so they are dropped.
    // After a failure they stay on show.
    if (status == 0) ResetToDefaultSettings(device);
    return status;
}

// Returns a copy made under the lock, so the caller can use it after a release.
std::optional<MORIX_SANCONGTMGMTV2> BrenikFC_Port_SCMStats::selected() const {
    const std::scoped_lock lock(guard_);
    if (selected_.empty()) return std::nullopt;
    return selected_.front();
}

CmpiStatus enumInstanceNames_FC_Port_SCMStats(const CmpiBroker& broker, const CmpiContext&, CmpiResult& result,
                                              const CmpiObjectPath& path) {
    return provider::diag::single_names(kClass, broker, result, path);
}
CmpiStatus enumInstances_FC_Port_SCMStats(const CmpiBroker& broker, const CmpiContext&, CmpiResult& result,
                                          const CmpiObjectPath& path, const char** properties) {
    return provider::diag::single_instances(kClass, broker, result, path, properties, fill);
}
CmpiStatus getInstance_FC_Port_SCMStats(const CmpiBroker& broker, const CmpiContext&, CmpiResult& result,
                                        const CmpiObjectPath& path, const char** properties, bool) {
    return provider::diag::single_get(kClass, broker, result, path, properties, fill);
}

CmpiStatus invokeMethod_FC_Port_SCMStats(const CmpiBroker&, const CmpiContext&, CmpiResult& result,
                                         const CmpiObjectPath& path, const char* method, const CmpiArgs& in,
                                         CmpiArgs&) {
    BrenikFC_Port_SCMStats& stats = gFC_Port_SCMStats;
    // The rows share status and wwpn by reference: an action stores its library status here, and
    // answered reads it afterwards as the method's failure value. Both locals outlive the rows,
    // which are used only within this call.
    MorixStatus status = 0;
    std::optional<std::string> wwpn;
    const auto answered = [&] { return static_cast<CMPIUint32>(status); };
    // In the GetSCMRStatisticsList row the on_match step has to run before the action, which reads
    // the wwpn it stores. The reset row needs no failure value, since ResetToDefaultSettings
    // returns only 0.
    const DiagMethodRow rows[] = {
        scm_method(
            "ResetToDefaultSettings", "RESET_TO_DEFAULT_SETTINGS",
            [&](MORIX_SDMDevice* device) { return stats.ResetToDefaultSettings(device) == 0; },
            "Failed to restore default settings", {}, nullptr),
        scm_method(
            "GetSCMRStatisticsList", "GET_SCMR_STATISTICS_LIST",
            [&](MORIX_SDMDevice* device) {
                status = stats.GetSCMRStatisticsList(device, wwpn);
                return status == 0;
            },
            "Failed to get SCM statistics", answered, kHandler, [&](const CmpiArgs& args) { wwpn = port_wwpn(args); }),
        scm_method(
            "SANCongMgmtResetStatistics", "SAN_CONG_MGMT_RESET_STATISTICS",
            [&](MORIX_SDMDevice* device) {
                // Stored before it is tested, so that a failure answers the library's own status
                // rather than the initial 0.
                status = stats.SANCongMgmtResetStatistics(device);
                return status == 0;
            },
            "Failed to reset SCM statistics", answered, nullptr),
    };
    return provider::diag::serve_diag_method(kHandler, kClass, path, method, in, rows, result);
}
