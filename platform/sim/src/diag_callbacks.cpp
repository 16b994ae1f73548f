// Port diagnostics: loopback (38), board temperature (39), serdes
// parameters (40) and registers (54, converged 20), the FC event trace (41),
// the beacon (42) and the D-port tests (62, 79).
#include "callbacks.h"
#include "port_state.h"

#include <algorithm>

namespace bksim {
namespace {

using records::RecordRef;

constexpr std::size_t kLoopbackBuffer = 65536;
constexpr std::uint64_t kRegisterRead = 1;
constexpr std::uint64_t kRegisterWrite = 2;
constexpr std::uint64_t kDportStart = 2;
constexpr std::uint64_t kDportFetch = 0;

// The next scripted attempt, or a clean pass once the script is used up.
LoopbackAttempt next_attempt(DiagRuntime& diag) {
    if (diag.loopback_next < diag.loopback.size()) return diag.loopback[diag.loopback_next++];
    return LoopbackAttempt{};
}

// The register store of a serdes read or write: a written value reads back,
// others read 0.
template <typename Map>
std::uint32_t serve_register(Map& store, RecordRef& r) {
    const auto addr = static_cast<std::uint32_t>(r.get("addr"));
    switch (r.get("cmd")) {
    case kRegisterRead: {
        const auto it = store.find(addr);
        r.put("val", it == store.end() ? 0 : it->second);
        return kStatusOk;
    }
    case kRegisterWrite: store[addr] = static_cast<typename Map::mapped_type>(r.get("val")); return kStatusOk;
    default: return kStatusInvalidRequest;
    }
}

std::uint32_t answer_dport(const DportResult& d, RecordRef& r, std::string_view mbx1, std::string_view mbx2) {
    if (d.status != kStatusOk) return d.status;
    r.put(mbx1, d.mbx1);
    r.put(mbx2, d.mbx2);
    r.put_bytes("buf", d.result);
    return kStatusOk;
}

}  // namespace

// Received data is the data sent; the script decides how the firmware
// completed the attempt.
std::uint32_t serve_loopback(PortContext& c, RecordRef& r) {
    if (r.get("sub_code") != 0) return kStatusInvalidRequest;
    const LoopbackAttempt a = next_attempt(c.runtime.diag);
    const std::size_t count = std::min<std::uint64_t>(
        {r.get("lb_req.BufferLength"), r.get("lb_rsp.BufferLength"), std::uint64_t{kLoopbackBuffer}});
    const auto sent = r.bytes("lb_req.Buffer").first(count);
    r.put_bytes("lb_rsp.Buffer", sent);
    r.put("lb_rsp.BufferLength", count);
    r.put("lb_rsp.CompletionStatus", a.completion);
    r.put("lb_rsp.CrcErrorCount", a.crc_errors);
    r.put("lb_rsp.DisparityErrorCount", a.disparity_errors);
    r.put("lb_rsp.FrameLengthErrorCount", a.frame_length_errors);
    r.put("lb_rsp.IterationCountLastError", a.iteration_count_last_error);
    r.put("lb_rsp.CommandSent", a.command_sent);
    return kStatusOk;
}

std::uint32_t serve_board_temp(PortContext& c, RecordRef& r) {
    put_values(r, c.port.diag.temperature);
    if (const auto it = c.runtime.diag.counters.find(39); it != c.runtime.diag.counters.end())
        put_values(r, it->second);
    return kStatusOk;
}

std::uint32_t serve_serdes_params(PortContext& c, RecordRef& r) {
    r.put_bytes("Buffer", c.port.diag.serdes_params);
    return kStatusOk;
}

std::uint32_t serve_fce_trace(PortContext& c, RecordRef& r) {
    const std::uint32_t length = c.port.diag.fce_trace_length;
    const auto buffer = r.bytes("response_buffer");
    for (std::uint32_t i = 0; i < length; ++i) buffer[i] = static_cast<std::uint8_t>(i * 7 + 1);
    r.put("response_length", length);
    return kStatusOk;
}

// One beacon per physical port: a virtual port reads and sets its physical
// port's state.
std::uint32_t serve_beacon(PortContext& c, RecordRef& r) {
    const Port& physical = c.host.physical_of(c.port);
    switch (r.get("is_get_beacon")) {
    case 1: {
        const PortDiagState s = load_port_state(c.fingerprint, physical.host_no);
        r.put("State", s.beacon.value_or(physical.diag.beacon_state));
        return kStatusOk;
    }
    case 0: {
        const auto state = static_cast<std::uint32_t>(r.get("State"));
        update_port_state(c.fingerprint, physical.host_no, [&](PortDiagState& s) { s.beacon = state; });
        return kStatusOk;
    }
    default: return kStatusInvalidRequest;
    }
}

std::uint32_t serve_serdes_reg(PortContext& c, RecordRef& r) { return serve_register(c.runtime.diag.serdes, r); }

std::uint32_t serve_serdes_reg_ex(PortContext& c, RecordRef& r) { return serve_register(c.runtime.diag.serdes_ex, r); }

// A start arms the test; a fetch of an armed test disarms it and answers
// the result.
std::uint32_t serve_dport(PortContext& c, RecordRef& r) {
    DiagRuntime& diag = c.runtime.diag;
    switch (r.get("options")) {
    case kDportStart:
        diag.dport_armed = true;
        r.put("Mbx1", DportResult{}.mbx1);
        return kStatusOk;
    case kDportFetch:
        if (!diag.dport_armed) return kStatusDportNotStarted;
        diag.dport_armed = false;
        return answer_dport(c.port.diag.dport, r, "Mbx1", "Mbx2");
    default: return kStatusInvalidRequest;
    }
}

std::uint32_t serve_dport_v2(PortContext& c, RecordRef& r) {
    if (r.get("options") != kDportStart) return kStatusInvalidRequest;
    return answer_dport(c.port.diag.dport_v2, r, "mbx1", "mbx2");
}

}  // namespace bksim
