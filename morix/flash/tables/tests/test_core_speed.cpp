// The RISC core clock that the firmware preload table holds: the clock line
// per adapter, the "*" of a table without one, one query per adapter over
// all ports, the XML refusal, and the table's pass through a private dump
// file that never stays behind (an unusable temporary folder ends the query
// before any clock line).
#include "fwtable_internal.h"
#include "morix/logmessage.h"
#include "morix/logmessage2.h"
#include "morix/sdmdevice.h"
#include "xml_report_internal.h"

#include "../../update/tests/flash_versions_host.h"
#include "config_table_hosts.h"

#include "brenik/files.h"
#include "brenik/paths.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include <unistd.h>

namespace {

using bktest::json;

constexpr std::uint16_t kSubSystem = 0x0175;

std::set<std::string> entries_of(const std::string& dir) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) names.insert(entry.path().filename());
    return names;
}

std::size_t count_of(const std::string& text, const std::string& piece) {
    std::size_t n = 0;
    for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
    return n;
}

// The working folder and the temporary folder of the host root, both
// existing and empty of anything this test makes.
struct Folders {
    std::string work = brenik::paths::resolve("/tmp/core-speed-work");
    std::string temporary = brenik::paths::resolve("/var/tmp");
    Folders() {
        std::filesystem::create_directories(work);
        std::filesystem::create_directories(temporary);
        EXPECT_EQ(::chdir(work.c_str()), 0);
    }
};

// Clock lines per row: the row's clock, "*" for a table without one; the
// dump went through a new file in the temporary folder and neither folder
// keeps anything.
TEST(CoreSpeed, ClockLinePerRowAndNoFileLeft) {
    for (const std::uint16_t device_id : {0x2532, 0x8031, 0x2261, 0x8044, 0x2281}) {
        const famhost::ConfigTableRow& row = *famhost::config_table_row(device_id);
        SCOPED_TRACE(device_id);
        fvtest::on_host(famhost::config_table_description(device_id, kSubSystem), [&] {
            InitializeLogMessageFile();
            SetCoreEnableDebugMessage(1);
            // The debug log lives in the temporary folder too: it exists
            // before the folder is listed.
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "core speed dump test");
            const Folders folders;
            const std::set<std::string> before = entries_of(folders.temporary);
            SDMDevice* port = GetMyDeviceList()->Head;
            std::uint32_t status = 1;
            const std::string text = fvtest::printed([&] { status = GetAdapterCoreSpeedInfo(port, 0, 0); });
            EXPECT_EQ(status, 0u);
            const std::string line = row.risc_clock != 0 ? "RISC Clock (Mhz): " + std::to_string(row.risc_clock) + "\n"
                                                         : std::string("RISC Clock (Mhz): *\n");
            ASSERT_GE(text.size(), line.size()) << text;
            EXPECT_EQ(text.substr(text.size() - line.size()), line) << text;
            EXPECT_EQ(count_of(text, "RISC Clock"), 1u) << text;
            // The adapter header comes first.
            EXPECT_EQ(text.rfind("----", 0), 0u) << text;
            EXPECT_TRUE(entries_of(folders.work).empty());
            EXPECT_EQ(entries_of(folders.temporary), before);
            const std::string log = brenik::files::read_file(brenik::paths::resolve(messagesfile)).value_or("");
            EXPECT_NE(log.find("bytes written to '" + folders.temporary + "/fwa-"), std::string::npos) << log;
            // The query leaves the signature and the adapter version.
            ASSERT_NE(GetFwPreloadVersion(), nullptr);
            EXPECT_EQ(GetFwPreloadVersion()->AdapterVersion[0], row.version[0]);
            EXPECT_EQ(GetFwPreloadVersion()->AdapterVersion[1], row.version[1]);
            EXPECT_EQ(GetFwPreloadSignatureFromFile() == 0, device_id == 0x8044);
            FreeFwPreloadVersion();
        });
    }
}

TEST(CoreSpeed, RefusalsAndFailures) {
    fvtest::on_host(famhost::config_table_description(0x2261, kSubSystem), [] {
        const Folders folders;
        SDMDevice* port = GetMyDeviceList()->Head;
        std::uint32_t status = 0;
        EXPECT_EQ(fvtest::printed([&] { status = GetAdapterCoreSpeedInfo(nullptr, 0, 0); }),
                  "No compatible HBA(s) found in current system !\n");
        EXPECT_EQ(status, static_cast<std::uint32_t>(MORIX_TOOL_ADAPTER_NOT_FOUND));
        // Chip types the preload read refuses: 121, nothing shown.
        for (const std::uint16_t id : {0x2432, 0x8432, 0x8021}) {
            SDMDevice refused = *port;
            refused.DeviceChipProperty.DeviceID = id;
            EXPECT_EQ(fvtest::printed([&] { status = GetAdapterCoreSpeedInfo(&refused, 0, 0); }), "");
            EXPECT_EQ(status, 121u);
        }
        // A region that cannot be read: the layer's status, nothing shown.
        brenik::testing::seconds_with_clock([&] {
            bksim::inject_region_status(famhost::config_table_serial(0x2261), 0x13, 21, 6, 100);
            EXPECT_EQ(fvtest::printed([&] { status = GetAdapterCoreSpeedInfo(port, 0, 0); }), "");
            EXPECT_NE(status, 0u);
            bksim::clear_injections();
        });
        EXPECT_TRUE(entries_of(folders.work).empty());
    });
}

// A temporary folder where no file can be made: 1 after the region was
// read, no clock line, nothing written anywhere.
TEST(CoreSpeed, UnusableTemporaryFolder) {
    fvtest::on_host(famhost::config_table_description(0x2261, kSubSystem), [] {
        const Folders folders;
        std::filesystem::remove_all(folders.temporary);
        std::ofstream(folders.temporary) << "not a folder";
        SDMDevice* port = GetMyDeviceList()->Head;
        std::uint32_t status = 0;
        const std::string text = fvtest::printed([&] { status = GetAdapterCoreSpeedInfo(port, 0, 0); });
        EXPECT_EQ(status, 1u);
        EXPECT_EQ(text.find("RISC Clock"), std::string::npos) << text;
        EXPECT_TRUE(entries_of(folders.work).empty());
        EXPECT_EQ(brenik::files::read_file(folders.temporary).value_or(""), "not a folder");
    });
}

// Every adapter once: the first physical port of each, none in XML mode.
TEST(CoreSpeed, AllAdaptersOnceEach) {
    // Two adapters of four ports and of two ports, host numbers apart.
    json host = famhost::config_table_description(0x2261, kSubSystem);
    json second = famhost::config_table_description(0x2532, kSubSystem)["adapters"][0];
    std::uint32_t next_host = 11;
    for (json& function : second["functions"]) {
        function["bus"] = 0x61;
        for (json& port : function["ports"]) port = bktest::phys_port(next_host++);
    }
    host["adapters"].push_back(second);
    fvtest::on_host(host, [] {
        const Folders folders;
        std::uint32_t status = 1;
        const std::string text = fvtest::printed([&] { status = DisplayAllAdaptersCoreSpeedInfo(); });
        EXPECT_EQ(status, 0u);
        EXPECT_EQ(count_of(text, "RISC Clock (Mhz): "), 2u) << text;
        EXPECT_EQ(count_of(text, "RISC Clock (Mhz): 1000\n"), 1u) << text;
        EXPECT_EQ(count_of(text, "RISC Clock (Mhz): 800\n"), 1u) << text;
        bXmlOutPut = 1;
        EXPECT_EQ(fvtest::printed([&] { status = DisplayAllAdaptersCoreSpeedInfo(); }), "");
        EXPECT_EQ(status, 136u);
        bXmlOutPut = 0;
        FreeFwPreloadVersion();
    });
}

}  // namespace
