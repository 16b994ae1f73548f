// The factory commands of the template-built configuration areas over a
// simulated host of six converged adapters: two K4X (the second with a
// subsystem device id of its own, a virtual port on the first), two Wenna
// (the same) and two Drusa. One table per area: the port commands by family
// code and their presets (nothing touched for a port or code they do not
// take), the walks with their subsystem filter, file check and summary
// codes (a failing adapter does not stop a walk), the all-adapter commands'
// unknown family codes, the feature walk's OEM rule and the configuration
// walks' 201. Each row runs in a fresh process; a later one reads which
// adapters hold the file's area.
#include "morix/featurecfgareas.h"
#include "morix/logmessage.h"
#include "morix/multiport.h"
#include "morix/optionstate.h"

#include "../../../flash/tables/tests/tables_test_support.h"
#include "factory_test_host.h"
#include "featurecfg_area_files.h"

#include "bksim/control.h"
#include "brenik/paths.h"
#include "brenik/testing/clock.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

// The answer "written, not activated" (0x20000100) comes from the writer
// double; everything else runs through the library.
#include "sd_region_doubles.h"

namespace {

using namespace tablestest;
using namespace featurecfgtest;
using bktest::json;

// Passed with kDriverFailed by writes_fail to the simulated host, which then answers flash writes
// of one region on one adapter with that status.
constexpr std::uint64_t kCbWriteFlash = 22;
constexpr std::uint32_t kDriverFailed = 6;
// Subsystem device id of the second K4X and the second Wenna. It decides which file an adapter
// accepts where the build checks ids, and which ports a filter lets through.
constexpr std::uint16_t kOtherSsdid = 0x1234;
// Must stay different from the ssdid of each entry in kCards, because the rows using it expect a
// walk that skips its whole family and still returns 0.
constexpr std::uint16_t kNoSuchSsdid = 0x7777;
// The filter value for walks that should skip no port. Rows that pass it expect both adapters of
// the family to be tried.
constexpr std::uint32_t kEvery = 0xFFFF;
// Host number of the virtual port on the first K4X. It has to stay outside 1 to 20, which the
// physical ports in kCards use, or port(30) would no longer single it out.
constexpr std::uint32_t kVirtual = 30;
constexpr std::uint32_t kK4x = 2;
constexpr std::uint32_t kWenna = 3;
constexpr std::uint32_t kDrusa = 6;
// A family code that no command in the tables accepts. Rows using it expect the area's failure
// status and no output at all.
constexpr std::uint32_t kUnknownFamily = 4;

// The host's adapters in device list order (the tool orders them by serial
// number).
struct Card {
    // Identifies the adapter in the simulator calls and in each row's set of written adapters, so
    // it must be unique within kCards.
    const char* serial;
    std::uint16_t device_id;
    std::uint16_t ssdid;
    // One host number per physical port, the first belonging to function 0. The number of entries
    // also fixes the expected skip lines: a filtered-out K4X gives 2, a filtered-out Wenna gives
    // 4.
    std::vector<std::uint32_t> hosts;
};

// Host numbers must not repeat, since rows pick a port by number alone, and 0 must stay unused
// because it stands for "no such port". Order matters too: the references below bind by index,
// factory_host puts the virtual port on entry 0, and the OEM type 3 row needs the refusing Wenna
// after the accepting one to get status 11.
const std::vector<Card> kCards = {
    {"FCFGA", 0x8021, kSubSystem, {1, 2}},            // K4X, with the virtual port
    {"FCFGB", 0x8021, kOtherSsdid, {3, 4}},           // K4X
    {"FCFGC", 0x8031, kSubSystem, {5, 6, 7, 8}},      // Wenna
    {"FCFGD", 0x8031, kOtherSsdid, {9, 10, 11, 12}},  // Wenna
    {"FCFGE", 0x8044, kSubSystem, {13, 14, 15, 16}},  // Drusa
    {"FCFGF", 0x8044, kSubSystem, {17, 18, 19, 20}},  // Drusa
};
// These references point into the vector, so it must be defined above them and keep its size.
// kCards being const guarantees the latter.
const Card& kA = kCards[0];
const Card& kB = kCards[1];
const Card& kC = kCards[2];
const Card& kD = kCards[3];
const Card& kE = kCards[4];
const Card& kF = kCards[5];

// Builds the host description from kCards. Each adapter starts as the stock description for its
// device and subsystem id, then gets its own serial, bus and host numbers; without that, two
// adapters of the same family would share them.
json factory_host() {
    json adapters = json::array();
    // All functions of an adapter share one bus number and the next adapter is 0x10 higher: 0x41
    // for the first, 0x51 for the second, up to 0x91 for the sixth.
    int bus = 0x41;
    for (const Card& c : kCards) {
        json a = famhost::config_table_description(c.device_id, c.ssdid)["adapters"][0];
        a["serial"] = c.serial;
        // The description should offer at least as many functions as the card has hosts. Indexing
        // past the end of a non-const JSON array extends it with nulls, so a mismatch would create
        // functions holding just a bus and ports instead of stopping here.
        for (std::size_t f = 0; f < c.hosts.size(); ++f) {
            a["functions"][f]["bus"] = bus;
            a["functions"][f]["ports"] = json::array({bktest::phys_port(c.hosts[f])});
        }
        bus += 0x10;
        adapters.push_back(std::move(a));
    }
    // Added after the loop because the loop assigns a new ports array to each function and would
    // drop an earlier entry. Function 0 of the first adapter ends up with host 1 and virtual host
    // 30.
    adapters[0]["functions"][0]["ports"].push_back(bktest::virt_port(kVirtual, 1));
    return bktest::host(adapters);
}

using factorytest::port;

// The lookup goes through the library, so it is meant to be called inside a process that runs on
// the simulated host.
SDMDevice* first_of(const Card& card) { return port(card.hosts.front()); }

// ---- an area and its files ---------------------------------------------------------------------

struct Area {
    const char* name;
    std::uint32_t region;
    // Builds the area's image for a subsystem device id. It is called once to write the input file
    // and again, in a later process, to recognise the flash contents, so the same id has to give
    // the same image each time.
    Image (*file)(std::uint16_t ssdid);
    const char* progress;  // the writer's console line before the write
};

const Area kFeature{"feature configuration", FEATURE_CONFIG_REGION, feature_file, "Updating feature config area"};
const Area kUserInfo{"user information", USER_INFO_AREA_REGION, user_info_file, "Updating User Info region"};
// The active and default areas take the same file layout. What tells them apart is the region, so
// a row proves the right target was written by looking for the image in its own region.
const Area kActive{"active configuration", ACTIVE_CONFIG_AREA_REGION, config_area_file, "Updating active config"};
const Area kDefault{"default configuration", DEFAULT_CONFIG_AREA_REGION, config_area_file, "Updating default config"};

// The files of a row's process: made for 0x0240, for 0x1234, missing,
// empty, and one that cannot be sized (more than 4 GiB, sparse).
struct Files {
    std::string good;
    std::string other;
    // A path that is only named. Nothing may create this file, as rows expect opening it to fail
    // with status 1.
    std::string missing;
    std::string empty;
    std::string oversized;
};

// Returns the path of a file of 4294967301 bytes, which is 2^32 + 5. The low 32 bits of that size
// are 5, so code that narrowed it would see a tiny file; the rows expect status 13 instead.
std::string oversized_file() {
    const std::string path = scratch_path("oversized.dat");
    // O_TRUNC drops what an earlier row left under the same name. The checks here are EXPECT
    // rather than ASSERT because ASSERT needs a function returning void.
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
    EXPECT_GE(fd, 0);
    if (fd >= 0) {
        // Extending with ftruncate writes no data, so the file stays sparse and costs little disk
        // space. The shift is done in off_t because shifting a 32-bit int by 32 is undefined.
        EXPECT_EQ(::ftruncate(fd, (off_t{1} << 32) + 5), 0);
        ::close(fd);
    }
    return path;
}

// The initialisers follow the member order of Files. All five are strings, so swapping two would
// still compile and quietly give rows the wrong file.
Files write_files(const Area& area) {
    return {area.file(kSubSystem).file.write(scratch_path("area-0240.dat")),
            area.file(kOtherSsdid).file.write(scratch_path("area-1234.dat")), scratch_path("missing.dat"),
            put_file("empty.dat", ""), oversized_file()};
}

// The adapters whose area a process finds written from either file.
std::set<std::string> written_cards(const Area& area) {
    // A serial is listed if either image is found, so the result says that an adapter was written
    // but not from which file. Rows using Files::other rely on their status and on the adapter
    // chosen to show that.
    std::set<std::string> out;
    for (const Card& c : kCards) {
        // Skips adapters for which the simulator holds no such region. Only the others are read
        // back, through their first port.
        if (!bksim::flash_region(c.serial, static_cast<std::uint16_t>(area.region))) continue;
        const Bytes now = region_bytes(first_of(c), area.region);
        if (area.file(kSubSystem).laid_in(now) || area.file(kOtherSsdid).laid_in(now)) out.insert(c.serial);
    }
    return out;
}

// ---- one row ------------------------------------------------------------------------------------

using Call = std::function<std::uint32_t(const Files&)>;

// Rows are filled in by position, so the order of the fields is part of every table. Fields left
// out at the end take the defaults here: no adapter written, no preset, no log check.
struct Row {
    const char* name;
    Call call;
    std::uint32_t status;
    std::set<std::string> written = {};
    // What it prints: exactly this, or else this many writer runs (their
    // console lines before the write).
    std::optional<std::string> printed = {};
    // Counts writer starts, not successes and not ports. "all Drusa" covers eight ports on two
    // adapters and expects 2; with one failing write it still expects 2, though a single adapter
    // ends up written.
    unsigned runs = 0;
    // Runs in the row's own process, after the files exist and before the call. A preset such as
    // uOEMType = 3 therefore does not reach the next row.
    std::function<void()> before = {};
    // Left empty, the log is not checked, whatever logged_times says.
    std::string logged = {};  // a debug line it writes (the walks' skip line: once per port)
    unsigned logged_times = 0;
};

// Searching resumes one character after each hit, so overlapping matches count: "aa" occurs twice
// in "aaa". An empty piece would match at each position and give the text's length plus one, so
// callers pass a non-empty one.
std::size_t count_of(const std::string& text, const std::string& piece) {
    std::size_t n = 0;
    for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
    return n;
}

// Builds the debug line a walk writes for a port its filter excludes. The second number is the
// filter, not the port's own id. %4X pads with spaces rather than zeros, so 0x0240 appears as "0x
// 240" and 0x1234 as "0x1234"; the comparison is literal, so this must match the library's format
// exactly.
std::string skipping(std::uint16_t filter) {
    char text[64];
    std::snprintf(text, sizeof text, "Skipping HBA 0x%4X 0x%4X", famhost::kConfigTableSubVendor, filter);
    return text;
}

const std::string kNotFound = "Adapter not found!\n";

// Limits the failure to one adapter and one region, which lets a walk go on and write the family's
// other adapter. run_row removes the injection after the call.
void writes_fail(const Card& card, std::uint32_t region) {
    bksim::inject_region_status(card.serial, static_cast<std::uint16_t>(region), kCbWriteFlash, kDriverFailed, 1000);
}

// Runs the command in one process and inspects the flash in another. The second process sees only
// what reached the simulated adapters, not anything the first still held in memory.
void run_row(const Area& area, const Row& r) {
    SCOPED_TRACE(std::string(area.name) + ": " + r.name);
    const json host = factory_host();
    fvtest::on_supported_host(host, [&] {
        // The directory must exist before the log file is initialised. A failed ASSERT leaves just
        // this lambda, so the later process below still runs and reports what it finds.
        ASSERT_TRUE(brenik::paths::make_dirs(brenik::paths::resolve("/var/tmp"), false));
        InitializeLogMessageFile();
        // The skip lines are debug messages, so without this the rows that count them would find
        // none.
        SetCoreEnableDebugMessage(1);
        // Clears the writer double before the preset runs. Done afterwards, it could discard the
        // answer a row has just scripted.
        sdregion::ex2().clear();
        const Files files = write_files(area);
        if (r.before) r.before();
        // Taken after the preset, so that only lines written by the call itself are compared. The
        // substr below relies on the log growing at its end; a shorter log would make it throw.
        const std::string logged_before = logtest::file_text("/var/tmp/morix.log");
        // A start value that stands for "the call did not return a status". Starting at 0 would
        // let a call that never ran pass as success.
        std::uint32_t status = 0xFFFF;
        const std::string printed =
            fvtest::printed([&] { brenik::testing::seconds_with_clock([&] { status = r.call(files); }); });
        const std::string logged = logtest::file_text("/var/tmp/morix.log").substr(logged_before.size());
        bksim::clear_injections();
        EXPECT_EQ(status, r.status);
        if (r.printed) {
            EXPECT_EQ(printed, *r.printed);
        } else {
            // The suffix is part of the search text so that the area's name elsewhere in the
            // output is not counted. The whole output is shown when the count is wrong.
            EXPECT_EQ(count_of(printed, std::string(area.progress) + " of HBA instance "), r.runs) << printed;
        }
        if (!r.logged.empty()) {
            EXPECT_EQ(count_of(logged, r.logged), r.logged_times) << logged;
        }
        // Each reset word the writer double recorded must be 0. A row that reaches no writer
        // leaves the list empty and passes this check without effect.
        for (const SD_UINT16 word : sdregion::ex2().reset_words()) {
            EXPECT_EQ(word, 0u);
        }
    });
    // Needs the same host description as the first process. The set must match exactly, so an
    // unexpected write on another adapter fails the row as much as a missing one.
    fvtest::in_later_process(host, [&] { EXPECT_EQ(written_cards(area), r.written); });
}

// Rows share nothing but the area: each builds its own host and files, so they can be reordered or
// removed without affecting the others.
void run_table(const Area& area, const std::vector<Row>& rows) {
    for (const Row& r : rows) run_row(area, r);
}

// Port command calls by host number, walk calls.
using PortCommand = std::function<std::uint32_t(SDMDevice*, const char*, std::uint32_t)>;
using WalkCommand = std::function<std::uint32_t(const char*, std::uint32_t, std::uint32_t)>;

// Defers both lookups. When a table is built there is no simulated host and no file yet, so the
// row keeps a host number and a pointer to a Files member and resolves them when it runs. The
// captures are copies because the command's local variable may be gone by then.
Call on_port(PortCommand command, std::uint32_t host_no, std::uint32_t family,
             std::string Files::*file = &Files::good) {
    return [=](const Files& f) { return command(port(host_no), (f.*file).c_str(), family); };
}

// The walk counterpart of on_port. The filter is a plain 32-bit value, so a 16-bit subsystem id
// widens without change.
Call on_all(WalkCommand command, std::uint32_t family, std::uint32_t filter, std::string Files::*file = &Files::good) {
    return [=](const Files& f) { return command((f.*file).c_str(), family, filter); };
}

// Evaluated while a table is built, whereas the command later gets its path from write_files. The
// texts agree only if scratch_path gives the same path for a name both times.
std::string cannot_open() { return "Unable to open file '" + scratch_path("missing.dat") + "' for reading!\n"; }
// One message stands for one refusal. The walk rows with the empty file join two of them, one for
// each adapter of the family, while an unsizable file is reported once because it stops the walk
// before any adapter.
std::string corrupted(const char* name) {
    return "Selected file (" + scratch_path(name) + ") appears to be corrupted!\n";
}

// ---- the feature configuration area --------------------------------------------------------------

TEST(FeatureConfigAreaFactory, PortsAndWalks) {
    const PortCommand general = FABWERKUpdateFeatureConfigAreaFromFileToHBAPort;
    const PortCommand wenna = FABWERKUpdateFeatureConfigAreaFromFileToWennaHBAPort;
    const PortCommand drusa = FABWERKUpdateFeatureConfigAreaFromFileToDrusaHBAPort;
    const WalkCommand all = FABWERKUpdateFeatureConfigAreaFromFileToAllHBAs;
    // Takes a family code of its own. Given 6 it matches no port and returns 0 with nothing
    // written, unlike the all-adapter command, which answers an unknown code with a failure.
    const WalkCommand all_wenna = FABWERKUpdateFeatureConfigAreaFromFileToAllWennaHBAPort;
    const WalkCommand all_drusa = FABWERKUpdateFeatureConfigAreaFromFileToAllDrusaHBAPort;
    // Expected from the port commands and from most walks in this table; the Drusa walk has a
    // different failure code.
    const std::uint32_t failed = FEATURECFG_AREA_WRITE_FAILED;
    const std::uint32_t c = kC.hosts.front();
    const std::uint32_t e = kE.hosts.front();
    // The order of checks shows in the rows. Host 0 with a missing file gives 1 and the open
    // error, so the file is looked at before the port. With filter 0x1234 the four ports of the
    // first Wenna log a skip and the second is written; with 0x7777 all eight Wenna ports log one,
    // and the K4X and Drusa ports none, so the family is compared before the filter.
    run_table(kFeature, {
                            {"general, no port", on_port(general, 0, kWenna), failed, {}, kNotFound},
                            {"general, virtual port", on_port(general, kVirtual, kWenna), failed, {}, kNotFound},
                            {"general, family 4", on_port(general, c, kUnknownFamily), failed, {}, ""},
                            {"general, family 2 (no K4X row)", on_port(general, 1, kK4x), failed, {}, ""},
                            {"general, missing file before the port",
                             on_port(general, 0, kWenna, &Files::missing),
                             1,
                             {},
                             cannot_open()},
                            {"general, Wenna port", on_port(general, c, kWenna), 0, {kC.serial}, std::nullopt, 1},
                            {"general, Drusa port", on_port(general, e, kDrusa), 0, {kE.serial}, std::nullopt, 1},
                            {"Drusa command, Wenna port", on_port(drusa, c, kDrusa), failed, {}, ""},
                            {"Wenna command, family 3 on a Drusa port", on_port(wenna, e, kWenna), failed, {}, ""},
                            {"Wenna command, no port", on_port(wenna, 0, kWenna), failed, {}, kNotFound},
                            {"Wenna command, written without the reset",
                             on_port(wenna, c, kWenna),
                             201,
                             {kC.serial},
                             std::nullopt,
                             1,
                             [] { sdregion::ex2().script({kNotActivated}); }},
                            // The all-adapter command: an unknown family is a failure.
                            {"all, family 4", on_all(all, kUnknownFamily, kEvery), failed, {}, ""},
                            {"all, family 2", on_all(all, kK4x, kEvery), failed, {}, ""},
                            // An empty file is sized (0 bytes); each adapter's build refuses it.
                            {"all, empty file",
                             on_all(all, kWenna, kEvery, &Files::empty),
                             failed,
                             {},
                             corrupted("empty.dat") + corrupted("empty.dat")},
                            {"all, a file that cannot be sized",
                             on_all(all, kWenna, kEvery, &Files::oversized),
                             13,
                             {},
                             corrupted("oversized.dat")},
                            {"general, a file that cannot be sized",
                             on_port(general, c, kWenna, &Files::oversized),
                             13,
                             {},
                             corrupted("oversized.dat")},
                            // The 0x1234 adapter refuses the file made for 0x0240 (11): the
                            // walk fails, the other adapter is written.
                            {"all Wenna, one adapter refuses the file",
                             on_all(all, kWenna, kEvery),
                             failed,
                             {kC.serial},
                             std::nullopt,
                             1},
                            // With OEM type 3 that refusal is no failure: the last port's
                            // status.
                            {"all Wenna, OEM type 3",
                             on_all(all_wenna, kWenna, kEvery),
                             11,
                             {kC.serial},
                             std::nullopt,
                             1,
                             [] { uOEMType = 3; }},
                            {"all Wenna, OEM type 2",
                             on_all(all_wenna, kWenna, kEvery),
                             failed,
                             {kC.serial},
                             std::nullopt,
                             1,
                             [] { uOEMType = 2; }},
                            {"all Wenna, filter 0x1234",
                             on_all(all_wenna, kWenna, kOtherSsdid, &Files::other),
                             0,
                             {kD.serial},
                             std::nullopt,
                             1,
                             {},
                             skipping(kOtherSsdid),
                             4},
                            {"all Wenna, a filter no port has",
                             on_all(all_wenna, kWenna, kNoSuchSsdid),
                             0,
                             {},
                             "",
                             0,
                             {},
                             skipping(kNoSuchSsdid),
                             8},
                            {"all Wenna, family 6", on_all(all_wenna, kDrusa, kEvery), 0, {}, ""},
                            {"all Drusa", on_all(all, kDrusa, kEvery), 0, {kE.serial, kF.serial}, std::nullopt, 2},
                            // The Drusa walk's failure is 1803.
                            {"all Drusa, one write fails",
                             on_all(all_drusa, kDrusa, kEvery),
                             ACTIVE_CONFIG_AREA_WRITE_FAILED,
                             {kF.serial},
                             std::nullopt,
                             2,
                             [] { writes_fail(kE, FEATURE_CONFIG_REGION); }},
                        });
}

// ---- the user-information area -------------------------------------------------------------------

TEST(UserInfoAreaFactory, PortsAndWalks) {
    const PortCommand general = FABWERKUpdateUserInfoRegionFromFileToHBAPort;
    const PortCommand k4x = FABWERKUpdateUserInfoRegionFromFileToK4XHBAPort;
    const PortCommand wenna = FABWERKUpdateUserInfoRegionFromFileToWennaHBAPort;
    const PortCommand drusa = FABWERKUpdateUserInfoRegionFromFileToDrusaHBAPort;
    const WalkCommand all = FABWERKUpdateUserInfoRegionFromFileToAllHBAs;
    const WalkCommand all_k4x = FABWERKUpdateUserInfoRegionFromFileToAllK4XHBAs;
    const WalkCommand all_wenna = FABWERKUpdateUserInfoRegionFromFileToAllWennaHBAs;
    // In this area the port commands and the walks share a single failure code.
    const std::uint32_t failed = USER_INFO_AREA_WRITE_FAILED;
    const std::uint32_t a = kA.hosts.front();
    const std::uint32_t c = kC.hosts.front();
    const std::uint32_t e = kE.hosts.front();
    // With filter 0x1234 the K4X walk logs two skips, for hosts 1 and 2; the virtual port 30 on
    // the same adapter adds none. The virtual port also shows a difference in output: the K4X
    // command refuses it silently, while a general command given host 0 prints that the adapter
    // was not found.
    run_table(kUserInfo, {
                             {"general, family 4", on_port(general, c, kUnknownFamily), failed, {}, ""},
                             {"general, no port", on_port(general, 0, kK4x), failed, {}, kNotFound},
                             {"general, K4X port", on_port(general, a, kK4x), 0, {kA.serial}, std::nullopt, 1},
                             {"general, Wenna port", on_port(general, c, kWenna), 0, {kC.serial}, std::nullopt, 1},
                             {"Wenna command, Drusa port", on_port(wenna, e, kWenna), failed, {}, ""},
                             {"K4X command, Wenna port", on_port(k4x, c, kK4x), failed, {}, ""},
                             {"K4X command, virtual port", on_port(k4x, kVirtual, kK4x), failed, {}, ""},
                             {"Drusa command", on_port(drusa, e, kDrusa), 0, {kE.serial}, std::nullopt, 1},
                             {"all, family 4", on_all(all, kUnknownFamily, kEvery), failed, {}, ""},
                             {"all, missing file", on_all(all, kDrusa, kEvery, &Files::missing), 1, {}, cannot_open()},
                             // The K4X build checks no ids: both K4X adapters take the file.
                             {"all K4X", on_all(all, kK4x, kEvery), 0, {kA.serial, kB.serial}, std::nullopt, 2},
                             {"all K4X, filter 0x1234",
                              on_all(all_k4x, kK4x, kOtherSsdid),
                              0,
                              {kB.serial},
                              std::nullopt,
                              1,
                              {},
                              skipping(kOtherSsdid),
                              2},
                             {"all K4X, one write fails",
                              on_all(all_k4x, kK4x, kEvery),
                              failed,
                              {kB.serial},
                              std::nullopt,
                              2,
                              [] { writes_fail(kA, USER_INFO_AREA_REGION); }},
                             // The OEM rule is the feature walk's only.
                             {"all Wenna, one adapter refuses the file, OEM type 3",
                              on_all(all_wenna, kWenna, kEvery),
                              failed,
                              {kC.serial},
                              std::nullopt,
                              1,
                              [] { uOEMType = 3; }},
                         });
}

// ---- the active and default configuration areas ------------------------------------------------------

struct ConfigCommands {
    // Members are initialised by position in the two constants below. Commands of one kind have
    // the same type, so a swapped pair compiles and shows up only as failing rows.
    PortCommand general, k4x, wenna, drusa;
    WalkCommand all, all_k4x, all_wenna, all_drusa;
    // One code serves both the port commands and the walks of an area, which is what lets
    // config_rows use it throughout.
    std::uint32_t failed;
};

// Turns one command, fixed at compile time, into a plain function that returns std::uint32_t. The
// explicit cast lets commands with another integer or enumeration return type fit PortCommand.
template <auto Fn>
std::uint32_t port_call(SDMDevice* d, const char* f, std::uint32_t family) {
    return static_cast<std::uint32_t>(Fn(d, f, family));
}

// Does the same for walks, passing family before filter as WalkCommand expects.
template <auto Fn>
std::uint32_t walk_call(const char* f, std::uint32_t family, std::uint32_t filter) {
    return static_cast<std::uint32_t>(Fn(f, family, filter));
}

const ConfigCommands kActiveCommands{port_call<FABWERKUpdateActiveCfgFromFileToHBAPort>,
                                     port_call<FABWERKUpdateActiveCfgFromFileToK4XHBAPort>,
                                     port_call<FABWERKUpdateActiveCfgFromFileToWennaHBAPort>,
                                     port_call<FABWERKUpdateActiveCfgFromFileToDrusaHBAPort>,
                                     walk_call<FABWERKUpdateActiveCfgFromFileToAllHBAs>,
                                     walk_call<FABWERKUpdateActiveCfgFromFileToAllK4XHBAs>,
                                     walk_call<FABWERKUpdateActiveCfgFromFileToAllWennaHBAs>,
                                     walk_call<FABWERKUpdateActiveCfgFromFileToAllDrusaHBAs>,
                                     ACTIVE_CONFIG_AREA_WRITE_FAILED};
const ConfigCommands kDefaultCommands{port_call<FABWERKUpdateDefaultCfgFromFileToHBAPort>,
                                      port_call<FABWERKUpdateDefaultCfgFromFileToK4XHBAPort>,
                                      port_call<FABWERKUpdateDefaultCfgFromFileToWennaHBAPort>,
                                      port_call<FABWERKUpdateDefaultCfgFromFileToDrusaHBAPort>,
                                      walk_call<FABWERKUpdateDefaultCfgFromFileToAllHBAs>,
                                      walk_call<FABWERKUpdateDefaultCfgFromFileToAllK4XHBAs>,
                                      walk_call<FABWERKUpdateDefaultCfgFromFileToAllWennaHBAs>,
                                      walk_call<FABWERKUpdateDefaultCfgFromFileToAllDrusaHBAs>,
                                      DEFAULT_CONFIG_AREA_WRITE_FAILED};

// Produces the same expectations for both configuration areas; the commands, the failure code and
// the region are all that vary. The region serves just the failing-write row, whose lambda
// captures it by value because it runs after this function has returned.
std::vector<Row> config_rows(const ConfigCommands& x, std::uint32_t region) {
    const std::uint32_t a = kA.hosts.front();
    const std::uint32_t c = kC.hosts.front();
    const std::uint32_t e = kE.hosts.front();
    // A write that was not activated gives 201 from a port command but 0 from a walk, and the
    // adapter counts as written in both. In the last filter row, 0x0240 lets the first Wenna
    // through and the second logs four skips, one for each of hosts 9 to 12.
    return {
        {"general, family 4", on_port(x.general, c, kUnknownFamily), x.failed, {}, ""},
        {"general, no port", on_port(x.general, 0, kK4x), x.failed, {}, kNotFound},
        {"general, virtual port", on_port(x.general, kVirtual, kK4x), x.failed, {}, kNotFound},
        {"general, K4X port", on_port(x.general, a, kK4x), 0, {kA.serial}, std::nullopt, 1},
        {"general, Drusa port", on_port(x.general, e, kDrusa), 0, {kE.serial}, std::nullopt, 1},
        {"K4X command, Drusa port", on_port(x.k4x, e, kK4x), x.failed, {}, ""},
        {"Drusa command, Wenna port", on_port(x.drusa, c, kDrusa), x.failed, {}, ""},
        {"Wenna command, no port", on_port(x.wenna, 0, kWenna), x.failed, {}, kNotFound},
        {"Wenna command, written without the reset",
         on_port(x.wenna, c, kWenna),
         201,
         {kC.serial},
         std::nullopt,
         1,
         [] { sdregion::ex2().script({kNotActivated}); }},
        {"all, family 4", on_all(x.all, kUnknownFamily, kEvery), x.failed, {}, ""},
        {"all, empty file",
         on_all(x.all, kK4x, kEvery, &Files::empty),
         x.failed,
         {},
         corrupted("empty.dat") + corrupted("empty.dat")},
        {"all K4X", on_all(x.all, kK4x, kEvery), 0, {kA.serial, kB.serial}, std::nullopt, 2},
        // 201 is a success in a walk.
        {"all K4X, one written without the reset",
         on_all(x.all_k4x, kK4x, kEvery),
         0,
         {kA.serial, kB.serial},
         std::nullopt,
         2,
         [] { sdregion::ex2().script({kNotActivated}); }},
        {"all K4X, one write fails",
         on_all(x.all_k4x, kK4x, kEvery),
         x.failed,
         {kB.serial},
         std::nullopt,
         2,
         [region] { writes_fail(kA, region); }},
        {"all Wenna, a filter no port has",
         on_all(x.all_wenna, kWenna, kNoSuchSsdid),
         0,
         {},
         "",
         0,
         {},
         skipping(kNoSuchSsdid),
         8},
        {"all Wenna, filter 0x0240",
         on_all(x.all_wenna, kWenna, kSubSystem),
         0,
         {kC.serial},
         std::nullopt,
         1,
         {},
         skipping(kSubSystem),
         4},
        {"all Drusa", on_all(x.all_drusa, kDrusa, kEvery), 0, {kE.serial, kF.serial}, std::nullopt, 2},
    };
}

TEST(ActiveConfigAreaFactory, PortsAndWalks) {
    // The region given here must be the one in kActive. The failing-write row injects its error
    // into the former, while run_row looks for written data in the latter.
    run_table(kActive, config_rows(kActiveCommands, ACTIVE_CONFIG_AREA_REGION));
}

TEST(DefaultConfigAreaFactory, PortsAndWalks) {
    // Repeats the rows with the default area's commands. As the file layout is shared, a command
    // that wrote the active region by mistake would leave this area's set of written adapters
    // empty and fail.
    run_table(kDefault, config_rows(kDefaultCommands, DEFAULT_CONFIG_AREA_REGION));
}

}  // namespace
