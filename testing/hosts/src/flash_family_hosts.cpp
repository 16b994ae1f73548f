// The flash update families' adapter descriptions and their region contents,
// compiled once for every test program.
#include "flash_family_hosts.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <iterator>
#include <utility>

namespace famhost {

std::string hex_of(const Bytes& bytes) {
    std::string text;
    text.reserve(bytes.size() * 2);
    // Two hex digits and the terminating NUL that snprintf writes; the byte 0x0A becomes "0a", so
    // every byte takes exactly two characters.
    char pair[3];
    for (const std::uint8_t b : bytes) {
        std::snprintf(pair, sizeof pair, "%02x", b);
        text += pair;
    }
    return text;
}

json contents_of(std::uint32_t code, const Bytes& contents) {
    return {{"code", code}, {"contents", {{"hex", hex_of(contents)}}}};
}

// The size comes from the place, not from the contents, so contents may be shorter than the region
// they describe.
json added_region(const Place& p, const Bytes& contents) {
    json r = contents_of(p.code, contents);
    r["start"] = p.start;
    r["size"] = p.size;
    return r;
}

// Takes any JSON as contents, such as the plain string "erased" or a status record, where
// contents_of always wraps bytes as hex.
json region_change(std::uint32_t code, json contents) { return {{"code", code}, {"contents", std::move(contents)}}; }

json erased_region(std::uint32_t code) { return region_change(code, "erased"); }

json removed_region(std::uint32_t code) { return {{"code", code}, {"remove", true}}; }

// Returns a reference into host, so edits change the description itself. It must not outlive host
// or a change to the arrays around it. The non-const operator[] creates a missing key instead of
// failing, so a wrong path quietly adds to the description.
json& described_regions(json& host, std::size_t adapter) { return host["adapters"][adapter]["flash"]["regions"]; }

// Builds the VPD with a zero RV field, then fills in the checksum byte so that all bytes from the
// start up to and including it add up to 0 modulo 256.
Bytes summed_vpd(std::string_view id, const std::vector<std::pair<std::string, std::string>>& fields,
                 std::size_t size) {
    Bytes b = flashfix::vpd(id, flashfix::text_fields(fields), flashfix::VpdRv::Zero, size);
    std::size_t rv = 0;
    // Looks for the keyword "RV" followed by a length of 1; rv is then the index of its data byte.
    // The bound i + 3 < size keeps that index inside the buffer, and the last match wins over an
    // earlier one in the field texts.
    for (std::size_t i = 0; i + 3 < b.size(); ++i)
        if (b[i] == 'R' && b[i + 1] == 'V' && b[i + 2] == 1) rv = i + 3;
    std::uint8_t sum = 0;
    for (std::size_t i = 0; i < rv; ++i) sum = static_cast<std::uint8_t>(sum + b[i]);
    // The two's complement of the sum: a sum of 0x3C gives 0xC4. A sum of 0 gives 0x100, which the
    // cast turns back into 0.
    b[rv] = static_cast<std::uint8_t>(0x100 - sum);
    return b;
}

Bytes boot_code_with_defaults(std::uint16_t device_id, std::uint8_t fill, std::uint16_t svid) {
    Bytes b = flashfix::pelko_boot_code(device_id, fill);
    flashfix::put16(b, flashfix::kBiosSvidAt, svid);
    // The checksum is set after the svid is written, because changing bytes afterwards would leave
    // it out of date.
    flashfix::set_bios_checksum(b, 0, flashfix::Sum::Right);
    return b;
}

json port_functions(int bus, const std::vector<std::uint32_t>& hosts) {
    return port_functions(bus, hosts, json::object());
}

// Makes one function for each host on the same bus, with function numbers counted from 0 in list
// order: hosts {5, 6} become functions 0 and 1 with physical ports 5 and 6. Each function gets the
// same extra keys, and an empty list gives an empty array.
json port_functions(int bus, const std::vector<std::uint32_t>& hosts, const json& extra) {
    json functions = json::array();
    int fn = 0;
    for (const std::uint32_t h : hosts)
        functions.push_back(bktest::function(bus, 0, fn++, json::array({bktest::phys_port(h)}), extra));
    return functions;
}

// Takes functions and regions by value and moves them into the result, so a caller passing
// temporaries pays for no deep copy of the region contents.
json family_adapter(const std::string& serial, std::uint16_t device_id, json functions, json regions,
                    std::uint16_t subsystem_vendor, std::uint16_t subsystem_device) {
    return bktest::adapter(serial, device_id, std::move(functions),
                           {{"flash", {{"regions", std::move(regions)}}},
                            {"sub_vendor_id", subsystem_vendor},
                            {"sub_system_id", subsystem_device}});
}

Bytes current_boot_code(std::uint16_t device_id) {
    using flashfix::ImageKind;
    return flashfix::boot_chain({ImageKind::CommonBios, ImageKind::FCode, ImageKind::Efi}, device_id, 0x0100);
}

Bytes current_firmware(const std::string& digits) {
    flashfix::RiscSpec s;
    s.marker_digits = digits;
    return flashfix::risc_image(s);
}

// The list is built on the first call and lives until the program ends, so callers may keep the
// reference. The other place lists here work the same way.
const std::vector<Place>& fge_untouched() {
    static const std::vector<Place> places{
        {0xA0, 0xE0000, 0x400},    {0x87, 0xF0000, 0x8000},  {0x88, 0xF8000, 0x8000},  {0x13, 0x100000, 0x10000},
        {0x19, 0x130000, 0x10000}, {0x2B, 0x148000, 0x8000}, {0x29, 0x170000, 0x4000}, {0x2A, 0x174000, 0x4000}};
    return places;
}

// The boot code appears twice, once under its own code and once as an added region with its start
// and size. Both come from the same call and so hold equal bytes.
json family1_adapter(const std::string& serial, const std::vector<std::uint32_t>& hosts, bool edc_board) {
    json regions = json::array({contents_of(kFgeBootCode.code, current_boot_code(kFamily1Device)),
                                contents_of(kFgeFirmware.code, current_firmware("25")),
                                added_region(kFgeBootCodeWithFirmware, current_boot_code(kFamily1Device))});
    // The EDC firmware region and the EDC subsystem id depend on the same flag and must stay
    // together. The region has to be appended before regions is moved into extra below.
    if (edc_board) regions.push_back(contents_of(kFgeEdc.code, current_edc_firmware()));
    json extra = {{"flash", {{"regions", std::move(regions)}}}};
    if (edc_board) extra["sub_system_id"] = kEdcBoardSubsystem;
    return bktest::adapter(serial, kFamily1Device, port_functions(0x51, hosts), std::move(extra));
}

const std::vector<Place>& fgl_untouched_by_single_regions() {
    static const std::vector<Place> places{
        {0x87, 0x40000, 0x8000}, {0x88, 0x48000, 0x8000}, {0x29, 0x58000, 0x4000}, {0x2A, 0x5C000, 0x4000}};
    return places;
}

json fgl_adapter(const std::string& serial, std::uint16_t device_id, const std::vector<std::uint32_t>& hosts) {
    // The firmware's marker digits are derived from the device id, so one function serves several
    // devices; family1_adapter has a fixed device and fixed digits.
    json regions = json::array({contents_of(kFglBootCode.code, current_boot_code(device_id)),
                                contents_of(kFglFirmware.code, current_firmware(digits_of(device_id)))});
    return bktest::adapter(serial, device_id, port_functions(0x61, hosts),
                           {{"flash", {{"regions", std::move(regions)}}}});
}

// Turns a record into region contents of three shapes: the string "erased", an object with raw
// hex, or an object with an image_status. Callers that add to the result must check which one they
// got.
json status_contents(const StatusRecord& r) {
    switch (r.form) {
    case RecordForm::Erased: return "erased";
    case RecordForm::Garbage: {
        Bytes b(64);
        // A fixed pattern, the same on every run: 0x3B, 0x42, 0x49 and so on. The cast wraps it at
        // 256, so index 28 gives 0xFF and index 29 gives 0x06.
        for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(0x3B + 7 * i);
        return {{"hex", hex_of(b)}};
    }
    default: break;
    }
    // Valid, BadChecksum and BadSignature records all keep their mask and generation, so a damaged
    // record differs from a valid one only by the key added below.
    json record = {{"mask", r.mask}, {"gen_num", r.generation}};
    if (r.form == RecordForm::BadChecksum) record["bad_checksum"] = true;
    if (r.form == RecordForm::BadSignature) record["signature"] = 0xFACEFADD;
    return {{"image_status", std::move(record)}};
}

// Family 9 uses this as its default FC VPD, and the family 13 and 14 adapters report it as their
// "vpd", so a change here shows in all three.
Bytes family13_vpd(const std::string& serial) {
    return summed_vpd("BK FC ADAPTER", {{"SN", serial},
                                        {"V1", "04.01"},
                                        {"V3", "04.02.03"},
                                        {"V4", "04.03"},
                                        {"V5", "04.04"},
                                        {"RM", "040506"},
                                        {"VV", "FFV04.05.06"}});
}

// Here the contents are a word, such as "boot_code", "mpi" or "vpd", and not bytes. An empty
// generator leaves the contents key out altogether, which is different from "erased".
json generated_region(const Place& p, const std::string& generator) {
    json r = {{"code", p.code}, {"start", p.start}, {"size", p.size}};
    if (!generator.empty()) r["contents"] = generator;
    return r;
}

// The status regions are given by code only, while the others also carry a start and size. The
// fill bytes and the trailing numbers differ between components, so no two of the explicitly built
// ones are made with the same arguments.
json family13_regions(const Family13Spec& s) {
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

json family13_adapter(const Family13Spec& s) {
    const flashfix::FamilyPreset pelko = flashfix::family_preset(flashfix::Family::Pelko);
    // The chip revision travels as an extra key on every function, not on the adapter.
    json a =
        family_adapter(s.serial, s.device_id, port_functions(0x71, s.hosts, {{"chip_revision", pelko.chip_revision}}),
                       family13_regions(s), pelko.subsystem_vendor, pelko.subsystem_device);
    // The same text as the FC VPD builder gives for this serial, so the serial in the VPD agrees
    // with the adapter's own.
    a["vpd"] = hex_of(family13_vpd(s.serial));
    return a;
}

const std::vector<Place>& family13_places() {
    // The lambda lets the list be completed before it becomes const: the two VPD arrays are
    // appended once, during the static's initialization. The list also holds places that
    // family13_regions gives no contents for, such as the boot code and the firmware.
    static const std::vector<Place> places = [] {
        std::vector<Place> p{kF13BootCode,      kF13BootCode2,       kF13Signature,     kF13Signature2,
                             kF13MemoBlock,     kF13FwPreload,       kF13FcBoardConfig, kF13DuvBoardConfig,
                             kF13PrimaryStatus, kF13SecondaryStatus, kF13Firmware,      kF13Mpi,
                             kF13Duv,           kF13ExtMpi,          kF13ExtMpi2,       kF13TrunkingDuv,
                             kF13TrunkingDuv2,  kF13DuvSoftRom,      kF13LayoutTable,   kF13Firmware2};
        p.insert(p.end(), std::begin(kF13Vpd), std::end(kF13Vpd));
        p.insert(p.end(), std::begin(kF13Vpd2), std::end(kF13Vpd2));
        return p;
    }();
    return places;
}

json aux_status_contents(const AuxRecord& r) {
    json contents = status_contents({r.mask, r.generation, r.form});
    // Only a record with an image_status can hold components. Erased gives a string and Garbage a
    // hex object; without this test, operator[] would create an image_status beside the hex.
    if (contents.is_object() && contents.contains("image_status"))
        contents["image_status"]["components"] = r.components;
    return contents;
}

// Sets the status records so that the state's name comes true under family14_board_config_copy;
// change the two together.
Family14Spec family14_spec(std::string serial, std::vector<std::uint32_t> hosts, Family14State state) {
    Family14Spec s;
    s.serial = std::move(serial);
    s.hosts = std::move(hosts);
    switch (state) {
    case Family14State::Set1Board1: break;
    // The secondary record has the set mask bit and the higher generation. Among the aux records
    // only the primary is active, and its components bit 0 is clear, which selects board
    // configuration 1.
    case Family14State::Set2Board1:
        s.primary = {0, 1};
        s.secondary = {1, 2};
        s.primary_aux = {1, 1, 0};
        s.secondary_aux = {0, 0, 0};
        break;
    // The mirror case: the primary record is active with generation 3, while only the secondary
    // aux record is active. Its components value 0x01 has bit 0 set, which selects board
    // configuration 2.
    case Family14State::Set1Board2:
        s.primary = {1, 3};
        s.secondary = {0, 2};
        s.primary_aux = {0, 1, 0};
        s.secondary_aux = {1, 2, 0x01};
        break;
    case Family14State::Erased:
        // Only the forms change; masks and generations keep their defaults.
        // family14_board_config_copy counts a record that isn't valid as mask 0 and generation 0,
        // so all four being erased yields copy 1.
        s.primary.form = s.secondary.form = RecordForm::Erased;
        s.primary_aux.form = s.secondary_aux.form = RecordForm::Erased;
        break;
    }
    return s;
}

// Tells which copy, 1 or 2, the records select. When exactly one aux record is active, bit 0 of
// its components decides alone; when both or neither are, the main records decide.
int family14_board_config_copy(const Family14Spec& s) {
    // Only bit 0 of the mask counts, and a record of any form but Valid reads as inactive,
    // whatever its mask says.
    const auto mask = [](int m, RecordForm f) { return f == RecordForm::Valid ? (m & 1) : 0; };
    const auto generation = [](int g, RecordForm f) { return f == RecordForm::Valid ? g : 0; };
    const int ap = mask(s.primary_aux.mask, s.primary_aux.form);
    const int as = mask(s.secondary_aux.mask, s.secondary_aux.form);
    if (ap == 1 && as == 0) return (s.primary_aux.components & 1) != 0 ? 2 : 1;
    if (ap == 0 && as == 1) return (s.secondary_aux.components & 1) != 0 ? 2 : 1;
    // Copy 2 needs equal main masks and a strictly newer secondary: {1, 1} and {1, 2} give 2.
    // Equal generations or differing masks give 1.
    const bool equal_masks = mask(s.primary.mask, s.primary.form) == mask(s.secondary.mask, s.secondary.form);
    return equal_masks && generation(s.secondary.generation, s.secondary.form) >
                              generation(s.primary.generation, s.primary.form)
               ? 2
               : 1;
}

Bytes family14_payload(std::uint32_t signature, std::array<std::uint8_t, 4> version, std::size_t size,
                       std::uint8_t fill, bool names_twice) {
    const flashfix::FamilyPreset vint = flashfix::family_preset(flashfix::Family::Vint);
    Bytes b = flashfix::component(size, fill);
    // Written after the fill, which would otherwise overwrite the table. The length is given in
    // 32-bit words, so 0x180 bytes become 0x60; size should be a multiple of 4, since the division
    // drops a remainder. The subsystem ids come from the same preset as the adapter's.
    flashfix::put_payload_table(b, 0,
                                {signature, version, static_cast<std::uint32_t>(size / 4), vint.subsystem_vendor,
                                 vint.subsystem_device, names_twice, flashfix::Sum::Right});
    return b;
}

// copy must be 1 or 2, as it indexes the spec's settings from 1. It also ends both version numbers
// and picks the fill byte, so the two copies can be told apart even with equal settings.
Bytes family14_board_config(const Family14Spec& s, int copy) {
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

json family14_regions(const Family14Spec& s) {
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
    // The running copy has to be worked out from the same spec whose status records were described
    // above, so that the records and the configuration left out agree.
    const int running = family14_board_config_copy(s);
    // Each copy is left out only if the flag is set and it is the running one. With the flag and
    // Set1Board2, running is 2: copy 1 is added here and copy 2 is skipped below.
    if (!s.without_running_board_config || running != 1)
        regions.push_back(added_region(kF14FcBoardConfig, family14_board_config(s, 1)));
    if (!s.without_running_board_config || running != 2)
        regions.push_back(added_region(kF14FcBoardConfig2, family14_board_config(s, 2)));
    return regions;
}

json family14_adapter(const Family14Spec& s) {
    const flashfix::FamilyPreset vint = flashfix::family_preset(flashfix::Family::Vint);
    json a =
        family_adapter(s.serial, s.device_id, port_functions(0x81, s.hosts, {{"chip_revision", vint.chip_revision}}),
                       family14_regions(s), vint.subsystem_vendor, vint.subsystem_device);
    a["vpd"] = hex_of(family13_vpd(s.serial));
    return a;
}

// Covers every place family14_regions can describe, and also those it gives no contents for, such
// as the firmware and the first boot code. A board configuration left out of the regions still has
// its place listed here.
const std::vector<Place>& family14_places() {
    static const std::vector<Place> places{kF14LayoutTable,
                                           kF14BootCode,
                                           kF14BootCode2,
                                           kF14Signature,
                                           kF14Signature2,
                                           kF14MemoBlock,
                                           kF14MemoBlock2,
                                           kF14FwPreload,
                                           kF14FcBoardConfig,
                                           kF14DuvBoardConfig,
                                           kF14FwPreload2,
                                           kF14FcBoardConfig2,
                                           kF14DuvBoardConfig2,
                                           kF14PrimaryStatus,
                                           kF14PrimaryAuxStatus,
                                           kF14SecondaryStatus,
                                           kF14SecondaryAuxStatus,
                                           kF14Firmware,
                                           kF14Mpi,
                                           kF14Duv,
                                           kF14Mpi2,
                                           kF14Duv2,
                                           kF14DuvSoftRom,
                                           kF14DuvSoftRom2,
                                           kF14MpiSoftRom,
                                           kF14MpiSoftRom2,
                                           kF14PcieSerdes,
                                           kF14PcieSerdes2,
                                           kF14FcSoftRom,
                                           kF14FcSoftRom2,
                                           kF14Firmware2,
                                           kF14BootCodeExp,
                                           kF14BootCodeExp2};
    return places;
}

}  // namespace famhost
