#include "host.h"

#include "bksim/control.h"
#include "flash_layout.h"
#include "port_speeds.h"
#include "records.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

namespace bksim {
namespace {

using json = nlohmann::json;

// Texts of the driver records are 128-byte fields with a terminating zero.
constexpr std::size_t kMaxText = 127;

[[noreturn]] void fail(std::string_view file, std::string_view field, std::string_view problem) {
    std::string message(file);
    message.append(": ").append(field).append(": ").append(problem);
    throw DescriptionError(message);
}

std::string join(std::string_view path, std::string_view key) {
    if (path.empty()) return std::string(key);
    std::string out(path);
    out.append(".").append(key);
    return out;
}

std::string index_path(std::string_view path, std::size_t i) {
    return std::string(path) + "[" + std::to_string(i) + "]";
}

std::optional<std::uint64_t> parse_hex(std::string_view text) {
    if (text.size() < 3 || text.size() > 18 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X'))
        return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text.substr(2)) {
        int digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else return std::nullopt;
        value = value << 4 | static_cast<std::uint64_t>(digit);
    }
    return value;
}

// Reads one JSON object of the description; remembers the keys it was asked
// for so that finish() can reject the ones nobody knows (a misspelt
// optional field would otherwise pass unnoticed as its default).
class ObjectReader {
public:
    ObjectReader(const json& value, std::string path, std::string_view file)
        : value_(value), path_(std::move(path)), file_(file) {
        if (!value_.is_object()) fail(file_, path_.empty() ? "document" : path_, "must be a JSON object");
    }

    const std::string& path() const { return path_; }
    std::string_view file() const { return file_; }
    bool has(std::string_view key) {
        used_.emplace(key);
        return value_.contains(key);
    }

    template <typename T>
    T number(std::string_view key, std::optional<T> fallback = std::nullopt) {
        const json* v = find(key, !fallback.has_value());
        if (v == nullptr) return *fallback;
        return number_value<T>(*v, join(path_, key));
    }

    template <typename T>
    T number_value(const json& v, const std::string& where) {
        std::uint64_t value = 0;
        if (v.is_number_unsigned()) {
            value = v.get<std::uint64_t>();
        } else if (v.is_number_integer()) {
            fail(file_, where, "must not be negative");
        } else if (v.is_string()) {
            const auto parsed = parse_hex(v.get_ref<const std::string&>());
            if (!parsed) fail(file_, where, "must be a number or a \"0x...\" hexadecimal text");
            value = *parsed;
        } else {
            fail(file_, where, "must be a number or a \"0x...\" hexadecimal text");
        }
        if (value > std::numeric_limits<T>::max())
            fail(file_, where, "must be at most " + std::to_string(std::numeric_limits<T>::max()));
        return static_cast<T>(value);
    }

    // `limit`: texts that do not fill a 128-byte driver field (a SCSI page)
    // may be longer.
    std::string text(std::string_view key, std::optional<std::string> fallback = std::nullopt,
                     std::size_t limit = kMaxText) {
        const json* v = find(key, !fallback.has_value());
        if (v == nullptr) return *fallback;
        if (!v->is_string()) fail(file_, join(path_, key), "must be a text");
        const std::string& s = v->get_ref<const std::string&>();
        if (s.size() > limit)
            fail(file_, join(path_, key), "must be at most " + std::to_string(limit) + " bytes long");
        // A NUL would end the driver's zero-terminated field early: what the
        // library reads would not be what the description says.
        const auto control = std::find_if(s.begin(), s.end(), [](char c) {
            const auto byte = static_cast<unsigned char>(c);
            return byte < 0x20 || byte == 0x7F;
        });
        if (control != s.end()) {
            char problem[64];
            std::snprintf(problem, sizeof problem, "must not hold control characters (byte %zu is 0x%02x)",
                          static_cast<std::size_t>(control - s.begin()), static_cast<unsigned char>(*control));
            fail(file_, join(path_, key), problem);
        }
        return s;
    }

    // A required WWN (find() throws when it is missing).
    Wwn wwn(std::string_view key) { return wwn_value(*find(key, true), join(path_, key), file_); }

    Wwn wwn(std::string_view key, const Wwn& fallback) {
        const json* v = find(key, false);
        return v == nullptr ? fallback : wwn_value(*v, join(path_, key), file_);
    }

    static Wwn wwn_value(const json& v, const std::string& where, std::string_view file) {
        std::optional<Wwn> parsed;
        if (v.is_string()) parsed = parse_wwn(v.get_ref<const std::string&>());
        if (!parsed) fail(file, where, "must be a WWN text like \"20:00:00:1e:6b:00:00:01\"");
        return *parsed;
    }

    bool flag(std::string_view key, bool fallback) {
        const json* v = find(key, false);
        if (v == nullptr) return fallback;
        if (!v->is_boolean()) fail(file_, join(path_, key), "must be true or false");
        return v->get<bool>();
    }

    // Fixed bytes given as a text of hexadecimal digit pairs.
    template <std::size_t N>
    std::array<std::uint8_t, N> hex_bytes(std::string_view key) {
        std::array<std::uint8_t, N> out{};
        const json* v = find(key, false);
        if (v == nullptr) return out;
        const std::string where = join(path_, key);
        if (!v->is_string() || v->get_ref<const std::string&>().size() != 2 * N)
            fail(file_, where, "must be a text of " + std::to_string(2 * N) + " hexadecimal digits");
        const std::string& t = v->get_ref<const std::string&>();
        for (std::size_t i = 0; i < N; ++i) {
            const auto byte = parse_hex("0x" + t.substr(2 * i, 2));
            if (!byte) fail(file_, where, "must be a text of " + std::to_string(2 * N) + " hexadecimal digits");
            out[i] = static_cast<std::uint8_t>(*byte);
        }
        return out;
    }

    // Four version bytes, given as an array of up to four numbers.
    Version4 version4(std::string_view key) {
        const json* v = find(key, false);
        Version4 out{};
        if (v == nullptr) return out;
        const std::string where = join(path_, key);
        if (!v->is_array() || v->size() > 4) fail(file_, where, "must be an array of at most 4 numbers");
        for (std::size_t i = 0; i < v->size(); ++i) out[i] = number_value<std::uint8_t>((*v)[i], index_path(where, i));
        return out;
    }

    // The array under `key`; an absent optional array reads as empty.
    const json& array(std::string_view key, bool required) {
        static const json kEmpty = json::array();
        const json* v = find(key, required);
        if (v == nullptr) return kEmpty;
        if (!v->is_array()) fail(file_, join(path_, key), "must be an array");
        return *v;
    }

    // A present field as it is (check has() first).
    const json& raw(std::string_view key) { return *find(key, true); }

    const json* object(std::string_view key) {
        const json* v = find(key, false);
        if (v != nullptr && !v->is_object()) fail(file_, join(path_, key), "must be a JSON object");
        return v;
    }

    void finish() const {
        for (const auto& item : value_.items())
            if (!used_.contains(item.key())) fail(file_, join(path_, item.key()), "unknown field");
    }

private:
    const json* find(std::string_view key, bool required) {
        used_.emplace(key);
        const auto it = value_.find(key);
        if (it == value_.end()) {
            if (required) fail(file_, join(path_, key), "missing");
            return nullptr;
        }
        return &*it;
    }

    const json& value_;
    std::string path_;
    std::string_view file_;
    std::set<std::string, std::less<>> used_;
};

DriverInfo read_driver(const json* value, std::string_view file) {
    DriverInfo d;
    const json empty = json::object();
    ObjectReader r(value != nullptr ? *value : empty, "driver", file);
    d.version = r.text("version", "2.1.90.0");
    d.num_of_bus = r.number<std::uint16_t>("num_of_bus", 1);
    d.targets_per_bus = r.number<std::uint16_t>("targets_per_bus", 256);
    d.luns_per_target = r.number<std::uint16_t>("luns_per_target", 256);
    d.max_transfer_len = r.number<std::uint32_t>("max_transfer_len", 0x100000);
    d.max_data_segments = r.number<std::uint32_t>("max_data_segments", 128);
    d.dma_bit_addresses = r.number<std::uint16_t>("dma_bit_addresses", 64);
    d.io_map_type = r.number<std::uint16_t>("io_map_type", 0);
    d.attrib = r.number<std::uint32_t>("attrib", 0);
    const json& flags = r.array("internal_flags", false);
    if (flags.size() > 4) fail(file, "driver.internal_flags", "must be an array of at most 4 numbers");
    for (std::size_t i = 0; i < flags.size(); ++i)
        d.internal_flags[i] = r.number_value<std::uint32_t>(flags[i], index_path("driver.internal_flags", i));
    r.finish();
    return d;
}

// "a.b.c" at the start of the running firmware version text: the three
// numbers the firmware query reports.
Version4 firmware_numbers(std::string_view text, std::string_view file, const std::string& where) {
    Version4 out{};
    std::size_t at = 0;
    for (int part = 0; part < 3; ++part) {
        if (part > 0) {
            if (at >= text.size() || text[at] != '.') fail(file, where, "must start with \"a.b.c\" version numbers");
            ++at;
        }
        unsigned value = 0;
        const std::size_t start = at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9' && value <= 255)
            value = value * 10 + static_cast<unsigned>(text[at++] - '0');
        if (at == start || value > 255)
            fail(file, where, "must start with \"a.b.c\" version numbers of at most 255");
        out[static_cast<std::size_t>(part)] = static_cast<std::uint8_t>(value);
    }
    return out;
}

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
    for (std::size_t i = 4; i < 8; ++i) {
        lun.serial.push_back(kHex[rp.wwpn[i] >> 4]);
        lun.serial.push_back(kHex[rp.wwpn[i] & 0xF]);
    }
    lun.serial += "L" + std::to_string(number);
    lun.blocks = 0x200000;
    lun.block_size = 512;
    return lun;
}

std::optional<std::vector<std::uint8_t>> decode_hex(std::string_view text);

// The unit serial number page's length is one byte.
constexpr std::size_t kMaxLunSerial = 255;
// The device identification page's designator length is one byte; 64 bytes
// is already more than the library's 64-byte page read takes whole.
constexpr std::size_t kMaxWwuln = 64;

std::vector<std::uint8_t> read_wwuln(ObjectReader& l) {
    if (!l.has("wwuln")) return {};
    const json& v = l.raw("wwuln");
    const std::string where = join(l.path(), "wwuln");
    std::optional<std::vector<std::uint8_t>> bytes;
    if (v.is_string()) bytes = decode_hex(v.get_ref<const std::string&>());
    if (!bytes || bytes->empty() || bytes->size() > kMaxWwuln)
        fail(l.file(), where, "must be a text of 1 to 64 hexadecimal digit pairs");
    return *bytes;
}

Lun read_lun_object(ObjectReader& l, const RemotePort& rp) {
    Lun lun = default_lun(rp, l.number<std::uint16_t>("lun"));
    lun.qualifier = l.number<std::uint8_t>("qualifier", 0);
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
        if (lun.vendor.size() > 8 || lun.product.size() > 16 || lun.revision.size() > 4)
            fail(r.file(), where, "INQUIRY texts hold 8, 16 and 4 bytes");
        if (!seen.insert(lun.number).second) fail(r.file(), where, "LUN listed twice");
        rp.luns.push_back(std::move(lun));
    }
    std::sort(rp.luns.begin(), rp.luns.end(), [](const Lun& a, const Lun& b) { return a.number < b.number; });
}

AbsentLun read_absent_lun(ObjectReader& r) {
    const std::string mode = r.text("absent_lun", "no_unit");
    if (mode == "not_connected") return AbsentLun::NotConnected;
    if (mode == "no_unit") return AbsentLun::NoUnit;
    if (mode == "fail") return AbsentLun::Fail;
    fail(r.file(), join(r.path(), "absent_lun"), "must be \"not_connected\", \"no_unit\" or \"fail\"");
}

void read_nvme(ObjectReader& r, RemotePort& rp) {
    const json& ctrls = r.array("controllers", false);
    for (std::size_t i = 0; i < ctrls.size(); ++i) {
        ObjectReader c(ctrls[i], index_path(join(r.path(), "controllers"), i), r.file());
        NvmeController ctrl;
        ctrl.id = c.number<std::uint16_t>("id");
        if (ctrl.id == 0) fail(r.file(), join(c.path(), "id"), "must not be 0 (an empty slot)");
        const json& qids = c.array("queue_ids", false);
        std::set<std::uint16_t> q;
        for (std::size_t k = 0; k < qids.size(); ++k)
            q.insert(c.number_value<std::uint16_t>(qids[k], index_path(join(c.path(), "queue_ids"), k)));
        if (qids.empty()) q = {0, 1, 2, 3};
        ctrl.queue_ids.assign(q.begin(), q.end());
        c.finish();
        rp.controllers.push_back(std::move(ctrl));
    }
    if (ctrls.empty()) rp.controllers.push_back({1, {0, 1, 2, 3}});

    NvmeIdentity& id = rp.identity;
    id.vendor = 0x1E6B;
    id.subvendor = 0x1E6B;
    id.serial = "SN" + format_wwn(rp.wwpn).substr(12);
    id.model = "Brenik NVMe Array";
    id.fw_revision = "1.0";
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
        if (ns.id == 0 || ns.id == 0xFFFFFFFF) fail(r.file(), join(n.path(), "id"), "must be 1 to 0xFFFFFFFE");
        if (!seen.insert(ns.id).second) fail(r.file(), join(n.path(), "id"), "namespace listed twice");
        ns.nsze = n.number<std::uint64_t>("nsze", 0x200000);
        ns.ncap = n.number<std::uint64_t>("ncap", ns.nsze);
        ns.nuse = n.number<std::uint64_t>("nuse", ns.nsze);
        ns.flbas = n.number<std::uint8_t>("flbas", 0);
        const json& lbads = n.array("lbads", false);
        if (lbads.size() > 64) fail(r.file(), join(n.path(), "lbads"), "holds at most 64 formats");
        for (std::size_t k = 0; k < lbads.size(); ++k)
            ns.lbads.push_back(n.number_value<std::uint8_t>(lbads[k], index_path(join(n.path(), "lbads"), k)));
        if (ns.lbads.empty()) ns.lbads.push_back(9);
        n.finish();
        rp.namespaces.push_back(std::move(ns));
    }
    if (nss.empty())
        for (std::uint32_t k = 1; k <= std::max<std::uint32_t>(rp.lun_count, 1); ++k)
            rp.namespaces.push_back({k, 0x200000, 0x200000, 0x200000, 0, {9}});
}

// A counter object: keys are fields of the callback's record layout (at most
// 8 bytes wide; never the record frame or the remote port's name), values
// numbers that fit the field.
FieldValues read_field_values(ObjectReader& r, std::string_view key, std::uint64_t callback_id,
                              FieldValues values = {}) {
    const json* v = r.object(key);
    if (v == nullptr) return values;
    const records::Layout* layout = records::fc_layout(callback_id);
    const std::string where = join(r.path(), key);
    for (const auto& item : v->items()) {
        const std::string field_path = join(where, item.key());
        const records::Field* f = records::find_field(*layout, item.key());
        if (f == nullptr || f->size > 8 || item.key() == "host_no" || item.key() == "status" ||
            item.key() == "detailstatus" || item.key() == "wwpn" || item.key() == "WWPN" ||
            item.key() == "sub_code")
            fail(r.file(), field_path, "not a counter of " + std::string(layout->name));
        const std::uint64_t value = r.number_value<std::uint64_t>(item.value(), field_path);
        if (f->size < 8 && value >> (8 * f->size) != 0)
            fail(r.file(), field_path, "must fit in " + std::to_string(f->size) + " bytes");
        values[item.key()] = value;
    }
    return values;
}

// The largest VPD place of any adapter (the 1024-byte region 0x81).
constexpr std::size_t kRawVpdMax = 1024;

// Raw bytes given as a hexadecimal text of at most `limit` bytes, else the
// fallback.
std::vector<std::uint8_t> read_blob(ObjectReader& r, std::string_view key, std::size_t limit,
                                    std::vector<std::uint8_t> fallback) {
    const json* v = r.has(key) ? &r.raw(key) : nullptr;
    if (v == nullptr) return fallback;
    const std::string where = join(r.path(), key);
    std::optional<std::vector<std::uint8_t>> bytes;
    if (v->is_string()) bytes = decode_hex(v->get_ref<const std::string&>());
    if (!bytes) fail(r.file(), where, "must be a text of hexadecimal digit pairs");
    if (bytes->size() > limit) fail(r.file(), where, "holds at most " + std::to_string(limit) + " bytes");
    return *bytes;
}

// Default firmware-defined contents: distinct, non-zero bytes.
std::vector<std::uint8_t> pattern(std::size_t size, std::uint8_t offset) {
    std::vector<std::uint8_t> out(size);
    for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>(i % 251 + 1 + offset);
    return out;
}

DportResult read_dport(ObjectReader& parent, std::string_view key, std::size_t result_size,
                       std::vector<std::uint8_t> default_result) {
    DportResult d;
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

constexpr std::uint32_t kFceTraceMax = 262144;

PortDiagnostics read_diagnostics(ObjectReader& r) {
    PortDiagnostics d;
    d.statistics = read_field_values(r, "statistics", 37);
    d.scm = read_field_values(r, "scm", 68);
    d.scm_v2 = read_field_values(r, "scm_v2", 71);
    d.temperature = read_field_values(r, "temperature", 39, {{"IntTemp", 45}, {"FracTemp", 25}});
    d.private_stats = read_blob(r, "private_stats", 512, pattern(512, 0));
    d.private_link_stats = read_blob(r, "private_link_stats", 512, pattern(512, 0x10));
    d.private_fec_stats = read_blob(r, "private_fec_stats", 512, pattern(512, 0x20));
    d.loopback = read_loopback(r);
    std::vector<std::uint8_t> v1(64), v2(1024);
    for (std::size_t i = 0; i < v1.size(); ++i) v1[i] = static_cast<std::uint8_t>(0x40 + i);
    for (std::size_t i = 0; i < v2.size(); ++i) v2[i] = static_cast<std::uint8_t>((i & 0xFF) ^ 0x5A);
    d.dport = read_dport(r, "dport", 64, std::move(v1));
    d.dport_v2 = read_dport(r, "dport_v2", 1024, std::move(v2));
    std::vector<std::uint8_t> serdes(4096);
    for (std::size_t i = 0; i < serdes.size(); ++i) serdes[i] = static_cast<std::uint8_t>(i * 3);
    d.serdes_params = read_blob(r, "serdes_params", 4096, std::move(serdes));
    d.fce_trace_length = r.number<std::uint32_t>("fce_trace_length", 0x20000);
    if (d.fce_trace_length > kFceTraceMax)
        fail(r.file(), join(r.path(), "fce_trace_length"), "must be at most 262144");
    d.beacon_state = r.number<std::uint32_t>("beacon_state", 0);
    return d;
}

// ---- Port services ----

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
    for (std::size_t i = 4; i < 8; ++i) {
        serial += kHex[p.wwpn[i] >> 4];
        serial += kHex[p.wwpn[i] & 0xF];
    }
    put_page_text(page, 68, 16, serial);
    return page;
}

std::vector<std::uint8_t> page_of(std::vector<std::uint8_t> bytes, std::size_t size) {
    bytes.resize(size, 0);
    return bytes;
}

constexpr std::uint32_t kMaxDumpSize = 0x4000000;

std::optional<FirmwareDump> read_dump(ObjectReader& parent) {
    const json* v = parent.object("fw_dump");
    if (v == nullptr) return std::nullopt;
    ObjectReader r(*v, join(parent.path(), "fw_dump"), parent.file());
    FirmwareDump d;
    d.size = r.number<std::uint32_t>("size");
    if (d.size == 0 || d.size > kMaxDumpSize)
        fail(r.file(), join(r.path(), "size"), "must be 1 to 0x4000000");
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
    c.mac = {0x0E, 0xFC, 0x00, static_cast<std::uint8_t>(p.port_id >> 16), static_cast<std::uint8_t>(p.port_id >> 8),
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
    if (r.has("mac")) c.mac = r.hex_bytes<6>("mac");
    c.fabric_param = r.number<std::uint16_t>("fabric_param", 0);
    c.dcbx = page_of(read_blob(r, "dcbx", 4096, c.dcbx), 4096);
    c.xgmac = page_of(read_blob(r, "xgmac", 4096, c.xgmac), 4096);
    r.finish();
    return c;
}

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
    for (std::size_t i = 0; i < a2.size(); ++i) a2[i] = static_cast<std::uint8_t>(i ^ 0xA2);
    s.sfp_a2 = page_of(read_blob(r, "sfp_a2", 256, std::move(a2)), 256);
    s.dump = read_dump(r);
    s.bbcr = read_bbcr(r);
    s.edc = read_edc(r);
    s.cna = read_cna(r, p);
    return s;
}

RemotePort read_remote(const json& value, std::string path, std::string_view file, std::size_t index,
                       std::uint16_t target_number) {
    ObjectReader r(value, std::move(path), file);
    RemotePort rp;
    rp.wwnn = r.wwn("wwnn");
    rp.wwpn = r.wwn("wwpn");
    rp.kind = read_kind(r);
    rp.port_id = r.number<std::uint32_t>("port_id", 0);
    if (rp.port_id > 0xFFFFFF) fail(file, join(r.path(), "port_id"), "must be at most 0xFFFFFF");
    const bool fabric = (rp.port_id >> 16) != 0;
    rp.bus = r.number<std::uint16_t>("bus", 0);
    rp.target_id = r.number<std::uint16_t>("target_id", rp.is_target() ? target_number : 0);
    rp.loop_id = r.number<std::uint16_t>("loop_id", static_cast<std::uint16_t>(0x81 + std::min<std::size_t>(index, 0x7f00)));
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
    rp.secure_port_id = r.number<std::uint32_t>("secure_port_id", rp.port_id);
    if (rp.secure_port_id > 0xFFFFFF) fail(file, join(r.path(), "secure_port_id"), "must be at most 0xFFFFFF");
    rp.security_association = r.flag("security_association", true);
    rp.in_summary = r.flag("in_summary", true);
    rp.summary_from = r.number<std::uint32_t>("summary_from", 1);
    if (rp.summary_from == 0) fail(file, join(r.path(), "summary_from"), "must be at least 1");
    rp.statistics = read_field_values(r, "statistics", 37);
    rp.scm = read_field_values(r, "scm", 69);
    rp.scm_v2 = read_field_values(r, "scm_v2", 72);
    rp.link_speed = r.number<std::uint16_t>("link_speed", rp.link_speed);
    const auto lun_qos = read_blob(r, "lun_qos", 256, {});
    std::copy(lun_qos.begin(), lun_qos.end(), rp.lun_qos.begin());
    if (rp.kind == RemoteKind::ScsiTarget) {
        read_luns(r, rp);
        if (rp.luns.empty())
            for (std::uint16_t n = 0; n < std::min<std::uint16_t>(rp.lun_count, 256); ++n)
                rp.luns.push_back(default_lun(rp, n));
        if (!r.has("lun_count")) rp.lun_count = static_cast<std::uint16_t>(rp.luns.size());
        rp.report_luns_supported = r.flag("report_luns", true);
        rp.absent_lun = read_absent_lun(r);
    } else if (rp.kind == RemoteKind::NvmeTarget) {
        read_nvme(r, rp);
    }
    r.finish();
    return rp;
}

// One element of `target_table`: a remote port's WWPN, or an object that
// overrides some of its values or describes an entry no remote port stands
// behind.
DiscTarget read_table_entry(const json& value, const std::string& where, std::string_view file, const Port& p,
                            std::size_t position) {
    if (value.is_string()) {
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
        if (!r.has("wwnn")) fail(file, join(where, "wwnn"), "missing (no remote port has this WWPN)");
        t.wwpn = wwpn;
        t.target_id = static_cast<std::uint16_t>(position);
        t.loop_id = static_cast<std::uint16_t>(0x81 + std::min<std::size_t>(position, 0x7f00));
    }
    t.wwnn = r.wwn("wwnn", t.wwnn);
    t.port_id = r.number<std::uint32_t>("port_id", t.port_id);
    if (t.port_id > 0xFFFFFF) fail(file, join(where, "port_id"), "must be at most 0xFFFFFF");
    t.target_id = r.number<std::uint16_t>("target_id", t.target_id);
    t.loop_id = r.number<std::uint16_t>("loop_id", t.loop_id);
    r.finish();
    return t;
}

// The discovered-target table: as described, else the port's targets in
// their order.
std::vector<DiscTarget> read_target_table(ObjectReader& r, const Port& p) {
    std::vector<DiscTarget> table;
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

// `speeds`: what the port reports when its description gives no speeds.
Port read_port(const json& value, std::string path, std::string_view file, const PortSpeeds& speeds) {
    ObjectReader r(value, std::move(path), file);
    Port p;
    p.host_no = r.number<std::uint64_t>("host_no");
    p.wwnn = r.wwn("wwnn");
    p.wwpn = r.wwn("wwpn");
    p.port_id = r.number<std::uint32_t>("port_id");
    if (p.port_id > 0xFFFFFF) fail(file, join(r.path(), "port_id"), "must be at most 0xFFFFFF");
    p.interface_type = r.number<std::uint16_t>("interface_type", 1);
    p.vp_id = p.interface_type == 3 ? r.number<std::uint16_t>("vp_id") : r.number<std::uint16_t>("vp_id", 0);
    p.port_type = r.number<std::uint16_t>("port_type", 1);
    p.port_state = r.number<std::uint16_t>("port_state", 0);
    p.topology = r.number<std::uint16_t>("topology", 2);
    p.disc_port_name_type = r.number<std::uint16_t>("disc_port_name_type", 0);
    p.supported_fc4_types = r.number<std::uint8_t>("supported_fc4_types", 0x01);
    p.active_fc4_types = r.number<std::uint8_t>("active_fc4_types", 0x01);
    p.fabric_name = r.wwn("fabric_name", Wwn{});
    p.supported_speed = r.number<std::uint32_t>("supported_speed", speeds.supported);
    p.speed = r.number<std::uint32_t>("speed", speeds.speed);
    p.os_device_name = r.number<std::uint32_t>("os_device_name", 0);
    p.link_state1 = r.number<std::uint16_t>("link_state1", 1);
    p.link_state2 = r.number<std::uint16_t>("link_state2", 1);
    p.link_state3 = r.number<std::uint16_t>("link_state3", 1);
    p.link_state6 = r.number<std::uint16_t>("link_state6", 1);
    if (r.has("attrib")) p.attrib = r.number<std::uint32_t>("attrib");
    p.diag = read_diagnostics(r);
    p.services = read_services(r, p);
    const json& remotes = r.array("remote_ports", false);
    std::uint16_t targets = 0;
    for (std::size_t i = 0; i < remotes.size(); ++i) {
        RemotePort rp = read_remote(remotes[i], index_path(join(r.path(), "remote_ports"), i), file, i, targets);
        if (rp.is_target()) ++targets;
        p.remote_ports.push_back(std::move(rp));
    }
    p.index_remotes();
    p.target_table = read_target_table(r, p);
    r.finish();
    return p;
}

// The 512-byte NVRAM image the `nvram` generator makes for a function.
constexpr std::size_t kNvramImageSize = 512;

// A function's `nvram` changes: `patch`, byte runs laid over the image at
// their offsets, and `checksum`, "valid" (default) or "bad".
void read_nvram_changes(const json& value, std::string path, std::string_view file,
                        std::vector<PciFunction::NvramPatch>& patches, bool& bad_checksum) {
    ObjectReader r(value, std::move(path), file);
    const json& patch = r.array("patch", false);
    for (std::size_t i = 0; i < patch.size(); ++i) {
        ObjectReader p(patch[i], index_path(join(r.path(), "patch"), i), file);
        PciFunction::NvramPatch change;
        change.offset = p.number<std::uint16_t>("offset");
        const std::string where = join(p.path(), "hex");
        const json& hex = p.raw("hex");
        std::optional<std::vector<std::uint8_t>> bytes;
        if (hex.is_string()) bytes = decode_hex(hex.get_ref<const std::string&>());
        if (!bytes || bytes->empty()) fail(file, where, "must be a text of 1 or more hexadecimal digit pairs");
        change.bytes = std::move(*bytes);
        if (change.offset >= kNvramImageSize)
            fail(file, join(p.path(), "offset"), "must be below 512, the NVRAM image size");
        if (change.offset + change.bytes.size() > kNvramImageSize)
            fail(file, where, "reaches past the 512-byte NVRAM image");
        p.finish();
        patches.push_back(std::move(change));
    }
    if (r.has("checksum")) {
        const std::string checksum = r.text("checksum");
        if (checksum != "valid" && checksum != "bad")
            fail(file, join(r.path(), "checksum"), "must be \"valid\" or \"bad\"");
        bad_checksum = checksum == "bad";
    }
    r.finish();
}

// A function's FC-NVMe boot drives: at most eight, each drive number once.
constexpr std::size_t kNvmeBootDrives = 8;

std::vector<PciFunction::NvmeBootDrive> read_nvme_boot_drives(const json& list, const std::string& path,
                                                                std::string_view file) {
    if (list.size() > kNvmeBootDrives) fail(file, path, "holds at most 8 drives");
    std::vector<PciFunction::NvmeBootDrive> drives;
    std::array<bool, kNvmeBootDrives> taken{};
    for (std::size_t i = 0; i < list.size(); ++i) {
        ObjectReader d(list[i], index_path(path, i), file);
        PciFunction::NvmeBootDrive drive;
        drive.drive = d.number<std::uint8_t>("drive", static_cast<std::uint8_t>(i));
        if (drive.drive >= kNvmeBootDrives) fail(file, join(d.path(), "drive"), "must be 0 to 7");
        if (taken[drive.drive]) fail(file, join(d.path(), "drive"), "this drive number is listed twice");
        taken[drive.drive] = true;
        drive.port_name = d.wwn("port_name");
        drive.node_name = d.wwn("node_name");
        drive.namespace_id = d.number<std::uint32_t>("namespace_id", drive.namespace_id);
        drive.controller_id = d.number<std::uint16_t>("controller_id", drive.controller_id);
        drive.flags = d.number<std::uint8_t>("flags", drive.flags);
        drive.subsystem_nqn = d.text("subsystem_nqn", "");
        d.finish();
        drives.push_back(std::move(drive));
    }
    return drives;
}

struct FunctionRead {
    PciFunction function;
    bool port_num_given = false;
    std::vector<Port> ports;
};

FunctionRead read_function(const json& value, std::string path, std::string_view file, const PortSpeeds& speeds) {
    ObjectReader r(value, std::move(path), file);
    FunctionRead out;
    PciFunction& f = out.function;
    f.domain = r.number<std::uint16_t>("domain", 0);
    f.bus = r.number<std::uint16_t>("bus");
    f.device = r.number<std::uint16_t>("device");
    if (f.device > 31) fail(file, join(r.path(), "device"), "must be at most 31");
    f.function = r.number<std::uint16_t>("function");
    if (f.function > 7) fail(file, join(r.path(), "function"), "must be at most 7");
    f.slot = r.number<std::uint16_t>("slot", 0);
    f.io_addr = r.number<std::uint32_t>("io_addr", 0);
    f.io_addr_len = r.number<std::uint32_t>("io_addr_len", 0);
    f.mem_addr = r.number<std::uint32_t>("mem_addr", 0);
    f.mem_addr_len = r.number<std::uint32_t>("mem_addr_len", 0);
    f.chip_revision = r.number<std::uint16_t>("chip_revision", 0);
    f.interrupt_level = r.number<std::uint16_t>("interrupt_level", 0);
    f.pcie_link_cap = r.number<std::uint32_t>("pcie_link_cap", 0);
    f.pcie_link_stat = r.number<std::uint16_t>("pcie_link_stat", 0);
    f.flash_block_size = r.number<std::uint32_t>("flash_block_size", 0x10000);
    out.port_num_given = r.has("port_num");
    f.port_num = r.number<std::uint32_t>("port_num", 0);
    if (const json* nvram = r.object("nvram"))
        read_nvram_changes(*nvram, join(r.path(), "nvram"), file, f.nvram_patch, f.nvram_bad_checksum);
    if (const json* defaults = r.object("nvram_default"))
        read_nvram_changes(*defaults, join(r.path(), "nvram_default"), file, f.nvram_default_patch,
                           f.nvram_default_bad_checksum);
    if (r.has("nvme_boot_drives"))
        f.nvme_boot_drives = read_nvme_boot_drives(r.array("nvme_boot_drives", true),
                                                   join(r.path(), "nvme_boot_drives"), file);
    const json& ports = r.array("ports", false);
    for (std::size_t i = 0; i < ports.size(); ++i)
        out.ports.push_back(read_port(ports[i], index_path(join(r.path(), "ports"), i), file, speeds));
    r.finish();
    return out;
}

// Up to `count` numbers into the first bytes of a version.
Version4 small_version(ObjectReader& r, std::string_view key, std::size_t count, Version4 fallback) {
    if (!r.has(key)) return fallback;
    const Version4 v = r.version4(key);
    for (std::size_t i = count; i < v.size(); ++i)
        if (v[i] != 0) fail(r.file(), join(r.path(), key), "must be an array of at most " + std::to_string(count) + " numbers");
    return v;
}

// An on/off setting of up to four ports: an array of 0 and 1, port 1 first.
std::array<std::uint8_t, 4> port_switches(ObjectReader& r, std::string_view key, std::array<std::uint8_t, 4> fallback) {
    if (!r.has(key)) return fallback;
    const json& v = r.raw(key);
    const std::string where = join(r.path(), key);
    if (!v.is_array() || v.size() > 4) fail(r.file(), where, "must be an array of at most 4 numbers, 0 or 1");
    std::array<std::uint8_t, 4> out{};
    for (std::size_t i = 0; i < v.size(); ++i) {
        out[i] = r.number_value<std::uint8_t>(v[i], index_path(where, i));
        if (out[i] > 1) fail(r.file(), index_path(where, i), "must be 0 or 1");
    }
    return out;
}

// The BB credit recovery settings of up to four ports, port 1 first.
std::vector<FlashSpec::BbCredit> read_bb_credits(ObjectReader& r) {
    std::vector<FlashSpec::BbCredit> out;
    const json& ports = r.array("bbcr", false);
    if (ports.size() > 4) fail(r.file(), join(r.path(), "bbcr"), "must list at most 4 ports");
    for (std::size_t i = 0; i < ports.size(); ++i) {
        ObjectReader p(ports[i], index_path(join(r.path(), "bbcr"), i), r.file());
        FlashSpec::BbCredit c;
        c.enable = p.flag("enable", false);
        c.count = p.number<std::uint8_t>("count", std::uint8_t{0});
        if (c.count > 15) fail(r.file(), join(p.path(), "count"), "must be at most 15");
        p.finish();
        out.push_back(c);
    }
    return out;
}

// The DCBX settings of up to four ports; every key is optional (0).
std::vector<FlashSpec::Dcbx> read_dcbx(ObjectReader& r) {
    std::vector<FlashSpec::Dcbx> out;
    const json& ports = r.array("dcbx", false);
    if (ports.size() > 4) fail(r.file(), join(r.path(), "dcbx"), "must list at most 4 ports");
    for (std::size_t i = 0; i < ports.size(); ++i) {
        ObjectReader p(ports[i], index_path(join(r.path(), "dcbx"), i), r.file());
        FlashSpec::Dcbx d;
        const auto bit = [&p](std::string_view key) {
            const auto v = p.number<std::uint8_t>(key, std::uint8_t{0});
            if (v > 1) fail(p.file(), join(p.path(), key), "must be 0 or 1");
            return v;
        };
        d.enable = bit("enable");
        d.willing = bit("willing");
        d.pause = p.number<std::uint8_t>("pause", std::uint8_t{0});
        if (d.pause > 2) fail(p.file(), join(p.path(), "pause"), "must be 0, 1 or 2");
        d.cos_mask = p.number<std::uint8_t>("cos_mask", std::uint8_t{0});
        d.strict_mode = bit("strict_mode");
        d.san_bw = p.number<std::uint8_t>("san_bw", std::uint8_t{0});
        if (d.san_bw > 100) fail(p.file(), join(p.path(), "san_bw"), "must be at most 100");
        d.san_refresh = bit("san_refresh");
        d.lan_refresh = bit("lan_refresh");
        d.fcoe_priority = p.number<std::uint8_t>("fcoe_priority", std::uint8_t{0});
        d.iscsi_priority = p.number<std::uint8_t>("iscsi_priority", std::uint8_t{0});
        if (p.has("group_bw")) {
            const json& v = p.raw("group_bw");
            const std::string where = join(p.path(), "group_bw");
            if (!v.is_array() || v.size() > 8) fail(p.file(), where, "must be an array of at most 8 numbers");
            for (std::size_t g = 0; g < v.size(); ++g)
                d.group_bw[g] = p.number_value<std::uint8_t>(v[g], index_path(where, g));
        }
        p.finish();
        out.push_back(d);
    }
    return out;
}

// The board configuration's MAC table: up to 16 entries, each a text of
// six hexadecimal pairs joined by ':' or '-', or an array of six numbers.
std::vector<std::array<std::uint8_t, 6>> read_macs(ObjectReader& r) {
    std::vector<std::array<std::uint8_t, 6>> out;
    if (!r.has("macs")) return out;
    const json& list = r.raw("macs");
    const std::string where = join(r.path(), "macs");
    if (!list.is_array() || list.size() > 16) fail(r.file(), where, "must be a list of at most 16 MAC addresses");
    static const std::string kShape = "must be a MAC address: \"xx:xx:xx:xx:xx:xx\" or an array of six numbers 0-255";
    for (std::size_t i = 0; i < list.size(); ++i) {
        const json& v = list[i];
        const std::string at = index_path(where, i);
        std::array<std::uint8_t, 6> mac{};
        if (v.is_array()) {
            if (v.size() != 6) fail(r.file(), at, kShape);
            for (std::size_t k = 0; k < 6; ++k) mac[k] = r.number_value<std::uint8_t>(v[k], index_path(at, k));
        } else if (v.is_string()) {
            const std::string& t = v.get_ref<const std::string&>();
            if (t.size() != 17) fail(r.file(), at, kShape);
            for (std::size_t k = 0; k < 6; ++k) {
                if (k > 0 && t[3 * k - 1] != ':' && t[3 * k - 1] != '-') fail(r.file(), at, kShape);
                const auto byte = parse_hex("0x" + t.substr(3 * k, 2));
                if (!byte) fail(r.file(), at, kShape);
                mac[k] = static_cast<std::uint8_t>(*byte);
            }
        } else {
            fail(r.file(), at, kShape);
        }
        out.push_back(mac);
    }
    return out;
}

// "a.b" at the start of a boot-code version text; [1, 0] otherwise.
Version4 bootcode_numbers(std::string_view text) {
    Version4 out{1, 0, 0, 0};
    unsigned major = 0, minor = 0;
    std::size_t at = 0;
    const auto digits = [&](unsigned& v) {
        const std::size_t start = at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9' && v <= 255) v = v * 10 + unsigned(text[at++] - '0');
        return at > start && v <= 255;
    };
    if (!digits(major) || at >= text.size() || text[at] != '.') return out;
    ++at;
    if (!digits(minor)) return out;
    out[0] = static_cast<std::uint8_t>(major);
    out[1] = static_cast<std::uint8_t>(minor);
    return out;
}

std::optional<std::vector<std::uint8_t>> decode_hex(std::string_view text) {
    if (text.size() % 2 != 0) return std::nullopt;
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const auto byte = parse_hex(std::string("0x") + std::string(text.substr(i, 2)));
        if (!byte) return std::nullopt;
        out.push_back(static_cast<std::uint8_t>(*byte));
    }
    return out;
}

std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
    std::vector<std::uint8_t> out;
    std::uint32_t acc = 0;
    int bits = 0;
    std::size_t padding = 0;
    for (const char c : text) {
        int v;
        if (c >= 'A' && c <= 'Z') v = c - 'A';
        else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
        else if (c >= '0' && c <= '9') v = c - '0' + 52;
        else if (c == '+') v = 62;
        else if (c == '/') v = 63;
        else if (c == '=') { ++padding; continue; }
        else return std::nullopt;
        if (padding != 0) return std::nullopt;  // data after padding
        acc = (acc << 6) | static_cast<std::uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<std::uint8_t>(acc >> bits));
        }
    }
    if (padding > 2 || (text.size() % 4) != 0) return std::nullopt;
    return out;
}

RegionContents read_contents(const json& v, const std::string& where, std::string_view file) {
    RegionContents c;
    if (v.is_string()) {
        const std::string& name = v.get_ref<const std::string&>();
        if (!is_generator(name)) fail(file, where, "unknown generator \"" + name + "\"");
        if (name == "image_status" || name == "aux_image_status") {
            c.kind = RegionContents::Kind::ImageStatus;
            if (name == "aux_image_status") c.signature = kAuxImageStatusSignature;
        } else {
            c.kind = RegionContents::Kind::Generator;
            c.generator = name;
        }
        return c;
    }
    ObjectReader r(v, where, file);
    const bool hex = r.has("hex"), b64 = r.has("base64"), fill = r.has("fill"), status = r.has("image_status");
    if (int(hex) + int(b64) + int(fill) + int(status) != 1)
        fail(file, where, "must have exactly one of \"hex\", \"base64\", \"fill\", \"image_status\"");
    if (hex || b64) {
        const char* key = hex ? "hex" : "base64";
        const json& t = v.at(key);
        if (!t.is_string()) fail(file, join(where, key), "must be a text");
        const std::string& text = t.get_ref<const std::string&>();
        auto bytes = hex ? decode_hex(text) : decode_base64(text);
        if (!bytes) fail(file, join(where, key), hex ? "must be pairs of hexadecimal digits" : "must be base64");
        c.kind = RegionContents::Kind::Bytes;
        c.bytes = std::move(*bytes);
    } else if (fill) {
        c.kind = RegionContents::Kind::Generator;
        c.generator = "fill";
        c.bytes = {r.number<std::uint8_t>("fill")};
    } else {
        c.kind = RegionContents::Kind::ImageStatus;
        ObjectReader s(*r.object("image_status"), join(where, "image_status"), file);
        c.mask = s.number<std::uint8_t>("mask", 1);
        c.gen_num = s.number<std::uint16_t>("gen_num", 1);
        c.components = s.number<std::uint8_t>("components", 0);
        c.tool_id = s.number<std::uint8_t>("tool_id", 0);
        if (s.has("signature")) c.signature = s.number<std::uint32_t>("signature");
        if (s.has("bad_checksum")) {
            const json& b = v.at("image_status").at("bad_checksum");
            if (!b.is_boolean()) fail(file, join(s.path(), "bad_checksum"), "must be true or false");
            c.bad_checksum = b.get<bool>();
        }
        s.finish();
    }
    r.finish();
    return c;
}

bool read_bool(const json& object, ObjectReader& r, std::string_view key) {
    const json& b = object.at(std::string(key));
    if (!b.is_boolean()) fail(r.file(), join(r.path(), key), "must be true or false");
    return b.get<bool>();
}

void read_region_change(const json& value, const std::string& path, std::string_view file, FlashSpec& spec) {
    ObjectReader r(value, path, file);
    const std::uint16_t code = r.number<std::uint16_t>("code");
    auto it = std::find_if(spec.regions.begin(), spec.regions.end(),
                           [code](const FlashRegion& fr) { return fr.region() == code; });
    if (r.has("remove") && read_bool(value, r, "remove")) {
        if (it == spec.regions.end()) fail(file, join(path, "code"), "no such region to remove");
        spec.regions.erase(it);
        for (const char* other : {"add", "start", "size", "flags", "read_only", "reset", "contents"})
            if (r.has(other)) fail(file, join(path, other), "not allowed with \"remove\"");
        r.finish();
        return;
    }
    // "add" lists the code once more (adapters carry tables naming a code
    // twice); without it a change acts on the code's first entry.
    const bool add = r.has("add") && read_bool(value, r, "add");
    if (add || it == spec.regions.end()) {
        if (!value.contains("start") || !value.contains("size"))
            fail(file, path, add ? "an added entry needs \"start\" and \"size\""
                                 : "a new region needs \"start\" and \"size\"");
        spec.regions.push_back(FlashRegion{code, 0, 0, {}});
        it = std::prev(spec.regions.end());
    }
    FlashRegion& region = *it;
    region.start = r.number<std::uint32_t>("start", region.start);
    region.size = r.number<std::uint32_t>("size", region.size);
    if (r.has("flags")) {
        const std::uint32_t flags = r.number<std::uint32_t>("flags");
        if ((flags & 0xFFFF) != 0) fail(file, join(path, "flags"), "must leave the low 16 bits (the code) zero");
        region.code = code | flags;
    }
    if (r.has("read_only"))
        region.code = read_bool(value, r, "read_only") ? region.code | kRegionReadOnly : region.code & ~kRegionReadOnly;
    if (r.has("reset"))
        region.code = read_bool(value, r, "reset") ? region.code | kRegionReset : region.code & ~kRegionReset;
    if (r.has("contents")) region.contents = read_contents(value.at("contents"), join(path, "contents"), file);
    r.finish();
}

LayoutMode read_layout_mode(ObjectReader& r, LayoutMode fallback) {
    static constexpr std::pair<std::string_view, LayoutMode> kModes[] = {
        {"valid", LayoutMode::Valid},          {"none", LayoutMode::None},
        {"length_0", LayoutMode::Length0},     {"length_ffff", LayoutMode::LengthFFFF},
        {"length_4090", LayoutMode::Length4090}, {"version_2", LayoutMode::Version2},
        {"bad_checksum", LayoutMode::BadChecksum},
    };
    if (!r.has("layout")) return fallback;
    const std::string mode = r.text("layout");
    for (const auto& [name, value] : kModes)
        if (name == mode) return value;
    fail(r.file(), join(r.path(), "layout"),
         "must be \"valid\", \"none\", \"length_0\", \"length_ffff\", \"length_4090\", \"version_2\" or "
         "\"bad_checksum\"");
}

// Every region inside the flash, and a table that holds them all.
void check_flash(const FlashSpec& spec, const std::string& path, std::string_view file) {
    if (spec.table_address && std::uint64_t{*spec.table_address} + 4096 > spec.size)
        fail(file, join(path, "size"), "leaves no room for the layout table");
    if (spec.regions.size() > 255) fail(file, join(path, "regions"), "the layout table holds at most 255 regions");
    for (const FlashRegion& region : spec.regions) {
        char code[16];
        std::snprintf(code, sizeof code, "0x%X", region.region());
        const std::string where = join(path, "regions") + "[code " + code + "]";
        if (std::uint64_t{region.start} + region.size > spec.size) fail(file, where, "lies past the end of the flash");
        const RegionContents& c = region.contents;
        if (c.kind == RegionContents::Kind::Bytes && c.bytes.size() > region.size)
            fail(file, join(where, "contents"), "longer than the region");
        if (c.kind == RegionContents::Kind::ImageStatus && region.size < 16)
            fail(file, join(where, "contents"), "an image-status record needs 16 bytes");
    }
}

FlashSpec read_flash(const json* value, std::string path, std::string_view file, const Adapter& a) {
    FlashSpec spec = default_flash(a.group, a.device_id);
    const Version4 boot = bootcode_numbers(a.bootcode_version);
    spec.bios_version = a.flash_versions_fixed && a.flash_bios_version != Version4{} ? a.flash_bios_version : boot;
    spec.fcode_version = a.flash_versions_fixed && a.flash_fcode_version != Version4{} ? a.flash_fcode_version : boot;
    spec.efi_version = a.flash_versions_fixed && a.flash_efi_version != Version4{} ? a.flash_efi_version : boot;
    spec.firmware_version = a.flash_versions_fixed && a.flash_fw_version != Version4{} ? a.flash_fw_version
                                                                                        : a.firmware_numbers;
    spec.firmware_version[3] = 0;
    spec.edc_version = {2, 1, 0, 0};
    spec.preload_version = {1, 2, 3, 0};
    spec.secondary_preload_version = spec.preload_version;
    spec.risc_clock = 500;
    spec.fc_board_config_version = {1, 2, 3, 0};
    spec.secondary_fc_board_config_version = spec.fc_board_config_version;
    spec.jump_table_version = {1, 0, 0, 0};
    if (value == nullptr) return spec;
    ObjectReader r(*value, std::move(path), file);
    spec.size = r.number<std::uint32_t>("size", spec.size);
    if (spec.size < 0x100000) fail(file, join(r.path(), "size"), "must be at least 1 MiB");
    spec.layout = read_layout_mode(r, spec.layout);
    if (!spec.table_address && spec.layout != LayoutMode::None)
        fail(file, join(r.path(), "layout"), "this device group has no layout table: only \"none\"");
    spec.bios_version = small_version(r, "bios_version", 2, spec.bios_version);
    spec.fcode_version = small_version(r, "fcode_version", 2, spec.fcode_version);
    spec.efi_version = small_version(r, "efi_version", 2, spec.efi_version);
    spec.firmware_version = small_version(r, "firmware_version", 3, spec.firmware_version);
    spec.edc_version = small_version(r, "edc_version", 3, spec.edc_version);
    spec.edc_status = r.number<std::uint8_t>("edc_status", spec.edc_status);
    spec.preload_version = small_version(r, "preload_version", 3, spec.preload_version);
    spec.secondary_preload_version =
        small_version(r, "secondary_preload_version", 3, spec.preload_version);
    spec.risc_clock = r.number<std::uint32_t>("risc_clock", spec.risc_clock);
    spec.serdes_entries = r.number<std::uint16_t>("serdes_entries", spec.serdes_entries);
    spec.fc_board_config_version = small_version(r, "fc_board_config_version", 3, spec.fc_board_config_version);
    spec.secondary_fc_board_config_version =
        small_version(r, "secondary_fc_board_config_version", 3, spec.fc_board_config_version);
    spec.fec = port_switches(r, "fec", spec.fec);
    spec.secondary_fec = port_switches(r, "secondary_fec", spec.fec);
    spec.bbcr = read_bb_credits(r);
    spec.jump_table_version = small_version(r, "jump_table_version", 3, spec.jump_table_version);
    spec.mpi_table_version = small_version(r, "mpi_table_version", 3, spec.mpi_table_version);
    spec.dcbx = read_dcbx(r);
    spec.macs = read_macs(r);
    if (const json* defaults = r.object("bios_nvram_defaults")) {
        ObjectReader d(*defaults, join(r.path(), "bios_nvram_defaults"), file);
        FlashSpec::BiosNvramDefaults ids;
        ids.sub_vendor_id = d.number<std::uint16_t>("sub_vendor_id", a.sub_vendor_id);
        ids.sub_system_id = d.number<std::uint16_t>("sub_system_id", a.sub_system_id);
        d.finish();
        spec.bios_nvram_defaults = ids;
    }
    if (r.has("active_nvme_parameters"))
        spec.active_nvme_parameters = r.number<std::uint8_t>("active_nvme_parameters", 0);
    const json& changes = r.array("regions", false);
    for (std::size_t i = 0; i < changes.size(); ++i)
        read_region_change(changes[i], index_path(join(r.path(), "regions"), i), file, spec);
    r.finish();
    check_flash(spec, r.path(), file);
    return spec;
}

void read_adapter(const json& value, std::string path, std::string_view file, std::size_t adapter_index, Host& host,
                  std::vector<std::string>& port_paths) {
    ObjectReader r(value, std::move(path), file);
    Adapter a;
    a.serial = r.text("serial");
    a.model = r.text("model");
    a.manufacturer = r.text("manufacturer", "Brenik");
    a.firmware_version = r.text("firmware_version", "9.12.1");
    a.firmware_numbers = firmware_numbers(a.firmware_version, file, join(r.path(), "firmware_version"));
    a.bootcode_version = r.text("bootcode_version", "7.10");
    for (const char* key : {"flash_versions_valid", "flash_fw_version", "flash_bios_version", "flash_fcode_version",
                            "flash_efi_version"})
        if (value.contains(key)) a.flash_versions_fixed = true;
    a.flash_versions_valid = r.number<std::uint32_t>("flash_versions_valid", 0);
    a.flash_fw_version = r.version4("flash_fw_version");
    a.flash_bios_version = r.version4("flash_bios_version");
    a.flash_fcode_version = r.version4("flash_fcode_version");
    a.flash_efi_version = r.version4("flash_efi_version");
    a.firmware_attrib = r.number<std::uint32_t>("firmware_attrib", 0);
    a.mpi_version = r.version4("mpi_version");
    a.duv_version = r.version4("duv_version");
    a.vendor_id = r.number<std::uint16_t>("vendor_id", 0x1E6B);
    a.device_id = r.number<std::uint16_t>("device_id");
    a.sub_vendor_id = r.number<std::uint16_t>("sub_vendor_id", 0x1E6B);
    a.sub_system_id = r.number<std::uint16_t>("sub_system_id", 0x0001);
    a.group = device_group(a.device_id);
    const bool online_update = a.group == DeviceGroup::Q || a.group == DeviceGroup::D;
    a.update_capabilities = r.number<std::uint64_t>("update_capabilities", online_update ? 0x1 : 0);
    a.update_outage = r.number<std::uint32_t>("update_outage", online_update ? 30 : 0);
    a.flash = read_flash(r.object("flash"), join(r.path(), "flash"), file, a);
    a.lockdown = read_field_values(r, "lockdown", 70);
    a.fru = read_blob(r, "fru", 2048, {});
    a.fru.resize(2048, 0xFF);
    a.fru_status = r.number<std::uint8_t>("fru_status", a.fru_status);
    if (r.has("vpd")) a.raw_vpd = read_blob(r, "vpd", kRawVpdMax, {});
    const json& functions = r.array("functions", true);
    // Ports on a board are numbered from 1, in function order, unless the
    // description says otherwise.
    std::uint32_t next_port_num = 1;
    const PortSpeeds speeds = default_port_speeds(a.device_id, host.driver.version);
    for (std::size_t fi = 0; fi < functions.size(); ++fi) {
        const std::string fpath = index_path(join(r.path(), "functions"), fi);
        FunctionRead fr = read_function(functions[fi], fpath, file, speeds);
        const bool has_physical = std::any_of(fr.ports.begin(), fr.ports.end(),
                                              [](const Port& p) { return p.interface_type == 1; });
        if (!fr.port_num_given && has_physical) fr.function.port_num = next_port_num;
        if (const auto phys = std::find_if(fr.ports.begin(), fr.ports.end(),
                                           [](const Port& p) { return p.interface_type == 1; });
            phys != fr.ports.end()) {
            fr.function.wwpn = phys->wwpn;
            fr.function.wwnn = phys->wwnn;
        }
        if (has_physical) ++next_port_num;
        for (std::size_t pi = 0; pi < fr.ports.size(); ++pi) {
            Port& p = fr.ports[pi];
            p.adapter = adapter_index;
            p.function = fi;
            if (p.interface_type == 1) ++a.physical_ports;
            host.ports.push_back(std::move(p));
            port_paths.push_back(index_path(join(fpath, "ports"), pi));
        }
        a.functions.push_back(fr.function);
    }
    r.finish();
    host.adapters.push_back(std::move(a));
}

void check_unique(const Host& host, const std::vector<std::string>& port_paths, std::string_view file) {
    std::map<Wwn, std::size_t> wwpns;
    std::map<std::uint64_t, std::size_t> host_nos;
    for (std::size_t i = 0; i < host.ports.size(); ++i) {
        const Port& p = host.ports[i];
        if (const auto [it, fresh] = wwpns.emplace(p.wwpn, i); !fresh)
            fail(file, join(port_paths[i], "wwpn"), "duplicate WWPN (also " + port_paths[it->second] + ")");
        if (const auto [it, fresh] = host_nos.emplace(p.host_no, i); !fresh)
            fail(file, join(port_paths[i], "host_no"), "duplicate host_no (also " + port_paths[it->second] + ")");
    }
}

// An `enumeration` list of WWPNs gives the driver's order; it must name
// every port once.
void apply_enumeration(const json& order, Host& host, std::string_view file) {
    std::map<Wwn, std::size_t> by_wwpn;
    for (std::size_t i = 0; i < host.ports.size(); ++i) by_wwpn.emplace(host.ports[i].wwpn, i);
    std::vector<Port> ordered;
    std::set<std::size_t> taken;
    for (std::size_t i = 0; i < order.size(); ++i) {
        const std::string where = index_path("enumeration", i);
        const auto it = by_wwpn.find(ObjectReader::wwn_value(order[i], where, file));
        if (it == by_wwpn.end()) fail(file, where, "no port has this WWPN");
        if (!taken.insert(it->second).second) fail(file, where, "WWPN listed twice");
        ordered.push_back(host.ports[it->second]);
    }
    for (std::size_t i = 0; i < host.ports.size(); ++i)
        if (!taken.contains(i)) fail(file, "enumeration", "port " + format_wwn(host.ports[i].wwpn) + " is not listed");
    host.ports = std::move(ordered);
}

Fabric read_fabric(const json& value, std::string path, std::string_view file) {
    ObjectReader r(value, std::move(path), file);
    Fabric f;
    f.name = r.wwn("name");
    f.config_server = r.flag("config_server", true);
    const json& switches = r.array("switches", false);
    for (std::size_t i = 0; i < switches.size(); ++i) {
        ObjectReader s(switches[i], index_path(join(r.path(), "switches"), i), file);
        Switch sw;
        sw.wwn = s.wwn("wwn");
        sw.type = s.number<std::uint8_t>("type", 1);
        sw.domain_id = s.number<std::uint8_t>("domain_id");
        const json& addresses = s.array("mgmt_addresses", false);
        for (std::size_t k = 0; k < addresses.size(); ++k) {
            const std::string where = index_path(join(s.path(), "mgmt_addresses"), k);
            if (!addresses[k].is_string() || addresses[k].get_ref<const std::string&>().size() > 254)
                fail(file, where, "must be a text of at most 254 bytes");
            sw.mgmt_addresses.push_back(addresses[k].get<std::string>());
        }
        const json& ports = s.array("ports", false);
        for (std::size_t k = 0; k < ports.size(); ++k) {
            ObjectReader p(ports[k], index_path(join(s.path(), "ports"), k), file);
            SwitchPort sp;
            sp.wwpn = p.wwn("wwpn");
            sp.number = p.number<std::uint32_t>("number", static_cast<std::uint32_t>(k));
            sp.type = p.number<std::uint8_t>("type", 0x82);
            sp.module_type = p.number<std::uint8_t>("module_type", 8);
            sp.tx_type = p.number<std::uint8_t>("tx_type", 3);
            sp.state = p.number<std::uint8_t>("state", 1);
            sp.speed_cap = p.number<std::uint16_t>("speed_cap", 0x2000);
            sp.speed = p.number<std::uint16_t>("speed", 0x2000);
            const json& attached = p.array("attached", false);
            for (std::size_t a = 0; a < attached.size(); ++a)
                sp.attached.push_back(
                    ObjectReader::wwn_value(attached[a], index_path(join(p.path(), "attached"), a), file));
            p.finish();
            sw.ports.push_back(std::move(sp));
        }
        s.finish();
        f.switches.push_back(std::move(sw));
    }
    r.finish();
    return f;
}

}  // namespace

const Fabric* Host::fabric_of(const Port& port) const {
    for (const Fabric& f : fabrics)
        if (f.name == port.fabric_name) return &f;
    return nullptr;
}

std::uint8_t RemotePort::target_type() const {
    switch (kind) {
        case RemoteKind::ScsiTarget: return 1;
        case RemoteKind::NvmeTarget: return 2;
        case RemoteKind::Initiator: break;
    }
    return 0;
}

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

const Lun* RemotePort::find_lun(std::uint32_t number) const {
    const auto it = std::lower_bound(luns.begin(), luns.end(), number,
                                     [](const Lun& l, std::uint32_t n) { return l.number < n; });
    return it != luns.end() && it->number == number ? &*it : nullptr;
}

const NvmeNamespace* RemotePort::find_namespace(std::uint32_t id) const {
    for (const NvmeNamespace& n : namespaces)
        if (n.id == id) return &n;
    return nullptr;
}

namespace {
std::uint32_t scsi_address_key(std::uint16_t bus, std::uint16_t target_id) {
    return std::uint32_t{bus} << 16 | target_id;
}
}  // namespace

void Port::index_remotes() {
    remote_by_wwpn.clear();
    scsi_by_address.clear();
    for (std::size_t i = 0; i < remote_ports.size(); ++i) {
        const RemotePort& r = remote_ports[i];
        remote_by_wwpn.emplace(r.wwpn, i);
        if (r.kind == RemoteKind::ScsiTarget) scsi_by_address.emplace(scsi_address_key(r.bus, r.target_id), i);
    }
}

const RemotePort* Port::remote(const Wwn& wwpn) const {
    const auto it = remote_by_wwpn.find(wwpn);
    return it == remote_by_wwpn.end() ? nullptr : &remote_ports[it->second];
}

const RemotePort* Port::scsi_target(std::uint16_t bus, std::uint16_t target_id) const {
    const auto it = scsi_by_address.find(scsi_address_key(bus, target_id));
    return it == scsi_by_address.end() ? nullptr : &remote_ports[it->second];
}

const FlashRegion* FlashSpec::find(std::uint16_t region) const {
    for (const FlashRegion& r : regions)
        if (r.region() == region) return &r;
    return nullptr;
}

const Adapter* Host::find_adapter(std::string_view serial) const {
    for (const Adapter& a : adapters)
        if (a.serial == serial) return &a;
    return nullptr;
}

const Port* Host::find_port(std::uint64_t host_no) const {
    const auto it = port_index.find(host_no);
    return it == port_index.end() ? nullptr : &ports[it->second];
}

const Port& Host::physical_of(const Port& port) const {
    if (port.interface_type == 1) return port;
    for (const Port& p : ports)
        if (p.adapter == port.adapter && p.function == port.function && p.interface_type == 1) return p;
    return port;
}

const Port* Host::find_port(const Wwn& wwpn) const {
    for (const Port& p : ports)
        if (p.wwpn == wwpn) return &p;
    return nullptr;
}

std::optional<Wwn> parse_wwn(std::string_view text) {
    if (text.size() != 23) return std::nullopt;
    Wwn out{};
    for (std::size_t i = 0; i < 8; ++i) {
        if (i > 0 && text[i * 3 - 1] != ':') return std::nullopt;
        const auto byte = parse_hex(std::string("0x") + std::string(text.substr(i * 3, 2)));
        if (!byte) return std::nullopt;
        out[i] = static_cast<std::uint8_t>(*byte);
    }
    return out;
}

std::string format_wwn(const Wwn& wwn) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < wwn.size(); ++i) {
        if (i > 0) out.push_back(':');
        out.push_back(kHex[wwn[i] >> 4]);
        out.push_back(kHex[wwn[i] & 0xF]);
    }
    return out;
}

Host parse_host(std::string_view json_text, std::string_view file_name) {
    json doc;
    try {
        doc = json::parse(json_text);
    } catch (const json::parse_error& e) {
        std::string what = e.what();
        // Keep the position and reason, drop the library's exception tag.
        if (const auto tag_end = what.find("] "); what.starts_with("[json.exception") && tag_end != std::string::npos)
            what.erase(0, tag_end + 2);
        fail(file_name, "document", "not valid JSON: " + what);
    }
    ObjectReader top(doc, "", file_name);
    Host host;
    host.driver = read_driver(top.object("driver"), file_name);
    const json& adapters = top.array("adapters", true);
    std::vector<std::string> port_paths;
    for (std::size_t i = 0; i < adapters.size(); ++i)
        read_adapter(adapters[i], index_path("adapters", i), file_name, i, host, port_paths);
    if (const std::size_t n = host.ports.size(); n > kMaxFcPorts)
        fail(file_name, "adapters",
             "more than " + std::to_string(kMaxFcPorts) + " FC ports (" + std::to_string(n) + " described)");
    check_unique(host, port_paths, file_name);
    if (top.has("enumeration")) apply_enumeration(top.array("enumeration", true), host, file_name);
    const json& fabrics = top.array("fabrics", false);
    for (std::size_t i = 0; i < fabrics.size(); ++i)
        host.fabrics.push_back(read_fabric(fabrics[i], index_path("fabrics", i), file_name));
    top.finish();
    for (std::size_t i = 0; i < host.ports.size(); ++i) host.port_index.emplace(host.ports[i].host_no, i);
    return host;
}

}  // namespace bksim
