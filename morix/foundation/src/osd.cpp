// Console and terminal control on standard input, and the masked prompts.
#include "morix/osd.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <sys/select.h>
#include <termios.h>
#include <unistd.h>

#include "brenik/timeseam.h"
#include "morix/logmessage.h"
#include "morix/print.h"
#include "seams.h"
#include "secrets.h"
#include "morix_boundary.h"
#include "osd_internal.h"

namespace {

constexpr int kStdin = 0;
constexpr int kBackspace = 8;
constexpr auto kKeyRetryPause = std::chrono::milliseconds(20);

// Changed by the set_tty functions after the terminal accepted the new settings; getkey switches
// modes for a moment without recording it here.
enum class TtyState { cooked = 0, raw = 1, cbreak = 2 };

// Terminal state of standard input, shared by the terminal functions.
struct TerminalState {
    termios termattr{};
    // The settings that restore_terminfo and set_tty_cooked write back. get_terminfo, set_tty_raw
    // and getkey each overwrite them with what is current at that time.
    termios save_termattr{};
    TtyState ttystate = TtyState::cooked;
    int ttysavefd = kStdin;
};
TerminalState g_tty;

constexpr std::string_view kDefaultUserName = "admin";
constexpr std::string_view kDefaultPassword = "tamberly";

int report_tcgetattr(int result) {
    BK_Unicode_DBGPrint("tcgetattr() returned %d for fildes=%d\n", result, kStdin);
    return -1;
}

int report_tcsetattr(int result) {
    BK_Unicode_DBGPrint("tcsetattr() returned %d for fildes=%d\n", result, kStdin);
    return -1;
}

// Makes a read wait for one byte with no timer. These two slots have this meaning when ICANON is
// off, so callers clear that flag as well.
void set_single_key(termios& attributes) {
    attributes.c_cc[VMIN] = 1;
    attributes.c_cc[VTIME] = 0;
}

// Copies `text` into the caller's zeroed buffer of `size` bytes.
void copy_out(char* output, int size, std::string_view text) {
    // Needs a size of at least 1, since the subtraction would wrap at 0; masked_prompt checks
    // this. Longer text is cut to leave room for the terminator.
    const std::size_t length = std::min(text.size(), static_cast<std::size_t>(size) - 1);
    std::memcpy(output, text.data(), length);
    output[length] = '\0';
}

using morix::osd::MaskedLine;
using morix::osd::read_masked;

template <typename Done>
char* masked_prompt(char* output, int size, std::string_view fallback, Done done) {
    if (output == nullptr || size < 1) return nullptr;
    const MaskedLine line = read_masked(static_cast<std::size_t>(size));
    // The fallback is used when nothing was entered, such as Enter pressed at once. The callback
    // then sees the finished, terminated buffer.
    copy_out(output, size, line.used ? std::string_view(line.text) : fallback);
    done(output);
    return output;
}

}  // namespace

namespace morix::osd {

namespace {

// The key source is a parameter so that the same editing rules serve getkey, which switches the
// terminal for each key, and getchar, for a terminal already switched.
template <typename NextKey>
MaskedLine read_masked_keys(std::size_t size, NextKey next_key) {
    std::string work(size, '\0');
    std::size_t position = 0;
    // The last cell stays zero, so the text has a terminator even when full. Further keys are
    // dropped without printing a star.
    const std::size_t limit = size - 1;
    for (int key; (key = next_key()) != '\n' && key != EOF && key != -1;) {
        if (key == kBackspace) {
            // The first cell is empty although position may have moved, because an unprintable
            // first key advances it without storing anything. No star was printed for that key, so
            // there is none to rub out.
            if (work[0] == '\0') {
                position = 0;
            } else if (position > 0) {
                // Steps back, overwrites the star with a blank and steps back again, as a
                // backspace alone would leave the star visible.
                zefxDiagnosticsPrint("\b");
                zefxDiagnosticsPrint(" ");
                zefxDiagnosticsPrint("\b");
                work[--position] = '\0';
            }
        } else if (position < limit) {
            if (std::isprint(key)) {
                work[position] = static_cast<char>(key);
                zefxDiagnosticsPrint("*");
            }
            // Unprintable keys move on too and leave a zero in their cell, which is where the text
            // ends: "ab", Tab, "cd" gives "ab".
            ++position;
        }
    }
    MaskedLine line;
    // Follows the position and not the text, so a lone control key counts as input with empty
    // text, while deleting all characters counts as none.
    line.used = position > 0;
    line.text.assign(work.c_str());  // up to the first terminator
    // What was typed may be a secret: no copy stays behind in freed memory.
    std::fill(work.begin(), work.end(), '\0');
    return line;
}

}  // namespace

MaskedLine read_masked(std::size_t size) { return read_masked_keys(size, getkey); }

MaskedLine read_masked_line(std::size_t size) {
    termios saved{};
    // When standard input is not a terminal, getkey in read_masked fails the same way with -1, so
    // the result is an unused, empty line.
    if (::tcgetattr(kStdin, &saved) < 0) return read_masked(size);
    termios keys = saved;
    keys.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    set_single_key(keys);
    // Without a flush: keys typed (or pasted) ahead belong to the line.
    if (::tcsetattr(kStdin, TCSANOW, &keys) < 0) return read_masked(size);
    // The terminal is switched once for the whole line, not for each key, and is put back before
    // returning. Signal keys still work because ISIG is left on.
    MaskedLine line = read_masked_keys(size, [] { return std::getchar(); });
    ::tcsetattr(kStdin, TCSANOW, &saved);
    return line;
}

}  // namespace morix::osd

extern "C" {

int OSD_ClearScreen(void) {
    return morix::at_c_boundary<morix::MinusOneOutcomes<int>>(
        [&]() -> int { return morix::seams::run_command({"clear"}); });
}

int get_terminfo(void) {
    const int result = ::tcgetattr(kStdin, &g_tty.termattr);
    if (result < 0) {
        BK_Unicode_DBGPrint("get_terminfo: return %d for fildes=%d\n", result, kStdin);
        return -1;
    }
    g_tty.save_termattr = g_tty.termattr;
    g_tty.ttysavefd = kStdin;
    return 0;
}

// Needs an earlier snapshot, such as the one get_terminfo takes. It leaves ttystate unchanged.
int restore_terminfo(void) {
    const int result = ::tcsetattr(kStdin, TCSANOW, &g_tty.save_termattr);
    if (result < 0) {
        BK_Unicode_DBGPrint("restore_tty: returns %d for fildes=%d\n", result, kStdin);
        return -1;
    }
    return 0;
}

int set_tty_raw(void) {
    int result = ::tcgetattr(kStdin, &g_tty.termattr);
    if (result < 0) return report_tcgetattr(result);
    g_tty.save_termattr = g_tty.termattr;
    g_tty.ttysavefd = kStdin;
    termios& t = g_tty.termattr;
    // With ISIG off, Ctrl-C arrives as an ordinary byte and no longer interrupts the program.
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | IEXTEN | ISIG);
    // With ICRNL off, the Enter key arrives as '\r', so code waiting for '\n' will not see it.
    t.c_iflag &= ~static_cast<tcflag_t>(BRKINT | ICRNL | INPCK | ISTRIP | IXON);
    // CSIZE is a mask covering several bits and must be cleared before CS8 is set.
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    t.c_cflag |= CS8;
    // Without output processing, '\n' moves down without returning to the first column.
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    set_single_key(t);
    result = ::tcsetattr(kStdin, TCSANOW, &t);
    if (result < 0) return report_tcsetattr(result);
    g_tty.ttystate = TtyState::raw;
    return 0;
}

// Does not store the previous settings in save_termattr, so going back with set_tty_cooked
// requires an earlier get_terminfo.
int set_tty_cbreak(void) {
    int result = ::tcgetattr(kStdin, &g_tty.termattr);
    if (result < 0) return report_tcgetattr(result);
    termios& t = g_tty.termattr;
    t.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    set_single_key(t);
    result = ::tcsetattr(kStdin, TCSANOW, &t);
    if (result < 0) return report_tcsetattr(result);
    g_tty.ttystate = TtyState::cbreak;
    return 0;
}

int set_tty_cooked(void) {
    if (g_tty.ttystate == TtyState::cooked) return 0;
    // TCSAFLUSH also discards input not yet read. On failure the state stays as it was, so the
    // call can be repeated.
    if (::tcsetattr(g_tty.ttysavefd, TCSAFLUSH, &g_tty.save_termattr) < 0) return -1;
    g_tty.ttystate = TtyState::cooked;
    return 0;
}

// Polls for input and leaves the terminal in cbreak mode, so the caller has to end with
// set_tty_cooked. A failing select ends the whole process.
int kbhit(void) {
    set_tty_cbreak();
    fd_set ready;
    FD_ZERO(&ready);
    FD_SET(kStdin, &ready);
    // A zero timeout makes select return at once; a null pointer would make it wait.
    timeval no_wait{0, 0};
    const int count = ::select(kStdin + 1, &ready, nullptr, nullptr, &no_wait);
    if (count < 0) {
        BK_Unicode_DBGPrint("select() failed in kbhit()\n");
        std::exit(1);
    }
    return count;
}

// 0 stands for no byte, end of input or an error. The unsigned type keeps byte 0xFF at 255 instead
// of turning it negative.
int kb_getc(void) {
    unsigned char c = 0;
    return ::read(kStdin, &c, 1) == 1 ? c : 0;
}

int kb_getc_w(void) {
    return morix::at_c_boundary<morix::ZeroOutcomes<int>>([&]() -> int {
        for (;;) {
            unsigned char c = 0;
            const ssize_t got = ::read(kStdin, &c, 1);
            if (got == 1) return c;
            if (got == 0) return 0;
            // An interrupted read is retried at once. A non-blocking input with nothing to read
            // pauses 20 ms between tries, which avoids a busy loop, while end of input or another
            // error gives 0.
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) return 0;
            brenik::timeseam::sleep_for(kKeyRetryPause);
        }
    });
}

// Reads one key without echo and restores the terminal before returning. Failures give -1, which
// read_masked_keys treats as the end of the line.
int getkey(void) {
    termios attributes{};
    const int result = ::tcgetattr(kStdin, &attributes);
    if (result < 0) {
        BK_Unicode_DBGPrint("get_terminfo: return %d for fildes=%d\n", result, kStdin);
        return -1;
    }
    g_tty.save_termattr = attributes;
    attributes.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG);
    set_single_key(attributes);
    // TCSAFLUSH drops terminal input typed before the switch, unlike read_masked_line, which keeps
    // it.
    if (::tcsetattr(kStdin, TCSAFLUSH, &attributes) < 0) {
        std::perror("getkey: can't change original settings");
        return -1;
    }
    const int c = std::getchar();
    if (::tcsetattr(kStdin, TCSAFLUSH, &g_tty.save_termattr) < 0) {
        std::perror("getkey: can't reset original settings");
        return -1;
    }
    return c;
}

int GetEnterKeystroke(void) {
    // Everything typed up to the Enter key belongs to this wait.
    for (int c; (c = std::getchar()) != '\n' && c != EOF;) {}
    return 0;
}

// data() is terminated here because the view covers a whole string literal. The caller must not
// free it.
const char* OSDGetDefaultUserName(void) { return kDefaultUserName.data(); }

// The one place the default password comes from: the installation's own
// when its root-only secrets file gives one, the built-in one otherwise
// (with a warning, never the value).
const char* OSDGetDefaultPassword(void) {
    return morix::at_c_boundary<morix::NullOutcomes<const char>>([&]() -> const char* {
        // Static so that the returned pointer outlives the call. Each call assigns it anew, which
        // can invalidate a pointer from an earlier one.
        static std::string password;
        if (auto configured = morix::secrets::read_value(morix::secrets::kPromptDefaultPassword)) {
            password = std::move(*configured);
        } else {
            TUVOLogMessage(MESSAGE_TYPE_WARNING,
                           "Prompt default: no installation secret configured, using the built-in one.");
            password = kDefaultPassword;
        }
        return password.c_str();
    });
}

char* getUserName(char* output, int size) {
    return morix::at_c_boundary<morix::NullOutcomes<char>>([&]() -> char* {
        return masked_prompt(output, size, OSDGetDefaultUserName(), [](const char* name) {
            // The Enter key was not echoed, so the line has to be ended here.
            zefxPrint("\n");
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "User Name is %s", name);
        });
    });
}

// Prints no line end after the input, unlike getUserName.
char* GetPassword(char* output, int size) {
    return morix::at_c_boundary<morix::NullOutcomes<char>>([&]() -> char* {
        // No default password could be had: no answer either.
        const char* fallback = OSDGetDefaultPassword();
        // Building a string_view from a null pointer is undefined, so this check must come before
        // masked_prompt.
        if (fallback == nullptr) return nullptr;
        // The password itself never reaches a log.
        return masked_prompt(output, size, fallback, [](const char*) {});
    });
}

}  // extern "C"
