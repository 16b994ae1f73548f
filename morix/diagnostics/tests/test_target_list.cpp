// The target list (entries by port name and by port id, their value texts
// read as link-speed codes, lookups that ignore the adapter, the update that
// honours it, removal and an allocation refused), the target beacon options
// with their checks, and over the simulated host the beacon flags the list
// sets and clears, the INQUIRYs a target receives and the displays.
#include "morix/targetbeacon.h"

#include "coreutil_internal.h"
#include "morix/devicetypes.h"
#include "morix/xml_report.h"

#include "../../inventory/tests/scsi_target_fixture.h"
#include "../../inventory/tests/view_host.h"
#include "console_test_support.h"
#include "refused_allocation.h"
#include "bk_test_host.h"
#include "bksim/control.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace consoletest;
using bktest::json;
using refusal::g_refused_size;
using Wwn = std::array<std::uint8_t, 8>;

constexpr std::uint32_t kPort = 1;
constexpr std::uint32_t kBarePort = 2;  // no targets
// Kept different from 0, so the INQUIRY tests can tell a command sent to a target's working LUN
// from one sent to LUN 0.
constexpr std::uint16_t kWorkingLun = 3;

// The first byte tells the kind of name (0x50 for a target's port name, 0x40 for its node name)
// and the last byte carries the number: target_name(7) is 50:00:00:1e:6b:00:00:07.
Wwn target_name(std::uint32_t n) { return bktest::wwn_bytes(0x50, n); }

// An adapter port record as the list sees it: its names and port id.
SDMDevice adapter_record(std::uint8_t n) {
    // Zeroed first, since only the two names and two bytes of the port id are filled:
    // adapter_record(7) has the port id bytes 1, 7, 0.
    SDMDevice d{};
    const Wwn node = bktest::wwn_bytes(0x20, n);
    const Wwn port = bktest::wwn_bytes(0x21, n);
    std::copy(node.begin(), node.end(), d.DeviceNodeProperty.WWN);
    std::copy(port.begin(), port.end(), d.DevicePortProperty.WWN);
    d.DevicePortProperty.PortID[0] = 1;
    d.DevicePortProperty.PortID[1] = n;
    return d;
}

// The Index values are chosen by the caller of each add, so the vector shows which entries are
// left and in what order, not their places in the list.
std::vector<std::uint16_t> indexes() {
    std::vector<std::uint16_t> out;
    for (const BeaconTargetEntry* e = g_BeaconTargetList; e != nullptr; e = e->Next) out.push_back(e->Index);
    return out;
}

// Reads eight bytes from the pointer whatever it points at, so it suits names only; the three-byte
// port ids are compared with memcmp or byte by byte.
bool same(const std::uint8_t* bytes, const Wwn& wwn) { return std::equal(wwn.begin(), wwn.end(), bytes); }

class TargetList : public ::testing::Test {
protected:
    // The list is a global that outlives a test, so it is emptied on both sides of each one.
    // TearDown also runs after a failed ASSERT has left the test body early.
    void SetUp() override { FreeBeaconTargetList(); }
    void TearDown() override { FreeBeaconTargetList(); }
};

// ---- The list -------------------------------------------------------------------

// An entry by port name takes the adapter's names and port id; entries go
// to the tail.
TEST_F(TargetList, AddAppendsFilledEntries) {
    // Indexes 4, 5 and 6 differ from the places 0, 1 and 2, so the check below proves that the
    // index is stored as given and not counted by the list.
    const SDMDevice adapter = adapter_record(7);
    ASSERT_EQ(AddTargetToBeaconTargetList(&adapter, target_name(1).data(), "On", 4, 0), 0u);
    ASSERT_EQ(AddTargetToBeaconTargetList(nullptr, target_name(2).data(), "8", 5, 0), 0u);
    ASSERT_EQ(AddTargetToBeaconTargetList(&adapter, target_name(3).data(), "1", 6, 0), 0u);
    EXPECT_EQ(indexes(), (std::vector<std::uint16_t>{4, 5, 6}));
    EXPECT_EQ(CountTargetInBeaconList(), 3u);

    const BeaconTargetEntry& first = *g_BeaconTargetList;
    EXPECT_TRUE(same(first.TargetPortName, target_name(1)));
    EXPECT_TRUE(same(first.AdapterPortName, bktest::wwn_bytes(0x21, 7)));
    EXPECT_TRUE(same(first.AdapterNodeName, bktest::wwn_bytes(0x20, 7)));
    EXPECT_EQ(first.AdapterPortId[0], 1);
    EXPECT_EQ(first.AdapterPortId[1], 7);
    EXPECT_STREQ(first.ValueText, "On");
    EXPECT_EQ(first.ByPortId, 0u);
    EXPECT_TRUE(same(first.TargetNodeName, Wwn{})) << "filled by the beacon flags only";

    const BeaconTargetEntry& second = *first.Next;
    // Without an adapter the add still succeeds, and the entry's adapter names stay all zero.
    EXPECT_TRUE(same(second.AdapterPortName, Wwn{}));
    EXPECT_TRUE(same(second.AdapterNodeName, Wwn{}));
    EXPECT_EQ(second.Value, 8u);
}

struct ValueCase {
    const char* text;
    std::uint32_t value;
    const char* kept;
};

// TargetList already derives from testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring a second Test base.
class ValueTexts : public TargetList, public ::testing::WithParamInterface<ValueCase> {};

// The value text is the speed in Gb/s whose hexadecimal reading is the SD
// speed code; the text keeps 7 characters, the value reads all of it.
TEST_P(ValueTexts, ReadAsHexadecimal) {
    // The same text goes through both ways into an entry, the add and then the update, and must
    // give the same value and the same kept text.
    const ValueCase c = GetParam();
    ASSERT_EQ(AddTargetToBeaconTargetList(nullptr, target_name(1).data(), c.text, 0, 0), 0u);
    EXPECT_EQ(g_BeaconTargetList->Value, c.value);
    EXPECT_STREQ(g_BeaconTargetList->ValueText, c.kept);

    // An update reads a new text the same way.
    ASSERT_EQ(AddTargetToBeaconTargetList(nullptr, target_name(2).data(), "1", 1, 0), 0u);
    // The entry to change is the second one, so the update has to pass over the first, which names
    // another target.
    UpdateEntryInBeaconTargetList(nullptr, target_name(2).data(), c.text);
    EXPECT_EQ(g_BeaconTargetList->Next->Value, c.value);
    EXPECT_STREQ(g_BeaconTargetList->Next->ValueText, c.kept);
}

// "10" reads as 0x10 = 16, "16" as 0x16 = 22 and "128" as 0x128 = 296. The last case separates the
// two lengths: the kept "00000ab" alone would read as 0xab = 171, but the value is 0xabcd, so the
// number is taken from the caller's text and not from the shortened copy.
INSTANTIATE_TEST_SUITE_P(Speeds, ValueTexts,
                         ::testing::Values(ValueCase{"1", 1, "1"}, ValueCase{"8", 8, "8"}, ValueCase{"10", 16, "10"},
                                           ValueCase{"16", 22, "16"}, ValueCase{"32", 50, "32"},
                                           ValueCase{"64", 100, "64"}, ValueCase{"128", 296, "128"},
                                           ValueCase{"00000abcd", 0xabcd, "00000ab"}));

// An entry by port id has no port name: a lookup of the all-zero name finds
// it.
TEST_F(TargetList, EntryByPortId) {
    // Only three bytes long: with the last argument 1 the add takes the pointer as a port id, and
    // reading it as an eight-byte name would run past the array.
    const std::uint8_t port_id[3] = {0x01, 0x0a, 0x02};
    ASSERT_EQ(AddTargetToBeaconTargetList(nullptr, target_name(1).data(), "4", 0, 0), 0u);
    ASSERT_EQ(AddTargetToBeaconTargetList(nullptr, port_id, "4", 1, 1), 0u);
    const BeaconTargetEntry* by_id = g_BeaconTargetList->Next;
    EXPECT_TRUE(same(by_id->TargetPortName, Wwn{}));
    EXPECT_EQ(std::memcmp(by_id->TargetPortId, port_id, 3), 0);
    EXPECT_EQ(by_id->ByPortId, 1u);
    const Wwn none{};
    // The first entry has a real port name, so the zero name passes over it and stops at the entry
    // added by port id.
    EXPECT_EQ(FindTargetInBeaconList(nullptr, none.data()), by_id);
}

// Two adapters with the same target: the lookups return the first entry
// whatever adapter asks; the update with an adapter changes that adapter's
// entry, without one the first, with an adapter that made none nothing.
TEST_F(TargetList, SameTargetFromTwoAdapters) {
    const SDMDevice a = adapter_record(1);
    const SDMDevice b = adapter_record(2);
    const SDMDevice stranger = adapter_record(3);
    const Wwn target = target_name(9);
    ASSERT_EQ(AddTargetToBeaconTargetList(&a, target.data(), "4", 0, 0), 0u);
    ASSERT_EQ(AddTargetToBeaconTargetList(&b, target.data(), "8", 1, 0), 0u);
    BeaconTargetEntry* first = g_BeaconTargetList;
    BeaconTargetEntry* second = first->Next;
    // Adapter b made the second entry, yet its lookup gives the first: the adapter argument has no
    // say in the match.
    EXPECT_EQ(FindTargetInBeaconList(&b, target.data()), first);
    EXPECT_EQ(FindDeviceInFlashDeviceBeaconList(target.data()), first);
    EXPECT_EQ(FindDeviceInFlashDeviceBeaconList(nullptr), nullptr);
    EXPECT_EQ(FindTargetInBeaconList(&a, target_name(8).data()), nullptr);

    // The update does look at the adapter: "16" (0x16 = 22) lands in b's entry, the second. The
    // next call passes no adapter, so "32" (0x32 = 50) goes to the first match instead.
    UpdateEntryInBeaconTargetList(&b, target.data(), "16");
    EXPECT_EQ(first->Value, 4u);
    EXPECT_EQ(second->Value, 22u);
    UpdateEntryInBeaconTargetList(nullptr, target.data(), "32");
    EXPECT_EQ(first->Value, 50u);
    EXPECT_EQ(second->Value, 22u);
    // Two updates that match nothing: an adapter without an entry for this target, then a known
    // adapter with a target that is not listed. "64" would read as 100, so a wrong hit would show
    // in the values below.
    UpdateEntryInBeaconTargetList(&stranger, target.data(), "64");
    UpdateEntryInBeaconTargetList(&a, target_name(8).data(), "64");
    EXPECT_EQ(first->Value, 50u);
    EXPECT_EQ(second->Value, 22u);
}

// Removal unlinks the first entry of a target, at the head, in the middle
// or at the tail; a target not listed is logged and nothing changes.
TEST_F(TargetList, DeleteUnlinksTheFirstMatch) {
    enable_tool_log();
    // The modulo makes target 0 appear twice: indexes 0 to 4 name the targets 0, 1, 2, 3, 0. One
    // target can then be deleted first at the head and later at the tail.
    for (std::uint16_t i = 0; i < 5; ++i)
        ASSERT_EQ(AddTargetToBeaconTargetList(nullptr, target_name(i % 4).data(), "1", i, 0), 0u);
    DeleteBeaconEntryInBeaconTargetList(target_name(0).data());  // the head; index 4 names it too
    EXPECT_EQ(indexes(), (std::vector<std::uint16_t>{1, 2, 3, 4}));
    DeleteBeaconEntryInBeaconTargetList(target_name(2).data());
    EXPECT_EQ(indexes(), (std::vector<std::uint16_t>{1, 3, 4}));
    // Target 0 again: its first entry is gone, so this call finds index 4, now the tail.
    DeleteBeaconEntryInBeaconTargetList(target_name(0).data());
    EXPECT_EQ(indexes(), (std::vector<std::uint16_t>{1, 3}));
    DeleteBeaconEntryInBeaconTargetList(target_name(7).data());
    EXPECT_EQ(indexes(), (std::vector<std::uint16_t>{1, 3}));
    EXPECT_TRUE(logged("DeleteBeaconEntryInBeaconTargetList: Target 50:00:00:1e:6b:00:00:07 not found!"));
    // A null name is accepted and removes nothing; indexes 1 and 3 are still there.
    DeleteBeaconEntryInBeaconTargetList(nullptr);
    EXPECT_EQ(CountTargetInBeaconList(), 2u);

    // Freeing also resets the head pointer, so the list can be counted or filled again at once.
    // Two entries are left here, so the 3 in the logged line is the index of the last one and not
    // its place.
    FreeBeaconTargetList();
    EXPECT_EQ(g_BeaconTargetList, nullptr);
    EXPECT_EQ(CountTargetInBeaconList(), 0u);
    EXPECT_TRUE(logged("FreeBeaconTargetList: Freeing entry 3..."));
}

TEST_F(TargetList, RefusedAllocationLeavesTheList) {
    ASSERT_EQ(AddTargetToBeaconTargetList(nullptr, target_name(1).data(), "1", 0, 0), 0u);
    // The refusal goes by the size of one list entry, which makes the next add fail with 115.
    g_refused_size.store(sizeof(BeaconTargetEntry));
    EXPECT_EQ(AddTargetToBeaconTargetList(nullptr, target_name(2).data(), "1", 1, 0), 115u);
    // The setting is global, so it is lifted before the checks allocate memory of their own.
    g_refused_size.store(0);
    EXPECT_EQ(indexes(), std::vector<std::uint16_t>{0});
    // The tail must still end in null: a failed add may not leave a half-linked entry behind.
    EXPECT_EQ(g_BeaconTargetList->Next, nullptr);
}

// ---- The options ----------------------------------------------------------------

class TargetBeaconOptions : public ::testing::Test {
protected:
    // The option table is global too, and other tests of this fixture start from these values:
    // StoreAndRead first expects FC to be 1 and LogFile to be N/A.
    void TearDown() override {
        AddUserDataForTargetBeacon("FlashCount", "1");
        AddUserDataForTargetBeacon("SetRate", "1");
        AddUserDataForTargetBeacon("LogFile", "N/A");
    }
};

TEST_F(TargetBeaconOptions, NamesAndAliases) {
    // The answer is the row of the table, 0 to 2, or -1 for no match. The full name or the alias
    // must match whole, in any case: "Flash" is only the start of a name and gives -1.
    const std::pair<const char*, int> cases[] = {
        {"FlashCount", 0}, {"flashcount", 0}, {"FC", 0},  {"fc", 0}, {"SetRate", 1}, {"sr", 1},
        {"LOGFILE", 2},    {"Lf", 2},         {"AP", -1}, {"", -1},  {"Flash", -1},
    };
    for (const auto& [name, row] : cases) EXPECT_EQ(ValidateTargetBeaconParamName(name), row) << name;
    EXPECT_EQ(ValidateTargetBeaconParamName(nullptr), -1);
}

struct CheckCase {
    int row;
    std::uint32_t value;
    int result;
    const char* message;  // empty: none written
};

TEST_F(TargetBeaconOptions, ValueChecks) {
    const std::string count_refusal =
        "Invalid input. Set interations to 0 for infinite run or from 1 to 256 for count-based! ";
    const std::string rate_refusal = "Error: Valid polling rate interval is from 5 to 30 (seconds)!";
    // Both ends of each range are tried from inside and outside where one exists: the count takes
    // 0 and 256 but not 257, the rate 5 and 30 but not 4 or 31. LogFile has no range, so its
    // largest 32-bit value passes. Rows outside the table (3 and -1) give 244 too, but without a
    // text.
    const CheckCase cases[] = {
        {0, 0, 0, ""},   {0, 256, 0, ""},  {0, 257, 244, count_refusal.c_str()}, {1, 4, 244, rate_refusal.c_str()},
        {1, 5, 0, ""},   {1, 30, 0, ""},   {1, 31, 244, rate_refusal.c_str()},   {2, 0xFFFFFFFF, 0, ""},
        {3, 1, 244, ""}, {-1, 1, 244, ""},
    };
    for (const CheckCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.row) + " " + std::to_string(c.value));
        // Zeroed for each case, so a check that writes nothing compares equal to the empty
        // message.
        char message[256] = {};
        EXPECT_EQ(ValidateTargetBeaconParamValue(c.row, c.value, message, sizeof message), c.result);
        EXPECT_STREQ(message, c.message);
    }
    // The refusal is cut to the caller's room; without room nothing is written.
    char small[10];
    // Filled with x so that a missing terminator would show. Ten bytes hold nine characters of the
    // refusal, "Error: Va", and the closing zero.
    std::memset(small, 'x', sizeof small);
    EXPECT_EQ(ValidateTargetBeaconParamValue(1, 2, small, sizeof small), 244);
    EXPECT_STREQ(small, "Error: Va");
    EXPECT_EQ(ValidateTargetBeaconParamValue(1, 2, nullptr, 0), 244);
}

// A value is stored into the row its name or alias names, cut to 319
// characters; the getter copies the text and answers its decimal number.
TEST_F(TargetBeaconOptions, StoreAndRead) {
    char out[TARGET_BEACON_VALUE_SIZE];
    // The return value is the stored text read as a decimal number, so 1 here and 0 for a text
    // such as "N/A". A 0 therefore does not tell a stored "0" from a word; -1 stands for an
    // unknown or null name.
    EXPECT_EQ(GetTargetBeaconUserConfig("FC", out), 1);
    EXPECT_STREQ(out, "1");
    EXPECT_EQ(GetTargetBeaconUserConfig("LogFile", out), 0);
    EXPECT_STREQ(out, "N/A");

    AddUserDataForTargetBeacon("fc", "On");
    AddUserDataForTargetBeacon("SetRate", "17");
    EXPECT_EQ(GetTargetBeaconUserConfig("flashcount", out), 0);
    EXPECT_STREQ(out, "On");
    EXPECT_EQ(GetTargetBeaconUserConfig("sr", out), 17);
    EXPECT_STREQ(UserTargetBeaconTable[2].Value, "N/A") << "only the named row";

    // Longer than a row can hold: of the 400 characters the first 319 are kept, and the store does
    // not refuse the rest.
    const std::string long_name(400, 'L');
    AddUserDataForTargetBeacon("LF", long_name.c_str());
    EXPECT_EQ(GetTargetBeaconUserConfig("LF", out), 0);
    EXPECT_EQ(std::string(out), long_name.substr(0, 319));

    EXPECT_EQ(GetTargetBeaconUserConfig("AutoPoll", out), -1);
    EXPECT_EQ(GetTargetBeaconUserConfig(nullptr, out), -1);
    // An unknown name stores nothing. FC still holds "On" and reads as 0; a 5 here would mean the
    // value had gone into the wrong row.
    AddUserDataForTargetBeacon("Nope", "5");
    EXPECT_EQ(GetTargetBeaconUserConfig("FC", out), 0);
}

TEST_F(TargetBeaconOptions, PrintedTable) {
    AddUserDataForTargetBeacon("FC", "5");
    const vhtest::Lines printed = vhtest::printed_by([] { PrintUserDataForTargetBeacon(); });
    // Only FC was set here. The other two rows show the defaults, which TearDown puts back after
    // each test of this fixture.
    EXPECT_EQ(printed, (vhtest::Lines{"-----------------------------------", "HBA Statistics Current Configuration",
                                      "-----------------------------------", "FlashCount (FC): 5", "SetRate (SR): 1",
                                      "LogFile (LF): N/A"}));
}

// The star blinks with the counter, which starts again above 11.
TEST(BeaconIndicator, FollowsTheCounter) {
    // Odd counters show the star, even ones a blank. The restart comes before the choice: 13 is
    // odd, but it is first set back to 0 and so shows a blank, while 11 is still used as it is.
    const std::pair<std::int32_t, char> cases[] = {{0, ' '}, {1, '*'}, {2, ' '}, {11, '*'}, {12, ' '}, {13, ' '}};
    for (const auto& [counter, shown] : cases) {
        SCOPED_TRACE(counter);
        LEDCounter = counter;
        char indicator[3] = {'x', 'x', 'x'};
        UpdateBeaconLED(indicator);
        // The backspace moves the cursor over the character drawn before, so the star blinks in
        // place and does not run along the line.
        EXPECT_EQ(indicator[0], '\b');
        EXPECT_EQ(indicator[1], shown);
        EXPECT_EQ(indicator[2], '\0');
        // The update does not count up by itself: a counter of 1 is still 1 afterwards, so moving
        // it on is left to the caller.
        EXPECT_EQ(LEDCounter, counter > 11 ? 0 : counter);
    }
    // The active result shows it only for a successful pass.
    const auto shown = [](std::uint32_t status) {
        return console_text([&] { PrintTargetBeaconActiveResult(status); });
    };
    // The result display prints this global as it stands, so it is set by hand here and does not
    // depend on the counter.
    std::strcpy(BeaconStatusIndicator, "\b*");
    EXPECT_EQ(shown(0), "\b*");
    EXPECT_EQ(shown(0x20000067), "");
}

// ---- Beacon flags over the simulated host -----------------------------------------

json flags_host() {
    // Three targets sit behind the first port, each with LUN 0 and the working LUN, so both kinds
    // of INQUIRY find a LUN to answer. The second port gets none, for the refusals.
    json remotes = json::array();
    for (std::uint32_t t = 1; t <= 3; ++t)
        remotes.push_back(scsi_target(t, {{"luns", json::array({0, kWorkingLun})}}));
    return adapter_host("TB1", {bktest::phys_port(kPort, {{"remote_ports", remotes}}), bktest::phys_port(kBarePort)});
}

SDMDevice& port() { return vhtest::port(kPort); }

std::vector<SDMTarget*> targets() {
    std::vector<SDMTarget*> out;
    for (SDMTarget* t = port().DeviceTargetList.Head; t != nullptr; t = t->Next) out.push_back(t);
    return out;
}

// Found by port name and not by place in the list, so the number in a test means the same target
// whatever order the port lists them in. A missing one throws, which ends the test instead of
// handing back a null.
SDMTarget& target(std::uint32_t n) {
    for (SDMTarget* t : targets())
        if (same(t->DiscTargetProperty.PortWWN, target_name(n))) return *t;
    throw std::runtime_error("no target " + std::to_string(n));
}

// In order of target number: the first value belongs to target 1, so {0, 1, 0} means that only
// target 2 is flagged. The range 1 to 3 must follow the targets made in flags_host.
std::vector<std::uint32_t> flags() {
    std::vector<std::uint32_t> out;
    for (std::uint32_t n = 1; n <= 3; ++n) out.push_back(target(n).TargetBeaconState);
    return out;
}

// One INQUIRY as the driver received it: the target (the last byte of its
// port name) and the LUN.
struct Inquiry {
    std::uint32_t target;
    std::uint16_t lun;
    bool operator==(const Inquiry&) const = default;
};

// Other SCSI commands sent by the body are dropped, so an empty result means no INQUIRY, not no
// traffic. The order of sending is kept, and the tests compare it.
std::vector<Inquiry> inquiries(const std::function<void()>& body) {
    std::vector<Inquiry> out;
    for (const scsitest::ScsiCall& c : scsitest::scsi_calls(body))
        if (c.opcode() == scsitest::kInquiry) out.push_back({c.wwpn[7], c.lun});
    return out;
}

struct RefusalCase {
    const char* name;
    int which;  // 0 no device, 1 the bare port, 2 a list naming no discovered target
    std::uint32_t result;
    const char* text;  // "%u" stands for the port's instance number
};

class BeaconFlagRefusals : public ::testing::TestWithParam<RefusalCase> {};

// Each case runs twice, first as plain text and then as XML. The result code differs from case to
// case, but the XML status is 1 for all of them and the same text moves into the error message.
TEST_P(BeaconFlagRefusals, TextOnTheConsoleOrInTheXmlStatus) {
    const RefusalCase c = GetParam();
    vhtest::on_view_host(flags_host(), [&c] {
        SDMDevice* device = c.which == 0 ? nullptr : c.which == 1 ? &vhtest::port(kBarePort) : &port();
        // The simulated host has targets 1 to 3 only, so the list is not empty but names nothing
        // the port has discovered. The "NoneListed" case depends on this.
        ASSERT_EQ(AddTargetToBeaconTargetList(&port(), target_name(7).data(), "On", 0, 0), 0u);
        std::string text = c.text;
        // The number is read from the device only if the text asks for it; the case without a
        // device has no "%u", so the null pointer is not followed.
        if (const auto at = text.find("%u"); at != std::string::npos)
            text.replace(at, 2, std::to_string(device->DeviceNumber));
        std::uint32_t result = 0;
        EXPECT_EQ(vhtest::printed_by([&] { result = UpdateTargetBeaconControlFlag(device); }), vhtest::Lines{text});
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(flags(), (std::vector<std::uint32_t>{0, 0, 0}));

        // Declared after the plain run, because it turns the output that follows into XML.
        const XmlOutput xml;
        const std::string report = console_text([&] { UpdateTargetBeaconControlFlag(device); });
        EXPECT_NE(report.find("<Status> 1 </Status>"), std::string::npos) << report;
        EXPECT_NE(report.find("<ErrorMsg> " + text + " </ErrorMsg>"), std::string::npos) << report;
    });
}

// The name of each case becomes part of the test's name, so it must be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, BeaconFlagRefusals,
    ::testing::Values(RefusalCase{"NoDevice", 0, 8, "Adapter not found!"},
                      RefusalCase{"NoTargets", 1, 119, "No fabric attached devices on selected HBA %u!"},
                      RefusalCase{"NoneListed", 2, 240,
                                  "Unable to complete command. No device have been selected (HBA %u)!"}),
    [](const auto& info) { return std::string(info.param.name); });

// The words "0", "1", "On" and "Preset" (any case) ask for the beacon; the
// entry learns the target's node name and port id; FlashCount takes the
// value text and SetRate 1. Only the listed targets' flags change.
TEST(BeaconFlags, SetFromTheValueTexts) {
    vhtest::on_view_host(flags_host(), [] {
        enable_tool_log();
        struct Case {
            const char* text;
            std::uint32_t flag;
        };
        const Case cases[] = {{"0", 1}, {"1", 1}, {"on", 1}, {"PRESET", 1}, {"Off", 0}, {"5", 0}};
        for (const Case& c : cases) {
            SCOPED_TRACE(c.text);
            // A fresh list for each case, and a rate of 9, so that the "1" read back below can
            // only have been written by the call under test.
            FreeBeaconTargetList();
            AddUserDataForTargetBeacon("SetRate", "9");
            target(3).TargetBeaconState = 7;  // not listed: left as it is
            // A target the port does not have, placed at the head: it must be passed over without
            // failing the call or stopping the search for the next entry.
            ASSERT_EQ(AddTargetToBeaconTargetList(&port(), target_name(9).data(), "On", 0, 0), 0u);
            ASSERT_EQ(AddTargetToBeaconTargetList(&port(), target_name(2).data(), c.text, 1, 0), 0u);
            // A second entry for target 2 that always asks for the beacon. With "Off" or "5" in
            // the first entry the flag must stay 0, which shows that this one is not used.
            ASSERT_EQ(AddTargetToBeaconTargetList(&port(), target_name(2).data(), "On", 2, 0), 0u);
            std::uint32_t result = 1;
            EXPECT_TRUE(vhtest::printed_by([&] { result = UpdateTargetBeaconControlFlag(&port()); }).empty());
            EXPECT_EQ(result, 0u);
            EXPECT_EQ(flags(), (std::vector<std::uint32_t>{0, c.flag, 7})) << "the first entry of the target counts";
            const BeaconTargetEntry& entry = *g_BeaconTargetList->Next;
            EXPECT_TRUE(same(entry.TargetNodeName, bktest::wwn_bytes(0x40, 2)));
            EXPECT_EQ(entry.TargetPortId[2], 0x02);
            char value[TARGET_BEACON_VALUE_SIZE];
            GetTargetBeaconUserConfig("FC", value);
            // FlashCount takes the text as it was typed, "PRESET" included. The entries before and
            // after it both say "On", so the text can only come from the entry that matched.
            EXPECT_STREQ(value, c.text);
            GetTargetBeaconUserConfig("SR", value);
            EXPECT_STREQ(value, "1");
        }
        EXPECT_TRUE(logged("UpdateTargetBeaconControlFlag: Entry 0 (50:00:00:1e:6b:00:00:09)"));

        // Success in XML: a bare status.
        const XmlOutput xml;
        const std::string report = console_text([] { UpdateTargetBeaconControlFlag(&port()); });
        EXPECT_NE(report.find("<Status> 0 </Status>"), std::string::npos) << report;
        EXPECT_EQ(report.find("<ErrorMsg>"), std::string::npos) << report;
        FreeBeaconTargetList();
    });
}

// Ending the beacon clears the flags of the listed targets only.
TEST(BeaconFlags, ResetClearsTheListedTargets) {
    vhtest::on_view_host(flags_host(), [] {
        // All three flags start set, so the one left standing shows which target was not touched.
        for (SDMTarget* t : targets()) t->TargetBeaconState = 1;
        ASSERT_EQ(AddTargetToBeaconTargetList(&port(), target_name(1).data(), "On", 0, 0), 0u);
        // The value text plays no part in the reset: target 3 is listed as "Off" and its flag is
        // cleared like that of target 1. Target 2 is not listed and keeps its 1.
        ASSERT_EQ(AddTargetToBeaconTargetList(&port(), target_name(3).data(), "Off", 1, 0), 0u);
        EXPECT_EQ(StartResetTargetBeacon(&port()), 0);
        EXPECT_EQ(flags(), (std::vector<std::uint32_t>{0, 1, 0}));
        EXPECT_EQ(StartResetTargetBeacon(nullptr), 0);
        FreeBeaconTargetList();
    });
}

// The flagged targets receive one INQUIRY each at their working LUN; the
// listed ones one each at LUN 0; the first failure ends the walk.
TEST(BeaconInquiries, WhatTheTargetsReceive) {
    vhtest::on_view_host(flags_host(), [] {
        for (SDMTarget* t : targets()) t->TargetReadyLun = kWorkingLun;
        target(1).TargetBeaconState = 1;
        target(3).TargetBeaconState = 1;
        std::uint32_t result = 1;
        EXPECT_EQ(inquiries([&] { result = SetTargetBeaconOn(&port()); }),
                  (std::vector<Inquiry>{{1, kWorkingLun}, {3, kWorkingLun}}));
        EXPECT_EQ(result, 0u);

        // Target 1 answers busy at its working LUN. It comes before target 3 in the walk, so
        // target 3 gets no INQUIRY although its flag is set.
        bksim::script_scsi_inquiry(kPort, target_name(1), kWorkingLun, bksim::kStandardInquiry, bksim::scsi_busy());
        EXPECT_EQ(inquiries([&] { result = SetTargetBeaconOn(&port()); }), (std::vector<Inquiry>{{1, kWorkingLun}}));
        EXPECT_NE(result, 0u);

        for (SDMTarget* t : targets()) t->TargetBeaconState = 0;
        EXPECT_TRUE(inquiries([&] { result = SetTargetBeaconOn(&port()); }).empty());
        EXPECT_EQ(result, 8u) << "no INQUIRY sent";
        EXPECT_EQ(SetTargetBeaconOn(nullptr), 8u);

        // Nothing to do counts differently in the two calls: without a flagged target
        // SetTargetBeaconOn gives 8, while FlashTargetLED with an empty list gives 0.
        EXPECT_TRUE(inquiries([&] { result = FlashTargetLED(&port()); }).empty());
        EXPECT_EQ(result, 0u) << "an empty list";
        // Listed as 3 and then 2 to show that the INQUIRYs follow the order of the list. No flag
        // is set at this point, so the list alone decides who receives one.
        ASSERT_EQ(AddTargetToBeaconTargetList(&port(), target_name(3).data(), "On", 0, 0), 0u);
        ASSERT_EQ(AddTargetToBeaconTargetList(&port(), target_name(2).data(), "On", 1, 0), 0u);
        EXPECT_EQ(inquiries([&] { result = FlashTargetLED(&port()); }), (std::vector<Inquiry>{{3, 0}, {2, 0}}));
        EXPECT_EQ(result, 0u);
        // The busy answer is now set at LUN 0, the one FlashTargetLED uses. Target 3 heads the
        // list, so target 2 is not reached.
        bksim::script_scsi_inquiry(kPort, target_name(3), 0, bksim::kStandardInquiry, bksim::scsi_busy());
        EXPECT_EQ(inquiries([&] { result = FlashTargetLED(&port()); }), (std::vector<Inquiry>{{3, 0}}));
        EXPECT_NE(result, 0u);
        EXPECT_EQ(FlashTargetLED(nullptr), 8u);
        FreeBeaconTargetList();
    });
}

// ---- Displays ---------------------------------------------------------------------

// Each target by its number: its product type and beacon, or an error for
// one not usable; the result is the last target's answer.
TEST(BeaconDisplays, TargetsOfThePort) {
    vhtest::on_view_host(flags_host(), [] {
        target(2).TargetBeaconState = 1;
        std::uint32_t result = 9;
        vhtest::Lines printed = vhtest::printed_by([&] { result = DisplayTargetBeaconingSpecificHBA(&port()); });
        vhtest::Lines expected;
        for (std::uint32_t n = 1; n <= 3; ++n) {
            // The product type is asked of the same function for each target, so the test checks
            // where the text is printed without fixing its wording.
            char type[32] = {};
            GetDeviceTypeStr(&target(n), type, sizeof type);
            expected.push_back(std::string("Product Type                   : ") + type);
            expected.push_back("Target (" + bktest::wwn(0x40, n) + "): Beacon " + (n == 2 ? "On - Active  " : "Off  "));
        }
        EXPECT_EQ(printed, expected);
        EXPECT_EQ(result, 0u);

        // The lowest bit is cleared on the last target on purpose: the result is the last answer,
        // so an error on target 1 or 2 would be hidden by a good one after it.
        target(3).TargetFlags &= ~1u;  // no longer answering
        printed = vhtest::printed_by([&] { result = DisplayTargetBeaconingSpecificHBA(&port()); });
        EXPECT_EQ(printed.back(), "Error: Device (" + bktest::wwn(0x40, 3) + ") status is unknown!");
        EXPECT_EQ(result, 2u);
        EXPECT_EQ(QueryTargetBeaconStatus(0, &target(2)), 1);
        EXPECT_EQ(QueryTargetBeaconStatus(0, nullptr), 0);

        // XML: the status of the last answer, no text.
        const XmlOutput xml;
        // Target 3 is still unusable, which gives the status 1; the reason is not put into the
        // XML.
        const std::string report = console_text([] { DisplayTargetBeaconingSpecificHBA(&port()); });
        EXPECT_EQ(report.find("Product Type"), std::string::npos) << report;
        EXPECT_NE(report.find("<Status> 1 </Status>"), std::string::npos) << report;
        EXPECT_EQ(report.find("<ErrorMsg>"), std::string::npos) << report;
    });
}

TEST(BeaconDisplays, Refusals) {
    vhtest::on_view_host(flags_host(), [] {
        SDMDevice& bare = vhtest::port(kBarePort);
        std::uint32_t result = 0;
        EXPECT_EQ(vhtest::printed_by([&] { result = DisplayTargetBeaconingSpecificHBA(nullptr); }),
                  vhtest::Lines{"Adapter not found!"});
        EXPECT_EQ(result, 8u);
        EXPECT_EQ(
            vhtest::printed_by([&] { result = DisplayTargetBeaconingSpecificHBA(&bare); }),
            vhtest::Lines{"No fabric attached devices on selected HBA " + std::to_string(bare.DeviceNumber) + "!"});
        // The same text as in the refusal of UpdateTargetBeaconControlFlag, but the result here is
        // 8 and not 119.
        EXPECT_EQ(result, 8u);

        const XmlOutput xml;
        std::string report = console_text([] { DisplayTargetBeaconingSpecificHBA(nullptr); });
        EXPECT_NE(report.find("<ErrorMsg> Adapter not found! </ErrorMsg>"), std::string::npos) << report;
        // In XML the bare port gives only the status, while a missing adapter also gets its
        // message.
        report = console_text([&] { DisplayTargetBeaconingSpecificHBA(&bare); });
        EXPECT_NE(report.find("<Status> 1 </Status>"), std::string::npos) << report;
        EXPECT_EQ(report.find("<ErrorMsg>"), std::string::npos) << report;
    });
}

// The flagged targets of the port, and the listed ones.
TEST(BeaconDisplays, Lists) {
    vhtest::on_view_host(flags_host(), [] {
        target(1).TargetBeaconState = 1;
        target(3).TargetBeaconState = 1;
        // The list is still empty here: despite its name this display goes by the flags, and
        // prints port names where the display of the whole port prints node names.
        EXPECT_EQ(vhtest::printed_by([] { PrintTargetInBeaconList(&port()); }),
                  (vhtest::Lines{bktest::wwn(0x50, 1) + "  On - Active  ", bktest::wwn(0x50, 3) + "  On - Active  "}));
        // Target 2 is listed but not flagged, the reverse of the other two, so the next display is
        // seen to go by the list alone.
        ASSERT_EQ(AddTargetToBeaconTargetList(&port(), target_name(2).data(), "On", 0, 0), 0u);
        EXPECT_EQ(vhtest::printed_by([] { PrintTargetBeaconResult(&port()); }),
                  vhtest::Lines{bktest::wwn(0x50, 2) + "    On - Active  "});
        EXPECT_EQ(
            vhtest::printed_by([] { PrintTargetBeaconHeader(); }),
            (vhtest::Lines{"Target Beacon ", std::string(50, '-'), "Press <Enter> to abort", std::string(50, '-'),
                           "Device Port Name           Beacon Status", "------------------------   -------------"}));
        FreeBeaconTargetList();
    });
}

}  // namespace
