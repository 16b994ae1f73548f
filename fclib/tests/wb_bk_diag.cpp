// White-box tests of the diagnostic decoders: the device sets, the mapping
// of a loopback answer, the retry rule and the trace length check.
#include "bk_diag_records.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

using bk::DiagSet;

TEST(DiagDeviceSets, MembershipAtTheEdgesOfEachSet) {
    struct Case {
        DiagSet set;
        std::uint16_t device_id;
        bool in;
    };
    // The sets overlap without containing one another, so an id has to be tested per set: 0x8001
    // is in loopback_retry and trace_buffer but not in temperature, and 0x2532 is in
    // loopback_retry but not in dport or serdes_ex.
    const Case cases[] = {
        {DiagSet::dport, 0x2031, true},          {DiagSet::dport, 0x2B61, true},
        {DiagSet::dport, 0x2532, false},         {DiagSet::dport, 0x8044, false},
        {DiagSet::loopback_retry, 0x2532, true}, {DiagSet::loopback_retry, 0x8001, true},
        {DiagSet::loopback_retry, 0x2A61, true}, {DiagSet::loopback_retry, 0x2432, false},
        {DiagSet::temperature, 0x0101, true},    {DiagSet::temperature, 0x8001, false},
        {DiagSet::temperature, 0x2989, true},    {DiagSet::trace_buffer, 0x8001, true},
        {DiagSet::trace_buffer, 0x0101, false},  {DiagSet::trace_buffer, 0x8044, false},
        {DiagSet::serdes_params, 0x2533, true},  {DiagSet::serdes_params, 0x2031, false},
        {DiagSet::serdes_ex, 0x8044, true},      {DiagSet::serdes_ex, 0x8031, false},
        {DiagSet::serdes_ex, 0x2532, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(bk::in_diag_set(c.set, c.device_id), c.in)
            << "set " << static_cast<int>(c.set) << " device 0x" << std::hex << c.device_id;
}

// A response with every counter set, so that a mapping that copies a
// counter it should not (or from the wrong field) shows.
bk::INT_LOOPBACK_RSP answer(std::uint16_t completion) {
    bk::INT_LOOPBACK_RSP rsp{};
    rsp.CompletionStatus = completion;
    // The three counts differ from each other, and so do the two halves of the last iteration
    // count, so swapped fields or halves can't pass.
    rsp.CrcErrorCount = 11;
    rsp.DisparityErrorCount = 22;
    rsp.FrameLengthErrorCount = 33;
    rsp.IterationCountLastError = 0xBEEF1234;
    rsp.CommandSent = 1;
    return rsp;
}

TEST(LoopbackMapping, CompletionCodesGiveTheirResultAndOnly400CCounters) {
    struct Case {
        std::uint16_t completion;
        std::uint16_t result;
        bool known;
        bool counters;
    };
    // Result 4 alone is ambiguous: 0x400C gives it as a known code with counters, while 0x4005 and
    // 0x0000 give it as unknown codes with all counters 0. The return value tells them apart.
    const Case cases[] = {
        {0x4000, 1, true, false}, {0x4006, 2, true, false},  {0x400B, 3, true, false},
        {0x400C, 4, true, true},  {0x4005, 4, false, false}, {0x0000, 4, false, false},
    };
    for (const auto& c : cases) {
        const auto rsp = answer(c.completion);
        LOOPBACKSTATUS out{};
        // The marker must survive the call, which fails if the mapping clears or copies the whole
        // structure.
        out.Reserved[0] = 0xA5A5A5A5;
        EXPECT_EQ(bk::map_loopback_result(rsp, out), c.known) << std::hex << c.completion;
        EXPECT_EQ(out.TestResult, c.result) << std::hex << c.completion;
        EXPECT_EQ(out.CRCErrorCount, c.counters ? 11 : 0) << std::hex << c.completion;
        EXPECT_EQ(out.DisparityErrorCount, c.counters ? 22 : 0) << std::hex << c.completion;
        EXPECT_EQ(out.FrameLengthErrorCount, c.counters ? 33 : 0) << std::hex << c.completion;
        // The 32-bit count is split with its low half first: 0xBEEF1234 gives 0x1234 here and
        // 0xBEEF in LastError2.
        EXPECT_EQ(out.LastError1, c.counters ? 0x1234 : 0) << std::hex << c.completion;
        EXPECT_EQ(out.LastError2, c.counters ? 0xBEEF : 0) << std::hex << c.completion;
        EXPECT_EQ(out.Reserved[0], 0xA5A5A5A5u);
    }
}

TEST(LoopbackRetry, OnlyCrc23InsideTheSetBeforeTheLastAttempt) {
    // Attempts count from 0, so 0 and 1 may still ask for a reset and 2 is the last. The error
    // count must equal 23 exactly; 22 and 24 are both final answers.
    EXPECT_TRUE(bk::loopback_needs_reset(0x2532, 23, 0));
    EXPECT_TRUE(bk::loopback_needs_reset(0x2532, 23, 1));
    EXPECT_FALSE(bk::loopback_needs_reset(0x2532, 23, 2));  // the third answer is mapped
    EXPECT_FALSE(bk::loopback_needs_reset(0x2532, 22, 0));
    EXPECT_FALSE(bk::loopback_needs_reset(0x2532, 24, 0));
    EXPECT_FALSE(bk::loopback_needs_reset(0x2432, 23, 0));
}

// The trace check with a driver record's full response area and a caller
// buffer of `size` bytes filled with a marker.
struct TraceFixture : ::testing::Test {
    std::vector<std::uint8_t> response = std::vector<std::uint8_t>(bk::kFceTraceBytes);
    void SetUp() override {
        // Neighbouring bytes differ by 7 and the pattern repeats only after 256 bytes, so a copy
        // that starts a few bytes off does not match.
        for (std::size_t i = 0; i < response.size(); ++i) response[i] = static_cast<std::uint8_t>(i * 7 + 1);
    }
    // The length stands for what the driver reports, and size goes in as the room in the caller's
    // buffer and may come back changed.
    std::uint32_t take(std::uint32_t length, std::vector<std::uint8_t>& buffer, std::uint32_t& size) {
        return bk::take_fce_trace(length, response, buffer, &size);
    }
};

TEST_F(TraceFixture, FittingTraceIsCopiedAndSizeKept) {
    std::vector<std::uint8_t> buffer(0x40000, 0xEE);
    std::uint32_t size = 0x40000;
    // The trace is 0x4000 bytes shorter than the buffer. Those last bytes must keep the marker,
    // and size keeps the buffer's capacity; it is not set to the trace length.
    EXPECT_EQ(take(0x3C000, buffer, size), bk::kDrvOk);
    EXPECT_EQ(size, 0x40000u);
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + 0x3C000, response.begin()));
    EXPECT_TRUE(std::all_of(buffer.begin() + 0x3C000, buffer.end(), [](std::uint8_t b) { return b == 0xEE; }));
}

TEST_F(TraceFixture, LongerTraceAsksForItsLength) {
    std::vector<std::uint8_t> buffer(0x30000, 0xEE);
    std::uint32_t size = 0x30000;
    // Nothing is copied when the trace does not fit, not even the first 0x30000 bytes. Size comes
    // back as 0x3C000, so the caller can retry with a buffer of that length.
    EXPECT_EQ(take(0x3C000, buffer, size), bk::kDrvBufferTooSmall);
    EXPECT_EQ(size, 0x3C000u);
    EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](std::uint8_t b) { return b == 0xEE; }));
}

TEST_F(TraceFixture, LengthPastTheRecordIsRefusedUntouched) {
    // The buffer has room for 0x40001 bytes, so only the record's own limit can refuse that
    // length. 0xFFFFFFFF exceeds the buffer too, and the refusal shows that the record limit is
    // checked first; otherwise size would come back as 0xFFFFFFFF.
    for (const std::uint32_t length : {0x40001u, 0xFFFFFFFFu}) {
        std::vector<std::uint8_t> buffer(0x80000, 0xEE);
        std::uint32_t size = 0x80000;
        EXPECT_EQ(take(length, buffer, size), bk::kDrvRefused) << std::hex << length;
        EXPECT_EQ(size, 0x80000u);
        EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](std::uint8_t b) { return b == 0xEE; }));
    }
}

TEST_F(TraceFixture, FullRecordLengthIsAccepted) {
    std::vector<std::uint8_t> buffer(0x40000, 0xEE);
    std::uint32_t size = 0x40000;
    // The limit is inclusive: 0x40000 passes where 0x40001 is refused. The vector comparison also
    // covers the sizes, so it ties kFceTraceBytes to 0x40000.
    EXPECT_EQ(take(0x40000, buffer, size), bk::kDrvOk);
    EXPECT_EQ(buffer, response);
}

}  // namespace
