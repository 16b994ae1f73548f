// The factory update from file over the simulated host: for every per-port
// and all-adapter command, which adapters each selector and chip type hands
// to the update (the dispatcher's family updaters and the factory region
// update doubled), with which reset choice, and the statuses; the subsystem
// filter and its skip lines; a file that cannot be measured; one port per
// adapter; then real updates of a family-1 and a family-13 adapter, read
// back by a later process.
#include "morix/factoryupdate.h"
#include "morix/logmessage.h"
#include "morix/logmessage2.h"
#include "optionromfile_internal.h"
#include "morix/optionromimages.h"

#include "../src/optionromupdate_seam.h"

#include "flash_family_hosts.h"
#include "flash_versions_host.h"
#include "pelko_update_host.h"
#include "request_scope.h"
#include "temp_file.h"

#include "flashfix/chains.h"
#include "flashfix/families.h"
#include "flashfix/firmware.h"

#include "bksim/control.h"
#include "brenik/files.h"
#include "brenik/paths.h"
#include "brenik/testing/clock.h"
#include "brenik/testing/gtest_child.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using bktest::json;
using flashfix::Bytes;
using morix::flash::dispatch::ScopedUpdaters;
using morix::flash::dispatch::Updaters;

// ---- the host -------------------------------------------------------------------------

// Host numbers; one adapter per chip type, then an OEM soft-ROM board and
// two two-port adapters of one chip type (the second with another
// subsystem device ID). The tool lists the ports by serial number: the
// serial numbers keep them in host number order.
constexpr std::uint32_t kFc12 = 1;            // 0x2532
constexpr std::uint32_t kK4x17 = 3;           // 0x8021
constexpr std::uint32_t kCna21 = 5;           // 0x8031
constexpr std::uint32_t kWenna24 = 6;         // 0x2031
constexpr std::uint32_t kPelko25 = 7;         // 0x2261
constexpr std::uint32_t kDrusa26 = 8;         // 0x8044
constexpr std::uint32_t kVint27 = 9;          // 0x2281
// Shares device ID 0x2031 with kWenna24, so the Wenna and FC firmware commands treat the two
// alike. The soft-ROM command tells them apart: with selector 3 it updates host 10 but answers 7
// for host 6.
constexpr std::uint32_t kMerrow = 10;         // 0x2031 on the OEM board 0x103C/0x8002
// An all-adapter command is expected to reach this adapter through host 11 alone; a call naming
// host 12 would mean that one adapter was updated twice.
constexpr std::uint32_t kPairA[] = {11, 12};  // 0x8031, subsystem 0x0001
constexpr std::uint32_t kPairB[] = {13, 14};  // 0x8031, subsystem 0x0002
// Sits on the same adapter as kCna21, so only its being virtual sets it apart. The per-port
// commands refuse it with 34 and the dispatcher with 19.
constexpr std::uint32_t kVirtual = 20;        // a virtual port on the 0x8031 adapter

// Used in two roles: as the subsystem device ID given to the second pair, and as the filter value
// that should let that pair alone through in the whole-image and FCoE commands.
constexpr std::uint32_t kOtherSubsystem = 0x0002;

// Fields in extra are handed on to the adapter description; the OEM board passes its subsystem
// vendor and device IDs this way.
json one_port(const std::string& serial, int device_id, std::uint32_t host, json extra = json::object()) {
    return fvtest::adapter(serial, device_id, {host}, std::move(extra));
}

// Both functions get the same first number, 0x60 + first (0x6B for host 11), and differ in the
// third argument, 0 and 1. Together with the one serial number this makes them two ports of a
// single adapter, which the once-per-adapter expectations depend on.
json two_ports(const std::string& serial, std::uint32_t first, std::uint32_t second, std::uint16_t subsystem) {
    return bktest::adapter(
        serial, 0x8031,
        json::array({bktest::function(0x60 + static_cast<int>(first), 0, 0, json::array({bktest::phys_port(first)})),
                     bktest::function(0x60 + static_cast<int>(first), 0, 1, json::array({bktest::phys_port(second)}))}),
        {{"sub_system_id", subsystem}});
}

// The virtual port has to be added to cna before the array is built, because the array takes its
// own copy of the JSON value and a later push_back would not reach the host.
json family_host() {
    json cna = one_port("C21", 0x8031, kCna21);
    cna["functions"][0]["ports"].push_back(bktest::virt_port(kVirtual, 1));
    return bktest::host(json::array({
        one_port("A12", 0x2532, kFc12),
        one_port("B17", 0x8021, kK4x17),
        cna,
        one_port("D24", 0x2031, kWenna24),
        one_port("E25", 0x2261, kPelko25),
        one_port("F26", 0x8044, kDrusa26),
        one_port("G27", 0x2281, kVint27),
        one_port("H24", 0x2031, kMerrow, {{"sub_vendor_id", 0x103C}, {"sub_system_id", 0x8002}}),
        two_ports("I21", kPairA[0], kPairA[1], 0x0001),
        two_ports("J21", kPairB[0], kPairB[1], kOtherSubsystem),
    }));
}

// In a fresh process over `host`: its adapters supported by the tool's
// properties file and the Drusa family's utility preference on (the
// dispatcher asks for both).
void on_host(const json& host, const std::function<void()>& body) {
    fvtest::on_supported_host(host, body, "node.hba.utility.flash.enable=1\n");
}

// Host 0 stands for the rows without a device and gives null without a failure. For another number
// a missing port is recorded as a failure but null is still returned, so a caller that
// dereferences the result needs a host number that family_host defines.
SDMDevice* port(std::uint32_t host_no) {
    if (host_no == 0) return nullptr;
    SDMDevice* d = fvtest::port_of(host_no);
    EXPECT_NE(d, nullptr) << host_no;
    return d;
}

// The simulated ports carry their host number in the last byte of the WWN, so this works for host
// numbers up to 255. It lets the doubles name a port from the record alone, including from a copy
// of it.
std::uint32_t host_of(const SDMDevice* d) { return d->DevicePortProperty.WWN[7]; }

// Gives the adapter name as the firmware commands print it, such as "<DeviceNumber> - BK-D24".
// DeviceNumber is the tool's own numbering, not the host number, so this can be called only once
// the host has been loaded.
std::string hba(std::uint32_t host_no, const std::string& serial) {
    return std::to_string(port(host_no)->DeviceNumber) + " - BK-" + serial;
}

// ---- the doubles ------------------------------------------------------------------------

// Every update the dispatcher or a firmware command started, as
// "<updater> <host> <reset choice or region>", answered from a script (0
// once it runs out).
struct Updates {
    // Kept in call order and compared as a whole, so a missing, extra or reordered update fails
    // the test.
    std::vector<std::string> calls;
    // Taken from the front, one per update whichever updater asks. With {201, 0} the first adapter
    // fails and the second succeeds.
    std::deque<std::uint32_t> answers;

    // Host 3 with "k4x" and "reset=1" is recorded as "k4x 3 reset=1". An empty arg also drops the
    // space before it, so the multiboot updater's entry is just "fc 1". The call is recorded
    // before the answer is chosen, so an update scripted to fail is still listed.
    std::uint32_t answer(const std::string& name, const SDMDevice* d, const std::string& arg) {
        calls.push_back(name + " " + std::to_string(host_of(d)) + (arg.empty() ? "" : " " + arg));
        if (answers.empty()) return 0;
        const std::uint32_t a = answers.front();
        answers.pop_front();
        return a;
    }
    // The updater holds a pointer to this Updates and its own copy of the name. The Updates object
    // must therefore stay in place for as long as a table made from it is installed.
    morix::flash::dispatch::ResetUpdater with_reset(const std::string& name) {
        return [this, name](SDMDevice* d, const char*, std::uint16_t reset) {
            return answer(name, d, "reset=" + std::to_string(reset));
        };
    }
    // Starts from the library's own table and replaces single entries, so an entry not assigned
    // here keeps its real behaviour.
    Updaters table() {
        Updaters u = morix::flash::dispatch::library_updaters();
        u.region_update = [this](SDMDevice* d, const char*) { return answer("fc", d, ""); };
        u.converged = with_reset("converged");
        u.k4x = with_reset("k4x");
        u.wenna = with_reset("wenna");
        u.drusa = with_reset("drusa");
        u.pelko_offline = with_reset("pelko");
        u.pelko_online = with_reset("pelko-online");
        // This entry takes a fourth argument that the other updaters lack, so with_reset cannot
        // supply it. The extra value is ignored and does not show in the recorded call.
        u.vint_online = [this](SDMDevice* d, const char*, std::uint16_t reset, std::int32_t) {
            return answer("vint", d, "reset=" + std::to_string(reset));
        };
        // The region is written as at least two hex digits, so 1 becomes "0x01" and 0xA4 becomes
        // "0xa4". Even a full 32-bit value needs only 11 bytes with its terminator, which fits the
        // buffer.
        u.factory_region = [this](SDMDevice* d, const char*, std::uint32_t region) {
            char text[16];
            std::snprintf(text, sizeof text, "0x%02x", region);
            return answer("factory", d, text);
        };
        // The Pelko family goes offline.
        u.capabilities = [](SDMDevice*, std::uint64_t* word) {
            *word = 0;
            // The capability word is cleared and a nonzero status returned as well. The expected
            // calls accordingly say "pelko"; a "pelko-online" entry would show that the dispatcher
            // had taken the other path.
            return 1203u;
        };
        return u;
    }
};

using Calls = std::vector<std::string>;

// The request a caller records before a whole-image factory update.
void record_request(const char* file) {
    // Earlier requests are dropped first, since many cases run in one process and their requests
    // would otherwise pile up. A failed ASSERT leaves only this helper; the calling test carries
    // on.
    freeUserOptionROMReq();
    ASSERT_EQ(addUserOptionROMRequest("all", file), 0u);
}

// Joins the captured pieces into one string, so that the comparison does not depend on how many
// separate writes the command used.
std::string printed_by(const std::function<void()>& call) {
    std::string text;
    for (const std::string& piece : vhtest::console_of(call)) text += piece;
    return text;
}

// The message log's text written while `call` ran.
std::string logged(const std::function<void()>& call) {
    // The length of the log before the call marks where the new text begins. A log that does not
    // exist yet counts as empty. The file must only grow during the call: substr throws if it has
    // become shorter than the mark.
    const std::string path = brenik::paths::resolve("/var/tmp/morix.log");
    const std::string before = brenik::files::read_file(path).value_or("");
    call();
    return brenik::files::read_file(path).value_or("").substr(before.size());
}

// The folder has to exist before the log is initialized in it. Debug messages are switched on as
// well because the skip lines are debug output; the tests that count log lines call this first.
void with_debug_log() {
    ASSERT_TRUE(brenik::paths::make_dirs(brenik::paths::resolve("/var/tmp"), false));
    InitializeLogMessageFile();
    SetCoreEnableDebugMessage(1);
}

// The search resumes one character after each hit, so overlapping matches count separately: "aa"
// is found twice in "aaa".
std::size_t count_of(const std::string& text, const std::string& piece) {
    std::size_t n = 0;
    for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
    return n;
}

// ---- one port --------------------------------------------------------------------------

using PortCommand = std::uint32_t (*)(SDMDevice*, const char*, std::uint32_t);

// One row: the command and its inputs, the scripted update results, and what must come out. The
// printed text is compared exactly, so an empty string demands that the command print nothing.
struct PortCase {
    const char* command;
    PortCommand run;
    std::uint32_t selector;
    std::uint32_t host;  // 0: no device
    std::vector<std::uint32_t> answers;
    std::uint32_t status;
    Calls calls;
    std::string printed;
};

// Expands to two initializers, the name as text and the function itself, filling the command and
// run members that open each case structure. The name in a failure trace thus cannot differ from
// the function called.
#define PORT_COMMAND(name) #name, name

// Each row gets fresh doubles and a fresh request but shares one process and one loaded host, so a
// row must not alter the device records.
TEST(FactoryUpdatePort, SelectorAndChipTypeChooseTheUpdate) {
    const std::string kNotFound = "Adapter not found!\n";
    on_host(family_host(), [&] {
        // Built inside the process that has loaded the host, because DeviceNumber is read from the
        // live device record.
        const std::string soft_rom_done = "Soft ROM update complete. Changes have been saved to HBA " +
                                          std::to_string(port(kMerrow)->DeviceNumber) +
                                          " (BK-H24).\nYou must reboot in order for the changes to become effective.\n";
        // The refusal status depends on the command: 360 for K4X, Drusa and FC, 34 for Wenna and
        // the FC and FCoE firmware commands, 19 for the dispatcher. Soft-ROM gives 7 for an
        // unsuitable adapter and 8 for none. The dispatcher first picks a command by selector, so
        // selector 2 on host 5 returns the K4X command's 360, not 19. A refused row expects no
        // calls, while an updater's own failure status is returned unchanged.
        const PortCase cases[] = {
            // K4X: selector 2 (chip types 16 and 18 below).
            {PORT_COMMAND(FABWERKUpdateFlashFromFileToK4XHBAPort), 2, kK4x17, {}, 0, {"k4x 3 reset=1"}, ""},
            {PORT_COMMAND(FABWERKUpdateFlashFromFileToK4XHBAPort), 3, kK4x17, {}, 360, {}, ""},
            {PORT_COMMAND(FABWERKUpdateFlashFromFileToK4XHBAPort), 2, kCna21, {}, 360, {}, ""},
            {PORT_COMMAND(FABWERKUpdateFlashFromFileToK4XHBAPort), 2, 0, {}, 360, {}, kNotFound},
            {PORT_COMMAND(FABWERKUpdateFlashFromFileToK4XHBAPort), 2, kK4x17, {34}, 34, {"k4x 3 reset=1"}, ""},
            // Wenna: 3 for chip types 21 and 24, 7 for 25, 9 for 27.
            {PORT_COMMAND(FABWERKUpdateFlashFromFileToWennaHBAPort), 3, kCna21, {}, 0, {"wenna 5 reset=1"}, ""},
            {PORT_COMMAND(FABWERKUpdateFlashFromFileToWennaHBAPort), 3, kWenna24, {201}, 201, {"wenna 6 reset=1"}, ""},
            {PORT_COMMAND(FABWERKUpdateFlashFromFileToWennaHBAPort), 7, kPelko25, {}, 0, {"pelko 7 reset=1"}, ""},
            {PORT_COMMAND(FABWERKUpdateFlashFromFileToWennaHBAPort), 9, kVint27, {}, 0, {"vint 9 reset=1"}, ""},
            {PORT_COMMAND(FABWERKUpdateFlashFromFileToWennaHBAPort), 3, kPelko25, {}, 34, {}, ""},
            {PORT_COMMAND(FABWERKUpdateFlashFromFileToWennaHBAPort), 7, kCna21, {}, 34, {}, ""},
            {PORT_COMMAND(FABWERKUpdateFlashFromFileToWennaHBAPort), 9, kWenna24, {}, 34, {}, ""},
            {PORT_COMMAND(FABWERKUpdateFlashFromFileToWennaHBAPort), 3, kVirtual, {}, 34, {}, ""},
            {PORT_COMMAND(FABWERKUpdateFlashFromFileToWennaHBAPort), 3, 0, {}, 34, {}, kNotFound},
            // Drusa: 6 for chip type 26.
            {PORT_COMMAND(FABWERKUpdateFlashFromFileToDrusaHBAPort), 6, kDrusa26, {}, 0, {"drusa 8 reset=1"}, ""},
            {PORT_COMMAND(FABWERKUpdateFlashFromFileToDrusaHBAPort), 3, kDrusa26, {}, 360, {}, ""},
            {PORT_COMMAND(FABWERKUpdateFlashFromFileToDrusaHBAPort), 6, kWenna24, {}, 360, {}, ""},
            // FC: 5 for chip type 12 (the multiboot family takes no reset choice).
            {PORT_COMMAND(FABWERKUpdateFlashFromFileToFCHBAPort), 5, kFc12, {}, 0, {"fc 1"}, ""},
            {PORT_COMMAND(FABWERKUpdateFlashFromFileToFCHBAPort), 2, kFc12, {}, 360, {}, ""},
            {PORT_COMMAND(FABWERKUpdateFlashFromFileToFCHBAPort), 5, kWenna24, {}, 360, {}, ""},
            {PORT_COMMAND(FABWERKUpdateFlashFromFileToFCHBAPort), 5, 0, {}, 360, {}, kNotFound},
            // Firmware only: one region through the factory region update.
            {PORT_COMMAND(FABWERKUpdateFCFirmwareFromFileToHBAPort),
             3,
             kWenna24,
             {},
             0,
             {"factory 6 0x01"},
             "Firmware update completed successfully (Instance " + hba(kWenna24, "D24") + ").\n"},
            {PORT_COMMAND(FABWERKUpdateFCFirmwareFromFileToHBAPort), 3, kWenna24, {201}, 201, {"factory 6 0x01"}, ""},
            {PORT_COMMAND(FABWERKUpdateFCFirmwareFromFileToHBAPort), 3, kWenna24, {459}, 459, {"factory 6 0x01"}, ""},
            {PORT_COMMAND(FABWERKUpdateFCFirmwareFromFileToHBAPort), 3, kCna21, {}, 34, {}, ""},
            {PORT_COMMAND(FABWERKUpdateFCFirmwareFromFileToHBAPort), 5, kWenna24, {}, 34, {}, ""},
            {PORT_COMMAND(FABWERKUpdateFCFirmwareFromFileToHBAPort), 3, 0, {}, 34, {}, kNotFound},
            {PORT_COMMAND(FABWERKUpdateFCoEFirmwareFromFileToHBAPort),
             3,
             kCna21,
             {},
             0,
             {"factory 5 0xa4"},
             "Firmware update completed successfully (Instance " + hba(kCna21, "C21") + ").\n"},
            {PORT_COMMAND(FABWERKUpdateFCoEFirmwareFromFileToHBAPort), 3, kWenna24, {}, 34, {}, ""},
            {PORT_COMMAND(FABWERKUpdateFCoEFirmwareFromFileToHBAPort), 3, kVirtual, {}, 34, {}, ""},
            {PORT_COMMAND(FABWERKUpdateSoftROMFirmwareFromFileToHBAPort),
             3,
             kMerrow,
             {},
             0,
             {"factory 10 0x03"},
             soft_rom_done},
            {PORT_COMMAND(FABWERKUpdateSoftROMFirmwareFromFileToHBAPort),
             3,
             kMerrow,
             {900},
             900,
             {"factory 10 0x03"},
             ""},
            {PORT_COMMAND(FABWERKUpdateSoftROMFirmwareFromFileToHBAPort),
             3,
             kWenna24,
             {},
             7,
             {},
             "Operation not supported or disabled with current HBA " + std::to_string(port(kWenna24)->DeviceNumber) +
                 " (BK-D24)!\n"},
            {PORT_COMMAND(FABWERKUpdateSoftROMFirmwareFromFileToHBAPort),
             2,
             kMerrow,
             {},
             7,
             {},
             "Operation not supported or disabled with current HBA " + std::to_string(port(kMerrow)->DeviceNumber) +
                 " (BK-H24)!\n"},
            {PORT_COMMAND(FABWERKUpdateSoftROMFirmwareFromFileToHBAPort), 3, 0, {}, 8, {}, kNotFound},
            // The dispatcher: the family's command, or 19 without touching
            // the adapter.
            {PORT_COMMAND(FABWERKUpdateFlashFromFileToHBAPort), 2, kK4x17, {}, 0, {"k4x 3 reset=1"}, ""},
            {PORT_COMMAND(FABWERKUpdateFlashFromFileToHBAPort), 3, kWenna24, {}, 0, {"wenna 6 reset=1"}, ""},
            {PORT_COMMAND(FABWERKUpdateFlashFromFileToHBAPort), 7, kPelko25, {}, 0, {"pelko 7 reset=1"}, ""},
            {PORT_COMMAND(FABWERKUpdateFlashFromFileToHBAPort), 9, kVint27, {}, 0, {"vint 9 reset=1"}, ""},
            {PORT_COMMAND(FABWERKUpdateFlashFromFileToHBAPort), 5, kFc12, {}, 0, {"fc 1"}, ""},
            {PORT_COMMAND(FABWERKUpdateFlashFromFileToHBAPort), 6, kDrusa26, {}, 0, {"drusa 8 reset=1"}, ""},
            {PORT_COMMAND(FABWERKUpdateFlashFromFileToHBAPort), 2, kCna21, {}, 360, {}, ""},
            {PORT_COMMAND(FABWERKUpdateFlashFromFileToHBAPort), 4, kK4x17, {}, 19, {}, ""},
            {PORT_COMMAND(FABWERKUpdateFlashFromFileToHBAPort), 8, kPelko25, {}, 19, {}, ""},
            {PORT_COMMAND(FABWERKUpdateFlashFromFileToHBAPort), 10, kVint27, {}, 19, {}, ""},
            {PORT_COMMAND(FABWERKUpdateFlashFromFileToHBAPort), 3, kVirtual, {}, 19, {}, ""},
            {PORT_COMMAND(FABWERKUpdateFlashFromFileToHBAPort), 3, 0, {}, 19, {}, kNotFound},
        };
        // The doubles never look at the contents, so 4 KiB of one filler byte will do; these cases
        // test the choice of update and not the image.
        const futmp::TempFile file(Bytes(0x1000, 0x5A));
        for (const PortCase& c : cases) {
            SCOPED_TRACE(::testing::Message() << c.command << " selector " << c.selector << " host " << c.host);
            Updates updates;
            updates.answers.assign(c.answers.begin(), c.answers.end());
            // Declared after updates and so destroyed before it, which keeps the pointers held in
            // the installed table valid for the table's whole life.
            const ScopedUpdaters installed(updates.table());
            record_request(file.path());
            // No row expects this value, so a command that never ran cannot pass by accident.
            std::uint32_t status = 0xFFFFFFFF;
            SDMDevice* device = port(c.host);
            const std::string text = printed_by([&] { status = c.run(device, file.path(), c.selector); });
            EXPECT_EQ(status, c.status);
            EXPECT_EQ(updates.calls, c.calls);
            EXPECT_EQ(text, c.printed);
        }

        // Chip types 16 and 18, which the FC library does not present, on
        // records of the K4X port: the command takes them, the dispatcher
        // has no update family for them.
        for (const std::uint16_t id : {0x8020, 0x8022}) {
            // In the output this identifies which of the two altered device IDs failed.
            SCOPED_TRACE(id);
            // A copy of the record is altered, so the tool's own device list keeps its real device
            // ID for whatever runs afterwards.
            SDMDevice record = *port(kK4x17);
            record.DeviceChipProperty.DeviceID = id;
            Updates updates;
            const ScopedUpdaters installed(updates.table());
            std::uint32_t status = 0;
            const std::string text =
                printed_by([&] { status = FABWERKUpdateFlashFromFileToK4XHBAPort(&record, file.path(), 2); });
            // Status 9, and not 360, shows that the command accepted the chip type and the refusal
            // came from the step after it. With selector 3 below, the same record is turned away
            // by the command itself.
            EXPECT_EQ(status, 9u);
            // Searching backwards from position 0 can match only at the start, so this is a prefix
            // test; the rest of the message is left unchecked.
            EXPECT_EQ(text.rfind("Unknown adapter type (HBA " + std::to_string(record.DeviceNumber), 0), 0u) << text;
            EXPECT_EQ(FABWERKUpdateFlashFromFileToK4XHBAPort(&record, file.path(), 3), 360u);
            EXPECT_TRUE(updates.calls.empty());
        }
    });
}

// ---- all adapters ---------------------------------------------------------------------

using AllCommand = std::uint32_t (*)(const char*, std::uint32_t, std::uint32_t);

// Like PortCase, but with a subsystem filter in place of the host and no expected console text.
struct AllCase {
    const char* command;
    AllCommand run;
    std::uint32_t selector;
    // Compared with an adapter's subsystem device ID; 0xFFFF lets all of them through.
    std::uint32_t filter;
    std::vector<std::uint32_t> answers;
    std::uint32_t status;
    Calls calls;
};

// Each adapter once, through its first port; the virtual port never.
TEST(FactoryUpdateAll, SelectorChipTypeAndFilterChooseTheAdapters) {
    // Failures are folded differently. K4X, Drusa and FC turn a failure such as 201 or 31 into 34,
    // while Wenna keeps 201. The firmware commands use 459 for FC, 461 for FCoE and 900 for
    // soft-ROM. A failure does not stop the loop, and a later success does not clear it: {7} fails
    // host 5, host 11 then succeeds, and the result is 461. When nothing matches, whole-image
    // commands return 0 and firmware-only ones 8.
    const AllCase cases[] = {
        // Whole image: only the adapters of the command's family.
        {PORT_COMMAND(FABWERKUpdateFlashFromFileToAllK4XHBAs), 2, 0xFFFF, {}, 0, {"k4x 3 reset=1"}},
        {PORT_COMMAND(FABWERKUpdateFlashFromFileToAllK4XHBAs), 2, 0xFFFF, {201}, 34, {"k4x 3 reset=1"}},
        {PORT_COMMAND(FABWERKUpdateFlashFromFileToAllK4XHBAs), 3, 0xFFFF, {}, 0, {}},
        {PORT_COMMAND(FABWERKUpdateFlashFromFileToAllWennaHBAs),
         3,
         0xFFFF,
         {},
         0,
         {"wenna 5 reset=1", "wenna 6 reset=1", "wenna 10 reset=1", "wenna 11 reset=1", "wenna 13 reset=1"}},
        {PORT_COMMAND(FABWERKUpdateFlashFromFileToAllWennaHBAs),
         3,
         0xFFFF,
         {201, 201, 201, 201, 201},
         201,
         {"wenna 5 reset=1", "wenna 6 reset=1", "wenna 10 reset=1", "wenna 11 reset=1", "wenna 13 reset=1"}},
        {PORT_COMMAND(FABWERKUpdateFlashFromFileToAllWennaHBAs),
         3,
         0xFFFF,
         {0, 34, 0, 0, 0},
         34,
         {"wenna 5 reset=1", "wenna 6 reset=1", "wenna 10 reset=1", "wenna 11 reset=1", "wenna 13 reset=1"}},
        {PORT_COMMAND(FABWERKUpdateFlashFromFileToAllWennaHBAs), 3, kOtherSubsystem, {}, 0, {"wenna 13 reset=1"}},
        {PORT_COMMAND(FABWERKUpdateFlashFromFileToAllWennaHBAs), 7, 0xFFFF, {201}, 201, {"pelko 7 reset=1"}},
        {PORT_COMMAND(FABWERKUpdateFlashFromFileToAllWennaHBAs), 9, 0xFFFF, {}, 0, {"vint 9 reset=1"}},
        {PORT_COMMAND(FABWERKUpdateFlashFromFileToAllWennaHBAs), 9, kOtherSubsystem, {}, 0, {}},
        {PORT_COMMAND(FABWERKUpdateFlashFromFileToAllDrusaHBAs), 6, 0xFFFF, {}, 0, {"drusa 8 reset=1"}},
        {PORT_COMMAND(FABWERKUpdateFlashFromFileToAllDrusaHBAs), 6, 0xFFFF, {201}, 34, {"drusa 8 reset=1"}},
        {PORT_COMMAND(FABWERKUpdateFlashFromFileToAllFCHBAs), 5, 0xFFFF, {}, 0, {"fc 1"}},
        {PORT_COMMAND(FABWERKUpdateFlashFromFileToAllFCHBAs), 5, 0xFFFF, {31}, 34, {"fc 1"}},
        // Firmware only.
        {PORT_COMMAND(FABWERKUpdateFCFirmwareFromFileToAllHBAs),
         3,
         0xFFFF,
         {},
         0,
         {"factory 6 0x01", "factory 10 0x01"}},
        {PORT_COMMAND(FABWERKUpdateFCFirmwareFromFileToAllHBAs),
         3,
         0xFFFF,
         {201, 0},
         459,
         {"factory 6 0x01", "factory 10 0x01"}},
        {PORT_COMMAND(FABWERKUpdateFCFirmwareFromFileToAllHBAs), 2, 0xFFFF, {}, 8, {}},
        {PORT_COMMAND(FABWERKUpdateFCoEFirmwareFromFileToAllHBAs),
         3,
         0xFFFF,
         {},
         0,
         {"factory 5 0xa4", "factory 11 0xa4", "factory 13 0xa4"}},
        {PORT_COMMAND(FABWERKUpdateFCoEFirmwareFromFileToAllHBAs), 3, kOtherSubsystem, {461}, 461, {"factory 13 0xa4"}},
        {PORT_COMMAND(FABWERKUpdateFCoEFirmwareFromFileToAllHBAs),
         3,
         0x0001,
         {7},
         461,
         {"factory 5 0xa4", "factory 11 0xa4"}},
        // The soft-ROM command takes no filter.
        {PORT_COMMAND(FABWERKUpdateSoftROMFirmwareFromFileToAllHBAs), 3, kOtherSubsystem, {}, 0, {"factory 10 0x03"}},
        {PORT_COMMAND(FABWERKUpdateSoftROMFirmwareFromFileToAllHBAs), 3, 0xFFFF, {34}, 900, {"factory 10 0x03"}},
        {PORT_COMMAND(FABWERKUpdateSoftROMFirmwareFromFileToAllHBAs), 7, 0xFFFF, {}, 8, {}},
        // The dispatcher: the family's command, nothing for another selector.
        {PORT_COMMAND(FABWERKUpdateFlashFromFileToAllHBAs), 7, 0xFFFF, {}, 0, {"pelko 7 reset=1"}},
        {PORT_COMMAND(FABWERKUpdateFlashFromFileToAllHBAs), 6, 0xFFFF, {}, 0, {"drusa 8 reset=1"}},
        {PORT_COMMAND(FABWERKUpdateFlashFromFileToAllHBAs), 5, 0xFFFF, {}, 0, {"fc 1"}},
        {PORT_COMMAND(FABWERKUpdateFlashFromFileToAllHBAs), 3, kOtherSubsystem, {}, 0, {"wenna 13 reset=1"}},
        {PORT_COMMAND(FABWERKUpdateFlashFromFileToAllHBAs), 2, 0xFFFF, {}, 0, {"k4x 3 reset=1"}},
        {PORT_COMMAND(FABWERKUpdateFlashFromFileToAllHBAs), 4, 0xFFFF, {}, 0, {}},
        {PORT_COMMAND(FABWERKUpdateFlashFromFileToAllHBAs), 8, 0xFFFF, {}, 0, {}},
    };
    on_host(family_host(), [&] {
        const futmp::TempFile file(Bytes(0x1000, 0x5A));
        for (const AllCase& c : cases) {
            SCOPED_TRACE(::testing::Message()
                         << c.command << " selector " << c.selector << " filter 0x" << std::hex << c.filter);
            Updates updates;
            updates.answers.assign(c.answers.begin(), c.answers.end());
            const ScopedUpdaters installed(updates.table());
            // Recorded anew for each case, so no case depends on what an earlier command did with
            // the request list.
            record_request(file.path());
            EXPECT_EQ(c.run(file.path(), c.selector, c.filter), c.status);
            EXPECT_EQ(updates.calls, c.calls);
        }
        // Nothing matched: the soft-ROM command says so.
        Updates updates;
        const ScopedUpdaters installed(updates.table());
        const std::string text =
            printed_by([&] { EXPECT_EQ(FABWERKUpdateSoftROMFirmwareFromFileToAllHBAs(file.path(), 2, 0xFFFF), 8u); });
        EXPECT_EQ(text, "Unable to find any matching adapter!\n");
    });
}

// An adapter the filter refuses is passed over with a debug line naming
// its subsystem vendor and the filter; 0xFFFF refuses none.
TEST(FactoryUpdateAll, FilterSkipsAreLogged) {
    on_host(family_host(), [] {
        // Called inside the child process, since the log setup and the debug switch are state of
        // the process that runs the commands.
        with_debug_log();
        const futmp::TempFile file(Bytes(0x1000, 0x5A));
        Updates updates;
        const ScopedUpdaters installed(updates.table());
        record_request(file.path());
        const std::string all =
            logged([&] { EXPECT_EQ(FABWERKUpdateFlashFromFileToAllWennaHBAs(file.path(), 3, 0xFFFF), 0u); });
        // The unfiltered run is the control: it shows that the lines counted below come from the
        // filter and not from the selector or chip type check.
        EXPECT_EQ(count_of(all, "Skipping HBA"), 0u) << all;

        const std::string filtered =
            logged([&] { EXPECT_EQ(FABWERKUpdateFlashFromFileToAllWennaHBAs(file.path(), 3, kOtherSubsystem), 0u); });
        // Chip types 21 and 24 at subsystem 0x0001 (the 0x8031 adapter, the
        // 0x2031 adapter, both ports of the first pair) and the OEM board.
        const std::string skip = "FABWERKUpdateFlashFromFileToAllWennaHBAs: Skipping HBA ";
        // Hosts 5, 6, 11 and 12 make four lines: a skip is logged per port, although an update
        // runs once per adapter. The filter is printed in a field four characters wide padded with
        // spaces, hence the gap before the 2.
        EXPECT_EQ(count_of(filtered, skip + "0x1E6B 0x   2"), 4u) << filtered;
        EXPECT_EQ(count_of(filtered, skip + "0x103C 0x   2"), 1u) << filtered;
        // The total also shows that the chip type is checked before the filter. The K4X, Pelko and
        // other adapters do not match the filter either, yet they leave no line, and neither does
        // the virtual port.
        EXPECT_EQ(count_of(filtered, "Skipping HBA"), 5u) << filtered;
        // The list still holds the calls of the unfiltered run, so only its last entry is
        // examined. That run ended with host 13 too; it is the five skip lines that prove the
        // filtering.
        EXPECT_EQ(updates.calls.back(), "wenna 13 reset=1");

        const std::string firmware =
            logged([&] { EXPECT_EQ(FABWERKUpdateFCoEFirmwareFromFileToAllHBAs(file.path(), 3, 0x0001), 0u); });
        // With filter 0x0001 the second pair is refused, one line for host 13 and one for host 14.
        EXPECT_EQ(count_of(firmware, "FABWERKUpdateFCoEFirmwareFromFileToAllHBAs: Skipping HBA 0x1E6B 0x   1"), 2u)
            << firmware;
    });
}

// The whole-image commands measure the file before any adapter; the
// firmware-only commands leave the file to each adapter's region update,
// which fails on every one of them.
TEST(FactoryUpdateAll, FileThatCannotBeMeasured) {
    struct Case {
        const char* command;
        AllCommand run;
        std::uint32_t selector;
    };
    // The last row uses selector 4, for which the dispatcher has no command and returns 0 when the
    // file is good. Here it must still report the bad file, which shows that the measuring comes
    // before the choice of command.
    const Case whole_image[] = {
        {PORT_COMMAND(FABWERKUpdateFlashFromFileToAllK4XHBAs), 2},
        {PORT_COMMAND(FABWERKUpdateFlashFromFileToAllWennaHBAs), 3},
        {PORT_COMMAND(FABWERKUpdateFlashFromFileToAllDrusaHBAs), 6},
        {PORT_COMMAND(FABWERKUpdateFlashFromFileToAllFCHBAs), 5},
        {PORT_COMMAND(FABWERKUpdateFlashFromFileToAllHBAs), 7},
        {PORT_COMMAND(FABWERKUpdateFlashFromFileToAllHBAs), 4},
    };
    on_host(family_host(), [&] {
        const std::string missing = ::testing::TempDir() + "factory_missing.bin";
        // A folder: no size to be had (its end cannot be sought, or lies
        // past any 32-bit size).
        const std::string folder = ::testing::TempDir() + "factory_folder";
        // Does not fail if the folder remains from an earlier run.
        std::filesystem::create_directories(folder);
        const char* unmeasurable = folder.c_str();
        for (const Case& c : whole_image) {
            SCOPED_TRACE(::testing::Message() << c.command << " selector " << c.selector);
            Updates updates;
            const ScopedUpdaters installed(updates.table());
            std::uint32_t status = 0;
            std::string text = printed_by([&] { status = c.run(missing.c_str(), c.selector, 0xFFFF); });
            EXPECT_EQ(status, 1u);
            EXPECT_EQ(text, "Unable to open file '" + missing + "' for reading!\n");
            // status still holds 1 from the missing file, so the 13 expected next can only have
            // come from this call.
            text = printed_by([&] { status = c.run(unmeasurable, c.selector, 0xFFFF); });
            EXPECT_EQ(status, 13u);
            EXPECT_EQ(text, std::string("Selected file (") + unmeasurable + ") appears to be corrupted!\n");
            EXPECT_TRUE(updates.calls.empty());
        }

        // The library's own region update: -1 for each adapter.
        with_debug_log();
        // The adapters member is the number of region updates that should be tried: hosts 6 and 10
        // for FC, hosts 5, 11 and 13 for FCoE, and host 10 alone for soft-ROM.
        struct Firmware {
            const char* command;
            AllCommand run;
            std::uint32_t status;
            std::size_t adapters;
        };
        const Firmware firmware[] = {
            {PORT_COMMAND(FABWERKUpdateFCFirmwareFromFileToAllHBAs), 459, 2},
            {PORT_COMMAND(FABWERKUpdateFCoEFirmwareFromFileToAllHBAs), 461, 3},
            {PORT_COMMAND(FABWERKUpdateSoftROMFirmwareFromFileToAllHBAs), 900, 1},
        };
        // No doubles are installed here. The ScopedUpdaters of the loop above ended with each
        // pass, so these commands reach the library's real region update.
        for (const Firmware& f : firmware) {
            SCOPED_TRACE(f.command);
            std::uint32_t status = 0;
            const std::string log = logged([&] { status = f.run(missing.c_str(), 3, 0xFFFF); });
            EXPECT_EQ(status, f.status);
            // One exit line per adapter proves that the command went on to the next adapter after
            // each failure; the status alone would be the same if it had stopped at the first.
            EXPECT_EQ(count_of(log, "FABWERKFlashRegionUpdate: exit with status -1."), f.adapters) << log;
        }
    });
}

TEST(FactoryUpdateAll, EmptyDeviceList) {
    // The answers and calls members stay empty and are not compared: without a device there is
    // nothing to update, so the test installs no doubles.
    const AllCase cases[] = {
        {PORT_COMMAND(FABWERKUpdateFlashFromFileToAllK4XHBAs), 2, 0xFFFF, {}, 8, {}},
        {PORT_COMMAND(FABWERKUpdateFlashFromFileToAllWennaHBAs), 3, 0xFFFF, {}, 8, {}},
        {PORT_COMMAND(FABWERKUpdateFlashFromFileToAllDrusaHBAs), 6, 0xFFFF, {}, 8, {}},
        {PORT_COMMAND(FABWERKUpdateFlashFromFileToAllFCHBAs), 5, 0xFFFF, {}, 8, {}},
        {PORT_COMMAND(FABWERKUpdateFCFirmwareFromFileToAllHBAs), 3, 0xFFFF, {}, 8, {}},
        {PORT_COMMAND(FABWERKUpdateFCoEFirmwareFromFileToAllHBAs), 3, 0xFFFF, {}, 8, {}},
        {PORT_COMMAND(FABWERKUpdateSoftROMFirmwareFromFileToAllHBAs), 3, 0xFFFF, {}, 8, {}},
        {PORT_COMMAND(FABWERKUpdateFlashFromFileToAllHBAs), 3, 0xFFFF, {}, 8, {}},
    };
    brenik::testing::expect_in_child([&] {
        // Loads a host whose adapter array is empty, so discovery succeeds but finds no ports;
        // this is the case the commands must report with status 8.
        vhtest::load_view_host(bktest::host(json::array()));
        // Checked before the file: a missing one does not matter.
        const std::string missing = ::testing::TempDir() + "factory_missing.bin";
        for (const AllCase& c : cases) {
            SCOPED_TRACE(c.command);
            std::uint32_t status = 0;
            const std::string text = printed_by([&] { status = c.run(missing.c_str(), c.selector, c.filter); });
            EXPECT_EQ(status, c.status);
            EXPECT_EQ(text, "No compatible HBA(s) found in current system !\n");
        }
    });
}

// ---- real updates -------------------------------------------------------------------------

constexpr std::uint32_t kRealFc = 1;
// Two ports of one adapter. A single update should write through host 2 only, and host 3 is there
// to show that the adapter is not written a second time.
constexpr std::uint32_t kRealPelko[] = {2, 3};
const std::string kFcSerial = "FWFC1";
const std::string kPelkoSerial = "FWPLK";

// The updating process and the later one are both given this same description, so the second sees
// the adapters as the first did and differs only in what their flash now holds.
json real_host() {
    famhost::Family13Spec pelko;
    pelko.serial = kPelkoSerial;
    pelko.hosts = {kRealPelko[0], kRealPelko[1]};
    pelko.device_id = famhost::kFamily13PelkoDevice;
    json pelko_adapter = famhost::family13_adapter(pelko);
    // Without the online capability the dispatcher takes the offline update.
    pelko_adapter["update_capabilities"] = 0;
    return bktest::host(json::array({famhost::family1_adapter(kFcSerial, {kRealFc}), pelko_adapter}));
}

// A multiboot image for the 8 Gb FC adapter: boot code at 0, RISC firmware
// at 512 KiB.
Bytes multiboot_image() {
    // The image is 1 MiB of 0xFF, the value of erased flash, with the two parts copied over it;
    // whatever they do not cover stays blank.
    constexpr std::size_t kMiB = 0x100000;
    Bytes image(kMiB, 0xFF);
    // A later boot code revision and other firmware words than the
    // adapter's, so that what is written differs from what it holds.
    const Bytes chain =
        flashfix::boot_chain({flashfix::ImageKind::CommonBios, flashfix::ImageKind::FCode, flashfix::ImageKind::Efi},
                             famhost::kFamily1Device, 0x0400);
    // std::copy checks no bounds. The chain must end before 0x80000, or the firmware copied
    // afterwards would overwrite its tail.
    std::copy(chain.begin(), chain.end(), image.begin());
    flashfix::RiscSpec fw;
    fw.fill = 0x0A0B0C0D;
    const Bytes firmware = flashfix::risc_image(fw);
    // 0x80000 is the middle of the image, which leaves the firmware 512 KiB before the end of the
    // buffer. It is also the offset at which the read-back check slices the expected firmware.
    std::copy(firmware.begin(), firmware.end(), image.begin() + 0x80000);
    return image;
}

// The image as the update patches its boot images for the family-1 adapter.
Bytes patched_for_fc(Bytes image) {
    // The image is taken by value and patched in place, so the caller's copy, which was also
    // written to the update file, stays as it was. The request object has to live through the
    // validation call.
    const fureq::Request request(0xFF);
    const std::string model = "BK-" + kFcSerial;
    EXPECT_EQ(validateUpdateMultibootOptionROM(0x0001, 0x1E6B, image.data(), static_cast<std::uint32_t>(image.size()),
                                               model.c_str(), famhost::kFamily1Device, 0),
              0u);
    return image;
}

// Reads by serial number and not through a port, so the result is what the simulated adapter holds
// and not what the tool reports.
Bytes flash_at(const std::string& serial, const famhost::Place& p) {
    return bksim::flash_read(serial, p.start, p.size);
}

// Returns n bytes from offset at. The range must lie inside b, as the iterators are not checked.
Bytes slice(const Bytes& b, std::size_t at, std::size_t n) {
    return Bytes(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + n));
}

// The hosts whose ports wrote flash while `call` ran.
std::vector<std::uint64_t> writing_hosts(const std::function<void()>& call) {
    // Only consecutive repeats are merged. Many writes through one port give a single entry, while
    // a return to an earlier port is listed again: writes by 1, 1, 2, 1 give {1, 2, 1}.
    std::vector<std::uint64_t> hosts;
    for (const bksim::JournalEntry& e : bktest::journal_calls(pelkohost::kCbWriteFlash, call))
        if (hosts.empty() || hosts.back() != e.host_no) hosts.push_back(e.host_no);
    return hosts;
}

// The adapter resets other than the flash-version refresh the FC library
// asks for after a write whose reset was disabled.
std::vector<bksim::ResetEntry> adapter_resets() {
    // The filter works on the returned list, so the simulator's own log is left as it was.
    std::vector<bksim::ResetEntry> log = bksim::reset_log();
    std::erase_if(log, [](const bksim::ResetEntry& e) { return e.sub_code == 4; });
    return log;
}

// The FC command writes only the 8 Gb FC adapter, the Wenna command with
// the Pelko selector only the Pelko adapter, through its first port and
// without resetting it; a later process reads the new images back.
TEST(FactoryUpdateReal, FamilyOneAndPelkoAdaptersWrittenByTheirCommands) {
    const json host = real_host();
    const Bytes fc_image = multiboot_image();
    const futmp::TempFile fc_file(fc_image, "fc");
    const flashfix::FamilyPreset preset = flashfix::pelko_full_preset();
    const futmp::TempFile pelko_file(flashfix::family_image(preset), "pelko");
    Bytes pelko_firmware_before;
    on_host(host, [&] {
        pelko_firmware_before = pelkohost::region_bytes(kPelkoSerial, 0x01);
        // Cleared once, ahead of both updates, so the check for resets near the end covers the FC
        // update as well as the Pelko one.
        bksim::clear_reset_log();
        record_request(fc_file.path());
        std::uint32_t status = 0xFFFFFFFF;
        std::vector<std::uint64_t> hosts = writing_hosts([&] {
            brenik::testing::seconds_with_clock(
                [&] { status = FABWERKUpdateFlashFromFileToAllFCHBAs(fc_file.path(), 5, 0xFFFF); });
        });
        EXPECT_EQ(status, 0u);
        // The braces make a list holding the one host number, not a vector of that length. The
        // Pelko adapter's hosts 2 and 3 must be absent.
        EXPECT_EQ(hosts, std::vector<std::uint64_t>{kRealFc});
        EXPECT_EQ(pelkohost::region_bytes(kPelkoSerial, 0x01), pelko_firmware_before);

        // Replaces the request for the FC file, so the second command runs with a request that
        // names its own image.
        record_request(pelko_file.path());
        std::string text;
        hosts = writing_hosts([&] {
            // The console capture sits inside the journal capture, so one run of the command
            // yields both the printed text and the list of writing hosts.
            text = fvtest::printed([&] {
                brenik::testing::seconds_with_clock(
                    [&] { status = FABWERKUpdateFlashFromFileToAllWennaHBAs(pelko_file.path(), 7, 0xFFFF); });
            });
        });
        EXPECT_EQ(status, 0u) << text;
        // Host 3 belongs to the same adapter, so its absence shows that the image was written
        // once.
        EXPECT_EQ(hosts, std::vector<std::uint64_t>{kRealPelko[0]});
        // The reboot notice belongs with the check below: the new image is in flash but the
        // adapter has not been reset, so it is not yet running.
        EXPECT_NE(text.find("You must reboot in order for the changes to become effective."), std::string::npos)
            << text;
        EXPECT_TRUE(adapter_resets().empty());
        freeUserOptionROMReq();
    });
    // The flash cannot be compared with the file itself, because the update patches the boot
    // images before writing them. The same patch is applied here to a copy of the image.
    const Bytes fc_expected = patched_for_fc(fc_image);
    fvtest::in_later_process(host, [&] {
        EXPECT_EQ(flash_at(kFcSerial, famhost::kFgeBootCode), slice(fc_expected, 0, famhost::kFgeBootCode.size));
        // The firmware half is also taken from the patched copy, at its offset in the image, while
        // the flash is read at the region's own address; the two offsets are independent.
        EXPECT_EQ(flash_at(kFcSerial, famhost::kFgeFirmware), slice(fc_expected, 0x80000, famhost::kFgeFirmware.size));
        const famhost::Place firmware = pelkohost::place_of(kPelkoSerial, 0x01);
        // The whole region is read back, so the component from the preset is padded to the
        // region's size before the two are compared.
        EXPECT_EQ(pelkohost::region_bytes(kPelkoSerial, firmware),
                  pelkohost::padded(pelkohost::component_of(preset, 0x01), firmware.size));
        EXPECT_NE(pelkohost::region_bytes(kPelkoSerial, firmware), pelko_firmware_before);
    });
}

}  // namespace
