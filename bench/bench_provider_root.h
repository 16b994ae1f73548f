// The provider benchmarks' folders: the provider's log, settings and state
// stay out of the host's folders, under a private BRENIK_ROOT unless one is
// set.
#pragma once

#include "brenik/paths.h"

#include <cstdlib>

#include <unistd.h>

// False when the private root or its log folder cannot be made.
inline bool use_private_root() {
    if (std::getenv("BRENIK_ROOT") == nullptr) {
        char dir[] = "/tmp/bench-provider-XXXXXX";
        if (::mkdtemp(dir) == nullptr) return false;
        ::setenv("BRENIK_ROOT", dir, 1);
    }
    return brenik::paths::make_dirs(brenik::paths::resolve("/var/log"), false);
}
