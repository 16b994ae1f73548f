// The unified API's entries of one FC port's NVRAM settings and
// configuration files: each records its profiler bracket, brackets its one
// back-end call with its debug lines and answers as the entry table says
// (the parameter entries fold every failure into 6).
#include "morix/morix_api.h"

#include "fchelper.h"
#include "morix_entry.h"

#include "morix/bitutils.h"
#include "morix/logmessage2.h"

namespace {

using morix::api::entry;
namespace fc = morix::api::fc;

// The back-end call between the entry's "Before" and "After" lines; a
// failure logged under the back end's name.
template <class Call>
MorixStatus logged_call(const char* name, const char* backEnd, Call&& call) {
    // Both debug lines carry the entry's name and the back end's, so a Before line without its
    // After line shows a call that did not return normally. An exception from call skips the After
    // line and goes up to the boundary in entry().
    LogDebug(__FILE__, __LINE__, "%s(): Before calling %s()", name, backEnd);
    const MorixStatus status = call();
    LogDebug(__FILE__, __LINE__, "%s(): After calling %s()", name, backEnd);
    return status;
}
// Writes nothing on success. The callers log before they fold a status, so the log keeps the back
// end's own code even when the API answers only 6.
void log_failure(const char* backEnd, MorixStatus status) {
    if (status != MORIX_SUCCESS)
        LogError(__FILE__, __LINE__, "%s() failed with error code = %d", backEnd, static_cast<int>(status));
}

// Every failure folded into 6.
template <class Call>
MorixStatus folded(const char* name, const char* backEnd, Call&& call) {
    // The folding happens inside the body, so it covers returned statuses only; an exception
    // leaves the body and is answered by the boundary in entry(). The lambda captures by
    // reference, which holds because the body runs before this function returns.
    return entry(name, [&] {
        const MorixStatus status = logged_call(name, backEnd, call);
        log_failure(backEnd, status);
        // For example, a back end answering 3 is logged with code 3 and the caller receives 6.
        return status == MORIX_SUCCESS ? MORIX_SUCCESS : MORIX_STATUS_FAILED;
    });
}

// A file update: 3 when the file does not exist (the back end not called).
template <class Call>
MorixStatus file_update(const char* name, const char* backEnd, const char* file, Call&& call) {
    return entry(name, [&] {
        // A missing file returns before the debug lines and the error line, so the log shows only
        // the profiler bracket for it.
        if (IsFileExist(file) == 0) return MORIX_STATUS_FILE_NOT_FOUND;
        const MorixStatus status = logged_call(name, backEnd, call);
        log_failure(backEnd, status);
        return status;
    });
}

// Hands the back end's status to the caller unchanged and logs a failure, but writes no Before and
// After lines. An entry that wants them wraps its call in logged_call itself.
template <class Call>
MorixStatus passed_through(const char* name, const char* backEnd, Call&& call) {
    return entry(name, [&] {
        const MorixStatus status = call();
        log_failure(backEnd, status);
        return status;
    });
}

}  // namespace

extern "C" {

// ---- HBA parameters and boot devices ----

MorixStatus MORIX_GetHBAParamsInfo(MORIX_SDMDevice* device, HBAParamsInfo* params, void* work, uint32_t selector) {
    // All the arguments go to the back end as received; nothing is checked at this level. The same
    // holds for the other parameter entries below.
    return folded("MORIX_GetHBAParamsInfo", "FC_GetHBAParamsInfo",
                  [&] { return fc::FC_GetHBAParamsInfo(device, params, work, selector); });
}

// Fills the same HBAParamsInfo type as the parameter query, but takes no work argument.
MorixStatus MORIX_GetBootDeviceInfo(MORIX_SDMDevice* device, HBAParamsInfo* params, uint32_t selector) {
    return folded("MORIX_GetBootDeviceInfo", "FC_GetBootDeviceInfo",
                  [&] { return fc::FC_GetBootDeviceInfo(device, params, selector); });
}

// The caller learns only success or failure from a returned status; the cause is in the error
// line.
MorixStatus MORIX_UpdateHBAParameters(MORIX_SDMDevice* device, HBAParamsInfo* params) {
    return folded("MORIX_UpdateHBAParameters", "FC_UpdateHBAParameters",
                  [&] { return fc::FC_UpdateHBAParameters(device, params); });
}

MorixStatus MORIX_SetBootDeviceInfo(MORIX_SDMDevice* device, HBAParamsInfo* params) {
    return folded("MORIX_SetBootDeviceInfo", "FC_SetBootDeviceInfo",
                  [&] { return fc::FC_SetBootDeviceInfo(device, params); });
}

// templateType is not range-checked here, so a value the back end refuses comes back as 6 like
// other failures.
MorixStatus MORIX_LoadHBAParametersFromTemplateFile(MORIX_SDMDevice* device, uint32_t templateType) {
    return folded("MORIX_LoadHBAParametersFromTemplateFile", "FC_LoadHBAParametersFromTemplateFile",
                  [&] { return fc::FC_LoadHBAParametersFromTemplateFile(device, templateType); });
}

// Takes no record to compare with: the device is the only input, and a failed check and a failed
// call both come back as 6.
MorixStatus MORIX_PostVerifyHBAParameter(MORIX_SDMDevice* device) {
    return folded("MORIX_PostVerifyHBAParameter", "FC_PostVerifyHBAParameter",
                  [&] { return fc::FC_PostVerifyHBAParameter(device); });
}

// The one entry that nests logged_call inside passed_through: it gets the Before and After lines,
// then the error line if the call failed, and still answers the back end's own status rather than
// 6.
MorixStatus MORIX_RestoreDefaultNVRAM(MORIX_SDMDevice* device) {
    return passed_through("MORIX_RestoreDefaultNVRAM", "FC_RestoreDefaultNVRAM", [&] {
        return logged_call("MORIX_RestoreDefaultNVRAM", "FC_RestoreDefaultNVRAM",
                           [&] { return fc::FC_RestoreDefaultNVRAM(device); });
    });
}

// ---- Configuration files ----

MorixStatus MORIX_UpdateAdapterNVRAMFromFile(MORIX_SDMDevice* device, const char* file) {
    // Written out instead of using file_update because a missing file is treated differently here:
    // it is logged as a failure and folded like the rest.
    return entry("MORIX_UpdateAdapterNVRAMFromFile", [&] {
        // Preset so that a missing file needs no branch of its own: the back end is skipped, code
        // 3 is logged under its name and the caller gets 6. The four updates below answer 3 in
        // that case.
        MorixStatus status = MORIX_STATUS_FILE_NOT_FOUND;
        if (IsFileExist(file) != 0)
            status = logged_call("MORIX_UpdateAdapterNVRAMFromFile", "FC_UpdateAdapterNVRAMFromFile",
                                 [&] { return fc::FC_UpdateAdapterNVRAMFromFile(device, file); });
        log_failure("FC_UpdateAdapterNVRAMFromFile", status);
        return status == MORIX_SUCCESS ? MORIX_SUCCESS : MORIX_STATUS_FAILED;
    });
}

// This and the next three updates answer 3 for a missing file and otherwise the back end's own
// status, so callers can tell the causes apart.
MorixStatus MORIX_UpdateAdapterFirmwareTableFromFile(MORIX_SDMDevice* device, const char* file) {
    return file_update("MORIX_UpdateAdapterFirmwareTableFromFile", "FC_UpdateAdapterFirmwareTableFromFile", file,
                       [&] { return fc::FC_UpdateAdapterFirmwareTableFromFile(device, file); });
}

MorixStatus MORIX_UpdateSpecificFlashRegionFromFile(MORIX_SDMDevice* device, const char* file) {
    return file_update("MORIX_UpdateSpecificFlashRegionFromFile", "FC_UpdateSpecificFlashRegionFromFile", file,
                       [&] { return fc::FC_UpdateSpecificFlashRegionFromFile(device, file); });
}

MorixStatus MORIX_UpdateAdapterMpiCfgFromDatFile(MORIX_SDMDevice* device, const char* file) {
    return file_update("MORIX_UpdateAdapterMpiCfgFromDatFile", "FC_UpdateAdapterMpiCfgFromDatFile", file,
                       [&] { return fc::FC_UpdateAdapterMpiCfgFromDatFile(device, file); });
}

MorixStatus MORIX_UpdateAdapterDuvCfgFromFile(MORIX_SDMDevice* device, const char* file) {
    return file_update("MORIX_UpdateAdapterDuvCfgFromFile", "FC_UpdateAdapterDuvCfgFromFile", file,
                       [&] { return fc::FC_UpdateAdapterDuvCfgFromFile(device, file); });
}

// For the save entries the file is the output, so its existence is not tested, and a failure keeps
// the back end's status.
MorixStatus MORIX_SaveAdapterSerdesRegionToFile(MORIX_SDMDevice* device, const char* file) {
    return passed_through("MORIX_SaveAdapterSerdesRegionToFile", "FC_SaveAdapterSerdesRegionToFile",
                          [&] { return fc::FC_SaveAdapterSerdesRegionToFile(device, file); });
}

MorixStatus MORIX_SaveAdapterFirmwareTableToFile(MORIX_SDMDevice* device, const char* file) {
    return passed_through("MORIX_SaveAdapterFirmwareTableToFile", "FC_SaveAdapterFirmwareTableToFile",
                          [&] { return fc::FC_SaveAdapterFirmwareTableToFile(device, file); });
}

MorixStatus MORIX_SaveAdapterMpiCfgToDatFile(MORIX_SDMDevice* device, const char* file) {
    return passed_through("MORIX_SaveAdapterMpiCfgToDatFile", "FC_SaveAdapterMpiCfgToDatFile",
                          [&] { return fc::FC_SaveAdapterMpiCfgToDatFile(device, file); });
}

// Does not fold its failures, unlike MORIX_UpdateAdapterNVRAMFromFile, its counterpart in the
// other direction.
MorixStatus MORIX_SaveSingleAdapterNVRAMToFile(MORIX_SDMDevice* device, const char* file) {
    return passed_through("MORIX_SaveSingleAdapterNVRAMToFile", "FC_SaveSingleAdapterNVRAMToFile",
                          [&] { return fc::FC_SaveSingleAdapterNVRAMToFile(device, file); });
}

// Uses the bare frame: the status passes through unchanged and a failure writes no error line. The
// spelling is part of the exported C name, so correcting it would break callers that link to it.
MorixStatus MORIX_GetFCAdapterDecription(MORIX_SDMDevice* device, char* text, uint32_t size) {
    return entry("MORIX_GetFCAdapterDecription", [&] { return fc::FC_GetAdapterDecription(device, text, size); });
}

}  // extern "C"
