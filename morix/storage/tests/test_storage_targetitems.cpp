// The binding list loaded from the failover driver's persistent target data
// (the new-form store behind the legacy-layer fake): which entries enter it
// in each binding mode and with which port ID, the statuses, and the search
// by the binding key.
#include "test_storage_targetitems_store.h"

#include "morix/print.h"
#include "xml_report_internal.h"

#include <gtest/gtest.h>

#include <string>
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
