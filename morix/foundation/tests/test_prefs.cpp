// Preference files: the reader's token rules, the in-place writer and the
// entries it refuses.
#include "morix/prefs.h"

#include "brenik/paths.h"
#include "brenik/testing/child.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>

namespace {

// One stream opened in write mode serves both the functions under test and the helpers that fill
// and read back the file, so the helpers must flush and reposition it between uses.
class PrefsFile : public ::testing::Test {
protected:
    void SetUp() override {
        path_ = brenik::paths::resolve("/tmp/prefs_" + std::to_string(++counter_));
        stream_ = PrefOpenPreferenceFileWriteMode(path_.c_str());
        ASSERT_NE(stream_, nullptr);
    }
    void TearDown() override {
        // Runs even when SetUp failed to open the file; closing a null stream returns 0, so that
        // case adds no second failure.
        EXPECT_EQ(PrefClosePreferenceFile(stream_), 0);
        ::unlink(path_.c_str());
    }
    void write(const std::string& text) {
        ASSERT_EQ(std::fwrite(text.data(), 1, text.size(), stream_), text.size());
        // Pushes the text out of the stream's buffer, so a failed write shows up here and not
        // later in the function under test.
        ASSERT_EQ(std::fflush(stream_), 0);
    }
    // A stream must be flushed or repositioned between writing and reading. Reading to the end
    // leaves the position there, so a following PrefGetProperty has to go back to the start by
    // itself.
    std::string content() {
        std::fflush(stream_);
        std::rewind(stream_);
        std::string text;
        char buffer[256];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, stream_)) > 0) text.append(buffer, n);
        return text;
    }
    // Turns a null result into nullopt, which keeps "not found" apart from an empty value and lets
    // the tests compare text instead of pointers.
    std::optional<std::string> get(const char* key) {
        const char* value = PrefGetProperty(stream_, key);
        return value ? std::optional<std::string>(value) : std::nullopt;
    }

    // GoogleTest builds a new fixture object for each test, so the counter must be static to give
    // each one a new file name.
    static inline int counter_ = 0;
    std::string path_;
    FILE* stream_ = nullptr;
};

struct GetCase {
    const char* name;
    const char* content;
    const char* key;
    std::optional<std::string> expected;
};

// A line is split at runs of "=", and the token after the one equal to the key is the value.
// "other.key=K=1" therefore gives 1 for K, while "x=a" gives nothing for "a" because no token
// follows it. Blanks and carriage returns belong to the value.
const GetCase kGetCases[] = {
    {"plain", "a=1\nnode.agent.quiet.mode.enable=1\n", "node.agent.quiet.mode.enable", "1"},
    {"second token matches", "other.key=node.agent.quiet.mode.enable=1\n", "node.agent.quiet.mode.enable", "1"},
    {"key without '='", "node.agent.quiet.mode.enable\n", "node.agent.quiet.mode.enable", std::nullopt},
    {"absent", "a=1\nb=2\n", "c", std::nullopt},
    {"carriage return kept", "a=1\r\n", "a", "1\r"},
    {"blanks kept", "a= x \n", "a", " x "},
    {"first line wins", "a=1\na=2\n", "a", "1"},
    {"case-sensitive", "A=1\n", "a", std::nullopt},
    {"last line without newline", "a=1\nb=7", "b", "7"},
    {"runs of '=' separate two tokens", "a==5\n", "a", "5"},
    {"value token equal to the key", "x=a\n", "a", std::nullopt},
};

TEST_F(PrefsFile, GetPropertyCases) {
    for (const GetCase& c : kGetCases) {
        SCOPED_TRACE(c.name);
        std::rewind(stream_);
        // The rewind before this line matters: cutting a file does not move the position, and a
        // write at the old offset would leave zero bytes in front.
        ASSERT_EQ(::ftruncate(::fileno(stream_), 0), 0);
        write(c.content);
        EXPECT_EQ(get(c.key), c.expected);
    }
}

// The writer changes both lines with the key, although the reader would return just the first.
TEST_F(PrefsFile, SetReplacesEveryMatchingLine) {
    write("a=1\nb=2\na=3\n");
    EXPECT_EQ(PrefSetProperty(stream_, "a", "9"), 0);
    EXPECT_EQ(content(), "a=9\nb=2\na=9\n");
}

TEST_F(PrefsFile, SetAppendsAnAbsentKey) {
    write("a=1\n");
    EXPECT_EQ(PrefSetProperty(stream_, "b", "2"), 0);
    EXPECT_EQ(content(), "a=1\nb=2\n");
    EXPECT_EQ(get("b"), "2");
}

TEST_F(PrefsFile, SetOnEmptyFileWritesOneLine) {
    EXPECT_EQ(PrefSetProperty(stream_, "k", "v"), 0);
    EXPECT_EQ(content(), "k=v\n");
}

// The file shrinks from 31 to 8 characters, so rewriting in place must also cut off the old tail.
TEST_F(PrefsFile, ShorterValueLeavesNoRemains) {
    write("a=a-very-long-value-indeed\nb=2\n");
    EXPECT_EQ(PrefSetProperty(stream_, "a", "1"), 0);
    EXPECT_EQ(content(), "a=1\nb=2\n");
}

TEST_F(PrefsFile, UnsafeEntriesAreRefusedAndLeaveTheFile) {
    const std::string original = "a=1\nb=2\n";
    write(original);
    const std::string long_value(512 - 3, 'v');  // "k=" + value + "\n" is 512 characters
    // The refused entries hold control characters in the key or the value. "x\ny=1" shows why:
    // written as it is, it would add a second entry named y.
    const std::pair<std::string, std::string> refused[] = {
        {"a\r", "1"},   {"a", "1\r"},      {"a\nc", "1"}, {"a", "x\ny=1"}, {"a", std::string("1\x01", 2)},
        {"a\x7f", "1"}, {"k", long_value},
    };
    for (const auto& [key, value] : refused) {
        SCOPED_TRACE(key + "=" + value);
        EXPECT_EQ(PrefSetProperty(stream_, key.c_str(), value.c_str()), -1);
        EXPECT_EQ(content(), original);
    }
    EXPECT_EQ(PrefSetProperty(stream_, nullptr, "1"), -1);
    EXPECT_EQ(PrefSetProperty(stream_, "a", nullptr), -1);
    EXPECT_EQ(content(), original);
}

// Together with the 512-character refusal above this fixes the limit on both sides: 2 + 508 + 1 =
// 511 passes, and the reader must return all 508 value characters.
TEST_F(PrefsFile, LongestAcceptedLineIs511Characters) {
    const std::string value(511 - 3, 'v');  // "k=" + value + "\n" is 511 characters
    EXPECT_EQ(PrefSetProperty(stream_, "k", value.c_str()), 0);
    EXPECT_EQ(content(), "k=" + value + "\n");
    EXPECT_EQ(get("k"), value);
}

TEST(Prefs, ReadOpenGivesNothingAndNullStreamsFail) {
    // The distinct return codes tell which of the three calls misbehaved, and the child lets the
    // test capture the error output.
    const auto result = brenik::testing::run_in_child([] {
        if (PrefOpenPreferenceFile("/etc/agent.properties") != nullptr) return 1;
        if (PrefGetProperty(nullptr, "a") != nullptr) return 2;
        if (PrefSetProperty(nullptr, "a", "1") != -1) return 3;
        return 0;
    });
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_NE(result.stderr_text.find("PrefGetProperty: Failed to open preference file (agent.properties)."),
              std::string::npos);
    EXPECT_NE(result.stderr_text.find("Failed to open preference file (agent.properties)"), std::string::npos);
}

// A null name yields a null stream, and a missing folder is not created. The warning for it goes
// to stdout and names the full path.
TEST(Prefs, WriteModeOpenFailures) {
    EXPECT_EQ(PrefOpenPreferenceFileWriteMode(nullptr), nullptr);
    EXPECT_EQ(PrefClosePreferenceFile(nullptr), 0);
    const std::string missing_dir = brenik::paths::resolve("/tmp/no/such/dir/file");
    const auto result = brenik::testing::run_in_child(
        [&] { return PrefOpenPreferenceFileWriteMode(missing_dir.c_str()) == nullptr ? 0 : 1; });
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_NE(result.stdout_text.find("Warning: PrefOpenPreferenceFile: Failed to open preference file for writing (" +
                                      missing_dir + ")."),
              std::string::npos);
}

// The link must be refused before anything is cut: opening its target for writing could already
// empty it, so the line is read back afterwards.
TEST(Prefs, WriteModeDoesNotFollowASymlink) {
    const std::string target = brenik::paths::resolve("/tmp/prefs_symlink_target");
    const std::string link = brenik::paths::resolve("/tmp/prefs_symlink");
    FILE* f = std::fopen(target.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("keep=1\n", f);
    std::fclose(f);
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    EXPECT_EQ(PrefOpenPreferenceFileWriteMode(link.c_str()), nullptr);
    f = std::fopen(target.c_str(), "r");
    ASSERT_NE(f, nullptr);
    char line[32] = {};
    EXPECT_NE(std::fgets(line, sizeof line, f), nullptr);
    std::fclose(f);
    EXPECT_STREQ(line, "keep=1\n");
}

}  // namespace
