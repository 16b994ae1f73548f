// The flash images of the NIC library's stand-in: a header the stand-in
// and the host read (the adapters an image fits, the versions it installs)
// and the version block both fill from such texts.
#include "bksim/nic.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace bksim {
namespace {

constexpr std::array<std::uint8_t, 8> kMagic = {'B', 'K', 'N', 'I', 'C', 'I', 'M', 'G'};
constexpr std::size_t kTextSize = 24;
constexpr std::size_t kTexts = 7;
// Magic, the count of device ids, the ids, the texts.
constexpr std::size_t kHeaderSize = kMagic.size() + 4 + kNicImageDeviceIds * 2 + kTexts * kTextSize;

using TextField = std::string NicFlashImage::*;
constexpr TextField kTextFields[kTexts] = {
    &NicFlashImage::multi_boot, &NicFlashImage::firmware, &NicFlashImage::flash_firmware, &NicFlashImage::pxe,
    &NicFlashImage::fcode,      &NicFlashImage::efi,      &NicFlashImage::option_rom,
};

// The slots of the version block each text fills.
struct VersionSlot {
    std::size_t slot;
    TextField text;
};
constexpr VersionSlot kVersionSlots[] = {
    {1, &NicFlashImage::multi_boot}, {4, &NicFlashImage::firmware}, {5, &NicFlashImage::pxe},
    {6, &NicFlashImage::fcode},      {7, &NicFlashImage::efi},
};

// `text` cut to leave its terminator in a `size`-byte field at `to`.
void put_text(std::uint8_t* to, std::size_t size, const std::string& text) {
    const std::size_t n = std::min(text.size(), size - 1);
    std::memcpy(to, text.data(), n);
    std::fill(to + n, to + size, std::uint8_t{0});
}

std::string text_at(const std::uint8_t* from, std::size_t size) {
    const auto* begin = reinterpret_cast<const char*>(from);
    return {begin, strnlen(begin, size)};
}

}  // namespace

std::vector<std::uint8_t> nic_flash_image_bytes(const NicFlashImage& image, std::size_t payload) {
    std::vector<std::uint8_t> bytes(kHeaderSize + payload, 0);
    std::uint8_t* at = std::ranges::copy(kMagic, bytes.begin()).out.base();
    const std::size_t ids = std::min(image.device_ids.size(), kNicImageDeviceIds);
    const auto count = static_cast<std::uint32_t>(ids);
    std::memcpy(at, &count, 4);
    at += 4;
    for (std::size_t i = 0; i < ids; ++i) std::memcpy(at + 2 * i, &image.device_ids[i], 2);
    at += 2 * kNicImageDeviceIds;
    for (const TextField field : kTextFields) {
        put_text(at, kTextSize, image.*field);
        at += kTextSize;
    }
    for (std::size_t i = 0; i < payload; ++i) bytes[kHeaderSize + i] = static_cast<std::uint8_t>(i * 31 + 7);
    return bytes;
}

std::optional<NicFlashImage> parse_nic_flash_image(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < kHeaderSize || !std::equal(kMagic.begin(), kMagic.end(), bytes.begin())) return std::nullopt;
    const std::uint8_t* at = bytes.data() + kMagic.size();
    std::uint32_t count = 0;
    std::memcpy(&count, at, 4);
    at += 4;
    if (count > kNicImageDeviceIds) return std::nullopt;
    NicFlashImage image;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint16_t id = 0;
        std::memcpy(&id, at + 2 * i, 2);
        image.device_ids.push_back(id);
    }
    at += 2 * kNicImageDeviceIds;
    for (const TextField field : kTextFields) {
        image.*field = text_at(at, kTextSize);
        at += kTextSize;
    }
    return image;
}

void fill_nic_version_block(std::span<std::uint8_t> block, const NicFlashImage& versions) {
    std::ranges::fill(block, std::uint8_t{0});
    for (const VersionSlot& s : kVersionSlots) {
        if ((s.slot + 1) * kTextSize > block.size()) continue;
        put_text(block.data() + s.slot * kTextSize, kTextSize, versions.*s.text);
    }
}

}  // namespace bksim
