// The NIC library calls the simulated host serves, one row each, and
// their handlers: each fills its record through the field names of
// nic_records.h from the host's NIC adapters and ports.
#include "nic_calls.h"

#include "nic_records.h"

#include "bksim/nic.h"

#include "corvnet/corvnet.h"

#include <algorithm>
#include <cstring>

namespace bksim {
namespace {

using namespace nic_records;

// A text into its field: cut to the field's width (then without a
// terminator), zero-filled after a shorter one.
void put_text(records::RecordRef& record, std::string_view field, std::string_view text) {
    const std::span<std::uint8_t> bytes = record.bytes(field);
    const std::size_t n = std::min(text.size(), bytes.size());
    std::memcpy(bytes.data(), text.data(), n);
    std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(n), bytes.end(), 0);
}

void put_mac(records::RecordRef& record, std::string_view field, const std::array<std::uint8_t, 6>& mac) {
    record.put_bytes(field, mac);
}

// Touches only the fields the list names. A second list written to the same record therefore
// overrides the counters it repeats and leaves the others, which put_port_counters relies on.
void put_counters(records::RecordRef& record, const FieldValues& counters) {
    for (const auto& [name, value] : counters) record.put(name, value);
}

// For calls that only have to succeed. Any check is made before the handler runs: the
// cnaOpenAdapter row addresses an adapter, so NicHost::serve has already refused an index the
// inventory lacks.
std::uint32_t serve_nothing(NicCallContext&) { return CNA_STATUS_OK; }

std::uint32_t serve_cache_mode(NicCallContext& c) { return c.state.set_cache_mode(c.request.value); }

// The view here is the live inventory because the call's row says live. Under properties, cache
// mode 1 would hand in the old snapshot and the refresh would change nothing.
std::uint32_t serve_cache_refresh(NicCallContext& c) {
    c.state.refresh_cache(c.view);
    return CNA_STATUS_OK;
}

std::uint32_t serve_cache_delete(NicCallContext& c) {
    c.state.delete_cache();
    return CNA_STATUS_OK;
}

// Counts the adapters of the view, which leaves out those without a NIC port and, in cache mode 1,
// is the snapshot.
std::uint32_t serve_adapter_count(NicCallContext& c) {
    c.answer.count = static_cast<std::uint32_t>(c.view.size());
    return CNA_STATUS_OK;
}

// Serves both ways of opening a port, by index and by name, and answers with the interface name in
// either case. The port pointer is set, because place_of reports an error for these rows when it
// finds no port.
std::uint32_t serve_port_open(NicCallContext& c) {
    c.answer.if_name = c.place.port->nic.if_name;
    return CNA_STATUS_OK;
}

// The adapter's texts, by the field each fills.
struct AdapterText {
    // A pointer to member, so one loop in serve_adapter_properties can copy each text from
    // whichever NicAdapter it is given.
    std::string_view field;
    std::string NicAdapter::*text;
};
constexpr AdapterText kAdapterTexts[] = {
    {"manufacturer", &NicAdapter::manufacturer},
    {"model", &NicAdapter::model},
    {"driver_name", &NicAdapter::driver_name},
    {"driver_version", &NicAdapter::driver_version},
    {"firmware_version", &NicAdapter::firmware},
    {"pxe_version", &NicAdapter::pxe},
    {"fcode_version", &NicAdapter::fcode},
    {"efi_version", &NicAdapter::efi},
    {"option_rom_version", &NicAdapter::option_rom},
    {"flash_firmware_version", &NicAdapter::flash_firmware},
    {"chip_revision", &NicAdapter::chip_revision},
    {"flash_multiboot_version", &NicAdapter::multi_boot},
};

std::uint32_t serve_adapter_properties(NicCallContext& c) {
    // The view entry carries the adapter's index in the host, which can differ from its position
    // in the view. If host adapter 0 has no NIC ports, host adapter 1 is at position 0 of the
    // view.
    const Adapter& a = c.host.adapters[c.place.adapter->adapter];
    // The texts come from the host and from the changes loaded for this call, so a flashed version
    // shows here even in cache mode 1. Only the port count below depends on the view.
    const NicAdapter now = nic_adapter_now(a, c.changes);
    records::RecordRef& r = *c.record;
    for (const AdapterText& t : kAdapterTexts) put_text(r, t.field, now.*t.text);
    // Not in the table, because the serial belongs to Adapter and not to NicAdapter.
    put_text(r, "serial_number", a.serial);
    r.put("physical_port_count", c.place.adapter->ports.size());
    r.put("vendor_id", a.vendor_id);
    r.put("device_id", a.nic.device_id);
    r.put("sub_vendor_id", a.sub_vendor_id);
    r.put("sub_system_id", a.sub_system_id);
    return CNA_STATUS_OK;
}

// The versions an adapter reports: its texts now.
NicFlashImage versions_of(const NicAdapter& n) {
    // The values are matched to the members of NicFlashImage by position: the empty device id list
    // comes first, then the versions in declaration order. A change to that struct's order must be
    // made here and in parse_changes too.
    return {{}, n.multi_boot, n.firmware, n.flash_firmware, n.pxe, n.fcode, n.efi, n.option_rom};
}

// Installs the image's versions: refused for bytes that are no image
// (the stand-in checked them) or an image not meant for the adapter.
std::uint32_t serve_flash_load(NicCallContext& c) {
    const Adapter& a = c.host.adapters[c.place.adapter->adapter];
    const std::optional<NicFlashImage> image = parse_nic_flash_image(c.request.input);
    if (!image) return CNA_STATUS_INVALID_IMAGE;
    // An image lists the device ids it is meant for; the adapter's own must be among them, so an
    // empty list fits no adapter.
    if (std::ranges::find(image->device_ids, a.nic.device_id) == image->device_ids.end())
        return CNA_STATUS_IMAGE_MISMATCH;
    // Stored under the adapter's serial in the saved state, where nic_adapter_now finds it at
    // later calls. The changes in this call's context still show the state from before the load.
    update_nic_changes(c.fingerprint, [&](NicChanges& changes) {
        NicFlashImage& installed = changes.flashed[a.serial];
        installed = *image;
        // Only the versions matter once installed, and save_changes writes no device ids.
        installed.device_ids.clear();
        // True makes update_nic_changes write the file.
        return true;
    });
    return CNA_STATUS_OK;
}

std::uint32_t serve_adapter_versions(NicCallContext& c) {
    // This call addresses an interface, so the host index comes from the port, which
    // live_nic_inventory sets for described and added functions alike.
    const NicAdapter now = nic_adapter_now(c.host.adapters[c.place.port->adapter], c.changes);
    fill_nic_version_block(c.record->bytes("slots"), versions_of(now));
    return CNA_STATUS_OK;
}

std::uint32_t serve_vpd(NicCallContext& c) {
    const std::vector<NicVpdEntry>& vpd = c.host.adapters[c.place.adapter->adapter].nic.vpd;
    records::RecordRef& r = *c.record;
    r.put("entry_count", vpd.size());
    for (std::size_t i = 0; i < vpd.size(); ++i) {
        // Entries lie one after another from kVpdEntriesAt, so entry 2 starts two entry sizes
        // after it.
        records::RecordRef entry = r.entry(kVpdEntryLayout, kVpdEntriesAt + i * kVpdEntryLayout.size);
        put_text(entry, "keyword", vpd[i].keyword);
        put_text(entry, "value", vpd[i].value);
        put_text(entry, "description", vpd[i].description);
    }
    return CNA_STATUS_OK;
}

std::uint32_t serve_port_properties(NicCallContext& c) {
    const NicFunction& n = c.place.port->nic;
    records::RecordRef& r = *c.record;
    const NicPortValues& v = n.port_values;
    for (const std::string_view field : {"physical_addr", "current_addr"}) put_mac(r, field, n.mac);
    // Falls back to the function's own address when the description gives no separate default.
    put_mac(r, "default_physical_addr", v.default_physical_mac.value_or(n.mac));
    put_mac(r, "locally_administered_addr", v.locally_administered_mac);
    put_text(r, "if_name", n.if_name);
    put_text(r, "alias", v.alias);
    r.put("pxe_enabled", v.pxe_enabled);
    r.put("wol_enabled", v.wol_enabled);
    r.put("flow_control", v.flow_control);
    r.put("priority_flow_control", v.priority_flow_control);
    r.put("wol_wake_up_events", v.wol_wake_up_events);
    // The index is the port's position on its adapter in this view, so it can shift when functions
    // are added or removed. The physical port number below comes from the function itself and does
    // not shift.
    r.put("port_index", c.place.port_index);
    r.put("phys_port_no", n.physical_port);
    return CNA_STATUS_OK;
}

// Reads the address kept in the view entry instead of the host's function list, so functions added
// at run time are answered too.
std::uint32_t serve_if_resources(NicCallContext& c) {
    const NicPortView& p = *c.place.port;
    records::RecordRef& r = *c.record;
    r.put("pci_domain", p.domain);
    r.put("bus_no", p.bus);
    r.put("device_no", p.device);
    r.put("function_no", p.function);
    return CNA_STATUS_OK;
}

std::uint32_t serve_link(NicCallContext& c) {
    const NicLink& link = c.place.port->nic.link;
    records::RecordRef& r = *c.record;
    // A link that is down reports speed 0 whatever speed is described, while duplex and the error
    // counts are reported either way. The link state already includes a saved change, which
    // live_nic_inventory applied.
    r.put("link_speed", link.up ? link.speed : 0);
    r.put("link_state", link.up ? kLinkUp : kLinkDown);
    r.put("duplex", link.full_duplex ? kFullDuplex : kHalfDuplex);
    r.put("rx_errors", link.rx_errors);
    r.put("tx_errors", link.tx_errors);
    return CNA_STATUS_OK;
}

// The description's counters, then those a test set.
void put_port_counters(NicCallContext& c, const FieldValues& described, std::string_view record) {
    // The order decides which value wins: a counter set by a test replaces the described one, and
    // those it did not set keep the described value.
    put_counters(*c.record, described);
    if (const FieldValues* set = c.state.counters(c.place.port->nic.if_name, record)) put_counters(*c.record, *set);
}

std::uint32_t serve_xgmac(NicCallContext& c) {
    // The record name is half of the key under which NicHost::set_counter stores values, so it
    // must be spelled as that method accepts it. The same holds for nic_stats below.
    put_port_counters(c, c.place.port->nic.xgmac, "xgmac");
    return CNA_STATUS_OK;
}

std::uint32_t serve_nic_statistics(NicCallContext& c) {
    put_port_counters(c, c.place.port->nic.nic_stats, "nic_stats");
    return CNA_STATUS_OK;
}

// Every management function of the host, in adapter and port order: as
// many names as the table holds, and their number.
std::uint32_t serve_mgmt_funcs(NicCallContext& c) {
    // The table arrives zeroed from NicHost::serve, so unused slots stay empty and a name shorter
    // than its slot is followed by zeros.
    const std::span<std::uint8_t> table = c.record->bytes("if_names");
    std::uint32_t count = 0;
    for (const NicAdapterView& a : c.view) {
        for (const NicPortView& p : a.ports) {
            if (!p.nic.mgmt_function) continue;
            // Only the copy is limited. The count goes on, so a host with two management functions
            // more than the table holds fills the table and still reports the full number.
            if (count < kMgmtFuncNames)
                std::ranges::copy(p.nic.if_name, table.begin() + static_cast<std::ptrdiff_t>(count * kIfNameSize));
            ++count;
        }
    }
    c.answer.count = count;
    return CNA_STATUS_OK;
}

std::uint32_t serve_serial_id(NicCallContext& c) {
    put_text(*c.record, "serial", c.place.port->nic.serial);
    return CNA_STATUS_OK;
}

std::uint32_t serve_interface_version(NicCallContext& c) {
    c.record->put("version", c.place.port->nic.interface_version);
    return CNA_STATUS_OK;
}

// The fields a test may name for an unterminated text; NicFaults::add refuses others. The list is
// kept by hand, so a new text field of the record must be added here as well.
constexpr NicText kAdapterPropertyTexts[] = {
    {"manufacturer"},   {"model"},       {"serial_number"},      {"driver_name"},
    {"driver_version"}, {"firmware_version"}, {"pxe_version"},   {"fcode_version"},
    {"efi_version"},    {"option_rom_version"}, {"flash_firmware_version"}, {"chip_revision"},
    {"flash_multiboot_version"},
};
constexpr NicText kPortPropertyTexts[] = {{"if_name"}, {"alias"}};
// One field holding many names: the stride makes pad_texts treat each slot as a text of its own.
constexpr NicText kMgmtFuncTexts[] = {{"if_names", kIfNameSize}};
constexpr NicText kSerialIdTexts[] = {{"serial"}};

using enum NicAddress;
using enum NicView;

// Columns are the name, what the call addresses, the record's layout, the inventory it reads, the
// handler and the text fields. The address column decides which pointers a handler may use: with
// host both the adapter and the port are null, with adapter only the port is. The two close calls
// are addressed as host, so they succeed without looking anything up. Rows are found by name, so
// their order has no meaning.
constexpr NicCall kNicCalls[] = {
    {"cnaLoadLibrary", host, nullptr, live, serve_nothing},
    {"cnaFreeLibrary", host, nullptr, live, serve_nothing},
    {"cnaSetCacheDataMode", host, nullptr, live, serve_cache_mode},
    {"cnaRefreshCacheData", host, nullptr, live, serve_cache_refresh},
    {"cnaDeleteCacheData", host, nullptr, live, serve_cache_delete},
    {"cnaSetEventLogFile", host, nullptr, live, serve_nothing},
    {"cnaSetEventLogFilter", host, nullptr, live, serve_nothing},
    {"cnaGetNumberOfAdapters", host, nullptr, properties, serve_adapter_count},
    {"cnaOpenAdapter", adapter, nullptr, properties, serve_nothing},
    {"cnaCloseAdapter", host, nullptr, properties, serve_nothing},
    {"cnaGetAdapterProperties", adapter, &kAdapterPropertiesLayout, properties, serve_adapter_properties,
     kAdapterPropertyTexts},
    {"cnaGetAdapterVPDInfo", adapter, &kVpdLayout, properties, serve_vpd},
    {"cnaOpenPortByAdapter", port, nullptr, properties, serve_port_open},
    {"cnaOpenPortByIfName", interface, nullptr, properties, serve_port_open},
    {"cnaClosePort", host, nullptr, properties, serve_nothing},
    {"cnaGetPortProperties", interface, &kPortPropertiesLayout, properties, serve_port_properties,
     kPortPropertyTexts},
    {"cnaGetIfResources", interface, &kIfResourcesLayout, properties, serve_if_resources},
    {"cnaGetLinkProperties", interface, &kLinkPropertiesLayout, live, serve_link},
    {"cnaGetXGMACStatistics", interface, &kXgmacStatisticsLayout, live, serve_xgmac},
    {"cnaGetNICStatistics", interface, &kNicStatisticsLayout, live, serve_nic_statistics},
    {"cnaNparGetMgmtFunc", host, &kMgmtFuncsLayout, properties, serve_mgmt_funcs, kMgmtFuncTexts},
    {"cnaNparGetSerialID", interface, &kSerialIdLayout, properties, serve_serial_id, kSerialIdTexts},
    {"cnaNparGetInterfaceVersion", interface, &kInterfaceVersionLayout, properties, serve_interface_version},
    {"cnaLoadFlashImageV2", adapter, nullptr, live, serve_flash_load},
    {"cnaGetAdapterVersions", interface, &kFlashVersionsLayout, live, serve_adapter_versions},
};

// Every row has a handler, and every text field is a field of its record.
constexpr bool well_formed(std::span<const NicCall> rows) {
    // Runs at compile time through the static_assert below, so a bad row stops the build. The
    // stride must divide the field's size, because pad_texts steps through the field in whole
    // strides: a 64-byte field can hold texts of 16 bytes but not of 24.
    for (const NicCall& c : rows) {
        if (c.serve == nullptr) return false;
        for (const NicText& t : c.texts) {
            if (c.record == nullptr) return false;
            const auto field = std::ranges::find(c.record->fields, t.field, &records::Field::name);
            if (field == c.record->fields.end() || (t.stride != 0 && field->size % t.stride != 0)) return false;
        }
    }
    return true;
}
static_assert(well_formed(kNicCalls));

}  // namespace

// Searches this file's table first, then the port and partitioning rows, so the first match would
// win if a name stood in two tables. For an unknown name NicFaults::add and NicHost::serve each
// throw on the null.
const NicCall* find_nic_call(std::string_view name) {
    if (const auto* row = std::ranges::find(kNicCalls, name, &NicCall::name); row != std::end(kNicCalls)) return row;
    for (const std::span<const NicCall> rows : {nic_port_calls(), nic_npar_calls()})
        if (const auto row = std::ranges::find(rows, name, &NicCall::name); row != rows.end()) return &*row;
    return nullptr;
}

}  // namespace bksim
