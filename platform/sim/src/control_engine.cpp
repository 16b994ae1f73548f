// Test control of the converged ports and the FCoE engines: the XGMAC
// block, engine requests (the engine shim's driver side), their journal and
// faults, and the engine's last image.
#include "bksim/control.h"

#include "simulator.h"

namespace bksim {

void set_xgmac(std::uint64_t host_no, std::vector<std::uint8_t> bytes) {
    Simulator::instance().set_xgmac(host_no, std::move(bytes));
}

bool has_engine(std::uint64_t host_no) { return Simulator::instance().has_engine(host_no); }

EngineAnswer engine_request(std::uint64_t host_no, std::span<const std::uint8_t> request) {
    return Simulator::instance().engine_request(host_no, request);
}

std::vector<EngineRequest> engine_requests() { return Simulator::instance().engine_requests(); }

void clear_engine_requests() { Simulator::instance().clear_engine_requests(); }

void inject_engine_status(std::uint64_t host_no, std::uint16_t operation, std::uint32_t selector, std::uint32_t status,
                          int times) {
    Simulator::instance().inject_engine_status(host_no, operation, selector, status, times);
}

void override_engine_count(std::uint64_t host_no, std::uint32_t info_type, std::uint32_t count, int times) {
    Simulator::instance().override_engine_count(host_no, info_type, count, times);
}

std::vector<std::uint8_t> engine_image(std::string_view serial) { return Simulator::instance().engine_image(serial); }

}  // namespace bksim
