// Fabric-service requests as tests send them through the CT pass-through.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace brenik::testing {

// A CT request: the 16-byte CT_IU header (revision 1, the service's GS type
// and subtype, the command code), then `payload`. Sized once, so that the
// payload is copied into room that is already there.
inline std::vector<std::uint8_t> ct_request(std::uint8_t gs_type, std::uint8_t gs_subtype, std::uint16_t command,
                                            const std::vector<std::uint8_t>& payload = {}) {
    constexpr std::size_t kHeaderBytes = 16;
    std::vector<std::uint8_t> r(kHeaderBytes + payload.size(), 0);
    r[0] = 0x01;
    r[4] = gs_type;
    r[5] = gs_subtype;
    r[8] = static_cast<std::uint8_t>(command >> 8);
    r[9] = static_cast<std::uint8_t>(command);
    std::copy(payload.begin(), payload.end(), r.begin() + kHeaderBytes);
    return r;
}

}  // namespace brenik::testing
