// Runs GoogleTest assertions in a child process: the test fails when any
// EXPECT in the child failed (their messages come back on standard output).
#pragma once

#include "brenik/testing/child.h"

#include <gtest/gtest.h>

namespace brenik::testing {

template <class Body>
void expect_in_child(Body body) {
    const auto result = run_in_child([&] {
        body();
        return ::testing::Test::HasFailure() ? 1 : 0;
    });
    EXPECT_EQ(result.exit_code, 0) << result.stdout_text << result.stderr_text;
}

}  // namespace brenik::testing
