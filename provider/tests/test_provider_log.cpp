// The provider's log (its switches, rotation at 1 MiB, line form and cut,
// a failed rotation), its properties file, and its host and file helpers:
// the release and kernel type tests through the host seam, buffer saves
// (also onto a full file system), file reads, the command runner and the
// core message log.
#include "provider_test.h"

#include "brenik/testing/child.h"
#include "brenik/timeseam.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace {

using providertest::in_child;

// A file that cannot be read comes back as an empty string, the same as an empty file, so the
// tests that must tell the two apart also ask exists().
std::string read(const std::string& path) { return brenik::files::read_file(path).value_or(""); }
bool exists(const std::string& path) { return std::filesystem::exists(path); }
// The fatal assertion leaves only this helper: the test is marked failed, but its caller runs on.
// The helper has to return void, because ASSERT_TRUE expands to a plain return.
void write(const std::string& path, std::string_view text) { ASSERT_TRUE(brenik::files::write_atomic(path, text)); }

// ---- The log ----

struct SwitchCase {
    // The label of the row in a failure message. The settings text is what the child process
    // starts with, and the two flags say which of the two lines must reach the log.
    const char* name;
    const char* settings;
    bool debug_written;
    bool error_written;
};

// Off, a full log stays as it is: not even rotated.
TEST(ProviderLog, EachSwitchGatesItsLines) {
    // DebugLog is given as 2 and as 1, ErrorLog as "true" and as 1, so the rows also show that a
    // switch takes more than one spelling of on.
    const SwitchCase cases[] = {
        {"both off", "", false, false},
        {"debug on", "DebugLog=2", true, false},
        {"errors on", "ErrorLog=true", false, true},
        {"both on", "DebugLog=1 ErrorLog=1", true, true},
    };
    for (const SwitchCase& c : cases) {
        SCOPED_TRACE(c.name);
        in_child(
            [&] {
                Brenik_NIC_Utils::InitializeLogFile();
                // The log is filled to exactly the limit, so the first line let through has to
                // rotate it. Rotation thus becomes the visible sign that a switch was open.
                const std::string full(static_cast<std::size_t>(kLogSizeLimit), 'x');
                write(provider::LogFilePath(), full);
                Brenik_NIC_Utils::DebugPrint("debug %d", 1);
                Brenik_NIC_Utils::LogError("error %d", 2);
                const std::string log = providertest::log_text();
                const bool rotated = exists(provider::OldLogFilePath());
                // One open switch is enough to rotate. With both on, the debug line moves the full
                // log away and the error line joins it in the new log, which is why both are found
                // there.
                EXPECT_EQ(rotated, c.debug_written || c.error_written);
                EXPECT_EQ(log.find(" debug 1\n") != std::string::npos, c.debug_written);
                EXPECT_EQ(log.find(" error 2\n") != std::string::npos, c.error_written);
                // With both switches off the contents must be byte for byte what was stored, so a
                // gated call may neither append nor truncate.
                if (!rotated) {
                    EXPECT_EQ(log, full);
                }
            },
            c.settings);
    }
}

TEST(ProviderLog, ALineIsTheTimeABlankAndTheMessageCutAt511) {
    in_child(
        [] {
            Brenik_NIC_Utils::InitializeLogFile();
            // The expected stamp is taken from the same time seam before the lines are written.
            // The comparison below is exact, so both lines must fall into the second read here.
            const std::time_t now = brenik::timeseam::now();
            char when[32] = {};
            ASSERT_NE(::ctime_r(&now, when), nullptr);
            std::string stamp(when);
            // ctime_r ends its text with a newline. It is removed here because the log puts a
            // blank and the message after the time.
            stamp.pop_back();
            // The message's own newline is kept and the log adds its own, so the expected text has
            // an empty line after "one line".
            Brenik_NIC_Utils::DebugPrint("one %s\n", "line");
            // Of the 600 characters 511 remain. The limit covers the message alone: the stamp
            // comes before it, and the closing newline is still written after the cut.
            Brenik_NIC_Utils::DebugPrint("%s", std::string(600, 'm').c_str());
            EXPECT_EQ(providertest::log_text(), stamp + " one line\n\n" + stamp + " " + std::string(511, 'm') + "\n");
        },
        "DebugLog=1");
}

struct RotationCase {
    const char* name;
    // The size of the log before the line is written; the line itself does not count toward the
    // limit.
    std::size_t size;
    bool rotated;
};

TEST(ProviderLog, ALogOfOneMebibyteMovesToThePreviousGeneration) {
    // The two rows sit on either side of 1024 * 1024 = 1048576. At 1048575 the new line carries
    // the log past the limit and it still stays in place, since the size is tested before the
    // write.
    const RotationCase cases[] = {{"one byte under", 1048575, false}, {"exactly 1 MiB", 1048576, true}};
    for (const RotationCase& c : cases) {
        SCOPED_TRACE(c.name);
        in_child(
            [&] {
                Brenik_NIC_Utils::InitializeLogFile();
                const std::string old(c.size, 'o');
                write(provider::LogFilePath(), old);
                // With an older generation already there, a rotation has to replace it, and a log
                // that is not rotated has to leave it alone.
                write(provider::OldLogFilePath(), "an older generation\n");
                Brenik_NIC_Utils::DebugPrint("next");
                const std::string log = providertest::log_text();
                if (c.rotated) {
                    EXPECT_EQ(read(provider::OldLogFilePath()), old);
                    // The six characters are the blank, "next" and the newline. An empty log would
                    // make the subtraction wrap and substr throw, so this line also needs the
                    // write to have happened.
                    EXPECT_EQ(log.substr(log.size() - 6), " next\n");
                    // A ctime stamp without its newline has 24 characters, which with the six of
                    // the message gives 30. The bound of 64 leaves room and still shows that
                    // nothing of the old megabyte was carried over.
                    EXPECT_LT(log.size(), 64u);
                } else {
                    EXPECT_EQ(read(provider::OldLogFilePath()), "an older generation\n");
                    EXPECT_EQ(log.substr(0, old.size()), old);
                }
            },
            "DebugLog=1");
    }
}

// The previous generation cannot be replaced (a folder with a file in
// it): the failure is logged once and the line still written.
TEST(ProviderLog, AFailedRotationIsReportedOnce) {
    in_child(
        [] {
            Brenik_NIC_Utils::InitializeLogFile();
            ASSERT_TRUE(brenik::paths::make_dirs(provider::OldLogFilePath(), false));
            write(provider::OldLogFilePath() + "/kept", "x");
            write(provider::LogFilePath(), std::string(static_cast<std::size_t>(kLogSizeLimit), 'x'));
            // The percent sign comes in through an argument, so it must appear as it is and not be
            // read as the start of another conversion.
            Brenik_NIC_Utils::LogError("after %s", "100%");
            const std::string log = providertest::log_text();
            // The log could not be moved away, so the new text follows the original filling.
            // Cutting off that many bytes leaves just what this one call added.
            const std::string tail = log.substr(static_cast<std::size_t>(kLogSizeLimit));
            // Two newlines mean two lines: the report of the failed rename and the message.
            // Writing the report into the still full log must not bring about a second report.
            EXPECT_EQ(std::count(tail.begin(), tail.end(), '\n'), 2) << tail;
            // The check ends at "errno=" because the number that follows depends on how the system
            // refuses the rename.
            EXPECT_NE(tail.find("Brenik_NIC_Utils Error renaming log file, result=-1, errno="), std::string::npos);
            EXPECT_NE(tail.find(" after 100%\n"), std::string::npos);
        },
        "ErrorLog=1");
}

TEST(ProviderLog, ALogThatCannotBeOpenedLosesTheLine) {
    in_child(
        [] {
            // No log has been set up at this point. There is no result to compare; the call only
            // has to return and let the child go on.
            Brenik_NIC_Utils::DebugPrint("before the log is named");
            Brenik_NIC_Utils::InitializeLogFile();
            // The folder goes after the log was set up, so opening the file fails at the write.
            // The check below shows that the folder and file are not made again for the line.
            std::filesystem::remove_all(brenik::paths::resolve("/var/log"));
            Brenik_NIC_Utils::DebugPrint("no folder");
            EXPECT_FALSE(exists(provider::LogFilePath()));
        },
        "DebugLog=1");
}

// ---- The properties file ----

struct SettingsCase {
    // The text handed to apply() on a fresh object; the other members are the values expected
    // afterwards, so a setting the text does not name shows its default.
    const char* text;
    bool error_log;
    std::int32_t debug_log;
    std::int32_t interval;
    bool remove_temp;
};

TEST(ProviderProperties, TokensKeysAndValues) {
    const std::string long_token = "InteropNamespace=" + std::string(300, 'n');
    // White space ends a token, and the key must be the whole text before "=". So "DebugLog = 1"
    // is three tokens and gives 0, "#DebugLog=1" is an unknown key, and "# DebugLog=1" still sets
    // 1. Keys ignore case, a later setting replaces an earlier one, and a number too large for the
    // type stops at INT32_MAX.
    const SettingsCase cases[] = {
        {"", false, 0, 180, true},
        {"ErrorLog=TRUE\n", true, 0, 180, true},
        {"ErrorLog=yes\n", false, 0, 180, true},
        {"errorlog=7\n", true, 0, 180, true},
        {"LinkStatusPollIntervalSeconds=60\n", false, 0, 60, true},
        {"LinkStatusPollIntervalSeconds 60\n", false, 0, 0, true},
        {"#DebugLog=1\n", false, 0, 180, true},
        {"# DebugLog=1\n", false, 1, 180, true},
        {"debuglogLEVEL=2\n", false, 0, 180, true},
        {"DebugLog=true RemoveTempFlashFile=false\n", false, 1, 180, false},
        {"DebugLog = 1\n", false, 0, 180, true},
        {"DebugLog=3\nDebugLog=-2\n", false, -2, 180, true},
        {"LinkStatusPollIntervalSeconds=99999999999\n", false, 0, INT32_MAX, true},
        // The last setting counts also without white space after it.
        {"DebugLog=1\nErrorLog=1", true, 1, 180, true},
        {"\t ErrorLog==\t1", false, 0, 180, true},
    };
    for (const SettingsCase& c : cases) {
        SCOPED_TRACE(c.text);
        Brenik_NIC_Properties p;
        p.apply(c.text);
        EXPECT_EQ(p.ErrorLog, c.error_log);
        EXPECT_EQ(p.DebugLog, c.debug_log);
        EXPECT_EQ(p.LinkStatusPollIntervalSeconds, c.interval);
        EXPECT_EQ(p.RemoveTempFlashFile, c.remove_temp);
        EXPECT_FALSE(p.MemoryTracing);
        EXPECT_EQ(p.InteropNamespace, "root/interop");
    }
    Brenik_NIC_Properties p;
    // The namespace is set twice and the later token wins. The long one has 17 + 300 = 317
    // characters: the first 255 hold the key and 238 letters, and the other 62 form a token that
    // matches no key.
    p.apply("MemoryTracing=1 CoreLog=1 FlashUpdateLog=true DumpPartialFlashFile=1 InteropNamespace=x/y " + long_token);
    EXPECT_TRUE(p.MemoryTracing && p.CoreLog && p.FlashUpdateLog && p.DumpPartialFlashFile);
    // A token is read 255 characters at a time: the namespace is its first
    // 255 less the key's, the rest a token of its own.
    EXPECT_EQ(p.InteropNamespace, std::string(255 - std::strlen("InteropNamespace="), 'n'));
}

TEST(ProviderProperties, TheFileIsReadOnceAtTheFirstUse) {
    in_child(
        [] {
            char path[1024];
            ASSERT_EQ(getPropertyFilePath(path, sizeof path), 1);
            const Brenik_NIC_Properties& p = Brenik_NIC_Properties::instance();
            EXPECT_EQ(p.DebugLog, 4);
            EXPECT_EQ(p.LinkStatusPollIntervalSeconds, 30);
            // The file is changed after the first use. The next line must still see 4, because the
            // instance keeps what it read for the life of the process.
            write(path, "DebugLog=0");
            EXPECT_EQ(Brenik_NIC_Properties::instance().DebugLog, 4);
        },
        "DebugLog=4\nLinkStatusPollIntervalSeconds=30\n");
    // The defaults need a second child: in the first one the instance has already been filled.
    in_child([] {
        const Brenik_NIC_Properties& p = Brenik_NIC_Properties::instance();
        EXPECT_EQ(p.DebugLog, 0);
        EXPECT_FALSE(p.ErrorLog);
        EXPECT_EQ(p.LinkStatusPollIntervalSeconds, 180);
        EXPECT_TRUE(p.RemoveTempFlashFile);
    });
}

TEST(ProviderProperties, ThePathFitsTheBufferOrNot) {
    in_child([] {
        char buffer[1024];
        std::memset(buffer, '#', sizeof buffer);
        // The bare file name has 34 characters and needs 35 bytes with its terminator. At 34
        // nothing is written, at 35 the bare name is stored but the answer is still 0, and only
        // room for the full path gives 1.
        EXPECT_EQ(getPropertyFilePath(buffer, 34), 0);
        EXPECT_EQ(buffer[0], '#');
        EXPECT_EQ(getPropertyFilePath(buffer, 35), 0);
        EXPECT_STREQ(buffer, "brenik_adapter_provider.properties");
        EXPECT_EQ(getPropertyFilePath(buffer, sizeof buffer), 1);
        EXPECT_EQ(std::string(buffer), brenik::paths::resolve("/etc/cim/brenik/brenik_adapter_provider.properties"));
    });
}

// ---- Host and file helpers ----

struct ReleaseCase {
    // An empty optional stands for a host that gives no answer about its kernel.
    std::optional<provider::host::Kernel> kernel;
    int release;
    int type;
};

TEST(ProviderHost, ReleaseAndKernelTypeThroughTheSeam) {
    // Releases 5.1 and 5.4 give 1, 5.5 gives 2 and 6.7 gives 3, while 4.1 and a 5 with no minor
    // number give 0. The type compares case: "vmkernel" counts as type 2, yet its release is still
    // read.
    const ReleaseCase cases[] = {
        {provider::host::Kernel{"VMkernel", "5.5.0"}, 2, 1}, {provider::host::Kernel{"VMkernel", "5.1.0"}, 1, 1},
        {provider::host::Kernel{"VMkernel", "6.7.0"}, 3, 1}, {provider::host::Kernel{"VMkernel", "4.1"}, 0, 1},
        {provider::host::Kernel{"VMkernel", "5"}, 0, 1},     {provider::host::Kernel{"Linux", ""}, 0, 2},
        {provider::host::Kernel{"vmkernel", "5.4"}, 1, 2},   {std::nullopt, 0, 2},
    };
    for (const ReleaseCase& c : cases) {
        SCOPED_TRACE(c.kernel ? c.kernel->type + " " + c.kernel->release : "no answer");
        provider::host::set_facts({[&] { return c.kernel; }, {}, {}, {}});
        EXPECT_EQ(provider::IsESX5OrAbove(), c.release);
        EXPECT_EQ(provider::CheckESXOSType(), c.type);
    }
    // This test runs in the test process itself and the last lambda refers to an element of the
    // local table, so the seam must be reset before the table goes away.
    provider::host::set_facts({});
}

TEST(ProviderHost, SaveBufferToFile) {
    in_child([] {
        const std::string file = brenik::paths::resolve("/var/tmp/saved");
        const std::string data = "image bytes";
        EXPECT_EQ(provider::SaveBufferToFile(data.data(), static_cast<std::uint32_t>(data.size()), file.c_str()), 0);
        EXPECT_EQ(read(file), data);
        // A null buffer is no error even with a length of 10: the file is made empty, and the
        // bytes saved before are gone.
        EXPECT_EQ(provider::SaveBufferToFile(nullptr, 10, file.c_str()), 0);
        EXPECT_TRUE(exists(file));
        EXPECT_EQ(read(file), "");
        EXPECT_EQ(provider::SaveBufferToFile(data.data(), 0, file.c_str()), 0);
        EXPECT_EQ(provider::SaveBufferToFile(data.data(), 4, brenik::paths::resolve("/no/such/dir/f").c_str()), 1);

        // The zeroed array supplies the terminator that the string comparison needs, since just
        // five bytes are asked for.
        char back[16] = {};
        EXPECT_EQ(provider::SaveBufferToFile(data.data(), static_cast<std::uint32_t>(data.size()), file.c_str()), 0);
        EXPECT_EQ(provider::GetDataFromFile(file.c_str(), 5, back), 5u);
        EXPECT_STREQ(back, "image");
        // The file holds 11 bytes. Asking for 15 answers 0 and not a count of 11, so a short file
        // is told apart from a full read.
        EXPECT_EQ(provider::GetDataFromFile(file.c_str(), 15, back), 0u);
        EXPECT_EQ(provider::GetDataFromFile((file + "-missing").c_str(), 1, back), 0u);
        EXPECT_EQ(provider::GetFlashImageFromURI("http://x", back), 0);

        const std::string moved = brenik::paths::resolve("/var/tmp/moved");
        // A source that does not exist also answers 0, so the return value alone does not show
        // that a file was moved; the checks after the real rename look at both names.
        EXPECT_EQ(provider::RenameLogFile((file + "-missing").c_str(), moved.c_str()), 0);
        EXPECT_EQ(provider::RenameLogFile(file.c_str(), moved.c_str()), 0);
        EXPECT_EQ(read(moved), data);
        EXPECT_FALSE(exists(file));
    });
}

// A full file system: the image is not written whole, so it fails and no
// truncated file is left to flash.
TEST(ProviderHost, SaveBufferToFileOnAFullFileSystemLeavesNoFile) {
    if (!brenik::testing::in_test_namespace()) GTEST_SKIP() << "mounts only inside the test launcher";
    in_child([] {
        const std::string folder = brenik::paths::resolve("/var/tmp/small");
        ASSERT_TRUE(brenik::paths::make_dirs(folder, false));
        // The child enters its own mount namespace first; mounting before that would put the small
        // file system into the namespace it shares with other processes.
        ASSERT_EQ(::unshare(CLONE_NEWNS), 0);
        ASSERT_EQ(::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=16k"), 0) << std::strerror(errno);
        // The image is sixteen times the 16 KiB the file system can hold, so the write must run
        // out of space part of the way.
        const std::string image(256 * 1024, 'i');
        const std::string file = folder + "/image";
        EXPECT_EQ(provider::SaveBufferToFile(image.data(), static_cast<std::uint32_t>(image.size()), file.c_str()), 1);
        EXPECT_FALSE(exists(file));
        // The small save goes through only if the failed one gave its space back, so it also
        // reveals a leftover under another name.
        EXPECT_EQ(provider::SaveBufferToFile(image.data(), 1024, file.c_str()), 0);
        EXPECT_EQ(read(file).size(), 1024u);
    });
}

TEST(ProviderHost, ExecCmdRunsAnArgumentVector) {
    in_child(
        [] {
            Brenik_NIC_Utils::InitializeLogFile();
            std::vector<std::string> seen;
            int status = 0;
            std::string answer;
            provider::host::set_facts(
                {{}, {}, {}, [&](const std::vector<std::string>& argv, std::string* output, std::size_t limit) {
                     seen = argv;
                     if (output != nullptr) *output = answer.substr(0, limit);
                     return status;
                 }});
            std::array<char, provider::kExecOutputSize> buffer{};
            answer = "out\n";
            EXPECT_EQ(provider::exec_cmd({"/bin/tool", "a;b", "$(x)"}, buffer), 0);
            EXPECT_EQ(seen, (std::vector<std::string>{"/bin/tool", "a;b", "$(x)"}));
            EXPECT_STREQ(buffer.data(), "out\n");

            // An output longer than the buffer is cut to 1023 characters and a terminator, and the
            // command's own status 3 is still passed on.
            answer = std::string(2000, 'z');
            status = 3;
            EXPECT_EQ(provider::exec_cmd({"/bin/tool"}, buffer), 3);
            EXPECT_EQ(std::string(buffer.data()), std::string(1023, 'z'));

            // A status of -1 means that the command could not be started. The buffer then holds
            // the word "error" and not the text of the call before.
            status = -1;
            answer.clear();
            EXPECT_EQ(provider::exec_cmd({"/no/such/tool"}, buffer), -1);
            EXPECT_STREQ(buffer.data(), "error");
            EXPECT_TRUE(providertest::log_has("Entering exec_cmd, cmd = /bin/tool a;b $(x)\n"));
            EXPECT_TRUE(providertest::log_has("exec_cmd: popen returned NULL\n"));
            EXPECT_TRUE(providertest::log_has("Exiting exec_cmd, ret = -1\n"));

            // The system's runner: no shell reads the arguments.
            provider::host::set_facts({});
            EXPECT_EQ(provider::exec_cmd({"/bin/echo", "a;b", "$(x)"}, buffer), 0);
            EXPECT_STREQ(buffer.data(), "a;b $(x)\n");
        },
        "DebugLog=1");
}

TEST(ProviderHost, CoreMessageLog) {
    const std::pair<int, const char*> types[] = {
        {1, "Info"}, {2, "Warning"}, {3, "Error"}, {100, "Debug"}, {7, "Unknown"}};
    for (const auto& [type, text] : types) EXPECT_STREQ(provider::TranslateMessageTypeToString(type), text);
    in_child([] {
        // The message file is used by its plain name, without resolve(), so the working directory
        // has to be the test's root.
        ASSERT_EQ(::chdir(brenik::paths::root().c_str()), 0);
        // Until the file is initialized a message is still answered with 1, but it creates no
        // file.
        EXPECT_EQ(provider::OSSLogMessage(1, "before"), 1);
        EXPECT_FALSE(exists(provider::kCoreMessagesFile));
        // The stale line must be gone at the end: initializing starts the file afresh and does not
        // append.
        write(provider::kCoreMessagesFile, "stale\n");
        provider::InitializeCoreMessagesFile();
        provider::LogMessage(3, "x %d", 5);
        // The cut at 511 applies to the formatted message; the type prefix and the newline come on
        // top.
        provider::LogMessage(100, "%s", std::string(600, 'd').c_str());
        EXPECT_EQ(read(provider::kCoreMessagesFile), "Error: x 5\nDebug: " + std::string(511, 'd') + "\n");
    });
}

}  // namespace
