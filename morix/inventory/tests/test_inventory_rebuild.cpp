// The inventory rebuild over the simulated host: the tool list and the
// adapter-entry list per driver path, their order, what the rebuild frees
// and makes afresh, the node-property re-read after a flash update and the
// OEM version correction.
#include "morix/rebuild.h"

#include "bksim/control.h"
#include "brenik/testing/gtest_child.h"
#include "morix/coreinit.h"
#include "coreutil_internal.h"
#include "morix/discovery.h"
#include "morix/npivcli.h"
#include "ossimpl_internal.h"
#include "morix/print.h"
#include "morix/qos.h"
#include "utils_internal.h"
#include "morix/vsan.h"
#include "rebuild_host.h"

#include "brenik/testing/sd_answers.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using bktest::adapter;
using bktest::function;
using bktest::json;
using bktest::phys_port;
using bktest::virt_port;
using rbtest::tool_port;

// The built-in host's first board: port 1 (host 3), its NPIV port (host 5)
// and port 2 (host 4), by port name.
using Wwn = std::array<std::uint8_t, 8>;
constexpr std::uint32_t kBoardPort1 = 3;
constexpr std::uint32_t kBoardNpivPort = 5;
constexpr std::uint32_t kBoardPort2 = 4;
const std::map<std::uint32_t, Wwn> kBoardPorts = {
    {kBoardPort1, {0x21, 0x00, 0x00, 0x1e, 0x6b, 0x61, 0x04, 0x12}},
    {kBoardNpivPort, {0x21, 0x01, 0x00, 0x1e, 0x6b, 0x61, 0x04, 0x12}},
    {kBoardPort2, {0x21, 0x00, 0x00, 0x1e, 0x6b, 0x61, 0x04, 0x13}},
};

json builtin_host() { return json::parse(bksim::builtin_description()); }

SDMDevice* builtin_tool_port(std::uint32_t host_no) {
    for (SDMDevice* d = GetMyDeviceList()->Head; d != nullptr; d = d->Next)
        if (rbtest::same_wwn(d->DevicePortProperty.WWN, kBoardPorts.at(host_no))) return d;
    return nullptr;
}

std::vector<std::string> tool_names() {
    std::vector<std::string> names;
    for (const SDMDevice* d = GetMyDeviceList()->Head; d != nullptr; d = d->Next) {
        char text[24] = {};
        GetStringWWN(d->DevicePortProperty.WWN, text, sizeof text);
        if (names.empty() || names.back() != text) names.push_back(text);  // an FCoE twin shares the name
    }
    return names;
}

std::vector<std::string> entry_names() {
    std::vector<std::string> names;
    for (const AdapterListEntry* e = GetAdapterList()->Head; e != nullptr; e = e->Next)
        names.emplace_back(e->WWPNText, strnlen(e->WWPNText, sizeof e->WWPNText));
    return names;
}

class Rebuild : public rbtest::RebuildTest {};

// The built-in board's NPIV port follows its physical port under the VMware
// driver and is missing on the other path; the entries follow the tool list
// and its links run both ways.
TEST_F(Rebuild, BuiltInHostPerDriverPath) {
    struct Case {
        const char* release;
        bool npiv_listed;
    };
    for (const Case& c : {Case{rbtest::kVmwareRelease, true}, Case{rbtest::kOtherRelease, false}}) {
        SCOPED_TRACE(c.release);
        brenik::testing::expect_in_child([&] {
            use(builtin_host(), c.release);
            EXPECT_EQ(TUVOReinitializeDevices(), 0);
            EXPECT_EQ(g_ResourcesDeallocated, 0);
            const SDMDevice* physical = builtin_tool_port(kBoardPort1);
            ASSERT_NE(physical, nullptr);
            const SDMDevice* npiv = builtin_tool_port(kBoardNpivPort);
            EXPECT_EQ(npiv != nullptr, c.npiv_listed);
            if (c.npiv_listed) {
                EXPECT_EQ(physical->Next, npiv);
            }
            EXPECT_EQ(entry_names(), tool_names());

            const SDMDeviceList* tool = GetMyDeviceList();
            EXPECT_EQ(tool->Head->Prev, nullptr);
            std::uint32_t count = 0;
            const SDMDevice* previous = nullptr;
            for (const SDMDevice* d = tool->Head; d != nullptr; previous = d, d = d->Next, ++count)
                EXPECT_EQ(d->Prev, previous);
            EXPECT_EQ(tool->Tail, previous);
            EXPECT_EQ(tool->Count, count);

            // Every LUN's selection to save starts as its current one.
            std::size_t luns = 0;
            for (const SDMDevice* d = GetDeviceList()->Head; d != nullptr; d = d->Next)
                for (const SDMTarget* t = d->DeviceTargetList.Head; t != nullptr; t = t->Next)
                    for (const SDMLun* l = t->TargetLunList.Head; l != nullptr; l = l->Next, ++luns)
                        EXPECT_EQ(l->LunNewData, l->LunData);
            EXPECT_GT(luns, 0u);
        });
    }
}

// Adapters list by serial number whatever the discovery order; one
// adapter's ports by port name.
TEST_F(Rebuild, AdaptersBySerialPortsByPortName) {
    use(bktest::host(json::array({
        adapter("SN-ZULU", 0x2261,
                json::array({function(0x20, 0, 0, json::array({phys_port(4)})),
                             function(0x20, 0, 1, json::array({phys_port(3)}))})),
        adapter("SN-ALFA", 0x2261,
                json::array({function(0x21, 0, 0, json::array({phys_port(2)})),
                             function(0x21, 0, 1, json::array({phys_port(1)}))})),
    })));
    ASSERT_EQ(TUVOReinitializeDevices(), 0);
    EXPECT_EQ(rbtest::tool_order(), (std::vector<unsigned>{1, 2, 3, 4}));
    EXPECT_EQ(rbtest::entry_order(), (std::vector<unsigned>{1, 2, 3, 4}));
    EXPECT_STREQ(rbtest::entry_of(3)->SerialNumber, "SN-ZULU");
}

TEST_F(Rebuild, NoAdaptersGiveEmptyLists) {
    use(bktest::host(json::array()));
    EXPECT_EQ(TUVOReinitializeDevices(), 0);
    EXPECT_EQ(GetDeviceList()->Count, 0u);
    EXPECT_EQ(GetMyDeviceList()->Count, 0u);
    EXPECT_EQ(GetMyDeviceList()->Head, nullptr);
    EXPECT_EQ(GetAdapterList()->Count, 0u);
    EXPECT_EQ(DetectSupportedAdapter(), 0);
}

// The built-in virtual SANs come with the preference and are made afresh
// by every rebuild.
TEST_F(Rebuild, VirtualSansByPreference) {
    struct Case {
        const char* preferences;
        std::vector<unsigned> levels;
    };
    const Case cases[] = {
        {"", {}},
        {"node.hba.virtual.vf.enable=1\n", {0, 0, 1, 1, 2, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.preferences);
        brenik::testing::expect_in_child([&] {
            use(builtin_host(), rbtest::kOtherRelease, c.preferences);
            for (int rebuild = 0; rebuild < 2; ++rebuild) {
                EXPECT_EQ(TUVOReinitializeDevices(), 0);
                std::vector<unsigned> levels;
                for (const UserVSAN* v = GetUserVSANList(); v != nullptr; v = v->next) levels.push_back(v->QoSLevel);
                EXPECT_EQ(levels, c.levels);
            }
        });
    }
}

// A rebuild forgets the user's requests and lowers the virtual-port limit
// to the driver's.
TEST_F(Rebuild, RequestsAreFreedAndTheVirtualPortLimitSet) {
    use(builtin_host());
    const std::uint8_t target[8] = {0x50, 0, 0, 0, 0, 0, 0, 1};
    ASSERT_EQ(AddQoSLunToList(target, 3, 2), 0u);
    g_UserVPortOption = static_cast<UserVPortOption*>(CoreZMalloc(sizeof(UserVPortOption)));
    ASSERT_NE(g_UserVPortOption, nullptr);
    SetMaxSupportedNoVports(MORIX_MAX_VPORTS);
    EXPECT_EQ(TUVOReinitializeDevices(), 0);
    EXPECT_EQ(GetQoSLunList(), nullptr);
    EXPECT_EQ(g_UserVPortOption, nullptr);
    EXPECT_EQ(g_MaxNoVPorts, MORIX_DRIVER_MAX_VPORTS);
}

// A rebuild started while the inventory is torn down only builds up: the
// core polling loop's flag is left alone. Its progress goes to the
// diagnostics sink.
TEST_F(Rebuild, TornDownInventoryIsOnlyBuiltUp) {
    static std::vector<std::string> printed;
    zefxSetCaptureHook([](int sink, const char* text) {
        if (sink == ZEFX_SINK_DIAGNOSTICS) printed.emplace_back(text);
    });
    use(builtin_host());
    for (const int torn_down : {0, 1}) {
        SCOPED_TRACE(torn_down);
        printed.clear();
        if (torn_down != 0) {
            CoreUninitialize();
            FreeMyDeviceList(1);
        }
        g_ResourcesDeallocated = torn_down;
        g_bContinuePolling = 1;
        EXPECT_EQ(TUVOReinitializeDevices(), 0);
        EXPECT_EQ(g_bContinuePolling, torn_down);
        EXPECT_EQ(g_ResourcesDeallocated, 0);
        EXPECT_NE(builtin_tool_port(kBoardPort1), nullptr);
        EXPECT_EQ(printed, (std::vector<std::string>{"Refreshing...\n", "Done."}));
    }
    zefxSetCaptureHook(nullptr);
}

// A core rebuild leaves the tool list empty (its copies shared the freed
// targets); the next full rebuild lists every port again.
TEST_F(Rebuild, CoreRebuildEmptiesTheToolList) {
    use(builtin_host(), rbtest::kVmwareRelease);
    ASSERT_EQ(TUVOReinitializeDevices(), 0);
    const std::vector<std::string> listed = tool_names();
    ASSERT_FALSE(listed.empty());
    EXPECT_EQ(CoreReinitializeDevices(1), 0);
    EXPECT_EQ(GetMyDeviceList()->Count, 0u);
    EXPECT_EQ(GetMyDeviceList()->Head, nullptr);
    EXPECT_EQ(TUVOReinitializeDevices(), 0);
    EXPECT_EQ(tool_names(), listed);
    EXPECT_EQ(entry_names(), listed);
}

// After a flash update the node property is read again: port 1 of a board
// spreads the new versions to port 2, port 2 keeps them to itself.
TEST_F(Rebuild, NodePropertyReadAgainAfterAFlashUpdate) {
    const std::string fresh = "10.1.1";
    struct Case {
        std::uint32_t updated;
        bool port1_changes, port2_changes;
    };
    for (const Case& c : {Case{kBoardPort1, true, true}, Case{kBoardPort2, false, true}}) {
        SCOPED_TRACE(c.updated);
        brenik::testing::expect_in_child([&] {
            use(builtin_host());
            ASSERT_EQ(TUVOReinitializeDevices(), 0);
            const std::string before(builtin_tool_port(kBoardPort1)->DeviceNodeProperty.FirmwareVersion);
            ASSERT_NE(before, fresh);
            bksim::override_bytes(c.updated, 18, "running_fw_version",
                                  std::vector<std::uint8_t>(fresh.begin(), fresh.end()));
            EXPECT_EQ(UpdateHBADeviceNodeProperty(builtin_tool_port(c.updated)), 0u);
            const std::string port1(builtin_tool_port(kBoardPort1)->DeviceNodeProperty.FirmwareVersion);
            const std::string port2(builtin_tool_port(kBoardPort2)->DeviceNodeProperty.FirmwareVersion);
            EXPECT_EQ(port1, c.port1_changes ? fresh : before);
            EXPECT_EQ(port2, c.port2_changes ? fresh : before);
        });
    }
}

TEST_F(Rebuild, NodePropertyReadFailureChangesNothing) {
    use(builtin_host());
    ASSERT_EQ(TUVOReinitializeDevices(), 0);
    SDMDevice* port = builtin_tool_port(kBoardPort1);
    const DEVICENODEPROPERTY before = port->DeviceNodeProperty;
    bksim::inject_status(kBoardPort1, 18, 1);
    EXPECT_EQ(UpdateHBADeviceNodeProperty(port), 9u);
    EXPECT_EQ(std::memcmp(&port->DeviceNodeProperty, &before, sizeof before), 0);
    EXPECT_EQ(UpdateHBADeviceNodeProperty(nullptr), 8u);
}

// Function 0 of the OEM's 0x1028/0x0170 pair shows the option-ROM and BIOS
// firmware versions of function 1 on the same bus and device.
TEST_F(Rebuild, OemFunctionZeroTakesFunctionOnesVersions) {
    const json oem = {{"sub_vendor_id", "0x1028"}, {"sub_system_id", "0x0170"}};
    use(bktest::host(json::array({
        adapter("OEM", 0x2532,
                json::array({function(0x30, 2, 0, json::array({phys_port(1)})),
                             function(0x30, 2, 1, json::array({phys_port(2)}))}),
                oem),
        adapter("OTHER", 0x2532, json::array({function(0x31, 2, 1, json::array({phys_port(3)}))}), oem),
    })));
    const std::string rom = "5.\a77";
    bksim::override_bytes(2, 18, "running_bootcode_version", std::vector<std::uint8_t>(rom.begin(), rom.end()));
    bksim::override_bytes(2, 18, "flash_fw_version", {9, 8, 7, 6});
    ASSERT_EQ(TUVOReinitializeDevices(), 0);
    const DEVICENODEPROPERTY& zero = tool_port(1)->DeviceNodeProperty;
    EXPECT_STREQ(zero.OptionRomVersion, "5.77");
    EXPECT_EQ(std::vector<unsigned>(zero.BIFwVersion, zero.BIFwVersion + 3), (std::vector<unsigned>{9, 8, 7}));
    EXPECT_NE(zero.BIFwVersion[3], 6);
    // Function 1 itself and the other board's function keep their own.
    EXPECT_STREQ(tool_port(2)->DeviceNodeProperty.OptionRomVersion, rom.c_str());
    EXPECT_STRNE(tool_port(3)->DeviceNodeProperty.OptionRomVersion, "5.77");
    EXPECT_EQ(UpdateHBAVersionForOEM(nullptr), 8u);
}

// Virtual-port queries of the FC library: none under the VMware driver; on
// the other path 126 per slot fill of a physical port above chip type 9,
// two fills per port and one more per FCoE-function twin.
TEST_F(Rebuild, VirtualPortQueriesPerDriverPath) {
    const json tamsin = {{"sub_system_id", "0x010E"}};
    const json host = bktest::host(json::array({
        adapter("A", 0x2261, json::array({function(0x20, 0, 0, json::array({phys_port(1)}))})),
        adapter("B", 0x5432, json::array({function(0x21, 0, 0, json::array({phys_port(2)}))})),
        adapter("T", 0x8432, json::array({function(0x22, 0, 0, json::array({phys_port(3)}))}), tamsin),
    }));
    constexpr long kFill = 126L * 126L;
    struct Case {
        const char* release;
        long queries;
    };
    for (const Case& c : {Case{rbtest::kVmwareRelease, 0}, Case{rbtest::kOtherRelease, 2 * kFill + 3 * kFill}}) {
        SCOPED_TRACE(c.release);
        brenik::testing::expect_in_child([&] {
            use(host, c.release);
            sdanswers::vport_info_calls = 0;
            EXPECT_EQ(TUVOReinitializeDevices(), 0);
            EXPECT_EQ(sdanswers::vport_info_calls.load(), c.queries);
        });
    }
}

// Repeated rebuilds over ports of every kind free what they made: each
// path runs in a process of its own, which the sanitizer build checks for
// leaks at exit.
class RebuildsPerPath : public Rebuild, public ::testing::WithParamInterface<const char*> {};

TEST_P(RebuildsPerPath, TenLeaveNothingBehind) {
    json host = builtin_host();
    const json tamsin = {{"sub_system_id", "0x010E"}};
    for (std::uint32_t n = 0; n < 3; ++n)
        host["adapters"].push_back(adapter(
            "T" + std::to_string(n), 0x8432,
            json::array({function(0x60 + static_cast<int>(n), 0, 0, json::array({phys_port(40 + n)}))}), tamsin));
    host["adapters"].push_back(
        adapter("VP", 0x2261,
                json::array({function(0x70, 0, 0,
                                      json::array({phys_port(50), virt_port(51, 1, {{"port_id", 0x013201}}),
                                                   virt_port(52, 15, {{"port_id", 0x013202}})}))})));
    use(host, GetParam(), "node.hba.virtual.vf.enable=1\n");
    std::vector<std::string> first;
    for (int i = 0; i < 10; ++i) {
        const std::uint8_t target[8] = {0x50, 0, 0, 0, 0, 0, 0, static_cast<std::uint8_t>(i)};
        AddQoSLunToList(target, 1, 1);
        g_UserVPortOption = static_cast<UserVPortOption*>(CoreZMalloc(sizeof(UserVPortOption)));
        EXPECT_EQ(TUVOReinitializeDevices(), 0);
        if (i == 0) first = tool_names();
        EXPECT_EQ(tool_names(), first);
    }
    EXPECT_FALSE(first.empty());
}

INSTANTIATE_TEST_SUITE_P(DriverPaths, RebuildsPerPath,
                         ::testing::Values(rbtest::kVmwareRelease, rbtest::kOtherRelease));

}  // namespace
