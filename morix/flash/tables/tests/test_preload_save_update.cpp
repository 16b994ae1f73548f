// Saving an adapter's firmware preload table to a data file and writing one
// back: the round trip on every chip type that takes one (the active copy
// of chip type 27, in place), the adapter bytes chip type 15 keeps, the
// refusals and their messages (console and XML), the all-adapter update from
// payload folders, the factory commands, and the payload lookup itself.
#include "brdcfg_internal.h"
#include "morix/chiptype.h"
#include "fwtable_internal.h"
#include "morix/fwtableutils.h"
#include "morix/preloadtable.h"
#include "morix/regionaccess.h"
#include "morix/sdmdevice.h"
#include "morix/templatefolders.h"
#include "morix/tuvoprefs.h"
#include "xml_report_internal.h"

#include "../../update/src/modeltext.h"
#include "../../update/tests/flash_versions_host.h"
#include "config_table_hosts.h"
#include "sd_region_doubles.h"
#include "tables_test_support.h"

#include "bksdm/sd_api.h"
#include "brenik/byteorder.h"
#include "brenik/paths.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace tablestest;
using bktest::json;

constexpr std::uint16_t kSubSystem = 0x0175;
// The payload folder of the configuration-table adapters' subsystem ids.
constexpr char kPayloadFolder[] = "x1E6Bx0175";
constexpr std::uint32_t kPreload = FA_REGION_FW_PRELOAD;
constexpr std::uint32_t kSecondary = FA_REGION_FW_PRELOAD_SECONDARY;

// One adapter family of the preload tables.
struct Family {
    const char* name;
    std::uint16_t device_id;
    std::optional<int> chip_revision;
    std::size_t length;  // the bytes the table's checksum covers
    // The adapter's model text: the save writes the template's character
    // texts into the table it saves, so the adapter carries its template's.
    const char* model;
};

// The model texts fill the table's 32-byte character field: a data file
// writes blanks where the generator leaves zero bytes.
const Family kChip12{"chip type 12", 0x2532, std::nullopt, 0x100, "Brenik 8Gb FC Host Bus Adapter  "};
const Family kChip15Rev1{"chip type 15 revision 1", 0x8001, 1, 0x100, "Brenik Converged Network Adapter"};
const Family kChip15Rev2{"chip type 15 revision 2", 0x8001, 2, 0x100, "Brenik Converged Network Adapter"};
const Family kChip21{"chip type 21", 0x8031, std::nullopt, 0x2A00, "Brenik 16Gb Host Bus Adapter    "};
const Family kChip24{"chip type 24", 0x2031, std::nullopt, 0x2A00, "Brenik 16Gb Host Bus Adapter    "};
const Family kChip25{"chip type 25", 0x2261, std::nullopt, 0x100, "Brenik 32Gb Host Bus Adapter    "};
const Family kChip27{"chip type 27", 0x2281, std::nullopt, 0x100, "Brenik 64Gb Host Bus Adapter    "};

json image_status(std::uint32_t code, int mask, int gen) {
    return {{"code", code},
            {"contents", {{"image_status", {{"mask", mask}, {"gen_num", gen}, {"bad_checksum", false}}}}}};
}

// The host of one family's adapter; on chip type 27 `active_set` names the
// image set its status records make active (0: neither record).
json family_host(const Family& f, int active_set = 1) {
    json host = famhost::config_table_description(f.device_id, kSubSystem, f.chip_revision, f.model);
    // Chip revision 2 of chip type 15 takes no table of major version 3.
    if (f.chip_revision == 2) host["adapters"][0]["flash"]["preload_version"][0] = 4;
    if (f.device_id == kChip27.device_id) {
        json& regions = famhost::described_regions(host);
        if (active_set == 0) {
            regions.push_back(famhost::removed_region(0x95));
            regions.push_back(famhost::removed_region(0x96));
        } else {
            regions.push_back(image_status(0x95, active_set == 1 ? 1 : 0, 1));
            regions.push_back(image_status(0x96, active_set == 2 ? 1 : 0, active_set == 2 ? 2 : 0));
        }
    }
    return host;
}

// The payload lookup: installation folder first, then the current folder,
// folder names in upper-case hexadecimal.
TEST(FindMatchingPayloadFile, InstallationFolderFirstThenCurrentFolder) {
    fvtest::on_host(famhost::config_table_description(0x2261, kSubSystem), [] {
        const std::string install = brenik::paths::resolve("/opt/brenik-payload");
        const std::string current = brenik::paths::resolve("/var/tmp/payload-current");
        std::filesystem::create_directories(install);
        std::filesystem::create_directories(current);
        ASSERT_EQ(TUVOSetInstallationDir(install.c_str()), 0);
        ASSERT_EQ(TUVOSetCurrentDir(current.c_str()), 0);
        const std::string in_install = std::string(TUVOGetInstallationDir()) + "/x1234x00AB/fwa.dat";
        const std::string in_current = std::string(TUVOGetCurrentDir()) + "/x1234x00AB/fwa.dat";
        char path[PAYLOAD_PATH_SIZE];

        // Only under the current folder: the first try fails, the second finds it.
        write_file(in_current, "current");
        EXPECT_EQ(FindMatchingPayloadFile("fwa.dat", path, sizeof path, 0x00AB, 0x1234), 1);
        EXPECT_EQ(std::string(path), in_current);
        // In both: the installation's.
        write_file(in_install, "installed");
        EXPECT_EQ(FindMatchingPayloadFile("fwa.dat", path, sizeof path, 0x00AB, 0x1234), 1);
        EXPECT_EQ(std::string(path), in_install);
        // In neither: 0, the buffer holding the last path tried.
        EXPECT_EQ(FindMatchingPayloadFile("other.dat", path, sizeof path, 0x00AB, 0x1234), 0);
        EXPECT_EQ(std::string(path), std::string(TUVOGetCurrentDir()) + "/x1234x00AB/other.dat");
        // A folder named in lower case is not the adapter's.
        write_file(std::string(TUVOGetInstallationDir()) + "/xabcdx00ef/lower.dat", "lower");
        EXPECT_EQ(FindMatchingPayloadFile("lower.dat", path, sizeof path, 0x00EF, 0xABCD), 0);
        write_file(std::string(TUVOGetInstallationDir()) + "/xABCDx00EF/lower.dat", "upper");
        EXPECT_EQ(FindMatchingPayloadFile("lower.dat", path, sizeof path, 0x00EF, 0xABCD), 1);
        EXPECT_EQ(std::string(path), std::string(TUVOGetInstallationDir()) + "/xABCDx00EF/lower.dat");
        // A path cut to the buffer is not a file.
        char short_path[16];
        EXPECT_EQ(FindMatchingPayloadFile("fwa.dat", short_path, sizeof short_path, 0x00AB, 0x1234), 0);
        EXPECT_EQ(FindMatchingPayloadFile(nullptr, path, sizeof path, 0x00AB, 0x1234), 0);
        EXPECT_EQ(FindMatchingPayloadFile("fwa.dat", nullptr, sizeof path, 0x00AB, 0x1234), 0);
    });
}

// Save, then write the saved file back: one write with the reset allowed,
// and a later process reads the table as it was. On chip type 27 the copy
// of the active set is read and written in place; the other stays.
TEST(PreloadRoundTrip, SaveThenUpdateLeavesTheTableAsItWas) {
    struct Case {
        Family family;
        int active_set;
    };
    const Case cases[] = {
        {kChip12, 1}, {kChip15Rev1, 1}, {kChip15Rev2, 1}, {kChip21, 1},
        {kChip24, 1}, {kChip25, 1},     {kChip27, 1},     {kChip27, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.family.name) + " set " + std::to_string(c.active_set));
        const json host = family_host(c.family, c.active_set);
        const std::string data = scratch_path("roundtrip.dat");
        const std::string active_before = scratch_path("active.bin");
        const std::string other_before = scratch_path("other.bin");
        const std::uint32_t active = c.active_set == 2 ? kSecondary : kPreload;
        const bool two_copies = c.family.device_id == kChip27.device_id;
        fvtest::on_supported_host(host, [&] {
            install_shipped_templates();
            SDMDevice* port = first_port();
            const Bytes table = region_bytes(port, active);
            write_bytes(active_before, table);
            if (two_copies) write_bytes(other_before, region_bytes(port, active == kPreload ? kSecondary : kPreload));
            std::uint32_t status = 0xFFFF;
            const std::string saved =
                fvtest::printed([&] { status = SaveAdapterFirmwareTableToFile(port, data.c_str()); });
            ASSERT_EQ(status, 0u) << saved;
            const std::uint8_t* v = GetFwPreloadVersion()->FileVersion;
            char version[32];
            std::snprintf(version, sizeof version, "%d.%02d.%02d", v[0], v[1], v[2]);
            EXPECT_EQ(saved, "Saving current FW preload table of HBA " + hba_of(port) + " - " + model_of(port) +
                                 " to " + data + "...\nFirmware preload table " + version + " of HBA " + hba_of(port) +
                                 " saved successfully.\n");
            FreeFwPreloadVersion();

            sdregion::ex2().clear();
            const std::string updated =
                fvtest::printed([&] { status = UpdateAdapterFirmwareTableFromFile(port, data.c_str()); });
            EXPECT_EQ(status, 0u) << updated;
            EXPECT_EQ(updated, "Updating FW preload of HBA " + hba_of(port) + " - " + model_of(port) +
                                   "...\nSuccessful, please reboot for the changes to take effect.\n");
            EXPECT_EQ(sdregion::ex2().reset_words(), std::vector<SD_UINT16>{0}) << "one write, reset allowed";
        });
        fvtest::in_later_process(host, [&] {
            SDMDevice* port = first_port();
            const Bytes table = region_bytes(port, active);
            EXPECT_EQ(table, file_bytes(active_before));
            EXPECT_EQ(word_sum(table, 0, c.family.length), 0u);
            if (two_copies) {
                EXPECT_EQ(region_bytes(port, active == kPreload ? kSecondary : kPreload), file_bytes(other_before));
            }
        });
    }
}

// Chip type 15 keeps bytes 148-163 of the adapter's table whatever the file
// holds for them; the file's other bytes land, and the checksum is made anew.
TEST(PreloadUpdate, ChipType15KeepsTheAdaptersBytes) {
    for (const Family& f : {kChip15Rev1, kChip15Rev2}) {
        SCOPED_TRACE(f.name);
        expect_chip15_keeps_adapter_bytes(
            family_host(f), UpdateAdapterFirmwareTableFromFile,
            [](std::string text) {
                text = with_data_value(text, "Reserved (byte 160)", 0xA5A5A5A5);
                return with_data_value(text, "RISC Clock (MHz)", 0x2EE);
            },
            [](const Bytes& table) { EXPECT_EQ(brenik::le::load32(table.data() + 88), 0x2EEu) << "the file's clock"; });
    }
}

TEST(PreloadUpdate, PreserveCopiesOnlyTheKeptBytes) {
    Bytes current(0x1600), image(0x1600, 0xEE);
    for (std::size_t i = 0; i < current.size(); ++i) current[i] = static_cast<std::uint8_t>(i * 7 + 1);
    EXPECT_EQ(PreserveFirmwarePreloadData(nullptr, current.data()), -1);
    EXPECT_EQ(PreserveFirmwarePreloadData(image.data(), nullptr), -1);
    EXPECT_TRUE(std::all_of(image.begin(), image.end(), [](std::uint8_t b) { return b == 0xEE; }));
    struct Case {
        int chip;
        std::size_t from, count;
    };
    const Case cases[] = {{15, 148, 16}, {21, 128, 32}, {24, 5440, 32}, {25, 5440, 32}, {27, 5440, 32}, {12, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chip);
        Bytes out(image);
        if (c.chip == 15)
            EXPECT_EQ(PreserveFirmwarePreloadData(out.data(), current.data()), 0);
        else
            EXPECT_EQ(PreserveWennaFirmwarePreloadData(c.chip, out.data(), current.data()), 0);
        for (std::size_t i = 0; i < out.size(); ++i) {
            const bool kept = i >= c.from && i < c.from + c.count;
            ASSERT_EQ(out[i], kept ? current[i] : 0xEE) << i;
        }
    }
}

// The update's refusals in their order, each with its message and status,
// nothing written; then the driver's answers.
TEST(PreloadUpdate, RefusalsAndDriverAnswers) {
    const json host = tablestest::with_virtual_port(family_host(kChip25));
    fvtest::on_supported_host(host, [] {
        install_shipped_templates();
        SDMDevice* port = first_port();
        const std::string model = model_of(port);
        const std::string hba = hba_of(port);
        const std::string good = scratch_path("good.dat");
        ASSERT_EQ(SaveFwAreaDataToFile(port, good.c_str()), 0u);
        const std::string text = file_text(good);
        const std::string missing = scratch_path("missing.dat");
        const std::string empty = put_file("empty.dat", "");
        const std::string zero_sum = put_file("zero.dat", [&] {
            std::string t = text;
            set_data_value(t, "Checksum", 0);
            return t;
        }());
        const std::string bad_sum = put_file("badsum.dat", [&] {
            std::string t = text;
            set_data_value(t, "Checksum", data_value(t, "Checksum") + 1);
            return t;
        }());
        const std::string other_ids = put_file("ids.dat", with_data_value(text, "Subsystem Device ID", 0x0999, 16));
        const std::string other_kind = put_file("kind.dat", with_data_value(text, "Table Signature", 0xCABA3821));

        SDMDevice* virtual_port = fvtest::port_of(9);
        ASSERT_NE(virtual_port, nullptr);
        const std::string wwpn = tablestest::wwpn_of(virtual_port);
        expect_refusals(
            {
                {"no device", nullptr, good, 8, "Adapter not found!"},
                // The virtual port is refused before the file is looked at.
                {"virtual port", virtual_port, missing, 286,
                 "Option is not available with virtual port HBA (" + wwpn + ")!"},
                {"no file", port, missing, 1, "Unable to open file '" + missing + "' for reading!"},
                {"empty file", port, empty, 13, "Selected file (" + empty + ") appears to be corrupted!"},
                {"zero checksum", port, zero_sum, 14, "Selected file has incorrect checksum (" + zero_sum + ")!"},
                {"checksum differs", port, bad_sum, 12, "Selected file has invalid data (" + bad_sum + ")!"},
                {"other adapter's ids", port, other_ids, 11,
                 "Incorrect file for HBA " + hba + " (" + model + ") (ssvid or ssvid)!"},
                {"other table kind", port, other_kind, 35,
                 "Incorrect input data file for HBA " + hba + " (" + model + ")!"},
            },
            [](const Refusal& c) { return UpdateAdapterFirmwareTableFromFile(c.device, c.file.c_str()); },
            sdregion::ex2(), /*in_xml=*/true);

        // The driver kept the adapter from resetting: 201, a success with the
        // reboot flag.
        sdregion::ex2().clear();
        expect_reset_refused_in_xml(
            sdregion::ex2(), [&] { return UpdateAdapterFirmwareTableFromFile(port, good.c_str()); },
            PRELOAD_WRITTEN_RESET_DISABLED);
        EXPECT_EQ(sdregion::ex2().reset_words(), std::vector<SD_UINT16>{0});

        // Any other answer: 350 with the driver's code and text.
        sdregion::ex2().clear();
        sdregion::ex2().script({kDriverRefused});
        std::uint32_t status = 0xFFFF;
        const std::string text_out =
            fvtest::printed([&] { status = UpdateAdapterFirmwareTableFromFile(port, good.c_str()); });
        EXPECT_EQ(status, PRELOAD_WRITE_FAILED);
        EXPECT_EQ(text_out, "Updating FW preload of HBA " + hba + " - " + model + "...\n" +
                                write_failed_text("Firmware Preload Table", hba, kDriverRefused) + "\n");
        sdregion::ex2().clear();
    });
}

// A chip type without a preload table that can be written: 121 with its
// message, before the file is looked at.
TEST(PreloadUpdate, ChipTypeWithoutTableIsRefused) {
    json host = famhost::config_table_description(0x8044, kSubSystem);
    fvtest::on_supported_host(host, [] {
        SDMDevice* port = first_port();
        std::uint32_t status = 0xFFFF;
        const std::string text =
            fvtest::printed([&] { status = UpdateAdapterFirmwareTableFromFile(port, "/nonexistent.dat"); });
        EXPECT_EQ(status, PRELOAD_CHIP_REFUSED);
        EXPECT_EQ(text, "Operation not supported or disabled with current HBA " + hba_of(port) + " (" + model_of(port) +
                            ")!\n");
    });
}

// Chip type 27 whose status records are both gone: the update ends with 36
// before any write; the save still reads the copy the Part's rule names.
TEST(PreloadUpdate, Chip27WithoutActiveSetWritesNothing) {
    const json host = family_host(kChip27, 0);
    const std::string data = scratch_path("noset.dat");
    fvtest::on_supported_host(host, [&] {
        install_shipped_templates();
        SDMDevice* port = first_port();
        ASSERT_EQ(SaveFwAreaDataToFile(port, data.c_str()), 0u);
        const std::uint8_t* v = GetFwPreloadVersion()->FileVersion;
        const famhost::ConfigTableRow& row = *famhost::config_table_row(kChip27.device_id);
        EXPECT_EQ((std::array<std::uint8_t, 3>{v[0], v[1], v[2]}), row.secondary) << "0x107 was saved";
        sdregion::ex2().clear();
        std::uint32_t status = 0xFFFF;
        const std::string text =
            fvtest::printed([&] { status = UpdateAdapterFirmwareTableFromFile(port, data.c_str()); });
        EXPECT_EQ(status, PRELOAD_ACTIVE_COPY_UNKNOWN);
        EXPECT_EQ(text,
                  "Unable to retrieve firmware area data of this HBA " + hba_of(port) + " (" + model_of(port) + ")!\n");
        EXPECT_TRUE(sdregion::ex2().reset_words().empty());
    });
}

// The save's refusals and messages.
TEST(PreloadSave, RefusalsAndMessages) {
    // A chip type that the save does not refuse but that has no template
    // (26 here, as 14): the template check cannot open one.
    fvtest::on_supported_host(famhost::config_table_description(0x8044, kSubSystem), [] {
        install_shipped_templates();
        SDMDevice* port = first_port();
        ASSERT_EQ(CoreGetYDQType(port), 26);
        const std::string data = scratch_path("chip26.dat");
        std::uint32_t status = 0xFFFF;
        EXPECT_EQ(fvtest::printed([&] { status = SaveAdapterFirmwareTableToFile(port, data.c_str()); }),
                  "Cannot open default/template file!\n");
        EXPECT_EQ(status, 1u);
        EXPECT_FALSE(std::filesystem::exists(data));
    });

    const json host = tablestest::with_virtual_port(family_host(kChip25));
    fvtest::on_supported_host(host, [] {
        const std::string dir = install_shipped_templates();
        SDMDevice* port = first_port();
        const std::string data = scratch_path("refused.dat");
        std::uint32_t status = 0xFFFF;
        EXPECT_EQ(fvtest::printed([&] { status = SaveAdapterFirmwareTableToFile(nullptr, data.c_str()); }),
                  "No compatible HBA(s) found in current system !\n");
        EXPECT_EQ(status, 8u);
        SDMDevice* virtual_port = fvtest::port_of(9);
        ASSERT_NE(virtual_port, nullptr);
        const std::string ignored =
            fvtest::printed([&] { status = SaveAdapterFirmwareTableToFile(virtual_port, data.c_str()); });
        EXPECT_EQ(status, PRELOAD_VIRTUAL_PORT);
        EXPECT_EQ(ignored.rfind("Ignored virtual HBA (", 0), 0u) << ignored;

        // A template of another table kind: the check's status, though the
        // version step would succeed; no file.
        std::filesystem::copy_file(dir + "/nvramdefs/fwarea.dat", dir + "/nvramdefs/pfwa_t25.dat",
                                   std::filesystem::copy_options::overwrite_existing);
        bXmlOutPut = 1;
        const std::string xml = fvtest::printed([&] { status = SaveAdapterFirmwareTableToFile(port, data.c_str()); });
        bXmlOutPut = 0;
        EXPECT_EQ(status, 35u);
        EXPECT_NE(xml.find("<ErrorMsg> Incorrect input data file for HBA " + hba_of(port) + " (" + model_of(port) +
                           ")! </ErrorMsg>"),
                  std::string::npos)
            << xml;
        EXPECT_FALSE(std::filesystem::exists(data));
        // No template at all: 194.
        std::filesystem::remove(dir + "/nvramdefs/pfwa_t25.dat");
        EXPECT_EQ(fvtest::printed([&] { status = SaveAdapterFirmwareTableToFile(port, data.c_str()); }),
                  "Unable to find template file for HBA " + hba_of(port) + " (" + model_of(port) + ")!\n");
        EXPECT_EQ(status, TEMPLATE_FILE_MISSING);
    });
}

// The all-adapter update from payload folders: the installation folder
// before the current folder; a newer file is written, an equal or older one
// counts as done; a missing payload fails the run.
TEST(PreloadAllAdapters, PayloadFoldersDecide) {
    const json host = family_host(kChip25);
    const famhost::ConfigTableRow& row = *famhost::config_table_row(kChip25.device_id);
    const std::string base = scratch_path("base.dat");
    struct Case {
        const char* name;
        std::optional<int> installed_minor, current_minor;  // the payload's minor version, where one lies
        std::uint32_t status;
        std::uint8_t minor_after;
        std::size_t writes;  // the adapter's four ports share one table: the first one writes it
    };
    const std::uint8_t minor = row.version[1];
    const Case cases[] = {
        {"newer installed, older current", minor + 1, minor - 1, 0, static_cast<std::uint8_t>(minor + 1), 1},
        {"newer only in current", std::nullopt, minor + 2, 0, static_cast<std::uint8_t>(minor + 2), 1},
        {"equal", minor, std::nullopt, 0, minor, 0},
        {"older", minor - 1, std::nullopt, 0, minor, 0},
        {"missing", std::nullopt, std::nullopt, PRELOAD_WRITE_FAILED, minor, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fvtest::on_supported_host(host, [&] {
            const std::string install = install_shipped_templates();
            const std::string current = brenik::paths::resolve("/var/tmp/preload-current");
            std::filesystem::create_directories(current);
            ASSERT_EQ(TUVOSetCurrentDir(current.c_str()), 0);
            // The folders are the test root's: the earlier cases' payloads go.
            std::filesystem::remove_all(std::string(TUVOGetInstallationDir()) + "/" + kPayloadFolder);
            std::filesystem::remove_all(std::string(TUVOGetCurrentDir()) + "/" + kPayloadFolder);
            ASSERT_EQ(SaveFwAreaDataToFile(first_port(), base.c_str()), 0u);
            const std::string text = file_text(base);
            if (c.installed_minor)
                write_file(
                    std::string(TUVOGetInstallationDir()) + "/" + kPayloadFolder + "/fwa.dat",
                    with_data_value(text, "File Version Minor", static_cast<std::uint32_t>(*c.installed_minor), 16));
            if (c.current_minor)
                write_file(
                    std::string(TUVOGetCurrentDir()) + "/" + kPayloadFolder + "/fwa.dat",
                    with_data_value(text, "File Version Minor", static_cast<std::uint32_t>(*c.current_minor), 16));
            std::uint32_t status = 0xFFFF;
            sdregion::ex2().clear();
            const std::string text_out =
                fvtest::printed([&] { status = UpdateFWPreloadTableToAllHBAs("fwa.dat", 7, 0xFFFF); });
            EXPECT_EQ(status, c.status) << text_out;
            EXPECT_EQ(sdregion::ex2().reset_words().size(), c.writes);
            sdregion::ex2().clear();
            FreeFwPreloadVersion();
        });
        fvtest::in_later_process(host, [&] { EXPECT_EQ(region_bytes(first_port(), kPreload)[6], c.minor_after); });
    }
    // A family no update serves, and another subsystem device id: nobody
    // eligible, nothing to do.
    fvtest::on_supported_host(host, [] {
        EXPECT_EQ(UpdateFWPreloadTableToAllHBAs("fwa.dat", 2, 0xFFFF), 0u);
        EXPECT_EQ(UpdateFWPreloadTableToAllHBAs("fwa.dat", 7, 0x0999), 0u);
    });
}

TEST(PreloadAllAdapters, EmptyListIs215) {
    vhtest::on_view_host(bktest::host(json::array()), [] {
        ASSERT_EQ(GetMyDeviceList()->Head, nullptr);
        std::uint32_t status = 0xFFFF;
        EXPECT_EQ(fvtest::printed([&] { status = UpdateFWPreloadTableToAllHBAs("fwa.dat", 7, 0xFFFF); }),
                  "No compatible HBA(s) found in current system !\n");
        EXPECT_EQ(status, PRELOAD_NO_ADAPTERS);
        EXPECT_EQ(fvtest::printed([&] { status = FABWERKUpdateFirmwarePreloadTableFromFileToAllHBAs("x", 3, 0xFFFF); }),
                  "No compatible HBA(s) found in current system !\n");
        EXPECT_EQ(status, 8u);
    });
}

// The factory commands: which family code serves which chip type; a code
// no command serves is a failure (350), never a silent success.
TEST(PreloadFactory, FamilyCodesChooseTheAdapters) {
    const json host = family_host(kChip25);
    fvtest::on_supported_host(host, [] {
        install_shipped_templates();
        SDMDevice* port = first_port();
        const std::string data = scratch_path("factory.dat");
        ASSERT_EQ(SaveFwAreaDataToFile(port, data.c_str()), 0u);
        struct Case {
            const char* name;
            std::function<std::uint32_t()> call;
            std::uint32_t status;
            std::size_t writes;
        };
        const char* file = data.c_str();
        const Case cases[] = {
            {"port, code 7", [&] { return FABWERKUpdateFirmwarePreloadTableFromFileToHBAPort(port, file, 7); }, 0, 1},
            {"port, code 5 (FC)", [&] { return FABWERKUpdateFirmwarePreloadTableFromFileToHBAPort(port, file, 5); },
             350, 0},
            {"port, code 3", [&] { return FABWERKUpdateFirmwarePreloadTableFromFileToHBAPort(port, file, 3); }, 350, 0},
            {"port, code 4", [&] { return FABWERKUpdateFirmwarePreloadTableFromFileToHBAPort(port, file, 4); }, 350, 0},
            {"port, no device", [&] { return FABWERKUpdateFirmwarePreloadTableFromFileToHBAPort(nullptr, file, 7); },
             350, 0},
            {"all, code 7", [&] { return FABWERKUpdateFirmwarePreloadTableFromFileToAllHBAs(file, 7, 0xFFFF); }, 0, 1},
            {"all, code 7, other SSDID",
             [&] { return FABWERKUpdateFirmwarePreloadTableFromFileToAllHBAs(file, 7, 0x0999); }, 0, 0},
            {"all, code 5", [&] { return FABWERKUpdateFirmwarePreloadTableFromFileToAllHBAs(file, 5, 0xFFFF); }, 0, 0},
            {"all, code 9", [&] { return FABWERKUpdateFirmwarePreloadTableFromFileToAllHBAs(file, 9, 0xFFFF); }, 350,
             0},
            {"all, no file",
             [&] { return FABWERKUpdateFirmwarePreloadTableFromFileToAllHBAs("/nonexistent.dat", 7, 0xFFFF); }, 1, 0},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            sdregion::ex2().clear();
            std::uint32_t status = 0xFFFF;
            fvtest::printed([&] { status = c.call(); });
            EXPECT_EQ(status, c.status);
            EXPECT_EQ(sdregion::ex2().reset_words().size(), c.writes);
        }
        sdregion::ex2().clear();
    });
}

// A failed adapter stays the result of a factory run over several
// adapters, and the adapters after it are still written.
TEST(PreloadFactory, FirstFailureStaysTheResult) {
    json host = family_host(kChip25);
    json second = host["adapters"][0];
    second["serial"] = "CT2261B";
    json functions = famhost::port_functions(0x51, {5, 6, 7, 8});
    second["functions"] = functions;
    host["adapters"].push_back(second);
    const std::string data = scratch_path("two.dat");
    fvtest::on_supported_host(host, [&] {
        install_shipped_templates();
        ASSERT_EQ(SaveFwAreaDataToFile(first_port(), data.c_str()), 0u);
        sdregion::ex2().clear();
        sdregion::ex2().script({kDriverRefused});
        std::uint32_t status = 0xFFFF;
        fvtest::printed([&] { status = FABWERKUpdateFirmwarePreloadTableFromFileToAllHBAs(data.c_str(), 7, 0xFFFF); });
        EXPECT_EQ(status, PRELOAD_WRITE_FAILED);
        EXPECT_EQ(sdregion::ex2().reset_words().size(), 2u) << "the second adapter still written";
        sdregion::ex2().clear();
    });
}

// The debug conversion of a binary region file: the same data file as the
// save from the adapter; a short or missing binary file, or a region without
// a known image size, is refused.
TEST(PreloadSave, BinaryImageConvertsLikeTheAdaptersTable) {
    fvtest::on_supported_host(family_host(kChip21), [] {
        install_shipped_templates();
        SDMDevice* port = first_port();
        const std::string saved = scratch_path("saved.dat");
        ASSERT_EQ(SaveFwAreaDataToFile(port, saved.c_str()), 0u);
        Bytes image = region_bytes(port, kPreload);
        image.resize(0x40000, 0xFF);
        const std::string binary = scratch_path("region.bin");
        write_bytes(binary, image);
        const std::string converted = scratch_path("converted.dat");
        EXPECT_EQ(SaveDbgFwAreaDataToFile(port, kPreload, binary.c_str(), converted.c_str()), 0u);
        EXPECT_TRUE(file_text(converted) == file_text(saved)) << "the converted file differs from the saved one";

        const std::string short_binary = scratch_path("short.bin");
        write_bytes(short_binary, Bytes(image.begin(), image.end() - 1));
        EXPECT_EQ(SaveDbgFwAreaDataToFile(port, kPreload, short_binary.c_str(), converted.c_str()), 6u);
        EXPECT_EQ(SaveDbgFwAreaDataToFile(port, kPreload, scratch_path("none.bin").c_str(), converted.c_str()), 1u);
        EXPECT_EQ(SaveDbgFwAreaDataToFile(port, FA_REGION_MPI, binary.c_str(), converted.c_str()),
                  static_cast<std::uint32_t>(MORIX_TOOL_OUT_OF_MEMORY));
        EXPECT_EQ(SaveDbgFwAreaDataToFile(nullptr, kPreload, binary.c_str(), converted.c_str()), 8u);
    });
}

}  // namespace
