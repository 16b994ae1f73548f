// The adapter-entry build over the simulated host: which ports become tool-list
// records and entries, the FCoE-function twins, support from the adapter
// properties file and the family switches, virtual-port QoS settings, the
// entry model and the marking of tape libraries.
#include "morix/rebuild.h"

#include "brenik/testing/gtest_child.h"
#include "morix/discovery.h"
#include "morix/npivcli.h"
#include "morix/optionstate.h"
#include "rebuild_host.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

using bktest::adapter;
using bktest::function;
using bktest::json;
using bktest::phys_port;
using bktest::virt_port;
using rbtest::entry_of;
using rbtest::tool_port;

// Builds an adapter with a single function that holds one physical port. Tests find the port's
// record and entry again by host_no, so each adapter of a simulated host takes its own host_no and
// its own bus. Settings of the adapter itself, such as sub_system_id or model, go in through
// extra.
json one_port_adapter(const std::string& serial, int device_id, std::uint32_t host_no, int bus,
                      json extra = json::object()) {
    return adapter(serial, device_id, json::array({function(bus, 0, 0, json::array({phys_port(host_no)}))}),
                   std::move(extra));
}

TEST(PortSpeed, CodesSpellGigabits) {
    // The hex digits of a known code read as the decimal speed: 0x16 gives 16 and 0x128 gives 128,
    // not 22 and 296. Codes below 0x10 read the same either way. 0x40, 0x3 and 0 are no known
    // speeds and come back unchanged, so 0x40 stays 64 and does not become 40.
    const std::pair<std::uint32_t, std::uint32_t> cases[] = {
        {0x1, 1},   {0x2, 2},   {0x4, 4},     {0x8, 8},     {0x10, 10}, {0x16, 16}, {0x20, 20},
        {0x32, 32}, {0x64, 64}, {0x128, 128}, {0x40, 0x40}, {0x3, 3},   {0, 0},
    };
    for (const auto& [code, gbps] : cases) EXPECT_EQ(ConvertPortSpeedToDecimal(code), gbps) << std::hex << code;
}

TEST(EntryFromRecord, NoDeviceLeavesTheEntryAlone) {
    AdapterListEntry entry{};
    // The fill makes any write visible, even one that only clears a field. It stops short of
    // VPortWWPN, so the port-name pointers stay null instead of holding a garbage address.
    std::memset(&entry, 0x5A, offsetof(AdapterListEntry, VPortWWPN));
    AdapterListEntry before = entry;
    EXPECT_EQ(CreateAdapterEntryFromSDMDevice(nullptr, &entry), 8);
    // The comparison covers the whole struct, the zeroed part from VPortWWPN on included, so the
    // call with a null device may neither fill in fields nor allocate name slots.
    EXPECT_EQ(std::memcmp(&entry, &before, sizeof entry), 0);
}

class EntryBuild : public rbtest::RebuildTest {};

// Ports left out of both lists: unnamed ports always, the first two chip
// types and target-mode boards by preference. (The FC library offers no
// port of chip types 0 to 7: live records take those chips' device ids.)
TEST_F(EntryBuild, PortsLeftOutByNameChipAndPreference) {
    // The last figure before the options is the bus, the one before it the host number, and the
    // expected lists below name ports by host number. Ports 3, 4 and 5 start as ordinary 0x2261
    // ports and get their old chip ids only once the records exist.
    const json host = bktest::host(json::array({
        one_port_adapter("A-PLAIN", 0x2261, 1, 0x20),
        adapter("B-UNNAMED", 0x2261,
                json::array({function(0x21, 0, 0,
                                      json::array({phys_port(2, {{"wwnn", "00:00:00:00:00:00:00:00"},
                                                                 {"wwpn", "00:00:00:00:00:00:00:00"}})}))})),
        one_port_adapter("C-CHIP0", 0x2261, 3, 0x22),
        one_port_adapter("D-CHIP1", 0x2261, 4, 0x23),
        one_port_adapter("E-CHIP2", 0x2261, 5, 0x24),
        one_port_adapter("F-TARGET", 0x2081, 6, 0x25, {{"sub_system_id", "0x02F9"}}),
        one_port_adapter("G-CHIP27", 0x2081, 7, 0x26),
    }));
    struct Case {
        const char* preferences;
        std::vector<unsigned> listed;
    };
    // Port 2 has an all-zero name and is missing from every row. By default only target-mode port
    // 6 is dropped besides it; the second row also drops ports 3 and 4 (0x2100 and 0x2200) but
    // keeps port 5 (0x2300), and the third brings port 6 back.
    const Case cases[] = {
        {"", {1, 3, 4, 5, 7}},
        {"node.hba.bkafc1x.support.disable=1\n", {1, 5, 7}},
        {"node.hba.subsystem.targetmode.enable=1\n", {1, 3, 4, 5, 6, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.preferences);
        // The device list and the entry list are global state, so each case builds them in a child
        // of its own and leaves nothing behind for the next one.
        brenik::testing::expect_in_child([&] {
            use(host, rbtest::kOtherRelease, c.preferences);
            ASSERT_EQ(CoreInitializeDevices(), 0);
            const std::pair<std::uint32_t, std::uint16_t> old_chips[] = {{3, 0x2100}, {4, 0x2200}, {5, 0x2300}};
            // The ids have to change after CoreInitializeDevices has made the records and before
            // BuildTUVODevices reads them to decide which ports to list.
            for (const auto& [host_no, device_id] : old_chips)
                rbtest::core_port(host_no)->DeviceChipProperty.DeviceID = device_id;
            EXPECT_EQ(BuildTUVODevices(), 0);
            // The filters work on the tool list and the entries only: all seven ports, the unnamed
            // one included, remain in the core device list.
            EXPECT_EQ(GetDeviceList()->Count, 7u);
            EXPECT_EQ(rbtest::tool_order(), c.listed);
            EXPECT_EQ(rbtest::entry_order(), c.listed);
        });
    }
}

// The first and third ports of the FCoE engine family get an FCoE-function
// twin after them; the twin's entry is the port's own, so only the port has
// one.
TEST_F(EntryBuild, EveryOtherFcoeEnginePortGetsAnFcoeFunction) {
    const json tamsin = {{"sub_system_id", "0x010E"}};
    use(bktest::host(
        json::array({one_port_adapter("T1", 0x8432, 1, 0x20, tamsin), one_port_adapter("T2", 0x8432, 2, 0x21, tamsin),
                     one_port_adapter("T3", 0x8432, 3, 0x22, tamsin)})));
    // Cleared first, so that the 1 checked after the rebuild can only have been set by it.
    bHasOrvelDevice = 0;
    EXPECT_EQ(TUVOReinitializeDevices(), 0);
    EXPECT_EQ(bHasOrvelDevice, 1);
    std::vector<std::pair<unsigned, unsigned>> listed;
    // Each record is noted as the last byte of its port name, which is the host number here, and
    // its interface type. A twin has the same name byte as its port and differs by type 4 instead
    // of 1.
    for (const SDMDevice* d = GetMyDeviceList()->Head; d != nullptr; d = d->Next)
        listed.emplace_back(d->DevicePortProperty.WWN[7], d->DeviceNodeProperty.InterfaceType);
    // Ports 1 and 3 are each followed directly by their twin, while port 2 has none: five records
    // in the tool list for three ports, but three entries.
    const std::vector<std::pair<unsigned, unsigned>> expected = {{1, 1}, {1, 4}, {2, 1}, {3, 1}, {3, 4}};
    EXPECT_EQ(listed, expected);
    EXPECT_EQ(rbtest::entry_order(), (std::vector<unsigned>{1, 2, 3}));
}

// EnableStatus and Description from the properties file's line of the
// port's subsystem ids, and the family switches.
TEST_F(EntryBuild, SupportFromThePropertiesFileAndTheFamilySwitches) {
    const json host = bktest::host(json::array({
        one_port_adapter("A", 0x2261, 1, 0x20, {{"sub_system_id", "0x0105"}}),
        one_port_adapter("B", 0x2261, 2, 0x21, {{"sub_system_id", "0x0205"}}),
        one_port_adapter("C", 0x2031, 3, 0x22, {{"sub_system_id", "0x0300"}}),
        one_port_adapter("D", 0x8021, 4, 0x23, {{"sub_system_id", "0x0301"}}),
        one_port_adapter("E", 0x2261, 5, 0x24, {{"sub_system_id", "0x0302"}}),
        one_port_adapter("F", 0x2261, 6, 0x25, {{"sub_system_id", "0x0303"}}),
    }));
    const std::string properties =
        "0x0105,0x1E6B,0x2261,Board A,TRUE\n"
        "0x205,0x1E6B,0x2261,Board B,TRUE\n"  // the id is compared as "0x%04X" text
        "0x0300,0x1E6B,0x2031,Board C,FALSE\n"
        "0x0301,0x1E6B,0x8021,Board D,FALSE\n"
        "0x0302,0x1E6B,0x2431,Board E,TRUE\n"
        "0x0303,0x1E6B,0x2261,Board F\n";  // three commas: no entry
    // With file false the host gets no properties file at all, which is not the same as a file
    // without a matching line. The two switches are turned on together in these cases.
    struct Case {
        const char* name;
        bool file;
        int wenna, k4x;
        std::vector<unsigned> enabled;  // A to F
    };
    // Only A is enabled by its line. C and D have lines that say FALSE, yet the switches enable
    // them with or without the file. E stays at 0 although its line says TRUE, and B and F have no
    // usable line.
    const Case cases[] = {
        {"file", true, 0, 0, {1, 0, 0, 0, 0, 0}},
        {"file and switches", true, 1, 1, {1, 0, 1, 1, 0, 0}},
        {"switches only", false, 1, 1, {0, 0, 1, 1, 0, 0}},
        {"nothing", false, 0, 0, {0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        brenik::testing::expect_in_child([&] {
            use(host, rbtest::kOtherRelease, "", c.file ? std::optional<std::string>(properties) : std::nullopt);
            bEnableWenna = c.wenna;
            bEnableK4X = c.k4x;
            // The FC library loads no 0x2431 port: a live record takes its id.
            ASSERT_EQ(CoreInitializeDevices(), 0);
            rbtest::core_port(5)->DeviceChipProperty.DeviceID = 0x2431;
            EXPECT_EQ(BuildTUVODevices(), 0);
            std::vector<unsigned> enabled;
            for (std::uint32_t host_no = 1; host_no <= 6; ++host_no) {
                const AdapterListEntry* e = entry_of(host_no);
                EXPECT_NE(e, nullptr) << host_no;
                // 99 stands in for a missing entry, so the vector keeps six elements and the
                // comparison still shows which port failed.
                enabled.push_back(e != nullptr ? e->EnableStatus : 99);
            }
            EXPECT_EQ(enabled, c.enabled);
            // One enabled entry is enough for DetectSupportedAdapter to return 1; only the case
            // without file and switches expects 0.
            const bool any = std::find(c.enabled.begin(), c.enabled.end(), 1u) != c.enabled.end();
            EXPECT_EQ(DetectSupportedAdapter(), any ? 1 : 0);
            if (c.file) {
                EXPECT_STREQ(entry_of(1)->Description, "Board A");
                // The description does not depend on support: E carries the text of its line while
                // its EnableStatus is 0. B's stays empty because "0x205" in the file is not the
                // text "0x0205" made from its id.
                EXPECT_STREQ(entry_of(5)->Description, "Board E");
                EXPECT_STREQ(entry_of(2)->Description, "");
            } else {
                EXPECT_STREQ(entry_of(1)->Description, "");
            }
        });
    }
}

TEST_F(EntryBuild, ConvergedAdapterEntryCarriesItsMacAddress) {
    use(bktest::host(json::array({one_port_adapter("CNA", 0x8031, 1, 0x20)})));
    bFoundFcoEDevice = 0;
    EXPECT_EQ(TUVOReinitializeDevices(), 0);
    EXPECT_EQ(bFoundFcoEDevice, 1);
    std::uint8_t mac[6] = {};
    // The expected address is read from the tool-list record after the rebuild, so the check is
    // that entry and record agree, not that the address has a fixed value.
    ASSERT_EQ(GetDeviceMacAddress(tool_port(1), mac), 0);
    const AdapterListEntry* e = entry_of(1);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(std::memcmp(e->ENodeMacAddress, mac, sizeof mac), 0);
}

// A virtual port's entry: ids at or above the QoS limit (15) carry no QoS
// value and are marked 2; below it the record's own QoS value stays. The
// physical port has no virtual SAN and its QoS settings cleared.
TEST_F(EntryBuild, VirtualPortQoSSettingsByVirtualPortId) {
    use(bktest::host(json::array({adapter(
        "VP", 0x2261,
        json::array({function(0x20, 0, 0,
                              json::array({phys_port(1), virt_port(2, 1, {{"port_id", 0x010101}, {"speed", "0x16"}}),
                                           virt_port(3, 15, {{"port_id", 0x010102}})}))}))})));
    ASSERT_EQ(CoreInitializeDevices(), 0);
    struct Case {
        std::uint32_t host_no;
        std::uint16_t vport_id, qos_value, enable;
    };
    // Both ports get the same QoS type and value in their records, so the outcome depends on the
    // virtual port id alone: id 1 keeps 40 with mark 0, id 15 ends with value 0 and mark 2. The
    // type stays 1 for both.
    for (const Case& c : {Case{2, 1, 40, 0}, Case{3, 15, 0, 2}}) {
        SCOPED_TRACE(c.host_no);
        SDMDevice* vport = rbtest::core_port(c.host_no);
        ASSERT_NE(vport, nullptr);
        vport->DeviceVPortQoSType = 1;
        vport->DeviceVPortQoSValue = 40;
        AdapterListEntry entry{};
        ASSERT_EQ(CreateAdapterEntryFromSDMDevice(vport, &entry), 0);
        EXPECT_EQ(entry.vPortId, c.vport_id);
        EXPECT_EQ(entry.QoSType, 1);
        EXPECT_EQ(entry.QoSVal, c.qos_value);
        EXPECT_EQ(entry.QoSSettingEnable, c.enable);
        EXPECT_EQ(entry.InterfaceType, ADAPTER_INTERFACE_VIRTUAL);
        EXPECT_EQ(entry.BoundvSANId, 0xFFFF);
        // Only this port was given a speed; its code "0x16" has to arrive in the entry as 16.
        if (c.host_no == 2) {
            EXPECT_EQ(entry.PortSpeed, 16u);
        }
        // Virtual ports get empty port-name slots of their own.
        EXPECT_NE(entry.VPortWWPN[0], nullptr);
        EXPECT_FALSE(IsWwpnValid(entry.VPortWWPN[0]));
        // The entry lives on the stack but its port-name slots do not. Copying its bytes, pointers
        // included, onto an entry from CreateNewAdapter lets DeleteAdapter dispose of them. Both
        // structs then hold the same pointers, so entry must not be used after the delete.
        AdapterListEntry* owned = CreateNewAdapter();
        std::memcpy(owned, &entry, sizeof entry);
        DeleteAdapter(owned);
    }
    AdapterListEntry physical{};
    // Preset to 2, so that the 0 checked below shows the call clears the mark of a physical port
    // and does not merely leave it alone.
    physical.QoSSettingEnable = 2;
    ASSERT_EQ(CreateAdapterEntryFromSDMDevice(rbtest::core_port(1), &physical), 0);
    EXPECT_EQ(physical.QoSSettingEnable, 0);
    EXPECT_EQ(physical.BoundvSANId, 0xFFFF);
    EXPECT_EQ(physical.InterfaceType, ADAPTER_INTERFACE_PHYSICAL);
    AdapterListEntry* owned = CreateNewAdapter();
    std::memcpy(owned, &physical, sizeof physical);
    DeleteAdapter(owned);
}

// The same marks survive the whole rebuild, where the virtual ports are
// listed under the VMware driver.
TEST_F(EntryBuild, VirtualPortEntriesOfTheRebuild) {
    use(bktest::host(json::array(
            {adapter("VP", 0x2261,
                     json::array({function(0x20, 0, 0,
                                           json::array({phys_port(1), virt_port(2, 1, {{"port_id", 0x010101}}),
                                                        virt_port(3, 15, {{"port_id", 0x010102}})}))}))})),
        rbtest::kVmwareRelease);
    ASSERT_EQ(TUVOReinitializeDevices(), 0);
    EXPECT_EQ(rbtest::tool_order(), (std::vector<unsigned>{1, 2, 3}));
    const AdapterListEntry* low = entry_of(2);
    const AdapterListEntry* high = entry_of(3);
    ASSERT_TRUE(low != nullptr && high != nullptr);
    EXPECT_EQ(low->QoSSettingEnable, 0);
    EXPECT_EQ(high->QoSSettingEnable, 2);
    EXPECT_EQ(high->QoSVal, 0);
    const AdapterListEntry* physical = entry_of(1);
    ASSERT_NE(physical, nullptr);
    // The slots of the physical port's entry are indexed by virtual port id, not by order of
    // discovery: host 2 with id 1 fills slot 1 and host 3 with id 15 fills slot 15, while slot 0
    // stays empty.
    EXPECT_TRUE(rbtest::same_wwn(physical->VPortWWPN[1], bktest::wwn_bytes(0x21, 2)));
    EXPECT_TRUE(rbtest::same_wwn(physical->VPortWWPN[15], bktest::wwn_bytes(0x21, 3)));
    EXPECT_FALSE(IsWwpnValid(physical->VPortWWPN[0]));
}

// Under the VMware driver the ports of two adapters at the same port index
// have virtual ports of the same ids: each physical port gets its own
// adapter's, by serial number and fabric address, in its entry and behind
// it in the tool list.
TEST_F(EntryBuild, VirtualPortsOfTheSameIdOnTwoAdaptersStayWithTheirOwn) {
    const auto adapter_with_vports = [](const std::string& serial, std::uint32_t physical, int bus) {
        // The shift keeps the fabric addresses of the two adapters apart while their virtual port
        // ids, 1 and 7, are the same. For physical port 4 it adds 0x400, which gives 0x010401 and
        // 0x010402; for port 1 the addresses are 0x010101 and 0x010102.
        const std::uint32_t area = physical << 8;
        return adapter(serial, 0x2261,
                       json::array({function(bus, 0, 0,
                                             json::array({phys_port(physical),
                                                          virt_port(physical + 1, 1, {{"port_id", 0x010001 + area}}),
                                                          virt_port(physical + 2, 7, {{"port_id", 0x010002 + area}})}))}));
    };
    use(bktest::host(json::array({adapter_with_vports("VA", 1, 0x20), adapter_with_vports("VB", 4, 0x21)})),
        rbtest::kVmwareRelease);
    ASSERT_EQ(TUVOReinitializeDevices(), 0);
    EXPECT_EQ(rbtest::tool_order(), (std::vector<unsigned>{1, 2, 3, 4, 5, 6}));
    for (const std::uint32_t physical : {1u, 4u}) {
        SCOPED_TRACE(physical);
        const AdapterListEntry* entry = entry_of(physical);
        ASSERT_NE(entry, nullptr);
        // For physical port 4, slot 1 must name port 5 and slot 7 port 6. Had the ports been
        // matched by id alone, the names of ports 2 and 3 could turn up here.
        EXPECT_TRUE(rbtest::same_wwn(entry->VPortWWPN[1], bktest::wwn_bytes(0x21, physical + 1)));
        EXPECT_TRUE(rbtest::same_wwn(entry->VPortWWPN[7], bktest::wwn_bytes(0x21, physical + 2)));
        EXPECT_FALSE(IsWwpnValid(entry->VPortWWPN[2]));
    }
}

// The entry's model keeps 31 characters and its terminator; an Ulmo model
// without "-S" is cut to 29 characters for it, in the first entries as in
// the final ones.
TEST_F(EntryBuild, ModelTextFitsItsFieldWithTheUlmoSuffix) {
    const std::string full(32, 'M');
    // Also 32 characters long, but with "-S" in the middle, which is enough for the model to get
    // no second suffix.
    const std::string with_suffix = std::string(20, 'M') + "-S" + std::string(10, 'M');
    const json host = bktest::host(json::array({
        one_port_adapter("U1", 0x2532, 1, 0x20, {{"sub_system_id", "0x0170"}, {"model", full}}),
        one_port_adapter("U2", 0x2532, 2, 0x21, {{"sub_system_id", "0x0170"}, {"model", with_suffix}}),
        one_port_adapter("P3", 0x2532, 3, 0x22, {{"model", full}}),
    }));
    struct Case {
        std::uint32_t host_no;
        std::string first, final;
    };
    // U1 comes to 29 characters plus "-S", 31 in all, in both rounds. The models that get no
    // suffix are cut to 29 characters in the first entries and to 31 in the final ones.
    const Case cases[] = {
        {1, std::string(29, 'M') + "-S", std::string(29, 'M') + "-S"},
        {2, with_suffix.substr(0, 29), with_suffix.substr(0, 31)},
        {3, std::string(29, 'M'), std::string(31, 'M')},
    };
    use(host);
    ASSERT_EQ(CoreInitializeDevices(), 0);
    SDMDevice* chain = SortAdapterList(GetDeviceList());
    for (const Case& c : cases) {
        const AdapterListEntry* e = entry_of(c.host_no);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(std::string(e->Model, strnlen(e->Model, sizeof e->Model)), c.first) << c.host_no;
    }
    // The chain returned by SortAdapterList has to be released by the caller. Emptying the entry
    // list as well means the second round reads entries made by the rebuild, not leftovers of the
    // first.
    CloneFreeTUVODeviceList(chain);
    RemoveAllAdaptersFromAdapterList();

    ASSERT_EQ(TUVOReinitializeDevices(), 0);
    for (const Case& c : cases) {
        const AdapterListEntry* e = entry_of(c.host_no);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(std::string(e->Model, strnlen(e->Model, sizeof e->Model)), c.final) << c.host_no;
        // strnlen returns the full field size when it finds no terminator, so a smaller result
        // proves that the terminator is inside the field.
        EXPECT_LT(strnlen(e->Model, sizeof e->Model), sizeof e->Model);
    }
}

// Tape libraries of the "RDX2" line are shown as array controllers with
// direct-access LUNs.
TEST_F(EntryBuild, RdxTargetsReadAsArrayControllers) {
    const json tape_luns = json::array({{{"lun", 0}, {"device_type", 1}, {"product", "RDX2-DRIVE"}},
                                        {{"lun", 1}, {"device_type", 1}, {"product", "RDX2-DRIVE"}}});
    const json tape_target = {{"kind", "scsi_target"},
                              {"wwnn", "50:00:00:00:00:00:01:00"},
                              {"wwpn", "50:00:00:00:00:00:01:01"},
                              {"port_id", 0x010500},
                              {"luns", tape_luns}};
    // "XRDX2" contains the text but does not begin with it, so this tape target must keep its
    // types.
    const json disk_luns = json::array({{{"lun", 0}, {"device_type", 1}, {"product", "XRDX2"}}});
    const json disk_target = {{"kind", "scsi_target"},
                              {"wwnn", "50:00:00:00:00:00:02:00"},
                              {"wwpn", "50:00:00:00:00:00:02:01"},
                              {"port_id", 0x010600},
                              {"luns", disk_luns}};
    use(bktest::host(json::array(
        {adapter("RDX", 0x2261,
                 json::array({function(
                     0x20, 0, 0, json::array({phys_port(1, {{"remote_ports", {tape_target, disk_target}}})}))}))})));
    ASSERT_EQ(TUVOReinitializeDevices(), 0);
    const SDMDevice* port = tool_port(1);
    ASSERT_NE(port, nullptr);
    std::vector<std::pair<unsigned, std::vector<unsigned>>> seen;
    for (const SDMTarget* t = port->DeviceTargetList.Head; t != nullptr; t = t->Next) {
        std::vector<unsigned> lun_types;
        // The first byte of the inquiry data carries the SCSI device type: 0 is direct access, 1
        // is tape.
        for (const SDMLun* l = t->TargetLunList.Head; l != nullptr; l = l->Next)
            lun_types.push_back(l->LunInquiryHeader[0]);
        seen.emplace_back(t->TargetType, lun_types);
    }
    // The first target changes from tape to type 12, array controller, and both its LUNs from 1 to
    // 0. The second stays a tape target with a tape LUN.
    const std::vector<std::pair<unsigned, std::vector<unsigned>>> expected = {{12, {0, 0}}, {1, {1}}};
    EXPECT_EQ(seen, expected);
}

}  // namespace
