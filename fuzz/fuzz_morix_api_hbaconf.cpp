// The SNIA registry scanner on any registry text: it finds the FC library's
// registration exactly when a line begins, after white space, with the
// registry name, read from a file as from the text.
#include "morix_hbaconf.h"

#include "fuzz_input.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>

namespace {

bool has_line(std::string_view text) {
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        line.remove_prefix(std::min(line.find_first_not_of(" \t\v\f\r"), line.size()));
        if (line.starts_with(morix::api::kRegistryName)) return true;
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    morix::api::RegistryScanner scanner;
    bool found = false;
    for (const char c : text) found = found || scanner.feed(c);
    FUZZ_REQUIRE(found == has_line(text));
    if (size == 0) return 0;
    std::FILE* file = ::fmemopen(const_cast<std::uint8_t*>(data), size, "r");
    FUZZ_REQUIRE(file != nullptr);
    FUZZ_REQUIRE((morix::api::haslibbksdmEntry(file) == 1) == found);
    std::fclose(file);
    return 0;
}
