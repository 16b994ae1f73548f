// The FCoE engine's port and LIF statistics: the six field tables row by
// row, the printers of a held block, and the commands over the simulated
// engine (the request each sends, the engine port a port argument names,
// the failures each shows or keeps silent, the XML report) with the raw
// XGMAC read.
#include "morix/orvelmonitoring.h"

#include "orvelmonitoring_internal.h"

#include "morix/morix_status.h"
#include "morix/orvelstattable.h"
#include "morix/orvelutils.h"
#include "morix/print.h"
#include "morix/sdmdevice.h"
#include "morix/xml_report.h"

#include "../../diagnostics/tests/console_test_support.h"
#include "../../inventory/tests/view_host.h"
#include "../../report/tests/xml_test.h"
#include "bk_test_host.h"
#include "bksim/control.h"
#include "orvel_test_support.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace {

using consoletest::console_text;
using consoletest::XmlOutput;
using morix::monitoring::CPU_LIF_StatTable;
using morix::monitoring::EthernetLIFStatTable;
using morix::monitoring::EthernetPortStatTable;
using morix::monitoring::FCLIFStatTable;
using morix::monitoring::FCPortStatTable;
using morix::monitoring::NSL_PORT_StatTable;

// ---- the field tables ---------------------------------------------------------------

// A row as the tables are described: the offset (or a title's 0xFFFE), the
// label and the element name (a title's bare name, a counter's without
// brackets).
struct Row {
    // For counters this is the byte offset within the statistics block. Titles occupy no bytes
    // there, so the counter after a title continues where the one before it ended.
    std::uint16_t offset;
    std::string label;
    std::string name;
};

// The number is written out, so title rows are compared with 0xFFFE itself and not with the
// header's constant.
constexpr std::uint16_t kTitle = 0xFFFE;

// Every row as described, counters 8 bytes wide and shown as 8-byte
// counters with their closing tag, titles of width 0, then the engine's end
// row (width 99, type 0).
void expect_table(std::span<const StatFieldTable> table, const std::vector<Row>& rows) {
    // The extra row is the end row. This has to be an assertion that stops the helper, because the
    // loop indexes the table by the expected rows and would run past a table that is too short. It
    // leaves only this function, not the calling test.
    ASSERT_EQ(table.size(), rows.size() + 1);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE("row " + std::to_string(i) + " " + rows[i].label);
        const StatFieldTable& r = table[i];
        EXPECT_EQ(r.Offset, rows[i].offset);
        EXPECT_STREQ(r.Label, rows[i].label.c_str());
        EXPECT_EQ(r.CodeTable, nullptr);
        if (rows[i].offset == kTitle) {
            // A title's name is stored without brackets because the walk builds both tags from it.
            // A counter's tags are stored complete and are compared so below.
            EXPECT_STREQ(r.XmlOpenName, rows[i].name.c_str());
            EXPECT_EQ(r.Width, 0);
            EXPECT_EQ(r.Type, STAT_TYPE_TITLE);
        } else {
            EXPECT_EQ(std::string(r.XmlOpenName), "<" + rows[i].name + ">");
            EXPECT_EQ(std::string(r.XmlCloseName), "</" + rows[i].name + ">");
            EXPECT_EQ(r.Width, 8);
            EXPECT_EQ(r.Type, STAT_TYPE_COUNTER64);
        }
    }
    const StatFieldTable& end = table.back();
    EXPECT_EQ(end.Offset, STAT_FIELD_END);
    EXPECT_EQ(end.Width, 99);
    EXPECT_EQ(end.Type, 0);
}

// The eight counters of the CPU LIF table, numbered 1 to 8 as the port
// tables reuse their names.
const std::array<std::string, 8> kCpuNames = {"NumberOfPackets_Egress",        "NumberOfPackets_Ingress",
                                              "NumberOfBytes_Egress",          "NumberOfBytes_Ingress",
                                              "NumberOfErrors_Egress",         "NumberOfErrors_Ingress",
                                              "NumberOfDroppedPackets_Egress", "NumberOfDroppedPackets_Ingress"};

// The k-th label gets offset 8 * k, so the order of the lists is the layout of the block: 51
// labels end at offset 400. The names are indexed without a check and must be at least as many as
// the labels.
std::vector<Row> counters(const std::vector<std::string>& labels, const std::vector<std::string>& names) {
    std::vector<Row> rows;
    for (std::size_t k = 0; k < labels.size(); ++k)
        rows.push_back({static_cast<std::uint16_t>(8 * k), labels[k], names[k]});
    return rows;
}

// Numbers start at 1, so 5 gives "NumberOfErrors_Egress". A 0 or anything above 8 would index
// outside the array.
std::vector<std::string> cpu_names_numbered(const std::vector<int>& numbers) {
    std::vector<std::string> names;
    for (int n : numbers) names.push_back(kCpuNames[n - 1]);
    return names;
}

TEST(OrvelStatTables, CpuLif) {
    // Eight counters fill bytes 0 to 63. The second title sits between offsets 24 and 32 and
    // leaves no gap.
    expect_table(CPU_LIF_StatTable, {{kTitle, "\nNumber of Packets", "NumberOfPackets"},
                                     {0, "Number of Packets (Egress)", kCpuNames[0]},
                                     {8, "Number of Packets (Ingress)", kCpuNames[1]},
                                     {16, "Number of Bytes (Egress)", kCpuNames[2]},
                                     {24, "Number of Bytes (Ingress)", kCpuNames[3]},
                                     {kTitle, "\nNumber of Errors", "NumberOfErrors"},
                                     {32, "Number of Errors (Egress)", kCpuNames[4]},
                                     {40, "Number of Errors (Ingress", kCpuNames[5]},
                                     {48, "Number of Dropped Packets (Egress)", kCpuNames[6]},
                                     {56, "Number of Dropped Packets (Ingress)", kCpuNames[7]}});
}

TEST(OrvelStatTables, EthernetAndFcLif) {
    const std::vector<std::string> labels = {
        "\nNumber of Packets (Egress)",       "Number of Packets (Ingress)",        "Number of Bytes (Egress)",
        "Number of Bytes (Ingress)",          "\nNumber of Errors (Egress)",        "Number of Errors (Ingress)",
        "Number of Dropped Packets (Egress)", "Number of Dropped Packets (Ingress)"};
    const std::vector<std::string> names(kCpuNames.begin(), kCpuNames.end());
    std::vector<Row> ethernet = {{kTitle, "\nEthernet LIF Port Statistics", "EthernetLIFPortStatistics"}};
    std::vector<Row> fc = {{kTitle, "\nFC LIF Statistics", "FCLIFStatistics"}};
    // Both LIF tables hold the same eight counters at the same offsets and differ only in their
    // title row. The line breaks that start a paragraph belong to the labels themselves and are
    // compared with them.
    for (const Row& r : counters(labels, names)) {
        ethernet.push_back(r);
        fc.push_back(r);
    }
    {
        // The inner braces end this trace before the FC table is checked, so a failure there is
        // not reported under both names.
        SCOPED_TRACE("EthernetLIFStatTable");
        expect_table(EthernetLIFStatTable, ethernet);
    }
    SCOPED_TRACE("FCLIFStatTable");
    expect_table(FCLIFStatTable, fc);
}

TEST(OrvelStatTables, FcPort) {
    std::vector<std::string> labels;
    // Six quantities times four classes give 24 labels, at offsets 0 to 184. The first class of
    // each group starts with a line break.
    for (const char* what : {"Frames Received", "Frames Transmitted", "Words Received", "Words Transmitted",
                             "Bad Frames Received", "Bad Frames Transmitted"}) {
        bool first = true;
        for (const char* kind : {"Class 2", "Class 3", "Class F", "Other"}) {
            labels.push_back(std::string(first ? "\n" : "") + "Number of " + what + ", " + kind);
            first = false;
        }
    }
    // Index 17 is 136 / 8, the Class 3 count of bad frames received. It has a break in addition to
    // the one at index 16, where its group begins.
    labels[17] = "\n" + labels[17];  // offset 136 opens a paragraph of its own
    std::vector<Row> rows = {{kTitle, "\nFC Port Statistics", "FCPortStatistics"}};
    // The 24 numbers run 1 to 8, then 5 to 8 three times, then 5 and 6 twice. Element names
    // therefore repeat within this table, and a reader of the XML has to tell such counters apart
    // by position.
    for (const Row& r :
         counters(labels, cpu_names_numbered({1, 2, 3, 4, 5, 6, 7, 8, 5, 6, 7, 8, 5, 6, 7, 8, 5, 6, 7, 8, 5, 6, 5, 6})))
        rows.push_back(r);
    expect_table(FCPortStatTable, rows);
}

// Both port tables share these 51 labels, and the order fixes the offsets: 22 transmit counters
// from 0, then 29 receive counters from 176 to 400. Inserting a label would shift the expected
// offset of each one after it.
const std::vector<std::string> kPortLabels = {
    "Number of Transmitted Packets < 64 bytes",
    "Number of Transmitted Packets = 64 bytes",
    "Number of Transmitted Packets <= 127 bytes",
    "Number of Transmitted Packets <= 255 bytes",
    "Number of Transmitted Packets <= 511 bytes",
    "Number of Transmitted Packets <= 1023 bytes",
    "Number of Transmitted Packets <= 1518 bytes",
    "Number of Transmitted Packets <= 2047 bytes",
    "Number of Transmitted Packets <= 4095 bytes",
    "Number of Transmitted Packets <= 8191 bytes",
    "Number of Transmitted Packets <= 9215 bytes",
    "Number of Transmitted Packets >= 9216 bytes",
    "Total Number of Transmitted Packets (including those with error)",
    "Number of Transmitted Bytes for Good Packets",
    "Number of Transmitted Good Packets",
    "Number of Transmitted Unicast Packets",
    "Number of Transmitted Multicast Packets",
    "Number of Transmitted Broadcast Packets",
    "Number of Transmitted Packets with VLAN tag",
    "Number of Transmitted 802.3x Pause Control Packets",
    "Number of Transmitted Per-Priority Pause Packets",
    "Number of Transmitted Packets with Error",
    "Number of Received Packets < 64 bytes",
    "Number of Received Packets = 64 bytes",
    "Number of Received Packets <= 127 bytes",
    "Number of Received Packets <= 255 bytes",
    "Number of Received Packets <= 511 bytes",
    "Number of Received Packets <= 1023 bytes",
    "Number of Received Packets <= 1518 bytes",
    "Number of Received Packets <= 2047 bytes",
    "Number of Received Packets <= 4095 bytes",
    "Number of Received Packets <= 8191 bytes",
    "Number of Received Packets <= 9215 bytes",
    "Number of Received Packets >= 9216 bytes",
    "Total Number of Received Packets (including those with error)",
    "Number of Received Bytes for Good Packets",
    "Number of Received Good Packets",
    "Number of Received Unicast Packets",
    "Number of Received Multicast Packets",
    "Number of Received Broadcast Packets",
    "Number of Received Packets with VLAN tag",
    "Number of Received Oversized Packets with Good CRC",
    "Number of Received Oversized Packets",
    "Number of Received Packets Discarded by the MAC",
    "Number of Received Undersized Packets with Good CRC",
    "Number of Received Undersized Packets with Bad CRC",
    "Number of Received Packets with CRC Error",
    "Number of Received Packets with Length Error",
    "Number of Received Oversized Packets with Bad CRC",
    "Number of Received 802.3x Pause Control Packets",
    "Number of Received Per-Priority Pause Packets",
};

TEST(OrvelStatTables, EthernetPort) {
    // The names: 1 to 8, then 5 6 7 8 three times, 5 6, 5 6 7 8 six times,
    // 8, 5 6 7 8.
    std::vector<int> numbers = {1, 2, 3, 4, 5, 6, 7, 8};
    // The list is captured by reference and grows at its end, so the order of the calls below is
    // the order of the rows. The lengths add up as 8 + 12 + 2 + 24 + 1 + 4 = 51, one name for each
    // label.
    const auto errors_and_drops = [&numbers](int times) {
        for (int i = 0; i < times; ++i) numbers.insert(numbers.end(), {5, 6, 7, 8});
    };
    errors_and_drops(3);
    numbers.insert(numbers.end(), {5, 6});
    errors_and_drops(6);
    numbers.push_back(8);
    errors_and_drops(1);
    std::vector<Row> rows = {{kTitle, "\nEthernet Port Statistics", "EthernePortStatistics"}};
    for (const Row& r : counters(kPortLabels, cpu_names_numbered(numbers))) rows.push_back(r);
    expect_table(EthernetPortStatTable, rows);
}

TEST(OrvelStatTables, NslPort) {
    // Unlike the Ethernet port table, this one has a separate element name for each counter. Names
    // and labels are paired purely by position, so both lists must stay at 51 entries in the same
    // order.
    const std::vector<std::string> names = {
        "NumberofTransmittedPacketsLessThan64bytes",
        "NumberofTransmittedPacketsEqual64bytes",
        "NumberofTransmittedPacketsLessThanOrEqual127bytes",
        "NumberofTransmittedPacketsLessThanOrEqual256bytes",
        "NumberofTransmittedPacketsLessThanOrEqual512bytes",
        "NumberofTransmittedPacketsLessThanOrEqual1024bytes",
        "NumberofTransmittedPacketsLessThanOrEqual1518bytes",
        "NumberofTransmittedPacketsLessThanOrEqual2047bytes",
        "NumberofTransmittedPacketsLessThanOrEqual4095bytes",
        "NumberofTransmittedPacketsLessThanOrEqual8191bytes",
        "NumberofTransmittedPacketsLessThanOrEqual9215bytes",
        "NumberofTransmittedPacketsLessThanOrEqual9216bytes",
        "TotalNumberofTransmittedPackets_IncludingThoseWithError",
        "NumberofTransmittedBytesforGoodPackets",
        "NumberofTransmittedGoodPackets",
        "NumberofTransmittedUnicastPackets",
        "NumberofTransmittedMulticastPackets",
        "NumberofTransmittedBroadcastPackets",
        "NumberofTransmittedPacketswithVLANtag",
        "NumberofTransmitted_802_3x_PauseControlPackets",
        "NumberofTransmittedPer-PriorityPausePackets",
        "NumberofTransmittedPacketswithError",
        "NumberofReceivedPacketsLessThan64bytes",
        "NumberofReceivedPacketsEqual64bytes",
        "NumberofReceivedPacketsLessThanOrEqual127bytes",
        "NumberofReceivedPacketsLessThanOrEqual255bytes",
        "NumberofReceivedPacketsLessThanOrEqual511bytes",
        "NumberofReceivedPacketsLessThanOrEqual1023bytes",
        "NumberofReceivedPacketsLessThanOrEqual1518bytes",
        "NumberofReceivedPacketsLessThanOrEqual2047bytes",
        "NumberofReceivedPacketsLessThanOrEqual4095bytes",
        "NumberofReceivedPacketsLessThanOrEqual8191bytes",
        "NumberofReceivedPacketsLessThanOrEqual9215bytes",
        "NumberofReceivedPacketsLessThanOrEqual9216bytes",
        "TotalNumberofReceivedPackets_IncludingThoseWithError",
        "NumberofReceivedBytesforGoodPackets",
        "NumberofReceivedGoodPackets",
        "NumberofReceivedUnicastPackets",
        "NumberofReceivedMulticastPackets",
        "NumberofReceivedBroadcastPackets",
        "NumberofReceivedPacketsWithVLANtag",
        "NumberofReceivedOversizedPacketsWithGoodCRC",
        "NumberofReceivedOversizedPackets",
        "NumberofReceivedPacketsDiscardedbytheMAC",
        "NumberofReceivedUndersizedPacketsWithGoodCRC",
        "NumberofReceivedUndersizedPacketsWithBadCRC",
        "NumberofReceivedPacketsWithCRCError",
        "NumberofReceivedPacketsWithLengthError",
        "NumberofReceivedOversizedPacketsWithBadCRC",
        "NumberofReceived_802_3x_PauseControlPackets",
        "NumberofReceivedPer-PriorityPausePackets",
    };
    std::vector<Row> rows = {{kTitle, "\nNSL Port Statistics", "NSLPortStatistics"}};
    for (const Row& r : counters(kPortLabels, names)) rows.push_back(r);
    expect_table(NSL_PORT_StatTable, rows);
}

// ---- the printers of a held block ---------------------------------------------------

// A block whose k-th 8-byte counter holds k + 1.
std::vector<std::uint8_t> counting_block(std::size_t size) {
    std::vector<std::uint8_t> block(size, 0);
    // Only whole counters are filled, so a trailing part of fewer than 8 bytes stays zero. Setting
    // the low byte is enough while k + 1 is at most 255; a block of 408 bytes ends with 51.
    for (std::size_t k = 0; 8 * k + 8 <= size; ++k) block[8 * k] = static_cast<std::uint8_t>(k + 1);
    return block;
}

// The parentheses matter: with braces the string would be made of two characters, one with code 54
// and a dash, instead of 54 dashes.
const std::string kRule(54, '-');

struct HeldBlock {
    const char* what;
    std::function<void(const std::vector<std::uint8_t>&)> print;
    std::string title;
    // Since a counter's value is its position plus one, label and value together show that the row
    // was read from the right offset: 24 for the last FC port counter means offset 184.
    std::string last_counter;  // the table's last counter with its value
};

TEST(OrvelStatPrinters, TitleThenEveryCounter) {
    // These printers take the port before the flag that selects the LIF table, as in (2, 1) for
    // the LIF of port 2. The GetOrvelStatistics commands take the two in the opposite order, and
    // as both are plain numbers, swapping them may go unnoticed.
    const std::vector<HeldBlock> cases = {
        {"CPU", [](const auto& b) { OrvelPrintCPULIFStats(b.data(), static_cast<std::uint16_t>(b.size())); },
         "CPU LIF Statistics Details", "Number of Dropped Packets (Ingress): 8\n"},
        {"Ethernet LIF",
         [](const auto& b) { OrvelPrintEthernetStats(b.data(), static_cast<std::uint16_t>(b.size()), 1, 1); },
         "Ethenet LIF Statistics Details (Port 1)", "Number of Dropped Packets (Ingress): 8\n"},
        {"Ethernet port",
         [](const auto& b) { OrvelPrintEthernetStats(b.data(), static_cast<std::uint16_t>(b.size()), 0, 0); },
         "Ethenet Port Statistics Details (Port 0)", "Number of Received Per-Priority Pause Packets: 51\n"},
        {"FC LIF", [](const auto& b) { OrvelPrintFCStats(b.data(), static_cast<std::uint16_t>(b.size()), 2, 1); },
         "FC LIF Statistics Details (Port 2)", "Number of Dropped Packets (Ingress): 8\n"},
        {"FC port", [](const auto& b) { OrvelPrintFCStats(b.data(), static_cast<std::uint16_t>(b.size()), 1, 0); },
         "FC Port Statistics Details (Port 1)", "Number of Bad Frames Transmitted, Other: 24\n"},
        {"NSL", [](const auto& b) { OrvelPrintNSLLIFStats(b.data(), static_cast<std::uint16_t>(b.size()), 1); },
         "NSL LIF Statistics Details (Port 1)", "Number of Received Per-Priority Pause Packets: 51\n"},
    };
    // One block serves all the printers, as each stops at the end of its own table: the LIF tables
    // use just the first 64 of the 408 bytes.
    const std::vector<std::uint8_t> block = counting_block(408);
    for (const HeldBlock& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string text = console_text([&] { c.print(block); });
        // A result of 0 from rfind with start 0 means that the text begins with this heading, so
        // nothing may be printed before it.
        EXPECT_EQ(text.rfind(kRule + "\n" + c.title + "\n" + kRule + "\n", 0), 0u) << text;
        EXPECT_NE(text.find(c.last_counter), std::string::npos) << text;
    }
}

// The port tables' last counter lies at 400: a block of 408 bytes shows it,
// one of 400 stops before it.
TEST(OrvelStatPrinters, PortTablesEndAtOffset400) {
    for (const std::size_t size : {std::size_t{408}, std::size_t{400}}) {
        const std::vector<std::uint8_t> block = counting_block(size);
        const std::string ethernet =
            console_text([&] { OrvelPrintEthernetStats(block.data(), static_cast<std::uint16_t>(size), 0, 0); });
        const std::string nsl =
            console_text([&] { OrvelPrintNSLLIFStats(block.data(), static_cast<std::uint16_t>(size), 0); });
        const bool shown = size == 408;
        for (const std::string& text : {ethernet, nsl}) {
            EXPECT_EQ(text.find("Number of Received Per-Priority Pause Packets") != std::string::npos, shown) << text;
            // The counter at 392 ends exactly at byte 400, so it must appear at both sizes. This
            // shows that the shorter block loses one counter and no more.
            EXPECT_NE(text.find("Number of Received 802.3x Pause Control Packets"), std::string::npos);
        }
    }
}

// ---- the commands over the simulated engine -----------------------------------------

using bktest::json;
using orveltest::kLifStatistics;
using orveltest::kPort0;
using orveltest::kPort1;
using orveltest::kPortStatistics;
using orveltest::offset_block;
using orveltest::port;
using orveltest::statistics_block;
using vhtest::on_view_host;

// Every block the commands ask for, each counting from a base of its own:
// type × 10,000 + context × 1,000.
std::uint64_t block_base(std::uint32_t type, std::uint32_t context) { return type * 10000u + context * 1000u; }

// Each counter holds its block's base plus its own byte offset, so a printed number tells which
// block and which field it came from: 46056 is type 4, context 6, offset 56. Contexts stay below
// 10, so no two blocks share a base.
json described_engine() {
    json blocks = json::array();
    for (std::uint32_t context = 0; context <= 5; ++context)
        blocks.push_back(
            statistics_block(kPortStatistics, context, offset_block(408, block_base(kPortStatistics, context))));
    // The LIF contexts skip 4 and 5; 6 is the one the CPU command asks for.
    for (std::uint32_t context : {0u, 1u, 2u, 3u, 6u})
        blocks.push_back(
            statistics_block(kLifStatistics, context, offset_block(64, block_base(kLifStatistics, context))));
    return {{"statistics", blocks}};
}

struct CommandCase {
    const char* what;
    // The second argument of the Ethernet and FC calls selects LIF (1) or port (0) statistics and
    // the third is the port, so (d, 1, 2) is the LIF of port 2.
    std::function<std::uint32_t(SDMDevice*)> run;
    std::uint32_t sent_through;  // the port the request went through
    std::uint32_t type;
    // The engine's own number for the block, which differs from the port argument: Ethernet port 2
    // asks for context 1, FC port 1 for 5, FC LIF 0 for 2 and network-interface port 0 for 2.
    std::uint32_t context;
    std::string title;
    std::string first_counter;  // its label
};

const std::vector<CommandCase>& command_cases() {
    // The list is built on the first call and kept for the life of the program, which makes
    // returning a reference to it valid.
    static const std::vector<CommandCase> cases = {
        {"CPU", [](SDMDevice* d) { return GetOrvelStatisticsCPU(d); }, kPort0, 4, 6, "CPU Monitoring Details",
         "Number of Packets (Egress)"},
        {"Ethernet port 0", [](SDMDevice* d) { return GetOrvelStatisticsEthernet(d, 0, 0); }, kPort0, 3, 0,
         "Ethenet Port Statistics Details (Port 0)", "Number of Transmitted Packets < 64 bytes"},
        {"Ethernet LIF 1", [](SDMDevice* d) { return GetOrvelStatisticsEthernet(d, 1, 1); }, kPort0, 4, 1,
         "Ethenet LIF Statistics Details (Port 1)", "Number of Packets (Egress)"},
        {"Ethernet port 2", [](SDMDevice* d) { return GetOrvelStatisticsEthernet(d, 0, 2); }, kPort0, 3, 1,
         "Ethenet Port Statistics Details (Port 2)", "Number of Transmitted Packets < 64 bytes"},
        {"FC port 1", [](SDMDevice* d) { return GetOrvelStatisticsFC(d, 0, 1); }, kPort0, 3, 5,
         "FC Port Statistics Details (Port 1)", "Number of Frames Received, Class 2"},
        {"FC LIF 0", [](SDMDevice* d) { return GetOrvelStatisticsFC(d, 1, 0); }, kPort0, 4, 2,
         "FCt LIF Statistics Details (Port 0)", "Number of Packets (Egress)"},
        {"FC LIF 2", [](SDMDevice* d) { return GetOrvelStatisticsFC(d, 1, 2); }, kPort0, 4, 3,
         "FCt LIF Statistics Details (Port 2)", "Number of Packets (Egress)"},
        {"NSL 0", [](SDMDevice* d) { return GetOrvelStatisticsNSL(d, 0); }, kPort0, 3, 2,
         "NSL Port Statistics Details (Port 0)", "Number of Transmitted Packets < 64 bytes"},
        // Only the network-interface command asks through the other port's
        // own device.
        {"NSL 1", [](SDMDevice* d) { return GetOrvelStatisticsNSL(d, 1); }, kPort1, 3, 3,
         "NSL Port Statistics Details (Port 1)", "Number of Transmitted Packets < 64 bytes"},
        {"NSL 2", [](SDMDevice* d) { return GetOrvelStatisticsNSL(d, 2); }, kPort0, 3, 3,
         "NSL Port Statistics Details (Port 2)", "Number of Transmitted Packets < 64 bytes"},
    };
    return cases;
}

TEST(OrvelStatisticsCommands, EachAsksForItsBlockAndShowsIt) {
    on_view_host(orveltest::engine_host(described_engine()), [] {
        for (const CommandCase& c : command_cases()) {
            SCOPED_TRACE(c.what);
            // Requests pile up across the cases, so without clearing them the check for exactly
            // one request would fail from the second case on.
            bksim::clear_engine_requests();
            // The result starts at a value the command must not return, so the 0 below can only
            // come from the call.
            std::uint32_t result = 1;
            // Each command is started from the first port's device, including the one expected to
            // go out through kPort1; choosing the other device is the command's own work.
            const std::string text = console_text([&] { result = c.run(&port(kPort0)); });
            EXPECT_EQ(result, 0u);
            const std::vector<bksim::EngineRequest> requests = bksim::engine_requests();
            ASSERT_EQ(requests.size(), 1u);
            EXPECT_EQ(requests[0].host_no, c.sent_through);
            EXPECT_EQ(requests[0].operation, ORVEL_OP_MANAGE);
            EXPECT_EQ(requests[0].sub_operation, ORVEL_MANAGE_GET_INFO);
            EXPECT_EQ(requests[0].parameters[0], c.type);
            EXPECT_EQ(requests[0].parameters[1], c.context);
            EXPECT_EQ(text.rfind(kRule + "\n" + c.title + "\n" + kRule + "\n", 0), 0u) << text;
            // The first counter lies at offset 0 and so equals the base: "NSL 2" must show 33000
            // (type 3, context 3). This catches a command that sends the right request but prints
            // other data.
            const std::string first = c.first_counter + ": " + std::to_string(block_base(c.type, c.context)) + "\n";
            EXPECT_NE(text.find(first), std::string::npos) << text;
        }
    });
}

// Port 1 of an adapter without a second port: 8, nothing shown, nothing
// asked.
TEST(OrvelStatisticsCommands, SecondPortOfAOnePortAdapter) {
    // The second argument set to false gives the adapter a single port. All three commands must
    // notice this before they talk to the engine, which the empty request list confirms.
    on_view_host(orveltest::engine_host(json::object(), false), [] {
        const std::vector<std::function<std::uint32_t()>> calls = {
            [] { return GetOrvelStatisticsEthernet(&port(kPort0), 0, 1); },
            [] { return GetOrvelStatisticsFC(&port(kPort0), 1, 1); },
            [] { return GetOrvelStatisticsNSL(&port(kPort0), 1); },
        };
        for (const auto& call : calls) {
            std::uint32_t result = 0;
            EXPECT_EQ(console_text([&] { result = call(); }), "");
            EXPECT_EQ(result, static_cast<std::uint32_t>(MORIX_TOOL_ADAPTER_NOT_FOUND));
        }
        EXPECT_TRUE(bksim::engine_requests().empty());
    });
}

TEST(OrvelStatisticsCommands, NoDevice) {
    const std::vector<std::function<std::uint32_t()>> calls = {
        [] { return GetOrvelStatisticsCPU(nullptr); },
        [] { return GetOrvelStatisticsEthernet(nullptr, 0, 0); },
        [] { return GetOrvelStatisticsFC(nullptr, 0, 0); },
        [] { return GetOrvelStatisticsNSL(nullptr, 0); },
    };
    for (const auto& call : calls) {
        std::uint32_t result = 0;
        // The code is the same as for a missing second port, but here a message is printed.
        // Callers cannot tell the two cases apart by the return value alone. No simulated host is
        // set up, so the null check has to come before any access to a device.
        EXPECT_EQ(console_text([&] { result = call(); }), "Unable to find the specified FCoE engine!\n");
        EXPECT_EQ(result, static_cast<std::uint32_t>(MORIX_TOOL_ADAPTER_NOT_FOUND));
    }
}

// The engine refusing the read: the CPU and network-interface commands say
// so, the Ethernet and FC commands only return their code.
TEST(OrvelStatisticsCommands, RefusedReads) {
    on_view_host(orveltest::engine_host(), [] {
        struct Refusal {
            std::function<std::uint32_t()> run;
            // The injected status is matched on the request's first parameter, the statistics
            // type. CPU and LIF reads share type 4 and port reads share type 3, so the type must
            // suit the command under test.
            std::uint32_t type;
            std::uint32_t code;
            const char* shown;  // empty: silent
        };
        const std::vector<Refusal> cases = {
            {[] { return GetOrvelStatisticsCPU(&port(kPort0)); }, 4, MORIX_ORVEL_CPU_STATS_FAILED,
             "Error getting CPU statistics of selected FCoE engine"},
            {[] { return GetOrvelStatisticsEthernet(&port(kPort0), 0, 0); }, 3, MORIX_ORVEL_ETHERNET_STATS_FAILED, ""},
            {[] { return GetOrvelStatisticsFC(&port(kPort0), 1, 1); }, 4, MORIX_ORVEL_FC_STATS_FAILED, ""},
            {[] { return GetOrvelStatisticsNSL(&port(kPort0), 0); }, 3, MORIX_ORVEL_NSL_STATS_FAILED,
             "Error getting Network Interface statistics (NSL) of selected FCoE engine"},
        };
        // The text is built from the device itself, so the test does not depend on the simulated
        // adapter's number or model.
        const std::string suffix = " (HBA " + std::to_string(port(kPort0).DeviceNumber) + " - " +
                                   port(kPort0).DeviceNodeProperty.Model + ")!\n";
        for (const Refusal& c : cases) {
            SCOPED_TRACE(c.code);
            // The engine answers 9, yet each command returns a code of its own; the engine's
            // status is not passed on to the caller.
            bksim::inject_engine_status(kPort0, ORVEL_OP_MANAGE, c.type, 9);
            std::uint32_t result = 0;
            const std::string text = console_text([&] { result = c.run(); });
            EXPECT_EQ(result, c.code);
            // The whole output is compared, so a refused read must not print the title either.
            EXPECT_EQ(text, *c.shown == '\0' ? std::string() : c.shown + suffix);
        }
    });
}

// A count above the data area is cut to it: the block is shown whole.
TEST(OrvelStatisticsCommands, CountAboveTheDataArea) {
    on_view_host(orveltest::engine_host(described_engine()), [] {
        // 40000 is more than the 32768 bytes of the data area. The last CPU counter must still be
        // found with its value, 46000 + 56 = 46056.
        bksim::override_engine_count(kPort0, kLifStatistics, 40000);
        std::uint32_t result = 1;
        const std::string text = console_text([&] { result = GetOrvelStatisticsCPU(&port(kPort0)); });
        EXPECT_EQ(result, 0u);
        EXPECT_NE(text.find("Number of Dropped Packets (Ingress): " + std::to_string(block_base(4, 6) + 56)),
                  std::string::npos)
            << text;
    });
}

TEST(OrvelStatisticsCommands, XmlReport) {
    on_view_host(orveltest::engine_host(described_engine()), [] {
        // XML output stays on for both commands below, until this object goes out of scope at the
        // end of the lambda.
        XmlOutput xml;
        std::uint32_t result = 1;
        const std::string text = console_text([&] { result = GetOrvelStatisticsFC(&port(kPort0), 0, 0); });
        EXPECT_EQ(result, 0u);
        std::string errors;
        const xmltest::Doc doc = xmltest::parse(text, &errors);
        // The document must be known to be valid before its root is taken. The assertion leaves
        // only the lambda, which is enough to skip the lookups.
        ASSERT_TRUE(doc) << errors << text;
        const xmlNode* root = xmlDocGetRootElement(doc.get());
        EXPECT_NE(xmltest::find_element(root, "FCPortStatistics"), nullptr) << text;
        EXPECT_NE(xmltest::find_element(root, "HBA"), nullptr) << text;
        EXPECT_NE(text.find("<Status> 0 </Status>"), std::string::npos) << text;

        bksim::inject_engine_status(kPort0, ORVEL_OP_MANAGE, 3, 9);
        const std::string refused = console_text([&] { result = GetOrvelStatisticsNSL(&port(kPort0), 0); });
        // The report and the return value differ on failure: the XML status is just 1, while the
        // caller receives the specific code. The refused report must still parse and must carry
        // the message inside it.
        EXPECT_EQ(result, static_cast<std::uint32_t>(MORIX_ORVEL_NSL_STATS_FAILED));
        ASSERT_TRUE(xmltest::parse(refused, &errors)) << errors << refused;
        EXPECT_NE(refused.find("<Status> 1 </Status>"), std::string::npos) << refused;
        EXPECT_NE(refused.find("Error getting Network Interface statistics (NSL)"), std::string::npos) << refused;
    });
}

// ---- the raw XGMAC read -------------------------------------------------------------

TEST(OrvelXgmacRead, CopiesAtMostTheBufferAndTheDataArea) {
    on_view_host(orveltest::engine_host(described_engine()), [] {
        const std::vector<std::uint8_t> block = offset_block(408, block_base(kPortStatistics, 0));
        // The fill value 0xAA marks bytes that were never written. The buffer is larger than the
        // data area so that both limits can be tested with it.
        std::vector<std::uint8_t> buffer(40000, 0xAA);
        // The size passed in is the limit here: 16 bytes arrive and byte 16 keeps its mark,
        // although the block has 408.
        EXPECT_EQ(GetLinuxXGMACStats(&port(kPort0), buffer.data(), 16), 0u);
        EXPECT_TRUE(std::equal(block.begin(), block.begin() + 16, buffer.begin()));
        EXPECT_EQ(buffer[16], 0xAA);
        const std::optional<bksim::EngineRequest> request = orveltest::last_request();
        // The request is optional, so its presence has to be asserted before it is read through
        // the arrow below.
        ASSERT_TRUE(request);
        EXPECT_EQ(request->host_no, kPort0);
        EXPECT_EQ(request->parameters[0], kPortStatistics);
        EXPECT_EQ(request->parameters[1], 0u);

        bksim::override_engine_count(kPort0, kPortStatistics, 40000);
        // Buffer and reported count are both 40000, so only the data area's 32768 bytes limit the
        // copy. The block fills the first 408 of them and the rest arrives as zeros.
        EXPECT_EQ(GetLinuxXGMACStats(&port(kPort0), buffer.data(), static_cast<std::uint32_t>(buffer.size())), 0u);
        EXPECT_TRUE(std::equal(block.begin(), block.end(), buffer.begin()));
        EXPECT_EQ(buffer[32767], 0);     // the data area's last byte
        EXPECT_EQ(buffer[32768], 0xAA);  // beyond it nothing is copied
    });
}

TEST(OrvelXgmacRead, Failures) {
    // The device is checked first, so a null device with a null buffer returns its code without a
    // simulated host and without touching the buffer.
    EXPECT_EQ(GetLinuxXGMACStats(nullptr, nullptr, 0), static_cast<std::uint32_t>(MORIX_TOOL_ADAPTER_NOT_FOUND));
    on_view_host(orveltest::engine_host(), [] {
        std::vector<std::uint8_t> buffer(64, 0xAA);
        // A read that succeeds but reports no bytes is treated as a failure, with the
        // out-of-memory code, instead of as an empty success.
        bksim::override_engine_count(kPort0, kPortStatistics, 0);
        EXPECT_EQ(GetLinuxXGMACStats(&port(kPort0), buffer.data(), 64),
                  static_cast<std::uint32_t>(MORIX_TOOL_OUT_OF_MEMORY));
        bksim::inject_engine_status(kPort0, ORVEL_OP_MANAGE, kPortStatistics, 9);
        EXPECT_EQ(GetLinuxXGMACStats(&port(kPort0), buffer.data(), 64),
                  static_cast<std::uint32_t>(MORIX_XGMAC_STATS_FAILED));
        // Neither failure may write to the buffer, so a caller's earlier contents survive and only
        // the return value tells whether they are fresh.
        EXPECT_EQ(buffer, std::vector<std::uint8_t>(64, 0xAA));
    });
}

}  // namespace
