// Update sequences per family, the K4X write entry points (which side of the
// adapter a region belongs to), whole-region reads through a device's
// callbacks, and the check that an image carries at least one region of its
// family's sequence.
#include "bkflashupdate_internal.h"
#include "morix/fcbkfu.h"

#include "flashfix/ilt.h"
#include "test_bkfu_binding_host.h"
#include "test_bkfu_core_registrant.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using bkfuhost::kK4x;
using bkfutest::FakeAdapter;
using bkfutest::register_fake;
using Bytes = std::vector<std::uint8_t>;
using Codes = std::vector<std::uint32_t>;

using bkfuhost::kCbReadFlash;
using bkfuhost::kCbWriteFlash;
using bkfuhost::kDriverBusy;

// The buffer is filled with 0xEEEE and then cut to the reported length, so a slot that was counted
// but not written shows up as 0xEEEE. It has the full BKFU_MAX_SEQUENCE_LENGTH because the
// function is not told how much room there is.
Codes k4x(std::uint16_t revision, bool skip_vpd) {
    Codes codes(BKFU_MAX_SEQUENCE_LENGTH, 0xEEEE);
    std::uint32_t length = 0;
    bkfuInitK4XFlashUpdateSequence(codes.data(), &length, revision, skip_vpd ? 1 : 0);
    codes.resize(length);
    return codes;
}

TEST(BkfuSequence, K4XByChipRevision) {
    struct Case {
        std::uint16_t revision;
        std::uint32_t firmware;
    };
    // The firmware slot stays in the sequence even when the revision has no firmware: 0x50, 0x5B
    // and 0 put code 0 there, and the length remains 8, or 7 without the VPD. 0x5B lies between
    // two revisions that use 0x97, so the choice cannot be made by a range from 0x58 up.
    const Case cases[] = {{0x50, 0}, {0x54, 0x74}, {0x58, 0x97}, {0x5B, 0}, {0x5C, 0x97}, {0x60, 0x97}, {0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.revision);
        EXPECT_EQ(k4x(c.revision, false), (Codes{0x07, 0x4F, 0x2E, 0x70, 0x72, 0x73, c.firmware, 0x81}));
        EXPECT_EQ(k4x(c.revision, true), (Codes{0x07, 0x4F, 0x2E, 0x70, 0x72, 0x73, c.firmware}));
    }
}

TEST(BkfuSequence, WennaAndDrusa) {
    Codes codes(BKFU_MAX_SEQUENCE_LENGTH, 0xEEEE);
    std::uint32_t length = 0;
    bkfuInitWennaFlashUpdateSequence(codes.data(), &length, 0);
    EXPECT_EQ(Codes(codes.begin(), codes.begin() + length),
              (Codes{0x07, 0x2E, 0xA2, 0x4F, 0x70, 0x72, 0x73, 0xA4, 0x01, 0x97, 0x81, 0x14, 0x16}));
    // Any non-zero flag must drop the three trailing codes 0x81, 0x14 and 0x16, taking the length
    // from 13 to 10; the 7 guards against a comparison with 1. The last code left is the firmware
    // at index 9.
    bkfuInitWennaFlashUpdateSequence(codes.data(), &length, 7);
    EXPECT_EQ(length, 10u);
    EXPECT_EQ(codes[9], 0x97u);

    // The Wenna sequence filled 13 slots, so slot 10 holds an old code. It needs its marker back
    // before it can show that the Drusa sequence, slots 0 to 9, writes nothing past its length.
    std::fill(codes.begin(), codes.end(), 0xEEEE);
    bkfuInitDrusaFlashUpdateSequence(codes.data(), &length);
    EXPECT_EQ(Codes(codes.begin(), codes.begin() + length),
              (Codes{0x2E, 0xA2, 0x4F, 0x70, 0x72, 0x73, 0x97, 0xA3, 0xB1, 0x81}));
    EXPECT_EQ(codes[10], 0xEEEEu);
}

// --- K4X write entry points -------------------------------------------------------

TEST(BkfuEntryPoints, WhichSideWritesWhat) {
    brenik::testing::expect_in_child([] {
        const int index = register_fake(0x8021);
        // `written` is kept apart from `result` because the two sides answer differently for a
        // region that is not theirs: the FC side returns 1, the NIC side returns 0 without
        // writing. `revision` has no effect in the NIC rows, whose function does not take one.
        struct Case {
            const char* name;
            bool fc_side;
            std::uint16_t revision;
            std::uint32_t region;
            std::uint32_t result;
            bool written;
        };
        // The write rule is not the sequence's rule. For revision 0x50 the sequence carries
        // firmware code 0, yet the FC side writes region 0x97 there; 0x74 is taken on 0x54 and
        // refused on 0x58.
        const Case cases[] = {
            {"FC firmware 0x74 on 0x54", true, 0x54, 0x74, 0, true},
            {"FC firmware 0x97 on 0x54", true, 0x54, 0x97, 1, false},
            {"FC firmware 0x74 on 0x58", true, 0x58, 0x74, 1, false},
            {"FC firmware 0x97 on 0x50", true, 0x50, 0x97, 0, true},
            {"FC boot code", true, 0x58, 0x07, 0, true},
            {"FC VPD", true, 0x58, 0x81, 0, true},
            {"NIC boot code from the FC side", true, 0x58, 0x2E, 1, false},
            {"NIC boot code", false, 0, 0x2E, 0, true},
            {"NIC partition boot code", false, 0, 0x7B, 0, true},
            {"FC boot code from the NIC side", false, 0, 0x07, 0, false},
        };
        Bytes data(32, 0x5A);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            // A new adapter for each case keeps its list of writes empty at the start, so the
            // count below is that of a single call.
            FakeAdapter adapter;
            const std::uint32_t result =
                c.fc_side ? bkfuFCUpdateK4XOptionRom(&adapter, index, c.revision, data.data(), c.region, 32)
                          : bkfuEthernetUpdateK4XOptionRom(&adapter, index, data.data(), c.region, 32);
            EXPECT_EQ(result, c.result);
            // This one is an ASSERT because `writes[0]` is read next and must exist.
            ASSERT_EQ(adapter.writes.size(), c.written ? 1u : 0u);
            if (c.written) {
                EXPECT_EQ(adapter.writes[0], (std::pair<std::uint32_t, Bytes>{c.region, data}));
            }
        }
        // A status from the adapter's own write comes back unchanged on both sides, 24 in and 24
        // out.
        FakeAdapter adapter{.write_status = 24};
        EXPECT_EQ(bkfuFCUpdateWennaOptionRom(&adapter, index, 0x58, data.data(), 0x72, 32), 24u);
        EXPECT_EQ(bkfuEthernetUpdateK4XOptionRom(&adapter, index, data.data(), 0x2E, 32), 24u);
        // Null data gets the answer each side gives for a region it does not take: 1 from the FC
        // side, 0 from the NIC side.
        EXPECT_EQ(bkfuFCUpdateK4XOptionRom(&adapter, index, 0x58, nullptr, 0x72, 32), 1u);
        EXPECT_EQ(bkfuEthernetUpdateK4XOptionRom(&adapter, index, nullptr, 0x2E, 32), 0u);
    });
}

// Over the FC binding: a served region lands in flash, an unserved one sends
// the driver nothing.
TEST(BkfuEntryPoints, OverTheBinding) {
    bkfuhost::on_host([] {
        fcBKFUInit();
        const int index = morix::bkfu::bkfu_find_device(kK4x.device_id);
        ASSERT_GE(index, 0);
        SDMDevice* port = bkfuhost::port_of(kK4x);
        const bkfuhost::Region& firmware = bkfuhost::kAdded[0];  // 0x74
        Bytes data(firmware.size);
        // The pattern steps by 3 modulo 256 and so repeats only after 256 bytes (index 85 gives
        // 255, index 86 gives 2). A write shifted by a few bytes would not compare equal.
        for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 3);
        EXPECT_EQ(bkfuFCUpdateK4XOptionRom(port, index, 0x54, data.data(), firmware.code, firmware.size), 0u);
        EXPECT_EQ(bkfuhost::flash_of(kK4x, firmware), data);

        const bkfuhost::Region& other = bkfuhost::kAdded[1];  // 0x97: not served on 0x54
        const Bytes before = bkfuhost::flash_of(kK4x, other);
        // The NIC side returns 0 here too, so its status cannot show that nothing was sent. The
        // recorded write calls and the comparison with the earlier flash contents do.
        const auto calls = bktest::journal_calls(kCbWriteFlash, [&] {
            EXPECT_EQ(bkfuFCUpdateK4XOptionRom(port, index, 0x54, data.data(), other.code, other.size), 1u);
            EXPECT_EQ(bkfuEthernetUpdateK4XOptionRom(port, index, data.data(), other.code, other.size), 0u);
        });
        EXPECT_TRUE(calls.empty());
        EXPECT_EQ(bkfuhost::flash_of(kK4x, other), before);
    });
}

// --- whole-region reads ------------------------------------------------------------

TEST(BkfuOptionRomRead, OverTheBinding) {
    bkfuhost::on_host([] {
        fcBKFUInit();
        const int index = morix::bkfu::bkfu_find_device(kK4x.device_id);
        ASSERT_GE(index, 0);
        SDMDevice* port = bkfuhost::port_of(kK4x);
        const bkfuhost::Region& region = bkfuhost::kAdded[2];
        Bytes buffer(region.size, 0xEE);
        EXPECT_EQ(bkfuGetHBAOptionROMInfos(port, static_cast<std::uint32_t>(index), buffer.data(), region.code), 0u);
        EXPECT_EQ(buffer, bkfuhost::flash_of(kK4x, region));

        // A code that the device does not list still gives status 0, so a caller learns from the
        // buffer, not from the status, whether bytes were read.
        Bytes untouched(region.size, 0xEE);
        EXPECT_EQ(bkfuGetHBAOptionROMInfos(port, static_cast<std::uint32_t>(index), untouched.data(), 0x1234), 0u);
        EXPECT_EQ(untouched, Bytes(region.size, 0xEE));

        // The driver's busy status reaches the caller as a plain 1, unlike a write status, which
        // is passed through. Once the injection is cleared, the same read succeeds, so the failure
        // leaves nothing behind.
        bksim::inject_status(kK4x.host_no, kCbReadFlash, kDriverBusy, 1);
        EXPECT_EQ(morix::bkfu::read_option_rom_region(port, index, buffer, region.code), 1u);
        bksim::clear_injections();
        EXPECT_EQ(morix::bkfu::read_option_rom_region(port, index, buffer, region.code), 0u);
    });
}

TEST(BkfuOptionRomRead, LayoutCasesAndTheBufferSize) {
    brenik::testing::expect_in_child([] {
        const int index = register_fake(0x8031);
        Bytes small(1024, 0xEE);
        FakeAdapter none;
        EXPECT_EQ(morix::bkfu::read_option_rom_region(&none, index, small, 0x81), BKFU_ERR_NO_REGIONS);
        EXPECT_EQ(bkfuGetHBAOptionROMInfos(&none, static_cast<std::uint32_t>(index), small.data(), 0x81),
                  BKFU_ERR_NO_REGIONS);
        // A failed layout query, like a layout whose stored count (50) does not fit its one pair,
        // becomes BKFU_ERR_FAILED. Only a layout that is empty gives BKFU_ERR_NO_REGIONS.
        FakeAdapter failing{.layout_status = 9};
        EXPECT_EQ(morix::bkfu::read_option_rom_region(&failing, index, small, 0x81), BKFU_ERR_FAILED);
        FakeAdapter malformed{.pairs = {{0x81, 16}}, .stored_count = 50};
        EXPECT_EQ(morix::bkfu::read_option_rom_region(&malformed, index, small, 0x81), BKFU_ERR_FAILED);

        // 0x81 listed twice, 1024 then 2048 bytes: a 1024-byte buffer takes
        // the first, not the second.
        FakeAdapter twice{.pairs = {{0x07, 64}, {0x81, 1024}, {0x81, 2048}}};
        twice.contents[0x81] = Bytes(2048, 0x42);
        EXPECT_EQ(morix::bkfu::read_option_rom_region(&twice, index, small, 0x81), BKFU_ERR_FAILED);
        // One read is recorded: the first entry, 1024 bytes, fits exactly, and the second is
        // refused for its size before the adapter is asked. The call fails although the buffer has
        // by then been handed to a read.
        EXPECT_EQ(twice.reads, (std::vector<std::uint32_t>{0x81}));
        Bytes large(2048, 0xEE);
        // Without this the read from the failed attempt would be counted with the two expected
        // now.
        twice.reads.clear();
        EXPECT_EQ(morix::bkfu::read_option_rom_region(&twice, index, large, 0x81), BKFU_SUCCESS);
        EXPECT_EQ(twice.reads, (std::vector<std::uint32_t>{0x81, 0x81}));
        EXPECT_EQ(large, Bytes(2048, 0x42));
    });
}

// --- sequence check --------------------------------------------------------------------

Bytes image_with(const std::vector<std::uint16_t>& codes) {
    // Regions and components are parallel lists, one 64-byte component for each code. An empty
    // `codes` gives a table with no region of the caller's.
    flashfix::IltSpec spec;
    std::vector<flashfix::Bytes> components;
    for (const std::uint16_t code : codes) {
        spec.regions.push_back(flashfix::ilt_region(code));
        components.push_back(flashfix::component(64));
    }
    return flashfix::ilt_image(spec, components);
}

BkfuStatus check(std::uint32_t device, std::uint16_t revision, const Bytes& image) {
    return bkfuValidateFlashUpdateSequence(device, revision, static_cast<std::uint32_t>(image.size()), image.data());
}

TEST(BkfuSequenceCheck, RegionsOfTheFamilyInTheImage) {
    struct Case {
        const char* name;
        std::uint32_t device;
        std::uint16_t revision;
        std::vector<std::uint16_t> codes;
        BkfuStatus status;
    };
    // One region of the sequence is enough: 0x97 does not belong to revision 0x54, but 0x07 beside
    // it does. The VPD regions do not count for K4X and Wenna, while 0x81 alone satisfies Drusa.
    // On revision 0x50 the firmware slot of the sequence is 0, and a blank entry, also code 0,
    // must not be taken for a match.
    const Case cases[] = {
        {"K4X firmware of 0x54", 0x8021, 0x54, {0x74}, BKFU_SUCCESS},
        {"K4X 0x97 on 0x54 with a boot region", 0x8021, 0x54, {0x97, 0x07}, BKFU_SUCCESS},
        {"K4X only the VPD", 0x8021, 0x58, {0x81}, BKFU_ERR_REGION_NOT_FOUND},
        {"K4X unknown revision, blank entry", 0x8020, 0x50, {0x00}, BKFU_ERR_REGION_NOT_FOUND},
        {"Wenna FC function", 0x2031, 0, {0x01}, BKFU_SUCCESS},
        {"Wenna only VPD regions", 0x8031, 0, {0x81, 0x14, 0x16}, BKFU_ERR_REGION_NOT_FOUND},
        {"Drusa keeps its VPD", 0x8044, 0, {0x81}, BKFU_SUCCESS},
        {"Drusa minidump", 0x8040, 0, {0xA3}, BKFU_SUCCESS},
        {"only the time stamp", 0x8044, 0, {}, BKFU_ERR_REGION_NOT_FOUND},
        {"Dervaan", 0x8001, 0, {0x2E}, BKFU_ERR_UNSUPPORTED_DEVICE},
        {"FC adapter", 0x2532, 0, {0x07}, BKFU_ERR_UNSUPPORTED_DEVICE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(check(c.device, c.revision, image_with(c.codes)), c.status);
    }
}

TEST(BkfuSequenceCheck, TablesThatDoNotHold) {
    flashfix::IltSpec empty;
    empty.stored_entries = 0;
    EXPECT_EQ(check(0x8031, 0, flashfix::ilt_table(empty)), BKFU_ERR_NO_ILT);
    EXPECT_EQ(check(0x8031, 0, Bytes(16, 0)), BKFU_ERR_NO_ILT);  // no room for a header
    // A null image is a bad call, not a bad table, so the status is BKFU_ERR_FAILED even though 64
    // bytes are claimed.
    EXPECT_EQ(bkfuValidateFlashUpdateSequence(0x8031, 0, 64, nullptr), BKFU_ERR_FAILED);

    // 0xFFFF entries claimed on 100 bytes: only the entries within the image
    // count, and the wanted one lies past it.
    flashfix::IltSpec claimed;
    claimed.regions = {flashfix::ilt_region(0x07)};
    claimed.stored_entries = 0xFFFF;
    Bytes table = flashfix::ilt_table(claimed);
    table.resize(100);
    EXPECT_EQ(check(0x8031, 0, table), BKFU_SUCCESS);
    // After the 32-byte header only 31 bytes are left. The status changes from success to region
    // not found, and not to BKFU_ERR_NO_ILT, since the header itself still holds.
    table.resize(63);  // the entry no longer fits
    EXPECT_EQ(check(0x8031, 0, table), BKFU_ERR_REGION_NOT_FOUND);
}

}  // namespace
