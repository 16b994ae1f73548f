// The host seams of libmorix: host facts, the root check, the command
// runner and the agent preference file's open. Production code asks the host; tests replace each seam.
#pragma once

#include <cstdio>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morix::seams {

// uname's four fields.
struct HostFacts {
    std::string sysname;
    std::string nodename;
    std::string release;
    std::string machine;
};

using HostFactsSource = std::function<std::optional<HostFacts>()>;

// The host's facts; nullopt when the system name cannot be read.
std::optional<HostFacts> host_facts();
// Replaces the source of host facts; an empty function restores uname.
void set_host_facts_source(HostFactsSource source);

// Maps a release file of the host ("/etc/os-release", ...) onto the folder
// that holds the release files: the path helper's mapping unless a test
// named another root.
std::string release_file(std::string_view absolute_path);
// Names the folder that stands for "/" for release files; empty restores
// the path helper's mapping.
void set_release_root(std::string root);

// True when the real user id is 0.
bool real_uid_is_root();
// Replaces the root check; an empty function restores getuid() == 0.
void set_root_check(std::function<bool()> check);

// How a command's output is treated.
enum class Output { inherit, discard };

// Runs argv[0] (an absolute path, or a name looked up in PATH) with the
// argument vector, never through a shell, and waits. Returns the exit
// status, 128 + the signal when killed, or -1 when the command cannot be
// started (not executable, not found, empty vector).
int run_command(const std::vector<std::string>& argv, Output output = Output::inherit);

using Runner = std::function<int(const std::vector<std::string>& argv, Output output)>;
// Replaces the runner; an empty function restores the real one.
void set_runner(Runner runner);

// ---- NIC driver devices ----

// The character device of one NIC driver, open for reading and writing;
// closed when it goes.
class DriverDevice {
public:
    virtual ~DriverDevice() = default;
    // One request on the device with the 40-byte interface request: 0, or
    // -1 with errno set.
    virtual int request(unsigned long code, void* interface_request) = 0;
};

using DriverOpener = std::function<std::unique_ptr<DriverDevice>(const std::string& path)>;
// Opens the device at `path` (O_RDWR | O_CLOEXEC unless a test installed an
// opener); null when it does not open.
std::unique_ptr<DriverDevice> open_driver_device(const std::string& path);
// Replaces the opener; an empty function restores the real devices.
void set_driver_opener(DriverOpener opener);

using PreferenceOpener = std::function<FILE*(const char* path)>;
// Opens the agent preference file for reading; without an opener (the
// system's own case) there is no such file and every open gives null.
FILE* open_preference_file(const char* path);
// Installs an opener; an empty function removes it.
void set_preference_opener(PreferenceOpener opener);

// Test builds: the n-th CoreZMalloc from now on (n >= 1) fails once and
// returns null, whichever thread makes it; 0 cancels a failure still to
// come. Other builds never consult it.
void fail_nth_allocation(unsigned n);
// Counts one allocation: true for the one to fail.
bool allocation_refused();

// ---- ICMP echo ----

// One target of a ping session and its answer to the last send: a latency
// below 0 when no reply came (and the sequence, TTL and payload of none).
struct PingTarget {
    std::string host;
    std::string address;
    double latency_ms = -1.0;
    unsigned sequence = 0;
    int ttl = -1;
    std::size_t data_len = 0;
};

// The ICMP ping library's object, option, host, send and iterator calls:
// options answer 0 when taken, host adds and sends a negative number when
// they fail; a send waits for the replies up to the library's time-out.
class PingSession {
public:
    virtual ~PingSession() = default;
    virtual int set_ttl(int ttl) = 0;
    virtual int set_family(int family) = 0;  // AF_INET or AF_INET6
    virtual int set_device(const char* device) = 0;
    virtual int add_host(const char* host) = 0;
    virtual int send() = 0;
    virtual std::vector<PingTarget> targets() = 0;
    virtual std::string error() = 0;
};

using PingFactory = std::function<std::unique_ptr<PingSession>()>;
// A new session (liboping's unless a test installed a factory); null when
// none can be made.
std::unique_ptr<PingSession> make_ping_session();
// Replaces the factory; an empty function restores liboping.
void set_ping_factory(PingFactory factory);

}  // namespace morix::seams
