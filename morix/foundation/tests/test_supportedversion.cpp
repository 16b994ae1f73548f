// Version gates, IPv4 readers and the fabric-scanning switches.
#include "bk_snia_host.h"
#include "bk_test_host.h"

#include "morix/corestruc.h"
#include "ct_internal.h"
#include "host_internal.h"
#include "morix/logmessage.h"
#include "morix/logmessage2.h"
#include "morix/netutils.h"
#include "morix/sdmdevice.h"
#include "ossimpl_internal.h"
#include "morix/rebuild.h"
#include "morix/supportedversion.h"
#include "morix/tuvoprefs.h"

#include "brenik/files.h"
#include "brenik/paths.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "logtest.h"

namespace {

// One row of the gate table. std::function lets a row hold a one-argument gate or a wrapper that
// fills in a second argument, and the expected value is an int because a gate may answer -1 as
// well as 0 or 1.
struct GateCase {
    const char* gate;
    std::function<int(const char*)> call;
    const char* text;
    int expected;
};

int windows_fcoe_strict(const char* t) { return isWindowsFCoEDriverWithResetDisableSupport(t, 0); }
int windows_fcoe_relaxed(const char* t) { return isWindowsFCoEDriverWithResetDisableSupport(t, 1); }
// Passes a size well above the length of the table's texts, so none is cut short, and 0 for a null
// text.
int windows_fec(const char* t) { return isWindowsServerFECImplDriverVersion(t, t == nullptr ? 0 : 64); }

const std::vector<GateCase>& gate_cases() {
    static const std::vector<GateCase> cases{
        {"fcoe", isFCoELinkStatsSupport, "5.2", 1},
        {"fcoe", isFCoELinkStatsSupport, "5.10.1", 1},
        {"fcoe", isFCoELinkStatsSupport, "5.1.9", 0},
        {"fcoe", isFCoELinkStatsSupport, "6", 1},
        {"fcoe", isFCoELinkStatsSupport, "5", 0},
        {"fcoe", isFCoELinkStatsSupport, "4.9.9", 0},
        {"fcoe", isFCoELinkStatsSupport, "", 0},
        {"fcoe", isFCoELinkStatsSupport, nullptr, 0},
        {"temp", isFirmwareWithTemperatureReadSupport, "6.7", 1},
        {"temp", isFirmwareWithTemperatureReadSupport, "6.6", 0},
        {"temp", isFirmwareWithTemperatureReadSupport, "6.6.0", 1},
        {"temp", isFirmwareWithTemperatureReadSupport, "6.5.9", 0},
        {"temp", isFirmwareWithTemperatureReadSupport, "7", 1},
        {"edc-fw", isFirmwareWithEdcUpdateSupport, "4.4.9", 1},
        {"edc-fw", isFirmwareWithEdcUpdateSupport, "4.5", 1},
        {"edc-fw", isFirmwareWithEdcUpdateSupport, "4.5.3", 0},
        {"edc-fw", isFirmwareWithEdcUpdateSupport, "5.0", 1},
        {"edc-fw", isFirmwareWithEdcUpdateSupport, "4.4.8", 0},
        {"bbcr", isFirmwareWithBBCRSupport, "8.3.1", 1},
        {"bbcr", isFirmwareWithBBCRSupport, "8.3.0", 0},
        {"bbcr", isFirmwareWithBBCRSupport, "8.4", 1},
        {"bbcr", isFirmwareWithBBCRSupport, "9", 1},
        {"bbcr", isFirmwareWithBBCRSupport, "7.9.9", 0},
        {"bbcr", isFirmwareWithBBCRSupport, nullptr, 0},
        {"dport", isFirmwareWithDPortSupport, "8.5", 1},
        {"dport", isFirmwareWithDPortSupport, "8.4.99", 0},
        {"dport", isFirmwareWithDPortSupport, "9.0", 1},
        {"fec", isFirmwareWithFECSupport, "8.0.0", 1},
        {"fec", isFirmwareWithFECSupport, "7.99", 0},
        {"fec", isFirmwareWithFECSupport, "", 0},
        {"esx", isEsxDriverWithSupportedSpeed, "2.1.56", 1},
        {"esx", isEsxDriverWithSupportedSpeed, "2.1", 1},
        {"esx", isEsxDriverWithSupportedSpeed, "2.1.55", 0},
        {"esx", isEsxDriverWithSupportedSpeed, "3.0", 1},
        {"esx", isEsxDriverWithSupportedSpeed, "1.9", 0},
        {"linux", isLinuxDriverWithSupportedSpeed, "8.07.00.48.0-k", 1},
        {"linux", isLinuxDriverWithSupportedSpeed, "8.07.00.47", 0},
        {"linux", isLinuxDriverWithSupportedSpeed, "8.07.00", 1},
        {"linux", isLinuxDriverWithSupportedSpeed, "8.07", 0},
        {"linux", isLinuxDriverWithSupportedSpeed, "8.08", 1},
        {"linux-dport", isLinuxDriverWithDPortSupport, "8.07.00.55", 1},
        {"linux-dport", isLinuxDriverWithDPortSupport, "8.07.00.54-k", 0},
        {"loopback", isLoopbackEnabledLinuxFCoEDriver, "8.03.00.06.05.04-k", 1},
        {"loopback", isLoopbackEnabledLinuxFCoEDriver, "8.04.00.00.00.00", 0},
        {"loopback", isLoopbackEnabledLinuxFCoEDriver, "8.03.00.06.05.03", 0},
        {"inbox", isImprovedInboxPhase2DriverVersion, "8.03.00.05.00.05", 1},
        {"inbox", isImprovedInboxPhase2DriverVersion, "8.03.00.05.00.04", 0},
        {"inbox", isImprovedInboxPhase2DriverVersion, "8.03", 1},
        {"inbox", isImprovedInboxPhase2DriverVersion, "8.03.00.05.99", 1},
        {"inbox", isImprovedInboxPhase2DriverVersion, "v8.03.00.05.00.05-k", 1},
        {"sles", isSLESDrvWithStatsSupport, "8.5.0", 1},
        {"sles", isSLESDrvWithStatsSupport, "8.4.1.10.10.2", 0},
        {"sles", isSLESDrvWithStatsSupport, "8.4.1.10.10.3", 1},
        {"rhel", isRHELDrvWithStatsSupport, "8.4.1.11.5.3", 0},
        {"rhel", isRHELDrvWithStatsSupport, "8.4.1.10.10.2", 1},
        {"win-fcoe", windows_fcoe_strict, "9.1.9.46", 1},
        {"win-fcoe", windows_fcoe_strict, "9.1.9.45", 0},
        {"win-fcoe", windows_fcoe_relaxed, "9.1.9.39", 1},
        {"win-fcoe", windows_fcoe_relaxed, "9.1.9.40", 1},
        {"win-fcoe", windows_fcoe_relaxed, "9.1.9.38", 0},
        {"win-fcoe", windows_fcoe_strict, "9.1.10.0", 1},
        {"win-fcoe", windows_fcoe_strict, "9.0.9.99", 0},
        {"win-fcoe", windows_fcoe_strict, "9.1.9", 1},
        {"win-legacy", isWindowsLegacyDriver, "9.1.4.1", 0},
        {"win-legacy", isWindowsLegacyDriver, "9.1.4.15", 1},
        {"win-legacy", isWindowsLegacyDriver, "9.2.0.0", 0},
        {"win-legacy", isWindowsLegacyDriver, "9.1.4", 1},
        {"win-legacy", isWindowsLegacyDriver, "", 1},
        {"win-legacy", isWindowsLegacyDriver, "9.1.4.20", 1},
        {"win-legacy", isWindowsLegacyDriver, nullptr, -1},
        {"win-fec", windows_fec, "9.1.11.27", 1},
        {"win-fec", windows_fec, "9.1.11.25", 0},
        {"win-fec", windows_fec, "9.1.12.24", 0},
        {"win-fec", windows_fec, "9.1.11", 1},
        {"win-fec", windows_fec, "9.1.11.28.7", 1},
        {"win-fec", windows_fec, nullptr, 1},
        {"ioctl", isLinuxIOCTLModuleOnlyDriverVersion, "8.07-ioctl", 1},
        {"ioctl", isLinuxIOCTLModuleOnlyDriverVersion, "8.07", 0},
        {"ioctl", isLinuxIOCTLModuleOnlyDriverVersion, nullptr, 0},
        {"count", countTokenDriverVersion, "8.07.00.08.06.4-k-debug", 6},
        {"count", countTokenDriverVersion, "", 0},
        {"count", countTokenDriverVersion, nullptr, 0},
        {"sdm-api", isLinuxSdmApiWithEdcUpdateSupport, "v1.03 build6", 0},
        {"sdm-api", isLinuxSdmApiWithEdcUpdateSupport, "v5.00", 1},
        {"sdm-api", isLinuxSdmApiWithEdcUpdateSupport, "v4.00", 1},
        {"sdm-api", isLinuxSdmApiWithEdcUpdateSupport, "v4.00 build26", 1},
        {"sdm-api", isLinuxSdmApiWithEdcUpdateSupport, "v4.00 build25", 0},
        {"sdm-api", isLinuxSdmApiWithEdcUpdateSupport, "v4.00 build25-1", 1},
        {"sdm-api", isLinuxSdmApiWithEdcUpdateSupport, "v4.00 build24", 0},
        {"sdm-api", isLinuxSdmApiWithEdcUpdateSupport, "v4.00 build", 0},
        {"sdm-api", isLinuxSdmApiWithEdcUpdateSupport, "", 0},
        {"solaris", isSolarisBKADriverWithNPIV, "9.9.9", 0},
    };
    return cases;
}

TEST(VersionGates, TableOfCases) {
    for (const auto& c : gate_cases()) {
        // The message replaces a null text with "(null)", since a null char pointer must not be
        // streamed. The gate's name tells apart rows that use the same version text.
        EXPECT_EQ(c.call(c.text), c.expected) << c.gate << " \"" << (c.text != nullptr ? c.text : "(null)") << "\"";
    }
}

TEST(VersionGates, WindowsFecCleansIntoTheGivenSize) {
    // Only size - 1 characters survive the cleaning: "9.1.11.2" is not a known
    // text, and its field 3 (2) does not match.
    EXPECT_EQ(isWindowsServerFECImplDriverVersion("9.1.11.27", 9), 0);
    // A size of 0 answers 1 even with a text given, the same as the null row of the table.
    EXPECT_EQ(isWindowsServerFECImplDriverVersion("9.1.11.27", 0), 1);
}

// Null devices do not share one answer: the first two queries give -1, but
// isDriverWithSupportedSpeed gives 0, the same as for a driver that is too old.
TEST(VersionGates, FixedAnswersAndDeviceQueries) {
    EXPECT_EQ(isStorPortDriverSpecificHBA(nullptr), -1);
    EXPECT_EQ(GetHBADriverType(nullptr), -1);
    EXPECT_EQ(DetectSolarisBKADriverWithNPIV(), 0);
    EXPECT_EQ(isDriverWithSupportedSpeed(nullptr), 0);
    SDMDevice device{};
    std::strcpy(reinterpret_cast<char*>(device.DeviceNodeProperty.DriverVersion), "8.07.00.48");
    EXPECT_EQ(isDriverWithSupportedSpeed(&device), 1);
    std::strcpy(reinterpret_cast<char*>(device.DeviceNodeProperty.DriverVersion), "2.1.56");
    EXPECT_EQ(isDriverWithSupportedSpeed(&device), 1);
    std::strcpy(reinterpret_cast<char*>(device.DeviceNodeProperty.DriverVersion), "1.0");
    EXPECT_EQ(isDriverWithSupportedSpeed(&device), 0);
    // A driver version filling its field without a terminator is read within it.
    std::memset(device.DeviceNodeProperty.DriverVersion, '9', sizeof device.DeviceNodeProperty.DriverVersion);
    EXPECT_EQ(isDriverWithSupportedSpeed(&device), 1);
}

TEST(VersionGates, LibraryVersionOfTheSimulatedHost) {
    // The library reports version 1.03 build 66: major version 1 fails.
    const auto result = brenik::testing::run_in_child([] {
        // The log file and the debug switch are set up before the query, because the lines checked
        // below are written while it runs.
        InitializeLogMessageFile();
        SetCoreEnableDebugMessage(1);
        CHILD_CHECK(isSupportedLinuxSdmApi() == 0);
        return 0;
    });
    ASSERT_EQ(result.exit_code, 0) << result.stderr_text;
    // The child has ended by now, so the parent reads back the log that it left.
    const auto lines = logtest::log_lines();
    // Looks for a line anywhere in the log, so other messages around the expected ones do not
    // matter.
    const auto has = [&lines](const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    };
    // These three lines follow the text through the gate: first as reported, then without its
    // leading "v", and then at the major version check, which logs the whole remaining text and
    // not just the 1.
    EXPECT_TRUE(has("Debug: API version=v1.03 build66"));
    EXPECT_TRUE(has("Debug: API version=1.03 build66"));
    EXPECT_TRUE(has("Debug: isLinuxSdmApiWithEdcUpdateSupport: Major version=1.03 build66"));
}

TEST(VersionGates, KernelVersionGates) {
    struct Case {
        const char* version;
        // Expected answer of isLinux24Kernel().
        int linux24;
        // Expected answer of isMaxBiDiSupportedKernel(). The step lies between "2.6.31" and
        // "2.6.32"; "2.6" without a third field gives 0, while "2.7" gives 1 without one.
        int bidi;
    };
    const Case cases[] = {
        {"2.4.21", 1, 0}, {"2.6.32", 0, 1}, {"2.6.31", 0, 0},   {"2.6", 0, 0}, {"2.7", 0, 1},
        {"3.0.0", 0, 1},  {"1.9.9", 0, 0},  {"5.4.0-42", 1, 1}, {"", 0, 0},
    };
    for (const auto& c : cases) {
        // The gates take no argument and read g_HostVersion, so it has to be filled before each
        // pair of calls. snprintf keeps the text within the buffer and terminated.
        std::snprintf(g_HostVersion, sizeof g_HostVersion, "%s", c.version);
        EXPECT_EQ(isLinux24Kernel(), c.linux24) << c.version;
        EXPECT_EQ(isMaxBiDiSupportedKernel(), c.bidi) << c.version;
    }
    // The global outlives this test, so it is left empty for later ones, whichever row comes last.
    g_HostVersion[0] = '\0';
}

TEST(VersionGates, LogLinesNameTheGateAndItsFields) {
    const auto result = brenik::testing::run_in_child([] {
        InitializeLogMessageFile();
        SetCoreEnableDebugMessage(1);
        // The results are dropped here, as the table test covers them; only the log lines count.
        isFCoELinkStatsSupport("5.2");
        isSLESDrvWithStatsSupport("8.5");
        return 0;
    });
    ASSERT_EQ(result.exit_code, 0) << result.stderr_text;
    // The whole log is compared in order, so one added, dropped or reworded debug line in these
    // gates fails the test. Each field gets its own line with its index, and "5.2" yields i=0
    // token=5 and i=1 token=2. The closing line names a different variable in each gate.
    const std::vector<std::string> expected{
        "Debug: isFCoELinkStatsSupport: enter",
        "Debug: isFCoELinkStatsSupport: version=5.2",
        "Debug: isFCoELinkStatsSupport: i=0 token=5",
        "Debug: isFCoELinkStatsSupport: i=1 token=2",
        "Debug: isFCoELinkStatsSupport: bIsSupportedFw=1",
        "Debug: isSLESDrvWithStatsSupport: enter",
        "Debug: isSLESDrvWithStatsSupport: version=8.5",
        "Debug: isSLESDrvWithStatsSupport: i=0 token=8",
        "Debug: isSLESDrvWithStatsSupport: i=1 token=5",
        "Debug: isSLESDrvWithStatsSupport: DrvWithStatsEnable=1",
    };
    EXPECT_EQ(logtest::log_lines(), expected);
}

// The device-list queries, in a child that loads a host whose driver reports
// `driver_version`; `host_type` stands for the host's OS name.
struct DriverCase {
    const char* driver_version;
    const char* host_type;
    const char* configuration;  // tool configuration file text, or null
    // Expected answer of IsLinuxSysfsWithStatsSupportsDriver(). It depends on the OS name as well
    // as the version: "8.4.1.10.10.2" gives 0 on SUSE and 1 on Red Hat.
    int sysfs_stats;
    int vport;
};

TEST(VersionGates, DeviceListQueriesReadTheDriverVersion) {
    const DriverCase cases[] = {
        {"8.5.0", "SUSE Linux", nullptr, 1, 0},
        {"8.4.1.10.10.2", "SUSE Linux", nullptr, 0, 0},
        {"8.4.1.10.10.2", "Red Hat Enterprise Linux", nullptr, 1, 0},
        {"8.4.1.11.5.3", "Red Hat Enterprise Linux", nullptr, 0, 0},
        {"8.03.00.05.00.05", "SUSE Linux", "node.hba.virtual.vport.enable=1\n", 1, 1},
        {"8.03.00.05.00.05", "SUSE Linux", nullptr, 1, 0},
        {"2.1.90.0.1.1", "SUSE Linux", "node.hba.virtual.vport.enable=1\n", 1, 1},
        {"2.1.90.0", "SUSE Linux", "node.hba.virtual.vport.enable=1\n", 1, 0},
    };
    int n = 0;
    for (const auto& c : cases) {
        // Each case gets its own child, so the device list, host type and paths that one case sets
        // do not carry over to the next.
        const auto result = brenik::testing::run_in_child([&c, n] {
            // Keeps the adapters of the three-port host and replaces only the driver version.
            bktest::use_host(bktest::host(bktest::three_port_host()["adapters"], {{"version", c.driver_version}}));
            // A directory for each case keeps a dornix.properties written by one row from being
            // found by a later row that has no configuration.
            const std::string dir = brenik::paths::resolve("/tmp/vport_" + std::to_string(n));
            CHILD_CHECK(brenik::paths::make_dirs(dir, false));
            TUVOSetInstallationDir((dir + "/").c_str());
            TUVOSetReferenceFile();
            if (c.configuration != nullptr) {
                CHILD_CHECK(brenik::files::write_atomic(dir + "/dornix.properties", c.configuration, 0644));
            }
            // The rebuild caches the host's type: the case's is set after it.
            CHILD_CHECK(TUVOReinitializeDevices() == 0);
            std::snprintf(g_HostType, sizeof g_HostType, "%s", c.host_type);
            // With an empty list the queries below would have no device whose version they could
            // read, and a 0 would prove nothing.
            CHILD_CHECK(GetMyDeviceList()->Head != nullptr);
            CHILD_CHECK(IsLinuxSysfsWithStatsSupportsDriver() == c.sysfs_stats);
            CHILD_CHECK(IsLinuxVPortSupportsDriver() == c.vport);
            CHILD_CHECK(DetectSolarisBKADriverWithNPIV() == 0);
            return 0;
        });
        EXPECT_EQ(result.exit_code, 0) << c.driver_version << " on " << c.host_type << ": " << result.stderr_text;
        ++n;
    }
}

// One text for the address readers. The address stays null for a text that must be refused.
struct Ipv4Case {
    const char* text;
    int valid;
    const char* address;  // dotted form when valid
};

TEST(Ipv4, InetAton) {
    const Ipv4Case cases[] = {
        {"10.1", 1, "10.0.0.1"},
        {"1.2.3.256", 0, nullptr},
        {"0x7f.1", 1, "127.0.0.1"},
        {"1.2.3.4 x", 1, "1.2.3.4"},
        {"1.2.3.4x", 0, nullptr},
        {"", 1, "0.0.0.0"},
        {"192.168.1.10", 1, "192.168.1.10"},
        {"010.0.0.9", 1, "8.0.0.9"},
        {"09", 1, "0.0.0.9"},
        {"0X0A.0xff.1.1", 1, "10.255.1.1"},
        {"3232235777", 1, "192.168.1.1"},
        {"4294967295", 1, "255.255.255.255"},
        {"4294967296", 0, nullptr},
        {"99999999999999999999", 0, nullptr},
        {"1.16777215", 1, "1.255.255.255"},
        {"1.16777216", 0, nullptr},
        {"1.2.65535", 1, "1.2.255.255"},
        {"1.2.65536", 0, nullptr},
        {"256.1", 0, nullptr},
        {"1.2.3.4.5", 0, nullptr},
    };
    for (const auto& c : cases) {
        in_addr address{};
        address.s_addr = 0xDEADBEEF;
        EXPECT_EQ(inet_aton1(c.text, &address), c.valid) << c.text;
        // The output pointer is optional: with null the text is still judged, and the answer must
        // be the same.
        EXPECT_EQ(inet_aton1(c.text, nullptr), c.valid) << c.text;
        if (c.valid == 1) {
            char dotted[INET_ADDRSTRLEN] = {};
            // inet_ntop expects network byte order, so this also checks the byte order that
            // inet_aton1 stores.
            inet_ntop(AF_INET, &address, dotted, sizeof dotted);
            EXPECT_STREQ(dotted, c.address) << c.text;
            EXPECT_EQ(parse_inetaddr(c.text), address.s_addr) << c.text;
        } else {
            // parse_inetaddr has no separate status and reports a refusal through this value. The
            // cast gives both sides the same unsigned type.
            EXPECT_EQ(parse_inetaddr(c.text), static_cast<in_addr_t>(MORIX_INVALID_IP_ADDRESS)) << c.text;
        }
    }
    EXPECT_EQ(inet_aton1(nullptr, nullptr), 0);
}

// The answer is 0 for an accepted text and 583 for a refused one. This check is not
// interchangeable with inet_aton1: "1.2.3.4.5.6" passes here while that reader refuses five parts,
// and the empty text is refused here but accepted there. Two-part forms such as "1.2" are refused
// here as well.
TEST(Ipv4, ValidateIp) {
    const std::pair<const char*, int> cases[] = {
        {"1.2.3", 0},     {"1.2.3.", 583}, {"1.2", 583},       {"1.2.3.4", 0},
        {"1.2.3.x", 583}, {"..", 0},       {"1.2.3.4.5.6", 0}, {"", 583},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(validate_ip(text), expected) << text;
    EXPECT_EQ(validate_ip(nullptr), 583);
}

// Gives each test a known start: an installation directory for the configuration file and both
// scanning globals at 0. These are process-wide, which is why they are set before and reset after
// each test.
class FabricScanning : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that run at the same time out of each other's
        // directory.
        dir_ = brenik::paths::resolve("/tmp/scan_" + std::to_string(::getpid()));
        ASSERT_TRUE(brenik::paths::make_dirs(dir_, false));
        TUVOSetInstallationDir((dir_ + "/").c_str());
        TUVOSetReferenceFile();
        g_coreFabricScanningEnable = 0;
        g_RunWithVirtualDriver = 0;
    }
    // Runs after a failed test too. The switches are written directly because
    // TUVOForceFabricScanningOption(0) leaves scanning on once it was forced.
    void TearDown() override {
        OSSCleanupTopo();
        g_coreFabricScanningEnable = 0;
        g_RunWithVirtualDriver = 0;
    }
    // One filled slot is enough; the array may have empty slots before it.
    static bool topology_built() {
        for (TopoList* slot : g_topoArray) {
            if (slot != nullptr) return true;
        }
        return false;
    }
    // Builds the topology with the host's SNIA library loaded.
    bool update_devices() {
        bktest::snia::Hbaapi* api = bktest::snia::hbaapi();
        // Without the library the answer is false, the same as for a topology that was not built.
        if (api == nullptr) return false;
        // EXPECT is used here because the ASSERT macros return without a value and so cannot stand
        // in a function that returns bool.
        EXPECT_EQ(api->LoadLibrary(), 0u);
        EXPECT_EQ(OSSUpdateCoreDevices(), 0);
        // Has to be read before the cleanup on the next line, which takes the topology down so
        // that a second call in the same test starts from nothing.
        const bool built = topology_built();
        OSSCleanupTopo();
        api->FreeLibrary();
        return built;
    }
    void skip_without_namespace() {
        // With CI set there is no skip, so a host library that cannot be had shows up as a
        // failure: update_devices() then returns false where the tests expect true.
        if (bktest::snia::hbaapi() == nullptr && std::getenv("CI") == nullptr) {
            GTEST_SKIP() << "no mount namespace for /etc/hba.conf";
        }
    }
    std::string dir_;
};

TEST_F(FabricScanning, ConfigurationKeyTurnsScanningOn) {
    skip_without_namespace();
    // First the state without a configuration file: the option reads 0 and the update builds no
    // topology. This makes the later change attributable to the key.
    EXPECT_EQ(TUVOGetFabricScanningOption(), 0);
    EXPECT_FALSE(update_devices());
    ASSERT_TRUE(
        brenik::files::write_atomic(dir_ + "/dornix.properties", "node.agent.fabric.scanning.enable=1\n", 0644));
    // Reading the option also carries the value into g_coreFabricScanningEnable, which the fixture
    // had set to 0. The update afterwards then builds the topology.
    EXPECT_EQ(TUVOGetFabricScanningOption(), 1);
    EXPECT_EQ(g_coreFabricScanningEnable, 1);
    EXPECT_TRUE(update_devices());
}

TEST_F(FabricScanning, ForcedScanningAndTheRefusedSetter) {
    skip_without_namespace();
    // The setter answers -1, but the switch is 1 afterwards, so callers cannot take -1 to mean
    // that nothing changed.
    EXPECT_EQ(TUVOSetFabricScanningOption(1), -1);
    EXPECT_EQ(g_coreFabricScanningEnable, 1);
    // Cleared again so that the 1 checked after the forced call comes from that call and not from
    // the setter above.
    g_coreFabricScanningEnable = 0;
    EXPECT_EQ(TUVOGetVirtualDriverRunStatus(), 0);
    // Forcing changes two things, the run status, which was 0 just before, and the scanning
    // switch. No configuration key is written in this test.
    EXPECT_EQ(TUVOForceFabricScanningOption(1), 0);
    EXPECT_EQ(TUVOGetVirtualDriverRunStatus(), 1);
    EXPECT_EQ(g_coreFabricScanningEnable, 1);
    EXPECT_TRUE(update_devices());
    // Turning it off while forced keeps the switch as it was.
    EXPECT_EQ(TUVOForceFabricScanningOption(0), 0);
    EXPECT_EQ(g_coreFabricScanningEnable, 1);
}

}  // namespace
