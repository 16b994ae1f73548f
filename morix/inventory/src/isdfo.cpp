// The failover control calls, over the FC library's legacy failover entry.
#include "morix/isdfo.h"

#include "bksdm/sd_api.h"

#include <cstdio>
#include <cstring>

namespace {

// Sub-commands of the failover control call.
enum FailoverCommand : SD_UINT16 {
    kFoGetSysParams = 1,
    kFoSetSysParams = 2,
    kFoGetDriverVersion = 3,
};

constexpr uint32_t kFailoverApiVersion = 1;
constexpr const char* kFailoverApiVersionText = "1.00";

// Asks for the chip property only to learn whether the library knows the handle. Just the two
// statuses below count as not open, so a handle whose property read fails for another reason still
// passes.
bool is_open_handle(int handle) {
    CHIPPROPERTY chip{};
    const SDStatusCode status = SDGetHbaDeviceChipProperty(handle, &chip);
    return status != SD_ERR_INVALID_HANDLE && status != SD_ERR_DEVICE_NOT_FOUND;
}

// One failover control call for the adapter of `handle`: 0, or an SD status.
uint32_t failover_call(int handle, FailoverCommand command, void* request, uint32_t request_size, void* response,
                       uint32_t response_size) {
    // Checked first so that an unknown handle keeps its own status; a failed instance lookup and a
    // failed driver call both come back as SD_ERR_NOT_SUPPORTED.
    if (!is_open_handle(handle)) return SD_ERR_INVALID_HANDLE;
    SD_UINT16 instance = 0;
    if (bkapi_get_api_inst_by_handle(handle, &instance) != 0) return SD_ERR_NOT_SUPPORTED;
    if (bkapi_init_ext_ioctl_n(command, instance, request, request_size, response, response_size, nullptr,
                               nullptr) != 0) {
        return SD_ERR_NOT_SUPPORTED;
    }
    return SD_ERR_NONE;
}

}  // namespace

extern "C" {

uint32_t ISDFoGetSysParams(int handle, FO_SYSPARAMS* params, uint32_t /*reserved*/) {
    if (params == nullptr) return SD_ERR_INVALID_PARAMETER;
    // The answer goes to a local copy, so the caller's structure stays as it was when the call
    // fails.
    FO_SYSPARAMS answer{};
    const uint32_t status = failover_call(handle, kFoGetSysParams, nullptr, 0, &answer, sizeof answer);
    if (status == SD_ERR_NONE) *params = answer;
    return status;
}

uint32_t ISDFoSetSysParams(int handle, const FO_SYSPARAMS* params, uint32_t /*reserved*/) {
    if (params == nullptr) return SD_ERR_INVALID_PARAMETER;
    // Copied because failover_call takes a writable request pointer and the caller's parameters
    // are const.
    FO_SYSPARAMS request = *params;
    return failover_call(handle, kFoSetSysParams, &request, sizeof request, nullptr, 0);
}

uint32_t ISDFoGetFoCapability(int handle, uint32_t* capability) {
    if (!is_open_handle(handle)) return SD_ERR_INVALID_HANDLE;
    if (capability != nullptr) {
        FO_SYSPARAMS probe{};
        // Support is inferred from whether the parameter read succeeds; the values read are
        // dropped. A failed read gives ISDFO_CAP_NONE and still returns SD_ERR_NONE.
        const bool failover_driver = failover_call(handle, kFoGetSysParams, nullptr, 0, &probe, sizeof probe) == 0;
        *capability = failover_driver ? ISDFO_CAP_LUN_FAILOVER : ISDFO_CAP_NONE;
    }
    return SD_ERR_NONE;
}

uint32_t ISDFoGetApiVersion(char* buffer, uint32_t size) {
    // A short buffer gets a cut but terminated text: size 4 yields "1.0".
    if (buffer != nullptr && size > 0) std::snprintf(buffer, size, "%s", kFailoverApiVersionText);
    return kFailoverApiVersion;
}

uint32_t ISDFoGetFoDriverVersion(int handle, FO_DRIVER_VERSION* version) {
    if (version == nullptr) return SD_ERR_INVALID_PARAMETER;
    FO_DRIVER_VERSION answer{};
    const uint32_t status = failover_call(handle, kFoGetDriverVersion, nullptr, 0, &answer, sizeof answer);
    if (status == SD_ERR_NONE) {
        // Ends the text inside the array even if the driver filled it to the last byte.
        answer.VersionText[sizeof answer.VersionText - 1] = '\0';
        *version = answer;
    }
    return status;
}

}  // extern "C"
