// Port QoS as the driver holds it: the cached configuration of callback 28,
// NPIV QoS of a physical port's virtual ports (50, 52) and the QoS
// configuration the driver loads from the port's QoS flash region (56,
// reloaded by callback 27 sub-code 5).
#include "callbacks.h"
#include "npiv_store.h"
#include "port_state.h"
#include "state.h"

#include <algorithm>
#include <array>

namespace bksim {
namespace {

using records::RecordRef;

// This matches the 32768-byte "data" field of the callback 28 record. Both copying sub-codes
// refuse a larger len before they touch the field, which keeps their spans inside it.
constexpr std::size_t kQosConfigMax = 32768;

// The flash record of a QoS configuration.
constexpr std::array<std::uint8_t, 4> kZqosSignature = {'Z', 'Q', 'O', 'S'};
// The header holds the signature at 0, then 16-bit words: version at 4, total length at 6, entry
// count at 10 and entry size at 12. Entry i starts at 16 + i * 32, so entry 2 is at 80.
constexpr std::size_t kZqosHeaderSize = 16;
constexpr std::size_t kZqosEntrySize = 32;
constexpr std::uint16_t kZqosVersion = 1;

// The virtual ports on a physical port's PCI function.
std::vector<const Port*> virtual_ports(const Host& host, const Port& physical) {
    // The pointers refer to elements of host.ports, so the result is usable only while that
    // container stays unchanged. The order is that of host.ports.
    std::vector<const Port*> out;
    for (const Port& p : host.ports)
        if (p.interface_type == 3 && p.adapter == physical.adapter && p.function == physical.function)
            out.push_back(&p);
    return out;
}

// Matches only among the virtual ports of this physical port; nullptr tells the caller to answer
// kStatusNoSuchDevice.
const Port* virtual_port(const Host& host, const Port& physical, const Wwn& wwpn) {
    for (const Port* p : virtual_ports(host, physical))
        if (p->wwpn == wwpn) return p;
    return nullptr;
}

// The entries of a valid "ZQOS" record at the start of `region`, or nullopt
// when the record is not valid.
std::optional<std::vector<QosEntry>> decode_zqos(std::span<const std::uint8_t> region) {
    using records::get_le;
    // The size test must come first: the signature comparison and the header reads below rely on
    // 16 bytes being there.
    if (region.size() < kZqosHeaderSize || !std::equal(kZqosSignature.begin(), kZqosSignature.end(), region.begin()))
        return std::nullopt;
    const std::size_t length = get_le(region, 6, 2);
    const std::size_t count = get_le(region, 10, 2);
    if (get_le(region, 4, 2) != kZqosVersion || get_le(region, 12, 2) != kZqosEntrySize) return std::nullopt;
    // The sum below reads 16-bit words, so an odd length is refused. The other two tests keep the
    // sum and the entry reads inside the region: a count of 2 needs a length of at least 16 + 2 *
    // 32 = 80. A longer length is accepted, and its extra bytes take part in the sum.
    if (length % 2 != 0 || length > region.size() || length < kZqosHeaderSize + count * kZqosEntrySize)
        return std::nullopt;
    // The words are added modulo 65536 and must come to zero. If all the other words add up to
    // 0x1234, the balancing word has to be 0xEDCC.
    std::uint16_t sum = 0;
    for (std::size_t at = 0; at < length; at += 2) sum = static_cast<std::uint16_t>(sum + get_le(region, at, 2));
    if (sum != 0) return std::nullopt;
    std::vector<QosEntry> entries(count);
    for (std::size_t i = 0; i < count; ++i) {
        const auto e = region.subspan(kZqosHeaderSize + i * kZqosEntrySize, kZqosEntrySize);
        // The flash entry has val before type and the WWPN at 16, whereas the callback's entry has
        // type first and the WWPN at 4. The fields are therefore moved one by one and not as a
        // block.
        entries[i].val = e[2];
        entries[i].type = e[3];
        std::copy_n(e.begin() + 16, 8, entries[i].wwpn.begin());
    }
    return entries;
}

// Separates three outcomes: no region (present is false), a region with an invalid record (entries
// is nullopt) and a valid record, whose entry list may be empty.
struct RegionRead {
    bool present = false;
    std::optional<std::vector<QosEntry>> entries;
};

// Reads and decodes the physical port's QoS region.
RegionRead read_region(const PortContext& c, const Port& physical) {
    const Adapter& a = c.host.adapter_of(physical);
    const FlashRegion* region = a.flash.find(qos_region(a.device_id, c.host.function_of(physical).function));
    if (region == nullptr) return {};
    const AdapterSession s(a, c.fingerprint, physical.adapter);
    const auto bytes = s.read(region->start, region->size);
    return {true, decode_zqos(bytes)};
}

// What callback 56 serves: the configuration of the last reload, or before
// any reload what the region holds (nothing when it holds no valid record).
std::vector<QosEntry> loaded_entries(const PortContext& c, const Port& physical) {
    // A saved configuration wins even when it has zero entries, so a reload of an empty record
    // does not fall back to flash.
    if (auto saved = load_port_state(c.fingerprint, physical.host_no).qos) return std::move(*saved);
    return read_region(c, physical).entries.value_or(std::vector<QosEntry>{});
}

}  // namespace

// Copies the port's initial settings once per runtime. The loaded flag keeps later calls from
// overwriting what sub-codes have changed since. SLO values are not copied here; sub-code 3 of
// callback 50 looks them up itself.
void load_qos(PortRuntime& rt, const Port& port) {
    if (rt.qos.loaded) return;
    rt.qos.loaded = true;
    rt.qos.enabled = port.services.qos_enabled;
    rt.qos.config = port.services.qos_config;
    rt.qos.npiv_enabled = port.services.npiv_qos_enabled;
}

// Function 2 gives 0x3C on a Q or D device but 0x87 elsewhere, where only odd or even counts. In
// the four-region groups, function 0 and numbers above 3 share 0x87.
std::uint16_t qos_region(std::uint16_t device_id, std::uint16_t pci_function) {
    // The groups whose flash carries four QoS regions, one per PCI function.
    if (const DeviceGroup group = device_group(device_id); group == DeviceGroup::Q || group == DeviceGroup::D) {
        switch (pci_function) {
        case 1: return 0x88;
        case 2: return 0x3C;
        case 3: return 0x3D;
        default: return 0x87;
        }
    }
    return pci_function % 2 == 1 ? 0x88 : 0x87;
}

// Reads flash afresh and replaces the saved configuration only after a full decode. The state is
// keyed by the physical port's host number, so a reload through a virtual port changes what its
// physical port serves too.
std::uint32_t reload_qos(PortContext& c) {
    const Port& physical = c.host.physical_of(c.port);
    RegionRead read = read_region(c, physical);
    if (!read.present) return kStatusInvalidRequest;
    // A broken record leaves the driver with what it had.
    if (!read.entries) return kStatusBadQosRecord;
    update_port_state(c.fingerprint, physical.host_no, [&](PortDiagState& s) { s.qos = std::move(read.entries); });
    return kStatusOk;
}

// Works on the runtime of the addressed port itself, without going to its physical port.
std::uint32_t serve_fcp_prio(PortContext& c, RecordRef& r) {
    QosRuntime& qos = c.runtime.qos;
    load_qos(c.runtime, c.port);
    const std::uint64_t len = r.get("len");
    switch (r.get("sub_code")) {
    case 0: qos.enabled = false; return kStatusOk;
    case 1: qos.enabled = true; return kStatusOk;
    case 2: {
        if (len > kQosConfigMax) return kStatusInvalidRequest;
        // A shorter configuration is not an error: with len 4096 and 100 bytes held, 100 bytes are
        // copied and len stays as the caller set it.
        const std::size_t n = std::min<std::size_t>(len, qos.config.size());
        r.put_bytes("data", std::span(qos.config).first(n));
        return kStatusOk;
    }
    case 3: {
        if (len > kQosConfigMax) return kStatusInvalidRequest;
        const auto data = r.bytes("data").first(len);
        // Replaces the whole configuration, so a len of 0 empties it.
        qos.config.assign(data.begin(), data.end());
        return kStatusOk;
    }
    default: return kStatusInvalidRequest;
    }
}

std::uint32_t serve_vport_list(PortContext& c, RecordRef& r) {
    if (c.port.interface_type != 1) return kStatusInvalidRequest;
    const auto vports = virtual_ports(c.host, c.port);
    const std::size_t n = std::min(vports.size(), records::kVportMaxEntries);
    for (std::size_t i = 0; i < n; ++i) {
        RecordRef e = r.entry(records::vport_entry_layout(), records::kVportListOffset + i * records::kVportEntrySize);
        e.put_bytes("WWPN", vports[i]->wwpn);
        e.put_bytes("WWNN", vports[i]->wwnn);
    }
    // Reports the entries written, which is less than the number of virtual ports when the list
    // was cut at kVportMaxEntries.
    r.put("NumOfEntries", n);
    return kStatusOk;
}

std::uint32_t serve_host_side_qos(PortContext& c, RecordRef& r) {
    if (c.port.interface_type != 1) return kStatusInvalidRequest;
    QosRuntime& qos = c.runtime.qos;
    load_qos(c.runtime, c.port);
    const std::uint64_t sub_code = r.get("sub_code");
    switch (sub_code) {
    case 4: qos.npiv_enabled = true; return kStatusOk;
    case 5: qos.npiv_enabled = false; return kStatusOk;
    case 2:
    case 3: {
        const Wwn wwpn = wwn_field(r, "qos_param.WWPN");
        const Port* vport = virtual_port(c.host, c.port, wwpn);
        if (vport == nullptr) return kStatusNoSuchDevice;
        if (sub_code == 2) {
            const std::pair slo{static_cast<std::uint16_t>(r.get("qos_param.SloType")),
                                static_cast<std::uint16_t>(r.get("qos_param.SloValue"))};
            // Kept in the runtime for sub-code 3 and also saved under the host number and WWPN.
            qos.slo[wwpn] = slo;
            save_vport_slo(c.fingerprint, c.port.host_no, wwpn, slo.first, slo.second);
            return kStatusOk;
        }
        const auto it = qos.slo.find(wwpn);
        // A value set through sub-code 2 takes precedence over the virtual port's configured one.
        const auto slo =
            it != qos.slo.end() ? it->second : std::pair{vport->services.slo_type, vport->services.slo_value};
        r.put_bytes("qos_param.WWNN", vport->wwnn);
        r.put("qos_param.SloType", slo.first);
        r.put("qos_param.SloValue", slo.second);
        return kStatusOk;
    }
    case 6: {
        // Sub-code 6 takes its WWPN from the qos_perf block; the one in qos_param is ignored here.
        const Port* vport = virtual_port(c.host, c.port, wwn_field(r, "qos_perf.WWPN"));
        if (vport == nullptr) return kStatusNoSuchDevice;
        r.put_bytes("qos_perf.WWNN", vport->wwnn);
        r.put("qos_perf.InputMegaBytes", vport->services.input_megabytes);
        r.put("qos_perf.OutputMegaBytes", vport->services.output_megabytes);
        return kStatusOk;
    }
    default: return kStatusInvalidRequest;
    }
}

std::uint32_t serve_qos_config(PortContext& c, RecordRef& r) {
    const Port& physical = c.host.physical_of(c.port);
    const std::vector<QosEntry> entries = loaded_entries(c, physical);
    const std::uint64_t valid_len = r.get("valid_len");
    // valid_len counts from num_entries, so 4 bytes go to num_entries and qos_vendor before the
    // entries. The test for less than 4 stops the unsigned subtraction from wrapping to a huge
    // room.
    const std::size_t room = valid_len < 4 ? 0 : (valid_len - 4) / records::kQosEntrySize;
    const std::size_t capacity =
        std::min<std::size_t>({static_cast<std::size_t>(r.get("num_entries")), records::kQosMaxEntries, room});
    // Written before the capacity check so that a caller with too small a buffer learns the count
    // it needs. The caller's own num_entries shares this field, so capacity has to be worked out
    // first.
    r.put("num_entries", entries.size());
    if (entries.size() > capacity) return kStatusBufferTooSmall;
    r.put("qos_vendor", physical.services.qos_vendor);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        RecordRef e = r.entry(records::qos_entry_layout(), records::kQosEntriesOffset + i * records::kQosEntrySize);
        e.put("type", entries[i].type);
        e.put("val", entries[i].val);
        e.put("status", 0);
        e.put_bytes("wwpn", entries[i].wwpn);
    }
    return kStatusOk;
}

}  // namespace bksim
