// Writes the seed inputs of fuzz_flash_optionrom, fuzz_flash_firmware,
// fuzz_flash_tables, fuzz_flash_components and fuzz_flash_image, made by the
// flash image builders, into <folder>/flash_optionrom, <folder>/flash_firmware,
// <folder>/flash_tables, <folder>/flash_components and <folder>/flash_image,
// those of fuzz_bkfu_validate, fuzz_bkfu_combine and fuzz_bkfu_image_versions
// (the presets in library mode) into <folder>/bkfu_validate,
// <folder>/bkfu_combine and <folder>/bkfu_image_versions, and those of
// fuzz_bkfu_flash_versions (each family's regions laid where the target
// reads them) into <folder>/bkfu_flash_versions, and those of
// fuzz_morix_optionrom_file (chains, whole images and their layouts) into
// <folder>/morix_optionrom_file, and those of fuzz_morix_flash_vpd_update
// (VPD images with and without the version keywords) into
// <folder>/morix_flash_vpd_update, and those of fuzz_morix_flash_plan (the
// Pelko library preset on the 8 MiB adapter's layout, for both updates and
// both sets, the Vint full preset, each single-copy family's preset on its
// adapter's layout, and the refusals next to them) into
// <folder>/morix_flash_plan,
// and those of fuzz_morix_flash_analysis (each family's image for its chip
// type, in a PLDM package, and tables counted past their end) into
// <folder>/morix_flash_analysis.
// Each seed is the target's
// input header followed by one built image, so the fuzzers start from
// well-formed chains, firmware and tables and the breakers next to them.
//
// Usage: flash_seeds <folder>
#include "flashfix/chains.h"
#include "flashfix/components.h"
#include "flashfix/families.h"
#include "flashfix/firmware.h"
#include "flashfix/flt.h"
#include "flashfix/ilt.h"
#include "flashfix/pldm.h"
#include "flashfix/vpd.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using flashfix::Break;
using flashfix::Bytes;
using flashfix::chain_spec;
using flashfix::ChainImageSpec;
using flashfix::ilt_region;
using flashfix::ImageKind;
using flashfix::Sum;

class SeedFolder {
public:
    SeedFolder(const fs::path& root, const std::string& target) : folder_(root / target) {
        fs::create_directories(folder_);
    }

    // Writes header + body as the seed `name`.
    void write(const std::string& name, const Bytes& header, const Bytes& body) {
        std::ofstream out(folder_ / name, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(header.data()), static_cast<std::streamsize>(header.size()));
        out.write(reinterpret_cast<const char*>(body.data()), static_cast<std::streamsize>(body.size()));
        if (!out) throw std::runtime_error("cannot write seed " + (folder_ / name).string());
    }

private:
    fs::path folder_;
};

// --- fuzz_flash_optionrom: [device id, LE][image offset in 512-byte units] --

Bytes optionrom_header(std::uint16_t device_id, std::uint8_t offset_units = 0) {
    Bytes h(3, offset_units);
    flashfix::put16(h, 0, device_id);
    return h;
}

void optionrom_seeds(const fs::path& root) {
    SeedFolder f(root, "flash_optionrom");
    f.write("fc_chain", optionrom_header(0x2532),
            flashfix::chain({chain_spec(ImageKind::StandardBios, 0x2532), chain_spec(ImageKind::Efi, 0x2532),
                             chain_spec(ImageKind::FCode, 0x2532, true)}));
    ChainImageSpec common = chain_spec(ImageKind::CommonBios, 0x2532);
    common.bios_type_code = 0x15;
    f.write("common_bios_chain", optionrom_header(0x2532),
            flashfix::chain({common, chain_spec(ImageKind::Efi, 0x2532), chain_spec(ImageKind::FCode, 0x2532, true)}));
    f.write("bios_second", optionrom_header(0x2432, 1),
            flashfix::chain({chain_spec(ImageKind::Efi, 0x2432), chain_spec(ImageKind::StandardBios, 0x2432, true)}));
    f.write(
        "nic_chain_locator", optionrom_header(0x8021),
        flashfix::chain_with_locator({chain_spec(ImageKind::Pxe, 0x8021), chain_spec(ImageKind::Efi, 0x8021, true)}));
    f.write("iscsi_chain", optionrom_header(0x8022),
            flashfix::chain({chain_spec(ImageKind::Pxe, 0x8022), chain_spec(ImageKind::FCode, 0x8022, true)}));
    ChainImageSpec bad_sum = chain_spec(ImageKind::StandardBios, 0x2532);
    bad_sum.checksum = Sum::Wrong;
    f.write("no_last_bad_sum", optionrom_header(0x2532), flashfix::chain({bad_sum}));
    const struct {
        const char* name;
        Break breaker;
    } breakers[] = {
        {"break_no_rom_signature", Break::NoRomSignature},
        {"break_no_pcir", Break::NoPcir},
        {"break_length_zero", Break::LengthZero},
        {"break_vpd", Break::Vpd},
        {"break_first_risc", Break::FirstRisc},
        {"break_second_risc", Break::SecondRisc},
        {"break_code_type_4", Break::CodeType4},
    };
    for (const auto& b : breakers) {
        ChainImageSpec broken = chain_spec(ImageKind::Efi, 0x2532);
        broken.breaker = b.breaker;
        f.write(b.name, optionrom_header(0x2532),
                flashfix::chain(
                    {chain_spec(ImageKind::StandardBios, 0x2532), broken, chain_spec(ImageKind::FCode, 0x2532, true)}));
    }
    f.write("sbus_fcode", optionrom_header(0x2312), flashfix::sbus_fcode({}));
}

// --- fuzz_flash_firmware: [chip index][request] ------------------------------

// Indexes into the target's chip list.
constexpr std::uint8_t kChip2422 = 0, kChip2532 = 2, kChip8432 = 4;

Bytes firmware_header(std::uint8_t chip, std::uint8_t request = 0) { return {chip, request}; }

void firmware_seeds(const fs::path& root) {
    SeedFolder f(root, "flash_firmware");
    f.write("risc_2532", firmware_header(kChip2532), flashfix::risc_image({}));
    flashfix::RiscSpec r2422;
    r2422.l1 = 32;
    r2422.l2 = 16;
    r2422.marker_digits = "24";
    f.write("risc_2422", firmware_header(kChip2422, 0x81), flashfix::risc_image(r2422));
    f.write("risc_with_header", firmware_header(kChip2532), flashfix::risc_component({}));
    flashfix::RiscSpec bad;
    bad.second_sum = Sum::Wrong;
    f.write("risc_bad_sum", firmware_header(kChip2532), flashfix::risc_image(bad));
    flashfix::RiscSpec cut;
    cut.length = 4 * 64 + 8;
    f.write("risc_cut", firmware_header(kChip2532), flashfix::risc_image(cut));
    f.write("orvel", firmware_header(kChip8432), flashfix::orvel_image({}));
    f.write("zmbv", firmware_header(kChip8432), flashfix::mb_version_block({}));
}

// --- fuzz_flash_tables: [ssdid, LE][ssvid, LE][destination size, LE]
//     [boot-code end, LE] ----------------------------------------------------

Bytes tables_header(std::uint16_t ssdid, std::uint16_t ssvid, std::uint16_t destination, std::uint16_t end) {
    Bytes h(8, 0);
    flashfix::put16(h, 0, ssdid);
    flashfix::put16(h, 2, ssvid);
    flashfix::put16(h, 4, destination);
    flashfix::put16(h, 6, end);
    return h;
}

void tables_seeds(const fs::path& root) {
    SeedFolder f(root, "flash_tables");
    flashfix::FltSpec flt;
    flt.entries = {{0x07, 0x20000, 0x00000}, {0x01, 0x80000, 0x20000}, {0x0407, 0x1000, 0x3F1000}};
    f.write("flt_block", tables_header(0, 0, 0, 0), flashfix::flt_table(flt));
    f.write("locator", tables_header(0, 0, 0, 0), flashfix::locator({}));
    const Bytes chain = flashfix::chain_with_locator(
        {chain_spec(ImageKind::StandardBios, 0x2532), chain_spec(ImageKind::Efi, 0x2532, true)});
    const auto chain_end = static_cast<std::uint16_t>(chain.size() - flashfix::kFltLocatorSize);
    f.write("chain_locator", tables_header(0, 0, 0, chain_end), chain);

    // A multi-boot image with a component of every kind and typed and
    // default card-type lists.
    flashfix::IltSpec t;
    t.regions = {ilt_region(0x01),    ilt_region(0x70, 1), ilt_region(0x72, 1, 0x58), ilt_region(0x74, 2, 0x54),
                 ilt_region(0x41, 2), ilt_region(0x45),    ilt_region(0x9E),          ilt_region(0x2E, 4)};
    t.lists = {{0, {{0x1E6B, 0x2532, 0x1E6B, 0x0241}}}, {3, {{0x1E6B, 0x8021, 0x1E6B, 0x0100}}}};
    flashfix::TrailerSpec crbinit = flashfix::crbinit_spec();
    crbinit.length = 512;
    flashfix::TrailerSpec bootloader = flashfix::bootloader_spec();
    bootloader.length = 512;
    flashfix::NicFirmwareSpec nic;
    nic.length = 512;
    const Bytes image_bytes = flashfix::ilt_image(
        t,
        {flashfix::risc_component({}), flashfix::trailer_component(crbinit), flashfix::trailer_component(bootloader),
         flashfix::nic_firmware(nic), flashfix::mpi_config({}),
         flashfix::header36_component(flashfix::edc_firmware_spec()), flashfix::vint_signature_region({}),
         flashfix::chain_with_locator({chain_spec(ImageKind::Pxe, 0x8020), chain_spec(ImageKind::Efi, 0x8020, true)})});
    f.write("ilt_image", tables_header(0x0241, 0x1E6B, 0x1000, 0), image_bytes);

    flashfix::IltSpec v1;
    v1.version = 1;
    v1.regions = {ilt_region(0x07), ilt_region(0x01)};
    v1.regions[0].offset = 0x100;
    v1.regions[0].length = 0x40;
    f.write("ilt_v1", tables_header(0x0100, 0x1E6B, 0x40, 0), flashfix::ilt_table(v1));
    flashfix::IltSpec wrong = v1;
    wrong.sum = Sum::Wrong;
    wrong.stored_list_count = 0xFFFF;
    f.write("ilt_wrong", tables_header(0x0100, 0x1E6B, 0x40, 0), flashfix::ilt_table(wrong));
}

// --- fuzz_flash_components: [region code, LE16][region chip revision, LE16]
//     [adapter chip revision, LE16][region version, 3][flags][offset, LE16]
//     [length, LE32][device id, LE16] ------------------------------------------

Bytes components_header(std::uint16_t code, std::array<std::uint8_t, 3> version, std::uint8_t flags = 0,
                        std::uint16_t region_revision = 0, std::uint16_t adapter_revision = 0,
                        std::uint16_t device_id = 0x8000) {
    Bytes h(18, 0);
    flashfix::put16(h, 0, code);
    flashfix::put16(h, 2, region_revision);
    flashfix::put16(h, 4, adapter_revision);
    h[6] = version[0];
    h[7] = version[1];
    h[8] = version[2];
    h[9] = flags;
    flashfix::put16(h, 16, device_id);
    return h;
}

void components_seeds(const fs::path& root) {
    SeedFolder f(root, "flash_components");
    f.write(
        "nic_boot_code", components_header(0x2E, {1, 2, 3}),
        flashfix::chain_with_locator({chain_spec(ImageKind::Pxe, 0x8000), chain_spec(ImageKind::Efi, 0x8000, true)}));
    f.write("fcoe_boot_code", components_header(0x07, {1, 2, 3}, 0, 0, 0, 0x8001),
            flashfix::chain_with_locator(
                {chain_spec(ImageKind::StandardBios, 0x8001), chain_spec(ImageKind::FCode, 0x8001, true)}));
    f.write("risc", components_header(0x01, {9, 1, 4}), flashfix::risc_component({}));
    flashfix::FirmwareHeaderSpec wenna;
    wenna.chip_support = 0x20;
    f.write("risc_generic", components_header(0x01, {9, 1, 4}, 2 << 1), flashfix::risc_component(wenna));
    f.write("edc", components_header(0x45, {2, 7, 1}), flashfix::header36_component(flashfix::edc_firmware_spec()));
    f.write("mpi", components_header(0x40, {2, 7, 1}), flashfix::header36_component(flashfix::mpi_firmware_spec()));
    f.write("bootloader", components_header(0x72, {1, 4, 2}), flashfix::trailer_component(flashfix::bootloader_spec()));
    f.write("crbinit", components_header(0x70, {1, 4, 2}, 0, 0x58, 0x58),
            flashfix::trailer_component(flashfix::crbinit_spec()));
    flashfix::TrailerSpec varnick = flashfix::varnick_spec();
    varnick.length = 2048;
    f.write("varnick_short", components_header(0x73, {1, 4, 2}), flashfix::trailer_component(varnick));
    flashfix::NicFirmwareSpec nic;
    f.write("k4x_firmware", components_header(0x97, {5, 3, 11}, 0, 0x58, 0x58), flashfix::nic_firmware(nic));
    nic.stored_length = 0xFFFFFFFC;
    f.write("nic_firmware_long", components_header(0x97, {5, 3, 11}), flashfix::nic_firmware(nic));
    f.write("mpi_config", components_header(0x41, {1, 3, 7}), flashfix::mpi_config({}));
    // An entry that points past the image.
    Bytes past = components_header(0x41, {1, 3, 7}, 1);
    flashfix::put16(past, 10, 0xFFF0);
    flashfix::put32(past, 12, 0x20);
    f.write("entry_past_image", past, flashfix::mpi_config({}));
}

// --- fuzz_flash_image: [chip revision][card type][subsystem vendor]
// [subsystem device][PCI device id], LE16 each, [region code][flash region
// size][stamp destination size], LE32 each, then the image ----------------

Bytes image_header(const flashfix::FamilyPreset& p, std::uint32_t region_code, std::uint32_t region_size,
                   std::uint32_t stamp_size) {
    Bytes h(22, 0);
    flashfix::put16(h, 0, p.chip_revision);
    flashfix::put16(h, 2, flashfix::kPresetCardType);
    flashfix::put16(h, 4, p.subsystem_vendor);
    flashfix::put16(h, 6, p.subsystem_device);
    flashfix::put16(h, 8, p.device_id);
    flashfix::put32(h, 10, region_code);
    flashfix::put32(h, 14, region_size);
    flashfix::put32(h, 18, stamp_size);
    return h;
}

// Each family's preset for its own adapter: its first region, a flash
// region that just holds that component, and a stamp copy of the image's
// size; then the same with a flash region one byte short.
void image_seeds(const fs::path& root) {
    SeedFolder f(root, "flash_image");
    using flashfix::Family;
    for (const Family family :
         {Family::Dervaan, Family::K4X, Family::Wenna, Family::Drusa, Family::Pelko, Family::Vint}) {
        const flashfix::FamilyPreset p = flashfix::family_preset(family);
        const Bytes body = flashfix::family_image(p);
        const auto& first = p.table.regions.front();
        const auto length = static_cast<std::uint32_t>(p.components.front().size());
        const std::string name(flashfix::family_name(family));
        f.write(name, image_header(p, first.code, length, static_cast<std::uint32_t>(body.size())), body);
        f.write(name + "_region_short", image_header(p, first.code, length - 1, 0), body);
    }
    const flashfix::FamilyPreset k4x = flashfix::family_preset(Family::K4X, 0x58);
    f.write("K4X_0x58", image_header(k4x, 0x97, 0x100000, 0), flashfix::family_image(k4x));
}

// --- fuzz_bkfu_validate: [adapter: device index | revision index << 2]
// [subsystem device, LE16][subsystem vendor, LE16][card type, LE16]
// [stamp destination size, LE16] ---------------------------------------------

Bytes bkfu_validate_header(std::uint8_t device_index, std::uint8_t revision_index, const flashfix::FamilyPreset& p,
                           std::uint16_t stamp_size) {
    Bytes h(9, 0);
    h[0] = static_cast<std::uint8_t>(device_index | revision_index << 2);
    flashfix::put16(h, 1, p.subsystem_device);
    flashfix::put16(h, 3, p.subsystem_vendor);
    flashfix::put16(h, 5, flashfix::kPresetCardType);
    flashfix::put16(h, 7, stamp_size);
    return h;
}

// Each family's library-mode preset for its own adapter (K4X for both chip
// revisions), then the same image with its table version the library
// refuses.
void bkfu_validate_seeds(const fs::path& root) {
    SeedFolder f(root, "bkfu_validate");
    using flashfix::Family;
    struct Seed {
        Family family;
        std::uint8_t device_index;    // 0x8001, 0x8021, 0x8031, 0x8044
        std::uint8_t revision_index;  // 0, 1, 0x54, 0x58
        std::uint16_t revision;
        const char* name;
    };
    const Seed seeds[] = {
        {Family::Dervaan, 0, 0, 0, "Dervaan"}, {Family::K4X, 1, 2, 0x54, "K4X_0x54"},
        {Family::K4X, 1, 3, 0x58, "K4X_0x58"}, {Family::Wenna, 2, 0, 0, "Wenna"},
        {Family::Drusa, 3, 0, 0, "Drusa"},
    };
    for (const Seed& s : seeds) {
        flashfix::FamilyPreset p = flashfix::library_preset(s.family, s.revision);
        // Wenna and Drusa presets carry chip revisions 2 and 3, which the
        // fuzzer's four revisions do not name: their regions for every
        // revision are what the walk reaches.
        const Bytes body = flashfix::family_image(p);
        f.write(s.name, bkfu_validate_header(s.device_index, s.revision_index, p, 4096), body);
        p.table.version = 3;
        f.write(std::string(s.name) + "_version3", bkfu_validate_header(s.device_index, s.revision_index, p, 0),
                flashfix::family_image(p));
    }
}

// --- fuzz_bkfu_combine: [adapter: device index | revision pick << 2]
// [subsystem device, LE16][subsystem vendor, LE16][card type, LE16] ----------

// Each family's library-mode preset for its adapter with the family's own
// chip revision (pick 1), Wenna's also for its FC function 0x2031.
void bkfu_combine_seeds(const fs::path& root) {
    SeedFolder f(root, "bkfu_combine");
    using flashfix::Family;
    struct Seed {
        Family family;
        std::uint16_t revision;
        std::uint8_t device_index;  // 0x8021, 0x8031, 0x2031, 0x8044
        const char* name;
    };
    const Seed seeds[] = {
        {Family::K4X, 0x54, 0, "K4X_0x54"},
        {Family::Wenna, 0, 1, "Wenna"},
        {Family::Wenna, 0, 2, "Wenna_2031"},
        {Family::Drusa, 0, 3, "Drusa"},
    };
    constexpr std::uint8_t kOwnRevision = 1;
    for (const Seed& s : seeds) {
        const flashfix::FamilyPreset p = flashfix::library_preset(s.family, s.revision);
        Bytes h(7, 0);
        h[0] = static_cast<std::uint8_t>(s.device_index | kOwnRevision << 2);
        flashfix::put16(h, 1, p.subsystem_device);
        flashfix::put16(h, 3, p.subsystem_vendor);
        flashfix::put16(h, 5, flashfix::kPresetCardType);
        f.write(s.name, h, flashfix::family_image(p));
    }
}

// --- fuzz_bkfu_image_versions: the image alone -------------------------------

void bkfu_image_versions_seeds(const fs::path& root) {
    SeedFolder f(root, "bkfu_image_versions");
    using flashfix::Family;
    for (const Family family : {Family::Dervaan, Family::K4X, Family::Wenna, Family::Drusa}) {
        const flashfix::FamilyPreset p = flashfix::library_preset(family, family == Family::K4X ? 0x54 : 0);
        f.write(std::string(flashfix::family_name(family)), {}, flashfix::family_image(p));
    }
}

// --- fuzz_bkfu_flash_versions: [family][per region: present, size - 1 LE16]
// then the bytes each region's contents are read from, at (code × 131) modulo
// their length + 1 -----------------------------------------------------------

constexpr std::array<std::uint16_t, 12> kFlashVersionRegions = {0x81, 0x74, 0x97, 0xA4, 0x01, 0x2E,
                                                                0x07, 0xA2, 0x4F, 0x73, 0x70, 0x72};
constexpr std::size_t kFlashVersionContents = 24000;

// A VPD whose read-only resource carries the versions the flash read
// reports, with `version_keyword` holding the image version.
Bytes seed_vpd(const char* version_keyword, const char* version = "030109") {
    return flashfix::vpd(
        "SEED",
        flashfix::text_fields({{"SN", "SEED01"}, {"V1", "01.02"}, {"V3", "03.04.05"}, {version_keyword, version}}),
        flashfix::VpdRv::Sum);
}

Bytes version_text(const char* text) {
    Bytes b(256, 0);
    flashfix::put_text(b, 16, text);
    return b;
}

// The contents a family's region shows: the preset's component, the VPD or
// a version text; empty where the family has none.
Bytes region_contents(const flashfix::FamilyPreset& p, std::uint16_t code) {
    if (code == 0x81) return seed_vpd(p.family == flashfix::Family::Wenna ? "V9" : "RM");
    if (code == 0xA4) return version_text("FCoE Version 8.07.12");
    if (code == 0x01) return version_text("FC Version 9.01.02");
    for (std::size_t i = 0; i < p.table.regions.size(); ++i)
        if (p.table.regions[i].code == code) return p.components[i];
    return {};
}

// Trailers sit at the end of their component, so a region shorter than the
// component shows its tail.
bool read_from_the_end(std::uint16_t code) { return code == 0x70 || code == 0x72 || code == 0x73; }

void bkfu_flash_versions_seeds(const fs::path& root) {
    SeedFolder f(root, "bkfu_flash_versions");
    using flashfix::Family;
    const std::array<Family, 3> families = {Family::K4X, Family::Wenna, Family::Drusa};
    std::array<std::size_t, kFlashVersionRegions.size()> at{};
    for (std::size_t i = 0; i < at.size(); ++i) at[i] = kFlashVersionRegions[i] * 131u % (kFlashVersionContents + 1);
    // Each region may reach the next region's start.
    const auto room = [&](std::size_t i) {
        std::size_t next = kFlashVersionContents;
        for (const std::size_t other : at)
            if (other > at[i]) next = std::min(next, other);
        return std::min<std::size_t>(next - at[i], 0x10000);
    };
    for (std::size_t n = 0; n < families.size(); ++n) {
        const flashfix::FamilyPreset p = flashfix::library_preset(families[n], families[n] == Family::K4X ? 0x54 : 0);
        Bytes header(1 + 3 * kFlashVersionRegions.size(), 0);
        header[0] = static_cast<std::uint8_t>(n);
        Bytes contents(kFlashVersionContents, 0xFF);
        for (std::size_t i = 0; i < kFlashVersionRegions.size(); ++i) {
            const Bytes component = region_contents(p, kFlashVersionRegions[i]);
            if (component.empty()) continue;
            const std::size_t length = std::min(component.size(), room(i));
            const std::size_t skip = read_from_the_end(kFlashVersionRegions[i]) ? component.size() - length : 0;
            std::copy_n(component.begin() + static_cast<std::ptrdiff_t>(skip), length,
                        contents.begin() + static_cast<std::ptrdiff_t>(at[i]));
            header[1 + 3 * i] = 1;
            flashfix::put16(header, 2 + 3 * i, static_cast<std::uint16_t>(length - 1));
        }
        f.write(std::string(flashfix::family_name(families[n])), header, contents);
    }
}

// --- fuzz_bkfu_vpd: [family][image, FC RISC, FC BIOS, FC EFI, FC FCode
// versions, 9 bytes][VPD]; fuzz_bkfu_vpd_field: [keyword, 2 bytes][data
// length][data][VPD] -----------------------------------------------------------

void bkfu_vpd_seeds(const fs::path& root) {
    SeedFolder vpd(root, "bkfu_vpd");
    SeedFolder field(root, "bkfu_vpd_field");
    struct Seed {
        std::uint8_t family;  // 0x8021, 0x8031, 0x8044
        const char* version_keyword;
        const char* version;
        const char* name;
    };
    const Seed seeds[] = {{0, "RM", "030109", "K4X_RM"},
                          {1, "V9", "030109", "Wenna_V9"},
                          {2, "RM", "030109", "Drusa_RM"},
                          {0, "VB", "FFV03.01.09", "K4X_embedded"}};
    for (const Seed& s : seeds) {
        Bytes body = seed_vpd(s.version_keyword, s.version);
        body.resize(0x400, 0);
        vpd.write(s.name, {s.family, 3, 1, 9, 9, 8, 7, 3, 2, 5}, body);
        field.write(s.name, {'V', '3', 8, '0', '9', '.', '0', '8', '.', '0', '7'}, body);
    }
}

// --- fuzz_morix_optionrom_file: [region][padding][device id, LE][flags]
// [pair count][pairs: code, size LE in 64-byte units][current fill] -------
Bytes optionrom_file_header(std::uint8_t region, std::uint8_t padding, std::uint16_t device_id, bool edc_board,
                            const std::vector<std::pair<std::uint8_t, std::uint32_t>>& pairs) {
    Bytes h{region,
            padding,
            static_cast<std::uint8_t>(device_id),
            static_cast<std::uint8_t>(device_id >> 8),
            static_cast<std::uint8_t>(edc_board ? 1 : 0),
            static_cast<std::uint8_t>(pairs.size())};
    for (const auto& [code, size] : pairs) {
        const std::uint32_t units = size / 64;
        h.insert(h.end(), {code, static_cast<std::uint8_t>(units), static_cast<std::uint8_t>(units >> 8)});
    }
    h.push_back(0x77);
    return h;
}

void optionrom_file_seeds(const fs::path& root) {
    SeedFolder f(root, "morix_optionrom_file");
    const std::vector<std::pair<std::uint8_t, std::uint32_t>> fge{
        {0xFF, 0x200000 / 2}, {0x07, 0x40000}, {0x01, 0x40000}, {0x12, 0x20000}, {0x05, 0x80000}};
    const std::vector<std::pair<std::uint8_t, std::uint32_t>> fgl{{0xFF, 0x100000}, {0x07, 0x40000}, {0x01, 0x80000}};
    const Bytes common =
        flashfix::boot_chain({ImageKind::CommonBios, ImageKind::FCode, ImageKind::Efi}, 0x2532, 0x0300);
    f.write("boot_code", optionrom_file_header(0x07, 1, 0x2532, false, fge), common);
    f.write("whole_fge", optionrom_file_header(0xFF, 2, 0x2532, false, fge), common);
    Bytes edc = common;
    edc.resize(0xC0000, 0xFF);
    edc.insert(edc.end(), {'Z', 'E', 'D', 'C'});
    f.write("whole_edc_board", optionrom_file_header(0xFF, 2, 0x2532, true, fge), edc);
    f.write("whole_fgl", optionrom_file_header(0x00, 2, 0x2422, false, fgl),
            flashfix::boot_chain({ImageKind::CommonBios, ImageKind::FCode, ImageKind::Efi}, 0x2422, 0x0300));
    f.write("firmware", optionrom_file_header(0x01, 0, 0x2532, false, fge), flashfix::risc_image({}));
    f.write("pxe_then_bios", optionrom_file_header(0xA4, 0, 0x2532, false, fge),
            flashfix::chain({chain_spec(ImageKind::Pxe, 0x2532), chain_spec(ImageKind::CommonBios, 0x2532, true)}));
    ChainImageSpec zero = chain_spec(ImageKind::Pxe, 0x2532);
    zero.breaker = Break::LengthZero;
    f.write("zero_length", optionrom_file_header(0xA4, 0, 0x2532, false, fge),
            flashfix::chain({zero, chain_spec(ImageKind::CommonBios, 0x2532, true)}));
    ChainImageSpec no_pcir = chain_spec(ImageKind::Efi, 0x2532, true);
    no_pcir.breaker = Break::NoPcir;
    f.write("no_pcir", optionrom_file_header(0x07, 1, 0x2532, false, fgl),
            flashfix::chain({chain_spec(ImageKind::CommonBios, 0x2532), no_pcir}));
    f.write("no_pairs", optionrom_file_header(0xFF, 2, 0x2532, false, {}), common);
}

// --- fuzz_morix_flash_vpd_update: [chip type][EFI 2, firmware 3, BIOS 2,
// FCode 2, multi-boot 3][layout table header flag][VPD] ---------------------

void flash_vpd_update_seeds(const fs::path& root) {
    SeedFolder f(root, "morix_flash_vpd_update");
    struct Seed {
        std::uint8_t chip_type;
        std::uint8_t firmware_major;
        std::vector<std::pair<std::string, std::string>> fields;
        const char* name;
    };
    const Seed seeds[] = {
        {25, 9, {{"SN", "SEED01"}, {"RM", "010203"}, {"VV", "FFV01.02.03"}}, "pelko_rm_vv"},
        {25, 9, {{"SN", "SEED01"}, {"V9", "010203"}, {"VV", "FFV010"}}, "pelko_v9_short_vv"},
        {12,
         100,
         {{"V1", "01.01"}, {"V3", "01.002.003"}, {"V4", "01.03"}, {"V5", "01.04"}, {"RM", "010203"}},
         "chip12_components"},
        {15, 9, {{"SN", "SEED01"}, {"V3", "01.02.03"}}, "chip15_no_multiboot"},
    };
    for (const Seed& s : seeds) {
        Bytes body = flashfix::vpd("SEED", flashfix::text_fields(s.fields), flashfix::VpdRv::Sum);
        body.resize(0x200, 0);
        f.write(s.name, {s.chip_type, 3, 1, s.firmware_major, 8, 7, 3, 2, 3, 3, 3, 1, 9, 1}, body);
    }
    f.write("blank", {25, 3, 1, 9, 8, 7, 3, 2, 3, 3, 3, 1, 9, 1}, Bytes(0x200, 0xFF));
}

// --- fuzz_morix_flash_plan: [SSVID, SSDID, chip revision, LE16 each]
// [request region][flags][primary and secondary record lengths][pair count]
// [saved boot code length, LE24], then the records, the pairs (code, size
// LE24), the saved boot code and the image ---------------------------------

constexpr std::uint8_t kPlanOnline = 0x01, kPlanSet2 = 0x02, kPlanPelkoDevice = 0x04, kPlanPrimaryRead = 0x08,
                       kPlanSecondaryRead = 0x10;
// The single-copy families' build: bit 7, the family in bits 0-1, bit 2
// the first converged EDC board or Wenna's FC function, bits 3 and 4
// Wenna's running FC and FCoE boot code.
constexpr std::uint8_t kPlanSingle = 0x80, kPlanCna = 0x00, kPlanK4X = 0x01, kPlanWenna = 0x02, kPlanDrusa = 0x03,
                       kPlanOtherDevice = 0x04, kPlanWennaFc = 0x08, kPlanWennaFcoe = 0x10;

using LayoutPairs = std::vector<std::pair<std::uint8_t, std::uint32_t>>;

// One input of the target, in its order.
struct PlanInputBytes {
    std::uint16_t ssvid = 0;
    std::uint16_t ssdid = 0;
    std::uint16_t chip_revision = 0;
    std::uint8_t request = 0xFF;
    std::uint8_t flags = 0;
    Bytes primary;
    Bytes secondary;
    LayoutPairs layout;
    Bytes boot_code;
    Bytes image;
};

void write_plan_seed(SeedFolder& f, const std::string& name, const PlanInputBytes& in) {
    Bytes h(14, 0);
    flashfix::put16(h, 0, in.ssvid);
    flashfix::put16(h, 2, in.ssdid);
    flashfix::put16(h, 4, in.chip_revision);
    h[6] = in.request;
    h[7] = in.flags;
    h[8] = static_cast<std::uint8_t>(in.primary.size());
    h[9] = static_cast<std::uint8_t>(in.secondary.size());
    h[10] = static_cast<std::uint8_t>(in.layout.size());
    h[11] = static_cast<std::uint8_t>(in.boot_code.size());
    h[12] = static_cast<std::uint8_t>(in.boot_code.size() >> 8);
    h[13] = static_cast<std::uint8_t>(in.boot_code.size() >> 16);
    Bytes body = in.primary;
    body.insert(body.end(), in.secondary.begin(), in.secondary.end());
    for (const auto& [code, size] : in.layout)
        body.insert(body.end(), {code, static_cast<std::uint8_t>(size), static_cast<std::uint8_t>(size >> 8),
                                 static_cast<std::uint8_t>(size >> 16)});
    body.insert(body.end(), in.boot_code.begin(), in.boot_code.end());
    body.insert(body.end(), in.image.begin(), in.image.end());
    f.write(name, h, body);
}

// A 16-byte image-status record with its signature and the checksum that
// makes its four words sum to 0.
Bytes status_record(std::uint8_t mask, std::uint16_t generation) {
    Bytes r(16, 0);
    r[0] = mask;
    flashfix::put16(r, 1, generation);
    flashfix::put32(r, 12, 0xFACEFADE);
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < r.size(); i += 4) sum += flashfix::get32(r, i);
    flashfix::put32(r, 8, 0u - sum);
    return r;
}

struct PlanSeed {
    const char* name;
    std::uint8_t request = 0xFF;
    std::uint8_t flags = kPlanPelkoDevice | kPlanPrimaryRead | kPlanSecondaryRead;
    Bytes primary = status_record(1, 1);
    Bytes secondary = status_record(0, 0);
    std::uint32_t boot_code_region = 0x40000;
    bool saved_boot_code = true;
};

// The Vint build (flag 0x20) over the full Vint image, with set 1 or set 2
// running.
void vint_plan_seeds(SeedFolder& f) {
    const flashfix::FamilyPreset v = flashfix::vint_full_preset();
    const Bytes image = flashfix::family_image(v);
    const Bytes bios = flashfix::pelko_boot_code(v.device_id, 0x5A);
    const LayoutPairs layout{{0x9E, 0x1000},  {0x9F, 0x1000},  {0x07, 0x40000}, {0x09, 0x40000},  {0x11, 0x40000},
                             {0x0A, 0x40000}, {0xD2, 0x10000}, {0xD1, 0x10000}, {0xF1, 0x10000},  {0xCF, 0x10000},
                             {0x13, 0x10000}, {0xD3, 0x10000}, {0xF0, 0x10000}, {0x01, 0x100000}, {0x02, 0x100000}};
    // With the board config in the layout, the running copy's settings
    // (none here: the record bytes are empty) refuse the build with 531.
    const struct {
        const char* name;
        std::uint8_t flags;
        bool board_config;
    } seeds[] = {{"vint_set1_running_board_config", 0x20 | 0x08, true}, {"vint_set2_running", 0x20 | 0x02, false}};
    for (const auto& s : seeds) {
        PlanInputBytes in{
            v.subsystem_vendor, v.subsystem_device, v.chip_revision, 0xFF, s.flags, {}, {}, layout, bios, image};
        if (s.board_config) in.layout.push_back({0xBA, 0x10000});
        write_plan_seed(f, s.name, in);
    }
}

std::size_t component_size(const flashfix::FamilyPreset& p, std::uint16_t code) {
    return p.components.at(flashfix::region_index(p, code)).size();
}

Bytes with_locator(Bytes boot_code) {
    const Bytes locator = flashfix::locator({});
    boot_code.insert(boot_code.end(), locator.begin(), locator.end());
    return boot_code;
}

// The single-copy families' builds (flag 0x80): each family's preset with
// boot code that carries a chip-defaults block for the update to replace
// with the running one's, on its adapter's layout, and next to them the
// refusals and pass-overs the builds decide on.
void single_copy_plan_seeds(SeedFolder& f) {
    using flashfix::Family;
    using flashfix::FamilyPreset;
    const auto input = [](const FamilyPreset& p, std::uint8_t flags, const LayoutPairs& layout, const Bytes& saved) {
        return PlanInputBytes{
            p.subsystem_vendor,       p.subsystem_device, p.chip_revision, 0xFF, flags, {}, {}, layout, saved,
            flashfix::family_image(p)};
    };
    const auto without = [](LayoutPairs layout, std::uint8_t code) {
        std::erase_if(layout, [code](const auto& pair) { return pair.first == code; });
        return layout;
    };
    const auto resized = [](LayoutPairs layout, std::uint8_t code, std::uint32_t size) {
        for (auto& pair : layout)
            if (pair.first == code) pair.second = size;
        return layout;
    };

    // The first converged family (0x8001): the FCoE boot code with the
    // locator its writer requires; 0x45 written only for the EDC board.
    FamilyPreset cna = flashfix::family_preset(Family::Dervaan);
    cna.components[flashfix::region_index(cna, 0x07)] = with_locator(flashfix::pelko_boot_code(0x8001, 0xC3));
    const Bytes cna_saved = with_locator(flashfix::pelko_boot_code(0x8001, 0x5A));
    const LayoutPairs cna_layout{{0x07, 0x40000}, {0x01, 0x100000}, {0x40, 0x20000}, {0x45, 0x10000}, {0x41, 0x10000},
                                 {0x2E, 0x20000}, {0x14, 0x200},    {0x16, 0x200},   {0x2C, 0x200},   {0x2D, 0x200}};
    const std::uint8_t cna_flags = kPlanSingle | kPlanCna;
    write_plan_seed(f, "cna_all_regions", input(cna, cna_flags, cna_layout, cna_saved));
    write_plan_seed(f, "cna_edc_board", input(cna, cna_flags | kPlanOtherDevice, cna_layout, cna_saved));
    write_plan_seed(f, "cna_no_running_boot_code", input(cna, cna_flags, cna_layout, {}));
    write_plan_seed(f, "cna_no_mpi_config_region", input(cna, cna_flags, without(cna_layout, 0x41), cna_saved));
    PlanInputBytes cna_one = input(cna, cna_flags, cna_layout, cna_saved);
    cna_one.request = 0x07;
    write_plan_seed(f, "cna_request_boot_code", cna_one);

    // K4X (0x8021) for both chip revisions: 0x54 writes firmware 0x74,
    // 0x58 writes 0x97; a missing region refuses the whole plan.
    const LayoutPairs k4x_layout{{0x2E, 0x40000}, {0x07, 0x40000}, {0x4F, 0x40000}, {0x70, 0x10000}, {0x72, 0x30000},
                                 {0x73, 0x20000}, {0x81, 0x400},   {0x74, 0x80000}, {0x97, 0x60000}};
    const Bytes k4x_saved = with_locator(flashfix::pelko_boot_code(0x8021, 0x5A));
    for (const std::uint16_t revision : {0x54, 0x58}) {
        FamilyPreset k4x = flashfix::family_preset(Family::K4X, revision);
        k4x.components[flashfix::region_index(k4x, 0x07)] = with_locator(flashfix::pelko_boot_code(0x8021, 0xC3));
        const std::string name = revision == 0x54 ? "k4x_0x54" : "k4x_0x58";
        write_plan_seed(f, name, input(k4x, kPlanSingle | kPlanK4X, k4x_layout, k4x_saved));
        write_plan_seed(f, name + "_no_running_boot_code", input(k4x, kPlanSingle | kPlanK4X, k4x_layout, {}));
        write_plan_seed(f, name + "_no_varnick_region",
                        input(k4x, kPlanSingle | kPlanK4X, without(k4x_layout, 0x73), k4x_saved));
    }

    // Wenna (0x8031, or the FC function 0x2031): the FC and FCoE boot code
    // with their own running copies; a 512 KiB FC boot-code region beyond
    // the 256 KiB buffer; a region one byte short of its component.
    FamilyPreset wenna = flashfix::family_preset(Family::Wenna);
    wenna.components[flashfix::region_index(wenna, 0x07)] = flashfix::pelko_boot_code(0x2031, 0xC3);
    wenna.components[flashfix::region_index(wenna, 0xA2)] = flashfix::pelko_boot_code(0x8031, 0xC3);
    const Bytes wenna_saved =
        flashfix::concat({flashfix::pelko_boot_code(0x2031, 0x5A), flashfix::pelko_boot_code(0x8031, 0x6B)});
    const LayoutPairs wenna_layout{{0x07, 0x40000}, {0xA2, 0x40000},  {0x2E, 0x20000}, {0x4F, 0x20000}, {0x70, 0x10000},
                                   {0x72, 0x10000}, {0x73, 0x10000},  {0x89, 0x1000},  {0x14, 0x200},   {0x16, 0x200},
                                   {0x81, 0x400},   {0x01, 0x100000}, {0xA4, 0x80000}, {0x97, 0x60000}};
    const std::uint8_t wenna_flags = kPlanSingle | kPlanWenna | kPlanWennaFc | kPlanWennaFcoe;
    write_plan_seed(f, "wenna_both_boot_codes", input(wenna, wenna_flags, wenna_layout, wenna_saved));
    write_plan_seed(f, "wenna_fc_function",
                    input(wenna, kPlanSingle | kPlanWenna | kPlanOtherDevice | kPlanWennaFc, wenna_layout,
                          flashfix::pelko_boot_code(0x2031, 0x5A)));
    write_plan_seed(f, "wenna_no_running_boot_code", input(wenna, kPlanSingle | kPlanWenna, wenna_layout, {}));
    write_plan_seed(f, "wenna_large_fc_boot_code",
                    input(wenna, wenna_flags, resized(wenna_layout, 0x07, 0x80000), wenna_saved));
    const auto nic_firmware = static_cast<std::uint32_t>(component_size(wenna, 0x97));
    write_plan_seed(f, "wenna_firmware_region_short",
                    input(wenna, wenna_flags, resized(wenna_layout, 0x97, nic_firmware - 1), wenna_saved));
    write_plan_seed(f, "wenna_no_fcoe_boot_code_region",
                    input(wenna, wenna_flags, without(wenna_layout, 0xA2), wenna_saved));
    // The FC boot code and the layout table behind it just fill its region,
    // then are one byte over it.
    const auto wenna_tight =
        static_cast<std::uint32_t>(component_size(wenna, 0x07) + flashfix::get16(flashfix::family_image(wenna), 6));
    write_plan_seed(f, "wenna_fc_boot_code_fits",
                    input(wenna, wenna_flags, resized(wenna_layout, 0x07, wenna_tight), wenna_saved));
    write_plan_seed(f, "wenna_fc_boot_code_one_over",
                    input(wenna, wenna_flags, resized(wenna_layout, 0x07, wenna_tight - 1), wenna_saved));

    // Drusa (0x8044): the FCoE boot code with its running copy; the FCoE
    // firmware listed but never written; a region one byte short of its
    // component refuses in the length check.
    FamilyPreset drusa = flashfix::family_preset(Family::Drusa);
    drusa.components[flashfix::region_index(drusa, 0xA2)] = flashfix::pelko_boot_code(0x8044, 0xC3);
    const Bytes drusa_saved = flashfix::pelko_boot_code(0x8044, 0x5A);
    const LayoutPairs drusa_layout{{0x07, 0x40000}, {0x2E, 0x20000}, {0x4F, 0x20000}, {0xA2, 0x40000}, {0x70, 0x4000},
                                   {0x72, 0x10000}, {0x73, 0x10000}, {0xB1, 0x1000},  {0xA3, 0x8000},  {0x01, 0x100000},
                                   {0x97, 0x80000}, {0xA4, 0x40000}, {0x81, 0x400},   {0x14, 0x200},   {0x16, 0x200}};
    const std::uint8_t drusa_flags = kPlanSingle | kPlanDrusa;
    write_plan_seed(f, "drusa_all_regions", input(drusa, drusa_flags, drusa_layout, drusa_saved));
    write_plan_seed(f, "drusa_no_running_boot_code", input(drusa, drusa_flags, drusa_layout, {}));
    const auto varnick = static_cast<std::uint32_t>(component_size(drusa, 0x73));
    write_plan_seed(f, "drusa_varnick_region_short",
                    input(drusa, drusa_flags, resized(drusa_layout, 0x73, varnick - 1), drusa_saved));
    PlanInputBytes drusa_one = input(drusa, drusa_flags, drusa_layout, drusa_saved);
    drusa_one.request = 0x00;
    write_plan_seed(f, "drusa_request_region_0", drusa_one);
}

void flash_plan_seeds(const fs::path& root) {
    SeedFolder f(root, "morix_flash_plan");
    const flashfix::FamilyPreset p = flashfix::pelko_full_preset();
    const Bytes image = flashfix::family_image(p);
    // The running boot code, whose defaults block the new one takes.
    const Bytes saved = flashfix::pelko_boot_code(p.device_id, 0x5A);
    // The boot code and the layout table behind it just fill a region of
    // this size.
    const std::size_t boot = p.components[flashfix::region_index(p, 0x07)].size();
    const auto tight = static_cast<std::uint32_t>(boot + flashfix::get16(image, 6));

    Bytes garbage(64);
    for (std::size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<std::uint8_t>(0x3B + 7 * i);
    constexpr std::uint8_t kRead = kPlanPelkoDevice | kPlanPrimaryRead | kPlanSecondaryRead;
    const PlanSeed seeds[] = {
        {"offline_primary_active"},
        {"offline_secondary_active", 0xFF, kRead, status_record(0, 6), status_record(1, 7)},
        {"offline_both_active_wrap", 0xFF, kRead, status_record(1, 0xFFFE), status_record(1, 0xFFFE)},
        {"online_set2", 0xFF, kPlanOnline | kPlanSet2 | kRead},
        {"online_set2_device_2261", 0xFF, kPlanOnline | kPlanSet2 | kPlanPrimaryRead | kPlanSecondaryRead},
        {"online_set1_garbage_secondary", 0xFF, kPlanOnline | kRead, status_record(1, 3), garbage},
        {"online_set1_unread", 0xFF, kPlanOnline | kPlanPelkoDevice | kPlanSecondaryRead, status_record(0, 0xFFFF),
         status_record(1, 5)},
        {"request_region_0", 0x00},
        {"boot_code_fits", 0xFF, kRead, status_record(1, 1), status_record(0, 0), tight},
        {"boot_code_one_over", 0xFF, kRead, status_record(1, 1), status_record(0, 0), tight - 1},
        {"no_saved_boot_code", 0xFF, kRead, status_record(1, 1), status_record(0, 0), 0x40000, false},
    };
    for (const PlanSeed& s : seeds) {
        // The 8 MiB adapter's regions of both sets, as its layout lists them.
        const LayoutPairs layout{{0x9E, 0x1000},
                                 {0x9F, 0x1000},
                                 {0x07, s.boot_code_region},
                                 {0x09, s.boot_code_region},
                                 {0xE1, 0x10000},
                                 {0xE5, 0x10000},
                                 {0xD3, 0x10000},
                                 {0xD1, 0x10000},
                                 {0x66, 0x10000},
                                 {0x67, 0x10000},
                                 {0xD2, 0x10000},
                                 {0x01, 0x100000},
                                 {0x02, 0x100000},
                                 {0x14, 0x200},
                                 {0x16, 0x200},
                                 {0xD4, 0x200},
                                 {0xD6, 0x200},
                                 {0x95, 0x1000},
                                 {0x96, 0x1000}};
        write_plan_seed(f, s.name,
                        {p.subsystem_vendor, p.subsystem_device, p.chip_revision, s.request, s.flags, s.primary,
                         s.secondary, layout, s.saved_boot_code ? saved : Bytes{}, image});
    }
    vint_plan_seeds(f);
    single_copy_plan_seeds(f);
}

// --- fuzz_morix_flash_analysis: [chip type][detail][SSVID, SSDID, chip
// revision, PCI device ID, LE16 each], then the file bytes ---------------

void flash_analysis_seeds(const fs::path& root) {
    using flashfix::Family;
    SeedFolder f(root, "morix_flash_analysis");
    const auto header = [](std::uint8_t chip, std::uint8_t detail, const flashfix::FamilyPreset& p) {
        Bytes h(10, 0);
        h[0] = chip;
        h[1] = detail;
        flashfix::put16(h, 2, p.subsystem_vendor);
        flashfix::put16(h, 4, p.subsystem_device);
        flashfix::put16(h, 6, p.chip_revision);
        flashfix::put16(h, 8, p.device_id);
        return h;
    };
    struct Seed {
        const char* name;
        Family family;
        std::uint8_t chip;
    };
    const Seed seeds[] = {{"pelko", Family::Pelko, 25},
                          {"vint", Family::Vint, 27},
                          {"wenna", Family::Wenna, 21},
                          {"drusa", Family::Drusa, 26},
                          {"pelko_on_chip_24", Family::Pelko, 24}};
    for (const Seed& s : seeds) {
        const flashfix::FamilyPreset p = flashfix::family_preset(s.family);
        const Bytes image = flashfix::family_image(p);
        for (const std::uint8_t detail : {0, 1}) {
            const std::string suffix = detail != 0 ? "_detail" : "";
            f.write(std::string(s.name) + suffix, header(s.chip, detail, p), image);
        }
    }
    const flashfix::FamilyPreset pelko = flashfix::family_preset(Family::Pelko);
    const Bytes pelko_image = flashfix::family_image(pelko);
    f.write("pelko_pldm", header(25, 1, pelko), flashfix::in_pldm_package(pelko_image, 0x90));
    Bytes past = flashfix::in_pldm_package(pelko_image, 0x90);
    flashfix::put16(past, 17, static_cast<std::uint16_t>(past.size()));
    f.write("pldm_header_is_the_file", header(25, 0, pelko), past);
    f.write("chip_12", header(12, 0, pelko), pelko_image);
    // Card-type lists counted past the end of a table with nothing behind it.
    flashfix::FamilyPreset wide = flashfix::family_preset(Family::Wenna);
    wide.table.stored_list_count = 0xFFFF;
    wide.table.lists.back().stored_count = 0xFFFF;
    f.write("card_lists_past_the_table", header(21, 1, wide), flashfix::ilt_table(wide.table));
    // Region entries counted past the table.
    flashfix::FamilyPreset entries = flashfix::family_preset(Family::Drusa);
    entries.table.stored_entries = 0x7FFF;
    f.write("entries_past_the_table", header(26, 1, entries), flashfix::ilt_table(entries.table));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    try {
        const fs::path root(argv[1]);
        optionrom_seeds(root);
        firmware_seeds(root);
        tables_seeds(root);
        components_seeds(root);
        image_seeds(root);
        bkfu_validate_seeds(root);
        bkfu_combine_seeds(root);
        bkfu_image_versions_seeds(root);
        bkfu_flash_versions_seeds(root);
        bkfu_vpd_seeds(root);
        optionrom_file_seeds(root);
        flash_vpd_update_seeds(root);
        flash_plan_seeds(root);
        flash_analysis_seeds(root);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "flash_seeds: %s\n", e.what());
        return 1;
    }
    return 0;
}
