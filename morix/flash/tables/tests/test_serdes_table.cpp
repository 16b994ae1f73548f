// The serdes table as an operator handles it: its version record, the save
// to a data file and the update from one (one port, every port, factory
// commands), on the simulated adapters of each chip family. On chip type 27
// the update reads the running FC board config copy, writes the other and
// only then makes it active.
#include "morix/chiptype.h"
#include "morix/fwtableutils.h"
#include "morix/imagestatus.h"
#include "optionromfile_internal.h"
#include "morix/preloadtable.h"
#include "morix/regionaccess.h"
#include "morix/sdmdevice.h"
#include "morix/serdestable.h"
#include "morix/tablevalidation.h"
#include "xml_report_internal.h"

#include "../../update/src/modeltext.h"
#include "../../update/tests/flash_versions_host.h"
#include "../../update/tests/pelko_update_host.h"
#include "config_table_hosts.h"
#include "sd_region_doubles.h"
#include "tables_test_support.h"

#include "bksdm/sd_api.h"
#include "bksim/control.h"
#include "brenik/byteorder.h"
#include "brenik/testing/clock.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

using bktest::json;
using brenik::testing::seconds_with_clock;
using tablestest::Bytes;
using tablestest::file_bytes;
using tablestest::file_text;
using tablestest::first_port;
using tablestest::hba_of;
using tablestest::install_shipped_templates;
using tablestest::kDriverRefused;
using tablestest::kNotActivated;
using tablestest::model_of;
using tablestest::region_bytes;
using tablestest::scratch_path;
using tablestest::with_data_value;
using tablestest::write_bytes;
using tablestest::write_file;

constexpr std::uint16_t kSubSystem = 0x0175;
constexpr std::uint32_t kSerdes = FA_REGION_SERDES;
constexpr std::uint32_t kPrimary = FA_REGION_FC_BOARD_CONFIG;
constexpr std::uint32_t kSecondary = FA_REGION_FC_BOARD_CONFIG_SECONDARY;
constexpr std::uint16_t kChip12 = 0x2532;
constexpr std::uint16_t kChip15 = 0x8001;
constexpr std::uint16_t kChip21 = 0x8031;
constexpr std::uint16_t kChip24 = 0x2031;
constexpr std::uint16_t kChip25 = 0x2261;
constexpr std::uint16_t kChip27 = 0x2281;
constexpr std::uint16_t kAuxPrimary = 0x125;
constexpr std::uint32_t kAuxSignature = 0xFACEFAED;

std::uint8_t active_board_config(SDMDevice* port) {
    SD_ACTIVE_REGIONS active{};
    CoreGetActiveRegions(port, &active);
    return active.ActiveBoardConfig;
}

// The host of one configuration-table adapter. On chip type 27 `active`
// names the FC board config copy that runs (1 or 2), or 0 for neither
// image status record valid.
json serdes_host(std::uint16_t device_id, int active = 1, std::optional<int> chip_revision = std::nullopt) {
    json host = famhost::config_table_description(device_id, kSubSystem, chip_revision);
    if (device_id == kChip27) {
        json& regions = famhost::described_regions(host);
        if (active == 0) {
            regions.push_back(famhost::removed_region(0x95));
            regions.push_back(famhost::removed_region(0x96));
        } else if (active == 2) {
            // The primary auxiliary record alone, its bitmap naming the
            // board config: the secondary copy runs.
            regions.push_back(
                {{"code", kAuxPrimary},
                 {"contents",
                  {{"image_status", {{"mask", 1}, {"gen_num", 1}, {"components", 1}, {"signature", kAuxSignature}}}}}});
        }
    }
    return host;
}

std::string updated_text(const SDMDevice* port) {
    return "Updating FC board config of HBA " + hba_of(port) + " - " + model_of(port) +
           "...\nFC board config updated successfully (HBA instance " + hba_of(port) + " - " + model_of(port) +
           "). Please reboot the system.\n";
}

// What a call did to the flash, in order: each read (21) or write (22) by
// the first of `regions` it touches.
struct Step {
    std::uint64_t callback;
    std::uint32_t region;
    bool operator==(const Step&) const = default;
};

std::vector<Step> flash_steps(const std::vector<bksim::JournalEntry>& journal, const std::string& serial,
                              const std::vector<std::uint16_t>& regions) {
    std::vector<Step> steps;
    for (const bksim::JournalEntry& e : journal) {
        if (e.callback_id != pelkohost::kCbReadFlash && e.callback_id != pelkohost::kCbWriteFlash) continue;
        // The record: host number, whole length, start address, chunk offset.
        if (pelkohost::journal_word(e, 24) != 0) continue;
        const std::uint64_t start = pelkohost::journal_word(e, 16);
        const std::uint64_t length = pelkohost::journal_word(e, 8);
        for (const std::uint16_t code : regions) {
            const auto place = bksim::flash_region(serial, code);
            if (place && start < std::uint64_t{place->start} + place->size && start + length > place->start) {
                const Step step{e.callback_id, code};
                // Repeated reads of one region (its size query reads it too) count once.
                if (steps.empty() || !(steps.back() == step)) steps.push_back(step);
                break;
            }
        }
    }
    return steps;
}

// ---- the version record -------------------------------------------------------------

TEST(SerdesVersion, RecordHalvesAndTheirComparison) {
    fvtest::on_supported_host(serdes_host(kChip12), [] {
        install_shipped_templates();
        SDMDevice* port = first_port();
        FreeSerdesVersion();
        EXPECT_EQ(GetSerdesVersion(), nullptr);
        EXPECT_EQ(CompareSerdesTableVersion(), 0);

        // Chip type 12: the subminor is the minor byte again; the print shows two parts.
        ASSERT_EQ(GetSerdesVersionFromAdapter(port), 0u);
        const famhost::ConfigTableRow& row = *famhost::config_table_row(kChip12);
        const SSerdesVersion* kept = GetSerdesVersion();
        ASSERT_NE(kept, nullptr);
        EXPECT_EQ(
            (std::array<std::uint8_t, 3>{kept->AdapterVersion[0], kept->AdapterVersion[1], kept->AdapterVersion[2]}),
            (std::array<std::uint8_t, 3>{row.board_config[0], row.board_config[1], row.board_config[1]}));
        EXPECT_EQ(kept->NumberOfEntries, 16);
        EXPECT_EQ(brenik::le::load32(kept->AdapterSignature), FA_SIG_SERDES);
        EXPECT_EQ(fvtest::printed([&] { PrintSerdesPreloadVersionFromAdapter(port); }),
                  "FC board config version of the HBA:\n\tCurrent Version: v" + std::to_string(row.board_config[0]) +
                      "." + std::to_string(row.board_config[1]) + "\n");

        // A file with another entry count: the record's count is the last retrieve's.
        const std::string saved = scratch_path("serdes12.dat");
        ASSERT_EQ(SaveSerdesParametersToDatFile(port, kSerdes, saved.c_str()), 0u);
        write_file(saved, with_data_value(file_text(saved), "No of Serdes Entries", 9, 0, "Table Checksum"));
        ASSERT_EQ(GetSerdesVersionFromAdapter(port), 0u);
        ASSERT_EQ(GetSerdesVersionFromFile(port, saved.c_str()), 0u);
        kept = GetSerdesVersion();
        EXPECT_EQ(kept->NumberOfEntries, 9);
        EXPECT_EQ(kept->FileVersion[0], row.board_config[0]);
        EXPECT_EQ(kept->AdapterVersion[0], row.board_config[0]);
        EXPECT_EQ(CompareSerdesTableVersion(), 0);
        EXPECT_EQ(GetSerdesVersionFromFile(port, nullptr), SERDES_CHIP_REFUSED);
        EXPECT_EQ(GetSerdesVersionFromAdapter(nullptr), 8u);

        // Major and minor compare as numbers; the subminor takes no part.
        struct Case {
            std::array<std::uint8_t, 3> file, adapter;
            int sign;
        };
        const Case cases[] = {
            {{10, 0, 0}, {9, 0, 0}, 1}, {{9, 0, 0}, {10, 0, 0}, -1}, {{2, 10, 0}, {2, 9, 0}, 1},
            {{2, 9, 7}, {2, 9, 1}, 0},  {{1, 0, 0}, {1, 1, 0}, -1},
        };
        for (const Case& c : cases) {
            SSerdesVersion* record = GetSerdesVersion();
            std::memcpy(record->FileVersion, c.file.data(), 3);
            std::memcpy(record->AdapterVersion, c.adapter.data(), 3);
            const int order = CompareSerdesTableVersion();
            EXPECT_EQ((order > 0) - (order < 0), c.sign) << int{c.file[0]} << "." << int{c.file[1]};
        }
        FreeSerdesVersion();
        EXPECT_EQ(GetSerdesVersion(), nullptr);
        EXPECT_EQ(fvtest::printed([&] { PrintSerdesPreloadVersionFromFile(port); }),
                  "FC board config version of the file:\n\tCurrent Version: N/A\n");
    });
}

// Where each chip type keeps the version and entry count, through the display.
TEST(SerdesVersion, DisplayByChipType) {
    struct Case {
        std::uint16_t device_id;
        std::optional<int> revision;
        bool two_parts;
    };
    const Case cases[] = {{kChip12, std::nullopt, true},  {kChip15, 1, true},
                          {kChip21, std::nullopt, false}, {kChip24, std::nullopt, false},
                          {kChip25, std::nullopt, false}, {kChip27, std::nullopt, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device_id);
        fvtest::on_supported_host(serdes_host(c.device_id, 2, c.revision), [&] {
            SDMDevice* port = first_port();
            const auto v = famhost::config_table_row(c.device_id)->board_config;
            char line[160];
            if (c.two_parts)
                std::snprintf(line, sizeof line,
                              "FC board config version of HBA instance %u (%s) is %d.%02d (%x.%02x)\n",
                              port->DeviceNumber, model_of(port).c_str(), v[0], v[1], v[0], v[1]);
            else
                std::snprintf(line, sizeof line,
                              "FC board config version of HBA instance %u (%s) is %d.%02d.%02d (%x.%02x.%02x)\n",
                              port->DeviceNumber, model_of(port).c_str(), v[0], v[1], v[2], v[0], v[1], v[2]);
            std::uint32_t status = 0xFFFF;
            // The primary copy is read also where the secondary runs.
            EXPECT_EQ(fvtest::printed([&] { status = DisplayAdapterSerdesTablesVersion(port); }), line);
            EXPECT_EQ(status, 0u);
            EXPECT_EQ(GetSerdesVersion(), nullptr) << "the display frees the record";
        });
    }
}

// ---- save and update -------------------------------------------------------------------

// Save, then update from the saved file: a later process finds the table as
// it was (on chip type 27 the new active copy equals the old one). The write
// keeps the reset disabled; on 27 the running copy is read, the other
// written, then the auxiliary image status switched, in that order.
TEST(SerdesRoundTrip, SaveThenUpdateLeavesTheTableAsItWas) {
    struct Case {
        std::uint16_t device_id;
        std::optional<int> revision;
        int active;
    };
    const Case cases[] = {{kChip12, std::nullopt, 1}, {kChip15, 1, 1},
                          {kChip21, std::nullopt, 1}, {kChip24, std::nullopt, 1},
                          {kChip25, std::nullopt, 1}, {kChip27, std::nullopt, 1},
                          {kChip27, std::nullopt, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.device_id) + " active " + std::to_string(c.active));
        const json host = serdes_host(c.device_id, c.active, c.revision);
        const bool two_copies = c.device_id == kChip27;
        const std::uint32_t read = !two_copies ? (c.device_id == kChip12 || c.device_id == kChip15 ? kSerdes : kPrimary)
                                               : (c.active == 1 ? kPrimary : kSecondary);
        const std::uint32_t written = two_copies ? (read == kPrimary ? kSecondary : kPrimary) : read;
        const std::string data = scratch_path("roundtrip.dat");
        const std::string before = scratch_path("before.bin");
        fvtest::on_supported_host(host, [&] {
            install_shipped_templates();
            SDMDevice* port = first_port();
            write_bytes(before, region_bytes(port, read));
            std::uint32_t status = 0xFFFF;
            const std::string saved =
                fvtest::printed([&] { status = SaveAdapterSerdesRegionToFile(port, data.c_str()); });
            ASSERT_EQ(status, 0u) << saved;
            EXPECT_EQ(saved, "Saving current FC board config of HBA " + hba_of(port) + " - " + model_of(port) + " to " +
                                 data + "...\nCurrent FC board config table of HBA " + hba_of(port) +
                                 " has been saved to file " + data + ".\n");

            sdregion::ex2().clear();
            const std::string serial = famhost::config_table_serial(c.device_id);
            bksim::start_journal();
            const std::string updated =
                fvtest::printed([&] { status = UpdateAdapterSerdesRegionFromFile(port, data.c_str()); });
            const auto journal = bksim::stop_journal();
            EXPECT_EQ(status, 0u) << updated;
            EXPECT_EQ(updated, updated_text(port));
            // The table's write keeps the reset disabled; on chip type 27 the
            // image status records follow it.
            const std::vector<SD_UINT16> words = sdregion::ex2().reset_words();
            ASSERT_FALSE(words.empty());
            EXPECT_EQ(words.front(), 1);
            if (!two_copies) {
                EXPECT_EQ(words.size(), 1u) << "one write";
            }
            EXPECT_EQ(GetSerdesVersion(), nullptr);
            if (two_copies) {
                const std::vector<Step> expected = {{pelkohost::kCbReadFlash, static_cast<std::uint16_t>(read)},
                                                    {pelkohost::kCbWriteFlash, static_cast<std::uint16_t>(written)},
                                                    {pelkohost::kCbWriteFlash, kAuxPrimary}};
                std::vector<Step> steps = flash_steps(journal, serial, {kPrimary, kSecondary, kAuxPrimary, 0x126});
                // Only the first read and the writes matter for the order.
                std::vector<Step> order;
                for (const Step& s : steps)
                    if (s.callback == pelkohost::kCbWriteFlash || order.empty()) order.push_back(s);
                ASSERT_GE(order.size(), 3u);
                EXPECT_EQ(order[0], expected[0]);
                EXPECT_EQ(order[1], expected[1]);
                EXPECT_TRUE(order[2].region == kAuxPrimary || order[2].region == 0x126) << "the switch comes last";
            }
        });
        fvtest::in_later_process(host, [&] {
            SDMDevice* port = first_port();
            EXPECT_EQ(region_bytes(port, written), file_bytes(before));
            if (two_copies) {
                EXPECT_EQ(active_board_config(port), c.active == 1 ? 2 : 1) << "the written copy runs";
            }
        });
    }
}

// The write's answers: the reset refused counts as done; a failed write of
// the copy that does not run ends with 360 before any switch.
TEST(SerdesUpdate, DriverAnswersAndAFailedWriteOfTheInactiveCopy) {
    const json host = serdes_host(kChip27, 1);
    const std::string data = scratch_path("answers.dat");
    const std::string primary = scratch_path("primary.bin");
    fvtest::on_supported_host(host, [&] {
        install_shipped_templates();
        SDMDevice* port = first_port();
        ASSERT_EQ(SaveSerdesParametersToDatFile(port, kPrimary, data.c_str()), 0u);
        write_bytes(primary, region_bytes(port, kPrimary));

        // Every attempt of the writer fails (it retries a while).
        bksim::inject_region_status(famhost::config_table_serial(kChip27), static_cast<std::uint16_t>(kSecondary), 22,
                                    0x20000065, 1000);
        std::uint32_t status = 0xFFFF;
        const std::string text = fvtest::printed(
            [&] { seconds_with_clock([&] { status = UpdateAdapterSerdesRegionFromFile(port, data.c_str()); }); });
        bksim::clear_injections();
        EXPECT_EQ(status, SERDES_WRITE_FAILED);
        EXPECT_EQ(text, "Updating FC board config of HBA " + hba_of(port) + " - " + model_of(port) +
                            "...\nFailed to update FC board config table of HBA " + hba_of(port) + " (" +
                            model_of(port) + ")!\n");
        EXPECT_EQ(active_board_config(port), 1) << "no switch after a failed write";
    });
    fvtest::in_later_process(host, [&] {
        SDMDevice* port = first_port();
        EXPECT_EQ(active_board_config(port), 1);
        EXPECT_EQ(region_bytes(port, kPrimary), file_bytes(primary));
    });

    // Chip type 12 through the writer double: 0x20000100 is a success.
    fvtest::on_supported_host(serdes_host(kChip12), [] {
        install_shipped_templates();
        SDMDevice* port = first_port();
        const std::string file = scratch_path("reset.dat");
        ASSERT_EQ(SaveSerdesParametersToDatFile(port, kSerdes, file.c_str()), 0u);
        sdregion::ex2().clear();
        sdregion::ex2().script({kNotActivated});
        EXPECT_EQ(UpdateSerdesTableFromDatFile(port, kSerdes, file.c_str()), 0u);
        sdregion::ex2().script({kDriverRefused});
        EXPECT_EQ(UpdateSerdesTableFromDatFile(port, kSerdes, file.c_str()), SERDES_WRITE_FAILED);
        EXPECT_EQ(sdregion::ex2().reset_words(), (std::vector<SD_UINT16>{1, 1}));
        sdregion::ex2().clear();
    });
}

// A leftover flash request (Region 0 or the whole flash) does not steer a
// chip type 12 update: 0x2B is written and the request stays as it was.
TEST(SerdesUpdate, LeftoverFlashRequestIsNeitherReadNorWritten) {
    for (const std::uint32_t leftover : {0u, 0xFFu}) {
        SCOPED_TRACE(leftover);
        const json host = serdes_host(kChip12);
        fvtest::on_supported_host(host, [&] {
            install_shipped_templates();
            SDMDevice* port = first_port();
            const std::string data = scratch_path("request.dat");
            ASSERT_EQ(SaveSerdesParametersToDatFile(port, kSerdes, data.c_str()), 0u);
            // A newer major version in the file, so the later process can tell.
            write_file(data, with_data_value(file_text(data), "File Version Major", 9, 8, "Table Checksum"));
            SOptionROMRequest request{};
            request.Region = leftover;
            std::snprintf(request.FileName, sizeof request.FileName, "%s", "/tmp/other-job.bin");
            const SOptionROMRequest copy = request;
            SOptionROMRequest* saved = g_ptrOptionROMRequest;
            g_ptrOptionROMRequest = &request;
            const std::uint32_t status = UpdateAdapterSerdesRegionFromFile(port, data.c_str());
            g_ptrOptionROMRequest = saved;
            EXPECT_EQ(status, 0u);
            EXPECT_EQ(std::memcmp(&request, &copy, sizeof request), 0) << "the request is left as it was";
        });
        fvtest::in_later_process(host, [] { EXPECT_EQ(region_bytes(first_port(), kSerdes)[5], 9); });
    }
}

// Chip type 27 with neither image status record valid: the update ends with
// 36 before any write; the save still reads the copy the byte names (0x10B).
TEST(SerdesUpdate, UnknownActiveCopyWritesNothing) {
    fvtest::on_supported_host(serdes_host(kChip27, 0), [] {
        install_shipped_templates();
        SDMDevice* port = first_port();
        const std::string data = scratch_path("unknown.dat");
        ASSERT_EQ(SaveAdapterSerdesRegionToFile(port, data.c_str()), 0u);
        sdregion::ex2().clear();
        std::uint32_t status = 0xFFFF;
        const std::string text =
            fvtest::printed([&] { status = UpdateAdapterSerdesRegionFromFile(port, data.c_str()); });
        EXPECT_EQ(status, SERDES_READ_FAILED);
        EXPECT_NE(text.find("Failed to update FC board config table of HBA " + hba_of(port)), std::string::npos);
        EXPECT_TRUE(sdregion::ex2().reset_words().empty()) << "nothing written";
        // The all-port loop reports it as a status without a message of its own.
        fvtest::printed([&] { status = UpdateSerdesTableToAllHBAsFromFile(data.c_str()); });
        EXPECT_EQ(status, SERDES_UNLISTED_FAILURE);
        EXPECT_TRUE(sdregion::ex2().reset_words().empty()) << "nothing written";
    });
}

// The all-port update on chip type 27 with the secondary copy running builds
// on that copy (its FEC bits), writes the primary and makes it active.
TEST(SerdesAllAdapters, ActiveCopyIsTheBase) {
    const json host = serdes_host(kChip27, 2);
    const std::string data = scratch_path("all27.dat");
    const std::string running = scratch_path("running.bin");
    fvtest::on_supported_host(host, [&] {
        install_shipped_templates();
        SDMDevice* port = first_port();
        ASSERT_EQ(SaveAdapterSerdesRegionToFile(port, data.c_str()), 0u);
        write_bytes(running, region_bytes(port, kSecondary));
        const std::string serial = famhost::config_table_serial(kChip27);
        bksim::start_journal();
        std::uint32_t status = 0xFFFF;
        const std::string text = fvtest::printed([&] { status = UpdateSerdesTableToAllHBAsFromFile(data.c_str()); });
        const auto journal = bksim::stop_journal();
        EXPECT_EQ(status, 0u) << text;
        EXPECT_NE(text.find("Updating FC board config of HBA " + hba_of(port) + " - "), std::string::npos) << text;
        std::vector<Step> reads;
        for (const Step& s : flash_steps(journal, serial, {kPrimary, kSecondary}))
            if (s.callback == pelkohost::kCbReadFlash) reads.push_back(s);
        ASSERT_FALSE(reads.empty());
        EXPECT_EQ(reads.front().region, kSecondary) << "the running copy is read";
        EXPECT_EQ(GetSerdesVersion(), nullptr);
    });
    fvtest::in_later_process(host, [&] {
        SDMDevice* port = first_port();
        EXPECT_EQ(active_board_config(port), 1);
        const Bytes written = region_bytes(port, kPrimary);
        EXPECT_EQ(written, file_bytes(running));
        // The FEC enable bit (bit 7 of the byte below the host FEC support
        // byte) of each port as the secondary copy had it.
        const auto fec = famhost::config_table_row(kChip27)->secondary_fec;
        for (std::size_t n = 0; n < 4; ++n)
            EXPECT_EQ((written[0x336 + 0x3C0 * n - 4] >> 7) & 1, fec[n]) << "port " << n + 1;
    });
}

// Two adapters whose first write fails: the failure stays the result, the
// second adapter is still written.
TEST(SerdesAllAdapters, FirstFailureStaysTheResult) {
    json host = serdes_host(kChip12);
    json second = host["adapters"][0];
    second["serial"] = "CT2532B";
    second["functions"] = famhost::port_functions(0x51, {5, 6});
    host["adapters"].push_back(second);
    fvtest::on_supported_host(host, [] {
        install_shipped_templates();
        const std::string data = scratch_path("two.dat");
        ASSERT_EQ(SaveSerdesParametersToDatFile(first_port(), kSerdes, data.c_str()), 0u);
        sdregion::ex2().clear();
        sdregion::ex2().script({kDriverRefused});
        std::uint32_t status = 0xFFFF;
        const std::string text = fvtest::printed([&] { status = UpdateSerdesTableToAllHBAsFromFile(data.c_str()); });
        EXPECT_NE(text.find(tablestest::write_failed_text("Serdes Table", hba_of(first_port()), SERDES_WRITE_FAILED)),
                  std::string::npos)
            << text;
        EXPECT_EQ(status, SERDES_UNLISTED_FAILURE);
        EXPECT_EQ(sdregion::ex2().reset_words().size(), 2u) << "the second adapter still written";

        // The factory form counts the failure as 360.
        sdregion::ex2().clear();
        sdregion::ex2().script({kDriverRefused});
        fvtest::printed([&] { status = FABWERKUpdateFCSerdesAreaFromFileToAllHBAs(data.c_str(), 3, 0xFFFF); });
        EXPECT_EQ(status, SERDES_WRITE_FAILED);
        EXPECT_EQ(sdregion::ex2().reset_words().size(), 2u);
        sdregion::ex2().clear();
        // Another family code or subsystem id serves nobody.
        EXPECT_EQ(FABWERKUpdateFCSerdesAreaFromFileToAllHBAs(data.c_str(), 5, 0xFFFF), 0u);
        EXPECT_EQ(FABWERKUpdateFCSerdesAreaFromFileToAllHBAs(data.c_str(), 3, 0x0999), 0u);
        EXPECT_TRUE(sdregion::ex2().reset_words().empty());
    });
}

// The factory command serves family code 3 on chip type 12 only.
TEST(SerdesFactory, FamilyCodeAndChipType) {
    fvtest::on_supported_host(serdes_host(kChip15, 1, 1), [] {
        install_shipped_templates();
        const std::string data = scratch_path("factory15.dat");
        ASSERT_EQ(SaveSerdesParametersToDatFile(first_port(), kSerdes, data.c_str()), 0u);
        sdregion::ex2().clear();
        EXPECT_EQ(FABWERKUpdateFCSerdesAreaFromFileToHBAPort(first_port(), data.c_str(), 3), SERDES_WRITE_FAILED);
        EXPECT_TRUE(sdregion::ex2().reset_words().empty()) << "the adapter is not touched";
        EXPECT_EQ(fvtest::printed([&] { FABWERKUpdateFCSerdesAreaFromFileToHBAPort(nullptr, data.c_str(), 3); }),
                  "Adapter not found!\n");
    });
    fvtest::on_supported_host(serdes_host(kChip12), [] {
        install_shipped_templates();
        const std::string data = scratch_path("factory12.dat");
        ASSERT_EQ(SaveSerdesParametersToDatFile(first_port(), kSerdes, data.c_str()), 0u);
        sdregion::ex2().clear();
        EXPECT_EQ(FABWERKUpdateFCSerdesAreaFromFileToHBAPort(first_port(), data.c_str(), 5), SERDES_WRITE_FAILED);
        EXPECT_TRUE(sdregion::ex2().reset_words().empty());
        EXPECT_EQ(FABWERKUpdateFCSerdesAreaFromFileToHBAPort(first_port(), data.c_str(), 3), 0u);
        EXPECT_EQ(sdregion::ex2().reset_words(), std::vector<SD_UINT16>{1});
        sdregion::ex2().clear();
    });
}

// The commands' refusals and messages, on the console and in XML.
TEST(SerdesCommands, RefusalsAndMessages) {
    const json host = tablestest::with_virtual_port(serdes_host(kChip25));
    fvtest::on_supported_host(host, [] {
        install_shipped_templates();
        SDMDevice* port = first_port();
        const std::string hba = hba_of(port);
        const std::string model = model_of(port);
        const std::string good = scratch_path("good25.dat");
        ASSERT_EQ(SaveSerdesParametersToDatFile(port, kPrimary, good.c_str()), 0u);
        const std::string missing = scratch_path("missing.dat");
        const std::string empty = tablestest::put_file("empty25.dat", "");
        const std::string ids = tablestest::put_file(
            "ids25.dat", with_data_value(file_text(good), "Subsystem Device ID", 0x0999, 16, "Board Config Checksum"));
        SDMDevice* virtual_port = fvtest::port_of(9);
        ASSERT_NE(virtual_port, nullptr);
        const std::string wwpn = tablestest::wwpn_of(virtual_port);
        const std::string updating = "Updating FC board config of HBA " + hba + " - " + model + "...\n";
        tablestest::expect_refusals(
            {
                {"no device", nullptr, good, 8, "Adapter not found!"},
                {"virtual port", virtual_port, good, 286, "Ignored virtual HBA (" + wwpn + ")!"},
                {"no file", port, missing, 1, updating + "Cannot open default/template file!"},
                {"empty file", port, empty, 13, updating + "Selected file (" + empty + ") appears to be corrupted!"},
                {"other adapter's ids", port, ids, 11,
                 updating + "Incorrect file for HBA " + hba + " (" + model + ") (ssvid or ssvid)!"},
            },
            [](const tablestest::Refusal& c) { return UpdateAdapterSerdesRegionFromFile(c.device, c.file.c_str()); },
            sdregion::ex2());
        // In XML mode: a failed status element with the message, no progress line.
        std::uint32_t status = 0xFFFF;
        const std::string xml =
            tablestest::printed_in_xml([&] { status = UpdateAdapterSerdesRegionFromFile(port, ids.c_str()); });
        EXPECT_EQ(status, 11u);
        EXPECT_NE(xml.find("<Status> 1 </Status>\n    <ErrorMsg> Incorrect file for HBA " + hba), std::string::npos)
            << xml;
        EXPECT_EQ(xml.find("Updating"), std::string::npos);

        // The save: virtual port and no device.
        EXPECT_EQ(fvtest::printed([&] { status = SaveAdapterSerdesRegionToFile(virtual_port, good.c_str()); }),
                  "Ignored virtual HBA (" + wwpn + ")!\n");
        EXPECT_EQ(status, 286u);
        EXPECT_EQ(fvtest::printed([&] { status = SaveAdapterSerdesRegionToFile(nullptr, good.c_str()); }),
                  "No compatible HBA(s) found in current system !\n");
        EXPECT_EQ(status, 8u);
        // A region the layout does not list: the save cannot read the table.
        EXPECT_EQ(SaveSerdesParametersToDatFile(port, kSecondary, good.c_str()), SERDES_READ_FAILED);
        // A region without a serdes builder is not written back as read.
        EXPECT_EQ(UpdateSerdesTableFromDatFile(port, FA_REGION_MPI, good.c_str()), SERDES_CHIP_REFUSED);
        EXPECT_TRUE(sdregion::ex2().reset_words().empty());
    });
}

// The debug conversion of a binary serdes region picks its template by the
// serdes version record: 16 entries the small one, 17 the large one; the
// FC board config region the combined image's.
TEST(SerdesDebugConversion, TemplateFollowsTheVersionRecord) {
    for (const int entries : {16, 17}) {
        SCOPED_TRACE(entries);
        json host = serdes_host(kChip12);
        host["adapters"][0]["flash"]["serdes_entries"] = entries;
        fvtest::on_supported_host(host, [&] {
            install_shipped_templates();
            SDMDevice* port = first_port();
            const std::string saved = scratch_path("saved.dat");
            ASSERT_EQ(SaveSerdesParametersToDatFile(port, kSerdes, saved.c_str()), 0u);
            const std::string binary = scratch_path("serdes.bin");
            write_bytes(binary, region_bytes(port, kSerdes));
            const std::string converted = scratch_path("converted.dat");
            // Without a record the first template is taken: not the serdes table's.
            FreeSerdesVersion();
            ASSERT_EQ(SaveDbgFwAreaDataToFile(port, kSerdes, binary.c_str(), converted.c_str()), 0u);
            EXPECT_NE(file_text(converted), file_text(saved));
            ASSERT_EQ(GetSerdesVersionFromAdapter(port), 0u);
            ASSERT_EQ(SaveDbgFwAreaDataToFile(port, kSerdes, binary.c_str(), converted.c_str()), 0u);
            EXPECT_TRUE(file_text(converted) == file_text(saved)) << "the converted file differs from the saved one";
            FreeSerdesVersion();
        });
    }
    fvtest::on_supported_host(serdes_host(kChip21), [] {
        install_shipped_templates();
        SDMDevice* port = first_port();
        const std::string saved = scratch_path("saved21.dat");
        ASSERT_EQ(SaveSerdesParametersToDatFile(port, kPrimary, saved.c_str()), 0u);
        const std::string binary = scratch_path("board21.bin");
        write_bytes(binary, region_bytes(port, kPrimary));
        const std::string converted = scratch_path("converted21.dat");
        ASSERT_EQ(GetSerdesVersionFromAdapter(port), 0u);
        ASSERT_EQ(SaveDbgFwAreaDataToFile(port, kPrimary, binary.c_str(), converted.c_str()), 0u);
        EXPECT_TRUE(file_text(converted) == file_text(saved)) << "the converted file differs from the saved one";
        FreeSerdesVersion();
    });
}

}  // namespace
