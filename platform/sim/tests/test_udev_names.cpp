// The driver's persistent LUN names: one text per target id and LUN of a
// port, the names joined by ';', kept across processes until a reset.
#include "brenik/testing/child.h"
#include "sim_test_util.h"

#include <stdexcept>
#include <string>

namespace {

using bksim::UdevNameResult;
using brenik::testing::run_in_child;

// Port 10's first SCSI target (target id 0, LUNs 0-7) and its described
// one (target id 0x304, LUNs 0-255); port 11 discovers nothing.
constexpr std::uint64_t kPort = 10;
// Has no targets, so every target id is unknown on it.
constexpr std::uint64_t kBarePort = 11;
constexpr std::uint16_t kTarget = 0;
constexpr std::uint16_t kOtherTarget = 0x304;

using UdevNames = simtest::SimTest;

// Names are joined in the order they were added, and each pair of target id and LUN has its own
// text. The second target keeps a name throughout, to show that deletions on the first do not
// touch it.
TEST_F(UdevNames, NamesJoinAndLeaveTheLunsText) {
    EXPECT_EQ(bksim::udev_names(kPort, kTarget, 3), "");
    EXPECT_EQ(bksim::set_udev_name(kPort, kTarget, 3, "disk-a"), UdevNameResult::added);
    EXPECT_EQ(bksim::set_udev_name(kPort, kTarget, 3, "disk-b"), UdevNameResult::added);
    EXPECT_EQ(bksim::set_udev_name(kPort, kOtherTarget, 200, "other"), UdevNameResult::added);
    EXPECT_EQ(bksim::udev_names(kPort, kTarget, 3), "disk-a;disk-b");
    EXPECT_EQ(bksim::udev_names(kPort, kTarget, 4), "") << "another LUN of the target";
    EXPECT_EQ(bksim::udev_names(kPort, kOtherTarget, 200), "other");

    // Removing the first name takes its separator along: "disk-a;disk-b" becomes "disk-b" with no
    // ';' left in front.
    EXPECT_EQ(bksim::delete_udev_name(kPort, kTarget, 3, "disk-a"), UdevNameResult::deleted);
    EXPECT_EQ(bksim::udev_names(kPort, kTarget, 3), "disk-b");
    // The target and LUN exist, so a name that is absent is reported as not_there and not as
    // refused.
    EXPECT_EQ(bksim::delete_udev_name(kPort, kTarget, 3, "disk-a"), UdevNameResult::not_there);
    EXPECT_EQ(bksim::delete_udev_name(kPort, kTarget, 3, "disk"), UdevNameResult::not_there) << "whole names only";
    EXPECT_EQ(bksim::delete_udev_name(kPort, kTarget, 4, "disk-b"), UdevNameResult::not_there);
    EXPECT_EQ(bksim::delete_udev_name(kPort, kTarget, 3, "disk-b"), UdevNameResult::deleted);
    EXPECT_EQ(bksim::udev_names(kPort, kTarget, 3), "");
    EXPECT_EQ(bksim::udev_names(kPort, kOtherTarget, 200), "other");
}

// A bad name, target id or LUN gives refused from both adding and deleting, whereas an unknown
// host number throws.
TEST_F(UdevNames, RefusalsChangeNothing) {
    // Put on LUN 1, which the two bad-name cases address as well, so a refused call that altered
    // the text would show at the end.
    ASSERT_EQ(bksim::set_udev_name(kPort, kTarget, 1, "kept"), UdevNameResult::added);
    struct Case {
        const char* what;
        std::uint64_t host_no;
        std::uint16_t target_id;
        std::uint16_t lun;
        std::string name;
    };
    // Target id 9 is neither of the port's two, and LUN 8 is the first one past the range 0-7 of
    // target id 0.
    const Case cases[] = {
        {"empty name", kPort, kTarget, 1, ""},
        {"separator in the name", kPort, kTarget, 1, "a;b"},
        {"unknown target id", kPort, 9, 1, "x"},
        {"unknown LUN", kPort, kTarget, 8, "x"},
        {"port without targets", kBarePort, kTarget, 1, "x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(bksim::set_udev_name(c.host_no, c.target_id, c.lun, c.name), UdevNameResult::refused);
        EXPECT_EQ(bksim::delete_udev_name(c.host_no, c.target_id, c.lun, c.name), UdevNameResult::refused);
    }
    EXPECT_EQ(bksim::udev_names(kPort, kTarget, 1), "kept");
    EXPECT_THROW(bksim::udev_names(99, kTarget, 1), std::invalid_argument);
    EXPECT_THROW(bksim::set_udev_name(99, kTarget, 1, "x"), std::invalid_argument);
}

// The limit covers the joined text with its separators, not each name.
TEST_F(UdevNames, TheTextHoldsAtMost252Characters) {
    // 250 characters, then "x" makes 252 with its separator.
    const std::string long_name(250, 'n');
    ASSERT_EQ(bksim::set_udev_name(kPort, kTarget, 2, long_name), UdevNameResult::added);
    // 250 + 1 + 2 makes 253, one too many. The name is refused as a whole, and the text stays as
    // it was instead of being filled up with a part of it.
    EXPECT_EQ(bksim::set_udev_name(kPort, kTarget, 2, "xy"), UdevNameResult::refused);
    EXPECT_EQ(bksim::udev_names(kPort, kTarget, 2), long_name);
    EXPECT_EQ(bksim::set_udev_name(kPort, kTarget, 2, "x"), UdevNameResult::added);
    EXPECT_EQ(bksim::udev_names(kPort, kTarget, 2).size(), bksim::kUdevNamesMax);
    // A first name needs no separator, so here the name alone goes over the limit, on a LUN that
    // has no names yet.
    EXPECT_EQ(bksim::set_udev_name(kPort, kTarget, 5, std::string(253, 'z')), UdevNameResult::refused);
    EXPECT_EQ(bksim::udev_names(kPort, kTarget, 5), "");
}

// Checks both directions: the child reads the name set here, and this process then reads the one
// the child added.
TEST_F(UdevNames, ANewProcessSeesTheNamesUntilAReset) {
    ASSERT_EQ(bksim::set_udev_name(kPort, kTarget, 6, "boot"), UdevNameResult::added);
    // The exit code tells which step failed: 11 for a wrong text read, 12 for a name that could
    // not be added.
    const auto reader = run_in_child([] {
        simtest::reload_driver();
        if (bksim::udev_names(kPort, kTarget, 6) != "boot") return 11;
        // A change of the new process is seen here.
        return bksim::set_udev_name(kPort, kTarget, 6, "data") == UdevNameResult::added ? 0 : 12;
    });
    EXPECT_EQ(reader.exit_code, 0) << reader.stderr_text;
    // The child's name comes second, so it was joined to the existing text and did not replace it.
    EXPECT_EQ(bksim::udev_names(kPort, kTarget, 6), "boot;data");

    bksim::reset_state();
    EXPECT_EQ(bksim::udev_names(kPort, kTarget, 6), "");
    // A new process must also find no names, so the reset has to clear what is kept between
    // processes and not just this process's view.
    const auto after_reset = run_in_child([] {
        simtest::reload_driver();
        return bksim::udev_names(kPort, kTarget, 6).empty() ? 0 : 11;
    });
    EXPECT_EQ(after_reset.exit_code, 0) << after_reset.stderr_text;
}

}  // namespace
