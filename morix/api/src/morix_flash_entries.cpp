// The unified API's flash entries: each records its profiler bracket and
// calls its one back-end operation (morix_entry.h).
#include "morix/morix_api.h"

#include "fchelper_flash.h"
#include "morix_entry.h"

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

}  // extern "C"
