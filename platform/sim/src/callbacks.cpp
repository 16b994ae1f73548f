/*
 * Handlers answer callbacks by reading their inputs from a record, writing the answer into the
 * same record by field name and returning a status code. Fixed facts come from the described host,
 * adapter and port, while the port's runtime state supplies what changes: the link, words set by
 * tests, the event queue and the count of summary calls. Events depend on order: registration must
 * be enabled before queue_event stores anything, and a fetch then removes what it hands out. Small
 * helpers turn ids, counts and version texts into the forms the records use.
 */
#include "callbacks.h"

#include "port_speeds.h"

#include <algorithm>
#include <stdexcept>
#include <limits>
#include <optional>
#include <span>
#include <vector>

namespace bksim {

// Spreads a 24-bit port id over four bytes, highest first after a zero byte: 0x010203 becomes {0,
// 1, 2, 3}. Bits above the 24th are dropped.
std::array<std::uint8_t, 4> port_id4(std::uint32_t id) {
    return {0, static_cast<std::uint8_t>(id >> 16), static_cast<std::uint8_t>(id >> 8), static_cast<std::uint8_t>(id)};
}

namespace {

using records::RecordRef;

// Saturates instead of wrapping: 70000 entries read 65535, where a plain cast would give 4464.
std::uint16_t clamp16(std::size_t n) {
    return static_cast<std::uint16_t>(std::min<std::size_t>(n, std::numeric_limits<std::uint16_t>::max()));
}

// The same byte order as port_id4 without the leading zero, as the summary entries take it.
std::array<std::uint8_t, 3> port_id3(std::uint32_t id) {
    return {static_cast<std::uint8_t>(id >> 16), static_cast<std::uint8_t>(id >> 8), static_cast<std::uint8_t>(id)};
}

// Link-state words read 0 while the link is down, unless a test set them.
std::uint16_t live(const PortRuntime& rt, const std::optional<std::uint16_t>& set, std::uint16_t described) {
    // A set value wins whatever the link does, and an explicit 0 counts as set, since the test is
    // whether the optional holds a value.
    return set.value_or(rt.link_up ? described : 0);
}

// Three sources in falling priority: the word a test set, the described state while
// link_as_described holds, and otherwise a state derived from the link, 0 for up and 1 for down.
std::uint16_t reported_state(const Port& p, const PortRuntime& rt) {
    if (rt.set_words.port_state) return *rt.set_words.port_state;
    return rt.link_as_described ? p.port_state : (rt.link_up ? 0 : 1);
}

}  // namespace

std::uint32_t serve_node(PortContext& c, RecordRef& r) {
    const Adapter& a = c.host.adapter_of(c.port);
    // Fetched once, so the running and flash versions in one answer come from the same result.
    // serve_firmware takes its running version from node_versions too, which keeps the two
    // callbacks in agreement.
    const NodeVersions v = node_versions(c);
    r.put_bytes("wwnn", c.port.wwnn);
    r.put_text("manufacturer", a.manufacturer);
    r.put_text("model", a.model);
    r.put_text("serial_num", a.serial);
    r.put_text("driver_version", c.host.driver.version);
    r.put_text("running_fw_version", v.running_fw);
    r.put_text("running_bootcode_version", v.running_boot);
    // A virtual port reports its virtual port id where a physical port
    // reports the number of FC ports on its adapter.
    r.put("port_count", c.port.interface_type == 3 ? c.port.vp_id : a.physical_ports);
    r.put("interface_type", c.port.interface_type);
    r.put("flash_versions_valid", v.flash_valid);
    r.put_bytes("flash_fw_version", v.flash_fw);
    r.put_bytes("flash_bios_version", v.flash_bios);
    r.put_bytes("flash_fcode_version", v.flash_fcode);
    r.put_bytes("flash_efi_version", v.flash_efi);
    return kStatusOk;
}

std::uint32_t serve_port(PortContext& c, RecordRef& r) {
    const Port& p = c.port;
    const PortRuntime& rt = c.runtime;
    r.put_bytes("wwpn", p.wwpn);
    r.put_bytes("port_id", port_id4(p.port_id));
    r.put("port_type", p.port_type);
    r.put("port_state", reported_state(p, rt));
    r.put("topology", p.topology);
    r.put("disc_port_cnt", clamp16(p.remote_ports.size()));
    r.put("disc_tgt_cnt", clamp16(p.target_table.size()));
    r.put("disc_port_name_type", p.disc_port_name_type);
    r.put("port_supported_fc4_types", p.supported_fc4_types);
    r.put("port_active_fc4_types", p.active_fc4_types);
    r.put_bytes("fabric_name", p.fabric_name);
    r.put("port_supported_speed", p.supported_speed);
    // A port without a link has no speed.
    r.put("port_speed", rt.link_up ? p.speed : kSpeedUnknown);
    r.put("os_device_name", p.os_device_name);
    r.put("link_state2", live(rt, rt.set_words.link_state2, p.link_state2));
    // The FCoE engine's login and image show in this word unless a test set it.
    const std::uint16_t link_state3 = live(rt, rt.set_words.link_state3, p.link_state3);
    // Without a set word the engine starts from the value live() gave, which is 0 while the link
    // is down. With one, link_state3 already holds that word and the engine is bypassed.
    r.put("link_state3", rt.set_words.link_state3 ? link_state3 : engine_link_state3(c, link_state3));
    return kStatusOk;
}

// A virtual port sits on its physical port's PCI function and answers the
// same record.
std::uint32_t serve_chip(PortContext& c, RecordRef& r) {
    const Adapter& a = c.host.adapter_of(c.port);
    const PciFunction& f = c.host.function_of(c.port);
    r.put("vendor_id", a.vendor_id);
    r.put("device_id", a.device_id);
    r.put("sub_vendor_id", a.sub_vendor_id);
    r.put("sub_system_id", a.sub_system_id);
    r.put("pci_domain_num", f.domain);
    r.put("pci_bus_num", f.bus);
    r.put("pci_slot_num", f.slot);
    // The usual PCI packing, with the device number above three function bits: device 3, function
    // 1 gives 3 * 8 + 1 = 25.
    r.put("pci_dev_func", f.device * 8u + f.function);
    r.put("io_addr", f.io_addr);
    r.put("io_addr_len", f.io_addr_len);
    r.put("mem_addr", f.mem_addr);
    r.put("mem_addr_len", f.mem_addr_len);
    r.put("chip_revision", f.chip_revision);
    r.put("interrupt_level", f.interrupt_level);
    r.put("pcie_link_cap", f.pcie_link_cap);
    r.put("pcie_link_stat", f.pcie_link_stat);
    r.put("flash_block_size", f.flash_block_size);
    r.put("port_num", f.port_num);
    return kStatusOk;
}

namespace {

// The fields records 33 and 34 share; each names its status word its own way.
void put_discovered(RecordRef& r, const DiscTarget& t, std::string_view status_field) {
    r.put_bytes("wwnn", t.wwnn);
    r.put_bytes("wwpn", t.wwpn);
    r.put_bytes("id", port_id4(t.port_id));
    r.put("type", t.type);
    r.put(status_field, t.status);
    r.put("bus", t.bus);
    r.put("target_id", t.target_id);
    r.put("local", t.local);
    r.put("target_type", t.target_type);
    r.put("loop_id", t.loop_id);
}

// Low two bits 01 in a target's status word: no target has this number.
constexpr std::uint16_t kNoTargetStatus = 0x1;

}  // namespace

std::uint32_t serve_disc_port(PortContext& c, RecordRef& r) {
    // The caller's position in remote_ports, counted from 0. An index past the end fails the call,
    // unlike in serve_disc_target, and leaves the record untouched.
    const std::uint64_t index = r.get("inst");
    if (index >= c.port.remote_ports.size()) return kStatusNoSuchDevice;
    // Converting the remote port to a DiscTarget first lets both discovery records share one
    // writer.
    put_discovered(r, disc_target_of(c.port.remote_ports[index]), "disc_port.status");
    return kStatusOk;
}

std::uint32_t serve_disc_target(PortContext& c, RecordRef& r) {
    const std::uint64_t number = r.get("inst");
    // An unknown number is a successful call whose status word carries the answer. The other
    // fields are not written, so a caller must look at that word before using them.
    if (number >= c.port.target_table.size()) {
        r.put("disc_target.status", kNoTargetStatus);
        return kStatusOk;
    }
    const DiscTarget& t = c.port.target_table[number];
    put_discovered(r, t, "disc_target.status");
    r.put("lun_count", t.lun_count);
    return kStatusOk;
}

std::uint32_t serve_event_registration(PortContext& c, RecordRef& r) {
    switch (r.get("Enable")) {
    case 1: c.runtime.events_registered = true; break;
    case 0:
        // Dropping the queue with the registration means that a later registration starts empty
        // and cannot deliver events from before it.
        c.runtime.events_registered = false;
        c.runtime.events.clear();
        break;
    // Any other value leaves the registration and the queue as they were and returns before
    // BufLength is written.
    default: return kStatusInvalidRequest;
    }
    r.put("BufLength", records::kEventFetchMaxBytes);
    return kStatusOk;
}

// Hands out whole events, oldest first, up to the bytes asked for and never
// more than one fetch's worth; what is handed out is consumed.
std::uint32_t serve_event_fetch(PortContext& c, RecordRef& r) {
    // response_length is both input and output: here it holds the bytes the caller has room for,
    // so it must be read before the answer overwrites it below.
    const std::size_t wanted = std::min<std::size_t>(r.get("response_length"), records::kEventFetchMaxBytes);
    std::deque<AsyncEvent>& queue = c.runtime.events;
    // The division rounds down, so room for two and a half events yields at most two, and room for
    // less than one yields none and consumes nothing.
    const std::size_t count = std::min(wanted / records::kAsyncEventSize, queue.size());
    std::vector<std::uint8_t> data(count * records::kAsyncEventSize);
    for (std::size_t i = 0; i < count; ++i) {
        std::copy(queue.front().begin(), queue.front().end(),
                  data.begin() + static_cast<std::ptrdiff_t>(i * records::kAsyncEventSize));
        queue.pop_front();
    }
    // The number of bytes handed out, 0 when the queue is empty; that is still a success.
    r.put("response_length", data.size());
    if (!data.empty()) r.put_bytes("data_buffer", data);
    return kStatusOk;
}

namespace {

// A remote port is listed from the port's `summary_from`-th summary call
// on, so that a test can make it join between two calls.
std::vector<const RemotePort*> summary_listed(PortContext& c) {
    // Incremented before use, so the first call is number 1. A remote port with summary_from 0 or
    // 1 is listed from the start, one with 2 from the second call. Each summary request moves the
    // count, even when nothing is listed.
    const std::uint64_t call = ++c.runtime.summary_calls;
    // The pointers refer to elements of the port's own list, so they hold only as long as that
    // list is not changed.
    std::vector<const RemotePort*> listed;
    for (const RemotePort& rp : c.port.remote_ports)
        if (rp.in_summary && rp.summary_from <= call) listed.push_back(&rp);
    return listed;
}

}  // namespace

std::uint32_t serve_port_summary(PortContext& c, RecordRef& r) {
    const std::vector<const RemotePort*> remotes = summary_listed(c);
    // Only the entries written are capped. TotalDevices below reports the uncapped number, so a
    // caller can tell from a smaller ReturnListEntryCount that the list was cut.
    const std::size_t entries = std::min(remotes.size(), records::kPortSummaryMaxEntries);
    for (std::size_t i = 0; i < entries; ++i) {
        const RemotePort& rp = *remotes[i];
        // Entries lie back to back from the buffer's offset, so entry i starts i entry sizes into
        // it.
        RecordRef e = r.entry(records::device_data_entry_layout(),
                              records::kPortSummaryBufferOffset + i * records::kDeviceDataEntrySize);
        e.put_bytes("NodeWWN", rp.wwnn);
        e.put_bytes("PortWWN", rp.wwpn);
        e.put_bytes("PortID", port_id3(rp.port_id));
        e.put("ControlFlags", rp.control_flags);
        e.put("Bus", rp.bus);
        e.put("Target", rp.target_id);
        e.put("Lun", 0);
        e.put("DeviceFlags", rp.device_flags);
        e.put("LoopID", rp.loop_id);
        e.put("BaseLunNumber", rp.base_lun);
    }
    r.put("TotalDevices", remotes.size());
    r.put("ReturnListEntryCount", entries);
    // Counts the bytes of the written entries alone, without the part of the record before the
    // buffer.
    r.put("response_length", entries * records::kDeviceDataEntrySize);
    return kStatusOk;
}

std::uint32_t serve_driver(PortContext& c, RecordRef& r) {
    const DriverInfo& d = c.host.driver;
    r.put_text("Version", d.version);
    r.put("NumOfBus", d.num_of_bus);
    r.put("TargetsPerBus", d.targets_per_bus);
    r.put("LunsPerTarget", d.luns_per_target);
    r.put("MaxTransferLen", d.max_transfer_len);
    r.put("MaxDataSegments", d.max_data_segments);
    r.put("DmaBitAddresses", d.dma_bit_addresses);
    r.put("IoMapType", d.io_map_type);
    // A port may report its own feature bits (congestion management).
    r.put("Attrib", c.port.attrib.value_or(d.attrib));
    r.put("InternalFlags[0]", d.internal_flags[0]);
    r.put("InternalFlags[1]", d.internal_flags[1]);
    r.put("InternalFlags[2]", d.internal_flags[2]);
    r.put("InternalFlags[3]", d.internal_flags[3]);
    return kStatusOk;
}

namespace {

// The leading "a.b.c" numbers of a running firmware text (missing or
// unreadable parts read 0).
std::array<std::uint8_t, 3> leading_numbers(std::string_view text) {
    std::array<std::uint8_t, 3> out{};
    std::size_t at = 0;
    for (std::size_t part = 0; part < 3; ++part) {
        if (part > 0) {
            // A missing dot ends the parse, and the parts not reached keep the 0 they were
            // initialised with: "8" gives {8, 0, 0} and "9.08.02" gives {9, 8, 2}.
            if (at >= text.size() || text[at] != '.') break;
            ++at;
        }
        unsigned v = 0;
        // Stopping once v exceeds 255 keeps a long run of digits from overflowing. Digits left
        // over are not a dot, so they end the parse at the next part: "3000.1" stops at 300 and
        // gives {255, 0, 0}.
        while (at < text.size() && text[at] >= '0' && text[at] <= '9' && v <= 255)
            v = v * 10 + static_cast<unsigned>(text[at++] - '0');
        out[part] = static_cast<std::uint8_t>(std::min(v, 255u));
    }
    return out;
}

}  // namespace

// The running firmware's "a.b.c" numbers in the first three bytes.
std::uint32_t serve_firmware(PortContext& c, RecordRef& r) {
    const Adapter& a = c.host.adapter_of(c.port);
    r.put_bytes("Version", leading_numbers(node_versions(c).running_fw));
    r.put("Attrib", a.firmware_attrib);
    return kStatusOk;
}

std::uint32_t serve_port_ex(PortContext& c, RecordRef& r) {
    r.put("link_state1", live(c.runtime, c.runtime.set_words.link_state1, c.port.link_state1));
    // No set word is passed for this one, so the link alone decides between the described value
    // and 0.
    r.put("link_state6", live(c.runtime, std::nullopt, c.port.link_state6));
    return kStatusOk;
}

std::uint32_t serve_node_ex(PortContext& c, RecordRef& r) {
    const Adapter& a = c.host.adapter_of(c.port);
    r.put_bytes("mpi_version", a.mpi_version);
    r.put_bytes("duv_version", a.duv_version);
    return kStatusOk;
}

Wwn wwn_at(std::span<const std::uint8_t> bytes, std::size_t at) {
    Wwn w{};
    // The first comparison protects the subtraction in the second from wrapping when `at` lies
    // beyond the end. For an eight-byte name in 20 bytes, offset 12 leaves exactly enough and
    // offset 13 throws.
    if (bytes.size() < at || bytes.size() - at < w.size()) throw std::logic_error("buffer too short for a name");
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), w.size(), w.begin());
    return w;
}

Wwn wwn_field(const RecordRef& r, std::string_view field) { return wwn_at(r.bytes(field)); }

// Overwrites what the record holds under these names, so a value given here beats one put earlier
// and loses to one put later.
void put_values(RecordRef& r, const FieldValues& values) {
    for (const auto& [field, value] : values) r.put(field, value);
}

std::uint32_t serve_port_count(const Host& host, RecordRef& record) {
    record.put("hba_cnt", host.ports.size());
    return kStatusOk;
}

std::uint32_t serve_host_number(const Host& host, RecordRef& record) {
    // Valid positions run from 0 to one below the hba_cnt that serve_port_count reports: with
    // three ports, 0 to 2 succeed and 3 returns kStatusNoSuchDevice.
    const std::uint64_t index = record.get("inst");
    if (index >= host.ports.size()) return kStatusNoSuchDevice;
    record.put("host_no", host.ports[index].host_no);
    return kStatusOk;
}

// Returns false, and drops the event, when the port has no registration; true means the event was
// queued.
bool queue_event(PortRuntime& runtime, const Port& port, std::uint32_t code, std::uint32_t payload) {
    if (!runtime.events_registered) return false;
    AsyncEvent event{};
    RecordRef record(event, records::async_event_layout());
    record.put("AsyncEventCode", code);
    // The payload packs two fields: the low 24 bits go to RSCNInfo and the top byte to AddrFormat.
    // 0x01020304 splits into 0x020304 and 0x01.
    record.put("RSCNInfo", payload & 0xFFFFFFu);
    record.put("AddrFormat", payload >> 24);
    record.put("host_no", port.host_no & 0xFFFFFFFFu);
    // A full queue gives up its oldest event, so the newest one is kept and the caller still gets
    // true.
    if (runtime.events.size() >= kMaxQueuedEvents) runtime.events.pop_front();
    // Stores a copy, so the fields must be filled in through the record before this point.
    runtime.events.push_back(event);
    return true;
}

}  // namespace bksim
