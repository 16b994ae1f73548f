// The callbacks of an adapter's flash and of what the driver derives from
// it: flash transfers, NVRAM and VPD stores, resets, online-update
// capabilities, active regions and the converged adapter's versions. Each
// call works inside one session of the adapter's persisted state.
#include "callbacks.h"
#include "flash_layout.h"
#include "state.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace bksim {
namespace {

using records::RecordRef;

// 2 MiB. chunk_of refuses a longer len, which keeps the first(length) views of both transfer
// callbacks inside the record's data buffer.
constexpr std::uint64_t kChunkMax = 2097152;
constexpr std::uint64_t kReadFlashCallback = 21;
constexpr std::uint64_t kWriteFlashCallback = 22;
// The size in bytes that write_store gives a store, whatever its size was before.
constexpr std::size_t kStoreSize = 512;
// The largest len accepted for a read of either store and for an NVRAM write. It is above
// kStoreSize, so an NVRAM write of 513 to 4096 bytes is cut to 512 and not refused.
constexpr std::uint64_t kNvramMax = 4096;

const Adapter& adapter_of(const PortContext& c) { return c.host.adapter_of(c.port); }

// Helpers such as restart_firmware and function_state take the caller's session by reference and
// open no second one, so their changes and the later save_state work on the same state.
AdapterSession session(const PortContext& c) { return AdapterSession(adapter_of(c), c.fingerprint, c.port.adapter); }

// The address is absolute in the flash (start_addr plus offset), and the length is 1 to kChunkMax.
struct Chunk {
    std::uint64_t address;
    std::uint64_t length;
};

// The chunk a flash record asks for, inside its transfer and the flash.
std::optional<Chunk> chunk_of(const PortContext& c, const RecordRef& r) {
    const std::uint64_t len = r.get("len");
    const std::uint64_t offset = r.get("offset");
    const std::uint64_t region_len = r.get("region_len");
    const std::uint64_t start = r.get("start_addr");
    const std::uint64_t size = adapter_of(c).flash.size;
    if (len == 0 || len > kChunkMax) return std::nullopt;
    // Written as subtractions because offset + len could wrap around in 64 bits. The first test
    // keeps region_len - offset from going below zero. With region_len 0x1000 and offset 0xF00,
    // len may be at most 0x100.
    if (offset > region_len || len > region_len - offset) return std::nullopt;
    // The same pattern against the flash size: each test makes the subtraction in the next one
    // valid, so their order matters.
    if (start > size || offset > size - start || len > size - start - offset) return std::nullopt;
    return Chunk{start + offset, len};
}

// A status injected for a region the chunk touches (tests).
std::optional<std::uint32_t> region_fault(const PortContext& c, std::uint64_t callback_id, const Chunk& chunk) {
    // Without a fault source the result is empty, and the transfer goes on normally.
    if (c.faults == nullptr) return std::nullopt;
    return c.faults->take_region_status(adapter_of(c), callback_id, chunk.address, chunk.length);
}

bool touches_read_only(const Adapter& a, const Chunk& chunk) {
    // Two half-open ranges overlap when each starts before the other ends. For a region at 0x1000
    // of size 0x1000, the byte at 0xFFF is outside and the byte at 0x1FFF inside. The end is
    // computed in 64 bits so that a region near 4 GiB cannot wrap, and an empty region is skipped
    // because one inside the chunk would otherwise count as touched.
    return std::any_of(a.flash.regions.begin(), a.flash.regions.end(), [&](const FlashRegion& region) {
        return region.read_only() && region.size != 0 && chunk.address < std::uint64_t{region.start} + region.size &&
               region.start < chunk.address + chunk.length;
    });
}

// NVRAM and VPD live behind callbacks 23 to 26 only on the oldest groups;
// the others keep them in flash.
bool has_store_callbacks(const Adapter& a) { return a.group == DeviceGroup::L || a.group == DeviceGroup::E; }

// The reference points into the session's state, so it must not outlive the session. A caller that
// changes the function through it calls save_state afterwards.
FunctionState& function_state(AdapterSession& s, const PortContext& c) {
    return s.state().functions.at(c.port.function);
}

// Hands back as much of the store as exists, up to len: asking for 4096 bytes of a 512-byte store
// fills 512 and still succeeds.
std::uint32_t read_store(PortContext& c, RecordRef& r, bool vpd) {
    if (!has_store_callbacks(adapter_of(c))) return kStatusNotSupported;
    const std::uint64_t len = r.get("len");
    if (len == 0 || len > kNvramMax) return kStatusInvalidRequest;
    AdapterSession s = session(c);
    const std::vector<std::uint8_t>& store = vpd ? function_state(s, c).vpd : function_state(s, c).nvram;
    const std::size_t n = std::min<std::uint64_t>(len, store.size());
    r.put_bytes("data", std::span(store).first(n));
    // The VPD record learns how many bytes were filled in; the NVRAM record keeps the len it came
    // with.
    if (vpd) r.put("len", n);
    return kStatusOk;
}

// Lays the data over the start of the store, and bytes behind the written part keep their values.
// A VPD write above 512 bytes is refused, while a longer NVRAM write loses its tail.
std::uint32_t write_store(PortContext& c, RecordRef& r, bool vpd) {
    if (!has_store_callbacks(adapter_of(c))) return kStatusNotSupported;
    const std::uint64_t len = r.get("len");
    if (len == 0 || len > (vpd ? kStoreSize : kNvramMax)) return kStatusInvalidRequest;
    AdapterSession s = session(c);
    std::vector<std::uint8_t>& store = vpd ? function_state(s, c).vpd : function_state(s, c).nvram;
    // Must come before the copy, which needs room in the vector. A shorter store is filled up with
    // zeros, a longer one is cut.
    store.resize(kStoreSize, 0);
    const std::size_t n = std::min<std::uint64_t>(len, kStoreSize);
    const auto data = r.bytes("data").first(n);
    std::copy(data.begin(), data.end(), store.begin());
    s.save_state();
    return kStatusOk;
}

// A firmware restart: the function's running versions come from flash, the
// driver re-reads the flash versions, and the function's registered ports
// hear of it.
void restart_firmware(PortContext& c, AdapterSession& s) {
    const Adapter& a = adapter_of(c);
    const FlashReader read = s.reader();
    FunctionState& f = function_state(s, c);
    // When the flash yields no running version, the function keeps the one it had; the same holds
    // for the boot code below.
    if (auto fw = derive_running_firmware(a, read)) f.running_fw = std::move(*fw);
    if (auto boot = derive_running_bootcode(a, read)) f.running_boot = std::move(*boot);
    s.state().flash = derive_flash_versions(a, read);
    // Saved before the events are queued, and also when there are no runtimes to notify.
    s.save_state();
    if (c.runtimes == nullptr) return;
    for (const Port& p : c.host.ports) {
        // Virtual ports carry the same adapter and function indexes as their physical port, so
        // they hear of the restart too. A port without a runtime entry is passed over.
        if (p.adapter != c.port.adapter || p.function != c.port.function) continue;
        const auto rt = c.runtimes->find(p.host_no);
        if (rt != c.runtimes->end()) queue_event(rt->second, p, kEventFirmwareReset, 0);
    }
}

}  // namespace

// Writes one JSON object for the reset. The "engine" key is present only when the flag is true, so
// a reader of the log has to treat its absence as false.
void log_reset(const PortContext& c, std::uint32_t sub_code, bool engine) {
    const PciFunction& f = c.host.function_of(c.port);
    nlohmann::json entry = {{"host_no", c.port.host_no},
                            {"serial", adapter_of(c).serial},
                            {"pci_function", f.function},
                            {"port_num", f.port_num},
                            {"sub_code", sub_code}};
    if (engine) entry["engine"] = true;
    append_log("resets.log", entry.dump());
}

std::uint32_t serve_read_flash(PortContext& c, RecordRef& r) {
    const auto chunk = chunk_of(c, r);
    if (!chunk) return kStatusInvalidRequest;
    // Asked after the chunk was validated, so a malformed request takes no injected status.
    if (const auto status = region_fault(c, kReadFlashCallback, *chunk)) return *status;
    // Only the chunk's bytes of the 2 MiB buffer are written; the caller
    // takes no more than it asked for.
    const AdapterSession s = session(c);
    s.read_into(chunk->address, r.bytes("data").first(chunk->length));
    return kStatusOk;
}

std::uint32_t serve_write_flash(PortContext& c, RecordRef& r) {
    const auto chunk = chunk_of(c, r);
    if (!chunk) return kStatusInvalidRequest;
    // An injected status comes before the read-only test, so it also decides the result for a
    // chunk in a read-only region.
    if (const auto status = region_fault(c, kWriteFlashCallback, *chunk)) return *status;
    if (touches_read_only(adapter_of(c), *chunk)) return kStatusReadOnly;
    AdapterSession s = session(c);
    s.write(chunk->address, r.bytes("data").first(chunk->length));
    return kStatusOk;
}

std::uint32_t serve_read_nvram(PortContext& c, RecordRef& r) { return read_store(c, r, false); }
std::uint32_t serve_write_nvram(PortContext& c, RecordRef& r) { return write_store(c, r, false); }
std::uint32_t serve_read_vpd(PortContext& c, RecordRef& r) { return read_store(c, r, true); }
std::uint32_t serve_write_vpd(PortContext& c, RecordRef& r) { return write_store(c, r, true); }

// Sub codes 1, 2 and 4 re-derive different parts of the persisted state from the flash, 3 changes
// nothing but is logged, and 5 logs and returns on its own path.
std::uint32_t serve_reset(PortContext& c, RecordRef& r) {
    const std::uint64_t sub_code = r.get("sub_code");
    const Adapter& a = adapter_of(c);
    switch (sub_code) {
    case 1: {
        // The braces end this session before log_reset runs below.
        AdapterSession s = session(c);
        restart_firmware(c, s);
        break;
    }
    case 2: {
        AdapterSession s = session(c);
        // serve_cna_versions reports this stored copy, so newly written firmware shows there after
        // the versions have been derived again.
        s.state().converged = derive_converged_versions(a, s.reader());
        s.save_state();
        break;
    }
    case 4: {
        AdapterSession s = session(c);
        // Refreshes the flash versions alone: the running versions stay as they are and no event
        // is queued, unlike sub code 1.
        s.state().flash = derive_flash_versions(a, s.reader());
        s.save_state();
        break;
    }
    case 3: break;
    case 5: {
        // The QoS reload: logged whether or not the region held a valid
        // configuration, since the reset itself took place.
        const std::uint32_t status = reload_qos(c);
        log_reset(c, static_cast<std::uint32_t>(sub_code));
        return status;
    }
    // Returns before the log call, so a refused sub code leaves no entry.
    default: return kStatusInvalidRequest;
    }
    log_reset(c, static_cast<std::uint32_t>(sub_code));
    return kStatusOk;
}

// Sub code 1 reports the adapter's values. Sub code 2 just logs the values it is given, so a later
// sub code 1 still answers with the described ones.
std::uint32_t serve_update_caps(PortContext& c, RecordRef& r) {
    const Adapter& a = adapter_of(c);
    switch (r.get("sub_code")) {
    case 1:
        r.put("capabilities", a.update_capabilities);
        r.put("outage_duration", a.update_outage);
        return kStatusOk;
    case 2: {
        const auto reserved = r.bytes("reserved");
        const nlohmann::json entry = {{"host_no", c.port.host_no},
                                      {"serial", a.serial},
                                      {"capabilities", r.get("capabilities")},
                                      {"outage_duration", r.get("outage_duration")},
                                      {"reserved", std::vector<int>(reserved.begin(), reserved.end())}};
        append_log("update-attributes.log", entry.dump());
        return kStatusOk;
    }
    default: return kStatusInvalidRequest;
    }
}

std::uint32_t serve_active_regions(PortContext& c, RecordRef& r) {
    const Adapter& a = adapter_of(c);
    if (a.group != DeviceGroup::Q && a.group != DeviceGroup::D) return kStatusNotSupported;
    const AdapterSession s = session(c);
    const auto bytes = derive_active_regions(a, s.reader());
    // Paired with the derived bytes by position: the order here must match that of
    // derive_active_regions, and there must be a name for each byte it returns.
    static constexpr std::string_view kFields[] = {"ActiveGlobalRegions", "ActiveBoardConfig",  "ActiveVpdNvram",
                                                   "ActiveNpivConfig01",  "ActiveNpivConfig23", "ActiveNVMeParameters"};
    for (std::size_t i = 0; i < bytes.size(); ++i) r.put(kFields[i], bytes[i]);
    return kStatusOk;
}

std::uint32_t serve_cna_versions(PortContext& c, RecordRef& r) {
    AdapterSession s = session(c);
    const ConvergedVersions& v = s.state().converged;
    // Fills one entry of the record by its index, taking the first three of the eight version
    // bytes, in line with the version_length of 3.
    const auto entry = [&](std::size_t i, std::uint16_t region, const std::array<std::uint8_t, 8>& version) {
        const std::string prefix = "entries[" + std::to_string(i) + "].";
        r.put(prefix + "region", region);
        r.put(prefix + "sub_region", 0);
        r.put(prefix + "location", 1);
        r.put(prefix + "version_length", 3);
        r.put_bytes(prefix + "version", std::span(version).first(3));
    };
    entry(0, 0x40, v.mpi);
    entry(1, 0x45, v.edc);
    r.put("length", 2 * 24);
    return kStatusOk;
}

// The running versions belong to the port's PCI function, while the flash versions belong to the
// whole adapter.
NodeVersions node_versions(PortContext& c) {
    const Adapter& a = adapter_of(c);
    AdapterSession s = session(c);
    const FunctionState& f = function_state(s, c);
    NodeVersions v;
    v.running_fw = f.running_fw;
    v.running_boot = f.running_boot;
    // Set when the description names at least one flash version field. The derived versions are
    // then ignored altogether, also for the fields it left out.
    if (a.flash_versions_fixed) {
        v.flash_valid = a.flash_versions_valid;
        v.flash_fw = a.flash_fw_version;
        v.flash_bios = a.flash_bios_version;
        v.flash_fcode = a.flash_fcode_version;
        v.flash_efi = a.flash_efi_version;
    } else {
        const FlashVersions& fv = s.state().flash;
        v.flash_valid = fv.valid;
        v.flash_fw = fv.fw;
        v.flash_bios = fv.bios;
        v.flash_fcode = fv.fcode;
        v.flash_efi = fv.efi;
    }
    return v;
}

}  // namespace bksim
