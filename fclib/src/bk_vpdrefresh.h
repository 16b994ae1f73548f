// Refreshing what an adapter says about the code in its flash after a new
// image was written: the version keywords of its VPD (on both PCI
// functions) and, on the blade adapter, the version records of its FRU
// EEPROM with the status pulse that makes the enclosure read them again.
#pragma once

#include "bk_api.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// Library statuses: 0 success, 1 failure, or the status of a failed VPD
// read / two-wire transfer. `buffer` is the image just written to `region`.
std::uint32_t bkfcapi_update_vpd_versions(bk_priv_db* pdb, const std::uint8_t* buffer, std::uint32_t buffer_sz,
                                          std::uint32_t region);
std::uint32_t bkfcapi_fill_and_update_fru_versions(bk_priv_db* pdb, const std::uint8_t* pbuf, std::uint32_t buf_size,
                                                   std::uint32_t region);
std::uint32_t bkfcapi_pulse_fru_status(bk_priv_db* pdb);

namespace bk {

// The VPD is handled as one image of at most this many bytes.
inline constexpr std::size_t kVpdRefreshBytes = 512;

// The versions an image carries, as the VPD records them.
struct ImageVersions {
    std::optional<std::string> efi;       // "V1"
    std::optional<std::string> firmware;  // "V3" (at most 20 characters)
    std::optional<std::string> bios;      // "V4"
    std::optional<std::string> fcode;     // "V5"
};
// Reads the versions from an image written to `region`.
ImageVersions image_versions(std::span<const std::uint8_t> image, std::uint32_t region);

enum class VpdRewrite { ok, past_end };
// Rewrites the version keywords of a VPD image and its "RV" checksum, never
// touching a byte at or past image.size(). `handle` names the port in the
// traces. past_end: no end tag inside the image (the image may then hold
// some new version texts but must not be written).
VpdRewrite rewrite_vpd_versions(std::span<std::uint8_t> image, const ImageVersions& versions, std::uint32_t handle = 0);

// The 36-byte FRU version record of a version text and type letter.
inline constexpr std::size_t kFruRecordBytes = 36;
std::array<std::uint8_t, kFruRecordBytes> fru_record(std::string_view version, char type);

}  // namespace bk
