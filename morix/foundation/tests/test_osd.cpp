// Terminal control and masked prompts, with a pseudo-terminal as standard
// input of a child process.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <string>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "brenik/paths.h"
#include "brenik/testing/child.h"
#include "morix/logmessage.h"
#include "morix/logmessage2.h"
#include "morix/osd.h"
#include "morix/print.h"
#include "morix/seams.h"
#include "morix/tuvoprefs.h"

namespace {

using brenik::testing::run_in_child;
using namespace std::chrono_literals;

// A pseudo-terminal whose slave side becomes standard input.
class Pty {
public:
    Pty()
    {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
        const int slave = ::open(::ptsname(master_), O_RDWR | O_NOCTTY);
        if (slave < 0) return;
        ok_ = ::dup2(slave, 0) == 0;
        ::close(slave);
    }
    ~Pty()
    {
        if (master_ >= 0) ::close(master_);
    }
    bool ok() const { return ok_; }

    termios attributes() const
    {
        termios t{};
        ::tcgetattr(0, &t);
        return t;
    }
    bool echo_off() const
    {
        termios t{};
        return ::tcgetattr(master_, &t) == 0 && (t.c_lflag & ECHO) == 0;
    }
    // Waits (real time, bounded) until the reader has switched echo off.
    bool wait_echo_off() const
    {
        for (int i = 0; i < 5000; ++i) {
            if (echo_off()) return true;
            std::this_thread::sleep_for(1ms);
        }
        return false;
    }
    void type(const std::string& keys) const { (void)!::write(master_, keys.data(), keys.size()); }
    // What the terminal shows: echoed input, if any.
    std::string shown() const
    {
        std::string text;
        const int flags = ::fcntl(master_, F_GETFL);
        ::fcntl(master_, F_SETFL, flags | O_NONBLOCK);
        char buffer[256];
        for (ssize_t n; (n = ::read(master_, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
        ::fcntl(master_, F_SETFL, flags);
        return text;
    }

private:
    int master_ = -1;
    bool ok_ = false;
};

// The console sink's output, seen by the keyboard feeder below.
std::atomic<int> g_shown_count{0};
std::string g_shown;
void count_shown(int, const char* text)
{
    g_shown += text;
    ++g_shown_count;
}

// Types one key per getkey(): each key but the last makes the prompt show
// something, after which the next getkey() switches echo off again.
std::thread feed_keys(const Pty& pty, const std::string& keys)
{
    return std::thread([&pty, keys] {
        for (std::size_t i = 0; i < keys.size(); ++i) {
            const int before = g_shown_count.load();
            if (!pty.wait_echo_off()) return;
            pty.type(std::string(1, keys[i]));
            if (i + 1 == keys.size()) return;
            for (int w = 0; w < 5000 && g_shown_count.load() == before; ++w) std::this_thread::sleep_for(1ms);
        }
    });
}

void enable_tool_log()
{
    InitializeLogMessageFile();
    gTraceLevel = 0xF;
    SetCoreEnableDebugMessage(1);
}

std::string read_log()
{
    std::string text;
    if (std::FILE* f = std::fopen(brenik::paths::resolve(messagesfile).c_str(), "r")) {
        for (int c; (c = std::fgetc(f)) != EOF;) text.push_back(static_cast<char>(c));
        std::fclose(f);
    }
    return text;
}

TEST(Terminal, RawAndCbreakModesAndRestore)
{
    const auto result = run_in_child([] {
        Pty pty;
        if (!pty.ok()) return 100;
        const termios original = pty.attributes();
        if ((original.c_lflag & (ECHO | ICANON)) != (ECHO | ICANON)) return 101;

        if (set_tty_raw() != 0) return 1;
        termios t = pty.attributes();
        if (t.c_lflag & (ECHO | ICANON | IEXTEN | ISIG)) return 2;
        if (t.c_iflag & (BRKINT | ICRNL | INPCK | ISTRIP | IXON)) return 3;
        if ((t.c_cflag & CSIZE) != CS8 || (t.c_cflag & PARENB) || (t.c_oflag & OPOST)) return 4;
        if (t.c_cc[VMIN] != 1 || t.c_cc[VTIME] != 0) return 5;
        if (set_tty_cooked() != 0) return 6;
        t = pty.attributes();
        if (t.c_lflag != original.c_lflag || t.c_iflag != original.c_iflag || t.c_oflag != original.c_oflag) return 7;
        if (set_tty_cooked() != 0) return 8;  // nothing to undo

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

TEST(Terminal, WithoutATerminalTheModesFail)
{
    const auto result = run_in_child([] {
        const int null_fd = ::open("/dev/null", O_RDONLY);
        ::dup2(null_fd, 0);
        if (get_terminfo() != -1 || set_tty_raw() != -1 || set_tty_cbreak() != -1) return 1;
        if (getkey() != -1) return 2;
        return 0;
    });
    EXPECT_EQ(result.exit_code, 0);
}

TEST(Terminal, KbhitAndKeyReads)
{
    const auto result = run_in_child([] {
        Pty pty;
        if (!pty.ok()) return 100;
        if (get_terminfo() != 0) return 1;
        if (kbhit() != 0) return 2;
        pty.type("k");
        int ready = 0;
        for (int i = 0; i < 5000 && (ready = kbhit()) == 0; ++i) std::this_thread::sleep_for(1ms);
        if (ready != 1) return 3;
        if (kb_getc() != 'k') return 4;
        pty.type("w");
        if (kb_getc_w() != 'w') return 5;
        restore_terminfo();
        return 0;
    });
    EXPECT_EQ(result.exit_code, 0);
}

TEST(Terminal, KbhitOnAClosedDescriptorEndsTheProcess)
{
    const auto result = run_in_child([] {
        ::close(0);
        kbhit();
        return 0;
    });
    EXPECT_EQ(result.exit_code, 1);
}

TEST(Terminal, GetkeyReadsWithoutEchoAndRestores)
{
    const auto result = run_in_child([] {
        Pty pty;
        if (!pty.ok()) return 100;
        const termios original = pty.attributes();
        std::thread feeder([&] {
            if (pty.wait_echo_off()) pty.type("q");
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

TEST(Prompt, MaskedInputWithBackspace)
{
    const auto result = run_in_child([] {
        Pty pty;
        if (!pty.ok()) return 100;
        enable_tool_log();
        zefxSetCaptureHook(count_shown);
        char name[16] = {};
        std::thread feeder = feed_keys(pty, "ab\bc\n");
        char* got = getUserName(name, sizeof name);
        feeder.join();
        if (got != name || std::string(name) != "ac") return 1;
        if (g_shown != "**\b \b*\n") return 2;
        if (pty.shown().find_first_of("abc") != std::string::npos) return 3;
        if (read_log().find("User Name is ac") == std::string::npos) return 4;
        return 0;
    });
    EXPECT_EQ(result.exit_code, 0) << result.stderr_text;
}

TEST(Prompt, InputIsCutToTheBuffer)
{
    const auto result = run_in_child([] {
        Pty pty;
        if (!pty.ok()) return 100;
        zefxSetCaptureHook(count_shown);
        char name[4] = {};
        std::thread feeder = feed_keys(pty, "abcd\n");
        // The fourth key shows nothing, so the feeder waits out its bound
        // before the Enter; the prompt must still end at the Enter.
        getUserName(name, sizeof name);
        feeder.join();
        return std::string(name) == "abc" ? 0 : 1;
    });
    EXPECT_EQ(result.exit_code, 0);
}

TEST(Prompt, EmptyAnswersGiveTheDefaultsAndNoPasswordIsLogged)
{
    const auto result = run_in_child([] {
        Pty pty;
        if (!pty.ok()) return 100;
        enable_tool_log();
        char user[16] = {};
        std::thread feeder = feed_keys(pty, "\n");
        getUserName(user, sizeof user);
        feeder.join();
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
        if (log.find("tamberly") != std::string::npos || log.find("s3cr") != std::string::npos) return 5;
        if (log.find("Password") != std::string::npos) return 6;
        return 0;
    });
    EXPECT_EQ(result.exit_code, 0) << result.stderr_text;
}

TEST(Prompt, TheInstallationsSecretsFileGivesTheDefaultPassword)
{
    const auto result = run_in_child([] {
        const std::string dir = brenik::paths::resolve("/opt/osd-install") + "/";
        brenik::paths::make_dirs(dir, false);
        TUVOSetInstallationDir(dir.c_str());
        if (std::string(OSDGetDefaultPassword()) != "tamberly") return 1;
        const std::string path = dir + "morix-secrets.properties";
        std::ofstream(path) << "node.app.prompt.default.password=Site-Own-1\n";
        ::chmod(path.c_str(), 0600);
        if (std::string(OSDGetDefaultPassword()) != "Site-Own-1") return 2;
        // A file others can read is not trusted.
        ::chmod(path.c_str(), 0644);
        if (std::string(OSDGetDefaultPassword()) != "tamberly") return 3;
        return 0;
    });
    EXPECT_EQ(result.exit_code, 0) << result.stderr_text;
}

TEST(Prompt, EnterWaitReadsToTheNewline)
{
    const auto result = run_in_child([] {
        Pty pty;
        if (!pty.ok()) return 100;
        pty.type("abc\nrest\n");
        if (GetEnterKeystroke() != 0) return 1;
        char line[16] = {};
        if (std::fgets(line, sizeof line, stdin) == nullptr || std::string(line) != "rest\n") return 2;
        return 0;
    });
    EXPECT_EQ(result.exit_code, 0);
}

TEST(Console, ClearScreenRunsTheCommandWithoutAShell)
{
    std::vector<std::string> seen;
    morix::seams::set_runner([&](const std::vector<std::string>& argv, morix::seams::Output) {
        seen = argv;
        return 0;
    });
    EXPECT_EQ(OSD_ClearScreen(), 0);
    morix::seams::set_runner({});
    EXPECT_EQ(seen, std::vector<std::string>{"clear"});
}

}  // namespace
