#pragma once
// Files of the source tree (fixtures, the shipped table templates) for the
// tests, benchmarks and fuzz targets. The launchers (cmake/ctest-launcher and
// the compiled ctest-launcher) name the tree in BRENIK_SOURCE_DIR; no object
// carries the checkout's path, so a compiler cache serves every checkout of a
// commit wherever it lies.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace brenik::testing {

// `relative` (a path from the top of the source tree) in this checkout.
inline std::string source_path(std::string_view relative) {
    const char* dir = std::getenv("BRENIK_SOURCE_DIR");
    if (dir == nullptr || *dir == '\0') {
        std::fprintf(stderr, "BRENIK_SOURCE_DIR is not set: run the program through cmake/ctest-launcher\n");
        std::abort();
    }
    return std::string(dir) + "/" + std::string(relative);
}

}  // namespace brenik::testing
