// Reading a port's diagnostics and port services.
#include "description_reader.h"

#include "callback_table.h"

namespace bksim {
namespace description {

// Turns the JSON description of one port into its diagnostics and port services. read_diagnostics
// and read_services are the two entry points; both take the port's reader and leave finishing it
// to the caller, while helpers such as read_dport and read_cna open a reader for their nested
// object and finish it themselves. Defaults are laid down first and the description is read over
// them, so an absent key keeps its default. read_services also takes the Port, whose wwpn and
// port_id must already be set because default identities are derived from them.
FieldValues read_counters(ObjectReader& r, std::string_view key, const records::Layout& layout,
                          const CounterField& counter, FieldValues values) {
    const json* v = r.object(key);
    // Without the object the caller's defaults come back as they were; with it, only the listed
    // keys are replaced.
    if (v == nullptr) return values;
    const std::string where = join(r.path(), key);
    for (const auto& item : v->items()) {
        const std::string field_path = join(where, item.key());
        const records::Field* f = counter(layout, item.key());
        if (f == nullptr) fail(r.file(), field_path, "not a counter of " + std::string(layout.name));
        const std::uint64_t value = r.number_value<std::uint64_t>(item.value(), field_path);
        // The size test comes first because shifting a 64-bit value by 64 is undefined. For a
        // 2-byte field 65535 >> 16 is 0 and passes, while 65536 >> 16 is 1 and is refused.
        if (f->size < 8 && value >> (8 * f->size) != 0)
            fail(r.file(), field_path, "must fit in " + std::to_string(f->size) + " bytes");
        values[item.key()] = value;
    }
    return values;
}

// A counter object: keys are fields of the callback's record layout (at most
// 8 bytes wide; never the record frame or the remote port's name), values
// numbers that fit the field.
FieldValues read_field_values(ObjectReader& r, std::string_view key, std::uint64_t callback_id, FieldValues values) {
    // The layout is looked up before the key, so a callback without counters fails even when the
    // description leaves the key out.
    const records::Layout* layout = fc_layout(callback_id);
    if (layout == nullptr)
        fail(r.file(), join(r.path(), key), "no callback " + std::to_string(callback_id) + " has counters");
    return read_counters(r, key, *layout, counter_field, std::move(values));
}

namespace {

// Default firmware-defined contents: distinct, non-zero bytes.
std::vector<std::uint8_t> pattern(std::size_t size, std::uint8_t offset) {
    std::vector<std::uint8_t> out(size);
    for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>(i % 251 + 1 + offset);
    return out;
}

DportResult read_dport(ObjectReader& parent, std::string_view key, std::size_t result_size,
                       std::vector<std::uint8_t> default_result) {
    DportResult d;
    // Set before the lookup, so that the pattern survives both a missing object and an object
    // without "result".
    d.result = std::move(default_result);
    const json* v = parent.object(key);
    if (v == nullptr) return d;
    ObjectReader r(*v, join(parent.path(), key), parent.file());
    d.mbx1 = r.number<std::uint16_t>("mbx1", d.mbx1);
    d.mbx2 = r.number<std::uint16_t>("mbx2", d.mbx2);
    d.result = read_blob(r, "result", result_size, d.result);
    d.status = r.number<std::uint32_t>("status", 0);
    r.finish();
    return d;
}

// Yields one entry per array element, in order, and an empty list when "loopback" is absent. Error
// counts not given are 0, while completion and command_sent keep the values LoopbackAttempt starts
// with.
std::vector<LoopbackAttempt> read_loopback(ObjectReader& r) {
    std::vector<LoopbackAttempt> out;
    const json& attempts = r.array("loopback", false);
    for (std::size_t i = 0; i < attempts.size(); ++i) {
        ObjectReader a(attempts[i], index_path(join(r.path(), "loopback"), i), r.file());
        LoopbackAttempt at;
        at.completion = a.number<std::uint16_t>("completion", at.completion);
        at.crc_errors = a.number<std::uint16_t>("crc_errors", 0);
        at.disparity_errors = a.number<std::uint16_t>("disparity_errors", 0);
        at.frame_length_errors = a.number<std::uint16_t>("frame_length_errors", 0);
        at.iteration_count_last_error = a.number<std::uint32_t>("iteration_count_last_error", 0);
        at.command_sent = a.number<std::uint8_t>("command_sent", at.command_sent);
        a.finish();
        out.push_back(at);
    }
    return out;
}

// 0x40000, twice the default trace length. The message in read_diagnostics spells the number out
// again, so the two must change together.
constexpr std::uint32_t kFceTraceMax = 262144;

}  // namespace

PortDiagnostics read_diagnostics(ObjectReader& r) {
    PortDiagnostics d;
    // Both statistics objects use the layout of callback 37 and so accept the same field names.
    // The scm pair uses 68 and 71 here, where a remote port uses 69 and 72.
    d.statistics = read_field_values(r, "statistics", 37);
    d.statistics_rate = read_field_values(r, "statistics_rate", 37);
    d.scm = read_field_values(r, "scm", 68);
    d.scm_v2 = read_field_values(r, "scm_v2", 71);
    // These defaults merge key by key: a description with only IntTemp 60 yields 60 and 25.
    d.temperature = read_field_values(r, "temperature", 39, {{"IntTemp", 45}, {"FracTemp", 25}});
    d.private_stats = read_blob(r, "private_stats", 512, pattern(512, 0));
    d.private_link_stats = read_blob(r, "private_link_stats", 512, pattern(512, 0x10));
    d.private_fec_stats = read_blob(r, "private_fec_stats", 512, pattern(512, 0x20));
    d.loopback = read_loopback(r);
    std::vector<std::uint8_t> v1(64), v2(1024);
    for (std::size_t i = 0; i < v1.size(); ++i) v1[i] = static_cast<std::uint8_t>(0x40 + i);
    // Starts at 0x5A and repeats after 256 bytes, so the four quarters of the result are alike.
    for (std::size_t i = 0; i < v2.size(); ++i) v2[i] = static_cast<std::uint8_t>((i & 0xFF) ^ 0x5A);
    d.dport = read_dport(r, "dport", 64, std::move(v1));
    d.dport_v2 = read_dport(r, "dport_v2", 1024, std::move(v2));
    std::vector<std::uint8_t> serdes(4096);
    // The cast keeps the low byte: index 85 gives 255 and index 86 gives 258 - 256 = 2.
    for (std::size_t i = 0; i < serdes.size(); ++i) serdes[i] = static_cast<std::uint8_t>(i * 3);
    d.serdes_params = read_blob(r, "serdes_params", 4096, std::move(serdes));
    d.fce_trace_length = r.number<std::uint32_t>("fce_trace_length", 0x20000);
    if (d.fce_trace_length > kFceTraceMax) fail(r.file(), join(r.path(), "fce_trace_length"), "must be at most 262144");
    d.beacon_state = r.number<std::uint32_t>("beacon_state", 0);
    return d;
}

// ---- Port services ----

namespace {

// The pair is replaced as a whole or not at all, and each number must fit in a byte.
std::array<std::uint8_t, 2> version2(ObjectReader& r, std::string_view key, std::array<std::uint8_t, 2> fallback) {
    if (!r.has(key)) return fallback;
    const json& v = r.raw(key);
    const std::string where = join(r.path(), key);
    if (!v.is_array() || v.size() != 2) fail(r.file(), where, "must be an array of 2 numbers");
    return {r.number_value<std::uint8_t>(v[0], index_path(where, 0)),
            r.number_value<std::uint8_t>(v[1], index_path(where, 1))};
}

// A text padded into a fixed field of the transceiver page.
void put_page_text(std::vector<std::uint8_t>& page, std::size_t at, std::size_t width, std::string_view text) {
    // Cuts a longer text at width and fills a shorter one with spaces, so "BRENIK" in 16 bytes is
    // followed by 10 spaces. The caller keeps at + width within the page.
    for (std::size_t i = 0; i < width; ++i) page[at + i] = i < text.size() ? static_cast<std::uint8_t>(text[i]) : ' ';
}

std::vector<std::uint8_t> default_sfp_a0(const Port& p) {
    std::vector<std::uint8_t> page(256, 0);
    page[0] = 0x03;  // SFP or SFP+
    page[1] = 0x04;
    put_page_text(page, 20, 16, "BRENIK");
    put_page_text(page, 40, 16, "SIM-SFP");
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string serial;
    // The last four WWPN bytes make the serial number, high digit first: 21 00 5A 3F becomes
    // "21005A3F".
    for (std::size_t i = 4; i < 8; ++i) {
        serial += kHex[p.wwpn[i] >> 4];
        serial += kHex[p.wwpn[i] & 0xF];
    }
    put_page_text(page, 68, 16, serial);
    return page;
}

// Makes the buffer exactly size bytes long, cutting or zero-filling it: 100 bytes for a 256-byte
// page gain 156 zeros.
std::vector<std::uint8_t> page_of(std::vector<std::uint8_t> bytes, std::size_t size) {
    bytes.resize(size, 0);
    return bytes;
}

constexpr std::uint32_t kMaxDumpSize = 0x4000000;

// A missing "fw_dump" object yields no dump at all. An object must state its size, and the dump
// stays in memory unless mode is "file".
std::optional<FirmwareDump> read_dump(ObjectReader& parent) {
    const json* v = parent.object("fw_dump");
    if (v == nullptr) return std::nullopt;
    ObjectReader r(*v, join(parent.path(), "fw_dump"), parent.file());
    FirmwareDump d;
    d.size = r.number<std::uint32_t>("size");
    if (d.size == 0 || d.size > kMaxDumpSize) fail(r.file(), join(r.path(), "size"), "must be 1 to 0x4000000");
    const std::string mode = r.text("mode", "memory");
    if (mode != "memory" && mode != "file") fail(r.file(), join(r.path(), "mode"), "must be \"memory\" or \"file\"");
    d.to_file = mode == "file";
    r.finish();
    return d;
}

BbcrData read_bbcr(ObjectReader& parent) {
    BbcrData b;
    const json* v = parent.object("bbcr");
    if (v == nullptr) return b;
    ObjectReader r(*v, join(parent.path(), "bbcr"), parent.file());
    b.status = r.number<std::uint8_t>("status", b.status);
    b.state = r.number<std::uint8_t>("state", b.state);
    b.configured_bbscn = r.number<std::uint8_t>("configured_bbscn", 0);
    b.negotiated_bbscn = r.number<std::uint8_t>("negotiated_bbscn", 0);
    b.offline_reason_code = r.number<std::uint8_t>("offline_reason_code", 0);
    b.mbx1 = r.number<std::uint16_t>("mbx1", 0);
    r.finish();
    return b;
}

// Presence matters: an empty "edc" object still yields a chip, with the versions EdcChip starts
// with, while a missing one yields none. read_bbcr differs in that it returns a default record for
// a missing object.
std::optional<EdcChip> read_edc(ObjectReader& parent) {
    const json* v = parent.object("edc");
    if (v == nullptr) return std::nullopt;
    ObjectReader r(*v, join(parent.path(), "edc"), parent.file());
    EdcChip e;
    e.version_a = version2(r, "version_a", e.version_a);
    e.version_b = version2(r, "version_b", e.version_b);
    e.new_version_a = version2(r, "new_version_a", e.new_version_a);
    e.new_version_b = version2(r, "new_version_b", e.new_version_b);
    r.finish();
    return e;
}

CnaPortData read_cna(ObjectReader& parent, const Port& p) {
    CnaPortData c;
    // The FCoE fabric-provided address form: the prefix 0E:FC:00 followed by the 24-bit port id,
    // so 0x010203 gives 0E:FC:00:01:02:03.
    c.mac = {0x0E,
             0xFC,
             0x00,
             static_cast<std::uint8_t>(p.port_id >> 16),
             static_cast<std::uint8_t>(p.port_id >> 8),
             static_cast<std::uint8_t>(p.port_id)};
    c.dcbx.resize(4096);
    c.xgmac.resize(4096);
    for (std::size_t i = 0; i < 4096; ++i) {
        c.dcbx[i] = static_cast<std::uint8_t>((i & 0xFF) ^ 0x3C);
        c.xgmac[i] = static_cast<std::uint8_t>(i * 5 + 2);
    }
    const json* v = parent.object("cna");
    if (v == nullptr) return c;
    ObjectReader r(*v, join(parent.path(), "cna"), parent.file());
    c.vlan_id = r.number<std::uint16_t>("vlan_id", c.vlan_id);
    // hex_bytes is given no fallback, so the test is what keeps the derived MAC when the key is
    // absent.
    if (r.has("mac")) c.mac = r.hex_bytes<6>("mac");
    c.fabric_param = r.number<std::uint16_t>("fabric_param", 0);
    c.dcbx = page_of(read_blob(r, "dcbx", 4096, c.dcbx), 4096);
    c.xgmac = page_of(read_blob(r, "xgmac", 4096, c.xgmac), 4096);
    r.finish();
    return c;
}

}  // namespace

PortServices read_services(ObjectReader& r, const Port& p) {
    PortServices s;
    s.qos_enabled = r.flag("qos_enabled", false);
    s.qos_config = read_blob(r, "qos_config", 32768, {});
    s.npiv_qos_enabled = r.flag("npiv_qos_enabled", false);
    s.qos_vendor = r.number<std::uint16_t>("qos_vendor", 0);
    s.slo_type = r.number<std::uint16_t>("slo_type", 0);
    s.slo_value = r.number<std::uint16_t>("slo_value", 0);
    s.input_megabytes = r.number<std::uint64_t>("input_megabytes", 0);
    s.output_megabytes = r.number<std::uint64_t>("output_megabytes", 0);
    s.lun_qos_enable = r.number<std::uint8_t>("lun_qos_enable", 1);
    s.sfp_a0 = page_of(read_blob(r, "sfp_a0", 256, default_sfp_a0(p)), 256);
    std::vector<std::uint8_t> a2(256);
    // XOR with a constant only reorders the values, so each byte value occurs once: index 0 holds
    // 0xA2 and index 0xA2 holds 0.
    for (std::size_t i = 0; i < a2.size(); ++i) a2[i] = static_cast<std::uint8_t>(i ^ 0xA2);
    s.sfp_a2 = page_of(read_blob(r, "sfp_a2", 256, std::move(a2)), 256);
    s.dump = read_dump(r);
    s.bbcr = read_bbcr(r);
    s.edc = read_edc(r);
    s.cna = read_cna(r, p);
    return s;
}

}  // namespace description

}  // namespace bksim
