// The K4X family's adapter descriptions and update image, compiled once for
// every test program.
#include "family10_host.h"

#include <nlohmann/json.hpp>

#include <utility>

namespace famhost {

// Describes K4X adapters with their flash regions, and an update preset to flash onto them.
// family10_adapter joins the family's subsystem ids, the port functions and the regions from
// family10_regions, where the spec decides what becomes of the VPD. k4x_fcoe_boot_code serves both
// sides: the adapter gets it with fill 0xA7 and the update with 0xC3, so the old and new contents
// can be told apart.
const std::vector<Place>& family10_places() {
    static const std::vector<Place> places{kF10NicBootCode, kF10FcoeBootCode, kF10IscsiBootCode,
                                           kF10CrbInit,     kF10BootLoader,   kF10Varnick,
                                           kF10Vpd,         kF10FirmwareA,    kF10FirmwareB};
    return places;
}

// Every form but V9Vv gets the RM keyword, so NoVersions and Missing have to be handled before the
// call, as family10_regions does.
Bytes family10_vpd_of(const std::string& serial, K4XVpd form) {
    std::vector<std::pair<std::string, std::string>> keywords{{"SN", serial}, {"V1", "02.01"}, {"V3", "02.01.02"}};
    keywords.emplace_back(form == K4XVpd::V9Vv ? "V9" : "RM", kF10OldRm);
    keywords.emplace_back("VV", kF10OldVv);
    return summed_vpd("BK K4X CNA", keywords, kF10Vpd.size);
}

Bytes k4x_fcoe_boot_code(std::uint8_t fill, std::uint16_t subsystem_id) {
    Bytes b = boot_code_with_defaults(kFamily10Device, fill, subsystem_id);
    const Bytes locator = flashfix::locator({});
    // The locator goes after the boot code, so nothing in the boot code moves.
    b.insert(b.end(), locator.begin(), locator.end());
    return b;
}

json family10_regions(const Family10Spec& s) {
    json regions = json::array({
        contents_of(kF10FcoeBootCode.code, k4x_fcoe_boot_code(0xA7, kF10CurrentSubsystemId)),
        generated_region(kF10NicBootCode, "nic_boot_code"),
        generated_region(kF10IscsiBootCode, "boot_code"),
        added_region(kF10CrbInit, flashfix::component(0x400, 0x10)),
        added_region(kF10BootLoader, flashfix::component(0x800, 0x20)),
        added_region(kF10Varnick, flashfix::component(0x800, 0x30)),
        added_region(kF10FirmwareA, flashfix::component(0x1000, 0x40)),
        added_region(kF10FirmwareB, flashfix::component(0x1000, 0x50)),
    });
    switch (s.vpd) {
    case K4XVpd::RmVv:
    case K4XVpd::V9Vv: regions.push_back(contents_of(kF10Vpd.code, family10_vpd_of(s.serial, s.vpd))); break;
    // Adds no entry at all for the VPD, while Missing below adds one that removes the region.
    case K4XVpd::NoVersions: break;
    case K4XVpd::Missing: regions.push_back(removed_region(kF10Vpd.code)); break;
    }
    return regions;
}

json family10_adapter(const Family10Spec& s) {
    // The same chip revision selects the preset and goes into the port functions, so the two
    // agree.
    const flashfix::FamilyPreset k4x = flashfix::family_preset(flashfix::Family::K4X, s.chip_revision);
    return family_adapter(s.serial, kFamily10Device,
                          port_functions(0x91, s.hosts, {{"chip_revision", s.chip_revision}}), family10_regions(s),
                          k4x.subsystem_vendor, k4x.subsystem_device);
}

flashfix::FamilyPreset k4x_update_preset(std::uint16_t chip_revision) {
    flashfix::FamilyPreset p = flashfix::library_preset(flashfix::Family::K4X, chip_revision);
    // Looks the component up by region code, so the replacement does not depend on the preset's
    // order.
    p.components[flashfix::region_index(p, 0x07)] = k4x_fcoe_boot_code(0xC3, 0x1E6B);
    return p;
}

}  // namespace famhost
