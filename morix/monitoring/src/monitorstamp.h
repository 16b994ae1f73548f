// Time stamps of the monitors' readings.
#pragma once

#include "brenik/timeseam.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <span>

namespace morix::monitoring {

// The twelve-hour clock text of the local time `when`, "hh:mm:ss AM" or
// "hh:mm:ss PM" (noon reads 12 PM, midnight 12 AM), into `out`; false, and
// `out` untouched, when the local time cannot be had or `out` is too small.
inline bool twelve_hour_stamp(std::span<char> out, std::time_t when) {
    std::tm local{};
    if (::localtime_r(&when, &local) == nullptr) return false;
    const char* suffix = local.tm_hour >= 12 ? "PM" : "AM";
    if (local.tm_hour > 12) local.tm_hour -= 12;
    if (local.tm_hour == 0) local.tm_hour = 12;
    char clock[16];
    if (std::strftime(clock, sizeof clock, "%H:%M:%S", &local) == 0) return false;
    char text[16];
    const int length = std::snprintf(text, sizeof text, "%.8s %s", clock, suffix);
    if (length < 0 || static_cast<std::size_t>(length) >= out.size()) return false;
    std::memcpy(out.data(), text, static_cast<std::size_t>(length) + 1);
    return true;
}

// The same of the current time.
inline bool twelve_hour_stamp(std::span<char> out) { return twelve_hour_stamp(out, brenik::timeseam::now()); }

}  // namespace morix::monitoring
