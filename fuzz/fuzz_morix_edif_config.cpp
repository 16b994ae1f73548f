// Any bytes as "auth-els.conf": read into the configuration list, shown in
// the debug display, written back and read again. What the writer writes
// must always read back.
#include "edifconfig_internal.h"

#include "brenik/files.h"
#include "brenik/paths.h"
#include "morix/corestruc.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

namespace {

constexpr const char* kFile = "/etc/swanctl/conf.d/auth-els.conf";

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Keep the files away from the machine's own configuration.
    if (brenik::paths::root().empty()) {
        static char root[] = "/tmp/morix-fuzz-XXXXXX";
        if (::mkdtemp(root) == nullptr) std::abort();  // never the machine's own file
        ::setenv("BRENIK_ROOT", root, 1);
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(root, ignored);
        });
    }
    brenik::paths::make_dirs(brenik::paths::resolve("/etc/swanctl/conf.d"), false);
    CoreSetQuietMode(1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    if (!brenik::files::write_atomic(brenik::paths::resolve(kFile), input)) return 0;
    morix::edif::ConfigList list;
    if (list.read(kFile) != 1) return 0;
    CoreEDifConfigDisplay(list.head());
    // The writer refuses (-1) a line the reader could not take back, such as
    // one that grew past the line limit through its indentation.
    const int written = list.write(kFile);
    if (written != 1) return 0;
    morix::edif::ConfigList again;
    if (again.read(kFile) != 1) std::abort();
    CoreEDifConfigDisplay(again.head());
    return 0;
}
