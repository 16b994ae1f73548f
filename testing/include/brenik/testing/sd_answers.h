// Test-side answers of FC library entries the simulated driver cannot give:
// the LUN persistent-name entries and the vPort and VSAN entries (the library
// answers them "not supported") and the target link-speed read (busy
// answers, fixed answers). The library
// `bk_sd_answers` defines the entries with the FC library's signatures; each
// call reaches the FC library's own entry unless a test turns answering on
// here. Linked into every engine test program; reset() between tests.
#pragma once

#include "bksdm/sd_port.h"
#include "bksdm/sd_types.h"
#include "bksim/control.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <string>

namespace sdanswers {

// Statuses the answers use beside the FC library's named ones.
inline constexpr SDStatusCode kBusy = 0x20000081u;     // the driver is busy: try again
inline constexpr SDStatusCode kNoEntry = 0x20000078u;  // no such entry (a name, a LUN's names)
// The driver's buffer of one LUN's names: its text and the terminator.
inline constexpr std::size_t kNameBufferSize = bksim::kUdevNamesMax + 1;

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
// test can fill the buffer as a faulty driver would.
// `name_calls` counts the calls of the three entries, forwarded ones too.
extern std::atomic<bool> udev_answers;
extern SDStatusCode udev_status;
extern std::string udev_name;
extern std::atomic<int> name_calls;

// ---- Virtual ports and VSANs (SDCreateVport, SDDeleteVport,
// SDVportGetinfo, SDVsanCreate, SDVsanDelete, SDVsanBind, SDVsanUnbind,
// SDVsanGetinfo) ----
// While `npiv_answers` is set, the eight entries work over the simulated
// driver's NPIV calls (bksim::vport_create and its siblings) on the port the
// handle names: 0, or SD_ERR_INVALID_PARAMETER for a refusal and for an
// index, vPort id or VSAN that names nothing. Otherwise they reach the FC
// library (which answers SD_ERR_NOT_SUPPORTED).
extern std::atomic<bool> npiv_answers;

// The driver's VSAN record as SDVsanGetinfo fills it through its void*.
struct VsanRecord {
    std::uint32_t free;
    std::uint32_t used;
    std::uint32_t handle;
    std::uint32_t id;
    std::uint32_t vp_count;
    std::uint32_t reserved;
    std::uint32_t vp_id[bksim::kVsanVports];
};
static_assert(sizeof(VsanRecord) == 528);

// Given records, ahead of everything else: SDVportGetinfo and SDVsanGetinfo
// on the handle `given_handle` (kAnyHandle: every handle) answer index i
// with status 0 and the given record at that index; an index without one
// goes on as if nothing were given (the simulated driver when answering,
// else the FC library). Set them before the calls run.
inline constexpr int kAnyHandle = -1;
extern std::atomic<int> given_handle;
extern std::map<std::uint32_t, VPORT_INFO> vport_records;
extern std::map<std::uint32_t, VsanRecord> vsan_records;

// Gives, on `handle` only, a used vPort record at each index in `ids`: the
// vPort of that id, its WWPN `wwpn_of(id)`.
inline void answer_vports_on(int handle, std::span<const SD_UINT32> ids,
                             std::array<std::uint8_t, 8> (*wwpn_of)(SD_UINT32)) {
    given_handle = handle;
    for (const SD_UINT32 id : ids) {
        VPORT_INFO info{};
        info.used = 1;
        info.id = id;
        const auto wwpn = wwpn_of(id);
        std::copy(wwpn.begin(), wwpn.end(), info.wwpn);
        vport_records[id] = info;
    }
}

// Calls of each entry, answered or forwarded.
extern std::atomic<int> create_vport_calls;
extern std::atomic<int> delete_vport_calls;
extern std::atomic<int> vport_info_calls;
extern std::atomic<int> vsan_create_calls;
extern std::atomic<int> vsan_delete_calls;
extern std::atomic<int> vsan_bind_calls;
extern std::atomic<int> vsan_unbind_calls;
extern std::atomic<int> vsan_info_calls;
// SDVportGetinfo calls whose record did not arrive zero-filled.
extern std::atomic<int> uncleared_vport_records;

// Turns every answer off and zeroes the counters.
void reset();

}  // namespace sdanswers
