// The unified API's VPD walk for the multi-boot version (PrintVPD) on any
// image: every record is bounded by the image, and the text it leaves ends
// inside its buffer.
#include "fchelper.h"

#include "fuzz_input.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace fc = morix::api::fc;
    // An exact-size copy, so that any read past the image is caught.
    const std::vector<std::uint8_t> image(data, data + size);
    std::memset(fc::g_multibootVersion, 'x', sizeof fc::g_multibootVersion);
    fc::g_multibootVersion[0] = '\0';
    fc::PrintVPD(image);
    FUZZ_REQUIRE(fuzz_input::terminated(fc::g_multibootVersion, sizeof fc::g_multibootVersion));
    return 0;
}
