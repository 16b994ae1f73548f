// The shape of the library's C entry points: the SD outcome trait, the entry
// and exit trace, the port entry that resolves a handle under the list lock,
// and the two refusals every SD entry traces the same way. All of it is a
// thin layer over the one C boundary template.
#pragma once

#include "bk_dbg.h"
#include "bk_globals.h"
#include "bksdm/sd_types.h"

#include "brenik/c_boundary.h"

#include <cstdint>
#include <utility>

namespace bk {

// An SD entry point answers SD_ERR_OUT_OF_MEMORY when the memory ran out and
// SD_ERR_UNKNOWN for anything else thrown.
using SdOutcomes = brenik::StatusOutcomes<SDStatusCode, SD_ERR_OUT_OF_MEMORY, SD_ERR_UNKNOWN>;
// An entry point that answers a count or a handle answers 0 for whatever is
// thrown.
using ZeroOutcomes = brenik::StatusOutcomes<std::uint32_t, 0U>;

// Traces "func(handle): entered." now and "func(handle): exiting. ret=<ret>"
// when the scope closes.
template <class Status>
class EntryTrace {
public:
    EntryTrace(const char* func, std::uint32_t handle, const Status& ret) : func_(func), handle_(handle), ret_(ret) {
        bk_trace_handle(kDbgInfo, func_, handle_, "): entered.");
    }
    EntryTrace(const EntryTrace&) = delete;
    EntryTrace& operator=(const EntryTrace&) = delete;
    ~EntryTrace() { bk_trace_handle(kDbgInfo, func_, handle_, "): exiting. ret=", ret_, 16); }

private:
    const char* func_;
    std::uint32_t handle_;
    const Status& ret_;
};

// The entry trace of `func` on `handle` as the boundary template builds it.
inline auto entry_trace(const char* func, std::uint32_t handle) {
    return [func, handle]<class Status>(const Status& ret) { return EntryTrace<Status>(func, handle, ret); };
}

// A body that needs the entry and exit trace and no port.
template <class Outcomes, class Body>
typename Outcomes::status_type traced_entry(const char* func, std::uint32_t handle, Body&& body) noexcept {
    return brenik::traced_c_boundary<Outcomes>(entry_trace(func, handle), std::forward<Body>(body));
}

// The shape of every entry point on one port, whatever its status type: the
// scoped trace `make_trace` builds (see brenik::traced_c_boundary),
// `check()` for the arguments that are refused whatever the handle (a status
// other than 0 is answered), the handle resolved under the list lock
// (`unknown` answered, traced, when it names no open port), then
// `body(port)`, with nothing thrown crossing the C boundary; `on_alloc()`
// runs when the memory ran out.
template <class Outcomes, class MakeTrace, class Check, class Body, class OnAlloc>
typename Outcomes::status_type traced_port_boundary(MakeTrace&& make_trace, const char* func, std::uint32_t handle,
                                                    typename Outcomes::status_type unknown, Check&& check, Body&& body,
                                                    OnAlloc&& on_alloc) noexcept {
    using Status = typename Outcomes::status_type;
    return brenik::traced_c_boundary<Outcomes>(
        std::forward<MakeTrace>(make_trace),
        [&]() -> Status {
            if (const Status st = check(); st != Status{}) return st;
            const bk_port_ref port(handle);
            if (!port) {
                bk_trace_handle(kDbgError, func, handle, "): get pdb failed.");
                return unknown;
            }
            return body(port);
        },
        std::forward<OnAlloc>(on_alloc));
}

// The same with the entry and exit trace of `func`.
template <class Outcomes, class Check, class Body, class OnAlloc>
typename Outcomes::status_type port_boundary(const char* func, std::uint32_t handle,
                                             typename Outcomes::status_type unknown, Check&& check, Body&& body,
                                             OnAlloc&& on_alloc) noexcept {
    return traced_port_boundary<Outcomes>(entry_trace(func, handle), func, handle, unknown, std::forward<Check>(check),
                                          std::forward<Body>(body), std::forward<OnAlloc>(on_alloc));
}

// An SD entry point on one port: `check(handle)` for the arguments refused
// whatever the handle, `unknown` for a handle of no open port, then
// `body(port, handle)`.
template <class Check, class Body>
SDStatusCode checked_port_entry(const char* func, int device, SDStatusCode unknown, Check&& check,
                                Body&& body) noexcept {
    const auto handle = static_cast<std::uint32_t>(device);
    return port_boundary<SdOutcomes>(
        func, handle, unknown, [&] { return check(handle); },
        [&](const bk_port_ref& port) -> SDStatusCode { return body(port, handle); }, [] {});
}

template <class Body>
SDStatusCode port_entry(const char* func, int device, SDStatusCode unknown, Body&& body) noexcept {
    return checked_port_entry(
        func, device, unknown, [](std::uint32_t) { return SDStatusCode{SD_ERR_NONE}; }, std::forward<Body>(body));
}

// The two refusals every SD entry traces the same way. An argument or a
// request the entry refuses: `text` traced, `status` answered.
SDStatusCode refuse(const char* fn, std::uint32_t handle, const char* text, SDStatusCode status);
inline SDStatusCode refuse_invalid(const char* fn, std::uint32_t handle, const char* text = "): invalid parameter.") {
    return refuse(fn, handle, text, SD_ERR_INVALID_PARAMETER);
}

inline SDStatusCode refuse_unsupported(const char* fn, std::uint32_t handle,
                                       const char* text = "): Card not supported.") {
    return refuse(fn, handle, text, SD_ERR_NOT_SUPPORTED);
}

// An entry that only a physical port serves, called on a virtual one.
inline SDStatusCode refuse_vport(const char* fn, std::uint32_t handle) {
    return refuse_unsupported(fn, handle, "): Not supported for vport.");
}

// The converged interface is opened at load only where the driver offers it:
// an entry that needs it is refused (SD_ERR_INVALID_REQUEST) otherwise.
SDStatusCode converged_open(const char* fn, std::uint32_t handle);

// How a failed driver callback is traced: the text before its status, the
// status's radix, and whether the detail status gets a line of its own.
struct CallbackFailureTrace {
    const char* text;
    std::uint8_t radix;
    bool detail_line;
};
inline constexpr CallbackFailureTrace kCallbackFailedHex{"): vmkMgmt callback failed. status=", 16, false};
inline constexpr CallbackFailureTrace kCallbackFailedDecimal{"): vmkMgmt callback failed. status=", 10, false};
inline constexpr CallbackFailureTrace kCallbackFailedDecimalDetail{"): vmkMgmt callback failed. status=", 10, true};

// A driver callback that failed: its status traced and translated.
SDStatusCode driver_failed(const char* fn, std::uint32_t handle, std::uint64_t status, std::uint32_t detail = 0,
                           const CallbackFailureTrace& trace = kCallbackFailedHex);
// The same with the entry's own text before the status (in hexadecimal).
inline SDStatusCode driver_failed(const char* fn, std::uint32_t handle, const char* text, std::uint64_t status,
                                  std::uint32_t detail = 0) {
    return driver_failed(fn, handle, status, detail, CallbackFailureTrace{text, 16, false});
}

}  // namespace bk
