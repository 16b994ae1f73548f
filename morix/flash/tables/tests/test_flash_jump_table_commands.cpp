// The flash jump table commands over the simulated adapters of chip types
// 21, 24, 25 and 27: a data file written to the chip type's region and read
// back by a later process with the adapter's ids and a valid checksum; the
// refusals in their order with their messages (console and XML), nothing
// written; the driver's answers; the factory commands on one port and on
// every port, where one failed port fails the run.
#include "morix/chiptype.h"
#include "morix/flashjumptable.h"
#include "morix/fwtableutils.h"
#include "morix/regionaccess.h"
#include "morix/sdmdevice.h"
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

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace tablestest;
using bktest::json;

constexpr std::uint16_t kSubSystem = 0x0175;
constexpr std::uint16_t kSubVendor = famhost::kConfigTableSubVendor;
constexpr std::uint32_t kWennaSignature = 0x464A5400;
constexpr std::uint32_t kPelkoSignature = 0x504B474E;
// The table's length in the simulated region; the region is erased after it.
constexpr std::size_t kTableLength = 0x100;

// One chip type's adapter with its jump table.
struct Family {
    const char* name;
    std::uint16_t device_id;
    int chip;
    std::uint32_t region;
    std::uint32_t signature;
    std::uint32_t code;  // the factory family code that selects it
};

const Family kChip21{"chip type 21", 0x8031, 21, 0xA5, kWennaSignature, 3};
const Family kChip24{"chip type 24", 0x2031, 24, 0xA5, kWennaSignature, 3};
const Family kChip25{"chip type 25", 0x2261, 25, 0xCE, kPelkoSignature, 7};
const Family kChip27{"chip type 27", 0x2281, 27, 0xA5, kPelkoSignature, 9};

// A data file laid out as the simulator's table: signature at 0, version
// major, minor, subminor and test at 4-7, checksum at 8, ids at 16 and 18,
// zeros to 0x100.
struct JumpFile {
    std::uint32_t signature;
    std::uint8_t major = 1, minor = 0, subminor = 0;
    std::string vendor = "0";
    std::string device = "FFFF";
    std::string signature_name = "FJT Signature = ";
    bool checksum = true;
};

std::string jump_file(const JumpFile& f) {
    std::string text = "; FC Preload table jump area\r\n";
    text += "[0-FFFFFFFFh] " + f.signature_name + hex(f.signature) + "\r\n";
    text += "[0-FFh] Major Version Number = " + hex(f.major) + "\r\n";
    text += "[0-FFh] Minor Version Number = " + hex(f.minor) + "\r\n";
    text += "[0-FFh] SubMinor Version Number = " + hex(f.subminor) + "\r\n";
    text += "[0-FFh] Test Version Number = 0\r\n";
    text += f.checksum ? "[0-FFFFFFFFh] Checksum = 0\r\n" : "[0-FFFFFFFFh] Spare = 0\r\n";
    text += "[0-FFFFFFFFh] Reserved = 0\r\n";
    text += "[0-FFFFh] Subsystem Vendor ID = " + f.vendor + "\r\n";
    text += "[0-FFFFh] Subsystem Device ID = " + f.device + "\r\n";
    text += repeat(static_cast<int>((kTableLength - 20) / 4), "[0-FFFFFFFFh] Reserved = 0\r\n");
    return text;
}

json host_of(const Family& f) { return famhost::config_table_description(f.device_id, kSubSystem); }

std::string updating_line(const SDMDevice* port) {
    return "Updating FC Preload Table Jump Area of HBA instance " + hba_of(port) + " - " + model_of(port) + "...\n";
}

// File to region, then a later process reads the table: the file's
// signature and version, the adapter's own ids where the file had the
// wildcards, a word sum of 0 over the table, the erased bytes after it and
// any other region untouched. One write, the reset allowed.
TEST(FlashJumpTableUpdate, FileToRegionRoundTrip) {
    struct Case {
        Family family;
        JumpFile file;
        std::uint32_t stored_signature;
    };
    const Case cases[] = {
        {kChip21, {.signature = kWennaSignature, .major = 2, .minor = 5, .subminor = 7}, kWennaSignature},
        {kChip24, {.signature = kWennaSignature, .major = 3, .minor = 1, .subminor = 0}, kWennaSignature},
        // Without the blank the line is no signature field: its value is
        // written unchecked, here the other family's signature.
        {kChip24, {.signature = kPelkoSignature, .signature_name = "FJT Signature="}, kPelkoSignature},
        {kChip25, {.signature = kPelkoSignature, .major = 4, .minor = 2, .subminor = 9}, kPelkoSignature},
        // The adapter's own ids stay as they are.
        {kChip27,
         {.signature = kPelkoSignature, .major = 9, .vendor = hex(kSubVendor), .device = hex(kSubSystem)},
         kPelkoSignature},
        // Chip type 27 reads and writes 0xA5, the copy choice of its other
        // tables notwithstanding.
        {kChip27,
         {.signature = kPelkoSignature, .major = 6, .minor = 6, .subminor = 6, .device = "0"},
         kPelkoSignature},
    };
    const std::string data = scratch_path("jump.dat");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.family.name);
        const json host = host_of(c.family);
        const std::string other_before = scratch_path("other.bin");
        fvtest::on_supported_host(host, [&] {
            SDMDevice* port = first_port();
            ASSERT_EQ(CoreGetYDQType(port), c.family.chip);
            write_bytes(other_before, region_bytes(port, 0xBA));
            write_file(data, jump_file(c.file));
            sdregion::ex2().clear();
            std::uint32_t status = 0xFFFF;
            const std::string text =
                fvtest::printed([&] { status = UpdateAdapterFlashJumpTableFromFile(port, data.c_str()); });
            EXPECT_EQ(status, 0u) << text;
            EXPECT_EQ(text, updating_line(port) + "Success\n");
            EXPECT_EQ(sdregion::ex2().reset_words(), std::vector<SD_UINT16>{0}) << "one write, reset allowed";
            sdregion::ex2().clear();
        });
        fvtest::in_later_process(host, [&] {
            SDMDevice* port = first_port();
            const Bytes table = region_bytes(port, c.family.region);
            ASSERT_GT(table.size(), kTableLength);
            EXPECT_EQ(brenik::le::load32(table.data()), c.stored_signature);
            EXPECT_EQ(table[4], c.file.major);
            EXPECT_EQ(table[5], c.file.minor);
            EXPECT_EQ(table[6], c.file.subminor);
            EXPECT_EQ(brenik::le::load16(table.data() + 16), kSubVendor);
            EXPECT_EQ(brenik::le::load16(table.data() + 18), kSubSystem);
            EXPECT_NE(brenik::le::load32(table.data() + 8), 0u) << "a checksum was stored";
            EXPECT_EQ(word_sum(table, 0, kTableLength), 0u) << "the checksum covers the replaced ids";
            for (std::size_t i = kTableLength; i < table.size(); ++i) ASSERT_EQ(table[i], 0xFF) << i;
            EXPECT_EQ(region_bytes(port, 0xBA), file_bytes(other_before)) << "the board config untouched";
        });
    }
}

// The refusals in their order, each with its status and message (console,
// then XML), nothing written.
TEST(FlashJumpTableUpdate, RefusalsWriteNothing) {
    const json host = tablestest::with_virtual_port(host_of(kChip24));
    fvtest::on_supported_host(host, [] {
        SDMDevice* port = first_port();
        const std::string model = model_of(port);
        const std::string hba = hba_of(port);
        const Bytes before = region_bytes(port, 0xA5);
        const std::string missing = scratch_path("missing.dat");
        const std::string empty = put_file("empty.dat", "");
        const std::string pelko = put_file("pelko.dat", jump_file({.signature = kPelkoSignature}));
        const std::string other_device =
            put_file("device.dat", jump_file({.signature = kWennaSignature, .device = "1234"}));
        const std::string other_vendor =
            put_file("vendor.dat", jump_file({.signature = kWennaSignature, .vendor = "FFFF"}));
        const std::string unsummed =
            put_file("nosum.dat", jump_file({.signature = kWennaSignature, .checksum = false}));
        const std::string comments = put_file("comments.dat", "; nothing but a comment\r\n");

        SDMDevice* virtual_port = fvtest::port_of(9);
        ASSERT_NE(virtual_port, nullptr);
        const std::string wwpn = tablestest::wwpn_of(virtual_port);
        // Each case's last field: the builder refused the file (one error line
        // logged).
        const std::string incorrect_ids = "Incorrect file for HBA " + hba + " (" + model + ") (ssvid or ssvid)!";
        expect_refusals(
            {
                {"no device", nullptr, pelko, 8, "Adapter not found!", 0, false},
                // The virtual port is refused before the file is looked at.
                {"virtual port", virtual_port, missing, 286,
                 "Option is not available with virtual port HBA (" + wwpn + ")!", 0, false},
                {"no file", port, missing, 1, "Unable to open file '" + missing + "' for reading!", 0, false},
                {"empty file", port, empty, 13, "Selected file (" + empty + ") appears to be corrupted!", 0, false},
                {"the other family's signature", port, pelko, 35,
                 "Incorrect input data file for HBA " + hba + " (" + model + ")!", 0, true},
                {"another subsystem device id", port, other_device, 11, incorrect_ids, 0, true},
                {"vendor id FFFF", port, other_vendor, 11, incorrect_ids, 0, true},
                {"no checksum field", port, unsummed, 15, "Selected file has invalid data (" + unsummed + ")!", 0,
                 true},
                {"no field at all", port, comments, 15, "Selected file has invalid data (" + comments + ")!", 0, true},
            },
            [](const Refusal& c) { return UpdateAdapterFlashJumpTableFromFile(c.device, c.file.c_str()); },
            sdregion::ex2(), /*in_xml=*/true);
        EXPECT_EQ(region_bytes(port, 0xA5), before);
        sdregion::ex2().clear();
    });
}

// A chip type without a jump table is refused before the file is looked
// at; an adapter whose layout lacks the region cannot be read.
TEST(FlashJumpTableUpdate, NoTableToRead) {
    fvtest::on_supported_host(famhost::config_table_description(0x2532, kSubSystem), [] {
        SDMDevice* port = first_port();
        std::uint32_t status = 0xFFFF;
        EXPECT_EQ(
            fvtest::printed([&] { status = UpdateAdapterFlashJumpTableFromFile(port, "/nonexistent.dat"); }),
            "Operation not supported or disabled with current HBA " + hba_of(port) + " (" + model_of(port) + ")!\n");
        EXPECT_EQ(status, FJT_CHIP_REFUSED);
    });
    json host = host_of(kChip21);
    famhost::described_regions(host).push_back(famhost::removed_region(0xA5));
    fvtest::on_supported_host(host, [] {
        SDMDevice* port = first_port();
        const std::string data = put_file("jump.dat", jump_file({.signature = kWennaSignature}));
        sdregion::ex2().clear();
        std::uint32_t status = 0xFFFF;
        EXPECT_EQ(fvtest::printed([&] { status = UpdateAdapterFlashJumpTableFromFile(port, data.c_str()); }),
                  "Unable to retrieve firmware area data of this HBA " + hba_of(port) + " (" + model_of(port) + ")!\n");
        EXPECT_EQ(status, static_cast<std::uint32_t>(REGION_NOT_IN_LAYOUT));
        EXPECT_TRUE(sdregion::ex2().reset_words().empty());
    });
}

// The driver's answers: written with the reset disabled is a success (0,
// "Success", in XML the reboot flag without a message and no progress
// line); any other answer is 1806 with the driver's code and text.
TEST(FlashJumpTableUpdate, DriverAnswers) {
    fvtest::on_supported_host(host_of(kChip25), [] {
        SDMDevice* port = first_port();
        const std::string data = put_file("jump.dat", jump_file({.signature = kPelkoSignature, .major = 5}));

        sdregion::ex2().clear();
        sdregion::ex2().script({kNotActivated});
        std::uint32_t status = 0xFFFF;
        EXPECT_EQ(fvtest::printed([&] { status = UpdateAdapterFlashJumpTableFromFile(port, data.c_str()); }),
                  updating_line(port) + "Success\n");
        EXPECT_EQ(status, 0u);
        EXPECT_EQ(region_bytes(port, 0xCE)[4], 5) << "the table is in flash";

        expect_reset_refused_in_xml(
            sdregion::ex2(), [&] { return UpdateAdapterFlashJumpTableFromFile(port, data.c_str()); }, 0);
        EXPECT_EQ(sdregion::ex2().reset_words(), (std::vector<SD_UINT16>{0, 0}));

        sdregion::ex2().clear();
        sdregion::ex2().script({kDriverRefused});
        const std::string text =
            fvtest::printed([&] { status = UpdateAdapterFlashJumpTableFromFile(port, data.c_str()); });
        EXPECT_EQ(status, FJT_WRITE_FAILED);
        EXPECT_EQ(text, updating_line(port) +
                            write_failed_text("FC Preload table jump area", hba_of(port), kDriverRefused) + "\n");
        sdregion::ex2().clear();
    });
}

// The one-port factory command: the family code must select the port's chip
// type; a port it does not serve, a virtual port and no port at all give
// 1806 with nothing written.
TEST(FlashJumpTableFactory, OnePortFamilyCodes) {
    for (const Family& f : {kChip21, kChip24, kChip25, kChip27}) {
        SCOPED_TRACE(f.name);
        const json host = tablestest::with_virtual_port(host_of(f));
        fvtest::on_supported_host(host, [&] {
            SDMDevice* port = first_port();
            const std::string data = put_file("jump.dat", jump_file({.signature = f.signature}));
            for (const std::uint32_t code : {3u, 5u, 7u, 9u}) {
                SCOPED_TRACE(code);
                sdregion::ex2().clear();
                std::uint32_t status = 0xFFFF;
                const std::string text = fvtest::printed(
                    [&] { status = FABWERKUpdatePreloadTableJumpAreaFromFileToHBAPort(port, data.c_str(), code); });
                const bool selected = code == f.code;
                EXPECT_EQ(status, selected ? 0u : FJT_WRITE_FAILED);
                EXPECT_EQ(text, selected ? updating_line(port) + "Success\n" : "");
                EXPECT_EQ(sdregion::ex2().reset_words().size(), selected ? 1u : 0u);
            }
            sdregion::ex2().clear();
            std::uint32_t status = 0xFFFF;
            EXPECT_EQ(fvtest::printed([&] {
                          status = FABWERKUpdatePreloadTableJumpAreaFromFileToHBAPort(fvtest::port_of(9), data.c_str(),
                                                                                      f.code);
                      }),
                      "");
            EXPECT_EQ(status, FJT_WRITE_FAILED);
            EXPECT_EQ(fvtest::printed([&] {
                          status = FABWERKUpdatePreloadTableJumpAreaFromFileToHBAPort(nullptr, data.c_str(), f.code);
                      }),
                      "Adapter not found!\n");
            EXPECT_EQ(status, FJT_WRITE_FAILED);
            EXPECT_TRUE(sdregion::ex2().reset_words().empty());
        });
    }
}

// Every port: two chip type 27 adapters. Each adapter is written once; one
// failed write fails the run (360) whether it comes first or last, and the
// adapter after a failed one is still written. Written with the reset
// disabled is no failure; a family code or subsystem filter that selects
// nobody updates nothing and succeeds.
TEST(FlashJumpTableFactory, AllPortsCountFailures) {
    const json host = tablestest::with_virtual_port(with_second_adapter(host_of(kChip27)));
    const std::string data = scratch_path("all.dat");
    struct Case {
        const char* name;
        std::vector<SDStatusCode> answers;  // the driver's answers to the writes in turn
        std::uint32_t code;
        std::uint16_t filter;
        std::uint32_t status;
        std::size_t writes;
    };
    const Case cases[] = {
        {"both written", {}, 9, 0xFFFF, 0, 2},
        {"the first fails", {kDriverRefused}, 9, 0xFFFF, FJT_SOME_PORTS_FAILED, 2},
        {"the last fails", {SD_ERR_NONE, kDriverRefused}, 9, 0xFFFF, FJT_SOME_PORTS_FAILED, 2},
        {"reset disabled", {kNotActivated, kNotActivated}, 9, 0xFFFF, 0, 2},
        {"this subsystem", {}, 9, kSubSystem, 0, 2},
        {"another subsystem", {}, 9, 0x0999, 0, 0},
        {"another family", {}, 3, 0xFFFF, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fvtest::on_supported_host(host, [&] {
            write_file(data, jump_file({.signature = kPelkoSignature, .major = 8}));
            sdregion::ex2().clear();
            for (const SDStatusCode answer : c.answers) sdregion::ex2().script({answer});
            std::uint32_t status = 0xFFFF;
            const std::string text = fvtest::printed(
                [&] { status = FABWERKUpdatePreloadTableJumpAreaFromFileToAllHBAs(data.c_str(), c.code, c.filter); });
            EXPECT_EQ(status, c.status) << text;
            EXPECT_EQ(sdregion::ex2().reset_words().size(), c.writes);
            sdregion::ex2().clear();
        });
    }
}

// The run's own refusals: no adapters, and a file that cannot be opened,
// before any port is looked at. An empty file is the builder's to refuse,
// port by port: every port fails, nothing is written.
TEST(FlashJumpTableFactory, AllPortsRefusals) {
    vhtest::on_view_host(bktest::host(json::array()), [] {
        std::uint32_t status = 0xFFFF;
        EXPECT_EQ(fvtest::printed([&] { status = FABWERKUpdatePreloadTableJumpAreaFromFileToAllHBAs("x", 9, 0xFFFF); }),
                  "No compatible HBA(s) found in current system !\n");
        EXPECT_EQ(status, 8u);
    });
    fvtest::on_supported_host(with_second_adapter(host_of(kChip21)), [] {
        const std::string missing = scratch_path("missing.dat");
        const std::string empty = put_file("empty.dat", "");
        sdregion::ex2().clear();
        std::uint32_t status = 0xFFFF;
        EXPECT_EQ(fvtest::printed(
                      [&] { status = FABWERKUpdatePreloadTableJumpAreaFromFileToAllHBAs(missing.c_str(), 3, 0xFFFF); }),
                  "Unable to open file '" + missing + "' for reading!\n");
        EXPECT_EQ(status, 1u);
        const std::string corrupted = "Selected file (" + empty + ") appears to be corrupted!\n";
        EXPECT_EQ(fvtest::printed(
                      [&] { status = FABWERKUpdatePreloadTableJumpAreaFromFileToAllHBAs(empty.c_str(), 3, 0xFFFF); }),
                  corrupted + corrupted)
            << "one refusal per adapter";
        EXPECT_EQ(status, FJT_SOME_PORTS_FAILED);
        EXPECT_TRUE(sdregion::ex2().reset_words().empty());
    });
}

}  // namespace
