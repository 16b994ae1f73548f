// Adapters of the flash update families for the update engine's tests: one
// adapter per family, holding the regions its updater reads or writes, each
// at its own place with contents from the flash image fixture builder, the
// rest of the flash erased. A test writes through the library and reads the
// flash back (bksim::flash_read) by the places listed here.
#pragma once

#include "bk_test_host.h"

#include "flashfix/bytes.h"
#include "flashfix/chains.h"
#include "flashfix/components.h"
#include "flashfix/firmware.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace famhost {

using bktest::json;
using flashfix::Bytes;

// One region of a family adapter: its code and where the flash keeps it.
struct Place {
    std::uint32_t code;
    std::uint32_t start;
    std::uint32_t size;
};

inline std::string hex_of(const Bytes& bytes) {
    std::string text;
    text.reserve(bytes.size() * 2);
    char pair[3];
    for (const std::uint8_t b : bytes) {
        std::snprintf(pair, sizeof pair, "%02x", b);
        text += pair;
    }
    return text;
}

// A region change of the description: `contents` at the region's start.
inline json contents_of(std::uint32_t code, const Bytes& contents) {
    return {{"code", code}, {"contents", {{"hex", hex_of(contents)}}}};
}
inline json added_region(const Place& p, const Bytes& contents) {
    json r = contents_of(p.code, contents);
    r["start"] = p.start;
    r["size"] = p.size;
    return r;
}

// What the adapters hold before an update: a boot chain for their chip
// (revisions from 0x0100), RISC firmware, and on the EDC board the EDC PHY
// firmware.
inline Bytes current_boot_code(std::uint16_t device_id) {
    using flashfix::ImageKind;
    return flashfix::boot_chain({ImageKind::CommonBios, ImageKind::FCode, ImageKind::Efi}, device_id, 0x0100);
}
inline Bytes current_firmware(const std::string& digits) {
    flashfix::RiscSpec s;
    s.marker_digits = digits;
    return flashfix::risc_image(s);
}
inline Bytes current_edc_firmware() { return flashfix::header36_component(flashfix::edc_firmware_spec()); }

// ---- family 1: FC multiboot region update ------------------------------------

// The 8 Gb FC adapter (group FG-E): its defaults and the boot code with
// firmware region 0x05 in the flash's free last 512 KiB.
inline constexpr std::uint16_t kFamily1Device = 0x2532;
inline constexpr std::uint16_t kEdcBoardSubsystem = 0x0176;
inline constexpr Place kFgeBootCode{0x07, 0x000000, 0x40000};
inline constexpr Place kFgeFirmware{0x01, 0x080000, 0x40000};
inline constexpr Place kFgeEdc{0x12, 0x0C0000, 0x20000};
inline constexpr Place kFgeBootCodeWithFirmware{0x05, 0x180000, 0x80000};
// Regions of FG-E no multiboot update writes.
inline const std::vector<Place>& fge_untouched() {
    static const std::vector<Place> places{{0xA0, 0xE0000, 0x400},    {0x87, 0xF0000, 0x8000},
                                           {0x88, 0xF8000, 0x8000},   {0x13, 0x100000, 0x10000},
                                           {0x19, 0x130000, 0x10000}, {0x2B, 0x148000, 0x8000},
                                           {0x29, 0x170000, 0x4000},  {0x2A, 0x174000, 0x4000}};
    return places;
}

// A family-1 adapter with one port per host number; `edc_board` makes it the
// board whose updates also write the EDC region 0x12.
inline json family1_adapter(const std::string& serial, const std::vector<std::uint32_t>& hosts,
                            bool edc_board = false) {
    json regions = json::array({contents_of(kFgeBootCode.code, current_boot_code(kFamily1Device)),
                                contents_of(kFgeFirmware.code, current_firmware("25")),
                                added_region(kFgeBootCodeWithFirmware, current_boot_code(kFamily1Device))});
    if (edc_board) regions.push_back(contents_of(kFgeEdc.code, current_edc_firmware()));
    json functions = json::array();
    int fn = 0;
    for (const std::uint32_t h : hosts)
        functions.push_back(bktest::function(0x51, 0, fn++, json::array({bktest::phys_port(h)})));
    json extra = {{"flash", {{"regions", std::move(regions)}}}};
    if (edc_board) extra["sub_system_id"] = kEdcBoardSubsystem;
    return bktest::adapter(serial, kFamily1Device, std::move(functions), std::move(extra));
}

// ---- the FG-L adapters of chip types 8 to 11 -----------------------------------

// Their chip types' PCI device IDs; the flash has no layout table and keeps
// its regions at the places the library assumes.
inline constexpr std::uint16_t kFglDevices[] = {0x5422, 0x5432, 0x2422, 0x2432};
inline constexpr Place kFglBootCode{0x07, 0x000000, 0x40000};
inline constexpr Place kFglFirmware{0x01, 0x080000, 0x80000};
inline constexpr Place kFglWhole{0xFF, 0x000000, 0x100000};
inline const std::vector<Place>& fgl_untouched_by_single_regions() {
    static const std::vector<Place> places{{0x87, 0x40000, 0x8000},
                                           {0x88, 0x48000, 0x8000},
                                           {0x29, 0x58000, 0x4000},
                                           {0x2A, 0x5C000, 0x4000}};
    return places;
}

inline std::string digits_of(std::uint16_t device_id) { return flashfix::hex_digits(device_id).substr(0, 2); }

inline json fgl_adapter(const std::string& serial, std::uint16_t device_id, const std::vector<std::uint32_t>& hosts) {
    json regions = json::array({contents_of(kFglBootCode.code, current_boot_code(device_id)),
                                contents_of(kFglFirmware.code, current_firmware(digits_of(device_id)))});
    json functions = json::array();
    int fn = 0;
    for (const std::uint32_t h : hosts)
        functions.push_back(bktest::function(0x61, 0, fn++, json::array({bktest::phys_port(h)})));
    return bktest::adapter(serial, device_id, std::move(functions), {{"flash", {{"regions", std::move(regions)}}}});
}

}  // namespace famhost
