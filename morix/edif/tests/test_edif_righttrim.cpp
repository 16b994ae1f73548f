// The tail copy the flash image updaters take of a chip-type text.
#include "coreutil_internal.h"
#include "morix/edifconfig.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

namespace {

using Copy = morix::CoreBlock<char>;

// The number counts characters kept from the end, not characters cut off: "abcdef" with 2 gives
// "ef".
struct TailCase {
    const char *text;
    std::size_t n;
    const char *expected;
};

class RightTrimTail : public ::testing::TestWithParam<TailCase> {};

TEST_P(RightTrimTail, KeepsTheLastCharacters) {
    const TailCase &c = GetParam();
    Copy copy(RightTrim(c.text, c.n));
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy.get(), c.expected);
}

// A count equal to or above the length gives the whole text, as 6 and 10 do for "abcdef". A count
// of 0 or an empty text still gives an empty string, since the test body refuses null.
INSTANTIATE_TEST_SUITE_P(Cases, RightTrimTail,
                         ::testing::Values(TailCase{"abcdef", 2, "ef"}, TailCase{"abcdef", 10, "abcdef"},
                                           TailCase{"abcdef", 6, "abcdef"}, TailCase{"abcdef", 0, ""},
                                           TailCase{"", 3, ""},
                                           // The part of a chip-type text after its prefix.
                                           TailCase{"ISP2722", 4, "2722"}));

TEST(RightTrim, LeavesTheTextItselfUntouched) {
    const std::string text = "abcdef";
    Copy copy(RightTrim(text.c_str(), 2));
    ASSERT_NE(copy, nullptr);
    // The last two of six characters begin at offset 4, so a result equal to this address would
    // point into the source.
    EXPECT_NE(copy.get(), text.c_str() + 4);
    EXPECT_EQ(text, "abcdef");
}

// Null text gives null whatever the count, unlike empty text.
TEST(RightTrim, NoTextGivesNoCopy) {
    EXPECT_EQ(RightTrim(nullptr, 0), nullptr);
    EXPECT_EQ(RightTrim(nullptr, 4), nullptr);
}

}  // namespace
