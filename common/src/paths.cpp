/*
 * Maps system paths to host paths under the folder named by the environment, which is read anew on
 * each call, and creates folders with their parents.
 */
#include "brenik/paths.h"

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <sys/stat.h>

namespace brenik::paths {

std::string root() {
    const char* value = std::getenv("BRENIK_ROOT");
    if (value == nullptr || *value == '\0') return {};
    std::string r(value);
    while (r.size() > 1 && r.back() == '/') r.pop_back();
    return r;
}

bool make_dirs(const std::string& host_dir, bool private_dir) {
    if (host_dir.empty()) return false;
    const mode_t mode = private_dir ? 0700 : 0755;
    std::string partial;
    std::size_t pos = 0;
    // Creates one prefix per round: "/a/b" gives "/a", then "/a/b". Searching from pos + 1 skips
    // the leading slash.
    while (pos != std::string::npos) {
        pos = host_dir.find('/', pos + 1);
        partial = host_dir.substr(0, pos);
        if (partial.empty()) continue;
        // An existing folder keeps its mode. EEXIST also comes from a plain file, which the final
        // stat catches.
        if (::mkdir(partial.c_str(), mode) != 0 && errno != EEXIST) return false;
    }
    struct stat st {};
    return ::stat(host_dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

namespace {
// Made once per root: a process (a test's child) may switch roots.
void make_standard_folders(const std::string& r) {
    static std::mutex lock;
    static std::string made_for;
    const std::lock_guard held(lock);
    // Only the latest root is remembered; going back to an earlier one repeats the calls, which
    // accept existing folders.
    if (made_for == r) return;
    make_dirs(r + "/tmp", false);
    make_dirs(r + "/var/tmp", false);
    made_for = r;
}
}  // namespace

std::string resolve(std::string_view absolute_path) {
    const std::string r = root();
    if (r.empty()) return std::string(absolute_path);
    make_standard_folders(r);
    std::string out = r;
    // Under "/r", "etc/x" becomes "/r/etc/x".
    if (absolute_path.empty() || absolute_path.front() != '/') out.push_back('/');
    out.append(absolute_path);
    return out;
}

}  // namespace brenik::paths
