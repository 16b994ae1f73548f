// Firmware mailbox pass-through and the security state of remote ports:
// the wrappers of callbacks 77 and 78 and their SD entry points.
#include "bk_api.h"
#include "bk_ct_records.h"
#include "bk_err.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <span>

namespace {

// Firmware commands that must not come from user space: they reset, load or
// reconfigure the firmware or touch memory and flash behind the driver.
constexpr std::array<std::uint16_t, 36> kDeniedMailboxCommands{
    0x02, 0x07, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x12, 0x1F, 0x27, 0x30, 0x31, 0x44, 0x45, 0x48, 0x49, 0x4A,
    0x50, 0x51, 0x53, 0x54, 0x57, 0x59, 0x5A, 0x60, 0x61, 0x63, 0x64, 0x6B, 0x6D, 0x6E, 0x75, 0x7A, 0x7C, 0x7D};
// Binary search needs ascending order, so a code inserted out of place could be missed and let
// through; this stops the build instead.
static_assert(std::ranges::is_sorted(kDeniedMailboxCommands), "looked up by binary search");

constexpr std::uint8_t kSecurePortAllRemotePorts = 255;
constexpr std::uint8_t kSecurePortRequestVersion = 1;

// A port without a PCI-function record has no device id to look up, so it counts as unsupported.
bool serves_secure_ports(const bk_priv_db& pdb) {
    return pdb.hw_info != nullptr && bk::device_has(pdb.hw_info->device_id, bk::cap::secure_port);
}

// The entries a caller's record of `size` bytes holds, at most its PortCount.
std::size_t secure_port_capacity(const SECUREPORTINFO& info, std::uint32_t size) {
    // The caller must have checked that `size` reaches `Ports`, since a smaller value would wrap
    // the unsigned subtraction to a huge capacity. The division drops a trailing partial entry.
    const std::size_t fits = (size - offsetof(SECUREPORTINFO, Ports)) / sizeof(SECUREPORTENTRY);
    // The smaller limit wins: a PortCount of 4 with room for 2 entries gives 2.
    return std::min<std::size_t>(info.PortCount, fits);
}

void fill_entry(SECUREPORTENTRY& out, const bk::bk_app_pinfo& in) {
    // Skips byte 0 of the driver's port id and takes bytes 1 to 3.
    std::copy_n(in.remote_pid + 1, 3, out.RemotePID);
    std::ranges::copy(in.remote_wwpn, out.RemoteWWPN);
    out.RemoteType = in.remote_type;
    out.RemoteState = in.remote_state;
    out.AuthState = in.auth_state;
    out.Version = in.version;
}

}  // namespace

bool bk::is_denied_mailbox_command(std::uint16_t code) {
    return std::ranges::binary_search(kDeniedMailboxCommands, code);
}

// Bounds a caller's signed count to the register array: -1 becomes 0, and anything above
// kMbxRegisters becomes kMbxRegisters. The clamp runs on 32 bits before the result is narrowed to
// unsigned, so a negative count cannot turn into a large one.
std::uint16_t bk::mailbox_count(std::int16_t count) {
    return static_cast<std::uint16_t>(std::clamp<std::int32_t>(count, 0, kMbxRegisters));
}

// `pmbx` is both request and result: the reply replaces the whole record, counts included, so a
// caller that still needs its own counts must save them first.
std::uint32_t bkfcapi_mbx_passthru(const bk_priv_db* pdb, bk::bk_mbx_passthru* pmbx) {
    // Limits the register copy below even if a caller passes an unclamped count; the count itself
    // is forwarded unchanged.
    const std::uint16_t in_count = std::min<std::uint16_t>(pmbx->mbx_in_count, bk::kMbxRegisters);
    return bk::call_driver<bk::bk_mbx_passthru_cb>(
        pdb, "bkfcapi_mbx_passthru",
        [&](bk::bk_mbx_passthru_cb& r) {
            r.mbx.mbx_out_count = pmbx->mbx_out_count;
            r.mbx.mbx_in_count = pmbx->mbx_in_count;
            std::copy_n(pmbx->mbx_in, in_count, r.mbx.mbx_in);
        },
        [&](const bk::bk_mbx_passthru_cb& r) { *pmbx = r.mbx; });
}

// The one record carries the request in and the reply out, so the request fields must be filled
// before the call and not relied on after it.
std::uint32_t bkfcapi_get_secure_port_info(const bk_priv_db* pdb, bk::bk_secure_port_info* pinfo) {
    constexpr const char* fn = "bkfcapi_get_secure_port_info";
    const auto st = bk::call_driver<bk::bk_secure_port_info_cb>(
        pdb, fn, [&](bk::bk_secure_port_info_cb& r) { std::memcpy(&r.info, pinfo, sizeof r.info); },
        [&](const bk::bk_secure_port_info_cb& r) { std::memcpy(pinfo, &r.info, sizeof r.info); });
    if (st != bk::kDrvOk)
        bk_trace_handle(bk::kDbgError, fn, pdb->apihandle, "): secure port info failed. status=", st, 16);
    return st;
}

extern "C" SDStatusCode SDMailboxPassthru(int Device, SD_UINT16 /*HbaDevPortNum*/, SD_PUINT16 pMbxIn,
                                          SD_INT16 NumOfInputs, SD_PUINT16 pMbxOut, SD_INT16 NumOfOutputs) {
    constexpr const char* fn = "SDMailboxPassthru";
    const auto check = [&](std::uint32_t handle) -> SDStatusCode {
        // The null test has to come first because the next test reads the command code from
        // pMbxIn[0].
        if (pMbxIn == nullptr || pMbxOut == nullptr) return bk::refuse_invalid(fn, handle);
        if (bk::is_denied_mailbox_command(pMbxIn[0])) {
            bk_trace_handle(bk::kDbgError, fn, handle, "): Mailbox command not allowed. MbxCmd=", pMbxIn[0], 16);
            return SD_ERR_INVALID_REQUEST;
        }
        return SD_ERR_NONE;
    };
    return bk::checked_port_entry(fn, Device, SD_ERR_INVALID_HANDLE, check,
                                  [&](const bk_port_ref& port, std::uint32_t handle) -> SDStatusCode {
                                      // Zero-filled, so input registers past the caller's count go
                                      // to the driver as 0.
                                      bk::bk_mbx_passthru mbx{};
                                      mbx.mbx_in_count = bk::mailbox_count(NumOfInputs);
                                      mbx.mbx_out_count = bk::mailbox_count(NumOfOutputs);
                                      std::copy_n(pMbxIn, mbx.mbx_in_count, mbx.mbx_in);
                                      // Saved before the call because the wrapper overwrites `mbx`
                                      // with the reply. The copy to pMbxOut is thus bounded by
                                      // what the caller asked for, not by a count that came back.
                                      const std::uint16_t out_count = mbx.mbx_out_count;
                                      if (const auto st = bkfcapi_mbx_passthru(port.get(), &mbx); st != bk::kDrvOk)
                                          return bk::driver_failed(fn, handle, st);
                                      std::copy_n(mbx.mbx_out, out_count, pMbxOut);
                                      return SD_ERR_NONE;
                                  });
}

extern "C" SDStatusCode SDGetSecurePortInfo(int Device, SD_UINT16 /*HbaDevPortNum*/, SECUREPORTINFO* pPortInfo,
                                            SD_UINT32 PortInfoSize) {
    constexpr const char* fn = "SDGetSecurePortInfo";
    const auto check = [&](std::uint32_t handle) -> SDStatusCode {
        // The buffer must cover the fixed part, since PortCount is read and written there. A size
        // that ends exactly at `Ports` is accepted and gives a capacity of 0.
        if (pPortInfo == nullptr || PortInfoSize < offsetof(SECUREPORTINFO, Ports))
            return bk::refuse_invalid(fn, handle);
        return SD_ERR_NONE;
    };
    return bk::checked_port_entry(
        fn, Device, SD_ERR_INVALID_HANDLE, check, [&](const bk_port_ref& port, std::uint32_t handle) -> SDStatusCode {
            // Tested here rather than in `check` because it needs the port record, which `check`
            // does not receive.
            if (!serves_secure_ports(*port.get())) return bk::refuse_unsupported(fn, handle);
            auto info = std::make_unique<bk::bk_secure_port_info>();
            info->req.app_info.app_vid = bk::kSecurePortAppVid;
            info->req.app_info.version = kSecurePortRequestVersion;
            info->req.num_ports = kSecurePortAllRemotePorts;
            info->req.version = kSecurePortRequestVersion;
            if (const auto st = bkfcapi_get_secure_port_info(port.get(), info.get()); st != bk::kDrvOk)
                return bk::driver_failed(fn, handle, st);
            // The number of entries comes from the reply, not from the 255 placed in the request.
            const std::size_t count = info->reply.port_count;
            const std::size_t capacity = secure_port_capacity(*pPortInfo, PortInfoSize);
            // No partial list is returned. With room for 2 entries and 5 reported, no entry is
            // written, PortCount becomes 5 and the caller can retry with a larger buffer. The
            // traces come before that assignment so that they still show the caller's own count.
            if (capacity < count) {
                bk_trace_handle(bk::kDbgError, fn, handle, "): User Tgt Count=", pPortInfo->PortCount, 10);
                bk_trace_handle(bk::kDbgError, fn, handle, "): Actual Tgt Count=", count, 10);
                bk_trace_handle(bk::kDbgError, fn, handle, "): User buffer is small, exiting");
                pPortInfo->PortCount = static_cast<SD_UINT8>(count);
                return SD_ERR_BUFFER_TOO_SMALL;
            }
            // The capacity test above ensures that `count` entries fit the caller's buffer. A
            // count of 0 skips the loop and still succeeds with PortCount 0.
            const std::span<SECUREPORTENTRY> entries(pPortInfo->Ports, count);
            for (std::size_t i = 0; i < count; ++i) fill_entry(entries[i], info->ports[i]);
            pPortInfo->PortCount = static_cast<SD_UINT8>(count);
            pPortInfo->Version = info->reply.version;
            return SD_ERR_NONE;
        });
}
