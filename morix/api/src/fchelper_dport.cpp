// The FC back end's loopback and D-port tests of one port and its D-port
// mode. The tests hold the diagnostics lock for their whole run, their
// preconditions (the boot-from-SAN query among them) included, so that no
// other FC test or reset of the shared test state runs beside them.
#include "fchelper.h"

#include "device_guard.h"

#include "morix/adaptersubsystemid.h"
#include "morix/api_services.h"
#include "morix/bootdeviceselection.h"
#include "morix/chiptype.h"
#include "morix/diagnostics.h"
#include "morix/dporttest.h"
#include "morix/hbaparamsinfo.h"
#include "morix/logmessage.h"
#include "morix/logmessage2.h"
#include "morix/portoptions.h"

#include <optional>
#include <variant>

namespace morix::api::fc {
namespace {

// The port speed code above which the D-port test runs.
constexpr std::uint32_t kHighestRefusedSpeed = 21;
// The PortState value that dport_refusal requires; any other value is refused as
// MORIX_STATUS_PORT_DOWN.
constexpr std::uint32_t kPortOnline = 1;
// Starting answer of FC_CheckAdapterDPortOption. It survives when no device matches, so a caller
// can tell an unmatched port from one whose option reads 0, the value that dport_refusal takes as
// not enabled.
constexpr std::uint32_t kDPortOptionUnknown = 0xFFFFFFFF;
// The boot settings' selector that re-reads the NVRAM from the adapter.
constexpr std::uint32_t kFreshNvram = 0;

// Selects what differs between the two public tests that share run_dport_test: the name in the
// log, the way boot from SAN is queried, the engine function that runs, and whether the result is
// logged field by field, which is done for v2.
enum class DPortVersion { v2, ex };

const char* name_of(DPortVersion version) {
    return version == DPortVersion::v2 ? "FC_DiagnosticsDPortTestV2" : "FC_DiagnosticsDPortTestEX";
}

// Belonging to one of the four chip families is enough. dport_refusal turns a false answer into
// MORIX_STATUS_NOT_SUPPORTED without a log line of its own.
bool in_dport_family(const SDMDevice& d) {
    return CoreIsWenna(&d) != 0 || CoreIsPelko(&d) != 0 || CoreIsSarnoth(&d) != 0 || CoreIsVint(&d) != 0;
}

// The EX test's boot query, through the API's own boot settings read: the
// classic primary and first three alternate boot names of the port's NVRAM.
// 0 with `boots`, or 6 when the settings cannot be read.
MorixStatus ex_boot_query(const MORIX_SDMDevice* device, bool& boots) {
    // The record starts zeroed, so a name the read does not fill counts as unset. The const_cast
    // is there because the settings read takes a non-const device pointer.
    HBAParamsInfo info{};
    if (MORIX_GetBootDeviceInfo(const_cast<MORIX_SDMDevice*>(device), &info, kFreshNvram) != MORIX_SUCCESS)
        return MORIX_STATUS_FAILED;
    // Taking the name as a reference to an array of exactly eight bytes makes a field of another
    // size fail to compile. A name of eight zero bytes means no boot target; a single nonzero
    // byte, as in 00-00-00-00-00-00-00-01, makes it a set one.
    const auto named = [](const std::uint8_t (&name)[8]) {
        return std::ranges::any_of(name, [](std::uint8_t b) { return b != 0; });
    };
    // Written after a successful read and nowhere else, so on failure the caller's initial value
    // stays and the returned status has to be checked as well.
    boots = named(info.BootPortName) || named(info.AltBootPortName1) || named(info.AltBootPortName2) ||
            named(info.AltBootPortName3);
    return MORIX_SUCCESS;
}

// The preconditions of the V2 and EX tests in their order: the status that
// refuses the run, or none when the test may run.
std::optional<MorixStatus> dport_refusal(DPortVersion version, const MORIX_SDMDevice* device, SDMDevice& d) {
    const char* name = name_of(version);
    // The first check that fails decides the status: a virtual port whose link is also down
    // answers MORIX_STATUS_VIRTUAL_PORT, not MORIX_STATUS_PORT_DOWN. This check also has to come
    // before the mezzanine query, because FC_IsMezzAdapter refuses virtual ports with
    // MORIX_STATUS_INVALID_ARGUMENT, which would hide the real reason.
    if (isVirtualPortHBA(&d) != 0) {
        LogDebug(__FILE__, __LINE__, "%s() : DPort Diagnostic test is not applicable to Virtual Port", name);
        return MORIX_STATUS_VIRTUAL_PORT;
    }
    std::uint8_t mezzanine = 0;
    // The query looks the port up again and takes a SharedDeviceAccess of its own while
    // run_dport_test already holds one, so shared access must remain nestable within a thread. A
    // failed query ends the checks with its own status, since the adapter type is then unknown.
    if (const MorixStatus status = FC_IsMezzAdapter(device, &mezzanine); status != MORIX_SUCCESS) {
        LogDebug(__FILE__, __LINE__, "%s() : Failed to read Mezz adapter data", name);
        return status;
    }
    if (mezzanine != 0) {
        LogDebug(__FILE__, __LINE__, "%s() : Not supported on Mezz Adapter", name);
        return MORIX_STATUS_NOT_SUPPORTED;
    }
    if (!in_dport_family(d)) return MORIX_STATUS_NOT_SUPPORTED;
    if (CheckAdapterDPortOption(&d) == 0) {
        LogDebug(__FILE__, __LINE__, "%s() : DPort Mode need to be enabled.", name);
        return MORIX_STATUS_DPORT_NOT_ENABLED;
    }
    // State and speed are read from the record the caller passed in, not from the matched entry d,
    // so these two checks are as current as the caller's record.
    if (device->DevicePortProperty.PortState != kPortOnline) {
        LogDebug(__FILE__, __LINE__, "%s() : Port state should not be down.", name);
        return MORIX_STATUS_PORT_DOWN;
    }
    // The comparison includes the limit itself: a speed code of 21 is refused and 22 is the lowest
    // that passes.
    if (device->DevicePortProperty.PortSpeed <= kHighestRefusedSpeed) {
        LogDebug(__FILE__, __LINE__, "%s() : Port speed not supported", name);
        return MORIX_STATUS_SPEED_NOT_SUPPORTED;
    }
    bool boots = false;
    MorixStatus status = MORIX_SUCCESS;
    // The two versions ask different sources. V2 takes a flag byte, of which exactly 1 means the
    // port boots from SAN, while EX looks for a nonzero name in the boot settings. Both leave
    // their status for the checks below.
    if (version == DPortVersion::v2) {
        std::uint8_t flag = 0;
        status = boot_from_san_of_copy(device, flag);
        boots = flag == 1;
    } else {
        status = ex_boot_query(device, boots);
    }
    // Tested before the status, so that a positive answer is reported as
    // MORIX_STATUS_BOOT_FROM_SAN even if the query also returned an error.
    if (boots) {
        LogDebug(__FILE__, __LINE__, "%s() : DPort Diagnostic test is not allowed in BFS mode", name);
        return MORIX_STATUS_BOOT_FROM_SAN;
    }
    // A boot query that failed leaves the answer unknown: the test, which
    // takes the link down, does not run on a port that may boot the host.
    if (status != MORIX_SUCCESS) {
        LogDebug(__FILE__, __LINE__, "%s() : boot from SAN not known, status = %u", name, status);
        return status;
    }
    return std::nullopt;
}

// Every field of a V2 result on the tool's message log, one line each.
struct ResultField {
    // Passed to snprintf with a single 32-bit argument, so it must hold exactly one conversion for
    // an unsigned value, such as %X or %u.
    const char* format;
    std::uint32_t (*value)(const DPortTestResult&);
};
// The order of the rows is the order of the log lines, and a further 32-bit field needs one more
// row and no other change. The lambdas capture nothing, which lets them convert to plain function
// pointers, and their explicit return type brings each field to the width its format expects.
constexpr ResultField kResultFields[] = {
    {"Sw TotalResponseSize=0x%X", [](const DPortTestResult& r) -> std::uint32_t { return r.SwTotalResponseSize; }},
    {"Sw TestCapabilityBitMask=0x%X", [](const DPortTestResult& r) -> std::uint32_t { return r.SwTestCapabilityBitMask; }},
    {"Sw RoundTripLinkLatency=0x%X", [](const DPortTestResult& r) -> std::uint32_t { return r.SwRoundTripLinkLatency; }},
    {"Sw LinkDistance=0x%X", [](const DPortTestResult& r) -> std::uint32_t { return r.SwLinkDistance; }},
    {"Sw Port=0x%X", [](const DPortTestResult& r) -> std::uint32_t { return r.SwPort; }},
    {"Sw TestResult=0x%X", [](const DPortTestResult& r) -> std::uint32_t { return r.SwTestResult; }},
    {"Sw ElectricalLoopbackTestType=0x%X",
     [](const DPortTestResult& r) -> std::uint32_t { return r.SwElectricalLoopbackTestType; }},
    {"Sw ElectricalLoopbackTestResult=0x%X",
     [](const DPortTestResult& r) -> std::uint32_t { return r.SwElectricalLoopbackTestResult; }},
    {"Sw ElectricalLoopbackMeasuredLatency=0x%X",
     [](const DPortTestResult& r) -> std::uint32_t { return r.SwElectricalLoopbackMeasuredLatency; }},
    {"Sw OpticalLoopbackTestType=0x%X",
     [](const DPortTestResult& r) -> std::uint32_t { return r.SwOpticalLoopbackTestType; }},
    {"Sw OpticalLoopbackTestResult=0x%X",
     [](const DPortTestResult& r) -> std::uint32_t { return r.SwOpticalLoopbackTestResult; }},
    {"Sw OpticalLoopbackTestMeasuredLatency=0x%X",
     [](const DPortTestResult& r) -> std::uint32_t { return r.SwOpticalLoopbackTestMeasuredLatency; }},
    {"Sw LinkTrafficTestType=0x%X", [](const DPortTestResult& r) -> std::uint32_t { return r.SwLinkTrafficTestType; }},
    {"Sw LinkTrafficTestResult=0x%X",
     [](const DPortTestResult& r) -> std::uint32_t { return r.SwLinkTrafficTestResult; }},
    {"Sw LinkTrafficTestMeasuredLatency=0x%X",
     [](const DPortTestResult& r) -> std::uint32_t { return r.SwLinkTrafficTestMeasuredLatency; }},
    {"Sw EnTestResult=0x%X", [](const DPortTestResult& r) -> std::uint32_t { return r.SwEnTestResult; }},
    {"Sw EnTestResultBlockSize=0x%X",
     [](const DPortTestResult& r) -> std::uint32_t { return r.SwEnTestResultBlockSize; }},
    {"Sw ErrorStats=0x%X", [](const DPortTestResult& r) -> std::uint32_t { return r.SwErrorStats; }},
    {"Instance=%u", [](const DPortTestResult& r) -> std::uint32_t { return r.Instance; }},
    {"HBAPort=%u", [](const DPortTestResult& r) -> std::uint32_t { return r.HBAPort; }},
    {"HBA OveralTestResult=0x%X", [](const DPortTestResult& r) -> std::uint32_t { return r.HBAOveralTestResult; }},
    {"HBA ElectricalLoopbackTestType=0x%X",
     [](const DPortTestResult& r) -> std::uint32_t { return r.HBAElectricalLoopbackTestType; }},
    {"HBA ElectricalLoopbackTestResult=0x%X",
     [](const DPortTestResult& r) -> std::uint32_t { return r.HBAElectricalLoopbackTestResult; }},
    {"HBA OpticalLoopbackTestType=0x%X",
     [](const DPortTestResult& r) -> std::uint32_t { return r.HBAOpticalLoopbackTestType; }},
    {"HBA OpticalLoopbackTestResult=0x%X",
     [](const DPortTestResult& r) -> std::uint32_t { return r.HBAOpticalLoopbackTestResult; }},
    {"HBA LinkTrafficTestType=0x%X", [](const DPortTestResult& r) -> std::uint32_t { return r.HBALinkTrafficTestType; }},
    {"HBA LinkTrafficTestResult=0x%X",
     [](const DPortTestResult& r) -> std::uint32_t { return r.HBALinkTrafficTestResult; }},
    {"Mbx1=0x%X", [](const DPortTestResult& r) -> std::uint32_t { return r.Mbx1; }},
    {"Mbx2=0x%X", [](const DPortTestResult& r) -> std::uint32_t { return r.Mbx2; }},
    {"Sw RxPower=0x%X", [](const DPortTestResult& r) -> std::uint32_t { return r.SwRxPower; }},
    {"Sw TxPower=0x%X", [](const DPortTestResult& r) -> std::uint32_t { return r.SwTxPower; }},
    {"HBA RxPower=0x%X", [](const DPortTestResult& r) -> std::uint32_t { return r.HBARxPower; }},
    {"HBA TxPower=0x%X", [](const DPortTestResult& r) -> std::uint32_t { return r.HBATxPower; }},
};

void log_result(const DPortTestResult& r) {
    constexpr const char* kPrefix = "DisplayAdapterDPortDiagnosticResult: ";
    for (const ResultField& f : kResultFields) {
        char line[128];
        // The value is formatted on its own first, because the row's format is chosen at run time
        // and the prefix is added by a second call. The longest row, the optical loopback latency,
        // needs 48 characters with eight hex digits, well within the buffer; snprintf would cut a
        // longer one and still terminate it.
        std::snprintf(line, sizeof line, f.format, f.value(r));
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s%s", kPrefix, line);
    }
    const std::uint8_t* w = r.PortWWN;
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%sPortWWN=%02X-%02X-%02X-%02X-%02X-%02X-%02X-%02X PortID=%02X%02X%02X", kPrefix,
                   w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7], r.PortID[0], r.PortID[1], r.PortID[2]);
    // The precision stops the read after 64 characters, even if the time text has no terminator by
    // then.
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%sStartTime=%.64s", kPrefix, r.StartTime);
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%sStopTime=%.64s", kPrefix, r.StopTime);
}

MorixStatus run_dport_test(DPortVersion version, const MORIX_SDMDevice* device, DPortTestResult* result) {
    if (result == nullptr) return MORIX_STATUS_INVALID_ARGUMENT;
    *result = DPortTestResult{};
    // The three functions that run a test take device access first and the diagnostics run second,
    // and release them in reverse when they return. A new test should keep this order, since mixed
    // orders can deadlock. The result has been cleared by now, so a refused caller sees zeros
    // instead of values from an earlier run.
    const SharedDeviceAccess access;
    const DiagnosticsRun run;
    if (no_device_list()) return MORIX_STATUS_INVALID_ARGUMENT;
    // One device is tested, the first that matches, unlike the loopback test and
    // FC_DiagnosticsDPortTest, which run on each match.
    SDMDevice* d = first_match(device);
    // Nothing matched: nothing was tested, which is no success.
    if (d == nullptr) return MORIX_STATUS_INVALID_ARGUMENT;
    // Comes before the diagnostics state is set, so a refused run does not leave the state at
    // running.
    if (const std::optional<MorixStatus> refusal = dport_refusal(version, device, *d)) return *refusal;
    log_names(name_of(version), *d);
    set_diag_state(kDiagRunning);
    const DPortTestResult* filled =
        version == DPortVersion::v2 ? DPortDiagnosticTestV2(d, result) : DPortDiagnosticTest(d, result);
    if (filled == nullptr)
        LogDebug(__FILE__, __LINE__, "ERROR:: DPortDiagnosticTest returns results == NULL");
    else if (version == DPortVersion::v2)
        log_result(*filled);
    return MORIX_SUCCESS;
}

}  // namespace

// The result is returned by value and stays zeroed when params is null, when no device matches or
// when the engine returns no result. With several matches, the last one for which the engine
// returned a result is what the caller gets.
LoopbackTestResult FC_DiagnosticsLoopBackTest(const MORIX_SDMDevice* device, DiagTestParams* params) {
    LoopbackTestResult result{};
    if (params == nullptr) return result;
    const SharedDeviceAccess access;
    const DiagnosticsRun run;
    for_each_match(device, [&](SDMDevice& d) {
        log_names("FC_DiagnosticsLoopBackTest", d);
        const std::uint8_t* p = params->DataPattern;
        LogDebug(__FILE__, __LINE__, "MORIX Data Pattern (Custom)    : %02X-%02X-%02X-%02X-%02X-%02X-%02X-%02X", p[0],
                 p[1], p[2], p[3], p[4], p[5], p[6], p[7]);
        // The engine's custom pattern is a global shared by all tests, which is why it is written
        // while the diagnostics run is held and before the engine starts. The length is that of
        // the destination, so the caller's DataPattern must provide at least as many bytes.
        std::copy_n(params->DataPattern, sizeof CustomizedDataPattern, CustomizedDataPattern);
        set_diag_state(kDiagRunning);
        if (const LoopbackTestResult* engine = DiagnosticsLoopBackTest(&d, params)) result = *engine;
    });
    return result;
}

std::uint32_t FC_CheckAdapterDPortOption(const MORIX_SDMDevice* device) {
    const SharedDeviceAccess access;
    std::uint32_t enabled = kDPortOptionUnknown;
    // Each match overwrites the answer, so with several matches the last one counts.
    for_each_match(device, [&](SDMDevice& d) {
        enabled = CheckAdapterDPortOption(&d);
        LogDebug(__FILE__, __LINE__, "FC_CheckAdapterDPortOption() DPort Enabled = %u", enabled);
    });
    return enabled;
}

MorixStatus FC_ConfigureAdapterDPortSettings(const MORIX_SDMDevice* device, std::uint8_t value,
                                             std::uint8_t all_ports) {
    // Setting every port of the adapter rewrites records other requests
    // may be reading.
    std::variant<std::monostate, SharedDeviceAccess, ExclusiveDeviceAccess> access;
    // The kind of access is known only at run time, so the variant starts empty and the chosen
    // guard is built inside it. It must be declared at function scope: a guard local to either
    // branch would be released before the settings are written.
    if (all_ports != 0)
        access.emplace<ExclusiveDeviceAccess>();
    else
        access.emplace<SharedDeviceAccess>();
    std::optional<MorixStatus> status;
    for_each_match(device, [&](SDMDevice& d) {
        // With several matches the status of the last one is returned, and an earlier failure
        // shows up in the log alone.
        status = ConfigureAdapterDPortSettings(&d, value, all_ports);
        LogDebug(__FILE__, __LINE__, "FC_ConfigureAdapterDPortSettings ConfigureAdapterDPortSettings ret = %u", *status);
    });
    // Nothing matched: nothing was set.
    return status.value_or(MORIX_STATUS_INVALID_ARGUMENT);
}

MorixStatus FC_DiagnosticsDPortTestV2(const MORIX_SDMDevice* device, DPortTestResult* result) {
    return run_dport_test(DPortVersion::v2, device, result);
}

MorixStatus FC_DiagnosticsDPortTestEX(const MORIX_SDMDevice* device, DPortTestResult* result) {
    return run_dport_test(DPortVersion::ex, device, result);
}

// Runs the same engine function as the EX test, but without any of the dport_refusal checks. The
// engine works on the caller's record, and a copy of what it returns goes back by value, zeroed if
// nothing matched or the engine returned null.
DPortTestResult FC_DiagnosticsDPortTest(const MORIX_SDMDevice* device, DPortTestResult* work) {
    DPortTestResult result{};
    const SharedDeviceAccess access;
    const DiagnosticsRun run;
    for_each_match(device, [&](SDMDevice& d) {
        log_names("FC_DiagnosticsDPortTest", d);
        set_diag_state(kDiagRunning);
        if (const DPortTestResult* filled = DPortDiagnosticTest(&d, work))
            result = *filled;
        else
            LogDebug(__FILE__, __LINE__, "ERROR:: DPortDiagnosticTest returns results == NULL");
    });
    return result;
}

}  // namespace morix::api::fc
