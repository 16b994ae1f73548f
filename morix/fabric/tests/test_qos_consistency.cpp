// The device build's QoS checks over a physical port's virtual ports, on
// adapter entries made by hand: the QoS type in use, type disagreements and
// the bandwidth budget.
#include "morix/adapterlist.h"
#include "coreutil_internal.h"
#include "morix/qos.h"
#include "morix/sdmdevice.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <optional>
#include <vector>

namespace {

constexpr std::uint16_t kQoSChip = 0x2261;  // chip type 25
constexpr std::uint32_t kPhysicalPortNumber = 2;

// What a virtual-port slot of the physical entry holds.
enum class Slot { vport, empty, unset_name, unlisted_name };

struct VPort {
    std::uint16_t id = 1;
    std::uint16_t type = 1;  // 0 by priority, 1 by bandwidth
    std::uint16_t value = 0;
    std::uint16_t enable = 1;
    Slot slot = Slot::vport;
};
constexpr VPort kEmpty{.slot = Slot::empty};
constexpr VPort kUnsetName{.slot = Slot::unset_name};
constexpr VPort kUnlistedName{.slot = Slot::unlisted_name};

VPort bandwidth(std::uint16_t id, std::uint16_t percent, std::uint16_t enable = 1) { return {id, 1, percent, enable}; }
VPort priority(std::uint16_t id, std::uint16_t level) { return {id, 0, level, 1}; }
VPort of_type(std::uint16_t type) { return {1, type, 0, 1}; }

void fill_wwn(std::uint8_t* wwn, std::uint8_t first, std::uint8_t n) {
    const std::uint8_t bytes[8] = {first, n, 0x00, 0x1e, 0x6b, 0x51, 0x00, 0x01};
    std::memcpy(wwn, bytes, sizeof bytes);
}

// A physical port whose adapter entry's slots hold the given virtual ports,
// each listed with an entry of its own (slot i's port names carry i + 4).
class QoSPort : public ::testing::Test {
protected:
    void TearDown() override { RemoveAllAdaptersFromAdapterList(); }

    void build(const std::vector<VPort>& slots, std::uint16_t chip = kQoSChip) {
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
            auto* name = static_cast<std::uint8_t*>(CoreZMalloc(ADAPTER_WWN_SIZE));
            ASSERT_NE(name, nullptr);
            physical.VPortWWPN[i] = name;
            if (v.slot == Slot::unset_name) continue;
            fill_wwn(name, 0x21, static_cast<std::uint8_t>(i + 4));
            if (v.slot == Slot::unlisted_name) continue;
            std::uint8_t node[8];
            fill_wwn(node, 0x20, static_cast<std::uint8_t>(i + 4));
            AdapterListEntry vport = entry(node, name);
            vport.InterfaceType = ADAPTER_INTERFACE_VIRTUAL;
            vport.vPortId = v.id;
            vport.QoSType = v.type;
            vport.QoSVal = v.value;
            vport.QoSSettingEnable = v.enable;
            ASSERT_EQ(AddNewAdapterToAdapterList(&vport), 0);
        }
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

    SDMDevice device_{};

private:
    static AdapterListEntry entry(const std::uint8_t* node, const std::uint8_t* port) {
        AdapterListEntry e{};
        std::memcpy(e.WWNN, node, ADAPTER_WWN_SIZE);
        std::memcpy(e.WWPN, port, ADAPTER_WWN_SIZE);
        std::memcpy(e.SerialNumber, "QS1", 4);
        e.BoundvSANId = 0xFFFF;
        return e;
    }
    std::vector<VPort> slots_;
};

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
    EXPECT_EQ(CheckVirtualPortsQoSType(nullptr), 8u);
    build({of_type(1)});
    SDMDevice fcoe_vport = device_;
    fcoe_vport.DeviceNodeProperty.InterfaceType = ADAPTER_INTERFACE_FCOE;
    EXPECT_EQ(CheckVirtualPortsQoSType(&fcoe_vport), 1u) << "an FCoE function is no virtual port";
    SDMDevice unlisted = device_;
    unlisted.DevicePortProperty.WWN[7] ^= 0xFF;
    EXPECT_EQ(CheckVirtualPortsQoSType(&unlisted), 0u);
}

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

TEST_F(QoSPort, BandwidthBudget) {
    EXPECT_EQ(GetDeviceMaxVportsSupportQOS(nullptr), 15u);
    struct Case {
        const char* what;
        std::vector<VPort> slots;
        std::vector<std::uint16_t> values;
    };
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
        for (const AdapterListEntry* vport : vport_entries()) EXPECT_EQ(vport->PhysicalPort, kPhysicalPortNumber);
    }
}

// Handing an over-budget port back to the bandwidth allocation is not built
// yet, so a test build stops there rather than carry on without it.
TEST_F(QoSPort, OverBudgetStopsATestBuild) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::vector<VPort> over_budget[] = {
        {bandwidth(1, 50), bandwidth(2, 40), bandwidth(3, 30)},
        {bandwidth(14, 90), bandwidth(1, 60)},
        {bandwidth(1, 70), priority(2, 5), priority(3, 40)},
    };
    for (const std::vector<VPort>& slots : over_budget) {
        build(slots);
        EXPECT_EXIT(AddjustVirtualPortsQoS(&device_), ::testing::KilledBySignal(SIGABRT), "");
    }
}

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

}  // namespace
