// Puts a registry in front of the host's SNIA common library, so that it
// loads the built libbksdm: the fixture (or, for code that writes the
// registry, a fresh copy of it under BRENIK_ROOT) is bind-mounted over
// /etc/hba.conf and the built library over the production path the fixture
// names, inside a private mount namespace (the test launcher's). Then opens
// libHBAAPI. Free of GoogleTest, for tests and benchmarks alike.
#pragma once

#include "bksdm/sd_api.h"
#include "brenik/paths.h"
#include "brenik/testing/child.h"
#include "brenik/testing/source_tree.h"

#include <ctime>  // hbaapi.h uses struct tm without including it
#include <hbaapi.h>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace brenik::testing::snia {

namespace fs = std::filesystem;

inline fs::path fixture_path() {
    return source_path("testing/fixtures/hba.conf");
}

// The library path the fixture's one line names.
inline std::string fixture_library() {
    std::ifstream in(fixture_path());
    std::string name, path;
    in >> name >> path;
    return path;
}

// The file this process loaded libbksdm from.
inline std::string built_library() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&SDGetVersion), &info) == 0 || info.dli_fname == nullptr) return {};
    return fs::canonical(info.dli_fname).string();
}

// Makes `dir` (absent on this host) appear: the parent gets a tmpfs that
// carries every original entry back by bind mount or symlink, plus `dir`.
inline int make_mount_dir(const fs::path& dir) {
    const fs::path parent = dir.parent_path();
    const int keep = ::open(parent.c_str(), O_PATH | O_DIRECTORY);
    if (keep < 0) return errno;
    const std::string old_root = "/proc/self/fd/" + std::to_string(keep);
    std::vector<std::pair<std::string, unsigned char>> entries;
    if (DIR* d = ::opendir(parent.c_str())) {
        while (const dirent* e = ::readdir(d)) {
            const std::string n = e->d_name;
            if (n != "." && n != "..") entries.emplace_back(n, e->d_type);
        }
        ::closedir(d);
    }
    if (::mount("tmpfs", parent.c_str(), "tmpfs", 0, "mode=0755") != 0) {
        const int err = errno;
        ::close(keep);
        return err;
    }
    for (const auto& [n, type] : entries) {
        const std::string from = old_root + "/" + n;
        const fs::path to = parent / n;
        if (type == DT_LNK) {
            char target[4096];
            const ssize_t len = ::readlinkat(keep, n.c_str(), target, sizeof target - 1);
            if (len > 0) {
                target[len] = '\0';
                (void)::symlink(target, to.c_str());
            }
            continue;
        }
        if (type == DT_DIR)
            ::mkdir(to.c_str(), 0755);
        else
            ::close(::open(to.c_str(), O_CREAT | O_WRONLY, 0644));
        (void)::mount(from.c_str(), to.c_str(), nullptr, MS_BIND | MS_REC, nullptr);
    }
    ::close(keep);
    ::mkdir(dir.c_str(), 0755);
    return 0;
}

// Sets the namespace up with `registry` over /etc/hba.conf; an empty text
// when done, else why not.
inline std::string mount_fixture(const fs::path& registry = fixture_path()) {
    if (!brenik::testing::in_test_namespace()) return "not inside the test launcher's private mount namespace";
    // A registry an earlier test of this namespace bound goes first: a bind
    // stacked on it would pin its file, which the launcher then could not
    // remove with the test's root.
    for (int i = 0; i < 64 && ::umount2("/etc/hba.conf", MNT_DETACH) == 0; ++i) {}
    if (::mount(registry.c_str(), "/etc/hba.conf", nullptr, MS_BIND, nullptr) != 0)
        return std::string("bind mount over /etc/hba.conf: ") + std::strerror(errno);
    const fs::path lib = fixture_library();
    const std::string built = built_library();
    if (built.empty()) return "the loaded libbksdm was not found";
    if (fs::exists(lib) && fs::equivalent(lib, built)) return {};
    if (!fs::exists(lib.parent_path())) {
        if (const int err = make_mount_dir(lib.parent_path()); err != 0)
            return std::string("mount dir for ") + lib.string() + ": " + std::strerror(err);
    }
    if (!fs::exists(lib)) ::close(::open(lib.c_str(), O_CREAT | O_WRONLY, 0644));
    if (::mount(built.c_str(), lib.c_str(), nullptr, MS_BIND, nullptr) != 0)
        return std::string("bind mount of the library: ") + std::strerror(errno);
    return {};
}

// The path of a fresh copy of the fixture under BRENIK_ROOT (what code under
// test writes into the registry reaches that copy, never the source tree);
// empty when it cannot be made.
inline fs::path fresh_registry_copy() {
    const fs::path copy = brenik::paths::resolve("/etc/hba.conf");
    std::error_code error;
    fs::create_directories(copy.parent_path(), error);
    if (error || !fs::copy_file(fixture_path(), copy, fs::copy_options::overwrite_existing, error) || error) return {};
    return copy;
}

// mount_fixture with a fresh copy of the fixture; the copy's path too.
inline std::string mount_fixture_copy(fs::path* registry = nullptr) {
    const fs::path copy = fresh_registry_copy();
    if (copy.empty()) return "the registry fixture could not be copied under BRENIK_ROOT";
    if (registry != nullptr) *registry = copy;
    return mount_fixture(copy);
}

// The SNIA common library's entry points this test uses.
struct Hbaapi {
    void* handle = nullptr;
    HBA_STATUS (*LoadLibrary)() = nullptr;
    HBA_STATUS (*FreeLibrary)() = nullptr;
    HBA_UINT32 (*GetNumberOfAdapters)() = nullptr;
    HBA_STATUS (*GetAdapterName)(HBA_UINT32, char*) = nullptr;
    HBA_HANDLE (*OpenAdapter)(char*) = nullptr;
    void (*CloseAdapter)(HBA_HANDLE) = nullptr;
    HBA_STATUS (*GetAdapterAttributes)(HBA_HANDLE, HBA_ADAPTERATTRIBUTES*) = nullptr;
    HBA_STATUS (*GetAdapterPortAttributes)(HBA_HANDLE, HBA_UINT32, HBA_PORTATTRIBUTES*) = nullptr;
    HBA_STATUS (*GetDiscoveredPortAttributes)(HBA_HANDLE, HBA_UINT32, HBA_UINT32, HBA_PORTATTRIBUTES*) = nullptr;
    HBA_STATUS (*GetPortAttributesByWWN)(HBA_HANDLE, HBA_WWN, HBA_PORTATTRIBUTES*) = nullptr;
    HBA_STATUS (*GetPortStatistics)(HBA_HANDLE, HBA_UINT32, HBA_PORTSTATISTICS*) = nullptr;
    HBA_STATUS (*GetFC4Statistics)(HBA_HANDLE, HBA_WWN, HBA_UINT8, HBA_FC4STATISTICS*) = nullptr;
    HBA_STATUS (*SendRLS)(HBA_HANDLE, HBA_WWN, HBA_WWN, void*, HBA_UINT32*) = nullptr;
    HBA_STATUS (*SendRNID)(HBA_HANDLE, HBA_WWN, HBA_WWNTYPE, void*, HBA_UINT32*) = nullptr;
    HBA_STATUS (*SendCTPassThruV2)(HBA_HANDLE, HBA_WWN, void*, HBA_UINT32, void*, HBA_UINT32*) = nullptr;
    HBA_STATUS (*GetFcpTargetMapping)(HBA_HANDLE, HBA_FCPTARGETMAPPING*) = nullptr;
    HBA_STATUS (*GetFcpTargetMappingV2)(HBA_HANDLE, HBA_WWN, HBA_FCPTARGETMAPPINGV2*) = nullptr;
    HBA_STATUS (*GetEventBuffer)(HBA_HANDLE, HBA_EVENTINFO*, HBA_UINT32*) = nullptr;
    HBA_STATUS (*SetRNIDMgmtInfo)(HBA_HANDLE, HBA_MGMTINFO*) = nullptr;
    HBA_STATUS (*GetRNIDMgmtInfo)(HBA_HANDLE, HBA_MGMTINFO*) = nullptr;
    HBA_STATUS (*SendScsiInquiry)
    (HBA_HANDLE, HBA_WWN, HBA_UINT64, HBA_UINT8, HBA_UINT32, void*, HBA_UINT32, void*, HBA_UINT32) = nullptr;
    HBA_STATUS (*SendReportLUNs)(HBA_HANDLE, HBA_WWN, void*, HBA_UINT32, void*, HBA_UINT32) = nullptr;

    template <class F>
    void bind(F& f, const char* name) {
        f = reinterpret_cast<F>(dlsym(handle, name));
    }
    bool open() {
        handle = dlopen("/usr/lib/libHBAAPI.so", RTLD_NOW | RTLD_GLOBAL);
        if (handle == nullptr) return false;
        bind(LoadLibrary, "HBA_LoadLibrary");
        bind(FreeLibrary, "HBA_FreeLibrary");
        bind(GetNumberOfAdapters, "HBA_GetNumberOfAdapters");
        bind(GetAdapterName, "HBA_GetAdapterName");
        bind(OpenAdapter, "HBA_OpenAdapter");
        bind(CloseAdapter, "HBA_CloseAdapter");
        bind(GetAdapterAttributes, "HBA_GetAdapterAttributes");
        bind(GetAdapterPortAttributes, "HBA_GetAdapterPortAttributes");
        bind(GetDiscoveredPortAttributes, "HBA_GetDiscoveredPortAttributes");
        bind(GetPortAttributesByWWN, "HBA_GetPortAttributesByWWN");
        bind(GetPortStatistics, "HBA_GetPortStatistics");
        bind(GetFC4Statistics, "HBA_GetFC4Statistics");
        bind(SendRLS, "HBA_SendRLS");
        bind(SendRNID, "HBA_SendRNID");
        bind(SendCTPassThruV2, "HBA_SendCTPassThruV2");
        bind(GetFcpTargetMapping, "HBA_GetFcpTargetMapping");
        bind(GetFcpTargetMappingV2, "HBA_GetFcpTargetMappingV2");
        bind(GetEventBuffer, "HBA_GetEventBuffer");
        bind(SetRNIDMgmtInfo, "HBA_SetRNIDMgmtInfo");
        bind(GetRNIDMgmtInfo, "HBA_GetRNIDMgmtInfo");
        bind(SendScsiInquiry, "HBA_SendScsiInquiry");
        bind(SendReportLUNs, "HBA_SendReportLUNs");
        return LoadLibrary != nullptr && OpenAdapter != nullptr && SendReportLUNs != nullptr;
    }
};

}  // namespace brenik::testing::snia
