// White-box tests of the flash layer's tables and pure helpers: layout
// validation, block spans, region look-ups and the region reset rules.
#include "bk_flash.h"
#include "bk_flash_images.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using bk::LayoutCheck;
using bktest::Bytes;

TEST(FlashGroups, DeviceIdsFallIntoTheirGroups) {
    struct Case {
        std::uint16_t id;
        bk::FlashGroup group;
    };
    const Case cases[] = {
        {0x2532, bk::FlashGroup::e},         {0x2533, bk::FlashGroup::e},       {0x2031, bk::FlashGroup::t},
        {0x2B61, bk::FlashGroup::t},         {0x2071, bk::FlashGroup::q},       {0x2A61, bk::FlashGroup::q},
        {0x2081, bk::FlashGroup::d},         {0x2989, bk::FlashGroup::d},       {0x0101, bk::FlashGroup::converged},
        {0x8044, bk::FlashGroup::converged}, {0x8001, bk::FlashGroup::dev8001}, {0x8031, bk::FlashGroup::dev8031},
        {0x2432, bk::FlashGroup::legacy},    {0x5422, bk::FlashGroup::legacy},
    };
    for (const auto& c : cases) EXPECT_EQ(bk::flash_group(c.id), c.group) << std::hex << c.id;
    // The dual-image groups are exactly the congestion device set.
    for (std::uint32_t id = 0; id <= 0xFFFF; ++id) {
        // The loop covers the whole 16-bit range, so an id added to one side only is caught. The
        // counter is 32 bits wide because a 16-bit one would wrap to 0 after 0xFFFF and the loop
        // would never end.
        const auto g = bk::flash_group(static_cast<std::uint16_t>(id));
        EXPECT_EQ(g == bk::FlashGroup::q || g == bk::FlashGroup::d,
                  bk::is_congestion_device(static_cast<std::uint16_t>(id)))
            << std::hex << id;
    }
}

TEST(FlashLayout, FixedTablesAreConsistent) {
    for (const auto table : {bk::quill_layout(), bk::vesk_layout()}) {
        for (const auto& e : table) {
            // The end address is inclusive: a region at 0x1000 of size 0x200 ends at 0x11FF.
            EXPECT_EQ(e.end, e.start + e.size - 1) << std::hex << e.code;
            EXPECT_EQ(e.code & ~0xFFFFu, 0u) << "fixed tables carry no flag bits";
        }
    }
    // The entry counts are pinned, so a row added to or dropped from a table must be changed here
    // as well.
    EXPECT_EQ(bk::quill_layout().size(), 7u);
    EXPECT_EQ(bk::vesk_layout().size(), 18u);
}

TEST(FlashLayout, ChecksTablesReadFromFlash) {
    const Bytes good = bktest::layout_table({{0x01, 0x1000, 0x0}, {0x07, 0x1000, 0x1000}});
    EXPECT_EQ(bk::check_layout(good), LayoutCheck::ok);

    struct Case {
        const char* what;
        std::uint16_t length;
        std::uint16_t version;
        bool fix_sum;
        LayoutCheck expected;
    };
    // The stored length leaves out the 8-byte header, so 4088 is the largest that fits a 4096-byte
    // table. The bad length and bad version rows still get a matching checksum, so the sum can't
    // be what rejects them.
    const Case cases[] = {
        {"length 0", 0, 1, true, LayoutCheck::bad_length},
        {"length 0xFFFF", 0xFFFF, 1, true, LayoutCheck::bad_length},
        {"length past the 4088 bytes read", 4090, 1, true, LayoutCheck::bad_length},
        {"length filling the read exactly", 4088, 1, true, LayoutCheck::ok},
        {"version 2", 32, 2, true, LayoutCheck::bad_version},
        {"sum not 0", 32, 1, false, LayoutCheck::bad_checksum},
    };
    for (const auto& c : cases) {
        Bytes t = good;
        bktest::put16(t, 0, c.version);
        bktest::put16(t, 2, c.length);
        // The checksum field lies inside the summed range, so it must be 0 while the sum is taken.
        bktest::put16(t, 4, 0);
        if (c.fix_sum) {
            std::uint16_t sum = 0;
            // The cap keeps the loop inside the buffer for lengths that claim more than it holds,
            // such as 0xFFFF.
            const std::size_t words = std::min<std::size_t>((c.length + 8u) / 2, t.size() / 2);
            for (std::size_t i = 0; i < words; ++i)
                sum = static_cast<std::uint16_t>(sum + (t[2 * i] | (t[2 * i + 1] << 8)));
            // Storing the negated sum makes all words add up to 0 in 16 bits: a sum of 0x1234
            // stores 0xEDCC, and together they wrap to 0.
            bktest::put16(t, 4, static_cast<std::uint16_t>(0u - sum));
        } else {
            bktest::put16(t, 4, 1);
        }
        EXPECT_EQ(bk::check_layout(t), c.expected) << c.what;
    }
    // A buffer shorter than its header claims is never read past.
    const Bytes short_buf(good.begin(), good.begin() + 20);
    EXPECT_EQ(bk::check_layout(short_buf), LayoutCheck::bad_length);
    EXPECT_EQ(bk::check_layout({}), LayoutCheck::bad_length);
}

TEST(FlashTransfers, BlockSpansWidenToWholeBlocks) {
    struct Case {
        std::uint64_t start, size, block;
        std::uint64_t span_start, span_length;
    };
    // The start is rounded down and the end up to a multiple of the block. For 0x1FFF0 with size
    // 0x20 the end 0x20010 becomes 0x30000, which leaves 0x20000 from 0x10000. The blocks of 3000
    // need real division, as a bit mask works for powers of two only: 5990 to 6010 becomes 3000 to
    // 9000.
    const Case cases[] = {
        {0x10204, 16, 0x10000, 0x10000, 0x10000},       // inside one block
        {0x20000, 0x10000, 0x10000, 0x20000, 0x10000},  // aligned: unchanged
        {0x1FFF0, 0x20, 0x10000, 0x10000, 0x20000},     // crosses a block boundary
        {100, 10, 3000, 0, 3000},                       // not a power of two
        {5990, 20, 3000, 3000, 6000},
    };
    for (const auto& c : cases) {
        const auto span = bk::block_span(c.start, c.size, c.block);
        // This has to stop the test on failure, because the next lines dereference the span.
        ASSERT_TRUE(span) << std::hex << c.start;
        EXPECT_EQ(span->start, c.span_start) << std::hex << c.start;
        EXPECT_EQ(span->length, c.span_length) << std::hex << c.start;
    }
    EXPECT_FALSE(bk::block_span(0, 16, 0)) << "block size 0";
    EXPECT_FALSE(bk::block_span(~0ull - 4, 16, 0x10000)) << "end past 64 bits";
    // Here the end itself still fits in 64 bits and only rounding it up to the next block
    // overflows, so the check on start plus size is not enough.
    EXPECT_FALSE(bk::block_span(~0ull - 0x20, 16, 0x10000)) << "rounded end past 64 bits";
}

// A port record with a PCI function holding the given entries.
struct LayoutFixture : ::testing::Test {
    bk_hw_info hw;
    bk_priv_db pdb;
    void attach(std::vector<bk_flash_region> entries) {
        hw.flt = std::move(entries);
        // The table length is in bytes, 16 for each entry, and is separate from the vector's size,
        // so a test can shorten it later without touching the entries.
        hw.flt_len = static_cast<std::uint32_t>(hw.flt.size() * 16);
        // The record only points at the fixture's hw, so a later change to hw is seen through pdb
        // without attaching again.
        pdb.hw_info = &hw;
    }
};

TEST_F(LayoutFixture, MapRegionTakesTheFirstEntryWithASize) {
    // The low 16 bits of the first number are the region code and the bits above are flags:
    // 0x10015 is region 0x15 with bit 16 set, and 0x60017 is region 0x17 with bits 17 and 18 set.
    // Size, start and inclusive end follow.
    attach({{0x10015, 0x200, 0x1000, 0x11FF},
            {0x15, 0x400, 0x9000, 0x93FF},
            {0x16, 0, 0x2000, 0x1FFF},
            {0x60017, 0x200, 0x3000, 0x31FF}});
    // 99 is neither a valid result nor 0, so it shows that the outputs are written on success and
    // cleared on failure. The call returns 0 for found and 1 for not found.
    std::uint64_t start = 99, size = 99;
    EXPECT_EQ(bkfcapi_map_region(&pdb, 0x15, &start, &size), 0u);
    EXPECT_EQ(start, 0x1000u) << "the first entry of a code present twice, flags ignored";
    EXPECT_EQ(size, 0x200u);

    start = size = 99;
    EXPECT_EQ(bkfcapi_map_region(&pdb, 0x16, &start, &size), 1u) << "size 0 is not found";
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(bkfcapi_map_region(&pdb, 0x99, &start, &size), 1u);
    EXPECT_EQ(bkfcapi_map_region(&pdb, 0x10015, &start, &size), 1u) << "a region code is 16 bits";

    // Read these answers like the look-up's, with 0 for yes: region 0x15 has bit 16 and gives 0
    // here, while 0x17 lacks it and gives 1. The reset query does the same for bits 17 and 18.
    EXPECT_EQ(bkfcapi_is_readonly_region(&pdb, 0x15), 0u);
    EXPECT_EQ(bkfcapi_is_region_reset_needed(&pdb, 0x15), 1u);
    EXPECT_EQ(bkfcapi_is_readonly_region(&pdb, 0x17), 1u);
    EXPECT_EQ(bkfcapi_is_region_reset_needed(&pdb, 0x17), 0u) << "bits 17 and 18 ask for a reset";
}

TEST_F(LayoutFixture, TableLengthBoundsTheEntriesRead) {
    attach({{0x01, 0x100, 0, 0xFF}, {0x07, 0x100, 0x100, 0x1FF}});
    // 31 / 16 is 1, so the second entry is out of reach although the vector still holds it. With
    // 15 the count is 0 and even the first one is gone.
    hw.flt_len = 31;  // one whole entry
    std::uint64_t start = 0, size = 0;
    EXPECT_EQ(bkfcapi_map_region(&pdb, 0x01, &start, &size), 0u);
    EXPECT_EQ(bkfcapi_map_region(&pdb, 0x07, &start, &size), 1u);
    hw.flt_len = 15;
    EXPECT_EQ(bkfcapi_map_region(&pdb, 0x01, &start, &size), 1u) << "less than one entry is no table";
    // A port record without a PCI function must be answered as not found, without following the
    // null pointer.
    pdb.hw_info = nullptr;
    EXPECT_EQ(bkfcapi_map_region(&pdb, 0x01, &start, &size), 1u);
    EXPECT_EQ(bkfcapi_is_region_reset_needed(&pdb, 0x01), 1u);
}

TEST(RegionResets, RuleTableByRegionAndDevice) {
    using K = bk::ResetPlan::Kind;
    struct Case {
        std::uint32_t region;
        std::uint16_t device;
        K kind;
        std::uint32_t code;
        bool all;
    };
    // The answer depends on the pair, not on the region alone: 0x97 resets with 0x2025C on device
    // 0x0101 but with 0x2025D on 0x8031. Region 0x01 gives a reset for all ports, not_for_device
    // or nothing, depending on the device. A reset code may also be passed as the region and then
    // comes back as the code itself.
    const Case cases[] = {
        {0x01, 0x2532, K::reset, 0x2025C, true},     {0x01, 0x8001, K::reset, 0x2025C, true},
        {0x01, 0x2031, K::reset, 0x2025C, true},     {0x01, 0x2261, K::reset, 0x2025C, true},
        {0x01, 0x2081, K::reset, 0x2025C, true},     {0x01, 0x0101, K::not_for_device, 0, false},
        {0x01, 0x8031, K::not_for_device, 0, false}, {0x02, 0x2271, K::reset, 0x2025C, true},
        {0x02, 0x2031, K::not_for_device, 0, false}, {0x15, 0x2031, K::reset, 0x2025C, false},
        {0xD7, 0x2989, K::reset, 0x2025C, false},    {0x17, 0x8021, K::reset, 0x2025E, false},
        {0x15, 0x2532, K::not_for_device, 0, false}, {0x40, 0x8001, K::reset, 0x2025D, false},
        {0x45, 0x2081, K::not_for_device, 0, false}, {0x51, 0x2A61, K::reset, 0x2025C, false},
        {0xDB, 0x2181, K::reset, 0x2025C, false},    {0x74, 0x8044, K::reset, 0x2025C, false},
        {0x97, 0x0101, K::reset, 0x2025C, false},    {0x97, 0x8031, K::reset, 0x2025D, false},
        {0xA4, 0x8031, K::reset, 0x2025C, true},     {0xAA, 0x8031, K::reset, 0x2025C, false},
        {0xAC, 0x8044, K::reset, 0x2025E, false},    {0xAA, 0x0101, K::not_for_device, 0, false},
        {0x2025C, 0x2532, K::reset, 0x2025C, false}, {0x20262, 0x8031, K::reset, 0x20262, false},
        {0x20261, 0x2432, K::reset, 0x20261, true},  // the version refresh on any device
        {0x2025C, 0x2432, K::nothing, 0, false},     {0x01, 0x2432, K::nothing, 0, false},
        {0x10D, 0x2081, K::nothing, 0, false},  // secondary copies need none
        {0x07, 0x2081, K::nothing, 0, false},
    };
    for (const auto& c : cases) {
        const auto plan = bk::reset_plan(c.region, c.device);
        EXPECT_EQ(plan.kind, c.kind) << std::hex << c.region << " on " << c.device;
        // Code and port scope are compared for resets only, so the 0 and false in the other rows
        // are fillers.
        if (c.kind != K::reset) continue;
        EXPECT_EQ(plan.code, c.code) << std::hex << c.region << " on " << c.device;
        EXPECT_EQ(plan.all_ports, c.all) << std::hex << c.region << " on " << c.device;
    }
}

TEST(RegionResets, UnknownResetCodeIsRefusedWithoutTheDriver) {
    EXPECT_EQ(bk::reset_sub_code(0x2025C), 1u);
    EXPECT_EQ(bk::reset_sub_code(0x20262), 5u);
    // 0 marks a code with no sub-code. 0x2025F lies between the known 0x2025C and 0x20262, so a
    // plain range check would wrongly accept it.
    EXPECT_EQ(bk::reset_sub_code(0x2025F), 0u);
    bk_hw_info hw;
    hw.device_id = 0x2081;
    bk_priv_db pdb;
    pdb.hw_info = &hw;
    // No interface is open: a driver call would fail in the channel (1).
    EXPECT_EQ(bkfcapi_activate_region(&pdb, 0x2025F), 6);
}

}  // namespace
