// After a rebuild every LUN's selection to be saved starts as its current
// selection, on every port of the tool device list.
#include "morix/rebuild.h"
#include "morix/sdmdevice.h"
#include "seams.h"
#include "morix/targets.h"

#include "bk_test_host.h"

#include <brenik/testing/clock.h>
#include <brenik/testing/gtest_child.h>
#include <brenik/timeseam.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// Every LUN of the tool device list's targets.
void for_each_lun(const std::function<void(SDMLun&)>& visit) {
    // The walk order is fixed by the lists, so two walks number the LUNs alike; the test below
    // counts on that.
    for (SDMDevice* device = GetMyDeviceList()->Head; device != nullptr; device = device->Next)
        for (SDMTarget* target = device->DeviceTargetList.Head; target != nullptr; target = target->Next)
            for (SDMLun* lun = target->TargetLunList.Head; lun != nullptr; lun = lun->Next) visit(*lun);
}

TEST(CoreInitializeTargets, SavedSelectionStartsAsTheCurrentOne) {
    for (const char* release : {"7.0.3", "5.1.0"}) {
        SCOPED_TRACE(release);
        // Each release runs in a child process, so the virtual clock, host facts and device list
        // of one run cannot reach the next.
        brenik::testing::expect_in_child([release] {
            brenik::timeseam::enable_virtual();
            // Set before the devices are initialized, so that the initialization already sees this
            // release.
            morix::seams::set_host_facts_source([release = std::string(release)] {
                return morix::seams::HostFacts{"Linux", "host", release, "x86_64"};
            });
            bksim::reset_state();
            brenik::testing::seconds_with_clock([] { TUVOReinitializeDevices(); });

            int luns = 0;
            for_each_lun([&](SDMLun& lun) {
                // Gives neighbouring LUNs different values: LUN 0 gets 0x80, LUN 5 gets 0x85. The
                // pattern repeats after 128 LUNs.
                lun.LunData = static_cast<std::uint8_t>(0x80 | (luns & 0x7F));
                // The complement differs in every bit, 0x7A for 0x85, so a LUN that
                // CoreInitializeTargets missed would show.
                lun.LunNewData = static_cast<std::uint8_t>(~lun.LunData);
                ++luns;
            });
            // Without LUNs the checks below would pass without testing anything.
            ASSERT_GT(luns, 8) << "the built-in host's targets have LUNs";
            CoreInitializeTargets();
            int index = 0;
            for_each_lun([&](SDMLun& lun) {
                // Recomputes the value from the position, which also proves that LunNewData took
                // LunData's value and not the reverse.
                EXPECT_EQ(lun.LunNewData, 0x80 | (index & 0x7F)) << "LUN " << lun.LunID;
                EXPECT_EQ(lun.LunData, lun.LunNewData);
                ++index;
            });
        });
    }
}

}  // namespace
