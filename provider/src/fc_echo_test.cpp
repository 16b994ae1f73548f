/*
 * Runs the echo test for remote clients: a method call stores the arguments and starts a thread,
 * and instance reads show what that thread has left behind. The request side and the thread meet
 * only in state_, which hands out copies of the parameters and the result and takes the outcome
 * back through a callback. A run goes from invokeMethod through set_parameters, RunDiagTest and
 * CreateFCEchoThreadTest to StartAdapterDiagnosticsFCEchoTest, which calls the unified API and
 * records its answer. Parameters must be stored before the thread starts, because the run works on
 * the copy it takes at its beginning.
 */
#include "fc_echo_test.h"

#include "fc_diag_frame.h"
#include "provider_log.h"
#include "morix/morix_api.h"

#include "brenik/timeseam.h"

#include <array>
#include <cstdlib>
#include <unistd.h>

// One object serves the whole class, whichever port a call names, so the instance shows one set of
// parameters and one result rather than a set per port.
BrenikFC_Port_FCEcho_DiagTest gFC_Port_FCEcho_DiagTest;

namespace {

using Log = Brenik_NIC_Utils;
using provider::diag::DiagMethodRow;

constexpr const char* kClass = "BrenikFC_Port_FCEcho_DiagTest";
constexpr const char* kHandler = "invokeMethod_FC_Port_FCEcho_DiagTest";

// Status values written directly here. kCompleted is only provisional: when the API call succeeds
// without an abort, copy_record puts the record's own status word over it.
constexpr std::uint32_t kCompleted = 2;
constexpr std::uint32_t kFailed = 3;
constexpr std::uint32_t kNoThread = 4;

// Parameters and result are two separate copies, each taken on its own. A call that changes the
// state between them can therefore show new parameters beside an older result, though neither copy
// changes while the properties are being set.
void fill(CmpiInstance& instance) {
    const _FCEchoTestParameter parameters = gFC_Port_FCEcho_DiagTest.parameters();
    const FCEchoTestResult result = gFC_Port_FCEcho_DiagTest.result();
    instance.setProperty("FCPortInstanceID", parameters.FCPortInstanceID);
    instance.setProperty("TargetWWPN", parameters.TargetWWPN);
    instance.setProperty("iStopOnError", CMPIUint32{parameters.iStopOnError});
    instance.setProperty("iAddressType", CMPIUint16{parameters.iAddressType});
    instance.setProperty("iIteration", CMPIUint32{parameters.iIteration});
    instance.setProperty("FrameSent", CMPIUint32{result.FrameSent});
    instance.setProperty("FrameReceived", CMPIUint32{result.FrameReceived});
    instance.setProperty("ResponseLength", CMPIUint32{result.ResponseLength});
    instance.setProperty("ElsEchoTestStatus", CMPISint32{result.EchoTestStatus});
    instance.setProperty("ElsEchoTestMessage", result.EchoTestMessage);
    instance.setProperty("uElapsedTime", CMPIUint32{result.ElapsedTime});
    // Status is held unsigned but shown signed, which needs the explicit cast: braces, as used for
    // the neighbouring properties, do not allow that narrowing.
    instance.setProperty("Status", static_cast<CMPISint32>(result.Status));
    instance.setProperty("ReturnCode", CMPIUint32{result.ReturnCode});
}

// The run's arguments, each of exactly its CIM type.
_FCEchoTestParameter read_parameters(const CmpiArgs& in) {
    // The numbers arrive signed and are stored unsigned, with no range check. An iIteration of -1
    // is stored as 4294967295, appears so in the instance, and becomes -1 again when the run casts
    // it back for the API. An iAddressType of -1 is stored as 65535.
    _FCEchoTestParameter parameters;
    parameters.FCPortInstanceID = in.getArg("FCPort_InstanceID").get<std::string>();
    parameters.TargetWWPN = in.getArg("TargetWWPN").get<std::string>();
    parameters.iStopOnError = static_cast<std::uint32_t>(in.getArg("iStopOnError").get<CMPISint32>());
    parameters.iAddressType = static_cast<std::uint16_t>(in.getArg("iAddressType").get<CMPISint16>());
    parameters.iIteration = static_cast<std::uint32_t>(in.getArg("iIteration").get<CMPISint32>());
    Log::DebugPrint("%s: TargetWWPN=%s", kHandler, parameters.TargetWWPN.c_str());
    Log::DebugPrint("%s: iStopOnError=%u, iAddressType=%u, iIteration=%u", kHandler, parameters.iStopOnError,
                    unsigned{parameters.iAddressType}, parameters.iIteration);
    return parameters;
}

// A passed call's record into the result; Status takes the record's status
// word (0 for a run that passed), unless the run was aborted.
void copy_record(const MORIX_ElsEchoTestResult& record, bool aborted, FCEchoTestResult& result) {
    // On an abort the Status already in the result stays, while the counters, message and times
    // below are still taken over, so an aborted run can show how far it got.
    if (!aborted) result.Status = record.Status;
    result.ElapsedTime = record.ElapsedTime;
    result.FrameSent = record.FrameSent;
    result.FrameReceived = record.FrameReceived;
    result.ResponseLength = record.ResponseLength;
    result.EchoTestStatus = record.ElsEchoTestStatus;
    result.EchoTestMessage = field_text(record.ElsEchoTestMessage);
    result.ReturnCode = record.ReturnCode;
    Log::DebugPrint("StartAdapterDiagnosticsFCEchoTest: FrameSent=%u FrameReceived=%u ResponseLength=%u "
                    "ElsEchoTestStatus=%d ElsEchoTestMessage=%s ReturnCode=%u ElapsedTime=%u",
                    result.FrameSent, result.FrameReceived, result.ResponseLength, result.EchoTestStatus,
                    result.EchoTestMessage.c_str(), result.ReturnCode, result.ElapsedTime);
}

}  // namespace

bool BrenikFC_Port_FCEcho_DiagTest::ResetToDefaultSettings(MORIX_SDMDevice*) {
    // ElapsedTime is the one field this callback carries from the old result into the fresh one,
    // so the last run's duration stays visible after a reset.
    state_.reset([](const FCEchoTestResult& old, FCEchoTestResult& fresh) { fresh.ElapsedTime = old.ElapsedTime; });
    return true;
}

bool BrenikFC_Port_FCEcho_DiagTest::RunDiagTest(MORIX_SDMDevice* device) {
    // The return value is true even without a thread, so a caller learns of that failure from
    // Status and not from the method's success.
    if (!CreateFCEchoThreadTest(device)) state_.set_status(kNoThread);
    return true;
}

bool BrenikFC_Port_FCEcho_DiagTest::CreateFCEchoThreadTest(MORIX_SDMDevice* device) {
    // The lambda keeps the bare device pointer and uses it on the new thread after this call has
    // returned, so the device record has to stay valid for as long as the run needs it. The int
    // returned by the test function is dropped; the outcome travels through state_.
    return state_.start("bk-fc-echo", device, [this, device] { StartAdapterDiagnosticsFCEchoTest(device); });
}

bool BrenikFC_Port_FCEcho_DiagTest::AbortTest(MORIX_SDMDevice* device) {
    state_.abort(device);
    return true;
}

void BrenikFC_Port_FCEcho_DiagTest::GenerateRandomPattern(std::span<std::uint32_t, 8> pattern) {
    const std::time_t seconds = brenik::timeseam::now();
    std::srand(static_cast<unsigned>(seconds) + static_cast<unsigned>(::getpid()));
    for (std::uint32_t& word : pattern) {
        const auto a = static_cast<std::uint32_t>(std::rand());
        const auto b = static_cast<std::uint32_t>(std::rand());
        word = b % ((a & 0xFFu) + 1);
    }
}

int BrenikFC_Port_FCEcho_DiagTest::StartAdapterDiagnosticsFCEchoTest(MORIX_SDMDevice* device) {
    // The run works on this private copy, so a set_parameters during a long echo run does not
    // alter the values already handed to the API.
    const _FCEchoTestParameter local = state_.begin();
    // Zeroed first, so that any field the API leaves unwritten reads as 0 instead of stack
    // contents.
    MORIX_ElsEchoTestResult record{};
    Log::DebugPrint("StartAdapterDiagnosticsFCEchoTest: VALUE SENT TO MORIX param.TargetWWPN = %s iIteration=%u "
                    "iStopOnError=%u iAddressType=%u",
                    local.TargetWWPN.c_str(), local.iIteration, local.iStopOnError, unsigned{local.iAddressType});
    // This call blocks for the length of the run, which is why it sits on its own thread and
    // outside the state_ callbacks. The address goes in as a C string borrowed from local, which
    // lives until the function ends.
    const MorixStatus rc =
        MORIX_DiagnosticsEchoElsTest(device, local.TargetWWPN.c_str(), static_cast<std::int32_t>(local.iIteration),
                                     local.iStopOnError, local.iAddressType, &record);
    Log::DebugPrint("MORIX_DiagnosticsFCEchoTest returned status = %u\n", static_cast<unsigned>(rc));
    // The order inside the callback matters: the provisional 2 or 3 is set first, then copy_record
    // may replace it. With rc 0, no abort and a record status of 0, Status goes to 2 and ends at
    // 0. With a nonzero rc it ends at 3 and the record is ignored, so the other result fields are
    // not touched here. After an abort neither step writes Status.
    state_.finish([&](FCEchoTestResult& result, bool aborted) {
        if (!aborted) result.Status = rc != 0 ? kFailed : kCompleted;
        if (rc == 0)
            copy_record(record, aborted, result);
        else
            Log::DebugPrint("StartAdapterDiagnosticsFCEchoTest: MORIX_DiagnosticsEchoElsTest returns failed");
        Log::DebugPrint("StartAdapterDiagnosticsFCEchoTest: Status = %u", result.Status);
    });
    return 0;
}

void BrenikFC_Port_FCEcho_DiagTest::set_parameters(_FCEchoTestParameter parameters) {
    // Taken by value and moved on, so the two strings are not copied a second time.
    state_.set_parameters(std::move(parameters));
}
_FCEchoTestParameter BrenikFC_Port_FCEcho_DiagTest::parameters() const { return state_.parameters(); }
FCEchoTestResult BrenikFC_Port_FCEcho_DiagTest::result() const { return state_.result(); }

CmpiStatus enumInstanceNames_FC_Port_FCEcho_DiagTest(const CmpiBroker& broker, const CmpiContext&, CmpiResult& result,
                                                     const CmpiObjectPath& path) {
    return provider::diag::single_names(kClass, broker, result, path);
}
CmpiStatus enumInstances_FC_Port_FCEcho_DiagTest(const CmpiBroker& broker, const CmpiContext&, CmpiResult& result,
                                                 const CmpiObjectPath& path, const char** properties) {
    // fill is passed as a plain function, since the echo properties are all scalars or strings and
    // need no broker to build arrays.
    return provider::diag::single_instances(kClass, broker, result, path, properties, fill);
}
CmpiStatus getInstance_FC_Port_FCEcho_DiagTest(const CmpiBroker& broker, const CmpiContext&, CmpiResult& result,
                                               const CmpiObjectPath& path, const char** properties, bool) {
    return provider::diag::single_get(kClass, broker, result, path, properties, fill);
}

CmpiStatus invokeMethod_FC_Port_FCEcho_DiagTest(const CmpiBroker&, const CmpiContext&, CmpiResult& result,
                                                const CmpiObjectPath& path, const char* method, const CmpiArgs& in,
                                                CmpiArgs& out) {
    BrenikFC_Port_FCEcho_DiagTest& test = gFC_Port_FCEcho_DiagTest;
    // The names handed to run_method for the run row. FCPort_InstanceID is not among them,
    // although read_parameters reads it as well.
    static constexpr std::array<const char*, 4> kRunArguments{"TargetWWPN", "iStopOnError", "iAddressType",
                                                              "iIteration"};
    const auto run = [&](MORIX_SDMDevice* device) {
        // The result is ignored because RunDiagTest returns true in every case. ReturnCode is then
        // read from a fresh copy of the result, while the new thread may still be at work.
        test.RunDiagTest(device);
        // The run has only just started: normally the previous run's code.
        out.setArg("ReturnCode", CMPIUint32{test.result().ReturnCode});
        return true;
    };
    // Not const, because the run row is adjusted below through its index: it must stay third, or
    // the handler name would land on another row. The lambdas refer to test and to this call's
    // out, so the rows are meant for use within this call only.
    DiagMethodRow rows[] = {
        provider::diag::reset_method([&](MORIX_SDMDevice* device) { return test.ResetToDefaultSettings(device); }),
        provider::diag::abort_method([&](MORIX_SDMDevice* device) { return test.AbortTest(device); }),
        provider::diag::run_method(run, kRunArguments,
                                   [&](const CmpiArgs& args) { test.set_parameters(read_parameters(args)); }),
    };
    // The numbers' refusals are logged under the FC port methods' name.
    rows[2].later_arguments_handler = "invokeMethod_FCPort";
    return provider::diag::serve_diag_method(kHandler, kClass, path, method, in, rows, result);
}
