// The boot-from-SAN settings of an FC port as the FC port and FC port
// extension methods read and write them: the library's process-wide boot
// configuration mode, the HBA parameters record the settings travel in,
// and the flag arguments that leave a setting as it is.
#pragma once

#include "fc_port_methods.h"

#include "morix/hbaparamsinfo.h"
#include "morix/morix_api.h"

#include <array>
#include <cstdint>
#include <optional>

namespace provider::fcport {

// The library's boot configuration mode bits.
inline constexpr std::uint8_t kBiosBootMode = 1;
inline constexpr std::uint8_t kUefiBootMode = 2;
inline constexpr std::uint8_t kNvmeBootMode = 4;

// The mode the FC boot methods switch the library to for `boot_mode` (1
// UEFI, 0 BIOS) when it holds the other one alone; nullopt leaves it.
std::optional<std::uint8_t> fc_boot_mode_switch(std::uint32_t boot_mode, std::uint8_t current);
// Whether the FC-NVMe boot methods must set the mode: it must read exactly
// NVMe.
bool nvme_boot_mode_needs_switch(std::uint8_t current);

// The HBA parameters record, in the room the library may fill.
struct BootRecord {
    HBAParamsInfo info;
    std::uint8_t spare[HBA_PARAMS_INFO_BUFFER_SIZE - sizeof(HBAParamsInfo)];
};

// A boot flag: its argument and output name and its field.
struct BootFlag {
    const char* name;
    std::uint32_t HBAParamsInfo::*field;
};
// The six flags in the order they are set and reported.
extern const std::array<BootFlag, 6> kBootFlags;

// A boot device: its port name and LUN arguments and properties, and its
// fields.
struct BootDevice {
    const char* port_name;
    const char* lun_number;
    std::uint8_t (HBAParamsInfo::*name)[8];
    std::uint16_t HBAParamsInfo::*lun;
};
// The primary boot device and its seven alternates; the BIOS configuration
// has the first four.
extern const std::array<BootDevice, 8> kBootDevices;
inline constexpr std::size_t kBiosBootDevices = 4;

// A setting argument (uint32): nullopt when absent, null or 4294967295,
// which leave the setting as read.
std::optional<std::uint32_t> setting_argument(const MethodCall& call, const char* name);

// The port's current boot settings, read with the record zeroed first.
MorixStatus read_boot_settings(MORIX_SDMDevice* device, BootRecord& record);

}  // namespace provider::fcport
