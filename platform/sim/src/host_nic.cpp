// The NIC side of the host description: a PCI function's `nic` object (the
// NIC port the NIC library sees there) and an adapter's `nic_adapter`.
#include "description_reader.h"

#include "nic_records.h"

#include <map>

namespace bksim::description {
namespace {

// The widths of the NIC library's fields a description's texts land in: a
// longer text is cut to the field, which then holds no terminator (an
// interface name may fill its field: it is found by all of it).
constexpr std::size_t kIfNameMax = nic_records::kIfNameSize;
constexpr std::size_t kVpdKeywordMax = 4;
constexpr std::size_t kVpdValueMax = 128;
constexpr std::size_t kVpdDescriptionMax = 81;
// Counts entries, not characters. The message in read_vpd is built from it and so follows a change
// by itself.
constexpr std::size_t kMaxVpdEntries = nic_records::kVpdEntries;

// A statistics field a counter object may name: any but the reserved words.
const records::Field* statistics_counter(const records::Layout& layout, std::string_view name) {
    // Tested as a prefix and before the lookup, so a name such as "reserved3" is turned away even
    // when the layout has a field of that name.
    if (name.starts_with("reserved")) return nullptr;
    return records::find_field(layout, name);
}

// A null value and an empty object take different ways: null returns NicLink as constructed, while
// an empty object sets up and full_duplex from the fallback texts "up" and "full".
NicLink read_link(const json* value, std::string path, std::string_view file) {
    NicLink link;
    if (value == nullptr) return link;
    ObjectReader r(*value, std::move(path), file);
    const std::string state = r.text("state", "up");
    if (state != "up" && state != "down") fail(file, join(r.path(), "state"), "must be \"up\" or \"down\"");
    link.up = state == "up";
    link.speed = r.number<std::uint64_t>("speed", link.speed);
    const std::string duplex = r.text("duplex", "full");
    if (duplex != "full" && duplex != "half") fail(file, join(r.path(), "duplex"), "must be \"full\" or \"half\"");
    link.full_duplex = duplex == "full";
    link.rx_errors = r.number<std::uint64_t>("rx_errors", 0);
    link.tx_errors = r.number<std::uint64_t>("tx_errors", 0);
    r.finish();
    return link;
}

// The text is asked for without a fallback, so callers for which the address is optional test
// has() first. The key is a parameter so that the error path names the field actually read.
std::array<std::uint8_t, 6> read_mac(ObjectReader& r, std::string_view key = "mac") {
    const std::string text = r.text(key);
    const auto mac = parse_octets<6>(text, ":-");
    if (!mac) fail(r.file(), join(r.path(), key), "must be a MAC address like \"00:0e:1e:86:00:00\"");
    return *mac;
}

// Reads from the `nic` object itself, not from one nested in it: these keys stand beside `if_name`
// and `mac`.
NicPortValues read_port_values(ObjectReader& r) {
    NicPortValues v;
    v.pxe_enabled = r.number<std::uint8_t>("pxe_enabled", 0);
    v.flow_control = r.number<std::uint32_t>("flow_control", 0);
    v.priority_flow_control = r.number<std::uint32_t>("priority_flow_control", 0);
    v.wol_enabled = r.number<std::uint8_t>("wol_enabled", 0);
    v.wol_wake_up_events = r.number<std::uint64_t>("wol_wake_up_events", 0);
    v.alias = r.text("alias", "", 63);
    // Without the key the member stays as NicPortValues made it, and so does the one below;
    // neither falls back on the port's own `mac`.
    if (r.has("locally_administered_mac")) v.locally_administered_mac = read_mac(r, "locally_administered_mac");
    if (r.has("default_physical_mac")) v.default_physical_mac = read_mac(r, "default_physical_mac");
    return v;
}

std::vector<NicVpdEntry> read_vpd(ObjectReader& r) {
    const json& entries = r.array("vpd", false);
    const std::string path = join(r.path(), "vpd");
    if (entries.size() > kMaxVpdEntries)
        fail(r.file(), path, "holds at most " + std::to_string(kMaxVpdEntries) + " entries");
    std::vector<NicVpdEntry> out;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        ObjectReader e(entries[i], index_path(path, i), r.file());
        // Filled by position, so keyword, value and description must keep the order of
        // NicVpdEntry's members.
        out.push_back({e.text("keyword", std::nullopt, kVpdKeywordMax), e.text("value", "", kVpdValueMax),
                       e.text("description", "", kVpdDescriptionMax)});
        e.finish();
    }
    return out;
}

std::vector<NicVirtualFunction> read_vfs(ObjectReader& r) {
    const json& entries = r.array("vfs", false);
    const std::string path = join(r.path(), "vfs");
    std::vector<NicVirtualFunction> out;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        ObjectReader e(entries[i], index_path(path, i), r.file());
        NicVirtualFunction vf;
        // An entry without an id takes its place in the array, counted from 0: the third gets 2,
        // whatever ids the first two were given.
        vf.vf_id = e.number<std::uint32_t>("vf_id", static_cast<std::uint32_t>(i));
        vf.vm_name = e.text("vm_name", "", 255);
        vf.driver_version = e.text("driver_version", vf.driver_version, 255);
        e.finish();
        out.push_back(std::move(vf));
    }
    return out;
}

// The driver's defaults: four counters, rings of 4096 at most and 1024 now,
// the offloads on, coalescing of 0 but for the receive and transmit
// microseconds.
NicDriver default_driver() {
    NicDriver d;
    d.statistics = {{"rx_pkts", 1000}, {"tx_pkts", 900}, {"rx_bytes", 64000}, {"tx_bytes", 57600}};
    // Positions carry the meaning: 4096 stands at 0 and 3, 1024 at 4 and 7. A `ring` array in the
    // description replaces the whole row and must use the same order.
    d.ring = {4096, 0, 9216, 4096, 1024, 0, 0, 1024};
    d.coalesce[0] = 3;
    d.coalesce[4] = 3;
    return d;
}

// All or nothing: without the key, out keeps what the caller put there, and with it the array must
// have exactly N numbers. N is deduced from the member passed in, so resizing that member also
// changes the length demanded and the message.
template <std::size_t N>
void read_words(ObjectReader& r, std::string_view key, std::array<std::uint32_t, N>& out) {
    if (!r.has(key)) return;
    const json* v = &r.array(key, true);
    const std::string where = join(r.path(), key);
    if (v->size() != N) fail(r.file(), where, "must be an array of " + std::to_string(N) + " numbers");
    for (std::size_t i = 0; i < N; ++i) out[i] = r.number_value<std::uint32_t>((*v)[i], index_path(where, i));
}

// Starts from default_driver and lets each key present override its part, so a missing object and
// an empty one give the same driver.
NicDriver read_driver(const json* value, std::string path, std::string_view file) {
    NicDriver d = default_driver();
    if (value == nullptr) return d;
    ObjectReader r(*value, std::move(path), file);
    if (r.has("statistics")) {
        const json& list = r.array("statistics", true);
        // A given list replaces the four default counters instead of adding to them: one entry
        // leaves one counter, and an empty array leaves none.
        d.statistics.clear();
        for (std::size_t i = 0; i < list.size(); ++i) {
            ObjectReader e(list[i], index_path(join(r.path(), "statistics"), i), file);
            d.statistics.emplace_back(e.text("name", std::nullopt, 255), e.number<std::uint64_t>("value", 0));
            e.finish();
        }
    }
    read_words(r, "ring", d.ring);
    d.tso = r.number<std::uint32_t>("tso", d.tso);
    d.tx_checksum = r.number<std::uint32_t>("tx_checksum", d.tx_checksum);
    d.rx_checksum = r.number<std::uint32_t>("rx_checksum", d.rx_checksum);
    read_words(r, "coalesce", d.coalesce);
    r.finish();
    return d;
}

// The mere presence of the object sets `present`, whatever it holds; a null value returns NicNpar
// as constructed.
NicNpar read_npar(const json* value, std::string path, std::string_view file) {
    NicNpar n;
    if (value == nullptr) return n;
    n.present = true;
    ObjectReader r(*value, std::move(path), file);
    const json& functions = r.array("functions", true);
    for (std::size_t i = 0; i < functions.size(); ++i) {
        ObjectReader f(functions[i], index_path(join(r.path(), "functions"), i), file);
        NicNparFunction fn;
        fn.id = f.number<std::uint32_t>("id", static_cast<std::uint32_t>(i));
        const std::string type = f.text("type", "NIC");
        // The type is stored as a number: "NIC" is 1, "FCoE" 2 and "iSCSI" 3. The match is exact,
        // so "nic" is refused, while a missing type counts as "NIC".
        if (type == "NIC") fn.type = 1;
        else if (type == "FCoE") fn.type = 2;
        else if (type == "iSCSI") fn.type = 3;
        else fail(file, join(f.path(), "type"), "must be \"NIC\", \"FCoE\" or \"iSCSI\"");
        fn.port = f.number<std::uint32_t>("port", 0);
        fn.min_bw = f.number<std::uint32_t>("min_bw", 0);
        fn.max_bw = f.number<std::uint32_t>("max_bw", 100);
        if (f.has("mac")) fn.mac = read_mac(f);
        fn.enabled = f.flag("enabled", true);
        // The fallback depends on `enabled`, which must therefore be read first. The two masks
        // differ only in bit 1, set for an enabled function; a mask given in the description is
        // taken as it is, whatever `enabled` says.
        fn.capability_mask = f.number<std::uint32_t>("capability_mask", fn.enabled ? 0x80000002u : 0x80000000u);
        f.finish();
        n.functions.push_back(fn);
    }
    n.feature_mask = r.number<std::uint32_t>("feature_mask", 0);
    n.exclusivity_mask = r.number<std::uint32_t>("exclusivity_mask", 0);
    n.pci_bus_id = r.text("pci_bus_id", "", 31);
    n.port_map = r.number<std::uint32_t>("port_map", n.port_map);
    n.global_frames = r.number<std::uint64_t>("global_frames", 0);
    // These addresses are generated, not read from the description. The last byte is the index, so
    // entry 0 is 00:0e:1e:ca:00:00 and entry 10 ends in 0a; they stay distinct for up to 256
    // entries.
    for (std::size_t i = 0; i < n.cam_ram_macs.size(); ++i) {
        n.cam_ram_macs[i] = {0x00, 0x0e, 0x1e, 0xca, 0x00, static_cast<std::uint8_t>(i)};
    }
    r.finish();
    return n;
}

}  // namespace

// Builds one port from its `nic` object. The caller supplies what the object may leave out: the
// serial, and the position that stands in for the physical port.
NicFunction read_nic_function(const json& value, std::string path, std::string_view file,
                              std::string_view default_serial, std::uint32_t position) {
    ObjectReader r(value, std::move(path), file);
    NicFunction n;
    n.if_name = r.text("if_name", std::nullopt, kIfNameMax);
    // Having the key is not enough: the name is what check_unique_if_names compares, and an empty
    // one would identify no port.
    if (n.if_name.empty()) fail(file, join(r.path(), "if_name"), "must not be empty");
    n.mac = read_mac(r);
    n.port_values = read_port_values(r);
    n.physical_port = r.number<std::uint32_t>("physical_port", position);
    n.serial = r.text("serial", std::string(default_serial));
    // The result of object() is passed on unchecked because read_link takes a null pointer as "not
    // given"; read_driver below works the same way.
    n.link = read_link(r.object("link"), join(r.path(), "link"), file);
    // Both counter blocks pass statistics_counter as the lookup, so the rule on reserved words
    // holds for each, with only the layout differing.
    n.xgmac = read_counters(r, "xgmac", nic_records::kXgmacStatisticsLayout, statistics_counter);
    n.nic_stats = read_counters(r, "nic_stats", nic_records::kNicStatisticsLayout, statistics_counter);
    n.interface_version = r.number<std::uint32_t>("interface_version", n.interface_version);
    n.mgmt_function = r.flag("mgmt_function", false);
    n.driver = read_driver(r.object("driver"), join(r.path(), "driver"), file);
    // Without an `ip` key the counts stay as NicFunction made them.
    read_words(r, "ip", n.ip_counts);
    n.fcoe_linkages = r.number<std::uint32_t>("fcoe_linkages", 0);
    n.vfs = read_vfs(r);
    r.finish();
    return n;
}

NicAdapter read_nic_adapter(const json* value, std::string path, std::string_view file, const Adapter& a) {
    // A missing object is read as an empty one instead of returning early, so the fallbacks from
    // the adapter still apply. It is a named local declared before r, so that it outlives the
    // reader that uses it.
    const json empty = json::object();
    ObjectReader r(value != nullptr ? *value : empty, std::move(path), file);
    NicAdapter n;
    n.device_id = r.number<std::uint16_t>("device_id", a.device_id);
    n.manufacturer = r.text("manufacturer", a.manufacturer);
    n.model = r.text("model", a.model);
    n.firmware = r.text("firmware", a.firmware_version);
    n.pxe = r.text("pxe", "");
    n.fcode = r.text("fcode", "");
    n.efi = r.text("efi", "");
    n.option_rom = r.text("option_rom", "");
    n.flash_firmware = r.text("flash_firmware", "");
    n.multi_boot = r.text("multi_boot", "");
    n.chip_revision = r.text("chip_revision", "");
    n.driver_name = r.text("driver_name", "bknic");
    n.driver_version = r.text("driver_version", "1.0.0");
    n.vpd = read_vpd(r);
    // The partition data hangs on the adapter, not on a port, so it is read here once for all the
    // adapter's functions.
    n.npar = read_npar(r.object("npar"), join(r.path(), "npar"), file);
    // Guarded by has() so that a size left out keeps the member's initial value and is not turned
    // into 0.
    if (r.has("firmware_dump_size")) n.firmware_dump_size = r.number<std::uint64_t>("firmware_dump_size", 0);
    r.finish();
    return n;
}

// Interface names must be unique across all adapters, so this runs on the finished host. Names are
// compared whole and by case: "eth0" and "Eth0" may stand together, while a second "eth0" fails.
void check_unique_if_names(const Host& host, std::string_view file) {
    std::map<std::string, std::string, std::less<>> seen;
    for (std::size_t ai = 0; ai < host.adapters.size(); ++ai) {
        const Adapter& a = host.adapters[ai];
        for (std::size_t fi = 0; fi < a.functions.size(); ++fi) {
            if (!a.functions[fi].nic) continue;
            const std::string where = index_path(join(index_path("adapters", ai), "functions"), fi);
            // A duplicate does not overwrite the entry, so the message can name both places: the
            // later port as the error's path and the first holder from it->second.
            const auto [it, fresh] = seen.emplace(a.functions[fi].nic->if_name, where);
            if (!fresh)
                fail(file, join(where, "nic.if_name"), "duplicate interface name (also " + it->second + ")");
        }
    }
}

}  // namespace bksim::description
