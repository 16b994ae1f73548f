// Writing a port's FC-NVMe boot parameters block over the simulated host:
// the slot rebuilt in its region (a new header on first use, the host
// identity, the checksum), the copy written and switched on chip type 27,
// the refusals that leave flash as it was, the library lock between
// writers, and the command line's drive list applied to a block.
#include "bootdevicelist_internal.h"
#include "morix/bootdeviceselection.h"
#include "morix/bootdeviceutils.h"
#include "morix/adaptersubsystemid.h"
#include "morix/api_services.h"
#include "morix/chiptype.h"
#include "morix/imagestatus.h"
#include "morix/morixAccessMutex.h"
#include "morix/sdmdevice.h"

#include "../../../flash/update/tests/flash_versions_host.h"
#include "../../../inventory/tests/imagestatus_host.h"
#include "bk_test_host.h"
#include "config_table_hosts.h"
#include "nvme_boot_block.h"
#include "bksdm/sd_scsi.h"
#include "bksim/control.h"
#include "brenik/byteorder.h"
#include "brenik/testing/child.h"
#include "brenik/testing/clock.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using bktest::json;
using nvmeblock::Bytes;

// Used by the failed-write case alone, which names it with region 0x179 and kDriverBusy so that
// writing that region is answered as busy.
constexpr std::uint64_t kCbWriteFlash = 22;
constexpr std::uint32_t kDriverBusy = 2;  // answered as 0x20000067

// Names built here differ only in their first and last bytes. The tests use 0x50 for port names
// and 0x51 for node names with the same last byte, so a port name and a node name that changed
// places would show up in a comparison.
nvmeblock::Name name_of(std::uint8_t top, std::uint8_t n) { return {top, 0x06, 0x0e, 0x80, 0, 0, 0, n}; }

// A caller's block whose drives carry `seed`; its header and host fields
// hold rubbish the write must not take.
FcNVMeBootParams request(std::uint8_t seed, int drives = NVME_BOOT_DRIVES) {
    // The fill comes first and the loop then sets the drive fields, so whatever the loop does not
    // name keeps 0xEE. `drives` counts from drive 0; with 0 every drive is empty, which is how the
    // tests make an empty block.
    FcNVMeBootParams b;
    std::memset(&b, 0xEE, sizeof b);
    for (int i = 0; i < NVME_BOOT_DRIVES; ++i) {
        FcNVMeBootDriveEntry& d = b.Drives[i];
        std::memset(d.PortName, 0, 8);
        std::memset(d.NodeName, 0, 8);
        std::memset(d.SubsystemNQN, 0, sizeof d.SubsystemNQN);
        d.NamespaceId = 0;
        d.ControllerId = 0;
        d.Flags = 0;
        // The fields are zeroed before this skip, so an unused drive has zero names, zero numbers
        // and an empty NQN instead of 0xEE bytes, and the string comparisons find a terminator.
        if (i >= drives) continue;
        // The sum is cut to 8 bits, so a high seed wraps: seed 0xFF gives last byte 0xFF for drive
        // 0 and 0x00 for drive 1. With seed 0x20, drive 3 gets last byte 0x23, namespace 0x13 and
        // controller 0x33.
        const nvmeblock::Name port = name_of(0x50, static_cast<std::uint8_t>(seed + i));
        const nvmeblock::Name node = name_of(0x51, static_cast<std::uint8_t>(seed + i));
        std::memcpy(d.PortName, port.data(), 8);
        std::memcpy(d.NodeName, node.data(), 8);
        d.NamespaceId = 0x10u + static_cast<std::uint32_t>(i);
        d.ControllerId = static_cast<std::uint16_t>(0x30 + i);
        d.Flags = 1;
        std::snprintf(d.SubsystemNQN, sizeof d.SubsystemNQN, "nqn.2024-01.com.example:s%u-%d", seed, i);
    }
    return b;
}

// Adds the little-endian 32-bit words modulo 2^32, as the unsigned sum wraps. A block whose
// checksum word is right therefore gives exactly 0. Up to three bytes left over at the end are not
// counted; a 2560-byte block has none, being 640 words.
std::uint32_t word_sum(const Bytes& b) {
    std::uint32_t sum = 0;
    for (std::size_t at = 0; at + 4 <= b.size(); at += 4) sum += brenik::le::load32(b.data() + at);
    return sum;
}

// The drives of two blocks agree field by field.
void expect_same_drives(const FcNVMeBootParams& a, const FcNVMeBootParams& b) {
    // Only the drives are compared, not the whole blocks, because the header and host fields are
    // bound to differ: request() leaves 0xEE there while a block read back holds the written ones.
    // The NQN is compared as a string, so bytes after its terminator do not count.
    for (int i = 0; i < NVME_BOOT_DRIVES; ++i) {
        SCOPED_TRACE("drive " + std::to_string(i));
        EXPECT_EQ(std::memcmp(a.Drives[i].PortName, b.Drives[i].PortName, 8), 0);
        EXPECT_EQ(std::memcmp(a.Drives[i].NodeName, b.Drives[i].NodeName, 8), 0);
        EXPECT_EQ(a.Drives[i].NamespaceId, b.Drives[i].NamespaceId);
        EXPECT_EQ(a.Drives[i].ControllerId, b.Drives[i].ControllerId);
        EXPECT_EQ(a.Drives[i].Flags, b.Drives[i].Flags);
        EXPECT_STREQ(a.Drives[i].SubsystemNQN, b.Drives[i].SubsystemNQN);
    }
}

// The same, as a yes or no for a child process.
bool same_drives(const FcNVMeBootParams& a, const FcNVMeBootParams& b) {
    // The writers of the two-process test report through an exit code, so they need a result they
    // can branch on rather than a recorded expectation. The fields must stay the same as in
    // expect_same_drives().
    for (int i = 0; i < NVME_BOOT_DRIVES; ++i) {
        const FcNVMeBootDriveEntry& x = a.Drives[i];
        const FcNVMeBootDriveEntry& y = b.Drives[i];
        if (std::memcmp(x.PortName, y.PortName, 8) != 0 || std::memcmp(x.NodeName, y.NodeName, 8) != 0 ||
            x.NamespaceId != y.NamespaceId || x.ControllerId != y.ControllerId || x.Flags != y.Flags ||
            std::strcmp(x.SubsystemNQN, y.SubsystemNQN) != 0)
            return false;
    }
    return true;
}

// ---- chip type 25: one copy, region 0x21 ---------------------------------------

constexpr std::uint16_t kPelko = 0x2261;  // chip type 25, four ports

json pelko_host() { return famhost::config_table_description(kPelko, 0x0001); }

// Holds the place of a region and not its contents: each read() fetches the bytes from the
// simulated flash again, so one Region serves for the image before a write and the one after it.
struct Region {
    std::string serial;
    std::uint32_t start = 0;
    std::uint32_t size = 0;
    Bytes read() const { return bksim::flash_read(serial, start, size); }
};

Region region_of(const std::string& serial, std::uint16_t code) {
    const auto place = bksim::flash_region(serial, code);
    // Throws instead of returning an empty Region, since with size 0 a test could compare nothing
    // with nothing and pass.
    if (!place) throw std::invalid_argument("no such region");
    return {serial, place->start, place->size};
}

TEST(NVMeBootWrite, FirstWriteMakesTheBlockInTheOwnSlotOnly) {
    const json host = pelko_host();
    const std::string serial = famhost::config_table_serial(kPelko);
    const FcNVMeBootParams wanted = request(0x40, 3);
    fvtest::on_host(host, [&] {
        SDMDevice* p2 = fvtest::port_of(2);
        ASSERT_NE(p2, nullptr);
        ASSERT_EQ(CoreGetYDQType(p2), 25);
        // The port index decides the slot. Index 2 lies one 4096-byte step into the region, so its
        // 2560-byte block takes bytes 4096 to 6655, the range used below.
        ASSERT_EQ(GetPortIndex(p2), 2);
        const Region r = region_of(serial, 0x21);
        ASSERT_GE(r.size, 4 * NVME_BOOT_SLOT_SIZE);
        const Bytes before = r.read();
        // The null output pointer asks for the status alone; 88 has to come back without a buffer
        // to fill.
        EXPECT_EQ(GetNVMeBootDeviceEntries(p2, nullptr), 88) << "an erased slot holds no block";

        ASSERT_EQ(SetNVMeBootDeviceEntries(p2, &wanted), 0);
        const Bytes after = r.read();
        const Bytes slot(after.begin() + 4096, after.begin() + 4096 + NVME_BOOT_BLOCK_SIZE);
        // request() filled the caller's header with 0xEE, so the signature, the 2 at byte 4 and
        // the length 2560 at byte 8 can only have been made by the write itself.
        EXPECT_EQ(std::string(slot.begin(), slot.begin() + 4), "ZNVM");
        EXPECT_EQ(brenik::le::load32(slot.data() + 4), 2u);
        EXPECT_EQ(brenik::le::load32(slot.data() + 8), 2560u);
        EXPECT_EQ(word_sum(slot), 0u) << "the 640 words add up to 0";
        // The expected identity is asked of the driver through the same port. The caller's block
        // held 0xEE in these fields, so a match shows that they were replaced and not passed
        // through.
        NVMEHOSTINFO identity{};
        ASSERT_EQ(SDGetNVMeHostInfo(p2->DeviceHandle, 0, &identity), 0u);
        EXPECT_EQ(std::memcmp(slot.data() + nvmeblock::kHostNqn, identity.HostNQN, 256), 0);
        EXPECT_EQ(std::memcmp(slot.data() + nvmeblock::kHostId, identity.HostId, 16), 0);
        // Every byte outside bytes 4096-6655 is as it was.
        for (std::size_t i = 0; i < after.size(); ++i)
            if (i < 4096 || i >= 4096 + NVME_BOOT_BLOCK_SIZE) {
                // An ASSERT here ends the loop at the first changed byte, which keeps a misplaced
                // write from printing thousands of failures.
                ASSERT_EQ(after[i], before[i]) << "byte " << i;
            }
    });
    // A later process shares no memory with the one that wrote, so the drives it finds must have
    // come from flash and not from something the library kept.
    fvtest::in_later_process(host, [&] {
        FcNVMeBootParams got;
        ASSERT_EQ(GetNVMeBootDeviceEntries(fvtest::port_of(2), &got), 0);
        expect_same_drives(got, wanted);
        EXPECT_EQ(GetNVMeBootDeviceEntries(fvtest::port_of(1), &got), 88) << "port 1's slot untouched";

        // A second write keeps the header and rewrites the drives.
        const FcNVMeBootParams again = request(0x60, 8);
        // The first write filled three drives and this one fills all eight with other names, so a
        // drive left over from the first block would be found by the comparison.
        ASSERT_EQ(SetNVMeBootDeviceEntries(fvtest::port_of(2), &again), 0);
        ASSERT_EQ(GetNVMeBootDeviceEntries(fvtest::port_of(2), &got), 0);
        expect_same_drives(got, again);
    });
}

TEST(NVMeBootWrite, RefusalsWriteNothing) {
    fvtest::on_host(pelko_host(), [&] {
        SDMDevice* p1 = fvtest::port_of(1);
        const Region r = region_of(famhost::config_table_serial(kPelko), 0x21);
        const Bytes before = r.read();
        const FcNVMeBootParams b = request(1);
        EXPECT_EQ(SetNVMeBootDeviceEntries(nullptr, &b), 8);
        EXPECT_EQ(SetNVMeBootDeviceEntries(p1, nullptr), 95);
        // The device and the record are both null here and the answer is 8, not 95: the missing
        // device is reported ahead of the other arguments.
        EXPECT_EQ(SetNVMeParametersAndDriveMapping(nullptr, nullptr, &b), 8);
        // One comparison after all three calls is enough, as a write by one of them would still be
        // visible here.
        EXPECT_EQ(r.read(), before);
    });
}

// Damaged slots, the Length word first: each is taken as no block, so the
// write makes a new header whatever the old Length said.
TEST(NVMeBootWrite, DamagedSlotsGetANewHeader) {
    const std::string serial = famhost::config_table_serial(kPelko);
    fvtest::on_host(pelko_host(), [&] {
        SDMDevice* p1 = fvtest::port_of(1);
        const Region r = region_of(serial, 0x21);
        // 0 covers no words, 3 is not a whole number of words, 2564 is one word more than the 2560
        // of a real block, and 0xFFFFFFFF would lead a checksum loop that believed it far out of
        // the slot.
        for (const std::uint32_t length : {0u, 3u, 2564u, 0xFFFFFFFFu}) {
            SCOPED_TRACE("Length " + std::to_string(length));
            nvmeblock::Block damaged;
            damaged.length = length;
            bksim::flash_write(serial, r.start, nvmeblock::bytes(damaged));
            // The seed is the low byte of the length: 0, 3, 4 and 0xFF. Each round thus writes
            // different drives, and a block left from the round before cannot pass for the new
            // one.
            const FcNVMeBootParams b = request(static_cast<std::uint8_t>(length));
            ASSERT_EQ(SetNVMeBootDeviceEntries(p1, &b), 0);
            const Bytes slot = bksim::flash_read(serial, r.start, NVME_BOOT_BLOCK_SIZE);
            EXPECT_EQ(brenik::le::load32(slot.data() + 8), 2560u);
            EXPECT_EQ(word_sum(slot), 0u);
            FcNVMeBootParams got;
            ASSERT_EQ(GetNVMeBootDeviceEntries(p1, &got), 0);
            expect_same_drives(got, b);
        }
    });
}

// ---- hand-described hosts: chip types 21, 24 and 27 --------------------------

constexpr std::uint32_t kFlashSize = 0x1000000;
constexpr std::uint32_t kRegionA = 0xE00000;  // 0x21, or 0x14E
constexpr std::uint32_t kRegionB = 0xE10000;  // 0x179

// Every byte is 0xFF, as in erased flash, so no slot of the region holds a block until a test
// writes one.
json erased(std::uint32_t code, std::uint32_t start, std::uint32_t size) {
    return {{"code", code}, {"start", start}, {"size", size}, {"contents", {{"fill", 0xFF}}}};
}

// Two functions of one device with one port each, numbered `first` and `first` + 1. The numbers
// run on across adapters: with `first` 3 the second adapter's ports are reached as port_of(3) and
// port_of(4).
json two_ports(int bus, std::uint32_t first) {
    using bktest::function;
    using bktest::phys_port;
    return json::array({function(bus, 0, 0, json::array({phys_port(first)})),
                        function(bus, 0, 1, json::array({phys_port(first + 1)}))});
}

TEST(NVMeBootWrite, OldChipsAndShortRegionsAreRefused) {
    // The size is chosen so that one port fits and the next does not. Port 1's block needs 2560
    // bytes from the start of the region; port 2's starts one slot further on, where only 2000
    // bytes are left.
    json short_flash = {{"size", kFlashSize},
                        {"regions", json::array({erased(0x21, kRegionA, NVME_BOOT_SLOT_SIZE + 2000)})}};
    const json host = bktest::host(json::array({
        bktest::adapter("N21", 0x2532, two_ports(0x41, 1), {{"flash", {{"size", kFlashSize}}}}),
        bktest::adapter("N24", 0x2031, two_ports(0x42, 3), {{"flash", short_flash}}),
    }));
    fvtest::on_host(host, [&] {
        const FcNVMeBootParams b = request(5);
        // The refusal 121 below belongs to chip types under 24, so the test first makes sure that
        // the described adapter is one.
        ASSERT_LT(CoreGetYDQType(fvtest::port_of(1)), 24);
        EXPECT_EQ(SetNVMeBootDeviceEntries(fvtest::port_of(1), &b), 121);
        const Bytes before = bksim::flash_read("N24", kRegionA, NVME_BOOT_SLOT_SIZE + 2000);
        // Port 2's block would reach past the region read.
        EXPECT_EQ(SetNVMeBootDeviceEntries(fvtest::port_of(4), &b), 88);
        EXPECT_EQ(bksim::flash_read("N24", kRegionA, NVME_BOOT_SLOT_SIZE + 2000), before);
        // Change 4: a failed block write leaves the device's NVRAM as it was.
        SDMDevice* p2 = fvtest::port_of(4);
        std::vector<std::uint8_t> nvram(p2->DeviceCurrentNVRAM, p2->DeviceCurrentNVRAM + SDM_NVRAM_SIZE);
        // The record asks for settings to be changed, so if they were applied before the block
        // write had succeeded, the device's NVRAM copy would differ from the one saved above. The
        // order needed is block first, settings after.
        HBAParamsInfo record{};
        record.NVMeEnable = 1;
        record.DisableBIOS = 1;
        EXPECT_EQ(SetNVMeParametersAndDriveMapping(p2, &record, &b), 88);
        EXPECT_EQ(std::memcmp(nvram.data(), p2->DeviceCurrentNVRAM, SDM_NVRAM_SIZE), 0);
        // Port 1 fits and is written.
        EXPECT_EQ(SetNVMeBootDeviceEntries(fvtest::port_of(3), &b), 0);
    });
}

// Chip type 27 with the NVMe copy the auxiliary records name.
// `described_copy`: callback 67's NVMe byte as the description fixes it.
json vint_host(const istest::Records& records, int described_copy = -1) {
    json flash = istest::flash_of(records, true);
    flash["size"] = kFlashSize;
    // -1 adds no key and leaves the active copy to the records. 0 is a value worth describing, an
    // unknown copy, so the test is for >= 0 and not for non-zero.
    if (described_copy >= 0) flash["active_nvme_parameters"] = described_copy;
    flash["regions"].push_back(erased(0x14E, kRegionA, 4 * NVME_BOOT_SLOT_SIZE));
    flash["regions"].push_back(erased(0x179, kRegionB, 4 * NVME_BOOT_SLOT_SIZE));
    return bktest::host(json::array({bktest::adapter("N27", 0x2281, two_ports(0x43, 1), {{"flash", flash}})}));
}

// With these records the adapter reports NVMe copy 1, which is region 0x14E, so a write has to go
// to region 0x179.
const istest::Records kCopy1{{1, 1}, {0, 0}, {1, 1, 0x00}, {0, 0}};

// Asks the adapter on each call, so that calls before and after a write show whether the switch
// took place. If the query fails, the zeroed structure gives 0, which is neither copy.
std::uint8_t active_copy(SDMDevice* p) {
    SD_ACTIVE_REGIONS active{};
    EXPECT_EQ(CoreGetActiveRegions(p, &active), 0);
    return active.ActiveNVMeParameters;
}

TEST(NVMeBootWrite, VintWritesTheOtherCopyAndSwitches) {
    const json host = vint_host(kCopy1);
    fvtest::on_host(host, [&] {
        SDMDevice* p2 = fvtest::port_of(2);
        ASSERT_EQ(CoreGetYDQType(p2), 27);
        ASSERT_EQ(active_copy(p2), 1);
        // Port 1's slot of copy 1 is carried into the copy written.
        nvmeblock::Block other;
        other.drives.push_back({name_of(0x50, 0x77), name_of(0x51, 0x77), 9, 1, 1, "nqn.other"});
        bksim::flash_write("N27", kRegionA, nvmeblock::bytes(other));
        // Taken after port 1's block has been planted and over all four slots, so the later
        // comparison covers the whole of the active copy and not just the slot being written.
        const Bytes copy1 = bksim::flash_read("N27", kRegionA, 4 * NVME_BOOT_SLOT_SIZE);

        const FcNVMeBootParams b = request(0x20, 2);
        // -1 is no answer expected here, so the check below also fails if the call is never
        // reached.
        int status = -1;
        // The switch is followed by two one-second pauses.
        brenik::testing::seconds_with_clock([&] { status = SetNVMeBootDeviceEntries(p2, &b); });
        ASSERT_EQ(status, 0);
        EXPECT_EQ(bksim::flash_read("N27", kRegionA, 4 * NVME_BOOT_SLOT_SIZE), copy1) << "0x14E read only";
        // Region 0x179 was erased at the start, so port 1's block can only have come from 0x14E.
        // If the write filled in port 2's slot alone, the switch would take port 1's drives away.
        EXPECT_EQ(bksim::flash_read("N27", kRegionB, NVME_BOOT_BLOCK_SIZE), nvmeblock::bytes(other));
        EXPECT_EQ(active_copy(p2), 2) << "the switch makes 0x179 active";
    });
    fvtest::in_later_process(host, [&] {
        FcNVMeBootParams got;
        ASSERT_EQ(GetNVMeBootDeviceEntries(fvtest::port_of(2), &got), 0) << "read from 0x179 now";
        // request() gives the same block for the same arguments, so the expected drives can be
        // built again here instead of being handed over from the writing process.
        expect_same_drives(got, request(0x20, 2));
    });
}

TEST(NVMeBootWrite, FailedWriteAndUnknownCopyStopBeforeTheSwitch) {
    struct Case {
        const char* name;
        istest::Records records;
        bool inject;
        int expected;
        int described_copy = -1;
    };
    const Case cases[] = {
        {"the region write fails", kCopy1, true, static_cast<int>(0x20000067)},
        // The adapter names a copy that is neither 1 nor 2: the copy it runs
        // on is unknown and nothing is written.
        {"copy byte 0", kCopy1, false, 36, 0},
        {"copy byte 3", kCopy1, false, 36, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fvtest::on_host(vint_host(c.records, c.described_copy), [&] {
            SDMDevice* p1 = fvtest::port_of(1);
            // Read before the write and compared after it, so one check serves both the known copy
            // 1 and the unknown copies 0 and 3.
            const std::uint8_t copy = active_copy(p1);
            if (!c.inject) {
                ASSERT_TRUE(copy != 1 && copy != 2) << "copy byte " << int(copy);
                // Reads still take 0x179 for any byte other than 1.
                nvmeblock::Block planted;
                planted.drives.push_back({name_of(0x50, 0x44), name_of(0x51, 0x44), 4, 2, 1, "nqn.planted"});
                bksim::flash_write("N27", kRegionB, nvmeblock::bytes(planted));
                FcNVMeBootParams got;
                // The same adapter state is good enough for a read but not for a write: a write
                // must know which copy is in use in order to leave that one alone, so below it
                // ends with 36.
                ASSERT_EQ(GetNVMeBootDeviceEntries(p1, &got), 0);
                EXPECT_STREQ(got.Drives[0].SubsystemNQN, "nqn.planted");
            }
            // Both snapshots come after the planting, so the planted block is part of what the
            // refused write must leave in place.
            const Bytes a = bksim::flash_read("N27", kRegionA, 4 * NVME_BOOT_SLOT_SIZE);
            const Bytes b = bksim::flash_read("N27", kRegionB, 4 * NVME_BOOT_SLOT_SIZE);
            // With copy 1 active the new block goes to 0x179, so that is the region whose writes
            // have to fail. The error must reach the caller and the switch must not follow, or the
            // adapter would run on a copy that was never written.
            if (c.inject) bksim::inject_region_status("N27", 0x179, kCbWriteFlash, kDriverBusy, 60);
            const FcNVMeBootParams block = request(3);
            int status = -1;
            brenik::testing::seconds_with_clock([&] { status = SetNVMeBootDeviceEntries(p1, &block); });
            EXPECT_EQ(status, c.expected);
            EXPECT_EQ(bksim::flash_read("N27", kRegionA, 4 * NVME_BOOT_SLOT_SIZE), a);
            EXPECT_EQ(bksim::flash_read("N27", kRegionB, 4 * NVME_BOOT_SLOT_SIZE), b);
            EXPECT_EQ(active_copy(p1), copy) << "no switch";
            bksim::clear_injections();
        });
    }
}

// ---- the library lock ----------------------------------------------------------

TEST(NVMeBootWrite, WithoutTheLockNothingIsWritten) {
    fvtest::on_host(pelko_host(), [&] {
        const Region r = region_of(famhost::config_table_serial(kPelko), 0x21);
        const Bytes before = r.read();
        const int id = getMORIXMutexID();
        ASSERT_GE(id, 0);
        // The test's own thread holds the lock and the write runs on a second thread, so the
        // writer has to compete for it.
        ASSERT_EQ(morix_LockAccessMutex(id, 0xFFFFFFFF), 0);
        // Atomic because the second thread stores it and this one reads it. It starts at 0, which
        // means success, so a writer that stored nothing fails the check below.
        std::atomic<int> status{0};
        brenik::testing::ClockedThread other([&] {
            const FcNVMeBootParams b = request(8);
            status = SetNVMeBootDeviceEntries(fvtest::port_of(1), &b);
        });
        // The unlock comes only after the writer has finished. The writer must therefore give up
        // by itself while the lock is still held, and the clock has to be run for its wait to end.
        brenik::testing::run_clock_until_done(other);
        EXPECT_EQ(status.load(), 0x20000067);
        EXPECT_EQ(r.read(), before);
        EXPECT_EQ(morix_UnlockAccessMutex(id), 0);
    });
}

// Two processes write ports 1 and 2 of one region at the same moment, on the
// real clock so that a writer waiting for the lock really waits: each
// read-modify-write of the shared region runs whole, so neither writer ever
// finds its slot set back by the other, and both slots stay.
TEST(NVMeBootWrite, TwoProcessesWritingAtOnceKeepBothSlots) {
    const json host = pelko_host();
    fvtest::on_host(host, [&] {
        // Both slots must be empty at the start; otherwise blocks found at the end would not prove
        // that both writers had stored theirs.
        EXPECT_EQ(GetNVMeBootDeviceEntries(fvtest::port_of(1), nullptr), 88);
        EXPECT_EQ(GetNVMeBootDeviceEntries(fvtest::port_of(2), nullptr), 88);
    });
    // Many rounds, so that the writers' read-modify-writes would interleave
    // were they not serialised; the last round's drives are the ones kept.
    constexpr int kRounds = 30;
    // The number of drives changes with the round, 1 in round 0, 8 in round 7 and 1 again in round
    // 8, so a slot set back to an older round shows even in the count. The last round, 29, writes
    // 1 + 29 % 8 = 6 drives.
    auto drives_of = [](int round) { return 1 + round % NVME_BOOT_DRIVES; };
    // Port 1 uses seeds 0x40 to 0x5D and port 2 seeds 0x80 to 0x9D. Even with 7 added for the last
    // drive the ranges do not meet, so one port's drives are never taken for the other's.
    auto seed_of = [](std::uint32_t port, int round) { return static_cast<std::uint8_t>(port * 0x40 + round); };
    brenik::testing::expect_in_child([&] {
        morix::seams::set_host_facts_source([] {
            return std::optional(morix::seams::HostFacts{"Linux", "host", "5.1.0", "x86_64"});
        });
        bktest::use_host(host);
        brenik::testing::StartGate gate;
        ASSERT_TRUE(gate.made());
        auto writer = [&](std::uint32_t port) {
            return [&, port]() -> int {
                // Each writer sets up the library and looks for its devices in its own process,
                // and does so before the gate, so that the time this takes does not pull the two
                // starting moments apart.
                CHILD_CHECK(OSSInitCriticalSection() == 0);
                TUVOReinitializeDevices();
                SDMDevice* p = fvtest::port_of(port);
                CHILD_CHECK(p != nullptr);
                CHILD_CHECK(gate.child_ready_then_wait());  // both start when the gate opens
                const int id = getMORIXMutexID();
                CHILD_CHECK(id >= 0);
                for (int round = 0; round < kRounds; ++round) {
                    if (round > 0) {
                        // The other writer's rewrites of the region must have
                        // carried this port's last drives along.
                        auto got = std::make_unique<FcNVMeBootParams>();
                        // Held around the read so that it cannot see the region while the other
                        // process is halfway through rewriting it. It is released before the
                        // result is judged, because the return below would otherwise leave with
                        // the lock still held.
                        CHILD_CHECK(morix_LockAccessMutex(id, 0xFFFFFFFF) == 0);
                        const int read = GetNVMeBootDeviceEntries(p, got.get());
                        CHILD_CHECK(morix_UnlockAccessMutex(id) == 0);
                        if (read != 0 || !same_drives(*got, request(seed_of(port, round - 1), drives_of(round - 1)))) {
                            std::fprintf(stderr, "port %u round %d: the last drives are lost (read %d)\n", port, round,
                                         read);
                            return 1;
                        }
                    }
                    const FcNVMeBootParams b = request(seed_of(port, round), drives_of(round));
                    const int status = SetNVMeBootDeviceEntries(p, &b);
                    if (status != 0) {
                        std::fprintf(stderr, "port %u round %d: status %d\n", port, round, status);
                        return 1;
                    }
                }
                return 0;
            };
        };
        brenik::testing::Child first(writer(1));
        brenik::testing::Child second(writer(2));
        // Opened only when both children have reported ready; a writer that started alone could
        // finish its rounds without ever meeting the other.
        EXPECT_TRUE(gate.open_when_ready(2)) << "both writers ready";
        const auto a = first.wait();
        const auto b = second.wait();
        // The writers' messages go to stderr, so the text shown on failure names the port and the
        // round in which the drives were lost.
        EXPECT_EQ(a.exit_code, 0) << a.stderr_text;
        EXPECT_EQ(b.exit_code, 0) << b.stderr_text;
    });
    fvtest::in_later_process(host, [&] {
        // Expected are the drives of round 29: seed 0x5D for port 1 and 0x9D for port 2, six
        // drives each.
        for (const std::uint32_t port : {1u, 2u}) {
            SCOPED_TRACE("port " + std::to_string(port));
            FcNVMeBootParams got;
            ASSERT_EQ(GetNVMeBootDeviceEntries(fvtest::port_of(port), &got), 0);
            expect_same_drives(got, request(seed_of(port, kRounds - 1), drives_of(kRounds - 1)));
        }
    });
}

}  // namespace

namespace {

// ---- the command line's drive list ---------------------------------------------

// A list entry as the parser or a caller builds it.
NVMeBootDeviceListEntry list_entry(std::uint32_t drive, nvmeblock::Name port, nvmeblock::Name node, std::uint32_t ns,
                                   std::uint8_t flags, const char* nqn = "") {
    // Starts from zero, so fields without a parameter, such as ControllerId, ConfigMode and
    // Marker, stay 0 unless a test sets them afterwards. An NQN that is too long is cut and still
    // terminated.
    NVMeBootDeviceListEntry e{};
    std::memcpy(e.PortName, port.data(), 8);
    std::memcpy(e.NodeName, node.data(), 8);
    e.NamespaceId = ns;
    e.Entry = drive;
    e.Flags = flags;
    std::snprintf(e.SubsystemNQN, sizeof e.SubsystemNQN, "%s", nqn);
    return e;
}

// A failed ASSERT returns from this helper only. The calling test is marked as failed but goes on
// with a list that lacks the entry.
void add(const NVMeBootDeviceListEntry& e) { ASSERT_EQ(AddNVMeBootDeviceToDeviceList(&e), 0); }

TEST(NVMeBootList, ComparisonWithTheBlock) {
    // The answers, as the cases show them: 0 when an entry names a drive for an empty place, 1
    // when the block already holds it, 2 when a filled drive would change, and 3 when the list
    // leaves nothing to do. The NQN takes no part in the comparison.
    struct Case {
        const char* name;
        std::vector<NVMeBootDeviceListEntry> list;
        bool fc_first;  // an FC entry ahead of the NVMe ones
        int expected;
    };
    // Drive 3 of the block names port 50:..:23 with namespace 0x13 and flags 1.
    const FcNVMeBootParams block = request(0x20, 8);
    const nvmeblock::Name p3 = name_of(0x50, 0x23), n3 = name_of(0x51, 0x23), other = name_of(0x50, 0x99);
    const nvmeblock::Name zero{};
    const Case cases[] = {
        {"same drive, namespace and flags, another NQN", {list_entry(3, p3, n3, 0x13, 1, "nqn.another")}, false, 1},
        {"an FC entry ahead is not read", {list_entry(3, p3, n3, 0x13, 1)}, true, 1},
        {"another namespace", {list_entry(3, p3, n3, 0x14, 1)}, false, 2},
        {"other flags", {list_entry(3, p3, n3, 0x13, 0)}, false, 2},
        {"another port", {list_entry(3, other, n3, 0x13, 1)}, false, 2},
        {"clearing a named drive", {list_entry(3, zero, zero, 0, 0)}, false, 2},
        {"drive numbers 8 and 0xFFFFFFFF are passed over",
         {list_entry(8, p3, n3, 0, 0), list_entry(0xFFFFFFFFu, p3, n3, 0, 0), list_entry(3, p3, n3, 0x13, 1)},
         false,
         1},
        {"no entry with a drive number", {list_entry(8, p3, n3, 0, 0)}, false, 3},
        {"empty list", {}, false, 3},
    };
    for (const Case& c : cases) {
        // The list is a global of the library, so each case runs in a process of its own, and
        // entries left by a case that stops early cannot reach the next one.
        brenik::testing::expect_in_child([&] {
            SCOPED_TRACE(c.name);
            const std::uint8_t fc_name[8] = {0x21, 0, 0, 0, 0, 0, 0, 1};
            if (c.fc_first) {
                ASSERT_EQ(AddBootDeviceToDeviceList(fc_name, fc_name, 0, 0, 3, 1), 0);
            }
            for (const auto& e : c.list) add(e);
            // The device and the record are null on purpose: the comparison has to work from the
            // block and the list alone.
            EXPECT_EQ(SearchNVMeBootDeviceEntryList(nullptr, nullptr, &block, g_SDMBootDeviceList), c.expected);
            FreeSDMBootDeviceList();
        });
    }
    // An empty drive: adding, or nothing to do.
    brenik::testing::expect_in_child([&] {
        // In an all-empty block, naming drive 5 is an addition and answers 0, while clearing it
        // changes nothing and answers 3. Clearing a filled drive answered 2 above.
        const FcNVMeBootParams empty = request(0, 0);
        add(list_entry(5, name_of(0x50, 1), name_of(0x51, 1), 1, 1));
        EXPECT_EQ(SearchNVMeBootDeviceEntryList(nullptr, nullptr, &empty, g_SDMBootDeviceList), 0);
        FreeSDMBootDeviceList();
        add(list_entry(5, zero, zero, 0, 0));
        EXPECT_EQ(SearchNVMeBootDeviceEntryList(nullptr, nullptr, &empty, g_SDMBootDeviceList), 3);
        FreeSDMBootDeviceList();
    });
}

TEST(NVMeBootList, DriveMappingsAsTheParserAddsThem) {
    brenik::testing::expect_in_child([] {
        const nvmeblock::Name port = name_of(0x50, 4), node = name_of(0x51, 4);
        // Either name missing gives 95 and must add nothing; the count of two entries below would
        // otherwise be wrong.
        EXPECT_EQ(AddNVMeBootDriveMapping(nullptr, port.data(), 0, 0, 1, 0), 95);
        EXPECT_EQ(AddNVMeBootDriveMapping(node.data(), nullptr, 0, 0, 1, 0), 95);
        // The node name comes before the port name here, the other way round from list_entry().
        // The remaining arguments are namespace, flags, drive and mode: 0x12345 is stored as
        // 0x2345, and the mode 0x101 of the next call as 1.
        ASSERT_EQ(AddNVMeBootDriveMapping(node.data(), port.data(), 0x12345, 3, 2, 0), 0);
        ASSERT_EQ(AddNVMeBootDriveMapping(node.data(), port.data(), 7, 0, 6, 0x101), 0);
        const auto entries = morix::bootlist::nvme_entries(g_SDMBootDeviceList, "test");
        ASSERT_EQ(entries.size(), 2u);
        EXPECT_EQ(entries[0]->NamespaceId, 0x2345u) << "masked to 16 bits";
        EXPECT_EQ(entries[0]->Entry, 2u);
        EXPECT_EQ(entries[0]->ControllerId, 0);
        EXPECT_EQ(entries[0]->Flags, 3);
        EXPECT_EQ(entries[0]->Marker, 2);
        EXPECT_EQ(entries[0]->SubsystemNQN[0], '\0');
        EXPECT_EQ(std::memcmp(entries[0]->PortName, port.data(), 8), 0);
        EXPECT_EQ(entries[1]->ConfigMode, 1u) << "masked to 8 bits";
        EXPECT_EQ(entries[1]->ControllerId, 0xFFFF);
        PrintNVMeBootDeviceList(g_SDMBootDeviceList);
        FreeSDMBootDeviceList();
    });
}

// One chip type 24 port with an NVMe target (controller 7, namespaces 1
// and 2, its own NQN) and a SCSI target.
constexpr char kTargetNqn[] = "nqn.2024-02.com.example:array-9";

json target_host() {
    json nvme = {{"kind", "nvme_target"},
                 {"wwnn", "51:06:0e:80:00:00:00:09"},
                 {"wwpn", "50:06:0e:80:00:00:00:09"},
                 {"port_id", 0x200109},
                 {"target_id", 4},
                 {"controllers", json::array({{{"id", 7}}})},
                 {"identify", {{"subnqn", kTargetNqn}}},
                 {"lun_count", 2}};
    json scsi = {{"kind", "scsi_target"},
                 {"wwnn", "51:06:0e:80:00:00:00:0a"},
                 {"wwpn", "50:06:0e:80:00:00:00:0a"},
                 {"port_id", 0x20010a},
                 {"lun_count", 1}};
    // The region starts erased, so a block found in it later must have been written by the test
    // itself.
    json flash = {{"size", kFlashSize}, {"regions", json::array({erased(0x21, kRegionA, 4 * NVME_BOOT_SLOT_SIZE)})}};
    json functions = json::array({bktest::function(
        0x42, 0, 0, json::array({bktest::phys_port(1, {{"remote_ports", json::array({nvme, scsi})}})}))});
    return bktest::host(json::array({bktest::adapter("T24", 0x2031, functions, {{"flash", flash}})}));
}

// These must stay equal to the wwpn and wwnn texts in target_host(), since targets are looked up
// by both names. The last byte is 09 for the NVMe target and 0a for the SCSI one.
const nvmeblock::Name kNvmePort = name_of(0x50, 9), kNvmeNode = name_of(0x51, 9);
const nvmeblock::Name kScsiPort = name_of(0x50, 0x0a), kScsiNode = name_of(0x51, 0x0a);

// The simulated driver answers no target or LUN data for this port, so the
// NVMe target's identity (NQN, controller 7) and its namespaces 1 and 2 as
// LUN records are filled in here as discovery would.
void give_namespaces(SDMDevice* p) {
    // Static because the target's list goes on pointing at these two records after the function
    // has returned.
    static SDMLun luns[2]{};
    SDMTarget* t = FindNVMeTargetByWWNNAndWWPNInTargetList(p, kNvmeNode.data(), kNvmePort.data());
    ASSERT_NE(t, nullptr);
    luns[0].LunID = 1;
    luns[1].LunID = 2;
    // The second record's Next stays null and ends the chain. Head, Tail and Count are set below
    // to agree with it, so that walking the list and counting it give the same two namespaces.
    luns[0].Next = &luns[1];
    t->TargetLunList.Head = &luns[0];
    t->TargetLunList.Tail = &luns[1];
    t->TargetLunList.Count = 2;
    std::memset(t->NvmeTargetInfo.NQN, 0, sizeof t->NvmeTargetInfo.NQN);
    // Copied without its terminator; the clearing just before supplies it and also removes the
    // rest of any longer NQN.
    std::memcpy(t->NvmeTargetInfo.NQN, kTargetNqn, sizeof kTargetNqn - 1);
    t->NvmeTargetInfo.ControllerNumber = 7;
}

TEST(NVMeBootList, UpdateFromTheListAndDiscoveredTargets) {
    fvtest::on_host(target_host(), [&] {
        SDMDevice* p = fvtest::port_of(1);
        ASSERT_NE(p, nullptr);
        give_namespaces(p);
        SetBfsConfigMode(2);
        SetBfsConfigMode(4);
        HBAParamsInfo record{};

        // Drive 5 cleared, the other seven kept; "DEFAULT" takes the target's
        // NQN; FC entries and drive numbers 8 and 0xFFFFFFFF skipped.
        FcNVMeBootParams block = request(0x30, 8);
        // The update works on `block` in place, so this copy is what the untouched drives are
        // compared with and what the block is set back to for the next step.
        const FcNVMeBootParams start = block;
        const std::uint8_t fc_name[8] = {0x21, 0, 0, 0, 0, 0, 0, 1};
        ASSERT_EQ(AddBootDeviceToDeviceList(fc_name, fc_name, 0, 0, 1, 1), 0);
        add(list_entry(5, {}, {}, 0, 0));
        add(list_entry(0, kNvmePort, kNvmeNode, 2, 1, "DEFAULT"));
        add(list_entry(8, kNvmePort, kNvmeNode, 2, 1));
        add(list_entry(0xFFFFFFFFu, kNvmePort, kNvmeNode, 2, 1));
        ASSERT_EQ(UpdateNVMeBootDeviceEntryList(p, &record, &block, g_SDMBootDeviceList), 0) << MsgStr;
        for (int i = 1; i < NVME_BOOT_DRIVES; ++i) {
            if (i == 5) continue;
            // Compares the whole entry, unlike expect_same_drives(): a drive that no entry names
            // must keep every byte, including those that request() does not set.
            EXPECT_EQ(std::memcmp(&block.Drives[i], &start.Drives[i], sizeof block.Drives[i]), 0) << "drive " << i;
        }
        const nvmeblock::Name zero{};
        EXPECT_EQ(std::memcmp(block.Drives[5].PortName, zero.data(), 8), 0);
        EXPECT_EQ(std::memcmp(block.Drives[5].NodeName, zero.data(), 8), 0);
        EXPECT_EQ(block.Drives[5].NamespaceId, 0u);
        EXPECT_EQ(block.Drives[5].Flags, 0);
        EXPECT_EQ(block.Drives[5].SubsystemNQN[0], '\0');
        EXPECT_STREQ(block.Drives[0].SubsystemNQN, kTargetNqn);
        // Drive 0 started with controller 0x30 and namespace 0x10. The 7 comes from the discovered
        // target, the 2 from the list entry, whose own ControllerId is 0.
        EXPECT_EQ(block.Drives[0].ControllerId, 7) << "the discovered target's controller";
        EXPECT_EQ(block.Drives[0].NamespaceId, 2u);
        EXPECT_EQ(std::memcmp(block.Drives[0].PortName, kNvmePort.data(), 8), 0);
        // Only the NVMe entries are returned, so the FC entry added first is not counted: index 0
        // is the clearing of drive 5 and index 1 the "DEFAULT" entry for drive 0.
        const auto listed = morix::bootlist::nvme_entries(g_SDMBootDeviceList, "test");
        EXPECT_STREQ(listed[1]->SubsystemNQN, "DEFAULT") << "the list itself is only read";
        FreeSDMBootDeviceList();

        // A clearing entry with a non-zero ConfigMode clears its own drive.
        block = start;
        NVMeBootDeviceListEntry clear = list_entry(0, {}, {}, 0, 0);
        clear.ConfigMode = 1;
        add(clear);
        ASSERT_EQ(UpdateNVMeBootDeviceEntryList(p, &record, &block, g_SDMBootDeviceList), 0);
        EXPECT_EQ(std::memcmp(block.Drives[0].PortName, zero.data(), 8), 0);
        // Drive 1 is looked at because ConfigMode is 1: if that were taken for the drive number,
        // this drive would have been cleared instead of drive 0.
        EXPECT_EQ(std::memcmp(&block.Drives[1], &start.Drives[1], sizeof block.Drives[1]), 0);
        FreeSDMBootDeviceList();

        // A namespace the target does not have.
        add(list_entry(1, kNvmePort, kNvmeNode, 9, 1));
        // give_namespaces() set up namespaces 1 and 2 only, so 9 is refused, and MsgStr carries
        // the reason to the user.
        EXPECT_EQ(UpdateNVMeBootDeviceEntryList(p, &record, &block, g_SDMBootDeviceList), 95);
        EXPECT_STREQ(MsgStr, "Configuration aborted. Invalid namespace id!");
        FreeSDMBootDeviceList();

        // As with the write functions, a missing device answers 8 and a missing record or block
        // 95. The null list plays no part, because the refusals come first.
        EXPECT_EQ(UpdateNVMeBootDeviceEntryList(nullptr, &record, &block, nullptr), 8);
        EXPECT_EQ(UpdateNVMeBootDeviceEntryList(p, nullptr, &block, nullptr), 95);
        EXPECT_EQ(UpdateNVMeBootDeviceEntryList(p, &record, nullptr, nullptr), 95);
    });
}

TEST(NVMeBootList, FcpTargetInTheNVMeViewLeavesFlashAsItWas) {
    fvtest::on_host(target_host(), [&] {
        SDMDevice* p = fvtest::port_of(1);
        SetBfsConfigMode(2);
        SetBfsConfigMode(4);
        HBAParamsInfo record{};
        // SetNVMeBootConfiguration() both applies the list and writes the block, so the snapshot
        // shows that the refusal of the SCSI target comes before anything is written.
        const Bytes before = bksim::flash_read("T24", kRegionA, 4 * NVME_BOOT_SLOT_SIZE);
        FcNVMeBootParams block = request(0, 0);
        add(list_entry(0, kScsiPort, kScsiNode, 0, 1));
        EXPECT_EQ(SetNVMeBootConfiguration(p, &record, &block, g_SDMBootDeviceList), 95);
        EXPECT_STREQ(MsgStr, "Configuring NVMe BFS with FCP target is not supported!");
        EXPECT_EQ(bksim::flash_read("T24", kRegionA, 4 * NVME_BOOT_SLOT_SIZE), before);
        FreeSDMBootDeviceList();
    });
}

// The whole road: list, block, NVMe settings committed; a new process reads
// both.
TEST(NVMeBootList, ConfigurationReachesFlashAndNvram) {
    const json host = target_host();
    fvtest::on_host(host, [&] {
        SDMDevice* p = fvtest::port_of(1);
        // The "default" entry below needs a discovered target with an NQN and with namespace 1;
        // without this call there would be nothing to take them from.
        give_namespaces(p);
        HBAParamsInfo record{};
        record.NVMeEnable = 1;
        record.SelectiveLogin = 1;
        record.SelectiveLun = 1;
        FcNVMeBootParams block = request(0, 0);
        // Lower case here and upper case in the test above: both spellings stand for the target's
        // own NQN.
        add(list_entry(2, kNvmePort, kNvmeNode, 1, 1, "default"));
        int status = -1;
        brenik::testing::seconds_with_clock(
            [&] { status = SetNVMeBootConfiguration(p, &record, &block, g_SDMBootDeviceList); });
        EXPECT_EQ(status, 0);
        FreeSDMBootDeviceList();
    });
    fvtest::in_later_process(host, [&] {
        SDMDevice* p = fvtest::port_of(1);
        FcNVMeBootParams got;
        ASSERT_EQ(GetNVMeBootDeviceEntries(p, &got), 0);
        // The full NQN must be in flash, not the word "default", which has a meaning only on the
        // command line.
        EXPECT_STREQ(got.Drives[2].SubsystemNQN, kTargetNqn);
        EXPECT_EQ(got.Drives[2].NamespaceId, 1u);
        HBAParamsInfo record{};
        // The settings travel separately from the drives and are read back by another call, so
        // both halves of the configuration are checked. All three were set to 1 in the record.
        ASSERT_EQ(GetBootDeviceInfo(p, &record, 1), 0u);
        EXPECT_EQ(record.NVMeEnable, 1);
        EXPECT_EQ(record.SelectiveLogin, 1u);
        EXPECT_EQ(record.SelectiveLun, 1u);
    });
}

TEST(NVMeBootList, AdapterBootParamsByMode) {
    fvtest::on_host(target_host(), [&] {
        SDMDevice* p = fvtest::port_of(1);
        HBAParamsInfo record{};
        record.DisableBIOS = 1;
        record.EnableSelectableBoot = 1;
        // Set from the beginning although the first view must not show it; only the view after
        // SetBfsConfigMode(2) prints a World Login line.
        record.ForceWorldLogin = 1;
        const std::string bios = fvtest::printed([&] { EXPECT_EQ(PrintAdapterBootParams(p, &record), 0); });
        EXPECT_NE(bios.find("Boot Settings:"), std::string::npos);
        // The field is a "disable" flag, so its value 1 is printed as Disabled, while the 1 in
        // EnableSelectableBoot is printed as Enabled.
        EXPECT_NE(bios.find("Adapter BIOS            : Disabled"), std::string::npos) << bios;
        EXPECT_NE(bios.find("Selectable Boot         : Enabled"), std::string::npos);
        EXPECT_EQ(bios.find("World Login"), std::string::npos);
        // The record stays the same from here on, so the differences between the two printouts
        // come from the mode alone.
        SetBfsConfigMode(2);
        const std::string uefi = fvtest::printed([&] { EXPECT_EQ(PrintAdapterBootParams(p, &record), 0); });
        EXPECT_NE(uefi.find("Selective Login         : Disabled"), std::string::npos) << uefi;
        EXPECT_NE(uefi.find("World Login             : Enabled"), std::string::npos);
        EXPECT_NE(uefi.find("Adapter Driver          : Disabled"), std::string::npos);
        EXPECT_NE(uefi.find("Fabric Assigned Boot LUN: Disabled"), std::string::npos);
        EXPECT_EQ(uefi.find("Adapter BIOS"), std::string::npos);
        const std::string none = fvtest::printed([&] { EXPECT_EQ(PrintAdapterBootParams(nullptr, &record), 8); });
        // Compared as a whole and not searched, so a heading printed before the missing device was
        // noticed would fail the test.
        EXPECT_EQ(none, "No compatible HBA(s) found in current system !\n");
    });
}

}  // namespace
