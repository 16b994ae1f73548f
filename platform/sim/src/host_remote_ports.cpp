// Reading the remote ports a port sees (SCSI targets and their LUNs, NVMe
// controllers, initiators) and its target table; finding them again.
#include "description_reader.h"

#include <algorithm>
#include <set>

namespace bksim {
namespace description {
namespace {

// Builds the remote ports of a port from their JSON descriptions, derives the discovered-target
// table from them and looks them up again. read_remote reads the values common to all kinds, then
// hands SCSI targets to read_luns and NVMe targets to read_nvme, which fill in defaults where
// lists are absent or empty. Port::index_remotes must run once remote_ports is filled and before
// read_target_table, because table entries are resolved through Port::remote. The index holds
// positions in remote_ports, so it has to be rebuilt whenever that vector changes.
// Port::scsi_target depends on the same index.
RemoteKind read_kind(ObjectReader& r) {
    const std::string kind = r.text("kind");
    if (kind == "scsi_target") return RemoteKind::ScsiTarget;
    if (kind == "nvme_target") return RemoteKind::NvmeTarget;
    if (kind == "initiator") return RemoteKind::Initiator;
    fail(r.file(), join(r.path(), "kind"), "must be \"scsi_target\", \"nvme_target\" or \"initiator\"");
}

// Default LUN contents: a 1 GiB disk whose serial number names the target
// and the LUN.
Lun default_lun(const RemotePort& rp, std::uint16_t number) {
    Lun lun;
    lun.number = number;
    lun.vendor = "BRENIK";
    lun.product = "SIMDISK";
    lun.revision = "0001";
    static constexpr char kHex[] = "0123456789ABCDEF";
    // For a WWPN ending in 00 11 22 33, LUN 5 gets the serial "00112233L5", which differs between
    // LUNs of one target.
    for (std::size_t i = 4; i < 8; ++i) {
        lun.serial.push_back(kHex[rp.wwpn[i] >> 4]);
        lun.serial.push_back(kHex[rp.wwpn[i] & 0xF]);
    }
    lun.serial += "L" + std::to_string(number);
    // 0x200000 blocks of 512 bytes are 2^21 * 2^9 = 2^30 bytes.
    lun.blocks = 0x200000;
    lun.block_size = 512;
    return lun;
}

// The unit serial number page's length is one byte.
constexpr std::size_t kMaxLunSerial = 255;
// The device identification page's designator length is one byte; 64 bytes
// is already more than the library's 64-byte page read takes whole.
constexpr std::size_t kMaxWwuln = 64;

// An absent key gives an empty vector, so empty stands for "no designator described" and a given
// text must decode to at least one byte.
std::vector<std::uint8_t> read_wwuln(ObjectReader& l) {
    if (!l.has("wwuln")) return {};
    const json& v = l.raw("wwuln");
    const std::string where = join(l.path(), "wwuln");
    std::optional<std::vector<std::uint8_t>> bytes;
    // A value that is not a string leaves bytes unset, so a wrong type, bad digits and a wrong
    // length all end in the same message.
    if (v.is_string()) bytes = decode_hex(v.get_ref<const std::string&>());
    if (!bytes || bytes->empty() || bytes->size() > kMaxWwuln)
        fail(l.file(), where, "must be a text of 1 to 64 hexadecimal digit pairs");
    return *bytes;
}

Lun read_lun_object(ObjectReader& l, const RemotePort& rp) {
    // The LUN number has to be known first, since the default serial is made from it; the keys
    // below then replace single defaults.
    Lun lun = default_lun(rp, l.number<std::uint16_t>("lun"));
    lun.qualifier = l.number<std::uint8_t>("qualifier", 0);
    // In INQUIRY data the qualifier and the device type share one byte, 3 bits and 5 bits wide,
    // hence the limits 7 and 0x1F.
    if (lun.qualifier > 7) fail(l.file(), join(l.path(), "qualifier"), "must be at most 7");
    lun.device_type = l.number<std::uint8_t>("device_type", 0);
    if (lun.device_type > 0x1F) fail(l.file(), join(l.path(), "device_type"), "must be at most 0x1F");
    lun.enabled = l.flag("enabled", true);
    lun.vendor = l.text("vendor", lun.vendor);
    lun.product = l.text("product", lun.product);
    lun.revision = l.text("revision", lun.revision);
    lun.serial = l.text("serial", lun.serial, kMaxLunSerial);
    lun.wwuln = read_wwuln(l);
    lun.blocks = l.number<std::uint64_t>("blocks", lun.blocks);
    lun.block_size = l.number<std::uint32_t>("block_size", lun.block_size);
    l.finish();
    return lun;
}

// An element is either a bare LUN number or an object with a "lun" key, and the forms may be
// mixed: [0, {"lun": 3}] gives LUNs 0 and 3.
void read_luns(ObjectReader& r, RemotePort& rp) {
    const json& luns = r.array("luns", false);
    const std::string base = join(r.path(), "luns");
    std::set<std::uint16_t> seen;
    for (std::size_t i = 0; i < luns.size(); ++i) {
        const std::string where = index_path(base, i);
        Lun lun;
        if (luns[i].is_object()) {
            ObjectReader l(luns[i], where, r.file());
            lun = read_lun_object(l, rp);
        } else {
            lun = default_lun(rp, r.number_value<std::uint16_t>(luns[i], where));
        }
        // Checked after both forms have been read, against the fixed widths of the vendor, product
        // and revision fields in INQUIRY data.
        if (lun.vendor.size() > 8 || lun.product.size() > 16 || lun.revision.size() > 4)
            fail(r.file(), where, "INQUIRY texts hold 8, 16 and 4 bytes");
        if (!seen.insert(lun.number).second) fail(r.file(), where, "LUN listed twice");
        rp.luns.push_back(std::move(lun));
    }
    // RemotePort::find_lun does a binary search and needs ascending numbers. Duplicates were
    // refused above, so the order is unambiguous.
    std::sort(rp.luns.begin(), rp.luns.end(), [](const Lun& a, const Lun& b) { return a.number < b.number; });
}

// The default goes through the same comparisons as a given text, so it must stay one of the three
// accepted words.
AbsentLun read_absent_lun(ObjectReader& r) {
    const std::string mode = r.text("absent_lun", "no_unit");
    if (mode == "not_connected") return AbsentLun::NotConnected;
    if (mode == "no_unit") return AbsentLun::NoUnit;
    if (mode == "fail") return AbsentLun::Fail;
    fail(r.file(), join(r.path(), "absent_lun"), "must be \"not_connected\", \"no_unit\" or \"fail\"");
}

// Uses rp.wwpn, rp.port_id and rp.lun_count for its defaults, so read_remote must have set them
// before the call.
void read_nvme(ObjectReader& r, RemotePort& rp) {
    const json& ctrls = r.array("controllers", false);
    for (std::size_t i = 0; i < ctrls.size(); ++i) {
        ObjectReader c(ctrls[i], index_path(join(r.path(), "controllers"), i), r.file());
        NvmeController ctrl;
        ctrl.id = c.number<std::uint16_t>("id");
        if (ctrl.id == 0) fail(r.file(), join(c.path(), "id"), "must not be 0 (an empty slot)");
        const json& qids = c.array("queue_ids", false);
        // The set sorts the queue ids and silently drops repeats: [3, 1, 3] becomes 1, 3. Repeated
        // LUNs and namespaces are errors instead.
        std::set<std::uint16_t> q;
        for (std::size_t k = 0; k < qids.size(); ++k)
            q.insert(c.number_value<std::uint16_t>(qids[k], index_path(join(c.path(), "queue_ids"), k)));
        if (qids.empty()) q = {0, 1, 2, 3};
        ctrl.queue_ids.assign(q.begin(), q.end());
        c.finish();
        rp.controllers.push_back(std::move(ctrl));
    }
    // An NVMe target always ends up with at least one controller: id 1 with queues 0 to 3.
    if (ctrls.empty()) rp.controllers.push_back({1, {0, 1, 2, 3}});

    NvmeIdentity& id = rp.identity;
    id.vendor = 0x1E6B;
    id.subvendor = 0x1E6B;
    // Takes the formatted WWPN from its 13th character on; substr throws if the text is shorter
    // than 12 characters.
    id.serial = "SN" + format_wwn(rp.wwpn).substr(12);
    id.model = "Brenik NVMe Array";
    id.fw_revision = "1.0";
    // The port id is written in decimal, so port 0x010200 gives a name ending in "subsys.66048".
    id.subnqn = "nqn.2024-01.com.brenik:subsys." + std::to_string(rp.port_id);
    if (const json* v = r.object("identify")) {
        ObjectReader d(*v, join(r.path(), "identify"), r.file());
        id.vendor = d.number<std::uint16_t>("vendor", id.vendor);
        id.subvendor = d.number<std::uint16_t>("subvendor", id.subvendor);
        id.serial = d.text("serial", id.serial);
        id.model = d.text("model", id.model);
        id.fw_revision = d.text("fw_revision", id.fw_revision);
        id.ieee_oui = d.hex_bytes<3>("ieee_oui");
        id.fru_guid = d.hex_bytes<16>("fru_guid");
        id.subnqn = d.text("subnqn", id.subnqn);
        // These are the widths of the serial, model and firmware revision fields in the NVMe
        // Identify Controller data.
        if (id.serial.size() > 20 || id.model.size() > 40 || id.fw_revision.size() > 8)
            fail(r.file(), d.path(), "serial, model and fw_revision hold 20, 40 and 8 bytes");
        d.finish();
    }

    const json& nss = r.array("namespaces", false);
    std::set<std::uint32_t> seen;
    for (std::size_t i = 0; i < nss.size(); ++i) {
        ObjectReader n(nss[i], index_path(join(r.path(), "namespaces"), i), r.file());
        NvmeNamespace ns;
        ns.id = n.number<std::uint32_t>("id");
        // Namespace id 0 is not a valid one, and NVMe keeps 0xFFFFFFFF as the broadcast value that
        // addresses all namespaces.
        if (ns.id == 0 || ns.id == 0xFFFFFFFF) fail(r.file(), join(n.path(), "id"), "must be 1 to 0xFFFFFFFE");
        if (!seen.insert(ns.id).second) fail(r.file(), join(n.path(), "id"), "namespace listed twice");
        ns.nsze = n.number<std::uint64_t>("nsze", 0x200000);
        // Capacity and use follow the size just read, not the constant: a description with only
        // nsze 1000 gives 1000 for all three.
        ns.ncap = n.number<std::uint64_t>("ncap", ns.nsze);
        ns.nuse = n.number<std::uint64_t>("nuse", ns.nsze);
        ns.flbas = n.number<std::uint8_t>("flbas", 0);
        const json& lbads = n.array("lbads", false);
        if (lbads.size() > 64) fail(r.file(), join(n.path(), "lbads"), "holds at most 64 formats");
        for (std::size_t k = 0; k < lbads.size(); ++k)
            ns.lbads.push_back(n.number_value<std::uint8_t>(lbads[k], index_path(join(n.path(), "lbads"), k)));
        // The entry is an exponent: 9 means blocks of 2^9 = 512 bytes, so the default 0x200000
        // blocks make 1 GiB.
        if (ns.lbads.empty()) ns.lbads.push_back(9);
        n.finish();
        rp.namespaces.push_back(std::move(ns));
    }
    // Without a list, ids run from 1 to lun_count, with at least one namespace: a count of 3 gives
    // 1, 2, 3 and a count of 0 still gives 1. The 32-bit counter lets the loop end even at a count
    // of 65535.
    if (nss.empty())
        for (std::uint32_t k = 1; k <= std::max<std::uint32_t>(rp.lun_count, 1); ++k)
            rp.namespaces.push_back({k, 0x200000, 0x200000, 0x200000, 0, {9}});
}

}  // namespace

RemotePort read_remote(const json& value, std::string path, std::string_view file, std::size_t index,
                       std::uint16_t target_number) {
    ObjectReader r(value, std::move(path), file);
    RemotePort rp;
    rp.wwnn = r.wwn("wwnn");
    rp.wwpn = r.wwn("wwpn");
    rp.kind = read_kind(r);
    rp.port_id = r.number<std::uint32_t>("port_id", 0);
    if (rp.port_id > 0xFFFFFF) fail(file, join(r.path(), "port_id"), "must be at most 0xFFFFFF");
    // Bits 16 to 23 of the port id are its domain: 0x010200 has domain 1 and counts as fabric,
    // 0x0000EF has none.
    const bool fabric = (rp.port_id >> 16) != 0;
    rp.bus = r.number<std::uint16_t>("bus", 0);
    rp.target_id = r.number<std::uint16_t>("target_id", rp.is_target() ? target_number : 0);
    // The position is capped so that the sum stays within 16 bits: index 2 gives 0x83 and any
    // index from 0x7F00 on gives 0x7F81.
    rp.loop_id =
        r.number<std::uint16_t>("loop_id", static_cast<std::uint16_t>(0x81 + std::min<std::size_t>(index, 0x7f00)));
    rp.lun_count = r.number<std::uint16_t>("lun_count", rp.is_target() ? 1 : 0);
    rp.local = r.number<std::uint8_t>("local", 0);
    // The port type word tells NVMe targets (1) from the others (2).
    rp.type = r.number<std::uint16_t>("type", rp.kind == RemoteKind::NvmeTarget ? 1 : 2);
    rp.status = r.number<std::uint16_t>("status", 0);
    // A remote port with a domain is a fabric N_Port; without one it sits on
    // the loop, and its AL_PA is the host's to work out.
    rp.control_flags = r.number<std::uint8_t>("control_flags", fabric ? 0x8 : 0);
    rp.device_flags = r.number<std::uint32_t>("device_flags", rp.kind == RemoteKind::NvmeTarget ? 0x800 : 0);
    rp.base_lun = r.number<std::uint16_t>("base_lun", 0);
    rp.auth_state = r.number<std::uint8_t>("auth_state", 0);
    // Falls back to port_id, which has passed its range check, but a value given here still needs
    // its own.
    rp.secure_port_id = r.number<std::uint32_t>("secure_port_id", rp.port_id);
    if (rp.secure_port_id > 0xFFFFFF) fail(file, join(r.path(), "secure_port_id"), "must be at most 0xFFFFFF");
    rp.security_association = r.flag("security_association", true);
    rp.in_summary = r.flag("in_summary", true);
    rp.summary_from = r.number<std::uint32_t>("summary_from", 1);
    if (rp.summary_from == 0) fail(file, join(r.path(), "summary_from"), "must be at least 1");
    rp.statistics = read_field_values(r, "statistics", 37);
    rp.statistics_rate = read_field_values(r, "statistics_rate", 37);
    rp.scm = read_field_values(r, "scm", 69);
    rp.scm_v2 = read_field_values(r, "scm_v2", 72);
    rp.link_speed = r.number<std::uint16_t>("link_speed", rp.link_speed);
    const auto lun_qos = read_blob(r, "lun_qos", 256, {});
    // Overwrites only as many leading entries as the description gives; with no "lun_qos" the
    // array stays as RemotePort starts it.
    std::copy(lun_qos.begin(), lun_qos.end(), rp.lun_qos.begin());
    if (rp.kind == RemoteKind::ScsiTarget) {
        read_luns(r, rp);
        // With no LUNs listed, lun_count decides: 4 makes LUNs 0 to 3, already in the order
        // find_lun needs, and at most 256 are made.
        if (rp.luns.empty())
            for (std::uint16_t n = 0; n < std::min<std::uint16_t>(rp.lun_count, 256); ++n)
                rp.luns.push_back(default_lun(rp, n));
        // The count follows the list only when the description gives none. Three listed LUNs give
        // 3, while an explicit lun_count of 10 stays 10 whatever the list holds.
        if (!r.has("lun_count")) rp.lun_count = static_cast<std::uint16_t>(rp.luns.size());
        rp.report_luns_supported = r.flag("report_luns", true);
        rp.absent_lun = read_absent_lun(r);
    } else if (rp.kind == RemoteKind::NvmeTarget) {
        read_nvme(r, rp);
    }
    r.finish();
    return rp;
}

namespace {

// One element of `target_table`: a remote port's WWPN, or an object that
// overrides some of its values or describes an entry no remote port stands
// behind.
DiscTarget read_table_entry(const json& value, const std::string& where, std::string_view file, const Port& p,
                            std::size_t position) {
    if (value.is_string()) {
        // A bare WWPN carries no other values, so it must belong to a described remote port, found
        // through the index.
        const Wwn wwpn = ObjectReader::wwn_value(value, where, file);
        const RemotePort* rp = p.remote(wwpn);
        if (rp == nullptr) fail(file, where, "no remote port has this WWPN (describe such an entry as an object)");
        return disc_target_of(*rp);
    }
    if (!value.is_object()) fail(file, where, "must be a WWPN text or a JSON object");
    ObjectReader r(value, where, file);
    const Wwn wwpn = r.wwn("wwpn");
    DiscTarget t;
    if (const RemotePort* rp = p.remote(wwpn)) {
        t = disc_target_of(*rp);
    } else {
        // With no remote port behind the entry there is no node name to fall back on, so it must
        // be given; target and loop ids can still be made from the position.
        if (!r.has("wwnn")) fail(file, join(where, "wwnn"), "missing (no remote port has this WWPN)");
        t.wwpn = wwpn;
        // The cast loses nothing, because read_target_table admits at most 65535 entries. The
        // entry at position 2 gets target id 2 and loop id 0x83.
        t.target_id = static_cast<std::uint16_t>(position);
        t.loop_id = static_cast<std::uint16_t>(0x81 + std::min<std::size_t>(position, 0x7f00));
    }
    // The object can override the node name, port id, target id and loop id. Other values such as
    // type, bus and lun_count stay those of the remote port, or the initial ones of DiscTarget.
    t.wwnn = r.wwn("wwnn", t.wwnn);
    t.port_id = r.number<std::uint32_t>("port_id", t.port_id);
    if (t.port_id > 0xFFFFFF) fail(file, join(where, "port_id"), "must be at most 0xFFFFFF");
    t.target_id = r.number<std::uint16_t>("target_id", t.target_id);
    t.loop_id = r.number<std::uint16_t>("loop_id", t.loop_id);
    r.finish();
    return t;
}

}  // namespace

// The discovered-target table: as described, else the port's targets in
// their order.
std::vector<DiscTarget> read_target_table(ObjectReader& r, const Port& p) {
    std::vector<DiscTarget> table;
    // An absent key and an empty array differ: the first lists the port's targets, the second
    // gives an empty table.
    if (!r.has("target_table")) {
        for (const RemotePort& rp : p.remote_ports)
            if (rp.is_target()) table.push_back(disc_target_of(rp));
        return table;
    }
    const json& entries = r.array("target_table", true);
    const std::string base = join(r.path(), "target_table");
    if (entries.size() > 0xFFFF) fail(r.file(), base, "holds at most 65535 entries");
    for (std::size_t i = 0; i < entries.size(); ++i)
        table.push_back(read_table_entry(entries[i], index_path(base, i), r.file(), p, i));
    return table;
}

}  // namespace description

using namespace description;

// Not the same code as the `type` word: a SCSI target is 1 here and an NVMe target 2, while the
// defaults of `type` are 2 and 1. An initiator, and any kind without a case, gives 0.
std::uint8_t RemotePort::target_type() const {
    switch (kind) {
    case RemoteKind::ScsiTarget: return 1;
    case RemoteKind::NvmeTarget: return 2;
    case RemoteKind::Initiator: break;
    }
    return 0;
}

// Gives a separate entry, so read_table_entry can override values in it without touching the
// remote port. The designated initializers must keep the order in which DiscTarget declares its
// members.
DiscTarget disc_target_of(const RemotePort& rp) {
    return {.wwnn = rp.wwnn,
            .wwpn = rp.wwpn,
            .port_id = rp.port_id,
            .type = rp.type,
            .status = rp.status,
            .bus = rp.bus,
            .target_id = rp.target_id,
            .lun_count = rp.lun_count,
            .local = rp.local,
            .target_type = rp.target_type(),
            .loop_id = rp.loop_id};
}

// Needs luns sorted by number, as read_remote leaves them. The argument is 32 bits wide and
// compared without narrowing, so 0x10001 is not mistaken for LUN 1.
const Lun* RemotePort::find_lun(std::uint32_t number) const {
    const auto it =
        std::lower_bound(luns.begin(), luns.end(), number, [](const Lun& l, std::uint32_t n) { return l.number < n; });
    // lower_bound only finds the first LUN not below the number: among 0, 3 and 7 a search for 4
    // stops at 7, so equality is tested too, after the end check.
    return it != luns.end() && it->number == number ? &*it : nullptr;
}

// Searches one by one because namespaces keep the order of the description, which need not be
// ascending.
const NvmeNamespace* RemotePort::find_namespace(std::uint32_t id) const {
    for (const NvmeNamespace& n : namespaces)
        if (n.id == id) return &n;
    return nullptr;
}

namespace {
// Each pair has a key of its own: bus 1, target 5 gives 0x10005. The bus is widened before the
// shift.
std::uint32_t scsi_address_key(std::uint16_t bus, std::uint16_t target_id) {
    return std::uint32_t{bus} << 16 | target_id;
}
}  // namespace

// Clearing first matters because emplace does not replace an existing key, so old positions would
// stay. For the same reason the first of two remote ports with one WWPN or address is the one
// found.
void Port::index_remotes() {
    remote_by_wwpn.clear();
    scsi_by_address.clear();
    for (std::size_t i = 0; i < remote_ports.size(); ++i) {
        const RemotePort& r = remote_ports[i];
        remote_by_wwpn.emplace(r.wwpn, i);
        // Only SCSI targets enter the address index, so an NVMe target or initiator with the same
        // bus and target id cannot hide one.
        if (r.kind == RemoteKind::ScsiTarget) scsi_by_address.emplace(scsi_address_key(r.bus, r.target_id), i);
    }
}

// Returns null for an unknown WWPN. The pointer leads into remote_ports and lasts only until that
// vector is changed.
const RemotePort* Port::remote(const Wwn& wwpn) const {
    const auto it = remote_by_wwpn.find(wwpn);
    return it == remote_by_wwpn.end() ? nullptr : &remote_ports[it->second];
}

const RemotePort* Port::scsi_target(std::uint16_t bus, std::uint16_t target_id) const {
    const auto it = scsi_by_address.find(scsi_address_key(bus, target_id));
    return it == scsi_by_address.end() ? nullptr : &remote_ports[it->second];
}

}  // namespace bksim
