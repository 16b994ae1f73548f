// Firmware-update package wrappers: an image behind a PLDM package header,
// as a vendor ships it, which the update and the analysis strip off.
#pragma once

#include "flashfix/bytes.h"

#include <cstdint>

namespace flashfix {

// The image behind a PLDM firmware-update package header of `header_size`
// bytes: the package identifier, header version 1, the header size, a
// version string "1.0" and zeros up to the image.
Bytes in_pldm_package(const Bytes& image, std::uint16_t header_size = 0x90);

}  // namespace flashfix
