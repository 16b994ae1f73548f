// The management processor's configuration table (chip type 15, region
// 0x41) as an operator handles it: its version record, the version read from
// the adapter and from a data file, the save to a data file and the updates
// of one adapter and of every adapter, with their messages on the console
// and in XML.
#include "morix/fwtableutils.h"
#include "morix/mpi.h"
#include "morix/regionaccess.h"
#include "morix/sdmdevice.h"
#include "morix/tablevalidation.h"
#include "morix/templatefolders.h"
#include "xml_report_internal.h"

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
#include <regex>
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
using tablestest::write_bytes;
using tablestest::write_file;

using Version = std::array<std::uint8_t, 3>;

constexpr std::uint16_t kSubSystem = 0x0175;
constexpr std::uint16_t kChip15 = 0x8001;
constexpr std::uint16_t kChip21 = 0x8031;
constexpr std::uint16_t kChip12 = 0x2532;
constexpr std::uint32_t kMpi = FA_REGION_MPI;
constexpr std::size_t kRegionSize = 0x10000;
// The three checksummed blocks: header and common area, port 0, port 1.
constexpr std::array<std::pair<std::size_t, std::size_t>, 3> kBlocks = {{{0, 1280}, {1280, 2816}, {2816, 4352}}};

Version version_of(const std::uint8_t* v) { return {v[0], v[1], v[2]}; }

// A table as the adapter holds it: the header (signature, sizes, port
// offsets, subsystem ids, version word), a few bytes in each block and past
// the blocks, and each block's checksum making its word sum 0.
Bytes mpi_image(const Version& v, std::uint16_t sub_device = kSubSystem, std::size_t size = kRegionSize) {
    Bytes b(size, 0);
    brenik::le::store32(b.data(), FA_SIG_MPI);
    brenik::le::store32(b.data() + 8, 0x20);
    brenik::le::store32(b.data() + 12, 0x10E0);
    brenik::le::store32(b.data() + 16, 0x500);
    brenik::le::store32(b.data() + 20, 0xB00);
    brenik::le::store16(b.data() + 24, famhost::kConfigTableSubVendor);
    brenik::le::store16(b.data() + 26, sub_device);
    brenik::le::store32(b.data() + 28, std::uint32_t{v[0]} << 16 | std::uint32_t{v[1]} << 8 | v[2]);
    if (size < 4352) return b;
    b[200] = 0x11;
    b[1300] = 0x5A;
    b[3000] = 0x3C;
    if (size > 0x2000) b[0x2000] = 0x77;  // past the blocks: kept as the adapter has it
    for (const auto& [from, to] : kBlocks)
        brenik::le::store32(b.data() + from + 4, 0u - tablestest::word_sum(b, from, to - 1));
    return b;
}

// The chip type 15 host with region 0x41 holding `image`.
json mpi_host(const Bytes& image = mpi_image({2, 4, 1}), std::uint16_t device_id = kChip15) {
    json host = famhost::config_table_description(device_id, kSubSystem, 1);
    famhost::described_regions(host).push_back(
        {{"code", kMpi}, {"start", 0x160000}, {"size", image.size()}, {"contents", {{"hex", famhost::hex_of(image)}}}});
    return host;
}

// The same host with a second chip type 15 adapter (its own serial number).
json two_adapter_host(const Bytes& image = mpi_image({2, 4, 1})) {
    return tablestest::with_second_adapter(mpi_host(image));
}

// Whether `journal` holds a flash read or write.
bool touched_flash(const std::vector<bksim::JournalEntry>& journal) {
    for (const bksim::JournalEntry& e : journal)
        if (e.callback_id == pelkohost::kCbReadFlash || e.callback_id == pelkohost::kCbWriteFlash) return true;
    return false;
}

std::string saved_text(const SDMDevice* port, const std::string& file, const std::string& version) {
    return "Saving current MPI config table of HBA " + hba_of(port) + " - " + model_of(port) + " to " + file +
           "...\nMpi Configuration " + version + " of HBA " + hba_of(port) + " saved successfully.\n";
}

std::string updating_text(const SDMDevice* port) {
    return "Updating MPI config table of HBA " + hba_of(port) + " - " + model_of(port) + "...\n";
}

// ---- the version record ------------------------------------------------------------

// The header's last word gives the version; an image without a whole
// header leaves the record as it was; each half is filled on its own.
TEST(MpiVersion, RecordFromImageHeaders) {
    FreeMpiCfgVersion();
    EXPECT_EQ(GetMpiCfgVersion(), nullptr);
    EXPECT_EQ(CompareMpiCfgVersion(), 0) << "no record";

    const Bytes header = mpi_image({3, 10, 5}, kSubSystem, MPI_CFG_HEADER_BYTES);
    EXPECT_EQ(GetMpiCfgVersionFromBuffer(header.data(), MPI_CFG_HEADER_BYTES - 1, 0), MPI_IMAGE_TOO_SHORT);
    EXPECT_EQ(GetMpiCfgVersionFromBuffer(nullptr, MPI_CFG_HEADER_BYTES, 0), MPI_IMAGE_TOO_SHORT);
    EXPECT_EQ(GetMpiCfgVersion(), nullptr) << "no record made for an image without a header";

    ASSERT_EQ(GetMpiCfgVersionFromBuffer(header.data(), MPI_CFG_HEADER_BYTES, 0), 0u);
    const SMpiCfgVersion* kept = GetMpiCfgVersion();
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(version_of(kept->AdapterVersion), (Version{3, 10, 5}));
    EXPECT_EQ(version_of(kept->FileVersion), (Version{0, 0, 0})) << "created zero-filled";

    // Any `fromFile` other than 1 is the adapter's half.
    const Bytes other = mpi_image({1, 2, 3}, kSubSystem, 64);
    ASSERT_EQ(GetMpiCfgVersionFromBuffer(other.data(), 64, 2), 0u);
    EXPECT_EQ(version_of(kept->AdapterVersion), (Version{1, 2, 3}));
    ASSERT_EQ(GetMpiCfgVersionFromBuffer(header.data(), MPI_CFG_HEADER_BYTES, 1), 0u);
    EXPECT_EQ(version_of(kept->FileVersion), (Version{3, 10, 5}));
    EXPECT_EQ(version_of(kept->AdapterVersion), (Version{1, 2, 3})) << "the other half stays";
    // A short image changes neither half.
    EXPECT_EQ(GetMpiCfgVersionFromBuffer(other.data(), 16, 1), MPI_IMAGE_TOO_SHORT);
    EXPECT_EQ(version_of(kept->FileVersion), (Version{3, 10, 5}));

    EXPECT_EQ(RetrieveMpiCfgFileVersion(nullptr, header.data(), 0), 8u);
    FreeMpiCfgVersion();
    EXPECT_EQ(GetMpiCfgVersion(), nullptr);
}

// The file version against the adapter version, each part as a number.
TEST(MpiVersion, ComparedAsNumbers) {
    struct Case {
        Version file, adapter;
        int sign;
    };
    const Case cases[] = {
        {{1, 10, 0}, {1, 9, 0}, 1},  // a text comparison would put 1.10.0 first
        {{1, 9, 0}, {1, 10, 0}, -1}, {{10, 0, 0}, {9, 255, 255}, 1}, {{2, 4, 10}, {2, 4, 9}, 1},
        {{2, 4, 1}, {2, 4, 1}, 0},   {{0, 0, 0}, {0, 0, 1}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.file[0]) + "." + std::to_string(c.file[1]) + "." + std::to_string(c.file[2]));
        const Bytes file = mpi_image(c.file, kSubSystem, MPI_CFG_HEADER_BYTES);
        const Bytes adapter = mpi_image(c.adapter, kSubSystem, MPI_CFG_HEADER_BYTES);
        ASSERT_EQ(GetMpiCfgVersionFromBuffer(file.data(), MPI_CFG_HEADER_BYTES, 1), 0u);
        ASSERT_EQ(GetMpiCfgVersionFromBuffer(adapter.data(), MPI_CFG_HEADER_BYTES, 0), 0u);
        const int order = CompareMpiCfgVersion();
        EXPECT_EQ((order > 0) - (order < 0), c.sign);
    }
    FreeMpiCfgVersion();
}

// The adapter's version from region 0x41 and the file's from a data file,
// and the prints of both.
TEST(MpiVersion, FromAdapterAndFromDataFile) {
    fvtest::on_supported_host(mpi_host(mpi_image({3, 10, 5})), [] {
        install_shipped_templates();
        SDMDevice* port = first_port();
        FreeMpiCfgVersion();
        EXPECT_EQ(fvtest::printed([&] { PrintMpiCfgVersionFromAdapter(port); }),
                  "MPI config version of the HBA:\n\t    Current Version: N/A\n");
        ASSERT_EQ(GetMpiCfgVersionFromAdapter(port), 0u);
        EXPECT_EQ(version_of(GetMpiCfgVersion()->AdapterVersion), (Version{3, 10, 5}));
        EXPECT_EQ(fvtest::printed([&] { PrintMpiCfgVersionFromAdapter(port); }),
                  "MPI config version of the HBA:\n\t    Current Version: 3.10.05\n");

        // A saved file whose version word says 3.11.0 is newer, as a number.
        const std::string data = scratch_path("version.dat");
        ASSERT_EQ(SaveMpiDataToFile(port, data.c_str()), 0u);
        std::string text = file_text(data);
        EXPECT_EQ(tablestest::data_value(text, "Table Version"), 0x030A05u);
        tablestest::set_data_value(text, "Table Version", 0x030B00);
        write_file(data, text);
        ASSERT_EQ(GetMpiCfgVersionFromFile(port, data.c_str()), 0u);
        const SMpiCfgVersion* kept = GetMpiCfgVersion();
        EXPECT_EQ(version_of(kept->FileVersion), (Version{3, 11, 0}));
        EXPECT_EQ(version_of(kept->AdapterVersion), (Version{3, 10, 5}));
        EXPECT_GT(CompareMpiCfgVersion(), 0);
        EXPECT_EQ(fvtest::printed([&] { PrintMpiCfgFileVersionFromFile(port); }),
                  "MPI config version of the file:\n\t    Current Version: 3.11.00\n");
        EXPECT_EQ(GetMpiBufferReadFromFile(), nullptr) << "the converted image is freed";

        // Refusals of the file read.
        EXPECT_EQ(GetMpiCfgVersionFromFile(nullptr, data.c_str()), 8u);
        EXPECT_EQ(GetMpiCfgVersionFromFile(port, nullptr), 1u);
        const std::string missing = scratch_path("no-such.dat");
        EXPECT_NE(GetMpiCfgVersionFromFile(port, missing.c_str()), 0u);
        EXPECT_EQ(version_of(kept->FileVersion), (Version{3, 11, 0})) << "a failed read leaves the record";
        EXPECT_EQ(GetMpiCfgVersionFromAdapter(nullptr), 8u);
        FreeMpiCfgVersion();
    });
}

// Chip types other than 15 are refused before any flash is read.
TEST(MpiVersion, OtherChipTypesAreRefusedWithoutReadingFlash) {
    for (const std::uint16_t device_id : {kChip21, kChip12}) {
        SCOPED_TRACE(device_id);
        fvtest::on_supported_host(famhost::config_table_description(device_id, kSubSystem), [] {
            install_shipped_templates();
            SDMDevice* port = first_port();
            const std::string data = scratch_path("other.dat");
            write_file(data, "[0-FFFFFFFFh] Table Signature = 5555AAAA\n");
            bksim::start_journal();
            EXPECT_EQ(GetMpiCfgVersionFromAdapter(port), MPI_CHIP_REFUSED);
            EXPECT_EQ(GetMpiCfgVersionFromFile(port, data.c_str()), MPI_CHIP_REFUSED);
            EXPECT_EQ(SaveMpiDataToFile(port, data.c_str()), MPI_CHIP_REFUSED);
            EXPECT_FALSE(touched_flash(bksim::stop_journal()));
            EXPECT_EQ(GetMpiCfgVersion(), nullptr);
        });
    }
}

// ---- save and update ------------------------------------------------------------------

// Save, then update from the saved file: region 0x41 is as it was for a
// later process (ids the adapter's, each block summing to 0), written once
// with 0x10000 bytes and the reset allowed. Over the simulator's own table
// (its version and DCBX sections from the row) and over a hand-built one
// with bytes past the blocks.
TEST(MpiRoundTrip, SaveThenUpdateLeavesTheTableAsItWas) {
    struct Case {
        const char* name;
        json host;
        std::string version;
    };
    const famhost::ConfigTableRow& row = *famhost::config_table_row(kChip15);
    char row_version[16];
    std::snprintf(row_version, sizeof row_version, "%d.%02d.%02d", row.mpi_table_version[0], row.mpi_table_version[1],
                  row.mpi_table_version[2]);
    const Case cases[] = {
        {"generated", famhost::config_table_description(kChip15, kSubSystem, 1), row_version},
        {"hand-built", mpi_host(mpi_image({4, 0, 9})), "4.00.09"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string data = scratch_path("mpi.dat");
        const std::string before = scratch_path("mpi-before.bin");
        fvtest::on_supported_host(c.host, [&] {
            install_shipped_templates();
            SDMDevice* port = first_port();
            write_bytes(before, region_bytes(port, kMpi));
            std::uint32_t status = 0xFFFF;
            const std::string saved = fvtest::printed([&] { status = SaveAdapterMpiCfgToDatFile(port, data.c_str()); });
            EXPECT_EQ(status, 0u) << saved;
            EXPECT_EQ(saved, saved_text(port, data, c.version));
            const std::string text = file_text(data);
            EXPECT_EQ(tablestest::data_value(text, "Subsystem Device ID"), kSubSystem);
            EXPECT_EQ(tablestest::data_value(text, "Subsystem Vendor ID"), famhost::kConfigTableSubVendor);

            sdregion::ex2().clear();
            bksim::start_journal();
            const std::string updated =
                fvtest::printed([&] { status = UpdateAdapterMpiCfgFromDatFile(port, data.c_str()); });
            const auto journal = bksim::stop_journal();
            EXPECT_EQ(status, 0u) << updated;
            EXPECT_EQ(updated, updating_text(port) + "Successful, please reboot for the changes to take effect.\n");
            EXPECT_EQ(sdregion::ex2().reset_words(), std::vector<SD_UINT16>{0}) << "one write, the reset allowed";
            const auto place = bksim::flash_region(famhost::config_table_serial(kChip15), kMpi);
            ASSERT_TRUE(place.has_value());
            std::uint64_t written = 0;
            for (const bksim::JournalEntry& e : journal)
                if (e.callback_id == pelkohost::kCbWriteFlash && pelkohost::journal_word(e, 24) == 0 &&
                    pelkohost::journal_word(e, 16) == place->start)
                    written = pelkohost::journal_word(e, 8);
            EXPECT_EQ(written, kRegionSize) << "0x10000 bytes from the region's start";
        });
        fvtest::in_later_process(c.host, [&] {
            const Bytes now = region_bytes(first_port(), kMpi);
            EXPECT_TRUE(now == file_bytes(before)) << "region 0x41 differs from before the round trip";
            EXPECT_EQ(brenik::le::load16(now.data() + 24), famhost::kConfigTableSubVendor);
            EXPECT_EQ(brenik::le::load16(now.data() + 26), kSubSystem);
            for (const auto& [from, to] : kBlocks) EXPECT_EQ(tablestest::word_sum(now, from, to - 1), 0u) << from;
        });
    }
}

// A changed data file reaches the adapter: the new version, its checksums
// made anew; the wildcard id 0xFFFF becomes the adapter's.
TEST(MpiUpdate, ChangedFileIsWrittenWithItsChecksums) {
    const json host = mpi_host(mpi_image({2, 4, 1}));
    const std::string data = scratch_path("changed.dat");
    fvtest::on_supported_host(host, [&] {
        install_shipped_templates();
        SDMDevice* port = first_port();
        ASSERT_EQ(SaveMpiDataToFile(port, data.c_str()), 0u);
        std::string text = file_text(data);
        tablestest::set_data_value(text, "Table Version", 0x020500);
        tablestest::set_data_value(text, "Subsystem Device ID", 0xFFFF);
        write_file(data, text);
        EXPECT_EQ(UpdateAdapterMpiCfgFromDatFile(port, data.c_str()), 0u);
    });
    fvtest::in_later_process(host, [&] {
        SDMDevice* port = first_port();
        const Bytes now = region_bytes(port, kMpi);
        EXPECT_EQ(brenik::le::load32(now.data() + 28), 0x020500u);
        EXPECT_EQ(brenik::le::load16(now.data() + 26), kSubSystem) << "the wildcard became the adapter's id";
        for (const auto& [from, to] : kBlocks) EXPECT_EQ(tablestest::word_sum(now, from, to - 1), 0u) << from;
        ASSERT_EQ(GetMpiCfgVersionFromAdapter(port), 0u);
        EXPECT_EQ(version_of(GetMpiCfgVersion()->AdapterVersion), (Version{2, 5, 0}));
    });
}

// The driver's answers to the write: the reset refused is done with 201;
// any other failure is 470 with the driver's code and text, and the region
// stays as it was.
TEST(MpiUpdate, DriverAnswers) {
    const Bytes image = mpi_image({2, 4, 1});
    const json host = mpi_host(image);
    fvtest::on_supported_host(host, [&] {
        install_shipped_templates();
        SDMDevice* port = first_port();
        const std::string data = scratch_path("answers.dat");
        ASSERT_EQ(SaveMpiDataToFile(port, data.c_str()), 0u);
        std::string text = file_text(data);
        tablestest::set_data_value(text, "Table Version", 0x090000);
        write_file(data, text);

        // Through the writer double: 0x20000100 is written and counts as done.
        sdregion::ex2().clear();
        sdregion::ex2().script({kNotActivated});
        std::uint32_t status = 0xFFFF;
        EXPECT_EQ(fvtest::printed([&] { status = UpdateAdapterMpiCfgFromDatFile(port, data.c_str()); }),
                  updating_text(port) + "Successful, please reboot for the changes to take effect.\n");
        EXPECT_EQ(status, MPI_WRITTEN_RESET_REFUSED);
        tablestest::expect_reset_refused_in_xml(
            sdregion::ex2(), [&] { return UpdateAdapterMpiCfgFromDatFile(port, data.c_str()); },
            MPI_WRITTEN_RESET_REFUSED);
        sdregion::ex2().script({kDriverRefused});
        EXPECT_EQ(fvtest::printed([&] { status = UpdateAdapterMpiCfgFromDatFile(port, data.c_str()); }),
                  updating_text(port) +
                      tablestest::write_failed_text("Mpi Config Table", hba_of(port), kDriverRefused) + "\n");
        EXPECT_EQ(status, MPI_WRITE_FAILED);
        sdregion::ex2().clear();
    });
    fvtest::in_later_process(host, [&] {
        EXPECT_EQ(brenik::le::load32(region_bytes(first_port(), kMpi).data() + 28), 0x090000u) << "written";
    });

    // The simulated driver refuses every write of the region.
    fvtest::on_supported_host(host, [&] {
        install_shipped_templates();
        SDMDevice* port = first_port();
        const std::string data = scratch_path("refused.dat");
        ASSERT_EQ(SaveMpiDataToFile(port, data.c_str()), 0u);
        std::string text = file_text(data);
        tablestest::set_data_value(text, "Table Version", 0x070000);
        write_file(data, text);
        bksim::inject_region_status(famhost::config_table_serial(kChip15), kMpi, pelkohost::kCbWriteFlash, 29, 1000);
        std::uint32_t status = 0xFFFF;
        const std::string shown = fvtest::printed([&] { status = UpdateAdapterMpiCfgFromDatFile(port, data.c_str()); });
        EXPECT_EQ(status, MPI_WRITE_FAILED);
        const std::regex failed("Unable to update Mpi Config Table of HBA " + hba_of(port) +
                                R"(\. Error 0x([0-9a-f]+) \((.*)\)!\n$)");
        std::smatch parts;
        ASSERT_TRUE(std::regex_search(shown, parts, failed)) << shown;
        const SDStatusCode code = static_cast<SDStatusCode>(std::stoul(parts[1].str(), nullptr, 16));
        EXPECT_NE(code, 0u);
        EXPECT_NE(code, kNotActivated);
        EXPECT_EQ(parts[2].str(), SDGetErrorString(code)) << "the driver's text";
        bksim::clear_injections();
    });
    fvtest::in_later_process(host, [&] { EXPECT_EQ(region_bytes(first_port(), kMpi), image) << "nothing written"; });
}

// An update whose current table cannot be read writes nothing and returns
// the read's status.
TEST(MpiUpdate, UnreadableTableWritesNothing) {
    const Bytes image = mpi_image({2, 4, 1});
    fvtest::on_supported_host(mpi_host(image), [&] {
        install_shipped_templates();
        SDMDevice* port = first_port();
        const std::string data = scratch_path("unread.dat");
        ASSERT_EQ(SaveMpiDataToFile(port, data.c_str()), 0u);
        bksim::inject_region_status(famhost::config_table_serial(kChip15), kMpi, pelkohost::kCbReadFlash, 6, 1000);
        sdregion::ex2().clear();
        std::uint32_t status = 0xFFFF;
        // The read is retried while the adapter seems to reset: on the clock.
        const std::string shown = fvtest::printed(
            [&] { seconds_with_clock([&] { status = UpdateAdapterMpiCfgFromDatFile(port, data.c_str()); }); });
        EXPECT_NE(status, 0u);
        EXPECT_NE(status, MPI_WRITE_FAILED);
        EXPECT_EQ(shown,
                  "Unable to retrieve firmware area data of this HBA " + hba_of(port) + " (" + model_of(port) + ")!\n");
        EXPECT_TRUE(sdregion::ex2().reset_words().empty()) << "nothing written";
        // The version read and the save give the read's status as well.
        seconds_with_clock([&] {
            EXPECT_NE(GetMpiCfgVersionFromAdapter(port), 0u);
            EXPECT_NE(SaveMpiDataToFile(port, data.c_str()), 0u);
        });
        bksim::clear_injections();
    });
}

// The commands' refusals and the builder's, each with its one message, on
// the console and in XML; nothing written.
TEST(MpiCommands, RefusalsAndMessages) {
    const json host = tablestest::with_virtual_port(mpi_host(mpi_image({2, 4, 1})));
    fvtest::on_supported_host(host, [&] {
        install_shipped_templates();
        SDMDevice* port = first_port();
        const std::string hba = hba_of(port);
        const std::string model = model_of(port);
        const std::string good = scratch_path("good.dat");
        ASSERT_EQ(SaveMpiDataToFile(port, good.c_str()), 0u);
        const std::string missing = scratch_path("missing.dat");
        const std::string empty = tablestest::put_file("empty.dat", "");
        std::string text = file_text(good);
        tablestest::set_data_value(text, "Subsystem Device ID", 0x0999);
        const std::string ids = tablestest::put_file("ids.dat", text);
        text = file_text(good);
        tablestest::set_data_value(text, "Table Signature", 0x12345678);
        const std::string signature = tablestest::put_file("signature.dat", text);
        SDMDevice* virtual_port = fvtest::port_of(9);
        ASSERT_NE(virtual_port, nullptr);
        const std::string wwpn = tablestest::wwpn_of(virtual_port);
        tablestest::expect_refusals(
            {
                {"no device", nullptr, good, 8, "Adapter not found!"},
                {"virtual port", virtual_port, good, 286, morix::flash::virtual_port_text(*virtual_port)},
                {"no file", port, missing, 1, "Unable to open file '" + missing + "' for reading!"},
                {"empty file", port, empty, 13, "Selected file (" + empty + ") appears to be corrupted!"},
                {"other adapter's ids", port, ids, 11,
                 "Incorrect file for HBA " + hba + " (" + model + ") (ssvid or ssvid)!"},
                {"not the MPI signature", port, signature, 35,
                 "Incorrect MPI config file for HBA " + hba + " (" + model + ")!"},
            },
            [](const tablestest::Refusal& c) { return UpdateAdapterMpiCfgFromDatFile(c.device, c.file.c_str()); },
            sdregion::ex2(), true);

        // The save command's refusals.
        std::uint32_t status = 0xFFFF;
        EXPECT_EQ(fvtest::printed([&] { status = SaveAdapterMpiCfgToDatFile(nullptr, good.c_str()); }),
                  "No compatible HBA(s) found in current system !\n");
        EXPECT_EQ(status, 8u);
        EXPECT_EQ(fvtest::printed([&] { status = SaveAdapterMpiCfgToDatFile(virtual_port, good.c_str()); }),
                  "Ignored virtual HBA (" + wwpn + ")!\n");
        EXPECT_EQ(status, MPI_VIRTUAL_PORT);

        // The save in XML: a success record without message.
        const std::string xml =
            tablestest::printed_in_xml([&] { status = SaveAdapterMpiCfgToDatFile(port, good.c_str()); });
        EXPECT_EQ(status, 0u);
        EXPECT_NE(xml.find("    <Status> 0 </Status>\n    <Reboot> 0 </Reboot>\n</Brenik>"), std::string::npos) << xml;
        EXPECT_EQ(xml.find("Saving"), std::string::npos) << "no progress line in XML mode";
    });

    // An adapter outside the first converged family: the save command's own
    // refusal; the update's is the chip type's.
    fvtest::on_supported_host(famhost::config_table_description(kChip21, kSubSystem), [] {
        install_shipped_templates();
        SDMDevice* port = first_port();
        const std::string data = scratch_path("wenna.dat");
        sdregion::ex2().clear();
        std::uint32_t status = 0xFFFF;
        EXPECT_EQ(fvtest::printed([&] { status = SaveAdapterMpiCfgToDatFile(port, data.c_str()); }),
                  "Option is unsupported with HBA " + hba_of(port) + " (" + model_of(port) + ")!\n");
        EXPECT_EQ(status, MPI_NOT_SUPPORTED);
        EXPECT_EQ(
            fvtest::printed([&] { status = UpdateAdapterMpiCfgFromDatFile(port, data.c_str()); }),
            "Operation not supported or disabled with current HBA " + hba_of(port) + " (" + model_of(port) + ")!\n");
        EXPECT_EQ(status, MPI_CHIP_REFUSED);
        EXPECT_TRUE(sdregion::ex2().reset_words().empty());
    });
}

// The save without its template writes no data file.
TEST(MpiSave, MissingTemplate) {
    fvtest::on_supported_host(mpi_host(mpi_image({2, 4, 1})), [] {
        // No templates installed.
        ASSERT_EQ(TUVOSetInstallationDir(scratch_path("empty-install").c_str()), 0);
        SDMDevice* port = first_port();
        const std::string data = scratch_path("notemplate.dat");
        std::uint32_t status = 0xFFFF;
        EXPECT_EQ(fvtest::printed([&] { status = SaveAdapterMpiCfgToDatFile(port, data.c_str()); }),
                  "Unable to find Mpi config template file for HBA " + hba_of(port) + " (" + model_of(port) + ")!\n");
        EXPECT_EQ(status, TEMPLATE_FILE_MISSING);
        EXPECT_FALSE(std::filesystem::exists(data));
    });
}

// ---- every adapter --------------------------------------------------------------------

// Two adapters whose first write fails: the failure stays the result and
// the second adapter is still written; on the console and in XML, each
// adapter's record in its own HBA element.
TEST(MpiAllAdapters, FirstFailureStaysTheResult) {
    const json host = two_adapter_host();
    fvtest::on_supported_host(host, [] {
        install_shipped_templates();
        const std::string data = scratch_path("all.dat");
        ASSERT_EQ(SaveMpiDataToFile(first_port(), data.c_str()), 0u);
        sdregion::ex2().clear();
        sdregion::ex2().script({kDriverRefused});
        std::uint32_t status = 0xFFFF;
        const std::string text = fvtest::printed([&] { status = UpdateAllAdaptersWithMpiCfgFile(kMpi, data.c_str()); });
        EXPECT_EQ(status, MPI_WRITE_FAILED) << text;
        const std::size_t writes = sdregion::ex2().reset_words().size();
        EXPECT_EQ(writes, 2u) << "one write per adapter: the second adapter still written";
        EXPECT_NE(text.find(tablestest::write_failed_text("Mpi Config Table", hba_of(first_port()), kDriverRefused)),
                  std::string::npos)
            << text;
        EXPECT_NE(text.find("Successful, please reboot for the changes to take effect.\n"), std::string::npos) << text;

        // All succeed: 0; then the reset refused on the last one: 201.
        sdregion::ex2().clear();
        EXPECT_EQ(fvtest::printed([&] { status = UpdateAllAdaptersWithMpiCfgFile(kMpi, data.c_str()); }).find("Unable"),
                  std::string::npos);
        EXPECT_EQ(status, 0u);
        sdregion::ex2().clear();
        std::vector<SDStatusCode> answers(writes - 1, 0);
        answers.push_back(kNotActivated);
        for (const SDStatusCode a : answers) sdregion::ex2().script({a});
        fvtest::printed([&] { status = UpdateAllAdaptersWithMpiCfgFile(kMpi, data.c_str()); });
        EXPECT_EQ(status, MPI_WRITTEN_RESET_REFUSED);

        // In XML: the main header, one HBA element per record, the footer.
        sdregion::ex2().clear();
        sdregion::ex2().script({kDriverRefused});
        const std::string xml =
            tablestest::printed_in_xml([&] { status = UpdateAllAdaptersWithMpiCfgFile(kMpi, data.c_str()); });
        EXPECT_EQ(status, MPI_WRITE_FAILED);
        EXPECT_EQ(xml.find("Updating"), std::string::npos) << "no progress line in XML mode";
        EXPECT_NE(xml.find("<ErrorMsg> " +
                           tablestest::write_failed_text("Mpi Config Table", hba_of(first_port()), kDriverRefused) +
                           " </ErrorMsg>"),
                  std::string::npos)
            << xml;
        std::size_t records = 0;
        for (std::size_t at = xml.find("<Status>"); at != std::string::npos; at = xml.find("<Status>", at + 1))
            ++records;
        EXPECT_EQ(records, writes);
        EXPECT_EQ(xml.rfind("</Brenik>"), xml.size() - std::string("</Brenik>\n").size()) << xml;
        sdregion::ex2().clear();
    });
    fvtest::in_later_process(host, [] {
        for (SDMDevice* d = first_port(); d != nullptr; d = d->Next) {
            const Bytes now = region_bytes(d, kMpi);
            for (const auto& [from, to] : kBlocks) EXPECT_EQ(tablestest::word_sum(now, from, to - 1), 0u) << from;
        }
    });
}

// The file check comes first; adapters of other chip types are refused one
// by one and, when no adapter reached the region, the result is 8.
TEST(MpiAllAdapters, FileCheckAndNoEligibleAdapter) {
    fvtest::on_supported_host(mpi_host(mpi_image({2, 4, 1})), [] {
        const std::string missing = scratch_path("none.dat");
        const std::string empty = tablestest::put_file("empty-all.dat", "");
        std::uint32_t status = 0xFFFF;
        EXPECT_EQ(fvtest::printed([&] { status = UpdateAllAdaptersWithMpiCfgFile(kMpi, missing.c_str()); }),
                  "Unable to open file '" + missing + "' for reading!\n");
        EXPECT_EQ(status, 1u);
        EXPECT_EQ(fvtest::printed([&] { status = UpdateAllAdaptersWithMpiCfgFile(kMpi, empty.c_str()); }),
                  "Selected file (" + empty + ") appears to be corrupted!\n");
        EXPECT_EQ(status, 13u);
    });
    fvtest::on_supported_host(famhost::config_table_description(kChip21, kSubSystem), [] {
        const std::string data = tablestest::put_file("wenna-all.dat", "[0-FFFFFFFFh] Table Signature = 5555AAAA\n");
        sdregion::ex2().clear();
        std::uint32_t status = 0xFFFF;
        const std::string text = fvtest::printed([&] { status = UpdateAllAdaptersWithMpiCfgFile(kMpi, data.c_str()); });
        EXPECT_EQ(status, 8u);
        std::string expected;
        for (SDMDevice* d = first_port(); d != nullptr; d = d->Next)
            expected +=
                "Operation not supported or disabled with current HBA " + hba_of(d) + " (" + model_of(d) + ")!\n";
        EXPECT_EQ(text, expected);
        EXPECT_TRUE(sdregion::ex2().reset_words().empty());
    });
}

}  // namespace
