// The FEC error counters over the simulated host: the firmware gate before
// any port, resets of one port and of every port with their console and
// XML reports, the displays with failed readings, the exponent form of the
// counts, a reset seen by a later process, the wait of a second reading
// within one second, and the first failure of an all-adapter reset staying
// its result.
#include "morix/fcbrdcfg.h"
#include "morix/fwprivstats.h"
#include "morix/sdmdevice.h"
#include "morix/xml_report.h"

#include "../../../flash/update/tests/flash_versions_host.h"
#include "bk_test_host.h"
#include "bksim/control.h"
#include "brenik/testing/clock.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <regex>
#include <string>
#include <vector>

namespace {

using bktest::json;

// The two callback numbers are how run() sorts the driver journal: entries with 60 count as
// statistics reads, entries with 63 as counter resets.
constexpr std::uint64_t kCbPrivStats = 60;
constexpr std::uint64_t kCbPrivStatsEx = 63;
// The status injected into driver calls. The tests expect the command's own MORIX_ codes back, so
// this value must not come through as the result.
constexpr std::uint32_t kDriverFailure = 9;
// Words 0 to 61 are delivered, which takes in the FEC words 58 and 59; a smaller count has to stay
// above 59.
constexpr std::size_t kDeliveredWords = 62;

// Host numbers. Word i of a port's private statistics is its base + i, so
// the FEC words (58, 59) read base + 58 and base + 59.
constexpr std::uint32_t kTwoPort1 = 1;  // 0x2261 "FECA", 32 Gb/s, base 0x100: 314, 315
constexpr std::uint32_t kTwoPort2 = 2;  // its second port, base 0x200: 570, 571
constexpr std::uint32_t kChip27 = 3;    // 0x2281 "FECB", 64 Gb/s, base 65: 123, 124
// Shares its function with kChip27, so it has the same adapter and model but no private statistics
// of its own here.
constexpr std::uint32_t kVirtual = 4;   // a virtual port of "FECB"
constexpr std::uint32_t kChip24 = 5;    // 0x2031 "FECC"
constexpr std::uint32_t kOldFw = 6;     // 0x2261 "FECOLD", firmware 7.10.0

// Writes each word lowest byte first, two hex digits a byte. Word 58 for base 0x100 is 314, or
// 0x13A, and becomes "3a010000"; the whole text is 62 * 8 = 496 digits.
std::string hex_of_words(std::uint32_t base) {
    std::string text;
    for (std::size_t i = 0; i < kDeliveredWords; ++i) {
        const std::uint32_t w = base + static_cast<std::uint32_t>(i);
        for (int b = 0; b < 4; ++b) {
            // Two digits and the terminator.
            char pair[3];
            std::snprintf(pair, sizeof pair, "%02x", (w >> (8 * b)) & 0xFFu);
            text += pair;
        }
    }
    return text;
}

// The hex digits of speed are what the displays show as the decimal rate: 0x32 is expected as "32
// Gbps", 0x64 as "64 Gbps" and 0x16 as "16 Gbps".
json counting_port(std::uint32_t host_no, std::uint32_t base, std::uint32_t speed) {
    return bktest::phys_port(host_no, {{"private_stats", hex_of_words(base)}, {"speed", speed}});
}

json counters_host() {
    // Two functions of one adapter with one physical port each, which makes them ports 1 and 2 of
    // "FECA". The bases are far enough apart that a count taken from the wrong port shows in the
    // expected text.
    json two_port = bktest::adapter(
        "FECA", 0x2261,
        json::array({bktest::function(0x41, 0, 0, json::array({counting_port(kTwoPort1, 0x100, 0x32)})),
                     bktest::function(0x41, 0, 1, json::array({counting_port(kTwoPort2, 0x200, 0x32)}))}));
    json chip27 = bktest::adapter(
        "FECB", 0x2281,
        json::array({bktest::function(
            0x43, 0, 0, json::array({counting_port(kChip27, 65, 0x64), bktest::virt_port(kVirtual, 1)}))}));
    json chip24 = bktest::adapter(
        "FECC", 0x2031,
        json::array({bktest::function(0x45, 0, 0, json::array({counting_port(kChip24, 0x500, 0x16)}))}));
    // The same chip id and speed as "FECA", with the firmware version set apart, so a refusal of
    // this adapter comes from the version and not from the chip.
    json old =
        bktest::adapter("FECOLD", 0x2261,
                        json::array({bktest::function(0x46, 0, 0, json::array({counting_port(kOldFw, 0x600, 0x32)}))}),
                        {{"firmware_version", "7.10.0"}});
    return bktest::host(json::array({two_port, chip27, chip24, old}));
}

// The lookup happens at the call, so this belongs inside a body run by on_host or
// in_later_process, or in a lambda that is called there.
SDMDevice* port(std::uint32_t host_no) { return fvtest::port_of(host_no); }

// "HBA <instance> (<model>)" of a port, as the messages name it.
std::string hba(std::uint32_t host_no, const std::string& model) {
    // Dereferences the lookup, so host_no must be a port of the current host. Expected messages
    // that use it are therefore built inside the host body as well.
    return "HBA " + std::to_string(port(host_no)->DeviceNumber) + " (" + model + ")";
}

// Switches the global output flag for the rest of the enclosing scope. The destructor sets 0 and
// does not restore an earlier value, so objects must not be nested, and console runs have to come
// before the object in a scope.
struct XmlOutput {
    XmlOutput() { bXmlOutPut = 1; }
    ~XmlOutput() { bXmlOutPut = 0; }
};

// One command run with the clock following its sleeps.
struct CommandRun {
    // Starts at a value none of the tests expects, so a command that never ran cannot pass for a
    // success of 0.
    std::uint32_t status = 0xFFFF;
    std::string text;
    // Clock seconds the command took, including the waits it slept through.
    std::int64_t seconds = 0;
    std::vector<bksim::JournalEntry> stats_reads;
    std::vector<bksim::JournalEntry> resets;
};

// The journal is started right before the command and stopped right after it, so calls of an
// earlier run or of the test's own setup do not count. Output is captured around the timed call.
// Other callbacks are dropped, and a reset failed by inject_status leaves no entry in resets,
// which the expected host lists rely on.
CommandRun run(const std::function<std::uint32_t()>& command) {
    CommandRun r;
    bksim::start_journal();
    r.text = fvtest::printed([&] { r.seconds = brenik::testing::seconds_with_clock([&] { r.status = command(); }); });
    for (bksim::JournalEntry& e : bksim::stop_journal()) {
        if (e.callback_id == kCbPrivStats) r.stats_reads.push_back(e);
        if (e.callback_id == kCbPrivStatsEx) r.resets.push_back(e);
    }
    return r;
}

// Keeps call order and repeats, so a comparison checks which ports were called, in what order and
// how often.
std::vector<std::uint64_t> hosts_of(const std::vector<bksim::JournalEntry>& calls) {
    std::vector<std::uint64_t> hosts;
    for (const bksim::JournalEntry& e : calls) hosts.push_back(e.host_no);
    return hosts;
}

// The XML status elements of a report, in order.
std::vector<int> statuses(const std::string& xml) {
    std::vector<int> found;
    // Exactly one space is expected on each side of the number. An element written in another way
    // is not found, and the list comes out shorter than expected.
    const std::regex status(R"(<Status> (\d+) </Status>)");
    for (auto it = std::sregex_iterator(xml.begin(), xml.end(), status); it != std::sregex_iterator(); ++it)
        found.push_back(std::stoi((*it)[1]));
    return found;
}

// The console block of one port.
std::string port_block(const std::string& model_and_serial, int port_number, std::uint32_t instance, const char* speed,
                       const char* corrected, const char* uncorrected) {
    // The tests compare complete console output with this text, so the rule length, the padding
    // before the colons and the final newline all matter.
    const std::string rule(27, '-');
    return rule + "\n" + model_and_serial + " Port " + std::to_string(port_number) + " Instance " +
           std::to_string(instance) + "\nLink Speed: " + speed + "\n" + rule +
           "\nReceived Correctable FEC Errors  : " + corrected + "\nReceived Uncorrectable FEC Errors: " + uncorrected +
           "\n";
}

// ---- Firmware gate --------------------------------------------------------

TEST(FecCounters, FirmwareBefore8IsRefusedBeforeAnyPort) {
    using Command = std::function<std::uint32_t(std::uint32_t allPorts)>;
    // Each command takes the all-ports switch, so one loop covers both forms. The lambdas are
    // written outside the host body but look up their port only when called inside it.
    const struct {
        const char* name;
        Command command;
    } commands[] = {
        {"reset", [](std::uint32_t all) { return ResetAdapterFECErrorCounters(port(kOldFw), all, 1, 1); }},
        {"display", [](std::uint32_t all) { return DisplayAdapterFECErrorCounters(port(kOldFw), all, 1, 1); }},
    };
    fvtest::on_host(counters_host(), [&] {
        const std::string message = "Unsupported firmware on " + hba(kOldFw, "BK-FECOLD");
        for (const auto& c : commands) {
            for (const std::uint32_t all : {0u, 1u}) {
                SCOPED_TRACE(std::string(c.name) + (all != 0 ? " all ports" : " one port"));
                // Has to run before the XmlOutput below, which holds until the end of the
                // iteration; the next iteration then starts with console output again.
                const CommandRun console = run([&] { return c.command(all); });
                EXPECT_EQ(console.status, MORIX_FEC_FIRMWARE_UNSUPPORTED);
                EXPECT_EQ(console.text, message + "\n");
                // No read and no reset in the journal shows that the refusal came before the
                // driver was asked for either.
                EXPECT_TRUE(console.stats_reads.empty());
                EXPECT_TRUE(console.resets.empty());
                const XmlOutput xml;
                const CommandRun report = run([&] { return c.command(all); });
                EXPECT_EQ(report.status, MORIX_FEC_FIRMWARE_UNSUPPORTED);
                // One status for the whole command, also with all ports asked for.
                EXPECT_EQ(statuses(report.text), std::vector<int>{1});
                EXPECT_NE(report.text.find("<ErrorMsg> " + message + " </ErrorMsg>"), std::string::npos) << report.text;
                EXPECT_TRUE(report.resets.empty());
            }
        }
    });
}

// ---- Resets ---------------------------------------------------------------

TEST(FecCounters, AllPortsResetWhoseSecondPortFails) {
    fvtest::on_host(counters_host(), [] {
        // The text names the device given to the command, port 1, although the failure injected
        // below is on port 2.
        const std::string failed = "Unable to reset FEC counters of " + hba(kTwoPort1, "BK-FECA") + "!";
        const auto reset_all = [] { return ResetAdapterFECErrorCounters(port(kTwoPort1), 1, 1, 1); };

        const CommandRun clean = run(reset_all);
        EXPECT_EQ(clean.status, 0u);
        EXPECT_EQ(clean.text, "") << "the console shows failures only";
        EXPECT_EQ(hosts_of(clean.resets), (std::vector<std::uint64_t>{kTwoPort1, kTwoPort2}));

        // Without a count an injection is used up by one matching call, so it is set again before
        // each run that should fail.
        bksim::inject_status(kTwoPort2, kCbPrivStatsEx, kDriverFailure);
        const CommandRun console = run(reset_all);
        // The earlier success of port 1 does not turn the result into 0, and the driver's 9 is
        // replaced by the command's own code.
        EXPECT_EQ(console.status, MORIX_FEC_COUNTER_RESET_FAILED);
        EXPECT_EQ(console.text, failed + "\n");

        bksim::inject_status(kTwoPort2, kCbPrivStatsEx, kDriverFailure);
        const XmlOutput xml;
        const CommandRun report = run(reset_all);
        EXPECT_EQ(report.status, MORIX_FEC_COUNTER_RESET_FAILED);
        // An all-port reset reports one status per port in port order: 0 for port 1, then 1 for
        // port 2.
        EXPECT_EQ(statuses(report.text), (std::vector<int>{0, 1}));
        EXPECT_NE(report.text.find("<ErrorMsg> " + failed + " </ErrorMsg>"), std::string::npos) << report.text;
        // Port 1 was reset, yet the success sentence of the one-port form does not appear in the
        // all-port report.
        EXPECT_EQ(report.text.find("reset successfully"), std::string::npos) << report.text;

        // A failure of the first port does not hide behind a later success.
        bksim::inject_status(kTwoPort1, kCbPrivStatsEx, kDriverFailure);
        EXPECT_EQ(run(reset_all).status, MORIX_FEC_COUNTER_RESET_FAILED);
    });
}

TEST(FecCounters, OnePortReset) {
    struct Case {
        const char* name;
        std::uint32_t host;
        bool inject;
        std::uint32_t status;
        std::string text;  // after "HBA <n> (<model>)"
        // Hosts whose reset the journal holds; empty when the reset was made to fail or was
        // refused.
        std::vector<std::uint64_t> resets;
    };
    fvtest::on_host(counters_host(), [] {
        // Built inside the host body because hba() needs the ports. Chip type 24 is a success
        // here, while the display of the same port answers MORIX_TOOL_PORT_NOT_SUPPORTED.
        const Case cases[] = {
            {"reset",
             kTwoPort2,
             false,
             0,
             "FEC counters of " + hba(kTwoPort2, "BK-FECA") + " have been reset successfully",
             {kTwoPort2}},
            {"driver fails",
             kTwoPort1,
             true,
             MORIX_FEC_COUNTER_RESET_FAILED,
             "Unable to reset FEC counters of " + hba(kTwoPort1, "BK-FECA") + "!",
             {}},
            {"virtual port",
             kVirtual,
             false,
             MORIX_TOOL_PORT_NOT_SUPPORTED,
             "Operation not supported or disabled with current " + hba(kVirtual, "BK-FECB") + "!",
             {}},
            {"chip type 24",
             kChip24,
             false,
             0,
             "FEC counters of " + hba(kChip24, "BK-FECC") + " have been reset successfully",
             {kChip24}},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            // Set only for the case at hand and used up by its reset, so the cases after it start
            // without a pending failure.
            if (c.inject) bksim::inject_status(c.host, kCbPrivStatsEx, kDriverFailure);
            const CommandRun r = run([&] { return ResetAdapterFECErrorCounters(port(c.host), 0, 1, 1); });
            EXPECT_EQ(r.status, c.status);
            // Unlike the all-port form, a one-port reset prints its success on the console too.
            EXPECT_EQ(r.text, c.text + "\n");
            EXPECT_EQ(hosts_of(r.resets), c.resets);
        }
        // Declared after the loop so that the cases above keep console output.
        const XmlOutput xml;
        const CommandRun refused = run([] { return ResetAdapterFECErrorCounters(port(kVirtual), 0, 1, 1); });
        EXPECT_EQ(refused.status, MORIX_TOOL_PORT_NOT_SUPPORTED);
        EXPECT_EQ(statuses(refused.text), std::vector<int>{1});
        EXPECT_TRUE(refused.resets.empty());

        // The two entry points answer a null device differently: the single reset reports an
        // adapter not found, the adapter command returns 0.
        EXPECT_EQ(ResetFECCounters(nullptr), MORIX_TOOL_ADAPTER_NOT_FOUND);
        EXPECT_EQ(ResetAdapterFECErrorCounters(nullptr, 1, 1, 1), 0u);
    });
}

TEST(FecCounters, AResetIsSeenByALaterProcess) {
    const json host = counters_host();
    // Calls the plain reset, which touches port 1 only; the same host description is then handed
    // to the later process.
    fvtest::on_host(host, [] { EXPECT_EQ(run([] { return ResetFECCounters(port(kTwoPort1)); }).status, 0u); });
    fvtest::in_later_process(host, [] {
        const CommandRun r = run([] { return DisplayAdapterFECErrorCounters(port(kTwoPort1), 1, 1, 1); });
        EXPECT_EQ(r.status, 0u);
        const std::string serial = "BK-FECA (SN FECA)";
        // Port 1 shows 0 in place of 314 and 315, so the reset outlasted the process that made it.
        // Port 2 still shows 512 + 58 = 570 and 571, so the reset did not spread to its neighbour.
        EXPECT_EQ(r.text,
                  port_block(serial, 1, port(kTwoPort1)->DeviceNumber, "32 Gbps", "0.000000E+00", "0.000000E+00") +
                      port_block(serial, 2, port(kTwoPort1)->DeviceNumber, "32 Gbps", "5.700000E+02", "5.710000E+02"));
    });
}

// ---- Displays -------------------------------------------------------------

// The console heading of one port, without its counters.
std::string port_heading(const std::string& model_and_serial, int port_number, std::uint32_t instance,
                         const char* speed) {
    // The same opening as port_block, kept apart because a failed reading puts a message where the
    // two counter lines would be.
    const std::string rule(27, '-');
    return rule + "\n" + model_and_serial + " Port " + std::to_string(port_number) + " Instance " +
           std::to_string(instance) + "\nLink Speed: " + speed + "\n" + rule + "\n";
}

// A port whose reading failed says so instead of showing counters of 0, and
// the command answers the first failure wherever it was.
TEST(FecCounters, AllPortsDisplayNamesAFailedReadingAndAnswersIt) {
    struct Case {
        const char* name;
        std::uint32_t failing;
        int failing_number;
    };
    const Case cases[] = {
        {"first port fails", kTwoPort1, 1},
        {"last port fails", kTwoPort2, 2},
    };
    fvtest::on_host(counters_host(), [&] {
        const std::string serial = "BK-FECA (SN FECA)";
        // Taken from the second port, the device given to the command, and expected in the blocks
        // of both ports.
        const std::uint32_t instance = port(kTwoPort2)->DeviceNumber;
        const auto unread = [&](int number) {
            return "Unable to read FEC counters of port " + std::to_string(number) + " of " + hba(kTwoPort2, "BK-FECA") +
                   "!";
        };
        // Words 58 and 59 of each base: 256 + 58 = 314 gives 3.140000E+02 and 512 + 58 = 570 gives
        // 5.700000E+02.
        const std::string good[] = {port_block(serial, 1, instance, "32 Gbps", "3.140000E+02", "3.150000E+02"),
                                    port_block(serial, 2, instance, "32 Gbps", "5.700000E+02", "5.710000E+02")};
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            // Fails one reading, so the other port of the adapter is still read and shown.
            bksim::inject_status(c.failing, kCbPrivStats, kDriverFailure);
            // The display names every port by the given device's instance.
            const CommandRun r = run([] { return DisplayAdapterFECErrorCounters(port(kTwoPort2), 1, 1, 1); });
            EXPECT_EQ(r.status, MORIX_PRIV_STATS_READ_FAILED);
            const std::string failed =
                port_heading(serial, c.failing_number, instance, "32 Gbps") + unread(c.failing_number) + "\n";
            // The failed port keeps its place in port order, so a failure of port 1 does not stop
            // the block of port 2.
            EXPECT_EQ(r.text, c.failing_number == 1 ? failed + good[1] : good[0] + failed);

            const XmlOutput xml;
            // The console run above used up the first injection, so the XML run needs its own.
            bksim::inject_status(c.failing, kCbPrivStats, kDriverFailure);
            const CommandRun report = run([] { return DisplayAdapterFECErrorCounters(port(kTwoPort2), 1, 1, 1); });
            EXPECT_EQ(report.status, MORIX_PRIV_STATS_READ_FAILED);
            EXPECT_NE(report.text.find("<ErrorMsg> " + unread(c.failing_number) + " </ErrorMsg>"), std::string::npos)
                << report.text;
            // A count of 0 would look like a real reading, so it must not stand in for the failed
            // one.
            EXPECT_EQ(report.text.find("0.000000E+00"), std::string::npos) << report.text;
            // One failed reading gives two status elements, both 1, whichever port failed; no 0
            // may follow the error.
            EXPECT_EQ(statuses(report.text), (std::vector<int>{1, 1}));
        }
    });
}

TEST(FecCounters, OnePortDisplayInExponentFormAndIn64GbpsXml) {
    fvtest::on_host(counters_host(), [] {
        const std::uint32_t instance = port(kChip27)->DeviceNumber;
        const CommandRun console = run([] { return DisplayAdapterFECErrorCounters(port(kChip27), 0, 1, 1); });
        EXPECT_EQ(console.status, 0u);
        // Base 65 gives 65 + 58 = 123 and 65 + 59 = 124, written with six decimals and a two-digit
        // exponent.
        EXPECT_EQ(console.text,
                  port_block("BK-FECB (SN FECB)", 1, instance, "64 Gbps", "1.230000E+02", "1.240000E+02"));

        const XmlOutput xml;
        const CommandRun report = run([] { return DisplayAdapterFECErrorCounters(port(kChip27), 0, 1, 1); });
        EXPECT_EQ(report.status, 0u);
        // One port: the serial number and the data rate come before the model.
        const std::regex element(
            R"(<FECStats>\s*<Port>\s*<PortNumber>1</PortNumber>\s*<SerialNumber>FECB</SerialNumber>\s*)"
            R"(<ActualDataRate>64 Gbps</ActualDataRate>\s*<Model>BK-FECB</Model>\s*)"
            R"(<RcvdCorrFECErrors>1.230000E\+02</RcvdCorrFECErrors>\s*)"
            R"(<RcvdUncorrFECErrors>1.240000E\+02</RcvdUncorrFECErrors>\s*</Port>\s*</FECStats>)");
        // The pattern leaves white space between elements free but fixes their order, and allows
        // just one Port inside FECStats.
        EXPECT_TRUE(std::regex_search(report.text, element)) << report.text;
        EXPECT_EQ(statuses(report.text), std::vector<int>{0});
        EXPECT_NE(report.text.find("</HBA>"), std::string::npos) << "the adapter element is closed";
    });
}

TEST(FecCounters, AllPortsXmlOneElementPerPortAndOneStatus) {
    fvtest::on_host(counters_host(), [] {
        const XmlOutput xml;
        const CommandRun report = run([] { return DisplayAdapterFECErrorCounters(port(kTwoPort1), 1, 1, 1); });
        EXPECT_EQ(report.status, 0u);
        for (const auto& [number, corrected] : {std::pair{1, "3.140000E+02"}, std::pair{2, "5.700000E+02"}}) {
            SCOPED_TRACE(number);
            // With all ports the model comes before the serial number and the rate, the reverse of
            // the one-port form. The inner replacement escapes the dot and the plus, so
            // "3.140000E+02" is matched literally as 3\.140000E\+02.
            const std::regex element(R"(<Port>\s*<PortNumber>)" + std::to_string(number) +
                                     R"(</PortNumber>\s*<Model>BK-FECA</Model>\s*<SerialNumber>FECA</SerialNumber>)"
                                     R"(\s*<ActualDataRate>32 Gbps</ActualDataRate>\s*<RcvdCorrFECErrors>)" +
                                     std::regex_replace(corrected, std::regex(R"([.+])"), R"(\$&)"));
            EXPECT_TRUE(std::regex_search(report.text, element)) << report.text;
        }
        // A display of all ports closes with a single status, whereas the all-port reset writes
        // one for each port.
        EXPECT_EQ(statuses(report.text), std::vector<int>{0});
    });
}

TEST(FecCounters, RefusedChipsAndChipType24) {
    fvtest::on_host(counters_host(), [] {
        // Chip type 24 has no private statistics: the counters show 0 and
        // the reading's 7 is the result.
        const CommandRun chip24 = run([] { return DisplayAdapterFECErrorCounters(port(kChip24), 0, 1, 1); });
        EXPECT_EQ(chip24.status, MORIX_TOOL_PORT_NOT_SUPPORTED);
        // The journal shows no statistics call, so the answer does not come from a driver failure.
        EXPECT_TRUE(chip24.stats_reads.empty());
        EXPECT_EQ(chip24.text, port_block("BK-FECC (SN FECC)", 1, port(kChip24)->DeviceNumber, "16 Gbps",
                                          "0.000000E+00", "0.000000E+00"));

        // A copy, so that changing the chip id leaves the host's own device as it was.
        // DeviceNumber is copied too, which is why the message can be built from the original
        // port.
        SDMDevice chip21 = *port(kChip24);
        chip21.DeviceChipProperty.DeviceID = 0x8031;
        const CommandRun refused = run([&] { return DisplayAdapterFECErrorCounters(&chip21, 0, 1, 1); });
        EXPECT_EQ(refused.status, MORIX_TOOL_PORT_NOT_SUPPORTED);
        // The same status as for chip type 24, but here only the refusal is printed, with no
        // heading and no zero counters.
        EXPECT_EQ(refused.text, "Operation not supported or disabled with current " + hba(kChip24, "BK-FECC") + "!\n");

        EXPECT_EQ(DisplayAdapterFECErrorCounters(nullptr, 1, 1, 1), 0u);
        // The display command takes a null device as nothing to do and returns 0; the XML writer
        // below it reports an adapter not found.
        EXPECT_EQ(XML_EmitDisplayAdapterRcvdFECErrorCounters(nullptr, 0, 1, 1, 1.0, 2.0), MORIX_TOOL_ADAPTER_NOT_FOUND);
    });
}

TEST(FecCounters, ASecondDisplayWithinOneSecondWaitsTheInterval) {
    fvtest::on_host(counters_host(), [] {
        const auto display = [] { return DisplayAdapterFECErrorCounters(port(kChip27), 0, 1, 1); };
        // The order of these two runs is the test: the first has no earlier reading to wait for,
        // the second follows within the same second and sleeps 10 seconds on the clock that run()
        // measures.
        EXPECT_EQ(run(display).seconds, 0);
        EXPECT_EQ(run(display).seconds, 10);
    });
}

// ---- Every adapter --------------------------------------------------------

json three_adapters() {
    // Host numbers 1 to 5 are laid out as in counters_host, with 4 the virtual port. No adapter
    // has the old firmware, so a run without injected failures can end in 0.
    json two_port =
        bktest::adapter("ALL1", 0x2261,
                        json::array({bktest::function(0x41, 0, 0, json::array({counting_port(1, 0x100, 0x32)})),
                                     bktest::function(0x41, 0, 1, json::array({counting_port(2, 0x200, 0x32)}))}));
    json chip27 = bktest::adapter(
        "ALL2", 0x2281,
        json::array(
            {bktest::function(0x43, 0, 0, json::array({counting_port(3, 0x300, 0x64), bktest::virt_port(4, 1)}))}));
    json chip24 = bktest::adapter(
        "ALL3", 0x2031, json::array({bktest::function(0x45, 0, 0, json::array({counting_port(5, 0, 0x16)}))}));
    return bktest::host(json::array({two_port, chip27, chip24}));
}

TEST(FecCounters, AllAdaptersKeepTheFirstFailure) {
    fvtest::on_host(three_adapters(), [] {
        // Every physical port is reset, each port of the two-port adapter
        // once per port of it; never the virtual port.
        const CommandRun clean = run([] { return ResetAllAdaptersFECErrorCounters(nullptr, 1, 0, 0); });
        EXPECT_EQ(clean.status, 0u);
        // Ports 1 and 2 belong to one adapter and each starts an all-port reset, giving 1, 2
        // twice; the one-port adapters add 3 and 5 once.
        EXPECT_EQ(hosts_of(clean.resets), (std::vector<std::uint64_t>{1, 2, 1, 2, 3, 5}));

        // The first adapter fails; the later ones still run and succeed.
        bksim::inject_status(1, kCbPrivStatsEx, kDriverFailure, 2);
        const CommandRun failed = run([] { return ResetAllAdaptersFECErrorCounters(nullptr, 1, 0, 0); });
        EXPECT_EQ(failed.status, MORIX_FEC_COUNTER_RESET_FAILED);
        // The six calls of the clean run without the two failed ones of port 1.
        EXPECT_EQ(hosts_of(failed.resets), (std::vector<std::uint64_t>{2, 2, 3, 5}));

        // With the all-ports switch at 0 the walk resets port 1 only once, so one injected failure
        // is enough.
        bksim::inject_status(1, kCbPrivStatsEx, kDriverFailure);
        const CommandRun one_port = run([] { return ResetAllAdaptersFECErrorCounters(nullptr, 0, 0, 0); });
        EXPECT_EQ(one_port.status, MORIX_FEC_COUNTER_RESET_FAILED);
        EXPECT_EQ(hosts_of(one_port.resets), (std::vector<std::uint64_t>{2, 3, 5}));

        const XmlOutput xml;
        const CommandRun report = run([] { return ResetAllAdaptersFECErrorCounters(nullptr, 0, 0, 0); });
        EXPECT_EQ(report.status, 0u);
        // One status for each physical port, 1, 2, 3 and 5, and none for the virtual port 4. All
        // are 0, so no injected failure was left over from the runs above.
        EXPECT_EQ(statuses(report.text), (std::vector<int>{0, 0, 0, 0}));
    });
}

}  // namespace
