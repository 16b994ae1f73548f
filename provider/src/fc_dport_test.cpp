/*
 * Runs the FC D-port test inside the calling request and shows its result record as CIM properties
 * and output arguments. invokeMethod_FC_DPort_DiagTest builds a method table for the shared frame,
 * whose actions call the one global test object, which in turn calls the unified API. Each run
 * replaces the record held by that object; the instance handlers and setDPortResult work from a
 * guarded copy of it. Member-pointer tables pair CIM names with record fields, so both outputs use
 * the same names and conversions. The g_bInDiagMode flag is set around the API call.
 */
#include "fc_dport_test.h"

#include "fc_diag_frame.h"
#include "provider_log.h"
#include "provider_object.h"
#include "morix/morix_api.h"

#include "brenik/text_format.h"

#include <array>
#include <cmath>
#include <span>
#include <string>

// The one object behind all handlers here. Its record is value-initialized, so before the first
// run the instance shows zeros.
BrenikFC_DPort_DiagTest gFC_DPort_DiagTest;

namespace {

using Log = Brenik_NIC_Utils;
using provider::diag::DiagMethodRow;
using provider::diag::DiagModeRule;
using provider::diag::FrameRefusal;

constexpr const char* kClass = "BrenikFC_DPort_DiagTest";
constexpr const char* kHandler = "invokeMethod_FC_DPort_DiagTest";
constexpr std::uint32_t kDriverDPortV2 = 1u << 29;
// Becomes the second-form run's ReturnCode when the test itself succeeded but an output argument
// could not be set.
constexpr std::uint32_t kResultsNotSet = 8;
constexpr const char* kNotAvailable = "N/A";

// ---- The result record's fields as the class shows them ----

std::uint16_t swapshort(std::uint16_t value) { return static_cast<std::uint16_t>((value << 8) | (value >> 8)); }
// Reverses the four bytes, so 0x11223344 becomes 0x44332211. The swap is unconditional, which
// turns network order into host order only on a little-endian host.
std::uint32_t swapint(std::uint32_t value) {
    return (value << 24) | ((value << 8) & 0x00FF0000u) | ((value >> 8) & 0x0000FF00u) | (value >> 24);
}

// Holding a pointer to member instead of a value lets one constant table serve any record, for the
// instance as well as for the output arguments.
struct ByteField {
    const char* name;
    std::uint8_t DPortTestResult::*field;
};
// The switch's loopback and traffic results (host order: single bytes).
constexpr std::array<ByteField, 4> kSwitchResults{{
    {"SwPortOveralTestResult", &DPortTestResult::SwTestResult},
    {"SwSwElectricalLoopbackTestResult", &DPortTestResult::SwElectricalLoopbackTestResult},
    {"SwOpticalLoopbackTestResult", &DPortTestResult::SwOpticalLoopbackTestResult},
    {"SwLinkTrafficTestResult", &DPortTestResult::SwLinkTrafficTestResult},
}};
// The adapter's overall result and its test types and results.
constexpr std::array<ByteField, 7> kAdapterResults{{
    {"HBAOveralTestResult", &DPortTestResult::HBAOveralTestResult},
    {"HBAElectricalLoopbackTestType", &DPortTestResult::HBAElectricalLoopbackTestType},
    {"HBAElectricalLoopbackTestResult", &DPortTestResult::HBAElectricalLoopbackTestResult},
    {"HBAOpticalLoopbackTestType", &DPortTestResult::HBAOpticalLoopbackTestType},
    {"HBAOpticalLoopbackTestResult", &DPortTestResult::HBAOpticalLoopbackTestResult},
    {"HBALinkTrafficTestType", &DPortTestResult::HBALinkTrafficTestType},
    {"HBALinkTrafficTestResult", &DPortTestResult::HBALinkTrafficTestResult},
}};
// The switch's measurements, in network order, shown as texts.
struct MeasureField {
    const char* name;
    std::uint32_t DPortTestResult::*field;
    const char* format;
};
constexpr std::array<MeasureField, 2> kSwitchMeasures{{
    {"SwRoundTripLinkLatency", &DPortTestResult::SwRoundTripLinkLatency, "%u ns"},
    {"SwLinkDistance", &DPortTestResult::SwLinkDistance, "%u meters"},
}};
// The member type fixes the length at 64 characters; a time field of another size would not
// compile here.
struct TimeField {
    const char* name;
    char (DPortTestResult::*field)[64];
};
constexpr std::array<TimeField, 2> kTimes{{
    {"StartTime", &DPortTestResult::StartTime},
    {"StopTime", &DPortTestResult::StopTime},
}};
struct WordField {
    const char* name;
    std::uint16_t DPortTestResult::*field;
};
// Shown as they stand in the record, without the byte swap the switch's measurements need.
constexpr std::array<WordField, 2> kMailboxes{{{"Mbx1", &DPortTestResult::Mbx1}, {"Mbx2", &DPortTestResult::Mbx2}}};

// The format must take exactly one unsigned value. Bytes 00 00 00 64 load as 0x64000000 on a
// little-endian host, swap to 100 and give "100 ns".
std::string measure_text(const DPortTestResult& record, const MeasureField& measure) {
    return brenik::format_text(measure.format, swapint(record.*measure.field));
}

// Passes on all 64 bytes, including the terminator and whatever follows it, so the array has the
// same length for every run. The cast keeps characters above 127 as 128 to 255 where char is
// signed.
CmpiArray time_array(const CmpiBroker& broker, const DPortTestResult& record, const TimeField& time) {
    const auto& text = record.*time.field;
    std::array<std::uint8_t, sizeof text> bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(text[i]);
    return provider::diag::array_of(broker, std::span<const std::uint8_t>(bytes), CMPI_uint8);
}

// Sets each field through `put`, in the order of the tables given.
template <class Put>
void put_bytes(const DPortTestResult& record, std::span<const ByteField> fields, Put&& put) {
    for (const ByteField& f : fields) put(f.name, CmpiData(CMPIUint8{record.*f.field}));
}

// One copy is taken first, so that all properties describe the same run even if another ends
// meanwhile. A CmpiStatus thrown while setting ends the filling: properties already set stay, the
// error is logged, and the caller is not told.
void fill(const CmpiBroker& broker, CmpiInstance& instance) {
    const DPortTestResult record = gFC_DPort_DiagTest.result();
    try {
        const auto put = [&](const char* name, const CmpiData& value) { instance.setProperty(name, value); };
        for (const MeasureField& measure : kSwitchMeasures) put(measure.name, measure_text(record, measure));
        put_bytes(record, kSwitchResults, put);
        put("HBAPort", CMPIUint32{record.HBAPort});
        put_bytes(record, kAdapterResults, put);
        for (const TimeField& time : kTimes) put(time.name, time_array(broker, record, time));
        for (const WordField& word : kMailboxes) put(word.name, CMPIUint16{record.*word.field});
    } catch (const CmpiStatus&) {
        Log::LogError("makeInstance_FC_DPort_DiagTest: Error occured");
    }
}

// The returned function holds the broker by reference, so it must be used within the request that
// made it.
provider::diag::FillInstance filler(const CmpiBroker& broker) {
    return [&broker](CmpiInstance& instance) { fill(broker, instance); };
}

// Diff is sent minus received power, positive when power is lost on the way: Tx -2 and Rx -5 give
// 3.000000 dBm.
std::string power_loss_text(double tx, double rx) {
    return brenik::format_text("Tx: %lf dBm, Rx: %lf dBm, Diff: %lf dBm", tx, rx, tx - rx);
}

// The optical power budget of a second-form run, as output arguments.
void put_power_budget(const DPortTestResult& record, CmpiArgs& out) {
    // The power words need the byte swap before they are compared or converted: stored bytes 27 10
    // load as 0x1027 on a little-endian host and become 0x2710, which is 10000, or 1 milliwatt.
    const std::uint16_t hba_tx = swapshort(record.HBATxPower);
    const std::uint16_t hba_rx = swapshort(record.HBARxPower);
    const std::uint16_t sw_tx = swapshort(record.SwTxPower);
    const std::uint16_t sw_rx = swapshort(record.SwRxPower);
    const auto hex = [](std::uint16_t value) { return brenik::format_text("0x%x", unsigned{value}); };
    const auto put_measures = [&] {
        for (const MeasureField& measure : kSwitchMeasures) out.setArg(measure.name, measure_text(record, measure));
    };
    // An overall result of 1 gets a budget computed from the link distance; any other value takes
    // the path below, where the allowable loss is 0.
    if (record.HBAOveralTestResult == 1) {
        // The logarithm of 0 is minus infinity, so a zero reading from the adapter is shown as 0
        // dBm instead.
        const float hba_tx_dbm = hba_tx == 0 ? 0.0f : DPortPowerDbm(hba_tx);
        const float hba_rx_dbm = hba_rx == 0 ? 0.0f : DPortPowerDbm(hba_rx);
        out.setArg("HBATxPower", hex(hba_tx));
        out.setArg("HBARxPower", hex(hba_rx));
        put_measures();
        const double distance = swapint(record.SwLinkDistance);
        // The factors come to 7 per 1000 meters: a distance of 500 gives 0.5 * 3.0 * 2.3333 =
        // 3.500000.
        out.setArg("AllowablePowerLoss", brenik::format_text("%lf", distance * 0.001 * 3.0 * 2.3333333333333335));
        // Each loss pairs the sender of one direction with the receiver at the other end: adapter
        // to switch for egress, switch to adapter for ingress.
        out.setArg("EgressPowerLoss", power_loss_text(hba_tx_dbm, DPortPowerDbm(sw_rx)));
        out.setArg("IngressPowerLoss", power_loss_text(DPortPowerDbm(sw_tx), hba_rx_dbm));
        return;
    }
    out.setArg("HBATxPower", hex(hba_tx));
    out.setArg("HBARxPower", hex(sw_rx));
    float sw_tx_dbm = DPortPowerDbm(sw_tx);
    // The switch's transmit reading is not valid after this mailbox pair.
    const unsigned mbx2_code = record.Mbx2 & 0xFu;
    // Matches when the low four bits of Mbx1 are 2 and those of Mbx2 are 5 or 7 to 15. With Mbx1
    // 0x4002, an Mbx2 of 0x0007 sets the reading to 0 dBm, while 0x0006 keeps it.
    if ((record.Mbx1 & 0xFu) == 2 && mbx2_code >= 5 && mbx2_code != 6) sw_tx_dbm = 0.0f;
    put_measures();
    // One CIM type for the property: the text of 0 where no budget exists.
    out.setArg("AllowablePowerLoss", brenik::format_text("%lf", 0.0));
    // No receive reading is used on this path: Rx is given as 0, so Diff equals Tx.
    out.setArg("EgressPowerLoss", power_loss_text(sw_tx_dbm, 0.0));
    out.setArg("IngressPowerLoss", power_loss_text(sw_tx_dbm, 0.0));
}

}  // namespace

// Asked twice in a second-form run: to choose the API call, and later to decide whether the record
// has power readings to show. Both places must use this same test. A null record counts as the
// first form.
bool SupportsDPortV2(const MORIX_SDMDevice* device) {
    return device != nullptr && (device->DeviceDriverProperty.Attributes & kDriverDPortV2) != 0;
}

// The two factors turn tenths of a microwatt into milliwatts: 10000 is 1 mW, hence 0 dBm, and 5000
// is 0.5 mW, about -3.01 dBm. Zero gives minus infinity, so a caller that needs a finite number
// must test for it first.
float DPortPowerDbm(std::uint16_t tenthMicrowatts) {
    const float milliwatts = static_cast<float>(tenthMicrowatts) * 0.1f * 0.001f;
    return 10.0f * std::log10(milliwatts);
}

bool BrenikFC_DPort_DiagTest::IsAdapterDPortEnabled(MORIX_SDMDevice* device) const {
    Log::DebugPrint("Entering IsAdapterDPortEnabled");
    const bool enabled = device != nullptr && MORIX_CheckAdapterDPortOption(device) != 0;
    Log::DebugPrint("IsAdapterDPortEnabled: retVal=%d\n", enabled ? 1 : 0);
    Log::DebugPrint("Exiting  IsAdapterDPortEnabled");
    return enabled;
}

// The API's status goes back unchanged; the method table turns 0 into success and hands the number
// itself to the client.
std::uint32_t BrenikFC_DPort_DiagTest::SetAdapterDPortSettings(MORIX_SDMDevice* device, bool enable,
                                                               bool allPorts) const {
    Log::DebugPrint("Entering SetAdapterDPortSettings");
    Log::DebugPrint(enable ? "SetAdapterDPortSettings:Trying to Enable DPort on Adapter"
                           : "SetAdapterDPortSettings:Trying to Disable DPort on Adapter");
    const std::uint32_t status = MORIX_ConfigureAdapterDPortSettings(device, enable ? 1 : 0, allPorts ? 1 : 0);
    Log::DebugPrint(status == 0 ? "SetAdapterDPortSettings: Successfully set the DPort for Adapter ret=%u"
                                : "SetAdapterDPortSettings: Failed to set the DPort for Adapter ret=%u",
                    status);
    Log::DebugPrint("Exiting  SetAdapterDPortSettings");
    return status;
}

// Returns once the test is over. This form reports only true, so the outcome is read afterwards
// from the class's instance. With the option off, fail() throws before anything starts, and the
// previous record stays.
bool BrenikFC_DPort_DiagTest::RunDiagTest(MORIX_SDMDevice* device) {
    if (!IsAdapterDPortEnabled(device))
        provider::diag::fail(kHandler, CMPI_RC_ERR_NOT_FOUND, "DPort not enabled on selected adapter");
    StartAdapterDiagnosticsDPortTest(device);
    return true;
}

std::uint32_t BrenikFC_DPort_DiagTest::RunDiagTestV2(MORIX_SDMDevice* device, CmpiArgs& out,
                                                     const CmpiBroker& broker) {
    if (!IsAdapterDPortEnabled(device))
        provider::diag::fail(kHandler, CMPI_RC_ERR_NOT_FOUND, "DPort not enabled on selected adapter");
    const std::uint32_t status = StartAdapterDiagnosticsDPortTest(device);
    // Output arguments are filled only after status 0. Any other status is returned as it is,
    // without result arguments, although the stored record has been replaced by then.
    return status == 0 ? setDPortResult(device, out, broker) : status;
}

// Reads the record back from the object, so set_result must have run first. If setting an argument
// throws, those set before it remain and 8 is returned.
std::uint32_t BrenikFC_DPort_DiagTest::setDPortResult(MORIX_SDMDevice* device, CmpiArgs& out,
                                                      const CmpiBroker& broker) const {
    Log::DebugPrint("Entering setDPortResult");
    const DPortTestResult record = result();
    std::uint32_t status = 0;
    try {
        const auto put = [&](const char* name, const CmpiData& value) { out.setArg(name, value); };
        put("HBAPort", CMPIUint32{record.HBAPort});
        put_bytes(record, kAdapterResults, put);
        put_bytes(record, kSwitchResults, put);
        for (const WordField& word : kMailboxes) put(word.name, CMPIUint16{record.*word.field});
        for (const TimeField& time : kTimes) put(time.name, time_array(broker, record, time));
        if (SupportsDPortV2(device)) {
            put_power_budget(record, out);
        } else {
            // These are the same seven names that put_power_budget sets, so a client finds each
            // argument whichever form the port runs.
            for (const char* name : {"HBATxPower", "HBARxPower", "SwRoundTripLinkLatency", "SwLinkDistance",
                                     "AllowablePowerLoss", "EgressPowerLoss", "IngressPowerLoss"})
                put(name, kNotAvailable);
        }
    } catch (const CmpiStatus&) {
        Log::LogError("setDPortResult: Error occured");
        status = kResultsNotSet;
    }
    Log::DebugPrint("Exiting  setDPortResult: returnCode=%d", static_cast<int>(status));
    return status;
}

// Nothing to reset: the class keeps no parameters, and the last run's record is left in place.
bool BrenikFC_DPort_DiagTest::ResetToDefaultSettings(MORIX_SDMDevice*) { return true; }

std::uint32_t BrenikFC_DPort_DiagTest::StartAdapterDiagnosticsDPortTest(MORIX_SDMDevice* device) {
    Log::DebugPrint("Entering StartAdapterDiagnosticsDPortTest");
    const bool second_form = SupportsDPortV2(device);
    // Set for the whole API call, which blocks, so that methods with the refuse_while_running rule
    // are turned away meanwhile.
    g_bInDiagMode.store(true);
    DPortTestResult local{};
    std::uint32_t status = 0;
    if (second_form) {
        status = MORIX_DiagnosticDPortTestV2(device, &local);
    } else {
        // This form returns its record by value and gives no status, so status stays 0.
        DPortTestResult work{};
        local = MORIX_DiagnosticDPortTest(device, &work);
    }
    g_bInDiagMode.store(false);
    // Stored whatever the status, so a failed second-form run also replaces the earlier result,
    // with whatever the API left in the zeroed record.
    set_result(local);
    Log::DebugPrint("Exiting  StartAdapterDiagnosticsDPortTest");
    return status;
}

DPortTestResult BrenikFC_DPort_DiagTest::result() const {
    const std::scoped_lock lock(guard_);
    return result_;
}
// The whole record is replaced under the guard that result() takes, so a reader gets one run's
// values, never a mix of two.
void BrenikFC_DPort_DiagTest::set_result(const DPortTestResult& result) {
    const std::scoped_lock lock(guard_);
    result_ = result;
}

CmpiStatus enumInstanceNames_FC_DPort_DiagTest(const CmpiBroker& broker, const CmpiContext&, CmpiResult& result,
                                               const CmpiObjectPath& path) {
    return provider::diag::single_names(kClass, broker, result, path);
}
CmpiStatus enumInstances_FC_DPort_DiagTest(const CmpiBroker& broker, const CmpiContext&, CmpiResult& result,
                                           const CmpiObjectPath& path, const char** properties) {
    return provider::diag::single_instances(kClass, broker, result, path, properties, filler(broker));
}
CmpiStatus getInstance_FC_DPort_DiagTest(const CmpiBroker& broker, const CmpiContext&, CmpiResult& result,
                                         const CmpiObjectPath& path, const char** properties, bool) {
    return provider::diag::single_get(kClass, broker, result, path, properties, filler(broker));
}

// The table is built anew for each request because its actions hold this request's `out` and
// `broker` by reference. They write a ReturnCode output argument with the detailed status, apart
// from the return value the frame puts into `result`.
CmpiStatus invokeMethod_FC_DPort_DiagTest(const CmpiBroker& broker, const CmpiContext&, CmpiResult& result,
                                          const CmpiObjectPath& path, const char* method, const CmpiArgs& in,
                                          CmpiArgs& out) {
    BrenikFC_DPort_DiagTest& test = gFC_DPort_DiagTest;
    const auto answer = [&out](std::uint32_t status) { out.setArg("ReturnCode", CMPIUint32{status}); };
    const auto set_option = [&, answer](bool enable) {
        // `enable` is copied because it is a parameter that no longer exists when the frame calls
        // the action; what is held by reference lives until the handler returns.
        return [&, answer, enable](MORIX_SDMDevice* device) {
            const std::uint32_t status = test.SetAdapterDPortSettings(device, enable, true);
            Log::DebugPrint("%s: Call to gFC_DPort_DiagTest.SetAdapterDPortSettings: return=%d", kHandler,
                            static_cast<int>(status));
            // Answered before the success test, so the client gets the API's own status even when
            // the action counts as failed.
            answer(status);
            return status == 0;
        };
    };
    const DiagMethodRow rows[] = {
        {"EnableDPort", "ENABLE_DPORT_IN_ADAPTER", {}, DiagModeRule::refuse_while_running, {}, set_option(true),
         "Failed to Enable the DPort", {}},
        {"DisableDPort", "DISABLE_DPORT_IN_ADAPTER", {}, DiagModeRule::refuse_while_running, {}, set_option(false),
         "Failed to Disable the DPort", {}},
        provider::diag::run_method([&, answer](MORIX_SDMDevice* device) {
            // Throws when the option is off, in which case the ReturnCode argument is not set.
            test.RunDiagTest(device);
            answer(0);
            return true;
        }),
        {"RunDiagTestV2", "RUN_DIAG_TEST_V2", {}, DiagModeRule::refuse_while_running, {},
         [&, answer](MORIX_SDMDevice* device) {
             // The action succeeds for the frame even when the status is not 0; such a status
             // reaches the client only through the ReturnCode argument. The row's last entry does
             // the same for the frame's refusals, for example 114 when no port matches.
             answer(test.RunDiagTestV2(device, out, broker));
             return true;
         },
         "Failed to run diag test", [answer](FrameRefusal refusal) { answer(static_cast<std::uint32_t>(refusal)); }},
        {"getAdapterNVRAMVarEnableDPortValue", "GET_NVRAMVAR_ENABLE_DPORT_VALUE", {},
         DiagModeRule::refuse_while_running, {},
         [&, answer](MORIX_SDMDevice* device) {
             // An option that is off gives the argument 0 and also makes the action return false,
             // which the frame treats as a failure.
             const bool enabled = test.IsAdapterDPortEnabled(device);
             out.setArg("NVRAMVarEnableDPort", CMPIUint32{enabled ? 1u : 0u});
             answer(0);
             return enabled;
         },
         "Failed to get NVRAMVarEnable DPort Value", {}},
    };
    return provider::diag::serve_diag_method(kHandler, kClass, path, method, in, rows, result);
}
