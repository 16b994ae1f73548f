// Region changes that list a code a second time ("add": true): the layout
// table carries both entries in list order, the FC library lists the code
// twice and reads it from its first entry, and a size-0 entry stays listed.
#include "bksdm/sd_api.h"
#include "bksim/control.h"
#include "brenik/byteorder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstring>
#include <string>
#include <vector>

namespace {

using nlohmann::json;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint64_t kTableAt = 0x3F1000;  // the 8 MiB adapters' layout table
constexpr std::uint32_t kAddedBootStart = 0x700000;
constexpr std::uint32_t kAddedBootSize = 0x1000;

using brenik::le::load16;
using brenik::le::load32;

// Wraps a "regions" list in the smallest host these tests need: one adapter with one function and
// one port. Since it is the first adapter, description errors about the list start with
// "adapters[0].flash.regions".
json one_adapter(json regions) {
    json port = {{"host_no", 1},
                 {"wwnn", "20:00:00:1e:6b:00:00:01"},
                 {"wwpn", "21:00:00:1e:6b:00:00:01"},
                 {"port_id", 0x010100},
                 {"interface_type", 1}};
    json fn = {{"bus", 0x41}, {"device", 0}, {"function", 0}, {"ports", json::array({port})}};
    json adapter = {{"serial", "TWICE"},
                    {"model", "BK-TWICE"},
                    {"device_id", 0x2261},
                    {"functions", json::array({fn})},
                    {"flash", {{"regions", std::move(regions)}}}};
    return {{"adapters", json::array({adapter})}};
}

// 0x07 once more behind the defaults, 0x98 first with size 0 then with
// bytes, and a change without "add" that lands on 0x07's first entry.
json twice_host() {
    // Numbers are given both as JSON numbers and as hex strings, and the two forms mean the same:
    // fill "0x5a" gives bytes of 0x5A and fill 1 gives bytes of 0x01. The order of the four
    // changes matters, because the tests check both which entry comes first and which entry the
    // last change lands on.
    return one_adapter(json::array({
        {{"code", "0x07"},
         {"add", true},
         {"start", kAddedBootStart},
         {"size", kAddedBootSize},
         {"contents", {{"fill", "0x5a"}}}},
        {{"code", "0x98"}, {"start", "0x710000"}, {"size", 0}},
        {{"code", "0x98"}, {"add", true}, {"start", "0x711000"}, {"size", "0x100"}, {"contents", {{"fill", 1}}}},
        {{"code", "0x07"}, {"read_only", true}},
    }));
}

// One 16-byte entry of the layout table, its four words in table order. `end` is the address of
// the last byte, not one past it, except that a size-0 entry has `end` equal to `start`.
struct Entry {
    std::uint32_t code;  // with flags
    std::uint32_t size;
    std::uint32_t start;
    std::uint32_t end;
};

// The table starts with an 8-byte header whose 16-bit word at offset 2 gives the length of the
// entries in bytes, without the header. With a length of 32 the loop reads entries at 8 and 24 and
// stops at 40. A remainder shorter than 16 bytes is left out.
std::vector<Entry> table_entries(const Bytes& table) {
    std::vector<Entry> out;
    for (std::size_t e = 8; e + 16 <= std::size_t{load16(table, 2)} + 8; e += 16)
        out.push_back({load32(table, e), load32(table, e + 4), load32(table, e + 8), load32(table, e + 12)});
    return out;
}

// Compares the low 16 bits alone, so an entry with flags set still matches: 0x10007 counts as code
// 0x07. Table order is kept, so element 0 is the first entry listed for the code.
std::vector<Entry> entries_of(const std::vector<Entry>& all, std::uint16_t code) {
    std::vector<Entry> out;
    for (const Entry& e : all)
        if ((e.code & 0xFFFF) == code) out.push_back(e);
    return out;
}

// The FC library's layout answer: region code and size per entry.
std::vector<SDM_OPT_ROM_REGION> library_layout(int handle) {
    // Room for 8 header bytes and 300 entries of 8 bytes. NoOfRegions goes in as that capacity and
    // is read back after the call as the number of entries to copy, so the two figures of 300 must
    // change together.
    Bytes raw(8 + 8 * 300);
    auto* layout = reinterpret_cast<SDM_OPT_ROM_LAYOUT*>(raw.data());
    layout->NoOfRegions = 300;
    // EXPECT and not ASSERT, because a fatal assertion needs a function that returns void.
    EXPECT_EQ(SDGetOptionRomLayout(handle, 0, layout), SD_ERR_NONE);
    std::vector<SDM_OPT_ROM_REGION> out(layout->NoOfRegions);
    std::memcpy(out.data(), raw.data() + 8, 8 * out.size());
    return out;
}

class AddedEntries : public ::testing::Test {
protected:
    // The description has to be in place before the device is opened, as the handle must belong to
    // the TWICE adapter. If the open fails, the ASSERT keeps the test body from running.
    void SetUp() override {
        bksim::reset_state();
        bksim::use_description(twice_host().dump());
        ASSERT_EQ(SDOpenDevice(0, &handle_), SD_ERR_NONE);
    }
    // Runs even when SetUp failed. The default description is put back so that later tests in the
    // same process don't find the TWICE host.
    void TearDown() override {
        SDCloseDevice(handle_);
        bksim::reset_state();
        bksim::use_default_description();
    }
    int handle_ = -1;
};

TEST_F(AddedEntries, TheTableCarriesBothEntriesInListOrder) {
    const Bytes table = bksim::flash_read("TWICE", kTableAt, 4096);
    std::uint16_t sum = 0;
    // Adds the 16-bit words of the header and all entries modulo 65536. The extra 8 is the header,
    // which the stored length leaves out.
    for (std::size_t i = 0; i < std::size_t{load16(table, 2)} + 8; i += 2)
        sum = static_cast<std::uint16_t>(sum + load16(table, i));
    EXPECT_EQ(sum, 0) << "header and entries still sum to 0";

    const auto all = table_entries(table);
    const auto boot = entries_of(all, 0x07);
    ASSERT_EQ(boot.size(), 2u);
    EXPECT_EQ(boot[0].start, 0x40000u);
    EXPECT_EQ(boot[0].size, 0x40000u);
    // The read-only change is last in the list, after the added 0x07, yet its flag 0x10000 shows
    // up here and not on boot[1]: a change without "add" goes to the first entry with its code.
    EXPECT_EQ(boot[0].code, 0x07u | 0x10000u) << "the change without \"add\" set the first entry's flag";
    EXPECT_EQ(boot[1].code, 0x07u);
    EXPECT_EQ(boot[1].start, kAddedBootStart);
    EXPECT_EQ(boot[1].size, kAddedBootSize);
    // The end is inclusive: 0x700000 + 0x1000 - 1 = 0x700FFF.
    EXPECT_EQ(boot[1].end, kAddedBootStart + kAddedBootSize - 1);

    const auto extra = entries_of(all, 0x98);
    ASSERT_EQ(extra.size(), 2u);
    EXPECT_EQ(extra[0].size, 0u);
    EXPECT_EQ(extra[0].start, 0x710000u);
    EXPECT_EQ(extra[0].end, 0x710000u) << "a size-0 entry ends where it starts";
    EXPECT_EQ(extra[1].size, 0x100u);
    // List order: the added entries come after every default entry.
    EXPECT_EQ(all[all.size() - 3].code & 0xFFFF, 0x07u);
    // Three of the four changes append an entry, so the last three places are theirs. The first
    // 0x98 is appended without "add" because no default entry has that code.
    EXPECT_EQ(all[all.size() - 2].start, 0x710000u);
    EXPECT_EQ(all[all.size() - 1].start, 0x711000u);

    EXPECT_EQ(bksim::flash_read("TWICE", kAddedBootStart, kAddedBootSize), Bytes(kAddedBootSize, 0x5A));
    EXPECT_EQ(bksim::flash_read("TWICE", 0x711000, 0x100), Bytes(0x100, 0x01));
    const auto place = bksim::flash_region("TWICE", 0x07);
    ASSERT_TRUE(place);
    EXPECT_EQ(place->start, 0x40000u) << "the control interface names the first entry";
}

TEST_F(AddedEntries, TheLibraryListsTheCodeTwiceAndReadsItsFirstEntry) {
    const auto layout = library_layout(handle_);
    std::vector<std::uint32_t> boot_sizes, extra_sizes;
    // Sizes are collected in the library's order, so the comparisons below check the order of the
    // entries as well as their number.
    for (const SDM_OPT_ROM_REGION& r : layout) {
        if (r.Region == 0x07) boot_sizes.push_back(r.Size);
        if (r.Region == 0x98) extra_sizes.push_back(r.Size);
    }
    EXPECT_EQ(boot_sizes, (std::vector<std::uint32_t>{0x40000, kAddedBootSize}));
    EXPECT_EQ(extra_sizes, (std::vector<std::uint32_t>{0, 0x100}));

    // A buffer that holds the second entry is too small for the first.
    Bytes small(kAddedBootSize);
    EXPECT_EQ(SDGetOptionRomEx(handle_, 0, small.data(), kAddedBootSize, 0x07), SD_ERR_BUFFER_TOO_SMALL);
    Bytes whole(0x40000);
    // The buffer is exactly as large as the first entry. Comparing it with the flash at 0x40000
    // shows that the bytes come from there and not from the 0x5A fill at 0x700000.
    ASSERT_EQ(SDGetOptionRomEx(handle_, 0, whole.data(), 0x40000, 0x07), SD_ERR_NONE);
    EXPECT_EQ(whole, bksim::flash_read("TWICE", 0x40000, 0x40000));

    // A size-0 first entry makes the code unreadable, whatever follows it.
    Bytes buffer(0x100);
    // The buffer would hold the second 0x98 entry exactly, so lack of room can't be the reason for
    // the refusal.
    EXPECT_EQ(SDGetOptionRomEx(handle_, 0, buffer.data(), 0x100, 0x98), SD_ERR_INVALID_REQUEST);
}

TEST(AddedEntryDescription, ErrorsNameTheField) {
    struct Case {
        json change;
        const char* expected;
    };
    constexpr const char* kNeedsPlace = "flash.regions[0]: an added entry needs \"start\" and \"size\"";
    // Each change is the sole one in its list, hence index 0. The last case starts inside the 8
    // MiB flash but ends at 0x7FFF00 + 0x200 = 0x800100, which is 0x100 past 0x800000; its message
    // names the region by code instead of by index.
    const Case cases[] = {
        {{{"code", "0x07"}, {"add", true}, {"size", 4}}, kNeedsPlace},
        {{{"code", "0x07"}, {"add", true}, {"start", 0}}, kNeedsPlace},
        {{{"code", "0x07"}, {"remove", true}, {"add", true}}, "flash.regions[0].add: not allowed with \"remove\""},
        {{{"code", "0x07"}, {"add", 1}, {"start", 0}, {"size", 4}}, "flash.regions[0].add: must be true or false"},
        {{{"code", "0x07"}, {"add", true}, {"start", "0x7FFF00"}, {"size", "0x200"}},
         "flash.regions[code 0x7]: lies past the end of the flash"},
    };
    for (const Case& c : cases) {
        // Stays as it is when validation throws nothing, so the search below fails and the output
        // says that the change was accepted.
        std::string error = "(accepted)";
        try {
            bksim::validate_description(one_adapter(json::array({c.change})).dump(), "h.json");
        } catch (const bksim::DescriptionError& e) {
            error = e.what();
        }
        EXPECT_NE(error.find(std::string("h.json: adapters[0].") + c.expected), std::string::npos)
            << c.change.dump() << "\n  gave: " << error;
    }
}

}  // namespace
