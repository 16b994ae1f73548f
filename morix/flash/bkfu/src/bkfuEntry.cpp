/* The flash-update library's update and validation entry points: find the
 * device's callback entry (which also makes its log callback current),
 * check the chip revision and the image's chip version, and hand the work
 * to the family's update engine or to the image check. */
#include "bkfuengines_internal.h"

#include "morix/bkfuilt.h"
#include "morix/bkfuvalidate.h"

#include <limits>

namespace {

// Keeps the low half of a 32-bit revision: 0x0001005C becomes 0x005C, which fits the uint16_t that
// the checks and engines take.
constexpr uint32_t low16_mask = 0xFFFF;

// Accepts three exact revisions plus everything from 0x5C up. The gaps are refused: 0x51 to 0x53,
// 0x55 to 0x57, and 0x59 to 0x5B.
bool k4x_revision_accepted(uint16_t revision) {
    return revision == 0x50 || revision == 0x54 || revision == 0x58 || revision > 0x5B;
}

// The family tests return an int where nonzero means a match, and one match is enough. The id is
// cast because those tests are called with a signed value.
bool in_served_family(uint32_t device_id) {
    const auto id = static_cast<int32_t>(device_id);
    return bkfuIsDervaanDevice(id) != 0 || bkfuIsK4XDevice(id) != 0 || bkfuIsWennaDevice(id) != 0 ||
           bkfuIsDrusaDevice(id) != 0;
}

}  // namespace

// The first family that matches decides the rule, so the order of the tests matters if an id could
// satisfy two of them. An id in no family gets BKFU_ERR_UNSUPPORTED_DEVICE, which lets callers
// tell an unknown device from a refused revision. No device look-up happens here, so a failure is
// logged through whichever callback is already current.
extern "C" MORIX_EXPORT BkfuStatus bkfuValidateChipRevision(uint32_t deviceID, uint16_t chipRevision) {
    const auto id = static_cast<int32_t>(deviceID);
    BkfuStatus status = BKFU_ERR_CHIP_REVISION;
    if (bkfuIsDervaanDevice(id) != 0) {
        // This family has no revision rule: any value passes, even 0.
        status = BKFU_SUCCESS;
    } else if (bkfuIsK4XDevice(id) != 0) {
        status = k4x_revision_accepted(chipRevision) ? BKFU_SUCCESS : BKFU_ERR_CHIP_REVISION;
    } else if (bkfuIsWennaDevice(id) != 0) {
        status = chipRevision == 1 || chipRevision == 2 ? BKFU_SUCCESS : BKFU_ERR_CHIP_REVISION;
    } else if (bkfuIsDrusaDevice(id) != 0) {
        // Only revision 0 is refused for this family.
        status = chipRevision != 0 ? BKFU_SUCCESS : BKFU_ERR_CHIP_REVISION;
    } else {
        status = BKFU_ERR_UNSUPPORTED_DEVICE;
    }
    if (status != BKFU_SUCCESS) {
        bkfuLogMessage(BKFU_LOG_ERROR, "bkfuValidateChipRevision: deviceID 0x%04x chip revision 0x%x: status %u",
                       deviceID, chipRevision, status);
    }
    return status;
}

// Checks run from cheapest to most specific, and the first failure returns before an engine is
// called. The progress callback may be null, as bkfuUpdateFirmwareImage passes it that way.
extern "C" MORIX_EXPORT BkfuStatus bkfuUpdateFirmwareImage2(void* context, uint32_t deviceID, uint32_t chipRevision,
                                                            uint32_t ssdid, uint32_t ssvid, const char* model,
                                                            uint32_t imageSize, const uint8_t* image,
                                                            BkfuProgressCallback progress) {
    // The look-up comes first so that the messages below reach this device's log callback. The
    // index it returns is also what the engines receive; a negative one means no entry was found.
    const int index = morix::bkfu::bkfu_find_device(deviceID);
    if (index < 0) {
        bkfuLogMessage(BKFU_LOG_ERROR, "bkfuUpdateFirmwareImage2: deviceID %4.4x not found in BKFU", deviceID);
        return BKFU_ERR_UNSUPPORTED_DEVICE;
    }
    // The image must be known non-null before bkfuValidateILTChipVersion is given it.
    if (image == nullptr || model == nullptr) {
        bkfuLogMessage(BKFU_LOG_ERROR, "bkfuUpdateFirmwareImage2: no image or model given");
        return BKFU_ERR_FAILED;
    }
    const auto revision = static_cast<uint16_t>(chipRevision & low16_mask);
    // Returns without logging because bkfuValidateChipRevision has already reported the failure.
    if (const BkfuStatus status = bkfuValidateChipRevision(deviceID, revision); status != BKFU_SUCCESS) {
        return status;
    }
    // This check gets the full unsigned imageSize; the signed conversion below is only for the
    // engines.
    if (const BkfuStatus status = bkfuValidateILTChipVersion(revision, image, imageSize); status != BKFU_SUCCESS) {
        bkfuLogMessage(BKFU_LOG_ERROR, "bkfuUpdateFirmwareImage2: image not for chip revision 0x%x: status %u",
                       revision, status);
        return status;
    }
    // The engines take a signed size: an image beyond that is none they can hold.
    const auto size =
        imageSize > static_cast<uint32_t>(std::numeric_limits<int32_t>::max()) ? -1 : static_cast<int32_t>(imageSize);
    const auto id = static_cast<int32_t>(deviceID);
    // This value stands when none of the three engine branches matches. A device that is solely in
    // the Dervaan family passes the revision check above but ends here as unsupported.
    BkfuStatus status = BKFU_ERR_UNSUPPORTED_DEVICE;
    if (bkfuIsK4XDevice(id) != 0) {
        status = bkfuFlashUpdateK4X(context, index, deviceID, ssdid, ssvid, revision, model, size, image, progress);
    } else if (bkfuIsWennaDevice(id) != 0) {
        status = bkfuFlashUpdateWenna(context, index, deviceID, ssdid, ssvid, revision, model, size, image, progress);
    } else if (bkfuIsDrusaDevice(id) != 0) {
        status = bkfuFlashUpdateDrusa(context, index, deviceID, ssdid, ssvid, revision, model, size, image, progress);
    }
    if (status != BKFU_SUCCESS) {
        bkfuLogMessage(BKFU_LOG_ERROR, "bkfuUpdateFirmwareImage2: deviceID %4.4x update failed: status %u", deviceID,
                       status);
    }
    return status;
}

// Same update without progress reports: the null callback is the only difference.
extern "C" MORIX_EXPORT BkfuStatus bkfuUpdateFirmwareImage(void* context, uint32_t deviceID, uint32_t chipRevision,
                                                           uint32_t ssdid, uint32_t ssvid, const char* model,
                                                           uint32_t imageSize, const uint8_t* image) {
    return bkfuUpdateFirmwareImage2(context, deviceID, chipRevision, ssdid, ssvid, model, imageSize, image, nullptr);
}

// Checks an image against the given ids without a context, and starts no update engine. The
// revision does not go through bkfuValidateChipRevision here; it is cut to 16 bits and passed to
// bkfuValidateFlash.
extern "C" MORIX_EXPORT BkfuStatus bkfuValidateFirmwareImage(uint32_t deviceID, uint32_t ssdid, uint32_t ssvid,
                                                             uint32_t chipRevision, uint32_t imageSize,
                                                             const uint8_t* image) {
    // This test runs before the look-up, so its message goes to the callback that was current on
    // entry, unlike in bkfuUpdateFirmwareImage2.
    if (image == nullptr) {
        bkfuLogMessage(BKFU_LOG_ERROR, "bkfuValidateFirmwareImage: no image given");
        return BKFU_ERR_FAILED;
    }
    // The look-up only chooses the log callback: the check reads no adapter.
    (void)morix::bkfu::bkfu_find_device(deviceID);
    // Support is decided by family rather than by the look-up's result, so an image can be checked
    // for a device that has no callback entry.
    if (!in_served_family(deviceID)) {
        bkfuLogMessage(BKFU_LOG_ERROR, "bkfuValidateFirmwareImage: deviceID %4.4x of no family served", deviceID);
        return BKFU_ERR_UNSUPPORTED_DEVICE;
    }
    const BkfuStatus status = bkfuValidateFlash(
        deviceID, ssdid, ssvid, static_cast<uint16_t>(chipRevision & low16_mask), imageSize, image, nullptr, nullptr);
    if (status != BKFU_SUCCESS) {
        bkfuLogMessage(BKFU_LOG_ERROR, "bkfuValidateFirmwareImage: deviceID %4.4x: status %u", deviceID, status);
    }
    return status;
}
