// Any RDP reply bytes with any received length through the reply's walk
// and through each descriptor decoder at any offset.
//
// What must hold:
// - nothing is read past the bytes received (an exact-size heap copy, for
//   ASan), whatever the list length and the descriptor lengths say;
// - the parser answers 0, and sets the vendor flag exactly when the first
//   product data descriptor of the list that lies inside it names a TARVIK
//   vendor, leaving it alone otherwise;
// - a decoder leaves the offset on a word inside the bytes, or where it was
//   when the descriptor's head does not fit.
//
// Input: [received length, 2 bytes][decoder offset, 2 bytes][reply bytes...];
// the received length is taken modulo 2049, bytes the input lacks are 0.
#include "morix/diagswitch.h"

#include "fuzz_input.h"

#include "brenik/byteorder.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using fuzz_input::read_u16;
using fuzz_input::Reader;

using Decoder = std::uint32_t (*)(const std::uint8_t*, std::uint32_t, std::uint32_t*, std::uint32_t);
constexpr std::array<Decoder, 9> kDecoders{
    DecodeDiagParamsDescriptorData,      DecodeSFPDiagParamDescriptorData,        DecodePortSpeedDescriptorData,
    DecodeLinkErrorStatusDescriptorData, DecodePortNameDescriptorData,            DecodeFECStatusDescriptorData,
    DecodeBufferCreditsStatusDescriptorData, DecodeOpticalElementData,            DecodeOpticalProductDataDescriptor,
};

using brenik::be::load32;

// Whether the vendor flag is due: the first product data tag of the list,
// when its descriptor lies inside, with "TARVIK" in its 16 name bytes.
bool tarvik_expected(const std::uint8_t* reply, std::size_t size) {
    if (size < 4) return false;
    const std::size_t limit = std::min<std::size_t>(size, 4 + std::size_t{load32(reply)});
    for (std::size_t at = 4; at + 4 <= limit; at += 4) {
        if (load32(reply + at) != RDP_TAG_OPTICAL_PRODUCT) continue;
        if (at + 8 > limit || load32(reply + at + 4) > limit - at - 8) return false;
        const std::size_t words = std::min<std::size_t>(load32(reply + at + 4) / 4, 4);
        std::array<char, 17> name{};
        std::memcpy(name.data(), reply + at + 8, 4 * words);
        return std::strstr(name.data(), "TARVIK") != nullptr;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Reader in(data, size);
    const std::uint32_t received = read_u16(in) % 2049u;
    const std::uint32_t decoder_offset = read_u16(in);
    const std::vector<std::uint8_t> rest = in.take(in.left());
    const auto reply = std::make_unique<std::uint8_t[]>(received == 0 ? 1 : received);
    std::copy_n(rest.begin(), std::min<std::size_t>(rest.size(), received), reply.get());

    std::uint8_t flag = 0x5A;
    FUZZ_REQUIRE(ParseRDPDataBuffer(reply.get(), received, &flag) == 0);
    FUZZ_REQUIRE(flag == (tarvik_expected(reply.get(), received) ? 1 : 0x5A));

    for (const Decoder decode : kDecoders) {
        std::uint32_t offset = decoder_offset;
        decode(reply.get(), received, &offset, 4);
        const bool head_fits = std::size_t{decoder_offset} + 8 <= received;
        FUZZ_REQUIRE(head_fits ? offset >= decoder_offset + 4u && std::size_t{offset} + 4 <= received
                               : offset == decoder_offset);
    }
    char vendor[8];
    std::uint32_t offset = decoder_offset;
    DecodeSwitchVendorFromOpticalProductDescriptor(reply.get(), received, &offset, vendor, sizeof vendor);
    FUZZ_REQUIRE(std::size_t{decoder_offset} + 8 > received || strnlen(vendor, sizeof vendor) < sizeof vendor);
    return 0;
}
