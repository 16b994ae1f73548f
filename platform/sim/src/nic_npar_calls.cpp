// The NIC library's partitioning, IP, FCoE linkage, transceiver and dump
// calls the simulated host serves, and the ethtool requests of its NIC
// drivers. An adapter's partitioning is its description's `npar` object;
// what the library's setters write persists for every process
// (NicChanges::settings, by "npar:<serial>/<part>"); an active region
// written waits for the adapter's reset before the live partitions take it.
//
// The two-call reads answer a size query (request value 0, no record) with
// the entry count and the size they need, and fill the caller's buffer
// (value 1) only when it holds that size; a buffer whose per-entry preset
// word is not 1 is refused, as the library refuses it.
#include "nic_calls.h"

#include "nic_records.h"

#include "bksim/nic.h"

#include "corvnet/corvnet.h"

#include <linux/ethtool.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <numeric>

namespace bksim {
namespace {

// ---- Bytes ----

template <class T>
void put_at(std::span<std::uint8_t> bytes, std::size_t at, T value) {
    // Bounds are checked here so callers can pass offsets without checking. A value that doesn't
    // fit whole is dropped, not cut: four bytes at offset 18 of a 20-byte record write nothing.
    // memcpy also allows offsets that aren't aligned for T.
    if (at + sizeof value <= bytes.size()) std::memcpy(bytes.data() + at, &value, sizeof value);
}

// The counterpart of put_at: a value that reaches past the end reads as zero. presets_hold relies
// on this, since a preset missing from a short buffer then reads 0 and fails its test against 1,
// and so does put_vport_counters for counters that were not given.
template <class T>
T get_at(std::span<const std::uint8_t> bytes, std::size_t at) {
    T value{};
    if (at + sizeof value <= bytes.size()) std::memcpy(&value, bytes.data() + at, sizeof value);
    return value;
}

using Bytes = std::vector<std::uint8_t>;

// ---- The adapter's partitioning and what the library wrote of it ----

const Adapter& adapter_of(const NicCallContext& c) { return c.host.adapters[c.place.port->adapter]; }

// The key is built from the adapter's serial, not the interface, so a part written through one
// port is found through the adapter's other ports. Part "region" on serial S1 gives
// "npar:S1/region".
std::string npar_key(const NicCallContext& c, std::string_view part) {
    return "npar:" + adapter_of(c).serial + "/" + std::string(part);
}

// Returns null when nothing was written, which callers take as the sign to use generated or
// described values. The pointer refers into c.changes, so it must not outlive the call's context.
const Bytes* written(const NicCallContext& c, std::string_view part) {
    const auto found = c.changes.settings.find(npar_key(c, part));
    return found == c.changes.settings.end() ? nullptr : &found->second;
}

// Replaces the whole stored part, so a shorter write leaves no tail of an earlier, longer one.
// Returning true makes update_nic_changes save the state; its exception on a failed save passes
// through to the caller.
void write_part(const NicCallContext& c, std::string_view part, std::span<const std::uint8_t> bytes) {
    const std::string key = npar_key(c, part);
    update_nic_changes(c.fingerprint, [&](NicChanges& changes) {
        changes.settings[key].assign(bytes.begin(), bytes.end());
        return true;
    });
}

// A part of the record: its header, its entries and their count.
struct Part {
    // Bytes before the first entry. It is 0 for the active region, which is entries from its first
    // byte.
    std::size_t header = 0;
    std::size_t entry = 0;
    Bytes bytes;
    // The count comes from the bytes, not from the described functions, so a part written with
    // fewer entries reports its own number. With a header of 16, entries of 32 and 80 bytes it is
    // (80 - 16) / 32 = 2. The bytes must cover at least the header or the subtraction wraps;
    // set_part stores no less than that.
    std::uint32_t count() const { return entry == 0 ? 0 : static_cast<std::uint32_t>((bytes.size() - header) / entry); }
};

constexpr std::size_t kRegionEntry = sizeof(CNA_NPAR_SETTINGS);

// Sums the bytes that precede the chksum field and keeps the low 16 bits: a sum of 0x1234A gives
// 0x234A. The field itself stays out of the sum, so the result doesn't depend on what it held
// before.
std::uint16_t region_checksum(std::span<const std::uint8_t> entry) {
    const auto body = entry.first(offsetof(CNA_NPAR_SETTINGS, chksum));
    return static_cast<std::uint16_t>(std::accumulate(body.begin(), body.end(), 0u));
}

// Builds the region from zeroed bytes, so fields not set here read as zero. The literal offsets 4,
// 16 and 18 are the ones live_functions reads back; change them in both places together.
Bytes region_of(const std::vector<NicNparFunction>& functions) {
    Bytes bytes(functions.size() * kRegionEntry);
    for (std::size_t i = 0; i < functions.size(); ++i) {
        const NicNparFunction& f = functions[i];
        const std::span<std::uint8_t> e = std::span(bytes).subspan(i * kRegionEntry, kRegionEntry);
        // Stored as a number in host order, so on a little-endian machine the bytes in memory run
        // R, A, P, N.
        put_at<std::uint32_t>(e, 0, 0x4E504152);  // "NPAR"
        put_at<std::uint32_t>(e, 4, f.enabled ? CNA_NPAR_FUNCTION_ENABLED : CNA_NPAR_FUNCTION_DISABLED);
        put_at<std::uint8_t>(e, 8, static_cast<std::uint8_t>(f.port));
        put_at<std::uint16_t>(e, 16, static_cast<std::uint16_t>(f.max_bw));
        put_at<std::uint16_t>(e, 18, static_cast<std::uint16_t>(f.min_bw));
        std::ranges::copy(f.mac, e.begin() + offsetof(CNA_NPAR_SETTINGS, mac_addr));
        // This must stay the last write to the entry: the checksum covers bytes filled above, and
        // a later change to one of them would leave it stale.
        put_at<std::uint16_t>(e, offsetof(CNA_NPAR_SETTINGS, chksum), region_checksum(e));
    }
    return bytes;
}

// The partitions now: the description's, with the region that the last
// adapter reset made live.
std::vector<NicNparFunction> live_functions(const NicCallContext& c) {
    // Starts from a copy of the description, of which the live region overrides the enabled flag
    // and the two bandwidths. Type, id, port, MAC address and capability mask stay as described,
    // whatever the region holds.
    std::vector<NicNparFunction> functions = adapter_of(c).nic.npar.functions;
    // serve_write_region stores under "region", a different part, so a region just written has no
    // effect here until its bytes are stored as "region.live".
    const Bytes* live = written(c, "region.live");
    if (live == nullptr) return functions;
    // Stops at the shorter of the two lists and ignores a partial last entry. A live region of two
    // and a half entries over four functions changes the first two and leaves the others as
    // described.
    for (std::size_t i = 0; i < functions.size() && (i + 1) * kRegionEntry <= live->size(); ++i) {
        const std::span<const std::uint8_t> e = std::span(*live).subspan(i * kRegionEntry, kRegionEntry);
        // A value other than the enabled constant counts as disabled, so an unexpected word can't
        // switch a partition on.
        functions[i].enabled = get_at<std::uint32_t>(e, 4) == CNA_NPAR_FUNCTION_ENABLED;
        functions[i].max_bw = get_at<std::uint16_t>(e, 16);
        functions[i].min_bw = get_at<std::uint16_t>(e, 18);
    }
    return functions;
}

// This part is generated anew at each call and has no written form, so a changed partition shows
// here once the live region holds it, even while npar_config still answers from a stored record.
Part pci_function_config(const NicCallContext& c) {
    const std::vector<NicNparFunction> functions = live_functions(c);
    Part part{sizeof(CNA_NPAR_PCI_FUNC_CONFIG_HEADER), sizeof(CNA_NPAR_FUNC_CFG), {}};
    part.bytes.resize(part.header + functions.size() * part.entry);
    put_at<std::uint32_t>(part.bytes, offsetof(CNA_NPAR_PCI_FUNC_CONFIG_HEADER, npar_cap), 1);
    for (std::size_t i = 0; i < functions.size(); ++i) {
        const NicNparFunction& f = functions[i];
        const std::span<std::uint8_t> e = std::span(part.bytes).subspan(part.header + i * part.entry, part.entry);
        // put_at takes its width from the function's member here, as no type is given. Changing a
        // member's type in NicNparFunction would change how many bytes go into the record and
        // could spill into the next field.
        put_at(e, offsetof(CNA_NPAR_FUNC_CFG, func_type), f.type);
        put_at(e, offsetof(CNA_NPAR_FUNC_CFG, func_id), f.id);
        put_at(e, offsetof(CNA_NPAR_FUNC_CFG, min_bw), f.min_bw);
        put_at(e, offsetof(CNA_NPAR_FUNC_CFG, max_bw), f.max_bw);
        std::ranges::copy(f.mac, e.begin() + offsetof(CNA_NPAR_FUNC_CFG, def_mac_addr));
        put_at(e, offsetof(CNA_NPAR_FUNC_CFG, port_num), f.port);
    }
    return part;
}

// Swaps in the stored bytes but keeps the generated header and entry sizes, which count() needs to
// divide them. The stored bytes win whole; nothing is merged from the generated ones.
Part written_or(const NicCallContext& c, std::string_view name, Part generated) {
    if (const Bytes* bytes = written(c, name); bytes != nullptr) generated.bytes = *bytes;
    return generated;
}

// Before a first write the answer follows the live partitions. After serve_set_config has stored a
// "config" part, that record is returned as it was written, and later changes to the live region
// no longer show in it.
Part npar_config(const NicCallContext& c) {
    const std::vector<NicNparFunction> functions = live_functions(c);
    Part part{sizeof(CNA_NPAR_CONFIG_HEADER), sizeof(CNA_NPAR_NP_CFG), {}};
    part.bytes.resize(part.header + functions.size() * part.entry);
    for (std::size_t i = 0; i < functions.size(); ++i) {
        const NicNparFunction& f = functions[i];
        const std::span<std::uint8_t> e = std::span(part.bytes).subspan(part.header + i * part.entry, part.entry);
        put_at(e, offsetof(CNA_NPAR_NP_CFG, func_id), f.id);
        put_at<std::uint32_t>(e, offsetof(CNA_NPAR_NP_CFG, op_mode), f.enabled ? 1 : 0);
        put_at(e, offsetof(CNA_NPAR_NP_CFG, port_num), f.port);
        put_at(e, offsetof(CNA_NPAR_NP_CFG, min_bw), f.min_bw);
        put_at(e, offsetof(CNA_NPAR_NP_CFG, max_bw), f.max_bw);
        put_at<std::uint32_t>(e, offsetof(CNA_NPAR_NP_CFG, max_tx_queues), 8);
        put_at<std::uint32_t>(e, offsetof(CNA_NPAR_NP_CFG, max_rx_queues), 8);
        // The generated entries carry the same value 1 in entry_valid that serve_npar_config
        // demands of the caller's buffer, so a buffer filled by one read passes the preset test of
        // the next.
        put_at<std::uint32_t>(e, offsetof(CNA_NPAR_NP_CFG, entry_valid), 1);
    }
    return written_or(c, "config", std::move(part));
}

// Reads the described functions directly instead of live_functions because only their number
// matters here, and the live region can't change that number.
Part eswitch_config(const NicCallContext& c) {
    const NicNpar& npar = adapter_of(c).nic.npar;
    Part part{sizeof(CNA_NPAR_ESW_HEADER), sizeof(CNA_NPAR_ESWITCH_PARAMS), {}};
    part.bytes.resize(part.header + npar.functions.size() * part.entry);
    put_at(part.bytes, offsetof(CNA_NPAR_ESW_HEADER, port_map), npar.port_map);
    // The limits are arrays in the header with one 32-bit element per physical port, hence the
    // step of 4 bytes.
    for (std::size_t port = 0; port < CNA_NPAR_PHYSICAL_PORTS; ++port) {
        put_at<std::uint32_t>(part.bytes, offsetof(CNA_NPAR_ESW_HEADER, max_unicast_filters) + 4 * port, 64);
        put_at<std::uint32_t>(part.bytes, offsetof(CNA_NPAR_ESW_HEADER, max_active_vlans) + 4 * port, 16);
    }
    for (std::size_t i = 0; i < npar.functions.size(); ++i) {
        const std::size_t at = part.header + i * part.entry;
        // The policy is a structure nested in the entry, so the position is the sum of three
        // offsets: the entry's, the policy's within it and the flag's within the policy.
        put_at<std::uint32_t>(part.bytes, at + offsetof(CNA_NPAR_ESWITCH_PARAMS, port_policy) +
                                              offsetof(CNA_NPAR_ESW_POLICY, vlan_strip), 1);
    }
    return written_or(c, "eswitch", std::move(part));
}

// A written region is read back from here at once, while live_functions goes on using the previous
// one. Without a written region the answer is built from the live partitions, with fresh
// checksums.
Part active_region(const NicCallContext& c) {
    Part part{0, kRegionEntry, region_of(live_functions(c))};
    return written_or(c, "region", std::move(part));
}

// The statistics: one entry per physical port (global) or per function
// (virtual ports), counters derived from the adapter's frame count, a
// virtual port's as a test last set them.
// The fourteen counters of a statistics entry, in record order.
constexpr std::array<std::size_t, 14> kVportCounters{
    offsetof(CNA_NPAR_ESW_STATS, rx_ucast_frames),   offsetof(CNA_NPAR_ESW_STATS, rx_mcast_frames),
    offsetof(CNA_NPAR_ESW_STATS, rx_bcast_frames),   offsetof(CNA_NPAR_ESW_STATS, rx_dropped_frames),
    offsetof(CNA_NPAR_ESW_STATS, rx_errors),         offsetof(CNA_NPAR_ESW_STATS, rx_local_frames),
    offsetof(CNA_NPAR_ESW_STATS, rx_bytes),          offsetof(CNA_NPAR_ESW_STATS, tx_ucast_frames),
    offsetof(CNA_NPAR_ESW_STATS, tx_mcast_frames),   offsetof(CNA_NPAR_ESW_STATS, tx_bcast_frames),
    offsetof(CNA_NPAR_ESW_STATS, tx_dropped_frames), offsetof(CNA_NPAR_ESW_STATS, tx_errors),
    offsetof(CNA_NPAR_ESW_STATS, tx_local_frames),   offsetof(CNA_NPAR_ESW_STATS, tx_bytes)};

// The stored counters are packed eight bytes apart in the order of kVportCounters, while the entry
// has them at its own offsets: rx_bytes, at index 6, is read from byte 48. All fourteen are
// overwritten, so a source shorter than 112 bytes sets the missing ones to zero instead of leaving
// the derived values.
void put_vport_counters(std::span<std::uint8_t> entry, std::span<const std::uint8_t> counters) {
    for (std::size_t i = 0; i < kVportCounters.size(); ++i)
        put_at(entry, kVportCounters[i], get_at<std::uint64_t>(counters, 8 * i));
}

// The port or function index adds 100 frames per entry so that entries can be told apart. With
// global_frames 1000, entry 2 has 1200 frames: rx_ucast_frames 1200, rx_bytes 76800,
// tx_ucast_frames 600 and tx_bytes 38400. Counters not set here stay zero from the resize.
Part eswitch_statistics(const NicCallContext& c, bool global) {
    const NicNpar& npar = adapter_of(c).nic.npar;
    const std::size_t entries = global ? CNA_NPAR_PHYSICAL_PORTS : npar.functions.size();
    Part part{CNA_NPAR_ESW_STATS_HEADER_SIZE, sizeof(CNA_NPAR_ESW_STATS), {}};
    part.bytes.resize(part.header + entries * part.entry);
    for (std::size_t i = 0; i < entries; ++i) {
        const std::size_t at = part.header + i * part.entry;
        const std::uint64_t frames = npar.global_frames + 100 * i;
        put_at<std::uint64_t>(part.bytes, at + offsetof(CNA_NPAR_ESW_STATS, rx_ucast_frames), frames);
        put_at<std::uint64_t>(part.bytes, at + offsetof(CNA_NPAR_ESW_STATS, rx_bytes), frames * 64);
        put_at<std::uint64_t>(part.bytes, at + offsetof(CNA_NPAR_ESW_STATS, tx_ucast_frames), frames / 2);
        put_at<std::uint64_t>(part.bytes, at + offsetof(CNA_NPAR_ESW_STATS, tx_bytes), frames * 32);
        // Counters set by a test belong to virtual ports; the physical ports' entries keep the
        // derived values.
        if (global) continue;
        // The part is named by the entry's index, as in "vport0", not by the function's id. The
        // order of the described functions therefore decides which entry a stored set reaches.
        if (const Bytes* set = written(c, "vport" + std::to_string(i)); set != nullptr)
            put_vport_counters(std::span(part.bytes).subspan(at, part.entry), *set);
    }
    return part;
}

// Where the caller presets each entry, and to what width (0: none).
struct Preset {
    // Offset of the first entry's preset from the start of the buffer, so it includes the header;
    // later presets follow one entry size apart.
    std::size_t at = 0;
    std::size_t width = 0;
};

// Tests as many presets as the answer has entries, not as many as the buffer could hold, so spare
// room behind them needs no preset.
bool presets_hold(std::span<const std::uint8_t> buffer, const Part& part, Preset preset) {
    if (preset.width == 0) return true;
    for (std::size_t i = 0; i < part.count(); ++i) {
        const std::size_t at = preset.at + i * part.entry;
        // Width 8 reads a 64-bit word and any other nonzero width a 32-bit one. The width must
        // match the field: reading eight bytes over a 32-bit field would take in its neighbour and
        // spoil the comparison with 1.
        const std::uint64_t word =
            preset.width == 8 ? get_at<std::uint64_t>(buffer, at) : get_at<std::uint32_t>(buffer, at);
        if (word != 1) return false;
    }
    return true;
}

// The common path of the partition reads. An adapter without partitioning fails first, even for a
// size query. Any request value other than 0 is served as a fill.
std::uint32_t two_call(NicCallContext& c, const Part& part, Preset preset = {}) {
    if (!adapter_of(c).nic.npar.present) return CNA_STATUS_FAILED;
    // Count and size are set before the request is judged, so a caller refused for a small buffer
    // still gets the size it needs.
    c.answer.count = part.count();
    c.answer.size = static_cast<std::uint32_t>(part.bytes.size());
    if (c.request.value == 0) return CNA_STATUS_OK;
    const std::span<std::uint8_t> buffer = c.request.record;
    // The presets must be tested before the copy, which overwrites them. A buffer larger than the
    // part is accepted, and its bytes past the part stay untouched.
    if (buffer.size() < part.bytes.size() || !presets_hold(buffer, part, preset)) return CNA_STATUS_INVALID_ARGUMENT;
    std::ranges::copy(part.bytes, buffer.begin());
    return CNA_STATUS_OK;
}

std::uint32_t serve_pci_config(NicCallContext& c) { return two_call(c, pci_function_config(c)); }
std::uint32_t serve_npar_config(NicCallContext& c) {
    // The preset lies inside the entry, so its offset is the header size plus that of entry_valid,
    // read as 32 bits.
    return two_call(c, npar_config(c), {sizeof(CNA_NPAR_CONFIG_HEADER) + offsetof(CNA_NPAR_NP_CFG, entry_valid), 4});
}
std::uint32_t serve_eswitch_config(NicCallContext& c) { return two_call(c, eswitch_config(c)); }
std::uint32_t serve_region(NicCallContext& c) { return two_call(c, active_region(c)); }
std::uint32_t serve_global_stats(NicCallContext& c) {
    // The statistics preset is a 64-bit word at the very start of an entry, so the offset is the
    // header size alone; the copy then replaces it with data.
    return two_call(c, eswitch_statistics(c, true), {CNA_NPAR_ESW_STATS_HEADER_SIZE, 8});
}
std::uint32_t serve_vport_stats(NicCallContext& c) {
    return two_call(c, eswitch_statistics(c, false), {CNA_NPAR_ESW_STATS_HEADER_SIZE, 8});
}

// The capability masks' own form: the size query answers 2 with the size.
std::uint32_t serve_capability_masks(NicCallContext& c) {
    const NicNpar& npar = adapter_of(c).nic.npar;
    if (!npar.present) return CNA_STATUS_FAILED;
    const std::vector<NicNparFunction> functions = live_functions(c);
    // One 32-bit mask per function with no header, so eight functions need 32 bytes. The count
    // isn't answered; callers derive it from the size.
    c.answer.size = static_cast<std::uint32_t>(4 * functions.size());
    if (c.request.value == 0) return CNA_STATUS_SIZE_RETURNED;
    if (c.request.record.size() < c.answer.size) return CNA_STATUS_INVALID_ARGUMENT;
    // The masks stand in the order of the described functions, the same order pci_function_config
    // uses, so index i names one function in both answers.
    for (std::size_t i = 0; i < functions.size(); ++i)
        put_at(c.request.record, 4 * i, functions[i].capability_mask);
    return CNA_STATUS_OK;
}

std::uint32_t serve_port_mirror(NicCallContext& c) {
    if (!adapter_of(c).nic.npar.present) return CNA_STATUS_FAILED;
    // With no stored mirror configuration the call still succeeds and leaves the record as the
    // caller had it. The copy is limited by both lengths, so a short record takes the beginning of
    // the configuration.
    if (const Bytes* mirror = written(c, "mirror"); mirror != nullptr)
        std::copy_n(mirror->begin(), std::min(mirror->size(), c.request.record.size()), c.request.record.begin());
    return CNA_STATUS_OK;
}

std::uint32_t serve_bus_id(NicCallContext& c) {
    const NicNpar& npar = adapter_of(c).nic.npar;
    if (!npar.present) return CNA_STATUS_FAILED;
    std::ranges::copy(npar.pci_bus_id, c.request.record.begin());
    return CNA_STATUS_OK;
}

std::uint32_t serve_cam_ram(NicCallContext& c) {
    const NicNpar& npar = adapter_of(c).nic.npar;
    if (!npar.present) return CNA_STATUS_FAILED;
    // The addresses are packed six bytes apart with no header or count: the address at index 2
    // starts at byte 12.
    for (std::size_t i = 0; i < npar.cam_ram_macs.size(); ++i)
        std::ranges::copy(npar.cam_ram_macs[i], c.request.record.begin() + static_cast<std::ptrdiff_t>(6 * i));
    return CNA_STATUS_OK;
}

// The member to read is a template argument, so the feature mask and the exclusivity mask share
// this body while keeping separate rows and names in the call table.
template <std::uint32_t NicNpar::*Mask>
std::uint32_t serve_mask(NicCallContext& c) {
    const NicNpar& npar = adapter_of(c).nic.npar;
    if (!npar.present) return CNA_STATUS_FAILED;
    put_at(c.request.record, 0, npar.*Mask);
    return CNA_STATUS_OK;
}

// A setter's buffer: `count` entries after the header must fit its size.
std::uint32_t set_part(NicCallContext& c, std::string_view name, std::size_t header, std::size_t entry) {
    if (!adapter_of(c).nic.npar.present) return CNA_STATUS_FAILED;
    const std::span<const std::uint8_t> input = c.request.input;
    // The product is formed in 64 bits. In 32 bits, 0x10000000 entries of 32 bytes would wrap to 0
    // and pass the size test below. An entry size of 0 makes the request value irrelevant and asks
    // for the header alone.
    const std::uint64_t needed = header + std::uint64_t{c.request.value} * entry;
    if (needed > input.size()) return CNA_STATUS_INVALID_ARGUMENT;
    // Input beyond the needed bytes is dropped. The stored length is what Part::count() later
    // derives the number of entries from, so keeping the excess would add entries the caller never
    // counted.
    write_part(c, name, input.first(static_cast<std::size_t>(needed)));
    return CNA_STATUS_OK;
}

std::uint32_t serve_set_config(NicCallContext& c) {
    return set_part(c, "config", sizeof(CNA_NPAR_CONFIG_HEADER), sizeof(CNA_NPAR_NP_CFG));
}
std::uint32_t serve_set_eswitch(NicCallContext& c) {
    return set_part(c, "eswitch", sizeof(CNA_NPAR_ESW_HEADER), sizeof(CNA_NPAR_ESWITCH_PARAMS));
}
std::uint32_t serve_write_region(NicCallContext& c) { return set_part(c, "region", 0, kRegionEntry); }
std::uint32_t serve_set_mirror(NicCallContext& c) {
    // The mirror configuration is a single record, so it is passed as a header with entries of
    // size 0.
    return set_part(c, "mirror", sizeof(CNA_NPAR_PORT_MIRROR_CONFIG), 0);
}
// The version-1 records are kept whole as written.
std::uint32_t serve_set_config_v1(NicCallContext& c) { return set_part(c, "config.v1", CNA_NPAR_V1_CONFIG_SIZE, 0); }
// Stored under a name of its own because the layout differs; eswitch_config reads "eswitch" and
// must not be handed these bytes.
std::uint32_t serve_set_eswitch_v1(NicCallContext& c) {
    return set_part(c, "eswitch.v1", CNA_NPAR_V1_ESWITCH_SIZE, 0);
}

// ---- IP properties, FCoE linkage, transceiver data, firmware dump ----

// Entry j of list k: k, j, then the port's MAC address.
std::uint32_t serve_ip(NicCallContext& c) {
    const NicFunction& n = c.place.port->nic;
    const std::span<std::uint8_t> record = c.request.record;
    // The first of two steps: value 0 returns the length of each list, from which the caller can
    // size the record for the entries.
    if (c.request.value == 0) {
        for (std::size_t k = 0; k < n.ip_counts.size(); ++k) put_at(record, 4 * k, n.ip_counts[k]);
        return CNA_STATUS_OK;
    }
    // The position runs on across the lists, so entries are contiguous and an empty list takes no
    // room. Counts of 2, 0 and 1 give the pairs (0,0), (0,1) and (2,0). When the record is full
    // the position stops moving, and the remaining lists add nothing.
    std::size_t at = 0;
    for (std::size_t k = 0; k < n.ip_counts.size(); ++k) {
        for (std::uint32_t j = 0; j < n.ip_counts[k] && at + sizeof(CNA_IP_ENTRY) <= record.size(); ++j) {
            record[at] = static_cast<std::uint8_t>(k);
            record[at + 1] = static_cast<std::uint8_t>(j);
            std::ranges::copy(n.mac, record.begin() + static_cast<std::ptrdiff_t>(at + 2));
            at += sizeof(CNA_IP_ENTRY);
        }
    }
    return CNA_STATUS_OK;
}

std::uint32_t serve_fcoe_linkage(NicCallContext& c) {
    const NicFunction& n = c.place.port->nic;
    // This is the full number of linkages even when the record has room for fewer, so an empty
    // record can be used to ask for the count.
    c.answer.count = n.fcoe_linkages;
    const std::span<std::uint8_t> record = c.request.record;
    for (std::size_t i = 0; i < n.fcoe_linkages && (i + 1) * sizeof(CNA_FCOE_LINKAGE) <= record.size(); ++i) {
        // Linkage numbers start at 1, unlike the zero-based list numbers of serve_ip, and the MAC
        // address follows directly behind that byte.
        record[i * sizeof(CNA_FCOE_LINKAGE)] = static_cast<std::uint8_t>(i + 1);
        std::ranges::copy(n.mac, record.begin() + static_cast<std::ptrdiff_t>(i * sizeof(CNA_FCOE_LINKAGE) + 1));
    }
    return CNA_STATUS_OK;
}

// The page the option names: byte i is option + i + the MAC's last byte.
std::uint32_t serve_transceiver(NicCallContext& c) {
    // The sum wraps at 8 bits: value 0xA0 with a last MAC byte of 0x7F gives 0x11F, kept as 0x1F.
    // The bytes that follow wrap the same way.
    const std::uint8_t base = static_cast<std::uint8_t>(c.request.value + c.place.port->nic.mac[5]);
    for (std::size_t i = 0; i < c.request.record.size(); ++i)
        c.request.record[i] = static_cast<std::uint8_t>(base + i);
    return CNA_STATUS_OK;
}

// A dump of kDumpSize bytes, beginning with the adapter's serial (or of the
// size the adapter's description gives), into the file the input names.
constexpr std::size_t kDumpSize = 4096;
// This call is addressed by adapter, so the adapter is taken from c.place.adapter; adapter_of
// would go through the port, which such a call need not have.
std::uint32_t serve_firmware_dump(NicCallContext& c) {
    // The input is the path itself, its length given by the span, so a terminator isn't expected.
    const std::string path(c.request.input.begin(), c.request.input.end());
    const Adapter& adapter = c.host.adapters[c.place.adapter->adapter];
    std::string dump;
    if (const auto size = adapter.nic.firmware_dump_size) {
        // Byte i of a dump of a described size is i * 7 (mod 256).
        dump.resize(*size);
        for (std::size_t i = 0; i < dump.size(); ++i) dump[i] = static_cast<char>((i * 7) & 0xFF);
    } else {
        dump = "firmware dump of " + adapter.serial + "\n";
        // Pads the text line with dots to the fixed size; a line longer than that would be cut.
        dump.resize(kDumpSize, '.');
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    // A stream that failed to open is already in a failed state, so this one test covers both
    // opening and writing. The size is answered after it, which keeps a failed dump from reporting
    // one.
    if (!out.write(dump.data(), static_cast<std::streamsize>(dump.size()))) return CNA_STATUS_FAILED;
    c.answer.size = static_cast<std::uint32_t>(dump.size());
    return CNA_STATUS_OK;
}

// ---- The NIC drivers' ethtool requests ----

std::string driver_key(const NicCallContext& c, std::string_view what) {
    // Driver settings are kept per interface, unlike the partition parts, so two ports of one
    // adapter can differ. The ring of eth0 is stored as "eth0/ethtool.ring".
    return c.place.port->nic.if_name + "/ethtool." + std::string(what);
}

// A setting of the driver: as last set, else the description's.
template <std::size_t N>
std::array<std::uint32_t, N> driver_words(const NicCallContext& c, std::string_view what,
                                          std::array<std::uint32_t, N> fallback) {
    const auto found = c.changes.settings.find(driver_key(c, what));
    // Stored bytes of another length are ignored and the description's values stand: a ring of
    // eight words must have exactly 32 bytes. This keeps the copy within both arrays.
    if (found != c.changes.settings.end() && found->second.size() == 4 * N)
        std::memcpy(fallback.data(), found->second.data(), 4 * N);
    return fallback;
}

// Stores the complete array in host byte order at the length driver_words checks for. A caller
// that means to change a few words has to start from the current ones, as serve_set_ring does.
template <std::size_t N>
void set_driver_words(const NicCallContext& c, std::string_view what, const std::array<std::uint32_t, N>& words) {
    const std::string key = driver_key(c, what);
    update_nic_changes(c.fingerprint, [&](NicChanges& changes) {
        auto& bytes = changes.settings[key];
        bytes.resize(4 * N);
        std::memcpy(bytes.data(), words.data(), 4 * N);
        return true;
    });
}

// There is nothing to prepare. The call exists so that opening the driver has a status of its own,
// which a fault can change and nic_driver_opens reports.
std::uint32_t serve_driver_open(NicCallContext&) { return CNA_STATUS_OK; }

std::uint32_t serve_drvinfo(NicCallContext& c) {
    const NicFunction& n = c.place.port->nic;
    // Zeroed first, and strncpy is given one byte less than each field, so driver and version end
    // in a terminator even when the text is cut.
    ethtool_drvinfo info{};
    info.cmd = ETHTOOL_GDRVINFO;
    std::strncpy(info.driver, adapter_of(c).nic.driver_name.c_str(), sizeof info.driver - 1);
    std::strncpy(info.version, adapter_of(c).nic.driver_version.c_str(), sizeof info.version - 1);
    info.n_stats = static_cast<std::uint32_t>(n.driver.statistics.size());
    // The count goes into the answer as well as the record because nic_driver_ethtool writes the
    // answer's count over n_stats.
    c.answer.count = info.n_stats;
    std::memcpy(c.request.record.data(), &info, std::min(sizeof info, c.request.record.size()));
    return CNA_STATUS_OK;
}

// The names or values of the first `len` statistics the request has room
// for.
std::uint32_t serve_strings(NicCallContext& c) {
    const auto& statistics = c.place.port->nic.driver.statistics;
    const std::span<std::uint8_t> record = c.request.record;
    // The room follows from the record's size, which nic_driver_ethtool computed from the caller's
    // own len. If len was 10 and there are 4 statistics, n is 4; if len was 2, the first two names
    // are given.
    const std::uint32_t room = static_cast<std::uint32_t>((record.size() - sizeof(ethtool_gstrings)) / ETH_GSTRING_LEN);
    const std::uint32_t n = std::min<std::uint32_t>(room, static_cast<std::uint32_t>(statistics.size()));
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::string& name = statistics[i].first;
        std::memcpy(record.data() + sizeof(ethtool_gstrings) + i * ETH_GSTRING_LEN, name.data(),
                    std::min<std::size_t>(name.size(), ETH_GSTRING_LEN));
    }
    // Replaces the caller's len with the number of names actually written, so entries beyond it
    // aren't taken for names.
    put_at<std::uint32_t>(record, offsetof(ethtool_gstrings, len), n);
    return CNA_STATUS_OK;
}

std::uint32_t serve_stats(NicCallContext& c) {
    const auto& statistics = c.place.port->nic.driver.statistics;
    const std::span<std::uint8_t> record = c.request.record;
    const std::uint32_t room = static_cast<std::uint32_t>((record.size() - sizeof(ethtool_stats)) / 8);
    const std::uint32_t n = std::min<std::uint32_t>(room, static_cast<std::uint32_t>(statistics.size()));
    // Values come from the same list and in the same order as the names of serve_strings, so index
    // i refers to one statistic in both records.
    for (std::uint32_t i = 0; i < n; ++i) put_at(record, sizeof(ethtool_stats) + 8 * i, statistics[i].second);
    put_at<std::uint32_t>(record, offsetof(ethtool_stats, n_stats), n);
    return CNA_STATUS_OK;
}

// Words 0 to 3 are the maximum sizes and words 4 to 7 the current ones, in the order of
// ethtool_ringparam behind its command word.
std::array<std::uint32_t, 8> ring_now(const NicCallContext& c) {
    return driver_words<8>(c, "ring", c.place.port->nic.driver.ring);
}

std::uint32_t serve_get_ring(NicCallContext& c) {
    const std::array<std::uint32_t, 8> ring = ring_now(c);
    // The first four bytes hold the command word, which is left as the caller set it.
    std::memcpy(c.request.record.data() + 4, ring.data(), sizeof ring);
    return CNA_STATUS_OK;
}

// A current size above its maximum is refused.
std::uint32_t serve_set_ring(NicCallContext& c) {
    std::array<std::uint32_t, 8> ring = ring_now(c);
    std::array<std::uint32_t, 4> wanted{};
    // The current sizes start at byte 20: 4 for the command word and 16 for the four maximums. The
    // maximums the caller passed aren't read.
    std::memcpy(wanted.data(), c.request.record.data() + 20, sizeof wanted);
    // All four sizes are tested before anything is stored, so a refused request changes nothing. A
    // size equal to its maximum is accepted.
    for (std::size_t i = 0; i < wanted.size(); ++i)
        if (wanted[i] > ring[i]) return CNA_STATUS_INVALID_ARGUMENT;
    // The maximums stay those of ring_now, so a caller can't raise its own limits by sending
    // larger ones.
    std::ranges::copy(wanted, ring.begin() + 4);
    set_driver_words(c, "ring", ring);
    return CNA_STATUS_OK;
}

// A value command's setting: its name without "ETHTOOL_" and the G or S.
std::string_view setting_of(std::string_view call) { return call.substr(9); }

template <std::uint32_t NicDriver::*Value>
std::uint32_t serve_get_value(NicCallContext& c) {
    // Dropping nine characters makes "ETHTOOL_GTSO" and "ETHTOOL_STSO" both "TSO", which is how
    // the get and set commands reach the same stored setting.
    const std::string_view what = setting_of(c.request.call);
    // The value is the word behind the command word in ethtool_value, hence offset 4.
    put_at(c.request.record, 4, driver_words<1>(c, what, {c.place.port->nic.driver.*Value})[0]);
    return CNA_STATUS_OK;
}

template <std::uint32_t NicDriver::*Value>
std::uint32_t serve_set_value(NicCallContext& c) {
    const std::string_view what = setting_of(c.request.call);
    set_driver_words<1>(c, what, {get_at<std::uint32_t>(c.request.record, 4)});
    return CNA_STATUS_OK;
}

std::uint32_t serve_get_coalesce(NicCallContext& c) {
    // The 22 words are the whole of ethtool_coalesce after its command word, copied without naming
    // the fields, so the description's array must follow the structure's order.
    const auto values = driver_words<22>(c, "coalesce", c.place.port->nic.driver.coalesce);
    std::memcpy(c.request.record.data() + 4, values.data(), sizeof values);
    return CNA_STATUS_OK;
}

std::uint32_t serve_set_coalesce(NicCallContext& c) {
    std::array<std::uint32_t, 22> values{};
    std::memcpy(values.data(), c.request.record.data() + 4, sizeof values);
    // Stores the record as given, with no comparison with the current values; a caller changing
    // one field has to send back the others from an earlier read.
    set_driver_words(c, "coalesce", values);
    return CNA_STATUS_OK;
}

using enum NicAddress;
using enum NicView;

// Each ethtool command is a call of its own name, so that faults name the
// interface and the command.
constexpr NicCall kNparCalls[] = {
    {"cnaNparGetPortMirrorConfig", interface, nullptr, live, serve_port_mirror, {}, true},
    {"cnaNparGetPCIFunctionConfig_V2", interface, nullptr, live, serve_pci_config, {}, true},
    {"cnaNparGetNparConfig_V2", interface, nullptr, live, serve_npar_config, {}, true},
    {"cnaNparGetPCIBusID", interface, nullptr, live, serve_bus_id, {}, true},
    {"cnaNparK4XReadActiveNparRegion_V2", interface, nullptr, live, serve_region, {}, true},
    {"cnaNparGetESwitchConfig_V2", interface, nullptr, live, serve_eswitch_config, {}, true},
    {"cnaNparGetCamRamMacAddr", interface, nullptr, live, serve_cam_ram, {}, true},
    {"cnaNparGetPCIFunctionCapabilityMasks", interface, nullptr, live, serve_capability_masks, {}, true},
    {"cnaNparGetFeatureExclusivityMask", interface, nullptr, live, serve_mask<&NicNpar::exclusivity_mask>, {}, true},
    {"cnaNparGetFeatureMask", interface, nullptr, live, serve_mask<&NicNpar::feature_mask>, {}, true},
    {"cnaNparGetESwitchGLBStats_V2", interface, nullptr, live, serve_global_stats, {}, true},
    {"cnaNparGetESwitchVPortStats_V2", interface, nullptr, live, serve_vport_stats, {}, true},
    {"cnaNparSetNparConfig", interface, nullptr, live, serve_set_config_v1, {}, true},
    {"cnaNparSetNparConfig_V2", interface, nullptr, live, serve_set_config, {}, true},
    {"cnaNparSetESwitchConfig", interface, nullptr, live, serve_set_eswitch_v1, {}, true},
    {"cnaNparSetESwitchConfig_V2", interface, nullptr, live, serve_set_eswitch, {}, true},
    {"cnaNparSetPortMirrorConfig", interface, nullptr, live, serve_set_mirror, {}, true},
    {"cnaNparK4XReadActiveNparRegion", interface, nullptr, live, serve_region, {}, true},
    {"cnaNparK4XWriteActiveNparRegion", interface, nullptr, live, serve_write_region, {}, true},
    {"cnaNparK4XWriteActiveNparRegion_V2", interface, nullptr, live, serve_write_region, {}, true},
    {"cnaGetIPProperties", interface, nullptr, live, serve_ip, {}, true},
    {"cnaGetFCoELinkage", interface, nullptr, live, serve_fcoe_linkage, {}, true},
    {"cnaGetTransceiverDMIData", interface, nullptr, live, serve_transceiver, {}, true},
    {"cnaGetFirmwareDump", adapter, nullptr, live, serve_firmware_dump, {}, true},
    {"driver open", interface, nullptr, live, serve_driver_open, {}, true},
    {"ETHTOOL_GDRVINFO", interface, nullptr, live, serve_drvinfo, {}, true},
    {"ETHTOOL_GSTRINGS", interface, nullptr, live, serve_strings, {}, true},
    {"ETHTOOL_GSTATS", interface, nullptr, live, serve_stats, {}, true},
    {"ETHTOOL_GRINGPARAM", interface, nullptr, live, serve_get_ring, {}, true},
    {"ETHTOOL_SRINGPARAM", interface, nullptr, live, serve_set_ring, {}, true},
    {"ETHTOOL_GRXCSUM", interface, nullptr, live, serve_get_value<&NicDriver::rx_checksum>, {}, true},
    {"ETHTOOL_SRXCSUM", interface, nullptr, live, serve_set_value<&NicDriver::rx_checksum>, {}, true},
    {"ETHTOOL_GTXCSUM", interface, nullptr, live, serve_get_value<&NicDriver::tx_checksum>, {}, true},
    {"ETHTOOL_STXCSUM", interface, nullptr, live, serve_set_value<&NicDriver::tx_checksum>, {}, true},
    {"ETHTOOL_GTSO", interface, nullptr, live, serve_get_value<&NicDriver::tso>, {}, true},
    {"ETHTOOL_STSO", interface, nullptr, live, serve_set_value<&NicDriver::tso>, {}, true},
    {"ETHTOOL_GCOALESCE", interface, nullptr, live, serve_get_coalesce, {}, true},
    {"ETHTOOL_SCOALESCE", interface, nullptr, live, serve_set_coalesce, {}, true},
};

// The call name of an ethtool command, and the size of its record (the
// string-set and statistics records by the count the caller gave).
struct EthtoolCommand {
    std::uint32_t cmd;
    // Must be spelled as in the table of calls above, since the request is made by this name.
    std::string_view call;
    // The fixed part of the record. For the string-set and statistics commands, nic_driver_ethtool
    // adds the variable part.
    std::size_t size;
};
constexpr EthtoolCommand kEthtoolCommands[] = {
    {ETHTOOL_GDRVINFO, "ETHTOOL_GDRVINFO", sizeof(ethtool_drvinfo)},
    {ETHTOOL_GSTRINGS, "ETHTOOL_GSTRINGS", sizeof(ethtool_gstrings)},
    {ETHTOOL_GSTATS, "ETHTOOL_GSTATS", sizeof(ethtool_stats)},
    {ETHTOOL_GRINGPARAM, "ETHTOOL_GRINGPARAM", sizeof(ethtool_ringparam)},
    {ETHTOOL_SRINGPARAM, "ETHTOOL_SRINGPARAM", sizeof(ethtool_ringparam)},
    {ETHTOOL_GRXCSUM, "ETHTOOL_GRXCSUM", sizeof(ethtool_value)},
    {ETHTOOL_SRXCSUM, "ETHTOOL_SRXCSUM", sizeof(ethtool_value)},
    {ETHTOOL_GTXCSUM, "ETHTOOL_GTXCSUM", sizeof(ethtool_value)},
    {ETHTOOL_STXCSUM, "ETHTOOL_STXCSUM", sizeof(ethtool_value)},
    {ETHTOOL_GTSO, "ETHTOOL_GTSO", sizeof(ethtool_value)},
    {ETHTOOL_STSO, "ETHTOOL_STSO", sizeof(ethtool_value)},
    {ETHTOOL_GCOALESCE, "ETHTOOL_GCOALESCE", sizeof(ethtool_coalesce)},
    {ETHTOOL_SCOALESCE, "ETHTOOL_SCOALESCE", sizeof(ethtool_coalesce)},
};

}  // namespace

// The table is a constant with static lifetime, so the span stays valid for the whole run.
std::span<const NicCall> nic_npar_calls() { return kNparCalls; }

bool nic_driver_opens(std::string_view if_name) {
    return nic_call({.call = "driver open", .if_name = if_name}).status == CNA_STATUS_OK;
}

// Turns an ethtool request into a named call. The result is 0 or a positive errno value; errno
// itself isn't set here. The pointer must refer to the complete structure of its command,
// including the array behind a string-set or statistics header.
int nic_driver_ethtool(std::string_view if_name, void* command) {
    std::uint32_t cmd = 0;
    std::memcpy(&cmd, command, sizeof cmd);
    const auto* known = std::ranges::find(kEthtoolCommands, cmd, &EthtoolCommand::cmd);
    // An unlisted command is refused before anything beyond its first word is read, since its
    // record size isn't known.
    if (known == std::end(kEthtoolCommands)) return EOPNOTSUPP;
    auto* bytes = static_cast<std::uint8_t*>(command);
    std::size_t size = known->size;
    // len is the third word, at offset 8. A len of 10 gives 12 + 10 * 32 = 332 bytes. Widening it
    // to size_t first keeps a large count from wrapping in 32 bits.
    if (cmd == ETHTOOL_GSTRINGS) size += std::size_t{get_at<std::uint32_t>({bytes, size}, 8)} * ETH_GSTRING_LEN;
    // n_stats is the second word, at offset 4, and values take eight bytes: 10 of them give 8 + 80
    // = 88 bytes.
    if (cmd == ETHTOOL_GSTATS) size += std::size_t{get_at<std::uint32_t>({bytes, size}, 4)} * 8;
    // The record is a view of the caller's own memory, so the handlers read the request from it
    // and write their answer in place.
    const NicAnswer answer = nic_call({.call = known->call, .if_name = if_name, .record = {bytes, size}});
    // A refused argument keeps its meaning as EINVAL, as when a ring size exceeds its maximum;
    // other failures become EIO.
    if (answer.status != CNA_STATUS_OK) return answer.status == CNA_STATUS_INVALID_ARGUMENT ? EINVAL : EIO;
    // The count the driver reports (a test may force another).
    if (cmd == ETHTOOL_GDRVINFO) put_at(std::span(bytes, size), offsetof(ethtool_drvinfo, n_stats), answer.count);
    return 0;
}

}  // namespace bksim
