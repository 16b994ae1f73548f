// Boards of the flash family hosts and the images the real update engine
// takes for them, for tests that flash through the engine (the unified API's
// and the provider's): an image written offline, a reboot that falls due, a
// firmware lockdown, an image whose firmware header is cut.
#pragma once

#include "flash_family_hosts.h"

#include "morix/onlinesession.h"

#include "flashfix/families.h"
#include "flashfix/firmware.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace realflash {

// How the board and its image are made for one flash through the real
// engine. The Pelko board takes no online update; the Vint board's update
// is always online.
enum class RealFlash {
    none,         // no board of these: the case is answered otherwise
    written,      // the Pelko image written offline
    reboot_due,   // the Vint board's running firmware differs from the image's: a reboot is due
    locked_down,  // firmware updates of the Pelko board locked down
    header_cut,   // the Pelko image's firmware has its header cut
};

// The attribute word of the Vint image's firmware and of the running one.
inline constexpr std::uint32_t kVintAttributes = 0x15;

// The board of the flash family hosts with one port (host 1).
inline bktest::json real_flash_board(const std::string& serial, RealFlash flash) {
    bktest::json adapter;
    if (flash == RealFlash::reboot_due) {
        adapter = famhost::family14_adapter(famhost::family14_spec(serial, {1}));
        adapter["update_capabilities"] = kVintAttributes;
        return bktest::host(bktest::json::array({adapter}));
    }
    famhost::Family13Spec spec;
    spec.serial = serial;
    spec.hosts = {1};
    spec.device_id = famhost::kFamily13PelkoDevice;
    adapter = famhost::family13_adapter(spec);
    adapter["update_capabilities"] = 0;
    if (flash == RealFlash::locked_down) {
        adapter["lockdown"] = {{"signature", "0x4B434F4C"},
                               {"mpi_fw_lockdown.lockdown_support", 0x7},
                               {"mpi_fw_lockdown.fw_update_disable_flags", 0x1},
                               {"ydq_fw_lockdown", 1}};
        // The driver reports the lockdown feature, and the flash holds the
        // management processor's firmware, whose state is asked.
        for (bktest::json& function : adapter["functions"])
            for (bktest::json& port : function["ports"]) port["attrib"] = 1u << 25;
        const flashfix::FamilyPreset preset = flashfix::pelko_full_preset();
        adapter["flash"]["regions"].push_back(famhost::contents_of(
            famhost::kF13Mpi.code, preset.components[flashfix::region_index(preset, famhost::kF13Mpi.code)]));
    }
    return bktest::host(bktest::json::array({adapter}));
}

// The whole image of the flash image builders for the board.
inline flashfix::FamilyPreset real_flash_preset(RealFlash flash) {
    if (flash == RealFlash::reboot_due) {
        flashfix::FamilyPreset preset = flashfix::vint_full_preset();
        flashfix::FirmwareHeaderSpec firmware;
        firmware.major = 6;
        firmware.minor = 0;
        firmware.sub = 1;
        firmware.chip_support = FIRMWARE_SUPPORTS_VINT;
        firmware.attributes = kVintAttributes;
        preset.components[flashfix::region_index(preset, 0x01)] = flashfix::risc_component(firmware);
        return preset;
    }
    flashfix::FamilyPreset preset = flashfix::pelko_full_preset();
    // The firmware is the image's last component: cut to 100 bytes, its
    // header is cut.
    if (flash == RealFlash::header_cut) preset.components[flashfix::region_index(preset, 0x01)].resize(100);
    return preset;
}

// The firmware region of the board: its place in the flash and the bytes
// the preset's image carries for it.
struct FirmwareRegion {
    std::uint32_t start;
    const flashfix::Bytes& bytes;
};

inline FirmwareRegion firmware_region(const flashfix::FamilyPreset& preset) {
    return {famhost::kF13Firmware.start, preset.components[flashfix::region_index(preset, famhost::kF13Firmware.code)]};
}

// The adapter list's properties line that has the engines serve a board:
// they serve only adapters the list names enabled.
inline std::string adapter_list_line(std::uint16_t subSystem, std::uint16_t subVendor, std::uint16_t deviceId,
                                     std::string_view text) {
    char ids[40];
    std::snprintf(ids, sizeof ids, "0x%04X,0x%04X,0x%04X,", subSystem, subVendor, deviceId);
    return ids + std::string(text) + ",TRUE\n";
}

inline std::string adapter_list_line(const flashfix::FamilyPreset& preset, std::string_view text) {
    return adapter_list_line(preset.subsystem_device, preset.subsystem_vendor, preset.device_id, text);
}

}  // namespace realflash
