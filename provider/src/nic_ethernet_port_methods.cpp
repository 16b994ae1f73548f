/*
 * Serves the method calls on a NIC port. serve_method finds the table row for the name and runs
 * its body, which reads the arguments, finds the port by key, calls the library and sets the out
 * arguments; failures travel back as exceptions. A dump takes two methods: the first produces the
 * file, the second hands it out in chunks, and globals keep the path and next chunk between the
 * requests. The minidump is made within its request, while the core dump runs on a thread that
 * publishes its outcome through the state word of the shared block. A client therefore starts a
 * dump before fetching its buffer.
 */
#include "nic_ethernet_port_methods.h"

#include "chunk_reader.h"
#include "class_handlers.h"
#include "fc_chip_types.h"
#include "fc_port_methods.h"
#include "flash_methods.h"
#include "nic_dump_block.h"
#include "nic_ethernet_port.h"
#include "polling.h"
#include "provider_log.h"
#include "provider_object.h"
#include "state_folder.h"

#include "brenik/paths.h"
#include "morix/morix_api.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>

namespace provider::nic {
namespace {

using Log = Brenik_NIC_Utils;
using fcport::LogTo;
using fcport::MethodCall;
using fcport::MethodRow;
using fcport::NoAnswer;
using adapters::KeyReadFailed;

constexpr const char* kHandler = "invokeMethod_NICEthernetPort";
constexpr const char* kDumpFailed = "Failed to generate minidump";
constexpr std::uint32_t kNicChunkBytes = 524288;

const chunks::ChunkOptions kMiniDumpChunks{kHandler,    kNicChunkBytes, kDumpFailed, "DumpFlags",
                                           "Caught an exception while saving data to output ImageBuffer!",
                                           "gDumpFlags", true};
// Differs from the minidump's options only in the counter's name, the same one
// GetOstrafeCoreDumpBuffer passes to read_dump_flags.
const chunks::ChunkOptions kCoreDumpChunks{kHandler,    kNicChunkBytes, kDumpFailed, "DumpFlags",
                                           "Caught an exception while saving data to output ImageBuffer!",
                                           "gOstrafeCoreDumpFlags", true};

// The pending minidump (path and next chunk) and the counter of its names.
chunks::ChunkFile gMiniDump;
// Goes up whenever a name is built, even if the dump then fails, so a retry gets a new name until
// reset_method_state starts again at 0.
std::uint32_t gMiniDumpFileNumber = 0;
// The core dump's file as its thread reported it; written by the thread
// only while the state word reads running, read by requests only after it
// no longer does.
chunks::ChunkFile gOstrafeCoreDump;
// The core-dump thread last started, joined once it has ended.
std::optional<ThreadRegistry::Id> gCoreDumpThread;

// Gives an atomic view of the plain integer in the block. Once a dump may be running, the word
// must be accessed through this view, as a plain access would race with the thread. The thread's
// release store paired with an acquire load here also makes the path it wrote before visible to
// the request.
std::atomic_ref<std::int32_t> dump_state() { return std::atomic_ref<std::int32_t>(gGetOstrafeCoreDumpThreadArgs.state); }

// ---- Arguments and the port ----

CMPIUint32 uint32_arg(MethodCall& call, const char* name) { return call.required_as<CMPIUint32>(name); }
CMPIUint64 uint64_arg(MethodCall& call, const char* name) { return call.required_as<CMPIUint64>(name); }
// The flag arguments come as a boolean or as a uint8; they travel as one byte.
std::uint8_t flag_arg(MethodCall& call, const char* name) {
    const CmpiData data = call.required(name);
    // A boolean becomes 1 or 0, while a uint8 is passed on as sent, so 2 stays 2.
    if (data.type() == CMPI_boolean) return data.get<bool>() ? 1 : 0;
    return data.get<CMPIUint8>();
}

// The NIC function the key names; no tree ends the request unanswered.
pattern::TreeEntry find_port(MethodCall& call) {
    // The entry can be dereferenced at the end because call.fail does not return.
    const pattern::Lookup lookup = pattern::find_entry(kEthernetPortFamily, call.key());
    if (!lookup.tree) throw NoAnswer{};
    if (!lookup.entry)
        call.fail(CMPI_RC_ERR_NOT_FOUND, LogTo::debug, "No matching instance found, KeyValue=%s!", call.key().c_str());
    return *lookup.entry;
}

// An API call's failure: ReturnCode and the method's message (code 1).
[[noreturn]] void api_failed(MethodCall& call, const char* operation, MorixStatus status) {
    // Must be set before call.fail, which does not return. The client then gets the library's own
    // code here, next to the return value 2 from serve_method.
    call.out().setArg("ReturnCode", CmpiData(static_cast<CMPIUint32>(status)));
    call.fail(CMPI_RC_ERR_FAILED, LogTo::error, "%s() failed for InstanceID=%s, errorCode=%u", operation,
              call.key().c_str(), status);
}

// ---- The firmware minidump ----

CMPIUint32 GetFirmwareDump(MethodCall& call) {
    (void)call.key();
    std::uint64_t on_demand = uint64_arg(call, "OnDemand");
    Log::DebugPrint("%s: OnDemand=%u", kHandler, static_cast<unsigned>(on_demand));
    // Forgets the previous dump before the lookup and the naming below can fail, so that
    // GetFirmwareDumpBuffer is not left with an old path to serve.
    gMiniDump.path.clear();
    const pattern::TreeEntry port = find_port(call);
    const auto path = dump_file_path("nic_minidump", gMiniDumpFileNumber);
    if (!path) call.fail(CMPI_RC_ERR_NOT_FOUND, LogTo::error, "%s", kDumpFailed);
    gMiniDump.path = *path;
    const std::string if_name = pattern::nic_if_name(port);
    std::uint64_t size = 0;
    const MorixStatus status =
        MORIX_NicGetFirmwareDump(port.adapter, if_name.c_str(), gMiniDump.path.c_str(), &size, &on_demand);
    // Kept apart from api_failed, as this failure has another CMPI code and log level.
    if (status != 0) {
        call.out().setArg("ReturnCode", CmpiData(static_cast<CMPIUint32>(status)));
        call.fail(CMPI_RC_ERR_NOT_FOUND, LogTo::debug, "MORIX_NicGetFirmwareDump() failed for InstanceID=%s, errorCode=%u",
                  call.key().c_str(), status);
    }
    gMiniDump.next = 0;
    struct stat st {};
    // The size told to the client is that of the file, not the one the library returned, and a
    // reported success without a file fails here. lstat does not follow a symbolic link at that
    // name.
    if (::lstat(gMiniDump.path.c_str(), &st) != 0) call.fail(CMPI_RC_ERR_NOT_FOUND, LogTo::error, "%s", kDumpFailed);
    call.out().setArg("TotalImageBufferSize", CmpiData(static_cast<CMPIUint64>(st.st_size)));
    return 0;
}

// The requested chunk number and the record with the expected one both go to reply_chunk, whose
// result is the method's return value.
CMPIUint32 GetFirmwareDumpBuffer(MethodCall& call) {
    const std::uint32_t requested = read_dump_flags(call, kHandler, "gDumpFlags", gMiniDump.next);
    return fcport::reply_chunk(call, gMiniDump, requested, &kMiniDumpChunks);
}

// ---- The core dump ----

CMPIUint32 GetOstrafeCoreDump(MethodCall& call) {
    (void)call.key();
    const CMPIUint32 mode = uint32_arg(call, "DumpMode");
    Log::DebugPrint("%s: DumpMode=%u", kHandler, mode);
    if (MORIX_GetAdapterList() == nullptr) throw NoAnswer{};
    // Has to precede the clearing of the path and the reset of the block: while the state reads
    // running, the thread uses the block and writes the path, so a second request must leave both
    // alone.
    if (dump_state().load(std::memory_order_acquire) == kCoreDumpRunning)
        call.fail(CMPI_RC_ERR_FAILED, LogTo::debug, "Operation failed because, the system is in diag mode");
    gOstrafeCoreDump.path.clear();
    const pattern::TreeEntry port = find_port(call);
    GetOstrafeCoreDumpThreadArgs& block = gGetOstrafeCoreDumpThreadArgs;
    block = GetOstrafeCoreDumpThreadArgs{};
    // The zeroed block would read as status 0, a dump that ended well; this mark holds until the
    // start below.
    block.state = kCoreDumpNotRun;
    block.adapter = port.adapter;
    // string::copy writes no terminator. At most 127 characters are copied, so the last byte keeps
    // the zero from the reset above, and a longer name is cut.
    pattern::nic_if_name(port).copy(block.interface_name, sizeof block.interface_name - 1);
    block.dump_mode = mode;
    // Set before the thread starts. Set afterwards, it could overwrite the final status of a quick
    // dump, and the state would then read running for good.
    dump_state().store(kCoreDumpRunning, std::memory_order_release);
    if (!CreateGetOstrafeCoreDumpThread(call.broker())) {
        // No thread will store a status now, so the state is taken back; left at running, it would
        // block later requests.
        dump_state().store(kCoreDumpNotRun, std::memory_order_release);
        call.fail(CMPI_RC_ERR_NOT_FOUND, LogTo::debug, "MORIX_NicGetFirmwareDump() failed for InstanceID=%s",
                  call.key().c_str());
    }
    gOstrafeCoreDump.next = 0;
    // Means that the dump has started, not that it is done; the outcome comes from
    // GetOstrafeCoreDumpBuffer.
    return 0;
}

CMPIUint32 GetOstrafeCoreDumpBuffer(MethodCall& call) {
    // Loaded once, so the whole call acts on one value even if the thread ends meanwhile.
    const std::int32_t state = dump_state().load(std::memory_order_acquire);
    // The next-chunk number belongs to the thread's dump only once it ended.
    const std::uint32_t requested =
        read_dump_flags(call, kHandler, "gOstrafeCoreDumpFlags", state == kCoreDumpRunning ? 0 : gOstrafeCoreDump.next);
    // The client sees the state as unsigned: running, -2, arrives as 4294967294 and not run, -3,
    // as 4294967293.
    const auto status = static_cast<CMPIUint32>(state);
    if (state == kCoreDumpRunning) {
        call.out().setArg("MethodExecutionStatus", CmpiData(status));
        return 0;
    }
    fcport::reply_chunk(call, gOstrafeCoreDump, requested, &kCoreDumpChunks, status);
    // An empty path after the reply means no dump is left to fetch, so the state goes back to not
    // run and the old status is not reported again.
    if (gOstrafeCoreDump.path.empty()) dump_state().store(kCoreDumpNotRun, std::memory_order_release);
    return 0;
}

// ---- Statistics, DCBX, Wake-on-LAN, PXE and port VLAN ----

CMPIUint32 GetNICStats(MethodCall& call) {
    const pattern::TreeEntry port = find_port(call);
    const std::string if_name = pattern::nic_if_name(port);
    MORIX_STAT_ENTRY* list = nullptr;
    std::uint32_t count = 0;
    const MorixStatus status = MORIX_GetNICStatistics(port.adapter, if_name.c_str(), &list, &count);
    // Takes the list over before the status is checked, so it is freed even when api_failed
    // throws.
    fcport::LibraryBuffer<MORIX_STAT_ENTRY> held(list);
    if (status != 0) api_failed(call, "MORIX_GetNICStatistics", status);
    // A null list must not be indexed, whatever the count says; the client then gets two empty
    // arrays.
    if (list == nullptr) count = 0;
    Log::DebugPrint("****** Successfully got NIC statistics for NIC instance [%s]", call.key().c_str());
    Log::DebugPrint("****** uSize = %u", count);
    // The two arrays run in parallel: entry i of the values belongs to entry i of the names.
    CmpiArray names = call.broker().newArray(count, CMPI_string);
    CmpiArray values = call.broker().newArray(count, CMPI_uint64);
    for (std::uint32_t i = 0; i < count; ++i) {
        names.set(i, CmpiData(field_text(list[i].Name)));
        values.set(i, CmpiData(static_cast<CMPIUint64>(list[i].Value)));
    }
    call.out().setArg("StatsNames", CmpiData(names));
    call.out().setArg("StatsValues", CmpiData(values));
    Log::DebugPrint("****** Before MORIX_FreeMem");
    held.reset();
    Log::DebugPrint("****** After MORIX_FreeMem");
    return 0;
}

CMPIUint32 GetDCBXParams(MethodCall& call) {
    const pattern::TreeEntry port = find_port(call);
    const std::string if_name = pattern::nic_if_name(port);
    std::uint8_t* buffer = nullptr;
    std::uint32_t size = 0;
    const MorixStatus status = MORIX_GetNICDCBXParams(port.adapter, if_name.c_str(), &buffer, &size);
    const fcport::LibraryBuffer<std::uint8_t> held(buffer);
    // An empty answer is a failure even with status 0. ReturnCode is then 0, and the method's
    // return value of 2 shows the failure.
    if (status != 0 || size == 0 || buffer == nullptr) api_failed(call, "MORIX_GetNICDCBXParams", status);
    Log::DebugPrint("****** Successfully fetched DCBX Params for %s", call.key().c_str());
    Log::DebugPrint("uBufferSize = %u", size);
    Log::DebugPrint("%s: Saving the content to DcbxParamsBuffer buffer...", kHandler);
    call.set_bytes("DcbxParamsBuffer", std::span<const std::uint8_t>(buffer, size),
                   "Caught an exception while saving data to DcbxParamsBuffer!");
    return 0;
}

std::uint8_t read_force_non_cache(MethodCall& call) {
    const std::uint8_t force = flag_arg(call, "forceNonCache");
    Log::DebugPrint("%s: forceNonCache=%d", kHandler, force);
    return force;
}

// Like the getters and setters after it, takes its arguments first, then finds the port, then
// calls the library. Each step can throw, so out values are set only after success.
CMPIUint32 GetWOLConfigV2(MethodCall& call) {
    const std::uint8_t force = read_force_non_cache(call);
    const std::string if_name = pattern::nic_if_name(find_port(call));
    morix_wol_config config{};
    if (const MorixStatus status = MORIX_GetWOLConfigV2(if_name.c_str(), &config, force); status != 0)
        api_failed(call, "MORIX_GetWOLConfigV2", status);
    Log::DebugPrint("****** Successfully fetched WOL config for %s", call.key().c_str());
    Log::DebugPrint("Enabled = %d", config.WolEnabled);
    Log::DebugPrint("WakeUpEvents = %llu", static_cast<unsigned long long>(config.WolWakeUpEvents));
    call.out().setArg("Enabled", CmpiData(static_cast<CMPIUint8>(config.WolEnabled)));
    call.out().setArg("WakeUpEvents", CmpiData(static_cast<CMPIUint64>(config.WolWakeUpEvents)));
    return 0;
}

CMPIUint32 SetWOLConfigV2(MethodCall& call) {
    // Built from the two arguments alone, without reading the port, so a client that changes one
    // must also send the current value of the other.
    morix_wol_config config{};
    config.WolEnabled = flag_arg(call, "Enabled");
    Log::DebugPrint("%s: Enabled=%d", kHandler, config.WolEnabled);
    config.WolWakeUpEvents = uint64_arg(call, "WakeUpEvents");
    Log::DebugPrint("%s: WakeUpEvents=%llu", kHandler, static_cast<unsigned long long>(config.WolWakeUpEvents));
    const std::string if_name = pattern::nic_if_name(find_port(call));
    if (const MorixStatus status = MORIX_SetWOLConfig(if_name.c_str(), config); status != 0)
        api_failed(call, "MORIX_SetWOLConfigV2", status);
    Log::DebugPrint("****** Successfully set WOL config for %s", call.key().c_str());
    Log::DebugPrint("Enabled = %d", config.WolEnabled);
    Log::DebugPrint("WakeUpEvents = %llu", static_cast<unsigned long long>(config.WolWakeUpEvents));
    return 0;
}

CMPIUint32 GetPXEEnabled(MethodCall& call) {
    const std::uint8_t force = read_force_non_cache(call);
    const std::string if_name = pattern::nic_if_name(find_port(call));
    std::uint8_t enabled = 0;
    if (const MorixStatus status = MORIX_GetPXEEnabled(if_name.c_str(), &enabled, force); status != 0)
        api_failed(call, "MORIX_GetPXEEnabled", status);
    Log::DebugPrint("****** Successfully fetched WOL config for %s", call.key().c_str());
    Log::DebugPrint("Enabled = %d", enabled);
    call.out().setArg("Enabled", CmpiData(static_cast<CMPIUint8>(enabled)));
    return 0;
}

CMPIUint32 SetPXEEnabled(MethodCall& call) {
    const std::uint8_t enabled = flag_arg(call, "Enabled");
    Log::DebugPrint("%s: Enabled=%d", kHandler, enabled);
    const std::string if_name = pattern::nic_if_name(find_port(call));
    if (const MorixStatus status = MORIX_SetPXEEnabled(if_name.c_str(), enabled); status != 0)
        api_failed(call, "MORIX_SetPXEEnabled", status);
    Log::DebugPrint("****** Successfully set PXE Enabled for %s", call.key().c_str());
    Log::DebugPrint("Enabled = %d", enabled);
    return 0;
}

CMPIUint32 GetPortVLANIDV2(MethodCall& call) {
    const std::uint8_t force = read_force_non_cache(call);
    const std::string if_name = pattern::nic_if_name(find_port(call));
    std::uint32_t vlan = 0;
    if (const MorixStatus status = MORIX_GetPortVLANIDV2(if_name.c_str(), &vlan, force); status != 0)
        api_failed(call, "MORIX_GetPortVLANIDV2", status);
    Log::DebugPrint("****** Successfully fetched WOL config for %s", call.key().c_str());
    Log::DebugPrint("Enabled = %u", vlan);
    call.out().setArg("Enabled", CmpiData(static_cast<CMPIUint32>(vlan)));
    return 0;
}

CMPIUint32 SetPortVLANIDV2(MethodCall& call) {
    const CMPIUint32 vlan = uint32_arg(call, "VlanId");
    Log::DebugPrint("%s: VlanId=%u", kHandler, vlan);
    const std::uint8_t need_reset = flag_arg(call, "NeedReset");
    Log::DebugPrint("%s: NeedReset=%d", kHandler, need_reset);
    const std::string if_name = pattern::nic_if_name(find_port(call));
    if (const MorixStatus status = MORIX_SetPortVLANID_V2(if_name.c_str(), vlan, need_reset); status != 0)
        api_failed(call, "MORIX_SetPortVLANID_V2", status);
    Log::DebugPrint("****** Successfully set Port VLAN Id for %s", call.key().c_str());
    Log::DebugPrint("uVlanId = %u", vlan);
    Log::DebugPrint("bNeedReset = %u", need_reset);
    return 0;
}

// The twelve methods in the order names are tried: name, the tag of the
// selection line, the tag of the failure line (the core dumps' name the
// firmware dumps), body.
using L = fcport::Lookup;
// The count must grow with the rows; one too high would leave a row with no body to run.
const std::array<MethodRow, 12> kMethods{{
    {"GetFirmwareDump", "GET_FIRMWARE_DUMP", "GET_FIRMWARE_DUMP", L::none, GetFirmwareDump, kHandler},
    {"GetFirmwareDumpBuffer", "GET_FIRMWARE_DUMP_BUFFER", "GET_FIRMWARE_DUMP_BUFFER", L::none, GetFirmwareDumpBuffer,
     kHandler},
    {"GetOstrafeCoreDump", "GET_OSTRAFECORE_DUMP", "GET_FIRMWARE_DUMP", L::none, GetOstrafeCoreDump, kHandler},
    {"GetOstrafeCoreDumpBuffer", "GET_OSTRAFECORE_DUMP_BUFFER", "GET_FIRMWARE_DUMP_BUFFER", L::none,
     GetOstrafeCoreDumpBuffer, kHandler},
    {"GetNICStats", "GET_NIC_STATS", "GET_NIC_STATS", L::none, GetNICStats, kHandler},
    {"GetDCBXParams", "GET_DCBX_PARAMS", "GET_DCBX_PARAMS", L::none, GetDCBXParams, kHandler},
    {"GetWOLConfigV2", "GET_WOL_CONFIGV2", "GET_WOL_CONFIGV2", L::none, GetWOLConfigV2, kHandler},
    {"SetWOLConfigV2", "SET_WOL_CONFIGV2", "SET_WOL_CONFIGV2", L::none, SetWOLConfigV2, kHandler},
    {"GetPXEEnabled", "GET_PXE_ENABLED", "GET_PXE_ENABLED", L::none, GetPXEEnabled, kHandler},
    {"SetPXEEnabled", "SET_PXE_ENABLED", "SET_PXE_ENABLED", L::none, SetPXEEnabled, kHandler},
    {"GetPortVLANIDV2", "GET_PORT_VLANID", "GET_PORT_VLANID", L::none, GetPortVLANIDV2, kHandler},
    {"SetPortVLANIDV2", "SET_PORT_VLANID", "SET_PORT_VLANID", L::none, SetPortVLANIDV2, kHandler},
}};

}  // namespace

// The next dump's host path, after the working folder is checked to be
// the provider's own and a leftover file at the name removed: a dump
// operation that writes nothing then leaves no file to be served.
std::optional<std::string> dump_file_path(const char* stem, std::uint32_t& counter) {
    const auto folder = state::working_folder();
    if (!folder) return std::nullopt;
    char name[256];
    // The counter moves as the name is built, even if the clearing below fails: at 7 the name ends
    // in "nic_minidump7" and 8 comes next. An unusable folder returns before that.
    std::snprintf(name, sizeof name, "%s/%s%u", state::kWorkingFolder, stem, counter++);
    std::string path = brenik::paths::resolve(name);
    if (!state::clear_name_at(path)) return std::nullopt;
    return path;
}

// The next chunk number is only logged here, not compared with the requested one.
std::uint32_t read_dump_flags(fcport::MethodCall& call, const char* handler, const char* next_name,
                              std::uint32_t next) {
    (void)call.key();
    const std::uint32_t requested = call.required_as<CMPIUint32>("DumpFlags");
    Log::DebugPrint("%s: DumpFlags=%u", handler, requested);
    Log::DebugPrint("%s: %s=%u", handler, next_name, next);
    return requested;
}

// Has several ways out. A key that cannot be read returns its own status, and NoAnswer returns OK,
// both without a value in the result. Otherwise the status is OK and the result carries a number:
// the body's own, 2 when it threw a CmpiStatus, or 1 when no row has the name.
CmpiStatus serve_method(const char* handler, std::span<const fcport::MethodRow> table, const CmpiBroker& broker,
                        CmpiResult& result, const CmpiObjectPath& path, const char* method, const CmpiArgs& in,
                        CmpiArgs& out) {
    Log::DebugPrint("Entering %s", handler);
    // A string_view must not be built from a null pointer, so a missing name is replaced first.
    const std::string_view name = method == nullptr ? "" : method;
    CMPIUint32 answer = 1;
    for (const MethodRow& row : table) {
        if (!provider::equal_ignoring_case(name, row.name)) continue;
        Log::DebugPrint("%s: %s", handler, row.tag);
        MethodCall call(broker, path, in, out, row);
        try {
            answer = row.body(call);
        } catch (const KeyReadFailed& failed) {
            return failed.status;
        } catch (const NoAnswer&) {
            return CmpiStatus();
        } catch (const CmpiStatus& status) {
            Log::DebugPrint("%s %s exception: %s %s", handler, row.exception_tag,
                            GetCMPIErrorString(status.rc()).c_str(), status.msg().c_str());
            answer = 2;
        }
        break;
    }
    result.returnData(CmpiData(answer));
    result.returnDone();
    Log::DebugPrint("Exiting  %s", handler);
    return CmpiStatus();
}

bool core_dump_running() { return dump_state().load(std::memory_order_acquire) == kCoreDumpRunning; }

// Call it only when no dump thread is active: it clears the path such a thread writes and drops
// the thread's id without joining it. The state word is left as it is.
void reset_method_state() {
    gMiniDump.forget();
    gMiniDumpFileNumber = 0;
    gOstrafeCoreDump.forget();
    gCoreDumpThread.reset();
}

}  // namespace provider::nic

using namespace provider::nic;

bool CreateGetOstrafeCoreDumpThread(const CmpiBroker&) {
    Brenik_Adapter_Provider* provider = g_Brenik_Adapter_Provider.load();
    bool started = false;
    // Without a provider there is no registry to start a thread in; the caller then takes the
    // state back.
    if (provider != nullptr) {
        // The last dump's thread has stored its status: it ends at once.
        if (gCoreDumpThread) (void)provider->threads().join(*gCoreDumpThread);
        // The thread gets no argument and reads the global block, which must be filled in before
        // this call.
        const auto thread = provider->threads().start(
            "nic-coredump", [] { StartGetOstrafeCoreDump(nullptr); }, [] {});
        // Also stored after a failed start, as an empty id, so the next request has nothing to
        // join.
        gCoreDumpThread = thread.id;
        started = thread.id.has_value();
    }
    Brenik_NIC_Utils::DebugPrint(started ? "pthread_create OK." : "pthread_create FAILED.");
    return started;
}

void* StartGetOstrafeCoreDump(void*) {
    GetOstrafeCoreDumpThreadArgs& block = gGetOstrafeCoreDumpThreadArgs;
    // The block is used without a lock, which works because requests leave it alone while the
    // state reads running.
    const MorixStatus status =
        MORIX_NicGetOstrafeCoreDump(block.adapter, block.interface_name, block.dump_file_path, block.dump_mode);
    // Forces an end to the text the library wrote, so the assignment below cannot read past the
    // array.
    block.dump_file_path[sizeof block.dump_file_path - 1] = '\0';
    gOstrafeCoreDump.path = block.dump_file_path;
    // Must be the last step. Once the state no longer reads running, requests may read the path
    // and reset the block, so nothing shared may be touched after it.
    dump_state().store(static_cast<std::int32_t>(status), std::memory_order_release);
    return nullptr;
}

CmpiStatus invokeMethod_NICEthernetPort(const CmpiBroker& broker, const CmpiContext&, CmpiResult& result,
                                        const CmpiObjectPath& path, const char* method, const CmpiArgs& in,
                                        CmpiArgs& out) {
    return serve_method(kHandler, kMethods, broker, result, path, method, in, out);
}
