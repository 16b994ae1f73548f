// Sets NVRAM parameters of an inventory port through the FC library, as a
// configuration tool would: read the stored image, change the parameters,
// write it back. For tool-engine tests (it takes the engine's device record).
#pragma once

#include "bksdm/sd_api.h"
#include "bksdm/sd_nvram.h"
#include "bksim/control.h"
#include "morix/chiptype.h"
#include "morix/imagestatus.h"
#include "morix/sdmdevice.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string_view>
#include <utility>

namespace bktest {

// The two NVRAM copies of PCI function 0 on a chip type 27 adapter.
inline constexpr std::array<std::uint16_t, 2> kFunction0NvramCopies = {0x15, 0x10D};

using NvramSettings = std::initializer_list<std::pair<EnumNVRAMVar, std::uint32_t>>;

// Changes parameters of the port's NVRAM through the FC library; false when
// a read or write fails.
inline bool set_nvram(const SDMDevice* device, NvramSettings settings) {
    std::array<std::uint8_t, SDM_NVRAM_SIZE> image{};
    if (SDGetNVRam(device->DeviceHandle, 0, 1, image.data(), SDM_NVRAM_SIZE) != SD_ERR_NONE) return false;
    for (const auto& [parameter, value] : settings)
        if (SDSetVariableValue(device->DeviceHandle, image.data(), parameter, value) != SD_ERR_NONE) return false;
    if (CoreGetYDQType(device) != 27)
        return SDUpdateNVRam(device->DeviceHandle, 1, 0, image.data(), SDM_NVRAM_SIZE) == SD_ERR_NONE;
    // Chip type 27 reads the active NVRAM copy and writes the other one (a
    // flash update switches them): the image goes into both copies of the
    // port's function 0.
    CoreCalculateChecksum32(image.data(), SDM_NVRAM_SIZE, SDM_NVRAM_SIZE - 4);
    const auto& node = device->DeviceNodeProperty;
    const std::string_view serial(node.SerialNumber, strnlen(node.SerialNumber, sizeof node.SerialNumber));
    for (const std::uint16_t code : kFunction0NvramCopies) {
        const auto region = bksim::flash_region(serial, code);
        if (!region) return false;
        bksim::flash_write(serial, region->start, image);
    }
    return true;
}

}  // namespace bktest
