// The Wenna family's adapter descriptions and update image, compiled once for
// every test program.
#include "family11_host.h"

#include <nlohmann/json.hpp>

#include <utility>

namespace famhost {

// Describes Wenna adapters with their flash regions, and the preset of an update image for them.
// family11_adapter takes the chip revision and subsystem ids from the family preset, and the
// device id, hosts and region choices from the spec. The boot codes on the adapter are made with
// other defaults constants than those in the image.
const std::vector<Place>& family11_image_places() {
    static const std::vector<Place> places{kF11FcBootCode, kF11NicBootCode, kF11FcoeBootCode, kF11IscsiBootCode,
                                           kF11CrbInit,    kF11BootLoader,  kF11Varnick,      kF11FcoeFirmware,
                                           kF11FcFirmware, kF11NicFirmware};
    return places;
}

// The image places come first and in their own order, followed by four regions that the image list
// does not have: the memo block and three VPD areas. The lambda lets the static list be built
// once, on the first call.
const std::vector<Place>& family11_places() {
    static const std::vector<Place> places = [] {
        std::vector<Place> p = family11_image_places();
        p.insert(p.end(), {kF11MemoBlock, kF11NicCnaVpd, kF11FcVpd[0], kF11FcVpd[1]});
        return p;
    }();
    return places;
}

// Blank leaves the switch and returns a whole region of 0xFF bytes, as in erased flash. The other
// forms are built to the same region size, and NoVersionKeyword has EC in place of RM, V9 and VV.
Bytes family11_nic_cna_vpd(const std::string& serial, NicCnaVpd form) {
    const auto vpd = [](const std::vector<std::pair<std::string, std::string>>& keywords) {
        return summed_vpd("BK CNA ADAPTER", keywords, kF11NicCnaVpd.size);
    };
    switch (form) {
    case NicCnaVpd::Rm: return vpd({{"SN", serial}, {"RM", "020304"}, {"VV", "FFV02.03.04"}});
    case NicCnaVpd::V9: return vpd({{"SN", serial}, {"V9", "020304"}, {"VV", "FFV02.03.04"}});
    case NicCnaVpd::NoVersionKeyword: return vpd({{"SN", serial}, {"EC", "A01"}});
    case NicCnaVpd::Blank: break;
    }
    return Bytes(kF11NicCnaVpd.size, 0xFF);
}

Bytes family11_old_contents(std::size_t size, std::uint8_t seed) {
    Bytes b(size);
    // Without the last term the pattern would repeat every 256 bytes, since 13 * 256 is a multiple
    // of 256. Adding i >> 9 raises it by one per 512-byte block: with seed 0x4F, byte 0 is 0x4F
    // and byte 512 is 0x50. Neighbouring blocks therefore differ.
    for (std::size_t i = 0; i < size; ++i) b[i] = static_cast<std::uint8_t>(seed + 13 * i + (i >> 9));
    return b;
}

json family11_regions(const Family11Spec& s) {
    // The option changes only the place; the boot code put there is the same.
    const Place fc_boot = s.large_fc_boot_code ? kF11LargeFcBootCode : kF11FcBootCode;
    json regions = json::array({
        added_region(fc_boot, family11_boot_code(kFamily11FcDevice, kF11FcDefaults, kF11FcSvid)),
        added_region(kF11FcoeBootCode, family11_boot_code(kFamily11CnaDevice, kF11FcoeDefaults, kF11FcoeSvid)),
        generated_region(kF11NicBootCode, "nic_boot_code"),
        added_region(kF11IscsiBootCode, family11_old_contents(0x800, 0x4F)),
        added_region(kF11CrbInit, family11_old_contents(0x400, 0x70)),
        added_region(kF11BootLoader, family11_old_contents(0x800, 0x72)),
        added_region(kF11Varnick, family11_old_contents(0x800, 0x73)),
        generated_region(kF11MemoBlock, ""),
        added_region(kF11FcoeFirmware, family11_old_contents(0x1000, 0xA4)),
        added_region(kF11NicFirmware, family11_old_contents(0x1000, 0x97)),
        added_region(kF11FcVpd[0], family13_vpd(s.serial)),
    });
    // Both FC VPD areas hold the same serial unless the second is erased.
    regions.push_back(s.fc_vpd1_blank ? erased_region(kF11FcVpd[1].code)
                                      : added_region(kF11FcVpd[1], family13_vpd(s.serial)));
    regions.push_back(added_region(kF11NicCnaVpd, family11_nic_cna_vpd(s.serial, s.nic_cna_vpd)));
    return regions;
}

json family11_adapter(const Family11Spec& s) {
    const flashfix::FamilyPreset wenna = flashfix::family_preset(flashfix::Family::Wenna);
    return family_adapter(s.serial, s.device_id,
                          port_functions(0x31, s.hosts, {{"chip_revision", wenna.chip_revision}}), family11_regions(s),
                          wenna.subsystem_vendor, wenna.subsystem_device);
}

// Starts from the family preset, sets the library's table version and replaces the boot codes of
// regions 0x07 and 0xA2. The first is made for the FC device id and the second for the CNA one,
// both with the same defaults.
flashfix::FamilyPreset family11_preset() {
    flashfix::FamilyPreset p = flashfix::family_preset(flashfix::Family::Wenna);
    p.table.version = flashfix::kLibraryTableVersion;
    p.components[flashfix::region_index(p, 0x07)] = flashfix::pelko_boot_code(kFamily11FcDevice, kF11ImageDefaults);
    p.components[flashfix::region_index(p, 0xA2)] = flashfix::pelko_boot_code(kFamily11CnaDevice, kF11ImageDefaults);
    return p;
}

}  // namespace famhost
