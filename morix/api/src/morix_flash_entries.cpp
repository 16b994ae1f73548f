// The unified API's flash entries: each records its profiler bracket and
// calls its one back-end operation (morix_entry.h).
#include "morix/morix_api.h"

#include "api_state.h"
#include "fchelper_flash.h"
#include "morix_entry.h"
#include "nichelper.h"

#include "morix/bitutils.h"
#include "morix/bkfuversions.h"
#include "morix/logmessage2.h"

namespace {

using morix::api::entry;
namespace fc = morix::api::fc;
namespace nic = morix::api::nic;

// The flash-update library's version block and supported-adapter entry are
// the NIC library's.
static_assert(sizeof(SBkfuVersions) == sizeof(CNA_FLASH_VERSIONS));
// Equal sizes matter most for the adapter entries, which are returned as a list: stepping from one
// entry to the next uses the caller's size, and a difference would put the second entry at a wrong
// offset. The checks compare sizes only, so the order and types of the fields must be kept in step
// by hand.
static_assert(sizeof(SBkfuSupportedAdapter) == sizeof(CNA_SUPPORTED_ADAPTER));
// Only the pointer's type changes; nothing is copied, so what the NIC library writes lands in the
// caller's block.
CNA_FLASH_VERSIONS* nic_versions(SBkfuVersions* versions) { return reinterpret_cast<CNA_FLASH_VERSIONS*>(versions); }

}  // namespace

extern "C" {

// ---- FC flash versions and components ----

MorixStatus MORIX_GetFwPreloadTablesVersion(MORIX_SDMDevice* device, char** text, uint32_t* size) {
    return entry("MORIX_GetFwPreloadTablesVersion",
                 [&] { return fc::FC_GetFwPreloadTablesVersion(device, text, size); });
}

// Works on an image already in memory, given by its address and length, and so needs no device.
MorixStatus MORIX_FCGetFlashImageVersion(SBkfuVersions* versions, const uint8_t* image, uint32_t size) {
    return entry("MORIX_FCGetFlashImageVersion", [&] { return fc::FC_GetFlashImageVersion(versions, image, size); });
}

MorixStatus MORIX_FCGetAdapterVersions(MORIX_SDMDevice* device, SBkfuVersions* versions) {
    return entry("MORIX_FCGetAdapterVersions", [&] { return fc::FC_GetAdapterVersions(device, versions); });
}

// Three results come back through pointers: the list, its count and a text. The image and its size
// are inputs and come last.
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
        // A named local, so that the scope lasts until the lambda returns, by the early return as
        // well as the normal one. Left unnamed, it would end on this same line, before the update
        // starts.
        const morix::api::FlashUpdateScope flashing;
        if (IsFileExist(imageFile) == 0) return MORIX_STATUS_FILE_NOT_FOUND;
        LogDebug(__FILE__, __LINE__, "MORIX_doOptionROMUpdate(): Before calling FC_doOptionROMUpdate()");
        // The result is held so that the closing log line can be written before it is returned.
        // That line is logged whatever the status is.
        const MorixStatus status = fc::FC_doOptionROMUpdate(device, imageFile, resetFlag);
        LogDebug(__FILE__, __LINE__, "MORIX_doOptionROMUpdate(): After calling FC_doOptionROMUpdate()");
        return status;
    });
}

// ---- NIC flash update and VPD ----

MorixStatus MORIX_UpdateFlash(uint32_t adapterIndex, const char* imageFile, uint32_t options) {
    return entry("MORIX_UpdateFlash", [&] {
        const morix::api::FlashUpdateScope flashing;
        // Starting from not found lets a missing file take the same path as a failed update: the
        // back end is skipped and the check below logs this value.
        MorixStatus status = MORIX_STATUS_FILE_NOT_FOUND;
        if (IsFileExist(imageFile) != 0) {
            LogDebug(__FILE__, __LINE__, "MORIX_UpdateFlash(): Before calling doUpdateFlash()");
            status = nic::doUpdateFlash(adapterIndex, imageFile, options);
            LogDebug(__FILE__, __LINE__, "MORIX_UpdateFlash(): After calling doUpdateFlash()");
        }
        // Any status but success is returned as MORIX_STATUS_FAILED, so the exact code is found
        // only in the log. A missing file, for example, is logged as not found but reaches the
        // caller as failed, while MORIX_doOptionROMUpdate returns not found directly.
        if (status == MORIX_SUCCESS) return MORIX_SUCCESS;
        LogError(__FILE__, __LINE__, "MORIX_UpdateFlash() failed with error code = %d", static_cast<int>(status));
        return MORIX_STATUS_FAILED;
    });
}

MorixStatus MORIX_NicGetVpd(_morix_adapter_t* adapter, const char* ifName, char** text, uint32_t* size) {
    return entry("MORIX_NicGetVpd", [&] { return nic::Nic_GetVpd(adapter, ifName, text, size); });
}

MorixStatus MORIX_GetFlashImageVersion(SBkfuVersions* versions, const uint8_t* image, uint32_t size) {
    return entry("MORIX_GetFlashImageVersion",
                 [&] { return nic::NIC_GetFlashImageVersion(nic_versions(versions), image, size); });
}

// The adapter is chosen by its interface name here, where MORIX_FCGetAdapterVersions takes a
// device.
MorixStatus MORIX_GetAdapterVersions(const char* ifName, SBkfuVersions* versions) {
    return entry("MORIX_GetAdapterVersions",
                 [&] { return nic::NIC_GetAdapterVersions(ifName, nic_versions(versions)); });
}

MorixStatus MORIX_GetFlashImageSupportedAdaptersV3(SBkfuSupportedAdapter** list, uint32_t* count, char** text,
                                                   const uint8_t* image, uint32_t size) {
    return entry("MORIX_GetFlashImageSupportedAdaptersV3", [&] {
        // The cast is on the address of the caller's pointer, so the list pointer that the NIC
        // library stores goes straight into the caller's variable.
        return nic::NIC_GetFlashImageSupportedAdaptersV3(reinterpret_cast<CNA_SUPPORTED_ADAPTER**>(list), count, text,
                                                         image, size);
    });
}

}  // extern "C"
