// SAN congestion statistics of an FC port and its targets: the queries of
// both counter generations, which build one entry for the port and one per
// target, the release of their lists, the process-wide entry lists and the
// reset of the port's congestion counters in the driver.
#include "sancongestion_internal.h"

#include "diagnostics_threads.h"
#include "field_text.h"
#include "monitorstamp.h"
#include "utils_internal.h"
#include "morix_boundary.h"

#include "morix/corefeature.h"
#include "morix/corelog.h"
#include "morix/coreutil.h"
#include "morix/featurequery.h"
#include "morix/logmessage.h"
#include "morix/print.h"
#include "morix/xml_report.h"
#include "adapter_texts.h"

#include "bksdm/sd_api.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

namespace {

using morix::inventory::copy_terminated;
using morix::inventory::format_message;
using morix::inventory::raw_model;

constexpr int kDebug = MESSAGE_TYPE_DEBUG;
constexpr int kError = MESSAGE_TYPE_ERROR;
// Zero serves both as the return value of a call that worked and as the Status of an entry whose
// counters were read.
constexpr int kDone = 0;
constexpr int kRefused = -1;
constexpr int kEntryTime = 2;  // CoreGetTimestamp: "%m/%d/%Y %H:%M:%S"

// Both settle_target_entry overloads compare against this one driver status to choose a text of
// their own. Every other failed read of a target becomes "Link Failure".
constexpr SDStatusCode kMailboxFailed = 0x2000006Fu;
constexpr std::uint16_t kAgentConfigured = 0x2;  // TargetAgentFlags: found on the port
constexpr std::uint32_t kTargetReady = 0x1;      // TargetFlags: answered ready

// Controls of the reset by the driver's generations.
constexpr std::uint8_t kResetGeneration1 = 0x1;
constexpr std::uint8_t kResetGeneration2 = 0x2;

constexpr char kNoMemory[] = "Unable to allocate memory!";
constexpr char kFabricText[] = "Congestion Management not available on connected fabric";
// A target entry starts with this text, and a successful read changes only Status. An entry with
// Status 0 can therefore still carry "Failed", so StatusText tells something only when Status is
// not zero.
constexpr char kTargetStartText[] = "Failed";
// Takes the device number and the model, in that order. The query writes it into an entry, while
// the reset reports it as a message.
constexpr char kDisabledFormat[] = "KPLM feature is currently disabled with HBA %u (%s)!";

// ---- The counter table --------------------------------------------------------

using Scm = SCMSTATISTICS;
// The size must equal the number of rows. A missing row would leave a null member pointer at the
// end, which the copy loops would then dereference. Rows need not follow their numbers:
// ThrottledDown has 7 and 5 but stands before ThrottledUp with 6 and 4. Within each of the two
// number columns, a nonzero number occurs once.
constexpr std::array<morix::monitoring::ScmCounter, 26> kCounters{{
    {&Scm::CongestionAlarm, "Congestion Alarm Count", nullptr, 3, "CongestionAlarmCnt", 0, nullptr},
    {&Scm::CongestionWarning, "Congestion Warning Count", nullptr, 4, "CongestionWarningCnt", 0, nullptr},
    {&Scm::ClearedCongestion, "Cleared Congestion Count", "Cleared Congestion Count", 5, "ClearedCnt", 3,
     "ClearedCongestionCnt"},
    {&Scm::ThrottledDown, "Throttled Down Count", "Throttled Down Count", 7, "ThrottleDownCnt", 5, "ThrottleDownCnt"},
    {&Scm::ThrottledUp, "Throttled Up Count", "Throttled Up Count", 6, "ThrottledUpCnt", 4, "ThrottledUpCnt"},
    {&Scm::ReturnedBusy, "Returned Busy Count", "Returned Busy Count", 9, "ReturnedBusyCnt", 7, "ReturnedBusyCnt"},
    {&Scm::BottomedOut, "Bottom Out Count", "Bottom Out Count", 8, "BottomedOutCnt", 6, "BottomedOutCnt"},
    {&Scm::LinkFailureCount, "Link Failure Count", "Link Failure Count", 10, "LinkFailureCnt", 8, nullptr},
    {&Scm::LinkUnknownEvent, "Link Unknown Event Count", "Link Unknown Event Count", 11, "LinkUnknownEventCnt", 9,
     nullptr},
    {&Scm::LossOfSyncCount, "Loss Of Sync Count", "Loss Of Sync Count", 12, "LossOfSyncCnt", 10, nullptr},
    {&Scm::LossOfSignalCount, "Loss Of Signal Count", "Loss Of Signal Count", 13, "LossOfSignalCnt", 11, nullptr},
    {&Scm::PrimitiveSeqProtocolErrorCount, "Primitive Seq Protocol Error Count", "Primitive Seq Protocol Error Count",
     15, "PrimSeqProtocolErrCnt", 13, nullptr},
    {&Scm::InvalidTransmissionWordCount, "Invalid Transmission Word Count", "Invalid Transmission Word Count", 16,
     "InvalidTransWordCnt", 14, nullptr},
    {&Scm::InvalidCRCCount, "Invalid CRC Count", "Invalid CRC Count", 17, "InvalidCRCCnt", 15, nullptr},
    {&Scm::LinkDeviceSpecificEvent, "Link Device Specific Event Count", "Link Device Specific Event Count", 14,
     "LinkDeviceSpecificEventCnt", 12, nullptr},
    {&Scm::DeliveryFailureUnknown, "Delivery Failure Unknown Count", nullptr, 18, "DeliveryFailureUnknownCnt", 16,
     nullptr},
    {&Scm::DeliveryTimeout, "Delivery Timeout Count", nullptr, 19, "DeliveryTimeOutCnt", 17, nullptr},
    {&Scm::DeliveryUnableToRoute, "Delivery Unable To Route Count", nullptr, 20, "DeliveryUnableToRouteCnt", 18,
     nullptr},
    {&Scm::DeliveryFailureDeviceSpecific, "Delivery Failure Device Specific Count", nullptr, 21,
     "DeliveryFailureDeviceSpecificCnt", 19, nullptr},
    {&Scm::PeerCongestionClear, "Congestion Clear Count", "Congestion Clear Count", 22, "CongestionClearCnt", 20,
     "PeerCongestionClearCnt"},
    {&Scm::PeerCongestionLostCredit, "Congestion Lost Credit Count", "Congestion Lost Credit Count", 23,
     "CongestionLostCreditCnt", 21, "PeerCongestionLostCreditCnt"},
    {&Scm::PeerCongestionCreditStall, "Congestion Credit Stall Count", "Congestion Credit Stall Count", 24,
     "CongestionCreditStallCnt", 22, "PeerCongestionCreditStallCnt"},
    {&Scm::PeerCongestionOversubscription, "Congestion Oversubscription Count", "Congestion Oversubscription Count", 25,
     "CongestionOversubscription", 23, "PeerCongestionOversubscription"},
    {&Scm::PeerCongestionDeviceSpecific, "Congestion Device Specific Count", "Congestion Device Specific Count", 26,
     "CongestionDeviceSpecificCnt", 24, "PeerCongestionDeviceSpecificCnt"},
    {&Scm::PUNClear, nullptr, nullptr, 0, nullptr, 26, "PUNClearCnt"},
    {&Scm::PUNCount, nullptr, "PUN Count", 0, nullptr, 25, "PUNCnt"},
}};

// The generation-1 counters by their display order.
using morix::monitoring::Counter32;
// These six are copied into port entries and target entries alike, so a row added here shows up in
// both.
constexpr std::array<Counter32, 6> kLinkCounters32{{
    {"Primitive Seq Protocol Error Count", &STATISTICS::PrimitiveSeqProtocolErrorCount},
    {"Invalid CRC Count", &STATISTICS::InvalidCRCCount},
    {"Invalid Transmission Word Count", &STATISTICS::InvalidTransmissionWordCount},
    {"Link Failure Count", &STATISTICS::LinkFailureCount},
    {"Loss Of Signal Count", &STATISTICS::LossOfSignalCount},
    {"Loss Of Sync Count", &STATISTICS::LossOfSyncCount},
}};
// These are copied for targets only. In a port entry the same fields keep the zero they were
// allocated with.
constexpr std::array<Counter32, 11> kTargetCounters32{{
    {"Link Unknown Event", &STATISTICS::LinkUnknownEvent},
    {"Link Device Specific Event", &STATISTICS::LinkDeviceSpecificEvent},
    {"Delivery Failure Unknown Count", &STATISTICS::DeliveryFailureUnknown},
    {"Delivery Timeout Count", &STATISTICS::DeliveryTimeout},
    {"Delivery Unable To Route Count", &STATISTICS::DeliveryUnableToRoute},
    {"Delivery Failure Device Specific Count", &STATISTICS::DeliveryFailureDeviceSpecific},
    {"Peer Congestion Clear Count", &STATISTICS::PeerCongestionClear},
    {"Peer Congestion Lost Credit Count", &STATISTICS::PeerCongestionLostCredit},
    {"Peer Congestion Credit Stall Count", &STATISTICS::PeerCongestionCreditStall},
    {"Peer Congestion Oversubscription Count", &STATISTICS::PeerCongestionOversubscription},
    {"Peer Congestion Device Specific Count", &STATISTICS::PeerCongestionDeviceSpecific},
}};

// Copies just the listed fields and leaves the rest of the destination alone, so several calls
// with different lists can fill one entry.
void copy_counters32(STATISTICS& to, const STATISTICS& from, std::span<const Counter32> counters) {
    for (const Counter32& counter : counters) to.*counter.field = from.*counter.field;
}

// ---- Entries ------------------------------------------------------------------

// A query obeys the monitors' stop flag only on a monitor's thread.
thread_local bool t_in_monitor = false;

// The thread flag is tested first, so a query outside a monitor runs to its end even while the
// stop flag is set for the monitors.
bool stop_requested() { return t_in_monitor && g_bStopGetSanCongMgmtStat.load() != 0; }

// Entries come from CoreZMalloc and must go back through CoreFree. The default deleter would call
// delete on memory that new did not supply.
template <class Entry>
struct EntryFree {
    void operator()(Entry* entry) const { CoreFree(entry); }
};
template <class Entry>
using OwnedEntry = std::unique_ptr<Entry, EntryFree<Entry>>;

// Yields an empty pointer when the allocation fails, which callers must test. They also rely on
// the memory being zeroed: the entry for a disabled feature is linked without its Next ever being
// assigned, and counters that are not copied are expected to read 0.
template <class Entry>
OwnedEntry<Entry> new_entry() {
    return OwnedEntry<Entry>(static_cast<Entry*>(CoreZMalloc(sizeof(Entry))));
}

// N is deduced from the array itself, so the size handed on matches the field, and a plain pointer
// does not compile here.
template <std::size_t N>
void put_text(char (&field)[N], const std::string& text) {
    copy_terminated(text, field, N);
}

// A message of a query or the reset: an XML status document, or a line.
void report(const std::string& text) { morix::diag::show_run_message(text); }

// Status is provisional: settle_port_entry replaces it after the driver read, whether that worked
// or not. StatusText is replaced only on failure. The copy lengths come from the entry's own
// fields, so the device's fields must be at least that long.
template <class Entry>
void fill_port_identity(Entry& entry, const SDMDevice& device, const std::string& stamp) {
    entry.Status = MORIX_SCM_FABRIC_NOT_AVAILABLE;
    put_text(entry.StatusText, kFabricText);
    entry.LoopID = MORIX_PORT_ENTRY_LOOP_ID;
    std::memcpy(entry.PortID, device.DevicePortProperty.PortID, sizeof entry.PortID);
    std::memcpy(entry.NodeWWN, device.DeviceNodeProperty.WWN, sizeof entry.NodeWWN);
    std::memcpy(entry.PortWWN, device.DevicePortProperty.WWN, sizeof entry.PortWWN);
    put_text(entry.DeviceType, "Port");
    put_text(entry.TimeStamp, stamp);
    entry.Next = nullptr;
}

// Has to run before read_target, because both the text for an absent target and the log line of a
// failed read take the port name from the entry.
template <class Entry>
void fill_target_identity(Entry& entry, const SDMTarget& target, const char* kind, const std::string& stamp) {
    const DISCTARGETPROPERTY& property = target.DiscTargetProperty;
    entry.Status = kDone;
    put_text(entry.StatusText, kTargetStartText);
    entry.LoopID = target.TargetLoopID;
    std::memcpy(entry.PortID, property.PortID, sizeof entry.PortID);
    std::memcpy(entry.NodeWWN, property.NodeWWN, sizeof entry.NodeWWN);
    std::memcpy(entry.PortWWN, property.PortWWN, sizeof entry.PortWWN);
    put_text(entry.DeviceType, kind);
    put_text(entry.TimeStamp, stamp);
    entry.Next = nullptr;
}

// Needs PortWWN already filled, since the text is built from it. The kind set earlier, such as
// "FCP Disk", gives way to the plain "Device".
template <class Entry>
void mark_absent(Entry& entry) {
    entry.Status = MORIX_SCM_TARGET_NOT_PRESENT;
    put_text(entry.StatusText,
             "Target (" + std::string(morix::colon_wwn(entry.PortWWN).data()) + ") not present. Skipping...");
    put_text(entry.DeviceType, "Device");
}

// Both marks are required. A target with agent flags 0x2 but target flags 0x0 was found yet did
// not answer ready, so it counts as absent and the driver is not asked about it.
bool is_present(const SDMTarget& target) {
    return (target.TargetAgentFlags & kAgentConfigured) != 0 && (target.TargetFlags & kTargetReady) != 0;
}

// The address starts zeroed and only the port name is set. AddressType must agree with the member
// of AddressUsing that is filled, and 8 bytes is the length of a world wide name.
DESTINATIONADDRESS address_of(const SDMTarget& target) {
    DESTINATIONADDRESS address{};
    address.AddressType = SD_ADDRESS_TYPE_PORT_WWN;
    std::memcpy(address.AddressUsing.PortWWN, target.DiscTargetProperty.PortWWN, 8);
    return address;
}

// ---- The two generations ------------------------------------------------------

template <class Entry>
struct Generation;

// The specialisations hold what differs between the two entry types, so that query and read_target
// are written once. The primary template is only declared, hence a further entry type does not
// compile until it has its own specialisation.
template <>
struct Generation<MORIX_SANCONGTMGMTV2> {
    using Reading = SCMSTATISTICS;
    static constexpr const char* name = "GetSCMRStatistics";
    // Returned when there is no list to write to, or when the list is still empty at the end. The
    // two generations use different codes for this.
    static constexpr int no_entry = MORIX_SCM_NO_RESULT;
    // The port entry is filled after the fabric connection mode is read.
    static constexpr bool fill_before_fabric = false;
    static SDStatusCode read_port(int handle, Reading& reading) { return SDGetSCMStatistics(handle, 0, &reading); }
    static SDStatusCode read_target(int handle, DESTINATIONADDRESS& address, Reading& reading) {
        return SDGetPortSCMStatisticsFC(handle, 0, &address, &reading);
    }
    static const char* target_kind(const SDMTarget&) { return "FCP Disk"; }
    // Each entry is stamped when it is filled.
    static std::string query_stamp() { return {}; }
    // The query's stamp is ignored and the clock read on each call, so entries of one long query
    // can carry different times.
    static std::string entry_stamp(const std::string&) { return CoreGetTimestamp(kEntryTime); }
};

template <>
struct Generation<ScmStatsEntry> {
    using Reading = STATISTICS;
    static constexpr const char* name = "GetSCMStatistics";
    static constexpr int no_entry = MORIX_SCM_QUERY_FAILED;
    static constexpr bool fill_before_fabric = true;
    static SDStatusCode read_port(int handle, Reading& reading) { return SDGetStatistics(handle, 0, &reading); }
    static SDStatusCode read_target(int handle, DESTINATIONADDRESS& address, Reading& reading) {
        return SDGetPortSCMStatsFC(handle, 0, &address, &reading);
    }
    // Only this generation tells NVMe targets from FCP ones; the other names every present target
    // "FCP Disk".
    static const char* target_kind(const SDMTarget& target) {
        return (target.TargetFlags & SDM_TARGET_FLAG_NVME) != 0 ? "NVMe Disk" : "FCP Disk";
    }
    // One twelve-hour stamp for every entry of the list.
    static std::string query_stamp() {
        char text[16] = {};
        morix::monitoring::twelve_hour_stamp(text);
        return text;
    }
    // Hands back the stamp taken at the start, so the port and its targets carry the same time
    // however long the reads last.
    static std::string entry_stamp(const std::string& query) { return query; }
};

// Prints the kind and port name from the entry, so the identity must be filled first. The status
// is passed separately because the entry keeps only the general failure code.
template <class Entry>
void log_failed_query(const char* name, const Entry& entry, SDStatusCode status) {
    TUVOLogMessage(kError, "%s: Unable to query %s (%s) (0x%x) (%s)", name, entry.DeviceType,
                   morix::colon_wwn(entry.PortWWN).data(), status, SDGetErrorString(status));
}

// Expects an entry with its identity filled and always leaves it with a final Status: not present,
// failed or done. A failure stays in the entry and is not returned, so the caller goes on with the
// next target.
template <class Entry>
void read_target(SDMDevice& device, const SDMTarget& target, Entry& entry) {
    using G = Generation<Entry>;
    if (!is_present(target)) {
        mark_absent(entry);
        return;
    }
    typename G::Reading reading{};
    DESTINATIONADDRESS address = address_of(target);
    const SDStatusCode status = G::read_target(device.DeviceHandle, address, reading);
    // The entry's type selects the overload, and with it the texts and the set of counters copied.
    // It runs on failure too, as that is where the failed Status is set.
    morix::monitoring::settle_target_entry(entry, status, reading);
    if (status != SD_ERR_NONE) log_failed_query(G::name, entry, status);
}

// Appends the entries of one port to `*list`: the port's own entry, then one
// per target, each only while no monitor asks to stop.
template <class Entry>
int query(SDMDevice* device, Entry** list) {
    using G = Generation<Entry>;
    TUVOLogMessage(kDebug, "%s: Enter...", G::name);
    // A missing device is reported to the user, whereas a missing list is only logged.
    if (device == nullptr) {
        report(morix::kNoAdaptersText);
        return MORIX_TOOL_PORT_NOT_SUPPORTED;
    }
    if (list == nullptr) {
        TUVOLogMessage(kError, "%s: No list to return the result in", G::name);
        return G::no_entry;
    }
    // tail is the address of the link to write next, so an empty list needs no special case. With
    // two entries already present it ends at the second one's Next, and the new entries follow
    // them. *list must therefore be null or a valid list on entry.
    Entry** tail = list;
    while (*tail != nullptr) tail = &(*tail)->Next;

    OwnedEntry<Entry> port = new_entry<Entry>();
    if (port == nullptr) {
        report(kNoMemory);
        return MORIX_TOOL_OUT_OF_MEMORY;
    }
    // Tested before any counter is read. The call still returns 0 in this case, so callers have to
    // look at the entry's Status. That entry has no port name, device type or time stamp.
    if (CoreIsKPLMFeatureEnabled(device) == 0) {
        // The one entry that tells the caller why there are no counters.
        port->Status = MORIX_SCM_FEATURE_DISABLED;
        put_text(port->StatusText, format_message(kDisabledFormat, device->DeviceNumber, raw_model(*device).c_str()));
        TUVOLogMessage(kDebug, "%s: %s", G::name, port->StatusText);
        *tail = port.release();
        return kDone;
    }
    const std::string stamp = G::query_stamp();
    // This test and its opposite below are complementary, so the identity is filled exactly once,
    // before or after the mode is read. With a stamp per entry, the position also decides which
    // moment the port's stamp shows.
    if (G::fill_before_fabric) fill_port_identity(*port, *device, G::entry_stamp(stamp));
    // The mode is only logged; no value of it ends the query or changes an entry.
    const std::uint8_t flags = CoreGetSanCongMgmtFabricConnectionMode(device);
    TUVOLogMessage(kDebug, "%s: Fabric connection flags 0x%x", G::name, flags);
    if (!G::fill_before_fabric) fill_port_identity(*port, *device, G::entry_stamp(stamp));

    typename G::Reading reading{};
    // A failed read does not end the query. The port entry is appended with its failed Status, and
    // the targets are still asked.
    const SDStatusCode status = G::read_port(device->DeviceHandle, reading);
    morix::monitoring::settle_port_entry(*port, status, reading);
    if (status != SD_ERR_NONE) log_failed_query(G::name, *port, status);

    // On a stop request the port entry is not linked, its owner frees it on return, and no target
    // is read.
    if (!stop_requested()) {
        *tail = port.release();
        tail = &(*tail)->Next;
        for (const SDMTarget* target = device->DeviceTargetList.Head; target != nullptr; target = target->Next) {
            OwnedEntry<Entry> entry = new_entry<Entry>();
            // Entries linked so far stay in *list and belong to the caller, who has to free them
            // after this return code as well.
            if (entry == nullptr) {
                TUVOLogMessage(kError, "%s: Unable to allocate memory for return result!", G::name);
                return MORIX_TOOL_OUT_OF_MEMORY;
            }
            fill_target_identity(*entry, *target, G::target_kind(*target), G::entry_stamp(stamp));
            read_target(*device, *target, *entry);
            // The entry just read is not linked; its owner frees it at the end of this pass.
            if (stop_requested()) continue;
            *tail = entry.release();
            tail = &(*tail)->Next;
        }
    }
    // Judged by the list, not by what this call added. A stop before the port entry gives no_entry
    // for a list that began empty, but 0 for one that already held entries. A list cut short by a
    // stop also gives 0.
    const int result = *list != nullptr ? kDone : G::no_entry;
    TUVOLogMessage(kDebug, "%s: Return %d", G::name, result);
    return result;
}

// ---- Lists --------------------------------------------------------------------

template <class Entry>
void free_list(const char* name, Entry* entry) {
    // Next has to be read before the entry is freed. A null list does nothing. The head is passed
    // by value, so the caller's own pointer still holds the old address afterwards and must be
    // dropped.
    while (entry != nullptr) {
        Entry* next = entry->Next;
        TUVOLogMessage(kDebug, "%s: Freeing %s", name, morix::colon_wwn(entry->PortWWN).data());
        CoreFree(entry);
        entry = next;
    }
}

// An entry already in the list would close it into a ring.
template <class Entry>
int append_to(Entry*& head, Entry* entry) {
    // Null and an entry already linked are both refused with -1, and the list stays as it was. In
    // either case the list has not taken over the entry.
    if (entry == nullptr) return kRefused;
    Entry** link = &head;
    for (; *link != nullptr; link = &(*link)->Next)
        if (*link == entry) return kRefused;
    // Exactly one entry is added. If it was the head of a chain, the link to the rest is cut here,
    // so the caller must keep that link beforehand to retain the others.
    entry->Next = nullptr;
    *link = entry;
    return kDone;
}

// ---- Reset --------------------------------------------------------------------

struct ConfigFree {
    void operator()(SCMHOSTCONFIG* config) const { CoreFree(config); }
};

// The bits are independent: a driver that supports both generations gets 0x2 | 0x1 = 0x3, and one
// that supports neither gets 0, which the reset treats as unsupported.
std::uint8_t reset_controls(const SDMDevice& device) {
    std::uint8_t controls = 0;
    if (CoreIsDriverWithSanCongMgmtV2Support(&device) != 0) controls |= kResetGeneration2;
    if (CoreIsDriverWithSanCongMgmtSupport(&device) != 0) controls |= kResetGeneration1;
    return controls;
}

// The checks run from the general to the specific: feature support, feature enabled, then driver
// generation. Each failure reports its own message and returns its own code before anything is
// sent to the driver.
int reset_statistics(SDMDevice& device) {
    const std::string model = raw_model(device);
    if (CheckFeatureSupport(&device, FEATURE_CONGESTION_MGMT) == 0) {
        report(format_message("Operation not supported or disabled with current HBA %u (%s)!", device.DeviceNumber,
                              model.c_str()));
        return MORIX_TOOL_PORT_NOT_SUPPORTED;
    }
    if (CoreIsKPLMFeatureEnabled(&device) == 0) {
        report(format_message(kDisabledFormat, device.DeviceNumber, model.c_str()));
        return MORIX_SCM_FEATURE_DISABLED;
    }
    const std::uint8_t flags = CoreGetSanCongMgmtFabricConnectionMode(&device);
    // A zero mode is noted but does not prevent the reset.
    if (flags == 0) TUVOLogMessage(kDebug, "SANCongMgmtResetStatistics: Fabric connection flags 0");
    const std::uint8_t controls = reset_controls(device);
    if (controls == 0) {
        report("Command aborted (Unsupported OS or driver)!");
        return MORIX_TOOL_DRIVER_UNSUPPORTED;
    }
    // The owner releases the request on every path below, including the failed send. The request
    // is expected to be zeroed, because Controls is the only field set before it is sent.
    const std::unique_ptr<SCMHOSTCONFIG, ConfigFree> config(
        static_cast<SCMHOSTCONFIG*>(CoreZMalloc(sizeof(SCMHOSTCONFIG))));
    if (config == nullptr) {
        report(kNoMemory);
        return MORIX_TOOL_OUT_OF_MEMORY;
    }
    config->Controls = controls;
    const SDStatusCode status = SDSendSCMMgmt(device.DeviceHandle, 0, config.get());
    TUVOLogMessage(kDebug, "SANCongMgmtResetStatistics: SDSendSCMMgmt(0x%x) returns 0x%x (%s)", controls, status,
                   SDGetErrorString(status));
    if (status != SD_ERR_NONE) {
        report(format_message("Unable to reset statistics of HBA %u (%s)!", device.DeviceNumber, model.c_str()));
        return MORIX_SCM_RESET_FAILED;
    }
    // With XML output on, the result must be an XML status document, so the plain line is printed
    // only otherwise.
    if (bXmlOutPut != 0)
        XML_EmitStatusMessage(0, nullptr, 0, 1, 1);
    else
        zefxPrint("KPLM Statistics of HBA %u (%s) have been reset.\n", device.DeviceNumber, model.c_str());
    return kDone;
}

}  // namespace

namespace morix::monitoring {

// The spans returned here and below refer to constant tables with static lifetime, so callers may
// keep them.
std::span<const ScmCounter> scm_counters() { return kCounters; }
std::span<const Counter32> link_counters32() { return kLinkCounters32; }
std::span<const Counter32> target_counters32() { return kTargetCounters32; }

void settle_port_entry(MORIX_SANCONGTMGMTV2& entry, SDStatusCode status, const SCMSTATISTICS& reading) {
    if (status != SD_ERR_NONE) {
        entry.Status = MORIX_SCM_QUERY_FAILED;
        put_text(entry.StatusText, "Unable to retrieve SCMR statistics for initiator!");
        return;
    }
    // The text the port entry started with stays.
    entry.Status = kDone;
    // The port takes every row of the table, while the target overload filters them.
    for (const ScmCounter& counter : kCounters) entry.Statistics.*counter.field = reading.*counter.field;
}

void settle_target_entry(MORIX_SANCONGTMGMTV2& entry, SDStatusCode status, const SCMSTATISTICS& reading) {
    if (status != SD_ERR_NONE) {
        entry.Status = MORIX_SCM_QUERY_FAILED;
        put_text(entry.StatusText, status == kMailboxFailed ? "FW mailbox failed" : "Link Failure");
        return;
    }
    entry.Status = kDone;
    // A zero target_column marks a counter that targets do not show. It is skipped, so the entry
    // keeps the 0 from its allocation even if the driver delivered a value.
    for (const ScmCounter& counter : kCounters)
        if (counter.target_column != 0) entry.Statistics.*counter.field = reading.*counter.field;
}

void settle_port_entry(ScmStatsEntry& entry, SDStatusCode status, const STATISTICS& reading) {
    if (status != SD_ERR_NONE) {
        entry.Status = MORIX_SCM_QUERY_FAILED;
        put_text(entry.StatusText, "Unable to retrieve SCM statistics for initiator!");
        return;
    }
    // The port's entry: its link counters, the controller errors and the
    // congestion severities.
    entry.Status = kDone;
    // Nine fields are copied in all: six link counters and the three below. The delivery and peer
    // counters of the reading are left out of the port entry.
    copy_counters32(entry.Statistics, reading, kLinkCounters32);
    entry.Statistics.ControllerErrorCount = reading.ControllerErrorCount;
    entry.Statistics.CongestionAlarm = reading.CongestionAlarm;
    entry.Statistics.CongestionWarning = reading.CongestionWarning;
}

void settle_target_entry(ScmStatsEntry& entry, SDStatusCode status, const STATISTICS& reading) {
    if (status != SD_ERR_NONE) {
        entry.Status = MORIX_SCM_QUERY_FAILED;
        // For this status the text carries the code itself, so it begins "Device has been removed
        // (0x2000006f)". Both branches must be std::string for the conditional to have one type.
        put_text(entry.StatusText, status == kMailboxFailed ? format_message("Device has been removed (0x%x) (%s)",
                                                                             status, SDGetErrorString(status))
                                                            : std::string("Link Failure"));
        return;
    }
    entry.Status = kDone;
    // Six link counters and eleven target counters make 17 fields. Controller errors and the
    // congestion alarm and warning counts are not copied for a target.
    copy_counters32(entry.Statistics, reading, kLinkCounters32);
    copy_counters32(entry.Statistics, reading, kTargetCounters32);
}

// Makes queries on this thread obey the stop flag for as long as the scope lives. The flag is
// thread_local, so the scope has to be created on the thread that runs the queries and destroyed
// there too.
CongestionMonitorScope::CongestionMonitorScope() { t_in_monitor = true; }
CongestionMonitorScope::~CongestionMonitorScope() { t_in_monitor = false; }

}  // namespace morix::monitoring

extern "C" {

// Atomic because one thread can set it while a monitor's thread polls it between reads. Nonzero
// asks to stop, and nothing here sets it back to 0.
std::atomic<int32_t> g_bStopGetSanCongMgmtStat{0};
// The heads of the process-wide lists, one for each entry type. They are extended by the two Add
// functions below, which take no lock, so calls on the same list must not overlap.
ScmStatsEntry* g_pSanCongMgmt = nullptr;
MORIX_SANCONGTMGMTV2* g_pSanCongMgmtV2 = nullptr;

int GetSCMRStatistics(SDMDevice* device, MORIX_SANCONGTMGMTV2** list) {
    // The type of the list selects the generation. The query builds std::string values, which can
    // throw, so it runs inside the wrapper for C callers.
    return morix::at_c_boundary<morix::ToolIntOutcomes>([&] { return query(device, list); });
}

int GetSCMStatistics(SDMDevice* device, ScmStatsEntry** list) {
    return morix::at_c_boundary<morix::ToolIntOutcomes>([&] { return query(device, list); });
}

// For lists filled by GetSCMRStatistics. The entry type has to match, as Next and PortWWN are read
// through it.
void FreeScmrStatsList(MORIX_SANCONGTMGMTV2* first) { free_list("FreeScmrStatsList", first); }

void FreeScmStatsList(ScmStatsEntry* first) { free_list("FreeScmStatsList", first); }

int AddEntryToScmStatisticsList(ScmStatsEntry* entry) { return append_to(g_pSanCongMgmt, entry); }

int AddEntryToScmrStatisticsList(MORIX_SANCONGTMGMTV2* entry) { return append_to(g_pSanCongMgmtV2, entry); }

int SANCongMgmtResetStatistics(SDMDevice* device) {
    TUVOLogMessage(kDebug, "SANCongMgmtResetStatistics: Enter...");
    // The device is tested before it is dereferenced for the reset. Null gives the same code as a
    // reset the driver refused, but without a message to the user.
    if (device == nullptr) return MORIX_SCM_RESET_FAILED;
    const int result = morix::at_c_boundary<morix::ToolIntOutcomes>([&] { return reset_statistics(*device); });
    TUVOLogMessage(kDebug, "SANCongMgmtResetStatistics: Return %d", result);
    return result;
}

}  // extern "C"
