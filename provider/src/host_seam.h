// The provider's host facts: the kernel's type and release, the host name,
// the host database's address of a name, and the command runner (an
// argument vector, never a shell). Production asks the system; tests
// replace each fact.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace provider::host {

struct Kernel {
    std::string type;     // uname's system name ("VMkernel", "Linux")
    std::string release;  // uname's release
};

// The kernel's facts; nullopt when they cannot be read.
std::optional<Kernel> kernel();
// The host's name; nullopt when it cannot be read.
std::optional<std::string> host_name();
// The bytes of the first address the host database gives for `name` (4 for
// an IPv4 address); nullopt when the name does not resolve.
std::optional<std::vector<std::uint8_t>> address_of(std::string_view name);
// Runs a command and waits: its exit status, or -1 when it cannot start.
// With `output` the command's standard output is collected there (at most
// `limit` bytes); without, it is discarded.
int run_command(const std::vector<std::string>& argv, std::string* output, std::size_t limit = 0);

// What tests put in place of the system; an empty member keeps the
// system's answer.
struct Facts {
    std::function<std::optional<Kernel>()> kernel;
    std::function<std::optional<std::string>()> host_name;
    std::function<std::optional<std::vector<std::uint8_t>>(std::string_view)> address_of;
    std::function<int(const std::vector<std::string>&, std::string*, std::size_t)> run_command;
};
void set_facts(Facts facts);

}  // namespace provider::host
