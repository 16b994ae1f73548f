// SD entry points kept for callers that this driver does not serve, and the
// legacy entry points of the failover code, which have no effect.
#include "bk_dbg.h"
#include "bk_entry.h"

#include "bksdm/sd_api.h"

#include <cstdint>

namespace {

// The traced ones log entry and exit under the entry point's name.
SDStatusCode traced_not_supported(const char* func, int device) {
    // The lambda is the whole body run under the trace. It ignores the handle and looks up no
    // port, so its answer does not depend on whether the device is open. The cast only suits the
    // unsigned parameter of the trace: a handle of -1 is passed on as 0xFFFFFFFF.
    return bk::traced_entry<bk::SdOutcomes>(func, static_cast<std::uint32_t>(device),
                                            []() -> SDStatusCode { return SD_ERR_NOT_SUPPORTED; });
}

// A plain number for the legacy functions that return SD_UINT32; it is not one of the SD_ERR codes
// and should not be compared with them.
constexpr SD_UINT32 kLegacyFailure = 1;

}  // namespace

extern "C" {

// As in the other stubs, the parameters are unnamed because none is read. Output buffers stay as
// the caller left them, so their contents mean nothing after this status. C linkage exports the
// bare name without its parameter types, so a changed signature would go unnoticed when a caller
// links against it.
SDStatusCode SDGetHbaDevicePortLunMask(int, SD_UINT16, void*, SD_UINT32, void*, SD_UINT32) {
    return SD_ERR_NOT_SUPPORTED;
}
SDStatusCode SDUpdateHbaDevicePortLunMask(int, SD_UINT16, void*, SD_UINT32, void*, SD_UINT32) {
    return SD_ERR_NOT_SUPPORTED;
}
SDStatusCode SDGetPositionalMap(int, SD_UINT16, void*, SD_UINT32) { return SD_ERR_NOT_SUPPORTED; }
SDStatusCode SDSetMgmtAddress(int, void*) { return SD_ERR_NOT_SUPPORTED; }
SDStatusCode SDGetMgmtAddress(int, void*, SD_UINT32) { return SD_ERR_NOT_SUPPORTED; }
SDStatusCode SDGetDriverParameters(int, SD_UINT16, void*) { return SD_ERR_NOT_SUPPORTED; }
SDStatusCode SDGetFirmWare(int, SD_UINT16, SD_UINT32, void*) { return SD_ERR_NOT_SUPPORTED; }
SDStatusCode SDGetFirmWareParameter(int, SD_UINT16, SD_UINT32, void*) { return SD_ERR_NOT_SUPPORTED; }
SDStatusCode SDGetFlash(int, SD_UINT16, SD_UINT32, void*) { return SD_ERR_NOT_SUPPORTED; }
SDStatusCode SDGetFirmwareCode(int, SD_UINT16, void*, SD_UINT32) { return SD_ERR_NOT_SUPPORTED; }
SDStatusCode SDGetFirmwareParameters(int, SD_UINT16, void*) { return SD_ERR_NOT_SUPPORTED; }
SDStatusCode SDMapScsiTargetToVolumes(SD_UINT16, void*, void*, SD_UINT32) { return SD_ERR_NOT_SUPPORTED; }
SDStatusCode SDMapVolumeToScsiTarget(void*, SD_UINT16*, void*) { return SD_ERR_NOT_SUPPORTED; }
// The pointed-to handle and the text are neither read nor changed, so null pointers are harmless
// here.
SDStatusCode SDEnableDebugTrace(int*, SD_INT8*, SD_UINT32) { return SD_ERR_NOT_SUPPORTED; }
SDStatusCode SDSendElsRnid(int, void*, SD_UINT32, void*, SD_UINT32) { return SD_ERR_NOT_SUPPORTED; }
SDStatusCode SDSwapTargetDevice(int, void*, void*) { return SD_ERR_NOT_SUPPORTED; }
SDStatusCode SDGetOptionRomOffset(int, SD_UINT16, void*, SD_UINT32, SD_UINT32) { return SD_ERR_NOT_SUPPORTED; }
SDStatusCode SDUpdateOptionRomOffset(int, SD_UINT16, void*, SD_UINT32, SD_UINT32) { return SD_ERR_NOT_SUPPORTED; }
SDStatusCode SDGetOptionRom(int, SD_UINT16, void*, SD_UINT32) { return SD_ERR_NOT_SUPPORTED; }
SDStatusCode SDUpdateOptionRom(int, SD_UINT16, void*, SD_UINT32) { return SD_ERR_NOT_SUPPORTED; }
SDStatusCode SDSetLunUdevName(int, SD_UINT16, SD_UINT16, SD_UINT16, SD_INT8*) { return SD_ERR_NOT_SUPPORTED; }
SDStatusCode SDDeleteLunUdevName(int, SD_UINT16, SD_UINT16, SD_UINT16, SD_INT8*) { return SD_ERR_NOT_SUPPORTED; }
SDStatusCode SDGetLunUdevName(int, SD_UINT16, SD_UINT16, SD_UINT16, SD_INT8*) { return SD_ERR_NOT_SUPPORTED; }
SDStatusCode bka_get_os_device_name_by_handle(int, SD_UINT16, SD_UINT16, SD_INT8*) { return SD_ERR_NOT_SUPPORTED; }
SDStatusCode SDDiagIO(int, void*, SD_UINT32, void*, SD_UINT32, SD_UINT32, SD_UINT32, SD_UINT32) {
    return SD_ERR_NOT_SUPPORTED;
}
SDStatusCode SDEnableGlenwickFC(int, SD_UINT16) { return SD_ERR_NOT_SUPPORTED; }
SDStatusCode SDDisableGlenwickFC(int, SD_UINT16) { return SD_ERR_NOT_SUPPORTED; }
SDStatusCode SDGetGlenwickStatusFC(int, SD_UINT16, void*) { return SD_ERR_NOT_SUPPORTED; }
// The count behind the last pointer is not set to zero; a caller must test the status before using
// it.
SDStatusCode SDRunDportDiag(int, SD_UINT16, void*, SD_UINT32*) { return SD_ERR_NOT_SUPPORTED; }

// From here on the stubs go through traced_not_supported. The name is passed as a literal and has
// to be kept equal to the function's own name, or the log would point to another entry point.
SDStatusCode SDVerifyHbaNVRam(int Device, SD_UINT16) { return traced_not_supported("SDVerifyHbaNVRam", Device); }
SDStatusCode SDVerifyHbaState(int Device, SD_UINT16) { return traced_not_supported("SDVerifyHbaState", Device); }
SDStatusCode SDGetMPIFwDump(int Device, SD_UINT16, void*, SD_UINT32) {
    return traced_not_supported("SDGetMPIFwDump", Device);
}
SDStatusCode SDGetHbaTargetLunMaskFC(int Device, SD_UINT16, void*, SD_UINT32, void*, SD_UINT32) {
    return traced_not_supported("SDGetHbaTargetLunMaskFC", Device);
}
SDStatusCode SDUpdateHbaTargetLunMaskFC(int Device, SD_UINT16, void*, SD_UINT32, void*, SD_UINT32) {
    return traced_not_supported("SDUpdateHbaTargetLunMaskFC", Device);
}

// Fails before anything is built: the buffers passed in are not initialised, so a caller that
// ignores the result would go on with whatever they held.
SD_UINT32 bkapi_init_ext_ioctl_n(SD_UINT16, SD_UINT16, void*, SD_UINT32, void*, SD_UINT32, void*, void*) {
    return kLegacyFailure;
}
SD_UINT32 bkapi_init_ext_ioctl_o(SD_UINT16, SD_UINT16, void*, SD_UINT32, void*, SD_UINT32, void*, void*) {
    return kLegacyFailure;
}
SD_UINT32 sdm_ioctl(int, int, void*, SD_UINT16) { return kLegacyFailure; }
// Reports failure without storing an instance number through the pointer.
SD_UINT32 bkapi_get_api_inst_by_handle(int, SD_UINT16*) { return kLegacyFailure; }
SD_UINT32 bkapi_get_driver_specifics(int, void*, void*, void*) { return kLegacyFailure; }

// Answers null for each instance, so callers see every handle as unknown. The two traces are its
// only effect, and they follow each other directly because no lookup lies between them.
void* check_handle(SD_UINT32 instance) {
    bk_trace_handle(bk::kDbgInfo, "check_handle", instance, "): entered.");
    bk_trace_handle(bk::kDbgInfo, "check_handle", instance, "): exiting.");
    return nullptr;
}

}  // extern "C"
