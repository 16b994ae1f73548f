// FC board config writes from a data file (one port, the factory commands)
// and flash region updates from a file (one port, every port): each reads a
// region, builds it on top of what it holds and writes it back where it was
// read. Round trips over the simulated tables through the shipped
// templates, the refusals and their messages, the driver's answers, the
// family codes of the factory commands, and the first failure of a run over
// several adapters staying its result.
#include "morix/fcboardconfig.h"
#include "fwtable_internal.h"
#include "morix/fwtableutils.h"
#include "morix/preloadtable.h"
#include "morix/regionaccess.h"
#include "morix/regionupdate.h"
#include "morix/sdmdevice.h"
#include "morix/serdestable.h"
#include "morix/tablevalidation.h"
#include "xml_report_internal.h"

#include "../../update/src/modeltext.h"
#include "../../update/tests/flash_versions_host.h"
#include "config_table_hosts.h"
#include "sd_region_doubles.h"
#include "tables_test_support.h"

#include "bksdm/sd_api.h"
#include "brenik/byteorder.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>
#include "brenik/testing/source_tree.h"

namespace {

using namespace tablestest;
using bktest::json;

constexpr std::uint16_t kSubSystem = 0x0175;
constexpr std::uint16_t kSubVendor = famhost::kConfigTableSubVendor;
constexpr std::uint32_t kPreload = FA_REGION_FW_PRELOAD;
constexpr std::uint32_t kSerdes = FA_REGION_SERDES;
constexpr std::uint32_t kBoard = FA_REGION_FC_BOARD_CONFIG;
constexpr std::uint32_t kBoardCopy = FA_REGION_FC_BOARD_CONFIG_SECONDARY;
constexpr char kUpdated[] = "Successful, please reboot for the changes to take effect.\n";

// `table` written as a data file through the shipped template `name`.
void save_table(const Bytes& table, const char* name, const std::string& path) {
    const std::string tmpl = brenik::testing::source_path("morix/nvramdefs") + "/" + name;
    ASSERT_EQ(WriteFwAreaBufferToFile(table.data(), static_cast<std::uint32_t>(table.size()), tmpl.c_str(),
                                      path.c_str(), kSubSystem, kSubVendor),
              0u);
}

std::vector<SD_UINT16> written() { return sdregion::ex2().reset_words(); }

// One simulated table the templates describe.
struct Table {
    const char* name;
    std::uint16_t device_id;
    std::uint32_t region;
    const char* template_name;
    std::uint32_t serdes_start;  // 0: a serdes table of its own, one checksum
    std::uint32_t data_end;      // the bytes the template describes
};

const Table kBoardTables[] = {
    {"chip type 21", 0x8031, kBoard, "serdes_table_wenna.dat", 0x800, 0x1000},
    {"chip type 24", 0x2031, kBoard, "serdes_table_wenna.dat", 0x800, 0x1000},
    {"chip type 25", 0x2261, kBoard, "fbc_t25.dat", 0x1200, 0xEE00},
    {"chip type 27", 0x2281, kBoard, "fbc_t27.dat", 0x1200, 0xEE00},
    {"chip type 27, second copy", 0x2281, kBoardCopy, "fbc_t27.dat", 0x1200, 0xEE00},
};

void expect_checksums_valid(const Bytes& image, const Table& t) {
    if (t.serdes_start == 0) return;
    EXPECT_EQ(word_sum(image, 0, t.serdes_start), 0u) << "board config part";
    EXPECT_EQ(word_sum(image, t.serdes_start, t.data_end), 0u) << "serdes part";
}

// The adapter of a config table row. The preload save writes its
// template's character texts, so the adapter carries its template's model
// text: a saved preload file then matches the adapter's table.
json described(std::uint16_t device_id) {
    std::optional<std::string> model;
    switch (device_id) {
    case 0x8031: model = "Brenik 16Gb Host Bus Adapter    "; break;
    case 0x2261: model = "Brenik 32Gb Host Bus Adapter    "; break;
    case 0x2281: model = "Brenik 64Gb Host Bus Adapter    "; break;
    case 0x2532: model = "Brenik 8Gb FC Host Bus Adapter  "; break;
    default: break;
    }
    return famhost::config_table_description(device_id, kSubSystem, std::nullopt, model);
}

// Two adapters of the config table rows: the second on bus 0x51, host
// numbers 5 and up.
json two_adapters(std::uint16_t first, std::uint16_t second) {
    if (first == second) return with_second_adapter(described(first));
    return with_adapter(described(first), described(second)["adapters"][0]);
}

// ---- FC board config update of one port -------------------------------------

// The table saved and written back with a new minor version: one write with
// the reset disabled, of the region that was read; a later process reads the
// new version, the serdes part as it was and both checksums valid. On chip
// type 27 the other copy is left alone.
TEST(FCBoardConfigUpdate, WritesTheRegionItReadWithTheResetDisabled) {
    for (const Table& t : kBoardTables) {
        SCOPED_TRACE(t.name + std::string(" region ") + hex(t.region));
        const json host = famhost::config_table_description(t.device_id, kSubSystem);
        const std::string before = scratch_path("fbc-before.bin");
        const std::string other_before = scratch_path("fbc-other.bin");
        const std::string data = scratch_path("fbc.dat");
        const bool two_copies = t.device_id == 0x2281;
        const std::uint32_t other = t.region == kBoard ? kBoardCopy : kBoard;
        fvtest::on_supported_host(host, [&] {
            SDMDevice* port = first_port();
            Bytes table = region_bytes(port, t.region);
            write_bytes(before, table);
            if (two_copies) write_bytes(other_before, region_bytes(port, other));
            table[6] = static_cast<std::uint8_t>(table[6] + 1);
            save_table(table, t.template_name, data);
            sdregion::ex2().clear();
            std::uint32_t status = 0xFFFF;
            const std::string text =
                fvtest::printed([&] { status = UpdateFCBoardCfgFromDatFile(port, t.region, data.c_str()); });
            EXPECT_EQ(status, 0u) << text;
            EXPECT_EQ(text, "Updating FC board config of HBA instance " + hba_of(port) + " (" + model_of(port) +
                                ")...\nSuccess\n");
            EXPECT_EQ(written(), std::vector<SD_UINT16>{1}) << "one write, reset disabled";
        });
        fvtest::in_later_process(host, [&] {
            SDMDevice* port = first_port();
            const Bytes table = region_bytes(port, t.region);
            const Bytes old = file_bytes(before);
            ASSERT_EQ(table.size(), old.size());
            EXPECT_EQ(table[6], static_cast<std::uint8_t>(old[6] + 1));
            EXPECT_TRUE(std::equal(table.begin() + t.serdes_start, table.end(), old.begin() + t.serdes_start));
            expect_checksums_valid(table, t);
            if (two_copies) {
                EXPECT_EQ(region_bytes(port, other), file_bytes(other_before)) << "no copy switched";
            }
        });
    }
}

TEST(FCBoardConfigUpdate, RefusalsAndDriverAnswers) {
    const json host = tablestest::with_virtual_port(famhost::config_table_description(0x2261, kSubSystem));
    const std::string good = scratch_path("fbc-good.dat");
    fvtest::on_supported_host(host, [&] {
        SDMDevice* port = first_port();
        save_table(region_bytes(port, kBoard), "fbc_t25.dat", good);
        const std::string empty = put_file("fbc-empty.dat", "");
        SDMDevice* virtual_port = fvtest::port_of(9);
        ASSERT_NE(virtual_port, nullptr);
        // No message of their own.
        expect_refusals(
            {
                {"no device", nullptr, good, 8, "", kBoard},
                {"virtual port", virtual_port, "/nonexistent.dat", FCBC_VIRTUAL_PORT, "", kBoard},
                {"no file", port, "/nonexistent.dat", 1, "", kBoard},
                {"empty file", port, empty, 13, "", kBoard},
                {"region not in the layout", port, good, REGION_NOT_IN_LAYOUT, "", 0x1FF},
            },
            [](const Refusal& c) { return UpdateFCBoardCfgFromDatFile(c.device, c.region, c.file.c_str()); },
            sdregion::ex2());
        const std::string progress =
            "Updating FC board config of HBA instance " + hba_of(port) + " (" + model_of(port) + ")...\n";
        // Written, the reset refused: 201 and "Success".
        sdregion::ex2().clear();
        sdregion::ex2().script({kNotActivated});
        std::uint32_t status = 0xFFFF;
        EXPECT_EQ(fvtest::printed([&] { status = UpdateFCBoardCfgFromDatFile(port, kBoard, good.c_str()); }),
                  progress + "Success\n");
        EXPECT_EQ(status, FCBC_WRITTEN_RESET_DISABLED);
        // Any other answer comes back as it is.
        sdregion::ex2().clear();
        sdregion::ex2().script({kDriverRefused});
        EXPECT_EQ(fvtest::printed([&] { status = UpdateFCBoardCfgFromDatFile(port, kBoard, good.c_str()); }),
                  progress + "Failed\n");
        EXPECT_EQ(status, kDriverRefused);
        sdregion::ex2().clear();
    });
    // Another adapter's subsystem device id: the builder's 11, nothing written.
    fvtest::on_supported_host(famhost::config_table_description(0x2261, 0x0999), [&] {
        sdregion::ex2().clear();
        EXPECT_EQ(UpdateFCBoardCfgFromDatFile(first_port(), kBoard, good.c_str()), 11u);
        EXPECT_TRUE(written().empty());
    });
}

// Which family code serves which chip type: one port for the Part's pairs
// (27 with code 9 only), all ports for codes 3 and 7 only, never chip type 27.
TEST(FCBoardConfigFactory, FamilyCodesChooseThePorts) {
    struct Case {
        std::uint16_t device_id;
        const char* template_name;
        bool all_ports;
        std::uint32_t family;
        std::uint16_t filter;
        std::uint32_t status;
        std::size_t writes;
    };
    const Case cases[] = {
        {0x8031, "serdes_table_wenna.dat", false, 3, 0, 0, 1},
        {0x8031, "serdes_table_wenna.dat", false, 7, 0, FCBC_FACTORY_FAILED, 0},
        {0x2261, "fbc_t25.dat", false, 7, 0, 0, 1},
        {0x2261, "fbc_t25.dat", false, 8, 0, 0, 1},
        {0x2261, "fbc_t25.dat", false, 9, 0, FCBC_FACTORY_FAILED, 0},
        {0x2281, "fbc_t27.dat", false, 9, 0, 0, 1},
        {0x2281, "fbc_t27.dat", false, 7, 0, FCBC_FACTORY_FAILED, 0},
        {0x2281, "fbc_t27.dat", false, 8, 0, FCBC_FACTORY_FAILED, 0},
        {0x2031, "serdes_table_wenna.dat", true, 3, 0xFFFF, 0, 1},
        {0x2031, "serdes_table_wenna.dat", true, 3, kSubSystem, 0, 1},
        {0x2031, "serdes_table_wenna.dat", true, 3, 0x0999, 0, 0},
        {0x2261, "fbc_t25.dat", true, 7, 0xFFFF, 0, 1},
        {0x2261, "fbc_t25.dat", true, 8, 0xFFFF, 0, 0},
        {0x2281, "fbc_t27.dat", true, 9, 0xFFFF, 0, 0},
        {0x2281, "fbc_t27.dat", true, 7, 0xFFFF, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(hex(c.device_id) + (c.all_ports ? " all ports" : " one port") + " code " +
                     std::to_string(c.family) + " filter " + hex(c.filter));
        fvtest::on_supported_host(famhost::config_table_description(c.device_id, kSubSystem), [&] {
            SDMDevice* port = first_port();
            const std::string data = scratch_path("factory.dat");
            save_table(region_bytes(port, kBoard), c.template_name, data);
            sdregion::ex2().clear();
            std::uint32_t status = 0xFFFF;
            fvtest::printed([&] {
                status = c.all_ports ? FABWERKUpdateFCBoardConfigFromFileToAllHBAs(data.c_str(), c.family, c.filter)
                                     : FABWERKUpdateFCBoardConfigFromFileToHBAPort(port, data.c_str(), c.family);
            });
            EXPECT_EQ(status, c.status);
            EXPECT_EQ(written(), std::vector<SD_UINT16>(c.writes, 1));
            sdregion::ex2().clear();
        });
    }
}

TEST(FCBoardConfigFactory, RefusalsAndAFailedPort) {
    fvtest::on_supported_host(two_adapters(0x2261, 0x2261), [] {
        const std::string data = scratch_path("factory-two.dat");
        save_table(region_bytes(first_port(), kBoard), "fbc_t25.dat", data);
        std::uint32_t status = 0xFFFF;
        EXPECT_EQ(
            fvtest::printed([&] { status = FABWERKUpdateFCBoardConfigFromFileToHBAPort(nullptr, data.c_str(), 7); }),
            "Adapter not found!\n");
        EXPECT_EQ(status, FCBC_FACTORY_FAILED);
        EXPECT_EQ(fvtest::printed(
                      [&] { status = FABWERKUpdateFCBoardConfigFromFileToAllHBAs("/nonexistent.dat", 7, 0xFFFF); }),
                  "Unable to open file '/nonexistent.dat' for reading!\n");
        EXPECT_EQ(status, 1u);
        // The first adapter's write fails: 360, and the second is still written.
        sdregion::ex2().clear();
        sdregion::ex2().script({kDriverRefused});
        fvtest::printed([&] { status = FABWERKUpdateFCBoardConfigFromFileToAllHBAs(data.c_str(), 7, 0xFFFF); });
        EXPECT_EQ(status, FCBC_FACTORY_FAILED);
        EXPECT_EQ(written(), (std::vector<SD_UINT16>{1, 1}));
        sdregion::ex2().clear();
    });
    vhtest::on_view_host(bktest::host(json::array()), [] {
        std::uint32_t status = 0xFFFF;
        EXPECT_EQ(fvtest::printed([&] { status = FABWERKUpdateFCBoardConfigFromFileToAllHBAs("x.dat", 3, 0xFFFF); }),
                  "No compatible HBA(s) found in current system !\n");
        EXPECT_EQ(status, 8u);
    });
}

// ---- Flash region update of one port ----------------------------------------

// Each simulated table saved through its shipped template and written back
// from that file with the builder of the chip type: the same bytes, one
// write with the reset allowed.
TEST(RegionUpdate, RoundTripThroughTheShippedTemplates) {
    const Table tables[] = {
        {"chip type 12 serdes", 0x2532, kSerdes, "serdes_table.dat", 0, 0x120},
        {"chip type 15 serdes", 0x8001, kSerdes, "serdes_table_32.dat", 0, 0x220},
        kBoardTables[0],
        kBoardTables[2],
        kBoardTables[3],
    };
    for (const Table& t : tables) {
        SCOPED_TRACE(t.name);
        const json host = famhost::config_table_description(
            t.device_id, kSubSystem, t.device_id == 0x8001 ? std::optional<int>(1) : std::nullopt);
        const std::string before = scratch_path("region-before.bin");
        const std::string data = scratch_path("region.dat");
        fvtest::on_supported_host(host, [&] {
            SDMDevice* port = first_port();
            const Bytes table = region_bytes(port, t.region);
            write_bytes(before, table);
            save_table(table, t.template_name, data);
            sdregion::ex2().clear();
            std::uint32_t status = 0xFFFF;
            const std::string text =
                fvtest::printed([&] { status = UpdateSpecificFlashRegionFromFile(port, t.region, data.c_str()); });
            EXPECT_EQ(status, 0u) << text;
            EXPECT_EQ(text, "Updating selected flash sector of HBA " + hba_of(port) + " - " + model_of(port) + "...\n" +
                                kUpdated);
            EXPECT_EQ(written(), std::vector<SD_UINT16>{0}) << "one write, reset allowed";
            EXPECT_EQ(GetSerdesVersion(), nullptr) << "the serdes version record freed after the write";
        });
        fvtest::in_later_process(host, [&] {
            const Bytes table = region_bytes(first_port(), t.region);
            EXPECT_TRUE(table == file_bytes(before)) << "the table's bytes changed";
            expect_checksums_valid(table, t);
        });
    }
}

// Chip type 15's preload table keeps the adapter's bytes 148-163 whatever
// the file holds, and its checksum is made anew after they are taken over.
TEST(RegionUpdate, Chip15PreloadKeepsTheAdaptersBytes) {
    expect_chip15_keeps_adapter_bytes(
        famhost::config_table_description(0x8001, kSubSystem, 1, std::string("Brenik Converged Network Adapter")),
        [](SDMDevice* port, const char* file) { return UpdateSpecificFlashRegionFromFile(port, kPreload, file); });
}

TEST(RegionUpdate, OnePortRefusalsAndDriverAnswers) {
    const json host = tablestest::with_virtual_port(described(0x8031));
    fvtest::on_supported_host(host, [] {
        install_shipped_templates();
        SDMDevice* port = first_port();
        const std::string hba = hba_of(port);
        const std::string model = model_of(port);
        const std::string board = scratch_path("one-board.dat");
        save_table(region_bytes(port, kBoard), "serdes_table_wenna.dat", board);
        const std::string preload = scratch_path("one-preload.dat");
        ASSERT_EQ(SaveFwAreaDataToFile(port, preload.c_str()), 0u);
        const std::string empty = put_file("one-empty.dat", "");
        SDMDevice* virtual_port = fvtest::port_of(9);
        ASSERT_NE(virtual_port, nullptr);
        expect_refusals(
            {
                {"no device", nullptr, board, 8, "Adapter not found!", kBoard},
                {"virtual port", virtual_port, "/nonexistent.dat", REGION_UPDATE_VIRTUAL_PORT,
                 morix::flash::virtual_port_text(*virtual_port), kBoard},
                {"no file", port, "/nonexistent.dat", 1, "Unable to open file '/nonexistent.dat' for reading!", kBoard},
                {"empty file", port, empty, 13, "Selected file (" + empty + ") appears to be corrupted!", kBoard},
                {"region not in the layout", port, board, REGION_NOT_IN_LAYOUT,
                 "Unable to retrieve firmware area data of this HBA " + hba + " (" + model + ")!", 0x1FF},
                // Chip type 21 builds every region with the combined image's
                // builder: a preload data file, with its one checksum field, is
                // not a combined image.
                {"preload file on chip type 21", port, preload, 15, "Selected file has invalid data (" + preload + ")!",
                 kPreload},
            },
            [](const Refusal& c) { return UpdateSpecificFlashRegionFromFile(c.device, c.region, c.file.c_str()); },
            sdregion::ex2());

        // The reset refused: 201, a success with the reboot flag in XML mode.
        sdregion::ex2().clear();
        expect_reset_refused_in_xml(
            sdregion::ex2(), [&] { return UpdateSpecificFlashRegionFromFile(port, kBoard, board.c_str()); },
            REGION_UPDATE_WRITTEN_RESET_DISABLED);
        EXPECT_EQ(written(), std::vector<SD_UINT16>{0});

        // Any other answer: 34 with the driver's code and text.
        sdregion::ex2().clear();
        sdregion::ex2().script({kDriverRefused});
        std::uint32_t status = 0xFFFF;
        const std::string text =
            fvtest::printed([&] { status = UpdateSpecificFlashRegionFromFile(port, kBoard, board.c_str()); });
        EXPECT_EQ(status, REGION_UPDATE_WRITE_FAILED);
        EXPECT_EQ(text, "Updating selected flash sector of HBA " + hba + " - " + model + "...\n" +
                            write_failed_text("Serdes Table", hba, kDriverRefused) + "\n");
        sdregion::ex2().clear();
    });
}

// A chip type without an image builder would have its region written back
// as read: refused with 121 before the file or the region is looked at.
TEST(RegionUpdate, ChipTypeWithoutBuilderIsRefused) {
    fvtest::on_supported_host(famhost::config_table_description(0x8044, kSubSystem), [] {
        SDMDevice* port = first_port();
        sdregion::ex2().clear();
        std::uint32_t status = 0xFFFF;
        EXPECT_EQ(
            fvtest::printed([&] { status = UpdateSpecificFlashRegionFromFile(port, kPreload, "/nonexistent.dat"); }),
            "Operation not supported or disabled with current HBA " + hba_of(port) + " (" + model_of(port) + ")!\n");
        EXPECT_EQ(status, REGION_UPDATE_CHIP_REFUSED);
        EXPECT_TRUE(written().empty());
    });
}

// ---- Flash region update of every port --------------------------------------

using AllFn = std::uint32_t (*)(std::uint32_t, const char*);

struct Twin {
    const char* name;
    AllFn call;
    std::uint32_t not_activated;  // what a driver answer 0x20000100 becomes
    bool keeps_serdes_record;     // the last adapter's serdes versions stay
};

const Twin kTwins[] = {
    {"UpdateFirmwareTableFromFileToAllAdapters", UpdateFirmwareTableFromFileToAllAdapters, kNotActivated, true},
    {"UpdateAllHBAsWithSpecificFlashRegionFromFile", UpdateAllHBAsWithSpecificFlashRegionFromFile,
     REGION_UPDATE_WRITTEN_RESET_DISABLED, false},
};

// A payload of another chip family is refused for that adapter and the loop
// goes on: the adapter after it is written, and the refusal stays the result.
TEST(RegionUpdateAll, RefusedAdapterThenAGoodOneGivesTheRefusal) {
    const json host = two_adapters(0x8031, 0x2261);
    for (const Twin& twin : kTwins) {
        SCOPED_TRACE(twin.name);
        fvtest::on_supported_host(host, [&] {
            install_shipped_templates();
            SDMDevice* refused = fvtest::port_of(1);
            SDMDevice* good = fvtest::port_of(5);
            ASSERT_NE(refused, nullptr);
            ASSERT_NE(good, nullptr);
            const std::string data = scratch_path("pelko.dat");
            ASSERT_EQ(SaveFwAreaDataToFile(good, data.c_str()), 0u);
            sdregion::ex2().clear();
            std::uint32_t status = 0xFFFF;
            const std::string text = fvtest::printed([&] { status = twin.call(kPreload, data.c_str()); });
            EXPECT_EQ(status, 35u) << text;
            EXPECT_NE(
                text.find("Incorrect input data file for HBA " + hba_of(refused) + " (" + model_of(refused) + ")!\n"),
                std::string::npos)
                << text;
            EXPECT_NE(
                text.find("Updating FW preload of HBA " + hba_of(good) + " - " + model_of(good) + "...\n" + kUpdated),
                std::string::npos)
                << text;
            EXPECT_EQ(written(), std::vector<SD_UINT16>{0}) << "the good adapter written, reset allowed";
            sdregion::ex2().clear();
        });
    }
}

// A failed write followed by a good one: the failure (350 for the preload
// table, 360 for any other) stays the result, and both adapters are written.
TEST(RegionUpdateAll, FailedWriteThenAGoodOneGivesTheFailure) {
    struct Case {
        const char* name;
        std::uint16_t device_id;
        std::uint32_t region;
        const char* template_name;  // null: the preload save
        std::uint32_t status;
        const char* progress;
        const char* table;
    };
    const Case cases[] = {
        {"preload, chip type 25", 0x2261, kPreload, nullptr, REGION_UPDATE_PRELOAD_WRITE_FAILED,
         "Updating FW preload of HBA ", "Firmware Preload Table"},
        {"preload, chip type 27", 0x2281, kPreload, nullptr, REGION_UPDATE_PRELOAD_WRITE_FAILED,
         "Updating FW preload of HBA ", "Firmware Preload Table"},
        {"serdes, chip type 12", 0x2532, kSerdes, "serdes_table.dat", REGION_UPDATE_TABLE_WRITE_FAILED,
         "Updating FC board config of HBA ", "Serdes Table"},
    };
    for (const Case& c : cases) {
        for (const Twin& twin : kTwins) {
            SCOPED_TRACE(std::string(c.name) + " " + twin.name);
            fvtest::on_supported_host(two_adapters(c.device_id, c.device_id), [&] {
                install_shipped_templates();
                SDMDevice* port = fvtest::port_of(1);
                ASSERT_NE(port, nullptr);
                const std::string data = scratch_path("all.dat");
                if (c.template_name != nullptr)
                    save_table(region_bytes(port, c.region), c.template_name, data);
                else
                    ASSERT_EQ(SaveFwAreaDataToFile(port, data.c_str()), 0u);
                sdregion::ex2().clear();
                sdregion::ex2().script({kDriverRefused});
                std::uint32_t status = 0xFFFF;
                const std::string text = fvtest::printed([&] { status = twin.call(c.region, data.c_str()); });
                EXPECT_EQ(status, c.status) << text;
                const std::string failed = write_failed_text(c.table, hba_of(port), kDriverRefused);
                EXPECT_NE(text.find(c.progress + hba_of(port) + " - " + model_of(port) + "...\n" + failed),
                          std::string::npos)
                    << text;
                EXPECT_EQ(written(), (std::vector<SD_UINT16>{0, 0})) << "the second adapter still written";
                if (c.region == kSerdes) {
                    EXPECT_EQ(GetSerdesVersion() != nullptr, twin.keeps_serdes_record);
                }
                sdregion::ex2().clear();
            });
        }
    }
}

TEST(RegionUpdateAll, DriverAnswersAndRefusals) {
    for (const Twin& twin : kTwins) {
        SCOPED_TRACE(twin.name);
        fvtest::on_supported_host(described(0x2261), [&] {
            install_shipped_templates();
            const std::string data = scratch_path("answers.dat");
            ASSERT_EQ(SaveFwAreaDataToFile(first_port(), data.c_str()), 0u);
            sdregion::ex2().clear();
            sdregion::ex2().script({kNotActivated});
            std::uint32_t status = 0xFFFF;
            fvtest::printed([&] { status = twin.call(kPreload, data.c_str()); });
            EXPECT_EQ(status, twin.not_activated);
            EXPECT_EQ(written(), std::vector<SD_UINT16>{0});
            // In XML mode one document, the adapter's success record with the
            // reboot flag inside its adapter element, no progress line.
            sdregion::ex2().clear();
            const std::string xml = printed_in_xml([&] { status = twin.call(kPreload, data.c_str()); });
            EXPECT_EQ(status, 0u);
            EXPECT_EQ(xml.rfind("<?xml", 0), 0u) << xml;
            const std::size_t record = xml.find("<Status> 0 </Status>\n    <Reboot> 1 </Reboot>");
            EXPECT_NE(record, std::string::npos) << xml;
            EXPECT_LT(xml.find("<HBA"), record) << xml;
            EXPECT_TRUE(xml.ends_with("</Brenik>\n")) << xml;
            EXPECT_EQ(xml.find("Updating"), std::string::npos) << xml;
            // A region the twins do not serve: every adapter skipped.
            sdregion::ex2().clear();
            EXPECT_EQ(fvtest::printed([&] { status = twin.call(kBoard, data.c_str()); }), "");
            EXPECT_EQ(status, 0u);
            EXPECT_TRUE(written().empty());
            EXPECT_EQ(fvtest::printed([&] { status = twin.call(kPreload, "/nonexistent.dat"); }),
                      "Unable to open file '/nonexistent.dat' for reading!\n");
            EXPECT_EQ(status, 1u);
        });
        vhtest::on_view_host(bktest::host(json::array()), [&] {
            std::uint32_t status = 0xFFFF;
            EXPECT_EQ(fvtest::printed([&] { status = twin.call(kSerdes, "x.dat"); }),
                      "No compatible HBA(s) found in current system !\n");
            EXPECT_EQ(status, 8u);
        });
    }
}

// The twins refuse a chip type outside their list with its message even for
// the serdes region; the one-port update's gate only lacks a builder for it.
TEST(RegionUpdateAll, ChipTypeOutsideTheListIsRefusedWithItsMessage) {
    fvtest::on_supported_host(famhost::config_table_description(0x8044, kSubSystem), [] {
        SDMDevice* port = first_port();
        const std::string data = put_file("any.dat", "[0-FFh] Anything = 1\r\n");
        sdregion::ex2().clear();
        for (const Twin& twin : kTwins) {
            SCOPED_TRACE(twin.name);
            std::uint32_t status = 0xFFFF;
            const std::string text = fvtest::printed([&] { status = twin.call(kSerdes, data.c_str()); });
            EXPECT_EQ(text.find("Operation not supported or disabled with current HBA " + hba_of(port) + " (" +
                                model_of(port) + ")!\n"),
                      0u)
                << text;
            EXPECT_EQ(status, 0u) << "a refused chip type sets no status";
        }
        EXPECT_TRUE(written().empty());
    });
}

}  // namespace
