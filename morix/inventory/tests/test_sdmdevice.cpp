// The device lists over the simulated host, the early set-up, the
// mezzanine classification and the failover calls.
#include "morix/coreinit.h"
#include "morix/discovery.h"
#include "morix/corestruc.h"
#include "morix/bkfoapi.h"
#include "ossimpl_internal.h"
#include "morix/rebuild.h"
#include "morix/sdmdevice.h"
#include "seams.h"
#include "morix/tuvoprefs.h"

#include "brenik/paths.h"
#include "brenik/testing/child.h"

#include "bksdm/sd_api.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Replaces the host facts with release 7.0.3, so the result does not depend on the machine running
// the test. It has to be called before the devices are built.
void pin_vmware_release() {
    morix::seams::set_host_facts_source([] {
        return std::optional<morix::seams::HostFacts>(morix::seams::HostFacts{"Linux", "h", "7.0.3", "x86_64"});
    });
}

// Under the VMware driver every port is listed, its NPIV port too.
TEST(DeviceLists, BuiltFromEveryOpenablePort) {
    // The lists are global to the process, so the test builds them in a child. Each failed step
    // returns a number of its own, and the exit code tells which check stopped the run.
    const auto result = brenik::testing::run_in_child([] {
        pin_vmware_release();
        if (TUVOReinitializeDevices() != 0) return 14;
        const SDMDeviceList* core = GetDeviceList();
        const SDMDeviceList* tool = GetMyDeviceList();
        // The two lists must be separate objects, as they are sorted differently and freed
        // separately.
        if (core == nullptr || tool == nullptr || core == tool) return 1;
        if (core->Count == 0 || core->Count != tool->Count) return 2;
        std::uint32_t n = 0;
        const SDMDevice* last = nullptr;
        // The step runs from left to right: last takes the current entry before d moves on. At the
        // head last is null, so the first Prev must be null, and after the loop it must equal
        // Tail.
        for (const SDMDevice* d = core->Head; d != nullptr; last = d, d = d->Next, ++n) {
            if (d->DeviceNumber != n) return 3;  // instance order
            if (d->Prev != last) return 4;
            CHIPPROPERTY chip{};
            // Asks the library again through the stored handle. This shows both that the handle is
            // usable and that the properties kept in the list are those of the same device.
            if (SDGetHbaDeviceChipProperty(d->DeviceHandle, &chip) != 0) return 5;
            if (chip.DeviceID != d->DeviceChipProperty.DeviceID) return 6;
            DEVICEPORTPROPERTY port{};
            if (SDGetHbaDevicePortProperty(d->DeviceHandle, 0, &port) != 0) return 7;
            if (std::memcmp(port.WWN, d->DevicePortProperty.WWN, 8) != 0) return 8;
        }
        if (n != core->Count || last != core->Tail) return 9;
        // No instance past the list opens.
        int handle = -1;
        // Instances run from 0 to Count - 1, so Count is the first number that must not open.
        if (SDOpenDevice(core->Count, &handle) != SD_ERR_DEVICE_NOT_FOUND) return 10;
        n = 0;
        std::string previous;
        for (const SDMDevice* d = tool->Head; d != nullptr; d = d->Next, ++n) {
            char serial[32] = {};
            GetSerialNo(d, serial);
            // The tool list is in ascending order of serial number. Equal neighbours are allowed,
            // because the ports of one adapter can share a serial number.
            if (n > 0 && previous > serial) return 11;
            previous = serial;
        }
        if (n != tool->Count) return 12;
        // Asking for the lists again returns the same objects; a getter does not rebuild them.
        if (GetDeviceList() != core || GetMyDeviceList() != tool) return 13;
        return 0;
    });
    EXPECT_EQ(result.exit_code, 0) << result.stdout_text << result.stderr_text;
}

TEST(DeviceLists, RebuildAndFree) {
    const auto result = brenik::testing::run_in_child([] {
        if (TUVOReinitializeDevices() != 0) return 1;
        // The counts are copied as numbers, because the second build may replace the entries
        // behind the pointers.
        const std::uint32_t count = GetDeviceList()->Count;
        const std::uint32_t listed = GetMyDeviceList()->Count;
        if (count == 0 || listed == 0) return 2;
        if (TUVOReinitializeDevices() != 0) return 3;
        // Unchanged counts show that a rebuild replaces the entries. If it appended to the old
        // lists, the counts would double.
        if (GetDeviceList()->Count != count || GetMyDeviceList()->Count != listed) return 4;
        // The tool list and its entries go; the core list stays.
        FreeMyDeviceList(1);
        const SDMDeviceList* tool = GetMyDeviceList();
        // The list object itself outlives the call and can still be read; it is only empty. The
        // adapter list is emptied along with it.
        if (tool->Head != nullptr || tool->Count != 0 || GetAdapterList()->Count != 0) return 5;
        return GetDeviceList()->Count == count ? 0 : 6;
    });
    EXPECT_EQ(result.exit_code, 0);
}

TEST(DeviceLists, DiscoveryFillsOnlyTheCoreList) {
    const auto result = brenik::testing::run_in_child([] {
        // Discovery's own list uses (the name pass walks the core list) start
        // no second discovery; the tool list waits for the rebuild.
        CHILD_CHECK(CoreInitializeDevices() == 0);
        const SDMDeviceList* core = GetDeviceList();
        CHILD_CHECK(core->Count > 0);
        CHILD_CHECK(GetMyDeviceList()->Count == 0);
        return 0;
    });
    EXPECT_EQ(result.exit_code, 0) << result.stderr_text;
    // A second discovery run would meet devices already in the core list, so this message must not
    // appear in the child's output.
    EXPECT_EQ(result.stdout_text.find("Duplicate device found"), std::string::npos) << result.stdout_text;
    EXPECT_NE(result.stdout_text.find("Found Brenik HBA - instance (0)"), std::string::npos);
}

// The build's adapter properties file beside the FC library supports the
// built-in host's adapters; without it none is.
TEST(DeviceLists, BuiltInHostHasASupportedAdapter) {
    for (const bool beside_the_library : {true, false}) {
        const auto result = brenik::testing::run_in_child([beside_the_library] {
            // The address of a library function leads to the path of the file that holds it, and
            // so to the folder where the build puts the properties file.
            Dl_info info{};
            CHILD_CHECK(::dladdr(reinterpret_cast<void*>(&SDGetVersion), &info) != 0 && info.dli_fname != nullptr);
            std::string dir = info.dli_fname;
            // The path is cut after its last slash, which is kept, and the other folder gets one
            // added: the installation folder is passed with a closing slash in both runs. It is
            // set before the devices are built.
            dir = beside_the_library ? dir.substr(0, dir.rfind('/') + 1) : brenik::paths::resolve("/tmp") + "/";
            CHILD_CHECK(TUVOSetInstallationDir(dir.c_str()) == 0);
            CHILD_CHECK(TUVOReinitializeDevices() == 0);
            return DetectSupportedAdapter() == (beside_the_library ? 1 : 0) ? 0 : 1;
        });
        EXPECT_EQ(result.exit_code, 0) << beside_the_library << result.stderr_text;
    }
}

TEST(DeviceLists, MezzanineClassification) {
    EXPECT_EQ(isYRM8GMezzHBA(nullptr), 0u);
    SDMDevice d;
    std::memset(&d, 0, sizeof d);
    d.DeviceChipProperty.SubSystemID = 0x0165;
    // For subsystem 0x0165 the answer is 1 under each of these three vendor ids, the zero id
    // included.
    for (std::uint16_t vendor : {0x0000, 0x1014, 0x1E6B}) {
        d.DeviceChipProperty.SubVendorID = vendor;
        EXPECT_EQ(isYRM8GMezzHBA(&d), 1u);
    }
    d.DeviceChipProperty.SubSystemID = 0x0175;
    // The vendor id is still 0x1E6B from the last round of the loop, so only the subsystem id
    // makes the difference between 1 and 7.
    EXPECT_EQ(isYRM8GMezzHBA(&d), 7u);
}

TEST(CoreInit, ConfigurationFileAndRefreshRequest) {
    const auto result = brenik::testing::run_in_child([] {
        // The folder must be set before CorePreInitialize(), which joins it with the file name. It
        // ends in a slash, as the expected "/etc/agent.properties" shows.
        std::snprintf(g_configurationPath, sizeof g_configurationPath, "%s", "/etc/");
        if (CorePreInitialize() != 0) return 1;
        if (std::string(CoreGetConfigFileName()) != "/etc/agent.properties") return 2;
        if (CoreGetPollingInterval() != 30) return 3;
        if (std::string(CoreGetEDiffConfigPath()) != "") return 4;
        if (OSSInitCriticalSection() != 0) return 10;
        // Only one refresh request can be pending: the first call returns 0, and a second one
        // before the request is cleared returns -1.
        if (CoreForceSingleRefresh() != 0 || CoreForceSingleRefresh() != -1) return 5;
        if (CoreDoSingleRefresh() != 1 || CoreClearSingleRefresh() != 0 || CoreDoSingleRefresh() != 0) return 6;
        CoreForceSingleRefresh();
        CorePreInitialize();  // clears the request
        // The result 0 proves that the request made two calls earlier is gone; had it still been
        // pending, this would be -1.
        if (CoreForceSingleRefresh() != 0) return 7;
        // Only the preference keys name the EDif folder: the IKE daemon's
        // usual folder is not probed.
        if (!brenik::paths::make_dirs(brenik::paths::resolve("/etc/swanctl/conf.d"), false)) return 8;
        CorePreInitialize();
        return std::string(CoreGetEDiffConfigPath()).empty() ? 0 : 9;
    });
    EXPECT_EQ(result.exit_code, 0);
}

TEST(Failover, CallsOverADriverWithoutFailover) {
    const auto result = brenik::testing::run_in_child([] {
        CoreInitializeDevices();
        const SDMDevice* d = GetDeviceList()->Head;
        if (d == nullptr) return 1;
        std::uint32_t capability = 0;
        if (ISDFoGetFoCapability(d->DeviceHandle, &capability) != 0 || capability != FO_CAPABILITY_NONE) return 2;
        // The library's handle check knows every handle.
        capability = 0;
        // 12345 was not returned by any open call here, yet the query succeeds and reports no
        // failover capability, just as for a real handle.
        if (ISDFoGetFoCapability(12345, &capability) != 0 || capability != FO_CAPABILITY_NONE) return 3;
        FoSysParams params{};
        // The 7 is a marker: a failed read must leave the caller's structure untouched.
        params.FailoverMode = 7;
        if (ISDFoGetSysParams(d->DeviceHandle, &params, 0) == 0 || params.FailoverMode != 7) return 4;
        if (ISDFoSetSysParams(d->DeviceHandle, &params, 0) == 0) return 5;
        FoDriverVersion version{};
        if (ISDFoGetFoDriverVersion(d->DeviceHandle, &version) == 0) return 6;
        char text[8];
        // Eight bytes are too few for the version text, so the call must report an error, but the
        // start of the text must still be in the buffer.
        if (ISDFoGetApiVersion(text, sizeof text) == 0 || text[0] == '\0') return 7;
        return 0;
    });
    EXPECT_EQ(result.exit_code, 0);
}

}  // namespace
