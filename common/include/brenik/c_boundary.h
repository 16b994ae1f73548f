// The one shape of a C entry point's body: nothing thrown crosses into the
// C caller. The body's result is answered as it is; an allocation failure and
// any other exception are answered with the statuses a small outcome trait
// names for the entry point's status type. An optional scoped entry trace is
// built before the body runs and sees the status that is finally answered.
//
//   struct Outcomes {                      // or brenik::StatusOutcomes<...>
//       using status_type = std::uint32_t; // void for entry points without one
//       static status_type out_of_memory();
//       static status_type failure();      // any other exception
//   };
//
//   at_c_boundary<Outcomes>(body)
//   at_c_boundary<Outcomes>(body, on_alloc)
//   traced_c_boundary<Outcomes>(make_trace, body)
//   traced_c_boundary<Outcomes>(make_trace, body, on_alloc)
//
// `on_alloc()` runs when the body runs out of memory (a message, a trace): if
// it returns a status that status is answered, if it returns nothing the
// trait's `out_of_memory()` is. `make_trace(const status_type& ret)` returns
// a scoped object (entered trace in its constructor, exit trace reading `ret`
// in its destructor); it is given the answered status before it closes.
#ifndef BRENIK_C_BOUNDARY_H
#define BRENIK_C_BOUNDARY_H

#include <concepts>
#include <new>
#include <type_traits>
#include <utility>

namespace brenik {

template <class T>
concept CBoundaryOutcomes = requires {
    typename T::status_type;
    { T::out_of_memory() } -> std::convertible_to<typename T::status_type>;
    { T::failure() } -> std::convertible_to<typename T::status_type>;
};

// Outcomes given as constants: the usual case for a C status number. A call
// site whose allocation failure has its own number names it here.
template <class Status, Status OutOfMemory, Status Failure = OutOfMemory>
struct StatusOutcomes {
    using status_type = Status;
    static constexpr Status out_of_memory() noexcept { return OutOfMemory; }
    static constexpr Status failure() noexcept { return Failure; }
};

// Entry points that answer nothing: every outcome is swallowed.
struct NoStatusOutcomes {
    using status_type = void;
    static constexpr void out_of_memory() noexcept {}
    static constexpr void failure() noexcept {}
};

namespace detail {

struct TraitAllocation {};

// Runs the allocation-failure hook; the hook's own exception is not let
// through, the trait's status stands in for its answer.
template <class Outcomes, class OnAlloc>
typename Outcomes::status_type on_allocation_failure(OnAlloc& on_alloc) noexcept {
    using Status = typename Outcomes::status_type;
    if constexpr (std::is_same_v<std::remove_cvref_t<OnAlloc>, TraitAllocation>) {
        return Outcomes::out_of_memory();
    } else {
        try {
            if constexpr (std::is_void_v<Status> || std::is_void_v<std::invoke_result_t<OnAlloc&>>) {
                on_alloc();
                return Outcomes::out_of_memory();
            } else {
                return static_cast<Status>(on_alloc());
            }
        } catch (...) {
            return Outcomes::out_of_memory();
        }
    }
}

template <class Outcomes, class Body, class OnAlloc>
typename Outcomes::status_type guarded(Body& body, OnAlloc& on_alloc) noexcept {
    using Status = typename Outcomes::status_type;
    try {
        if constexpr (std::is_void_v<Status>) {
            body();
        } else {
            return static_cast<Status>(body());
        }
    } catch (const std::bad_alloc&) {
        return on_allocation_failure<Outcomes>(on_alloc);
    } catch (...) {
        return Outcomes::failure();
    }
}

}  // namespace detail

template <CBoundaryOutcomes Outcomes, class Body>
typename Outcomes::status_type at_c_boundary(Body&& body) noexcept {
    detail::TraitAllocation on_alloc;
    return detail::guarded<Outcomes>(body, on_alloc);
}

template <CBoundaryOutcomes Outcomes, class Body, class OnAlloc>
typename Outcomes::status_type at_c_boundary(Body&& body, OnAlloc&& on_alloc) noexcept {
    return detail::guarded<Outcomes>(body, on_alloc);
}

template <CBoundaryOutcomes Outcomes, class MakeTrace, class Body, class OnAlloc>
requires(!std::is_void_v<typename Outcomes::status_type>) typename Outcomes::status_type
    traced_c_boundary(MakeTrace&& make_trace, Body&& body, OnAlloc&& on_alloc) noexcept {
    typename Outcomes::status_type ret{};
    [[maybe_unused]] const auto trace = make_trace(std::as_const(ret));
    ret = detail::guarded<Outcomes>(body, on_alloc);
    return ret;
}

template <CBoundaryOutcomes Outcomes, class MakeTrace, class Body>
requires(!std::is_void_v<typename Outcomes::status_type>) typename Outcomes::status_type
    traced_c_boundary(MakeTrace&& make_trace, Body&& body) noexcept {
    return traced_c_boundary<Outcomes>(std::forward<MakeTrace>(make_trace), std::forward<Body>(body),
                                       detail::TraitAllocation{});
}

}  // namespace brenik

#endif
