// The NVRAM commit and the HBA-parameter record over the simulated host: the
// rows written per chip type, the activation answers and the reboot flag, a
// failed write that leaves everything as it was, the carry-over options,
// chip type 27's auxiliary image status, 256-byte images byte for byte, the
// console operations, and what a later process reads.
#include "morix/nvramcommit.h"

#include "morix/chiptype.h"
#include "morix/imagestatus.h"
#include "morix/toolstart.h"
#include "morix/updatedriver.h"
#include "xml_report_internal.h"

#include "bksdm/sd_nvram.h"

#include "../../../flash/update/tests/flash_versions_host.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// The commit's SD entries answer as a test scripts them (0x20000100 or a
// refused reload, which the simulated driver never gives), else as the
// library does.
#define SDREGION_NVRAM_DOUBLES
#include "sd_region_doubles.h"

namespace {
// Switches the recording on and off. SDSetVariableValue reads it on each call without taking
// g_sets_lock, hence the atomic; the lock covers g_sets alone.
std::atomic<bool> g_record_sets{false};
std::mutex g_sets_lock;
std::vector<int> g_sets;
}  // namespace

// Records which variables are written while a test asks for it.
extern "C" SDStatusCode SDSetVariableValue(int Device, void* pNVRam, EnumNVRAMVar parmNumber, SD_UINT32 value) {
    using Entry = SDStatusCode (*)(int, void*, EnumNVRAMVar, SD_UINT32);
    // Looked up once, on the first call, and then kept. Entry has to match the signature of
    // SDSetVariableValue exactly, because the call below goes through a plain function pointer
    // that the compiler cannot check against the library.
    static const auto next = sdregion::next_entry<Entry>("SDSetVariableValue");
    // Noted before the call is passed on, so a set counts whatever status comes back. A variable
    // written twice appears twice, and the list keeps the order of the calls; expected_rows and
    // the counts in the carry-over test rely on both.
    if (g_record_sets) {
        const std::lock_guard guard(g_sets_lock);
        g_sets.push_back(static_cast<int>(parmNumber));
    }
    // The call goes on whether it was recorded or not, so the image really changes and recording
    // does not alter what a test sees in NVRAM.
    return next(Device, pNVRam, parmNumber, value);
}

namespace {
// While set, SDGetVariableValue answers the boot variables from boot_marker instead of from the
// image. It is global, so a test turns it on just around the one read it wants to follow.
std::atomic<bool> g_boot_markers{false};

// The library's one layout has no FCode boot port name and keeps the boot
// part past a 256-byte image, so a test that follows where each boot
// variable lands has them answer values that name them: node-name byte i
// 0x10 + i, FCode port-name byte i 0x20 + i, the login flags and the BIOS
// switches 1.
std::optional<SD_UINT32> boot_marker(EnumNVRAMVar v) {
    // The range checks and the subtraction need the eight enumerators of a name to be consecutive.
    // NVRAMVarBootNodeName3, for instance, gives 0x10 + 3 = 0x13. The results must stay in step
    // with kNodeMarkers and kFcodeMarkers further down.
    if (v >= NVRAMVarBootNodeName0 && v <= NVRAMVarBootNodeName7) return 0x10u + (v - NVRAMVarBootNodeName0);
    if (v >= NVRAMVarFcodeBootPortName0 && v <= NVRAMVarFcodeBootPortName7)
        return 0x20u + (v - NVRAMVarFcodeBootPortName0);
    if ((v >= NVRAMVarSelectiveLogin && v <= NVRAMVarForceWorldLogin) || v == NVRAMVarDisableBIOS ||
        v == NVRAMVarEnableSelectableBoot)
        return 1u;
    // An empty result means the variable has no marker, and SDGetVariableValue then asks the
    // library as usual.
    return std::nullopt;
}
}  // namespace

// Stands in front of the library's read in the same way as SDSetVariableValue does for writes. A
// marker is returned without a look at the device or the image, so it shows which variable was
// read and not what is stored.
extern "C" SD_UINT32 SDGetVariableValue(int Device, void* pNVRam, EnumNVRAMVar parmNumber) {
    using Entry = SD_UINT32 (*)(int, void*, EnumNVRAMVar);
    static const auto next = sdregion::next_entry<Entry>("SDGetVariableValue");
    if (g_boot_markers) {
        if (const std::optional<SD_UINT32> marker = boot_marker(parmNumber)) return *marker;
    }
    return next(Device, pNVRam, parmNumber);
}

namespace {

using bktest::json;
using Image = std::array<std::uint8_t, 512>;

// Callback numbers for the simulated driver, used to make a read or write of host 1 fail and to
// count its reads. Host 7 is not reached this way: its tests journal call 21 and inject a region
// status instead.
constexpr std::uint64_t kCbReadNvram = 23;
constexpr std::uint64_t kCbWriteNvram = 24;

// Nine adapters with one port each, at host numbers 1 to 9. The digits in an adapter's name are
// the chip type its port reports, so E12 at host 2 is chip type 12. Tests pick ports by host
// number, so kChipCases and the literal numbers passed to port_of depend on this order.
json commit_host() {
    return bktest::host(json::array({fvtest::adapter("L8", 0x5422, {1}), fvtest::adapter("E12", 0x2532, {2}),
                                     fvtest::adapter("C13", 0x8432, {3}), fvtest::adapter("K15", 0x8001, {4}),
                                     fvtest::adapter("W21", 0x8031, {5}), fvtest::adapter("T24", 0x2031, {6}),
                                     fvtest::adapter("Q25", 0x2261, {7}), fvtest::adapter("C26", 0x8044, {8}),
                                     fvtest::adapter("D27", 0x2281, {9})}));
}

// Runs body and returns the numbers of the variables set meanwhile, in call order. Calls cannot be
// nested, since an inner one would clear the list and switch the recording off for the outer one.
std::vector<int> variables_set(const std::function<void()>& body) {
    {
        // The lock is released before body runs. SDSetVariableValue takes the same non-recursive
        // mutex, so holding it across body would deadlock on the first recorded set.
        const std::lock_guard guard(g_sets_lock);
        g_sets.clear();
    }
    g_record_sets = true;
    body();
    g_record_sets = false;
    const std::lock_guard guard(g_sets_lock);
    // The returned copy is built before guard is destroyed, so it is still made under the lock.
    return g_sets;
}

// A record whose every general setting differs from a fresh image's.
HBAParamsInfo changed_record() {
    // Fields not assigned below, such as the boot names and the login group, stay 0. Several
    // values are checked as literals elsewhere: throttle 33, link-down time-out 44, 64 LUNs,
    // port-down retry count 11. A change here needs the same change there.
    HBAParamsInfo r{};
    r.ConnectionOption = 1;
    r.DataRate = 3;
    r.FrameSize = 1024;
    r.HardLoopId = 5;
    r.ResetDelay = 7;
    r.EnableHardLoopId = 1;
    r.EnableFCTape = 1;
    r.EnableFCConfirm = 1;
    r.OperationMode = 5;
    r.InterruptDelayTimer = 9;
    r.ExecutionThrottle = 33;
    r.EnableExtendedLogging = 1;
    r.LoginRetryCount = 6;
    r.EnableLipReset = 1;
    r.PortDownRetryCount = 11;
    r.EnableLipFullLogin = 1;
    r.LinkDownTimeout = 44;
    r.EnableTargetReset = 1;
    r.MaxLunsPerTarget = 64;
    r.DisableBIOS = 1;
    r.EnableSelectableBoot = 1;
    r.RecvOutOfOrderFrame = 1;
    r.DescendingLoopIdSearch = 1;
    r.EnableLR = 1;
    r.EnableFabricAssignWWN = 1;
    r.EnableFabricAssignBootLun = 1;
    r.EnableDistanceSupport = 1;
    r.MinSpeed = 1;
    r.PreferFCP = 1;
    r.DisableScm = 1;
    r.NVMeEnable = 1;
    r.PortDisableState = 1;
    r.EnableFabricPriority = 1;
    r.EnableVirtualLane = 1;
    return r;
}

// One chip type with the groups of rows it is expected to get. The flags mirror the conditions in
// expected_rows; chip is what CoreGetYDQType must answer for the port, which guards against a
// wrong device ID in the table.
struct ChipCase {
    int chip;
    std::uint32_t host_no;
    std::uint16_t hand_built_id;  // 0: the live port as it is
    bool rate_mode_delay;         // data rate, operation mode, interrupt delay
    bool old_chip_rows;           // FC confirm, extended logging, LIP reset
    bool out_of_order;
    bool long_range;
    bool from24;  // fabric-assigned WWPN and boot LUN, port disabled, fabric priority
    bool from25;  // distance support, prefer FCP, SCM, NVMe
    bool lane;
};

// The variables UpdateHBAParameters writes for a case, in the order of
// the settings table.
std::vector<int> expected_rows(const ChipCase& c) {
    // The numbers are EnumNVRAMVar values, compared with the recorded list element by element, so
    // both membership and order count. Chip type 0 ends up with 21 rows: the unconditional ones
    // plus 49, 64 and 66. Chip type 27 gets 32: no old-chip rows, but each of the other groups.
    std::vector<int> v{18, 44};
    if (c.rate_mode_delay) v.push_back(57);
    v.insert(v.end(), {19, 32, 81, 3, 48});
    if (c.old_chip_rows) v.push_back(49);
    if (c.rate_mode_delay) v.insert(v.end(), {43, 53});
    v.push_back(21);
    if (c.old_chip_rows) v.push_back(64);
    v.push_back(22);
    if (c.old_chip_rows) v.push_back(66);
    v.insert(v.end(), {82, 67, 97, 68, 83, 58, 60});
    if (c.out_of_order) v.push_back(56);
    v.push_back(13);
    if (c.long_range) v.push_back(133);
    // The rows for chip type 24 and later come in two places, 130 and 131 here and 185 and 186
    // after the from25 rows. Merging the two conditions would change the expected order.
    if (c.from24) v.insert(v.end(), {130, 131});
    if (c.from25) v.push_back(134);
    v.push_back(135);
    if (c.from25) v.insert(v.end(), {136, 137, 148});
    if (c.from24) v.insert(v.end(), {185, 186});
    if (c.lane) v.push_back(187);
    return v;
}

// Chip types 0, 1 and 7 have no adapter on the simulated host, so they borrow host 1's port and
// replace its device ID. They stand before chip type 8, which uses the same host with its real ID,
// so host 1's last write in this table is the one made as chip type 8.
const ChipCase kChipCases[] = {
    {0, 1, 0x2100, false, true, false, false, false, false, false},
    {1, 1, 0x2200, false, true, false, false, false, false, false},
    {7, 1, 0x6322, true, true, false, false, false, false, false},
    {8, 1, 0, true, false, true, false, false, false, false},
    {12, 2, 0, true, false, true, true, false, false, false},
    {13, 3, 0, true, false, true, false, false, false, false},
    {15, 4, 0, true, false, true, true, false, false, false},
    {21, 5, 0, true, false, true, true, false, false, false},
    {24, 6, 0, true, false, true, true, true, false, false},
    {25, 7, 0, true, false, true, true, true, true, false},
    {26, 8, 0, true, false, true, true, true, true, false},
    {27, 9, 0, true, false, true, true, true, true, true},
};

// The first process writes changed_record to each chip type and checks the rows and the re-read; a
// later process on the same host description then checks that the values were stored on the
// adapter and not just in the port's copy.
TEST(NvramCommit, RecordRowsByChipTypeAndWhatALaterProcessReads) {
    const json host = commit_host();
    fvtest::on_supported_host(host, [&] {
        for (const ChipCase& c : kChipCases) {
            SCOPED_TRACE("chip type " + std::to_string(c.chip));
            SDMDevice* live = fvtest::port_of(c.host_no);
            ASSERT_NE(live, nullptr);
            // Works on a copy, so that a replaced device ID does not stick to the live port that
            // later cases look up again.
            SDMDevice port = *live;
            if (c.hand_built_id != 0) port.DeviceChipProperty.DeviceID = c.hand_built_id;
            ASSERT_EQ(CoreGetYDQType(&port), c.chip);
            // The image size splits at chip type 8: 256 bytes below it, 512 from it on.
            EXPECT_EQ(GetNvramImageSize(&port), c.chip < 8 ? 256u : 512u);
            const HBAParamsInfo record = changed_record();
            // Starts at a failure value, so the check for 0 passes only if the lambda has run and
            // assigned it.
            std::uint32_t rc = 1;
            const std::vector<int> rows = variables_set([&] { rc = UpdateHBAParameters(&port, &record); });
            EXPECT_EQ(rc, 0u);
            EXPECT_EQ(rows, expected_rows(c));
            // The hand-built types are checked for their rows alone. The adapter behind them is
            // really chip type 8, so the checks of the stored image are left to the cases that run
            // with the port's own ID.
            if (c.hand_built_id != 0) continue;
            // The written image is the port's copy until the re-read, which
            // then shows what the adapter holds.
            EXPECT_EQ(SDGetVariableValue(port.DeviceHandle, port.DeviceCurrentNVRAM, NVRAMVarExecutionThrottle), 33u);
            // Wiped first, so that the 44 below can come only from PostVerifyHBAParameter reading
            // the adapter again; a call that returned 0 without reading would leave zeros here.
            std::memset(port.DeviceCurrentNVRAM, 0, sizeof port.DeviceCurrentNVRAM);
            ASSERT_EQ(PostVerifyHBAParameter(&port), 0u);
            EXPECT_EQ(SDGetVariableValue(port.DeviceHandle, port.DeviceCurrentNVRAM, NVRAMVarLinkDownTimeout), 44u);
        }
    });
    fvtest::in_later_process(host, [&] {
        for (const ChipCase& c : kChipCases) {
            // These cases share host 1 with chip type 8, which is checked through its own entry.
            if (c.hand_built_id != 0) continue;
            SCOPED_TRACE("chip type " + std::to_string(c.chip));
            SDMDevice* port = fvtest::port_of(c.host_no);
            ASSERT_NE(port, nullptr);
            Image now{};
            ASSERT_EQ(SDGetNVRam(port->DeviceHandle, 0, 1, now.data(), 512), 0u);
            // Two-byte values with the low byte first. The shift binds tighter than the bitwise
            // or, so 33 is read as 0x21 | 0x00 << 8. Reading raw offsets checks the layout
            // independently of SDGetVariableValue.
            EXPECT_EQ(now[14] | now[15] << 8, 33);    // execution throttle
            EXPECT_EQ(now[342] | now[343] << 8, 44);  // link down time-out
            EXPECT_EQ(now[336] | now[337] << 8, 64);  // LUNs per target
            HBAParamsInfo read{};
            ASSERT_EQ(GetAdapterNVRAMSettings(port, now.data(), &read), 0u);
            EXPECT_EQ(read.PortDownRetryCount, 11u);
            EXPECT_EQ(read.DescendingLoopIdSearch, 1u);
        }
    });
}

// One answer of the reload that follows a successful write, and what the two commit entries make
// of it. In flag, 1 means no reboot is needed and 0 means one is.
struct ReloadCase {
    const char* name;
    std::vector<SDStatusCode> script;  // reload answers; none: the library's
    // The two entries report a refused reload differently: updateNVRam answers 82, while
    // UpdateHBAParameters hands on the library's status. For a refused write it is the other way
    // round, as FailedWriteLeavesCopiesAndFlagAsTheyWere shows.
    std::uint32_t commit_result;
    std::uint32_t record_result;
    std::int32_t flag;
};

TEST(NvramCommit, ActivationAnswersSetTheRebootFlag) {
    // Only a reload that succeeds sets the flag to 1. SD_ERR_NOT_ACTIVATED still counts as a
    // successful commit, since the data is in flash, but it asks for a reboot; a refused reload is
    // an error and asks for one too.
    const ReloadCase cases[] = {
        {"activated", {}, 0, 0, 1},
        {"flashed, not activated", {SD_ERR_NOT_ACTIVATED}, 0, 0, 0},
        {"reload refused", {SD_ERR_NOT_SUPPORTED}, 82, SD_ERR_NOT_SUPPORTED, 0},
    };
    fvtest::on_supported_host(commit_host(), [&] {
        // Chip types 8 and 25, so that the answers are checked on an older and a newer port.
        for (const std::uint32_t host_no : {1u, 7u}) {
            SDMDevice* port = fvtest::port_of(host_no);
            ASSERT_NE(port, nullptr);
            for (const ReloadCase& c : cases) {
                SCOPED_TRACE(std::string(c.name) + " on host " + std::to_string(host_no));
                Image image{};
                std::memcpy(image.data(), port->DeviceCurrentNVRAM, 512);
                // Preset to the opposite of the expected value, so the check fails if the commit
                // leaves the flag alone.
                SetNoRebootRequired(1 - c.flag);
                sdregion::nvram_reload().clear();
                for (const SDStatusCode s : c.script) sdregion::nvram_reload().script({s});
                // The arguments after the image are its size, the carry-over option and whether to
                // reload after the write.
                EXPECT_EQ(updateNVRam(port, image.data(), 512, 1, 1), c.commit_result);
                EXPECT_EQ(IsNoRebootRequired(), c.flag);

                SetNoRebootRequired(1 - c.flag);
                // Scripted again because the commit above has used up its answer; flag preset
                // again for the same reason as before.
                for (const SDStatusCode s : c.script) sdregion::nvram_reload().script({s});
                const HBAParamsInfo record = changed_record();
                EXPECT_EQ(UpdateHBAParameters(port, &record), c.record_result);
                // Reads the variable behind the flag directly, where the check above went through
                // IsNoRebootRequired.
                EXPECT_EQ(bNoRebootReq.load(), c.flag);
                EXPECT_EQ(sdregion::nvram_update().reset_words().back(), 1) << "the library never resets itself";
            }
        }
        // Without a reload: written, a reboot needed, re-read.
        SDMDevice* port = fvtest::port_of(7);
        Image image{};
        std::memcpy(image.data(), port->DeviceCurrentNVRAM, 512);
        // A value the port's copy does not have yet, so finding 77 there afterwards proves that
        // the copy was refreshed.
        SDSetVariableValue(port->DeviceHandle, image.data(), NVRAMVarExecutionThrottle, 77);
        SetNoRebootRequired(1);
        // Clears what the cases above left behind, so that the empty reset_words below speaks for
        // this commit alone.
        sdregion::nvram_reload().clear();
        const auto reads =
            bktest::journal_calls(21, [&] { EXPECT_EQ(updateNVRam(port, image.data(), 512, 1, 0), 0u); });
        EXPECT_EQ(IsNoRebootRequired(), 0);
        EXPECT_TRUE(sdregion::nvram_reload().reset_words().empty());
        EXPECT_FALSE(reads.empty()) << "re-read after the write";
        EXPECT_EQ(SDGetVariableValue(port->DeviceHandle, port->DeviceCurrentNVRAM, NVRAMVarExecutionThrottle), 77u);
        // A null port is answered with 8 by each of the three entries. UpdateHBAParameters gets a
        // null record as well and still answers 8.
        EXPECT_EQ(updateNVRam(nullptr, image.data(), 512, 1, 1), 8u);
        EXPECT_EQ(UpdateHBAParameters(nullptr, nullptr), 8u);
        EXPECT_EQ(PostVerifyHBAParameter(nullptr), 8u);
    });
}

TEST(NvramCommit, FailedWriteLeavesCopiesAndFlagAsTheyWere) {
    fvtest::on_supported_host(commit_host(), [&] {
        SDMDevice* port = fvtest::port_of(1);  // NVRAM through the driver's callbacks
        ASSERT_NE(port, nullptr);
        Image before{};
        std::memcpy(before.data(), port->DeviceCurrentNVRAM, 512);
        // Run from both starting values, because a flag that must stay as it was cannot be told
        // from one forced to 0 or 1 with a single start.
        for (const std::int32_t flag : {0, 1}) {
            SCOPED_TRACE(flag);
            SetNoRebootRequired(flag);
            Image image = before;
            SDSetVariableValue(port->DeviceHandle, image.data(), NVRAMVarExecutionThrottle, 99);
            // After a successful commit the caller's image holds what was written, carry-over
            // included. This snapshot shows that a failed one gives it back byte for byte as it
            // was handed in.
            const Image handed = image;
            bksim::inject_status(1, kCbWriteNvram, 6);
            std::uint32_t rc = 0;
            const auto reads =
                bktest::journal_calls(kCbReadNvram, [&] { rc = updateNVRam(port, image.data(), 512, 0, 1); });
            EXPECT_NE(rc, 0u);
            EXPECT_TRUE(reads.empty()) << "no re-read after a failed write";
            EXPECT_EQ(image, handed) << "the caller's image as it was";
            EXPECT_EQ(std::memcmp(port->DeviceCurrentNVRAM, before.data(), 512), 0);
            EXPECT_EQ(IsNoRebootRequired(), flag);

            HBAParamsInfo record = changed_record();
            bksim::inject_status(1, kCbWriteNvram, 6);
            // UpdateHBAParameters takes no image from the caller; on success its rows end up in
            // the port's own copy. On failure that copy has to be back at its earlier bytes, and
            // the result is 82 whatever the driver reported.
            EXPECT_EQ(UpdateHBAParameters(port, &record), 82u);
            EXPECT_EQ(std::memcmp(port->DeviceCurrentNVRAM, before.data(), 512), 0)
                << "the next commit of the copy must not carry values reported as not saved";
            EXPECT_EQ(IsNoRebootRequired(), flag);
            // A scripted refusal of the library takes the same way.
            sdregion::nvram_update().script({SD_ERR_NOT_SUPPORTED});
            // updateNVRam hands on the library's status here instead of 82. The reload argument is
            // 1, but with the write refused the flag and the copy stay untouched.
            EXPECT_EQ(updateNVRam(port, image.data(), 512, 1, 1), SD_ERR_NOT_SUPPORTED);
            EXPECT_EQ(std::memcmp(port->DeviceCurrentNVRAM, before.data(), 512), 0);
        }
        // 0x20000100 from the write itself counts as a failed write.
        Image image = before;
        // The same code means different things by step: from the reload it gives result 0 and a
        // needed reboot, from the write it is returned to the caller as an error.
        sdregion::nvram_update().script({SD_ERR_NOT_ACTIVATED});
        EXPECT_EQ(updateNVRam(port, image.data(), 512, 1, 1), SD_ERR_NOT_ACTIVATED);
        Image bad{};
        // An empty size or a null image gives SD_ERR_INVALID_PARAMETER, unlike a null port, which
        // gives 8.
        EXPECT_EQ(updateNVRam(port, bad.data(), 0, 1, 1), SD_ERR_INVALID_PARAMETER);
        EXPECT_EQ(updateNVRam(port, nullptr, 512, 1, 1), SD_ERR_INVALID_PARAMETER);
    });
}

TEST(NvramCommit, OptionZeroKeepsBootSettingsOptionOneOnlyIdentity) {
    const json host = commit_host();
    fvtest::on_supported_host(host, [&] {
        SDMDevice* port = fvtest::port_of(7);
        ASSERT_NE(port, nullptr);
        // The order matters for the end of the test: option 1 runs last and leaves boot LUN 3 on
        // the adapter, which the later process expects. With option 0 last it would find 7.
        for (const std::uint32_t option : {0u, 1u}) {
            SCOPED_TRACE(option);
            // The port's copy has boot LUN 7; the loaded image another port
            // name and boot LUN 3.
            SDSetVariableValue(port->DeviceHandle, port->DeviceCurrentNVRAM, NVRAMVarBootLUNNumber, 7);
            Image image{};
            std::memcpy(image.data(), port->DeviceCurrentNVRAM, 512);
            SDSetVariableValue(port->DeviceHandle, image.data(), NVRAMVarBootLUNNumber, 3);
            SDSetVariableValue(port->DeviceHandle, image.data(), NVRAMVarPortName7, 0xEE);
            // 50 in the first pass and 51 in the second, so the second check cannot be met by what
            // the first pass stored.
            SDSetVariableValue(port->DeviceHandle, image.data(), NVRAMVarExecutionThrottle, 50 + option);
            ASSERT_EQ(updateNVRam(port, image.data(), 512, option, 1), 0u);
            Image now{};
            ASSERT_EQ(SDGetNVRam(port->DeviceHandle, 0, 1, now.data(), 512), 0u);
            // Option 0 puts the port's 7 over the image's 3; option 1 lets the image's 3 through.
            // The port name is restored under both options and the throttle comes from the image
            // under both.
            EXPECT_EQ(SDGetVariableValue(port->DeviceHandle, now.data(), NVRAMVarBootLUNNumber), option == 0 ? 7u : 3u);
            // Compared with DeviceInitialNVRAM, because DeviceCurrentNVRAM has been re-read by now
            // and would match the adapter even if 0xEE had been written.
            EXPECT_EQ(SDGetVariableValue(port->DeviceHandle, now.data(), NVRAMVarPortName7),
                      SDGetVariableValue(port->DeviceHandle, port->DeviceInitialNVRAM, NVRAMVarPortName7));
            EXPECT_EQ(SDGetVariableValue(port->DeviceHandle, now.data(), NVRAMVarExecutionThrottle), 50 + option);
            EXPECT_EQ(std::memcmp(now.data(), port->DeviceCurrentNVRAM, 512), 0) << "the re-read copy";
            EXPECT_EQ(now, image) << "the caller's image holds what was written";
        }
        // SaveAdapterNVRAMSettings: the record's rows on the caller's image,
        // committed with the caller's option.
        Image image{};
        std::memcpy(image.data(), port->DeviceCurrentNVRAM, 512);
        HBAParamsInfo record{};
        // The record is filled from the image first, so that saving it changes just the fields
        // altered below; a zeroed record would overwrite the other saved settings with 0.
        ASSERT_EQ(GetAdapterNVRAMSettings(port, image.data(), &record), 0u);
        record.ExecutionThrottle = 61;
        record.MinSpeed = 1;  // not among the saved rows
        const std::uint32_t min_speed = SDGetVariableValue(port->DeviceHandle, image.data(), NVRAMVarMinSpeed);
        EXPECT_EQ(SaveAdapterNVRAMSettings(port, image.data(), &record, 1), 0u);
        EXPECT_EQ(SDGetVariableValue(port->DeviceHandle, port->DeviceCurrentNVRAM, NVRAMVarExecutionThrottle), 61u);
        EXPECT_EQ(SDGetVariableValue(port->DeviceHandle, port->DeviceCurrentNVRAM, NVRAMVarMinSpeed), min_speed);
        EXPECT_EQ(SaveAdapterNVRAMSettings(nullptr, image.data(), &record, 1), 8u);
    });
    fvtest::in_later_process(host, [] {
        SDMDevice* port = fvtest::port_of(7);
        ASSERT_NE(port, nullptr);
        EXPECT_EQ(SDGetVariableValue(port->DeviceHandle, port->DeviceCurrentNVRAM, NVRAMVarExecutionThrottle), 61u);
        EXPECT_EQ(SDGetVariableValue(port->DeviceHandle, port->DeviceCurrentNVRAM, NVRAMVarBootLUNNumber), 3u);
    });
}

TEST(NvramCommit, ChipType27SwitchesTheNvramCopy) {
    fvtest::on_supported_host(commit_host(), [&] {
        // Host 9 is chip type 27, whose active copy switches on a commit; host 7 is chip type 25
        // and gets the plain commit and re-read check, without the region comparison.
        for (const std::uint32_t host_no : {9u, 7u}) {
            SCOPED_TRACE(host_no);
            SDMDevice* port = fvtest::port_of(host_no);
            ASSERT_NE(port, nullptr);
            SD_ACTIVE_REGIONS before{};
            SD_ACTIVE_REGIONS after{};
            const bool dual = host_no == 9;
            if (dual) {
                ASSERT_EQ(CoreGetActiveRegions(port, &before), 0);
            }
            Image image{};
            std::memcpy(image.data(), port->DeviceCurrentNVRAM, 512);
            SDSetVariableValue(port->DeviceHandle, image.data(), NVRAMVarExecutionThrottle, 71);
            ASSERT_EQ(updateNVRam(port, image.data(), 512, 1, 1), 0u);
            EXPECT_EQ(SDGetVariableValue(port->DeviceHandle, port->DeviceCurrentNVRAM, NVRAMVarExecutionThrottle), 71u)
                << "the re-read follows the newly active copy";
            if (!dual) continue;
            ASSERT_EQ(CoreGetActiveRegions(port, &after), 0);
            // Only the VPD/NVRAM side has moved. The board configuration keeps its active copy, so
            // the commit must not switch the regions as a group.
            EXPECT_NE(after.ActiveVpdNvram, before.ActiveVpdNvram);
            EXPECT_EQ(after.ActiveBoardConfig, before.ActiveBoardConfig);
        }
    });
}

// A 256-byte image with its own byte checksum at byte 255.
Image small_image(const SDMDevice& port) {
    // Bytes 0-63 come from the port, which keeps its real names and settings; bytes 64-254 get a
    // pattern that is easy to recognise again, and 256-511 stay 0.
    Image image{};
    std::memcpy(image.data(), port.DeviceCurrentNVRAM, 256);
    // The pattern wraps at 256: byte 64 is 321 - 256 = 65, and byte 254 is 1271 - 1024 = 247.
    for (std::size_t i = 64; i < 255; ++i) image[i] = static_cast<std::uint8_t>(i * 5 + 1);
    std::uint8_t sum = 0;
    for (std::size_t i = 0; i < 255; ++i) sum = static_cast<std::uint8_t>(sum + image[i]);
    // The two's complement of the sum makes the 256 bytes add up to 0 modulo 256. With a sum of
    // 0x30 the checksum is 0xD0, and 0x30 + 0xD0 = 0x100 leaves 0 in a byte.
    image[255] = static_cast<std::uint8_t>(0u - sum);
    return image;
}

// A 256-byte image read back: the pattern at 64-254 and a byte sum of 0.
bool holds_small_image(const Image& now) {
    std::uint8_t sum = 0;
    for (std::size_t i = 0; i < 256; ++i) sum = static_cast<std::uint8_t>(sum + now[i]);
    // Byte 255 is left out because it holds the checksum, which the sum covers. Bytes 0-63 are not
    // compared either, since the carry-over may rewrite names there.
    for (std::size_t i = 64; i < 255; ++i)
        if (now[i] != static_cast<std::uint8_t>(i * 5 + 1)) return false;
    return sum == 0;
}

TEST(NvramCommit, SmallImagesKeepTheirByteChecksum) {
    const json host = commit_host();
    fvtest::on_supported_host(host, [&] {
        SDMDevice* live = fvtest::port_of(1);
        ASSERT_NE(live, nullptr);
        SDMDevice port = *live;
        port.DeviceChipProperty.DeviceID = 0x2312;  // chip type 4
        Image image = small_image(port);
        // Kept from before the commit, because updateNVRam may write into the caller's image.
        const Image tail = image;
        ASSERT_EQ(updateNVRam(&port, image.data(), 256, 1, 1), 0u);
        // Bytes 252-254 are pattern (0xED, 0xF2, 0xF7) and 255 is the byte checksum. A 32-bit sum
        // stored in the last four bytes, as a larger image could carry it, would destroy them.
        EXPECT_TRUE(std::equal(image.begin() + 252, image.begin() + 256, tail.begin() + 252))
            << "no word sum over the byte checksum";
        Image now{};
        ASSERT_EQ(SDGetNVRam(port.DeviceHandle, 0, 1, now.data(), 256), 0u);
        EXPECT_TRUE(std::equal(now.begin(), now.begin() + 256, image.begin()));
        EXPECT_TRUE(std::equal(port.DeviceCurrentNVRAM, port.DeviceCurrentNVRAM + 256, image.begin()));
        EXPECT_TRUE(holds_small_image(now));
    });
    fvtest::in_later_process(host, [&] {
        // Here the port is chip type 8 again, as the replaced device ID was in the other process's
        // copy. Reading 256 bytes still shows what was stored as chip type 4.
        SDMDevice* port = fvtest::port_of(1);
        ASSERT_NE(port, nullptr);
        Image now{};
        ASSERT_EQ(SDGetNVRam(port->DeviceHandle, 0, 1, now.data(), 256), 0u);
        EXPECT_TRUE(holds_small_image(now));
    });
}

// The carry-over puts the port's own names back after the image was packed
// with other ones (as serial programming does): the byte checksum the
// adapter gets still makes the 256 bytes add up to 0.
TEST(NvramCommit, SmallImageChecksumFollowsTheCarryOver) {
    const json host = commit_host();
    fvtest::on_supported_host(host, [&] {
        SDMDevice* live = fvtest::port_of(1);
        ASSERT_NE(live, nullptr);
        SDMDevice port = *live;
        port.DeviceChipProperty.DeviceID = 0x2312;  // chip type 4
        Image image = small_image(port);
        // Bytes 20-27, below the pattern that starts at 64, so holds_small_image does not depend
        // on whose name is stored there.
        constexpr std::size_t kPortNameAt = 0x14;
        const Image own = image;
        // Foreign name bytes 0xA0 to 0xA7. They add up to 0x51C, which is 0x1C in a byte, so the
        // checksum packed below fits the port's own name only if that name happens to sum to 0x1C
        // as well. The commit therefore has to compute it after putting the name back.
        for (std::size_t i = 0; i < 8; ++i) image[kPortNameAt + i] = static_cast<std::uint8_t>(0xA0 + i);
        std::uint8_t sum = 0;
        for (std::size_t i = 0; i < 255; ++i) sum = static_cast<std::uint8_t>(sum + image[i]);
        image[255] = static_cast<std::uint8_t>(0u - sum);
        ASSERT_EQ(updateNVRam(&port, image.data(), 256, 1, 1), 0u);
        Image now{};
        ASSERT_EQ(SDGetNVRam(port.DeviceHandle, 0, 1, now.data(), 256), 0u);
        EXPECT_TRUE(std::equal(now.begin() + kPortNameAt, now.begin() + kPortNameAt + 8, own.begin() + kPortNameAt))
            << "the port keeps its own name";
        EXPECT_TRUE(holds_small_image(now)) << "byte sum 0 after the carry-over";
    });
}

TEST(NvramCommit, LinkDownTimeoutAbove255ReadsAsZero) {
    fvtest::on_supported_host(commit_host(), [&] {
        SDMDevice* port = fvtest::port_of(7);
        ASSERT_NE(port, nullptr);
        // 255 is the largest value that reads back as stored; 256 gives 0. Each value gets a fresh
        // image and record, and nothing is committed, so the port's copy stays as it was.
        for (const auto& [stored, read] : {std::pair{255u, 255u}, std::pair{256u, 0u}, std::pair{30u, 30u}}) {
            Image image{};
            std::memcpy(image.data(), port->DeviceCurrentNVRAM, 512);
            SDSetVariableValue(port->DeviceHandle, image.data(), NVRAMVarLinkDownTimeout, stored);
            HBAParamsInfo record{};
            ASSERT_EQ(GetAdapterNVRAMSettings(port, image.data(), &record), 0u);
            EXPECT_EQ(record.LinkDownTimeout, read) << stored;
        }
        HBAParamsInfo record{};
        EXPECT_EQ(GetAdapterNVRAMSettings(nullptr, port->DeviceCurrentNVRAM, &record), 8u);
    });
}

// The host flags that choose the EFI form of the boot part, restored
// whatever the test does.
class HostFlags {
public:
    // The old values are saved in the initialiser list, which runs before the body overwrites the
    // globals.
    HostFlags(std::int32_t ia64, std::int32_t mac) : ia64_(g_bIsIA64Host), mac_(g_MacOSXi386) {
        g_bIsIA64Host = ia64;
        g_MacOSXi386 = mac;
    }
    // Runs on each way out of the scope, including the early return of a failed ASSERT, so the
    // flags do not leak into later tests.
    ~HostFlags() {
        g_bIsIA64Host = ia64_;
        g_MacOSXi386 = mac_;
    }
    // A copy would restore the saved values a second time, possibly over flags set since.
    HostFlags(const HostFlags&) = delete;
    HostFlags& operator=(const HostFlags&) = delete;

private:
    std::int32_t ia64_;
    std::int32_t mac_;
};

using Name = std::array<std::uint8_t, 8>;
// Four bytes of the 0xA5 that the record is filled with before the read. A field that still has
// this value was not written, which a zeroed record could not show.
constexpr std::uint32_t kUntouched = 0xA5A5A5A5;
constexpr Name kUntouchedName{0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5};
// What boot_marker answers for the node name and the FCode port name, byte for byte; both sides
// have to change together.
constexpr Name kNodeMarkers{0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17};
constexpr Name kFcodeMarkers{0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27};

// Takes a reference to an array of exactly eight bytes, so a field of another size does not
// compile. Returning a std::array lets EXPECT_EQ compare the contents, where two plain arrays
// would compare as addresses.
Name name_of(const std::uint8_t (&field)[8]) {
    Name n{};
    std::memcpy(n.data(), field, n.size());
    return n;
}

struct BootPlacementCase {
    const char* name;
    std::uint16_t hand_built_id;  // over host 1's live port; 0: that port (chip type 8)
    std::int32_t ia64;
    std::int32_t mac;
    Name node_field;  // BootNodeName afterwards
    Name port_field;  // BootPortName afterwards
};

TEST(NvramCommit, BootPartOfTheRecordFollowsHostFlagsAndChipType) {
    // The names take the EFI placement only with a host flag set and a chip type below 8: node
    // name in BootNodeName, FCode name in BootPortName. Otherwise BootPortName receives the
    // node-name variables and BootNodeName is left alone, on chip type 8 even with the IA64 flag.
    const BootPlacementCase cases[] = {
        {"t7, IA64 host", 0x6322, 1, 0, kNodeMarkers, kFcodeMarkers},
        {"t7, Mac host", 0x6322, 0, 1, kNodeMarkers, kFcodeMarkers},
        {"t7, both flags", 0x6322, 1, 1, kNodeMarkers, kFcodeMarkers},
        {"t0, Mac host", 0x2100, 0, 1, kNodeMarkers, kFcodeMarkers},
        {"t7, neither flag", 0x6322, 0, 0, kUntouchedName, kNodeMarkers},
        {"t1, neither flag", 0x2200, 0, 0, kUntouchedName, kNodeMarkers},
        {"t8, IA64 host", 0, 1, 0, kUntouchedName, kNodeMarkers},
        {"t8, neither flag", 0, 0, 0, kUntouchedName, kNodeMarkers},
    };
    fvtest::on_supported_host(commit_host(), [&] {
        SDMDevice* live = fvtest::port_of(1);
        ASSERT_NE(live, nullptr);
        for (const BootPlacementCase& c : cases) {
            SCOPED_TRACE(c.name);
            SDMDevice port = *live;
            if (c.hand_built_id != 0) port.DeviceChipProperty.DeviceID = c.hand_built_id;
            const HostFlags flags(c.ia64, c.mac);
            // Looks at the host flags alone, not the chip type. So chip type 8 on an IA64 host
            // reads the login group like the EFI form, although its names are placed the standard
            // way.
            const bool efi_form = c.ia64 != 0 || c.mac != 0;
            Image image{};
            std::memcpy(image.data(), port.DeviceCurrentNVRAM, GetNvramImageSize(&port));
            HBAParamsInfo record;
            std::memset(&record, 0xA5, sizeof record);
            // On for this one call. The result is asserted only after the switch is off again,
            // because a failing ASSERT returns at once and would leave the markers on for later
            // tests.
            g_boot_markers = true;
            const std::uint32_t rc = GetAdapterNVRAMSettings(&port, image.data(), &record);
            g_boot_markers = false;
            ASSERT_EQ(rc, 0u);
            EXPECT_EQ(name_of(record.BootNodeName), c.node_field);
            EXPECT_EQ(name_of(record.BootPortName), c.port_field);
            // The EFI form reads the login group and leaves the BIOS
            // switches; the standard form the other way round.
            const std::uint32_t group = efi_form ? 1 : kUntouched;
            const std::uint32_t bios = efi_form ? kUntouched : 1;
            EXPECT_EQ(record.SelectiveLogin, group);
            EXPECT_EQ(record.EnableAltBootDevice, group);
            EXPECT_EQ(record.EnableBootOrderList, group);
            EXPECT_EQ(record.SelectiveLun, group);
            EXPECT_EQ(record.ForceWorldLogin, group);
            EXPECT_EQ(record.EnableSelectableBoot, bios);
            EXPECT_EQ(record.DisableBIOS, bios);
        }
    });
    EXPECT_EQ(g_bIsIA64Host, 0) << "the flags are restored";
    EXPECT_EQ(g_MacOSXi386, 0);
}

// Saving a record writes the table's rows only: the login group and the
// boot names never come from the record, whatever the host flags; with
// option 0 the commit carries them over from the port's current copy,
// with option 1 the caller's image keeps its own.
TEST(NvramCommit, SavingBelowChipType8LeavesTheLoginGroupToTheCarryOver) {
    const json host = commit_host();
    fvtest::on_supported_host(host, [&] {
        SDMDevice* live = fvtest::port_of(1);
        ASSERT_NE(live, nullptr);
        const std::vector<int> group{NVRAMVarSelectiveLogin, NVRAMVarEnableAltBootDevice, NVRAMVarEnableBootOrderList,
                                     NVRAMVarEnableSelectiveLUN, NVRAMVarForceWorldLogin};
        // Sets both host flags together, so each option is tried in the EFI form and in the
        // standard form and the expected sets must be the same.
        for (const std::int32_t flag : {0, 1}) {
            for (const std::uint32_t option : {0u, 1u}) {
                SCOPED_TRACE("flags " + std::to_string(flag) + ", option " + std::to_string(option));
                const HostFlags flags(flag, flag);
                SDMDevice port = *live;
                port.DeviceChipProperty.DeviceID = 0x6322;  // chip type 7
                Image image{};
                std::memcpy(image.data(), port.DeviceCurrentNVRAM, 256);
                HBAParamsInfo record = changed_record();
                record.SelectiveLogin = record.ForceWorldLogin = 1;
                // Distinct non-zero names in the record, so that saving them would be a real
                // change. The counts below show that the record causes no set of a boot name.
                std::memset(record.BootPortName, 0x42, sizeof record.BootPortName);
                std::memset(record.BootNodeName, 0x43, sizeof record.BootNodeName);
                std::uint32_t rc = 1;
                const std::vector<int> sets =
                    variables_set([&] { rc = SaveAdapterNVRAMSettings(&port, image.data(), &record, option); });
                EXPECT_EQ(rc, 0u);
                // Number of recorded sets of one variable during the save; 0 means it was not
                // written at all.
                const auto count = [&](int v) { return std::count(sets.begin(), sets.end(), v); };
                // Carried over (once) with option 0, never set with option 1.
                for (const int v : group) EXPECT_EQ(count(v), option == 0 ? 1 : 0) << v;
                for (int v = NVRAMVarBootNodeName0; v <= NVRAMVarBootNodeName7; ++v)
                    EXPECT_EQ(count(v), option == 0 ? 1 : 0) << v;
                for (int v = NVRAMVarFcodeBootPortName0; v <= NVRAMVarFcodeBootPortName7; ++v)
                    EXPECT_EQ(count(v), 0) << v;
                // The BIOS switches are the record's rows in either form.
                EXPECT_GE(count(NVRAMVarDisableBIOS), 1);
                EXPECT_GE(count(NVRAMVarEnableSelectableBoot), 1);
                // Matches chip type 7 in kChipCases: it has the old-chip rows, FC confirm among
                // them, and no out-of-order row, although changed_record sets both fields.
                EXPECT_EQ(count(NVRAMVarEnableFCConfirm), 1);
                EXPECT_EQ(count(NVRAMVarRecvOutOfOrderDataBit), 0);
                // The 256-byte image the caller holds is what the adapter
                // holds, the record's throttle in it.
                Image now{};
                // Reads 512 bytes, but only the first 256 are compared, since that is the image
                // size of chip type 7.
                ASSERT_EQ(SDGetNVRam(port.DeviceHandle, 0, 1, now.data(), 512), 0u);
                EXPECT_EQ(now[14] | now[15] << 8, 33);
                EXPECT_TRUE(std::equal(now.begin(), now.begin() + 256, image.begin()));
            }
        }
    });
}

TEST(NvramConsole, OnePortMessagesAndXml) {
    fvtest::on_supported_host(commit_host(), [&] {
        SDMDevice* port = fvtest::port_of(7);
        ASSERT_NE(port, nullptr);
        const unsigned n = port->DeviceNumber;
        std::uint32_t rc = 1;
        // Without a port there is no HBA number to print, so the message asks for one and the
        // result is 8.
        EXPECT_EQ(fvtest::printed([&] { rc = SetAdapterNVRAM(nullptr, 1); }),
                  "Please specify the HBA instance or WWPN number!\n");
        EXPECT_EQ(rc, 8u);

        EXPECT_EQ(fvtest::printed([&] { rc = SetAdapterNVRAM(port, 1); }),
                  "HBA Parameters update complete. Changes have been saved to HBA " + std::to_string(n) + ".\n");
        EXPECT_EQ(rc, 0u);
        // One scripted answer serves one commit. The result stays 0 and only the text changes, as
        // the data is written and just not active yet.
        sdregion::nvram_reload().script({SD_ERR_NOT_ACTIVATED});
        EXPECT_EQ(fvtest::printed([&] { rc = SetAdapterNVRAM(port, 1); }),
                  "HBA Parameters update complete. Changes have been saved to HBA " + std::to_string(n) +
                      " and a reboot is required.\n");
        EXPECT_EQ(rc, 0u);

        sdregion::nvram_update().script({SD_ERR_NOT_SUPPORTED});
        EXPECT_EQ(fvtest::printed([&] { rc = SetAdapterNVRAM(port, 1); }),
                  "Unable to update HBA Parameters of this HBA " + std::to_string(n) + "!\n");
        EXPECT_EQ(rc, 82u);

        // A global switch that turns the console output to XML; it is set back to 0 at the end so
        // that later tests print plain text.
        bXmlOutPut = 1;
        sdregion::nvram_reload().script({SD_ERR_NOT_ACTIVATED});
        const std::string xml = fvtest::printed([&] { rc = SetAdapterNVRAM(port, 1); });
        EXPECT_EQ(rc, 0u);
        EXPECT_NE(xml.find("<Status> 0 </Status>"), std::string::npos) << xml;
        // The opposite sense of IsNoRebootRequired: 1 here means that a reboot is needed.
        EXPECT_NE(xml.find("<Reboot> 1 </Reboot>"), std::string::npos) << xml;
        EXPECT_EQ(xml.find("ErrorMsg"), std::string::npos) << xml;
        // No answer is scripted, so the library activates the data itself and the same call now
        // reports that no reboot is needed.
        const std::string active = fvtest::printed([&] { rc = SetAdapterNVRAM(port, 1); });
        EXPECT_NE(active.find("<Reboot> 0 </Reboot>"), std::string::npos) << active;
        sdregion::nvram_update().script({SD_ERR_NOT_SUPPORTED});
        const std::string failed = fvtest::printed([&] { rc = SetAdapterNVRAM(port, 1); });
        EXPECT_EQ(rc, 82u);
        EXPECT_NE(failed.find("<Status> 1 </Status>"), std::string::npos) << failed;
        EXPECT_NE(failed.find("Unable to update HBA Parameters of this HBA " + std::to_string(n) + "!"),
                  std::string::npos)
            << failed;
        bXmlOutPut = 0;
    });
}

TEST(NvramConsole, AllPortsLastFailureAndXmlSummary) {
    const json host =
        bktest::host(json::array({fvtest::adapter("L8", 0x5422, {1}), fvtest::adapter("Q25", 0x2261, {7})}));
    fvtest::on_supported_host(host, [&] {
        // The test does not assume which adapter the library lists first; it works out which one
        // the head is and makes that port fail.
        SDMDevice* first = GetMyDeviceList()->Head;
        ASSERT_NE(first, nullptr);
        ASSERT_NE(first->Next, nullptr);
        const std::uint32_t first_host = first == fvtest::port_of(1) ? 1 : 7;
        std::uint32_t rc = 0;
        // The first port's record cannot be read, the second is updated.
        const std::string text = fvtest::printed([&] {
            // The two ports read NVRAM by different ways, so each needs its own kind of injected
            // failure: host 1 through the read callback, Q25 through its region read.
            if (first_host == 1)
                bksim::inject_status(1, kCbReadNvram, 6);
            else
                bksim::inject_region_status("Q25", 0x15, 21, 6);
            rc = SetAllAdapterNVRAM(1);
        });
        // 81 stands for a record that could not be read, 82 for one that could not be written. The
        // failure of the first port is kept although the second succeeds, and the second is still
        // updated.
        EXPECT_EQ(rc, 81u);
        EXPECT_NE(text.find("Unable to retrieve HBA parameters of HBA " + std::to_string(first->DeviceNumber)),
                  std::string::npos)
            << text;
        EXPECT_NE(text.find("Changes have been saved to HBA " + std::to_string(first->Next->DeviceNumber)),
                  std::string::npos)
            << text;

        bXmlOutPut = 1;
        // The injected read failure was used up by the call above, so both ports succeed now.
        const std::string ok = fvtest::printed([&] { rc = SetAllAdapterNVRAM(1); });
        EXPECT_EQ(rc, 0u);
        EXPECT_NE(ok.find("<Status> 0 </Status>"), std::string::npos) << ok;
        // The summary reports a reboot although no reload answer is scripted, whereas the
        // single-port call reports 0 after an activated commit.
        EXPECT_NE(ok.find("<Reboot> 1 </Reboot>"), std::string::npos) << ok;
        EXPECT_EQ(ok.find("HBA Parameters update complete"), std::string::npos) << ok;
        // One refusal for two ports: the first write fails and the second goes through, which
        // gives the count in the summary. The messages per port are left out in XML mode.
        sdregion::nvram_update().script({SD_ERR_NOT_SUPPORTED});
        const std::string partial = fvtest::printed([&] { rc = SetAllAdapterNVRAM(1); });
        EXPECT_EQ(rc, 82u);
        EXPECT_NE(partial.find("Unable to update all HBA ports (1 out of 2)!"), std::string::npos) << partial;
        EXPECT_EQ(partial.find("Unable to update HBA Parameters of this HBA"), std::string::npos) << partial;
        bXmlOutPut = 0;
    });
}

}  // namespace
