/*
 * Answers every device question from one constant table that is searched by PCI device id. A
 * lookup finds the row by binary search, and the predicates then test capability bits in it, while
 * the flash group and VPD source are read straight from their columns. An id without a row has no
 * capabilities and gets the legacy group and the driver as its VPD source. Some rules combine two
 * bits, so that a wide set such as congestion or dport need not be repeated under a second name.
 * Nothing here changes at run time, so the functions need no locking and no set-up call.
 */
#include "bk_devices.h"

#include <algorithm>
#include <array>

namespace bk {

namespace {

using namespace cap;

// The initializers in the table are positional, so a change in the order of these members must be
// carried into every row.
struct DeviceRow {
    std::uint16_t device_id;
    FlashGroup flash;
    VpdImage vpd;
    std::uint32_t caps;  // cap:: bits
};

// Sorted by device id.
constexpr auto kDevices = std::to_array<DeviceRow>({
    {0x0101, FlashGroup::converged, VpdImage::even_odd,
     supported | frame_counters | fcoe | vpd_refresh_refused | loopback_extra | temperature_extra | flash_versions},
    {0x2031, FlashGroup::t, VpdImage::even_odd_ident,
     supported | frame_counters | idma | lun_qos_only | sd_qos | lockdown_only | dport},
    {0x2071, FlashGroup::q, VpdImage::by_function,
     supported | frame_counters | congestion | nvme | quad_port_reset | idma | sd_qos | dport},
    {0x2081, FlashGroup::d, VpdImage::active_copy,
     supported | frame_counters | congestion | nvme | secure_port | quad_port_reset | idma | sd_qos | dport},
    {0x2089, FlashGroup::d, VpdImage::active_copy,
     supported | frame_counters | congestion | nvme | secure_port | quad_port_reset | idma | sd_qos | dport},
    {0x2181, FlashGroup::d, VpdImage::active_copy,
     supported | frame_counters | congestion | nvme | secure_port | idma | sd_qos | dport},
    {0x2189, FlashGroup::d, VpdImage::active_copy,
     supported | frame_counters | congestion | nvme | secure_port | idma | sd_qos | dport},
    {0x2261, FlashGroup::q, VpdImage::by_function,
     supported | frame_counters | congestion | nvme | idma | sd_qos | dport},
    {0x2271, FlashGroup::q, VpdImage::by_function,
     supported | frame_counters | congestion | nvme | idma | sd_qos | dport},
    {0x2281, FlashGroup::d, VpdImage::active_copy,
     supported | frame_counters | congestion | nvme | secure_port | idma | sd_qos | dport},
    {0x2289, FlashGroup::d, VpdImage::active_copy,
     supported | frame_counters | congestion | nvme | secure_port | idma | sd_qos | dport},
    {0x2381, FlashGroup::d, VpdImage::active_copy,
     supported | frame_counters | congestion | nvme | secure_port | idma | sd_qos | dport},
    {0x2389, FlashGroup::d, VpdImage::active_copy,
     supported | frame_counters | congestion | nvme | secure_port | idma | sd_qos | dport},
    {0x2422, FlashGroup::legacy, VpdImage::driver, supported | frame_counters | vpd_version | idma | npiv_qos},
    {0x2432, FlashGroup::legacy, VpdImage::driver, supported | frame_counters | vpd_version | idma | npiv_qos},
    {0x2532, FlashGroup::e, VpdImage::driver,
     supported | frame_counters | idma | npiv_qos | loopback_extra | temperature_extra | trace_buffer_extra |
         serdes_params},
    {0x2533, FlashGroup::e, VpdImage::driver,
     supported | frame_counters | idma | npiv_qos | loopback_extra | temperature_extra | trace_buffer_extra |
         serdes_params},
    {0x2831, FlashGroup::t, VpdImage::even_odd_ident,
     supported | frame_counters | idma | sd_qos | lockdown_only | dport},
    {0x2871, FlashGroup::q, VpdImage::by_function,
     supported | frame_counters | congestion | nvme | idma | sd_qos | dport},
    {0x2881, FlashGroup::d, VpdImage::active_copy,
     supported | frame_counters | congestion | nvme | secure_port | idma | sd_qos | dport},
    {0x2971, FlashGroup::q, VpdImage::by_function,
     supported | frame_counters | congestion | nvme | idma | sd_qos | dport},
    {0x2981, FlashGroup::d, VpdImage::active_copy,
     supported | frame_counters | congestion | nvme | secure_port | idma | sd_qos | dport},
    {0x2989, FlashGroup::d, VpdImage::active_copy,
     supported | frame_counters | congestion | nvme | secure_port | idma | sd_qos | dport},
    {0x2A61, FlashGroup::q, VpdImage::by_function,
     supported | frame_counters | congestion | nvme | idma | sd_qos | dport},
    {0x2B61, FlashGroup::t, VpdImage::even_odd_ident,
     supported | frame_counters | idma | sd_qos | lockdown_only | dport},
    {0x5422, FlashGroup::legacy, VpdImage::driver, supported | frame_counters | vpd_version | idma | npiv_qos},
    {0x5432, FlashGroup::legacy, VpdImage::driver, supported | frame_counters | vpd_version | idma | npiv_qos},
    {0x8001, FlashGroup::dev8001, VpdImage::even_odd,
     supported | frame_counters | fcoe | vpd_version | idma | loopback_extra | trace_buffer_extra | adapter_versions |
         mpi_nic_versions},
    {0x8021, FlashGroup::converged, VpdImage::even_odd,
     supported | frame_counters | fcoe | vpd_refresh_refused | loopback_extra | temperature_extra | flash_versions},
    {0x8031, FlashGroup::dev8031, VpdImage::even_odd_ident,
     supported | frame_counters | fcoe | vpd_refresh_refused | idma | sd_qos | loopback_extra | temperature_extra |
         trace_buffer_extra | adapter_versions},
    {0x8044, FlashGroup::converged, VpdImage::even_odd,
     supported | frame_counters | fcoe | vpd_refresh_refused | loopback_extra | temperature_extra | serdes_ex |
         adapter_versions},
    {0x8432, FlashGroup::legacy, VpdImage::driver, supported | frame_counters | vpd_version | idma | npiv_qos},
});

// The comparison is strict, so a repeated id fails the build just as a misplaced one does. The
// binary search in find_device relies on this order, and without it a listed id could be missed.
constexpr bool sorted_and_unique() {
    for (std::size_t i = 1; i < kDevices.size(); ++i)
        if (kDevices[i - 1].device_id >= kDevices[i].device_id) return false;
    return true;
}
static_assert(sorted_and_unique());

// The row of a device id; null for an id the library does not know.
const DeviceRow* find_device(std::uint16_t device_id) {
    // The search gives the first row whose id is not below the one asked for, so the id has to be
    // compared again. 0x2500 lands on 0x2532 and yields null, and 0x9000 runs past the last row,
    // which is why the end is tested before the row is read.
    const auto it = std::ranges::lower_bound(kDevices, device_id, {}, &DeviceRow::device_id);
    return it != kDevices.end() && it->device_id == device_id ? &*it : nullptr;
}

// All the requested bits must be set, not just one of them. A rule that accepts either of two bits
// therefore needs two calls joined with "||". With caps 0 the answer is true for any listed id.
bool row_has(const DeviceRow* row, std::uint32_t caps) { return row != nullptr && (row->caps & caps) == caps; }

}  // namespace

bool device_has(std::uint16_t device_id, std::uint32_t caps) { return row_has(find_device(device_id), caps); }

bool is_congestion_device(std::uint16_t device_id) { return device_has(device_id, congestion); }
// Each row of the table carries this bit at present, so the answer is true for exactly the listed
// ids. A row added without it would be known to the lookups but not supported.
bool is_supported_device(std::uint16_t device_id) { return device_has(device_id, supported); }
// 0x2031 passes through its own bit and 0x2071 through the congestion set, while 0x2831 has
// neither and fails. A new congestion device joins without a bit of its own.
bool is_lun_qos_device(std::uint16_t device_id) {
    return device_has(device_id, lun_qos_only) || is_congestion_device(device_id);
}
bool is_idma_device(std::uint16_t device_id) { return device_has(device_id, idma); }
bool is_sd_qos_device(std::uint16_t device_id) { return device_has(device_id, sd_qos); }
// Built like the LUN QoS rule but with a separate bit: 0x2831 passes here through lockdown_only
// although it has no LUN QoS.
bool is_lockdown_device(std::uint16_t device_id) {
    return is_congestion_device(device_id) || device_has(device_id, lockdown_only);
}
bool is_npiv_qos_device(std::uint16_t device_id) { return device_has(device_id, npiv_qos); }
// Not the same as the converged flash group: 0x0101 and 0x8021 carry the bit, but 0x8044 of that
// group does not.
bool reads_flash_versions(std::uint16_t device_id) { return device_has(device_id, flash_versions); }

FlashGroup flash_group(std::uint16_t device_id) {
    const DeviceRow* row = find_device(device_id);
    // Legacy is also the group of listed ids such as 0x2422, so this result does not tell whether
    // an id is known. Use is_supported_device for that.
    return row != nullptr ? row->flash : FlashGroup::legacy;
}

VpdImage vpd_image(std::uint16_t device_id) {
    const DeviceRow* row = find_device(device_id);
    // As with the flash group, listed rows such as 0x2532 name the driver too, so the value does
    // not mark an unknown id.
    return row != nullptr ? row->vpd : VpdImage::driver;
}

bool in_diag_set(DiagSet set, std::uint16_t device_id) {
    // One lookup serves all cases. The row may be null, which row_has answers with false.
    const DeviceRow* row = find_device(device_id);
    switch (set) {
    case DiagSet::dport: return row_has(row, dport);
    // This set and the next two are the D-port devices plus a few extra ones. 0x2532 has no dport
    // bit but passes here through loopback_extra. Merging both bits into one row_has call would
    // demand both and leave it out.
    case DiagSet::loopback_retry: return row_has(row, dport) || row_has(row, loopback_extra);
    case DiagSet::temperature: return row_has(row, dport) || row_has(row, temperature_extra);
    // The extra bits differ between the sets: 0x8001 passes here but not for temperature, so one
    // cannot stand in for another.
    case DiagSet::trace_buffer: return row_has(row, dport) || row_has(row, trace_buffer_extra);
    case DiagSet::serdes_params: return row_has(row, serdes_params);
    case DiagSet::serdes_ex: return row_has(row, serdes_ex);
    }
    // Reached only with a value that is none of the enumerators. The switch has no default, so
    // compilers that check enum switches can point out a set added without a case.
    return false;
}

}  // namespace bk
