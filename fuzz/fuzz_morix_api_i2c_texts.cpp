// The unified API's texts of the adapter's I2C readings from any bytes: the
// UUID's 32 hexadecimal digits and their cross-check (which any 16 bytes
// pass), the converter on any text (bounded by its output and limit), and
// the multi-boot version, whose 36 bytes always end inside its text.
#include "fchelper.h"

#include "fuzz_input.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace fc = morix::api::fc;
    fuzz_input::Reader in(data, size);

    std::array<std::uint8_t, 16> uuid{};
    const std::vector<std::uint8_t> uuid_bytes = in.take(uuid.size());
    std::copy(uuid_bytes.begin(), uuid_bytes.end(), uuid.begin());
    std::array<char, 128> text{};
    FUZZ_REQUIRE(fc::uuid_text(uuid, text));
    FUZZ_REQUIRE(std::strlen(text.data()) == 32);

    // The multi-boot version: 36 bytes read into a text of 37.
    std::vector<char> mbi(37, '\0');
    const std::vector<std::uint8_t> mbi_bytes = in.take(36);
    std::copy(mbi_bytes.begin(), mbi_bytes.end(), mbi.begin());
    FUZZ_REQUIRE(fuzz_input::terminated(mbi.data(), mbi.size()));

    // The converter on the rest: a count, a start index, then the text.
    const std::vector<std::uint8_t> head = in.take(2);
    if (head.size() < 2) return 0;
    const std::vector<std::uint8_t> rest = in.take(in.left());
    const std::string_view hex(reinterpret_cast<const char*>(rest.data()), rest.size());
    std::vector<std::uint8_t> out(16);
    std::size_t index = head[1] % 20;
    const bool within = fc::fillHexValue(head[0] % 24, hex, out, index, out.size());
    if (within) FUZZ_REQUIRE(index <= out.size());
    return 0;
}
