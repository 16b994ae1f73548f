// The host description builders, compiled once for every test program.
#include "bk_test_host.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <utility>

namespace bktest {

// Assembles host descriptions from the inside out: ports go into functions, functions into
// adapters, adapters into a host, and use_host passes the result to the simulator as JSON text.
// The shorter overloads supply an empty object for the last argument. Where a builder takes extra
// keys it merges them last, so a caller can replace a default as well as add to it. Port names
// come from one number, of which the low 24 bits count.
std::string wwn(std::uint8_t first, std::uint32_t n) {
    char text[32];
    std::snprintf(text, sizeof text, "%02x:00:00:1e:6b:%02x:%02x:%02x", first, (n >> 16) & 0xff, (n >> 8) & 0xff,
                  n & 0xff);
    return text;
}

// Gives the bytes that wwn prints for the same arguments: 0x21 and 0x010203 give 21 00 00 1e 6b 01
// 02 03. The casts drop the higher bits, as the masks do there.
std::array<std::uint8_t, 8> wwn_bytes(std::uint8_t first, std::uint32_t n) {
    return {first,
            0,
            0,
            0x1e,
            0x6b,
            static_cast<std::uint8_t>(n >> 16),
            static_cast<std::uint8_t>(n >> 8),
            static_cast<std::uint8_t>(n)};
}

json phys_port(std::uint32_t n) { return phys_port(n, json::object()); }

json phys_port(std::uint32_t n, json extra) {
    // Port 3 gets port id 0x010300. From 256 on, the number carries into the top byte: 0x010000 +
    // 0x10000 is 0x020000.
    json p = {{"host_no", n},
              {"wwnn", wwn(0x20, n)},
              {"wwpn", wwn(0x21, n)},
              {"port_id", 0x010000 + (n << 8)},
              {"interface_type", 1}};
    // A nested object in extra replaces the default value whole; update does not merge below the
    // top level.
    p.update(extra);
    return p;
}

json virt_port(std::uint32_t n, std::uint32_t vp_id) { return virt_port(n, vp_id, json::object()); }

json virt_port(std::uint32_t n, std::uint32_t vp_id, json extra) {
    json p = phys_port(n, extra);
    p["interface_type"] = 3;
    p["vp_id"] = vp_id;
    // The extras are merged a second time because the two assignments above would otherwise
    // overrule a caller's own interface_type or vp_id.
    p.update(extra);
    return p;
}

json function(int bus, int device, int fn, json ports) {
    return function(bus, device, fn, std::move(ports), json::object());
}

json function(int bus, int device, int fn, json ports, json extra) {
    json f = {{"bus", bus}, {"device", device}, {"function", fn}, {"ports", std::move(ports)}};
    f.update(extra);
    return f;
}

json adapter(const std::string& serial, int device_id, json functions) {
    return adapter(serial, device_id, std::move(functions), json::object());
}

json adapter(const std::string& serial, int device_id, json functions, json extra) {
    json a = {
        {"serial", serial}, {"model", "BK-" + serial}, {"device_id", device_id}, {"functions", std::move(functions)}};
    a.update(extra);
    return a;
}

json host(json adapters) { return host(std::move(adapters), json::object()); }

json host(json adapters, json driver) { return {{"driver", std::move(driver)}, {"adapters", std::move(adapters)}}; }

json nic_function(int bus, int device, int fn, const std::string& if_name) {
    return nic_function(bus, device, fn, if_name, json::object());
}

json nic_function(int bus, int device, int fn, const std::string& if_name, json nic) {
    char mac[24];
    // The last three bytes are the PCI address, so bus 0x41, device 0, function 2 gives
    // 00:0e:1e:41:00:02. The masks hold each field to two digits.
    std::snprintf(mac, sizeof mac, "00:0e:1e:%02x:%02x:%02x", bus & 0xFF, device & 0xFF, fn & 0xFF);
    json port = {{"if_name", if_name}, {"mac", mac}};
    port.update(nic);
    return {{"bus", bus}, {"device", device}, {"function", fn}, {"nic", std::move(port)}};
}

json nic_adapter(const std::string& serial, int device_id, json functions) {
    return nic_adapter(serial, device_id, std::move(functions), json::object());
}

json nic_adapter(const std::string& serial, int device_id, json functions, json nic_adapter) {
    json reported = {{"device_id", device_id}};
    // A device_id given here changes only the reported id; the adapter itself keeps the
    // argument's.
    reported.update(nic_adapter);
    return adapter(serial, device_id, std::move(functions), {{"nic_adapter", std::move(reported)}});
}

json three_port_host() {
    return host(json::array({adapter("S1", 0x2261,
                                     json::array({function(0x41, 0, 0, json::array({phys_port(1)})),
                                                  function(0x41, 0, 1, json::array({phys_port(2)})),
                                                  function(0x41, 0, 2, json::array({phys_port(3)}))}))}));
}

void use_host(const json& description) { bksim::use_description(description.dump()); }

}  // namespace bktest
