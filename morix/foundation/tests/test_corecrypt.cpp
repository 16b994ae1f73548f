/*
 * Checks three library services against real processes and files: the system user check, the
 * driver package look-ups and the agent update. The user cases run in children that bind-mount
 * fixture account files over the host's, so real database calls answer from them. The package
 * tests build real tar archives and install a runner that records each command the library issues
 * before carrying it out. The update tests swap in a runner that starts nothing and drive a
 * virtual clock, so the delays before the broadcast and the command are exact. Runners are
 * process-wide, so tests clear them when done.
 */
#include "logtest.h"
#include "morix/corecrypt.h"
#include "ossimpl_internal.h"
#include "seams.h"

#include "brenik/files.h"
#include "brenik/paths.h"
#include "brenik/testing/child.h"
#include "brenik/testing/clock.h"
#include "brenik/timeseam.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <crypt.h>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <sched.h>
#include <pwd.h>
#include <shadow.h>
#include <spawn.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using brenik::testing::run_in_child;
using Argv = std::vector<std::string>;

// ------------------------------------------------------------------ user check

// The hashing library is loaded by libmorix; the test takes its entries from
// the process rather than linking it a second time.
std::string hash_of(const char* pass, const char* prefix) {
    char salt[CRYPT_GENSALT_OUTPUT_SIZE];
    // A count of 0 asks for the scheme's default cost, and a null random source lets the library
    // draw its own salt, so the hashes differ from run to run and tests can compare only their
    // prefix.
    if (::crypt_gensalt_rn(prefix, 0, nullptr, 0, salt, sizeof salt) == nullptr) return {};
    // Value-initialised, since crypt_r needs the initialized flag of its work area to be zero at
    // the first call; on the heap because the structure is large.
    auto data = std::make_unique<crypt_data>();
    const char* hashed = ::crypt_r(pass, salt, data.get());
    // A hashing failure can show as null or as a string starting with an asterisk; both become the
    // empty string, so a test has one thing to check.
    return hashed == nullptr || hashed[0] == '*' ? std::string{} : std::string(hashed);
}

struct Account {
    std::string name;
    std::string hash;
};

// Every account gets gid 100 except carol, whose primary group is adm.
std::string passwd_text(const std::vector<Account>& accounts) {
    std::string text;
    int uid = 1000;
    for (const Account& a : accounts) {
        const bool root = a.name == "root";
        text += a.name + ":x:" + std::to_string(root ? 0 : uid++) + ":" +
                (root                ? "0"
                 : a.name == "carol" ? "4"
                                     : "100") +
                "::/home/" + a.name + ":/bin/sh\n";
    }
    return text;
}

std::string shadow_text(const std::vector<Account>& accounts) {
    std::string text;
    // Only the name and password fields vary. The ageing fields allow 99999 days and set no expiry
    // date, so a refusal cannot stem from an aged account.
    for (const Account& a : accounts) text += a.name + ":" + a.hash + ":19000:0:99999:7:::\n";
    return text;
}

// Puts fixture shadow and group files in place of the host's, in a mount
// namespace of the calling child only. Returns 77 when that is not possible.
int bind_fixture(const std::string& label, const std::string& passwd, const std::string& shadow,
                 const std::string& group) {
    // A namespace of its own whose mounts never propagate back to the machine.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        // Usually a lack of privilege. run_user_cases turns 77 into a skipped test, whereas a
        // fixture file that cannot be written returns 1 and fails it.
        std::fprintf(stderr, "private mount namespace: %s\n", std::strerror(errno));
        return 77;
    }
    const std::string folder = brenik::paths::root() + "/users-" + label;
    fs::create_directories(folder);
    const std::string shadow_file = folder + "/shadow";
    const std::string group_file = folder + "/group";
    const std::string passwd_file = folder + "/passwd";
    if (!brenik::files::write_atomic(passwd_file, std::string_view(passwd), 0644) ||
        !brenik::files::write_atomic(shadow_file, std::string_view(shadow), 0600) ||
        !brenik::files::write_atomic(group_file, std::string_view(group), 0644))
        return 1;
    // Each mount covers one file, leaving the rest of /etc as the host has it. The mounts vanish
    // with the child's namespace, so nothing is unmounted.
    if (::mount(passwd_file.c_str(), "/etc/passwd", nullptr, MS_BIND, nullptr) != 0 ||
        ::mount(shadow_file.c_str(), "/etc/shadow", nullptr, MS_BIND, nullptr) != 0 ||
        ::mount(group_file.c_str(), "/etc/group", nullptr, MS_BIND, nullptr) != 0) {
        std::fprintf(stderr, "bind mount: %s\n", std::strerror(errno));
        return 77;
    }
    return 0;
}

struct UserCase {
    const char* user;
    const char* pass;
    int expected;
    const char* message;  // expected in the error output; null for none
    const char* absent;   // must not be in the error output; null for no check
};

// Runs each case in a child that sees the fixture accounts.
void run_user_cases(const std::string& label, const std::vector<Account>& accounts, const std::string& group,
                    const std::vector<UserCase>& cases) {
    for (const UserCase& c : cases) {
        // A new child per case, since the mounts are made inside it and must not stack up or reach
        // this process.
        const auto result = run_in_child([&] {
            g_bOperateInQuietMode = 0;
            const int bound = bind_fixture(label, passwd_text(accounts), shadow_text(accounts), group);
            if (bound != 0) return bound;
            // The fixture must be what the shadow database answers from.
            CHILD_CHECK(::getspnam(accounts.front().name.c_str()) != nullptr);
            // Finding the name alone would prove nothing for root, which the host has too; only
            // the hash shows that the fixture is in place.
            CHILD_CHECK(std::string(::getspnam(accounts.front().name.c_str())->sp_pwdp) == accounts.front().hash);
            if (label == "main") {
                const struct passwd* carol = ::getpwnam("carol");
                CHILD_CHECK(carol != nullptr && carol->pw_gid == 4);
            }
            return OSSValidateSystemUser(c.user, c.pass) == c.expected ? 0 : 2;
        });
        // GTEST_SKIP returns from this helper, not from the test, so callers make it their last
        // statement.
        if (result.exit_code == 77) GTEST_SKIP() << result.stderr_text;
        EXPECT_EQ(result.exit_code, 0) << c.user << "/" << c.pass << "\n" << result.stderr_text;
        if (c.message != nullptr) {
            EXPECT_NE(result.stderr_text.find(c.message), std::string::npos) << c.user << "\n" << result.stderr_text;
        }
        if (c.absent != nullptr) {
            EXPECT_EQ(result.stderr_text.find(c.absent), std::string::npos) << c.user << "\n" << result.stderr_text;
        }
        // The pass phrase never reaches the log.
        if (c.pass != nullptr && std::strlen(c.pass) > 2) {
            // One- and two-character pass phrases such as x or kq are left out because they could
            // turn up in ordinary message text.
            EXPECT_EQ(result.stderr_text.find(c.pass), std::string::npos);
        }
    }
}

TEST(SystemUser, PassPhraseAndAdministratorGroups) {
    // Two schemes are used, yescrypt ($y$) and SHA-512 ($6$), so the check must take its method
    // from the stored hash.
    const std::string yes_root = hash_of("root-secret", "$y$");
    const std::string sha_alice = hash_of("alice-secret", "$6$");
    const std::string yes_bob = hash_of("bob-secret", "$y$");
    const std::string sha_carol = hash_of("carol-secret", "$6$");
    const std::string sha_dave = hash_of("dave-secret", "$6$");
    const std::string sha_locked = hash_of("locked-secret", "$6$");
    ASSERT_FALSE(yes_root.empty());
    ASSERT_FALSE(sha_alice.empty());
    ASSERT_EQ(sha_alice.rfind("$6$", 0), 0u);
    ASSERT_EQ(yes_root.rfind("$y$", 0), 0u);

    // star and bang are later tried with the very text stored in their field, and locked with the
    // phrase its hash was made from; none may pass. An empty field does not admit an empty pass
    // phrase either.
    const std::vector<Account> accounts = {
        {"root", yes_root}, {"alice", sha_alice}, {"bob", yes_bob}, {"carol", sha_carol},         {"dave", sha_dave},
        {"empty", ""},      {"star", "*"},        {"bang", "!"},    {"locked", "!" + sha_locked},
    };
    // carol has adm as her primary group only; dave is in no admin group.
    const std::string group =
        "root:x:0:bob\n"
        "adm:x:4:alice,empty,star,bang,locked\n"
        "carol:x:1001:\n"
        "staff:x:50:dave,carol\n";
    // Root passes with no word about groups. Bob is missed in adm, which is logged, and then
    // accepted through root, so the final refusal must be absent. Carol's primary gid 4 does not
    // count: the member lists decide, and she is listed in staff alone.
    run_user_cases("main", accounts, group,
                   {
                       {"root", "root-secret", 0, nullptr, "group"},
                       {"root", "wrong", -1, "Invalid User Password", nullptr},
                       {"alice", "alice-secret", 0, nullptr, "ERROR"},
                       {"alice", "alice-secre", -1, "Invalid User Password", nullptr},
                       {"bob", "bob-secret", 0, "ERROR - User is not of the adm group", "Invalid User not in"},
                       {"carol", "carol-secret", -1, "Invalid User not in adm or root groups", nullptr},
                       {"dave", "dave-secret", -1, "ERROR - User is not of the root group", nullptr},
                       {"empty", "", -1, "Invalid User Password", nullptr},
                       {"empty", "kq", -1, "Invalid User Password", nullptr},
                       {"star", "*", -1, "Invalid User Password", nullptr},
                       {"bang", "!", -1, "Invalid User Password", nullptr},
                       {"locked", "locked-secret", -1, "Invalid User Password", nullptr},
                       {"nobody-here", "x", -1, "Invalid User Login", nullptr},
                   });
}

TEST(SystemUser, MissingGroupsAreReported) {
    const std::vector<Account> accounts = {{"erin", hash_of("erin-secret", "$6$")}};
    ASSERT_FALSE(accounts.front().hash.empty());
    // A case holds one expected message, so the same attempt runs three times to find three lines
    // that a single refusal leaves.
    run_user_cases("nogroups", accounts, "staff:x:50:erin\n",
                   {
                       {"erin", "erin-secret", -1, "ERROR - adm group  does not exist", nullptr},
                       {"erin", "erin-secret", -1, "ERROR - User is not of the root group", nullptr},
                       {"erin", "erin-secret", -1, "Invalid User not in adm or root groups", nullptr},
                   });
}

TEST(SystemUser, NullEntriesAreRefused) {
    EXPECT_EQ(ValidateSystemUserPassword(nullptr, "x"), -1);
    EXPECT_EQ(ValidateSystemUserGroup(nullptr), -1);
    EXPECT_EQ(ValidateSystemUserGroupType(nullptr, "adm"), -1);
}

// ------------------------------------------------------------- driver packages

// Runs a command for real and waits: the recording runner forwards to it.
int spawn(const Argv& argv) {
    // The pointers borrow the strings in argv, which must outlive the call, and the list ends in
    // null as exec requires. The cast only fits the parameter type; posix_spawnp does not modify
    // the strings.
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawnp(&pid, args.front(), nullptr, nullptr, args.data(), environ) != 0) return -1;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    // Follows the shell's convention: a child killed by signal 9 gives 128 + 9 = 137, which cannot
    // be taken for success.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Gives each test a folder whose driver subfolder takes the package and whatever is unpacked from
// it. The library's commands pass through the runner, which notes them in calls_ and then runs
// them, so a test can check both the exact commands and their effects.
class DriverPackage : public ::testing::Test {
protected:
    void SetUp() override {
        base_ = brenik::paths::root() + "/pkg-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::create_directories(base_ + "/driver");
        morix::seams::set_runner([this](const Argv& argv, morix::seams::Output) {
            calls_.push_back(argv);
            return spawn(argv);
        });
    }
    // The runner holds this fixture's address, so it has to go before the fixture does.
    void TearDown() override { morix::seams::set_runner({}); }

    // Builds base/driver/<package> from (relative path, content, executable)
    // entries; a path ending in '/' is a folder.
    void make_package(const std::string& package,
                      const std::vector<std::tuple<std::string, std::string, bool>>& files) {
        // Staged outside base_/driver, so the folders appear there only if the library really
        // unpacks the archive.
        const std::string stage = base_ + "/stage-" + package;
        fs::create_directories(stage);
        for (const auto& [path, text, executable] : files) {
            const fs::path target = fs::path(stage) / path;
            if (path.back() == '/') {
                fs::create_directories(target);
                continue;
            }
            fs::create_directories(target.parent_path());
            ASSERT_TRUE(brenik::files::write_atomic(target.string(), std::string_view(text), executable ? 0755 : 0644));
        }
        // Calls spawn directly, past the runner, so calls_ holds only what the library ran.
        ASSERT_EQ(spawn({"tar", "-czf", base_ + "/driver/" + package, "-C", stage, "."}), 0);
    }
    Argv tar_call(const std::string& package) const {
        // Without --no-same-owner, tar run as root would give the files the owners recorded in the
        // archive.
        return {"tar", "-xzvf", base_ + "/driver/" + package, "-C", base_ + "/driver", "--no-same-owner"};
    }

    std::string base_;
    std::vector<Argv> calls_;
};

TEST_F(DriverPackage, StandardInstallerFolderGivesVersionAndName) {
    make_package("std.tgz", {{"bkafc-linux-10.02.08.00-k1-install/", "", false},
                             {"bkafc-linux-10.02.08.00-k1-install/readme", "r", false},
                             {"other-folder/", "", false}});
    // The filler makes it plain whether the call wrote to the buffer; the failure tests rely on it
    // staying as it is.
    char version[MORIX_DRIVER_TEXT_SIZE] = "untouched";
    ASSERT_EQ(OSSGetDriverVersion(base_.c_str(), "std.tgz", version), 0);
    // The version is the folder name without bkafc-linux- in front and -install behind; the name
    // look-up below returns it whole.
    EXPECT_STREQ(version, "10.02.08.00-k1");
    ASSERT_EQ(calls_.size(), 1u);
    EXPECT_EQ(calls_[0], tar_call("std.tgz"));

    char name[MORIX_DRIVER_TEXT_SIZE] = "untouched";
    ASSERT_EQ(OSSGetDriverDirName(base_.c_str(), "std.tgz", name), 0);
    EXPECT_STREQ(name, "bkafc-linux-10.02.08.00-k1-install");
}

TEST_F(DriverPackage, InboxInstallerWritesTheVersionFile) {
    // This installer insists on -gr, moves to its own folder so the file lands beside it whatever
    // the working directory, and writes three lines, of which one has the wanted label.
    const std::string script =
        "#!/bin/sh\n"
        "[ \"$1\" = \"-gr\" ] || exit 3\n"
        "cd \"$(dirname \"$0\")\" || exit 4\n"
        "printf 'NIC driver: 1.0\\nFC driver:10.01.00.55-k:x\\nFC second: no\\n' > driver_version\n";
    make_package("inbox.tgz", {{"Brenik-Inbox-Driver-Installer/bkinstall", script, true}});
    char version[MORIX_DRIVER_TEXT_SIZE] = "untouched";
    ASSERT_EQ(OSSGetDriverVersion(base_.c_str(), "inbox.tgz", version), 0);
    // The line is split at its first colon only, so the one inside the version survives.
    EXPECT_STREQ(version, "10.01.00.55-k:x");
    ASSERT_EQ(calls_.size(), 2u);
    EXPECT_EQ(calls_[1], (Argv{base_ + "/driver/Brenik-Inbox-Driver-Installer/bkinstall", "-gr"}));

    char name[MORIX_DRIVER_TEXT_SIZE] = "untouched";
    ASSERT_EQ(OSSGetDriverDirName(base_.c_str(), "inbox.tgz", name), 0);
    EXPECT_STREQ(name, "Brenik-Inbox-Driver-Installer");
}

TEST_F(DriverPackage, InboxInstallerFailures) {
    const std::string no_fc_line = "#!/bin/sh\ncd \"$(dirname \"$0\")\" && echo 'NIC: 1' > driver_version\n";
    const std::string no_file = "#!/bin/sh\nexit 0\n";
    struct Case {
        const char* package;
        std::string script;
        const char* message;
    };
    // The cases fail at successive steps: the script exits with 1, it succeeds but leaves no file,
    // or the file has no FC driver line.
    const Case cases[] = {
        {"fails.tgz", "#!/bin/sh\nexit 1\n",
         "OSSGetDriverVersion: system command for executing finddriverversion script failed; driver version "
         "retrieval aborted!"},
        {"nofile.tgz", no_file,
         "OSSGetDriverVersion: failed to open driver_version (generated file); driver version retrieval aborted!"},
        {"nofc.tgz", no_fc_line, "OSSGetDriverVersion: Could not find inbox driver version!"},
    };
    for (const Case& c : cases) {
        // Removes the folder of the case before, so a driver_version left there cannot answer for
        // this one.
        fs::remove_all(base_ + "/driver/Brenik-Inbox-Driver-Installer");
        make_package(c.package, {{"Brenik-Inbox-Driver-Installer/bkinstall", c.script, true}});
        const auto result = run_in_child([&] {
            g_bOperateInQuietMode = 0;
            char version[MORIX_DRIVER_TEXT_SIZE] = "untouched";
            CHILD_CHECK(OSSGetDriverVersion(base_.c_str(), c.package, version) == -1);
            CHILD_CHECK(std::string(version) == "untouched");
            return 0;
        });
        EXPECT_EQ(result.exit_code, 0) << c.package << "\n" << result.stderr_text;
        EXPECT_NE(result.stderr_text.find(c.message), std::string::npos) << c.package << "\n" << result.stderr_text;
    }
}

TEST_F(DriverPackage, NoInstallerFolder) {
    make_package("empty.tgz", {{"docs/readme.txt", "nothing", false}});
    const auto result = run_in_child([&] {
        g_bOperateInQuietMode = 0;
        char version[MORIX_DRIVER_TEXT_SIZE] = "untouched";
        CHILD_CHECK(OSSGetDriverVersion(base_.c_str(), "empty.tgz", version) == -1);
        CHILD_CHECK(std::string(version) == "untouched");
        // The two look-ups differ here: this one returns 0 with the buffer unchanged, so 0 alone
        // does not tell a caller that a name was written.
        CHILD_CHECK(OSSGetDriverDirName(base_.c_str(), "empty.tgz", version) == 0);
        CHILD_CHECK(std::string(version) == "untouched");
        return 0;
    });
    EXPECT_EQ(result.exit_code, 0) << result.stderr_text;
    EXPECT_NE(result.stdout_text.find("Warning: OSSGetDriverVersion: Could not detect the driver installer directory!"),
              std::string::npos)
        << result.stdout_text;
    // Each examined entry is shown.
    EXPECT_NE(result.stdout_text.find("docs\n"), std::string::npos);
}

TEST_F(DriverPackage, OemPackageSkipsTheOtherKernelLine) {
    make_package("bkafc-vj-oem.tar.gz", {{"bkafc-vj-oem/bkafc-7.03.00-vj2.rhel5/", "", false},
                                         {"bkafc-vj-oem/bkafc-8.02.00-vj1.sles/", "", false},
                                         {"bkafc-vj-oem/unrelated/", "", false}});
    struct Case {
        const char* release;
        const char* expected;
    };
    // A 2.6 release passes over the 7.x folder and a 2.4 release over the 8.x one. The expected
    // texts drop bkafc- and the part from the last dot, so bkafc-8.02.00-vj1.sles gives
    // 8.02.00-vj1.
    for (const Case c : {Case{"2.6.32-431", "8.02.00-vj1"}, Case{"2.4.21-50", "7.03.00-vj2"}}) {
        std::snprintf(g_hostSystemVersion, sizeof g_hostSystemVersion, "%s", c.release);
        char version[MORIX_DRIVER_TEXT_SIZE] = "untouched";
        ASSERT_EQ(OSSGetDriverVersionVJ(base_.c_str(), "bkafc-vj-oem.tar.gz", version), 0) << c.release;
        EXPECT_STREQ(version, c.expected) << c.release;
    }
    char name[MORIX_DRIVER_TEXT_SIZE] = "untouched";
    ASSERT_EQ(OSSGetDriverDirName(base_.c_str(), "bkafc-vj-oem.tar.gz", name), 0);
    EXPECT_STREQ(name, "bkafc-vj-oem");
    // The release was set in this process, not in a child, so it is cleared for later tests.
    g_hostSystemVersion[0] = '\0';
}

TEST_F(DriverPackage, OemPackageWithOnlySkippedEntriesFails) {
    make_package("only7.tar.gz", {{"only7/bkafc-7.03.00-vj2.rhel5/", "", false}});
    std::snprintf(g_hostSystemVersion, sizeof g_hostSystemVersion, "%s", "2.6.18");
    char version[MORIX_DRIVER_TEXT_SIZE] = "untouched";
    EXPECT_EQ(OSSGetDriverVersionVJ(base_.c_str(), "only7.tar.gz", version), -1);
    EXPECT_STREQ(version, "untouched");
    g_hostSystemVersion[0] = '\0';
}

TEST_F(DriverPackage, RefusedNamesRunNothing) {
    using Fn = int (*)(const char*, const char*, char*);
    struct Case {
        const char* package;
        const char* message;
    };
    // The name check comes first, so an empty name is reported as not plain rather than as a wrong
    // extension. Two dots in a row are refused even inside a name, as in x..tgz, while .tgz gets
    // through to the extension check and fails there.
    const Case cases[] = {
        {"../x.tgz", "package name is not a plain file name"}, {"-x.tgz", "package name is not a plain file name"},
        {"a/b.tgz", "package name is not a plain file name"},  {"x..tgz", "package name is not a plain file name"},
        {"", "package name is not a plain file name"},         {"pkg.zip", "Driver file extension is INVALID"},
        {".tgz", "Driver file extension is INVALID"},
    };
    for (const Fn fn : {Fn{OSSGetDriverVersion}, Fn{OSSGetDriverVersionVJ}, Fn{OSSGetDriverDirName}}) {
        for (const Case& c : cases) {
            const auto result = run_in_child([&] {
                g_bOperateInQuietMode = 0;
                char out[MORIX_DRIVER_TEXT_SIZE] = "untouched";
                CHILD_CHECK(fn(base_.c_str(), c.package, out) == -1);
                CHILD_CHECK(std::string(out) == "untouched");
                // Refusal has to come before any command, as the name would otherwise become part
                // of a path handed to tar.
                CHILD_CHECK(calls_.empty());
                return 0;
            });
            EXPECT_EQ(result.exit_code, 0) << c.package << "\n" << result.stderr_text;
            EXPECT_NE(result.stderr_text.find(c.message), std::string::npos) << c.package << "\n" << result.stderr_text;
        }
    }
    char out[MORIX_DRIVER_TEXT_SIZE] = "";
    EXPECT_EQ(OSSGetDriverVersion(nullptr, "a.tgz", out), -1);
    EXPECT_EQ(OSSGetDriverVersion(base_.c_str(), nullptr, out), -1);
    EXPECT_EQ(OSSGetDriverVersion(base_.c_str(), "a.tgz", nullptr), -1);
    EXPECT_TRUE(calls_.empty());
}

TEST_F(DriverPackage, ExtensionRulesPerLookUp) {
    // Which endings each look-up takes: the unpack runs only for those.
    struct Case {
        const char* package;
        bool version, vj, dirname;
    };
    // Length matters as well as ending: the folder look-up refuses pk.tgz at six characters and
    // takes pkg.tgz at seven. It also takes abtar.gz, which has no dot before tar, while the vj
    // look-up wants the dot.
    const Case cases[] = {
        {"a.tgz", true, false, false},   {"pk.tgz", true, false, false},   {"pkg.tgz", true, false, true},
        {"a.tar.gz", false, true, true}, {"abtar.gz", false, false, true}, {"tar.gz", false, false, false},
    };
    for (const Case& c : cases) {
        char out[MORIX_DRIVER_TEXT_SIZE] = "";
        calls_.clear();
        // No such archives exist, so an accepted name costs exactly one command, the unpack that
        // fails, and the return value is of no interest.
        OSSGetDriverVersion(base_.c_str(), c.package, out);
        EXPECT_EQ(calls_.size(), c.version ? 1u : 0u) << c.package;
        calls_.clear();
        OSSGetDriverVersionVJ(base_.c_str(), c.package, out);
        EXPECT_EQ(calls_.size(), c.vj ? 1u : 0u) << c.package;
        calls_.clear();
        OSSGetDriverDirName(base_.c_str(), c.package, out);
        EXPECT_EQ(calls_.size(), c.dirname ? 1u : 0u) << c.package;
    }
}

TEST_F(DriverPackage, FailedUnpackIsReported) {
    const auto result = run_in_child([&] {
        g_bOperateInQuietMode = 0;
        char out[MORIX_DRIVER_TEXT_SIZE] = "untouched";
        CHILD_CHECK(OSSGetDriverDirName(base_.c_str(), "missing.tgz", out) == -1);
        CHILD_CHECK(calls_.size() == 1);
        return 0;
    });
    EXPECT_EQ(result.exit_code, 0) << result.stderr_text;
    EXPECT_NE(result.stderr_text.find(
                  "OSSGetDriverDirName: system command for unzipping failed; driver version retrieval aborted!"),
              std::string::npos);
}

// ---------------------------------------------------------------- agent update

std::vector<char> agent_request(const std::string& command) {
    // Four header bytes, the command and a closing NUL, so an empty command makes 5 bytes. The
    // header is filled with a non-zero byte, so reading from offset 0 would spoil the command's
    // first word.
    std::vector<char> request(4 + command.size() + 1, '\0');
    std::fill_n(request.begin(), 4, '\x7f');
    std::copy(command.begin(), command.end(), request.begin() + 4);
    return request;
}

// Waits, in real time, until `done` holds; a bound only for a broken build.
template <typename Pred>
bool wait_until(std::mutex& m, std::condition_variable& cv, Pred done) {
    std::unique_lock lock(m);
    // The predicate is tested with m held, and m is released while waiting, so done may read what
    // other threads write under m. The result is false only if the bound passes first.
    return cv.wait_for(lock, std::chrono::seconds(20), done);
}

// In virtual seconds from the start, the broadcast is due at 2 and the command at 7. The clock is
// stopped one second short of each to show that neither comes early.
TEST(UpdateAgent, BroadcastsThenRunsTheSplitCommand) {
    const auto result = run_in_child([] {
        g_bOperateInQuietMode = 0;
        brenik::timeseam::enable_virtual();
        const std::time_t start = brenik::timeseam::now();

        std::mutex m;
        std::condition_variable cv;
        std::vector<Argv> calls;
        std::time_t run_at = 0;
        morix::seams::set_runner([&](const Argv& argv, morix::seams::Output) {
            std::lock_guard lock(m);
            calls.push_back(argv);
            run_at = brenik::timeseam::now();
            cv.notify_all();
            return 0;
        });

        std::atomic<bool> waiting{false};
        std::atomic<std::time_t> woken_at{0};
        std::thread waiter([&] {
            pthread_mutex_lock(&g_scriptWaitConditionMutex);
            waiting = true;
            while (woken_at == 0) {
                pthread_cond_wait(&g_scriptWaitCondition, &g_scriptWaitConditionMutex);
                woken_at = brenik::timeseam::now();
            }
            pthread_mutex_unlock(&g_scriptWaitConditionMutex);
            // Taking m before notifying closes the gap between the main thread's look at woken_at
            // and its sleep, where the notice would be lost.
            std::lock_guard lock(m);
            cv.notify_all();
        });
        while (!waiting) std::this_thread::yield();
        // Holding the mutex proves the waiter is inside its wait.
        pthread_mutex_lock(&g_scriptWaitConditionMutex);
        pthread_mutex_unlock(&g_scriptWaitConditionMutex);

        auto request = agent_request("/opt/agent/update.sh  --quiet -k 2");
        // The clock moves only while the agent sleeps on it.
        brenik::testing::ClockedThread agent([&] { OSSUpdateAgent(request.data()); });
        brenik::testing::run_clock_for(std::chrono::seconds(1), agent);
        CHILD_CHECK(woken_at == 0);
        brenik::testing::run_clock_for(std::chrono::seconds(1), agent);
        // The clock reaching 2 does not mean the waiter has run yet, so its wake-up is awaited in
        // real time.
        CHILD_CHECK(wait_until(m, cv, [&] { return woken_at != 0; }));
        CHILD_CHECK(woken_at == start + 2);
        // Brings the clock to 1 + 1 + 4 = 6 seconds, one short of the command.
        brenik::testing::run_clock_for(std::chrono::seconds(4), agent);
        {
            std::lock_guard lock(m);
            CHILD_CHECK(calls.empty());
        }
        brenik::testing::run_clock_for(std::chrono::seconds(1), agent);
        CHILD_CHECK(wait_until(m, cv, [&] { return !calls.empty(); }));
        agent.join();
        waiter.join();
        // Cleared only once the threads have ended, since the runner refers to this block's
        // locals.
        morix::seams::set_runner({});
        CHILD_CHECK(calls.size() == 1);
        // The double space in the request yields no empty argument.
        CHILD_CHECK(calls[0] == (Argv{"/opt/agent/update.sh", "--quiet", "-k", "2"}));
        CHILD_CHECK(run_at == start + 7);
        return 0;
    });
    EXPECT_EQ(result.exit_code, 0) << result.stderr_text;
    EXPECT_NE(
        result.stdout_text.find("Info: OSSUpdateAgent: Executing the command: /opt/agent/update.sh  --quiet -k 2"),
        std::string::npos)
        << result.stdout_text;
}

TEST(UpdateAgent, EmptyCommandRunsNothing) {
    const auto result = run_in_child([] {
        brenik::timeseam::enable_virtual();
        int runs = 0;
        morix::seams::set_runner([&](const Argv&, morix::seams::Output) {
            ++runs;
            return 0;
        });
        // Neither an empty command nor blanks alone give a first word to run.
        for (const std::string text : {"", "   "}) {
            // Declared ahead of the agent, so the buffer outlives the thread that reads it.
            auto request = agent_request(text);
            brenik::testing::ClockedThread agent([&] { OSSUpdateAgent(request.data()); });
            brenik::testing::run_clock_until_done(agent);
        }
        morix::seams::set_runner({});
        CHILD_CHECK(runs == 0);
        return 0;
    });
    EXPECT_EQ(result.exit_code, 0) << result.stderr_text;
}

}  // namespace
