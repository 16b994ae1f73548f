// The FCoE engine chip of the first converged adapters, as the engine shim's
// requests reach it: reset, firmware version and update, and the manage
// operation's memory reads and writes, configuration writes and information
// reads (statistics, logs, parameters, panic log). Its running version,
// golden flag, parameters, emptied logs, written memory and last image
// persist with the adapter's state; after a reset or an update the FC chip
// logs in with it again once the described delay of seam time has passed.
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
constexpr std::uint16_t kReadMemory = 0;
constexpr std::uint16_t kWriteMemory = 1;
constexpr std::uint16_t kSetConfiguration = 2;
constexpr std::uint16_t kGetInformation = 3;

// Information types the engine composes itself; types 3 to 5 are its
// statistics blocks.
constexpr std::uint32_t kLogLayout = 1;
constexpr std::uint32_t kLogData = 2;
constexpr std::uint32_t kParameters = 6;
constexpr std::uint32_t kPanicLog = 7;

// Set-configuration ids.
constexpr std::uint32_t kConfigPortType = 2;
constexpr std::uint32_t kConfigCos = 3;
constexpr std::uint32_t kConfigPause = 4;
constexpr std::uint32_t kConfigTimeouts = 5;
constexpr std::uint32_t kConfigFcoe = 6;

// The engine memory window.
constexpr std::uint64_t kMemoryBase = 0x80000000;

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
// holds none yet (or no parameter block).
EngineState& engine_state(AdapterSession& s, const EngineSpec& spec) {
    if (!s.state().engine) s.state().engine = initial_engine_state(spec);
    if (s.state().engine->parameters.size() != kEngineParameterBlock) s.state().engine->parameters = spec.parameters;
    return *s.state().engine;
}

// Engine port 0 sits behind the adapter's first PCI function with ports,
// engine port 1 behind the later ones.
std::size_t engine_port_of(const Host& host, const Port& port) {
    for (const Port& p : host.ports)
        if (p.adapter == port.adapter && p.function < port.function) return 1;
    return 0;
}

std::uint8_t low_byte(std::uint32_t word) { return static_cast<std::uint8_t>(word & 0xFF); }

// What a never-written byte of engine memory holds, by its offset in the
// window; the memory file keeps written bytes XORed with it, so that its
// holes read as this pattern.
std::uint8_t memory_pattern(std::uint64_t offset) {
    return static_cast<std::uint8_t>(offset * 7 + (offset >> 8) + 0x21);
}

void apply_memory_pattern(std::uint64_t offset, std::span<std::uint8_t> bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] ^= memory_pattern(offset + i);
}

// A ring of text entries: entry k holds texts[k], NUL filled, from `at`.
void put_entries(std::vector<std::uint8_t>& reply, std::size_t at, std::size_t entry_size,
                 const std::vector<std::string>& texts) {
    for (std::size_t k = 0; k < texts.size(); ++k)
        std::copy(texts[k].begin(), texts[k].end(), reply.begin() + static_cast<std::ptrdiff_t>(at + k * entry_size));
}

std::vector<std::uint8_t> log_layout(const EngineSpec& spec) {
    using namespace engine_replies;
    std::vector<std::uint8_t> reply(kLayoutHeader + spec.logs.size() * kLayoutRecord, 0);
    brenik::le::store16(reply.data(), static_cast<std::uint16_t>(spec.logs.size()));
    for (std::size_t i = 0; i < spec.logs.size(); ++i) {
        const EngineLog& log = spec.logs[i];
        std::uint8_t* record = reply.data() + kLayoutHeader + i * kLayoutRecord;
        brenik::le::store16(record, log.id);
        brenik::le::store16(record + 2, log.entries);
        brenik::le::store16(record + 4, log.entry_size);
        std::copy(log.name.begin(), log.name.end(), record + kLogNameAt);
    }
    return reply;
}

// A log as the engine holds it; emptied by a reset: head 0, every entry
// blank.
std::vector<std::uint8_t> log_data(const EngineLog& log, bool emptied) {
    using namespace engine_replies;
    std::vector<std::uint8_t> reply(kLogHeader + std::size_t{log.entries} * log.entry_size, 0);
    if (emptied) return reply;
    brenik::le::store16(reply.data(), log.head);
    put_entries(reply, kLogHeader, log.entry_size, log.texts);
    return reply;
}

// The statistics snapshot of a panic: each block the first bytes of the
// engine's statistics block it copies, zero-filled up to its size.
void put_panic_statistics(std::vector<std::uint8_t>& reply, std::size_t at, const EngineSpec& spec) {
    using namespace engine_replies;
    const auto put = [&](std::uint32_t type, std::uint32_t context, std::size_t size) {
        if (const auto block = spec.statistics.find({type, context}); block != spec.statistics.end()) {
            const std::size_t n = std::min(size, block->second.size());
            std::copy_n(block->second.begin(), n, reply.begin() + static_cast<std::ptrdiff_t>(at));
        }
        at += size;
    };
    put(5, 0, kPanicAsicBlock);
    for (std::uint32_t lif = 0; lif < kPanicLifBlocks; ++lif) put(4, lif, kPanicLifBlock);
    for (const std::uint32_t context : {4u, 5u}) put(3, context, kPanicFcPortBlock);
    for (const std::uint32_t context : {0u, 1u, 2u, 3u}) put(3, context, kPanicEthernetPortBlock);
}

std::vector<std::uint8_t> panic_log(const EngineSpec& spec) {
    using namespace engine_replies;
    const EnginePanic& p = spec.panic;
    const std::size_t entries_bytes = std::size_t{p.entries} * p.entry_size;
    std::vector<std::uint8_t> reply(kPanicHeader + entries_bytes + kPanicStatistics, 0);
    const std::uint32_t header[] = {p.flag, p.type, p.epc, p.cause, p.status};
    for (std::size_t i = 0; i < std::size(header); ++i) brenik::le::store32(reply.data() + 4 * i, header[i]);
    for (std::size_t i = 0; i < p.registers.size(); ++i) brenik::le::store32(reply.data() + 20 + 4 * i, p.registers[i]);
    brenik::le::store32(reply.data() + 148, p.preset);
    brenik::le::store32(reply.data() + 152, p.entries);
    brenik::le::store32(reply.data() + 156, p.entry_size);
    brenik::le::store32(reply.data() + 160, p.head);
    put_entries(reply, kPanicHeader, p.entry_size, p.texts);
    put_panic_statistics(reply, kPanicHeader + entries_bytes, spec);
    return reply;
}

// A range of the memory window by its offset in it, or none when the range
// is empty, above the data area or not wholly inside the window.
std::optional<std::uint64_t> window_offset(const EngineSpec& spec, std::uint32_t address, std::uint32_t count) {
    if (count == 0 || count > engine_replies::kMaxReply || address < kMemoryBase) return std::nullopt;
    const std::uint64_t offset = address - kMemoryBase;
    if (offset + count > spec.memory_size) return std::nullopt;
    return offset;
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
    // The memory written is forgotten and the logs emptied; the
    // parameters and the panic log stay.
    EngineAnswer reset(const Request& r) {
        log_reset(c_, r.flags, true);
        EngineState& e = engine_state(session_, spec_);
        log_out(e, spec_);
        e.logs_emptied = true;
        session_.clear_engine_memory();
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

    EngineAnswer manage(const Request& r) {
        switch (r.sub_operation) {
        case kReadMemory: return read_memory(r);
        case kWriteMemory: return write_memory(r);
        case kSetConfiguration: return set_configuration(r);
        case kGetInformation: return information(r);
        default: return {kStatusInvalidRequest, {}, 0};
        }
    }

    // Answers the reply of the information type and context, at most the
    // request's byte count of it.
    EngineAnswer information(const Request& r) {
        const std::optional<std::vector<std::uint8_t>> reply = information_reply(r.parameters[0], r.parameters[1]);
        if (!reply) return {kStatusInvalidRequest, {}, 0};
        const std::size_t n = std::min<std::size_t>(reply->size(), r.byte_count);
        return {kStatusOk,
                {reply->begin(), reply->begin() + static_cast<std::ptrdiff_t>(n)},
                static_cast<std::uint32_t>(n)};
    }

    std::optional<std::vector<std::uint8_t>> information_reply(std::uint32_t type, std::uint32_t context) {
        switch (type) {
        case kLogLayout: return log_layout(spec_);
        case kLogData: {
            const auto log =
                std::find_if(spec_.logs.begin(), spec_.logs.end(), [&](const EngineLog& l) { return l.id == context; });
            if (log == spec_.logs.end()) return std::nullopt;
            return log_data(*log, engine_state(session_, spec_).logs_emptied);
        }
        case kParameters: {
            const std::vector<std::uint8_t>& block = engine_state(session_, spec_).parameters;
            return std::vector<std::uint8_t>(block.begin(),
                                             block.begin() + static_cast<std::ptrdiff_t>(spec_.parameter_length));
        }
        case kPanicLog: return panic_log(spec_);
        default: {
            const auto block = spec_.statistics.find({type, context});
            if (block == spec_.statistics.end()) return std::nullopt;
            return block->second;
        }
        }
    }

    // Changes the fields of the engine port the command came through (the
    // time-outs, retry count and FCoE config are the engine's own).
    EngineAnswer set_configuration(const Request& r) {
        using namespace engine_parameters;
        std::vector<std::uint8_t>& b = engine_state(session_, spec_).parameters;
        const std::size_t port = engine_port_of(c_.host, c_.port);
        const std::uint32_t data0 = r.parameters[1];
        const std::uint32_t data1 = r.parameters[2];
        switch (r.parameters[0]) {
        case kConfigPortType: b[kPortTypeAt[port]] = low_byte(data0); break;
        case kConfigPause:
            b[kPauseTypeAt[port]] = low_byte(data1);
            b[kPauseMaskAt[port]] = low_byte(data1 >> 8);
            break;
        case kConfigFcoe:
            b[kFcMapAt + 2] = low_byte(data0 >> 24);
            b[kFcMapAt + 1] = low_byte(data0 >> 16);
            b[kFcMapAt] = low_byte(data0 >> 8);
            b[kFcoeConfigAt] = low_byte(data0);
            break;
        case kConfigCos: b[kCosAt[port]] = low_byte(data1); break;
        case kConfigTimeouts:
            b[kRetryCountAt] = low_byte(data0);
            brenik::le::store16(b.data() + kUpdateTimeoutAt, static_cast<std::uint16_t>(data1 >> 16));
            brenik::le::store16(b.data() + kEngineTimeoutAt, static_cast<std::uint16_t>(data1 & 0xFFFF));
            break;
        default: return {kStatusInvalidRequest, {}, 0};
        }
        session_.save_state();
        return {};
    }

    std::vector<std::uint8_t> memory(std::uint64_t offset, std::size_t count) const {
        std::vector<std::uint8_t> bytes(count);
        session_.read_engine_memory(offset, bytes);
        apply_memory_pattern(offset, bytes);
        return bytes;
    }

    EngineAnswer read_memory(const Request& r) {
        const auto offset = window_offset(spec_, r.parameters[0], r.byte_count);
        if (!offset) return {kStatusInvalidRequest, {}, 0};
        return {kStatusOk, memory(*offset, r.byte_count), r.byte_count};
    }

    // Stores the byte count's bytes and answers them back as they now stand.
    EngineAnswer write_memory(const Request& r) {
        const auto offset = window_offset(spec_, r.parameters[0], r.byte_count);
        if (!offset || r.data.size() < r.byte_count) return {kStatusInvalidRequest, {}, 0};
        std::vector<std::uint8_t> stored(r.data.begin(), r.data.begin() + r.byte_count);
        apply_memory_pattern(*offset, stored);
        session_.write_engine_memory(*offset, stored);
        return {kStatusOk, memory(*offset, r.byte_count), r.byte_count};
    }

    PortContext& c_;
    const EngineSpec& spec_;
    AdapterSession session_;
};

}  // namespace

EngineState initial_engine_state(const EngineSpec& spec) {
    return {version_word(spec.firmware_version), spec.golden, 0, spec.parameters, false};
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
