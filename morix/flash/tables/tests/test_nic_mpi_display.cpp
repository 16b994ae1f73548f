// The DCBX and ETS displays of converged ports: the console screen of each
// family (labels of 31 columns, the blocks between rows of dashes), the
// ports that are not converged, and the XML elements with and without the
// document's header.
#include "morix/mpiparams.h"
#include "morix/chiptype.h"
#include "mpiutils_internal.h"
#include "morix/sdmdevice.h"

#include "../../update/tests/flash_versions_host.h"
#include "config_table_hosts.h"
#include "tables_test_support.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

using namespace tablestest;

constexpr std::uint16_t kSubSystem = 0x0151;
constexpr const char* kSupportedInstallation = "/tmp/rebuild-installation";

// Pads the label with blanks to column 31 before the colon, so "Willing" (7 characters) gets 24
// blanks and gives a line ending in ": False" plus the newline. A label may have at most 31
// characters: the subtraction is unsigned, so a longer one would wrap to a huge count and the
// string constructor would throw.
std::string row(const std::string& label, const std::string& value) {
    return label + std::string(31 - label.size(), ' ') + ": " + value + "\n";
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(NicMpiDisplay, FirstFamilyScreen) {
    // The third argument is the chip revision; the hosts of the tests for 0x8031, 0x8021 and
    // 0x2532 leave it out.
    fvtest::on_supported_host(famhost::config_table_description(0x8001, kSubSystem, 1), [] {
        install_shipped_templates(kSupportedInstallation);
        const famhost::DcbxSetting& s = famhost::config_table_row(0x8001)->dcbx.at(1);
        int status = -1;
        // The lambda stores the result through the captured reference while the printed text is
        // returned. Starting from -1 keeps a call that never ran from passing as 0.
        const std::string screen = fvtest::printed([&] { status = DisplayNicMpiParameters(first_port(), 1, 1, 1); });
        EXPECT_EQ(status, 0);
        EXPECT_TRUE(has(screen, "Data Center Bridging\n")) << screen;
        EXPECT_TRUE(has(screen, row("HBA Instance", hba_of(first_port())))) << screen;
        EXPECT_TRUE(has(screen, row("HBA Model", model_of(first_port()))));
        EXPECT_TRUE(has(screen, row("Port Name", wwpn_of(first_port()))));
        EXPECT_TRUE(has(screen, row("DCBX Enable", s.enable != 0 ? "True" : "False")));
        EXPECT_TRUE(has(screen, row("Willing", "False")));
        EXPECT_TRUE(has(screen, row("SAN Bandwidth Percent", std::to_string(s.san_bw)))) << screen;
        // The newline in front ties the label to the start of a line, and 16 characters plus 15
        // blanks make the 31 columns. The value after the colon is left unchecked.
        EXPECT_TRUE(has(screen, "\nSAN Priority COS               : "));
        EXPECT_FALSE(has(screen, "Priority Group 0")) << "chip type 15 shows one bandwidth";
        EXPECT_TRUE(has(screen, "Unused bandwidth are excluded.\n"));
        // The heading, adapter, DCBX and ETS blocks between rows of dashes.
        std::size_t dashes = 0;
        // Each match needs a newline followed by ten dashes, so a longer row still counts once.
        // The step past the match keeps the next search from finding the same row again.
        for (std::size_t at = 0; (at = screen.find("\n----------", at)) != std::string::npos; ++at) ++dashes;
        EXPECT_EQ(dashes, 4u) << screen;
    });
}

TEST(NicMpiDisplay, WennaScreenShowsBothClassesAndTheGroups) {
    fvtest::on_supported_host(famhost::config_table_description(0x8031, kSubSystem), [] {
        install_shipped_templates(kSupportedInstallation);
        const famhost::DcbxSetting& s = famhost::config_table_row(0x8031)->dcbx.at(0);
        int status = -1;
        const std::string screen = fvtest::printed([&] { status = DisplayNicMpiParameters(first_port(), 0, 1, 1); });
        EXPECT_EQ(status, 0);
        // The expectation treats the setting as a flag: any nonzero value must show as 3, and zero
        // as 0. The iSCSI priority below is expected as the stored number itself.
        EXPECT_TRUE(has(screen, row("FCOE Priority COS", s.fcoe_priority != 0 ? "3" : "0"))) << screen;
        EXPECT_TRUE(has(screen, row("iSCSI Priority COS", std::to_string(s.iscsi_priority))));
        // A mismatch in one group doesn't stop the loop, so one run reports all the wrong groups
        // by number.
        for (int g = 0; g < 8; ++g)
            EXPECT_TRUE(has(screen, row("Priority Group " + std::to_string(g), std::to_string(s.group_bw[g])))) << g;
        EXPECT_TRUE(has(screen, row("Port Pause Type", "Per Priority Pause")));
        EXPECT_TRUE(has(screen, row("Willing", "True")));
        EXPECT_FALSE(has(screen, "SAN Priority COS"));
    });
}

// Chip type 17 shows one SAN priority and one SAN bandwidth, as chip type
// 15 does, and no priority groups.
TEST(NicMpiDisplay, K4XScreenShowsTheSanRows) {
    fvtest::on_supported_host(famhost::config_table_description(0x8021, kSubSystem), [] {
        install_shipped_templates(kSupportedInstallation);
        const famhost::DcbxSetting& s = famhost::config_table_row(0x8021)->dcbx.at(0);
        MORIX_DataCenterBridgingParams record{};
        // The expected SAN priority comes from this record, while the bandwidth and enable values
        // come from the host's row. The assertion leaves the lambda on failure, since a record
        // still zeroed would give a meaningless expectation.
        ASSERT_EQ(GetK4XMpiConfigTableParams(first_port(), &record), 0u);
        int status = -1;
        const std::string screen = fvtest::printed([&] { status = DisplayNicMpiParameters(first_port(), 1, 1, 1); });
        EXPECT_EQ(status, 0);
        EXPECT_TRUE(has(screen, row("SAN Priority COS", std::to_string(record.SANPriorityCoS)))) << screen;
        EXPECT_TRUE(has(screen, row("SAN Bandwidth Percent", std::to_string(s.san_bw)))) << screen;
        EXPECT_TRUE(has(screen, row("DCBX Enable", s.enable != 0 ? "True" : "False")));
        EXPECT_TRUE(has(screen, row("Port Pause Type", "Per Priority Pause")));
        EXPECT_FALSE(has(screen, "FCOE Priority COS"));
        EXPECT_FALSE(has(screen, "iSCSI Priority COS"));
        EXPECT_FALSE(has(screen, "Priority Group 0"));
        // The status check sits inside the captured call, and the whole text is compared, so a
        // difference of one blank between the two entry points fails.
        EXPECT_EQ(fvtest::printed([] { EXPECT_EQ(DisplayNicK4XMpiParameters(first_port(), 1, 1), 0); }), screen)
            << "the family display shows the same screen";
    });
}

// Chip type 12 (FC only): no DCBX table, so the general display says so
// and succeeds, while the family displays refuse it.
TEST(NicMpiDisplay, PortsThatAreNotConverged) {
    fvtest::on_supported_host(famhost::config_table_description(0x2532, kSubSystem), [] {
        SDMDevice* port = first_port();
        ASSERT_EQ(static_cast<int>(CoreGetYDQType(port)), 12);
        int status = -1;
        const std::string text = fvtest::printed([&] { status = DisplayNicMpiParameters(port, 0, 1, 1); });
        EXPECT_EQ(status, 0);
        // Equality rather than a search: no heading or row of dashes may come with this message.
        // No templates are installed for this host, so the message must not depend on them.
        EXPECT_EQ(text,
                  "Selected HBA " + hba_of(port) + " - " + model_of(port) + " is not a Converged Network adapter!\n");
        EXPECT_EQ(DisplayNicK4XMpiParameters(port, 1, 1), 8);
        EXPECT_EQ(DisplayWennaEPortParameters(port, 1, 1), 8);
        // A null device is an error with status 8, unlike the unconverged port above, which gets
        // its message with status 0.
        EXPECT_EQ(fvtest::printed([] { EXPECT_EQ(DisplayNicMpiParameters(nullptr, 0, 1, 1), 8); }),
                  "Adapter not found!\n");
        EXPECT_EQ(PrintNicMpiParams(nullptr, nullptr, 0), 8);
    });
}

TEST(NicMpiDisplay, XmlWithAndWithoutHeader) {
    fvtest::on_supported_host(famhost::config_table_description(0x8001, kSubSystem, 1), [] {
        install_shipped_templates(kSupportedInstallation);
        const std::string with = printed_in_xml([] { EXPECT_EQ(DisplayNicMpiParameters(first_port(), 0, 1, 1), 0); });
        // The last two arguments change together from 1 to 0, so the test fixes the header's
        // presence for the pair and doesn't show which of them decides it.
        const std::string without =
            printed_in_xml([] { EXPECT_EQ(DisplayNicMpiParameters(first_port(), 0, 0, 0), 0); });
        EXPECT_TRUE(has(with, "<?xml")) << with;
        EXPECT_FALSE(has(without, "<?xml")) << without;
        EXPECT_TRUE(has(without, "DCBX")) << without;
        EXPECT_TRUE(has(without, "ETS")) << without;
        // This is the heading that the console test for the same adapter requires, so finding it
        // here would mean that console text had leaked into the XML.
        EXPECT_FALSE(has(without, "Data Center Bridging")) << "no console screen in XML mode";
    });
}

}  // namespace
