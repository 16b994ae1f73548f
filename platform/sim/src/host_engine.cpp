// The FCoE engine of a converged adapter in the host description: its
// firmware, image, login delay and statistics blocks.
#include "description_reader.h"

#include <limits>

namespace bksim::description {
namespace {

// The largest block the engine hands out: the management data area.
constexpr std::size_t kMaxEngineBlock = 32768;
// The statistics blocks an engine has without a description of them: port
// statistics (type 3) of its Ethernet, NSL and FC ports, LIF statistics
// (type 4) of its Ethernet and FC LIFs and its CPU LIF, and the chip's own
// (type 5), whose length the description may give.
constexpr std::size_t kDefaultBlock = 4096;
constexpr std::uint32_t kPortStatistics = 3;
constexpr std::uint32_t kLifStatistics = 4;
constexpr std::uint32_t kAsicStatistics = 5;
constexpr std::uint32_t kPortContexts[] = {0, 1, 2, 3, 4, 5};
constexpr std::uint32_t kLifContexts[] = {0, 1, 2, 3, 6};
constexpr std::uint32_t kDefaultAsicLength = 1528;
// The longest login delay a description may give (a day of seam time).
constexpr std::int64_t kMaxLoginDelay = 86400;

// A pattern of its own per block, unlike the XGMAC block's, so that a test
// sees which block arrived.
std::vector<std::uint8_t> default_block(std::uint32_t type, std::uint32_t context, std::size_t length) {
    std::vector<std::uint8_t> block(length);
    for (std::size_t i = 0; i < length; ++i)
        block[i] = static_cast<std::uint8_t>(i * 3 + type * 0x40 + context * 0x11 + 1);
    return block;
}

std::int64_t read_login_delay(ObjectReader& r) {
    if (!r.has("login_delay")) return 5;
    const json& v = r.raw("login_delay");
    if (!v.is_number_integer() || v.get<std::int64_t>() < kEngineNeverLogsIn || v.get<std::int64_t>() > kMaxLoginDelay)
        fail(r.file(), join(r.path(), "login_delay"),
             "must be -1 (never) or a number of seconds up to " + std::to_string(kMaxLoginDelay));
    return v.get<std::int64_t>();
}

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
        e.statistics[{type, context}] = read_blob(b, "hex", kMaxEngineBlock, {});
        b.finish();
    }
}

}  // namespace

std::optional<EngineSpec> read_engine(ObjectReader& adapter_reader, const Adapter& a) {
    const json* v = adapter_reader.object("engine");
    if (v == nullptr) return std::nullopt;
    const std::string path = join(adapter_reader.path(), "engine");
    if (!fcoe_group(a.group))
        fail(adapter_reader.file(), path,
             "only adapters of the FCoE device set (0x0101, 0x8001, 0x8021, 0x8031, 0x8044) carry an FCoE engine");
    ObjectReader r(*v, path, adapter_reader.file());
    EngineSpec e;
    if (r.has("firmware_version")) e.firmware_version = r.version4("firmware_version");
    e.golden = r.flag("golden", false);
    e.login_delay = read_login_delay(r);
    const auto asic_length = r.number<std::uint32_t>("asic_length", kDefaultAsicLength);
    if (asic_length > kMaxEngineBlock)
        fail(r.file(), join(path, "asic_length"), "must be at most " + std::to_string(kMaxEngineBlock));
    for (const std::uint32_t context : kPortContexts)
        e.statistics[{kPortStatistics, context}] = default_block(kPortStatistics, context, kDefaultBlock);
    for (const std::uint32_t context : kLifContexts)
        e.statistics[{kLifStatistics, context}] = default_block(kLifStatistics, context, kDefaultBlock);
    e.statistics[{kAsicStatistics, 0}] = default_block(kAsicStatistics, 0, asic_length);
    read_statistics(r, e);
    r.finish();
    return e;
}

}  // namespace bksim::description
