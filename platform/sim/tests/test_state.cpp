// The persisted link states: seen by other processes (and by a driver that
// loads afresh) until a reset, merged between concurrent writers, and kept
// apart per description.
#include "sim_test_util.h"

#include "brenik/testing/child.h"

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

using namespace simtest;
using brenik::testing::Child;
using brenik::testing::run_in_child;

namespace {

std::uint64_t port_state(std::uint64_t host_no) { return le(call(19, host_no).record, 22, 2); }

class State : public SimTest {};

TEST_F(State, LinkChangeOfAnotherProcessIsSeenAtTheNextCallback) {
    call(35, 11, 8, 1, 4);  // registered for events
    ASSERT_EQ(port_state(11), 0u);
    EXPECT_EQ(run_in_child([] {
                  bksim::set_link(11, false);
                  return 0;
              }).exit_code,
              0);
    EXPECT_EQ(port_state(11), 1u);
    const Answer events = call(36, 11, 8, 1024, 2);
    ASSERT_EQ(le(events.record, 8, 2), 16u);
    EXPECT_EQ(le(events.record, 10, 4), 0x8012u) << "the change reaches this process's registered port";

    EXPECT_EQ(run_in_child([] {
                  bksim::reset_state();
                  return 0;
              }).exit_code,
              0);
    EXPECT_EQ(port_state(11), 0u) << "a reset elsewhere restores the described state";
    EXPECT_EQ(le(call(36, 11, 8, 1024, 2).record, 10, 4), 0x8011u);
}

TEST_F(State, LinkChangePersistsIntoAFreshLoadUntilReset) {
    bksim::set_link(11, false);
    bksim::set_link(20, true);  // described down
    reload_driver();
    EXPECT_EQ(port_state(11), 1u);
    EXPECT_EQ(port_state(20), 0u);
    EXPECT_TRUE(link_up(10));

    bksim::reset_state();
    reload_driver();
    EXPECT_EQ(port_state(11), 0u);
    EXPECT_EQ(port_state(20), 5u);
}

TEST_F(State, ConcurrentWritersDoNotLoseEachOthersChanges) {
    // Each child flips its own port many times and ends with the link down;
    // every write merges with what the other saved meanwhile.
    auto flipper = [](std::uint64_t host_no) {
        return [host_no] {
            for (int i = 0; i < 40; ++i) bksim::set_link(host_no, i % 2 == 0);
            return 0;
        };
    };
    Child a(flipper(10));
    Child b(flipper(11));
    Child c(flipper(12));
    EXPECT_EQ(a.wait().exit_code, 0);
    EXPECT_EQ(b.wait().exit_code, 0);
    EXPECT_EQ(c.wait().exit_code, 0);
    reload_driver();
    EXPECT_FALSE(link_up(10));
    EXPECT_FALSE(link_up(11));
    EXPECT_FALSE(link_up(12));
    EXPECT_FALSE(link_up(20)) << "untouched port as described";
}

TEST_F(State, StatesSavedForAnotherDescriptionDoNotApply) {
    bksim::set_link(11, false);
    // Same ports, another description: a new host as far as the state goes.
    std::string other(kFixture);
    other.replace(other.find("SER-B"), 5, "SER-C");
    bksim::close_interface(kFc);
    bksim::use_description(other);
    ASSERT_EQ(bksim::open_interface(kFc), 0);
    EXPECT_EQ(port_state(11), 0u);
}

// The driver makes its state folder once per process; a folder removed
// behind its back is made again by whichever use comes next: a load, a
// link change, a callback that reads an adapter's flash state.
TEST_F(State, StateFolderRemovedMeanwhileIsMadeAgain) {
    bksim::set_link(11, false);
    ASSERT_EQ(call(18, 10).status(), 0u);  // the adapter's state made
    struct Case {
        const char* first_use;
        void (*use)();
    };
    const Case cases[] = {
        {"load", [] { reload_driver(); }},
        {"link change", [] { bksim::set_link(12, false); }},
        {"node property", [] { EXPECT_EQ(call(18, 10).status(), 0u); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first_use);
        std::filesystem::remove_all(bksim::state_dir());
        c.use();
        EXPECT_TRUE(std::filesystem::is_directory(bksim::state_dir()));
        EXPECT_FALSE(bksim::driver_failure().has_value());
        bksim::set_link(20, true);
        EXPECT_TRUE(link_up(20));
        EXPECT_EQ(call(18, 20).status(), 0u);
    }
}

TEST_F(State, StateFolderIsPrivateAndAnUnreadableFileMeansNoChanges) {
    bksim::set_link(11, false);
    struct stat st {};
    ASSERT_EQ(::stat(bksim::state_dir().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    std::ofstream(bksim::state_dir() + "/links.json") << "{ not json";
    EXPECT_TRUE(link_up(11)) << "a damaged state file is read as no changes";
    bksim::set_link(10, false);
    EXPECT_FALSE(link_up(10)) << "and is replaced by the next change";
    EXPECT_TRUE(link_up(11));
}

}  // namespace
