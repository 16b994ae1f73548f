// Test control of the simulated host's adapters: flash, firmware dumps, the
// FRU EEPROM, port QoS and the update attributes the driver was sent.
#include "bksim/control.h"

#include "simulator.h"
#include "state.h"

#include <nlohmann/json.hpp>
#include <string>

namespace bksim {

// Gives tests access to adapter and port state, found by adapter serial or host number, and reads
// back the update attributes the driver was sent. All but the log reader forward to the Simulator;
// that one rebuilds its answer from the log on each call.
std::vector<std::uint8_t> dump_contents(std::uint64_t host_no) { return Simulator::instance().dump_contents(host_no); }

std::vector<std::uint8_t> fru_eeprom(std::string_view serial) { return Simulator::instance().fru(serial).first; }

std::uint8_t fru_status(std::string_view serial) { return Simulator::instance().fru(serial).second; }

PortQos port_qos(std::uint64_t host_no) { return Simulator::instance().port_qos(host_no); }

namespace {
constexpr std::string_view kAttributesLog = "update-attributes.log";
}  // namespace

// Expects one JSON object per log line and returns the entries in log order.
std::vector<SentUpdateAttributes> sent_update_attributes() {
    std::vector<SentUpdateAttributes> out;
    for (const std::string& line : read_log(kAttributesLog)) {
        // With exceptions turned off, a line that does not parse gives a discarded value, which is
        // not an object and is skipped below.
        const auto j = nlohmann::json::parse(line, nullptr, false);
        if (!j.is_object()) continue;
        // A missing key takes the default given here, but a key holding the wrong type still
        // throws.
        out.push_back({j.value("host_no", std::uint64_t{0}), j.value("serial", ""),
                       j.value("capabilities", std::uint64_t{0}), j.value("outage_duration", 0u),
                       j.value("reserved", std::vector<std::uint8_t>{})});
    }
    return out;
}

std::vector<std::uint8_t> flash_read(std::string_view serial, std::uint64_t address, std::uint64_t length) {
    return Simulator::instance().flash_read(serial, address, length);
}

void flash_write(std::string_view serial, std::uint64_t address, std::span<const std::uint8_t> bytes) {
    Simulator::instance().flash_write(serial, address, bytes);
}

std::optional<RegionPlace> flash_region(std::string_view serial, std::uint16_t region) {
    return Simulator::instance().flash_region(serial, region);
}

}  // namespace bksim
