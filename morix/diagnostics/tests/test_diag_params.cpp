// The diagnostics parameter tables: resets by mode, the name lookups of the
// standard, echo and ping lists, the value rules by test kind under both
// preference keys, the count/increment comparison, the getters, the
// conversion into a test parameters record, the random patterns and the
// settings displays.
#include "morix/api_services.h"
#include "morix/diagglobals.h"
#include "morix/diagparams.h"
#include "morix/optionstate.h"
#include "morix/print.h"
#include "morix/tuvoprefs.h"

#include "brenik/files.h"
#include "brenik/paths.h"
#include "brenik/timeseam.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The tables as the library loaded them (constant-initialised, so read
// before any test changes them).
const std::vector<UserDiagParamRow> kStandardAtLoad(std::begin(UserDiagnosticsParam), std::end(UserDiagnosticsParam));

// Collects everything the library prints through the capture hook. It is a plain global because
// the hook is a bare function pointer, so a test that prints more than once clears it before
// checking the next display.
std::string g_printed;
void capture(int, const char* text) { g_printed += text; }

// Returns a std::string so that the expectations compare characters. Two plain char pointers would
// be compared by address.
std::string value(const UserDiagParamRow* table, int row) { return table[row].Value; }

// Every switch the tables read back at its start-up value, the standard
// table reset as the command line's start does, and a tool configuration
// file of our own.
class DiagParams : public ::testing::Test {
protected:
    // The flags are cleared before the table reset because the reset looks at bEchoPingTest: left
    // at 1, it would send InitializeUserDiagnosticsTable(2) to the echo table and the standard
    // rows would keep the last test's values. The capture hook goes in last, so nothing printed
    // during the set-up ends up in g_printed.
    void SetUp() override {
        bEchoPingTest = bFCPingTest = bCTPingTest = bCTFTRTest = 0;
        bCustomPattern = g_bGenerateRandom = bMenu = 0;
        g_TotalRun = 0;
        InitializeUserDiagnosticsTable(2);
        dir_ = brenik::paths::resolve("/opt/tool/");
        // A fatal failure here ends SetUp, and GoogleTest then skips the test body, so no test
        // runs without its directory.
        ASSERT_TRUE(brenik::paths::make_dirs(dir_, false));
        TUVOSetInstallationDir(dir_.c_str());
        TUVOSetReferenceFile();
        // Comes after the directory and reference file calls because the helper writes to whatever
        // name TUVOGetConfigFileName returns at that moment.
        preferences("");
        g_printed.clear();
        zefxSetCaptureHook(capture);
    }
    // The hook and the mode flags are process-wide, so they are put back here for whatever test
    // runs next. The pattern flags and the pass counter are left to the next SetUp.
    void TearDown() override {
        zefxSetCaptureHook(nullptr);
        bEchoPingTest = bFCPingTest = bCTPingTest = bCTFTRTest = 0;
        bMenu = 0;
    }
    // Replaces the whole configuration file, so a key written by an earlier call does not survive.
    // ASSERT_TRUE returns from the enclosing function, which therefore has to return void.
    void preferences(const std::string& text) {
        ASSERT_TRUE(brenik::files::write_atomic(std::string(TUVOGetConfigFileName()), text, 0644));
    }
    // Sets the standard table's rows by alias.
    static void set(std::initializer_list<std::pair<const char*, const char*>> values) {
        // The store goes through the name lookup into the active table. Once mode 6 has run, the
        // same helper writes echo rows, and a standard alias such as DS is ignored.
        for (const auto& [name, text] : values) AddUserDiagnosticsData(name, text);
    }

    // The resolved form of the directory, used both to create it and to tell the library where it
    // is installed.
    std::string dir_;
};

TEST_F(DiagParams, ResetsByMode) {
    // The table as loaded differs from a reset one: row 2, the test count, starts at 10000, while
    // the resets below leave it at 10.
    EXPECT_EQ(std::string(kStandardAtLoad[2].Value), "10000");
    EXPECT_EQ(std::string(kStandardAtLoad[1].Value), "8");
    struct Case {
        uint32_t mode;
        const char* size;
        const char* loopback_type;
    };
    // Modes 1, 2, 3 and 5 store their own number as the loopback type. Mode 0 stores type 0 and is
    // the one case here with a size of 512. Modes 7 and 9 fall back to type 2. Mode 6 is not in
    // the list because it switches to the echo table, which has its own test.
    const Case cases[] = {{0, "512", "0"}, {1, "8", "1"}, {2, "8", "2"}, {3, "8", "3"},
                          {5, "8", "5"},   {7, "8", "2"}, {9, "8", "2"}};
    // Rows 0, 2, 3 and 4 are given other values before each reset, so the defaults read back must
    // come from the reset itself. For instance the count goes from 7 back to 10 and the increment
    // from 3 back to 1.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        set({{"DP", "CRPAT"}, {"TC", "7"}, {"TI", "3"}, {"OE", "2"}});
        InitializeUserDiagnosticsTable(c.mode);
        EXPECT_EQ(value(UserDiagnosticsParam, 0), "Random");
        EXPECT_EQ(value(UserDiagnosticsParam, 1), c.size);
        EXPECT_EQ(value(UserDiagnosticsParam, 2), "10");
        EXPECT_EQ(value(UserDiagnosticsParam, 3), "1");
        EXPECT_EQ(value(UserDiagnosticsParam, 4), "0");
        EXPECT_EQ(value(UserDiagnosticsParam, 5), c.loopback_type);
        EXPECT_EQ(bEchoPingTest, 0);
    }
}

// Mode 6 makes the echo table the active one: later resets and stores go to
// it, whatever their mode, and the standard table keeps its values.
TEST_F(DiagParams, EchoResetStaysActive) {
    set({{"DS", "64"}});
    // The 64 stored just before is a marker in the standard table. It differs from the reset sizes
    // 8 and 512, so a reset or store that reached the wrong table would show.
    InitializeUserDiagnosticsTable(6);
    EXPECT_EQ(bEchoPingTest, 1);
    set({{"-L", "512"}, {"--count", "9"}, {"--Echo", "7"}, {"DS", "16"}});
    // DS is a standard alias and no echo name, so the 16 stored last is dropped: the echo size
    // stays 512 here and the standard size stays 64 below.
    EXPECT_EQ(value(UserDiagnosticsElsEchoParam, 1), "512");
    EXPECT_EQ(value(UserDiagnosticsElsEchoParam, 2), "9");
    EXPECT_EQ(value(UserDiagnosticsElsEchoParam, 5), "7");  // stored under the lookup's name too
    EXPECT_EQ(value(UserDiagnosticsParam, 1), "64");
    // Mode 2 would normally reset the standard table. With bEchoPingTest still 1 it restores the
    // echo defaults instead, so the payload size goes from 512 back to 8 and the standard row
    // still reads 64.
    InitializeUserDiagnosticsTable(2);
    const std::array<const char*, 6> defaults{"RPAT", "8", "1", "1", "0", "6"};
    for (int row = 0; row < 6; ++row) EXPECT_EQ(value(UserDiagnosticsElsEchoParam, row), defaults[row]) << row;
    EXPECT_EQ(value(UserDiagnosticsParam, 1), "64");
}

TEST_F(DiagParams, StoresCutToNineteenCharactersAndIgnoreUnknownNames) {
    set({{"datapattern", "0123456789ABCDEFGHIJKLMNOP"}, {"Bogus", "5"}, {"TI", "4"}});
    // The 26 characters given are cut after the nineteenth, the letter I. The full name in lower
    // case finds the row just as its alias would.
    EXPECT_EQ(value(UserDiagnosticsParam, 0), "0123456789ABCDEFGHI");
    EXPECT_EQ(value(UserDiagnosticsParam, 3), "4");
    // Rows 0 and 3 were stored to above, so they have no unchanged value. The loop has to skip
    // them, because comparing a std::string with a null char pointer is undefined.
    const std::array<const char*, 6> unchanged{nullptr, "8", "10", nullptr, "0", "2"};
    for (int row : {1, 2, 4, 5}) EXPECT_EQ(value(UserDiagnosticsParam, row), unchanged[row]);
    // A null name or a null text leaves the tables as they were: TI keeps the 4 stored above
    // instead of becoming 1 or empty.
    AddUserDiagnosticsData(nullptr, "1");
    AddUserDiagnosticsData("TI", nullptr);
    EXPECT_EQ(value(UserDiagnosticsParam, 3), "4");
}

// The result is a row number within the list that the flags select, or -1 for a name that list
// does not hold. A null or empty name also gives -1.
TEST_F(DiagParams, NameLookups) {
    enum Mode { standard, echo, ping };
    struct Case {
        Mode mode;
        const char* name;
        int32_t row;
    };
    // Full names and aliases match whatever their letter case, but as a whole: TC is row 2 and TCX
    // is nothing. The ping list starts at the test count, so its row numbers are two lower than
    // the standard ones, with TC at 0 instead of 2. In the echo list --Echo and -T lead to the
    // same row 5.
    const Case cases[] = {
        {standard, "DataPattern", 0},
        {standard, "dp", 0},
        {standard, "datasize", 1},
        {standard, "TC", 2},
        {standard, "TestIncrement", 3},
        {standard, "oe", 4},
        {standard, "LT", 5},
        {standard, "-P", -1},
        {standard, "", -1},
        {standard, nullptr, -1},
        {standard, "TCX", -1},
        {echo, "--PayloadPattern", 0},
        {echo, "-l", 1},
        {echo, "--count", 2},
        {echo, "-I", 3},
        {echo, "--Error", 4},
        {echo, "--Echo", 5},
        {echo, "-T", 5},
        {echo, "DP", -1},
        {ping, "TC", 0},
        {ping, "testincrement", 1},
        {ping, "OnError", 2},
        {ping, "DP", -1},
        {ping, "LT", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name ? c.name : "(null)") + " mode " + std::to_string(c.mode));
        bEchoPingTest = c.mode == echo;
        // Any one of the three ping flags is enough to select the ping list, so a ping case runs
        // three times with a single flag set each time. The other modes need one pass with the
        // three flags at 0, which is why the loop breaks at its end.
        for (int32_t* flag : {&bFCPingTest, &bCTPingTest, &bCTFTRTest}) {
            bFCPingTest = bCTPingTest = bCTFTRTest = 0;
            if (c.mode == ping) *flag = 1;
            EXPECT_EQ(ValidateDiagnosticsParamName(c.name), c.row);
            if (c.mode != ping) break;
        }
    }
}

// One call of the value check and its expected outcome. Status 0 accepts the value, 48 refuses it
// and 60 means the row does not exist for that kind. The last two members have defaults, so a case
// names them only when it depends on a preference key or on the menu.
struct RuleCase {
    uint32_t kind;
    uint32_t row;
    int32_t value;
    uint32_t status;
    const char* message;  // null: valid
    const char* preferences = "";
    int menu = 0;
};

TEST_F(DiagParams, ValueRulesByKind) {
    // Each key is a complete configuration text, since preferences() replaces the file. A case
    // therefore runs with one key at most.
    constexpr const char* kExtended = "node.hba.diagnostics.extended.enable=1\n";
    constexpr const char* kMaxIo = "node.hba.diagnostics.maxio.enable=1\n";
    constexpr const char* kOnError = "Error value must be 0 (Ignore), 1 (Stop) or 2 (Loop)!";
    // The text stays the same when the extended key is set, although that key lets larger sizes
    // such as 131072 through.
    constexpr const char* kLoopbackSize =
        "Data Size value must be 8,16,32,64,128,256,512,1024,2048,4096,8192,16384,32768 or 65535 bytes!";
    constexpr const char* kSmallSize = "Data Size value must be 8,16,32,64 or 128 bytes!";
    // The kind selects both the limits and the wording. A count of 10001 is refused for kinds 1, 3
    // and 6 but lies within the 65535 allowed for kind 0. A menu value of 1 changes the wording:
    // for kind 6 the same 10001 reports a range from 1 instead of from 0.
    const RuleCase cases[] = {
        // The ping list (kinds 2 to 4) counts its rows from the test count.
        {2, 0, 10000, 0, nullptr},
        {3, 0, 10001, 48, "Test count value must be from 0 to 10000!"},
        {4, 0, -1, 48, "Test count value must be from 1 to 10000!", "", 1},
        {2, 1, 0, 0, nullptr},
        {2, 1, 10001, 48, "Test increment value must be from 1 to 10000!"},
        {3, 2, 2, 0, nullptr},
        {4, 2, 3, 48, kOnError},
        {2, 3, 1, 60, "Invalid diagnostics option (value)!"},
        // Data pattern: the code of a hexadecimal digit character.
        {0, 0, 'a', 0, nullptr},
        {1, 0, 'F', 0, nullptr},
        {6, 0, 'g', 48, "Data Pattern value must be in hex!"},
        {0, 0, 0x130, 48, "Data Pattern value must be in hex!"},
        // Data size by kind, with and without the extended key.
        {0, 1, 65535, 0, nullptr},
        {0, 1, 65536, 0, nullptr},
        {0, 1, 100, 48, kLoopbackSize},
        {0, 1, 131072, 48, kLoopbackSize},
        {0, 1, 131072, 0, nullptr, kExtended},
        {0, 1, 524287, 0, nullptr, kExtended},
        {0, 1, 524288, 48, kLoopbackSize, kExtended},
        {0, 1, 2097512, 0, nullptr, kExtended},
        {0, 1, 2097152, 48, kLoopbackSize, kExtended},
        {6, 1, 8, 0, nullptr},
        {6, 1, 2048, 0, nullptr},
        {6, 1, 96, 48, "Data Size value must be 256,512,1024 or 2048 bytes!"},
        {6, 1, 4096, 48, "Data Size value must be 256,512,1024 or 2048 bytes!"},
        {1, 1, 128, 0, nullptr},
        {5, 1, 256, 48, kSmallSize},
        {1, 1, 256, 48, kSmallSize, kExtended},
        // Test count.
        {0, 2, 65535, 0, nullptr},
        {0, 2, 65536, 48, "Test Count value must be 0-65535!"},
        {0, 2, 65536, 48, "Test count value must be from 1 to 65535!", "", 1},
        {6, 2, 10000, 0, nullptr},
        {6, 2, 10001, 48, "Count value must be from 0 to 10000!"},
        {6, 2, 10001, 48, "Test count value must be from 1 to 10000!", "", 1},
        {1, 2, 10001, 48, "Test count value must be from 0 to 10000!"},
        // Test increment or wait interval.
        {0, 3, 65535, 0, nullptr},
        {0, 3, -1, 48, "Test Increment value must be 1-65535!"},
        {6, 3, 60, 0, nullptr},
        {6, 3, 61, 48, "Wait Interval value must be from 1 to 60!"},
        {5, 3, 10001, 48, "Test increment value must be from 1 to 10000!"},
        // On error, loopback type (5 only under the maximum-I/O key), any.
        {0, 4, 2, 0, nullptr},
        {6, 4, 3, 48, kOnError},
        {0, 5, 4, 0, nullptr},
        {0, 5, 5, 48, "Invalid diagnostics loopback type (5)!"},
        {0, 5, 5, 48, "Invalid diagnostics loopback type (5)!", kExtended},
        {0, 5, 5, 0, nullptr, kMaxIo},
        {1, 5, 6, 48, "Invalid diagnostics loopback type (6)!", kMaxIo},
        {0, 6, -12345, 0, nullptr},
        {0, 7, 0, 60, "Invalid diagnostics option (value)!"},
    };
    // The file and bMenu are set again for each case before the call, so neither a key nor the
    // menu wording carries over from the case before.
    for (const RuleCase& c : cases) {
        SCOPED_TRACE("kind " + std::to_string(c.kind) + " row " + std::to_string(c.row) + " value " +
                     std::to_string(c.value) + " " + c.preferences);
        preferences(c.preferences);
        bMenu = c.menu;
        // Zeroed for each case so that an accepted value can be seen to leave the buffer empty,
        // which is what a null expected message stands for below.
        char message[DIAG_PARAM_MESSAGE_SIZE] = {};
        EXPECT_EQ(ValidateDiagnosticsParamValue(c.row, c.value, message, c.kind), c.status);
        EXPECT_EQ(std::string(message), c.message != nullptr ? c.message : "");
    }
}

// The buffer is the caller's full message buffer: a shorter text left in it
// does not cut the message.
TEST_F(DiagParams, RefusalFillsTheWholeBuffer) {
    // The old text is 10 characters long and the refusal is 53. Taking the limit from the length
    // of the old text would cut the message, so the comparison below covers the whole sentence.
    char message[DIAG_PARAM_MESSAGE_SIZE] = "leftover!!";
    ASSERT_EQ(std::strlen(message), 10u);
    EXPECT_EQ(ValidateDiagnosticsParamValue(4, 7, message, 0), 48u);
    EXPECT_STREQ(message, "Error value must be 0 (Ignore), 1 (Stop) or 2 (Loop)!");
    // The value 1 is within the range for row 4, so this 48 comes from the null buffer and not
    // from the value.
    EXPECT_EQ(ValidateDiagnosticsParamValue(4, 1, nullptr, 0), 48u);
}

// The result is 2 when a count other than zero is below the increment, and 0 when the pair is
// acceptable, equal values included. An increment of zero or a first name that is not the test
// count gives 1. A second name that is not the increment gives -1.
TEST_F(DiagParams, CountAgainstIncrement) {
    struct Case {
        const char* count;
        const char* increment;
        const char* count_name;
        const char* increment_name;
        int32_t result;
    };
    // The last case shows the order of the checks: a count of 0 gives 0 even with OE as the second
    // name, while the same names with a count of 10 give -1. So 10 against 20 gives 2, but 0
    // against 20 gives 0.
    const Case cases[] = {
        {"10", "20", "TC", "TI", 2},        {"10", "0", "TC", "TI", 1},    {"0", "20", "TC", "TI", 0},
        {"10", "10", "TestCount", "ti", 0}, {"10", "3", "TC", "TI", 0},    {"10", "3", "DS", "TI", 1},
        {"10", "3", "TC", "OE", -1},        {"10", "3", "Bogus", "TI", 1}, {"10", "3", "TC", "Bogus", -1},
        {"0", "3", "TC", "OE", 0},
    };
    for (const Case& c : cases) {
        // The values are stored under TC and TI whatever names the case then compares, so a wrong
        // name is tested against rows that hold good values.
        SCOPED_TRACE(std::string(c.count) + "/" + c.increment + " " + c.count_name + "/" + c.increment_name);
        set({{"TC", c.count}, {"TI", c.increment}});
        EXPECT_EQ(CompareUserDiagParamValue(c.count_name, c.increment_name), c.result);
    }
}

// In a ping command "TC" is row 0 of the ping list and is read from row 2
// of the standard table.
TEST_F(DiagParams, PingNamesReadTheStandardRows) {
    set({{"TC", "40"}, {"TI", "50"}, {"DP", "AA"}});
    // Set after the values are stored, so that the stores, DP among them, still go by the standard
    // names. From here on the names are looked up in the ping list.
    bCTPingTest = 1;
    EXPECT_EQ(GetUserDiagParamValue("TC"), 40);
    EXPECT_EQ(GetUserDiagParamValue("TestIncrement"), 50);
    // DP holds AA in the standard table, but the ping list has no such name, so the getter reports
    // -1 without reading the row.
    EXPECT_EQ(GetUserDiagParamValue("DP"), -1);
    EXPECT_EQ(CompareUserDiagParamValue("TC", "TI"), 2);
    char text[DIAG_PARAM_VALUE_SIZE] = {};
    // The return value is the length of the copied text, so "40" gives 2, not 40.
    EXPECT_EQ(GetUserDiagParamValueStr("TC", text), 2);
    EXPECT_STREQ(text, "40");
}

TEST_F(DiagParams, Getters) {
    set({{"TC", "123"}, {"DP", "CJTPAT"}, {"DS", "abc"}});
    EXPECT_EQ(GetUserDiagParamValue("TestCount"), 123);
    EXPECT_EQ(GetUserDiagParamValue("tc"), 123);
    // A known row whose text is not a number reads as 0. The -1 below is kept for a name that is
    // not found, so callers can tell the two apart.
    EXPECT_EQ(GetUserDiagParamValue("DS"), 0);
    EXPECT_EQ(GetUserDiagParamValue("Bogus"), -1);
    EXPECT_EQ(GetUserDiagParamValue(nullptr), -1);
    char text[DIAG_PARAM_VALUE_SIZE] = "untouched";
    EXPECT_EQ(GetUserDiagParamValueStr("dp", text), 6);
    EXPECT_STREQ(text, "CJTPAT");
    // The buffer is filled again because the three refused calls that follow must leave it
    // untouched. The earlier successful call had overwritten it.
    std::strcpy(text, "untouched");
    EXPECT_EQ(GetUserDiagParamValueStr("DataPattern", text), -1);  // the alias only
    EXPECT_EQ(GetUserDiagParamValueStr("Bogus", text), -1);
    EXPECT_EQ(GetUserDiagParamValueStr("DP", nullptr), -1);
    EXPECT_STREQ(text, "untouched");
    // With the echo table active the echo names are no standard rows.
    bEchoPingTest = 1;
    EXPECT_EQ(GetUserDiagParamValue("-C"), -1);
}

// The values are stored on top of a mode 2 reset, so a case lists just what differs from it. The
// members after custom are the expected record, apart from random, which is the expected
// g_bGenerateRandom.
struct ConversionCase {
    const char* name;
    std::vector<std::pair<const char*, const char*>> values;
    uint16_t device_id;  // 0: no device
    uint32_t kind;
    int custom;
    uint32_t pattern_kind;
    std::array<uint8_t, 8> pattern;
    int32_t size;
    uint32_t count;
    uint32_t continuous;
    uint16_t integrity;
    int random;
};

TEST_F(DiagParams, ConversionIntoTheRecord) {
    const std::array<uint8_t, 8> kCustom{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    // The same nines are put into the record before the conversion. A pattern known by name, such
    // as CRPAT, sets the kind and leaves these bytes alone.
    const std::array<uint8_t, 8> kKept{9, 9, 9, 9, 9, 9, 9, 9};
    // A pattern of one byte is repeated over the eight bytes of the record.
    const std::array<uint8_t, 8> k5A{0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A};
    // The device ID decides how the top size is stored: 65535 becomes 65536 for 0x8021 and 0x8041,
    // while 65536 becomes 65535 for 0x2031 or with no device. Kinds 1 and 2 are capped at 128, and
    // for kind 2 the cap holds even with 0x8021. For kind 0 a size of 3000000 comes down to
    // 2097512. A size that is no number becomes 0, and a count of 0 turns Continuous on.
    const ConversionCase cases[] = {
        {"rpat lower case", {{"DP", "rpat"}}, 0, 0, 0, 0, kKept, 8, 10, 0, 0, 1},
        {"Random", {{"DP", "Random"}}, 0, 0, 0, 0, kKept, 8, 10, 0, 0, 1},
        {"CRPAT", {{"DP", "crpat"}}, 0, 0, 0, 1, kKept, 8, 10, 0, 0, 0},
        {"CJTPAT", {{"DP", "CJTPAT"}}, 0, 0, 0, 2, kKept, 8, 10, 0, 0, 0},
        {"CSPAT", {{"DP", "CSPAT"}}, 0, 0, 0, 3, kKept, 8, 10, 0, 0, 0},
        {"one byte", {{"DP", "5A"}}, 0, 0, 0, 5, k5A, 8, 10, 0, 0, 0},
        {"custom", {{"DP", "0123456789ABCDEF"}}, 0, 0, 1, 4, kCustom, 8, 10, 0, 0, 0},
        {"65535 on chip 17", {{"DS", "65535"}}, 0x8021, 0, 0, 0, kKept, 65536, 10, 0, 0, 1},
        {"65535 on chip 26", {{"DS", "65535"}}, 0x8041, 0, 0, 0, kKept, 65536, 10, 0, 0, 1},
        {"65536 on chip 24", {{"DS", "65536"}}, 0x2031, 0, 0, 0, kKept, 65535, 10, 0, 0, 1},
        {"65536 without device", {{"DS", "65536"}}, 0, 6, 0, 0, kKept, 65535, 10, 0, 0, 1},
        {"3000000", {{"DS", "3000000"}}, 0, 0, 0, 0, kKept, 2097512, 10, 0, 0, 1},
        {"300 for kind 1", {{"DS", "300"}}, 0, 1, 0, 0, kKept, 128, 10, 0, 0, 1},
        {"65536 for kind 2", {{"DS", "65536"}}, 0x8021, 2, 0, 0, kKept, 128, 10, 0, 0, 1},
        {"not a number", {{"DS", "big"}}, 0, 0, 0, 0, kKept, 0, 10, 0, 0, 1},
        {"continuous", {{"TC", "0"}}, 0, 0, 0, 0, kKept, 8, 0, 1, 0, 1},
        {"maximum I/O", {{"LT", "5"}, {"TC", "77"}}, 0, 5, 0, 0, kKept, 8, 77, 0, 1, 1},
    };
    // Holds the same eight bytes as the hexadecimal text of the custom case, and is filled before
    // any conversion runs with bCustomPattern set.
    std::memcpy(CustomizedDataPattern, kCustom.data(), 8);
    for (const ConversionCase& c : cases) {
        SCOPED_TRACE(c.name);
        InitializeUserDiagnosticsTable(2);
        for (const auto& [name, text] : c.values) AddUserDiagnosticsData(name, text);
        bCustomPattern = c.custom;
        // Cleared each time, so a 1 found afterwards was set by this conversion. The random
        // patterns set it, and naming another pattern leaves it at 0.
        g_bGenerateRandom = 0;
        SDMDevice device{};
        device.DeviceChipProperty.DeviceID = c.device_id;
        device.DeviceNumber = 7;
        DiagTestParams record{};
        std::memset(record.DataPattern, 9, 8);
        record.ExclusionMarker = 'D';
        record.DestinationPortWWN[0] = 0x20;
        CopyUserDiagnosticsDataToDiagTable(c.device_id != 0 ? &device : nullptr, &record, c.kind);
        // The adapter number is taken from the device, and without a device it is 0.
        EXPECT_EQ(record.AdapterInstance, c.device_id != 0 ? 7u : 0u);
        EXPECT_EQ(record.PatternKind, c.pattern_kind);
        EXPECT_EQ(std::memcmp(record.DataPattern, c.pattern.data(), 8), 0);
        EXPECT_EQ(record.DataSize, c.size);
        EXPECT_EQ(record.TestCount, c.count);
        // No case sets TI or OE, so these two are the reset's increment of 1 and on-error value of
        // 0 turned into numbers.
        EXPECT_EQ(record.IterationsPerPass, 1u);
        EXPECT_EQ(record.OnErrorAction, 0u);
        EXPECT_EQ(record.Continuous, c.continuous);
        EXPECT_EQ(record.DataIntegrityCheck, c.integrity);
        EXPECT_EQ(g_bGenerateRandom, c.random);
        // What the conversion does not set keeps its contents.
        EXPECT_EQ(record.ExclusionMarker, 'D');
        EXPECT_EQ(record.DestinationPortWWN[0], 0x20);
    }
    CopyUserDiagnosticsDataToDiagTable(nullptr, nullptr, 0);  // no record: nothing to fill
}

TEST_F(DiagParams, LoopbackTypeAndPassSettings) {
    set({{"LT", "3"}, {"TI", "4"}, {"OE", "2"}});
    // The three stored values differ from the mode 2 defaults of 2, 1 and 0, so the record cannot
    // match by accident.
    DiagTestParams record{};
    CopyUserDiagnosticsDataToDiagTable(nullptr, &record, 0);
    EXPECT_EQ(record.LoopbackType, 3u);
    EXPECT_EQ(record.IterationsPerPass, 4u);
    EXPECT_EQ(record.OnErrorAction, 2u);
    EXPECT_EQ(record.DataIntegrityCheck, 0u);
}

// The seed is the time seam's seconds and the process id: the same second
// draws the same pattern.
TEST_F(DiagParams, RandomPatternsFollowTheClock) {
    // With virtual time the clock moves only through advance(), so the first two patterns are
    // drawn in the same second however slowly the test runs.
    brenik::timeseam::enable_virtual();
    std::array<uint32_t, 8> first{};
    std::array<uint32_t, 8> second{};
    GenerateRandomPattern(first.data());
    GenerateRandomPattern(second.data());
    EXPECT_EQ(first, second);
    // Each 32-bit word carries a single byte value, from 0 to 255.
    for (uint32_t word : first) EXPECT_LT(word, 256u);
    brenik::timeseam::advance(std::chrono::seconds(1));
    GenerateRandomPattern(second.data());
    // The process id has not changed, so the one second added above is what makes the pattern
    // differ.
    EXPECT_NE(first, second);
    for (int i = 0; i < 20; ++i) {
        brenik::timeseam::advance(std::chrono::seconds(1));
        // The upper bound is inclusive: an index of 8 is allowed, so a caller has to cope with
        // nine possible values.
        EXPECT_LE(GenerateIndex(), 8u);
    }
    // A null buffer must be tolerated, and the call returns with nothing written.
    GenerateRandomPattern(nullptr);
}

// --- Displays ----------------------------------------------------------------

DiagTestParams record_of(uint32_t pattern, uint32_t loopback_type, uint8_t connection, int32_t size = 8) {
    // The count of 25 and the increment of 5 differ from each other, so swapped lines in a display
    // would be noticed. Members not set here are zero, which gives a test that is not continuous
    // and an empty port name.
    DiagTestParams record{};
    record.PatternKind = pattern;
    record.LoopbackType = loopback_type;
    record.ConnectionMode = connection;
    record.DataSize = size;
    record.TestCount = 25;
    record.IterationsPerPass = 5;
    record.OnErrorAction = 1;
    return record;
}

// The newline pins the end of the line, so "25" does not match a printed "250". The start is not
// pinned, and text in front of the line would go unnoticed.
bool shows(const std::string& line) { return g_printed.find(line + "\n") != std::string::npos; }

// The display writes to the record it is given: for some frame patterns it replaces DataSize
// before printing it. A caller that uses the record afterwards works with the new size.
TEST_F(DiagParams, SettingsDisplayFixesTheFrameSizes) {
    struct Case {
        uint32_t pattern;
        uint32_t loopback_type;
        uint8_t connection;
        int32_t size;
        const char* pattern_line;
        const char* type_line;
    };
    // Every record starts at 64 bytes. CRPAT becomes 1512 with loopback type 1 on connection 2 and
    // 192 with type 2 on connection 1, but stays 64 with type 2 on connection 2. CJTPAT becomes
    // 228 with type 4 on connection 1. The random and CSPAT cases keep 64. The connection also
    // affects the type's name: type 2 is shown as ELS Echo on 1 and as External on 2.
    const Case cases[] = {
        {1, 1, 2, 1512, "Data Pattern             : CRPAT (192B)",
         "Loopback Type            : 1 bit Serial Internal Loopback"},
        {1, 2, 1, 192, "Data Pattern             : CRPAT (192B)", "Loopback Type            : ELS Echo Loopback"},
        {1, 2, 2, 64, "Data Pattern             : CRPAT (192B)", "Loopback Type            : External Loopback"},
        {2, 4, 1, 228, "Data Pattern             : CJTPAT (228B)", "Loopback Type            : Internal Loopback"},
        {2, 2, 2, 64, "Data Pattern             : CJTPAT (228B)", "Loopback Type            : External Loopback"},
        {3, 0, 2, 64, "Data Pattern             : CSPAT (2048B)",
         "Loopback Type            : 10 bit Internal Loopback"},
        {0, 3, 2, 64, "Data Pattern             : Random (RPAT)", "Loopback Type            : External Loopback"},
        {0, 5, 2, 64, "Data Pattern             : Random (RPAT)", "Loopback Type            : Max IO"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern_line);
        g_printed.clear();
        DiagTestParams record = record_of(c.pattern, c.loopback_type, c.connection, 64);
        PrintDiagnosticsDataParams(nullptr, &record, 0);
        EXPECT_EQ(record.DataSize, c.size);
        EXPECT_TRUE(shows("Diagnostics Settings")) << g_printed;
        EXPECT_TRUE(shows(c.pattern_line)) << g_printed;
        EXPECT_TRUE(shows("Data Size (Bytes)        : " + std::to_string(c.size))) << g_printed;
        EXPECT_TRUE(shows("Number of tests (1-65535): 25")) << g_printed;
        EXPECT_TRUE(shows("Test Increment(1-65535)  : 5")) << g_printed;
        EXPECT_TRUE(shows("Abort On Error           : Stop")) << g_printed;
        EXPECT_TRUE(shows("Test Continuous          : OFF")) << g_printed;
        EXPECT_TRUE(shows(c.type_line)) << g_printed;
        EXPECT_TRUE(shows(std::string(80, '-'))) << g_printed;
    }
}

TEST_F(DiagParams, SettingsDisplayOfOtherKinds) {
    // Pattern kind 5 is shown as its eight bytes, where kinds 0 to 3 are shown by name.
    DiagTestParams record = record_of(5, 2, 1);
    std::memset(record.DataPattern, 0xA5, 8);
    const uint8_t wwn[8] = {0x20, 0x00, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
    std::memcpy(record.DestinationPortWWN, wwn, 8);
    PrintDiagnosticsDataParams(nullptr, &record, 6);
    EXPECT_TRUE(shows("Diagnostics Mode         : FC Ping ELS Echo")) << g_printed;
    EXPECT_TRUE(shows("Destination WWN          : 20:00:00:11:22:33:44:55")) << g_printed;
    EXPECT_TRUE(shows("Data Pattern             : a5:a5:a5:a5:a5:a5:a5:a5")) << g_printed;
    EXPECT_TRUE(shows("Number of Echo Request   : 25")) << g_printed;
    EXPECT_TRUE(shows("Wait Interval (Seconds)  : 5")) << g_printed;
    // An echo run has no line for continuous testing or for the loopback type, although the record
    // holds a type of 2.
    EXPECT_EQ(g_printed.find("Test Continuous"), std::string::npos);
    EXPECT_EQ(g_printed.find("Loopback Type"), std::string::npos);

    g_printed.clear();
    record = record_of(4, 2, 2);
    std::memcpy(record.DataPattern, wwn, 8);
    // With Continuous set the count is shown as N/A, even though the record still holds 25.
    record.Continuous = 1;
    // Kind 1 labels its count and increment with a limit of 10000, where kind 0 shows 65535.
    PrintDiagnosticsDataParams(nullptr, &record, 1);
    EXPECT_TRUE(shows("Diagnostics Mode         : R/W Buffer")) << g_printed;
    EXPECT_TRUE(shows("Data Pattern (Custom)    : 20:00:00:11:22:33:44:55")) << g_printed;
    EXPECT_TRUE(shows("Number of tests (1-10000): N/A")) << g_printed;
    EXPECT_TRUE(shows("Test Increment(1-10000)  : 5")) << g_printed;
    EXPECT_TRUE(shows("Test Continuous          : ON")) << g_printed;

    g_printed.clear();
    record = record_of(0, 2, 2);
    PrintDiagnosticsDataParams(nullptr, &record, 3);
    EXPECT_TRUE(shows("Diagnostics Mode         : CT Ping")) << g_printed;
    // A CT ping leaves the pattern line out altogether, although the record has pattern kind 0,
    // which the loopback display shows as random.
    EXPECT_EQ(g_printed.find("Data Pattern"), std::string::npos);
    // A null record has to be tolerated, so the display must return before it reads any member.
    PrintDiagnosticsDataParams(nullptr, nullptr, 0);
}

TEST_F(DiagParams, CurrentConfigurationScreen) {
    // The screen shows the pass counter plus one, so 3 is printed as pass 4.
    g_TotalRun = 3;
    DiagTestParams record = record_of(3, 6, 2, 128);
    PrintCurrDiagnosticsParams(nullptr, &record, 0);
    EXPECT_TRUE(shows("Diagnostics Test Configuration")) << g_printed;
    EXPECT_TRUE(shows(std::string(51, '-'))) << g_printed;
    EXPECT_TRUE(shows("Number of Pass           : 4")) << g_printed;
    EXPECT_TRUE(shows("Loopback Type            : Diagnostic Test ELS Echo Ping")) << g_printed;
    // Kind 0 shows the loopback type and leaves out the size. Kind 1 below does the reverse with
    // the same record, so both halves check what is absent as well as what is printed.
    EXPECT_EQ(g_printed.find("Data Size"), std::string::npos);

    g_printed.clear();
    PrintCurrDiagnosticsParams(nullptr, &record, 1);
    EXPECT_TRUE(shows("Data Pattern             : CSPAT (2048B)")) << g_printed;
    // This screen prints the 128 from the record, although the pattern line above it names a
    // 2048-byte frame.
    EXPECT_TRUE(shows("Data Size (Bytes)        : 128")) << g_printed;
    EXPECT_EQ(g_printed.find("Loopback Type"), std::string::npos);
}

}  // namespace
