// The outcomes the engine's C entry points answer when their body throws,
// one trait per kind of answer (see brenik/c_boundary.h for the shape):
//
//   engine statuses (0, 8, 60 … 115 …)    ToolOutcomes / ToolIntOutcomes: 115
//   core statuses (0, -1, -17 …)          CoreOutcomes: -17, anything else -1
//   predicates, counts, sizes, ids        ZeroOutcomes<T>: 0 ("no", "none")
//   pointers                              NullOutcomes<T>: nullptr
//   FC library statuses (SDStatusCode)    SdOutcomes: SD_ERR_OUT_OF_MEMORY
//   values whose "none" is -1             MinusOneOutcomes<T>: -1
//   statuses whose "not done" is 1        OneOutcomes<T>: 1
//   nothing answered                      brenik::NoStatusOutcomes
//   the unified API's MorixStatus         MorixStatusOutcomes: 40, else
//                                         MORIX_STATUS_BAD (both logged)
//   its pointers, records, flags, modes   MorixValueOutcomes<T>: T{} (logged)
//
// An entry point whose failure has a number of its own (a named status of
// its command) names it with brenik::StatusOutcomes directly.
#ifndef MORIX_MORIX_BOUNDARY_H
#define MORIX_MORIX_BOUNDARY_H

#include "morix/logmessage2.h"
#include "morix/morix_status.h"
#include "morix/morixstatus.h"

#include "bksdm/sd_types.h"

#include "brenik/c_boundary.h"

#include <cstdint>

namespace morix {

using ToolOutcomes = brenik::StatusOutcomes<std::uint32_t, MORIX_TOOL_OUT_OF_MEMORY>;
using ToolIntOutcomes = brenik::StatusOutcomes<int, MORIX_TOOL_OUT_OF_MEMORY>;
using CoreOutcomes = brenik::StatusOutcomes<int, CORE_NO_MEMORY, CORE_FAILURE>;

using SdOutcomes = brenik::StatusOutcomes<SDStatusCode, SD_ERR_OUT_OF_MEMORY>;

template <class T>
using MinusOneOutcomes = brenik::StatusOutcomes<T, T{-1}>;

template <class T>
using OneOutcomes = brenik::StatusOutcomes<T, T{1}>;

template <class T>
using ZeroOutcomes = brenik::StatusOutcomes<T, T{}>;

template <class T>
using NullOutcomes = brenik::StatusOutcomes<T*, nullptr>;

namespace detail {
inline void log_escaped(const char* what) noexcept {
    LogError(__FILE__, __LINE__, "unified API entry ended by %s", what);
}
}  // namespace detail

struct MorixStatusOutcomes {
    using status_type = MorixStatus;
    static MorixStatus out_of_memory() noexcept {
        detail::log_escaped("running out of memory");
        return MORIX_STATUS_LIBRARY_FAILED;
    }
    static MorixStatus failure() noexcept {
        detail::log_escaped("an unexpected failure");
        return MORIX_STATUS_BAD;
    }
};

template <class T>
struct MorixValueOutcomes {
    using status_type = T;
    static T out_of_memory() noexcept {
        detail::log_escaped("running out of memory");
        return T{};
    }
    static T failure() noexcept {
        detail::log_escaped("an unexpected failure");
        return T{};
    }
};

using brenik::at_c_boundary;
using brenik::NoStatusOutcomes;
using brenik::traced_c_boundary;

}  // namespace morix

#endif
