// The FC library's registration with the host's SNIA common HBA API
// library: a line of its registry file that names the FC library, added
// when none is there. The registry and the library paths are the host's
// own (the common library reads them), so they are not moved under
// BRENIK_ROOT; tests bind a registry over the file.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace morix::api {

inline constexpr const char* kRegistryPath = "/etc/hba.conf";
// The FC library's registry name: the maker's reversed domain and ".fchba32".
inline constexpr std::string_view kRegistryName = "com.brenik.fchba32";
static_assert(kRegistryName.size() == 18);

// Reads a registry a character at a time: true once a line has begun,
// after white space, with the whole registry name.
class RegistryScanner {
public:
    bool feed(char c);

private:
    enum class State { line_start, matching, skip_line };
    State state_ = State::line_start;
    std::size_t matched_ = 0;
};

// 1 when a line of the open registry begins with the registry name, else 0.
int haslibbksdmEntry(std::FILE* file);
// The library path to register: the loaded FC library's file (when it can
// be opened), else the first of the installed paths that can be.
std::string findlibbksdm_adapter_provider(std::string_view loaded_library);
// Writes the registration line of `library` into the registry at `path`:
// "w" creates the registry (only when it does not exist), "a" appends the
// line after a newline. The result of the close, or -1 when the registry
// cannot be written.
int createHBAConfFile(const char* path, const char* mode, std::string_view library);
// Registers the FC library when the registry (kRegistryPath; tests name
// another) has no line for it; a missing registry is created, one that
// cannot be read is logged and left alone. The result of the last close
// (0), or -1.
int checkAndInstallHBAConfFile(const char* registry, std::string_view loaded_library);

}  // namespace morix::api
