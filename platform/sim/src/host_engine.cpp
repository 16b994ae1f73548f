// The FCoE engine of a converged adapter in the host description: its
// firmware, image, login delay, statistics blocks, parameters, memory
// window, logs and panic log.
#include "description_reader.h"

#include "brenik/byteorder.h"

#include <limits>
#include <set>

namespace bksim::description {
namespace {

using namespace engine_parameters;
using namespace engine_replies;

// The statistics blocks an engine has without a description of them: port
// statistics (type 3) of its Ethernet, NSL and FC ports, LIF statistics
// (type 4) of its Ethernet and FC LIFs and its CPU LIF, and the chip's own
// (type 5), whose length the description may give.
constexpr std::size_t kDefaultBlock = 4096;
// read_statistics accepts a type by comparing it with this value and with kAsicStatistics, so the
// three type numbers must stay consecutive and this one must stay the lowest.
constexpr std::uint32_t kPortStatistics = 3;
constexpr std::uint32_t kLifStatistics = 4;
constexpr std::uint32_t kAsicStatistics = 5;
constexpr std::uint32_t kPortContexts[] = {0, 1, 2, 3, 4, 5};
constexpr std::uint32_t kLifContexts[] = {0, 1, 2, 3, 6};
// The longest login delay a description may give (a day of seam time).
constexpr std::int64_t kMaxLoginDelay = 86400;
// The first converged adapter whose FCoE functions sit beside the engine.
constexpr std::uint16_t kEngineAdapter8432 = 0x8432;
// This is 16777216 bytes, and read_memory_size accepts a size that is exactly this large.
constexpr std::uint32_t kMaxMemorySize = 16u << 20;
// A log may be larger than one reply: the engine answers as much of it as
// the request's buffer holds.
constexpr std::size_t kMaxLog = 1u << 20;
// Bytes of the parameter block holding no field carry a filler, so that a
// read at a wrong offset shows.
constexpr std::uint8_t kParameterFiller = 0x5A;
// One engine port's defaults, a byte for each setting. kDefaultPorts fills the members by
// position, so changing their order here changes the defaults silently.
struct PortParameters {
    std::uint8_t cos, pause_type, pause_mask, port_type;
};
// The index is the port's place in the description's `ports` list. The two rows differ in their
// pause type and pause mask, so neither can stand in for the other.
constexpr PortParameters kDefaultPorts[] = {{3, 1, 0x08, 0}, {3, 2, 0x28, 0}};
constexpr std::uint16_t kDefaultEntrySize = 64;

// A pattern of its own per block, unlike the XGMAC block's, so that a test
// sees which block arrived.
std::vector<std::uint8_t> default_block(std::uint32_t type, std::uint32_t context, std::size_t length) {
    // The cast keeps the low byte of the sum, so the values wrap. Type 3 with context 0 starts
    // 0xC1, 0xC4, 0xC7, and context 1 of the same type starts 0xD2. The pattern repeats after 256
    // bytes. A length of 0 gives an empty block.
    std::vector<std::uint8_t> block(length);
    for (std::size_t i = 0; i < length; ++i)
        block[i] = static_cast<std::uint8_t>(i * 3 + type * 0x40 + context * 0x11 + 1);
    return block;
}

// Without the key the delay is 5. Zero is a valid delay, and the lower bound kEngineNeverLogsIn is
// itself accepted as the value for an engine that does not log in.
std::int64_t read_login_delay(ObjectReader& r) {
    if (!r.has("login_delay")) return 5;
    const json& v = r.raw("login_delay");
    // The integer test has to come first: get would turn a fraction such as 2.5 into 2 and let it
    // pass.
    if (!v.is_number_integer() || v.get<std::int64_t>() < kEngineNeverLogsIn || v.get<std::int64_t>() > kMaxLoginDelay)
        fail(r.file(), join(r.path(), "login_delay"),
             "must be -1 (never) or a number of seconds up to " + std::to_string(kMaxLoginDelay));
    return v.get<std::int64_t>();
}

// Lays the description's blocks over the defaults that read_engine has already stored, so it must
// run after them. The context is not limited to the default ones, which lets an entry add a block
// as well as replace one. Of two entries with the same type and context, the later one wins.
void read_statistics(ObjectReader& r, EngineSpec& e) {
    const json& blocks = r.array("statistics", false);
    const std::string path = join(r.path(), "statistics");
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        ObjectReader b(blocks[i], index_path(path, i), r.file());
        const auto type = b.number<std::uint32_t>("type");
        if (type < kPortStatistics || type > kAsicStatistics)
            fail(r.file(), join(b.path(), "type"), "must be 3 (port), 4 (LIF) or 5 (chip) statistics");
        const auto context = b.number<std::uint32_t>("context");
        if (!b.has("hex")) fail(r.file(), join(b.path(), "hex"), "missing");
        e.statistics[{type, context}] = read_blob(b, "hex", kMaxReply, {});
        b.finish();
    }
}

// Writes the settings of both ports whatever the length of the list, so no port byte keeps the
// filler. With one entry in `ports`, the second port still gets 3, 2, 0x28 and 0 from
// kDefaultPorts.
void read_port_parameters(ObjectReader& r, std::vector<std::uint8_t>& block) {
    const json& ports = r.array("ports", false);
    const std::string path = join(r.path(), "ports");
    if (ports.size() > 2) fail(r.file(), path, "holds at most two engine ports");
    for (std::size_t p = 0; p < 2; ++p) {
        // A port that is not listed is read from this empty object and so takes its defaults.
        // Being static and const, it lets the conditional below yield a reference instead of a
        // copy, and it outlives the reader.
        static const json kNone = json::object();
        ObjectReader port(p < ports.size() ? ports[p] : kNone, index_path(path, p), r.file());
        const PortParameters& d = kDefaultPorts[p];
        block[kCosAt[p]] = port.number<std::uint8_t>("cos", d.cos);
        block[kPauseTypeAt[p]] = port.number<std::uint8_t>("pause_type", d.pause_type);
        block[kPauseMaskAt[p]] = port.number<std::uint8_t>("pause_mask", d.pause_mask);
        block[kPortTypeAt[p]] = port.number<std::uint8_t>("port_type", d.port_type);
        port.finish();
    }
}

void read_fc_map(ObjectReader& r, std::vector<std::uint8_t>& block) {
    std::array<std::uint8_t, 3> map{0x0E, 0xFC, 0x00};
    if (r.has("fc_map")) {
        const json& v = r.raw("fc_map");
        // A value that is not a text becomes an empty optional here, so it meets the same error as
        // a text that does not parse.
        const auto parsed = v.is_string() ? parse_octets<3>(v.get_ref<const std::string&>(), ":") : std::nullopt;
        if (!parsed) fail(r.file(), join(r.path(), "fc_map"), "must be a text like \"0e:fc:00\"");
        map = *parsed;
    }
    // The block holds the map with its last octet first: 0e:fc:00 is stored as 00, FC, 0E. The
    // default map goes through the same loop.
    for (std::size_t i = 0; i < map.size(); ++i) block[kFcMapAt + i] = map[map.size() - 1 - i];
}

// Starts from a block full of filler and overwrites the bytes that belong to a field. When the
// engine has no `parameters` object an empty one is read instead, so the result always has its
// full length and every field its default.
std::vector<std::uint8_t> read_parameters(ObjectReader& engine) {
    std::vector<std::uint8_t> block(kEngineParameterBlock, kParameterFiller);
    static const json kNone = json::object();
    const json* v = engine.object("parameters");
    ObjectReader r(v != nullptr ? *v : kNone, join(engine.path(), "parameters"), engine.file());
    read_port_parameters(r, block);
    // Both timeouts take two bytes with the low byte first: 30 becomes 1E 00 and 600 becomes 58
    // 02.
    brenik::le::store16(block.data() + kEngineTimeoutAt, r.number<std::uint16_t>("orvel_timeout", 30));
    brenik::le::store16(block.data() + kUpdateTimeoutAt, r.number<std::uint16_t>("fw_update_timeout", 600));
    block[kRetryCountAt] = r.number<std::uint8_t>("retry_count", 3);
    read_fc_map(r, block);
    block[kFcoeConfigAt] = r.number<std::uint8_t>("fcoe_config", 1);
    block[kFcoeConfigMaxAt] = r.number<std::uint8_t>("fcoe_config_max", 1);
    block[kFcoeConfigMinAt] = r.number<std::uint8_t>("fcoe_config_min", 0);
    r.finish();
    return block;
}

// Engine texts are raw bytes: blanks, tabs and markup are kept as given.
std::string engine_text(const json& v, const std::string& where, std::string_view file, std::size_t limit) {
    if (!v.is_string()) fail(file, where, "must be a text");
    const std::string& s = v.get_ref<const std::string&>();
    // The limit counts bytes, not characters, so a letter that takes two bytes in UTF-8 uses up
    // two of them. A text of exactly `limit` bytes passes.
    if (s.size() > limit) fail(file, where, "must be at most " + std::to_string(limit) + " bytes long");
    return s;
}

// The entry texts of a ring and its number of entries (default: one per
// text).
template <typename Count>
std::vector<std::string> read_texts(ObjectReader& r, Count& entries, std::size_t entry_size) {
    const json& texts = r.array("texts", false);
    const std::string path = join(r.path(), "texts");
    // The default is capped before the cast. With a 16-bit Count, 70000 texts would otherwise wrap
    // to 4464; capped, they give 65535, and the next check rejects the list.
    entries = r.number<Count>(
        "entries", static_cast<Count>(std::min<std::size_t>(texts.size(), std::numeric_limits<Count>::max())));
    // Fewer texts than entries is allowed, and only the given texts are returned.
    if (texts.size() > entries) fail(r.file(), path, "holds more texts than `entries`");
    std::vector<std::string> out;
    for (std::size_t i = 0; i < texts.size(); ++i)
        out.push_back(engine_text(texts[i], index_path(path, i), r.file(), entry_size));
    return out;
}

// The order of the reads matters: entry_size is the length limit for each text, so it is read
// before read_texts, and read_texts sets the number of entries that the size check needs.
EngineLog read_log(const json& value, const std::string& path, std::string_view file) {
    ObjectReader r(value, path, file);
    EngineLog log;
    log.id = r.number<std::uint16_t>("id");
    if (!r.has("name")) fail(file, join(path, "name"), "missing");
    log.name = engine_text(r.raw("name"), join(path, "name"), file, kLogNameBytes);
    log.entry_size = r.number<std::uint16_t>("entry_size", kDefaultEntrySize);
    if (log.entry_size == 0) fail(file, join(path, "entry_size"), "must be at least 1");
    log.head = r.number<std::uint16_t>("head", 0);
    log.texts = read_texts(r, log.entries, log.entry_size);
    // The product is computed as std::size_t, since two 16-bit values multiplied as int can
    // overflow. The header counts too: 1024 entries of 1024 bytes are 4 bytes too many, while 1023
    // such entries fit.
    if (kLogHeader + std::size_t{log.entries} * log.entry_size > kMaxLog)
        fail(file, path, "4 + entries x entry_size must be at most " + std::to_string(kMaxLog) + " bytes");
    r.finish();
    return log;
}

// The number of logs is bounded before any of them is read, because one layout reply must hold a
// record for each. The logs keep the order of the description.
std::vector<EngineLog> read_logs(ObjectReader& r) {
    const json& logs = r.array("logs", false);
    const std::string path = join(r.path(), "logs");
    if (kLayoutHeader + logs.size() * kLayoutRecord > kMaxReply)
        fail(r.file(), path, "holds too many logs for one layout reply");
    std::vector<EngineLog> out;
    std::set<std::uint16_t> ids;
    for (std::size_t i = 0; i < logs.size(); ++i) {
        out.push_back(read_log(logs[i], index_path(path, i), r.file()));
        // insert reports false for an id already in the set, so the error names the later of two
        // logs with the same id.
        if (!ids.insert(out.back().id).second) fail(r.file(), join(index_path(path, i), "id"), "is not unique");
    }
    return out;
}

// Without a `panic` object the result is a default EnginePanic. An object that is present but
// empty differs from that: it sets flag to 1 and type to 2.
EnginePanic read_panic(ObjectReader& engine) {
    const json* v = engine.object("panic");
    if (v == nullptr) return {};
    const std::string path = join(engine.path(), "panic");
    ObjectReader r(*v, path, engine.file());
    EnginePanic p;
    p.flag = r.number<std::uint32_t>("flag", 1);
    p.type = r.number<std::uint32_t>("type", 2);
    p.epc = r.number<std::uint32_t>("epc", 0);
    p.cause = r.number<std::uint32_t>("cause", 0);
    p.status = r.number<std::uint32_t>("status", 0);
    const json& registers = r.array("registers", false);
    // The bound protects the fixed register array written below. A shorter list leaves the
    // remaining registers as EnginePanic initialises them.
    if (registers.size() > p.registers.size()) fail(r.file(), join(path, "registers"), "holds at most 32 numbers");
    for (std::size_t i = 0; i < registers.size(); ++i)
        p.registers[i] = r.number_value<std::uint32_t>(registers[i], index_path(join(path, "registers"), i));
    p.preset = r.number<std::uint32_t>("preset", 0);
    p.entry_size = r.number<std::uint32_t>("entry_size", kDefaultEntrySize);
    if (p.entry_size > kMaxReply) fail(r.file(), join(path, "entry_size"), "too large for a reply");
    p.head = r.number<std::uint32_t>("head", 0);
    p.texts = read_texts(r, p.entries, p.entry_size);
    // The product needs 64 bits: 0x4000000 entries of 64 bytes would wrap to 0 in 32 bits and
    // pass. With 64 entries of 64 bytes the sum is 168 + 4096 + 5592 = 9856.
    if (kPanicHeader + std::uint64_t{p.entries} * p.entry_size + kPanicStatistics > kMaxReply)
        fail(r.file(), path,
             "168 + entries x entry_size + 5592 must be at most " + std::to_string(kMaxReply) + " bytes");
    r.finish();
    return p;
}

std::uint32_t read_memory_size(ObjectReader& r) {
    const auto size = r.number<std::uint32_t>("memory_size", 1u << 20);
    if (size == 0 || size > kMaxMemorySize)
        fail(r.file(), join(r.path(), "memory_size"), "must be 1 to " + std::to_string(kMaxMemorySize) + " bytes");
    return size;
}

}  // namespace

// Returns nothing when the adapter has no `engine` key, and refuses the key on an adapter that
// cannot carry an engine. Otherwise each part starts from its defaults and is then changed by what
// the description gives, so an empty object yields a complete engine.
std::optional<EngineSpec> read_engine(ObjectReader& adapter_reader, const Adapter& a) {
    const json* v = adapter_reader.object("engine");
    if (v == nullptr) return std::nullopt;
    const std::string path = join(adapter_reader.path(), "engine");
    if (!fcoe_group(a.group) && a.device_id != kEngineAdapter8432)
        fail(adapter_reader.file(), path,
             "only adapters of the FCoE device set (0x0101, 0x8001, 0x8021, 0x8031, 0x8044) and 0x8432 carry an "
             "FCoE engine");
    ObjectReader r(*v, path, adapter_reader.file());
    EngineSpec e;
    if (r.has("firmware_version")) e.firmware_version = r.version4("firmware_version");
    e.golden = r.flag("golden", false);
    e.login_delay = read_login_delay(r);
    // The length is checked before default_block allocates that many bytes. It shapes only the
    // default chip block: a description entry for type 5, context 0 replaces that block together
    // with its length.
    const auto asic_length = r.number<std::uint32_t>("asic_length", std::uint32_t{kPanicAsicBlock});
    if (asic_length > kMaxReply)
        fail(r.file(), join(path, "asic_length"), "must be at most " + std::to_string(kMaxReply));
    for (const std::uint32_t context : kPortContexts)
        e.statistics[{kPortStatistics, context}] = default_block(kPortStatistics, context, kDefaultBlock);
    for (const std::uint32_t context : kLifContexts)
        e.statistics[{kLifStatistics, context}] = default_block(kLifStatistics, context, kDefaultBlock);
    e.statistics[{kAsicStatistics, 0}] = default_block(kAsicStatistics, 0, asic_length);
    // This must follow the loops above, since the defaults would otherwise overwrite the blocks
    // the description gives.
    read_statistics(r, e);
    e.parameters = read_parameters(r);
    // A smaller value leaves e.parameters at its full size; the length is kept beside the block
    // and cannot exceed it.
    e.parameter_length = r.number<std::uint32_t>("parameter_length", kEngineParameterBlock);
    if (e.parameter_length > kEngineParameterBlock)
        fail(r.file(), join(path, "parameter_length"), "must be at most " + std::to_string(kEngineParameterBlock));
    e.memory_size = read_memory_size(r);
    e.logs = read_logs(r);
    e.panic = read_panic(r);
    r.finish();
    return e;
}

}  // namespace bksim::description
