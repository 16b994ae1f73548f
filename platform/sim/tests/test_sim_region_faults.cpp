// Region faults: flash reads or writes of one adapter that touch a region
// answer an injected status, for a given number of calls.
#include "flash_test_util.h"

#include <stdexcept>

using namespace flashtest;
using simtest::bytes_at;

namespace {

// Looks up where SER-Q keeps region 0x07, so the tests place their chunks relative to its real
// bounds instead of fixed addresses. The lookup follows the base SetUp.
class RegionFaults : public FlashTest {
protected:
    void SetUp() override {
        FlashTest::SetUp();
        boot_ = region("SER-Q", 0x07);
        ASSERT_GT(boot_.size, 32u);
    }
    bksim::RegionPlace boot_{};
};

TEST_F(RegionFaults, ReadsTouchingTheRegionAnswerTheStatusAndFillNothing) {
    // Arms callback 21, the flash read, to answer status 23 for three calls, one for each start
    // below. Any overlap is enough: the first chunk has 8 bytes before the region and 8 inside it.
    bksim::inject_region_status("SER-Q", 0x07, 21, 23, 3);
    // A chunk over its first byte, one inside, one over its last byte.
    const std::uint64_t starts[] = {boot_.start - 8, boot_.start + 0x100, boot_.start + boot_.size - 8};
    for (const std::uint64_t start : starts) {
        const Answer a = flash_call(21, 30, start, 16, 0, 16);
        EXPECT_EQ(a.status(), 23u) << start;
        EXPECT_EQ(bytes_at(a.record, 40, 16), std::vector<std::uint8_t>(16, 0)) << "nothing read at " << start;
    }
    EXPECT_EQ(flash_call(21, 30, boot_.start, 16, 0, 16).status(), 0u) << "used up";
}

TEST_F(RegionFaults, ChunksBesideTheRegionAndOtherCallsAreNotCounted) {
    // Armed for a single call on purpose. If one of the calls before the last were counted, the
    // rule would be used up and the final read would answer 0 instead of 23.
    bksim::inject_region_status("SER-Q", 0x07, 21, 23, 1);
    EXPECT_EQ(flash_call(21, 30, boot_.start - 16, 16, 0, 16).status(), 0u) << "just before";
    // The first address past the region. The chunk before it ended at boot_.start - 1, so both
    // touch the region's bounds without sharing a byte with it.
    EXPECT_EQ(flash_call(21, 30, boot_.start + boot_.size, 16, 0, 16).status(), 0u) << "just after";
    EXPECT_EQ(flash_call(21, 40, boot_.start, 16, 0, 16).status(), 0u) << "another adapter's 0x07";
    const std::vector<std::uint8_t> data(16, 0x5A);
    EXPECT_EQ(write_flash(30, boot_.start, data), 0u) << "a write, under a read rule";
    EXPECT_EQ(flash_call(21, 30, boot_.start, 16, 0, 16).status(), 23u) << "still armed";
}

TEST_F(RegionFaults, WritesWriteNothingOnAnyFunctionAndAreJournaled) {
    // The count belongs to the adapter and not to a function: the write through host 30 and the
    // one through host 31 use up the two calls together.
    bksim::inject_region_status("SER-Q", 0x07, 22, 29, 2);
    const auto before = bksim::flash_read("SER-Q", boot_.start, 64);
    const std::vector<std::uint8_t> data(64, 0x42);
    bksim::start_journal();
    EXPECT_EQ(write_flash(30, boot_.start, data), 29u);
    EXPECT_EQ(write_flash(31, boot_.start, data), 29u) << "the adapter's other function";
    const auto journal = bksim::stop_journal();
    // Compared before the write further down that succeeds, since that one changes these same 64
    // bytes.
    EXPECT_EQ(bksim::flash_read("SER-Q", boot_.start, 64), before);
    ASSERT_EQ(journal.size(), 2u) << "the driver took both calls";
    EXPECT_EQ(journal[0].callback_id, 22u);
    EXPECT_EQ(flash_call(21, 30, boot_.start, 16, 0, 16).status(), 0u) << "a read, under a write rule";
    EXPECT_EQ(write_flash(30, boot_.start, data), 0u) << "used up";
    EXPECT_EQ(bksim::flash_read("SER-Q", boot_.start, 64), data);
}

TEST_F(RegionFaults, RefusedInjectionsAndClearing) {
    // Bad arguments are refused when the rule is injected, not at a later flash call. Each line
    // has one wrong argument: a callback that is neither flash read nor write, an unknown serial,
    // a region that adapter doesn't list.
    EXPECT_THROW(bksim::inject_region_status("SER-Q", 0x07, 18, 2), std::invalid_argument) << "callback";
    EXPECT_THROW(bksim::inject_region_status("NO-SUCH", 0x07, 21, 2), std::invalid_argument) << "serial";
    EXPECT_THROW(bksim::inject_region_status("SER-L", 0x81, 21, 2), std::invalid_argument) << "region";

    bksim::inject_region_status("SER-Q", 0x07, 21, 2, 5);
    // Clearing drops a rule with all five of its calls still to go, so the very next read
    // succeeds.
    bksim::clear_injections();
    EXPECT_EQ(flash_call(21, 30, boot_.start, 16, 0, 16).status(), 0u);
    bksim::inject_region_status("SER-Q", 0x07, 21, 2, 0);
    EXPECT_EQ(flash_call(21, 30, boot_.start, 16, 0, 16).status(), 0u) << "times 0 arms nothing";
}

}  // namespace
