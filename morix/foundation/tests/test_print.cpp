// Print sinks: the discarding console sinks, debugPrint and the standard
// printer.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "brenik/paths.h"
#include "brenik/testing/child.h"
#include "morix/logmessage.h"
#include "morix/print.h"

namespace {

using brenik::testing::run_in_child;

// Counts newline characters, so text after the last newline does not count as a line.
int count_lines(const std::string& text) {
    int lines = 0;
    for (char c : text) lines += c == '\n';
    return lines;
}

// The output is captured from a child process. Level 2 must print and level 4 must not, so the
// line count of 1 and the search for "hidden" check the same cut from two sides.
TEST(DebugPrint, LevelBelowThreeWritesOneLineToStandardOutput) {
    const auto result = run_in_child([] {
        debugPrint(2, "value %d", 7);
        debugPrint(4, "hidden %d", 8);
        return 0;
    });
    ASSERT_EQ(result.exit_code, 0);
    EXPECT_EQ(count_lines(result.stdout_text), 1);
    EXPECT_NE(result.stdout_text.find(": value 7\n"), std::string::npos);
    EXPECT_EQ(result.stdout_text.find("hidden"), std::string::npos);
    // "%b %d %H:%M:%S %p ": month name, day, time, AM or PM.
    EXPECT_TRUE(result.stdout_text.find(" AM : ") != std::string::npos ||
                result.stdout_text.find(" PM : ") != std::string::npos)
        << result.stdout_text;
}

TEST(DebugPrint, SilentModeAndTheToolLog) {
    const auto result = run_in_child([] {
        // At level 1 the message would otherwise be printed, so the empty standard output expected
        // below shows that the flag held it back.
        bSilent = 1;
        debugPrint(1, "silenced");
        bSilent = 0;
        const std::string path = brenik::paths::resolve("/tmp/tool.log");
        g_fp = std::fopen(path.c_str(), "w");
        if (g_fp == nullptr) return 2;
        debugPrint(0, "into the file");
        // A null format has to be survived. Its effect on the log is not checked, because only the
        // first line is read back.
        debugPrint(1, nullptr);
        // Closing flushes the buffered text. Without it the read below could find an empty file.
        std::fclose(g_fp);
        g_fp = nullptr;
        std::FILE* f = std::fopen(path.c_str(), "r");
        char line[256] = "";
        if (f == nullptr || std::fgets(line, sizeof line, f) == nullptr) return 3;
        std::fclose(f);
        // Only the end is compared, as a changing time stamp comes first.
        return std::string(line).ends_with(": into the file\n") ? 0 : 4;
    });
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.stdout_text, "");
}

std::string g_seen;
// The hook has no user-data argument, so the text gathers in a global. Sink 0 with "a1" appends
// "0:a1|".
void capture(int sink, const char* text) { g_seen += std::to_string(sink) + ":" + text + "|"; }

TEST(ConsoleSinks, DiscardTheirTextUnlessATestHookIsSet) {
    const auto result = run_in_child([] {
        zefxPrint("plain %s\n", "text");
        zefxDiagnosticsPrint("diag %d\n", 1);
        if (BK_Unicode_DBGPrint("dbg %d\n", 2) != 0) return 1;
        zefxSetCaptureHook(capture);
        zefxPrint("a%d", 1);
        zefxDiagnosticsPrint("b%s", "2");
        zefxSetCaptureHook(nullptr);
        zefxPrint("gone");
        // "gone" is missing because the hook was cleared before that call.
        return g_seen == "0:a1|1:b2|" ? 0 : 2;
    });
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.stdout_text, "");
    EXPECT_EQ(result.stderr_text, "");
}

TEST(StdPrint, WritesTheTextUnchangedAndCutsAt511) {
    const auto result = run_in_child([] {
        // The result is the number of characters written: "x=5\n" has 4, and the 600 characters
        // below are cut to 511.
        if (BK_Unicode_StdPrint("x=%d\n", 5) != 4) return 1;
        const std::string long_text(600, 'y');
        if (BK_Unicode_StdPrint("%s", long_text.c_str()) != 511) return 2;
        // Pushes the buffered text out in case the child ends without the usual stdio flush.
        std::fflush(stdout);
        return 0;
    });
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.stdout_text, "x=5\n" + std::string(511, 'y'));
}

}  // namespace
