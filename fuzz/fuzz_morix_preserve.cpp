// The preservation walks on any pair of images: the first byte picks the
// chip, the next two where the adapter's image ends and the new image
// begins. Both images are exact-size copies, so any read past either is
// caught.
#include "ossimpl_internal.h"
#include "morix/preserve.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::uint16_t kDeviceIds[] = {0x2031, 0x2261, 0x2281, 0x2532, 0x2432};
    if (size < 3) return 0;
    g_bOperateInQuietMode = 1;
    SDMDevice device{};
    device.DeviceChipProperty.DeviceID = kDeviceIds[data[0] % (sizeof kDeviceIds / sizeof kDeviceIds[0])];
    device.DeviceChipProperty.SubVendorID = 0x1E6B;
    device.DeviceChipProperty.SubSystemID = 0x0175;
    const std::size_t rest = size - 3;
    const std::size_t split = std::min<std::size_t>(rest, static_cast<std::size_t>(data[1] | (data[2] << 8)) * 2);
    const std::vector<std::uint8_t> current(data + 3, data + 3 + split);
    const std::vector<std::uint8_t> original(data + 3 + split, data + size);
    const auto current_length = static_cast<std::uint32_t>(current.size());
    const auto image_length = static_cast<std::uint32_t>(original.size());

    std::vector<std::uint8_t> image = original;
    const int fbc = CorePreserveFCBrdCfgData(&device, current.data(), current_length, image.data(), image_length);
    // A refusal before the copy leaves the new image as it was. (With a data
    // length below the checksum field the check itself may refuse after it.)
    const bool header_covered =
        image_length >= 16 && (std::uint32_t{original[12]} | std::uint32_t{original[13]} << 8 |
                               std::uint32_t{original[14]} << 16 | std::uint32_t{original[15]} << 24) >= 3;
    if (fbc != 0 && header_covered && image != original) __builtin_trap();

    image = original;
    CorePreserveYDQDefaults(&device, current.data(), current_length, image.data(), image_length);
    if (image.size() != original.size()) __builtin_trap();
    // The adapter's buffer may also be the new one.
    CorePreserveYDQDefaults(&device, image.data(), image_length, image.data(), image_length);
    return 0;
}
