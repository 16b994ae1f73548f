// The FCoE engine's text logs over the simulated engine: which logs the
// layout listing shows, the switches that decide which log may be read, the
// ring order from the head, the replies whose bounds do not hold (a head
// past the ring, records and entries cut by the reply, long entries), the
// engine's refusals, and the XML form of a log.
#include "morix/orvellogs.h"

#include "adapterviews_internal.h"
#include "seams.h"

#include "morix/morix_status.h"
#include "morix/orvelutils.h"
#include "morix/sdmdevice.h"
#include "morix/tuvoprefs.h"
#include "morix/xml_converged.h"
#include "morix/xml_report.h"

#include "../../diagnostics/tests/console_test_support.h"
#include "../../report/tests/xml_test.h"
#include "bk_test_host.h"
#include "bksim/control.h"
#include "brenik/files.h"
#include "brenik/paths.h"
#include "orvel_test_support.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using bktest::json;
using consoletest::console_text;
using consoletest::XmlOutput;
using orveltest::kPort0;
using orveltest::kPort1;
using orveltest::port;

// The InfoDataType values of the two get information requests: the log layout and the entries of
// one log. The same numbers tell the simulated engine which reply to cut short or refuse.
constexpr std::uint32_t kLayoutType = 1;
constexpr std::uint32_t kLogType = 2;
constexpr std::uint32_t kDriverFailure = 1;  // a driver status the FC library reports as a failure
const std::string kListRule(54, '-');
const std::string kLogRule(35, '-');

// The 0x8432 adapter with its engine holding `logs`, reached through its
// two FC ports.
json engine_host(const json& logs) {
    return orveltest::engine_host({{"logs", logs}}, true, orveltest::kEngineAdapterId);
}

// The number of entries is the number of texts. The head is passed on unchecked, so a test can
// place it past the ring, and entry_size is the distance in bytes from one entry to the next in
// the reply.
json engine_log(int id, const std::string& name, const std::vector<std::string>& texts, int head = 0,
                int entry_size = 64) {
    return {{"id", id}, {"name", name}, {"texts", texts}, {"head", head}, {"entry_size", entry_size}};
}

// The tool's configuration file with these switches on.
void switch_on(const std::vector<std::string>& keys) {
    const std::string dir = brenik::paths::resolve("/tmp/orvel-logs-installation");
    ASSERT_TRUE(brenik::paths::make_dirs(dir, false));
    // The directory has to exist before the file is written into it, and the installation
    // directory is set before the reference file is chosen. The setter gets the path with a
    // closing slash.
    TUVOSetInstallationDir((dir + "/").c_str());
    TUVOSetReferenceFile();
    std::string preferences;
    // Every key given becomes one line such as node.orvel.logs.dcx.enable=1. The file is written
    // whole, so a switch left out here is missing from it, which the tests count on as switched
    // off.
    for (const std::string& key : keys) preferences += key + "=1\n";
    ASSERT_TRUE(brenik::files::write_atomic(dir + "/" TUVO_CONFIG_FILE_NAME, preferences, 0644));
}

// In the enabled list Debug has id 0, Link Events id 8 and DCX id 9; a log is shown when its
// switch is on and the engine's layout has it too.
constexpr const char* kDebugKey = "node.orvel.logs.debug.enable";
constexpr const char* kLearnKey = "node.orvel.logs.learn.enable";
constexpr const char* kLinkEventsKey = "node.orvel.logs.linkevents.enable";
constexpr const char* kDcxKey = "node.orvel.logs.dcx.enable";

// The format needs %d, %u and %s in this order: log id, device number, model text. about_engine
// below serves the messages without a log id.
std::string about(const char* format, int id) {
    const SDMDevice& device = port(kPort0);
    char text[256];
    std::snprintf(text, sizeof text, format, id, device.DeviceNumber, morix::view_model_text(device).c_str());
    return text;
}

// A message about the engine of port 1: "(HBA %u - %s)" filled in.
std::string about_engine(const char* format) {
    const SDMDevice& device = port(kPort0);
    char text[256];
    std::snprintf(text, sizeof text, format, device.DeviceNumber, morix::view_model_text(device).c_str());
    return text;
}

std::string not_found(int id) {
    return about("Unable to find matching Log ID (Log id=%d) in database of selected FCoE engine (HBA %u - %s)!\n",
                 id);
}

// The header lines of a shown log.
std::string log_head(int id, const std::string& name) {
    return kLogRule + "\nLogID=" + std::to_string(id) + " LogName=" + name + "\n" + kLogRule + "\n";
}

std::string display(std::uint32_t id, std::uint32_t* result) {
    return console_text([&] { *result = DisplayOrvelLogDataPerLogID(&port(kPort0), id); });
}

// The reply of one get information, as the engine gave it.
std::vector<std::uint8_t> engine_reply(std::uint32_t type, std::uint32_t context) {
    std::vector<std::uint8_t> request(sizeof(OrvelMgtRecord), 0);
    auto* r = reinterpret_cast<OrvelMgtRecord*>(request.data());
    r->iParam = ORVEL_OP_MANAGE;
    r->Operation = ORVEL_MANAGE_GET_INFO;
    r->InfoDataType = type;
    r->InfoContext = context;
    OrvelManage(&port(kPort0), r);
    // The reply is not returned by OrvelManage but kept by the library, so it is fetched right
    // after the call. A null or refused reply gives an empty vector, the same as a reply of no
    // bytes.
    const OrvelMgtRecord* result = GetOrvelMgtStatus();
    if (result == nullptr || result->Status != 0) return {};
    // Copies the reply, so later engine requests cannot change what the caller holds. The reported
    // TotalByteCount sets the length, which is how a cut reply becomes shorter here.
    return {result->DataBytes, result->DataBytes + result->TotalByteCount};
}

// ---- the layout listing ------------------------------------------------------------------

TEST(OrvelLogLayout, ShowsSwitchedOnLogsWhoseNamesMatchApartFromCase) {
    // Each log tests one rule: debug differs from Debug in case only and is listed; Learning has
    // its switch on but a name that does not match the enabled list; Link Events is switched off;
    // DCX is listed without its leading blank and tab.
    const json logs = json::array({engine_log(0, "debug", {}), engine_log(1, "Learning", {}),
                                   engine_log(8, "Link Events", {"a"}), engine_log(9, " \tDCX", {"a", "b"})});
    orveltest::on_cna_host(engine_host(logs), [] {
        switch_on({kDebugKey, kLearnKey, kDcxKey});
        std::uint32_t result = 1;
        const std::string text = console_text([&] { result = ListOrvelLogEntryLayOut(&port(kPort0)); });
        EXPECT_EQ(result, 0u);
        const std::string expected_logs = kListRule +
                                           "\nLog ID                           : 0\n"
                                           "Log Name                         : debug\n"
                                           "Number of Entries                : 0\n" +
                                           kListRule +
                                           "\nLog ID                           : 9\n"
                                           "Log Name                         : DCX\n"
                                           "Number of Entries                : 2\n";
        EXPECT_EQ(text.rfind(kListRule + "\nHBA Model                      : " + morix::view_model_text(port(kPort0)),
                             0),
                  0u)
            << text;
        EXPECT_NE(text.find("HBA Description                : "), std::string::npos);
        // Guards the substr below, whose start would wrap round for a shorter text. Comparing the
        // end of the listing also shows that neither Learning nor Link Events is printed between
        // the two logs.
        ASSERT_GE(text.size(), expected_logs.size());
        EXPECT_EQ(text.substr(text.size() - expected_logs.size()), expected_logs) << text;
        // Both lists are gone after the command.
        EXPECT_EQ(GetOrvelLogTableList(), nullptr);
        EXPECT_EQ(GetOrvelEnabledLogList(), nullptr);
    });
}

TEST(OrvelLogLayout, ParserKeepsOnlyCompleteRecords) {
    // Three logs announced, two and a half records present.
    std::vector<std::uint8_t> reply(4 + 28 * 2 + 14, 0);
    reply[0] = 3;
    for (std::uint8_t i = 0; i < 3; ++i) {
        const std::size_t at = 4 + 28 * i;
        // The records start at 4, 32 and 60 and the reply has 74 bytes. The third record's fields
        // end at 68 and are still written, so id 12 is readable in the reply although its record
        // would need 88 bytes; the parser has to leave it out.
        if (at + 8 > reply.size()) break;
        reply[at] = static_cast<std::uint8_t>(10 + i);
        reply[at + 2] = 5;
        // Low byte first: 0x2C and 0x01 make 0x012C, an entry size of 300.
        reply[at + 4] = 0x2C;
        reply[at + 5] = 0x01;
    }
    const char name[] = "\t 0123456789ABCDEF";  // longer than the field
    // Copies 15 bytes into the first record's name: a tab, a space and the 13 characters up to C.
    // The parser drops the two blanks, which leaves 0123456789ABC.
    std::copy(name, name + 15, reply.begin() + 4 + 8);
    ASSERT_EQ(BuildLogTableEntryList(reply.data(), static_cast<std::uint32_t>(reply.size())), 0u);
    ASSERT_EQ(GetTotalEntriesInOrvelLogTableList(), 2u);
    const OrvelLogTableEntry* first = FindLogEntryInOrvelLogTableList(10);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->Offset, 4u);
    EXPECT_EQ(first->NumEntries, 5u);
    EXPECT_EQ(first->EntrySize, 300u);
    EXPECT_STREQ(first->Name, "0123456789ABC");
    EXPECT_EQ(FindLogEntryInOrvelLogTableList(11)->Offset, 32u);
    EXPECT_EQ(FindLogEntryInOrvelLogTableList(12), nullptr);
    // Replies too short for the count build nothing; a second parse appends.
    for (const std::uint32_t length : {0u, 1u, 3u, 31u})
        EXPECT_EQ(BuildLogTableEntryList(reply.data(), length), 0u);
    EXPECT_EQ(BuildLogTableEntryList(nullptr, 100), 0u);
    // The call with 31 bytes had the count but only 27 bytes of the first record. These calls
    // return 0 as well, so the return value does not tell a caller whether a record was added; the
    // list has to be asked.
    EXPECT_EQ(GetTotalEntriesInOrvelLogTableList(), 2u);
    // 32 bytes are the count and exactly one record. Id 10 is now in the list twice, so a caller
    // that wants a fresh list has to free the old one first.
    ASSERT_EQ(BuildLogTableEntryList(reply.data(), 32), 0u);
    EXPECT_EQ(GetTotalEntriesInOrvelLogTableList(), 3u);
    FreeOrvelLogTableList();
    EXPECT_EQ(GetOrvelLogTableList(), nullptr);
}

TEST(OrvelLogLayout, EnabledListFollowsTheSwitches) {
    orveltest::on_cna_host(engine_host(json::array()), [] {
        switch_on({kDcxKey, kDebugKey, kLinkEventsKey});
        // The return value is the number of logs listed. The list runs by id, 0, 8, 9, and not in
        // the order of the lines in the file, where DCX comes first.
        EXPECT_EQ(BuildEnableLogsList(), 3);
        std::vector<std::pair<std::uint32_t, std::string>> listed;
        for (const EnabledLogEntry* e = GetOrvelEnabledLogList(); e != nullptr; e = e->Next)
            listed.emplace_back(e->LogID, e->Name);
        const std::vector<std::pair<std::uint32_t, std::string>> expected = {
            {0, "Debug"}, {8, "Link Events"}, {9, "DCX"}};
        EXPECT_EQ(listed, expected);
        // A match needs the id and the whole name, compared without regard to case. A null name
        // matches on the id alone, and Debug with id 9 fails because the two belong to different
        // entries.
        EXPECT_EQ(FindEntryInEnabledLogList("LINK EVENTS", 8), 1);
        EXPECT_EQ(FindEntryInEnabledLogList("Link Event", 8), 0);
        EXPECT_EQ(FindEntryInEnabledLogList(nullptr, 9), 1);
        EXPECT_EQ(FindEntryInEnabledLogList(nullptr, 1), 0);
        EXPECT_EQ(FindEntryInEnabledLogList("Debug", 9), 0);
        EXPECT_EQ(FreeEnabledLogList(), 0);
        EXPECT_EQ(GetOrvelEnabledLogList(), nullptr);
    });
}

// ---- one log --------------------------------------------------------------------------

TEST(OrvelLogDisplay, SwitchesAndTheLayoutDecide) {
    const json logs = json::array({engine_log(0, "Debug", {"one"}), engine_log(8, "Link Events", {"up"})});
    orveltest::on_cna_host(engine_host(logs), [] {
        switch_on({kDebugKey, kDcxKey});
        std::uint32_t result = 0;
        // Listed by the engine but switched off.
        EXPECT_EQ(display(8, &result), not_found(8));
        EXPECT_EQ(result, MORIX_ORVEL_LOG_NOT_FOUND);
        // Switched on but not in the engine's layout.
        EXPECT_EQ(display(9, &result), not_found(9));
        EXPECT_EQ(result, MORIX_ORVEL_LOG_NOT_FOUND);
        // Switched on and listed.
        EXPECT_EQ(display(0, &result), log_head(0, "Debug") + "one\n");
        EXPECT_EQ(result, 0u);
        EXPECT_EQ(GetOrvelLogTableList(), nullptr);
        EXPECT_EQ(GetOrvelEnabledLogList(), nullptr);
    });
}

TEST(OrvelLogDisplay, NoLogsInTheLayout) {
    // An empty layout is a good reply, so the command ends with the log not found and not with a
    // layout failure.
    orveltest::on_cna_host(engine_host(json::array()), [] {
        switch_on({kDebugKey});
        std::uint32_t result = 0;
        EXPECT_EQ(display(0, &result), not_found(0));
        EXPECT_EQ(result, MORIX_ORVEL_LOG_NOT_FOUND);
    });
}

TEST(OrvelLogDisplay, RingOrderAndBounds) {
    struct Case {
        const char* name;
        json log;
        std::int64_t cut;  // the byte count the engine reports for the log; -1 as it is
        std::string lines;
    };
    const std::vector<std::string> five = {"e0", "e1", "e2", "e3", "e4"};
    const std::string long_text(300, 'x');
    // In the cut reply 4 + 2 * 64 + 10 = 142 bytes arrive: the 4 bytes of the head, two whole
    // entries and ten bytes of the third, which is dropped. Only two entries count then, so head 3
    // lies past them and the output starts at e0, as it does for heads 5 and 7 of five.
    const std::vector<Case> cases = {
        {"head 3 of 5", engine_log(0, "Debug", five, 3), -1, "e3\ne4\ne0\ne1\ne2\n"},
        {"head 7 of 5 starts at 0", engine_log(0, "Debug", five, 7), -1, "e0\ne1\ne2\ne3\ne4\n"},
        {"head 5 of 5 starts at 0", engine_log(0, "Debug", five, 5), -1, "e0\ne1\ne2\ne3\ne4\n"},
        {"blank entries", engine_log(0, "Debug", {"", "  \t", ""}), -1, "No data\n"},
        {"leading blanks removed", engine_log(0, "Debug", {"\t  text"}), -1, "text\n"},
        {"entry of 300 bytes cut at 255", engine_log(0, "Debug", {long_text, "next"}, 0, 300), -1,
         std::string(255, 'x') + "\nnext\n"},
        {"reply cut inside entry 2", engine_log(0, "Debug", five, 3), 4 + 2 * 64 + 10, "e0\ne1\n"},
        {"reply cut inside the head", engine_log(0, "Debug", five, 3), 1, "No data\n"},
        {"empty reply", engine_log(0, "Debug", five, 3), 0, "No data\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        orveltest::on_cna_host(engine_host(json::array({c.log})), [&] {
            switch_on({kDebugKey});
            if (c.cut >= 0) bksim::override_engine_count(kPort0, kLogType, static_cast<std::uint32_t>(c.cut));
            std::uint32_t result = 1;
            // The header lines are printed even when no entry can be read, and No data is a
            // success, not a failure.
            EXPECT_EQ(display(0, &result), log_head(0, "Debug") + c.lines);
            EXPECT_EQ(result, 0u);
        });
    }
}

TEST(OrvelLogDisplay, LayoutCutInsideARecord) {
    const json logs = json::array({engine_log(0, "Debug", {"zero"}), engine_log(9, "DCX", {"nine"})});
    orveltest::on_cna_host(engine_host(logs), [] {
        switch_on({kDebugKey, kDcxKey});
        std::uint32_t result = 0;
        // 4 + 28 + 27 = 59 bytes: the first record ends at 32 and is whole, the second would end
        // at 60 and lacks one byte. So DCX is not found while Debug still reads in full.
        bksim::override_engine_count(kPort0, kLayoutType, 4 + 28 + 27);
        EXPECT_EQ(display(9, &result), not_found(9));
        EXPECT_EQ(result, MORIX_ORVEL_LOG_NOT_FOUND);
        bksim::override_engine_count(kPort0, kLayoutType, 4 + 28 + 27);
        EXPECT_EQ(display(0, &result), log_head(0, "Debug") + "zero\n");
        EXPECT_EQ(result, 0u);
    });
}

TEST(OrvelLogDisplay, EngineRefusals) {
    const json logs = json::array({engine_log(0, "Debug", {"zero"})});
    orveltest::on_cna_host(engine_host(logs), [] {
        switch_on({kDebugKey});
        std::uint32_t result = 0;
        // The command asks for the layout first and for the log data after it. Refusing the layout
        // type ends it at the first step, with a message that has no log id; refusing the log
        // type, further down, lets the layout through and names the id.
        bksim::inject_engine_status(kPort0, ORVEL_OP_MANAGE, kLayoutType, kDriverFailure);
        EXPECT_EQ(display(0, &result),
                  about_engine("Error getting log entry layout of selected FCoE engine (HBA %u - %s)!\n"));
        EXPECT_EQ(result, MORIX_ORVEL_LAYOUT_FAILED);
        EXPECT_EQ(GetOrvelLogTableList(), nullptr);

        bksim::inject_engine_status(kPort0, ORVEL_OP_MANAGE, kLogType, kDriverFailure);
        EXPECT_EQ(display(0, &result),
                  about("Error getting log data (Log ID %d) of selected FCoE engine (HBA %u - %s)!\n", 0));
        EXPECT_EQ(result, MORIX_ORVEL_LOG_READ_FAILED);

        bksim::inject_engine_status(kPort0, ORVEL_OP_MANAGE, kLayoutType, kDriverFailure);
        EXPECT_EQ(console_text([&] { result = ListOrvelLogEntryLayOut(&port(kPort0)); }),
                  about_engine("Error getting log entry layout of selected FCoE engine (HBA %u - %s)!\n"));
        EXPECT_EQ(result, MORIX_ORVEL_LAYOUT_FAILED);
    });
}

TEST(OrvelLogDisplay, RunningOutOfMemory) {
    const json logs = json::array({engine_log(0, "Debug", {"zero"}), engine_log(9, "DCX", {"nine"})});
    orveltest::on_cna_host(engine_host(logs), [] {
        switch_on({kDebugKey, kDcxKey});
        std::uint32_t result = 0;
        morix::seams::fail_nth_allocation(1);  // the layout request
        EXPECT_EQ(display(0, &result), "Unable to allocate memory for temporary buffer!\n");
        EXPECT_EQ(result, MORIX_TOOL_OUT_OF_MEMORY);
        // Any later allocation: a failure result, or the log when the one
        // that failed was not needed; the lists are gone either way.
        for (unsigned n = 2; n <= 16; ++n) {
            SCOPED_TRACE(n);
            morix::seams::fail_nth_allocation(n);
            const std::string text = display(0, &result);
            EXPECT_TRUE(result == 0 || result == MORIX_TOOL_OUT_OF_MEMORY || result == MORIX_ORVEL_LAYOUT_FAILED ||
                        result == MORIX_ORVEL_LOG_READ_FAILED || result == MORIX_ORVEL_LOG_NOT_FOUND)
                << result << text;
            if (result == 0) {
                EXPECT_EQ(text, log_head(0, "Debug") + "zero\n");
            }
            EXPECT_EQ(GetOrvelLogTableList(), nullptr);
            EXPECT_EQ(GetOrvelEnabledLogList(), nullptr);
        }
        morix::seams::fail_nth_allocation(0);
    });
}

TEST(OrvelLogDisplay, WithoutDevice) {
    // Run without a host: the null device has to be noticed before anything is asked of an engine.
    // ListOrvelLogEntryLayOut differs from the other three, as it prints nothing and returns the
    // layout failure.
    EXPECT_EQ(console_text([] { EXPECT_EQ(DisplayOrvelLogDataPerLogID(nullptr, 0), MORIX_TOOL_ADAPTER_NOT_FOUND); }),
              "Unable to find the specified FCoE engine!\n");
    EXPECT_EQ(console_text([] { EXPECT_EQ(PrintOrvelLogDataPerLogID(nullptr, 0), MORIX_TOOL_ADAPTER_NOT_FOUND); }),
              "Unable to find the specified FCoE engine!\n");
    EXPECT_EQ(console_text([] { EXPECT_EQ(GetOrvelLogEntryLayout(nullptr), MORIX_TOOL_ADAPTER_NOT_FOUND); }),
              "Unable to find the specified FCoE engine!\n");
    EXPECT_EQ(console_text([] { EXPECT_EQ(ListOrvelLogEntryLayOut(nullptr), MORIX_ORVEL_LAYOUT_FAILED); }), "");
    // The missing data is noticed before the id is looked up, so this returns the no data result
    // although the layout list has no such id either.
    EXPECT_EQ(PrintSpecificLogData(nullptr, 0, 0), MORIX_ORVEL_NO_LOG_DATA);
    // Data for a log the (empty) layout list lacks: nothing printed.
    const std::uint8_t reply[8] = {};
    EXPECT_EQ(console_text([&] { EXPECT_EQ(PrintSpecificLogData(reply, 8, 0), MORIX_ORVEL_LOG_NOT_FOUND); }), "");
}

// ---- the XML form ----------------------------------------------------------------------

// The emitter's document for the engine's log reply (cut to `cut` bytes
// when not negative).
std::string emitted(int id, std::int64_t cut, int* result) {
    if (cut >= 0) bksim::override_engine_count(kPort0, kLogType, static_cast<std::uint32_t>(cut));
    const std::vector<std::uint8_t> reply = engine_reply(kLogType, static_cast<std::uint32_t>(id));
    return console_text([&] {
        *result = XML_EmitPrintSpecificLogData(&port(kPort0), reply.empty() ? nullptr : reply.data(),
                                               static_cast<std::uint32_t>(reply.size()), id, 1, 1);
    });
}

// The Info texts of the document's entries, by entry number.
std::vector<std::pair<std::string, std::string>> entries_of(const std::string& document) {
    std::string errors;
    const xmltest::Doc doc = xmltest::parse(document, &errors);
    EXPECT_NE(doc, nullptr) << errors << document;
    std::vector<std::pair<std::string, std::string>> out;
    if (doc == nullptr) return out;
    const xmlNode* logs = xmltest::find_element(xmlDocGetRootElement(doc.get()), "FCoELogs");
    EXPECT_NE(logs, nullptr) << document;
    if (logs == nullptr) return out;
    for (const xmlNode* n = logs->children; n != nullptr; n = n->next)
        if (n->type == XML_ELEMENT_NODE && std::string(reinterpret_cast<const char*>(n->name)) == "Entry")
            out.emplace_back(xmltest::attribute(n, "No"), xmltest::attribute(n, "Info"));
    return out;
}

TEST(OrvelLogXml, EntriesInEntryOrderWithinTheReply) {
    const std::string long_text(300, 'y');
    const json logs = json::array({engine_log(0, "Debug", {"<x&y>", "", "  a \"b\""}, 7),
                                   engine_log(9, "DCX", {long_text, "z"}, 1, 300)});
    orveltest::on_cna_host(engine_host(logs), [&] {
        // Loads the layout list once for the calls below: the emitter looks the log up in it and
        // does not free it, hence the free at the end.
        console_text([] { ASSERT_EQ(GetOrvelLogEntryLayout(&port(kPort0)), 0u); });
        int result = -1;
        // Head 7 of 3 changes nothing: the XML form is in entry order.
        const std::string whole = emitted(0, -1, &result);
        EXPECT_EQ(result, 0);
        using Entries = std::vector<std::pair<std::string, std::string>>;
        // The parser turns the escaped characters back, so equal text shows that the emitter
        // escaped them. An empty entry reads No Data here, keeps its number and does not shift the
        // next one.
        EXPECT_EQ(entries_of(whole), (Entries{{"0", "<x&y>"}, {"1", "No Data"}, {"2", "a \"b\""}}));
        EXPECT_NE(whole.find("\t\tLogName=\"Debug\"/>"), std::string::npos);
        EXPECT_NE(whole.find("    <Status> 0 </Status>"), std::string::npos);

        // Cut inside entry 1: entry 0 only.
        EXPECT_EQ(entries_of(emitted(0, 4 + 64 + 3, &result)), (Entries{{"0", "<x&y>"}}));
        EXPECT_EQ(result, 0);
        // An entry of 300 bytes is cut at 255 characters.
        EXPECT_EQ(entries_of(emitted(9, -1, &result)), (Entries{{"0", std::string(255, 'y')}, {"1", "z"}}));
        FreeOrvelLogTableList();
    });
}

TEST(OrvelLogXml, Failures) {
    const json logs = json::array({engine_log(0, "Debug", {"a"})});
    orveltest::on_cna_host(engine_host(logs), [&] {
        int result = -1;
        // Without the layout the id is unknown; the document stays balanced.
        const std::string unknown = emitted(0, -1, &result);
        EXPECT_EQ(result, static_cast<int>(MORIX_ORVEL_LOG_NOT_FOUND));
        EXPECT_NE(xmltest::parse(unknown), nullptr) << unknown;
        EXPECT_NE(unknown.find("Unable to find matching Log ID (Log id=0) in database!"), std::string::npos);
        // The layout is missing here too, yet the result is no log data: the check for data comes
        // before the look-up of the id.
        const std::string no_data = console_text(
            [&] { result = XML_EmitPrintSpecificLogData(&port(kPort0), nullptr, 0, 0, 1, 1); });
        EXPECT_EQ(result, static_cast<int>(MORIX_ORVEL_NO_LOG_DATA));
        EXPECT_NE(xmltest::parse(no_data), nullptr) << no_data;
        EXPECT_NE(no_data.find("No Data!"), std::string::npos);
    });
}

// The command in XML mode writes the log element and ends the report.
TEST(OrvelLogXml, CommandWritesTheLogAndTheFooter) {
    const json logs = json::array({engine_log(8, "Link Events", {"<x&y>"})});
    orveltest::on_cna_host(engine_host(logs), [&] {
        switch_on({kLinkEventsKey});
        const XmlOutput xml;
        std::uint32_t result = 1;
        const std::string text = console_text([&] { result = DisplayOrvelLogDataPerLogID(&port(kPort0), 8); });
        EXPECT_EQ(result, 0u);
        // No main header comes before it: the caller's report holds it.
        const std::string document = xmltest::joined(xmltest::kHead) + text;
        EXPECT_EQ(entries_of(document), (std::vector<std::pair<std::string, std::string>>{{"0", "<x&y>"}}));
        EXPECT_EQ(text.substr(text.size() - 10), "</Brenik>\n");

        // Without the layout the XML form refuses the log: one failure
        // status, then the footer.
        const std::string refused = console_text([&] { result = PrintOrvelLogDataPerLogID(&port(kPort0), 8); });
        EXPECT_EQ(result, MORIX_ORVEL_LOG_NOT_FOUND);
        EXPECT_NE(xmltest::parse(xmltest::joined(xmltest::kHead) + refused), nullptr) << refused;
        EXPECT_EQ(consoletest::occurrences(refused, "<Status>"), 1u) << refused;
        EXPECT_NE(refused.find("Unable to find matching Log ID (Log id=8) in database!"), std::string::npos);
    });
}

}  // namespace
