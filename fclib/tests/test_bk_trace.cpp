// The debug trace as a user of the library sees it: BK_FCAPI_DEBUG read at
// each open, lines on standard error, the stamped debug log, and the traced
// entry points. Each test runs in a child (the mask is process-wide).
#include "bksdm/sd_api.h"

#include "brenik/paths.h"
#include "brenik/testing/child.h"
#include "brenik/testing/hostile_paths.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using brenik::testing::ChildResult;
using brenik::testing::run_in_child;

// The tests look for the log where the resolver puts this path, not at the literal one.
std::string log_path() { return brenik::paths::resolve("/var/tmp/libbksdm.log"); }

// A file that cannot be opened gives an empty string, the same as an empty file. Callers that must
// tell the two apart need a separate access() check.
std::string read_text(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Drops the newlines, and a final newline adds no empty entry: "a\nb\n" gives two lines.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// Opens port 0 with the mask in the environment (or none), calls a traced
// entry point and an operation that fails, and closes again.
ChildResult run_session(const char* mask) {
    // Exit codes 1 to 4 tell which step went wrong, and 0 means that the library answered as
    // expected throughout. The environment is changed inside the child, so the test process keeps
    // its own.
    return run_in_child([mask] {
        if (mask != nullptr)
            ::setenv("BK_FCAPI_DEBUG", mask, 1);
        else
            ::unsetenv("BK_FCAPI_DEBUG");
        int handle = 0;
        if (SDOpenDevice(0, &handle) != 0) return 1;
        // The result is ignored because the call is made for its entry and exit lines.
        SDVerifyHbaNVRam(handle, 0);
        int missing = 0;
        if (SDOpenDevice(100000, &missing) != SD_ERR_DEVICE_NOT_FOUND) return 2;
        if (SDGetAen(9999, nullptr, 0, nullptr) != SD_ERR_INVALID_HANDLE) return 3;
        return SDCloseDevice(handle) == 0 ? 0 : 4;
    });
}

TEST(TraceOutput, UnsetVariableWritesNothingEvenForFailures) {
    const ChildResult r = run_session(nullptr);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.stderr_text, "");
    EXPECT_EQ(r.stdout_text, "");
    // A nonzero result from access() means that the log does not exist, so this also catches a log
    // that was created but left empty.
    EXPECT_NE(::access(log_path().c_str(), F_OK), 0);
}

// 6 is 4 + 2. Mask 7 in the next test adds bit 1, and that bit is what brings in the log file.
TEST(TraceOutput, MaskSixTracesToStandardErrorOnly) {
    const ChildResult r = run_session("6");
    EXPECT_EQ(r.exit_code, 0);
    // Searched for as one string, so the exit line must follow the entry line directly. The 1 in
    // parentheses is the handle that opening port 0 returned.
    EXPECT_NE(r.stderr_text.find("SDVerifyHbaNVRam(1): entered.\nSDVerifyHbaNVRam(1): exiting. ret=20000066h\n"),
              std::string::npos)
        << r.stderr_text;
    EXPECT_EQ(r.stdout_text, "");
    EXPECT_NE(::access(log_path().c_str(), F_OK), 0);
}

TEST(TraceOutput, MaskSevenAlsoAppendsStampedLinesToThePrivateLog) {
    const ChildResult r = run_session("7");
    EXPECT_EQ(r.exit_code, 0);
    const std::vector<std::string> err = lines_of(r.stderr_text);
    const std::vector<std::string> log = lines_of(read_text(log_path()));
    // Without this check, two empty outputs would have equal sizes and the test would pass without
    // comparing a line.
    ASSERT_FALSE(err.empty());
    ASSERT_EQ(log.size(), err.size());
    // Matches a prefix such as "Jan 05 13:07:59: ". What follows it in the log must equal the
    // standard error line at the same position.
    const std::regex stamp(
        "^(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [0-3][0-9] [0-2][0-9]:[0-5][0-9]:[0-6][0-9]: ");
    for (std::size_t i = 0; i < log.size(); ++i) {
        std::smatch m;
        ASSERT_TRUE(std::regex_search(log[i], m, stamp)) << log[i];
        EXPECT_EQ(log[i].substr(m.length()), err[i]);
    }
    struct stat st {};
    ASSERT_EQ(::stat(log_path().c_str(), &st), 0);
    // The mask removes the file type bits, leaving read and write for the owner and nothing for
    // others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A second session appends.
    EXPECT_EQ(run_session("7").exit_code, 0);
    // Both sessions make the same calls and so write the same number of lines; a log truncated at
    // open would still hold the count of one session.
    EXPECT_EQ(lines_of(read_text(log_path())).size(), 2 * log.size());
}

struct TracedCall {
    const char* name;
    // Takes just the handle, so entry points with different parameter lists can run through one
    // loop.
    std::function<SDStatusCode(int)> call;
};

TEST(TraceOutput, NotSupportedEntryPointsTraceEntryAndExit) {
    const std::vector<TracedCall> calls = {
        {"SDVerifyHbaNVRam", [](int d) { return SDVerifyHbaNVRam(d, 0); }},
        {"SDVerifyHbaState", [](int d) { return SDVerifyHbaState(d, 1); }},
        {"SDGetMPIFwDump", [](int d) { return SDGetMPIFwDump(d, 0, nullptr, 0); }},
        {"SDGetHbaTargetLunMaskFC", [](int d) { return SDGetHbaTargetLunMaskFC(d, 0, nullptr, 0, nullptr, 0); }},
        {"SDUpdateHbaTargetLunMaskFC", [](int d) { return SDUpdateHbaTargetLunMaskFC(d, 0, nullptr, 0, nullptr, 0); }},
    };
    for (const auto& c : calls) {
        const ChildResult r = run_in_child([&] {
            ::setenv("BK_FCAPI_DEBUG", "2", 1);
            int handle = 0;
            // The open writes trace lines of its own. The marker printed after it lets the parent
            // cut them off and compare exactly what the tested call wrote.
            SDOpenDevice(0, &handle);  // reads the mask
            std::fflush(stderr);
            std::fputs("--\n", stderr);
            // Nothing is looked up: an unknown handle is traced the same way.
            return c.call(7) == SD_ERR_NOT_SUPPORTED ? 0 : 1;
        });
        EXPECT_EQ(r.exit_code, 0) << c.name;
        const std::string name = c.name;
        const std::string tail = r.stderr_text.substr(r.stderr_text.rfind("--\n") + 3);
        // The 7 is the handle passed above, and 20000066h is SD_ERR_NOT_SUPPORTED in hexadecimal.
        EXPECT_EQ(tail, name + "(7): entered.\n" + name + "(7): exiting. ret=20000066h\n");
    }
}

TEST(TraceOutput, CheckHandleTracesAndAnswersNothing) {
    const ChildResult r = run_in_child([] {
        ::setenv("BK_FCAPI_DEBUG", "2", 1);
        int handle = 0;
        SDOpenDevice(0, &handle);
        std::fputs("--\n", stderr);
        // check_handle returns a pointer and not a status, and its exit line has no "ret=" part.
        return check_handle(12) == nullptr ? 0 : 1;
    });
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.stderr_text.substr(r.stderr_text.rfind("--\n") + 3),
              "check_handle(12): entered.\ncheck_handle(12): exiting.\n");
}

// Whatever stands at the log path that is not a regular file of this user
// is left alone: no link followed, no FIFO blocking, no foreign file
// written. Standard error still gets the lines.
TEST(TraceOutput, LogPathThatIsNotOurRegularFileIsNotWritten) {
    for (const auto& c : brenik::testing::hostile_paths()) {
        // Second path handed to prepare(), where a followed link would show up. Both paths are
        // emptied before each case; unlink() does not remove a directory, hence the rmdir() as
        // well.
        const std::string other = brenik::paths::resolve("/tmp/elsewhere.log");
        ::unlink(log_path().c_str());
        ::rmdir(log_path().c_str());
        ::unlink(other.c_str());
        if (!c.prepare(log_path(), other)) {
            // Reported as a failure without ending the test, so the remaining cases still run.
            ADD_FAILURE() << c.name << ": cannot prepare (not root?)";
            continue;
        }
        // lstat() describes the object at the log path itself; stat() would follow a symlink and
        // describe its target.
        struct stat before {};
        ::lstat(log_path().c_str(), &before);
        const ChildResult r = run_session("7");
        // An unusable log path must not change the result of a library call. That the child ended
        // at all shows that it did not block on the path.
        EXPECT_EQ(r.exit_code, 0) << c.name;
        EXPECT_NE(r.stderr_text.find("SDVerifyHbaNVRam(1): entered."), std::string::npos) << c.name;
        struct stat after {};
        // The object must still be there: removing it and creating a new log is not allowed
        // either.
        ASSERT_EQ(::lstat(log_path().c_str(), &after), 0) << c.name;
        EXPECT_EQ(after.st_mode, before.st_mode) << c.name;
        EXPECT_EQ(after.st_size, before.st_size) << c.name;
        EXPECT_EQ(read_text(other), "") << c.name;
        // read_text() returns "" for a missing file too, so the check above cannot tell whether
        // the link's target was created. This one can.
        if (std::string(c.name) == "dangling symlink") {
            EXPECT_NE(::access(other.c_str(), F_OK), 0);
        }
    }
}

}  // namespace
