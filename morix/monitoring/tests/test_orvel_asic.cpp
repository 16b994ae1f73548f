// The FCoE engine chip's (ASIC) statistics: the field table row by row, the
// printer of a held block, and the command over the simulated engine (the
// request, the replies that end the walk early or run past the data area,
// a refused read, a missing result record, memory running out, the XML
// report).
#include "morix/orvelmonitoring.h"

#include "orvelmonitoring_internal.h"
#include "seams.h"

#include "morix/morix_status.h"
#include "morix/orvelstattable.h"
#include "morix/orvelutils.h"
#include "morix/sdmdevice.h"

#include "../../diagnostics/tests/console_test_support.h"
#include "../../report/tests/xml_test.h"
#include "bksim/control.h"
#include "orvel_test_support.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using bktest::json;
using consoletest::console_text;
using consoletest::occurrences;
using consoletest::XmlOutput;
using morix::monitoring::ASICPortStatTable;
using orveltest::kAsicStatistics;
using orveltest::kPort0;
using orveltest::offset_block;
using orveltest::port;
using orveltest::statistics_block;
using vhtest::on_view_host;

// ---- the field table ---------------------------------------------------------------

struct Group {
    // One run of consecutive table rows whose labels share a prefix. RowByRow joins name, a comma
    // with a space, and a counter text to get the expected label, such as "Eth 0, Drop Runt".
    const char* name;
    // Byte offset of the group's first counter, written out by hand so that it checks
    // described_offset independently.
    std::uint16_t first_offset;
    // The number of entries is also the number of table rows the group takes, so adding or
    // dropping one moves the expected row of each group behind it.
    std::vector<const char*> counters;
};

// Eight counters of 8 bytes fill 64 bytes, which is why CPU TX 1 starts at 64 when CPU TX 0 starts
// at 0.
const std::vector<const char*> kCpuTx = {"Correctable Error", "Drop ACL",   "Drop Overrun",     "Drop Runt",
                                         "Pop Error",         "Push Error", "Truncate Overrun", "Uncorrectable Error"};
// Three counters take 24 bytes: Eth 0 starts at 128 and Eth 0A follows at 152.
const std::vector<const char*> kEth = {"Drop Overrun", "Drop Runt", "Truncate Overrun"};
const std::vector<const char*> kEthA = {"Correctable Error", "Drop ACL", "Pop Error", "Push Error",
                                        "Uncorrectable Error"};
// This list and kError differ only in the plural. Labels are compared character for character, so
// the two cannot be merged.
const std::vector<const char*> kErrors = {"Correctable Errors", "Uncorrectable Errors"};
const std::vector<const char*> kError = {"Correctable Error", "Uncorrectable Error"};
// Differs from kQueueEth only in its last text, "Uncorrectable Error Count" against "Uncorrectable
// Error"; both are needed for the exact label match.
const std::vector<const char*> kRx = {"Correctable Errors", "N0 Drop Overrun",          "N0 Truncate Overrun",
                                      "N1 Drop Overrun",    "N1 Truncate Overrun",      "Pop Error",
                                      "Push Error",         "Uncorrectable Error Count"};
const std::vector<const char*> kQueueEth = {"Correctable Errors", "N0 Drop Overrun",     "N0 Truncate Overrun",
                                            "N1 Drop Overrun",    "N1 Truncate Overrun", "Pop Error",
                                            "Push Error",         "Uncorrectable Error"};
const std::vector<const char*> kPause = {"RX Per-Priority Pause", "RX 802.3x Pause", "TX Per-Priority Pause",
                                         "TX 802.3x Pause"};

// The groups in row order, as the table is described.
const std::vector<Group> kGroups = {
    {"CPU TX 0", 0, kCpuTx},
    {"CPU TX 1", 64, kCpuTx},
    {"Eth 0", 128, kEth},
    {"Eth 0A", 152, kEthA},
    {"Eth 0B", 192, kEthA},
    {"Eth 1", 232, kEth},
    {"Eth 1A", 256, kEthA},
    {"Eth 1B", 296, kEthA},
    {"FC 0", 336, kCpuTx},
    {"FC 1", 400, kCpuTx},
    {"F1", 464, kErrors},
    {"Egress Queue Packet Buffer", 480, kErrors},
    {"Ingress Queue CPU RX0", 496, kRx},
    {"Ingress Queue CPU RX1", 560, kRx},
    {"Ingress Queue CPU TX",
     624,
     {"Correctable Errors", "Drop Overrun", "Drop Runt", "Pop Error", "Push Error", "Truncate Overrun",
      "Truncate Overrun", "Uncorrectable Error"}},
    {"Ingress Queue Eth 0A",
     680,
     {"Correctable Errors", "N0 Drop Overrun", "N0 Truncate Overrun", "N1 Drop Overrun", "N1 Truncate Overrun",
      "Push Error", "Push Error", "Uncorrectable Error"}},
    {"Ingress Queue Eth 0B", 744, kQueueEth},
    {"Ingress Queue Eth 1A", 808, kQueueEth},
    {"Ingress Queue Eth 1B", 872, kQueueEth},
    {"Ingress Queue FC 0", 936, kQueueEth},
    {"Ingress Queue FC 1", 1000, kQueueEth},
    {"Ingress Queue F1", 1064, kError},
    {"Ingress Queue N0", 1080, kCpuTx},
    {"Ingress Queue N1", 1144, kCpuTx},
    {"Ingress Queue Packet Buffer", 1208, kError},
    {"Ingress Queue RC", 1224, kError},
    {"Misc MMem", 1240, kError},
    {"Net Egress 0",
     1256,
     {"Learn req Drop", "Pkt Drop Cmd", "Pkt Drop LIF CFG Invalid", "Pkt Drop LIF Map No hit", "Pkt Drop Src Bind"}},
    {"Net Egress 1",
     1296,
     {"Learn req Drop", "Pkt Drop Cmd", "Pkt Drop LIF CFG Invalid", "Pkt Drop LIF Map No hit", "Pkt Drop Src Bind"}},
    {"Net Egress 0",
     1336,
     {"Fwd Lookup No Hit", "Pkt Drop FC Multicast", "Pkt Drop Invalid FC LIF", "Pkt Drop Null PIF"}},
    {"Net Egress 1",
     1368,
     {"Fwd Lookup No Hit", "Pkt Drop FC Multicast", "Pkt Drop Invalid FC LIF", "Pkt Drop Null PIF"}},
    {"Host 10 GBE Port 0", 1400, kPause},
    {"Host 10 GBE Port 1", 1432, kPause},
    {"DCE Port 0", 1464, kPause},
    {"DCE Port 1", 1496, kPause},
};

// The offset of counter row `row` (1 to 192): rows 84 and 85 share 664,
// rows 92 and 93 share 728.
std::uint16_t described_offset(std::size_t row) {
    // The formula for later rows would give row 92 the offset 8 * 90 = 720. The table has 728
    // there, the same as row 93 (8 * 91), so 720 is read by no row.
    if (row == 92) return 728;
    // Up to row 84 the offset is 8 bytes for each counter row before it: row 84 gives 8 * 83 =
    // 664. Row 85 repeats 664, so from there on the rows lag by one counter, and row 192 gives 8 *
    // 190 = 1520.
    return static_cast<std::uint16_t>(row <= 84 ? 8 * (row - 1) : 8 * (row - 2));
}

// The title sits at index 0, so a counter's row number, counted from 1, is also its index in the
// table.
std::string label_of(std::size_t row) { return ASICPortStatTable[row].Label; }

// Accepts a subset of XML names: a letter or underscore first, then letters, digits, underscore,
// hyphen or dot. A colon is refused, and so is an empty name.
bool is_xml_name(const std::string& name) {
    // The cast matters because std::isalpha is undefined for negative values, which a plain char
    // can hold. A name starting with a digit, such as "10_GBE", fails here.
    if (name.empty() || !(std::isalpha(static_cast<unsigned char>(name[0])) || name[0] == '_')) return false;
    for (const char c : name)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.')) return false;
    return true;
}

// Walks kGroups and the table side by side. The row counter runs on from group to group, so a
// missing or extra row shows up as mismatches from that place to the end.
TEST(OrvelAsicTable, RowByRow) {
    // One title, 192 counters and one end row make 194. A wrong size stops the test here, because
    // the checks below index up to row 193.
    ASSERT_EQ(ASICPortStatTable.size(), 194u);
    const StatFieldTable& title = ASICPortStatTable[0];
    EXPECT_EQ(title.Offset, STAT_FIELD_TITLE);
    EXPECT_STREQ(title.Label, "\nASIC Port Statistics");
    EXPECT_STREQ(title.XmlOpenName, "ASICPortStatistics");
    // The title's element names are stored without angle brackets, while the counter rows below
    // carry theirs in the text.
    EXPECT_STREQ(title.XmlCloseName, "/ASICPortStatistics");
    EXPECT_EQ(title.Type, STAT_TYPE_TITLE);

    std::size_t row = 1;
    for (const Group& g : kGroups) {
        // Compares the table with the hand-written offset; the loop below compares the same row
        // with the formula, so a slip in either description is noticed.
        EXPECT_EQ(ASICPortStatTable[row].Offset, g.first_offset) << g.name;
        for (const char* counter : g.counters) {
            SCOPED_TRACE("row " + std::to_string(row));
            const StatFieldTable& r = ASICPortStatTable[row];
            EXPECT_EQ(r.Offset, described_offset(row));
            EXPECT_EQ(std::string(r.Label), std::string(g.name) + ", " + counter);
            EXPECT_EQ(r.Width, 8);
            EXPECT_EQ(r.Type, STAT_TYPE_COUNTER64);
            EXPECT_EQ(r.CodeTable, nullptr);
            const std::string open = r.XmlOpenName;
            // Guards the substr below: with fewer than two characters, size() - 2 would wrap
            // around. Three is the shortest usable form, one character between the brackets.
            ASSERT_GE(open.size(), 3u);
            // Takes the brackets off, so "<Eth0A_Drop_ACL>" becomes "Eth0A_Drop_ACL". The same
            // bare name must then rebuild both the opening and the closing tag.
            const std::string name = open.substr(1, open.size() - 2);
            EXPECT_EQ(open, "<" + name + ">");
            EXPECT_EQ(std::string(r.XmlCloseName), "</" + name + ">");
            EXPECT_TRUE(is_xml_name(name)) << name;
            ++row;
        }
    }
    // Starting at 1 and stepping over 192 counters leaves the index on the end row, 193.
    EXPECT_EQ(row, 193u);
    // The last counter covers bytes 1520 to 1527, so a block has to be 1528 bytes long to fill the
    // whole table, the length the tests below use.
    EXPECT_EQ(ASICPortStatTable[192].Offset, 1520);
    EXPECT_EQ(ASICPortStatTable[193].Offset, STAT_FIELD_END);
}

// The element names follow the labels as the examples show them.
TEST(OrvelAsicTable, ElementNames) {
    // The names cannot be derived by one plain replacement of spaces: "Eth 0A" loses its space and
    // becomes Eth0A, while "CPU TX 0" gets underscores, and the dot in "802.3x" becomes an
    // underscore too.
    const std::vector<std::pair<std::size_t, const char*>> examples = {
        {1, "<CPU_TX_0_Correctable_Error>"},
        {21, "<Eth0A_Drop_ACL>"},
        {56, "<FC_1_Push_Error>"},
        {120, "<Ingress_Queue_FC_0_N0_Drop_Overrun>"},
        {178, "<Host_10_GBE_Port_0_RX_802_3x_Pause>"},
    };
    for (const auto& [row, name] : examples) EXPECT_STREQ(ASICPortStatTable[row].XmlOpenName, name) << row;
}

// ---- the printer of a held block ---------------------------------------------------

const std::string kRule(54, '-');

// The expected texts rely on offset_block giving each counter its own offset as its value, so a
// printed number tells which bytes were read.
TEST(OrvelAsicPrint, EveryCounterFromItsOffset) {
    const std::vector<std::uint8_t> block = offset_block(1528);
    const std::string text = console_text([&] { OrvelPrintASICStats(block.data(), 1528); });
    // Searching backwards from position 0 can match only at the start, so this demands that the
    // text begins with the heading.
    EXPECT_EQ(text.rfind(kRule + "\nASIC Statistics Details\n" + kRule + "\n\nASIC Port Statistics\n", 0), 0u) << text;
    EXPECT_NE(text.find("Ingress Queue FC 0, N0 Drop Overrun: 944\n"), std::string::npos);
    // Rows 84 and 85 have the same label and the same offset, and both must be printed; the next
    // line expects the same of rows 92 and 93.
    EXPECT_EQ(occurrences(text, "Ingress Queue CPU TX, Truncate Overrun: 664\n"), 2u);
    EXPECT_EQ(occurrences(text, "Ingress Queue Eth 0A, Push Error: 728\n"), 2u);
    // No row points at offset 720, so its value must not turn up at the end of a line.
    EXPECT_EQ(occurrences(text, ": 720\n"), 0u);
    EXPECT_NE(text.find("DCE Port 1, TX 802.3x Pause: 1520\n"), std::string::npos);
}

TEST(OrvelAsicPrint, XmlIsWellFormed) {
    const std::vector<std::uint8_t> block = offset_block(1528);
    // Has to be in scope before the printer runs, since the text captured below is parsed as XML.
    XmlOutput xml;
    const std::string text = console_text([&] { PrintASICLIFStats(block.data(), 1528, ASICPortStatTable.data()); });
    std::string errors;
    const xmltest::Doc doc = xmltest::parse(text, &errors);
    ASSERT_TRUE(doc) << errors << text;
    const xmlNode* section = xmltest::find_element(xmlDocGetRootElement(doc.get()), "ASICPortStatistics");
    ASSERT_NE(section, nullptr);
    std::size_t counters = 0;
    // Counts elements only, as whitespace between them would appear as text nodes among the
    // children. The title is the section itself, which leaves 192, with the rows that share an
    // offset counted separately.
    for (const xmlNode* n = section->children; n != nullptr; n = n->next)
        if (n->type == XML_ELEMENT_NODE) ++counters;
    EXPECT_EQ(counters, 192u);
}

// ---- the command over the simulated engine -----------------------------------------

json asic_engine(std::size_t length) {
    // json::array keeps the one-entry list an array; with bare braces the library decides by the
    // contents whether it builds an array or an object.
    return {{"statistics", json::array({statistics_block(kAsicStatistics, 0, offset_block(length))})}};
}

// Replies of 1,000 and 1,004 bytes both end the walk before row 127 (offset
// 1000): rows 1 to 126 are shown.
TEST(OrvelAsicCommand, ShortRepliesEndBeforeOffset1000) {
    // Row 126 sits at 992 and needs bytes up to 999, so 1000 bytes just cover it. Row 127 needs
    // bytes 1000 to 1007; a reply of 1004 holds half of that counter, which must not be shown.
    for (const std::size_t length : {std::size_t{1000}, std::size_t{1004}}) {
        SCOPED_TRACE(length);
        on_view_host(orveltest::engine_host(asic_engine(length)), [] {
            // Starts as a failure value, so the 0 expected below has to come from the command.
            std::uint32_t result = 1;
            const std::string text = console_text([&] { result = GetOrvelStatisticsASIC(&port(kPort0)); });
            EXPECT_EQ(result, 0u);
            EXPECT_EQ(text.rfind(kRule + "\nASIC Port Statistics Monitoring Details\n" + kRule + "\n", 0), 0u) << text;
            EXPECT_NE(text.find(label_of(126) + ": 992\n"), std::string::npos) << text;
            EXPECT_EQ(text.find(label_of(127)), std::string::npos) << text;
            const std::optional<bksim::EngineRequest> request = orveltest::last_request();
            // Stops here when no request was recorded, as the optional is dereferenced in the
            // lines below.
            ASSERT_TRUE(request);
            EXPECT_EQ(request->host_no, kPort0);
            EXPECT_EQ(request->operation, ORVEL_OP_MANAGE);
            EXPECT_EQ(request->sub_operation, ORVEL_MANAGE_GET_INFO);
            EXPECT_EQ(request->parameters[0], kAsicStatistics);
            EXPECT_EQ(request->parameters[1], 0u);
        });
    }
}

TEST(OrvelAsicCommand, CountAboveTheDataAreaShowsTheWholeTable) {
    on_view_host(orveltest::engine_host(asic_engine(1528)), [] {
        // The engine reports 40000 bytes while its block holds 1528. The command must still
        // succeed and print down to the last row, at offset 1520.
        bksim::override_engine_count(kPort0, kAsicStatistics, 40000);
        std::uint32_t result = 1;
        const std::string text = console_text([&] { result = GetOrvelStatisticsASIC(&port(kPort0)); });
        EXPECT_EQ(result, 0u);
        EXPECT_NE(text.find("DCE Port 1, TX 802.3x Pause: 1520\n"), std::string::npos) << text;
    });
}

TEST(OrvelAsicCommand, RefusedReadIsSilent) {
    on_view_host(orveltest::engine_host(), [] {
        bksim::inject_engine_status(kPort0, ORVEL_OP_MANAGE, kAsicStatistics, 9);
        std::uint32_t result = 0;
        // The return code is the only sign of this failure. AllocationsFailing below gets the same
        // code together with a message, so the code alone does not tell the two cases apart.
        EXPECT_EQ(console_text([&] { result = GetOrvelStatisticsASIC(&port(kPort0)); }), "");
        EXPECT_EQ(result, static_cast<std::uint32_t>(MORIX_ORVEL_CPU_STATS_FAILED));
    });
}

TEST(OrvelAsicCommand, NoDevice) {
    std::uint32_t result = 0;
    // Runs without a simulated host: a null device must be answered with the message and the code,
    // with no engine set up.
    EXPECT_EQ(console_text([&] { result = GetOrvelStatisticsASIC(nullptr); }),
              "Unable to find the specified FCoE engine!\n");
    EXPECT_EQ(result, static_cast<std::uint32_t>(MORIX_TOOL_ADAPTER_NOT_FOUND));
}

// Without memory for its request the command says so; without the
// transport's result record (its allocation failing on the first call of
// the process) it reports the read failed and returns 1112, not success.
TEST(OrvelAsicCommand, AllocationsFailing) {
    // The order of the two halves matters. The first fails at the request, which leaves the
    // transport's record uncreated, and the second needs it still uncreated.
    on_view_host(orveltest::engine_host(), [] {
        // The request is the command's first allocation.
        morix::seams::fail_nth_allocation(1);
        std::uint32_t result = 0;
        EXPECT_EQ(console_text([&] { result = GetOrvelStatisticsASIC(&port(kPort0)); }),
                  "Unable to allocate memory for temporary buffer!\n");
        EXPECT_EQ(result, static_cast<std::uint32_t>(MORIX_TOOL_OUT_OF_MEMORY));

        // Were the record already there, the second allocation would be some other one and the
        // failure below would not test what it means to. Do not put a successful engine call ahead
        // of this line.
        ASSERT_EQ(GetOrvelMgtStatus(), nullptr) << "the transport's record exists before its first call";
        // The transport's result record is the first allocation after the
        // request.
        morix::seams::fail_nth_allocation(2);
        const std::string text = console_text([&] { result = GetOrvelStatisticsASIC(&port(kPort0)); });
        EXPECT_EQ(result, static_cast<std::uint32_t>(MORIX_ORVEL_CPU_STATS_FAILED));
        EXPECT_EQ(text, "Error getting ASIC statistics of selected FCoE engine (HBA " +
                            std::to_string(port(kPort0).DeviceNumber) + " - " + port(kPort0).DeviceNodeProperty.Model +
                            ")!\n");
        // Neither half got as far as the engine: the simulation has recorded no request.
        EXPECT_TRUE(bksim::engine_requests().empty());
    });
}

TEST(OrvelAsicCommand, XmlReport) {
    on_view_host(orveltest::engine_host(asic_engine(1528)), [] {
        XmlOutput xml;
        std::uint32_t result = 1;
        const std::string text = console_text([&] { result = GetOrvelStatisticsASIC(&port(kPort0)); });
        EXPECT_EQ(result, 0u);
        std::string errors;
        const xmltest::Doc doc = xmltest::parse(text, &errors);
        ASSERT_TRUE(doc) << errors << text;
        const xmlNode* root = xmlDocGetRootElement(doc.get());
        EXPECT_NE(xmltest::find_element(root, "ASICPortStatistics"), nullptr);
        EXPECT_NE(xmltest::find_element(root, "Ingress_Queue_FC_0_N0_Drop_Overrun"), nullptr);
        // Looked for in the raw text, because the spaces around the number are part of the
        // expected form.
        EXPECT_NE(text.find("<Status> 0 </Status>"), std::string::npos) << text;
    });
}

}  // namespace
