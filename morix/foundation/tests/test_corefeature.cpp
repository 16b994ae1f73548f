// Feature checks: attribute and boot-image words, the congestion profile of a
// port (driver and NVRAM, across processes), lockdown, virtual lanes and the
// online flash-update answer, over the simulated host.
#include "bk_nvram_param.h"
#include "bk_test_host.h"
#include "bksim/control.h"

#include "../src/feature_version.h"
#include "morix/chiptype.h"
#include "morix/corefeature.h"
#include "morix/corenvram.h"
#include "morix/discovery.h"
#include "morix/imagestatus.h"
#include "ossimpl_internal.h"
#include "morix/sdmdevice.h"
#include "seams.h"
#include "morix/supportedversion.h"

#include "bksdm/sd_nvram.h"

#include "brenik/testing/child.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using bktest::json;
using brenik::testing::run_in_child;

// ---- Words on records made here ----

SDMDevice record_with(std::uint32_t attributes, std::uint32_t boot_images = 0) {
    // Clearing every byte first means a query that answers 1 can only have got it from one of the
    // two words set below; uninitialised bytes would make the tables depend on stack contents.
    SDMDevice d;
    std::memset(&d, 0, sizeof d);
    d.DeviceHandle = -1;
    d.DeviceDriverProperty.Attributes = attributes;
    d.DeviceNodeProperty.BIValid = boot_images;
    return d;
}

using Query = int (*)(const SDMDevice*);
// In the order of the answers of WordCase.
constexpr std::array<Query, 9> kQueries = {
    CoreIsDriverWithSanCongMgmtSupport,        CoreIsDriverWithLockdownSupport, CoreIsDriverWithSanCongMgmtV2Support,
    CoreIsDriverWithSanCongMgmtProfileSupport, CoreIsDriverWithDPortV2Support,  CoreIsDriverWithVirtualLaneSupport,
    CoreIsDriverWithIOThrottlingSupport,       CoreIsBiosAvailableWithAdapter,  CoreIsEfiAvailableWithAdapter,
};

// One row of the table: the two input words and the answer expected from each query. The answers
// are matched to kQueries by index, so a new query needs its place in both arrays. A row with too
// few values still compiles, as the rest become 0.
struct WordCase {
    std::uint32_t attributes;
    // Stored in BIValid, where 0x8 makes the BIOS query answer 1 and 0x2 the EFI query; the
    // attribute word has no say in either.
    std::uint32_t boot_images;
    // SCM, lockdown, SCM v2, profiles, D-port v2, virtual lanes, throttling, BIOS, EFI
    std::array<int, 9> answers;
};

// Each row feeds both words to all nine queries, so a query that looks at a wrong bit fails in a
// row meant for another one. For example, 0x14800000 is bits 23, 26 and 28 and must turn on the
// three congestion answers, while lockdown (bit 25) and throttling (bit 31) stay 0.
TEST(FeatureWords, EachQueryReadsItsBit) {
    const WordCase cases[] = {
        {0x80000000u, 0, {0, 0, 0, 0, 0, 0, 1, 0, 0}},
        {0x14800000u, 0, {1, 0, 1, 1, 0, 0, 0, 0, 0}},
        {0x02000000u, 0, {0, 1, 0, 0, 0, 0, 0, 0, 0}},
        {0x20000000u, 0, {0, 0, 0, 0, 1, 0, 0, 0, 0}},
        {0x40000000u, 0, {0, 0, 0, 0, 0, 1, 0, 0, 0}},
        // Neighbouring bits (22, 24, 27) mean nothing here.
        {0x09400000u, 0, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {0xFFFFFFFFu, 0, {1, 1, 1, 1, 1, 1, 1, 0, 0}},
        {0, 0x8, {0, 0, 0, 0, 0, 0, 0, 1, 0}},
        {0, 0x2, {0, 0, 0, 0, 0, 0, 0, 0, 1}},
        {0, 0x5, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
        // The boot-image word and the attribute word are not mixed up.
        {0x0000000Au, 0xF6800000u, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const WordCase& c : cases) {
        // Many rows run through the same EXPECT_EQ, so the trace prints both words in hex to tell
        // which row failed.
        SCOPED_TRACE(::testing::Message()
                     << std::hex << "attributes 0x" << c.attributes << " BIValid 0x" << c.boot_images);
        const SDMDevice d = record_with(c.attributes, c.boot_images);
        for (std::size_t i = 0; i < kQueries.size(); ++i) EXPECT_EQ(kQueries[i](&d), c.answers[i]) << "query " << i;
    }
    // Every query must accept a null record and answer 0, so callers can pass on a failed lookup
    // without a check of their own.
    for (Query query : kQueries) EXPECT_EQ(query(nullptr), 0);
}

// The queries print to standard output, so they run in a child process whose output is captured.
// The text is compared whole, which fixes the order and wording of the lines and also fails if
// another query starts to log.
TEST(FeatureWords, ProfileAndBootQueriesLogTheirWords) {
    const auto result = run_in_child([] {
        const SDMDevice d = record_with(0x14800000u, 0x8);
        CHILD_CHECK(CoreIsDriverWithSanCongMgmtProfileSupport(&d) == 1);
        CHILD_CHECK(CoreIsBiosAvailableWithAdapter(&d) == 1);
        CHILD_CHECK(CoreIsEfiAvailableWithAdapter(&d) == 0);
        // This call is here for its silence: bit 31 is not in 0x14800000, so it answers 0, and the
        // expected text holds no line for it.
        CHILD_CHECK(CoreIsDriverWithIOThrottlingSupport(&d) == 0);
        return 0;
    });
    ASSERT_EQ(result.exit_code, 0) << result.stderr_text;
    EXPECT_EQ(result.stdout_text,
              "Debug: CoreIsDriverWithSanCongMgmtProfileSupport: Driver Attributes=0x14800000\n"
              "Debug: CoreIsBiosAvailableWithAdapter: Enter...\n"
              "Debug: CoreIsBiosAvailableWithAdapter: bRet=1\n"
              "Debug: CoreIsEfiAvailableWithAdapter: Enter...\n"
              "Debug: CoreIsEfiAvailableWithAdapter: bRet=0\n");
}

// ---- The library's version text ----

TEST(FeatureVersion, VersionTextsAndThresholds) {
    // The parsed version is checked twice, as the text between the separators and as numbers,
    // because the two can differ: "03" stays "03" as text and becomes 3 as a number.
    struct Case {
        const char* text;
        const char* major_text;
        const char* minor_text;
        int major, minor;
        bool on_vmkernel, elsewhere;
    };
    // On VMkernel the threshold lies between 1.02 and 1.03, elsewhere between 6.3 and 6.4. The
    // parts compare as numbers: 6.10 passes 6.4 because 10 is greater than 4, and 2.00 passes 1.03
    // because the major number decides first. Text that is no number, or a major too large for an
    // int, counts as 0 while its text is kept, so "v99999999999.1" is judged as 0.1 and refused.
    const Case cases[] = {
        {"v1.03 build6", "1", "03", 1, 3, true, false},
        {"v1.03 build66", "1", "03", 1, 3, true, false},
        {"v1.02 build99", "1", "02", 1, 2, false, false},
        {"v2.00", "2", "00", 2, 0, true, false},
        {"v6.4", "6", "4", 6, 4, true, true},
        {"v6.3", "6", "3", 6, 3, true, false},
        {"v7", "7", "", 7, 0, true, true},
        {"v6.10.2 build1", "6", "10.2", 6, 10, true, true},
        {"v", "", "", 0, 0, false, false},
        {"vx.y", "x", "y", 0, 0, false, false},
        {"v99999999999.1", "99999999999", "1", 0, 1, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const morix::feature::LibraryVersion v = morix::feature::parse_library_version(c.text);
        EXPECT_EQ(v.major_text, c.major_text);
        EXPECT_EQ(v.minor_text, c.minor_text);
        EXPECT_EQ(v.major, c.major);
        EXPECT_EQ(v.minor, c.minor);
        // The second argument picks the threshold: true for a VMkernel host, false for any other.
        EXPECT_EQ(morix::feature::online_update_supported(v, true), c.on_vmkernel);
        EXPECT_EQ(morix::feature::online_update_supported(v, false), c.elsewhere);
    }
}

// Initialises the OS layer with this system name, as the host reports it.
int initialise_on(const char* sysname) {
    // The lambda keeps its own std::string copy of the name, since the source may be called after
    // this function has returned and must not depend on the caller's pointer.
    morix::seams::set_host_facts_source([name = std::string(sysname)] {
        return morix::seams::HostFacts{name, "node1", "7.0.3", "x86_64"};
    });
    // With the root check answered here, initialisation does not depend on which user runs the
    // tests.
    morix::seams::set_root_check([] { return true; });
    // The arguments are writable arrays because argv holds plain char pointers, to which string
    // literals do not convert. The closing null follows the convention of main and is not counted
    // in the 2 passed below.
    char program[] = "tool";
    char skip[] = "-z";
    char* argv[] = {program, skip, nullptr};
    return OSSInitialize(2, argv);
}

// The host type lands in the process-wide g_hostSystemType, so each system name gets its own child
// and neither run sees the other's setting. The library reports version 1.3 in both; that reaches
// the VMkernel threshold of 1.03 but not the 6.4 needed elsewhere, so the same version gives 1 and
// then 0.
TEST(FeatureVersion, OnlineUpdateFollowsTheHostType) {
    const auto vmkernel = run_in_child([] {
        CHILD_CHECK(initialise_on("VMkernel") == 0);
        // A substring search is enough here, so the stored host type may hold more than the bare
        // system name.
        CHILD_CHECK(std::string(g_hostSystemType).find("VMkernel") != std::string::npos);
        CHILD_CHECK(CoreIsOnlineFlashUpdateSupportedSDMAPI() == 1);
        return 0;
    });
    ASSERT_EQ(vmkernel.exit_code, 0) << vmkernel.stderr_text;
    EXPECT_NE(vmkernel.stdout_text.find(
                  "Debug: CoreIsOnlineFlashUpdateSupportedSDMAPI: versionMajor = 1 , versionMinor = 3\n"),
              std::string::npos);
    EXPECT_NE(vmkernel.stdout_text.find("SDOnlineActivateFlashUpdate SDMAPI supported!"), std::string::npos);

    const auto linux_host = run_in_child([] {
        CHILD_CHECK(initialise_on("Linux") == 0);
        CHILD_CHECK(CoreIsOnlineFlashUpdateSupportedSDMAPI() == 0);
        CHILD_CHECK(isSupportedLinuxSdmApi() == 0);
        return 0;
    });
    ASSERT_EQ(linux_host.exit_code, 0) << linux_host.stderr_text;
    EXPECT_NE(linux_host.stdout_text.find("SDOnlineActivateFlashUpdate SDMAPI not supported! versionMajor = 1 "
                                          "versionMinor = 3  versionBuild = 0 "),
              std::string::npos)
        << linux_host.stdout_text;
}

// ---- Over the simulated host ----

constexpr std::uint32_t kAll = 0xF6800000u;       // bits 23, 25, 26, 28-31
// Enough for the first congestion query but not for its v2 or profile forms, which lets the tests
// reach the "driver not supported" paths. Bit 25 is missing too, so this driver also counts as one
// without lockdown.
constexpr std::uint32_t kScmOnly = 0x00800000u;   // bit 23
// Bits 29, 30 and 31 are left out, so a port with this word has congestion profiles and lockdown
// but no D-port v2, virtual lanes or throttling.
constexpr std::uint32_t kProfiles = 0x16800000u;  // bits 23, 25, 26, 28
// The same as kProfiles plus bit 30 for virtual lanes. Bit 31 stays clear, so throttling must
// still answer 0 on this port.
constexpr std::uint32_t kLanes = 0x56800000u;     // bits 23, 25, 26, 28, 30

// PCI function `fn` on `bus` with the physical port `host_no`, whose driver
// reports `attributes`.
json port_function(int bus, int fn, std::uint32_t host_no, std::uint32_t attributes, json extra = json::object()) {
    // `extra` is taken by value, so adding the attribute word here does not change the object the
    // caller passed in.
    extra["attrib"] = attributes;
    return bktest::function(bus, 0, fn, json::array({bktest::phys_port(host_no, extra)}));
}

// Ports: 1 on chip type 24 (0x2031); 2 to 4 on one chip type 25 adapter
// (0x2261) whose drivers differ; 6 on chip type 27 (0x2281).
json feature_host() {
    // Shared by the F24 and F25 adapters but not given to F27, whose driver does announce
    // lockdown. That difference lets the lockdown test reach the case of a willing driver over
    // firmware that reports nothing.
    const json lockdown = {{"signature", "0x4B434F4C"},
                           {"mpi_fw_lockdown.config_disable_flags", 1},
                           {"mpi_fw_lockdown.lockdown_support", 5},
                           {"ydq_fw_lockdown", 1}};
    // The two records carry different flags, 3 here and 5 in the v2 record, so the value read back
    // shows which of them reached the port property.
    const json scm = {{"scm_fabric_connection_flags", 3}};
    const json scm_v2 = {{"scm_fabric_connection_flags", 5}};
    // The host numbers here are what port() looks up, and they also end up in the last byte of the
    // port names. The three functions of F25 share one adapter but have different attribute words,
    // so driver support can vary while the chip type stays 25.
    return bktest::host(json::array({
        bktest::adapter("F24", 0x2031, json::array({port_function(1, 0, 1, kAll)}),
                        {{"flash_efi_version", {3, 1}}, {"lockdown", lockdown}}),
        bktest::adapter("F25", 0x2261,
                        json::array({
                            port_function(2, 0, 2, kScmOnly),
                            port_function(2, 1, 3, 0),
                            port_function(2, 2, 4, kProfiles, {{"scm", scm}, {"scm_v2", scm_v2}}),
                        }),
                        {{"lockdown", lockdown}}),
        bktest::adapter("F27", 0x2281, json::array({port_function(3, 0, 6, kLanes)}),
                        {{"bootcode_version", "0.00"}, {"flash_fw_version", {9, 12, 1}}}),
    }));
}

// Loads the host from its description (persisted state dropped unless
// `keep_state`) and discovers its ports.
void use_feature_host(bool keep_state = false) {
    bktest::use_host(feature_host());
    // The reset has to come before discovery, or the records would be filled from state left by an
    // earlier test. Passing `keep_state` skips it, which is how a second process gets to see what
    // the first one wrote.
    if (!keep_state) bksim::reset_state();
    // Discovery builds the device records that port() searches, so port() is of use only after
    // this call.
    CoreInitializeDevices();
}

// Finds the discovered record of a host number by rebuilding its port name from the prefix 0x21
// and the number. The temporary byte array lives until the end of the full expression, so the
// pointer taken from it stays valid during the call. The result can be null, hence the checks in
// the tests.
SDMDevice* port(std::uint32_t host_no) { return FindSDMAPIAdapterByWWPN(bktest::wwn_bytes(0x21, host_no).data()); }

using bktest::kFunction0NvramCopies;
using bktest::set_nvram;

// Reads a fresh image through the device handle instead of the copy cached in the record, so it
// shows what is stored and not what the record remembers. A failed read gives 0xDEAD, which
// differs from the values 0, 1 and 3 the tests compare with and so fails the check.
std::uint32_t nvram_parameter(const SDMDevice* device, EnumNVRAMVar parameter) {
    std::array<std::uint8_t, SDM_NVRAM_SIZE> image{};
    if (SDGetNVRam(device->DeviceHandle, 0, 1, image.data(), SDM_NVRAM_SIZE) != SD_ERR_NONE) return 0xDEAD;
    return SDGetVariableValue(device->DeviceHandle, image.data(), parameter);
}

// Tells whether a recorded run read the NVRAM, which may show up under either of two callback
// numbers. An empty journal gives false.
bool reads_nvram(const std::vector<bksim::JournalEntry>& journal) {
    for (const auto& entry : journal)
        if (entry.callback_id == 21 || entry.callback_id == 23) return true;
    return false;
}

bool contains(const std::string& text, const char* line) { return text.find(line) != std::string::npos; }

// Runs the queries on records that discovery filled, where the table test used records made by
// hand. It thereby checks that the simulated host's attribute words and image versions arrive in
// the fields the queries read.
TEST(FeatureHost, DescribedAdaptersAnswerTheirWords) {
    const auto result = run_in_child([] {
        use_feature_host();
        SDMDevice* f24 = port(1);
        SDMDevice* scm_only = port(2);
        SDMDevice* f27 = port(6);
        CHILD_CHECK(f24 != nullptr && scm_only != nullptr && f27 != nullptr);
        CHILD_CHECK(CoreGetYDQType(f24) == 24 && CoreGetYDQType(scm_only) == 25 && CoreGetYDQType(f27) == 27);
        for (Query query : kQueries) {
            // These two read the boot-image word, not the attributes, and are checked on their own
            // further down.
            if (query == CoreIsBiosAvailableWithAdapter || query == CoreIsEfiAvailableWithAdapter) continue;
            CHILD_CHECK(query(f24) == 1);
        }
        CHILD_CHECK(CoreIsDriverWithSanCongMgmtSupport(scm_only) == 1);
        CHILD_CHECK(CoreIsDriverWithSanCongMgmtV2Support(scm_only) == 0);
        CHILD_CHECK(CoreIsDriverWithVirtualLaneSupport(f27) == 1);
        CHILD_CHECK(CoreIsDriverWithIOThrottlingSupport(f27) == 0);
        // Boot code version "7.10" and an EFI version: both boot images.
        CHILD_CHECK(CoreIsBiosAvailableWithAdapter(f24) == 1 && CoreIsEfiAvailableWithAdapter(f24) == 1);
        // Boot code "0.00" and firmware alone: neither.
        CHILD_CHECK(CoreIsBiosAvailableWithAdapter(f27) == 0 && CoreIsEfiAvailableWithAdapter(f27) == 0);
        return 0;
    });
    EXPECT_EQ(result.exit_code, 0) << result.stderr_text;
}

TEST(FeatureHost, FabricConnectionModeRefreshesThePortProperty) {
    const auto result = run_in_child([] {
        use_feature_host();
        SDMDevice* profiles = port(4);
        CHILD_CHECK(profiles != nullptr);
        // The property is wiped first, so the flags and the name checked below can only come from
        // the refresh made inside the call.
        std::memset(&profiles->DevicePortProperty, 0, sizeof profiles->DevicePortProperty);
        // Port 4 is described with flags 3 in its first record and 5 in its v2 record; the
        // expected answer is the v2 value.
        CHILD_CHECK(CoreGetSanCongMgmtFabricConnectionMode(profiles) == 5);
        CHILD_CHECK(profiles->DevicePortProperty.ScmFabricConnectionFlags == 5);
        CHILD_CHECK(profiles->DevicePortProperty.WWN[7] == 4);  // the whole record was copied
        // A failed read leaves the record as it was.
        SDMDevice stale = *profiles;
        // The copy gets a handle that makes the read fail, and flags of 9, a value the simulated
        // host does not report. The call must answer 0 and not the old 9, while the 9 itself stays
        // in the record.
        stale.DeviceHandle = 0x7FFF;
        stale.DevicePortProperty.ScmFabricConnectionFlags = 9;
        CHILD_CHECK(CoreGetSanCongMgmtFabricConnectionMode(&stale) == 0);
        CHILD_CHECK(stale.DevicePortProperty.ScmFabricConnectionFlags == 9);
        CHILD_CHECK(CoreGetSanCongMgmtFabricConnectionMode(nullptr) == 0);
        return 0;
    });
    EXPECT_EQ(result.exit_code, 0) << result.stderr_text;
    EXPECT_TRUE(contains(result.stdout_text,
                         "Debug: CoreGetSanCongMgmtFabricConnectionMode: SCM Fabric Connection Mode=0x5\n"));
}

// Two ports whose drivers have no profile support: port 2 has basic congestion management, port 3
// has none. Both calls fail, with different codes, yet both have already filled Disable from the
// NVRAM, so a caller can use that one field even after these errors.
TEST(FeatureHost, ProfileReadWithoutProfileSupport) {
    const auto result = run_in_child([] {
        use_feature_host();
        SDMDevice* scm_only = port(2);
        SDMDevice* none = port(3);
        CHILD_CHECK(scm_only != nullptr && none != nullptr);
        CHILD_CHECK(
            set_nvram(scm_only, {{NVRAMVarDisableScm, 1}, {NVRAMVarScmrDriverDefault, 1}, {NVRAMVarScmrProfile, 2}}));
        CHILD_CHECK(set_nvram(none, {{NVRAMVarDisableScm, 1}}));

        // 0xEE marks fields that were not written: a field that still holds it after the call was
        // left alone.
        CoreScmrProfileInfo info{0xEE, 0xEE, 0xEE};
        CHILD_CHECK(CoreGetSCMRProfile(scm_only, &info) == CORE_FEATURE_DRIVER_NOT_SUPPORTED);
        CHILD_CHECK(info.Disable == 1 && info.Control == 0xEE && info.Policy == 0xEE);
        // The read replaced the record's cached image.
        CHILD_CHECK(SDGetVariableValue(scm_only->DeviceHandle, scm_only->DeviceCurrentNVRAM, NVRAMVarScmrProfile) == 2);

        info = {0xEE, 0xEE, 0xEE};
        CHILD_CHECK(CoreGetSCMRProfile(none, &info) == CORE_FEATURE_FAILURE);
        CHILD_CHECK(info.Disable == 1 && info.Control == 0xEE);
        CHILD_CHECK(CoreGetSCMRProfile(none, nullptr) == CORE_FEATURE_FAILURE);
        CHILD_CHECK(CoreGetSCMRProfile(nullptr, &info) == CORE_FEATURE_FAILURE);

        // Congestion management is off in both NVRAMs.
        CHILD_CHECK(CoreIsKPLMFeatureEnabled(scm_only) == 0);
        // The stored setting is a "disable" flag, so the answer is its opposite: 1 gave 0 above,
        // and writing 0 must give 1 on the next call.
        CHILD_CHECK(set_nvram(scm_only, {{NVRAMVarDisableScm, 0}}));
        CHILD_CHECK(CoreIsKPLMFeatureEnabled(scm_only) == 1);
        CHILD_CHECK(CoreIsKPLMFeatureEnabled(nullptr) == 0);
        return 0;
    });
    EXPECT_EQ(result.exit_code, 0) << result.stderr_text;
    EXPECT_TRUE(contains(result.stdout_text, "Debug: CoreGetSCMRProfile: Driver not supported!\n"));
    EXPECT_TRUE(contains(result.stdout_text, "Debug: CoreIsKPLMFeatureEnabled: KPLM Enabled=1\n"));
}

TEST(FeatureHost, ProfileReadFromDriverOrNvram) {
    const auto result = run_in_child([] {
        use_feature_host();
        SDMDevice* profiles = port(4);
        CHILD_CHECK(profiles != nullptr);
        // These values differ from the zeros the driver answers with, so each result below shows
        // whether it came from the driver or from the NVRAM.
        CHILD_CHECK(set_nvram(profiles, {{NVRAMVarScmrDriverDefault, 1}, {NVRAMVarScmrProfile, 2}}));

        // The driver holds no profile yet: it answers zeros.
        CoreScmrProfileInfo info{0xEE, 0xEE, 0xEE};
        CHILD_CHECK(CoreGetSCMRProfile(profiles, &info) == CORE_FEATURE_OK);
        CHILD_CHECK(info.Disable == 0 && info.Control == 0 && info.Policy == 0);

        // A failing command gives the NVRAM's profile, and still -1.
        bksim::inject_status(4, 73, 6);
        info = {0xEE, 0xEE, 0xEE};
        // A caller that looks only at the status loses the fallback: the call returns a failure
        // although Control and Policy now hold the NVRAM's 1 and 2.
        CHILD_CHECK(CoreGetSCMRProfile(profiles, &info) == CORE_FEATURE_FAILURE);
        CHILD_CHECK(info.Disable == 0 && info.Control == 1 && info.Policy == 2);

        // An NVRAM that cannot be read: -1, nothing filled.
        bksim::inject_status(4, 21, 6);
        info = {0xEE, 0xEE, 0xEE};
        CHILD_CHECK(CoreGetSCMRProfile(profiles, &info) == CORE_FEATURE_FAILURE);
        CHILD_CHECK(info.Disable == 0xEE && info.Control == 0xEE);
        // The injected failures are dropped so that they cannot be the cause of the refusal
        // checked next.
        bksim::clear_injections();

        // Chip type 24 is refused before anything is read.
        SDMDevice* f24 = port(1);
        CHILD_CHECK(f24 != nullptr);
        int status = 0;
        // journal_calls returns the recorded device calls, so the status comes out through the
        // captured variable. An empty journal proves that the chip type was judged from the record
        // alone.
        const auto journal = bktest::journal_calls(0, [&] { status = CoreGetSCMRProfile(f24, &info); });
        CHILD_CHECK(status == CORE_FEATURE_CHIP_NOT_SUPPORTED);
        CHILD_CHECK(journal.empty());
        CHILD_CHECK(CoreIsKPLMFeatureEnabled(f24) == 0);
        return 0;
    });
    EXPECT_EQ(result.exit_code, 0) << result.stderr_text;
    EXPECT_TRUE(contains(result.stdout_text, "Debug: CoreGetSCMRProfile: KPLM profile control (From NVRAM)=1\n"));
    EXPECT_TRUE(contains(result.stdout_text, "Debug: CoreGetSCMRProfile: KPLM profile policy (From NVRAM)=2\n"));
    EXPECT_TRUE(contains(result.stdout_text, "Debug: CoreGetSCMRProfile: Feature not supported with HBA!\n"));
}

// Writer and reader are separate processes, so nothing kept in memory can carry the profile over;
// the reader must find it in the simulator's persisted state. The set has to reach two places, the
// driver and the NVRAM, and the reader checks each on its own.
TEST(FeatureHost, ProfileSetReachesDriverAndNvramForTheNextProcess) {
    const auto writer = run_in_child([] {
        use_feature_host();
        SDMDevice* profiles = port(4);
        CHILD_CHECK(profiles != nullptr);
        const CoreScmrProfileInfo wanted{0, CORE_SCMR_CONTROL_NVRAM, CORE_SCMR_POLICY_AGGRESSIVE};
        // Control 1 is stored as the driver-default parameter and policy 3 as the profile
        // parameter, the two values the reader looks for.
        CHILD_CHECK(CoreSetSCMRProfile(profiles, &wanted) == CORE_FEATURE_OK);
        CHILD_CHECK(CoreSetSCMRProfile(profiles, nullptr) == CORE_FEATURE_FAILURE);
        CHILD_CHECK(CoreSetSCMRProfile(nullptr, &wanted) == CORE_FEATURE_FAILURE);
        return 0;
    });
    ASSERT_EQ(writer.exit_code, 0) << writer.stderr_text;
    EXPECT_TRUE(contains(writer.stdout_text, "Debug: CoreSetSCMRProfile: Return 0\n"));

    const auto reader = run_in_child([] {
        // The state must be kept here; a reset would wipe the very write this process is meant to
        // find.
        use_feature_host(true);
        SDMDevice* profiles = port(4);
        CHILD_CHECK(profiles != nullptr);
        CHILD_CHECK(nvram_parameter(profiles, NVRAMVarScmrDriverDefault) == 1);
        CHILD_CHECK(nvram_parameter(profiles, NVRAMVarScmrProfile) == 3);
        std::array<std::uint8_t, SDM_NVRAM_SIZE> image{};
        CHILD_CHECK(SDGetNVRam(profiles->DeviceHandle, 0, 1, image.data(), SDM_NVRAM_SIZE) == SD_ERR_NONE);
        // The set changed bytes of the image, so the image must still pass validation afterwards;
        // virtual lanes, for one, are reported off when it does not.
        CHILD_CHECK(CoreIsValidNvram(profiles, image.data(), SDM_NVRAM_SIZE) == 1);
        // The driver answers the profile it was sent.
        CoreScmrProfileInfo info{0xEE, 0xEE, 0xEE};
        CHILD_CHECK(CoreGetSCMRProfile(profiles, &info) == CORE_FEATURE_OK);
        CHILD_CHECK(info.Control == 1 && info.Policy == 3);
        // The neighbouring port's NVRAM is its own.
        CHILD_CHECK(nvram_parameter(port(3), NVRAMVarScmrProfile) == 0);
        return 0;
    });
    EXPECT_EQ(reader.exit_code, 0) << reader.stderr_text;
}

TEST(FeatureHost, ProfileSetRefusals) {
    const auto result = run_in_child([] {
        use_feature_host();
        const CoreScmrProfileInfo wanted{0, 1, 2};
        // Chip type 24: no NVRAM read, nothing sent.
        SDMDevice* f24 = port(1);
        CHILD_CHECK(f24 != nullptr);
        int status = 0;
        auto journal = bktest::journal_calls(0, [&] { status = CoreSetSCMRProfile(f24, &wanted); });
        CHILD_CHECK(status == CORE_FEATURE_CHIP_NOT_SUPPORTED);
        CHILD_CHECK(!reads_nvram(journal));
        // Stronger than the check before it: not only was the NVRAM left unread, no device call
        // was recorded at all.
        CHILD_CHECK(journal.empty());

        // No profile support: the NVRAM is read, nothing is sent.
        SDMDevice* scm_only = port(2);
        journal = bktest::journal_calls(0, [&] { status = CoreSetSCMRProfile(scm_only, &wanted); });
        CHILD_CHECK(status == CORE_FEATURE_DRIVER_NOT_SUPPORTED);
        CHILD_CHECK(reads_nvram(journal));
        // 73 is the callback of the profile command, the one made to fail elsewhere in these
        // tests.
        for (const auto& entry : journal) CHILD_CHECK(entry.callback_id != 73);

        // A refused command leaves the NVRAM alone.
        SDMDevice* profiles = port(4);
        bksim::inject_status(4, 73, 6);
        CHILD_CHECK(CoreSetSCMRProfile(profiles, &wanted) == CORE_FEATURE_FAILURE);
        // Both parameters are still 0, which fixes the order inside the set: the driver is asked
        // first and the NVRAM is written only once it has accepted. The other way round, a refused
        // profile would come into force from the NVRAM later.
        CHILD_CHECK(nvram_parameter(profiles, NVRAMVarScmrDriverDefault) == 0);
        CHILD_CHECK(nvram_parameter(profiles, NVRAMVarScmrProfile) == 0);
        return 0;
    });
    EXPECT_EQ(result.exit_code, 0) << result.stderr_text;
    EXPECT_TRUE(contains(result.stdout_text, "Debug: CoreSetSCMRProfile: Feature not supported with HBA!\n"));
    EXPECT_TRUE(contains(result.stdout_text, "Debug: CoreSetSCMRProfile: Driver not supported!\n"));
    EXPECT_TRUE(contains(result.stdout_text, "Debug: CoreSetSCMRProfile: Return -1\n"));
}

TEST(FeatureHost, LockdownState) {
    const auto result = run_in_child([] {
        use_feature_host();
        SDMDevice* profiles = port(4);
        CHILD_CHECK(profiles != nullptr);
        SYSTEM_LOCKDOWN_INFO info;
        std::memset(&info, 0, sizeof info);
        CHILD_CHECK(CoreGetAdapterLockDownState(profiles, &info) == CORE_FEATURE_OK);
        CHILD_CHECK(info.YDQFwLockdown == 1 && info.MPIFwLockdown.LockdownSupport == 5);
        CHILD_CHECK(info.MPIFwLockdown.ConfigDisableFlags == 1);

        // "Adapter in Lock Down Mode" continues with the record as it stands.
        bksim::inject_status(4, 70, 39);
        // Status 39 appears in the log as 0x20000113 and is not treated as an error, since a
        // locked adapter is a valid answer to this question. Status 27, injected next, does end
        // the call with its own code.
        CHILD_CHECK(CoreGetAdapterLockDownState(profiles, &info) == CORE_FEATURE_OK);
        // "Not supported" from the library: the firmware lacks the feature.
        bksim::inject_status(4, 70, 27);
        CHILD_CHECK(CoreGetAdapterLockDownState(profiles, &info) == CORE_FEATURE_FW_NO_LOCKDOWN);

        // Firmware that reports no lockdown of its own.
        SDMDevice* f27 = port(6);
        SYSTEM_LOCKDOWN_INFO none;
        std::memset(&none, 0, sizeof none);
        // Port 6 has bit 25, so its driver is asked; the refusal comes from the adapter's
        // description, which has no lockdown record.
        CHILD_CHECK(CoreGetAdapterLockDownState(f27, &none) == CORE_FEATURE_FW_NO_LOCKDOWN);

        // A driver without lockdown support is not asked.
        int status = 0;
        // Port 2 has only bit 23, so the call stops at the attribute word, before any device call.
        const auto journal = bktest::journal_calls(0, [&] { status = CoreGetAdapterLockDownState(port(2), &none); });
        CHILD_CHECK(status == CORE_FEATURE_DRIVER_NO_LOCKDOWN);
        CHILD_CHECK(journal.empty());
        CHILD_CHECK(CoreGetAdapterLockDownState(profiles, nullptr) == CORE_FEATURE_FAILURE);
        CHILD_CHECK(CoreGetAdapterLockDownState(nullptr, &none) == CORE_FEATURE_FAILURE);
        return 0;
    });
    ASSERT_EQ(result.exit_code, 0) << result.stderr_text;
    const std::string& log = result.stdout_text;
    EXPECT_TRUE(contains(log, "Debug: CoreGetAdapterLockDownState: Signature=0x4B434F4C\n"));
    // The support value 5 is 101 in binary, which fits the three lines checked next: config
    // disable on, firmware update disabled off, MPI disable on.
    EXPECT_TRUE(contains(log, "Debug: CoreGetAdapterLockDownState: LockdownSupport=0x5\n"));
    EXPECT_TRUE(contains(log, "Debug: CoreGetAdapterLockDownState: LockdownSupport - Config disable on\n"));
    EXPECT_TRUE(contains(log, "Debug: CoreGetAdapterLockDownState: LockdownSupport - Fw update disabled off\n"));
    EXPECT_TRUE(contains(log, "Debug: CoreGetAdapterLockDownState: LockdownSupport - Mpi disable on\n"));
    EXPECT_TRUE(contains(log, "SDGetAdapterLockdownState() return 0x20000113 (Adapter in Lock Down Mode)\n"));
    EXPECT_TRUE(contains(log, "Debug: CoreGetAdapterLockDownState: Firmware not support lockdown feature!\n"));
    EXPECT_TRUE(contains(log, "Debug: CoreGetAdapterLockDownState: Risc/Mpi Fw not support lockdown feature!\n"));
    EXPECT_TRUE(contains(log, "Debug: CoreGetAdapterLockDownState: Driver not support lockdown feature!\n"));
    EXPECT_TRUE(contains(log, "Debug: CoreGetAdapterLockDownState: returns 0\n"));
}

TEST(FeatureHost, VirtualLanes) {
    const auto result = run_in_child([] {
        use_feature_host();
        SDMDevice* f27 = port(6);
        SDMDevice* profiles = port(4);
        CHILD_CHECK(f27 != nullptr && profiles != nullptr);
        CHILD_CHECK(set_nvram(f27, {{NVRAMVarEnableVirtualLane, 1}}));
        // The chip type 25 port gets the same setting, so its answer of 0 cannot be blamed on an
        // NVRAM with the feature off.
        CHILD_CHECK(set_nvram(profiles, {{NVRAMVarEnableVirtualLane, 1}}));

        int enabled = 0;
        auto journal = bktest::journal_calls(0, [&] { enabled = CoreIsAdapterVirtualLaneEnabled(f27); });
        CHILD_CHECK(enabled == 1);
        CHILD_CHECK(reads_nvram(journal));
        // Chip type 25 answers 0 without reading.
        journal = bktest::journal_calls(0, [&] { enabled = CoreIsAdapterVirtualLaneEnabled(profiles); });
        CHILD_CHECK(enabled == 0);
        CHILD_CHECK(journal.empty());
        CHILD_CHECK(CoreIsAdapterVirtualLaneEnabled(nullptr) == 0);

        CHILD_CHECK(set_nvram(f27, {{NVRAMVarEnableVirtualLane, 0}}));
        CHILD_CHECK(CoreIsAdapterVirtualLaneEnabled(f27) == 0);
        // Switched on again before the image is damaged, so that the final answer of 0 can only
        // come from the failed validation and not from the setting.
        CHILD_CHECK(set_nvram(f27, {{NVRAMVarEnableVirtualLane, 1}}));

        // An NVRAM whose checksum does not add up is not believed.
        for (const std::uint16_t code : kFunction0NvramCopies) {
            const auto region = bksim::flash_region("F27", code);
            CHILD_CHECK(region.has_value());
            std::vector<std::uint8_t> word = bksim::flash_read("F27", region->start + 0x100, 1);
            // Flipping a single bit changes the sum whatever the byte held before. All listed
            // copies are damaged, so that no intact one is left to answer from.
            word[0] ^= 0x40;
            bksim::flash_write("F27", region->start + 0x100, word);
        }
        std::array<std::uint8_t, SDM_NVRAM_SIZE> image{};
        // The read itself still succeeds and the parameter still says 1, which shows that the
        // damage missed the setting and that the 0 below is due to the checksum.
        CHILD_CHECK(SDGetNVRam(f27->DeviceHandle, 0, 1, image.data(), SDM_NVRAM_SIZE) == SD_ERR_NONE);
        CHILD_CHECK(SDGetVariableValue(f27->DeviceHandle, image.data(), NVRAMVarEnableVirtualLane) == 1);
        CHILD_CHECK(CoreIsAdapterVirtualLaneEnabled(f27) == 0);
        return 0;
    });
    EXPECT_EQ(result.exit_code, 0) << result.stderr_text;
    EXPECT_TRUE(contains(result.stdout_text, "Debug: CoreIsAdapterVirtualLaneEnabled: bIsVirtualLaneEnabled=1\n"));
}

}  // namespace
