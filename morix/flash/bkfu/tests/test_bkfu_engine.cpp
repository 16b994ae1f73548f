// The update engines over the simulated host through the FC binding: a full
// update per family (regions, contents, kept BIOS settings, stages, virtual
// time, VPD), faults before and during the writes, and what only a test
// registrant can present (layouts without regions, the iSCSI functions'
// CRBinit rules, regions smaller than their components, the running
// firmware version read from flash).
#include "bkfuengines_internal.h"
#include "morix/bkfuilt.h"
#include "morix/fcbkfu.h"

#include "flashfix/families.h"
#include "test_bkfu_core_registrant.h"
#include "test_bkfu_family_hosts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <array>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using bkfufam::FamilyHost;
using flashfix::Bytes;
using flashfix::FamilyPreset;
using flashfix::ImageKind;

// Selectors the simulator takes to name a kind of call: 21 picks the reads a fault is injected
// into, 22 picks the writes a fault is injected into and the writes that update() collects from
// the journal.
constexpr std::uint64_t kCbReadFlash = 21;
constexpr std::uint64_t kCbWriteFlash = 22;
// Status an injected call answers with. The tests expect the update to turn it into a code for the
// region concerned, so 6 itself is not among the expected results.
constexpr std::uint32_t kDriverError = 6;

// Holds the stages of the latest run. The stage callback takes a bare int with no context pointer,
// so the list has to live outside the caller; whoever starts a run with record_stage clears it
// first.
std::vector<int>& stages() {
    static std::vector<int> s;
    return s;
}
void record_stage(int stage) { stages().push_back(stage); }

// The family's image with boot code that carries a settings block of its
// own (so a kept block shows) and the image's subsystem vendor.
Bytes image_for(const FamilyHost& h, FamilyPreset& p) {
    // Fills the caller's preset as well as building the image. Callers go on to use p for the
    // subsystem ids and, through component_of, for the expected contents, so it must stay the
    // preset this image was made from.
    p = bkfufam::preset_of(h);
    // Swaps one component in place, before family_image lays the image out. 0x1E6B is the
    // subsystem vendor planted in the image; FullUpdatePerFamily later checks that it did not
    // reach the flash.
    auto replace = [&](std::uint16_t code, std::uint16_t device, bool locator) {
        const std::size_t i = flashfix::region_index(p, code);
        p.components[i] = bkfufam::fc_chain(device, 0x0F01, 0x11, 0x1E6B, locator);
    };
    // The codes replaced here are the ones listed under `kept` in family_expectations: 0x07 for
    // K4X, 0x07 and 0xA2 for Wenna, 0xA2 for Drusa. A code added to one place needs the other.
    switch (h.family) {
    case flashfix::Family::K4X: replace(0x07, 0x8021, true); break;
    case flashfix::Family::Wenna:
        replace(0x07, 0x2031, false);
        replace(0xA2, 0x8031, false);
        break;
    case flashfix::Family::Drusa: replace(0xA2, 0x8041, false); break;
    default: break;
    }
    return flashfix::family_image(p);
}

struct UpdateRun {
    // Starts at a value other than success, so a call that did not happen cannot pass for a good
    // update.
    BkfuStatus status = 99;
    std::int64_t seconds = 0;
    std::vector<int> stages;
    std::vector<bksim::JournalEntry> writes;
};

// Runs one update through the public entry point and gathers what can be observed of it. The clock
// runs inside the journal: the inner lambda sets the status, seconds_with_clock answers the
// seconds, and journal_calls hands back the write calls made meanwhile. The adapter's device id
// and chip revision come from the host, the subsystem ids from the preset.
UpdateRun update(const FamilyHost& h, const FamilyPreset& p, const Bytes& image) {
    UpdateRun r;
    // The stage list is shared by the whole process and several tests loop over hosts; without
    // this, the stages of the previous host would come first in this run's list.
    stages().clear();
    r.writes = bktest::journal_calls(kCbWriteFlash, [&] {
        r.seconds = brenik::testing::seconds_with_clock([&] {
            r.status = bkfuUpdateFirmwareImage2(bkfufam::port_of(h), h.device_id, h.chip_revision, p.subsystem_device,
                                                p.subsystem_vendor, "MODEL", static_cast<std::uint32_t>(image.size()),
                                                image.data(), record_stage);
        });
    });
    // A copy, because the next run clears the shared list.
    r.stages = stages();
    return r;
}

// The component of the preset's first region of `code` for the adapter.
Bytes component_of(const FamilyPreset& p, std::uint16_t code) {
    // Component i belongs to region i, so one index serves both vectors. An entry with chip
    // revision 0 fits any adapter. The first fitting entry wins, and an empty result means the
    // preset has none for this code.
    for (std::size_t i = 0; i < p.table.regions.size(); ++i) {
        const auto& r = p.table.regions[i];
        if (r.code == code && (r.chip_revision == 0 || r.chip_revision == p.chip_revision)) return p.components[i];
    }
    return {};
}

bool all_ff(const Bytes& b, std::size_t from) {
    // `from` must not be past the end of b, so callers assert the size first. When the contents
    // fill the region exactly there is no tail to look at and the answer is true.
    return std::all_of(b.begin() + static_cast<std::ptrdiff_t>(from), b.end(),
                       [](std::uint8_t x) { return x == 0xFF; });
}

struct FamilyExpect {
    FamilyHost host;
    // Its length also matters: the full update test uses it to split the recorded stages into
    // regions and VPD, and to work out the expected time.
    std::vector<int> region_stages;    // in write order
    std::vector<std::uint32_t> plain;  // written as component alone
    std::vector<std::uint32_t> boot;   // component + layout table
    std::vector<std::uint32_t> kept;   // x86 settings kept
    std::vector<int> vpd_stages;       // in any order
    // Seconds on top of two for each region stage. K4X has 7 stages and 1 extra, 15 in all; Wenna
    // has 10 and 1, so 21; Drusa has 9 and 2, so 20.
    std::int64_t extra_seconds;
};

// For each family `plain` and `boot` together name every written region once, so their sizes add
// up to the number of region stages: 4 + 3 = 7 for K4X, 6 + 4 = 10 for Wenna, 6 + 3 = 9 for Drusa.
// `kept` is a subset of `boot`, whose regions get both sets of checks.
std::vector<FamilyExpect> family_expectations() {
    return {
        {bkfufam::k4x_host(), {2, 3, 4, 5, 6, 7, 8}, {0x70, 0x72, 0x73, 0x74}, {0x07, 0x4F, 0x2E}, {0x07}, {9}, 1},
        {bkfufam::wenna_host(),
         {11, 4, 2, 3, 5, 6, 7, 12, 13, 8},
         {0x70, 0x72, 0x73, 0xA4, 0x01, 0x97},
         {0x07, 0x2E, 0xA2, 0x4F},
         {0x07, 0xA2},
         {9, 14, 15},
         1},
        {bkfufam::drusa_host(),
         {4, 2, 3, 5, 6, 7, 8, 16, 17},
         {0x70, 0x72, 0x73, 0x97, 0xA3, 0xB1},
         {0x2E, 0x4F, 0xA2},
         {0xA2},
         {9},
         2},
    };
}

// Takes copies of the flash, updates, then compares region by region in three groups: component
// alone, component followed by the layout table, and boot code with carried-over settings. The
// groups overlap, as a kept region is also a boot region.
TEST(BkfuEngine, FullUpdatePerFamily) {
    bkfufam::on_family_hosts([] {
        fcBKFUInit();
        for (const FamilyExpect& e : family_expectations()) {
            const FamilyHost& h = e.host;
            SCOPED_TRACE(h.serial);
            std::map<std::uint32_t, Bytes> before;
            // The old boot code has to be copied now, since the update overwrites the region and
            // the settings and vendor checks below compare against it.
            for (const std::uint32_t code : e.kept) before[code] = bkfufam::flash_of(h, code);
            const Bytes vpd_before = bkfufam::flash_of(h, 0x81);
            // Regions outside the sequence (board configuration, port boot)
            // stay as they are, though the image carries 0x71.
            const Bytes board_before = bkfufam::flash_of(h, 0x71);
            const Bytes port_boot_before = bkfufam::flash_of(h, 0x65);
            FamilyPreset p;
            const Bytes image = image_for(h, p);
            const UpdateRun r = update(h, p, image);
            // A fatal assertion returns from the lambda, so a failure here also leaves the
            // remaining families unchecked.
            ASSERT_EQ(r.status, BKFU_SUCCESS);

            // Stage 1, the regions in the sequence's order, the VPD, stage 10.
            ASSERT_GE(r.stages.size(), 2 + e.region_stages.size() + e.vpd_stages.size());
            EXPECT_EQ(r.stages.front(), BKFU_STAGE_LAYOUT_READ);
            EXPECT_EQ(r.stages.back(), BKFU_STAGE_DONE);
            // Skips the opening stage and takes as many entries as the family has region stages.
            // For K4X, with ten stages recorded, these are entries 1 to 7; entry 8 is left for the
            // VPD and entry 9 is the closing stage.
            const std::vector<int> regions(r.stages.begin() + 1,
                                           r.stages.begin() + 1 + static_cast<std::ptrdiff_t>(e.region_stages.size()));
            EXPECT_EQ(regions, e.region_stages);
            std::vector<int> vpd(r.stages.begin() + 1 + static_cast<std::ptrdiff_t>(e.region_stages.size()),
                                 r.stages.end() - 1);
            // The order of the VPD stages is not part of the expectation, so they are sorted
            // before the comparison, which still catches an extra, repeated or absent stage.
            std::ranges::sort(vpd);
            EXPECT_EQ(vpd, e.vpd_stages);
            // Time on the virtual clock, compared exactly: a wait added to or dropped from an
            // engine shows up here, for example as something other than 15 seconds for K4X.
            EXPECT_EQ(r.seconds, 2 * static_cast<std::int64_t>(e.region_stages.size()) + e.extra_seconds);

            for (const std::uint32_t code : e.plain) {
                SCOPED_TRACE(code);
                const Bytes flash = bkfufam::flash_of(h, code);
                const Bytes c = component_of(p, static_cast<std::uint16_t>(code));
                // Without this, a code the preset does not carry would compare zero bytes and
                // pass.
                ASSERT_FALSE(c.empty());
                ASSERT_GE(flash.size(), c.size());
                EXPECT_TRUE(std::equal(c.begin(), c.end(), flash.begin()));
                // The rest of the region must be 0xFF, the erased state, so nothing of the
                // previous, possibly longer, contents remains behind the component.
                EXPECT_TRUE(all_ff(flash, c.size()));
            }
            for (const std::uint32_t code : e.boot) {
                SCOPED_TRACE(code);
                const Bytes flash = bkfufam::flash_of(h, code);
                // The table sits directly behind the component, so the component's length is also
                // the table's offset in the region.
                const std::size_t length = component_of(p, static_cast<std::uint16_t>(code)).size();
                const std::uint16_t table =
                    bkfuILT_Header_GetTableLength(image.data(), static_cast<std::uint32_t>(image.size()));
                // Guards the iterator and pointer arithmetic below, which would otherwise run past
                // the end of a short region.
                ASSERT_GE(flash.size(), length + table);
                // The image's table with a fresh time stamp and checksum.
                EXPECT_EQ(std::string(flash.begin() + static_cast<std::ptrdiff_t>(length),
                                      flash.begin() + static_cast<std::ptrdiff_t>(length + 4)),
                          "ZILT");
                // The length is in bytes and the checksum runs over 16-bit words, hence the
                // halving. Summing the table together with its stored checksum gives 0 when the
                // checksum was renewed after the time stamp changed.
                EXPECT_EQ(bkfuCalculateChksum(flash.data() + length, table / 2u), 0);
                EXPECT_TRUE(all_ff(flash, length + table));
            }
            for (const std::uint32_t code : e.kept) {
                SCOPED_TRACE(code);
                const Bytes flash = bkfufam::flash_of(h, code);
                const Bytes& old = before[code];
                // The settings block must come out byte for byte as it was in the flash, although
                // the image's boot code carries a block of its own at the same place.
                EXPECT_TRUE(std::equal(old.begin() + bkfufam::kSettingsAt,
                                       old.begin() + bkfufam::kSettingsAt + bkfufam::kSettingsSize,
                                       flash.begin() + bkfufam::kSettingsAt));
                // The adapter's subsystem vendor, not the image's.
                EXPECT_EQ(flashfix::get16(flash, flashfix::kBiosSvidAt), flashfix::get16(old, flashfix::kBiosSvidAt));
                // Makes the equality above meaningful: if the adapter already had the image's
                // vendor, keeping it and overwriting it would look the same.
                EXPECT_NE(flashfix::get16(flash, flashfix::kBiosSvidAt), 0x1E6B);
                // Boot code images are checked by a byte sum that has to be 0 modulo 256, here
                // over the first three 512-byte blocks. Carrying settings and vendor over changes
                // bytes, so the check byte must follow: if the other bytes grow by 0x10 in total,
                // it has to drop by 0x10.
                std::uint8_t sum = 0;
                for (std::size_t i = 0; i < 3 * 512; ++i) sum = static_cast<std::uint8_t>(sum + flash[i]);
                EXPECT_EQ(sum, 0);
            }
            // Asks only that the VPD changed, not for particular contents.
            EXPECT_NE(bkfufam::flash_of(h, 0x81), vpd_before);  // versions rewritten
            EXPECT_EQ(bkfufam::flash_of(h, 0x71), board_before);
            EXPECT_EQ(bkfufam::flash_of(h, 0x65), port_boot_before);
        }
    });
}

// A write that fails midway: the regions before it have been attempted, the ones after it and the
// VPD must stay as they were, and the code returned is the one for the failed region.
TEST(BkfuEngine, FailedWriteEndsTheUpdate) {
    bkfufam::on_family_hosts([] {
        fcBKFUInit();
        const FamilyHost h = bkfufam::wenna_host();
        FamilyPreset p;
        const Bytes image = image_for(h, p);
        const Bytes vpd = bkfufam::flash_of(h, 0x81);
        const Bytes firmware = bkfufam::flash_of(h, 0x97);
        bksim::inject_region_status(h.serial, 0x72, kCbWriteFlash, kDriverError, 1);
        const UpdateRun r = update(h, p, image);
        EXPECT_EQ(r.status, BKFU_ERR_WRITE_BOOTLOADER);
        // Wenna's full order is 11, 4, 2, 3, 5, 6, 7, 12, 13, 8. The list breaks off after 6, no
        // VPD stage follows, and the closing stage 10 is reported on failure as well.
        EXPECT_EQ(r.stages, (std::vector<int>{1, 11, 4, 2, 3, 5, 6, 10}));
        // 0x97 and the VPD come after 0x72 in the update, so both must still hold what they held
        // before.
        EXPECT_EQ(bkfufam::flash_of(h, 0x97), firmware);
        EXPECT_EQ(bkfufam::flash_of(h, 0x81), vpd);
    });
}

// Boot code whose settings are kept cannot be read, or its settings cannot
// be carried over (the current boot code's settings block runs past its
// region): nothing is written at all, and the region's code is returned.
TEST(BkfuEngine, PreWriteFailureOfKeptBootCodeWritesNothing) {
    bkfufam::on_family_hosts([] {
        fcBKFUInit();
        enum class Fault { Unreadable, CarryOver };
        struct Case {
            FamilyHost host;
            std::uint16_t region;
            Fault fault;
            BkfuStatus status;
        };
        // The unreadable cases come first on purpose of order: a carry-over case overwrites the
        // host's boot code and the loop does not put it back. Region 0x07 gives a different code
        // on Wenna than on K4X, and Drusa's 0x4F shows that a boot region outside its `kept` list
        // can also stop the update before the first write.
        const Case cases[] = {
            {bkfufam::k4x_host(), 0x07, Fault::Unreadable, BKFU_ERR_WRITE_FCOE_BOOT},
            {bkfufam::wenna_host(), 0x07, Fault::Unreadable, BKFU_ERR_WRITE_WENNA_FC_BOOT},
            {bkfufam::wenna_host(), 0xA2, Fault::Unreadable, BKFU_ERR_WRITE_FCOE_BOOT},
            {bkfufam::drusa_host(), 0xA2, Fault::Unreadable, BKFU_ERR_WRITE_FCOE_BOOT},
            {bkfufam::drusa_host(), 0x4F, Fault::Unreadable, BKFU_ERR_WRITE_ISCSI_BOOT},
            {bkfufam::k4x_host(), 0x07, Fault::CarryOver, BKFU_ERR_WRITE_FCOE_BOOT},
            {bkfufam::wenna_host(), 0xA2, Fault::CarryOver, BKFU_ERR_WRITE_FCOE_BOOT},
            {bkfufam::drusa_host(), 0xA2, Fault::CarryOver, BKFU_ERR_WRITE_FCOE_BOOT},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.host.serial) + " " + std::to_string(c.region) +
                         (c.fault == Fault::Unreadable ? " unreadable" : " carry-over"));
            FamilyPreset p;
            const Bytes image = image_for(c.host, p);
            if (c.fault == Fault::Unreadable) {
                // The fault sits on the read, not the write, so it strikes while the engine
                // collects the current boot code.
                bksim::inject_region_status(c.host.serial, c.region, kCbReadFlash, kDriverError, 1);
            } else {
                const auto place = bkfufam::region_of(c.host, c.region);
                ASSERT_TRUE(place);
                // Drusa carries the settings over the component's length only.
                const std::size_t span =
                    c.host.family == flashfix::Family::Drusa ? component_of(p, c.region).size() : place->size;
                // Builds a region of 0xFF whose settings marker starts ten bytes before the end of
                // the span. The marker takes six of them, leaving four for the rest of the block.
                // With a span of 0x40000 it would start at 0x3FFF6.
                Bytes current(place->size, 0xFF);
                flashfix::put_text(current, span - 10, "MEYDQ ");
                // Replaces the whole region, so the marker just planted is the one to be found in
                // it.
                bksim::flash_write(c.host.serial, place->start, current);
            }
            const UpdateRun r = update(c.host, p, image);
            EXPECT_EQ(r.status, c.status);
            // The journal covers every region, so this also rules out that other regions were
            // written before the boot code turned out to be unusable.
            EXPECT_TRUE(r.writes.empty());
            // The layout was read and the update closed, with no region stage in between.
            EXPECT_EQ(r.stages, (std::vector<int>{1, 10}));
            // The same host comes up again in later cases, and a fault left over would change
            // their result.
            bksim::clear_injections();
        }
    });
}

// The VPD is restored after the regions are written, so its failure cannot undo them: the update
// reports an error although the new contents are already in the flash.
TEST(BkfuEngine, FailedVpdRestoreIsReported) {
    bkfufam::on_family_hosts([] {
        fcBKFUInit();
        for (const FamilyHost& h : bkfufam::all_families()) {
            SCOPED_TRACE(h.serial);
            FamilyPreset p;
            const Bytes image = image_for(h, p);
            const Bytes firmware_before = bkfufam::flash_of(h, 0x97);
            // The restore reads the VPD region: a failed read leaves it as it was.
            bksim::inject_region_status(h.serial, 0x81, kCbReadFlash, kDriverError, 1);
            const UpdateRun r = update(h, p, image);
            EXPECT_EQ(r.status, BKFU_ERR_RESTORE_NIC_VPD);
            // Tells this failure from one before the first write: the regions had been written by
            // then.
            EXPECT_FALSE(r.writes.empty());
            bksim::clear_injections();
        }
    });
}

TEST(BkfuEngine, ImageNotForTheAdapterWritesNothing) {
    bkfufam::on_family_hosts([] {
        fcBKFUInit();
        const FamilyHost h = bkfufam::k4x_host();
        FamilyPreset p;
        Bytes image = image_for(h, p);
        image[0] = 'X';  // signature
        const UpdateRun r = update(h, p, image);
        // Any failure will do here; what matters is that nothing was written.
        EXPECT_NE(r.status, BKFU_SUCCESS);
        EXPECT_TRUE(r.writes.empty());
    });
}

// ---- a registrant's adapters ------------------------------------------------------------

struct Registered {
    // The engine receives this object's address as its context at update time, and registration
    // stores callbacks alone. That is why k4x_registrant can return a Registered by value.
    bkfutest::FakeAdapter adapter;
    // Position in the process-wide device table, -1 until registered. The engines are told the
    // entry by this index as well as by the device id.
    int index = -1;
};

// The K4X preset for revision 0x54 on a registrant whose layout gives each
// region of the image room for its component and table; with or without the
// NIC VPD region.
Registered k4x_registrant(std::uint32_t device_id, const FamilyPreset& p, std::uint32_t region_size,
                          bool nic_vpd = true) {
    // Each call appends another table entry, even for a device id already present, so the index in
    // the result is what ties an update to this registrant.
    Registered r;
    for (const auto& region : p.table.regions)
        if (nic_vpd || region.code != 0x81) r.adapter.pairs.emplace_back(region.code, region_size);
    if (nic_vpd) r.adapter.pairs.emplace_back(0x81, 0x400);
    r.index = bkfutest::register_fake(device_id);
    return r;
}

// The K4X engine over a registrant, on the virtual clock.
BkfuStatus update_k4x(Registered& r, const FamilyPreset& p, const Bytes& image, std::uint16_t revision = 0x54) {
    // Calls the engine directly, past the public entry point and its device lookup. No stage
    // callback is passed, as the callers judge by the adapter's recorded reads and writes. The
    // default revision 0x54 is the one the K4X presets here are built for.
    BkfuStatus status = 99;
    brenik::testing::seconds_with_clock([&] {
        status = bkfuFlashUpdateK4X(&r.adapter, r.index, 0x8021, p.subsystem_device, p.subsystem_vendor, revision, "M",
                                    static_cast<std::int32_t>(image.size()), image.data(), nullptr);
    });
    return status;
}

// Codes in the order written, repeats included. A write the callback refused is absent, because
// the fakes return their error before recording it.
std::vector<std::uint32_t> written_codes(const bkfutest::FakeAdapter& a) {
    std::vector<std::uint32_t> codes;
    for (const auto& w : a.writes) codes.push_back(w.first);
    return codes;
}

TEST(BkfuEngine, LayoutWithoutRegions) {
    brenik::testing::expect_in_child([] {
        // The engines spend seconds per region by the clock, so each test that runs one in a child
        // switches to virtual time first.
        brenik::timeseam::enable_virtual();
        const FamilyPreset p = flashfix::library_preset(flashfix::Family::K4X, 0x54);
        const Bytes image = flashfix::family_image(p);
        struct Case {
            std::uint32_t device_id;
            BkfuStatus status;
            std::vector<int> stages;
        };
        // An empty layout is answered differently by family: K4X and Wenna give their own code for
        // it and still report the closing stage, while Drusa gives the general failure and reports
        // no stage at all.
        const Case cases[] = {
            {0x8021, BKFU_ERR_NO_REGIONS, {10}},
            {0x8031, BKFU_ERR_NO_REGIONS, {10}},
            {0x8044, BKFU_ERR_FAILED, {}},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.device_id);
            // With no pairs, fake_layout succeeds and hands over just the 8-byte header with a
            // region count of 0.
            bkfutest::FakeAdapter a;
            const int index = bkfutest::register_fake(c.device_id);
            stages().clear();
            BkfuStatus status = 99;
            brenik::testing::seconds_with_clock([&] {
                // Picks the engine by the device id; what is neither K4X nor Wenna, here 0x8044,
                // goes to Drusa.
                auto engine = bkfuIsK4XDevice(static_cast<std::int32_t>(c.device_id)) != 0     ? bkfuFlashUpdateK4X
                              : bkfuIsWennaDevice(static_cast<std::int32_t>(c.device_id)) != 0 ? bkfuFlashUpdateWenna
                                                                                               : bkfuFlashUpdateDrusa;
                status = engine(&a, index, c.device_id, p.subsystem_device, p.subsystem_vendor, 0x54, "M",
                                static_cast<std::int32_t>(image.size()), image.data(), record_stage);
            });
            EXPECT_EQ(status, c.status);
            EXPECT_EQ(stages(), c.stages);
            EXPECT_TRUE(a.writes.empty());
        }
    });
}

TEST(BkfuEngine, ComponentLargerThanItsRegionWritesNothing) {
    brenik::testing::expect_in_child([] {
        brenik::timeseam::enable_virtual();
        const FamilyPreset p = flashfix::library_preset(flashfix::Family::K4X, 0x54);
        const Bytes image = flashfix::family_image(p);
        // Each region of the image gets 256 bytes, so the boot code with its table does not fit.
        // The size has to be checked before the first write, or part of the sequence would already
        // be in the flash.
        Registered r = k4x_registrant(0x8021, p, 0x100);  // smaller than any chain with its table
        const BkfuStatus status = update_k4x(r, p, image);
        EXPECT_EQ(status, BKFU_ERR_INVALID_IMAGE);
        EXPECT_TRUE(r.adapter.writes.empty());
    });
}

TEST(BkfuEngine, K4XWithoutVpdRegionSucceeds) {
    brenik::testing::expect_in_child([] {
        brenik::timeseam::enable_virtual();
        const FamilyPreset p = flashfix::library_preset(flashfix::Family::K4X, 0x54);
        const Bytes image = flashfix::family_image(p);
        Registered r = k4x_registrant(0x8021, p, 0x40000, false);
        // Log lines go to the entry found by device id, not by index. If another entry for 0x8021
        // came first, the line looked for below might reach a different callback.
        ASSERT_EQ(morix::bkfu::bkfu_find_device(0x8021), r.index);  // its log callback
        const BkfuStatus status = update_k4x(r, p, image);
        EXPECT_EQ(status, BKFU_SUCCESS);
        // Boot code first, then the other regions: the K4X order for revision 0x54, complete even
        // though the layout has no VPD region.
        EXPECT_EQ(written_codes(r.adapter), (std::vector<std::uint32_t>{0x07, 0x4F, 0x2E, 0x70, 0x72, 0x73, 0x74}));
        const auto& log = bkfutest::first_log();
        EXPECT_TRUE(std::ranges::any_of(log, [](const auto& l) { return l.second == "VPD Region not found"; }));
    });
}

// Whichever allocation fails, nothing is written unless every write buffer
// was there: the failure of one taken after the current boot code was read
// (a write buffer) gives 4 with the flash untouched.
TEST(BkfuEngine, FailedAllocationWritesNothing) {
    brenik::testing::expect_in_child([] {
        brenik::timeseam::enable_virtual();
        const FamilyPreset p = flashfix::library_preset(flashfix::Family::K4X, 0x54);
        const Bytes image = flashfix::family_image(p);
        bool write_buffer_failed = false;
        // Fails the first allocation, then the second and so on, until an update succeeds. The
        // bound of 1000 keeps the loop finite if that does not happen.
        for (std::uint32_t n = 1;; ++n) {
            SCOPED_TRACE(n);
            ASSERT_LT(n, 1000u);
            // A new adapter for each round, so the reads and writes looked at below belong to that
            // round alone.
            Registered r = k4x_registrant(0x8021, p, 0x40000, false);
            // Armed just before the update and disarmed just after it, so setting up the adapter
            // and checking the result stay out of the count.
            morix::bkfu::fail_nth_allocation(n);
            const BkfuStatus status = update_k4x(r, p, image);
            morix::bkfu::fail_nth_allocation(0);
            if (status == BKFU_SUCCESS) {
                // All seven regions of the K4X sequence for revision 0x54, so the success that
                // ends the loop is a full update.
                EXPECT_EQ(r.adapter.writes.size(), 7u);
                break;
            }
            EXPECT_TRUE(r.adapter.writes.empty()) << status;
            // Recorded reads mean the current boot code had been fetched when memory ran out.
            // Without this flag the test would also pass if every failure came before that point,
            // and the case it is about would go untried.
            if (status == BKFU_ERR_NO_MEMORY && !r.adapter.reads.empty()) write_buffer_failed = true;
        }
        EXPECT_TRUE(write_buffer_failed);
    });
}

// A registrant whose CRBinit writes fail on request and whose running
// firmware version is set (or unreadable).
struct CrbAdapter {
    // Does the recording. The crb_ callbacks cast their context to CrbAdapter and pass on the
    // address of this member, so an entry made by register_crb must be used with a CrbAdapter and
    // not with a bare FakeAdapter.
    bkfutest::FakeAdapter fake;
    bool fail_crbinit = false;
    // When empty, crb_version fails and the version has to come from the firmware region instead.
    std::optional<std::array<std::uint32_t, 3>> running;
};

std::uint32_t crb_read(void* c, std::uint32_t region, std::uint32_t size, std::uint8_t* buffer) {
    return bkfutest::fake_read(&static_cast<CrbAdapter*>(c)->fake, region, size, buffer);
}
std::uint32_t crb_write(void* c, std::uint32_t region, std::uint32_t size, std::uint8_t* buffer) {
    auto& a = *static_cast<CrbAdapter*>(c);
    // Returns before fake_write, so a refused write leaves no trace in the adapter's list.
    if (region == 0x70 && a.fail_crbinit) return 5;
    return bkfutest::fake_write(&a.fake, region, size, buffer);
}
std::uint32_t crb_layout(void* c, SDM_OPT_ROM_LAYOUT** table, std::uint32_t* size) {
    return bkfutest::fake_layout(&static_cast<CrbAdapter*>(c)->fake, table, size);
}
std::uint32_t crb_version(void* c, std::uint32_t* major, std::uint32_t* minor, std::uint32_t* sub) {
    const auto& a = *static_cast<CrbAdapter*>(c);
    // The outputs are left alone on failure.
    if (!a.running) return 1;
    *major = (*a.running)[0];
    *minor = (*a.running)[1];
    *sub = (*a.running)[2];
    return 0;
}

int register_crb(std::uint32_t device_id) {
    // The old count becomes the index and the count goes up at once; the entry is filled in
    // directly afterwards, before anything looks it up.
    const int index = gDeviceUpdateFunctionCount++;
    gDeviceUpdateFunctions[index] =
        SDeviceUpdateFunctions{device_id, crb_read, crb_write, crb_layout, bkfutest::log_first, crb_version};
    return index;
}

// Whether region 0x70 is written depends on the function and on the running firmware. The table
// holds both sides of each limit and also checks whether a failed write of that region ends the
// update.
TEST(BkfuEngine, CrbinitRules) {
    brenik::testing::expect_in_child([] {
        brenik::timeseam::enable_virtual();
        using Version = std::optional<std::array<std::uint32_t, 3>>;
        struct Case {
            const char* name;
            flashfix::Family family;
            std::uint32_t device;
            Version running;
            Bytes firmware;  // 0x97's contents when the running version cannot be read; empty: no 0x97
            bool fail_crbinit;
            BkfuStatus status;
            bool crbinit_written;
        };
        // The version starts at byte 4: major 5, minor 2, then 16 and 0 as a little-endian 16-bit
        // number, giving 5.2.16.
        const Bytes fw_5_2_16{0, 0, 0, 0, 5, 2, 16, 0};
        // On Wenna's iSCSI function 5.2.14 and 5.2.18 skip the region while 5.2.13 and 5.2.19
        // write it, so both ends belong to the skipped range; 5.6.2 skips too. An unreadable
        // version means the region is written. The FCoE function writes it even at 5.2.16. A
        // failed write is forgiven on the iSCSI functions and is an error on the FCoE ones.
        const Case cases[] = {
            {"iSCSI 5.2.16",
             flashfix::Family::Wenna,
             0x8032,
             std::array<std::uint32_t, 3>{5, 2, 16},
             {},
             false,
             0,
             false},
            {"iSCSI 5.6.2",
             flashfix::Family::Wenna,
             0x8032,
             std::array<std::uint32_t, 3>{5, 6, 2},
             {},
             false,
             0,
             false},
            {"iSCSI 5.2.14",
             flashfix::Family::Wenna,
             0x8032,
             std::array<std::uint32_t, 3>{5, 2, 14},
             {},
             false,
             0,
             false},
            {"iSCSI 5.2.18",
             flashfix::Family::Wenna,
             0x8032,
             std::array<std::uint32_t, 3>{5, 2, 18},
             {},
             false,
             0,
             false},
            {"iSCSI 5.2.13",
             flashfix::Family::Wenna,
             0x8032,
             std::array<std::uint32_t, 3>{5, 2, 13},
             {},
             false,
             0,
             true},
            {"iSCSI 5.2.19",
             flashfix::Family::Wenna,
             0x8032,
             std::array<std::uint32_t, 3>{5, 2, 19},
             {},
             false,
             0,
             true},
            {"iSCSI 5.2.16 from the firmware region", flashfix::Family::Wenna, 0x8032, std::nullopt, fw_5_2_16, false,
             0, false},
            {"iSCSI, version unreadable", flashfix::Family::Wenna, 0x8032, std::nullopt, {}, false, 0, true},
            {"FCoE 5.2.16",
             flashfix::Family::Wenna,
             0x8031,
             std::array<std::uint32_t, 3>{5, 2, 16},
             {},
             false,
             0,
             true},
            {"iSCSI, failed write", flashfix::Family::Wenna, 0x8032, std::nullopt, {}, true, 0, false},
            {"FCoE, failed write",
             flashfix::Family::Wenna,
             0x8031,
             std::nullopt,
             {},
             true,
             BKFU_ERR_WRITE_CRBINIT,
             false},
            {"K4X iSCSI, failed write", flashfix::Family::K4X, 0x8022, std::nullopt, {}, true, 0, false},
            {"K4X FCoE, failed write",
             flashfix::Family::K4X,
             0x8021,
             std::nullopt,
             {},
             true,
             BKFU_ERR_WRITE_CRBINIT,
             false},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            const std::uint16_t revision = c.family == flashfix::Family::K4X ? 0x54 : 0x02;
            const FamilyPreset p = flashfix::library_preset(c.family, revision);
            const Bytes image = flashfix::family_image(p);
            CrbAdapter a;
            a.running = c.running;
            a.fail_crbinit = c.fail_crbinit;
            // 0x97 is left out at first, so that with no running version there is nowhere to read
            // one from. The Wenna cases that succeed this way also show that an image region
            // absent from the layout does not fail the update.
            for (const auto& region : p.table.regions)
                if (region.code != 0x81 && region.code != 0x97) a.fake.pairs.emplace_back(region.code, 0x40000);
            if (!c.firmware.empty() || c.family == flashfix::Family::K4X) {
                a.fake.pairs.emplace_back(0x97, 0x40000);
                // For K4X the contents are empty, and fake_read then gives zeros.
                a.fake.contents[0x97] = c.firmware;
            }
            const int index = register_crb(c.device);
            // Any entry for the device will do, unlike in K4XWithoutVpdRegionSucceeds: earlier
            // cases have registered the same ids, and all of these entries log to first_log.
            ASSERT_GE(morix::bkfu::bkfu_find_device(c.device), 0);  // the log callback
            BkfuStatus status = 99;
            brenik::testing::seconds_with_clock([&] {
                auto engine = c.family == flashfix::Family::K4X ? bkfuFlashUpdateK4X : bkfuFlashUpdateWenna;
                status = engine(&a, index, c.device, p.subsystem_device, p.subsystem_vendor, revision, "M",
                                static_cast<std::int32_t>(image.size()), image.data(), nullptr);
            });
            EXPECT_EQ(status, c.status);
            const std::vector<std::uint32_t> written = written_codes(a.fake);
            // 0 stands both for a skipped region and for a refused write, as neither is recorded;
            // the status and the case's fail_crbinit tell them apart.
            EXPECT_EQ(std::ranges::count(written, 0x70u), c.crbinit_written ? 1 : 0);
            // The update goes on after a skipped or forgiven CRBinit region.
            EXPECT_EQ(std::ranges::count(written, 0x72u), status == BKFU_SUCCESS ? 1 : 0);
        }
    });
}

TEST(BkfuEngine, AdapterFirmwareVersionFromFlash) {
    brenik::testing::expect_in_child([] {
        struct Case {
            const char* name;
            std::uint32_t device;
            std::uint16_t revision;
            std::uint32_t region;
            Bytes contents;
            std::uint32_t region_size;
            BkfuStatus status;
            std::array<std::uint32_t, 3> version;
        };
        // Which region is read depends on family and revision: K4X 0x54 uses 0x74, and K4X 0x50
        // finds none even though 0x97 holds a version. Bytes 4 and 5 are major and minor, bytes 6
        // and 7 the sub-minor, low byte first: 0x34, 0x12 gives 0x1234. A region of 7 bytes ends
        // before the last of these and fails.
        const Case cases[] = {
            {"K4X 0x50: no firmware region", 0x8021, 0x50, 0x97, {0, 0, 0, 0, 5, 2, 16, 0}, 8, 28, {0, 0, 0}},
            {"K4X 0x54 reads 0x74", 0x8021, 0x54, 0x74, {0, 0, 0, 0, 5, 2, 16, 0}, 8, 0, {5, 2, 16}},
            {"Wenna reads 0x97, 16-bit sub-minor",
             0x8031,
             2,
             0x97,
             {9, 9, 9, 9, 6, 1, 0x34, 0x12},
             8,
             0,
             {6, 1, 0x1234}},
            {"region of 7 bytes", 0x8044, 3, 0x97, {0, 0, 0, 0, 5, 2, 16}, 7, 1, {0, 0, 0}},
            {"region not in the layout", 0x8044, 3, 0x72, {}, 8, 28, {0, 0, 0}},
            {"device of no family", 0x2532, 3, 0x97, {}, 8, 28, {0, 0, 0}},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            bkfutest::FakeAdapter a;
            a.pairs.emplace_back(c.region, c.region_size);
            a.contents[c.region] = c.contents;
            const int index = bkfutest::register_fake(c.device);
            // Takes the callback out of this one entry, which forces the version to be read from
            // flash.
            gDeviceUpdateFunctions[index].GetRunningFirmwareVersion = nullptr;
            // Starts as zeros, so the failing cases can check that no partly read version is left
            // in it.
            std::array<std::uint32_t, 3> got{};
            EXPECT_EQ(morix::bkfu::bkfuGetAdapterFWVersion(&a, index, c.device, c.revision, &got[0], &got[1], &got[2]),
                      c.status);
            EXPECT_EQ(got, c.version);
        }
        // The device's own callback wins.
        bkfutest::FakeAdapter a;
        const int index = bkfutest::register_fake(0x8099);
        std::array<std::uint32_t, 3> got{};
        EXPECT_EQ(morix::bkfu::bkfuGetAdapterFWVersion(&a, index, 0x8099, 0, &got[0], &got[1], &got[2]), 0u);
        EXPECT_EQ(got, (std::array<std::uint32_t, 3>{1, 2, 3}));
        // The version 1.2.3 came from the callback, and with no reads recorded the flash was not
        // consulted.
        EXPECT_TRUE(a.reads.empty());
    });
}

// Two entries of one code for the adapter (any revision and its own) are
// both written, in table order; one for another revision is not.
TEST(BkfuEngine, EntriesOfOneCodeAndOtherRevisions) {
    brenik::testing::expect_in_child([] {
        brenik::timeseam::enable_virtual();
        FamilyPreset p = flashfix::library_preset(flashfix::Family::Drusa, 3);
        const std::size_t i = flashfix::region_index(p, 0xA3);
        // Both are copies and not references, since the push_back calls below may move the
        // vector's storage.
        flashfix::IltRegion twin = p.table.regions[i];
        twin.chip_revision = 3;
        flashfix::IltRegion other = p.table.regions[i];
        other.chip_revision = 4;
        // Regions and components are appended in step, because a component belongs to the region
        // at the same index.
        p.table.regions.push_back(twin);
        p.components.push_back(flashfix::component(64, 0x90));
        p.table.regions.push_back(other);
        p.components.push_back(flashfix::component(64, 0xC0));
        const Bytes image = flashfix::family_image(p);
        bkfutest::FakeAdapter a;
        for (const std::uint32_t code : {0x2Eu, 0xA2u, 0x4Fu, 0x70u, 0x72u, 0x73u, 0x97u, 0xA3u, 0xB1u})
            a.pairs.emplace_back(code, 0x40000);
        const int index = bkfutest::register_fake(0x8044);
        BkfuStatus status = 99;
        brenik::testing::seconds_with_clock([&] {
            status = bkfuFlashUpdateDrusa(&a, index, 0x8044, p.subsystem_device, p.subsystem_vendor, 3, "M",
                                          static_cast<std::int32_t>(image.size()), image.data(), nullptr);
        });
        ASSERT_EQ(status, BKFU_SUCCESS);
        // Keeps the first 64 bytes of each write, the length of the added components; whatever
        // follows them in the write is of no interest. The comparison with the preset's own 0xA3
        // component therefore needs that one to be 64 bytes long as well.
        std::vector<Bytes> minidumps;
        for (const auto& w : a.writes)
            if (w.first == 0xA3) minidumps.push_back(Bytes(w.second.begin(), w.second.begin() + 64));
        // Three entries carry the code 0xA3, but the one for revision 4 does not fit this adapter
        // of revision 3. Both writes go to the same region, so the order decides what stays there.
        ASSERT_EQ(minidumps.size(), 2u);
        EXPECT_EQ(minidumps[0], p.components[i]);
        EXPECT_EQ(minidumps[1], flashfix::component(64, 0x90));
    });
}

// A K4X adapter of revision 0x50 has no firmware region in its sequence: the
// other regions are written.
TEST(BkfuEngine, K4XRevisionWithoutFirmware) {
    brenik::testing::expect_in_child([] {
        brenik::timeseam::enable_virtual();
        FamilyPreset p = flashfix::library_preset(flashfix::Family::K4X, 0x54);
        // Revision 0 fits any adapter, so the entries meant for 0x54 and 0x58 now fit 0x50 as
        // well. If 0x74 is still not written, that comes from the engine's sequence and not from
        // an image without a fitting entry.
        for (auto& region : p.table.regions)
            if (region.chip_revision == 0x54 || region.chip_revision == 0x58) region.chip_revision = 0;
        const Bytes image = flashfix::family_image(p);
        Registered r = k4x_registrant(0x8021, p, 0x40000, false);
        const BkfuStatus status = update_k4x(r, p, image, 0x50);
        EXPECT_EQ(status, BKFU_SUCCESS);
        EXPECT_EQ(written_codes(r.adapter), (std::vector<std::uint32_t>{0x07, 0x4F, 0x2E, 0x70, 0x72, 0x73}));
    });
}

// Boot code of a region larger than the standard 256 KiB buffer is read
// whole and keeps its settings.
TEST(BkfuEngine, LargeBootRegionKeepsItsSettings) {
    brenik::testing::expect_in_child([] {
        brenik::timeseam::enable_virtual();
        FamilyPreset p = flashfix::library_preset(flashfix::Family::K4X, 0x54);
        const std::size_t i = flashfix::region_index(p, 0x07);
        // The image and the current flash contents get different fill values and vendors, 0x11 and
        // 0x1E6B against 0x77 and kFlashSvid, so the source of each byte range can be told.
        p.components[i] = bkfufam::fc_chain(0x8021, 0x0F01, 0x11, 0x1E6B, true);
        const Bytes image = flashfix::family_image(p);
        // 1 MiB, four times the 256 KiB given to the other regions.
        constexpr std::uint32_t kLarge = 0x100000;
        Registered r = k4x_registrant(0x8021, p, 0x40000, false);
        for (auto& pair : r.adapter.pairs)
            if (pair.first == 0x07) pair.second = kLarge;
        Bytes current = bkfufam::fc_chain(0x8021, 0x0E01, 0x77, bkfufam::kFlashSvid, true);
        // Pads to the full region with 0xFF, as erased flash would read.
        current.resize(kLarge, 0xFF);
        r.adapter.contents[0x07] = current;
        const BkfuStatus status = update_k4x(r, p, image);
        ASSERT_EQ(status, BKFU_SUCCESS);
        ASSERT_FALSE(r.adapter.writes.empty());
        // 0x07 is first in the K4X sequence, so the first write is the boot code.
        const auto& [region, written] = r.adapter.writes.front();
        EXPECT_EQ(region, 0x07u);
        // The write has to cover the whole region, not just the component or the first 256 KiB.
        ASSERT_EQ(written.size(), kLarge);
        EXPECT_TRUE(std::equal(current.begin() + bkfufam::kSettingsAt,
                               current.begin() + bkfufam::kSettingsAt + bkfufam::kSettingsSize,
                               written.begin() + bkfufam::kSettingsAt));
        EXPECT_EQ(flashfix::get16(written, flashfix::kBiosSvidAt), bkfufam::kFlashSvid);
    });
}

TEST(BkfuEngine, UpdateErrorCodes) {
    struct Case {
        std::uint32_t region;
        std::uint32_t device;
        BkfuStatus status;
    };
    // The device matters for 0x07, which gives 29 on 0x2031 and 23 on 0x8021. Some regions share a
    // code: 0x74 and 0x97 give 24, and 0x14, 0x16 and 0x81 give 33. A region the mapping does not
    // know, 0x55, gives the general 1. The statuses are written as numbers, so a renumbered
    // constant fails here.
    const Case cases[] = {
        {0x07, 0x2031, 29}, {0x07, 0x8021, 23}, {0x55, 0x8021, 1},  {0x72, 0x8044, 19}, {0x70, 0x8044, 20},
        {0x2E, 0x8044, 21}, {0x4F, 0x8044, 22}, {0xA2, 0x8031, 23}, {0x74, 0x8021, 24}, {0x97, 0x8044, 24},
        {0x73, 0x8044, 11}, {0x01, 0x8031, 30}, {0xA4, 0x8031, 31}, {0x14, 0x8031, 33}, {0x16, 0x8031, 33},
        {0x81, 0x8044, 33}, {0xA3, 0x8044, 34}, {0xB1, 0x8044, 35},
    };
    for (const Case& c : cases) EXPECT_EQ(bkfuGetUpdateErrorCode(c.region, c.device), c.status) << c.region;
}

}  // namespace
