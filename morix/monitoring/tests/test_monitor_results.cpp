// The statistics and on-chip temperature results that live for the process
// are freed with the device list and left empty.
#include "coreutil_internal.h"
#include "morix/hba.h"

#include <gtest/gtest.h>

namespace {

TEST(MonitorResults, FreedAndLeftEmpty) {
    for (const bool held : {false, true}) {
        SCOPED_TRACE(held);
        if (held) {
            gGetStatDataStatNewEntry = static_cast<HBAStatisticsResult*>(CoreZMalloc(sizeof(HBAStatisticsResult)));
            gHBAOnChipThermalTemperature =
                static_cast<OnChipTemperatureRecord*>(CoreZMalloc(sizeof(OnChipTemperatureRecord)));
            ASSERT_NE(gGetStatDataStatNewEntry, nullptr);
            ASSERT_NE(gHBAOnChipThermalTemperature, nullptr);
        }
        FreeHBAStatisticList();
        FreeHBABoardTempList();
        EXPECT_EQ(gGetStatDataStatNewEntry, nullptr);
        EXPECT_EQ(gHBAOnChipThermalTemperature, nullptr);
    }
}

}  // namespace
