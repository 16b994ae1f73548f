// Any module object at the driver's "<module>_conf" path and any store text:
// the store's mirror finds and reads the object's configuration table,
// rewrites its "OPTIONS" value in place and reads it back.
#include "morix/conf_module.h"

#include "brenik/files.h"
#include "brenik/paths.h"
#include "seams.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace {

constexpr const char* kRelease = "5.10.0-fuzz";
constexpr const char* kModule = "bkafc10";

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Keep the files away from the machine's module tree.
    if (brenik::paths::root().empty()) {
        static char root[] = "/tmp/morix-fuzz-XXXXXX";
        if (::mkdtemp(root) != nullptr) {
            ::setenv("BRENIK_ROOT", root, 1);
            std::atexit([] {
                std::error_code ignored;
                std::filesystem::remove_all(root, ignored);
            });
        }
    }
    morix::seams::set_host_facts_source([] { return morix::seams::HostFacts{"Linux", "fuzz", kRelease, "x86_64"}; });
    const std::string folder = brenik::paths::resolve(std::string("/lib/modules/") + kRelease + "/kernel/drivers/scsi");
    brenik::paths::make_dirs(folder, false);
    brenik::paths::make_dirs(brenik::paths::resolve("/etc"), false);
    return 0;
}

// The input: two bytes giving the store text's length, the store text, and
// the object's bytes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::size_t text_length = std::min<std::size_t>(data[0] | (data[1] << 8), size - 2);
    const std::span<const std::uint8_t> text(data + 2, text_length);
    const std::span<const std::uint8_t> object = std::span(data, size).subspan(2 + text_length);
    const std::string object_path =
        brenik::paths::resolve(std::string("/lib/modules/") + kRelease + "/kernel/drivers/scsi/" + kModule + "_conf.o");
    if (!brenik::files::write_atomic(object_path, object, 0644) ||
        !brenik::files::write_atomic(brenik::paths::resolve("/etc/bkafc10.conf"), text, 0644))
        return 0;
    std::vector<char> content(BKAPI_OPT_VALS_SIZE);
    bkapi_get_opt_vals(kModule, content.data());
    if (bkapi_set_opt_vals(kModule, nullptr) == 0) bkapi_get_opt_vals(kModule, content.data());
    return 0;
}
