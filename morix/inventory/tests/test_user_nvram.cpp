// The user's HBA-parameter requests merged into a port's record: the rules
// by chip type and adapter family, the refusals and their messages, the
// low-cost family's short walk, the reboot flag of the boot settings, and the
// stored BIOS switch as the parameter display reads it.
#include "morix/usernvram.h"

#include "hbaparams_internal.h"
#include "morix/updatedriver.h"

#include "bk_test_host.h"
#include "user_params_fixture.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace {

using namespace userparams;

using Edit = void (*)(HBAParamsInfo&);

// The port's current settings before a merge: auto rate, loop preferred,
// mode 0, BIOS disabled, congestion management off.
HBAParamsInfo current_settings() {
    HBAParamsInfo r;
    // The whole record is zeroed, padding included, because run() compares records byte by byte.
    // Fields not set below therefore start at 0, and cases rely on that: the timer is refused in
    // mode 0 and a hard loop id is refused while its enable field is 0.
    std::memset(&r, 0, sizeof r);
    // Cases that request rate 2 expect an unchanged record, so only the result and the console
    // output tell acceptance from refusal there.
    r.DataRate = 2;
    r.ConnectionOption = 2;
    r.FrameSize = 2048;
    r.HardLoopId = 9;
    // Non-zero, so that the clearing done by mode 0 shows up in the comparison as 77 becoming 0.
    r.InterruptDelayTimer = 77;
    // Starts at 1 so that a request of 0 visibly changes it. The case requesting 1 first sets the
    // field to 0 through its own current edit, since the merge would otherwise leave no trace.
    r.DisableBIOS = 1;
    r.DisableScm = 1;
    return r;
}

// The 3 and BK-TEST come from the device number and model that card() fills in. Lines are compared
// in full, so changing either one in the fixture means changing this text and the literals in the
// tables.
const std::string kNotPermitted = "Unable to apply new settings to HBA HBA 3 (BK-TEST). Change is not permitted!";
const std::string kLoop16 = "Connection Option of Loop Only and Data Rate of 16Gbit/s is not supported!";
// Expected where the connection row does the refusing: loop only is requested while the record
// already holds rate 6.
const std::string kLoop32 = "Connection Option of Loop Only and Data Rate of 32Gbit/s is not supported!";

// Chip types by device id.
constexpr std::uint16_t kChip1 = 0x2200;
constexpr std::uint16_t kChip2 = 0x2300;
constexpr std::uint16_t kChip11 = 0x2432;
constexpr std::uint16_t kChip12 = 0x2532;
constexpr std::uint16_t kChip21 = 0x8031;
constexpr std::uint16_t kChip24 = 0x2031;
// Cases named chip 25 also use device id 0x2071, so one chip type can cover several ids.
constexpr std::uint16_t kChip25 = 0x2261;
constexpr std::uint16_t kChip26 = 0x8044;
constexpr std::uint16_t kChip27 = 0x2281;

SDMDevice with_virtual_lanes(SDMDevice d) {
    // This bit is the only difference between the two chip 27 virtual-lane cases: without it the
    // request ends in 65 and the current-driver message, with it the lane is stored and the result
    // is 0.
    d.DeviceDriverProperty.Attributes |= 1u << 30;
    return d;
}

// One merge: the device, the requests and the starting record go in; the result, the console text
// and the changed record are checked by run(). The tables initialise it by position, so a new
// member has to go at the end with a default, or every row must be revised.
struct Case {
    const char* name;
    SDMDevice device;
    // The order written here has no effect on the walk. request() only fills rows of the shared
    // table, and the merge visits them in table order.
    Requests requests;
    std::int32_t result;
    std::string message;  // empty: nothing shown
    // Applied on top of the current edit, so a case lists only what the merge itself must change.
    // It is called without a null check; use nothing() when no change is expected.
    Edit expected;        // the merge's changes to the current settings
    // Changes the starting record before the merge. Null means the values of current_settings()
    // are used as they are.
    Edit current = nullptr;
};

void nothing(HBAParamsInfo&) {}

// The base class holds the session that saves and restores the request table. That happens once
// per test, not once per case, so run() has to reset whatever one case could leave for the next.
class UserNvramTest : public UserParamsTest {
protected:
    void run(const Case& c) {
        // Every case fails on the same few lines below, so the case name is needed to tell which
        // one it was.
        SCOPED_TRACE(c.name);
        // An unknown parameter name is a fatal failure inside request(), but it returns only from
        // there. run() carries on with the requests filled so far, so later mismatches in that
        // case may just follow from the bad name.
        request(c.requests);
        HBAParamsInfo record = current_settings();
        if (c.current != nullptr) c.current(record);
        // Copied after the current edit, so both records start out equal and differ only by what
        // the merge and the expected edit do.
        HBAParamsInfo expected = record;
        c.expected(expected);
        // The captured lines live in one static list that grows across cases, so text from an
        // earlier case would be taken for output of this one.
        captured_lines().clear();
        // The case is const, so the merge gets a copy and cannot alter the table's device.
        SDMDevice device = c.device;
        EXPECT_EQ(UpdateUserNVRAMConfig(&device, &record, USER_NVRAM_ENTRY_COUNT), c.result);
        // Comparing the whole record also catches a write to a field the case never mentions. It
        // cannot say which field differs.
        EXPECT_EQ(std::memcmp(&record, &expected, sizeof record), 0) << "record differs";
        // An empty message demands silence; otherwise exactly one line must have been printed,
        // with its line feed. Only the print sink is captured, so text sent to other sinks is not
        // noticed.
        if (c.message.empty())
            EXPECT_TRUE(lines().empty()) << lines().front();
        else
            EXPECT_EQ(lines(), std::vector<std::string>{c.message + "\n"});
    }
};

TEST_F(UserNvramTest, DataRateAndConnectionOptionByChipType) {
    // For cards that report speeds, the bits decide. 0x18 has two bits set: rate 3 and auto are
    // taken, rate 5 is refused. 0x10 has one bit set, and auto is refused. 0x60 refuses rate 7 on
    // chip 27, while 0x80 counts as 64 Gb and rules out loop only. For the clash between rate and
    // loop only, a requested connection option is used if there is one, otherwise the record's.
    const Case cases[] = {
        {"nothing requested", card(kChip25), {}, 0, "", nothing},
        {"chip 24: 16 Gb against a requested loop-only connection",
         card(kChip24),
         {{"DataRate", 5}, {"ConnectionOption", 0}},
         60,
         kLoop16,
         nothing},
        {"chip 24: 16 Gb against the current loop-only connection",
         card(kChip24),
         {{"DataRate", 5}},
         60,
         kLoop16,
         nothing,
         [](HBAParamsInfo& r) { r.ConnectionOption = 0; }},
        {"chip 24: 16 Gb with point-to-point",
         card(kChip24),
         {{"DataRate", 5}, {"ConnectionOption", 1}},
         0,
         "",
         [](HBAParamsInfo& r) {
             r.DataRate = 5;
             r.ConnectionOption = 1;
         }},
        {"chip 24: 1 Gb invalid",
         card(kChip24),
         {{"DataRate", 0}},
         60,
         "Invalid HBA parameter setting for HBA 3 (DataRate=0)!",
         nothing},
        {"chip 24 Merrow takes no rate",
         card(kChip24, 0x103C, 0x8002),
         {{"DataRate", 2}},
         60,
         "Invalid HBA parameter setting for HBA 3 (DataRate=2)!",
         nothing},
        {"chip 24 FC-only 16 Gb card: no 4 Gb",
         card(kChip24, kMaker, 0x0255),
         {{"DataRate", 3}},
         60,
         "Invalid HBA parameter setting for HBA 3 (DataRate=3)!",
         nothing},
        {"chip 25 16 Gb mezzanine: 4 Gb not permitted",
         card(kChip25, kMaker, 0x02B8),
         {{"DataRate", 3}},
         65,
         kNotPermitted,
         nothing},
        {"chip 25 16 Gb mezzanine: 16 Gb",
         card(kChip25, kMaker, 0x02B8),
         {{"DataRate", 5}},
         0,
         "",
         [](HBAParamsInfo& r) { r.DataRate = 5; }},
        {"chip 25 32 Gb card without speed report: 32 Gb",
         card(0x2071),
         {{"DataRate", 6}},
         0,
         "",
         [](HBAParamsInfo& r) { r.DataRate = 6; }},
        {"chip 25 32 Gb mezzanine: no 8 Gb",
         card(0x2071, kMaker, 0x02B9),
         {{"DataRate", 4}},
         60,
         "Invalid HBA parameter setting for HBA 3 (DataRate=4)!",
         nothing},
        {"chip 25 reported speeds: a supported rate",
         reporting_speeds(card(kChip25), 0x18),
         {{"DataRate", 3}},
         0,
         "",
         [](HBAParamsInfo& r) { r.DataRate = 3; }},
        {"chip 25 reported speeds: an unsupported rate",
         reporting_speeds(card(kChip25), 0x18),
         {{"DataRate", 5}},
         60,
         "Invalid HBA parameter setting for HBA 3 (DataRate=5)!",
         nothing},
        {"chip 25 reported speeds: auto with two rates",
         reporting_speeds(card(kChip25), 0x18),
         {{"DataRate", 2}},
         0,
         "",
         [](HBAParamsInfo& r) { r.DataRate = 2; }},
        {"chip 25 reported speeds: auto with one rate",
         reporting_speeds(card(kChip25), 0x10),
         {{"DataRate", 2}},
         60,
         "Invalid HBA parameter setting for HBA 3 (DataRate=2)!",
         nothing},
        {"chip 25: 32 Gb against the current loop-only connection",
         card(0x2071),
         {{"DataRate", 6}},
         60,
         kLoop16,
         nothing,
         [](HBAParamsInfo& r) { r.ConnectionOption = 0; }},
        {"chip 27 without report: 64 Gb",
         card(kChip27),
         {{"DataRate", 7}},
         0,
         "",
         [](HBAParamsInfo& r) { r.DataRate = 7; }},
        {"chip 27 reported speeds: 64 Gb unsupported",
         reporting_speeds(card(kChip27), 0x60),
         {{"DataRate", 7}},
         60,
         "Invalid HBA parameter setting for HBA 3 (DataRate=7)!",
         nothing},
        {"chip 21: no rate setting", card(kChip21), {{"DataRate", 2}}, 65, kNotPermitted, nothing},
        {"chip 12: 1 Gb invalid",
         card(kChip12),
         {{"DataRate", 0}},
         60,
         "Invalid HBA parameter setting for HBA 3 (DataRate=0)!",
         nothing},
        {"chip 12 4 Gb blade card: no 4 Gb",
         card(kChip12, kMaker, 0x0139),
         {{"DataRate", 3}},
         60,
         "Invalid HBA parameter setting for HBA 3 (DataRate=3)!",
         nothing},
        {"chip 11: 4 Gb", card(kChip11), {{"DataRate", 3}}, 0, "", [](HBAParamsInfo& r) { r.DataRate = 3; }},
        {"chip 2: up to auto",
         card(kChip2),
         {{"DataRate", 3}},
         60,
         "Invalid HBA parameter setting for HBA 3 (DataRate=3)!",
         nothing},
        {"chip 1: no rate setting",
         card(kChip1),
         {{"DataRate", 1}},
         60,
         "Invalid HBA parameter setting for HBA 3 (DataRate=1)!",
         nothing},
        // Connection option.
        // The data-rate row comes first and refuses with the 16 Gb text.
        {"chip 25: 32 Gb against a requested loop-only connection",
         card(0x2071),
         {{"ConnectionOption", 0}, {"DataRate", 6}},
         60,
         kLoop16,
         nothing},
        {"chip 25: loop only against the current 32 Gb",
         card(kChip25),
         {{"ConnectionOption", 0}},
         60,
         kLoop32,
         nothing,
         [](HBAParamsInfo& r) { r.DataRate = 6; }},
        {"chip 24: loop only with the current 8 Gb",
         card(kChip24),
         {{"ConnectionOption", 0}},
         0,
         "",
         [](HBAParamsInfo& r) { r.ConnectionOption = 0; },
         [](HBAParamsInfo& r) { r.DataRate = 4; }},
        {"chip 12: loop only whatever the rate",
         card(kChip12),
         {{"ConnectionOption", 0}},
         0,
         "",
         [](HBAParamsInfo& r) { r.ConnectionOption = 0; },
         [](HBAParamsInfo& r) { r.DataRate = 5; }},
        {"chip 27 with 64 Gb: loop only invalid",
         reporting_speeds(card(kChip27), 0x80),
         {{"ConnectionOption", 0}},
         60,
         "Invalid HBA parameter setting for HBA 3 (ConnectionOption=0)!",
         nothing},
        {"chip 24 Merisol: point-to-point only",
         card(kChip24, 0x103C, 0x1939),
         {{"ConnectionOption", 2}},
         65,
         kNotPermitted,
         nothing},
        {"chip 26: not permitted", card(kChip26), {{"ConnectionOption", 1}}, 65, kNotPermitted, nothing},
        {"chip 12: above 2 invalid",
         card(kChip12),
         {{"ConnectionOption", 3}},
         60,
         "Invalid HBA parameter setting for HBA 3 (ConnectionOption=3)!",
         nothing},
        {"chip 1: 3 applied",
         card(kChip1),
         {{"ConnectionOption", 3}},
         0,
         "",
         [](HBAParamsInfo& r) { r.ConnectionOption = 3; }},
        {"chip 1 Galdrin: loop only passed over",
         card(kChip1, 0x0E11, 0x0103),
         {{"ConnectionOption", 0}},
         0,
         "",
         nothing},
        {"chip 1 Galdrin: above 0 invalid",
         card(kChip1, 0x0E11, 0x0103),
         {{"ConnectionOption", 1}},
         60,
         "Invalid HBA parameter setting for HBA 3 (ConnectionOption=1)!",
         nothing},
    };
    // The checks in run() are non-fatal, so one failing case does not hide the ones after it.
    for (const Case& c : cases) run(c);
}

// Several cases request two parameters where the second is judged by the record as the first has
// just left it. They hold only while the table keeps the mode row ahead of the timer row and the
// enable row ahead of the hard loop id row.
TEST_F(UserNvramTest, OtherParametersByChipType) {
    // The text carries the requested timer value and the mode in force when the timer row is
    // reached. The first case starts in mode 5 yet expects 0 here, which shows that the mode row
    // has already been stored.
    const std::string kDelay0 = "Unable to change Interrupt Delay setting to 10 with current Operation Mode set to 0";
    // Refusals differ in what they do to the walk. The execution throttle's ends it with 60:
    // ResetDelay 7, stored earlier, stays, and PreferFCP is not reached. The virtual lane's on
    // chip 25 counts only if nothing was applied: alone it gives 65 and a message, together with
    // ResetDelay 7 it gives 0 and no output.
    const Case cases[] = {
        {"mode 0 clears the timer, then the timer is refused",
         card(kChip12),
         {{"OperationMode", 0}, {"InterruptDelayTimer", 10}},
         60,
         kDelay0,
         [](HBAParamsInfo& r) {
             r.OperationMode = 0;
             // Nobody asked for 0: storing mode 0 clears the timer from 77. The clearing stays
             // although the call then returns 60, so a failed merge can leave a partly changed
             // record.
             r.InterruptDelayTimer = 0;
         },
         [](HBAParamsInfo& r) { r.OperationMode = 5; }},
        {"mode 5 takes the timer",
         card(kChip12),
         {{"OperationMode", 5}, {"InterruptDelayTimer", 10}},
         0,
         "",
         [](HBAParamsInfo& r) {
             // Stored before the timer row is checked. The record starts in mode 0, where the same
             // timer request is refused.
             r.OperationMode = 5;
             r.InterruptDelayTimer = 10;
         }},
        {"timer alone in mode 0", card(kChip12), {{"InterruptDelayTimer", 10}}, 60, kDelay0, nothing},
        {"timer alone in mode 6",
         card(kChip12),
         {{"InterruptDelayTimer", 10}},
         0,
         "",
         [](HBAParamsInfo& r) { r.InterruptDelayTimer = 10; },
         [](HBAParamsInfo& r) { r.OperationMode = 6; }},
        {"chip 2: mode not permitted", card(kChip2), {{"OperationMode", 6}}, 65, kNotPermitted, nothing},
        {"a mode other than 0 alone is no change",
         card(kChip12),
         {{"OperationMode", 6}},
         0,
         "",
         [](HBAParamsInfo& r) { r.OperationMode = 6; }},
        {"hard loop id while disabled",
         card(kChip12),
         {{"HardLoopID", 5}},
         60,
         "Invalid input, hard loop ID setting is not allowed when hard loop ID option is disabled)!",
         nothing},
        {"hard loop id enabled in the same request",
         card(kChip12),
         {{"EnableHardLoopID", 1}, {"HardLoopID", 5}},
         0,
         "",
         [](HBAParamsInfo& r) {
             // Has to be in the record before the id row is reached; a request for id 5 alone is
             // refused.
             r.EnableHardLoopId = 1;
             r.HardLoopId = 5;
         }},
        {"chip 26: hard loop id invalid",
         card(kChip26),
         {{"EnableHardLoopID", 1}},
         60,
         "Invalid HBA parameter setting for HBA 3 (EnableHardLoopID=1)!",
         nothing},
        {"frame size 2112 without encryption",
         card(kChip25),
         {{"FrameSize", 2112}},
         60,
         "Invalid HBA parameter setting for HBA 3 (FrameSize=2112)!",
         nothing},
        {"frame size 2112 with encryption",
         card(kChip25, kMaker, 0x02E8),
         {{"FrameSize", 2112}},
         0,
         "",
         [](HBAParamsInfo& r) { r.FrameSize = 2112; }},
        {"FC tape 1 turns confirmation on",
         card(kChip25),
         {{"EnableFCTape", 1}},
         0,
         "",
         [](HBAParamsInfo& r) {
             r.EnableFCTape = 1;
             // Not requested itself; the confirmation setting follows the tape setting, here from
             // 0 to 1.
             r.EnableFCConfirm = 1;
         }},
        {"FC tape 2 turns confirmation off",
         card(kChip25),
         {{"EnableFCTape", 2}},
         0,
         "",
         [](HBAParamsInfo& r) {
             r.EnableFCTape = 2;
             // The case starts this field at 1, because from the usual 0 the switch-off would not
             // show.
             r.EnableFCConfirm = 0;
         },
         [](HBAParamsInfo& r) { r.EnableFCConfirm = 1; }},
        {"chip 25: execution throttle invalid",
         card(kChip25),
         {{"ExecutionThrottle", 64}},
         60,
         "Invalid HBA parameter setting for HBA 3 (ExecutionThrottle=64)!",
         nothing},
        {"chip 12: extended logging only on 2 Gb",
         card(kChip12),
         {{"EnableExtendedLogging", 1}},
         60,
         "Selected HBA parameter EnableExtendedLogging is only available with 2G HBAs!",
         nothing},
        {"chip 2: extended logging",
         card(kChip2),
         {{"EnableExtendedLogging", 1}},
         0,
         "",
         [](HBAParamsInfo& r) { r.EnableExtendedLogging = 1; }},
        {"link-down error never handled",
         card(kChip25),
         {{"LinkDownError", 1}},
         60,
         "HBA parameter LinkDownError is not supported with HBA 3 (BK-TEST)!",
         nothing},
        {"out-of-order frames passed over on chip 2",
         card(kChip2),
         {{"EnableReceiveOutOfOrderFrame", 1}},
         0,
         "",
         nothing},
        {"out-of-order frames on chip 12",
         card(kChip12),
         {{"EnableReceiveOutOfOrderFrame", 1}},
         0,
         "",
         [](HBAParamsInfo& r) { r.RecvOutOfOrderFrame = 1; }},
        {"KPLM 1 clears the disable flag",
         card(kChip25),
         {{"EnableKPLM", 1}},
         0,
         "",
         [](HBAParamsInfo& r) { r.DisableScm = 0; }},
        {"KPLM 5 stores nothing", card(kChip25), {{"EnableKPLM", 5}}, 0, "", nothing},
        {"chip 24: KPLM not permitted", card(kChip24), {{"EnableKPLM", 1}}, 65, kNotPermitted, nothing},
        {"BIOS 0 stores 0", card(kChip25), {{"EnableBIOS", 0}}, 0, "", [](HBAParamsInfo& r) { r.DisableBIOS = 0; }},
        {"BIOS 1 stores 1",
         card(kChip25),
         {{"EnableBIOS", 1}},
         0,
         "",
         [](HBAParamsInfo& r) { r.DisableBIOS = 1; },
         [](HBAParamsInfo& r) { r.DisableBIOS = 0; }},
        {"distance on a long-range chip 25",
         card(kChip25),
         {{"EnableDistanceSupport", 1}},
         0,
         "",
         [](HBAParamsInfo& r) { r.EnableDistanceSupport = 1; }},
        {"distance on chip 24", card(kChip24), {{"EnableDistanceSupport", 1}}, 65, kNotPermitted, nothing},
        {"8-bit fields keep the low byte",
         card(kChip25),
         {{"NVMeEnable", 0x101}, {"FabricPriority", 0x1FF}},
         0,
         "",
         [](HBAParamsInfo& r) {
             // 0x101 is 257; only its low byte, 0x01, fits the field.
             r.NVMeEnable = 1;
             // 0x1FF is 511 and is cut to 0xFF, which is 255. No range check refuses it.
             r.EnableFabricPriority = 0xFF;
         }},
        {"virtual lanes on chip 25",
         card(kChip25),
         {{"VirtualLane", 1}},
         65,
         "Virtual lane feature is unsupported with HBA 3 (BK-TEST)!",
         nothing},
        {"virtual lanes on chip 25 after an applied row",
         card(kChip25),
         {{"ResetDelay", 7}, {"VirtualLane", 1}},
         0,
         "",
         [](HBAParamsInfo& r) { r.ResetDelay = 7; }},
        {"virtual lanes on chip 27 without driver support",
         card(kChip27),
         {{"VirtualLane", 1}},
         65,
         "Virtual lane feature is unsupported with current driver!",
         nothing},
        {"virtual lanes on chip 27",
         with_virtual_lanes(card(kChip27)),
         {{"VirtualLane", 1}},
         0,
         "",
         [](HBAParamsInfo& r) { r.EnableVirtualLane = 1; }},
        {"rows before a stop stay applied",
         card(kChip25),
         {{"ResetDelay", 7}, {"ExecutionThrottle", 64}, {"PreferFCP", 1}},
         60,
         "Invalid HBA parameter setting for HBA 3 (ExecutionThrottle=64)!",
         [](HBAParamsInfo& r) { r.ResetDelay = 7; }},
    };
    for (const Case& c : cases) run(c);
}

// A "not permitted" refusal that lets the walk go on is kept until a later
// refusal replaces it: alone it is reported and the caller writes nothing.
TEST_F(UserNvramTest, GoOnRefusalsAreKept) {
    // The order of the two rows makes no difference: PreferFCP 1 applied after the refused D-port
    // and ResetDelay 4 applied before it both give 0 and no output. A result of 0 therefore does
    // not prove that each request was taken. Two refusals in one walk still print a single line.
    const Case cases[] = {
        {"D-port alone on chip 21", card(kChip21), {{"EnableDPort", 1}}, 65, kNotPermitted, nothing},
        {"D-port then an applied row",
         card(kChip21),
         {{"EnableDPort", 1}, {"PreferFCP", 1}},
         0,
         "",
         [](HBAParamsInfo& r) { r.PreferFCP = 1; }},
        {"an applied row then D-port",
         card(kChip21),
         {{"ResetDelay", 4}, {"EnableDPort", 1}},
         0,
         "",
         [](HBAParamsInfo& r) { r.ResetDelay = 4; }},
        {"two go-on refusals",
         card(kChip1),
         {{"DescendingLoopIDSearch", 1}, {"EnableFabricAssignWWN", 1}},
         65,
         kNotPermitted,
         nothing},
        {"D-port on chip 25", card(kChip25), {{"EnableDPort", 1}}, 0, "", [](HBAParamsInfo& r) { r.EnableDPort = 1; }},
    };
    for (const Case& c : cases) run(c);
}

// A row this family does not take is refused without ending the walk, so a later boot switch can
// still be applied. Once one is, the earlier 65 and its message are dropped. Logging is taken by
// the first generation only.
TEST_F(UserNvramTest, LowCostFamilyTakesOnlyTheBootSwitches) {
    // The device id alone selects the family and generation here; both cards keep the default
    // subsystem ids.
    constexpr std::uint16_t kFirstGeneration = 0x6312;
    constexpr std::uint16_t kSecondGeneration = 0x5422;
    // The last case separates storing from counting. DataRate 1 alone gives 65, but with
    // EnableBIOS 7 beside it the result is 0 and nothing is printed, although DisableBIOS keeps
    // its value of 1.
    const Case cases[] = {
        {"second generation: logging refused, selectable boot applied",
         card(kSecondGeneration),
         {{"EnableExtendedLogging", 1}, {"EnableSelectableBoot", 1}},
         0,
         "",
         [](HBAParamsInfo& r) { r.EnableSelectableBoot = 1; }},
        {"second generation: logging alone",
         card(kSecondGeneration),
         {{"EnableExtendedLogging", 1}},
         65,
         kNotPermitted,
         nothing},
        {"first generation: logging",
         card(kFirstGeneration),
         {{"EnableExtendedLogging", 1}},
         0,
         "",
         [](HBAParamsInfo& r) { r.EnableExtendedLogging = 1; }},
        {"any other row not permitted", card(kFirstGeneration), {{"DataRate", 1}}, 65, kNotPermitted, nothing},
        {"a refusal carried past an applied BIOS switch",
         card(kFirstGeneration),
         {{"DataRate", 1}, {"EnableBIOS", 0}},
         0,
         "",
         [](HBAParamsInfo& r) { r.DisableBIOS = 0; }},
        {"a BIOS value other than 0 or 1 stores nothing but counts",
         card(kFirstGeneration),
         {{"DataRate", 1}, {"EnableBIOS", 7}},
         0,
         "",
         nothing},
    };
    for (const Case& c : cases) run(c);
}

// The third argument limits the rows of the table that are visited, not the number of requests.
// With a limit of 1, the requests further down are simply not reached.
TEST_F(UserNvramTest, RowCountLimitsTheWalk) {
    SDMDevice device = card(kChip24);
    request({{"DataRate", 5}, {"ConnectionOption", 1}, {"VirtualLane", 1}});
    HBAParamsInfo record = current_settings();
    // Only the data-rate row is walked, but the loop check still finds no
    // connection row and so takes the current loop-preferred option.
    EXPECT_EQ(UpdateUserNVRAMConfig(&device, &record, 1), 0);
    EXPECT_EQ(record.DataRate, 5u);
    // The requested 1 sits in a row beyond the limit, so the record keeps its old value.
    EXPECT_EQ(record.ConnectionOption, 2u);
    // Zero and negative counts are not errors: nothing is walked, the result is 0, and the rate
    // stays at 2 although 5 is still requested.
    for (const std::int16_t count : {std::int16_t{0}, std::int16_t{-1}}) {
        HBAParamsInfo untouched = current_settings();
        EXPECT_EQ(UpdateUserNVRAMConfig(&device, &untouched, count), 0);
        EXPECT_EQ(untouched.DataRate, 2u);
    }
    // More rows than the table has walk the table once: the refused virtual
    // lane is outweighed by the applied rows.
    HBAParamsInfo all = current_settings();
    EXPECT_EQ(UpdateUserNVRAMConfig(&device, &all, 400), 0);
    // The same request that the limit of 1 cut off is applied once the full table is walked.
    EXPECT_EQ(all.ConnectionOption, 1u);
    EXPECT_EQ(all.EnableVirtualLane, 0);
    // A null device is answered with 8. The record is not examined afterwards, so this pins down
    // the result only.
    EXPECT_EQ(UpdateUserNVRAMConfig(nullptr, &all, USER_NVRAM_ENTRY_COUNT), 8);
}

TEST_F(UserNvramTest, BootSettingsNeedAReboot) {
    struct BootCase {
        const char* name;
        std::uint16_t device_id;
        // True if the merge must take the no-reboot flag from 1 to 0 for this request.
        bool clears;
    };
    // The boot LUN request appears twice to show that the flag depends on the chip as well as on
    // the name: cleared on chip 25, kept on chip 26. ResetDelay is the counter-example, a setting
    // that chip 25 takes without needing a reboot.
    const BootCase cases[] = {
        {"EnableSelectableBoot", kChip25, true},
        {"EnableFabricAssignBootLun", kChip25, true},
        {"EnableFabricAssignBootLun", kChip26, false},
        {"EnableSelectiveLogin", kChip25, true},
        {"EnableSelectiveLUN", kChip25, true},
        {"ForceWorldLogin", kChip25, true},
        {"NVMeEnable", kChip25, true},
        {"ResetDelay", kChip25, false},
    };
    for (const BootCase& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " on " + std::to_string(c.device_id));
        request({{c.name, 1}});
        // Set again for each case, because a clearing case leaves 0 behind. Without this, the
        // ResetDelay case would find the 0 left by NVMeEnable and fail.
        SetNoRebootRequired(1);
        SDMDevice device = card(c.device_id);
        HBAParamsInfo record = current_settings();
        // The result is not checked here, as only the flag is under test.
        UpdateUserNVRAMConfig(&device, &record, USER_NVRAM_ENTRY_COUNT);
        // The session restores the request table and the XML switch but not this flag, so a test
        // that reads it has to set it first.
        EXPECT_EQ(bNoRebootReq, c.clears ? 0 : 1);
    }
}

TEST_F(UserNvramTest, XmlOutputCarriesTheMessage) {
    // The session's destructor puts this back to 0, so the switch does not leak into later tests
    // even when a check fails.
    bXmlOutPut = 1;
    request({{"EnableDPort", 1}});
    SDMDevice device = card(kChip21);
    HBAParamsInfo record = current_settings();
    EXPECT_EQ(UpdateUserNVRAMConfig(&device, &record, USER_NVRAM_ENTRY_COUNT), 65);
    // Matches a whole captured piece with its line feed, so indentation and spacing inside the
    // tags must agree exactly.
    const auto has = [&](const std::string& line) {
        return std::find(lines().begin(), lines().end(), line + "\n") != lines().end();
    };
    // The status element is not the return code: it reads 1 while the call returns 65.
    EXPECT_TRUE(has("    <Status> 1 </Status>"));
    EXPECT_TRUE(has("    <ErrorMsg> " + kNotPermitted + " </ErrorMsg>"));
    // In XML mode the message may appear only inside its element; a bare line would break up the
    // document.
    EXPECT_FALSE(has(kNotPermitted));
}

// The command line stores a user's "enable" as 0; merged, the parameter
// display shows the BIOS enabled.
class UserNvramDisplayTest : public bktest::OpenHostTest {
protected:
    // Opens a simulated host with one adapter and one port, whose device id 0x2261 equals kChip25.
    // The test needs it for a real port handle to give to the display.
    void SetUp() override {
        using bktest::json;
        open_host(
            bktest::host(json::array({bktest::adapter(
                "UN", 0x2261, json::array({bktest::function(0x41, 0, 0, json::array({bktest::phys_port(1)}))}))})),
            1);
    }
    // A member here, since this class already derives from the host fixture. It is constructed
    // before SetUp() and destroyed after TearDown(), so the virtual clock and the capture are
    // already active while the host is opened.
    UserParamsSession session_;
};

TEST_F(UserNvramDisplayTest, StoredBiosSwitchAsDisplayed) {
    // No inversion takes place on the way: 0 is requested, 0 is stored in DisableBIOS, and the
    // display reads that as enabled.
    for (const auto& [requested, shown] : {std::pair{0, "Enabled"}, std::pair{1, "Disabled"}}) {
        SCOPED_TRACE(requested);
        request({{"EnableBIOS", requested}});
        SDMDevice device = card(kChip25);
        // card() leaves the handle zero, so the hand-built record borrows the one of the opened
        // port.
        device.DeviceHandle = port();
        HBAParamsInfo record = current_settings();
        // Starts at the opposite of the requested value, so the check after the merge cannot pass
        // on a field that was never written.
        record.DisableBIOS = requested == 0 ? 1 : 0;
        // Fatal, because after a failed merge the displayed line would say nothing about the
        // stored switch.
        ASSERT_EQ(UpdateUserNVRAMConfig(&device, &record, USER_NVRAM_ENTRY_COUNT), 0);
        EXPECT_EQ(record.DisableBIOS, static_cast<std::uint32_t>(requested));
        // Drops anything printed while the host was opened or the settings merged, so the search
        // below sees only the display's own lines.
        captured_lines().clear();
        PrintHBAParamsInfo(&device, &record, 1);
        const std::string line = std::string("Host Adapter BIOS              : ") + shown + "\n";
        // The display prints other parameters too, so the line is searched for rather than the
        // whole output compared.
        EXPECT_NE(std::find(lines().begin(), lines().end(), line), lines().end());
    }
}

}  // namespace
