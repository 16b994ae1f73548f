#include "port_speeds.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <initializer_list>

namespace bksim {
namespace {

enum Speed : std::size_t { k1G, k2G, k4G, k8G, k10G, k16G, k32G, k64G };

// Each speed's driver code (the rate in Gbit/s written in hexadecimal
// digits; 16 is 0x16, 10 is 0x10) and its bit in the newer drivers' set.
struct SpeedCodes {
    std::uint32_t code;
    std::uint32_t bit;
};
constexpr SpeedCodes kCodes[] = {
    {0x01, 0x01}, {0x02, 0x02}, {0x04, 0x08}, {0x08, 0x10}, {0x10, 0x04}, {0x16, 0x20}, {0x32, 0x40}, {0x64, 0x80},
};
static_assert(std::size(kCodes) == k64G + 1);

// The speeds of each adapter family, ascending (the last one is the speed a
// port links at unless described otherwise). Converged adapters report
// the 10G of their FCoE functions.
struct Family {
    std::initializer_list<Speed> speeds;
    std::initializer_list<std::uint16_t> ids;
};

const Family kFamilies[] = {
    {{k1G}, {0x2100}},
    {{k1G, k2G}, {0x2200, 0x2300, 0x2310, 0x2312, 0x2322, 0x6312, 0x6322}},
    {{k2G}, {0x5422, 0x5432}},
    {{k1G, k2G, k4G}, {0x2422, 0x2432}},
    {{k2G, k4G, k8G}, {0x2532, 0x2533}},
    {{k4G}, {0x8432}},
    {{k10G}, {0x0101, 0x8000, 0x8001, 0x8020, 0x8021, 0x8022, 0x8023, 0x8030, 0x8031, 0x8831, 0x8032, 0x8033}},
    {{k4G, k8G, k16G}, {0x2031, 0x2831, 0x2B61, 0x8041, 0x8044}},
    {{k8G, k16G, k32G}, {0x2061, 0x2071, 0x2171, 0x2261, 0x2271, 0x2371, 0x2871, 0x2971, 0x2A61}},
    {{k16G, k32G, k64G}, {0x2081, 0x2089, 0x2181, 0x2189, 0x2281, 0x2289, 0x2381, 0x2389, 0x2881, 0x2981, 0x2989}},
};
// Adapters of no listed family.
constexpr std::initializer_list<Speed> kUnlistedSpeeds = {k2G, k4G, k8G};

std::initializer_list<Speed> family_speeds(std::uint16_t device_id) {
    for (const Family& f : kFamilies)
        if (std::find(f.ids.begin(), f.ids.end(), device_id) != f.ids.end()) return f.speeds;
    return kUnlistedSpeeds;
}

// "major.minor.third.fourth"; missing or unreadable fields read 0.
std::array<unsigned, 4> version_fields(std::string_view text) {
    std::array<unsigned, 4> fields{};
    const char* at = text.data();
    const char* const end = at + text.size();
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) {
            if (at == end || *at != '.') break;
            ++at;
        }
        const auto [next, error] = std::from_chars(at, end, fields[i]);
        if (error != std::errc{}) break;
        at = next;
    }
    return fields;
}

bool uses_new_speed_codes(std::string_view driver_version) {
    const std::array<unsigned, 4> v = version_fields(driver_version);
    if (v[0] >= 4) return true;
    // The newer codes came with 3.1.17 and 2.1.82 of the two older lines.
    if (v[0] == 3) return v[1] >= 2 || (v[1] == 1 && v[2] >= 17);
    if (v[0] == 2) return v[1] >= 2 || (v[1] == 1 && v[2] >= 82);
    return false;
}

}  // namespace

PortSpeeds default_port_speeds(std::uint16_t device_id, std::string_view driver_version) {
    const std::initializer_list<Speed> speeds = family_speeds(device_id);
    const bool bit_set = uses_new_speed_codes(driver_version);
    PortSpeeds out;
    for (const Speed s : speeds) out.supported |= bit_set ? kCodes[s].bit : kCodes[s].code;
    out.speed = kCodes[*(speeds.end() - 1)].code;
    return out;
}

}  // namespace bksim
