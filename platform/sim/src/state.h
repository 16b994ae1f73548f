// The persisted part of the simulated host: link states that a process (or
// the bksim tool) changed, kept under <root>/var/lib/bksim so that the next
// process sees them until a reset.
#pragma once

#include "host.h"

#include <cstdint>
#include <ctime>
#include <map>
#include <string>
#include <sys/types.h>

namespace bksim {

// Link states by WWPN; ports not listed keep their described state.
using LinkStates = std::map<Wwn, bool>;

class StateStore {
public:
    // Reads the states saved for the description with this fingerprint
    // (states saved for another description do not apply) and remembers
    // which version of the file it read.
    LinkStates load(std::uint64_t fingerprint);
    // True when the file changed (another process wrote or reset it) since
    // this process last read or wrote it.
    bool changed_on_disk() const;
    // Saves one port's link state, merging with what other processes saved;
    // throws std::runtime_error when the state cannot be written.
    LinkStates save_link(std::uint64_t fingerprint, const Wwn& wwpn, bool up);
    // Forgets every saved state.
    void reset();

private:
    struct Identity {
        bool exists = false;
        dev_t dev = 0;
        ino_t ino = 0;
        std::int64_t mtime_ns = 0;
        off_t size = 0;
        bool operator==(const Identity&) const = default;
    };
    static Identity identity_of(const std::string& path);

    Identity seen_;
};

std::string state_file_path();
std::uint64_t fingerprint(std::string_view text);

}  // namespace bksim
