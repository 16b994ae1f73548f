// Virtual ports among the core device records (the VMware driver lists each
// NPIV port as a record of its own), the virtual-port limit and the user's
// virtual-port request.
#include "morix/adapterlist.h"
#include "coreutil_internal.h"
#include "morix/discovery.h"
#include "morix/npivcli.h"
#include "morix/sdmdevice.h"
#include "seams.h"

#include "bk_test_host.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <array>
#include <string>

namespace {

using bktest::json;
using brenik::testing::run_in_child;

// The three names differ in one byte each from the first: the NPIV port has 0x01 as its second
// byte, and the second port ends in 0x13 instead of 0x12. They must match the records discovered
// when a test passes no description of its own.
constexpr std::array<std::uint8_t, 8> kBuiltInPhysical = {0x21, 0x00, 0x00, 0x1e, 0x6b, 0x61, 0x04, 0x12};
constexpr std::array<std::uint8_t, 8> kBuiltInNpiv = {0x21, 0x01, 0x00, 0x1e, 0x6b, 0x61, 0x04, 0x12};
constexpr std::array<std::uint8_t, 8> kBuiltInSecondPort = {0x21, 0x00, 0x00, 0x1e, 0x6b, 0x61, 0x04, 0x13};

// Hosts of the hand-made description: physical port 1 (0x010100) carries
// virtual ports 2 (id 1) and 3 (id 15); port 4 is the board's second port.
// Adapter "VS0", listed first, has a virtual port 8 with id 1 under port 1's
// fabric address: only its serial number tells it apart.
constexpr std::uint32_t kPhysical = 1, kVPortId1 = 2, kVPortId15 = 3, kSecondPort = 4, kOtherAdapterVPort = 8;

// Port 8 of "VS0" and port 2 of "VS1" both have address 0x010101 and id 1, although port 8's own
// physical port sits at 0x050100. Seen from port 1 (0x010100), domain and area fit both virtual
// ports, so a lookup that ignored the serial number could return port 8, which comes first.
json vport_host() {
    using bktest::adapter;
    using bktest::function;
    using bktest::phys_port;
    using bktest::virt_port;
    const json other =
        adapter("VS0", 0x2261,
                json::array({function(0x40, 0, 0,
                                      json::array({phys_port(7, {{"port_id", 0x050100}}),
                                                   virt_port(kOtherAdapterVPort, 1, {{"port_id", 0x010101}})}))}));
    const json ours =
        adapter("VS1", 0x2261,
                json::array({function(0x41, 0, 0,
                                      json::array({phys_port(kPhysical, {{"port_id", 0x010100}}),
                                                   virt_port(kVPortId1, 1, {{"port_id", 0x010101}}),
                                                   virt_port(kVPortId15, 15, {{"port_id", 0x010102}})})),
                             function(0x41, 0, 1, json::array({phys_port(kSecondPort, {{"port_id", 0x010200}})}))}));
    return bktest::host(json::array({other, ours}));
}

// Replaces the source of the host facts, so the code under test sees a VMware kernel whatever
// machine runs the tests. The replacement lasts beyond the test that made it, which is why
// TearDown sets an empty source again.
void pin_vmware_kernel() {
    morix::seams::set_host_facts_source([] {
        return std::optional<morix::seams::HostFacts>(morix::seams::HostFacts{"VMkernel", "esx", "7.0.3", "x86_64"});
    });
}

// Returns the record in the core's device list itself, or null when no record has the name. Tests
// below edit such records in place to steer the lookup, and they compare results by pointer, not
// by content.
SDMDevice* core_port(const std::array<std::uint8_t, 8>& wwpn) { return FindSDMAPIAdapterByWWPN(wwpn.data()); }
SDMDevice* core_port(std::uint32_t host_no) { return core_port(bktest::wwn_bytes(0x21, host_no)); }

// GetAdapterSerialNo is given no buffer size, so the 32 bytes here have to be enough for the
// serial number and its terminator. The zero fill makes the result an empty string if nothing is
// written.
std::string serial_of(const SDMDevice* device) {
    char serial[32] = {};
    GetAdapterSerialNo(device, serial);
    return serial;
}

class VMwareVPortLookup : public ::testing::Test {
protected:
    void SetUp() override {
        pin_vmware_kernel();
        bksim::clear_injections();
        bksim::reset_state();
    }
    // A null description leaves the one already in force. The device list is emptied before the
    // new discovery, so records of an earlier one can't be found by name; pointers from core_port
    // must therefore be fetched after this call.
    void discover(const json* description) {
        if (description != nullptr) bktest::use_host(*description);
        RemoveAllDevicesFromDeviceList();
        CoreInitializeDevices();
    }
    void TearDown() override {
        RemoveAllDevicesFromDeviceList();
        bksim::use_default_description();
        morix::seams::set_host_facts_source({});
    }
};

TEST_F(VMwareVPortLookup, BuiltInNpivPortOfItsPhysicalPort) {
    discover(nullptr);
    const SDMDevice* physical = core_port(kBuiltInPhysical);
    const SDMDevice* npiv = core_port(kBuiltInNpiv);
    const SDMDevice* second = core_port(kBuiltInSecondPort);
    ASSERT_NE(physical, nullptr);
    ASSERT_NE(npiv, nullptr);
    ASSERT_NE(second, nullptr);
    // The serial number is read from the record instead of being written out, so this test depends
    // on the built-in port names but not on the built-in serial.
    const std::string serial = serial_of(physical);
    EXPECT_EQ(FindVMwareVirtualPort(physical, serial.c_str(), 1), npiv);
    // Index 0 doesn't stand for the physical port itself, and index 2 has no virtual port behind
    // it; both give null, not the nearest match.
    EXPECT_EQ(FindVMwareVirtualPort(physical, serial.c_str(), 0), nullptr);
    EXPECT_EQ(FindVMwareVirtualPort(physical, serial.c_str(), 2), nullptr);
    // The board's other port has another port index and fabric address.
    EXPECT_EQ(FindVMwareVirtualPort(second, serial.c_str(), 1), nullptr);
    // A virtual port is no physical port to look from.
    EXPECT_EQ(FindVMwareVirtualPort(npiv, serial.c_str(), 1), nullptr);
    EXPECT_EQ(FindVMwareVirtualPort(nullptr, serial.c_str(), 1), nullptr);
}

TEST_F(VMwareVPortLookup, VirtualPortsByIdAndAdapter) {
    const json description = vport_host();
    discover(&description);
    const SDMDevice* physical = core_port(kPhysical);
    ASSERT_NE(physical, nullptr);
    ASSERT_EQ(serial_of(physical), "VS1");
    // The table below takes its expected pointers from core_port. If one of these records were
    // missing, its expected value would be null and a lookup that also found nothing would pass
    // unnoticed.
    for (const std::uint32_t host_no : {kVPortId1, kVPortId15, kOtherAdapterVPort})
        ASSERT_NE(core_port(host_no), nullptr);
    struct Case {
        const char* what;
        const char* serial;
        std::uint32_t index;
        const SDMDevice* expected;
    };
    // The serial argument decides the adapter, not the physical port's own serial. Port 1 belongs
    // to "VS1", yet asking with "VS0" and id 1 gives port 8, because that port's address 0x010101
    // agrees with 0x010100 in domain and area.
    const Case cases[] = {
        {"id 1", "VS1", 1, core_port(kVPortId1)},
        {"id 15", "VS1", 15, core_port(kVPortId15)},
        {"serial without regard to case", "vs1", 15, core_port(kVPortId15)},
        {"no virtual port with id 2", "VS1", 2, nullptr},
        {"the other adapter's virtual port", "VS0", 1, core_port(kOtherAdapterVPort)},
        {"a serial of no adapter", "VS9", 1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(FindVMwareVirtualPort(physical, c.serial, c.index), c.expected);
    }
    // The second port shares domain and area but not the port index.
    EXPECT_EQ(FindVMwareVirtualPort(core_port(kSecondPort), "VS1", 1), nullptr);
}

TEST_F(VMwareVPortLookup, PhysicalPortWithoutFabricAddress) {
    const json description = vport_host();
    discover(&description);
    SDMDevice* physical = core_port(kPhysical);
    ASSERT_NE(physical, nullptr);
    std::array<std::uint8_t, 3> port_id{};
    // The address is saved and put back in the same record, so the null result and the later match
    // differ in nothing but these three bytes.
    std::copy_n(physical->DevicePortProperty.PortID, 3, port_id.begin());
    std::fill_n(physical->DevicePortProperty.PortID, 3, 0);
    EXPECT_EQ(FindVMwareVirtualPort(physical, "VS1", 1), nullptr);
    std::copy_n(port_id.begin(), 3, physical->DevicePortProperty.PortID);
    EXPECT_EQ(FindVMwareVirtualPort(physical, "VS1", 1), core_port(kVPortId1));
}

TEST_F(VMwareVPortLookup, AVirtualPortRecordOfThePhysicalInstanceNeverMatches) {
    const json description = vport_host();
    discover(&description);
    const SDMDevice* physical = core_port(kPhysical);
    SDMDevice* vport = core_port(kVPortId1);
    ASSERT_NE(physical, nullptr);
    ASSERT_NE(vport, nullptr);
    const std::uint32_t own_instance = vport->DeviceNumber;
    // Serial number, id and address still fit after this change; only the instance number now
    // equals the physical port's, and that alone must rule the record out. The original number is
    // restored because the record stays in the shared list.
    vport->DeviceNumber = physical->DeviceNumber;
    EXPECT_EQ(FindVMwareVirtualPort(physical, "VS1", 1), nullptr);
    vport->DeviceNumber = own_instance;
}

// Chip types whose NPIV ports may log in under another area need only the
// domain to agree; the chip type is the physical port's.
TEST_F(VMwareVPortLookup, AreaByChipType) {
    const json description = vport_host();
    discover(&description);
    SDMDevice* physical = core_port(kPhysical);
    SDMDevice* vport = core_port(kVPortId1);
    ASSERT_NE(physical, nullptr);
    ASSERT_NE(vport, nullptr);
    const std::uint16_t own_device_id = physical->DeviceChipProperty.DeviceID;
    std::uint8_t* vport_id = vport->DevicePortProperty.PortID;
    // The lookup sees device_id, through the physical port's record. The chip_type member only
    // labels a failing case.
    struct Case {
        std::uint16_t device_id;
        int chip_type;
        bool area_differs, domain_differs;
        bool matches;
    };
    // In the first row the virtual port's address starts 01 07 against the physical port's 01 01:
    // 0x8001 ignores the area, so it matches. The same address under 0x2532 or 0x2261 doesn't. The
    // last row starts 02 01 and fails even for 0x8001, since the domain always counts.
    const Case cases[] = {
        {0x8001, 15, true, false, true},  {0x8021, 17, true, false, true},  {0x8031, 21, true, false, true},
        {0x8041, 26, true, false, true},  {0x2532, 12, true, false, false}, {0x2261, 25, true, false, false},
        {0x2261, 25, false, false, true}, {0x8001, 15, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "chip type " << c.chip_type << " area differs " << c.area_differs
                                        << " domain differs " << c.domain_differs);
        physical->DeviceChipProperty.DeviceID = c.device_id;
        // Bytes 0 and 1 are domain and area. Both are rewritten for each case, so no value carries
        // over from the case before.
        vport_id[0] = c.domain_differs ? 0x02 : 0x01;
        vport_id[1] = c.area_differs ? 0x07 : 0x01;
        EXPECT_EQ(FindVMwareVirtualPort(physical, "VS1", 1), c.matches ? vport : nullptr);
    }
    physical->DeviceChipProperty.DeviceID = own_device_id;
    vport_id[0] = 0x01;
    vport_id[1] = 0x01;
}

TEST(VPortLimit, LoweredToWhatTheDriverTakesForGood) {
    // The limit is process-wide and this test lowers it, so the steps run in a child and the other
    // tests keep the original value.
    const auto result = run_in_child([] {
        CHILD_CHECK(g_MaxNoVPorts == MORIX_MAX_VPORTS && GetMaxSupportedNoVports() == 126);
        SetMaxSupportedVPortsByDriver(nullptr, nullptr);
        CHILD_CHECK(g_MaxNoVPorts == 63 && GetMaxVports(nullptr) == 63);
        // Naming a driver version after the limit has dropped to 63 doesn't raise it again. An
        // explicit SetMaxSupportedNoVports still changes it, as the value 20 below shows.
        SetMaxSupportedVPortsByDriver(nullptr, "10.02.09.00-k");
        CHILD_CHECK(GetMaxSupportedNoVports() == 63);
        SetMaxSupportedNoVports(20);
        CHILD_CHECK(GetMaxVports(nullptr) == 20);
        return 0;
    });
    EXPECT_EQ(result.exit_code, 0) << result.stderr_text;
}

TEST(UserVPortRequest, FreedAndForgotten) {
    FreeUserVportOptions();  // nothing to free
    EXPECT_EQ(g_UserVPortOption, nullptr);
    // The record comes from CoreZMalloc because FreeUserVportOptions, not the test, releases it.
    // The pointer must be null afterwards, or the next call would free the same memory again.
    g_UserVPortOption = static_cast<UserVPortOption*>(CoreZMalloc(sizeof(UserVPortOption)));
    ASSERT_NE(g_UserVPortOption, nullptr);
    g_UserVPortOption->iCmdType = 1;
    FreeUserVportOptions();
    EXPECT_EQ(g_UserVPortOption, nullptr);
}

}  // namespace
