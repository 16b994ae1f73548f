// Image-status records: accessors, the 32-bit additive checksum, validity,
// and the alternate-copy mapping.
#include "morix/imagestatus.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Builds 16-byte image-status records by hand and checks how they are read, sealed and judged
// valid, then checks which region id stands for the alternate copy. The builder lays out the bytes
// in little-endian order and computes the checksum last, so its records start out valid and a test
// can spoil one on purpose. Validity needs both the expected signature and words that sum to zero.
// The region mapping is separate: it takes a region id and a set of active-copy bytes and returns
// either the partner id or the same id.
std::array<std::uint8_t, 16> record_bytes(std::uint8_t mask, std::uint16_t gen, std::uint8_t bitmap, std::uint8_t tool,
                                          std::uint32_t signature) {
    std::array<std::uint8_t, 16> b{};
    b[0] = mask;
    b[1] = static_cast<std::uint8_t>(gen);
    b[2] = static_cast<std::uint8_t>(gen >> 8);
    b[3] = 0x02;  // version 1.2
    b[4] = 0x01;
    b[5] = bitmap;
    b[6] = 0xA5;  // not ours; carried
    b[7] = tool;
    // The signature fills bytes 12 to 15, lowest byte first. Bytes 8 to 11 stay zero until the
    // checksum is written.
    for (int i = 0; i < 4; ++i) b[12 + i] = static_cast<std::uint8_t>(signature >> (8 * i));
    // Has to come last: the sum covers all 16 bytes, and any later change to the record makes it
    // invalid.
    CoreCalculateChecksum32(b.data(), 16, 8);
    return b;
}

// A view of the caller's array, not a copy, so the array must outlive the pointer.
const bk_image_status* as_record(const std::array<std::uint8_t, 16>& b) {
    return reinterpret_cast<const bk_image_status*>(b.data());
}

TEST(ImageStatusRecord, AccessorsReadTheLittleEndianFields) {
    // Mask 0xF3 must read back as 1, which shows that the higher bits are dropped. Generation
    // 0x1234 has two different bytes, so a swapped byte order would be caught.
    const auto b = record_bytes(0xF3, 0x1234, 0x12, 7, BK_AUX_IMAGE_STATUS_SIGNATURE);
    const bk_image_status* r = as_record(b);
    EXPECT_EQ(CoreGetImageStatusMask(r), 1u);
    EXPECT_EQ(CoreGetImageStatusGenerationNumber(r), 0x1234);
    EXPECT_EQ(CoreGetImageStatusVersion(r), 0x0102);
    EXPECT_EQ(CoreGetImageStatusComponentsBitMap(r), 0x12);
    EXPECT_EQ(CoreGetImageStatusToolId(r), 7);
    EXPECT_EQ(CoreGetImageStatusSignature(r), BK_AUX_IMAGE_STATUS_SIGNATURE);
    EXPECT_EQ(CoreGetImageStatusCheckSum(r), static_cast<std::uint32_t>(b[8] | b[9] << 8 | b[10] << 16 | b[11] << 24));
    // 0x12 is binary 0001 0010, so bits 1 and 4 give 1 and the other six give 0.
    for (std::uint32_t bit = 0; bit < 8; ++bit)
        EXPECT_EQ(CoreGetAuxImageStatusComponentsBitMap(r, bit), (0x12u >> bit) & 1u) << bit;
    // Bit 4: NVMe parameters on the secondary copy.
    const auto nvme = record_bytes(1, 1, 0x10, 0, BK_AUX_IMAGE_STATUS_SIGNATURE);
    EXPECT_EQ(CoreGetAuxImageStatusComponentsBitMap(as_record(nvme), 4), 1u);
    // Bit 8 lies past the one-byte bitmap and reads as 0.
    EXPECT_EQ(CoreGetAuxImageStatusComponentsBitMap(as_record(nvme), 8), 0u);

    // Every accessor accepts a null record and returns 0, and a null record is not valid.
    EXPECT_EQ(CoreGetImageStatusMask(nullptr), 0u);
    EXPECT_EQ(CoreGetImageStatusGenerationNumber(nullptr), 0);
    EXPECT_EQ(CoreGetImageStatusVersion(nullptr), 0);
    EXPECT_EQ(CoreGetImageStatusComponentsBitMap(nullptr), 0);
    EXPECT_EQ(CoreGetImageStatusToolId(nullptr), 0);
    EXPECT_EQ(CoreGetImageStatusCheckSum(nullptr), 0u);
    EXPECT_EQ(CoreGetImageStatusSignature(nullptr), 0u);
    EXPECT_EQ(CoreGetAuxImageStatusComponentsBitMap(nullptr, 1), 0u);
    EXPECT_EQ(CoreIsImageStatusRegionValid(nullptr, BK_IMAGE_STATUS_SIGNATURE_25), 0);
}

TEST(ImageStatusRecord, ChecksumMakesTheWordsSumToZero) {
    std::vector<std::uint8_t> image(512);
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 37 + 11);
    // Keeps the patterned bytes in the checksum field, while the next line zeroes them in the
    // original. Both must end up identical after sealing.
    auto garbage = image;
    std::memset(image.data() + 508, 0, 4);
    const std::uint32_t stored = CoreCalculateChecksum32(image.data(), 512, 508);
    EXPECT_EQ(CoreValidateChecksum32(image.data(), 512), 0);
    EXPECT_EQ(static_cast<std::uint32_t>(image[508] | image[509] << 8 | image[510] << 16 | image[511] << 24), stored);
    // Whatever the checksum field held before gives the same answer.
    EXPECT_EQ(CoreCalculateChecksum32(garbage.data(), 512, 508), stored);
    EXPECT_EQ(garbage, image);
    // Flipping a single bit changes one word and so the total, which is enough for validation to
    // fail.
    image[100] ^= 0x01;
    EXPECT_EQ(CoreValidateChecksum32(image.data(), 512), -1);
    // A word that would wrap the sum still validates after a recalculation.
    std::vector<std::uint8_t> ones(16, 0xFF);
    CoreCalculateChecksum32(ones.data(), 16, 4);
    EXPECT_EQ(CoreValidateChecksum32(ones.data(), 16), 0);
    EXPECT_EQ(ones[4], 0x03);  // -(3 * 0xFFFFFFFF) = 3
    // A checksum field outside the buffer changes nothing.
    std::vector<std::uint8_t> small(8, 0x11);
    const auto before = small;
    // A four-byte field at offset 6 would end at 10, past the 8-byte buffer, so the call returns 0
    // and writes nothing.
    EXPECT_EQ(CoreCalculateChecksum32(small.data(), 8, 6), 0u);
    EXPECT_EQ(small, before);
    EXPECT_EQ(CoreCalculateChecksum32(nullptr, 16, 8), 0u);
    EXPECT_EQ(CoreValidateChecksum32(nullptr, 16), -1);
}

TEST(ImageStatusRecord, ValidityNeedsSignatureAndSum) {
    const std::array<std::uint8_t, 16> zero{};
    // An all-zero record passes the sum, since zeros add up to zero. The signature check is what
    // rejects it.
    EXPECT_EQ(CoreIsImageStatusRegionValid(as_record(zero), BK_IMAGE_STATUS_SIGNATURE_25), 0);
    const auto good = record_bytes(1, 3, 0x02, 9, BK_IMAGE_STATUS_SIGNATURE_27);
    EXPECT_EQ(CoreIsImageStatusRegionValid(as_record(good), BK_IMAGE_STATUS_SIGNATURE_27), 1);
    // The auxiliary signature counts only where an auxiliary record is expected.
    EXPECT_EQ(CoreIsImageStatusRegionValid(as_record(good), BK_AUX_IMAGE_STATUS_SIGNATURE), 0);
    const auto aux = record_bytes(1, 3, 0x02, 9, BK_AUX_IMAGE_STATUS_SIGNATURE);
    EXPECT_EQ(CoreIsImageStatusRegionValid(as_record(aux), BK_AUX_IMAGE_STATUS_SIGNATURE), 1);
    EXPECT_EQ(CoreIsImageStatusRegionValid(as_record(aux), BK_IMAGE_STATUS_SIGNATURE_27), 0);
    // One changed byte anywhere (mask, generation, bitmap, tool id) until resealed.
    for (const std::size_t at : {0u, 1u, 2u, 5u, 7u}) {
        auto changed = good;
        // Each change is one flipped bit. The record is rejected until it is sealed again and then
        // accepted, which shows that these bytes count only through the checksum.
        changed[at] ^= 0x40;
        EXPECT_EQ(CoreIsImageStatusRegionValid(as_record(changed), BK_IMAGE_STATUS_SIGNATURE_27), 0) << at;
        CoreCalculateChecksum32(changed.data(), 16, 8);
        EXPECT_EQ(CoreIsImageStatusRegionValid(as_record(changed), BK_IMAGE_STATUS_SIGNATURE_27), 1) << at;
    }
}

TEST(ImageStatusRecord, ToolIdIsKept) {
    // The tool id is global state, so the test ends by setting it back to 0.
    CoreSetToolId(0x5C);
    EXPECT_EQ(CoreGetToolId(), 0x5C);
    CoreSetToolId(0);
    EXPECT_EQ(CoreGetToolId(), 0);
}

// The bytes are laid over the active-regions structure. An expected value equal to the region
// means no mapping takes place.
struct AlternateCase {
    std::uint32_t region;
    std::array<std::uint8_t, 6> bytes;
    std::uint32_t expected;
};

TEST(AlternateRegion, MapsByTheDecidingByte) {
    // All six bytes are equal, so a row does not depend on which of them decides for its region.
    // Here 1 stands for the primary copy, 2 for the secondary and 0 for neither.
    const std::array<std::uint8_t, 6> primary{1, 1, 1, 1, 1, 1};
    const std::array<std::uint8_t, 6> secondary{2, 2, 2, 2, 2, 2};
    const std::array<std::uint8_t, 6> none{};
    // Some pairs map in both directions, such as 0x95 to 0x96 and back. Others do not: 0x01 maps
    // to 0x02, but 0x02 stays. Most rows move with the primary bytes, whereas 0x179 moves to 0x14E
    // with the secondary ones and stays with the primary.
    const AlternateCase cases[] = {
        {0x01, primary, 0x02},
        {0x01, secondary, 0x01},
        {0x95, primary, 0x96},
        {0x125, primary, 0x126},
        {0xDF, primary, 0x124},
        {0x103, primary, 0x10A},
        {0x07, none, 0x07},
        {0x11, primary, 0x0A},
        {0x11, secondary, 0x11},
        {0xBA, primary, 0x10B},
        {0xBA, secondary, 0xBA},
        {0x96, primary, 0x95},
        {0x96, secondary, 0x96},
        {0x124, primary, 0xDF},
        {0x126, primary, 0x125},
        {0x14E, primary, 0x179},
        {0x14E, secondary, 0x14E},
        {0x179, secondary, 0x14E},
        {0x179, primary, 0x179},
        {0x179, none, 0x179},
        // NVRAM, VPD, NPIV and unknown ids stay.
        {0x15, primary, 0x15},
        {0x10D, primary, 0x10D},
        {0x29, primary, 0x29},
        {0x4242, primary, 0x4242},
        {0x02, primary, 0x02},
    };
    for (const auto& c : cases) {
        SD_ACTIVE_REGIONS r{};
        std::memcpy(&r, c.bytes.data(), 6);
        EXPECT_EQ(CoreGetAlternateRegion(c.region, &r), c.expected) << std::hex << c.region;
    }
    // Without active-region data the requested id is returned unchanged, even for one that would
    // otherwise map.
    EXPECT_EQ(CoreGetAlternateRegion(0x95, nullptr), 0x95u);
}

}  // namespace
