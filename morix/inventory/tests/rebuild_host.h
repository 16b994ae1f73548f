// Test support for the inventory rebuild: the driver path pinned by the
// kernel release, a private installation folder with the tool's
// configuration file and adapter properties file, the virtual clock, and the
// ports of the lists by host number.
#pragma once

#include "bk_test_host.h"
#include "brenik/files.h"
#include "brenik/paths.h"
#include "brenik/timeseam.h"
#include "morix/adapterlist.h"
#include "morix/rebuild.h"
#include "morix/sdmdevice.h"
#include "seams.h"
#include "morix/tuvoprefs.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace rbtest {

using bktest::json;

// The kernel releases of the two driver paths: ESX ("vmw") and the other.
inline constexpr const char* kVmwareRelease = "7.0.3";
inline constexpr const char* kOtherRelease = "5.1.0";

inline void pin_release(const std::string& release) {
    morix::seams::set_host_facts_source([release] {
        return std::optional<morix::seams::HostFacts>(morix::seams::HostFacts{"Linux", "testhost", release, "x86_64"});
    });
}

// The tool's installation folder: its configuration file ("dornix.properties")
// holds `preferences`; the adapter properties file holds `adapters`, or is
// missing when that is nullopt.
inline void use_installation(const std::string& preferences, const std::optional<std::string>& adapters) {
    const std::string dir = brenik::paths::resolve("/tmp/rebuild-installation");
    ASSERT_TRUE(brenik::paths::make_dirs(dir, false));
    TUVOSetInstallationDir((dir + "/").c_str());
    TUVOSetReferenceFile();
    ASSERT_TRUE(brenik::files::write_atomic(dir + "/" TUVO_CONFIG_FILE_NAME, preferences, 0644));
    const std::string properties = dir + "/" TUVO_ADAPTER_PROPERTIES_FILE_NAME;
    if (adapters)
        ASSERT_TRUE(brenik::files::write_atomic(properties, *adapters, 0644));
    else
        std::remove(properties.c_str());
}

// The simulated host and the driver path, the virtual clock and an
// installation folder whose properties file supports every adapter of
// `supported` lines ("0x0021,0x1E6B" and so on).
class RebuildTest : public ::testing::Test {
protected:
    void use(const json& host, const char* release = kOtherRelease, const std::string& preferences = "",
             const std::optional<std::string>& adapters = std::string()) {
        brenik::timeseam::enable_virtual();
        pin_release(release);
        use_installation(preferences, adapters);
        bktest::use_host(host);
    }
    void TearDown() override { morix::seams::set_host_facts_source({}); }
};

// A properties line that supports the adapter of these subsystem ids.
inline std::string supported_line(std::uint16_t ssdid, std::uint16_t ssvid = 0x1E6B,
                                  const std::string& description = "Supported adapter") {
    char line[128];
    std::snprintf(line, sizeof line, "0x%04X,0x%04X,0x2261,%s,TRUE\n", ssdid, ssvid, description.c_str());
    return line;
}

inline bool same_wwn(const std::uint8_t* a, const std::array<std::uint8_t, 8>& b) {
    return std::equal(b.begin(), b.end(), a);
}

// The tool-list record of the port with this host number (port name
// 21:..:host_no), or null.
inline SDMDevice* tool_port(std::uint32_t host_no, const std::uint8_t first = 0x21) {
    const auto wwpn = bktest::wwn_bytes(first, host_no);
    for (SDMDevice* d = GetMyDeviceList()->Head; d != nullptr; d = d->Next)
        if (same_wwn(d->DevicePortProperty.WWN, wwpn)) return d;
    return nullptr;
}
inline SDMDevice* core_port(std::uint32_t host_no, const std::uint8_t first = 0x21) {
    const auto wwpn = bktest::wwn_bytes(first, host_no);
    for (SDMDevice* d = GetDeviceList()->Head; d != nullptr; d = d->Next)
        if (same_wwn(d->DevicePortProperty.WWN, wwpn)) return d;
    return nullptr;
}
inline AdapterListEntry* entry_of(std::uint32_t host_no, const std::uint8_t first = 0x21) {
    return FindAdapterInAdapterListByWWN(bktest::wwn_bytes(first, host_no).data());
}

// The last byte of each record's port name, in list order.
inline std::vector<unsigned> tool_order() {
    std::vector<unsigned> order;
    for (const SDMDevice* d = GetMyDeviceList()->Head; d != nullptr; d = d->Next)
        order.push_back(d->DevicePortProperty.WWN[7]);
    return order;
}
inline std::vector<unsigned> entry_order() {
    std::vector<unsigned> order;
    for (const AdapterListEntry* e = GetAdapterList()->Head; e != nullptr; e = e->Next) order.push_back(e->WWPN[7]);
    return order;
}

}  // namespace rbtest
