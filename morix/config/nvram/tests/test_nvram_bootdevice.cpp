// The boot configuration mode and the FC-NVMe boot parameters block: the
// block check (signature, Length, checksum), and the read over the
// simulated host by chip type, active NVMe parameters copy and port slot.
#include "morix/bootdeviceselection.h"
#include "morix/bootdeviceutils.h"
#include "morix/adaptersubsystemid.h"
#include "morix/chiptype.h"
#include "morix/imagestatus.h"
#include "morix/sdmdevice.h"

#include "../../../inventory/tests/imagestatus_host.h"
#include "../../../inventory/tests/view_host.h"
#include "bk_test_host.h"
#include "nvme_boot_block.h"
#include "bksim/control.h"
#include "brenik/byteorder.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using bktest::json;
using nvmeblock::Bytes;

// ---- the mode ------------------------------------------------------------------

TEST(BootConfigMode, SettingFollowsTheViewRules) {
    // The rows form one sequence, not independent cases: each expected value depends on the mode
    // the row before left. From 2, setting 4 gives 6 (2 | 4), and setting 2 again keeps 6. From 4,
    // 0x102 counts as 2 and gives 6. The closing 7 and 6 leave the mode at 1, so the combined
    // value 6 is reached through 2 and 4 and is not accepted as a setting itself.
    struct Step {
        std::uint32_t set;
        std::uint8_t expected;
    };
    // From load: legacy BIOS; UEFI replaces it, NVMe joins UEFI, BIOS stands
    // alone again; other values (only the low byte counts) change nothing.
    const Step steps[] = {{0, 1}, {3, 1},     {8, 1}, {2, 2},     {4, 6}, {2, 6}, {1, 1},
                          {4, 4}, {0x102, 6}, {0, 6}, {0x101, 1}, {7, 1}, {6, 1}};
    // The first expectation needs the mode as it stands at load, and the steps then change the
    // global g_BootConfigMode, so the body goes through expect_in_child instead of running
    // directly in the test.
    brenik::testing::expect_in_child([&] {
        EXPECT_EQ(GetBfsConfigMode(), 1) << "legacy BIOS at load";
        for (const Step& s : steps) {
            SetBfsConfigMode(s.set);
            EXPECT_EQ(GetBfsConfigMode(), s.expected) << "after setting " << s.set;
            // The getter and the global must agree after each step, since code may read either
            // one.
            EXPECT_EQ(g_BootConfigMode, s.expected);
        }
    });
}

// ---- the block -----------------------------------------------------------------

struct BlockSpec {
    std::uint8_t seed = 1;  // marks drive 0's port name and the NQNs
    // Written into the block as given, even when it is no valid span; block_bytes then picks
    // another span for the checksum.
    std::uint32_t length = NVME_BOOT_BLOCK_SIZE;
    bool signature = true;
    bool checksum = true;  // false: the words do not add up to 0
};

// A block as the adapter keeps it: "ZNVM", version 2, the drives, the host
// identity and a checksum over `length` bytes (when that is a valid span).
Bytes block_bytes(const BlockSpec& spec) {
    nvmeblock::Block block;
    // The bad signature differs from the good one in its last byte alone, so a comparison of fewer
    // than four bytes would let it through.
    block.signature = spec.signature ? "ZNVM" : "ZNVX";
    block.length = spec.length;
    for (int n = 0; n < NVME_BOOT_DRIVES; ++n) {
        // Byte 6 carries the drive number and byte 7 the seed, so drive 0 of seed 2 is 50 06 0e 80
        // 00 00 00 02. seed_of reads that last byte back, so the two must change together.
        const nvmeblock::Name port = {0x50, 0x06, 0x0e, 0x80, 0, 0, static_cast<std::uint8_t>(n), spec.seed};
        nvmeblock::Name node = port;
        node[0] = 0x51;
        block.drives.push_back({port, node, 0x100u + static_cast<std::uint32_t>(n),
                                static_cast<std::uint16_t>(0x20 + n), static_cast<std::uint8_t>(n % 2),
                                "nqn.2024-01.com.example:sub" + std::to_string(spec.seed) + "-" + std::to_string(n)});
    }
    block.host_nqn = "nqn.2014-08.org.nvmexpress:uuid:host" + std::to_string(spec.seed);
    // With an unusable Length the checksum covers the full block instead, which leaves Length as
    // the one thing wrong. Length 12 is a multiple of 4 but below 16, so it takes the full span;
    // 2000 is used as it is.
    const bool whole_words = spec.length % 4 == 0 && spec.length >= 16 && spec.length <= NVME_BOOT_BLOCK_SIZE;
    block.checksum_span = whole_words ? spec.length : NVME_BOOT_BLOCK_SIZE;
    block.checksum_bias = spec.checksum ? 0u : 1u;
    return nvmeblock::bytes(block);
}

// Copies sizeof(FcNVMeBootParams) bytes, so the buffer must hold at least that many. memcpy avoids
// the alignment and aliasing trouble of casting the byte buffer to the struct.
FcNVMeBootParams as_block(const Bytes& b) {
    FcNVMeBootParams p;
    std::memcpy(&p, b.data(), sizeof p);
    return p;
}

TEST(NVMeBootBlock, SignatureWord) {
    // Loaded little-endian, the bytes 5A 4E 56 4D give 0x4D564E5A. The reversed text in the next
    // check gives 0x5A4E564D and must fail, which pins the byte order.
    EXPECT_NE(isValidNVMeParamsSignature(brenik::le::load32(reinterpret_cast<const std::uint8_t*>("ZNVM"))), 0);
    EXPECT_EQ(isValidNVMeParamsSignature(brenik::le::load32(reinterpret_cast<const std::uint8_t*>("MVNZ"))), 0);
    EXPECT_EQ(isValidNVMeParamsSignature(0), 0);
    // This is the word an erased slot yields, as region() fills flash with 0xFF.
    EXPECT_EQ(isValidNVMeParamsSignature(0xFFFFFFFFu), 0);
}

TEST(NVMeBootBlock, CheckTakesSignatureLengthAndChecksum) {
    struct Case {
        const char* name;
        BlockSpec spec;
        int expected;
    };
    // Each row names just the field it changes and the rest keep the BlockSpec defaults, so a
    // failing row points at one cause.
    const Case cases[] = {
        {"as created", {}, 0},
        {"head only", {.length = 16}, 0},
        {"a shorter whole-word span", {.length = 2000}, 0},
        {"bad signature", {.signature = false}, 88},
        {"bad checksum", {.checksum = false}, 88},
        // Damaged Length words: none may lead the sum off the block.
        {"length 0", {.length = 0}, 88},
        {"length 3", {.length = 3}, 88},
        {"length 12", {.length = 12}, 88},
        {"length 2562", {.length = 2562}, 88},
        {"length 2564", {.length = 2564}, 88},
        {"length 0xFFFFFFFF", {.length = 0xFFFFFFFFu}, 88},
    };
    for (const Case& c : cases) {
        const FcNVMeBootParams block = as_block(block_bytes(c.spec));
        EXPECT_EQ(CheckNVMeBootParametersAndDriveMapping(&block), c.expected) << c.name;
    }
    // A null block gives the same 88 as a damaged one, whereas GetNVMeBootDeviceEntries answers 8
    // for a null device.
    EXPECT_EQ(CheckNVMeBootParametersAndDriveMapping(nullptr), 88);
}

// ---- reading from flash ----------------------------------------------------------

constexpr std::uint32_t kFlashSize = 0x1000000;
constexpr std::uint32_t kRegionA = 0xE00000;  // 0x21, or 0x14E
// 0x10000 above region A, so the two-slot regions of the two-copy test do not overlap.
constexpr std::uint32_t kRegionB = 0xE10000;  // 0x179

json region(std::uint32_t code, std::uint32_t start, std::uint32_t size) {
    return {{"code", code}, {"start", start}, {"size", size}, {"contents", {{"fill", 0xFF}}}};
}

// Two ports (host numbers first, first + 1) of one adapter.
json two_ports(int bus, std::uint32_t first) {
    using bktest::function;
    using bktest::phys_port;
    return json::array({function(bus, 0, 0, json::array({phys_port(first)})),
                        function(bus, 0, 1, json::array({phys_port(first + 1)}))});
}

// The block of port index `port` written into a region at `start`.
void plant(const char* serial, std::uint32_t start, int port, const Bytes& block) {
    // Port indexes start at 1: port 1 lands on `start`, port 2 one slot further. Index 0 would
    // wrap around to the slot below the region.
    bksim::flash_write(serial, start + static_cast<std::uint64_t>(port - 1) * NVME_BOOT_SLOT_SIZE, block);
}

std::uint8_t seed_of(const FcNVMeBootParams& block) { return block.Drives[0].PortName[7]; }

// Each adapter takes two consecutive host numbers, hence the steps of two: 1-2, 3-4 and 5-6.
constexpr std::uint32_t kHost21 = 1, kHost24 = 3, kHost26 = 5;

// Three adapters cover the outcomes: N21 has a chip type below 24, N24 has room for both slots,
// and N26 has a region that ends inside the second slot.
json slots_host() {
    json flash = {{"size", kFlashSize}, {"regions", json::array({region(0x21, kRegionA, 2 * NVME_BOOT_SLOT_SIZE)})}};
    // Room for the first slot only and part of the second.
    json short_flash = {{"size", kFlashSize},
                        {"regions", json::array({region(0x21, kRegionA, NVME_BOOT_SLOT_SIZE + 2000)})}};
    return bktest::host(json::array({
        bktest::adapter("N21", 0x2532, two_ports(0x41, kHost21), {{"flash", {{"size", kFlashSize}}}}),
        bktest::adapter("N24", 0x2031, two_ports(0x42, kHost24), {{"flash", flash}}),
        bktest::adapter("N26", 0x8044, two_ports(0x43, kHost26), {{"flash", short_flash}}),
    }));
}

TEST(NVMeBootRead, SlotsOfTheSingleCopyRegion) {
    vhtest::on_view_host(slots_host(), [] {
        SDMDevice& old_chip = vhtest::port(kHost21);
        SDMDevice& p1 = vhtest::port(kHost24);
        SDMDevice& p2 = vhtest::port(kHost24 + 1);
        // The statuses expected below depend on these chip types and on the port index, so a wrong
        // host setup stops the test here.
        ASSERT_LT(CoreGetYDQType(&old_chip), 24);
        ASSERT_EQ(CoreGetYDQType(&p1), 24);
        ASSERT_EQ(GetPortIndex(&p2), 2);
        ASSERT_EQ(CoreGetYDQType(&vhtest::port(kHost26)), 26);

        FcNVMeBootParams out;
        EXPECT_EQ(GetNVMeBootDeviceEntries(nullptr, &out), 8);
        EXPECT_EQ(GetNVMeBootDeviceEntries(&old_chip, &out), 121);

        // Erased slots hold no block.
        EXPECT_EQ(GetNVMeBootDeviceEntries(&p1, &out), 88);
        // Different seeds make the two slots tell apart; with equal blocks, a read from the wrong
        // slot would still pass.
        plant("N24", kRegionA, 1, block_bytes({.seed = 1}));
        plant("N24", kRegionA, 2, block_bytes({.seed = 2}));
        std::memset(&out, 0, sizeof out);
        ASSERT_EQ(GetNVMeBootDeviceEntries(&p1, &out), 0);
        EXPECT_EQ(seed_of(out), 1);
        EXPECT_EQ(std::memcmp(&out, block_bytes({.seed = 1}).data(), sizeof out), 0) << "the whole block";
        ASSERT_EQ(GetNVMeBootDeviceEntries(&p2, &out), 0);
        EXPECT_EQ(seed_of(out), 2) << "port index 2 reads the second 4 KiB slot";
        // With no output buffer the block is still located and checked, and the status is reported
        // as usual.
        EXPECT_EQ(GetNVMeBootDeviceEntries(&p2, nullptr), 0) << "a check without copy";

        struct Damage {
            const char* name;
            BlockSpec spec;
        };
        const Damage damaged[] = {{"bad signature", {.signature = false}},
                                  {"bad checksum", {.checksum = false}},
                                  {"length 0", {.length = 0}},
                                  {"length 3", {.length = 3}},
                                  {"length 2564", {.length = 2564}},
                                  {"length 0xFFFFFFFF", {.length = 0xFFFFFFFFu}}};
        for (const Damage& d : damaged) {
            // Each round overwrites the second slot only, so the first keeps its seed 1 block and
            // p1 must go on reading it.
            plant("N24", kRegionA, 2, block_bytes(d.spec));
            std::memset(&out, 0x5A, sizeof out);
            EXPECT_EQ(GetNVMeBootDeviceEntries(&p2, &out), 88) << d.name;
            EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(&out)[0], 0x5A) << d.name << ": nothing copied";
            EXPECT_EQ(GetNVMeBootDeviceEntries(&p1, &out), 0) << d.name << ": the other slot is intact";
        }

        // A region too small for the second port's block.
        plant("N26", kRegionA, 1, block_bytes({.seed = 7}));
        // Chip type 26 also reads its block from region 0x21.
        ASSERT_EQ(GetNVMeBootDeviceEntries(&vhtest::port(kHost26), &out), 0);
        EXPECT_EQ(seed_of(out), 7);
        EXPECT_EQ(GetNVMeBootDeviceEntries(&vhtest::port(kHost26 + 1), &out), 88);
    });
}

TEST(NVMeBootRead, NoRegionReportsTheRegionLayer) {
    // Chip type 24 without an NVMe parameters region in its flash.
    const json host = bktest::host(json::array({bktest::adapter("N24", 0x2031, two_ports(0x42, kHost24))}));
    vhtest::on_view_host(host, [] {
        FcNVMeBootParams out;
        const int status = GetNVMeBootDeviceEntries(&vhtest::port(kHost24), &out);
        // The exact status is left open. It must be neither success nor 121, the answer for chips
        // below type 24, because this chip type is supported and just lacks the region.
        EXPECT_NE(status, 0);
        EXPECT_NE(status, 121);
    });
}

// Chip type 27: the copy the active-regions record names, by the auxiliary
// image-status components (bit 4: NVMe parameters copy 2).
TEST(NVMeBootRead, ActiveCopyOnTwoCopyChips) {
    struct Case {
        const char* name;
        istest::Records records;
        std::uint8_t active;  // byte 5 of the active-regions record
        std::uint8_t expected_seed;
    };
    // The seeds double as region markers: the seed read back tells which copy the block came from.
    constexpr std::uint8_t kFrom14E = 1, kFrom179 = 2;
    // The rows differ in the last value of the third record: 0x10 has bit 4 set and selects copy
    // 2, 0x00 leaves copy 1.
    const Case cases[] = {
        {"copy 1 active", {{1, 1}, {0, 0}, {1, 1, 0x00}, {0, 0}}, 1, kFrom14E},
        {"copy 2 active", {{1, 1}, {0, 0}, {1, 1, 0x10}, {0, 0}}, 2, kFrom179},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        json flash = istest::flash_of(c.records, true);
        flash["size"] = kFlashSize;
        // Both copies are present in both cases, so the choice cannot come from one region being
        // absent.
        flash["regions"].push_back(region(0x14E, kRegionA, 2 * NVME_BOOT_SLOT_SIZE));
        flash["regions"].push_back(region(0x179, kRegionB, 2 * NVME_BOOT_SLOT_SIZE));
        const json host =
            bktest::host(json::array({bktest::adapter("N27", 0x2281, two_ports(0x43, 1), {{"flash", flash}})}));
        vhtest::on_view_host(host, [&] {
            // Host number 2 is the adapter's second port, matching the index 2 passed to plant, so
            // the slot offset is exercised within each copy too.
            SDMDevice& p = vhtest::port(2);
            ASSERT_EQ(CoreGetYDQType(&p), 27);
            SD_ACTIVE_REGIONS active{};
            ASSERT_EQ(CoreGetActiveRegions(&p, &active), 0);
            // Confirms the record decodes to the intended copy first, so a later seed mismatch
            // points at the block read and not at the setup.
            ASSERT_EQ(active.ActiveNVMeParameters, c.active);
            // Both copies hold a valid block, so reading the wrong one would still return 0; the
            // seed is what exposes it.
            plant("N27", kRegionA, 2, block_bytes({.seed = kFrom14E}));
            plant("N27", kRegionB, 2, block_bytes({.seed = kFrom179}));
            FcNVMeBootParams out;
            ASSERT_EQ(GetNVMeBootDeviceEntries(&p, &out), 0);
            EXPECT_EQ(seed_of(out), c.expected_seed);
        });
    }
}

}  // namespace
