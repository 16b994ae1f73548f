// The combined FC board config and serdes image of chip types 25 and 27 as
// the simulated adapter holds it and as the FEC walk rewrites it through the
// shipped templates: both keep the board-config checksum at 8 over
// [0, 0x1200) and the serdes checksum at 0x1208 over [0x1200, 0xEE00), so a
// change made by the walk leaves an image the adapter's own layout accepts.
#include "morix/fcsettings.h"
#include "morix/sdmdevice.h"

#include "../../update/tests/flash_versions_host.h"
#include "config_table_hosts.h"
#include "tables_test_support.h"

#include "brenik/byteorder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

using namespace tablestest;

constexpr std::uint16_t kSubSystem = 0x0175;
constexpr std::uint32_t kRegionSize = 0x20000;
constexpr std::size_t kBoardChecksum = 8;
constexpr std::size_t kSerdesStart = 0x1200;
constexpr std::size_t kSerdesChecksum = 0x1208;
constexpr std::size_t kDataEnd = 0xEE00;

struct Copy {
    const char* name;
    std::uint16_t device_id;
    std::uint32_t region;
};

std::uint32_t le32_at(const Bytes& image, std::size_t at) { return brenik::le::load32(image.data() + at); }

void expect_both_spans_sum_to_zero(const Bytes& image) {
    EXPECT_NE(le32_at(image, kBoardChecksum), 0u) << "board-config checksum at 8";
    EXPECT_NE(le32_at(image, kSerdesChecksum), 0u) << "serdes checksum at 0x1208";
    EXPECT_EQ(le32_at(image, kSerdesStart + 4), 0u) << "nothing at the serdes start + 4";
    EXPECT_EQ(word_sum(image, 0, kSerdesStart), 0u) << "[0, 0x1200)";
    EXPECT_EQ(word_sum(image, kSerdesStart, kDataEnd), 0u) << "[0x1200, 0xEE00)";
}

// The generator's image has both spans summing to 0; a FEC change of port 1
// by the walk over the shipped template changes port 1's two FEC bytes and
// the board-config checksum, and computes the serdes checksum the generator
// wrote (the serdes part is untouched), at the same places.
TEST(FcBoardConfigLayout, GeneratorAndFecWalkSumTheSameSpans) {
    const Copy copies[] = {
        {"chip type 25", 0x2261, 0xBA},
        {"chip type 27", 0x2281, 0xBA},
        {"chip type 27, second copy", 0x2281, 0x10B},
    };
    for (const Copy& c : copies) {
        SCOPED_TRACE(c.name);
        fvtest::on_host(famhost::config_table_description(c.device_id, kSubSystem), [&] {
            install_shipped_templates();
            SDMDevice* port = first_port();
            Bytes image = region_bytes(port, c.region);
            ASSERT_EQ(image.size(), kRegionSize);
            expect_both_spans_sum_to_zero(image);
            const Bytes before = image;

            FecDataInfo record{};
            record.PortNumber = 1;
            ASSERT_EQ(AccessAdapterFECSettings(port, &record, image.data(), kRegionSize, c.region), 0u);
            ASSERT_LE(record.FECPort1, 1);
            const std::uint8_t was = record.FECPort1;

            record = FecDataInfo{};
            record.PortNumber = 1;
            record.CmdType = 1;
            record.FECPort1 = was == 0 ? 1 : 0;
            ASSERT_EQ(AccessAdapterFECSettings(port, &record, image.data(), kRegionSize, c.region), 0u);
            expect_both_spans_sum_to_zero(image);
            EXPECT_NE(le32_at(image, kBoardChecksum), le32_at(before, kBoardChecksum));
            EXPECT_EQ(le32_at(image, kSerdesChecksum), le32_at(before, kSerdesChecksum))
                << "the walk's serdes checksum over an untouched serdes part is the generator's";
            std::size_t others = 0;
            for (std::size_t at = 0; at < image.size(); ++at) {
                const bool checksum = (at >= kBoardChecksum && at < kBoardChecksum + 4);
                if (checksum || at == 0x332 || at == 0x336) continue;
                others += image[at] != before[at];
            }
            EXPECT_EQ(others, 0u) << "bytes changed besides port 1's FEC bytes and the board-config checksum";
            EXPECT_NE(image[0x336], before[0x336]) << "port 1's host FEC byte";

            record = FecDataInfo{};
            record.PortNumber = 1;
            ASSERT_EQ(AccessAdapterFECSettings(port, &record, image.data(), kRegionSize, c.region), 0u);
            EXPECT_EQ(record.FECPort1, was == 0 ? 1 : 0) << "the change reads back";
        });
    }
}

// The newest converged family (0x8044, chip type 26) keeps region 0xBA in
// the chip-type-24 form: 0x3000 bytes, the board-config part [0, 0x800)
// with its checksum at 8, the serdes part [0x800, 0x1000) with its
// checksum at 0x804, erased bytes after it.
TEST(FcBoardConfigLayout, ConvergedChipType26HoldsTheChipType24Form) {
    fvtest::on_host(famhost::config_table_description(0x8044, kSubSystem), [] {
        const Bytes image = region_bytes(first_port(), 0xBA);
        ASSERT_EQ(image.size(), 0x3000u);
        EXPECT_EQ(le32_at(image, 0), 0x42434647u) << "board-config signature";
        EXPECT_EQ(le32_at(image, 0x800), 0x5343465Au) << "serdes signature";
        EXPECT_NE(le32_at(image, 8), 0u);
        EXPECT_NE(le32_at(image, 0x804), 0u);
        EXPECT_EQ(word_sum(image, 0, 0x800), 0u);
        EXPECT_EQ(word_sum(image, 0x800, 0x1000), 0u);
        std::size_t unerased = 0;
        for (std::size_t at = 0x1000; at < image.size(); ++at) unerased += image[at] != 0xFF;
        EXPECT_EQ(unerased, 0u);
    });
}

}  // namespace
