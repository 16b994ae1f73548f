// The board configuration saved as a data file through the shipped
// templates: K4X region 0x71, Wenna regions 0x71 and 0xBA; each saved file
// taken back by its update leaves the region's bytes as they were (a later
// process reads them), and the saves' refusals happen before any file is
// written or, for a wrong region, before the flash is read.
#include "brdcfg_internal.h"

#include "morix/brdcfgupdate.h"
#include "morix/fcboardconfig.h"
#include "morix/regionaccess.h"

#include "../../../flash/tables/tests/tables_test_support.h"

#include "bksim/control.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace {

using namespace tablestest;
using bktest::json;

constexpr std::uint16_t kSubSystem = 0x0240;
constexpr std::uint64_t kCbReadFlash = 21;
constexpr std::uint32_t kFcBoardConfig = 0xBA;

json board_host(std::uint16_t device_id) { return famhost::config_table_description(device_id, kSubSystem); }

void keep_before(const Bytes& region) { write_bytes(scratch_path("saved-region-before.bin"), region); }
Bytes kept_before() { return file_bytes(scratch_path("saved-region-before.bin")); }

std::string saving(const SDMDevice* port, const std::string& file) {
    return "Saving current Board Config parameters of HBA " + hba_of(port) + " - " + model_of(port) + " to " + file +
           "...\n";
}

std::string saved(const SDMDevice* port, const std::string& file) {
    return "Current board config of HBA instance " + hba_of(port) + " (" + model_of(port) + ") has been saved as " +
           file + "!\n";
}

// Save, then update from the saved file: the region keeps its bytes.
TEST(BoardConfigSave, SavedFileUpdatesTheRegionToItsOwnBytes) {
    struct Case {
        const char* name;
        std::uint16_t device_id;
        std::uint32_t region;
        std::function<std::uint32_t(SDMDevice*, const char*)> save;
        std::function<std::uint32_t(SDMDevice*, const char*)> update;
        const char* update_said;
    };
    const Case cases[] = {
        {"K4X 0x71", 0x8021, BRDCFG_REGION, SaveAdapterBrdCfgToDatFile, UpdateAdapterBrdCfgFromDatFile,
         "Successful, please reboot for the change to take effect.\n"},
        {"Wenna 0x71", 0x8031, BRDCFG_REGION,
         [](SDMDevice* d, const char* f) { return SaveWennaAdapterBrdCfgToDatFile(d, f, BRDCFG_REGION); },
         UpdateWennaAdapterBrdCfgFromDatFile, "Success\n"},
        {"Wenna 0xBA", 0x8031, kFcBoardConfig,
         [](SDMDevice* d, const char* f) { return SaveWennaAdapterBrdCfgToDatFile(d, f, kFcBoardConfig); },
         [](SDMDevice* d, const char* f) { return UpdateFCBoardCfgFromDatFile(d, kFcBoardConfig, f); }, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const json host = board_host(c.device_id);
        fvtest::on_supported_host(host, [&] {
            install_shipped_templates();
            SDMDevice* port = first_port();
            keep_before(region_bytes(port, c.region));
            const std::string file = scratch_path("saved-board-config.dat");
            std::filesystem::remove(file);
            std::uint32_t status = 0xFFFF;
            const std::string said = fvtest::printed([&] { status = c.save(port, file.c_str()); });
            EXPECT_EQ(status, 0u);
            EXPECT_EQ(said, saving(port, file) + saved(port, file));
            ASSERT_TRUE(std::filesystem::exists(file));
            const std::string updated = fvtest::printed([&] { status = c.update(port, file.c_str()); });
            EXPECT_EQ(status, 0u) << updated;
            if (c.update_said != nullptr) {
                EXPECT_NE(updated.find(c.update_said), std::string::npos) << updated;
            }
        });
        fvtest::in_later_process(host, [&] { EXPECT_EQ(region_bytes(first_port(), c.region), kept_before()); });
    }
}

// The saves' refusals: nothing is written, and a wrong region or a
// virtual port is refused before the flash is read.
TEST(BoardConfigSave, Refusals) {
    fvtest::on_supported_host(with_virtual_port(board_host(0x8031)), [] {
        install_shipped_templates();
        SDMDevice* wenna = first_port();
        SDMDevice* virt = fvtest::port_of(9);
        ASSERT_NE(virt, nullptr);
        const std::string file = scratch_path("refused.dat");
        struct Case {
            const char* name;
            std::function<std::uint32_t()> call;
            std::uint32_t status;
            std::string said;
        };
        const Case cases[] = {
            {"wrong region", [&] { return SaveWennaAdapterBrdCfgToDatFile(wenna, file.c_str(), 0x72); }, 35,
             "Incorrect region number for HBA instance " + hba_of(wenna) + " - " + model_of(wenna) + "!\n"},
            {"Wenna save, virtual port",
             [&] { return SaveWennaAdapterBrdCfgToDatFile(virt, file.c_str(), BRDCFG_REGION); }, 286,
             "Option is not available with virtual port HBA (" + wwpn_of(virt) + ")!\n"},
            {"K4X save, virtual port", [&] { return SaveAdapterBrdCfgToDatFile(virt, file.c_str()); }, 286,
             "Ignored virtual HBA (" + wwpn_of(virt) + ")!\n"},
            {"K4X save without a record", [&] { return SaveAdapterBrdCfgToDatFile(nullptr, file.c_str()); }, 8,
             "No compatible HBA(s) found in current system !\n"},
            {"K4X save data on a Wenna port", [&] { return SaveBrdCfgDataToFile(wenna, file.c_str()); }, 121, ""},
            {"K4X save on a Wenna port", [&] { return SaveAdapterBrdCfgToDatFile(wenna, file.c_str()); }, 121,
             "Unable to save current board config of HBA " + hba_of(wenna) + " (" + model_of(wenna) +
                 ") to the specific file!\n"},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            std::uint32_t status = 0xFFFF;
            std::string said;
            const auto reads =
                bktest::journal_calls(kCbReadFlash, [&] { said = fvtest::printed([&] { status = c.call(); }); });
            EXPECT_EQ(status, c.status);
            EXPECT_EQ(said, c.said);
            EXPECT_TRUE(reads.empty()) << "the flash is not read";
            EXPECT_FALSE(std::filesystem::exists(file));
        }
    });
}

TEST(BoardConfigSave, TemplateLookup) {
    fvtest::on_supported_host(board_host(0x8021), [] {
        const std::string installed = install_shipped_templates();
        char path[256] = {};
        EXPECT_EQ(FindBrdCfgTemplateDir(path, 0, 0, 17, sizeof path), 0u);
        EXPECT_EQ(std::string(path), installed + "/nvramdefs/brdcfg.dat");
        EXPECT_EQ(FindBrdCfgTemplateDir(path, 0, 0, 21, sizeof path), 19u);
        EXPECT_EQ(FindBrdCfgTemplateDir(nullptr, 0, 0, 16, 256), 0xFFFFFFFFu);
        // A path cut to the buffer is not taken for the template.
        char small[16] = {};
        EXPECT_EQ(FindBrdCfgTemplateDir(small, 0, 0, 16, sizeof small), 194u);

        // Without the template the save ends before any output file.
        std::filesystem::remove(installed + "/nvramdefs/brdcfg.dat");
        EXPECT_EQ(FindBrdCfgTemplateDir(path, 0, 0, 18, sizeof path), 194u);
        SDMDevice* port = first_port();
        const std::string file = scratch_path("no-template.dat");
        std::uint32_t status = 0;
        const std::string said = fvtest::printed([&] { status = SaveAdapterBrdCfgToDatFile(port, file.c_str()); });
        EXPECT_EQ(status, 194u);
        EXPECT_EQ(said,
                  "Unable to find Board Config template file for HBA " + hba_of(port) + " (" + model_of(port) + ")!\n");
        EXPECT_FALSE(std::filesystem::exists(file));
    });
}

// XML: a K4X save is status 0 without the reboot flag, a Wenna save with it.
TEST(BoardConfigSave, XmlStatus) {
    struct Case {
        std::uint16_t device_id;
        std::function<std::uint32_t(SDMDevice*, const char*)> save;
        const char* status_text;
    };
    const Case cases[] = {
        {0x8021, SaveAdapterBrdCfgToDatFile, "<Status> 0 </Status>\n    <Reboot> 0 </Reboot>"},
        {0x8031, [](SDMDevice* d, const char* f) { return SaveWennaAdapterBrdCfgToDatFile(d, f, BRDCFG_REGION); },
         "<Status> 0 </Status>\n    <Reboot> 1 </Reboot>"},
    };
    for (const Case& c : cases) {
        fvtest::on_supported_host(board_host(c.device_id), [&] {
            install_shipped_templates();
            const std::string file = scratch_path("xml-saved.dat");
            std::uint32_t status = 0xFFFF;
            const std::string xml = printed_in_xml([&] { status = c.save(first_port(), file.c_str()); });
            EXPECT_EQ(status, 0u);
            EXPECT_NE(xml.find(c.status_text), std::string::npos) << xml;
            EXPECT_EQ(xml.find("Saving"), std::string::npos) << xml;
            EXPECT_TRUE(std::filesystem::exists(file));
        });
    }
}

}  // namespace
