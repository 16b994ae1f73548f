// Any release file: the distribution text stays inside the host type field,
// is terminated, and either starts with "Linux - " or leaves the type as it
// was.
//
// Input: byte 0 picks the file (SuSE, Red Hat or os-release), the rest is its
// content.
#include "brenik/paths.h"
#include "ossimpl_internal.h"
#include "seams.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A scratch "/" inside BRENIK_ROOT (which the launcher removes), and gone
// at exit when the run has no root of its own.
const std::string& release_root() {
    static const std::string root = [] {
        std::string folder = brenik::paths::resolve("/tmp/fuzz-release-XXXXXX");
        if (::mkdtemp(folder.data()) == nullptr) std::abort();
        if (::mkdir((folder + "/etc").c_str(), 0700) != 0) std::abort();
        morix::seams::set_release_root(folder);
        return folder;
    }();
    return root;
}

void remove_release_root() {
    std::error_code ignored;
    std::filesystem::remove_all(release_root(), ignored);
}

constexpr std::array<const char*, 3> kFiles = {"/etc/SuSE-release", "/etc/redhat-release", "/etc/os-release"};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    (void)release_root();
    std::atexit(remove_release_root);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::string& root = release_root();
    for (const char* name : kFiles) ::unlink((root + name).c_str());
    const std::string path = root + kFiles[data[0] % kFiles.size()];
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) std::abort();
    if (size > 1 && std::fwrite(data + 1, 1, size - 1, file) != size - 1) std::abort();
    std::fclose(file);

    constexpr const char* kStart = "Linux";
    std::memset(g_hostSystemType, 'X', sizeof g_hostSystemType);
    std::snprintf(g_hostSystemType, sizeof g_hostSystemType, "%s", kStart);
    GetLinuxDistributionType();
    const void* end = std::memchr(g_hostSystemType, '\0', sizeof g_hostSystemType);
    if (end == nullptr) std::abort();
    const std::string type(g_hostSystemType);
    if (type != kStart && type.rfind("Linux - ", 0) != 0) std::abort();
    return 0;
}
