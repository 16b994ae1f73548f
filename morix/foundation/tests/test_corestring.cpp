// The agent core's text routines and the preference-file setting read and
// rewrite.
#include "morix/corestring.h"

#include "../src/corestring_file.h"

#include "morix/api_services.h"
#include "coreutil_internal.h"
#include "morix/discovery.h"
#include "morix/sdmdevice.h"

#include "brenik/paths.h"
#include "brenik/testing/child.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using morix::corestring::read_setting;
using morix::corestring::write_setting;

// Handed to the setting routines as their way of opening the file for reading, so the tests can
// work on a real file where the public entries cannot.
std::FILE* open_for_reading(const char* path) { return std::fopen(path, "r"); }

// The trim routines edit the text in place, so they get a writable copy; the extra 1 takes in the
// terminating null. The result is turned into a std::string before the buffer is destroyed.
std::string trimmed(const char* text, void (*trim)(char*)) {
    std::vector<char> buffer(text, text + std::strlen(text) + 1);
    trim(buffer.data());
    return buffer.data();
}

TEST(CoreString, CharacterClasses) {
    struct Case {
        int (*check)(char);
        const char* yes;
        const char* no;
    };
    const Case cases[] = {
        {CoreIsCommentChar, "#!", "a;/"},         {CoreIsLeftBraceChar, "{", "}("},
        {CoreIsRightBraceChar, "}", "{)"},        {CoreIsDelimiterChar, " =()[]{};'", "a_-\t"},
        {CoreIsOperatorChar, "+-*/><^!%", "=a#"}, {CoreIsAssignmentChar, "=", "-:"},
    };
    for (const Case& c : cases) {
        for (const char* p = c.yes; *p != '\0'; ++p) EXPECT_EQ(c.check(*p), 1) << *p;
        for (const char* p = c.no; *p != '\0'; ++p) EXPECT_EQ(c.check(*p), 0) << *p;
        // The terminator must belong to no class. A check built on strchr would get this wrong,
        // because strchr also finds the terminating null.
        EXPECT_EQ(c.check('\0'), 0);
    }
}

TEST(CoreString, ConfigurationNames) {
    struct Case {
        int (*check)(const char*);
        const char* text;
        int expected;
    };
    // Some checks want the whole name and some only a beginning: "auth-els2" is refused while
    // "remote_3" and "rekey_1" pass. Letter case is ignored in some and counts in others, as
    // REMOTE_3 shows. "rekey_config" passes both as the group and as a member, so code that tells
    // the two apart has to ask for the group first.
    const Case cases[] = {
        {CoreIsAuthElsGroupStr, "AUTH-ELS", 1},
        {CoreIsAuthElsGroupStr, "auth-els2", 0},
        {CoreIsAuthElsMemberGroupStr, "VMware", 1},
        {CoreIsAuthElsMemberGroupStr, "load", 1},
        {CoreIsDisabledRemotesGroupStr, "disabled_remotes", 1},
        {CoreIsRemoteMemberGroupStr, "remote_3", 1},
        {CoreIsRemoteMemberGroupStr, "REMOTE_3", 0},
        {CoreIsDisabledRemoteGroupMemberStr, "WWPN_separator", 1},
        {CoreIsRekeyConfigGroupStr, "rekey_config", 1},
        {CoreIsRekeyMemberGroupStr, "rekey_1", 1},
        {CoreIsRekeyMemberGroupStr, "rekey_config", 1},
        {CoreIsRekeyMemberGroupStr, "REKEY_TIME", 0},
        {CoreIsRekeyMemberGroupStr, "rekey_time", 0},
        {CoreIsRekeyMemberGroupStr, "reauth_rekey_jitter", 0},
        {CoreIsRekeyConfigGroupMemberStr, "Override_Lower_Limits", 1},
        {CoreIsRekeyConfigGroupMemberStr, "rekey_1", 0},
        {CoreIsSharedSecretConfigGroupStr, "shared_secret_config", 1},
        {CoreIsSharedSecretGroupStr, "shared_secret_2", 1},
        {CoreIsSharedSecretGroupStr, "shared_secret", 0},
        {CoreIsSharedSecretGroupMemberStr, "SHARED_SECRET", 1},
        {CoreIsAlgorithmConfigGroupStr, "algorithm_config", 1},
        {CoreIsAlgorithmConfigGroupMemberStr, "ike_proposal", 1},
        {CoreIsAlgorithmConfigGroupMemberEspStr, "ike_proposal", 0},
        {CoreIsAlgorithmConfigGroupMemberIkeStr, "IKE_PROPOSAL", 1},
    };
    for (const Case& c : cases) EXPECT_EQ(c.check(c.text), c.expected) << c.text;
}

TEST(CoreString, TextChecks) {
    struct Case {
        int (*check)(const char*);
        const char* text;
        int expected;
    };
    // Blank or empty text passes the integer check, so a caller that needs a number must also test
    // for emptiness. Signs and the 0x prefix are refused, a comment mark counts anywhere in the
    // text, and null gives 0.
    const Case cases[] = {
        {CoreIsEmptyStr, "", 1},           {CoreIsEmptyStr, " \t\n", 1},
        {CoreIsEmptyStr, " x", 0},         {CoreIsIntegerStr, "", 1},
        {CoreIsIntegerStr, " 12 ", 1},     {CoreIsIntegerStr, "-1", 0},
        {CoreIsIntegerStr, nullptr, 0},    {CoreIsHexaDecimalStr, "1F a", 1},
        {CoreIsHexaDecimalStr, "0x1F", 0}, {CoreIsHexaDecimalStr, nullptr, 0},
        {CoreIsCommentStr, "a # b", 1},    {CoreIsCommentStr, "x!", 1},
        {CoreIsCommentStr, "plain", 0},    {CoreIsCommentStr, nullptr, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(c.check(c.text), c.expected) << (c.text ? c.text : "(null)");
}

TEST(CoreString, Trimming) {
    EXPECT_EQ(trimmed("  a b\t ", CoreTrim), "a b");
    EXPECT_EQ(trimmed(" \t ", CoreTrim), "");
    EXPECT_EQ(trimmed("\t x ", CoreLTrim), "x ");
    EXPECT_EQ(trimmed(" x \t", CoreRTrim), " x");
    // Only blanks and tabs are trimmed here; a newline stays, although CoreIsEmptyStr does count
    // it as blank.
    EXPECT_EQ(trimmed("\nx\n", CoreTrim), "\nx\n");
    // There is nothing to compare: the test passes if the call returns.
    CoreTrim(nullptr);
}

TEST(CoreString, SubStrings) {
    struct Case {
        const char* text;
        int left;
        int right;
        const char* expected;
    };
    // Both positions are included, so the length is right - left + 1: 1 to 3 gives "bcd". A length
    // of 0 (2 to 1) is an empty string, while a negative one (2 to 0), a negative start or a start
    // beyond the text gives null.
    const Case cases[] = {
        {"abcdef", 1, 3, "bcd"}, {"abc", 2, 1, ""},       {"abc", 0, 2, "abc"},
        {"abc", 1, 10, "bc"},  // stops at the end of the text
        {"abc", 5, 6, nullptr},  {"abc", -1, 1, nullptr}, {"abc", 2, 0, nullptr},
    };
    for (const Case& c : cases) {
        char* sub = CoreGetSubString(c.text, c.left, c.right);
        if (c.expected == nullptr) {
            EXPECT_EQ(sub, nullptr) << c.text << " " << c.left << " " << c.right;
        } else {
            ASSERT_NE(sub, nullptr);
            EXPECT_STREQ(sub, c.expected);
        }
        // The substring is allocated for the caller, who releases it with CoreFree. The rows that
        // expect null pass through here as well, so CoreFree is also called with null.
        CoreFree(sub);
    }
    EXPECT_EQ(CoreGetSubString(nullptr, 0, 1), nullptr);
}

// The text may be a secret, so the log may show the positions but neither the input nor the
// result. Positions 2 to 7 of "secretvalue" are "cretva", and both pieces are searched for in the
// output.
TEST(CoreString, SubStringLogsNoText) {
    const auto result = brenik::testing::run_in_child([] {
        char* sub = CoreGetSubString("secretvalue", 2, 7);
        CHILD_CHECK(sub != nullptr && std::strcmp(sub, "cretva") == 0);
        CoreFree(sub);
        return 0;
    });
    EXPECT_EQ(result.exit_code, 0) << result.stderr_text;
    EXPECT_NE(result.stdout_text.find("left=2 right=7"), std::string::npos) << result.stdout_text;
    EXPECT_EQ(result.stdout_text.find("secret"), std::string::npos) << result.stdout_text;
    EXPECT_EQ(result.stdout_text.find("cretva"), std::string::npos) << result.stdout_text;
}

TEST(CoreString, RemoteNamesAndWwns) {
    struct Case {
        const char* name;
        unsigned expected;
    };
    // The number after the first underscore is cut to 16 bits: 70000 becomes 70000 - 65536 = 4464.
    // A name without an underscore gives 65535, one without digits after it gives 0, so neither of
    // these can be told from a real remote with that number.
    const Case cases[] = {
        {"remote_12", 12}, {"remote", 65535}, {"remote_x", 0}, {"remote_3_b", 3}, {"rekey_70000", 70000 & 0xFFFF}};
    for (const Case& c : cases) {
        // The routine takes a writable pointer, so each row works on a fresh copy.
        std::string copy = c.name;
        EXPECT_EQ(CoreGetRemoteNameID(copy.data()), c.expected) << c.name;
    }
    EXPECT_EQ(CoreGetRemoteNameID(nullptr), 65535);

    struct WwnCase {
        const char* text;
        const char* expected;
    };
    // The last non-empty piece between the equals signs is returned, so "a=b=c" gives "c" and text
    // with no such piece gives null.
    const WwnCase wwns[] = {{"wwpn=21:00:00:24:ff:7e:1a:2b", "21:00:00:24:ff:7e:1a:2b"},
                            {"plain", "plain"},
                            {"a=b=c", "c"},
                            {"", nullptr},
                            {"===", nullptr}};
    for (const WwnCase& c : wwns) {
        std::string copy = c.text;
        const char* got = CoreGetRemotePortWWN(copy.data());
        if (c.expected == nullptr) {
            EXPECT_EQ(got, nullptr) << c.text;
        } else {
            ASSERT_NE(got, nullptr) << c.text;
            EXPECT_STREQ(got, c.expected);
        }
    }
}

// Eight bytes as two digits each with seven colons make 23 characters, plus the terminator, which
// fits the 32-byte buffer.
std::string wwn_text(const uint8_t* wwn, bool lower) {
    char text[32];
    std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X:%02X:%02X", wwn[0], wwn[1], wwn[2], wwn[3], wwn[4],
                  wwn[5], wwn[6], wwn[7]);
    std::string s = text;
    if (lower) {
        for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return s;
}

TEST(CoreStringOnHost, WwnTextsFindAdapters) {
    const auto result = brenik::testing::run_in_child([] {
        CoreInitializeDevices();
        int seen = 0;
        for (const SDMDevice* d = GetDeviceList()->Head; d != nullptr; d = d->Next, ++seen) {
            // Both spellings of the hex digits must find the same adapter, since the text may come
            // from a file written in either case.
            for (bool lower : {false, true}) {
                const std::string node = wwn_text(d->DeviceNodeProperty.WWN, lower) + ".name=x";
                const std::string port = wwn_text(d->DevicePortProperty.WWN, lower) + ".name=x";
                CHILD_CHECK(GetAdapterNumberFromWWNNString(node.c_str()) == static_cast<int>(d->DeviceNumber));
                CHILD_CHECK(GetAdapterNumberFromWWPNString(port.c_str()) == static_cast<int>(d->DeviceNumber));
            }
        }
        // Without this the test would pass on an empty device list, where the loop checks nothing.
        CHILD_CHECK(seen > 0);
        CHILD_CHECK(GetAdapterNumberFromWWNNString("99:99:99:99:99:99:99:99.name=x") == -1);
        CHILD_CHECK(GetAdapterNumberFromWWNNString("short.name") == -1);
        CHILD_CHECK(GetAdapterNumberFromWWNNString("no marker at all in this text") == -1);
        return 0;
    });
    EXPECT_EQ(result.exit_code, 0) << result.stderr_text;
}

// Alarms the rewrite raised, in order.
struct Alarm {
    uint32_t instance;
    uint32_t kind;
    int64_t extra;
};
// Filled by record_alarm during a rewrite. A child process has its own copy, so tests that rewrite
// inside a child must check the alarms there too.
std::vector<Alarm> g_alarms;
void record_alarm(uint32_t instance, uint32_t kind, uint32_t, int64_t extra) {
    g_alarms.push_back({instance, kind, extra});
}

// Gives each test the path of a settings file and routes alarms to record_alarm for the length of
// the test. The file is not created or removed here, so a test calls write() before it relies on
// the contents.
class SettingFile : public ::testing::Test {
protected:
    void SetUp() override {
        path_ = brenik::paths::resolve("/tmp") + "/agent-settings.properties";
        g_alarms.clear();
        gAlarmCallbacks[0] = record_alarm;
    }
    // The slot is emptied so that alarms raised after the test no longer reach the recorder.
    void TearDown() override { gAlarmCallbacks[0] = nullptr; }

    // The temporary stream is closed at the end of the statement, so the text is in the file
    // before the routine under test opens it.
    void write(const std::string& text) const { std::ofstream(path_, std::ios::trunc) << text; }
    std::string read() const {
        std::ifstream in(path_);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    std::string path_;
};

// Mixes two proper settings with two comments and a line without an equals sign, so one rewrite
// shows what is kept and what is lost.
const char* const kSettings = "# comment\na=1\nb=2\n# another comment\nc\n";

TEST_F(SettingFile, ReplaceKeepsOnlyWellFormedSettings) {
    const auto result = brenik::testing::run_in_child([this] {
        write(kSettings);
        CHILD_CHECK(write_setting(path_.c_str(), open_for_reading, "a=5", "") == 0);
        CHILD_CHECK(read() == "a=5\nb=2\n");
        // An ordinary setting raises one alarm, of kind 13, with nothing in its extra value; a
        // port name setting gives kind 14 instead.
        CHILD_CHECK(g_alarms.size() == 1 && g_alarms[0].kind == 13 && g_alarms[0].extra == 0);
        return 0;
    });
    EXPECT_EQ(result.exit_code, 0) << result.stderr_text;
    // Keys and line numbers are logged, never values or whole lines.
    EXPECT_EQ(result.stdout_text.find("a=5"), std::string::npos) << result.stdout_text;
    EXPECT_EQ(result.stdout_text.find("a=1"), std::string::npos) << result.stdout_text;
}

TEST_F(SettingFile, AppendRemoveAndFirstLineCases) {
    struct Case {
        const char* before;
        const char* setting;
        const char* after;
    };
    // An empty value removes the key, an unknown key is appended, and only the first of two equal
    // keys is replaced. Lines without a key and a value, such as "junk" or "y=", disappear even
    // when another key is set. A value may itself contain an equals sign, and a carriage return at
    // the line end is dropped.
    const Case cases[] = {
        {"x=1\ny=2\n", "z=3", "x=1\ny=2\nz=3\n"}, {"x=1\ny=2\n", "x=", "y=2\n"},
        {"x=1\nx=2\n", "x=9", "x=9\nx=2\n"},      {"junk\ny=2\n", "y=3", "y=3\n"},
        {"x=1\r\ny=\n", "x=4", "x=4\n"},          {"k=a=b\n", "m=1", "k=a=b\nm=1\n"},
        {"# only comments\n", "n=1", "n=1\n"},    {"", "n=1", "n=1\n"},
        {"# only comments\n", "n=", ""},
    };
    for (const Case& c : cases) {
        write(c.before);
        EXPECT_EQ(write_setting(path_.c_str(), open_for_reading, c.setting, nullptr), 0) << c.setting;
        EXPECT_EQ(read(), c.after) << c.before << " + " << c.setting;
    }
}

TEST_F(SettingFile, RefusedSettingLeavesFile) {
    write(kSettings);
    // The control character at the end makes the setting invalid; it has to be refused before the
    // file is touched, as the next check shows.
    EXPECT_EQ(write_setting(path_.c_str(), open_for_reading, "a=5\x01", nullptr), -1);
    EXPECT_EQ(read(), kSettings);
    EXPECT_EQ(write_setting((path_ + ".absent").c_str(), open_for_reading, "a=5", nullptr), -1);
    EXPECT_TRUE(g_alarms.empty());
}

TEST_F(SettingFile, PortSettingNamesAdapterInAlarm) {
    const auto result = brenik::testing::run_in_child([this] {
        CoreInitializeDevices();
        const SDMDevice* d = GetDeviceList()->Head;
        CHILD_CHECK(d != nullptr);
        write("x=1\n");
        const std::string setting = wwn_text(d->DevicePortProperty.WWN, true) + ".name.wwpn=alias1";
        const char* alias = "alias1";
        CHILD_CHECK(write_setting(path_.c_str(), open_for_reading, setting.c_str(), alias) == 0);
        CHILD_CHECK(g_alarms.size() == 1);
        CHILD_CHECK(g_alarms[0].kind == 14);
        CHILD_CHECK(g_alarms[0].instance == d->DeviceNumber);
        // The alarm carries the address of the caller's alias text, not a copy, so the comparison
        // is between pointers. A receiver may use it only while that text is alive.
        CHILD_CHECK(g_alarms[0].extra == static_cast<int64_t>(reinterpret_cast<intptr_t>(alias)));
        CHILD_CHECK(read() == "x=1\n" + setting + "\n");
        return 0;
    });
    EXPECT_EQ(result.exit_code, 0) << result.stderr_text;
}

TEST_F(SettingFile, ReadSetting) {
    // Each line is a separate trap: a leading equals sign before "a", a key "ab" that begins with
    // another key, an empty value, and a Windows line end.
    write("# c\n=a=1\nab=2\nb=\nc=3\r\n");
    struct Case {
        const char* key;
        const char* expected;
    };
    const Case cases[] = {{"a", "1"}, {"ab", "2"}, {"b", "unchanged"}, {"c", "3"}, {"zz", "unchanged"}};
    for (const Case& c : cases) {
        // A missing key and an empty value both return 0 and leave the buffer alone, so the caller
        // has to preset it to notice that nothing was found; -1 is returned when the file cannot
        // be opened.
        char value[64] = "unchanged";
        EXPECT_EQ(read_setting(path_.c_str(), open_for_reading, c.key, value), 0);
        EXPECT_STREQ(value, c.expected) << c.key;
    }
    char value[64] = "";
    EXPECT_EQ(read_setting((path_ + ".absent").c_str(), open_for_reading, "a", value), -1);
}

// The agent preference file's read open opens nothing in this library.
TEST(CoreStringPublic, EntriesReportFailure) {
    char value[64] = "unchanged";
    // These entries take no path or opener, so the caller cannot point them at another file; both
    // report -1, and the value buffer keeps its text.
    EXPECT_EQ(CoreGetStringValueFromPropertiesFile("a", value), -1);
    EXPECT_STREQ(value, "unchanged");
    char setting[] = "a=5";
    EXPECT_EQ(CoreSetStringIntoPropertiesFile(setting, ""), -1);
}

}  // namespace
