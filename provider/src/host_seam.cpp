/*
 * Answers questions about the host from an installed replacement or, where there is none, from the
 * system. Each public function copies its replacement out of the shared facts under the mutex,
 * then calls the copy or the system's own lookup with the mutex released. A replacement may
 * therefore take its time or call back into these functions, and set_facts can swap the facts
 * while an earlier copy still runs.
 */
#include "host_seam.h"

#include "brenik/process.h"

#include <climits>
#include <cstring>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace provider::host {
namespace {

std::mutex g_mutex;
Facts g_facts;

// The member of the facts in place, or null.
template <class Member>
auto replaced(Member Facts::*member) {
    const std::lock_guard lock(g_mutex);
    return g_facts.*member;
}

std::optional<Kernel> system_kernel() {
    struct utsname names {};
    if (::uname(&names) != 0) return std::nullopt;
    return Kernel{names.sysname, names.release};
}

std::optional<std::string> system_host_name() {
    // The call is told of one byte less than the zeroed buffer holds, so the text ends in a zero
    // even when a long name is cut without one.
    char name[HOST_NAME_MAX + 1] = {};
    if (::gethostname(name, sizeof name - 1) != 0) return std::nullopt;
    return std::string(name);
}

// The host database's first IPv4 address of the name, as a host name
// lookup gives it.
std::optional<std::vector<std::uint8_t>> system_address_of(std::string_view name) {
    const std::string text(name);
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    if (::getaddrinfo(text.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) return std::nullopt;
    std::optional<std::vector<std::uint8_t>> address;
    if (found->ai_family == AF_INET && found->ai_addrlen >= sizeof(sockaddr_in)) {
        // s_addr is kept in network byte order, so its bytes in memory run from the leftmost
        // number of the dotted form to the rightmost on any machine.
        sockaddr_in in{};
        std::memcpy(&in, found->ai_addr, sizeof in);
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(&in.sin_addr.s_addr);
        address = std::vector<std::uint8_t>(bytes, bytes + 4);
    }
    ::freeaddrinfo(found);
    return address;
}

}  // namespace

std::optional<Kernel> kernel() {
    const auto source = replaced(&Facts::kernel);
    return source ? source() : system_kernel();
}

std::optional<std::string> host_name() {
    const auto source = replaced(&Facts::host_name);
    return source ? source() : system_host_name();
}

std::optional<std::vector<std::uint8_t>> address_of(std::string_view name) {
    const auto source = replaced(&Facts::address_of);
    return source ? source(name) : system_address_of(name);
}

int run_command(const std::vector<std::string>& argv, std::string* output, std::size_t limit) {
    const auto source = replaced(&Facts::run_command);
    if (source) return source(argv, output, limit);
    return output == nullptr ? brenik::process::run(argv, true) : brenik::process::run_captured(argv, *output, limit);
}

void set_facts(Facts facts) {
    const std::lock_guard lock(g_mutex);
    g_facts = std::move(facts);
}

}  // namespace provider::host
