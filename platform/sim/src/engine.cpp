// The FCoE engine chip of the first converged adapters, as the engine shim's
// requests reach it: reset, firmware version and update, and the manage
// operation's statistics reads and configuration writes. Its running
// version, golden flag and last image persist with the adapter's state;
// after a reset or an update the FC chip logs in with it again once the
// described delay of seam time has passed.
#include "brenik/byteorder.h"
#include "brenik/timeseam.h"
#include "callbacks.h"
#include "simulator.h"
#include "state.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <stdexcept>
#include <string>

namespace bksim {
namespace {

// Operations and manage sub-operations of a request.
constexpr std::uint16_t kEngineReset = 1;
constexpr std::uint16_t kEngineVersion = 2;
constexpr std::uint16_t kEngineUpdate = 3;
constexpr std::uint16_t kEngineManage = 4;
constexpr std::uint16_t kSetConfiguration = 2;
constexpr std::uint16_t kGetInformation = 3;

// Bits of record 19's `link_state3` the engine drives.
constexpr std::uint16_t kLoggedInBit = 0x8;
constexpr std::uint16_t kGoldenBit = 0x4;

// Where an image keeps its version word: its third 32-bit word.
constexpr std::size_t kImageVersionAt = 8;
constexpr std::size_t kJournalHeadBytes = 128;
constexpr std::int64_t kNanosPerSecond = 1'000'000'000;
// The XGMAC statistics block of converged callback 19.
constexpr std::size_t kXgmacBlock = 4096;

struct Request {
    std::uint16_t operation = 0;
    std::uint16_t sub_operation = 0;
    std::array<std::uint32_t, 3> parameters{};
    std::uint32_t byte_count = 0;
    std::uint16_t flags = 0;
    std::span<const std::uint8_t> data;
};

// Null for a request shorter than its header.
std::optional<Request> decode(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < kEngineDataAt) return std::nullopt;
    Request r;
    r.operation = brenik::le::load16(bytes, kEngineOperationAt);
    r.sub_operation = brenik::le::load16(bytes, kEngineSubOperationAt);
    for (std::size_t i = 0; i < r.parameters.size(); ++i)
        r.parameters[i] = brenik::le::load32(bytes, kEngineParametersAt + 4 * i);
    r.byte_count = brenik::le::load32(bytes, kEngineByteCountAt);
    r.flags = brenik::le::load16(bytes, kEngineFlagsAt);
    r.data = bytes.subspan(kEngineDataAt);
    return r;
}

// What an injected status is matched by: the information type, the
// configuration id or the memory sub-operation.
std::uint32_t selector_of(const Request& r) {
    if (r.operation != kEngineManage) return 0;
    if (r.sub_operation == kGetInformation || r.sub_operation == kSetConfiguration) return r.parameters[0];
    return r.sub_operation;
}

EngineRequest journal_entry(std::uint64_t host_no, std::span<const std::uint8_t> bytes, const Request& r) {
    const auto head = bytes.first(std::min(bytes.size(), kJournalHeadBytes));
    return {host_no, r.operation, r.sub_operation, r.parameters, r.byte_count, r.flags, {head.begin(), head.end()}, 0};
}

std::uint32_t version_word(const Version4& v) {
    return static_cast<std::uint32_t>(v[0]) << 16 | static_cast<std::uint32_t>(v[1]) << 8 | v[2];
}

// The adapter's engine state, made from the description if its state file
// holds none yet.
EngineState& engine_state(AdapterSession& s, const EngineSpec& spec) {
    if (!s.state().engine) s.state().engine = initial_engine_state(spec);
    return *s.state().engine;
}

// The FC chip leaves the engine and logs in again after the login delay.
void log_out(EngineState& e, const EngineSpec& spec) {
    e.login_at_ns = spec.login_delay == kEngineNeverLogsIn
                        ? std::numeric_limits<std::int64_t>::max()
                        : brenik::timeseam::now_ns() + spec.login_delay * kNanosPerSecond;
}

class EngineCall {
public:
    EngineCall(PortContext& c, const Adapter& adapter)
        : c_(c), spec_(*adapter.engine), session_(adapter, c.fingerprint, c.port.adapter) {}

    EngineAnswer serve(const Request& r) {
        switch (r.operation) {
        case kEngineReset: return reset(r);
        case kEngineVersion: return version();
        case kEngineUpdate: return update(r);
        case kEngineManage: return manage(r);
        default: return {kStatusInvalidRequest, {}, 0};
        }
    }

private:
    EngineAnswer reset(const Request& r) {
        log_reset(c_, r.flags, true);
        log_out(engine_state(session_, spec_), spec_);
        session_.save_state();
        return {};
    }

    EngineAnswer version() {
        std::vector<std::uint8_t> word(4);
        brenik::le::store32(word.data(), engine_state(session_, spec_).version);
        return {kStatusOk, word, 4};
    }

    // The image's version word becomes the running version; an image too
    // short to hold one runs as version 0.
    EngineAnswer update(const Request& r) {
        if (r.data.size() < r.byte_count) return {kStatusInvalidRequest, {}, 0};
        const auto image = r.data.first(r.byte_count);
        EngineState& e = engine_state(session_, spec_);
        e.version = image.size() >= kImageVersionAt + 4 ? brenik::le::load32(image, kImageVersionAt) : 0;
        log_out(e, spec_);
        session_.save_engine_image(image);
        session_.save_state();
        return {};
    }

    // Set configuration is taken (the journal keeps its words); get
    // information answers the block of its type and context, at most the
    // request's byte count of it.
    EngineAnswer manage(const Request& r) {
        if (r.sub_operation == kSetConfiguration) return {};
        if (r.sub_operation != kGetInformation) return {kStatusInvalidRequest, {}, 0};
        const auto block = spec_.statistics.find({r.parameters[0], r.parameters[1]});
        if (block == spec_.statistics.end()) return {kStatusInvalidRequest, {}, 0};
        const std::size_t n = std::min<std::size_t>(block->second.size(), r.byte_count);
        return {kStatusOk,
                {block->second.begin(), block->second.begin() + static_cast<std::ptrdiff_t>(n)},
                static_cast<std::uint32_t>(n)};
    }

    PortContext& c_;
    const EngineSpec& spec_;
    AdapterSession session_;
};

}  // namespace

EngineState initial_engine_state(const EngineSpec& spec) {
    return {version_word(spec.firmware_version), spec.golden, 0};
}

std::uint16_t engine_link_state3(const PortContext& c, std::uint16_t word) {
    const Adapter& a = c.host.adapter_of(c.port);
    if (!a.engine) return word;
    AdapterSession s(a, c.fingerprint, c.port.adapter);
    const EngineState& e = engine_state(s, *a.engine);
    word &= static_cast<std::uint16_t>(~(kLoggedInBit | kGoldenBit));
    if (brenik::timeseam::now_ns() >= e.login_at_ns) word |= kLoggedInBit;
    if (e.golden) word |= kGoldenBit;
    return word;
}

const Port& Simulator::known_port(std::uint64_t host_no) const {
    const Port* port = host_->find_port(host_no);
    if (port == nullptr) throw std::invalid_argument("no port has host_no " + std::to_string(host_no));
    return *port;
}

std::string Simulator::engine_rule_serial(std::uint64_t host_no) const {
    if (host_no == kAnyPort) return {};
    const Port& port = known_port(host_no);
    const Adapter& a = host_->adapters[port.adapter];
    if (!a.engine) throw std::invalid_argument("the adapter of host_no " + std::to_string(host_no) + " has no engine");
    return a.serial;
}

bool Simulator::has_engine(std::uint64_t host_no) {
    std::lock_guard lock(mutex_);
    ensure_loaded();
    return host_->adapters[known_port(host_no).adapter].engine.has_value();
}

EngineAnswer Simulator::engine_request(std::uint64_t host_no, std::span<const std::uint8_t> bytes) {
    std::lock_guard lock(mutex_);
    ensure_loaded();
    const Port& port = known_port(host_no);
    const Adapter& adapter = host_->adapters[port.adapter];
    if (!adapter.engine)
        throw std::invalid_argument("the adapter of host_no " + std::to_string(host_no) + " has no engine");
    const std::optional<Request> request = decode(bytes);
    EngineRequest entry = journal_entry(host_no, bytes, request.value_or(Request{}));
    EngineAnswer answer{kStatusInvalidRequest, {}, 0};
    if (request) {
        if (const auto injected =
                faults_.take_engine_status(adapter.serial, request->operation, selector_of(*request))) {
            answer.status = *injected;
        } else {
            PortContext context{*host_,    port,     runtime_[port.host_no],         fingerprint_,
                                &runtime_, &faults_, &adapter_runtime_[port.adapter]};
            try {
                answer = EngineCall(context, adapter).serve(*request);
            } catch (const std::runtime_error& e) {
                // The adapter's persisted state cannot be used: the engine
                // fails the request, and the driver says why once.
                if (reported_errors_.insert(e.what()).second) std::fprintf(stderr, "bksim: %s\n", e.what());
                answer = {kStatusFailed, {}, 0};
            }
            const bool information = request->operation == kEngineManage && request->sub_operation == kGetInformation;
            if (information && answer.status == kStatusOk)
                if (const auto count = faults_.take_engine_count(adapter.serial, request->parameters[0]))
                    answer.count = *count;
        }
    }
    entry.status = answer.status;
    engine_journal_.push_back(std::move(entry));
    return answer;
}

std::vector<EngineRequest> Simulator::engine_requests() {
    std::lock_guard lock(mutex_);
    return engine_journal_;
}

void Simulator::clear_engine_requests() {
    std::lock_guard lock(mutex_);
    engine_journal_.clear();
}

void Simulator::inject_engine_status(std::uint64_t host_no, std::uint16_t operation, std::uint32_t selector,
                                     std::uint32_t status, int times) {
    std::lock_guard lock(mutex_);
    ensure_loaded();
    faults_.add_engine_status(engine_rule_serial(host_no), operation, selector, status, times);
}

void Simulator::override_engine_count(std::uint64_t host_no, std::uint32_t info_type, std::uint32_t count, int times) {
    std::lock_guard lock(mutex_);
    ensure_loaded();
    faults_.add_engine_count(engine_rule_serial(host_no), info_type, count, times);
}

std::vector<std::uint8_t> Simulator::engine_image(std::string_view serial) {
    std::lock_guard lock(mutex_);
    ensure_loaded();
    for (std::size_t i = 0; i < host_->adapters.size(); ++i)
        if (host_->adapters[i].serial == serial)
            return AdapterSession(host_->adapters[i], fingerprint_, i).engine_image();
    throw std::invalid_argument("no adapter has serial " + std::string(serial));
}

void Simulator::set_xgmac(std::uint64_t host_no, std::vector<std::uint8_t> bytes) {
    std::lock_guard lock(mutex_);
    ensure_loaded();
    (void)known_port(host_no);
    bytes.resize(kXgmacBlock, 0);
    runtime_[host_no].xgmac = std::move(bytes);
}

}  // namespace bksim
