// The factory commands of the converged adapters' iSCSI areas over a
// simulated host holding three K4X adapters (the second with a subsystem
// device id of its own, a virtual port on the first), a Wenna and a Drusa
// adapter: the port commands by family code and their presets, the walks
// with their subsystem filter, file check and summary codes (a failing
// adapter does not stop a walk), the all-adapter commands' unknown family,
// the control-block rebuild, and the erase of the driver-use region (its
// answers, reports, five-second wait and what a later process reads).
#include "morix/iscsifactory.h"
#include "morix/iscsiupdates.h"
#include "morix/logmessage.h"
#include "morix/multiport.h"

#include "../../../flash/tables/tests/tables_test_support.h"
#include "factory_test_host.h"
#include "iscsi_data_files.h"

#include "bksim/control.h"
#include "brenik/testing/clock.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

// The answers "written, not activated" (0x20000100) and a refused write
// come from the writer double; everything else runs through the library.
#include "sd_region_doubles.h"

namespace {

using namespace tablestest;
using bktest::json;

constexpr std::uint64_t kCbReadFlash = 21;
constexpr std::uint64_t kCbWriteFlash = 22;
constexpr std::uint32_t kDriverFailed = 6;
constexpr std::uint16_t kSsdid = 0x0240;
constexpr std::uint16_t kOtherSsdid = 0x1234;
constexpr std::uint16_t kNoSuchSsdid = 0x7777;
constexpr std::uint32_t kVirtual = 20;
// What the driver-use region holds before an erase.
constexpr std::uint8_t kDriverUseFill = 0x5A;
constexpr std::uint32_t kK4x = 2;
constexpr std::uint32_t kWenna = 3;
constexpr std::uint32_t kDrusa = 6;
constexpr std::uint32_t kUnknownFamily = 4;

// The host's adapters in device list order (the tool orders them by serial
// number).
struct Card {
    const char* serial;
    std::uint16_t device_id;
    std::uint16_t ssdid;
    std::vector<std::uint32_t> hosts;
};

const std::vector<Card> kCards = {
    {"ISCSIA", 0x8021, kSsdid, {1, 2}},            // K4X, with the virtual port
    {"ISCSIB", 0x8021, kOtherSsdid, {3, 4}},       // K4X
    {"ISCSIC", 0x8021, kSsdid, {5, 6}},            // K4X
    {"ISCSID", 0x8031, kSsdid, {7, 8, 9, 10}},     // Wenna
    {"ISCSIE", 0x8044, kSsdid, {11, 12, 13, 14}},  // Drusa
};
const Card& kA = kCards[0];
const Card& kB = kCards[1];
const Card& kC = kCards[2];
const Card& kWennaCard = kCards[3];
const Card& kDrusaCard = kCards[4];

json factory_host(const std::optional<std::string>& drusa_model = std::nullopt) {
    json adapters = json::array();
    int bus = 0x41;
    for (const Card& c : kCards) {
        const std::optional<std::string> model = c.device_id == 0x8044 ? drusa_model : std::nullopt;
        json a = famhost::config_table_description(c.device_id, c.ssdid, std::nullopt, model)["adapters"][0];
        a["serial"] = c.serial;
        for (std::size_t f = 0; f < c.hosts.size(); ++f) {
            a["functions"][f]["bus"] = bus;
            a["functions"][f]["ports"] = json::array({bktest::phys_port(c.hosts[f])});
        }
        for (json& region : a["flash"]["regions"])
            if (region["code"] == ISCSI_DRIVER_USE_REGION) region["contents"] = {{"fill", kDriverUseFill}};
        bus += 0x10;
        adapters.push_back(std::move(a));
    }
    adapters[0]["functions"][0]["ports"].push_back(bktest::virt_port(kVirtual, 1));
    return bktest::host(adapters);
}

using factorytest::port;

SDMDevice* first_of(const Card& card) { return port(card.hosts.front()); }

// The port of the adapter that the flash update status check chooses.
SDMDevice* chosen_of(const Card& card) {
    for (const std::uint32_t h : card.hosts) {
        SDMDevice* d = port(h);
        const std::uint32_t choice = CheckAdapterFlashUpdateStatus(d, 0);
        if (choice == 1 || choice == 3) return d;
    }
    ADD_FAILURE() << "no chosen port";
    return nullptr;
}

Bytes region_of(const Card& card, std::uint32_t region) { return region_bytes(first_of(card), region); }

// ---- the data files and what they leave in flash ----------------------------------------------------------

std::string defaults_file(std::uint16_t ssdid = kSsdid) {
    return put_file("defaults-" + hex(ssdid) + ".dat",
                    iscsitest::factory_defaults_file(famhost::kConfigTableSubVendor, ssdid).text);
}

// The parameters file describes the whole region, as the builder wants.
const iscsitest::DataFile& parameters_data() {
    static const iscsitest::DataFile f = iscsitest::parameters_file(famhost::kIscsiParamsPlace.size);
    return f;
}
std::string parameters_file() { return put_file("parameters.dat", parameters_data().text); }

// A data file that cannot be sized: more than 4 GiB (sparse).
std::string oversized_file() {
    const std::string path = scratch_path("oversized.dat");
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
    EXPECT_GE(fd, 0);
    if (fd >= 0) {
        EXPECT_EQ(::ftruncate(fd, (off_t{1} << 32) + 5), 0);
        ::close(fd);
    }
    return path;
}

// The adapter's factory defaults came from the file: its version 3.2.1
// (the simulator writes 1.0.0).
bool defaults_written(const Card& card) {
    const Bytes r = region_of(card, ISCSI_FACTORY_DEFAULTS_REGION);
    return r.size() > 30 && r[28] == 1 && r[29] == 2 && r[30] == 3;
}

// The adapter's parameters came from the file: its first 16 bytes.
bool parameters_written(const Card& card) {
    const Bytes r = region_of(card, ISCSI_PARAMETERS_REGION);
    const Bytes& f = parameters_data().bytes;
    return r.size() >= 16 && std::equal(f.begin(), f.begin() + 16, r.begin());
}

bool erased(const Card& card) {
    const Bytes r = region_of(card, ISCSI_DRIVER_USE_REGION);
    return !r.empty() && std::all_of(r.begin(), r.end(), [](std::uint8_t b) { return b == 0xFF; });
}

bool driver_use_untouched(const Card& card) {
    const Bytes r = region_of(card, ISCSI_DRIVER_USE_REGION);
    return !r.empty() && std::all_of(r.begin(), r.end(), [](std::uint8_t b) { return b == kDriverUseFill; });
}

bool control_block_erased(const Card& card) {
    const Bytes r = region_of(card, ISCSI_FW_CONTROL_BLOCK_REGION);
    return !r.empty() && std::all_of(r.begin(), r.end(), [](std::uint8_t b) { return b == 0xFF; });
}

template <class Written>
std::set<std::string> cards_where(Written written) {
    std::set<std::string> out;
    for (const Card& c : kCards)
        if (written(c)) out.insert(c.serial);
    return out;
}

std::set<std::string> defaults_cards() { return cards_where(defaults_written); }
std::set<std::string> parameters_cards() { return cards_where(parameters_written); }
std::set<std::string> erased_cards() { return cards_where(erased); }

// ---- running a command ---------------------------------------------------------------------------------

// The status, console, debug log and virtual seconds of one command.
struct Outcome {
    std::uint32_t status = 0xFFFFFFFF;
    std::string printed;
    std::string logged;
    std::int64_t seconds = -1;
};

Outcome run(const std::function<std::uint32_t()>& call) {
    Outcome o;
    const std::string before = logtest::file_text("/var/tmp/morix.log");
    o.printed = fvtest::printed([&] { o.seconds = brenik::testing::seconds_with_clock([&] { o.status = call(); }); });
    o.logged = logtest::file_text("/var/tmp/morix.log").substr(before.size());
    return o;
}

// As run, with the XML output on.
Outcome run_in_xml(const std::function<std::uint32_t()>& call) {
    bXmlOutPut = 1;
    Outcome o = run(call);
    bXmlOutPut = 0;
    return o;
}

// The command's flash reads and writes (callbacks 21 and 22).
std::size_t flash_calls(const std::function<void()>& call) {
    bksim::start_journal();
    call();
    std::size_t n = 0;
    for (const bksim::JournalEntry& e : bksim::stop_journal())
        if (e.callback_id == kCbReadFlash || e.callback_id == kCbWriteFlash) ++n;
    return n;
}

std::size_t count_of(const std::string& text, const std::string& piece) {
    std::size_t n = 0;
    for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
    return n;
}

// In a fresh process over the host, the debug log open.
void on_factory_host(const json& host, const std::function<void()>& body) {
    factorytest::on_debug_host(host, [&] {
        sdregion::ex2().clear();
        body();
    });
}

// The walk's debug line for a port the filter leaves out.
std::string skipping(std::uint16_t filter) {
    char text[64];
    std::snprintf(text, sizeof text, "Skipping HBA 0x%4X 0x%4X", famhost::kConfigTableSubVendor, filter);
    return text;
}

std::string cannot_open(const std::string& file) { return "Unable to open file '" + file + "' for reading!\n"; }
std::string corrupted(const std::string& file) { return "Selected file (" + file + ") appears to be corrupted!\n"; }
const std::string kNotFound = "Adapter not found!\n";
const std::string kNoAdapters = "No compatible HBA(s) found in current system !\n";

using PortCommand = std::uint32_t (*)(SDMDevice*, const char*, std::uint32_t);
using Walk = std::uint32_t (*)(const char*, std::uint32_t, std::uint32_t);

// ---- one port ------------------------------------------------------------------------------------------

// The update port commands: the general ones pick the family command by
// family code after the file check; a port, family code or chip type the
// command does not take gives the preset without touching the adapter,
// "Adapter not found!" only for no port (and, in the general commands, a
// virtual port).
TEST(IscsiFactoryPort, UpdateCommandsTakeTheirOwnPortsOnly) {
    on_factory_host(factory_host(), [] {
        const std::string defaults = defaults_file();
        const std::string params = parameters_file();
        const std::string missing = scratch_path("missing.dat");
        const std::string oversized = oversized_file();
        struct Case {
            const char* name;
            PortCommand command;
            std::uint32_t host;
            std::string file;
            std::uint32_t family;
            std::uint32_t status;
            std::string printed;
        };
        const Case cases[] = {
            // The general commands.
            {"defaults, no port", FABWERKUpdateiSCSIFactoryDefaultsFromFileToHBAPort, 0, defaults, kK4x, 1900,
             kNotFound},
            {"defaults, virtual port", FABWERKUpdateiSCSIFactoryDefaultsFromFileToHBAPort, kVirtual, defaults, kK4x,
             1900, kNotFound},
            {"defaults, family 4", FABWERKUpdateiSCSIFactoryDefaultsFromFileToHBAPort, 1, defaults, kUnknownFamily,
             1900, ""},
            {"defaults, Wenna family on a K4X port", FABWERKUpdateiSCSIFactoryDefaultsFromFileToHBAPort, 1, defaults,
             kWenna, 1900, ""},
            {"defaults, missing file before the port", FABWERKUpdateiSCSIFactoryDefaultsFromFileToHBAPort, 0, missing,
             kK4x, 1, cannot_open(missing)},
            {"defaults, oversized file, family 4", FABWERKUpdateiSCSIFactoryDefaultsFromFileToHBAPort, 1, oversized,
             kUnknownFamily, 13, corrupted(oversized)},
            {"parameters, no port", FABWERKUpdateiSCSIParametersFromFileToHBAPort, 0, params, kK4x, 1901, kNotFound},
            {"parameters, virtual port", FABWERKUpdateiSCSIParametersFromFileToHBAPort, kVirtual, params, kK4x, 1901,
             kNotFound},
            {"parameters, family 4", FABWERKUpdateiSCSIParametersFromFileToHBAPort, 1, params, kUnknownFamily, 1901,
             ""},
            {"parameters, Drusa family on a Wenna port", FABWERKUpdateiSCSIParametersFromFileToHBAPort, 7, params,
             kDrusa, 1901, ""},
            {"parameters, missing file, virtual port", FABWERKUpdateiSCSIParametersFromFileToHBAPort, kVirtual, missing,
             kK4x, 1, cannot_open(missing)},
            {"parameters, oversized file", FABWERKUpdateiSCSIParametersFromFileToHBAPort, 1, oversized, kK4x, 13,
             corrupted(oversized)},
            // The family commands: no port is the only one with a message.
            {"K4X defaults, no port", FABWERKUpdateiSCSIFactoryDefaultsFromFileToK4XHBAPort, 0, defaults, kK4x, 1900,
             kNotFound},
            {"K4X defaults, virtual port", FABWERKUpdateiSCSIFactoryDefaultsFromFileToK4XHBAPort, kVirtual, defaults,
             kK4x, 1900, ""},
            {"K4X defaults, family 3", FABWERKUpdateiSCSIFactoryDefaultsFromFileToK4XHBAPort, 1, defaults, kWenna, 1900,
             ""},
            {"K4X defaults, Wenna port", FABWERKUpdateiSCSIFactoryDefaultsFromFileToK4XHBAPort, 7, defaults, kK4x, 1900,
             ""},
            {"Wenna defaults, Drusa port", FABWERKUpdateiSCSIFactoryDefaultsFromFileToWennaHBAPort, 11, defaults,
             kWenna, 1900, ""},
            {"Drusa defaults, Wenna port", FABWERKUpdateiSCSIFactoryDefaultsFromFileToDrusaHBAPort, 7, defaults, kDrusa,
             1900, ""},
            {"Drusa defaults, no port", FABWERKUpdateiSCSIFactoryDefaultsFromFileToDrusaHBAPort, 0, defaults, kDrusa,
             1900, kNotFound},
            {"K4X parameters, Drusa port", FABWERKUpdateiSCSIParametersFromFileToK4XHBAPort, 11, params, kK4x, 1901,
             ""},
            {"Wenna parameters, family 6", FABWERKUpdateiSCSIParametersFromFileToWennaHBAPort, 7, params, kDrusa, 1901,
             ""},
            {"Wenna parameters, no port", FABWERKUpdateiSCSIParametersFromFileToWennaHBAPort, 0, params, kWenna, 1901,
             kNotFound},
            {"Drusa parameters, family 3", FABWERKUpdateiSCSIParametersFromFileToDrusaHBAPort, 11, params, kWenna, 1901,
             ""},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            Outcome o;
            const std::size_t touched =
                flash_calls([&] { o = run([&] { return c.command(port(c.host), c.file.c_str(), c.family); }); });
            EXPECT_EQ(o.status, c.status);
            EXPECT_EQ(o.printed, c.printed);
            EXPECT_EQ(touched, 0u) << "the adapter's flash is not touched";
        }
        EXPECT_TRUE(sdregion::ex2().reset_words().empty()) << "nothing written";
        EXPECT_EQ(defaults_cards(), std::set<std::string>{});
        EXPECT_EQ(parameters_cards(), std::set<std::string>{});
    });
}

// The commands only print, also with the XML output on.
TEST(IscsiFactoryPort, OwnMessagesArePrintedInXmlMode) {
    on_factory_host(factory_host(), [] {
        const std::string defaults = defaults_file();
        const std::string missing = scratch_path("missing.dat");
        Outcome o = run_in_xml(
            [&] { return FABWERKUpdateiSCSIFactoryDefaultsFromFileToHBAPort(nullptr, defaults.c_str(), 2); });
        EXPECT_EQ(o.status, 1900u);
        EXPECT_EQ(o.printed, kNotFound);
        o = run_in_xml([&] { return FABWERKUpdateiSCSIParametersFromFileToAllHBAs(missing.c_str(), 2, 0xFFFF); });
        EXPECT_EQ(o.status, 1u);
        EXPECT_EQ(o.printed, cannot_open(missing));
        o = run_in_xml([&] { return FABWERKEraseiSCSIDriverRegionHBAPort(nullptr, 2); });
        EXPECT_EQ(o.status, 1901u);
        EXPECT_EQ(o.printed, kNotFound);
    });
}

// Each family's port command reaches its writer: the Drusa commands the
// Wenna-family ones (their progress lines with the stored model text, the
// control block after the factory defaults, and a "not activated" answer
// counted as written, where the K4X parameters update answers 201); what
// they wrote, a later process reads.
TEST(IscsiFactoryPort, FamilyCommandsReachTheirWriters) {
    const std::string model = "DRUSA ISCSI T  ";
    const json host = factory_host(model);
    on_factory_host(host, [&] {
        const std::string defaults = defaults_file();
        const std::string params = parameters_file();

        // Factory defaults by family, each through the general command.
        for (const auto& [card, code] : {std::pair{&kA, kK4x}, {&kWennaCard, kWenna}, {&kDrusaCard, kDrusa}}) {
            SCOPED_TRACE(card->serial);
            const std::uint32_t family = code;
            SDMDevice* p = first_of(*card);
            const std::string hba = hba_of(p);
            const Outcome o =
                run([&] { return FABWERKUpdateiSCSIFactoryDefaultsFromFileToHBAPort(p, defaults.c_str(), family); });
            EXPECT_EQ(o.status, 0u) << o.printed;
            EXPECT_TRUE(defaults_written(*card));
            const bool wenna_writer = family != kK4x;
            EXPECT_EQ(count_of(o.printed, "Updating iSCSI Firmware Control Block of HBA " + hba + " - "),
                      wenna_writer ? 1u : 0u)
                << o.printed;
            // The control block's spans: factory defaults 32-1567 at 0, 1568-3103 at 32768.
            const Bytes record = region_of(*card, ISCSI_FACTORY_DEFAULTS_REGION);
            const Bytes block = region_of(*card, ISCSI_FW_CONTROL_BLOCK_REGION);
            ASSERT_GE(block.size(), ISCSI_CONTROL_BLOCK_MIN_SIZE);
            EXPECT_TRUE(std::equal(record.begin() + 32, record.begin() + 1568, block.begin()));
            EXPECT_TRUE(std::equal(record.begin() + 1568, record.begin() + 3104, block.begin() + 32768));
            if (card == &kDrusaCard) {
                EXPECT_NE(o.printed.find("Updating iSCSI Factory Defaults of HBA " + hba + " - " + model + "...\n"),
                          std::string::npos)
                    << "the stored model text: " << o.printed;
            }
        }
        sdregion::ex2().script({kNotActivated});
        Outcome o = run([&] {
            return FABWERKUpdateiSCSIParametersFromFileToDrusaHBAPort(first_of(kDrusaCard), params.c_str(), kDrusa);
        });
        EXPECT_EQ(o.status, 0u) << "the Wenna writer counts 0x20000100 as written";
        EXPECT_NE(
            o.printed.find("Updating iSCSI Parameters of HBA " + hba_of(first_of(kDrusaCard)) + " - " + model + "..."),
            std::string::npos)
            << o.printed;
        EXPECT_TRUE(parameters_written(kDrusaCard));

        sdregion::ex2().script({kNotActivated});
        o = run([&] { return FABWERKUpdateiSCSIParametersFromFileToK4XHBAPort(first_of(kA), params.c_str(), kK4x); });
        EXPECT_EQ(o.status, 201u) << "the K4X writer's not-activated result";
        EXPECT_TRUE(parameters_written(kA));

        o = run([&] {
            return FABWERKUpdateiSCSIParametersFromFileToWennaHBAPort(first_of(kWennaCard), params.c_str(), kWenna);
        });
        EXPECT_EQ(o.status, 0u) << o.printed;
        EXPECT_EQ(parameters_cards(), (std::set<std::string>{kA.serial, kWennaCard.serial, kDrusaCard.serial}));

        // The erase's refusal names the K4X display model, cleaned of white
        // space.
        o = run([] { return EraseiSCSIDriverUseRegion(first_of(kDrusaCard)); });
        EXPECT_EQ(o.status, 121u);
        EXPECT_EQ(o.printed, "Operation not supported or disabled with current HBA " + hba_of(first_of(kDrusaCard)) +
                                 " (DRUSAISCSIT)!\n");
    });
    fvtest::in_later_process(host, [] {
        EXPECT_EQ(defaults_cards(), (std::set<std::string>{kA.serial, kWennaCard.serial, kDrusaCard.serial}));
        EXPECT_EQ(parameters_cards(), (std::set<std::string>{kA.serial, kWennaCard.serial, kDrusaCard.serial}));
    });
}

// The control block is rebuilt on Wenna-family ports of family code 3
// only; any other port or code gives 1902 and writes nothing.
TEST(IscsiFactoryPort, ControlBlockCommand) {
    const json host = factory_host();
    on_factory_host(host, [] {
        struct Case {
            const char* name;
            std::uint32_t host;
            std::uint32_t family;
            std::string printed;
        };
        const Case refused[] = {
            {"Drusa port, family 6", 11, kDrusa, ""}, {"Drusa port, family 3", 11, kWenna, ""},
            {"K4X port, family 3", 1, kWenna, ""},    {"Wenna port, family 2", 7, kK4x, ""},
            {"virtual port", kVirtual, kWenna, ""},   {"no port", 0, kWenna, kNotFound},
        };
        for (const Case& c : refused) {
            SCOPED_TRACE(c.name);
            Outcome o;
            const std::size_t touched = flash_calls([&] {
                o = run([&] {
                    return FABWERKUpdatePopuldateiSCSIFCBFromiSCSIFactoryDefaultRegion(port(c.host), c.family);
                });
            });
            EXPECT_EQ(o.status, 1902u);
            EXPECT_EQ(o.printed, c.printed);
            EXPECT_EQ(touched, 0u);
        }
        EXPECT_TRUE(sdregion::ex2().reset_words().empty());
        EXPECT_TRUE(control_block_erased(kDrusaCard));

        const Outcome o = run(
            [] { return FABWERKUpdatePopuldateiSCSIFCBFromiSCSIFactoryDefaultRegion(first_of(kWennaCard), kWenna); });
        EXPECT_EQ(o.status, 0u) << o.printed;
        EXPECT_NE(o.printed.find("Updating iSCSI Firmware Control Block of HBA " + hba_of(first_of(kWennaCard))),
                  std::string::npos)
            << o.printed;
    });
    fvtest::in_later_process(host, [] {
        const Bytes record = region_of(kWennaCard, ISCSI_FACTORY_DEFAULTS_REGION);
        const Bytes block = region_of(kWennaCard, ISCSI_FW_CONTROL_BLOCK_REGION);
        ASSERT_GE(block.size(), ISCSI_CONTROL_BLOCK_MIN_SIZE);
        EXPECT_TRUE(std::equal(record.begin() + 32, record.begin() + 1568, block.begin()));
        EXPECT_TRUE(std::equal(record.begin() + 1568, record.begin() + 3104, block.begin() + 32768));
        EXPECT_TRUE(std::all_of(block.begin() + 1536, block.begin() + 32768, [](std::uint8_t b) { return b == 0xFF; }));
        EXPECT_TRUE(control_block_erased(kDrusaCard));
    });
}

// ---- the update walks ----------------------------------------------------------------------------------

// A K4X walk in which the second adapter fails (its parameters write
// refused) tries the third and answers 360; the failing adapter keeps its
// parameters. Each adapter is written once, through its chosen port.
TEST(IscsiFactoryWalk, FailingSecondAdapterDoesNotStopTheWalk) {
    const json host = factory_host();
    on_factory_host(host, [] {
        const std::string params = parameters_file();
        const Bytes before = region_of(kB, ISCSI_PARAMETERS_REGION);
        bksim::inject_region_status(kB.serial, ISCSI_PARAMETERS_REGION, kCbWriteFlash, kDriverFailed, 100);
        const Outcome o =
            run([&] { return FABWERKUpdateiSCSIParametersFromFileToAllK4XHBAs(params.c_str(), kK4x, 0xFFFF); });
        bksim::clear_injections();
        EXPECT_EQ(o.status, 360u);
        EXPECT_EQ(parameters_cards(), (std::set<std::string>{kA.serial, kC.serial}));
        EXPECT_EQ(region_of(kB, ISCSI_PARAMETERS_REGION), before);
        for (const Card* c : {&kA, &kB, &kC}) {
            const SDMDevice* chosen = chosen_of(*c);
            ASSERT_NE(chosen, nullptr);
            EXPECT_EQ(count_of(o.printed, "Updating iSCSI Parameters of HBA " + hba_of(chosen) + " - "), 1u)
                << o.printed;
        }
        EXPECT_EQ(count_of(o.printed, "Updating iSCSI Parameters of HBA "), 3u) << o.printed;
        EXPECT_NE(o.printed.find("Unable to update iSCSI Parameters of HBA " + hba_of(chosen_of(kB)) + ". Error 0x"),
                  std::string::npos)
            << o.printed;
        // The third adapter ran after the failure.
        EXPECT_LT(o.printed.find("Unable to update iSCSI Parameters"),
                  o.printed.find("Updating iSCSI Parameters of HBA " + hba_of(chosen_of(kC))));
    });
    fvtest::in_later_process(host, [] {
        EXPECT_EQ(parameters_cards(), (std::set<std::string>{kA.serial, kC.serial}));
    });
}

// Filters: 0xFFFF takes every adapter of the family (the file made for
// 0x0240 is refused by the 0x1234 adapter: 360, the others written);
// another value only the adapters with that subsystem device id, the
// others logged as skipped; no adapter left gives 0.
TEST(IscsiFactoryWalk, SubsystemFilter) {
    const json host = factory_host();
    on_factory_host(host, [] {
        const std::string defaults = defaults_file();

        Outcome o = run(
            [&] { return FABWERKUpdateiSCSIFactoryDefaultsFromFileToAllHBAs(defaults.c_str(), kK4x, kNoSuchSsdid); });
        EXPECT_EQ(o.status, 0u);
        EXPECT_EQ(o.printed, "");
        EXPECT_EQ(count_of(o.logged, skipping(kNoSuchSsdid)), 6u) << o.logged;
        EXPECT_EQ(defaults_cards(), std::set<std::string>{});

        o = run([&] { return FABWERKUpdateiSCSIFactoryDefaultsFromFileToAllHBAs(defaults.c_str(), kK4x, kSsdid); });
        EXPECT_EQ(o.status, 0u) << o.printed;
        EXPECT_EQ(count_of(o.logged, skipping(kSsdid)), 2u) << o.logged;
        EXPECT_EQ(defaults_cards(), (std::set<std::string>{kA.serial, kC.serial}));
        EXPECT_EQ(count_of(o.printed, "Updating iSCSI Factory Defaults of HBA "), 2u) << o.printed;

        o = run([&] { return FABWERKUpdateiSCSIFactoryDefaultsFromFileToAllHBAs(defaults.c_str(), kK4x, 0xFFFF); });
        EXPECT_EQ(o.status, 360u);
        EXPECT_EQ(count_of(o.logged, "Skipping HBA"), 0u);
        EXPECT_NE(o.printed.find(corrupted(defaults)), std::string::npos) << "the 0x1234 adapter refuses the file";
        EXPECT_EQ(count_of(o.printed, "Updating iSCSI Factory Defaults of HBA "), 2u) << o.printed;
        EXPECT_FALSE(defaults_written(kB));

        // The file made for the 0x1234 adapter, through the filter.
        const std::string other = defaults_file(kOtherSsdid);
        o = run(
            [&] { return FABWERKUpdateiSCSIFactoryDefaultsFromFileToAllK4XHBAs(other.c_str(), kK4x, kOtherSsdid); });
        EXPECT_EQ(o.status, 0u) << o.printed;
        EXPECT_EQ(defaults_cards(), (std::set<std::string>{kA.serial, kB.serial, kC.serial}));

        // The Wenna and Drusa walks: one adapter each.
        o = run(
            [&] { return FABWERKUpdateiSCSIFactoryDefaultsFromFileToAllHBAs(defaults.c_str(), kWenna, kOtherSsdid); });
        EXPECT_EQ(o.status, 0u);
        EXPECT_FALSE(defaults_written(kWennaCard));
        o = run([&] { return FABWERKUpdateiSCSIFactoryDefaultsFromFileToAllHBAs(defaults.c_str(), kWenna, 0xFFFF); });
        EXPECT_EQ(o.status, 0u) << o.printed;
        EXPECT_EQ(count_of(o.printed, "Updating iSCSI Firmware Control Block of HBA "), 1u) << o.printed;
        EXPECT_FALSE(defaults_written(kDrusaCard));
        o = run(
            [&] { return FABWERKUpdateiSCSIFactoryDefaultsFromFileToAllDrusaHBAs(defaults.c_str(), kDrusa, kSsdid); });
        EXPECT_EQ(o.status, 0u) << o.printed;
    });
    fvtest::in_later_process(host, [] {
        EXPECT_EQ(defaults_cards(),
                  (std::set<std::string>{kA.serial, kB.serial, kC.serial, kWennaCard.serial, kDrusaCard.serial}));
    });
}

// The parameters walks over the three families and the filter.
TEST(IscsiFactoryWalk, ParametersWalksByFamily) {
    on_factory_host(factory_host(), [] {
        const std::string params = parameters_file();
        Outcome o =
            run([&] { return FABWERKUpdateiSCSIParametersFromFileToAllHBAs(params.c_str(), kK4x, kOtherSsdid); });
        EXPECT_EQ(o.status, 0u) << o.printed;
        EXPECT_EQ(parameters_cards(), std::set<std::string>{kB.serial});
        o = run([&] { return FABWERKUpdateiSCSIParametersFromFileToAllHBAs(params.c_str(), kDrusa, 0xFFFF); });
        EXPECT_EQ(o.status, 0u) << o.printed;
        EXPECT_EQ(parameters_cards(), (std::set<std::string>{kB.serial, kDrusaCard.serial}));
        o = run([&] { return FABWERKUpdateiSCSIParametersFromFileToAllWennaHBAs(params.c_str(), kWenna, 0xFFFF); });
        EXPECT_EQ(o.status, 0u) << o.printed;
        EXPECT_EQ(parameters_cards(), (std::set<std::string>{kB.serial, kWennaCard.serial, kDrusaCard.serial}));
        EXPECT_EQ(count_of(o.printed, "Updating iSCSI Parameters of HBA "), 1u) << o.printed;
    });
}

// Refusals of the walks and the all-adapter commands: the file checked
// before any adapter (1, 13); a family walk asked for another family code
// has no port: 0; an unknown family code is a failure: 360.
TEST(IscsiFactoryWalk, RefusalsAndFileCheck) {
    on_factory_host(factory_host(), [] {
        const std::string defaults = defaults_file();
        const std::string params = parameters_file();
        const std::string missing = scratch_path("missing.dat");
        const std::string oversized = oversized_file();
        struct Case {
            const char* name;
            Walk walk;
            std::string file;
            std::uint32_t family;
            std::uint32_t status;
            std::string printed;
        };
        const Case cases[] = {
            {"defaults, family 4", FABWERKUpdateiSCSIFactoryDefaultsFromFileToAllHBAs, defaults, kUnknownFamily, 360,
             ""},
            {"defaults, family 0", FABWERKUpdateiSCSIFactoryDefaultsFromFileToAllHBAs, defaults, 0, 360, ""},
            {"parameters, family 5", FABWERKUpdateiSCSIParametersFromFileToAllHBAs, params, 5, 360, ""},
            {"K4X walk, family 3", FABWERKUpdateiSCSIFactoryDefaultsFromFileToAllK4XHBAs, defaults, kWenna, 0, ""},
            {"Wenna walk, family 6", FABWERKUpdateiSCSIParametersFromFileToAllWennaHBAs, params, kDrusa, 0, ""},
            {"Drusa walk, family 2", FABWERKUpdateiSCSIFactoryDefaultsFromFileToAllDrusaHBAs, defaults, kK4x, 0, ""},
            {"missing file", FABWERKUpdateiSCSIFactoryDefaultsFromFileToAllHBAs, missing, kK4x, 1,
             cannot_open(missing)},
            {"missing file, family 4", FABWERKUpdateiSCSIParametersFromFileToAllHBAs, missing, kUnknownFamily, 1,
             cannot_open(missing)},
            {"oversized file", FABWERKUpdateiSCSIParametersFromFileToAllHBAs, oversized, kWenna, 13,
             corrupted(oversized)},
            {"K4X walk, missing file", FABWERKUpdateiSCSIParametersFromFileToAllK4XHBAs, missing, kK4x, 1,
             cannot_open(missing)},
            {"Wenna walk, oversized file", FABWERKUpdateiSCSIFactoryDefaultsFromFileToAllWennaHBAs, oversized, kWenna,
             13, corrupted(oversized)},
            {"Drusa walk, missing file, family 2", FABWERKUpdateiSCSIParametersFromFileToAllDrusaHBAs, missing, kK4x, 1,
             cannot_open(missing)},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            Outcome o;
            const std::size_t touched =
                flash_calls([&] { o = run([&] { return c.walk(c.file.c_str(), c.family, 0xFFFF); }); });
            EXPECT_EQ(o.status, c.status);
            EXPECT_EQ(o.printed, c.printed);
            EXPECT_EQ(touched, 0u);
        }
        EXPECT_TRUE(sdregion::ex2().reset_words().empty());
        EXPECT_EQ(defaults_cards(), std::set<std::string>{});
        EXPECT_EQ(parameters_cards(), std::set<std::string>{});
    });
}

// ---- the erase ---------------------------------------------------------------------------------------------

const std::string kErasedRegionName = "iSCSI Driver Use Region";

// The erase of one K4X port: the region all 0xFF, "Success", five virtual
// seconds; the driver's "not activated" answer gives 201 with the same
// report; a later process reads the erased region.
TEST(IscsiErase, ErasesTheRegionAndWaits) {
    const json host = factory_host();
    on_factory_host(host, [] {
        ASSERT_TRUE(driver_use_untouched(kA));
        Outcome o = run([] { return EraseiSCSIDriverUseRegion(first_of(kA)); });
        EXPECT_EQ(o.status, 0u);
        EXPECT_EQ(o.printed, "Success\n");
        EXPECT_EQ(o.seconds, 5);
        EXPECT_TRUE(erased(kA));

        sdregion::ex2().script({kNotActivated});
        o = run([] { return EraseiSCSIDriverUseRegion(first_of(kB)); });
        EXPECT_EQ(o.status, 201u);
        EXPECT_EQ(o.printed, "Success\n");
        EXPECT_EQ(o.seconds, 5);
        EXPECT_TRUE(erased(kB));
        EXPECT_EQ(sdregion::ex2().reset_words().size(), 2u) << "one write each";
        EXPECT_TRUE(driver_use_untouched(kC));
    });
    fvtest::in_later_process(host, [] { EXPECT_EQ(erased_cards(), (std::set<std::string>{kA.serial, kB.serial})); });
}

// In XML mode a written region is a success record with "Success" and the
// reboot flag, for 0 and 201 alike.
TEST(IscsiErase, XmlReport) {
    on_factory_host(factory_host(), [] {
        const std::string record =
            "    <Status> 0 </Status>\n    <ErrorMsg> Success </ErrorMsg>\n"
            "    <Reboot> 1 </Reboot>\n</Brenik>\n";
        Outcome o = run_in_xml([] { return EraseiSCSIDriverUseRegion(first_of(kA)); });
        EXPECT_EQ(o.status, 0u);
        EXPECT_NE(o.printed.find(record), std::string::npos) << o.printed;
        EXPECT_EQ(o.seconds, 5);
        sdregion::ex2().script({kNotActivated});
        o = run_in_xml([] { return EraseiSCSIDriverUseRegion(first_of(kC)); });
        EXPECT_EQ(o.status, 201u);
        EXPECT_NE(o.printed.find(record), std::string::npos) << o.printed;
        EXPECT_EQ(erased_cards(), (std::set<std::string>{kA.serial, kC.serial}));
    });
}

// A refused write is reported as a failure naming the region and the
// driver's answer (status 1, no reboot flag in XML) and returned as it
// came; the wait is kept and the region left as it was.
TEST(IscsiErase, RefusedWriteIsReportedAsAFailure) {
    on_factory_host(factory_host(), [] {
        SDMDevice* p = first_of(kA);
        const std::string message = write_failed_text(kErasedRegionName, hba_of(p), kDriverRefused);
        sdregion::ex2().script({kDriverRefused});
        Outcome o = run([&] { return EraseiSCSIDriverUseRegion(p); });
        EXPECT_EQ(o.status, kDriverRefused);
        EXPECT_EQ(o.printed, message + "\n");
        EXPECT_EQ(o.seconds, 5);
        EXPECT_TRUE(driver_use_untouched(kA));

        sdregion::ex2().script({kDriverRefused});
        o = run_in_xml([&] { return EraseiSCSIDriverUseRegion(p); });
        EXPECT_EQ(o.status, kDriverRefused);
        EXPECT_NE(o.printed.find("    <Status> 1 </Status>\n    <ErrorMsg> " + message +
                                 " </ErrorMsg>\n    <Reboot> 0 </Reboot>\n</Brenik>\n"),
                  std::string::npos)
            << o.printed;
        EXPECT_EQ(o.printed.find("Success"), std::string::npos);
        EXPECT_TRUE(driver_use_untouched(kA));
    });
}

// Refusals before the write: no port (1901), a virtual port (286), a port
// of another family (121), each reported, in XML as a failure record;
// none writes or waits.
TEST(IscsiErase, RefusalsBeforeTheWrite) {
    on_factory_host(factory_host(), [] {
        SDMDevice* wenna = first_of(kWennaCard);
        SDMDevice* drusa = first_of(kDrusaCard);
        SDMDevice* virt = port(kVirtual);
        ASSERT_NE(virt, nullptr);
        const auto unsupported = [](const SDMDevice* d) {
            return "Operation not supported or disabled with current HBA " + hba_of(d) + " (" + model_of(d) + ")!";
        };
        struct Case {
            const char* name;
            SDMDevice* device;
            std::uint32_t status;
            std::string message;
        };
        const Case cases[] = {
            {"no port", nullptr, 1901, "Adapter not found!"},
            {"virtual port", virt, 286, "Option is not available with virtual port HBA (" + wwpn_of(virt) + ")!"},
            {"Wenna port", wenna, 121, unsupported(wenna)},
            {"Drusa port", drusa, 121, unsupported(drusa)},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            Outcome o = run([&] { return EraseiSCSIDriverUseRegion(c.device); });
            EXPECT_EQ(o.status, c.status);
            EXPECT_EQ(o.printed, c.message + "\n");
            EXPECT_EQ(o.seconds, 0);
            o = run_in_xml([&] { return EraseiSCSIDriverUseRegion(c.device); });
            EXPECT_EQ(o.status, c.status);
            EXPECT_NE(o.printed.find("    <Status> 1 </Status>\n    <ErrorMsg> " + c.message +
                                     " </ErrorMsg>\n    <Reboot> 0 </Reboot>\n</Brenik>\n"),
                      std::string::npos)
                << o.printed;
        }
        EXPECT_TRUE(sdregion::ex2().reset_words().empty());

        EXPECT_EQ(erased_cards(), std::set<std::string>{});
    });
}

// An adapter whose layout lacks region 0x6E: the size query's answer,
// unreported, nothing written, no wait.
TEST(IscsiErase, RegionMissingFromTheLayout) {
    json host = factory_host();
    json kept = json::array();
    for (const json& r : host["adapters"][0]["flash"]["regions"])
        if (r["code"] != ISCSI_DRIVER_USE_REGION) kept.push_back(r);
    host["adapters"][0]["flash"]["regions"] = std::move(kept);
    on_factory_host(host, [] {
        std::uint32_t size = 0;
        const std::uint32_t query = GetOptionROMRegionSize(first_of(kA), ISCSI_DRIVER_USE_REGION, &size);
        ASSERT_NE(query, 0u);
        const Outcome o = run([] { return EraseiSCSIDriverUseRegion(first_of(kA)); });
        EXPECT_EQ(o.status, query);
        EXPECT_EQ(o.printed, "");
        EXPECT_EQ(o.seconds, 0);
        EXPECT_TRUE(sdregion::ex2().reset_words().empty());
    });
}

// The erase port commands: family code 2 on a K4X port erases; any other
// port or code gives 1901, "Adapter not found!" for no port (and a virtual
// port in the general command).
TEST(IscsiErase, PortCommands) {
    on_factory_host(factory_host(), [] {
        using Command = std::uint32_t (*)(SDMDevice*, std::uint32_t);
        struct Case {
            const char* name;
            Command command;
            std::uint32_t host;
            std::uint32_t family;
            std::string printed;
        };
        const Case cases[] = {
            {"K4X command, no port", FABWERKEraseiSCSIDriverRegionK4XHBAPort, 0, kK4x, kNotFound},
            {"K4X command, virtual port", FABWERKEraseiSCSIDriverRegionK4XHBAPort, kVirtual, kK4x, ""},
            {"K4X command, family 3", FABWERKEraseiSCSIDriverRegionK4XHBAPort, 1, kWenna, ""},
            {"K4X command, Wenna port", FABWERKEraseiSCSIDriverRegionK4XHBAPort, 7, kK4x, ""},
            {"general, no port", FABWERKEraseiSCSIDriverRegionHBAPort, 0, kK4x, kNotFound},
            {"general, virtual port", FABWERKEraseiSCSIDriverRegionHBAPort, kVirtual, kK4x, kNotFound},
            {"general, family 6", FABWERKEraseiSCSIDriverRegionHBAPort, 11, kDrusa, ""},
            {"general, family 3 on a K4X port", FABWERKEraseiSCSIDriverRegionHBAPort, 1, kWenna, ""},
            {"general, Drusa port", FABWERKEraseiSCSIDriverRegionHBAPort, 11, kK4x, ""},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            const Outcome o = run([&] { return c.command(port(c.host), c.family); });
            EXPECT_EQ(o.status, 1901u);
            EXPECT_EQ(o.printed, c.printed);
            EXPECT_EQ(o.seconds, 0);
        }
        EXPECT_TRUE(sdregion::ex2().reset_words().empty());
        EXPECT_EQ(erased_cards(), std::set<std::string>{});

        Outcome o = run([] { return FABWERKEraseiSCSIDriverRegionHBAPort(port(2), kK4x); });
        EXPECT_EQ(o.status, 0u);
        EXPECT_EQ(o.printed, "Success\n");
        EXPECT_EQ(o.seconds, 5);
        EXPECT_EQ(erased_cards(), std::set<std::string>{kA.serial});
        o = run([] { return FABWERKEraseiSCSIDriverRegionK4XHBAPort(port(3), kK4x); });
        EXPECT_EQ(o.status, 0u);
        EXPECT_EQ(erased_cards(), (std::set<std::string>{kA.serial, kB.serial}));
    });
}

// The erase walks: every K4X adapter once, five seconds each; the filter;
// no port taken gives 8 (also for another family code, which the
// all-adapter command keeps at 8); a failing adapter gives 144 after the
// others were erased, and so does one answering "not activated".
TEST(IscsiErase, Walks) {
    const json host = factory_host();
    on_factory_host(host, [] {
        struct Case {
            const char* name;
            std::function<std::uint32_t()> walk;
            std::uint32_t status;
            std::int64_t seconds;
            std::set<std::string> erased;
        };
        const Case cases[] = {
            {"no such subsystem", [] { return FABWERKEraseiSCSIDriverRegionAllHBAs(kK4x, kNoSuchSsdid); }, 8, 0, {}},
            {"family 3", [] { return FABWERKEraseiSCSIDriverRegionAllHBAs(kWenna, 0xFFFF); }, 8, 0, {}},
            {"family 4", [] { return FABWERKEraseiSCSIDriverRegionAllHBAs(kUnknownFamily, 0xFFFF); }, 8, 0, {}},
            {"K4X walk, family 6", [] { return FABWERKEraseiSCSIDriverRegionAllK4XHBAs(kDrusa, 0xFFFF); }, 8, 0, {}},
            {"filtered", [] { return FABWERKEraseiSCSIDriverRegionAllK4XHBAs(kK4x, kOtherSsdid); }, 0, 5, {kB.serial}},
            {"every K4X adapter",
             [] { return FABWERKEraseiSCSIDriverRegionAllHBAs(kK4x, 0xFFFF); },
             0,
             15,
             {kA.serial, kB.serial, kC.serial}},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            const Outcome o = run(c.walk);
            EXPECT_EQ(o.status, c.status);
            EXPECT_EQ(o.seconds, c.seconds);
            EXPECT_EQ(count_of(o.printed, "Success\n"), static_cast<std::size_t>(c.seconds / 5)) << o.printed;
            EXPECT_EQ(erased_cards(), c.erased);
        }
    });
    on_factory_host(host, [] {
        bksim::inject_region_status(kB.serial, ISCSI_DRIVER_USE_REGION, kCbWriteFlash, kDriverFailed, 100);
        const Outcome o = run([] { return FABWERKEraseiSCSIDriverRegionAllK4XHBAs(kK4x, 0xFFFF); });
        bksim::clear_injections();
        EXPECT_EQ(o.status, 144u);
        EXPECT_EQ(erased_cards(), (std::set<std::string>{kA.serial, kC.serial}));
        EXPECT_TRUE(driver_use_untouched(kB));
        EXPECT_NE(o.printed.find("Unable to update " + kErasedRegionName + " of HBA " + hba_of(chosen_of(kB))),
                  std::string::npos)
            << o.printed;
        EXPECT_GE(o.seconds, 15) << "each adapter's wait, the failed one's too";
    });
    // A "not activated" answer is a non-zero port result: the walk counts it
    // as a failure although every region was erased.
    on_factory_host(host, [] {
        sdregion::ex2().script({kNotActivated});
        const Outcome o = run([] { return FABWERKEraseiSCSIDriverRegionAllHBAs(kK4x, 0xFFFF); });
        EXPECT_EQ(o.status, 144u);
        EXPECT_EQ(count_of(o.printed, "Success\n"), 3u) << o.printed;
        EXPECT_EQ(o.seconds, 15);
        EXPECT_EQ(erased_cards(), (std::set<std::string>{kA.serial, kB.serial, kC.serial}));
    });
    fvtest::in_later_process(host, [] {
        EXPECT_EQ(erased_cards(), (std::set<std::string>{kA.serial, kB.serial, kC.serial}));
    });
}

// ---- no adapter ------------------------------------------------------------------------------------------

// An empty device list: 8 and its message from every walk and all-adapter
// command, before the file is looked at.
TEST(IscsiFactoryWalk, NoAdapterInTheSystem) {
    vhtest::on_view_host(bktest::host(json::array()), [] {
        const std::string params = put_file("parameters.dat", parameters_data().text);
        const std::string missing = scratch_path("missing.dat");
        struct Case {
            const char* name;
            std::function<std::uint32_t()> command;
        };
        const Case cases[] = {
            {"defaults, all",
             [&] { return FABWERKUpdateiSCSIFactoryDefaultsFromFileToAllHBAs(params.c_str(), 2, 0xFFFF); }},
            {"defaults, all, family 4",
             [&] { return FABWERKUpdateiSCSIFactoryDefaultsFromFileToAllHBAs(params.c_str(), 4, 0xFFFF); }},
            {"defaults, all, missing file",
             [&] { return FABWERKUpdateiSCSIFactoryDefaultsFromFileToAllHBAs(missing.c_str(), 2, 0xFFFF); }},
            {"defaults, Wenna walk",
             [&] { return FABWERKUpdateiSCSIFactoryDefaultsFromFileToAllWennaHBAs(missing.c_str(), 3, 0xFFFF); }},
            {"parameters, all",
             [&] { return FABWERKUpdateiSCSIParametersFromFileToAllHBAs(params.c_str(), 6, 0xFFFF); }},
            {"parameters, K4X walk",
             [&] { return FABWERKUpdateiSCSIParametersFromFileToAllK4XHBAs(params.c_str(), 2, 0xFFFF); }},
            {"parameters, Drusa walk",
             [&] { return FABWERKUpdateiSCSIParametersFromFileToAllDrusaHBAs(params.c_str(), 6, 0x0240); }},
            {"erase, all", [] { return FABWERKEraseiSCSIDriverRegionAllHBAs(2, 0xFFFF); }},
            {"erase, all, family 3", [] { return FABWERKEraseiSCSIDriverRegionAllHBAs(3, 0xFFFF); }},
            {"erase, K4X walk", [] { return FABWERKEraseiSCSIDriverRegionAllK4XHBAs(2, 0xFFFF); }},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            std::uint32_t status = 0;
            EXPECT_EQ(fvtest::printed([&] { status = c.command(); }), kNoAdapters);
            EXPECT_EQ(status, 8u);
        }
    });
}

}  // namespace
