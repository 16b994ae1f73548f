// The offline Pelko update over the simulated FG-Q adapter: the image-status
// records it rewrites before any region (each state the records can be in,
// the generation wraps), the set-1 regions written in sequence order and
// set 2 kept, the buffers (0xFF padding, the boot code with the layout
// table behind it and the adapter's defaults), the memo block and the four
// FC VPD copies stamped, and every way a write can fail or be refused,
// read back by a new process where it matters. Then the small region lists
// and the record rules on their own.
#include "k4xoptionrom_internal.h"
#include "optionromfile_internal.h"
#include "vpdpreserve_internal.h"

#include "../src/pelkoplan.h"

#include "pelko_update_host.h"
#include "request_scope.h"
#include "sd_region_doubles.h"
#include "failing_allocator.h"
#include "single_copy_update_host.h"
#include "temp_file.h"

#include "bk_vpd_walk.h"

#include "brenik/timeseam.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <ctime>
#include <functional>
#include <new>
#include <optional>
#include <string>
#include <vector>

namespace {

using famhost::RecordForm;
using famhost::StatusRecord;
using namespace scuhost;

constexpr std::uint32_t kHost = 1;
constexpr std::uint32_t kMpiFailed = 511;

// The offline update's writes: the records, the set-1 regions in sequence
// order, the memo block, the four FC VPD copies (one flash block holds all
// four, so each of their writes names the first).
const std::vector<std::uint32_t> kRecords = {0x95, 0x96};
const std::vector<std::uint32_t> kRegions = {0x9E, 0x07, 0xE1, 0xD3, 0xD1, 0x01};
const std::vector<std::uint32_t> kStamps = {0xDF, 0x14, 0x14, 0x14, 0x14};

// The set-2 copies and the regions the offline update does not write.
const std::vector<std::uint32_t> kKept = {0x09, 0x9F, 0x02, 0xE5, 0x67, 0x66, 0xD2, 0xF0, 0xF1, 0xBA, 0xCF, 0x13};

// The versions the preset's image gives the VPD keywords: multi-boot 5.33.34.
constexpr char kNewRm[] = "053334";
constexpr char kNewVv[] = "FFV05.33.34";
constexpr char kOldRm[] = "040506";

json one_adapter(const std::string& serial, StatusRecord primary = {1, 1}, StatusRecord secondary = {0, 0}) {
    return pelkohost::host_of({{.serial = serial, .hosts = {kHost}, .primary = primary, .secondary = secondary}});
}

std::vector<std::uint32_t> written_regions(const std::function<void()>& call) {
    return pelkohost::written_regions(call);
}

// One offline update of the port on the virtual clock.
Outcome update(const char* file, std::uint16_t disable_reset = 0, std::uint32_t request_region = 0xFF) {
    return update_host(PelkoFlashUpdate, written_regions, kHost, file, disable_reset, request_region);
}

// The resets of a log, for a failure message.
std::string resets_text(const std::vector<bksim::ResetEntry>& log) {
    std::string text;
    for (const bksim::ResetEntry& e : log)
        text +=
            e.serial + " function " + std::to_string(e.pci_function) + " sub-code " + std::to_string(e.sub_code) + "; ";
    return text;
}

// The resets that restart part of the adapter: sub-code 4 only has the
// driver read the flash versions again, which the FC library asks for after
// a write of boot code or firmware whose reset the caller disabled.
constexpr std::uint32_t kVersionRefresh = 4;
std::vector<bksim::ResetEntry> adapter_resets() {
    std::vector<bksim::ResetEntry> log = bksim::reset_log();
    std::erase_if(log, [](const bksim::ResetEntry& e) { return e.sub_code == kVersionRefresh; });
    return log;
}

// Junk behind both records, so that a whole-region write shows.
void mark_record_tails(const std::string& serial) {
    for (const Place& p : {famhost::kF13PrimaryStatus, famhost::kF13SecondaryStatus})
        bksim::flash_write(serial, p.start + 16, Bytes(p.size - 16, 0x5C));
}

// The component a set-1 region holds after the write, 0xFF to its end; the
// boot code is checked on its own.
void expect_region_new(const std::string& serial, const flashfix::FamilyPreset& p, std::uint32_t code) {
    const Place place = pelkohost::place_of(serial, code);
    ASSERT_NE(place.size, 0u) << std::hex << code;
    const Bytes got = region_bytes(serial, place);
    if (code == 0x07) {
        const Bytes& boot = pelkohost::component_of(p, 0x07);
        EXPECT_EQ(text_of(pelkohost::slice(got, boot.size(), 4)), "ZILT");
        EXPECT_EQ(got[0], 0x55);
        return;
    }
    EXPECT_EQ(got, padded(pelkohost::component_of(p, static_cast<std::uint16_t>(code)), place.size))
        << "region 0x" << std::hex << code;
}

void expect_vpd_stamped(const std::string& serial, bool stamped) {
    for (const Place& p : famhost::kF13Vpd) {
        SCOPED_TRACE(p.code);
        const Bytes vpd = region_bytes(serial, p);
        EXPECT_EQ(keyword(vpd, "RM"), stamped ? kNewRm : kOldRm);
        if (stamped) {
            EXPECT_EQ(keyword(vpd, "VV"), kNewVv);
        }
        expect_vpd_intact(vpd, serial);
    }
}

// The memo block: erased, or stamped with the image's multi-boot version.
void expect_memo_stamped(const std::string& serial, bool stamped) {
    expect_memo_block(region_bytes(serial, famhost::kF13MemoBlock), stamped, {5, 0x21, 0x22});
}

class PelkoUpdate : public UtcTest {};

// ---- the records, the set, the order -------------------------------------------------

struct RecordCase {
    const char* name;
    StatusRecord primary;
    StatusRecord secondary;
    bool rewritten;
    std::uint16_t primary_gen;
    std::uint16_t secondary_gen;
};

TEST_F(PelkoUpdate, RecordStatesToTheRecordsWrittenBeforeEveryRegion) {
    const RecordCase cases[] = {
        {"primary active", {1, 1}, {0, 0}, false, 0, 0},
        {"primary active, secondary generation higher", {1, 4}, {0, 9}, false, 0, 0},
        {"secondary active with generation 7", {0, 4}, {1, 7}, true, 7, 6},
        {"secondary active below the primary's generation", {0, 9}, {1, 7}, true, 7, 6},
        {"both active, secondary newer", {1, 4}, {1, 9}, true, 9, 8},
        {"both inactive, secondary newer", {0, 4}, {0, 9}, true, 9, 8},
        {"both active 5/5", {1, 5}, {1, 5}, true, 6, 5},
        {"both inactive 5/5", {0, 5}, {0, 5}, true, 6, 5},
        {"both active, primary newer: generations kept", {1, 8}, {1, 3}, true, 8, 3},
        {"secondary active with generation 0", {0, 0}, {1, 0}, true, 0, 0xFFFF},
        {"new primary 0xFFFF from the secondary", {0, 3}, {1, 0xFFFF}, true, 1, 0},
        {"new primary 0xFFFF from equal generations", {1, 0xFFFE}, {1, 0xFFFE}, true, 1, 0},
        {"kept primary 0xFFFF", {1, 0xFFFF}, {1, 3}, true, 1, 0},
        {"primary with a bad checksum", {1, 5, RecordForm::BadChecksum}, {1, 9}, false, 0, 0},
        {"primary with a bad signature", {0, 5, RecordForm::BadSignature}, {1, 9}, false, 0, 0},
        {"primary erased", {1, 1, RecordForm::Erased}, {1, 9}, false, 0, 0},
        {"secondary garbage", {0, 5}, {0, 0, RecordForm::Garbage}, false, 0, 0},
        {"secondary with a bad checksum", {1, 5}, {1, 9, RecordForm::BadChecksum}, false, 0, 0},
    };
    const flashfix::FamilyPreset preset = flashfix::pelko_full_preset();
    const futmp::TempFile file(flashfix::family_image(preset));
    for (const RecordCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string serial = "PLKREC";
        const json host = one_adapter(serial, c.primary, c.secondary);
        fvtest::on_host(host, [&] {
            mark_record_tails(serial);
            const Bytes primary_before = region_bytes(serial, famhost::kF13PrimaryStatus);
            const Bytes secondary_before = region_bytes(serial, famhost::kF13SecondaryStatus);
            const std::vector<Bytes> kept_before = contents_of(serial, kKept);
            const Outcome r = update(file.path());
            EXPECT_EQ(r.status, 0u) << r.text;
            EXPECT_EQ(r.writes, c.rewritten ? joined({kRecords, kRegions, kStamps}) : joined({kRegions, kStamps}));
            EXPECT_TRUE(holds(r.text, kSavedToAdapter)) << r.text;
            EXPECT_EQ(contents_of(serial, kKept), kept_before);
            if (!c.rewritten) {
                EXPECT_EQ(region_bytes(serial, famhost::kF13PrimaryStatus), primary_before);
                EXPECT_EQ(region_bytes(serial, famhost::kF13SecondaryStatus), secondary_before);
            } else {
                // Only the mask, the generation and the checksum change.
                const Bytes primary = region_bytes(serial, famhost::kF13PrimaryStatus);
                EXPECT_EQ(pelkohost::slice(primary, 3, 5), pelkohost::slice(primary_before, 3, 5));
                const Bytes secondary = region_bytes(serial, famhost::kF13SecondaryStatus);
                EXPECT_EQ(pelkohost::slice(secondary, 3, 5), pelkohost::slice(secondary_before, 3, 5));
            }
        });
        fvtest::in_later_process(host, [&] {
            for (const std::uint32_t code : kRegions) expect_region_new(serial, preset, code);
            expect_memo_stamped(serial, true);
            expect_vpd_stamped(serial, true);
            if (!c.rewritten) return;
            const Bytes primary = region_bytes(serial, famhost::kF13PrimaryStatus);
            const Bytes secondary = region_bytes(serial, famhost::kF13SecondaryStatus);
            const pelkohost::Record p = pelkohost::record_of(primary);
            const pelkohost::Record s = pelkohost::record_of(secondary);
            EXPECT_EQ(p.mask, 1);
            EXPECT_EQ(p.generation, c.primary_gen);
            EXPECT_EQ(s.mask, 0);
            EXPECT_EQ(s.generation, c.secondary_gen);
            for (const pelkohost::Record& r : {p, s}) {
                EXPECT_TRUE(r.sum_right);
                EXPECT_EQ(r.signature, pelkohost::kRecordSignature);
            }
            const Bytes erased(famhost::kF13PrimaryStatus.size - 16, 0xFF);
            EXPECT_EQ(pelkohost::slice(primary, 16, erased.size()), erased);
            EXPECT_EQ(pelkohost::slice(secondary, 16, erased.size()), erased);
        });
    }
}

// A failing record write ends the update before any region (514), whichever
// of the two failed; the other record is still written.
TEST_F(PelkoUpdate, ARecordWriteThatFails) {
    const flashfix::FamilyPreset preset = flashfix::pelko_full_preset();
    const futmp::TempFile file(flashfix::family_image(preset));
    const std::string serial = "PLKRW";
    const json host = one_adapter(serial, {0, 4}, {1, 7});
    fvtest::on_host(host, [&] {
        const Bytes primary_before = region_bytes(serial, famhost::kF13PrimaryStatus);
        const std::vector<Bytes> regions_before = contents_of(serial, kRegions);
        bksim::inject_region_status(serial, 0x95, pelkohost::kCbWriteFlash, pelkohost::kDriverFailed, 1);
        const Outcome r = update(file.path());
        EXPECT_EQ(r.status, 514u) << r.text;
        EXPECT_EQ(r.writes, kRecords);
        EXPECT_EQ(region_bytes(serial, famhost::kF13PrimaryStatus), primary_before);
        const pelkohost::Record s = pelkohost::record_of(region_bytes(serial, famhost::kF13SecondaryStatus));
        EXPECT_EQ(s.mask, 0);
        EXPECT_EQ(s.generation, 6);
        EXPECT_EQ(contents_of(serial, kRegions), regions_before);
        expect_memo_stamped(serial, false);
    });
    fvtest::on_host(host, [&] {
        const std::vector<Bytes> regions_before = contents_of(serial, kRegions);
        bksim::inject_region_status(serial, 0x96, pelkohost::kCbWriteFlash, pelkohost::kDriverFailed, 1);
        const Outcome r = update(file.path());
        EXPECT_EQ(r.status, 514u) << r.text;
        EXPECT_EQ(r.writes, kRecords);
        EXPECT_EQ(contents_of(serial, kRegions), regions_before);
        const pelkohost::Record p = pelkohost::record_of(region_bytes(serial, famhost::kF13PrimaryStatus));
        EXPECT_EQ(p.mask, 1);
        EXPECT_EQ(p.generation, 7);
        const pelkohost::Record s = pelkohost::record_of(region_bytes(serial, famhost::kF13SecondaryStatus));
        EXPECT_EQ(s.mask, 1);
        EXPECT_EQ(s.generation, 7);
        expect_memo_stamped(serial, false);
    });
}

// A primary record that cannot be read counts as unknown: nothing is
// rewritten, though the secondary set is the active one.
TEST_F(PelkoUpdate, AnUnreadableRecordIsNotRewritten) {
    const flashfix::FamilyPreset preset = flashfix::pelko_full_preset();
    const futmp::TempFile file(flashfix::family_image(preset));
    const std::string serial = "PLKUNREAD";
    const json host = one_adapter(serial, {0, 4}, {1, 7});
    fvtest::on_host(host, [&] {
        const Bytes primary_before = region_bytes(serial, famhost::kF13PrimaryStatus);
        const Bytes secondary_before = region_bytes(serial, famhost::kF13SecondaryStatus);
        // Every read of the region fails, its retries included.
        bksim::inject_region_status(serial, 0x95, pelkohost::kCbReadFlash, pelkohost::kDriverFailed, 100);
        const Outcome r = update(file.path());
        bksim::clear_injections();
        EXPECT_EQ(r.status, 0u) << r.text;
        EXPECT_EQ(r.writes, joined({kRegions, kStamps}));
        EXPECT_EQ(region_bytes(serial, famhost::kF13PrimaryStatus), primary_before);
        EXPECT_EQ(region_bytes(serial, famhost::kF13SecondaryStatus), secondary_before);
    });
}

// A sequence region the adapter's layout does not list is passed over; the
// others are written and counted.
TEST_F(PelkoUpdate, ARegionTheLayoutLacksIsPassedOver) {
    const flashfix::FamilyPreset preset = flashfix::pelko_full_preset();
    const futmp::TempFile file(flashfix::family_image(preset));
    const std::string serial = "PLKNOEXT";
    json host = one_adapter(serial);
    host["adapters"][0]["flash"]["regions"].push_back({{"code", 0xE1}, {"remove", true}});
    fvtest::on_host(host, [&] {
        ASSERT_FALSE(bksim::flash_region(serial, 0xE1));
        const Bytes ext_before = bksim::flash_read(serial, famhost::kF13ExtMpi.start, famhost::kF13ExtMpi.size);
        const Outcome r = update(file.path());
        EXPECT_EQ(r.status, 0u) << r.text;
        EXPECT_EQ(r.writes, (std::vector<std::uint32_t>{0x9E, 0x07, 0xD3, 0xD1, 0x01, 0xDF, 0x14, 0x14, 0x14, 0x14}));
        EXPECT_EQ(bksim::flash_read(serial, famhost::kF13ExtMpi.start, famhost::kF13ExtMpi.size), ext_before);
        EXPECT_TRUE(holds(r.text, kSavedToAdapter)) << r.text;
    });
}

// ---- the buffers -------------------------------------------------------------------

// The boot code: the component fitted to the adapter, with the adapter's
// subsystem ID and chip-defaults block, then the image's layout table with
// the update's time stamp, then 0xFF.
TEST_F(PelkoUpdate, BootCodeCarriesTheTableAndTheAdaptersDefaults) {
    const flashfix::FamilyPreset preset = flashfix::pelko_full_preset();
    const Bytes image = flashfix::family_image(preset);
    const futmp::TempFile file(image);
    const std::string serial = "PLKBOOT";
    const json host = one_adapter(serial);
    fvtest::on_host(host, [&] {
        const Bytes current = region_bytes(serial, famhost::kF13BootCode);
        ASSERT_EQ(text_of(pelkohost::slice(current, 0x200, 6)), "MEYDQ ");
        const std::time_t started = brenik::timeseam::now();
        const Outcome r = update(file.path());
        ASSERT_EQ(r.status, 0u) << r.text;

        const Bytes boot = region_bytes(serial, famhost::kF13BootCode);
        const Bytes& component = pelkohost::component_of(preset, 0x07);
        const std::size_t x86 = 4 * 512;
        // The defaults block (from the marker on) and the subsystem ID are
        // the adapter's; the image's checksum holds.
        expect_adapters_defaults(boot, current, component);
        // The other images as the image has them.
        EXPECT_EQ(pelkohost::slice(boot, x86, component.size() - x86),
                  pelkohost::slice(component, x86, component.size() - x86));

        // The table: the image's, but for its checksum and time stamp.
        expect_table_behind(boot, component.size(), preset, image);
        const Bytes table = pelkohost::slice(boot, component.size(), flashfix::ilt_table_length(image));
        expect_stamped(table, preset.table.regions.size(), started, true);
    });
}

// ---- the memo block and the VPD ----------------------------------------------------------

// Up to 10 counted writes stamp the memo block and all four FC VPD copies;
// an image whose duplicate entries make 11 leaves both alone.
TEST_F(PelkoUpdate, MemoBlockAndVpdAreStampedUpToTenWrites) {
    struct Case {
        const char* name;
        int extra_signatures;  // accepted entries of 0x9E besides the preset's
        bool stamped;
    };
    const Case cases[] = {
        {"six regions", 0, true},
        {"ten writes", 4, true},
        {"eleven writes", 5, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        flashfix::FamilyPreset p = flashfix::pelko_full_preset();
        for (int i = 0; i < c.extra_signatures; ++i) {
            p.table.regions.push_back(flashfix::ilt_region(0x9E, flashfix::kPresetCardType));
            p.components.push_back(flashfix::component(512, static_cast<std::uint8_t>(0x90 + i)));
        }
        const futmp::TempFile file(flashfix::family_image(p));
        const std::string serial = "PLKSTAMP";
        const json host = one_adapter(serial);
        fvtest::on_host(host, [&] {
            const Outcome r = update(file.path());
            EXPECT_EQ(r.status, 0u) << r.text;
            std::vector<std::uint32_t> writes(kRegions.begin(), kRegions.end());
            writes.insert(writes.begin(), static_cast<std::size_t>(c.extra_signatures), 0x9E);
            if (c.stamped) writes.insert(writes.end(), kStamps.begin(), kStamps.end());
            EXPECT_EQ(r.writes, writes);
            EXPECT_EQ(GetVpdUpdateRetCode(), c.stamped ? 0u : 39u);
            EXPECT_TRUE(holds(r.text, c.stamped ? kSavedToAdapter : kWithErrors)) << r.text;
        });
        fvtest::in_later_process(host, [&] {
            expect_memo_stamped(serial, c.stamped);
            expect_vpd_stamped(serial, c.stamped);
            // The last accepted signature entry is the one the region keeps.
            const Bytes last = c.extra_signatures == 0
                                   ? pelkohost::component_of(p, 0x9E)
                                   : flashfix::component(512, static_cast<std::uint8_t>(0x90 + c.extra_signatures - 1));
            EXPECT_EQ(region_bytes(serial, famhost::kF13Signature), padded(last, famhost::kF13Signature.size));
            for (const Place& v : famhost::kF13Vpd) {
                SDMDevice* port = fvtest::port_of(kHost);
                ASSERT_NE(port, nullptr);
                EXPECT_EQ(CheckForValidVpdRegion(port, v.code, v.size), 0u);
            }
        });
    }
}

// ---- failing writes ------------------------------------------------------------------------

// A region write failing at each position: the regions before it are new,
// it and those after it old, the records already name set 1, and neither
// the memo block nor the VPD is touched.
TEST_F(PelkoUpdate, ARegionWriteFailingAtEachPosition) {
    struct Case {
        std::uint32_t code;
        std::uint32_t driver_status;
        std::uint32_t status;
        const char* message;
    };
    const char* failed = kFailedOnThisHba;
    const char* locked = kLockedDown;
    const Case cases[] = {
        {0x9E, pelkohost::kDriverFailed, 510, failed},        {0x07, pelkohost::kDriverFailed, 458, failed},
        {0xE1, pelkohost::kDriverFailed, kMpiFailed, failed}, {0xD3, pelkohost::kDriverFailed, kMpiFailed, failed},
        {0xD1, pelkohost::kDriverFailed, kMpiFailed, failed}, {0x01, pelkohost::kDriverFailed, 459, failed},
        {0x9E, pelkohost::kDriverLockedDown, 467, locked},    {0xD3, pelkohost::kDriverLockedDown, 467, locked},
        {0x01, pelkohost::kDriverLockedDown, 467, locked},
    };
    const flashfix::FamilyPreset preset = flashfix::pelko_full_preset();
    const futmp::TempFile file(flashfix::family_image(preset));
    const std::string serial = "PLKFAIL";
    const json host = one_adapter(serial, {0, 4}, {1, 7});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.code) + " answering " + std::to_string(c.driver_status));
        const auto at =
            static_cast<std::size_t>(std::find(kRegions.begin(), kRegions.end(), c.code) - kRegions.begin());
        fvtest::on_host(host, [&] {
            const std::vector<Bytes> before = contents_of(serial, kRegions);
            const Bytes vpd_before = region_bytes(serial, famhost::kF13Vpd[0]);
            bksim::inject_region_status(serial, static_cast<std::uint16_t>(c.code), pelkohost::kCbWriteFlash,
                                        c.driver_status, 1);
            const Outcome r = update(file.path());
            EXPECT_EQ(r.status, c.status) << r.text;
            EXPECT_EQ(r.writes, joined({kRecords, first(kRegions, at + 1)}));
            EXPECT_TRUE(holds(r.text, c.message)) << r.text;
            EXPECT_TRUE(holds(r.text, kWithErrors)) << r.text;
            EXPECT_EQ(GetVpdUpdateRetCode(), 39u);
            expect_kept_from(at, kRegions, before, contents_of(serial, kRegions));
            EXPECT_EQ(region_bytes(serial, famhost::kF13Vpd[0]), vpd_before);
        });
        fvtest::in_later_process(host, [&] {
            for (std::size_t i = 0; i < at; ++i) expect_region_new(serial, preset, kRegions[i]);
            const pelkohost::Record p = pelkohost::record_of(region_bytes(serial, famhost::kF13PrimaryStatus));
            const pelkohost::Record s = pelkohost::record_of(region_bytes(serial, famhost::kF13SecondaryStatus));
            EXPECT_EQ(p.mask, 1);
            EXPECT_EQ(p.generation, 7);
            EXPECT_EQ(s.mask, 0);
            EXPECT_EQ(s.generation, 6);
            expect_memo_stamped(serial, false);
            expect_vpd_stamped(serial, false);
        });
    }
}

// A region write that finds the adapter busy 29 times is retried every 10
// virtual seconds and then succeeds.
TEST_F(PelkoUpdate, ABusyAdapterIsWaitedFor) {
    const flashfix::FamilyPreset preset = flashfix::pelko_full_preset();
    const futmp::TempFile file(flashfix::family_image(preset));
    const std::string serial = "PLKBUSY";
    const json host = one_adapter(serial);
    fvtest::on_host(host, [&] {
        const Outcome plain = update(file.path());
        ASSERT_EQ(plain.status, 0u);
        bksim::inject_region_status(serial, 0xD3, pelkohost::kCbWriteFlash, pelkohost::kDriverBusy, 29);
        const Outcome busy = update(file.path());
        EXPECT_EQ(busy.status, 0u);
        EXPECT_EQ(busy.seconds - plain.seconds, 290);
        EXPECT_EQ(std::count(busy.writes.begin(), busy.writes.end(), 0xD3u), 30);
        EXPECT_EQ(busy.writes.back(), 0x14u);
        expect_region_new(serial, preset, 0xD3);
    });
}

// The FC library resets the regions that need it after a write unless the
// caller disables resets (it then only has the driver read the versions
// again); a reset-disabled answer makes every later write ask for none and
// the final text ask for a reboot.
TEST_F(PelkoUpdate, ResetsAndTheRebootText) {
    const flashfix::FamilyPreset preset = flashfix::pelko_full_preset();
    const futmp::TempFile file(flashfix::family_image(preset));
    const std::string serial = "PLKRESET";
    const json host = one_adapter(serial);
    fvtest::on_host(host, [&] {
        bksim::clear_reset_log();
        const Outcome with_resets = update(file.path(), 0);
        EXPECT_EQ(with_resets.status, 0u);
        EXPECT_TRUE(holds(with_resets.text, kSavedToAdapter)) << with_resets.text;
        const std::vector<bksim::ResetEntry> resets = adapter_resets();
        EXPECT_FALSE(resets.empty()) << resets_text(bksim::reset_log());
        for (const bksim::ResetEntry& e : resets) EXPECT_EQ(e.serial, serial);

        bksim::clear_reset_log();
        sdregion::ex2().clear();
        const Outcome without = update(file.path(), 1);
        EXPECT_EQ(without.status, 0u);
        EXPECT_TRUE(holds(without.text, kReboot)) << without.text;
        EXPECT_TRUE(adapter_resets().empty()) << resets_text(bksim::reset_log());
        const std::vector<SD_UINT16> words = sdregion::ex2().reset_words();
        ASSERT_GE(words.size(), kRegions.size());
        for (std::size_t i = 0; i < kRegions.size(); ++i) EXPECT_EQ(words[i], 1) << i;

        // The first region answers "written, not activated".
        bksim::clear_reset_log();
        sdregion::ex2().clear();
        sdregion::ex2().script({SD_ERR_NOT_ACTIVATED});
        const Outcome answered = update(file.path(), 0);
        EXPECT_EQ(answered.status, 0u);
        EXPECT_EQ(answered.writes, joined({kRegions, kStamps}));
        EXPECT_TRUE(holds(answered.text, kReboot)) << answered.text;
        EXPECT_TRUE(adapter_resets().empty()) << resets_text(bksim::reset_log());
        // The regions, the memo block (a write of its own, word 0) and the
        // VPD copies (the updater's word).
        EXPECT_EQ(sdregion::ex2().reset_words(), (std::vector<SD_UINT16>{0, 1, 1, 1, 1, 1, 0, 1, 1, 1, 1}));
        sdregion::ex2().clear();
    });
    fvtest::in_later_process(host, [&] {
        for (const std::uint32_t code : kRegions) expect_region_new(serial, preset, code);
    });
}

// ---- refusals before any write ---------------------------------------------------------------

TEST_F(PelkoUpdate, RefusalsBeforeAnyWrite) {
    const flashfix::FamilyPreset preset = flashfix::pelko_full_preset();
    const futmp::TempFile file(flashfix::family_image(preset));
    const std::string serial = "PLKREF";
    const std::string bare = "PLKBARE";
    // A second adapter whose layout holds no boot code.
    json host = one_adapter(serial);
    json other = pelkohost::host_of({{.serial = bare, .hosts = {2}}});
    json adapter = other["adapters"][0];
    adapter["functions"][0]["bus"] = 0x72;
    adapter["flash"]["regions"].push_back({{"code", 0x07}, {"remove", true}});
    host["adapters"].push_back(adapter);
    fvtest::on_host(host, [&] {
        const std::vector<Bytes> before = contents_of(serial, kRegions);
        expect_refused(update(file.path(), 0, 0), 34, "Unable to complete updating all flash regions (0 of 10)");
        expect_refused(update("/nonexistent/pelko.bin"), 1,
                       "Unable to open boot/multi-boot image file (/nonexistent/pelko.bin)!");
        expect_short_file_refused([](const char* path) { return update(path); });
        EXPECT_EQ(contents_of(serial, kRegions), before);

        // The second adapter has no boot code to read.
        expect_refused(update_host(PelkoFlashUpdate, written_regions, 2, file.path()), 36,
                       "Unable to read FC boot code region of HBA");

        // The boot code the new one takes its defaults from cannot be read.
        bksim::inject_region_status(serial, 0x07, pelkohost::kCbReadFlash, pelkohost::kDriverFailed, 30);
        const Outcome unreadable = update(file.path());
        bksim::clear_injections();
        expect_refused(unreadable, 36, "Unable to read FC boot code region of HBA");
        EXPECT_EQ(contents_of(serial, kRegions), before);
    });
}

// A write buffer that cannot be allocated stops the update before its
// first write: neither the records nor any region are written.
TEST_F(PelkoUpdate, AWriteBufferThatCannotBeAllocatedWritesNothing) {
    if (!FAILING_ALLOCATOR) GTEST_SKIP() << "the address sanitizer keeps its own allocator";
    const flashfix::FamilyPreset preset = flashfix::pelko_full_preset();
    const futmp::TempFile file(flashfix::family_image(preset));
    const std::string serial = "PLKMEM";
    // Set 2 runs, so the records would be rewritten first.
    fvtest::on_host(one_adapter(serial, {0, 7}, {1, 7}), [&] {
        const std::vector<Bytes> before = contents_of(serial, joined({kRecords, kRegions}));
        // The RISC firmware's region buffer, the last one the build makes.
        failalloc::fail_size = famhost::kF13Firmware.size;
        const Outcome r = update(file.path());
        failalloc::fail_size = 0;
        expect_refused(r, 115, kNoMemory);
        EXPECT_EQ(contents_of(serial, joined({kRecords, kRegions})), before);
    });
}

// ---- bad input ----------------------------------------------------------------------------------

constexpr std::uint8_t kPldmIdentifier[16] = {0xF0, 0x18, 0x87, 0x8C, 0xCB, 0x7D, 0x49, 0x43,
                                              0x98, 0x00, 0xA0, 0x2F, 0x05, 0x9A, 0xCA, 0x02};

Bytes pldm_wrapped(const Bytes& image, std::uint16_t header_size) {
    constexpr std::size_t kPresent = 0x80;
    Bytes file(kPresent + image.size(), 0);
    std::copy(std::begin(kPldmIdentifier), std::end(kPldmIdentifier), file.begin());
    file.at(16) = 1;
    file.at(17) = static_cast<std::uint8_t>(header_size);
    file.at(18) = static_cast<std::uint8_t>(header_size >> 8);
    std::copy(image.begin(), image.end(), file.begin() + kPresent);
    return file;
}

// The preset with a boot code of `length` bytes (the chain, then 0xFF).
Bytes image_with_boot_code_of(std::size_t length) {
    flashfix::FamilyPreset p = flashfix::pelko_full_preset();
    p.components[flashfix::region_index(p, 0x07)] = padded(flashfix::pelko_boot_code(pelkohost::kDevice), length);
    return flashfix::family_image(p);
}

// Images that must be refused before the first write, without a read
// outside the file (the address sanitizer watches).
TEST_F(PelkoUpdate, BadImagesWriteNothing) {
    const flashfix::FamilyPreset preset = flashfix::pelko_full_preset();
    const Bytes good = flashfix::family_image(preset);
    const std::size_t table = flashfix::ilt_table_length(good);
    const std::size_t mpi = flashfix::region_index(preset, 0xD3);
    flashfix::FamilyPreset counted = preset;
    counted.table.stored_entries = 0xFFFF;
    // The firmware is the image's last component: a read of its whole
    // header would leave the file's bytes.
    flashfix::FamilyPreset short_header = preset;
    const std::size_t risc = flashfix::region_index(preset, 0x01);
    ASSERT_EQ(risc, preset.components.size() - 1);
    short_header.components[risc] = pelkohost::slice(preset.components[risc], 0, 100);
    flashfix::FamilyPreset long_table = preset;
    long_table.table.stored_length = 0xFFFF;

    const char* incorrect = "Incorrect flash image file for HBA";
    const char* missing = kMissingComponent;
    std::vector<BadImage> cases = entries_past_the_image(preset, mpi, "an MPI firmware");
    cases.insert(
        cases.end(),
        {
            {"entry count 0xFFFF", flashfix::family_image(counted), 507, missing},
            {"a firmware of 100 bytes, its header cut", flashfix::family_image(short_header), 522, incorrect},
            // The table cannot be copied into the combined buffer.
            {"table length past the file", flashfix::family_image(long_table), 521,
             "Failed to modify flash image file"},
            {"boot code and table one byte over the region",
             image_with_boot_code_of(famhost::kF13BootCode.size - table + 1), 34, kRegionSize},
            {"a PLDM header size past the file", pldm_wrapped(good, 0xFFFF), 450, "File signature or layout"},
            {"a file shorter than the table header", pelkohost::slice(good, 0, 10), 450, "File signature or layout"},
            // No image at all: the header check finds no card type (451).
            {"an empty file", Bytes{}, 34, "Incorrect flash image for HBA"},
        });
    const std::string serial = "PLKBAD";
    const json host = one_adapter(serial, {0, 4}, {1, 7});
    fvtest::on_host(host, [&] {
        const std::vector<Bytes> before = contents_of(serial, kRegions);
        const Bytes primary_before = region_bytes(serial, famhost::kF13PrimaryStatus);
        for (const BadImage& c : cases) {
            SCOPED_TRACE(c.name);
            const futmp::TempFile file(c.image);
            expect_refused(update(file.path()), c.status, c.message);
        }
        EXPECT_EQ(contents_of(serial, kRegions), before);
        EXPECT_EQ(region_bytes(serial, famhost::kF13PrimaryStatus), primary_before);

        // A boot code that fills the region with the table exactly is written.
        const futmp::TempFile fits(image_with_boot_code_of(famhost::kF13BootCode.size - table));
        const Outcome r = update(fits.path());
        EXPECT_EQ(r.status, 0u) << r.text;
        EXPECT_EQ(r.writes, joined({kRecords, kRegions, kStamps}));
        const Bytes boot = region_bytes(serial, famhost::kF13BootCode);
        EXPECT_EQ(text_of(pelkohost::slice(boot, famhost::kF13BootCode.size - table, 4)), "ZILT");
    });
}

// ---- the region lists ------------------------------------------------------------------------------

TEST(PelkoRegionLists, SequencesAndCopies) {
    constexpr std::uint32_t kUntouched = 0xA5A5A5A5;
    struct ListCase {
        const char* name;
        std::function<void(std::uint32_t*)> fill;
        std::vector<std::uint32_t> expected;  // the first entries of a 16-entry list
    };
    const std::uint32_t u = kUntouched;
    const ListCase lists[] = {
        {"update sequence, count 14",
         [](std::uint32_t* s) { InitPelkoFlashUpdateSequence(s, 14, 0x01); },
         {0x9E, 0x07, 0xE1, 0xD3, 0xD1, 0x67, 0xD2, 0x01, 0x14, 0x16, 0xD4, 0xD6, 0, 0, u, u}},
        {"update sequence, count 0: the codes all the same",
         [](std::uint32_t* s) { InitPelkoFlashUpdateSequence(s, 0, 0x01); },
         {0x9E, 0x07, 0xE1, 0xD3, 0xD1, 0x67, 0xD2, 0x01, 0x14, 0x16, 0xD4, 0xD6, u, u, u, u}},
        {"update sequence, count 16",
         [](std::uint32_t* s) { InitPelkoFlashUpdateSequence(s, 16, 0x02); },
         {0x9E, 0x07, 0xE1, 0xD3, 0xD1, 0x67, 0xD2, 0x01, 0x14, 0x16, 0xD4, 0xD6, 0, 0, 0, 0}},
        {"records, primary first",
         [](std::uint32_t* s) { InitImageStatusFlashUpdateSequence(s, 2, 0, 1); },
         {0x95, 0x96, u, u}},
        {"records, secondary first",
         [](std::uint32_t* s) { InitImageStatusFlashUpdateSequence(s, 2, 0, 0); },
         {0x96, 0x95, u, u}},
        {"records, any other value: secondary first",
         [](std::uint32_t* s) { InitImageStatusFlashUpdateSequence(s, 4, 0, 2); },
         {0x96, 0x95, 0, 0, u}},
        {"VPD of set 1", [](std::uint32_t* s) { InitPelkoVpdUpdateSequence(s, 4, 0, 1); }, {0x14, 0x16, 0xD4, 0xD6, u}},
        {"VPD of set 2", [](std::uint32_t* s) { InitPelkoVpdUpdateSequence(s, 4, 0, 2); }, {0x14, 0x16, 0xD4, 0xD6, u}},
        {"VPD of no set, count 6: nothing cleared",
         [](std::uint32_t* s) { InitPelkoVpdUpdateSequence(s, 6, 0, 0); },
         {0x50, 0x52, 0xD8, 0xDA, u, u}},
        {"VPD of set 3", [](std::uint32_t* s) { InitPelkoVpdUpdateSequence(s, 4, 0, 3); }, {0x50, 0x52, 0xD8, 0xDA, u}},
    };
    for (const ListCase& c : lists) {
        SCOPED_TRACE(c.name);
        std::array<std::uint32_t, 16> list;
        list.fill(kUntouched);
        c.fill(list.data());
        EXPECT_EQ(
            std::vector<std::uint32_t>(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(c.expected.size())),
            c.expected);
    }

    struct CopyCase {
        std::uint32_t region;
        std::uint32_t set2;  // also any set but 1
    };
    const CopyCase copies[] = {{0x01, 0x02}, {0x07, 0x09}, {0x66, 0x67}, {0x9E, 0x9F}, {0xD1, 0xF1},
                               {0xD3, 0xF0}, {0x14, 0x14}, {0x16, 0x16}, {0x95, 0x95}, {0x96, 0x96},
                               {0xD4, 0xD4}, {0xD6, 0xD6}, {0xE1, 0xE1}, {0xD2, 0xD2}, {0x02, 0x02}};
    for (const CopyCase& c : copies) {
        SCOPED_TRACE(c.region);
        EXPECT_EQ(GetPelkoFlashImageILTRegion(c.region, 1), c.region);
        for (const std::uint8_t set : {std::uint8_t{0}, std::uint8_t{2}, std::uint8_t{3}})
            EXPECT_EQ(GetPelkoFlashImageILTRegion(c.region, set), c.set2) << int{set};
    }
}

// ---- the record rules -------------------------------------------------------------------------------

// The states the flash table cannot plant: unknown masks on both sides and
// the named decisions' debug lines.
TEST(PelkoRecordRules, OfflineDecision) {
    namespace pk = morix::flash::pelko;
    struct Case {
        std::uint8_t p, s;
        std::uint16_t gp, gs;
        bool rewrite;
        std::uint16_t primary, secondary;
        const char* debug;  // nullptr: none
    };
    const Case cases[] = {
        {1, 0, 3, 9, false, 0, 0, "PelkoFlashUpdate: Primary region is active"},
        {0, 1, 3, 9, true, 9, 8, "PelkoFlashUpdate: Secondary region is active"},
        {1, 1, 3, 3, true, 4, 3, "PelkoFlashUpdate: Adapter is in unknown state!"},
        {0, 0, 0xFFFF, 0xFFFF, true, 0, 0xFFFF, "PelkoFlashUpdate: Adapter is in unknown state!"},
        {0, 0, 0xFFFF, 2, true, 1, 0, "PelkoFlashUpdate: Adapter is in unknown state!"},
        {2, 1, 0, 9, false, 0, 0, nullptr},
        {1, 2, 9, 0, false, 0, 0, nullptr},
        {2, 2, 0, 0, false, 0, 0, nullptr},
        {0, 2, 0, 4, false, 0, 0, nullptr},
        {2, 0, 0, 0, false, 0, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.p) + "/" + std::to_string(c.s) + " " + std::to_string(c.gp) + "/" +
                     std::to_string(c.gs));
        const pk::OfflineRecords r = pk::offline_records(c.p, c.s, c.gp, c.gs);
        EXPECT_EQ(r.rewrite, c.rewrite);
        if (c.rewrite) {
            EXPECT_EQ(r.primary, c.primary);
            EXPECT_EQ(r.secondary, c.secondary);
        }
        if (c.debug == nullptr) {
            EXPECT_EQ(r.debug, nullptr);
        } else {
            EXPECT_STREQ(r.debug, c.debug);
        }
    }
}

// The records the update writes keep every bit but the mask's lowest and
// stand at the start of an erased region; a secondary record that is not
// valid is repaired in its copy, a primary one is only judged.
TEST(PelkoRecordRules, RecordsStampedRepairedAndBuffered) {
    namespace pk = morix::flash::pelko;
    Bytes region = pelkohost::record_region(0xFE, 0x1234, 0x1000);
    pk::stamp_record(region, true, std::uint16_t{0x0BCD});
    pelkohost::Record r = pelkohost::record_of(region);
    EXPECT_EQ(r.mask, 0xFF);
    EXPECT_EQ(r.generation, 0x0BCD);
    EXPECT_TRUE(r.sum_right);
    pk::stamp_record(region, false, std::nullopt);
    r = pelkohost::record_of(region);
    EXPECT_EQ(r.mask, 0xFE);
    EXPECT_EQ(r.generation, 0x0BCD);
    EXPECT_TRUE(r.sum_right);
    Bytes tiny(15, 0x11);
    pk::stamp_record(tiny, true, std::uint16_t{1});
    EXPECT_EQ(tiny, Bytes(15, 0x11));

    const Bytes buffer = pk::status_write_buffer(region);
    ASSERT_EQ(buffer.size(), region.size());
    EXPECT_EQ(pelkohost::slice(buffer, 0, 16), pelkohost::slice(region, 0, 16));
    EXPECT_EQ(pelkohost::slice(buffer, 16, buffer.size() - 16), Bytes(buffer.size() - 16, 0xFF));

    Bytes broken = pelkohost::record_region(1, 9, 0x1000);
    broken[8] ^= 0x01;  // checksum
    pk::StatusCopy primary{broken, true};
    pk::judge_status_copy(primary, false);
    EXPECT_EQ(primary.mask, pk::kMaskUnknown);
    EXPECT_EQ(primary.generation, 0);
    EXPECT_EQ(primary.region, broken);
    pk::StatusCopy secondary{broken, true};
    pk::judge_status_copy(secondary, true);
    EXPECT_EQ(secondary.mask, pk::kMaskUnknown);
    EXPECT_EQ(secondary.generation, 9);
    const pelkohost::Record repaired = pelkohost::record_of(secondary.region);
    EXPECT_TRUE(repaired.sum_right);
    EXPECT_EQ(repaired.signature, pelkohost::kRecordSignature);
    pk::StatusCopy valid{pelkohost::record_region(1, 0x0102, 0x1000), true};
    pk::judge_status_copy(valid, true);
    EXPECT_EQ(valid.mask, 1);
    EXPECT_EQ(valid.generation, 0x0102);
    // A copy whose read failed counts as unknown, whatever its bytes say.
    pk::StatusCopy unread{pelkohost::record_region(1, 0x0102, 0x1000), false};
    pk::judge_status_copy(unread, true);
    EXPECT_EQ(unread.mask, pk::kMaskUnknown);
    EXPECT_EQ(unread.generation, 0);
}

}  // namespace
