/*
 * Keeps the loopback parameters and the last result in one mutex-guarded object, and runs the test
 * while the caller waits. A client modifies the instance to set parameters, invokes the run
 * method, then reads the instance for the outcome. RunDiagTest first checks the loopback type
 * against a table of chip types and goes on to the API only if the chip is listed. The lock is
 * held for copying in and out, not during API calls, so instance reads are not held up by a
 * running test.
 */
#include "fc_loopback_test.h"

#include "class_handlers.h"
#include "fc_chip_types.h"
#include "fc_diag_frame.h"
#include "provider_log.h"
#include "provider_object.h"
#include "morix/morix_api.h"

#include <array>
#include <span>

BrenikFC_Port_Loopback_DiagTest gFC_Port_Loopback_DiagTest;

namespace {

using Log = Brenik_NIC_Utils;
using provider::diag::DiagMethodRow;

constexpr const char* kClass = "BrenikFC_Port_Loopback_DiagTest";
constexpr const char* kHandler = "invokeMethod_FC_Port_Loopback_DiagTest";
constexpr std::uint32_t kLoopbackTestKind = 0;

// Turns a list of chip types into a bit mask, one bit per type: chips({15, 17, 21, 26}) gives
// 0x4228000. Types must be 0 to 31 to fit the 32-bit word.
constexpr std::uint32_t chips(std::initializer_list<int> types) {
    std::uint32_t mask = 0;
    for (int type : types) mask |= 1u << type;
    return mask;
}

// The chip types each loopback type runs on, by loopback type.
constexpr std::array<std::uint32_t, 5> kLoopbackSupport{
    (1u << 13) - 1,                             // 0: chip types 0-12
    chips({12, 15, 21, 24, 25, 26, 27}),        // 1
    (1u << 28) - 1,                             // 2: every chip type
    chips({15, 17, 21, 26}),                    // 3
    chips({12, 15, 17, 21, 24, 25, 26, 27}),    // 4
};

void fill(const CmpiBroker& broker, CmpiInstance& instance) {
    // Settings and outcome come from separate copies. After the instance has been modified, the
    // new settings appear beside the result of the previous run until another run or a reset.
    const DiagTestParams parameters = gFC_Port_Loopback_DiagTest.parameters();
    const LoopbackTestResult result = gFC_Port_Loopback_DiagTest.result();
    using provider::diag::array_of;
    instance.setProperty("iNumberOfTest", static_cast<CMPISint32>(parameters.IterationsPerPass));
    instance.setProperty("iPatternType", static_cast<CMPISint32>(parameters.PatternKind));
    instance.setProperty("iLoopBackType", CMPIUint32{parameters.LoopbackType});
    // The reserved property names carry real values: iReserved is the data size, iReserved2 the
    // integrity check setting, and iReservedStatus and acReservedResult below are the pattern kind
    // and pattern bytes from the result.
    instance.setProperty("iReserved", CMPISint32{parameters.DataSize});
    instance.setProperty("iReserved2", CMPIUint16{parameters.DataIntegrityCheck});
    const std::array<std::uint8_t, 8> pattern = std::to_array(parameters.DataPattern);
    instance.setProperty("acTestPattern", array_of(broker, std::span<const std::uint8_t>(pattern), CMPI_uint8));
    instance.setProperty("iLoopbackTestStatus", static_cast<CMPISint32>(result.TestResult));
    instance.setProperty("acLoopbackTestMessage", field_text(result.StatusText));
    instance.setProperty("lCRCError", static_cast<CMPISint32>(result.CRCErrorCount));
    instance.setProperty("lDisparityError", static_cast<CMPISint32>(result.DisparityErrorCount));
    instance.setProperty("lFrameLengthError", static_cast<CMPISint32>(result.FrameLengthErrorCount));
    instance.setProperty("iStatus", static_cast<CMPISint32>(result.ResultCode));
    instance.setProperty("acStatus", field_text(result.Message));
    instance.setProperty("iReservedStatus", static_cast<CMPISint32>(result.PatternKind));
    // The result's pattern is shown as signed bytes while acTestPattern is unsigned, so a byte
    // 0xFF appears as -1 here and as 255 there.
    std::array<CMPISint8, 8> reserved{};
    for (std::size_t i = 0; i < reserved.size(); ++i) reserved[i] = static_cast<CMPISint8>(result.DataPattern[i]);
    instance.setProperty("acReservedResult", array_of(broker, std::span<const CMPISint8>(reserved), CMPI_sint8));
}

provider::diag::FillInstance filler(const CmpiBroker& broker) {
    return [&broker](CmpiInstance& instance) { fill(broker, instance); };
}

}  // namespace

bool LoopbackTypeSupported(std::uint32_t loopbackType, int chipType) {
    // These bounds must be tested before the line below: they keep the index inside the five rows
    // and the shift inside the word, where a negative count would be undefined. Loopback type 5 or
    // chip type 28 is simply unsupported.
    if (loopbackType >= kLoopbackSupport.size() || chipType < 0 || chipType > 27) return false;
    // With loopback type 3 and chip type 17, bit 17 is set in the row and the answer is true; with
    // loopback type 1 and the same chip type it is false.
    return (kLoopbackSupport[loopbackType] & (1u << chipType)) != 0;
}

bool BrenikFC_Port_Loopback_DiagTest::CheckSupportedLoopbackType(const MORIX_SDMDevice* device) const {
    const std::uint32_t type = parameters().LoopbackType;
    Log::DebugPrint("CheckSupportedLoopbackType: Loopback Type=%d\n", static_cast<int>(type));
    // The null test comes first so that GetYDQType is not called without a device record.
    const bool supported = device != nullptr && LoopbackTypeSupported(type, GetYDQType(device));
    Log::DebugPrint("CheckSupportedLoopbackType: retVal=%d\n", supported ? 1 : 0);
    return supported;
}

bool BrenikFC_Port_Loopback_DiagTest::ResetToDefaultSettings(MORIX_SDMDevice* device) {
    // The API is asked before the lock is taken, so readers do not wait for it. Parameters and
    // result are then replaced under a single hold of the mutex.
    const DiagTestParams defaults = MORIX_ResetToDefaultSettings(device, kLoopbackTestKind);
    const std::scoped_lock lock(guard_);
    parameters_ = defaults;
    result_ = LoopbackTestResult{};
    return true;
}

bool BrenikFC_Port_Loopback_DiagTest::RunDiagTest(MORIX_SDMDevice* device) {
    // The raise leaves the function, so an unsupported type never reaches the API and the earlier
    // result stays. It also covers a null device, which the run below would otherwise dereference.
    if (!CheckSupportedLoopbackType(device))
        provider::diag::fail(kHandler, CMPI_RC_ERR_NOT_FOUND,
                             "Unsupported loopback type=" + std::to_string(static_cast<int>(parameters().LoopbackType)));
    StartAdapterDiagnosticsLoopbackTest(device);
    return true;
}

void BrenikFC_Port_Loopback_DiagTest::StartAdapterDiagnosticsLoopbackTest(MORIX_SDMDevice* device) {
    // A copy, so the connection mode filled in below goes to this run only and the stored
    // parameters keep what the client set.
    DiagTestParams local = parameters();
    // The unified API picks the loopback of a port-attached or loop port
    // by the port's connection mode.
    local.ConnectionMode = device->DevicePortProperty.ConnectionMode;
    // The flag is up only around the API call itself; the outcome is stored after it has been
    // lowered.
    g_bInDiagMode.store(true);
    const LoopbackTestResult outcome = MORIX_DiagnosticsLoopBackTest(device, &local);
    g_bInDiagMode.store(false);
    set_result(outcome);
}

DiagTestParams BrenikFC_Port_Loopback_DiagTest::parameters() const {
    const std::scoped_lock lock(guard_);
    return parameters_;
}
LoopbackTestResult BrenikFC_Port_Loopback_DiagTest::result() const {
    const std::scoped_lock lock(guard_);
    return result_;
}
void BrenikFC_Port_Loopback_DiagTest::set_parameters(const DiagTestParams& parameters) {
    const std::scoped_lock lock(guard_);
    parameters_ = parameters;
}
void BrenikFC_Port_Loopback_DiagTest::set_result(const LoopbackTestResult& result) {
    const std::scoped_lock lock(guard_);
    result_ = result;
}

CmpiStatus enumInstanceNames_FC_Port_Loopback_DiagTest(const CmpiBroker& broker, const CmpiContext&,
                                                       CmpiResult& result, const CmpiObjectPath& path) {
    return provider::diag::single_names(kClass, broker, result, path);
}
CmpiStatus enumInstances_FC_Port_Loopback_DiagTest(const CmpiBroker& broker, const CmpiContext&, CmpiResult& result,
                                                   const CmpiObjectPath& path, const char** properties) {
    return provider::diag::single_instances(kClass, broker, result, path, properties, filler(broker));
}
CmpiStatus getInstance_FC_Port_Loopback_DiagTest(const CmpiBroker& broker, const CmpiContext&, CmpiResult& result,
                                                 const CmpiObjectPath& path, const char** properties, bool) {
    return provider::diag::single_get(kClass, broker, result, path, properties, filler(broker));
}

CmpiStatus setInstance_FC_Port_Loopback_DiagTest(const CmpiBroker&, const CmpiContext&, CmpiResult&,
                                                 const CmpiObjectPath&, const CmpiInstance& instance,
                                                 const char** properties) {
    // Starts from the current parameters, so that properties left out of the request keep their
    // values. Changes gather in this copy and are stored together at the end; leaving early would
    // change nothing.
    DiagTestParams parameters = gFC_Port_Loopback_DiagTest.parameters();
    const auto given = [&](const char* name) { return IsPropertyInFilter(name, properties); };
    const auto value = [&](const char* name) { return instance.getProperty(name); };
    if (given("iNumberOfTest")) {
        // One property sets two fields. fill shows only IterationsPerPass, so writing both keeps
        // TestCount in step with what the client sees.
        const auto count = static_cast<std::uint32_t>(value("iNumberOfTest").get<CMPISint32>());
        parameters.TestCount = count;
        parameters.IterationsPerPass = count;
    }
    if (given("iPatternType")) parameters.PatternKind = static_cast<std::uint32_t>(value("iPatternType").get<CMPISint32>());
    // Stored without asking whether the chip supports it, since no device is at hand here; an
    // unsuitable type is refused when the run is invoked.
    if (given("iLoopBackType")) parameters.LoopbackType = value("iLoopBackType").get<CMPIUint32>();
    if (given("iReserved")) parameters.DataSize = value("iReserved").get<CMPISint32>();
    if (given("acTestPattern")) provider::diag::read_byte_array(instance, "acTestPattern", parameters.DataPattern);
    // Set to 0 on each modification, whatever the instance holds for iReserved2, which is not read
    // here.
    parameters.DataIntegrityCheck = 0;
    gFC_Port_Loopback_DiagTest.set_parameters(parameters);
    return CmpiStatus();
}

CmpiStatus invokeMethod_FC_Port_Loopback_DiagTest(const CmpiBroker&, const CmpiContext&, CmpiResult& result,
                                                  const CmpiObjectPath& path, const char* method, const CmpiArgs& in,
                                                  CmpiArgs&) {
    BrenikFC_Port_Loopback_DiagTest& test = gFC_Port_Loopback_DiagTest;
    // Only reset and run are offered. The run takes no arguments of its own from these rows,
    // because its settings come from the modified instance.
    const DiagMethodRow rows[] = {
        provider::diag::reset_method([&](MORIX_SDMDevice* device) { return test.ResetToDefaultSettings(device); }),
        provider::diag::run_method([&](MORIX_SDMDevice* device) { return test.RunDiagTest(device); }),
    };
    return provider::diag::serve_diag_method(kHandler, kClass, path, method, in, rows, result);
}
