// The preference-file reader and writer on any stream content: the first
// byte picks the key, the rest is the file.
#include "morix/prefs.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const char* const kKeys[] = {"node.agent.polling.interval", "node.agent.quiet.mode.enable", "a", "=", ""};
    if (size == 0) return 0;
    const char* key = kKeys[data[0] % (sizeof kKeys / sizeof kKeys[0])];
    FILE* stream = std::tmpfile();
    if (stream == nullptr) return 0;
    std::fwrite(data + 1, 1, size - 1, stream);
    std::fflush(stream);
    if (const char* found = PrefGetProperty(stream, key)) {
        // The value lies within the line buffer: reading it whole must stay in bounds.
        if (std::strlen(found) > 511) __builtin_trap();
    }
    const std::string value(reinterpret_cast<const char*>(data + 1),
                            strnlen(reinterpret_cast<const char*>(data + 1), size - 1 < 600 ? size - 1 : 600));
    // The writer rewrites the stream in place; the reader must cope with
    // whatever it left.
    if (PrefSetProperty(stream, key, value.c_str()) == 0) PrefGetProperty(stream, key);
    std::fclose(stream);
    return 0;
}
