// QoS line rates and bandwidth shares expressed as rates.
#include "morix/qos.h"

#include <gtest/gtest.h>

namespace {

TEST(QosLineRate, EveryListedSpeedAndOthers) {
    struct Case {
        std::uint32_t speed;
        float rate;
    };
    const Case cases[] = {
        {1, 1.0625f},  {2, 2.125f},  {4, 4.25f},   {8, 8.5f},      {10, 10.52f},
        {16, 14.025f}, {20, 21.04f}, {32, 28.05f}, {64, 57.8f},    {128, 112.2f},
        {256, 231.2f}, {0, 21.04f},  {12, 21.04f}, {0x16, 21.04f}, {0xFFFFFFFF, 21.04f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.speed);
        EXPECT_FLOAT_EQ(GetQoSMaxLineRate(c.speed), c.rate);
    }
}

TEST(QosPercentageToSpeed, ShareOfTheLineRate) {
    struct Case {
        std::uint16_t percent;
        std::uint32_t speed;
        float rate;
    };
    const Case cases[] = {
        {5, 8, 0.4352f},     // 0.425 is below 1: × 1024 / 1000
        {10, 8, 0.8704f},    // 0.85 × 1.024
        {47, 2, 1.022720f},  // 0.99875 scaled once, even though the result is above 1
        {12, 8, 1.02f},      // 1.02: not scaled
        {25, 32, 7.0125f},  {100, 16, 14.025f},       {50, 12, 10.52f},  // the rate of an unlisted speed
        {0, 8, 0.0f},       {65535, 256, 151516.92f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.percent << "% of " << c.speed);
        EXPECT_FLOAT_EQ(PercentageToSpeed(c.percent, c.speed), c.rate);
    }
}

}  // namespace
