/*
 * Runs a CT command test from one FC port and shows it to CIM clients as a single instance. An
 * invocation goes through the shared method frame, which finds the method and the port, has the
 * arguments stored and then starts the run. The run has a thread of its own and spends its time in
 * one blocking unified API call. Parameters and result live in one global object, so the instance
 * shows the latest run whichever port it used. Parameters must be stored before RunDiag, because
 * the thread takes its copy when it begins.
 */
#include "fc_ct_test.h"

#include "fc_diag_frame.h"
#include "provider_log.h"
#include "morix/morix_api.h"

#include <array>

BrenikFC_Port_CTCommand_Diag gFC_Port_CTCommand_Diag;

namespace {

using Log = Brenik_NIC_Utils;
using provider::diag::DiagMethodRow;

// Serves both as the class name and as the InstanceID value of the one instance, so changing it
// also changes the key that clients must send.
constexpr const char* kClass = "BrenikFC_Port_CTCommand_Diag";
constexpr const char* kHandler = "invokeMethod_FC_Port_CTCommand_Diag";
constexpr std::size_t kMessageSize = 1024;

// The Status values written here: the first two at the end of a run, the last when no thread
// starts. They must agree with the list at CTCommandTestResult::Status.
constexpr std::uint32_t kPassed = 2;
constexpr std::uint32_t kFailed = 3;
constexpr std::uint32_t kNoThread = 4;

// Works from copies, so no reference into the shared state is held while the broker is called. The
// two copies are taken one after the other, each under the guard by itself.
void fill(CmpiInstance& instance) {
    const _CTCommandTestParameter parameters = gFC_Port_CTCommand_Diag.parameters();
    const CTCommandTestResult result = gFC_Port_CTCommand_Diag.result();
    instance.setProperty("FCPortInstanceID", parameters.FCPortInstanceID);
    instance.setProperty("TargetWWPN", parameters.TargetWWPN);
    instance.setProperty("iStopOnError", CMPISint32{parameters.iStopOnError});
    instance.setProperty("CTDiagType", CMPISint32{parameters.CTDiagType});
    instance.setProperty("iIteration", CMPISint32{parameters.iIteration});
    instance.setProperty("Status", static_cast<CMPISint32>(result.Status));
    instance.setProperty("acTestMessage", result.acTestMessage);
    instance.setProperty("iResult", CMPISint32{result.iResult});
    instance.setProperty("uElapsedTime", CMPIUint32{result.uElapsedTime});
}

// The run's arguments, each of exactly its CIM type.
_CTCommandTestParameter read_parameters(const CmpiArgs& in) {
    _CTCommandTestParameter parameters;
    // The frame has already found all five arguments present, this one in its port lookup and the
    // other four through kRunArguments, so presence is not tested again.
    parameters.FCPortInstanceID = in.getArg("FCPort_InstanceID").get<std::string>();
    parameters.TargetWWPN = in.getArg("TargetWWPN").get<std::string>();
    parameters.iStopOnError = in.getArg("iStopOnError").get<CMPISint32>();
    parameters.CTDiagType = in.getArg("CTDiagType").get<CMPISint32>();
    parameters.iIteration = in.getArg("iIteration").get<CMPISint32>();
    Log::DebugPrint("%s: TargetWWPN=%s", kHandler, parameters.TargetWWPN.c_str());
    Log::DebugPrint("%s: iStopOnError=%d, CTDiagType=%d, iIteration=%d", kHandler, parameters.iStopOnError,
                    parameters.CTDiagType, parameters.iIteration);
    return parameters;
}

}  // namespace

// The device is unused because the settings belong to the shared object, not to a port. The result
// is always true, so the frame's failure text for this row does not come up.
bool BrenikFC_Port_CTCommand_Diag::ResetToDefaultSettings(MORIX_SDMDevice*) {
    state_.reset();
    return true;
}

// True even when no thread starts: the method call then still answers 0, and the client learns of
// the failure from Status.
bool BrenikFC_Port_CTCommand_Diag::RunDiag(MORIX_SDMDevice* device) {
    if (!CreateCTCommandThreadTest(device)) state_.set_status(kNoThread);
    return true;
}

bool BrenikFC_Port_CTCommand_Diag::CreateCTCommandThreadTest(MORIX_SDMDevice* device) {
    // The thread keeps the raw device pointer, which comes from the port list entry, so the device
    // must stay usable until the run ends.
    return state_.start("bk-fc-ct", device, [this, device] { StartAdapterDiagnosticsCTCommandTest(device); });
}

bool BrenikFC_Port_CTCommand_Diag::AbortTest(MORIX_SDMDevice* device) {
    state_.abort(device);
    return true;
}

// The thread's body. Between begin and finish it works on local data alone, so the instance can be
// read while the API call blocks.
int BrenikFC_Port_CTCommand_Diag::StartAdapterDiagnosticsCTCommandTest(MORIX_SDMDevice* device) {
    std::array<char, kMessageSize> message{};
    // The call writes the elapsed time only when the run passes.
    std::uint32_t elapsed = state_.result().uElapsedTime;
    const _CTCommandTestParameter local = state_.begin();
    const MorixStatus rc = MORIX_DiagnosticsCTCommand(device, local.TargetWWPN.c_str(), local.iIteration,
                                                      local.iStopOnError, &elapsed, message.data(),
                                                      static_cast<std::int32_t>(message.size()), local.CTDiagType);
    // Forces a terminator whatever the call wrote, since the buffer is read as a C string below. A
    // text filling all 1024 bytes loses its last character.
    message.back() = '\0';
    Log::DebugPrint("MORIX_DiagnosticsCTCommand returned status = %u\n", static_cast<unsigned>(rc));
    state_.finish([&](CTCommandTestResult& result, bool aborted) {
        // A failing run writes back the value read at the start: after a pass that stored 1200, a
        // failed run still shows 1200.
        result.uElapsedTime = elapsed;
        result.acTestMessage = message.data();
        result.iResult = static_cast<std::int32_t>(rc);
        // An aborted run keeps the Status it already has, though its message, time and return code
        // are stored. Otherwise only 0 passes: rc 0 gives 2, rc 5 gives 3.
        if (!aborted) result.Status = rc != 0 ? kFailed : kPassed;
        Log::DebugPrint("MORIX_DiagnosticsCTCommand: gFC_Port_CTCommand_Diag.mTestResult.Status = %u\n",
                        static_cast<unsigned>(result.Status));
    });
    return 0;
}

void BrenikFC_Port_CTCommand_Diag::set_parameters(_CTCommandTestParameter parameters) {
    state_.set_parameters(std::move(parameters));
}
_CTCommandTestParameter BrenikFC_Port_CTCommand_Diag::parameters() const { return state_.parameters(); }
CTCommandTestResult BrenikFC_Port_CTCommand_Diag::result() const { return state_.result(); }

CmpiStatus enumInstanceNames_FC_Port_CTCommand_Diag(const CmpiBroker& broker, const CmpiContext&, CmpiResult& result,
                                                    const CmpiObjectPath& path) {
    return provider::diag::single_names(kClass, broker, result, path);
}
CmpiStatus enumInstances_FC_Port_CTCommand_Diag(const CmpiBroker& broker, const CmpiContext&, CmpiResult& result,
                                                const CmpiObjectPath& path, const char** properties) {
    return provider::diag::single_instances(kClass, broker, result, path, properties, fill);
}
CmpiStatus getInstance_FC_Port_CTCommand_Diag(const CmpiBroker& broker, const CmpiContext&, CmpiResult& result,
                                              const CmpiObjectPath& path, const char** properties, bool) {
    return provider::diag::single_get(kClass, broker, result, path, properties, fill);
}

CmpiStatus invokeMethod_FC_Port_CTCommand_Diag(const CmpiBroker&, const CmpiContext&, CmpiResult& result,
                                               const CmpiObjectPath& path, const char* method, const CmpiArgs& in,
                                               CmpiArgs&) {
    BrenikFC_Port_CTCommand_Diag& test = gFC_Port_CTCommand_Diag;
    // The order matters: the frame reports the first missing name, and only names after position 0
    // are logged under the other handler set below.
    static constexpr std::array<const char*, 4> kRunArguments{"TargetWWPN", "iStopOnError", "CTDiagType",
                                                              "iIteration"};
    // The run row must stay at index 2, which is addressed by number below. Its argument callback
    // runs before its action, so the new parameters are in place when the thread starts.
    DiagMethodRow rows[] = {
        provider::diag::reset_method([&](MORIX_SDMDevice* device) { return test.ResetToDefaultSettings(device); }),
        provider::diag::abort_method([&](MORIX_SDMDevice* device) { return test.AbortTest(device); }),
        provider::diag::run_method([&](MORIX_SDMDevice* device) { return test.RunDiag(device); }, kRunArguments,
                                   [&](const CmpiArgs& args) { test.set_parameters(read_parameters(args)); }),
    };
    // The numbers' refusals are logged under the FC port methods' name.
    rows[2].later_arguments_handler = "invokeMethod_FCPort";
    return provider::diag::serve_diag_method(kHandler, kClass, path, method, in, rows, result);
}
