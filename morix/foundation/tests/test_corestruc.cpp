// Core settings without an agent preference file, single-user mode, the
// per-target keys, alarm forwarding, host information and the failover
// statistics switch over the simulated host.
#include "morix/api_services.h"
#include "morix/coreinit.h"
#include "morix/corestruc.h"
#include "morix/discovery.h"
#include "morix/bkfoapi.h"
#include "morix/sdmdevice.h"
#include "seams.h"

#include "brenik/files.h"
#include "brenik/paths.h"

#include "brenik/testing/child.h"

#include "bksdm/sd_api.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Each check in the child has a return number of its own, so a failing exit code names the check
// that broke; 0 means all of them held.
TEST(CoreSettings, ReadersKeepTheirDefaultsWithoutAFile) {
    const auto result = brenik::testing::run_in_child([] {
        CorePreInitialize();
        // 77 is planted to show that a failed load does not just leave the old interval: the load
        // returns -1 and the getter then gives 30.
        g_corePollingInterval = 77;
        if (CoreLoadPollingInterval() != -1 || CoreGetPollingInterval() != 30) return 1;
        g_coreFabricScanningEnable = 1;
        if (CoreLoadFabricScanning() != -1 || CoreGetFabricScanning() != 1) return 2;
        CoreSetQuietMode(1);
        if (CoreLoadQuietMode() != -1 || CoreGetQuietMode() != 1) return 3;
        // A failed read clears this flag from 1 to 0, whereas quiet mode above keeps its 1.
        // Secured flash update therefore never stays on from an earlier value when the file cannot
        // be read.
        g_SecuredFlashUpdateEnable = 1;
        if (CoreGetFlashUpdateConfig() != -1 || g_SecuredFlashUpdateEnable != 0) return 4;
        if (CoreValidateConfigurationPassword("") != -1) return 5;
        if (CoreUpdateConfigurationPassword("secret") != -1) return 6;
        // A set that cannot be stored must not take effect in memory either, so the interval is
        // still 30 and not 5.
        if (CoreSetPollingInterval(5) != -1 || CoreGetPollingInterval() != 30) return 7;
        // 42 is a marker: a failed lookup returns -1 and leaves the caller's variable alone, so
        // callers must look at the return value before the state.
        int state = 42;
        if (CoreGetTargetBeaconState("node.agent.target.beacon.1.00", &state) != -1 || state != 42) return 8;
        if (CoreSetTargetBeaconState("node.agent.target.beacon.1.00", 1) != -1) return 9;
        int value = 42;
        if (CoreGetiiDMAValue("node.agent.iidma.00.00", &value) != -1) return 10;
        if (CoreSetiiDMAValue("node.agent.iidma.00.00", 3) != -1) return 11;
        return 0;
    });
    EXPECT_EQ(result.exit_code, 0) << result.stdout_text << result.stderr_text;
}

TEST(CoreSettings, QuietModeSetterReturnsTheValue) {
    const auto result = brenik::testing::run_in_child([] {
        // The setter returns the value it was given, not a status, so 0 here means "now off" and
        // not "success".
        if (CoreSetQuietMode(1) != 1 || CoreGetQuietMode() != 1) return 1;
        return CoreSetQuietMode(0) == 0 && CoreGetQuietMode() == 0 ? 0 : 2;
    });
    EXPECT_EQ(result.exit_code, 0);
}

TEST(CoreSettings, SingleUserModeDefersAChangeToOneRefresh) {
    const auto result = brenik::testing::run_in_child([] {
        CorePreInitialize();
        // Entering and leaving the mode without a change must leave no refresh request behind; the
        // next check depends on that.
        if (CoreBeginSingleUserMode() != 0 || CoreInSingleUserMode() != 1) return 1;
        if (CoreEndSingleUserMode() != 0 || CoreInSingleUserMode() != 0) return 2;
        if (CoreForceSingleRefresh() != 0) return 3;  // no change came: nothing was requested
        // The successful call above has itself placed a request. Without this clear, the -1
        // expected further down could come from that old request and would prove nothing about the
        // end of the mode.
        CoreClearSingleRefresh();
        CoreBeginSingleUserMode();
        // The change is flagged by hand while the mode is on. Ending the mode must use it up, back
        // to 0, and place the one refresh request, so a later forced refresh gets -1.
        g_configChange = 1;
        CoreEndSingleUserMode();
        if (g_configChange != 0) return 4;
        if (CoreForceSingleRefresh() != -1) return 5;  // already requested by the end of the mode
        return 0;
    });
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_TRUE(contains(result.stdout_text,
                         "CoreEndSingleUserMode: Out of single user mode mode - Notifying clients of change"));
}

TEST(CoreSettings, PerTargetKeys) {
    char buffer[CORE_KEY_BUFFER_SIZE];
    // Every byte becomes two lowercase hex digits with leading zeros kept, so 0x00 gives "00" and
    // the eight bytes always give 16 digits.
    const std::uint8_t wwpn[8] = {0x21, 0x00, 0x00, 0xaa, 0xbb, 0xcc, 0xdd, 0x01};
    EXPECT_EQ(CoreBuildTargetBeaconKey(buffer, 1, wwpn), 0);
    EXPECT_STREQ(buffer, "node.agent.target.beacon.1.210000aabbccdd01");
    // The largest 32-bit instance must print as unsigned; a signed format would put -1 into the
    // key.
    EXPECT_EQ(CoreBuildTargetBeaconKey(buffer, 4294967295u, wwpn), 0);
    EXPECT_STREQ(buffer, "node.agent.target.beacon.4294967295.210000aabbccdd01");
    const std::uint8_t other[8] = {0x20, 0x00, 0x00, 0x1e, 0x6b, 0x00, 0x00, 0xff};
    // The order of the two names matters: the first argument comes first in the key, so swapping
    // them would address a different setting.
    EXPECT_EQ(CoreBuildiiDMAKey(buffer, wwpn, other), 0);
    EXPECT_STREQ(buffer, "node.agent.iidma.210000aabbccdd01.2000001e6b0000ff");
}

// A test can put an agent preference file in place through the opener seam;
// once the opener goes, reads fall back to their defaults again.
TEST(CoreSettings, PreferenceOpenerServesTheBeaconKeys) {
    const auto result = brenik::testing::run_in_child([] {
        const std::string path = brenik::paths::resolve("/tmp/agent.properties");
        if (!brenik::files::write_atomic(path, std::string_view("node.agent.target.beacon.3.210000aabbccdd01=1\n")))
            return 1;
        std::vector<std::string> opened;
        // The opener notes the requested name but always opens the test's own file. It holds
        // references to locals, so it must not be called after this child function ends.
        morix::seams::set_preference_opener([&](const char* name) {
            opened.emplace_back(name);
            return std::fopen(path.c_str(), "r+");
        });
        int state = 0;
        if (CoreGetTargetBeaconState("node.agent.target.beacon.3.210000aabbccdd01", &state) != 0 || state != 1)
            return 2;
        // The file opens but lacks this key: the call succeeds and overwrites the 7 with the
        // default 0. Without a file the same call returns -1 and writes nothing, as the last check
        // shows.
        state = 7;
        if (CoreGetTargetBeaconState("node.agent.target.beacon.4.210000aabbccdd01", &state) != 0 || state != 0)
            return 3;
        // Two lookups must mean two opens, so nothing is cached between calls and an edited file
        // takes effect at the next read.
        if (opened.size() != 2) return 4;
        morix::seams::set_preference_opener({});
        state = 5;
        if (CoreGetTargetBeaconState("node.agent.target.beacon.3.210000aabbccdd01", &state) != -1 || state != 5)
            return 5;
        return 0;
    });
    EXPECT_EQ(result.exit_code, 0) << result.stdout_text << result.stderr_text;
}

struct Alarm {
    int slot;
    std::uint32_t instance, kind, status;
    std::int64_t extra;
};
// Global because the callback table holds plain function pointers, which cannot carry captured
// state. The test fills it inside a child only.
std::vector<Alarm> g_alarms;
// The callback arguments do not include the slot, so each instance of the template has its slot
// number compiled in and records it.
template <int Slot>
void record_alarm(std::uint32_t instance, std::uint32_t kind, std::uint32_t status, std::int64_t extra) {
    g_alarms.push_back({Slot, instance, kind, status, extra});
}

TEST(CoreSettings, AlarmsReachEveryCallbackInSlotOrder) {
    const auto result = brenik::testing::run_in_child([] {
        // The slots are filled in the order 7, 2, 31 on purpose: the expected order 2, 7, 31 can
        // then come only from walking the table, not from the order of registration.
        gAlarmCallbacks[7] = &record_alarm<7>;
        gAlarmCallbacks[2] = &record_alarm<2>;
        gAlarmCallbacks[31] = &record_alarm<31>;
        // The values test the width of the arguments: a status with all 32 bits set and a negative
        // 64-bit extra must arrive unchanged in each callback.
        if (CoreGenerateHostNotificationAlarm(3, 0x10, 0xFFFFFFFFu, -5) != 0) return 1;
        if (g_alarms.size() != 3) return 2;
        const int order[] = {2, 7, 31};
        for (std::size_t i = 0; i < 3; ++i) {
            const Alarm& a = g_alarms[i];
            if (a.slot != order[i] || a.instance != 3 || a.kind != 0x10 || a.status != 0xFFFFFFFFu || a.extra != -5)
                return 3;
        }
        return 0;
    });
    EXPECT_EQ(result.exit_code, 0);
}

TEST(CoreSettings, HostInformationOverTheSimulatedHost) {
    const auto result = brenik::testing::run_in_child([] {
        CoreInitializeDevices();
        if (GetHostInformation(nullptr) != -1 || DeleteHostInformation(nullptr) != -1) return 1;
        // A new record starts with Valid at 0, and only a successful GetHostInformation turns it
        // to 1, so the other fields mean nothing before that.
        HostInformation* record = CreateNewHostInformation();
        if (record == nullptr || record->Valid != 0) return 2;
        if (GetHostInformation(record) != 0 || record->Valid != 1) return 3;
        char version[64] = {};
        SDGetVersion(version, sizeof version);
        // The check for a non-empty version matters: two empty strings would compare equal and
        // hide a version that was never filled in.
        if (std::strcmp(record->ApiVersion, version) != 0 || version[0] == '\0') return 4;
        if (GetDeviceList()->Head == nullptr) return 5;
        // The driver offers no failover: capability "none".
        if (record->FoCapability != FO_CAPABILITY_NONE) return 6;
        char fo_version[64] = {};
        ISDFoGetApiVersion(fo_version, sizeof fo_version);
        if (std::strcmp(record->FoApiVersion, fo_version) != 0) return 7;
        if (std::strcmp(record->FoApiVersion, "3.0.1 build9") != 0) return 9;
        return DeleteHostInformation(record) == 0 ? 0 : 8;
    });
    EXPECT_EQ(result.exit_code, 0) << result.stdout_text << result.stderr_text;
}

TEST(CoreSettings, FailoverStatisticsNeedAFailoverPort) {
    const auto result = brenik::testing::run_in_child([] {
        CoreInitializeDevices();
        SDMDevice* first = GetDeviceList()->Head;
        if (first == nullptr) return 1;
        // With the flags of the first device cleared there is no port to ask, and both calls must
        // fail.
        first->DeviceFlags = 0;
        if (CoreFOStartStatistics() != -1 || CoreFOStopStatistics() != -1) return 2;
        // A failover-flagged port whose driver has no failover control call:
        // the query fails and nothing is written.
        first->DeviceFlags = SDM_FLAG_LUN_FAILOVER;
        if (CoreFOStartStatistics() != -1) return 3;
        first->DeviceFlags = SDM_FLAG_TARGET_FAILOVER;
        return CoreFOStopStatistics() == -1 ? 0 : 4;
    });
    EXPECT_EQ(result.exit_code, 0);
    // The return value is -1 both with and without a flagged port. Only this message shows that
    // the flagged port was really asked and that the driver refused the query.
    EXPECT_TRUE(
        contains(result.stdout_text, "Info: ISDFoGetSysParams: Unable to query system paramters (0x20000066) ("))
        << result.stdout_text;
}

}  // namespace
