// The factory board-configuration commands over a simulated host holding a
// K4X, two Wenna-family and a Drusa adapter: the port commands by HBA type,
// the loops with their subsystem filter, file check and summary codes, each
// adapter handled once through its chosen port; the Wenna saves to files of
// their own per adapter (names made from the adapter's model, the folder of
// the given name kept, names too long refused per port), read back by a
// board configuration update in a later process.
#include "brdcfgfactory_internal.h"

#include "morix/brdcfgfactory.h"
#include "morix/logmessage.h"
#include "morix/multiport.h"

#include "../../../flash/tables/tests/tables_test_support.h"
#include "factory_test_host.h"

#include "bksim/control.h"
#include "brenik/byteorder.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace tablestest;
using bktest::json;
namespace fs = std::filesystem;

constexpr std::uint32_t kBoard = 0x71;
constexpr std::uint32_t kFcBoard = 0xBA;
constexpr std::uint64_t kCbWriteFlash = 22;
constexpr std::uint32_t kDriverFailed = 6;

// The host: a K4X adapter, two Wenna-family adapters (the 0x8031 one with
// subsystem device id 0x1234) and a Drusa adapter, in this list order
// (the tool orders by serial number), and a virtual port on the 0x2031.
struct Card {
    std::uint16_t device_id;
    std::uint16_t ssdid;
    std::vector<std::uint32_t> hosts;
};

constexpr std::uint16_t kOtherSsdid = 0x0240;
constexpr std::uint16_t kFilteredSsdid = 0x1234;
constexpr std::uint32_t kVirtual = 20;

const std::vector<Card> kCards = {
    {0x2031, kOtherSsdid, {1, 2}},
    {0x8021, kOtherSsdid, {3, 4}},
    {0x8031, kFilteredSsdid, {5, 6, 7, 8}},
    {0x8044, kOtherSsdid, {9, 10, 11, 12}},
};
const Card& card_of(std::uint16_t device_id) {
    for (const Card& c : kCards)
        if (c.device_id == device_id) return c;
    throw std::invalid_argument("no such card");
}

json factory_host(const std::optional<std::string>& wenna_model = std::nullopt) {
    json adapters = json::array();
    int bus = 0x41;
    for (const Card& c : kCards) {
        const std::optional<std::string> model = c.device_id == 0x8031 ? wenna_model : std::nullopt;
        json a = famhost::config_table_description(c.device_id, c.ssdid, std::nullopt, model)["adapters"][0];
        for (std::size_t f = 0; f < c.hosts.size(); ++f) {
            a["functions"][f]["bus"] = bus;
            a["functions"][f]["ports"] = json::array({bktest::phys_port(c.hosts[f])});
        }
        bus += 0x10;
        adapters.push_back(std::move(a));
    }
    adapters[0]["functions"][0]["ports"].push_back(bktest::virt_port(kVirtual, 1));
    return bktest::host(adapters);
}

using factorytest::port;

// The port of each adapter that the flash update status check chooses.
SDMDevice* chosen_of(const Card& card) {
    for (const std::uint32_t h : card.hosts) {
        SDMDevice* d = port(h);
        const std::uint32_t choice = CheckAdapterFlashUpdateStatus(d, 0);
        if (choice == 1 || choice == 3) return d;
    }
    ADD_FAILURE() << "no chosen port";
    return nullptr;
}

// The update file: dword 0 of the board configuration set to the marker,
// so that an adapter's region tells whether it was updated.
constexpr std::uint32_t kMarker = 0xCAFEF00D;
std::string marker_file() { return put_file("marker.dat", "[0-FFFFFFFFh] Word 0 = CAFEF00D\r\n"); }

bool marked(const Card& card) {
    const Bytes board = region_bytes(port(card.hosts.front()), kBoard);
    return board.size() >= 4 && brenik::le::load32(board.data()) == kMarker;
}

// The cards whose board configuration carries the marker.
std::set<std::uint16_t> marked_cards() {
    std::set<std::uint16_t> out;
    for (const Card& c : kCards)
        if (marked(c)) out.insert(c.device_id);
    return out;
}

// The Wenna family's save templates in the installation folder, each
// describing the region's first 16 dwords.
const char* const kSaveTemplates[] = {"/nvramdefs/default/bcf_cna_wenna.dat",
                                      "/nvramdefs/default/serdes_table_wenna.dat"};

void install_save_templates() {
    std::string text = "; test board configuration\r\n";
    for (int i = 0; i < 16; ++i) text += "[0-FFFFFFFFh] Word " + std::to_string(i) + " = 0\r\n";
    for (const char* t : kSaveTemplates) write_file(std::string(TUVOGetInstallationDir()) + t, text);
}

void remove_save_templates() {
    for (const char* t : kSaveTemplates) fs::remove(std::string(TUVOGetInstallationDir()) + t);
}

// The status, console and debug log of one command.
struct Outcome {
    std::uint32_t status = 0xFFFFFFFF;
    std::string printed;
    std::string logged;
};

Outcome run(const std::function<std::uint32_t()>& call) {
    Outcome o;
    const std::string before = logtest::file_text("/var/tmp/morix.log");
    o.printed = fvtest::printed([&] { o.status = call(); });
    o.logged = logtest::file_text("/var/tmp/morix.log").substr(before.size());
    return o;
}

std::size_t count_of(const std::string& text, const std::string& piece) {
    std::size_t n = 0;
    for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
    return n;
}

// In a fresh process over the factory host, the debug log open.
void on_factory_host(const json& host, const std::function<void()>& body) { factorytest::on_debug_host(host, body); }

std::string cannot_open(const std::string& file) { return "Unable to open file '" + file + "' for reading!\n"; }

// ---- one port --------------------------------------------------------------------------------

// The general port command picks the family command by HBA type; a port or
// type that does not fit gives 1801 without a message, and the file is
// checked before any adapter is looked at.
TEST(BrdCfgFactoryPort, GeneralCommandByHbaType) {
    on_factory_host(factory_host(), [] {
        const std::string file = marker_file();
        const std::string missing = scratch_path("missing.dat");
        struct Case {
            const char* name;
            std::uint32_t host;
            std::uint32_t hba_type;
            std::string file;
            std::uint32_t status;
            std::optional<std::string> printed;  // none: the update's own lines
            std::set<std::uint16_t> marked;
        };
        const Case cases[] = {
            {"Wenna type on a K4X port", 3, 3, file, 1801, "", {}},
            {"K4X type on a Wenna port", 5, 2, file, 1801, "", {}},
            {"unknown type", 5, 4, file, 1801, "", {}},
            {"no port", 0, 3, file, 1801, "Adapter not found!\n", {}},
            {"virtual port", kVirtual, 3, file, 1801, "Adapter not found!\n", {}},
            {"missing file before the port", 0, 3, missing, 1, cannot_open(missing), {}},
            {"missing file, unknown type", 5, 4, missing, 1, cannot_open(missing), {}},
            {"K4X", 3, 2, file, 0, std::nullopt, {0x8021}},
            {"Wenna", 1, 3, file, 0, std::nullopt, {0x8021, 0x2031}},
            {"Drusa", 9, 6, file, 0, std::nullopt, {0x8021, 0x2031, 0x8044}},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            const Outcome o = run([&] {
                return FABWERKUpdateCNABoardConfigRegionFromFileToHBAPort(port(c.host), c.file.c_str(), c.hba_type);
            });
            EXPECT_EQ(o.status, c.status);
            if (c.printed) {
                EXPECT_EQ(o.printed, *c.printed);
            }
            EXPECT_EQ(marked_cards(), c.marked);
            EXPECT_NE(o.logged.find("FABWERKUpdateCNABoardConfigRegionFromFileToHBAPort: Enter..."), std::string::npos);
            EXPECT_NE(o.logged.find("FABWERKUpdateCNABoardConfigRegionFromFileToHBAPort: returns " +
                                    std::to_string(c.status) + ".."),
                      std::string::npos)
                << o.logged;
        }
    });
}

// The family port commands take only their own HBA type and chip types;
// the save commands answer 360 where the update commands answer 1801.
TEST(BrdCfgFactoryPort, FamilyCommandsTakeTheirOwnPortsOnly) {
    on_factory_host(factory_host(), [] {
        install_save_templates();
        const std::string file = marker_file();
        using Command = std::uint32_t (*)(SDMDevice*, const char*, std::uint32_t);
        struct Case {
            const char* name;
            Command command;
            std::uint32_t host;
            std::uint32_t hba_type;
            std::uint32_t status;
            std::string printed;
        };
        const Case cases[] = {
            {"K4X command, Wenna port", FABWERKUpdateCNABoardConfigRegionFromFileToK4XHBAPort, 1, 2, 1801, ""},
            {"K4X command, type 3", FABWERKUpdateCNABoardConfigRegionFromFileToK4XHBAPort, 3, 3, 1801, ""},
            {"Wenna command, Drusa port", FABWERKUpdateCNABoardConfigRegionFromFileToWennaHBAPort, 9, 3, 1801, ""},
            {"Drusa command, Wenna port", FABWERKUpdateCNABoardConfigRegionFromFileToDrusaHBAPort, 5, 6, 1801, ""},
            {"Drusa command, virtual port", FABWERKUpdateCNABoardConfigRegionFromFileToDrusaHBAPort, kVirtual, 6, 1801,
             ""},
            {"Wenna command, no port", FABWERKUpdateCNABoardConfigRegionFromFileToWennaHBAPort, 0, 3, 1801,
             "Adapter not found!\n"},
            {"CNA save, K4X port", FABWERKSaveCNABoardConfigToFile, 3, 3, 360, ""},
            {"CNA save, type 2", FABWERKSaveCNABoardConfigToFile, 5, 2, 360, ""},
            {"FC save, Drusa port", FABWERKSaveFCBoardConfigToFile, 9, 3, 360, ""},
            {"FC save, virtual port", FABWERKSaveFCBoardConfigToFile, kVirtual, 3, 360, ""},
            {"FC save, no port", FABWERKSaveFCBoardConfigToFile, 0, 3, 360, "Adapter not found!\n"},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            const Outcome o = run([&] { return c.command(port(c.host), file.c_str(), c.hba_type); });
            EXPECT_EQ(o.status, c.status);
            EXPECT_EQ(o.printed, c.printed);
            EXPECT_EQ(count_of(o.logged, "returns " + std::to_string(c.status) + ".."), 1u) << o.logged;
        }
        EXPECT_EQ(marked_cards(), std::set<std::uint16_t>{});
    });
}

// ---- the update loops ---------------------------------------------------------------------------

// Filters: 0xFFFF updates every adapter of the family once; another value
// only the adapters with that subsystem device id, the others logged as
// skipped; no adapter left gives 1801. What one process wrote, the next
// reads.
TEST(BrdCfgFactoryLoop, SubsystemFilterAndSummary) {
    const json host = factory_host();
    on_factory_host(host, [] {
        const std::string file = marker_file();
        constexpr const char* kWalk = "FABWERKUpdateCNABoardConfigRegionFromFileToAllWennaHBAs";

        // No candidate is left by this filter: 1801, each Wenna port logged.
        Outcome o = run([&] { return FABWERKUpdateCNABoardConfigRegionFromFileToAllHBAs(file.c_str(), 3, 0x7777); });
        EXPECT_EQ(o.status, 1801u);
        EXPECT_EQ(o.printed, "");
        EXPECT_EQ(count_of(o.logged, std::string(kWalk) + ": Skipping HBA 0x1E6B 0x7777"), 6u) << o.logged;
        EXPECT_EQ(marked_cards(), std::set<std::uint16_t>{});

        // Only the 0x1234 adapter, through its chosen port.
        o = run([&] { return FABWERKUpdateCNABoardConfigRegionFromFileToAllHBAs(file.c_str(), 3, kFilteredSsdid); });
        EXPECT_EQ(o.status, 0u);
        EXPECT_EQ(count_of(o.logged, std::string(kWalk) + ": Skipping HBA 0x1E6B 0x1234"), 2u) << o.logged;
        EXPECT_EQ(marked_cards(), std::set<std::uint16_t>{0x8031});
        const SDMDevice* chosen = chosen_of(card_of(0x8031));
        ASSERT_NE(chosen, nullptr);
        EXPECT_EQ(count_of(o.printed, "Updating Board Config parameters of HBA "), 1u) << o.printed;
        EXPECT_NE(o.printed.find("Updating Board Config parameters of HBA " + hba_of(chosen) + " - "),
                  std::string::npos)
            << o.printed;
        EXPECT_NE(o.logged.find("FABWERKUpdateCNABoardConfigRegionFromFileToAllHBAs: returns 0\n"), std::string::npos)
            << o.logged;

        // Every adapter of the family, each once.
        o = run([&] { return FABWERKUpdateCNABoardConfigRegionFromFileToAllHBAs(file.c_str(), 3, 0xFFFF); });
        EXPECT_EQ(o.status, 0u);
        EXPECT_EQ(count_of(o.logged, "Skipping HBA"), 0u);
        EXPECT_EQ(count_of(o.printed, "Updating Board Config parameters of HBA "), 2u) << o.printed;
        EXPECT_EQ(marked_cards(), (std::set<std::uint16_t>{0x8031, 0x2031}));

        // The K4X and Drusa loops, through the general command.
        EXPECT_EQ(
            run([&] { return FABWERKUpdateCNABoardConfigRegionFromFileToAllHBAs(file.c_str(), 2, 0xFFFF); }).status,
            0u);
        EXPECT_EQ(
            run([&] { return FABWERKUpdateCNABoardConfigRegionFromFileToAllHBAs(file.c_str(), 6, 0xFFFF); }).status,
            0u);
    });
    fvtest::in_later_process(host, [] {
        EXPECT_EQ(marked_cards(), (std::set<std::uint16_t>{0x8031, 0x2031, 0x8021, 0x8044}));
    });
}

// Refusals of the loops: an unknown HBA type updates nothing and is a
// failure (as for one port); a family loop asked for another type has no
// candidate; the file is checked before any adapter, by the general
// command only.
TEST(BrdCfgFactoryLoop, RefusalsAndFileCheck) {
    on_factory_host(factory_host(), [] {
        const std::string file = marker_file();
        const std::string missing = scratch_path("missing.dat");
        using Walk = std::uint32_t (*)(const char*, std::uint32_t, std::uint32_t);
        struct Case {
            const char* name;
            Walk walk;
            std::string file;
            std::uint32_t hba_type;
            std::uint32_t status;
            std::optional<std::string> printed;
        };
        const Case cases[] = {
            {"unknown type", FABWERKUpdateCNABoardConfigRegionFromFileToAllHBAs, file, 4, 1801, ""},
            {"K4X loop, type 3", FABWERKUpdateCNABoardConfigRegionFromFileToAllK4XHBAs, file, 3, 1801, ""},
            {"Drusa loop, type 2", FABWERKUpdateCNABoardConfigRegionFromFileToAllDrusaHBAs, file, 2, 1801, ""},
            {"missing file", FABWERKUpdateCNABoardConfigRegionFromFileToAllHBAs, missing, 3, 1, cannot_open(missing)},
            {"missing file, unknown type", FABWERKUpdateCNABoardConfigRegionFromFileToAllHBAs, missing, 4, 1,
             cannot_open(missing)},
            // The family loop hands the file to each port's update, which
            // refuses it with its own message.
            {"family loop, missing file", FABWERKUpdateCNABoardConfigRegionFromFileToAllWennaHBAs, missing, 3, 1801,
             std::nullopt},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            const Outcome o = run([&] { return c.walk(c.file.c_str(), c.hba_type, 0xFFFF); });
            EXPECT_EQ(o.status, c.status);
            if (c.printed) {
                EXPECT_EQ(o.printed, *c.printed);
            }
            EXPECT_EQ(marked_cards(), std::set<std::uint16_t>{});
        }
    });
}

// A port whose write fails does not stop the loop: the other adapter is
// updated and the loop reports 1801.
TEST(BrdCfgFactoryLoop, FailingPortGivesTheSummaryCode) {
    const json host = factory_host();
    on_factory_host(host, [] {
        const std::string file = marker_file();
        bksim::inject_region_status(famhost::config_table_serial(0x2031), kBoard, kCbWriteFlash, kDriverFailed, 100);
        const Outcome o =
            run([&] { return FABWERKUpdateCNABoardConfigRegionFromFileToAllWennaHBAs(file.c_str(), 3, 0xFFFF); });
        bksim::clear_injections();
        EXPECT_EQ(o.status, 1801u);
        EXPECT_NE(o.printed.find("Unable to update Board Config Parameters of HBA "), std::string::npos) << o.printed;
        EXPECT_NE(o.logged.find("FABWERKUpdateCNABoardConfigRegionFromFileToAllWennaHBAs: returns 1801\n"),
                  std::string::npos)
            << o.logged;
        EXPECT_TRUE(marked(card_of(0x8031)));
    });
}

TEST(BrdCfgFactoryLoop, NoAdapterInTheSystem) {
    vhtest::on_view_host(bktest::host(json::array()), [] {
        const std::string file = marker_file();
        const std::string none = "No compatible HBA(s) found in current system !\n";
        for (const std::uint32_t type : {2u, 3u, 4u}) {
            const Outcome o =
                run([&] { return FABWERKUpdateCNABoardConfigRegionFromFileToAllHBAs(file.c_str(), type, 0xFFFF); });
            EXPECT_EQ(o.status, 8u);
            EXPECT_EQ(o.printed, none);
        }
        EXPECT_EQ(run([] { return FABWERKSaveAllCNABoardConfigToFiles("x.dat", 3); }).status, 8u);
        EXPECT_EQ(run([] { return FABWERKSaveAllFCBoardConfigToFiles("x.dat", 3); }).printed, none);
    });
}

// ---- the saves -----------------------------------------------------------------------------------

std::string fresh_folder(const std::string& name) {
    const std::string dir = brenik::paths::resolve("/var/tmp/saves/" + name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

std::set<std::string> names_in(const std::string& dir) {
    std::set<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir)) out.insert(fs::relative(e.path(), dir).string());
    return out;
}

std::string saved_name(const Card& card, const std::string& model, const std::string& base) {
    const SDMDevice* chosen = chosen_of(card);
    return chosen == nullptr ? std::string() : model + "_" + hba_of(chosen) + "_" + base;
}

// Each Wenna adapter saved once, named after its chosen port; the K4X and
// Drusa adapters are not saved; a saved file updates the adapter back to
// the bytes it held, which a later process reads.
TEST(BrdCfgFactorySave, OneFilePerAdapterReadBack) {
    const json host = factory_host();
    const std::string before_file = "board-before.bin";
    on_factory_host(host, [&] {
        install_save_templates();
        const std::string dir = fresh_folder("each");
        using SaveAll = std::uint32_t (*)(const char*, std::uint32_t);
        const std::pair<std::uint32_t, SaveAll> saves[] = {{kBoard, FABWERKSaveAllCNABoardConfigToFiles},
                                                           {kFcBoard, FABWERKSaveAllFCBoardConfigToFiles}};
        for (const auto& [region, save] : saves) {
            const SaveAll save_all = save;
            SCOPED_TRACE(region);
            const std::string base = region == kBoard ? "cna.dat" : "fc.dat";
            const std::string sub = dir + (region == kBoard ? "/cna" : "/fc");
            fs::create_directories(sub);
            const Outcome o = run([&] { return save_all((sub + "/" + base).c_str(), 3); });
            EXPECT_EQ(o.status, 0u) << o.printed;
            const std::set<std::string> expected = {
                saved_name(card_of(0x2031), model_of(port(1)), base),
                saved_name(card_of(0x8031), model_of(port(5)), base),
            };
            EXPECT_EQ(names_in(sub), expected);
            EXPECT_EQ(count_of(o.printed, "has been saved as "), 2u) << o.printed;
            EXPECT_NE(o.logged.find(std::string(region == kBoard ? "FABWERKSaveAllCNABoardConfigToFiles"
                                                                 : "FABWERKSaveAllFCBoardConfigToFiles") +
                                    ": returns 0\n"),
                      std::string::npos);
        }
        // Another HBA type saves nothing: 8.
        const std::string none = fresh_folder("none");
        EXPECT_EQ(run([&] { return FABWERKSaveAllCNABoardConfigToFiles((none + "/x.dat").c_str(), 3 + 3); }).status,
                  8u);
        EXPECT_TRUE(fs::is_empty(none));

        // The saved file read back by the board configuration update.
        const Bytes before = region_bytes(port(5), kBoard);
        write_bytes(scratch_path(before_file), before);
        const std::string saved = dir + "/cna/" + saved_name(card_of(0x8031), model_of(port(5)), "cna.dat");
        const Outcome o =
            run([&] { return FABWERKUpdateCNABoardConfigRegionFromFileToHBAPort(port(5), saved.c_str(), 3); });
        EXPECT_EQ(o.status, 0u) << o.printed;
        EXPECT_NE(o.printed.find("Updating Board Config parameters of HBA 5 - "), std::string::npos) << o.printed;
    });
    fvtest::in_later_process(host, [&] {
        const Bytes before = file_bytes(scratch_path(before_file));
        ASSERT_FALSE(before.empty());
        EXPECT_EQ(region_bytes(port(5), kBoard), before);
    });
}

// The adapter's model in a file name keeps letters, digits, '.', '_' and
// '-'; every other character, '/' included, becomes '_', so that the file
// lands in the given folder whatever the model holds.
TEST(BrdCfgFactorySave, ModelMadeFitForAFileName) {
    struct Case {
        const char* name;
        std::string model;
        std::string in_name;
    };
    const Case cases[] = {
        {"separators and dots", "../../etc/x", ".._.._etc_x"},
        {"punctuation", "A*B?C:D|E\"F", "A_B_C_D_E_F"},
        {"kept characters", "LPe-3.2_x", "LPe-3.2_x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        on_factory_host(factory_host(c.model), [&] {
            install_save_templates();
            const std::string dir = fresh_folder("model");
            EXPECT_EQ(run([&] { return FABWERKSaveAllCNABoardConfigToFiles((dir + "/b.dat").c_str(), 3); }).status, 0u);
            const Card& wenna = card_of(0x8031);
            EXPECT_EQ(model_of(port(5)), c.model) << "the display model is the adapter's";
            EXPECT_TRUE(fs::exists(dir + "/" + saved_name(wenna, c.in_name, "b.dat"))) << [&] {
                std::string all;
                for (const std::string& n : names_in(dir)) all += n + " ";
                return all;
            }();
            EXPECT_EQ(names_in(dir).size(), 2u);
        });
    }
}

// A name over 255 characters fails that adapter's save with 1 (and the loop
// with 360) instead of being cut; the other adapter is still saved. An empty
// base name fails every adapter.
TEST(BrdCfgFactorySave, OverlongNameFailsItsPortOnly) {
    const std::string long_model = "LONG-MODEL-0123456789-ABCDEFGHI";  // 31 characters
    on_factory_host(factory_host(long_model), [&] {
        install_save_templates();
        const std::string dir = fresh_folder("long");
        const SDMDevice* short_port = chosen_of(card_of(0x2031));
        const SDMDevice* long_port = chosen_of(card_of(0x8031));
        ASSERT_NE(short_port, nullptr);
        ASSERT_NE(long_port, nullptr);
        // A base name that leaves the short model's name at 255 characters.
        const std::string short_prefix = model_of(short_port) + "_" + hba_of(short_port) + "_";
        const std::size_t room = 255 - (dir.size() + 1) - short_prefix.size();
        ASSERT_GT(room, 4u);
        const std::string base = std::string(room - 4, 'n') + ".dat";
        ASSERT_LT(model_of(short_port).size(), long_model.size());

        const Outcome o = run([&] { return FABWERKSaveAllCNABoardConfigToFiles((dir + "/" + base).c_str(), 3); });
        EXPECT_EQ(o.status, 360u);
        EXPECT_NE(o.printed.find("Unable to save current board config of HBA " + hba_of(long_port) + " (" + long_model +
                                 ") to the specific file!\n"),
                  std::string::npos)
            << o.printed;
        EXPECT_EQ(names_in(dir), std::set<std::string>{short_prefix + base});
        EXPECT_EQ((dir + "/" + short_prefix + base).size(), 255u);

        // No base name: every port fails, nothing is written.
        for (const char* given : {static_cast<const char*>(nullptr), ""}) {
            const Outcome none = run([&] { return FABWERKSaveAllCNABoardConfigToFiles(given, 3); });
            EXPECT_EQ(none.status, 360u);
            EXPECT_EQ(count_of(none.printed, "to the specific file!\n"), 2u) << none.printed;
        }
        EXPECT_EQ(names_in(dir), std::set<std::string>{short_prefix + base});
    });
}

// A failing save (no template installed) counts as a failure of the loop.
TEST(BrdCfgFactorySave, FailingSaveGivesTheSummaryCode) {
    on_factory_host(factory_host(), [] {
        remove_save_templates();
        const std::string dir = fresh_folder("failing");
        const Outcome o = run([&] { return FABWERKSaveAllFCBoardConfigToFiles((dir + "/fc.dat").c_str(), 3); });
        EXPECT_EQ(o.status, 360u);
        EXPECT_EQ(count_of(o.printed, "Unable to find Board Config template file for HBA "), 2u) << o.printed;
        EXPECT_TRUE(fs::is_empty(dir));
    });
}

// ---- the file names alone --------------------------------------------------------------------------

TEST(FactoryFileName, PrefixGoesOnTheLastComponent) {
    struct Case {
        const char* given;
        std::optional<std::string> expected;
    };
    const std::string at_limit = "d/" + std::string(255 - 4, 'x');
    const std::string past_limit = at_limit + "y";
    const Case cases[] = {
        {"base.dat", "P_base.dat"},
        {"/var/tmp/base.dat", "/var/tmp/P_base.dat"},
        {"rel/dir/base.dat", "rel/dir/P_base.dat"},
        {"dir/", "dir/P_"},
        {"", "P_"},
        {at_limit.c_str(), "d/P_" + std::string(255 - 4, 'x')},
        {past_limit.c_str(), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        const std::optional<std::string> got = morix::flash::prefixed_file_name(c.given, "P_");
        EXPECT_EQ(got, c.expected);
    }
    EXPECT_EQ(morix::flash::file_name_text("a/b\\c ..\t-_.Z9"), "a_b_c_.._-_.Z9");
}

}  // namespace
