/*
 * Exercises the host-facing layer: how a system description is composed from release files and
 * host facts, and how initialisation, the critical section, polling, logging and signal blocking
 * behave. The fixture swaps in fixed host facts and a private release folder through process-wide
 * seams, which must be set before the call under test reads them. Calls that fill globals, lock
 * mutexes or may end the process run in a child, which inherits those seams. The child checks its
 * own state and returns 0, and the parent then judges the exit code and the captured output.
 */
#include "logtest.h"
#include "morix/corestruc.h"
#include "host_internal.h"
#include "ossimpl_internal.h"
#include "seams.h"

#include "brenik/testing/child.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <latch>
#include <string>
#include <sys/mount.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using brenik::testing::run_in_child;

// The fields are the system name, host name, release and machine, in that order; the
// initialisation test finds them again as "Linux", "node1", "6.1.0-test" and "x86_64".
morix::seams::HostFacts fixture_facts() { return {"Linux", "node1", "6.1.0-test", "x86_64"}; }

// Each case gets its own folder of release files.
class ReleaseFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        morix::seams::set_host_facts_source([] { return fixture_facts(); });
    }
    // Both seams are process-wide, so they are emptied here; otherwise a later test would read
    // this case's files and facts.
    void TearDown() override {
        morix::seams::set_release_root({});
        morix::seams::set_host_facts_source({});
    }
    // An empty file list still creates the etc folder and sets the root, so the "none" case looks
    // into an empty tree instead of the machine's own /etc. A failed ASSERT leaves just this
    // helper: the root is then not set and the caller carries on.
    void use_files(const std::string& label, std::initializer_list<std::pair<const char*, std::string>> files) {
        const fs::path root = fs::path(brenik::paths::root()) / "release" / label;
        fs::create_directories(root / "etc");
        for (const auto& [name, text] : files) ASSERT_TRUE(brenik::files::write_atomic((root / name).string(), text));
        morix::seams::set_release_root(root.string());
    }
    // GetLinuxDistributionType appends to the global text in place, so the buffer is reset to the
    // start text first. Without that, the second case would add its distribution behind the first
    // one's.
    static std::string type_after(const char* start) {
        std::snprintf(g_hostSystemType, sizeof g_hostSystemType, "%s", start);
        GetLinuxDistributionType();
        return g_hostSystemType;
    }
};

TEST_F(ReleaseFileTest, DistributionTextFromTheFirstReleaseFile) {
    struct Case {
        const char* label;
        std::initializer_list<std::pair<const char*, std::string>> files;
        const char* expected;
    };
    const std::string long_name(70, 'L');
    // A PRETTY_NAME value loses its quotes, the part from "(" on and trailing blanks. A first line
    // without "=" is taken whole up to "(", and there the blank before it stays: "Some OS 3 (tag)"
    // gives "Some OS 3 ". An empty PRETTY_NAME still adds the " - " separator, while a missing one
    // adds nothing.
    const Case cases[] = {
        {"pretty",
         {{"etc/os-release", "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n"}},
         "Linux - Debian GNU/Linux 12"},
        {"pretty-plain", {{"etc/os-release", "ID=x\nPRETTY_NAME=Plain OS 1.0  \n"}}, "Linux - Plain OS 1.0"},
        {"pretty-empty", {{"etc/os-release", "PRETTY_NAME=\"\"\n"}}, "Linux - "},
        {"no-pretty", {{"etc/os-release", "NAME=Other\nID=other\n"}}, "Linux"},
        {"no-equals", {{"etc/os-release", "Some OS 3 (tag)\nPRETTY_NAME=\"Ignored\"\n"}}, "Linux - Some OS 3 "},
        {"redhat",
         {{"etc/redhat-release", "Red Hat Enterprise Linux release 9.2 (Plow)\n"}},
         "Linux - Red Hat Enterprise Linux release 9.2 "},
        {"suse-first",
         {{"etc/SuSE-release", "SUSE Linux Enterprise Server 15\nVERSION = 15\n"},
          {"etc/os-release", "PRETTY_NAME=\"X\"\n"}},
         "Linux - SUSE Linux Enterprise Server 15"},
        {"empty-file", {{"etc/redhat-release", ""}}, "Linux"},
        {"none", {}, "Linux"},
    };
    for (const Case& c : cases) {
        use_files(c.label, c.files);
        EXPECT_EQ(type_after("Linux"), c.expected) << c.label;
    }
}

TEST_F(ReleaseFileTest, LongDistributionNamesAreCutAt63Characters) {
    const std::string name(80, 'D');
    use_files("long", {{"etc/os-release", "PRETTY_NAME=\"" + name + "\"\n"}});
    // The prefix "Linux - " takes 8 characters, so 55 of the 80 letters fit: 8 + 55 = 63, and the
    // terminating null makes 64 bytes.
    EXPECT_EQ(type_after("Linux"), "Linux - " + name.substr(0, 55));
}

// The type is built in three parts: "Linux", then " - Debian GNU/Linux 12" from the release file,
// then " x86_64" from the host facts.
TEST_F(ReleaseFileTest, InitializeComposesHostFacts) {
    use_files("init", {{"etc/os-release", "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n"}});
    const auto result = run_in_child([] {
        char program[] = "tool";
        // This option makes initialisation skip the HBA library, which the debug line checked at
        // the end confirms. The tests pass it as -Z, -z and /z, so neither the case nor the
        // leading sign may matter.
        char skip[] = "-Z";
        char* argv[] = {program, skip, nullptr};
        CHILD_CHECK(OSSInitialize(2, argv) == 0);
        CHILD_CHECK(std::string(g_hostSystemType) == "Linux - Debian GNU/Linux 12 x86_64");
        CHILD_CHECK(std::string(g_hostSystemName) == "node1");
        CHILD_CHECK(std::string(OSSGetHostName()) == "node1");
        CHILD_CHECK(std::string(g_hostSystemVersion) == "6.1.0-test");
        CHILD_CHECK(std::string(g_agentType) == "Remote Agent for Linux");
        CHILD_CHECK(std::string(g_agentVersion) == "1.00.1280-22");
        CHILD_CHECK(std::string(OSSGetConfigPath()) == "/etc/");
        // The recorded process is the one that called OSSInitialize, here the child and not the
        // test runner.
        CHILD_CHECK(g_parentPid == ::getpid());
        HostInformation info{};
        CHILD_CHECK(OSSGetHostInformation(&info) == 0);
        CHILD_CHECK(std::string(info.OSType) == g_hostSystemType);
        CHILD_CHECK(std::string(info.AgentVersion) == "1.00.1280-22");
        CHILD_CHECK(getHostSystemType() == 0);
        // "Debian" stands in the middle of the type text, so the match may not be limited to its
        // start. A null name counts as no match.
        CHILD_CHECK(isHostSystemType("Debian") != 0);
        CHILD_CHECK(isHostSystemType("SUSE") == 0);
        CHILD_CHECK(isHostSystemType(nullptr) == 0);
        CHILD_CHECK(std::string(OSSGetHostVersion()) == "6.1.0-test");
        return 0;
    });
    EXPECT_EQ(result.exit_code, 0) << result.stderr_text;
    EXPECT_NE(result.stdout_text.find("Debug: OSSInitialize: Not loading HBA library..."), std::string::npos)
        << result.stdout_text;
}

// The 8-character prefix and 70 letters already exceed 63 characters. The hardware name must then
// be dropped without overrunning the buffer.
TEST_F(ReleaseFileTest, LongTypeLeavesNoRoomForTheHardwareName) {
    use_files("init-long", {{"etc/os-release", "PRETTY_NAME=\"" + std::string(70, 'D') + "\"\n"}});
    const auto result = run_in_child([] {
        char program[] = "tool";
        char skip[] = "/z";
        char* argv[] = {program, skip, nullptr};
        CHILD_CHECK(OSSInitialize(2, argv) == 0);
        CHILD_CHECK(std::strlen(g_hostSystemType) == 63);
        CHILD_CHECK(std::string(g_hostSystemType).find("x86") == std::string::npos);
        return 0;
    });
    EXPECT_EQ(result.exit_code, 0) << result.stderr_text;
}

TEST_F(ReleaseFileTest, UnreadableSystemNameKeepsTheDefaults) {
    // Replaces the source installed by SetUp with one that yields no facts. The three globals must
    // then hold their default texts, with no distribution text or hardware name added to the type.
    morix::seams::set_host_facts_source([] { return std::optional<morix::seams::HostFacts>{}; });
    const auto result = run_in_child([] {
        char program[] = "tool";
        char skip[] = "-z";
        char* argv[] = {program, skip, nullptr};
        CHILD_CHECK(OSSInitialize(2, argv) == 0);
        CHILD_CHECK(std::string(g_hostSystemName) == "<unknown>");
        CHILD_CHECK(std::string(g_hostSystemType) == "Unknown Linux OS");
        CHILD_CHECK(std::string(g_hostSystemVersion) == "Unknown Version");
        return 0;
    });
    EXPECT_EQ(result.exit_code, 0) << result.stderr_text;
}

// Shared by the next two tests. With the root check answering no, OSSInitialize is expected to end
// the process, so this must run in a process that may die.
void initialize_without_root() {
    morix::seams::set_root_check([] { return false; });
    char program[] = "tool";
    char skip[] = "-z";
    char* argv[] = {program, skip, nullptr};
    OSSInitialize(2, argv);
}

TEST(OssInitializeDeathTest, NonRootRealUserEndsTheProcess) {
    // The death test runs the statement in a process of its own, so the changed root check does
    // not stay in the runner. The text is a regular expression searched for in stderr; the next
    // test compares the output exactly.
    EXPECT_EXIT(initialize_without_root(), ::testing::ExitedWithCode(1),
                "Error: You must be root to use this program.");
}

TEST(OssInitializeTest, NonRootRealUserExitsWithStatusOne) {
    const auto result = run_in_child([] {
        initialize_without_root();
        // Reached only if OSSInitialize returns. The exit code would then be 0, so the expected 1
        // shows that the process ended inside the call.
        return 0;
    });
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.stderr_text, "Error: You must be root to use this program.\n");
}

TEST(OssInitializeTest, RepeatedRunsKeepOneCriticalSection) {
    const auto result = run_in_child([] {
        char program[] = "tool";
        char skip[] = "-z";
        char* argv[] = {program, skip, nullptr};
        // Nothing has created the mutex yet, so entering must fail with -1 instead of using a null
        // pointer.
        CHILD_CHECK(OSSEnterCriticalSection() == -1);
        CHILD_CHECK(OSSInitialize(2, argv) == 0);
        pthread_mutex_t* first = g_ossCriticalSection;
        CHILD_CHECK(first != nullptr);
        CHILD_CHECK(OSSEnterCriticalSection() == 0);
        // A later initialisation must not swap the mutex under its holder.
        CHILD_CHECK(OSSInitialize(2, argv) == 0);
        CHILD_CHECK(g_ossCriticalSection == first);
        // Deleting is refused while the lock is held, and the mutex must survive the refusal: the
        // leave on the next line still succeeds.
        CHILD_CHECK(OSSDeleteCriticalSection() == -1);
        CHILD_CHECK(OSSLeaveCriticalSection() == 0);
        CHILD_CHECK(OSSUninitialize() == 0);
        CHILD_CHECK(g_ossCriticalSection == nullptr);
        // After OSSUninitialize has cleared the pointer, deleting again counts as success, while
        // leaving reports an uninitialised mutex.
        CHILD_CHECK(OSSDeleteCriticalSection() == 0);
        CHILD_CHECK(OSSLeaveCriticalSection() == -1);
        return 0;
    });
    EXPECT_EQ(result.exit_code, 0) << result.stderr_text;
    EXPECT_NE(result.stderr_text.find("Error: OSSEnterCriticalSection: The mutex has not been properly initialized!"),
              std::string::npos);
    EXPECT_NE(result.stderr_text.find("Error: OSSDeleteCriticalSection: The mutex is currently locked!"),
              std::string::npos);
    EXPECT_NE(result.stderr_text.find("Error: OSSLeaveCriticalSection: The mutex has not been properly initialized!"),
              std::string::npos);
}

TEST(OssInitializeTest, WithoutSkipTheHbaLibraryIsReloaded) {
    const auto result = run_in_child([] {
        const std::string conf = logtest::host_path("/tmp/hba.conf");
        CHILD_CHECK(brenik::files::write_atomic(conf, std::string_view("# no libraries\n"), 0644));
        // The namespace test comes first and short-circuits, so no mount is tried outside the
        // private test namespace. There it would cover the machine's own /etc/hba.conf.
        if (!brenik::testing::in_test_namespace() ||
            ::mount(conf.c_str(), "/etc/hba.conf", nullptr, MS_BIND, nullptr) != 0) {
            std::fprintf(stderr, "bind mount: %s\n", std::strerror(errno));
            return 77;
        }
        char program[] = "tool";
        char* argv[] = {program, nullptr};
        CHILD_CHECK(OSSInitialize(1, argv) == 0);
        CHILD_CHECK(g_ossCriticalSection != nullptr);
        CHILD_CHECK(g_parentPid == ::getpid());
        return 0;
    });
    // 77 is the child's agreed code for a mount it could not make. It turns into a skip, since the
    // environment and not the code fell short.
    if (result.exit_code == 77) GTEST_SKIP() << result.stderr_text;
    EXPECT_EQ(result.exit_code, 0) << result.stderr_text;
    EXPECT_EQ(result.stdout_text.find("Not loading HBA library"), std::string::npos);
    EXPECT_NE(result.stdout_text.find("Debug: EDif Configuration Path ("), std::string::npos) << result.stdout_text;
}

TEST(OssPollingTest, EmptyDeviceListKeepsPollingAndSendsNoSignal) {
    const auto result = run_in_child([] {
        const std::string host = logtest::host_path("/tmp/empty-host.json");
        CHILD_CHECK(brenik::files::write_atomic(host, std::string_view(R"({"driver": {}, "adapters": []})")));
        ::setenv("BRENIK_SIM_HOST", host.c_str(), 1);
        // The child names itself as the parent, so a signal meant for the parent would hit this
        // process and change its exit code.
        g_parentPid = ::getpid();
        // A pending SIGTERM would end this child before it returns.
        bool woken = false;
        std::latch waiting(1);
        std::thread waiter([&] {
            pthread_mutex_lock(&g_mainWaitConditionMutex);
            waiting.count_down();
            pthread_cond_wait(&g_mainWaitCondition, &g_mainWaitConditionMutex);
            woken = true;
            pthread_mutex_unlock(&g_mainWaitConditionMutex);
        });
        // The waiter holds the mutex until its wait lets it go: taking it
        // proves the waiter waits, and one broadcast wakes it.
        waiting.wait();
        pthread_mutex_lock(&g_mainWaitConditionMutex);
        pthread_mutex_unlock(&g_mainWaitConditionMutex);
        // The result is checked only after the join. Leaving the lambda earlier would destroy a
        // joinable thread, which calls std::terminate.
        const int rc = OSSPreCorePollingLoop();
        waiter.join();
        CHILD_CHECK(rc == 0);
        CHILD_CHECK(woken);
        // The loop may go on, reported as 1, even though no device was found; only the stop call
        // turns the answer to 0.
        CHILD_CHECK(OSSContinueCorePollingLoop() == 1);
        CHILD_CHECK(OSSStopCorePollingLoop() == 0);
        CHILD_CHECK(OSSContinueCorePollingLoop() == 0);
        return 0;
    });
    EXPECT_EQ(result.exit_code, 0) << result.stderr_text;
    EXPECT_NE(result.stderr_text.find("Error: **NO** compatible HBAs found during scan - Terminating..."),
              std::string::npos);
}

// Type 3 goes to stderr and type 1 to stdout. An unlisted number such as 200 is still printed, as
// "Unknown" on stdout. Quiet mode suppresses both streams, and the exact comparisons below would
// show any leaked line.
TEST(OssLogTest, ConsoleLinesObeyQuietMode) {
    const auto result = run_in_child([] {
        g_bOperateInQuietMode = 0;
        OSSLogMessage(1, "info line");
        OSSLogMessage(3, "error line");
        OSSLogMessage(200, "odd type");
        g_bOperateInQuietMode = 1;
        OSSLogMessage(1, "hidden");
        OSSLogMessage(3, "hidden");
        return 0;
    });
    EXPECT_EQ(result.stdout_text, "Info: info line\nUnknown: odd type\n");
    EXPECT_EQ(result.stderr_text, "Error: error line\n");
}

TEST(OssMiscTest, SmallOperations) {
    char buffer[5];
    EXPECT_EQ(GetAppDataPath(nullptr, 10), -1);
    // "/var" and its terminating null fill the 5 bytes exactly, so this is the smallest buffer
    // that can hold the path.
    EXPECT_EQ(GetAppDataPath(buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "/var");
    EXPECT_EQ(OSSRebootHost(), -1);
    EXPECT_EQ(OSSGenerateHostNotificationAlarm(1, 2, 3, 4), 0);
    EXPECT_EQ(OSSUpdateCoreDevices(), 0);
}

TEST(OssMiscTest, PreInitializeBlocksTheTerminationSignals) {
    const auto result = run_in_child([] {
        CHILD_CHECK(OSSPreInitializeDevices() == 0);
        sigset_t current;
        // With a null set pthread_sigmask changes nothing and just reports the current mask. The
        // child keeps the blocked mask away from the test runner, whose later threads would
        // inherit it.
        pthread_sigmask(SIG_BLOCK, nullptr, &current);
        for (int s : {SIGINT, SIGHUP, SIGTERM, SIGPIPE}) CHILD_CHECK(sigismember(&current, s) == 1);
        ::raise(SIGTERM);  // stays pending
        return 0;
    });
    EXPECT_EQ(result.exit_code, 0) << result.stderr_text;
}

}  // namespace
