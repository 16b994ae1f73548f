// The texts of the D-Port result codes and the diagnostics result each one
// sets, the one-byte reading of wider codes, and the caller's buffer.
#include "morix/diagglobals.h"
#include "morix/dportresult.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

namespace {

// Each test calls GetDportTestResult and checks what comes back on three paths: the text in the
// caller's buffer, the returned pointer, and g_iDiagResult, which the call sets as a side effect.
// That result is process-wide, so the fixture puts it back to 0 after each test and one test's
// code can't reach the next.
class DPortResultTextTest : public ::testing::Test {
protected:
    void TearDown() override { g_iDiagResult = 0; }
};

TEST_F(DPortResultTextTest, EachCodeGivesItsTextAndResult) {
    struct Case {
        std::uint32_t code;
        const char* text;
        std::int32_t result;
    };
    const Case cases[] = {
        {0, "Not Started", 73},
        {1, "Passed", 0},
        {2, "Skipped", 75},
        {3, "Failed", 71},
        {4, "Running", 74},
        {5, "Remote Port", 76},
        {6, "Stopped", 77},
        {56, "UN-REJ", 56},
        {57, "UN-PHASE", 57},
        {58, "Retry Excd", 58},
        {59, "Timeout", 59},
        {71, "Failed", 71},
        {78, "Not SPTD", 78},
        {79, "Not SPTD", 79},
        {115, "Mem Error", 115},
        {7, "Unknown", 73},
        {72, "Unknown", 73},
        {255, "Unknown", 73},
        // Taken as one byte: 300 is 44, 257 is 1.
        {300, "Unknown", 73},
        {257, "Passed", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // A value that no row expects: a call that left the global alone would fail its row.
        g_iDiagResult = -99;
        std::array<char, 20> text{};
        EXPECT_EQ(GetDportTestResult(c.code, text.data(), text.size()), text.data());
        EXPECT_STREQ(text.data(), c.text);
        EXPECT_EQ(g_iDiagResult, c.result);
    }
}

TEST_F(DPortResultTextTest, SmallBufferIsCutAndTerminated) {
    std::array<char, 8> text;
    text.fill('x');
    // Size 4 of an 8-byte buffer: "Not Started" is cut to three letters plus the terminator, and
    // text[4] must keep its 'x'.
    GetDportTestResult(0, text.data(), 4);
    EXPECT_STREQ(text.data(), "Not");
    EXPECT_EQ(text[4], 'x');
}

TEST_F(DPortResultTextTest, NullBufferGivesNullButSetsTheResult) {
    g_iDiagResult = 0;
    EXPECT_EQ(GetDportTestResult(3, nullptr, 20), nullptr);
    EXPECT_EQ(g_iDiagResult, 71);
}

}  // namespace
