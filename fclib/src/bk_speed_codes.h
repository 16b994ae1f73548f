// The driver's port speed codes (`port_speed`, the rate in Gbit/s written in
// hexadecimal digits; 0x10 is 10G) and the SNIA speed bit (HBA_PORTSPEED)
// each stands for: the one table behind the SNIA port attributes, which the
// tools read too, so that they name a port's speed as the SNIA library
// reports it. A code not listed is HBA_PORTSPEED_UNKNOWN (0).
#pragma once

#include <array>
#include <cstdint>

namespace bk {

struct SpeedCode {
    std::uint32_t driver_code;
    std::uint32_t snia_bit;
};

inline constexpr std::array<SpeedCode, 8> kSpeedCodes{{
    {1, 0x01},    // 1G
    {2, 0x02},    // 2G
    {4, 0x08},    // 4G
    {8, 0x10},    // 8G
    {16, 0x04},   // 10G
    {22, 0x20},   // 16G
    {50, 0x40},   // 32G
    {100, 0x80},  // 64G
}};

constexpr std::uint32_t snia_speed_bit(std::uint32_t driver_code) {
    for (const SpeedCode& c : kSpeedCodes)
        if (c.driver_code == driver_code) return c.snia_bit;
    return 0;
}

}  // namespace bk
