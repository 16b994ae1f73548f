// Terminal control and masked prompts, with a pseudo-terminal as standard
// input of a child process.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <string>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include "brenik/files.h"
#include "brenik/paths.h"
#include "brenik/testing/child.h"
#include "brenik/testing/clock.h"
#include "brenik/testing/pty.h"
#include "morix/logmessage.h"
#include "morix/logmessage2.h"
#include "morix/osd.h"
#include "morix/print.h"
#include "seams.h"
#include "morix/tuvoprefs.h"

namespace {

using brenik::testing::Pty;
using brenik::testing::run_in_child;
using namespace std::chrono_literals;

// True while thread `tid` of this process waits in a read of standard
// input: getkey() has set the terminal up (flushing it) and waits for a key.
bool reading_stdin(pid_t tid) {
    // For a blocked thread the kernel lists the call number followed by its arguments in
    // hexadecimal, so a read of descriptor 0 begins with the number of read and then 0x0.
    const auto call = brenik::files::read_file("/proc/self/task/" + std::to_string(tid) + "/syscall");
    if (!call) return false;
    std::istringstream fields(*call);
    long number = -1;
    std::string fd;
    fields >> number >> fd;
    // Both fields are needed. For a running thread the file holds a word instead of a number, the
    // failed extraction leaves number at 0, and on x86-64 that is the number of read; the empty fd
    // then makes the result false.
    return number == SYS_read && fd == "0x0";
}

// The console sink's output.
std::string g_shown;
// Collects the text in order and ignores the first argument, so a test can compare the whole
// masked output at once.
void count_shown(int, const char* text) { g_shown += text; }

// Types one key per getkey() of the calling thread: each once that thread
// waits for it, the next once getkey() has put the terminal back after
// reading the key (a key typed earlier would be flushed).
std::thread feed_keys(Pty& pty, const std::string& keys) {
    // Taken before the new thread starts, because it must be the id of the thread that will run
    // the prompt. Call feed_keys from that thread.
    const pid_t prompt = ::gettid();
    // The pty is held by reference, so it must outlive the thread; keys and the thread id are
    // copied.
    return std::thread([&pty, keys, prompt] {
        for (std::size_t i = 0; i < keys.size(); ++i) {
            if (!brenik::testing::spin_until([&] { return reading_stdin(prompt); })) return;
            // Discards flushes already seen, so that wait_flush below can only be satisfied by one
            // that follows this key.
            pty.drain_events();
            pty.type(std::string(1, keys[i]));
            // No wait after the last key, since nothing follows that a flush could discard.
            if (i + 1 < keys.size() && !pty.wait_flush()) return;
        }
    });
}

void enable_tool_log() {
    InitializeLogMessageFile();
    gTraceLevel = 0xF;
    SetCoreEnableDebugMessage(1);
}

std::string read_log() {
    std::string text;
    if (std::FILE* f = std::fopen(brenik::paths::resolve(messagesfile).c_str(), "r")) {
        for (int c; (c = std::fgetc(f)) != EOF;) text.push_back(static_cast<char>(c));
        std::fclose(f);
    }
    return text;
}

TEST(Terminal, RawAndCbreakModesAndRestore) {
    const auto result = run_in_child([] {
        Pty pty;
        if (!pty.ok()) return 100;
        const termios original = pty.attributes();
        // The later checks prove something only if echo and line mode were on at the start, so a
        // pty without them fails early with its own code.
        if ((original.c_lflag & (ECHO | ICANON)) != (ECHO | ICANON)) return 101;

        if (set_tty_raw() != 0) return 1;
        termios t = pty.attributes();
        // Raw mode also turns off signal keys and input translation, so Ctrl-C and Enter arrive as
        // plain bytes.
        if (t.c_lflag & (ECHO | ICANON | IEXTEN | ISIG)) return 2;
        if (t.c_iflag & (BRKINT | ICRNL | INPCK | ISTRIP | IXON)) return 3;
        if ((t.c_cflag & CSIZE) != CS8 || (t.c_cflag & PARENB) || (t.c_oflag & OPOST)) return 4;
        // A read returns as soon as one byte is there and has no timeout.
        if (t.c_cc[VMIN] != 1 || t.c_cc[VTIME] != 0) return 5;
        if (set_tty_cooked() != 0) return 6;
        t = pty.attributes();
        if (t.c_lflag != original.c_lflag || t.c_iflag != original.c_iflag || t.c_oflag != original.c_oflag) return 7;
        if (set_tty_cooked() != 0) return 8;  // nothing to undo

        // Takes the settings that restore_terminfo brings back later, so it has to run before
        // cbreak mode changes them.
        if (get_terminfo() != 0) return 9;
        if (set_tty_cbreak() != 0) return 10;
        t = pty.attributes();
        if (t.c_lflag & (ECHO | ICANON)) return 11;
        if (!(t.c_lflag & ISIG) || !(t.c_iflag & ICRNL)) return 12;  // cbreak leaves these
        if (restore_terminfo() != 0) return 13;
        t = pty.attributes();
        if (t.c_lflag != original.c_lflag) return 14;
        return 0;
    });
    EXPECT_EQ(result.exit_code, 0) << result.stderr_text;
}

TEST(Terminal, WithoutATerminalTheModesFail) {
    const auto result = run_in_child([] {
        const int null_fd = ::open("/dev/null", O_RDONLY);
        ::dup2(null_fd, 0);
        // /dev/null opens and reads normally but has no terminal attributes, so each mode call
        // reports -1.
        if (get_terminfo() != -1 || set_tty_raw() != -1 || set_tty_cbreak() != -1) return 1;
        if (getkey() != -1) return 2;
        return 0;
    });
    EXPECT_EQ(result.exit_code, 0);
}

TEST(Terminal, KbhitAndKeyReads) {
    const auto result = run_in_child([] {
        Pty pty;
        if (!pty.ok()) return 100;
        if (get_terminfo() != 0) return 1;
        if (kbhit() != 0) return 2;
        // The key is sent without a newline. A terminal in line mode would not make it readable,
        // so the poll below depends on the mode the earlier calls have set.
        pty.type("k");
        // Blocks until the key has reached standard input.
        pollfd input{0, POLLIN, 0};
        ::poll(&input, 1, static_cast<int>(std::chrono::milliseconds(brenik::testing::kClockGuard).count()));
        const int ready = kbhit();
        if (ready != 1) return 3;
        if (kb_getc() != 'k') return 4;
        pty.type("w");
        if (kb_getc_w() != 'w') return 5;
        restore_terminfo();
        return 0;
    });
    EXPECT_EQ(result.exit_code, 0);
}

TEST(Terminal, KbhitOnAClosedDescriptorEndsTheProcess) {
    const auto result = run_in_child([] {
        ::close(0);
        // kbhit is expected to end the process with status 1 itself; if it came back, the return
        // below would give 0 and fail the test.
        kbhit();
        return 0;
    });
    EXPECT_EQ(result.exit_code, 1);
}

TEST(Terminal, GetkeyReadsWithoutEchoAndRestores) {
    const auto result = run_in_child([] {
        Pty pty;
        if (!pty.ok()) return 100;
        const termios original = pty.attributes();
        const pid_t reader = ::gettid();
        std::thread feeder([&] {
            // The key is typed only once getkey waits in its read, because getkey flushes the
            // terminal while setting it up and would discard an earlier key.
            if (brenik::testing::spin_until([&] { return reading_stdin(reader); })) pty.type("q");
        });
        const int key = getkey();
        feeder.join();
        if (key != 'q') return 1;
        if (pty.attributes().c_lflag != original.c_lflag) return 2;
        if (pty.shown().find('q') != std::string::npos) return 3;  // not echoed
        return 0;
    });
    EXPECT_EQ(result.exit_code, 0);
}

TEST(Prompt, MaskedInputWithBackspace) {
    const auto result = run_in_child([] {
        Pty pty;
        if (!pty.ok()) return 100;
        enable_tool_log();
        zefxSetCaptureHook(count_shown);
        char name[16] = {};
        // The keys are a, b, backspace, c, Enter. The backspace removes the b, leaving "ac", and
        // rubs out one star with back, space, back.
        std::thread feeder = feed_keys(pty, "ab\bc\n");
        char* got = getUserName(name, sizeof name);
        feeder.join();
        if (got != name || std::string(name) != "ac") return 1;
        if (g_shown != "**\b \b*\n") return 2;
        // Looks at the terminal itself, apart from the hook's output, to show that no typed letter
        // was echoed there.
        if (pty.shown().find_first_of("abc") != std::string::npos) return 3;
        if (read_log().find("User Name is ac") == std::string::npos) return 4;
        return 0;
    });
    EXPECT_EQ(result.exit_code, 0) << result.stderr_text;
}

TEST(Prompt, InputIsCutToTheBuffer) {
    const auto result = run_in_child([] {
        Pty pty;
        if (!pty.ok()) return 100;
        zefxSetCaptureHook(count_shown);
        // Four bytes hold three characters and the terminator, so "abcd" is stored as "abc".
        char name[4] = {};
        std::thread feeder = feed_keys(pty, "abcd\n");
        // The fourth key shows nothing; the prompt must still end at the Enter.
        getUserName(name, sizeof name);
        feeder.join();
        return std::string(name) == "abc" ? 0 : 1;
    });
    EXPECT_EQ(result.exit_code, 0);
}

TEST(Prompt, EmptyAnswersGiveTheDefaultsAndNoPasswordIsLogged) {
    const auto result = run_in_child([] {
        Pty pty;
        if (!pty.ok()) return 100;
        enable_tool_log();
        char user[16] = {};
        std::thread feeder = feed_keys(pty, "\n");
        getUserName(user, sizeof user);
        feeder.join();
        // Enter alone fills the caller's buffer with the default name, and the log checked below
        // records that name as if it had been typed.
        if (std::string(user) != "admin") return 1;
        char password[16] = {};
        feeder = feed_keys(pty, "\n");
        GetPassword(password, sizeof password);
        feeder.join();
        if (std::string(password) != "tamberly") return 2;
        zefxSetCaptureHook(count_shown);
        char typed[16] = {};
        feeder = feed_keys(pty, "s3cr\n");
        GetPassword(typed, sizeof typed);
        feeder.join();
        if (std::string(typed) != "s3cr") return 3;
        const std::string log = read_log();
        if (log.find("User Name is admin") == std::string::npos) return 4;
        // The log is searched after both prompts, so neither the default nor the typed password
        // may appear, while the user name must. The next check rules out even a line that mentions
        // a password.
        if (log.find("tamberly") != std::string::npos || log.find("s3cr") != std::string::npos) return 5;
        if (log.find("Password") != std::string::npos) return 6;
        return 0;
    });
    EXPECT_EQ(result.exit_code, 0) << result.stderr_text;
}

TEST(Prompt, TheInstallationsSecretsFileGivesTheDefaultPassword) {
    const auto result = run_in_child([] {
        // The slash at the end is needed because the file name is appended directly to the
        // directory below.
        const std::string dir = brenik::paths::resolve("/opt/osd-install") + "/";
        brenik::paths::make_dirs(dir, false);
        TUVOSetInstallationDir(dir.c_str());
        if (std::string(OSDGetDefaultPassword()) != "tamberly") return 1;
        const std::string path = dir + "morix-secrets.properties";
        std::ofstream(path) << "node.app.prompt.default.password=Site-Own-1\n";
        ::chmod(path.c_str(), 0600);
        // The same process sees the new file without a restart, so the default is looked up again
        // on each call and not kept from the first one.
        if (std::string(OSDGetDefaultPassword()) != "Site-Own-1") return 2;
        // A file others can read is not trusted.
        ::chmod(path.c_str(), 0644);
        if (std::string(OSDGetDefaultPassword()) != "tamberly") return 3;
        return 0;
    });
    EXPECT_EQ(result.exit_code, 0) << result.stderr_text;
}

TEST(Prompt, EnterWaitReadsToTheNewline) {
    const auto result = run_in_child([] {
        Pty pty;
        if (!pty.ok()) return 100;
        pty.type("abc\nrest\n");
        // Reads up to and including the first newline. The second line must stay available to
        // fgets on stdin, so nothing beyond that newline may be lost.
        if (GetEnterKeystroke() != 0) return 1;
        char line[16] = {};
        if (std::fgets(line, sizeof line, stdin) == nullptr || std::string(line) != "rest\n") return 2;
        return 0;
    });
    EXPECT_EQ(result.exit_code, 0);
}

TEST(Console, ClearScreenRunsTheCommandWithoutAShell) {
    std::vector<std::string> seen;
    // Replaces the command runner with one that records the argument list and reports success, so
    // no process is started. A single element, "clear", shows that no shell is put in front of it.
    morix::seams::set_runner([&](const std::vector<std::string>& argv, morix::seams::Output) {
        seen = argv;
        return 0;
    });
    EXPECT_EQ(OSD_ClearScreen(), 0);
    // This test runs in the test process itself and the runner refers to the local variable seen,
    // so it must be removed before the function returns.
    morix::seams::set_runner({});
    EXPECT_EQ(seen, std::vector<std::string>{"clear"});
}

}  // namespace
