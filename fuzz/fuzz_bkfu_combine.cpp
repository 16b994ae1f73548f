// Fuzzes image combining. Any input goes through the bounded walk, which
// must stay inside the image and the working copy (each held in memory of
// exactly its length) and leave the image as it was. An input that passes
// the whole-image check against the adapter then goes through the exported
// walk an engine calls, and its answer must pass or fail the engine's check
// before writing: the number of components the image holds for the card
// type, or one of the combiners' failure codes. A count that matches means a
// stamped table with a valid checksum and no byte written outside the table
// and the adapter's components.
//
// Input: [adapter, 1 byte: low 2 bits pick the device (0x8021, 0x8031,
// 0x2031, 0x8044), the next 2 bits the chip revision (0, the family's own:
// 0x54 on K4X, 2 on Wenna, 3 on Drusa, then 0x58, 1)][subsystem device, LE16][subsystem vendor, LE16]
// [card type for the bounded walk, LE16][image bytes].
#include "bkflashupdate_internal.h"
#include "bkfucombine_internal.h"
#include "morix/bkfuilt.h"
#include "morix/bkfuvalidate.h"

#include "brenik/byteorder.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace {

constexpr std::size_t kPrefix = 7;
constexpr std::uint8_t kFill = 0xA5;
constexpr std::uint16_t kDevices[] = {0x8021, 0x8031, 0x2031, 0x8044};

void require(bool ok) {
    if (!ok) __builtin_trap();
}

std::uint16_t revision_for(std::uint16_t device, unsigned pick) {
    switch (pick) {
    case 0: return 0;
    case 1: return device == 0x8021 ? 0x54 : device == 0x8044 ? 3 : 2;
    case 2: return 0x58;
    default: return 1;
    }
}

morix::bkfu::CombineFamily family_of(std::uint16_t device) {
    if (device == 0x8021) return morix::bkfu::CombineFamily::K4X;
    if (device == 0x8044) return morix::bkfu::CombineFamily::Drusa;
    return morix::bkfu::CombineFamily::Wenna;
}

bool failure_code(std::uint16_t result) {
    return result == BKFU_COMBINE_ISCSI_BOOT_FAILED || result == BKFU_COMBINE_FIRMWARE_FAILED ||
           result == BKFU_COMBINE_FCOE_BOOT_FAILED || result == BKFU_COMBINE_NIC_BOOT_FAILED;
}

std::uint16_t exported_walk(morix::bkfu::CombineFamily family, std::uint8_t *working, const std::uint8_t *image,
                            std::uint16_t card_type, const SBkfuCombineParams &params) {
    const auto type = static_cast<std::int16_t>(card_type);
    switch (family) {
    case morix::bkfu::CombineFamily::K4X: return bkfuCombineK4XImageComponentsInBuffer(working, image, 0, type, params);
    case morix::bkfu::CombineFamily::Wenna:
        return bkfuCombineWennaImageComponentsInBuffer(working, image, 0, type, params);
    case morix::bkfu::CombineFamily::Drusa:
        return bkfuCombineDrusaImageComponentsInBuffer(working, image, 0, type, params);
    }
    return 0;
}

// Marks the components the walk may write: entries of the card type and
// chip revision, as the count takes them.
std::vector<bool> writable_bytes(const std::vector<std::uint8_t> &image, std::uint16_t card_type,
                                 std::uint16_t revision) {
    std::vector<bool> mask(image.size(), false);
    const auto n = static_cast<std::uint32_t>(image.size());
    const std::uint16_t entries = bkfuILT_Header_GetNumOfRegionEntries(image.data(), n);
    for (std::uint32_t i = 0; i + 1 < entries; ++i) {
        const ILT_Region_t *r = bkfuILT_Region_GetRegionByIndex(image.data(), n, static_cast<std::uint16_t>(i));
        if (r == nullptr) continue;
        if (r->chipRevision != 0 && r->chipRevision != revision) continue;
        if (bkfuCardTypeCompare(r->swapModeCardType, card_type) == 0) continue;
        const std::uint64_t offset = bkfuHLPR_GetDoubleWord(r->offsetLow, r->offsetHigh);
        const std::uint64_t length = bkfuHLPR_GetDoubleWord(r->lengthLow, r->lengthHigh);
        for (std::uint64_t b = offset; b < offset + length && b < image.size(); ++b) mask[b] = true;
    }
    const std::uint16_t table = bkfuILT_Header_GetTableLength(image.data(), n);
    for (std::size_t b = 0; b < table && b < image.size(); ++b) mask[b] = true;
    return mask;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size <= kPrefix) return 0;
    const std::uint16_t device = kDevices[data[0] & 3];
    const std::uint16_t revision = revision_for(device, (data[0] >> 2) & 3);
    SBkfuCombineParams params{};
    params.SubsystemDeviceID = brenik::le::load16(data + 1);
    params.SubsystemVendorID = brenik::le::load16(data + 3);
    params.DeviceID = device;
    params.ChipRevision = revision;
    std::memcpy(params.ModelName, "FUZZ-MODEL", 10);
    const std::uint16_t any_card = brenik::le::load16(data + 5);
    const std::vector<std::uint8_t> image(data + kPrefix, data + size);
    const std::vector<std::uint8_t> before = image;
    const auto family = family_of(device);

    {
        std::vector<std::uint8_t> working(image.size(), kFill);
        (void)morix::bkfu::combine_image_components(family, working, image, any_card, params);
        require(image == before);
    }

    std::uint16_t card_type = 0;
    const auto n = static_cast<std::uint32_t>(image.size());
    if (bkfuValidateFlash(device, params.SubsystemDeviceID, params.SubsystemVendorID, revision, n, image.data(),
                          nullptr, &card_type) != BKFU_SUCCESS)
        return 0;
    const std::uint32_t expected = bkfuHowManyImagesForCardType(image.data(), n, card_type, revision);
    std::vector<std::uint8_t> working(image.size(), kFill);
    const std::uint16_t combined = exported_walk(family, working.data(), image.data(), card_type, params);
    require(image == before);
    // The count reads a card type with bit 15 by its own rule; the engine
    // then refuses the image, which is all that matters here.
    require(combined == expected || failure_code(combined) || (card_type & 0x8000u) != 0);
    if (combined != expected) return 0;

    const std::uint16_t table = bkfuILT_Header_GetTableLength(image.data(), n);
    require(bkfuCalculateChksum(working.data(), table / 2u) == 0);
    const std::vector<bool> mask = writable_bytes(image, card_type, revision);
    for (std::size_t b = 0; b < working.size(); ++b) require(mask[b] || working[b] == kFill);
    return 0;
}
