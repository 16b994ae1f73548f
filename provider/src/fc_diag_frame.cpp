/*
 * Carries what the diagnostic test classes share: method dispatch through rows, the one instance a
 * class shows, and the start of a test thread. serve_diag_method picks a row by name, and run_row
 * takes the call through its checks before it hands each matching port to the row's action.
 * g_bInDiagMode links the parts: start_test_thread raises it, the thread lowers it after the test,
 * and the rows' rules read it to admit or refuse a call. Refusals are logged and thrown by fail,
 * so code after a check can rely on it.
 */
#include "fc_diag_frame.h"

#include "class_handlers.h"
#include "fc_port_list.h"
#include "flash_methods.h"
#include "polling.h"
#include "provider_log.h"
#include "provider_object.h"
#include "morix/morix_api.h"

#include <algorithm>
#include <cstring>

namespace provider::diag {
namespace {

using Log = Brenik_NIC_Utils;

// The method's answers to the client. A third value, 1, is given by serve_diag_method when no row
// has the method's name.
constexpr CMPIUint32 kDone = 0;
constexpr CMPIUint32 kFailed = 2;

// Only a missing argument is refused here. One that is present but not a text reads as an empty
// string and goes on to the port lookup.
std::string required_text(const char* handler, const CmpiArgs& in, const char* name) {
    const auto value = adapters::optional_arg(in, name);
    if (!value) fail(handler, CMPI_RC_ERR_INVALID_PARAMETER, "Missing required argument [" + std::string(name) + "]!");
    return value->type() == CMPI_string || value->type() == CMPI_chars ? value->get<std::string>() : std::string();
}

// The length is bounded by the array's size, because an InstanceID that fills the array has no
// terminator.
std::string port_text(const FCPortListEntry& entry) {
    return std::string(entry.InstanceID.data(), ::strnlen(entry.InstanceID.data(), entry.InstanceID.size()));
}

// The checks have a fixed order and the first failure decides the answer: port argument, other
// arguments, diag mode, the instance's key, then the port and its validity.
CMPIUint32 run_row(const char* handler, const char* class_name, const CmpiObjectPath& path, const CmpiArgs& in,
                   const DiagMethodRow& row) {
    Log::DebugPrint("%s: %s", handler, row.tag);
    Log::DebugPrint("%s: Getting serial number from InstanceID", handler);
    const std::string key = adapters::read_method_key(handler, path);
    // Only noted here and judged after the arguments and the mode. A call with both a wrong key
    // and a missing argument is therefore told about the argument.
    const bool own_instance = equal_ignoring_case(key, class_name);
    // Shared with the lambda by reference, so a failed action can replace the default 2 before the
    // exception leaves.
    CMPIUint32 failure_value = kFailed;
    return adapters::run_method(handler, row.tag, failure_value, [&]() -> CMPIUint32 {
        const std::string port = required_text(handler, in, "FCPort_InstanceID");
        for (std::size_t i = 0; i < row.required.size(); ++i) {
            const char* name = row.required[i];
            // Only the name in the log varies, not the client's error. With four names and the
            // second missing, i is 1 and the row's other handler name is logged, if it has one.
            const char* logged = i > 0 && row.later_arguments_handler ? row.later_arguments_handler : handler;
            if (!adapters::optional_arg(in, name))
                fail(logged, CMPI_RC_ERR_INVALID_PARAMETER, "Missing required argument [" + std::string(name) + "]!");
        }
        // Read once, so that both rules below judge the same value even if a test thread ends in
        // between.
        const bool running = g_bInDiagMode.load();
        if (row.rule == DiagModeRule::refuse_while_running && running)
            fail(handler, CMPI_RC_ERR_FAILED, "Operation failed because, the system is in diag mode");
        if (row.rule == DiagModeRule::only_while_running && !running)
            fail(handler, CMPI_RC_ERR_FAILED, "Operation failed because, the system is NOT in diag mode");
        // The row's callback must come first because fail does not return. Refusals for arguments
        // or diag mode go straight to fail, so on_refusal does not hear of them.
        const auto refuse = [&](FrameRefusal refusal, CMPIrc code, const std::string& message) {
            if (row.on_refusal) row.on_refusal(refusal);
            fail(handler, code, message);
        };
        if (!own_instance)
            refuse(FrameRefusal::other_instance, CMPI_RC_ERR_NOT_FOUND, "No matching instance found, KeyValue=" + key + "!");
        bool matched = false;
        // The walk goes on after a match unless the row asks for the first only, so entries
        // sharing an InstanceID are each acted on. A throw ends it at once, leaving later matches
        // untouched.
        for (FCPortListEntry& entry : g_FCPortList) {
            if (!equal_ignoring_case(port_text(entry), port)) continue;
            matched = true;
            // Must precede the action, which may start a run from the arguments stored here. It
            // also precedes the validity test, so an invalid entry still has the arguments stored
            // before it is refused.
            if (row.on_match) row.on_match(in);
            if (entry.Valid == 0)
                refuse(FrameRefusal::entry_invalid, CMPI_RC_ERR_FAILED,
                       "Found a device that has the same Key value but the entry is invalid!");
            if (!row.action(entry.pDevice)) {
                // Asked only after the action failed, so the value can depend on what the action
                // found.
                if (row.failure_value) failure_value = row.failure_value();
                fail(handler, CMPI_RC_ERR_FAILED, row.failure_text);
            }
            Log::DebugPrint("****** %s completed successfully", row.success_name ? row.success_name : row.name);
            if (row.first_match_only) break;
        }
        if (!matched)
            refuse(FrameRefusal::no_such_port, CMPI_RC_ERR_NOT_FOUND, "No matching instance found, KeyValue=" + port + "!");
        return kDone;
    });
}

CmpiInstance single_instance(const char* class_name, const CmpiBroker& broker, const char* name_space,
                             const char** properties, const FillInstance& fill) {
    CmpiObjectPath path = broker.newObjectPath(name_space, class_name);
    path.setKey("InstanceID", class_name);
    CmpiInstance instance = broker.newInstance(path);
    static const char* keys[] = {"InstanceID", nullptr};
    // Set ahead of the properties, so that fill can set everything it has and leave the selection
    // to the filter.
    if (properties != nullptr) instance.setPropertyFilter(properties, keys);
    instance.setProperty("InstanceID", class_name);
    fill(instance);
    return instance;
}

}  // namespace

// The values go by position, so the member order of DiagMethodRow matters here and in the two
// functions below.
DiagMethodRow reset_method(DiagAction action) {
    return {"ResetToDefaultSettings", "RESET_TO_DEFAULT_SETTINGS", {}, DiagModeRule::refuse_while_running, {},
            std::move(action), "Failed to restore default settings", {}};
}
DiagMethodRow abort_method(DiagAction action) {
    return {"AbortTest", "ABORT_DIAG_TEST", {}, DiagModeRule::only_while_running, {}, std::move(action),
            "Failed to abort diag test", {}};
}
// The row keeps only a span, so the array of names must outlive it. The port argument is checked
// for every row and need not be listed.
DiagMethodRow run_method(DiagAction action, std::span<const char* const> required,
                         std::function<void(const CmpiArgs& in)> on_match) {
    return {"RunDiagTest", "RUN_DIAG_TEST", required, DiagModeRule::refuse_while_running, std::move(on_match),
            std::move(action), "Failed to run diag test", {}};
}

// Does not return. Callers depend on this and carry on below a check as if it had passed.
void fail(const char* handler, CMPIrc code, const std::string& message) {
    Log::LogError("%s: Error: %s", handler, message.c_str());
    throw CmpiStatus(code, message);
}

CmpiStatus serve_diag_method(const char* handler, const char* class_name, const CmpiObjectPath& path,
                             const char* method, const CmpiArgs& in, std::span<const DiagMethodRow> rows,
                             CmpiResult& result) {
    Log::DebugPrint("Entering %s", handler);
    // A null method name becomes an empty one, since a string_view cannot be built from a null
    // pointer.
    const std::string_view name = method == nullptr ? "" : method;
    // Stays 1 when no row matches: an unknown method is answered with data and an OK status, not
    // with an error.
    CMPIUint32 answer = 1;
    try {
        for (const DiagMethodRow& row : rows)
            if (equal_ignoring_case(name, row.name)) {
                answer = run_row(handler, class_name, path, in, row);
                break;
            }
    } catch (const adapters::KeyReadFailed& failed) {
        // Only a failed key read turns into a returned status, and then no data is sent. Other
        // exceptions, such as those from fail, are not caught here.
        return failed.status;
    }
    result.returnData(CmpiData(answer));
    result.returnDone();
    Log::DebugPrint("Exiting  %s", handler);
    return CmpiStatus();
}

CmpiStatus single_names(const char* class_name, const CmpiBroker& broker, CmpiResult& result,
                        const CmpiObjectPath& path) {
    const std::string name_space = path.getNameSpace();
    CmpiObjectPath own = broker.newObjectPath(name_space.c_str(), class_name);
    own.setKey("InstanceID", class_name);
    result.returnData(own);
    return CmpiStatus();
}

CmpiStatus single_instances(const char* class_name, const CmpiBroker& broker, CmpiResult& result,
                            const CmpiObjectPath& path, const char** properties, const FillInstance& fill) {
    const std::string name_space = path.getNameSpace();
    result.returnData(single_instance(class_name, broker, name_space.c_str(), properties, fill));
    return CmpiStatus();
}

CmpiStatus single_get(const char* class_name, const CmpiBroker& broker, CmpiResult& result,
                      const CmpiObjectPath& path, const char** properties, const FillInstance& fill,
                      const char* handler) {
    CmpiStatus failed;
    const auto key = read_string_key(path, "InstanceID", failed);
    // The key can be absent while the status still says OK. Not-found is thrown in that case, so a
    // missing key does not surface as success.
    if (!key) throw failed.rc() != CMPI_RC_OK ? failed : CmpiStatus(CMPI_RC_ERR_NOT_FOUND, "");
    if (!equal_ignoring_case(*key, class_name)) {
        if (handler != nullptr)
            Log::LogError("%s: Error no matching instance found, KeyValue=%s!", handler, key->c_str());
        else
            Log::LogError("getInstance %s: Error no matching instance found, KeyValue=%s!", class_name, key->c_str());
        throw CmpiStatus(CMPI_RC_ERR_NOT_FOUND, *key);
    }
    const std::string name_space = path.getNameSpace();
    result.returnData(single_instance(class_name, broker, name_space.c_str(), properties, fill));
    return CmpiStatus();
}

// Overwrites only what the property supplies, so the caller's bytes act as defaults. An array of 2
// read into 8 bytes leaves the last 6 alone, an array of 10 is cut to 8, and a null element leaves
// its byte as it was.
void read_byte_array(const CmpiInstance& instance, const char* name, std::span<std::uint8_t> bytes) {
    const CmpiData data = instance.getProperty(name);
    if (data.isNull() || !data.isArray()) return;
    const CmpiArray array = data.get<CmpiArray>();
    const std::size_t count = std::min<std::size_t>(array.size(), bytes.size());
    for (std::size_t i = 0; i < count; ++i) {
        const CmpiData element = array.at(static_cast<CMPICount>(i));
        if (!element.isNull()) bytes[i] = element.get<CMPIUint8>();
    }
}

void request_abort(MORIX_SDMDevice* device) { MORIX_AbortDiagTest(device, 1); }

bool start_test_thread(const char* name, MORIX_SDMDevice* device, std::function<void()> body,
                       std::optional<std::uint64_t>& last) {
    Brenik_Adapter_Provider* provider = g_Brenik_Adapter_Provider.load();
    bool started = false;
    // Threads belong to the provider object. Without one the result is false, and both the flag
    // and `last` stay as they were.
    if (provider != nullptr) {
        if (last) {
            // The previous thread is joined before its id is given up, which waits for it if it
            // has not quite ended.
            provider->threads().join(*last);
            last.reset();
        }
        // Raised before the thread exists. A short test could end before start returns, and
        // raising the flag afterwards would undo the thread's own reset and leave diag mode on.
        g_bInDiagMode.store(true);
        const auto thread = provider->threads().start(
            name,
            [body = std::move(body)] {
                // The flag drops only after the body returns, so a new run is not admitted until
                // this one has stored its result.
                body();
                g_bInDiagMode.store(false);
            },
            [device] { MORIX_AbortDiagTest(device, 1); });
        last = thread.id;
        started = thread.id.has_value();
        // No thread will lower the flag in this case, so it is done here; otherwise later runs and
        // resets would be refused.
        if (!started) g_bInDiagMode.store(false);
    }
    Log::DebugPrint(started ? "pthread_create OK." : "pthread_create FAILED.");
    return started;
}

}  // namespace provider::diag
