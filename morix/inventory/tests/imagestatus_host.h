// Simulated hosts with dual-image adapters for the image-status tests: one
// adapter each of chip types 24 (0x2031), 25 (0x2261) and 27 (0x2281), with
// the image-status records a test plants; and a host with a chip-type-26
// adapter (0x8044) whose description adds the image-status pair.
#pragma once

#include "morix/discovery.h"
#include "morix/sdmdevice.h"

#include "brenik/files.h"
#include "brenik/paths.h"

#include "bk_test_host.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace istest {

using nlohmann::json;

constexpr std::uint32_t kHost24 = 1;
constexpr std::uint32_t kHost25 = 2;
constexpr std::uint32_t kHost27 = 3;
constexpr std::uint32_t kHost26 = 4;

struct Record {
    int mask = 1;
    int gen = 1;
    int components = 0;
    bool bad_checksum = false;
    long long signature = -1;  // the group's own when negative
    bool erased = false;       // the whole region erased: no record at all
};

inline json status_region(std::uint32_t code, const Record& r) {
    if (r.erased) return {{"code", code}, {"contents", "erased"}};
    json s = {{"mask", r.mask}, {"gen_num", r.gen}, {"components", r.components}, {"bad_checksum", r.bad_checksum}};
    if (r.signature >= 0) s["signature"] = r.signature;
    return {{"code", code}, {"contents", {{"image_status", s}}}};
}

// Records of one dual-image adapter: image status 0x95/0x96 and, on chip
// type 27, the auxiliary pair 0x125/0x126.
struct Records {
    Record primary{1, 1};
    Record secondary{0, 0};
    Record aux_primary{1, 1};
    Record aux_secondary{0, 0};
};

inline json flash_of(const Records& r, bool aux) {
    json regions = json::array({status_region(0x95, r.primary), status_region(0x96, r.secondary)});
    if (aux) {
        regions.push_back(status_region(0x125, r.aux_primary));
        regions.push_back(status_region(0x126, r.aux_secondary));
    }
    return {{"regions", regions}};
}

inline json host_with(const Records& q, const Records& d) {
    using namespace bktest;
    return host(
        json::array({adapter("S24", 0x2031, json::array({function(0x41, 0, 0, json::array({phys_port(kHost24)}))})),
                     adapter("S25", 0x2261, json::array({function(0x42, 0, 0, json::array({phys_port(kHost25)}))}),
                             {{"flash", flash_of(q, false)}}),
                     adapter("S27", 0x2281, json::array({function(0x43, 0, 0, json::array({phys_port(kHost27)}))}),
                             {{"flash", flash_of(d, true)}})}));
}

// One chip-type-26 adapter "S26"; its flash has no image-status regions of
// its own, so the description places the pair.
inline json host_26(const Record& primary, const Record& secondary) {
    using namespace bktest;
    json p = status_region(0x95, primary);
    p.update({{"start", 0x1E0000}, {"size", 0x1000}});
    json s = status_region(0x96, secondary);
    s.update({{"start", 0x1F0000}, {"size", 0x1000}});
    const json functions = json::array({function(0x44, 0, 0, json::array({phys_port(kHost26)}))});
    return host(json::array({adapter("S26", 0x8044, functions, {{"flash", {{"regions", json::array({p, s})}}}})}));
}

// Makes this process (and the processes it starts) use the host.
inline bool use(const json& description, const char* name = "/tmp/imagestatus_host.json") {
    const std::string path = brenik::paths::resolve(name);
    if (!brenik::files::write_atomic(path, description.dump(), 0644)) return false;
    return ::setenv("BRENIK_SIM_HOST", path.c_str(), 1) == 0;
}

// The port of the adapter with this serial; the first lookup of a process
// discovers the host's ports.
inline SDMDevice* device(const char* serial) {
    if (GetDeviceList()->Head == nullptr) CoreInitializeDevices();
    for (SDMDevice* d = GetDeviceList()->Head; d != nullptr; d = d->Next)
        if (std::strncmp(d->DeviceNodeProperty.SerialNumber, serial, sizeof d->DeviceNodeProperty.SerialNumber) == 0)
            return d;
    return nullptr;
}

// The 16-byte record at the start of a region, as the adapter holds it.
inline bool read_record(SDMDevice* d, std::uint32_t region, std::uint8_t (&out)[16]) {
    std::vector<std::uint8_t> buffer(0x10000);
    if (SDGetOptionRomEx(d->DeviceHandle, 0, buffer.data(), static_cast<SD_UINT32>(buffer.size()), region) != 0)
        return false;
    std::memcpy(out, buffer.data(), 16);
    return true;
}

}  // namespace istest
