// The SNIA HBA API vendor entry: registration and the bkhba_* handlers the
// host's SNIA common library calls. One SNIA adapter per FC port of the
// port list; the adapter index is the list position and the handle the SD
// handle.
#include "bk_csup.h"

#include "bk_ct_records.h"
#include "bk_event.h"
#include "bk_flash.h"
#include "bk_scm_records.h"
#include "bk_scsi.h"

#include <vendorhbaapi.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <type_traits>
#include <vector>

// HBA_RegisterLibrary and HBA_RegisterLibraryV2 write handler pointers into tables owned by the
// caller, so both sides must agree on the layout. With 8-byte pointers the first table is 24 * 8 =
// 192 bytes. A vendorhbaapi.h with more or fewer members stops the build here instead of shifting
// slots at run time.
static_assert(sizeof(HBA_ENTRYPOINTS) == 24 * sizeof(void*));
// The second table has the same constraint at 54 pointers, which is 432 bytes with 8-byte
// pointers.
static_assert(sizeof(HBA_ENTRYPOINTSV2) == 54 * sizeof(void*));

namespace {

using namespace bk::snia;

// The shape of every handler on one port: trace, the null checks (`ok`
// false → 4), the handle resolved under the shared list lock (3), the body,
// and nothing thrown crossing the C boundary (an allocation failure traced).
template <class Body>
HBA_STATUS port_handler(const char* func, HBA_HANDLE handle, bool args_ok, Body&& body) noexcept {
    // The three lambdas are the argument check, the work on the resolved port, and the trace for a
    // failed allocation. They capture by reference. The body receives a raw pointer taken from the
    // bk_port_ref, so it must not keep that pointer after the handler returns.
    return bk::port_boundary<HbaOutcomes>(
        func, handle, kInvalidHandle,
        [&]() -> HBA_STATUS {
            // The bodies dereference the caller's pointers without testing them again, so every
            // pointer a body uses unconditionally has to be part of the args_ok expression at the
            // call site.
            if (args_ok) return kOk;
            bk_trace_handle(bk::kDbgError, func, handle, "): null argument.");
            return kBadArgument;
        },
        [&](const bk_port_ref& port) -> HBA_STATUS { return body(port.get()); },
        [&] { bk_trace_handle(bk::kDbgError, func, handle, "): mem alloc failed."); });
}

// A status that success_or_short accepts does not count as a failure, so callers of this test go
// on to use the data they received. Places that compare the status with 0 instead are stricter and
// turn a short result into an error too.
bool fails(std::uint32_t st) { return !bk::success_or_short(st); }

// Compares the eight raw bytes in order, with no byte swapping. The pointer must have eight
// readable bytes behind it.
bool same_wwn(const HBA_WWN& w, const std::uint8_t* bytes) { return std::memcmp(w.wwn, bytes, 8) == 0; }

// ---- Attributes -------------------------------------------------------------

HBA_STATUS adapter_attributes(const char* func, bk_priv_db* pdb, HBA_ADAPTERATTRIBUTES& attrs) {
    // Zeroed first, so a field the query does not fill is copied out as zero and not as stack
    // contents.
    bk::bk_hba_node node{};
    if (const std::uint32_t st = bkfcapi_query_hbanode(pdb, &node); fails(st))
        return hba_driver_failed(func, pdb->apihandle, "): query hba node failed. stat=", st);
    // Has to stay between the query and the copy: it works on the node that was just read, and the
    // next call transfers that node to the caller's record.
    read_flash_versions(*pdb, node);
    copy_hbanode_attributes(pdb, node, attrs);
    return kOk;
}

// Shared by bkhba_GetAdapterPortAttributes and the own-port case of bkhba_GetPortAttributesByWWN.
// The caller's record is written only after the query has succeeded.
HBA_STATUS port_attributes(const char* func, const bk_priv_db* pdb, HBA_PORTATTRIBUTES& attrs) {
    bk::bk_hba_port port{};
    if (const std::uint32_t st = bkfcapi_query_hbaport(pdb, &port); fails(st))
        return hba_driver_failed(func, pdb->apihandle, "): query hba port failed. stat=", st);
    bkfccapi_copy_hbaport_attributes(pdb, &port, &attrs);
    return kOk;
}

// Searches the discovered ports by index, with one driver query per port, until a port name
// matches. attrs is written only on a match. A query that fails ends the search with the driver's
// error, even if a later index would have matched.
HBA_STATUS disc_port_by_wwn(const bk_priv_db* pdb, const HBA_WWN& wwn, HBA_PORTATTRIBUTES& attrs) {
    constexpr const char* kFunc = "bkhba_GetDiscPortAttrByWWN";
    bk::bk_hba_port port{};
    if (const std::uint32_t st = bkfcapi_query_hbaport(pdb, &port); fails(st))
        return hba_driver_failed(kFunc, pdb->apihandle, "): query hba port failed. status=", st);
    for (std::uint32_t i = 0; i < port.disc_port_cnt; ++i) {
        // Declared inside the loop so that each query starts from a zeroed record and cannot
        // compare a WWN left over from the previous index.
        bk::bk_disc_port_op_data d{};
        if (const std::uint32_t st = bkfcapi_query_discport(pdb, static_cast<std::uint16_t>(i), &d); fails(st))
            return hba_driver_failed(kFunc, pdb->apihandle, "): query disc port failed. status=", st);
        if (same_wwn(wwn, d.wwpn)) {
            bkfccapi_copy_discport_attributes(pdb, &d, &attrs);
            return kOk;
        }
    }
    bk_trace_handle(bk::kDbgError, kFunc, pdb->apihandle, "): got invalid WWN=");
    // Reached when no discovered port matched, which includes a count of 0. The adapter's own WWN
    // is handled earlier, by bkhba_GetPortAttributesByWWN.
    return kIllegalWwn;
}

// The common read for the two statistics handlers. The second status word, dst, goes only into the
// failure report. send_rls calls the driver itself because it must also clear the caller's size
// when the read fails.
HBA_STATUS read_stats(const char* func, const bk_priv_db* pdb, bk::EXT_HBA_PORT_STAT& s) {
    std::uint32_t dst = 0;
    if (const std::uint32_t st = bkfcapi_get_statistics(pdb, &s, &dst); fails(st))
        return hba_driver_failed(func, pdb->apihandle, "): get stats failed. stat=", st, dst);
    return kOk;
}

// ---- Events -----------------------------------------------------------------

constexpr std::uint32_t kDriverRscn = 0x8015;
// Driver event codes paired with the SNIA link event they are reported as. convert_event scans the
// pairs in order, so a further link event needs only another entry and a larger array size.
constexpr std::array<std::pair<std::uint32_t, HBA_UINT32>, 4> kLinkEventCodes{{{0x8010, HBA_EVENT_LIP_OCCURRED},
                                                                               {0x8011, HBA_EVENT_LINK_UP},
                                                                               {0x8012, HBA_EVENT_LINK_DOWN},
                                                                               {0x8013, HBA_EVENT_LIP_RESET_OCCURRED}}};

// Translates one driver event. Link codes come from the table, an RSCN carries its address page,
// and any other code is reported as proprietary. In the proprietary case only EventCode is set and
// the Event part of the record stays as the caller left it.
void convert_event(const bk::EXT_ASYNC_EVENT& in, HBA_EVENTINFO& out) {
    for (const auto& [driver, code] : kLinkEventCodes) {
        if (in.AsyncEventCode == driver) {
            out.EventCode = code;
            out.Event.Link_EventInfo.PortFcId = 0;
            return;
        }
    }
    if (in.AsyncEventCode == kDriverRscn) {
        out.EventCode = HBA_EVENT_RSCN;
        // The page as the RSCN carries it: the address format, then the
        // affected address (domain, area, AL_PA).
        const std::uint8_t* r = in.RSCNInfo;
        // Both RSCN fields are built from the same four bytes. For example, AddrFormat 0 with
        // RSCNInfo 01 02 00 gives the page 00 01 02 00, and the big-endian load turns that into
        // NPortPage 0x00010200.
        const std::array<std::uint8_t, 4> page{in.AddrFormat, r[0], r[1], r[2]};
        out.Event.RSCN_EventInfo.PortFcId = fc_id(page);
        out.Event.RSCN_EventInfo.NPortPage = brenik::be::load32(page.data());
        return;
    }
    out.EventCode = HBA_EVENT_PROPRIETARY;
}

// ---- SCSI -------------------------------------------------------------------

constexpr std::uint32_t kMaxCdb = 16;
constexpr std::uint8_t kInquiry = 0x12;
constexpr std::uint8_t kReadCapacity = 0x25;
constexpr std::uint8_t kReportLuns = 0xA0;

struct ScsiOutcome {
    std::uint32_t status = 0;
    std::uint8_t scsi_status = 0;
};

// Sends one SCSI command that has no data-out phase: the outgoing buffer is passed as null with
// length 0. Sizes are taken by value, so the lengths the driver returns stay in local variables,
// and a caller learns only whether the command worked. bkhba_ScsiInquiryV2 bypasses this function
// because it has to return those lengths and the SCSI status.
HBA_STATUS scsi_passthru(const char* func, const bk_priv_db* pdb, const bk::EXT_SCSI_ADDR& addr,
                         std::span<const std::uint8_t> cdb, void* rsp, std::uint32_t rsp_size, void* sense,
                         std::uint32_t sense_size) {
    // The commands built in this file are 6, 10 or 12 bytes long and pass this test. It keeps a
    // longer one from reaching the driver.
    if (cdb.size() > kMaxCdb) {
        bk_trace_handle(bk::kDbgError, func, pdb->apihandle,
                        "): invalid cdb length=", static_cast<std::uint32_t>(cdb.size()), 10);
        return kError;
    }
    // Cleared before the command is sent, so sense bytes from an earlier command cannot be
    // mistaken for the result of this one. This happens even when the missing response buffer ends
    // the call just below.
    if (sense != nullptr) std::memset(sense, 0, sense_size);
    if (rsp == nullptr) {
        bk_trace_handle(bk::kDbgError, func, pdb->apihandle, "): Invalid direction. No valid buffer pointers.");
        return kError;
    }
    std::uint32_t rsp_len = rsp_size;
    // A null sense buffer must go with length 0, whatever size the caller named, so that the
    // driver is not promised room that does not exist.
    std::uint32_t sense_len = sense != nullptr ? sense_size : 0;
    std::uint8_t scsi = 0;
    const std::uint32_t st =
        bkfcapi_send_scsipt_n(pdb, &addr, cdb.data(), static_cast<std::uint32_t>(cdb.size()), nullptr, 0, rsp, &rsp_len,
                              static_cast<std::uint8_t*>(sense), &sense_len, &scsi);
    // A short response passes as success. On failure the SCSI status byte goes along as extra
    // detail, since this function has no other way to hand it back.
    if (fails(st)) return hba_driver_failed(func, pdb->apihandle, "): scsi passthru failed. status=", st, scsi);
    return kOk;
}

// The SCSI address of a target port WWN, with `lun`.
HBA_STATUS target_address(const char* func, const bk_priv_db* pdb, const HBA_WWN& wwpn, std::uint16_t lun,
                          bk::EXT_SCSI_ADDR& addr) {
    // The address is cleared, looked up by port name and then completed with the LUN. Here any
    // nonzero status is an error, because an incomplete address would send the command to the
    // wrong place.
    addr = {};
    if (const std::uint32_t st = bkfcapi_wwpn_to_scsiaddr(pdb, wwpn.wwn, 8, &addr); st != 0)
        return hba_driver_failed(func, pdb->apihandle, "): wwpn to scsiaddr failed. status=", st);
    // Set after the lookup, so the requested LUN replaces whatever the lookup stored in that
    // field.
    addr.Lun = lun;
    return kOk;
}

// READ CAPACITY(10) for the LUN of an 8-byte FCP LUN: the LUN's second
// byte goes into the old LUN field of CDB byte 1.
std::array<std::uint8_t, 10> read_capacity_cdb(HBA_UINT64 fcp_lun) {
    // The eight bytes are taken in memory order, so the result does not depend on the host's byte
    // order. If b[1] is 3, then 3 * 32 = 96, and CDB byte 1 becomes 0x60, which is LUN 3 in the
    // top three bits. The field holds only 0 to 7: for 8 the product is 256 and the mask leaves 0.
    // The full LUN travels separately in EXT_SCSI_ADDR. The eight CDB bytes not listed are zero.
    std::uint8_t b[8];
    std::memcpy(b, &fcp_lun, 8);
    return {kReadCapacity, static_cast<std::uint8_t>((b[1] * 32) & 0xFF)};
}

// The allocation length occupies bytes 6 to 9, most significant byte first. A size of 4096
// (0x1000) is therefore sent as 00 00 10 00.
std::array<std::uint8_t, 12> report_luns_cdb(std::uint32_t size) {
    return {kReportLuns,
            0,
            0,
            0,
            0,
            0,
            static_cast<std::uint8_t>(size >> 24),
            static_cast<std::uint8_t>(size >> 16),
            static_cast<std::uint8_t>(size >> 8),
            static_cast<std::uint8_t>(size),
            0,
            0};
}

// REPORT LUNS with a work sense buffer: 0, or 1 for any failure of the
// command (the sense tells why).
HBA_STATUS report_luns(const char* func, const bk_priv_db* pdb, const HBA_WWN& wwpn, void* rsp, std::uint32_t rsp_size,
                       void* sense, std::uint32_t sense_size) {
    // The command is addressed to LUN 0 of the target, since it asks about the target's LUNs as a
    // whole. A failed lookup returns its own status and leaves the caller's sense buffer
    // untouched.
    bk::EXT_SCSI_ADDR addr{};
    if (const HBA_STATUS st = target_address(func, pdb, wwpn, 0, addr); st != kOk) return st;
    // The command writes its sense data here, so the caller's buffer may be null and is only
    // touched once the outcome is known. The vector can throw when memory is short. The boundary
    // in port_handler deals with that.
    std::vector<std::uint8_t> work(sense_size);
    const auto cdb = report_luns_cdb(rsp_size);
    const HBA_STATUS st = scsi_passthru(func, pdb, addr, cdb, rsp, rsp_size, work.data(), sense_size);
    // Whatever status the passthrough returned is reduced to kError, and the details are left in
    // the sense bytes. They are copied only when the caller supplied a buffer with a nonzero size.
    if (st != kOk) {
        if (sense != nullptr && sense_size != 0) std::memcpy(sense, work.data(), sense_size);
        return kError;
    }
    // After success the caller's sense buffer is zeroed, so old contents cannot be read as an
    // error.
    if (sense != nullptr && sense_size != 0) std::memset(sense, 0, sense_size);
    return kOk;
}

// ---- RLS --------------------------------------------------------------------

constexpr std::uint32_t kRlsResponseBytes = 28;
constexpr std::uint16_t kDestPortWwn = 2;

// Reverses the four bytes unconditionally: 0x01020304 becomes 0x04030201. Stored by a
// little-endian host, that value lies in memory as 01 02 03 04, the order used on the wire.
std::uint32_t to_be32(std::uint32_t v) {
    return ((v & 0xFF) << 24) | ((v & 0xFF00) << 8) | ((v >> 8) & 0xFF00) | (v >> 24);
}

// Builds an RLS accept from driver counters: the accept code in byte 0 and six 32-bit counters
// from byte 4 on, 4 + 6 * 4 = 28 bytes in all. The counters are read before the buffer size is
// looked at, so a driver error takes precedence over a buffer that is too small.
HBA_STATUS send_rls(const bk_priv_db* pdb, const HBA_WWN& object, std::uint8_t* rsp, HBA_UINT32* rsp_size) {
    constexpr const char* kFunc = "bkfcapi_send_rls";
    const bool own = same_wwn(object, pdb->wwpn);
    bk::EXT_HBA_PORT_STAT s{};
    std::uint32_t dst = 0;
    std::uint32_t st = 0;
    // The adapter's own counters and those of a remote port come from different driver calls. The
    // remote port is named by its WWN, marked as a port WWN through DestType.
    if (own) {
        st = bkfcapi_get_statistics(pdb, &s, &dst);
    } else {
        bk::EXT_DEST_ADDR dest{};
        std::memcpy(dest.DestAddr, object.wwn, 8);
        dest.DestType = kDestPortWwn;
        st = bkfcapi_get_port_statistics(pdb, &dest, &s, &dst);
    }
    // On failure the size is set to 0, so a caller that looks only at the size finds no response.
    // The two kMoreData returns below leave the size as the caller passed it.
    if (fails(st)) {
        *rsp_size = 0;
        return hba_driver_failed(kFunc, pdb->apihandle, "): get stats failed. stat=", st, dst);
    }
    if (*rsp_size == 0) return kMoreData;  // nothing can be written
    // With a size from 1 to 27 this is the only byte written before kMoreData is returned. The
    // test for 0 above must come first, or the byte would land outside the buffer.
    rsp[0] = bk::kElsLsAcc;
    if (*rsp_size < kRlsResponseBytes) return kMoreData;
    // The order is that of the link error status block in an RLS response, so the entries must not
    // be rearranged.
    const std::array<std::uint32_t, 6> counters{s.TotalLinkFailures,
                                                s.TotalLossOfSync,
                                                s.TotalLossOfSignals,
                                                s.PrimitiveSeqProtocolErrorCount,
                                                s.InvalidTransmissionWordCount,
                                                s.InvalidCRCCount};
    for (std::size_t i = 0; i < counters.size(); ++i) {
        // The own port's block is sent as on the wire; remote ports' as the
        // driver returned them.
        const std::uint32_t v = own ? to_be32(counters[i]) : counters[i];
        // Counter 0 goes to offset 4 and counter 5 to offset 24, ending at byte 28. memcpy is used
        // because the caller's buffer need not be aligned for 32-bit stores.
        std::memcpy(rsp + 4 + 4 * i, &v, 4);
    }
    return kOk;
}

// ---- FCP target mapping -----------------------------------------------------

// Most entries a mapping can hold: 256 targets of 4096 LUNs.
constexpr std::uint64_t kMaxMappingEntries = 256u * 4096u;

// One pass over the driver's target and LUN list. The list is fetched again on each call, and
// map_targets receives the raw bytes with a callback that asks a target for its LUNs. With
// count_only set the caller passes an empty span and uses only the number found.
MappingResult walk(const bk_priv_db* pdb, std::span<HBA_FCPSCSIENTRY> out, bool count_only) {
    constexpr const char* kFunc = "bkfcapi_check_all_entries";
    std::vector<std::uint8_t> list(kTgtLunListBytes);
    // Unlike most queries here, a short result is an error, because a partial list would yield a
    // partial mapping that looks complete.
    if (const std::uint32_t st = bkfcapi_get_tgt_lun_data_list(pdb, list.data(), kTgtLunListBytes); st != 0) {
        bk_trace_handle(bk::kDbgError, kFunc, pdb->apihandle, "): get_tgt_lun_data failed. stat=", st, 16);
        return {kError, 0};
    }
    // Adapts report_luns to the form map_targets expects: the target's port name becomes the WWN
    // and the span supplies the buffer and its size. The sense bytes live only for the duration of
    // the call and are dropped. Failures are traced under the name of the REPORT LUNS handler.
    const ReportLuns rl = [pdb](const bk::TGT_LUN_DATA_ENTRY& t, std::span<std::uint8_t> rsp) {
        HBA_WWN w{};
        std::memcpy(w.wwn, t.PortName, 8);
        std::array<std::uint8_t, 256> sense{};
        return report_luns("bkhba_SendReportLUNs", pdb, w, rsp.data(), static_cast<std::uint32_t>(rsp.size()),
                           sense.data(), sense.size());
    };
    return map_targets(list, rl, out, count_only);
}

// Runs the walk twice, first to count and then to fill. mapping->entry must have room for capacity
// entries. NumberOfEntries ends up as the total and not as the number filled in: with room for 10
// entries and 25 found, it is 25.
HBA_STATUS fcp_target_mapping(const bk_priv_db* pdb, HBA_FCPTARGETMAPPING* mapping, std::uint64_t capacity) {
    constexpr const char* kFunc = "bkfcapi_fcp_target_mapping";
    bk::bk_hba_port port{};
    if (const std::uint32_t st = bkfcapi_query_hbaport(pdb, &port); st != 0) {
        bk_trace_handle(bk::kDbgError, kFunc, pdb->apihandle, "): query hba port failed. stat=", st, 16);
        return kError;
    }
    const MappingResult count = walk(pdb, {}, true);
    // If the counting pass fails, the number of discovered targets from the port query stands in
    // as the total, so the call can still report a size.
    const std::uint64_t total = count.status == kOk ? count.found : port.disc_tgt_cnt;
    mapping->NumberOfEntries = static_cast<HBA_UINT32>(total);
    // With no room the caller still gets the total together with kMoreData and can return with a
    // larger buffer. This applies even when the total is 0.
    if (capacity == 0) {
        bk_trace_handle(bk::kDbgError, kFunc, pdb->apihandle, "): received small entry size=", 0, 10);
        return kMoreData;
    }
    const MappingResult fill = walk(pdb, std::span(mapping->entry, static_cast<std::size_t>(capacity)), false);
    mapping->NumberOfEntries = static_cast<HBA_UINT32>(total);
    // The status is the one from the filling pass. A failed counting pass influences only the
    // total.
    return fill.status;
}

// The bytes needed for a version-1 mapping: 8 ahead of the first entry, then n entries. For n = 0
// the result is 8, so the count field always has storage.
constexpr std::size_t mapping_bytes(std::uint64_t n) { return 8 + sizeof(HBA_FCPSCSIENTRY) * n; }

}  // namespace

// ---------------------------------------------------------------------------
// Handlers

extern "C" {

// Needs neither the list lock nor a loaded library, as it only returns a constant.
HBA_UINT32 bkhba_GetVersion() { return kLibraryVersion; }

// Loads the port list and expects the shared data to be set up afterwards. Calling it again once
// that is done returns kOk without loading anything.
HBA_STATUS bkhba_LoadLibrary() {
    constexpr const char* kFunc = "bkhba_LoadLibrary";
    // Comes before everything else, so the level is set when the first trace below is made.
    bkfcapi_set_debug_level();
    return brenik::at_c_boundary<HbaOutcomes>([&]() -> HBA_STATUS {
        // Exclusive, because the load may fill the port list. The handlers that only read the list
        // take the same lock shared.
        std::unique_lock lock(bkfcapi_list_lock());
        if (api_use_database == 0) {
            bk_trace(bk::kDbgError, kFunc, ": shm not used. Aborting...");
            return kNotSupported;
        }
        if (shared_data_set_up()) {
            bk_trace(bk::kDbgInfo, kFunc, ": already loaded.");
            return kOk;
        }
        // A list the SD entries loaded stays: their handles refer to it.
        if (load_library_done == 0) {
            if (const std::uint64_t st = bkfcapi_load_lib(); st != 0) {
                bk_trace(bk::kDbgError, kFunc, ": load failed. rval=", st, 16);
                return kNotSupported;
            }
        }
        // A host without ports is not an error: the library counts as loaded, and
        // bkhba_GetNumberOfAdapters can report 0.
        if (bkfcapi_pdb.empty()) {
            bk_trace(bk::kDbgError, kFunc, ": no adapters found.");
            return kOk;
        }
        // The load may succeed without the shared data being ready. With ports present that is an
        // error, since bkhba_GetAdapterName, for one, refuses to work in that state.
        return shared_data_set_up() ? kOk : kError;
    });
}

HBA_STATUS bkhba_FreeLibrary() {
    return brenik::at_c_boundary<HbaOutcomes>([] { return free_library(); });
}

// The return value is a count with no room for a status, so an unusable library is reported as 0
// adapters.
HBA_UINT32 bkhba_GetNumberOfAdapters() {
    return brenik::at_c_boundary<bk::ZeroOutcomes>([]() -> HBA_UINT32 {
        std::shared_lock lock(bkfcapi_list_lock());
        // All three conditions must hold before the call gives up. If the list was loaded by
        // another route, load_library_done is nonzero and the list is counted even though the
        // shared data is not set up.
        if (api_use_database != 0 && !shared_data_set_up() && load_library_done == 0) {
            bk_trace(bk::kDbgError, "bkhba_GetNumberOfAdapters", ": error in shared database setup. Exiting.");
            return 0;
        }
        return static_cast<HBA_UINT32>(bkfcapi_pdb.size());
    });
}

// Maps a list index to the name that bkhba_OpenAdapter takes. The interface passes no buffer
// length, so the caller must provide at least kAdapterNameBytes.
HBA_STATUS bkhba_GetAdapterName(HBA_UINT32 index, char* name) {
    constexpr const char* kFunc = "bkhba_GetAdapterName";
    // Tested outside the boundary because it needs neither the lock nor the list.
    if (name == nullptr) return kBadArgument;
    return brenik::at_c_boundary<HbaOutcomes>([&]() -> HBA_STATUS {
        std::shared_lock lock(bkfcapi_list_lock());
        if (api_use_database != 0 && !shared_data_set_up()) return kInvalidHandle;
        const bk_priv_db* pdb = bkfcapi_get_pdb_from_user_instance(index);
        if (pdb == nullptr) {
            bk_trace_handle(bk::kDbgError, kFunc, index, "): get pdb failed.");
            return kError;
        }
        write_adapter_name(*pdb, index, std::span(name, kAdapterNameBytes));
        return kOk;
    });
}

// The result is the handle itself, so a failure can only show as the handle's value. The details
// go to the trace under the name passed here.
HBA_HANDLE bkhba_OpenAdapter(char* name) {
    return brenik::at_c_boundary<bk::ZeroOutcomes>([&] { return open_adapter("bkhba_OpenAdapter", name); });
}

void bkhba_CloseAdapter(HBA_HANDLE handle) {
    // The function returns nothing, so the boundary uses outcomes without a status. The caller
    // cannot tell whether the handle was valid.
    brenik::at_c_boundary<brenik::NoStatusOutcomes>([&] { close_adapter("bkhba_CloseAdapter", handle); });
}

HBA_STATUS bkhba_GetAdapterAttributes(HBA_HANDLE handle, HBA_ADAPTERATTRIBUTES* attrs) {
    constexpr const char* kFunc = "bkhba_GetAdapterAttributes";
    // attrs is dereferenced only inside the lambda. Writing *attrs outside it would run before the
    // null check.
    return port_handler(kFunc, handle, attrs != nullptr,
                        [&](bk_priv_db* pdb) { return adapter_attributes(kFunc, pdb, *attrs); });
}

// The port index is ignored. Each adapter stands for one FC port, so every index gives the
// attributes of that port.
HBA_STATUS bkhba_GetAdapterPortAttributes(HBA_HANDLE handle, HBA_UINT32 /*portindex*/, HBA_PORTATTRIBUTES* attrs) {
    constexpr const char* kFunc = "bkhba_GetAdapterPortAttributes";
    return port_handler(kFunc, handle, attrs != nullptr,
                        [&](bk_priv_db* pdb) { return port_attributes(kFunc, pdb, *attrs); });
}

HBA_STATUS bkhba_GetDiscoveredPortAttributes(HBA_HANDLE handle, HBA_UINT32 /*portindex*/, HBA_UINT32 discindex,
                                             HBA_PORTATTRIBUTES* attrs) {
    constexpr const char* kFunc = "bkhba_GetDiscoveredPortAttributes";
    return port_handler(kFunc, handle, attrs != nullptr, [&](bk_priv_db* pdb) -> HBA_STATUS {
        // The driver indexes discovered ports with 16 bits: a larger index
        // must not wrap onto a listed port.
        if (discindex > std::numeric_limits<std::uint16_t>::max()) {
            // Without this branch, index 65536 would become 0 in the 16-bit cast below and return
            // the first discovered port as if it had been asked for.
            bk_trace_handle(bk::kDbgError, kFunc, handle, "): invalid index=", discindex, 10);
            return kIllegalIndex;
        }
        bk::bk_disc_port_op_data d{};
        if (const std::uint32_t st = bkfcapi_query_discport(pdb, static_cast<std::uint16_t>(discindex), &d); fails(st))
            return hba_driver_failed(kFunc, pdb->apihandle, "): query disc port failed. stat=", st);
        bkfccapi_copy_discport_attributes(pdb, &d, attrs);
        return kOk;
    });
}

HBA_STATUS bkhba_GetPortAttributesByWWN(HBA_HANDLE handle, HBA_WWN wwn, HBA_PORTATTRIBUTES* attrs) {
    constexpr const char* kFunc = "bkhba_GetPortAttributesByWWN";
    return port_handler(kFunc, handle, attrs != nullptr, [&](bk_priv_db* pdb) {
        // The adapter's own port is not looked for among the discovered ports, so its WWN is
        // compared first. A driver failure in that case is traced under the name of the port
        // attributes handler.
        return same_wwn(wwn, pdb->wwpn) ? port_attributes("bkhba_GetAdapterPortAttributes", pdb, *attrs)
                                        : disc_port_by_wwn(pdb, wwn, *attrs);
    });
}

HBA_STATUS bkhba_GetPortStatistics(HBA_HANDLE handle, HBA_UINT32 /*portindex*/, HBA_PORTSTATISTICS* stats) {
    constexpr const char* kFunc = "bkhba_GetPortStatistics";
    return port_handler(kFunc, handle, stats != nullptr, [&](bk_priv_db* pdb) -> HBA_STATUS {
        bk::EXT_HBA_PORT_STAT s{};
        // Read before the output is touched, so a failure leaves the caller's record as it was.
        if (const HBA_STATUS st = read_stats(kFunc, pdb, s); st != kOk) return st;
        HBA_PORTSTATISTICS& o = *stats;
        // In the SNIA API a counter of -1 means that the value is not supported. All fields start
        // that way, and the ones the driver can supply are overwritten below.
        // SecondsSinceLastReset, TxWords and RxWords are not assigned again and stay -1.
        for (HBA_INT64* f :
             {&o.SecondsSinceLastReset, &o.TxFrames, &o.TxWords, &o.RxFrames, &o.RxWords, &o.LIPCount, &o.NOSCount,
              &o.ErrorFrames, &o.DumpedFrames, &o.LinkFailureCount, &o.LossOfSyncCount, &o.LossOfSignalCount,
              &o.PrimitiveSeqProtocolErrCount, &o.InvalidTxWordCount, &o.InvalidCRCCount})
            *f = -1;
        o.LIPCount = s.TotalLipResets;
        o.ErrorFrames = s.TotalLinkFailures;
        o.LinkFailureCount = s.TotalLinkFailures;
        o.LossOfSyncCount = s.TotalLossOfSync;
        o.LossOfSignalCount = s.TotalLossOfSignals;
        o.PrimitiveSeqProtocolErrCount = s.PrimitiveSeqProtocolErrorCount;
        o.InvalidTxWordCount = s.InvalidTransmissionWordCount;
        o.InvalidCRCCount = s.InvalidCRCCount;
        // These four counters are filled in only for devices with the frame_counters capability.
        // On other devices, and when hw_info is null, they stay -1, so a caller does not take a
        // missing counter for a true zero.
        if (pdb->hw_info != nullptr && bk::device_has(pdb->hw_info->device_id, bk::cap::frame_counters)) {
            o.TxFrames = s.TxFrames;
            o.RxFrames = s.RxFrames;
            o.NOSCount = s.NosCount;
            o.DumpedFrames = s.DumpedFrames;
        }
        return kOk;
    });
}

HBA_STATUS bkhba_GetFC4Statistics(HBA_HANDLE handle, HBA_WWN portWWN, HBA_UINT8 fc4type, HBA_FC4STATISTICS* stats) {
    constexpr const char* kFunc = "bkhba_GetFC4Statistics";
    return port_handler(kFunc, handle, stats != nullptr, [&](bk_priv_db* pdb) -> HBA_STATUS {
        // Only the adapter's own port has FC4 statistics here. The WWN is tested before the type,
        // so a call with both wrong gets kIllegalWwn.
        if (!same_wwn(portWWN, pdb->wwpn)) {
            bk_trace_handle(bk::kDbgError, kFunc, handle, "): WWN not found. Received portWWN=");
            return kIllegalWwn;
        }
        // Type 1 is the only one accepted. The record is left unwritten for any other.
        if (fc4type != 1) {
            bk_trace_handle(bk::kDbgError, kFunc, handle, "): received unsupported FC4 type=", fc4type, 16);
            return kUnsupportedFc4;
        }
        bk::EXT_HBA_PORT_STAT s{};
        if (const HBA_STATUS st = read_stats(kFunc, pdb, s); st != kOk) return st;
        stats->InputRequests = static_cast<HBA_INT64>(s.InputRequestCount);
        stats->OutputRequests = static_cast<HBA_INT64>(s.OutputRequestCount);
        stats->ControlRequests = static_cast<HBA_INT64>(s.ControlRequestCount);
        stats->InputMegabytes = static_cast<HBA_INT64>(s.InputMBytes);
        stats->OutputMegabytes = static_cast<HBA_INT64>(s.OutputMBytes);
        return kOk;
    });
}

// Hands over queued events in three steps: work out how many fit, drain them into a local array
// under the database semaphore, then convert them into the caller's records. On entry count is the
// room in events, and on return it is the number written.
HBA_STATUS bkhba_GetEventBuffer(HBA_HANDLE handle, HBA_EVENTINFO* events, HBA_UINT32* count) {
    constexpr const char* kFunc = "bkhba_GetEventBuffer";
    return port_handler(kFunc, handle, events != nullptr && count != nullptr, [&](bk_priv_db* pdb) -> HBA_STATUS {
        // The room is read before count is cleared, and capped at the size of the local array. A
        // caller with a larger buffer gets the rest through further calls.
        const std::size_t room = std::min<std::size_t>(*count, bk::kEventsPerFetch);
        *count = 0;
        // Without the shared data or a library instance there is no queue to read. That is
        // reported as success with no events, since count is already 0.
        if (room == 0 || api_shared_data == nullptr || api_library_instance == bk::kNoLibInstance) return kOk;
        std::array<bk::EXT_ASYNC_EVENT, bk::kEventsPerFetch> drained{};
        std::size_t n = 0;
        // If the semaphore cannot be had in time, nothing is drained and the call returns kOk with
        // a count of 0. The caller can simply ask again.
        if (bkfcapi_sem_timed_wait(api_dbupdate_sem_id, bk::kDbUpdateSemWait) != 0) {
            bk_trace_handle(bk::kDbgError, kFunc, handle, "): database semaphore not available.");
            return kOk;
        }
        // The span is cut to room, so no more events are taken from the queue than the caller can
        // receive. Conversion waits until the semaphore is released, which keeps the time it is
        // held short.
        n = bkfcapi_empty_sh_portevq(api_library_instance, pdb, std::span(drained).first(room), false);
        bkfcapi_sem_signal(api_dbupdate_sem_id);
        for (std::size_t i = 0; i < n; ++i) convert_event(drained[i], events[i]);
        *count = static_cast<HBA_UINT32>(n);
        return kOk;
    });
}

// These three do nothing and return nothing, so the caller gets no sign of it. After
// bkhba_ResetStatistics the counters still read as the driver reports them.
void bkhba_RefreshInformation(HBA_HANDLE) {}
void bkhba_ResetStatistics(HBA_HANDLE, HBA_UINT32) {}
void bkhba_RefreshAdapterConfiguration() {}

// ---- Not supported ----------------------------------------------------------

HBA_STATUS bkhba_OpenAdapterByWWN(HBA_HANDLE*, HBA_WWN) { return kNotSupported; }
// The handlers in this group return at once without looking at the handle, so even an invalid one
// yields kNotSupported. Output arguments stay unwritten. They exist so that the entry tables hold
// a callable function in these slots.
HBA_STATUS bkhba_GetFcpPersistentBinding(HBA_HANDLE, HBA_FCPBINDING*) { return kNotSupported; }
HBA_STATUS bkhba_GetBindingCapability(HBA_HANDLE, HBA_WWN, HBA_BIND_CAPABILITY*) { return kNotSupported; }
HBA_STATUS bkhba_GetBindingSupport(HBA_HANDLE, HBA_WWN, HBA_BIND_CAPABILITY*) { return kNotSupported; }
HBA_STATUS bkhba_SetBindingSupport(HBA_HANDLE, HBA_WWN, HBA_BIND_CAPABILITY) { return kNotSupported; }
HBA_STATUS bkhba_SetPersistentBindingV2(HBA_HANDLE, HBA_WWN, const HBA_FCPBINDING2*) { return kNotSupported; }
HBA_STATUS bkhba_GetPersistentBindingV2(HBA_HANDLE, HBA_WWN, HBA_FCPBINDING2*) { return kNotSupported; }
HBA_STATUS bkhba_RemovePersistentBinding(HBA_HANDLE, HBA_WWN, const HBA_FCPBINDING2*) { return kNotSupported; }
HBA_STATUS bkhba_RemoveAllPersistentBindings(HBA_HANDLE, HBA_WWN) { return kNotSupported; }
HBA_STATUS bkhba_SendRNIDV2(HBA_HANDLE, HBA_WWN, HBA_WWN, HBA_UINT32, HBA_UINT32, void*, HBA_UINT32*) {
    return kNotSupported;
}
HBA_STATUS bkhba_RegisterForAdapterAddEvents(void (*)(void*, HBA_WWN, HBA_UINT32), void*, HBA_CALLBACKHANDLE*) {
    return kNotSupported;
}
HBA_STATUS bkhba_RegisterForAdapterEvents(void (*)(void*, HBA_WWN, HBA_UINT32), void*, HBA_HANDLE,
                                          HBA_CALLBACKHANDLE*) {
    return kNotSupported;
}
HBA_STATUS bkhba_RegisterForAdapterPortStatEvents(void (*)(void*, HBA_WWN, HBA_UINT32), void*, HBA_HANDLE, HBA_WWN,
                                                  HBA_PORTSTATISTICS, HBA_UINT32, HBA_CALLBACKHANDLE*) {
    return kNotSupported;
}
HBA_STATUS bkhba_RegisterForTargetEvents(void (*)(void*, HBA_WWN, HBA_WWN, HBA_UINT32), void*, HBA_HANDLE, HBA_WWN,
                                         HBA_WWN, HBA_CALLBACKHANDLE*, HBA_UINT32) {
    return kNotSupported;
}
HBA_STATUS bkhba_RegisterForLinkEvents(void (*)(void*, HBA_WWN, HBA_UINT32, void*, HBA_UINT32), void*, void*,
                                       HBA_UINT32, HBA_HANDLE, HBA_CALLBACKHANDLE*) {
    return kNotSupported;
}
HBA_STATUS bkhba_SendRPL(HBA_HANDLE, HBA_WWN, HBA_WWN, HBA_UINT32, HBA_UINT32, void*, HBA_UINT32*) {
    return kNotSupported;
}
HBA_STATUS bkhba_SendRPS(HBA_HANDLE, HBA_WWN, HBA_WWN, HBA_UINT32, HBA_WWN, HBA_UINT32, void*, HBA_UINT32*) {
    return kNotSupported;
}
HBA_STATUS bkhba_SendSRL(HBA_HANDLE, HBA_WWN, HBA_WWN, HBA_UINT32, void*, HBA_UINT32*) { return kNotSupported; }
HBA_STATUS bkhba_SendLIRR(HBA_HANDLE, HBA_WWN, HBA_WWN, HBA_UINT8, HBA_UINT8, void*, HBA_UINT32*) {
    return kNotSupported;
}
HBA_STATUS bkhba_GetFCPStatistics(HBA_HANDLE, const HBA_SCSIID*, HBA_FC4STATISTICS*) { return kNotSupported; }
// The SNIA result here is the interface version; the record stays unwritten.
HBA_UINT32 bkhba_GetVendorLibraryAttributes(HBA_LIBRARYATTRIBUTES*) { return kLibraryVersion; }

// ---- Commands ---------------------------------------------------------------

HBA_STATUS bkhba_SendCTPassThru(HBA_HANDLE handle, void* req, HBA_UINT32 req_size, void* rsp, HBA_UINT32 rsp_size) {
    constexpr const char* kFunc = "bkhba_SendCTPassThru";
    return port_handler(kFunc, handle, req != nullptr && rsp != nullptr, [&](bk_priv_db* pdb) -> HBA_STATUS {
        // The size is a by-value argument, so the length the driver writes back stays in this copy
        // and the caller does not see it. bkhba_SendCTPassThruV2 passes the caller's own pointer
        // and does return the length.
        std::uint32_t size = rsp_size;
        if (const std::uint32_t st = bkfcapi_send_ct_passthru(pdb, req, req_size, rsp, &size); fails(st))
            return hba_driver_failed(kFunc, pdb->apihandle, "): ct passthru failed. stat=", st);
        return kOk;
    });
}

HBA_STATUS bkhba_SendCTPassThruV2(HBA_HANDLE handle, HBA_WWN wwn, void* req, HBA_UINT32 req_size, void* rsp,
                                  HBA_UINT32* rsp_size) {
    constexpr const char* kFunc = "bkhba_SendCTPassThruV2";
    return port_handler(kFunc, handle, req != nullptr && rsp != nullptr && rsp_size != nullptr,
                        [&](bk_priv_db* pdb) -> HBA_STATUS {
                            // The WWN must name the port behind the handle. Requests cannot be
                            // sent through another port this way.
                            if (!same_wwn(wwn, pdb->wwpn)) {
                                bk_trace_handle(bk::kDbgError, kFunc, handle, "): got invalid WWN=");
                                return kIllegalWwn;
                            }
                            const std::uint32_t st = bkfcapi_send_ct_passthru(pdb, req, req_size, rsp, rsp_size);
                            // Every nonzero driver status is translated for the caller, including
                            // a short response, which the first version reports as kOk.
                            return st == 0 ? kOk : bkfcapi_translate_to_capi_status(st, 0);
                        });
}

HBA_STATUS bkhba_SendScsiInquiry(HBA_HANDLE handle, HBA_WWN wwpn, HBA_UINT64 fcp_lun, HBA_UINT8 evpd, HBA_UINT32 page,
                                 void* rsp, HBA_UINT32 rsp_size, void* sense, HBA_UINT32 sense_size) {
    constexpr const char* kFunc = "bkhba_SendScsiInquiry";
    return port_handler(kFunc, handle, rsp != nullptr, [&](bk_priv_db* pdb) -> HBA_STATUS {
        bk::EXT_SCSI_ADDR addr{};
        if (const HBA_STATUS st = target_address(kFunc, pdb, wwpn, fcp_lun_number(fcp_lun), addr); st != kOk) return st;
        // Only bit 0 counts: evpd 1 and 3 both set the bit, while 2 leaves it clear.
        const std::uint8_t evpd_bit = evpd & 1;
        // The page code is sent only together with the EVPD bit, so page 0x80 with evpd 0 goes out
        // as 0. The length has one byte here and is capped at 255. Without the cap, a size of 256
        // would be cut to 0 and ask for no data. The passthrough still receives the full rsp_size.
        const std::array<std::uint8_t, 6> cdb{kInquiry,
                                              evpd_bit,
                                              static_cast<std::uint8_t>(evpd_bit ? page : 0),
                                              0,
                                              static_cast<std::uint8_t>(std::min<HBA_UINT32>(rsp_size, 255)),
                                              0};
        return scsi_passthru(kFunc, pdb, addr, cdb, rsp, rsp_size, sense, sense_size);
    });
}

// Differs from bkhba_SendScsiInquiry in taking CDB bytes 1 and 2 as given, without masking. It
// also hands the caller's size and status pointers straight to the driver call, so the lengths and
// the SCSI status can come back. The first WWN is ignored, because the handle already selects the
// port.
HBA_STATUS bkhba_ScsiInquiryV2(HBA_HANDLE handle, HBA_WWN, HBA_WWN wwpn, HBA_UINT64 fcp_lun, HBA_UINT8 cdb1,
                               HBA_UINT8 cdb2, void* rsp, HBA_UINT32* rsp_size, HBA_UINT8* scsi_status, void* sense,
                               HBA_UINT32* sense_size) {
    constexpr const char* kFunc = "bkhba_ScsiInquiryV2";
    return port_handler(
        kFunc, handle,
        rsp != nullptr && rsp_size != nullptr && scsi_status != nullptr && sense != nullptr && sense_size != nullptr,
        [&](bk_priv_db* pdb) -> HBA_STATUS {
            bk::EXT_SCSI_ADDR addr{};
            if (const HBA_STATUS st = target_address(kFunc, pdb, wwpn, fcp_lun_number(fcp_lun), addr); st != kOk)
                return st;
            const std::array<std::uint8_t, 6> cdb{
                kInquiry, cdb1, cdb2, 0, static_cast<std::uint8_t>(std::min<HBA_UINT32>(*rsp_size, 255)), 0};
            const std::uint32_t st =
                bkfcapi_send_scsipt_n(pdb, &addr, cdb.data(), cdb.size(), nullptr, 0, rsp, rsp_size,
                                      static_cast<std::uint8_t*>(sense), sense_size, scsi_status);
            // Both the driver status and the SCSI status go into the translation, so it has to
            // follow the call that fills scsi_status.
            return bkfcapi_translate_to_capi_status(st, *scsi_status);
        });
}

HBA_STATUS bkhba_SendReadCapacity(HBA_HANDLE handle, HBA_WWN wwpn, HBA_UINT64 fcp_lun, void* rsp, HBA_UINT32 rsp_size,
                                  void* sense, HBA_UINT32 sense_size) {
    constexpr const char* kFunc = "bkhba_SendReadCapacity";
    return port_handler(kFunc, handle, rsp != nullptr, [&](bk_priv_db* pdb) -> HBA_STATUS {
        bk::EXT_SCSI_ADDR addr{};
        if (const HBA_STATUS st = target_address(kFunc, pdb, wwpn, fcp_lun_number(fcp_lun), addr); st != kOk) return st;
        // The CDB is a temporary array viewed through a span. It lives until the end of this full
        // expression, so it remains valid for the whole call but must not be kept beyond it.
        return scsi_passthru(kFunc, pdb, addr, read_capacity_cdb(fcp_lun), rsp, rsp_size, sense, sense_size);
    });
}

// Reads the sizes through the pointers but does not write them back. The SCSI status argument is
// unused and may be null, as may sense. sense_size may not, because it is always dereferenced.
HBA_STATUS bkhba_ScsiReadCapacityV2(HBA_HANDLE handle, HBA_WWN, HBA_WWN wwpn, HBA_UINT64 fcp_lun, void* rsp,
                                    HBA_UINT32* rsp_size, HBA_UINT8* /*scsi_status*/, void* sense,
                                    HBA_UINT32* sense_size) {
    constexpr const char* kFunc = "bkhba_ScsiReadCapacityV2";
    return port_handler(
        kFunc, handle, rsp != nullptr && rsp_size != nullptr && sense_size != nullptr,
        [&](bk_priv_db* pdb) -> HBA_STATUS {
            bk::EXT_SCSI_ADDR addr{};
            if (const HBA_STATUS st = target_address(kFunc, pdb, wwpn, fcp_lun_number(fcp_lun), addr); st != kOk)
                return st;
            // A failed command becomes kError whatever its translated status was, whereas a failed
            // address lookup above keeps its own status.
            return scsi_passthru(kFunc, pdb, addr, read_capacity_cdb(fcp_lun), rsp, *rsp_size, sense, *sense_size) ==
                           kOk
                       ? kOk
                       : kError;
        });
}

HBA_STATUS bkhba_SendReportLUNs(HBA_HANDLE handle, HBA_WWN wwpn, void* rsp, HBA_UINT32 rsp_size, void* sense,
                                HBA_UINT32 sense_size) {
    constexpr const char* kFunc = "bkhba_SendReportLUNs";
    return port_handler(kFunc, handle, rsp != nullptr, [&](bk_priv_db* pdb) {
        // rsp_size serves twice inside report_luns, as the buffer size and as the allocation
        // length in the CDB, so the target is asked for no more than fits.
        return report_luns(kFunc, pdb, wwpn, rsp, rsp_size, sense, sense_size);
    });
}

HBA_STATUS bkhba_ScsiReportLUNsV2(HBA_HANDLE handle, HBA_WWN, HBA_WWN wwpn, void* rsp, HBA_UINT32* rsp_size,
                                  HBA_UINT8* /*scsi_status*/, void* sense, HBA_UINT32* sense_size) {
    constexpr const char* kFunc = "bkhba_ScsiReportLUNsV2";
    return port_handler(
        kFunc, handle, rsp != nullptr && rsp_size != nullptr && sense_size != nullptr,
        [&](bk_priv_db* pdb) { return report_luns(kFunc, pdb, wwpn, rsp, *rsp_size, sense, *sense_size); });
}

HBA_STATUS bkhba_SendRNID(HBA_HANDLE handle, HBA_WWN wwn, HBA_WWNTYPE type, void* rsp, HBA_UINT32* rsp_size) {
    constexpr const char* kFunc = "bkhba_SendRNID";
    return port_handler(kFunc, handle, rsp != nullptr && rsp_size != nullptr, [&](bk_priv_db* pdb) -> HBA_STATUS {
        // The caller may pass any number: read it as one, not as the enum.
        std::underlying_type_t<HBA_WWNTYPE> raw = 0;
        // Guarantees that the copy below covers the whole enum and does not read past it.
        static_assert(sizeof raw == sizeof type);
        std::memcpy(&raw, &type, sizeof raw);
        // Any number other than the two known name types is refused before a request is built.
        if (raw != NODE_WWN && raw != PORT_WWN) return kBadArgument;
        bk::EXT_RNID_REQ req{};
        std::memcpy(req.Addr.FcAddr, wwn.wwn, 8);
        // The request uses its own numbering for the name type: 1 for a node name and 2 for a port
        // name.
        req.Addr.Type = raw == NODE_WWN ? 1 : 2;
        req.DataFormat = 0xDF;
        if (const std::uint32_t st = bkfcapi_send_rnid(pdb, &req, static_cast<std::uint8_t*>(rsp), rsp_size); fails(st))
            return hba_driver_failed(kFunc, pdb->apihandle, "): send rnid failed. stat=", st);
        return kOk;
    });
}

HBA_STATUS bkhba_SetRNIDMgmtInfo(HBA_HANDLE handle, HBA_MGMTINFO* pinfo) {
    constexpr const char* kFunc = "bkhba_SetRNIDMgmtInfo";
    return port_handler(kFunc, handle, pinfo != nullptr, [&](bk_priv_db* pdb) -> HBA_STATUS {
        const HBA_MGMTINFO& info = *pinfo;
        bk::EXT_SET_RNID_REQ req{};
        // The two-byte fields are copied as raw bytes with no change of byte order.
        // bkhba_GetRNIDMgmtInfo copies them the same way, so both directions have to change
        // together. Only the IP version, UDP port and IP address are taken from the caller's
        // record.
        std::memcpy(req.IPVersion, &info.IPVersion, 2);
        std::memcpy(req.UDPPortNumber, &info.UDPPort, 2);
        std::memcpy(req.IPAddress, info.IPAddress, 16);
        if (const std::uint32_t st =
                bkfcapi_set_rnid_info(pdb, reinterpret_cast<const std::uint8_t*>(&req), sizeof req);
            fails(st))
            return hba_driver_failed(kFunc, pdb->apihandle, "): setr rnid info failed. stat=", st);
        return kOk;
    });
}

HBA_STATUS bkhba_GetRNIDMgmtInfo(HBA_HANDLE handle, HBA_MGMTINFO* info) {
    constexpr const char* kFunc = "bkhba_GetRNIDMgmtInfo";
    return port_handler(kFunc, handle, info != nullptr, [&](bk_priv_db* pdb) -> HBA_STATUS {
        bk::EXT_RNID_DATA d{};
        const std::uint32_t st = bkfcapi_get_rnid_info(pdb, reinterpret_cast<std::uint8_t*>(&d), sizeof d);
        // The record is filled before the status is tested. Because d starts zeroed, a failed call
        // that delivered nothing gives the caller zeros, so the contents count only when the
        // status is kOk.
        std::memcpy(info->wwn.wwn, d.WWN, 8);
        info->unittype = d.UnitType;
        info->PortId = fc_id(d.PortId);
        info->NumberOfAttachedNodes = d.NumOfAttachedNodes;
        std::memcpy(&info->IPVersion, d.IPVersion, 2);
        std::memcpy(&info->UDPPort, d.UDPPortNumber, 2);
        std::memcpy(info->IPAddress, d.IPAddress, 16);
        info->reserved = d.Reserved;
        info->TopologyDiscoveryFlags = d.TopoDiscFlags;
        if (fails(st)) return hba_driver_failed(kFunc, pdb->apihandle, "): get rnid info failed. stat=", st);
        return kOk;
    });
}

// The first WWN is ignored and the second chooses whose counters are read. If it is the adapter's
// own, send_rls takes the local statistics, otherwise those of the remote port.
HBA_STATUS bkhba_SendRLS(HBA_HANDLE handle, HBA_WWN /*port*/, HBA_WWN dest, void* rsp, HBA_UINT32* rsp_size) {
    constexpr const char* kFunc = "bkhba_SendRLS";
    return port_handler(kFunc, handle, rsp != nullptr && rsp_size != nullptr, [&](bk_priv_db* pdb) -> HBA_STATUS {
        // An all-zero WWN names no port and is refused before the driver is asked.
        if (bkfcapi_is_wwn_zero(dest.wwn) != 0) return kBadArgument;
        return send_rls(pdb, dest, static_cast<std::uint8_t*>(rsp), rsp_size);
    });
}

HBA_STATUS bkhba_GetFcpTargetMapping(HBA_HANDLE handle, HBA_FCPTARGETMAPPING* mapping) {
    constexpr const char* kFunc = "bkhba_GetFcpTargetMapping";
    return port_handler(kFunc, handle, mapping != nullptr, [&](bk_priv_db* pdb) {
        // NumberOfEntries is both input and output. The caller's room must be read here, before
        // fcp_target_mapping overwrites it with the total. The cap is 256 * 4096 = 1048576
        // entries.
        const std::uint64_t capacity = std::min<std::uint64_t>(mapping->NumberOfEntries, kMaxMappingEntries);
        const HBA_STATUS st = fcp_target_mapping(pdb, mapping, capacity);
        // kMoreData is a normal answer to a caller that is still finding out the size, so it is
        // not traced as an error.
        if (st != kOk && st != kMoreData)
            bk_trace_handle(bk::kDbgError, kFunc, handle, "): get fcp target mapping failed. ret=", st, 16);
        return st;
    });
}

// Produces the version-2 mapping by filling a temporary version-1 mapping and copying the SCSI and
// FCP identifiers of each entry. Other fields of a version-2 entry are not written.
HBA_STATUS bkhba_FcpTargetMappingV2(HBA_HANDLE handle, HBA_WWN, HBA_FCPTARGETMAPPINGV2* mapping2) {
    constexpr const char* kFunc = "bkhba_FcpTargetMappingV2";
    return port_handler(kFunc, handle, mapping2 != nullptr, [&](bk_priv_db* pdb) -> HBA_STATUS {
        const std::uint64_t asked = mapping2->NumberOfEntries;
        // The cap also bounds the allocation below, whatever number the caller put into the
        // record.
        const std::uint64_t n = std::min<std::uint64_t>(asked, kMaxMappingEntries);
        // A zeroed version-1 mapping of n entries, 64-bit sized.
        std::vector<std::uint64_t> storage((mapping_bytes(n) + 7) / 8, 0);
        // The storage consists of 64-bit words so that the mapping is suitably aligned. Its size
        // is rounded up to whole words: n = 0 needs 8 bytes, and (8 + 7) / 8 gives one word.
        auto* v1 = reinterpret_cast<HBA_FCPTARGETMAPPING*>(storage.data());
        v1->NumberOfEntries = static_cast<HBA_UINT32>(n);
        const HBA_STATUS r = fcp_target_mapping(pdb, v1, n);
        if (r != kOk && r != kMoreData) {
            bk_trace_handle(bk::kDbgError, kFunc, handle, "): get FCP Target Mapping failed. ret=", r, 16);
            return r;
        }
        const std::uint64_t total = v1->NumberOfEntries;
        mapping2->NumberOfEntries = v1->NumberOfEntries;
        // Bounded on both sides: with room for 10 and 25 found, 10 entries are copied; with room
        // for 10 and 4 found, 4 are copied. Using the total alone would run past the caller's
        // array.
        const std::uint64_t copy = std::min(n, total);
        for (std::uint64_t i = 0; i < copy; ++i) {
            mapping2->entry[i].ScsiId = v1->entry[i].ScsiId;
            mapping2->entry[i].FcpId = v1->entry[i].FcpId;
        }
        // The total says more than the status of the fill: if 25 were found and 10 asked for, the
        // answer is kMoreData even though filling those 10 went well. Otherwise the status of the
        // mapping stands.
        return asked < total ? kMoreData : r;
    });
}

// ---- Registration -----------------------------------------------------------

__attribute__((visibility("default"))) HBA_STATUS HBA_RegisterLibrary(HBA_ENTRYPOINTS* e) {
    // Registration only stores function pointers. It takes no lock and does not load the port
    // list, which is left to the LoadLibrary handler.
    if (e == nullptr) return kBadArgument;
    e->GetVersionHandler = bkhba_GetVersion;
    e->LoadLibraryHandler = bkhba_LoadLibrary;
    e->FreeLibraryHandler = bkhba_FreeLibrary;
    e->GetNumberOfAdaptersHandler = bkhba_GetNumberOfAdapters;
    e->GetAdapterNameHandler = bkhba_GetAdapterName;
    e->OpenAdapterHandler = bkhba_OpenAdapter;
    e->CloseAdapterHandler = bkhba_CloseAdapter;
    e->GetAdapterAttributesHandler = bkhba_GetAdapterAttributes;
    e->GetAdapterPortAttributesHandler = bkhba_GetAdapterPortAttributes;
    e->GetPortStatisticsHandler = bkhba_GetPortStatistics;
    e->GetDiscoveredPortAttributesHandler = bkhba_GetDiscoveredPortAttributes;
    e->GetPortAttributesByWWNHandler = bkhba_GetPortAttributesByWWN;
    e->SendCTPassThruHandler = bkhba_SendCTPassThru;
    e->RefreshInformationHandler = bkhba_RefreshInformation;
    e->ResetStatisticsHandler = bkhba_ResetStatistics;
    e->GetFcpTargetMappingHandler = bkhba_GetFcpTargetMapping;
    e->GetFcpPersistentBindingHandler = bkhba_GetFcpPersistentBinding;
    e->GetEventBufferHandler = bkhba_GetEventBuffer;
    e->SetRNIDMgmtInfoHandler = bkhba_SetRNIDMgmtInfo;
    e->GetRNIDMgmtInfoHandler = bkhba_GetRNIDMgmtInfo;
    e->SendRNIDHandler = bkhba_SendRNID;
    e->ScsiInquiryHandler = bkhba_SendScsiInquiry;
    e->ReportLUNsHandler = bkhba_SendReportLUNs;
    e->ReadCapacityHandler = bkhba_SendReadCapacity;
    return kOk;
}

__attribute__((visibility("default"))) HBA_STATUS HBA_RegisterLibraryV2(HBA_ENTRYPOINTSV2* e) {
    if (e == nullptr) return kBadArgument;
    // The handlers common to both tables are taken from a local version-1 table, so the two
    // interfaces cannot end up with different functions for the same slot. The pointer passed is
    // never null, so the result needs no check.
    HBA_ENTRYPOINTS v1{};
    HBA_RegisterLibrary(&v1);
    // A handler added to the version-1 table also needs its own line here, because members are
    // copied one by one and a missing one is not noticed by the compiler.
    e->GetVersionHandler = v1.GetVersionHandler;
    e->LoadLibraryHandler = v1.LoadLibraryHandler;
    e->FreeLibraryHandler = v1.FreeLibraryHandler;
    e->GetNumberOfAdaptersHandler = v1.GetNumberOfAdaptersHandler;
    e->GetAdapterNameHandler = v1.GetAdapterNameHandler;
    e->OpenAdapterHandler = v1.OpenAdapterHandler;
    e->CloseAdapterHandler = v1.CloseAdapterHandler;
    e->GetAdapterAttributesHandler = v1.GetAdapterAttributesHandler;
    e->GetAdapterPortAttributesHandler = v1.GetAdapterPortAttributesHandler;
    e->GetPortStatisticsHandler = v1.GetPortStatisticsHandler;
    e->GetDiscoveredPortAttributesHandler = v1.GetDiscoveredPortAttributesHandler;
    e->GetPortAttributesByWWNHandler = v1.GetPortAttributesByWWNHandler;
    e->SendCTPassThruHandler = v1.SendCTPassThruHandler;
    e->RefreshInformationHandler = v1.RefreshInformationHandler;
    e->ResetStatisticsHandler = v1.ResetStatisticsHandler;
    e->GetFcpTargetMappingHandler = v1.GetFcpTargetMappingHandler;
    e->GetFcpPersistentBindingHandler = v1.GetFcpPersistentBindingHandler;
    e->GetEventBufferHandler = v1.GetEventBufferHandler;
    e->SetRNIDMgmtInfoHandler = v1.SetRNIDMgmtInfoHandler;
    e->GetRNIDMgmtInfoHandler = v1.GetRNIDMgmtInfoHandler;
    e->SendRNIDHandler = v1.SendRNIDHandler;
    e->ScsiInquiryHandler = v1.ScsiInquiryHandler;
    e->ReportLUNsHandler = v1.ReportLUNsHandler;
    e->ReadCapacityHandler = v1.ReadCapacityHandler;
    // From here on the slots exist only in the version-2 table and are set directly. Many of them
    // point to the handlers that return kNotSupported.
    e->OpenAdapterByWWNHandler = bkhba_OpenAdapterByWWN;
    e->GetFcpTargetMappingV2Handler = bkhba_FcpTargetMappingV2;
    e->SendCTPassThruV2Handler = bkhba_SendCTPassThruV2;
    e->RefreshAdapterConfigurationHandler = bkhba_RefreshAdapterConfiguration;
    e->GetBindingCapabilityHandler = bkhba_GetBindingCapability;
    e->GetBindingSupportHandler = bkhba_GetBindingSupport;
    e->SetBindingSupportHandler = bkhba_SetBindingSupport;
    e->SetPersistentBindingV2Handler = bkhba_SetPersistentBindingV2;
    e->GetPersistentBindingV2Handler = bkhba_GetPersistentBindingV2;
    e->RemovePersistentBindingHandler = bkhba_RemovePersistentBinding;
    e->RemoveAllPersistentBindingsHandler = bkhba_RemoveAllPersistentBindings;
    e->SendRNIDV2Handler = bkhba_SendRNIDV2;
    e->ScsiInquiryV2Handler = bkhba_ScsiInquiryV2;
    e->ScsiReportLUNsV2Handler = bkhba_ScsiReportLUNsV2;
    e->ScsiReadCapacityV2Handler = bkhba_ScsiReadCapacityV2;
    e->GetVendorLibraryAttributesHandler = bkhba_GetVendorLibraryAttributes;
    e->RegisterForAdapterAddEventsHandler = bkhba_RegisterForAdapterAddEvents;
    e->RegisterForAdapterEventsHandler = bkhba_RegisterForAdapterEvents;
    e->RegisterForAdapterPortStatEventsHandler = bkhba_RegisterForAdapterPortStatEvents;
    e->RegisterForTargetEventsHandler = bkhba_RegisterForTargetEvents;
    e->RegisterForLinkEventsHandler = bkhba_RegisterForLinkEvents;
    e->SendRPLHandler = bkhba_SendRPL;
    e->SendRPSHandler = bkhba_SendRPS;
    e->SendSRLHandler = bkhba_SendSRL;
    e->SendLIRRHandler = bkhba_SendLIRR;
    e->GetFC4StatisticsHandler = bkhba_GetFC4Statistics;
    e->GetFCPStatisticsHandler = bkhba_GetFCPStatistics;
    e->SendRLSHandler = bkhba_SendRLS;
    return kOk;
}

}  // extern "C"
