// Port QoS and NPIV QoS: the driver wrappers of callbacks 28, 50, 51, 52 and
// 56, the flash QoS region, and SDGetQoS / SDSetQoS.
#include "bk_qos.h"

#include "bk_dbg.h"
#include "bk_err.h"
#include "bk_flash.h"

#include "brenik/byteorder.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

using bk::handle_of;

// Reads and changes the quality-of-service settings of a port, through driver requests or by
// rewriting a flash region. Wrappers that take a buffer refuse or clamp a size their record cannot
// hold, run one driver request, trace a failure and hand the driver status back. SDGetQoS asks the
// driver and unpacks its reply. SDSetQoS builds a checksummed record, writes it to the region
// chosen by device and function number, and then has that region reloaded, in this order. Both
// entries run the same port checks before touching the settings.
void trace_failure(const char* fn, const bk_priv_db* pdb, const char* text, std::uint32_t status) {
    if (status != bk::kDrvOk) bk_trace_handle(bk::kDbgError, fn, handle_of(pdb), text, status, 10);
}

// Device ids whose QoS region depends on the function number 0 to 3.
bool has_four_qos_regions(std::uint16_t device_id) { return bk::is_congestion_device(device_id); }

// Comes to 4 + 32 * 8192 = 262148 bytes. The assertion ties the byte constants used for raw
// buffers to the struct the driver record embeds, because bkfcapi_get_qos copies between the two
// with one memcpy.
constexpr std::size_t kMaxQosReplyBytes = bk::kQosReplyHeaderBytes + bk::kQosEntryBytes * bk::kMaxQosEntries;
static_assert(kMaxQosReplyBytes == sizeof(bk::bk_qos_config));

// Runs one callback-52 request with `sub_code`.
template <class Fill, class Read>
std::uint32_t host_side_qos(const bk_priv_db* pdb, const char* fn, std::uint32_t sub_code, Fill&& fill, Read&& read,
                            const char* failure) {
    // The sub-code is set before fill runs, so a fill callback could overwrite it; the ones here
    // touch only their own block.
    const std::uint32_t status = bk::call_driver<bk::bk_host_side_qos_cb>(
        pdb, fn,
        [&](bk::bk_host_side_qos_cb& r) {
            r.sub_code = sub_code;
            fill(r);
        },
        read);
    // A failed allocation leaves two trace lines, this one and the general one with the status
    // number.
    if (status == bk::kDrvNoMemory) bk_trace_handle(bk::kDbgError, fn, handle_of(pdb), "): qos_cb alloc failed.");
    trace_failure(fn, pdb, failure, status);
    return status;
}

}  // namespace

// ---------------------------------------------------------------------------
// Wrappers

std::uint32_t bkfcapi_enable_disable_qos(const bk_priv_db* pdb, std::uint8_t flag) {
    constexpr const char* fn = "bkfcapi_enable_disable_qos";
    const std::uint32_t status = bk::call_driver<bk::bk_fcp_prio_cb>(
        pdb, fn,
        [flag](bk::bk_fcp_prio_cb& r) {
            // Only the value 1 enables; 0, 2 or 255 all disable. bkfcapi_enable_disable_npiv_qos
            // differs, since there any value but 0 enables.
            r.sub_code = flag == 1 ? bk::kFcpPrioEnable : bk::kFcpPrioDisable;
            r.len = 0;
        },
        [](const bk::bk_fcp_prio_cb&) {});
    if (status == bk::kDrvNoMemory) bk_trace_handle(bk::kDbgError, fn, handle_of(pdb), "): fcp_prio alloc failed.");
    trace_failure(fn, pdb, "): enabled/disable qos failed. status=", status);
    return status;
}

std::uint32_t bkfcapi_get_qos_config(const bk_priv_db* pdb, std::uint8_t* buf, std::uint32_t size) {
    constexpr const char* fn = "bkfcapi_get_qos_config";
    // Keeps the copy below inside the record's 32768-byte data array: 32768 passes, 32769 is
    // refused before the driver is called. A null buffer is accepted only together with a size of
    // 0, and the same message is traced for either refusal.
    if (size > bk::kFcpPrioBytes || (buf == nullptr && size != 0)) {
        bk_trace_handle(bk::kDbgError, fn, handle_of(pdb), "): more data then expected. size=", size, 10);
        return bk::kDrvInvalidRequest;
    }
    const std::uint32_t status = bk::call_driver<bk::bk_fcp_prio_cb>(
        pdb, fn,
        [size](bk::bk_fcp_prio_cb& r) {
            r.sub_code = bk::kFcpPrioRead;
            r.len = size;
        },
        [buf, size](const bk::bk_fcp_prio_cb& r) {
            // A size of 0 may come with a null buffer, and memcpy must not be given a null pointer
            // even for zero bytes.
            if (size != 0) std::memcpy(buf, r.data, size);
        });
    if (status == bk::kDrvNoMemory) bk_trace_handle(bk::kDbgError, fn, handle_of(pdb), "): fcp_prio alloc failed.");
    trace_failure(fn, pdb, "): get qos config failed. status=", status);
    return status;
}

std::uint32_t bkfcapi_set_qos_config(const bk_priv_db* pdb, const std::uint8_t* buf, std::uint32_t size) {
    constexpr const char* fn = "bkfcapi_set_qos_config";
    // The same limits as for reading; here they keep the caller's bytes from running past the
    // record on the way in.
    if (size > bk::kFcpPrioBytes || (buf == nullptr && size != 0)) {
        bk_trace_handle(bk::kDbgError, fn, handle_of(pdb), "): more data then expected. size=", size, 10);
        return bk::kDrvInvalidRequest;
    }
    const std::uint32_t status = bk::call_driver<bk::bk_fcp_prio_cb>(
        pdb, fn,
        [buf, size](bk::bk_fcp_prio_cb& r) {
            r.sub_code = bk::kFcpPrioWrite;
            r.len = size;
            // Skipped for an empty configuration, where buf may be null.
            if (size != 0) std::memcpy(r.data, buf, size);
        },
        [](const bk::bk_fcp_prio_cb&) {});
    if (status == bk::kDrvNoMemory) bk_trace_handle(bk::kDbgError, fn, handle_of(pdb), "): fcp_prio alloc failed.");
    trace_failure(fn, pdb, "): set qos config failed. status=", status);
    return status;
}

std::uint32_t bkfcapi_get_npiv_qos_config(const bk_priv_db* pdb, bk::EXT_HOST_SIDE_QOS_PARAM* param,
                                          std::uint32_t size) {
    if (param == nullptr) return bk::kDrvInvalidRequest;
    // A larger size is cut to the 36 bytes of the struct, and a smaller one moves just a prefix:
    // 16 covers the fields up to and including WWPN. The block goes in before the call and comes
    // back over the same bytes, so the caller must set it up first and sees nothing change beyond
    // n.
    const std::size_t n = std::min<std::size_t>(size, sizeof *param);
    return host_side_qos(
        pdb, "bkfcapi_get_npiv_qos_config", bk::kNpivQosGetParam,
        [&](bk::bk_host_side_qos_cb& r) { std::memcpy(&r.qos_param, param, n); },
        [&](const bk::bk_host_side_qos_cb& r) { std::memcpy(param, &r.qos_param, n); },
        "): get npiv qos config failed, status=");
}

std::uint32_t bkfcapi_set_npiv_qos_config(const bk_priv_db* pdb, const bk::EXT_HOST_SIDE_QOS_PARAM* param,
                                          std::uint32_t size) {
    if (param == nullptr) return bk::kDrvInvalidRequest;
    // Clamped as for reading, but nothing is copied back, so an ErrorCode in the driver's answer
    // does not reach the caller.
    const std::size_t n = std::min<std::size_t>(size, sizeof *param);
    return host_side_qos(
        pdb, "bkfcapi_set_npiv_qos_config", bk::kNpivQosSetParam,
        [&](bk::bk_host_side_qos_cb& r) { std::memcpy(&r.qos_param, param, n); }, [](const bk::bk_host_side_qos_cb&) {},
        "): set npiv qos config failed, status=");
}

std::uint32_t bkfcapi_enable_disable_npiv_qos(const bk_priv_db* pdb, std::uint8_t flag) {
    return host_side_qos(
        pdb, "bkfcapi_enable_disable_npiv_qos", flag != 0 ? bk::kNpivQosEnable : bk::kNpivQosDisable, bk::no_inputs,
        [](const bk::bk_host_side_qos_cb&) {}, "): enable/disable npiv qos config failed, status=");
}

std::uint32_t bkfcapi_get_npiv_qos_perf(const bk_priv_db* pdb, bk::EXT_HOST_SIDE_QOS_PERF* perf, std::uint32_t size) {
    if (perf == nullptr) return bk::kDrvInvalidRequest;
    // Works like bkfcapi_get_npiv_qos_config on the 48-byte performance block: the caller's bytes
    // are sent as input and then replaced by the answer.
    const std::size_t n = std::min<std::size_t>(size, sizeof *perf);
    return host_side_qos(
        pdb, "bkfcapi_get_npiv_qos_perf", bk::kNpivQosGetPerf,
        [&](bk::bk_host_side_qos_cb& r) { std::memcpy(&r.qos_perf, perf, n); },
        [&](const bk::bk_host_side_qos_cb& r) { std::memcpy(perf, &r.qos_perf, n); },
        "): get npiv qos perf failed, status=");
}

std::uint32_t bkfcapi_get_npiv_qos_list(const bk_priv_db* pdb, bk::bk_vport_list* list, std::uint32_t size) {
    constexpr const char* fn = "bkfcapi_get_npiv_qos_list";
    if (list == nullptr) return bk::kDrvInvalidRequest;
    // At most the 8200 bytes of the full list move. A size of 40 covers the 8-byte head and one
    // entry, while NumOfEntries may still report more, so pass the same size to vport_entries when
    // walking the result.
    const std::size_t n = std::min<std::size_t>(size, sizeof *list);
    const std::uint32_t status = bk::call_driver<bk::bk_get_vport_list_cb>(
        pdb, fn, [&](bk::bk_get_vport_list_cb& r) { std::memcpy(&r.list, list, n); },
        [&](const bk::bk_get_vport_list_cb& r) { std::memcpy(list, &r.list, n); });
    if (status == bk::kDrvNoMemory)
        bk_trace_handle(bk::kDbgError, fn, handle_of(pdb), "): vport_list_cb alloc failed.");
    trace_failure(fn, pdb, "): get npiv qos vport list failed, status=", status);
    return status;
}

std::uint32_t bkfcapi_port_param(const bk_priv_db* pdb, bk::bk_update_port_param_data* param, std::uint32_t size) {
    constexpr const char* fn = "bkfcapi_port_param";
    if (param == nullptr) return bk::kDrvInvalidRequest;
    // Mode and Speed are the last four of the 26 bytes. With a size of 22 only the address would
    // be copied, in either direction.
    const std::size_t n = std::min<std::size_t>(size, sizeof *param);
    const std::uint32_t status = bk::call_driver<bk::bk_update_port_param_cb>(
        pdb, fn, [&](bk::bk_update_port_param_cb& r) { std::memcpy(&r.param, param, n); },
        [&](const bk::bk_update_port_param_cb& r) { std::memcpy(param, &r.param, n); });
    if (status == bk::kDrvNoMemory)
        bk_trace_handle(bk::kDbgError, fn, handle_of(pdb), "): port_param_cb alloc failed.");
    trace_failure(fn, pdb, "): port param failed, status=", status);
    return status;
}

std::uint32_t bkfcapi_get_qos(const bk_priv_db* pdb, void* config, std::uint32_t size) {
    constexpr const char* fn = "bkfcapi_get_qos";
    // The entry count is read from the buffer before the call, so the head must be present even
    // when no entry fits.
    if (config == nullptr || size < bk::kQosReplyHeaderBytes) return bk::kDrvInvalidRequest;
    const std::size_t n = std::min<std::size_t>(size, kMaxQosReplyBytes);
    auto* bytes = static_cast<std::uint8_t*>(config);
    // The buffer's first two bytes are an input: the caller stores there how many entries it has
    // room for, and the reply overwrites them. The count should match size, as SDGetQoS arranges.
    const std::uint16_t capacity = bk::le16(bytes);
    // The last callback answers true for every status, so the reply is copied out after a failure
    // too. SDGetQoS depends on this: with kDrvBufferTooSmall it takes the entry count from the
    // buffer. The copy is bounded by n, not by the count the driver reports.
    const std::uint32_t status = bk::call_driver<bk::bk_qos_config_cb>(
        pdb, fn,
        [&](bk::bk_qos_config_cb& r) {
            r.valid_len = n;
            r.config.num_entries = capacity;
        },
        [&](const bk::bk_qos_config_cb& r) { std::memcpy(bytes, &r.config, n); }, [](std::uint32_t) { return true; });
    if (status == bk::kDrvNoMemory) bk_trace_handle(bk::kDbgError, fn, handle_of(pdb), "): qos_cb alloc failed.");
    trace_failure(fn, pdb, "): get qos failed. status=", status);
    return status;
}

// ---------------------------------------------------------------------------
// Pure steps and the flash region

namespace bk {

// On a device with four regions, functions 0 to 3 map to 0x87, 0x88, 0x3C and 0x3D, and a higher
// number falls back to 0x87. On other devices only the lowest bit counts, so function 2 shares
// 0x87 with function 0, and function 3 shares 0x88 with function 1.
std::uint32_t qos_region_code(std::uint16_t device_id, std::uint16_t pci_func) {
    if (has_four_qos_regions(device_id)) {
        switch (pci_func) {
        case 1: return 0x88;
        case 2: return 0x3C;
        case 3: return 0x3D;
        default: return 0x87;
        }
    }
    return (pci_func & 1) != 0 ? 0x88 : 0x87;
}

std::optional<QosRegion> find_qos_region(const bk_priv_db& pdb) {
    if (pdb.hw_info == nullptr) return std::nullopt;
    QosRegion region{qos_region_code(pdb.hw_info->device_id, pdb.hw_info->pci_func_num), 0, 0};
    // The lookup fills in start and size. A failure is reported as no region, and the status
    // itself is dropped; check_qos_port then traces the region code.
    if (bkfcapi_map_region(&pdb, region.code, &region.start, &region.size) != 0) return std::nullopt;
    return region;
}

std::uint64_t write_qos_region(bk_priv_db* pdb, const QosRegion& region, std::span<const std::uint8_t> data) {
    // Keeps the write from running into whatever follows the region in flash. Data shorter than
    // the region is allowed and is written from its start. The refusal code shares the return
    // value with the flash routine's own status, so callers test for nonzero.
    if (data.size() > region.size) return kDrvInvalidRequest;
    return bkfcapi_write_flash(pdb, data.data(), data.size(), region.start);
}

// Adds up little-endian 16-bit words modulo 65536 and returns the negated sum, so that the summed
// words and the checksum together give 0. The loop stops one word early, which leaves the last
// word out: for the words 1, 2 and 3 the sum is 3 and the result 0xFFFD. An empty record gives 0.
std::uint16_t qos_checksum(std::span<const std::uint8_t> record) {
    const std::size_t words = record.size() / 2;
    std::uint16_t sum = 0;
    for (std::size_t i = 0; i + 1 < words; ++i) sum = static_cast<std::uint16_t>(sum + le16(&record[2 * i]));
    return static_cast<std::uint16_t>(0u - sum);
}

std::vector<std::uint8_t> build_qos_flash_record(std::span<const SDM_QOS_ENTRY> entries, std::size_t size) {
    // The given size is a minimum: it grows when the entries need more room, so the writes below
    // stay inside the vector. A larger size leaves zeros after the last entry.
    size = std::max(size, kQosHeaderBytes + kQosEntryBytes * entries.size());
    std::vector<std::uint8_t> record(size, 0);
    std::memcpy(record.data(), "ZQOS", 4);
    brenik::le::store16(record, 4, 1);
    brenik::le::store16(record, 6, static_cast<std::uint16_t>(size));
    brenik::le::store16(record, 10, static_cast<std::uint16_t>(entries.size()));
    // Stores the size of one entry next to the entry count, so the record describes its own table.
    brenik::le::store16(record, 12, kQosEntryBytes);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::size_t at = kQosHeaderBytes + kQosEntryBytes * i;
        // In flash, Val comes at offset 2, Type at 3 and the port name at 16, unlike the driver's
        // reply, where type and val lead. Status is not stored, and the remaining bytes stay zero
        // from the vector's construction.
        record[at + 2] = entries[i].Val;
        record[at + 3] = entries[i].Type;
        std::memcpy(&record[at + 16], entries[i].WWPN, sizeof entries[i].WWPN);
    }
    // Must be the last store: the sum covers the head and the entries, and it counts on the
    // checksum field still being zero at this point.
    brenik::le::store16(record, 8, qos_checksum(record));
    return record;
}

std::size_t copy_qos_entries(std::span<const std::uint8_t> reply, std::span<SDM_QOS_ENTRY> out) {
    // Without this check the subtraction below would wrap around for a short reply.
    if (reply.size() < kQosReplyHeaderBytes) return 0;
    const std::size_t held = (reply.size() - kQosReplyHeaderBytes) / kQosEntryBytes;
    // The reported count is only one of three limits, beside the whole entries the reply holds and
    // the room in out. A count of 5 in a 100-byte reply gives (100 - 4) / 32 = 3, so three entries
    // are copied even if out has room for ten. Elements of out past n keep their values.
    const std::size_t n = std::min({static_cast<std::size_t>(le16(reply.data())), held, out.size()});
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t* e = &reply[kQosReplyHeaderBytes + kQosEntryBytes * i];
        out[i].Type = e[offsetof(bk_qos_entry, type)];
        out[i].Val = e[offsetof(bk_qos_entry, val)];
        out[i].Status = e[offsetof(bk_qos_entry, status)];
        std::memcpy(out[i].WWPN, e + offsetof(bk_qos_entry, wwpn), sizeof out[i].WWPN);
    }
    return n;
}

std::span<const EXT_VPORT_ENTRY> vport_entries(const bk_vport_list& list, std::size_t size) {
    constexpr std::size_t head = offsetof(bk_vport_list, VP);
    // A size of 8 or less holds no entry, and testing it first avoids an unsigned wrap. Otherwise
    // only whole entries count: 100 bytes give (100 - 8) / 32 = 2, even when NumOfEntries says 5.
    const std::size_t held = size > head ? (std::min(size, sizeof list) - head) / sizeof(EXT_VPORT_ENTRY) : 0;
    const std::size_t n = std::min({static_cast<std::size_t>(list.NumOfEntries), held, kMaxVports});
    // The span points into list, so it is valid only as long as the list is.
    return {list.VP, n};
}

}  // namespace bk

// ---------------------------------------------------------------------------
// SD entries

namespace {

// The checks SDGetQoS and SDSetQoS share after the handle: the device
// family, a physical port and an existing QoS region.
SDStatusCode check_qos_port(const char* fn, std::uint32_t handle, const bk_priv_db& pdb,
                            std::optional<bk::QosRegion>& region) {
    // Comes first because the steps below, the trace for a missing region among them, read hw_info
    // without testing it again.
    if (pdb.hw_info == nullptr || !bk::is_sd_qos_device(pdb.hw_info->device_id))
        return bk::refuse_unsupported(fn, handle);
    if (pdb.interface_type != bk::kInterfacePhysical) return bk::refuse_vport(fn, handle);
    // Filled for the caller, which may dereference region only after this function has returned
    // SD_ERR_NONE.
    region = bk::find_qos_region(pdb);
    if (!region) {
        bk_trace_handle(bk::kDbgError, fn, handle,
                        "): No such Region=", bk::qos_region_code(pdb.hw_info->device_id, pdb.hw_info->pci_func_num),
                        16);
        return SD_ERR_REGION_NOT_FOUND;
    }
    return SD_ERR_NONE;
}

}  // namespace

extern "C" SDStatusCode SDGetQoS(int Device, SDM_QOS_CONFIG* pConfig) {
    constexpr const char* fn = "SDGetQoS";
    const auto check = [&](std::uint32_t handle) -> SDStatusCode {
        // NumEntries is the capacity of the caller's Entry array on input, so 0 is refused rather
        // than taken as a question for the count.
        return pConfig == nullptr || pConfig->NumEntries == 0 ? bk::refuse_invalid(fn, handle) : SD_ERR_NONE;
    };
    return bk::checked_port_entry(
        fn, Device, SD_ERR_DEVICE_NOT_FOUND, check, [&](const bk_port_ref& port, std::uint32_t handle) {
            std::optional<bk::QosRegion> region;
            if (const auto st = check_qos_port(fn, handle, *port.get(), region); st != SD_ERR_NONE) return st;
            // The driver record holds 8192 entries; the caller's record holds
            // NumEntries.
            const std::size_t capacity = pConfig->NumEntries;
            const std::size_t asked = std::min(capacity, bk::kMaxQosEntries);
            // Sized for exactly the entries asked for: a capacity of 10 gives 4 + 320 = 324 bytes.
            // A capacity of 10000 is first cut to 8192.
            std::vector<std::uint8_t> work(bk::kQosReplyHeaderBytes + bk::kQosEntryBytes * asked, 0);
            // Tells bkfcapi_get_qos the capacity, which it reads from these two bytes.
            brenik::le::store16(work, 0, static_cast<std::uint16_t>(asked));
            const std::uint32_t status =
                bkfcapi_get_qos(port.get(), work.data(), static_cast<std::uint32_t>(work.size()));
            if (status != bk::kDrvOk) {
                // Hands back the count the driver reported so that the caller can allocate more
                // and ask again. Other failures leave pConfig unchanged.
                if (status == bk::kDrvBufferTooSmall) pConfig->NumEntries = bk::le16(work.data());
                return bk::driver_failed(fn, handle, status, 0, bk::kCallbackFailedDecimal);
            }
            const std::span<SDM_QOS_ENTRY> entries(pConfig->Entry, asked);
            const std::size_t copied = bk::copy_qos_entries(work, entries);
            // NumEntries changes from capacity to number of entries copied, so a caller that
            // reuses the record must set it again before the next call.
            pConfig->NumEntries = static_cast<SD_UINT16>(copied);
            pConfig->QoSVendor = bk::le16(&work[2]);
            return SDStatusCode{SD_ERR_NONE};
        });
}

extern "C" SDStatusCode SDSetQoS(int Device, SDM_QOS_CONFIG* pConfig) {
    constexpr const char* fn = "SDSetQoS";
    const auto check = [&](std::uint32_t handle) -> SDStatusCode {
        // Unlike SDGetQoS, an entry count of 0 is accepted here; it clears the configuration.
        return pConfig == nullptr ? bk::refuse_invalid(fn, handle) : SD_ERR_NONE;
    };
    return bk::checked_port_entry(
        fn, Device, SD_ERR_DEVICE_NOT_FOUND, check, [&](const bk_port_ref& port, std::uint32_t handle) {
            std::optional<bk::QosRegion> region;
            if (const auto st = check_qos_port(fn, handle, *port.get(), region); st != SD_ERR_NONE) return st;
            const std::size_t n = pConfig->NumEntries;
            // With no entries the record spans the whole region, a head with a count of 0 followed
            // by zeros, which overwrites the former entries. With entries only the needed bytes
            // are written. The sum is 64 bits wide, so it cannot wrap for a 16-bit count.
            const std::uint64_t size = n > 0 ? bk::kQosHeaderBytes + bk::kQosEntryBytes * n : region->size;
            // Refuses an oversized table before anything is built or written, so the flash keeps
            // its former content.
            if (size > region->size) {
                bk_trace_handle(bk::kDbgError, fn, handle, "): buffer too big, actual size=", region->size, 16);
                return SDStatusCode{SD_ERR_OPTION_ROM_TOO_BIG};
            }
            const auto record = bk::build_qos_flash_record(std::span<const SDM_QOS_ENTRY>(pConfig->Entry, n), size);
            // A failed write ends the call before the reload, so the driver is not told to take up
            // a record that may be incomplete.
            if (const auto st = bk::write_qos_region(port.get(), *region, record); st != 0) {
                bk_trace_handle(bk::kDbgError, fn, handle, "): write flash failed for region=", region->code, 16);
                bk_trace_handle(bk::kDbgError, fn, handle, " status=", st, 10);
                return SDXlateSDMErr(static_cast<SD_UINT32>(st), 0);
            }
            // The driver applies the new record when it reloads the region.
            if (const auto st = static_cast<std::uint32_t>(bkfcapi_activate_region(port.get(), bk::kQosResetCode));
                st != 0) {
                bk_trace_handle(bk::kDbgError, fn, handle, "): Reset failed for Region=", region->code, 16);
                return SDXlateSDMErr(st, 0);
            }
            return SDStatusCode{SD_ERR_NONE};
        });
}
