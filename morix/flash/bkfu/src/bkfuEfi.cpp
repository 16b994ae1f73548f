// The flash-update library's EFI image operations: the tool engine's bodies
// with the library's profile (its chip lists, 7 for an image without its
// signature, 1 for a chip name the patcher does not know).
#include "bkfubootcode_internal.h"

#include "bootimage.h"

#include <cstdint>

namespace {

namespace bi = morix::boot_image;
const bi::Profile& lib() { return morix::bkfu::boot_profile; }

}  // namespace

extern "C" {

uint32_t bkfuIsCommonEFIImage(const uint8_t* /*buffer*/, const char* hw_type) {
    return bi::is_common_chip(lib().common_efi_chips, hw_type) ? 1 : 0;
}

BkfuStatus bkfuValidateEFI(const uint8_t* buffer, uint32_t size, const char* hw_type, uint32_t offset) {
    if (buffer == nullptr) return BKFU_ERR_FAILED;
    return bi::validate_efi(lib(), {buffer, size}, hw_type, offset);
}

BkfuStatus bkfuUpdateImageEFI(uint32_t /*ssdid*/, uint32_t /*ssvid*/, uint8_t* buffer, uint32_t size, const char* chip,
                              uint32_t offset) {
    if (buffer == nullptr) return BKFU_ERR_FAILED;
    return bi::update_efi(lib(), {buffer, size}, chip, offset);
}

}  // extern "C"
