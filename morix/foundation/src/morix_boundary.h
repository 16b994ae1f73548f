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
//
// An entry point whose failure has a number of its own (a named status of
// its command) names it with brenik::StatusOutcomes directly.
#ifndef MORIX_MORIX_BOUNDARY_H
#define MORIX_MORIX_BOUNDARY_H

#include "morix/morix_status.h"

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

using brenik::at_c_boundary;
using brenik::NoStatusOutcomes;
using brenik::traced_c_boundary;

}  // namespace morix

#endif
