// Fuzzes the flash-update library's check of a whole image against an
// adapter and its reading of the image's versions: the table header and
// chip-version checks, the count and component walk, bkfuValidateFlash, the
// image component versions, and the time stamp written into a copy of the
// layout table. The image is held in memory of exactly its length, so a read
// past it shows; it must come out of every routine as it went in, and every
// answer must stay within its set.
//
// Input: [adapter, 1 byte: low 2 bits pick the family's device (0x8001,
// 0x8021, 0x8031, 0x8044), the next 2 bits the chip revision (0, 1, 0x54,
// 0x58)][subsystem device, LE16][subsystem vendor, LE16][card type, LE16]
// [stamp destination size, LE16][image bytes].
#include "bkflashupdate_internal.h"
#include "morix/bkfuilt.h"
#include "morix/bkfuvalidate.h"

#include "brenik/byteorder.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr std::size_t kPrefix = 9;
constexpr std::uint16_t kDevices[] = {0x8001, 0x8021, 0x8031, 0x8044};
constexpr std::uint16_t kRevisions[] = {0, 1, 0x54, 0x58};

void require(bool ok) {
    if (!ok) __builtin_trap();
}

bool validate_status(BkfuStatus s) {
    switch (s) {
    case BKFU_SUCCESS:
    case BKFU_ERR_UNSUPPORTED_DEVICE:
    case BKFU_ERR_NO_MEMORY:
    case BKFU_ERR_NO_CARD_TYPE:
    case BKFU_ERR_ILT_SIGNATURE:
    case BKFU_ERR_INVALID_IMAGE:
    case BKFU_ERR_NO_ILT:
    case BKFU_ERR_REGION_NOT_FOUND: return true;
    default: return false;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size <= kPrefix) return 0;  // an empty image would be a null pointer
    const std::uint16_t device = kDevices[data[0] & 3];
    const std::uint16_t revision = kRevisions[(data[0] >> 2) & 3];
    const std::uint16_t ssdid = brenik::le::load16(data + 1);
    const std::uint16_t ssvid = brenik::le::load16(data + 3);
    const std::uint16_t card = brenik::le::load16(data + 5);
    const std::uint16_t stamp_size = brenik::le::load16(data + 7);
    const std::vector<std::uint8_t> image(data + kPrefix, data + size);
    const std::vector<std::uint8_t> before = image;
    const auto n = static_cast<std::uint32_t>(image.size());
    const std::uint8_t* p = image.data();

    const BkfuStatus header = bkfuValidateILTImageHeader(device, ssdid, ssvid, p, n);
    require(header == 0 || header == 5 || header == 6 || header == 25);
    const BkfuStatus chip = bkfuValidateILTChipVersion(revision, p, n);
    require(chip == 0 || chip == 5 || chip == 6 || chip == 25 || chip == 26);

    const std::uint32_t count = bkfuHowManyImagesForCardType(p, n, card, revision);
    require(count <= BKFU_MAX_WALKED_REGIONS);
    SBkfuImageVersions versions{};
    const std::int32_t walked = bkfuValidateImageComponents(device, revision, p, n, count, card, &versions);
    const auto most = static_cast<std::int32_t>(BKFU_MAX_WALKED_REGIONS);
    require(walked == BKFU_WALK_FAILED || (walked >= 0 && walked <= most));
    // The count takes a card type with bit 15 as 0, the walk takes it as
    // given; otherwise they agree on which regions apply.
    if ((card & 0x8000) == 0) require(walked == BKFU_WALK_FAILED || static_cast<std::uint32_t>(walked) <= count);

    // Outputs are written on success only.
    SBkfuImageVersions out;
    std::memset(&out, 0x5A, sizeof out);
    std::uint16_t out_card = 0x5A5A;
    const BkfuStatus validated = bkfuValidateFlash(device, ssdid, ssvid, revision, n, p, &out, &out_card);
    require(validate_status(validated));
    if (validated != BKFU_SUCCESS) {
        require(out_card == 0x5A5A);
        for (std::size_t i = 0; i < sizeof out; ++i) require(reinterpret_cast<const std::uint8_t*>(&out)[i] == 0x5A);
    }

    SBkfuImageVersions image_versions{};
    const BkfuStatus fw = bkfuGetImageFWVersions(p, n, &image_versions);
    require(fw == 0 || fw == 2 || fw == 9 || fw == 25);

    // A copy of the given size modulo the image's length + 65: smaller,
    // equal and larger copies all come up, each of exactly its length.
    std::vector<std::uint8_t> copy(stamp_size % (image.size() + 65));
    const std::uint32_t stamped = bkfuUdpateTimeStamp(copy.data(), static_cast<std::uint32_t>(copy.size()), p, n);
    require(stamped == 0 || stamped == 1);

    require(image == before);
    return 0;
}
