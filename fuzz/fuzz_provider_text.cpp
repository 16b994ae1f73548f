// The provider's text functions from bytes: the number and address parsers
// on any text, the address writers on any address. Every text ends inside
// its buffer, the IPv6 texts parse back to their address, and a number's
// text reads back as the number.
#include "fuzz_input.h"

#include "text_functions.h"

#include <arpa/inet.h>
#include <array>
#include <cstring>
#include <string>

namespace {

void require_terminated(std::span<const char> buffer) {
    FUZZ_REQUIRE(fuzz_input::terminated(buffer.data(), buffer.size()));
}

// `address` must point at 16 readable bytes in network order. The comparison is by value, so any
// valid IPv6 spelling of the address passes.
void require_parses_to(const char* text, const std::uint8_t* address) {
    in6_addr parsed{};
    FUZZ_REQUIRE(::inet_pton(AF_INET6, text, &parsed) == 1);
    FUZZ_REQUIRE(std::memcmp(&parsed, address, 16) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The copy supplies the terminating zero that the raw input lacks. A zero byte inside the
    // input ends the text early for the readers of c_str(), while SplitString gets the whole
    // string.
    const std::string text(reinterpret_cast<const char*>(data), size);

    std::int32_t i = 0;
    std::uint32_t u = 0;
    std::uint64_t ull = 0;
    FUZZ_REQUIRE(provider::atoi(text.c_str(), i) <= 1);
    FUZZ_REQUIRE(provider::atou(text.c_str(), u) <= 1);
    FUZZ_REQUIRE(provider::atollu(text.c_str(), ull) <= 1);
    char number[provider::kNumber64Text];
    provider::itoa(i, number);
    std::int32_t back = 0;
    FUZZ_REQUIRE(provider::atoi(number, back) == 1 && back == i);
    provider::llutoa(ull, number);
    std::uint64_t back64 = 0;
    FUZZ_REQUIRE(provider::atollu(number, back64) == 1 && back64 == ull);

    _morix_ipaddr record;
    // The nonzero fill makes the PrefixLength check fail if the parser leaves that field
    // unwritten.
    std::memset(&record, 0xAB, sizeof record);
    FUZZ_REQUIRE(provider::strToMORIX_IPADDR(&record, text.c_str()) == 0);
    FUZZ_REQUIRE(record.Family <= provider::kFamilyIPv6 && record.PrefixLength == 0);

    // Inputs shorter than 24 bytes are padded with zeros, so the fixed-size reads below stay
    // inside the array.
    std::array<std::uint8_t, 24> raw{};
    std::memcpy(raw.data(), data, std::min(size, raw.size()));
    const std::span<const std::uint8_t, 16> address(raw.data(), 16);
    for (const bool padded : {false, true}) {
        char compact[provider::kIPv6Text];
        provider::ipv6addr_build_ipv6_str_compact(address, padded, compact);
        require_terminated(compact);
        require_parses_to(compact, raw.data());
    }
    std::memcpy(&record, raw.data(), sizeof record);
    const std::string written = provider::MORIX_IPADDRToStr(record);
    FUZZ_REQUIRE(written.size() < 256);
    if (record.Family == provider::kFamilyIPv6) {
        // inet_pton refuses a prefix suffix, so "fe80::1/64" is cut to "fe80::1"; without a slash,
        // find gives npos and the whole text stays.
        const std::string bare = written.substr(0, written.find('/'));
        require_parses_to(bare.c_str(), raw.data());
    }
    for (const int kind : {0, 4, 6, static_cast<int>(raw[20])}) {
        char nic[provider::kIPv6Text];
        provider::nicadapter_IPaddToStr(raw.data(), nic, kind);
        require_terminated(nic);
        char tiny[7];
        provider::nicadapter_IPaddToStr(raw.data(), tiny, kind);
        require_terminated(tiny);
    }
    MORIX_ISCSIIPADDR iscsi{};
    std::memcpy(&iscsi, raw.data(), sizeof iscsi);
    FUZZ_REQUIRE(std::strlen(provider::iscsiadapter_IPToStr(&iscsi)) < 128);
    char dotted[provider::kIPv4Text];
    provider::IPv4addToStr(std::span<const std::uint8_t, 4>(raw.data(), 4), dotted);
    require_terminated(dotted);

    char copy[9];
    // The result must stay below the buffer size however long the source is: at most 8 here.
    FUZZ_REQUIRE(provider::safeStrCpy(copy, text.c_str(), sizeof copy) < sizeof copy);
    const char delimiter = size > 0 ? static_cast<char>(data[0]) : ':';
    std::size_t joined = 0;
    // Each piece counts one delimiter, one more than the text holds: ":a:b" split at ':' into "",
    // "a" and "b" gives 1 + 2 + 2 = 5, its 4 characters plus 1.
    for (const std::string& piece : provider::SplitString(text, delimiter)) joined += piece.size() + 1;
    FUZZ_REQUIRE(joined <= text.size() + 1);
    return 0;
}
