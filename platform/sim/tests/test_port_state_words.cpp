// Port states and link-state words that a test sets: what records 19 and 55
// report, which link events are queued, how the words combine with link
// changes, and that other processes and later loads see them until a reset.
#include "sim_test_util.h"

#include "brenik/testing/child.h"

#include <optional>
#include <stdexcept>

using namespace simtest;
using brenik::testing::run_in_child;

namespace {

// What the port's records report.
struct Words {
    // 0 reads as up in these tests, while 1 and 2 both go with a down link.
    std::uint64_t port_state;
    std::uint64_t link_state1;
    std::uint64_t link_state2;
    std::uint64_t link_state3;
    bool operator==(const Words&) const = default;
};

// Googletest prints both sides of a failed EXPECT_EQ through this operator, in hex to match the
// case tables.
std::ostream& operator<<(std::ostream& os, const Words& w) {
    return os << std::hex << "{state " << w.port_state << ", ls1 " << w.link_state1 << ", ls2 " << w.link_state2
              << ", ls3 " << w.link_state3 << "}";
}

// The four words come from two records: the first link state is in record 55, the port state and
// the other two link states in record 19.
Words words(std::uint64_t host_no) {
    const Answer port = call(19, host_no);
    const Answer port_ex = call(55, host_no);
    return {le(port.record, 22, 2), le(port_ex.record, 8, 2), le(port.record, 54, 2), le(port.record, 56, 2)};
}

// Registers the port for events with an empty queue (unregistering drops
// what was queued).
void enable_events(std::uint64_t host_no) {
    // Unregistering first empties the queue, so events left by an earlier case cannot show up in
    // this one. Its status is not checked.
    call(35, host_no, 8, 0, 4);
    // A failed ASSERT here leaves only this helper; the calling test carries on.
    ASSERT_EQ(call(35, host_no, 8, 1, 4).status(), 0u);
}

// The two bytes at offset 8 give the length of the event data in bytes, and entries start at 10,
// 16 bytes apart. A length of 32 reads codes at offsets 10 and 26; a length of 0 gives an empty
// list.
std::vector<std::uint32_t> fetch_events(std::uint64_t host_no) {
    const Answer a = call(36, host_no, 8, 1024, 2);
    std::vector<std::uint32_t> out;
    for (std::size_t at = 0; at < le(a.record, 8, 2); at += 16)
        out.push_back(static_cast<std::uint32_t>(le(a.record, 10 + at, 4)));
    return out;
}

class PortStateWords : public SimTest {};

// Port 10 is described up with link states 0x4142 (1), 0x4344 (2), 0x4546
// (3); port 20 is described down (port state 5).
TEST_F(PortStateWords, SetWordsAreReportedAndOnlyPortStatesWithAnEventQueueOne) {
    struct Case {
        const char* name;
        std::uint64_t host_no;
        // Order is port state, then link states 1 to 3; nullopt leaves a word unset. An unset link
        // state reads 0 while the port is down and its usual value while up, so {2, 2, nullopt,
        // nullopt} reads {2, 2, 0, 0}.
        bksim::PortStateChange change;
        bool raise_event;
        Words expected;
        // Going to 0 queues 0x8011 even if the port was already up, and going to 2 queues 0x8012.
        // Without a port state nothing is queued, even with raise_event true.
        std::vector<std::uint32_t> events;
        bool link_up;
    };
    const Case cases[] = {
        {"down with a transceiver fault", 10, {2, std::nullopt, 6, 0x8000}, true, {2, 0, 6, 0x8000}, {0x8012}, false},
        {"offline without its event",
         10,
         {1, std::nullopt, std::nullopt, std::nullopt},
         false,
         {1, 0, 0, 0},
         {},
         false},
        {"no transceiver, port down", 10, {2, std::nullopt, 1, std::nullopt}, false, {2, 0, 1, 0}, {}, false},
        {"D-port while down", 10, {2, 2, std::nullopt, std::nullopt}, true, {2, 2, 0, 0}, {0x8012}, false},
        {"FEC words on a port that stays up",
         10,
         {std::nullopt, 3, std::nullopt, 0x8000},
         true,
         {0, 3, 0x4344, 0x8000},
         {},
         true},
        {"described down brought online",
         20,
         {0, std::nullopt, std::nullopt, std::nullopt},
         true,
         {0, 1, 1, 1},
         {0x8011},
         true},
        {"online again, said twice",
         10,
         {0, std::nullopt, std::nullopt, std::nullopt},
         true,
         {0, 0x4142, 0x4344, 0x4546},
         {0x8011},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Most cases share port 10, and set words merge, so each case needs a fresh state.
        bksim::reset_state();
        // Must come before the change, since registering afterwards would drop the event under
        // test.
        enable_events(c.host_no);
        bksim::set_port_state(c.host_no, c.change, c.raise_event);
        EXPECT_EQ(words(c.host_no), c.expected);
        EXPECT_EQ(fetch_events(c.host_no), c.events);
        EXPECT_EQ(link_up(c.host_no), c.link_up);
        EXPECT_EQ(words(11), (Words{0, 1, 1, 1})) << "another port is untouched";
    }
}

TEST_F(PortStateWords, WordsMergeAndOutliveLinkChangesUntilAReset) {
    bksim::set_port_state(10, {std::nullopt, std::nullopt, 4, std::nullopt}, false);
    // Only the port state is named here, so the 4 set above survives, while the unset link states
    // 1 and 3 drop to 0.
    bksim::set_port_state(10, {2, std::nullopt, std::nullopt, std::nullopt}, false);
    EXPECT_EQ(words(10), (Words{2, 0, 4, 0})) << "a later change keeps the words it does not name";

    bksim::set_link(10, true);
    EXPECT_EQ(words(10), (Words{0, 0x4142, 4, 0x4546})) << "the link replaces the port state, not a set word";
    // Taking the link down gives port state 1, not the 2 set earlier.
    bksim::set_link(10, false);
    EXPECT_EQ(words(10), (Words{1, 0, 4, 0}));

    bksim::reset_state();
    EXPECT_EQ(words(10), (Words{0, 0x4142, 0x4344, 0x4546}));
    EXPECT_TRUE(link_up(10));
}

TEST_F(PortStateWords, AnotherProcessSeesTheChangeWithOrWithoutItsEvent) {
    enable_events(11);
    ASSERT_EQ(run_in_child([] {
                  bksim::set_port_state(11, {2, 2, 6, 0x8001}, true);
                  return 0;
              }).exit_code,
              0);
    EXPECT_EQ(words(11), (Words{2, 2, 6, 0x8001}));
    // Fetching also drains the queue, which the empty fetch after the second child relies on.
    EXPECT_EQ(fetch_events(11), std::vector<std::uint32_t>{0x8012});

    ASSERT_EQ(run_in_child([] {
                  bksim::set_port_state(11, {0, std::nullopt, std::nullopt, std::nullopt}, false);
                  return 0;
              }).exit_code,
              0);
    EXPECT_EQ(words(11).port_state, 0u);
    EXPECT_EQ(fetch_events(11), std::vector<std::uint32_t>{}) << "asked without its event";
    EXPECT_TRUE(link_up(11));

    reload_driver();
    EXPECT_EQ(words(11), (Words{0, 2, 6, 0x8001})) << "persisted for a fresh load";
}

TEST_F(PortStateWords, UnknownPortsAndPortStatesAreRefused) {
    EXPECT_THROW(bksim::set_port_state(99, {0, std::nullopt, std::nullopt, std::nullopt}, true), std::invalid_argument);
    // Port 10 exists, so the refusal here comes from port state 3.
    EXPECT_THROW(bksim::set_port_state(10, {3, std::nullopt, std::nullopt, std::nullopt}, true), std::invalid_argument);
    EXPECT_EQ(words(10).port_state, 0u) << "nothing saved";
}

}  // namespace
