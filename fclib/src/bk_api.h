// The driver channel, the port and PCI-function lists, handles and the one
// driver-call wrapper every operation uses.
#pragma once

#include "bk_dbg.h"
#include "bk_records.h"
#include "bksdm/sd_types.h"
#include "vmkapi_mgmt.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <shared_mutex>
#include <utility>
#include <vector>

// Header of the flash layout table as stored in flash (little-endian).
struct bk_flt_header {
    std::uint16_t version = 0;
    std::uint16_t length = 0;  // bytes of entries after the header
    std::uint16_t checksum = 0;
    std::uint16_t reserved = 0;
};
// One entry of the flash layout table: the low 16 bits of `code` are the
// region code; bit 16 read-only, bits 17 and 18 a reset is needed.
struct bk_flash_region {
    std::uint32_t code = 0;
    std::uint32_t size = 0;
    std::uint32_t start = 0;
    std::uint32_t end = 0;  // last byte, inclusive
};
static_assert(sizeof(bk_flt_header) == 8 && sizeof(bk_flash_region) == 16);
// An NVMe controller of a target with its queue ids, lowest first.
struct bk_nvme_ctrl {
    std::uint16_t ctrl_no = 0;
    std::vector<std::uint16_t> qid_list;
};
// An NVMe target of a port, filled from the port summary at load: its
// controllers in the driver's order, the namespace ids of the last emulated
// REPORT LUNS, and its Identify Controller page once fetched.
struct bk_nvme_tgt {
    std::uint64_t tgt_no = 0;
    std::uint8_t wwnn[8] = {};
    std::uint8_t wwpn[8] = {};
    std::uint8_t port_id[4] = {};  // three id bytes and a zero byte
    std::vector<bk_nvme_ctrl> ctrl_list;
    std::vector<std::uint32_t> lun_list;
    bool is_pnic_valid = false;
    std::vector<std::uint8_t> pnic = std::vector<std::uint8_t>(4096);
};

// One PCI function (physical port); a virtual port shares its parent's.
struct bk_hw_info {
    std::uint32_t flash_block_size = 0;
    std::uint32_t flt_len = 0;
    std::uint16_t vendor_id = 0, device_id = 0, sub_vendor_id = 0, sub_system_id = 0;
    std::uint16_t pci_domain_num = 0, pci_bus_num = 0, pci_dev_num = 0, pci_func_num = 0;
    std::uint16_t chip_revision = 0;
    std::uint16_t pcie_link_cap = 0;
    std::uint16_t pcie_link_stat = 0;
    std::uint8_t port_num = 0;
    char serial_num[128] = {};
    char model[128] = {};
    bk_flt_header flt_header{};
    std::vector<bk_flash_region> flt;
    std::uint32_t fcoe_valid = 0;
    std::uint8_t mpi_running_ver[8] = {}, edc_running_ver[8] = {}, mpi_flash_ver[8] = {}, edc_flash_ver[8] = {};
    std::uint8_t nic_bios_ver[8] = {}, nic_fcode_ver[8] = {}, nic_efi_ver[8] = {};
    std::uint8_t active_image = 0;
    std::uint64_t new_fw_attributes = 0;
    std::uint32_t outage = 0;
    std::uint64_t running_fw_attributes = 0;
};

// One FC port the driver reports, physical or virtual.
struct bk_priv_db {
    std::uint64_t host_no = 0;
    std::uint32_t apihandle = 0;  // list position + 1 while open, else 0
    std::uint32_t open_cnt = 0;
    std::uint8_t wwnn[8] = {};
    std::uint8_t wwpn[8] = {};
    std::uint8_t port_id[4] = {};
    std::uint16_t port_type = 0, port_state = 0, topology = 0;  // at load time
    std::uint16_t interface_type = 0;                            // 1 physical, 3 virtual
    std::uint32_t features = 0;  // bit 0 events registered; see bk_features_*
    std::uint32_t port_flags = 0;
    char driver_version[128] = {};
    std::vector<bk_nvme_tgt> nvme_tgt_list;
    bk_hw_info* hw_info = nullptr;  // owned by the PCI-function list
    bk_priv_db* parent = nullptr;   // a virtual port's physical port
};

namespace bk {
inline constexpr std::uint16_t kInterfacePhysical = 1;
inline constexpr std::uint16_t kInterfaceVirtual = 3;
inline constexpr std::uint32_t kFeatureEvents = 0x1;
inline constexpr std::uint32_t kFeatureScm = 0x2;
inline constexpr std::uint32_t kFeatureScmV2 = 0x8;
// Ports above this count make the load fail rather than exhaust the host.
inline constexpr std::uint64_t kMaxPorts = 4096;

// `features` is read by the event thread while SD calls change bit 0.
inline std::uint32_t features_of(const bk_priv_db& pdb) {
    return std::atomic_ref<const std::uint32_t>(pdb.features).load();
}
inline void set_features(bk_priv_db& pdb, std::uint32_t bits) {
    std::atomic_ref<std::uint32_t>(pdb.features).fetch_or(bits);
}
inline void clear_features(bk_priv_db& pdb, std::uint32_t bits) {
    std::atomic_ref<std::uint32_t>(pdb.features).fetch_and(~bits);
}

// True for the PCI device ids of the congestion device set.
bool is_congestion_device(std::uint16_t device_id);
// True for the device ids the library supports on a physical port.
bool is_supported_device(std::uint16_t device_id);

// The two refusals every SD entry traces the same way: an argument the
// entry refuses (`text` names it), and a driver callback that failed (its
// status traced in hexadecimal and translated).
SDStatusCode refuse_invalid(const char* fn, std::uint32_t handle, const char* text);
SDStatusCode driver_failed(const char* fn, std::uint32_t handle, std::uint32_t status, std::uint32_t detail = 0);

// The AL_PA of an arbitrated-loop device from its loop id (0 to 126).
constexpr std::uint16_t kMaxLoopId = 126;
std::uint8_t alpa_of_loop_id(std::uint16_t loop_id);

}  // namespace bk

// The lists: position in bkfcapi_pdb is the SD instance number.
using bk_pdb_list = std::vector<std::unique_ptr<bk_priv_db>>;
using bk_hw_info_list = std::vector<std::unique_ptr<bk_hw_info>>;
// Never destroyed by the C++ run-time: the library's own teardown frees
// their records when it is unmapped, after every static destructor has run.
extern bk_pdb_list& bkfcapi_pdb;
extern bk_hw_info_list& bkfcapi_hw_info;
extern int load_library_done;
extern int bk_cna_callbacks_supported;

// The driver's two management interfaces and their open handles.
extern const vmk_MgmtApiSignature bk_fcapi_sig;
extern const vmk_MgmtApiSignature bk_cnaapi_sig;
extern const std::array<vmk_MgmtCallbackInfo, 65> bk_fcapi_callbacks;
extern const std::array<vmk_MgmtCallbackInfo, 5> bk_cnaapi_callbacks;
extern vmk_MgmtUserHandle bk_fcapi_handle;
extern vmk_MgmtUserHandle bk_cnaapi_handle;

// Held exclusively by load, unload, open and close, and shared by every SD
// call for as long as it uses a port record.
std::shared_mutex& bkfcapi_list_lock();

// Resolves a handle under the shared list lock, which it keeps until the end
// of the SD call, so that a concurrent last close cannot free the record.
class bk_port_ref {
public:
    explicit bk_port_ref(std::uint32_t handle);
    bk_priv_db* get() const { return pdb_; }
    bk_priv_db* operator->() const { return pdb_; }
    explicit operator bool() const { return pdb_ != nullptr; }

private:
    std::shared_lock<std::shared_mutex> lock_;
    bk_priv_db* pdb_ = nullptr;
};

std::uint64_t bkfcapi_load_lib();
std::uint64_t bkfcapi_unload_lib();

bk_priv_db* bkfcapi_get_pdb_from_user_handle(std::uint32_t handle);
bk_priv_db* bkfcapi_get_pdb_from_user_instance(std::uint32_t instance);
int bkfcapi_get_instance_from_pdb(const bk_priv_db* pdb, std::uint32_t* instance);
bk_priv_db* bkfcapi_get_pdb_from_adaptername(const char* name);
int bkfcapi_open_adapter(bk_priv_db* pdb, std::uint32_t instance, std::uint32_t* handle);
int bkfcapi_close_adapter(bk_priv_db* pdb);
std::uint32_t bkfcapi_get_open_adapter_count();
bk_priv_db* bkfcapi_alloc_pdb();
void bkfcapi_free_pdb(bk_priv_db* pdb);
void bkfcapi_free_all_pdb();
bk_hw_info* bkfcapi_alloc_hw_info();
void bkfcapi_free_hw_info(bk_hw_info* hw);
void bkfcapi_free_all_hw_info();
bk_priv_db* bkfcapi_get_phy_pdb(const bk::bk_hba_chip& chip);
bk_priv_db* bkfcapi_get_vport_from_wwn(const bk_priv_db* ppdb, const std::uint8_t* wwnn, const std::uint8_t* wwpn);
bk_priv_db* bkfcapi_get_other_port_pdb_from_pdb(const bk_priv_db* pdb);
bk_priv_db* bkfcapi_get_quad_port_pdb_from_pdb(const bk_priv_db* pdb, std::uint8_t port_num);
std::uint32_t bkfcapi_is_new_speed_defs(const bk_priv_db* pdb);
void bkfcapi_chg_endian(std::uint8_t* buf, std::uint32_t size);
int bkfcapi_is_wwn_zero(const std::uint8_t* wwn);

// Driver wrappers of the port queries: each returns the driver status (0, or
// 7 and 8 where the query takes a short transfer as success), 17 when the
// record cannot be allocated, 1 when the channel did not deliver it.
std::uint32_t bkfcapi_query_hbanode(const bk_priv_db* pdb, bk::bk_hba_node* node);
std::uint32_t bkfcapi_query_hbaport(const bk_priv_db* pdb, bk::bk_hba_port* port);
std::uint32_t bkfcapi_query_hbachip(const bk_priv_db* pdb, bk::bk_hba_chip* chip);
std::uint32_t bkfcapi_query_hbaport_ex(const bk_priv_db* pdb, bk::bk_hba_port_ex* port);
std::uint32_t bkfcapi_query_hbanode_ex(const bk_priv_db* pdb, bk::bk_hba_node_ex* node);
std::uint32_t bkfcapi_query_driver(const bk_priv_db* pdb, bk::bk_query_driver_data* drv);
std::uint32_t bkfcapi_query_fw(const bk_priv_db* pdb, bk::bk_query_fw_data* fw);
std::uint32_t bkfcapi_query_discport(const bk_priv_db* pdb, std::uint16_t disc_port_idx,
                                     bk::bk_disc_port_op_data* out);
std::uint32_t bkfcapi_query_disctgt(const bk_priv_db* pdb, std::uint16_t disc_tgt_id,
                                    bk::bk_disc_target_op_data* out);
std::uint32_t bkfcapi_get_port_summary(const bk_priv_db* pdb, std::uint32_t* pdb_type,
                                       bk::bk_get_port_summary_data* out);

namespace bk {

enum class Interface { fc, cna };

// Performs one callback on an open interface. Returns the channel's
// transport status (0 when delivered).
std::int32_t invoke(Interface iface, std::uint32_t callback_id, void* record);

// Statuses at which a wrapper hands the record's data to its caller.
inline bool only_success(std::uint32_t status) { return status == kDrvOk; }
inline bool success_or_short(std::uint32_t status) {
    return status == kDrvOk || status == kDrvDataOverrun || status == kDrvDataUnderrun;
}

template <class Record>
concept HasHostNo = requires(Record r) { r.host_no; };

// The driver call on a record the caller provides, already cleared as far
// as the call needs it (a big record reused from call to call need not be
// cleared whole): fills host_no and the inputs (`fill`), invokes, hands the
// record to `read` when `accept` takes the status, and returns the driver
// status; 1 when the channel failed to deliver it (traced with `func`).
template <class Record, class Fill, class Read>
std::uint32_t call_driver_on(Record& rec, Interface iface, std::uint32_t callback_id, const bk_priv_db* pdb,
                             const char* func, Fill&& fill, Read&& read, bool (*accept)(std::uint32_t) = only_success) {
    if constexpr (HasHostNo<Record>) {
        if (pdb != nullptr) rec.host_no = pdb->host_no;
    }
    fill(rec);
    rec.status = 0;
    const std::int32_t transport = invoke(iface, callback_id, &rec);
    if (transport != 0) {
        if (bk_trace_on(kDbgError))
            bk_trace_handle(kDbgError, func, pdb != nullptr ? pdb->apihandle : 0,
                            "): user<-->kernel MAPPING IS NOT CORRECT.status=", static_cast<std::uint32_t>(transport),
                            16);
        return kDrvRefused;
    }
    const std::uint32_t status = rec.status;
    if (accept(status)) read(rec);
    return status;
}

// The driver-call wrapper: allocates the zero-filled record and calls as
// call_driver_on does; 17 when the record cannot be allocated.
template <class Record, class Fill, class Read>
std::uint32_t call_driver(Interface iface, std::uint32_t callback_id, const bk_priv_db* pdb, const char* func,
                          Fill&& fill, Read&& read, bool (*accept)(std::uint32_t) = only_success) {
    std::unique_ptr<Record> rec;
    try {
        rec = std::make_unique<Record>();
    } catch (const std::bad_alloc&) {
        return kDrvNoMemory;
    }
    return call_driver_on(*rec, iface, callback_id, pdb, func, std::forward<Fill>(fill), std::forward<Read>(read),
                          accept);
}

// One record of a type per thread, allocated on first use and never cleared
// whole: for the big records that a call fills only in part, whose user
// clears the part it uses before each call (and makes no other call with the
// same record type meanwhile). Null when it cannot be allocated.
template <class Record>
Record* thread_record() {
    thread_local std::unique_ptr<Record> rec;
    if (!rec) {
        try {
            rec = std::make_unique_for_overwrite<Record>();
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
    }
    return rec.get();
}

inline constexpr auto no_inputs = [](auto&) {};

// "v1.03 build66": the library's version text.
inline constexpr char kApiVersionText[] = "v1.03 build66";

// Copies a fixed-size text of the driver, which need not be terminated, into
// a field of the same or smaller size; `terminate` forces a zero in the last
// byte of the destination.
template <std::size_t N, std::size_t M>
void copy_text(char (&dst)[N], const char (&src)[M], bool terminate) {
    static_assert(N <= M);
    for (std::size_t i = 0; i < N; ++i) dst[i] = src[i];
    if (terminate) dst[N - 1] = '\0';
}

// Length of a driver text of `N` bytes read as ending at its last byte at the
// latest.
template <std::size_t N>
std::size_t text_length(const char (&src)[N]) {
    std::size_t n = 0;
    while (n + 1 < N && src[n] != '\0') ++n;
    return n;
}

// Runs an entry point's body so that nothing thrown crosses the C boundary.
template <class Body>
SDStatusCode at_c_boundary(Body&& body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return SD_ERR_OUT_OF_MEMORY;
    } catch (...) {
        return SD_ERR_UNKNOWN;
    }
}

// Traces "func(handle): entered." now and "func(handle): exiting. ret=<ret>"
// when the scope closes.
class EntryTrace {
public:
    EntryTrace(const char* func, std::uint32_t handle, const SDStatusCode& ret)
        : func_(func), handle_(handle), ret_(ret) {
        bk_trace_handle(kDbgInfo, func_, handle_, "): entered.");
    }
    EntryTrace(const EntryTrace&) = delete;
    EntryTrace& operator=(const EntryTrace&) = delete;
    ~EntryTrace() { bk_trace_handle(kDbgInfo, func_, handle_, "): exiting. ret=", ret_, 16); }

private:
    const char* func_;
    std::uint32_t handle_;
    const SDStatusCode& ret_;
};

// The shape of every SD entry point on one port: the entry and exit trace,
// `check(handle)` for the arguments that are refused whatever the handle
// (its non-zero status is answered), the handle resolved under the list lock
// (`unknown` answered, traced, when it names no open port), then
// `body(port, handle)`, with nothing thrown crossing the C boundary.
template <class Check, class Body>
SDStatusCode checked_port_entry(const char* func, int device, SDStatusCode unknown, Check&& check,
                                Body&& body) noexcept {
    const auto handle = static_cast<std::uint32_t>(device);
    SDStatusCode ret = SD_ERR_NONE;
    const EntryTrace trace(func, handle, ret);
    ret = at_c_boundary([&]() -> SDStatusCode {
        if (const SDStatusCode st = check(handle); st != SD_ERR_NONE) return st;
        const bk_port_ref port(handle);
        if (!port) {
            bk_trace_handle(kDbgError, func, handle, "): get pdb failed.");
            return unknown;
        }
        return body(port, handle);
    });
    return ret;
}

template <class Body>
SDStatusCode port_entry(const char* func, int device, SDStatusCode unknown, Body&& body) noexcept {
    return checked_port_entry(func, device, unknown, [](std::uint32_t) { return SDStatusCode{SD_ERR_NONE}; },
                              std::forward<Body>(body));
}

}  // namespace bk

namespace bk {

// The port's SD handle for traces (0 without a port), and its PCI device id
// (0 without a PCI-function record).
inline std::uint32_t handle_of(const bk_priv_db* pdb) { return pdb != nullptr ? pdb->apihandle : 0; }
inline std::uint16_t device_id_of(const bk_priv_db& pdb) {
    return pdb.hw_info != nullptr ? pdb.hw_info->device_id : 0;
}

}  // namespace bk
