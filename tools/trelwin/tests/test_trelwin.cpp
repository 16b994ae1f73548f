// The program trelwin: its exit statuses.
#include "exit_status.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

TEST(ExitStatus, ResultsAboveTheOwnStatusesEndWith255) {
    struct Case {
        int result;
        int status;
    };
    for (const Case c : {Case{0, 0}, Case{134, 134}, Case{254, 254}, Case{255, 255}, Case{282, 255}, Case{-1, 255},
                         Case{0x20000001, 255}, Case{INT_MIN, 255}}) {
        SCOPED_TRACE(c.result);
        EXPECT_EQ(trelwin::exit_status(c.result), c.status);
    }
}

}  // namespace
