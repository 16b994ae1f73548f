// The adapter-entry list: hand-built entries for the list operations and
// texts, and the simulated host for the finders over the device lists and
// the virtual-port names the FC library reports.
#include "morix/adapterlist.h"
#include "morix/aen.h"
#include "coreutil_internal.h"
#include "morix/discovery.h"
#include "morix/rebuild.h"
#include "morix/sdmdevice.h"
#include "seams.h"
#include "morix/tuvoprefs.h"

#include "bk_test_host.h"
#include "brenik/testing/sd_answers.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

// The FC library answers every virtual-port query "not supported"; the
// test library's given records answer, for the port a test names, indexes 3
// and 7 with a virtual port of that id.
namespace {
// The virtual-port test uses these ids twice, to set up the library's answers and to work out
// which buffers must hold a name. That test also expects the id kept in the entry to be 7, the
// last one here, so a change to the array means changing those checks too.
constexpr std::array<SD_UINT32, 2> kAnsweredIds = {3, 7};

// The prefix 0x2A sets these names apart from the 0x20 node names and 0x21 port names of
// make_entry, so a copied virtual-port name cannot be mistaken for a port's own name.
std::array<std::uint8_t, 8> vport_wwpn(SD_UINT32 id) { return bktest::wwn_bytes(0x2A, id); }

// Blocks of a virtual-port record's size handed out while a test watches,
// and not freed yet. The engine's allocations reach the counting below
// through the linker (--wrap): __real_ names the engine's own.
std::atomic<bool> g_watch_records{false};
// Guards the set and the counter below. The flag above is atomic because the allocation hook reads
// it without taking this lock.
std::mutex g_records_mutex;
std::set<void*> g_live_records;
// Tells "no record was ever requested" apart from "all were freed": the live set is empty in both
// cases, so records_freed also wants this above zero.
int g_records_handed_out = 0;
}  // namespace

extern "C" void* __real_CoreZMalloc(size_t size);
extern "C" void __real_CoreFree(void* block);

// With --wrap the linker sends calls of CoreZMalloc here. The size is the only thing that marks a
// block as a record, so another block of exactly sizeof(VPORT_INFO) bytes would be counted as
// well.
extern "C" void* __wrap_CoreZMalloc(size_t size) {
    void* block = __real_CoreZMalloc(size);
    // The flag comes first, so allocations outside a watched stretch take no lock. A null block is
    // left out because nobody will free it.
    if (g_watch_records && size == sizeof(VPORT_INFO) && block != nullptr) {
        std::lock_guard lock(g_records_mutex);
        g_live_records.insert(block);
        ++g_records_handed_out;
    }
    return block;
}

// The block leaves the set before it is really freed. In the other order another thread could be
// handed the same address in between, and the erase would then drop a record that is still live.
extern "C" void __wrap_CoreFree(void* block) {
    {
        std::lock_guard lock(g_records_mutex);
        // Erasing an address that was never recorded, or null, changes nothing, so frees of other
        // blocks need no test of their own.
        g_live_records.erase(block);
    }
    __real_CoreFree(block);
}

namespace {

using bktest::json;
using bktest::wwn_bytes;
using brenik::testing::run_in_child;

// Entries -------------------------------------------------------------------

struct EntryDeleter {
    // Lets a test hold an unlisted entry in a unique_ptr. Once a list takes the entry the pointer
    // must be released, or the entry would be deleted twice.
    void operator()(AdapterListEntry* entry) const { DeleteAdapter(entry); }
};
using OwnedEntry = std::unique_ptr<AdapterListEntry, EntryDeleter>;

// The tests fill this by position, so the field order matters: {2, 0x8031, ADAPTER_INTERFACE_FCOE}
// sets number, device id and interface type and leaves the serial number "SER1". Ports built from
// the defaults therefore share one serial number and count as ports of one adapter.
struct Port {
    std::uint32_t n = 1;  // names 20:..:n and 21:..:n
    std::uint16_t device_id = 0x2261;
    std::uint16_t interface_type = ADAPTER_INTERFACE_PHYSICAL;
    const char* serial = "SER1";
};

// The number ends up in the last byte of both names, which is how listed_ports recognises a port;
// the numbers used here all fit in one byte. The entry gets no virtual-port buffers until
// give_buffers is called.
OwnedEntry make_entry(const Port& port) {
    OwnedEntry entry(CreateNewAdapter());
    const auto wwnn = wwn_bytes(0x20, port.n);
    const auto wwpn = wwn_bytes(0x21, port.n);
    std::copy(wwnn.begin(), wwnn.end(), entry->WWNN);
    std::copy(wwpn.begin(), wwpn.end(), entry->WWPN);
    entry->Instance = port.n;
    entry->DeviceID = port.device_id;
    entry->InterfaceType = port.interface_type;
    std::snprintf(entry->SerialNumber, sizeof entry->SerialNumber, "%s", port.serial);
    return entry;
}

// Lists an entry; the list owns it from then on.
AdapterListEntry* add(const Port& port) {
    // Ownership passes on only after success. If the list refuses the entry, the unique_ptr still
    // holds it and deletes it on return, and the caller gets null with a recorded failure.
    OwnedEntry entry = make_entry(port);
    if (AddAdapterToAdapterList(entry.get()) != 0) {
        ADD_FAILURE() << "port " << port.n << " not listed";
        return nullptr;
    }
    return entry.release();
}

// Puts an eight-byte buffer in each slot without looking at what the slot held, so it is meant for
// an entry that has none yet. The blocks come from CoreZMalloc and so go back through CoreFree.
void give_buffers(AdapterListEntry& entry) {
    for (std::uint8_t*& buffer : entry.VPortWWPN) buffer = static_cast<std::uint8_t*>(CoreZMalloc(8));
}

// Writes through the slot's pointer with no null check, so give_buffers must have run on the entry
// first.
void put_name(AdapterListEntry& physical, std::size_t slot, const std::array<std::uint8_t, 8>& name) {
    std::copy(name.begin(), name.end(), physical.VPortWWPN[slot]);
}

// A device record with the entry's names.
std::unique_ptr<SDMDevice> device_of(const AdapterListEntry& entry, std::uint16_t interface_type) {
    // The record stands outside both device lists and carries only the two names and the interface
    // type. Functions given such a record can reach an entry only by comparing names.
    auto device = std::make_unique<SDMDevice>();
    std::memcpy(device->DeviceNodeProperty.WWN, entry.WWNN, 8);
    std::memcpy(device->DevicePortProperty.WWN, entry.WWPN, 8);
    device->DeviceNodeProperty.InterfaceType = interface_type;
    return device;
}

// The entries from Head, with every link and the head's count checked.
std::vector<std::uint32_t> listed_ports() {
    // Uses EXPECT rather than ASSERT because a fatal gtest assertion needs a function returning
    // void.
    std::vector<std::uint32_t> ports;
    const AdapterList* list = GetAdapterList();
    const AdapterListEntry* previous = nullptr;
    // The trailing pointer checks the back links during the forward walk. After the loop it stands
    // on the last entry, or on null for an empty list, which is just what Tail must hold.
    for (const AdapterListEntry* e = list->Head; e != nullptr; previous = e, e = e->Next) {
        EXPECT_EQ(e->Prev, previous);
        ports.push_back(e->WWPN[7]);
    }
    EXPECT_EQ(list->Tail, previous);
    EXPECT_EQ(list->Count, ports.size());
    EXPECT_EQ(GetCountOfEntryInAdapterList(), ports.size());
    return ports;
}

// The entry list is shared by the whole process, so it is emptied on both sides of a test. Raw
// entry pointers taken inside a test are therefore good only until that test ends.
class AdapterListTest : public ::testing::Test {
protected:
    void SetUp() override { RemoveAllAdaptersFromAdapterList(); }
    void TearDown() override { RemoveAllAdaptersFromAdapterList(); }
};

// Checks where AddAdapterToAdapterList places an entry. Plain ports ascend by port name, physical
// ports of one family descend, and virtual ports ascend even when their device id belongs to a
// family.
TEST_F(AdapterListTest, SortedInsertionByPortNameAndFamily) {
    struct Case {
        const char* name;
        std::array<Port, 3> inserted;
        std::vector<std::uint32_t> expected;
    };
    // Numbers go in as 2, 1, 3, so both ends of the list get used. For plain ports 1 goes before 2
    // and 3 after it; within a family 1 goes behind 2 and 3 in front. In the mixed row 1 goes
    // before 2, and 3 then lands between them because it shares a family with 2 and not with 1.
    // The ids 0x8024, 0x8034 and 0x2032 get the plain ascending order.
    const Case cases[] = {
        {"plain FC ports", {{{2, 0x2261}, {1, 0x2261}, {3, 0x2261}}}, {1, 2, 3}},
        {"ports of one Wenna-family adapter", {{{2, 0x2031}, {1, 0x8831}, {3, 0x2831}}}, {3, 2, 1}},
        {"ports of one K4X-family adapter", {{{2, 0x8020}, {1, 0x8021}, {3, 0x8023}}}, {3, 2, 1}},
        {"Wenna-family virtual ports", {{{2, 0x2031, 3}, {1, 0x2031, 3}, {3, 0x2031, 3}}}, {1, 2, 3}},
        {"a Wenna port between K4X ports", {{{2, 0x8021}, {1, 0x2031}, {3, 0x8021}}}, {1, 3, 2}},
        {"ids just outside both families", {{{2, 0x8024}, {1, 0x8034}, {3, 0x2032}}}, {1, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture empties the list once per test, not once per row, so entries of the previous
        // row have to go here.
        RemoveAllAdaptersFromAdapterList();
        for (const Port& port : c.inserted) add(port);
        EXPECT_EQ(listed_ports(), c.expected);
        EXPECT_EQ(GetAdapterList()->Head->WWPN[7], c.expected.front());
        EXPECT_EQ(GetAdapterList()->Tail->WWPN[7], c.expected.back());
    }
    // A null on either side is answered with 0. The list still holds the last row, so Head is a
    // real entry in both calls.
    EXPECT_EQ(FindLocationInAdapterEntryList(nullptr, GetAdapterList()->Head), 0);
    EXPECT_EQ(FindLocationInAdapterEntryList(GetAdapterList()->Head, nullptr), 0);
}

// Two entries count as the same port only when node name and port name both match. Both ways of
// adding refuse such a second entry with -1.
TEST_F(AdapterListTest, PairsListedOnce) {
    EXPECT_EQ(AddAdapterToAdapterList(nullptr), -1);
    EXPECT_EQ(AddNewAdapterToAdapterList(nullptr), -1);
    add({1});
    // A separate object with the same names. It is passed with get(), so it remains the test's
    // property after both refusals and is freed at the end.
    OwnedEntry same = make_entry({1});
    EXPECT_EQ(AddAdapterToAdapterList(same.get()), -1);
    EXPECT_EQ(AddNewAdapterToAdapterList(same.get()), -1);
    EXPECT_EQ(GetCountOfEntryInAdapterList(), 1u);
    // The presence test answers with the entry it was given.
    EXPECT_EQ(FindAdapterInAdapterList(same.get()), same.get());
    // The same port name under another node name is another port.
    OwnedEntry other_node = make_entry({1});
    // Only the last byte of the node name changes, so the port name alone would still match the
    // listed entry.
    other_node->WWNN[7] = 0x99;
    EXPECT_EQ(FindAdapterInAdapterList(other_node.get()), nullptr);
    EXPECT_EQ(AddAdapterToAdapterList(other_node.release()), 0);
    EXPECT_EQ(GetCountOfEntryInAdapterList(), 2u);
    EXPECT_EQ(FindAdapterInAdapterList(nullptr), nullptr);
}

TEST_F(AdapterListTest, RemovalKeepsHeadTailAndLinks) {
    for (std::uint32_t n : {1, 2, 3, 4}) add({n});
    // Removal goes by the names: the entry passed in is a temporary that was never listed. It
    // lives to the end of the full expression, so it outlasts the call and is freed afterwards.
    auto remove = [](std::uint32_t n) { return DeleteAdapterNodeFromAdapterList(make_entry({n}).get()); };
    EXPECT_EQ(remove(2), 0);  // inner
    EXPECT_EQ(listed_ports(), (std::vector<std::uint32_t>{1, 3, 4}));
    EXPECT_EQ(remove(4), 0);  // last: the tail moves back
    EXPECT_EQ(listed_ports(), (std::vector<std::uint32_t>{1, 3}));
    EXPECT_EQ(remove(1), 0);  // first: the head moves on
    EXPECT_EQ(listed_ports(), (std::vector<std::uint32_t>{3}));
    EXPECT_EQ(remove(3), 0);  // the only one
    EXPECT_EQ(GetAdapterList()->Head, nullptr);
    EXPECT_EQ(GetAdapterList()->Tail, nullptr);
    EXPECT_EQ(GetCountOfEntryInAdapterList(), 0u);
    // The port is already gone and the list is empty, so nothing matches and the answer is -1.
    EXPECT_EQ(remove(3), -1);
    EXPECT_EQ(DeleteAdapterNodeFromAdapterList(nullptr), -1);
    // A null entry gives 8 here, while the list function just above answers null with -1. Callers
    // cannot test both for one error value.
    EXPECT_EQ(DeleteAdapter(nullptr), 8);
}

// AddNewAdapterToAdapterList lists a copy of the given entry and moves the buffer pointers into
// it. AddAdapterToAdapterList differs in that it lists the very object it gets.
TEST_F(AdapterListTest, AppendedCopyTakesOverBuffersOnlyWhenListed) {
    OwnedEntry given = make_entry({3});
    give_buffers(*given);
    put_name(*given, 5, wwn_bytes(0x2A, 5));
    // The address is kept as well as the name, because the check below must show that the buffer
    // itself moved and was not duplicated.
    std::uint8_t* const slot5 = given->VPortWWPN[5];
    EXPECT_EQ(AddNewAdapterToAdapterList(given.get()), 0);
    const AdapterListEntry* copy = GetAdapterList()->Tail;
    // Fatal because the rest of the test depends on there being two objects; given is deleted
    // further down while the copy stays listed.
    ASSERT_NE(copy, given.get());
    EXPECT_EQ(copy->VPortWWPN[5], slot5);
    EXPECT_EQ(copy->Next, nullptr);
    EXPECT_TRUE(std::all_of(std::begin(given->VPortWWPN), std::end(given->VPortWWPN),
                            [](const std::uint8_t* b) { return b == nullptr; }));
    // Its slots are null by now, so deleting it cannot take the buffers along. The last check of
    // this test reads slot 5 through the listed copy and relies on that.
    given.reset();  // frees the given entry only

    // Refused: the buffers stay with the caller's entry.
    OwnedEntry duplicate = make_entry({3});
    // A refused entry must come back with its buffers still attached, since nobody else would free
    // them.
    give_buffers(*duplicate);
    std::uint8_t* const kept = duplicate->VPortWWPN[0];
    EXPECT_EQ(AddNewAdapterToAdapterList(duplicate.get()), -1);
    EXPECT_EQ(duplicate->VPortWWPN[0], kept);
    duplicate.reset();

    // Appended in the caller's order, not sorted.
    OwnedEntry lower = make_entry({1});
    // Passed with get() and not release(): the list holds a copy, so the test still owns lower and
    // frees it itself.
    EXPECT_EQ(AddNewAdapterToAdapterList(lower.get()), 0);
    // Port 1 stands behind port 3 although its name is lower; a sorted insertion would have given
    // 1, 3.
    EXPECT_EQ(listed_ports(), (std::vector<std::uint32_t>{3, 1}));
    EXPECT_EQ(std::memcmp(GetAdapterList()->Head->VPortWWPN[5], wwn_bytes(0x2A, 5).data(), 8), 0);
}

TEST_F(AdapterListTest, FindersByNameIdAndSerial) {
    AdapterListEntry* physical_b = add({1, 0x2261, ADAPTER_INTERFACE_PHYSICAL, "B"});
    AdapterListEntry* virtual_a = add({2, 0x2261, ADAPTER_INTERFACE_VIRTUAL, "A"});
    AdapterListEntry* physical_a = add({3, 0x2261, ADAPTER_INTERFACE_PHYSICAL, "A"});
    AdapterListEntry* fcoe_a = add({4, 0x8031, ADAPTER_INTERFACE_FCOE, "A"});
    // The physical and the virtual port carry the same id on purpose. A search that ignored the
    // interface type could return physical_b, which has the lower port name.
    physical_b->vPortId = 7;
    virtual_a->vPortId = 7;

    EXPECT_EQ(FindAdapterInAdapterListByWWN(wwn_bytes(0x21, 3).data()), physical_a);
    EXPECT_EQ(FindAdapterInAdapterListByWWN(wwn_bytes(0x21, 9).data()), nullptr);
    EXPECT_EQ(FindAdapterInAdapterListByWWN(nullptr), nullptr);
    // Only a virtual port is found by its id, and only by the whole id.
    EXPECT_EQ(FindVirtualPortInAdapterListByVPortID(7), virtual_a);
    // 0x10007 cut down to 16 bits is 7, so a lookup that shortened its argument would wrongly
    // return virtual_a.
    EXPECT_EQ(FindVirtualPortInAdapterListByVPortID(0x10007), nullptr);
    EXPECT_EQ(FindVirtualPortInAdapterListByVPortID(0), nullptr);
    // The first port of the same adapter that is no virtual port.
    EXPECT_EQ(FindPhysicalAdapterEntryByVirtualPortInAdapterList(virtual_a), physical_a);
    EXPECT_EQ(FindPhysicalAdapterEntryByVirtualPortInAdapterList(nullptr), nullptr);
    OwnedEntry stranger = make_entry({8, 0x2261, ADAPTER_INTERFACE_VIRTUAL, "C"});
    EXPECT_EQ(FindPhysicalAdapterEntryByVirtualPortInAdapterList(stranger.get()), nullptr);
    // With physical_a removed the search moves on to the FCoE port of the same serial number. A
    // port qualifies by not being virtual, not by being of the physical type. The pointer
    // physical_a is not used after this.
    DeleteAdapterNodeFromAdapterList(physical_a);
    EXPECT_EQ(FindPhysicalAdapterEntryByVirtualPortInAdapterList(virtual_a), fcoe_a);

    const auto device = device_of(*physical_b, ADAPTER_INTERFACE_PHYSICAL);
    EXPECT_EQ(FindAdapterInAdapterListBySDMDevice(device.get()), physical_b);
    // Flips one bit of the node name and leaves the port name alone. The device is then no longer
    // found, so this finder compares both names.
    device->DeviceNodeProperty.WWN[0] ^= 1;
    EXPECT_EQ(FindAdapterInAdapterListBySDMDevice(device.get()), nullptr);
    EXPECT_EQ(FindAdapterInAdapterListBySDMDevice(nullptr), nullptr);
}

// The third argument picks the mode: 0 toggles the mark and ignores the value's size, 1 stores the
// given value. When the argument is another record of a listed port, its fields are copied over as
// well.
TEST_F(AdapterListTest, ConfigurationMarkSetToggledAndCopied) {
    AdapterListEntry* listed = add({1});
    give_buffers(*listed);
    std::uint8_t* const own_buffer = listed->VPortWWPN[0];
    EXPECT_EQ(UpdateAdapterEntryNodeInAdapterList(nullptr, 1, 0), 8);
    // Toggling turns a mark of 0 into 1, and the same call repeated below turns it back to 0.
    EXPECT_EQ(UpdateAdapterEntryNodeInAdapterList(listed, 1, 0), 0);
    EXPECT_EQ(listed->CfgState, 1);
    EXPECT_EQ(UpdateAdapterEntryNodeInAdapterList(listed, 1, 0), 0);
    EXPECT_EQ(listed->CfgState, 0);
    EXPECT_EQ(UpdateAdapterEntryNodeInAdapterList(listed, 5, 1), 0);
    EXPECT_EQ(listed->CfgState, 5);
    EXPECT_EQ(UpdateAdapterEntryNodeInAdapterList(listed, 1, 0), 0);  // any mark but 0 toggles to 0
    EXPECT_EQ(listed->CfgState, 0);

    // Another record of the same port: its fields, but the listed entry's
    // links and buffers.
    AdapterListEntry* second = add({2});
    // Same names and same serial number as the listed entry, but a separate object with its own
    // buffers, so the update has to look up the listed one.
    OwnedEntry record = make_entry({1});
    give_buffers(*record);
    std::snprintf(record->Description, sizeof record->Description, "%s", "new description");
    record->QoSVal = 42;
    EXPECT_EQ(UpdateAdapterEntryNodeInAdapterList(record.get(), 1, 1), 0);
    EXPECT_STREQ(listed->Description, "new description");
    EXPECT_EQ(listed->QoSVal, 42);
    EXPECT_EQ(listed->CfgState, 1);
    // Had the buffer pointers been copied, two entries would point at the same blocks and the
    // listed entry's own would be lost.
    EXPECT_EQ(listed->VPortWWPN[0], own_buffer);
    // The record was never linked, so copying its links would have cut port 2 off the list.
    EXPECT_EQ(listed->Next, second);
    EXPECT_NE(record->VPortWWPN[0], own_buffer);

    // Nothing listed with that serial number and those names.
    OwnedEntry other_serial = make_entry({1, 0x2261, ADAPTER_INTERFACE_PHYSICAL, "OTHER"});
    other_serial->QoSVal = 7;
    // The answer is 0 although no entry matched and nothing changed, so a caller cannot read 0 as
    // proof that an entry was updated.
    EXPECT_EQ(UpdateAdapterEntryNodeInAdapterList(other_serial.get(), 0, 1), 0);
    EXPECT_EQ(listed->QoSVal, 42);
    EXPECT_EQ(listed->CfgState, 1);
}

// Virtual ports are reached by the names held in the physical entry's slots: each usable name is
// looked up in the list and the port found there is marked or checked.
TEST_F(AdapterListTest, VirtualPortMarksThroughThePhysicalPort) {
    AdapterListEntry* physical = add({1});
    AdapterListEntry* named_a = add({2, 0x2261, ADAPTER_INTERFACE_VIRTUAL});
    AdapterListEntry* named_b = add({3, 0x2261, ADAPTER_INTERFACE_VIRTUAL});
    AdapterListEntry* unnamed = add({4, 0x2261, ADAPTER_INTERFACE_VIRTUAL});
    give_buffers(*physical);
    put_name(*physical, 2, wwn_bytes(0x21, 2));
    // Slots 2 and 125 lie far apart with unset, unlisted and missing names between them, so the
    // scan has to pass over gaps and go on towards the end of the array.
    put_name(*physical, 125, wwn_bytes(0x21, 3));
    put_name(*physical, 4, {'0', '0', '0', '0', '0', '0', '0', '0'});  // unset
    put_name(*physical, 9, wwn_bytes(0x21, 77));                       // not listed
    // The buffer is freed before its pointer is cleared, as the entry was its only owner.
    CoreFree(physical->VPortWWPN[11]);                                 // a slot without buffer
    physical->VPortWWPN[11] = nullptr;
    const auto device = device_of(*physical, ADAPTER_INTERFACE_PHYSICAL);

    EXPECT_EQ(CheckAdapterEntryConfigStatusInAdapterList(device.get()), 0);
    EXPECT_EQ(UpdateAllAdapterEntryNodesInAdapterList(device.get(), 1), 0);
    EXPECT_EQ(named_a->CfgState, 1);
    EXPECT_EQ(named_b->CfgState, 1);
    // This port shares the serial number and is virtual, yet no slot names it. The slots decide
    // which ports get a mark, not the adapter they belong to.
    EXPECT_EQ(unnamed->CfgState, 0);
    EXPECT_EQ(physical->CfgState, 0);
    EXPECT_EQ(CheckAdapterEntryConfigStatusInAdapterList(device.get()), 1);
    // Answers 0 when the named virtual ports all carry the value asked for, and 1 as soon as one
    // differs. Both hold 1 here, so asking for 1 gives 0 and asking for 0 gives 1.
    EXPECT_EQ(CheckvPortConfigStatusInAdapterList(device.get(), 1), 0);
    EXPECT_EQ(CheckvPortConfigStatusInAdapterList(device.get(), 0), 1);
    // Now one port holds 1 and the other 0, and the single mismatch is enough for the answer 1.
    named_b->CfgState = 0;
    EXPECT_EQ(CheckvPortConfigStatusInAdapterList(device.get(), 1), 1);

    // Only a physical port with an entry reaches its virtual ports.
    const auto as_virtual = device_of(*physical, ADAPTER_INTERFACE_VIRTUAL);
    // The temporary entry lasts until the device is built; device_of copies the names, so nothing
    // in the record points back to it.
    const auto unlisted = device_of(*make_entry({50}), ADAPTER_INTERFACE_PHYSICAL);
    for (const SDMDevice* d : std::initializer_list<const SDMDevice*>{as_virtual.get(), unlisted.get()}) {
        // The 0 returned here also covers the case where nothing was done. The check after the
        // loop that named_a still holds 1 shows that this call for mark 0 had no effect.
        EXPECT_EQ(UpdateAllAdapterEntryNodesInAdapterList(d, 0), 0);
        EXPECT_EQ(CheckAdapterEntryConfigStatusInAdapterList(d), 0);
        // No listed port carries 5, so a comparison would have given 1. The 0 shows that no port
        // was compared.
        EXPECT_EQ(CheckvPortConfigStatusInAdapterList(d, 5), 0);
    }
    EXPECT_EQ(named_a->CfgState, 1);
    EXPECT_EQ(UpdateAllAdapterEntryNodesInAdapterList(nullptr, 1), 8);
    EXPECT_EQ(CheckAdapterEntryConfigStatusInAdapterList(nullptr), 0);
    EXPECT_EQ(CheckvPortConfigStatusInAdapterList(nullptr, 1), 8);
}

// Covers two updates. One copies settings into the listed entry with the same names and serial
// number, the other carries a virtual port's settings over to the physical port of its domain and
// area.
TEST_F(AdapterListTest, QoSSettingsCopiedIntoTheListedPorts) {
    AdapterListEntry* area_1 = add({1});
    AdapterListEntry* area_2 = add({2});
    // The first two bytes are domain and area and decide the match further down. The third byte is
    // 0 here and non-zero in the virtual ports, which shows that it plays no part.
    const std::uint8_t domain_1_area_1[] = {0x01, 0x01, 0x00};
    const std::uint8_t domain_1_area_2[] = {0x01, 0x02, 0x00};
    std::memcpy(area_1->PortID, domain_1_area_1, 3);
    std::memcpy(area_2->PortID, domain_1_area_2, 3);
    std::snprintf(area_2->Description, sizeof area_2->Description, "%s", "kept");

    OwnedEntry settings = make_entry({2});
    settings->QoSSettingEnable = 1;
    settings->QoSSettingLock = 1;
    settings->QoSType = 1;
    settings->QoSBandwidthType = 2;
    settings->QoSVal = 60;
    settings->PhysicalPort = 2;
    settings->vPortId = 9;
    // The mark and the description are set only to show that this update leaves them alone, unlike
    // UpdateAdapterEntryNodeInAdapterList, which copies the description.
    settings->CfgState = 1;
    std::snprintf(settings->Description, sizeof settings->Description, "%s", "not copied");
    EXPECT_EQ(UpdateAdapterEntryInAdapterList(settings.get()), area_2);
    EXPECT_EQ(area_2->QoSSettingEnable, 1);
    EXPECT_EQ(area_2->QoSSettingLock, 1);
    EXPECT_EQ(area_2->QoSType, 1);
    EXPECT_EQ(area_2->QoSBandwidthType, 2);
    EXPECT_EQ(area_2->QoSVal, 60);
    EXPECT_EQ(area_2->PhysicalPort, 2u);
    EXPECT_EQ(area_2->vPortId, 9);
    EXPECT_EQ(area_2->CfgState, 0);
    EXPECT_STREQ(area_2->Description, "kept");
    // The names still match port 2, so the null answer shows that the serial number has to match
    // too.
    std::snprintf(settings->SerialNumber, sizeof settings->SerialNumber, "%s", "OTHER");
    EXPECT_EQ(UpdateAdapterEntryInAdapterList(settings.get()), nullptr);
    EXPECT_EQ(UpdateAdapterEntryInAdapterList(nullptr), nullptr);

    // A virtual port reaches the physical port of its domain and area.
    struct Case {
        const char* name;
        std::array<std::uint8_t, 3> port_id;
        std::uint16_t qos_type;
        const char* serial;
        const AdapterListEntry* expected;
        std::uint16_t expected_value;
    };
    // The first row, 01:02:05, reaches area_2 at 01:02:00, and the value there drops from 60 to 0.
    // In the rows that reach a port, type 1 leaves the value 0 and types 0 and 9 leave it 1. For
    // rows that expect null the last column is not checked.
    const Case cases[] = {
        {"bandwidth, area 2", {0x01, 0x02, 0x05}, 1, "SER1", area_2, 0},
        {"priority, area 1", {0x01, 0x01, 0x07}, 0, "SER1", area_1, 1},
        {"another type, area 1", {0x01, 0x01, 0x07}, 9, "SER1", area_1, 1},
        {"an area without a physical port", {0x01, 0x03, 0x05}, 1, "SER1", nullptr, 0},
        {"another domain", {0x02, 0x02, 0x05}, 1, "SER1", nullptr, 0},
        {"another adapter", {0x01, 0x02, 0x05}, 1, "SER2", nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // This virtual port is never listed; the function needs only its fields. It is freed at
        // the end of each round.
        OwnedEntry vport = make_entry({20, 0x2261, ADAPTER_INTERFACE_VIRTUAL, c.serial});
        std::copy(c.port_id.begin(), c.port_id.end(), vport->PortID);
        vport->QoSType = c.qos_type;
        vport->QoSBandwidthType = 1;
        AdapterListEntry* physical = UpdatePhysicalAdapterEntryByVirtualPortInAdapterList(vport.get());
        EXPECT_EQ(physical, c.expected);
        if (physical == nullptr) continue;
        EXPECT_EQ(physical->QoSType, c.qos_type);
        EXPECT_EQ(physical->QoSBandwidthType, 1);
        EXPECT_EQ(physical->QoSVal, c.expected_value);
    }
    EXPECT_EQ(UpdatePhysicalAdapterEntryByVirtualPortInAdapterList(nullptr), nullptr);
}

// Unlisted and null devices get fixed answers that differ from one accessor to the next: 255, a
// beacon value, 242, 0 or 8. Callers have to know the one that belongs to the function they call.
TEST_F(AdapterListTest, AccessorsOfListedAndUnlistedPorts) {
    AdapterListEntry* physical = add({1});
    AdapterListEntry* fcoe = add({2, 0x8031, ADAPTER_INTERFACE_FCOE});
    physical->ChipType = 0x2261;
    // The value has more than 16 bits on purpose: the accessor returns only the low 16, so 0x12345
    // comes back as 0x2345.
    physical->OSInstance = 0x12345;
    const auto listed = device_of(*physical, ADAPTER_INTERFACE_PHYSICAL);
    const auto fcoe_port = device_of(*fcoe, ADAPTER_INTERFACE_FCOE);
    const auto unlisted = device_of(*make_entry({9}), ADAPTER_INTERFACE_PHYSICAL);

    // The element type is spelled out because it cannot be deduced from a list that mixes nullptr
    // with a device pointer.
    for (const SDMDevice* d : std::initializer_list<const SDMDevice*>{nullptr, unlisted.get()}) {
        SCOPED_TRACE(d == nullptr ? "null device" : "port without entry");
        EXPECT_EQ(GetAdapterOSInstance(d), 255);
        EXPECT_EQ(GetAdapterBeaconState(d), 0x1ED00FFu);
        EXPECT_EQ(UpdateAdapterBeaconState(d, 1), 242);
        // A marker value: it must survive the call, which shows that the output is not written
        // when no entry is found.
        std::uint16_t chip = 0xABCD;
        EXPECT_EQ(isAdapterSupported(d, &chip), 0);
        EXPECT_EQ(chip, 0xABCD);
        EXPECT_EQ(UpdateFlashAccessAdapterEntry(d, 1), 8);
        EXPECT_EQ(UpdateAdapterEntryList(d), 8);
    }

    EXPECT_EQ(GetAdapterOSInstance(listed.get()), 0x2345);
    EXPECT_EQ(UpdateAdapterBeaconState(listed.get(), SDM_BEACON_ON), 0);
    EXPECT_EQ(GetAdapterBeaconState(listed.get()), SDM_BEACON_ON);
    std::uint16_t chip = 0;
    // The chip type is delivered although the answer is 0, so a filled output does not mean that
    // the adapter is supported. The answer becomes 1 only once EnableStatus is set below.
    EXPECT_EQ(isAdapterSupported(listed.get(), &chip), 0);  // listed, not enabled
    EXPECT_EQ(chip, 0x2261);
    physical->EnableStatus = 1;
    EXPECT_EQ(isAdapterSupported(listed.get(), &chip), 1);
    EXPECT_EQ(isAdapterSupported(listed.get(), nullptr), 1);
    EXPECT_EQ(UpdateFlashAccessAdapterEntry(listed.get(), 3), 0);
    EXPECT_EQ(physical->FlashAccessState, 3u);
    // The FCoE port has an entry, yet it is refused with 8 just like an unlisted port, and its
    // state stays 0.
    EXPECT_EQ(UpdateFlashAccessAdapterEntry(fcoe_port.get(), 3), 8);
    EXPECT_EQ(fcoe->FlashAccessState, 0u);
    EXPECT_EQ(UpdateAdapterEntryVportList(physical), 0);

    g_localConfigChange = 1;
    EXPECT_EQ(GetConfigChangeStatus(), 1);
    // The flag is a global that outlives the test and that the fixture does not reset, so it is
    // put back to 0 here.
    g_localConfigChange = 0;
    EXPECT_EQ(GetConfigChangeStatus(), 0);
}

TEST_F(AdapterListTest, DescriptionWithinTheBuffer) {
    AdapterListEntry* physical = add({1});
    // Without a terminator in the field, a plain string copy would run past its end. The port id
    // is filled with Z so that bytes read from there would show up in the result.
    std::memset(physical->Description, 'D', sizeof physical->Description);  // no terminator
    std::memset(physical->PortID, 'Z', sizeof physical->PortID);
    const auto listed = device_of(*physical, ADAPTER_INTERFACE_PHYSICAL);
    const auto unlisted = device_of(*make_entry({9}), ADAPTER_INTERFACE_PHYSICAL);
    struct Case {
        const char* name;
        const SDMDevice* device;
        std::uint32_t size;
        std::string expected;  // what the buffer holds, "#" filling what was not written
    };
    const std::string d127(127, 'D');
    // The size includes the terminator: size 3 leaves room for "N/", size 10 for nine characters,
    // and size 0 for nothing. Sizes 128 and 300 both give 127 characters, so the field sets the
    // limit once the buffer is large enough. A device without an entry leaves the buffer as it
    // was.
    const Case cases[] = {
        {"no device, size 0", nullptr, 0, "#"},
        {"no device, size 1", nullptr, 1, ""},
        {"no device, size 3", nullptr, 3, "N/"},
        {"no device, size 300", nullptr, 300, "N/A"},
        {"listed, size 300", listed.get(), 300, d127},
        {"listed, size 128", listed.get(), 128, d127},
        {"listed, size 10", listed.get(), 10, std::string(9, 'D')},
        {"unlisted, size 300", unlisted.get(), 300, "#"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One byte more than the largest size passed, so there is always a marker beyond the part
        // the function may write.
        std::array<char, 301> buffer;
        buffer.fill('#');
        // Returns 0 even when nothing was written, as for size 0 or an unlisted device. Only the
        // null buffer below gives -1.
        EXPECT_EQ(GetAdapterDescription(c.device, buffer.data(), c.size), 0);
        if (c.expected == "#") {
            EXPECT_EQ(buffer[0], '#');
        } else {
            EXPECT_EQ(std::string(buffer.data()), c.expected);
            EXPECT_EQ(buffer[c.expected.size() + 1], '#');  // nothing past the terminator
        }
    }
    EXPECT_EQ(GetAdapterDescription(listed.get(), nullptr, 10), -1);
}

// Texts ----------------------------------------------------------------------

TEST(AdapterTexts, SettingTexts) {
    struct Case {
        // The three functions share one signature, so a function pointer lets a single table and
        // loop cover them.
        char* (*text)(std::uint16_t, char*, std::uint32_t);
        std::uint16_t value;
        const char* expected;
    };
    // The lock and enable texts treat any non-zero value as set, as 0x8000 and 2 show. The type
    // text knows only 0 and 1 and calls other values unspecified.
    const Case cases[] = {
        {GetAdapterQoSType, 1, "[Bandwidth]"},   {GetAdapterQoSType, 0, "[Priority]"},
        {GetAdapterQoSType, 2, "[Unspecified]"}, {GetAdapterQoSType, 0xFFFF, "[Unspecified]"},
        {GetAdapterLock, 1, "[Locked]"},         {GetAdapterLock, 0x8000, "[Locked]"},
        {GetAdapterLock, 0, "[Unlocked]"},       {GetAdapterEnable, 2, "[Enabled]"},
        {GetAdapterEnable, 0, "[Disabled]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        std::array<char, 32> buffer;
        buffer.fill('#');
        EXPECT_EQ(c.text(c.value, buffer.data(), 20), buffer.data());
        EXPECT_STREQ(buffer.data(), c.expected);
        // The whole size is cleared, nothing beyond it.
        EXPECT_TRUE(std::all_of(buffer.begin() + std::strlen(c.expected), buffer.begin() + 20,
                                [](char ch) { return ch == '\0'; }));
        EXPECT_EQ(buffer[20], '#');
        EXPECT_EQ(c.text(c.value, nullptr, 20), nullptr);
    }
}

TEST(AdapterTexts, QoSValues) {
    struct Case {
        std::uint16_t type, bandwidth_type, value;
        std::uint32_t speed, size;
        const char* expected;
    };
    // Type 1 with bandwidth type 2 gives a rate. The texts fit 8.5 Gb/s for speed 8: 50 % is 4.25
    // Gbps, and 5 % is 0.425, shown as 0.425 * 1024 = 435.20 Mbps. Bandwidth types 1 and 7 give a
    // percentage. Type 0 gives a priority whatever the bandwidth type: 1 is low, 3 medium, 2 and 5
    // high. Size 5 leaves four characters and the terminator.
    const Case cases[] = {
        {1, 2, 5, 8, 32, "[435.20 Mbps]"},  // 5 % of 8 Gb/s is below 1 Gb/s
        {1, 2, 0, 8, 32, "[0.00 Gbps]"},
        {1, 2, 50, 8, 32, "[4.25 Gbps]"},
        {1, 2, 5, 8, 5, "[435"},
        {1, 2, 5, 8, 1, ""},
        {1, 1, 50, 8, 32, "[50%]"},
        {1, 1, 50, 8, 5, "[50%"},
        {1, 7, 0xFFFF, 8, 32, "[-1%]"},  // a signed 16-bit percentage
        {0, 0, 5, 8, 32, "[High]"},
        {0, 2, 3, 8, 32, "[Medium]"},
        {0, 1, 1, 8, 32, "[Low]"},
        {0, 2, 2, 8, 32, "[High]"},
        {2, 2, 50, 8, 32, "[Unspecified]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << "/" << c.bandwidth_type << "/" << c.value << " size " << c.size);
        std::array<char, 40> buffer;
        buffer.fill('#');
        EXPECT_EQ(GetAdapterQoSValue(c.type, c.bandwidth_type, c.value, c.speed, buffer.data(), c.size), buffer.data());
        EXPECT_STREQ(buffer.data(), c.expected);
        // The byte just after the size passed must keep its marker. The buffer has 40 bytes and
        // the largest size is 32, so that byte always exists.
        EXPECT_EQ(buffer[c.size], '#');
    }
    EXPECT_EQ(GetAdapterQoSValue(1, 2, 5, 8, nullptr, 32), nullptr);
    std::array<char, 4> untouched = {'#', '#', '#', '#'};
    // With size 0 there is no room even for a terminator, so not a single byte may be written.
    GetAdapterQoSValue(1, 2, 5, 8, untouched.data(), 0);
    EXPECT_EQ(untouched[0], '#');
}

// Sorting ----------------------------------------------------------------------

VirtualPortArrayEntry vport_element(std::uint32_t instance, std::uint32_t id, std::uint32_t name,
                                    std::array<std::uint8_t, 3> port_id) {
    // Starts from zeros, so fields that a test does not name cannot change a comparison from one
    // run to the next.
    VirtualPortArrayEntry e{};
    e.Instance = instance;
    e.vPortId = id;
    const auto wwpn = wwn_bytes(0x21, name);
    std::copy(wwpn.begin(), wwpn.end(), e.WWPN);
    std::copy(port_id.begin(), port_id.end(), e.PortID);
    return e;
}

// The numbers are so far apart that a 32-bit signed difference has the wrong sign: 0xC0000000
// minus 0 reads as negative. A sort that relied on such a difference would put the largest number
// first.
TEST(VirtualPortSort, EveryKeyGivesAnAscendingOrder) {
    // Numbers 2^31 and more apart, names and port ids in another order.
    const std::array<VirtualPortArrayEntry, 3> unsorted = {
        vport_element(0xC0000000, 0xC0000000, 1, {0x01, 0x02, 0x00}),
        vport_element(0, 0, 3, {0x01, 0x01, 0x05}),
        vport_element(0x60000000, 0x60000000, 2, {0x02, 0x00, 0x00}),
    };
    struct Case {
        std::uint32_t key;
        std::array<std::uint32_t, 3> expected_instances;
    };
    // By name the order is 1, 2, 3, which are instances 0xC0000000, 0x60000000 and 0. By port id
    // 01:01:05 comes before 01:02:00 and 02:00:00. The unknown keys 0 and 99 give the same order
    // as the virtual-port id; instance and id are equal in these elements, so the rows do not show
    // which of the two is used.
    const Case cases[] = {
        {VPORT_SORT_BY_PORT_NAME, {0xC0000000, 0x60000000, 0}},
        {VPORT_SORT_BY_PORT_ID, {0, 0xC0000000, 0x60000000}},
        {VPORT_SORT_BY_VPORT_ID, {0, 0x60000000, 0xC0000000}},
        {0, {0, 0x60000000, 0xC0000000}},
        {99, {0, 0x60000000, 0xC0000000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // The sort works in place, so each row starts from a fresh copy of the unsorted array.
        auto elements = unsorted;
        SortVirtualPortArray(elements.data(), static_cast<std::uint32_t>(elements.size()), c.key);
        for (std::size_t i = 0; i < elements.size(); ++i) EXPECT_EQ(elements[i].Instance, c.expected_instances[i]);
    }
    // A null array has to be tolerated even with a count of 3; there is no result to check beyond
    // the return itself.
    SortVirtualPortArray(nullptr, 3, 1);
}

TEST(VirtualPortSort, ExportedComparisonsAnswerTheSignedDifference) {
    const auto high = vport_element(0xC0000000, 0xC0000000, 1, {});
    const auto low = vport_element(0, 0, 2, {});
    const auto seven = vport_element(7, 7, 3, {});
    const auto three = vport_element(3, 3, 4, {});
    // The result is the difference itself and not just a sign: 7 - 3 = 4, and 3 - 7 = -4 on the
    // next line.
    EXPECT_EQ(CompareVportId(&seven, &three), 4);
    EXPECT_EQ(CompareInstanceNumber(&three, &seven), -4);
    // 0xC0000000 - 0 taken as a signed 32-bit number is -1073741824, so the larger id compares as
    // lower. SortVirtualPortArray orders the same values the other way round, as the test above
    // shows.
    EXPECT_LT(CompareVportId(&high, &low), 0);
    EXPECT_LT(CompareInstanceNumber(&high, &low), 0);
    EXPECT_LT(ComparePortName(&high, &low), 0);
    EXPECT_EQ(ComparePortName(&low, &low), 0);

    const OwnedEntry first = make_entry({1});
    const OwnedEntry second = make_entry({2});
    EXPECT_LT(CompareAdapterEntryWWPN(first.get(), second.get()), 0);
    EXPECT_GT(CompareAdapterEntryWWPN(second.get(), first.get()), 0);
    EXPECT_EQ(CompareAdapterEntryWWPN(first.get(), first.get()), 0);
}

// Over the simulated host --------------------------------------------------------

constexpr std::uint32_t kSinglePort = 1;

// One adapter with one function and one physical port. The test finds that port in the core list
// by the name wwn_bytes(0x21, kSinglePort), so the number given to phys_port must stay the same
// constant.
json single_port_host() {
    return bktest::host(json::array({bktest::adapter(
        "SP1", 0x2261, json::array({bktest::function(0x41, 0, 0, json::array({bktest::phys_port(kSinglePort)}))}))}));
}

// The core-list port with this port name, or null.
SDMDevice* core_port(const std::array<std::uint8_t, 8>& wwpn) { return FindSDMAPIAdapterByWWPN(wwpn.data()); }

// Frees the tool list with its entries and the core list with its handles.
void free_inventory() {
    // The tool list goes first because its copies share parts, such as the targets, with the core
    // records that the second call frees. Device and entry pointers taken earlier are not to be
    // used after this.
    FreeMyDeviceList(1);
    RemoveAllDevicesFromDeviceList();
}

void pin_vmware_release() {
    // Has to be in place before the devices are discovered. The test that uses it calls it inside
    // the child, so other tests do not see the replaced facts.
    morix::seams::set_host_facts_source([] {
        return std::optional<morix::seams::HostFacts>(morix::seams::HostFacts{"Linux", "h", "7.0.3", "x86_64"});
    });
}

// An entry for a listed device record, filled with what the finders read.
OwnedEntry entry_for(const SDMDevice& device, const char* serial) {
    // Like make_entry, this leaves the virtual-port buffers unset; a test that needs them calls
    // give_buffers. The virtual-port id is not taken from the device either.
    OwnedEntry entry(CreateNewAdapter());
    std::memcpy(entry->WWNN, device.DeviceNodeProperty.WWN, 8);
    std::memcpy(entry->WWPN, device.DevicePortProperty.WWN, 8);
    std::memcpy(entry->PortID, device.DevicePortProperty.PortID, 3);
    entry->Instance = device.DeviceNumber;
    entry->InterfaceType = device.DeviceNodeProperty.InterfaceType;
    std::snprintf(entry->SerialNumber, sizeof entry->SerialNumber, "%s", serial);
    return entry;
}

// Injected faults and simulator state are reset before a test. The host description is restored
// afterwards because one test replaces it in the parent process, outside the child.
class AdapterListHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        bksim::clear_injections();
        bksim::reset_state();
    }
    void TearDown() override { bksim::use_default_description(); }
};

TEST_F(AdapterListHostTest, DeletedToolListCopyLeavesItsCoreRecord) {
    // The device lists are built and torn down in a child, so the parent keeps none of them. A
    // check that fails shows up as a non-zero exit code together with the child's error output.
    const auto result = run_in_child([] {
        CHILD_CHECK(TUVOReinitializeDevices() == 0);
        SDMDeviceList* tool = GetMyDeviceList();
        const std::uint32_t count = tool->Count;
        // A port with targets: what the copy shares with its core record.
        SDMDevice* copy = tool->Head;
        while (copy != nullptr && copy->DeviceTargetList.Count == 0) copy = copy->Next;
        // The record must also have a successor, so that its removal forces the following record's
        // back link to be repaired.
        CHILD_CHECK(copy != nullptr && copy->Next != nullptr);
        SDMDevice* core = FindSDMAPIAdapterByWWPN(copy->DevicePortProperty.WWN);
        CHILD_CHECK(core != nullptr && core != copy);
        const std::uint32_t targets = core->DeviceTargetList.Count;
        // A full copy that belongs to no list. The deletion has to find its target by content, and
        // the probe can still be used for lookups after the listed copy is gone.
        const auto probe = std::make_unique<SDMDevice>(*core);

        // Starts at a value the checks never accept, so a body that was not run could not pass for
        // a success.
        int rc = -5;
        const auto calls = bktest::journal_calls(0, [&] { rc = DeleteSDMDeviceFromSDMDeviceList(probe.get()); });
        CHILD_CHECK(rc == 0);
        CHILD_CHECK(calls.empty());  // no SD call: no events disabled, no handle closed
        CHILD_CHECK(tool->Count == count - 1);
        CHILD_CHECK(FindDeviceInTUVODeviceList(probe.get()) == nullptr);
        std::uint32_t walked = 0;
        const SDMDevice* previous = nullptr;
        // Walks the shortened list and compares each back link with the record before it. The
        // count and the tail are checked right after the loop.
        for (const SDMDevice* d = tool->Head; d != nullptr; previous = d, d = d->Next, ++walked)
            CHILD_CHECK(d->Prev == previous);
        CHILD_CHECK(walked == tool->Count && previous == tool->Tail);

        // The core record, its targets and its handle still answer.
        CHILD_CHECK(core->DeviceTargetList.Count == targets);
        for (const SDMTarget* t = core->DeviceTargetList.Head; t != nullptr; t = t->Next)
            CHILD_CHECK(FindTargetInTargetListPrim(nullptr, t->DiscTargetProperty.PortWWN) != nullptr);
        CHIPPROPERTY chip{};
        // Asks the library through the core record's handle. A deletion that closed the handle
        // would make this fail.
        CHILD_CHECK(SDGetHbaDeviceChipProperty(core->DeviceHandle, &chip) == SD_ERR_NONE);
        CHILD_CHECK(chip.DeviceID == core->DeviceChipProperty.DeviceID);

        // The copy was removed already, so the same probe now matches nothing and gets -1, the
        // same answer as null.
        CHILD_CHECK(DeleteSDMDeviceFromSDMDeviceList(probe.get()) == -1);
        CHILD_CHECK(DeleteSDMDeviceFromSDMDeviceList(nullptr) == -1);
        free_inventory();
        return 0;
    });
    EXPECT_EQ(result.exit_code, 0) << result.stderr_text;
}

TEST_F(AdapterListHostTest, FindersOverTheDeviceLists) {
    const auto result = run_in_child([] {
        // The VMware driver lists the built-in host's NPIV port.
        pin_vmware_release();
        CHILD_CHECK(TUVOReinitializeDevices() == 0);
        SDMDeviceList* core = GetDeviceList();
        // Discovery may have listed entries of its own, and a finder could then return one of
        // those instead of the entries added below.
        RemoveAllAdaptersFromAdapterList();  // only the entries listed here
        std::uint32_t unlisted = 0;
        for (SDMDevice* d = core->Head; d != nullptr; d = d->Next) {
            CHILD_CHECK(FindSDMDeviceInSDMDeviceList(d->DeviceNumber) == d);
            // Ends one above the highest device number, which is a number that no record in the
            // core list has.
            unlisted = std::max(unlisted, d->DeviceNumber + 1);
        }
        CHILD_CHECK(FindSDMDeviceInSDMDeviceList(unlisted) == nullptr);

        // A physical port and a virtual port of one adapter.
        SDMDevice* physical = nullptr;
        SDMDevice* vport = nullptr;
        for (SDMDevice* d = GetMyDeviceList()->Head; d != nullptr; d = d->Next)
            if (d->DeviceNodeProperty.InterfaceType == ADAPTER_INTERFACE_VIRTUAL) vport = d;
        CHILD_CHECK(vport != nullptr);
        // Picks the first physical port on the virtual port's PCI bus, which serves as the sign
        // that both are on the same adapter.
        for (SDMDevice* d = GetMyDeviceList()->Head; d != nullptr; d = d->Next)
            if (d->DeviceNodeProperty.InterfaceType == ADAPTER_INTERFACE_PHYSICAL &&
                d->DeviceChipProperty.PciBusNumber == vport->DeviceChipProperty.PciBusNumber && physical == nullptr)
                physical = d;
        CHILD_CHECK(physical != nullptr);
        char serial[32] = {};
        // Both entries get the virtual port's serial number, because the way from a virtual to a
        // physical port goes by that number.
        GetAdapterSerialNo(vport, serial);
        OwnedEntry physical_entry = entry_for(*physical, serial);
        OwnedEntry vport_entry = entry_for(*vport, serial);
        // The address is taken before release() empties the unique_ptr. It stays good because the
        // list keeps this very object.
        AdapterListEntry* listed_vport = vport_entry.get();
        CHILD_CHECK(AddAdapterToAdapterList(physical_entry.release()) == 0);
        CHILD_CHECK(AddAdapterToAdapterList(vport_entry.release()) == 0);

        CHILD_CHECK(FindDeviceInDeviceListByAdapterEntry(listed_vport) == vport);
        CHILD_CHECK(FindDeviceInDeviceListByAdapterEntry(nullptr) == nullptr);
        // The answer is the record in the core list, while the line above returned the tool list's
        // record. The two are separate objects for the same port.
        CHILD_CHECK(FindPhysicalPortByVirtualPortInAdapterList(listed_vport) ==
                    FindSDMAPIAdapterByWWPN(physical->DevicePortProperty.WWN));
        CHILD_CHECK(FindPhysicalPortByVirtualPortInAdapterList(nullptr) == nullptr);

        // The refresh takes the virtual-port id and port index of the device.
        listed_vport->vPortId = 0;
        listed_vport->PhysicalPort = 0;
        CHILD_CHECK(FindAndUpdateAdapterInAdapterListBySDMDevice(vport) == listed_vport);
        CHILD_CHECK(listed_vport->vPortId == vport->DeviceNodeProperty.NumberOfPorts);
        // Without this, a device value of 0 would satisfy the comparison above even if the refresh
        // had written nothing.
        CHILD_CHECK(listed_vport->vPortId != 0);
        CHILD_CHECK(listed_vport->PhysicalPort == vport->DeviceChipProperty.PortNumber);
        listed_vport->vPortId = 0;
        CHILD_CHECK(UpdateAdapterEntryList(vport) == 0);
        CHILD_CHECK(listed_vport->vPortId == vport->DeviceNodeProperty.NumberOfPorts);
        auto stranger = std::make_unique<SDMDevice>(*vport);
        // One flipped bit gives a port name that no entry has, while everything else is still the
        // virtual port's data.
        stranger->DevicePortProperty.WWN[0] ^= 0x40;
        CHILD_CHECK(FindAndUpdateAdapterInAdapterListBySDMDevice(stranger.get()) == nullptr);
        CHILD_CHECK(FindAndUpdateAdapterInAdapterListBySDMDevice(nullptr) == nullptr);
        free_inventory();
        return 0;
    });
    EXPECT_EQ(result.exit_code, 0) << result.stderr_text;
}

// Runs `body` and answers whether virtual-port records were handed out
// meanwhile and every one of them was freed again.
template <class Body>
bool records_freed(Body body) {
    {
        // Blocks left over from an earlier watch are forgotten before the flag goes up, so the
        // result speaks only for this body.
        std::lock_guard lock(g_records_mutex);
        g_live_records.clear();
        g_records_handed_out = 0;
    }
    g_watch_records = true;
    body();
    g_watch_records = false;
    std::lock_guard lock(g_records_mutex);
    // The count must be above zero because an engine that never asked for a record would also
    // leave the set empty and prove nothing.
    return g_records_handed_out > 0 && g_live_records.empty();
}

TEST_F(AdapterListHostTest, SerialNumbersOfTheBuiltInHost) {
    const auto result = run_in_child([] {
        // The build's adapter properties file beside the FC library supports
        // the built-in host's adapters.
        Dl_info info{};
        // dladdr maps the address of a library function to the path of the file it was loaded
        // from, and returns 0 on failure.
        CHILD_CHECK(::dladdr(reinterpret_cast<void*>(&SDGetVersion), &info) != 0 && info.dli_fname != nullptr);
        const std::string library = info.dli_fname;
        // Keeps the path up to and including the last slash: "/a/b/lib.so" becomes "/a/b/". It has
        // to be set before the devices are set up, so that the properties file there is used.
        TUVOSetInstallationDir(library.substr(0, library.rfind('/') + 1).c_str());
        CHILD_CHECK(TUVOReinitializeDevices() == 0);
        CHILD_CHECK(DetectSupportedAdapter() == 1);
        const SDMDeviceList* tool = GetMyDeviceList();
        CHILD_CHECK(GetCountOfEntryInAdapterList() == tool->Count);
        std::size_t board_pairs = 0;
        for (const SDMDevice* d = tool->Head; d != nullptr; d = d->Next) {
            const AdapterListEntry* entry = FindAdapterInAdapterListBySDMDevice(d);
            CHILD_CHECK(entry != nullptr);
            char serial[32];
            GetAdapterSerialNo(d, serial);
            CHILD_CHECK(std::string(serial) == entry->SerialNumber);
            // The functions of one board (PCI bus and device) share it.
            for (const SDMDevice* other = d->Next; other != nullptr; other = other->Next) {
                // PciSlotNumber holds the PCI device in its upper bits and the function in the
                // lower three. 0x08 and 0x09 both give 1 after the shift, so they are functions 0
                // and 1 of one board. Equal numbers mean the same function, as with a virtual port
                // and its physical port, and are skipped.
                if (other->DeviceChipProperty.PciBusNumber != d->DeviceChipProperty.PciBusNumber ||
                    (other->DeviceChipProperty.PciSlotNumber >> 3) != (d->DeviceChipProperty.PciSlotNumber >> 3) ||
                    other->DeviceChipProperty.PciSlotNumber == d->DeviceChipProperty.PciSlotNumber)
                    continue;
                char other_serial[32];
                GetAdapterSerialNo(other, other_serial);
                CHILD_CHECK(std::string(other_serial) == serial);
                ++board_pairs;
            }
        }
        // Makes sure the inner loop really compared something; with no pair found the serial check
        // would pass without having run.
        CHILD_CHECK(board_pairs >= 2);  // the dual-function FC and converged boards

        // The entry's serial number wins, bounded to 31 characters.
        SDMDevice* first = tool->Head;
        AdapterListEntry* entry = FindAdapterInAdapterListBySDMDevice(first);
        // Fills the field without a terminator, and the port-name text with Z, so that a read past
        // the serial number would show in the result.
        std::memset(entry->SerialNumber, 'S', sizeof entry->SerialNumber);
        std::memset(entry->WWPNText, 'Z', sizeof entry->WWPNText);
        char serial[40];
        std::memset(serial, '#', sizeof serial);
        GetAdapterSerialNo(first, serial);
        CHILD_CHECK(std::string(serial) == std::string(31, 'S'));
        // 31 characters and a terminator fill bytes 0 to 31, so byte 32 must still hold the
        // marker.
        CHILD_CHECK(serial[32] == '#');

        // A port without an entry: the serial number GetSerialNo reads.
        const auto unlisted = std::make_unique<SDMDevice>(*first);
        // A copy of a real device whose changed port name matches no entry, which forces the
        // fallback to GetSerialNo.
        unlisted->DevicePortProperty.WWN[0] ^= 0x40;
        char expected[32];
        GetSerialNo(unlisted.get(), expected);
        GetAdapterSerialNo(unlisted.get(), serial);
        CHILD_CHECK(std::string(serial) == expected);
        GetAdapterSerialNo(nullptr, serial);
        CHILD_CHECK(std::string(serial) == "N/A");
        // A null buffer only has to be survived; there is no return value to look at.
        GetAdapterSerialNo(first, nullptr);

        free_inventory();
        // Freeing the tool list with argument 1 takes the adapter entries along, so the entry list
        // must be empty now.
        CHILD_CHECK(GetCountOfEntryInAdapterList() == 0);
        return 0;
    });
    EXPECT_EQ(result.exit_code, 0) << result.stderr_text;
}

TEST_F(AdapterListHostTest, VirtualPortNamesFromTheLibrary) {
    // Chosen in the parent before the child starts, which is why TearDown has to restore the
    // default description.
    bktest::use_host(single_port_host());
    const auto result = run_in_child([] {
        CHILD_CHECK(CoreInitializeDevices() == 0);
        SDMDevice* device = core_port(wwn_bytes(0x21, kSinglePort));
        CHILD_CHECK(device != nullptr);
        OwnedEntry entry = entry_for(*device, "SP1");
        give_buffers(*entry);
        // The fill 0x5A and the id 99 are markers. Whatever still holds them after a call was not
        // written by it.
        for (std::uint8_t* buffer : entry->VPortWWPN) std::memset(buffer, 0x5A, 8);
        entry->vPortId = 99;

        CHILD_CHECK(UpdatePhysicalAdapterEntryVportArray(nullptr, entry.get()) == 8);
        const auto as_virtual = std::make_unique<SDMDevice>(*device);
        // Only the interface type differs from the real port, so the refusal below can come from
        // nothing else.
        as_virtual->DeviceNodeProperty.InterfaceType = ADAPTER_INTERFACE_VIRTUAL;
        CHILD_CHECK(UpdatePhysicalAdapterEntryVportArray(as_virtual.get(), entry.get()) == ADAPTER_IS_VIRTUAL_PORT);

        // The library answers no virtual port: the buffers stay as they were.
        int rc = -5;
        // Even when no port answers, the query needs a record, so at least one must be handed out
        // and all must be given back. This covers the path where the library refuses.
        CHILD_CHECK(records_freed([&] { rc = UpdatePhysicalAdapterEntryVportArray(device, entry.get()); }));
        CHILD_CHECK(rc == 0 && entry->vPortId == 99);
        for (const std::uint8_t* buffer : entry->VPortWWPN)
            CHILD_CHECK(std::all_of(buffer, buffer + 8, [](std::uint8_t b) { return b == 0x5A; }));

        // Ids 3 and 7 answered: their names in their buffers, the last id kept.
        sdanswers::answer_vports_on(device->DeviceHandle, kAnsweredIds, vport_wwpn);
        CHILD_CHECK(records_freed([&] { rc = UpdatePhysicalAdapterEntryVportArray(device, entry.get()); }));
        // Ids 3 and 7 both answer and the entry keeps 7, so the later one overwrites the earlier.
        CHILD_CHECK(rc == 0 && entry->vPortId == 7);
        // The slot index is the virtual-port id: the name of id 3 belongs in slot 3. All other
        // slots must still hold the marker from the start of the test.
        for (std::uint32_t id = 0; id < ADAPTER_VPORT_SLOTS; ++id) {
            const bool answered = std::ranges::find(kAnsweredIds, id) != kAnsweredIds.end();
            const auto expected =
                answered ? vport_wwpn(id) : std::array<std::uint8_t, 8>{0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A};
            CHILD_CHECK(std::equal(expected.begin(), expected.end(), entry->VPortWWPN[id]));
        }

        // An entry without buffers still takes the id.
        OwnedEntry bare = entry_for(*device, "SP1");
        CHILD_CHECK(UpdatePhysicalAdapterEntryVportArray(device, bare.get()) == 0);
        CHILD_CHECK(bare->vPortId == 7);
        free_inventory();
        return 0;
    });
    EXPECT_EQ(result.exit_code, 0) << result.stderr_text;
}

}  // namespace
