// The Drusa family's adapter descriptions, compiled once for every test
// program.
#include "family12_host.h"

#include <nlohmann/json.hpp>

#include <iterator>
#include <utility>

namespace famhost {

// Describes Drusa adapters: VPD text, flash regions, the adapter itself and the list of places.
// family12_adapter takes the chip revision and subsystem ids from the family preset and its
// regions from family12_regions, which calls family12_vpd unless the VPD is to be erased.
Bytes family12_vpd(const std::string& serial, DrusaVpd form) {
    std::vector<std::pair<std::string, std::string>> fields{{"SN", serial}, {"EC", "A01"}};
    // Every form but V9AndVv gets the RM keyword, even Erased, so that form must be sorted out
    // before the call.
    if (form == DrusaVpd::V9AndVv)
        fields.emplace_back("V9", kF12OldMultiboot);
    else
        fields.emplace_back("RM", kF12OldMultiboot);
    // RmOnly is the one form without the VV text.
    if (form != DrusaVpd::RmOnly) fields.emplace_back("VV", kF12OldOemText);
    return summed_vpd("BK CNA ADAPTER", fields, kF12Vpd.size);
}

json family12_regions(const Family12Spec& s) {
    json regions = json::array({
        generated_region(kF12NicBootCode, "nic_boot_code"),
        generated_region(kF12IscsiBootCode, "boot_code"),
        generated_region(kF12FcoeBootCode, "boot_code"),
        added_region(kF12CrbInit, flashfix::component(512, 0x20)),
        added_region(kF12BootLoader, flashfix::component(512, 0x30)),
        added_region(kF12Varnick, flashfix::component(512, 0x40)),
        added_region(kF12ResetSequence, flashfix::component(128, 0x50)),
        added_region(kF12MiniDump, flashfix::component(128, 0x60)),
        added_region(kF12Firmware, flashfix::component(1024, 0x70)),
        added_region(kF12FcoeFirmware, flashfix::component(1024, 0x80)),
    });
    // An erased VPD is an entry of its own, not a missing one, so the region still exists.
    if (s.vpd == DrusaVpd::Erased)
        regions.push_back(erased_region(kF12Vpd.code));
    else
        regions.push_back(contents_of(kF12Vpd.code, family12_vpd(s.serial, s.vpd)));
    return regions;
}

// The device id is fixed for the family; the spec gives only the serial, the hosts and the VPD
// form.
json family12_adapter(const Family12Spec& s) {
    const flashfix::FamilyPreset drusa = flashfix::family_preset(flashfix::Family::Drusa);
    return family_adapter(s.serial, kFamily12Device,
                          port_functions(0x91, s.hosts, {{"chip_revision", drusa.chip_revision}}), family12_regions(s),
                          drusa.subsystem_vendor, drusa.subsystem_device);
}

const std::vector<Place>& family12_places() {
    // Built once, on the first call, and then shared by reference.
    static const std::vector<Place> places = [] {
        std::vector<Place> p{kF12FcBootCode, kF12NicBootCode, kF12IscsiBootCode, kF12FcoeBootCode,
                             kF12CrbInit,    kF12BootLoader,  kF12Varnick,       kF12ResetSequence,
                             kF12MiniDump,   kF12FcFirmware,  kF12Firmware,      kF12FcoeFirmware,
                             kF12Vpd};
        // The FC VPD places are an array, so they are appended as a range and a change in their
        // number needs no edit here.
        p.insert(p.end(), std::begin(kF12FcVpd), std::end(kF12FcVpd));
        return p;
    }();
    return places;
}

}  // namespace famhost
