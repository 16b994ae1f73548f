// The first converged family's adapter descriptions, compiled once for every
// test program.
#include "family9_host.h"

#include <nlohmann/json.hpp>

namespace famhost {

Bytes family9_nic_vpd(const std::string& serial) {
    return summed_vpd("BK CNA NIC", {{"SN", serial}, {"PN", "NIC-0241"}, {"RM", "030405"}});
}

// The region starts out as "erased" and hex contents then replace that value, so a blank copy
// simply keeps it. With added set the region also carries its start and size; otherwise its code
// alone names it.
json vpd_copy(const Place& p, const Bytes& contents, bool blank, bool added) {
    json r = added ? generated_region(p, "erased") : erased_region(p.code);
    if (!blank) r["contents"] = {{"hex", hex_of(contents)}};
    return r;
}

json family9_regions(const Family9Spec& s) {
    const bool blank = family9_copy1_blank(s);
    // An empty VPD in the spec stands for default data built from the serial. Copy 0 gets the
    // bytes in either case, and copy 1 gets the same ones unless it is blank.
    const Bytes fc = s.fc_vpd.empty() ? family13_vpd(s.serial) : s.fc_vpd;
    const Bytes nic = s.nic_vpd.empty() ? family9_nic_vpd(s.serial) : s.nic_vpd;
    return json::array({
        added_region(kF9MpiConfig, flashfix::component(0x400, 0x41)),
        vpd_copy(kF9FcVpd[0], fc, false, false),
        vpd_copy(kF9FcVpd[1], fc, blank, false),
        vpd_copy(kF9NicVpd[0], nic, false, true),
        vpd_copy(kF9NicVpd[1], nic, blank, true),
    });
}

json family9_adapter(const Family9Spec& s) {
    const flashfix::FamilyPreset dervaan = flashfix::family_preset(flashfix::Family::Dervaan);
    // Here edc_board changes only the subsystem device; the vendor stays the preset's.
    return family_adapter(s.serial, kFamily9Device, port_functions(0x91, s.hosts), family9_regions(s),
                          dervaan.subsystem_vendor, s.edc_board ? kFamily9EdcSubsystem : dervaan.subsystem_device);
}

const std::vector<Place>& family9_places() {
    static const std::vector<Place> places{kF9BootCode,    kF9Firmware, kF9MpiFirmware, kF9Edc,       kF9MpiConfig,
                                           kF9NicBootCode, kF9FcVpd[0], kF9FcVpd[1],    kF9NicVpd[0], kF9NicVpd[1]};
    return places;
}

}  // namespace famhost
