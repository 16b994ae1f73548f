// Asynchronous events: registration (callback 35), fetching (callback 36),
// and the events and port states of link changes.
#include "sim_test_util.h"

using namespace simtest;

namespace {

class Events : public SimTest {
protected:
    // The value goes in as four bytes at offset 8, after the eight-byte host number. 1 registers
    // the port, 0 unregisters it, and 2 is refused with status 6.
    Answer enable(std::uint64_t host_no, std::uint32_t value) { return call(35, host_no, 8, value, 4); }
    // The byte count asked for goes in at offset 8, and the answer puts the length returned in the
    // same two bytes.
    Answer fetch(std::uint64_t host_no, std::uint16_t wanted) { return call(36, host_no, 8, wanted, 2); }

    // Event codes of a fetch, in the order returned.
    static std::vector<std::uint32_t> codes(const Answer& a) {
        std::vector<std::uint32_t> out;
        // The length is in bytes. Events start at offset 10 and take 16 bytes each, with the code
        // in the first four, so a length of 320 yields 20 codes and 0 yields an empty list.
        const std::size_t length = le(a.record, 8, 2);
        for (std::size_t at = 0; at < length; at += 16)
            out.push_back(static_cast<std::uint32_t>(le(a.record, 10 + at, 4)));
        return out;
    }
    static std::vector<std::uint32_t> sequence(std::uint32_t first, std::uint32_t count) {
        std::vector<std::uint32_t> out;
        for (std::uint32_t i = 0; i < count; ++i) out.push_back(first + i);
        return out;
    }
    // The port must be registered first, or raise_event returns false. A failed ASSERT_TRUE leaves
    // only this helper, so the calling test still runs on.
    void raise(std::uint64_t host_no, std::uint32_t first, std::uint32_t count) {
        for (std::uint32_t i = 0; i < count; ++i) ASSERT_TRUE(bksim::raise_event(host_no, first + i));
    }
};

TEST_F(Events, RegistrationAnswersTheBufferLength) {
    const Answer a = enable(10, 1);
    EXPECT_EQ(a.status(), 0u);
    EXPECT_EQ(le(a.record, 12, 2), 1024u);
    EXPECT_EQ(enable(10, 0).status(), 0u);
    EXPECT_EQ(enable(10, 2).status(), 6u) << "neither register nor unregister";
}

TEST_F(Events, QueueOnlyWhileRegistered) {
    EXPECT_FALSE(bksim::raise_event(10, 0x8015));
    enable(10, 1);
    EXPECT_EQ(codes(fetch(10, 1024)), std::vector<std::uint32_t>{}) << "nothing from before the registration";

    EXPECT_TRUE(bksim::raise_event(10, 0x8015));
    enable(10, 0);
    EXPECT_FALSE(bksim::raise_event(10, 0x8014));
    enable(10, 1);
    EXPECT_EQ(codes(fetch(10, 1024)), std::vector<std::uint32_t>{}) << "unregistering drops what was queued";
}

TEST_F(Events, FetchReturnsOldestFirstAndConsumes) {
    enable(10, 1);
    raise(10, 0x9000, 20);
    const Answer first = fetch(10, 1024);
    EXPECT_EQ(first.status(), 0u);
    EXPECT_EQ(le(first.record, 8, 2), 320u);
    EXPECT_EQ(codes(first), sequence(0x9000, 20));
    EXPECT_EQ(le(fetch(10, 1024).record, 8, 2), 0u) << "consumed";
}

TEST_F(Events, FetchReturnsWholeEventsUpToTheBytesAskedAndAtMost1024) {
    enable(10, 1);
    raise(10, 0x1000, 100);
    struct Step {
        std::uint16_t wanted;
        std::uint32_t first;
        std::uint32_t count;
    };
    // The steps drain one queue, so their order matters. The first takes 64 events and leaves
    // 0x1040 at the front, and two fetches of 10 move it to 0x1054. Asking for 15 bytes takes
    // nothing, since an event needs 16, and the last step gets the remaining 16 of the 100.
    const Step steps[] = {
        {0xFFFF, 0x1000, 64},                      // one fetch's worth whatever is asked
        {160, 0x1040, 10},    {175, 0x104a, 10},   // whole events only
        {15, 0, 0},           {1024, 0x1054, 16},  // the rest
    };
    for (const Step& s : steps) {
        const Answer a = fetch(10, s.wanted);
        EXPECT_EQ(le(a.record, 8, 2), s.count * 16u) << "asked " << s.wanted;
        EXPECT_EQ(codes(a), sequence(s.first, s.count)) << "asked " << s.wanted;
    }
}

TEST_F(Events, EventRecordCarriesCodePayloadAndHostNumber) {
    enable(10, 1);
    // The payload is stored low byte first at offset 14, so 0x01abcdef becomes ef cd ab 01: three
    // bytes of RSCNInfo, then AddrFormat at 17. The event fills offsets 10 to 25.
    ASSERT_TRUE(bksim::raise_event(10, 0x8015, 0x01abcdef));
    const Answer a = fetch(10, 1024);
    ASSERT_EQ(le(a.record, 8, 2), 16u);
    EXPECT_EQ(le(a.record, 10, 4), 0x8015u);
    EXPECT_EQ(bytes_at(a.record, 14, 3), (std::vector<std::uint8_t>{0xef, 0xcd, 0xab})) << "RSCNInfo";
    EXPECT_EQ(le(a.record, 17, 1), 0x01u) << "AddrFormat";
    EXPECT_EQ(le(a.record, 18, 4), 10u) << "host_no";
    EXPECT_EQ(bytes_at(a.record, 26, 16), std::vector<std::uint8_t>(16, 0)) << "nothing past the event";
}

TEST_F(Events, PortsKeepTheirOwnQueues) {
    enable(10, 1);
    enable(11, 1);
    raise(10, 0xA000, 3);
    raise(11, 0xB000, 2);
    // Fetching in the opposite order to raising would show a queue shared by the two ports.
    EXPECT_EQ(codes(fetch(11, 1024)), sequence(0xB000, 2));
    EXPECT_EQ(codes(fetch(10, 1024)), sequence(0xA000, 3));
}

TEST_F(Events, QueueKeepsTheNewestWhenTheReaderFallsBehind) {
    enable(10, 1);
    // The queue holds 1024 events, so 1030 push out the six oldest, 0x10000 to 0x10005. The loop
    // then needs 16 fetches of 64 events, and an empty one ends it.
    raise(10, 0x10000, 1030);
    std::vector<std::uint32_t> all;
    for (;;) {
        const auto got = codes(fetch(10, 1024));
        if (got.empty()) break;
        all.insert(all.end(), got.begin(), got.end());
    }
    EXPECT_EQ(all, sequence(0x10006, 1024));
}

TEST_F(Events, LinkChangeQueuesItsEventAndChangesThePortRecords) {
    enable(10, 1);
    bksim::set_link(10, false);
    EXPECT_EQ(codes(fetch(10, 1024)), std::vector<std::uint32_t>{0x8012});
    const Answer down = call(19, 10);
    EXPECT_EQ(le(down.record, 22, 2), 1u) << "port_state";
    EXPECT_EQ(le(down.record, 54, 2), 0u) << "link_state2";
    EXPECT_EQ(le(down.record, 56, 2), 0u) << "link_state3";
    const Answer down_ex = call(55, 10);
    EXPECT_EQ(le(down_ex.record, 8, 2), 0u) << "link_state1";
    EXPECT_EQ(le(down_ex.record, 10, 2), 0u) << "link_state6";

    bksim::set_link(10, true);
    // The down event was consumed by the earlier fetch, so only the up event may appear here.
    EXPECT_EQ(codes(fetch(10, 1024)), std::vector<std::uint32_t>{0x8011});
    const Answer up = call(19, 10);
    EXPECT_EQ(le(up.record, 22, 2), 0u);
    // The link states read as zero while the port is down, but their described values must survive
    // to be answered again once it is up.
    EXPECT_EQ(le(up.record, 54, 2), 0x4344u);
    EXPECT_EQ(le(up.record, 56, 2), 0x4546u);
    const Answer up_ex = call(55, 10);
    EXPECT_EQ(le(up_ex.record, 8, 2), 0x4142u);
    EXPECT_EQ(le(up_ex.record, 10, 2), 0x4748u);
}

TEST_F(Events, LinkChangeOfAnUnregisteredPortQueuesNothing) {
    bksim::set_link(11, false);
    EXPECT_EQ(le(call(19, 11).record, 22, 2), 1u);
    // Registering after the change must not bring its event back, although the port state itself
    // did change.
    enable(11, 1);
    EXPECT_EQ(codes(fetch(11, 1024)), std::vector<std::uint32_t>{});
}

TEST_F(Events, PortDescribedDownComesUpWithTheDescribedLinkStates) {
    bksim::set_link(20, true);
    const Answer a = call(19, 20);
    EXPECT_EQ(le(a.record, 22, 2), 0u);
    EXPECT_EQ(le(a.record, 54, 2), 1u) << "the description's default link states";
    EXPECT_THROW(bksim::set_link(99, true), std::invalid_argument);
}

}  // namespace
