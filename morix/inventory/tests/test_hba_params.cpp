// HBA parameters: the record read from a port's NVRAM over the simulated
// host, the console display by adapter family and chip type, the command
// displays over the tool device list, and the user-parameter lookup.
#include "hbaparams_internal.h"

#include "morix/nvramparamtable.h"
#include "morix/optionstate.h"
#include "morix/print.h"
#include "morix/rebuild.h"
#include "seams.h"
#include "xml_report_internal.h"

#include "bksdm/sd_nvram.h"
#include "brenik/timeseam.h"

#include "bk_test_host.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

using bktest::json;
using brenik::testing::run_in_child;

// Exercises the reading of HBA parameters, their display and the display commands against two
// simulated ports. The lower tests build a device record by hand, let GetHBAParamsInfo fill a
// parameter record from the port's NVRAM, or pass a hand-filled one to PrintHBAParamsInfo. The
// command tests go through the tool's own device list inside a child process, because they switch
// global output modes. Printed text reaches the checks through a capture hook that appends to
// shared vectors, so the hook must be installed first and old lines cleared before counting. The
// last tests look up requested values in a global table that the fixture saves and restores.
constexpr std::uint32_t kHostE = 1;  // 0x2532: NVRAM by the driver's NVRAM callback
constexpr std::uint32_t kHostQ = 2;  // 0x2261: NVRAM in a flash region
// Callback numbers handed to the simulator when a read has to fail. The flash read goes with
// kHostQ and the NVRAM read with kHostE; failing the other callback of a port would not hit its
// read path.
constexpr std::uint64_t kCbReadFlash = 21;
constexpr std::uint64_t kCbReadNvram = 23;
// Four 0xEE bytes, the same fill that sentinel_record() uses. A 32-bit field still equal to this
// was not written by the call under test.
constexpr std::uint32_t kSentinel = 0xEEEEEEEEu;

// Two adapters with one port apiece. with_tool_list() expects a device count of exactly 2, so
// adding a port here means changing that check as well.
json params_host() {
    using namespace bktest;
    return host(
        json::array({adapter("SE", 0x2532, json::array({function(0x41, 0, 0, json::array({phys_port(kHostE)}))})),
                     adapter("SQ", 0x2261, json::array({function(0x42, 0, 0, json::array({phys_port(kHostQ)}))}))}));
}

// One entry per hook call, with the trailing newline kept. A line that the code printed in several
// pieces would become several entries and would not match printed().
std::vector<std::string> g_lines;
std::vector<std::string> g_prompts;  // what went to the diagnostics sink
// Sorts text by sink: the print sink fills g_lines and any other sink fills g_prompts. The tests
// clear g_lines between steps, while g_prompts keeps growing.
void capture(int sink, const char* text) { (sink == ZEFX_SINK_PRINT ? g_lines : g_prompts).emplace_back(text); }
// Matches a whole line, newline included, so trailing text or different padding before the colon
// makes it fail. Use count_starting() when only the label matters.
bool printed(const std::string& line) {
    return std::find(g_lines.begin(), g_lines.end(), line + "\n") != g_lines.end();
}
// Counts since the last clear of g_lines, not since the last display call, so two displays in a
// row add up.
int count_starting(const std::string& prefix) {
    return static_cast<int>(
        std::count_if(g_lines.begin(), g_lines.end(), [&](const std::string& l) { return l.starts_with(prefix); }));
}

using Settings = std::vector<std::pair<EnumNVRAMVar, std::uint32_t>>;

// Changes parameters of the port's stored NVRAM image.
bool store_nvram(int handle, const Settings& settings) {
    // Read, change, write back: the full image is fetched first so that parameters not named in
    // the settings keep their stored values.
    std::array<std::uint8_t, 512> image{};
    if (SDGetNVRam(handle, 0, 1, image.data(), 512) != SD_ERR_NONE) return false;
    // Edits the local image only. A rejected parameter returns before the write, so the port's
    // NVRAM is left as it was, not half changed.
    for (const auto& [parameter, value] : settings)
        if (SDSetVariableValue(handle, image.data(), parameter, value) != SD_ERR_NONE) return false;
    return SDUpdateNVRam(handle, 0, 0, image.data(), 512) == SD_ERR_NONE;
}

// Opens the simulated host for each test and supplies the two kinds of starting record: a zeroed
// device and a parameter record full of sentinel bytes.
class HbaParamsTest : public bktest::OpenHostTest {
protected:
    void SetUp() override { open_host(params_host(), 2); }

    // A hand-built record of a port with these PCI ids on the live handle
    // of the simulated port `host_no`.
    SDMDevice record(std::uint32_t host_no, std::uint16_t device_id, std::uint16_t sub_vendor = 0x1E6B,
                     std::uint16_t sub_system = 0x0001) const {
        SDMDevice d;
        // Zeroes everything, including both NVRAM copies inside the record. Tests rely on this to
        // tell which copy a read has filled.
        std::memset(&d, 0, sizeof d);
        // The handle decides which port's NVRAM is read, while the ids set below decide how the
        // chip is classified. The two are independent, so one simulated port can stand in for many
        // chip types.
        d.DeviceHandle = ports_->by_host(host_no);
        d.DeviceNumber = host_no;
        d.DeviceChipProperty.DeviceID = device_id;
        d.DeviceChipProperty.SubVendorID = sub_vendor;
        d.DeviceChipProperty.SubSystemID = sub_system;
        // An ordinary port for the display; the virtual port test sets 3 here and gets an extra
        // line.
        d.DeviceNodeProperty.InterfaceType = 1;
        // Copies seven characters without a terminator; the zero fill above supplies it.
        std::memcpy(d.DeviceNodeProperty.Model, "BK-TEST", 7);
        return d;
    }
    // Starts with no field at zero, so a field that was skipped can be told from one that was read
    // as 0.
    static HBAParamsInfo sentinel_record() {
        HBAParamsInfo r;
        std::memset(&r, 0xEE, sizeof r);
        return r;
    }
};

TEST_F(HbaParamsTest, FieldsComeFromTheChosenCopy) {
    // The values go into the simulated port, not into the device record, so they can reach the
    // result only through a real read.
    ASSERT_TRUE(store_nvram(ports_->by_host(kHostQ), {{NVRAMVarFramePayloadSize, 2048},
                                                      {NVRAMVarExecutionThrottle, 300},
                                                      {NVRAMVarResetDelay, 7},
                                                      {NVRAMVarPortDownRetryCount, 45},
                                                      {NVRAMVarMaximumLUNsPerTarget, 128},
                                                      {NVRAMVarBootLUNNumber, 0x1234},
                                                      {NVRAMVarAlt2BootLUNNumber, 0x0102},
                                                      {NVRAMVarMinSpeed, 0x16},
                                                      {NVRAMVarEnableVirtualLane, 1},
                                                      {NVRAMVarNVMeEnableBit, 1}}));
    // Selector 0 reads into DeviceInitialNVRAM and selector 1 into DeviceCurrentNVRAM. The parsed
    // fields must be the same either way, since both read the same stored image.
    for (const std::uint32_t selector : {0u, 1u}) {
        SCOPED_TRACE(selector);
        SDMDevice d = record(kHostQ, 0x2261);
        HBAParamsInfo r = sentinel_record();
        ASSERT_EQ(GetHBAParamsInfo(&d, &r, nullptr, selector), 0u);
        EXPECT_EQ(r.FrameSize, 2048u);
        EXPECT_EQ(r.ExecutionThrottle, 300u);
        EXPECT_EQ(r.ResetDelay, 7u);
        EXPECT_EQ(r.PortDownRetryCount, 45u);
        EXPECT_EQ(r.MaxLunsPerTarget, 128u);
        EXPECT_EQ(r.BootLunNumber, 0x1234);
        EXPECT_EQ(r.AltBootLunNumber2, 0x0102);
        EXPECT_EQ(r.MinSpeed, 0x16u);
        EXPECT_EQ(r.EnableVirtualLane, 1);
        EXPECT_EQ(r.NVMeEnable, 1);
        // Fields of no parameter keep the caller's bytes.
        EXPECT_EQ(r.LinkDownError, kSentinel);
        EXPECT_EQ(r.HbaBind, kSentinel);
        // A 16-bit field, so the untouched pattern is two 0xEE bytes instead of kSentinel.
        EXPECT_EQ(r.BootTargetId, 0xEEEE);
        const std::uint8_t* chosen = selector == 0 ? d.DeviceInitialNVRAM : d.DeviceCurrentNVRAM;
        const std::uint8_t* other = selector == 0 ? d.DeviceCurrentNVRAM : d.DeviceInitialNVRAM;
        // Looks the parameter up again in the copy itself, which proves the raw image was left in
        // the device record and not just parsed. The const_cast is there because the lookup takes
        // a non-const pointer.
        EXPECT_EQ(SDGetVariableValue(d.DeviceHandle, const_cast<std::uint8_t*>(chosen), NVRAMVarResetDelay), 7u);
        // Still the zeros from record(): a read for one selector must not touch the other copy.
        EXPECT_TRUE(std::all_of(other, other + 512, [](std::uint8_t b) { return b == 0; }));
    }
}

TEST_F(HbaParamsTest, LinkDownTimeoutAbove255ReadsAsZero) {
    // The limit is inclusive: 255 is kept and 256 becomes 0. The 300 case shows that this is not
    // truncation to a byte, which would give 300 - 256 = 44.
    for (const auto& [stored, expected] : {std::pair{300u, 0u}, std::pair{255u, 255u}, std::pair{256u, 0u}}) {
        SCOPED_TRACE(stored);
        ASSERT_TRUE(store_nvram(ports_->by_host(kHostQ), {{NVRAMVarLinkDownTimeout, stored}}));
        SDMDevice d = record(kHostQ, 0x2261);
        HBAParamsInfo r{};
        ASSERT_EQ(GetHBAParamsInfo(&d, &r, nullptr, 1), 0u);
        EXPECT_EQ(r.LinkDownTimeout, expected);
    }
}

// Which fields a chip type reads, and the values forced on some families.
TEST_F(HbaParamsTest, ChipTypeDecidesWhatIsReadAndForced) {
    // One set of stored values serves all cases below, so any difference between rows comes from
    // the chip type or subsystem ids.
    ASSERT_TRUE(store_nvram(ports_->by_host(kHostQ), {{NVRAMVarDataRate, 4},
                                                      {NVRAMVarInitConfigMode, 2},
                                                      {NVRAMVarTimerOperationMode, 6},
                                                      {NVRAMVarInterruptDelayTimer, 77},
                                                      {NVRAMVarRecvOutOfOrderDataBit, 1},
                                                      {NVRAMVarEnableDistanceSupport, 3},
                                                      {NVRAMVarPreferFCP, 1},
                                                      {NVRAMVarDisableScm, 1}}));
    constexpr std::uint32_t K = kSentinel;  // kept as the caller set it
    // Expected value of each field after the read: a stored value if the chip type reads it, a
    // forced value if the family overrides it, or K if the field is skipped.
    struct Case {
        const char* name;
        std::uint16_t device_id, sub_vendor, sub_system;
        std::uint32_t rate, connection, mode, delay, fc_confirm, out_of_order, distance, prefer, scm;
    };
    // Data rate is stored as 4 and connection as 2. Chips 0 and 1 skip the rate, mode and delay.
    // The converged chip forces rate 5 and connection 1; Merrow and chip 26 force rate 5 only.
    // Merrow shares device id 0x2261 with chip 25, so its subsystem ids alone make the difference.
    // Chip 26 reads the FCP preference but skips distance support.
    const Case cases[] = {
        {"chip 0", 0x2100, 0x1E6B, 1, K, 2, K, K, 0, K, K, K, K},
        {"chip 1", 0x2200, 0x1E6B, 1, K, 2, K, K, 0, K, K, K, K},
        {"chip 2", 0x2300, 0x1E6B, 1, 4, 2, 6, 77, 0, K, K, K, K},
        {"chip 7", 0x6322, 0x1E6B, 1, 4, 2, 6, 77, 0, K, K, K, K},
        {"chip 12", 0x2532, 0x1E6B, 1, 4, 2, 6, 77, K, 1, K, K, K},
        {"converged chip 15", 0x8001, 0x1E6B, 1, 5, 1, 6, 77, K, 1, K, K, K},
        {"chip 24", 0x2031, 0x1E6B, 1, 4, 2, 6, 77, K, 1, K, K, K},
        {"chip 25", 0x2261, 0x1E6B, 1, 4, 2, 6, 77, K, 1, 3, 1, 1},
        {"Merrow", 0x2261, 0x103C, 0x8002, 5, 2, 6, 77, K, 1, 3, 1, 1},
        {"chip 26", 0x8044, 0x1E6B, 1, 5, 2, 6, 77, K, 1, K, 1, 1},
        {"chip 27", 0x2281, 0x1E6B, 1, 4, 2, 6, 77, K, 1, 3, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SDMDevice d = record(kHostQ, c.device_id, c.sub_vendor, c.sub_system);
        HBAParamsInfo r = sentinel_record();
        ASSERT_EQ(GetHBAParamsInfo(&d, &r, nullptr, 1), 0u);
        EXPECT_EQ(r.DataRate, c.rate);
        EXPECT_EQ(r.ConnectionOption, c.connection);
        EXPECT_EQ(r.OperationMode, c.mode);
        EXPECT_EQ(r.InterruptDelayTimer, c.delay);
        // Forced to 0 on the four older chips in the table and left alone on the rest, which is
        // why the record must not start out as zero.
        EXPECT_EQ(r.EnableFCConfirm, c.fc_confirm);
        EXPECT_EQ(r.RecvOutOfOrderFrame, c.out_of_order);
        EXPECT_EQ(r.EnableDistanceSupport, c.distance);
        EXPECT_EQ(r.PreferFCP, c.prefer);
        EXPECT_EQ(r.DisableScm, c.scm);
    }
}

TEST_F(HbaParamsTest, ImageSizeFollowsTheChipType) {
    std::array<std::uint8_t, 512> stored{};
    // Reads the full 512 bytes directly as the reference for both sizes.
    ASSERT_EQ(SDGetNVRam(ports_->by_host(kHostE), 0, 1, stored.data(), 512), SD_ERR_NONE);
    // The handle is the same for both rows; only the device id changes the number of bytes
    // requested, 256 for 0x6322 and 512 for 0x2532.
    for (const auto& [device_id, size] : {std::pair<std::uint16_t, std::size_t>{0x6322, 256}, {0x2532, 512}}) {
        SCOPED_TRACE(size);
        SDMDevice d = record(kHostE, device_id);
        // Marks the destination so that bytes beyond the requested size can be recognised as
        // unwritten.
        std::memset(d.DeviceCurrentNVRAM, 0xAA, sizeof d.DeviceCurrentNVRAM);
        HBAParamsInfo r{};
        ASSERT_EQ(GetHBAParamsInfo(&d, &r, nullptr, 1), 0u);
        EXPECT_EQ(std::memcmp(d.DeviceCurrentNVRAM, stored.data(), size), 0);
        // For 256 this checks the upper half of the buffer. For 512 the range is empty and the
        // check holds trivially.
        EXPECT_TRUE(std::all_of(d.DeviceCurrentNVRAM + size, d.DeviceCurrentNVRAM + 512,
                                [](std::uint8_t b) { return b == 0xAA; }));
    }
}

TEST_F(HbaParamsTest, RefusalsReadNothing) {
    struct Case {
        const char* name;
        std::uint16_t device_id;
        std::uint32_t selector;
        std::uint32_t expected;
    };
    // The excluded chip is refused with a valid selector, and the bad selectors are refused on a
    // supported chip, so each row has a single reason to fail.
    const Case cases[] = {
        {"excluded 4 Gb chip", 0x2431, 1, 61},
        {"selector 2", 0x2261, 2, 0x20000064},
        {"selector 0xFFFFFFFF", 0x2261, 0xFFFFFFFF, 0x20000064},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SDMDevice d = record(kHostQ, c.device_id);
        // Snapshot of the whole device record, both NVRAM copies included, for the byte comparison
        // after the call.
        const SDMDevice before = d;
        HBAParamsInfo r = sentinel_record();
        std::uint32_t result = 0;
        // Collects the driver calls made while the lambda runs. An empty list shows that the
        // refusal came before any access to the port, not after a discarded read.
        const auto calls = bktest::journal_calls(0, [&] { result = GetHBAParamsInfo(&d, &r, nullptr, c.selector); });
        EXPECT_EQ(result, c.expected);
        EXPECT_TRUE(calls.empty());
        EXPECT_EQ(std::memcmp(&d, &before, sizeof d), 0);
        const HBAParamsInfo untouched = sentinel_record();
        EXPECT_EQ(std::memcmp(&r, &untouched, sizeof r), 0);
    }
    HBAParamsInfo r{};
    // A missing device has its own status, 8, the same number the display commands give for a port
    // they cannot find.
    EXPECT_EQ(GetHBAParamsInfo(nullptr, &r, nullptr, 1), 8u);
}

TEST_F(HbaParamsTest, FailedReadReturnsItsStatusAndKeepsTheRecord) {
    // Both read paths are covered, because a port served by the NVRAM callback and one served from
    // flash fail in different calls.
    for (const auto& [host, callback] : {std::pair{kHostE, kCbReadNvram}, std::pair{kHostQ, kCbReadFlash}}) {
        SCOPED_TRACE(callback);
        SDMDevice d = record(host, host == kHostE ? 0x2532 : 0x2261);
        std::array<std::uint8_t, 512> scratch{};
        bksim::inject_status(host, callback, 6);
        // Takes the expected status from a direct read under the same failure, so the test holds
        // no fixed number for how callback status 6 is translated.
        const SDStatusCode expected = SDGetNVRam(d.DeviceHandle, 0, 1, scratch.data(), 512);
        ASSERT_NE(expected, SD_ERR_NONE);
        // The direct read used up the first injection, so it has to be armed again for the call
        // under test.
        bksim::inject_status(host, callback, 6);
        HBAParamsInfo r = sentinel_record();
        EXPECT_EQ(GetHBAParamsInfo(&d, &r, nullptr, 1), expected);
        const HBAParamsInfo untouched = sentinel_record();
        // The parameter record must be byte for byte as before; fields are filled only once the
        // image has been read.
        EXPECT_EQ(std::memcmp(&r, &untouched, sizeof r), 0);
    }
}

// ---- console display --------------------------------------------------

class HbaParamsDisplayTest : public HbaParamsTest {
protected:
    // The host is opened before the hook goes in, so output from opening it is not captured.
    void SetUp() override {
        HbaParamsTest::SetUp();
        g_lines.clear();
        zefxSetCaptureHook(capture);
    }
    void TearDown() override {
        // The hook is global. Removing it before the host closes keeps later output out of the
        // vectors.
        zefxSetCaptureHook(nullptr);
        HbaParamsTest::TearDown();
    }
    // Clears first, so that the checks that follow see the lines of this one display.
    void show(SDMDevice& d, const HBAParamsInfo& r) {
        g_lines.clear();
        PrintHBAParamsInfo(&d, &r, 1);
    }
};

TEST_F(HbaParamsDisplayTest, FamiliesOverrideConnectionAndRate) {
    struct Case {
        const char* name;
        std::uint16_t device_id, sub_vendor, sub_system;
        const char* connection;
        const char* rate;  // null: no data-rate line
        const char* frame;
        bool hard_loop;
    };
    // The record holds connection 3, rate 4 and frame size 1024 in every row, so a different text
    // shows a family override. The low-cost chips, for example, print frame size 2048 and
    // connection 2. Rows with hard_loop false must not print the loop id.
    const Case cases[] = {
        {"low-cost first generation", 0x6312, 0x1E6B, 1, "2 - Loop Preferred, Otherwise Point-to-Point", "2 Gbps",
         "2048", false},
        {"low-cost second generation", 0x5422, 0x1E6B, 1, "2 - Loop Preferred, Otherwise Point-to-Point", "Auto",
         "2048", false},
        {"Galdrin", 0x2532, 0x0E11, 0x0103, "0 - Loop Only.", "8 Gbps", "1024", true},
        {"Tamsin", 0x8432, 0x1E6B, 0x010E, "1 - Point-to-Point Only", "4 Gbps", "1024", true},
        {"converged", 0x8001, 0x1E6B, 1, "1 - Point-to-Point Only", "8 Gbps", "1024", false},
        {"Merrow", 0x2261, 0x103C, 0x8002, "3 - Point-to-Point, Otherwise Loop", "16 Gbps", "1024", true},
        {"chip 1 stored values", 0x2200, 0x1E6B, 1, "3 - Point-to-Point, Otherwise Loop", nullptr, "1024", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SDMDevice d = record(kHostQ, c.device_id, c.sub_vendor, c.sub_system);
        HBAParamsInfo r{};
        r.ConnectionOption = 3;
        r.DataRate = 4;
        r.FrameSize = 1024;
        r.HardLoopId = 9;
        show(d, r);
        EXPECT_TRUE(printed(std::string("Connection Options             : ") + c.connection));
        if (c.rate != nullptr) {
            EXPECT_TRUE(printed(std::string("Data Rate                      : ") + c.rate));
        } else {
            // Chip 1 has no rate line at all, so the label itself must be missing, not merely its
            // value.
            EXPECT_EQ(count_starting("Data Rate"), 0);
        }
        EXPECT_TRUE(printed(std::string("Frame Size                     : ") + c.frame));
        // Compares two booleans, so the line is required in some rows and forbidden in others.
        EXPECT_EQ(printed("Hard Loop ID                   : 9"), c.hard_loop);
    }
}

TEST_F(HbaParamsDisplayTest, StoredCodesAsText) {
    struct Case {
        std::uint32_t connection, rate;
        std::uint16_t device_id;
        const char* connection_text;
        const char* rate_text;
    };
    // Chosen to include codes outside the known range: connection 7 prints the label with nothing
    // after it, while rate 9 prints "Unknown".
    const Case cases[] = {
        {0, 0, 0x2261, "0 - Loop Only.", "1 Gbps"},
        {1, 2, 0x2261, "1 - Point-to-Point Only", "Auto"},
        {7, 5, 0x2261, "", "16 Gbps"},
        {2, 6, 0x2261, "2 - Loop Preferred, Otherwise Point-to-Point", "32 Gbps"},
        {2, 7, 0x2281, "2 - Loop Preferred, Otherwise Point-to-Point", "64 Gbps"},
        {2, 9, 0x2281, "2 - Loop Preferred, Otherwise Point-to-Point", "Unknown"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate_text);
        SDMDevice d = record(kHostQ, c.device_id);
        HBAParamsInfo r{};
        r.ConnectionOption = c.connection;
        r.DataRate = c.rate;
        show(d, r);
        EXPECT_TRUE(printed(std::string("Connection Options             : ") + c.connection_text));
        EXPECT_TRUE(printed(std::string("Data Rate                      : ") + c.rate_text));
    }
}

TEST_F(HbaParamsDisplayTest, ChipTypeDecidesTheLines) {
    // The booleans say whether a line appears at all. The strings are for lines that are printed
    // for every chip and fall back to "N/A" where the feature does not apply.
    struct Case {
        std::uint16_t device_id;
        bool operation_mode, throttle, old_chip_lines;
        const char* long_range;
        const char* fabric_wwn;
        const char* prefer_fcp;
    };
    // The record is the same for all rows. On 0x2261 the distance support value 1 gives "5 Km",
    // while the other chips that support long range print "10 Km" from EnableLR alone. 0x8021 and
    // 0x8044 drop the operation mode, and 0x8031 drops the throttle.
    const Case cases[] = {
        {0x2300, true, true, true, "N/A", "N/A", "N/A"},
        {0x2532, true, true, false, "Enabled (10 Km)", "N/A", "N/A"},
        {0x8021, false, true, false, "N/A", "N/A", "N/A"},
        {0x8031, true, false, false, "Enabled (10 Km)", "N/A", "N/A"},
        {0x2031, true, true, false, "Enabled (10 Km)", "Disabled", "N/A"},
        {0x2261, true, true, false, "Enabled (5 Km)", "Disabled",
         "1- Login to FCP LUNs, ignore NVMe LUNs behind the same storage"},
        {0x8044, false, true, false, "Enabled (10 Km)", "Disabled",
         "1- Login to FCP LUNs, ignore NVMe LUNs behind the same storage"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device_id);
        SDMDevice d = record(kHostQ, c.device_id);
        HBAParamsInfo r{};
        r.OperationMode = 6;
        r.EnableLR = 1;
        r.EnableDistanceSupport = 1;
        r.EnableFabricAssignWWN = 0;
        r.PreferFCP = 1;
        show(d, r);
        EXPECT_EQ(printed("Operation Mode                 : 6 - Interrupt when Interrupt Delay Timer expires or no "
                          "active I/O"),
                  c.operation_mode);
        // The delay timer line comes and goes together with the operation mode line, so both
        // follow one flag.
        EXPECT_EQ(count_starting("Interrupt Delay Timer (100us)  : "), c.operation_mode ? 1 : 0);
        EXPECT_EQ(count_starting("Execution Throttle             : "), c.throttle ? 1 : 0);
        EXPECT_EQ(count_starting("Extended Error Logging         : "), c.old_chip_lines ? 1 : 0);
        EXPECT_EQ(count_starting("LIP Reset                      : "), c.old_chip_lines ? 1 : 0);
        EXPECT_TRUE(printed(std::string("LR Extended Credits            : ") + c.long_range));
        EXPECT_TRUE(printed(std::string("Fabric Assigned WWN            : ") + c.fabric_wwn));
        EXPECT_TRUE(printed(std::string("Prefer FCP Support             : ") + c.prefer_fcp));
        // Checks the label only, since this line is expected once for every chip in the table.
        EXPECT_EQ(count_starting("KPLM Support                   : "), 1);
    }
}

TEST_F(HbaParamsDisplayTest, SwitchTextsAndTheTapeLabel) {
    SDMDevice d = record(kHostQ, 0x2261);
    HBAParamsInfo r{};
    show(d, r);
    // The label changes with the state: it reads "FC Tape Support" when off and "Enable FC Tape
    // Support" when on. Text matching on the output has to allow for both.
    EXPECT_TRUE(printed("FC Tape Support                : Disabled"));
    EXPECT_TRUE(printed("Target Reset                   : Disabled"));
    EXPECT_TRUE(printed("LIP Full Login                 : Disabled"));
    EXPECT_TRUE(printed("Operation Mode                 : 0 - Interrupt for every I/O completion"));
    EXPECT_TRUE(printed("LR Extended Credits            : Disabled"));
    r.EnableFCTape = 1;
    r.EnableTargetReset = 1;
    r.EnableLipFullLogin = 1;
    r.LinkDownTimeout = 30;
    r.EnableFabricAssignWWN = 1;
    r.PreferFCP = 0;
    r.EnableLR = 1;
    // With long range on and distance support 0, chip 0x2261 prints "10 Km"; a distance value of 1
    // gave "5 Km" in the chip type test.
    r.EnableDistanceSupport = 0;
    show(d, r);
    EXPECT_TRUE(printed("Enable FC Tape Support         : Enabled"));
    EXPECT_TRUE(printed("Target Reset                   : Enabled"));
    EXPECT_TRUE(printed("LIP Full Login                 : Enabled"));
    EXPECT_TRUE(printed("Link Down Timeout (seconds)    : 30"));
    EXPECT_TRUE(printed("Fabric Assigned WWN            : Enabled"));
    EXPECT_TRUE(
        printed("Prefer FCP Support             : 0 - Login to NVMe LUNs, ignore FCP LUNs behind the same "
                "storage"));
    EXPECT_TRUE(printed("LR Extended Credits            : Enabled (10 Km)"));
    // Both fields know 0 and 1; 2 shows that another value prints "N/A" even on a chip that has
    // the feature.
    r.EnableFabricAssignWWN = 2;
    r.PreferFCP = 2;
    show(d, r);
    EXPECT_TRUE(printed("Fabric Assigned WWN            : N/A"));
    EXPECT_TRUE(printed("Prefer FCP Support             : N/A"));
}

TEST_F(HbaParamsDisplayTest, VirtualPortIsFlaggedAndStillShown) {
    SDMDevice d = record(kHostQ, 0x2261);
    // This value makes the display announce a virtual HBA. Despite the word "Ignored" in that
    // line, the parameters are still printed after it.
    d.DeviceNodeProperty.InterfaceType = 3;
    const std::uint8_t wwpn[8] = {0x21, 0, 0, 0x1e, 0x6b, 0, 0, 0x05};
    std::memcpy(d.DevicePortProperty.WWN, wwpn, 8);
    HBAParamsInfo r{};
    show(d, r);
    ASSERT_FALSE(g_lines.empty());
    EXPECT_EQ(g_lines.front(), "Ignored virtual HBA (21:00:00:1e:6b:00:00:05)!\n");
    EXPECT_EQ(count_starting("Connection Options"), 1);
    g_lines.clear();
    // A null device prints nothing, not even a header or an error line.
    PrintHBAParamsInfo(nullptr, &r, 1);
    EXPECT_TRUE(g_lines.empty());
}

// ---- the command displays over the tool device list ----------------------

// The tool list of the parameter host, in a child process with pinned host
// facts; `body` returns 0 when its checks hold.
int with_tool_list(const std::function<int()>& body) {
    // Must be set before the device list is built below, so that the child sees the same system
    // name and version on any machine.
    morix::seams::set_host_facts_source([] {
        return std::optional<morix::seams::HostFacts>(morix::seams::HostFacts{"Linux", "host", "5.1.0", "x86_64"});
    });
    brenik::timeseam::enable_virtual();
    // 90 and 91 become the child's exit code, which separates a failed setup from a failed check
    // in the body.
    if (TUVOReinitializeDevices() != 0) return 90;
    if (GetMyDeviceList()->Count != 2) return 91;
    g_lines.clear();
    // Installed after the list is built, so that the body's counts start without any setup output.
    zefxSetCaptureHook(capture);
    const int result = body();
    zefxSetCaptureHook(nullptr);
    return result;
}

// Finds a list entry by its WWPN, because the tool's own DeviceNumber need not equal the simulated
// host number. Host 2, for example, is 21:00:00:1e:6b:00:00:02. Returns null when the list has no
// such port; the entry belongs to the list.
SDMDevice* tool_port(std::uint32_t host_no) {
    const auto wwpn = bktest::wwn_bytes(0x21, host_no);
    for (SDMDevice* d = GetMyDeviceList()->Head; d != nullptr; d = d->Next)
        if (std::memcmp(d->DevicePortProperty.WWN, wwpn.data(), 8) == 0) return d;
    return nullptr;
}

class HbaParamsCommandTest : public ::testing::Test {
protected:
    // Leftover injections and simulator state are cleared before the description is loaded, so a
    // failure armed by an earlier test cannot hit this one. The child builds its device list from
    // this host.
    void SetUp() override {
        bksim::clear_injections();
        bksim::reset_state();
        bktest::use_host(params_host());
    }
    void TearDown() override {
        bksim::clear_injections();
        bksim::use_default_description();
    }
};

TEST_F(HbaParamsCommandTest, AllPortsShowsTheReadableOneAndGives81) {
    // Runs in a child because the body changes globals such as bMenu and the device list; they
    // vanish with the process and need no cleanup here.
    const auto result = run_in_child([] {
        return with_tool_list([] {
            SDMDevice* failing = tool_port(kHostE);
            CHILD_CHECK(failing != nullptr);
            // Armed for a single read, so the first display fails on this port and the second one
            // succeeds.
            bksim::inject_status(kHostE, kCbReadNvram, 6);
            // One failing port does not stop the loop: the other is still shown, and the failure
            // is reported through the return value.
            CHILD_CHECK(DisplayAllHBAParamsInfo() == 81);
            char message[128];
            std::snprintf(message, sizeof message, "Operation is not supported with current HBA %u (BK-SE)!",
                          failing->DeviceNumber);
            CHILD_CHECK(printed(message));
            CHILD_CHECK(count_starting(std::string(80, '-')) >= 2);
            CHILD_CHECK(count_starting("Connection Options") == 1);
            CHILD_CHECK(g_prompts.empty());
            // Both readable: 0; the menu mode pauses after each port.
            g_lines.clear();
            // Menu mode adds a pause after each port. The prompts go to the other sink, so they
            // show up in g_prompts and do not disturb the line counts.
            bMenu = 1;
            CHILD_CHECK(DisplayAllHBAParamsInfo() == 0);
            CHILD_CHECK(count_starting("Connection Options") == 2);
            CHILD_CHECK(g_prompts == std::vector<std::string>(2, "\n\t\tPress <Enter> to continue: "));
            return 0;
        });
    });
    EXPECT_EQ(result.exit_code, 0) << result.stderr_text;
}

TEST_F(HbaParamsCommandTest, AllPortsAsXml) {
    const auto result = run_in_child([] {
        return with_tool_list([] {
            // Switches the same command to XML. The global stays set for the rest of the child.
            bXmlOutPut = 1;
            bksim::inject_status(kHostE, kCbReadNvram, 6);
            CHILD_CHECK(DisplayAllHBAParamsInfo() == 81);
            CHILD_CHECK(g_lines.size() > 4);
            CHILD_CHECK(g_lines[0].starts_with("<?xml"));
            CHILD_CHECK(count_starting("<Brenik>") == 1);
            CHILD_CHECK(count_starting("<Param ") == 1);
            CHILD_CHECK(count_starting("\t<HBA>") == 1);
            // The failure is reported twice: once for the port concerned and once as a general
            // warning at the end of the document.
            CHILD_CHECK(count_starting("    <ErrorMsg> Operation is not supported with current HBA ") == 1);
            CHILD_CHECK(printed("    <ErrorMsg> Warning: Command completed with errors </ErrorMsg>"));
            CHILD_CHECK(g_lines.back() == "</Brenik>\n");
            g_lines.clear();
            // The injection has been used up, so both ports now give a parameter element and the
            // closing status is 0.
            CHILD_CHECK(DisplayAllHBAParamsInfo() == 0);
            CHILD_CHECK(count_starting("<Param ") == 2);
            CHILD_CHECK(count_starting("    <ErrorMsg>") == 0);
            CHILD_CHECK(count_starting("    <Status> 0 </Status>") == 1);
            return 0;
        });
    });
    EXPECT_EQ(result.exit_code, 0) << result.stderr_text;
}

TEST_F(HbaParamsCommandTest, SinglePortDisplays) {
    const auto result = run_in_child([] {
        return with_tool_list([] {
            SDMDevice* port = tool_port(kHostQ);
            CHILD_CHECK(port != nullptr);
            const auto wwpn = bktest::wwn_bytes(0x21, kHostQ);
            CHILD_CHECK(DisplayHBAParamsInfoByDevWWPN(wwpn.data()) == 0);
            CHILD_CHECK(count_starting("Connection Options") == 1);
            CHILD_CHECK(DisplayHBAParamsInfoByDevNum(port->DeviceNumber) == 0);
            // Two, because g_lines was not cleared after the lookup by WWPN.
            CHILD_CHECK(count_starting("Connection Options") == 2);

            g_lines.clear();
            // 0x77 belongs to no simulated port, so the lookup fails before any parameters are
            // read.
            const auto unknown = bktest::wwn_bytes(0x21, 0x77);
            CHILD_CHECK(DisplayHBAParamsInfoByDevWWPN(unknown.data()) == 8);
            CHILD_CHECK(printed("Adapter not found (WWPN=21:00:00:1e:6b:00:00:77)!"));
            CHILD_CHECK(DisplayHBAParamsInfoByDevNum(999) == 8);
            CHILD_CHECK(printed("Unable to locate the specified HBA (Instance 999)!"));

            // The last argument arms two failures, one for the display by WWPN and one for the
            // display by number. With one, the second command would succeed.
            bksim::inject_status(kHostQ, kCbReadFlash, 6, 2);
            CHILD_CHECK(DisplayHBAParamsInfoByDevWWPN(wwpn.data()) == 81);
            CHILD_CHECK(printed("Unable to retrieve HBA parameters of HBA WWPN 21:00:00:1e:6b:00:00:02!"));
            // The message names the port the way the caller did: by WWPN above, by number and
            // model here.
            CHILD_CHECK(DisplayHBAParamsInfoByDevNum(port->DeviceNumber) == 81);
            char message[128];
            std::snprintf(message, sizeof message, "Unable to retrieve HBA parameters of HBA %u (BK-SQ)!",
                          port->DeviceNumber);
            CHILD_CHECK(printed(message));

            // In XML a failure is a complete status document.
            bXmlOutPut = 1;
            g_lines.clear();
            CHILD_CHECK(DisplayHBAParamsInfoByDevNum(999) == 8);
            // Fixes the full length of the failure document, so an added or dropped element is
            // noticed. The message sits at index 5.
            CHILD_CHECK(g_lines.size() == 8);
            CHILD_CHECK(g_lines[5] ==
                        "    <ErrorMsg> Unable to locate the specified HBA (Instance 999)! </ErrorMsg>\n");
            g_lines.clear();
            CHILD_CHECK(DisplayHBAParamsInfoByDevNum(port->DeviceNumber) == 0);
            CHILD_CHECK(count_starting("<Param ") == 1);
            CHILD_CHECK(g_lines.back() == "</Brenik>\n");
            return 0;
        });
    });
    EXPECT_EQ(result.exit_code, 0) << result.stderr_text;
}

// ---- the user's requested parameters --------------------------------------

class UserParamTableTest : public ::testing::Test {
protected:
    // Copies the whole global table, since the lookup under test reads it directly and takes no
    // table argument.
    void SetUp() override { std::memcpy(saved_, User_NVRam_Entry, sizeof saved_); }
    void TearDown() override { std::memcpy(User_NVRam_Entry, saved_, sizeof saved_); }
    // Sets the value in the row with exactly this name, case included. An unknown name changes
    // nothing and gives no error, so a typing mistake shows up later as -1.
    static void request(const char* name, std::int32_t value) {
        for (UserNVRamEntry& row : User_NVRam_Entry)
            if (std::strcmp(row.Name, name) == 0) row.Value = value;
    }
    UserNVRamEntry saved_[USER_NVRAM_ENTRY_COUNT];
};

TEST_F(UserParamTableTest, LookupByLongNameOrAliasIgnoringCase) {
    request("DataRate", 4);
    request("PortDownRetryCount", 30);
    request("PortDisable", 1);
    struct Case {
        const char* name;
        std::int32_t expected;
    };
    // "dr", "pd" and "ps" are aliases of the three requested rows. -1 covers two situations that a
    // caller cannot tell apart: a known parameter nobody requested, such as "et", and a name that
    // does not exist. "D" and "DataRat" show that a prefix is not enough.
    const Case cases[] = {
        {"dr", 4},          {"DATARATE", 4},    {"DataRate", 4},           {"pd", 30},
        {"ps", 1},          {"PortDisable", 1}, {"ExecutionThrottle", -1}, {"et", -1},
        {"NoSuchName", -1}, {"D", -1},          {"DataRat", -1},           {"", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SearchUserNVRAMConfig(c.name), c.expected);
    }
    EXPECT_EQ(SearchUserNVRAMConfig(nullptr), -1);
}

}  // namespace
