// Every absolute path of the system goes through here, so that tests can move
// the whole host file tree under BRENIK_ROOT.
#pragma once

#include <string>
#include <string_view>

namespace brenik::paths {

// The folder that stands for "/" (BRENIK_ROOT), or empty when unset.
std::string root();

// Maps an absolute path of the system onto the host: unchanged without
// BRENIK_ROOT, "$BRENIK_ROOT<path>" with it. The first call under a root
// creates "tmp" and "var/tmp" there.
std::string resolve(std::string_view absolute_path);

// Creates a folder (and its missing parents) given as a host path, already
// resolved. Private folders are created 0700. Returns false on failure.
bool make_dirs(const std::string& host_dir, bool private_dir);

}  // namespace brenik::paths
