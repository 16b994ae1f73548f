// The component builders against the formats they describe: the RISC
// firmware with its 120-byte header through the engine's firmware check,
// the 36-byte headers, the 32-byte trailers, K4X/NIC firmware, the
// management-processor configuration parameters and the Vint signature
// region byte by byte, with their sums checked by the engine's word sum
// or, for the configuration checksum, recomputed here. A sum asked wrong
// must fail where a right one passes, or a test built on it proves nothing.
#include "biosutils_internal.h"
#include "morix/firmware.h"

#include "flashfix/components.h"
#include "flashfix/firmware.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

using flashfix::Bytes;
using flashfix::get16;
using flashfix::get32;
using flashfix::Sum;

std::uint32_t size_of(const Bytes& b) { return static_cast<std::uint32_t>(b.size()); }

std::string text_at(const Bytes& b, std::size_t at, std::size_t n) {
    return std::string(reinterpret_cast<const char*>(b.data() + at), n);
}

// HLPR_Sum32 over the first `bytes` bytes: 0 when the area checks.
std::uint32_t sum32(const Bytes& b, std::size_t bytes) {
    return HLPR_Sum32(b.data(), static_cast<std::uint32_t>(bytes / 4));
}

TEST(FixtureFirmwareHeader, FieldsWhereTheHeaderPutsThem) {
    flashfix::FirmwareHeaderSpec s;
    s.major = 265;
    s.minor = 1;
    s.sub = 4;
    s.chip_support = 0x40;
    s.start_address = 0x00100000;
    const Bytes h = flashfix::firmware_header(s);
    ASSERT_EQ(h.size(), 120u);
    EXPECT_EQ(HLPR_BEndian4(h.data() + 8), 0x00100000u);
    EXPECT_EQ(HLPR_BEndian4(h.data() + 16), 265u);
    EXPECT_EQ(HLPR_BEndian4(h.data() + 20), 1u);
    EXPECT_EQ(HLPR_BEndian4(h.data() + 24), 4u);
    EXPECT_EQ(HLPR_BEndian4(h.data() + 32), 0x40u);
    EXPECT_EQ(text_at(h, 85, 8), "Firmware");
    s.marker.clear();
    EXPECT_NE(text_at(flashfix::firmware_header(s), 85, 8), "Firmware");
}

TEST(FixtureFirmwareHeader, RiscComponentPassesTheFirmwareCheckOnlyWithRightSums) {
    flashfix::FirmwareHeaderSpec header;
    const Bytes good = flashfix::risc_component(header);
    EXPECT_EQ(validateFirmware(good.data(), size_of(good), "YDQ2532", FIRMWARE_UPDATE_REQUEST), FIRMWARE_VALID);
    // The header stays whole: the first segment's sum sits in a word the
    // header does not interpret, and word 3 is the segment's length.
    EXPECT_EQ(HLPR_BEndian4(good.data()), header.preamble0);
    EXPECT_EQ(HLPR_BEndian4(good.data() + 12), 64u);
    EXPECT_EQ(HLPR_BEndian4(good.data() + 16), header.major);
    EXPECT_EQ(HLPR_BEndian4(good.data() + 32), header.chip_support);

    for (const bool first : {true, false}) {
        SCOPED_TRACE(first ? "first segment wrong" : "second segment wrong");
        flashfix::RiscSpec s;
        s.header = header;
        (first ? s.first_sum : s.second_sum) = Sum::Wrong;
        const Bytes bad = flashfix::risc_image(s);
        EXPECT_EQ(computeFirmwareChecksum(bad.data(), size_of(bad)), FIRMWARE_BAD_STRUCTURE);
    }
}

TEST(FixtureHeader36, EdcAndManagementProcessorPresets) {
    const Bytes edc = flashfix::header36_component(flashfix::edc_firmware_spec());
    EXPECT_EQ(get32(edc, 0), 0x5555BBBBu);
    EXPECT_EQ(HLPR_BEndian4(edc.data() + 32), 0x20000008u);
    // The version word at 16: byte 16 is not part of it.
    EXPECT_EQ(edc[16], 0);
    EXPECT_EQ(edc[17], 2);
    EXPECT_EQ(edc[18], 7);
    EXPECT_EQ(edc[19], 1);

    flashfix::Header36Spec s = flashfix::mpi_firmware_spec();
    s.length = 36;
    const Bytes mpi = flashfix::header36_component(s);
    ASSERT_EQ(mpi.size(), 36u);
    EXPECT_EQ(HLPR_BEndian4(mpi.data() + 32), 0x10000008u);
    EXPECT_NE(get32(mpi, 0), 0x5555BBBBu);
}

TEST(FixtureTrailer, EachKindAtItsSizeWithItsSignatureAndSum) {
    struct Case {
        const char* name;
        flashfix::TrailerSpec spec;
        std::size_t size;
        std::uint32_t signature;
    };
    const Case cases[] = {
        {"bootloader", flashfix::bootloader_spec(), 131072, 0x40400002},
        {"CRBinit", flashfix::crbinit_spec(), 16384, 0x40400000},
        {"Varnick", flashfix::varnick_spec(), 131072, 0x40400001},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes b = flashfix::trailer_component(c.spec);
        ASSERT_EQ(b.size(), c.size);
        const std::size_t at = c.size - 32;
        EXPECT_EQ(get32(b, at), c.signature);
        EXPECT_EQ(b[at + 4], c.spec.major);
        EXPECT_EQ(b[at + 5], c.spec.minor);
        EXPECT_EQ(b[at + 6], c.spec.sub);
        EXPECT_EQ(sum32(b, b.size()), 0u);

        flashfix::TrailerSpec wrong = c.spec;
        wrong.sum = Sum::Wrong;
        EXPECT_NE(sum32(flashfix::trailer_component(wrong), c.size), 0u);
    }
}

TEST(FixtureTrailer, GenericLengthPutsTheTrailerAtItsEnd) {
    flashfix::TrailerSpec s = flashfix::crbinit_spec();
    s.length = 1000;
    const Bytes b = flashfix::trailer_component(s);
    ASSERT_EQ(b.size(), 1000u);
    EXPECT_EQ(get32(b, 968), 0x40400000u);
    EXPECT_EQ(sum32(b, 1000), 0u);
}

TEST(FixtureNicFirmware, SumCoversTheStoredLength) {
    flashfix::NicFirmwareSpec s;
    const Bytes b = flashfix::nic_firmware(s);
    ASSERT_EQ(b.size(), 4096u);
    EXPECT_EQ(get32(b, 0), 0x40400003u);
    EXPECT_EQ(b[4], 5);
    EXPECT_EQ(b[5], 3);
    EXPECT_EQ(b[6], 11);
    EXPECT_EQ(get32(b, 12), 4096u);
    EXPECT_EQ(sum32(b, 4096), 0u);

    // A stored length shorter than the component: the sum covers only that.
    s.stored_length = 1024;
    const Bytes part = flashfix::nic_firmware(s);
    EXPECT_EQ(sum32(part, 1024), 0u);
    EXPECT_EQ(part.size(), 4096u);

    s.stored_length.reset();
    s.sum = Sum::Wrong;
    EXPECT_NE(sum32(flashfix::nic_firmware(s), 4096), 0u);
}

// The configuration checksum recomputed from its definition: 320 words of
// the first 1,280 bytes with bytes 4-7 as 0, negated.
std::uint32_t config_checksum(Bytes b) {
    b.resize(1280, 0);
    b[4] = b[5] = b[6] = b[7] = 0;
    return HLPR_Sum32(b.data(), 320);
}

std::uint32_t stored_checksum(const Bytes& b) { return get32(b, 4); }

TEST(FixtureMpiConfig, HeaderFieldsAndChecksum) {
    flashfix::MpiConfigSpec s;
    s.length = 2048;
    Bytes b = flashfix::mpi_config(s);
    ASSERT_EQ(b.size(), 2048u);
    EXPECT_EQ(get32(b, 0), 0x5555AAAAu);
    EXPECT_EQ(get16(b, 24), 0x1E6B);
    EXPECT_EQ(get16(b, 26), 0x0241);
    EXPECT_EQ(b[30], 1);  // major
    EXPECT_EQ(b[29], 3);  // minor
    EXPECT_EQ(b[28], 7);  // sub-minor
    EXPECT_EQ(stored_checksum(b), config_checksum(b));
    EXPECT_EQ(stored_checksum(b), flashfix::mpi_config_checksum(b));

    // Bytes past 1,279 are outside the sum; bytes before are in it.
    Bytes tail_changed = b;
    tail_changed[1500] ^= 0xFF;
    EXPECT_EQ(config_checksum(tail_changed), stored_checksum(b));
    Bytes body_changed = b;
    body_changed[1279] ^= 0xFF;
    EXPECT_NE(config_checksum(body_changed), stored_checksum(b));

    s.sum = Sum::Wrong;
    const Bytes wrong = flashfix::mpi_config(s);
    EXPECT_NE(stored_checksum(wrong), config_checksum(wrong));
}

TEST(FixtureMpiConfig, ShortComponentCountsMissingBytesAsZero) {
    flashfix::MpiConfigSpec s;
    s.length = 100;
    const Bytes b = flashfix::mpi_config(s);
    ASSERT_EQ(b.size(), 100u);
    EXPECT_EQ(stored_checksum(b), config_checksum(b));
}

TEST(FixtureVintSignature, SignaturesVersionAndSum) {
    flashfix::VintSignatureSpec s;
    const Bytes b = flashfix::vint_signature_region(s);
    ASSERT_EQ(b.size(), 392u);
    EXPECT_EQ(text_at(b, 0, 4), "08KS");
    EXPECT_EQ(text_at(b, 388, 4), "08KS");
    EXPECT_EQ(b[7], 3);  // major
    EXPECT_EQ(b[6], 2);  // minor
    EXPECT_EQ(b[5], 1);  // sub-minor
    EXPECT_EQ(get32(b, 12), 392u);
    EXPECT_EQ(sum32(b, 392), 0u);

    s.sum = Sum::Wrong;
    EXPECT_NE(sum32(flashfix::vint_signature_region(s), 392), 0u);

    // A longer region whose stored length covers only the signature area.
    flashfix::VintSignatureSpec longer;
    longer.length = 1024;
    longer.stored_length = 392;
    const Bytes l = flashfix::vint_signature_region(longer);
    ASSERT_EQ(l.size(), 1024u);
    EXPECT_EQ(sum32(l, 392), 0u);

    flashfix::VintSignatureSpec no_head;
    no_head.head = 0;
    EXPECT_EQ(text_at(flashfix::vint_signature_region(no_head), 0, 4), std::string(4, '\0'));
}

}  // namespace
