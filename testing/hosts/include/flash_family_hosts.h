// Adapters of the flash update families for the update engine's tests: one
// adapter per family, holding the regions its updater reads or writes, each
// at its own place with contents from the flash image fixture builder, the
// rest of the flash erased. A test writes through the library and reads the
// flash back (bksim::flash_read) by the places listed here.
#pragma once

#include "bk_test_host.h"
#include <nlohmann/json.hpp>

#include "flashfix/bios.h"
#include "flashfix/bytes.h"
#include "flashfix/chains.h"
#include "flashfix/components.h"
#include "flashfix/families.h"
#include "flashfix/firmware.h"
#include "flashfix/vpd.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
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
// A region change of the description with contents a generator makes
// ("erased", an image-status record).
inline json region_change(std::uint32_t code, json contents) {
    return {{"code", code}, {"contents", std::move(contents)}};
}
inline json erased_region(std::uint32_t code) { return region_change(code, "erased"); }
// The change that drops a region from the adapter's layout.
inline json removed_region(std::uint32_t code) { return {{"code", code}, {"remove", true}}; }
// The region changes of a host's adapter, for a test to add to or edit.
inline json& described_regions(json& host, std::size_t adapter = 0) {
    return host["adapters"][adapter]["flash"]["regions"];
}

// A VPD image of `size` bytes with the keywords of `fields`, its "RV" byte
// making the byte sum from the start through it 0.
inline Bytes summed_vpd(std::string_view id, const std::vector<std::pair<std::string, std::string>>& fields,
                        std::size_t size = 0x200) {
    Bytes b = flashfix::vpd(id, flashfix::text_fields(fields), flashfix::VpdRv::Zero, size);
    std::size_t rv = 0;
    for (std::size_t i = 0; i + 3 < b.size(); ++i)
        if (b[i] == 'R' && b[i + 1] == 'V' && b[i + 2] == 1) rv = i + 3;
    std::uint8_t sum = 0;
    for (std::size_t i = 0; i < rv; ++i) sum = static_cast<std::uint8_t>(sum + b[i]);
    b[rv] = static_cast<std::uint8_t>(0x100 - sum);
    return b;
}

// A boot chain for `device_id` whose x86 image holds a chip-defaults block
// ("MEYDQ " at 0x200, then `fill`) and the subsystem ID `svid` of an
// adapter's own, its checksum right.
inline Bytes boot_code_with_defaults(std::uint16_t device_id, std::uint8_t fill, std::uint16_t svid) {
    Bytes b = flashfix::pelko_boot_code(device_id, fill);
    flashfix::put16(b, flashfix::kBiosSvidAt, svid);
    flashfix::set_bios_checksum(b, 0, flashfix::Sum::Right);
    return b;
}

// One PCI function on `bus` per host number, each with that one physical
// port and the settings of `extra` (a chip revision).
inline json port_functions(int bus, const std::vector<std::uint32_t>& hosts, const json& extra = json::object()) {
    json functions = json::array();
    int fn = 0;
    for (const std::uint32_t h : hosts)
        functions.push_back(bktest::function(bus, 0, fn++, json::array({bktest::phys_port(h)}), extra));
    return functions;
}

// An adapter named by the subsystem IDs its family's image preset names its
// card by, its flash described by `regions`.
inline json family_adapter(const std::string& serial, std::uint16_t device_id, json functions, json regions,
                           std::uint16_t subsystem_vendor, std::uint16_t subsystem_device) {
    return bktest::adapter(serial, device_id, std::move(functions),
                           {{"flash", {{"regions", std::move(regions)}}},
                            {"sub_vendor_id", subsystem_vendor},
                            {"sub_system_id", subsystem_device}});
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
    json extra = {{"flash", {{"regions", std::move(regions)}}}};
    if (edc_board) extra["sub_system_id"] = kEdcBoardSubsystem;
    return bktest::adapter(serial, kFamily1Device, port_functions(0x51, hosts), std::move(extra));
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
    return bktest::adapter(serial, device_id, port_functions(0x61, hosts),
                           {{"flash", {{"regions", std::move(regions)}}}});
}

// ---- family 13: the dual-image FG-Q adapters -------------------------------------

// The two image sets' regions besides the group's defaults (0x07 and 0x01 of
// set 1, 0x02 of set 2, 0xD1, 0xD3, 0x95, 0x96 and FC VPD 0x14, 0x16, 0xD4,
// 0xD6 at the places the simulator's layout gives them), each at a place of
// its own in the 8 MiB flash; 0x1C is the flash layout table itself.
inline constexpr std::uint16_t kFamily13Device = 0x2261;
inline constexpr std::uint16_t kFamily13PelkoDevice = 0x2071;
inline constexpr Place kF13BootCode{0x07, 0x040000, 0x40000};
inline constexpr Place kF13BootCode2{0x09, 0x080000, 0x40000};
inline constexpr Place kF13Signature{0x9E, 0x0E0000, 0x1000};
inline constexpr Place kF13Signature2{0x9F, 0x0E1000, 0x1000};
inline constexpr Place kF13MemoBlock{0xDF, 0x0F0000, 0x1000};
inline constexpr Place kF13FwPreload{0x13, 0x100000, 0x10000};
inline constexpr Place kF13FcBoardConfig{0xBA, 0x110000, 0x10000};
inline constexpr Place kF13DuvBoardConfig{0xCF, 0x120000, 0x10000};
inline constexpr Place kF13Vpd[] = {{0x14, 0x180000, 0x200}, {0x16, 0x180400, 0x200},
                                    {0xD4, 0x180800, 0x200}, {0xD6, 0x180C00, 0x200}};
inline constexpr Place kF13Vpd2[] = {{0x50, 0x182000, 0x200}, {0x52, 0x182400, 0x200},
                                     {0xD8, 0x182800, 0x200}, {0xDA, 0x182C00, 0x200}};
inline constexpr Place kF13PrimaryStatus{0x95, 0x1E0000, 0x1000};
inline constexpr Place kF13SecondaryStatus{0x96, 0x1F0000, 0x1000};
inline constexpr Place kF13Firmware{0x01, 0x200000, 0x100000};
inline constexpr Place kF13Mpi{0xD3, 0x300000, 0x10000};
inline constexpr Place kF13Duv{0xD1, 0x310000, 0x10000};
inline constexpr Place kF13ExtMpi{0xE1, 0x340000, 0x10000};
inline constexpr Place kF13ExtMpi2{0xE5, 0x350000, 0x10000};
inline constexpr Place kF13TrunkingDuv{0x66, 0x360000, 0x10000};
inline constexpr Place kF13TrunkingDuv2{0x67, 0x370000, 0x10000};
inline constexpr Place kF13DuvSoftRom{0xD2, 0x380000, 0x10000};
inline constexpr Place kF13LayoutTable{0x1C, 0x3F1000, 0x1000};
inline constexpr Place kF13Firmware2{0x02, 0x500000, 0x100000};

// How an image-status record stands in its region.
enum class RecordForm { Valid, BadChecksum, BadSignature, Erased, Garbage };

struct StatusRecord {
    int mask = 1;
    int generation = 1;
    RecordForm form = RecordForm::Valid;
};

inline json status_contents(const StatusRecord& r) {
    switch (r.form) {
    case RecordForm::Erased: return "erased";
    case RecordForm::Garbage: {
        Bytes b(64);
        for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(0x3B + 7 * i);
        return {{"hex", hex_of(b)}};
    }
    default: break;
    }
    json record = {{"mask", r.mask}, {"gen_num", r.generation}};
    if (r.form == RecordForm::BadChecksum) record["bad_checksum"] = true;
    if (r.form == RecordForm::BadSignature) record["signature"] = 0xFACEFADD;
    return {{"image_status", std::move(record)}};
}

// The FC VPD the family's adapters carry: the simulator's keywords with the
// multi-boot keywords "RM" (6 characters) and "VV" (11), "RV" making the
// byte sum through it 0, in 512 bytes.
inline Bytes family13_vpd(const std::string& serial) {
    return summed_vpd("BK FC ADAPTER", {{"SN", serial},
                                        {"V1", "04.01"},
                                        {"V3", "04.02.03"},
                                        {"V4", "04.03"},
                                        {"V5", "04.04"},
                                        {"RM", "040506"},
                                        {"VV", "FFV04.05.06"}});
}

struct Family13Spec {
    std::string serial;
    std::vector<std::uint32_t> hosts;
    std::uint16_t device_id = kFamily13Device;
    StatusRecord primary{1, 1};
    StatusRecord secondary{0, 0};
};

// A region the description adds with a generator's contents, or erased.
inline json generated_region(const Place& p, const std::string& generator) {
    json r = {{"code", p.code}, {"start", p.start}, {"size", p.size}};
    if (!generator.empty()) r["contents"] = generator;
    return r;
}

// The regions of a family-13 adapter: the image sets' copies with what an
// older image left in them, and the two image-status records as asked.
inline json family13_regions(const Family13Spec& s) {
    json regions = json::array({
        generated_region(kF13BootCode2, "boot_code"),
        added_region(kF13Signature, flashfix::component(512, 0x40)),
        added_region(kF13Signature2, flashfix::component(512, 0x50)),
        generated_region(kF13MemoBlock, ""),
        added_region(kF13FwPreload, flashfix::version_bytes_component(64, 4, 4, 1, 1, 1)),
        added_region(kF13FcBoardConfig, flashfix::version_bytes_component(64, 4, 4, 2, 1, 2)),
        added_region(kF13DuvBoardConfig, flashfix::version_bytes_component(64, 4, 4, 3, 1, 3)),
        generated_region(kF13ExtMpi, "mpi"),
        generated_region(kF13ExtMpi2, "mpi"),
        added_region(kF13TrunkingDuv, flashfix::component(128, 0x60)),
        added_region(kF13TrunkingDuv2, flashfix::component(128, 0x70)),
        added_region(kF13DuvSoftRom, flashfix::version_bytes_component(128, 76, 4, 4, 1, 4)),
        generated_region(kF13LayoutTable, ""),
        region_change(kF13PrimaryStatus.code, status_contents(s.primary)),
        region_change(kF13SecondaryStatus.code, status_contents(s.secondary)),
    });
    for (const Place& p : kF13Vpd2) regions.push_back(generated_region(p, "vpd"));
    return regions;
}

// A family-13 adapter with one port per host number, named as the Pelko
// image preset names its card (subsystem IDs, chip revision).
inline json family13_adapter(const Family13Spec& s) {
    const flashfix::FamilyPreset pelko = flashfix::family_preset(flashfix::Family::Pelko);
    json a = family_adapter(s.serial, s.device_id,
                            port_functions(0x71, s.hosts, {{"chip_revision", pelko.chip_revision}}),
                            family13_regions(s), pelko.subsystem_vendor, pelko.subsystem_device);
    a["vpd"] = hex_of(family13_vpd(s.serial));
    return a;
}

// Every region of a family-13 adapter the description places.
inline const std::vector<Place>& family13_places() {
    static const std::vector<Place> places = [] {
        std::vector<Place> p{kF13BootCode,     kF13BootCode2,      kF13Signature,       kF13Signature2,
                             kF13MemoBlock,    kF13FwPreload,      kF13FcBoardConfig,   kF13DuvBoardConfig,
                             kF13PrimaryStatus, kF13SecondaryStatus, kF13Firmware,      kF13Mpi,
                             kF13Duv,          kF13ExtMpi,         kF13ExtMpi2,         kF13TrunkingDuv,
                             kF13TrunkingDuv2, kF13DuvSoftRom,     kF13LayoutTable,     kF13Firmware2};
        p.insert(p.end(), std::begin(kF13Vpd), std::end(kF13Vpd));
        p.insert(p.end(), std::begin(kF13Vpd2), std::end(kF13Vpd2));
        return p;
    }();
    return places;
}

// ---- family 14: the dual-image FG-D (Vint) adapters -------------------------------

// Both copies of every region of the Vint image sets, each at a place of its
// own in the 8 MiB flash. The group's defaults place 0x07, 0x01, 0x02, 0xD3,
// 0xF0, 0xD1, 0xF1, 0x95, 0x96, 0x125 and 0x126 (listed here with their
// places); the description adds the rest. 0x1C is the flash layout table
// itself (at 0x11000 on this group).
inline constexpr std::uint16_t kFamily14Device = 0x2281;
inline constexpr Place kF14LayoutTable{0x1C, 0x011000, 0x1000};
inline constexpr Place kF14BootCode{0x07, 0x040000, 0x40000};
inline constexpr Place kF14BootCode2{0x09, 0x080000, 0x40000};
inline constexpr Place kF14Signature{0x9E, 0x0E0000, 0x1000};
inline constexpr Place kF14Signature2{0x9F, 0x0E1000, 0x1000};
inline constexpr Place kF14MemoBlock{0xDF, 0x0F0000, 0x1000};
inline constexpr Place kF14MemoBlock2{0x124, 0x0F1000, 0x1000};
inline constexpr Place kF14FwPreload{0x13, 0x100000, 0x10000};
inline constexpr Place kF14FcBoardConfig{0xBA, 0x110000, 0x10000};
inline constexpr Place kF14DuvBoardConfig{0xCF, 0x120000, 0x10000};
inline constexpr Place kF14FwPreload2{0x107, 0x140000, 0x10000};
inline constexpr Place kF14FcBoardConfig2{0x10B, 0x150000, 0x10000};
inline constexpr Place kF14DuvBoardConfig2{0x106, 0x160000, 0x10000};
inline constexpr Place kF14PrimaryStatus{0x95, 0x1E0000, 0x1000};
inline constexpr Place kF14PrimaryAuxStatus{0x125, 0x1E1000, 0x1000};
inline constexpr Place kF14SecondaryStatus{0x96, 0x1F0000, 0x1000};
inline constexpr Place kF14SecondaryAuxStatus{0x126, 0x1F1000, 0x1000};
inline constexpr Place kF14Firmware{0x01, 0x200000, 0x100000};
inline constexpr Place kF14Mpi{0xD3, 0x300000, 0x10000};
inline constexpr Place kF14Duv{0xD1, 0x310000, 0x10000};
inline constexpr Place kF14Mpi2{0xF0, 0x320000, 0x10000};
inline constexpr Place kF14Duv2{0xF1, 0x330000, 0x10000};
inline constexpr Place kF14DuvSoftRom{0xD2, 0x340000, 0x10000};
inline constexpr Place kF14DuvSoftRom2{0x105, 0x350000, 0x10000};
inline constexpr Place kF14MpiSoftRom{0x101, 0x360000, 0x10000};
inline constexpr Place kF14MpiSoftRom2{0x108, 0x370000, 0x10000};
inline constexpr Place kF14PcieSerdes{0x102, 0x380000, 0x10000};
inline constexpr Place kF14PcieSerdes2{0x109, 0x390000, 0x10000};
inline constexpr Place kF14FcSoftRom{0x103, 0x3A0000, 0x10000};
inline constexpr Place kF14FcSoftRom2{0x10A, 0x3B0000, 0x10000};
inline constexpr Place kF14Firmware2{0x02, 0x500000, 0x100000};
inline constexpr Place kF14BootCodeExp{0x11, 0x600000, 0x40000};
inline constexpr Place kF14BootCodeExp2{0x0A, 0x640000, 0x40000};

// An auxiliary image-status record: which configuration components (bit 0
// the FC board config) run from their second copy when this record is the
// active one.
struct AuxRecord {
    int mask = 1;
    int generation = 1;
    int components = 0;
    RecordForm form = RecordForm::Valid;
};

inline json aux_status_contents(const AuxRecord& r) {
    json contents = status_contents({r.mask, r.generation, r.form});
    if (contents.is_object() && contents.contains("image_status"))
        contents["image_status"]["components"] = r.components;
    return contents;
}

// The states the family's tests start from: which set runs and which copy
// of the FC board config is named active.
enum class Family14State {
    Set1Board1,  // as the group's defaults
    Set2Board1,  // set 2 runs; the auxiliary records still name copy 1 (0xBA)
    Set1Board2,  // set 1 runs; the auxiliary records name copy 2 (0x10B)
    Erased,      // all four records erased
};

struct Family14Spec {
    std::string serial;
    std::vector<std::uint32_t> hosts;
    std::uint16_t device_id = kFamily14Device;
    StatusRecord primary{1, 1};
    StatusRecord secondary{0, 0};
    AuxRecord primary_aux{1, 1, 0};
    AuxRecord secondary_aux{0, 0, 0};
    // The layout lists no copy of the FC board config that runs.
    bool without_running_board_config = false;
    // The board settings of the FC board config copies 0xBA and 0x10B;
    // every byte differs between the two and from the image's.
    flashfix::VintBoardSettings board_config[2] = {
        {0x21, 0x01, {0x31, 0x32, 0x33, 0x34}, {0x02, 0x00, 0x00, 0x02}},
        {0x45, 0x00, {0x51, 0x52, 0x53, 0x54}, {0x00, 0x02, 0x02, 0x00}},
    };
};

inline Family14Spec family14_spec(std::string serial, std::vector<std::uint32_t> hosts,
                                  Family14State state = Family14State::Set1Board1) {
    Family14Spec s;
    s.serial = std::move(serial);
    s.hosts = std::move(hosts);
    switch (state) {
    case Family14State::Set1Board1: break;
    case Family14State::Set2Board1:
        s.primary = {0, 1};
        s.secondary = {1, 2};
        s.primary_aux = {1, 1, 0};
        s.secondary_aux = {0, 0, 0};
        break;
    case Family14State::Set1Board2:
        s.primary = {1, 3};
        s.secondary = {0, 2};
        s.primary_aux = {0, 1, 0};
        s.secondary_aux = {1, 2, 0x01};
        break;
    case Family14State::Erased:
        s.primary.form = s.secondary.form = RecordForm::Erased;
        s.primary_aux.form = s.secondary_aux.form = RecordForm::Erased;
        break;
    }
    return s;
}

// The copy (1 or 2) of the FC board config the records name active, as the
// driver derives it: the one active auxiliary record's bit 0; without one,
// copy 2 when the image records' masks are equal and the secondary's
// generation is higher, else 1. An invalid record counts as mask 0,
// generation 0.
inline int family14_board_config_copy(const Family14Spec& s) {
    const auto mask = [](int m, RecordForm f) { return f == RecordForm::Valid ? (m & 1) : 0; };
    const auto generation = [](int g, RecordForm f) { return f == RecordForm::Valid ? g : 0; };
    const int ap = mask(s.primary_aux.mask, s.primary_aux.form);
    const int as = mask(s.secondary_aux.mask, s.secondary_aux.form);
    if (ap == 1 && as == 0) return (s.primary_aux.components & 1) != 0 ? 2 : 1;
    if (ap == 0 && as == 1) return (s.secondary_aux.components & 1) != 0 ? 2 : 1;
    const bool equal_masks = mask(s.primary.mask, s.primary.form) == mask(s.secondary.mask, s.secondary.form);
    return equal_masks && generation(s.secondary.generation, s.secondary.form) >
                              generation(s.primary.generation, s.primary.form)
               ? 2
               : 1;
}

// What an older image left in a payload table region of the adapter.
inline Bytes family14_payload(std::uint32_t signature, std::array<std::uint8_t, 4> version, std::size_t size,
                              std::uint8_t fill, bool names_twice) {
    const flashfix::FamilyPreset vint = flashfix::family_preset(flashfix::Family::Vint);
    Bytes b = flashfix::component(size, fill);
    flashfix::put_payload_table(b, 0,
                                {signature, version, static_cast<std::uint32_t>(size / 4), vint.subsystem_vendor,
                                 vint.subsystem_device, names_twice, flashfix::Sum::Right});
    return b;
}

inline Bytes family14_board_config(const Family14Spec& s, int copy) {
    const flashfix::FamilyPreset vint = flashfix::family_preset(flashfix::Family::Vint);
    flashfix::VintFcBoardConfigSpec b;
    b.version = {4, 2, 1, static_cast<std::uint8_t>(copy)};
    b.serdes_version = {4, 2, 2, static_cast<std::uint8_t>(copy)};
    b.subsystem_vendor = vint.subsystem_vendor;
    b.subsystem_device = vint.subsystem_device;
    b.settings = s.board_config[copy - 1];
    b.fill = static_cast<std::uint8_t>(copy == 1 ? 0x61 : 0x71);
    return flashfix::vint_fc_board_config(b);
}

// The regions of a family-14 adapter the description adds or changes: both
// image sets' copies with what an older image left in them, and the four
// records as asked.
inline json family14_regions(const Family14Spec& s) {
    using flashfix::kVintDuvBoardConfigSignature;
    using flashfix::kVintPreloadSignature;
    json regions = json::array({
        generated_region(kF14LayoutTable, ""),
        generated_region(kF14BootCode2, "boot_code"),
        generated_region(kF14BootCodeExp, "boot_code"),
        generated_region(kF14BootCodeExp2, "boot_code"),
        added_region(kF14Signature, flashfix::component(512, 0x40)),
        added_region(kF14Signature2, flashfix::component(512, 0x50)),
        generated_region(kF14MemoBlock, ""),
        generated_region(kF14MemoBlock2, ""),
        added_region(kF14FwPreload, family14_payload(kVintPreloadSignature, {4, 1, 1, 1}, 0x100, 0x13, false)),
        added_region(kF14FwPreload2, family14_payload(kVintPreloadSignature, {4, 1, 1, 2}, 0x100, 0x23, false)),
        added_region(kF14DuvBoardConfig,
                     family14_payload(kVintDuvBoardConfigSignature, {4, 3, 1, 1}, 0x180, 0xC0, true)),
        added_region(kF14DuvBoardConfig2,
                     family14_payload(kVintDuvBoardConfigSignature, {4, 3, 1, 2}, 0x180, 0xD0, true)),
        added_region(kF14DuvSoftRom, flashfix::version_bytes_component(128, 76, 4, 4, 1, 1)),
        added_region(kF14DuvSoftRom2, flashfix::version_bytes_component(128, 76, 4, 4, 1, 2)),
        generated_region(kF14MpiSoftRom, "mpi"),
        generated_region(kF14MpiSoftRom2, "mpi"),
        added_region(kF14PcieSerdes, flashfix::version_bytes_component(64, 4, 4, 9, 1, 1)),
        added_region(kF14PcieSerdes2, flashfix::version_bytes_component(64, 4, 4, 9, 1, 2)),
        added_region(kF14FcSoftRom, flashfix::component(64, 0x30)),
        added_region(kF14FcSoftRom2, flashfix::component(64, 0x38)),
        region_change(kF14PrimaryStatus.code, status_contents(s.primary)),
        region_change(kF14SecondaryStatus.code, status_contents(s.secondary)),
        region_change(kF14PrimaryAuxStatus.code, aux_status_contents(s.primary_aux)),
        region_change(kF14SecondaryAuxStatus.code, aux_status_contents(s.secondary_aux)),
    });
    const int running = family14_board_config_copy(s);
    if (!s.without_running_board_config || running != 1)
        regions.push_back(added_region(kF14FcBoardConfig, family14_board_config(s, 1)));
    if (!s.without_running_board_config || running != 2)
        regions.push_back(added_region(kF14FcBoardConfig2, family14_board_config(s, 2)));
    return regions;
}

// A family-14 adapter with one port per host number, named as the Vint
// image preset names its card (subsystem IDs, chip revision).
inline json family14_adapter(const Family14Spec& s) {
    const flashfix::FamilyPreset vint = flashfix::family_preset(flashfix::Family::Vint);
    json a = family_adapter(s.serial, s.device_id,
                            port_functions(0x81, s.hosts, {{"chip_revision", vint.chip_revision}}),
                            family14_regions(s), vint.subsystem_vendor, vint.subsystem_device);
    a["vpd"] = hex_of(family13_vpd(s.serial));
    return a;
}

// Every region of a family-14 adapter with a place (the FC board config
// copies included, whether or not the layout lists them).
inline const std::vector<Place>& family14_places() {
    static const std::vector<Place> places{
        kF14LayoutTable,      kF14BootCode,          kF14BootCode2,       kF14Signature,      kF14Signature2,
        kF14MemoBlock,        kF14MemoBlock2,        kF14FwPreload,       kF14FcBoardConfig,  kF14DuvBoardConfig,
        kF14FwPreload2,       kF14FcBoardConfig2,    kF14DuvBoardConfig2, kF14PrimaryStatus,  kF14PrimaryAuxStatus,
        kF14SecondaryStatus,  kF14SecondaryAuxStatus, kF14Firmware,       kF14Mpi,            kF14Duv,
        kF14Mpi2,             kF14Duv2,              kF14DuvSoftRom,      kF14DuvSoftRom2,    kF14MpiSoftRom,
        kF14MpiSoftRom2,      kF14PcieSerdes,        kF14PcieSerdes2,     kF14FcSoftRom,      kF14FcSoftRom2,
        kF14Firmware2,        kF14BootCodeExp,       kF14BootCodeExp2};
    return places;
}

}  // namespace famhost
