// Fuzzes the decoders of the statistics, congestion, lockdown and
// diagnostic records: arbitrary bytes taken as a driver record go through the
// library's decoder into public records filled with a sentinel, and every
// byte a decoder does not own must keep the sentinel.
//
// Input: [callback id byte][record bytes ...]; the id picks a row of
// kDecoders (modulo the table size); missing record bytes read 0.
#include "bk_diag_records.h"
#include "bk_scm_records.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

namespace {

constexpr std::uint8_t kSentinel = 0xA5;

template <class T>
T filled() {
    T t;
    std::memset(&t, kSentinel, sizeof t);
    return t;
}

template <class Record>
Record record_from(std::span<const std::uint8_t> bytes) {
    Record r{};
    std::memcpy(&r, bytes.data(), std::min(bytes.size(), sizeof r));
    return r;
}

void require(bool ok) {
    if (!ok) __builtin_trap();
}

// True when bytes [from, to) of `t` all hold the sentinel.
template <class T>
bool untouched(const T& t, std::size_t from, std::size_t to) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(&t);
    return std::all_of(p + from, p + to, [](std::uint8_t b) { return b == kSentinel; });
}

void decode_stats(std::span<const std::uint8_t> bytes) {
    const auto r = record_from<bk::bk_get_stats_cb>(bytes);
    auto out = filled<STATISTICS>();
    bk::stats::map_port_statistics(out, r.port_stats);
    require(untouched(out, offsetof(STATISTICS, InterruptCount), offsetof(STATISTICS, LinkFailureCount)));
    require(untouched(out, offsetof(STATISTICS, DeliveryFailureUnknown), sizeof out));
    require(out.IOCount == r.port_stats.TotalIoCount && out.InvalidCRCCount == r.port_stats.InvalidCRCCount);
}

void decode_scm_port(std::span<const std::uint8_t> bytes) {
    const auto r = record_from<bk::bk_scm_port_cb>(bytes);
    auto prop = filled<DEVICEPORTPROPERTY>();
    bk::scm::fill_port_property(prop, r.scm);
    require(untouched(prop, 0, offsetof(DEVICEPORTPROPERTY, ScmCurrentEvents)));
    require(untouched(prop, offsetof(DEVICEPORTPROPERTY, ScmCurrentState), sizeof prop));
    auto stats = filled<STATISTICS>();
    bk::stats::map_congestion_counts(stats, r.scm);
    require(untouched(stats, 0, offsetof(STATISTICS, CongestionAlarm)));
    require(untouched(stats, offsetof(STATISTICS, LinkUnknownEvent), sizeof stats));
    require(stats.CongestionAlarm == r.scm.scm_congestion_alarm);
}

void decode_scm_target(std::span<const std::uint8_t> bytes) {
    const auto r = record_from<bk::bk_scm_target_cb>(bytes);
    auto prop = filled<DISCTARGETPROPERTY>();
    bk::scm::fill_target_property(prop, r.scm);
    require(untouched(prop, 0, offsetof(DISCTARGETPROPERTY, ScmCurrentEvents)));
    require(untouched(prop, offsetof(DISCTARGETPROPERTY, ScmCurrentState), sizeof prop));
    auto stats = filled<STATISTICS>();
    bk::stats::map_remote_congestion(stats, r.scm);
    require(untouched(stats, 0, offsetof(STATISTICS, LinkFailureCount)));
    require(untouched(stats, offsetof(STATISTICS, CongestionAlarm), offsetof(STATISTICS, LinkUnknownEvent)));
    require(untouched(stats, offsetof(STATISTICS, Reserved), sizeof stats));
}

void decode_lockdown(std::span<const std::uint8_t> bytes) {
    const auto r = record_from<bk::bk_lockdown_info_cb>(bytes);
    auto out = filled<SYSTEM_LOCKDOWN_INFO>();
    bk::scm::map_lockdown(out, r.info);
    require(untouched(out, offsetof(SYSTEM_LOCKDOWN_INFO, Reserved), sizeof out));
    require(std::memcmp(out.Signature, r.info.signature, 4) == 0);
}

void decode_scm_port_v2(std::span<const std::uint8_t> bytes) {
    const auto r = record_from<bk::bk_scm_port_v2_cb>(bytes);
    auto prop = filled<DEVICEPORTPROPERTY>();
    bk::scm::fill_port_property(prop, r.scm);
    require(prop.ScmDeliveryNotificationEvents <= 1 && prop.ScmLinkIntegrityEvents <= 1);
    require(untouched(prop, 0, offsetof(DEVICEPORTPROPERTY, ScmFabricConnectionFlags)));
    require(untouched(prop, offsetof(DEVICEPORTPROPERTY, Reserved4), sizeof prop));
    auto stats = filled<SCMSTATISTICS>();
    bk::scm::map_statistics(stats, r.scm);
    require(untouched(stats, offsetof(SCMSTATISTICS, Reserved), sizeof stats));
    require(stats.CongestionAlarm == r.scm.sev.cn_alarm && stats.PUNCount == r.scm.stats.pun_count);
}

void decode_scm_target_v2(std::span<const std::uint8_t> bytes) {
    const auto r = record_from<bk::bk_scm_target_v2_cb>(bytes);
    auto prop = filled<DISCTARGETPROPERTY>();
    bk::scm::fill_target_property(prop, r.scm);
    require(prop.ScmTgtLinkIntegrityEvents <= 1);
    require(untouched(prop, 0, offsetof(DISCTARGETPROPERTY, ScmCurrentState)));
    require(untouched(prop, offsetof(DISCTARGETPROPERTY, Reserved), sizeof prop));
    auto stats = filled<SCMSTATISTICS>();
    bk::scm::map_statistics(stats, r.scm);
    require(untouched(stats, 0, offsetof(SCMSTATISTICS, ClearedCongestion)));
    require(untouched(stats, offsetof(SCMSTATISTICS, Reserved), sizeof stats));
}

void decode_host_config(std::span<const std::uint8_t> bytes) {
    const auto r = record_from<bk::bk_scm_host_config_cb>(bytes);
    auto out = filled<SCMHOSTCONFIG>();
    bk::scm::apply_profile(out, r.config);
    require(out.Controls == kSentinel);
    require(untouched(out, offsetof(SCMHOSTCONFIG, Profile.Reserved), sizeof out));
    require(out.Profile.SCMRProfile == r.config.profile.scmr_profile);
}

// The loopback answer into LOOPBACKSTATUS: a known result, and counters
// only for completion 0x400C; CommandSent and the reserved words are the
// entry's own.
void decode_loopback(std::span<const std::uint8_t> bytes) {
    auto r = std::make_unique<bk::bk_send_loopback_cb>();
    std::memcpy(r.get(), bytes.data(), std::min(bytes.size(), sizeof *r));
    auto out = filled<LOOPBACKSTATUS>();
    const bool known = bk::map_loopback_result(r->lb_rsp, out);
    require(out.TestResult >= 1 && out.TestResult <= 4);
    require(known || out.TestResult == 4);
    if (r->lb_rsp.CompletionStatus != bk::kLoopbackErrors)
        require(untouched(out, offsetof(LOOPBACKSTATUS, CRCErrorCount), offsetof(LOOPBACKSTATUS, CommandSent)));
    require(untouched(out, offsetof(LOOPBACKSTATUS, CommandSent), sizeof out));
}

// The trace length check for the smallest caller buffer and one past the
// record: nothing is written past what the caller offered, and a length
// the record cannot hold is never used.
void decode_fce_trace(std::span<const std::uint8_t> bytes) {
    auto r = std::make_unique<bk::bk_get_fcet_dump_cb>();
    std::memcpy(r.get(), bytes.data(), std::min(bytes.size(), sizeof *r));
    for (const std::uint32_t offered : {bk::kFceMinCallerBytes, static_cast<std::uint32_t>(bk::kFceTraceBytes + 1)}) {
        std::vector<std::uint8_t> buffer(offered, kSentinel);
        std::uint32_t size = offered;
        const std::uint32_t st = bk::take_fce_trace(r->response_length, r->response_buffer, buffer, &size);
        const bool all_kept = std::ranges::all_of(buffer, [](std::uint8_t b) { return b == kSentinel; });
        if (r->response_length > bk::kFceTraceBytes) {
            require(st == bk::kDrvRefused && size == offered && all_kept);
        } else if (r->response_length > offered) {
            require(st == bk::kDrvBufferTooSmall && size == r->response_length && all_kept);
        } else {
            require(st == bk::kDrvOk && size == offered);
            require(std::equal(buffer.begin(), buffer.begin() + r->response_length, r->response_buffer));
        }
    }
}

struct Decoder {
    std::uint8_t callback_id;
    void (*decode)(std::span<const std::uint8_t>);
};

// One row per record; a new decoder is one more row.
constexpr std::array kDecoders = std::to_array<Decoder>({
    {bk::kCbGetStats, decode_stats},
    {bk::kCbScmPort, decode_scm_port},
    {bk::kCbScmTarget, decode_scm_target},
    {bk::kCbLockdownInfo, decode_lockdown},
    {bk::kCbScmPortV2, decode_scm_port_v2},
    {bk::kCbScmTargetV2, decode_scm_target_v2},
    {bk::kCbScmHostConfig, decode_host_config},
    {bk::kCbSendLoopback, decode_loopback},
    {bk::kCbGetFcetDump, decode_fce_trace},
});

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    // A byte naming a callback picks its row; any other byte picks by index.
    const auto named = std::ranges::find(kDecoders, data[0], &Decoder::callback_id);
    const Decoder& row = named != kDecoders.end() ? *named : kDecoders[data[0] % kDecoders.size()];
    row.decode(std::span<const std::uint8_t>(data + 1, size - 1));
    return 0;
}
