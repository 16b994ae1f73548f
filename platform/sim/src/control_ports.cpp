// Test control of the simulated host's ports: events, link and port states,
// counters, and the driver's reset log.
#include "bksim/control.h"

#include "simulator.h"
#include "state.h"

#include <nlohmann/json.hpp>
#include <string>

namespace bksim {

// Gives tests their handle on the simulated host. Calls that act on a port or on the state go
// straight to the single Simulator instance, so they all work on the same simulated host. The
// reset log takes another path: it is read and cleared by name through the log functions, without
// a call to the Simulator.
bool raise_event(std::uint64_t host_no, std::uint32_t driver_code, std::uint32_t payload) {
    return Simulator::instance().raise_event(host_no, driver_code, payload);
}

void set_link(std::uint64_t host_no, bool up) { Simulator::instance().set_link(host_no, up); }

// The `raise_event` flag hides the function of the same name inside this body.
void set_port_state(std::uint64_t host_no, const PortStateChange& change, bool raise_event) {
    Simulator::instance().set_port_state(host_no, change, raise_event);
}

void reset_state() { Simulator::instance().reset_state(); }

namespace {
constexpr std::string_view kResetLog = "resets.log";
}  // namespace

std::vector<ResetEntry> reset_log() {
    std::vector<ResetEntry> out;
    for (const std::string& line : read_log(kResetLog)) {
        // With exceptions turned off, a malformed line parses to a discarded value, which is not
        // an object, so the check below skips it and later entries are still read.
        const auto j = nlohmann::json::parse(line, nullptr, false);
        if (!j.is_object()) continue;
        // Defaults cover absent keys only: `{"host_no":3}` gives host 3, port 0 and engine false,
        // while a present key of the wrong type makes value() throw.
        out.push_back({j.value("host_no", std::uint64_t{0}), j.value("serial", ""),
                       j.value("pci_function", std::uint16_t{0}), j.value("port_num", 0u), j.value("sub_code", 0u),
                       j.value("engine", false)});
    }
    return out;
}

void clear_reset_log() { clear_log(kResetLog); }

EdcState edc_state(std::uint64_t host_no) { return Simulator::instance().edc_state(host_no); }

void edc_power_cycle(std::uint64_t host_no) { Simulator::instance().edc_power_cycle(host_no); }

void set_counter(std::uint64_t host_no, std::uint64_t callback_id, const std::string& field, std::uint64_t value) {
    // An empty optional means no remote port is named; set_remote_counter passes a WWPN to the
    // same method.
    Simulator::instance().set_counter(host_no, std::nullopt, callback_id, field, value);
}

void set_remote_counter(std::uint64_t host_no, const Wwn& remote_wwpn, std::uint64_t callback_id,
                        const std::string& field, std::uint64_t value) {
    Simulator::instance().set_counter(host_no, remote_wwpn, callback_id, field, value);
}

void set_remote_counter_step(std::uint64_t host_no, const Wwn& remote_wwpn, const std::string& field,
                             std::uint64_t step) {
    Simulator::instance().set_remote_counter_step(host_no, remote_wwpn, field, step);
}

}  // namespace bksim
