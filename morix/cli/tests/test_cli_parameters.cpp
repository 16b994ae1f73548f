// The command line's parameter tables and sub-parsers: the HBA parameter
// table, the converged tables and the statistics options, the boot device
// and NVRAM programming options, and the adapter, target and LUN
// identifiers with their request lists. Each case compares the result, the
// status text and the fields and rows the call set.
#include "cli_test.h"

#include "parser_status.h"
#include "targetitems_internal.h"

#include "morix/bootdevicelist.h"
#include "morix/bootoptions.h"
#include "morix/fcfparamtable.h"
#include "morix/identifiers.h"
#include "morix/lunnames.h"
#include "morix/mpiparamtable.h"
#include "morix/novramprog.h"
#include "morix/nvramparamtable.h"
#include "morix/optionstate.h"
#include "morix/orvelparamtable.h"
#include "morix/selectiveluns.h"
#include "morix/statsoptions.h"
#include "morix/targetbeacon.h"
#include "morix/targetitems.h"
#include "morix/utils.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

// A case that expects this marker states that the call wrote no status text, which sets a silent
// refusal apart from one that explains itself.
constexpr const char* kKept = "(kept)";

// The status text before each case, to show which cases leave it.
void mark_status_text() { morix::cli::set_status("%s", kKept); }
// Returns a copy, so comparisons go by content and a later write to the shared buffer does not
// change a text already taken.
std::string status_text() { return morix::cli::g_statusMsg; }

// The parsers under test report through globals (status text, bParseErr, option rows, list heads),
// so a result only means something from a known state. SetUp gives each test that state, and the
// table-driven loops call reset again for each case.
class Parameters : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { release_lists(); }

    // The reset forgets the request lists without freeing them: their
    // owners free them first.
    static void reset(const std::string& config = "") {
        release_lists();
        // The config text decides which optional parameters the tool accepts. An empty string, the
        // default, leaves the optional ones in the converged cases refused.
        clitest::set_up_tool(config);
        InitializeParameters();
        // Comes last so that any text left by the setup steps above is replaced by the marker.
        // Marking earlier could let setup output pass for output of the call under test.
        mark_status_text();
    }
    // Runs from reset, from TearDown and directly from some loops, so it is often called with
    // nothing queued. Each of these free functions therefore has to accept an empty list. A new
    // request list needs its free call here, or its items leak into the next case.
    static void release_lists() {
        FreeTargetItemList();
        morix::storage::command_line_list().free();
        FreeLunItemList();
        FreeBeaconTargetList();
        FreeUdevTargetLunItemList();
        FreeSDMBootDeviceList();
    }
};

// Reduces a parameter table to the rows that hold a value, so one comparison shows both that the
// expected row was set and that no other row was touched. The array is taken by reference so that
// N comes from its type; a plain pointer would not match.
template <class Row, std::size_t N>
std::map<std::string, int32_t> set_rows(const Row (&rows)[N]) {
    // Keyed by the row's long name, so a case given as "dr" is still expected under "DataRate".
    std::map<std::string, int32_t> set;
    for (const Row& row : rows)
        if (row.Value != -1) set[row.Name] = row.Value;
    // Since -1 marks an unset row, a stored 0 does appear in the map: "EF" with "disable" gives
    // EnableFCTape = 0, not an empty map.
    return set;
}

// ---- HBA parameters -------------------------------------------------------------

struct HbaCase {
    // Either the short or the long name, in any letter case, as the first rows of the table show
    // with "dr", "DataRate" and "DATARATE".
    std::string name;
    std::string value;
    // 0 for an accepted pair, -1 for a refused one. The loop derives the expected bParseErr from
    // it.
    int result;
    std::string text;                    // kKept: unchanged
    std::map<std::string, int32_t> rows;  // set after the grammar stores the pair
    std::string value_after = "";        // the value text after the call ("": as given)
};

// ParseNVRAMParameter judges a pair, and AddUserNVRAMConfig then stores it. The test plays the
// grammar's part between the two, so it covers the value text that is handed from one to the
// other.
TEST_F(Parameters, HbaParameterTable) {
    const std::string unsupported = "Unsupported HBA parameter '%s' (Driver/OS limitation)!";
    // Builds the expected refusal for a parameter known by name but not supported. The message
    // shows a descriptive name, so "FE" and "fasterrorreporting" both lead to "Fast Error
    // Reporting".
    auto named = [&](const char* shown) {
        std::string text = unsupported;
        // Replaces the two characters of "%s" in the local copy, leaving the shared pattern intact
        // for the next use.
        return text.replace(text.find("%s"), 2, shown);
    };
    // Limits are tested in pairs on both sides: 7 and 8 for DR, 125 and 126 for HD, 240 and 241
    // for LT. 4294967299 is 2^32 + 3, which would become an acceptable data rate of 3 if it were
    // cut to 32 bits, so its refusal shows that the overflow is noticed. Values that are not plain
    // numbers, such as "", "-1" or "Enable" for DR, are refused without a text, while a number
    // outside the range gets one.
    const std::vector<HbaCase> cases = {
        {"dr", "7", 0, kKept, {{"DataRate", 7}}},
        {"DataRate", "7", 0, kKept, {{"DataRate", 7}}},
        {"DATARATE", "7", 0, kKept, {{"DataRate", 7}}},
        {"DR", "8", -1, "Invalid input, data rate value must be from 0 to 7!", {}},
        {"FE", "1", -1, named("Fast Error Reporting"), {}},
        {"fasterrorreporting", "1", -1, named("Fast Error Reporting"), {}},
        {"LinkDownError", "0", -1, named("Link Down Error"), {}},
        {"EO", "0", -1, kKept, {}},
        {"EF", "Enable", 0, kKept, {{"EnableFCTape", 1}}, "1"},
        {"EF", "disable", 0, kKept, {{"EnableFCTape", 0}}, "0"},
        {"DR", "Enable", -1, kKept, {}},
        {"HD", "125", 0, kKept, {{"HardLoopID", 125}}},
        {"HD", "126", -1, "Invalid input, hard lop ID value must be from 0 to 125!", {}},
        {"LT", "240", 0, kKept, {{"LinkDownTimeout", 240}}},
        {"LT", "241", -1, "Invalid input, link down time out value must be from 0 to 240!", {}},
        {"FR", "2112", 0, kKept, {{"FrameSize", 2112}}},
        {"FR", "2113", -1, "Invalid input, FC frame size value must be 512, 1024,2048 or 2112!", {}},
        {"ML", "256", 0, kKept, {{"MaximumLunsPerTarget", 256}}},
        {"ML", "255", -1, "Maximum LUNs Per Target value must be 0,8,16,32,64,128 or 256!", {}},
        {"OM", "4", -1, "Invalid input, operation mode value must be 0,5 or 6!", {}},
        {"PD", "5", 0, kKept, {{"PortDownRetryCount", 5}}},
        {"PS", "1", 0, kKept, {{"PortDisable", 1}}},
        {"PortDisable", "1", 0, kKept, {{"PortDisable", 1}}},
        {"FP", "2", -1, "Invalid input, FC NVMe enable option must be 0 or 1!", {}},
        {"ED", "3", -1, "Invalid input, LR support enable option must be 0 or 1!", {}},
        {"ET", "0", 0, kKept, {{"ExecutionThrottle", 0}}},
        {"ET", "65536", -1, "Invalid input, execution throttle value must be from 1 to 65535!", {}},
        {"DR", "-1", -1, kKept, {}},
        {"DR", "4294967299", -1, kKept, {}},
        {"DR", "", -1, kKept, {}},
        {"", "1", -1, kKept, {}},
        {"XX", "1", -1, "Invalid option 'XX'!", {}},
    };
    // Each pass starts from a reset, so the order of the cases does not matter and one failure
    // does not spread to the next case.
    for (const HbaCase& c : cases) {
        SCOPED_TRACE(c.name + " " + c.value);
        reset();
        // The parser takes a writable buffer and may rewrite it in place, as with "Enable"
        // becoming "1", so it gets a copy and the case keeps its original text for the comparison.
        std::string value = c.value;
        EXPECT_EQ(ParseNVRAMParameter(c.name.c_str(), value.data()), c.result);
        // The global flag has to agree with the return value: 1 after a refusal, 0 after an
        // accepted pair.
        EXPECT_EQ(bParseErr, c.result == 0 ? 0 : 1);
        EXPECT_EQ(status_text(), c.text);
        // Going through c_str() cuts the text at its first null character. After "Enable" is
        // rewritten to "1" the std::string still has size 6, so comparing it directly would fail.
        EXPECT_EQ(std::string(value.c_str()), c.value_after.empty() ? c.value : c.value_after);
        // Only an accepted pair is stored, and the number is read from the rewritten text:
        // "Enable" has become "1" by now and is stored as 1. Converting the case's original text
        // would lose that step.
        if (c.result == 0) AddUserNVRAMConfig(c.name.c_str(), CheckNumber(value.c_str()));
        // For a refused pair the expected map is empty, which shows that the parser itself leaves
        // no value behind.
        EXPECT_EQ(set_rows(User_NVRam_Entry), c.rows);
    }
}

// Storing, reading and index lookup all find a row by its short or long name regardless of case: 9
// stored under "pd" is read back as "PortDownRetryCount". The fixed indexes checked here tie names
// to their positions in the table, so inserting or reordering rows breaks them.
TEST_F(Parameters, HbaParameterRowsByNameAndIndex) {
    // An unknown name is ignored and leaves all rows unset.
    AddUserNVRAMConfig("NoSuchParameter", 3);
    EXPECT_TRUE(set_rows(User_NVRam_Entry).empty());
    AddUserNVRAMConfig("pd", 9);
    EXPECT_EQ(RetrieveValueFromUserNVRAMConfig("PortDownRetryCount"), 9);
    // An unset row and an unknown name both read as -1, so a caller cannot tell the two apart from
    // this result.
    EXPECT_EQ(RetrieveValueFromUserNVRAMConfig("DR"), -1);
    EXPECT_EQ(RetrieveValueFromUserNVRAMConfig("nothing"), -1);
    EXPECT_EQ(ValidateParamName("EnableLIPFullLogin"), 7);
    EXPECT_EQ(ValidateParamName("enablelipreset"), 8);
    EXPECT_EQ(ValidateParamName("VL"), 38);
    // Covers an index below the table, one above 38 (the index found for "VL"), and two inside
    // that range that are refused as well. A loop over all indexes therefore cannot assume that
    // each one can be validated.
    for (int index : {-1, 14, 17, 39}) {
        SCOPED_TRACE(index);
        // Marks again on each pass, because all these indexes expect the same text and the message
        // from the previous pass would otherwise satisfy the comparison.
        mark_status_text();
        EXPECT_EQ(ValidateParamValue(index, 0), -1);
        EXPECT_EQ(status_text(), "Invalid HBA parameter name/value!");
    }
    // The value 9 stored above is still in the table here, so the empty result shows that this
    // call really clears the rows.
    InitializeParamTable();
    EXPECT_TRUE(set_rows(User_NVRam_Entry).empty());
}

// ---- converged tables -------------------------------------------------------------

struct PairCase {
    std::string config;  // the tool configuration file
    // The three parsers share one signature, so a single table and loop can drive them all. The
    // same short name can mean different rows: "PT" with 0 is refused by the FCoE parser but
    // stored as PortPauseType by the MPI one.
    std::function<int(const char*, const char*)> parse;
    std::string name;
    std::string value;
    int result;
    std::string text;
    // Expected rows of all three tables together. A value that lands in the wrong parser's table
    // shows up as a difference in row name.
    std::map<std::string, int32_t> rows;
    // Kept apart from the result because the two can differ: "PM" with 8 returns -1 and yet leaves
    // bParseErr at 0.
    bool parse_error;
};

// Checks that some options exist only when the tool configuration enables them, and that each
// parser fills its own table. The steps after the loop cover the map bytes, lookup by name, and
// indexes that have no parameter.
TEST_F(Parameters, ConvergedTables) {
    // With this line "FC" is accepted; without it the same option is answered as invalid. "RC"
    // depends on a configuration line of its own.
    const std::string timeout = "node.orvel.params.timeout.enable=1\n";
    const auto fcoe = ParseOrvelParameterInputs;
    const auto mpi = ParseNicMpiParameterInputs;
    const auto fcf = ParseFCFVLANParameterInputs;
    // "PM" turns a list of priorities into a bit mask: "1,3,4" sets bits 1, 3 and 4, which is 2 +
    // 8 + 16 = 26, or 0x1A, and 8 is refused. For "FM" the row holds just 1 to say that a map was
    // given, while its bytes are kept in g_OrvelFCMap. Unlike most options here, a "PM", "FM" or
    // "CS" refusal leaves the status text alone.
    const std::vector<PairCase> cases = {
        {timeout, fcoe, "FC", "0", 0, kKept, {{"FCoEConfig", 0}}, false},
        {timeout, fcoe, "FC", "1", 0, kKept, {{"FCoEConfig", 1}}, false},
        {"", fcoe, "FC", "1", -1, "Invalid option 'FC'!", {}, true},
        {"", fcoe, "RC", "10", -1, "Invalid option 'RC'!", {}, true},
        {"node.orvel.params.retrycount.enable=1\n", fcoe, "RC", "10", 0, kKept, {{"RetryCount", 10}}, false},
        {"", fcoe, "UT", "10", -1, "Invalid option 'UT'!", {}, true},
        {timeout, fcoe, "OrvelTimeOut", "65535", 0, kKept, {{"OrvelTimeOut", 65535}}, false},
        {"", fcoe, "PS", "1", 0, kKept, {{"PortSelection", 1}}, false},
        {"", fcoe, "PM", "1,3,4", 0, kKept, {{"PriorityPauseMask", 0x1A}}, false},
        {"", fcoe, "PM", "8", -1, kKept, {}, false},
        {"", fcoe, "FM", "0E-FC-00", 0, kKept, {{"FCMap", 1}}, false},
        {"", fcoe, "FM", "0EFC", -1, kKept, {}, true},
        {"", fcoe, "PT", "0", -1, "Pause Type value must be 1 (Standard Pause) or 2 (Priority Flow Control)!", {}, true},
        {"", fcoe, "FN", "1", 0, kKept, {{"FCoEConfigMin", 1}}, false},
        {"", fcoe, "fx", "0", 0, kKept, {{"FCoEConfigMax", 0}}, false},
        {"", fcoe, "FI", "1", -1, "Invalid option 'FI'!", {}, true},
        {"", fcoe, "CS", "x", -1, kKept, {}, true},
        {"", mpi, "PT", "0", 0, kKept, {{"PortPauseType", 0}}, false},
        {"", mpi, "LU", "1", 0, kKept, {{"LANUnusedBwToSAN", 1}}, false},
        {"", mpi, "LANUnusedBwToSAN", "0", 0, kKept, {{"LANUnusedBwToSAN", 0}}, false},
        {"", mpi, "WI", "1", -1, "Invalid option 'WI'!", {}, true},
        {"", mpi, "SP", "100", 0, kKept, {{"SANBandwidthPerc", 100}}, false},
        {"", mpi, "SP", "101", -1, "SAN Bandwidth Percentage value must be 0-100!", {}, true},
        {"", fcf, "VI", "4095", 0, kKept, {{"VlanId", 4095}}, false},
        {"", fcf, "VlanID", "5000", 0, kKept, {{"VlanId", 5000}}, false},
        {"", fcf, "VI", "65536", -1, "Invalid VLAN id value!", {}, true},
        {"", fcf, "SE", "2", -1, "Discovery enable value must be 0-1!", {}, true},
        {"", fcf, "XX", "2", -1, "Invalid option 'XX'!", {}, true},
    };
    for (const PairCase& c : cases) {
        SCOPED_TRACE(c.name + " " + c.value + " with " + c.config);
        // The configuration has to be in place before the parse call, since it decides whether the
        // option is known at all.
        reset(c.config);
        // Starts the FCF and MPI tables with no rows set, so a value from the case before cannot
        // appear in the merged map below.
        InitUserFcFParamConfig();
        InitializeNicMpiParamTable();
        EXPECT_EQ(c.parse(c.name.c_str(), c.value.c_str()), c.result);
        EXPECT_EQ(status_text(), c.text);
        EXPECT_EQ(bParseErr, c.parse_error ? 1 : 0);
        std::map<std::string, int32_t> rows = set_rows(User_OrvelParam_Entry);
        // std::map::merge keeps the entry already present when a name occurs twice, so the
        // comparison relies on the three tables using different names for the rows tested here.
        rows.merge(set_rows(User_MpiParam_Entry));
        rows.merge(set_rows(UserFCFParamEntry));
        EXPECT_EQ(rows, c.rows);
    }
    reset();
    // Colons are accepted between the bytes as well as the dashes used in the table above.
    ASSERT_EQ(ParseOrvelParameterInputs("FM", "0E:FC:01"), 0);
    EXPECT_EQ(std::vector<uint8_t>(g_OrvelFCMap, g_OrvelFCMap + 3), (std::vector<uint8_t>{0x0E, 0xFC, 0x01}));
    // The refused map has the right length and separators but bytes that are not hexadecimal, so
    // it gets as far as the conversion. The previous map must survive that.
    ASSERT_EQ(ParseOrvelParameterInputs("FM", "ZZ-00-00"), -1);
    EXPECT_EQ(g_OrvelFCMap[2], 0x01) << "a refused map leaves the last one";
    // The lookup returns the row's marker value 1, not the map itself; the map has to be read from
    // g_OrvelFCMap.
    EXPECT_EQ(GetUserInputForOrvelParams("fcmap"), 1);
    EXPECT_EQ(GetUserInputForOrvelParams("nothing"), -1);
    // An index without a parameter is refused with a text of its own, different from the one for
    // an unknown option name.
    EXPECT_EQ(ValidateOrvelParamValue(13, 0), -1);
    EXPECT_EQ(status_text(), "Incorrect settings !");
    EXPECT_EQ(ValidateNicMpiParamValue(9, 0), -1);
    EXPECT_EQ(status_text(), "Incorrect settings !");
    AddUserFcFParamConfig("se", 1);
    EXPECT_EQ(RetrieveValueFromUserFcFParamConfig("SelectionEnable"), 1);
    EXPECT_EQ(RetrieveValueFromUserFcFParamConfig(""), -1);
    // These rows are global, so they are cleared here instead of being left for the next test.
    InitUserFcFParamConfig();
}

// The primary VLAN can come from the adapter's image or from the command line, and the command
// line wins. The return value tells which: -1 when no user value was set, 0 when one was applied.
TEST_F(Parameters, PrimaryFcfVlanFromTheImageAndTheTable) {
    std::array<uint8_t, 512> image{};
    // Bit 0 of the flags byte is read back as SelectionEnable.
    image[FCF_NVRAM_PRIMARY_FLAGS] = 0x01;
    // The ID is stored low byte first: 0x34 followed by 0x12 reads as 0x1234.
    image[FCF_NVRAM_PRIMARY_VLAN_ID] = 0x34;
    image[FCF_NVRAM_PRIMARY_VLAN_ID + 1] = 0x12;
    InitUserFcFParamConfig();
    PrimFCFVLANIdOption option{};
    // The -1 does not mean that the option is empty: both fields are still filled from the image,
    // as the next two checks show.
    EXPECT_EQ(PopulateUserPrimFCFVLANIdConfig(image.data(), &option), -1);
    EXPECT_EQ(option.SelectionEnable, 1u);
    EXPECT_EQ(option.PrimaryFCFVLANID, 0x1234);
    // Sets a user value while the image still says 0x1234, so the 100 read back below can only
    // come from the table.
    ASSERT_EQ(ParseFCFVLANParameterInputs("VI", "100"), 0);
    EXPECT_EQ(PopulateUserPrimFCFVLANIdConfig(image.data(), &option), 0);
    EXPECT_EQ(option.PrimaryFCFVLANID, 100);
    // A null image is refused even though a user value is set at this point.
    EXPECT_EQ(PopulateUserPrimFCFVLANIdConfig(nullptr, &option), -1);
    InitUserFcFParamConfig();
}

struct StatsCase {
    // The last argument is the buffer that receives the error text, which these parsers take from
    // the caller.
    std::function<int(const char*, const char*, char*)> parse;
    std::string name;
    std::string value;
    int result;
    std::string text;
};

// The three parsers accept different option sets: "DT" is refused by the HBA statistics parser and
// accepted by the CNA one. Error codes differ too, with 52 for the statistics parsers and 602 for
// a temperature limit out of range.
TEST_F(Parameters, StatisticsOptions) {
    const auto hba = ParseHBAStatisticsParameters;
    const auto cna = ParseCNAStatisticsParameters;
    const auto temperature = ParseHBAGetBoardTempParameters;
    const std::string input = "Invalid/unsupported input!";
    // An empty name or value is refused without a text, whereas a bad value and an unknown option
    // each have their own message. "DF" takes 1 but not 2, and "HI" refuses 101.
    const std::vector<StatsCase> cases = {
        {hba, "LF", "results.csv", 0, kKept},
        {cna, "LogToFile", "results.csv", 0, kKept},
        {temperature, "lf", "x", 0, kKept},
        {hba, "AP", "x", 52, input},
        {hba, "AutoPoll", "256", 0, kKept},
        {hba, "SR", "4", 52, input},
        {hba, "DF", "1", 0, kKept},
        {hba, "DeviceFilter", "2", 52, input},
        {hba, "DT", "1", 52, "Invalid/unsupported option!"},
        {cna, "DT", "2", 0, kKept},
        {cna, "SR", "4", 52, input},
        {temperature, "HI", "101", 602, input},
        {temperature, "LO", "5", 0, kKept},
        {hba, "", "1", 52, kKept},
        {hba, "AP", "", 52, kKept},
    };
    for (const StatsCase& c : cases) {
        SCOPED_TRACE(c.name + " " + c.value);
        reset();
        // Passes the shared status buffer itself, so status_text() sees exactly what the parser
        // wrote.
        EXPECT_EQ(c.parse(c.name.c_str(), c.value.c_str(), morix::cli::g_statusMsg), c.result);
        EXPECT_EQ(status_text(), c.text);
        EXPECT_EQ(bParseErr, c.result == 0 ? 0 : 1);
    }
    // A missing text buffer is refused with 52 even though the pair is usable, and nothing is
    // written through the null pointer.
    EXPECT_EQ(ParseHBAGetBoardTempParameters("AP", "1", nullptr), 52);
}

// ---- boot devices and NVRAM programming ----------------------------------------

const std::string kNode = "20-00-00-1e-6b-61-04-12";
// Uses colons where kNode uses dashes, so the cases that pass both names cover the two separators
// at once.
const std::string kPort = "21:00:00:1e:6b:61:04:12";
// The bytes of kPort in the order they are written. Change both together, because the boot device
// and target name checks compare one with the other.
const std::array<uint8_t, 8> kPortBytes{0x21, 0x00, 0x00, 0x1e, 0x6b, 0x61, 0x04, 0x12};

// The five texts in fcp are passed on by position, so their order has to match the parser's
// arguments.
struct BootCase {
    const char* name;
    std::vector<std::string> fcp;  // node, port, target, LUN, entry word
    int result;
    std::string text;
    std::optional<uint32_t> entry;  // the list's entry when one was added
};

// An accepted call adds one entry to the global boot device list, and a refused call must leave
// that list empty. Each kind of bad input has its own result code, for example 133 for the LUN and
// 111 for the target.
TEST_F(Parameters, BootDevices) {
    const std::string most = "Maximum number of boot devices can be configured is 4!";
    // The number at the end of the entry word becomes the entry: "ALT3" gives 3 and "drive7" gives
    // 7, while an empty word gives 0. Target 65539 is 65536 + 3 and would pass as 3 if cut to 16
    // bits, so it must be refused. LUN 65535 is refused just like 65536.
    const std::vector<BootCase> cases = {
        {"alternate 3", {kNode, kPort, "5", "3", "ALT3"}, 0, kKept, 3u},
        {"empty entry word", {kNode, kPort, "5", "3", ""}, 0, kKept, 0u},
        {"drive7", {kNode, kPort, "5", "3", "drive7"}, 0, kKept, 7u},
        {"alt8", {kNode, kPort, "5", "3", "alt8"}, 95, most, {}},
        {"LUN 65535", {kNode, kPort, "5", "65535", "prim"}, 133, "Invalid LUN ID!", {}},
        {"LUN x", {kNode, kPort, "5", "x", "prim"}, 133, "Invalid LUN ID!", {}},
        {"LUN 65536", {kNode, kPort, "5", "65536", "prim"}, 133, "Invalid LUN ID!", {}},
        {"target 65539", {kNode, kPort, "65539", "0", "prim"}, 111, "Invalid number!", {}},
        {"bad node", {"20-00", kPort, "5", "0", "prim"}, 130, "Invalid World Wide Node Name!", {}},
        {"bad port", {kNode, "21:00", "5", "0", "prim"}, 130, "Invalid World Wide Port Name!", {}},
        {"no LUN", {kNode, kPort, "5", "", "prim"}, 132, "Invalid World Wide Port Name!", {}},
    };
    for (const BootCase& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        FreeSDMBootDeviceList();
        const std::vector<std::string>& a = c.fcp;
        // The final 1 is the mode, expected back as ConfigMode in the stored entry.
        EXPECT_EQ(ParseBootDeviceParameters(a[0].c_str(), a[1].c_str(), a[2].c_str(), a[3].c_str(), a[4].c_str(), 1),
                  c.result);
        EXPECT_EQ(status_text(), c.text);
        EXPECT_EQ(bParseErr, c.result == 0 ? 0 : 1);
        // An ASSERT rather than an EXPECT, because the lines below follow the list head and would
        // crash on null. A failure here ends the whole test, so the remaining cases do not run.
        ASSERT_EQ(g_SDMBootDeviceList != nullptr, c.entry.has_value());
        if (!c.entry) continue;
        EXPECT_EQ(g_SDMBootDeviceList->Entry, *c.entry);
        // All accepted cases use target 5 and LUN 3, which is why these are constants here. A new
        // accepted case has to use the same numbers or bring its own expected fields.
        EXPECT_EQ(g_SDMBootDeviceList->TargetId, 5u);
        EXPECT_EQ(g_SDMBootDeviceList->LunID, 3u);
        EXPECT_EQ(g_SDMBootDeviceList->ConfigMode, 1u);
        EXPECT_EQ(std::memcmp(g_SDMBootDeviceList->PortName, kPortBytes.data(), 8), 0);
    }
}

struct NvmeCase {
    const char* name;
    std::vector<std::string> args;  // node, port, namespace, NQN, controller, flag, entry word
    int result;
    std::string text;
    // The controller text is read as hexadecimal with or without "0x", so "12" is expected as
    // 0x12, which is 18.
    std::optional<uint16_t> controller;  // the entry's, when one was added
};

// NVMe requests go into the same global list as the Fibre Channel ones but with a larger set of
// fields. All refusals here return 135, so the status text is what tells the causes apart.
TEST_F(Parameters, NvmeBootDevices) {
    const std::string nqn = "nqn.2014-08.org.nvmexpress:uuid:1";
    // The limits sit where a value would stop fitting its field: an NQN of 255 characters is
    // accepted and one of 256 refused, and namespace 65536 is refused. Flag 257 is 256 + 1 and
    // would look like 1 if cut to a byte. A controller has at most four hexadecimal digits, so
    // "12345" fails, as does a bare "0x". A name of "0" stands for no name, but "1" is not a name.
    const std::vector<NvmeCase> cases = {
        {"zero names", {"0", "0", "1", nqn, "0xFFFF", "1", "drive1"}, 0, kKept, 0xFFFF},
        {"names", {kNode, kPort, "7", "default", "12", "0", "prim"}, 0, kKept, 0x12},
        {"node 1", {"1", "0", "1", nqn, "0", "1", "prim"}, 135, "Invalid World Wide Node Name!", {}},
        {"flag 2", {"0", "0", "1", nqn, "0", "2", "prim"}, 135, "Invalid NVMe storage enable flags!", {}},
        {"flag 257", {"0", "0", "1", nqn, "0", "257", "prim"}, 135, "Invalid NVMe storage enable flags!", {}},
        {"NQN of 257", {"0", "0", "1", std::string(257, 'q'), "0", "1", "prim"}, 135, "Invalid NVMe storage NQN!", {}},
        {"NQN of 256", {"0", "0", "1", std::string(256, 'q'), "0", "1", "prim"}, 135, "Invalid NVMe storage NQN!", {}},
        {"NQN of 255", {"0", "0", "1", std::string(255, 'q'), "0", "1", "prim"}, 0, kKept, 0},
        {"controller of five digits", {"0", "0", "1", nqn, "12345", "1", "prim"}, 135,
         "Invalid NVMe storage controller ID!", {}},
        {"controller 0x", {"0", "0", "1", nqn, "0x", "1", "prim"}, 135, "Invalid NVMe storage controller ID!", {}},
        {"controller g1", {"0", "0", "1", nqn, "g1", "1", "prim"}, 135, "Invalid NVMe storage controller ID!", {}},
        {"no controller", {"0", "0", "1", nqn, "", "1", "prim"}, 135, "Invalid NVMe storage controller ID!", {}},
        {"namespace 65536", {"0", "0", "65536", nqn, "0", "1", "prim"}, 135, "Invalid NVMe namespace ID!", {}},
        {"alt8", {"0", "0", "1", nqn, "0", "1", "alt8"}, 135,
         "Maximum number of boot devices can be configured is 4!", {}},
        {"no entry word", {"0", "0", "1", nqn, "0", "1", ""}, 135, "Invalid World Wide Port Name!", {}},
    };
    for (const NvmeCase& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        FreeSDMBootDeviceList();
        const std::vector<std::string>& a = c.args;
        EXPECT_EQ(ParseNVMeBootDeviceParameters(a[0].c_str(), a[1].c_str(), a[2].c_str(), a[3].c_str(), a[4].c_str(),
                                                a[5].c_str(), a[6].c_str()),
                  c.result);
        EXPECT_EQ(status_text(), c.text);
        ASSERT_EQ(g_SDMBootDeviceList != nullptr, c.controller.has_value());
        if (!c.controller) continue;
        // The list head has the general entry type, so it is viewed as the NVMe layout to reach
        // the extra fields. This is valid only for entries that the NVMe parser added, which the
        // Marker value of 2 identifies.
        const auto* entry = reinterpret_cast<const NVMeBootDeviceListEntry*>(g_SDMBootDeviceList);
        EXPECT_EQ(entry->ControllerId, *c.controller);
        EXPECT_EQ(entry->Marker, 2);
        // Reads up to the terminator, so the 255-character case also shows that the longest
        // accepted NQN is stored whole and still terminated.
        EXPECT_EQ(std::string(entry->SubsystemNQN), a[3]);
        EXPECT_EQ(std::to_string(entry->NamespaceId), a[2]);
        // Only a name given as "0" is expected to be eight zero bytes; the case with real names
        // skips this check.
        if (a[0] == "0") {
            // Both strings are built with an explicit length of 8, because a string built from a
            // plain pointer would stop at the first zero byte and compare nothing.
            EXPECT_EQ(std::string(8, '\0'), std::string(entry->NodeName, entry->NodeName + 8));
        }
    }
}

struct ProgramCase {
    std::string name;
    std::string value;
    int result;
    std::string text;
};

// Two options are covered: the multi-port switch and the serial number. A badly formed option
// returns 85, while a serial number whose content breaks a rule returns 80.
TEST_F(Parameters, NvramProgrammingOptions) {
    // A serial number has 13 characters: seven leading ones, a letter and five digits, as in
    // "abc1234" + "b" + "00017". One character fewer or more is refused, each with its own text.
    // The last six have an upper limit, so "u97152" and anything starting with "z" are refused. A
    // name or value of 33 characters is turned down without a text.
    const std::vector<ProgramCase> cases = {
        {"MP", "1", 0, kKept},
        {"multiport", "0", 0, kKept},
        {"MP", "2", 85, "Invalid command option (MP=2)!"},
        {"XX", "1", 85, "Invalid option 'XX'!"},
        {"SN", std::string(33, '1'), 85, kKept},
        {std::string(33, 'S'), "1", 85, kKept},
        {"SN", "", 85, kKept},
        {"SN", "abc1234b00017", 0, kKept},
        {"SN", "abc1234b0001", 80, "Error: Missing digits Serial Number!"},
        {"SN", "abc1234b000171", 80, "Error: Serial Number must be a 13 characters!"},
        {"SerialNo", "abc1234z00017", 80, "Error: Serial Number must be between a00000 - u97151!"},
        {"SN", "abc1234b0x017", 80, "Error: The last 5 characters of serial number must be numberic values!"},
        {"SN", "abc1234u97152", 80, "Error: Serial Number must be less then u97152"},
    };
    for (const ProgramCase& c : cases) {
        SCOPED_TRACE(c.name + " " + c.value);
        reset();
        EXPECT_EQ(parseNOVRAMProgramOption(c.name.c_str(), c.value.c_str()), c.result);
        EXPECT_EQ(status_text(), c.text);
        EXPECT_EQ(bParseErr, c.result == 0 ? 0 : 1);
        // Among the accepted cases only the multi-port ones have a one-character value, so the
        // length picks them out and the single digit can be converted directly. An accepted serial
        // number has 13 characters and is skipped.
        if (c.result == 0 && c.value.size() == 1) {
            EXPECT_EQ(NOVRAMProgOptionTable[NOVRAM_OPTION_MULTI_PORT].value, static_cast<uint32_t>(c.value[0] - '0'));
        }
    }
    // These are positions in the option table, with -1 for a name it does not have. Moving an
    // option changes them.
    EXPECT_EQ(validateNOVRAMProgramParam("sn"), 0);
    EXPECT_EQ(validateNOVRAMProgramParam("MultiPort"), 1);
    EXPECT_EQ(validateNOVRAMProgramParam("DC"), -1);
}

// ---- identifiers ----------------------------------------------------------------

struct IdCase {
    const char* name;
    // Deferred so that the loop can reset the globals first. A call made while the table is being
    // built would have its effects wiped.
    std::function<int()> call;
    int result;
    std::string text;
    // Looks at the globals after the call: the search flags and parsed values, or the head of the
    // request list.
    std::function<bool()> fields;
    // Text expected on the console instead of in the status buffer. Only the identifier test
    // compares it.
    std::string console = "";
    // True where the call returns an error but leaves bParseErr at 0. The request-list test takes
    // this into account.
    bool parse_error_left_to_caller = false;
};

// Copies a raw global array into a vector, so it can be compared with == and a length mismatch
// counts as a difference.
std::vector<uint8_t> bytes(const uint8_t* b, std::size_t n) { return {b, b + n}; }

// Each identifier parser sets a search flag together with the value to search for, and a refusal
// must leave the flag down. Otherwise a later step would act on an adapter or target that was not
// named.
TEST_F(Parameters, AdapterTargetAndLunIdentifiers) {
    const std::vector<uint8_t> wwpn{0x21, 0x00, 0x00, 0xe0, 0x8b, 0x01, 0x02, 0x03};
    // The length decides how an identifier is read: a WWN has 16 characters plain or 23 with
    // separators, so 15, 17, 22 and 24 are refused. "0x1234" is as long as a plain port ID but is
    // not all hexadecimal digits. Instance 4294967299 is 2^32 + 3 and must not turn into 3. An
    // empty target or a null LUN means all of them, but an empty adapter is an error.
    const std::vector<IdCase> cases = {
        {"all adapters", [] { return ParseHBAId("all"); }, 0, kKept, [] { return bAllHBA == 1; }},
        {"separated WWPN", [] { return ParseHBAId("21-00-00-e0-8b-01-02-03"); }, 0, kKept,
         [&] { return bSearchByDevWWPN == 1 && bytes(deviceWWPortName, 8) == wwpn; }},
        {"plain WWPN", [] { return ParseHBAId("210000e08b010203"); }, 0, kKept,
         [&] { return bSearchByDevWWPN == 1 && bytes(deviceWWPortName, 8) == wwpn; }},
        {"wrong separator", [] { return ParseHBAId("21_00_00_e0_8b_01_02_03"); }, 130,
         "Unable to find the specified HBA (WWPN 21:00:00:00:00:00:00:00)!", [] { return bSearchByDevWWPN == 0; }},
        {"WWN of 15", [] { return ParseHBAId("210000e08b01020"); }, 130, "Invalid HBA number!", [] { return true; }},
        {"WWN of 17", [] { return ParseHBAId("210000e08b0102030"); }, 130, "Invalid HBA number!", [] { return true; }},
        {"WWN of 22", [] { return ParseHBAId("21-00-00-e0-8b-01-02-0"); }, 130, "Invalid HBA number!",
         [] { return true; }},
        {"WWN of 24", [] { return ParseHBAId("21-00-00-e0-8b-01-02-033"); }, 130, "Invalid HBA number!",
         [] { return true; }},
        {"instance 128", [] { return ParseHBAId("128"); }, 0, kKept,
         [] { return bSearchByDevNumber == 1 && deviceNumber == 128; }},
        {"instance 129", [] { return ParseHBAId("129"); }, 130, "HBA instance number must be from 0 to 128!",
         [] { return bSearchByDevNumber == 0; }},
        {"instance that wraps to 3", [] { return ParseHBAId("4294967299"); }, 130, "Invalid HBA number!",
         [] { return bSearchByDevNumber == 0 && deviceNumber == -1; }},
        {"forty digits", [] { return ParseHBAId(std::string(40, '1').c_str()); }, 130, "Invalid HBA number!",
         [] { return bSearchByDevNumber == 0; }},
        {"empty adapter", [] { return ParseHBAId(""); }, 130, kKept, [] { return bParseErr == 1; }},
        {"all targets", [] { return ParseTargetId(""); }, 0, kKept, [] { return bAllTarget == 1; }},
        {"0x1234 as a port ID", [] { return ParseTargetId("0x1234"); }, 131, "Invalid Port ID!",
         [] { return bSearchByTargetPortID == 0; }},
        {"12345", [] { return ParseTargetId("12345"); }, 131, "Invalid Port ID!", [] { return true; }},
        {"port ID", [] { return ParseTargetId("01-02-03"); }, 0, kKept,
         [] { return bSearchByTargetPortID == 1 && bytes(targetPortID, 3) == std::vector<uint8_t>{1, 2, 3}; }},
        {"target WWPN", [] { return ParseTargetId("210000e08b010203"); }, 0, kKept,
         [&] { return bSearchByTargetWWPN == 1 && bytes(targetWWPortName, 8) == wwpn; }},
        {"bad target WWPN", [] { return RetrieveTargetWWPN("21:00:00:e0:8b:01:02:0x"); }, 130, kKept,
         [] { return bParseErr == 1; }, "Invalid World Wide Port Name!\n"},
        {"bad target WWNN", [] { return RetrieveTargetWWNN("2"); }, 130, "Invalid World Wide Node Name!",
         [] { return bSearchByTargetWWNN == 0; }},
        {"LUN 65534", [] { return ParseLunId("65534"); }, 0, kKept, [] { return lunID == 65534; }},
        {"LUN 65535", [] { return ParseLunId("65535"); }, 133, "Invalid LUN ID!", [] { return lunID == 65535; }},
        {"LUN 65536", [] { return ParseLunId("65536"); }, 133, "Invalid LUN ID!", [] { return lunID == 65535; }},
        {"LUN abc", [] { return ParseLunId("abc"); }, 133, "Invalid LUN ID!", [] { return lunID == 65535; }},
        {"all LUNs", [] { return ParseLunId(nullptr); }, 0, kKept, [] { return bAllLun == 1; }},
        {"target names and LUN", [] { return ParseTargetWWNAndLunId(kNode.c_str(), kPort.c_str(), "9"); }, 0, kKept,
         [] { return lunID == 9 && bytes(targetWWPortName, 8) == bytes(kPortBytes.data(), 8); }},
        {"target names, bad node", [] { return ParseTargetWWN("x", kPort.c_str()); }, 132,
         "Invalid World Wide Node Name!", [] { return targetWWPortName[0] == 0; }},
        {"target names, bad LUN", [] { return ParseTargetWWNAndLunId(kNode.c_str(), kPort.c_str(), "x"); }, 133,
         "Invalid LUN ID!", [] { return true; }},
    };
    for (const IdCase& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        // Lets the bad-node case prove that the port name was not written: its first byte must
        // still be 0 after the refusal.
        std::memset(targetWWPortName, 0, sizeof targetWWPortName);
        // Created before the call so that it catches what the call prints, and anew on each pass
        // so that output from one case does not reach the next.
        const clitest::Console console;
        EXPECT_EQ(c.call(), c.result);
        EXPECT_EQ(status_text(), c.text);
        EXPECT_EQ(bParseErr, c.result == 0 ? 0 : 1);
        // Runs after the call because it inspects what the call left in the globals.
        EXPECT_TRUE(c.fields());
        EXPECT_EQ(console.text(), c.console);
    }
}

// Accepted calls queue an item on a list for bindings, LUN selections or target link speeds, and
// refused ones must queue nothing. The console field of the cases is not compared here.
TEST_F(Parameters, RequestLists) {
    // Binding ID 65539 is 65536 + 3 and must be refused rather than queued as 3. Selection words
    // ignore case, and both "SELECT" and "Enable" store 1. A link speed has to match a supported
    // value as a whole, so "16" is accepted while "5" and "16G" are not.
    const std::vector<IdCase> cases = {
        {"binding", [] { return ParsePBParameters(kNode.c_str(), kPort.c_str(), "01-02-03", "255"); }, 0, kKept,
         [] { return g_cmdtargetitemlist != nullptr && g_cmdtargetitemlist->TargetId == 255; }},
        {"binding ID 300",
         [] { return ParsePBParameters(kNode.c_str(), kPort.c_str(), "01-02-03", "300"); }, 111,
         "Target ID value must be 0-254!", [] { return g_cmdtargetitemlist == nullptr; }, "", true},
        {"binding ID that wraps to 3",
         [] { return ParsePBParameters(kNode.c_str(), kPort.c_str(), "01-02-03", "65539"); }, 111,
         "Target ID value must be 0-254!", [] { return g_cmdtargetitemlist == nullptr; }, "", true},
        {"binding ID x", [] { return ParsePBParameters(kNode.c_str(), kPort.c_str(), "01-02-03", "x"); }, 111,
         "Invalid number!", [] { return g_cmdtargetitemlist == nullptr; }},
        {"binding ID duplicate",
         [] {
             // Queues the first binding. The second call uses other names and another port ID, so
             // target ID 4 is the only thing the two share and the only possible reason for the
             // refusal. The list must then still hold just the first item.
             ParsePBParameters(kNode.c_str(), kPort.c_str(), "01-02-03", "4");
             return ParsePBParameters("20-00-00-1e-6b-61-04-99", "21-00-00-1e-6b-61-04-99", "01-02-04", "4");
         },
         110, "Error: Dupplicate target ID!", [] { return g_cmdtargetitemlist->Next == nullptr; }},
        {"binding without ID", [] { return ParsePBParameters(kNode.c_str(), kPort.c_str(), "01-02-03", ""); }, 130,
         "Invalid World Wide Port Name!", [] { return true; }},
        {"binding bad port ID", [] { return ParsePBParameters(kNode.c_str(), kPort.c_str(), "010203x", "1"); }, 131,
         kKept, [] { return g_cmdtargetitemlist == nullptr; }},
        {"select", [] { return ParseSelectiveLUNParameters(kNode.c_str(), kPort.c_str(), "3", "SELECT"); }, 0, kKept,
         [] { return g_headlunitemlist != nullptr && g_headlunitemlist->Selection == 1; }},
        {"enable", [] { return ParseSelectiveLUNParameters(kNode.c_str(), kPort.c_str(), "3", "Enable"); }, 0, kKept,
         [] { return g_headlunitemlist->Selection == 1 && g_headlunitemlist->LunID == 3; }},
        {"unselect", [] { return ParseSelectiveLUNParameters(kNode.c_str(), kPort.c_str(), "3", "0"); }, 0, kKept,
         [] { return g_headlunitemlist->Selection == 0; }},
        {"selection 2", [] { return ParseSelectiveLUNParameters(kNode.c_str(), kPort.c_str(), "3", "2"); }, 135,
         "Invalid option - 0 for disable, 1 for enable!", [] { return g_headlunitemlist == nullptr; }},
        {"selection, LUN 65536", [] { return ParseSelectiveLUNParameters(kNode.c_str(), kPort.c_str(), "65536", "1"); },
         133, "Invalid LUN ID!", [] { return g_headlunitemlist == nullptr; }},
        {"link speed 16", [] { return AddTargetToTargetCmdList(kPort.c_str(), "16", 2, 0); }, 0, kKept,
         [] { return g_BeaconTargetList != nullptr && std::string(g_BeaconTargetList->ValueText) == "16"; }},
        {"link speed 5", [] { return AddTargetToTargetCmdList(kPort.c_str(), "5", 2, 0); }, 119,
         "Unsupported command line option '5'!", [] { return g_BeaconTargetList == nullptr; }},
        {"link speed 16G", [] { return AddTargetToTargetCmdList(kPort.c_str(), "16G", 2, 0); }, 119,
         "Unsupported command line option '16G'!", [] { return g_BeaconTargetList == nullptr; }},
        {"link speed past the count", [] { return AddTargetToTargetCmdList(kPort.c_str(), "16", 2, 2); }, 132, kKept,
         [] { return g_BeaconTargetList == nullptr; }, "", true},
        {"link speed bad WWPN", [] { return AddTargetToTargetCmdList("21:00", "16", 2, 0); }, 130,
         "Invalid World Wide Port Name!", [] { return g_BeaconTargetList == nullptr; }},
    };
    for (const IdCase& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        // The field checks read the list heads directly, so the lists have to be empty right
        // before the call for a null or a single item to prove anything.
        release_lists();
        EXPECT_EQ(c.call(), c.result);
        EXPECT_EQ(status_text(), c.text);
        // The condition groups as (result is 0, or the flag is left to the caller) ? 0 : 1,
        // because || binds tighter than the conditional operator.
        EXPECT_EQ(bParseErr, c.result == 0 || c.parse_error_left_to_caller ? 0 : 1);
        EXPECT_TRUE(c.fields());
    }
}

// The LUN name rules depend on the operation: an empty name is fine for a display but refused for
// a set.
struct UdevCase {
    const char* name;
    std::vector<std::string> args;  // target ID, LUN, name
    int option;
    int result;
    std::string text;
};

// An accepted request is queued with its target, LUN and name. Name errors return 344, while
// target and LUN errors keep codes of their own.
TEST_F(Parameters, LunNameRequests) {
    const std::string rule =
        "The LUN name must consist of the alphabetic characters [a-z] and [A-Z], the numeric characters [0-9] and "
        "special characters. Special characters must conform to existing platform udev rules. It must also be "
        "non-empty and no more than 80 characters long!";
    // The longest name accepted is 79 characters, and both 80 and 81 are refused with the length
    // text. A slash or a blank breaks the character rule, for a delete as well as for a set.
    // Target 65539 would wrap to 3, the very target the accepted cases use, so its refusal shows
    // that the range is checked on the full number.
    const std::vector<UdevCase> cases = {
        {"accepted", {"3", "7", "lun_01#a"}, CLI_UDEV_SET, 0, kKept},
        {"display without a name", {"3", "7", ""}, CLI_UDEV_DISPLAY, 0, kKept},
        {"path", {"3", "7", "/dev/sdb"}, CLI_UDEV_SET, 344, rule},
        {"blank", {"3", "7", "my disk"}, CLI_UDEV_DELETE, 344, rule},
        {"81 characters", {"3", "7", std::string(81, 'n')}, CLI_UDEV_SET, 344,
         "The LUN name can not exceed 79 characters!\n"},
        {"80 characters, one more than a request holds", {"3", "7", std::string(80, 'n')}, CLI_UDEV_SET, 344,
         "The LUN name can not exceed 79 characters!\n"},
        {"79 characters", {"3", "7", std::string(79, 'n')}, CLI_UDEV_SET, 0, kKept},
        {"empty name", {"3", "7", ""}, CLI_UDEV_SET, 344, "The LUN name cannot be empty!\n"},
        {"target 256", {"256", "7", "a"}, CLI_UDEV_SET, 111, "Target ID value must be 0-254!"},
        {"target that wraps to 3", {"65539", "7", "a"}, CLI_UDEV_SET, 111, "Target ID value must be 0-254!"},
        {"target x", {"x", "7", "a"}, CLI_UDEV_SET, 111, "Invalid number!"},
        {"LUN 65536", {"3", "65536", "a"}, CLI_UDEV_SET, 133, "Invalid LUN ID!"},
        {"no LUN", {"3", "", "a"}, CLI_UDEV_SET, 134, "Invalid/unsupported input!"},
    };
    for (const UdevCase& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        release_lists();
        const std::vector<std::string>& a = c.args;
        EXPECT_EQ(ParseUDevParameters(a[0].c_str(), a[1].c_str(), a[2].c_str(), c.option), c.result);
        EXPECT_EQ(status_text(), c.text);
        // Only a name error raises bParseErr here. Target and LUN errors (111, 133 and 134) return
        // their code with the flag still at 0, so a caller has to look at the result as well.
        EXPECT_EQ(bParseErr, c.result == 344 ? 1 : 0);
        // Ties the list to the result in both directions: a success must queue a request and a
        // refusal must not.
        EXPECT_EQ(g_udevtargetlunlist != nullptr, c.result == 0);
        if (c.result != 0) continue;
        EXPECT_EQ(std::string(g_udevtargetlunlist->UdevName), a[2]);
        // The name is kept twice, in the queued request and in the global UdevName, and both must
        // hold it in full. The 79-character case checks this at the longest length, and the
        // display case checks that an empty name stays empty.
        EXPECT_EQ(std::string(UdevName), a[2]);
        // The accepted cases all use target 3 and LUN 7, so a new accepted case needs the same
        // numbers for these two checks to hold.
        EXPECT_EQ(g_udevtargetlunlist->TargetID, 3u);
        EXPECT_EQ(g_udevtargetlunlist->LunID, 7u);
    }
}

}  // namespace
