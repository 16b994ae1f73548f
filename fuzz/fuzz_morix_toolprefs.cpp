// The tool-preference reader and the final-newline check on any file
// content. The first byte picks the key; the rest is the file.
#include "morix/tuvoprefs.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const char* const kKeys[] = {"node.app.diag.ascii.abortkey", "host.SER1.hba.alias", "a", "=", ""};
    if (size == 0) return 0;
    const char* key = kKeys[data[0] % (sizeof kKeys / sizeof kKeys[0])];
    FILE* stream = std::tmpfile();
    if (stream == nullptr) return 0;
    std::fwrite(data + 1, 1, size - 1, stream);
    std::fflush(stream);
    char value[TUVO_PREF_VALUE_SIZE];
    std::memset(value, 'U', sizeof value);
    value[sizeof value - 1] = '\0';
    if (TUVOPrefGetProperty(stream, key, value) == 0 && std::strlen(value) >= sizeof value) __builtin_trap();
    std::rewind(stream);
    const std::uint32_t check = CheckFile(stream, "fuzz", data[0] & 1);
    // Empty content or a final newline is the only 0.
    const bool ends_line = size == 1 || data[size - 1] == '\n';
    if ((check == 0) != ends_line) __builtin_trap();
    std::fclose(stream);
    return 0;
}
