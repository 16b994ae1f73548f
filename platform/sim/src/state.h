// The persisted part of the simulated host: link states that a process (or
// the bksim tool) changed, kept under <root>/var/lib/bksim so that the next
// process sees them until a reset.
#pragma once

#include "host.h"
#include "images.h"

#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <sys/types.h>
#include <vector>

namespace bksim {

// What a test or the tool set on one port; what is unset keeps the
// described state.
struct SavedPort {
    std::optional<bool> link_up;
    // Record words set_port_state gave (its port state also sets link_up).
    PortStateChange words;
    // The last change asked for no event: other processes apply it quietly.
    bool quiet = false;
};
// By WWPN; ports not listed keep their described state.
using SavedPorts = std::map<Wwn, SavedPort>;

// Record 19's port states a test may set: online, offline, link down.
inline constexpr std::uint16_t kMaxPortState = 2;
// The words of a PortStateChange, by the names the state file gives them,
// with the largest value each may hold.
struct PortStateWord {
    const char* name;
    std::optional<std::uint16_t> PortStateChange::*field;
    std::uint16_t max;
};
inline constexpr PortStateWord kPortStateWords[] = {
    {"port_state", &PortStateChange::port_state, kMaxPortState},
    {"link_state1", &PortStateChange::link_state1, 0xFFFF},
    {"link_state2", &PortStateChange::link_state2, 0xFFFF},
    {"link_state3", &PortStateChange::link_state3, 0xFFFF},
};

// The bytes of a file of the state folder as they stand now (no value when
// it is missing, is no regular file or cannot be read). The simulator reads
// its state files at every request, since another process may have changed
// them; the bytes come from the file again only when the path names another
// file than the one read last, or that file's size, modification or change
// time moved. The file read last is held open, so that its inode number
// cannot come to name another file meanwhile: every writer replaces a state
// file through a rename, which gives the path a new inode.
std::shared_ptr<const std::string> read_state_file(const std::string& path);

// The values parsed from the last texts of state files, by a key naming the
// file (and whatever else the parse depends on): parsed again only when the
// text changed. The parse must be a function of the text and the key alone.
template <typename Value>
class ParsedTexts {
public:
    template <typename Parse>
    std::shared_ptr<const Value> parse(const std::string& key, const std::shared_ptr<const std::string>& text,
                                       Parse parse_text) {
        std::lock_guard lock(mutex_);
        const auto it = parsed_.find(key);
        if (it != parsed_.end() && (it->second.text == text || *it->second.text == *text)) {
            it->second.text = text;
            return it->second.value;
        }
        auto value = std::make_shared<const Value>(parse_text(*text));
        // A test may switch roots within one process: the table is emptied
        // when it grows past a few roots' files.
        if (it == parsed_.end() && parsed_.size() >= kMostTexts) parsed_.clear();
        parsed_[key] = {text, value};
        return value;
    }

private:
    static constexpr std::size_t kMostTexts = 64;
    struct Parsed {
        std::shared_ptr<const std::string> text;
        std::shared_ptr<const Value> value;
    };
    std::mutex mutex_;
    std::map<std::string, Parsed, std::less<>> parsed_;
};

class StateStore {
public:
    // Reads the states saved for the description with this fingerprint
    // (states saved for another description do not apply) and remembers
    // which version of the file it read.
    SavedPorts load(std::uint64_t fingerprint);
    // True when the file changed (another process wrote or reset it) since
    // this process last read or wrote it.
    bool changed_on_disk() const;
    // Applies `change` to one port's saved state, merging with what other
    // processes saved, and returns every port's; throws std::runtime_error
    // when the state cannot be written.
    SavedPorts save_port(std::uint64_t fingerprint, const Wwn& wwpn, const std::function<void(SavedPort&)>& change);
    // Forgets every saved state.
    void reset();

private:
    struct Identity {
        bool exists = false;
        dev_t dev = 0;
        ino_t ino = 0;
        std::int64_t mtime_ns = 0;
        off_t size = 0;
        bool operator==(const Identity&) const = default;
    };
    static Identity identity_of(const std::string& path);

    Identity seen_;
};

std::string state_file_path();
// The state folder under the root the environment names now.
const std::string& current_state_dir();
// A file of the state folder named after a description's fingerprint
// (prefix, 16 hex digits, suffix), made again only when the folder or the
// fingerprint changes. One per thread: a thread_local at each place of use.
class DescribedPath {
public:
    DescribedPath(std::string prefix, std::string suffix) : prefix_(std::move(prefix)), suffix_(std::move(suffix)) {}
    const std::string& of(std::uint64_t fingerprint);

private:
    std::string prefix_, suffix_;
    std::string dir_;
    std::uint64_t fingerprint_ = 0;
    std::string path_;
};
// Makes the state folder and checks that this process may write in it;
// throws std::runtime_error naming the folder and the system error.
void check_state_dir();
// Runs `f` holding the state folder's writer lock (creating the folder);
// throws std::runtime_error when the lock cannot be taken.
void with_state_lock(const std::function<void()>& f);
std::uint64_t fingerprint(std::string_view text);
// A fingerprint as 16 lowercase hex digits, as the state files name it.
std::string hex64(std::uint64_t v);
// Bytes as lowercase hexadecimal digit pairs, and back (a text that is not
// such pairs gives no bytes).
std::string hex_bytes(std::span<const std::uint8_t> bytes);
std::vector<std::uint8_t> bytes_of_hex(const std::string& text);
// Replaces the file at `path` through a temporary beside it (`path` +
// ".tmp") that `write` fills and a rename, so that no process ever opens
// half of it (the caller holds the lock that makes the temporary name its
// own). Not flushed to disk: the simulated host's state need not outlive a
// power cut, and a process that stops at any point leaves the old file or
// the new one whole. False on failure (errno tells why), the temporary
// removed.
bool replace_unflushed(const std::string& path, const std::function<bool(int fd)>& write);
// Writes all of `bytes` at `offset` of the file, retrying short and
// interrupted writes; false on failure (errno tells why).
bool pwrite_all(int fd, std::span<const std::uint8_t> bytes, std::uint64_t offset);
// Reads `out` from `offset` of the file, stopping early at its end: the
// bytes read. Throws std::runtime_error naming `path` on a read error.
std::size_t pread_upto(int fd, std::span<std::uint8_t> out, std::uint64_t offset, const std::string& path);

}  // namespace bksim

namespace bksim {

// What the driver keeps per PCI function beyond the flash.
struct FunctionState {
    std::string running_fw;
    std::string running_boot;
    std::vector<std::uint8_t> nvram;  // callbacks 23 and 24
    std::vector<std::uint8_t> vpd;    // callbacks 25 and 26
};

// An FCoE engine's state: its running firmware version word (bits 16-23
// major, 8-15 minor, 0-7 sub-minor), whether it runs its golden image, the
// seam time (nanoseconds) from which the FC chip is logged in with it
// (INT64_MAX: never again), its parameter block and whether a reset
// emptied its logs.
struct EngineState {
    std::uint32_t version = 0;
    bool golden = false;
    std::int64_t login_at_ns = 0;
    std::vector<std::uint8_t> parameters;
    bool logs_emptied = false;
};
// The state an engine starts in, as described.
EngineState initial_engine_state(const EngineSpec& spec);

// What the driver keeps per adapter: the versions it last derived from
// flash, its functions' state (indexed like Adapter::functions) and its
// FCoE engine's.
struct AdapterState {
    FlashVersions flash;
    ConvergedVersions converged;
    std::vector<FunctionState> functions;
    std::optional<EngineState> engine;
};

// One adapter's persisted flash image and state, held under the adapter's
// lock file for the session's lifetime, so that every process sees each
// change whole. The first session creates both from the description.
// Throws std::runtime_error when the files cannot be used.
class AdapterSession {
public:
    AdapterSession(const Adapter& adapter, std::uint64_t fingerprint, std::size_t index);
    ~AdapterSession();
    AdapterSession(const AdapterSession&) = delete;
    AdapterSession& operator=(const AdapterSession&) = delete;

    // Bytes past the end of the flash read as 0xFF and are not written.
    // read_into fills exactly `out`.
    void read_into(std::uint64_t address, std::span<std::uint8_t> out) const;
    std::vector<std::uint8_t> read(std::uint64_t address, std::uint64_t length) const;
    void write(std::uint64_t address, std::span<const std::uint8_t> bytes);
    FlashReader reader() const;

    AdapterState& state() { return state_; }
    void save_state();
    // The image of the engine's last firmware update (empty before one).
    std::vector<std::uint8_t> engine_image() const;
    void save_engine_image(std::span<const std::uint8_t> image);
    // The engine memory written, as stored from `offset` of its file
    // (never written: zero bytes); forgotten whole by the clear.
    void read_engine_memory(std::uint64_t offset, std::span<std::uint8_t> out) const;
    void write_engine_memory(std::uint64_t offset, std::span<const std::uint8_t> bytes);
    void clear_engine_memory();

private:
    void create();

    const Adapter& adapter_;
    std::string flash_path_;
    std::string state_path_;
    std::string engine_image_path_;
    std::string engine_memory_path_;
    int lock_fd_ = -1;
    int flash_fd_ = -1;
    AdapterState state_;
};

// Appends one line (a JSON object) to a log file of the state folder, and
// reads the lines back; a line that does not parse is skipped.
void append_log(std::string_view name, const std::string& json_line);
std::vector<std::string> read_log(std::string_view name);
void clear_log(std::string_view name);

// Removes every adapter's flash image and state, the ports' diagnostic and NPIV
// state, the NIC functions' changes and the logs.
void reset_adapter_files();

}  // namespace bksim
