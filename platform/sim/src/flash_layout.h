// The flash of each device group as the driver's adapters carry it: size,
// where the layout table sits, and the default regions with their flags and
// contents. One table per group, in flash_layout.cpp.
#pragma once

#include "host.h"

#include <cstdint>
#include <string_view>

namespace bksim {

inline constexpr std::uint32_t kRegionReadOnly = 0x10000;
inline constexpr std::uint32_t kRegionReset = 0x20000;

// Image-status signatures.
inline constexpr std::uint32_t kImageStatusSignature = 0xFACEFADE;
inline constexpr std::uint32_t kImageStatusSignatureDual = 0xFACEFADF;
inline constexpr std::uint32_t kAuxImageStatusSignature = 0xFACEFAED;

// The defaults of a group (and, for the single-id rules, the device id):
// size, table address and regions, with no versions filled in.
FlashSpec default_flash(DeviceGroup group, std::uint16_t device_id);

// The image-status signature the group's 0x95/0x96 records carry.
std::uint32_t image_status_signature(DeviceGroup group);

// Whether `name` is a contents generator.
bool is_generator(std::string_view name);

// The PCI function number an NVRAM or VPD region belongs to, or -1 for
// other regions.
int nvram_function(std::uint16_t region);
int vpd_function(std::uint16_t region);

std::string_view group_name(DeviceGroup group);

}  // namespace bksim
