// What may stand at a fixed path in a shared folder instead of the system's
// own regular file: the cases every such path must refuse.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace brenik::testing {

struct HostilePath {
    const char* name;
    // Puts the case at `path`; `elsewhere` is a file a link may point to.
    // Returns false when the case cannot be made here.
    std::function<bool(const std::string& path, const std::string& elsewhere)> prepare;
};

// A symlink to a file and to nothing, a FIFO, a directory, a file of another
// user.
const std::vector<HostilePath>& hostile_paths();

}  // namespace brenik::testing
