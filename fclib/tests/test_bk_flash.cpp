// Flash access over the simulated host: where each family's layout comes
// from at load, transfers seen by sibling functions and other processes,
// and the region resets the writers ask for.
#include "bk_flash_host.h"

#include "brenik/testing/child.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using namespace bktest;

// One board to load and what the load should make of it. A false kept means no port may come up,
// and the layout is then not looked at.
struct LoadCase {
    const char* what;
    int device;
    // Passed on to board(); a nullptr in the table becomes a JSON null, so that case changes
    // nothing in the flash description.
    json flash;
    bool kept;
    std::size_t regions;  // 0: whatever the flash table says
};

// Every case loads a one-port board in its own child process. A missing or damaged table costs an
// FG-T, FG-Q or FG-D board its port, while the FG-E rows still expect 18 regions, the same count
// as with a good table.
TEST(FlashLoad, LayoutSourcePerGroup) {
    const LoadCase cases[] = {
        {"FG-L fixed table", 0x2432, nullptr, true, 7},
        {"FG-E table", 0x2532, nullptr, true, 18},
        {"FG-E without a table", 0x2533, {{"layout", "none"}}, true, 18},
        {"FG-E bad sum", 0x2532, {{"layout", "bad_checksum"}}, true, 18},
        {"FG-T table", 0x2031, nullptr, true, 0},
        {"FG-T length 0", 0x2031, {{"layout", "length_0"}}, false, 0},
        {"FG-T length 0xFFFF", 0x2831, {{"layout", "length_ffff"}}, false, 0},
        {"FG-T length 4090", 0x2B61, {{"layout", "length_4090"}}, false, 0},
        {"FG-Q version 2", 0x2261, {{"layout", "version_2"}}, false, 0},
        {"FG-D bad sum", 0x2081, {{"layout", "bad_checksum"}}, false, 0},
        {"FG-Q table", 0x2A61, nullptr, true, 0},
        {"FG-D table", 0x2989, nullptr, true, 0},
        {"FG-C table", 0x0101, nullptr, true, 0},
        {"0x8001 table", 0x8001, nullptr, true, 0},
        {"0x8031 table", 0x8031, nullptr, true, 0},
    };
    int n = 0;
    for (const auto& c : cases) {
        // A serial of its own for each case (L1-0, L1-1 and so on) makes the flash_region lookup
        // below find this case's board.
        const std::string serial = "L1-" + std::to_string(n++);
        use_board(board(serial, c.device, 1, c.flash));
        // A load that keeps no port stays loaded: each case loads afresh.
        const auto r = brenik::testing::run_in_child([&]() -> int {
            const OpenPorts ports;
            CHILD_CHECK(ports.size() == (c.kept ? 1u : 0u));
            // With no port open, ports[0] below would index past the end.
            if (!c.kept) return 0;
            const auto layout = layout_of(ports[0]);
            CHILD_CHECK(!layout.empty());
            // A fixed count is the whole check for these rows; the region sizes are compared only
            // where the count is 0.
            if (c.regions != 0) {
                CHILD_CHECK(layout.size() == c.regions);
                return 0;
            }
            // The table read from flash is the one the description made.
            for (const auto& reg : layout) {
                const auto place = bksim::flash_region(serial, static_cast<std::uint16_t>(reg.Region));
                CHILD_CHECK(place && place->size == reg.Size);
            }
            return 0;
        });
        EXPECT_EQ(r.exit_code, 0) << c.what << "\n" << r.stderr_text;
    }
}

TEST(FlashLoad, FixedTableFamilyReadsNoFlash) {
    // A busy first flash read would drop a port whose layout is read.
    use_board(board("L2", 0x2432, 1));
    // One busy status is left waiting for command 21. If the load read flash it would use the
    // status up, so the failure of the first option ROM read and the success of the second show
    // that the load never sent that command.
    bksim::inject_status(bksim::kAnyPort, 21, 2, 1);
    {
        const OpenPorts ports;
        ASSERT_EQ(ports.size(), 1u);
        Bytes buf(0x40000);
        EXPECT_EQ(SDGetOptionRomEx(ports[0], 0, buf.data(), 0x40000, 0x07), SD_ERR_UNKNOWN) << "still pending";
        EXPECT_EQ(SDGetOptionRomEx(ports[0], 0, buf.data(), 0x40000, 0x07), SD_ERR_NONE);
    }
    use_board(board("L3", 0x2031, 1));
    // The counterpart: the same single busy status on a 0x2031 board is met during the load, and
    // the port is lost.
    bksim::inject_status(bksim::kAnyPort, 21, 2, 1);
    const OpenPorts ports;
    EXPECT_EQ(ports.size(), 0u);
    bksim::clear_injections();
}

TEST(FlashLoad, RunningFirmwareAttributesFromCapabilities) {
    use_board(board("L4", 0x2261, 1, nullptr));
    {
        // The block closes these ports before the failure is injected, so the second opening
        // starts with the failure pending.
        const OpenPorts ports;
        FIRMWAREPROPERTY fw{};
        ASSERT_EQ(SDGetHbaDeviceFirmwareProperty(ports[0], &fw), SD_ERR_NONE);
        EXPECT_EQ(fw.Attributes, 1u);
    }
    // A failing capability read only leaves the attributes 0.
    bksim::inject_status(bksim::kAnyPort, 58, 6, 1);
    const OpenPorts ports;
    ASSERT_EQ(ports.size(), 1u);
    FIRMWAREPROPERTY fw{};
    ASSERT_EQ(SDGetHbaDeviceFirmwareProperty(ports[0], &fw), SD_ERR_NONE);
    EXPECT_EQ(fw.Attributes, 0u);
    bksim::clear_injections();
}

TEST(FlashTransfers, SiblingFunctionReadsWhatOneWrote) {
    use_board(board("T1", 0x2031, 2));
    const OpenPorts ports;
    ASSERT_EQ(ports.size(), 2u);
    Bytes fw = risc_image(64, 32, 9, 14, 3);
    ASSERT_EQ(SDUpdateOptionRomEx2(ports[0], 1, fw.data(), static_cast<SD_UINT32>(fw.size()), 0x01), SD_ERR_NONE);
    const Bytes seen = read_region(ports[1], 0x01);
    // The region may be larger than the image, so only the leading fw.size() bytes are compared.
    // This check must come first, as std::equal would otherwise read past the end of seen.
    ASSERT_GE(seen.size(), fw.size());
    EXPECT_TRUE(std::equal(fw.begin(), fw.end(), seen.begin()));
}

TEST(FlashTransfers, UnalignedWriteRewritesItsBlockOnly) {
    use_board(board("T2", 0x2031, 1));
    const OpenPorts ports;
    const auto place = bksim::flash_region("T2", 0x15);
    ASSERT_TRUE(place);
    // A region starting on a block boundary would have no bytes in front of it to preserve, and
    // the test would prove less.
    ASSERT_NE(place->start % 0x10000, 0u) << "NVRAM sits inside a 64 KiB block";
    // Integer division rounds down to the block start: a region at 0x3D8000, say, lies in the
    // block at 0x3D0000.
    const std::uint64_t block = place->start / 0x10000 * 0x10000;
    const Bytes before = bksim::flash_read("T2", block, 0x10000);
    Bytes nvram(place->size, 0x5A);
    const Bytes given = nvram;
    ASSERT_EQ(SDUpdateOptionRomEx2(ports[0], 1, nvram.data(), place->size, 0x15), SD_ERR_NONE);
    EXPECT_EQ(nvram, given) << "caller's buffer unchanged";
    const Bytes after = bksim::flash_read("T2", block, 0x10000);
    for (std::size_t i = 0; i < after.size(); ++i) {
        // Offsets count from the block start and the end is exclusive. A region 0x8000 into the
        // block with size 0x200 covers 0x8000 to 0x81FF; every other byte must equal the snapshot
        // taken before the write.
        const bool inside = i >= place->start - block && i < place->start - block + place->size;
        ASSERT_EQ(after[i], inside ? 0x5A : before[i]) << "block byte " << std::hex << i;
    }
}

// Each process rewrites its own region in a block the two share. If one put back a copy of the
// block read before the other's write, the other region would fall back to an older round and fail
// the final comparison.
TEST(FlashTransfers, TwoProcessesWritingOneBlockKeepTheirBytes) {
    use_board(board("T3", 0x2031, 2));
    const auto vpd0 = bksim::flash_region("T3", 0x14);
    const auto vpd1 = bksim::flash_region("T3", 0x16);
    ASSERT_TRUE(vpd0 && vpd1);
    ASSERT_EQ(vpd0->start / 0x10000, vpd1->start / 0x10000) << "both in one block";
    constexpr int kRounds = 25;
    const auto writer = [](std::uint32_t instance, std::uint32_t region, std::uint32_t size) {
        // Captures by value, because the parameters of the outer lambda are gone by the time the
        // child runs this one.
        return [=]() -> int {
            int h = 0;
            CHILD_CHECK(SDOpenDevice(instance, &h) == SD_ERR_NONE);
            for (int k = 1; k <= kRounds; ++k) {
                // The fill byte tells both the round and the writer: instance 0 writes 1 to 25,
                // instance 1 writes 17 to 41.
                Bytes data(size, static_cast<std::uint8_t>(k + 16 * instance));
                CHILD_CHECK(SDUpdateOptionRomEx2(h, 1, data.data(), size, region) == SD_ERR_NONE);
            }
            SDCloseDevice(h);
            return 0;
        };
    };
    // Both children are started before either is waited for, so their writes can overlap.
    brenik::testing::Child a(writer(0, 0x14, vpd0->size));
    brenik::testing::Child b(writer(1, 0x16, vpd1->size));
    const auto ra = a.wait();
    const auto rb = b.wait();
    ASSERT_EQ(ra.exit_code, 0) << ra.stderr_text;
    ASSERT_EQ(rb.exit_code, 0) << rb.stderr_text;
    // Only the last round may remain: 25 in the first region and 25 + 16 = 41 in the second.
    EXPECT_EQ(bksim::flash_read("T3", vpd0->start, vpd0->size), Bytes(vpd0->size, kRounds));
    EXPECT_EQ(bksim::flash_read("T3", vpd1->start, vpd1->size), Bytes(vpd1->size, kRounds + 16));
}

TEST(FlashTransfers, DriverRefusalsOfTheSecondWriter) {
    json flash = {
        {"regions", json::array({{{"code", 0x99}, {"start", 0x3E0000}, {"size", 0x1000}, {"read_only", true}}})}};
    use_board(board("T4", 0x2031, 1, flash));
    const OpenPorts ports;
    Bytes data(0x1000, 0);
    EXPECT_EQ(SDUpdateOptionRomEx2(ports[0], 1, data.data(), 0x1000, 0x99), 0x200000A5u);
    // The argument checks use region 0x07 instead of the read-only one, so a zero size and a null
    // buffer are each refused on their own account.
    EXPECT_EQ(SDUpdateOptionRomEx2(ports[0], 1, data.data(), 0, 0x07), SD_ERR_INVALID_PARAMETER);
    EXPECT_EQ(SDUpdateOptionRomEx2(ports[0], 1, nullptr, 16, 0x07), SD_ERR_INVALID_PARAMETER);
}

// One write and the resets it should cause. Note the two ways of counting: writer is an index from
// 0, port_nums hold port numbers from 1, so writer 2 is port 3.
struct ResetCase {
    const char* what;
    int device;
    int ports;
    std::uint32_t region;
    SD_UINT16 disable;
    // Compared with every logged reset; in the rows that expect no reset there should be no entry
    // to compare it with.
    std::uint32_t sub_code;
    std::vector<std::uint32_t> port_nums;  // in reset order; empty: none
    std::size_t writer = 0;                // the port that writes
};

TEST(RegionResets, SecondWriterResetsByRegionAndGroup) {
    const ResetCase cases[] = {
        {"firmware on FG-T", 0x2031, 2, 0x01, 0, 1, {1, 2}},
        {"firmware on 0x2081: this, other, 3, 4", 0x2081, 4, 0x01, 0, 1, {1, 2, 3, 4}},
        {"firmware on 0x2081 from port 3: every other port too", 0x2081, 4, 0x01, 0, 1, {3, 1, 2, 4}, 2},
        {"second firmware on FG-Q", 0x2261, 2, 0x02, 0, 1, {1, 2}},
        {"NVRAM on FG-T", 0x2031, 2, 0x15, 0, 1, {1}},
        {"NVRAM on FG-C", 0x0101, 2, 0x15, 0, 3, {1}},
        {"MPI on 0x8001", 0x8001, 2, 0x40, 0, 2, {1}},
        {"boot code needs none", 0x2031, 2, 0x07, 0, 0, {}},
        {"FG-E is not reset here", 0x2532, 2, 0x01, 0, 0, {}},
        {"DisableReset: versions refresh on all", 0x2031, 2, 0x07, 1, 4, {1, 2}},
        {"DisableReset on firmware", 0x2261, 2, 0x01, 1, 4, {1, 2}},
    };
    for (const auto& c : cases) {
        use_board(board("R1", c.device, c.ports));
        const OpenPorts ports;
        ASSERT_EQ(ports.size(), static_cast<std::size_t>(c.ports)) << c.what;
        // Writing back what was just read gives each region content that suits it, whatever its
        // type.
        Bytes data = read_region(ports[c.writer], c.region);
        ASSERT_FALSE(data.empty()) << c.what;
        // Drops anything logged during the load or the read, so that the log holds just the resets
        // of the write below.
        bksim::clear_reset_log();
        ASSERT_EQ(SDUpdateOptionRomEx2(ports[c.writer], c.disable, data.data(), static_cast<SD_UINT32>(data.size()),
                                       c.region),
                  SD_ERR_NONE)
            << c.what;
        std::vector<std::uint32_t> seen;
        for (const auto& e : bksim::reset_log()) {
            EXPECT_EQ(e.sub_code, c.sub_code) << c.what;
            seen.push_back(e.port_num);
        }
        // Comparing whole vectors checks the order as well as the set: a missing, extra or swapped
        // port fails the case.
        EXPECT_EQ(seen, c.port_nums) << c.what;
    }
}

// The flash version must change in both passes, whereas the running version may change only in the
// pass that allows the reset.
TEST(RegionResets, DisableResetShowsNewFlashAndOldRunningFirmware) {
    for (const SD_UINT16 disable : {1, 0}) {
        use_board(board("R2", 0x2031, 1));
        const OpenPorts ports;
        // Keeps the version running before the write, which the pass with resets disabled must
        // still report afterwards.
        DEVICENODEPROPERTY before{};
        ASSERT_EQ(SDGetHbaDeviceNodeProperty(ports[0], &before), SD_ERR_NONE);
        // The last three arguments come back as the image's version, 9.15.7, in the checks below.
        Bytes fw = risc_image(64, 32, 9, 15, 7);
        ASSERT_EQ(SDUpdateOptionRomEx2(ports[0], disable, fw.data(), static_cast<SD_UINT32>(fw.size()), 0x01),
                  SD_ERR_NONE);
        DEVICENODEPROPERTY after{};
        ASSERT_EQ(SDGetHbaDeviceNodeProperty(ports[0], &after), SD_ERR_NONE);
        EXPECT_EQ(after.BIFwVersion[0], 9);
        EXPECT_EQ(after.BIFwVersion[1], 15);
        EXPECT_EQ(after.BIFwVersion[2], 7);
        if (disable != 0)
            EXPECT_STREQ(after.FirmwareVersion, before.FirmwareVersion);
        else
            EXPECT_STREQ(after.FirmwareVersion, "9.15.7");
    }
}

}  // namespace
