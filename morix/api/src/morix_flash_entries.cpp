// The unified API's flash entries: each records its profiler bracket and
// calls its one back-end operation (morix_entry.h).
#include "morix/morix_api.h"

#include "api_state.h"
#include "fchelper_flash.h"
#include "morix_entry.h"

#include "morix/bitutils.h"
#include "morix/logmessage2.h"

namespace {

using morix::api::entry;
namespace fc = morix::api::fc;

}  // namespace

extern "C" {

// ---- FC flash versions and components ----

MorixStatus MORIX_GetFwPreloadTablesVersion(MORIX_SDMDevice* device, char** text, uint32_t* size) {
    return entry("MORIX_GetFwPreloadTablesVersion", [&] { return fc::FC_GetFwPreloadTablesVersion(device, text, size); });
}

MorixStatus MORIX_FCGetFlashImageVersion(SBkfuVersions* versions, const uint8_t* image, uint32_t size) {
    return entry("MORIX_FCGetFlashImageVersion", [&] { return fc::FC_GetFlashImageVersion(versions, image, size); });
}

MorixStatus MORIX_FCGetAdapterVersions(MORIX_SDMDevice* device, SBkfuVersions* versions) {
    return entry("MORIX_FCGetAdapterVersions", [&] { return fc::FC_GetAdapterVersions(device, versions); });
}

MorixStatus MORIX_FCGetFlashImageSupportedAdapters(SBkfuSupportedAdapter** list, uint32_t* count, char** text,
                                                   const uint8_t* image, uint32_t size) {
    return entry("MORIX_FCGetFlashImageSupportedAdapters",
                 [&] { return fc::FC_GetFlashImageSupportedAdapters(list, count, text, image, size); });
}

MorixStatus MORIX_GetFlashComponentVersion(MORIX_SDMDevice* device, SFlashComponentsVersion* versions) {
    return entry("MORIX_GetFlashComponentVersion", [&] { return fc::FC_GetFlashComponentVersion(device, versions); });
}

// ---- FC option-ROM update ----

MorixStatus MORIX_doOptionROMUpdate(MORIX_SDMDevice* device, const char* imageFile, uint32_t resetFlag) {
    return entry("MORIX_doOptionROMUpdate", [&] {
        const morix::api::FlashUpdateScope flashing;
        if (IsFileExist(imageFile) == 0) return MORIX_STATUS_FILE_NOT_FOUND;
        LogDebug(__FILE__, __LINE__, "MORIX_doOptionROMUpdate(): Before calling FC_doOptionROMUpdate()");
        const MorixStatus status = fc::FC_doOptionROMUpdate(device, imageFile, resetFlag);
        LogDebug(__FILE__, __LINE__, "MORIX_doOptionROMUpdate(): After calling FC_doOptionROMUpdate()");
        return status;
    });
}

}  // extern "C"
