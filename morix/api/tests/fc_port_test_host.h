// Test support for the FC port entries of the unified API: the library
// started over a host in a child process of its own, the device copies of
// the tree's FC entries, and the hosts of the target tests.
#pragma once

#include "api_test_host.h"
#include "fchelper.h"

#include "bk_inventory_host.h"
#include "morix/adaptersubsystemid.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace fcporttest {

using apitest::json;

// The body after MORIX_Initialize over `host` (with `before` run first,
// before the device database is built).
inline void on_started_host(const json& host, const std::function<void()>& body,
                            const std::function<void()>& before = {}, const char* install_dir = nullptr) {
    apitest::on_host(host, [&] {
        if (before) before();
        ASSERT_EQ(apitest::initialize(apitest::kAllTraces, install_dir), MORIX_SUCCESS);
        body();
    });
}

// The device copy of the tree's FC entry of the port with this host number.
inline MORIX_SDMDevice* device(std::uint32_t host_no) {
    const _morix_protocol_t* entry = apitest::fc_entry(MORIX_GetAdapterList(), host_no);
    EXPECT_NE(entry, nullptr) << "host " << host_no;
    return entry == nullptr ? nullptr : const_cast<MORIX_SDMDevice*>(&entry->FCInfo.Device);
}

// The device copy of the port with this number on its adapter (the hosts
// of one adapter).
inline MORIX_SDMDevice* device_of_port(std::uint8_t port_number) {
    for (const _morix_protocol_t* p : apitest::protocols(MORIX_GetAdapterList()))
        if (p->ProtocolType <= MORIX_PROTOCOL_FCOE && p->FCInfo.Device.DeviceChipProperty.PortNumber == port_number)
            return const_cast<MORIX_SDMDevice*>(&p->FCInfo.Device);
    ADD_FAILURE() << "no port " << static_cast<int>(port_number);
    return nullptr;
}

// A copy that names no port of the host.
inline MORIX_SDMDevice unknown_device() {
    MORIX_SDMDevice copy{};
    copy.DeviceNodeProperty.WWN[0] = 0x77;
    copy.DevicePortProperty.WWN[0] = 0x77;
    return copy;
}

// The device database's record of the port.
inline SDMDevice& record(std::uint32_t host_no) {
    SDMDevice* found = morix::api::fc::GetSDMDevice(device(host_no));
    if (found == nullptr) throw std::logic_error("no database record");
    return *found;
}

// One adapter of `device_id` with one physical port per host number, each
// with `port_extra`.
inline json adapter_host(int device_id, std::initializer_list<std::uint32_t> hosts, const json& port_extra = json::object(),
                         const json& adapter_extra = json::object()) {
    json functions = json::array();
    int fn = 0;
    for (const std::uint32_t h : hosts)
        functions.push_back(bktest::function(0x41, 0, fn++, json::array({bktest::phys_port(h, port_extra)})));
    return bktest::host(json::array({bktest::adapter("FCP-1", device_id, std::move(functions), adapter_extra)}));
}

// Port 1 (host 1, id 01 01 00) on a fabric with these remote ports: one
// switch, whose port 1 attaches the host's port and port 2 the remote ports
// named in `behind_switch`.
inline const std::string kFabricName = "10:00:00:05:1e:00:00:01";
inline json fabric_host(json remote_ports, const std::vector<std::string>& behind_switch = {}) {
    json host = adapter_host(0x2261, {1},
                             {{"topology", 8}, {"fabric_name", kFabricName}, {"port_id", 0x010100},
                              {"remote_ports", std::move(remote_ports)}});
    auto switch_port = [](int number, const json& attached) {
        return json{{"wwpn", bktest::wwn(0x24, number)}, {"number", number}, {"type", "0x81"}, {"attached", attached}};
    };
    json ports = json::array({switch_port(1, json::array({bktest::wwn(0x21, 1)}))});
    if (!behind_switch.empty()) ports.push_back(switch_port(2, behind_switch));
    const json sw = {{"wwn", bktest::wwn(0x10, 1)}, {"domain_id", 1}, {"ports", std::move(ports)}};
    host["fabrics"] = json::array({{{"name", kFabricName}, {"switches", json::array({sw})}}});
    return host;
}

// The port of host 1 whose targets' TargetIDs are not their list
// positions: ids 4, 9 and 2 in list order, and between the first two a
// remote port the driver's table lists but discovery drops (its node name
// has bytes 0 and 4 zero), so that the table's indices do not follow the
// list either.
inline constexpr std::uint16_t kIdsOutOfOrder[] = {4, 9, 2};
inline json ids_out_of_order_host(int device_id = 0x2261) {
    json targets = bktest::inventory_targets(0, 3, 1);
    for (std::size_t t = 0; t < targets.size(); ++t) targets[t]["target_id"] = kIdsOutOfOrder[t];
    targets.insert(targets.begin() + 1, json{{"kind", "scsi_target"},
                                             {"wwnn", "00:11:22:33:00:55:66:77"},
                                             {"wwpn", bktest::wwn(0x52, 9)},
                                             {"port_id", 0x200199},
                                             {"target_id", 7}});
    return adapter_host(device_id, {1}, {{"remote_ports", std::move(targets)}});
}

// A port of host 1 with `targets` SCSI targets, target `nvme_at` an NVMe
// target instead.
inline json nvme_among_host(std::size_t targets, std::size_t nvme_at, int device_id = 0x2261) {
    json remotes = bktest::inventory_targets(0, targets, 1);
    remotes[nvme_at]["kind"] = "nvme_target";
    remotes[nvme_at].erase("lun_count");
    return adapter_host(device_id, {1}, {{"remote_ports", std::move(remotes)}});
}

// What a port's NVRAM says of its boot: the byte at 0x100 (bit 1 BIOS
// disabled, bit 3 selectable boot), the primary boot name at 0x114,
// alternates 3 and 4 at 0x138 and 0x1A0, alternate 5 at 0x1AC and the NVMe boot enable (bit 6 of 0x145).
struct BootSettings {
    bool bios_disabled = false;
    bool selectable = false;
    bool primary = false;
    bool alternate3 = false;
    bool alternate4 = false;
    bool alternate5 = false;
    bool nvme = false;
};

inline json boot_nvram(const BootSettings& b) {
    const std::string boot_name = "510000000000000a";
    const auto hex_byte = [](int value) {
        char text[3];
        std::snprintf(text, sizeof text, "%02x", value & 0xFF);
        return std::string(text);
    };
    json patches = json::array();
    const int options = (b.bios_disabled ? 0x02 : 0) | (b.selectable ? 0x08 : 0);
    patches.push_back({{"offset", 0x100}, {"hex", hex_byte(options)}});
    if (b.primary) patches.push_back({{"offset", 0x114}, {"hex", boot_name}});
    if (b.alternate3) patches.push_back({{"offset", 0x138}, {"hex", boot_name}});
    if (b.alternate4) patches.push_back({{"offset", 0x1A0}, {"hex", boot_name}});
    if (b.alternate5) patches.push_back({{"offset", 0x1AC}, {"hex", boot_name}});
    // Selective login (0x144 bit 0) and fabric-assigned boot LUN (0x19C) off.
    patches.push_back({{"offset", 0x144}, {"hex", "00"}});
    patches.push_back({{"offset", 0x145}, {"hex", b.nvme ? "40" : "00"}});
    patches.push_back({{"offset", 0x19C}, {"hex", "00"}});
    return {{"patch", std::move(patches)}};
}

// A copy naming the host's virtual port (the tree keeps none).
inline MORIX_SDMDevice virtual_copy() {
    MORIX_SDMDevice copy{};
    for (const SDMDevice* d = GetMyDeviceList()->Head; d != nullptr; d = d->Next)
        if (isVirtualPortHBA(d) != 0) {
            std::memcpy(copy.DeviceNodeProperty.WWN, d->DeviceNodeProperty.WWN, 8);
            std::memcpy(copy.DevicePortProperty.WWN, d->DevicePortProperty.WWN, 8);
            return copy;
        }
    ADD_FAILURE() << "no virtual port";
    return copy;
}

}  // namespace fcporttest
