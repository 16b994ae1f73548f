// The FCoE engine's panic log over the simulated engine: the cause line by
// panic type and exception code, the registers, the ring of entries from
// its head, the statistics snapshot behind the entries, replies shorter
// than their blocks, the engine's refusal, the XML form and the list of
// panic log headers.
#include "morix/orvelpaniclog.h"

#include "adapterviews_internal.h"
#include "seams.h"

#include "morix/morix_status.h"
#include "morix/orvelutils.h"
#include "morix/sdmdevice.h"
#include "morix/xml_report.h"

#include "../../diagnostics/tests/console_test_support.h"
#include "../../report/tests/xml_test.h"
#include "bk_test_host.h"
#include "bksim/control.h"
#include "brenik/byteorder.h"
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
using consoletest::occurrences;
using consoletest::XmlOutput;
using orveltest::kPort0;
using orveltest::kPort1;
using orveltest::port;

// The tests name the panic log read by this number when they force its byte count or its status in
// the simulator.
constexpr std::uint32_t kPanicType = 7;
constexpr std::uint32_t kDriverFailure = 1;  // a driver status the FC library reports as a failure
constexpr std::uint64_t kAsicBase = 0x100000;  // the first ASIC counter of the described block
// Lengths in the tests follow from it: with four entries of 64 bytes the snapshot starts at 424,
// so a whole reply ends at 424 + 5592 = 6016.
constexpr std::size_t kSnapshotSize = 5592;    // the statistics behind the entries

// The 0x8432 adapter with its engine, reached through its two FC ports; its
// ASIC statistics block holds kAsicBase + offset at each counter.
json engine_host(const json& panic) {
    json engine = {{"statistics", json::array({orveltest::statistics_block(
                                      orveltest::kAsicStatistics, 0, orveltest::offset_block(1528, kAsicBase))})}};
    // A null panic leaves the key out altogether, which is how WithoutEntries gets an engine that
    // has no panic to report.
    if (!panic.is_null()) engine["panic"] = panic;
    return orveltest::engine_host(std::move(engine), true, orveltest::kEngineAdapterId);
}

// The format must take a %u and then a %s, in that order, for the device number and the model
// text. It looks up the port of the running host, so it has to be called inside on_cna_host.
std::string about(const char* format) {
    const SDMDevice& device = port(kPort0);
    char text[256];
    std::snprintf(text, sizeof text, format, device.DeviceNumber, morix::view_model_text(device).c_str());
    return text;
}

// Returns what the command printed and hands its status back through `result`. Callers preset
// `result` to a value they do not expect, such as 1 where 0 should come back, so that a status
// left unwritten fails the test.
std::string panic_text(std::uint32_t* result) {
    return console_text([&] { *result = GetOrvelPanicLog(&port(kPort0)); });
}

std::string display_text(std::uint32_t* result) {
    return console_text([&] { *result = DisplayOrvelPanicLogData(&port(kPort0)); });
}

// The texts' lines in the order they stand in `text`, or the first missing.
::testing::AssertionResult in_order(const std::string& text, const std::vector<std::string>& lines) {
    // The search position only moves forward, and other text may stand between two matches, so
    // callers list just the lines that matter.
    std::size_t at = 0;
    for (const std::string& line : lines) {
        const std::size_t found = text.find(line, at);
        if (found == std::string::npos) return ::testing::AssertionFailure() << "missing in order: " << line << "\n" << text;
        // Continuing behind the whole match means that a line listed twice needs two occurrences
        // and that neighbouring matches cannot overlap.
        at = found + line.size();
    }
    return ::testing::AssertionSuccess();
}

// ---- the cause -------------------------------------------------------------------------

TEST(OrvelPanicCause, ByTypeAndExceptionCode) {
    // The expected name follows from bits 2 to 6 of the cause: 0x5C >> 2 = 23 gives WATCH. Type
    // bit 0 means solicited and is tested before bit 1, the CPU exception, so type 3 ignores its
    // cause; types 0 and 4 have neither bit and are unknown whatever the cause says.
    struct Case {
        std::uint32_t type;
        std::uint32_t cause;
        const char* line;
    };
    const std::vector<Case> cases = {
        {3, 0x5C, "Type is Solicited Panic(0x3)\n"},  // both bits: solicited
        {1, 0, "Type is Solicited Panic(0x1)\n"},
        {2, 0x5C, "Type is CPU Exception(WATCH)\n"},  // code 23
        {2, 19 << 2, "Type is CPU Exception(Res)\n"},
        {2, 20 << 2, "Type is CPU Exception(Res)\n"},
        {2, 21 << 2, "Type is CPU Exception(Res)\n"},
        {2, 22 << 2, "Type is CPU Exception(Res)\n"},
        {2, 0, "Type is CPU Exception(Int)\n"},
        {2, (30 << 2) | 0x80000003, "Type is CPU Exception(CacheErr)\n"},  // other bits ignored
        {2, 31 << 2, "Type is CPU Exception(Res)\n"},
        {0, 0x5C, "Type is Unknown Exception\n"},
        {4, 0x5C, "Type is Unknown Exception\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // One entry text is enough here, but a log must be there: an engine answering a zero
        // header prints no cause line at all.
        orveltest::on_cna_host(engine_host({{"type", c.type}, {"cause", c.cause}, {"texts", {"x"}}}), [&] {
            std::uint32_t result = 1;
            const std::string text = panic_text(&result);
            EXPECT_EQ(result, 0u);
            // Exactly one line is required, because type 3 has both bits set and must not be
            // reported a second time as a CPU exception.
            EXPECT_EQ(occurrences(text, "Type is "), 1u) << text;
            EXPECT_NE(text.find(c.line), std::string::npos) << text;
        });
    }
}

// ---- the whole log ----------------------------------------------------------------------

json full_panic() {
    json registers = json::array();
    // Each register holds 0x1000 plus its index, so a printed value shows which slot it was read
    // from: s7 is register 23 and must print 0x1017, ra is register 31 and must print 0x101f.
    for (int r = 0; r < 32; ++r) registers.push_back(0x1000 + r);
    // With head 2 of 4 the ring is read 2, 3, 0, 1. Entry 1 holds only white space and entry 2
    // starts with some, so one log covers both the skipping of blank entries and the trimming of
    // leading blanks.
    return {{"type", 2},     {"epc", 0x80001234}, {"cause", 0x5C}, {"status", 0x1000FF01},
            {"registers", registers}, {"entries", 4},   {"head", 2},
            {"texts", {"entry zero", "  \t", "\t  entry two", "entry three"}}};
}

TEST(OrvelPanicLog, HeaderRegistersEntriesAndSnapshot) {
    orveltest::on_cna_host(engine_host(full_panic()), [] {
        std::uint32_t result = 1;
        const std::string text = display_text(&result);
        EXPECT_EQ(result, 0u);
        const std::string rule(35, '-');
        // rfind with position 0 can match only at the start, so nothing may be printed before the
        // rule.
        EXPECT_EQ(text.rfind(rule + "\nPanic Log\n", 0), 0u) << text;
        EXPECT_TRUE(in_order(text, {"Type is CPU Exception(WATCH)\n", "Registers:\n", "EPC   :  0x80001234\n",
                                    "Cause :  0x5c\n", "Status:  0x1000ff01\n", "zero = 0x1000\n", "at = 0x1001\n",
                                    "a3 = 0x1007\n", "t0 = 0x1008\n", "s7 = 0x1017\n", "t9 = 0x1019\n",
                                    "gp = 0x101c\n", "sp = 0x101d\n", "fp = 0x101e\n", "ra = 0x101f\n",
                                    // From the head round the ring; the blank entry is skipped.
                                    "Panic Log Details:\nentry two\nentry three\nentry zero\n"
                                    "------------------------------------------------------\n"
                                    "ASIC Statistics Details\n"}));
        // The headings are compared character by character, so their spelling here has to stay the
        // same as the printer's.
        EXPECT_TRUE(in_order(text, {"ASIC Statistics Details", "Ethernet LIF Port 0:\n",
                                    "Ethenet LIF Statistics Details (Port 0)", "Ethenet LIF Statistics Details (Port 1)",
                                    "FC LIF Statistics Details (Port 0)", "FC LIF Statistics Details (Port 1)",
                                    "CPU LIF Statistics Details", "FC Port Statistics Details (Port 0)",
                                    "FC Port Statistics Details (Port 1)", "Ethenet Port Statistics Details (Port 0)",
                                    "Ethenet Port Statistics Details (Port 1)", "NSL LIF Statistics Details (Port 0)",
                                    "NSL LIF Statistics Details (Port 1)"}));
        // One ASIC and one CPU block plus two ports each for five other kinds, 2 + 5 x 2 = 12; a
        // block printed twice would pass the order check above but not this one.
        EXPECT_EQ(occurrences(text, "Statistics Details"), 12u);
        // The list is freed after the print.
        EXPECT_EQ(GetOrvelPanicLogTableList(), nullptr);
    });
}

TEST(OrvelPanicLog, SnapshotMovesWithTheEntries) {
    // Ten entries but a single text: the snapshot's place must come from the header's count and
    // entry size, not from how many entries hold text. A reader fixed to the four entries of
    // full_panic would look at 424.
    json panic = {{"entries", 10}, {"entry_size", 64}, {"texts", {"a"}}};
    orveltest::on_cna_host(engine_host(panic), [] {
        std::uint32_t result = 1;
        const std::string text = panic_text(&result);
        EXPECT_EQ(result, 0u);
        // The ASIC block read from 168 + 10 x 64 = 808 shows the counters
        // from their own offsets.
        EXPECT_NE(text.find("CPU TX 0, Correctable Error: " + std::to_string(kAsicBase) + "\n"), std::string::npos)
            << text;
        // A counter near the end of the 1528-byte block, 0x100000 + 1520 = 1050096, shows that the
        // block is aligned over its length and not just at its first counter.
        EXPECT_NE(text.find("DCE Port 1, TX 802.3x Pause: " + std::to_string(kAsicBase + 1520) + "\n"),
                  std::string::npos);
    });
}

TEST(OrvelPanicLog, HeadNotBelowTheEntriesStartsAtZero) {
    // Head 9 lies outside a ring of three entries, so the walk falls back to entry 0 and still
    // shows each entry once, in stored order.
    orveltest::on_cna_host(engine_host({{"head", 9}, {"texts", {"e0", "e1", "e2"}}}), [] {
        std::uint32_t result = 1;
        EXPECT_TRUE(in_order(panic_text(&result), {"Panic Log Details:\ne0\ne1\ne2\n"}));
        EXPECT_EQ(result, 0u);
    });
}

TEST(OrvelPanicLog, WithoutEntries) {
    // An engine that never panicked answers a zero header.
    orveltest::on_cna_host(engine_host(json()), [] {
        for (const bool display : {true, false}) {
            std::uint32_t result = 0;
            const std::string text = display ? display_text(&result) : panic_text(&result);
            EXPECT_NE(text.find("Panic Log\n"), std::string::npos) << text;
            // The message is 25 characters long with its line end, so this compares the very end
            // of the output and nothing may follow it.
            EXPECT_EQ(text.substr(text.size() - 25), "No panic log data found!\n");
            EXPECT_EQ(occurrences(text, "Type is"), 0u);
            // The reading command returns the build's result, the display the printer's.
            EXPECT_EQ(result, display ? MORIX_ORVEL_NO_PANIC_LOG : 0u);
        }
    });
}

// A cut reply is still a success: what arrived whole is printed and the rest is left out without
// an error. Each case checks the last part that fits and the first that does not.
TEST(OrvelPanicLog, RepliesShorterThanTheirBlocks) {
    struct Case {
        const char* name;
        std::uint32_t cut;
        std::vector<std::string> shown;
        std::vector<std::string> not_shown;
    };
    // Four entries of 64 bytes: the snapshot starts at 424.
    constexpr std::uint32_t kSnapshot = 168 + 4 * 64;
    // The first cut, 168 + 64 + 10 = 242, ends ten bytes into entry 1. The walk starts at head 2,
    // so entries 2 and 3 lie beyond the reply and must be passed over, not end the walk, for entry
    // zero to appear. The later cuts are 1424, inside the ASIC block that runs from 424 to 1952;
    // 2016, right behind the 64-byte block of LIF port 0; and 6015, which costs only the last
    // block.
    const std::vector<Case> cases = {
        {"inside entry 1", 168 + 64 + 10, {"Panic Log Details:\nentry zero\n"}, {"entry three", "Statistics"}},
        {"inside the ASIC block", kSnapshot + 1000, {"entry three\n"}, {"Statistics Details"}},
        {"after the first LIF block",
         kSnapshot + 1528 + 64,
         {"ASIC Statistics Details", "Ethernet LIF Port 0:\n", "Ethenet LIF Statistics Details (Port 0)"},
         {"(Port 1)", "CPU LIF"}},
        {"one byte short", kSnapshot + static_cast<std::uint32_t>(kSnapshotSize) - 1,
         {"NSL LIF Statistics Details (Port 0)"},
         {"NSL LIF Statistics Details (Port 1)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        orveltest::on_cna_host(engine_host(full_panic()), [&] {
            bksim::override_engine_count(kPort0, kPanicType, c.cut);
            std::uint32_t result = 1;
            const std::string text = display_text(&result);
            EXPECT_EQ(result, 0u);
            for (const std::string& s : c.shown) EXPECT_NE(text.find(s), std::string::npos) << s << "\n" << text;
            for (const std::string& s : c.not_shown) EXPECT_EQ(text.find(s), std::string::npos) << s << "\n" << text;
        });
    }
}

TEST(OrvelPanicLog, ReplyShorterThanItsHeader) {
    orveltest::on_cna_host(engine_host(full_panic()), [] {
        for (const bool display : {true, false}) {
            // One byte less than the 168-byte header, so not even the header can be used. Unlike
            // the zero header in WithoutEntries, this makes the reading command return the no-log
            // status too, while only the display prints the message. The count is set anew for
            // each command.
            bksim::override_engine_count(kPort0, kPanicType, 167);
            std::uint32_t result = 0;
            const std::string text = display ? display_text(&result) : panic_text(&result);
            EXPECT_EQ(result, MORIX_ORVEL_NO_PANIC_LOG);
            EXPECT_EQ(text, display ? "No panic log data found!\n" : "");
            EXPECT_EQ(GetOrvelPanicLogTableList(), nullptr);
        }
    });
}

TEST(OrvelPanicLog, EngineRefusesAndNoDevice) {
    orveltest::on_cna_host(engine_host(full_panic()), [] {
        for (const bool display : {true, false}) {
            // Set again for each of the two commands, since both have to meet the refusal
            // themselves.
            bksim::inject_engine_status(kPort0, ORVEL_OP_MANAGE, kPanicType, kDriverFailure);
            std::uint32_t result = 0;
            const std::string text = display ? display_text(&result) : panic_text(&result);
            // Comparing the whole text also shows that no part of the log is printed after a
            // failed read.
            EXPECT_EQ(text, about("Error getting panic log of selected FCoE engine (Instance %u - %s)!\n"));
            EXPECT_EQ(result, MORIX_ORVEL_PANIC_READ_FAILED);
        }
    });
    // A null device is reported before any engine is needed, so these checks run outside a
    // simulated host. The status is checked inside the lambda because console_text hands back only
    // the text.
    EXPECT_EQ(console_text([] { EXPECT_EQ(GetOrvelPanicLog(nullptr), MORIX_TOOL_ADAPTER_NOT_FOUND); }),
              "Unable to find the specified FCoE engine!\n");
    EXPECT_EQ(console_text([] { EXPECT_EQ(DisplayOrvelPanicLogData(nullptr), MORIX_TOOL_ADAPTER_NOT_FOUND); }),
              "Unable to find the specified FCoE engine!\n");
}

TEST(OrvelPanicLog, RunningOutOfMemory) {
    orveltest::on_cna_host(engine_host(full_panic()), [] {
        std::uint32_t result = 0;
        morix::seams::fail_nth_allocation(1);  // the request
        EXPECT_EQ(display_text(&result), "Unable to allocate memory for temporary buffer!\n");
        EXPECT_EQ(result, MORIX_TOOL_OUT_OF_MEMORY);
        // Later allocations: the transport's, the reply's copy, the list
        // entry, a statistics block's copy (the blocks after it not shown).
        bool block_copy_failed = false;
        // The test does not fix which allocation belongs to which step, so every n may end in
        // success, lack of memory or a failed read. What must hold for each n is that the list is
        // empty afterwards.
        for (unsigned n = 2; n <= 24; ++n) {
            SCOPED_TRACE(n);
            morix::seams::fail_nth_allocation(n);
            const std::string text = display_text(&result);
            EXPECT_TRUE(result == 0 || result == MORIX_TOOL_OUT_OF_MEMORY || result == MORIX_ORVEL_PANIC_READ_FAILED)
                << result << text;
            // Running out of memory after the entries were printed can only come from the
            // statistics part. Printing stops there, so the last block of the snapshot must be
            // missing.
            if (result == MORIX_TOOL_OUT_OF_MEMORY && text.find("Panic Log Details:") != std::string::npos) {
                block_copy_failed = true;
                EXPECT_EQ(text.find("NSL LIF Statistics Details (Port 1)"), std::string::npos);
            }
            EXPECT_EQ(GetOrvelPanicLogTableList(), nullptr);
        }
        // Proves that the loop reached a block copy at least once. If the command comes to
        // allocate more before that point, the upper bound of 24 has to grow with it.
        EXPECT_TRUE(block_copy_failed);
        // A count larger than the number of allocations made would still be waiting, so it is
        // cleared before other code allocates.
        morix::seams::fail_nth_allocation(0);
    });
}

TEST(OrvelPanicLog, XmlIsTheEmptyAdapterElement) {
    orveltest::on_cna_host(engine_host(full_panic()), [] {
        // Must exist before the command runs, and stays in scope until the output has been
        // captured.
        const XmlOutput xml;
        std::uint32_t result = 1;
        const std::string text = display_text(&result);
        EXPECT_EQ(result, 0u);
        std::string errors;
        const xmltest::Doc doc = xmltest::parse(text, &errors);
        // The parsed document is used right below, so the test stops here if the text is not
        // well-formed XML.
        ASSERT_NE(doc, nullptr) << errors << text;
        const xmlNode* hba = xmltest::find_element(xmlDocGetRootElement(doc.get()), "HBA");
        ASSERT_NE(hba, nullptr) << text;
        // The raw text is searched, so the words may not turn up in an element name, an attribute
        // or a value either.
        EXPECT_EQ(text.find("Panic"), std::string::npos);
        EXPECT_EQ(text.find("Statistics"), std::string::npos);
    });
}

// ---- replies built by hand ---------------------------------------------------------------

std::vector<std::uint8_t> header(std::uint32_t entries, std::uint32_t entry_size, std::uint32_t head,
                                 std::size_t length) {
    // Fields that are not stored stay zero. The stores do not check the length, so a caller has to
    // ask for at least 164 bytes; the tests use 168, the full header, or more.
    std::vector<std::uint8_t> reply(length, 0);
    brenik::le::store32(reply.data() + 4, 1);  // solicited
    brenik::le::store32(reply.data() + 152, entries);
    brenik::le::store32(reply.data() + 156, entry_size);
    brenik::le::store32(reply.data() + 160, head);
    return reply;
}

TEST(OrvelPanicParse, HugeCountsStayInsideTheReply) {
    struct Case {
        std::uint32_t entries;
        std::uint32_t entry_size;
        std::uint32_t head;
        std::size_t length;
    };
    // The products are chosen to wrap in 32 bits. In the third case 168 + 3 x 0xFFFFFFFF would
    // wrap to 165, and 32768 bytes have room for a whole snapshot there, so a wrapped offset would
    // print statistics. In the last case 0x10000000 x 0x10 wraps to 0 while the reply ends with
    // its header.
    const std::vector<Case> cases = {
        {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFF0, 400},
        {0xFFFFFFFF, 1, 3, 200},
        {3, 0xFFFFFFFF, 1, 32768},
        {0x10000000, 0x10, 0, 168},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> reply = header(c.entries, c.entry_size, c.head, c.length);
        // Filling everything behind the header leaves no zero byte to end a text, so the printer
        // has to stop at the entry size or the reply's end.
        for (std::size_t i = 168; i < reply.size(); ++i) reply[i] = 'A';
        // Has to come before the print, which looks up the header by instance and gives up if the
        // list has none.
        ASSERT_EQ(BuildPanicLogEntryList(3, reply.data(), static_cast<std::uint32_t>(reply.size())), 0u);
        std::uint32_t result = 1;
        const std::string text = console_text(
            [&] { result = PrintPanicLogData(3, reply.data(), static_cast<std::uint32_t>(reply.size())); });
        EXPECT_EQ(result, 0u) << c.entries;
        EXPECT_EQ(occurrences(text, "Statistics Details"), 0u) << text;
        // All cases use instance 3, so the list is emptied to keep one case's header from being
        // found by the next.
        FreeOrvelPanicLogList();
    }
}

TEST(OrvelPanicParse, HeaderListAndItsListing) {
    std::vector<std::uint8_t> reply = header(6, 32, 1, 168);
    // The 32 registers take bytes 20 to 147, directly before the preset stored at 148.
    for (std::size_t r = 0; r < 32; ++r) brenik::le::store32(reply.data() + 20 + 4 * r, static_cast<std::uint32_t>(r));
    brenik::le::store32(reply.data() + 148, 77);
    // Neither refused call may leave an entry behind; the total of 2 checked below would show it.
    EXPECT_EQ(BuildPanicLogEntryList(5, reply.data(), 167), MORIX_ORVEL_NO_PANIC_LOG);
    EXPECT_EQ(BuildPanicLogEntryList(5, nullptr, 168), MORIX_ORVEL_NO_PANIC_LOG);
    ASSERT_EQ(BuildPanicLogEntryList(5, reply.data(), 168), 0u);
    // The same buffer is changed after the first build. The listing still expects type 1 for
    // instance 5, so the entry must keep its own copy of the type.
    brenik::le::store32(reply.data() + 4, 2);
    ASSERT_EQ(BuildPanicLogEntryList(9, reply.data(), 168), 0u);
    EXPECT_EQ(GetTotalEntriesInOrvelPanicLogList(), 2u);
    const OrvelPanicLogEntry* e = FindPanicLogEntryInOrvelPanicLogList(5);
    ASSERT_NE(e, nullptr);
    // No field of the reply was set to 164, so this value comes from the builder and not from the
    // data.
    EXPECT_EQ(e->LogAreaOffset, 164u);
    EXPECT_EQ(e->LogPreset, 77u);
    EXPECT_EQ(e->NumEntries, 6u);
    EXPECT_EQ(e->EntrySize, 32u);
    EXPECT_EQ(e->Head, 1u);
    EXPECT_EQ(e->Registers[31], 31u);
    EXPECT_EQ(FindPanicLogEntryInOrvelPanicLogList(7), nullptr);
    const std::string rule(54, '-');
    // A null argument lists the whole list, in the order in which the instances were built.
    EXPECT_EQ(console_text([] { PrintOrvelPanicLogList(nullptr); }),
              rule +
                  "\nHBA Instance                     : 5\n"
                  "Panic Log Type                   : 1\n"
                  "Number of Entries                : 6\n" +
                  rule +
                  "\nHBA Instance                     : 9\n"
                  "Panic Log Type                   : 2\n"
                  "Number of Entries                : 6\n");
    // Data of an instance without a list entry, and no data.
    console_text([&] {
        // The two failures have their own codes: good data for an instance that was never built,
        // then missing data for one that was.
        EXPECT_EQ(PrintPanicLogData(7, reply.data(), 168), MORIX_ORVEL_NO_PANIC_LOG);
        EXPECT_EQ(PrintPanicLogData(5, nullptr, 0), MORIX_ORVEL_NO_LOG_DATA);
    });
    // Freeing resets both the list head and the count, and `e` must not be used after it.
    FreeOrvelPanicLogList();
    EXPECT_EQ(GetOrvelPanicLogTableList(), nullptr);
    EXPECT_EQ(GetTotalEntriesInOrvelPanicLogList(), 0u);
}

}  // namespace
