/*
 * Runs small bodies through at_c_boundary and traced_c_boundary and checks that what leaves is a
 * status, not an exception. A body that returns answers its own value, std::bad_alloc answers the
 * trait's out_of_memory(), and other exceptions answer its failure(). An optional hook after the
 * body runs on std::bad_alloc, and a status it returns replaces the trait's. The traced form first
 * builds a scope object from a reference to the status, so the object's destructor can report the
 * final answer. The table kCases feeds run_body in the tests that cover all three outcomes.
 */
#include "brenik/c_boundary.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t kOk = 0;
constexpr std::uint32_t kNoMemory = 0x74;
constexpr std::uint32_t kUnknown = 0x75;
using Outcomes = brenik::StatusOutcomes<std::uint32_t, kNoMemory, kUnknown>;

// A status type defined the way a library defines its own trait beside it.
enum class Answer : int { kDone = 1, kNoMemory = -17, kFailed = -1 };
// Supplies by hand what the boundary asks of a trait: the status type and one status for each kind
// of failure. The negative enum class values show that a status need not be an unsigned integer.
struct AnswerOutcomes {
    using status_type = Answer;
    static Answer out_of_memory() { return Answer::kNoMemory; }
    static Answer failure() { return Answer::kFailed; }
};

enum class Outcome { kValue, kBadAlloc, kOther };

// Only kValue reaches the return; the other two outcomes leave by exception, so value is ignored
// for them.
std::uint32_t run_body(Outcome outcome, std::uint32_t value) {
    switch (outcome) {
    case Outcome::kBadAlloc: throw std::bad_alloc();
    case Outcome::kOther: throw std::runtime_error("refused");
    case Outcome::kValue: break;
    }
    return value;
}

// Records the entered and exiting lines an entry trace writes, the exiting
// line with the status it sees when its scope closes.
struct TraceLog {
    std::vector<std::string> lines;
};

class ScopedTrace {
public:
    ScopedTrace(TraceLog& log, const std::uint32_t& ret) : log_(log), ret_(ret) { log_.lines.emplace_back("entered"); }
    // A copy would write a second exiting line. The factory lambdas can still return a ScopedTrace
    // by value, because C++17 builds the returned temporary directly in its final place.
    ScopedTrace(const ScopedTrace&) = delete;
    ScopedTrace& operator=(const ScopedTrace&) = delete;
    ~ScopedTrace() { log_.lines.push_back("exiting " + std::to_string(ret_)); }

private:
    TraceLog& log_;
    // Kept as a reference because the status is settled after construction; a copy would report
    // the value from entry. The log and the status must both outlive this object.
    const std::uint32_t& ret_;
};

struct Case {
    const char* name;
    Outcome outcome;
    std::uint32_t expected;
};

constexpr Case kCases[] = {
    {"value", Outcome::kValue, 7},
    {"allocation failure", Outcome::kBadAlloc, kNoMemory},
    {"other exception", Outcome::kOther, kUnknown},
};

TEST(CBoundary, EachOutcomeAnswersItsStatus) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(brenik::at_c_boundary<Outcomes>([&] { return run_body(c.outcome, 7); }), c.expected);
    }
}

TEST(CBoundary, TraitDefinedBesideItsStatusType) {
    EXPECT_EQ(brenik::at_c_boundary<AnswerOutcomes>([] { return Answer::kDone; }), Answer::kDone);
    EXPECT_EQ(brenik::at_c_boundary<AnswerOutcomes>([]() -> Answer { throw std::bad_alloc(); }), Answer::kNoMemory);
    // An int is not derived from std::exception, so this case needs a handler for any thrown type.
    EXPECT_EQ(brenik::at_c_boundary<AnswerOutcomes>([]() -> Answer { throw 3; }), Answer::kFailed);
}

TEST(CBoundary, AllocationHookRunsOnlyOnAllocationFailure) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        int calls = 0;
        const auto ret = brenik::at_c_boundary<Outcomes>([&] { return run_body(c.outcome, 7); }, [&] { ++calls; });
        // A hook that answers nothing leaves the trait's status.
        EXPECT_EQ(ret, c.expected);
        EXPECT_EQ(calls, c.outcome == Outcome::kBadAlloc ? 1 : 0);
    }
}

TEST(CBoundary, AllocationHookStatusIsAnswered) {
    // The call site's own allocation-failure number wins over the trait's.
    constexpr std::uint32_t kSiteNoMemory = 115;
    // The hook's 115 differs from the trait's 0x74, which is 116, so the result shows which of the
    // two was used.
    EXPECT_EQ(brenik::at_c_boundary<Outcomes>([]() -> std::uint32_t { throw std::bad_alloc(); },
                                              [] { return kSiteNoMemory; }),
              kSiteNoMemory);
    EXPECT_EQ(brenik::at_c_boundary<Outcomes>([]() -> std::uint32_t { throw std::logic_error("x"); },
                                              [] { return kSiteNoMemory; }),
              kUnknown);
}

TEST(CBoundary, AllocationHookThatThrowsLeavesTheTraitStatus) {
    // The hook throws while the first std::bad_alloc is being dealt with; this second exception
    // must be contained as well.
    EXPECT_EQ(brenik::at_c_boundary<Outcomes>([]() -> std::uint32_t { throw std::bad_alloc(); },
                                              []() -> std::uint32_t { throw std::bad_alloc(); }),
              kNoMemory);
}

TEST(CBoundary, VoidBodySwallowsEveryOutcome) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // There is no status to compare here, so the two counters are the evidence that the body
        // ran once and the hook only for kBadAlloc.
        int ran = 0;
        int hooked = 0;
        brenik::at_c_boundary<brenik::NoStatusOutcomes>(
            [&] {
                ++ran;
                (void)run_body(c.outcome, 0);
            },
            [&] { ++hooked; });
        EXPECT_EQ(ran, 1);
        EXPECT_EQ(hooked, c.outcome == Outcome::kBadAlloc ? 1 : 0);
    }
    EXPECT_NO_THROW(brenik::at_c_boundary<brenik::NoStatusOutcomes>([] { throw std::bad_alloc(); }));
}

TEST(CBoundary, TraceEnteredAndExitedOnceWithTheAnsweredStatus) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        TraceLog log;
        const auto ret =
            brenik::traced_c_boundary<Outcomes>([&](const std::uint32_t& status) { return ScopedTrace(log, status); },
                                                [&] {
                                                    // The body runs inside the trace's scope.
                                                    EXPECT_EQ(log.lines.size(), 1u);
                                                    return run_body(c.outcome, 7);
                                                });
        EXPECT_EQ(ret, c.expected);
        // The status is logged in decimal, so the allocation failure case expects "exiting 116".
        // That line appears only if the exception became a status before the trace's scope closed.
        const std::vector<std::string> expected{"entered", "exiting " + std::to_string(c.expected)};
        EXPECT_EQ(log.lines, expected);
    }
}

TEST(CBoundary, TracedAllocationHookAnswersAndTraces) {
    TraceLog log;
    int hooked = 0;
    const auto ret =
        brenik::traced_c_boundary<Outcomes>([&](const std::uint32_t& status) { return ScopedTrace(log, status); },
                                            []() -> std::uint32_t { throw std::bad_alloc(); },
                                            [&] {
                                                ++hooked;
                                                // Success is a valid answer from a hook: 0 replaces
                                                // the trait's 116 in both the return value and the
                                                // exiting line.
                                                return kOk;
                                            });
    EXPECT_EQ(ret, kOk);
    EXPECT_EQ(hooked, 1);
    const std::vector<std::string> expected{"entered", "exiting 0"};
    EXPECT_EQ(log.lines, expected);
}

}  // namespace
