// The FC back end's NVRAM settings of one port: the HBA parameters, the
// boot settings, an OEM parameter template, the re-read after a change and
// the restore of the defaults. Each runs one NVRAM engine operation on the
// database record with the copy's names.
#include "fchelper.h"

#include "device_guard.h"

#include "morix/adaptersubsystemid.h"
#include "morix/bootdeviceselection.h"
#include "morix/chiptype.h"
#include "morix/hbaparams.h"
#include "morix/hbaparamsinfo.h"
#include "morix/logmessage2.h"
#include "morix/nvramcommit.h"
#include "morix/nvramdefaults.h"
#include "morix/nvramoverlay.h"
#include "morix/supportedversion.h"

namespace morix::api::fc {

// The three log helpers share the texts of one PortOperation. This one goes out through LogError,
// while log_port_call uses LogDebug and log_port_failure picks the channel by op.failureAtDebug.
void log_port_success(const PortOperation& op) { LogError(__FILE__, __LINE__, "%s", op.success); }

// Logs the names of the record first and then the text from before the engine call. A file name,
// when one is given, is appended directly to op.preCall, so that text has to end in whatever
// should separate the two.
void log_port_call(const PortOperation& op, const SDMDevice& d, const char* file) {
    log_names(op.name, d);
    if (file != nullptr)
        LogDebug(__FILE__, __LINE__, "%s%s", op.preCall, file);
    else
        LogDebug(__FILE__, __LINE__, "%s", op.preCall);
}

// The engine's code is printed as a signed decimal right behind op.failure. That is why the
// failure texts below end in "return code = " with the blank: engine code 8 gives "... return code
// = 8".
void log_port_failure(const PortOperation& op, std::uint32_t engine) {
    const auto code = static_cast<int>(engine);
    if (op.failureAtDebug)
        LogDebug(__FILE__, __LINE__, "%s%d", op.failure, code);
    else
        LogError(__FILE__, __LINE__, "%s%d", op.failure, code);
}

namespace {

// The strings stand in the order name, text before the call, failure text, success text. Nothing
// but position tells them apart, so a swapped pair would compile and log the wrong line.
const PortOperation kGetParams{"FC_GetHBAParamsInfo", "FC_GetHBAParamsInfo(): about to call GetHBAParamsInfo()",
                               "FC_GetHBAParamsInfo(): GetHBAParamsInfo call failed, return code = ",
                               "FC_GetHBAParamsInfo(): Success retrieving HBA parameters"};
const PortOperation kGetBoot{"FC_GetBootDeviceInfo", "FC_GetBootDeviceInfo(): about to call GetBootDeviceInfo()",
                             "FC_GetBootDeviceInfo(): GetBootDeviceInfo call failed, return code = ",
                             "FC_GetBootDeviceInfo(): Success retrieving HBA boot parameters"};
const PortOperation kLoadTemplate{
    "FC_LoadHBAParametersFromTemplateFile",
    "FC_LoadHBAParametersFromTemplateFile(): about to call LoadHBAParametersFromTemplateFile()",
    "FC_LoadHBAParametersFromTemplateFile(): LoadHBAParametersFromTemplateFile call failed, return code = ",
    "FC_LoadHBAParametersFromTemplateFile(): Success loading HBA parameters"};
const PortOperation kUpdateParams{"FC_UpdateHBAParameters", "FC_UpdateHBAParameters(): about to call UpdateHBAParameters()",
                                  "FC_UpdateHBAParameters(): UpdateHBAParameters call failed, return code = ",
                                  "FC_UpdateHBAParameters(): Success updating HBA parameters"};
const PortOperation kSetBoot{"FC_SetBootDeviceInfo", "FC_SetBootDeviceInfo(): about to call SetBootDeviceInfo()",
                             "FC_SetBootDeviceInfo(): SetBootDeviceInfo call failed, return code = ",
                             "FC_SetBootDeviceInfo(): Success updating HBA boot parameters"};
const PortOperation kPostVerify{"FC_PostVerifyHBAParameter",
                                "FC_PostVerifyHBAParameter(): about to call PostVerifyHBAParameter()",
                                "FC_PostVerifyHBAParameter(): PostVerifyHBAParameter call failed, return code = ",
                                "FC_PostVerifyHBAParameter(): Success verifying HBA parameters"};
const PortOperation kRestore{"FC_RestoreDefaultNVRAM", "FC_RestoreDefaultNVRAM(): about to call RestoreDefaultNVRAM()",
                             "FC_RestoreDefaultNVRAM(): RestoreDefaultNVRAM call failed, return code = ",
                             "FC_RestoreDefaultNVRAM(): Success restoring nvram defaults"};

// Pairs of engine code and API status for the restore alone: engine code 10 gives 115 and 286
// gives 100. The other operations answer with one status for any engine failure.
constexpr StatusRow kRestoreMap[] = {
    {0, MORIX_SUCCESS}, {8, 114}, {10, 115}, {63, 116}, {81, 117},
    {115, MORIX_STATUS_LIBRARY_FAILED}, {120, 118}, {121, 113}, {286, 100},
};

// The default supported-speed masks when the driver does not report them.
constexpr std::uint32_t kDefaultRates = 0x38;
// The masks overlap bit by bit: 0x38 is bits 3 to 5, 0x70 is bits 4 to 6, and the two mezzanine
// masks are one bit each. The log prints them in decimal, so 0x70 shows up as 112 and 0x40 as 64.
constexpr std::uint32_t kRates32G = 0x70;
constexpr std::uint32_t kRatesMezz32G = 0x40;
constexpr std::uint32_t kRatesMezz16G = 0x20;

// A change of the port's NVRAM: 12 without a record or ports, 2 when no
// record has the copy's names, 13 (or `map` of the status) when the engine
// fails.
template <class Call>
MorixStatus change_nvram(const PortOperation& op, const MORIX_SDMDevice* device, MorixStatus nullResult,
                         MorixStatus (*map)(std::uint32_t), Call&& call) {
    // A null device is answered before the device access is taken. The caller chooses nullResult,
    // and the same value serves an absent device list two lines further down.
    if (device == nullptr) return nullResult;
    // Taken before the list is looked at and held until the return, so it covers the engine call
    // as well. The record that call(*d) works on belongs to that list.
    const SharedDeviceAccess access;
    if (no_device_list()) return nullResult;
    // Only the first record with the copy's names is changed, even when several match.
    // FC_GetHBAParamsInfo differs here: it visits every match.
    SDMDevice* d = first_match(device);
    // A change that finds no record is refused, so the caller can't take it for done. The two
    // readers below treat the same case as a success.
    if (d == nullptr) {
        LogError(__FILE__, __LINE__, "%s(): no port matches the device, nothing changed", op.name);
        return MORIX_STATUS_INVALID_ARGUMENT;
    }
    log_port_call(op, *d, nullptr);
    // The engine reports success as 0. Any other code is logged as it came and only then mapped,
    // because the mapped status may no longer show which code it was.
    if (const std::uint32_t engine = call(*d); engine != 0) {
        log_port_failure(op, engine);
        return map(engine);
    }
    log_port_success(op);
    return MORIX_SUCCESS;
}

// Drops the engine's code: the caller sees one status for any failure, and the code itself is
// found only in the line log_port_failure wrote.
MorixStatus core_failed(std::uint32_t) { return MORIX_STATUS_CORE_FAILED; }
// Engine code 8 has a row and becomes 114. A code without a row, such as 9, takes the fallback
// given as the last argument, MORIX_STATUS_NVRAM_UPDATE_FAILED.
MorixStatus restore_result(std::uint32_t engine) {
    return map_status(kRestoreMap, engine, MORIX_STATUS_NVRAM_UPDATE_FAILED);
}

// The tests are separate ifs and not a chain, so the last one that holds decides. An adapter that
// passes both the 32G test and isMezz32GHBA first gets 0x70 and ends with 0x40. Reordering the
// tests would change the result for such adapters.
std::uint32_t default_rates(const SDMDevice& d) {
    std::uint32_t rates = kDefaultRates;
    if (isPelko32GHBA(&d) != 0 || isSarnoth32GHBA(&d) != 0) {
        rates = kRates32G;
        LogDebug(__FILE__, __LINE__,
                 "FC_GetHBAParamsInfo() - case 25 it is isPelko32GHBA or isSarnoth32GHBA so set dataRate = %u", rates);
    }
    if (isMezz32GHBA(&d) != 0) {
        rates = kRatesMezz32G;
        LogDebug(__FILE__, __LINE__, "FC_GetHBAParamsInfo() - case 25 it is isMezz32GHBA so set dataRate = %u", rates);
    }
    // Comes last and so outranks the tests above. An adapter that passes none of them keeps
    // kDefaultRates, and no line is logged for it here.
    if (isMezz16GHBA(&d) != 0) {
        rates = kRatesMezz16G;
        LogDebug(__FILE__, __LINE__, "FC_GetHBAParamsInfo() -  case 25 it is isMezz16GHBA so set dataRate = %u",
                 rates);
    }
    return rates;
}

// Chip types 25 and 27 show the speeds their driver supports; a driver too
// old to report them gets the adapter's defaults.
void override_data_rate(const SDMDevice& d, HBAParamsInfo& params) {
    // Runs after GetHBAParamsInfo has filled params, and DataRate is the one field it may replace.
    const CoreYdqType chip = CoreGetYDQType(&d);
    LogDebug(__FILE__, __LINE__, "FC_GetHBAParamsInfo() - ydqType = %u fom CoreGetYDQType", static_cast<unsigned>(chip));
    // Other chip types keep the DataRate the engine read. The log texts below say "case 25", but
    // chip type 27 takes the same path.
    if (chip != 25 && chip != 27) return;
    // One byte longer than the record's field and zeroed, so the copy ends in a zero even when the
    // version fills DriverVersion completely. The version test takes the text as a plain char
    // pointer and gets no length.
    char driver[sizeof d.DeviceNodeProperty.DriverVersion + 1]{};
    std::memcpy(driver, d.DeviceNodeProperty.DriverVersion, sizeof d.DeviceNodeProperty.DriverVersion);
    if (isEsxDriverWithSupportedSpeed(driver) != 0) {
        const unsigned speed = d.DevicePortProperty.SupportedSpeed;
        LogDebug(__FILE__, __LINE__, "FC_GetHBAParamsInfo() isEsxDriverWithSupportedSpeed supported success");
        LogDebug(__FILE__, __LINE__, "FC_GetHBAParamsInfo() case 25 - dataRate = %u", speed);
        LogDebug(__FILE__, __LINE__, "FC_GetHBAParamsInfo() case 25 - dataRate = 0x%x", speed);
        return;
    }
    LogDebug(__FILE__, __LINE__,
             "FC_GetHBAParamsInfo() isDriverWithSupportedSpeed fails as current driver doesn't support speed "
             "information, so use the default values");
    // Worked out before the next log line but stored only after it, so the log shows the DataRate
    // the engine returned and then the one that replaced it.
    const std::uint32_t rates = default_rates(d);
    LogDebug(__FILE__, __LINE__, "FC_GetHBAParamsInfo() current value returned - hbaParams->DataRate = %u",
             params.DataRate);
    params.DataRate = rates;
    LogDebug(__FILE__, __LINE__,
             "FC_GetHBAParamsInfo() after reset the current value returned - hbaParams->DataRate = %u",
             params.DataRate);
}

}  // namespace

MorixStatus FC_GetHBAParamsInfo(const MORIX_SDMDevice* device, HBAParamsInfo* params, void* work,
                                std::uint32_t selector) {
    if (device == nullptr) return MORIX_STATUS_NO_DEVICE;
    const SharedDeviceAccess access;
    if (no_device_list()) return MORIX_STATUS_NO_DEVICE;
    // Every record with the copy's names is read, each the same way; the
    // last read's outcome stands.
    MorixStatus status = MORIX_SUCCESS;
    // The status is overwritten by each match. With two matching records, a failed first read and
    // a good second one return MORIX_SUCCESS, and the other way round MORIX_STATUS_CORE_FAILED.
    // The same params and work go to every read, so later reads write over earlier ones.
    const std::size_t matched = for_each_match(device, [&](SDMDevice& d) {
        log_port_call(kGetParams, d, nullptr);
        const std::uint32_t engine = GetHBAParamsInfo(&d, params, work, selector);
        if (engine != 0) {
            log_port_failure(kGetParams, engine);
            status = MORIX_STATUS_CORE_FAILED;
            // Leaves the lambda and not the function: the walk goes on with the next matching
            // record, whose read may still set the status back to success.
            return;
        }
        // Done only after a good read, since the override replaces a value the engine has just
        // filled in. Without params there is nothing to correct, and the read still counts as a
        // success.
        if (params != nullptr) override_data_rate(d, *params);
        log_port_success(kGetParams);
        status = MORIX_SUCCESS;
    });
    // The lambda logs success for each good read, so this line covers the case where it didn't
    // run. The status is then still MORIX_SUCCESS and params is as the caller left it.
    if (matched == 0) log_port_success(kGetParams);
    return status;
}

MorixStatus FC_GetBootDeviceInfo(const MORIX_SDMDevice* device, HBAParamsInfo* params, std::uint32_t selector) {
    if (device == nullptr) return MORIX_STATUS_NO_DEVICE;
    const SharedDeviceAccess access;
    if (no_device_list()) return MORIX_STATUS_NO_DEVICE;
    // A copy that names no port reads nothing and succeeds.
    if (SDMDevice* d = first_match(device)) {
        log_port_call(kGetBoot, *d, nullptr);
        // Reads the first match only, so one failure decides the result at once. No data rate
        // override follows, unlike in FC_GetHBAParamsInfo.
        if (const std::uint32_t engine = GetBootDeviceInfo(d, params, selector); engine != 0) {
            log_port_failure(kGetBoot, engine);
            return MORIX_STATUS_CORE_FAILED;
        }
    }
    log_port_success(kGetBoot);
    return MORIX_SUCCESS;
}

MorixStatus FC_LoadHBAParametersFromTemplateFile(const MORIX_SDMDevice* device, std::uint32_t templateType) {
    // templateType goes to the engine as given. The lambda may capture it by reference because
    // change_nvram runs the call before it returns.
    return change_nvram(kLoadTemplate, device, MORIX_STATUS_NO_DEVICE, core_failed,
                        [&](SDMDevice& d) { return LoadHBAParametersFromTemplateFile(&d, templateType); });
}

MorixStatus FC_UpdateHBAParameters(const MORIX_SDMDevice* device, const HBAParamsInfo* params) {
    // params is handed to the engine as it came, null included; the checks in change_nvram concern
    // only the device and its record.
    return change_nvram(kUpdateParams, device, MORIX_STATUS_NO_DEVICE, core_failed,
                        [&](SDMDevice& d) { return UpdateHBAParameters(&d, params); });
}

MorixStatus FC_SetBootDeviceInfo(const MORIX_SDMDevice* device, const HBAParamsInfo* params) {
    return change_nvram(kSetBoot, device, MORIX_STATUS_NO_DEVICE, core_failed,
                        [&](SDMDevice& d) { return SetBootDeviceInfo(&d, params); });
}

MorixStatus FC_PostVerifyHBAParameter(const MORIX_SDMDevice* device) {
    // Runs through the same path as the changes: a device that matches no record is refused with
    // MORIX_STATUS_INVALID_ARGUMENT, and an engine failure becomes MORIX_STATUS_CORE_FAILED.
    return change_nvram(kPostVerify, device, MORIX_STATUS_NO_DEVICE, core_failed,
                        [](SDMDevice& d) { return PostVerifyHBAParameter(&d); });
}

MorixStatus FC_RestoreDefaultNVRAM(const MORIX_SDMDevice* device) {
    // The one operation with its own null result and its own map. A null device or an absent list
    // returns MORIX_STATUS_NVRAM_UPDATE_FAILED instead of MORIX_STATUS_NO_DEVICE, and an engine
    // code such as 81 reaches the caller as 117.
    return change_nvram(kRestore, device, MORIX_STATUS_NVRAM_UPDATE_FAILED, restore_result,
                        [](SDMDevice& d) { return RestoreDefaultNVRAM(&d); });
}

}  // namespace morix::api::fc
