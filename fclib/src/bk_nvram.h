// NVRAM and VPD of an FC port: the driver callbacks of the older adapters,
// the parameter view of an NVRAM image and the VPD field reader.
#pragma once

#include "bk_api.h"
#include "bksdm/sd_nvram.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

// Driver callbacks 23 to 26 (library statuses: 0, 1, 6, 17, 27 or the
// driver's status word).
std::uint32_t bkfcapi_get_nvram(bk_priv_db* pdb, std::uint8_t* pbuffer, std::uint32_t nvr_buf_size);
std::uint32_t bkfcapi_set_nvram(bk_priv_db* pdb, const std::uint8_t* pbuffer, std::uint32_t nvr_buf_size);
// *pbuf_sz: bytes wanted in, bytes returned out (never more than wanted).
std::uint32_t bkfcapi_get_vpd(bk_priv_db* pdb, std::uint8_t* pBuffer, std::uint32_t* pbuf_sz);
std::uint32_t bkfcapi_set_vpd(bk_priv_db* pdb, const std::uint8_t* pBuffer, std::uint32_t bufferSize);

// Parameters of a 512-byte NVRAM image (the caller's memory only).
std::uint32_t bkfcapi_get_nvram_param(const std::uint8_t* nvram, EnumNVRAMVar nvar);
std::uint32_t bkfcapi_set_nvram_param(std::uint8_t* nvram, EnumNVRAMVar nvar, std::uint32_t setto);

// Reads a field of a VPD image of at least 512 bytes: 0 found, 1 not found.
int bkfcapi_get_field_from_vpd(const std::uint8_t* pvpd, const std::uint8_t* ptag, std::uint16_t tag_sz,
                               std::uint8_t* pbuf, std::uint16_t bufsz);
// 1 when `len` is 0 or every byte is white space in the C locale, else 0.
std::uint32_t bkfcapi_is_all_spaces(const std::uint8_t* string, std::uint32_t len);

namespace bk {

inline constexpr std::size_t kNvramImageBytes = 512;
// The oldest chips' NVRAM images.
inline constexpr std::size_t kSmallNvramImageBytes = 256;
inline constexpr std::size_t kVpdWalkLimit = 512;
inline constexpr std::uint32_t kAbsentParam = 0xDEADDEAD;

// Where a parameter lives in the image.
struct NvramField {
    std::uint32_t offset;  // kAbsentParam when this layout lacks it
    std::uint8_t bit;
    std::uint8_t length;
};
// The field of parameter `nvar`, nullopt for a number above the last one.
std::optional<NvramField> nvram_field(std::uint32_t nvar);

// The field reader over a VPD image of `vpd.size()` bytes: never reads at or
// past min(vpd.size(), 512). `out` is zeroed first.
int vpd_field(std::span<const std::uint8_t> vpd, std::span<const std::uint8_t> tag, std::span<std::uint8_t> out);

// Stores the NVRAM checksum: over the whole 32-bit little-endian words of
// `image`, the last word becomes the negated sum of those before it. Bytes
// past the last whole word are left alone.
void store_nvram_checksum(std::span<std::uint8_t> image);
// The 32-bit sum of the image's whole little-endian words.
std::uint32_t nvram_word_sum(std::span<const std::uint8_t> image);
// Stores the byte checksum of the oldest chips' images: the last byte
// becomes the negated 8-bit sum of those before it.
void store_nvram_byte_checksum(std::span<std::uint8_t> image);
// The 8-bit sum of `bytes`.
std::uint8_t byte_sum(std::span<const std::uint8_t> bytes);

// What NVRAM and VPD are reached through for a port.
enum class NvOp { read_nvram, write_nvram, read_vpd };
struct NvSource {
    bool callback = false;     // driver callbacks 23 to 26
    std::uint32_t region = 0;  // flash region when not a callback
};
// The source of `op` for a device, PCI function and active copy (the
// `ActiveVpdNvram` byte; only dual-image adapters look at it).
NvSource nv_source(std::uint16_t device_id, std::uint16_t pci_function, NvOp op, std::uint8_t active_copy);
// True on adapters whose NVRAM region choice follows the active image copy.
bool nv_follows_active_copy(std::uint16_t device_id);
// Bytes of the VPD image of a device: 1024 or 512.
std::size_t vpd_image_bytes(std::uint16_t device_id);

}  // namespace bk
