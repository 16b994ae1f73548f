/*
 * Checks which stream, prefix or log file a message ends up in as its type number and the global
 * switches change. The test bodies run in a child process through run_in_child, so switches and
 * open logs set there cannot leak into the next test; the parent then compares the captured output
 * and exit code. Log files written by the child are read back through logtest. Each message family
 * has its own switches: TuvoPrint obeys the silent, syslog and XML flags, TUVOLogMessage the debug
 * switch, and the Core functions two separate quiet flags.
 */
#include "logtest.h"
#include "morix/corelog.h"
#include "morix/corestruc.h"
#include "morix/logmessage.h"
#include "morix/logmessage2.h"
#include "ossimpl_internal.h"
#include "xml_report_internal.h"

#include "brenik/testing/child.h"
#include "brenik/timeseam.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>

namespace {

using brenik::testing::run_in_child;

struct PrintCase {
    const char* label;
    int type;
    int silent;
    int syslog;
    int xml;
    const char* out;
    const char* err;
};

TEST(ToolPrinterTest, TypesAndSwitchesChooseTheConsoleText) {
    // Columns follow PrintCase: type, silent, syslog, xml, then the expected stdout and stderr.
    // XML output suppresses the warning but not the error, silent suppresses even errors, and
    // silent together with syslog prints again.
    const PrintCase cases[] = {
        {"plain", 0, 0, 0, 0, "text\n", ""},
        {"info", 1, 0, 0, 0, "Info: text\n", ""},
        {"warning", 2, 0, 0, 0, "Warning: text\n", ""},
        {"warning-xml", 2, 0, 0, 1, "", ""},
        {"error", 3, 0, 0, 0, "", "Error: text\n"},
        {"error-xml", 3, 0, 0, 1, "", "Error: text\n"},
        {"debug", 100, 0, 0, 0, "", ""},
        {"unknown", 7, 0, 0, 0, "Unknown: text\n", ""},
        {"silent", 1, 1, 0, 0, "", ""},
        {"silent-error", 3, 1, 0, 0, "", ""},
        {"silent-syslog", 1, 1, 1, 0, "Info: text\n", ""},
    };
    for (const PrintCase& c : cases) {
        const auto result = run_in_child([&c] {
            bSilent = c.silent;
            bSysLog = c.syslog;
            bXmlOutPut = c.xml;
            TuvoPrint(c.type, "%s\n", "text");
            return 0;
        });
        EXPECT_EQ(result.stdout_text, c.out) << c.label;
        EXPECT_EQ(result.stderr_text, c.err) << c.label;
    }
}

TEST(ToolPrinterTest, AnOpenToolLogTakesEveryType) {
    const auto result = run_in_child([] {
        InitializeLogMessageFile();
        // The return value is the length of the stored name, 18 for this path.
        CHILD_CHECK(SetLogFileName(messagesfile) == static_cast<int>(std::strlen("/var/tmp/morix.log")));
        CHILD_CHECK(TUVOInitializeLogFile("a+") == 0);
        TuvoPrint(3, "to the file\n");
        TuvoPrint(0, "plain\n");
        // A null message adds nothing: the file compared below holds just the two TuvoPrint lines.
        PrintMessage(1, nullptr);
        TUVOUnInitializeLogFile();
        // Closing has to clear g_fp, because the next TuvoPrint must go to the console again and
        // not to a closed stream.
        CHILD_CHECK(g_fp == nullptr);
        TuvoPrint(3, "back on the console\n");
        return 0;
    });
    EXPECT_EQ(result.exit_code, 0) << result.stderr_text;
    EXPECT_EQ(result.stderr_text, "Error: back on the console\n");
    EXPECT_EQ(logtest::file_text("/var/tmp/morix.log"), "Error: to the file\nplain\n");
}

TEST(ToolPrinterTest, ToolLogOpenFailuresAndNames) {
    const auto result = run_in_child([] {
        CHILD_CHECK(TUVOInitializeLogFile(nullptr) == 1);
        CHILD_CHECK(TUVOInitializeLogFile("a+") == 1);  // no name yet
        CHILD_CHECK(SetLogFileName("/var/tmp/tool.log") == 17);
        // Null keeps the stored name and returns its length again, 17.
        CHILD_CHECK(SetLogFileName(nullptr) == 17);
        CHILD_CHECK(std::string(GetLogFileName()) == "/var/tmp/tool.log");
        const std::string long_name(400, 'n');
        // A 400-character name is cut, and the result reports the 255 characters kept.
        CHILD_CHECK(SetLogFileName(long_name.c_str()) == 255);
        return 0;
    });
    EXPECT_EQ(result.exit_code, 0) << result.stderr_text;
}

TEST(ToolPrinterTest, ToolLogRefusesALink) {
    const auto result = run_in_child([] {
        // The target lies outside the log's directory and has known content, so a write or
        // truncation through the link would show.
        const std::string target = logtest::host_path("/tmp/target");
        CHILD_CHECK(brenik::files::write_atomic(target, std::string_view("keep")));
        std::filesystem::create_symlink(target, logtest::host_path("/var/tmp/tool.log"));
        SetLogFileName("/var/tmp/tool.log");
        CHILD_CHECK(TUVOInitializeLogFile("a+") == 1);
        // Mode "w" is tried as well because opening through the link would empty the target even
        // if nothing were written.
        CHILD_CHECK(TUVOInitializeLogFile("w") == 1);
        CHILD_CHECK(logtest::file_text("/tmp/target") == "keep");
        return 0;
    });
    EXPECT_EQ(result.exit_code, 0) << result.stderr_text;
}

TEST(ToolLogTest, DebugLogFollowsItsSwitch) {
    const auto result = run_in_child([] {
        InitializeLogMessageFile();
        // With the switch off the call returns 0 and leaves no line, so the three lines counted
        // below come from the later calls.
        CHILD_CHECK(TUVOLogMessage(3, "off %d", 1) == 0);
        CHILD_CHECK(SetCoreEnableDebugMessage(1) == 1);
        CHILD_CHECK(GetCoreEnableDebugMessage() == 1);
        CHILD_CHECK(TUVOLogMessage(100, "on %d", 2) == 1);
        // The message text is cut to 255 characters; the "Warning: " prefix comes on top of that.
        CHILD_CHECK(TUVOLogMessage(2, "%s", std::string(300, 'w').c_str()) == 1);
        CHILD_CHECK(TUVOLogMessage(200, "odd") == 1);
        return 0;
    });
    EXPECT_EQ(result.exit_code, 0) << result.stderr_text;
    const auto lines = logtest::log_lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Debug: on 2");
    EXPECT_EQ(lines[1], "Warning: " + std::string(255, 'w'));
    // The library log's table names type 200.
    EXPECT_EQ(lines[2], "Profile: odd");
    // The tool's own table has no name for 200, so the same number reads differently in the two
    // translations.
    EXPECT_STREQ(TUVOTranslateMessageTypeToString(200), "Unknown");
}

TEST(ToolLogTest, MenuLinesIgnoreQuietSilentAndTheToolLog) {
    const auto result = run_in_child([] {
        bSilent = 1;
        TUVOMenuLogMessage(0, "menu %d\n", 1);
        TUVOMenuLogMessage(2, "careful\n");
        // Debug menu lines need the debug switch even though bSilent does not hold menu lines
        // back.
        TUVOMenuLogMessage(100, "hidden\n");
        SetCoreEnableDebugMessage(1);
        TUVOMenuLogMessage(100, "shown\n");
        return 0;
    });
    EXPECT_EQ(result.stdout_text, "menu 1\nWarning: careful\nDebug: shown\n");
}

TEST(CoreLogTest, ConsoleLogAndPrintFollowTheirQuietSwitches) {
    const auto result = run_in_child([] {
        // CorePrint follows CoreSetQuietMode while CoreLogMessage follows g_bOperateInQuietMode.
        // Both start at 0 here, then change one at a time to show that neither setting moves the
        // other.
        CoreSetQuietMode(0);
        g_bOperateInQuietMode = 0;
        CoreLogMessage(2, "warn %d", 1);
        CoreLogMessage(3, "err");
        CorePrint(1, "as is");
        CorePrint(3, "error as is");
        CoreSetQuietMode(1);
        CorePrint(1, "quiet");
        CoreLogMessage(1, "still printed until the OS layer copies the switch");
        g_bOperateInQuietMode = 1;
        CoreLogMessage(1, "now silent");
        return 0;
    });
    EXPECT_EQ(result.stdout_text, "Warning: warn 1\nas isInfo: still printed until the OS layer copies the switch\n");
    EXPECT_EQ(result.stderr_text, "Error: err\nerror as is");
}

TEST(CoreLogTest, TimestampKinds) {
    const auto result = run_in_child([] {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        brenik::timeseam::enable_virtual(1'700'000'000);  // 11/14/2023 22:13:20 UTC
        CHILD_CHECK(std::string(CoreGetTimestamp(0)) == "11/14/2023");
        CHILD_CHECK(std::string(CoreGetTimestamp(1)) == "22:13:20");
        CHILD_CHECK(std::string(CoreGetTimestamp(2)) == "11/14/2023 22:13:20");
        CHILD_CHECK(std::string(CoreGetTimestamp(3)) == "11142023221320");
        // A kind outside 0 to 3 gives the same full date and time as kind 2.
        CHILD_CHECK(std::string(CoreGetTimestamp(9)) == "11/14/2023 22:13:20");
        return 0;
    });
    EXPECT_EQ(result.exit_code, 0) << result.stderr_text;
}

}  // namespace
