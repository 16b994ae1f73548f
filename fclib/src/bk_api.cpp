// The driver channel, the port and PCI-function lists, handles, load and
// unload, and the SD entry points that open and close ports.
#include "bk_api.h"

#include "bk_csup.h"
#include "bk_event.h"
#include "bk_flash.h"
#include "bk_nvme.h"
#include "bk_ofu.h"
#include "bksdm/sd_api.h"

#include <algorithm>
#include <cstddef>
#include <new>
#include <memory>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

// ---------------------------------------------------------------------------
// Channel

namespace {

// Both interfaces are announced with this one version, through make_signature.
constexpr std::uint32_t kInterfaceVersion = 0x1000000;
constexpr vmk_uint64 kFcCookie = 401;
constexpr vmk_uint64 kCnaCookie = 402;

// Builds a callback table at compile time from (id, size) pairs, keeping their order. Each
// callback takes a single record parameter whose declared size comes from the size table, so a
// record type and its table entry have to change together.
template <std::size_t N>
constexpr std::array<vmk_MgmtCallbackInfo, N> callback_infos(const std::array<bk::CallbackSize, N>& sizes,
                                                             bool first_is_out_only) {
    std::array<vmk_MgmtCallbackInfo, N> infos{};
    for (std::size_t i = 0; i < N; ++i) {
        infos[i].location = VMK_MGMT_CALLBACK_KERNEL;
        infos[i].callback = nullptr;
        infos[i].synchronous = 1;
        infos[i].numParams = 1;
        infos[i].paramSizes[0] = sizes[i].size;
        // Only entry 0 can be output-only, and only when the caller asks for it. For the FC table
        // that is the port count, id 16, which takes no input; entry 0 of the converged table
        // stays in-out.
        infos[i].paramTypes[0] = (first_is_out_only && i == 0) ? VMK_MGMT_PARAM_OUT : VMK_MGMT_PARAM_INOUT;
        infos[i].callbackId = sizes[i].id;
    }
    return infos;
}

constexpr vmk_MgmtApiSignature make_signature(std::string_view name, const vmk_MgmtCallbackInfo* callbacks,
                                              std::uint32_t count) {
    // Value initialisation zeroes the whole signature, so the characters copied below without a
    // terminator are followed by zero bytes as long as the name is shorter than its array.
    vmk_MgmtApiSignature sig{};
    sig.version = kInterfaceVersion;
    for (std::size_t i = 0; i < name.size(); ++i) sig.name[i] = name[i];
    constexpr std::string_view vendor = "Brenik";
    for (std::size_t i = 0; i < vendor.size(); ++i) sig.vendor[i] = vendor[i];
    sig.numCallbacks = count;
    // The signature keeps a pointer and no copy, so the callback table has to live as long as the
    // signature. Both tables here are namespace-scope objects.
    sig.callbacks = callbacks;
    return sig;
}

// Driver Attrib bits and the `features` bits they set.
constexpr std::array<std::pair<std::uint32_t, std::uint32_t>, 5> kAttribFeatures{{
    {0x800000, 0x2},
    {0x2000000, 0x4},
    {0x4000000, 0x8},
    {0x10000000, 0x10},
    {0x20000000, 0x20},
}};

}  // namespace

const std::array<vmk_MgmtCallbackInfo, bk::kFcCallbackSizes.size()> bk_fcapi_callbacks =
    callback_infos(bk::kFcCallbackSizes, true);
const std::array<vmk_MgmtCallbackInfo, bk::kCnaCallbackSizes.size()> bk_cnaapi_callbacks =
    callback_infos(bk::kCnaCallbackSizes, false);

const vmk_MgmtApiSignature bk_fcapi_sig =
    make_signature("bknativefc", bk_fcapi_callbacks.data(), bk_fcapi_callbacks.size());
const vmk_MgmtApiSignature bk_cnaapi_sig =
    make_signature("bknativefc_cna", bk_cnaapi_callbacks.data(), bk_cnaapi_callbacks.size());

// Null means the interface is closed. open_interfaces sets the handles, close_interfaces resets
// them, and invoke checks them before it calls the driver.
vmk_MgmtUserHandle bk_fcapi_handle = nullptr;
vmk_MgmtUserHandle bk_cnaapi_handle = nullptr;
// Becomes 1 only when the converged interface opens, which the load treats as optional. Code that
// needs that interface tests this flag.
int bk_cna_callbacks_supported = 0;

namespace bk {

// Sends one record to the driver on the chosen interface. The record is the single parameter that
// callback_infos declares, and it must have the size declared for that id, because no size is
// passed here.
std::int32_t invoke(Interface iface, CallbackId callback_id, void* record) {
    vmk_MgmtUserHandle handle = iface == Interface::fc ? bk_fcapi_handle : bk_cnaapi_handle;
    // A closed interface gives an ordinary status, so a call made before the load or after the
    // unload fails without reaching the channel.
    if (handle == nullptr) return VMK_MGMT_NOT_FOUND;
    return vmk_MgmtUserCallbackInvokeInt(handle, 0, callback_id, 1, record);
}

}  // namespace bk

// ---------------------------------------------------------------------------
// Refusals

SDStatusCode bk::refuse(const char* fn, std::uint32_t handle, const char* text, SDStatusCode status) {
    bk_trace_handle(kDbgError, fn, handle, text);
    return status;
}

// Gate for operations that need the converged interface: SD_ERR_NONE means go on, anything else is
// the status to return.
SDStatusCode bk::converged_open(const char* fn, std::uint32_t handle) {
    if (bk_cna_callbacks_supported != 0) return SD_ERR_NONE;
    return refuse(fn, handle, "): driver does not support CNA.", SD_ERR_INVALID_REQUEST);
}

// Traces a failed driver call and turns its status into an SD code. The trace gets the full 64-bit
// status, while the translation gets only its low 32 bits together with the detail.
SDStatusCode bk::driver_failed(const char* fn, std::uint32_t handle, std::uint64_t status, std::uint32_t detail,
                               const CallbackFailureTrace& trace) {
    bk_trace_handle(kDbgError, fn, handle, trace.text, status, trace.radix);
    if (trace.detail_line) bk_trace_handle(kDbgError, fn, handle, " detail_status=", detail, trace.radix);
    return SDXlateSDMErr(static_cast<SD_UINT32>(status), detail);
}

// ---------------------------------------------------------------------------
// Lists and handles

namespace {

// Storage for an object whose destructor never runs.
template <class T>
class Immortal {
public:
    // The object is built inside a raw byte array, so destroying the wrapper does nothing to it.
    // That keeps the lists usable in bkfcapi_library_unmap, which runs after the static
    // destructors.
    Immortal() { std::construct_at(reinterpret_cast<T*>(storage_)); }
    // std::launder is needed to reach an object through a pointer to the bytes it was constructed
    // in.
    T& get() { return *std::launder(reinterpret_cast<T*>(storage_)); }

private:
    alignas(T) std::byte storage_[sizeof(T)];
};

// Defined ahead of the references below because objects in one source file are initialised in
// order of definition, and get() must not run before the constructor.
Immortal<bk_pdb_list> pdb_storage;
Immortal<bk_hw_info_list> hw_info_storage;

}  // namespace

bk_pdb_list& bkfcapi_pdb = pdb_storage.get();
bk_hw_info_list& bkfcapi_hw_info = hw_info_storage.get();
// Set to 1 as the last step of a successful load and cleared by the unload. The entry points test
// it under the exclusive list lock, so two threads cannot both start a load.
int load_library_done = 0;

extern "C" {
bkapi_priv_db_t api_priv_data[BKAPI_MAX_LEGACY_ADAPTERS] = {};
}

namespace {
// Descriptor the shared data file was opened with at load.
int api_shm_handle = -1;

// Indexes of the port list, so that opening, closing and finding a port
// cost the same however many ports the driver reports. They are kept under
// the list lock like the list itself: the positions are rebuilt whenever
// the list changes, the adapter names on the first look-up by name after
// a change (only the SNIA open asks for them).
struct PortIndexes {
    std::unordered_map<const bk_priv_db*, std::uint32_t> position;
    std::unordered_map<std::string, std::uint32_t> by_name;  // first position of each name
    bool names_built = false;
    std::uint32_t open_ports = 0;  // ports whose apihandle is set
};
Immortal<PortIndexes> port_indexes_storage;
PortIndexes& port_indexes = port_indexes_storage.get();

// Rebuilds the pointer-to-position map from the list. The name map holds positions as well, so it
// is dropped here and built again only when a name is next looked up.
void reindex_positions() {
    port_indexes.position.clear();
    port_indexes.by_name.clear();
    port_indexes.names_built = false;
    port_indexes.position.reserve(bkfcapi_pdb.size());
    for (std::size_t i = 0; i < bkfcapi_pdb.size(); ++i)
        port_indexes.position.emplace(bkfcapi_pdb[i].get(), static_cast<std::uint32_t>(i));
}

// Ports without a PCI-function record have no adapter name; of ports with
// the same name the first in the list is the one the name opens.
void index_names() {
    // The list position is part of what adapter_name receives, so names have to be rebuilt
    // whenever positions change.
    for (std::size_t i = 0; i < bkfcapi_pdb.size(); ++i) {
        const bk_priv_db& pdb = *bkfcapi_pdb[i];
        if (pdb.hw_info == nullptr) continue;
        port_indexes.by_name.try_emplace(bk::snia::adapter_name(pdb, static_cast<std::uint32_t>(i)),
                                         static_cast<std::uint32_t>(i));
    }
    port_indexes.names_built = true;
}

// The list was changed by something other than the functions below (the
// load appends to it directly).
bool positions_stale() { return port_indexes.position.size() != bkfcapi_pdb.size(); }
}  // namespace

std::shared_mutex& bkfcapi_list_lock() {
    static std::shared_mutex lock;
    return lock;
}

// Couples the looked-up record with the list lock for as long as the object lives. The lock member
// is built even when the handle matches no open port and pdb_ is null, so users must test the
// pointer.
bk_port_ref::bk_port_ref(std::uint32_t handle)
    : lock_(bkfcapi_list_lock()), pdb_(bkfcapi_get_pdb_from_user_handle(handle)) {}

// Turns a handle into its port record, or null. The caller must hold the list lock, since the
// record belongs to the list. Handle 3, for example, selects position 2 and is accepted only if
// that port's apihandle is also 3; a closed port has apihandle 0, so its old handle is refused.
bk_priv_db* bkfcapi_get_pdb_from_user_handle(std::uint32_t handle) {
    if (bkfcapi_pdb.empty()) {
        bk_trace(bk::kDbgError, "bkfcapi_get_pdb_from_user_handle", ": no pdb allocated.");
        return nullptr;
    }
    if (handle == 0) {
        bk_trace(bk::kDbgError, "bkfcapi_get_pdb_from_user_handle", ": Invalid handle.");
        return nullptr;
    }
    // A handle is its port's list position + 1.
    if (handle <= bkfcapi_pdb.size() && bkfcapi_pdb[handle - 1]->apihandle == handle)
        return bkfcapi_pdb[handle - 1].get();
    return nullptr;
}

// Takes a zero-based list position and, unlike the look-up by handle, also returns ports that are
// not open. This is how SDOpenDevice finds a port to open.
bk_priv_db* bkfcapi_get_pdb_from_user_instance(std::uint32_t instance) {
    return instance < bkfcapi_pdb.size() ? bkfcapi_pdb[instance].get() : nullptr;
}

int bkfcapi_get_instance_from_pdb(const bk_priv_db* pdb, std::uint32_t* instance) {
    if (bkfcapi_pdb.empty()) return 1;
    // Staleness is judged by size. Freeing all records empties the index and the load then appends
    // without indexing, so after a load of 4 ports the sizes are 0 and 4 and the first look-up
    // rebuilds.
    if (positions_stale()) reindex_positions();
    const auto it = port_indexes.position.find(pdb);
    // A record not in the list stands at its end, as a walk of the list
    // would leave it.
    if (instance != nullptr)
        *instance = it != port_indexes.position.end() ? it->second : static_cast<std::uint32_t>(bkfcapi_pdb.size());
    return 0;
}

bk_priv_db* bkfcapi_get_pdb_from_adaptername(const char* name) {
    if (name == nullptr) return nullptr;
    if (positions_stale()) reindex_positions();
    // The same names the listings give, so that every listed name opens.
    if (!port_indexes.names_built) index_names();
    const auto it = port_indexes.by_name.find(name);
    return it != port_indexes.by_name.end() ? bkfcapi_pdb[it->second].get() : nullptr;
}

// Opens a port, or adds one more opening to a port already open. The instance must be the port's
// own list position, because the handle is that position plus 1 and the look-up by handle relies
// on it. Repeated opens return the same handle.
int bkfcapi_open_adapter(bk_priv_db* pdb, std::uint32_t instance, std::uint32_t* handle) {
    if (bkfcapi_pdb.empty() || pdb == nullptr) return 1;
    ++pdb->open_cnt;
    // This has to come before apihandle is assigned: a zero there is what tells a first open from
    // a repeated one, and open_ports counts ports, not openings.
    if (pdb->apihandle == 0) ++port_indexes.open_ports;
    pdb->apihandle = instance + 1;
    if (handle != nullptr) *handle = instance + 1;
    return 0;
}

int bkfcapi_close_adapter(bk_priv_db* pdb) {
    if (bkfcapi_pdb.empty() || pdb == nullptr) return 1;
    // Closing a port that is not open succeeds and leaves the counter alone, which keeps the
    // unsigned open_cnt from wrapping below zero.
    if (pdb->open_cnt == 0) return 0;
    // The handle lasts until the final close. After two opens, the first close takes open_cnt from
    // 2 to 1 and the handle still works; the second takes it to 0 and retires the handle.
    if (--pdb->open_cnt == 0 && pdb->apihandle != 0) {
        pdb->apihandle = 0;
        --port_indexes.open_ports;
    }
    return 0;
}

std::uint32_t bkfcapi_get_open_adapter_count() { return port_indexes.open_ports; }

// Appends an empty record and returns a pointer to it, or null when memory runs out. The list
// keeps ownership, so callers must not delete the result.
bk_priv_db* bkfcapi_alloc_pdb() {
    try {
        bk_priv_db* pdb = bkfcapi_pdb.emplace_back(std::make_unique<bk_priv_db>()).get();
        reindex_positions();
        return pdb;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void bkfcapi_free_pdb(bk_priv_db* pdb) {
    // Compares addresses only, so a null or unlisted pointer matches nothing and the call does
    // nothing.
    const auto it = std::ranges::find_if(bkfcapi_pdb, [pdb](const auto& p) { return p.get() == pdb; });
    if (it == bkfcapi_pdb.end()) return;
    // A port freed while open must leave the open count, otherwise the count could not return to
    // zero and SDCloseDevice would not unload the library.
    if ((*it)->apihandle != 0) --port_indexes.open_ports;
    (*it)->nvme_tgt_list.clear();
    (*it)->hw_info = nullptr;
    (*it)->parent = nullptr;
    bkfcapi_pdb.erase(it);
    reindex_positions();
}

void bkfcapi_free_all_pdb() {
    for (auto& pdb : bkfcapi_pdb) {
        pdb->hw_info = nullptr;
        pdb->parent = nullptr;
    }
    bkfcapi_pdb.clear();
    // Resets the open count as well as both maps, whose keys and positions refer to the records
    // just destroyed.
    port_indexes = PortIndexes{};
}

bk_hw_info* bkfcapi_alloc_hw_info() {
    try {
        return bkfcapi_hw_info.emplace_back(std::make_unique<bk_hw_info>()).get();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void bkfcapi_free_hw_info(bk_hw_info* hw) {
    const auto it = std::ranges::find_if(bkfcapi_hw_info, [hw](const auto& p) { return p.get() == hw; });
    if (it != bkfcapi_hw_info.end()) bkfcapi_hw_info.erase(it);
}

void bkfcapi_free_all_hw_info() { bkfcapi_hw_info.clear(); }

// ---------------------------------------------------------------------------
// Look-ups by relation

namespace {
bool same_function(const bk_hw_info& hw, std::uint16_t domain, std::uint16_t bus, std::uint16_t dev,
                   std::uint16_t func) {
    return hw.pci_domain_num == domain && hw.pci_bus_num == bus && hw.pci_dev_num == dev && hw.pci_func_num == func;
}

bool is_physical_with_hw(const bk_priv_db& pdb) {
    return pdb.interface_type == bk::kInterfacePhysical && pdb.hw_info != nullptr;
}
}  // namespace

// Finds the physical port at a chip record's PCI address. pci_dev_func packs the device number
// above a 3-bit function number: 0x21 gives device 0x21 >> 3 = 4 and function 0x21 & 7 = 1.
// make_function_record splits it the same way, so the two must stay in step.
bk_priv_db* bkfcapi_get_phy_pdb(const bk::bk_hba_chip& chip) {
    const std::uint16_t dev = (chip.pci_dev_func >> 3) & 0x1f;
    const std::uint16_t func = chip.pci_dev_func & 7;
    for (const auto& pdb : bkfcapi_pdb)
        if (is_physical_with_hw(*pdb) && same_function(*pdb->hw_info, chip.pci_domain_num, chip.pci_bus_num, dev, func))
            return pdb.get();
    return nullptr;
}

// Matches a virtual port by its parent record and both 8-byte names, so the same names under a
// different physical port do not match.
bk_priv_db* bkfcapi_get_vport_from_wwn(const bk_priv_db* ppdb, const std::uint8_t* wwnn, const std::uint8_t* wwpn) {
    if (wwnn == nullptr || wwpn == nullptr) return nullptr;
    for (const auto& pdb : bkfcapi_pdb)
        if (pdb->interface_type == bk::kInterfaceVirtual && pdb->parent == ppdb &&
            std::memcmp(pdb->wwnn, wwnn, 8) == 0 && std::memcmp(pdb->wwpn, wwpn, 8) == 0)
            return pdb.get();
    return nullptr;
}

namespace {
// Returns the first physical port in list order on the same PCI device but with a different
// function number. From device 4 function 0 it can return function 1, never the port itself. With
// a port number given, the candidate must carry that number too. A virtual port uses its parent's
// record and so gets the parent's siblings.
bk_priv_db* sibling_port(const bk_priv_db* pdb, std::optional<std::uint8_t> port_num) {
    if (pdb == nullptr || pdb->hw_info == nullptr) return nullptr;
    const bk_hw_info& own = *pdb->hw_info;
    for (const auto& cand : bkfcapi_pdb) {
        if (!is_physical_with_hw(*cand)) continue;
        const bk_hw_info& hw = *cand->hw_info;
        if (hw.pci_domain_num == own.pci_domain_num && hw.pci_bus_num == own.pci_bus_num &&
            hw.pci_dev_num == own.pci_dev_num && hw.pci_func_num != own.pci_func_num &&
            (!port_num || hw.port_num == *port_num))
            return cand.get();
    }
    return nullptr;
}
}  // namespace

bk_priv_db* bkfcapi_get_other_port_pdb_from_pdb(const bk_priv_db* pdb) { return sibling_port(pdb, std::nullopt); }

bk_priv_db* bkfcapi_get_quad_port_pdb_from_pdb(const bk_priv_db* pdb, std::uint8_t port_num) {
    return sibling_port(pdb, port_num);
}

// Returns 0 when the driver version is new enough for the new speed codes, else 13. The thresholds
// are 2.1.82, 3.1.17 and anything from 4 up: 3.1.16 gives 13, 3.1.17 gives 0, and 3.2 gives 0
// whatever follows. A null port counts as old.
std::uint32_t bkfcapi_is_new_speed_defs(const bk_priv_db* pdb) {
    constexpr std::uint32_t kOldCodes = 13;
    if (pdb == nullptr) return kOldCodes;
    // Up to four dot-separated unsigned fields; missing ones count as 0.
    std::array<unsigned, 4> v{};
    const char* p = pdb->driver_version;
    const char* end = p + bk::text_length(pdb->driver_version);
    // Parsing stops at the first field that is not a number, overflows or is not followed by a
    // dot, leaving the rest 0. "4.x.9" becomes 4, 0, 0, 0 and still counts as new through its
    // major number.
    for (std::size_t i = 0; i < v.size(); ++i) {
        const auto [next, ec] = std::from_chars(p, end, v[i]);
        if (ec != std::errc{}) {
            v[i] = 0;
            break;
        }
        p = next;
        if (p == end || *p != '.') break;
        ++p;
    }
    const auto [major, minor, third, fourth] = v;
    (void)fourth;
    const bool is_new = major >= 4 || (major == 3 && (minor >= 2 || (minor == 1 && third >= 17))) ||
                        (major == 2 && (minor >= 2 || (minor == 1 && third >= 82)));
    return is_new ? 0 : kOldCodes;
}

// Reverses the buffer in place, so calling it twice restores the original order. A size of 0
// changes nothing.
void bkfcapi_chg_endian(std::uint8_t* buf, std::uint32_t size) {
    if (buf != nullptr) std::reverse(buf, buf + size);
}

int bkfcapi_is_wwn_zero(const std::uint8_t* wwn) {
    // A missing name is reported as zero, so callers need no separate null test.
    if (wwn == nullptr) return 1;
    return std::all_of(wwn, wwn + 8, [](std::uint8_t b) { return b == 0; }) ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Load and unload

namespace {

constexpr const char* kLoadFn = "bkfcapi_load_lib";

// Can be called at any stage, including after only one interface opened and when both are already
// closed, because each handle is tested before it is destroyed and set to null afterwards.
void close_interfaces() {
    if (bk_fcapi_handle != nullptr) {
        vmk_MgmtUserDestroy(bk_fcapi_handle);
        bk_fcapi_handle = nullptr;
    }
    if (bk_cna_callbacks_supported != 0 || bk_cnaapi_handle != nullptr) {
        if (bk_cnaapi_handle != nullptr) vmk_MgmtUserDestroy(bk_cnaapi_handle);
        bk_cnaapi_handle = nullptr;
        bk_cna_callbacks_supported = 0;
    }
}

// Port records point at function records they do not own, so the ports go first and no port is
// left pointing at freed memory.
void free_all_records() {
    bkfcapi_free_all_pdb();
    bkfcapi_free_all_hw_info();
}

// What the driver says of the port at one enumeration index.
struct PortAnswers {
    std::uint64_t host_no = 0;
    bk::bk_hba_node node{};
    bk::bk_hba_port port{};
    bk::bk_hba_chip chip{};
    bk::bk_query_driver_data driver{};
};

// Callbacks 17, 18, 19, 20 and 44 for one index; nullopt when any of them
// fails, in which case the index is left out.
std::optional<PortAnswers> read_port(std::uint64_t index) {
    PortAnswers a;
    // Translates the enumeration index into the driver's host number. No port record exists yet,
    // hence the null port argument.
    const std::uint32_t st = bk::call_driver<bk::bk_host_no_cb>(
        nullptr, kLoadFn, [index](bk::bk_host_no_cb& r) { r.inst = index; },
        [&a](const bk::bk_host_no_cb& r) { a.host_no = r.host_no; });
    if (st != bk::kDrvOk) return std::nullopt;
    // A temporary record with only host_no filled in, enough to put the four port queries to the
    // driver before the real record is built.
    bk_priv_db key;
    key.host_no = a.host_no;
    if (bkfcapi_query_hbanode(&key, &a.node) != bk::kDrvOk) return std::nullopt;
    if (bkfcapi_query_hbaport(&key, &a.port) != bk::kDrvOk) return std::nullopt;
    if (bkfcapi_query_hbachip(&key, &a.chip) != bk::kDrvOk) return std::nullopt;
    if (bkfcapi_query_driver(&key, &a.driver) != bk::kDrvOk) return std::nullopt;
    return a;
}

std::unique_ptr<bk_priv_db> make_port_record(const PortAnswers& a) {
    auto pdb = std::make_unique<bk_priv_db>();
    pdb->host_no = a.host_no;
    std::memcpy(pdb->wwnn, a.node.wwnn, sizeof pdb->wwnn);
    std::memcpy(pdb->wwpn, a.port.wwpn, sizeof pdb->wwpn);
    std::memcpy(pdb->port_id, a.port.port_id, sizeof pdb->port_id);
    pdb->port_type = a.port.port_type;
    pdb->port_state = a.port.port_state;
    pdb->topology = a.port.topology;
    bk::copy_text(pdb->driver_version, a.node.driver_version, true);
    pdb->interface_type = a.node.interface_type;
    // Copies each known driver attribute to its own feature bit: an Attrib of 0x2800000 contains
    // 0x800000 and 0x2000000 and so sets features 0x2 and 0x4. Attributes outside the table are
    // ignored.
    for (const auto& [attrib, feature] : kAttribFeatures)
        if ((a.driver.Attrib & attrib) != 0) pdb->features |= feature;
    return pdb;
}

std::unique_ptr<bk_hw_info> make_function_record(const PortAnswers& a) {
    auto hw = std::make_unique<bk_hw_info>();
    const bk::bk_hba_chip& c = a.chip;
    hw->flash_block_size = c.flash_block_size;
    hw->vendor_id = c.vendor_id;
    hw->device_id = c.device_id;
    hw->sub_vendor_id = c.sub_vendor_id;
    hw->sub_system_id = c.sub_system_id;
    hw->pci_domain_num = c.pci_domain_num;
    hw->pci_bus_num = c.pci_bus_num;
    hw->pci_dev_num = (c.pci_dev_func >> 3) & 0x1f;
    hw->pci_func_num = c.pci_dev_func & 7;
    hw->chip_revision = c.chip_revision;
    // Only the low 16 bits are kept here, and only the low 8 bits of port_num below, because the
    // record's fields are narrower than the driver's.
    hw->pcie_link_cap = static_cast<std::uint16_t>(c.pcie_link_cap & 0xffff);
    hw->pcie_link_stat = c.pcie_link_stat;
    hw->port_num = static_cast<std::uint8_t>(c.port_num & 0xff);
    bk::copy_text(hw->serial_num, a.node.serial_num, true);
    bk::copy_text(hw->model, a.node.model, true);
    return hw;
}

// What a physical port's adapter carries in flash and runs: the converged
// adapters' versions, the active image set of the dual-image families and
// the online-update capabilities, whose word is the running firmware's
// attributes.
void read_function_versions(bk_priv_db* pdb) {
    // Needs pdb->hw_info to be set already, as add_port does just before the call.
    const std::uint16_t device_id = pdb->hw_info->device_id;
    // These versions are read only when the converged interface is open, and then only for devices
    // whose capability table lists them.
    if (bk_cna_callbacks_supported != 0) {
        if (bk::device_has(device_id, bk::cap::adapter_versions)) bkfcapi_query_adapter_versions(pdb);
        if (bk::device_has(device_id, bk::cap::mpi_nic_versions)) {
            bkfcapi_get_flash_mpi_edc_versions(pdb);
            bkfcapi_get_nic_bootcode_version(pdb);
        }
    }
    if (bk::is_congestion_device(device_id)) bkfcapi_get_active_image_set(pdb);
    bk_flash_update_caps caps{};
    // A failure here is only traced. The port is still kept, and its running_fw_attributes is not
    // written.
    if (const std::uint32_t st = bkfcapi_flash_update_capabilities(pdb, &caps, 0); st == 0) {
        pdb->hw_info->running_fw_attributes = caps.capabilities;
    } else {
        bk_trace(bk::kDbgError, kLoadFn, ": flash update caps failed");
        bk_trace(bk::kDbgError, kLoadFn, " status=", st, 16);
    }
}

// Builds the record(s) of one enumerated port and appends the ones kept.
void add_port(const PortAnswers& a) {
    auto pdb = make_port_record(a);
    if (pdb->interface_type == bk::kInterfaceVirtual) {
        // The parent must already be in the list, so a virtual port enumerated ahead of its
        // physical port is left out with a trace.
        bk_priv_db* parent = bkfcapi_get_phy_pdb(a.chip);
        if (parent == nullptr) {
            bk_trace(bk::kDbgError, kLoadFn, ": phy port not found for vport.");
            return;
        }
        pdb->parent = parent;
        // A virtual port shares its parent's function record, so nothing is added to the function
        // list for it.
        pdb->hw_info = parent->hw_info;
    } else if (pdb->interface_type == bk::kInterfacePhysical) {
        auto hw = make_function_record(a);
        if (!bk::is_supported_device(hw->device_id)) {
            bk_trace(bk::kDbgError, kLoadFn, ": Unsupported device_id=", hw->device_id, 16);
            return;
        }
        // The flash layout and version queries read through pdb->hw_info, so it is set while the
        // local hw still owns the record. If the port is rejected below, both local objects are
        // destroyed together and the lists stay untouched.
        pdb->hw_info = hw.get();
        if (bkfcapi_set_flash_layout(pdb.get()) != 0) {
            bk_trace(bk::kDbgError, kLoadFn, ": set flash layout failed.");
            return;
        }
        if (bk_trace_on(bk::kDbgInfo)) {
            bkfcapi_dbg_print(kLoadFn, ": Flash layout data dump:", 0, 0, 1);
            // The dump length is the smaller of the reported flt_len and the size of the table in
            // memory, so a large reported length cannot read past the array.
            bkfcapi_dbg_dump(nullptr, reinterpret_cast<const std::uint8_t*>(hw->flt.data()), 8,
                             std::min<std::uint64_t>(hw->flt_len, hw->flt.size() * sizeof(bk_flash_region)));
        }
        read_function_versions(pdb.get());
        // Moving the owner into the list does not move the record itself, so the pointer stays the
        // same. This happens only after the checks that can reject the port.
        pdb->hw_info = bkfcapi_hw_info.emplace_back(std::move(hw)).get();
    }
    // Any other interface type has no PCI-function record.

    // The NVMe targets behind the port, from its port summary.
    (void)bk::call_driver<bk::bk_get_port_summary_cb>(
        pdb.get(), kLoadFn, bk::no_inputs,
        [&pdb](const bk::bk_get_port_summary_cb& r) { bkfcapi_create_nvme_tgt_list(pdb.get(), r.data); });

    // The port is kept even when the summary call above failed, since that result is deliberately
    // discarded.
    bk_priv_db* kept = bkfcapi_pdb.emplace_back(std::move(pdb)).get();
    if (bk_trace_on(bk::kDbgInfo)) bkfcapi_print_pdb(kept);
}

// Opens both interfaces; 0 or the FC interface's failed status.
std::uint64_t open_interfaces() {
    // The converged interface is optional: on failure its handle is reset to null and the load
    // carries on. Only the FC interface decides the result.
    const VMK_ReturnStatus cna = vmk_MgmtUserInit(&bk_cnaapi_sig, kCnaCookie, &bk_cnaapi_handle);
    if (cna == VMK_OK) {
        bk_cna_callbacks_supported = 1;
    } else {
        bk_cnaapi_handle = nullptr;
        bk_trace(bk::kDbgError, kLoadFn, ": CNA vmw init failed. ret=", static_cast<std::uint32_t>(cna), 10);
    }
    const VMK_ReturnStatus fc = vmk_MgmtUserInit(&bk_fcapi_sig, kFcCookie, &bk_fcapi_handle);
    if (fc != VMK_OK) {
        bk_fcapi_handle = nullptr;
        bk_trace(bk::kDbgError, kLoadFn, ": vmw init failed. ret=", static_cast<std::uint32_t>(fc), 10);
        // Widened through a signed 64-bit type, so a negative status keeps its value and any
        // failure remains non-zero.
        return static_cast<std::uint64_t>(static_cast<std::int64_t>(fc));
    }
    return 0;
}

// Callback 16; the number of ports, or the failed status.
std::uint64_t read_port_count(std::uint64_t& count) {
    const std::uint32_t st = bk::call_driver<bk::bk_hba_cnt_cb>(
        nullptr, kLoadFn, bk::no_inputs, [&count](const bk::bk_hba_cnt_cb& r) { count = r.hba_cnt; });
    if (st != bk::kDrvOk) {
        bk_trace(bk::kDbgError, kLoadFn, ": get hba count failed.");
        return st;
    }
    // The count comes from the driver and bounds the enumeration loop, so a value above kMaxPorts
    // ends the load before any port is read.
    if (count > bk::kMaxPorts) {
        bk_trace(bk::kDbgError, kLoadFn, ": hba count out of range. count=", count, 10);
        return bk::kDrvInvalidRequest;
    }
    return 0;
}

// Opens the shared event file. Failure does not fail the load; it only leaves the descriptor at
// -1.
void open_events() {
    int fd = -1;
    // Cleared first so that the ENOSYS test below cannot be satisfied by an error left over from
    // an earlier call.
    errno = 0;
    if (bkfcapi_open_database(&fd) != 0) {
        if (errno == ENOSYS) {
            api_use_database = 0;
            bk_trace(bk::kDbgError, kLoadFn, ": function not supported.");
        } else {
            bk_trace(bk::kDbgError, kLoadFn, ": ERROR opening database.");
        }
        fd = -1;
    }
    api_shm_handle = fd;
}

}  // namespace

// Fills the lists from the driver and returns 0, or a non-zero status. Both SD entry points that
// load call it with the list lock held exclusively, which it needs because it rewrites the lists
// without locking. It takes the flash semaphore, opens the interfaces, reads the port count, adds
// each port and then opens the event file.
std::uint64_t bkfcapi_load_lib() {
    bk_trace(bk::kDbgInfo, kLoadFn, ": entered");
    if (bk_trace_on(bk::kDbgInfo)) {
        bkfcapi_dbg_print(kLoadFn, ": API Version: ", 0, 0, 0);
        bkfcapi_dbg_print(nullptr, bk::kApiVersionText, 0, 0, 1);
    }
    // Comes before anything is opened, so this failure has nothing to undo.
    if (bkfcapi_get_flash_sem() != 0) {
        bk_trace(bk::kDbgError, kLoadFn,
                 ": WARNING - semget function not supported.\n Failed creation of flash semaphore. errno=",
                 static_cast<std::uint32_t>(errno), 10);
        return 1;
    }
    // Starts from empty lists, because add_port only appends and leftover records would otherwise
    // appear twice.
    free_all_records();
    if (const std::uint64_t st = open_interfaces(); st != 0) {
        // The converged interface may have opened before the FC one failed, so it has to be closed
        // here.
        close_interfaces();
        return st;
    }
    std::uint64_t count = 0;
    if (const std::uint64_t st = read_port_count(count); st != 0) {
        close_interfaces();
        return st;
    }
    try {
        // An index whose queries fail or whose port is rejected leaves no gap. If index 1 of 0 to
        // 2 is dropped, list positions 0 and 1 hold driver indexes 0 and 2, so instances and
        // handles follow the list and not the driver's numbering.
        for (std::uint64_t i = 0; i < count; ++i)
            if (const auto answers = read_port(i)) add_port(*answers);
    } catch (const std::bad_alloc&) {
        bk_trace(bk::kDbgError, kLoadFn, ": pdb alloc failed.");
        // Running out of memory part way discards the ports already added, so callers see a
        // complete list or none.
        free_all_records();
        close_interfaces();
        return bk::kDrvNoMemory;
    }
    open_events();
    api_priv_data[0].features = 0x60;
    // Set only once everything above has succeeded, so after a failed load the next open or count
    // request tries again.
    load_library_done = 1;
    bk_trace(bk::kDbgInfo, kLoadFn, ": exiting.");
    return 0;
}

// Undoes the load. Every port record is destroyed, so no pointer to one may be used afterwards.
// The status of closing the event file is returned, but a failure there does not stop the rest of
// the teardown.
std::uint64_t bkfcapi_unload_lib() {
    if (load_library_done == 0) {
        bk_trace(bk::kDbgInfo, "bkfcapi_unload_lib", ": API already unloaded, exiting.");
        return 0;
    }
    const int st = bkfcapi_close_database(api_shm_handle);
    api_shm_handle = -1;
    free_all_records();
    close_interfaces();
    load_library_done = 0;
    return static_cast<std::uint64_t>(st);
}

// The library's last act, when it is unmapped (dlclose) or the process
// ends: stop and join the event thread and free the lists, whatever is still
// open. It runs after the C++ static destructors of this library and, at
// process end, of the others, so it touches neither the driver channel nor
// the shared data file's slot (a later load reclaims that).
__attribute__((destructor)) static void bkfcapi_library_unmap() {
    // The thread is joined before the lists are freed, so it cannot be running while they go away.
    bkfcapi_stop_event_thread();
    bkfcapi_forget_database();
    api_shm_handle = -1;
    free_all_records();
    // clear() destroys the elements but may keep the list's own buffer, and these lists are never
    // destructed. Swapping with an empty temporary hands that buffer over to be freed.
    bk_pdb_list().swap(bkfcapi_pdb);
    bk_hw_info_list().swap(bkfcapi_hw_info);
    load_library_done = 0;
}

// ---------------------------------------------------------------------------
// SD entry points

extern "C" SD_UINT32 SDGetVersion(SD_INT8* pVersion, SD_UINT32 VersionSize) {
    if (pVersion != nullptr && VersionSize != 0) {
        // Copies what fits and always leaves room for the terminator: a VersionSize of 4 gives at
        // most 3 characters and a NUL. The numeric version is returned even when no buffer is
        // given.
        const std::size_t n = std::min<std::size_t>(VersionSize - 1, sizeof bk::kApiVersionText - 1);
        std::memcpy(pVersion, bk::kApiVersionText, n);
        pVersion[n] = '\0';
    }
    return SD_API_VERSION;
}

extern "C" SD_UINT32 SDGetNumberOfAdapters(void) {
    return brenik::at_c_boundary<bk::ZeroOutcomes>([]() -> SD_UINT32 {
        // Exclusive rather than shared, because this call may run the load and fill the lists.
        std::unique_lock lock(bkfcapi_list_lock());
        if (load_library_done == 0 && bkfcapi_load_lib() != 0) {
            bk_trace(bk::kDbgError, "SDGetNumberOfAdapters", ": load_lib failed.");
            // Zero stands for a failed load as well as for no ports; only the trace tells them
            // apart.
            return 0;
        }
        if (bkfcapi_pdb.empty()) bk_trace(bk::kDbgError, "SDGetNumberOfAdapters", ": No adapter found.");
        return static_cast<SD_UINT32>(bkfcapi_pdb.size());
    });
}

extern "C" SDStatusCode SDOpenDevice(SD_UINT32 Instance, int* Device) {
    // Runs before traced_entry, so that a changed debug level already applies to this call's own
    // trace.
    bkfcapi_set_debug_level();
    return bk::traced_entry<bk::SdOutcomes>("SDOpenDevice", Instance, [&]() -> SDStatusCode {
        // Checked before the load, so a bad pointer does not cause the driver channel to be
        // opened.
        if (Device == nullptr) return SD_ERR_INVALID_PARAMETER;
        std::unique_lock lock(bkfcapi_list_lock());
        if (load_library_done == 0 && bkfcapi_load_lib() != 0) {
            bk_trace(bk::kDbgError, "SDOpenDevice", ": load_lib failed.");
            return SD_ERR_UNKNOWN;
        }
        bk_priv_db* pdb = bkfcapi_get_pdb_from_user_instance(Instance);
        if (pdb == nullptr) {
            bk_trace_handle(bk::kDbgError, "SDOpenDevice", Instance, "): get pdb failed.");
            return SD_ERR_DEVICE_NOT_FOUND;
        }
        // The handle given out is Instance + 1, so instance 0 yields device 1 and a valid device
        // is never 0.
        std::uint32_t handle = 0;
        if (bkfcapi_open_adapter(pdb, Instance, &handle) != 0) return SD_ERR_UNKNOWN;
        *Device = static_cast<int>(handle);
        return SD_ERR_NONE;
    });
}

extern "C" SDStatusCode SDCloseDevice(int Device) {
    return bk::traced_entry<bk::SdOutcomes>("SDCloseDevice", static_cast<std::uint32_t>(Device), [&]() -> SDStatusCode {
        std::unique_lock lock(bkfcapi_list_lock());
        // With no port open, any device value is accepted and the call succeeds, so a repeated
        // close after the last one is not an error.
        if (bkfcapi_get_open_adapter_count() == 0) return SD_ERR_NONE;
        bk_priv_db* pdb = bkfcapi_get_pdb_from_user_handle(static_cast<std::uint32_t>(Device));
        if (pdb == nullptr) {
            bk_trace_handle(bk::kDbgError, "SDCloseDevice", static_cast<std::uint32_t>(Device), "): get pdb failed.");
            return SD_ERR_DEVICE_NOT_FOUND;
        }
        const int st = bkfcapi_close_adapter(pdb);
        // Closing the last open port unloads the library and destroys the record pdb points to.
        // That is why the result was saved in st and pdb is not touched again. The next
        // SDOpenDevice loads and enumerates afresh.
        if (bkfcapi_get_open_adapter_count() == 0) bkfcapi_unload_lib();
        return st != 0 ? SD_ERR_UNKNOWN : SD_ERR_NONE;
    });
}
