// The IP address text parser on any text and requested family: the entry,
// the IPv6 validator and the entry point's family word. A conversion fills
// no more than the 16 address bytes, a refusal leaves family 0 and a
// terminated message, and the family word changes only on success.
#include "ipv6addr.h"

#include "fuzz_input.h"

#include "morix/morix_api.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace api = morix::api;
    fuzz_input::Reader in(data, size);
    const std::vector<std::uint8_t> head = in.take(1);
    if (head.empty()) return 0;
    const std::uint32_t family = head[0] % 3 == 0 ? 4 : head[0] % 3 == 1 ? 6 : head[0];
    const std::vector<std::uint8_t> rest = in.take(in.left());
    const std::string text(rest.begin(), rest.end());  // up to its first NUL as a C text

    std::array<std::uint8_t, 16> bytes{};
    std::uint32_t kind = 9;
    const int status = api::cnaIPaddStrToUintWithProtType(text.c_str(), bytes.data(), family, &kind);
    FUZZ_REQUIRE(status == 0 || status == 1);
    FUZZ_REQUIRE(status == 0 ? (kind == 1 || kind == 2) : kind == 0);
    if (family == 4) FUZZ_REQUIRE(kind != 2);
    if (family == 6) FUZZ_REQUIRE(kind != 1);
    FUZZ_REQUIRE(fuzz_input::terminated(api::ipv6addr_get_error_msg(), api::kIpErrorMessageSize));

    std::uint32_t code = 0;
    const int valid = api::ipv6addr_IsIPv6Address(text.c_str(), &code, bytes.data());
    FUZZ_REQUIRE(valid == 1 ? code == 0 : code != 0);

    MORIX_ISCSIIPADDR address{};
    address.Type = 7;
    const MorixStatus converted = MORIX_ConvertIPAddressFromString(text.c_str(), &address, family);
    FUZZ_REQUIRE(converted == 0 ? address.Type <= 1 : address.Type == 7);
    return 0;
}
