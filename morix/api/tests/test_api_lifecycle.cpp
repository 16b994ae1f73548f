// The library's life over the simulated host: initialise, stop, refresh,
// the backup tree and its swap, the change poll and the flash count, the
// log and alarm slots across a refresh, the working folder, the SNIA
// registration, the start of the OS layer, the unsupported entries and the
// entry frame.
#include "api_state.h"
#include "api_test_host.h"
#include "command_hooks.h"
#include "device_guard.h"
#include "morix_entry.h"
#include "morix_hbaconf.h"
#include "morix_lifecycle.h"

#include "morix/displaymode.h"
#include "morix/morixAccessMutex.h"
#include "morix/sdmdevice.h"
#include "morix/tuvoprefs.h"
#include "seams.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <filesystem>
#include <new>
#include <stdexcept>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using apitest::json;
namespace fs = std::filesystem;

json two_port_host() { return apitest::dual_port_host("LIFE1"); }

// Reads every field of every copy of the tree (ASan sees a copy that is not
// the tree's own).
std::size_t walk_copies(const _morix_list_t* tree) {
    std::size_t bytes = 0;
    for (const _morix_protocol_t* p : apitest::protocols(tree)) {
        const MORIX_SDMDevice& d = p->FCInfo.Device;
        for (const MORIX_SDMTarget* t = d.TargetList.Head; t != nullptr; t = t->Next) {
            bytes += t->TargetVendorId[0] + t->NvmeTargetInfo.NQN[255];
            for (const MORIX_SDMLun* l = t->LunList.Head; l != nullptr; l = l->Next) bytes += l->LunOSDeviceName[0] + 1;
        }
    }
    return bytes;
}

// ---- The tree's life ----

TEST(Lifecycle, NoTreeBeforeTheStartOrAfterTheStop) {
    apitest::on_host(nullptr, [] {
        EXPECT_EQ(MORIX_GetAdapterList(), nullptr);
        EXPECT_EQ(MORIX_GetAdapterCount(), 0u);
        ASSERT_EQ(apitest::initialize(), MORIX_SUCCESS);
        EXPECT_EQ(MORIX_GetAdapterCount(), 4u);
        EXPECT_EQ(apitest::clocked(MORIX_Uninitialize), MORIX_SUCCESS);
        EXPECT_EQ(MORIX_GetAdapterList(), nullptr);
        EXPECT_EQ(MORIX_GetAdapterCount(), 0u);
    });
}

TEST(Lifecycle, TheBackupTreeIsSwappedInAndTwoSwapsLeaveNone) {
    apitest::on_host(two_port_host(), [] {
        ASSERT_EQ(apitest::initialize(), MORIX_SUCCESS);
        const _morix_list_t* first = MORIX_GetAdapterList();
        const std::size_t walked = walk_copies(first);
        ASSERT_EQ(apitest::clocked(MORIX_UpdateBackupAdapterList), MORIX_SUCCESS);
        // The database was rebuilt beneath the current tree, whose copies are
        // its own.
        EXPECT_EQ(MORIX_GetAdapterList(), first);
        EXPECT_EQ(walk_copies(first), walked);
        ASSERT_NE(gpBackupAdapterList, nullptr);
        const _morix_list_t* backup = gpBackupAdapterList;
        EXPECT_EQ(MORIX_SwapBackupToMainAdapterList(), MORIX_SUCCESS);
        EXPECT_EQ(MORIX_GetAdapterList(), backup);
        EXPECT_EQ(gpBackupAdapterList, nullptr);
        EXPECT_EQ(walk_copies(backup), walked);
        EXPECT_EQ(apitest::fc_entry(backup, 1)->FCInfo.Device.TargetList.Count, 2u);
        EXPECT_EQ(MORIX_SwapBackupToMainAdapterList(), MORIX_SUCCESS);
        EXPECT_EQ(MORIX_GetAdapterList(), nullptr);
        EXPECT_EQ(MORIX_SwapBackupToMainAdapterList(), MORIX_SUCCESS);
        EXPECT_EQ(MORIX_GetAdapterList(), nullptr);
    });
}

TEST(Lifecycle, ARefreshKeepsTheLogAndTheAlarmSlots) {
    apitest::on_host(two_port_host(), [] {
        ASSERT_EQ(apitest::initialize(), MORIX_SUCCESS);
        const std::string first_log = apitest::library_log();
        ASSERT_TRUE(apitest::contains(first_log, "returning MORIX_SUCCESS"));
        auto alarm = [](uint32_t, uint32_t, uint32_t, int64_t) {};
        gAlarmCallbacks[5] = alarm;
        EXPECT_EQ(apitest::clocked(MORIX_RefreshData), MORIX_SUCCESS);
        EXPECT_NE(MORIX_GetAdapterList(), nullptr);
        EXPECT_EQ(gAlarmCallbacks[5], +alarm);
        EXPECT_EQ(guInRefreshData, 0u);
        // The same log, grown; nothing rotated.
        const std::string after = apitest::library_log();
        EXPECT_EQ(after.substr(0, first_log.size()), first_log);
        EXPECT_TRUE(apitest::contains(after, "PROFILER EXIT FUNCTION MORIX_RefreshData"));
        EXPECT_EQ(apitest::read_host_file("/var/tmp/morix_prev.log"), "");
        // A start outside a refresh rotates the log and clears the slots.
        ASSERT_EQ(apitest::initialize(), MORIX_SUCCESS);
        EXPECT_EQ(apitest::read_host_file("/var/tmp/morix_prev.log").substr(0, after.size()), after);
        EXPECT_EQ(gAlarmCallbacks[5], nullptr);
    });
}

TEST(Lifecycle, ToolCoreLogAloneOpensNoLog) {
    apitest::on_host(two_port_host(), [] {
        ASSERT_EQ(apitest::initialize(0x8), MORIX_SUCCESS);
        EXPECT_FALSE(fs::exists(brenik::paths::resolve("/var/tmp/morix.log")));
        EXPECT_FALSE(fs::exists(brenik::paths::resolve("/var/tmp/morix_prev.log")));
    });
}

TEST(Lifecycle, NoTraceFlagsSilenceTheToolCore) {
    apitest::on_host(two_port_host(), [] {
        ASSERT_EQ(apitest::initialize(0), MORIX_SUCCESS);
        EXPECT_EQ(GetDisplayMode(), 1);
        EXPECT_EQ(gTraceLevel, 8u);
        SetDisplayMode(2);
        EXPECT_EQ(GetDisplayMode(), 0);
    });
}

TEST(Lifecycle, InstallationDirectory) {
    apitest::on_host(two_port_host(), [] {
        Dl_info info{};
        ASSERT_NE(dladdr(reinterpret_cast<void*>(&SDGetVersion), &info), 0);
        const std::string library_dir = fs::path(info.dli_fname).parent_path().string() + "/";
        ASSERT_EQ(apitest::initialize(), MORIX_SUCCESS);
        EXPECT_EQ(std::string(gpInstallationPath), library_dir);
        EXPECT_EQ(morix::api::fc_library_file(), info.dli_fname);
        const std::string given = brenik::paths::resolve("/opt/brenik") + "/";
        ASSERT_EQ(apitest::initialize(apitest::kAllTraces, given.c_str()), MORIX_SUCCESS);
        EXPECT_EQ(std::string(gpInstallationPath), given);
        EXPECT_EQ(std::string(TUVOGetInstallationDir()), given);
        // A refresh starts from the FC library's folder again.
        ASSERT_EQ(apitest::clocked(MORIX_RefreshData), MORIX_SUCCESS);
        EXPECT_EQ(std::string(gpInstallationPath), library_dir);
        // One that does not fit is not used.
        const std::string too_long = "/" + std::string(300, 'd') + "/";
        ASSERT_EQ(apitest::initialize(apitest::kAllTraces, too_long.c_str()), MORIX_SUCCESS);
        EXPECT_EQ(std::string(gpInstallationPath), "");
        EXPECT_TRUE(apitest::contains(apitest::library_log(), "does not fit; none is used"));
    });
}

TEST(Lifecycle, ToolIdAndVersion) {
    apitest::on_host(two_port_host(), [] {
        ASSERT_EQ(apitest::initialize(), MORIX_SUCCESS);
        EXPECT_EQ(MORIX_SetToolID(0x10A), MORIX_SUCCESS);
        EXPECT_EQ(CoreGetToolId(), 0x0A);
        EXPECT_TRUE(apitest::contains(apitest::library_log(), "Got ToolID=0xA, set g_AuxToolId=0xA"));
        EXPECT_EQ(MORIX_SetToolVersion(0x101, 7, 40, 0), MORIX_SUCCESS);
        EXPECT_STREQ(CoreGetToolVersion(), "01:07:40:00");
    });
}

TEST(Lifecycle, TwoProcessesStartingAtOnceBothEndWithWholeTrees) {
    apitest::on_host(two_port_host(), [] {
        brenik::testing::StartGate gate;
        ASSERT_TRUE(gate.made());
        auto start = [&] {
            if (!gate.child_ready_then_wait()) return 2;
            if (apitest::initialize() != MORIX_SUCCESS) return 3;
            const _morix_list_t* tree = MORIX_GetAdapterList();
            if (tree == nullptr || tree->Count != 1 || apitest::protocols(tree).size() != 2) return 4;
            return apitest::fc_entry(tree, 1)->FCInfo.Device.TargetList.Count == 2 ? 0 : 5;
        };
        brenik::testing::Child first(start);
        brenik::testing::Child second(start);
        EXPECT_TRUE(gate.open_when_ready(2));
        const auto a = first.wait();
        const auto b = second.wait();
        EXPECT_EQ(a.exit_code, 0) << a.stderr_text;
        EXPECT_EQ(b.exit_code, 0) << b.stderr_text;
    });
}

// ---- Configuration changes ----

TEST(ConfigChange, ALinkChangeIsReportedUntilReset) {
    apitest::on_host(two_port_host(), [] {
        ASSERT_EQ(apitest::initialize(), MORIX_SUCCESS);
        EXPECT_EQ(apitest::clocked(MORIX_DidConfigChange), 0u);
        bksim::set_link(2, false);
        EXPECT_EQ(apitest::clocked(MORIX_DidConfigChange), 1u);
        EXPECT_EQ(apitest::clocked(MORIX_DidConfigChange), 1u);
        EXPECT_EQ(MORIX_ResetConfigChange(), MORIX_SUCCESS);
        EXPECT_EQ(apitest::clocked(MORIX_DidConfigChange), 0u);
        // A start clears it too.
        bksim::set_link(2, true);
        EXPECT_EQ(apitest::clocked(MORIX_DidConfigChange), 1u);
        ASSERT_EQ(apitest::initialize(), MORIX_SUCCESS);
        EXPECT_EQ(guConfigChanged, 0u);
    });
}

TEST(ConfigChange, NoPollWhileAFlashRunsAndTheFirstPollAfter) {
    apitest::on_host(two_port_host(), [] {
        ASSERT_EQ(apitest::initialize(), MORIX_SUCCESS);
        {
            const morix::api::FlashUpdateScope flash;
            bksim::set_link(2, false);
            EXPECT_EQ(apitest::clocked(MORIX_DidConfigChange), 0u);
        }
        EXPECT_EQ(apitest::clocked(MORIX_DidConfigChange), 1u);
    });
}

TEST(ConfigChange, TheFirstOfTwoFlashesToEndLeavesTheOtherCounted) {
    apitest::on_host(two_port_host(), [] {
        ASSERT_EQ(apitest::initialize(), MORIX_SUCCESS);
        auto first = std::make_unique<morix::api::FlashUpdateScope>();
        {
            const morix::api::FlashUpdateScope second;
            first.reset();
            EXPECT_EQ(gFlashUpdateInProgress, 1u);
            bksim::set_link(2, false);
            EXPECT_EQ(apitest::clocked(MORIX_DidConfigChange), 0u);
        }
        EXPECT_EQ(gFlashUpdateInProgress, 0u);
        EXPECT_EQ(apitest::clocked(MORIX_DidConfigChange), 1u);
        // The iSCSI flash entry counts while it runs, and not after.
        EXPECT_EQ(MORIX_UpdateiSCSIFW(0, "/tmp/image.bin", 0, 0), MORIX_STATUS_NOT_SUPPORTED);
        EXPECT_EQ(gFlashUpdateInProgress, 0u);
    });
}

TEST(ConfigChange, APollDuringARebuildDoesNotWait) {
    apitest::on_host(two_port_host(), [] {
        ASSERT_EQ(apitest::initialize(), MORIX_SUCCESS);
        guConfigChanged = 1;
        const morix::api::ExclusiveDeviceAccess rebuilding;
        std::uint32_t answered = 9;
        std::thread poller([&] { answered = MORIX_DidConfigChange(); });
        poller.join();
        EXPECT_EQ(answered, 1u);
    });
}

// ---- The working folder ----

mode_t mode_of(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

TEST(WorkingFolder, MadePrivateAndOursKeptPrivate) {
    apitest::on_host(two_port_host(), [] {
        const std::string folder = brenik::paths::resolve(morix::api::kWorkingFolder);
        ASSERT_EQ(apitest::initialize(), MORIX_SUCCESS);
        EXPECT_EQ(mode_of(folder) & 07777, 0700u);
        ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
        ASSERT_EQ(apitest::initialize(), MORIX_SUCCESS);
        EXPECT_EQ(mode_of(folder) & 07777, 0755u);
    });
}

TEST(WorkingFolder, WhatIsNotAFolderOfOursIsLeftAlone) {
    struct Case {
        const char* what;
        std::function<bool(const std::string& folder, const std::string& elsewhere)> make;
        mode_t type;
    };
    const Case cases[] = {
        {"a link", [](const std::string& f, const std::string& e) { return ::symlink(e.c_str(), f.c_str()) == 0; },
         S_IFLNK},
        {"a file",
         [](const std::string& f, const std::string&) {
             return brenik::files::write_atomic(f, std::string_view("x"), 0666);
         },
         S_IFREG},
        {"another user's folder",
         [](const std::string& f, const std::string&) {
             return ::mkdir(f.c_str(), 0777) == 0 && ::chmod(f.c_str(), 0777) == 0 &&
                    ::chown(f.c_str(), 4242, 4242) == 0;
         },
         S_IFDIR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        apitest::on_host(two_port_host(), [&] {
            const std::string folder = brenik::paths::resolve(morix::api::kWorkingFolder);
            const std::string elsewhere = brenik::paths::resolve("/tmp/elsewhere");
            ASSERT_TRUE(brenik::paths::make_dirs(elsewhere, false));
            ASSERT_EQ(::chmod(elsewhere.c_str(), 0777), 0);
            if (!c.make(folder, elsewhere)) GTEST_SKIP() << "cannot make " << c.what << ": " << std::strerror(errno);
            const mode_t before = mode_of(folder);
            InitializeLogMessageFile();
            gTraceLevel = apitest::kAllTraces;
            ASSERT_EQ(apitest::initialize(), MORIX_SUCCESS);
            EXPECT_EQ(mode_of(folder), before);
            EXPECT_EQ(mode_of(folder) & S_IFMT, c.type);
            EXPECT_EQ(mode_of(elsewhere) & 07777, 0777u);
            EXPECT_TRUE(apitest::contains(apitest::read_host_file("/var/tmp/morix_prev.log"),
                                          "is not a folder of this user; left alone"));
        });
    }
}

// ---- The SNIA registration ----

struct RegistryCase {
    const char* what;
    std::optional<std::string> before;  // none: no file
    bool added;                         // the line of the loaded library added
};

TEST(SniaRegistration, LineAddedOnlyWhenNoneIsThere) {
    const std::string line = "com.brenik.fchba32          /lib/libbksdm.so\n";
    const std::string other = "com.other.hba      /usr/lib/libother.so\n";
    const RegistryCase cases[] = {
        {"registered", other + line, false},
        {"registered, indented", "# comment\n\n \t " + line, false},
        {"other vendors only", other, true},
        {"a near match, then the line", "com.brenik.fchba3X  /x.so\n" + line, false},
        {"a near match only", "com.brenik.fchba3 /x.so\n", true},
        {"the name after other text", "x com.brenik.fchba32 /x.so\n", true},
        {"missing", std::nullopt, true},
    };
    apitest::on_host(two_port_host(), [&] {
        const std::string library = brenik::paths::resolve("/lib/libbksdm.so");
        ASSERT_TRUE(brenik::paths::make_dirs(brenik::paths::resolve("/lib"), false));
        ASSERT_TRUE(brenik::files::write_atomic(library, std::string_view("ELF"), 0644));
        const std::string added = "com.brenik.fchba32          " + library + "\n";
        for (const RegistryCase& c : cases) {
            SCOPED_TRACE(c.what);
            const std::string registry = brenik::paths::resolve("/etc/test-hba.conf");
            std::remove(registry.c_str());
            if (c.before) {
                ASSERT_TRUE(brenik::files::write_atomic(registry, *c.before, 0644));
            }
            morix::api::checkAndInstallHBAConfFile(registry.c_str(), library);
            const std::string before = c.before.value_or("");
            const std::string expected = !c.added ? before : c.before ? before + "\n" + added : added;
            EXPECT_EQ(brenik::files::read_file(registry).value_or("(none)"), expected);
        }
        // A library that cannot be opened is not registered by its path.
        const std::string registry = brenik::paths::resolve("/etc/test-hba.conf");
        std::remove(registry.c_str());
        morix::api::checkAndInstallHBAConfFile(registry.c_str(), "/no/such/libbksdm.so");
        EXPECT_FALSE(apitest::contains(brenik::files::read_file(registry).value_or(""), "/no/such"));
    });
}

TEST(SniaRegistration, WhatCannotBeReadIsLeftAlone) {
    apitest::on_host(two_port_host(), [] {
        InitializeLogMessageFile();
        gTraceLevel = apitest::kAllTraces;
        const std::string registry = brenik::paths::resolve("/etc/test-hba.conf");
        ASSERT_TRUE(brenik::paths::make_dirs(registry, false));
        EXPECT_EQ(morix::api::checkAndInstallHBAConfFile(registry.c_str(), "/lib/libbksdm.so"), -1);
        EXPECT_TRUE(fs::is_directory(registry));
        EXPECT_TRUE(fs::is_empty(registry));
        EXPECT_TRUE(apitest::contains(apitest::library_log(), "is not a regular file; left alone"));
    });
}

TEST(SniaRegistration, TheStartRegistersTheLoadedLibraryInTheHostsRegistry) {
    apitest::on_host(two_port_host(), [] {
        fs::path registry;
        ASSERT_EQ(brenik::testing::snia::mount_fixture_copy(&registry), "");
        const std::string fixture = brenik::files::read_file(registry).value();
        ASSERT_EQ(apitest::initialize(), MORIX_SUCCESS);
        EXPECT_EQ(brenik::files::read_file(registry).value(), fixture);
        // Without the line, the loaded library is added.
        ASSERT_TRUE(brenik::files::write_atomic(registry, std::string_view("# empty\n"), 0644));
        ASSERT_EQ(brenik::testing::snia::mount_fixture(registry), "");
        ASSERT_EQ(apitest::initialize(), MORIX_SUCCESS);
        EXPECT_EQ(brenik::files::read_file(registry).value(),
                  "# empty\n\ncom.brenik.fchba32          " + morix::api::fc_library_file() + "\n");
        EXPECT_EQ(brenik::files::read_file(brenik::testing::snia::fixture_path()).value(), fixture);
    });
}

// ---- The OS layer's start ----

TEST(Lifecycle, AStartThatIsNotRootIsRefusedAndTheTreeKept) {
    apitest::on_host(two_port_host(), [] {
        ASSERT_EQ(apitest::initialize(), MORIX_SUCCESS);
        const _morix_list_t* tree = MORIX_GetAdapterList();
        morix::seams::set_root_check([] { return false; });
        EXPECT_EQ(apitest::initialize(), MORIX_STATUS_BAD);
        morix::seams::set_root_check({});
        EXPECT_EQ(MORIX_GetAdapterList(), tree);
        EXPECT_EQ(MORIX_GetAdapterCount(), 1u);
        EXPECT_TRUE(apitest::contains(apitest::library_log(), "MORIX_Initialize(): OSSInitialize() failed"));
        // The library-wide lock was released: another thread takes it.
        int taken = -1;
        brenik::testing::ClockedThread other([&] {
            const int id = getMORIXMutexID();
            taken = morix_LockAccessMutex(id, 10);
            if (taken == 0) morix_UnlockAccessMutex(id);
        });
        brenik::testing::run_clock_until_done(other);
        EXPECT_EQ(taken, 0);
    });
}

// ---- Unsupported entries ----

template <class Record>
struct Sentinel {
    Record record;
    Sentinel() { std::memset(&record, 0xA5, sizeof record); }
    bool untouched() const {
        Sentinel fresh;
        return std::memcmp(&record, &fresh.record, sizeof record) == 0;
    }
};

TEST(Stubs, AnswerTheirCodesAndTouchNothing) {
    Sentinel<ISCSI_PORTALPROPERTY> portal;
    Sentinel<MORIX_ISCSI_HBA_PARAMS> hba;
    Sentinel<MORIX_ISCSI_BOOT_PARAMS> boot;
    Sentinel<MORIX_ISCSI_PORT_CONFIG> port;
    Sentinel<MORIX_ISCSI_DCBX_PORT_CONFIG> dcbx;
    Sentinel<MORIX_ISCSI_MINIDUMP_CONFIG> minidump;
    Sentinel<std::array<std::uint8_t, 4048>> data;
    Sentinel<std::array<std::uint8_t, 80>> header;
    Sentinel<std::array<char, MORIX_DUMP_PATH_SIZE>> path;
    Sentinel<_morix_adapter_t> adapter;
    Sentinel<std::uint16_t> word;
    Sentinel<std::uint8_t> byte;
    Sentinel<std::int32_t> number;
    Sentinel<std::uint32_t> size;
    Sentinel<char*> text;
    Sentinel<MORIX_ISCSI_STAT_ENTRY*> entries;
    Sentinel<MORIX_ISCSIIPADDR> address;
    const std::pair<const char*, MorixStatus> answers[] = {
        {"UpdateiSCSIFW", MORIX_UpdateiSCSIFW(1, "/tmp/x", 2, 1)},
        {"GetHbaDevicePortalPropertyiSCSI", MORIX_GetHbaDevicePortalPropertyiSCSI(1, 0, &portal.record)},
        {"SDGetCoreDump", MORIX_SDGetCoreDump(1, 0, "/tmp/dump")},
        {"iSCSIGetVpd", MORIX_iSCSIGetVpd(1, &text.record, &size.record)},
        {"GetiSCSIHBAParams", MORIX_GetiSCSIHBAParams(1, &hba.record)},
        {"SetiSCSIHBAParams", MORIX_SetiSCSIHBAParams(1, &hba.record)},
        {"GetiSCSIBiosBootParams", MORIX_GetiSCSIBiosBootParams(1, &boot.record)},
        {"SetiSCSIBiosBootParams", MORIX_SetiSCSIBiosBootParams(1, &boot.record)},
        {"GetiSCSIBootcodeDataFlags", MORIX_GetiSCSIBootcodeDataFlags(1, &word.record)},
        {"GetiSCSITCPOptions", MORIX_GetiSCSITCPOptions(1, &word.record)},
        {"IsBootCodeSupported", MORIX_IsBootCodeSupported(1, &byte.record)},
        {"GetiSCSIHBAVersionCheckBootcodeDhcp", MORIX_GetiSCSIHBAVersionCheckBootcodeDhcp(1, &number.record)},
        {"GetiSCSIPortConfig", MORIX_GetiSCSIPortConfig(1, &port.record)},
        {"SetiSCSIPortConfig", MORIX_SetiSCSIPortConfig(1, port.record)},
        {"SetBeaconing", MORIX_SetBeaconing(1, 1)},
        {"PerformLoopBackTest", MORIX_PerformLoopBackTest(1, 2)},
        {"SDGetiDCBXData", MORIX_SDGetiDCBXData(1, header.record.data(), data.record.data())},
        {"SDGetiDCBXConfig", MORIX_SDGetiDCBXConfig(1, &dcbx.record)},
        {"SDSetiDCBXConfig", MORIX_SDSetiDCBXConfig(1, &dcbx.record)},
        {"SDIGetMiniDumpConfig", MORIX_SDIGetMiniDumpConfig(1, &minidump.record)},
        {"SDISetMiniDumpConfig", MORIX_SDISetMiniDumpConfig(1, &minidump.record)},
        {"GetiSCSIStatistics", MORIX_GetiSCSIStatistics(1, &entries.record, &size.record)},
        {"SDDiagPing", MORIX_SDDiagPing(1, 64, 0, address.record)},
        {"ConvertIPAddressToString", MORIX_ConvertIPAddressToString(path.record.data(), address.record)},
        {"NicGetOstrafeCoreDump", MORIX_NicGetOstrafeCoreDump(&adapter.record, "vmnic0", path.record.data(), 1)},
        {"SDGetMPIFwDump", MORIX_SDGetMPIFwDump(1, 0, data.record.data(), &size.record)},
    };
    EXPECT_EQ(std::size(answers), 26u);
    for (const auto& [name, status] : answers) {
        SCOPED_TRACE(name);
        const bool not_applicable =
            std::string(name) == "NicGetOstrafeCoreDump" || std::string(name) == "SDGetMPIFwDump";
        EXPECT_EQ(status, not_applicable ? MORIX_FUNCTION_NOT_APPLICABLE : MORIX_STATUS_NOT_SUPPORTED);
    }
    EXPECT_TRUE(portal.untouched() && hba.untouched() && boot.untouched() && port.untouched() && dcbx.untouched() &&
                minidump.untouched() && data.untouched() && header.untouched() && path.untouched() &&
                adapter.untouched() && word.untouched() && byte.untouched() && number.untouched() && size.untouched() &&
                text.untouched() && entries.untouched() && address.untouched());
    EXPECT_EQ(gFlashUpdateInProgress, 0u);
}

// ---- The entry frame ----

TEST(EntryFrame, FailuresBecomeTheApisAnswers) {
    apitest::on_host(two_port_host(), [] {
        InitializeLogMessageFile();
        gTraceLevel = apitest::kAllTraces;
        EXPECT_EQ(morix::api::entry("TestOutOfMemory", []() -> MorixStatus { throw std::bad_alloc(); }),
                  MORIX_STATUS_LIBRARY_FAILED);
        EXPECT_EQ(morix::api::entry("TestFailure", []() -> MorixStatus { throw std::runtime_error("x"); }),
                  MORIX_STATUS_BAD);
        EXPECT_EQ(morix::api::value_entry<_morix_list_t*>("TestPointer",
                                                          []() -> _morix_list_t* { throw std::runtime_error("x"); }),
                  nullptr);
        EXPECT_EQ(morix::api::entry("TestStatus", [] { return MORIX_STATUS_BUFFER_TOO_SMALL; }),
                  MORIX_STATUS_BUFFER_TOO_SMALL);
        const std::string log = apitest::library_log();
        EXPECT_TRUE(apitest::contains(log, "PROFILER ENTER FUNCTION TestOutOfMemory"));
        EXPECT_TRUE(apitest::contains(log, "PROFILER EXIT FUNCTION TestOutOfMemory"));
        EXPECT_TRUE(apitest::contains(log, "status=40"));
        EXPECT_TRUE(apitest::contains(log, "status=-1"));
        EXPECT_TRUE(apitest::contains(log, "status=4"));
        EXPECT_TRUE(apitest::contains(log, "unified API entry ended by an unexpected failure"));
        EXPECT_EQ(ProcessArg(), 0);
        EXPECT_EQ(ProcessHelpArg(), 0);
        EXPECT_EQ(DummyUtilFunction(), 0);
        EXPECT_TRUE(apitest::contains(apitest::library_log(), "PROFILER EXIT FUNCTION DummyUtilFunction"));
    });
}

}  // namespace
