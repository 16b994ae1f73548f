// Creating and deleting virtual ports over the simulated host, the FC
// library's NPIV entries answered by the simulated driver (or left to the
// library, which refuses them): the refusals, the new virtual port's entry,
// slot and stored QoS enable state, a creation seen and deleted by later
// processes, batches the driver refuses, a full port, deleting "all", slots
// the driver's ids do not reach, two processes creating at once, the XML
// outcomes and the deletion by adapter entry.
#include "adapterviews_internal.h"
#include "coreutil_internal.h"
#include "morix/adapterlist.h"
#include "morix/bitutils.h"
#include "morix/chiptype.h"
#include "morix/morix_status.h"
#include "morix/npivcli.h"
#include "morix/sdmdevice.h"
#include "morix/tuvoprefs.h"
#include "morix/xml_report.h"
#include "utils_internal.h"
#include "field_text.h"
#include "answers_test.h"
#include "../../inventory/tests/view_host.h"
#include "../../report/tests/xml_test.h"

#include "bk_test_host.h"
#include "bksim/control.h"
#include "brenik/files.h"
#include "brenik/paths.h"
#include "brenik/testing/child.h"
#include "brenik/testing/sd_answers.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using bktest::json;
using Wwpn = std::array<std::uint8_t, 8>;

constexpr std::uint32_t kPhysical = 1;  // takes the default 63 virtual ports
constexpr std::uint32_t kSmall = 2;     // takes 5
// Put into the host description of kSmall as its max_vports. FullPortRefusesTheRest asks for 7
// virtual ports there and expects exactly this many to be created.
constexpr std::uint32_t kSmallLimit = 5;
constexpr int kQoSAdapter = 0x2261;

// The port name starts with 0x21. enable_key builds the same port's node name with 0x20 in that
// place.
Wwpn physical_wwpn(std::uint32_t host_no) { return bktest::wwn_bytes(0x21, host_no); }
// Differs from the physical port's name in the second byte alone, so a test can work out the name
// a creation should give from the byte it asks for: "04" on port 1 is vport_wwpn(1, 0x04).
Wwpn vport_wwpn(std::uint32_t host_no, std::uint8_t byte) {
    Wwpn wwpn = physical_wwpn(host_no);
    wwpn[1] = byte;
    return wwpn;
}
// The text is copied into the returned string before the result of colon_wwn goes out of scope.
std::string colon(const Wwpn& wwpn) { return morix::colon_wwn(wwpn.data()).data(); }
// The eight bytes of a port-name slot.
Wwpn slot_bytes(const std::uint8_t* slot) {
    Wwpn wwpn{};
    // Copies a fixed eight bytes, so the slot pointer must not be null. Tests assert that, or
    // check the id first, before coming here.
    std::memcpy(wwpn.data(), slot, wwpn.size());
    return wwpn;
}

// Two adapters with one function and one port each, the ports being host numbers 1 and 2. The
// serial number "LC1" is looked for again in the new virtual port's entry.
json lifecycle_host() {
    using bktest::adapter;
    using bktest::function;
    using bktest::phys_port;
    // The npiv limit is given for the second port alone. The first gets no such setting and so
    // keeps the default.
    const json small = {{"npiv", {{"max_vports", kSmallLimit}}}};
    return bktest::host(json::array({
        adapter("LC1", kQoSAdapter, json::array({function(0x41, 0, 0, json::array({phys_port(kPhysical)}))})),
        adapter("LC2", kQoSAdapter, json::array({function(0x42, 0, 0, json::array({phys_port(kSmall, small)}))})),
    }));
}

// The tool's folder under BRENIK_ROOT, with the adapter properties file and
// an empty alias file, as the command line sets it.
std::string tool_folder() {
    const std::string dir = brenik::paths::resolve("/opt/lifecycle");
    brenik::paths::make_dirs(dir, false);
    return dir;
}
// May be called repeatedly, and in later processes, over the same folder. Files that exist are
// left as they are, so enable states stored by an earlier run survive. The ASSERT at the end
// leaves this function but not its caller, which is why the creating processes check for a
// recorded failure afterwards.
void use_tool_folder() {
    const std::string dir = tool_folder();
    const std::string properties = dir + "/" + TUVO_ADAPTER_PROPERTIES_FILE_NAME;
    if (!brenik::files::read_file(properties)) brenik::files::write_atomic(properties, std::string_view("x=1\n"), 0644);
    const std::string alias = dir + "/agent.properties";
    // Asks whether the file is missing, not whether it is empty. Writing it unconditionally would
    // wipe the stored enable states that the later-process checks read.
    if (!brenik::files::read_file(alias)) brenik::files::write_atomic(alias, std::string_view(""), 0644);
    // Tests that rebuild the inventory with TUVOReinitializeDevices go through here again
    // afterwards, before they use the commands.
    ASSERT_EQ(SetAppPath(dir.c_str()), 0);
}
// A file that cannot be read gives an empty text, so before and after states can be compared
// without a separate case.
std::string alias_file() { return brenik::files::read_file(TUVOGetAliasFileName()).value_or(""); }

// The key under which a virtual port's QoS enable state is stored.
std::string enable_key(std::uint32_t host_no, std::uint32_t id) {
    // Eight upper-case hex pairs and seven dashes make 23 characters, so 24 bytes just hold the
    // text with its terminator.
    auto dashed = [](const Wwpn& w) {
        char text[24];
        std::snprintf(text, sizeof text, "%02X-%02X-%02X-%02X-%02X-%02X-%02X-%02X", w[0], w[1], w[2], w[3], w[4], w[5],
                      w[6], w[7]);
        return std::string(text);
    };
    // Built from the physical port's node and port names and the driver's id for the virtual port,
    // not from the virtual port's own name. For id 1 the key ends in ".vp1.qos.enable".
    return "adapter.wwnn." + dashed(bktest::wwn_bytes(0x20, host_no)) + ".wwpn." + dashed(physical_wwpn(host_no)) +
           ".vp" + std::to_string(id) + ".qos.enable";
}

SDMDevice& port(std::uint32_t host_no) { return vhtest::port(host_no); }
// Null when the device has no entry, so callers assert the result before they read the slots.
AdapterListEntry* physical_entry(std::uint32_t host_no) { return FindAdapterInAdapterListBySDMDevice(&port(host_no)); }

// Compares whole lines, so a change of one character in a message fails the test. count_containing
// is the looser check, for messages whose names or tail do not matter.
bool has_line(const vhtest::Lines& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}
// Counts lines, not occurrences: a line that holds the part twice counts once.
int count_containing(const vhtest::Lines& lines, const std::string& part) {
    return static_cast<int>(
        std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(part) != l.npos; }));
}

// The host's state as it stands (no reset), the inventory built again, as
// a later run of the tool finds it.
void rebuild_in_this_process() {
    // Comes before the inventory is built, so that waits inside the build run on the virtual clock
    // and do not hold up the test.
    brenik::timeseam::enable_virtual();
    morix::seams::set_host_facts_source(
        [] { return std::optional(morix::seams::HostFacts{"Linux", "host", rbtest::kOtherRelease, "x86_64"}); });
    bktest::use_host(lifecycle_host());
    // Must be on before the build below, because the build is what lists the virtual ports the
    // driver already holds.
    sdanswers::npiv_answers = true;
    brenik::testing::seconds_with_clock([] { TUVOReinitializeDevices(); });
    use_tool_folder();
}

// How many adapter entries carry this port name.
int listed_times(const Wwpn& wwpn) {
    // Walks the whole list and does not stop at the first match, so that a virtual port entered
    // twice shows as 2. FindAdapterInAdapterListByWWN could not tell that.
    int times = 0;
    for (const AdapterListEntry* e = GetAdapterList()->Head; e != nullptr; e = e->Next)
        if (std::to_array(e->WWPN) == wwpn) ++times;
    return times;
}

// Counts matches that do not overlap, as the search goes on behind the last one: "aa" is found
// twice in "aaaa". The part must not be empty, or the search would not advance.
int occurrences(const std::string& text, const std::string& part) {
    int times = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++times;
    return times;
}

// The host's state as it stands, the inventory built on the real clock, so
// that a wait for the library lock that another process holds really waits.
void build_on_real_clock() {
    // The same steps as rebuild_in_this_process without the virtual clock, which must stay off
    // here: two processes compete for one lock, and a simulated wait would run out without giving
    // the other time to finish.
    morix::seams::set_host_facts_source([] {
        return std::optional(morix::seams::HostFacts{"Linux", "host", rbtest::kOtherRelease, "x86_64"});
    });
    bktest::use_host(lifecycle_host());
    sdanswers::npiv_answers = true;
    TUVOReinitializeDevices();
    use_tool_folder();
}

vhtest::ViewHostSetup answering() {
    vhtest::ViewHostSetup setup;
    // The hook runs ahead of the inventory, so the build already gets its NPIV answers from the
    // simulated driver. Without this set-up the library refuses the calls.
    setup.before_inventory = [] { sdanswers::npiv_answers = true; };
    return setup;
}

// Creates the virtual port of `byte` through the command.
int create_with_byte(std::uint32_t host_no, const char* byte, vhtest::Lines* lines = nullptr) {
    // Starts at -1 so that a command that was not run cannot be taken for the success value 0. The
    // other tests do the same.
    int result = -1;
    // Parsing stores the request, and the command that follows works from what was stored, so the
    // two must stay paired. EXPECT is used because ASSERT cannot return from a function with a
    // result.
    EXPECT_EQ(ParseVportParameters(VPORT_CMD_CREATE, byte), 0);
    const auto printed = vhtest::printed_by([&] { result = CmdLineCreateVirtualPortsHBA(&port(host_no)); });
    // Replaces what the caller's list held, so the lines of an earlier command do not mix with
    // these.
    if (lines != nullptr) *lines = printed;
    return result;
}

class VPortLifecycle : public fabrictest::AnswersTest {};

TEST_F(VPortLifecycle, ChipTypesBelowNineAreRefusedByBothCommands) {
    vhtest::on_view_host(lifecycle_host(), [] {
        use_tool_folder();
        struct Case {
            std::uint16_t device_id;
            int created, deleted;
        };
        // 0x5422 is chip type 8, 0x5432 chip type 9. Type 9 passes the
        // check: the reserved byte 0 is then refused, and nothing is
        // selected to delete.
        const Case cases[] = {{0x5422, MORIX_TOOL_PORT_NOT_SUPPORTED, MORIX_TOOL_PORT_NOT_SUPPORTED},
                              {0x5432, MORIX_VPORT_WWPN_IN_USE, MORIX_TOOL_ADAPTER_NOT_FOUND}};
        for (const Case& c : cases) {
            SCOPED_TRACE(c.device_id);
            // A copy, so that the changed device id does not reach the listed device. Each case
            // starts again from the real properties.
            SDMDevice device = port(kPhysical);
            device.DeviceChipProperty.DeviceID = c.device_id;
            ASSERT_EQ(ParseVportParameters(VPORT_CMD_CREATE, "0004"), 0);
            int result = -1;
            auto lines = vhtest::printed_by([&] { result = CreateVirtualPortHBA(&device); });
            EXPECT_EQ(result, c.created);
            // Replaces the creation request parsed above. The deletion has to be parsed before
            // DeleteVirtualPortHBA runs, or it would work from the wrong request.
            ASSERT_EQ(ParseVportParameters(VPORT_CMD_DELETE, "all"), 0);
            lines = vhtest::printed_by([&] { result = DeleteVirtualPortHBA(&device); });
            EXPECT_EQ(result, c.deleted);
            // Stops at the opening parenthesis, as the model text follows it. By now lines holds
            // the deletion's output, the creation's having been overwritten, which is why the
            // expected count depends on c.deleted.
            const std::string refusal = "Operation not supported or disabled with current HBA " +
                                        std::to_string(device.DeviceNumber) + " (";
            EXPECT_EQ(count_containing(lines, refusal), c.deleted == MORIX_TOOL_PORT_NOT_SUPPORTED ? 1 : 0);
        }
        // Shows that both refusals, by chip type and by reserved byte, come before the library is
        // asked to create anything.
        EXPECT_EQ(sdanswers::create_vport_calls.load(), 0);
        EXPECT_EQ(CreateVirtualPortHBA(nullptr), MORIX_TOOL_ADAPTER_NOT_FOUND);
        EXPECT_EQ(DeleteVirtualPortHBA(nullptr), MORIX_TOOL_ADAPTER_NOT_FOUND);
    }, answering());
}

// Follows one creation through the places that must agree on it: the driver's table, the adapter
// list, the physical entry's slot, the alias file and the count of free virtual ports. A second
// request for the same name must then change nothing.
TEST_F(VPortLifecycle, CreationRecordsEntrySlotAndEnableState) {
    vhtest::on_view_host(lifecycle_host(), [] {
        use_tool_folder();
        SDMDevice& physical = port(kPhysical);
        vhtest::Lines lines;
        ASSERT_EQ(create_with_byte(kPhysical, "04", &lines), 0);
        const Wwpn wwpn = vport_wwpn(kPhysical, 0x04);
        EXPECT_TRUE(has_line(lines, "New vPort " + colon(wwpn) + " of HBA " + std::to_string(physical.DeviceNumber) +
                                        " was created successfully"));
        const auto info = bksim::vport_info(kPhysical, 0);
        ASSERT_TRUE(info.has_value());
        EXPECT_EQ(info->wwpn, wwpn);
        // The id comes from the driver. It is the index of the slot in the physical entry and part
        // of the stored key, so the checks below use it and do not assume a number.
        const std::uint32_t id = info->id;

        const AdapterListEntry* e = FindAdapterInAdapterListByWWN(wwpn.data());
        ASSERT_NE(e, nullptr);
        // The virtual port's entry takes its instance, handle and beacon state from the physical
        // device. Messages about a virtual port therefore name the physical HBA's number.
        EXPECT_EQ(e->Instance, physical.DeviceNumber);
        EXPECT_EQ(e->PhysicalPort, 0u);
        EXPECT_EQ(e->DeviceHandle, static_cast<std::uint32_t>(physical.DeviceHandle));
        EXPECT_EQ(e->CfgState, 0);
        EXPECT_EQ(e->BeaconState, physical.DeviceBeaconState);
        EXPECT_EQ(e->EnableStatus, 1u);
        EXPECT_EQ(e->ChipGeneration, 2);
        EXPECT_EQ(e->vPortId, id);
        EXPECT_EQ(e->SSVID, physical.DeviceChipProperty.SubVendorID);
        EXPECT_EQ(e->SSDID, physical.DeviceChipProperty.SubSystemID);
        EXPECT_EQ(e->DeviceID, kQoSAdapter);
        // For this adapter the chip type is the device id's hex digits written as a decimal
        // number: 0x2261 is 8801 in decimal, so ChipType and DeviceID hold different values.
        EXPECT_EQ(e->ChipType, 2261);
        EXPECT_EQ(std::to_array(e->WWNN), wwpn) << "the node name is the same eight bytes";
        EXPECT_EQ(std::to_array(e->WWPN), wwpn);
        char text[24] = {};
        // The expected text comes from the tool's own formatter, so the entry must match it in
        // form as well as in value. Both texts are the same because the two names are.
        GetStringWWN(wwpn.data(), text, sizeof text);
        EXPECT_STREQ(e->WWPNText, text);
        EXPECT_STREQ(e->WWNNText, text);
        EXPECT_EQ(std::string(e->Model), std::string(morix::inventory::field_text(physical.DeviceNodeProperty.Model)));
        char description[128] = {};
        GetAdapterDescription(&physical, description, sizeof description);
        EXPECT_STREQ(e->Description, description);
        EXPECT_STREQ(e->SerialNumber, "LC1");
        // The port id is three raw bytes without a terminator, so it is compared as memory.
        EXPECT_EQ(std::memcmp(e->PortID, physical.DevicePortProperty.PortID, 3), 0);
        EXPECT_EQ(e->InterfaceType, ADAPTER_INTERFACE_VIRTUAL);
        EXPECT_EQ(e->BoundvSANId, 0xFFFF);
        EXPECT_EQ(e->QoSType, 0) << "no sibling by bandwidth: by priority";
        EXPECT_EQ(e->QoSVal, 1);
        EXPECT_EQ(e->QoSSettingLock, 0);
        EXPECT_EQ(e->QoSSettingEnable, 0);

        const AdapterListEntry* p = physical_entry(kPhysical);
        ASSERT_NE(p, nullptr);
        ASSERT_NE(p->VPortWWPN[id], nullptr);
        // The slot holds the eight name bytes themselves, not text.
        EXPECT_EQ(std::memcmp(p->VPortWWPN[id], wwpn.data(), 8), 0);
        EXPECT_NE(alias_file().find(enable_key(kPhysical, id) + "=true"), std::string::npos) << alias_file();
        // One slot has been filled, so the count is one below the limit.
        EXPECT_EQ(GetNumberOfAvailableVports(&physical), MORIX_DRIVER_MAX_VPORTS - 1u);

        // The same byte again: refused before the driver is asked.
        const int calls = sdanswers::create_vport_calls;
        ASSERT_EQ(create_with_byte(kPhysical, "04", &lines), MORIX_VPORT_WWPN_IN_USE);
        EXPECT_EQ(sdanswers::create_vport_calls.load(), calls);
        EXPECT_TRUE(has_line(lines, "Duplicate vPort WWPN " + colon(wwpn) + " (HBA " +
                                        std::to_string(physical.DeviceNumber) + " - " +
                                        std::string(morix::inventory::field_text(physical.DeviceNodeProperty.Model)) +
                                        "!"));
    }, answering());
}

// What is created here has to be found again by processes that build their inventory anew from the
// simulated host's state. The first child sees the virtual port and deletes it, the second finds
// it gone.
TEST_F(VPortLifecycle, LaterProcessesSeeTheVPortDeleteItAndSeeItGone) {
    const Wwpn wwpn = vport_wwpn(kPhysical, 0x07);
    vhtest::on_view_host(lifecycle_host(), [] {
        use_tool_folder();
        ASSERT_EQ(create_with_byte(kPhysical, "07"), 0);
    }, answering());
    brenik::testing::expect_in_child([&] {
        rebuild_in_this_process();
        const SDMDevice* vport = FindDeviceInDeviceListByDeviceWWPN(wwpn.data());
        ASSERT_NE(vport, nullptr);
        EXPECT_EQ(vport->DeviceNodeProperty.InterfaceType, ADAPTER_INTERFACE_VIRTUAL);
        // In a virtual port's device record this field carries the driver's id, not a number of
        // ports. It must equal the entry's vPortId and the index of the slot.
        const std::uint32_t id = vport->DeviceNodeProperty.NumberOfPorts;
        // The first virtual port on an empty port gets id 1, not 0, so slot 0 stays unused here.
        EXPECT_EQ(id, 1u);
        const AdapterListEntry* entry = FindAdapterInAdapterListByWWN(wwpn.data());
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->vPortId, id);
        AdapterListEntry* physical = physical_entry(kPhysical);
        ASSERT_NE(physical, nullptr);
        ASSERT_NE(physical->VPortWWPN[id], nullptr);
        EXPECT_EQ(std::memcmp(physical->VPortWWPN[id], wwpn.data(), 8), 0);
        // Taken before the deletion, so that the check after it can ask for exactly one more
        // without knowing the limit.
        const std::uint32_t available = GetNumberOfAvailableVports(&port(kPhysical));

        // Deletion takes the full name in colon form, whereas creation was given a single byte.
        ASSERT_EQ(ParseVportParameters(VPORT_CMD_DELETE, colon(wwpn).c_str()), 0);
        int result = -1;
        const auto lines = vhtest::printed_by([&] { result = CmdLineDeleteVirtualPortHBA(&port(kPhysical)); });
        EXPECT_EQ(result, 0);
        EXPECT_TRUE(has_line(lines, "Configuration changed, vPort " + colon(wwpn) + " of HBA " +
                                        std::to_string(port(kPhysical).DeviceNumber) + " has been deleted."));
        EXPECT_EQ(FindAdapterInAdapterListByWWN(wwpn.data()), nullptr);
        // A freed slot keeps its storage and has its bytes set to zero. The pointer does not
        // become null, so code that looks for free slots has to test the bytes.
        EXPECT_EQ(slot_bytes(physical->VPortWWPN[id]), Wwpn{});
        EXPECT_EQ(GetNumberOfAvailableVports(&port(kPhysical)), available + 1);
    });
    // A second child is needed to show that the deletion reached the driver. The first one could
    // pass the list checks by clearing its own lists alone.
    brenik::testing::expect_in_child([&] {
        rebuild_in_this_process();
        EXPECT_EQ(FindDeviceInDeviceListByDeviceWWPN(wwpn.data()), nullptr);
        EXPECT_EQ(FindAdapterInAdapterListByWWN(wwpn.data()), nullptr);
        EXPECT_FALSE(bksim::vport_info(kPhysical, 0).has_value());
    });
}

TEST_F(VPortLifecycle, RefusedBatchLeavesListAndAliasFileAsTheyWere) {
    vhtest::ViewHostSetup library_refuses;  // npiv_answers off: "not supported"
    vhtest::on_view_host(lifecycle_host(), [] {
        use_tool_folder();
        // The state before the batch. The file's text and the number of entries must be the same
        // afterwards, so a refused creation may leave neither a stored enable state nor an entry.
        const std::uint32_t entries = GetCountOfEntryInAdapterList();
        const std::string alias = alias_file();
        ASSERT_EQ(ParseVportParametersEx(VPORT_CMD_CREATE, "auto", "3"), 0);
        int result = -1;
        const auto lines = vhtest::printed_by([&] { result = CmdLineCreateVirtualPortsHBA(&port(kPhysical)); });
        EXPECT_EQ(result, MORIX_VPORT_CREATE_FAILED);
        // A refusal does not end the batch: the three names are tried one after the other, giving
        // three messages and three calls to the library.
        EXPECT_EQ(count_containing(lines, "Unable to create vPort "), 3);
        EXPECT_EQ(sdanswers::create_vport_calls.load(), 3);
        EXPECT_EQ(GetCountOfEntryInAdapterList(), entries);
        EXPECT_EQ(alias_file(), alias);
        ASSERT_NE(g_ptrCreateHBAVirtualPort, nullptr);
        // The request record outlives the command and holds the library's own error, while the
        // command returns the tool's more general MORIX_VPORT_CREATE_FAILED.
        EXPECT_EQ(g_ptrCreateHBAVirtualPort->Status, SD_ERR_NOT_SUPPORTED);
    }, library_refuses);
}

TEST_F(VPortLifecycle, FullPortRefusesTheRest) {
    vhtest::on_view_host(lifecycle_host(), [] {
        use_tool_folder();
        // Two more than the port takes: the first five succeed, and the sixth and seventh are
        // refused by the driver.
        ASSERT_EQ(ParseVportParametersEx(VPORT_CMD_CREATE, "auto", "7"), 0);
        int result = -1;
        const auto lines = vhtest::printed_by([&] { result = CmdLineCreateVirtualPortsHBA(&port(kSmall)); });
        EXPECT_EQ(result, MORIX_VPORT_CREATE_FAILED) << "the last one was refused";
        EXPECT_EQ(count_containing(lines, "was created successfully"), static_cast<int>(kSmallLimit));
        EXPECT_EQ(count_containing(lines, "Unable to create vPort "), 2);
        // The count starts from the driver's general limit, not from this port's own limit of 5.
        // It tells how many slots are unused, not whether the driver would accept another virtual
        // port.
        EXPECT_EQ(GetNumberOfAvailableVports(&port(kSmall)), MORIX_DRIVER_MAX_VPORTS - kSmallLimit);
    }, answering());
}

TEST_F(VPortLifecycle, GivenVPortThatIsNotListed) {
    vhtest::on_view_host(lifecycle_host(), [] {
        use_tool_folder();
        // No test creates byte 0x99, so this is a well-formed name that is in no list.
        const Wwpn unknown = vport_wwpn(kPhysical, 0x99);
        ASSERT_EQ(ParseVportParameters(VPORT_CMD_DELETE, colon(unknown).c_str()), 0);
        int result = -1;
        auto lines = vhtest::printed_by([&] { result = CmdLineDeleteVirtualPortHBA(&port(kPhysical)); });
        EXPECT_EQ(result, 0) << "the command line ends quietly";
        EXPECT_TRUE(lines.empty());
        // The same request given straight to the deletion function brings the error code and the
        // message that the command line leaves out. Callers that need to know must use this
        // function's result.
        lines = vhtest::printed_by([&] { result = DeleteVirtualPortHBA(&port(kPhysical)); });
        EXPECT_EQ(result, MORIX_VPORT_NOT_LISTED);
        EXPECT_TRUE(has_line(lines, "Specified vPort " + colon(unknown) + " does not exist (HBA " +
                                        std::to_string(port(kPhysical).DeviceNumber) + ")!"));
        EXPECT_EQ(sdanswers::delete_vport_calls.load(), 0);
    }, answering());
}

TEST_F(VPortLifecycle, DeletingAllReadsTheTableOnceAndFreesEverySlot) {
    vhtest::on_view_host(lifecycle_host(), [] {
        use_tool_folder();
        ASSERT_EQ(ParseVportParametersEx(VPORT_CMD_CREATE, "auto", "3"), 0);
        ASSERT_EQ(CmdLineCreateVirtualPortsHBA(&port(kPhysical)), 0);
        // Makes sure that three slots are in use before the test goes on to show that they are
        // freed.
        ASSERT_EQ(GetNumberOfAvailableVports(&port(kPhysical)), MORIX_DRIVER_MAX_VPORTS - 3u);
        // Rebuilt, so that the tool lists the new ports' records.
        brenik::testing::seconds_with_clock([] { TUVOReinitializeDevices(); });
        use_tool_folder();
        // Taken after the rebuild, so that the reference is to the device record of the inventory
        // now in use.
        SDMDevice& physical = port(kPhysical);
        const std::string model = morix::view_model_text(physical);

        // Nothing selected yet.
        ASSERT_EQ(ParseVportParameters(VPORT_CMD_DELETE, "all"), 0);
        int result = -1;
        // DeleteVirtualPortHBA works on a selection made beforehand and does not make one for
        // "all". With none it returns an error and deletes nothing, so the three virtual ports are
        // still there for the next step.
        auto lines = vhtest::printed_by([&] { result = DeleteVirtualPortHBA(&physical); });
        EXPECT_EQ(result, MORIX_TOOL_ADAPTER_NOT_FOUND);
        EXPECT_TRUE(has_line(lines, "No virtual port(s) of HBA " + std::to_string(physical.DeviceNumber) + " - " +
                                        model + " were selected!"));

        // Reset here so that the reads made by the rebuild and by the attempt above are not
        // counted.
        sdanswers::vport_info_calls = 0;
        // The request parsed above is still in force. The command line makes the selection for
        // "all" itself and then deletes, which is why it succeeds where the direct call found
        // nothing.
        lines = vhtest::printed_by([&] { result = CmdLineDeleteVirtualPortHBA(&physical); });
        EXPECT_EQ(result, 0);
        EXPECT_TRUE(has_line(lines, "Configuration changed, 3 vPort(s) of HBA " +
                                        std::to_string(physical.DeviceNumber) + " - " + model + " have been deleted."));
        // One pass asks for each index of the table, hence MORIX_MAX_VPORTS calls. Reading the
        // table again for each of the three virtual ports would multiply the number.
        EXPECT_EQ(sdanswers::vport_info_calls.load(), MORIX_MAX_VPORTS) << "one read of the table";
        EXPECT_FALSE(bksim::vport_info(kPhysical, 0).has_value());
        const AdapterListEntry* p = physical_entry(kPhysical);
        ASSERT_NE(p, nullptr);
        for (const std::uint8_t* slot : p->VPortWWPN) {
            // A slot may have no storage at all, so null is passed over. Those that have storage
            // must hold a name that is no longer valid, as the zeroed bytes of a freed slot are.
            if (slot != nullptr) {
                EXPECT_EQ(IsWwpnValid(slot), 0);
            }
        }
        EXPECT_EQ(GetNumberOfAvailableVports(&physical), static_cast<std::uint32_t>(MORIX_DRIVER_MAX_VPORTS));
    }, answering());
}

// The driver chooses the ids, so one may lie outside the slot array. The request is filled in by
// hand and handed to the list function directly, which lets the test use ids that the simulated
// driver would not give.
TEST_F(VPortLifecycle, DriverIdsBeyondTheSlotsAreNotWritten) {
    vhtest::on_view_host(lifecycle_host(), [] {
        use_tool_folder();
        SDMDevice& physical = port(kPhysical);
        const std::uint32_t ids[] = {126, 4000};
        // Counts up so that the two requests have different names, 0x40 and 0x41 in the second
        // byte. With one name the second lookup could find the first entry.
        std::uint8_t byte = 0x40;
        for (const std::uint32_t id : ids) {
            SCOPED_TRACE(id);
            VPortCreateRequest request{};
            request.Instance = physical.DeviceNumber;
            request.vPortId = id;
            const Wwpn wwpn = vport_wwpn(kPhysical, byte++);
            std::memcpy(request.NodeName, wwpn.data(), 8);
            std::memcpy(request.PortName, wwpn.data(), 8);
            // An id without a slot is not an error: the call succeeds and the entry is added, and
            // just the slot is left out.
            EXPECT_EQ(AddNewvPortToAdapterList(&physical, &request), 0);
            EXPECT_NE(FindAdapterInAdapterListByWWN(wwpn.data()), nullptr) << "the entry is kept";
        }
        const AdapterListEntry* p = physical_entry(kPhysical);
        ASSERT_NE(p, nullptr);
        // Checks the whole array and not one index, so that an id cut down or wrapped round into
        // the range would be noticed as well.
        for (const std::uint8_t* slot : p->VPortWWPN) {
            if (slot != nullptr) {
                EXPECT_EQ(IsWwpnValid(slot), 0);
            }
        }
    }, answering());
}

TEST_F(VPortLifecycle, FullSlotsLeaveNoneAvailable) {
    vhtest::on_view_host(lifecycle_host(), [] {
        SDMDevice& physical = port(kPhysical);
        AdapterListEntry* p = physical_entry(kPhysical);
        ASSERT_NE(p, nullptr);
        // Sets the limit that the count works from, so the result does not depend on what the
        // inventory found for this port.
        SetMaxSupportedNoVports(MORIX_DRIVER_MAX_VPORTS);
        // Every slot the count reads (0 up to the limit's index) is set.
        for (std::uint8_t slot = 0; slot <= MORIX_DRIVER_MAX_VPORTS; ++slot) {
            // The name is copied into existing storage, so each slot up to and including the
            // limit's index must have been allocated by the inventory.
            ASSERT_NE(p->VPortWWPN[slot], nullptr);
            // Gives each slot its own valid name. The sum stays within one byte as long as the
            // slot number is below 0x80.
            const Wwpn wwpn = vport_wwpn(kPhysical, static_cast<std::uint8_t>(0x80 + slot));
            std::memcpy(p->VPortWWPN[slot], wwpn.data(), 8);
        }
        // The driver holds no virtual port here, as the names were written straight into the
        // slots. The count therefore comes from the slots and reaches 0 without going below it.
        EXPECT_EQ(GetNumberOfAvailableVports(&physical), 0u);
    });
}

// Two processes, each with the inventory it built before the other
// created anything, create five virtual ports on one port at the same
// moment. Both choose the same five port names (the sequential choice from
// the same list), so every name is created by one of them and refused to the
// other: the driver holds no name or id twice, each refusal is reported, and
// neither process nor a later one lists a virtual port twice.
TEST_F(VPortLifecycle, TwoProcessesCreatingAtOnce) {
    constexpr int kPerProcess = 5;
    constexpr std::uint8_t kFirstChosen = 0x04;  // after the physical port's reserved bytes
    // Sets up the host and the tool's files before the two creators start, so that neither has to
    // make them while the other is running.
    vhtest::on_view_host(
        lifecycle_host(), [] { use_tool_folder(); }, answering());
    // The race and the later inventory run in a child of their own, so the clock and the seams
    // they change do not carry over into the test process.
    brenik::testing::expect_in_child([&] {
        brenik::testing::StartGate gate;
        ASSERT_TRUE(gate.made());
        // Runs in each creating process. Its exit code and its standard output are what the parent
        // learns from it.
        auto creator = [&gate]() -> int {
            build_on_real_clock();
            // A failed EXPECT or ASSERT in a child is recorded in that child alone. This turns it
            // into a failed exit that the parent can see.
            CHILD_CHECK(!::testing::Test::HasFailure());
            const std::string hba = std::to_string(port(kPhysical).DeviceNumber);
            const std::string model(morix::inventory::field_text(port(kPhysical).DeviceNodeProperty.Model));
            // The inventory is complete before the gate, so both lists lack the other's virtual
            // ports and both processes choose the same names. Building after the gate could let
            // one see the other's work and pick different names.
            CHILD_CHECK(gate.child_ready_then_wait());
            CHILD_CHECK(ParseVportParametersEx(VPORT_CMD_CREATE, "auto", std::to_string(kPerProcess).c_str()) == 0);
            int result = -1;
            const auto lines = vhtest::printed_by([&] { result = CmdLineCreateVirtualPortsHBA(&port(kPhysical)); });
            // Goes to the error stream, where it helps to explain a failure, and stays out of the
            // output that the parent reads as results.
            for (const std::string& line : lines) std::fprintf(stderr, "%s\n", line.c_str());
            CHILD_CHECK(lines.size() == kPerProcess);
            const AdapterListEntry* physical = physical_entry(kPhysical);
            CHILD_CHECK(physical != nullptr);
            bool last_refused = false;
            for (int i = 0; i < kPerProcess; ++i) {
                // The sequential choice gives the bytes 0x04 to 0x08.
                const auto byte = static_cast<std::uint8_t>(kFirstChosen + i);
                const Wwpn wwpn = vport_wwpn(kPhysical, byte);
                const bool created =
                    has_line(lines, "New vPort " + colon(wwpn) + " of HBA " + hba + " was created successfully");
                const bool refused =
                    has_line(lines, "Unable to create vPort " + colon(wwpn) + " of HBA " + hba + " (" + model + ")!");
                // Exactly one of the two messages must be there. Both or neither would mean that
                // the outcome of this name was reported wrongly.
                CHILD_CHECK(created != refused);
                // Overwritten on each turn, so after the loop it tells about the last name. This
                // relies on the names being tried in ascending order.
                last_refused = refused;
                // This process lists what it created, once, with its slot.
                CHILD_CHECK(listed_times(wwpn) == (created ? 1 : 0));
                if (created) {
                    const AdapterListEntry* entry = FindAdapterInAdapterListByWWN(wwpn.data());
                    // The id is checked against the range before it is used as an index. The entry
                    // itself is known to exist, as the check above found it listed once.
                    CHILD_CHECK(entry->vPortId < MORIX_MAX_VPORTS && physical->VPortWWPN[entry->vPortId] != nullptr);
                    CHILD_CHECK(std::memcmp(physical->VPortWWPN[entry->vPortId], wwpn.data(), 8) == 0);
                }
                // The parent reads these lines back with the same wording and the byte in decimal,
                // such as "created 4". A change here has to be made there too.
                std::printf("%s %u\n", created ? "created" : "refused", byte);
            }
            // The command returns the outcome of the last name, not whether any was refused. A
            // process that lost earlier names but created the last one returns 0.
            CHILD_CHECK(result == (last_refused ? MORIX_VPORT_CREATE_FAILED : 0));
            return 0;
        };
        brenik::testing::Child first(creator);
        brenik::testing::Child second(creator);
        // Opens the gate when both children have built their inventory, which is what makes the
        // creations overlap.
        EXPECT_TRUE(gate.open_when_ready(2)) << "both ready";
        // A multiset keeps a name that both processes claim to have created. In a plain set the
        // double would vanish before it could be counted.
        std::multiset<std::uint8_t> created;
        int refused = 0;
        for (brenik::testing::Child* child : {&first, &second}) {
            const auto outcome = child->wait();
            EXPECT_EQ(outcome.exit_code, 0) << outcome.stdout_text << outcome.stderr_text;
            // Among the library's debug lines: one line per chosen name.
            std::istringstream reported(outcome.stdout_text);
            for (std::string line; std::getline(reported, line);) {
                unsigned byte = 0;
                // Lines that fit neither pattern are passed over, so other output in between does
                // no harm.
                if (std::sscanf(line.c_str(), "created %u", &byte) == 1)
                    created.insert(static_cast<std::uint8_t>(byte));
                if (std::sscanf(line.c_str(), "refused %u", &byte) == 1) ++refused;
            }
        }
        EXPECT_EQ(created.size(), static_cast<std::size_t>(kPerProcess)) << "each name created by one process";
        // Five creations and five different names together mean that no name was created twice.
        EXPECT_EQ(std::set<std::uint8_t>(created.begin(), created.end()).size(), created.size());
        // Ten attempts in all, two for each of the five names, so the other five must have been
        // refused.
        EXPECT_EQ(refused, kPerProcess);

        // A later process: the driver's table, the device list, the adapter
        // list, the slots and the stored enable states agree, once each.
        rebuild_in_this_process();
        std::set<Wwpn> names;
        std::set<std::uint32_t> ids;
        std::uint32_t index = 0;
        // Ends at the first index without a record, and index is then the number of virtual ports
        // the driver lists. Names and ids are gathered in sets, so a repeated one makes the set
        // smaller than the index.
        for (; const auto info = bksim::vport_info(kPhysical, index); ++index) {
            names.insert(info->wwpn);
            ids.insert(info->id);
        }
        EXPECT_EQ(index, created.size());
        EXPECT_EQ(names.size(), index) << "no name twice in the driver";
        EXPECT_EQ(ids.size(), index) << "no id twice in the driver";
        const AdapterListEntry* physical = physical_entry(kPhysical);
        ASSERT_NE(physical, nullptr);
        const std::string alias = alias_file();
        for (const std::uint8_t byte : created) {
            const Wwpn wwpn = vport_wwpn(kPhysical, byte);
            SCOPED_TRACE(colon(wwpn));
            EXPECT_TRUE(names.contains(wwpn));
            EXPECT_NE(FindDeviceInDeviceListByDeviceWWPN(wwpn.data()), nullptr);
            EXPECT_EQ(listed_times(wwpn), 1);
            const AdapterListEntry* entry = FindAdapterInAdapterListByWWN(wwpn.data());
            ASSERT_NE(entry, nullptr);
            ASSERT_NE(physical->VPortWWPN[entry->vPortId], nullptr);
            EXPECT_EQ(std::memcmp(physical->VPortWWPN[entry->vPortId], wwpn.data(), 8), 0);
            // None would mean that one process's write to the file had lost the other's line, two
            // that the same state had been added twice.
            EXPECT_EQ(occurrences(alias, enable_key(kPhysical, entry->vPortId) + "=true"), 1) << alias;
        }
    });
}

// In XML every creation and deletion makes one report: status 1 with the
// message when it failed, status 0 without one when it succeeded (also
// when "all" found nothing selected); reboot 0.
TEST_F(VPortLifecycle, XmlOutcomes) {
    vhtest::on_view_host(
        lifecycle_host(),
        [] {
            use_tool_folder();
            struct Step {
                const char* what;
                // Does the whole step, parsing included. The request is held in one place, so
                // parsing ahead of time would leave the steps with the last one's request.
                std::function<int()> run;
                int result;
                int status;
                std::string message;  // empty: none
            };
            auto expect_report = [](const Step& step) {
                SCOPED_TRACE(step.what);
                int result = -1;
                // Switched on just for the command and off again before the checks, so that the
                // set-up between the steps prints in the normal way.
                bXmlOutPut = 1;
                const auto lines = vhtest::console_of([&] { result = step.run(); });
                bXmlOutPut = 0;
                EXPECT_EQ(result, step.result);
                const auto doc = xmltest::parsed(lines);
                // Leaves this lambda and not the test, so the remaining steps still run and
                // report.
                ASSERT_NE(doc, nullptr);
                // Counts in the raw text, because the lookup below returns a single element and
                // would not show a second report.
                EXPECT_EQ(count_containing(lines, "<Status>"), 1) << xmltest::joined(lines);
                // Tells a missing element, which gives no value, from an empty or blank one, which
                // gives an empty text. Spaces round the content are cut off: " 1 " becomes "1".
                auto text_of = [&](const char* name) -> std::optional<std::string> {
                    const xmlNode* node = xmltest::find_element(xmlDocGetRootElement(doc.get()), name);
                    if (node == nullptr) return std::nullopt;
                    const std::string text = xmltest::content(node);
                    const auto first = text.find_first_not_of(' ');
                    return first == std::string::npos ? std::string()
                                                      : text.substr(first, text.find_last_not_of(' ') - first + 1);
                };
                EXPECT_EQ(text_of("Status"), std::to_string(step.status));
                // An empty expected message demands that the element is absent. An ErrorMsg
                // element without content would fail.
                EXPECT_EQ(text_of("ErrorMsg"), step.message.empty() ? std::nullopt : std::optional(step.message));
                EXPECT_EQ(text_of("Reboot"), "0");
            };
            const std::string hba = std::to_string(port(kPhysical).DeviceNumber);
            const std::string model(morix::inventory::field_text(port(kPhysical).DeviceNodeProperty.Model));
            const std::string view_model = morix::view_model_text(port(kPhysical));
            const Wwpn first = vport_wwpn(kPhysical, 0x05), second = vport_wwpn(kPhysical, 0x06);
            const Wwpn refused = vport_wwpn(kPhysical, 0x07), unknown = vport_wwpn(kPhysical, 0x99);
            // Returns a function that parses and creates when it is called, so the steps can be
            // listed first and run in order later.
            auto create = [](const char* byte) {
                return [byte] {
                    EXPECT_EQ(ParseVportParameters(VPORT_CMD_CREATE, byte), 0);
                    return CmdLineCreateVirtualPortsHBA(&port(kPhysical));
                };
            };
            // The refusal covers this one command. The answers are switched back on afterwards, so
            // the next creation reaches the simulated driver again.
            auto refused_by_library = [](std::function<int()> run) {
                return [run] {
                    sdanswers::npiv_answers = false;
                    const int result = run();
                    sdanswers::npiv_answers = true;
                    return result;
                };
            };
            // The order matters: 05 must exist before it is asked for again, and 06 follows the
            // refused 07 to show that a refusal does not stop later creations. The deletions then
            // find 05 and 06.
            const Step creations[] = {
                {"chip type 8",
                 [] {
                     SDMDevice device = port(kPhysical);
                     device.DeviceChipProperty.DeviceID = 0x5422;
                     EXPECT_EQ(ParseVportParameters(VPORT_CMD_CREATE, "05"), 0);
                     return CreateVirtualPortHBA(&device);
                 },
                 MORIX_TOOL_PORT_NOT_SUPPORTED, 1,
                 "Operation not supported or disabled with current HBA " + hba + " (" + model + ")!"},
                {"created", create("05"), 0, 0, ""},
                {"the same name again", create("05"), MORIX_VPORT_WWPN_IN_USE, 1,
                 "Duplicate vPort WWPN " + colon(first) + " (HBA " + hba + " - " + model + "!"},
                {"the library refuses", refused_by_library(create("07")), MORIX_VPORT_CREATE_FAILED, 1,
                 "Unable to create vPort " + colon(refused) + " of HBA " + hba + " (" + model + ")!"},
                {"another created", create("06"), 0, 0, ""},
            };
            for (const Step& step : creations) expect_report(step);
            // Rebuilt, so that the tool lists the new ports' records.
            brenik::testing::seconds_with_clock([] { TUVOReinitializeDevices(); });
            use_tool_folder();

            // The name is captured by value, as the returned function is called after the argument
            // may have gone.
            auto delete_named = [](const Wwpn& wwpn) {
                return [wwpn] {
                    EXPECT_EQ(ParseVportParameters(VPORT_CMD_DELETE, colon(wwpn).c_str()), 0);
                    return DeleteVirtualPortHBA(&port(kPhysical));
                };
            };
            auto delete_all = [] {
                EXPECT_EQ(ParseVportParameters(VPORT_CMD_DELETE, "all"), 0);
                return CmdLineDeleteVirtualPortHBA(&port(kPhysical));
            };
            // The driver lists the virtual port (a given record) but the library
            // refuses to delete it.
            auto refused_deletion = [](const Wwpn& wwpn, std::function<int()> run) {
                return [wwpn, run] {
                    // Looked up when the step runs. The given record has to carry the id under
                    // which the tool lists this virtual port, or it would not be matched with the
                    // entry.
                    const AdapterListEntry* entry = FindAdapterInAdapterListByWWN(wwpn.data());
                    EXPECT_NE(entry, nullptr);
                    VPORT_INFO info{};
                    info.used = 1;
                    info.id = entry != nullptr ? entry->vPortId : 0;
                    std::memcpy(info.wwpn, wwpn.data(), 8);
                    sdanswers::given_handle = sdanswers::kAnyHandle;
                    // With the answers off the library would not report the virtual port, and the
                    // deletion would end before it reached the library. The given record gets it
                    // past that point, so that the failure comes from the deletion itself.
                    sdanswers::vport_records[0] = info;
                    sdanswers::npiv_answers = false;
                    const int result = run();
                    sdanswers::npiv_answers = true;
                    // The record must go before the next step, which deletes the same virtual port
                    // for real and has to see the driver's own table.
                    sdanswers::vport_records.clear();
                    return result;
                };
            };
            // Each refused deletion comes before the real one, which also shows that a failed
            // deletion leaves the virtual port in place to be deleted later. Once the first has
            // gone, "all" concerns the second alone.
            const Step deletions[] = {
                {"an unknown vPort", delete_named(unknown), MORIX_VPORT_NOT_LISTED, 1,
                 "Specified vPort " + colon(unknown) + " does not exist (HBA " + hba + ")!"},
                {"nothing selected",
                 [] {
                     EXPECT_EQ(ParseVportParameters(VPORT_CMD_DELETE, "all"), 0);
                     return DeleteVirtualPortHBA(&port(kPhysical));
                 },
                 MORIX_TOOL_ADAPTER_NOT_FOUND, 0, ""},
                {"the library refuses one", refused_deletion(first, delete_named(first)), MORIX_VPORT_DELETE_FAILED, 1,
                 "Unable to delete vPort " + colon(first) + " of HBA " + hba + " (" + view_model + ")!"},
                {"deleted", delete_named(first), 0, 0, ""},
                {"the library refuses all", refused_deletion(second, delete_all), MORIX_VPORT_DELETE_FAILED, 1,
                 "Unable to delete selected virtual port(s) of HBA " + hba + " (" + view_model + ")!"},
                {"all deleted", delete_all, 0, 0, ""},
            };
            for (const Step& step : deletions) expect_report(step);
            EXPECT_FALSE(bksim::vport_info(kPhysical, 0).has_value());
        },
        answering());
}

// The deletion by adapter entry: the entry's own virtual port (when it is
// listed and is the request's), or every virtual port the physical entry's
// slots name; each deleted one loses its entry and its slot.
TEST_F(VPortLifecycle, DeletionByAdapterEntry) {
    vhtest::on_view_host(
        lifecycle_host(),
        [] {
            use_tool_folder();
            ASSERT_EQ(ParseVportParametersEx(VPORT_CMD_CREATE, "auto", "3"), 0);
            ASSERT_EQ(CmdLineCreateVirtualPortsHBA(&port(kPhysical)), 0);
            brenik::testing::seconds_with_clock([] { TUVOReinitializeDevices(); });
            use_tool_folder();
            const std::string hba = std::to_string(port(kPhysical).DeviceNumber);
            const Wwpn first = vport_wwpn(kPhysical, 0x04), second = vport_wwpn(kPhysical, 0x05),
                       third = vport_wwpn(kPhysical, 0x06), unknown = vport_wwpn(kPhysical, 0x99);
            AdapterListEntry* physical = physical_entry(kPhysical);
            ASSERT_NE(physical, nullptr);
            // Gives MORIX_MAX_VPORTS, which is no valid slot index, for a name that is not listed.
            // The ASSERT_LT checks catch it before it is used on the slot array.
            auto id_of = [](const Wwpn& wwpn) {
                const AdapterListEntry* entry = FindAdapterInAdapterListByWWN(wwpn.data());
                return entry != nullptr ? entry->vPortId : MORIX_MAX_VPORTS;
            };
            // Read while the entry exists. After the deletion the id could not be looked up, but
            // it is still needed to check the slot.
            const std::uint32_t first_id = id_of(first);
            ASSERT_LT(first_id, static_cast<std::uint32_t>(MORIX_MAX_VPORTS));
            // A copy of a real entry with just the port name changed, so what sets it apart is
            // that the adapter list does not hold that name. The result differs from that for a
            // listed entry of another virtual port, although the message names the requested one.
            AdapterListEntry unlisted = *FindAdapterInAdapterListByWWN(first.data());
            std::memcpy(unlisted.WWPN, unknown.data(), 8);
            // The messages name the entry's instance: the inventory gives a
            // virtual port's entry the port's own.
            const std::string vport_hba = std::to_string(unlisted.Instance);

            struct Case {
                const char* what;
                // Null stands for the name of the first virtual port, the request that most cases
                // share.
                const char* request;  // the request record's vPort
                AdapterListEntry* entry;
                int result;
                vhtest::Lines lines;
                int deletions;  // asked of the library
            };
            // The entry pointers are looked up before the first case runs. The case that deletes
            // must stay last, because it removes the entry that its pointer refers to.
            const Case cases[] = {
                {"no entry",
                 "all",
                 nullptr,
                 MORIX_TOOL_ADAPTER_NOT_FOUND,
                 {"No compatible HBA(s) found in current system !"},
                 0},
                {"another vPort's entry",
                 nullptr,
                 FindAdapterInAdapterListByWWN(second.data()),
                 MORIX_TOOL_ADAPTER_NOT_FOUND,
                 {},
                 0},
                {"an entry not listed",
                 nullptr,
                 &unlisted,
                 MORIX_VPORT_NOT_LISTED,
                 {"Specified vPort " + colon(first) + " does not exist (HBA " + vport_hba + ")!"},
                 0},
                {"its own entry",
                 nullptr,
                 FindAdapterInAdapterListByWWN(first.data()),
                 0,
                 {"Configuration changed, vPort " + colon(first) + " of HBA " + vport_hba + " has been deleted."},
                 1},
            };
            for (const Case& c : cases) {
                SCOPED_TRACE(c.what);
                ASSERT_EQ(
                    ParseVportParameters(VPORT_CMD_DELETE, c.request != nullptr ? c.request : colon(first).c_str()), 0);
                const int calls = sdanswers::delete_vport_calls;
                int result = -1;
                const auto lines = vhtest::printed_by([&] { result = DeletevPortInAdapterList(c.entry); });
                EXPECT_EQ(result, c.result);
                // Compares the complete output, so an empty list means that the refusal must print
                // nothing.
                EXPECT_EQ(lines, c.lines);
                EXPECT_EQ(sdanswers::delete_vport_calls - calls, c.deletions);
            }
            EXPECT_EQ(listed_times(first), 0) << "the entry removed";
            ASSERT_NE(physical->VPortWWPN[first_id], nullptr);
            EXPECT_EQ(slot_bytes(physical->VPortWWPN[first_id]), Wwpn{});
            // The second virtual port's entry was passed in while the request named the first. It
            // must have survived that.
            EXPECT_EQ(listed_times(second), 1);

            // Every vPort the slots name, then nothing left.
            const std::uint32_t second_id = id_of(second), third_id = id_of(third);
            const std::string model(morix::inventory::field_text(physical->Model));
            ASSERT_EQ(ParseVportParameters(VPORT_CMD_DELETE, "all"), 0);
            int result = -1;
            auto lines = vhtest::printed_by([&] { result = DeletevPortInAdapterList(physical); });
            EXPECT_EQ(result, 0);
            // Two and not three, as the first virtual port was deleted above and its zeroed slot
            // no longer names anything.
            EXPECT_EQ(lines, vhtest::Lines{"Configuration changed, 2 vPort(s) of HBA " + hba + " - " + model +
                                           " have been deleted."});
            for (const auto& [wwpn, id] : {std::pair{second, second_id}, std::pair{third, third_id}}) {
                SCOPED_TRACE(colon(wwpn));
                EXPECT_EQ(listed_times(wwpn), 0);
                // Stops here if the id was not found, since the next line uses it as an index.
                ASSERT_LT(id, static_cast<std::uint32_t>(MORIX_MAX_VPORTS));
                EXPECT_EQ(slot_bytes(physical->VPortWWPN[id]), Wwpn{});
            }
            EXPECT_FALSE(bksim::vport_info(kPhysical, 0).has_value());
            // The "all" request is still in force, and the slots are now empty. The call returns
            // an error and yet prints the summary line with a count of 0, so a caller has to go by
            // the result and not by the text.
            lines = vhtest::printed_by([&] { result = DeletevPortInAdapterList(physical); });
            EXPECT_EQ(result, MORIX_TOOL_ADAPTER_NOT_FOUND);
            EXPECT_EQ(lines, vhtest::Lines{"Configuration changed, 0 vPort(s) of HBA " + hba + " - " + model +
                                           " have been deleted."});
        },
        answering());
}

}  // namespace
