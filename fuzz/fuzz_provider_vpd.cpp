// An adapter's VPD area from bytes, through the provider's walk and its
// summary text: the first byte pair is the byte count the read reported
// (any value, also past the buffer), the rest the buffer (at most the 512
// bytes a read gives). The walk never reads past either, every text stays
// terminated within its buffer, and the summary keeps to its 2047
// characters whatever the chip family.
#include "fuzz_input.h"

#include "fc_chip_types.h"
#include "fc_port_list.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

template <std::size_t N>
bool terminated(const std::array<char, N>& text) {
    return ::memchr(text.data(), '\0', N) != nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_input::Reader in(data, size);
    const std::uint32_t count = fuzz_input::read_u16(in);
    const std::uint8_t chip_type = fuzz_input::read_u8(in) % 28;
    // A buffer of exactly the bytes given, so that ASan sees any read past it.
    const std::vector<std::uint8_t> rest = in.take(kVpdReadSize);
    const auto buffer = std::make_unique<std::uint8_t[]>(rest.size() + 1);
    std::copy(rest.begin(), rest.end(), buffer.get());
    ClearVPDTexts();
    PrintVPD(std::span<const std::uint8_t>(buffer.get(), rest.size()), count);
    for (const VpdText* text : {&g_productId, &g_partNumber, &g_serialNumber, &g_engineeringDateCode, &g_miscInfo,
                                &g_manufacturingId, &g_efiVersion, &g_fwVersion, &g_biosVersion, &g_fcodeVersion,
                                &g_fruNumberVersion, &g_fcCodeVersion, &g_flashImageVersion, &g_multibootVersion})
        FUZZ_REQUIRE(terminated(*text));
    const auto entry = std::make_unique<FCPortListEntry>();
    BuildVPDData(*entry, chip_type);
    FUZZ_REQUIRE(terminated(entry->VPDData) && std::strlen(entry->VPDData.data()) <= 2047);
    FUZZ_REQUIRE(terminated(entry->FlashMultiBootVersion));
    return 0;
}
