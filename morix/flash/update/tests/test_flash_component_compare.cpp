// Comparing an adapter's flash component versions with an image's: the
// version text comparison, the Pelko and generic component kinds on records
// filled by hand, and the x86 BIOS test of the active boot-code region over
// the simulated host (chip types 25 and 27, image set 1 and 2).
#include "flashversions_internal.h"
#include "morix/regionaccess.h"

#include "flash_versions_host.h"
#include "flashfix/bootimage.h"
#include "brenik/testing/clock.h"
#include "../../../inventory/tests/imagestatus_host.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using fvtest::Bytes;
using fvtest::json;

// ---- Version texts ----

TEST(VersionCompare, ByCase) {
    struct Case {
        const char* adapter;
        const char* image;
        int result;
    };
    const Case cases[] = {
        {"2.01.05", "2.01.05", FLASH_VERSION_EQUAL},
        {"2.01.05", "2.01.06", FLASH_VERSION_LOWER},
        {"3.00.00", "2.99.99", FLASH_VERSION_HIGHER},
        {"1.02", "1.02.01", FLASH_VERSION_LOWER},  // the adapter's missing third number is 0
        {"1.02.01", "1.02", FLASH_VERSION_EQUAL},  // only the image's numbers are compared
        {"1.2", "", FLASH_VERSION_NO_NUMBER},
        {"1.2", "...", FLASH_VERSION_NO_NUMBER},  // separators only: no number either
        {"", "0", FLASH_VERSION_EQUAL},
        {"", "0.1", FLASH_VERSION_LOWER},
        {"1-2-3", "1-2-3", FLASH_VERSION_EQUAL},
        {"1:2:4", "1:2:3", FLASH_VERSION_HIGHER},
        {"1-2:3.5", "1.2.3.4", FLASH_VERSION_HIGHER},  // the separators mix
        {"1.2.3.4", "1.2.3.4", FLASH_VERSION_EQUAL},
        {"1.2.3.4", "1.2.3.5", FLASH_VERSION_LOWER},      // the fourth number counts
        {"1.2.3.4.9", "1.2.3.4.1", FLASH_VERSION_EQUAL},  // a fifth does not
        {"10.0", "9.0", FLASH_VERSION_HIGHER},            // numbers, not characters
        {"0010.2", "10.02", FLASH_VERSION_EQUAL},
        {"1.x.3", "1.0.3", FLASH_VERSION_EQUAL},   // a non-numeric piece is 0
        {"1.7b.3", "1.7.3", FLASH_VERSION_EQUAL},  // a number ends at its first non-digit
        {"1..3", "1.0.3", FLASH_VERSION_EQUAL},    // so is an empty one
        {"123456789012345678901.1", "123456789012345678900.9", FLASH_VERSION_HIGHER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.adapter) + " vs " + c.image);
        std::string adapter = c.adapter, image = c.image;
        EXPECT_EQ(VersionCompare(adapter.data(), image.data()), c.result);
    }
    char text[] = "1.2";
    EXPECT_EQ(VersionCompare(nullptr, text), FLASH_VERSION_NO_NUMBER);
    EXPECT_EQ(VersionCompare(text, nullptr), FLASH_VERSION_NO_NUMBER);
}

// The callers pass scratch texts: their separators are overwritten.
TEST(VersionCompare, OverwritesTheSeparatorsOfBothTexts) {
    char adapter[] = "1-2:3";
    char image[] = "1.2.3";
    EXPECT_EQ(VersionCompare(adapter, image), FLASH_VERSION_EQUAL);
    EXPECT_EQ(std::memcmp(adapter,
                          "1\0"
                          "2\0"
                          "3",
                          sizeof adapter),
              0);
    EXPECT_EQ(std::memcmp(image,
                          "1\0"
                          "2\0"
                          "3",
                          sizeof image),
              0);
}

// ---- Component kinds ----

SDMDevice chip(std::uint16_t device_id) {
    SDMDevice d{};
    d.DeviceChipProperty.DeviceID = device_id;
    return d;
}

constexpr std::uint16_t kChip25 = 0x2261, kChip24 = 0x2031, kChip27 = 0x2281;

template <std::size_t N>
void set(std::uint8_t (&field)[N], std::initializer_list<int> parts) {
    std::size_t i = 0;
    for (const int p : parts) field[i++] = static_cast<std::uint8_t>(p);
}

TEST(ComparePelkoFlashComponentsVersion, KindsByCase) {
    using Fill = std::function<void(SFlashComponentsVersion&, SCnaFlashImageVersions&)>;
    struct Case {
        const char* name;
        std::uint32_t kind;
        Fill fill;
        int result;
    };
    const Case cases[] = {
        {"boot code: UEFI 4.10 against 4.12 once BIOS and FCode are equal", 1,
         [](auto& a, auto& i) {
             set(a.BiosVersion, {3, 28});
             set(i.FcBiosVersion.New, {3, 28});
             set(a.FCodeVersion, {4, 5});
             set(i.FcFCodeVersion.New, {4, 5});
             set(a.UefiVersion, {4, 10});
             set(i.FcEfiVersion.New, {4, 12});
         },
         FLASH_VERSION_LOWER},
        {"boot code: a higher BIOS decides before a lower FCode", 1,
         [](auto& a, auto& i) {
             set(a.BiosVersion, {3, 29});
             set(i.FcBiosVersion.New, {3, 28});
             set(i.FcFCodeVersion.New, {9, 9});
         },
         FLASH_VERSION_HIGHER},
        {"boot code: the FCode decides once the BIOS is equal", 1,
         [](auto& a, auto& i) {
             set(a.FCodeVersion, {4, 6});
             set(i.FcFCodeVersion.New, {4, 5});
             set(i.FcEfiVersion.New, {9, 9});
         },
         FLASH_VERSION_HIGHER},
        {"boot code: two parts, the adapter's subminor is not compared", 1,
         [](auto& a, auto& i) {
             set(a.BiosVersion, {3, 28, 7});
             set(i.FcBiosVersion.New, {3, 28});
         },
         FLASH_VERSION_EQUAL},
        {"DUV soft ROM against the image's boot loader, three parts", 9,
         [](auto& a, auto& i) {
             set(a.DuvSoftRomVersion, {1, 2, 3, 9});
             set(i.BootLoaderVersion.New, {1, 2, 3});
         },
         FLASH_VERSION_EQUAL},
        {"DUV soft ROM lower", 9,
         [](auto& a, auto& i) {
             set(a.DuvSoftRomVersion, {1, 2, 3});
             set(i.BootLoaderVersion.New, {1, 2, 4});
         },
         FLASH_VERSION_LOWER},
        {"DUV firmware against the image's EDC/DUV firmware", 10,
         [](auto& a, auto& i) {
             set(a.DuvFwVersion, {2, 0, 1});
             set(i.EdcFwVersion.New, {2, 0, 0});
         },
         FLASH_VERSION_HIGHER},
        {"MPI firmware", 11,
         [](auto& a, auto& i) {
             set(a.MpiFwVersion, {3, 4, 5});
             set(i.MpiFwVersion.New, {3, 5, 0});
         },
         FLASH_VERSION_LOWER},
        {"FC RISC firmware equal", 12,
         [](auto& a, auto& i) {
             set(a.RiscFwVersion, {9, 14, 3});
             set(i.RiscFwVersion.New, {9, 14, 3});
         },
         FLASH_VERSION_EQUAL},
        {"FC RISC firmware higher", 12,
         [](auto& a, auto& i) {
             set(a.RiscFwVersion, {9, 14, 4});
             set(i.RiscFwVersion.New, {9, 14, 3});
         },
         FLASH_VERSION_HIGHER},
        {"kind 2 is not a Pelko kind", 2, [](auto&, auto&) {}, FLASH_VERSION_LOWER},
        {"kind 13 neither", 13, [](auto&, auto&) {}, FLASH_VERSION_LOWER},
    };
    SDMDevice device = chip(kChip25);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SFlashComponentsVersion adapter{};
        SCnaFlashImageVersions image{};
        c.fill(adapter, image);
        EXPECT_EQ(ComparePelkoFlashComponentsVersion(&device, &adapter, &image, c.kind), c.result);
    }
    // Equal records on a chip type 24 adapter, or nothing to compare.
    SFlashComponentsVersion adapter{};
    SCnaFlashImageVersions image{};
    SDMDevice older = chip(kChip24);
    EXPECT_EQ(ComparePelkoFlashComponentsVersion(&older, &adapter, &image, 12), FLASH_VERSION_LOWER);
    EXPECT_EQ(ComparePelkoFlashComponentsVersion(&device, &adapter, &image, 12), FLASH_VERSION_EQUAL);
    EXPECT_EQ(ComparePelkoFlashComponentsVersion(nullptr, &adapter, &image, 12), FLASH_VERSION_LOWER);
    EXPECT_EQ(ComparePelkoFlashComponentsVersion(&device, nullptr, &image, 12), FLASH_VERSION_LOWER);
    EXPECT_EQ(ComparePelkoFlashComponentsVersion(&device, &adapter, nullptr, 12), FLASH_VERSION_LOWER);
}

// Every generic kind compares its own field of both records in its own
// form: a difference in the last part the form writes shows, one in a
// part past it does not.
TEST(CompareFlashComponentsVersion, EveryKindComparesItsFieldInItsForm) {
    using Field = std::uint8_t* (*)(SFlashComponentsVersion&);
    struct Case {
        std::uint32_t kind;
        Field field;
        std::size_t size;   // bytes of the field
        std::size_t parts;  // parts the kind's form writes
    };
    const Case cases[] = {
        {1, [](SFlashComponentsVersion& v) { return v.BiosVersion; }, 3, 3},
        {2, [](SFlashComponentsVersion& v) { return v.ExpBiosVersion; }, 3, 3},
        {3, [](SFlashComponentsVersion& v) { return v.MpiSoftRomVersion; }, 4, 3},
        {4, [](SFlashComponentsVersion& v) { return v.PcieSerdesVersion; }, 4, 4},
        {5, [](SFlashComponentsVersion& v) { return v.DuvBrdCfgVersion; }, 4, 4},
        {6, [](SFlashComponentsVersion& v) { return v.FcBrdCfgVersion; }, 4, 3},
        {7, [](SFlashComponentsVersion& v) { return v.FwPreloadVersion; }, 4, 3},
        {8, [](SFlashComponentsVersion& v) { return v.FcSoftRomVersion; }, 4, 4},
        {9, [](SFlashComponentsVersion& v) { return v.DuvSoftRomVersion; }, 4, 4},
        {10, [](SFlashComponentsVersion& v) { return v.DuvFwVersion; }, 4, 4},
        {11, [](SFlashComponentsVersion& v) { return v.MpiFwVersion; }, 4, 3},
        {12, [](SFlashComponentsVersion& v) { return v.RiscFwVersion; }, 3, 3},
        {14, [](SFlashComponentsVersion& v) { return v.CrbInitVersion; }, 3, 3},
        {15, [](SFlashComponentsVersion& v) { return v.VarnickVersion; }, 3, 3},
    };
    SDMDevice device = chip(kChip27);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        SFlashComponentsVersion adapter{}, image{};
        std::memset(c.field(adapter), 7, c.size);
        std::memset(c.field(image), 7, c.size);
        EXPECT_EQ(CompareFlashComponentsVersion(&device, &adapter, &image, c.kind), FLASH_VERSION_EQUAL);
        c.field(adapter)[c.parts - 1] = 8;
        EXPECT_EQ(CompareFlashComponentsVersion(&device, &adapter, &image, c.kind), FLASH_VERSION_HIGHER);
        c.field(image)[0] = 8;
        EXPECT_EQ(CompareFlashComponentsVersion(&device, &adapter, &image, c.kind), FLASH_VERSION_LOWER);
        if (c.parts < c.size) {
            SFlashComponentsVersion past{};
            std::memcpy(&past, &image, sizeof past);
            c.field(past)[c.parts] = 99;
            EXPECT_EQ(CompareFlashComponentsVersion(&device, &image, &past, c.kind), FLASH_VERSION_EQUAL);
        }
        // Another kind's field is not looked at: the rest of both records
        // differs everywhere else. (The boot-code kinds go on to their next
        // field when equal; their chains are tested below.)
        if (c.kind <= 2) continue;
        SFlashComponentsVersion noisy{};
        std::memset(&noisy, 0x33, sizeof noisy);
        std::memcpy(c.field(noisy), c.field(image), c.size);
        EXPECT_EQ(CompareFlashComponentsVersion(&device, &image, &noisy, c.kind), FLASH_VERSION_EQUAL);
    }
}

TEST(CompareFlashComponentsVersion, ChainsAndRefusals) {
    SDMDevice device = chip(kChip25);
    SFlashComponentsVersion adapter{}, image{};
    set(adapter.BiosVersion, {1, 2, 3});
    set(image.BiosVersion, {1, 2, 3});
    set(adapter.FCodeVersion, {4, 0, 0});
    set(image.FCodeVersion, {4, 1, 0});
    set(adapter.UefiVersion, {9, 0, 0});
    EXPECT_EQ(CompareFlashComponentsVersion(&device, &adapter, &image, 1), FLASH_VERSION_LOWER);
    set(image.FCodeVersion, {4, 0, 0});
    EXPECT_EQ(CompareFlashComponentsVersion(&device, &adapter, &image, 1), FLASH_VERSION_HIGHER);
    // The expansion boot code is never filled for an adapter: a cleared
    // record against the image's.
    set(image.ExpUefiVersion, {1, 0, 0});
    EXPECT_EQ(CompareFlashComponentsVersion(&device, &adapter, &image, 2), FLASH_VERSION_LOWER);

    // Kind 13, the kinds past the table and chip types of 24 or below: -1,
    // which the updaters take for a difference, even on equal records.
    SFlashComponentsVersion same{};
    for (const std::uint32_t kind : {0u, 13u, 16u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(kind);
        EXPECT_EQ(CompareFlashComponentsVersion(&device, &same, &same, kind), FLASH_VERSION_LOWER);
    }
    SDMDevice older = chip(kChip24);
    EXPECT_EQ(CompareFlashComponentsVersion(&older, &same, &same, 12), FLASH_VERSION_LOWER);
    EXPECT_EQ(CompareFlashComponentsVersion(nullptr, &same, &same, 12), FLASH_VERSION_LOWER);
    EXPECT_EQ(CompareFlashComponentsVersion(&device, nullptr, &same, 12), FLASH_VERSION_LOWER);
    EXPECT_EQ(CompareFlashComponentsVersion(&device, &same, nullptr, 12), FLASH_VERSION_LOWER);
    EXPECT_EQ(CompareFlashComponentsVersion(&device, &same, &same, 12), FLASH_VERSION_EQUAL);
}

// ---- The BIOS test ----

flashfix::BootImageSpec image_spec(std::uint8_t code_type) {
    flashfix::BootImageSpec s = flashfix::efi_image_spec(0x2281);
    s.code_type = code_type;
    return s;
}

TEST(BootCodeBiosStatus, FirstImageByCase) {
    flashfix::BootImageSpec no_rom = image_spec(flashfix::kCodeTypeX86);
    no_rom.signature = {0x55, 0xAB};
    flashfix::BootImageSpec no_pcir = image_spec(flashfix::kCodeTypeFCode);
    no_pcir.pcir = {'P', 'C', 'I', 'X'};
    flashfix::BootImageSpec far_data = image_spec(flashfix::kCodeTypeFCode);
    far_data.data_offset = 0x1F0;  // its data structure would end past the 512 bytes
    const Bytes fcode = flashfix::boot_image(flashfix::fcode_image_spec(0x2281));
    struct Case {
        const char* name;
        Bytes region;
        std::uint32_t status;
    };
    const Case cases[] = {
        {"x86 BIOS", flashfix::boot_image(image_spec(flashfix::kCodeTypeX86)), 0},
        {"FCode", fcode, FLASH_STATUS_NOT_BIOS},
        {"EFI", flashfix::boot_image(image_spec(flashfix::kCodeTypeEfi)), FLASH_STATUS_NOT_BIOS},
        {"PXE", flashfix::boot_image(image_spec(flashfix::kCodeTypePxe)), FLASH_STATUS_NOT_BIOS},
        {"no 0x55 0xAA", flashfix::boot_image(no_rom), 0},
        {"no PCIR", flashfix::boot_image(no_pcir), 0},
        {"data structure past the region", flashfix::boot_image(far_data), 0},
        {"erased", Bytes(0x1000, 0xFF), 0},
        {"cut inside the ROM header", Bytes(fcode.begin(), fcode.begin() + 25), 0},
        {"cut inside the data structure", Bytes(fcode.begin(), fcode.begin() + 0x1C + 21), 0},
        {"cut after the code type", Bytes(fcode.begin(), fcode.begin() + 0x1C + 22), FLASH_STATUS_NOT_BIOS},
        {"empty", Bytes(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(morix::boot_code_bios_status(c.region), c.status);
    }
}

constexpr std::uint32_t kHost25 = 1, kHost27Set1 = 2, kHost27Set2 = 3, kHost25Fcode = 4, kHost25Blank = 5,
                        kHost27Unknown = 6;
constexpr std::uint32_t kSecondBootCode = 0x09, kSecondBootStart = 0x640000, kBootSize = 0x40000;
// The flash read callback and the driver's failure, for failed region reads.
constexpr std::uint64_t kCbReadFlash = 21;
constexpr std::uint32_t kDriverFailed = 6;

// A chip-type-27 adapter whose second boot-code region starts with an
// FCode image; its first one keeps the default chain (x86 first).
json chip27(const std::string& serial, std::uint32_t host, bool set2_active) {
    istest::Records records;
    if (set2_active) {
        records.primary = {0, 1};
        records.secondary = {1, 2};
    }
    json flash = istest::flash_of(records, true);
    flash["regions"].push_back(fvtest::region(kSecondBootCode, kSecondBootStart, kBootSize,
                                              flashfix::boot_image(flashfix::fcode_image_spec(0x2281))));
    return fvtest::adapter(serial, 0x2281, {host}, {{"flash", flash}});
}

// The same second boot-code region on an adapter whose image-status
// records are erased, so that the driver names no running set.
json chip27_unknown_set(const std::string& serial, std::uint32_t host) {
    json regions = json::array({{{"code", 0x95}, {"contents", "erased"}}, {{"code", 0x96}, {"contents", "erased"}},
                                fvtest::region(kSecondBootCode, kSecondBootStart, kBootSize,
                                               flashfix::boot_image(flashfix::fcode_image_spec(0x2281)))});
    return fvtest::adapter(serial, 0x2281, {host}, {{"flash", {{"regions", regions}}}});
}

json chip25(const std::string& serial, std::uint32_t host, std::optional<Bytes> boot_code) {
    json extra = json::object();
    if (boot_code)
        extra["flash"] = {
            {"regions", json::array({{{"code", 0x07}, {"contents", {{"hex", fvtest::hex_of(*boot_code)}}}}})}};
    return fvtest::adapter(serial, 0x2261, {host}, extra);
}

json bios_host() {
    Bytes blank(0x200, 0x00);
    return bktest::host(json::array({
        chip25("BIOS25", kHost25, std::nullopt),
        chip27("BIOS27A", kHost27Set1, false),
        chip27("BIOS27B", kHost27Set2, true),
        chip25("BIOS25F", kHost25Fcode, flashfix::boot_image(flashfix::fcode_image_spec(0x2261))),
        chip25("BIOS25Z", kHost25Blank, blank),
        chip27_unknown_set("BIOS27C", kHost27Unknown),
    }));
}

TEST(CheckAdapterBios, TheActiveBootCodeByCase) {
    fvtest::on_host(bios_host(), [] {
        struct Case {
            const char* name;
            std::uint32_t host;
            std::uint32_t status;
        };
        const Case cases[] = {
            {"chip 25: the default chain starts with x86", kHost25, 0},
            {"chip 27, set 1 active: 0x07", kHost27Set1, 0},
            {"chip 27, set 2 active: 0x09 starts with FCode", kHost27Set2, FLASH_STATUS_NOT_BIOS},
            {"chip 25: FCode first", kHost25Fcode, FLASH_STATUS_NOT_BIOS},
            {"chip 25: no signature", kHost25Blank, 0},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            SDMDevice* port = fvtest::port_of(c.host);
            ASSERT_NE(port, nullptr);
            EXPECT_EQ(checkAdapterBios(port), c.status);
        }
        EXPECT_EQ(checkAdapterBios(nullptr), static_cast<std::uint32_t>(MORIX_TOOL_ADAPTER_NOT_FOUND));
    });
}

// Neither the driver nor the records (which cannot be read) name the
// running set: the active-region query answers zero bytes, which is not
// taken for "set 2 runs".
TEST(CheckAdapterBios, AnUnknownRunningSetReadsNoCopy) {
    fvtest::on_host(bios_host(), [] {
        SDMDevice* port = fvtest::port_of(kHost27Unknown);
        ASSERT_NE(port, nullptr);
        bksim::inject_region_status("BIOS27C", 0x95, kCbReadFlash, kDriverFailed, 30);
        // Taken for set 2, the FCode image of the second copy would answer
        // FLASH_STATUS_NOT_BIOS.
        std::uint32_t status = 0;
        brenik::testing::seconds_with_clock([&] { status = checkAdapterBios(port); });
        EXPECT_EQ(status, FLASH_STATUS_REGION_UNREADABLE);
    });
}

// A boot-code region that cannot be read gives the read's status, not a
// verdict on bytes never read.
TEST(CheckAdapterBios, AnUnreadableRegionGivesItsStatus) {
    fvtest::on_host(bios_host(), [] {
        SDMDevice* port = fvtest::port_of(kHost25Fcode);
        ASSERT_NE(port, nullptr);
        bksim::inject_region_status("BIOS25F", 0x07, kCbReadFlash, kDriverFailed, 30);
        std::uint32_t status = 0;
        brenik::testing::seconds_with_clock([&] { status = checkAdapterBios(port); });
        EXPECT_EQ(status, REGION_READ_FAILED);
    });
}

}  // namespace
