// The shared bodies of the sums and of the layout-table region and component
// operations log through the sink their caller hands them, and answer as the
// tool's exported functions do.
#include "biosutils_internal.h"
#include "iltentry_internal.h"
#include "imageprofile.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using morix::LogLevel;
using morix::LogSink;

// One call of the sink, with the text already formatted: the argument list is valid only during
// the call, so it cannot be kept for later.
struct LoggedLine {
    LogLevel level;
    std::string text;
};

// A sink is a plain function, so what it records lives at file scope; the
// fixture clears it around every test.
std::vector<LoggedLine> g_recorded;

// Formats into a fixed buffer. vsnprintf cuts a line at 255 characters and still ends it with a
// null, so an overlong line is recorded shortened.
void record(LogLevel level, const char* format, std::va_list args) {
    std::array<char, 256> text{};
    std::vsnprintf(text.data(), text.size(), format, args);
    g_recorded.push_back({level, text.data()});
}

const LogSink kRecordingSink{record};

// Clearing on both sides of a test keeps lines of one test from being counted in the next. A
// derived fixture that overrides SetUp has to call this one.
class RecordingSink : public ::testing::Test {
protected:
    void SetUp() override { g_recorded.clear(); }
    void TearDown() override { g_recorded.clear(); }

    // The one line recorded, which must be a debug line starting with `start`.
    static void expect_one_line(std::string_view start) {
        // ASSERT leaves only this helper, not the calling test; it is needed so that element 0 is
        // not read from an empty vector.
        ASSERT_EQ(g_recorded.size(), 1u);
        EXPECT_EQ(g_recorded[0].level, LogLevel::debug);
        // With a start position of 0, rfind tries no later position, so this is a prefix test; the
        // rest of the line is left open.
        EXPECT_EQ(g_recorded[0].text.rfind(start, 0), 0u) << g_recorded[0].text;
    }
};

// Four little-endian words 0x1234, 0xEDCC, 0x0001, 0x0000 (two double words
// 0xEDCC1234 and 0x00000001).
constexpr std::array<std::uint8_t, 8> kWords{0x34, 0x12, 0xCC, 0xED, 0x01, 0x00, 0x00, 0x00};

// Pairs a shared body with the exported function that must give the same answer. Results are
// widened to 32 bits so that one pointer type fits the 16-bit sums too. The count is in the unit
// of the sum: double words for sum32, words for the others.
struct SumCase {
    const char* name;
    std::uint32_t (*shared)(const void*, std::uint32_t, const LogSink&);
    std::uint32_t (*tool)(const void*, std::uint32_t);
    std::uint32_t count;
    std::uint32_t expected;
    const char* line;
};

// Worked from kWords: 0xEDCC1234 + 1 = 0xEDCC1235, negated 0x1233EDCB. By words, 0x1234 + 0xEDCC
// wraps to 0, so two words give 0; the third makes the plain sum 1 and its negation 0xFFFF.
const SumCase kSumCases[] = {
    {"sum32", [](const void* b, std::uint32_t n, const LogSink& s) { return morix::sum32(b, n, s); },
     [](const void* b, std::uint32_t n) { return HLPR_Sum32(b, n); }, 2, 0x1233EDCBu, "HLPR_Sum32: "},
    {"sum16", [](const void* b, std::uint32_t n, const LogSink& s) -> std::uint32_t { return morix::sum16(b, n, s); },
     [](const void* b, std::uint32_t n) -> std::uint32_t { return HLPR_Sum16(b, n); }, 4, 0xFFFFu, "HLPR_Sum16: "},
    {"sum16 of a checked area",
     [](const void* b, std::uint32_t n, const LogSink& s) -> std::uint32_t { return morix::sum16(b, n, s); },
     [](const void* b, std::uint32_t n) -> std::uint32_t { return HLPR_Sum16(b, n); }, 2, 0u, "HLPR_Sum16: "},
    {"word_sum16",
     [](const void* b, std::uint32_t n, const LogSink& s) -> std::uint32_t { return morix::word_sum16(b, n, s); },
     [](const void* b, std::uint32_t n) -> std::uint32_t { return CalculateChksum(b, n); }, 4, 0x0001u,
     "CalculateChksum: "},
};

TEST_F(RecordingSink, SumsLogToTheGivenSinkAndAnswerAsTheToolsDo) {
    for (const SumCase& c : kSumCases) {
        SCOPED_TRACE(c.name);
        // Needed for each case, since expect_one_line demands exactly one line in total.
        g_recorded.clear();
        EXPECT_EQ(c.shared(kWords.data(), c.count, kRecordingSink), c.expected);
        expect_one_line(c.line);
        EXPECT_EQ(c.tool(kWords.data(), c.count), c.expected);
        // The count is still the one line of the shared call.
        EXPECT_EQ(g_recorded.size(), 1u) << "the tool's sum logged to the caller's sink";
    }
}

// Two ways of reading nothing with different answers: a count of 0 gives 0, null with a count
// gives nonzero. The log is checked once at the end, so a line from any case fails it.
TEST_F(RecordingSink, SumsWithNothingToReadLogNothing) {
    for (const SumCase& c : kSumCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.shared(kWords.data(), 0, kRecordingSink), 0u);
        EXPECT_NE(c.shared(nullptr, c.count, kRecordingSink), 0u);
    }
    EXPECT_TRUE(g_recorded.empty());
}

// A table of one region entry and the time stamp, and the region's 8-byte
// component right behind it.
class TableWithComponent : public RecordingSink {
protected:
    static constexpr std::uint32_t kComponentAt = 0x40;
    static constexpr std::uint32_t kComponentLength = 8;

    // Only the fields these tests depend on are written. The rest of the image stays zero, which
    // leaves the high halves of offset and length at 0, so the low halves alone give 0x40 and 8.
    void SetUp() override {
        RecordingSink::SetUp();
        std::memcpy(image.data(), ILT_HEADER, ILT_SIGNATURE_SIZE);
        image[offsetof(ILT_Header_t, numEntries)] = 2;
        auto* const region = reinterpret_cast<ILT_Region_t*>(image.data() + ILT_RECORD_SIZE);
        region->offsetLow = kComponentAt;
        region->lengthLow = kComponentLength;
        // Gives the component the distinct bytes 0xA0 to 0xA7, so a copy from a wrong offset or in
        // a wrong order shows.
        for (std::uint32_t i = 0; i < kComponentLength; ++i)
            image[kComponentAt + i] = static_cast<std::uint8_t>(0xA0 + i);
    }

    const ILT_Region_t* region() const { return reinterpret_cast<const ILT_Region_t*>(image.data() + ILT_RECORD_SIZE); }

    // Ends at 0x48, exactly where the component ends, so handing over one byte less is enough to
    // put the component past the image.
    std::array<std::uint8_t, kComponentAt + kComponentLength> image{};
};

// With an entry count of 2 only index 0 is a region, and index 1 is already refused. A successful
// lookup answers a pointer into the image itself, not a copy.
TEST_F(TableWithComponent, RegionLookupLogsOnlyItsRefusals) {
    EXPECT_EQ(morix::ilt_region_by_index(image.data(), image.size(), 0, kRecordingSink), region());
    EXPECT_TRUE(g_recorded.empty());

    EXPECT_EQ(morix::ilt_region_by_index(image.data(), image.size(), 1, kRecordingSink), nullptr);
    expect_one_line("ILT_Region_GetRegionByIndex: invalid index 1");

    g_recorded.clear();
    // Entry 0 starts inside this size but does not end there, so a check of the start alone would
    // let it through.
    EXPECT_EQ(morix::ilt_region_by_index(image.data(), ILT_RECORD_SIZE + 8, 0, kRecordingSink), nullptr);
    expect_one_line("ILT_Region_GetRegionByIndex: index 0 lies past the table");
}

TEST_F(TableWithComponent, ComponentCopyLogsOnlyItsRefusals) {
    std::array<std::uint8_t, kComponentLength> copy{};
    EXPECT_EQ(
        morix::copy_image_component(copy.data(), copy.size(), image.data(), image.size(), region(), kRecordingSink),
        0u);
    EXPECT_EQ(std::memcmp(copy.data(), image.data() + kComponentAt, kComponentLength), 0);
    EXPECT_TRUE(g_recorded.empty());

    // Wipes the bytes of the successful copy; otherwise the last check could not tell whether a
    // refused call had written.
    copy.fill(0);
    EXPECT_EQ(
        morix::copy_image_component(copy.data(), copy.size() - 1, image.data(), image.size(), region(), kRecordingSink),
        ILT_COMPONENT_REFUSED);
    expect_one_line("GetSpecificImageComponentInBuffer: component of 0x8 bytes exceeds");

    g_recorded.clear();
    // The component needs 0x40 + 8 = 0x48 bytes and the size given is 0x47.
    EXPECT_EQ(
        morix::copy_image_component(copy.data(), copy.size(), image.data(), image.size() - 1, region(), kRecordingSink),
        ILT_COMPONENT_REFUSED);
    expect_one_line("GetSpecificImageComponentInBuffer: component at 0x40 of 0x8 bytes lies past the image");
    // The destination is not reset between the two refusals, so this covers both.
    EXPECT_EQ(copy, decltype(copy){}) << "a refused copy wrote to the destination";
}

}  // namespace
