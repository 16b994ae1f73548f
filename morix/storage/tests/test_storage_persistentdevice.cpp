// The persistent device list built from the port's persistent failover data
// (the new-form store behind the legacy-layer fake) and from the persistent
// target entry list, its searches, the binding displays and the removal of
// one target's binding, observed through the store file and the runner.
#include "test_storage_targetitems_store.h"

#include "morix/persistentdevice.h"
#include "morix/print.h"
#include "targetitems_internal.h"
#include "xml_report_internal.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace {

using titest::Binding;
using titest::captured;
using titest::name;
using titest::Name;

// The list as (last node-name byte, last port-ID byte, target ID) triples.
struct Node {
    // For a binding planted as name(0x50, n) and name(0x51, n), the last byte is n, so these three
    // numbers are enough to tell the planted entries apart.
    unsigned node_last, pid_last, id;
    bool operator==(const Node&) const = default;
};
// Walks the global list in link order, so a comparison with an expected vector checks the order of
// the nodes as well as their content.
std::vector<Node> nodes() {
    std::vector<Node> out;
    for (const PersistentDevice* d = g_GetDevicePersisListWWNList; d != nullptr; d = d->Next)
        out.push_back({d->NodeName[7], d->PortId[2], d->TargetId});
    return out;
}

// Adds a common set of bindings and discovered targets to the capturing store fixture. Its tests
// share the process-wide device list.
class PersistentDevices : public titest::CapturingStoreFixture {
protected:
    void TearDown() override {
        // The list is global and outlives the fixture, so nodes left here would be seen by the
        // next test. It is freed before the base class tears down.
        FreePersistentDeviceList();
        CapturingStoreFixture::TearDown();
    }

    // Bound targets 1 to 3 (port IDs ..:01 to ..:03), entries without a
    // node or a port name, and discovered targets 1 and 4.
    void three_bound() {
        // Each entry is target ID, node name, port name, port ID. The incomplete entries 7 and 8
        // sit between complete ones, so a build must step over them and still reach 9.
        plant({{5, name(0x50, 1), name(0x51, 1), {0x0a, 0x0b, 0x01}},
               {6, name(0x50, 2), name(0x51, 2), {0x0a, 0x0b, 0x02}},
               {7, Name{}, name(0x51, 8), {0x0a, 0x0b, 0x08}},
               {8, name(0x50, 9), Name{}, {0x0a, 0x0b, 0x09}},
               {9, name(0x50, 3), name(0x51, 3), {0x0a, 0x0b, 0x03}}});
        // This target shares its names and port ID with binding 5. The next one matches no planted
        // binding and serves as the unbound case.
        disk(add_target(name(0x50, 1), name(0x51, 1), {0x0a, 0x0b, 0x01}, 40));
        disk(add_target(name(0x50, 4), name(0x51, 4), {0x0a, 0x0b, 0x04}, 41));
    }
    static void disk(SDMTarget& t) {
        t.TargetType = 0;
        // Both copies fill their fields with exactly 8 and 16 characters, space padded and with no
        // terminator. The display tests expect the product's trailing spaces to be gone before the
        // port name.
        std::memcpy(t.TargetVendorId, " BRENIK ", 8);
        std::memcpy(t.TargetProductId, "FlashArray      ", 16);
    }
    std::string store_bytes() const { return persist_test::read_bytes(persist_test::store_file()); }
};

TEST_F(PersistentDevices, BuildByBindingMode) {
    three_bound();
    struct Case {
        // Mode 1 takes every entry with both names, giving IDs 5, 6 and 9. Mode 0 compares port
        // IDs with the discovered targets: 0a:0b:01 is on both sides, 0a:0b:04 has no binding, so
        // just ID 5 remains.
        std::uint32_t mode;
        std::vector<Node> expected;
    };
    // By port ID only the entries whose port ID a discovered target has.
    const Case cases[] = {{1, {{1, 1, 5}, {2, 2, 6}, {3, 3, 9}}}, {0, {{1, 1, 5}}}};
    for (const Case& c : cases) {
        // Each mode has to start from an empty list, or the three nodes of mode 1 could still be
        // there when mode 0 expects one.
        FreePersistentDeviceList();
        EXPECT_EQ(GetPersistentDeviceListSpecificHBA(device.get(), c.mode), 0);
        EXPECT_EQ(nodes(), c.expected) << c.mode;
        // A second build keeps one node per port and node name.
        EXPECT_EQ(GetPersistentDeviceListSpecificHBA(device.get(), c.mode), 0);
        EXPECT_EQ(nodes(), c.expected) << c.mode;
        EXPECT_EQ(PersistentDeviceListCount(), c.expected.size());
    }
}

TEST_F(PersistentDevices, BuildStatuses) {
    // Must run before anything is planted. It also prints nothing, since the capture below holds
    // just the message of the null adapter call.
    EXPECT_EQ(GetPersistentDeviceListSpecificHBA(device.get(), 1), 116);  // no store: no data
    EXPECT_EQ(GetPersistentDeviceListSpecificHBA(nullptr, 1), 8);
    EXPECT_EQ(captured(), "Adapter not found!\n");
    three_bound();
    // Set after the bindings are planted, so status 114 comes from the adapter's feature flag and
    // not from an empty store, which gives 116.
    fake->records[0].features |= morix::legacy::kFailoverUnavailable;  // this system's answer
    EXPECT_EQ(GetPersistentDeviceListSpecificHBA(device.get(), 1), 114);
    EXPECT_EQ(g_GetDevicePersisListWWNList, nullptr);
}

TEST_F(PersistentDevices, Searches) {
    three_bound();
    ASSERT_EQ(GetPersistentDeviceListSpecificHBA(device.get(), 1), 0);
    const Name n2 = name(0x50, 2), p2 = name(0x51, 2), p3 = name(0x51, 3);
    const std::uint8_t pid3[3] = {0x0a, 0x0b, 0x03};
    // The search result is dereferenced from here on, so a missing node has to stop the test
    // first.
    ASSERT_NE(SearchPersistentDeviceInPersistentDeviceList(n2.data()), nullptr);
    EXPECT_EQ(SearchPersistentDeviceInPersistentDeviceList(n2.data())->TargetId, 6);
    EXPECT_EQ(SearchPersistentDeviceInPersistentDeviceListByWWPN(p2.data(), n2.data())->TargetId, 6);
    // Both names are in the list but on different nodes, 9 and 6. The search needs one node that
    // matches the pair.
    EXPECT_EQ(SearchPersistentDeviceInPersistentDeviceListByWWPN(p3.data(), n2.data()), nullptr);
    EXPECT_EQ(SearchPersistentDeviceInPersistentDeviceListByPortId(pid3)->TargetId, 9);
    // The key is 8 bytes of node name, 8 of port name and 3 of port ID, 19 in all.
    std::array<std::uint8_t, 19> key{};
    std::memcpy(key.data(), n2.data(), 8);
    std::memcpy(key.data() + 8, p2.data(), 8);
    key[16] = 0x0a, key[17] = 0x0b, key[18] = 0x02;
    EXPECT_EQ(SearchDeviceInPersistentDeviceList(key.data())->TargetId, 6);
    // Port ID ..:03 belongs to ID 9 while the names still belong to ID 6, so a match on names
    // alone is not enough.
    key[18] = 0x03;
    EXPECT_EQ(SearchDeviceInPersistentDeviceList(key.data()), nullptr);
}

// Only the first node with an ID counts.
TEST_F(PersistentDevices, TargetIdFirstHolder) {
    auto list = morix::storage::persistent_device_list();
    // Nodes are appended directly, without a store. Nodes 2 and 3 both get ID 7, which sets up the
    // duplicate case.
    for (const auto& [n, id] : {std::pair<std::uint8_t, std::uint16_t>{1, 4}, {2, 7}, {3, 7}}) {
        PersistentDevice* d = list.append_new();
        ASSERT_NE(d, nullptr);
        std::memcpy(d->NodeName, name(0x50, n).data(), 8);
        std::memcpy(d->PortName, name(0x51, n).data(), 8);
        d->TargetId = id;
    }
    // Builds the 16-byte search key, node name first and then port name.
    auto names = [](std::uint8_t n) {
        std::array<std::uint8_t, 16> out{};
        std::memcpy(out.data(), name(0x50, n).data(), 8);
        std::memcpy(out.data() + 8, name(0x51, n).data(), 8);
        return out;
    };
    struct Case {
        std::uint8_t target;
        std::uint16_t id;
        int result;
    };
    // The result is 1 when no node holds the ID (99) or when the first holder has the given names,
    // and 0 when the first holder is another target. Target 3 does hold 7, but node 2 comes first,
    // so it gets 0.
    const Case cases[] = {{9, 99, 1}, {1, 4, 1}, {2, 4, 0}, {2, 7, 1}, {3, 7, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(SearchTargetIDInPersistentDeviceList(names(c.target).data(), c.id), c.result)
            << int(c.target) << " " << c.id;
}

// Every node name of every store, numbered in slot order; the list is
// emptied first.
TEST_F(PersistentDevices, AllAdaptersListNumbersTheSlots) {
    three_bound();
    // Fills the list with IDs 5, 6 and 9 first, so the next call has old nodes to drop.
    ASSERT_EQ(GetPersistentDeviceListSpecificHBA(device.get(), 1), 0);
    GetPersistentDeviceList();
    // The entry with no port name has a node name: it is listed too.
    EXPECT_EQ(nodes(), (std::vector<Node>{{1, 0, 0}, {2, 0, 1}, {9, 0, 2}, {3, 0, 3}}));
    // The four nodes of the previous call must disappear even when there is nothing to list in
    // their place.
    plant_nothing();
    GetPersistentDeviceList();
    EXPECT_EQ(g_GetDevicePersisListWWNList, nullptr);
}

TEST_F(PersistentDevices, BindingDisplay) {
    three_bound();
    ASSERT_EQ(GetTargetPersistentData(device.get()), 0);
    // A reference to the capture buffer, not a copy, so the clear further down empties it too.
    const std::string& out = captured();
    EXPECT_NE(out.find("Bind Type       Target Info               Port Name               Port ID  Target ID\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find(" Yes   FCP Disk       BRENIK  FlashArray 51:00:00:1b:32:0a:0c:01 0a:0b:01 5\n"), std::string::npos)
        << out;
    // The unbound target's row ends after the port ID, with no target ID.
    EXPECT_NE(out.find("  No   FCP Disk       BRENIK  FlashArray 51:00:00:1b:32:0a:0c:04 0a:0b:04\n"), std::string::npos)
        << out;
    // The bound target took its binding's ID; the list is freed.
    EXPECT_EQ(device->DeviceTargetList.Head->DiscTargetProperty.TargetID, 5);
    EXPECT_EQ(g_GetDevicePersisListWWNList, nullptr);

    captured().clear();
    // The older display must print the same row for the bound target and also leave no list
    // behind.
    ASSERT_EQ(retrieveTargetPersistentDataSpecificHBAOld(device.get()), 0);
    EXPECT_NE(captured().find(" Yes   FCP Disk       BRENIK  FlashArray 51:00:00:1b:32:0a:0c:01 0a:0b:01 5\n"),
              std::string::npos)
        << captured();
    EXPECT_EQ(g_GetDevicePersisListWWNList, nullptr);
}

// This system's failover answers: the no-binding line, nothing written.
TEST_F(PersistentDevices, DisplaysWithoutBindings) {
    three_bound();
    const std::string before = store_bytes();
    // With this flag a build returns 114, but the displays treat it as having no bindings: they
    // print one line and return 0.
    fake->records[0].features |= morix::legacy::kFailoverUnavailable;
    const std::string line =
        "No target persistent binding configuration on HBA 0 (WWPN 21:00:00:1b:32:0a:0b:01).\n";
    // Both displays have the same signature, so one loop can hold them to the same exact output.
    for (auto* display : {&GetTargetPersistentData, &retrieveTargetPersistentDataSpecificHBAOld}) {
        captured().clear();
        EXPECT_EQ(display(device.get()), 0);
        EXPECT_EQ(captured(), line);
    }
    EXPECT_EQ(DetectFailOverConfigBySBMSpecificHBA(device.get()), 114);
    EXPECT_EQ(store_bytes(), before);
    EXPECT_TRUE(commands.empty());
}

TEST_F(PersistentDevices, XmlDisplayIsTheBindingReport) {
    three_bound();
    bXmlOutPut = 1;
    ASSERT_EQ(GetTargetPersistentData(device.get()), 0);
    // Searching backwards from position 0 can match only at the start, so this checks that the
    // output begins with the XML declaration.
    EXPECT_EQ(captured().rfind("<?xml", 0), 0u) << captured();
    EXPECT_NE(captured().find("TargetBinding"), std::string::npos) << captured();
    EXPECT_EQ(captured().find("Bind Type"), std::string::npos);
}

TEST_F(PersistentDevices, FailoverDetectionByControlBit) {
    using persist_test::target_tokens;
    const std::string head = persist_test::adapter_token(0, persist_test::kPort0);
    struct Case {
        const char* control;
        int result;
    };
    for (const Case& c : {Case{"00", 0}, Case{"80", 1}}) {
        // The file is rewritten on each pass, so the store holds a single binding and only its
        // control field differs: 00 gives 0, 80 gives 1.
        persist_test::write_bytes(persist_test::store_file(),
                                  head + target_tokens(0, 1, 0, name(0x50, 1), name(0x51, 1), c.control) + "\n");
        EXPECT_EQ(DetectFailOverConfigBySBMSpecificHBA(device.get()), c.result) << c.control;
    }
    EXPECT_EQ(DetectFailOverConfigBySBMSpecificHBA(nullptr), 8);
}

TEST_F(PersistentDevices, NoDeviceListIsNoFailover) {
    // The fixture's own device is not linked into the global device list, which is what lets the
    // all-adapter call find none.
    ASSERT_EQ(GetMyDeviceList()->Head, nullptr);
    EXPECT_EQ(DetectFailOverConfigBySBMAllHBAs(), 114);
    EXPECT_EQ(captured(), "No compatible HBA(s) found in current system !\n");
}

TEST_F(PersistentDevices, RemovingOneBinding) {
    three_bound();
    // n2 is stored as binding 6. The other name belongs to a target that was discovered but never
    // bound.
    const Name n2 = name(0x50, 2), unbound = name(0x50, 4);

    // Not bound to the port: aborted, nothing touched.
    const std::string before = store_bytes();
    EXPECT_EQ(removeTargetPersistentDataSpecificTarget3(device.get(), unbound.data()), 117);
    EXPECT_EQ(captured(), "Configuration aborted. Target 50:00:00:1b:32:0a:0c:04 is not persistently bound!\n");
    EXPECT_EQ(store_bytes(), before);
    EXPECT_TRUE(commands.empty());

    captured().clear();
    EXPECT_EQ(removeTargetPersistentDataSpecificTarget3(device.get(), n2.data()), 0);
    EXPECT_EQ(captured(),
              "Configuration changed on HBA 0 (WWPN 21:00:00:1b:32:0a:0b:01). Changes have been saved to persistent "
              "storage.\nYou must reload the BKA driver module/rebuild the RAM disk in order for the saved "
              "configuration to become effective.\n");
    // Names are stored as hex text, so searching the raw file shows that the binding of target 2
    // is gone while that of target 1 is kept.
    EXPECT_EQ(store_bytes().find(persist_test::hex(n2)), std::string::npos) << store_bytes();
    EXPECT_NE(store_bytes().find(persist_test::hex(name(0x50, 1))), std::string::npos);
    // A successful removal runs exactly one command, whereas the aborted one above ran none.
    EXPECT_EQ(commands, std::vector<std::vector<std::string>>{depmod()});
    EXPECT_EQ(g_GetDevicePersisListWWNList, nullptr);
}

// A removal that deletes nothing fails and writes nothing.
TEST_F(PersistentDevices, UnbindOfANameNoSlotHolds) {
    three_bound();
    const std::string before = store_bytes();
    // No planted entry uses this node name, so there is nothing to delete.
    const Name absent = name(0x50, 0x77);
    EXPECT_EQ(unbindSpecificTargetPerHBA(device.get(), absent.data()), 117);
    EXPECT_EQ(captured(), "Unable to delete existing target persistent data on this HBA 0)!\n");
    EXPECT_EQ(store_bytes(), before);
    EXPECT_TRUE(commands.empty());

    // The same in XML: a failure status, no reboot flag.
    captured().clear();
    bXmlOutPut = 1;
    EXPECT_EQ(unbindSpecificTargetPerHBA(device.get(), absent.data()), 117);
    EXPECT_NE(captured().find("Unable to delete existing target persistent data on this HBA 0)!"), std::string::npos);
    EXPECT_NE(captured().find("<Reboot> 0 </Reboot>"), std::string::npos) << captured();
    EXPECT_TRUE(commands.empty());

    // A held name is deleted whether or not the port's list has it.
    captured().clear();
    // XML output is still on, so success shows as reboot flag 1. No list was built in this test;
    // the name is found in the store itself.
    EXPECT_EQ(unbindSpecificTargetPerHBA(device.get(), name(0x50, 3).data()), 0);
    EXPECT_NE(captured().find("<Reboot> 1 </Reboot>"), std::string::npos) << captured();
    EXPECT_EQ(store_bytes().find(persist_test::hex(name(0x50, 3))), std::string::npos);
    // The failed calls ran no command, so this single one belongs to the deletion.
    EXPECT_EQ(commands.size(), 1u);
}

}  // namespace
