// QoS bandwidth of virtual ports: line rates and bandwidth shares as rates.
#include "morix/qos.h"

#include "morix/logmessage.h"

#include <cstdint>

namespace {

struct LineRate {
    uint32_t port_speed;  // Gb/s
    float rate;           // Gb/s available to QoS shares
};

constexpr LineRate kLineRates[] = {
    {1, 1.0625f}, {2, 2.125f},  {4, 4.25f},  {8, 8.5f},    {10, 10.52f},  {16, 14.025f},
    {20, 21.04f}, {32, 28.05f}, {64, 57.8f}, {128, 112.2f}, {256, 231.2f},
};
constexpr float kUnlistedLineRate = 21.04f;

}  // namespace

extern "C" {

float GetQoSMaxLineRate(uint32_t portSpeed) {
    for (const LineRate& entry : kLineRates)
        if (entry.port_speed == portSpeed) return entry.rate;
    return kUnlistedLineRate;
}

float PercentageToSpeed(uint16_t percent, uint32_t portSpeed) {
    float rate = static_cast<float>(percent) * GetQoSMaxLineRate(portSpeed) / 100.0f;
    // A share below 1 Gb/s is scaled from a decimal to a binary thousand.
    if (rate < 1.0f) rate = rate * 1024.0f / 1000.0f;
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "PercentageToSpeed: %u%% of %u Gb/s = %f Gb/s", percent, portSpeed,
                   static_cast<double>(rate));
    return rate;
}

}  // extern "C"
