// The firmware preload table's version record: where each chip type keeps
// the version and subsystem ids in its table image, the adapter and file
// parts that each take leaves to the other, short images, the table read
// from an adapter's flash over the simulated host (every configuration-table
// family, the active image set of chip type 27), the comparison a flash job
// decides by, the display texts, and one record per thread.
#include "morix/chiptype.h"
#include "flashversions_internal.h"
#include "fwtable_internal.h"
#include "morix/rebuild.h"
#include "morix/sdmdevice.h"
#include "morix/tablevalidation.h"
#include "seams.h"

#include "../../update/src/modeltext.h"
#include "../../update/tests/flash_versions_host.h"
#include "bk_flash_host.h"
#include "config_table_hosts.h"
#include "tables_test_support.h"
#include "xml_report_internal.h"
#include "brenik/byteorder.h"
#include "brenik/paths.h"
#include "brenik/testing/clock.h"
#include "brenik/testing/gtest_child.h"
#include "brenik/timeseam.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <string>
#include <thread>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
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
    EXPECT_EQ(RetrieveFwPreloadVersion(nullptr, image.data(), 64, 0),
              static_cast<std::uint32_t>(MORIX_TOOL_ADAPTER_NOT_FOUND));
    EXPECT_EQ(GetFwPreloadVersion(), nullptr);
}

// A chip-type-12 adapter whose preload region holds a table with version
// 5.8.13 and a signature; the region is read from the adapter's flash.
TEST(FwPreloadFromFlash, Chip12TableReadFromTheAdapter) {
    brenik::testing::expect_in_child([] {
        constexpr char kSerial[] = "PRE12";
        brenik::timeseam::enable_virtual();
        morix::seams::set_host_facts_source([] {
            return std::optional(morix::seams::HostFacts{"Linux", "host", "5.1.0", "x86_64"});
        });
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

// ---- Versions read from the adapters of the configuration-table hosts ----

namespace fromhost {

using bktest::json;

constexpr std::uint16_t kSubSystem = 0x0175;

using tablestest::first_port;

// The chip type a row's adapter reads with.
int chip_of(std::uint16_t device_id) {
    const SDMDevice d = device_of(device_id);
    return CoreGetYDQType(&d);
}

TEST(FwPreloadFromAdapter, EveryConfigTableRowGivesItsGeneratedVersionAndIds) {
    for (const famhost::ConfigTableRow& row : famhost::config_table_rows()) {
        SCOPED_TRACE(row.device_id);
        fvtest::on_host(famhost::config_table_description(row.device_id, kSubSystem), [&] {
            SDMDevice* port = first_port();
            ASSERT_EQ(GetFwPreloadVersionFromAdapter(port), 0u);
            ASSERT_NE(GetFwPreloadVersion(), nullptr);
            EXPECT_EQ(adapter_version(), (Version{row.version[0], row.version[1], row.version[2]}));
            const int chip = chip_of(row.device_id);
            const bool has_ids = chip == 21 || chip == 24 || chip >= 25;
            EXPECT_EQ(GetFwPreloadVersion()->SubVendorID, has_ids ? famhost::kConfigTableSubVendor : 0);
            EXPECT_EQ(GetFwPreloadVersion()->SubSystemID, has_ids ? kSubSystem : 0);
            // The adapter read touches neither the file half nor the signature.
            EXPECT_EQ(file_version(), Version{});
            EXPECT_EQ(GetFwPreloadSignatureFromFile(), 0u);
            FreeFwPreloadVersion();
        });
    }
}

// The generated tables themselves: the family's signature, the clock at
// 88-91, the model in the character field, a 32-bit word sum of 0 over the
// table's fixed length and erased flash after it.
TEST(FwPreloadFromAdapter, GeneratedTablesCarryTheirFamilysSignatureAndChecksum) {
    struct Case {
        std::uint16_t device_id;
        std::uint32_t signature;
        std::size_t length;
    };
    const Case cases[] = {
        {0x2532, 0xCABA3821, 0x100},  {0x8001, 0xCABA4821, 0x100}, {0x8031, 0xCABA8030, 0x2A00},
        {0x2031, 0xCABA8030, 0x2A00}, {0x2261, 0x5445534B, 0x100}, {0x8044, 0, 0x100},
        {0x2281, 0x56494E4A, 0x100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device_id);
        const famhost::ConfigTableRow& row = *famhost::config_table_row(c.device_id);
        fvtest::on_host(famhost::config_table_description(c.device_id, kSubSystem), [&] {
            const std::string serial = famhost::config_table_serial(c.device_id);
            for (const famhost::Place& p : row.preload) {
                const auto place = bksim::flash_region(serial, static_cast<std::uint16_t>(p.code));
                ASSERT_TRUE(place);
                EXPECT_EQ(place->start, p.start);
                const Bytes table = bksim::flash_read(serial, place->start, place->size);
                EXPECT_EQ(brenik::le::load32(table, 0), c.signature);
                EXPECT_EQ(brenik::le::load32(table, 88), row.risc_clock);
                const std::string model = "BK-" + serial;
                EXPECT_EQ(std::string(table.begin() + 96, table.begin() + 96 + static_cast<long>(model.size())), model);
                EXPECT_EQ(tablestest::word_sum(table, 0, c.length), 0u);
                EXPECT_TRUE(std::all_of(table.begin() + static_cast<long>(c.length), table.end(),
                                        [](std::uint8_t b) { return b == 0xFF; }));
            }
        });
    }
}

// A chip type whose table holds no known version place reads the live
// adapter's region and takes nothing: a fresh record stays 0.0.0.
TEST(FwPreloadFromAdapter, ChipTypesWithoutAPlaceReadAsZero) {
    fvtest::on_host(famhost::config_table_description(0x2532, kSubSystem), [] {
        for (const std::uint16_t id : {0x8000, 0x8020, 0x8022, 0x8023, 0x8030, 0x8032, 0x8033}) {
            SCOPED_TRACE(id);
            FreeFwPreloadVersion();
            SDMDevice hand_built = *first_port();
            hand_built.DeviceChipProperty.DeviceID = id;
            EXPECT_EQ(GetFwPreloadVersionFromAdapter(&hand_built), 0u);
            ASSERT_NE(GetFwPreloadVersion(), nullptr);
            EXPECT_EQ(adapter_version(), Version{});
        }
        // Chip types the read refuses: nothing read, no record made.
        for (const std::uint16_t id : {0x2432, 0x8432, 0x8021}) {
            SCOPED_TRACE(id);
            FreeFwPreloadVersion();
            SDMDevice hand_built = *first_port();
            hand_built.DeviceChipProperty.DeviceID = id;
            EXPECT_EQ(GetFwPreloadVersionFromAdapter(&hand_built), 121u);
            EXPECT_EQ(GetFwPreloadVersion(), nullptr);
        }
        EXPECT_EQ(GetFwPreloadVersionFromAdapter(nullptr), static_cast<std::uint32_t>(MORIX_TOOL_ADAPTER_NOT_FOUND));
        FreeFwPreloadVersion();
    });
}

// On chip type 27 the active image set picks the table: set 1 reads 0x13,
// set 2 and a host whose status records are both broken read 0x107.
TEST(FwPreloadFromAdapter, Chip27ReadsTheActiveSetsTable) {
    const famhost::ConfigTableRow& row = *famhost::config_table_row(0x2281);
    const Version primary{row.version[0], row.version[1], row.version[2]};
    const Version secondary{row.secondary[0], row.secondary[1], row.secondary[2]};
    ASSERT_NE(primary, secondary);
    const auto status_record = [](std::uint32_t code, int mask, int gen, bool broken) {
        return json{{"code", code},
                    {"contents", {{"image_status", {{"mask", mask}, {"gen_num", gen}, {"bad_checksum", broken}}}}}};
    };
    struct Case {
        const char* name;
        json primary_status, secondary_status;
        Version expected;
    };
    const Case cases[] = {
        {"set 1", status_record(0x95, 1, 1, false), status_record(0x96, 0, 0, false), primary},
        {"set 2", status_record(0x95, 0, 1, false), status_record(0x96, 1, 2, false), secondary},
        // Without either status record the active-regions query fails and
        // leaves its record zero.
        {"neither", famhost::removed_region(0x95), famhost::removed_region(0x96), secondary},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        json host = famhost::config_table_description(0x2281, kSubSystem);
        famhost::described_regions(host).push_back(c.primary_status);
        famhost::described_regions(host).push_back(c.secondary_status);
        fvtest::on_host(host, [&] {
            ASSERT_EQ(GetFwPreloadVersionFromAdapter(first_port()), 0u);
            EXPECT_EQ(adapter_version(), c.expected);
            FreeFwPreloadVersion();
        });
    }
}

// Versions compare as numbers, and only when both halves were read.
TEST_F(FwPreloadVersion, CompareAsNumbersOnlyWhenBothHalvesWereRead) {
    const SDMDevice chip25 = device_of(0x2261);
    const auto with_version = [](Version v) {
        Bytes image = table_image(64);
        image[7] = v[0], image[6] = v[1], image[5] = v[2];
        return image;
    };
    struct Case {
        Version adapter, file;
        int sign;
    };
    const Case cases[] = {
        {{2, 16, 0}, {2, 9, 0}, 1}, {{0, 16, 1}, {0, 15, 1}, 1},    {{2, 9, 0}, {2, 16, 0}, -1},
        {{1, 2, 3}, {1, 2, 3}, 0},  {{1, 255, 255}, {2, 0, 0}, -1}, {{3, 0, 0}, {2, 255, 255}, 1},
        {{1, 2, 10}, {1, 2, 9}, 1},
    };
    const auto sign = [](int v) { return (v > 0) - (v < 0); };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int{c.adapter[0]} << '.' << int{c.adapter[1]} << '.' << int{c.adapter[2]}
                                        << " vs " << int{c.file[0]} << '.' << int{c.file[1]} << '.' << int{c.file[2]});
        FreeFwPreloadVersion();
        EXPECT_EQ(CompareFwPreloadVersion(), 0);
        const Bytes adapter = with_version(c.adapter), file = with_version(c.file);
        ASSERT_EQ(RetrieveFwPreloadVersion(&chip25, adapter.data(), 64, 0), 0u);
        // Only the adapter half read: no comparison.
        EXPECT_EQ(CompareFwPreloadVersion(), 0);
        ASSERT_EQ(RetrieveFwPreloadVersion(&chip25, file.data(), 64, 1), 0u);
        EXPECT_EQ(sign(CompareFwPreloadVersion()), c.sign);
    }
    // A failed take of either half marks it unread.
    const Bytes newer = with_version({9, 0, 0});
    ASSERT_EQ(RetrieveFwPreloadVersion(&chip25, newer.data(), 64, 1), 0u);
    ASSERT_NE(CompareFwPreloadVersion(), 0);
    EXPECT_EQ(RetrieveFwPreloadVersion(&chip25, newer.data(), 4, 1), FW_PRELOAD_NO_FILE_VERSION);
    EXPECT_EQ(CompareFwPreloadVersion(), 0);
    ASSERT_EQ(RetrieveFwPreloadVersion(&chip25, newer.data(), 64, 1), 0u);
    ASSERT_NE(CompareFwPreloadVersion(), 0);
    EXPECT_EQ(RetrieveFwPreloadVersion(&chip25, newer.data(), 4, 0), FW_PRELOAD_NO_ADAPTER_VERSION);
    EXPECT_EQ(CompareFwPreloadVersion(), 0);
    // A chip type without a version place takes nothing: that half is unread too.
    ASSERT_EQ(RetrieveFwPreloadVersion(&chip25, newer.data(), 64, 0), 0u);
    const SDMDevice chip14 = device_of(0x8000);
    ASSERT_EQ(RetrieveFwPreloadVersion(&chip14, newer.data(), 64, 0), 0u);
    EXPECT_EQ(CompareFwPreloadVersion(), 0);
}

// The signature field is one for both sides: the last take wins.
TEST_F(FwPreloadVersion, OneSignatureFieldForAdapterAndFile) {
    const SDMDevice chip25 = device_of(0x2261);
    EXPECT_EQ(GetFwPreloadSignatureFromFile(), 0u);
    Bytes image = table_image(8);
    bktest::put32(image, 0, 0x5445534B);
    ASSERT_EQ(RetrieveFwPreloadSignature(&chip25, image.data(), 8, 1), 0u);
    EXPECT_EQ(GetFwPreloadSignatureFromFile(), 0x5445534Bu);
    bktest::put32(image, 0, 0x11223344);
    ASSERT_EQ(RetrieveFwPreloadSignature(&chip25, image.data(), 8, 0), 0u);
    EXPECT_EQ(GetFwPreloadSignatureFromFile(), 0x11223344u);
    EXPECT_EQ(RetrieveFwPreloadSignature(&chip25, image.data(), 3, 0), FW_PRELOAD_NO_ADAPTER_VERSION);
    EXPECT_EQ(GetFwPreloadSignatureFromFile(), 0x11223344u);
    EXPECT_EQ(RetrieveFwPreloadSignature(nullptr, image.data(), 8, 0),
              static_cast<std::uint32_t>(MORIX_TOOL_ADAPTER_NOT_FOUND));
}

// A failing adapter read after a good one leaves its half unread: a flash
// job comparing then sees "equal" (skip), never the earlier adapter's
// version against the file.
TEST(FwPreloadFromAdapter, AFailedAdapterReadLeavesNothingToCompare) {
    fvtest::on_host(famhost::config_table_description(0x2261, kSubSystem), [] {
        SDMDevice* port = first_port();
        const SDMDevice chip25 = device_of(0x2261);
        Bytes file = table_image(64);
        file[7] = 9, file[6] = 0, file[5] = 0;
        ASSERT_EQ(GetFwPreloadVersionFromAdapter(port), 0u);
        ASSERT_EQ(RetrieveFwPreloadVersion(&chip25, file.data(), 64, 1), 0u);
        ASSERT_LT(CompareFwPreloadVersion(), 0);
        // The record is the calling thread's: the failing read (whose retries
        // wait on the clock) and the comparison run on the clock's thread.
        brenik::testing::seconds_with_clock([&] {
            ASSERT_EQ(GetFwPreloadVersionFromAdapter(port), 0u);
            ASSERT_EQ(RetrieveFwPreloadVersion(&chip25, file.data(), 64, 1), 0u);
            ASSERT_LT(CompareFwPreloadVersion(), 0);
            bksim::inject_region_status(famhost::config_table_serial(0x2261), 0x13, 21, 6, 100);
            EXPECT_NE(GetFwPreloadVersionFromAdapter(port), 0u);
            EXPECT_EQ(CompareFwPreloadVersion(), 0);
            FreeFwPreloadVersion();
        });
        bksim::clear_injections();
        // A good read again makes the comparison whole.
        ASSERT_EQ(GetFwPreloadVersionFromAdapter(port), 0u);
        EXPECT_LT(CompareFwPreloadVersion(), 0);
        FreeFwPreloadVersion();
    });
}

TEST(FwPreloadDisplays, VersionTexts) {
    fvtest::on_host(famhost::config_table_description(0x2261, kSubSystem), [] {
        SDMDevice* port = first_port();
        const std::string model = morix::flash::update_model_text(*port);
        const std::string instance = std::to_string(port->DeviceNumber);
        // 6.2.1 in the row: decimal with two-digit minor and subminor, then hexadecimal.
        EXPECT_EQ(fvtest::printed([&] { EXPECT_EQ(DisplayAdapterFwPreloadTablesVersion(port), 0u); }),
                  "Fw preload area version of HBA instance " + instance + " (" + model + ") is 6.02.01 (6.2.1)\n");
        EXPECT_EQ(GetFwPreloadVersion(), nullptr);  // freed after the display
        EXPECT_EQ(fvtest::printed([] {
                      EXPECT_EQ(DisplayAdapterFwPreloadTablesVersion(nullptr),
                                static_cast<std::uint32_t>(MORIX_TOOL_ADAPTER_NOT_FOUND));
                  }),
                  "Adapter not found!\n");
        SDMDevice refused = *port;
        refused.DeviceChipProperty.DeviceID = 0x8021;
        EXPECT_EQ(fvtest::printed([&] { EXPECT_EQ(DisplayAdapterFwPreloadTablesVersion(&refused), 121u); }),
                  "Unable to query fw preload area version of HBA instance " + instance + " (" +
                      morix::flash::update_model_text(refused) + ")\n");

        // The record's lines: none yet, then the adapter's and the file's.
        EXPECT_EQ(fvtest::printed([&] { PrintFwPreloadVersionFromAdapter(port); }),
                  "Adapter Fw Preload Area:\n\tCurrent Version: N/A\n");
        ASSERT_EQ(GetFwPreloadVersionFromAdapter(port), 0u);
        Bytes file = table_image(64);
        file[7] = 12, file[6] = 0, file[5] = 7;
        ASSERT_EQ(RetrieveFwPreloadVersion(port, file.data(), 64, 1), 0u);
        EXPECT_EQ(fvtest::printed([&] { PrintFwPreloadVersionFromAdapter(port); }),
                  "Adapter Fw Preload Area:\n\tCurrent Version: 6.02.01\n");
        EXPECT_EQ(fvtest::printed([&] { PrintFwPreloadVersionFromFile(port); }),
                  "File Fw Preload Area:\n\tCurrent Version: 12.00.07\n");
        // A chip type the adapter read refuses: "N/A", then the record's line.
        EXPECT_EQ(fvtest::printed([&] { PrintFwPreloadVersionFromAdapter(&refused); }),
                  "Adapter Fw Preload Area:\n\tCurrent Version: N/A\n\tCurrent Version: 6.02.01\n");
        // A chip type whose files are refused (26): only "N/A".
        SDMDevice chip26 = *port;
        chip26.DeviceChipProperty.DeviceID = 0x8044;
        EXPECT_EQ(fvtest::printed([&] { PrintFwPreloadVersionFromFile(&chip26); }),
                  "File Fw Preload Area:\n\tCurrent Version: N/A\n");
        // XML mode prints none of these.
        bXmlOutPut = 1;
        EXPECT_EQ(fvtest::printed([&] {
                      PrintFwPreloadVersionFromAdapter(port);
                      PrintFwPreloadVersionFromFile(port);
                  }),
                  "");
        bXmlOutPut = 0;
        FreeFwPreloadVersion();
    });
}

// Request threads read and free the record for every port while a flash
// job compares an adapter with a file: each thread keeps its own record.
TEST(FwPreloadThreads, EachThreadSeesItsOwnVersions) {
    fvtest::on_host(famhost::config_table_description(0x2261, kSubSystem), [] {
        const famhost::ConfigTableRow& row = *famhost::config_table_row(0x2261);
        const Version generated{row.version[0], row.version[1], row.version[2]};
        std::vector<SDMDevice*> ports;
        for (SDMDevice* d = GetMyDeviceList()->Head; d != nullptr; d = d->Next) ports.push_back(d);
        ASSERT_EQ(ports.size(), 4u);
        const SDMDevice chip25 = device_of(0x2261);
        constexpr int kRounds = 25;
        std::atomic<int> request_faults{0}, job_faults{0};
        std::thread requests([&] {
            for (int round = 0; round < kRounds; ++round) {
                for (int i = 0; i < 16; ++i) {
                    if (GetFwPreloadVersionFromAdapter(ports[static_cast<std::size_t>(i) % ports.size()]) != 0 ||
                        adapter_version() != generated || file_version() != Version{})
                        ++request_faults;
                    FreeFwPreloadVersion();
                }
            }
        });
        std::thread job([&] {
            Bytes file = table_image(64);
            file[7] = 9, file[6] = 1, file[5] = 1;
            for (int round = 0; round < kRounds * 4; ++round) {
                if (GetFwPreloadVersionFromAdapter(ports[0]) != 0 ||
                    RetrieveFwPreloadVersion(&chip25, file.data(), 64, 1) != 0 || CompareFwPreloadVersion() >= 0 ||
                    GetFwPreloadVersion() == nullptr || file_version() != (Version{9, 1, 1}) ||
                    adapter_version() != generated)
                    ++job_faults;
            }
            FreeFwPreloadVersion();
        });
        requests.join();
        job.join();
        EXPECT_EQ(request_faults.load(), 0);
        EXPECT_EQ(job_faults.load(), 0);
        // This thread's record was never touched.
        EXPECT_EQ(GetFwPreloadVersion(), nullptr);
    });
}

// ---- Versions read from data files -------------------------------------------

// A chip-type-25 preload data file: signature, version at 7, 6, 5, its
// checksum, wildcard ids at 16 and 18. `checksum_off` spoils the checksum.
std::string chip25_file(const Version& v, std::uint32_t checksum_off = 0) {
    Bytes image(20, 0);
    bktest::put32(image, 0, 0x5445534B);
    image[7] = v[0], image[6] = v[1], image[5] = v[2];
    image[18] = image[19] = 0xFF;  // the wildcard device id stays in the checked image
    const std::uint32_t sum = tablestest::word_sum(image, 0, image.size());
    char text[512];
    std::snprintf(text, sizeof text,
                  "; preload table\r\n[0-FFFFFFFFh] Table Signature = 5445534B\r\n[0-FFh] Reserved = 0\r\n"
                  "[0-FFh] File Version Subminor = %X\r\n[0-FFh] File Version Minor = %X\r\n"
                  "[0-FFh] File Version Major = %X\r\n[0-FFFFFFFFh] Checksum = %X\r\n[0-FFFFFFFFh] Spare = 0\r\n"
                  "[0-FFFFh] Subsystem Vendor ID = 0\r\n[0-FFFFh] Subsystem Device ID = FFFF\r\n",
                  v[2], v[1], v[0], 0u - sum + checksum_off);
    return tablestest::put_file("fw_" + std::to_string(v[0]) + "_" + std::to_string(checksum_off) + ".dat", text);
}

// The flash job's road: the adapter read, then the payload file, then the
// comparison; the file read leaves the adapter half, takes the signature,
// and frees its kept image. A failed file read marks the file half unread.
TEST(FwPreloadFromFile, FileReadAfterAdapterRead) {
    fvtest::on_host(famhost::config_table_description(0x2261, kSubSystem), [] {
        const famhost::ConfigTableRow& row = *famhost::config_table_row(0x2261);
        const Version generated{row.version[0], row.version[1], row.version[2]};
        SDMDevice* port = first_port();
        ASSERT_EQ(GetFwPreloadVersionFromAdapter(port), 0u);
        const std::string newer = chip25_file({9, 2, 3});
        ASSERT_EQ(GetFwPreloadVersionFromFile(port, newer.c_str()), 0u);
        EXPECT_EQ(adapter_version(), generated);
        EXPECT_EQ(file_version(), (Version{9, 2, 3}));
        EXPECT_EQ(GetFwPreloadSignatureFromFile(), 0x5445534Bu);
        EXPECT_EQ(GetFwPreloadVersion()->SubVendorID, famhost::kConfigTableSubVendor) << "ids are the adapter's";
        EXPECT_EQ(GetOptionRomBufferReadFromFile(), nullptr) << "the kept image is freed";
        EXPECT_LT(CompareFwPreloadVersion(), 0);

        struct Failure {
            const char* name;
            std::string file;
            std::uint32_t status;
        };
        const Failure failures[] = {
            {"a checksum that does not match", chip25_file({1, 0, 0}, 1), 12},
            {"a file that is not there", brenik::paths::resolve("/var/tmp/preload/none.dat"), 1},
        };
        for (const Failure& f : failures) {
            SCOPED_TRACE(f.name);
            ASSERT_EQ(GetFwPreloadVersionFromFile(port, newer.c_str()), 0u);
            ASSERT_LT(CompareFwPreloadVersion(), 0);
            EXPECT_EQ(GetFwPreloadVersionFromFile(port, f.file.c_str()), f.status);
            EXPECT_EQ(CompareFwPreloadVersion(), 0) << "nothing compared with the earlier file's version";
            EXPECT_EQ(adapter_version(), generated);
        }
        EXPECT_EQ(GetFwPreloadVersionFromFile(port, nullptr), 1u);
        EXPECT_EQ(GetFwPreloadVersionFromFile(nullptr, newer.c_str()),
                  static_cast<std::uint32_t>(MORIX_TOOL_ADAPTER_NOT_FOUND));
        // An older file: the adapter counts as newer.
        ASSERT_EQ(GetFwPreloadVersionFromFile(port, chip25_file({6, 2, 0}).c_str()), 0u);
        EXPECT_GT(CompareFwPreloadVersion(), 0);
        FreeFwPreloadVersion();
    });
}

// Chip type 26 has its adapter version read, but a data file for it is
// refused before the file is built; a file for chip type 25 is the wrong
// kind on chip type 21.
TEST(FwPreloadFromFile, ChipGateAndTableKind) {
    fvtest::on_host(famhost::config_table_description(0x8044, kSubSystem), [] {
        SDMDevice* port = first_port();
        ASSERT_EQ(chip_of(0x8044), 26);
        const famhost::ConfigTableRow& row = *famhost::config_table_row(0x8044);
        ASSERT_EQ(GetFwPreloadVersionFromAdapter(port), 0u);
        EXPECT_EQ(adapter_version(), (Version{row.version[0], row.version[1], row.version[2]}));
        const std::string file = chip25_file({9, 2, 3});
        EXPECT_EQ(GetFwPreloadVersionFromFile(port, file.c_str()), 121u);
        EXPECT_EQ(file_version(), Version{});
        EXPECT_EQ(CompareFwPreloadVersion(), 0);
        SDMDevice wenna = *port;
        wenna.DeviceChipProperty.DeviceID = 0x8031;
        EXPECT_EQ(GetFwPreloadVersionFromFile(&wenna, file.c_str()), 35u);
        FreeFwPreloadVersion();
    });
}

}  // namespace fromhost
