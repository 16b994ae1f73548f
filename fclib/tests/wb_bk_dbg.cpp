// The trace's line buffer, number forms, dump tables, log stamps and the
// debug semaphore, each in a child process (the mask is process-wide).
#include "bk_dbg.h"
#include "bk_event.h"

#include "brenik/paths.h"
#include "brenik/testing/child.h"
#include "brenik/testing/clock.h"
#include "brenik/timeseam.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <sys/sem.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using brenik::testing::ChildResult;
using brenik::testing::run_in_child;
using namespace std::chrono_literals;

// Runs `body` in a child with BK_FCAPI_DEBUG set to `mask` and read.
ChildResult traced(const char* mask, const std::function<void()>& body) {
    // The environment is changed inside the child, so neither variable reaches the test process or
    // the next case.
    return run_in_child([&] {
        ::setenv("BK_FCAPI_DEBUG", mask, 1);
        ::setenv("TZ", "UTC", 1);
        // The mask is read from the environment here, so the variable must be set before this
        // call, and the body must run after it. The fixed time zone makes the expected log stamps
        // the same on every host.
        bkfcapi_set_debug_level();
        body();
        return 0;
    });
}

std::string log_path() { return brenik::paths::resolve("/var/tmp/libbksdm.log"); }

// A file that can't be opened reads as an empty string, so a missing log shows up as a failed
// comparison with the expected text and not as a crash.
std::string read_text(const std::string& path) {
    std::string out;
    if (FILE* f = std::fopen(path.c_str(), "r")) {
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
        std::fclose(f);
    }
    return out;
}

struct PrintCase {
    std::uint64_t number;
    std::uint8_t radix;
    const char* expected;
};

TEST(TraceNumbers, PrintedInTheTraceForm) {
    // Hexadecimal digits are upper case without leading zeros, and the h suffix starts at ten: 9
    // prints as 9, but 10 prints as Ah. Radix 10 and radix 2 get no suffix.
    const std::vector<PrintCase> cases = {
        {0x20000066, 16, "f: n=20000066h\n"},
        {9, 16, "f: n=9\n"},
        {10, 16, "f: n=Ah\n"},
        {0, 16, "f: n=0\n"},
        {0xFFFFFFFFFFFFFFFFull, 16, "f: n=FFFFFFFFFFFFFFFFh\n"},
        {1234, 10, "f: n=1234\n"},
        {5, 2, "f: n=101\n"},
    };
    for (const auto& c : cases) {
        // The last argument, 1, ends the line, which is what gets it written. Mask 2 sends it to
        // standard error, where the child's output is caught.
        const ChildResult r = traced("2", [&] { bkfcapi_dbg_print("f", ": n=", c.number, c.radix, 1); });
        EXPECT_EQ(r.stderr_text, c.expected) << c.number << " radix " << int(c.radix);
    }
}

TEST(TraceLines, PartsJoinUntilALineEndAndTextIsVerbatim) {
    const ChildResult r = traced("2", [] {
        // Radix 0 means that no number is printed. If the 0 before it were printed, the joined
        // line would read f(30): and not f(3):.
        bkfcapi_dbg_print("f", "(3", 0, 0, 0);
        // A null first part continues the line begun by the call before. The percent signs must
        // come out unchanged, which fails if the text is ever used as a format string.
        bkfcapi_dbg_print(nullptr, "): 100%s %d%%", 0, 0, 1);
        bkfcapi_dbg_print("g", ": no line end", 0, 0, 0);
    });
    // The unfinished line stays in the buffer and is never written.
    EXPECT_EQ(r.stderr_text, "f(3): 100%s %d%%\n");
}

TEST(TraceLines, HandleAndPlainTracersFollowTheirMask) {
    // Mask 4 lets the two error lines through to standard error although bit 2 is clear, and drops
    // the info and event lines.
    const ChildResult r = traced("4", [] {
        // The handle tracer puts the handle after an opening parenthesis, so the text has to bring
        // the closing one. The number follows the text in the given radix.
        bk_trace_handle(bk::kDbgError, "SDGetAen", 3, "): exiting. ret=", 0x20000073, 16);
        bk_trace_handle(bk::kDbgInfo, "SDGetAen", 3, "): entered.");
        bk_trace(bk::kDbgError, "bkfcapi_load_lib", ": get hba count failed.");
        bk_trace(bk::kDbgEvent, "bkfcapi_event_thread", ", no new events.");
    });
    EXPECT_EQ(r.stderr_text, "SDGetAen(3): exiting. ret=20000073h\nbkfcapi_load_lib: get hba count failed.\n");
}

TEST(TraceLines, LongLinesAreSplitAfter251Characters) {
    struct SplitCase {
        std::size_t length;
        std::vector<std::size_t> lines;
    };
    // A split happens when a character follows the 251st, not when the 251st is stored: 251
    // characters give one line with no empty line after it, 252 give 251 and 1, and 600 give 251,
    // 251 and 98.
    const std::vector<SplitCase> cases = {
        {300, {251, 49}}, {250, {250}}, {251, {251}}, {252, {251, 1}}, {600, {251, 251, 98}}};
    for (const auto& c : cases) {
        std::string text;
        // 251 is not a multiple of 26, so the second line starts at r and not at a. A character
        // lost or repeated at the split shifts the rest of the text and fails the comparison.
        for (std::size_t i = 0; i < c.length; ++i) text.push_back(static_cast<char>('a' + i % 26));
        const ChildResult r = traced("2", [&] { bkfcapi_dbg_print(nullptr, text.c_str(), 0, 0, 1); });
        std::string expected;
        std::size_t at = 0;
        for (std::size_t n : c.lines) {
            expected += text.substr(at, n) + "\n";
            at += n;
        }
        EXPECT_EQ(r.stderr_text, expected) << c.length;
    }
}

struct DumpCase {
    std::uint8_t bits;
    std::vector<std::uint8_t> bytes;
    std::string header;
    // Number of dashes in the rule, which is the length of the header without its line end. The
    // 64-bit header ends in a bare 8 with no h, hence 35 and not 36.
    std::size_t rule;
    std::string rows;
};

TEST(TraceDump, TablesLineUpForEveryElementSize) {
    // Lays the values out low byte first, whatever the byte order of the host: 0x1234 with width 2
    // becomes 34 12.
    auto le = [](std::initializer_list<std::uint64_t> values, std::size_t width) {
        std::vector<std::uint8_t> out;
        for (std::uint64_t v : values)
            for (std::size_t b = 0; b < width; ++b) out.push_back(static_cast<std::uint8_t>(v >> (8 * b)));
        return out;
    };
    // Header labels are byte offsets, so 16-bit columns count 0, 2, 4. A cell has room for all
    // digits of the element, one place for the h and two spaces between cells, which makes 5
    // characters per byte column. A row of 16 bytes ends at its last value, while a shorter last
    // row keeps the two spaces.
    const std::vector<DumpCase> cases = {
        // The four bytes 00 0A 10 FF: one partial row.
        {8,
         {0x00, 0x0A, 0x10, 0xFF},
         " 0    1    2    3    4    5    6    7    8    9    Ah   Bh   Ch   Dh   Eh   Fh\n",
         78,
         " 0    Ah  10h  FFh  \n"},
        // Seventeen bytes: a full row ends at its last value, then one more.
        {8,
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 0x7F},
         " 0    1    2    3    4    5    6    7    8    9    Ah   Bh   Ch   Dh   Eh   Fh\n",
         78,
         " 1    2    3    4    5    6    7    8    9    Ah   Bh   Ch   Dh   Eh   Fh  10h\n7Fh  \n"},
        {16, le({0, 0xA, 0x1234, 0xFFFF}, 2), "   0      2      4      6      8      Ah     Ch     Eh\n", 54,
         "   0      Ah  1234h  FFFFh  \n"},
        {32, le({1, 0x10, 0xDEADBEEF, 0}, 4), "       0          4          8          Ch\n", 42,
         "       1         10h  DEADBEEFh         0\n"},
        {64, le({0x123456789ABCDEF0ull, 7, 0xFF}, 8), "               0                  8\n", 35,
         "123456789ABCDEF0h                 7\n              FFh  \n"},
    };
    for (const auto& c : cases) {
        // The dump takes a count of elements, not bytes: the 16-bit case passes 8 bytes as 4
        // elements.
        const ChildResult r =
            traced("2", [&] { bkfcapi_dbg_dump("Title:", c.bytes.data(), c.bits, c.bytes.size() / (c.bits / 8)); });
        const std::string rule(c.rule, '-');
        EXPECT_EQ(r.stderr_text, "Title:\n" + c.header + rule + "\n" + c.rows + rule + "\n") << int(c.bits);
    }
}

TEST(TraceDump, UnknownElementSizePrintsNothing) {
    const std::uint8_t bytes[4] = {1, 2, 3, 4};
    // 12 bits matches none of the element sizes in the table test. Even the title must be held
    // back, so the size has to be checked before the first line is written.
    const ChildResult r = traced("2", [&] { bkfcapi_dbg_dump("Title:", bytes, 12, 4); });
    EXPECT_EQ(r.stderr_text, "");
}

// Mask 0x1: the same lines go to the log, each one stamped with the seam's
// local time (the virtual clock starts at 2023-11-14 22:13:20 UTC).
TEST(TraceLog, EachLogLineIsStampedAndStandardErrorIsNot) {
    // Mask 3 is bit 1 for the log plus bit 2 for standard error, so one run yields both forms of
    // the same lines. The virtual clock is turned on before the first print because the stamps are
    // compared exactly.
    const ChildResult r = traced("3", [] {
        brenik::timeseam::enable_virtual();
        bkfcapi_dbg_print("f", "(1", 0, 0, 0);
        bkfcapi_dbg_print(nullptr, "): one", 0, 0, 1);
        // 61 seconds carry 22:13:20 over a minute boundary to 22:14:21, so a stamp kept from the
        // first line would show.
        brenik::timeseam::advance(61s);
        bk_trace(bk::kDbgInfo, "g", ": two");
        const std::uint8_t bytes[2] = {0xA, 0xB};
        bkfcapi_dbg_dump("dump:", bytes, 8, 2);
    });
    const std::string header = " 0    1    2    3    4    5    6    7    8    9    Ah   Bh   Ch   Dh   Eh   Fh\n";
    const std::string rule(78, '-');
    EXPECT_EQ(r.stderr_text, "f(1): one\ng: two\ndump:\n" + header + rule + "\n Ah   Bh  \n" + rule + "\n");
    const std::string log = read_text(log_path());
    // The two joined parts of the first line share one stamp. The dump gets five, one each for the
    // title, header, rule, row and closing rule.
    EXPECT_EQ(log,
              "Nov 14 22:13:20: f(1): one\n"
              "Nov 14 22:14:21: g: two\n"
              "Nov 14 22:14:21: dump:\n"
              "Nov 14 22:14:21: " +
                  header + "Nov 14 22:14:21: " + rule + "\n" +
                  "Nov 14 22:14:21:  Ah   Bh  \n"
                  "Nov 14 22:14:21: " +
                  rule + "\n");
    struct stat st {};
    ASSERT_EQ(::stat(log_path().c_str(), &st), 0);
    // The mask strips the file type bits from st_mode. What remains must be read and write for the
    // owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(TraceLog, WithoutTheFileBitNothingIsLogged) {
    // Mask 6 is bits 2 and 4 with the file bit 1 clear. The log must not even be created, so this
    // check needs a path where no earlier run left a file.
    const ChildResult r = traced("6", [] { bk_trace(bk::kDbgInfo, "g", ": two"); });
    EXPECT_EQ(r.stderr_text, "g: two\n");
    EXPECT_NE(::access(log_path().c_str(), F_OK), 0);
}

TEST(TraceLog, UnsetVariableLeavesTheTraceOff) {
    const ChildResult r = run_in_child([] {
        ::unsetenv("BK_FCAPI_DEBUG");
        bkfcapi_set_debug_level();
        bk_trace(bk::kDbgError, "g", ": failure");
        bkfcapi_dbg_print("f", ": x", 1, 16, 1);
        // The parent can't see the child's globals, so the child compares them itself and reports
        // through its exit code. A semaphore id of -1 shows that none was obtained while the trace
        // is off.
        return bk_debug == 0 && api_dbg_sem_id == -1 ? 0 : 1;
    });
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.stderr_text, "");
    EXPECT_NE(::access(log_path().c_str(), F_OK), 0);
}

TEST(TraceLog, HexadecimalMaskWithPrefix) {
    const ChildResult r = run_in_child([] {
        ::setenv("BK_FCAPI_DEBUG", "0x1e", 1);
        bkfcapi_set_debug_level();
        // 0x1e is 30. A parser that stopped at the x would leave 0, and one that dropped the
        // hexadecimal digits would leave 1.
        return bk_debug == 0x1e ? 0 : 1;
    });
    EXPECT_EQ(r.exit_code, 0);
}

// Another process holding the debug semaphore delays a print by at most the
// wait limit; then the line is printed unlocked.
TEST(TraceSemaphore, HeldElsewherePastTheLimitPrintsUnlocked) {
    // The virtual clock is enabled before either child is started, so that both of them and the
    // test work on the same clock.
    brenik::timeseam::enable_virtual();
    // One pipe tells the test that the semaphore is held, the other keeps the holder alive until
    // the test has finished with it.
    int ready[2];
    int release[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    brenik::testing::Child holder([&] {
        const int id = bkfcapi_sem_get(bk::kDebugSemKey);
        // Each failing step of the holder has its own exit code, so the last check of the test
        // tells which one went wrong.
        if (id < 0 || bkfcapi_sem_wait(id) != 0) return 1;
        char c = 1;
        if (::write(ready[1], &c, 1) != 1) return 2;
        return ::read(release[0], &c, 1) == 1 ? 0 : 3;  // SEM_UNDO releases it at exit
    });
    char c = 0;
    // Blocks until the holder owns the semaphore. Were the printer started earlier, it could take
    // the semaphore first and print without waiting.
    ASSERT_EQ(::read(ready[0], &c, 1), 1);

    brenik::testing::Child printer([] {
        ::setenv("BK_FCAPI_DEBUG", "2", 1);
        bkfcapi_set_debug_level();
        // Without a semaphore id there is nothing to wait for, and the test would prove nothing.
        if (api_dbg_sem_id < 0) return 1;
        const std::int64_t start = brenik::timeseam::steady_ns();
        bk_trace(bk::kDbgInfo, "f", ": waited");
        const std::int64_t waited = brenik::timeseam::steady_ns() - start;
        // Code 2 means that the line came out before the full limit had passed on the virtual
        // clock.
        return waited >= std::chrono::nanoseconds(bk::kDebugSemWait).count() ? 0 : 2;
    });
    // Once the printer waits for the semaphore, the shared clock moves on by
    // the limit and the printer gives up.
    brenik::testing::settle([&] { return brenik::timeseam::process_asleep(printer.pid()); });
    // Advancing before the printer sleeps could move the clock ahead of its start time, and the
    // printer would then wait for a further limit that nobody supplies.
    brenik::timeseam::advance(bk::kDebugSemWait);
    // The bounded check comes before wait() so that a printer that never gives up fails the test
    // and does not hang it.
    ASSERT_TRUE(brenik::testing::process_ends_within(printer.pid(), brenik::testing::kClockGuard));
    const ChildResult r = printer.wait();
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.stderr_text, "f: waited\n");
    // The holder is released only after the printer's result is in, so the semaphore was taken
    // during the whole wait.
    ASSERT_EQ(::write(release[1], &c, 1), 1);
    EXPECT_EQ(holder.wait().exit_code, 0);
}

}  // namespace
