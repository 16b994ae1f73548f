// Converged port data: the FCoE port identity, the DCBX parameter block and
// the versions of the adapter's other processors, read through the
// converged interface, and the FCoE engine's management entry.
#include "bk_cna_records.h"
#include "bk_err.h"

#include "bksdm/sd_api.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <span>
#include <vector>

namespace {

// ---------------------------------------------------------------------------
// Data tables

// One version the PCI-function record can carry, by its bit in `fcoe_valid`.
struct FcoeVersion {
    // Tested against `fcoe_valid`. Each row needs a bit of its own, because the list size is
    // computed from the number of bits set in the mask.
    std::uint32_t bit;
    // Pointer to the 8-byte array in the hardware record, so one loop can copy any version.
    // `version_length` must stay at or below 8.
    std::uint8_t (bk_hw_info::*field)[8];
    std::uint16_t region;
    std::uint16_t sub_region;
    std::uint16_t location;  // 1 running, 0 in flash
    std::uint16_t version_length;
};
// The order of the rows is the order of entries in the caller's list. A mask of 0x05, for example,
// yields the running MPI version first and then the MPI version in flash.
constexpr std::array<FcoeVersion, 7> kFcoeVersions{{
    {0x01, &bk_hw_info::mpi_running_ver, 0x40, 0, 1, 3},
    {0x02, &bk_hw_info::edc_running_ver, 0x45, 0, 1, 3},
    {0x04, &bk_hw_info::mpi_flash_ver, 0x40, 0, 0, 3},
    {0x08, &bk_hw_info::edc_flash_ver, 0x45, 0, 0, 3},
    {0x10, &bk_hw_info::nic_bios_ver, 0x2E, 0, 0, 2},
    {0x20, &bk_hw_info::nic_fcode_ver, 0x2E, 1, 0, 2},
    {0x40, &bk_hw_info::nic_efi_ver, 0x2E, 3, 0, 2},
}};

// An exact size, not a minimum: `get_port_identity` refuses larger buffers as well as smaller
// ones.
constexpr std::uint32_t kCnaPortBytes = sizeof(CNAPORTPROPERTY);
// Far below the 4096 bytes of the full block, so any buffer from 64 bytes up is accepted and
// receives as much of the block as it holds.
constexpr std::uint32_t kDcbxMinBytes = 64;
constexpr std::uint16_t kFabricParamSet = 0x0200;

// ---------------------------------------------------------------------------
// Checks shared by the entries

bool is_fcoe_device(const bk_priv_db& pdb) {
    // The null test has to come first. `get_region_versions` dereferences `hw_info` without a test
    // of its own and relies on both entry points having passed this check.
    return pdb.hw_info != nullptr && bk::device_has(pdb.hw_info->device_id, bk::cap::fcoe);
}

// Hands `status` back unchanged so that a caller can trace and return in one statement; the size
// is traced in hexadecimal.
SDStatusCode invalid_size(const char* fn, std::uint32_t handle, std::uint32_t size, SDStatusCode status) {
    bk_trace_handle(bk::kDbgError, fn, handle, "): invalid size=", size, 16);
    return status;
}

// How a converged callback's failure is traced. Only a complete answer hands
// data to the caller; a short transfer is an error of its own.
constexpr bk::CallbackFailureTrace kBadStatus{"): bad status=", 10, false};

// ---------------------------------------------------------------------------
// Operations of SDGetCnaPortData

SDStatusCode get_port_identity(const char* fn, const bk_priv_db& pdb, std::uint32_t handle, std::uint8_t* out,
                               std::uint32_t* size) {
    bk_trace_handle(bk::kDbgInfo, fn, handle, "): got get id command.");
    // `size` is only read here. A mismatch is a parameter error, and the required size is not
    // reported back.
    if (*size != kCnaPortBytes) return invalid_size(fn, handle, *size, SD_ERR_INVALID_PARAMETER);
    // The driver's answer goes to a local record first, so a failed query leaves the caller's
    // buffer untouched.
    bk::bk_cna_port port{};
    const std::uint32_t st = bkfcapi_query_cnaport(&pdb, &port);
    if (st != bk::kDrvOk) return bk::driver_failed(fn, handle, st, 0, kBadStatus);
    // Only the identity fields are written; the caller's reserved fields and,
    // when the driver sets its flag, FabricParam keep their values.
    CNAPORTPROPERTY prop;
    // Copying through a local structure avoids any alignment demand on `out`, which is a plain
    // byte pointer, and loads the values that must survive.
    std::memcpy(&prop, out, sizeof prop);
    prop.VLanId = port.vlan_id;
    std::memcpy(prop.VNPortMACAddress, port.vn_port_mac_address, sizeof prop.VNPortMACAddress);
    // With `fabric_param` 0x0200 the bit is set and the caller's value stays; with 0x0100 it is
    // clear and the default is stored.
    if ((port.fabric_param & kFabricParamSet) == 0) prop.FabricParam = SD_CNA_FABRIC_PARAM_DEFAULT;
    std::memcpy(out, &prop, sizeof prop);
    return SD_ERR_NONE;
}

SDStatusCode get_dcbx(const char* fn, const bk_priv_db& pdb, std::uint32_t handle, std::uint8_t* out,
                      std::uint32_t* size) {
    bk_trace_handle(bk::kDbgInfo, fn, handle, "): got get DCBX parameters command.");
    // A buffer that is too small gets the minimum written to `size`, so the caller can allocate
    // and call again.
    if (*size < kDcbxMinBytes) {
        *size = kDcbxMinBytes;
        return invalid_size(fn, handle, *size, SD_ERR_BUFFER_TOO_SMALL);
    }
    // The full 4096 bytes are always fetched into a heap block, whatever the caller's size, so the
    // driver wrapper never sees the smaller buffer.
    std::vector<std::uint8_t> block(bk::kDcbxParamBytes, 0);
    auto got = static_cast<std::uint32_t>(block.size());
    const std::uint32_t st = bkfcapi_get_dcbx_param(&pdb, block.data(), &got);
    if (st != bk::kDrvOk) return bk::driver_failed(fn, handle, st, 0, kBadStatus);
    // A short buffer gets the leading part and still succeeds: with 1024 bytes offered and 4096
    // received, 1024 are copied and `size` becomes 1024. A caller that wants the whole block must
    // offer 4096.
    const std::uint32_t n = std::min<std::uint32_t>(got, *size);
    std::memcpy(out, block.data(), n);
    *size = n;
    return SD_ERR_NONE;
}

SDStatusCode get_region_versions(const char* fn, const bk_priv_db& pdb, std::uint32_t handle, std::uint8_t* out,
                                 std::uint32_t* size) {
    bk_trace_handle(bk::kDbgInfo, fn, handle, "): got read adapter versions command.");
    const bk_hw_info& hw = *pdb.hw_info;
    // Header plus one entry per set bit: a mask of 0x05 has two bits, so 8 + 2 * 24 = 56 bytes are
    // needed.
    const std::uint64_t needed =
        bk::kRegionVersionListHeader + bk::kRegionVersionEntry * bkfcapi_get_number_of_bits_set(hw.fcoe_valid);
    // On this path `size` becomes the number of bytes needed; on success it keeps the caller's
    // value.
    if (*size < needed) {
        *size = static_cast<std::uint32_t>(needed);
        return invalid_size(fn, handle, *size, SD_ERR_BUFFER_TOO_SMALL);
    }
    // The clearing is required, not cosmetic: the copy adds its count to the header word already
    // in the list and keeps entry bytes it does not set.
    std::memset(out, 0, *size);
    bkfcapi_copy_fcoe_versions(hw, std::span<std::uint8_t>(out, *size));
    return SD_ERR_NONE;
}

}  // namespace

// ---------------------------------------------------------------------------
// Wrappers

std::uint32_t bkfcapi_query_cnaport(const bk_priv_db* pdb, bk::bk_cna_port* pcna_port) {
    constexpr const char* fn = "bkfcapi_query_cnaport";
    // The lambda is the only place that writes `pcna_port`, and it does so without a null test, so
    // the caller must pass a valid record.
    const std::uint32_t st = bk::call_driver<bk::bk_cna_port_cb>(
        pdb, fn, bk::no_inputs, [pcna_port](const bk::bk_cna_port_cb& r) { *pcna_port = r.cna_port; });
    if (st != bk::kDrvOk)
        bk_trace_handle(bk::kDbgError, fn, bk::handle_of(pdb), "): CNA query port failed, status=", st, 10);
    return st;
}

std::uint32_t bkfcapi_get_dcbx_param(const bk_priv_db* pdb, std::uint8_t* pdcbx_params,
                                     std::uint32_t* pdcbx_param_size) {
    constexpr const char* fn = "bkfcapi_get_dcbx_param";
    const std::uint32_t st =
        bk::call_driver<bk::bk_cna_dcbx_param_cb>(pdb, fn, bk::no_inputs, [&](const bk::bk_cna_dcbx_param_cb& r) {
            // `pdcbx_param_size` works both ways: on entry it is the room at `pdcbx_params`, and
            // after success the number of bytes copied, at most 4096.
            const std::size_t n = std::min<std::size_t>(*pdcbx_param_size, sizeof r.dcbx_param);
            std::memcpy(pdcbx_params, r.dcbx_param, n);
            *pdcbx_param_size = static_cast<std::uint32_t>(n);
        });
    if (st != bk::kDrvOk) bk_trace_handle(bk::kDbgError, fn, bk::handle_of(pdb), "): status=", st, 10);
    return st;
}

std::uint8_t bkfcapi_get_number_of_bits_set(std::uint32_t value) {
    // A 32-bit value has at most 32 set bits, so the narrowing to 8 bits loses nothing.
    return static_cast<std::uint8_t>(std::popcount(value));
}

void bkfcapi_copy_fcoe_versions(const bk_hw_info& hw, std::span<std::uint8_t> list) {
    constexpr const char* fn = "bkfcapi_copy_fcoe_versions";
    bk_trace(bk::kDbgInfo, fn, ": entered.");
    // Also protects the subtraction in the loop, which is unsigned and would wrap for a list
    // shorter than the header.
    if (list.size() < bk::kRegionVersionListHeader) return;
    std::uint32_t count = 0;
    for (const FcoeVersion& v : kFcoeVersions) {
        if ((hw.fcoe_valid & v.bit) == 0) continue;
        // Positions follow `count`, not the table index, so versions that are not valid leave no
        // gaps.
        const std::size_t at = bk::kRegionVersionListHeader + bk::kRegionVersionEntry * count;
        // Stops at the first entry that does not fit. A 40-byte list has 32 bytes after the
        // header: the first entry needs 24 and fits, the second needs 48 in total and ends the
        // loop.
        if (list.size() - bk::kRegionVersionListHeader < bk::kRegionVersionEntry * (count + 1)) break;
        REGIONVERSION entry;
        // Reading the entry before changing it keeps the bytes not assigned below, such as the
        // rest of `Version` after a 3-byte version.
        std::memcpy(&entry, list.data() + at, sizeof entry);
        entry.Region = v.region;
        entry.SubRegion = v.sub_region;
        entry.Location = v.location;
        entry.VersionLength = v.version_length;
        std::memcpy(entry.Version, hw.*(v.field), v.version_length);
        std::memcpy(list.data() + at, &entry, sizeof entry);
        ++count;
    }
    // The first four header bytes hold the number of entries. They go through memcpy because
    // `list` has no guaranteed alignment. Entries are always written from the first slot, so the
    // word must be zero beforehand for the total to match.
    std::uint32_t length = 0;
    std::memcpy(&length, list.data(), sizeof length);
    length += count;
    std::memcpy(list.data(), &length, sizeof length);
    bk_trace(bk::kDbgInfo, fn, ": exiting.");
}

// ---------------------------------------------------------------------------
// SD entry points

extern "C" SDStatusCode SDGetCnaPortData(int Device, SD_UINT16 /*CnaDevPortNum*/, SD_UINT32 Operation,
                                         SD_UINT8* pCnaPortData, SD_UINT32* pCnaPortDataSize) {
    constexpr const char* fn = "SDGetCnaPortData";
    // The first lambda gets only the handle and checks the arguments; the second gets the port and
    // uses the pointers without testing them again.
    return bk::checked_port_entry(
        fn, Device, SD_ERR_DEVICE_NOT_FOUND,
        [&](std::uint32_t handle) -> SDStatusCode {
            if (pCnaPortData == nullptr || pCnaPortDataSize == nullptr)
                return bk::refuse_invalid(fn, handle, "): no buffer allocated.");
            return bk::converged_open(fn, handle);
        },
        [&](const bk_port_ref& port, std::uint32_t handle) -> SDStatusCode {
            // Must stay ahead of the switch, since the operations below assume a device with a
            // hardware record.
            if (!is_fcoe_device(*port.get())) return bk::refuse_unsupported(fn, handle, "): not FCoE CNA.");
            switch (Operation) {
            case SD_CNA_PORT_ID: return get_port_identity(fn, *port.get(), handle, pCnaPortData, pCnaPortDataSize);
            case SD_CNA_DCBX_PARAMS: return get_dcbx(fn, *port.get(), handle, pCnaPortData, pCnaPortDataSize);
            case SD_CNA_REGION_VERSIONS:
                return get_region_versions(fn, *port.get(), handle, pCnaPortData, pCnaPortDataSize);
            default:
                bk_trace_handle(bk::kDbgInfo, fn, handle, "): invalid Opreation=", Operation, 16);
                return SD_ERR_INVALID_PARAMETER;
            }
        });
}

extern "C" SDStatusCode SDOrvelMgt(int Device, SD_UINT16 Operation, PSD_ORVEL_MGT pParameters) {
    constexpr const char* fn = "SDOrvelMgt";
    return bk::checked_port_entry(
        fn, Device, SD_ERR_DEVICE_NOT_FOUND,
        [&](std::uint32_t handle) -> SDStatusCode {
            if (pParameters == nullptr) return bk::refuse_invalid(fn, handle, "): no buffer allocated.");
            // Returned early on failure so that the request's fields are examined only once the
            // converged interface is open.
            if (const SDStatusCode st = bk::converged_open(fn, handle); st != SD_ERR_NONE) return st;
            // Every operation's record is read as the information request.
            const ORVEL_MANAGE_INFO& info = pParameters->OrvelManageInfo;
            if (info.pDataBytes == nullptr) return bk::refuse_invalid(fn, handle, "): no data buffer allocated.");
            // Zero is refused as an invalid argument, while a nonzero size below the minimum is
            // answered later with `SD_ERR_BUFFER_TOO_SMALL`.
            if (info.TotalByteCount == 0) return bk::refuse_invalid(fn, handle, "): invalid data buffer size=.");
            return SD_ERR_NONE;
        },
        [&](const bk_port_ref& port, std::uint32_t handle) -> SDStatusCode {
            if (!is_fcoe_device(*port.get())) return bk::refuse_unsupported(fn, handle, "): not FCoE CNA.");
            if (Operation != SD_ORVEL_GET_INFO) {
                bk_trace_handle(bk::kDbgInfo, fn, handle, "): invalid Opreation=", Operation, 16);
                return SD_ERR_INVALID_PARAMETER;
            }
            bk_trace_handle(bk::kDbgInfo, fn, handle, "): got get info command.");
            const ORVEL_MANAGE_INFO& info = pParameters->OrvelManageInfo;
            // `TotalByteCount` is only compared. A larger buffer is accepted, but just the first
            // `SD_ORVEL_INFO_BYTES` of it are written.
            if (info.TotalByteCount < SD_ORVEL_INFO_BYTES) {
                bk_trace_handle(bk::kDbgError, fn, handle, "): invalid size=", info.TotalByteCount, 16);
                bk_trace_handle(bk::kDbgError, fn, handle, "): min size req=", SD_ORVEL_INFO_BYTES, 16);
                return SD_ERR_BUFFER_TOO_SMALL;
            }
            // A staging block keeps a failed or partial read away from the caller's data buffer.
            std::vector<std::uint8_t> block(SD_ORVEL_INFO_BYTES, 0);
            const std::uint32_t st = bkfcapi_get_xgmac_stats(port.get(), block.data(), SD_ORVEL_INFO_BYTES);
            if (st != bk::kDrvOk) return bk::driver_failed(fn, handle, st, 0, kBadStatus);
            std::memcpy(info.pDataBytes, block.data(), block.size());
            return SD_ERR_NONE;
        });
}
