// The port through which a multi-port adapter's flash is written, chosen
// over hand-built records in the tool device list, and the PCI address
// helpers it rests on.
#include "morix/regionaccess.h"
#include "morix/sdmdevice.h"

#include "bk_test_host.h"
#include "bksim/control.h"
#include "brenik/testing/gtest_child.h"
#include "brenik/timeseam.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace {

constexpr std::uint16_t kSharedFlashChip = 0x2532;  // chip type 12
constexpr std::uint16_t kOwnFlashChip = 0x2312;     // chip type 4
constexpr std::uint16_t kCheckedVendor = 0x1137;
constexpr std::uint16_t kCheckedSystem = 0x004A;
constexpr int kNoPort = 0x7FFF;  // no handle behind it: serials come from the records

struct PortSpec {
    const char* serial;
    std::uint8_t port_number;
    std::uint32_t instance;
    std::uint8_t wwpn_last;
    std::uint16_t bus = 0x41;
    std::uint16_t slot = 0;  // device << 3 | function
    bool virtual_port = false;
};

// Records made as discovery makes them, with the fields the choice reads.
class PortList {
public:
    explicit PortList(const std::vector<PortSpec>& specs) {
        for (const PortSpec& spec : specs) records_.push_back(make(spec));
        for (std::size_t i = 0; i + 1 < records_.size(); ++i) records_[i]->Next = records_[i + 1].get();
        SDMDeviceList* list = GetMyDeviceList();
        list->Head = records_.empty() ? nullptr : records_.front().get();
        list->Tail = records_.empty() ? nullptr : records_.back().get();
        list->Count = static_cast<std::uint32_t>(records_.size());
    }
    ~PortList() {
        SDMDeviceList* list = GetMyDeviceList();
        list->Head = list->Tail = nullptr;
        list->Count = 0;
    }
    PortList(const PortList&) = delete;
    PortList& operator=(const PortList&) = delete;

    SDMDevice* operator[](std::size_t i) const { return records_.at(i).get(); }

private:
    static std::unique_ptr<SDMDevice> make(const PortSpec& spec) {
        auto d = std::make_unique<SDMDevice>();
        d->DeviceHandle = kNoPort;
        d->DeviceNumber = spec.instance;
        d->DeviceChipProperty.DeviceID = kSharedFlashChip;
        d->DeviceChipProperty.PortNumber = spec.port_number;
        d->DeviceChipProperty.PciBusNumber = spec.bus;
        d->DeviceChipProperty.PciSlotNumber = spec.slot;
        std::snprintf(reinterpret_cast<char*>(d->DeviceNodeProperty.SerialNumber),
                      sizeof d->DeviceNodeProperty.SerialNumber, "%s", spec.serial);
        std::snprintf(reinterpret_cast<char*>(d->DeviceNodeProperty.Model), sizeof d->DeviceNodeProperty.Model, "BK-%s",
                      spec.serial);
        d->DeviceNodeProperty.InterfaceType = spec.virtual_port ? 3 : 1;
        const std::array<std::uint8_t, 8> wwpn = bktest::wwn_bytes(0x21, spec.wwpn_last);
        std::memcpy(d->DevicePortProperty.WWN, wwpn.data(), wwpn.size());
        return d;
    }

    std::vector<std::unique_ptr<SDMDevice>> records_;
};

// In a new process, with an empty simulated host (the serial lookups ask
// the library and fall back to the records' own).
void in_child(const std::function<void()>& body) {
    brenik::testing::expect_in_child([&] {
        brenik::timeseam::enable_virtual();
        bktest::use_host(bktest::host(bktest::json::array()));
        bksim::reset_state();
        body();
    });
}

TEST(RegionPortChoice, TheGivenRecordWithoutASibling) {
    in_child([] {
        EXPECT_EQ(FindSDMDeviceToUpdateFlash(nullptr), nullptr);
        // Port 0 with a sequence number naming port 1, which is there.
        PortList ports({{"SER1", 0, 0, 1}, {"SER1", 1, 1, 2}});
        ports[0]->DeviceFlashSequenceNumber = 2;
        // A chip with a flash per port.
        ports[0]->DeviceChipProperty.DeviceID = kOwnFlashChip;
        EXPECT_EQ(FindSDMDeviceToUpdateFlash(ports[0]), ports[0]);
        ports[0]->DeviceChipProperty.DeviceID = kSharedFlashChip;
        // An odd port number: the port itself.
        ports[1]->DeviceFlashSequenceNumber = 1;
        EXPECT_EQ(FindSDMDeviceToUpdateFlash(ports[1]), ports[1]);
        // As discovery leaves the sequence number (0): no port is named.
        ports[0]->DeviceFlashSequenceNumber = 0;
        EXPECT_EQ(FindSDMDeviceToUpdateFlash(ports[0]), ports[0]);
    });
}

// The sibling named by the sequence number, and what rules a candidate out.
TEST(RegionPortChoice, SiblingBySequenceNumber) {
    in_child([] {
        struct Case {
            const char* name;
            std::vector<PortSpec> list;  // the given record is the first
            bool checked_adapter;        // sub-vendor 0x1137, sub-system 0x004A
            int chosen;                  // index in the list, -1 for the given record
        };
        const Case cases[] = {
            {"sibling", {{"SER1", 2, 0, 1}, {"SER1", 1, 1, 2}}, false, 1},
            {"serial differing in case", {{"ser1", 2, 0, 1}, {"SER1", 1, 1, 2}}, false, 1},
            {"other serial", {{"SER1", 2, 0, 1}, {"SER2", 1, 1, 2}}, false, -1},
            {"other port number", {{"SER1", 2, 0, 1}, {"SER1", 3, 1, 2}}, false, -1},
            {"same port name", {{"SER1", 2, 0, 1}, {"SER1", 1, 1, 1}}, false, -1},
            {"same instance", {{"SER1", 2, 0, 1}, {"SER1", 1, 0, 2}}, false, -1},
            {"virtual port skipped",
             {{"SER1", 2, 0, 1}, {"SER1", 1, 1, 2, 0x41, 0, true}, {"SER1", 1, 2, 3}},
             false,
             2},
            {"first of two", {{"SER1", 2, 0, 1}, {"SER1", 1, 1, 2}, {"SER1", 1, 2, 3}}, false, 1},
            // On the checked adapter the sibling must sit on the same PCI
            // device, at a function not above the given one's.
            {"checked: other bus",
             {{"SER1", 2, 0, 1, 0x41, 1}, {"SER1", 1, 1, 2, 0x42, 0}, {"SER1", 1, 2, 3, 0x41, 0}},
             true,
             2},
            {"checked: higher function", {{"SER1", 2, 0, 1, 0x41, 1}, {"SER1", 1, 1, 2, 0x41, 2}}, true, -1},
            {"checked: other bus, unchecked adapter",
             {{"SER1", 2, 0, 1, 0x41, 1}, {"SER1", 1, 1, 2, 0x42, 0}},
             false,
             1},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            PortList ports(c.list);
            SDMDevice* given = ports[0];
            given->DeviceFlashSequenceNumber = 2;  // port 1 writes the flash
            if (c.checked_adapter) {
                given->DeviceChipProperty.SubVendorID = kCheckedVendor;
                given->DeviceChipProperty.SubSystemID = kCheckedSystem;
            }
            const SDMDevice* expected = c.chosen < 0 ? given : ports[static_cast<std::size_t>(c.chosen)];
            EXPECT_EQ(FindSDMDeviceToUpdateFlash(given), expected);
        }
    });
}

TEST(RegionPortChoice, PciAddress) {
    struct Case {
        std::uint16_t bus;
        std::uint16_t slot;
        std::uint8_t want_bus;
        std::uint8_t want_device;
        std::uint8_t want_function;
    };
    const Case cases[] = {
        {0x41, 0x00, 0x41, 0, 0},
        {0x41, 0x0B, 0x41, 1, 3},
        {0x1FF, 0x1FF, 0xFF, 0x1F, 7},  // only the low bytes count
        {0x00, 0xF8, 0x00, 0x1F, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slot);
        SDMDevice d{};
        d.DeviceChipProperty.PciBusNumber = c.bus;
        d.DeviceChipProperty.PciSlotNumber = c.slot;
        std::uint8_t bus = 0xEE;
        std::uint8_t device = 0xEE;
        std::uint8_t function = 0xEE;
        GetPCIBusDevFuncNumbers(&d, &bus, &device, &function);
        EXPECT_EQ(bus, c.want_bus);
        EXPECT_EQ(device, c.want_device);
        EXPECT_EQ(function, c.want_function);
    }
    std::uint8_t bus = 0xEE;
    GetPCIBusDevFuncNumbers(nullptr, &bus, nullptr, nullptr);
    EXPECT_EQ(bus, 0);
}

TEST(RegionPortChoice, SameDevice) {
    struct Case {
        const char* name;
        std::uint16_t candidate_bus, candidate_slot;
        std::uint16_t reference_bus, reference_slot;
        std::uint32_t result;
    };
    const Case cases[] = {
        {"same function", 0x41, 0x09, 0x41, 0x09, 0},
        {"lower function", 0x41, 0x08, 0x41, 0x09, 0},
        {"higher function", 0x41, 0x0A, 0x41, 0x09, 0xFFFFFFFF},
        {"other device", 0x41, 0x10, 0x41, 0x09, 0xFFFFFFFF},
        {"other bus", 0x42, 0x08, 0x41, 0x09, 0xFFFFFFFF},
        {"bus high byte ignored", 0x141, 0x08, 0x41, 0x09, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SDMDevice candidate{};
        SDMDevice reference{};
        candidate.DeviceChipProperty.PciBusNumber = c.candidate_bus;
        candidate.DeviceChipProperty.PciSlotNumber = c.candidate_slot;
        reference.DeviceChipProperty.PciBusNumber = c.reference_bus;
        reference.DeviceChipProperty.PciSlotNumber = c.reference_slot;
        EXPECT_EQ(IsReallyTheSameDevice(&candidate, &reference), c.result);
    }
    SDMDevice any{};
    EXPECT_EQ(IsReallyTheSameDevice(nullptr, &any), 0xFFFFFFFFu);
    EXPECT_EQ(IsReallyTheSameDevice(&any, nullptr), 0xFFFFFFFFu);
}

}  // namespace
