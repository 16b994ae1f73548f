// The K4X converged adapter's DCBX regions 0x76 and 0x85 written from a
// template data file over the real region layer of the simulated host: the
// regions' new fields with their MAC words kept from flash, a write that
// needs a reboot as a success, both regions built before either is written
// (a refused build writes nothing, a failed first write still lets the
// second run and stays the result), a region that is not one section, the
// adapter type and the all-ports filter. What a command writes is read back
// by a later process.
#include "morix/cnadcbxparameters.h"
#include "morix/bitutils.h"
#include "morix/eportparams.h"
#include "morix/morix_status.h"
#include "morix/regionaccess.h"
#include "morix/sdmdevice.h"

#include "../../flash/tables/tests/tables_test_support.h"
#include "config_table_hosts.h"
#include "sd_region_doubles.h"

#include "bksim/control.h"
#include "brenik/byteorder.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>
#include "brenik/testing/source_tree.h"

namespace {

using namespace tablestest;
using bktest::json;

constexpr std::uint16_t kSubSystem = 0x0183;
constexpr std::uint16_t kOtherSubSystem = 0x0190;
constexpr std::uint32_t kFirst = EPORT_REGION_PORT1;
constexpr std::uint32_t kSecond = EPORT_REGION_PORT2;
constexpr std::uint32_t kWriteCallback = 22;
constexpr std::uint32_t kReadCallback = 21;
constexpr std::uint32_t kDriverFailure = 29;
constexpr std::uint32_t kAdapterType = 2;
// Where the template puts what the test changes; the MAC words are bytes
// 36-43 (the bandwidth of groups 0-6 among them), group 7's bandwidth is
// byte 44.
constexpr std::size_t kPortNumberAt = 32;
constexpr std::size_t kPriorityGroupAt = 34;
constexpr std::size_t kGroup2At = 39;
constexpr std::size_t kGroup7At = 44;
constexpr std::size_t kMacFrom = 36;
constexpr std::size_t kMacTo = 44;

// The K4X host, each DCBX region in a flash block of its own so that a
// fault injected on one never meets the write of the other; `second_size`
// resizes 0x85.
json k4x_host(std::uint32_t second_size = EPORT_SECTION_SIZE) {
    json host = famhost::config_table_description(0x8021, kSubSystem);
    for (json& region : host["adapters"][0]["flash"]["regions"]) {
        if (region["code"].get<std::uint32_t>() != kSecond) continue;
        region["start"] = 0x170000;
        region["size"] = second_size;
    }
    return host;
}

std::string serial() { return famhost::config_table_serial(0x8021); }

// The shipped template's one section with the port number, the priority
// group and the bandwidth of groups 2 and 7 changed: group 2 lies in the MAC
// words, which the update keeps from flash.
std::string section(std::uint32_t port, std::uint32_t priority_group) {
    std::string text = file_text(brenik::testing::source_path("morix/nvramdefs") + "/k4xcfg1.dat");
    set_data_value(text, "Port Number", port);
    set_data_value(text, "Pri Group for CoS", priority_group);
    set_data_value(text, "BW % DCBX Group 2", 0x1E);
    set_data_value(text, "BW % DCBX Group 7", 0x0F);
    return text;
}

// A data file with the sections of both ports.
std::string two_port_file() { return put_file("k4x-dcbx.dat", section(0, 6) + section(1, 7)); }

std::string hba_text(const char* format, const SDMDevice* port) {
    char text[256];
    std::snprintf(text, sizeof text, format, port->DeviceNumber, model_of(port).c_str());
    return text;
}

std::string updating_line(const SDMDevice* port) {
    return hba_text("Updating Eport Parameters of HBA %u - %s...", port) + "\n";
}

std::size_t flash_writes(const std::vector<bksim::JournalEntry>& journal) {
    return static_cast<std::size_t>(std::count_if(
        journal.begin(), journal.end(), [](const bksim::JournalEntry& e) { return e.callback_id == kWriteCallback; }));
}

// Both regions as the adapter holds them, saved by the process that reads
// them (each host runs in a process of its own) and loaded here.
void save_regions(const std::string& path) {
    Bytes both = region_bytes(first_port(), kFirst);
    const Bytes second = region_bytes(first_port(), kSecond);
    both.insert(both.end(), second.begin(), second.end());
    write_bytes(path, both);
}

std::vector<Bytes> load_regions(const std::string& path) {
    const Bytes both = file_bytes(path);
    if (both.size() != 2 * EPORT_SECTION_SIZE) {
        ADD_FAILURE() << "regions not read";
        return {Bytes(EPORT_SECTION_SIZE), Bytes(EPORT_SECTION_SIZE)};
    }
    return {Bytes(both.begin(), both.begin() + EPORT_SECTION_SIZE),
            Bytes(both.begin() + EPORT_SECTION_SIZE, both.end())};
}

// What a later process reads.
std::vector<Bytes> regions_later(const json& host) {
    const std::string saved = scratch_path("k4x-regions-later.bin");
    std::filesystem::remove(saved);
    fvtest::in_later_process(host, [&] { save_regions(saved); });
    return load_regions(saved);
}

// What a fresh host holds.
std::vector<Bytes> regions_before(const json& host) {
    const std::string saved = scratch_path("k4x-regions-before.bin");
    std::filesystem::remove(saved);
    fvtest::on_host(host, [&] { save_regions(saved); });
    return load_regions(saved);
}

// A region written from its section: the section's fields, the MAC words
// as flash had them.
void expect_written(const Bytes& after, const Bytes& before, std::uint8_t port, std::uint8_t priority_group) {
    ASSERT_EQ(after.size(), EPORT_SECTION_SIZE);
    EXPECT_EQ(brenik::le::load32(after.data()), 0x58424344u);
    EXPECT_EQ(after[kPortNumberAt], port);
    EXPECT_EQ(after[kPriorityGroupAt], priority_group);
    EXPECT_EQ(Bytes(after.begin() + kMacFrom, after.begin() + kMacTo),
              Bytes(before.begin() + kMacFrom, before.begin() + kMacTo))
        << "MAC words kept from flash";
    EXPECT_NE(after[kGroup2At], 0x1E);
    EXPECT_EQ(after[kGroup7At], 0x0F) << "the field after the MAC words is the file's";
    EXPECT_EQ(VerifyChecksum32(after.data(), EPORT_SECTION_SIZE, 4), 0u)
        << "the section sums to zero with the MAC words kept from flash";
}

TEST(DcbxRegionUpdate, BothRegionsFromTheTemplateKeepTheirMacWords) {
    const json host = k4x_host();
    const std::vector<Bytes> before = regions_before(host);
    fvtest::on_supported_host(host, [&] {
        const std::string file = two_port_file();
        std::uint32_t status = 0xFFFF;
        const std::string out = fvtest::printed(
            [&] { status = FABWERKUpdateDCBXParametersFromFileToHBAPort(first_port(), file.c_str(), kAdapterType); });
        EXPECT_EQ(status, 0u);
        EXPECT_EQ(out, updating_line(first_port()) + "Success\n");
    });
    const std::vector<Bytes> after = regions_later(host);
    {
        SCOPED_TRACE("region 0x76");
        expect_written(after[0], before[0], 0, 6);
    }
    {
        SCOPED_TRACE("region 0x85");
        expect_written(after[1], before[1], 1, 7);
    }
}

// The driver writes both regions but keeps the adapter from resetting: a
// success that asks for a reboot, on the console and in XML.
TEST(DcbxRegionUpdate, WriteThatNeedsARebootIsASuccess) {
    const json host = k4x_host();
    fvtest::on_supported_host(host, [&] {
        const std::string file = two_port_file();
        sdregion::ex2().clear();
        sdregion::ex2().script({kNotActivated, kNotActivated});
        std::uint32_t status = 0xFFFF;
        const std::string out = fvtest::printed([&] {
            status = FABWERKUpdateDCBXParametersFromFileToK4XHBAPort(first_port(), file.c_str(), kAdapterType);
        });
        EXPECT_EQ(status, 0u);
        EXPECT_EQ(out, updating_line(first_port()) + "Success\n");
        EXPECT_EQ(sdregion::ex2().reset_words(), (std::vector<SD_UINT16>{1, 1})) << "one write per region, no reset";

        sdregion::ex2().clear();
        sdregion::ex2().script({kNotActivated, kNotActivated});
        const std::string xml = printed_in_xml([&] {
            status = FABWERKUpdateDCBXParametersFromFileToK4XHBAPort(first_port(), file.c_str(), kAdapterType);
        });
        EXPECT_EQ(status, 0u);
        EXPECT_NE(xml.find("    <Status> 0 </Status>\n    <Reboot> 1 </Reboot>\n</Brenik>"), std::string::npos) << xml;
        EXPECT_EQ(xml.find("Updating"), std::string::npos) << xml;

        // The region entry itself hands the reboot on.
        sdregion::ex2().clear();
        sdregion::ex2().script({kNotActivated});
        Bytes image(EPORT_IMAGE_SIZE, 0);
        EXPECT_EQ(UpdateK4XDCBXParametersFromDatFile(first_port(), file.c_str(), image.data(), kFirst),
                  static_cast<std::uint32_t>(MORIX_TOOL_REBOOT_REQUIRED));
        sdregion::ex2().clear();
    });
}

// The file turns bad between the two builds (as the driver reads region
// 0x85): neither region is written, the first though its build succeeded.
TEST(DcbxRegionUpdate, SecondRegionRefusedWritesNeither) {
    const json host = k4x_host();
    const std::vector<Bytes> before = regions_before(host);
    fvtest::on_supported_host(host, [&] {
        const std::string file = two_port_file();
        SDMDevice* port = first_port();
        // The reads the first region's checks and build make, counted on a
        // warm layout.
        std::uint32_t size = 0;
        Bytes region(EPORT_SECTION_SIZE);
        ASSERT_EQ(GetOptionROMRegionSize(port, kFirst, &size), 0u);
        bksim::start_journal();
        ASSERT_EQ(GetOptionROMRegionSize(port, kFirst, &size), 0u);
        ASSERT_EQ(SDGetOptionRomEx(port->DeviceHandle, 0, region.data(), size, kFirst), 0u);
        const std::vector<bksim::JournalEntry> first_reads = bksim::stop_journal();
        const auto reads = std::count_if(first_reads.begin(), first_reads.end(),
                                         [](const bksim::JournalEntry& e) { return e.callback_id == kReadCallback; });
        ASSERT_GT(reads, 0);
        std::string bad = file_text(file);
        set_data_value(bad, "Section Signature", 0x58424345);
        bksim::on_call(bksim::kAnyPort, kReadCallback, static_cast<int>(reads) + 1, [&] { write_file(file, bad); });

        bksim::start_journal();
        std::uint32_t status = 0xFFFF;
        const std::string out = fvtest::printed(
            [&] { status = FABWERKUpdateDCBXParametersFromFileToK4XHBAPort(port, file.c_str(), kAdapterType); });
        const std::vector<bksim::JournalEntry> journal = bksim::stop_journal();
        bksim::clear_injections();
        EXPECT_EQ(status, 35u);
        EXPECT_EQ(out, updating_line(port) + hba_text("Incorrect input data file for HBA %u (%s)!", port) + "\n");
        EXPECT_EQ(flash_writes(journal), 0u) << "no region written";
    });
    EXPECT_EQ(regions_later(host), before);
}

// The driver refuses the write of 0x76: 0x85 is still written, and 0x76's
// failure is the command's.
TEST(DcbxRegionUpdate, FailedFirstWriteStaysTheResult) {
    const json host = k4x_host();
    const std::vector<Bytes> before = regions_before(host);
    fvtest::on_supported_host(host, [&] {
        const std::string file = two_port_file();
        bksim::inject_region_status(serial(), kFirst, kWriteCallback, kDriverFailure, 1000);
        std::uint32_t status = 0xFFFF;
        const std::string out = fvtest::printed([&] {
            status = FABWERKUpdateDCBXParametersFromFileToK4XHBAPort(first_port(), file.c_str(), kAdapterType);
        });
        bksim::clear_injections();
        EXPECT_EQ(status, EPORT_UPDATE_FAILED);
        EXPECT_EQ(out, updating_line(first_port()) +
                           hba_text("Unable to update EPort config data of HBA %u (%s)", first_port()) + "\n");
    });
    const std::vector<Bytes> after = regions_later(host);
    EXPECT_EQ(after[0], before[0]) << "0x76 as it was";
    expect_written(after[1], before[1], 1, 7);
}

// Region 0x85 of 512 bytes: 1700 before anything is written.
TEST(DcbxRegionUpdate, RegionNotOneSectionWritesNothing) {
    const json host = k4x_host(512);
    fvtest::on_supported_host(host, [&] {
        const std::string file = two_port_file();
        Bytes image(EPORT_IMAGE_SIZE, 0);
        bksim::start_journal();
        EXPECT_EQ(UpdateK4XAdapterDCBXConfigFromFile(first_port(), file.c_str(), image.data(), kSecond, 512),
                  EPORT_UPDATE_FAILED);
        EXPECT_EQ(UpdateK4XDCBXParametersFromDatFile(first_port(), file.c_str(), image.data(), kSecond),
                  EPORT_UPDATE_FAILED);
        std::uint32_t status = 0xFFFF;
        const std::string out = fvtest::printed([&] {
            status = FABWERKUpdateDCBXParametersFromFileToK4XHBAPort(first_port(), file.c_str(), kAdapterType);
        });
        const std::vector<bksim::JournalEntry> journal = bksim::stop_journal();
        EXPECT_EQ(status, EPORT_UPDATE_FAILED);
        EXPECT_EQ(out, updating_line(first_port()) +
                           hba_text("Unable to update EPort config data of HBA %u (%s)", first_port()) + "\n");
        EXPECT_EQ(flash_writes(journal), 0u);
    });
}

// Adapter type 1 is not served: the port command refuses it, the others
// pass the file check's 0 on, and nothing is written.
TEST(DcbxRegionUpdate, AdapterTypeOneDoesNothing) {
    fvtest::on_supported_host(k4x_host(), [] {
        const std::string file = two_port_file();
        bksim::start_journal();
        std::uint32_t port = 0xFFFF, any_port = 0xFFFF, k4x_ports = 0xFFFF, all = 0xFFFF;
        const std::string out = fvtest::printed([&] {
            port = FABWERKUpdateDCBXParametersFromFileToK4XHBAPort(first_port(), file.c_str(), 1);
            any_port = FABWERKUpdateDCBXParametersFromFileToHBAPort(first_port(), file.c_str(), 1);
            k4x_ports = FABWERKUpdateDCBXParametersFromFileToAllK4XHBAs(file.c_str(), 1, 0xFFFF);
            all = FABWERKUpdateDCBXParametersFromFileToAllHBAs(file.c_str(), 1, 0xFFFF);
        });
        EXPECT_EQ(flash_writes(bksim::stop_journal()), 0u);
        EXPECT_EQ(port, static_cast<std::uint32_t>(MORIX_DCBX_PORT_NOT_ELIGIBLE));
        EXPECT_EQ(any_port, 0u);
        EXPECT_EQ(k4x_ports, 0u);
        EXPECT_EQ(all, 0u);
        EXPECT_EQ(out, "");
    });
}

// The commands' own refusals: the file, a missing port, no adapters.
TEST(DcbxRegionUpdate, RefusedFileAndPort) {
    fvtest::on_supported_host(k4x_host(), [] {
        const std::string file = two_port_file();
        std::uint32_t status = 0xFFFF;
        EXPECT_EQ(fvtest::printed([&] {
                      status = FABWERKUpdateDCBXParametersFromFileToHBAPort(first_port(), "/nonexistent.dat", 2);
                  }),
                  "Unable to open file '/nonexistent.dat' for reading!\n");
        EXPECT_EQ(status, 1u);
        EXPECT_EQ(
            fvtest::printed([&] { status = FABWERKUpdateDCBXParametersFromFileToHBAPort(nullptr, file.c_str(), 1); }),
            "Adapter not found!\n");
        EXPECT_EQ(status, static_cast<std::uint32_t>(MORIX_DCBX_PORT_NOT_ELIGIBLE));
        Bytes image(EPORT_IMAGE_SIZE, 0);
        EXPECT_EQ(fvtest::printed([&] {
                      status = UpdateK4XDCBXParametersFromDatFile(nullptr, file.c_str(), image.data(), kFirst);
                  }),
                  "Adapter not found!\n");
        EXPECT_EQ(status, static_cast<std::uint32_t>(EPORT_NOT_SUPPORTED));
        EXPECT_EQ(UpdateK4XDCBXParametersFromDatFile(first_port(), nullptr, image.data(), kFirst), 0u)
            << "no file: nothing to write";
    });
    vhtest::on_view_host(bktest::host(json::array()), [] {
        std::uint32_t status = 0xFFFF;
        EXPECT_EQ(fvtest::printed([&] { status = FABWERKUpdateDCBXParametersFromFileToAllHBAs("x.dat", 2, 0xFFFF); }),
                  "No compatible HBA(s) found in current system !\n");
        EXPECT_EQ(status, static_cast<std::uint32_t>(MORIX_TOOL_ADAPTER_NOT_FOUND));
        EXPECT_EQ(
            fvtest::printed([&] { status = FABWERKUpdateDCBXParametersFromFileToAllK4XHBAs("x.dat", 2, 0xFFFF); }),
            "No compatible HBA(s) found in current system !\n");
        EXPECT_EQ(status, static_cast<std::uint32_t>(MORIX_DCBX_PORT_NOT_ELIGIBLE));
    });
}

// Two K4X adapters, the second of another subsystem id: 0xFFFF updates the
// first port of each, the second's id only the second; a failed write on
// one adapter makes the all-ports command's result 491.
TEST(DcbxRegionUpdate, AllPortsBySubsystemId) {
    json host = k4x_host();
    json second = host["adapters"][0];
    second["serial"] = std::string(second["serial"]) + "B";
    second["sub_system_id"] = kOtherSubSystem;
    host = with_adapter(std::move(host), std::move(second));
    const std::string second_serial = host["adapters"][1]["serial"];
    struct Case {
        std::uint16_t filter;
        bool first;
        bool second;
        bool fail_second;
        std::uint32_t status;
    };
    const Case cases[] = {{0xFFFF, true, true, false, 0},
                          {kOtherSubSystem, false, true, false, 0},
                          {0xFFFF, true, true, true, MORIX_DCBX_PORT_NOT_ELIGIBLE}};
    for (const Case& c : cases) {
        SCOPED_TRACE(hex(c.filter) + (c.fail_second ? " failing" : ""));
        fvtest::on_supported_host(host, [&] {
            const std::string file = two_port_file();
            if (c.fail_second) bksim::inject_region_status(second_serial, kFirst, kWriteCallback, kDriverFailure, 1000);
            std::uint32_t status = 0xFFFF;
            const std::string out = fvtest::printed(
                [&] { status = FABWERKUpdateDCBXParametersFromFileToAllHBAs(file.c_str(), kAdapterType, c.filter); });
            bksim::clear_injections();
            EXPECT_EQ(status, c.status);
            EXPECT_EQ(out.find(updating_line(fvtest::port_of(1))) != std::string::npos, c.first) << out;
            EXPECT_EQ(out.find(updating_line(fvtest::port_of(5))) != std::string::npos, c.second) << out;
            EXPECT_EQ(out.find(updating_line(fvtest::port_of(2))), std::string::npos) << "one port per adapter";
        });
    }
}

}  // namespace
