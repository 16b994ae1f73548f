// Virtual ports over the simulated host with the FC library's NPIV entries
// answered by the simulated driver: the lookup by id, the lookup of the
// other drivers' records, the listings from the adapter entries and from the
// driver, as text and as XML, the selected flags, and the VSAN binding kept
// in an adapter entry.
#include "morix/adapterlist.h"
#include "adapterviews_internal.h"
#include "coreutil_internal.h"
#include "morix/bitutils.h"
#include "morix/tuvoprefs.h"
#include "utils_internal.h"
#include "morix/morix_status.h"
#include "morix/npivcli.h"
#include "morix/sdmdevice.h"
#include "morix/xml_report.h"
#include "answers_test.h"
#include "../../inventory/tests/view_host.h"
#include "../../report/tests/xml_test.h"

#include "bk_test_host.h"
#include "bksim/control.h"
#include "brenik/testing/sd_answers.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace {

using bktest::json;
using Wwpn = std::array<std::uint8_t, 8>;

// Besides naming the simulated port, this number goes into the names built below, so the created
// virtual ports share every other byte with this port's names.
constexpr std::uint32_t kPhysical = 1;  // carries two created virtual ports
constexpr std::uint32_t kBare = 2;      // carries none
// Written into byte 1 of the port and node names. In creation order the vPorts get ids 1 and 2, so
// 0x04 goes with id 1 and 0x05 with id 2.
constexpr std::uint8_t kFirstByte = 0x04, kSecondByte = 0x05;

// Starts from the physical port's name bytes and replaces only byte 1, so two virtual ports differ
// in a single byte and a comparison that skips it would mix them up. Values such as 0x66 give
// well-formed names that nothing on the host carries.
Wwpn vport_wwpn(std::uint8_t byte) {
    Wwpn wwpn = bktest::wwn_bytes(0x21, kPhysical);
    wwpn[1] = byte;
    return wwpn;
}
Wwpn vport_wwnn(std::uint8_t byte) {
    Wwpn wwnn = bktest::wwn_bytes(0x20, kPhysical);
    wwnn[1] = byte;
    return wwnn;
}
// The characters are copied into the returned string before the temporary from colon_wwn ends with
// the return statement.
std::string colon(const Wwpn& wwpn) { return morix::colon_wwn(wwpn.data()).data(); }

// Two adapters with different serial numbers, one function and one port each. This lets a test
// pair one adapter's serial with the other adapter's record and expect no match.
json npiv_host() {
    using bktest::adapter;
    using bktest::function;
    using bktest::phys_port;
    return bktest::host(json::array({
        adapter("NV1", 0x2261, json::array({function(0x41, 0, 0, json::array({phys_port(kPhysical)}))})),
        adapter("NV2", 0x2261, json::array({function(0x42, 0, 0, json::array({phys_port(kBare)}))})),
    }));
}

// The host with vPorts 1 and 2 created on port 1 before the inventory is
// built, the NPIV entries answered.
vhtest::ViewHostSetup with_vports() {
    vhtest::ViewHostSetup setup;
    // Runs ahead of the inventory build, so the build already meets both virtual ports and can
    // make records and adapter entries for them. Created later, they would be missing from the
    // lists that the tests search. A failed ASSERT here leaves only this lambda, not the test that
    // uses the setup.
    setup.before_inventory = [] {
        sdanswers::npiv_answers = true;
        for (const std::uint8_t byte : {kFirstByte, kSecondByte}) {
            const auto created = bksim::vport_create(kPhysical, vport_wwnn(byte), vport_wwpn(byte), 0);
            ASSERT_EQ(created.result, bksim::NpivResult::done);
        }
    };
    return setup;
}

// The three helpers below reach different objects: the device record of a virtual port, the record
// of the physical port, and the adapter list entry that holds the selected flag.
SDMDevice* tool_record(const Wwpn& wwpn) { return FindDeviceInDeviceListByDeviceWWPN(wwpn.data()); }
SDMDevice* physical_core() { return &vhtest::core_record(kPhysical); }
AdapterListEntry* entry_of(const Wwpn& wwpn) { return FindAdapterInAdapterListByWWN(wwpn.data()); }

// Compares whole lines, so label padding and letter case count as well.
bool has_line(const vhtest::Lines& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}
// Counts matching lines, not occurrences: a line that holds the part twice adds one.
int count_containing(const vhtest::Lines& lines, const std::string& part) {
    return static_cast<int>(
        std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(part) != l.npos; }));
}

// Tests that depend on the simulated driver's answers use this fixture; the two tests on hand-made
// entries at the end use plain TEST.
class VPortListing : public fabrictest::AnswersTest {};

TEST_F(VPortListing, LookupByIdCountsItsQueries) {
    vhtest::on_view_host(npiv_host(), [] {
        const std::uint32_t instance = physical_core()->DeviceNumber;
        struct Case {
            std::uint32_t id;
            int queries;
            std::uint8_t byte;  // 0: not found
        };
        // The lookup asks the driver entry by entry and stops at the matching id: id 1 takes one
        // query, id 2 takes two, and the absent id 9 is given up only after MORIX_MAX_VPORTS
        // queries.
        const Case cases[] = {{1, 1, kFirstByte}, {2, 2, kSecondByte}, {9, MORIX_MAX_VPORTS, 0}};
        for (const Case& c : cases) {
            SCOPED_TRACE(c.id);
            // Cleared for each case, since the counter runs on across lookups.
            sdanswers::vport_info_calls = 0;
            morix::CoreBlock<VPORT_INFO> info(FindVPortByVPortID(instance, c.id));
            EXPECT_EQ(sdanswers::vport_info_calls.load(), c.queries);
            // A miss must leave the loop body here, because the checks below read through the
            // pointer.
            if (c.byte == 0) {
                EXPECT_EQ(info, nullptr);
                continue;
            }
            ASSERT_NE(info, nullptr);
            EXPECT_EQ(info->id, c.id);
            // to_array turns the record's plain array into a std::array, so that == compares the
            // eight bytes.
            EXPECT_EQ(std::to_array(info->wwpn), vport_wwpn(c.byte));
            EXPECT_EQ(std::to_array(info->wwnn), vport_wwnn(c.byte));
        }
        // Not reset between the cases, so one check covers all three lookups, the failed one
        // included.
        EXPECT_EQ(sdanswers::uncleared_vport_records.load(), 0);
        // The inventory's build filled the physical entry's slots by id.
        const AdapterListEntry* physical = FindAdapterInAdapterListBySDMDevice(physical_core());
        ASSERT_NE(physical, nullptr);
        // The slots are indexed by vPort id, not from zero: slot 1 belongs to id 1. They hold
        // pointers, so a null slot has to be ruled out before the bytes are compared.
        ASSERT_NE(physical->VPortWWPN[1], nullptr);
        EXPECT_EQ(std::memcmp(physical->VPortWWPN[1], vport_wwpn(kFirstByte).data(), 8), 0);
        // Two created ports leave two fewer than MORIX_DRIVER_MAX_VPORTS. The limit on the
        // lookup's queries above is a separate constant, MORIX_MAX_VPORTS.
        EXPECT_EQ(GetNumberOfAvailableVports(physical_core()), MORIX_DRIVER_MAX_VPORTS - 2u);
    }, with_vports());
}

TEST_F(VPortListing, OtherDriversRecordsByPortName) {
    vhtest::on_view_host(npiv_host(), [] {
        SDMDevice* physical = physical_core();
        char serial[32] = {};
        GetAdapterSerialNo(physical, serial);
        // The lookups below match on this serial number, so it is pinned first; otherwise a null
        // result could come from a wrong serial.
        ASSERT_EQ(std::string(serial), "NV1");
        // Shows that the record is in the device list, so a later null means that the arguments
        // did not match.
        const SDMDevice* second = tool_record(vport_wwpn(kSecondByte));
        ASSERT_NE(second, nullptr);
        const SDMDevice* found = FindSolarisVirtualPort(physical, serial, 2);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(std::to_array(found->DevicePortProperty.WWN), vport_wwpn(kSecondByte));
        EXPECT_EQ(FindSolarisVirtualPort(physical, "nv1", 1) != nullptr, true) << "serial without regard to case";
        // Each refused call departs from the accepted one in a single argument: an id never
        // created, the other adapter's serial, the other adapter's port, and no device.
        EXPECT_EQ(FindSolarisVirtualPort(physical, serial, 3), nullptr);
        EXPECT_EQ(FindSolarisVirtualPort(physical, "NV2", 2), nullptr);
        EXPECT_EQ(FindSolarisVirtualPort(&vhtest::core_record(kBare), serial, 2), nullptr);
        EXPECT_EQ(FindSolarisVirtualPort(nullptr, serial, 2), nullptr);
        // The newer FC driver lists no such records.
        ASSERT_EQ(isBKCDriver(physical), 0);
        // Works on a copy, so the shared core record keeps its own driver version.
        SDMDevice bkc = *physical;
        std::snprintf(bkc.DeviceNodeProperty.DriverVersion, sizeof bkc.DeviceNodeProperty.DriverVersion, "%s",
                      "10.02.09.100-bkc");
        // Serial and id are those that found a record above, which leaves the driver version as
        // the only reason for the null.
        EXPECT_EQ(FindSolarisVirtualPort(&bkc, serial, 2), nullptr);
    }, with_vports());
}

TEST_F(VPortListing, ListCommandAsText) {
    vhtest::on_view_host(npiv_host(), [] {
        SDMDevice* physical = physical_core();
        // The list functions take only the device. What to list is kept by this call, so it has to
        // come before the listing and stays in force until the next parse.
        ASSERT_EQ(ParseVportParameters(VPORT_CMD_LIST, "all"), 0);
        // Starts at a value that no expectation below accepts, so a callback that never ran would
        // fail the check.
        int result = -1;
        const auto lines = vhtest::printed_by([&] { result = CmdLineListVirtualPortsHBA(physical); });
        EXPECT_EQ(result, 0);
        // One rule of dashes for each virtual port, hence two.
        EXPECT_EQ(count_containing(lines, std::string(80, '-')), 2);
        for (const std::uint8_t byte : {kFirstByte, kSecondByte}) {
            const AdapterListEntry* vport = entry_of(vport_wwpn(byte));
            ASSERT_NE(vport, nullptr);
            // The command itself sets the flag for \"all\"; the next test shows that it is 0 on a
            // fresh host.
            EXPECT_EQ(vport->CfgState, 1) << "selected";
            EXPECT_TRUE(has_line(lines, "HBA Instance                   : " + std::to_string(vport->Instance)));
            EXPECT_TRUE(has_line(lines, "Port Name                      : " + colon(vport_wwpn(byte))));
            EXPECT_TRUE(has_line(lines, "Node Name                      : " + colon(vport_wwnn(byte))));
            EXPECT_TRUE(has_line(lines, "Port ID                        : " +
                                            std::string(morix::colon_port_id(vport->PortID).data())));
        }
        EXPECT_TRUE(has_line(lines, "Virtual Port                   : 1"));
        EXPECT_TRUE(has_line(lines, "Virtual Port                   : 2"));
        EXPECT_TRUE(has_line(lines, "Serial Number                  : NV1"));
    }, with_vports());
}

TEST_F(VPortListing, GivenVPortOfTheListCommand) {
    vhtest::on_view_host(npiv_host(), [] {
        SDMDevice* physical = physical_core();
        const AdapterListEntry* first = entry_of(vport_wwpn(kFirstByte));
        const AdapterListEntry* second = entry_of(vport_wwpn(kSecondByte));
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        // The command toggles the flag instead of setting it, so the outcome depends on this
        // starting value.
        ASSERT_EQ(first->CfgState, 0);
        // Asks for the second port, so that the first must be passed over and stay both unselected
        // and unprinted.
        ASSERT_EQ(ParseVportParameters(VPORT_CMD_LIST, colon(vport_wwpn(kSecondByte)).c_str()), 0);
        int result = -1;
        auto lines = vhtest::printed_by([&] { result = CmdLineListVirtualPortsHBA(physical); });
        EXPECT_EQ(result, 0);
        // First run: the flag goes from 0 to 1 and the port is shown. The second run below, with
        // the same request, takes it back to 0.
        EXPECT_EQ(second->CfgState, 1) << "toggled";
        EXPECT_EQ(first->CfgState, 0);
        EXPECT_TRUE(has_line(lines, "Port Name                      : " + colon(vport_wwpn(kSecondByte))));
        EXPECT_EQ(count_containing(lines, colon(vport_wwpn(kFirstByte))), 0);

        // Toggled off again, nothing is selected: the given vPort is not shown.
        lines = vhtest::printed_by([&] { result = CmdLineListVirtualPortsHBA(physical); });
        EXPECT_EQ(result, MORIX_VPORT_NOT_FOUND);
        EXPECT_EQ(lines, vhtest::Lines{"Specified vPort " + colon(vport_wwpn(kSecondByte)) + " does not exist (HBA " +
                                       std::to_string(physical->DeviceNumber) + ")!"});

        // A port name no entry has: nothing to list.
        ASSERT_EQ(ParseVportParameters(VPORT_CMD_LIST, colon(vport_wwpn(0x66)).c_str()), 0);
        lines = vhtest::printed_by([&] { result = CmdLineListVirtualPortsHBA(physical); });
        // A name without an entry counts as success with no output, unlike the toggled-off port
        // above. The driver's listing treats the same name as not found.
        EXPECT_EQ(result, 0);
        EXPECT_TRUE(lines.empty());
    }, with_vports());
}

TEST_F(VPortListing, NothingToList) {
    vhtest::on_view_host(npiv_host(), [] {
        SDMDevice* physical = physical_core();
        SDMDevice* bare = &vhtest::core_record(kBare);
        ASSERT_EQ(ParseVportParameters(VPORT_CMD_LIST, "all"), 0);
        // The altered devices are copies that keep the physical port's DeviceNumber, which is why
        // their messages carry that number.
        SDMDevice old_chip = *physical;
        old_chip.DeviceChipProperty.DeviceID = 0x5422;  // chip type 8
        SDMDevice unlisted = *physical;
        unlisted.DevicePortProperty.WWN[7] ^= 0xFF;  // no adapter entry
        const std::string no_vport = " does not have any virtual port!";
        struct Case {
            const char* what;
            SDMDevice* device;
            int result;
            std::string message;
        };
        // ListVirtualPortsHBA is called directly here, without the command that selects entries.
        // Although the request is \"all\", the physical port's two virtual ports stay unselected
        // and give the same result as a port that has none.
        const Case cases[] = {
            {"no device", nullptr, MORIX_TOOL_ADAPTER_NOT_FOUND, "Adapter not found!"},
            {"chip type 8", &old_chip, MORIX_TOOL_PORT_NOT_SUPPORTED,
             "Operation not supported or disabled with current HBA " + std::to_string(physical->DeviceNumber) +
                 " (" + morix::view_model_text(*physical) + ")!"},
            {"nothing selected", physical, MORIX_VPORT_NONE_ON_HBA,
             "HBA " + std::to_string(physical->DeviceNumber) + no_vport},
            {"no virtual ports", bare, MORIX_VPORT_NONE_ON_HBA, "HBA " + std::to_string(bare->DeviceNumber) + no_vport},
            {"no adapter entry", &unlisted, MORIX_VPORT_NONE_ON_HBA,
             "HBA " + std::to_string(physical->DeviceNumber) + no_vport},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            int result = -1;
            const auto lines = vhtest::printed_by([&] { result = ListVirtualPortsHBA(c.device); });
            EXPECT_EQ(result, c.result);
            // Compares the complete output, so nothing may be printed before or after the message.
            EXPECT_EQ(lines, vhtest::Lines{c.message});
        }
        // A given vPort on a port without an entry.
        ASSERT_EQ(ParseVportParameters(VPORT_CMD_LIST, colon(vport_wwpn(kFirstByte)).c_str()), 0);
        // With one vPort requested, the same device gives the not-found result instead of the
        // none-on-HBA one, and both listings agree on it.
        EXPECT_EQ(ListVirtualPortsHBA(&unlisted), MORIX_VPORT_NOT_FOUND);
        EXPECT_EQ(ListVirtualPortsHBA_1(&unlisted), MORIX_VPORT_NOT_FOUND);
    }, with_vports());
}

TEST_F(VPortListing, ListAsOneXmlReport) {
    vhtest::on_view_host(npiv_host(), [] {
        SDMDevice* physical = physical_core();
        // A global switch that the listings read, so it is set before the first one and put back
        // to 0 at the end of the test.
        bXmlOutPut = 1;
        ASSERT_EQ(ParseVportParameters(VPORT_CMD_LIST, "all"), 0);
        int result = -1;
        auto lines = vhtest::console_of([&] { result = CmdLineListVirtualPortsHBA(physical); });
        EXPECT_EQ(result, 0);
        auto doc = xmltest::parsed(lines);
        // The whole output has to parse as one document; a second root element, such as a separate
        // report for each port, would make it ill-formed.
        ASSERT_NE(doc, nullptr) << xmltest::joined(lines);
        const std::string text = xmltest::joined(lines);
        EXPECT_NE(text.find("WWPN=\"" + colon(vport_wwpn(kFirstByte)) + "\""), std::string::npos);
        EXPECT_NE(text.find("WWPN=\"" + colon(vport_wwpn(kSecondByte)) + "\""), std::string::npos);
        // The status belongs to the report as a whole and does not repeat for each of the two
        // ports.
        EXPECT_EQ(count_containing(lines, "<Status>"), 1);

        // Nothing to show: the failure alone makes the report.
        UpdateAllAdapterEntryNodesInAdapterList(physical, 0);
        lines = vhtest::console_of([&] { result = ListVirtualPortsHBA(physical); });
        // The command above had left both ports selected. With their flags cleared, the listing
        // from the adapter entries finds nothing, although the ports still exist.
        EXPECT_EQ(result, MORIX_VPORT_NONE_ON_HBA);
        ASSERT_NE(xmltest::parsed(lines), nullptr) << xmltest::joined(lines);
        EXPECT_EQ(count_containing(lines, "<Status>"), 1);
        EXPECT_EQ(count_containing(lines, "does not have any virtual port!"), 1);

        // The driver's listing: each vPort's general information.
        lines = vhtest::console_of([&] { result = ListVirtualPortsHBA_1(physical); });
        // Succeeds with the flags still cleared: this listing goes by the driver's answers and the
        // parsed request, not by the selection.
        EXPECT_EQ(result, 0);
        ASSERT_NE(xmltest::parsed(lines), nullptr) << xmltest::joined(lines);
        EXPECT_EQ(count_containing(lines, "<GeneralInfo"), 2);
        EXPECT_EQ(count_containing(lines, "<Status>"), 1);
        bXmlOutPut = 0;
    }, with_vports());
}

TEST_F(VPortListing, ListFromTheDriver) {
    vhtest::on_view_host(npiv_host(), [] {
        SDMDevice* physical = physical_core();
        ASSERT_EQ(ParseVportParameters(VPORT_CMD_LIST, "all"), 0);
        int result = -1;
        // No command has selected an entry in this test, and both ports are listed all the same.
        auto lines = vhtest::printed_by([&] { result = ListVirtualPortsHBA_1(physical); });
        EXPECT_EQ(result, 0);
        const std::string both = xmltest::joined(lines);
        EXPECT_NE(both.find(colon(vport_wwpn(kFirstByte))), std::string::npos);
        EXPECT_NE(both.find(colon(vport_wwpn(kSecondByte))), std::string::npos);

        // A given vPort: only that one, whatever comes before it.
        ASSERT_EQ(ParseVportParameters(VPORT_CMD_LIST, colon(vport_wwpn(kSecondByte)).c_str()), 0);
        lines = vhtest::printed_by([&] { result = ListVirtualPortsHBA_1(physical); });
        EXPECT_EQ(result, 0);
        const std::string one = xmltest::joined(lines);
        EXPECT_NE(one.find(colon(vport_wwpn(kSecondByte))), std::string::npos);
        EXPECT_EQ(one.find(colon(vport_wwpn(kFirstByte))), std::string::npos);

        ASSERT_EQ(ParseVportParameters(VPORT_CMD_LIST, colon(vport_wwpn(0x66)).c_str()), 0);
        lines = vhtest::printed_by([&] { result = ListVirtualPortsHBA_1(physical); });
        EXPECT_EQ(result, MORIX_VPORT_NOT_FOUND);
        EXPECT_EQ(lines, vhtest::Lines{"Virtual port (" + colon(vport_wwpn(0x66)) + ") not found on this HBA (Instance " +
                                       std::to_string(physical->DeviceNumber) + ")!"});

        // The driver answers nothing: every id asked, nothing shown.
        sdanswers::npiv_answers = false;
        ASSERT_EQ(ParseVportParameters(VPORT_CMD_LIST, "all"), 0);
        // Drops the queries of the listings above, so that the count below belongs to one listing.
        sdanswers::vport_info_calls = 0;
        lines = vhtest::printed_by([&] { result = ListVirtualPortsHBA_1(physical); });
        EXPECT_EQ(result, MORIX_VPORT_NONE_ON_HBA);
        // The listing looks up each of the MORIX_MAX_VPORTS ids, and a lookup that finds nothing
        // costs MORIX_MAX_VPORTS queries, as with id 9 in the first test; hence the product.
        EXPECT_EQ(sdanswers::vport_info_calls.load(), MORIX_MAX_VPORTS * MORIX_MAX_VPORTS);
        EXPECT_EQ(lines, vhtest::Lines{"HBA " + std::to_string(physical->DeviceNumber) +
                                       " does not have any virtual port!"});
    }, with_vports());
}

// Records of any field values, as a faulty driver might give them: the
// lookup hands them back as they are, the driver's listing finds no port
// under their names.
TEST_F(VPortListing, AnyRecordFromTheDriver) {
    // The host is built without the vPort setup, so the records given below are the only ones the
    // driver reports.
    vhtest::on_view_host(npiv_host(), [] {
        SDMDevice* physical = physical_core();
        VPORT_INFO all_ones;
        std::memset(&all_ones, 0xFF, sizeof all_ones);
        VPORT_INFO unset{};
        unset.id = 5;
        unset.used = 0xFFFFFFFFu;
        std::memset(unset.wwpn, '0', sizeof unset.wwpn);
        sdanswers::given_handle = sdanswers::kAnyHandle;
        // The record with id 5 sits under key 1, so finding it shows that the lookup goes by the
        // id inside the record and not by its position.
        sdanswers::vport_records = {{0, all_ones}, {1, unset}};
        morix::CoreBlock<VPORT_INFO> found(FindVPortByVPortID(physical->DeviceNumber, 0xFFFFFFFFu));
        ASSERT_NE(found, nullptr);
        // Compares the full record, so a field changed or dropped on the way would show.
        EXPECT_EQ(std::memcmp(found.get(), &all_ones, sizeof all_ones), 0);
        // Lets go of the first record before holding the second.
        found.reset(FindVPortByVPortID(physical->DeviceNumber, 5));
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->used, 0xFFFFFFFFu);
        ASSERT_EQ(ParseVportParameters(VPORT_CMD_LIST, "all"), 0);
        int result = -1;
        const auto lines = vhtest::printed_by([&] { result = ListVirtualPortsHBA_1(physical); });
        EXPECT_EQ(result, MORIX_VPORT_NONE_ON_HBA);
        // Just the failure message: neither record leaves a partial block in the output.
        EXPECT_EQ(lines.size(), 1u);
    });
}

// ---- The VSAN binding of an adapter entry (entries made by hand) ----------

TEST(VPortBinding, StoredInTheListedEntryWithTheSameNames) {
    // The adapter list is shared by the whole process, so the test empties and initialises it
    // before adding its own entry.
    RemoveAllAdaptersFromAdapterList();
    InitAdapterList();
    AdapterListEntry listed{};
    std::memcpy(listed.WWNN, vport_wwnn(kFirstByte).data(), 8);
    std::memcpy(listed.WWPN, vport_wwpn(kFirstByte).data(), 8);
    // The same value that GetvPortBindingState gives for a null entry further down.
    listed.BoundvSANId = 0xFFFF;
    ASSERT_EQ(AddNewAdapterToAdapterList(&listed), 0);
    const AdapterListEntry* stored = entry_of(vport_wwpn(kFirstByte));
    ASSERT_NE(stored, nullptr);

    AdapterListEntry copy = *stored;
    // The copied links would still point at the listed entry's neighbours; cleared, the copy
    // stands apart from the list and matches it by its names alone.
    copy.Next = copy.Prev = nullptr;
    EXPECT_EQ(GetvPortBindingState(stored), 0xFFFF);
    // The given entry serves only as a key: its names find the listed entry, which takes the 9,
    // while the copy keeps 0xFFFF.
    EXPECT_EQ(UpdatevPortBoundvSANId(&copy, 9), 0);
    EXPECT_EQ(GetvPortBindingState(stored), 9);
    EXPECT_EQ(GetvPortBindingState(&copy), 0xFFFF) << "the given entry is not the listed one";

    AdapterListEntry other_node = copy;
    // Flips one bit of the node name and leaves the port name equal, so the refusal shows that
    // both names must match.
    other_node.WWNN[7] ^= 1;
    EXPECT_EQ(UpdatevPortBoundvSANId(&other_node, 3), -1);
    EXPECT_EQ(UpdatevPortBoundvSANId(nullptr, 3), -1);
    EXPECT_EQ(GetvPortBindingState(nullptr), 0xFFFF);
    // The refused updates have left the earlier binding in place.
    EXPECT_EQ(GetvPortBindingState(stored), 9);
    RemoveAllAdaptersFromAdapterList();
}

// The entry is made by hand and never added to the list; the output comes from its own fields.
TEST(VPortDisplay, OneEntry) {
    AdapterListEntry vport{};
    vport.Instance = 7;
    vport.vPortId = 12;
    // Copies nine characters without a terminator; the zeroed entry supplies the end of the text,
    // as it does for the serial number below.
    std::memcpy(vport.Model, "BK2692-FC", 9);
    // Fills the field to its last byte, so printing has to stop at the field's size. The expected
    // line holds exactly 128 characters.
    std::memset(vport.Description, 'd', sizeof vport.Description);  // unterminated
    std::memcpy(vport.WWNN, vport_wwnn(0x31).data(), 8);
    std::memcpy(vport.WWPN, vport_wwpn(0x31).data(), 8);
    // Printed as two-digit lowercase hex in array order: 0x01, 0x02, 0xEF become 01:02:ef.
    const std::uint8_t port_id[3] = {0x01, 0x02, 0xEF};
    std::memcpy(vport.PortID, port_id, 3);
    std::memcpy(vport.SerialNumber, "SER123", 6);
    int result = -1;
    const auto lines = vhtest::printed_by([&] { result = PrintVirtualPortInfo(&vport, 1); });
    EXPECT_EQ(result, 0);
    const vhtest::Lines expected = {
        std::string(80, '-'),
        "HBA Instance                   : 7",
        "HBA Model                      : BK2692-FC",
        "HBA Description                : " + std::string(128, 'd'),
        "Virtual Port                   : 12",
        "Node Name                      : " + colon(vport_wwnn(0x31)),
        "Port Name                      : " + colon(vport_wwpn(0x31)),
        "Port ID                        : 01:02:ef",
        "Serial Number                  : SER123",
    };
    // Checks the order of the lines and the absence of extra ones, which the has_line checks above
    // leave open.
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(PrintVirtualPortInfo(nullptr, 0), MORIX_TOOL_ADAPTER_NOT_FOUND);
}

}  // namespace
