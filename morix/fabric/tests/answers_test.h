// The fixture of the fabric tests that run over the driver's canned answers:
// every test starts with the answers and the simulator's injections clean,
// and puts the answers and the default host description back after it.
#pragma once

#include "bksim/control.h"
#include "brenik/testing/sd_answers.h"

#include <gtest/gtest.h>

namespace fabrictest {

class AnswersTest : public ::testing::Test {
protected:
    void SetUp() override {
        sdanswers::reset();
        bksim::clear_injections();
    }
    void TearDown() override {
        sdanswers::reset();
        bksim::use_default_description();
    }
};

}  // namespace fabrictest
