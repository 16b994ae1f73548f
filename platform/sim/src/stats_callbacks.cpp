// Statistics (37, 60, 61, 63), congestion records and settings (68, 69,
// 71, 72, 73) and the adapter's lockdown state (70).
#include "callback_table.h"
#include "callbacks.h"
#include "brenik/timeseam.h"
#include "port_state.h"

#include <algorithm>
#include <span>

namespace bksim {
namespace {

using records::RecordRef;

// Byte ranges of a record (offsets in the callback record) that hold
// counters a reset zeroes.
struct CounterRange {
    std::uint64_t callback_id;
    std::uint32_t begin;
    std::uint32_t end;
};

constexpr CounterRange kCounterRanges[] = {
    {37, 20, 132},   // EXT_HBA_PORT_STAT
    {68, 140, 156},  // congestion alarm and warning
    {69, 148, 216},  // link, delivery and peer-congestion counters
    {71, 8, 216},    // bk_scm_stats, severity and SCMR counters
    {71, 225, 233},  // uncorrectable FEC count
    {72, 16, 208},   // bk_scm_stats and SCMR counters
    {72, 216, 224},  // uncorrectable FEC count
};

void zero_counters(RecordRef& r, std::uint64_t callback_id) {
    for (const CounterRange& range : kCounterRanges) {
        if (range.callback_id != callback_id) continue;
        for (const records::Field& f : r.layout().fields)
            if (f.offset >= range.begin && f.offset + f.size <= range.end) r.put_bytes(f.name, {});
    }
}

// The described values, zeroed when a reset zeroed them, then what a test
// set in this process since.
void put_counters(RecordRef& r, std::uint64_t callback_id, const FieldValues& described, bool zeroed,
                  const FieldValues* set) {
    put_values(r, described);
    if (zeroed) zero_counters(r, callback_id);
    if (set != nullptr) put_values(r, *set);
}

const FieldValues* port_set(PortContext& c, std::uint64_t callback_id) {
    const auto it = c.runtime.diag.counters.find(callback_id);
    return it == c.runtime.diag.counters.end() ? nullptr : &it->second;
}

const FieldValues* remote_set(PortContext& c, const Wwn& wwpn, std::uint64_t callback_id) {
    const auto it = c.runtime.diag.remote_counters.find({wwpn, callback_id});
    return it == c.runtime.diag.remote_counters.end() ? nullptr : &it->second;
}

PortDiagState port_state(const PortContext& c) { return load_port_state(c.fingerprint, c.port.host_no); }

// The state of a port whose statistics grow at a rate: when its state began
// is saved the first time it is needed, so that every process counts from
// the same moment.
PortDiagState rated_port_state(const PortContext& c) {
    PortDiagState state = port_state(c);
    if (state.began_ns) return state;
    const std::int64_t now = brenik::timeseam::now_ns();
    return update_port_state(c.fingerprint, c.port.host_no, [&](PortDiagState& s) {
        if (!s.began_ns) s.began_ns = now;
    });
}

bool has_rates(const PortContext& c) {
    return !c.port.diag.statistics_rate.empty() ||
           std::any_of(c.port.remote_ports.begin(), c.port.remote_ports.end(),
                       [](const RemotePort& rp) { return !rp.statistics_rate.empty(); });
}

// Adds rate × seam seconds since `since_ns` to each rated field, wrapping at
// 2^32 as the driver's counters do; a clock behind `since_ns` adds nothing.
void add_rates(RecordRef& r, const FieldValues& rates, std::int64_t since_ns) {
    if (rates.empty()) return;
    constexpr unsigned __int128 kNsPerSecond = 1'000'000'000;
    const std::int64_t now = brenik::timeseam::now_ns();
    const auto elapsed = static_cast<std::uint64_t>(std::max<std::int64_t>(0, now - since_ns));
    for (const auto& [field, rate] : rates) {
        const auto added = static_cast<std::uint64_t>(static_cast<unsigned __int128>(rate) * elapsed / kNsPerSecond);
        r.put(field, (r.get(field) + added) & 0xFFFFFFFFu);
    }
}

// Zeroing drops what tests set for the same counters in this process.
void forget_set_counters(PortContext& c, std::uint64_t port_callback, std::uint64_t remote_callback) {
    c.runtime.diag.counters.erase(port_callback);
    std::erase_if(c.runtime.diag.remote_counters,
                  [&](const auto& item) { return item.first.second == remote_callback; });
}

// A remote port's record (69 or 72), named by the WWPN in its `wwpn` field.
std::uint32_t serve_remote_scm(PortContext& c, RecordRef& r, std::uint64_t callback_id, bool v2) {
    const Wwn wwpn = wwn_field(r, "wwpn");
    const RemotePort* rp = c.port.remote(wwpn);
    if (rp == nullptr) return kStatusNoSuchDevice;
    const PortDiagState state = port_state(c);
    put_counters(r, callback_id, v2 ? rp->scm_v2 : rp->scm, v2 ? state.scm_v2_zeroed : state.scm_v1_zeroed,
                 remote_set(c, wwpn, callback_id));
    return kStatusOk;
}

// Statistics group options of callback 63.
constexpr std::uint32_t kGroupLink = 1;
constexpr std::uint32_t kGroupFec = 4;

// Congestion host-setting controls of callback 73.
constexpr std::uint64_t kZeroScmV1 = 0x1;
constexpr std::uint64_t kZeroScmV2 = 0x2;
constexpr std::uint64_t kSetProfile = 0x4;
constexpr std::uint64_t kGetProfile = 0x8;

}  // namespace

// The port's own counters grow from its last reset, a remote port's (which
// a reset leaves alone) from when the port's state began.
std::uint32_t serve_statistics(PortContext& c, RecordRef& r) {
    const std::uint64_t sub_code = r.get("sub_code");
    if (sub_code > 1) return kStatusInvalidRequest;
    const RemotePort* rp = nullptr;
    if (sub_code == 1) {
        rp = c.port.remote(wwn_field(r, "WWPN"));
        if (rp == nullptr) return kStatusNoSuchDevice;
    }
    const PortDiagState state = has_rates(c) ? rated_port_state(c) : port_state(c);
    if (rp == nullptr) {
        put_counters(r, 37, c.port.diag.statistics, state.stats_zeroed, port_set(c, 37));
        add_rates(r, c.port.diag.statistics_rate, state.stats_reset_ns.value_or(state.began_ns.value_or(0)));
    } else {
        put_counters(r, 37, rp->statistics, false, remote_set(c, rp->wwpn, 37));
        add_rates(r, rp->statistics_rate, state.began_ns.value_or(0));
    }
    return kStatusOk;
}

std::uint32_t serve_reset_statistics(PortContext& c, RecordRef&) {
    const std::int64_t now = brenik::timeseam::now_ns();
    update_port_state(c.fingerprint, c.port.host_no, [&](PortDiagState& s) {
        s.stats_zeroed = true;
        s.stats_reset_ns = now;
    });
    c.runtime.diag.counters.erase(37);
    return kStatusOk;
}

// Words 58-59 of the private statistics record (callback 60) hold the FEC
// error counters the FEC group of callback 63 also hands over: reading that
// group zeroes them there too.
constexpr std::size_t kFecWordsBegin = 58 * 4;
constexpr std::size_t kFecWordsEnd = 60 * 4;

std::uint32_t serve_private_statistics(PortContext& c, RecordRef& r) {
    std::vector<std::uint8_t> stats = c.port.diag.private_stats;
    if (port_state(c).fec_group_read && stats.size() > kFecWordsBegin)
        std::fill(stats.begin() + kFecWordsBegin, stats.begin() + std::min(stats.size(), kFecWordsEnd), 0);
    r.put_bytes("stats", stats);
    return kStatusOk;
}

// Reading a group hands its counters over and zeroes them.
std::uint32_t serve_private_statistics_group(PortContext& c, RecordRef& r) {
    const std::uint64_t option = r.get("option");
    if (option != kGroupLink && option != kGroupFec) return kStatusInvalidRequest;
    const bool link = option == kGroupLink;
    bool was_read = false;
    update_port_state(c.fingerprint, c.port.host_no, [&](PortDiagState& s) {
        bool& read = link ? s.link_group_read : s.fec_group_read;
        was_read = read;
        read = true;
    });
    if (!was_read) r.put_bytes("stats", link ? c.port.diag.private_link_stats : c.port.diag.private_fec_stats);
    return kStatusOk;
}

std::uint32_t serve_scm_port(PortContext& c, RecordRef& r) {
    put_counters(r, 68, c.port.diag.scm, port_state(c).scm_v1_zeroed, port_set(c, 68));
    return kStatusOk;
}

std::uint32_t serve_scm_target(PortContext& c, RecordRef& r) { return serve_remote_scm(c, r, 69, false); }

std::uint32_t serve_lockdown(PortContext& c, RecordRef& r) {
    put_values(r, c.host.adapter_of(c.port).lockdown);
    return kStatusOk;
}

std::uint32_t serve_scm_port_v2(PortContext& c, RecordRef& r) {
    put_counters(r, 71, c.port.diag.scm_v2, port_state(c).scm_v2_zeroed, port_set(c, 71));
    return kStatusOk;
}

std::uint32_t serve_scm_target_v2(PortContext& c, RecordRef& r) { return serve_remote_scm(c, r, 72, true); }

std::uint32_t serve_scm_host_config(PortContext& c, RecordRef& r) {
    const std::uint64_t controls = r.get("controls");
    if (controls == 0 || controls > 0xF) return kStatusInvalidRequest;
    const auto flags = static_cast<std::uint8_t>(r.get("profile.scmr_control_flags"));
    const auto profile = static_cast<std::uint8_t>(r.get("profile.scmr_profile"));
    const PortDiagState state = update_port_state(c.fingerprint, c.port.host_no, [&](PortDiagState& s) {
        if (controls & kZeroScmV1) s.scm_v1_zeroed = true;
        if (controls & kZeroScmV2) s.scm_v2_zeroed = true;
        if (controls & kSetProfile) {
            s.scmr_control_flags = flags;
            s.scmr_profile = profile;
        }
    });
    if (controls & kZeroScmV1) forget_set_counters(c, 68, 69);
    if (controls & kZeroScmV2) forget_set_counters(c, 71, 72);
    if (controls & kGetProfile) {
        r.put("profile.scmr_control_flags", state.scmr_control_flags);
        r.put("profile.scmr_profile", state.scmr_profile);
    }
    return kStatusOk;
}

void step_remote_counters(PortContext& c, const RemotePort& remote) {
    const auto steps = c.runtime.diag.remote_counter_steps.find(remote.wwpn);
    if (steps == c.runtime.diag.remote_counter_steps.end()) return;
    FieldValues& set = c.runtime.diag.remote_counters[{remote.wwpn, 37}];
    for (const auto& [field, step] : steps->second) {
        // A field no test set yet goes on from its described value.
        const auto described = remote.statistics.find(field);
        const std::uint64_t start = described == remote.statistics.end() ? 0 : described->second;
        set.try_emplace(field, start).first->second += step;
    }
}

bool settable_counter(std::uint64_t callback_id, bool remote, std::string_view field) {
    const Callback* callback = fc_interface().find(callback_id);
    if (callback == nullptr || (callback->options.counters & (remote ? kRemoteCounters : kPortCounters)) == 0)
        return false;
    return counter_field(callback->record, field) != nullptr;
}

}  // namespace bksim
