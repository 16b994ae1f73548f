// The key/value reader and the distribution-line composition on any file
// text: a found value never runs past the caller's room, and the
// operating-system name either fits the buffer (terminated) or answers 4
// with a size larger than the buffer, which it leaves untouched.
#include "morix_host.h"
#include "seams.h"

#include "fuzz_input.h"

#include "brenik/paths.h"

#include "morix/morixstatus.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// One folder under the run's root, standing for "/" for the release files.
const std::string& scratch() {
    static const std::string root = [] {
        std::string path = brenik::paths::resolve("/fuzz-keyvalue-" + std::to_string(::getpid()));
        std::filesystem::create_directories(path + "/etc");
        morix::seams::set_release_root(path);
        morix::seams::set_host_facts_source(
            [] { return std::optional(morix::seams::HostFacts{"Linux", "node", "6.1", "x86_64"}); });
        return path;
    }();
    return root;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_input::Reader in(data, size);
    const std::vector<std::uint8_t> head = in.take(3);
    if (head.size() < 3) return 0;
    const std::vector<std::uint8_t> rest = in.take(in.left());
    const std::string file = scratch() + "/etc/SuSE-release";
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(rest.data()),
                                                static_cast<std::streamsize>(rest.size()));

    // The value with a guard byte after the caller's room.
    const std::uint32_t room = head[0] % 32;
    std::vector<char> value(room + 1, '\x7f');
    const char key[] = {static_cast<char>('a' + head[1] % 4), '\0'};
    const int found = morix::api::ReadKeyValue(file.c_str(), key, value.data(), room, '=');
    FUZZ_REQUIRE(found == 0 || found == 1);
    FUZZ_REQUIRE(value[room] == '\x7f');

    const std::int64_t given = head[2] % 128;
    std::vector<char> buffer(static_cast<std::size_t>(given) + 1, '\x7f');
    std::int64_t asked = given;
    const std::uint32_t status = morix::api::LinuxGetDistributionType(buffer.data(), &asked);
    if (status == 0) {
        FUZZ_REQUIRE(fuzz_input::terminated(buffer.data(), static_cast<std::size_t>(given)));
        FUZZ_REQUIRE(std::strncmp(buffer.data(), "Linux - ", 8) == 0);
    } else if (status == MORIX_STATUS_BUFFER_TOO_SMALL) {
        FUZZ_REQUIRE(asked > given);
        FUZZ_REQUIRE(buffer[0] == '\x7f');
    }
    FUZZ_REQUIRE(buffer[static_cast<std::size_t>(given)] == '\x7f');
    return 0;
}
