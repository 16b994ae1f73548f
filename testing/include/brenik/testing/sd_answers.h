// Test-side answers of FC library entries the simulated driver cannot give:
// the LUN persistent-name entries (the library answers them "not supported")
// and the target link-speed read (busy answers, fixed answers). The library
// `bk_sd_answers` defines the entries with the FC library's signatures; each
// call reaches the FC library's own entry unless a test turns answering on
// here. Linked into every engine test program; reset() between tests.
#pragma once

#include "bksdm/sd_types.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace sdanswers {

// Statuses the answers use beside the FC library's named ones.
inline constexpr SDStatusCode kBusy = 0x20000081u;     // the driver is busy: try again
inline constexpr SDStatusCode kNoEntry = 0x20000078u;  // no such entry (a name, a LUN's names)
// The driver's buffer of one LUN's names: at most 252 characters and the
// terminator.
inline constexpr std::size_t kNameBufferSize = 253;

// ---- Link-speed reads (SDGetTargetIDMALinkSpeed) ----
// `busy_answers` busy answers first; then `fixed_status` when it is not 0,
// `speed` (status 0) when it is not 0, else the FC library's answer.
// `speed_calls` counts every call, forwarded ones too.
extern std::atomic<int> busy_answers;
extern std::atomic<SDStatusCode> fixed_status;
extern std::atomic<std::uint32_t> speed;
extern std::atomic<int> speed_calls;

// ---- LUN persistent names (SDGetLunUdevName, SDSetLunUdevName,
// SDDeleteLunUdevName) ----
// While `names_from_store` is set, the three entries use the simulated
// driver's name store (bksim::udev_names and its siblings) of the port the
// handle names: get answers 0 with the LUN's text or kNoEntry when it has
// none; set and delete answer 0, kNoEntry for a name that is not there and
// SD_ERR_INVALID_PARAMETER for a refusal.
extern std::atomic<bool> names_from_store;
// While `udev_answers` is set, name reads answer `udev_status` and, on 0,
// `udev_name` without asking the store or the FC library: its bytes as
// they are, at most kNameBufferSize and no terminator added, so that a
// test can fill the buffer as a faulty driver would; `name_calls` counts the name calls of the three
// entries, forwarded ones too.
extern std::atomic<bool> udev_answers;
extern SDStatusCode udev_status;
extern std::string udev_name;
extern std::atomic<int> name_calls;

// Turns every answer off and zeroes the counters.
void reset();

}  // namespace sdanswers
