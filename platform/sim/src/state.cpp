/*
 * Keeps the simulator's state in a folder under the root that BRENIK_ROOT names, where several
 * processes can share it. Link and port states go through StateStore into one JSON file, which a
 * save rereads and rewrites under WriterLock. An AdapterSession holds its adapter's own lock for
 * its whole life, and under it the inverted flash image, the JSON state beside it and the engine
 * files. Files that are replaced whole are written to a temporary and renamed over the target, so
 * a reader without the lock finds the old content or the new.
 */
#include "state.h"

#include "bksim/control.h"
#include "brenik/files.h"
#include "brenik/paths.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <functional>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <nlohmann/json.hpp>
#include <set>
#include <stdexcept>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bksim {

// Fills from the last digit backwards and keeps the leading zeros, so 0x1f gives
// "000000000000001f". The fixed width and lower case matter: the result goes into file names and
// is compared as text with a saved "description".
std::string hex64(std::uint64_t v) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out(16, '0');
    for (int i = 15; i >= 0; --i, v >>= 4) out[static_cast<std::size_t>(i)] = kHex[v & 0xF];
    return out;
}

namespace {

using json = nlohmann::json;

constexpr const char* kStateFile = "links.json";
constexpr const char* kLockFile = ".lock";

// The state folders this process made, by path (a test may switch roots
// within one process): every callback of a large host would otherwise
// remake each folder of the path.
class MadeFolders {
public:
    bool contains(const std::string& dir) {
        const std::lock_guard lock(mutex_);
        return made_.contains(dir);
    }
    void add(const std::string& dir) {
        const std::lock_guard lock(mutex_);
        made_.insert(dir);
    }
    void forget(const std::string& dir) {
        const std::lock_guard lock(mutex_);
        made_.erase(dir);
    }

private:
    std::mutex mutex_;
    std::set<std::string> made_;
};

// One table for all threads, made on first use. It records only that the folder was made, not that
// it still exists; state_dir_gone corrects it after a failed use.
MadeFolders& made_folders() {
    static MadeFolders folders;
    return folders;
}

// The state folder's paths under the root BRENIK_ROOT names, worked out
// again only when its value changes (per thread, so that no lock is taken):
// every request of the simulator reaches a state file.
struct StatePaths {
    std::optional<std::string> root_value;  // BRENIK_ROOT as last seen (unset: none)
    std::string dir;
    std::string links;  // the link states' file
};

const StatePaths& state_paths() {
    thread_local StatePaths paths;
    const char* value = std::getenv("BRENIK_ROOT");
    // An empty dir marks a thread's first call, so an unset BRENIK_ROOT is resolved once and then
    // matches the empty root_value. With the variable set, the texts are compared, because the
    // environment may hold a new value at the same address.
    const bool same = value == nullptr ? !paths.root_value && !paths.dir.empty()
                                       : paths.root_value && *paths.root_value == value;
    if (!same) {
        paths.dir = brenik::paths::resolve("/var/lib/bksim");
        paths.links = paths.dir + "/" + kStateFile;
        paths.root_value = value == nullptr ? std::nullopt : std::optional<std::string>(value);
    }
    return paths;
}

// The reference is to this thread's cached path, which a later call rewrites if BRENIK_ROOT has
// changed. Callers that go on to use the folder more than once take a copy.
const std::string& ensure_state_dir() {
    const std::string& dir = current_state_dir();
    if (made_folders().contains(dir)) return dir;
    if (!brenik::paths::make_dirs(dir, true)) {
        // Only a non-folder already standing at `dir` leaves EEXIST.
        const int error = errno == EEXIST ? ENOTDIR : errno;
        throw std::runtime_error("cannot create " + dir + ": " + std::strerror(error));
    }
    made_folders().add(dir);
    return dir;
}

// After a failed use of the state folder: true when the folder was removed
// since this process made it (ENOENT), so that making it again is worth a
// second try.
bool state_dir_gone(const std::string& dir) {
    // Reads errno, so it must directly follow the failed call. For any other error it returns
    // false with errno untouched, which the callers then put in their message.
    if (errno != ENOENT) return false;
    made_folders().forget(dir);
    return true;
}

// Opens (creating) a file of the state folder; not valid on failure (errno
// tells why).
brenik::files::Fd open_state_file(const std::string& name) {
    const auto open = [&name](const std::string& dir) {
        // O_NOFOLLOW makes the open fail on a symbolic link at the name, and O_CLOEXEC keeps the
        // descriptor, and with it any lock taken on it, out of programs this process starts.
        return brenik::files::Fd(::open((dir + "/" + name).c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    };
    const std::string dir = ensure_state_dir();
    brenik::files::Fd fd = open(dir);
    // One second try only, and only after ENOENT: the folder is made again and the file opened in
    // it.
    if (!fd.valid() && state_dir_gone(dir)) fd = open(ensure_state_dir());
    return fd;
}

// Writers of the state file take this lock, so that two processes changing
// different ports do not lose one of the changes.
class WriterLock {
public:
    // Waits until the lock is free. It does not nest: flock belongs to the open file, and each
    // WriterLock opens the file anew, so a second one in the same thread would wait for the first
    // for ever.
    WriterLock() {
        fd_ = open_state_file(kLockFile);
        const std::string path = state_dir() + "/" + kLockFile;
        if (!fd_.valid() || !brenik::files::is_own_regular_file(fd_.get()))
            throw std::runtime_error("cannot open " + path);
        while (::flock(fd_.get(), LOCK_EX) != 0) {
            // A signal can end the wait early without the lock being taken, so EINTR goes round
            // again.
            if (errno != EINTR) throw std::runtime_error("cannot lock " + path + ": " + std::strerror(errno));
        }
    }
    ~WriterLock() { ::flock(fd_.get(), LOCK_UN); }
    WriterLock(const WriterLock&) = delete;
    WriterLock& operator=(const WriterLock&) = delete;

private:
    brenik::files::Fd fd_;
};

// Replaces a file of the state folder whole; the caller holds the lock that
// makes its temporary its own. Throws naming the file when it cannot.
void write_state_file(const std::string& path, std::span<const std::uint8_t> bytes) {
    // The temporary's name is fixed (path plus ".tmp"), so two writers of one path without a
    // common lock would write into the same temporary.
    if (!replace_unflushed(path, [&](int fd) { return brenik::files::write_all(fd, bytes); }))
        throw std::runtime_error("cannot write " + path + ": " + std::strerror(errno));
}

void write_state_file(const std::string& path, std::string_view text) {
    write_state_file(path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// Takes what is well formed and leaves the rest unset, so one bad entry does not cost the others.
// A word that is missing, negative, not an integer or above its maximum stays empty instead of
// being cut down to 16 bits.
SavedPort parse_port(const json& j) {
    SavedPort port;
    if (!j.is_object()) return port;
    for (const PortStateWord& w : kPortStateWords) {
        const auto it = j.find(w.name);
        if (it != j.end() && it->is_number_unsigned() && it->get<std::uint64_t>() <= w.max)
            port.words.*w.field = it->get<std::uint16_t>();
    }
    // value() would throw on a "quiet" that is not a boolean.
    const auto quiet = j.find("quiet");
    port.quiet = quiet != j.end() && quiet->is_boolean() && quiet->get<bool>();
    return port;
}

// The counterpart of parse_port: unset words and a false "quiet" are left out. A port with nothing
// to say gives an empty object, which render_states drops.
json render_port(const SavedPort& port) {
    json j = json::object();
    for (const PortStateWord& w : kPortStateWords)
        if (const auto& value = port.words.*w.field) j[w.name] = *value;
    if (port.quiet) j["quiet"] = true;
    return j;
}

// The saved states of this description; a file that does not parse, or was
// saved for another description, holds none.
SavedPorts parse_states(const std::string& text, std::uint64_t print) {
    SavedPorts out;
    const json doc = json::parse(text, nullptr, false);
    // The fingerprint must match before anything is taken, since the same WWPN may stand in
    // another description with other states.
    if (!doc.is_object() || doc.value("description", "") != hex64(print)) return out;
    if (const auto ports = doc.find("ports"); ports != doc.end() && ports->is_object()) {
        for (const auto& item : ports->items())
            if (const auto wwpn = parse_wwn(item.key())) out[*wwpn] = parse_port(item.value());
    }
    // Links come after the ports because the assignment above replaces a whole SavedPort and would
    // wipe a link_up already set. A port may stand in "links" alone; it then gets an entry here.
    // Any string other than "up" reads as down, and a value that is no string leaves the link
    // unset.
    if (const auto links = doc.find("links"); links != doc.end() && links->is_object()) {
        for (const auto& item : links->items()) {
            const auto wwpn = parse_wwn(item.key());
            if (wwpn && item.value().is_string()) out[*wwpn].link_up = item.value().get<std::string>() == "up";
        }
    }
    return out;
}

// A port whose link and words are all unset appears in neither object, so it is gone from the file
// after the next save.
std::string render_states(const SavedPorts& states, std::uint64_t print) {
    json links = json::object();
    json ports = json::object();
    for (const auto& [wwpn, port] : states) {
        if (port.link_up) links[format_wwn(wwpn)] = *port.link_up ? "up" : "down";
        if (json words = render_port(port); !words.empty()) ports[format_wwn(wwpn)] = std::move(words);
    }
    // The file has room for one description. Saving under a new fingerprint therefore drops the
    // states saved under the previous one.
    json doc = {{"description", hex64(print)}, {"links", links}, {"ports", ports}};
    return doc.dump(2) + "\n";
}

}  // namespace

// Returns a reference into the calling thread's cache, good until that thread asks again under
// another BRENIK_ROOT; state_dir returns a copy for callers that keep it.
const std::string& current_state_dir() { return state_paths().dir; }

std::string state_dir() { return current_state_dir(); }

// Builds the path again only when the fingerprint or the state folder differs from the last call.
// The reference is to a member, so a later call with another fingerprint overwrites what an
// earlier caller still holds.
const std::string& DescribedPath::of(std::uint64_t fingerprint) {
    const std::string& dir = current_state_dir();
    if (path_.empty() || fingerprint != fingerprint_ || dir != dir_) {
        dir_ = dir;
        fingerprint_ = fingerprint;
        path_ = dir + "/" + prefix_ + hex64(fingerprint) + suffix_;
    }
    return path_;
}

// f must not call anything here that takes the same lock, such as save_port, append_log or
// reset_adapter_files: it would wait for itself. If f throws, the lock is released on the way out.
void with_state_lock(const std::function<void()>& f) {
    WriterLock lock;
    f();
}

std::string state_file_path() { return state_paths().links; }

void check_state_dir() {
    // Judged as a write would be, with the effective ids: a read-only mount
    // refuses even root, which mode bits do not.
    const auto writable = [](const std::string& dir) {
        // Creating or renaming a file in a folder needs both write and search permission on it,
        // hence the two bits.
        return ::faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
    };
    std::string dir = ensure_state_dir();
    if (writable(dir)) return;
    // Covers a folder that was removed after made_folders recorded it, in which case
    // ensure_state_dir above returned without making it.
    if (state_dir_gone(dir)) {
        dir = ensure_state_dir();
        if (writable(dir)) return;
    }
    throw std::runtime_error("cannot write " + dir + ": " + std::strerror(errno));
}

namespace {

// A file read, by the identity it had when it was read, held open.
struct ReadFile {
    // Kept open so that the inode stays in use: a file that replaces this one cannot then be given
    // the same inode number and pass for it in same_as.
    brenik::files::Fd fd;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    timespec mtime{};
    timespec ctime{};
    std::shared_ptr<const std::string> text;

    // Size and times catch a file rewritten in place, device and inode one renamed over the path.
    // The change time also shows a rewrite after which the modification time was set back.
    bool same_as(const struct stat& st) const {
        return st.st_dev == dev && st.st_ino == ino && st.st_size == size && st.st_mtim.tv_sec == mtime.tv_sec &&
               st.st_mtim.tv_nsec == mtime.tv_nsec && st.st_ctim.tv_sec == ctime.tv_sec &&
               st.st_ctim.tv_nsec == ctime.tv_nsec;
    }
    void take(const struct stat& st) {
        dev = st.st_dev;
        ino = st.st_ino;
        size = st.st_size;
        mtime = st.st_mtim;
        ctime = st.st_ctim;
    }
};

// The files read last, by path. A test may switch roots within one process,
// so the table is emptied when it grows past a few roots' files.
class ReadFiles {
public:
    // Returns null when the path is missing, is not a regular file or cannot be read. The lock is
    // held during the read too, so threads asking for one new file read it once, and threads
    // asking for others wait.
    std::shared_ptr<const std::string> read(const std::string& path) {
        const std::lock_guard lock(mutex_);
        struct stat st {};
        // Not following a link at the end, as the read does not.
        if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
            files_.erase(path);
            return nullptr;
        }
        // The usual case costs one lstat: nothing is opened, and the caller gets the very string
        // handed out before.
        if (const auto it = files_.find(path); it != files_.end() && it->second.same_as(st)) return it->second.text;
        files_.erase(path);
        ReadFile file;
        file.fd.reset(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        struct stat before {};
        // The file is checked again through its descriptor, because the path may have been given
        // to another file between the lstat and the open.
        if (!file.fd.valid() || ::fstat(file.fd.get(), &before) != 0 || !S_ISREG(before.st_mode)) return nullptr;
        std::string text;
        if (!read_all(file.fd.get(), text)) return nullptr;
        auto shared = std::make_shared<const std::string>(std::move(text));
        // A file that changed while it was read is read again next time.
        struct stat after {};
        file.take(before);
        // The text is returned but not kept. Storing it under either identity could make a
        // half-changed text look current on later calls.
        if (::fstat(file.fd.get(), &after) != 0 || !file.same_as(after)) return shared;
        file.text = shared;
        // Clearing drops the table's hold on the texts and closes the descriptors; strings already
        // handed out live on through their shared_ptr.
        if (files_.size() >= kMostFiles) files_.clear();
        files_.emplace(path, std::move(file));
        return shared;
    }

private:
    // Each entry holds a descriptor, so this also limits how many the table keeps open. With 16
    // paths stored, a 17th empties the table and stands in it alone.
    static constexpr std::size_t kMostFiles = 16;

    static bool read_all(int fd, std::string& out) {
        char buf[65536];
        for (;;) {
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            if (n == 0) return true;
            out.append(buf, static_cast<std::size_t>(n));
        }
    }

    std::mutex mutex_;
    std::map<std::string, ReadFile, std::less<>> files_;
};

}  // namespace

// One table for the whole process. Whoever holds the returned text may keep it: a changed file
// gets a new string, and the old one is not altered.
std::shared_ptr<const std::string> read_state_file(const std::string& path) {
    static ReadFiles files;
    return files.read(path);
}

std::uint64_t fingerprint(std::string_view text) {
    std::uint64_t h = 0xcbf29ce484222325ULL;  // FNV-1a
    for (const char c : text) {
        // The cast keeps a byte above 0x7F from being sign-extended into the upper bits where char
        // is signed. Saved fingerprints are compared by value, so a change to this hash would
        // disown whatever was saved under the old one.
        h ^= static_cast<std::uint8_t>(c);
        h *= 0x100000001b3ULL;
    }
    return h;
}

// A missing file gives an Identity with exists left unset, so that a file appearing or vanishing
// counts as a change as well.
StateStore::Identity StateStore::identity_of(const std::string& path) {
    Identity id;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return id;
    id.exists = true;
    id.dev = st.st_dev;
    id.ino = st.st_ino;
    // Seconds and nanoseconds become one number: 2 s and 5 ns give 2000000005.
    id.mtime_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    id.size = st.st_size;
    return id;
}

// Takes no lock, as the file is replaced by rename and so is read whole. A missing file gives no
// states, the same as one saved for another description.
SavedPorts StateStore::load(std::uint64_t print) {
    const std::string& path = state_paths().links;
    // Identity first: a change that lands between the two is seen next time.
    seen_ = identity_of(path);
    const auto text = brenik::files::read_file(path);
    return text ? parse_states(*text, print) : SavedPorts{};
}

// Compares with the file as this store last loaded, saved or reset it. It reads no content, so it
// also answers true for a change that concerns only another description.
bool StateStore::changed_on_disk() const { return !(identity_of(state_paths().links) == seen_); }

// Reads the file again under the lock, so changes other processes made to other ports survive. A
// port with no saved state starts as a default SavedPort. The change function runs with the lock
// held and must not take it again.
SavedPorts StateStore::save_port(std::uint64_t print, const Wwn& wwpn, const std::function<void(SavedPort&)>& change) {
    WriterLock lock;
    const std::string path = state_file_path();
    const auto text = brenik::files::read_file(path);
    SavedPorts states = text ? parse_states(*text, print) : SavedPorts{};
    change(states[wwpn]);
    write_state_file(path, render_states(states, print));
    // Taken before the lock is released, so this store's own write is not reported by
    // changed_on_disk. Neither are changes by others that were merged in above; the caller learns
    // of those only from the returned map.
    seen_ = identity_of(path);
    return states;
}

// A file that is already gone counts as success. Recording the absence keeps changed_on_disk from
// reporting this removal to its own store.
void StateStore::reset() {
    WriterLock lock;
    const std::string path = state_file_path();
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        throw std::runtime_error("cannot remove " + path + ": " + std::strerror(errno));
    seen_ = identity_of(path);
}

}  // namespace bksim

// ---- Adapters: flash image and driver state ----

namespace bksim {
namespace {

// For example, fingerprint 0x1f and index 2 give "000000000000001f-2". An adapter's lock and data
// files share this key, so one lock covers them all.
std::string adapter_key(std::uint64_t print, std::size_t index) { return hex64(print) + "-" + std::to_string(index); }

}  // namespace

std::string hex_bytes(std::span<const std::uint8_t> bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const std::uint8_t b : bytes) {
        out.push_back(kHex[b >> 4]);
        out.push_back(kHex[b & 0xF]);
    }
    return out;
}

// Undoes hex_bytes: "0aff" gives 0x0a and 0xff. One character that is not a lower-case hex digit
// in any pair makes the whole result empty, and a last unpaired character is not looked at.
std::vector<std::uint8_t> bytes_of_hex(const std::string& text) {
    std::vector<std::uint8_t> out;
    const auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
        const int hi = digit(text[i]), lo = digit(text[i + 1]);
        if (hi < 0 || lo < 0) return {};
        out.push_back(static_cast<std::uint8_t>(hi << 4 | lo));
    }
    return out;
}

namespace {

template <std::size_t N>
json array_json(const std::array<std::uint8_t, N>& a) {
    return json(std::vector<int>(a.begin(), a.end()));
}

template <std::size_t N>
void array_from(const json& j, std::array<std::uint8_t, N>& a) {
    // Elements that are absent or not unsigned numbers leave the target's byte as it was, and
    // those beyond N are ignored.
    if (!j.is_array()) return;
    for (std::size_t i = 0; i < N && i < j.size(); ++i)
        if (j[i].is_number_unsigned()) a[i] = static_cast<std::uint8_t>(j[i].get<unsigned>());
}

json engine_json(const std::optional<EngineState>& e) {
    // No engine is stored as null, which engine_from turns back into an empty optional, as it does
    // for a missing key.
    if (!e) return nullptr;
    return {{"version", e->version},
            {"golden", e->golden},
            {"login_at_ns", e->login_at_ns},
            {"parameters", hex_bytes(e->parameters)},
            {"logs_emptied", e->logs_emptied}};
}

std::optional<EngineState> engine_from(const json& j) {
    if (!j.is_object()) return std::nullopt;
    EngineState e;
    e.version = j.value("version", 0u);
    e.golden = j.value("golden", false);
    e.login_at_ns = j.value("login_at_ns", std::int64_t{0});
    e.parameters = bytes_of_hex(j.value("parameters", ""));
    e.logs_emptied = j.value("logs_emptied", false);
    return e;
}

// The key names must stay in step with state_from. A key renamed on one side only is not an error
// there: the reader silently takes its default.
json state_json(const AdapterState& s) {
    json functions = json::array();
    for (const FunctionState& f : s.functions)
        functions.push_back({{"running_fw", f.running_fw},
                             {"running_boot", f.running_boot},
                             {"nvram", hex_bytes(f.nvram)},
                             {"vpd", hex_bytes(f.vpd)}});
    return {{"flash_valid", s.flash.valid},           {"flash_fw", array_json(s.flash.fw)},
            {"flash_bios", array_json(s.flash.bios)}, {"flash_fcode", array_json(s.flash.fcode)},
            {"flash_efi", array_json(s.flash.efi)},   {"cna_mpi", array_json(s.converged.mpi)},
            {"cna_edc", array_json(s.converged.edc)}, {"functions", functions},
            {"engine", engine_json(s.engine)}};
}

std::optional<AdapterState> state_from(const std::string& text, std::size_t functions) {
    // Parsing without exceptions turns bad text into a value that is no object, which the next
    // check rejects. That check also asks contains first, because operator[] on a const object
    // must not be given a missing key.
    const json j = json::parse(text, nullptr, false);
    // The count must equal the adapter's, since functions are stored by position and without a
    // number of their own.
    if (!j.is_object() || !j.contains("functions") || !j["functions"].is_array() || j["functions"].size() != functions)
        return std::nullopt;
    AdapterState s;
    s.flash.valid = j.value("flash_valid", 0u);
    array_from(j.value("flash_fw", json()), s.flash.fw);
    array_from(j.value("flash_bios", json()), s.flash.bios);
    array_from(j.value("flash_fcode", json()), s.flash.fcode);
    array_from(j.value("flash_efi", json()), s.flash.efi);
    array_from(j.value("cna_mpi", json()), s.converged.mpi);
    array_from(j.value("cna_edc", json()), s.converged.edc);
    s.engine = engine_from(j.value("engine", json()));
    for (const json& f : j["functions"]) {
        if (!f.is_object()) return std::nullopt;
        FunctionState fs;
        fs.running_fw = f.value("running_fw", "");
        fs.running_boot = f.value("running_boot", "");
        fs.nvram = bytes_of_hex(f.value("nvram", ""));
        fs.vpd = bytes_of_hex(f.value("vpd", ""));
        s.functions.push_back(std::move(fs));
    }
    return s;
}

// Reads errno for its message, so call it right after the operation that failed.
[[noreturn]] void fail_io(const std::string& what, const std::string& path) {
    throw std::runtime_error(what + " " + path + ": " + std::strerror(errno));
}

// The image file holds every flash byte inverted, so that a hole of the
// sparse file, which reads 0x00, is erased flash (0xFF): only what was ever
// written takes disk space.
void invert(std::span<std::uint8_t> bytes) {
    // Inverting twice gives the bytes back (0xA5 to 0x5A to 0xA5), so reading and writing use the
    // same function.
    for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(~b);
}

// Granularity of the holes left in a new image.
constexpr std::uint64_t kImageBlock = 4096;

}  // namespace

// Goes on after a short write until everything is out. A write of 0 bytes counts as failure, since
// repeating it could loop for ever.
bool pwrite_all(int fd, std::span<const std::uint8_t> bytes, std::uint64_t offset) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t put = ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        done += static_cast<std::size_t>(put);
    }
    return true;
}

// Returns how many bytes were read, which is less than asked only when the file ends first. The
// rest of out is left alone, and the caller decides what it should hold.
std::size_t pread_upto(int fd, std::span<std::uint8_t> out, std::uint64_t offset, const std::string& path) {
    std::size_t done = 0;
    while (done < out.size()) {
        const ssize_t got = ::pread(fd, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) fail_io("cannot read", path);
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

namespace {

// Sizes a new image file to the flash and writes only the blocks that hold
// something other than erased bytes, leaving holes elsewhere.
bool write_blocks(int fd, const FlashImage& image) {
    // The file is new and empty, so setting its length makes all of it a hole, which reads as
    // erased flash before any block is written.
    if (::ftruncate(fd, static_cast<off_t>(image.size())) != 0) return false;
    for (const FlashImage::Span& span : image.written_blocks(kImageBlock)) {
        std::vector<std::uint8_t> bytes = image.read(span.start, span.length);
        for (std::uint64_t at = 0; at < bytes.size(); at += kImageBlock) {
            // The last block of a span may be short: 10000 bytes give blocks of 4096, 4096 and
            // 1808.
            const auto block = std::span(bytes).subspan(at, std::min<std::uint64_t>(kImageBlock, bytes.size() - at));
            // Such a block would be stored as zeros, which the hole already yields.
            if (std::all_of(block.begin(), block.end(), [](std::uint8_t b) { return b == 0xFF; })) continue;
            // Inverts in the local copy from image.read, so the image itself, still in use by the
            // caller, keeps its bytes.
            invert(block);
            if (!pwrite_all(fd, block, span.start + at)) return false;
        }
    }
    return true;
}

// Writes a new image whole (the caller holds the adapter's lock).
void write_image_file(const std::string& path, const FlashImage& image) {
    if (!replace_unflushed(path, [&](int fd) { return write_blocks(fd, image); })) fail_io("cannot write", path);
}

}  // namespace

// The caller needs a lock that covers the path, because the temporary's name is not unique. On
// false the old file stands as it was and errno holds the cause.
bool replace_unflushed(const std::string& path, const std::function<bool(int fd)>& write) {
    const std::string tmp = path + ".tmp";
    // O_TRUNC clears what an interrupted earlier write may have left in the temporary.
    brenik::files::Fd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    const bool ok = fd.valid() && brenik::files::is_own_regular_file(fd.get()) && write(fd.get());
    fd.reset();
    if (ok && ::rename(tmp.c_str(), path.c_str()) == 0) return true;
    // Saved because the unlink may set errno, and the callers build their message from it.
    const int error = errno;
    ::unlink(tmp.c_str());
    errno = error;
    return false;
}

// Blocks until the adapter's lock is free. Like WriterLock it does not nest: a second session for
// the same adapter in one thread would wait for the first for ever.
AdapterSession::AdapterSession(const Adapter& adapter, std::uint64_t print, std::size_t index) : adapter_(adapter) {
    const std::string dir = ensure_state_dir();
    const std::string key = adapter_key(print, index);
    flash_path_ = dir + "/flash-" + key + ".inverted";
    state_path_ = dir + "/adapter-" + key + ".json";
    engine_image_path_ = dir + "/adapter-" + key + ".engine-image";
    engine_memory_path_ = dir + "/adapter-" + key + ".engine-memory";
    const std::string lock_path = dir + "/lock-" + key;
    lock_fd_ = open_state_file("lock-" + key).release();
    if (lock_fd_ < 0) fail_io("cannot open", lock_path);
    while (::flock(lock_fd_, LOCK_EX) != 0) {
        if (errno != EINTR) {
            ::close(lock_fd_);
            fail_io("cannot lock", lock_path);
        }
    }
    try {
        // Opened without O_CREAT, so that ENOENT tells first use apart from other failures and
        // leads to create.
        flash_fd_ = ::open(flash_path_.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
        if (flash_fd_ < 0 && errno == ENOENT) {
            create();
            flash_fd_ = ::open(flash_path_.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
        }
        if (flash_fd_ < 0 || !brenik::files::is_own_regular_file(flash_fd_)) fail_io("cannot open", flash_path_);
        // Read under the adapter's lock; parsed again only when it changed.
        static ParsedTexts<std::optional<AdapterState>> parsed;
        const std::size_t functions = adapter_.functions.size();
        const auto text = read_state_file(state_path_);
        const auto loaded =
            text ? parsed.parse(state_path_ + "#" + std::to_string(functions), text,
                                [functions](const std::string& t) { return state_from(t, functions); })
                 : nullptr;
        // Not made anew: the state is written before the image, so with an image present its state
        // should be there, and rebuilding would discard what flash writes had changed.
        if (!loaded || !*loaded) throw std::runtime_error("adapter state " + state_path_ + " is missing or damaged");
        state_ = **loaded;
    } catch (...) {
        // A constructor that throws gets no destructor call, so the descriptors and the lock are
        // given back here.
        if (flash_fd_ >= 0) ::close(flash_fd_);
        ::flock(lock_fd_, LOCK_UN);
        ::close(lock_fd_);
        throw;
    }
}

// Does not save: changes to the state that save_state has not written are lost here.
AdapterSession::~AdapterSession() {
    if (flash_fd_ >= 0) ::close(flash_fd_);
    ::flock(lock_fd_, LOCK_UN);
    ::close(lock_fd_);
}

// The image and the state the driver derives from it; the state is written
// first, so that an image never exists without its state.
void AdapterSession::create() {
    const FlashImage image = build_flash_image(adapter_);
    // The versions are derived from the image in memory, as no flash file exists yet for read to
    // use.
    const FlashReader read = [&image](std::uint64_t address, std::uint64_t length) {
        return image.read(address, length);
    };
    AdapterState s;
    s.flash = derive_flash_versions(adapter_, read);
    s.converged = derive_converged_versions(adapter_, read);
    if (adapter_.engine) s.engine = initial_engine_state(*adapter_.engine);
    for (const PciFunction& f : adapter_.functions) {
        FunctionState fs;
        fs.running_fw = adapter_.firmware_version;
        fs.running_boot = adapter_.bootcode_version;
        fs.nvram = make_nvram(adapter_, f.function);
        fs.vpd = make_vpd(adapter_, 512);
        s.functions.push_back(std::move(fs));
    }
    // If the process stops between these two writes, the image is still missing, so the next
    // session runs create again and overwrites this state.
    write_state_file(state_path_, state_json(s).dump() + "\n");
    write_image_file(flash_path_, image);
}

void AdapterSession::read_into(std::uint64_t address, std::span<std::uint8_t> out) const {
    const std::uint64_t size = adapter_.flash.size;
    // Cuts the read at the end of the flash. With a flash of 1000 bytes, 20 bytes from 990 give n
    // = 10, and the other 10 are filled with 0xFF.
    const std::size_t n = address >= size ? 0 : std::min<std::uint64_t>(out.size(), size - address);
    // A short file reads as erased.
    const std::size_t done = pread_upto(flash_fd_, out.first(n), address, flash_path_);
    invert(out.first(done));
    // Must follow the inversion, which covers just the bytes really read; a fill made before it
    // over the same bytes would be flipped to 0x00.
    std::fill(out.begin() + static_cast<std::ptrdiff_t>(done), out.end(), std::uint8_t{0xFF});
}

std::vector<std::uint8_t> AdapterSession::read(std::uint64_t address, std::uint64_t length) const {
    std::vector<std::uint8_t> out(length);
    read_into(address, out);
    return out;
}

// Bytes past the end of the flash are dropped without an error. The rest replace what was stored,
// with no erase needed first, and go straight into the file rather than through a temporary.
void AdapterSession::write(std::uint64_t address, std::span<const std::uint8_t> bytes) {
    const std::uint64_t size = adapter_.flash.size;
    if (address >= size) return;
    const std::size_t n = std::min<std::uint64_t>(bytes.size(), size - address);
    // Works on a copy, since the stored form is inverted and the caller's bytes are const.
    std::vector<std::uint8_t> stored(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
    invert(stored);
    if (!pwrite_all(flash_fd_, stored, address)) fail_io("cannot write", flash_path_);
}

FlashReader AdapterSession::reader() const {
    // Captures this, so the reader must not be used after the session is gone.
    return [this](std::uint64_t address, std::uint64_t length) { return read(address, length); };
}

void AdapterSession::save_state() { write_state_file(state_path_, state_json(state_).dump() + "\n"); }

// Empty when none has been saved, which a caller cannot tell from a saved image of no bytes.
std::vector<std::uint8_t> AdapterSession::engine_image() const {
    const auto text = brenik::files::read_file(engine_image_path_);
    if (!text) return {};
    return {text->begin(), text->end()};
}

void AdapterSession::save_engine_image(std::span<const std::uint8_t> image) {
    write_state_file(engine_image_path_, image);
}

void AdapterSession::read_engine_memory(std::uint64_t offset, std::span<std::uint8_t> out) const {
    // Clearing first settles both short cases: a missing file and a range past the file's end read
    // as 0. Unlike the flash image, this memory is stored without inversion.
    std::fill(out.begin(), out.end(), std::uint8_t{0});
    const brenik::files::Fd fd(::open(engine_memory_path_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid()) {
        if (errno == ENOENT) return;
        fail_io("cannot open", engine_memory_path_);
    }
    pread_upto(fd.get(), out, offset, engine_memory_path_);  // past the end: never written
}

void AdapterSession::write_engine_memory(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
    // No O_TRUNC, so bytes outside the range keep their values. Writing 4 bytes at 4096 into a new
    // file makes it 4100 bytes long, and the first 4096 read as 0.
    const brenik::files::Fd fd(::open(engine_memory_path_.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.valid() || !brenik::files::is_own_regular_file(fd.get()) || !pwrite_all(fd.get(), bytes, offset))
        fail_io("cannot write", engine_memory_path_);
}

void AdapterSession::clear_engine_memory() {
    // With the file gone, read_engine_memory gives zeros everywhere.
    if (::unlink(engine_memory_path_.c_str()) != 0 && errno != ENOENT) fail_io("cannot remove", engine_memory_path_);
}

// json_line must hold no newline, since read_log splits on them. Line and newline go out in one
// write, and a short write is reported as a failure instead of being continued.
void append_log(std::string_view name, const std::string& json_line) {
    const std::string path = ensure_state_dir() + "/" + std::string(name);
    WriterLock lock;
    brenik::files::Fd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.valid()) fail_io("cannot open", path);
    const std::string line = json_line + "\n";
    if (::write(fd.get(), line.data(), line.size()) != static_cast<ssize_t>(line.size())) fail_io("cannot write", path);
}

// Takes no lock, so a line may be caught half written: "a\nb\nc" gives "a" and "b", and "c" is
// left for a later read. A missing log gives no lines.
std::vector<std::string> read_log(std::string_view name) {
    std::vector<std::string> lines;
    const auto text = brenik::files::read_file(state_dir() + "/" + std::string(name));
    if (!text) return lines;
    std::size_t at = 0;
    while (at < text->size()) {
        const std::size_t end = text->find('\n', at);
        if (end == std::string::npos) break;  // a line still being written
        lines.push_back(text->substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

// The lock keeps this from falling between another process's opening of the log and its append,
// which would then go into the removed file.
void clear_log(std::string_view name) {
    WriterLock lock;
    const std::string path = state_dir() + "/" + std::string(name);
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) fail_io("cannot remove", path);
}

void reset_adapter_files() {
    const std::string dir = state_dir();
    WriterLock lock;
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) return;
    // Names are collected first and removed after the folder is closed, so that it does not change
    // while readdir walks it.
    std::vector<std::string> doomed;
    while (const dirent* e = ::readdir(d)) {
        const std::string_view name = e->d_name;
        // The "lock-" files and ".lock" are left out: if one were removed while held, the next
        // opener would create and lock a new file, and two holders would work at once. The link
        // states' file does not match either; StateStore::reset removes that.
        if (name.starts_with("flash-") || name.starts_with("adapter-") || name.starts_with("ports-") ||
            name.starts_with("npiv-") || name.starts_with("nic-") || name.starts_with("iscsi-") ||
            name == "resets.log" || name == "update-attributes.log")
            doomed.emplace_back(name);
    }
    ::closedir(d);
    for (const std::string& name : doomed) {
        const std::string path = dir + "/" + name;
        if (::unlink(path.c_str()) != 0 && errno != ENOENT) fail_io("cannot remove", path);
    }
}

}  // namespace bksim
