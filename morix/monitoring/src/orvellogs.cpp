// The FCoE engine's text logs: the engine's layout of its logs, the logs
// switched on in the tool configuration file, and the entries of one log
// shown from the ring's head. Every reply is read within the length the
// engine reported: records and entries that do not lie wholly inside it
// are left out and logged.
#include "morix/orvellogs.h"

#include "adapterviews_internal.h"
#include "coreutil_internal.h"
#include "diagnostics_threads.h"
#include "field_text.h"
#include "orvelinfo_internal.h"

#include "brenik/byteorder.h"
#include "morix/adapterlist.h"
#include "morix/logmessage.h"
#include "morix/print.h"
#include "morix/tuvoprefs.h"
#include "morix/utils.h"
#include "morix/xml_converged.h"
#include "morix/xml_report.h"
#include "morix_boundary.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>

namespace {

using morix::monitoring::EngineReadOutcome;
using morix::monitoring::EngineReply;
using morix::monitoring::kListRule;
using morix::monitoring::kLogRule;
using morix::monitoring::kNoEngine;
using morix::monitoring::kNoMemory;
using morix::monitoring::rule;

constexpr int kDebug = MESSAGE_TYPE_DEBUG;

// The layout reply: the number of logs, then 28-byte records from 4.
constexpr std::size_t kLayoutRecordsAt = 4;
// The fields read from a record end at byte 8 + 15 = 23; the rest of the 28 bytes is left alone
// but still counts for the step to the next record.
constexpr std::size_t kLayoutRecordSize = 28;
constexpr std::size_t kRecordIdAt = 0;
constexpr std::size_t kRecordEntriesAt = 2;
constexpr std::size_t kRecordEntrySizeAt = 4;
constexpr std::size_t kRecordNameAt = 8;
constexpr std::size_t kRecordNameSize = 15;
// The log reply: the head, then the entries from 4.
constexpr std::size_t kLogEntriesAt = 4;
constexpr std::uint32_t kLayoutContext = 0;

// Head of the layout list. BuildLogTableEntryList() appends to it and never clears it, so a read
// that is not followed by FreeOrvelLogTableList() leaves its entries in front of those of the next
// one. Printing a log depends on this list for the entry count and size.
OrvelLogTableEntry *g_pOrvelLogTableList = nullptr;
// Head of the list of logs switched on in the configuration. It is separate from the layout list;
// a log is listed or displayed when both lists hold it.
EnabledLogEntry *g_pEnabledLogTypeList = nullptr;

// The logs this system can switch on, in the order the list keeps them.
struct LogSwitch {
    const char *key;
    // PrintOrvelLogTableList() compares this name with the one the engine reports, in addition to
    // the id, so a changed spelling here would drop the log from the listing.
    const char *name;
    std::uint32_t id;
};
constexpr std::array<LogSwitch, 10> kLogSwitches = {{
    {"node.orvel.logs.debug.enable", "Debug", 0},
    {"node.orvel.logs.learn.enable", "Learn", 1},
    {"node.orvel.logs.fcingress.enable", "FC ACL Ingress", 2},
    {"node.orvel.logs.fcegress.enable", "FC ACL Egress", 3},
    {"node.orvel.logs.ethernetingress.enable", "Eth ACL Ingress", 4},
    {"node.orvel.logs.ethernetegress.enable", "Eth ACL Egress", 5},
    {"node.orvel.logs.mgmtmsgsent.enable", "Mgmt Msgs Sent", 6},
    {"node.orvel.logs.mgmtmsgrecd.enable", "Mgmt Msgs Recd", 7},
    {"node.orvel.logs.linkevents.enable", "Link Events", 8},
    {"node.orvel.logs.dcx.enable", "DCX", 9},
}};

// The text of a name field of the engine: up to its first zero byte.
std::string_view record_text(const std::uint8_t *field, std::size_t size) {
    const auto *text = reinterpret_cast<const char *>(field);
    // The search stops at `size`, so a field without a zero byte gives its full length. The result
    // is a view into the reply and must be used while the reply is still held.
    return {text, strnlen(text, size)};
}

std::string not_found_text(const SDMDevice &device, std::uint32_t id) {
    return morix::inventory::format_message(
        "Unable to find matching Log ID (Log id=%d) in database of selected FCoE engine (HBA %u - %s)!",
        static_cast<int>(id), device.DeviceNumber, morix::view_model_text(device).c_str());
}

// The caller vouches that a whole record lies inside the reply from `at` on; nothing is checked
// again here. The second record starts at 4 + 28 = 32, so its id is at 32, its entry count at 34,
// its entry size at 36 and its name at 40 to 54.
std::uint32_t append_layout_record(std::span<const std::uint8_t> reply, std::size_t at) {
    auto *entry = static_cast<OrvelLogTableEntry *>(CoreZMalloc(sizeof(OrvelLogTableEntry)));
    if (entry == nullptr) {
        TUVOLogMessage(kDebug, "BuildLogTableEntryList: Unable to allocate memory for a log table entry!");
        return MORIX_TOOL_OUT_OF_MEMORY;
    }
    const std::uint8_t *record = reply.data() + at;
    entry->Offset = static_cast<std::uint32_t>(at);
    // The engine's numbers are little-endian and 16 bits wide, so the bytes 02 00 are id 2 on any
    // host.
    entry->LogID = brenik::le::load16(record + kRecordIdAt);
    entry->NumEntries = brenik::le::load16(record + kRecordEntriesAt);
    entry->EntrySize = brenik::le::load16(record + kRecordEntrySizeAt);
    morix::inventory::copy_terminated(record_text(record + kRecordNameAt, kRecordNameSize), entry->Name,
                                      sizeof entry->Name);
    // Leading blanks would make the later comparison with the configured log names fail.
    LTrim(entry->Name);
    TUVOLogMessage(kDebug, "BuildLogTableEntryList: offset=%u id=%u entries=%u size=%u name=%s", entry->Offset,
                   entry->LogID, entry->NumEntries, entry->EntrySize, entry->Name);
    // From here on the list owns the entry. Its zeroed Next ends the list, and appending at the
    // tail keeps the engine's order.
    morix::monitoring::append_entry(g_pOrvelLogTableList, entry);
    return 0;
}

std::uint32_t layout_read(SDMDevice &device) {
    EngineReply reply;
    switch (morix::monitoring::read_engine_info(device, ORVEL_INFO_LOG_LAYOUT, kLayoutContext, reply)) {
    case EngineReadOutcome::no_request_memory:
        morix::diag::show_run_message(kNoMemory);
        return MORIX_TOOL_OUT_OF_MEMORY;
    case EngineReadOutcome::refused:
        morix::diag::show_run_message(morix::adapter_message(
            "Error getting log entry layout of selected FCoE engine (HBA %u - %s)!", device));
        return MORIX_ORVEL_LAYOUT_FAILED;
    case EngineReadOutcome::no_copy_memory:
        return MORIX_TOOL_OUT_OF_MEMORY;
    case EngineReadOutcome::ok:
        break;
    }
    // The builder copies what it needs into its own entries, so the reply may be freed on return.
    return BuildLogTableEntryList(reply.block.get(), reply.length);
}

// PrintSpecificLogData() writes its failures to the log alone; this turns its codes into text for
// the user. A result of 0 or any other code shows nothing.
void show_printer_failure(SDMDevice &device, std::uint32_t id, std::uint32_t result) {
    switch (result) {
    case MORIX_ORVEL_NO_LOG_DATA: morix::diag::show_run_message("No Data"); break;
    case MORIX_ORVEL_LOG_NOT_FOUND: morix::diag::show_run_message(not_found_text(device, id)); break;
    case MORIX_TOOL_OUT_OF_MEMORY: morix::diag::show_run_message(kNoMemory); break;
    default: break;
    }
}

// The log's id is sent as the context of the request. The layout list must already be filled,
// because the reply carries the ring's head and the entries but not their count or size, which the
// plain printer looks up in the list.
std::uint32_t log_read(SDMDevice &device, std::uint32_t id) {
    EngineReply reply;
    switch (morix::monitoring::read_engine_info(device, ORVEL_INFO_LOG_DATA, id, reply)) {
    case EngineReadOutcome::no_request_memory:
        morix::diag::show_run_message(kNoMemory);
        return MORIX_TOOL_OUT_OF_MEMORY;
    case EngineReadOutcome::refused:
        morix::diag::show_run_message(morix::inventory::format_message(
            "Error getting log data (Log ID %d) of selected FCoE engine (HBA %u - %s)!", static_cast<int>(id),
            device.DeviceNumber, morix::view_model_text(device).c_str()));
        return MORIX_ORVEL_LOG_READ_FAILED;
    case EngineReadOutcome::no_copy_memory:
        return MORIX_TOOL_OUT_OF_MEMORY;
    case EngineReadOutcome::ok:
        break;
    }
    // The mode is read once, so the choice of printer and the choice between footer and message
    // cannot disagree.
    const bool xml = bXmlOutPut != 0;
    const std::uint32_t result =
        xml ? static_cast<std::uint32_t>(
                  XML_EmitPrintSpecificLogData(&device, reply.block.get(), reply.length, static_cast<int>(id), 0, 0))
            : PrintSpecificLogData(reply.block.get(), reply.length, id);
    if (xml) {
        // The XML form wrote its own failure status; the footer ends the report.
        XML_EmitMainFooter();
    } else {
        show_printer_failure(device, id, result);
    }
    return result;
}

}  // namespace

namespace morix::monitoring {

void print_engine_list_heading(const SDMDevice &device) {
    zefxPrint("%s\n", rule(kListRule).c_str());
    zefxPrint("HBA Model                      : %s\n", morix::view_model_text(device).c_str());
    zefxPrint("HBA Description                : %s\n", morix::adapter_description_text(device).c_str());
}

std::string engine_entry_text(std::span<const std::uint8_t> entry) {
    // One character more than the cap leaves room for the terminator. Of an entry of 300 bytes,
    // 255 are copied and the zero goes to index 255.
    std::array<char, kEntryTextMax + 1> text{};
    const std::size_t length = std::min(entry.size(), kEntryTextMax);
    if (length != 0) std::memcpy(text.data(), entry.data(), length);
    text[length] = '\0';
    Trim(text.data());
    return text.data();
}

}  // namespace morix::monitoring

extern "C" {

uint32_t BuildLogTableEntryList(const uint8_t *data, uint32_t length) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> std::uint32_t {
        // Null data makes an empty reply whatever length is passed, which then builds nothing and
        // returns 0.
        const std::span<const std::uint8_t> reply(data, data != nullptr ? length : 0);
        const std::uint32_t n = reply.size() >= 2 ? brenik::le::load16(reply.data()) : 0;
        const std::size_t complete =
            reply.size() >= kLayoutRecordsAt ? (reply.size() - kLayoutRecordsAt) / kLayoutRecordSize : 0;
        // The smaller of the claimed and the complete records wins. A reply of 70 bytes that
        // claims 3 logs holds (70 - 4) / 28 = 2 whole records, so 2 are built and 1 is logged as
        // beyond the reply.
        const auto built = static_cast<std::uint32_t>(std::min<std::size_t>(n, complete));
        TUVOLogMessage(kDebug, "BuildLogTableEntryList: %u logs in a reply of %zu bytes", n, reply.size());
        if (built < n)
            TUVOLogMessage(kDebug, "BuildLogTableEntryList: %u layout records lie beyond the reply", n - built);
        for (std::uint32_t i = 0; i < built; ++i)
            if (const std::uint32_t status = append_layout_record(reply, kLayoutRecordsAt + i * kLayoutRecordSize);
                status != 0)
                return status;
        return 0;
    });
}

uint32_t GetOrvelLogEntryLayout(SDMDevice *device) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> std::uint32_t {
        if (device == nullptr) {
            morix::diag::show_run_message(kNoEngine);
            return MORIX_TOOL_ADAPTER_NOT_FOUND;
        }
        return layout_read(*device);
    });
}

// With duplicate ids the first entry in the list is returned. The entry stays owned by the list,
// so the pointer must not be used after FreeOrvelLogTableList().
OrvelLogTableEntry *FindLogEntryInOrvelLogTableList(uint32_t logID) {
    for (OrvelLogTableEntry *e = g_pOrvelLogTableList; e != nullptr; e = e->Next)
        if (e->LogID == logID) return e;
    return nullptr;
}

OrvelLogTableEntry *GetOrvelLogTableList(void) { return g_pOrvelLogTableList; }

uint32_t GetTotalEntriesInOrvelLogTableList(void) { return morix::monitoring::count_entries(g_pOrvelLogTableList); }

void FreeOrvelLogTableList(void) {
    morix::free_chain(g_pOrvelLogTableList, &OrvelLogTableEntry::Next);
}

// Appends the logs whose key has a nonzero value. The list is not cleared first, so each call
// needs a FreeEnabledLogList() after it, or the logs appear twice.
int BuildEnableLogsList(void) {
    int appended = 0;
    for (const LogSwitch &s : kLogSwitches) {
        if (TUVOPreferenceGetKeyValue(s.key, 0) == 0) continue;
        auto *entry = static_cast<EnabledLogEntry *>(CoreZMalloc(sizeof(EnabledLogEntry)));
        // A failed allocation costs this one log and the loop goes on; the returned count covers
        // just those appended.
        if (entry == nullptr) {
            TUVOLogMessage(kDebug, "BuildEnableLogsList: Unable to allocate memory for log %s!", s.name);
            continue;
        }
        morix::inventory::copy_terminated(s.name, entry->Name, sizeof entry->Name);
        entry->LogID = s.id;
        AddEnabledLogList(entry);
        ++appended;
    }
    TUVOLogMessage(kDebug, "BuildEnableLogsList: %d logs enabled", appended);
    return appended;
}

int AddEnabledLogList(EnabledLogEntry *entry) {
    if (entry != nullptr) {
        // An entry is always added as the new tail, so a link it still carried is cut here. The
        // list takes the entry over and FreeEnabledLogList() releases it. A null entry is ignored,
        // with the same return value of 0.
        entry->Next = nullptr;
        morix::monitoring::append_entry(g_pEnabledLogTypeList, entry);
    }
    return 0;
}

int FreeEnabledLogList(void) {
    morix::free_chain(g_pEnabledLogTypeList, &EnabledLogEntry::Next);
    return 0;
}

EnabledLogEntry *GetOrvelEnabledLogList(void) { return g_pEnabledLogTypeList; }

// A null name matches by id alone, as DisplayOrvelLogDataPerLogID() asks it; the listing passes
// the name as well and needs both to agree.
int FindEntryInEnabledLogList(const char *name, uint32_t logID) {
    for (const EnabledLogEntry *e = g_pEnabledLogTypeList; e != nullptr; e = e->Next)
        if (e->LogID == logID && (name == nullptr || striscmp(name, e->Name) == 0)) return 1;
    return 0;
}

// Shows the logs found in both lists, in the order of the layout list, so both must be built
// beforehand. Without a device the heading is left out and the logs are still shown.
void PrintOrvelLogTableList(SDMDevice *device) {
    morix::at_c_boundary<morix::NoStatusOutcomes>([&] {
        const std::string line = rule(kListRule);
        if (device != nullptr) morix::monitoring::print_engine_list_heading(*device);
        for (const OrvelLogTableEntry *e = g_pOrvelLogTableList; e != nullptr; e = e->Next) {
            // The name is terminated and without leading blanks since the build.
            if (FindEntryInEnabledLogList(e->Name, e->LogID) == 0) continue;
            zefxPrint("%s\n", line.c_str());
            zefxPrint("Log ID                           : %d\n", static_cast<int>(e->LogID));
            zefxPrint("Log Name                         : %s\n", e->Name);
            zefxPrint("Number of Entries                : %d\n", static_cast<int>(e->NumEntries));
        }
    });
}

uint32_t ListOrvelLogEntryLayOut(SDMDevice *device) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> std::uint32_t {
        if (device == nullptr) return MORIX_ORVEL_LAYOUT_FAILED;
        // A failed read leaves what it built in the list; the next read
        // appends behind it.
        if (const std::uint32_t status = GetOrvelLogEntryLayout(device); status != 0) return status;
        // The count is not needed: with no log switched on, the listing is just its heading and
        // the result is still 0.
        BuildEnableLogsList();
        PrintOrvelLogTableList(device);
        FreeEnabledLogList();
        FreeOrvelLogTableList();
        return 0;
    });
}

uint32_t PrintSpecificLogData(const uint8_t *data, uint32_t length, uint32_t logID) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> std::uint32_t {
        if (data == nullptr) {
            TUVOLogMessage(kDebug, "PrintSpecificLogData: No data");
            return MORIX_ORVEL_NO_LOG_DATA;
        }
        // The layout gives the entry count and size that cut the reply into entries, so a log
        // without a layout entry cannot be printed.
        const OrvelLogTableEntry *layout = FindLogEntryInOrvelLogTableList(logID);
        if (layout == nullptr) {
            TUVOLogMessage(kDebug, "PrintSpecificLogData: log %u is not in the layout", logID);
            return MORIX_ORVEL_LOG_NOT_FOUND;
        }
        const std::string line = rule(kLogRule);
        zefxPrint("%s\n", line.c_str());
        zefxPrint("LogID=%d LogName=%s\n", static_cast<int>(logID), layout->Name);
        zefxPrint("%s\n", line.c_str());
        const std::span<const std::uint8_t> reply(data, length);
        // The head is the index of the entry to show first. With 5 entries and a head of 3 the
        // order is 3, 4, 0, 1, 2; at 16 bytes each, entry 3 starts at 4 + 48 = 52. A reply too
        // short for a head starts at 0.
        const std::uint32_t head = reply.size() >= 2 ? brenik::le::load16(reply.data()) : 0;
        bool printed = false;
        const std::uint64_t outside = morix::monitoring::walk_ring_entries(
            reply, kLogEntriesAt, layout->NumEntries, layout->EntrySize, head, [&](std::span<const std::uint8_t> entry) {
                const std::string text = morix::monitoring::engine_entry_text(entry);
                // Entries that are blank after trimming are passed over and do not count as
                // printed, so a log of nothing but blank entries ends with the "No data" line and
                // a result of 0.
                if (text.empty()) return;
                zefxPrint("%s\n", text.c_str());
                printed = true;
            });
        // Five entries of 16 bytes need 84 bytes. A reply of 60 holds (60 - 4) / 16 = 3 of them,
        // so 2 are reported here.
        if (outside != 0)
            TUVOLogMessage(kDebug, "PrintSpecificLogData: %llu entries of log %u lie beyond the reply of %u bytes",
                           static_cast<unsigned long long>(outside), logID, length);
        if (!printed) zefxPrint("No data\n");
        return 0;
    });
}

// Reads and prints one log but does not build the layout list; a caller has to run
// GetOrvelLogEntryLayout() first and free the list afterwards, as DisplayOrvelLogDataPerLogID()
// does.
uint32_t PrintOrvelLogDataPerLogID(SDMDevice *device, uint32_t logID) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> std::uint32_t {
        if (device == nullptr) {
            morix::diag::show_run_message(kNoEngine);
            return MORIX_TOOL_ADAPTER_NOT_FOUND;
        }
        return log_read(*device, logID);
    });
}

uint32_t DisplayOrvelLogDataPerLogID(SDMDevice *device, uint32_t logID) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> std::uint32_t {
        if (device == nullptr) {
            morix::diag::show_run_message(kNoEngine);
            return MORIX_TOOL_ADAPTER_NOT_FOUND;
        }
        std::uint32_t result = GetOrvelLogEntryLayout(device);
        if (result == 0) {
            BuildEnableLogsList();
            // A log the layout lacks is not asked for: the printer would
            // refuse it, and an engine may refuse an id it does not keep.
            if (FindEntryInEnabledLogList(nullptr, logID) != 0 && FindLogEntryInOrvelLogTableList(logID) != nullptr) {
                result = PrintOrvelLogDataPerLogID(device, logID);
            } else {
                morix::diag::show_run_message(not_found_text(*device, logID));
                result = MORIX_ORVEL_LOG_NOT_FOUND;
            }
            // The enabled list exists only when the layout read succeeded, so it is freed inside
            // this branch. The layout list is freed in either case, since a read that failed
            // partway may have left entries in it.
            FreeEnabledLogList();
        }
        FreeOrvelLogTableList();
        return result;
    });
}

}  // extern "C"
