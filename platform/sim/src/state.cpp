#include "state.h"

#include "bksim/control.h"
#include "brenik/files.h"
#include "brenik/paths.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bksim {
namespace {

using json = nlohmann::json;

constexpr const char* kStateFile = "links.json";
constexpr const char* kLockFile = ".lock";

std::string hex64(std::uint64_t v) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out(16, '0');
    for (int i = 15; i >= 0; --i, v >>= 4) out[static_cast<std::size_t>(i)] = kHex[v & 0xF];
    return out;
}

std::string ensure_state_dir() {
    const std::string dir = state_dir();
    if (!brenik::paths::make_dirs(dir, true))
        throw std::runtime_error("cannot create " + dir + ": " + std::strerror(errno));
    return dir;
}

// Writers of the state file take this lock, so that two processes changing
// different ports do not lose one of the changes.
class WriterLock {
public:
    WriterLock() {
        const std::string path = ensure_state_dir() + "/" + kLockFile;
        fd_.reset(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!fd_.valid() || !brenik::files::is_own_regular_file(fd_.get()))
            throw std::runtime_error("cannot open " + path);
        while (::flock(fd_.get(), LOCK_EX) != 0) {
            if (errno != EINTR) throw std::runtime_error("cannot lock " + path + ": " + std::strerror(errno));
        }
    }
    ~WriterLock() { ::flock(fd_.get(), LOCK_UN); }
    WriterLock(const WriterLock&) = delete;
    WriterLock& operator=(const WriterLock&) = delete;

private:
    brenik::files::Fd fd_;
};

// The saved states of this description; a file that does not parse, or was
// saved for another description, holds none.
LinkStates parse_states(const std::string& text, std::uint64_t print) {
    LinkStates out;
    const json doc = json::parse(text, nullptr, false);
    if (!doc.is_object() || doc.value("description", "") != hex64(print)) return out;
    const auto links = doc.find("links");
    if (links == doc.end() || !links->is_object()) return out;
    for (const auto& item : links->items()) {
        const auto wwpn = parse_wwn(item.key());
        if (wwpn && item.value().is_string()) out[*wwpn] = item.value().get<std::string>() == "up";
    }
    return out;
}

std::string render_states(const LinkStates& states, std::uint64_t print) {
    json links = json::object();
    for (const auto& [wwpn, up] : states) links[format_wwn(wwpn)] = up ? "up" : "down";
    json doc = {{"description", hex64(print)}, {"links", links}};
    return doc.dump(2) + "\n";
}

}  // namespace

std::string state_dir() { return brenik::paths::resolve("/var/lib/bksim"); }

std::string state_file_path() { return state_dir() + "/" + kStateFile; }

std::uint64_t fingerprint(std::string_view text) {
    std::uint64_t h = 0xcbf29ce484222325ULL;  // FNV-1a
    for (const char c : text) {
        h ^= static_cast<std::uint8_t>(c);
        h *= 0x100000001b3ULL;
    }
    return h;
}

StateStore::Identity StateStore::identity_of(const std::string& path) {
    Identity id;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return id;
    id.exists = true;
    id.dev = st.st_dev;
    id.ino = st.st_ino;
    id.mtime_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    id.size = st.st_size;
    return id;
}

LinkStates StateStore::load(std::uint64_t print) {
    const std::string path = state_file_path();
    // Identity first: a change that lands between the two is seen next time.
    seen_ = identity_of(path);
    const auto text = brenik::files::read_file(path);
    return text ? parse_states(*text, print) : LinkStates{};
}

bool StateStore::changed_on_disk() const { return !(identity_of(state_file_path()) == seen_); }

LinkStates StateStore::save_link(std::uint64_t print, const Wwn& wwpn, bool up) {
    WriterLock lock;
    const std::string path = state_file_path();
    const auto text = brenik::files::read_file(path);
    LinkStates states = text ? parse_states(*text, print) : LinkStates{};
    states[wwpn] = up;
    if (!brenik::files::write_atomic(path, render_states(states, print), 0600))
        throw std::runtime_error("cannot write " + path + ": " + std::strerror(errno));
    seen_ = identity_of(path);
    return states;
}

void StateStore::reset() {
    WriterLock lock;
    const std::string path = state_file_path();
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        throw std::runtime_error("cannot remove " + path + ": " + std::strerror(errno));
    seen_ = identity_of(path);
}

}  // namespace bksim
