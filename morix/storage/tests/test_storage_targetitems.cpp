// The binding list loaded from the failover driver's persistent target data
// (the new-form store behind the legacy-layer fake): which entries enter it
// in each binding mode and with which port ID, the statuses, and the search
// by the binding key.
#include "test_storage_targetitems_store.h"

#include "morix/persistentdevice.h"
#include "morix/print.h"
#include "targetitems_internal.h"
#include "xml_report_internal.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

using titest::Binding;
using titest::name;
using titest::Name;

// The list as (target ID, last byte of the port name, port ID) triples.
struct Item {
    unsigned id;
    unsigned port_last;
    std::array<std::uint8_t, 3> port_id;
    bool operator==(const Item&) const = default;
};
std::vector<Item> items() {
    std::vector<Item> out;
    for (const TargetItem* i = g_headtargetitemlist; i != nullptr; i = i->Next)
        out.push_back({i->TargetId, i->PortName[7], {i->PortId[0], i->PortId[1], i->PortId[2]}});
    return out;
}

class TargetItems : public titest::StoreFixture {};

TEST_F(TargetItems, EntriesByBindingMode) {
    const Name zero{};
    store({{3, name(0x50, 1), name(0x51, 1), {0x01, 0x02, 0x03}},
           {4, name(0x50, 2), name(0x51, 2), {0x0a, 0x0b, 0x0c}},
           {5, zero, name(0x51, 3)},  // no node name: not bound
           {6, name(0x50, 4), zero},  // no port name: not bound
           {255, name(0x50, 5), name(0x51, 5), {0x0d, 0x0e, 0x0f}}});
    // Discovered: target 1 under another port ID; target 5 by its port ID
    // only (other names).
    add_target(name(0x50, 1), name(0x51, 1), {0x61, 0x62, 0x63});
    add_target(name(0x40, 9), name(0x41, 9), {0x0d, 0x0e, 0x0f});

    // By port name every bound entry enters, with the discovered port ID
    // where the names are discovered, else the stored one.
    ASSERT_EQ(GetTargetItemBindingListfromHBA(device.get(), 1), 0);
    EXPECT_EQ(items(), (std::vector<Item>{
                           {3, 1, {0x61, 0x62, 0x63}}, {4, 2, {0x0a, 0x0b, 0x0c}}, {255, 5, {0x0d, 0x0e, 0x0f}}}));
    EXPECT_EQ(GetTotalTargetInTargetItemList(), 3);
    FreeTargetItemList();
    EXPECT_EQ(g_headtargetitemlist, nullptr);
    EXPECT_EQ(GetTotalTargetInTargetItemList(), 0);

    // By port ID only entries whose stored port ID a discovered target has.
    ASSERT_EQ(GetTargetItemBindingListfromHBA(device.get(), 0), 0);
    EXPECT_EQ(items(), (std::vector<Item>{{255, 5, {0x0d, 0x0e, 0x0f}}}));

    // A load appends behind what the list holds.
    ASSERT_EQ(GetTargetItemBindingListfromHBA(device.get(), 0), 0);
    EXPECT_EQ(GetTotalTargetInTargetItemList(), 2);
}

TEST_F(TargetItems, SearchByTheBindingKey) {
    store(
        {{7, name(0x50, 1), name(0x51, 1), {0x01, 0x02, 0x03}}, {8, name(0x50, 2), name(0x51, 2), {0x04, 0x05, 0x06}}});
    ASSERT_EQ(GetTargetItemBindingListfromHBA(device.get(), 1), 0);
    const Name n2 = name(0x50, 2), p2 = name(0x51, 2), other = name(0x51, 9);
    const std::uint8_t id2[3] = {0x04, 0x05, 0x06}, id_none[3] = {9, 9, 9};

    // By names: both must match; the port ID and target ID take no part.
    const TargetItem* found = SearchTargetInTargetItemList(n2.data(), p2.data(), id_none, 99, 1);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->TargetId, 8);
    EXPECT_EQ(SearchTargetInTargetItemList(n2.data(), other.data(), id2, 8, 1), nullptr);
    // By port ID alone.
    found = SearchTargetInTargetItemList(other.data(), other.data(), id2, 0, 0);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->TargetId, 8);
    EXPECT_EQ(SearchTargetInTargetItemList(n2.data(), p2.data(), id_none, 8, 0), nullptr);
}

TEST_F(TargetItems, Statuses) {
    // An adapter port the store does not name has no entries.
    persist_test::write_bytes(persist_test::store_file(), persist_test::adapter_token(0, persist_test::kPort1) + "\n");
    EXPECT_EQ(GetTargetItemBindingListfromHBA(device.get(), 1), 116);
    EXPECT_EQ(g_headtargetitemlist, nullptr);

    // Only zero-named entries: read, nothing bound.
    store({{1, Name{}, name(0x51, 1)}});
    EXPECT_EQ(GetTargetItemBindingListfromHBA(device.get(), 1), 0);
    EXPECT_EQ(g_headtargetitemlist, nullptr);

    // No store at all: the layer answers "no data", an empty list.
    std::filesystem::remove(persist_test::store_file());
    EXPECT_EQ(GetTargetItemBindingListfromHBA(device.get(), 1), 116);

    // A failover layer that is not there: unreadable.
    store({{1, name(0x50, 1), name(0x51, 1)}});
    fake->records[0].features |= morix::legacy::kFailoverUnavailable;
    EXPECT_EQ(GetTargetItemBindingListfromHBA(device.get(), 1), 114);
}

TEST_F(TargetItems, AFullListLoadsEveryEntry) {
    std::string text = persist_test::adapter_token(0, persist_test::kPort0);
    for (unsigned n = 0; n < FO_LIST_ENTRIES; ++n) {
        const std::string key = "scsi-bka0-tgt-" + std::to_string(n % 255) + "-di-" + std::to_string(n / 255) + "-";
        const Name node = name(0x50, static_cast<std::uint8_t>(n)), port = name(0x51, static_cast<std::uint8_t>(n));
        text += key + "node=" + persist_test::hex(node) + "\\;" + key + "port=" + persist_test::hex(port) + "\\;" +
                key + "control=00\\;";
    }
    persist_test::write_bytes(persist_test::store_file(), text + "\n");
    ASSERT_EQ(GetTargetItemBindingListfromHBA(device.get(), 1), 0);
    EXPECT_EQ(GetTotalTargetInTargetItemList(), FO_LIST_ENTRIES);
}

// ---- list operations over hand-built lists ----------------------------------

// A target of the list tests: node name, port name and port ID all derive
// from one number unless given otherwise.
struct Key {
    Name node, port;
    std::array<std::uint8_t, 3> pid;
};
Key key(std::uint8_t n) { return {name(0x50, n), name(0x51, n), {0x0a, 0x0b, n}}; }

void configure(const Key& k, std::uint16_t id) {
    ASSERT_EQ(AddConfiguredTargetItemToList(k.node.data(), k.port.data(), k.pid.data(), id, 0), 0);
}

// The binding list as (last node-name byte, ID) pairs.
std::vector<std::pair<unsigned, unsigned>> ids(const TargetItem* head = g_headtargetitemlist) {
    std::vector<std::pair<unsigned, unsigned>> out;
    for (const TargetItem* i = head; i != nullptr; i = i->Next) out.emplace_back(i->NodeName[7], i->TargetId);
    return out;
}
using Ids = std::vector<std::pair<unsigned, unsigned>>;

class TargetItemEdits : public ::testing::Test {
protected:
    void TearDown() override {
        FreeTargetItemList();
        morix::storage::command_line_list().free();
    }
};

TEST_F(TargetItemEdits, AddNewEntrySwapsOrRefuses) {
    const Key a = key(1), b = key(2);
    struct Case {
        const char* what;
        Key target;
        std::uint16_t id;
        std::uint32_t mode;
        int result;
        Ids after;
    };
    Key same_port = key(9);  // shares only B's port name
    same_port.port = b.port;
    Key stranger = key(9);
    const Case cases[] = {
        {"bound A takes B's ID, B takes A's", a, 20, 1, 0, {{1, 20}, {2, 10}}},
        {"bound by port ID alone", Key{name(0x50, 7), name(0x51, 7), a.pid}, 20, 0, 0, {{1, 20}, {2, 10}}},
        {"bound A under a free ID", a, 30, 1, 0, {{1, 30}, {2, 20}}},
        {"bound A under its own ID", a, 10, 1, 0, {{1, 10}, {2, 20}}},
        {"unbound, ID held by a target sharing a port name", same_port, 20, 1, 0, {{1, 10}, {2, 20}, {9, 20}}},
        {"unbound, ID held by another target", stranger, 20, 1, 110, {{1, 10}, {2, 20}}},
        {"unbound, free ID", stranger, 40, 1, 0, {{1, 10}, {2, 20}, {9, 40}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FreeTargetItemList();
        configure(a, 10);
        configure(b, 20);
        EXPECT_EQ(AddNewEntryToTargetItemList(c.target.node.data(), c.target.port.data(), c.target.pid.data(), c.id,
                                              c.mode),
                  c.result);
        EXPECT_EQ(ids(), c.after);
    }
}

TEST_F(TargetItemEdits, IdCheckFirstFindingDecides) {
    struct Case {
        std::vector<std::uint16_t> ids;
        int result;
    };
    const Case cases[] = {
        {{}, 0},
        {{0, 1, 254}, 0},
        {{1, 2, 1}, 110},
        {{255}, 111},
        {{1, 2, 255}, 111},
        {{1, 255, 1}, 111},  // node 1's walk meets 255 before the repeat
        {{1, 1, 255}, 110},
        {{300, 1, 1}, 111},
    };
    SDMDevice device{};
    for (const Case& c : cases) {
        FreeTargetItemList();
        for (std::size_t n = 0; n < c.ids.size(); ++n) configure(key(static_cast<std::uint8_t>(n)), c.ids[n]);
        EXPECT_EQ(checkForInvalidAndDuplicateID(&device), c.result) << ::testing::PrintToString(c.ids);
    }
    EXPECT_EQ(checkForInvalidAndDuplicateID(nullptr), 8);
}

TEST_F(TargetItemEdits, DeleteHeadMiddleAndOnlyNode) {
    for (std::uint8_t n = 1; n <= 3; ++n) configure(key(n), n);
    const Key k1 = key(1), k2 = key(2), k3 = key(3);
    Key wrong_pid = k3;
    wrong_pid.pid[0] = 0x7f;
    EXPECT_EQ(DeleteEntryInTargetItemList(wrong_pid.node.data(), wrong_pid.port.data(), wrong_pid.pid.data(), 3), 117);
    EXPECT_EQ(DeleteEntryInTargetItemList(k1.node.data(), k1.port.data(), k1.pid.data(), 99), 0);
    EXPECT_EQ(ids(), (Ids{{2, 2}, {3, 3}}));
    EXPECT_EQ(DeleteEntryInTargetItemList(k3.node.data(), k3.port.data(), k3.pid.data(), 3), 0);
    EXPECT_EQ(ids(), (Ids{{2, 2}}));
    EXPECT_EQ(DeleteEntryInTargetItemList(k2.node.data(), k2.port.data(), k2.pid.data(), 2), 0);
    EXPECT_EQ(g_headtargetitemlist, nullptr);
    EXPECT_EQ(DeleteEntryInTargetItemList(k2.node.data(), k2.port.data(), k2.pid.data(), 2), 117);
    // The list still grows from an emptied head.
    configure(k1, 5);
    EXPECT_EQ(ids(), (Ids{{1, 5}}));
}

TEST_F(TargetItemEdits, CommandLineRequests) {
    const Key a = key(1), b = key(2);
    auto request = [](const Key& k, std::uint16_t id, int keep) {
        return AddTargetItemToList(k.node.data(), k.port.data(), k.pid.data(), id, keep);
    };
    EXPECT_EQ(request(a, 5, 0), 0);
    EXPECT_EQ(request(b, 6, 0), 0);
    EXPECT_EQ(request(a, 7, 1), 0);  // kept: nothing changes
    EXPECT_EQ(ids(g_cmdtargetitemlist), (Ids{{1, 5}, {2, 6}}));
    EXPECT_EQ(request(a, 8, 0), 0);  // the request takes the new ID
    EXPECT_EQ(ids(g_cmdtargetitemlist), (Ids{{1, 8}, {2, 6}}));
    // An earlier node of another target holds 8: refused, even though a
    // later node is the requested target itself.
    EXPECT_EQ(request(b, 8, 0), 110);
    EXPECT_EQ(request(key(3), 6, 0), 110);
    EXPECT_EQ(ids(g_cmdtargetitemlist), (Ids{{1, 8}, {2, 6}}));
    EXPECT_EQ(g_headtargetitemlist, nullptr);  // the binding list is another list
}

TEST_F(TargetItemEdits, PositionsUpdatesAndUniqueIds) {
    const Key a = key(1), b = key(2), c = key(3);
    configure(a, 10);
    configure(b, 20);
    configure(c, 20);
    EXPECT_EQ(FindLocationInTargetItemList(b.node.data(), b.port.data(), nullptr, 0, 1), 1);
    EXPECT_EQ(FindLocationInTargetItemList(nullptr, nullptr, c.pid.data(), 0, 0), 2);
    EXPECT_EQ(FindLocationInTargetItemList(a.node.data(), b.port.data(), nullptr, 0, 1), -1);

    // By port name the first carrier of the current ID takes the new one.
    EXPECT_EQ(UpdateTargetEntryInTargetItemList(a.node.data(), a.port.data(), a.pid.data(), 20, 30, 1), 1);
    EXPECT_EQ(ids(), (Ids{{1, 10}, {2, 30}, {3, 20}}));
    // By port ID only the position of the port ID is reported.
    EXPECT_EQ(UpdateTargetEntryInTargetItemList(a.node.data(), a.port.data(), c.pid.data(), 20, 40, 0), 2);
    EXPECT_EQ(UpdateTargetEntryInTargetItemList(a.node.data(), a.port.data(), a.pid.data(), 99, 40, 1), -1);
    EXPECT_EQ(ids(), (Ids{{1, 10}, {2, 30}, {3, 20}}));

    Key node_only = key(9), port_only = key(9);
    node_only.node = a.node;
    port_only.port = a.port;
    EXPECT_EQ(isUniqueID(key(9).node.data(), key(9).port.data(), nullptr, 99), 1);
    EXPECT_EQ(isUniqueID(node_only.node.data(), node_only.port.data(), nullptr, 10), 1);
    EXPECT_EQ(isUniqueID(port_only.node.data(), port_only.port.data(), nullptr, 10), 1);
    EXPECT_EQ(isUniqueID(key(9).node.data(), key(9).port.data(), a.pid.data(), 10), 0);

    std::array<std::uint8_t, 16> names{};
    std::memcpy(names.data(), b.node.data(), 8);
    std::memcpy(names.data() + 8, b.port.data(), 8);
    ASSERT_NE(SearchPersistentDeviceInTargetItemList(names.data()), nullptr);
    EXPECT_EQ(SearchPersistentDeviceInTargetItemList(names.data())->TargetId, 30);
    names[15] ^= 1;
    EXPECT_EQ(SearchPersistentDeviceInTargetItemList(names.data()), nullptr);
}

// The older save path's reconciliation against the persistent device list.
TEST_F(TargetItemEdits, ReconciliationOfTheOlderSavePath) {
    const Key a = key(1), b = key(2);
    auto devices = morix::storage::persistent_device_list();
    auto device_node = [&](const Key& k, std::uint16_t id) {
        PersistentDevice* d = devices.append_new();
        ASSERT_NE(d, nullptr);
        std::memcpy(d->NodeName, k.node.data(), 8);
        std::memcpy(d->PortName, k.port.data(), 8);
        std::memcpy(d->PortId, k.pid.data(), 3);
        d->TargetId = id;
    };
    configure(a, 10);
    configure(b, 20);
    device_node(a, 10);
    device_node(b, 20);

    EXPECT_EQ(SearchTargetItemList(a.node.data(), a.port.data(), a.pid.data(), 10, 1), 1);
    EXPECT_EQ(SearchTargetItemList(a.node.data(), a.port.data(), a.pid.data(), 11, 1), 0);
    // A's persistent node takes 20; its holder B takes 10 and is requested.
    EXPECT_EQ(FindTargetInTargetItemList(a.node.data(), a.port.data(), a.pid.data(), 20, 1), 1);
    EXPECT_EQ(g_GetDevicePersisListWWNList->TargetId, 20);
    EXPECT_EQ(g_GetDevicePersisListWWNList->Next->TargetId, 10);
    EXPECT_EQ(ids(g_cmdtargetitemlist), (Ids{{2, 10}}));
    EXPECT_EQ(ids(), (Ids{{1, 10}, {2, 20}}));  // the binding list keeps its IDs
    EXPECT_EQ(FindTargetInTargetItemList(a.node.data(), a.port.data(), a.pid.data(), 20, 1), 0);  // already carries it

    // By port ID: the last node of the port ID under another ID decides.
    EXPECT_EQ(SearchTargetItemList(nullptr, nullptr, b.pid.data(), 20, 0), 1);
    EXPECT_EQ(SearchTargetItemList(nullptr, nullptr, b.pid.data(), 21, 0), 1);  // B's node is last: its reconciliation
    EXPECT_EQ(SearchTargetItemList(nullptr, nullptr, a.pid.data(), 21, 0), 0);  // a later node resets it

    // Only a first carrier that differs in every key counts; nothing moves.
    EXPECT_EQ(FindAndUpdateTargetInTargetItemList(key(9).node.data(), key(9).port.data(), key(9).pid.data(), 20), 1);
    EXPECT_EQ(FindAndUpdateTargetInTargetItemList(key(9).node.data(), b.port.data(), key(9).pid.data(), 20), 0);
    EXPECT_EQ(ids(), (Ids{{1, 10}, {2, 20}}));
    FreePersistentDeviceList();
}

// A persistent target ID of 255 loads unchanged and fails the check
// wherever it stands.
TEST_F(TargetItems, LoadedId255IsInvalid) {
    for (const std::size_t at : {0u, 2u}) {
        std::vector<Binding> bindings{{1, name(0x50, 1), name(0x51, 1)}, {2, name(0x50, 2), name(0x51, 2)},
                                      {3, name(0x50, 3), name(0x51, 3)}};
        bindings[at].target = 255;
        store(bindings);
        FreeTargetItemList();
        ASSERT_EQ(GetTargetItemBindingListfromHBA(device.get(), 1), 0);
        EXPECT_EQ(GetTotalTargetInTargetItemList(), 3);
        EXPECT_EQ(checkForInvalidAndDuplicateID(device.get()), 111) << at;
    }
}

// Without device: the console line, or the XML status document.
TEST(TargetItemsNoDevice, ReportsAdapterNotFound) {
    static std::vector<std::string> printed;
    printed.clear();
    zefxSetCaptureHook([](int, const char* text) { printed.emplace_back(text); });
    EXPECT_EQ(GetTargetItemBindingListfromHBA(nullptr, 1), 8);
    EXPECT_EQ(printed, std::vector<std::string>{"Adapter not found!\n"});
    printed.clear();
    bXmlOutPut = 1;
    EXPECT_EQ(GetTargetItemBindingListfromHBA(nullptr, 1), 8);
    bXmlOutPut = 0;
    zefxSetCaptureHook(nullptr);
    std::string all;
    for (const std::string& p : printed) all += p;
    EXPECT_NE(all.find("    <ErrorMsg> Adapter not found! </ErrorMsg>\n"), std::string::npos) << all;
    EXPECT_EQ(all.rfind("<?xml", 0), 0u);
    EXPECT_NE(all.find("</Brenik>\n"), std::string::npos);
    EXPECT_EQ(g_headtargetitemlist, nullptr);
}

}  // namespace
