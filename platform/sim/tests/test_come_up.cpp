// When the simulated driver comes up, what it says when it does not, and
// what the tools learn of that through the control interface.
#include "sim_test_util.h"

#include "brenik/files.h"
#include "brenik/paths.h"
#include "brenik/testing/child.h"

#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>

using namespace simtest;
using brenik::testing::run_in_child;

namespace {

// Opens both interfaces as the library does; the number of failed opens.
int open_both() { return (bksim::open_interface(kCna) != 0) + (bksim::open_interface(kFc) != 0); }

void close_both() {
    bksim::close_interface(kFc);
    bksim::close_interface(kCna);
}

// A state folder the driver cannot make keeps it down as a broken
// description does: both interfaces fail, one line, once per process.
TEST(ComeUp, UnusableStateFolderKeepsTheDriverDown) {
    const std::string good_root = brenik::paths::root();
    const std::string plain_file = brenik::paths::resolve("/tmp/plain-file");
    ASSERT_TRUE(brenik::files::write_atomic(plain_file, std::string_view("not a folder")));
    const std::string line = "bksim: cannot create " + plain_file + "/var/lib/bksim: Not a directory";
    const auto result = run_in_child([&] {
        ::setenv("BRENIK_ROOT", plain_file.c_str(), 1);
        int failures = 0;
        for (int i = 0; i < 3; ++i) failures += open_both();
        CHILD_CHECK(failures == 6);
        CHILD_CHECK(bksim::driver_failure() == line);
        // The tool's view says the same.
        try {
            (void)bksim::ports();
            return 2;
        } catch (const std::runtime_error& e) {
            CHILD_CHECK(std::string("bksim: ") + e.what() == line);
        }
        // Usable again: the driver comes up and has nothing to say.
        ::setenv("BRENIK_ROOT", good_root.c_str(), 1);
        CHILD_CHECK(open_both() == 0);
        CHILD_CHECK(!bksim::driver_failure());
        close_both();
        return 0;
    });
    EXPECT_EQ(result.exit_code, 0) << result.stderr_text;
    EXPECT_EQ(result.stderr_text, line + "\n");
}

// Only what the driver said is a reason: an open failed in the channel
// (injected) leaves none, so a tool keeps its own words for it.
TEST(ComeUp, DriverFailureIsWhatTheDriverSaidLast) {
    const std::string file = brenik::paths::resolve("/tmp/broken-host.json");
    ASSERT_TRUE(brenik::files::write_atomic(file, std::string_view("{\"adapters\": 1}")));
    const std::string line = file + ": adapters: must be an array";
    const auto result = run_in_child([&] {
        CHILD_CHECK(!bksim::driver_failure());
        bksim::fail_interface_open(kFc);
        CHILD_CHECK(open_both() == 1);
        CHILD_CHECK(!bksim::driver_failure());
        close_both();

        ::setenv("BRENIK_SIM_HOST", file.c_str(), 1);
        CHILD_CHECK(open_both() == 2);
        CHILD_CHECK(bksim::driver_failure() == line);

        ::unsetenv("BRENIK_SIM_HOST");
        CHILD_CHECK(open_both() == 0);
        CHILD_CHECK(!bksim::driver_failure());
        close_both();
        return 0;
    });
    EXPECT_EQ(result.exit_code, 0) << result.stderr_text;
    EXPECT_EQ(result.stderr_text, line + "\n");
}

}  // namespace
