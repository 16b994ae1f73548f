// The EDC firmware download over the simulated host: the steps in their
// order with their waits, a failure at any step leaving the chip in a state
// the next download recovers from, the gates, the version and status
// displays, the all-ports walks and their results, and the XML outcome.
#include "morix/sfpupd.h"

#include "morix/optionstate.h"

#include "edc_test_support.h"
#include "refused_allocation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace edctest;

// Runs firmware updates and displays against a simulated chip and compares the two-wire transfers,
// the waits between them, the console text and the state the chip ends in. Tests inject a fault by
// the number of the call it should hit, so they depend on the fixed order of a download: the boot
// and erase calls, two chunks for each record, then the status read, the validate, the start and
// the version reads. A block run by on_view_host sets up the host, and a following on_host_as_left
// finds the chip as that block left it. A refused call does not appear among the recorded
// transfers, so the expected counts stop one short of it.
constexpr int kBootAndErase = 4;  // two-wire calls before the first record

// What one update returned, printed and sent. The status starts at 1, so a 0 has to come from the
// update.
struct Update {
    std::uint32_t status = 1;
    std::string console;
    std::vector<Transfer> calls;
};

// The transfer recording encloses the clocked run, so one update yields both its calls and its
// console text. A null device is allowed and reaches the update as it is.
Update update_port(SDMDevice* device, const std::string& path) {
    Update u;
    u.calls = transfers_of([&] {
        u.console = run_on_clock([&] {
            u.status = UpdateAdapterEDCChipset(device, EDC_DEVICE_ADDRESS_A0, path.c_str(), 0);
        });
    });
    return u;
}

// The console names a port by its DeviceNumber, not by the host number the tests use to address
// it.
std::string instance_text(std::uint32_t host_no) {
    return "HBA instance " + std::to_string(vhtest::port(host_no).DeviceNumber) + ": ";
}

// The end of the line is anchored but not its start, so a text also matches as the tail of a
// longer line. Pass the instance prefix where it matters.
bool has_line(const std::string& console, const std::string& line) {
    return console.find(line + "\n") != std::string::npos;
}

// Nothing of the image's end reached the chip: no status read, no validate,
// no start.
bool ends_before_status(const std::vector<Transfer>& calls) {
    // The boot and erase calls already hold one 0x8001 transfer with the single byte 0x03, so that
    // one is let through and any other data at 0x8001 counts as validate or start. An empty list
    // passes as well, which is why the caller also checks the number of calls.
    return std::none_of(calls.begin(), calls.end(), [](const Transfer& t) {
        return (!t.write && t.option == 0x8000) || (t.option == 0x8001 && t.data != Bytes{0x03});
    });
}

// ---- the download ---------------------------------------------------------------

// Records go as chunks (0, 64) and (64, 4); each write but the first chunk
// of a record waits 100 ms; the new versions are the chip's from then on,
// also for the next process.
TEST(Download, StepsWaitsAndNewVersions) {
    vhtest::on_view_host(edc_host(), [] {
        g_library_version = kEdcCapableLibrary;
        const std::string path = write_file("fw.hex", firmware_text(2));
        // Two records take 4 + 2 × 2 = 8 calls and five more follow them, 13 in all, which leaves
        // 12 gaps.
        const CallTimes times(kPort, 13);
        const Update u = update_port(&vhtest::port(kPort), path);
        EXPECT_EQ(u.status, 0u) << u.console;
        EXPECT_EQ(u.calls, download_transfers(firmware_records(2)));
        // The first four gaps belong to the boot and erase calls. Each 0 among the next four lies
        // between a record's two chunks, and each 100 follows a record's second chunk.
        const std::vector<std::int64_t> gaps{100, 100, 100, 100, 0, 100, 0, 100, 0, 100, 100, 0};
        EXPECT_EQ(times.gaps_ms(), gaps);

        const std::string instance = instance_text(kPort);
        // In "0 (2 0)" the leading 0 is the error count, and the 2 matches the two records sent.
        for (const std::string& line :
             {instance + "Updating Vitesse edc firmware, please wait...", std::string("Status => 0 (2 0)"),
              std::string("Version -> B: 01.01"), std::string("Version -> A: 01.01"),
              instance + "EDC firmware updated successfully.", std::string("Wait 100 ms for boot loader sequence 2")})
            EXPECT_TRUE(has_line(u.console, line)) << line << "\n" << u.console;
        EXPECT_TRUE(temporary_copies().empty());
    });
    // The library version is not set in this block, because the version display has no such gate.
    on_host_as_left(edc_host(), [] {
        const bksim::EdcState chip = bksim::edc_state(kPort);
        EXPECT_TRUE(chip.application);
        EXPECT_FALSE(chip.boot_loader);
        std::uint32_t status = 1;
        const std::string console = run_on_clock(
            [&] { status = DisplayAdapterEDCChipsetVersion(&vhtest::port(kPort), EDC_DEVICE_ADDRESS_A0); });
        EXPECT_EQ(status, 0u);
        EXPECT_TRUE(has_line(console, "Version -> B: 01.01")) << console;
        EXPECT_TRUE(has_line(console, instance_text(kPort) + "Read edc firmware version completed successfully."));
    });
}

// A refused boot-loader byte ends the download there: the old application
// still runs.
TEST(Download, BootLoaderStepFails) {
    vhtest::on_view_host(edc_host(), [] {
        g_library_version = kEdcCapableLibrary;
        const std::string path = write_file("fw.hex", firmware_text(2));
        // The second call is the first one after the opening write, so a single transfer is
        // recorded before the download stops.
        fail_call(kPort, 2);
        const Update u = update_port(&vhtest::port(kPort), path);
        EXPECT_EQ(u.status, 433u);
        EXPECT_EQ(u.calls, std::vector<Transfer>{write_of(0x7F, 0xC001, {0xAA})});
        EXPECT_TRUE(has_line(u.console, instance_text(kPort) +
                                            "Failed to update Vitesse edc firmware: error 0x20000067 (Device is busy)"))
            << u.console;
        // The wait belongs to a step that succeeded; a refused byte must end the download before
        // it.
        EXPECT_FALSE(has_line(u.console, "Wait 100 ms for boot loader sequence 2"));
        const bksim::EdcState chip = bksim::edc_state(kPort);
        EXPECT_TRUE(chip.application);
        // Version 1.0 is the one from before the download; the new firmware would show 1.1.
        EXPECT_EQ(chip.version_a, (std::array<std::uint8_t, 2>{1, 0}));
    });
}

// A record the driver refuses ends the download before the status, the
// validate and the start: the chip is left in its boot loader without an
// application, and the same update, after a power cycle or in a new
// process, installs the new firmware.
enum class Recovery { power_cycle, new_process };

class RecordFault : public ::testing::TestWithParam<Recovery> {};

// The update is repeated on a chip that has a boot loader but no application, the state in which a
// broken download leaves it. The repeat must send the whole sequence again from the first boot
// call, not resume at the record that failed.
TEST_P(RecordFault, LeavesBootLoaderAndRecovers) {
    const Recovery recovery = GetParam();
    const auto update_again = [] {
        const Update again = update_port(&vhtest::port(kPort), brenik::paths::resolve("/tmp/fw3.hex"));
        EXPECT_EQ(again.status, 0u) << again.console;
        EXPECT_EQ(again.calls, download_transfers(firmware_records(3)));
        const bksim::EdcState chip = bksim::edc_state(kPort);
        EXPECT_TRUE(chip.application);
        EXPECT_EQ(chip.version_a, (std::array<std::uint8_t, 2>{1, 1}));
        EXPECT_EQ(chip.version_b, (std::array<std::uint8_t, 2>{1, 1}));
    };
    vhtest::on_view_host(edc_host(), [&] {
        g_library_version = kEdcCapableLibrary;
        // The stream is a temporary, closed at the end of this statement, so the text is on disk
        // before the update opens it. The fixed path lets the second host block find the same
        // file.
        std::ofstream(brenik::paths::resolve("/tmp/fw3.hex")) << firmware_text(3);
        // Four boot and erase calls and the first record's two chunks come before it, so this is
        // call 7.
        constexpr int kSecondRecordFirstChunk = kBootAndErase + 3;
        fail_call(kPort, kSecondRecordFirstChunk);
        const Update u = update_port(&vhtest::port(kPort), brenik::paths::resolve("/tmp/fw3.hex"));
        EXPECT_EQ(u.status, 433u);
        // The six calls before the refused one; the refused chunk itself is not recorded.
        EXPECT_EQ(u.calls.size(), static_cast<std::size_t>(kBootAndErase + 2));
        EXPECT_TRUE(ends_before_status(u.calls));
        // The idx in the message is the byte offset in the image: the second record starts at 68.
        EXPECT_TRUE(has_line(u.console, instance_text(kPort) +
                                            "Failed to update Vitesse edc firmware (idx=68): error 0x20000067 "
                                            "(Device is busy)"))
            << u.console;
        const bksim::EdcState chip = bksim::edc_state(kPort);
        EXPECT_FALSE(chip.application);
        EXPECT_TRUE(chip.boot_loader);

        // Starts at 0 because a failure is expected here; a display that left the status alone
        // would then be noticed.
        std::uint32_t status = 0;
        run_on_clock([&] { status = DisplayAdapterEDCChipsetVersion(&vhtest::port(kPort), EDC_DEVICE_ADDRESS_A0); });
        EXPECT_EQ(status, 439u) << "no application answers its version";
        if (recovery == Recovery::power_cycle) {
            bksim::edc_power_cycle(kPort);
            // The power cycle does not bring an application back, so the repeated update still
            // starts from the boot loader alone.
            EXPECT_FALSE(bksim::edc_state(kPort).application);
            update_again();
        }
    });
    // Runs after the first block has ended, and sets the library version again for its own update.
    if (recovery == Recovery::new_process)
        on_host_as_left(edc_host(), [&] {
            g_library_version = kEdcCapableLibrary;
            update_again();
        });
}

INSTANTIATE_TEST_SUITE_P(Ways, RecordFault, ::testing::Values(Recovery::power_cycle, Recovery::new_process),
                         [](const auto& info) {
                             return std::string(info.param == Recovery::power_cycle ? "PowerCycle" : "NewProcess");
                         });

// Only the status's error count is judged: a count the chip reports stops
// the download before the validate and the start.
TEST(Download, StatusErrorCount) {
    vhtest::on_view_host(edc_host(), [] {
        g_library_version = kEdcCapableLibrary;
        const std::string path = write_file("fw.hex", firmware_text(1));
        // With one record the status read is call 4 + 2 + 1 = 7. Its three bytes are replaced by
        // 1, 0, 0, and the first of them is the error count.
        bksim::on_call(kPort, kCbTwoWire, kBootAndErase + 3,
                       [] { bksim::override_bytes(kPort, kCbTwoWire, "buffer", {1, 0, 0}, 1); });
        const Update u = update_port(&vhtest::port(kPort), path);
        EXPECT_EQ(u.status, 433u);
        // The status read is the seventh and last call: the download does not read a second time,
        // as the status display does.
        EXPECT_EQ(u.calls.size(), static_cast<std::size_t>(kBootAndErase + 3));
        EXPECT_TRUE(has_line(u.console, "Status => 1 (0 0)")) << u.console;
        EXPECT_TRUE(has_line(u.console, "Status error count is nonzero!"));
        // The one left is the 0x03 write from the boot and erase calls; a validate or a start
        // would raise the count.
        EXPECT_EQ(std::count_if(u.calls.begin(), u.calls.end(), [](const Transfer& t) { return t.option == 0x8001; }),
                  1);
    });
}

// The image buffer that cannot be allocated: 115 and nothing sent.
TEST(Download, NoImageBuffer) {
    vhtest::on_view_host(edc_host(), [] {
        g_library_version = kEdcCapableLibrary;
        const std::string path = write_file("fw.hex", firmware_text(3));
        // Three records of 68 bytes need a buffer of 204, and the allocation of that size is the
        // one refused. The firmware text and this size must change together.
        refusal::g_refused_size = 3 * 68;
        const Update u = update_port(&vhtest::port(kPort), path);
        // Cleared at once, so that no later allocation of 204 bytes in the test is refused.
        refusal::g_refused_size = 0;
        EXPECT_EQ(u.status, 115u);
        EXPECT_TRUE(u.calls.empty());
        EXPECT_TRUE(has_line(u.console, "Failed to allocate memory for edc binary buffer!"));
        EXPECT_TRUE(temporary_copies().empty());
    });
}

// ---- the gates --------------------------------------------------------------------

struct GateCase {
    // Each case breaks one condition and meets the others, so its status and message belong to a
    // single gate.
    const char* name;
    bool capable_library;
    std::uint32_t host_no;  // 0: no device
    std::uint32_t status;
    std::string message;
};

class Gates : public ::testing::TestWithParam<GateCase> {};

// Host number 0 stands for a missing device. The virtual port comes from the core records, the
// others from the port lookup.
SDMDevice* device_of(std::uint32_t host_no) {
    if (host_no == 0) return nullptr;
    return host_no == kVirtual ? &vhtest::core_record(kVirtual) : &vhtest::port(host_no);
}

// Refused before the file is read: nothing reaches the chip.
TEST_P(Gates, UpdateRefused) {
    const GateCase& c = GetParam();
    vhtest::on_view_host(edc_host(), [&c] {
        // Otherwise the version stays as the host set it up, which the gate refuses with 441.
        if (c.capable_library) g_library_version = kEdcCapableLibrary;
        const std::string path = write_file("fw.hex", firmware_text(1));
        const Update u = update_port(device_of(c.host_no), path);
        EXPECT_EQ(u.status, c.status);
        EXPECT_TRUE(u.calls.empty());
        // Compares the whole console, so a refused update must not print its "please wait" line
        // either.
        EXPECT_EQ(u.console, c.message + "\n");
    });
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, Gates,
    ::testing::Values(
        GateCase{"LibraryVersion", false, kPort, 441, "Selected option is unsupported with current libbksdm version!"},
        GateCase{"NoDevice", true, 0, 8, "Adapter not found!"},
        GateCase{"NotVitesseBoard", true, kPlain, 434,
                 "Option is unsupported with selected HBA (21:00:00:1e:6b:00:00:06 - PLAIN-MODEL)!"},
        GateCase{"VirtualPort", true, kVirtual, 286,
                 "Option is not available with virtual port HBA (21:00:00:1e:6b:00:00:05)!"}),
    [](const auto& info) { return std::string(info.param.name); });

// The display's gates are the update's, without the library version.
TEST(Gates, DisplaysWithoutLibraryGate) {
    // The library version is left unset on purpose: the first display must succeed all the same,
    // while the virtual port and the plain board are still refused with the update's codes.
    vhtest::on_view_host(edc_host(), [] {
        std::uint32_t status = 1;
        run_on_clock([&] { status = DisplayAdapterEDCChipsetVersion(&vhtest::port(kPort), EDC_DEVICE_ADDRESS_A0); });
        EXPECT_EQ(status, 0u);
        run_on_clock([&] { status = DisplayAdapterEDCChipsetStatus(&vhtest::core_record(kVirtual), 0xA0); });
        EXPECT_EQ(status, 286u);
        run_on_clock([&] { status = DisplayAdapterEDCChipsetStatus(&vhtest::port(kPlain), 0xA0); });
        EXPECT_EQ(status, 434u);
    });
}

// ---- the status display ------------------------------------------------------------

struct StatusCase {
    // The gaps also tell how many reads took place: none for a single read, one of 100 ms for two.
    const char* name;
    std::vector<Bytes> answers;  // the status reads' bytes, in turn
    int failing_read;            // 0: none
    std::uint32_t status;
    std::string message;
    std::vector<std::int64_t> gaps;
};

class StatusDisplay : public ::testing::TestWithParam<StatusCase> {};

// A nonzero error count in the first read leads to a second read after 100 ms, and that one
// decides. ErrorsTwice answers 2 and then 1, and the message carries the second answer, "1 (5 0)".
// A read that fails outright is not repeated.
TEST_P(StatusDisplay, ReadsAtMostTwice) {
    const StatusCase& c = GetParam();
    vhtest::on_view_host(edc_host(), [&c] {
        for (std::size_t i = 0; i < c.answers.size(); ++i)
            bksim::on_call(kPort, kCbTwoWire, static_cast<int>(i + 1), [bytes = c.answers[i]] {
                // The answer is copied into the callback because it runs later, during the
                // display. Calls are numbered from 1, hence i + 1.
                bksim::override_bytes(kPort, kCbTwoWire, "buffer", bytes, 1);
            });
        if (c.failing_read != 0) fail_call(kPort, c.failing_read);
        // Room for three calls, one more than allowed, so that a third read would show up as an
        // extra gap.
        const CallTimes times(kPort, 3);
        std::uint32_t status = 1;
        std::vector<Transfer> calls;
        const std::string console = run_on_clock([&] {
            calls = transfers_of(
                [&] { status = DisplayAdapterEDCChipsetStatus(&vhtest::port(kPort), EDC_DEVICE_ADDRESS_A0); });
        });
        EXPECT_EQ(status, c.status);
        EXPECT_TRUE(has_line(console, instance_text(kPort) + "Querying Vitesse edc firmware status, please wait..."));
        EXPECT_TRUE(has_line(console, c.message)) << console;
        EXPECT_EQ(times.gaps_ms(), c.gaps);
        // Every recorded call must be the same three-byte read, so the display writes nothing to
        // the chip.
        for (const Transfer& t : calls) EXPECT_EQ(t, read_of(0, 0x8000, 3));
    });
}

INSTANTIATE_TEST_SUITE_P(
    Reads, StatusDisplay,
    ::testing::Values(StatusCase{"ClearAtOnce", {}, 0, 0, "Status => 0 (0 0)", {}},
                      StatusCase{"ClearOnSecondRead", {{1, 4, 0}, {0, 5, 0}}, 0, 0, "Status => 0 (5 0)", {100}},
                      StatusCase{"ErrorsTwice", {{2, 4, 0}, {1, 5, 0}}, 0, 435,
                                 "Status error count is nonzero  1 (5 0)!", {100}},
                      StatusCase{"ReadFails", {}, 1, 440,
                                 "HBA instance 0: Failed to read Vitesse edc firmware status: error 0x20000067 "
                                 "(Device is busy)",
                                 {}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- all ports ----------------------------------------------------------------------

std::vector<std::uint64_t> ports_written(const std::vector<Transfer>& calls) {
    // Lists each port once, in the order of its first transfer. Reads count too, so the display
    // tests can use it as well.
    std::vector<std::uint64_t> ports;
    for (const Transfer& t : calls)
        if (std::find(ports.begin(), ports.end(), t.host_no) == ports.end()) ports.push_back(t.host_no);
    return ports;
}

// One port per board is updated; the result is 34 as soon as a counted
// port failed, although another succeeded.
TEST(AllPorts, OnePortPerBoardAndAnyFailure) {
    vhtest::on_view_host(edc_host(), [] {
        g_library_version = kEdcCapableLibrary;
        // Supplies the firmware path to the all-ports walk, which takes no arguments.
        const Options options(write_file("fw.hex", firmware_text(1)));
        std::uint32_t status = 1;
        std::vector<Transfer> calls;
        std::string console = run_on_clock([&] { calls = transfers_of([&] { status = UpdateEDCChipsetAllHBAs(); }); });
        EXPECT_EQ(status, 0u) << console;
        // The second port of each board is absent: a board's chip is downloaded through one of its
        // ports.
        EXPECT_EQ(ports_written(calls), (std::vector<std::uint64_t>{kPort, kOtherBoard}));

        // Refuses the other board's first call, so its download fails while kPort's succeeds: the
        // 1 completed in the message below.
        fail_call(kOtherBoard, 1);
        const consoletest::XmlOutput xml;
        // Set for the walk under XML output and put back right after, since it is a global. The
        // report must then open with one XML header, not one for each port.
        bAllHBA = 1;
        console = run_on_clock([&] { status = UpdateEDCChipsetAllHBAs(); });
        bAllHBA = 0;
        EXPECT_EQ(status, 34u);
        EXPECT_EQ(consoletest::occurrences(console, "<?xml"), 1u) << console;
        EXPECT_NE(console.find("Unable to update edc firmware to all HBAs (1 of 5 completed)!"), std::string::npos)
            << console;
    });
}

// Ports refused as not supported are not counted; without any EDC option
// nothing is done and the walk fails.
TEST(AllPorts, RefusedAndDisabled) {
    // The host has a single port, one the gates refuse. Nothing is left to count, so both walks
    // return 0 instead of 34.
    const json plain_only = bktest::host(json::array({bktest::adapter(
        "PLAIN", kEdcBoardChip, json::array({bktest::function(0x43, 0, 0, json::array({bktest::phys_port(kPlain)}))}))}));
    vhtest::on_view_host(plain_only, [] {
        const Options options(write_file("fw.hex", firmware_text(1)));
        EXPECT_EQ(UpdateEDCChipsetAllHBAs(), 0u);
        EXPECT_EQ(DisplayEDCChipsetStatusAllHBAs(), 0u);
    });
    vhtest::on_view_host(edc_host(), [] {
        // No Options object exists in this block, so the walk finds the option disabled. It must
        // say so once, not once per port, and make no two-wire call.
        std::uint32_t status = 0;
        std::vector<Transfer> calls;
        const std::string console = run_on_clock(
            [&] { calls = transfers_of([&] { status = DisplayEDCChipsetVersiontAllHBAs(); }); });
        EXPECT_EQ(status, 34u);
        EXPECT_TRUE(calls.empty());
        EXPECT_EQ(consoletest::occurrences(console, "Option is currently disabled!\n"), 1u);
    });
}

// The displays go through every port of the boards, not one per board.
TEST(AllPorts, DisplaysEveryPort) {
    vhtest::on_view_host(edc_host(), [] {
        const Options options;
        std::uint32_t status = 1;
        std::vector<Transfer> calls;
        run_on_clock([&] { calls = transfers_of([&] { status = DisplayEDCChipsetVersiontAllHBAs(); }); });
        EXPECT_EQ(status, 0u);
        // Both ports of both boards answer in walking order; the plain port and the virtual port
        // are missing because the display refuses them.
        EXPECT_EQ(ports_written(calls),
                  (std::vector<std::uint64_t>{kPort, kSecondPort, kOtherBoard, kOtherBoardSecond}));
    });
}

// ---- XML ---------------------------------------------------------------------------

TEST(Xml, OutcomeOfOnePort) {
    vhtest::on_view_host(edc_host(), [] {
        g_library_version = kEdcCapableLibrary;
        const consoletest::XmlOutput xml;
        const std::string path = write_file("fw.hex", firmware_text(1));
        Update u = update_port(&vhtest::port(kPort), path);
        EXPECT_EQ(u.status, 0u);
        // The report's Status is an outcome flag, 0 or 1, not the returned code: the refusal below
        // returns 434 and reports 1.
        EXPECT_NE(u.console.find("<Status> 0 </Status>"), std::string::npos) << u.console;
        // A successful update asks for a reboot, while the refused one, which changed nothing on
        // the chip, reports 0.
        EXPECT_NE(u.console.find("<Reboot> 1 </Reboot>"), std::string::npos);
        EXPECT_EQ(u.console.find("Wait 100 ms"), std::string::npos) << "no console text in a report";

        // Runs under the same XML output, so the refusal text must appear inside a report as well.
        u = update_port(&vhtest::port(kPlain), path);
        EXPECT_EQ(u.status, 434u);
        EXPECT_NE(u.console.find("<Status> 1 </Status>"), std::string::npos) << u.console;
        EXPECT_NE(u.console.find("Option is unsupported with selected HBA"), std::string::npos);
        EXPECT_NE(u.console.find("<Reboot> 0 </Reboot>"), std::string::npos);
    });
}

}  // namespace
