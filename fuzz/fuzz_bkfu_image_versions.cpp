// Fuzzes the flash-update library's image queries: the versions an image
// carries and the adapters it is meant for (bare FC firmware files, layout
// tables, card-type lists, region revisions). The image is memory of
// exactly its length; every slot and the revision text stay terminated, and
// the list has the count it claims.
#include "bkflashupdate_internal.h"
#include "morix/bkfuversions.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void require(bool ok) {
    if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> image(data, data + size);
    const auto length = static_cast<std::uint32_t>(image.size());

    SBkfuVersions v;
    std::memset(&v, 0x5A, sizeof v);
    const BkfuStatus status = bkfuGetFirmwareImageVersion(&v, length, image.data());
    require(status == BKFU_SUCCESS || status == BKFU_ERR_NO_ILT || (status == BKFU_ERR_FAILED && size == 0));
    const auto* slots = reinterpret_cast<const char*>(&v);
    for (std::size_t i = 0; i < sizeof v / BKFU_VERSION_TEXT_SIZE && status != BKFU_ERR_FAILED; ++i)
        require(std::memchr(slots + i * BKFU_VERSION_TEXT_SIZE, 0, BKFU_VERSION_TEXT_SIZE) != nullptr);

    SBkfuSupportedAdapter* list = nullptr;
    std::uint32_t count = 0;
    char* text = nullptr;
    const BkfuStatus supported = bkfuGetFirmwareImageSupportedAdaptersV3(&list, &count, &text, image.data(), length);
    if (supported == BKFU_SUCCESS || supported == BKFU_ERR_INVALID_IMAGE) {
        require((count == 0) == (list == nullptr));
        for (std::uint32_t i = 0; i < count; ++i)
            for (std::uint32_t j = i + 1; j < count; ++j) require(std::memcmp(&list[i], &list[j], sizeof list[i]) != 0);
        require(text != nullptr);
        // "NA" lives in 24 bytes, the revision texts in 128.
        require(std::memchr(text, 0, 3) != nullptr || std::memchr(text, 0, BKFU_CHIP_REVISION_TEXT_SIZE) != nullptr);
    } else {
        require(list == nullptr && count == 0);
    }
    std::free(list);
    std::free(text);
    return 0;
}
