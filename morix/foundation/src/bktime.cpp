/*
 * Represents times as seconds plus nanoseconds, read from and slept on through brenik::timeseam,
 * with helpers that shift one value in place or subtract two; a null pointer makes the helpers
 * return early.
 */
#include "morix/bktime.h"

#include "brenik/timeseam.h"
#include "morix_boundary.h"

#include <chrono>

namespace {
constexpr std::int64_t kNsPerMs = 1'000'000;
constexpr std::int64_t kNsPerSecond = 1'000'000'000;
}  // namespace

extern "C" {

void bkRTime(RTimeValue* value) {
    if (value == nullptr) return;
    morix::at_c_boundary<morix::NoStatusOutcomes>([&] {
        const std::int64_t now = brenik::timeseam::now_ns();
        value->seconds = now / kNsPerSecond;
        // Whole milliseconds only.
        value->nanoseconds = (now % kNsPerSecond) / kNsPerMs * kNsPerMs;
    });
}

void bkIncRTime(RTimeValue* value, int32_t milliseconds) {
    if (value == nullptr) return;
    // Works in whole milliseconds, so any finer part of the old value is dropped. Adding -300 to 5
    // s 100 ms gives t = -200: the seconds stay 5, the remainder is negative, and the borrow below
    // yields 4 s 800 ms.
    const std::int64_t t = milliseconds + value->nanoseconds / kNsPerMs;
    value->seconds += t / 1000;
    value->nanoseconds = (t % 1000) * kNsPerMs;
    if (value->nanoseconds < 0) {
        value->seconds -= 1;
        value->nanoseconds += kNsPerSecond;
    }
}

int32_t bkCompRTime(const RTimeValue* a, const RTimeValue* b) {
    if (a == nullptr || b == nullptr) return 0;
    const auto seconds = static_cast<int32_t>(a->seconds - b->seconds);
    if (seconds != 0) return seconds;
    return static_cast<int32_t>(a->nanoseconds - b->nanoseconds);
}

int32_t bkMSDiffRTime(const RTimeValue* a, const RTimeValue* b) {
    if (a == nullptr || b == nullptr) return 0;
    const auto seconds = static_cast<int32_t>(a->seconds - b->seconds);
    const auto nanoseconds = static_cast<int32_t>(a->nanoseconds - b->nanoseconds);
    // Multiplying as unsigned makes a large gap wrap instead of overflowing a signed int. For 3 s
    // 200 ms against 1 s 900 ms this is 2000 - 700 = 1300.
    return static_cast<int32_t>(static_cast<uint32_t>(seconds) * 1000u) + nanoseconds / 1'000'000;
}

int bkmsleep(uint32_t milliseconds) {
    return morix::at_c_boundary<morix::MinusOneOutcomes<int>>([&]() -> int {
        brenik::timeseam::sleep_for(std::chrono::milliseconds(milliseconds));
        return 0;
    });
}

}  // extern "C"
