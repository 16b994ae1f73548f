// The one driver-call wrapper every operation uses, and the per-thread
// record for the big records.
#pragma once

#include "bk_dbg.h"
#include "bk_model.h"
#include "bk_records.h"

#include <cstdint>
#include <memory>
#include <new>
#include <utility>

namespace bk {

// Performs one callback on an open interface. Returns the channel's
// transport status (0 when delivered).
std::int32_t invoke(Interface iface, CallbackId callback_id, void* record);

// Statuses at which a wrapper hands the record's data to its caller.
inline bool only_success(std::uint32_t status) { return status == kDrvOk; }
inline bool success_or_short(std::uint32_t status) {
    return status == kDrvOk || status == kDrvDataOverrun || status == kDrvDataUnderrun;
}

template <class Record>
concept HasHostNo = requires(Record r) {
    r.host_no;
};

namespace detail {
template <class Record, class Fill, class Read>
std::uint32_t call_on(Record& rec, CallbackId callback_id, const bk_priv_db* pdb, const char* func, Fill&& fill,
                      Read&& read, bool (*accept)(std::uint32_t)) {
    static_assert(fits_channel<Record>(), "the record differs from the size its callback declares");
    if constexpr (HasHostNo<Record>) {
        if (pdb != nullptr) rec.host_no = pdb->host_no;
    }
    fill(rec);
    rec.status = 0;
    const std::int32_t transport = invoke(interface_of<Record>(), callback_id, &rec);
    if (transport != 0) {
        if (bk_trace_on(kDbgError))
            bk_trace_handle(kDbgError, func, pdb != nullptr ? pdb->apihandle : 0,
                            "): user<-->kernel MAPPING IS NOT CORRECT.status=", static_cast<std::uint32_t>(transport),
                            16);
        return kDrvRefused;
    }
    const std::uint32_t status = rec.status;
    if (accept(status)) read(rec);
    return status;
}
}  // namespace detail

// The driver call on a record the caller provides, already cleared as far
// as the call needs it (a big record reused from call to call need not be
// cleared whole): fills host_no and the inputs (`fill`), invokes the
// record's callback, hands the record to `read` when `accept` takes the
// status, and returns the driver status; 1 when the channel failed to
// deliver it (traced with `func`).
template <OneCallback Record, class Fill, class Read>
std::uint32_t call_driver_on(Record& rec, const bk_priv_db* pdb, const char* func, Fill&& fill, Read&& read,
                             bool (*accept)(std::uint32_t) = only_success) {
    return detail::call_on(rec, Record::kCallback, pdb, func, std::forward<Fill>(fill), std::forward<Read>(read),
                           accept);
}
// The same for a record several callbacks share: `kCallbackId` must be one
// of the record's `kCallbacks`.
template <CallbackId kCallbackId, SharedCallbacks Record, class Fill, class Read>
std::uint32_t call_driver_on(Record& rec, const bk_priv_db* pdb, const char* func, Fill&& fill, Read&& read,
                             bool (*accept)(std::uint32_t) = only_success) {
    static_assert(serves_callback<Record>(kCallbackId), "the record does not serve this callback");
    return detail::call_on(rec, kCallbackId, pdb, func, std::forward<Fill>(fill), std::forward<Read>(read), accept);
}

namespace detail {
// A zero-filled record on the heap; null when it cannot be allocated.
template <class Record>
std::unique_ptr<Record> zeroed_record() noexcept {
    try {
        return std::make_unique<Record>();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
}  // namespace detail

// The driver-call wrapper: allocates the zero-filled record and calls as
// call_driver_on does; 17 when the record cannot be allocated.
template <OneCallback Record, class Fill, class Read>
std::uint32_t call_driver(const bk_priv_db* pdb, const char* func, Fill&& fill, Read&& read,
                          bool (*accept)(std::uint32_t) = only_success) {
    const std::unique_ptr<Record> rec = detail::zeroed_record<Record>();
    if (!rec) return kDrvNoMemory;
    return call_driver_on(*rec, pdb, func, std::forward<Fill>(fill), std::forward<Read>(read), accept);
}
template <CallbackId kCallbackId, SharedCallbacks Record, class Fill, class Read>
std::uint32_t call_driver(const bk_priv_db* pdb, const char* func, Fill&& fill, Read&& read,
                          bool (*accept)(std::uint32_t) = only_success) {
    const std::unique_ptr<Record> rec = detail::zeroed_record<Record>();
    if (!rec) return kDrvNoMemory;
    return call_driver_on<kCallbackId>(*rec, pdb, func, std::forward<Fill>(fill), std::forward<Read>(read), accept);
}

// One record of a type per thread, allocated on first use and never cleared
// whole: for the big records that a call fills only in part, whose user
// clears the part it uses before each call (and makes no other call with the
// same record type meanwhile). Null when it cannot be allocated.
template <class Record>
Record* thread_record() {
    thread_local std::unique_ptr<Record> rec;
    if (!rec) {
        try {
            rec = std::make_unique_for_overwrite<Record>();
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
    }
    return rec.get();
}

inline constexpr auto no_inputs = [](auto&) {};

}  // namespace bk
