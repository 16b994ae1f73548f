// Traffic into the fabric: CT requests to the name server and the fabric
// configuration server (callback 32, sub-code 0) answered from the described
// fabric and the host's ports; ELS requests (sub-code 1) to remote ports,
// the F_Port and the fabric controller; RNID (48) and the port's RNID data
// (49, 53).
#include "callbacks.h"

#include "faults.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace bksim {
namespace {

using records::RecordRef;
using Bytes = std::vector<std::uint8_t>;

// Requests are answered at once from the simulated host's state. serve_ct and serve_els copy the
// request out of data_buffer, build the reply in a byte vector and write it back over the same
// buffer, cut to the caller's response_length. For CT, two bytes of the header choose the server,
// whose function returns a CtAnswer, and serve_ct adds the header around it. Scripted faults are
// looked up before the normal answer and take its place. A CT or ELS reject still returns
// kStatusOk, because the refusal travels inside the reply. The RNID calls share c.runtime.rnid,
// which serve_set_rnid writes and rnid_data reads.
constexpr std::size_t kCtHeader = 16;
constexpr std::uint8_t kNameServer = 0xFC;
constexpr std::uint8_t kConfigServer = 0xFA;
// This or kReject goes big-endian into bytes 8 and 9 of the reply, where the request carried its
// command code.
constexpr std::uint16_t kAccept = 0x8002;
constexpr std::uint16_t kReject = 0x8001;
// Reject reasons and explanations.
constexpr std::uint8_t kInvalidCommand = 0x01;
constexpr std::uint8_t kUnableToPerform = 0x09;
constexpr std::uint8_t kNotSupported = 0x0B;
constexpr std::uint8_t kPortIdNotRegistered = 0x01;
constexpr std::uint8_t kPortNameNotRegistered = 0x02;
constexpr std::uint8_t kFc4TypesNotRegistered = 0x07;
// Zero gives no specific explanation; the configuration server pairs it with kUnableToPerform when
// a switch, port or path is not found.
constexpr std::uint8_t kNoSuchElement = 0x00;

constexpr std::uint32_t kFPortAddress = 0xFFFFFE;
// The fabric controller answers ELS ECHO on switched ports.
constexpr std::uint32_t kFabricControllerAddress = 0xFFFFFD;
constexpr std::uint8_t kFc4Scsi = 0x08;
constexpr std::uint8_t kFc4Nvme = 0x28;

// Writes the low width bytes of v, most significant first: width 2 and 0x8002 give 80 02. The
// buffer grows with zeros to fit and never shrinks, so bytes skipped between fields read as zero.
// The width must not exceed 8, or the shift would be wider than v.
void put_be(Bytes& out, std::size_t at, std::size_t width, std::uint64_t v) {
    if (out.size() < at + width) out.resize(at + width, 0);
    for (std::size_t i = 0; i < width; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * (width - 1 - i)));
}

void put_wwn(Bytes& out, std::size_t at, const Wwn& w) {
    if (out.size() < at + 8) out.resize(at + 8, 0);
    std::copy(w.begin(), w.end(), out.begin() + static_cast<std::ptrdiff_t>(at));
}

// Reads a big-endian number without checking the length, so callers must first make sure that at +
// width bytes exist. The 32-bit result holds at most four bytes; a longer field would lose its top
// bytes.
std::uint32_t get_be(std::span<const std::uint8_t> b, std::size_t at, std::size_t width) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < width; ++i) v = v << 8 | b[at + i];
    return v;
}

// One N_Port the name server knows.
struct NsEntry {
    // A 24-bit address whose top byte is the domain; name_server leaves out remote ports where
    // that byte is zero.
    std::uint32_t port_id;
    Wwn wwpn;
    Wwn wwnn;
    std::uint8_t fc4_type;
    bool target;
};

// The name server's view: the host's ports on the same fabric and the
// remote ports with a domain behind them, each once.
std::vector<NsEntry> name_server(const PortContext& c) {
    std::vector<NsEntry> out;
    // The port name is the key and the first entry added wins. Several host ports usually see the
    // same remote port, and without this check it would be listed once for each of them.
    const auto add = [&](NsEntry e) {
        if (std::none_of(out.begin(), out.end(), [&](const NsEntry& x) { return x.wwpn == e.wwpn; })) out.push_back(e);
    };
    for (const Port& p : c.host.ports) {
        if (p.fabric_name != c.port.fabric_name) continue;
        // The host's own ports are registered as SCSI initiators, so a GPN_FT for the NVMe type
        // lists remote NVMe targets only.
        add({p.port_id, p.wwpn, p.wwnn, kFc4Scsi, false});
        for (const RemotePort& rp : p.remote_ports)
            if ((rp.port_id >> 16) != 0)
                add({rp.port_id, rp.wwpn, rp.wwnn, rp.kind == RemoteKind::NvmeTarget ? kFc4Nvme : kFc4Scsi,
                     rp.is_target()});
    }
    // List replies come out in ascending port id order, whatever order the host's ports and their
    // remote ports are stored in.
    std::sort(out.begin(), out.end(), [](const NsEntry& a, const NsEntry& b) { return a.port_id < b.port_id; });
    return out;
}

// Both pointers refer into the Fabric that was searched and own nothing, so a Located must not
// outlive that fabric or a change to its switch and port lists.
struct Located {
    const Switch* sw;
    const SwitchPort* port;
};

// The switch port an N_Port is attached to.
std::optional<Located> attachment(const Fabric* f, const Wwn& wwpn) {
    // A port without a fabric is treated as attached nowhere, so callers handle a null fabric and
    // an unknown name in the same way.
    if (f == nullptr) return std::nullopt;
    for (const Switch& sw : f->switches)
        for (const SwitchPort& sp : sw.ports)
            if (std::find(sp.attached.begin(), sp.attached.end(), wwpn) != sp.attached.end()) return Located{&sw, &sp};
    return std::nullopt;
}

const Switch* find_switch(const Fabric* f, const Wwn& wwn) {
    if (f == nullptr) return nullptr;
    for (const Switch& sw : f->switches)
        if (sw.wwn == wwn) return &sw;
    return nullptr;
}

std::optional<Located> find_switch_port(const Fabric* f, const Wwn& wwpn) {
    if (f == nullptr) return std::nullopt;
    for (const Switch& sw : f->switches)
        for (const SwitchPort& sp : sw.ports)
            if (sp.wwpn == wwpn) return Located{&sw, &sp};
    return std::nullopt;
}

// A CT answer: accept with the payload after the header, or reject.
struct CtAnswer {
    bool accept = true;
    std::uint8_t reason = 0;
    std::uint8_t explanation = 0;
    Bytes payload;  // from byte 16
};

// The payload stays empty, so a rejected CT request is answered with the 16-byte header alone.
CtAnswer reject(std::uint8_t reason, std::uint8_t explanation) { return {false, reason, explanation, {}}; }

std::optional<NsEntry> ns_by_id(const std::vector<NsEntry>& ns, std::uint32_t id) {
    for (const NsEntry& e : ns)
        if (e.port_id == id) return e;
    return std::nullopt;
}

std::optional<NsEntry> ns_by_name(const std::vector<NsEntry>& ns, const Wwn& wwpn) {
    for (const NsEntry& e : ns)
        if (e.wwpn == wwpn) return e;
    return std::nullopt;
}

CtAnswer name_server_request(const PortContext& c, std::uint16_t command, std::span<const std::uint8_t> req) {
    // The table is rebuilt for each request, so a change to the host's ports or remote ports shows
    // in the next answer without any cache to refresh.
    const auto ns = name_server(c);
    const Fabric* fabric = c.host.fabric_of(c.port);
    CtAnswer a;
    Bytes& out = a.payload;
    // Counts the bytes needed after the CT header. Each case must call it before reading its
    // argument, because get_be does not check bounds.
    const auto need = [&](std::size_t n) { return req.size() >= kCtHeader + n; };
    switch (command) {
    case 0x0112:    // GPN_ID
    case 0x0117:    // GFT_ID
    case 0x011C:    // GFPN_ID
    case 0x011F: {  // GFF_ID
        if (!need(4)) return reject(kInvalidCommand, 0);
        // The port id is the low three bytes of the word at 16; byte 16 itself is ignored.
        const auto e = ns_by_id(ns, get_be(req, 17, 3));
        if (!e) return reject(kUnableToPerform, kPortIdNotRegistered);
        if (command == 0x0112) put_wwn(out, 0, e->wwpn);
        if (command == 0x0117) {
            out.assign(32, 0);
            // One bit per FC-4 type in eight big-endian words, with type 0 in the lowest bit of
            // the first word. Type 0x08 falls in word 0, byte 3 - 1 = 2, bit 0. Type 0x28 is 40,
            // so word 1, byte 4 + 3 - 1 = 6, bit 0.
            out[4 * (e->fc4_type / 32) + 3 - (e->fc4_type % 32) / 8] =
                static_cast<std::uint8_t>(1u << (e->fc4_type % 8));
        }
        if (command == 0x011C) {
            // The fabric port name comes from the switch description, not from the name server
            // table, so a registered port that no switch lists as attached is rejected here.
            const auto at = attachment(fabric, e->wwpn);
            if (!at) return reject(kUnableToPerform, kPortIdNotRegistered);
            put_wwn(out, 0, at->port->wwpn);
        }
        if (command == 0x011F) {
            // Four feature bits per FC-4 type: 1 target, 2 initiator.
            out.assign(128, 0);
            // Each 32-bit word holds eight types of four bits, which makes 128 bytes for 256
            // types. Type 0x08 gives word 1, nibble 0, and so byte 7; type 0x28 gives word 5,
            // nibble 0, and so byte 23. An odd nibble would use the upper half of its byte.
            const std::size_t word = e->fc4_type / 8;
            const std::size_t nibble = e->fc4_type % 8;
            out[4 * word + 3 - nibble / 2] = static_cast<std::uint8_t>((e->target ? 1 : 2) << (4 * (nibble % 2)));
        }
        return a;
    }
    case 0x0121: {  // GID_PN
        if (!need(8)) return reject(kInvalidCommand, 0);
        const auto e = ns_by_name(ns, wwn_at(req, 16));
        if (!e) return reject(kUnableToPerform, kPortNameNotRegistered);
        put_be(out, 0, 4, e->port_id);
        return a;
    }
    case 0x0172:    // GPN_FT
    case 0x0173: {  // GNN_FT
        if (!need(4)) return reject(kInvalidCommand, 0);
        // The FC-4 type is the last byte of the argument word at 16, which the length check above
        // has covered.
        const std::uint8_t type = req[19];
        std::vector<NsEntry> listed;
        for (const NsEntry& e : ns)
            if (e.fc4_type == type) listed.push_back(e);
        // Besides giving the proper explanation, this keeps an accepted list from being empty; an
        // empty one would have no entry to carry the end mark.
        if (listed.empty()) return reject(kUnableToPerform, kFc4TypesNotRegistered);
        for (std::size_t i = 0; i < listed.size(); ++i) {
            // Entries are 16 bytes: a control byte, the three-byte port id, four zero bytes and
            // the name. Writing the id as four bytes also clears the control byte, so the 0x80
            // that marks the last entry must be set afterwards.
            put_be(out, 16 * i, 4, listed[i].port_id);
            if (i + 1 == listed.size()) out[16 * i] = 0x80;
            put_wwn(out, 16 * i + 8, command == 0x0172 ? listed[i].wwpn : listed[i].wwnn);
        }
        return a;
    }
    default: return reject(kNotSupported, 0);
    }
}

// One path record of a trace route through a switch.
void put_path(Bytes& out, std::size_t at, const Switch& sw, const SwitchPort& in, const SwitchPort& eg) {
    // The record takes 36 bytes: the switch name and domain in 12, then name and number of the
    // ingress port and of the egress port in 12 each. trace_route spaces its records by this size.
    put_wwn(out, at, sw.wwn);
    put_be(out, at + 8, 4, sw.domain_id);
    put_wwn(out, at + 12, in.wwpn);
    put_be(out, at + 20, 4, in.number);
    put_wwn(out, at + 24, eg.wwpn);
    put_be(out, at + 32, 4, eg.number);
}

// The first inter-switch port of a switch (its way to the other switches).
const SwitchPort* e_port(const Switch& sw) {
    for (const SwitchPort& sp : sw.ports)
        if (sp.type == 0x84) return &sp;
    return nullptr;
}

// The pointers are borrowed from the fabric, as in Located. Ingress and egress are seen in the
// direction from the sender to the destination.
struct PathHop {
    const Switch* sw;
    const SwitchPort* ingress;
    const SwitchPort* egress;
};

// The requester's limit on path records: a little-endian count at 64 of a
// request long enough to hold it; shorter requests are not limited.
std::size_t path_limit(std::span<const std::uint8_t> req) {
    constexpr std::size_t kLimitAt = 64;
    // SIZE_MAX means no limit, so the caller's comparison never cuts the list. A limit of zero
    // that was really sent is kept and gives a reply with no records.
    if (req.size() < kLimitAt + 4) return SIZE_MAX;
    return records::get_le(req, kLimitAt, 4);
}

// Trace route: one path record per switch from the sending port to the
// destination (at most two switches, joined by their E_Ports), no more than
// the requester allows.
CtAnswer trace_route(const PortContext& c, const Fabric* fabric, std::span<const std::uint8_t> req) {
    // The destination name fills bytes 36 to 43 and the token bytes 44 to 47, so 48 bytes are the
    // least that can be read.
    if (req.size() < 48) return reject(kInvalidCommand, 0);
    const auto from = attachment(fabric, c.port.wwpn);
    const auto to = attachment(fabric, wwn_at(req, 36));
    if (!from || !to) return reject(kUnableToPerform, kNoSuchElement);
    std::vector<PathHop> hops;
    // On a shared switch the frame enters at the sender's port and leaves at the destination's, so
    // one record is enough and no E_Port is needed.
    if (from->sw == to->sw) {
        hops.push_back({from->sw, from->port, to->port});
    } else {
        const SwitchPort* out_port = e_port(*from->sw);
        const SwitchPort* in_port = e_port(*to->sw);
        if (out_port == nullptr || in_port == nullptr) return reject(kUnableToPerform, kNoSuchElement);
        hops.push_back({from->sw, from->port, out_port});
        hops.push_back({to->sw, in_port, to->port});
    }
    // Cutting the list before the reply is built keeps the path count in step with the records
    // that follow. With two hops and a limit of 1, only the sender's switch is reported.
    if (const std::size_t limit = path_limit(req); hops.size() > limit) hops.resize(limit);
    CtAnswer a;
    Bytes& out = a.payload;
    // The fixed part is 32 bytes, so the first path record starts at byte 48 of the whole
    // response, after the CT header.
    out.assign(32, 0);
    put_be(out, 4, 4, get_be(req, 44, 4));  // token, at 20 of the response
    put_be(out, 28, 4, hops.size());        // path count, at 44
    for (std::size_t i = 0; i < hops.size(); ++i)
        put_path(out, 32 + 36 * i, *hops[i].sw, *hops[i].ingress, *hops[i].egress);
    return a;
}

CtAnswer config_server_request(const PortContext& c, std::uint16_t command, std::span<const std::uint8_t> req) {
    const Fabric* fabric = c.host.fabric_of(c.port);
    // A fabric that does not offer the configuration server rejects all of its commands, whatever
    // their arguments.
    if (fabric == nullptr || !fabric->config_server) return reject(kNotSupported, 0);
    CtAnswer a;
    Bytes& out = a.payload;
    const bool has_name = req.size() >= kCtHeader + 8;
    // Most commands start with a name at byte 16. It is read here only if the request is long
    // enough; the cases that use it must test has_name first, since the zero name would otherwise
    // be looked up.
    const Wwn name = has_name ? wwn_at(req, 16) : Wwn{};
    switch (command) {
    case 0x0100:    // GIEL, the older command code
    case 0x0101: {  // GIEL
        // A count word, then 12 bytes per switch: name and type. The second switch thus starts at
        // payload byte 16.
        put_be(out, 0, 4, fabric->switches.size());
        for (std::size_t i = 0; i < fabric->switches.size(); ++i) {
            put_wwn(out, 4 + 12 * i, fabric->switches[i].wwn);
            put_be(out, 4 + 12 * i + 8, 4, fabric->switches[i].type);
        }
        return a;
    }
    case 0x0111:    // GIET
    case 0x0112:    // GDID
    case 0x0113:    // GMID
    case 0x0114:    // GFN
    case 0x0116:    // GMAL
    case 0x0118: {  // port list
        if (!has_name) return reject(kInvalidCommand, 0);
        const Switch* sw = find_switch(fabric, name);
        if (sw == nullptr) return reject(kUnableToPerform, kNoSuchElement);
        if (command == 0x0111) put_be(out, 0, 4, sw->type);
        // The domain goes into the top byte of a 24-bit address: domain 5 gives 0x050000. GMID
        // below puts it in the low byte instead, giving 0xFFFC05.
        if (command == 0x0112) put_be(out, 0, 4, std::uint32_t{sw->domain_id} << 16);
        if (command == 0x0113) put_be(out, 0, 4, 0xFFFC00u | sw->domain_id);
        if (command == 0x0114) put_wwn(out, 0, fabric->name);
        if (command == 0x0116) {
            put_be(out, 0, 4, sw->mgmt_addresses.size());
            for (std::size_t i = 0; i < sw->mgmt_addresses.size(); ++i) {
                const std::string& t = sw->mgmt_addresses[i];
                // Every address takes a fixed 255 bytes, a length byte and then the text, padded
                // with zeros by the resize. The first entry starts at byte 4 and the second at
                // 259.
                const std::size_t at = 4 + 255 * i;
                out.resize(at + 255, 0);
                out[at] = static_cast<std::uint8_t>(t.size());
                std::copy(t.begin(), t.end(), out.begin() + static_cast<std::ptrdiff_t>(at + 1));
            }
        }
        if (command == 0x0118) {
            put_be(out, 0, 4, sw->ports.size());
            for (std::size_t i = 0; i < sw->ports.size(); ++i) {
                const SwitchPort& sp = sw->ports[i];
                put_wwn(out, 4 + 12 * i, sp.wwpn);
                // The word after each port name packs three values, with the port type lowest, the
                // transmitter type above it from bit 8 and the module type from bit 16.
                put_be(out, 4 + 12 * i + 8, 4,
                       std::uint32_t{sp.module_type} << 16 | std::uint32_t{sp.tx_type} << 8 | sp.type);
            }
        }
        return a;
    }
    case 0x0122:    // GPPN
    case 0x0124:    // GAPNL
    case 0x0126:    // GPS
    case 0x0127: {  // GPSC
        if (!has_name) return reject(kInvalidCommand, 0);
        // These commands name the switch's own port. To get from an N_Port to that name, a caller
        // uses GFPN_ID at the name server.
        const auto at = find_switch_port(fabric, name);
        if (!at) return reject(kUnableToPerform, kNoSuchElement);
        const SwitchPort& sp = *at->port;
        if (command == 0x0122) put_be(out, 0, 4, sp.number);
        if (command == 0x0124) {
            put_be(out, 0, 4, sp.attached.size());
            for (std::size_t i = 0; i < sp.attached.size(); ++i) {
                put_wwn(out, 4 + 12 * i, sp.attached[i]);
                // Names attached to an inter-switch port are reported with that port's own type
                // 0x84, all others as 0x01.
                put_be(out, 4 + 12 * i + 8, 4, sp.type == 0x84 ? 0x84 : 0x01);
            }
        }
        if (command == 0x0126) {
            put_be(out, 0, 4, sp.type);
            put_be(out, 4, 4, sp.state);
        }
        if (command == 0x0127) {
            // Two 16-bit fields share one word, the speeds the port can run at first and its
            // current speed second.
            put_be(out, 0, 2, sp.speed_cap);
            put_be(out, 2, 2, sp.speed);
        }
        return a;
    }
    case 0x0400: return trace_route(c, fabric, req);
    case 0x0401: {  // FPNG
        if (req.size() < 36) return reject(kInvalidCommand, 0);
        const Wwn dest = wwn_at(req, 24);
        // The destination may be an attached N_Port or a switch; a name that is neither gets a
        // reject instead of an answer.
        if (!attachment(fabric, dest) && !find_switch(fabric, dest)) return reject(kUnableToPerform, kNoSuchElement);
        // Only the requester's token comes back, which lets it match the reply to its ping.
        put_be(out, 0, 4, get_be(req, 32, 4));
        return a;
    }
    default: return reject(kNotSupported, 0);
    }
}

// A scripted count in an accepted list reply: entries beyond a smaller
// count are dropped, a larger one claims entries that were never sent.
void apply_count(CtAnswer& a, const CtCountField& field, std::uint32_t count) {
    Bytes& out = a.payload;
    // The field's offsets count from the start of the response, while the payload begins after the
    // CT header, so both are moved back by 16 bytes.
    const std::size_t count_at = field.count_at - kCtHeader;
    const std::size_t entries_at = field.entries_at - kCtHeader;
    if (out.size() < entries_at) out.resize(entries_at, 0);
    const std::size_t sent = (out.size() - entries_at) / field.entry_size;
    // With four entries present, a count of 2 cuts the payload to two entries, while a count of 9
    // leaves all four and changes only the number. The resize comes before the count is written,
    // and put_be then stores the scripted value as it is.
    if (count < sent) out.resize(entries_at + std::size_t{count} * field.entry_size);
    put_be(out, count_at, 4, count);
}

// True only with the link up, port state 0 and topology 4 or 8. serve_ct refuses all requests
// otherwise, and serve_els uses it to decide whether the fabric controller can be reached.
bool on_fabric(const PortContext& c) {
    const std::uint16_t topology = c.port.topology;
    return c.runtime.link_up && c.port.port_state == 0 && (topology == 4 || topology == 8);
}

std::uint32_t serve_ct(PortContext& c, RecordRef& r) {
    if (!on_fabric(c)) return kStatusInvalidRequest;
    const std::size_t length = r.get("request_length");
    const auto data = r.bytes("data_buffer");
    if (length < kCtHeader) return kStatusInvalidRequest;
    // The request must be copied, because the reply is written over the same buffer while the
    // servers and the header still need the request's bytes.
    const Bytes req(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(length));
    const std::uint8_t gs_type = req[4];
    const std::uint16_t command = static_cast<std::uint16_t>(get_be(req, 8, 2));
    CtAnswer a;
    // A scripted reject is looked up before the servers run, so it applies even to a command or
    // service type they do not know.
    if (const auto scripted = c.faults->take_ct_reject(c.port.host_no, gs_type, command)) {
        a = reject((*scripted)[0], (*scripted)[1]);
    } else if (gs_type == kNameServer && req[5] == 0x02) {
        a = name_server_request(c, command, req);
    } else if (gs_type == kConfigServer && req[5] == 0x01) {
        a = config_server_request(c, command, req);
    } else {
        a = reject(kNotSupported, 0);
    }
    if (a.accept) {
        // Only accepted replies whose command has a known count field ask for a scripted count, so
        // a rejected request leaves that script alone.
        if (const auto field = ct_count_field(gs_type, command)) {
            if (const auto count = c.faults->take_ct_count(c.port.host_no, gs_type, command))
                apply_count(a, *field, *count);
        }
    }
    Bytes resp(kCtHeader, 0);
    // The first eight header bytes are echoed, among them the service type and subtype. The rest
    // starts at zero and then receives the response code, the reason and the explanation.
    std::copy_n(req.begin(), 8, resp.begin());
    put_be(resp, 8, 2, a.accept ? kAccept : kReject);
    resp[13] = a.reason;
    resp[14] = a.explanation;
    resp.insert(resp.end(), a.payload.begin(), a.payload.end());
    // A reply longer than the caller's space is cut without an error, and response_length then
    // tells how many bytes were copied, not how long the full reply was.
    const std::size_t n = std::min<std::size_t>(resp.size(), r.get("response_length"));
    // Clearing the request first keeps its tail from showing behind a shorter reply.
    std::fill(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(length), std::uint8_t{0});
    std::copy_n(resp.begin(), n, data.begin());
    r.put("response_length", n);
    return kStatusOk;
}

// The RDP descriptors of the port's link to its F_Port.
Bytes rdp_payload(const PortContext& c) {
    const auto at = attachment(c.host.fabric_of(c.port), c.port.wwpn);
    Bytes d(4, 0);
    // Appends a tag, the length of the data in bytes and the data words. The length leaves out the
    // eight bytes before it, so three words give 12.
    const auto descriptor = [&](std::uint32_t tag, std::initializer_list<std::uint32_t> words) {
        const std::size_t at_ = d.size();
        put_be(d, at_, 4, tag);
        put_be(d, at_ + 4, 4, 4 * words.size());
        std::size_t k = 0;
        for (const std::uint32_t w : words) put_be(d, at_ + 8 + 4 * k++, 4, w);
    };
    const auto word = [](const Wwn& w, std::size_t half) { return get_be(w, 4 * half, 4); };
    descriptor(0x00000001, {0x18000000});
    descriptor(0x00010000, {0x1E00'8000, 0x1800'1F40, 0x1C00'0000});
    // Supported speeds fill the upper 16 bits and the current speed the lower 16; the masks keep
    // either from spilling into the other.
    descriptor(0x00010001, {(c.port.supported_speed & 0xFFFF) << 16 | (c.port.speed & 0xFFFF)});
    descriptor(0x00010002, {0, 0, 0, 0, 0, 0, 1});
    // If no switch lists the port, the names are sent as zeros and the descriptor stays, so the
    // layout and total length do not change.
    const Wwn node = at ? at->sw->wwn : Wwn{};
    const Wwn port = at ? at->port->wwpn : Wwn{};
    descriptor(0x00010003, {word(node, 0), word(node, 1), word(port, 0), word(port, 1)});
    descriptor(0x00010006, {8, 16, 0});
    descriptor(0x00010008,
               {0x4252454E, 0x494B2020, 0x20202020, 0x20202020, 0x53465033, 0x322D5352, 0x20202020, 0x20202020,
                0x534E3030, 0x30303031, 0x20202020, 0x20202020, 0x41202020, 0x32303234, 0x30313031});
    // The length goes in last, once all descriptors are appended, and does not count itself. The
    // seven descriptors take 12 + 20 + 12 + 36 + 24 + 20 + 68 = 192 bytes, so the word holds 192
    // and the buffer 196.
    put_be(d, 0, 4, d.size() - 4);
    return d;
}

std::uint32_t serve_els(PortContext& c, RecordRef& r) {
    const std::size_t length = r.get("request_length");
    const auto data = r.bytes("data_buffer");
    constexpr std::size_t kElsHeader = 32;
    // request_length includes a 32-byte header that is not in data_buffer. At least four payload
    // bytes must follow it, for the opcode word. The lower bound is tested first, so the
    // subtraction cannot wrap around.
    if (length < kElsHeader + 4 || length - kElsHeader > data.size()) return kStatusInvalidRequest;
    std::optional<std::uint32_t> destination;
    const std::uint64_t mask = r.get("ValidMask");
    const auto find = [&](auto match) -> std::optional<std::uint32_t> {
        for (const RemotePort& rp : c.port.remote_ports)
            if (match(rp)) return rp.port_id;
        return std::nullopt;
    };
    // Only one way of addressing is used, even if several bits are set: port name first, then node
    // name, then port id. A name that matches nothing does not fall back to the next.
    if (mask & 1) {
        const Wwn w = wwn_field(r, "WWPN");
        destination = find([&](const RemotePort& rp) { return rp.wwpn == w; });
    } else if (mask & 2) {
        const Wwn w = wwn_field(r, "WWNN");
        // Several remote ports can share a node name; the first in the list receives the request.
        destination = find([&](const RemotePort& rp) { return rp.wwnn == w; });
    } else if (mask & 4) {
        // The port id arrives least significant byte first.
        const auto id = r.bytes("Id");
        // Bytes FE FF FF give 0xFFFFFE, the F_Port.
        const std::uint32_t pid = std::uint32_t{id[2]} << 16 | std::uint32_t{id[1]} << 8 | id[0];
        // Well-known addresses are not in the remote port list, so they are accepted without a
        // lookup, the fabric controller only while the port is on a fabric.
        const bool well_known = pid == kFPortAddress || (pid == kFabricControllerAddress && on_fabric(c));
        if (well_known || find([&](const RemotePort& rp) { return rp.port_id == pid; })) destination = pid;
    } else {
        return kStatusInvalidRequest;
    }
    if (!destination) return kStatusNoSuchDevice;
    const Bytes payload(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(length - kElsHeader));
    const std::uint8_t opcode = payload[0];
    Bytes resp(4, 0);
    resp[0] = 0x02;  // LS_ACC
    // Replaces the four-byte accept prepared above with an eight-byte reject, so nothing of the
    // accept remains.
    const auto ls_rjt = [&](std::uint8_t reason, std::uint8_t explanation, std::uint8_t vendor) {
        resp.assign(8, 0);
        resp[0] = 0x01;
        resp[5] = reason;
        resp[6] = explanation;
        resp[7] = vendor;
    };
    // A scripted reject goes before a scripted answer, and either before the built-in replies. An
    // answer holds only what follows the four-byte accept word.
    if (const auto scripted = c.faults->take_els_reject(c.port.host_no, *destination, opcode)) {
        ls_rjt((*scripted)[0], (*scripted)[1], (*scripted)[2]);
    } else if (auto answer = c.faults->take_els_answer(c.port.host_no, *destination, opcode)) {
        resp.insert(resp.end(), answer->begin(), answer->end());
    } else if (opcode == 0x10) {  // ECHO
        // The data after the opcode word comes back unchanged. The length check at the top
        // guarantees those four bytes, so the range is valid even with no data. Any destination
        // found above answers an echo.
        resp.insert(resp.end(), payload.begin() + 4, payload.end());
    } else if (opcode == 0x18 && *destination == kFPortAddress) {  // RDP
        const Bytes rdp = rdp_payload(c);
        resp.insert(resp.end(), rdp.begin(), rdp.end());
    } else if (opcode == 0x81 && *destination == kFPortAddress) {  // LCB
    } else {
        // RDP and LCB sent to anything but the F_Port end here as well. LCB to the F_Port needs no
        // data, so its empty branch leaves the bare accept.
        ls_rjt(kNotSupported, 0, 0);
    }
    const std::size_t n = std::min<std::size_t>(resp.size(), r.get("response_length"));
    std::fill(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(length - kElsHeader), std::uint8_t{0});
    std::copy_n(resp.begin(), n, data.begin());
    r.put("response_length", n);
    return kStatusOk;
}

// The port's EXT_RNID_DATA: its names, unit type, port id, attached nodes
// and the IP data callback 49 set.
std::array<std::uint8_t, 52> rnid_data(const PortContext& c) {
    // Starting from the stored data keeps bytes 28 to 47, written by serve_set_rnid. Bytes 0 to 27
    // are filled from the port each time, so they follow its current names, id and remote port
    // count.
    std::array<std::uint8_t, 52> d = c.runtime.rnid;
    std::copy(c.port.wwnn.begin(), c.port.wwnn.end(), d.begin());
    std::copy(c.port.wwpn.begin(), c.port.wwpn.end(), d.begin() + 8);
    // Numbers in this structure are little-endian, unlike the unit type in the serve_send_rnid
    // reply, which is sent big-endian.
    records::put_le(d, 16, 4, 0x0A);  // unit type: host
    const auto id = port_id4(c.port.port_id);
    std::copy(id.begin(), id.end(), d.begin() + 20);
    records::put_le(d, 24, 4, c.port.remote_ports.size());
    return d;
}

}  // namespace

std::uint32_t serve_msiocb_passthru(PortContext& c, RecordRef& r) {
    switch (r.get("sub_code")) {
    case 0: return serve_ct(c, r);
    case 1: return serve_els(c, r);
    default: return kStatusInvalidRequest;
    }
}

std::uint32_t serve_send_rnid(PortContext& c, RecordRef& r) {
    constexpr std::uint8_t kGeneralTopology = 0xDF;
    // Only the general topology format is answered; other formats are refused before any port is
    // looked up.
    if (r.get("DataFormat") != kGeneralTopology) return kStatusInvalidRequest;
    const Wwn w = wwn_field(r, "FcAddr");
    const RemotePort* rp = nullptr;
    for (const RemotePort& p : c.port.remote_ports) {
        const std::uint64_t type = r.get("Type");
        // Type 1 matches the node name and type 2 the port name; any other type finds nothing and
        // ends as no such device. The loop runs to the end, so among ports sharing a node name the
        // last one is used.
        if ((type == 1 && p.wwnn == w) || (type == 2 && p.wwpn == w)) rp = &p;
    }
    if (rp == nullptr) return kStatusNoSuchDevice;
    // Format byte, common data length, reserved, specific data length; the
    // port and node names; the 52 bytes of topology discovery data.
    Bytes resp(72, 0);
    resp[0] = kGeneralTopology;
    // The two names after the four-byte header make the 16 common bytes, and the 52 specific bytes
    // start at 20, for 72 in all.
    resp[1] = 16;
    resp[3] = 52;
    std::copy(rp->wwpn.begin(), rp->wwpn.end(), resp.begin() + 4);
    std::copy(rp->wwnn.begin(), rp->wwnn.end(), resp.begin() + 12);
    // The specific data repeats the names in the opposite order, node name first. Bytes after the
    // port id, from 44 on, stay zero.
    std::copy(rp->wwnn.begin(), rp->wwnn.end(), resp.begin() + 20);
    std::copy(rp->wwpn.begin(), rp->wwpn.end(), resp.begin() + 28);
    put_be(resp, 36, 4, rp->is_target() ? 0x02 : 0x0A);  // unit type: storage or host
    put_be(resp, 40, 4, rp->port_id);
    r.put_bytes("response_buffer", resp);
    return kStatusOk;
}

std::uint32_t serve_set_rnid(PortContext& c, RecordRef& r) {
    // IP version, UDP port and IP address go to their places in the data.
    const auto req = r.bytes("rnid_req");
    // Takes 20 bytes into places 28 to 47, so the request field must hold at least that many.
    // rnid_data overwrites only what lies before them.
    std::copy_n(req.begin(), 20, c.runtime.rnid.begin() + 28);
    c.runtime.rnid_set = true;
    return kStatusOk;
}

std::uint32_t serve_get_rnid(PortContext& c, RecordRef& r) {
    r.put_bytes("rnid_data", rnid_data(c));
    return kStatusOk;
}

}  // namespace bksim
