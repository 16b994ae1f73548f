// The frame of every unified-API entry point: the profiler bracket under
// the entry's name on every path (its exit line carries the status), the C
// boundary with the API's outcomes (an exception becomes 40, or
// MORIX_STATUS_BAD, logged; an entry that answers a pointer, a record, a
// flag or a mode answers its zero), then the entry's own steps and its one
// back-end call in `body`.
#pragma once

#include "morix/logmessage2.h"
#include "morix/morixstatus.h"
#include "morix_boundary.h"

#include <cstdint>
#include <type_traits>

namespace morix::api {

// Profiler enter and exit of an internal operation, for its scope.
class ProfilerScope {
public:
    explicit ProfilerScope(const char* name) : name_(name) { ProfilerEnterFunction(name_); }
    ~ProfilerScope() { ProfilerExitFunction(name_); }
    ProfilerScope(const ProfilerScope&) = delete;
    ProfilerScope& operator=(const ProfilerScope&) = delete;

private:
    const char* name_;
};

namespace detail {

// What the profiler's exit line shows of an answer: a number as it is, a
// pointer as 1 or 0 (null), a record as 0.
template <class T>
std::int32_t profiled_status(const T& value) {
    if constexpr (std::is_pointer_v<T>)
        return value != nullptr ? 1 : 0;
    else if constexpr (std::is_arithmetic_v<T>)
        return static_cast<std::int32_t>(value);
    else
        return 0;
}

// The entry's bracket; its exit line shows the status the entry answers.
template <class T>
class EntryBracket {
public:
    EntryBracket(const char* name, const T& answer) : name_(name), answer_(answer) { ProfilerEnterFunction(name_); }
    ~EntryBracket() { ProfilerExitFunction2(name_, profiled_status(answer_)); }
    EntryBracket(const EntryBracket&) = delete;
    EntryBracket& operator=(const EntryBracket&) = delete;

private:
    const char* name_;
    const T& answer_;
};

template <class Outcomes, class Body>
typename Outcomes::status_type framed(const char* name, Body& body) noexcept {
    using T = typename Outcomes::status_type;
    return brenik::traced_c_boundary<Outcomes>([name](const T& answer) { return EntryBracket<T>(name, answer); }, body);
}

}  // namespace detail

// An entry answering a MorixStatus.
template <class Body>
MorixStatus entry(const char* name, Body&& body) noexcept {
    return detail::framed<MorixStatusOutcomes>(name, body);
}

// An entry answering a value of type T: a pointer, a record, a count, a
// flag or a mode.
template <class T, class Body>
T value_entry(const char* name, Body&& body) noexcept {
    return detail::framed<MorixValueOutcomes<T>>(name, body);
}

// An entry answering nothing.
template <class Body>
void void_entry(const char* name, Body&& body) noexcept {
    const ProfilerScope profiled(name);
    at_c_boundary<NoStatusOutcomes>(body);
}

}  // namespace morix::api
