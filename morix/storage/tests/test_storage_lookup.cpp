// The finders over the discovered targets of the tool device list: two
// ports that see one target, the first target with LUN 0, the port that
// sees a target, the NVMe test and the target id, read from the records as
// they are; and the lookup by port name that refreshes each record from the
// driver entry of its own identity.
#include "morix/targetlookup.h"

#include "../../inventory/tests/discovery_port.h"
#include "../../inventory/tests/view_host.h"
#include "bk_test_host.h"
#include "bksim/control.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using bktest::json;
using disctest::numbered_target;

constexpr int kChip25 = 0x2261;

// Port 1: target 1 (first LUN 1), target 2 (LUN 0), NVMe target 4.
// Port 2: target 3 (its LUNs removed by the test), target 5 (LUN 0), target
// 1 (LUNs 1, 2).
// Port 3: no targets.
json lookup_host() {
    const json nvme = {{"kind", "nvme_target"},
                       {"wwnn", bktest::wwn(0x50, 4)},
                       {"wwpn", bktest::wwn(0x51, 4)},
                       {"port_id", 0x200104}};
    const json port1 = {{"remote_ports", json::array({numbered_target(1, {{"luns", {1, 2}}, {"target_id", 11}}),
                                                      numbered_target(2, {{"luns", {0}}}), nvme})}};
    const json port2 = {{"remote_ports", json::array({numbered_target(3),
                                                      numbered_target(5, {{"luns", {0}}}),
                                                      numbered_target(1, {{"luns", {1, 2}}})})}};
    auto adapter = [](const char* serial, std::uint32_t port, const json& extra) {
        return bktest::adapter(serial, kChip25,
                               json::array({bktest::function(0x41 + port, 0, 0,
                                                             json::array({bktest::phys_port(port, extra)}))}));
    };
    return bktest::host(json::array({adapter("S1", 1, port1), adapter("S2", 2, port2),
                                     adapter("S3", 3, {{"remote_ports", json::array()}})}));
}

SDMTarget* target_of(std::uint32_t host_no, std::uint32_t n) {
    return disctest::target_named(vhtest::port(host_no), bktest::wwn_bytes(0x51, n));
}

TEST(TargetLookup, FindersOverTheToolDeviceList) {
    vhtest::on_view_host(lookup_host(), [] {
        SDMDevice& one = vhtest::port(1);
        SDMDevice& two = vhtest::port(2);
        SDMDevice& bare = vhtest::port(3);
        ASSERT_EQ(GetDiscTargetCount(&one), 3u);
        ASSERT_EQ(GetDiscTargetCount(&two), 3u);
        SDMTarget* t1_on_one = target_of(1, 1);
        SDMTarget* t1_on_two = target_of(2, 1);
        SDMTarget* t2 = target_of(1, 2);
        SDMTarget* t4 = target_of(1, 4);
        ASSERT_TRUE(t1_on_one && t1_on_two && t2 && t4);
        ASSERT_NE(t1_on_one, t1_on_two);
        ASSERT_NE(target_of(2, 3), nullptr);
        RemoveAllLunsFromLunList(target_of(2, 3));
        const auto node = [](std::uint32_t n) { return bktest::wwn_bytes(0x50, n); };
        const auto name = [](std::uint32_t n) { return bktest::wwn_bytes(0x51, n); };
        const DISCTARGETPROPERTY& id1 = t1_on_one->DiscTargetProperty;
        const DISCTARGETPROPERTY& id2 = t2->DiscTargetProperty;

        struct Case {
            const char* what;
            const void* got;
            const void* want;
        };
        const Case cases[] = {
            // Two ports see target 1: the last port answers one finder, the first the other.
            {"FindTarget: the later port's record", FindTarget(node(1).data(), name(1).data()), t1_on_two},
            {"FindTargetInAllDeviceList: the earlier port's record", FindTargetInAllDeviceList(name(1).data()),
             t1_on_one},
            {"FindTarget without node name", FindTarget(nullptr, name(1).data()), nullptr},
            {"FindTarget with another target's node name", FindTarget(node(2).data(), name(1).data()), nullptr},
            {"FindTargetInAllDeviceList of nobody", FindTargetInAllDeviceList(name(9).data()), nullptr},
            // By port name, the first, a middle and the last target of a port.
            {"by port name: the first target", FindTargetInTargetListByWWPN(&one, name(1).data()), t1_on_one},
            {"by port name: a middle target", FindTargetInTargetListByWWPN(&one, name(2).data()), t2},
            {"by port name: the last target", FindTargetInTargetListByWWPN(&one, name(4).data()), t4},
            {"by port name: the other port's last target", FindTargetInTargetListByWWPN(&two, name(1).data()),
             t1_on_two},
            {"by port name on a port that lacks it", FindTargetInTargetListByWWPN(&two, name(2).data()), nullptr},
            {"by node name", FindTargetInTargetListByWWNN(&one, node(2).data()), t2},
            {"by node name on a port that lacks it", FindTargetInTargetListByWWNN(&two, node(2).data()), nullptr},
            {"by identity", FindTargetInSpecificHBA(&two, &id1), t1_on_two},
            {"by identity on a port that lacks it", FindTargetInSpecificHBA(&two, &id2), nullptr},
            // The first target whose first LUN is LUN 0; a target without LUNs ends the search.
            {"first target with LUN 0", FindFirstTargetFromDevice(&one), t2},
            {"first target has no LUNs", FindFirstTargetFromDevice(&two), nullptr},
            {"first target of no port", FindFirstTargetFromDevice(nullptr), nullptr},
            {"the port sees the target", FindWhichHBAConnected(&one, &id1), &one},
            {"the port does not see the target", FindWhichHBAConnected(&two, &id2), nullptr},
            {"no target identity", FindWhichHBAConnected(&one, nullptr), nullptr},
            // A port without targets gives null from every finder.
            {"bare: by port name", FindTargetInTargetListByWWPN(&bare, name(1).data()), nullptr},
            {"bare: by port id", FindTargetInTargetListByPortID(&bare, id1.PortID), nullptr},
            {"bare: by node name", FindTargetInTargetListByWWNN(&bare, node(1).data()), nullptr},
            {"bare: by identity", FindTargetInSpecificHBA(&bare, &id1), nullptr},
            {"bare: first target", FindFirstTargetFromDevice(&bare), nullptr},
            {"bare: connected", FindWhichHBAConnected(&bare, &id1), nullptr},
        };
        for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;

        EXPECT_EQ(GetDiscTargetCount(&bare), 0u);
        EXPECT_EQ(GetDiscTargetCount(nullptr), 0u);
        EXPECT_EQ(GetTotalTargetCount(), 6u);

        EXPECT_EQ(IsNvmeTarget(t4), 1);
        EXPECT_EQ(IsNvmeTarget(t2), 0);
        EXPECT_EQ(IsNvmeTarget(nullptr), 0);
    });
}

// The finders that work on the records as they are ask the driver nothing;
// the target id is the one the record holds.
TEST(TargetLookup, RecordFindersCallNoDriver) {
    vhtest::on_view_host(lookup_host(), [] {
        SDMDevice& one = vhtest::port(1);
        SDMTarget* t1 = target_of(1, 1);
        ASSERT_NE(t1, nullptr);
        EXPECT_EQ(GetCurrentTargetID(&one, t1), 11);
        t1->DiscTargetProperty.TargetID = 0x77;  // drifted from the driver's 11
        const DISCTARGETPROPERTY id1 = t1->DiscTargetProperty;
        const auto calls = bktest::journal_calls(0, [&] {
            EXPECT_EQ(GetCurrentTargetID(&one, t1), 0x77);
            EXPECT_EQ(FindTarget(id1.NodeWWN, id1.PortWWN), target_of(2, 1));
            EXPECT_EQ(FindTargetInSpecificHBA(&one, &id1), t1);
            EXPECT_EQ(FindWhichHBAConnected(&one, &id1), &one);
            EXPECT_EQ(FindTargetInTargetListByWWNN(&one, id1.NodeWWN), t1);
            EXPECT_EQ(FindFirstTargetFromDevice(&one), target_of(1, 2));
            EXPECT_EQ(GetTotalTargetCount(), 6u);
        });
        EXPECT_TRUE(calls.empty()) << calls.size() << " driver calls";
        EXPECT_EQ(GetCurrentTargetID(nullptr, nullptr), 0);
    });
}

// The lookup over all ports refreshes the records it walks, up to the
// match, from the driver's entries of their own identity.
TEST(TargetLookup, AllPortLookupRefreshesUpToTheMatch) {
    vhtest::on_view_host(lookup_host(), [] {
        SDMTarget* t1 = target_of(1, 1);
        SDMTarget* t2 = target_of(1, 2);
        SDMTarget* t4 = target_of(1, 4);
        ASSERT_TRUE(t1 && t2 && t4);
        for (SDMTarget* t : {t1, t2, t4}) t->DiscTargetProperty.TargetID = 0x77;
        const auto entries = bktest::journal_calls(
            34, [&] { EXPECT_EQ(FindTargetInAllDeviceList(bktest::wwn_bytes(0x51, 2).data()), t2); });
        EXPECT_EQ(entries.size(), 2u) << "entries 0 and 1";
        EXPECT_EQ(t1->DiscTargetProperty.TargetID, 11);
        EXPECT_NE(t2->DiscTargetProperty.TargetID, 0x77);
        EXPECT_EQ(t4->DiscTargetProperty.TargetID, 0x77) << "after the match: untouched";
    });
}

}  // namespace
