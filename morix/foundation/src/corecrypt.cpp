/*
 * Checks a login against the shadow database, reads a driver version or folder name out of a
 * driver package, and runs an update command on request. A login passes through the password check
 * and then the group check, each answering 0 or -1. The three package functions share one path:
 * prepare() tests the arguments and has tar unpack into base/driver, folder_entries() lists the
 * result in sorted order, and name patterns pick the entry whose text goes to the caller's buffer.
 * The update function shares a condition and mutex with other threads and wakes them before its
 * command runs.
 */
#include "morix/corecrypt.h"

#include "pref_check.h"

#include "brenik/timeseam.h"
#include "morix/corelog.h"
#include "morix/morix_types.h"
#include "ossimpl_internal.h"
#include "morix_boundary.h"
#include "seams.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cerrno>
#include <crypt.h>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <grp.h>
#include <memory>
#include <optional>
#include <shadow.h>
#include <string>
#include <string_view>
#include <vector>

// Broadcast once by OSSUpdateAgent before it runs its command. A waiter must hold
// g_scriptWaitConditionMutex and already be waiting, since a broadcast is not remembered.
pthread_cond_t g_scriptWaitCondition = PTHREAD_COND_INITIALIZER;
pthread_mutex_t g_scriptWaitConditionMutex = PTHREAD_MUTEX_INITIALIZER;

namespace {

// ---------------------------------------------------------------- user check

// Salt for stored hashes too short to carry one, so that such accounts
// (empty, or a one-character lock marker) never match.
constexpr const char* kFallbackSalt = "kq";

// Closes the shadow database on every path out of the check.
struct ShadowSession {
    // Rewinds the database so that the look-up starts from its first entry.
    ShadowSession() { ::setspent(); }
    ~ShadowSession() { ::endspent(); }
    ShadowSession(const ShadowSession&) = delete;
    ShadowSession& operator=(const ShadowSession&) = delete;
};

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// The members of a group, or nullopt when the group does not exist.
std::optional<std::vector<std::string>> group_members(const char* group) {
    // The strings that entry points to live in buffer, so the names are copied out before both go
    // away.
    struct group entry {};
    struct group* found = nullptr;
    std::vector<char> buffer(4096);
    for (;;) {
        const int rc = ::getgrnam_r(group, &entry, buffer.data(), buffer.size(), &found);
        // ERANGE means the buffer was too small. It doubles from 4096 bytes up to 1 MiB, eight
        // times at most; a group that still does not fit is reported as not found.
        if (rc == ERANGE && buffer.size() < (1U << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        // A return of 0 with a null result is how getgrnam_r says that the group does not exist.
        if (rc != 0 || found == nullptr) return std::nullopt;
        break;
    }
    std::vector<std::string> members;
    for (char** member = entry.gr_mem; member != nullptr && *member != nullptr; ++member) members.emplace_back(*member);
    return members;
}

// ---------------------------------------------------------- driver packages

// What each look-up unpacks, how it names itself and what endings it takes.
struct PackageRule {
    // The name prefixes shared log messages; the second text is logged whole when the ending is
    // refused.
    const char* name;
    const char* bad_extension;
};

constexpr PackageRule kVersionRule{
    "OSSGetDriverVersion",
    "OSSGetDriverVersion: Driver file extension is INVALID (should be a .tgz file); driver version retrieval failed!"};
constexpr PackageRule kVersionVJRule{
    "OSSGetDriverVersionVJ",
    "OSSGetDriverVersionVJ: Driver file extension is INVALID (should be a .tar.gz file); driver version retrieval "
    "failed!"};
constexpr PackageRule kDirNameRule{
    "OSSGetDriverDirName",
    "OSSGetDriverDirName: Driver file extension is INVALID (should be a .tgz or a .tar.gz file); driver version "
    "retrieval failed!"};

// A package name must stay a plain file name inside base/driver and must not
// read as an option of the unpacking command.
bool package_name_is_safe(std::string_view package) {
    // Two dots are refused anywhere in the name, so "drv..tgz" fails as well as "../drv.tgz".
    return !package.empty() && package.front() != '-' && !contains(package, "/") && !contains(package, "..");
}

std::string driver_folder(const char* base) { return std::string(base) + "/driver"; }

// Unpacks base/driver/package into base/driver; false when tar cannot run or
// reports a failure.
bool unpack(const PackageRule& rule, const char* base, const char* package) {
    const std::string folder = driver_folder(base);
    // With --no-same-owner the unpacked files belong to the user running tar, even for root,
    // instead of the owner recorded in the archive.
    const std::vector<std::string> argv{"tar", "-xzvf", folder + "/" + package, "-C", folder, "--no-same-owner"};
    if (morix::seams::run_command(argv) != 0) {
        CoreLogMessage(MESSAGE_TYPE_ERROR, "%s: system command for unzipping failed; driver version retrieval aborted!",
                       rule.name);
        return false;
    }
    return true;
}

// The names in a folder, sorted so that "the first match" does not depend on
// the file system's order; each name is shown as it is examined. nullopt
// when the folder cannot be opened.
std::optional<std::vector<std::string>> folder_entries(const std::string& folder) {
    // closedir runs on every return, and is not called when opendir gave null.
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
    if (!dir) return std::nullopt;
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir.get())) {
        // The view points into the directory entry, which the next readdir may overwrite, so the
        // name is copied into the vector.
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        names.emplace_back(name);
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) std::printf("%s\n", name.c_str());
    std::fflush(stdout);
    return names;
}

// Splits at '-', dropping empty pieces as a run of separators gives none.
std::vector<std::string_view> dash_parts(std::string_view text) { return morix::prefs::split(text, "-"); }

// Text without a dot is returned whole, as npos is clamped to its length: "kx-4.tar.gz" gives
// "kx-4" and "kx" stays "kx".
std::string_view up_to_dot(std::string_view text) { return text.substr(0, std::min(text.find('.'), text.size())); }

// Names containing "tgz" are left out because the package itself lies in the same folder as what
// was unpacked from it.
bool is_linux_installer(std::string_view name) {
    return contains(name, "bkafc") && contains(name, "linux") && contains(name, "install") && !contains(name, "tgz");
}

bool is_inbox_installer(std::string_view name) {
    return contains(name, "Brenik") && contains(name, "Inbox") && contains(name, "Driver") &&
           contains(name, "Installer") && !contains(name, "tgz");
}

bool is_oem_entry(std::string_view name) { return contains(name, "bka") && contains(name, "vj"); }

// Cuts longer text to MORIX_DRIVER_TEXT_SIZE - 1 characters and terminates it, so the caller's
// buffer must have room for MORIX_DRIVER_TEXT_SIZE.
void copy_out(char* out, std::string_view text) {
    const std::size_t length = std::min(text.size(), std::size_t{MORIX_DRIVER_TEXT_SIZE - 1});
    std::memcpy(out, text.data(), length);
    out[length] = '\0';
}

// Version of a standard installer folder: its third dash part, and the fourth
// after a '-' when there is one. nullopt when the name has no third part.
std::optional<std::string> installer_version(std::string_view name) {
    // "bkafc-linux-8.04-k1-install" has 8.04 and k1 as its third and fourth parts and gives
    // "8.04-k1"; "bkafc-linuxinstall-8.04" gives "8.04".
    const auto parts = dash_parts(name);
    if (parts.size() < 3) return std::nullopt;
    std::string version(parts[2]);
    if (parts.size() > 3) version.append("-").append(parts[3]);
    return version;
}

// Runs the inbox installer's version query and reads the version from the
// first "FC" line of the file it writes.
int inbox_version(const std::string& folder, const std::string& entry, char* version) {
    const std::string installer_folder = folder + "/" + entry;
    // The installer has to finish with 0 before the driver_version file in its folder is read.
    if (morix::seams::run_command({installer_folder + "/bkinstall", "-gr"}) != 0) {
        CoreLogMessage(MESSAGE_TYPE_ERROR,
                       "OSSGetDriverVersion: system command for executing finddriverversion script failed; driver "
                       "version retrieval aborted!");
        return -1;
    }
    std::ifstream in(installer_folder + "/driver_version");
    if (!in) {
        CoreLogMessage(MESSAGE_TYPE_ERROR,
                       "OSSGetDriverVersion: failed to open driver_version (generated file); driver version retrieval "
                       "aborted!");
        return -1;
    }
    for (std::string line; std::getline(in, line);) {
        if (!contains(line, "FC")) continue;
        const std::size_t colon = line.find(':');
        // The first "FC" line decides. Without a colon the search ends in the error below, and
        // later lines are not tried.
        if (colon == std::string::npos) break;
        // Everything after the first colon is kept, blanks included: "FC driver: 8.04" gives "
        // 8.04".
        copy_out(version, std::string_view(line).substr(colon + 1));
        return 0;
    }
    CoreLogMessage(MESSAGE_TYPE_ERROR, "OSSGetDriverVersion: Could not find inbox driver version!");
    return -1;
}

// Whether an OEM package version is meant for another kernel line than the
// host's.
bool oem_version_is_for_other_kernel(std::string_view version) {
    // A version starting with 7 is refused on a 2.6 host and one starting with 8 on a 2.4 host;
    // other versions pass. The version must not be empty, which holds because split leaves out
    // empty pieces.
    const std::string_view release = g_hostSystemVersion;
    return (version.front() == '7' && contains(release, "2.6")) || (version.front() == '8' && contains(release, "2.4"));
}

// Checks the common preconditions and unpacks; false after logging.
bool prepare(const PackageRule& rule, const char* base, const char* package, const char* out,
             bool (*extension_ok)(std::string_view)) {
    // Must come first, as the later tests build string views from package. The output pointer is
    // tested here too, so a call that could not deliver its result unpacks nothing.
    if (base == nullptr || package == nullptr || out == nullptr) {
        CoreLogMessage(MESSAGE_TYPE_ERROR, "%s: missing argument", rule.name);
        return false;
    }
    if (!package_name_is_safe(package)) {
        CoreLogMessage(MESSAGE_TYPE_ERROR, "%s: package name is not a plain file name; refused", rule.name);
        return false;
    }
    if (!extension_ok(package)) {
        CoreLogMessage(MESSAGE_TYPE_ERROR, "%s", rule.bad_extension);
        return false;
    }
    return unpack(rule, base, package);
}

// ------------------------------------------------------------- agent update

constexpr std::size_t kAgentHeaderSize = 4;
// Longest command text taken from an update request.
constexpr std::size_t kAgentCommandMax = 1024;

// Quotes have no special meaning: the text run "a b" becomes three words, the last two each
// carrying one quote mark. The words are copied, so the result does not depend on the text.
std::vector<std::string> blank_separated(std::string_view text) {
    const std::vector<std::string_view> words = morix::prefs::split(text, " ");
    return {words.begin(), words.end()};
}

}  // namespace

extern "C" {

int ValidateSystemUserPassword(const struct spwd* entry, const char* pass) {
    if (entry == nullptr || pass == nullptr || entry->sp_pwdp == nullptr) return -1;
    return morix::at_c_boundary<morix::MinusOneOutcomes<int>>([&]() -> int {
        const std::string_view stored = entry->sp_pwdp;
        // crypt_r takes the method and salt from the start of its second argument, so the stored
        // hash itself is passed. The right password then reproduces the stored text exactly.
        const char* salt = stored.size() < 2 ? kFallbackSalt : entry->sp_pwdp;
        // make_unique clears the structure, which crypt_r needs before its first use. It is also
        // too large to be a comfortable stack variable.
        auto data = std::make_unique<crypt_data>();
        const char* hashed = ::crypt_r(pass, salt, data.get());
        // A failed hash comes back null or as a "*" marker: never a match.
        if (hashed == nullptr || hashed[0] == '*' || stored != hashed) {
            CoreLogMessage(MESSAGE_TYPE_ERROR, "Invalid User Password");
            return -1;
        }
        return 0;
    });
}

// Looks only at the member list of the group entry; the user's own primary group id is not
// consulted.
int ValidateSystemUserGroupType(const struct spwd* entry, const char* group) {
    if (entry == nullptr || entry->sp_namp == nullptr || group == nullptr) return -1;
    return morix::at_c_boundary<morix::MinusOneOutcomes<int>>([&]() -> int {
        const auto members = group_members(group);
        if (!members) {
            CoreLogMessage(MESSAGE_TYPE_ERROR, "ERROR - %s group  does not exist", group);
            return -1;
        }
        if (std::find(members->begin(), members->end(), entry->sp_namp) == members->end()) {
            CoreLogMessage(MESSAGE_TYPE_ERROR, "ERROR - User is not of the %s group", group);
            return -1;
        }
        return 0;
    });
}

// The user named root passes without a group look-up. Otherwise membership in either group is
// enough. A failed test of "adm" logs its own error even if "root" then succeeds, so an error line
// in the log does not prove a refusal.
int ValidateSystemUserGroup(const struct spwd* entry) {
    if (entry == nullptr || entry->sp_namp == nullptr) return -1;
    if (std::strcmp(entry->sp_namp, "root") == 0) return 0;
    if (ValidateSystemUserGroupType(entry, "adm") == 0 || ValidateSystemUserGroupType(entry, "root") == 0) return 0;
    CoreLogMessage(MESSAGE_TYPE_ERROR, "Invalid User not in adm or root groups");
    return -1;
}

int OSSValidateSystemUser(const char* user, const char* pass) {
    // Declared first and so destroyed last: the database is closed only after both checks have
    // used the entry.
    ShadowSession session;
    // getspnam returns storage that its next call may overwrite, so the entry is used within this
    // call and not kept.
    const struct spwd* entry = user == nullptr ? nullptr : ::getspnam(user);
    if (entry == nullptr) {
        CoreLogMessage(MESSAGE_TYPE_ERROR, "Invalid User Login");
        return -1;
    }
    // A null password is refused inside this check. The group is examined only after the password
    // has matched.
    if (ValidateSystemUserPassword(entry, pass) != 0) return -1;
    if (ValidateSystemUserGroup(entry) != 0) return -1;
    return 0;
}

int OSSGetDriverVersion(const char* base, const char* package, char* version) {
    return morix::at_c_boundary<morix::MinusOneOutcomes<int>>([&]() -> int {
        // The length test refuses a bare ".tgz" with no name before it.
        const auto extension_ok = [](std::string_view name) { return name.size() > 4 && name.ends_with(".tgz"); };
        if (!prepare(kVersionRule, base, package, version, extension_ok)) return -1;
        const std::string folder = driver_folder(base);
        const auto entries = folder_entries(folder);
        if (!entries) return -1;
        for (const std::string& name : *entries) {
            if (!is_linux_installer(name)) continue;
            const auto found = installer_version(name);
            // A matching name with fewer than three dash parts does not end the search; the next
            // entry is tried.
            if (!found) continue;
            copy_out(version, *found);
            return 0;
        }
        // A second pass, so a standard installer is preferred even when an inbox folder sorts
        // before it. The first inbox folder settles the answer, including a failure.
        for (const std::string& name : *entries) {
            if (is_inbox_installer(name)) return inbox_version(folder, name, version);
        }
        CoreLogMessage(MESSAGE_TYPE_WARNING, "OSSGetDriverVersion: Could not detect the driver installer directory!");
        return -1;
    });
}

int OSSGetDriverVersionVJ(const char* base, const char* package, char* version) {
    return morix::at_c_boundary<morix::MinusOneOutcomes<int>>([&]() -> int {
        const auto extension_ok = [](std::string_view name) { return name.size() > 7 && name.ends_with(".tar.gz"); };
        if (!prepare(kVersionVJRule, base, package, version, extension_ok)) return -1;
        // The archive is expected to unpack into a folder named like the package up to its first
        // dot: "kx-4.tar.gz" is looked for in base/driver/kx-4.
        const auto entries = folder_entries(driver_folder(base) + "/" + std::string(up_to_dot(package)));
        if (!entries) return -1;
        for (const std::string& name : *entries) {
            if (!is_oem_entry(name)) continue;
            const auto parts = dash_parts(name);
            // Entries with too few parts or meant for another kernel line are passed over, so one
            // archive may hold packages for several.
            if (parts.size() < 3 || oem_version_is_for_other_kernel(parts[1])) continue;
            // "bka-8.01-3.vj.rpm" splits into bka, 8.01 and 3.vj.rpm, and gives "8.01-3".
            std::string text(parts[1]);
            text.append("-").append(up_to_dot(parts[2]));
            copy_out(version, text);
            return 0;
        }
        CoreLogMessage(MESSAGE_TYPE_WARNING, "OSSGetDriverVersionVJ: Could not detect the driver installer directory!");
        return -1;
    });
}

int OSSGetDriverDirName(const char* base, const char* package, char* directory) {
    return morix::at_c_boundary<morix::MinusOneOutcomes<int>>([&]() -> int {
        const auto extension_ok = [](std::string_view name) {
            return name.size() > 6 && (name.ends_with(".tgz") || name.ends_with("tar.gz"));
        };
        if (!prepare(kDirNameRule, base, package, directory, extension_ok)) return -1;
        const auto entries = folder_entries(driver_folder(base));
        if (!entries) return -1;
        // The ending of the package decides which name patterns count: installer folders for .tgz,
        // OEM entries otherwise.
        const bool standard = std::string_view(package).ends_with(".tgz");
        for (const std::string& name : *entries) {
            if (standard && (is_linux_installer(name) || is_inbox_installer(name))) {
                copy_out(directory, name);
                return 0;
            }
            if (!standard && is_oem_entry(name)) {
                // Only OEM names are cut at the first dot. Installer folder names are copied
                // whole, since their version part may contain dots.
                copy_out(directory, up_to_dot(name));
                return 0;
            }
        }
        return 0;
    });
}

// The request is a header of kAgentHeaderSize bytes followed by the command text. A null request
// still goes through both waits and the broadcast but runs nothing. The result is null in each
// case, so the caller cannot learn from it how the command ended.
void* OSSUpdateAgent(void* request) {
    return morix::at_c_boundary<morix::NullOutcomes<void>>([&]() -> void* {
        std::string command;
        if (request != nullptr) {
            const char* text = static_cast<const char*>(request) + kAgentHeaderSize;
            // Reads no further than kAgentCommandMax bytes. Reaching that limit means no
            // terminator was found, so the longest accepted command has 1023 characters.
            const std::size_t length = ::strnlen(text, kAgentCommandMax);
            if (length < kAgentCommandMax)
                command.assign(text, length);
            else
                CoreLogMessage(MESSAGE_TYPE_ERROR, "OSSUpdateAgent: command text too long; nothing run");
        }

        // Gives other threads two seconds to start waiting on the condition before it is
        // broadcast.
        brenik::timeseam::sleep_for(std::chrono::seconds(2));
        // With the mutex held, the broadcast cannot fall between a waiter's test of its state and
        // its wait.
        pthread_mutex_lock(&g_scriptWaitConditionMutex);
        pthread_cond_broadcast(&g_scriptWaitCondition);
        pthread_mutex_unlock(&g_scriptWaitConditionMutex);

        // Woken threads get five seconds to act before the command starts, about seven seconds
        // after the call began.
        brenik::timeseam::sleep_for(std::chrono::seconds(5));
        CoreLogMessage(MESSAGE_TYPE_INFO, "OSSUpdateAgent: Executing the command: %s", command.c_str());
        const std::vector<std::string> argv = blank_separated(command);
        // A command that is empty or only blanks has no words and is not run.
        if (!argv.empty()) morix::seams::run_command(argv);
        return nullptr;
    });
}

}  // extern "C"
