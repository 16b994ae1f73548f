// Converged statistics over the real FC library and the simulated host:
// the DCE field tables row by row, the block read, the load by display
// type, the sort orders, the display (its XML elements well formed), the
// options, and the console monitor on its worker thread driven by keys on
// a pseudo-terminal, with the virtual clock moved at each of its waits.
#include "morix/cnamonitoring.h"

#include "morix/coreutil.h"
#include "morix/ossimpl.h"
#include "morix/print.h"
#include "morix/sdmdevice.h"
#include "morix/xml_report.h"

#include "../../diagnostics/tests/console_test_support.h"
#include "../../inventory/tests/view_host.h"
#include "../../report/tests/xml_test.h"
#include "monitor_test_support.h"
#include "orvel_test_support.h"
#include "bk_test_host.h"
#include "bksim/control.h"
#include "brenik/testing/live_heap.h"
#include "brenik/timeseam.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <regex>
#include <string>
#include <vector>

namespace {

using bktest::json;
using vhtest::on_view_host;
using orveltest::on_cna_host;
using namespace consoletest;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kPort = 1;
constexpr std::uint32_t kFcPort = 5;
constexpr std::uint64_t kCbXgmac = 19;
constexpr std::uint32_t kDriverFailure = 9;
constexpr int kCounters = 80;
constexpr std::uint64_t kBase = 1000;

// A converged adapter whose port's XGMAC block holds base + o in the
// 8-byte field at each offset o, and an FC adapter.
json converged_host() {
    json port = bktest::phys_port(kPort, {{"cna", {{"xgmac", orveltest::hex_of(orveltest::offset_block(4096, kBase))}}}});
    json cna = bktest::adapter("CNA1", 0x8001, json::array({bktest::function(0x41, 0, 0, json::array({port}))}));
    json fc = bktest::adapter("FC1", 0x2261,
                              json::array({bktest::function(0x42, 0, 0, json::array({bktest::phys_port(kFcPort)}))}));
    return bktest::host(json::array({cna, fc}));
}

SDMDevice& port() { return vhtest::port(kPort); }

// The counter offsets the DCE block lays out: four stretches of 8-byte
// fields.
std::vector<std::uint16_t> counter_offsets() {
    std::vector<std::uint16_t> offsets;
    for (const auto& [from, to] : {std::pair{0, 208}, {256, 320}, {336, 488}, {520, 704}})
        for (int o = from; o <= to; o += 8) offsets.push_back(static_cast<std::uint16_t>(o));
    return offsets;
}

std::string without_blanks(std::string text) {
    std::erase(text, ' ');
    return text;
}

void put64(std::uint8_t* block, std::size_t offset, std::uint64_t value) {
    for (int i = 0; i < 8; ++i) block[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// The globals the unified API's conversion sets up: three zero-filled
// blocks and the entry array, freed (and the globals cleared) at the end.
struct ConversionBuffers {
    ConversionBuffers() {
        for (std::uint8_t** block : {&g_pCurrentStatBuffer, &g_pPreviousRateStatBuffer, &g_pBaseLineStatBuffer})
            *block = static_cast<std::uint8_t*>(CoreZMalloc(CNA_STAT_BLOCK_SIZE));
        g_MaxStatEntryNum = static_cast<std::uint16_t>(GetCnaStatMaxFieldNum(DCE_64BitStatTable));
        g_pSorted64BitStatTable = static_cast<CnaStatEntry*>(CoreZMalloc(g_MaxStatEntryNum * sizeof(CnaStatEntry)));
        g_iStatisticsType = CNA_STAT_ABSOLUTE;
        g_iSortType = CNA_SORT_TABLE;
    }
    ~ConversionBuffers() {
        for (std::uint8_t** block : {&g_pCurrentStatBuffer, &g_pPreviousRateStatBuffer, &g_pBaseLineStatBuffer}) {
            CoreFree(*block);
            *block = nullptr;
        }
        CoreFree(g_pSorted64BitStatTable);
        g_pSorted64BitStatTable = nullptr;
        g_iStatisticsType = CNA_STAT_ABSOLUTE;
        g_iSortType = CNA_SORT_TABLE;
    }
    ConversionBuffers(const ConversionBuffers&) = delete;
    ConversionBuffers& operator=(const ConversionBuffers&) = delete;

    std::vector<CnaStatEntry> entries() const {
        return {g_pSorted64BitStatTable, g_pSorted64BitStatTable + g_MaxStatEntryNum};
    }
};

// ---- The tables -------------------------------------------------------------------

TEST(DceTables, EveryRowAsTheLayoutSays) {
    const std::vector<std::uint16_t> offsets = counter_offsets();
    ASSERT_EQ(offsets.size(), static_cast<std::size_t>(kCounters));
    for (const StatFieldTable* table : {DCE_64BitStatTable, DCE_32BitStatTable}) {
        const bool wide = table == DCE_64BitStatTable;
        SCOPED_TRACE(wide ? "64-bit" : "32-bit");
        const StatFieldTable& title = table[0];
        EXPECT_EQ(title.Offset, STAT_FIELD_TITLE);
        EXPECT_STREQ(title.Label, "\nDCE Statistics");
        EXPECT_STREQ(title.XmlOpenName, "DCEStatistics");
        EXPECT_STREQ(title.XmlCloseName, "/DCEStatistics");
        EXPECT_EQ(title.Type, 92);
        const StatFieldTable& end = table[81];
        EXPECT_EQ(end.Offset, STAT_FIELD_END);
        EXPECT_EQ(end.Type, 99);
        EXPECT_EQ(end.Width, 0);
        for (int i = 1; i <= kCounters; ++i) {
            SCOPED_TRACE(i);
            const StatFieldTable& row = table[i];
            const std::uint16_t offset = offsets[static_cast<std::size_t>(i - 1)];
            EXPECT_EQ(row.Offset, wide ? offset : offset / 2);
            EXPECT_EQ(row.Width, wide ? 8 : 4);
            EXPECT_EQ(row.Type, wide ? 96 : 97);
            EXPECT_EQ(row.CodeTable, nullptr);
            // The discarded-packet rows keep one blank after "Receive".
            const std::string label = row.Label;
            std::string tag = without_blanks(label);
            if (label.starts_with("Receive Packets Discarded Priority")) tag.insert(7, " ");
            EXPECT_EQ(std::string(row.XmlOpenName), "<" + tag + ">");
            EXPECT_EQ(std::string(row.XmlCloseName), "</" + tag + ">");
            EXPECT_STREQ(row.Label, DCE_64BitStatTable[i].Label);
        }
        EXPECT_EQ(GetCnaStatMaxFieldNum(table), kCounters);
    }
    // Labels at the stretch boundaries and in each named run.
    const std::pair<int, const char*> labels[] = {
        {1, "Transmit Packets"},
        {8, "Transmit Packets 64 Octets"},
        {27, "Receive Undersize FCS Error Packets"},
        {28, "Receive Control Packets"},
        {36, "Receive Packets 1519toMaxOctets"},
        {37, "Transmit CBFC Pause Frames 0"},
        {46, "Transmit Mgmt Packets"},
        {56, "Receive Mgmt Packets"},
        {57, "Receive Packets Priority 0"},
        {65, "Transmit Packets Priority 0"},
        {73, "Receive Packets Discarded Priority 0"},
        {80, "Receive Packets Discarded Priority 7"},
    };
    for (const auto& [row, label] : labels) EXPECT_STREQ(DCE_64BitStatTable[row].Label, label) << row;
    EXPECT_STREQ(DCE_64BitStatTable[73].XmlOpenName, "<Receive PacketsDiscardedPriority0>");
}

// ---- Reading and converting -------------------------------------------------------

// The API's sequence: three zeroed blocks, 80 entries, the block read over
// the real library, load and sort: 80 name/value pairs in table order with
// the raw counter values.
TEST(CnaStatistics, ConversionOverTheRealLibraryGivesEightyCountersInTableOrder) {
    on_cna_host(converged_host(), [] {
        const ConversionBuffers buffers;
        ASSERT_EQ(g_MaxStatEntryNum, kCounters);
        std::memset(g_pCurrentStatBuffer, 0xEE, CNA_STAT_BLOCK_SIZE);
        ASSERT_EQ(GetCnaStatisticsInfo(&port(), g_pCurrentStatBuffer, CNA_STAT_BLOCK_SIZE), 0);
        const Bytes described = orveltest::offset_block(4096, kBase);
        EXPECT_TRUE(std::equal(described.begin(), described.end(), g_pCurrentStatBuffer));
        EXPECT_TRUE(std::all_of(g_pCurrentStatBuffer + 4096, g_pCurrentStatBuffer + CNA_STAT_BLOCK_SIZE,
                                [](std::uint8_t b) { return b == 0; }))
            << "the block is cleared before the read";
        LoadCnaStatTableStructure(g_pCurrentStatBuffer, CNA_STAT_BLOCK_SIZE, DCE_64BitStatTable);
        SortCnaStatTable();
        const auto entries = buffers.entries();
        const auto offsets = counter_offsets();
        for (int i = 0; i < kCounters; ++i) {
            SCOPED_TRACE(i);
            EXPECT_STREQ(entries[static_cast<std::size_t>(i)].Name, DCE_64BitStatTable[i + 1].Label);
            EXPECT_EQ(entries[static_cast<std::size_t>(i)].Value, kBase + offsets[static_cast<std::size_t>(i)]);
        }
    });
}

TEST(CnaStatistics, ReadFailures) {
    on_cna_host(converged_host(), [] {
        Bytes block(CNA_STAT_BLOCK_SIZE, 0xEE);
        EXPECT_EQ(GetCnaStatisticsInfo(nullptr, block.data(), CNA_STAT_BLOCK_SIZE), 8);
        g_bStopMonitoring = 0;
        bksim::inject_cna_status(kPort, kCbXgmac, kDriverFailure);
        EXPECT_EQ(GetCnaStatisticsInfo(&port(), block.data(), CNA_STAT_BLOCK_SIZE), 480);
        EXPECT_EQ(g_bStopMonitoring, 1);
        EXPECT_TRUE(std::all_of(block.begin(), block.end(), [](std::uint8_t b) { return b == 0; }));
        // An FC adapter has no converged statistics.
        g_bStopMonitoring = 0;
        EXPECT_EQ(GetCnaStatisticsInfo(&vhtest::port(kFcPort), block.data(), CNA_STAT_BLOCK_SIZE), 480);
        EXPECT_EQ(GetCnaStatisticsInfo(&port(), nullptr, CNA_STAT_BLOCK_SIZE), 115);
        g_bStopMonitoring = 0;
    });
}

// Rate and baseline subtract their reference block; below its reference a
// counter has wrapped and shows one less than the plain difference.
TEST(CnaStatistics, DisplayTypesSubtractTheirReference) {
    struct Case {
        int type;
        std::uint64_t current;
        std::uint64_t rate_reference;
        std::uint64_t baseline_reference;
        std::uint64_t shown;
    };
    const Case cases[] = {
        {CNA_STAT_RATE, 90, 100, 0, ~std::uint64_t{0} - 10},  // 2^64 - 11
        {CNA_STAT_RATE, 100, 90, 0, 10},
        {CNA_STAT_RATE, 100, 100, 7, 0},
        {CNA_STAT_BASELINE, 90, 0, 100, ~std::uint64_t{0} - 10},
        {CNA_STAT_BASELINE, 100, 3, 90, 10},
        {CNA_STAT_ABSOLUTE, 90, 100, 100, 90},
        {7, 90, 100, 100, 90},  // any other type is absolute
    };
    const ConversionBuffers buffers;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        SCOPED_TRACE(c.current);
        for (const std::uint16_t offset : counter_offsets()) {
            put64(g_pCurrentStatBuffer, offset, c.current + offset);
            put64(g_pPreviousRateStatBuffer, offset, c.rate_reference + offset);
            put64(g_pBaseLineStatBuffer, offset, c.baseline_reference + offset);
        }
        g_iStatisticsType = c.type;
        LoadCnaStatTableStructure(g_pCurrentStatBuffer, CNA_STAT_BLOCK_SIZE, DCE_64BitStatTable);
        // The absolute counters keep their offsets; the differences lose them.
        const bool absolute = c.type != CNA_STAT_RATE && c.type != CNA_STAT_BASELINE;
        const auto entries = buffers.entries();
        const auto offsets = counter_offsets();
        for (std::size_t i = 0; i < entries.size(); ++i)
            EXPECT_EQ(entries[i].Value, c.shown + (absolute ? offsets[i] : 0)) << entries[i].Name;
    }
}

// The same with 32-bit counters and entries: a 32-bit wrap.
TEST(CnaStatistics, ThirtyTwoBitTwinWrapsAtThirtyTwoBits) {
    const ConversionBuffers buffers;
    std::vector<CnaStat32Entry> entries(g_MaxStatEntryNum);
    g_pSorted32BitStatTable = entries.data();
    const std::uint16_t offset = DCE_32BitStatTable[5].Offset;
    g_pCurrentStatBuffer[offset] = 90;
    g_pPreviousRateStatBuffer[offset] = 100;
    g_iStatisticsType = CNA_STAT_RATE;
    LoadCna32BitStatTableStructure(g_pCurrentStatBuffer, CNA_STAT_BLOCK_SIZE, DCE_32BitStatTable);
    EXPECT_STREQ(entries[4].Name, "Transmit Unicast Packets");
    EXPECT_EQ(entries[4].Value, 0xFFFFFFFFu - 10);
    EXPECT_EQ(entries[0].Value, 0u);
    g_pSorted32BitStatTable = nullptr;
}

// A block shorter than the table stops the load at the first counter that
// does not lie within it, also one that begins inside and ends beyond.
TEST(CnaStatistics, AShortBlockStopsTheLoad) {
    const ConversionBuffers buffers;
    Bytes block = orveltest::offset_block(256, kBase);
    LoadCnaStatTableStructure(block.data(), 212, DCE_64BitStatTable);
    const auto entries = buffers.entries();
    EXPECT_STREQ(entries[25].Name, "Receive Jabber Packets");
    EXPECT_EQ(entries[25].Value, kBase + 200);
    EXPECT_EQ(entries[26].Name[0], '\0') << "the counter at 208 reaches beyond 212 bytes";
}

TEST(CnaStatistics, SortOrders) {
    const ConversionBuffers buffers;
    // Values falling along the table, so that value and table order differ
    // from name order.
    const auto offsets = counter_offsets();
    for (std::size_t i = 0; i < offsets.size(); ++i) put64(g_pCurrentStatBuffer, offsets[i], 5000 - 7 * i);
    using Check = std::function<bool(const CnaStatEntry&, const CnaStatEntry&)>;
    const auto by_name = [](const CnaStatEntry& a, const CnaStatEntry& b) { return std::strcmp(a.Name, b.Name) <= 0; };
    struct Case {
        int sort;
        Check in_order;
    };
    const Case cases[] = {
        {CNA_SORT_NAME_ASCENDING, by_name},
        {CNA_SORT_NAME_DESCENDING, [&](const auto& a, const auto& b) { return by_name(b, a); }},
        {CNA_SORT_VALUE_ASCENDING, [](const auto& a, const auto& b) { return a.Value <= b.Value; }},
        {CNA_SORT_VALUE_DESCENDING, [](const auto& a, const auto& b) { return a.Value >= b.Value; }},
        {7, by_name},  // never set by a key: name ascending
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sort);
        g_iSortType = c.sort;
        LoadCnaStatTableStructure(g_pCurrentStatBuffer, CNA_STAT_BLOCK_SIZE, DCE_64BitStatTable);
        SortCnaStatTable();
        const auto entries = buffers.entries();
        for (std::size_t i = 1; i < entries.size(); ++i) EXPECT_TRUE(c.in_order(entries[i - 1], entries[i])) << i;
        // Every counter is still there with its own value.
        for (const CnaStatEntry& entry : entries) {
            const auto row = std::find_if(DCE_64BitStatTable + 1, DCE_64BitStatTable + 81,
                                          [&](const StatFieldTable& r) { return std::strcmp(r.Label, entry.Name) == 0; });
            ASSERT_NE(row, DCE_64BitStatTable + 81) << entry.Name;
            EXPECT_EQ(entry.Value, 5000 - 7 * static_cast<std::uint64_t>(row - DCE_64BitStatTable - 1));
        }
    }
    // The exported comparators agree with the orders.
    const auto entries = buffers.entries();
    EXPECT_LT(CompareStatNameAscending(&entries[0], &entries[1]) * CompareStatNameDescending(&entries[0], &entries[1]), 0);
    EXPECT_EQ(CompareStatValueAscending(&entries[0], &entries[0]), 0);
}

// ---- The display ------------------------------------------------------------------

// Every counter an element named by it without blanks, unpadded; the
// display one well-formed report.
TEST(CnaStatistics, XmlDisplayIsWellFormed) {
    on_cna_host(converged_host(), [] {
        const ConversionBuffers buffers;
        ASSERT_EQ(GetCnaStatisticsInfo(&port(), g_pCurrentStatBuffer, CNA_STAT_BLOCK_SIZE), 0);
        std::string text;
        {
            const XmlOutput xml;
            text = console_text([] { PrintCnaStatisticsInfo(&port(), g_pCurrentStatBuffer, CNA_STAT_BLOCK_SIZE); });
        }
        std::string errors;
        EXPECT_TRUE(xmltest::parse(text, &errors) != nullptr) << errors << text;
        const std::regex element("\t<([A-Za-z0-9]+)> ([0-9]+) </\\1>");
        int counters = 0;
        for (const std::string& line : monitortest::text_lines(text)) {
            if (line.rfind("\t<", 0) != 0 || line.rfind("\t<HBA", 0) == 0 || line.rfind("\t</HBA", 0) == 0) continue;
            EXPECT_TRUE(std::regex_match(line, element)) << line;
            ++counters;
        }
        EXPECT_EQ(counters, kCounters);
        EXPECT_NE(text.find("\t<ReceivePacketsDiscardedPriority7> " + std::to_string(kBase + 704) +
                            " </ReceivePacketsDiscardedPriority7>\n"),
                  std::string::npos);
        EXPECT_EQ(IsPrintingCnaStatistics(), 0);
    });
}

TEST(CnaStatistics, ConsoleDisplay) {
    on_cna_host(converged_host(), [] {
        const ConversionBuffers buffers;
        ASSERT_EQ(GetCnaStatisticsInfo(&port(), g_pCurrentStatBuffer, CNA_STAT_BLOCK_SIZE), 0);
        g_iStatisticsType = CNA_STAT_BASELINE;
        baseTime = 1000;
        endTime = 1030;
        const std::string text =
            console_text([] { PrintCnaStatisticsInfo(&port(), g_pCurrentStatBuffer, CNA_STAT_BLOCK_SIZE); });
        EXPECT_NE(text.find("DCE Statistics Details for CNA " + std::to_string(port().DeviceNumber) + " ("),
                  std::string::npos);
        EXPECT_NE(text.find("Timing - Baseline\n"), std::string::npos);
        EXPECT_NE(text.find("Total Time: 30 second(s)\n"), std::string::npos);
        EXPECT_NE(text.find("                      Transmit Packets: " + std::to_string(kBase) + " \n"),
                  std::string::npos)
            << "a zero baseline block leaves the absolute values";
        EXPECT_NE(text.find("      ENTER     - Cancel the current task\n"), std::string::npos);
        g_iStatisticsType = CNA_STAT_ABSOLUTE;
        EXPECT_EQ(console_text([] { PrintCnaStatisticsTiming(); }), "");
    });
}

// ---- Options ------------------------------------------------------------------------

TEST(CnaStatisticsOptions, NamesValuesAndStores) {
    const std::pair<const char*, int> names[] = {{"AutoPoll", 0}, {"ap", 0},      {"SETRATE", 1}, {"sr", 1},
                                                 {"LogToFile", 2}, {"Details", 3}, {"dt", 3},      {"Rate", -1}};
    for (const auto& [name, index] : names) EXPECT_EQ(ValidateCNAStatisticsParamName(name), index) << name;

    struct Case {
        int index;
        std::uint32_t value;
        int status;
        const char* message;
    };
    const char* kPolls = "Polling iteration value must be from 0 to 256. (0 = non-stop polling)!";
    const char* kInterval = "Polling time interval must be 0 or between 5 and 300 seconds!";
    const Case cases[] = {
        {0, 256, 0, nullptr}, {0, 257, 52, kPolls},     {1, 0, 0, nullptr},   {1, 4, 52, kInterval},
        {1, 5, 0, nullptr},   {1, 301, 52, kInterval},  {2, 99999, 0, nullptr}, {3, 2, 0, nullptr},
        {3, 3, 52, "Incorrect statistics detail type!"}, {4, 0, 52, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        SCOPED_TRACE(c.value);
        // The buffer holds a short text: the message is not cut to it.
        char message[256] = "0123456789";
        EXPECT_EQ(ValidateCNAStatisticsParamValue(c.index, c.value, message), c.status);
        if (c.message != nullptr && c.message[0] != '\0') {
            EXPECT_STREQ(message, c.message);
        }
    }
    EXPECT_EQ(ValidateCNAStatisticsParamValue(1, 5, nullptr), 52);

    char value[USER_DCE_STAT_VALUE_SIZE];
    EXPECT_EQ(GetCNAStatisticsUserConfig("SR", value), 1);
    EXPECT_STREQ(value, "5");
    EXPECT_EQ(GetCNAStatisticsUserConfig("None", value), -1);
    AddUserDataForCNAStatistics("dt", "2");
    EXPECT_EQ(GetCNAStatisticsUserConfig("Details", value), 1);
    EXPECT_STREQ(TranslateStatsDisplayTypeToString(value), "Baseline");
    EXPECT_STREQ(TranslateStatsDisplayTypeToString("1"), "Rate");
    EXPECT_STREQ(TranslateStatsDisplayTypeToString("7"), "Absolute");
    EXPECT_STREQ(TranslateStatsDisplayTypeToString(nullptr), "Absolute");
    const std::string shown = console_text([] { PrintUserDataForCNAStatistics(); });
    EXPECT_NE(shown.find("DCE Statistics Settings\n"), std::string::npos);
    EXPECT_NE(shown.find("Details (DT): Baseline\n"), std::string::npos);
    EXPECT_NE(shown.find("LogToFile (LF): N/A\n"), std::string::npos);
    AddUserDataForCNAStatistics("Details", "0");
}

// ---- The console monitor ----------------------------------------------------------

constexpr std::uint64_t kWaitSeconds = 5;

// What happens while the monitor waits before a read: the first counter
// ("Transmit Packets") set to `value`, the read failing when `fail`, and
// `keys` typed for the pass after it.
struct AtWait {
    std::uint64_t value;
    const char* keys = "";
    bool fail = false;
};

// A monitor's console run: options, terminal and command log; the waits'
// script played by the clock's thread.
class MonitorRun {
public:
    MonitorRun(const char* polls, const char* rate, std::vector<AtWait> script = {}) : script_(std::move(script)) {
        AddUserDataForCNAStatistics("AutoPoll", polls);
        AddUserDataForCNAStatistics("SetRate", rate);
        AddUserDataForCNAStatistics("Details", "0");
    }
    // Runs the creator; what the console received (nothing kept without
    // `capture`).
    std::string run(SDMDevice* device, bool capture = true) {
        std::string text;
        seconds_ = monitortest::creator_run_seconds(
            [&] {
                if (capture)
                    text = console_text([&] { CreateThreadForCnaStatistics(device); });
                else
                    CreateThreadForCnaStatistics(device);
            },
            [this] { at_wait(); });
        return text;
    }
    std::int64_t seconds() const { return seconds_; }
    const monitortest::ConsoleTerminal& terminal() const { return terminal_; }
    int waits() const { return waits_.load(); }

private:
    void at_wait() {
        // The clock also stops at the periodic threads' deadlines while the
        // worker sleeps: a wait is new once the previous one has passed.
        const std::int64_t now = brenik::timeseam::now_ns();
        if (now < next_wait_ns_) return;
        next_wait_ns_ = now + static_cast<std::int64_t>(kWaitSeconds) * 1'000'000'000;
        const auto n = static_cast<std::size_t>(waits_.fetch_add(1));
        if (on_wait) on_wait(static_cast<int>(n) + 1);
        if (n >= script_.size()) return;
        const AtWait& step = script_[n];
        Bytes block = orveltest::offset_block(4096, kBase);
        put64(block.data(), 0, step.value);
        bksim::set_xgmac(kPort, block);
        if (step.fail) bksim::inject_cna_status(kPort, kCbXgmac, kDriverFailure);
        if (step.keys[0] != '\0') type_keys(terminal_.pty, step.keys);
    }

    monitortest::ConsoleTerminal terminal_;
    std::vector<AtWait> script_;
    std::atomic<int> waits_{0};
    std::int64_t next_wait_ns_ = 0;
    std::int64_t seconds_ = 0;

public:
    // Runs at each wait with its number (from 1), on the clock's thread.
    std::function<void(int)> on_wait;
};

// One display of the monitor: the names and values in display order.
struct Display {
    std::vector<std::string> names;
    std::vector<std::uint64_t> values;
    bool timing = false;
    std::uint64_t value_of(const std::string& name) const {
        const auto at = std::find(names.begin(), names.end(), name);
        return at == names.end() ? ~std::uint64_t{0} : values[static_cast<std::size_t>(at - names.begin())];
    }
};

std::vector<Display> displays_in(const std::string& text) {
    std::vector<Display> displays;
    const std::regex counter(" *([A-Za-z0-9 ]+): ([0-9]+) ");
    for (const std::string& line : monitortest::text_lines(text)) {
        if (line.starts_with("DCE Statistics Details for CNA")) displays.emplace_back();
        if (displays.empty()) continue;
        if (line.starts_with("Timing - ")) displays.back().timing = true;
        std::smatch m;
        if (!std::regex_match(line, m, counter)) continue;
        displays.back().names.push_back(m[1]);
        displays.back().values.push_back(std::stoull(m[2]));
    }
    return displays;
}

bool names_ascending(const Display& d) { return std::is_sorted(d.names.begin(), d.names.end()); }
bool names_descending(const Display& d) { return std::is_sorted(d.names.rbegin(), d.names.rend()); }
bool values_ascending(const Display& d) { return std::is_sorted(d.values.begin(), d.values.end()); }
bool values_descending(const Display& d) { return std::is_sorted(d.values.rbegin(), d.values.rend()); }

// Every key the monitor knows, a pass each: the display types and their
// reference blocks ('b' twice keeps the first baseline, 'c' in baseline
// takes a new one, 'c' in absolute changes nothing), the sort orders, and
// Enter ending a non-stop run.
TEST(CnaStatisticsMonitor, KeysOnTheWorker) {
    on_cna_host(converged_host(), [] {
        MonitorRun run("0", "5",
                       {{110, "b"}, {120, "b"}, {130, "c"}, {140, "a"}, {150, "c"}, {160, "B"}, {170, "r"},
                        {180},      {190, "X"}, {200, "a"}, {210, "["}, {220, "]"}, {230, "{"}, {240, "}"},
                        {250, "|"}, {260, "\n"}});
        const std::vector<Display> displays = displays_in(run.run(&port()));
        // A pass after a key reads nothing: it shows the reference just taken.
        const std::vector<std::uint64_t> shown = {110, 0,   10,  10,  20,  0,   10,  140, 150, 150,
                                                  160, 30,  40,  0,   10,  10,  0,   10,  200, 210,
                                                  210, 220, 220, 230, 230, 240, 240, 250, 250, 260};
        ASSERT_EQ(displays.size(), shown.size());
        for (std::size_t i = 0; i < shown.size(); ++i) {
            SCOPED_TRACE(i + 1);
            ASSERT_EQ(displays[i].names.size(), static_cast<std::size_t>(kCounters));
            EXPECT_EQ(displays[i].value_of("Transmit Packets"), shown[i]);
        }
        EXPECT_FALSE(displays[0].timing);
        EXPECT_TRUE(displays[1].timing) << "baseline";
        EXPECT_TRUE(displays[13].timing) << "rate";
        EXPECT_FALSE(displays[18].timing);
        EXPECT_EQ(displays[0].names.front(), "Transmit Packets") << "table order";
        EXPECT_TRUE(names_ascending(displays[20]));
        EXPECT_TRUE(names_descending(displays[22]));
        EXPECT_TRUE(values_ascending(displays[24]));
        EXPECT_TRUE(values_descending(displays[26]));
        EXPECT_EQ(displays[28].names.front(), "Transmit Packets");
        EXPECT_EQ(displays[28].names.back(), "Receive Packets Discarded Priority 7");
        EXPECT_EQ(run.seconds(), static_cast<std::int64_t>(16 * kWaitSeconds));
        EXPECT_EQ(run.terminal().runner.commands, std::vector<Argv>{kStty});
        // The run's blocks are gone; the type and order stay for the next user.
        EXPECT_EQ(g_pCurrentStatBuffer, nullptr);
        EXPECT_EQ(g_pBaseLineStatBuffer, nullptr);
        EXPECT_EQ(g_pSorted64BitStatTable, nullptr);
        EXPECT_EQ(g_iStatisticsType, CNA_STAT_ABSOLUTE);
        EXPECT_EQ(g_iSortType, CNA_SORT_TABLE);
    });
}

TEST(CnaStatisticsMonitor, CountedRuns) {
    struct Case {
        const char* name;
        const char* polls;
        const char* rate;
        std::vector<AtWait> script;
        std::size_t displays;
        std::int64_t seconds;
    };
    const Case cases[] = {
        {"three passes", "3", "5", {}, 3, 15},
        {"SetRate 0 never waits", "3", "0", {}, 3, 0},
        {"Enter ends it at once", "10", "5", {{110, "\n"}}, 1, 5},
        // The failed read ends the passes, its block is not shown.
        {"a later failed read", "10", "5", {{110}, {120, "", true}}, 1, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        on_cna_host(converged_host(), [&] {
            MonitorRun run(c.polls, c.rate, c.script);
            EXPECT_EQ(displays_in(run.run(&port())).size(), c.displays);
            EXPECT_EQ(run.seconds(), c.seconds);
            EXPECT_EQ(g_bStopMonitoring, 0) << "cleared for the next run";
        });
    }
}

// In a non-stop run a failed read shows nothing; any key then ends it.
TEST(CnaStatisticsMonitor, NonStopRunEndsOnAKeyAfterAFailedRead) {
    on_cna_host(converged_host(), [] {
        MonitorRun run("0", "5", {{110}, {120, "z", true}, {130}});
        const auto displays = displays_in(run.run(&port()));
        ASSERT_EQ(displays.size(), 1u);
        EXPECT_EQ(displays[0].value_of("Transmit Packets"), 110u);
        EXPECT_EQ(run.waits(), 2);
    });
}

// The first read failing ends the monitor with its status after one
// display of the cleared block.
TEST(CnaStatisticsMonitor, AFailedFirstReadEndsWithItsStatus) {
    on_cna_host(converged_host(), [] {
        const monitortest::ConsoleTerminal terminal;
        AddUserDataForCNAStatistics("AutoPoll", "3");
        bksim::inject_cna_status(kPort, kCbXgmac, kDriverFailure);
        int result = -1;
        const auto displays = displays_in(console_text([&] { result = StartGetCnaStatisticsData(&port()); }));
        EXPECT_EQ(result, 480);
        ASSERT_EQ(displays.size(), 1u);
        EXPECT_EQ(displays[0].value_of("Transmit Packets"), 0u);
        EXPECT_EQ(terminal.runner.commands, std::vector<Argv>{kStty});
        EXPECT_EQ(g_pCurrentStatBuffer, nullptr);
        EXPECT_EQ(g_pSorted64BitStatTable, nullptr);
        EXPECT_EQ(g_bStopMonitoring, 0);
        EXPECT_EQ(StartGetCnaStatisticsData(nullptr), 0);
    });
}

TEST(CnaStatisticsMonitor, CreatorWithoutDeviceReturns) {
    on_cna_host(converged_host(), [] {
        MonitorRun run("3", "5");
        EXPECT_EQ(run.run(nullptr), "");
        EXPECT_EQ(run.seconds(), 0);
        EXPECT_EQ(run.terminal().runner.commands, std::vector<Argv>{kStty});
    });
}

// Two thousand non-stop passes leave the live heap as it was after pass 20.
TEST(CnaStatisticsMonitorLongRun, TwoThousandPassesKeepTheHeap) {
    on_cna_host(converged_host(), [] {
        MonitorRun run("0", "5");
        std::size_t after_20 = 0;
        std::size_t at_2000 = 0;
        run.on_wait = [&](int n) {
            if (n == 20) after_20 = brenik::testing::live_heap_bytes();
            if (n != 2000) return;
            at_2000 = brenik::testing::live_heap_bytes();
            type_keys(run.terminal().pty, "\n");
        };
        run.run(&port(), false);
        const std::int64_t seconds = run.seconds();
        EXPECT_EQ(seconds, static_cast<std::int64_t>(2000 * kWaitSeconds));
        ASSERT_NE(after_20, 0u);
        EXPECT_LE(static_cast<long long>(at_2000) - static_cast<long long>(after_20), 4096)
            << after_20 << " -> " << at_2000;
    });
}

}  // namespace
