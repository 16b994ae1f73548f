// The firmware preload table's version record: where each chip type keeps
// the version and subsystem ids in its table image, the adapter and file
// parts that each take leaves to the other, short images, and the table read
// from an adapter's flash over the simulated host.
#include "morix/chiptype.h"
#include "morix/flashversions.h"
#include "morix/fwtable.h"
#include "morix/rebuild.h"
#include "morix/sdmdevice.h"
#include "morix/seams.h"

#include "bk_flash_host.h"
#include "brenik/testing/clock.h"
#include "brenik/testing/gtest_child.h"
#include "brenik/timeseam.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

namespace {

using bktest::Bytes;
using Version = std::array<std::uint8_t, 3>;

// A table image large enough for every chip type's places, with a
// different value in each byte around them.
Bytes table_image(std::size_t size = 0x2A00) {
    Bytes b(size);
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(i * 13 + 7);
    return b;
}

SDMDevice device_of(std::uint16_t device_id) {
    SDMDevice d{};
    d.DeviceChipProperty.DeviceID = device_id;
    return d;
}

Version adapter_version() {
    const SFwPreloadVersion* r = GetFwPreloadVersion();
    return r == nullptr ? Version{} : Version{r->AdapterVersion[0], r->AdapterVersion[1], r->AdapterVersion[2]};
}

Version file_version() {
    const SFwPreloadVersion* r = GetFwPreloadVersion();
    return r == nullptr ? Version{} : Version{r->FileVersion[0], r->FileVersion[1], r->FileVersion[2]};
}

class FwPreloadVersion : public ::testing::Test {
protected:
    void SetUp() override { FreeFwPreloadVersion(); }
    void TearDown() override { FreeFwPreloadVersion(); }
};

TEST_F(FwPreloadVersion, PlacesByChipType) {
    const Bytes image = table_image();
    const auto at = [&image](std::size_t major, std::size_t minor, std::size_t sub) {
        return Version{image[major], image[minor], image[sub]};
    };
    const auto u16 = [&image](std::size_t offset) {
        return static_cast<std::uint16_t>(image[offset] | (image[offset + 1] << 8));
    };
    struct Case {
        std::uint16_t device_id;
        std::uint8_t chip;
        Version version;
        std::uint16_t sub_vendor, sub_system;
    };
    const Case cases[] = {
        {0x2532, 12, at(26, 25, 24), 0, 0},
        {0x8001, 15, at(50, 49, 48), 0, 0},
        {0x8031, 21, at(7, 6, 5), u16(0x29F8), u16(0x29FA)},
        {0x2031, 24, at(7, 6, 5), u16(0x29F8), u16(0x29FA)},
        {0x2261, 25, at(7, 6, 5), u16(16), u16(18)},
        {0x8044, 26, at(7, 6, 5), u16(16), u16(18)},
        {0x2081, 27, at(7, 6, 5), u16(16), u16(18)},
        // Chip types without a known place: a fresh record stays 0.0.0.
        {0x8000, 14, {}, 0, 0},
        {0x8020, 16, {}, 0, 0},
        {0x8022, 18, {}, 0, 0},
        {0x8023, 19, {}, 0, 0},
        {0x8030, 20, {}, 0, 0},
        {0x8032, 22, {}, 0, 0},
        {0x8033, 23, {}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device_id);
        FreeFwPreloadVersion();
        const SDMDevice device = device_of(c.device_id);
        ASSERT_EQ(CoreGetYDQType(&device), c.chip);
        EXPECT_EQ(RetrieveFwPreloadVersion(&device, image.data(), static_cast<std::uint32_t>(image.size()), 0), 0u);
        ASSERT_NE(GetFwPreloadVersion(), nullptr);
        EXPECT_EQ(adapter_version(), c.version);
        EXPECT_EQ(GetFwPreloadVersion()->SubVendorID, c.sub_vendor);
        EXPECT_EQ(GetFwPreloadVersion()->SubSystemID, c.sub_system);
        EXPECT_EQ(file_version(), Version{});
        EXPECT_EQ(GetFwPreloadVersion()->Signature, 0u);
    }
}

TEST_F(FwPreloadVersion, EachTakeKeepsTheOtherPart) {
    Bytes first = table_image(64);
    first[7] = 2, first[6] = 16, first[5] = 0;
    first[16] = 0x6B, first[17] = 0x1E, first[18] = 0x75, first[19] = 0x01;
    Bytes file = table_image(64);
    file[7] = 2, file[6] = 9, file[5] = 0;
    Bytes second = table_image(64);
    second[7] = 3, second[6] = 1, second[5] = 4;
    second[16] = 0x34, second[17] = 0x12, second[18] = 0x78, second[19] = 0x56;
    const SDMDevice chip25 = device_of(0x2261);
    const SDMDevice other25 = device_of(0x2A61);

    ASSERT_EQ(RetrieveFwPreloadVersion(&chip25, first.data(), 64, 0), 0u);
    ASSERT_EQ(RetrieveFwPreloadVersion(&chip25, file.data(), 64, 1), 0u);
    EXPECT_EQ(adapter_version(), (Version{2, 16, 0}));
    EXPECT_EQ(file_version(), (Version{2, 9, 0}));
    // A file take leaves the adapter's subsystem ids.
    EXPECT_EQ(GetFwPreloadVersion()->SubVendorID, 0x1E6B);
    EXPECT_EQ(GetFwPreloadVersion()->SubSystemID, 0x0175);
    // A second adapter replaces the adapter part only.
    ASSERT_EQ(RetrieveFwPreloadVersion(&other25, second.data(), 64, 0), 0u);
    EXPECT_EQ(adapter_version(), (Version{3, 1, 4}));
    EXPECT_EQ(file_version(), (Version{2, 9, 0}));
    EXPECT_EQ(GetFwPreloadVersion()->SubVendorID, 0x1234);
    EXPECT_EQ(GetFwPreloadVersion()->SubSystemID, 0x5678);
    // The record is one: the same address after every take, none after the free.
    const SFwPreloadVersion* kept = GetFwPreloadVersion();
    ASSERT_EQ(RetrieveFwPreloadVersion(&chip25, first.data(), 64, 0), 0u);
    EXPECT_EQ(GetFwPreloadVersion(), kept);
    FreeFwPreloadVersion();
    EXPECT_EQ(GetFwPreloadVersion(), nullptr);
}

TEST_F(FwPreloadVersion, ShortImagesAndMissingInputs) {
    const Bytes image = table_image();
    struct Case {
        const char* name;
        std::uint16_t device_id;
        std::uint32_t size;
        std::uint32_t from_file;
        std::uint32_t status;
    };
    const Case cases[] = {
        {"chip 12 needs byte 26", 0x2532, 26, 0, FW_PRELOAD_NO_ADAPTER_VERSION},
        {"chip 12 with byte 26", 0x2532, 27, 0, 0},
        {"chip 15 file cut before byte 50", 0x8001, 50, 1, FW_PRELOAD_NO_FILE_VERSION},
        {"chip 21 adapter side needs the ids", 0x8031, 0x29FB, 0, FW_PRELOAD_NO_ADAPTER_VERSION},
        {"chip 21 adapter side with the ids", 0x8031, 0x29FC, 0, 0},
        {"chip 21 file side takes no ids", 0x8031, 8, 1, 0},
        {"chip 25 adapter side needs the ids", 0x2261, 19, 0, FW_PRELOAD_NO_ADAPTER_VERSION},
        {"empty image", 0x2081, 0, 0, FW_PRELOAD_NO_ADAPTER_VERSION},
        {"no place, no bytes needed", 0x8000, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FreeFwPreloadVersion();
        const SDMDevice device = device_of(c.device_id);
        const Bytes held(image.begin(), image.begin() + c.size);
        EXPECT_EQ(RetrieveFwPreloadVersion(&device, held.data(), c.size, c.from_file), c.status);
        // A refused image creates no record and takes nothing.
        EXPECT_EQ(GetFwPreloadVersion() == nullptr, c.status != 0);
    }
    // A refused take leaves an existing record as it was.
    const SDMDevice chip12 = device_of(0x2532);
    ASSERT_EQ(RetrieveFwPreloadVersion(&chip12, image.data(), 64, 0), 0u);
    const Version before = adapter_version();
    EXPECT_EQ(RetrieveFwPreloadVersion(&chip12, nullptr, 64, 0), FW_PRELOAD_NO_ADAPTER_VERSION);
    EXPECT_EQ(adapter_version(), before);
    // No device.
    FreeFwPreloadVersion();
    EXPECT_EQ(RetrieveFwPreloadVersion(nullptr, image.data(), 64, 0), static_cast<std::uint32_t>(MORIX_TOOL_ADAPTER_NOT_FOUND));
    EXPECT_EQ(GetFwPreloadVersion(), nullptr);
}

// A chip-type-12 adapter whose preload region holds a table with version
// 5.8.13 and a signature; the region is read from the adapter's flash.
TEST(FwPreloadFromFlash, Chip12TableReadFromTheAdapter) {
    brenik::testing::expect_in_child([] {
        constexpr char kSerial[] = "PRE12";
        brenik::timeseam::enable_virtual();
        morix::seams::set_host_facts_source(
            [] { return std::optional(morix::seams::HostFacts{"Linux", "host", "5.1.0", "x86_64"}); });
        bktest::use_board(bktest::board(kSerial, 0x2532, 1));
        const auto place = bksim::flash_region(kSerial, 0x13);
        ASSERT_TRUE(place);
        Bytes table(64, 0);
        bktest::put32(table, 0, 0xAABBCCDD);
        table[26] = 5, table[25] = 8, table[24] = 13;
        bksim::flash_write(kSerial, place->start, table);

        brenik::testing::seconds_with_clock([] { TUVOReinitializeDevices(); });
        SDMDevice* port = GetMyDeviceList()->Head;
        ASSERT_NE(port, nullptr);
        Bytes region(place->size);
        ASSERT_EQ(getHBAOptionROMInfosEx(port, region.data(), static_cast<std::uint32_t>(region.size()), 0x13), 0u);
        EXPECT_EQ(RetrieveFwPreloadVersion(port, region.data(), static_cast<std::uint32_t>(region.size()), 0), 0u);
        ASSERT_NE(GetFwPreloadVersion(), nullptr);
        EXPECT_EQ(adapter_version(), (Version{5, 8, 13}));
        EXPECT_EQ(file_version(), Version{});
        FreeFwPreloadVersion();
    });
}

}  // namespace
