// Checks that an image is a genuine NVRAM image of a port, and the write
// that makes a new image take effect.
#include "morix/corenvram.h"

#include "morix/chiptype.h"
#include "morix/corelog.h"
#include "morix/imagestatus.h"

#include "brenik/byteorder.h"
#include "bksdm/sd_api.h"
#include "bksdm/sd_nvram.h"

#include "imagestatus_io.h"

namespace {

using morix::imagestatus::kAuxRecordType;
constexpr uint16_t kDisableReset = 1;
constexpr uint32_t kWriteMode = 3;
// The auxiliary component of NVRAM and VPD.
constexpr uint32_t kNvramComponent = 0x02;

bool has_signature(const uint8_t* image, uint32_t size) {
    if (image == nullptr || size < 4) return false;
    return brenik::le::load32(image) == CORE_NVRAM_SIGNATURE;
}

}  // namespace

extern "C" {

int CoreIsValidNvramSignature(const SDMDevice* device, const uint8_t* image, uint32_t size) {
    if (device != nullptr && has_signature(image, size)) return 1;
    CoreLogMessage(MESSAGE_TYPE_DEBUG, "CoreIsValidNvramSignature: Invalid signature!");
    return 0;
}

int CoreIsValidNvram(const SDMDevice* device, const uint8_t* image, uint32_t size) {
    if (device == nullptr || !has_signature(image, size)) {
        CoreLogMessage(MESSAGE_TYPE_DEBUG, "CoreIsValidNvram: Invalid signature!");
        return 0;
    }
    CoreLogMessage(MESSAGE_TYPE_DEBUG, "CoreIsValidNvram: NVRAM signature OK");
    if (CoreValidateChecksum32(image, size) != 0) {
        CoreLogMessage(MESSAGE_TYPE_DEBUG, "CoreIsValidNvram: NVRAM data checksum failure");
        return 0;
    }
    return 1;
}

int CoreUpdateNVRam(SDMDevice* device, uint8_t* image, uint32_t size, int activate) {
    if (device == nullptr) return CORE_NO_DEVICE;
    if (CoreIsValidNvramSignature(device, image, size) != 1) {
        CoreLogMessage(MESSAGE_TYPE_ERROR, "CoreUpdateNVRam: NVRAM has invalid signature!");
        return -1;
    }
    const bool aux_records = CoreGetYDQType(device) == kAuxRecordType;
    SD_ACTIVE_REGIONS regions{};
    if (aux_records) {
        if (const int r = CoreGetActiveRegions(device, &regions); r != 0) return r;
    }
    // The library writes the copy that is not in use on the dual-image
    // chips, and stores the image's checksum in our buffer.
    if (const SDStatusCode status = SDUpdateNVRam(device->DeviceHandle, kDisableReset, kWriteMode, image, size);
        status != SD_ERR_NONE) {
        CoreLogMessage(MESSAGE_TYPE_ERROR, "CoreUpdateNVRam: Failed to update NVRAM (0x%x) %s", status,
                       SDGetErrorString(status));
        return -1;
    }
    if (CoreIsValidNvram(device, image, size) != 1) {
        CoreLogMessage(MESSAGE_TYPE_ERROR, "CoreUpdateNVRam: NVRAM data checksum failure");
        return -1;
    }
    if (aux_records && CoreUpdateAuxImageStatus(device, &regions, 1, kNvramComponent) != 0) {
        CoreLogMessage(MESSAGE_TYPE_ERROR, "CoreUpdateNVRam: Failed to update aux image status region!");
        return -1;
    }
    if (activate == 0) return CORE_NVRAM_WRITTEN;
    const SDStatusCode status = SDReloadNvramAndInitFw(device->DeviceHandle, 0);
    if (status == SD_ERR_NONE) return CORE_NVRAM_ACTIVE;
    if (status == SD_ERR_NOT_ACTIVATED) {
        CoreLogMessage(MESSAGE_TYPE_DEBUG, "CoreUpdateNVRam: (0x%x) %s", status, SDGetErrorString(status));
        return CORE_NVRAM_WRITTEN;
    }
    CoreLogMessage(MESSAGE_TYPE_ERROR, "CoreUpdateNVRam: Failed to reload NVRAM (0x%x) %s", status,
                   SDGetErrorString(status));
    return -1;
}

}  // extern "C"
