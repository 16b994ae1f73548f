// The CT reply decoders on any reply bytes: element, address, port and
// attached-port lists, the name list, trace-route paths and the switch IP
// text. The first byte picks the length the transport reports, so replies
// shorter than their buffer are covered too; every reply sits at the end of
// its own allocation so that a read past it shows.
#include "ct_internal.h"
#include "coreutil_internal.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

void walk_route(std::span<const std::uint8_t> reply) {
    const auto paths = morix::ct::decode_ftr_paths(reply);
    for (const auto& p : paths.entries) (void)(p.ingressNumber + p.egressNumber);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t cut = data[0] == 0 ? size - 1 : std::min<std::size_t>(size - 1, data[0] * 16u);
    const std::vector<std::uint8_t> reply(data + 1, data + 1 + cut);
    const std::span<const std::uint8_t> bytes(reply);

    (void)morix::ct::decode_names12(bytes);
    for (const auto& a : morix::ct::decode_gmal(bytes).entries) {
        TopoMgmtAddress address{};
        address.length = a.length;
        std::memcpy(address.address, a.text.data(), sizeof address.address);
        char ip[TOPO_MGMT_ADDRESS_SIZE + 1];
        GetSwitchIPFromMA(&address, ip);
    }
    (void)morix::ct::decode_port_list(bytes);
    (void)morix::ct::decode_name_list(bytes);
    walk_route(bytes);
    morix::ct::response_code(bytes);

    // The raw address record as the topology keeps it.
    TopoMgmtAddress address{};
    const std::size_t n = std::min(reply.size(), sizeof address.address + 1);
    if (n > 0) {
        address.length = reply[0];
        std::memcpy(address.address, reply.data() + 1, n - 1);
    }
    char ip[TOPO_MGMT_ADDRESS_SIZE + 1];
    GetSwitchIPFromMA(&address, ip);
    return 0;
}
