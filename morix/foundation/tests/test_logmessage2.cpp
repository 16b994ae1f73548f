/*
 * Exercises the library log, from its level gates and line format to rotation and profiler, and
 * then the RTimeValue arithmetic and sleep. The log tests share one fixture that resets the gate,
 * the file name, the profiler stack and the log file, because these are process-wide and the
 * bodies run in the test process itself. A test calls the writers and reads the result back with
 * log_lines. Time comes from the virtual clock, so profiler durations and sleeps move only when a
 * test advances it.
 */
#include "logtest.h"
#include "morix/bktime.h"
#include "morix/logmessage2.h"

#include "brenik/timeseam.h"
#include "brenik/testing/clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

using logtest::log_lines;

// Matches the hh:mm:ss.mmm stamp, which is 12 characters long.
constexpr const char* kStamp = R"(\d\d:\d\d:\d\d\.\d\d\d)";

// Gives each log test an empty profiler stack and no log file, and empties them again afterwards
// so that frames left by one test cannot show up in the next.
class LibraryLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        brenik::timeseam::enable_virtual();
        // Bit 8 lets debug and profile lines through and holds back info, warning and error; tests
        // that need those set the gate themselves.
        gTraceLevel = 8;
        InitializeLogMessageFile();
        clear_profiler();
        std::filesystem::remove(logtest::host_path("/var/tmp/morix.log"));
    }
    void TearDown() override { clear_profiler(); }

    static void clear_profiler() {
        // Exiting a name that was never entered drops the frames it searches through, which
        // empties the stack. The exit also logs an error line, so the log is removed after it and
        // not before.
        ProfilerExitFunction("\x01no such frame");
        std::filesystem::remove(logtest::host_path("/var/tmp/morix.log"));
    }
};

TEST_F(LibraryLogTest, LoadValueLetsOnlyDebugAndProfileThrough) {
    LogError("a.cpp", 1, "error");
    LogWarning("a.cpp", 2, "warning");
    LogInfo("a.cpp", 3, "info");
    LogDebug("a.cpp", 4, "debug");
    ProfilerEnterFunction("Gate");
    const auto lines = log_lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0].starts_with("Debug: ")) << lines[0];
    EXPECT_EQ(lines[1], "Profile: PROFILER ENTER FUNCTION Gate");
}

TEST_F(LibraryLogTest, EachGateBitOpensItsWriter) {
    struct Case {
        uint32_t level;
        const char* type;
    };
    // Each pass sets a single bit and calls the three writers, so the one line found must belong
    // to that bit: 1 for info, 2 for warning, 4 for error.
    for (const Case& c : {Case{0x1, "Info"}, Case{0x2, "Warning"}, Case{0x4, "Error"}}) {
        std::filesystem::remove(logtest::host_path("/var/tmp/morix.log"));
        gTraceLevel = c.level;
        LogError("a.cpp", 1, "e");
        LogWarning("a.cpp", 1, "w");
        LogInfo("a.cpp", 1, "i");
        const auto lines = log_lines();
        ASSERT_EQ(lines.size(), 1u) << c.type;
        EXPECT_TRUE(lines[0].starts_with(std::string(c.type) + ": ")) << lines[0];
    }
}

TEST_F(LibraryLogTest, LineFormCarriesStampBaseNameAndPaddedLine) {
    gTraceLevel = 0x7;
    // The string argument contains percent signs on purpose. They must come out unchanged, which
    // shows that expanded text is not used as a format a second time.
    LogError("/src/engine/apiadapter.cpp", 7, "value %d of %s", 42, "%d and %%");
    // Line numbers are padded to at least four digits, so 7 becomes 0007, but 11559 keeps all
    // five.
    LogDebug("noslash.cpp", 11559, "five digits");
    // Without a file name the line number is left out too, and the text follows the stamp
    // directly.
    LogDebug(nullptr, 3, "no file");
    const auto lines = log_lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_TRUE(std::regex_match(
        lines[0], std::regex(std::string("Error: ") + kStamp + R"(:apiadapter\.cpp\(0007\):value 42 of %d and %%)")))
        << lines[0];
    EXPECT_TRUE(std::regex_match(lines[1],
                                 std::regex(std::string("Debug: ") + kStamp + R"(:noslash\.cpp\(11559\):five digits)")))
        << lines[1];
    EXPECT_TRUE(std::regex_match(lines[2], std::regex(std::string("Debug: ") + kStamp + ":no file"))) << lines[2];
}

TEST_F(LibraryLogTest, LongLinesAreCutAt511Characters) {
    // The limit of 511 covers the stamp, file name and line number along with the text; the type
    // prefix is added outside it.
    LogDebug("a.cpp", 1, "%s", std::string(900, 'x').c_str());
    // An info line is written although the gate is 8: LogMessage does not apply the gate that
    // stops LogInfo.
    LogMessage(MESSAGE_TYPE_INFO, "%s", std::string(600, 'y').c_str());
    const auto lines = log_lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].size(), std::string("Debug: ").size() + 511);
    EXPECT_EQ(lines[1], "Info: " + std::string(511, 'y'));
}

TEST_F(LibraryLogTest, NothingIsWrittenBeforeTheFileIsNamed) {
    messagesfile[0] = '\0';
    LogDebug("a.cpp", 1, "lost");
    // The call returns 1 even though no file is created, so its result does not tell whether a
    // line was written.
    EXPECT_EQ(OSSLogMessage2(MESSAGE_TYPE_DEBUG, "lost too"), 1);
    EXPECT_FALSE(std::filesystem::exists(logtest::host_path("/var/tmp/morix.log")));
}

TEST_F(LibraryLogTest, UnknownTypesAreWrittenUnknown) {
    EXPECT_STREQ(TranslateMessageTypeToString(1), "Info");
    EXPECT_STREQ(TranslateMessageTypeToString(200), "Profile");
    EXPECT_STREQ(TranslateMessageTypeToString(0), "Unknown");
    // The valid numbers are not contiguous: 4 has no name, and neither has 0, which the tool uses
    // for plain text.
    EXPECT_STREQ(TranslateMessageTypeToString(4), "Unknown");
}

TEST_F(LibraryLogTest, ALinkAtTheLogPathIsNotFollowed) {
    const std::string target = logtest::host_path("/tmp/elsewhere");
    ASSERT_TRUE(brenik::files::write_atomic(target, std::string_view("keep\n")));
    std::filesystem::create_symlink(target, logtest::host_path("/var/tmp/morix.log"));
    LogDebug("a.cpp", 1, "must not land");
    // OpenCoreMessagesFile returns 0 here as well, so the unchanged target and the surviving link
    // are what show that the path was refused.
    EXPECT_EQ(OpenCoreMessagesFile(), 0);
    EXPECT_EQ(logtest::file_text("/tmp/elsewhere"), "keep\n");
    EXPECT_TRUE(std::filesystem::is_symlink(logtest::host_path("/var/tmp/morix.log")));
}

TEST_F(LibraryLogTest, NewLogFilesArePrivate) {
    LogDebug("a.cpp", 1, "x");
    const auto perms = std::filesystem::status(logtest::host_path("/var/tmp/morix.log")).permissions();
    // Read and write for the owner only, which is mode 0600.
    EXPECT_EQ(perms, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST_F(LibraryLogTest, RotationKeepsThePreviousRun) {
    ASSERT_TRUE(brenik::files::write_atomic(logtest::host_path("/var/tmp/morix.log"), std::string_view("this run\n")));
    ASSERT_TRUE(
        brenik::files::write_atomic(logtest::host_path("/var/tmp/morix_prev.log"), std::string_view("older\n")));
    // SetUp already named the files; repeating the call here must leave both logs on disk, since
    // the rotation below still finds them.
    InitializeLogMessageFile();
    // The current log replaces the older one, so just one earlier run is kept. Opening afterwards
    // creates an empty log for the new run.
    EXPECT_EQ(RenameLogFile(messagesfile, oldmessagesfile), 0);
    EXPECT_EQ(OpenCoreMessagesFile(), 0);
    EXPECT_EQ(logtest::file_text("/var/tmp/morix_prev.log"), "this run\n");
    EXPECT_TRUE(std::filesystem::exists(logtest::host_path("/var/tmp/morix.log")));
    EXPECT_EQ(logtest::file_text("/var/tmp/morix.log"), "");
}

TEST_F(LibraryLogTest, RotationWithoutACurrentLogRemovesThePreviousOne) {
    ASSERT_TRUE(
        brenik::files::write_atomic(logtest::host_path("/var/tmp/morix_prev.log"), std::string_view("older\n")));
    // A missing current log still returns 0. The older log goes, so what remains is never mistaken
    // for the run just before.
    EXPECT_EQ(RenameLogFile(messagesfile, oldmessagesfile), 0);
    EXPECT_FALSE(std::filesystem::exists(logtest::host_path("/var/tmp/morix_prev.log")));
}

TEST_F(LibraryLogTest, TimeStampNeedsThirteenBytes) {
    // Thirteen bytes hold the 12 stamp characters and the terminator. One byte less gives an empty
    // string instead of a shortened stamp, and a size of 0 gives null because not even the
    // terminator fits.
    char buffer[13];
    std::fill(std::begin(buffer), std::end(buffer), 'z');
    EXPECT_EQ(morixGetTimeStamp(buffer, 12), buffer);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(morixGetTimeStamp(buffer, 13), buffer);
    EXPECT_TRUE(std::regex_match(buffer, std::regex(kStamp))) << buffer;
    EXPECT_EQ(morixGetTimeStamp(nullptr, 13), nullptr);
    EXPECT_EQ(morixGetTimeStamp(buffer, 0), nullptr);
}

TEST_F(LibraryLogTest, ReFormatWithoutFileKeepsTheFormat) {
    // The result is a new format string with the stamp in front, so "%s" must survive for the
    // later expansion. The caller releases it with free.
    char* text = morixReFormat(nullptr, 5, "%s done");
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(std::regex_match(text, std::regex(std::string(kStamp) + ":%s done"))) << text;
    std::free(text);
}

TEST_F(LibraryLogTest, FileSizeLimit) {
    ASSERT_TRUE(brenik::files::write_atomic(logtest::host_path("/tmp/sized"), std::string_view("12345")));
    EXPECT_EQ(IsFileSizeWithinLimit(nullptr, 0), 1);
    EXPECT_EQ(IsFileSizeWithinLimit("/tmp/sized", 6), 1);
    // The size must be below the limit: 5 bytes pass a limit of 6 but not of 5. A null or missing
    // path counts as within the limit, even when that is 0.
    EXPECT_EQ(IsFileSizeWithinLimit("/tmp/sized", 5), 0);
    EXPECT_EQ(IsFileSizeWithinLimit("/tmp/missing", 0), 1);
}

TEST_F(LibraryLogTest, ProfilerTimesInVirtualMilliseconds) {
    ProfilerEnterFunction("MORIX_GetAdapterList");
    brenik::timeseam::advance(std::chrono::milliseconds(250));
    ProfilerExitFunction("MORIX_GetAdapterList");
    ProfilerEnterFunction("Second");
    brenik::timeseam::advance(std::chrono::milliseconds(3));
    // This variant appends the caller's status to the exit line; the time is measured in the same
    // way.
    ProfilerExitFunction2("Second", -5);
    const auto lines = log_lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "Profile: PROFILER ENTER FUNCTION MORIX_GetAdapterList");
    EXPECT_EQ(lines[1], "Profile: PROFILER EXIT FUNCTION MORIX_GetAdapterList 250 ms");
    EXPECT_EQ(lines[3], "Profile: PROFILER EXIT FUNCTION Second 3 ms  status=-5");
}

TEST_F(LibraryLogTest, ProfilerMismatchDropsFramesAboveTheMatch) {
    ProfilerEnterFunction("A");
    ProfilerEnterFunction("B");
    ProfilerEnterFunction("C");
    // A lies under B and C. The exit reports C as the unexpected top, drops C and B, then closes A
    // normally, so the second exit finds an empty stack.
    ProfilerExitFunction("A");
    ProfilerExitFunction("A");
    const auto lines = log_lines();
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[3], "Profile: PROFILER ERROR - A expected at top of stack, C found instead");
    EXPECT_EQ(lines[4], "Profile: PROFILER EXIT FUNCTION A 0 ms");
    EXPECT_EQ(lines[5], "Profile: PROFILER ERROR - A not found in stack");
}

TEST_F(LibraryLogTest, ProfilerNameOf128CharactersNeverMatches) {
    // A frame keeps 127 characters of its name. The full 128-character name therefore never equals
    // the stored one, and the exit logs a mismatch followed by "not found".
    const std::string name(128, 'n');
    ProfilerEnterFunction(name.c_str());
    ProfilerExitFunction(name.c_str());
    const auto lines = log_lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Profile: PROFILER ENTER FUNCTION " + name);
    // Profile texts are formatted into 256 bytes.
    const std::string mismatch =
        "PROFILER ERROR - " + name + " expected at top of stack, " + std::string(127, 'n') + " found instead";
    EXPECT_EQ(lines[1], "Profile: " + mismatch.substr(0, 255));
    EXPECT_EQ(lines[2], "Profile: PROFILER ERROR - " + name + " not found in stack");
}

TEST_F(LibraryLogTest, ProfilerStackIsSharedSafelyByThreads) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            const std::string name = "worker" + std::to_string(t);
            for (int i = 0; i < 200; ++i) {
                // The threads push onto one common stack, so an exit may find another worker's
                // frame on top and drop it. The test therefore checks no single line, only that
                // the stack ends up empty.
                ProfilerEnterFunction(name.c_str());
                ProfilerExitFunction(name.c_str());
            }
        });
    }
    for (auto& thread : threads) thread.join();
    // Whatever the interleaving, every exit either matched or emptied its
    // way: a final unknown exit finds nothing left.
    std::filesystem::remove(logtest::host_path("/var/tmp/morix.log"));
    ProfilerExitFunction("\x01no such frame");
    const auto lines = log_lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "Profile: PROFILER ERROR - \x01no such frame not found in stack");
}

TEST(RealTimeTest, IncrementKeepsNanosecondsInRange) {
    struct Case {
        RTimeValue start;
        int32_t ms;
        RTimeValue expected;
    };
    // The second row carries: 900 ms plus 250 ms is 1150 ms, giving one more second and 150 ms.
    // The third borrows: 100 ms minus 200 ms is -100 ms, giving one second less and 900 ms.
    const Case cases[] = {
        {{5, 900'000'000}, -1000, {4, 900'000'000}},
        {{5, 900'000'000}, 250, {6, 150'000'000}},
        {{5, 100'000'000}, -200, {4, 900'000'000}},
        {{0, 0}, 1999, {1, 999'000'000}},
    };
    for (const Case& c : cases) {
        RTimeValue value = c.start;
        bkIncRTime(&value, c.ms);
        EXPECT_EQ(value.seconds, c.expected.seconds) << c.ms;
        EXPECT_EQ(value.nanoseconds, c.expected.nanoseconds) << c.ms;
    }
}

TEST(RealTimeTest, CompareAndDifference) {
    const RTimeValue a{10, 500'000'000};
    const RTimeValue b{9, 750'000'000};
    EXPECT_GT(bkCompRTime(&a, &b), 0);
    EXPECT_LT(bkCompRTime(&b, &a), 0);
    EXPECT_EQ(bkCompRTime(&a, &a), 0);
    // The difference is first minus second in milliseconds: 10.5 s minus 9.75 s is 750, and
    // swapping the arguments changes the sign.
    EXPECT_EQ(bkMSDiffRTime(&a, &b), 750);
    EXPECT_EQ(bkMSDiffRTime(&b, &a), -750);
}

TEST(RealTimeTest, ValuesCarryWholeMillisecondsOfSeamTime) {
    brenik::timeseam::enable_virtual();
    // 123,456 microseconds are 123 whole milliseconds; the remaining 456 microseconds are dropped,
    // leaving 123,000,000 ns.
    brenik::timeseam::advance(std::chrono::microseconds(123'456));
    RTimeValue now{};
    bkRTime(&now);
    EXPECT_EQ(now.seconds, brenik::timeseam::kVirtualEpochSeconds);
    EXPECT_EQ(now.nanoseconds, 123'000'000);
}

TEST(RealTimeTest, SleepWaitsForVirtualTime) {
    brenik::timeseam::enable_virtual();
    brenik::testing::ClockedThread sleeper([] { bkmsleep(500); });
    // Lets the thread reach its sleep before the clock moves. The clock then stops at 499 ms to
    // show that the sleep does not end early, and the last millisecond releases it.
    brenik::testing::settle(sleeper);
    EXPECT_FALSE(sleeper.done());
    brenik::testing::run_clock_for(std::chrono::milliseconds(499), sleeper);
    EXPECT_FALSE(sleeper.done());
    brenik::testing::run_clock_for(std::chrono::milliseconds(1), sleeper);
    sleeper.join();
    EXPECT_TRUE(sleeper.done());
}

}  // namespace
