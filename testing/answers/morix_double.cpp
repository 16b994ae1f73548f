// The MORIX_* test double (morix_double.h): one wrapper per operation the
// provider calls, linked in place of the operation by the linker's --wrap.
#include "brenik/testing/morix_double.h"

#include "morix/morix_api.h"

#include <cstdio>
#include <map>
#include <mutex>

namespace morixdouble {
namespace {

// Guards the flag, the two maps and the call record below, because provider threads reach the
// wrappers while the test thread sets answers. It is a plain, non-recursive mutex: a function that
// holds it must not call another one here that locks it. The tree is outside its cover, since
// tree() hands out a bare reference, so a test builds its entries before the threads that read
// them start.
std::mutex g_mutex;
// While false, MORIX_GetAdapterList goes through to the real operation and leaves no record.
// script() sets it; pause() and reset() clear it.
bool g_scripted = false;
// Keyed by the operation's full name, prefix included, such as "MORIX_UpdateFlash", which is the
// text the macro below makes of NAME. A name with no entry reads as status 0.
std::map<std::string, std::uint32_t> g_statuses;
std::map<std::string, std::any> g_answers;
// Calls in the order in which their threads got the lock in record(); it grows until reset().
std::vector<Call> g_calls;

// A function-local static is built on first use, and C++ makes that first use safe between
// threads. The object lives to the end of the process, so a reference to the tree itself stays
// good across reset(), while references to its entries do not.
Tree& the_tree() {
    static Tree tree;
    return tree;
}

// Links an entry at the end of one of the library's C lists. The list keeps the entry's address
// and not a copy, so the entry must not move or die while it is linked. Adding A and then B to an
// empty list gives Head = A, A.Next = B, Tail = B and Count = 2.
template <class Entry>
void append(_morix_list_t& list, Entry& entry) {
    // Tail has no entry type of its own, hence the cast: one list must hold one type of entry. The
    // new entry's own Next is not written here, so it has to arrive null for the list to end
    // there.
    if (list.Tail != nullptr) static_cast<Entry*>(list.Tail)->Next = &entry;
    else list.Head = &entry;
    list.Tail = &entry;
    ++list.Count;
}

}  // namespace

// Adds an adapter without ports and returns the stored entry, so the caller can go on to fill its
// fields in place. Serial numbers are not compared: a second call with the same one adds a second
// adapter.
_morix_adapter_t& Tree::adapter(std::string_view serial_number) {
    _morix_adapter_t& adapter = adapter_entries_.emplace_back();
    // Copies at most one character less than the field holds, so a longer serial number is cut.
    // string_view::copy writes no terminator; the ending zero is the one the entry was created
    // with.
    serial_number.copy(adapter.SerialNumber, sizeof adapter.SerialNumber - 1);
    append(adapters_, adapter);
    return adapter;
}

_morix_phy_port_t& Tree::port(_morix_adapter_t& adapter, std::uint8_t port_number) {
    // The list is made with the first port, so an adapter that was given none keeps a null
    // PhyPortList. The provider then sees a missing list rather than an empty one.
    if (adapter.PhyPortList == nullptr) adapter.PhyPortList = &lists_.emplace_back();
    _morix_phy_port_t& port = port_entries_.emplace_back();
    // The number is stored as given, with no check for duplicates: two calls with 0 on one adapter
    // make two ports numbered 0, and the list order is the order of the calls.
    port.PortNumber = port_number;
    append(*adapter.PhyPortList, port);
    return port;
}

// Adds a protocol entry of the given type below a port. Just the type is set here; the caller
// fills the matching details through the returned reference, as the flash test does with
// NICInfo.AdapterIndex = 1 for "NIC1".
_morix_protocol_t& Tree::protocol(_morix_phy_port_t& port, std::uint32_t type) {
    // Made on first use like the port list, and drawn from the same lists_ store; a port without
    // protocols keeps a null ProtocolList.
    if (port.ProtocolList == nullptr) port.ProtocolList = &lists_.emplace_back();
    _morix_protocol_t& entry = protocol_entries_.emplace_back();
    entry.ProtocolType = type;
    append(*port.ProtocolList, entry);
    return entry;
}

// Ends the life of every entry, so references returned by adapter(), port() and protocol(), and
// list pointers already handed to the provider, must not be used afterwards.
void Tree::clear() {
    // Sets Head, Tail and Count back to empty. Clearing the entry stores alone would leave Tail on
    // a destroyed adapter, and the next append() would write its Next.
    adapters_ = {};
    adapter_entries_.clear();
    port_entries_.clear();
    protocol_entries_.clear();
    lists_.clear();
}

// Turns the scripted answers on without touching the statuses, answers, calls or tree, so these
// can be set up before or after it.
void script() {
    const std::lock_guard lock(g_mutex);
    g_scripted = true;
}

// Goes back to the real adapter list but keeps all that was set and recorded; a later script()
// carries on from the same state.
void pause() {
    const std::lock_guard lock(g_mutex);
    g_scripted = false;
}

// Returns the double to its starting state. The flag, maps and record change under one lock, so
// another thread cannot find old answers beside an emptied record. The tree is emptied too, so no
// thread may still be walking it.
void reset() {
    const std::lock_guard lock(g_mutex);
    g_scripted = false;
    g_statuses.clear();
    g_answers.clear();
    g_calls.clear();
    the_tree().clear();
}

// Tells the state at the moment of the call; another thread may switch it as soon as the lock is
// released.
bool scripted() {
    const std::lock_guard lock(g_mutex);
    return g_scripted;
}

Tree& tree() { return the_tree(); }

// The status stays in force for later calls, since reading it does not use it up; setting it again
// replaces it, and reset() removes it.
void set_status(const std::string& operation, std::uint32_t status) {
    const std::lock_guard lock(g_mutex);
    g_statuses[operation] = status;
}

// Stores a value of whatever type the test passes. std::any gives a value back just for the exact
// type stored: a string literal is kept as const char*, and asking for std::string then fails.
void set_answer(const std::string& operation, std::any answer) {
    const std::lock_guard lock(g_mutex);
    g_answers[operation] = std::move(answer);
}

// Returns a copy, so the lock is free again while the caller works with it. An empty std::any
// means that no answer was set, which the caller can tell with has_value(). If the answer is a
// pointer, the copy points to the same object.
std::any answer_of(const std::string& operation) {
    const std::lock_guard lock(g_mutex);
    const auto found = g_answers.find(operation);
    return found == g_answers.end() ? std::any() : found->second;
}

// Looks up with find() and not operator[], so that asking about an operation does not add an entry
// for it.
std::uint32_t status_of(const std::string& operation) {
    const std::lock_guard lock(g_mutex);
    const auto found = g_statuses.find(operation);
    return found == g_statuses.end() ? 0 : found->second;
}

// Takes the call by value and moves it into the record, so the caller builds its text before the
// lock is taken.
void record(Call call) {
    const std::lock_guard lock(g_mutex);
    g_calls.push_back(std::move(call));
}

// Returns a copy made under the lock, so a test can walk it while other threads go on recording.
std::vector<Call> calls() {
    const std::lock_guard lock(g_mutex);
    return g_calls;
}

// Picks one operation's calls out of a snapshot, in recorded order; an unknown name gives an empty
// vector. The flash test counts with it: one flash by the job and 40 by the uploader make the 41
// it expects.
std::vector<Call> calls_of(std::string_view operation) {
    std::vector<Call> found;
    // calls() takes the lock itself, so it must not be held here. The loop keeps the returned copy
    // alive, and moving calls out of it leaves the record as it was.
    for (Call& c : calls())
        if (c.operation == operation) found.push_back(std::move(c));
    return found;
}

// Names a device by its WWN, as text without separators, so that a test can compare it with a
// plain string. A null device gives "null", which cannot be mistaken for hex digits.
std::string describe(const MORIX_SDMDevice* device) {
    if (device == nullptr) return "null";
    std::string text;
    for (const std::uint8_t byte : device->DevicePortProperty.WWN) {
        // Room for two digits and the terminator. The padding in %02x keeps each byte two digits
        // wide: without it the bytes 01 23 and 12 03 would both read "123".
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", byte);
        text += hex;
    }
    return text;
}

}  // namespace morixdouble

// ---- The wrapped operations: one line each ----

#define MORIX_DOUBLE(R, NAME, PARAMS, ...)                                        \
    extern "C" R __real_##NAME PARAMS;                                            \
    extern "C" R __wrap_##NAME PARAMS { return morixdouble::call(#NAME, &__real_##NAME, __VA_ARGS__); }

// With --wrap the linker sends calls of MORIX_GetAdapterList to the __wrap_ function and binds the
// __real_ name to the library's own. Both need C linkage, or their mangled names would not match.
// This one is written by hand because its scripted answer is the tree and not a stored status.
extern "C" _morix_list_t* __real_MORIX_GetAdapterList(void);
extern "C" _morix_list_t* __wrap_MORIX_GetAdapterList(void) {
    if (!morixdouble::scripted()) return __real_MORIX_GetAdapterList();
    morixdouble::record({"MORIX_GetAdapterList", {}});
    // Hands out the tree's own list and not a copy, so entries a test adds or changes later show
    // up through a pointer the provider already holds.
    return morixdouble::tree().list();
}

// Expands to a wrapper that returns call("MORIX_UpdateFlash", &__real_MORIX_UpdateFlash, index,
// file, options). The trailing arguments repeat the parameter names in their order. C symbols
// carry no types, so the linker does not notice a signature that differs from the library's. An
// operation added here also needs its --wrap option, without which the __real_ name stays
// undefined and linking fails.
MORIX_DOUBLE(MorixStatus, MORIX_UpdateFlash, (uint32_t index, const char* file, uint32_t options), index, file, options)
MORIX_DOUBLE(MorixStatus, MORIX_doOptionROMUpdate, (MORIX_SDMDevice * device, const char* file, uint32_t reset), device,
             file, reset)
MORIX_DOUBLE(MorixStatus, MORIX_UpdateiSCSIFW, (uint32_t instance, const char* file, uint32_t option, uint32_t reset),
             instance, file, option, reset)
MORIX_DOUBLE(MorixStatus, MORIX_SetSRIOVStatus,
             (const char* name, uint32_t* status, uint32_t* vf1, uint32_t* vf2, uint32_t* fourth), name, status, vf1,
             vf2, fourth)
MORIX_DOUBLE(MorixStatus, MORIX_GetSRIOVStatus_v2,
             (const char* name, uint32_t* status, uint32_t* vf1, uint32_t* vf2, uint32_t* fourth), name, status, vf1,
             vf2, fourth)
MORIX_DOUBLE(MorixStatus, MORIX_GetSRIOVCapabilities,
             (const char* name, morix_sriov_capabilities* first, morix_sriov_capabilities* second), name, first, second)
MORIX_DOUBLE(MorixStatus, MORIX_ChangePersonalityType, (MORIX_SDMDevice * device, uint32_t personality), device,
             personality)
MORIX_DOUBLE(uint32_t, MORIX_CheckWennaPersonalityChangeOption, (MORIX_SDMDevice * device), device)
MORIX_DOUBLE(MorixStatus, MORIX_FCGetBBCSupportInfoEx,
             (MORIX_SDMDevice * device, uint8_t* option, uint8_t* configured, uint8_t* state, uint8_t* negotiated,
              char* reason, uint32_t reason_size),
             device, option, configured, state, negotiated, reason, reason_size)
MORIX_DOUBLE(MorixStatus, MORIX_FCGetFECSupportInfo, (MORIX_SDMDevice * device, uint32_t* option), device, option)
MORIX_DOUBLE(MorixStatus, MORIX_FCIsConfigureToBootFromSAN, (MORIX_SDMDevice * device, uint8_t* configured), device,
             configured)
MORIX_DOUBLE(MorixStatus, MORIX_FCSetBBCSupportInfo, (MORIX_SDMDevice * device, uint32_t option, uint32_t configured),
             device, option, configured)
MORIX_DOUBLE(MorixStatus, MORIX_FCSetFECSupportInfo, (MORIX_SDMDevice * device, uint32_t option), device, option)
MORIX_DOUBLE(void, MORIX_FreeMem, (void* buffer), buffer)
MORIX_DOUBLE(MorixStatus, MORIX_GetBootDeviceInfo, (MORIX_SDMDevice * device, HBAParamsInfo* params, uint32_t selector),
             device, params, selector)
MORIX_DOUBLE(MorixStatus, MORIX_GetFCFPrimVLANConfig, (MORIX_SDMDevice * device, uint32_t* vlan, uint8_t* primary),
             device, vlan, primary)
MORIX_DOUBLE(MorixStatus, MORIX_GetFCoEGeneralInfo, (MORIX_SDMDevice * device, MORIX_FCoEGeneralInfo* info), device,
             info)
MORIX_DOUBLE(MorixStatus, MORIX_GetFwPreloadTablesVersion, (MORIX_SDMDevice * device, char** text, uint32_t* size),
             device, text, size)
MORIX_DOUBLE(MorixStatus, MORIX_GetHBAParamsInfo,
             (MORIX_SDMDevice * device, HBAParamsInfo* params, void* work, uint32_t selector), device, params, work,
             selector)
MORIX_DOUBLE(MorixStatus, MORIX_GetPersonalityType, (MORIX_SDMDevice * device, uint8_t* personality), device,
             personality)
MORIX_DOUBLE(MorixStatus, MORIX_GetVpd, (uint32_t handle, uint32_t port, uint8_t* buffer, uint32_t* size), handle, port,
             buffer, size)
MORIX_DOUBLE(MorixStatus, MORIX_IsMezzAdapter, (MORIX_SDMDevice * device, uint8_t* mezzanine), device, mezzanine)
MORIX_DOUBLE(MorixStatus, MORIX_IsRebootRequired, (uint8_t * required), required)
MORIX_DOUBLE(MorixStatus, MORIX_PostVerifyHBAParameter, (MORIX_SDMDevice * device), device)
MORIX_DOUBLE(MorixStatus, MORIX_SetBootDeviceInfo, (MORIX_SDMDevice * device, HBAParamsInfo* params), device, params)
MORIX_DOUBLE(MorixStatus, MORIX_UpdateHBAParameters, (MORIX_SDMDevice * device, HBAParamsInfo* params), device, params)
// The SAN congestion class's fetch.
MORIX_DOUBLE(MorixStatus, MORIX_GetSCMRStatisticsList, (MORIX_SDMDevice * device, MORIX_SANCONGTMGMTV2** list), device,
             list)
// FC port dumps, NVRAM and configuration uploads
MORIX_DOUBLE(MorixStatus, MORIX_RestoreDefaultNVRAM, (MORIX_SDMDevice * device), device)
MORIX_DOUBLE(MorixStatus, MORIX_SDGetFwDump2, (uint32_t handle, uint32_t port, uint8_t** buffer, uint32_t* size), handle,
             port, buffer, size)
MORIX_DOUBLE(MorixStatus, MORIX_UpdateSpecificFlashRegionFromFile, (MORIX_SDMDevice * device, const char* file), device,
             file)
MORIX_DOUBLE(MorixStatus, MORIX_UpdateAdapterNVRAMFromFile, (MORIX_SDMDevice * device, const char* file), device, file)
MORIX_DOUBLE(MorixStatus, MORIX_UpdateAdapterFirmwareTableFromFile, (MORIX_SDMDevice * device, const char* file), device,
             file)
MORIX_DOUBLE(MorixStatus, MORIX_GetMpiConfigTableParams,
             (MORIX_SDMDevice * device, MORIX_DataCenterBridgingParams* params), device, params)
MORIX_DOUBLE(MorixStatus, MORIX_GetDCBXParams, (MORIX_SDMDevice * device, uint8_t** buffer, uint32_t* size), device,
             buffer, size)
// NIC port dumps and the iSCSI DCBX records
MORIX_DOUBLE(MorixStatus, MORIX_NicGetFirmwareDump,
             (_morix_adapter_t * adapter, const char* ifName, const char* path, uint64_t* size, uint64_t* option),
             adapter, ifName, path, size, option)
MORIX_DOUBLE(MorixStatus, MORIX_NicGetOstrafeCoreDump,
             (_morix_adapter_t * adapter, const char* ifName, char* path, uint32_t mode), adapter, ifName, path, mode)
MORIX_DOUBLE(MorixStatus, MORIX_GetNICDCBXParams,
             (_morix_adapter_t * adapter, const char* ifName, uint8_t** buffer, uint32_t* size), adapter, ifName, buffer,
             size)
MORIX_DOUBLE(MorixStatus, MORIX_SDGetiDCBXConfig, (uint32_t instance, MORIX_ISCSI_DCBX_PORT_CONFIG* config), instance,
             config)
MORIX_DOUBLE(MorixStatus, MORIX_SDSetiDCBXConfig, (uint32_t instance, MORIX_ISCSI_DCBX_PORT_CONFIG* config), instance,
             config)
// The NPAR refreshes, which re-read (and free) an adapter entry's tables
MORIX_DOUBLE(MorixStatus, MORIX_RefreshNPARInfo, (_morix_adapter_t * adapter), adapter)
MORIX_DOUBLE(MorixStatus, MORIX_RefreshNPARStats, (_morix_adapter_t * adapter), adapter)
MORIX_DOUBLE(MorixStatus, MORIX_RefreshLinkProps, (_morix_adapter_t * adapter), adapter)

// The iSCSI port class's queries.
MORIX_DOUBLE(MorixStatus, MORIX_GetHbaDevicePortalPropertyiSCSI,
             (uint32_t instance, uint32_t portal, ISCSI_PORTALPROPERTY* property), instance, portal, property)
MORIX_DOUBLE(MorixStatus, MORIX_GetiSCSIHBAParams, (uint32_t instance, MORIX_ISCSI_HBA_PARAMS* params), instance, params)
MORIX_DOUBLE(MorixStatus, MORIX_GetiSCSIBiosBootParams, (uint32_t instance, MORIX_ISCSI_BOOT_PARAMS* params), instance,
             params)
MORIX_DOUBLE(MorixStatus, MORIX_GetiSCSIBootcodeDataFlags, (uint32_t instance, uint16_t* flags), instance, flags)
MORIX_DOUBLE(MorixStatus, MORIX_GetiSCSITCPOptions, (uint32_t instance, uint16_t* options), instance, options)
MORIX_DOUBLE(MorixStatus, MORIX_IsBootCodeSupported, (uint32_t instance, uint8_t* supported), instance, supported)
MORIX_DOUBLE(MorixStatus, MORIX_GetiSCSIHBAVersionCheckBootcodeDhcp, (uint32_t instance, int32_t* result), instance,
             result)
MORIX_DOUBLE(MorixStatus, MORIX_iSCSIGetVpd, (uint32_t instance, char** text, uint32_t* size), instance, text, size)
MORIX_DOUBLE(MorixStatus, MORIX_SDIGetMiniDumpConfig, (uint32_t instance, MORIX_ISCSI_MINIDUMP_CONFIG* config),
             instance, config)
MORIX_DOUBLE(MorixStatus, MORIX_ConvertIPAddressToString, (char* text, MORIX_ISCSIIPADDR address), text, address)
// the iSCSI port class's methods and settings
MORIX_DOUBLE(MorixStatus, MORIX_SDGetCoreDump, (uint32_t instance, uint32_t value, const char* path), instance, value,
             path)
MORIX_DOUBLE(MorixStatus, MORIX_GetiSCSIStatistics, (uint32_t instance, MORIX_ISCSI_STAT_ENTRY** entries, uint32_t* count),
             instance, entries, count)
MORIX_DOUBLE(MorixStatus, MORIX_SetBeaconing, (uint32_t instance, uint32_t status), instance, status)
MORIX_DOUBLE(MorixStatus, MORIX_PerformLoopBackTest, (uint32_t instance, uint32_t mode), instance, mode)
MORIX_DOUBLE(MorixStatus, MORIX_SDGetiDCBXData, (uint32_t instance, uint8_t* header, uint8_t* data), instance, header,
             data)
MORIX_DOUBLE(MorixStatus, MORIX_SetiSCSIHBAParams, (uint32_t instance, MORIX_ISCSI_HBA_PARAMS* params), instance, params)
MORIX_DOUBLE(MorixStatus, MORIX_SetiSCSIBiosBootParams, (uint32_t instance, MORIX_ISCSI_BOOT_PARAMS* params), instance,
             params)
// the iSCSI port configuration class
MORIX_DOUBLE(MorixStatus, MORIX_GetiSCSIPortConfig, (uint32_t instance, MORIX_ISCSI_PORT_CONFIG* config), instance,
             config)
MORIX_DOUBLE(MorixStatus, MORIX_SetiSCSIPortConfig, (uint32_t instance, MORIX_ISCSI_PORT_CONFIG config), instance,
             config)
// the iSCSI ping test
MORIX_DOUBLE(MorixStatus, MORIX_SDDiagPing,
             (uint32_t instance, uint16_t packet_size, uint32_t source, MORIX_ISCSIIPADDR address), instance,
             packet_size, source, address)
