// One adapter per converged family on the simulated host, as the flash-update
// library's FC binding meets it, with the flash regions the family's update
// sequence, versions and VPD name: boot-code chains (the FC and FCoE ones
// with "SVID" and a "MEYDQ " settings block), trailers, firmware, VPD, the
// port-boot region 0x65 and board configuration 0x71. Contents are planted
// with bksim::flash_write after the state is reset; the VPD comes through
// the adapter's `vpd` field, which serves every VPD region. Each family's
// image (flashfix library preset) is for this adapter: device, subsystem
// IDs and chip revision match.
#pragma once

#include "ossimpl_internal.h"
#include "morix/rebuild.h"
#include "morix/sdmdevice.h"
#include "seams.h"

#include "bk_test_host.h"
#include "bksim/control.h"
#include "brenik/testing/clock.h"
#include "brenik/testing/gtest_child.h"
#include "brenik/timeseam.h"
#include "flashfix/bios.h"
#include "flashfix/bytes.h"
#include "flashfix/chains.h"
#include "flashfix/components.h"
#include "flashfix/families.h"
#include "flashfix/vpd.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace bkfufam {

using bktest::json;
using flashfix::Bytes;

constexpr std::uint32_t kFlashSize = 0x800000;
constexpr std::uint32_t kBootSize = 0x40000;
// The x86 image's settings block: "MEYDQ " at 0x200, the 512 bytes from
// "YDQ " on are the adapter's.
constexpr std::size_t kSettingsMarkAt = 0x200;
constexpr std::size_t kSettingsAt = 0x202;
constexpr std::size_t kSettingsSize = 512;
// The adapter's subsystem vendor ID as its current boot code carries it.
constexpr std::uint16_t kFlashSvid = 0x1A2B;

struct HostRegion {
    std::uint32_t code;
    std::uint32_t start;
    std::uint32_t size;
    Bytes contents;  // planted at `start`; empty: erased
};

struct FamilyHost {
    const char* serial;
    flashfix::Family family;
    std::uint16_t device_id;
    std::uint64_t host_no;
    std::uint16_t chip_revision;
    std::vector<HostRegion> regions;     // added to the group's defaults
    std::vector<std::uint32_t> removed;  // default regions dropped
    Bytes vpd;
};

// An x86 BIOS image of three units carrying a settings block of `fill`
// bytes and "SVID" with `svid`, checksum right.
inline Bytes bios_with_settings(std::uint16_t device, std::uint16_t revision, std::uint8_t fill, std::uint16_t svid,
                                bool last) {
    flashfix::ChainImageSpec spec = flashfix::chain_spec(flashfix::ImageKind::StandardBios, device, last, revision);
    spec.units = 3;
    Bytes b = flashfix::chain_image(spec);
    flashfix::put16(b, flashfix::kBiosSvidAt, svid);
    flashfix::put_text(b, kSettingsMarkAt, "MEYDQ ");
    for (std::size_t i = 0; i < kSettingsSize - 4; ++i)
        b[kSettingsAt + 4 + i] = static_cast<std::uint8_t>(fill + i);  // distinct from any other block
    flashfix::set_bios_checksum(b, 0, flashfix::Sum::Right);
    return b;
}

// BIOS (with settings), FCode and EFI images for `device`, revisions from
// `first`; a flash layout locator after them on request (K4X boot code).
inline Bytes fc_chain(std::uint16_t device, std::uint16_t first, std::uint8_t fill, std::uint16_t svid, bool locator) {
    using flashfix::ImageKind;
    Bytes out = flashfix::concat({bios_with_settings(device, first, fill, svid, false),
                                  flashfix::chain_image(flashfix::chain_spec(ImageKind::FCode, device, false,
                                                                             static_cast<std::uint16_t>(first + 1))),
                                  flashfix::chain_image(flashfix::chain_spec(ImageKind::Efi, device, true,
                                                                             static_cast<std::uint16_t>(first + 2)))});
    return locator ? flashfix::concat({out, flashfix::locator({})}) : out;
}

inline Bytes two_image_chain(flashfix::ImageKind first_kind, std::uint16_t device, std::uint16_t first, bool locator) {
    Bytes out = flashfix::concat({flashfix::chain_image(flashfix::chain_spec(first_kind, device, false, first)),
                                  flashfix::chain_image(flashfix::chain_spec(flashfix::ImageKind::Efi, device, true,
                                                                             static_cast<std::uint16_t>(first + 1)))});
    return locator ? flashfix::concat({out, flashfix::locator({})}) : out;
}

// A VPD: identifier, the read-only resource with PN, EC, SN, V1, V4, V5 of 5
// bytes, V3 of 8, the image version under `version_keyword` (6 digits), RV
// (the builders' sum, flashfix::VpdRv::Sum), end tag.
inline Bytes vpd_image(const std::string& model, const char* version_keyword) {
    return flashfix::vpd(model,
                         flashfix::text_fields({{"PN", "PN-4711"},
                                                {"EC", "A1"},
                                                {"SN", "SN0001"},
                                                {"V1", "01.01"},
                                                {"V4", "01.04"},
                                                {"V5", "01.05"},
                                                {"V3", "01.03.07"},
                                                {version_keyword, "010203"}}),
                         flashfix::VpdRv::Sum);
}

inline std::string hex_of(const Bytes& b) {
    std::string s;
    char two[3];
    for (const std::uint8_t byte : b) {
        std::snprintf(two, sizeof two, "%02x", byte);
        s += two;
    }
    return s;
}

// The regions every family shares (beyond the group's 0x07, 0x01, VPD and
// NVRAM defaults), planted with the family's own trailers.
inline void common_regions(FamilyHost& h, std::uint8_t f) {
    using flashfix::TrailerSpec;
    auto trailer = [&](TrailerSpec s, std::uint8_t kind) {
        s.major = f;
        s.minor = kind;
        s.sub = 9;
        return flashfix::trailer_component(s);
    };
    h.regions.push_back({0x70, 0x4C0000, 0x10000, trailer(flashfix::crbinit_spec(), 1)});
    h.regions.push_back({0x72, 0x4D0000, 0x20000, trailer(flashfix::bootloader_spec(), 2)});
    h.regions.push_back({0x73, 0x4F0000, 0x20000, trailer(flashfix::varnick_spec(), 3)});
    h.regions.push_back({0x65, 0x570000, 0x10000, Bytes(0x1000, 0)});
}

inline FamilyHost k4x_host() {
    using flashfix::ImageKind;
    FamilyHost h{"K4XFAM", flashfix::Family::K4X, 0x8021, 1, 0x54, {}, {0x13}, vpd_image("K4X-MODEL", "RM")};
    h.regions.push_back({0x2E, 0x400000, kBootSize, two_image_chain(ImageKind::Pxe, 0x8020, 0x0711, true)});
    h.regions.push_back({0x4F, 0x440000, kBootSize, two_image_chain(ImageKind::StandardBios, 0x8022, 0x0721, true)});
    common_regions(h, 7);
    h.regions.push_back({0x74, 0x100000, kBootSize, flashfix::nic_firmware(flashfix::NicFirmwareSpec{})});
    h.regions.push_back({0x97, 0x510000, kBootSize, flashfix::nic_firmware(flashfix::NicFirmwareSpec{})});
    h.regions.push_back({0x71, 0x580000, 0x10000, Bytes(64, 0)});
    return h;
}

inline FamilyHost wenna_host() {
    using flashfix::ImageKind;
    FamilyHost h{"WENFAM", flashfix::Family::Wenna, 0x8031, 2, 0x02, {}, {}, vpd_image("WENNA-MODEL", "V9")};
    h.regions.push_back({0x2E, 0x400000, kBootSize, two_image_chain(ImageKind::Pxe, 0x8030, 0x0811, false)});
    h.regions.push_back({0x4F, 0x440000, kBootSize, two_image_chain(ImageKind::StandardBios, 0x8032, 0x0821, false)});
    h.regions.push_back({0xA2, 0x480000, kBootSize, fc_chain(0x8031, 0x0831, 0xA0, kFlashSvid, false)});
    common_regions(h, 8);
    h.regions.push_back({0x97, 0x510000, kBootSize, flashfix::nic_firmware(flashfix::NicFirmwareSpec{})});
    h.regions.push_back({0xA4, 0x590000, kBootSize, {}});
    return h;
}

inline FamilyHost drusa_host() {
    using flashfix::ImageKind;
    FamilyHost h{"DRUFAM", flashfix::Family::Drusa, 0x8044, 3, 0x03, {}, {}, vpd_image("DRUSA-MODEL", "RM")};
    h.regions.push_back({0x2E, 0x400000, kBootSize, two_image_chain(ImageKind::Pxe, 0x8040, 0x0911, false)});
    h.regions.push_back({0x4F, 0x440000, kBootSize, fc_chain(0x8042, 0x0921, 0xB0, kFlashSvid, false)});
    h.regions.push_back({0xA2, 0x480000, kBootSize, fc_chain(0x8044, 0x0931, 0xC0, kFlashSvid, false)});
    common_regions(h, 9);
    h.regions.push_back({0x97, 0x510000, kBootSize, flashfix::nic_firmware(flashfix::NicFirmwareSpec{})});
    h.regions.push_back({0xA3, 0x550000, 0x10000, {}});
    h.regions.push_back({0xB1, 0x560000, 0x10000, {}});
    h.regions.push_back({0x71, 0x580000, 0x10000, Bytes(64, 0)});
    return h;
}

// The family's image for this adapter (the library preset).
inline flashfix::FamilyPreset preset_of(const FamilyHost& h) {
    flashfix::FamilyPreset p = flashfix::library_preset(h.family, h.chip_revision);
    p.chip_revision = h.chip_revision;
    return p;
}

inline json adapter_of(const FamilyHost& h, std::uint16_t subsystem_device) {
    json regions = json::array();
    for (const std::uint32_t code : h.removed) regions.push_back({{"code", code}, {"remove", true}});
    for (const HostRegion& r : h.regions)
        regions.push_back({{"code", r.code}, {"start", r.start}, {"size", r.size}, {"contents", "erased"}});
    return bktest::adapter(
        h.serial, h.device_id,
        json::array({bktest::function(static_cast<int>(h.host_no), 0, 0,
                                      json::array({bktest::phys_port(static_cast<std::uint32_t>(h.host_no))}),
                                      {{"chip_revision", h.chip_revision}})}),
        {{"sub_system_id", subsystem_device},
         {"firmware_version", "5.06.02"},
         {"vpd", hex_of(h.vpd)},
         {"flash", {{"size", kFlashSize}, {"regions", regions}}}});
}

inline std::vector<FamilyHost> all_families() { return {k4x_host(), wenna_host(), drusa_host()}; }

inline void plant(const FamilyHost& h) {
    for (const HostRegion& r : h.regions)
        if (!r.contents.empty()) bksim::flash_write(h.serial, r.start, r.contents);
}

// The port record of a family's FC function.
inline SDMDevice* port_of(const FamilyHost& h) {
    for (SDMDevice* d = GetMyDeviceList()->Head; d != nullptr; d = d->Next)
        if (d->DeviceChipProperty.DeviceID == h.device_id) return d;
    ADD_FAILURE() << "no port of " << h.serial;
    return nullptr;
}

inline std::optional<HostRegion> region_of(const FamilyHost& h, std::uint32_t code) {
    const auto place = bksim::flash_region(h.serial, static_cast<std::uint16_t>(code));
    if (!place) return std::nullopt;
    return HostRegion{code, place->start, place->size, {}};
}

inline Bytes flash_of(const FamilyHost& h, std::uint32_t code) {
    const auto r = region_of(h, code);
    if (!r) return {};
    return bksim::flash_read(h.serial, r->start, r->size);
}

// In a new process on the virtual clock: the families' adapters (subsystem
// device IDs as their images name them), flash made afresh and planted, the
// inventory built over them.
inline void on_family_hosts(const std::function<void()>& body) {
    brenik::testing::expect_in_child([&] {
        brenik::timeseam::enable_virtual();
        morix::seams::set_host_facts_source([] {
            return std::optional(morix::seams::HostFacts{"Linux", "host", "5.1.0", "x86_64"});
        });
        json adapters = json::array();
        const auto families = all_families();
        for (const FamilyHost& h : families) adapters.push_back(adapter_of(h, preset_of(h).subsystem_device));
        bktest::use_host(bktest::host(adapters));
        bksim::reset_state();
        for (const FamilyHost& h : families) plant(h);
        ASSERT_EQ(OSSInitCriticalSection(), 0);
        brenik::testing::seconds_with_clock([] { TUVOReinitializeDevices(); });
        body();
    });
}

}  // namespace bkfufam
