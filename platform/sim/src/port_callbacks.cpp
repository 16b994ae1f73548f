// Port services of the driver: the firmware dump, the per-target link speed,
// buffer-to-buffer credit recovery and LUN QoS. Link speeds and LUN QoS data
// a caller sets are persisted with the port's state (the speeds in slots of
// their own, one per remote port).
#include "callbacks.h"
#include "port_state.h"

#include "brenik/files.h"
#include "brenik/paths.h"

#include <algorithm>

namespace bksim {
namespace {

using records::RecordRef;

constexpr std::uint64_t kDumpChunkMax = 0x40000;
constexpr std::string_view kDumpFile = "/var/core/fwdump.gz";

// The file-mode dump: written unchanged to the dump file, whose path goes
// back in the buffer.
std::uint32_t dump_to_file(const Port& port, RecordRef& r) {
    const std::string path = brenik::paths::resolve(kDumpFile);
    const auto slash = path.rfind('/');
    if (slash != std::string::npos && !brenik::paths::make_dirs(path.substr(0, slash), false)) return kStatusFailed;
    if (!brenik::files::write_atomic(path, dump_bytes(port))) return kStatusFailed;
    r.put_text("buffer", path);
    return kStatusDumpInFile;
}

// `n` bytes of the port's dump from `offset` on (within the dump).
std::vector<std::uint8_t> dump_slice(const Port& port, std::size_t offset, std::size_t n) {
    std::vector<std::uint8_t> out(n);
    for (std::size_t k = 0; k < n; ++k) {
        const std::size_t i = offset + k;
        out[k] = static_cast<std::uint8_t>(((i * 13 + port.host_no) & 0xFF) ^ ((i >> 8) & 0xFF));
    }
    return out;
}

}  // namespace

std::vector<std::uint8_t> dump_bytes(const Port& port) {
    if (!port.services.dump) return {};
    return dump_slice(port, 0, port.services.dump->size);
}

std::uint32_t serve_fw_dump(PortContext& c, RecordRef& r) {
    const auto& dump = c.port.services.dump;
    if (!dump) return kStatusNoDump;
    // A driver that writes its dump to a file does so whatever buffer the
    // caller offers: only the path comes back.
    if (dump->to_file) return dump_to_file(c.port, r);
    if (r.get("complete_length") < dump->size) {
        r.put("complete_length", dump->size);
        return kStatusBufferTooSmall;
    }
    const std::uint64_t length = r.get("length");
    const std::uint64_t offset = r.get("offset");
    if (length > kDumpChunkMax || offset > dump->size) return kStatusInvalidRequest;
    const std::size_t n = std::min<std::uint64_t>(length, dump->size - offset);
    // Only the asked-for chunk is made: a whole dump per chunk would cost
    // the dump's size for every chunk of it.
    r.put_bytes("buffer", dump_slice(c.port, offset, n));
    r.put("length", n);
    r.put("complete_length", dump->size);
    return kStatusOk;
}

std::uint32_t serve_port_param(PortContext& c, RecordRef& r) {
    const Wwn wwpn = wwn_field(r, "FCScsiAddr.WWPN");
    const RemotePort* rp = c.port.remote(wwpn);
    if (rp == nullptr) return kStatusNoSuchDevice;
    const auto slot = static_cast<std::size_t>(rp - c.port.remote_ports.data());
    const TargetSpeedMemory speeds(c.fingerprint, c.port.host_no);
    if (r.get("Mode") == 0) {
        r.put("Speed", speeds.speed(slot).value_or(rp->link_speed));
        return kStatusOk;
    }
    // Any value is kept as sent: what it means is the firmware's business.
    speeds.set(slot, static_cast<std::uint16_t>(r.get("Speed")));
    return kStatusOk;
}

std::uint32_t serve_bbcr(PortContext& c, RecordRef& r) {
    const BbcrData& b = c.port.services.bbcr;
    r.put("bbcr.status", b.status);
    r.put("bbcr.state", b.state);
    r.put("bbcr.configured_bbscn", b.configured_bbscn);
    r.put("bbcr.negotiated_bbscn", b.negotiated_bbscn);
    r.put("bbcr.offline_reason_code", b.offline_reason_code);
    r.put("bbcr.mbx1", b.mbx1);
    return kStatusOk;
}

std::uint32_t serve_set_lun_qos(PortContext& c, RecordRef& r) {
    const Wwn wwpn = wwn_field(r, "wwpn");
    if (c.port.remote(wwpn) == nullptr) return kStatusNoSuchDevice;
    const auto data = r.bytes("lun_qos_data");
    update_port_state(c.fingerprint, c.port.host_no, [&](PortDiagState& s) {
        s.lun_qos[format_wwn(wwpn)] = std::vector<std::uint8_t>(data.begin(), data.end());
    });
    return kStatusOk;
}

std::uint32_t serve_get_lun_qos(PortContext& c, RecordRef& r) {
    const Wwn wwpn = wwn_field(r, "wwpn");
    const RemotePort* rp = c.port.remote(wwpn);
    if (rp == nullptr) return kStatusNoSuchDevice;
    const PortDiagState s = load_port_state(c.fingerprint, c.port.host_no);
    const auto it = s.lun_qos.find(format_wwn(wwpn));
    if (it != s.lun_qos.end() && it->second.size() <= rp->lun_qos.size()) {
        r.put_bytes("lun_qos_data", it->second);
    } else {
        r.put_bytes("lun_qos_data", rp->lun_qos);
    }
    return kStatusOk;
}

std::uint32_t serve_lun_qos_enable(PortContext& c, RecordRef& r) {
    r.put("enable", c.port.services.lun_qos_enable);
    return kStatusOk;
}

}  // namespace bksim
