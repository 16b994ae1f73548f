// The boot-code repair and the flash layout version over the simulated
// host: which copy of the boot code the repair reads and writes back on each
// chip type and image-status record, what the rewritten code carries (read
// back by a new process), regions of other sizes than 256 KiB, the failures
// that leave the flash untouched, the walk over every adapter, and the
// version word of a planted layout table.
#include "morix/bootcoderepair.h"
#include "morix/sdmdevice.h"

#include "flash_family_hosts.h"
#include "flash_versions_host.h"
#include "pelko_update_host.h"
#include "sd_region_doubles.h"

#include "flashfix/bios.h"
#include "flashfix/bytes.h"
#include "flashfix/chains.h"
#include "flashfix/families.h"
#include "flashfix/flt.h"

#include "bk_test_host.h"
#include "bksdm/sd_api.h"
#include "bksdm/sd_flash.h"
#include "bksim/control.h"
#include "brenik/testing/clock.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// ---- a double of the region read ----------------------------------------------------------------

namespace sdread {

// Reads of one region: the first `passing` go to the library, the next one
// answers `status` without reaching it. Set in the process that reads.
struct Script {
    // Matters just while status holds something other than SD_ERR_NONE, so the initial 0 matches
    // no read.
    std::atomic<std::uint32_t> region{0};
    std::atomic<int> passing{0};
    // Doubles as the arming switch: SD_ERR_NONE lets every read through. Set it after region and
    // passing, so that a read never meets a half-written script.
    std::atomic<SDStatusCode> status{SD_ERR_NONE};
};
// The function-local static gives each process one script of its own, built on first use.
Script& script() {
    static Script s;
    return s;
}

}  // namespace sdread

// Defines the library's function under its own unmangled C name, so that calls the dynamic linker
// binds by name arrive here first. Reads the script does not claim are handed on with their
// arguments unchanged.
extern "C" SDStatusCode SDGetOptionRomEx(int Device, SD_UINT16 HbaDevPortNum, SD_UINT8* pBuffer, SD_UINT32 BufferSize,
                                         SD_UINT32 Region) {
    using Entry = SDStatusCode (*)(int, SD_UINT16, SD_UINT8*, SD_UINT32, SD_UINT32);
    // RTLD_NEXT searches the objects after this one, which finds the library's function rather
    // than this double again. The static keeps the lookup to the first call.
    static const auto next = reinterpret_cast<Entry>(dlsym(RTLD_NEXT, "SDGetOptionRomEx"));
    sdread::Script& s = sdread::script();
    // Reads of other regions pass without using up the count, so passing counts reads of the
    // scripted region alone.
    if (s.status != SD_ERR_NONE && Region == s.region) {
        if (s.passing == 0) {
            const SDStatusCode answer = s.status;
            // Disarmed before answering, so the failure is given once and later reads of the
            // region reach the library again.
            s.status = SD_ERR_NONE;
            return answer;
        }
        // With passing at 1, the first read of the region lowers it to 0 and goes on to the
        // library; the second is the one answered with the status.
        --s.passing;
    }
    return next(Device, HbaDevPortNum, pBuffer, BufferSize, Region);
}

namespace {

using brenik::testing::seconds_with_clock;
using famhost::Place;
using famhost::StatusRecord;
using flashfix::Bytes;
using fvtest::json;

using pelkohost::journal_word;
using pelkohost::kCbReadFlash;
using pelkohost::kCbWriteFlash;
using pelkohost::kDriverFailed;
using pelkohost::kDriverLockedDown;

// Device IDs given to the described adapters. The same values are looked for in the repaired code,
// where they must have replaced kForeignDevice.
constexpr std::uint16_t kChip21 = 0x8031;
constexpr std::uint16_t kChip24 = 0x2031;
constexpr std::uint16_t kChip25 = 0x2261;
constexpr std::uint16_t kChip27 = 0x2281;

// Where the boot code copies sit: 0x07 as the simulator's layouts place it,
// the others in flash the default layouts leave free.
constexpr Place kBootCode{0x07, 0x040000, 0x40000};
// Starts right where kBootCode ends (0x040000 + 0x40000 = 0x080000), so a write running past the
// first copy would damage this one.
constexpr Place kBootCode2{0x09, 0x080000, 0x40000};
// Takes the same flash range as kBootCode2. The two may not be described in one adapter; here just
// the chip type 21 case uses this one.
constexpr Place kCnaBootCode{0xA2, 0x080000, 0x40000};
constexpr Place kChip24Status{0x95, 0x0E0000, 0x1000};
constexpr Place kPlantedTable{0x1C, 0x3E0000, 0x1000};

// Printed when the repair gets as far as trying its write. The failure cases use its absence to
// show that the repair stopped earlier.
constexpr const char* kUpdating = "Updating Adapter FC Boot Code... ";

// ---- flash calls ---------------------------------------------------------------------------------

// One transfer of a flash callback: the port it went through, where it
// starts and its whole length.
struct Transfer {
    std::uint64_t host = 0;
    std::uint64_t start = 0;
    std::uint64_t length = 0;
    // Lets a test compare a whole list of transfers, ports and order included, with a single
    // EXPECT_EQ.
    bool operator==(const Transfer&) const = default;
};

// Reduces the journal to one entry per transfer. A transfer may be recorded in several chunks;
// just the chunk at offset 0 is taken, and it already carries the whole length, so a 256 KiB write
// counts once however it was split.
std::vector<Transfer> transfers(const std::vector<bksim::JournalEntry>& journal, std::uint64_t callback) {
    std::vector<Transfer> out;
    for (const bksim::JournalEntry& e : journal) {
        // The record: host number, whole length, start address, chunk offset.
        if (e.callback_id != callback || journal_word(e, 24) != 0) continue;
        // The record holds the length at byte 8 and the start at byte 16, the reverse of
        // Transfer's field order, hence 16 before 8.
        out.push_back({journal_word(e, 0), journal_word(e, 16), journal_word(e, 8)});
    }
    return out;
}

// Tells whether a transfer overlaps the place, both taken as half-open ranges: a read that ends at
// 0x080000 does not touch a region starting there. The sums are made in 64 bits, so they cannot
// wrap.
bool touches(const std::vector<Transfer>& list, const Place& p) {
    for (const Transfer& t : list)
        if (t.start < std::uint64_t{p.start} + p.size && t.start + t.length > p.start) return true;
    return false;
}

// What one call did: its result, its console text, the flash reads and
// writes it made.
template <class Result>
struct Outcome {
    Result status{};
    std::string printed;
    std::vector<Transfer> reads;
    std::vector<Transfer> writes;
};

// Runs the call between the start and the stop of the journal, on the virtual clock and with its
// console output captured. What a test reads from the flash before or after is therefore not
// counted among the call's transfers.
template <class Call>
auto run(Call&& call) {
    // decltype only names the result type; the call itself is made once, further down.
    Outcome<decltype(call())> r;
    bksim::start_journal();
    r.printed = fvtest::printed([&] { seconds_with_clock([&] { r.status = call(); }); });
    const std::vector<bksim::JournalEntry> journal = bksim::stop_journal();
    r.reads = transfers(journal, kCbReadFlash);
    r.writes = transfers(journal, kCbWriteFlash);
    return r;
}

auto repair(std::uint32_t host) {
    // The port is looked up by host number inside the run, when the simulated host is already in
    // place.
    return run([host] { return FixAdapterOptionRomBootCode(fvtest::port_of(host)); });
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Reads by absolute address and not through the adapter's layout, so the Place must agree with
// where the description put the region.
Bytes region_of(const std::string& serial, const Place& p) { return bksim::flash_read(serial, p.start, p.size); }

// ---- hosts ---------------------------------------------------------------------------------------

json region_with(const Place& p, const json& contents) {
    // Gives start and size as well, for regions the default layout does not place. Entries for a
    // region it does have can name the code and contents alone.
    return {{"code", p.code}, {"start", p.start}, {"size", p.size}, {"contents", contents}};
}
json hex(const Bytes& b) { return {{"hex", famhost::hex_of(b)}}; }

// An image-status record as the description spells it. Without a signature the key is left out
// entirely, which leaves the choice to the simulator; a value is passed just to make a record the
// chip type must not accept.
json record(int mask, int generation, std::optional<std::uint32_t> signature = std::nullopt) {
    json r = {{"mask", mask}, {"gen_num", generation}};
    if (signature) r["signature"] = *signature;
    return {{"image_status", std::move(r)}};
}

json one_adapter(const std::string& serial, std::uint16_t device, std::uint32_t host, json regions,
                 json extra = json::object()) {
    // Replaces a "flash" entry in extra, so regions have to come through the regions parameter.
    extra["flash"] = {{"regions", std::move(regions)}};
    return fvtest::adapter(serial, device, {host}, std::move(extra));
}

json host_of(json adapter) { return bktest::host(json::array({std::move(adapter)})); }

// ---- boot code -----------------------------------------------------------------------------------

constexpr std::uint16_t kForeignDevice = 0x2532;
// Differs from the 0x0321 the identity test gives its adapter, so the field shows whether the
// code's value or the adapter's ended up in it.
constexpr std::uint16_t kForeignSubsystem = 0x1234;
constexpr std::uint8_t kDefaultsFill = 0xC3;
// The block runs from 0x202 to 0x402, well inside the 2048 bytes of a four-unit x86 image.
constexpr std::size_t kDefaultsAt = 0x202;
constexpr std::size_t kDefaultsSize = 512;

// Boot code written for another adapter: the x86 image (four units, with
// the chip-defaults block) names another device and subsystem, the FCode
// and EFI images another device.
Bytes foreign_boot_code() {
    Bytes code = flashfix::pelko_boot_code(kForeignDevice, kDefaultsFill);
    flashfix::put16(code, flashfix::kBiosSvidAt, kForeignSubsystem);
    // Has to follow the subsystem change: that field lies under the checksum of the image, which
    // would otherwise no longer add up.
    flashfix::set_bios_checksum(code, 0, flashfix::Sum::Right);
    return code;
}

// The same chain without a chip-defaults block.
Bytes foreign_code_without_defaults() {
    using flashfix::ImageKind;
    return flashfix::boot_chain({ImageKind::StandardBios, ImageKind::FCode, ImageKind::Efi}, kForeignDevice, 0x0100);
}

// The images of a chain: start, length, PCI data structure.
struct ChainImage {
    std::size_t at;
    std::size_t length;
    std::size_t pcir;
};
// Follows the chain as the PCI expansion ROM format lays it out: signature 55 AA, at byte 24 the
// offset of the PCI data structure, and in that the length in units of 512 bytes. An x86 image of
// four units gives 4 * 512 = 2048, so the next image is looked for at 0x800. Erased flash has no
// signature and gives an empty list.
std::vector<ChainImage> images_of(const Bytes& code) {
    std::vector<ChainImage> out;
    std::size_t at = 0;
    // The bound keeps the two-byte pointer at bytes 24 and 25 inside the code.
    while (at + 0x1A < code.size() && code[at] == 0x55 && code[at + 1] == 0xAA) {
        const std::size_t pcir = at + flashfix::get16(code, at + 24);
        const std::size_t length = std::size_t{flashfix::get16(code, pcir + 16)} * 512;
        out.push_back({at, length, pcir});
        // Bit 7 of the indicator marks the last image, which is already in the list at this point.
        // A length of 0 also ends the walk, since it would never move on.
        if ((code[pcir + 21] & 0x80) != 0 || length == 0) break;
        at += length;
    }
    return out;
}

// Exactly n bytes, zero bytes included, so binary blocks can be compared as strings too. The range
// must lie inside b.
std::string text_at(const Bytes& b, std::size_t at, std::size_t n) {
    return std::string(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + n));
}

// ---- the running copy on each chip type ------------------------------------------------------------

struct RunningCase {
    const char* name;
    json host;
    std::string serial;
    std::uint16_t device;
    // The copy the repair has to read and write back.
    Place repaired;
    // The other copy, which must hold the same bytes afterwards.
    Place untouched;
    // Whether the repair must consult the image-status record to choose its copy.
    bool status_region_read;
};

// Two copies of foreign code whose chip defaults differ, so that the
// written code shows which copy it was made of.
constexpr std::uint8_t kOtherDefaultsFill = 0x3C;
Bytes other_copy() { return flashfix::pelko_boot_code(kForeignDevice, kOtherDefaultsFill); }

// A description's region change that plants `code` in a region it has.
void plant(json& adapter, std::uint32_t region, const Bytes& code) {
    // A reference, so the changes land in the caller's description.
    json& regions = adapter["flash"]["regions"];
    for (json& r : regions)
        if (r["code"] == region) {
            // An entry already there keeps its start and size and gets new contents alone.
            r["contents"] = hex(code);
            return;
        }
    // Without an entry, one with code and contents is added, which relies on the layout knowing
    // where the region sits.
    regions.push_back({{"code", region}, {"contents", hex(code)}});
}

// Each host carries the foreign code in region 0x07 and the other copy in a second region. The
// fill byte, 0xC3 or 0x3C, then tells which of them the written code was made from.
std::vector<RunningCase> running_cases() {
    // StatusRecord starts with mask and generation. In the second case the primary {0, 1} has its
    // mask clear and the secondary {1, 2} has it set, so region 0x09 is the copy expected to be
    // repaired.
    const auto chip25 = [](const std::string& serial, StatusRecord primary, StatusRecord secondary) {
        famhost::Family13Spec s;
        s.serial = serial;
        s.hosts = {1};
        s.primary = primary;
        s.secondary = secondary;
        json adapter = famhost::family13_adapter(s);
        plant(adapter, kBootCode.code, foreign_boot_code());
        plant(adapter, kBootCode2.code, other_copy());
        return host_of(std::move(adapter));
    };
    // Built on the plain adapter description, with the primary record in region 0x95 and the
    // secondary in 0x96.
    const auto chip27 = [](const std::string& serial, json primary, json secondary) {
        return host_of(one_adapter(serial, kChip27, 1,
                                   json::array({{{"code", kBootCode.code}, {"contents", hex(foreign_boot_code())}},
                                                region_with(kBootCode2, hex(other_copy())),
                                                {{"code", 0x95}, {"contents", std::move(primary)}},
                                                {{"code", 0x96}, {"contents", std::move(secondary)}}})));
    };
    // For chip types whose choice of copy does not depend on image-status records. The caller
    // passes the second copy as a complete region.
    const auto older = [](const std::string& serial, std::uint16_t device, json second) {
        return host_of(one_adapter(
            serial, device, 1,
            json::array({{{"code", kBootCode.code}, {"contents", hex(foreign_boot_code())}}, std::move(second)})));
    };
    return {
        {"chip type 25, set 1 running", chip25("R25A", {1, 1}, {0, 0}), "R25A", kChip25, kBootCode, kBootCode2, true},
        {"chip type 25, primary mask clear", chip25("R25B", {0, 1}, {1, 2}), "R25B", kChip25, kBootCode2, kBootCode,
         true},
        // A record that is not valid leaves set 1, whatever its mask says.
        {"chip type 25, primary mask clear with a bad checksum",
         chip25("R25C", {0, 1, famhost::RecordForm::BadChecksum}, {1, 2}), "R25C", kChip25, kBootCode, kBootCode2,
         true},
        // Chip type 27 signs its records with its own signature: the copy it
        // runs is the one repaired.
        {"chip type 27, set 2 running", chip27("R27A", record(0, 1), record(1, 2)), "R27A", kChip27, kBootCode2,
         kBootCode, true},
        {"chip type 27, set 1 running", chip27("R27B", record(1, 3), record(0, 2)), "R27B", kChip27, kBootCode,
         kBootCode2, true},
        {"chip type 27, primary record with the other family's signature",
         chip27("R27C", record(0, 1, 0xFACEFADE), record(1, 2)), "R27C", kChip27, kBootCode, kBootCode2, true},
        // Below chip type 25 a record naming set 2 and a second copy change nothing.
        {"chip type 24",
         [&] {
             // The added record has its mask clear, which on chip type 25 would lead to the second
             // copy. The case still expects region 0x07, and no read of the record.
             json host = older("R24", kChip24, region_with(kBootCode2, hex(other_copy())));
             host["adapters"][0]["flash"]["regions"].push_back(region_with(kChip24Status, record(0, 1)));
             return host;
         }(),
         "R24", kChip24, kBootCode, kBootCode2, false},
        {"chip type 21", older("R21", kChip21, region_with(kCnaBootCode, hex(other_copy()))), "R21", kChip21,
         kCnaBootCode, kBootCode, false},
    };
}

// Byte 17 of the defaults block, at 0x213 in the region, is one that holds the fill value. It
// assumes the x86 image starts the region.
std::uint8_t defaults_fill(const Bytes& region) { return region[kDefaultsAt + 17]; }

TEST(BootCodeRepair, TheRunningCopyIsReadAndWrittenBackInPlace) {
    for (const RunningCase& c : running_cases()) {
        SCOPED_TRACE(c.name);
        fvtest::on_host(c.host, [&] {
            // Both copies are sampled before the repair, because the repaired region is
            // overwritten by it.
            const Bytes other = region_of(c.serial, c.untouched);
            const std::uint8_t fill = defaults_fill(region_of(c.serial, c.repaired));
            const auto r = repair(1);
            EXPECT_EQ(r.status, 0) << r.printed;
            EXPECT_TRUE(contains(r.printed, kUpdating)) << r.printed;
            // An assertion and not an expectation, since the next lines index the first write.
            ASSERT_EQ(r.writes.size(), 1u);
            EXPECT_EQ(r.writes[0].start, c.repaired.start);
            EXPECT_EQ(r.writes[0].length, c.repaired.size);
            EXPECT_TRUE(touches(r.reads, c.repaired));
            if (c.status_region_read) {
                EXPECT_TRUE(touches(r.reads, famhost::kF13PrimaryStatus));
            } else {
                EXPECT_FALSE(touches(r.reads, kChip24Status)) << "no image-status read below chip type 25";
            }
            const Bytes repaired = region_of(c.serial, c.repaired);
            // The source code named 0x2532, so the adapter's own ID here shows that the code was
            // fitted and not merely copied back.
            EXPECT_EQ(flashfix::get16(repaired, flashfix::kBiosDeviceIdAt), c.device);
            EXPECT_EQ(defaults_fill(repaired), fill) << "made of the copy it replaces";
            EXPECT_EQ(region_of(c.serial, c.untouched), other);
        });
    }
}

// ---- what the rewritten code carries ---------------------------------------------------------------

TEST(BootCodeRepair, TheRewrittenCodeCarriesTheAdaptersIdentityAndTheRunningDefaults) {
    struct Case {
        const char* name;
        Bytes code;
        bool defaults;
    };
    const Case cases[] = {
        {"with a chip-defaults block", foreign_boot_code(), true},
        // Nothing to carry over: the code is still fitted and written.
        {"without a chip-defaults block", foreign_code_without_defaults(), false},
    };
    // 25 characters; the field is expected to hold the first 18, "BK-REPAIRED-ADAPTE", with
    // nothing spilled into the bytes behind it that the other checks cover.
    const std::string model = "BK-REPAIRED-ADAPTER-MODEL";  // longer than the field's 18 characters
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string serial = "FIT" + std::to_string(n++);
        // The region entry gives no start or size, so the code lands where the layout has region
        // 0x07, which kBootCode must match.
        const json host =
            host_of(one_adapter(serial, kChip24, 1, json::array({{{"code", 0x07}, {"contents", hex(c.code)}}}),
                                {{"model", model}, {"sub_system_id", 0x0321}}));
        // The region as the description leaves it: the code, then erased flash.
        const Bytes before = pelkohost::padded(c.code, kBootCode.size);
        fvtest::on_host(host, [&] {
            // Checks that the described flash really is what was computed outside the host. The
            // later process compares with the same bytes, so a difference here would make its
            // checks meaningless.
            ASSERT_EQ(region_of(serial, kBootCode), before);
            const auto r = repair(1);
            EXPECT_EQ(r.status, 0) << r.printed;
            EXPECT_TRUE(contains(r.printed, "Success")) << r.printed;
            EXPECT_EQ(r.writes.size(), 1u) << r.printed;
        });
        // Reading in another process shows what reached the flash, independent of anything the
        // repairing process still held in memory.
        fvtest::in_later_process(host, [&] {
            const Bytes after = region_of(serial, kBootCode);
            const std::vector<ChainImage> images = images_of(after);
            // The checks below index all three images, so a broken chain has to stop the test
            // here.
            ASSERT_EQ(images.size(), 3u);
            const ChainImage& x86 = images[0];
            EXPECT_EQ(flashfix::get16(after, x86.at + flashfix::kBiosDeviceIdAt), kChip24);
            // The device ID 0x2031 written out as four hexadecimal digits.
            EXPECT_EQ(text_at(after, x86.at + flashfix::kBiosChipDigitsAt, 4), "2031");
            EXPECT_EQ(text_at(after, x86.at + flashfix::kBiosModelAt, 18), model.substr(0, 18));
            // The BIOS image names its device in its own field, the others in
            // their PCI data structures.
            EXPECT_EQ(flashfix::get16(after, images[1].pcir + 6), kChip24);
            EXPECT_EQ(flashfix::get16(after, images[2].pcir + 6), kChip24);
            // The defaults preservation carries the running code's subsystem
            // field over, as it does for every boot code it keeps defaults of.
            EXPECT_EQ(flashfix::get16(after, x86.at + flashfix::kBiosSvidAt),
                      flashfix::get16(before, x86.at + flashfix::kBiosSvidAt));
            if (c.defaults) {
                EXPECT_EQ(text_at(after, x86.at + kDefaultsAt, kDefaultsSize),
                          text_at(before, x86.at + kDefaultsAt, kDefaultsSize));
                EXPECT_EQ(after[x86.at + kDefaultsAt + 17], kDefaultsFill);
            }
            // The checksum sits in the last byte of the image and covers the device, model and
            // defaults fields, so it is right only if it was made after they were all in place.
            EXPECT_EQ(after[x86.at + x86.length - 1], flashfix::bios_checksum(after, x86.at, x86.length));
            // Past the chain the region is written back as it was read.
            const std::size_t end = images.back().at + images.back().length;
            EXPECT_EQ(Bytes(after.begin() + static_cast<std::ptrdiff_t>(end), after.end()),
                      Bytes(before.begin() + static_cast<std::ptrdiff_t>(end), before.end()));
        });
    }
}

// ---- regions of other sizes -----------------------------------------------------------------------

TEST(BootCodeRepair, ARegionIsReadAndWrittenAtItsLayoutSize) {
    // 128 KiB and 512 KiB, half and twice the usual size, so a fixed 256 KiB would be wrong in
    // both directions.
    for (const std::uint32_t size : {0x20000u, 0x80000u}) {
        SCOPED_TRACE(size);
        const std::string serial = "SIZE" + std::to_string(size);
        const Place place{0x07, kBootCode.start, size};
        const json host = host_of(
            one_adapter(serial, kChip24, 1,
                        json::array({{{"code", 0x07}, {"size", size}, {"contents", hex(foreign_boot_code())}}})));
        fvtest::on_host(host, [&] {
            // A mark in the region's last bytes, and one just behind it.
            const Bytes mark{0x4D, 0x41, 0x52, 0x4B};
            // For the 0x20000 region the mark covers 0x05FFFC to 0x05FFFF. If the buffer were
            // filled for just part of the region, the write back would put something else there.
            bksim::flash_write(serial, place.start + size - mark.size(), mark);
            // The 4 KiB following the region, kept to show that the write stops at its end.
            const Bytes behind_before = bksim::flash_read(serial, place.start + size, 0x1000);
            const auto r = repair(1);
            EXPECT_EQ(r.status, 0) << r.printed;
            ASSERT_EQ(r.writes.size(), 1u);
            EXPECT_EQ(r.writes[0].start, place.start);
            EXPECT_EQ(r.writes[0].length, size);
            const Bytes after = region_of(serial, place);
            EXPECT_EQ(Bytes(after.end() - 4, after.end()), mark) << "the region's end was read and written back";
            EXPECT_EQ(bksim::flash_read(serial, place.start + size, 0x1000), behind_before);
            EXPECT_EQ(flashfix::get16(after, flashfix::kBiosDeviceIdAt), kChip24);
        });
    }
}

// ---- failures ---------------------------------------------------------------------------------------

json planted_code() { return json::array({{{"code", 0x07}, {"contents", hex(foreign_boot_code())}}}); }

// Each case stops the repair at a different step. Beside the status, the test checks how far it
// came, by the updating line, and that the flash is byte for byte as before.
TEST(BootCodeRepair, EveryFailureBeforeTheWriteLeavesTheFlashUntouched) {
    struct Case {
        const char* name;
        json regions;
        // Run inside the simulated host, just before the repair; empty when the planted regions
        // alone cause the failure.
        std::function<void(const std::string&)> arrange;
        std::int32_t status;
        const char* printed;  // null: nothing asked
        // Whether the repair reaches its write. Where it does, the write itself is refused, so the
        // flash must still be unchanged.
        bool write_tried;
    };
    const Bytes defaults_at_the_end = [] {
        Bytes code = foreign_code_without_defaults();
        // Filled out to the whole region first, so that the next line counts from the region's end
        // and not from the end of the code.
        code.resize(kBootCode.size, 0xFF);
        // Only 100 bytes remain from here to the region's end, too few for a block of 512. The
        // repair is expected to give up instead of reading beyond its buffer.
        flashfix::put_text(code, code.size() - 100, "MEYDQ ");
        return code;
    }();
    const std::vector<Case> cases = {
        {"region missing from the layout", json::array({{{"code", 0x07}, {"remove", true}}}), {}, 37, nullptr, false},
        {"region read fails", json::array(),
         [](const std::string&) {
             sdread::script().region = 0x07;
             sdread::script().passing = 1;  // the size query's read
             // Written last, as this is what arms the script.
             sdread::script().status = 0x20000084;
         },
         37, nullptr, false},
        {"no expansion-ROM chain", json::array({{{"code", 0x07}, {"contents", "erased"}}}), {}, 22, nullptr, false},
        {"chip-defaults block past the region's end",
         json::array({{{"code", 0x07}, {"contents", hex(defaults_at_the_end)}}}),
         {},
         34,
         "Failed",
         false},
        {"write refused", json::array(),
         [](const std::string& serial) { bksim::inject_region_status(serial, 0x07, kCbWriteFlash, kDriverFailed, 1); },
         34, "Failed", true},
        {"firmware lockdown", json::array(),
         [](const std::string& serial) {
             bksim::inject_region_status(serial, 0x07, kCbWriteFlash, kDriverLockedDown, 1);
         },
         34, "Failed", true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string serial = "FAIL" + std::to_string(n++);
        // An empty list in the table stands for the ordinary foreign boot code, so those cases
        // fail through what they arrange and not through the contents.
        const json regions = c.regions.empty() ? planted_code() : c.regions;
        fvtest::on_host(host_of(one_adapter(serial, kChip24, 1, regions)), [&] {
            // Takes the first 4 MiB and not just the boot code region, so a stray write elsewhere
            // in that range is noticed as well.
            const Bytes before = bksim::flash_read(serial, 0, 0x400000);
            // Comes after the reference read. Cases without a step hold an empty function, and
            // calling one would throw.
            if (c.arrange) c.arrange(serial);
            const auto r = repair(1);
            EXPECT_EQ(r.status, c.status) << r.printed;
            if (c.printed != nullptr) {
                EXPECT_TRUE(contains(r.printed, c.printed)) << r.printed;
            }
            EXPECT_EQ(contains(r.printed, kUpdating), c.write_tried) << r.printed;
            EXPECT_TRUE(bksim::flash_read(serial, 0, 0x400000) == before) << "the flash changed";
            // Injected statuses are dropped here so that none outlives its case.
            bksim::clear_injections();
        });
    }
}

TEST(BootCodeRepair, AWriteAnsweredResetDisabledCountsAsRepaired) {
    const json host = host_of(one_adapter("NOACT", kChip24, 1, planted_code()));
    fvtest::on_host(host, [&] {
        // The scripted answer is an error code by its form, yet the repair has to take it as
        // success: the new code is in the flash, as the last check shows.
        sdregion::ex2().script({SD_ERR_NOT_ACTIVATED});
        const auto r = repair(1);
        EXPECT_EQ(r.status, 0) << r.printed;
        EXPECT_TRUE(contains(r.printed, "Success")) << r.printed;
        // Exactly one write call was made, with a reset word of 0.
        EXPECT_EQ(sdregion::ex2().reset_words(), std::vector<SD_UINT16>{0});
        EXPECT_EQ(flashfix::get16(region_of("NOACT", kBootCode), flashfix::kBiosDeviceIdAt), kChip24);
    });
}

TEST(BootCodeRepair, NoAdapterAndVirtualPortsAreRefused) {
    // Needs no simulated host: the null device is answered before anything else.
    EXPECT_EQ(FixAdapterOptionRomBootCode(nullptr), -1);
    const json host = bktest::host(json::array({bktest::adapter(
        "VPORT", kChip24,
        json::array({bktest::function(0x41, 0, 0, json::array({bktest::phys_port(1), bktest::virt_port(2, 1)}))}))}));
    fvtest::on_host(host, [&] {
        const auto r = repair(2);
        EXPECT_EQ(r.status, 286);
        EXPECT_TRUE(contains(r.printed, "Option is not available with virtual port HBA (21:00:00:1e:6b:00:00:02)!"))
            << r.printed;
        // The refusal comes before any flash access; even the reads are empty.
        EXPECT_TRUE(r.writes.empty());
        EXPECT_TRUE(r.reads.empty());
    });
}

// ---- every adapter ----------------------------------------------------------------------------------

TEST(BootCodeRepair, EveryAdapterIsRepairedOnceThroughItsFirstPort) {
    // Adapter A: three ports, the middle one made a virtual port of the
    // adapter below; B's boot code cannot be fitted; C follows it.
    json a = bktest::adapter("ALLA", kChip24,
                             json::array({bktest::function(0x41, 0, 0, json::array({bktest::phys_port(1)})),
                                          bktest::function(0x41, 0, 1, json::array({bktest::phys_port(2)})),
                                          bktest::function(0x41, 0, 2, json::array({bktest::phys_port(3)}))}));
    a["flash"] = {{"regions", planted_code()}};
    // An erased region holds no chain, so this repair ends with status 22 before its write.
    const json b = one_adapter("ALLB", kChip24, 4, json::array({{{"code", 0x07}, {"contents", "erased"}}}));
    const json c = one_adapter("ALLC", kChip25, 5, planted_code());
    const json host = bktest::host(json::array({a, b, c}));
    fvtest::on_host(host, [&] {
        // The last byte of each WWN equals the host number in this description, which makes the
        // list order readable as 1 to 5.
        std::vector<std::uint8_t> order;
        for (SDMDevice* d = GetMyDeviceList()->Head; d != nullptr; d = d->Next)
            order.push_back(d->DevicePortProperty.WWN[7]);
        ASSERT_EQ(order, (std::vector<std::uint8_t>{1, 2, 3, 4, 5})) << "the list's order the walk relies on";
        // The simulated driver lists no virtual port in the tool list: one
        // of A's ports becomes one, between the two physical ports.
        fvtest::port_of(2)->DeviceNodeProperty.InterfaceType = 3;
        const Bytes b_before = region_of("ALLB", kBootCode);
        const auto r = run([] { return FixAllAdaptersOptionRomBootCode(); });
        // C is repaired after B has failed, so a later success must not clear the status, and a
        // failure must not end the walk.
        EXPECT_EQ(r.status, 22) << "the last failing repair's status";
        // Host 3 is missing because adapter A was already repaired through host 1, and host 4
        // because B fails before its write.
        const std::vector<Transfer> writes{{1, kBootCode.start, kBootCode.size}, {5, kBootCode.start, kBootCode.size}};
        EXPECT_EQ(r.writes, writes) << r.printed;
        EXPECT_EQ(region_of("ALLB", kBootCode), b_before);
        EXPECT_EQ(flashfix::get16(region_of("ALLA", kBootCode), flashfix::kBiosDeviceIdAt), kChip24);
        EXPECT_EQ(flashfix::get16(region_of("ALLC", kBootCode), flashfix::kBiosDeviceIdAt), kChip25);
        // The walk passes over the virtual port silently, where a repair asked for that port
        // directly prints a refusal.
        EXPECT_FALSE(contains(r.printed, "virtual port")) << r.printed;
    });
}

TEST(BootCodeRepair, AnEmptyDeviceListIsReported) {
    vhtest::on_view_host(bktest::host(json::array()), [] {
        // Makes sure the status below comes from an empty list and not from adapters that were
        // skipped.
        ASSERT_EQ(GetMyDeviceList()->Head, nullptr);
        const auto r = run([] { return FixAllAdaptersOptionRomBootCode(); });
        EXPECT_EQ(r.status, 8);
        EXPECT_TRUE(contains(r.printed, "No compatible HBA(s) found in current system !")) << r.printed;
    });
}

// ---- the flash layout version -------------------------------------------------------------------------

TEST(FlashLayoutVersion, TheTablesFirstWordOrZero) {
    // Builds a layout table that lists the boot code and itself, with the wanted version and a
    // right or wrong checksum.
    const auto planted = [](std::uint16_t version, flashfix::Sum sum) {
        flashfix::FltSpec s;
        s.version = version;
        s.entries = {{0x07, kBootCode.size, kBootCode.start}, {0x1C, kPlantedTable.size, kPlantedTable.start}};
        s.sum = sum;
        return region_with(kPlantedTable, hex(flashfix::flt_table(s)));
    };
    struct Case {
        const char* name;
        json regions;
        bool unreadable;
        std::uint16_t version;
    };
    // The second case expects 0x0407 in spite of the wrong checksum: the version is read from the
    // table without the sum deciding. A missing or unreadable table both give 0.
    const Case cases[] = {
        {"planted table", json::array({planted(0x0305, flashfix::Sum::Right)}), false, 0x0305},
        {"planted table with a wrong checksum", json::array({planted(0x0407, flashfix::Sum::Wrong)}), false, 0x0407},
        {"no table region in the layout", json::array(), false, 0},
        {"table region that cannot be read", json::array({planted(0x0305, flashfix::Sum::Right)}), true, 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string serial = "FLT" + std::to_string(n++);
        fvtest::on_host(host_of(one_adapter(serial, kChip24, 1, c.regions)), [&] {
            if (c.unreadable) bksim::inject_region_status(serial, 0x1C, kCbReadFlash, kDriverFailed, 1000);
            // Starts at a value no case expects, so a 0 must have come from the call.
            std::uint16_t version = 0xFFFF;
            seconds_with_clock([&] { version = GetAdapterFlashLayoutVersion(fvtest::port_of(1)); });
            EXPECT_EQ(version, c.version);
        });
    }
    // A null device gives 0 as well, the same answer as an adapter without a table.
    EXPECT_EQ(GetAdapterFlashLayoutVersion(nullptr), 0);
}

}  // namespace
