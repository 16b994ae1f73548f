// The configuration apply: in this system (every failover read refused)
// over the built-in host with its rebuilds, and the merges of the binding
// state into the failover lists on hand-built targets, with a scripted
// failover driver and the old-form store behind the legacy-layer fake.
#include "morix/persistconfig.h"

#include "../src/persist_apply.h"
#include "discovery_port.h"
#include "legacy_fake.h"
#include "rebuild_host.h"

#include "bksim/control.h"
#include "morix/bkfoapi.h"
#include "morix/discovery.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace apply = morix::inventory::apply;
using disctest::Wwn;

// Runs the call with both streams captured and returns all of stdout followed by all of stderr, so
// the order of lines across the two streams is lost. GoogleTest allows one capturer per stream at
// a time, so calls to this must not be nested.
std::string logged(const std::function<void()>& call) {
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    call();
    std::string text = ::testing::internal::GetCapturedStdout();
    return text + ::testing::internal::GetCapturedStderr();
}

// The search resumes one character after the start of the last match, so overlapping matches count
// separately: "aa" occurs twice in "aaa".
std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// --- In this system ----------------------------------------------------------------

class ApplyInTheSystem : public rbtest::RebuildTest {
protected:
    // Takes the first port with at least two targets, because the replacement test reads both the
    // head target and its successor. A failed ASSERT here keeps the test body from running, so the
    // tests use port_ without checking it for null.
    void SetUp() override {
        use(bktest::json::parse(bksim::builtin_description()));
        ASSERT_EQ(TUVOReinitializeDevices(), 0);
        ASSERT_GE(GetDeviceList()->Count, 2u);
        for (SDMDevice* d = GetDeviceList()->Head; d != nullptr && port_ == nullptr; d = d->Next)
            if (d->DeviceTargetList.Count >= 2) port_ = d;
        ASSERT_NE(port_, nullptr) << "the built-in host has a port with targets";
    }
    void TearDown() override {
        RemoveAllDevicesFromDeviceList();
        RebuildTest::TearDown();
    }
    // Borrowed from the core device list, not owned by the fixture. A test that empties or
    // rebuilds that list must not go on using it.
    SDMDevice* port_ = nullptr;
};

// Each number is tried with two saves and two updates. Both saves log under the name
// SaveLinuxDeviceConfiguration, which shows that SaveDeviceConfiguration ends up there, so its
// line is expected twice per round, as is the update's. No line may mention target data, since the
// refused LUN read comes first and ends the call.
TEST_F(ApplyInTheSystem, SaveAndUpdateEndAtTheirFirstRead) {
    const std::string refused = "(0x20000066) (Command not supported)";
    const std::uint32_t instance = port_->DeviceNumber;
    // Instance 40 has no legacy record; it fares as instance 0 does.
    for (const std::uint32_t number : {instance, 40u}) {
        SCOPED_TRACE(number);
        port_->DeviceNumber = number;
        // The results start at 0, so that the -1 expected below can only come from the calls.
        int save = 0, save_linux = 0, update = 0, update_persistent = 0;
        const std::string log = logged([&] {
            save = SaveDeviceConfiguration(port_);
            save_linux = SaveLinuxDeviceConfiguration(port_);
            update = UpdateDeviceConfiguration(port_, 0);
            update_persistent = UpdateDeviceConfiguration(port_, 1);
        });
        EXPECT_EQ(save, -1);
        EXPECT_EQ(save_linux, -1);
        EXPECT_EQ(update, -1);
        EXPECT_EQ(update_persistent, -1);
        EXPECT_EQ(occurrences(log, "Error: SaveLinuxDeviceConfiguration: Unable to get lun data " + refused), 2u)
            << log;
        EXPECT_EQ(occurrences(log, "Error: UpdateDeviceConfiguration: Unable to get lun data " + refused), 2u) << log;
        EXPECT_EQ(occurrences(log, "target data"), 0u) << log;
    }
    // The port gets its own number back, since the loop left it at 40 and the port still sits in
    // the shared core list.
    port_->DeviceNumber = instance;

    // A port without targets: 0 and nothing asked.
    SDMDevice* bare = CreateNewDevice();
    // The handle is only lent by port_. It is set back to 0 before DeleteDevice, so that the
    // deletion has no handle to act on that belongs to another device.
    bare->DeviceHandle = port_->DeviceHandle;
    int result = -1;
    // The empty log matters as much as the 0: a read attempted on this system would be refused and
    // would log an error.
    EXPECT_EQ(logged([&] { result = UpdateDeviceConfiguration(bare, 0); }), "");
    EXPECT_EQ(result, 0);
    bare->DeviceHandle = 0;
    DeleteDevice(bare);
    EXPECT_EQ(SaveDeviceConfiguration(nullptr), -1);
    EXPECT_EQ(UpdateDeviceConfiguration(nullptr, 0), -1);
}

// SetUp guarantees at least two ports, so a single refused save in the log shows that the loop
// ends at the first failure, and the absence of update lines shows that the second phase is not
// entered.
TEST_F(ApplyInTheSystem, ApplyStopsAfterTheFirstPortAndRebuildsTheCoreList) {
    const std::uint32_t ports = GetDeviceList()->Count;
    ASSERT_GT(GetMyDeviceList()->Count, 0u);
    int result = 0;
    const std::string log = logged([&] { result = ApplyDeviceConfiguration(); });
    EXPECT_EQ(result, -1);
    EXPECT_EQ(occurrences(log, "SaveLinuxDeviceConfiguration: Unable to get lun data"), 1u) << log;
    EXPECT_EQ(occurrences(log, "UpdateDeviceConfiguration"), 0u) << log;
    // The core list comes back with as many ports as before even though the apply failed, so the
    // rebuild does not depend on success.
    EXPECT_EQ(GetDeviceList()->Count, ports);
    EXPECT_NE(GetDeviceList()->Head, nullptr);
    // The rebuild leaves the second list empty. Anything that needs it after an apply has to call
    // TUVOReinitializeDevices first, as the lines below do.
    EXPECT_EQ(GetMyDeviceList()->Count, 0u);
    EXPECT_EQ(GetMyDeviceList()->Head, nullptr);
    EXPECT_EQ(TUVOReinitializeDevices(), 0);
    EXPECT_GT(GetMyDeviceList()->Count, 0u);
}

// With no port to walk, the result is -1 and not 0, but the list is still refilled to its earlier
// count. A caller cannot take -1 to mean that the core list was left as it was.
TEST_F(ApplyInTheSystem, AnEmptyCoreListIsRebuiltAndGivesMinusOne) {
    const std::uint32_t ports = GetDeviceList()->Count;
    RemoveAllDevicesFromDeviceList();
    ASSERT_EQ(GetDeviceList()->Count, 0u);
    EXPECT_EQ(ApplyDeviceConfiguration(), -1);
    EXPECT_EQ(GetDeviceList()->Count, ports);
}

TEST_F(ApplyInTheSystem, ReplacementNeedsBothTargetsAndTheLibrarysSwap) {
    // References into the targets' own properties: they hold only as long as the core list is not
    // rebuilt, which the count check in the loop also guards.
    const DISCTARGETPROPERTY& a = port_->DeviceTargetList.Head->DiscTargetProperty;
    const DISCTARGETPROPERTY& b = port_->DeviceTargetList.Head->Next->DiscTargetProperty;
    // A name and a port ID meant to match no target, so the lookup fails whichever of the keys it
    // goes by.
    const std::uint8_t nowhere[8] = {0x5f, 1, 2, 3, 4, 5, 6, 7};
    const std::uint8_t no_id[3] = {0xEE, 0xEE, 0xEE};
    const std::uint32_t tools = GetMyDeviceList()->Count;
    const struct {
        const char* name;
        const std::uint8_t *old_node, *old_port, *old_id, *new_node, *new_port, *new_id;
        const char* line;
    } cases[] = {
        {"old missing", nowhere, nowhere, no_id, b.NodeWWN, b.PortWWN, b.PortID,
         "Warning: CoreTargetDeviceReplacement: Unable to find old device"},
        {"new missing", a.NodeWWN, a.PortWWN, a.PortID, nowhere, nowhere, no_id,
         "Warning: CoreTargetDeviceReplacement: Unable to find new device"},
        {"swap refused", a.NodeWWN, a.PortWWN, a.PortID, b.NodeWWN, b.PortWWN, b.PortID,
         "Error: CoreTargetDeviceReplacement: Failed to perform device replacement (0x20000066) (Command not "
         "supported)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int result = 0;
        const std::string log = logged([&] {
            result =
                CoreTargetDeviceReplacement(port_, c.old_node, c.old_port, c.old_id, c.new_node, c.new_port, c.new_id);
        });
        EXPECT_EQ(result, -1);
        EXPECT_NE(log.find(c.line), std::string::npos) << log;
        // A rebuild of the core list would have emptied this one, as the apply test shows, so an
        // unchanged count means that none took place.
        EXPECT_EQ(GetMyDeviceList()->Count, tools);  // no rebuild
    }
}

// --- The merges on hand-built targets --------------------------------------------------

struct TargetSpec {
    // One small number from which add_target derives the names, the port ID and the target ID, so
    // that a test can recognise a target by it in any list.
    std::uint32_t names;  // node 50:..:n, port 51:..:n
    // The present control byte, with the new one in nmp below. In the cases of these tests bit
    // 0x40 marks a target as not configured, and the merges decide from the pair.
    std::uint8_t mp = 0;
    std::uint8_t nmp = 0;
    // 0 means bound; the tests use 1 for an unbound target.
    std::uint32_t binding = 0;
    // With 0x40 set, the target's own LUN masks go into the LUN list; without it the masks in luns
    // have no effect on a new entry.
    std::uint16_t agent = 0;
    std::vector<std::pair<std::uint16_t, std::uint8_t>> luns = {};  // LUN number, new mask byte
    std::uint32_t port_id = 0;                                      // 0: 0x2001nn
};

Wwn node_name(std::uint32_t n) { return bktest::wwn_bytes(0x50, n); }
Wwn port_name(std::uint32_t n) { return bktest::wwn_bytes(0x51, n); }

// For names = 1 the port ID is 0x200101, stored high byte first as 20 01 01, and the target ID is
// 0x101. The IDs are wider than a byte on purpose: the list entries are expected to hold only
// 0x01. The flags and the base LUN have distinct bytes, so that a swapped or shifted field shows
// up.
SDMTarget* add_target(SDMDevice& device, const TargetSpec& spec) {
    SDMTarget* t = CreateNewTarget();
    DISCTARGETPROPERTY& p = t->DiscTargetProperty;
    std::memcpy(p.NodeWWN, node_name(spec.names).data(), 8);
    std::memcpy(p.PortWWN, port_name(spec.names).data(), 8);
    const std::uint32_t id = spec.port_id != 0 ? spec.port_id : 0x200100 + spec.names;
    p.PortID[0] = static_cast<std::uint8_t>(id >> 16);
    p.PortID[1] = static_cast<std::uint8_t>(id >> 8);
    p.PortID[2] = static_cast<std::uint8_t>(id);
    p.TargetID = static_cast<std::uint16_t>(0x100 + spec.names);
    p.BusNumber = 0x102;
    t->TargetMultipathControl = spec.mp;
    t->TargetNewMultipathControl = spec.nmp;
    t->TargetBindingState = spec.binding;
    t->TargetAgentFlags = spec.agent;
    t->TargetFlags = 0x11223344;
    t->TargetBaseLunNumber = 0x0506;
    for (const auto& [number, mask] : spec.luns) {
        SDMLun* lun = CreateNewLun();
        lun->LunID = number;
        lun->LunNewData = mask;
        AddLunToLunList(t, lun);
    }
    EXPECT_EQ(AddTargetToTargetList(&device, t), 0u);
    return t;
}

// The lists live on the heap because they are large: a LUN list has room for 256 entries with 4096
// mask bytes each, over 1 MiB. The memset also clears padding, which value initialisation need not
// do, and it requires T to be a plain C structure.
template <class T>
std::unique_ptr<T> zeroed() {
    auto list = std::make_unique<T>();
    std::memset(list.get(), 0, sizeof(T));
    return list;
}

bool names_are(const std::uint8_t* node, const std::uint8_t* port, std::uint32_t n) {
    return std::memcmp(node, node_name(n).data(), 8) == 0 && std::memcmp(port, port_name(n).data(), 8) == 0;
}

class ApplyMerges : public disctest::DiscoveryTest {
protected:
    void SetUp() override {
        DiscoveryTest::SetUp();
        load(disctest::one_port_host("AP1", 0x2261, bktest::json::array()));
    }
    // Saves with empty current lists; the counts of the two new lists.
    std::pair<int, int> save_counts(bool by_port_name = true) {
        // With empty current lists every resulting entry must have been built from a target, so
        // the counts show directly which targets each merge admitted.
        apply::merge_lun_lists(device(), *empty_luns_, *luns_);
        apply::merge_target_lists(device(), *empty_targets_, *targets_, by_port_name);
        return {luns_->EntryCount, targets_->EntryCount};
    }
    std::unique_ptr<TGT_LUN_DATA_LIST> empty_luns_ = zeroed<TGT_LUN_DATA_LIST>();
    std::unique_ptr<FoPortSummaryList> empty_targets_ = zeroed<FoPortSummaryList>();
    std::unique_ptr<TGT_LUN_DATA_LIST> luns_ = zeroed<TGT_LUN_DATA_LIST>();
    std::unique_ptr<FoPortSummaryList> targets_ = zeroed<FoPortSummaryList>();
};

// The two lists differ when both bytes carry 0x40: the LUN list admits such a target and the
// target list refuses it. A change from 0x00 to 0x40, a new byte of 0xFF and an unbound target
// keep it out of both.
TEST_F(ApplyMerges, ControlBytesAndBindingDecideListMembership) {
    const struct {
        const char* name;
        std::uint8_t mp, nmp;
        std::uint32_t binding;
        bool in_luns, in_targets;
    } cases[] = {
        {"configured", 0x00, 0x00, 0, true, true},         {"newly configured", 0x40, 0x00, 0, true, true},
        {"never configured", 0x40, 0xFF, 0, false, false}, {"being disabled", 0x00, 0x40, 0, false, false},
        {"both marked", 0x40, 0x40, 0, true, false},       {"both marked, new 0xC0", 0x40, 0xC0, 0, true, false},
        {"unbound", 0x00, 0x00, 1, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The targets and both result lists are cleared for each case, so that a count of 1 cannot
        // be left over from the case before.
        RemoveAllTargetsFromTargetList(&device());
        *luns_ = {};
        *targets_ = {};
        add_target(device(), {1, c.mp, c.nmp, c.binding});
        std::pair<int, int> counts;
        const std::string log = logged([&] { counts = save_counts(); });
        EXPECT_EQ(counts.first, c.in_luns ? 1 : 0);
        EXPECT_EQ(counts.second, c.in_targets ? 1 : 0);
        // The refusal line is checked only for the target list. Its bytes are two lower-case hex
        // digits, so the second refused case reads mp=40, nmp=ff.
        if (!c.in_targets) {
            char line[160];
            std::snprintf(line, sizeof line,
                          "Debug: Not adding unconfigured/unbound target (51:00:00:1e:6b:00:00:01) to "
                          "FOPortSummaryList [mp=%02x, nmp=%02x]",
                          c.mp, c.nmp);
            EXPECT_NE(log.find(line), std::string::npos) << log;
        }
    }
}

TEST_F(ApplyMerges, CurrentEntriesOfConfiguredTargetsAreKeptWithTheirMasks) {
    add_target(device(), {1, 0, 0, 0, 0x40, {{7, 0xC0}}});
    add_target(device(), {2, 0, 0x40});  // being disabled
    auto current = zeroed<TGT_LUN_DATA_LIST>();
    // LoopId 0x3c and the 0x11 at LUN 8 mark an entry as coming from the current list; an entry
    // built anew would hold 0x80 at LUN 8.
    const auto put = [&](std::size_t i, std::uint32_t n) {
        std::memcpy(current->DataEntry[i].NodeName, node_name(n).data(), 8);
        std::memcpy(current->DataEntry[i].PortName, port_name(n).data(), 8);
        current->DataEntry[i].LoopId = 0x3c;
        current->DataEntry[i].Data[8] = 0x11;
    };
    put(0, 9);  // no such target
    put(1, 2);
    put(2, 1);
    current->EntryCount = 3;
    apply::merge_lun_lists(device(), *current, *luns_);
    // Of the three current entries the unknown one and the one being disabled drop out, and the
    // survivor moves from index 2 to index 0, so positions are not kept across a merge.
    ASSERT_EQ(luns_->EntryCount, 1);
    const TGT_LUN_DATA_ENTRY& kept = luns_->DataEntry[0];
    EXPECT_TRUE(names_are(kept.NodeName, kept.PortName, 1));
    EXPECT_EQ(kept.LoopId, 0x3c);   // the whole entry
    EXPECT_EQ(kept.Data[8], 0x11);  // bytes of LUNs the target does not list
    EXPECT_EQ(kept.Data[7], 0xC0);  // the target's own mask
    EXPECT_EQ(kept.TargetId, 0);    // as read
}

TEST_F(ApplyMerges, NewEntriesAreBuiltFromTheTarget) {
    // LUN 7 has an explicit mask of 0x00, to show that a listed zero is written and not taken for
    // a missing value, which would give 0x80.
    add_target(device(), {1, 0, 0x10, 0, 0x40, {{0, 0xC0}, {7, 0x00}}});
    add_target(device(), {2, 0, 0x00, 0, 0x00, {{0, 0x00}}});
    ASSERT_EQ(save_counts(), std::make_pair(2, 2));

    const TGT_LUN_DATA_ENTRY& own = luns_->DataEntry[0];
    EXPECT_TRUE(names_are(own.NodeName, own.PortName, 1));
    EXPECT_EQ(own.TargetId, 0x01);
    EXPECT_EQ(own.BusNumber, 0);
    EXPECT_EQ(own.Data[0], 0xC0);
    EXPECT_EQ(own.Data[7], 0x00);
    EXPECT_EQ(own.Data[1], 0x80);
    EXPECT_EQ(own.Data[4095], 0x80);
    const TGT_LUN_DATA_ENTRY& plain = luns_->DataEntry[1];
    // This target lists LUN 0 with mask 0x00, but its agent flags lack 0x40, so the mask is
    // ignored and the entry keeps 0x80 throughout.
    EXPECT_TRUE(std::all_of(std::begin(plain.Data), std::end(plain.Data), [](std::uint8_t b) { return b == 0x80; }));

    const FoPortSummaryEntry& e = targets_->Entry[0];
    // The values are stored low byte first: 44 33 22 11 is TargetFlags 0x11223344 and 06 05 is
    // TargetBaseLunNumber 0x0506. The 0x10 between them is the new control byte. Comparing raw
    // bytes checks the layout as well as the values.
    const std::uint8_t head[12] = {0xFF, 0xFF, 0x02, 0x01, 0x44, 0x33, 0x22, 0x11, 0x10, 0, 0x06, 0x05};
    EXPECT_EQ(std::memcmp(&e, head, sizeof head), 0);
    const std::uint8_t id[3] = {0x20, 0x01, 0x01};
    EXPECT_EQ(std::memcmp(e.PortId, id, 3), 0);
    EXPECT_TRUE(names_are(e.NodeName, e.PortName, 1));
}

// Target 2 shares port ID 0x200101 with target 1. Matched by name it is a new target and gets a
// second entry; matched by port ID it counts as known and adds none.
TEST_F(ApplyMerges, BindingByPortIdAddsNoSecondEntryForAKnownPortId) {
    add_target(device(), {1});
    add_target(device(), {2, 0, 0, 0, 0, {}, 0x200101});  // the same port id, other names
    for (const bool by_name : {true, false}) {
        SCOPED_TRACE(by_name);
        auto current = zeroed<FoPortSummaryList>();
        std::memcpy(current->Entry[0].NodeName, node_name(1).data(), 8);
        std::memcpy(current->Entry[0].PortName, port_name(1).data(), 8);
        const std::uint8_t id[3] = {0x20, 0x01, 0x01};
        std::memcpy(current->Entry[0].PortId, id, 3);
        current->Entry[0].Control = 0x77;
        current->EntryCount = 1;
        *targets_ = {};
        apply::merge_target_lists(device(), *current, *targets_, by_name);
        EXPECT_EQ(targets_->EntryCount, by_name ? 2 : 1);
        EXPECT_EQ(targets_->Entry[0].Control, 0);  // the target's new control byte
        // Target 2 would have given 0x02, so in both modes the first entry is refreshed from
        // target 1 and not overwritten by the later target with the same port ID.
        EXPECT_EQ(targets_->Entry[0].TargetId, 0x01);
    }
}

TEST_F(ApplyMerges, ListsAndLunNumbersStayInsideTheirRoom) {
    for (std::uint32_t n = 1; n <= 299; ++n) add_target(device(), {n});
    // The 256th LUN entry carries a LUN past the masks.
    SDMTarget* last = device().DeviceTargetList.Head;
    // 255 steps from the head reach the 256th target, number 0x100, whose port name ends in 01:00.
    // It takes the last free entry, so the room for entries and the room for LUN masks are tested
    // at their limits together.
    for (int i = 0; i < 255; ++i) last = last->Next;
    last->TargetAgentFlags = 0x40;
    SDMLun* far = CreateNewLun();
    // The masks cover LUNs 0 to 4095, so 5000 would land past the end of the entry. It has to be
    // reported and skipped, leaving the entry at 0x80 throughout.
    far->LunID = 5000;
    far->LunNewData = 0x12;
    AddLunToLunList(last, far);
    std::pair<int, int> counts;
    const std::string log = logged([&] { counts = save_counts(); });
    EXPECT_EQ(counts, std::make_pair(256, 256));
    EXPECT_NE(log.find("LUN 5000 of target (51:00:00:1e:6b:00:01:00) is beyond the LUN masks"), std::string::npos);
    // 0x12b is 299, the last target added: every target past the 256th has to be left out, and
    // this checks that the final one is reported.
    EXPECT_NE(log.find("FOLunDataList is full; target (51:00:00:1e:6b:00:01:2b) left out"), std::string::npos);
    const TGT_LUN_DATA_ENTRY& entry = luns_->DataEntry[255];
    EXPECT_TRUE(std::all_of(std::begin(entry.Data), std::end(entry.Data), [](std::uint8_t b) { return b == 0x80; }));
}

// Entries 1 to 3 match targets that are unbound, being disabled and newly configured, and entry 4
// matches none. Unlike the merges for saving, the update changes the current lists in place and
// keeps their number of entries.
TEST_F(ApplyMerges, UpdateWritesTheBindingStateIntoTheCurrentLists) {
    SDMTarget& unbound = *add_target(device(), {1, 0, 0x00, 1});
    add_target(device(), {2, 0x00, 0x40, 0, 0x40, {{0, 0xC0}, {3, 0x80}}});  // being disabled
    add_target(device(), {3, 0x40, 0x10, 0, 0x40, {{2, 0xC0}}});
    auto luns = zeroed<TGT_LUN_DATA_LIST>();
    auto targets = zeroed<FoPortSummaryList>();
    for (std::uint32_t n = 1; n <= 4; ++n) {
        std::memcpy(luns->DataEntry[n - 1].NodeName, node_name(n).data(), 8);
        std::memcpy(luns->DataEntry[n - 1].PortName, port_name(n).data(), 8);
        std::memset(luns->DataEntry[n - 1].Data, 0x80, 8);
        std::memcpy(targets->Entry[n - 1].NodeName, node_name(n).data(), 8);
        std::memcpy(targets->Entry[n - 1].PortName, port_name(n).data(), 8);
        targets->Entry[n - 1].PortId[2] = static_cast<std::uint8_t>(0x90 + n);
        // 0x55 is a marker no target carries, so finding it afterwards proves that an entry was
        // left alone. The port ID ends in 0x90 + n, which makes entry 4 appear as 00:00:94 in the
        // log.
        targets->Entry[n - 1].Control = 0x55;
    }
    luns->EntryCount = 4;
    targets->EntryCount = 4;
    const std::string log = logged([&] {
        apply::update_lun_list(device(), *luns, *zeroed<TGT_LUN_DATA_LIST>());
        apply::update_target_list(device(), *targets);
    });
    // The update also writes to the target: an unbound one has its new control byte raised from
    // 0x00 to 0x40, and that is the value its list entry shows below.
    EXPECT_EQ(unbound.TargetNewMultipathControl, 0x40);
    EXPECT_EQ(luns->DataEntry[1].Data[0], 0);  // disabled target: its LUNs 0
    EXPECT_EQ(luns->DataEntry[1].Data[3], 0);
    // Only the LUNs that the disabled target lists, 0 and 3, are zeroed; LUN 1 keeps the mask that
    // was read.
    EXPECT_EQ(luns->DataEntry[1].Data[1], 0x80);
    EXPECT_EQ(luns->DataEntry[2].Data[2], 0xC0);
    EXPECT_EQ(luns->DataEntry[2].TargetId, 0x03);
    EXPECT_EQ(luns->DataEntry[3].TargetId, 0);  // no such target: as read
    EXPECT_EQ(targets->Entry[0].Control, 0x40);
    EXPECT_EQ(targets->Entry[1].Control, 0x40);
    EXPECT_EQ(targets->Entry[2].Control, 0x10);
    EXPECT_EQ(targets->Entry[2].TargetId, 0x03);
    EXPECT_EQ(targets->Entry[3].Control, 0x55);
    EXPECT_NE(log.find("Debug: Target Not found from FO data WWPN (51:00:00:1e:6b:00:00:04), PID (00:00:94)"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Debug: LUN Not adding unbound target (51:00:00:1e:6b:00:00:01)"), std::string::npos);
}

// --- Over the scripted failover driver and the old-form store ---------------------------

class ApplyOverTheFake : public ApplyMerges {
protected:
    void SetUp() override {
        ApplyMerges::SetUp();
        rbtest::pin_release(rbtest::kOtherRelease);
        // Commands are recorded and answered with 0 instead of being run. The lambda holds this
        // fixture's address, so TearDown has to remove it before the fixture is destroyed.
        morix::seams::set_runner([this](const std::vector<std::string>& argv, morix::seams::Output) {
            commands_.push_back(argv);
            return 0;
        });
        bkapi_priv_db_t& r = fake_.add_record(0, "bkafc10");
        // The fake's record gets the port name of the device under test, so that the two stand for
        // the same port.
        std::memcpy(r.wwpn, device().DevicePortProperty.WWN, 8);
        r.apihandle = 77;
    }
    void TearDown() override {
        morix::seams::set_runner({});
        morix::seams::set_host_facts_source({});
        ApplyMerges::TearDown();
    }
    std::size_t requests(std::uint32_t command) const {
        std::size_t n = 0;
        for (const auto& r : fake_.journal) n += r.command == command ? 1 : 0;
        return n;
    }
    morix::legacy::testing::Fake fake_;
    std::vector<std::vector<std::string>> commands_;
};

TEST_F(ApplyOverTheFake, SaveStoresTheConfiguredTargets) {
    ASSERT_TRUE(brenik::paths::make_dirs(brenik::paths::resolve("/etc"), false));
    // The stored configuration needs the modules file: without it the stored read answers
    // 0x20000078, the case the next test relies on.
    ASSERT_TRUE(brenik::files::write_atomic(brenik::paths::resolve("/etc/modules.conf"), "alias scsi bkafc10\n", 0644));
    add_target(device(), {1});
    add_target(device(), {2, 0, 0, 1});  // unbound
    add_target(device(), {3, 0x40, 0x00});
    EXPECT_EQ(SaveLinuxDeviceConfiguration(&device()), 0);
    EXPECT_EQ(requests(FO_CC_GET_LUN_DATA), 1u);
    EXPECT_EQ(requests(FO_CC_GET_TARGET_DATA), 1u);

    // What the store holds now, read back through the failover API.
    FoAdapterKey names{};
    std::memcpy(names.PortName, device().DevicePortProperty.WWN, 8);
    auto stored = zeroed<FoPortSummaryList>();
    ASSERT_EQ(ISDFoGetTargetData(device().DeviceHandle, 0, &names, stored.get(), 1), 0u);
    // Target 2 is unbound and leaves no gap, so target 3 follows target 1 directly. Target 3 is
    // stored although its present byte is 0x40, because the new byte decides.
    ASSERT_EQ(stored->EntryCount, 2);
    EXPECT_TRUE(names_are(stored->Entry[0].NodeName, stored->Entry[0].PortName, 1));
    EXPECT_TRUE(names_are(stored->Entry[1].NodeName, stored->Entry[1].PortName, 3));
}

TEST_F(ApplyOverTheFake, UpdateTakesAMissingStoreForAnEmptyOne) {
    add_target(device(), {1, 0, 0, 1});
    // The driver's LUN list: a 32-byte head, then entries of 32 + 2048 bytes.
    std::vector<std::uint8_t> lun_list(32 + 2080, 0);
    lun_list[2] = 1;
    // The names fill the start of the only entry, the node name at offset 32 and the port name at
    // 40, and are those of target 1, so that the update finds a target for what the driver
    // reports.
    std::memcpy(lun_list.data() + 32, node_name(1).data(), 8);
    std::memcpy(lun_list.data() + 40, port_name(1).data(), 8);
    fake_.answers[FO_CC_GET_LUN_DATA] = {0, 0, lun_list};
    // No modules file: the stored read answers 0x20000078.
    EXPECT_EQ(UpdateDeviceConfiguration(&device(), 0), 0);
    // Both lists are written to the driver although the stored read failed, so a missing store is
    // no reason to give up.
    EXPECT_EQ(requests(FO_CC_SET_LUN_DATA), 1u);
    EXPECT_EQ(requests(FO_CC_SET_TARGET_DATA), 1u);
    EXPECT_EQ(device().DeviceTargetList.Head->TargetNewMultipathControl, 0x40);

    // A port without targets asks nothing.
    fake_.journal.clear();
    RemoveAllTargetsFromTargetList(&device());
    EXPECT_EQ(UpdateDeviceConfiguration(&device(), 0), 0);
    EXPECT_TRUE(fake_.journal.empty());

    // A failing driver write makes it -1.
    add_target(device(), {1});
    // Only the status of the write changes; the LUN read still answers with the list set up above,
    // so the failure arises in the write and not before it.
    fake_.answers[FO_CC_SET_LUN_DATA].status = 1;
    std::string log = logged([&] { EXPECT_EQ(UpdateDeviceConfiguration(&device(), 0), -1); });
    EXPECT_NE(log.find("Error: UpdateDeviceConfiguration: Unable to update lun data - (0x20000066)"), std::string::npos)
        << log;
    // This count is meaningful only because the journal was cleared after the first update, which
    // did make target requests.
    EXPECT_EQ(requests(FO_CC_GET_TARGET_DATA), 0u);  // a failed LUN phase skips the target phase
}

}  // namespace
