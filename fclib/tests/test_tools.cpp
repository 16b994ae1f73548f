// The port-listing tool over the simulated host, and a link change made with
// the host tool, seen by later processes until the host is reset.
#include "bk_test_host.h"

#include "brenik/files.h"
#include "brenik/paths.h"
#include "brenik/testing/child.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Runs a program with an argument vector (and extra environment) in a child.
brenik::testing::ChildResult run(std::vector<std::string> args,
                                 std::vector<std::pair<std::string, std::string>> env = {}) {
    return brenik::testing::run_in_child([&] {
        for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        return 127;
    });
}

brenik::testing::ChildResult bkports() { return run({BKPORTS_PATH}); }

std::string wwn_text(const SD_UINT8* b) {
    char text[32];
    std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x", b[0], b[1], b[2], b[3], b[4], b[5],
                  b[6], b[7]);
    return text;
}

// The lines of the tool's block for the port with this WWPN.
std::string block_of(const std::string& output, const std::string& wwpn) {
    const auto at = output.find("WWPN:           " + wwpn);
    if (at == std::string::npos) return "";
    const auto begin = output.rfind("Port ", at);
    const auto end = output.find("\nPort ", at);
    return output.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

class Tools : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(run({BKSIM_PATH, "reset"}).exit_code, 0); }
    void TearDown() override { run({BKSIM_PATH, "reset"}); }
};

TEST_F(Tools, ListsTheBuiltInPortsWithTheQueryValues) {
    const auto result = bkports();
    ASSERT_EQ(result.exit_code, 0) << result.stderr_text;
    EXPECT_EQ(result.stderr_text, "");
    const bktest::OpenPorts ports;
    ASSERT_GE(ports.size(), 3u);
    for (std::size_t i = 0; i < ports.size(); ++i) {
        SCOPED_TRACE(i);
        const int h = ports[i];
        DEVICEPORTPROPERTY port{};
        DRIVERPROPERTY driver{};
        ASSERT_EQ(SDGetHbaDevicePortProperty(h, 0, &port), SD_ERR_NONE);
        ASSERT_EQ(SDGetHbaDeviceDriverProperty(h, &driver), SD_ERR_NONE);
        const std::string block = block_of(result.stdout_text, wwn_text(port.WWN));
        ASSERT_NE(block, "") << result.stdout_text;
        EXPECT_EQ(block.rfind("Port " + std::to_string(i) + " (handle " + std::to_string(h) + ")", 0), 0u) << block;
        char port_id[16];
        std::snprintf(port_id, sizeof port_id, "%02x%02x%02x", port.PortID[0], port.PortID[1], port.PortID[2]);
        EXPECT_NE(block.find(std::string("Port ID:        ") + port_id), std::string::npos) << block;
        EXPECT_NE(block.find(std::string("Driver version: ") + driver.Version), std::string::npos) << block;
        DEVICENODEPROPERTY node{};
        CHIPPROPERTY chip{};
        if (SDGetHbaDeviceNodeProperty(h, &node) != SD_ERR_NONE) continue;
        ASSERT_EQ(SDGetHbaDeviceChipProperty(h, &chip), SD_ERR_NONE);
        EXPECT_NE(block.find("WWNN:           " + wwn_text(node.WWN)), std::string::npos) << block;
        EXPECT_NE(block.find(std::string("Serial number:  ") + node.SerialNumber), std::string::npos) << block;
        EXPECT_NE(block.find(std::string("Model:          ") + node.Model), std::string::npos) << block;
        char pci[96];
        std::snprintf(pci, sizeof pci, "PCI ids:        %04x:%04x subsystem %04x:%04x", chip.VendorID, chip.DeviceID,
                      chip.SubVendorID, chip.SubSystemID);
        EXPECT_NE(block.find(pci), std::string::npos) << block;
        std::snprintf(pci, sizeof pci, "PCI address:    %04x:%02x:%02x.%x", chip.DomainNr, chip.PciBusNumber,
                      chip.PciSlotNumber >> 3, chip.PciSlotNumber & 7);
        EXPECT_NE(block.find(pci), std::string::npos) << block;
    }
}

TEST_F(Tools, LinkChangePersistsAcrossProcessesUntilReset) {
    const auto hosts = bksim::ports();
    ASSERT_FALSE(hosts.empty());
    const std::string wwpn = wwn_text(hosts.front().wwpn);

    EXPECT_NE(block_of(bkports().stdout_text, wwpn).find("Port state:     up"), std::string::npos);
    const auto down = run({BKSIM_PATH, "link", wwpn, "down"});
    ASSERT_EQ(down.exit_code, 0) << down.stderr_text;
    for (int process = 0; process < 2; ++process) {
        const auto listed = bkports();
        ASSERT_EQ(listed.exit_code, 0) << listed.stderr_text;
        EXPECT_NE(block_of(listed.stdout_text, wwpn).find("Port state:     down"), std::string::npos)
            << listed.stdout_text;
    }
    // Other ports keep their link.
    if (hosts.size() > 1) {
        const std::string other = wwn_text(hosts.back().wwpn);
        EXPECT_EQ(block_of(bkports().stdout_text, other).find("Port state:     down"), std::string::npos);
    }
    ASSERT_EQ(run({BKSIM_PATH, "reset"}).exit_code, 0);
    EXPECT_NE(block_of(bkports().stdout_text, wwpn).find("Port state:     up"), std::string::npos);
}

TEST_F(Tools, FailedLoadExitsNonZeroWithTheErrorText) {
    const std::string path = brenik::paths::resolve("/tmp/broken-host.json");
    ASSERT_TRUE(brenik::files::write_atomic(path, std::string_view("{ not json")));
    const auto result = run({BKPORTS_PATH}, {{"BRENIK_SIM_HOST", path}});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_NE(result.stderr_text.find("bkports: open failed: Unknown error"), std::string::npos)
        << result.stderr_text;
}

TEST_F(Tools, HostWithoutPortsListsNothing) {
    const std::string path = brenik::paths::resolve("/tmp/empty-host.json");
    ASSERT_TRUE(brenik::files::write_atomic(path, bktest::host(bktest::json::array()).dump()));
    const auto result = run({BKPORTS_PATH}, {{"BRENIK_SIM_HOST", path}});
    EXPECT_EQ(result.exit_code, 0) << result.stderr_text;
    EXPECT_EQ(result.stdout_text, "No FC ports found.\n");
}

TEST_F(Tools, RejectsArguments) { EXPECT_EQ(run({BKPORTS_PATH, "--all"}).exit_code, 2); }

}  // namespace
