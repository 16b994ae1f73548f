/*
 * Supplies the Linux side of the agent: start-up, host facts, console logging, one process-wide
 * mutex, the polling loop's start, stop and pause, and the lookup of an HBA by its port name.
 * Start-up fills the global text buffers, which the getters later hand out or copy, and as its
 * last steps checks for root and creates the mutex that the enter and leave calls need. The
 * polling calls share a continue flag and one sleeper, so a stop has to reach both. Results go
 * back to C callers as return codes, mostly 0 and -1.
 */
#include "ossimpl_internal.h"

#include "brenik/timeseam.h"
#include "morix/coreinit.h"
#include "morix/corelog.h"
#include "morix/corestruc.h"
#include "ct_internal.h"
#include "coreutil_internal.h"
#include "morix/sdmdevice.h"
#include "seams.h"
#include "morix_boundary.h"

#include <hbaapi.h>

#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <strings.h>
#include <unistd.h>

extern "C" {
char g_agentType[MORIX_AGENT_TEXT_SIZE] = "";
char g_agentVersion[MORIX_AGENT_TEXT_SIZE] = "";
char g_hostSystemName[MORIX_HOST_TEXT_SIZE] = "";
char g_hostSystemType[MORIX_HOST_TEXT_SIZE] = "";
char g_hostSystemVersion[MORIX_HOST_TEXT_SIZE] = "";
char g_configurationPath[MORIX_CONFIG_PATH_SIZE] = "";
int32_t g_bOperateInQuietMode = 0;
pid_t g_parentPid = 0;
// Null until OSSInitCriticalSection succeeds and again after a successful delete. The enter and
// leave calls treat null as EINVAL rather than passing it to pthreads.
pthread_mutex_t* g_ossCriticalSection = nullptr;
// A plain int32_t for C linkage. The functions here reach it through std::atomic_ref, so one
// thread can stop a loop that runs in another.
int32_t g_bContinuePolling = 1;
pthread_cond_t g_mainWaitCondition = PTHREAD_COND_INITIALIZER;
pthread_mutex_t g_mainWaitConditionMutex = PTHREAD_MUTEX_INITIALIZER;
}

namespace {

constexpr const char* kConfigurationPath = "/etc/";
// Release files in the order they are looked for.
constexpr std::array<const char*, 3> kReleaseFiles = {"/etc/SuSE-release", "/etc/redhat-release", "/etc/os-release"};
// Must stay equal to its entry in kReleaseFiles, since GetLinuxDistributionType compares the two
// texts to choose the key=value parsing.
constexpr const char* kOsRelease = "/etc/os-release";
constexpr std::string_view kTypePrefix = "Linux - ";
constexpr int kReleaseLineSize = 127;  // lines of at most 126 characters

// Copies at most N - 1 characters and always terminates, so a long text is cut, not refused: with
// N = 8, "abcdefghij" becomes "abcdefg". memmove lets the text lie inside the target itself.
template <std::size_t N>
void set_text(char (&target)[N], std::string_view text) {
    const std::size_t n = std::min(text.size(), N - 1);
    std::memmove(target, text.data(), n);
    target[n] = '\0';
}

// The cast matters because std::isalnum is undefined for negative values, which a plain char above
// 0x7f can have.
bool is_alnum(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// The text of a release line up to a newline or a '('.
std::string_view up_to_stop(std::string_view text) {
    // With neither stop present find_first_of gives npos, and the min turns that into the full
    // length.
    return text.substr(0, std::min(text.find_first_of("\n("), text.size()));
}

// Takes the text after '=', drops leading punctuation, cuts at a newline or '(' and trims the end.
// PRETTY_NAME="Example 12 (beta)" loses its opening quote, is cut to "Example 12 " and ends as
// "Linux - Example 12".
void type_from_pretty_name(std::string_view line) {
    // Without an '=' find gives npos, and adding 1 wraps to 0, so the whole line is used.
    std::string_view value = line.substr(line.find('=') + 1);
    // Stopping at a newline or '(' keeps an empty value empty: for "" followed by a newline both
    // quotes go and nothing is left.
    while (!value.empty() && !is_alnum(value.front()) && value.front() != '\n' && value.front() != '(')
        value.remove_prefix(1);
    set_text(g_hostSystemType, std::string(kTypePrefix) + std::string(up_to_stop(value)));
    // Removes a closing quote or spaces after the text was cut to the buffer's size. The lower
    // bound protects the prefix, which itself ends in a space.
    std::size_t length = std::strlen(g_hostSystemType);
    while (length > kTypePrefix.size() && !is_alnum(g_hostSystemType[length - 1])) g_hostSystemType[--length] = '\0';
}

// The newline stays in the buffer, and a longer line arrives in pieces over successive calls.
// False means end of file or a read error.
bool read_line(std::FILE* file, std::array<char, kReleaseLineSize>& line) {
    return std::fgets(line.data(), line.size(), file) != nullptr;
}

// Copies the core's setting into the flag that OSSLogMessage tests. A later change in the core has
// no effect on that flag until this runs again, hence the second call after CorePreInitialize.
void log_quiet_mode() {
    g_bOperateInQuietMode = CoreGetQuietMode();
    CoreLogMessage(MESSAGE_TYPE_DEBUG, "g_bOperateInQuietMode=%d", g_bOperateInQuietMode);
}

bool skips_hba_library(const char* argument) {
    return argument != nullptr && (strcasecmp(argument, "-z") == 0 || strcasecmp(argument, "/z") == 0);
}

// Unloads before loading so that the library starts afresh. Neither failure reaches the caller;
// start-up goes on with a debug message.
void reload_hba_library() {
    if (HBA_FreeLibrary() == HBA_STATUS_OK)
        CoreLogMessage(MESSAGE_TYPE_DEBUG, "HBAAPI library was sucessfully unloaded.");
    if (HBA_LoadLibrary() != HBA_STATUS_OK)
        CoreLogMessage(MESSAGE_TYPE_DEBUG, "Unable to load the HBAAPI library, may already be loaded.");
}

// The polling loop's pause between turns, cut short when polling stops.
brenik::timeseam::Sleeper& polling_sleeper() {
    // Built on first use, so the start, stop and sleep calls reach the same object whichever comes
    // first.
    static brenik::timeseam::Sleeper sleeper;
    return sleeper;
}

// Sets placeholders first, so the texts are readable even when no host facts can be had.
void read_host_facts() {
    set_text(g_hostSystemName, "<unknown>");
    set_text(g_hostSystemType, "Unknown Linux OS");
    set_text(g_hostSystemVersion, "Unknown Version");
    const std::optional<morix::seams::HostFacts> facts = morix::seams::host_facts();
    if (!facts) return;
    set_text(g_hostSystemName, facts->nodename);
    set_text(g_hostSystemType, facts->sysname);
    set_text(g_hostSystemVersion, facts->release);
    // Must run between the sysname and the machine steps: it may overwrite the whole type text,
    // and the machine is then appended, as in "Linux - Example 12 x86_64". If it finds no usable
    // release file, the sysname stays as the base.
    GetLinuxDistributionType();
    set_text(g_hostSystemType, std::string(g_hostSystemType) + " " + facts->machine);
    CoreLogMessage(MESSAGE_TYPE_DEBUG, "OSSInitialize: g_hostSystemType %s \n\n", g_hostSystemType);
}

}  // namespace

morix::OssStart morix::oss_start(int argc, char** argv) {
    g_agentType[0] = g_agentVersion[0] = '\0';
    g_hostSystemName[0] = g_hostSystemType[0] = g_hostSystemVersion[0] = '\0';
    g_configurationPath[0] = '\0';
    log_quiet_mode();

    set_text(g_configurationPath, kConfigurationPath);
    std::snprintf(g_agentType, sizeof g_agentType, "Remote Agent for %s", "Linux");
    // Gives "1.00.1280-22": the widths pad 0 to "00", while 1280 already fills its four digits.
    std::snprintf(g_agentVersion, sizeof g_agentVersion, "%d.%02d.%04d%s", 1, 0, 1280, "-22");

    CorePreInitialize();
    log_quiet_mode();

    bool load_hba_library = true;
    // Starts at 1 to pass over the program name, and accepts a null argv or null entries.
    for (int i = 1; argv != nullptr && i < argc; ++i) {
        CoreLogMessage(MESSAGE_TYPE_DEBUG, "OSSInitialize: Cmd line option: %s\n", argv[i] == nullptr ? "" : argv[i]);
        if (skips_hba_library(argv[i])) {
            CoreLogMessage(MESSAGE_TYPE_DEBUG, "OSSInitialize: Not loading HBA library...");
            load_hba_library = false;
        }
    }
    CoreLogMessage(MESSAGE_TYPE_DEBUG, "OSSInitialize: fabricScanningEnable = %d\n", CoreGetFabricScanning());
    if (load_hba_library) reload_hba_library();

    CoreLogMessage(MESSAGE_TYPE_DEBUG, "Configuration Path (%s)...", g_configurationPath);
    CoreLogMessage(MESSAGE_TYPE_DEBUG, "EDif Configuration Path (%s)...", CoreGetEDiffConfigPath());

    read_host_facts();

    // Comes after the texts are filled and the HBA library is handled, so a not_root result still
    // leaves those in place, but no critical section has been created and g_parentPid has not been
    // set.
    if (!morix::seams::real_uid_is_root()) return OssStart::not_root;
    if (OSSInitCriticalSection() != 0) return OssStart::no_critical_section;
    g_parentPid = ::getpid();
    return OssStart::started;
}

extern "C" {

// Returns 0 when start-up succeeded. The other two outcomes print to stderr, leave the switch by
// break and end the process with status 1.
int OSSInitialize(int argc, char** argv) {
    return morix::at_c_boundary<morix::MinusOneOutcomes<int>>([&]() -> int {
        switch (morix::oss_start(argc, argv)) {
        case morix::OssStart::started: return 0;
        case morix::OssStart::not_root: std::fputs("Error: You must be root to use this program.\n", stderr); break;
        case morix::OssStart::no_critical_section:
            std::fputs("*** UNABLE TO INITIALIZE...TERMINATING...\n\n", stderr);
            break;
        }
        std::exit(1);
    });
}

int OSSUninitialize(void) {
    OSSDeleteCriticalSection();
    HBA_FreeLibrary();
    std::fflush(stdout);
    return 0;
}

// The caller gets the global buffer itself, not a copy: it must not free it, and the next
// oss_start rewrites it.
const char* OSSGetConfigPath(void) { return g_configurationPath; }

const char* OSSGetHostName(void) { return g_hostSystemName; }

// Copies into the caller's record, cutting each text to its field's size. Before start-up the
// texts are empty and the result is still 0.
int OSSGetHostInformation(struct HostInformation* record) {
    if (record == nullptr) return -1;
    set_text(record->HostName, g_hostSystemName);
    set_text(record->OSType, g_hostSystemType);
    set_text(record->OSVersion, g_hostSystemVersion);
    set_text(record->AgentVersion, g_agentVersion);
    return 0;
}

// Cuts the path to fit: a size of 5 gives "/var". With size 0 the buffer is left untouched, and
// the result is still 0.
int GetAppDataPath(char* buffer, uint32_t size) {
    if (buffer == nullptr) return -1;
    if (size > 0) std::snprintf(buffer, size, "%s", "/var/log");
    return 0;
}

// The first release file that opens decides the result; later ones are not tried, even if it turns
// out empty. Returning without a match leaves g_hostSystemType as it was.
void GetLinuxDistributionType(void) {
    morix::at_c_boundary<morix::NoStatusOutcomes>([&] {
        for (const char* name : kReleaseFiles) {
            const std::string path = morix::seams::release_file(name);
            FilePtr file(std::fopen(path.c_str(), "r"));
            if (!file) continue;
            std::array<char, kReleaseLineSize> line{};
            if (!read_line(file.get(), line)) return;
            // Tests the listed name, not the path from release_file, so the choice holds when the
            // two differ. An os-release file whose first line has no '=' is treated like the
            // others, by its first line.
            if (std::strcmp(name, kOsRelease) == 0 && std::strchr(line.data(), '=') != nullptr) {
                // The first line has already been read, so it must be examined before the next
                // read.
                do {
                    if (std::strstr(line.data(), "PRETTY_NAME") != nullptr) {
                        type_from_pretty_name(line.data());
                        return;
                    }
                } while (read_line(file.get(), line));
                return;
            }
            set_text(g_hostSystemType, std::string(kTypePrefix) + std::string(up_to_stop(line.data())));
            return;
        }
    });
}

// Quiet mode drops every message, errors included. Otherwise errors go to stderr and all other
// types to stdout.
int OSSLogMessage(int type, const char* text) {
    if (g_bOperateInQuietMode != 0) return 0;
    const char* label = "Unknown";
    switch (type) {
    case MESSAGE_TYPE_INFO: label = "Info"; break;
    case MESSAGE_TYPE_WARNING: label = "Warning"; break;
    case MESSAGE_TYPE_ERROR: label = "Error"; break;
    case MESSAGE_TYPE_DEBUG: label = "Debug"; break;
    default: break;
    }
    std::fprintf(type == MESSAGE_TYPE_ERROR ? stderr : stdout, "%s: %s\n", label, text == nullptr ? "" : text);
    return 0;
}

int OSSInitCriticalSection(void) {
    // One critical section per process: replacing it would strand a holder.
    if (g_ossCriticalSection != nullptr) return 0;
    auto* mutex = static_cast<pthread_mutex_t*>(CoreZMalloc(sizeof(pthread_mutex_t)));
    if (mutex == nullptr || pthread_mutex_init(mutex, nullptr) != 0) {
        CoreFree(mutex);
        CoreLogMessage(MESSAGE_TYPE_ERROR, "OSSInitCriticalSection: Unable to allocate memory for mutex");
        return -1;
    }
    // Published only after pthread_mutex_init succeeded, so the pointer never leads to an
    // uninitialised mutex.
    g_ossCriticalSection = mutex;
    return 0;
}

// Deleting when none exists counts as success. On failure the pointer is kept, so the holder can
// still leave and the delete can be tried again.
int OSSDeleteCriticalSection(void) {
    if (g_ossCriticalSection == nullptr) return 0;
    const int rc = pthread_mutex_destroy(g_ossCriticalSection);
    if (rc != 0) {
        if (rc == EBUSY) CoreLogMessage(MESSAGE_TYPE_ERROR, "OSSDeleteCriticalSection: The mutex is currently locked!");
        return -1;
    }
    CoreFree(g_ossCriticalSection);
    g_ossCriticalSection = nullptr;
    return 0;
}

// The mutex is made with default attributes and is not recursive: a thread that holds it must
// leave before entering again.
int OSSEnterCriticalSection(void) {
    const int rc = g_ossCriticalSection == nullptr ? EINVAL : pthread_mutex_lock(g_ossCriticalSection);
    if (rc == 0) return 0;
    if (rc == EINVAL)
        CoreLogMessage(MESSAGE_TYPE_ERROR, "OSSEnterCriticalSection: The mutex has not been properly initialized!");
    else if (rc == EDEADLK)
        CoreLogMessage(MESSAGE_TYPE_ERROR, "OSSEnterCriticalSection: The mutex is already locked by the caller!");
    return -1;
}

// Must be called by the thread that entered.
int OSSLeaveCriticalSection(void) {
    const int rc = g_ossCriticalSection == nullptr ? EINVAL : pthread_mutex_unlock(g_ossCriticalSection);
    if (rc == 0) return 0;
    if (rc == EINVAL)
        CoreLogMessage(MESSAGE_TYPE_ERROR, "OSSLeaveCriticalSection: The mutex has not been properly initialized!");
    else if (rc == EPERM)
        CoreLogMessage(MESSAGE_TYPE_ERROR, "OSSLeaveCriticalSection: The caller does not own the mutex!");
    return -1;
}

void OSSInitCorePollingLoop(void) {}

// Sets the flag and resets the sleeper, undoing an earlier stop so that polling can start again,
// then wakes the threads waiting on g_mainWaitCondition.
int OSSPreCorePollingLoop(void) {
    std::atomic_ref(g_bContinuePolling).store(1);
    return morix::at_c_boundary<morix::MinusOneOutcomes<int>>([&]() -> int {
        polling_sleeper().reset();
        const SDMDeviceList* devices = GetDeviceList();
        if (devices == nullptr || devices->Head == nullptr) {
            // An empty scan is reported; the process is not ended over it.
            CoreLogMessage(MESSAGE_TYPE_ERROR, "**NO** compatible HBAs found during scan - Terminating...");
        }
        CoreLogMessage(MESSAGE_TYPE_DEBUG, "Releasing hold on RPC thread...");
        pthread_cond_broadcast(&g_mainWaitCondition);
        CoreLogMessage(MESSAGE_TYPE_DEBUG, "Returning from OSSPreCorePollingLoop...");
        return 0;
    });
}

int32_t OSSContinueCorePollingLoop(void) { return std::atomic_ref(g_bContinuePolling).load(); }

int OSSStopCorePollingLoop(void) {
    // Cleared before the sleeper is stopped, so a loop woken from its pause already reads 0.
    std::atomic_ref(g_bContinuePolling).store(0);
    return morix::at_c_boundary<morix::MinusOneOutcomes<int>>([&]() -> int {
        polling_sleeper().stop();
        return 0;
    });
}

// Waits on the shared sleeper, so OSSStopCorePollingLoop can cut it short; OSSSleep does not use
// that sleeper.
int OSSPollingLoopSleep(uint32_t seconds) {
    return morix::at_c_boundary<morix::MinusOneOutcomes<int>>(
        [&]() -> int { return polling_sleeper().sleep_for(std::chrono::seconds(seconds)) ? 0 : -1; });
}

int OSSInnerCorePollingLoop(void) { return 0; }
int OSSOuterCorePollingLoop(void) { return 0; }
int OSSPostCorePollingLoop(void) { return 0; }

// Blocks these signals for the calling thread, adding to its present mask. Threads it creates
// afterwards inherit the mask, so the call belongs before they are started.
int OSSPreInitializeDevices(void) {
    sigset_t blocked;
    sigemptyset(&blocked);
    for (int signal_number : {SIGINT, SIGHUP, SIGTERM, SIGPIPE}) sigaddset(&blocked, signal_number);
    // pthread_sigmask returns the error number itself and does not set errno.
    const int rc = pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
    if (rc == 0) return 0;
    if (rc == EFAULT)
        CoreLogMessage(MESSAGE_TYPE_ERROR, "pthread_sigmask failed (%d) (mask points to invalid address)", rc);
    else if (rc == EINVAL)
        CoreLogMessage(MESSAGE_TYPE_ERROR, "pthread_sigmask failed (%d) (invalid arguments)", rc);
    else
        CoreLogMessage(MESSAGE_TYPE_ERROR, "pthread_sigmask failed (%d) (unknown error)", rc);
    return -1;
}

int OSSPostInitializeDevices(void) { return 0; }

int OSSUpdateCoreDevices(void) {
    OSSCleanupTopo();
    if (CoreGetFabricScanning() != 0) OSSUpdateCoreFabricDevices();
    return 0;
}

// Tries the adapters in index order and compares the eight bytes of wwpn with port 0 of each. An
// adapter that cannot be named or opened is skipped, and *index is written only on a match.
int SDGetHBAAPIIndexUsingSDMIndex(uint32_t /*instance*/, uint32_t* index, const uint8_t* wwpn, int /*flag*/) {
    if (index == nullptr || wwpn == nullptr) return -1;
    CoreLogMessage(MESSAGE_TYPE_DEBUG, "SDGetHBAAPIIndexUsingSDMIndex: WWPN %02x%02x%02x%02x%02x%02x%02x%02x", wwpn[0],
                   wwpn[1], wwpn[2], wwpn[3], wwpn[4], wwpn[5], wwpn[6], wwpn[7]);
    const HBA_UINT32 count = HBA_GetNumberOfAdapters();
    for (HBA_UINT32 i = 0; i < count; ++i) {
        // HBA_GetAdapterName is given no buffer size, so the array must hold the longest name the
        // library can write.
        char name[256] = {};
        if (HBA_GetAdapterName(i, name) != HBA_STATUS_OK) {
            CoreLogMessage(MESSAGE_TYPE_DEBUG, "Unable to get the adapter name from the specified adapter number:  %d.",
                           static_cast<int>(i));
            continue;
        }
        CoreLogMessage(MESSAGE_TYPE_DEBUG, "Processing %s\r", name);
        const HBA_HANDLE handle = HBA_OpenAdapter(name);
        if (handle == HBA_HANDLE_INVALID) {
            CoreLogMessage(MESSAGE_TYPE_ERROR, "Unable to open the specified adapter:  %s, number:  %d.", name,
                           static_cast<int>(i));
            continue;
        }
        HBA_PORTATTRIBUTES attributes{};
        // The names are compared only if the attributes were read, so a failed query cannot match
        // through the zeroed structure.
        const bool match = HBA_GetAdapterPortAttributes(handle, 0, &attributes) == HBA_STATUS_OK &&
                           std::memcmp(attributes.PortWWN.wwn, wwpn, 8) == 0;
        // Closed before the result is tested, so the handle is released on both paths.
        HBA_CloseAdapter(handle);
        if (match) {
            *index = i;
            return 0;
        }
    }
    CoreLogMessage(MESSAGE_TYPE_ERROR, "SDGetHBAAPIIndexUsingSDMIndex: Could not find a match using the wwpn passed.");
    return -1;
}

int OSSSleep(uint32_t seconds) {
    return morix::at_c_boundary<morix::MinusOneOutcomes<int>>([&]() -> int {
        brenik::timeseam::sleep_for(std::chrono::seconds(seconds));
        return 0;
    });
}

int OSSGenerateHostNotificationAlarm(uint32_t, uint32_t, uint32_t, int64_t) { return 0; }

int OSSRebootHost(void) { return -1; }

}  // extern "C"
