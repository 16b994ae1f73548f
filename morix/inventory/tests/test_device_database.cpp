// The device database: the records' list operations and finders over
// hand-built records, the tool state kept beside them, the teardown of
// opened records over the simulated host and the clone a rebuild keeps.
#include "morix/sdmdevice.h"

#include "morix/discovery.h"

#include "bk_test_host.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include "brenik/testing/gtest_child.h"

#include <dlfcn.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

// Allocation stands in front of the library's own, so that a test can make
// memory run out and see that every block handed out is given back (the
// engine's calls reach it through the linker, --wrap; __real_ names the
// engine's own); the event switch-off and the close are recorded, since the
// FC library stops collecting a port's events without telling the driver.
namespace {
// A limit that has run down to 0 stays at 0 and fails later requests too, until a test stores a
// negative number again.
std::atomic<int> g_allocations_left{-1};  // below 0: no limit
// Counts only blocks that pass through the two wrappers below, so a test compares it before and
// after a step instead of expecting zero.
std::atomic<long> g_live_blocks{0};

struct HandleCall {
    const char* call;
    int handle;
    // Compares the text, not the pointers, because equal string literals need not share one
    // address.
    bool operator==(const HandleCall& other) const { return std::string(call) == other.call && handle == other.handle; }
};
// The order of entries matters: the teardown test compares the whole vector, so an event
// switch-off recorded after its handle's close would fail it.
std::vector<HandleCall> g_handle_calls;

// RTLD_NEXT makes the lookup start after the object that holds this code. A plain lookup by name
// could find the replacement functions below, and they would then call themselves without end. The
// cast is unchecked, so Fn has to match the real signature.
template <class Fn>
Fn next_entry(const char* name) {
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}
}  // namespace

extern "C" void* __real_CoreZMalloc(size_t size);
extern "C" void __real_CoreFree(void* block);

// Takes one unit from the limit before it asks the engine for memory. With a limit of 2, two
// requests go through, and the third returns null without reaching the engine.
extern "C" void* __wrap_CoreZMalloc(size_t size) {
    int left = g_allocations_left.load();
    while (left >= 0) {
        if (left == 0) return nullptr;
        // When the exchange fails, it reloads left, so the loop tests for 0 again before another
        // try. The stored limit therefore can't slip from 0 to -1, which would mean no limit.
        if (g_allocations_left.compare_exchange_weak(left, left - 1)) break;
    }
    void* block = __real_CoreZMalloc(size);
    // A request that the engine itself fails has no block to give back, so it is not counted.
    if (block != nullptr) ++g_live_blocks;
    return block;
}

// Null is passed on but not counted; otherwise freeing nothing would lower the balance and could
// hide a lost block.
extern "C" void __wrap_CoreFree(void* block) {
    if (block != nullptr) --g_live_blocks;
    __real_CoreFree(block);
}

// Stands in for the library's function of the same name, records the call and then forwards it, so
// the library's own state still changes. The real entry is looked up once, on the first call.
extern "C" SDStatusCode SDDisableAen(int Device) {
    static const auto next = next_entry<SDStatusCode (*)(int)>("SDDisableAen");
    g_handle_calls.push_back({"disable events", Device});
    return next(Device);
}

extern "C" SDStatusCode SDCloseDevice(int Device) {
    static const auto next = next_entry<SDStatusCode (*)(int)>("SDCloseDevice");
    // Recorded before forwarding, so the journal keeps the order of the attempts whatever the
    // library answers.
    g_handle_calls.push_back({"close", Device});
    return next(Device);
}

namespace {

using bktest::json;
using brenik::testing::expect_in_child;

constexpr std::uint64_t kCbAenReg = 35;
constexpr std::uint64_t kCbHbaCount = 16;
constexpr std::size_t kAenEnableAt = 8;  // the register record's Enable byte (of a word)

// Empty lists for hand-built records: no discovery has run in the process.
void start_with_empty_lists() {
    // The tool list goes first because its records can share targets with the core records, which
    // are freed last.
    RemoveAllDevicesFromMyDeviceList();
    InitMyDeviceList();
    RemoveAllDevicesFromDeviceList();
}

// Identity bytes: the last byte of the node name, of the port name and of
// the port id.
struct Identity {
    std::uint8_t node;
    std::uint8_t port;
    std::uint8_t id;
};

// The caller owns the record until an add accepts it. The result of the creator is used without a
// null test, so call this only while no allocation limit is in force.
SDMDevice* hand_built_port(const Identity& who) {
    SDMDevice* d = CreateNewDevice();
    d->DeviceHandle = -1;  // no port of the library
    d->DeviceNumber = who.port;
    // Different leading bytes keep the node name and the port name apart even when both end in the
    // same byte, as they do for {1, 1, 1}.
    d->DeviceNodeProperty.WWN[0] = 0x20;
    d->DeviceNodeProperty.WWN[7] = who.node;
    d->DevicePortProperty.WWN[0] = 0x21;
    d->DevicePortProperty.WWN[7] = who.port;
    d->DevicePortProperty.PortID[2] = who.id;
    return d;
}

// Built like the port above but with the leading bytes 0x50 and 0x51, so a target's names cannot
// equal those of a hand-built port.
SDMTarget* hand_built_target(const Identity& who) {
    SDMTarget* t = CreateNewTarget();
    DISCTARGETPROPERTY& p = t->DiscTargetProperty;
    p.NodeWWN[0] = 0x50;
    p.NodeWWN[7] = who.node;
    p.PortWWN[0] = 0x51;
    p.PortWWN[7] = who.port;
    p.PortID[2] = who.id;
    return t;
}

SDMLun* hand_built_lun(std::uint16_t id) {
    SDMLun* l = CreateNewLun();
    l->LunID = id;
    return l;
}

// Two records added one after the other: what the second add answers, the
// count after it, and whether the finders then give the first record for
// the second one's key.
struct AddCase {
    const char* what;
    Identity first;
    Identity second;
    // Serves as the expected answer and as the switch between the two outcomes: 0 means that the
    // list took the second record, anything else that it still belongs to the test.
    std::uint32_t second_added;
    std::uint32_t count;
};

// The first row repeats the whole identity. Each later row changes one byte, which shows that this
// part alone is enough to make a second record distinct.
constexpr AddCase kIdentityCases[] = {
    {"same names and port id", {1, 1, 1}, {1, 1, 1}, SDM_REFUSED, 1},
    {"port id differs", {1, 1, 1}, {1, 1, 2}, 0, 2},
    {"node name differs", {1, 1, 1}, {2, 1, 1}, 0, 2},
    {"port name differs", {1, 1, 1}, {1, 2, 1}, 0, 2},
};

// Runs in a child process because the core and tool lists belong to the whole process, and records
// left in them would reach other tests.
TEST(DeviceDatabase, DuplicatesAreRefusedAndTheFirstMatchWins) {
    expect_in_child([] {
        start_with_empty_lists();
        for (const AddCase& c : kIdentityCases) {
            SCOPED_TRACE(c.what);
            SDMDevice* a = hand_built_port(c.first);
            SDMDevice* b = hand_built_port(c.second);
            EXPECT_EQ(AddDeviceToDeviceList(a), 0u);
            EXPECT_EQ(AddDeviceToDeviceList(b), c.second_added);
            const SDMDeviceList* core = GetDeviceList();
            EXPECT_EQ(core->Count, c.count);
            EXPECT_EQ(core->Head, a);
            EXPECT_EQ(FindDeviceInDeviceList(a), a);
            // The finder goes by identity, not by address: searching with the refused b gives a,
            // the record already listed under the same names and port id.
            EXPECT_EQ(FindDeviceInDeviceList(b), c.second_added == 0 ? b : a);
            if (c.second_added == 0) {
                EXPECT_EQ(core->Tail, b);
                EXPECT_EQ(a->Next, b);
                EXPECT_EQ(b->Prev, a);
            } else {
                EXPECT_EQ(core->Tail, a);
                EXPECT_EQ(DeleteDevice(b), 0u);  // the caller still owns it
            }
            // Frees a, and b as well if it was added, so the next row starts from an empty list.
            // Neither pointer may be used after this.
            RemoveAllDevicesFromDeviceList();

            // The same identities as targets of one port.
            SDMDevice* port = hand_built_port({9, 9, 9});
            SDMTarget* t1 = hand_built_target(c.first);
            SDMTarget* t2 = hand_built_target(c.second);
            EXPECT_EQ(AddTargetToTargetList(port, t1), 0u);
            EXPECT_EQ(AddTargetToTargetList(port, t2), c.second_added);
            EXPECT_EQ(port->DeviceTargetList.Count, c.count);
            EXPECT_EQ(FindTargetInTargetList(port, t2), c.second_added == 0 ? t2 : t1);
            const DISCTARGETPROPERTY& key = t2->DiscTargetProperty;
            SDMTarget* by_names = FindTargetByWWNNAndWWPNInTargetList(port, key.NodeWWN, key.PortWWN);
            // The port id is not part of this key. In the row where only the port id differs, both
            // targets are listed, yet looking up the second one's names gives t1, the earlier
            // match.
            EXPECT_EQ(by_names, c.first.node == c.second.node && c.first.port == c.second.port ? t1 : t2);
            // With the node name alone, the row with a different port name also gives t1, since
            // both nodes end in 1. Only the row with a different node name gives t2.
            EXPECT_EQ(FindTargetByWWNNInTargetList(port, key.NodeWWN), c.first.node == c.second.node ? t1 : t2);
            if (c.second_added != 0) {
                // Only a refused target is deleted by hand; the listed ones are left to the
                // deletion of their port.
                EXPECT_EQ(DeleteTarget(t2), 0u);
            }
            EXPECT_EQ(DeleteDevice(port), 0u);
        }
        EXPECT_EQ(GetDeviceList()->Count, 0u);
    });
}

// Needs no child process: the target is created here and is not put into a process-wide list.
TEST(DeviceDatabase, LunIdsAreUniqueInTheirTarget) {
    SDMTarget* target = CreateNewTarget();
    ASSERT_NE(target, nullptr);
    SDMLun* first = hand_built_lun(4);
    SDMLun* same = hand_built_lun(4);
    SDMLun* other = hand_built_lun(5);
    EXPECT_EQ(AddLunToLunList(target, first), 0u);
    EXPECT_EQ(AddLunToLunList(target, same), SDM_REFUSED);
    EXPECT_EQ(AddLunToLunList(target, other), 0u);
    EXPECT_EQ(target->TargetLunList.Count, 2u);
    // The search compares LunID, so the refused record with id 4 leads to the listed one with id
    // 4.
    EXPECT_EQ(FindLunInLunList(target, same), first);
    EXPECT_EQ(target->TargetLunList.Head, first);
    EXPECT_EQ(target->TargetLunList.Tail, other);
    EXPECT_EQ(other->Prev, first);
    // The refused LUN still belongs to the test, while the other two go with their target.
    EXPECT_EQ(DeleteLun(same), 0u);
    // Deleting the target frees its LUNs.
    EXPECT_EQ(DeleteTarget(target), 0u);
}

TEST(DeviceDatabase, MissingRecordsAreRefused) {
    EXPECT_EQ(DeleteDevice(nullptr), SDM_REFUSED);
    EXPECT_EQ(DeleteTarget(nullptr), SDM_REFUSED);
    EXPECT_EQ(DeleteLun(nullptr), SDM_REFUSED);
    EXPECT_EQ(AddDeviceToDeviceList(nullptr), SDM_REFUSED);
    SDMTarget* target = CreateNewTarget();
    // The refused calls leave the target with the test, so it can be reused in the checks below
    // and is deleted once at the end.
    EXPECT_EQ(AddTargetToTargetList(nullptr, target), SDM_REFUSED);
    EXPECT_EQ(AddLunToLunList(target, nullptr), SDM_REFUSED);
    EXPECT_EQ(FindLunInLunList(target, nullptr), nullptr);
    EXPECT_EQ(FindTargetInTargetList(nullptr, target), nullptr);
    EXPECT_EQ(DeleteTarget(target), 0u);
}

TEST(DeviceDatabase, NewTargetReadsAsNotYetTyped) {
    SDMTarget* target = CreateNewTarget();
    ASSERT_NE(target, nullptr);
    // A new target carries 999 here, not 0, so a reader must not take zero as the sign that no
    // type has been set.
    EXPECT_EQ(target->TargetType, 999u);
    EXPECT_EQ(target->TargetLunList.Count, 0u);
    EXPECT_EQ(target->TargetLunList.Head, nullptr);
    EXPECT_EQ(DeleteTarget(target), 0u);
}

TEST(DeviceDatabase, TargetSearchOverTheCoreListTakesTheFirstRecord) {
    expect_in_child([] {
        start_with_empty_lists();
        SDMDevice* first = hand_built_port({1, 1, 1});
        SDMDevice* second = hand_built_port({2, 2, 2});
        // Both ports see the target 51:..:07; the second also one of another
        // node name behind the same port name.
        SDMTarget* seen_first = hand_built_target({7, 7, 7});
        SDMTarget* seen_second = hand_built_target({7, 7, 7});
        SDMTarget* other_node = hand_built_target({8, 7, 7});
        ASSERT_EQ(AddTargetToTargetList(first, seen_first), 0u);
        ASSERT_EQ(AddTargetToTargetList(second, seen_second), 0u);
        ASSERT_EQ(AddTargetToTargetList(second, other_node), 0u);
        ASSERT_EQ(AddDeviceToDeviceList(first), 0u);
        ASSERT_EQ(AddDeviceToDeviceList(second), 0u);

        const std::uint8_t* port = seen_first->DiscTargetProperty.PortWWN;
        // A null node name means that the port name alone decides. Both ports list this target,
        // and the one of the record added first is returned.
        EXPECT_EQ(FindTargetInTargetListPrim(nullptr, port), seen_first);
        EXPECT_EQ(FindTargetInTargetListPrim(seen_second->DiscTargetProperty.NodeWWN, port), seen_first);
        // Node byte 8 rules out both targets with node byte 7, although the port names agree, so
        // the search has to go on to the last target of the second port.
        EXPECT_EQ(FindTargetInTargetListPrim(other_node->DiscTargetProperty.NodeWWN, port), other_node);
        // Differs from the listed port name only in its last byte, 0x70 against 0x07, so a
        // comparison that stopped early would report a match.
        const std::uint8_t unknown[8] = {0x51, 0, 0, 0, 0, 0, 0, 0x70};
        EXPECT_EQ(FindTargetInTargetListPrim(nullptr, unknown), nullptr);
        EXPECT_EQ(FindTargetInTargetListPrim(nullptr, nullptr), nullptr);
        EXPECT_EQ(FindSDMAPIAdapterByWWPN(second->DevicePortProperty.WWN), second);
        RemoveAllDevicesFromDeviceList();
    });
}

TEST(DeviceDatabase, ToolIdVersionAndDiscoveryOption) {
    // Holds only while no version has been set in this process, so a test that sets one beforehand
    // has to do it in a child.
    EXPECT_STREQ(CoreGetToolVersion(), "");
    EXPECT_EQ(CoreSetToolVersion(1, 7, 40, 0), 0u);
    // Each part is written in decimal with at least two digits: 7 becomes 07, while 255 keeps its
    // three digits in the next check.
    EXPECT_STREQ(CoreGetToolVersion(), "01:07:40:00");
    EXPECT_EQ(CoreSetToolVersion(255, 255, 255, 255), 0u);
    EXPECT_STREQ(CoreGetToolVersion(), "255:255:255:255");

    CoreSetToolId(0x0A);
    EXPECT_EQ(CoreGetToolId(), 0x0A);

    EXPECT_EQ(CoreGetTargestLUNDiscoveryOption(), 1);
    // The setter answers 0 even for a value it does not take, so its result does not tell whether
    // the option changed. Here 2 leaves the 1 in place, and further down 0xFF leaves the 0.
    EXPECT_EQ(CoreSetTargestLUNDiscoveryOption(2), 0u);
    EXPECT_EQ(CoreGetTargestLUNDiscoveryOption(), 1);
    EXPECT_EQ(CoreSetTargestLUNDiscoveryOption(0), 0u);
    EXPECT_EQ(CoreGetTargestLUNDiscoveryOption(), 0);
    EXPECT_EQ(CoreSetTargestLUNDiscoveryOption(0xFF), 0u);
    EXPECT_EQ(CoreGetTargestLUNDiscoveryOption(), 0);
    // Puts back the value that the test found at its start, since the option outlives the test
    // within this process.
    EXPECT_EQ(CoreSetTargestLUNDiscoveryOption(1), 0u);
    EXPECT_EQ(CoreGetTargestLUNDiscoveryOption(), 1);
}

TEST(DeviceDatabase, MacAddressComesFromTheCurrentNvramImage) {
    SDMDevice device;
    std::memset(&device, 0, sizeof device);
    // Each byte holds its own offset (modulo 256), so the expected 64 to 69 show directly which
    // six bytes were read. The other image is filled with 0xEE, so reading from it would show at
    // once.
    for (std::size_t i = 0; i < SDM_NVRAM_SIZE; ++i) device.DeviceCurrentNVRAM[i] = static_cast<std::uint8_t>(i);
    std::memset(device.DeviceInitialNVRAM, 0xEE, SDM_NVRAM_SIZE);
    std::array<std::uint8_t, 8> mac{};
    // The filler shows how much is written: the last two of the eight bytes must still be 0xAA
    // after the call.
    mac.fill(0xAA);
    EXPECT_EQ(GetDeviceMacAddress(&device, mac.data()), 0);
    EXPECT_EQ(mac, (std::array<std::uint8_t, 8>{64, 65, 66, 67, 68, 69, 0xAA, 0xAA}));
    EXPECT_EQ(GetDeviceMacAddress(nullptr, mac.data()), 8);
}

// ---------------------------------------------------------------------------
// Opened records over the simulated host

TEST(DeviceDatabaseTeardown, DisablesEventsAndClosesEveryHandle) {
    expect_in_child([] {
        bktest::use_host(bktest::three_port_host());
        ASSERT_EQ(CoreInitializeDevices(), 0);
        const SDMDeviceList* core = GetDeviceList();
        ASSERT_EQ(core->Count, 3u);
        RemoveAllDevicesFromMyDeviceList();
        InitMyDeviceList();
        // Discovery enabled every port's events; only the middle one keeps
        // the mark.
        for (SDMDevice* d = core->Head; d != nullptr; d = d->Next) d->DeviceFlags &= ~SDM_FLAG_EVENTS_ENABLED;
        // Choosing the middle record shows that the switch-off happens for the marked port only,
        // and at its place in the list order.
        SDMDevice* with_events = core->Head->Next;
        const auto enabled =
            bktest::journal_calls(kCbAenReg, [&] { ASSERT_EQ(SDEnableAen(with_events->DeviceHandle), SD_ERR_NONE); });
        // An ASSERT inside the lambda leaves only the lambda, so this check is what stops the body
        // if the registration did not go through.
        ASSERT_EQ(enabled.size(), 1u);
        // The byte at offset 8 can be read only if the recorded head holds at least nine bytes.
        ASSERT_GT(enabled[0].head.size(), kAenEnableAt);
        EXPECT_EQ(enabled[0].head[kAenEnableAt], 1);
        with_events->DeviceFlags |= SDM_FLAG_EVENTS_ENABLED;
        // Worked out before the teardown, because the records that hold the handles are freed by
        // it. For three ports it reads: close, disable events, close, close. The switch-off comes
        // first for its port because it needs a handle that is still open.
        std::vector<HandleCall> expected;
        for (const SDMDevice* d = core->Head; d != nullptr; d = d->Next) {
            if (d == with_events) expected.push_back({"disable events", d->DeviceHandle});
            expected.push_back({"close", d->DeviceHandle});
        }

        // The clone a rebuild keeps outlives the records it copies.
        SDMDevice* clones = CloneCopySDMDeviceList(core);
        ASSERT_NE(clones, nullptr);

        // Drops whatever was recorded during the setup, so that only the teardown's calls are
        // compared.
        g_handle_calls.clear();
        EXPECT_EQ(RemoveAllDevicesFromDeviceList(), 0u);
        EXPECT_EQ(g_handle_calls, expected);
        // The list object outlives its records, so core can still be read here, while pointers to
        // the old records cannot.
        EXPECT_EQ(core->Count, 0u);
        EXPECT_EQ(core->Head, nullptr);
        EXPECT_EQ(core->Tail, nullptr);

        std::uint32_t instance = 0;
        // Reads only values held in the copies themselves. Their target lists are shared with the
        // source records, which are gone by now.
        for (const SDMDevice* c = clones; c != nullptr; c = c->Next, ++instance) {
            EXPECT_EQ(c->DeviceNumber, instance);
            EXPECT_EQ(FindDeviceInDeviceList(c), nullptr);
        }
        EXPECT_EQ(instance, 3u);
        EXPECT_EQ(CloneFreeSDMDeviceList(clones), 0u);

        // Every handle closed: the next open loads the library afresh and
        // sees the driver's new host.
        bktest::use_host(bktest::host(json::array({bktest::adapter(
            "S9", 0x2261, json::array({bktest::function(0x44, 0, 0, json::array({bktest::phys_port(9)}))}))})));
        int handle = -1;
        const auto loads =
            bktest::journal_calls(kCbHbaCount, [&] { EXPECT_EQ(SDOpenDevice(0, &handle), SD_ERR_NONE); });
        EXPECT_FALSE(loads.empty());
        DEVICEPORTPROPERTY port{};
        EXPECT_EQ(SDGetHbaDevicePortProperty(handle, 0, &port), SD_ERR_NONE);
        // The 9 comes from the port described just above, which proves that the answer is from the
        // new host and not from the three-port one.
        EXPECT_EQ(port.WWN[7], 9);
        SDCloseDevice(handle);
    });
}

TEST(DeviceDatabaseTeardown, EmptyListCallsNoDriverFunction) {
    expect_in_child([] {
        start_with_empty_lists();
        g_handle_calls.clear();
        // A filter of 0 journals calls of any callback, so an empty journal means that the
        // teardown did not reach the driver at all.
        const auto journal = bktest::journal_calls(0, [] { EXPECT_EQ(RemoveAllDevicesFromDeviceList(), 0u); });
        EXPECT_TRUE(journal.empty());
        EXPECT_TRUE(g_handle_calls.empty());
        EXPECT_EQ(GetDeviceList()->Count, 0u);
        EXPECT_EQ(GetDeviceList()->Head, nullptr);
    });
}

TEST(DeviceDatabaseClone, ChainOfByteCopies) {
    expect_in_child([] {
        start_with_empty_lists();
        EXPECT_EQ(CloneCopySDMDeviceList(nullptr), nullptr);
        // An empty list gives null just as a missing one does, so a null result does not by itself
        // mean that memory ran out.
        EXPECT_EQ(CloneCopySDMDeviceList(GetDeviceList()), nullptr);
        for (std::uint8_t n = 1; n <= 3; ++n) ASSERT_EQ(AddDeviceToDeviceList(hand_built_port({n, n, n})), 0u);
        SDMDevice* target_owner = GetDeviceList()->Head;
        ASSERT_EQ(AddTargetToTargetList(target_owner, hand_built_target({5, 5, 5})), 0u);

        SDMDevice* clones = CloneCopySDMDeviceList(GetDeviceList());
        const SDMDevice* previous = nullptr;
        const SDMDevice* source = GetDeviceList()->Head;
        // The loop takes previous from c before c moves on, and source advances in step, so each
        // copy is compared with the record at the same place.
        for (const SDMDevice* c = clones; c != nullptr; previous = c, c = c->Next, source = source->Next) {
            ASSERT_NE(source, nullptr);
            EXPECT_NE(c, source);
            EXPECT_EQ(c->Prev, previous);
            // Stops before the links, which must differ because each chain points at its own
            // records; Prev is checked separately above.
            EXPECT_EQ(std::memcmp(c, source, offsetof(SDMDevice, Next)), 0);
        }
        // The source ends together with the copies, so no record was left out at the tail.
        EXPECT_EQ(source, nullptr);
        // The copies share the source's targets.
        EXPECT_EQ(clones->DeviceTargetList.Head, target_owner->DeviceTargetList.Head);
        EXPECT_EQ(CloneFreeSDMDeviceList(clones), 0u);
        // Freeing the copies must leave the shared targets alone, since the source record still
        // lists them.
        EXPECT_EQ(target_owner->DeviceTargetList.Count, 1u);
        RemoveAllDevicesFromDeviceList();
    });
}

TEST(DeviceDatabaseClone, MemoryRunningOutLeavesNoPartialChain) {
    expect_in_child([] {
        start_with_empty_lists();
        for (std::uint8_t n = 1; n <= 3; ++n) ASSERT_EQ(AddDeviceToDeviceList(hand_built_port({n, n, n})), 0u);
        // Taken after the source records exist, so the balance covers only what the clone
        // allocates and gives back.
        const long before = g_live_blocks.load();
        // Three records need three copies: the first two use up the limit, and the third request
        // is the one that fails.
        g_allocations_left = 2;
        EXPECT_EQ(CloneCopySDMDeviceList(GetDeviceList()), nullptr);
        EXPECT_EQ(g_allocations_left.load(), 0) << "two copies were made before memory ran out";
        EXPECT_EQ(g_live_blocks.load(), before) << "the partial chain is freed";
        // The limit still stands at 0, so the creators must hand back null instead of filling in a
        // record that they did not get.
        EXPECT_EQ(CreateNewDevice(), nullptr);
        EXPECT_EQ(CreateNewTarget(), nullptr);
        EXPECT_EQ(CreateNewLun(), nullptr);
        g_allocations_left = -1;
        // The failed clone must not have changed the list it was reading from.
        EXPECT_EQ(GetDeviceList()->Count, 3u);
        RemoveAllDevicesFromDeviceList();
    });
}

}  // namespace
