/*
 * Runs a Fibre Channel ping as a background diagnostic and presents its settings and outcome as a
 * single CIM instance with methods. A method call reaches the invoke handler, which hands reset,
 * abort and run rows to the shared diagnostic code; the run row stores the arguments and starts a
 * thread that makes the library call and records how it ended. The enumeration and get handlers
 * read the same global object, so a client learns the outcome by reading the instance again.
 * Request threads and the ping thread meet in state_, through which parameters and results pass.
 */
#include "fc_ping_test.h"

#include "fc_diag_frame.h"
#include "flash_methods.h"
#include "provider_log.h"
#include "morix/morix_api.h"

#include <array>

// One object for the whole process: there is one set of parameters and one result, not one per
// port, and the handlers and the ping thread share them.
BrenikFC_Port_FCPing_DiagTest gFC_Port_FCPing_DiagTest;

namespace {

using Log = Brenik_NIC_Utils;
using provider::diag::DiagMethodRow;

constexpr const char* kClass = "BrenikFC_Port_FCPing_DiagTest";
constexpr const char* kHandler = "invokeMethod_FC_Port_FCPing_DiagTest";
constexpr std::size_t kMessageSize = 1024;

// The Status values set in this file; the others listed beside FCPingTestResult are not assigned
// here.
constexpr std::uint32_t kPassed = 2;
constexpr std::uint32_t kFailed = 3;
constexpr std::uint32_t kNoThread = 4;

// Takes both copies up front, so no property is read from the shared object while the ping thread
// may be changing it.
void fill(CmpiInstance& instance) {
    const _FCPingTestParameter parameters = gFC_Port_FCPing_DiagTest.parameters();
    const FCPingTestResult result = gFC_Port_FCPing_DiagTest.result();
    instance.setProperty("FCPortInstanceID", parameters.FCPortInstanceID);
    instance.setProperty("TargetWWPN", parameters.TargetWWPN);
    instance.setProperty("iStopOnError", CMPISint32{parameters.iStopOnError});
    instance.setProperty("iIteration", CMPISint32{parameters.iIteration});
    instance.setProperty("Status", static_cast<CMPISint32>(result.Status));
    instance.setProperty("acTestMessage", result.acTestMessage);
    instance.setProperty("iResult", CMPISint32{result.iResult});
    instance.setProperty("uElapsedTime", CMPIUint32{result.uElapsedTime});
}

// An argument of another type reads as empty text instead of being converted, so a number sent as
// TargetWWPN gives "".
std::string text_arg(const CmpiArgs& in, const char* name) {
    const CmpiData value = in.getArg(name);
    return value.type() == CMPI_string || value.type() == CMPI_chars ? value.get<std::string>() : std::string();
}

CMPISint32 number_arg(const CmpiArgs& in, const char* name) { return in.getArg(name).get<CMPISint32>(); }

}  // namespace

bool BrenikFC_Port_FCPing_DiagTest::ResetToDefaultSettings(MORIX_SDMDevice*) {
    state_.reset();
    return true;
}

// The thread's body holds this and the raw device pointer, so both must stay valid until the ping
// has ended.
bool BrenikFC_Port_FCPing_DiagTest::CreateFCPingThreadTest(MORIX_SDMDevice* device) {
    return state_.start("bk-fc-ping", device, [this, device] { StartAdapterDiagnosticsFCPingTest(device); });
}

// Returns true even when no thread was started; a client has to read Status to see that failure.
bool BrenikFC_Port_FCPing_DiagTest::RunDiagTest(MORIX_SDMDevice* device) {
    if (!CreateFCPingThreadTest(device)) state_.set_status(kNoThread);
    return true;
}

bool BrenikFC_Port_FCPing_DiagTest::AbortTest(MORIX_SDMDevice* device) {
    state_.abort(device);
    return true;
}

// Body of the ping thread. It works on the copy begin hands out, so a later set_parameters cannot
// alter the strings the library is reading. The 0 it returns says nothing about the ping and is
// dropped by the thread's lambda.
int BrenikFC_Port_FCPing_DiagTest::StartAdapterDiagnosticsFCPingTest(MORIX_SDMDevice* device) {
    std::array<char, kMessageSize> message{};
    const _FCPingTestParameter local = state_.begin();
    std::uint32_t elapsed = 0;
    const MorixStatus rc = MORIX_DiagnosticsFCPingTest(device, local.TargetWWPN.c_str(), local.iIteration,
                                                       local.iStopOnError, &elapsed, message.data(),
                                                       static_cast<std::int32_t>(message.size()));
    // Ends the text whatever the library wrote, so that building a string from the buffer cannot
    // run past its 1024 bytes.
    message.back() = '\0';
    Log::DebugPrint("MORIX_DiagnosticsFCPing returned status = %u\n", static_cast<unsigned>(rc));
    state_.finish([&](FCPingTestResult& result, bool aborted) {
        result.uElapsedTime = elapsed;
        result.acTestMessage = message.data();
        result.iResult = static_cast<std::int32_t>(rc);
        // An aborted run keeps the Status it already has, while time, text and code are stored
        // either way. Otherwise rc 0 gives 2 and another rc gives 3: rc 5 ends as Status 3 with
        // iResult 5.
        if (!aborted) result.Status = rc != 0 ? kFailed : kPassed;
        Log::DebugPrint("MORIX_DiagnosticsFCPing etting gFC_Port_FCPing_DiagTest.mTestResult.Status = %u\n",
                        static_cast<unsigned>(result.Status));
    });
    return 0;
}

void BrenikFC_Port_FCPing_DiagTest::set_parameters(_FCPingTestParameter parameters) {
    state_.set_parameters(std::move(parameters));
}
_FCPingTestParameter BrenikFC_Port_FCPing_DiagTest::parameters() const { return state_.parameters(); }
FCPingTestResult BrenikFC_Port_FCPing_DiagTest::result() const { return state_.result(); }

CmpiStatus enumInstanceNames_FC_Port_FCPing_DiagTest(const CmpiBroker& broker, const CmpiContext&, CmpiResult& result,
                                                     const CmpiObjectPath& path) {
    return provider::diag::single_names(kClass, broker, result, path);
}
CmpiStatus enumInstances_FC_Port_FCPing_DiagTest(const CmpiBroker& broker, const CmpiContext&, CmpiResult& result,
                                                 const CmpiObjectPath& path, const char** properties) {
    return provider::diag::single_instances(kClass, broker, result, path, properties, fill);
}
CmpiStatus getInstance_FC_Port_FCPing_DiagTest(const CmpiBroker& broker, const CmpiContext&, CmpiResult& result,
                                               const CmpiObjectPath& path, const char** properties, bool) {
    return provider::diag::single_get(kClass, broker, result, path, properties, fill);
}

// The rows are built anew for each call and their lambdas refer to locals, so they must not be
// kept after the call returns.
CmpiStatus invokeMethod_FC_Port_FCPing_DiagTest(const CmpiBroker&, const CmpiContext&, CmpiResult& result,
                                                const CmpiObjectPath& path, const char* method, const CmpiArgs& in,
                                                CmpiArgs&) {
    BrenikFC_Port_FCPing_DiagTest& test = gFC_Port_FCPing_DiagTest;
    static constexpr std::array<const char*, 3> kRunArguments{"TargetWWPN", "iStopOnError", "iIteration"};
    // Reads all the arguments before it touches the shared object, so an exception from one of
    // them leaves the stored parameters as they were.
    const auto store_parameters = [&](const CmpiArgs& args) {
        const std::string target = text_arg(args, "TargetWWPN");
        const CMPISint32 stop = number_arg(args, "iStopOnError");
        const CMPISint32 iterations = number_arg(args, "iIteration");
        Log::DebugPrint("%s: TargetWWPN=%s", kHandler, target.c_str());
        Log::DebugPrint("%s: iStopOnError=%d, iIteration=%d", kHandler, stop, iterations);
        test.set_parameters({text_arg(args, "FCPort_InstanceID"), target, stop, iterations});
    };
    const DiagMethodRow rows[] = {
        provider::diag::reset_method([&](MORIX_SDMDevice* device) { return test.ResetToDefaultSettings(device); }),
        provider::diag::abort_method([&](MORIX_SDMDevice* device) { return test.AbortTest(device); }),
        provider::diag::run_method([&](MORIX_SDMDevice* device) { return test.RunDiagTest(device); }, kRunArguments,
                                   store_parameters),
    };
    return provider::diag::serve_diag_method(kHandler, kClass, path, method, in, rows, result);
}
