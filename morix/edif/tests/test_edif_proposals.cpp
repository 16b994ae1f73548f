// The ESP and IKE algorithm tables: proposal checks, the selection flags,
// the built proposal texts and the proposals read from auth-els.conf.
#include "morix/edifproposals.h"

#include "edif_command_test.h"

#include "morix/coreinit.h"
#include "morix/logmessage.h"
#include "morix/logmessage2.h"
#include "morix/morix_status.h"
#include "seams.h"

#include "brenik/files.h"
#include "brenik/paths.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

using Indexes = std::vector<int>;

// Reads the selection back through the public flag getter, so the tests compare what callers of
// the table would see. The null output and size 0 ask for the flag alone, without the name. The
// result holds positions in the local name list, ascending, so an expected set such as {0, 3} has
// to be written in that order.
Indexes selected_esp() {
    Indexes selected;
    // Kept in the order of the table: the index case below expects aes256gcm16 at 3, its place
    // here. The loop runs to EDIF_ESP_ALGORITHM_COUNT, so a larger table needs its new names added
    // here too, or the loop would read past the list.
    const char *names[] = {"aes128gmac", "aes256gmac", "aes128gcm16", "aes256gcm16"};
    for (int i = 0; i < EDIF_ESP_ALGORITHM_COUNT; ++i) {
        // The getter gives 0 for a name it does not find as well as for one that is not selected,
        // so a misspelt name in the list would look like an algorithm that is never selected.
        if (GetESPAlgorithmFlag(names[i], nullptr, 0, EDIF_ESP_ALGORITHM_COUNT) == 1) selected.push_back(i);
    }
    return selected;
}

// The IKE counterpart of selected_esp, with the same rule that the list follows the table: the
// cases below look up prfaesxcbc at 7 and modp4096 at 9. The first four names here are not the ESP
// four, so equal numbers in the two index sets mean different algorithms.
Indexes selected_ike() {
    Indexes selected;
    const char *names[] = {"aes128gcm16", "aes256gcm16", "aes256",     "sha256",     "aes128gmac",
                           "aes256gmac",  "prfsha256",   "prfaesxcbc", "curve25519", "modp4096"};
    for (int i = 0; i < EDIF_IKE_ALGORITHM_COUNT; ++i) {
        if (GetIKEAlgorithmFlag(names[i], nullptr, 0, EDIF_IKE_ALGORITHM_COUNT) == 1) selected.push_back(i);
    }
    return selected;
}

// Every byte of an output buffer after a build into it.
using Build = std::function<int32_t(char *, size_t, int32_t)>;
// The build's own return value goes out through `result`, since the function returns the buffer.
// The string keeps its full size, including the zero bytes behind the text, so a comparison covers
// the tail as well.
std::string built(const Build &build, std::size_t size, int32_t count, int32_t &result) {
    // Filled with 'x' rather than zeros so that a byte the build leaves alone shows up. The
    // expected texts are padded with '\0', which means a build has to clear the whole buffer, on
    // success and on failure.
    std::string output(size, 'x');
    result = build(output.data(), output.size(), count);
    return output;
}

// 45 characters: 42 of names and 3 separators. The size cases below rest on this length, as they
// do on the 100 characters of kAllIke, so a change to a name moves their limits.
constexpr const char *kAllEsp = "aes128gmac-aes256gmac-aes128gcm16-aes256gcm16";
constexpr const char *kAllIke =
    "aes128gcm16-aes256gcm16-aes256-sha256-aes128gmac-aes256gmac-prfsha256-prfaesxcbc-curve25519-modp4096";

// One edge case: what runs on freshly initialised tables, its result, the
// text it produces (every byte of a built output), and the selections left.
struct ProposalCase {
    const char *label;
    // Receives an empty string; a case that builds or reads a name stores the output there, and
    // the others leave it empty to match an empty expected text.
    std::function<int32_t(std::string &text)> run;
    int32_t result;
    std::string text;
    // Selections are compared after failures too, because a check that stops halfway keeps the
    // names it had already accepted.
    Indexes esp;
    Indexes ike;
};

// Results the cases pin down for both checks: 0 when the names are all known, -1 for an unknown
// name or a text without names, -2 for more names than the table has entries. Names are counted as
// they occur, so aes128gmac five times gives -2 although a single entry is selected.
int32_t esp_check(const char *text) { return CheckdESPAlgorithmKey(text); }
int32_t ike_check(const char *text) { return CheckIKEAlgorithmKey(text); }

// Also cuts a text longer than `length`, since resize works both ways; the callers here pass
// lengths at least as long as their text.
std::string padded(std::string text, std::size_t length, char pad) {
    text.resize(length, pad);
    return text;
}

TEST(ProposalTables, EdgeCases) {
    // The eleventh name repeats sha256, so it is known and already selected; the -2 can come from
    // the number of names alone. The ten before it stay selected.
    const std::string eleven_ike = std::string(kAllIke) + ",sha256";
    const std::string five_esp = std::string(kAllEsp) + " aes128gmac";
    // The 11 characters of "aes128gmac-" and 244 blanks make 255. Blanks are separators and add no
    // name, so the two lengths differ in nothing but size: 255 selects entry 0, while 256 gives -1
    // and selects nothing, not even the name at its start.
    const std::string esp_255 = padded("aes128gmac-", 255, ' ');
    const std::string esp_256 = padded("aes128gmac-", 256, ' ');
    const ProposalCase cases[] = {
        {"two ESP names", [](std::string &) { return esp_check("aes128gmac-aes256gcm16"); }, 0, "", {0, 3}, {}},
        {"two ESP names built into 47 bytes",
         [](std::string &text) {
             // The check leaves its selection in the table's flags, and the build below takes its
             // names from there; no text passes between the two calls.
             esp_check("aes128gmac-aes256gcm16");
             int32_t result = 0;
             text = built(BuildESPAlgorithmKey, 47, EDIF_ESP_ALGORITHM_COUNT, result);
             return result;
         },
         0, padded("aes128gmac-aes256gcm16", 47, '\0'), {0, 3}, {}},
        {"upper case accepted, built in the table's spelling",
         [](std::string &text) {
             // Names match regardless of case, but the build writes the table's spelling, so the
             // text given to the check does not come back unchanged.
             esp_check("AES256GMAC");
             int32_t result = 0;
             text = built(BuildESPAlgorithmKey, 16, EDIF_ESP_ALGORITHM_COUNT, result);
             return result;
         },
         0, padded("aes256gmac", 16, '\0'), {1}, {}},
        {"comma and blank merge", [](std::string &) { return esp_check("aes128gmac, aes128gcm16"); }, 0, "", {0, 2}, {}},
        {"separators around the names", [](std::string &) { return esp_check(" ,-aes128gmac-- "); }, 0, "", {0}, {}},
        {"five ESP names", [&](std::string &) { return esp_check(five_esp.c_str()); }, -2, "", {0, 1, 2, 3}, {}},
        {"the same ESP name five times",
         [](std::string &) { return esp_check("aes128gmac-aes128gmac-aes128gmac-aes128gmac-aes128gmac"); }, -2, "", {0},
         {}},
        {"five ESP names then an unknown one",
         [](std::string &) { return esp_check("aes128gmac-aes128gmac-aes128gmac-aes128gmac-aes128gmac-foo"); }, -2, "",
         {0}, {}},
        {"eleven IKE names", [&](std::string &) { return ike_check(eleven_ike.c_str()); }, -2, "",
         {}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {"unknown name after a valid one", [](std::string &) { return esp_check("aes128gmac-foo"); }, -1, "", {0}, {}},
        {"unknown name first", [](std::string &) { return esp_check("foo-aes128gmac"); }, -1, "", {}, {}},
        {"a prefix is no name", [](std::string &) { return esp_check("aes128"); }, -1, "", {}, {}},
        {"empty ESP text", [](std::string &) { return esp_check(""); }, -1, "", {}, {}},
        {"separators only, ESP", [](std::string &) { return esp_check("--"); }, -1, "", {}, {}},
        {"empty IKE text", [](std::string &) { return ike_check(""); }, -1, "", {}, {}},
        {"separators only, IKE", [](std::string &) { return ike_check("--"); }, -1, "", {}, {}},
        {"null text", [](std::string &) { return esp_check(nullptr); }, -1, "", {}, {}},
        {"null IKE text", [](std::string &) { return ike_check(nullptr); }, -1, "", {}, {}},
        {"255 characters", [&](std::string &) { return esp_check(esp_255.c_str()); }, 0, "", {0}, {}},
        {"256 characters refused whole", [&](std::string &) { return esp_check(esp_256.c_str()); }, -1, "", {}, {}},
        {"aes256 is an IKE name", [](std::string &) { return ike_check("aes256"); }, 0, "", {}, {2}},
        {"aes256 is no ESP name", [](std::string &) { return esp_check("aes256"); }, -1, "", {}, {}},
        {"prfaesxcbc validates", [](std::string &) { return ValidateIKEAlgorithmKey("prfaesxcbc", 10); }, 0, "", {}, {}},
        {"prfaesxcbc is IKE entry 7", [](std::string &) { return GetIKEAlgorithmIndex("PRFAESXCBC", 10); }, 7, "", {},
         {}},
        {"aes256 fails ESP validation", [](std::string &) { return ValidateESPAlgorithmKey("aes256", 4); }, -1, "", {},
         {}},
        {"index beyond the count", [](std::string &) { return GetESPAlgorithmKeyIndex("aes256gcm16", 3); }, -1, "", {},
         {}},
        {"index within the count", [](std::string &) { return GetESPAlgorithmKeyIndex("aes256gcm16", 4); }, 3, "", {},
         {}},
        {"count cut to the table", [](std::string &) { return GetIKEAlgorithmIndex("modp4096", 500); }, 9, "", {}, {}},
        {"count 0 finds nothing", [](std::string &) { return ValidateIKEAlgorithmKey("aes256", 0); }, -1, "", {}, {}},
        {"negative count finds nothing", [](std::string &) { return GetESPAlgorithmKeyIndex("aes128gmac", -1); }, -1,
         "", {}, {}},
        {"IKE flag of an unknown name", [](std::string &) { return SetIKEAlgorithmFlag("aes", 1, 10); },
         MORIX_EDIF_REFUSED, "", {}, {}},
        {"ESP flag of an unknown name", [](std::string &) { return SetESPAlgorithmFlag("aes", 1, 4); }, -1, "", {}, {}},
        {"flag keeps its low 8 bits",
         [](std::string &text) {
             // 0x101 is 257; its low 8 bits are 1, which is the flag read back below and the value
             // selected_esp looks for.
             SetESPAlgorithmFlag("AES128GCM16", 0x101, 4);
             text.assign(16, 'x');
             // An output size of 4 gives three characters and a terminator, "aes" and '\0'. The
             // other 12 bytes must still be 'x': unlike the builds, the getter leaves the rest of
             // the buffer alone. The expected string needs its explicit length of 16 because of
             // the zero byte inside it.
             return GetESPAlgorithmFlag("aes128gcm16", text.data(), 4, 4);
         },
         1, std::string("aes\0xxxxxxxxxxxx", 16), {2}, {}},
        {"flag of an unknown name leaves the output",
         [](std::string &text) {
             text = "keep";
             return GetIKEAlgorithmFlag("gcm", text.data(), text.size(), 10);
         },
         0, "keep", {}, {}},
        {"flag beyond the count",
         [](std::string &) {
             // modp4096 is entry 9 and a count of 9 covers entries 0 to 8, so neither the set nor
             // the get finds it. The loop's later look with the full count confirms that the flag
             // was not set behind the limit.
             SetIKEAlgorithmFlag("modp4096", 1, 9);
             return GetIKEAlgorithmFlag("modp4096", nullptr, 0, 9);
         },
         0, "", {}, {}},
        {"count of the selection within the count",
         [](std::string &) {
             esp_check("aes128gmac-aes256gcm16");
             // Packs two counts into one number: entries 0 to 2 hold one selected name and entries
             // 0 to 3 hold two, so 1 * 10 + 2 = 12.
             return GetESPAlgorithmCnt(3) * 10 + GetESPAlgorithmCnt(4);
         },
         12, "", {0, 3}, {}},
        {"checks accumulate",
         [](std::string &) { return esp_check("aes128gmac") + esp_check("aes256gcm16") + GetESPAlgorithmCnt(4); }, 2,
         "", {0, 3}, {}},
        {"init clears the first count entries only",
         [](std::string &) {
             // Selecting all four first makes the limit visible: a count of 2 clears entries 0 and
             // 1, and entries 2 and 3 stay selected.
             esp_check(kAllEsp);
             return InitESPAlgorithms(2) + GetESPAlgorithmCnt(4);
         },
         2, "", {2, 3}, {}},
        {"all four ESP names into 47 bytes",
         [](std::string &text) {
             esp_check(kAllEsp);
             int32_t result = 0;
             text = built(BuildESPAlgorithmKey, 47, 4, result);
             return result;
         },
         0, padded(kAllEsp, 47, '\0'), {0, 1, 2, 3}, {}},
        {"all four ESP names into 46 bytes: output empty",
         [](std::string &text) {
             esp_check(kAllEsp);
             int32_t result = 0;
             // One byte less than in the case before. The 45 characters and a terminator would fit
             // into 46 bytes, yet the build asks for two bytes beyond the text, and then leaves
             // the output all zeros instead of a shortened list.
             text = built(BuildESPAlgorithmKey, 46, 4, result);
             return result;
         },
         -1, std::string(46, '\0'), {0, 1, 2, 3}, {}},
        {"all ten IKE names into 102 bytes",
         [](std::string &text) {
             ike_check(kAllIke);
             int32_t result = 0;
             text = built(BuildIKEAlgorithmKey, 102, 10, result);
             return result;
         },
         0, padded(kAllIke, 102, '\0'), {}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {"all ten IKE names into 101 bytes: output empty",
         [](std::string &text) {
             ike_check(kAllIke);
             int32_t result = 0;
             // The same limit as for ESP: 100 characters need 102 bytes, so 101 is refused and the
             // output is cleared.
             text = built(BuildIKEAlgorithmKey, 101, 10, result);
             return result;
         },
         -1, std::string(101, '\0'), {}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {"build within the count",
         [](std::string &text) {
             esp_check("aes128gmac-aes256gcm16");
             int32_t result = 0;
             // A count of 3 leaves out entry 3, although it is selected, so the text is aes128gmac
             // alone: 10 characters, with 12 bytes as the smallest buffer that takes them.
             text = built(BuildESPAlgorithmKey, 12, 3, result);
             return result;
         },
         0, padded("aes128gmac", 12, '\0'), {0, 3}, {}},
        {"IKE build with nothing selected",
         [](std::string &text) {
             int32_t result = 0;
             text = built(BuildIKEAlgorithmKey, 32, 10, result);
             return result;
         },
         -1, std::string(32, '\0'), {}, {}},
        {"build with count 0",
         [](std::string &text) {
             esp_check("aes128gmac");
             int32_t result = 0;
             text = built(BuildESPAlgorithmKey, 32, 0, result);
             return result;
         },
         -1, std::string(32, '\0'), {0}, {}},
        {"build into no output", [](std::string &) { return esp_check("aes128gmac") + BuildESPAlgorithmKey(nullptr, 47, 4); },
         -1, "", {0}, {}},
        {"build into 0 bytes",
         [](std::string &text) {
             esp_check("aes128gmac");
             // With size 0 there is no room even for a terminator, so the byte must stay 'x' while
             // the build returns -1.
             text = "x";
             return BuildESPAlgorithmKey(text.data(), 0, 4);
         },
         -1, "x", {0}, {}},
        {"build without memory: output empty",
         [](std::string &text) {
             esp_check("aes128gmac");
             // Armed after the check so that the failure falls into the build, and set back to 0
             // before returning, so that the comparisons and later cases are not affected. A
             // failed allocation ends like a short buffer: -1 and a cleared output.
             morix::seams::fail_nth_allocation(1);
             int32_t result = 0;
             text = built(BuildESPAlgorithmKey, 47, 4, result);
             morix::seams::fail_nth_allocation(0);
             return result;
         },
         -1, std::string(47, '\0'), {0}, {}},
    };
    for (const ProposalCase &c : cases) {
        SCOPED_TRACE(c.label);
        // The tables are shared by all callers in the process and checks add to them, so without
        // this reset the selections of one case would carry over into the next.
        ASSERT_EQ(InitESPAlgorithms(EDIF_ESP_ALGORITHM_COUNT), 0);
        ASSERT_EQ(InitIKEAlgorithms(EDIF_IKE_ALGORITHM_COUNT), 0);
        std::string text;
        // Has to come before the selections are read, since it is the call that changes them.
        EXPECT_EQ(c.run(text), c.result);
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(selected_esp(), c.esp);
        EXPECT_EQ(selected_ike(), c.ike);
    }
}

// The proposals as auth-els.conf gives them, in the folder the tool records.
class ConfiguredProposals : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(brenik::paths::make_dirs(brenik::paths::resolve(edifcmd::kFolder), false));
        // The update functions take no path; they find auth-els.conf through the folder recorded
        // here.
        ASSERT_EQ(CoreSetEDiffConfigPath(edifcmd::kFolder), 0);
        // Removes a file left by an earlier test, so that a test starting without write_config
        // meets an absent file.
        std::remove(edifcmd::config_file().c_str());
        ASSERT_EQ(InitESPAlgorithms(EDIF_ESP_ALGORITHM_COUNT), 0);
        ASSERT_EQ(InitIKEAlgorithms(EDIF_IKE_ALGORITHM_COUNT), 0);
    }

    // Wraps the given lines in the groups the reader expects, so a case states its
    // algorithm_config lines alone. An ASSERT in here ends this helper but not the calling test.
    static void write_config(const std::string &algorithms) {
        const std::string text = "auth-els\n{\n   load = yes\n   algorithm_config\n   {\n" + algorithms + "   }\n}\n";
        ASSERT_TRUE(brenik::files::write_atomic(edifcmd::config_file(), text));
    }
};

struct UpdateCase {
    const char *label;
    std::string algorithms;  // the lines of algorithm_config; none: no file
    // 0 when the proposal was taken, 1 when the key is absent from the file, -1 when its value is
    // refused.
    int32_t esp_result;
    int32_t ike_result;
    Indexes esp;
    Indexes ike;
};

TEST_F(ConfiguredProposals, UpdatesSelectWhatTheFileNames) {
    const UpdateCase cases[] = {
        {"both proposals",
         "      esp_proposal = aes128gmac-aes256gcm16\n      ike_proposal = AES256,sha256-modp4096\n", 0, 0, {0, 3},
         {2, 3, 9}},
        {"an unknown name stops the selection",
         "      esp_proposal = aes256gmac-gcm-aes128gmac\n      ike_proposal = curve25519-aes256-x\n", -1, -1, {1},
         {2, 8}},
        {"keys missing", "", 1, 1, {}, {}},
        {"an integer value is no name", "      esp_proposal = 128\n      ike_proposal = 256\n", -1, -1, {}, {}},
        {"proposals of 255 characters",
         "      esp_proposal = " + padded("aes128gmac", 255, '-') + "\n      ike_proposal = " +
             padded("sha256", 255, '-') + "\n",
         0, 0, {0}, {3}},
        // Cut to the checks' 255 characters they would select a name.
        {"proposals of 256 characters are refused whole",
         "      esp_proposal = " + padded("aes128gmac", 256, '-') + "\n      ike_proposal = " +
             padded("sha256", 256, '-') + "\n",
         -1, -1, {}, {}},
        {"proposals of 300 characters are refused whole",
         "      esp_proposal = " + padded("aes128gmac", 300, '-') + "\n      ike_proposal = " +
             padded("sha256", 300, '-') + "\n",
         -1, -1, {}, {}},
    };
    for (const UpdateCase &c : cases) {
        SCOPED_TRACE(c.label);
        // Runs for an empty `algorithms` as well and then writes an empty algorithm_config group.
        // That is why "keys missing" expects 1 and not MORIX_EDIF_UNREADABLE, the result for an
        // absent file.
        write_config(c.algorithms);
        ASSERT_EQ(InitESPAlgorithms(EDIF_ESP_ALGORITHM_COUNT), 0);
        ASSERT_EQ(InitIKEAlgorithms(EDIF_IKE_ALGORITHM_COUNT), 0);
        // Follows the rules of the direct checks: for aes256gmac-gcm-aes128gmac the first name is
        // selected, gcm ends the run with -1, and aes128gmac behind it is not reached, leaving
        // {1}.
        EXPECT_EQ(UpdateESPProposalKeyInfo(), c.esp_result);
        EXPECT_EQ(UpdateIKEProposalKeyInfo(), c.ike_result);
        EXPECT_EQ(selected_esp(), c.esp);
        EXPECT_EQ(selected_ike(), c.ike);
    }
}

TEST_F(ConfiguredProposals, UpdatesAddToTheSelectionAndReportAnUnreadableFile) {
    // Selects an entry before any file exists, to show that an update which cannot read the file
    // leaves the selection as it was.
    EXPECT_EQ(CheckdESPAlgorithmKey("aes256gmac"), 0);
    EXPECT_EQ(UpdateESPProposalKeyInfo(), MORIX_EDIF_UNREADABLE);
    EXPECT_EQ(UpdateIKEProposalKeyInfo(), MORIX_EDIF_UNREADABLE);
    EXPECT_EQ(selected_esp(), Indexes{1});

    write_config("      esp_proposal = aes128gmac\n");
    // An update does not clear the table first: entry 0 from the file joins entry 1 from the
    // earlier check. A caller who wants the file's proposal alone has to call InitESPAlgorithms
    // before.
    EXPECT_EQ(UpdateESPProposalKeyInfo(), 0);
    EXPECT_EQ(selected_esp(), (Indexes{0, 1}));
}

TEST(ProposalLog, ChecksBuildsAndIkeFlagsWriteTheirProgress) {
    InitializeLogMessageFile();
    SetCoreEnableDebugMessage(1);
    ASSERT_EQ(InitESPAlgorithms(EDIF_ESP_ALGORITHM_COUNT), 0);
    ASSERT_EQ(InitIKEAlgorithms(EDIF_IKE_ALGORITHM_COUNT), 0);
    // Fails at foo but keeps aes128gmac selected, which is why the build below succeeds and logs
    // that one key.
    EXPECT_EQ(CheckdESPAlgorithmKey("aes128gmac-foo"), -1);
    char output[47] = {};
    EXPECT_EQ(BuildESPAlgorithmKey(output, sizeof output, 4), 0);
    EXPECT_EQ(SetIKEAlgorithmFlag("aes", 1, 10), MORIX_EDIF_REFUSED);
    // An unreadable log becomes an empty text, so it fails the searches below instead of stopping
    // the test here.
    const std::string log = brenik::files::read_file(brenik::paths::resolve(messagesfile)).value_or("");
    for (const char *line : {"Debug: CheckdESPAlgorithmKey: Enter...", "Debug: CheckdESPAlgorithmKey: key=aes128gmac",
                             "Debug: CheckdESPAlgorithmKey: key=foo", "Debug: CheckdESPAlgorithmKey: return -1",
                             "Debug: BuildESPAlgorithmKey: key=aes128gmac", "Debug: BuildESPAlgorithmKey: return 0",
                             "Debug: SetIKEAlgorithmFlag: name=aes flag=1 return 226"}) {
        // Searches for a part of the log, so whatever else stands on a line or between the lines
        // does not matter, and neither does their order.
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    }
}

}  // namespace
