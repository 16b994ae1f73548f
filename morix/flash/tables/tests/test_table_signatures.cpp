// The Duv board-configuration signature test: the value it takes is the
// little-endian word of the table's first four bytes, and it goes to the
// debug log.
#include "morix/logmessage.h"
#include "morix/logmessage2.h"
#include "morix/tablesignatures.h"

#include "../../../foundation/tests/logtest.h"

#include "brenik/byteorder.h"
#include "brenik/testing/child.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

namespace {

TEST(TableSignatures, DuvBoardConfigByValue) {
    // '_', 'T' and 'L' are 0x5F, 0x54 and 0x4C, so the little-endian word is 0x5F4C545F. The first
    // and last bytes are equal, so only the middle two tell the byte orders apart.
    const std::uint8_t bytes[4] = {'_', 'T', 'L', '_'};
    struct Case {
        const char* name;
        std::uint32_t signature;
        // Compared exactly, so a match has to answer 1, not just some nonzero value.
        int matches;
    };
    const Case cases[] = {
        {"the bytes \"_TL_\" read little-endian", brenik::le::load32(bytes), 1},
        {"the value", 0x5F4C545Fu, 1},
        {"the bytes read big-endian", 0x5F544C5Fu, 0},
        {"one off", 0x5F4C5460u, 0},
        {"erased", 0xFFFFFFFFu, 0},
        {"zero", 0u, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isDUVBoardConfigImage(c.signature), c.matches);
    }
}

TEST(TableSignatures, TheTestedValueIsLogged) {
    // The child process opens the log and turns debug messages on, so neither setting stays behind
    // in the test process.
    const auto result = brenik::testing::run_in_child([] {
        InitializeLogMessageFile();
        SetCoreEnableDebugMessage(1);
        // The exit code carries both answers back; a wrong first answer skips the second call and
        // its log line.
        return isDUVBoardConfigImage(0x12345678u) == 0 && isDUVBoardConfigImage(DUV_BOARD_CONFIG_SIGNATURE) == 1 ? 0
                                                                                                                 : 1;
    });
    ASSERT_EQ(result.exit_code, 0) << result.stderr_text;
    const auto lines = logtest::log_lines();
    const auto logged = [&](const std::string& text) {
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& line) { return line.find(text) != std::string::npos; });
    };
    // One value is refused and the other matches, so the message must not depend on the answer.
    EXPECT_TRUE(logged("isDUVBoardConfigImage: signature=0x12345678"));
    EXPECT_TRUE(logged("isDUVBoardConfigImage: signature=0x5F4C545F"));
}

}  // namespace
