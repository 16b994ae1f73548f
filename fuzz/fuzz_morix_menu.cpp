// Both menu-file readers on any file content.
#include "brenik/paths.h"
#include "morix/menucontrol.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// One scratch file per process, rewritten for every input: inside
// BRENIK_ROOT (which the launcher removes), and gone at exit when the run
// has no root of its own.
const std::string& scratch_path() {
    static const std::string path = [] {
        std::string name = brenik::paths::resolve("/tmp/fuzz_morix_menuXXXXXX");
        const int fd = ::mkstemp(name.data());
        if (fd >= 0) ::close(fd);
        return name;
    }();
    return path;
}

void remove_scratch() { ::unlink(scratch_path().c_str()); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    (void)scratch_path();
    std::atexit(remove_scratch);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& path = scratch_path();
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    MC_ParseConfigFile(path.c_str());
    const int count = BuildAndParseMenuConfigFile(path.c_str());
    if (count > PARSER_CONFIG_ENTRIES) __builtin_trap();
    for (int i = 0; i < count; ++i) {
        if (std::strlen(ParserConfig[i].name) >= PARSER_CONFIG_NAME_SIZE) __builtin_trap();
    }
    GetCommandLineOptionStatus("Enable_Help", count);
    return 0;
}
