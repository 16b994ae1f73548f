// The factory-built configuration areas the simulator makes for the
// configuration-table rows: the user-information area 0x80 (signature, ids,
// a pattern, a checksum over the words its family's builder covers) and the
// default and active configuration areas 0x91 and 0x93 (signature, 16-bit
// checksum over bytes 0-5, one entry per port, erased after); and the flash
// layout table's own region 0x1C, through which a written table is the one
// the FC library of a later process loads.
#include "flash_test_util.h"

#include "bksdm/sd_api.h"
#include "bksdm/sd_flash.h"
#include "brenik/byteorder.h"
#include "brenik/testing/gtest_child.h"
#include "config_table_hosts.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

using namespace flashtest;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Goes into every description use_row builds and is expected back as the 16-bit id at byte 10 of
// the user-information area.
constexpr std::uint16_t kSubSystem = 0x0240;

// One configuration-table row at a time: its host, state fresh.
class ConfigRowImages : public ::testing::Test {
protected:
    // May be called several times in one test. Each call drops the flash state of the row before,
    // so anything written to flash has to be written and read back between two calls. The
    // description is installed last, after the old state is gone.
    void use_row(std::uint16_t device_id) {
        bksim::clear_injections();
        bksim::reset_state();
        bksim::use_description(famhost::config_table_description(device_id, kSubSystem).dump());
    }
    void TearDown() override {
        bksim::clear_injections();
        bksim::reset_state();
        bksim::use_default_description();
    }
};

// The flag k4x picks which words the user-information checksum must cover. The port count sets how
// many configuration entries are expected and each port's share of 100.
struct AreaRow {
    std::uint16_t device_id;
    bool k4x;
    std::size_t ports;
};
constexpr AreaRow kAreaRows[] = {{0x8021, true, 2}, {0x8031, false, 4}, {0x2031, false, 2}, {0x8044, false, 4}};

// The upper half of a region's code can carry flags, so only the low 16 bits are compared. A
// missing region ends this helper alone; the calling test carries on after it.
void expect_place(const std::string& serial, const famhost::Place& want) {
    const auto place = bksim::flash_region(serial, static_cast<std::uint16_t>(want.code));
    ASSERT_TRUE(place.has_value()) << "region " << want.code;
    EXPECT_EQ(place->code & 0xFFFF, want.code);
    EXPECT_EQ(place->start, want.start);
    EXPECT_EQ(place->size, want.size);
}

// Adds little-endian 16-bit words over [from, to) modulo 65536, the cast dropping the carry after
// each step. The range must have an even length, or the last word would reach one byte past its
// end. A block that stores the two's complement of its other words gives 0: 0xFFFE and 0x0002 add
// up to 0x10000, kept as 0.
std::uint16_t half_word_sum(const Bytes& b, std::size_t from, std::size_t to) {
    std::uint16_t sum = 0;
    for (std::size_t i = from; i < to; i += 2) sum = static_cast<std::uint16_t>(sum + le16(b, i));
    return sum;
}

TEST_F(ConfigRowImages, UserInformationAreaSumsToZeroOverTheWordsItsFamilyCovers) {
    for (const AreaRow& row : kAreaRows) {
        SCOPED_TRACE(row.device_id);
        use_row(row.device_id);
        const std::string serial = famhost::config_table_serial(row.device_id);
        expect_place(serial, famhost::kUserInfoPlace);
        const Bytes b = region_bytes(serial, 0x80);
        ASSERT_EQ(b.size(), 0xC00u);
        EXPECT_EQ(le32(b, 0), famhost::kUserInfoSignature);
        EXPECT_NE(le32(b, 4), 0u) << "a checksum is stored";
        EXPECT_EQ(le16(b, 8), famhost::kConfigTableSubVendor);
        EXPECT_EQ(le16(b, 10), kSubSystem);
        if (row.k4x) {
            // 0xBFC bytes are 767 words. As these add up to 0, the sum over all 768 equals the
            // last word itself, so the second check holds only while that word is nonzero; a zero
            // there would hide which range the builder used.
            EXPECT_EQ(dword_sum(b, 0, 0xBFC), 0u) << "every word but the last";
            EXPECT_NE(dword_sum(b, 0, 0xC00), 0u) << "the last word is left out";
        } else {
            EXPECT_EQ(dword_sum(b, 0, 0xC00), 0u) << "all 768 words";
        }
        // Starts at byte 12, behind the signature, the checksum and the two ids. A constant fill
        // would count 3059 equal pairs here, where the pattern must give none.
        std::size_t equal_neighbours = 0;
        for (std::size_t i = 12; i + 1 < b.size(); ++i) equal_neighbours += b[i] == b[i + 1] ? 1 : 0;
        EXPECT_EQ(equal_neighbours, 0u) << "a pattern, so that a field written over it shows";
    }
}

TEST_F(ConfigRowImages, ConfigurationAreasHoldOneEntryPerPortAndDifferByArea) {
    struct Area {
        famhost::Place place;
        std::uint8_t mask;
        bool tagged;  // the active area's tags are 1000 + the port number
    };
    // The mask is the value expected in the first field of each port entry, and it is what tells
    // the two areas apart together with the tags.
    const Area areas[] = {{famhost::kDefaultConfigPlace, 0x01, false}, {famhost::kActiveConfigPlace, 0x03, true}};
    for (const AreaRow& row : kAreaRows) {
        use_row(row.device_id);
        const std::string serial = famhost::config_table_serial(row.device_id);
        for (const Area& area : areas) {
            SCOPED_TRACE(std::to_string(row.device_id) + " region " + std::to_string(area.place.code));
            expect_place(serial, area.place);
            const Bytes b = region_bytes(serial, static_cast<std::uint16_t>(area.place.code));
            ASSERT_EQ(b.size(), 0x1000u);
            EXPECT_EQ(le32(b, 0), famhost::kConfigAreaSignature);
            // Three half words are added: the two halves of the signature and the stored checksum.
            EXPECT_EQ(half_word_sum(b, 0, 6), 0) << "the checksum at 4 covers bytes 0-5";
            for (std::size_t p = 1; p <= row.ports; ++p) {
                // Ports count from 1 while entries are packed from index 0, hence p - 1.
                const std::size_t entry = famhost::kConfigAreaFirstPort + (p - 1) * famhost::kConfigAreaPortSize;
                // The values stand in the order of kConfigAreaPortFields, which the loop below
                // walks in step with n, so a field added to that table needs its value here. The
                // fourth is an integer share: 50 for two ports, 25 for four.
                const std::uint32_t want[] = {area.mask, static_cast<std::uint32_t>(p), 100,
                                              static_cast<std::uint32_t>(100 / row.ports),
                                              area.tagged ? static_cast<std::uint32_t>(1000 + p) : 0u};
                std::size_t n = 0;
                for (const famhost::ConfigAreaField& f : famhost::kConfigAreaPortFields) {
                    const std::uint32_t got = f.bits == 16 ? le16(b, entry + f.offset) : b[entry + f.offset];
                    EXPECT_EQ(got, want[n++]) << "port " << p << " " << f.name;
                }
            }
            // First byte behind the last port's entry. The count must equal all the bytes left, so
            // a single byte other than 0xFF fails.
            const std::size_t end = famhost::kConfigAreaFirstPort + row.ports * famhost::kConfigAreaPortSize;
            EXPECT_EQ(std::count(b.begin() + static_cast<std::ptrdiff_t>(end), b.end(), 0xFF),
                      static_cast<std::ptrdiff_t>(b.size() - end))
                << "erased after the last entry";
        }
    }
}

// An empty place means that the row must have no region 0x1C at all.
struct TableRow {
    std::uint16_t device_id;
    std::optional<famhost::Place> place;
};
const TableRow kTableRows[] = {{0x8021, famhost::kLayoutTablePlace},          {0x8031, famhost::kLayoutTablePlace},
                               {0x2031, famhost::kLayoutTablePlace},          {0x2261, famhost::kLayoutTablePlace},
                               {0x2281, famhost::kDualImageLayoutTablePlace}, {0x8044, std::nullopt}};

// The entries the table's length covers: code (with flags), size, start, end.
std::vector<std::array<std::uint32_t, 4>> table_entries(const Bytes& table) {
    std::vector<std::array<std::uint32_t, 4>> out;
    // The length at offset 2 leaves out the 8-byte header, hence the + 8. With a length of 32,
    // entries are read at 8 and 24 and the loop stops at 40; a partial entry at the end is not
    // read.
    for (std::size_t e = 8; e + 16 <= std::size_t{le16(table, 2)} + 8; e += 16)
        out.push_back({le32(table, e), le32(table, e + 4), le32(table, e + 8), le32(table, e + 12)});
    return out;
}

TEST_F(ConfigRowImages, RegionOfTheLayoutTableLiesOverTheTableItLists) {
    for (const TableRow& row : kTableRows) {
        SCOPED_TRACE(row.device_id);
        use_row(row.device_id);
        const std::string serial = famhost::config_table_serial(row.device_id);
        if (!row.place) {
            EXPECT_FALSE(bksim::flash_region(serial, 0x1C).has_value()) << "the Drusa row has no table writer";
            continue;
        }
        expect_place(serial, *row.place);
        const Bytes table = region_bytes(serial, 0x1C);
        EXPECT_EQ(le16(table, 0), 1);
        // The checksum covers the header as well as the entries.
        EXPECT_EQ(half_word_sum(table, 0, std::size_t{le16(table, 2)} + 8), 0);
        const auto entries = table_entries(table);
        // Compares the whole code dword, so the table's own entry is found only if it carries no
        // flags.
        const auto own = std::find_if(entries.begin(), entries.end(), [](const auto& e) { return e[0] == 0x1C; });
        ASSERT_NE(own, entries.end()) << "the table lists its own region";
        EXPECT_EQ((*own)[1], row.place->size);
        EXPECT_EQ((*own)[2], row.place->start);
        // The end address is inclusive.
        EXPECT_EQ((*own)[3], row.place->start + row.place->size - 1);
    }
}

// The FC library's layout answer: region code and size per entry.
std::vector<SDM_OPT_ROM_REGION> library_layout(int handle) {
    // Room for an 8-byte header and 300 entries of 8 bytes. NoOfRegions goes in as the capacity
    // and is read back as the count.
    Bytes raw(8 + 8 * 300);
    auto* layout = reinterpret_cast<SDM_OPT_ROM_LAYOUT*>(raw.data());
    layout->NoOfRegions = 300;
    EXPECT_EQ(SDGetOptionRomLayout(handle, 0, layout), SD_ERR_NONE);
    // The limit keeps the copy inside the buffer should the reported count exceed the capacity.
    std::vector<SDM_OPT_ROM_REGION> out(std::min<std::size_t>(layout->NoOfRegions, 300));
    std::memcpy(out.data(), raw.data() + 8, 8 * out.size());
    return out;
}

// Asks the library again on each call. An unlisted region records a failure and gives 0.
std::uint32_t library_size_of(int handle, std::uint32_t code) {
    for (const SDM_OPT_ROM_REGION& r : library_layout(handle))
        if (r.Region == code) return r.Size;
    ADD_FAILURE() << "the library lists no region " << code;
    return 0;
}

TEST_F(ConfigRowImages, TableWrittenThroughItsRegionIsTheOneALaterProcessLoads) {
    constexpr std::uint32_t kChanged = 0x87;  // a QoS region every row has, 0x8000 bytes
    constexpr std::uint32_t kNewSize = 0x4000;
    for (const std::uint16_t device_id : {std::uint16_t{0x8031}, std::uint16_t{0x2281}}) {
        SCOPED_TRACE(device_id);
        // Called once for both children: the second must find the flash as the first left it, and
        // another call between them would discard the written table.
        use_row(device_id);
        brenik::testing::expect_in_child([&] {
            int handle = -1;
            ASSERT_EQ(SDOpenDevice(0, &handle), SD_ERR_NONE);
            EXPECT_EQ(library_size_of(handle, kChanged), 0x8000u);
            Bytes table(0x1000);
            ASSERT_EQ(SDGetOptionRomEx(handle, 0, table.data(), 0x1000, 0x1C), SD_ERR_NONE);
            bool found = false;
            for (std::size_t e = 8; e + 16 <= std::size_t{le16(table, 2)} + 8; e += 16) {
                if ((le32(table, e) & 0xFFFF) != kChanged) continue;
                // Size and inclusive end change together so that the entry stays consistent: the
                // new end is the start plus 0x3FFF.
                brenik::le::store32(table.data() + e + 4, kNewSize);
                brenik::le::store32(table.data() + e + 12, le32(table, e + 8) + kNewSize - 1);
                found = true;
            }
            ASSERT_TRUE(found);
            // The old checksum has to be cleared first, or it would be counted in the new sum. A
            // sum of 0x1234 then stores 0xEDCC, which brings the total to 0 modulo 65536.
            brenik::le::store16(table.data() + 4, 0);
            brenik::le::store16(table.data() + 4,
                                static_cast<std::uint16_t>(0 - half_word_sum(table, 0, le16(table, 2) + 8u)));
            EXPECT_EQ(SDUpdateOptionRomEx2(handle, 0, table.data(), 0x1000, 0x1C), SD_ERR_NONE);
            SDCloseDevice(handle);
        });
        // A fresh process, so the layout comes from flash and not from anything the first child's
        // library held in memory.
        brenik::testing::expect_in_child([&] {
            int handle = -1;
            ASSERT_EQ(SDOpenDevice(0, &handle), SD_ERR_NONE);
            EXPECT_EQ(library_size_of(handle, kChanged), kNewSize) << "the table written loaded";
            EXPECT_EQ(library_size_of(handle, 0x07), 0x40000u) << "the other entries as they were";
            SDCloseDevice(handle);
        });
    }
}

}  // namespace
