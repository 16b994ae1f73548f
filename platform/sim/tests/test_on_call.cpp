// A test's function run when the n-th call of a callback reaches the driver:
// counted per port and callback from the registration, run once, before the
// call is served, on the calling thread and outside the driver's lock.
#include "sim_test_util.h"

#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using namespace simtest;

// Record 37's fields (its status word sits before the detail status).
constexpr std::size_t kTxFrames = 108;
constexpr std::size_t kStatus = 132;

using OnCall = SimTest;

TEST_F(OnCall, RunsOnceAtTheNthCallBeforeItIsServed) {
    int runs = 0;
    // The function changes what its own call answers, through a control call
    // that takes the driver's lock.
    bksim::on_call(10, 37, 3, [&] {
        ++runs;
        bksim::set_counter(10, 37, "TxFrames", 77);
    });
    EXPECT_EQ(le(call(37, 10).record, kTxFrames, 4), 0u);
    EXPECT_EQ(le(call(37, 10).record, kTxFrames, 4), 0u);
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(le(call(37, 10).record, kTxFrames, 4), 77u) << "the third call sees what the function did";
    EXPECT_EQ(runs, 1);
    call(37, 10);
    call(37, 10);
    EXPECT_EQ(runs, 1) << "once only";
}

TEST_F(OnCall, CountsOnlyItsPortAndCallback) {
    int runs = 0;
    bksim::on_call(10, 37, 2, [&] { ++runs; });
    call(37, 10);
    call(37, 11);   // another port
    call(39, 10);   // another callback
    call(37, 999);  // no such port: still a call of the driver, but not port 10's
    EXPECT_EQ(runs, 0);
    call(37, 10);
    EXPECT_EQ(runs, 1);
}

TEST_F(OnCall, AnyPortCountsEveryPortAndThePortlessCalls) {
    int runs = 0;
    bksim::on_call(bksim::kAnyPort, 37, 3, [&] { ++runs; });
    call(37, 10);
    call(37, 11);
    EXPECT_EQ(runs, 0);
    call(37, 20);
    EXPECT_EQ(runs, 1);

    bksim::on_call(bksim::kAnyPort, 16, 1, [&] { ++runs; });
    EXPECT_EQ(call(16).status(), 0u);
    EXPECT_EQ(runs, 2);
}

TEST_F(OnCall, ACallStoppedInTheChannelNeverReachedTheDriver) {
    int runs = 0;
    bksim::on_call(10, 37, 1, [&] { ++runs; });
    bksim::inject_transport_failure(10, 37);
    EXPECT_EQ(call(37, 10).transport, bksim::kTransportMemoryMap);
    EXPECT_EQ(runs, 0) << "a failed transport does not count";
    bksim::inject_status(10, 37, 5);
    EXPECT_EQ(le(call(37, 10).record, kStatus, 4), 5u);
    EXPECT_EQ(runs, 1) << "an injected status is the driver's answer: the call counts";
}

TEST_F(OnCall, FunctionsDueAtOneCallRunInTheOrderRegistered) {
    std::vector<int> order;
    bksim::on_call(10, 37, 2, [&] { order.push_back(1); });
    bksim::on_call(bksim::kAnyPort, 37, 2, [&] { order.push_back(2); });
    bksim::on_call(10, 37, 1, [&] { order.push_back(0); });
    call(37, 10);
    call(37, 10);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
}

TEST_F(OnCall, RunsOnTheCallingThreadAndMayCallTheDriver) {
    std::thread::id ran_on;
    std::uint32_t inner_status = 99;
    bksim::on_call(10, 37, 1, [&] {
        ran_on = std::this_thread::get_id();
        inner_status = call(39, 10).status();
    });
    std::thread::id caller;
    std::thread worker([&] {
        caller = std::this_thread::get_id();
        call(37, 10);
    });
    worker.join();
    EXPECT_EQ(ran_on, caller);
    EXPECT_EQ(inner_status, 0u);
}

TEST_F(OnCall, AThrowingFunctionLeavesTheCallAnswered) {
    bksim::on_call(10, 37, 1, [] { throw std::runtime_error("test function failed"); });
    testing::internal::CaptureStderr();
    const Answer a = call(37, 10);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(a.transport, 0);
    EXPECT_EQ(le(a.record, kStatus, 4), 0u);
    EXPECT_NE(err.find("test function failed"), std::string::npos) << err;
}

TEST_F(OnCall, BadRegistrationsAndClearing) {
    EXPECT_THROW(bksim::on_call(10, 37, 0, [] {}), std::invalid_argument);
    EXPECT_THROW(bksim::on_call(10, 37, 1, nullptr), std::invalid_argument);
    int runs = 0;
    bksim::on_call(10, 37, 1, [&] { ++runs; });
    bksim::clear_injections();
    call(37, 10);
    EXPECT_EQ(runs, 0) << "cleared before its call";
}

}  // namespace
