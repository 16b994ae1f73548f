// Link status of an FC port and its targets. A reading lists the port's
// link counters and each target's counters; the link status monitor keeps
// baselines of earlier readings and asks for counts since them. The resets
// of the port's driver statistics and firmware counters live here too.
#include "morix/linkstatus.h"

#include "monitorstamp.h"

#include "morix/corelog.h"
#include "morix/coreutil.h"
#include "morix/logmessage.h"
#include "morix/print.h"
#include "morix/xml_report.h"
#include "morix_boundary.h"
#include "xml_report_internal.h"
#include "adapter_texts.h"

#include "bksdm/sd_api.h"
#include "bksdm/sd_stats.h"

#include <array>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

namespace {

// A reading builds a linked list, the port's entry first and its targets behind it, which the
// caller releases with FreeLinkStatusResultList. One routine serves FC and FCoE: a Flavour holds
// what differs, and a Mode taken once from the global flags decides whether entries show the
// driver's raw counts or counts since a baseline. Baselines are separate copies on two global
// lists that outlive the reading, so a pass that keeps them has to come before one that subtracts
// them. The reset functions act on the driver and firmware and leave those lists alone.
constexpr int kDebug = MESSAGE_TYPE_DEBUG;
constexpr int kError = MESSAGE_TYPE_ERROR;
constexpr std::uint32_t kDone = 0;
constexpr int kXmlSuccess = 0;
constexpr int kXmlFailure = 1;

// The request reads the whole record; what it reads is not kept.
constexpr std::size_t kRecordSize = 512;

constexpr SDStatusCode kDeviceRemoved = 0x2000006Fu;

// Both this flag and kTargetReady must be set before a target is queried; see is_present.
constexpr std::uint16_t kAgentConfigured = 0x2;  // TargetAgentFlags: set by discovery
constexpr std::uint32_t kTargetReady = 0x1;      // TargetFlags: the target answered ready

constexpr char kPortReadFailedText[] = "Error: Failed to retrieve adapter statistics!";

// ---- Entries ----------------------------------------------------------------

// The twelve counters of an entry follow the first twelve of the driver's
// statistics record one to one.
struct Counter {
    // Pointers to members let one loop copy or subtract whichever counters a set names, without a
    // branch per field.
    std::uint32_t MORIX_LinkStatus::*entry;
    SD_UINT32 STATISTICS::*reading;
};
// The position in this table is the index used by the counter sets below, so moving a row means
// renumbering kLinkCounters and kFcoePortCounters.
constexpr std::array<Counter, 12> kCounters = {{
    {&MORIX_LinkStatus::lControllerErrorCount, &STATISTICS::ControllerErrorCount},
    {&MORIX_LinkStatus::lDeviceErrorCount, &STATISTICS::DeviceErrorCount},
    {&MORIX_LinkStatus::lIOCount, &STATISTICS::IOCount},
    {&MORIX_LinkStatus::lMegabyteCount, &STATISTICS::MegabyteCount},
    {&MORIX_LinkStatus::lLipResetCount, &STATISTICS::LipResetCount},
    {&MORIX_LinkStatus::lInterruptCount, &STATISTICS::InterruptCount},
    {&MORIX_LinkStatus::lLinkFailureCount, &STATISTICS::LinkFailureCount},
    {&MORIX_LinkStatus::lLossOfSyncCount, &STATISTICS::LossOfSyncCount},
    {&MORIX_LinkStatus::lLossOfSignalCount, &STATISTICS::LossOfSignalCount},
    {&MORIX_LinkStatus::lPrimitiveSeqProtocolErrorCount, &STATISTICS::PrimitiveSeqProtocolErrorCount},
    {&MORIX_LinkStatus::lInvalidTranmissionWordCount, &STATISTICS::InvalidTransmissionWordCount},
    {&MORIX_LinkStatus::lInvalidCRCCount, &STATISTICS::InvalidCRCCount},
}};

// Which counters an entry carries, as indexes into kCounters.
using CounterSet = std::span<const std::size_t>;
// Used for targets of both flavours; only the port's entry is limited to a smaller set.
constexpr std::array<std::size_t, 12> kAllCounters = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
// The six link error counters, from link failures to CRC errors. The first six, such as I/O and
// megabyte counts, stay 0 in the FC port's entry and in its baseline.
constexpr std::array<std::size_t, 6> kLinkCounters = {6, 7, 8, 9, 10, 11};
// Link failures, virtual link failures, frame check errors, symbol errors.
constexpr std::array<std::size_t, 4> kFcoePortCounters = {6, 7, 9, 11};

// Frees a single entry and ignores its Next, so it suits an entry that is not linked yet. Once
// entries hang behind it, ListFree has to own the head, or the rest would leak.
struct EntryFree {
    void operator()(MORIX_LinkStatus* entry) const { CoreFree(entry); }
};
using OwnedEntry = std::unique_ptr<MORIX_LinkStatus, EntryFree>;

struct ListFree {
    void operator()(MORIX_LinkStatus* list) const { FreeLinkStatusResultList(list); }
};
using OwnedList = std::unique_ptr<MORIX_LinkStatus, ListFree>;

// Callers rely on the zeroed memory: Next is null, texts are empty, and counters that no reading
// sets stay 0. The memory must go back through CoreFree, not delete.
OwnedEntry new_entry() { return OwnedEntry(static_cast<MORIX_LinkStatus*>(CoreZMalloc(sizeof(MORIX_LinkStatus)))); }

template <std::size_t N>
void put_text(char (&field)[N], const char* format, ...) __attribute__((format(printf, 2, 3)));
template <std::size_t N>
void put_text(char (&field)[N], const char* format, ...) {
    // The array reference gives the field's real size as N, so a text that is too long is cut and
    // still ends in a null byte.
    va_list args;
    va_start(args, format);
    std::vsnprintf(field, N, format, args);
    va_end(args);
}

template <std::size_t N>
void copy_field(char (&field)[N], const char* text) {
    // The text goes through "%s" so that a percent sign in it is copied and not taken for a
    // conversion.
    std::snprintf(field, N, "%s", text);
}

void set_identity(MORIX_LinkStatus& entry, const std::uint8_t* port_id, const std::uint8_t* node,
                  const std::uint8_t* port) {
    // The sizes come from the entry's fields, so each source must hold at least that many bytes.
    std::memcpy(entry.acPortID, port_id, sizeof entry.acPortID);
    std::memcpy(entry.acNodeWWN, node, sizeof entry.acNodeWWN);
    std::memcpy(entry.acPortWWN, port, sizeof entry.acPortWWN);
}

// All three identifiers must match. A device that returns with the same names but a new port ID
// counts as another device and has no baseline.
bool same_device(const MORIX_LinkStatus& a, const MORIX_LinkStatus& b) {
    return std::memcmp(a.acPortWWN, b.acPortWWN, sizeof a.acPortWWN) == 0 &&
           std::memcmp(a.acNodeWWN, b.acNodeWWN, sizeof a.acNodeWWN) == 0 &&
           std::memcmp(a.acPortID, b.acPortID, sizeof a.acPortID) == 0;
}

void set_counters(MORIX_LinkStatus& entry, CounterSet set, const STATISTICS& reading) {
    // Counters outside the set are left as they were, which is 0 in a new entry.
    for (const std::size_t i : set) entry.*kCounters[i].entry = reading.*kCounters[i].reading;
}

// Counts since the baseline, modulo 2^32 as the driver's counters wrap.
void set_differences(MORIX_LinkStatus& entry, CounterSet set, const STATISTICS& reading,
                     const MORIX_LinkStatus& baseline) {
    // The unsigned subtraction gives the right count across one wrap: a baseline of 4294967290 and
    // a reading of 4 give 10. Counters outside the set are not touched.
    for (const std::size_t i : set)
        entry.*kCounters[i].entry = reading.*kCounters[i].reading - baseline.*kCounters[i].entry;
}

void log_wwn(const char* lead, const std::uint8_t* w, const char* trail = "") {
    // Reads eight bytes from w, so the pointer must refer to a full WWN.
    TUVOLogMessage(kDebug, "%s%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x%s", lead, w[0], w[1], w[2], w[3], w[4], w[5],
                   w[6], w[7], trail);
}

// ---- Baseline lists -----------------------------------------------------------

std::uint32_t append(MORIX_LinkStatus*& head, MORIX_LinkStatus* entry) {
    // A refused null entry leaves the list unchanged. Any other entry now belongs to the list and
    // is later released with CoreFree, so it must come from the matching allocator.
    if (entry == nullptr) return SDM_REFUSED;
    log_wwn("AddLinkStatusToLinkStatusList: Adding ", entry->acPortWWN);
    // The entry becomes the last one, so whatever it pointed to is cut off. It must not already be
    // on a list.
    entry->Next = nullptr;
    // Walking the links instead of the entries makes the empty list no special case: link then
    // still points at head, and the store sets the list's first entry.
    MORIX_LinkStatus** link = &head;
    while (*link != nullptr) link = &(*link)->Next;
    *link = entry;
    return kDone;
}

MORIX_LinkStatus* find_in(MORIX_LinkStatus* head, const MORIX_LinkStatus* entry) {
    if (entry == nullptr) return nullptr;
    // The first match wins. Since append adds at the end, an older baseline of the same device
    // hides a later one until the lists are emptied.
    for (MORIX_LinkStatus* e = head; e != nullptr; e = e->Next) {
        if (!same_device(*e, *entry)) continue;
        log_wwn("FindDeviceInLinkStatusList: Found ", e->acPortWWN);
        log_wwn("FindDeviceInLinkStatusList: Given ", entry->acPortWWN);
        // The list still owns the entry returned, and the pointer is good only until the list is
        // deleted.
        return e;
    }
    return nullptr;
}

void delete_all(MORIX_LinkStatus*& head) {
    while (head != nullptr) {
        // Next has to be read before the entry is freed. The head is moved on after each one and
        // ends null, so the list can be filled again.
        MORIX_LinkStatus* next = head->Next;
        TUVOLogMessage(kDebug,
                       "DeleteAllDevicesInLinkStatusList: Deallocating Total Link Status entry %02x:%02x:%02x...",
                       head->acPortID[0], head->acPortID[1], head->acPortID[2]);
        CoreFree(head);
        head = next;
    }
}

// ---- Flavours -------------------------------------------------------------------

// What differs between the FC and the FCoE reading.
struct Flavour {
    bool fcoe;
    // A reference to the global head pointer, so that appending the first baseline through a
    // Flavour changes the list the exported functions see.
    MORIX_LinkStatus*& baselines;
    // A span only; it points at the constant arrays above, which live as long as the program, so a
    // Flavour can be returned by value.
    CounterSet port_counters;
    const char* no_memory;         // the head could not be allocated
    const char* target_no_memory;  // a target entry could not be allocated
    const char* name;              // leads the port reading's failure line
    const char* adding;            // leads the line of a target's plain reading
};

Flavour fc_flavour() {
    return {false,
            g_pLinkStatusList,
            kLinkCounters,
            "GetLinkStatus: Unable to allocate memory for return result!",
            "GetLinkStat: Unable to allocate memory for result statistical information",
            "GetLinkStatus",
            "\tGetLinkStat: Adding link status of device "};
}

Flavour fcoe_flavour() {
    // FCoE baselines go to the saved list, apart from the FC ones, so a reading of one flavour
    // does not subtract baselines kept by the other.
    return {true,
            g_pLinkStatusSavedList,
            kFcoePortCounters,
            "GetFCoELinkStatus: Unable to allocate memory for return result!",
            "GetFCoELinkStatus: Unable to allocate memory for result statistical information",
            "GetFCoELinkStatus",
            "GetFCoELinkStatus: Adding link status of device "};
}

// The mode of one reading, taken from the monitor's flags at its start.
struct Mode {
    // Wins over the other two flags: with it set, entries show raw counts and baselines are kept
    // whatever else is set.
    bool refresh_total;
    bool refresh_current;
    // Asks for differences like refresh_current, but treats a target without a baseline
    // differently; see apply_mode.
    bool reset_stat;
    // A baseline pass appends a baseline copy of each entry.
    bool keeps_baseline;

    static Mode now() {
        Mode m{g_bRefreshTotal != 0, g_bRefreshCurrent != 0, g_bResetStat != 0, false};
        // With no flag set, only run 1 keeps baselines. If the driver then stands at 100, the
        // entry shows 100 and so does its baseline; a later reading at 130 shows 30 with
        // g_bRefreshCurrent set, and 130 with no flag set.
        m.keeps_baseline = m.refresh_total || (!m.refresh_current && !m.reset_stat && g_iRunCount == 1);
        return m;
    }
};

// Sets the entry's counters from a successful reading by the mode.
void apply_mode(const Mode& mode, const Flavour& flavour, MORIX_LinkStatus& entry, CounterSet set,
                const STATISTICS& reading, bool is_target) {
    // Raw counts, with no baseline lookup. This covers both cases in which a baseline is being
    // kept, so a reading is not measured against the copy it makes itself.
    if (mode.refresh_total || (!mode.refresh_current && !mode.reset_stat)) {
        set_counters(entry, set, reading);
        return;
    }
    // The lookup goes by the entry's identity, so the WWNs and port ID have to be filled in before
    // this call.
    const MORIX_LinkStatus* baseline = find_in(flavour.baselines, &entry);
    if (baseline != nullptr)
        set_differences(entry, set, reading, *baseline);
    else if (mode.refresh_current || !is_target)
        set_counters(entry, set, reading);
    // A target without a baseline after a reset counts nothing yet.
}

// The baseline copy of an entry: identity, messages and type; counters 0.
OwnedEntry baseline_copy_of(const MORIX_LinkStatus& entry) {
    OwnedEntry copy = new_entry();
    // Without memory the copy is null and the reading goes on; the device just gets no baseline.
    if (copy == nullptr) return copy;
    copy->iStatus = entry.iStatus;
    copy->iLoopID = entry.iLoopID;
    set_identity(*copy, entry.acPortID, entry.acNodeWWN, entry.acPortWWN);
    // The copy is made before the device is read, so it holds the starting text, "Unknown" for the
    // port or "Failed" for a target, and not the outcome.
    copy_field(copy->acLinkStatusMessage, entry.acLinkStatusMessage);
    copy_field(copy->acDevType, entry.acDevType);
    return copy;
}

void keep_baseline(const Flavour& flavour, OwnedEntry& copy) {
    // The copy is null when this is no baseline pass or its allocation failed. Otherwise release()
    // hands it to the global list, which outlives the reading.
    if (copy != nullptr) append(flavour.baselines, copy.release());
}

// The time stamp every entry of a reading carries.
struct Stamp {
    char text[32] = {};
};

Stamp stamp_of(const Flavour& flavour) {
    Stamp stamp;
    // Taken once per reading, so entries read at slightly different moments still show the same
    // time.
    copy_field(stamp.text, CoreGetTimestamp(1));
    // When the local time cannot be had the 24-hour text stays.
    if (flavour.fcoe) morix::monitoring::twelve_hour_stamp(stamp.text);
    return stamp;
}

void stamp_entry(MORIX_LinkStatus& entry, const Stamp& stamp) {
    copy_field(entry.acReservedStatus, stamp.text);
    copy_field(entry.acLogTimeStamp, stamp.text);
}

// ---- The port's entry -------------------------------------------------------------

void fill_port_identity(MORIX_LinkStatus& entry, const SDMDevice& device) {
    set_identity(entry, device.DevicePortProperty.PortID, device.DeviceNodeProperty.WWN, device.DevicePortProperty.WWN);
    copy_field(entry.acLinkStatusMessage, "Unknown");
    copy_field(entry.acDevType, "Port");
}

void log_port_reading(const Flavour& flavour, const MORIX_LinkStatus& entry, const STATISTICS& reading) {
    if (flavour.fcoe) {
        TUVOLogMessage(kDebug, "GetFCoELinkStatus: PrimitiveSeqProtocolErrorCount=%d",
                       static_cast<int>(entry.lPrimitiveSeqProtocolErrorCount));
        TUVOLogMessage(kDebug, "GetFCoELinkStatus: PrimitiveSeqProtocolErrorCount(Saved)=%d",
                       static_cast<int>(reading.PrimitiveSeqProtocolErrorCount));
        return;
    }
    // These are the driver's raw counts, logged before apply_mode, so they can be higher than what
    // the entry ends up showing.
    TUVOLogMessage(
        kDebug,
        "\tGettLinkStat: LnkFailCnt=%lu, LossOfSyncCnt=%lu, LossOfSiglCnt=%lu, InvalidCRCCnt=%lu, "
        "PriSeqProtErrCnt=%lu, InvalidTranWordCnt=%lu",
        static_cast<unsigned long>(reading.LinkFailureCount), static_cast<unsigned long>(reading.LossOfSyncCount),
        static_cast<unsigned long>(reading.LossOfSignalCount), static_cast<unsigned long>(reading.InvalidCRCCount),
        static_cast<unsigned long>(reading.PrimitiveSeqProtocolErrorCount),
        static_cast<unsigned long>(reading.InvalidTransmissionWordCount));
}

// Reads the port's counters into the head. A failed reading leaves its
// counters 0: the entry's result and message carry the failure.
void read_port(const Flavour& flavour, const Mode& mode, SDMDevice& device, MORIX_LinkStatus& head,
               OwnedEntry& baseline) {
    STATISTICS reading{};
    const SDStatusCode status = SDGetStatistics(device.DeviceHandle, 0, &reading);
    if (status != SD_ERR_NONE) {
        // Only iLinkStatus and the message tell of the failure: iStatus stays
        // LINK_STATUS_ENTRY_OK, and the caller still goes on to the targets.
        head.iLinkStatus = LINK_STATUS_PORT_READ_FAILED;
        copy_field(head.acLinkStatusMessage, kPortReadFailedText);
        if (flavour.fcoe)
            TUVOLogMessage(kDebug, "GetFCoELinkStatus: PrimitiveSeqProtocolErrorCount(0x%x)=%d", status,
                           static_cast<int>(head.lPrimitiveSeqProtocolErrorCount));
        TUVOLogMessage(kDebug, "%s: SDGetStatistics failed with error %d (%s)!", flavour.name, static_cast<int>(status),
                       SDGetErrorString(status));
        return;
    }
    log_port_reading(flavour, head, reading);
    apply_mode(mode, flavour, head, flavour.port_counters, reading, false);
    // The baseline takes the raw reading. After a failed reading this is not reached, and the
    // baseline is kept with counters of 0, so later differences equal the full count.
    if (baseline != nullptr) set_counters(*baseline, flavour.port_counters, reading);
}

// ---- Target entries -------------------------------------------------------------

bool is_present(const SDMTarget& target) {
    // Either flag alone is not enough: a configured target that has not answered ready is reported
    // as absent and not queried.
    return (target.TargetAgentFlags & kAgentConfigured) != 0 && (target.TargetFlags & kTargetReady) != 0;
}

SDStatusCode query_target(SDMDevice& device, const SDMTarget& target, STATISTICS& reading) {
    DESTINATIONADDRESS destination{};
    destination.AddressType = SD_ADDRESS_TYPE_PORT_WWN;
    // The target is addressed by its port WWN and LUN 0, so the loop ID plays no part in the
    // query.
    std::memcpy(destination.AddressUsing.PortWWN, target.DiscTargetProperty.PortWWN, 8);
    destination.LunNumber = 0;
    reading = STATISTICS{};
    return SDGetPortStatisticsFC(device.DeviceHandle, 0, &destination, &reading);
}

void fill_target_identity(MORIX_LinkStatus& entry, const SDMTarget& target) {
    const DISCTARGETPROPERTY& property = target.DiscTargetProperty;
    entry.iLoopID = target.TargetLoopID;
    set_identity(entry, property.PortID, property.NodeWWN, property.PortWWN);
}

// Uses the WWN already stored in the entry, so fill_target_identity must have run. The counters
// stay 0 because nothing was read.
void mark_absent(MORIX_LinkStatus& entry) {
    const std::uint8_t* w = entry.acPortWWN;
    entry.iLinkStatus = LINK_STATUS_TARGET_NOT_PRESENT;
    entry.iStatus = LINK_STATUS_ENTRY_ABSENT;
    put_text(entry.acStatus, "Target (%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x) not present. Skipping...", w[0], w[1],
             w[2], w[3], w[4], w[5], w[6], w[7]);
    copy_field(entry.acDevType, "Device");
    copy_field(entry.acLinkStatusMessage, "Unknown/Device not present");
}

void mark_query_failed(const Flavour& flavour, MORIX_LinkStatus& entry, SDStatusCode status) {
    entry.iLinkStatus = LINK_STATUS_TARGET_QUERY_FAILED;
    entry.iStatus = LINK_STATUS_ENTRY_NOT_DONE;
    // Only this code gets the removal text; any other failure falls under the general one, with
    // the status and its error string kept in acStatus.
    if (status == kDeviceRemoved) {
        put_text(entry.acStatus, "Device has been removed (0x%x) (%s)", status, SDGetErrorString(status));
        copy_field(entry.acLinkStatusMessage, "Device has been removed");
    } else {
        put_text(entry.acStatus, "Unable to query target for link status (0x%x) (%s)", status,
                 SDGetErrorString(status));
        copy_field(entry.acLinkStatusMessage, "Get link stats failed");
    }
    const std::uint8_t* w = entry.acPortWWN;
    TUVOLogMessage(kDebug,
                   flavour.fcoe ? "Unable to query target (%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x) for pre link "
                                  "test status (0x%x) (%s)"
                                : "tGettLinkStat: Unable to query target (%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x) "
                                  "for pre link test status (0x%x) (%s)",
                   w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7], status, SDGetErrorString(status));
}

// Primitive sequence errors and invalid transmission words never make an
// entry fail.
void evaluate(const Flavour& flavour, MORIX_LinkStatus& e) {
    e.acLinkStatusMessage[0] = '\0';
    // Judged on the counters as apply_mode left them, so in a difference mode old errors do not
    // count. Three new CRC errors alone give LINK_STATUS_ERRORS_COUNTED, while five invalid
    // transmission words alone give LINK_STATUS_OK.
    if (e.lLinkFailureCount == 0 && e.lLossOfSyncCount == 0 && e.lLossOfSignalCount == 0 && e.lInvalidCRCCount == 0) {
        e.iLinkStatus = LINK_STATUS_OK;
        e.iStatus = LINK_STATUS_ENTRY_OK;
        copy_field(e.acLinkStatusMessage, "Success");
        return;
    }
    // iStatus is not changed on this path and keeps the LINK_STATUS_ENTRY_NOT_DONE that
    // read_link_status gave it.
    e.iLinkStatus = LINK_STATUS_ERRORS_COUNTED;
    copy_field(e.acLinkStatusMessage, "Error ");
    if (flavour.fcoe) {
        put_text(e.acStatus,
                 "\tLinkFailure: %u SyncLoss: %u SignalLoss: %u InvalidCRC: %u InvalidTransWordCnt: %u "
                 "PriSeqProErrCnt: %u\n",
                 e.lLinkFailureCount, e.lLossOfSyncCount, e.lLossOfSignalCount, e.lInvalidCRCCount,
                 e.lInvalidTranmissionWordCount, e.lPrimitiveSeqProtocolErrorCount);
        TUVOLogMessage(kDebug, "%s", e.acStatus);
        return;
    }
    put_text(e.acStatus,
             "LnkFailCnt=%u, LossOfSyncCnt=%u, LossOfSiglCnt=%u, InvalidCRCCnt=%u, PriSeqProtErrCnt=%u, "
             "InvalidTranWordCnt=%u",
             e.lLinkFailureCount, e.lLossOfSyncCount, e.lLossOfSignalCount, e.lInvalidCRCCount,
             e.lPrimitiveSeqProtocolErrorCount, e.lInvalidTranmissionWordCount);
}

void read_target(const Flavour& flavour, const Mode& mode, SDMDevice& device, const SDMTarget& target,
                 MORIX_LinkStatus& entry, OwnedEntry& baseline) {
    // An absent target skips the query and evaluate, but its entry still joins the result, and on
    // a baseline pass its zero baseline is kept too.
    if (!is_present(target)) {
        mark_absent(entry);
        return;
    }
    STATISTICS reading{};
    const SDStatusCode status = query_target(device, target, reading);
    if (status != SD_ERR_NONE) {
        entry.acLinkStatusMessage[0] = '\0';
        mark_query_failed(flavour, entry, status);
        return;
    }
    // The counters must be set before evaluate, which looks only at the entry and not at the
    // reading.
    apply_mode(mode, flavour, entry, kAllCounters, reading, true);
    if (baseline != nullptr) set_counters(*baseline, kAllCounters, reading);
    if (!mode.refresh_total && !mode.refresh_current && !mode.reset_stat) log_wwn(flavour.adding, entry.acPortWWN, " ");
    evaluate(flavour, entry);
}

// Appends an entry after `tail` unless the monitor is stopping (then it is
// dropped); the new tail.
MORIX_LinkStatus* append_result(MORIX_LinkStatus* tail, OwnedEntry entry) {
    // The flag is checked for each entry, so a stop during a reading keeps the entries already
    // linked. A dropped entry is freed when the parameter goes out of scope.
    if (g_bStopLinkStatus.load() != 0) return tail;
    tail->Next = entry.release();
    return tail->Next;
}

// ---- One reading ------------------------------------------------------------------

MORIX_LinkStatus* no_adapter_head(const Flavour& flavour, OwnedEntry head) {
    // Lets the caller tell a missing adapter, a list of one entry with this status, from a lack of
    // memory, which gives a null pointer.
    head->iStatus = LINK_STATUS_ENTRY_NO_ADAPTER;
    copy_field(head->acStatus, morix::kNoAdaptersText);
    if (flavour.fcoe) morix::xml::status_or_line(kXmlFailure, morix::kNoAdaptersText);
    return head.release();
}

// A reading that got past its start has taken the refresh it was asked for,
// whether it ends whole or not: the next one must not refresh again from a
// half-kept baseline.
void clear_refresh_requests() {
    // g_bResetStat is left set, so reset mode carries over to the next reading unless the caller
    // clears it.
    g_bRefreshTotal = 0;
    g_bRefreshCurrent = 0;
}

MORIX_LinkStatus* read_link_status(const Flavour& flavour, SDMDevice* device) {
    OwnedEntry first = new_entry();
    if (first == nullptr) {
        TUVOLogMessage(kError, "%s", flavour.no_memory);
        return nullptr;
    }
    first->iStatus = LINK_STATUS_ENTRY_NOT_DONE;
    // Leaves before the mode is taken, so a refresh that was asked for stays pending until there
    // is a device.
    if (device == nullptr) return no_adapter_head(flavour, std::move(first));

    // Read once here so that the port and its targets follow the same mode even if the flags
    // change during the reading.
    const Mode mode = Mode::now();
    const Stamp stamp = stamp_of(flavour);
    // From here on the head may have entries behind it, so ownership moves to the deleter that
    // frees the whole list.
    OwnedList list(first.release());
    MORIX_LinkStatus& head = *list;
    head.iStatus = LINK_STATUS_ENTRY_OK;
    head.iLinkStatus = LINK_STATUS_OK;
    head.iLoopID = static_cast<std::int32_t>(MORIX_PORT_ENTRY_LOOP_ID);
    fill_port_identity(head, *device);
    stamp_entry(head, stamp);
    // Copied after the identity is filled in, since later lookups match on it, and before
    // read_port, which adds the counters.
    OwnedEntry port_baseline = mode.keeps_baseline ? baseline_copy_of(head) : nullptr;
    read_port(flavour, mode, *device, head, port_baseline);
    keep_baseline(flavour, port_baseline);

    // tail lets each entry be linked in one step; append_result returns it unchanged when it drops
    // an entry.
    MORIX_LinkStatus* tail = &head;
    for (const SDMTarget* target = device->DeviceTargetList.Head; target != nullptr; target = target->Next) {
        OwnedEntry entry = new_entry();
        if (entry == nullptr) {
            TUVOLogMessage(kError, "%s", flavour.target_no_memory);
            clear_refresh_requests();
            // The partial result is freed by its owner on return. Baselines already appended stay
            // on the global list.
            return nullptr;
        }
        entry->iStatus = LINK_STATUS_ENTRY_NOT_DONE;
        fill_target_identity(*entry, *target);
        copy_field(entry->acLinkStatusMessage, "Failed");
        copy_field(entry->acDevType, "FCP Disk");
        stamp_entry(*entry, stamp);
        OwnedEntry baseline = mode.keeps_baseline ? baseline_copy_of(*entry) : nullptr;
        read_target(flavour, mode, *device, *target, *entry, baseline);
        tail = append_result(tail, std::move(entry));
        // Done apart from append_result, so a stop drops the entry from the result but still keeps
        // its baseline. The loop also goes on to query the remaining targets.
        keep_baseline(flavour, baseline);
    }
    clear_refresh_requests();
    return list.release();
}

// One zeroed entry of a present target whose query succeeds, or null.
OwnedEntry zeroed_target_entry(SDMDevice& device, const SDMTarget& target) {
    if (!is_present(target)) return nullptr;
    STATISTICS reading{};
    // The query only tests whether the target answers; its counts are discarded and the entry's
    // counters stay 0.
    if (query_target(device, target, reading) != SD_ERR_NONE) return nullptr;
    OwnedEntry entry = new_entry();
    if (entry == nullptr) return nullptr;
    entry->iStatus = LINK_STATUS_ENTRY_NOT_DONE;
    entry->iLinkStatus = LINK_STATUS_OK;
    fill_target_identity(*entry, target);
    copy_field(entry->acDevType, "Disk");
    return entry;
}

// A reset's outcome: an XML status, or the console text.
void report(bool done, const char* text) {
    if (bXmlOutPut != 0)
        XML_EmitStatusMessage(done ? kXmlSuccess : kXmlFailure, done ? nullptr : text, 0, 1, 1);
    else
        zefxPrint("%s\n", text);
}

int model_length(const SDMDevice& device) {
    const auto& model = device.DeviceNodeProperty.Model;
    // Bounded by the field's size because a model name that fills it may have no null byte; the
    // length goes with "%.*s" when it is printed.
    return static_cast<int>(strnlen(model, sizeof model));
}

}  // namespace

extern "C" {

// Atomic because it is looked at while a reading is under way. This code only loads it, so a
// caller that sets it also has to clear it before the next reading.
std::atomic<int32_t> g_bStopLinkStatus{0};
// Baselines of FC readings; the list owns its entries until DeleteAllDevicesInLinkStatusList.
MORIX_LinkStatus* g_pLinkStatusList = nullptr;
MORIX_LinkStatus* g_pLinkStatusSavedList = nullptr;
// Only read here. The caller has to count the runs, and the value 1 makes a reading without flags
// keep baselines.
int32_t g_iRunCount = 0;
int32_t g_bRefreshTotal = 0;
int32_t g_bRefreshCurrent = 0;
int32_t g_bResetStat = 0;

MORIX_LinkStatus* GetLinkStatus(SDMDevice* device) { return read_link_status(fc_flavour(), device); }

MORIX_LinkStatus* GetFCoELinkStatus(SDMDevice* device) { return read_link_status(fcoe_flavour(), device); }

// Builds a fresh list with all counters 0 and resets nothing in the driver. It does not use the
// mode flags or baselines, and its entries carry no time stamp.
MORIX_LinkStatus* ResetCurrentLinkStatus(SDMDevice* device) {
    OwnedEntry first = new_entry();
    if (first == nullptr) {
        CoreLogMessage(kError, "GetLinkStatus: Unable to allocate memory for return result!");
        return nullptr;
    }
    if (device == nullptr) return no_adapter_head(fc_flavour(), std::move(first));
    OwnedList list(first.release());
    MORIX_LinkStatus& head = *list;
    // Takes the port type here, where a normal reading puts MORIX_PORT_ENTRY_LOOP_ID.
    head.iLoopID = device->DevicePortProperty.PortType;
    fill_port_identity(head, *device);
    MORIX_LinkStatus* tail = &head;
    for (const SDMTarget* target = device->DeviceTargetList.Head; target != nullptr; target = target->Next)
        if (OwnedEntry entry = zeroed_target_entry(*device, *target)) tail = append_result(tail, std::move(entry));
    return list.release();
}

void FreeLinkStatusResultList(MORIX_LinkStatus* list) {
    TUVOLogMessage(kDebug, "FreeLinkStatusResultList: Enter...");
    while (list != nullptr) {
        // Saved first, because the entry cannot be read once it is freed. A null list frees
        // nothing.
        MORIX_LinkStatus* next = list->Next;
        TUVOLogMessage(kDebug, "FreeLinkStatusResultList: Freeing %02x:%02x:%02x...", list->acPortID[0],
                       list->acPortID[1], list->acPortID[2]);
        CoreFree(list);
        list = next;
    }
    TUVOLogMessage(kDebug, "FreeLinkStatusResultList: Exit");
}

// On success the list takes ownership, so the caller must neither free the entry nor leave it
// linked in a result list.
uint32_t AddLinkStatusToLinkStatusList(MORIX_LinkStatus* entry) { return append(g_pLinkStatusList, entry); }

uint32_t AddLinkStatusToLinkStatusSavedList(MORIX_LinkStatus* entry) { return append(g_pLinkStatusSavedList, entry); }

MORIX_LinkStatus* FindDeviceInLinkStatusList(const MORIX_LinkStatus* entry) {
    return find_in(g_pLinkStatusList, entry);
}

MORIX_LinkStatus* FindDeviceInLinkStatusSavedList(const MORIX_LinkStatus* entry) {
    return find_in(g_pLinkStatusSavedList, entry);
}

void DeleteAllDevicesInLinkStatusList(void) {
    // Both flavours are emptied together, and pointers obtained from the two find functions are no
    // longer valid afterwards.
    delete_all(g_pLinkStatusList);
    delete_all(g_pLinkStatusSavedList);
}

uint32_t ResetLinkStatus(SDMDevice* device) {
    TUVOLogMessage(kDebug, "ResetLinkStatus:  Enter...");
    std::uint32_t status = MORIX_TOOL_ADAPTER_NOT_FOUND;
    if (device != nullptr) {
        // The counts held in the device record are cleared before the driver is asked, so they are
        // 0 even when the driver's reset fails and an error is returned.
        device->DeviceStatistics = STATISTICS{};
        device->LastIOCount = 0;
        device->LastMegabyteCount = 0;
        device->LastPollTime = 0;
        const SDStatusCode sd = SDResetStatistics(device->DeviceHandle, 0);
        TUVOLogMessage(kDebug, "ResetLinkStatus: SDResetStatistics() return 0x%x(%s)", sd, SDGetErrorString(sd));
        status = sd == SD_ERR_NONE ? kDone : MORIX_LINK_STATS_RESET_FAILED;
    }
    TUVOLogMessage(kDebug, "ResetLinkStatus:  Return %d", static_cast<int>(status));
    return status;
}

uint32_t ResetFwPrivStatsCounters(SDMDevice* device, uint32_t option) {
    TUVOLogMessage(kDebug, "ResetFwPrivStatsCounters:  Enter...");
    // The vector's allocation can throw, and an exception must not leave a function with C
    // linkage, so the work runs inside the boundary helper.
    const uint32_t status = morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        if (device == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
        std::vector<std::uint8_t> record(kRecordSize);
        // The option selects the action and is narrowed to 16 bits, so values above 65535 would
        // lose their upper part.
        const SDStatusCode sd = SDGetPrivStatsEx(device->DeviceHandle, 0, record.data(),
                                                 static_cast<SD_UINT32>(record.size()), static_cast<SD_UINT16>(option));
        TUVOLogMessage(kDebug, "ResetFwPrivStatsCounters: SDGetPrivStatsEx() return 0x%x(%s)", sd,
                       SDGetErrorString(sd));
        return sd == SD_ERR_NONE ? kDone : MORIX_PRIV_STATS_RESET_FAILED;
    });
    TUVOLogMessage(kDebug, "ResetFwPrivStatsCounters:  Return %d", static_cast<int>(status));
    return status;
}

uint32_t ResetLinkStatusCounters(SDMDevice* device) {
    if (device == nullptr) {
        report(false, morix::kAdapterNotFoundText);
        return MORIX_TOOL_ADAPTER_NOT_FOUND;
    }
    // Any failure is reduced to false here, so the caller gets MORIX_LINK_STATS_RESET_FAILED and
    // not the more exact code, which remains in the debug log.
    const bool done = ResetFwPrivStatsCounters(device, FW_PRIV_STATS_RESET_LINK) == kDone;
    char text[256];
    std::snprintf(
        text, sizeof text,
        done ? "FW counters of HBA %u (%.*s) reset successfully" : "Unable to reset fw counters of HBA %u (%.*s)!",
        device->DeviceNumber, model_length(*device), device->DeviceNodeProperty.Model);
    report(done, text);
    return done ? kDone : MORIX_LINK_STATS_RESET_FAILED;
}

}  // extern "C"
