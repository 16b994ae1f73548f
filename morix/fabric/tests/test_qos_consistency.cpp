// The device build's QoS checks over a physical port's virtual ports, on
// adapter entries made by hand: the QoS type in use, type disagreements, the
// bandwidth budget and its re-application through the QoS lists, the other
// walks and the single virtual-port adjustments.
#include "morix/adapterlist.h"
#include "coreutil_internal.h"
#include "morix/qos.h"
#include "morix/qosconsistency.h"
#include "morix/sdmdevice.h"
#include "qos_host.h"
#include "record_list.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

constexpr std::uint16_t kQoSChip = 0x2261;  // chip type 25
constexpr std::uint32_t kPhysicalPortNumber = 2;

// What a virtual-port slot of the physical entry holds.
enum class Slot { vport, empty, unset_name, unlisted_name };

// The member order matters: the helpers below fill it by position as id, type, value, enable,
// slot, lock. The slot kind decides how far build() goes in setting the slot up.
struct VPort {
    std::uint16_t id = 1;
    std::uint16_t type = 1;  // 0 by priority, 1 by bandwidth
    std::uint16_t value = 0;
    std::uint16_t enable = 1;
    Slot slot = Slot::vport;
    std::uint16_t lock = 0;
};
constexpr VPort kEmpty{.slot = Slot::empty};
constexpr VPort kUnsetName{.slot = Slot::unset_name};
constexpr VPort kUnlistedName{.slot = Slot::unlisted_name};

VPort bandwidth(std::uint16_t id, std::uint16_t percent, std::uint16_t enable = 1) { return {id, 1, percent, enable}; }
VPort priority(std::uint16_t id, std::uint16_t level) { return {id, 0, level, 1}; }
VPort of_type(std::uint16_t type) { return {1, type, 0, 1}; }
// The id is 1 for every such port, so rows with two of them hold equal ids; the ports still differ
// by name, which comes from the slot.
VPort locked_bandwidth(std::uint16_t percent) { return {1, 1, percent, 1, Slot::vport, 1}; }

// The first byte separates node names (0x20) from port names (0x21), and the second carries the
// number that tells ports apart. The physical port uses 0 there and slots start at 4, so their
// names cannot collide.
void fill_wwn(std::uint8_t* wwn, std::uint8_t first, std::uint8_t n) {
    const std::uint8_t bytes[8] = {first, n, 0x00, 0x1e, 0x6b, 0x51, 0x00, 0x01};
    std::memcpy(wwn, bytes, sizeof bytes);
}

// A physical port whose adapter entry's slots hold the given virtual ports,
// each listed with an entry of its own (slot i's port names carry i + 4).
class QoSPort : public ::testing::Test {
protected:
    // The QoS lists and the adapter list are global and outlive the fixture object, so both are
    // emptied here.
    void TearDown() override {
        FreeQoSList();
        RemoveAllAdaptersFromAdapterList();
    }

    // Drops the old lists, describes the physical port in device_, then fills its adapter entry
    // slot by slot and lists an entry for each usable virtual port. Pointers obtained from the
    // adapter list before a call are stale after it.
    void build(const std::vector<VPort>& slots, std::uint16_t chip = kQoSChip) {
        // Freeing the QoS lists matters as much as the adapter entries: they are built on demand,
        // and lists left from the last row would still hold its shares.
        FreeQoSList();
        RemoveAllAdaptersFromAdapterList();
        InitAdapterList();
        device_ = SDMDevice{};
        device_.DeviceChipProperty.DeviceID = chip;
        device_.DeviceNodeProperty.InterfaceType = ADAPTER_INTERFACE_PHYSICAL;
        fill_wwn(device_.DeviceNodeProperty.WWN, 0x20, 0);
        fill_wwn(device_.DevicePortProperty.WWN, 0x21, 0);

        AdapterListEntry physical = entry(device_.DeviceNodeProperty.WWN, device_.DevicePortProperty.WWN);
        physical.InterfaceType = ADAPTER_INTERFACE_PHYSICAL;
        physical.PhysicalPort = kPhysicalPortNumber;
        physical.DeviceID = chip;
        for (std::size_t i = 0; i < slots.size(); ++i) {
            const VPort& v = slots[i];
            if (v.slot == Slot::empty) continue;
            // The block comes zero-filled, so stopping right after it is stored gives a slot whose
            // name is present but unset. The pointer goes into the entry, so it must not be freed
            // here.
            auto* name = static_cast<std::uint8_t*>(CoreZMalloc(ADAPTER_WWN_SIZE));
            ASSERT_NE(name, nullptr);
            physical.VPortWWPN[i] = name;
            if (v.slot == Slot::unset_name) continue;
            fill_wwn(name, 0x21, static_cast<std::uint8_t>(i + 4));
            // The slot now has a proper name, but no adapter entry carries it, so a lookup by that
            // name finds nothing.
            if (v.slot == Slot::unlisted_name) continue;
            std::uint8_t node[8];
            fill_wwn(node, 0x20, static_cast<std::uint8_t>(i + 4));
            AdapterListEntry vport = entry(node, name);
            vport.InterfaceType = ADAPTER_INTERFACE_VIRTUAL;
            vport.DeviceID = chip;
            vport.PortSpeed = 8;
            vport.vPortId = v.id;
            vport.QoSSettingLock = v.lock;
            vport.QoSType = v.type;
            vport.QoSVal = v.value;
            vport.QoSSettingEnable = v.enable;
            ASSERT_EQ(AddNewAdapterToAdapterList(&vport), 0);
        }
        // The physical entry is added last, once every slot pointer has been filled in.
        ASSERT_EQ(AddNewAdapterToAdapterList(&physical), 0);
        slots_ = slots;
    }

    // The listed entries of the virtual ports, in slot order.
    std::vector<const AdapterListEntry*> vport_entries() const {
        std::vector<const AdapterListEntry*> entries;
        for (std::size_t i = 0; i < slots_.size(); ++i) {
            if (slots_[i].slot != Slot::vport) continue;
            std::uint8_t name[8];
            fill_wwn(name, 0x21, static_cast<std::uint8_t>(i + 4));
            entries.push_back(FindAdapterInAdapterListByWWN(name));
        }
        return entries;
    }
    std::vector<std::uint16_t> values() const {
        std::vector<std::uint16_t> v;
        for (const AdapterListEntry* e : vport_entries()) v.push_back(e->QoSVal);
        return v;
    }
    std::vector<std::uint16_t> types() const {
        std::vector<std::uint16_t> t;
        for (const AdapterListEntry* e : vport_entries()) t.push_back(e->QoSType);
        return t;
    }

    // Stands for the physical port in the calls under test. Its names match the physical adapter
    // entry, and tests change a copy of it when they need a device that is not listed.
    SDMDevice device_{};

private:
    static AdapterListEntry entry(const std::uint8_t* node, const std::uint8_t* port) {
        AdapterListEntry e{};
        std::memcpy(e.WWNN, node, ADAPTER_WWN_SIZE);
        std::memcpy(e.WWPN, port, ADAPTER_WWN_SIZE);
        // Four bytes take in the terminating null of the three-character string.
        std::memcpy(e.SerialNumber, "QS1", 4);
        e.BoundvSANId = 0xFFFF;
        return e;
    }
    std::vector<VPort> slots_;
};

// One bandwidth port (type 1) decides the result wherever it stands; otherwise the last usable
// port's type counts, so types 0, 2 give 2 and 2, 0 give 0. This walk goes on past empty slots,
// unlike the disagreement check. Chip types 11 and 13 give 0 whatever the ports hold.
TEST_F(QoSPort, QoSTypeInUse) {
    struct Case {
        const char* what;
        std::vector<VPort> slots;
        std::uint16_t chip;
        std::uint32_t expected;
    };
    const Case cases[] = {
        {"no virtual ports", {}, kQoSChip, 0},
        {"all by priority", {of_type(0), of_type(0)}, kQoSChip, 0},
        {"a bandwidth port among priority ones", {of_type(0), of_type(1), of_type(0)}, kQoSChip, 1},
        {"empty and unusable slots are passed over",
         {of_type(0), kEmpty, kUnsetName, kUnlistedName, of_type(1)},
         kQoSChip,
         1},
        {"the last port's type otherwise", {of_type(0), of_type(2)}, kQoSChip, 2},
        {"the last port's type, not the first's", {of_type(2), of_type(0)}, kQoSChip, 0},
        {"chip type 12", {of_type(1)}, 0x2532, 1},
        {"chip type 11", {of_type(1)}, 0x2432, 0},
        {"chip type 13", {of_type(1)}, 0x8432, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        build(c.slots, c.chip);
        EXPECT_EQ(CheckVirtualPortsQoSType(&device_), c.expected);
    }
    // The 8 for a null device is an error status returned in the same value as the QoS type, so
    // callers have to tell the two apart.
    EXPECT_EQ(CheckVirtualPortsQoSType(nullptr), 8u);
    build({of_type(1)});
    SDMDevice fcoe_vport = device_;
    fcoe_vport.DeviceNodeProperty.InterfaceType = ADAPTER_INTERFACE_FCOE;
    EXPECT_EQ(CheckVirtualPortsQoSType(&fcoe_vport), 1u) << "an FCoE function is no virtual port";
    SDMDevice unlisted = device_;
    // Flipping the bits of the last byte is sure to change the port name, so no adapter entry
    // matches the copy.
    unlisted.DevicePortProperty.WWN[7] ^= 0xFF;
    EXPECT_EQ(CheckVirtualPortsQoSType(&unlisted), 0u);
}

// Any two differing types before the first empty slot give 1. In the row 1, empty, 0 the walk
// stops after a single port and has nothing to compare, and a leading empty slot stops it before
// the first.
TEST_F(QoSPort, TypeDisagreements) {
    struct Case {
        const char* what;
        std::vector<VPort> slots;
        std::uint32_t expected;
    };
    const Case cases[] = {
        {"no virtual ports", {}, 0},
        {"types 1, 0", {of_type(1), of_type(0)}, 1},
        {"types 0, 0, 1", {of_type(0), of_type(0), of_type(1)}, 1},
        {"types 1, 1", {of_type(1), of_type(1)}, 0},
        {"an empty slot ends the walk", {of_type(1), kEmpty, of_type(0)}, 0},
        {"unset and unlisted names do not", {of_type(1), kUnsetName, kUnlistedName, of_type(0)}, 1},
        {"a leading empty slot", {kEmpty, of_type(1), of_type(0)}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        build(c.slots);
        EXPECT_EQ(DetectQoSTypeInconsistenciesPerHBA(&device_), c.expected);
    }
    SDMDevice unlisted = device_;
    unlisted.DevicePortProperty.WWN[7] ^= 0xFF;
    EXPECT_EQ(DetectQoSTypeInconsistenciesPerHBA(&unlisted), 0u);
    EXPECT_EQ(DetectQoSTypeInconsistenciesPerHBA(nullptr), 0u);
}

// In these rows the counted shares stay at or under 100, so the values must come back unchanged.
TEST_F(QoSPort, BandwidthBudget) {
    // The null device gives 15, which agrees with the rows below and in the next test: id 14
    // counts toward the budget and id 15 does not.
    EXPECT_EQ(GetDeviceMaxVportsSupportQOS(nullptr), 15u);
    struct Case {
        const char* what;
        std::vector<VPort> slots;
        std::vector<std::uint16_t> values;
    };
    // The second row counts 60 + 40 = 100 and leaves out the 90 of id 15. In the third, enable
    // states 0 and 2 are both left out, so only 80 counts.
    const Case cases[] = {
        {"within the budget", {bandwidth(1, 50), bandwidth(2, 50)}, {50, 50}},
        {"id 15 and above are not counted", {bandwidth(15, 90), bandwidth(1, 60), bandwidth(2, 40)}, {90, 60, 40}},
        {"disabled ports are not counted", {bandwidth(1, 80), bandwidth(2, 30, 0), bandwidth(3, 30, 2)}, {80, 30, 30}},
        {"nothing is counted by priority", {priority(1, 90), priority(2, 90)}, {90, 90}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        build(c.slots);
        EXPECT_EQ(AddjustVirtualPortsQoS(&device_), 0u);
        EXPECT_EQ(values(), c.values);
        // build() leaves PhysicalPort at 0 in the virtual ports' entries, so finding the number
        // here shows that the walk wrote it, even with nothing to adjust.
        for (const AdapterListEntry* vport : vport_entries()) EXPECT_EQ(vport->PhysicalPort, kPhysicalPortNumber);
    }
}

// An over-budget port is set to 0 and handed back to the bandwidth
// allocation with its former share, which takes room from the others; the
// QoS lists are built by that hand-back.
TEST_F(QoSPort, OverBudgetReappliedThroughTheAllocation) {
    struct Case {
        const char* what;
        std::vector<VPort> slots;
        std::vector<std::uint16_t> values;
        std::vector<std::uint16_t> types;
    };
    // Shares are summed in slot order. In the first row 50 + 40 + 30 is 120, so the third port is
    // over and gets its 30 back after the others give 10 each. In the second, 60 on top of 90
    // makes 150 and the first port drops by 50 to 40. In the last, 70 + 5 + 40 is 115: the others
    // lose one percent each per pass until the 5 is used up, and the 70 gives the rest and ends at
    // 60.
    const Case cases[] = {
        {"50, 40, 30: ten percent from each of the two others",
         {bandwidth(1, 50), bandwidth(2, 40), bandwidth(3, 30)},
         {40, 30, 30},
         {1, 1, 1}},
        {"id 14 counts, the second port gets its 60", {bandwidth(14, 90), bandwidth(1, 60)}, {40, 60}, {1, 1}},
        {"priority ports turn to bandwidth with the list",
         {bandwidth(1, 70), priority(2, 5), priority(3, 40)},
         {60, 0, 40},
         {1, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        build(c.slots);
        // Confirms that the lists do not exist beforehand, so that the check after the call can
        // credit it with building them.
        ASSERT_EQ(QoSListInitialized, 0u);
        EXPECT_EQ(AddjustVirtualPortsQoS(&device_), 0u);
        EXPECT_EQ(QoSListInitialized, 1u);
        EXPECT_EQ(values(), c.values);
        EXPECT_EQ(types(), c.types);
    }
}

// These chips are below the QoS-capable ones, so 80 + 80 is left alone and PhysicalPort keeps its
// 0: the ports are not walked at all. A null device is refused with 8.
TEST_F(QoSPort, BudgetNotCheckedBelowQoSChips) {
    EXPECT_EQ(AddjustVirtualPortsQoS(nullptr), 8u);
    for (const std::uint16_t chip : {std::uint16_t{0x2432}, std::uint16_t{0x8432}}) {
        SCOPED_TRACE(chip);
        build({bandwidth(1, 80), bandwidth(2, 80)}, chip);
        EXPECT_EQ(AddjustVirtualPortsQoS(&device_), 0u);
        EXPECT_EQ(values(), (std::vector<std::uint16_t>{80, 80}));
        EXPECT_EQ(vport_entries().front()->PhysicalPort, 0u);
    }
}

// The walks over a physical port's virtual ports, one row per port.
TEST_F(QoSPort, Walks) {
    // No QoS type used here has this value, so finding it afterwards means the out value was not
    // written.
    constexpr std::uint32_t kUntouched = 0xAA;
    // One set of slots goes through all the walks because they differ in how they treat empty
    // slots and in which port decides, and changing one walk should not silently change another.
    struct Case {
        const char* what;
        std::vector<VPort> slots;
        std::uint32_t disagree;         // DetectQoSTypeInconsistenciesPerHBA
        std::uint32_t current;          // GetCurrentAdapterQoSType
        std::uint32_t changed_from_0;   // IsQoSTypeChanged(type 0)
        // The type of the last port the walk looked at, where it either met a difference or ran
        // out of ports.
        std::uint32_t examined;         // its out value
        std::uint32_t in_use;           // CheckVirtualPortsQoSType
        std::uint32_t remaining;        // GetRemainingPercentageBW
    };
    // An empty slot ends the disagreement and type-change walks, but the in-use and remaining
    // walks go past it: 0, empty, 1 gives no change yet a type of 1 in use, and locked 30, empty,
    // locked 20 leaves 50. The current type is the first port's. Only shares that are locked,
    // enabled and by bandwidth reduce the remainder, and 60 + 50 stops at 0 instead of going to
    // -10.
    const Case cases[] = {
        {"no virtual ports", {}, 0, 0, 0, kUntouched, 0, 100},
        {"types 1, 0", {of_type(1), of_type(0)}, 1, 1, 1, 1, 1, 100},
        {"types 0, 1", {of_type(0), of_type(1)}, 1, 0, 1, 1, 1, 100},
        {"types 0, 0", {of_type(0), of_type(0)}, 0, 0, 0, 0, 0, 100},
        {"an empty slot between 1 and 0 ends the walks", {of_type(1), kEmpty, of_type(0)}, 0, 1, 1, 1, 1, 100},
        {"an empty slot between 0 and 1 ends the walks", {of_type(0), kEmpty, of_type(1)}, 0, 0, 0, 0, 1, 100},
        {"unset and unlisted names are passed over",
         {of_type(0), kUnsetName, kUnlistedName, of_type(1)}, 1, 0, 1, 1, 1, 100},
        {"locked shares 30 and 20", {locked_bandwidth(30), locked_bandwidth(20)}, 0, 1, 1, 1, 1, 50},
        {"locked shares 60 and 50", {locked_bandwidth(60), locked_bandwidth(50)}, 0, 1, 1, 1, 1, 0},
        {"locked shares past an empty slot", {locked_bandwidth(30), kEmpty, locked_bandwidth(20)}, 0, 1, 1, 1, 1, 50},
        {"unlocked and disabled shares are free",
         {locked_bandwidth(30), bandwidth(2, 60), {1, 1, 40, 0, Slot::vport, 1}}, 0, 1, 1, 1, 1, 70},
        {"a locked priority level is no share", {locked_bandwidth(30), {1, 0, 50, 1, Slot::vport, 1}}, 1, 1, 1, 1, 1, 70},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        build(c.slots);
        EXPECT_EQ(DetectQoSTypeInconsistenciesPerHBA(&device_), c.disagree);
        // The walks after this call still expect the types as built, so a change made here to the
        // listed ports would fail the rows with mixed types.
        EXPECT_EQ(DetectAndAdjustQoSInconsistenciesPerHBA(&device_), 0u) << "the QoS update passes nothing on";
        EXPECT_EQ(GetCurrentAdapterQoSType(&device_), c.current);
        std::uint32_t examined = kUntouched;
        EXPECT_EQ(IsQoSTypeChanged(&device_, &examined, 0), c.changed_from_0);
        EXPECT_EQ(examined, c.examined);
        EXPECT_EQ(CheckVirtualPortsQoSType(&device_), c.in_use);
        EXPECT_EQ(GetRemainingPercentageBW(&device_), c.remaining);
    }

    build({of_type(1), of_type(0)});
    SDMDevice unlisted = device_;
    unlisted.DevicePortProperty.WWN[7] ^= 0xFF;
    std::uint32_t examined = kUntouched;
    // With no adapter entry there are no ports to look at, so nothing has changed and the out
    // value is left alone.
    EXPECT_EQ(IsQoSTypeChanged(&unlisted, &examined, 0), 0u);
    EXPECT_EQ(examined, kUntouched);
    // The out pointer is optional. Measured against type 1, the second port's type 0 is the
    // change.
    EXPECT_EQ(IsQoSTypeChanged(&device_, nullptr, 1), 1u);
    EXPECT_EQ(GetCurrentAdapterQoSType(&unlisted), 0u);
    // An unlisted port has no locked shares, so all 100 remains, whereas the null device below
    // gives the status 8, which could also be read as a percentage.
    EXPECT_EQ(GetRemainingPercentageBW(&unlisted), 100u);
    EXPECT_EQ(GetRemainingPercentageBW(nullptr), 8u);
    EXPECT_EQ(DetectAndAdjustQoSInconsistenciesPerHBA(nullptr), 0u);
}

// Goes through the refusals in turn, then one bandwidth and one priority change that are applied.
// Refused requests must leave the listed shares alone, which is checked before the first change is
// made.
TEST_F(QoSPort, AutoAdjustOneVirtualPort) {
    constexpr std::uint32_t kNotAdjusted = 0xFFFFFFFFu;
    std::uint32_t flag = 0;
    EXPECT_EQ(AutoAdjustAndUpdateQoS(nullptr, 1, 10, &flag), kNotAdjusted);

    // Without QoS-capable ports there are no lists.
    build({bandwidth(1, 50)}, 0x2432);
    // A copy, so the edits to its bandwidth type and value below change what is passed in and not
    // the listed entry that values() reads.
    AdapterListEntry vport = *vport_entries()[0];
    EXPECT_EQ(AutoAdjustAndUpdateQoS(&vport, 1, 10, &flag), kNotAdjusted);
    EXPECT_EQ(AutoAdjustAndUpdateQoS(&vport, 1, -1, &flag), 17u) << "a negative value, before the lists";

    build({bandwidth(1, 50), bandwidth(2, 30)});
    // Copied again because the rebuild replaced the adapter list; this time it is the second port,
    // with a share of 30.
    vport = *vport_entries()[1];
    AdapterListEntry stranger = vport;
    stranger.WWPN[7] ^= 0xFF;
    EXPECT_EQ(AutoAdjustAndUpdateQoS(&stranger, 1, 10, &flag), kNotAdjusted) << "not in the lists";
    EXPECT_EQ(AutoAdjustAndUpdateQoS(&vport, 1, -5, &flag), 17u);
    EXPECT_EQ(AutoAdjustAndUpdateQoS(&vport, 7, 10, &flag), kNotAdjusted) << "an unknown type";

    // By percent the request is measured, by rate (or by nothing) the share
    // the port holds now.
    vport.QoSBandwidthType = QOS_BW_TYPE_PERCENT;
    // By percent the request itself has to fit: 101 is too high even though the port holds only
    // 30.
    EXPECT_EQ(AutoAdjustAndUpdateQoS(&vport, 1, 101, &flag), 376u);
    vport.QoSBandwidthType = QOS_BW_TYPE_RATE;
    // Now the held share is the one out of range. The request of 20 would be fine by percent, yet
    // the call is refused because the copy says 150.
    vport.QoSVal = 150;
    EXPECT_EQ(AutoAdjustAndUpdateQoS(&vport, 1, 20, &flag), 376u);
    vport.QoSBandwidthType = 0;
    EXPECT_EQ(AutoAdjustAndUpdateQoS(&vport, 1, 20, &flag), 376u);
    EXPECT_EQ(values(), (std::vector<std::uint16_t>{50, 30})) << "nothing applied";

    vport.QoSBandwidthType = QOS_BW_TYPE_PERCENT;
    // Puts back the port's real share before the calls that should succeed.
    vport.QoSVal = 30;
    // A decrease from 30 to 20 frees bandwidth, so the other port keeps its 50.
    EXPECT_EQ(AutoAdjustAndUpdateQoS(&vport, 1, 20, &flag), 0u);
    EXPECT_EQ(values(), (std::vector<std::uint16_t>{50, 20}));
    EXPECT_EQ(AutoAdjustAndUpdateQoS(&vport, 0, 2, &flag), 375u) << "no such priority level";
    // The QoS type belongs to the whole list, so giving one port a priority level also turns the
    // other port's entry to priority, as the next check shows.
    EXPECT_EQ(AutoAdjustAndUpdateQoS(&vport, 0, 5, &flag), 0u);
    EXPECT_EQ(types(), (std::vector<std::uint16_t>{0, 0}));

    // A list that counts fewer records than its chain holds has no record at
    // the port's position.
    build({bandwidth(1, 50), bandwidth(2, 30)});
    vport = *vport_entries()[1];
    // build() dropped the lists; this call creates them again so that there is one to alter.
    EXPECT_EQ(AutoAdjustAndUpdateQoS(&vport, 1, 20, &flag), 0u);
    QoSvPortList* list = GetVirtualPortList(vport.WWPN);
    ASSERT_NE(list, nullptr);
    // The port is second in the chain, so a count of 1 puts its position out of reach and the call
    // answers 12.
    list->NumOfVirtualPorts = 1;
    EXPECT_EQ(AutoAdjustAndUpdateQoS(&vport, 1, 10, &flag), 12u);
    // Restores the true count before the fixture frees the lists.
    list->NumOfVirtualPorts = 2;
}

// The entry is found by node name and port name together, changed in place and returned, so the
// caller holds a pointer into the adapter list and not a copy.
TEST_F(QoSPort, ModifyTheDevicesEntry) {
    build({bandwidth(1, 50)});
    AdapterListEntry* entry = ModifyAdapterEntryQoSAdapterEntryQoS(&device_, 1, 70);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry, FindAdapterInAdapterListBySDMDevice(&device_));
    EXPECT_EQ(entry->QoSType, 1u);
    EXPECT_EQ(entry->QoSVal, 70u);
    EXPECT_EQ(values(), (std::vector<std::uint16_t>{50})) << "only the device's own entry";

    EXPECT_EQ(ModifyAdapterEntryQoSAdapterEntryQoS(nullptr, 1, 70), nullptr);
    // Only the node name differs here; the port name still matches the listed entry, and that
    // alone must not be enough.
    SDMDevice other_node = device_;
    other_node.DeviceNodeProperty.WWN[7] ^= 0xFF;
    EXPECT_EQ(ModifyAdapterEntryQoSAdapterEntryQoS(&other_node, 1, 70), nullptr) << "both names must match";
    RemoveAllAdaptersFromAdapterList();
    InitAdapterList();
    EXPECT_EQ(ModifyAdapterEntryQoSAdapterEntryQoS(&device_, 1, 70), nullptr) << "an empty adapter list";
}

// Only the QoS-capable physical ports of the core device list are checked.
TEST_F(QoSPort, ReAdjustOverTheCoreDeviceList) {
    qostest::enable_tool_log();
    build({of_type(1), of_type(0)});
    constexpr const char* kAdjusted = "DetectAndAdjustQoSInconsistenciesPerHBA: QoS types disagree";
    SDMDeviceList& core = *GetDeviceList();
    // Appends a device with the names of device_, so each copy leads to the same adapter entry and
    // differs only in chip and interface type. A failed ASSERT in here leaves just the lambda, not
    // the test.
    const auto add_copy = [&](std::uint16_t chip, std::uint16_t interface) {
        SDMDevice* copy = CreateNewDevice();
        ASSERT_NE(copy, nullptr);
        std::memcpy(copy->DeviceNodeProperty.WWN, device_.DeviceNodeProperty.WWN, ADAPTER_WWN_SIZE);
        std::memcpy(copy->DevicePortProperty.WWN, device_.DevicePortProperty.WWN, ADAPTER_WWN_SIZE);
        copy->DeviceChipProperty.DeviceID = chip;
        copy->DeviceNodeProperty.InterfaceType = interface;
        morix::inventory::append(core, copy);
    };
    EXPECT_EQ(DetectAndReAdjustQoSSettings(), 0u) << "no devices";
    add_copy(0x2432, ADAPTER_INTERFACE_PHYSICAL);
    add_copy(kQoSChip, ADAPTER_INTERFACE_VIRTUAL);
    EXPECT_EQ(DetectAndReAdjustQoSSettings(), 0u);
    // Has to be checked before the qualifying device is added, because that device's pass writes
    // this same message.
    EXPECT_FALSE(qostest::logged(kAdjusted)) << "neither a port below QoS nor a virtual port is checked";
    add_copy(kQoSChip, ADAPTER_INTERFACE_PHYSICAL);
    EXPECT_EQ(DetectAndReAdjustQoSSettings(), 0u) << "the QoS update passes nothing on";
    EXPECT_TRUE(qostest::logged(kAdjusted));

    // The next pointer is read before the device is freed. TearDown does not touch the core device
    // list, so the test releases its own devices.
    for (SDMDevice* copy = core.Head; copy != nullptr;) {
        SDMDevice* next = copy->Next;
        CoreFree(copy);
        copy = next;
    }
    // The head still points to freed memory after the loop, so the list is reset before other code
    // can walk it.
    morix::inventory::empty(core);
}

}  // namespace
