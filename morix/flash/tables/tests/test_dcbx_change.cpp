// Changing single DCBX settings of one port of a chip type 15 converged
// adapter: the command line's requested rows checked, the MPI table's
// template walked over region 0x41 writing only the requested fields of the
// chosen port, the block checksums made anew, "mpi_update.dat" left in the
// working directory and the region written; what a later process reads back.
#include "dcbxchange_internal.h"
#include "morix/fwtableutils.h"
#include "morix/mpiparamtable.h"
#include "mpiutils_internal.h"
#include "morix/sdmdevice.h"

#include "../../update/tests/flash_versions_host.h"
#include "config_table_hosts.h"
#include "sd_region_doubles.h"
#include "tables_test_support.h"

#include "brenik/byteorder.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace {

using bktest::json;
using tablestest::Bytes;
using tablestest::first_port;
using tablestest::hba_of;
using tablestest::model_of;
using tablestest::region_bytes;

constexpr std::uint16_t kSubSystem = 0x0175;
constexpr std::uint16_t kChip15 = 0x8001;
constexpr std::uint32_t kMpi = 0x41;
constexpr std::array<std::pair<std::size_t, std::size_t>, 3> kBlocks = {{{0, 1280}, {1280, 2816}, {2816, 4352}}};
// A port's DCBX section in the simulated table: right after its block's
// checksum, the port number, then enable and pause, the CoS mask, strict
// priority bits, bandwidth with the FCoE refresh bit, the NIC refresh bit.
constexpr std::size_t section_of(std::size_t port) { return kBlocks[port + 1].first + 8; }

json dcbx_host() { return famhost::config_table_description(kChip15, kSubSystem, 1); }

// The requested rows: every row unset, then `rows` (long name, value) set.
void request(const std::vector<std::pair<const char*, int>>& rows) {
    for (UserMpiParamEntry& e : User_MpiParam_Entry) e.Value = USER_MPI_PARAM_NOT_SET;
    for (const auto& [name, value] : rows)
        for (UserMpiParamEntry& e : User_MpiParam_Entry)
            if (std::string(e.Name) == name) e.Value = value;
}

// Runs `body` with the scratch folder as the working directory.
void in_scratch_dir(const std::function<void()>& body) {
    const auto before = std::filesystem::current_path();
    std::filesystem::current_path(tablestest::scratch_dir());
    body();
    std::filesystem::current_path(before);
}

// The region as the first process found it, kept in a scratch file for the
// later processes (each host body runs in a process of its own).
void keep_before(SDMDevice* port) {
    tablestest::write_bytes(tablestest::scratch_path("before.bin"), region_bytes(port, kMpi));
}
Bytes kept_before() { return tablestest::file_bytes(tablestest::scratch_path("before.bin")); }

std::string saved_text(const SDMDevice* port) {
    return "Parameter settings have been saved to the FCoE device (Instance " + hba_of(port) + " - " + model_of(port) +
           ").\n";
}

void expect_blocks_sum_to_zero(const Bytes& image) {
    for (const auto& [from, to] : kBlocks) EXPECT_EQ(tablestest::word_sum(image, from, to - 1), 0u) << from;
}

// Bytes outside the given offsets and the three checksums are equal.
void expect_same_except(const Bytes& before, const Bytes& after, const std::vector<std::size_t>& changed) {
    ASSERT_EQ(before.size(), after.size());
    std::vector<bool> skip(before.size(), false);
    for (const std::size_t at : changed) skip[at] = true;
    for (const auto& [from, to] : kBlocks)
        for (std::size_t i = 0; i < 4; ++i) skip[from + 4 + i] = true;
    for (std::size_t i = 0; i < before.size(); ++i) {
        if (!skip[i]) {
            ASSERT_EQ(before[i], after[i]) << "byte " << i;
        }
    }
}

// Two requested settings of port 1 reach the adapter; the port's other
// settings (its CoS mask of two bits included) and port 0 stay as they
// were; a link planted at "mpi_update.dat" is replaced, its target kept.
TEST(DcbxChange, OnlyRequestedFieldsOfThePortAreWritten) {
    const json host = dcbx_host();
    const famhost::DcbxSetting& row1 = famhost::config_table_row(kChip15)->dcbx[1];
    ASSERT_EQ(row1.cos_mask, 0x0C);
    const std::string target = tablestest::put_file("planted-target.txt", "keep");
    fvtest::on_supported_host(host, [&] {
        tablestest::install_shipped_templates();
        SDMDevice* port = first_port();
        keep_before(port);
        in_scratch_dir([&] {
            std::filesystem::remove("mpi_update.dat");
            std::filesystem::create_symlink(target, "mpi_update.dat");
            request({{"SANBandwidthPerc", 100}, {"PortPauseType", 2}});
            sdregion::ex2().clear();
            std::uint32_t status = 0xFFFF;
            EXPECT_EQ(fvtest::printed([&] { status = SetCNADataCenterBridgingParameters(port, 1); }), saved_text(port));
            EXPECT_EQ(status, 0u);
            EXPECT_EQ(sdregion::ex2().reset_words(), std::vector<SD_UINT16>{0}) << "one write, reset allowed";
            EXPECT_FALSE(std::filesystem::is_symlink("mpi_update.dat"));
            EXPECT_TRUE(std::filesystem::is_regular_file("mpi_update.dat"));
            EXPECT_NE(tablestest::file_text("mpi_update.dat").find("] FCoE % Link BW = 64"), std::string::npos);
        });
        EXPECT_EQ(tablestest::file_text(target), "keep") << "the link was not followed";
    });
    // A later process reads it back (with the adapter supported, as the
    // reader asks, and the inventory built over that).
    fvtest::in_later_process(host, [&] {
        rbtest::use_installation("", rbtest::supported_line(kSubSystem, famhost::kConfigTableSubVendor));
        brenik::testing::seconds_with_clock([] { TUVOReinitializeDevices(); });
        tablestest::install_shipped_templates();
        SDMDevice* port = first_port();
        const Bytes now = region_bytes(port, kMpi);
        const std::size_t s = section_of(1);
        expect_same_except(kept_before(), now, {s + 1, s + 4});
        EXPECT_EQ(now[s + 2], 0x0C) << "the CoS mask of two bits is kept";
        expect_blocks_sum_to_zero(now);

        MORIX_DataCenterBridgingParams changed{};
        ASSERT_EQ(GetMpiConfigTableParams(port, &changed, 1), 0u);
        EXPECT_EQ(changed.PortPauseType, 2u);
        EXPECT_EQ(changed.SANBandwidthPerc, 100u);
        EXPECT_EQ(changed.DCBXEnable, row1.enable);
        EXPECT_EQ(changed.PriorityTxtMode, row1.strict_mode);
        EXPECT_EQ(changed.SANUnusedBwToLAN, row1.san_refresh);
        EXPECT_EQ(changed.LANUnusedBwToSAN, row1.lan_refresh);

        const famhost::DcbxSetting& row0 = famhost::config_table_row(kChip15)->dcbx[0];
        MORIX_DataCenterBridgingParams other{};
        ASSERT_EQ(GetMpiConfigTableParams(port, &other, 0), 0u);
        EXPECT_EQ(other.PortPauseType, row0.pause);
        EXPECT_EQ(other.SANBandwidthPerc, row0.san_bw);
        EXPECT_EQ(other.DCBXEnable, row0.enable);
    });
}

// The PortAccessNo row chooses the port over the argument; SANPriorityCoS 3
// writes the one-bit mask 8; a lone DCBXEnable keeps the port's others.
TEST(DcbxChange, PortRowAndSingleSettings) {
    const json host = dcbx_host();
    fvtest::on_supported_host(host, [&] {
        tablestest::install_shipped_templates();
        SDMDevice* port = first_port();
        keep_before(port);
        in_scratch_dir([&] {
            request({{"PortAccessNo", 1}, {"SANPriorityCoS", 3}});
            EXPECT_EQ(SetCNADataCenterBridgingParameters(port, 0), 0u);
            request({{"dcbxenable", 1}});  // names match whatever their case
            EXPECT_EQ(SetCNADataCenterBridgingParameters(port, 0), 0u);
        });
    });
    fvtest::in_later_process(host, [&] {
        const Bytes before = kept_before();
        const Bytes now = region_bytes(first_port(), kMpi);
        const std::size_t s1 = section_of(1);
        const std::size_t s0 = section_of(0);
        EXPECT_EQ(now[s1 + 2], 0x08);
        EXPECT_EQ(now[s0 + 1] & 1, 1) << "DCBX enabled on port 0";
        EXPECT_EQ(now[s0 + 1] >> 1 & 3, before[s0 + 1] >> 1 & 3) << "its pause type kept";
        expect_same_except(before, now, {s1 + 2, s0 + 1});
        expect_blocks_sum_to_zero(now);
    });
}

// Refused values: the row's message and the command's, 474, nothing written.
TEST(DcbxChange, ValuesOutOfRangeAreRefused) {
    const json host = dcbx_host();
    fvtest::on_supported_host(host, [&] {
        tablestest::install_shipped_templates();
        SDMDevice* port = first_port();
        const std::string tail = " (HBA " + hba_of(port) + " - " + model_of(port) + ")!\n";
        const std::string validating = "Error validating data center bridging parameters (HBA instance " +
                                       hba_of(port) + " - " + model_of(port) + ")\n";
        const struct {
            const char* name;
            int value;
        } cases[] = {{"PortAccessNo", 2},   {"SANBandwidthPerc", 101}, {"PortPauseType", 3},
                     {"SANPriorityCoS", 8}, {"FCPriorityCoS", -2},     {"Willing", 2}};
        in_scratch_dir([&] {
            for (const auto& c : cases) {
                SCOPED_TRACE(c.name);
                request({{"DCBXEnable", 1}, {c.name, c.value}});
                sdregion::ex2().clear();
                std::uint32_t status = 0;
                EXPECT_EQ(fvtest::printed([&] { status = SetCNADataCenterBridgingParameters(port, 0); }),
                          "Invalid FCoE parameter settings (" + std::string(c.name) + "=" + std::to_string(c.value) +
                              ")" + tail + validating);
                EXPECT_EQ(status, DCBX_VALUE_REFUSED);
                EXPECT_TRUE(sdregion::ex2().reset_words().empty());
                MORIX_DataCenterBridgingParams record{};
                EXPECT_EQ(UpdateUserDataCenterBridgingParams(port, &record, 0), DCBX_OUT_OF_RANGE);
            }
        });
    });
}

// The driver kept the adapter from resetting: saved, reported as success
// (XML: status 0, reboot 1), 201.
TEST(DcbxChange, ResetRefusedIsReportedAsSaved) {
    fvtest::on_supported_host(dcbx_host(), [&] {
        tablestest::install_shipped_templates();
        SDMDevice* port = first_port();
        in_scratch_dir([&] {
            request({{"DCBXEnable", 0}});
            sdregion::ex2().clear();
            sdregion::ex2().script({tablestest::kNotActivated});
            std::uint32_t status = 0;
            EXPECT_EQ(fvtest::printed([&] { status = SetCNADataCenterBridgingParameters(port, 0); }), saved_text(port));
            EXPECT_EQ(status, DCBX_REBOOT_REQUIRED);
            tablestest::expect_reset_refused_in_xml(
                sdregion::ex2(), [&] { return SetCNADataCenterBridgingParameters(port, 0); }, DCBX_REBOOT_REQUIRED);
            sdregion::ex2().clear();
        });
    });
}

// Templates the walk refuses, run over the adapter's image directly, and a
// template without a section of the port through the command: 475, flash
// unchanged.
TEST(DcbxChange, WalkRefusals) {
    const json host = dcbx_host();
    fvtest::on_supported_host(host, [&] {
        tablestest::install_shipped_templates();
        SDMDevice* port = first_port();
        keep_before(port);
        const Bytes before = kept_before();
        const std::string header = "[0-FFFFFFFFh] Table Signature = 5555AAAA\r\n[0-FFFFFFFFh] Checksum = 0\r\n";
        // These templates put the port number at byte 8 and DCBX Enable at
        // bit 0 of byte 9; the image there says which port the section is.
        const std::string section = "[0-FFh] Port Number = 0\r\n[0-1] DCBX Enable = 1\r\n";
        MORIX_DataCenterBridgingParams record{};
        record.DCBXEnable = 0;
        const struct {
            const char* name;
            std::string text;
            std::uint32_t size;
            std::uint8_t image_port;
            std::uint32_t status;
        } cases[] = {
            {"another signature", "[0-FFFFFFFFh] Table Signature = 12345678\r\n" + section, 0x10000, 0, 35},
            {"no signature", section, 0x10000, 0, 35},
            {"no section of the port", header + section, 0x10000, 7, 35},
            {"empty template", "", 0x10000, 0, 115},
            {"image under 4352 bytes", header + section, 4351, 0, 15},
            {"field past the image", header + tablestest::repeat(1100, "[0-FFFFFFFFh] Reserved = 0\r\n"), 0x1100, 0,
             15},
            {"line of 4096 characters", header + "[0-FFh] Port Number = " + std::string(4096, '0') + "\r\n", 0x10000, 0,
             15},
            {"range 0-0 ends the walk before the port", header + "[0-0] Reserved = 0\r\n" + section, 0x10000, 0, 35},
            {"range 0-0 after the port", header + section + "[0-0] Reserved = 0\r\n", 0x10000, 0, 0},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            const std::string path = tablestest::put_file("walk.dat", c.text);
            Bytes image(before.begin(), before.begin() + std::min<std::size_t>(c.size, before.size()));
            image.resize(c.size, 0);
            image[8] = c.image_port;
            image[9] = 1;
            EXPECT_EQ(UpdateDataCenterBridgingParamsFromCNA(port, path.c_str(), image.data(), c.size, &record),
                      c.status);
            if (c.status == 0) {
                EXPECT_EQ(image[9] & 1, 0) << "DCBX Enable written";
                expect_blocks_sum_to_zero(image);
            }
        }
        Bytes image = before;
        EXPECT_EQ(UpdateDataCenterBridgingParamsFromCNA(port, "/nonexistent/mpicfg1.dat", image.data(),
                                                        static_cast<std::uint32_t>(image.size()), &record),
                  1u);

        // The shipped template's port sections replaced by one of port 5.
        const std::string dir = tablestest::install_shipped_templates();
        const std::string shipped = dir + "/nvramdefs/mpicfg1.dat";
        std::string text = tablestest::file_text(shipped);
        for (std::size_t at; (at = text.find("Port Number = ")) != std::string::npos;)
            text.replace(at, 4, "Port No.");  // no longer typed as a port number
        tablestest::write_file(shipped, text);
        in_scratch_dir([&] {
            std::filesystem::remove("mpi_update.dat");
            request({{"DCBXEnable", 0}});
            sdregion::ex2().clear();
            std::uint32_t status = 0;
            EXPECT_EQ(fvtest::printed([&] { status = SetCNADataCenterBridgingParameters(port, 0); }),
                      "Unable to save new settings on selected FCoE engine (HBA " + hba_of(port) + " - " +
                          model_of(port) + ")!\n");
            EXPECT_EQ(status, DCBX_SAVE_FAILED);
            EXPECT_TRUE(sdregion::ex2().reset_words().empty()) << "nothing written";
            EXPECT_FALSE(std::filesystem::exists("mpi_update.dat"));
        });
    });
    fvtest::in_later_process(host, [&] { EXPECT_EQ(region_bytes(first_port(), kMpi), kept_before()); });
}

// The command's own refusals: no device, and the other chip types of the
// converged family seen by the table write.
TEST(DcbxChange, CommandRefusals) {
    EXPECT_EQ(fvtest::printed([] { EXPECT_EQ(SetCNADataCenterBridgingParameters(nullptr, 0), 8u); }),
              "No compatible HBA(s) found in current system !\n");
    MORIX_DataCenterBridgingParams record{};
    EXPECT_EQ(UpdateMpiConfigTableParams(nullptr, &record, 1), 0u);
    EXPECT_EQ(record.PortAccessNo, 1u);
    EXPECT_EQ(UpdateMpiConfigTableParamsOfHBA(nullptr, &record, 0), 8u);
    // The converged adapters of the other chip types the simulator has:
    // 17 (0x8021), 21 (0x8031) and 26 (0x8044); 121 from the table write,
    // 475 from the command, nothing written.
    for (const std::uint16_t device_id : {std::uint16_t{0x8021}, std::uint16_t{0x8031}, std::uint16_t{0x8044}}) {
        SCOPED_TRACE(tablestest::hex(device_id));
        fvtest::on_supported_host(famhost::config_table_description(device_id, kSubSystem), [&] {
            tablestest::install_shipped_templates();
            SDMDevice* port = first_port();
            EXPECT_EQ(UpdateMpiConfigTableParamsOfHBA(port, &record, 0), DCBX_CHIP_REFUSED);
            in_scratch_dir([&] {
                request({{"DCBXEnable", 1}});
                sdregion::ex2().clear();
                std::uint32_t status = 0;
                EXPECT_EQ(fvtest::printed([&] { status = SetCNADataCenterBridgingParameters(port, 0); }),
                          "Unable to save new settings on selected FCoE engine (HBA " + hba_of(port) + " - " +
                              model_of(port) + ")!\n");
                EXPECT_EQ(status, DCBX_SAVE_FAILED);
                EXPECT_TRUE(sdregion::ex2().reset_words().empty()) << "nothing written";
            });
        });
    }
}

// In XML output a refused value gives two failed status reports: the
// check's own and the command's, which ends with 474.
TEST(DcbxChange, RefusedValueInXml) {
    fvtest::on_supported_host(dcbx_host(), [&] {
        tablestest::install_shipped_templates();
        SDMDevice* port = first_port();
        in_scratch_dir([&] {
            request({{"SANBandwidthPerc", 101}});
            sdregion::ex2().clear();
            std::uint32_t status = 0;
            const std::string xml =
                tablestest::printed_in_xml([&] { status = SetCNADataCenterBridgingParameters(port, 0); });
            EXPECT_EQ(status, DCBX_VALUE_REFUSED);
            const std::string hba = "HBA " + hba_of(port) + " - " + model_of(port);
            const std::string refused =
                "<ErrorMsg> Invalid FCoE parameter settings (SANBandwidthPerc=101) (" + hba + ")! </ErrorMsg>";
            const std::string validating =
                "<ErrorMsg> Error validating data center bridging parameters (HBA instance " + hba_of(port) + " - " +
                model_of(port) + ") </ErrorMsg>";
            const std::size_t first = xml.find(refused);
            const std::size_t second = xml.find(validating);
            ASSERT_NE(first, std::string::npos) << xml;
            ASSERT_NE(second, std::string::npos) << xml;
            EXPECT_LT(first, second) << "the check's report comes first";
            std::size_t failed = 0;
            for (std::size_t at = 0; (at = xml.find("<Status> 1 </Status>", at)) != std::string::npos; ++at) ++failed;
            EXPECT_EQ(failed, 2u) << xml;
            EXPECT_EQ(xml.find("<Status> 0 </Status>"), std::string::npos) << xml;
            EXPECT_TRUE(sdregion::ex2().reset_words().empty()) << "nothing written";
        });
    });
}

}  // namespace
