// The simulated host that the adapter-level fuzz targets run on: adapters
// of one FC port each, described in the simulator's JSON, discovered once
// per process in a private installation root, looked up by serial number.
#pragma once

#include "morix/chiptype.h"
#include "morix/discovery.h"
#include "morix/print.h"
#include "ossimpl_internal.h"
#include "morix/sdmdevice.h"

#include "bksim/control.h"

#include <stdlib.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz_sim_host {

// One adapter of one FC port; `bus` (1-9) also numbers its host and names.
inline std::string adapter_json(std::string_view serial, std::string_view device_id, int bus, int chip_revision = 0) {
    const std::string n = std::to_string(bus);
    return std::string(R"({"serial": ")") + std::string(serial) + R"(", "model": "BK-)" + std::string(serial) +
           R"(", "device_id": ")" + std::string(device_id) + R"(", "sub_system_id": "0x0175", "functions": [
        {"bus": )" +
           n + R"(, "device": 0, "function": 0, "chip_revision": )" + std::to_string(chip_revision) +
           R"(, "ports": [
          {"host_no": )" +
           n + R"(, "wwnn": "20:00:00:1e:6b:00:00:0)" + n + R"(", "wwpn": "21:00:00:1e:6b:00:00:0)" + n +
           R"(", "port_id": "0x01010)" + n + R"(", "interface_type": 1}]}]})";
}

// The same adapter with fields of its own: `adapter_fields` (e.g.
// `"flash": {...}`) join the adapter's object, `port_fields` (e.g.
// `"remote_ports": [...]`) its port's; either may be empty.
inline std::string adapter_json_with(std::string_view serial, std::string_view device_id, int bus,
                                     std::string_view adapter_fields, std::string_view port_fields,
                                     int chip_revision = 0) {
    std::string out = adapter_json(serial, device_id, bus, chip_revision);
    if (!port_fields.empty()) {
        const std::string port_end = R"("interface_type": 1})";
        out.insert(out.rfind(port_end) + port_end.size() - 1, ", " + std::string(port_fields));
    }
    if (!adapter_fields.empty()) out.insert(out.size() - 1, ", " + std::string(adapter_fields));
    return out;
}

// The host of the given adapter descriptions; `host_fields` (e.g.
// `"driver": {...}`), when given, join the host's object.
inline std::string host_json(const std::vector<std::string>& adapters, std::string_view host_fields = {}) {
    std::string out = "{";
    if (!host_fields.empty()) out += std::string(host_fields) + ", ";
    out += R"("adapters": [)";
    bool first = true;
    for (const std::string& a : adapters) {
        if (!first) out += ", ";
        out += a;
        first = false;
    }
    return out + "]}";
}

inline void free_core_list() { RemoveAllDevicesFromDeviceList(); }

// A fresh installation root made from `root_template` (a mkdtemp pattern
// that must outlive the process) unless the launcher gave one, and the core
// log kept quiet: its lines for thousands of runs would only slow the run
// down.
inline void private_quiet_root(char* root_template) {
    if (std::getenv("BRENIK_ROOT") == nullptr && ::mkdtemp(root_template) != nullptr)
        ::setenv("BRENIK_ROOT", root_template, 1);
    g_bOperateInQuietMode = 1;
}

// A private quiet root (as private_quiet_root) for the targets that judge
// the printed text: every text goes to `capture`.
inline void private_quiet_capture(char* root_template, ZefxCaptureHook capture) {
    private_quiet_root(root_template);
    zefxSetCaptureHook(capture);
}

// Loads `description` and discovers its adapters in a private root (as
// private_quiet_root); the device list is freed at exit.
inline void start(char* root_template, const std::string& description) {
    private_quiet_root(root_template);
    bksim::use_description(description);
    CoreInitializeDevices();
    if (GetDeviceList()->Head == nullptr) std::abort();
    std::atexit(free_core_list);
}

// The discovered adapter of that serial number; the run stops without one.
inline SDMDevice* device_of(std::string_view serial) {
    for (SDMDevice* d = GetDeviceList()->Head; d != nullptr; d = d->Next)
        if (serial ==
            std::string_view(d->DeviceNodeProperty.SerialNumber,
                             strnlen(d->DeviceNodeProperty.SerialNumber, sizeof d->DeviceNodeProperty.SerialNumber)))
            return d;
    std::abort();
}

// Stops the run when the adapter is not of the chip type a target counts on.
inline void expect_chip_type(std::string_view serial, int chip_type) {
    if (static_cast<int>(CoreGetYDQType(device_of(serial))) != chip_type) std::abort();
}

}  // namespace fuzz_sim_host
