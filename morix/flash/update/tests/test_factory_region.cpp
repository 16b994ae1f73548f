// The factory single-region update over the simulated adapters of chip types
// 21, 24, 25, 26 and 27: by region and chip type, what reaches the flash (the
// file over the region's start, the boot code re-fitted to the adapter, the
// region's own bytes, or nothing), whether the write ran inside a
// flash-update session and that the session was ended, the statuses and the
// printed message; a later process reads the flash back.
#include "morix/factoryregion.h"
#include "imagesets_internal.h"
#include "morix/optionromupdate.h"
#include "pciheader_internal.h"
#include "morix/sdmdevice.h"

#include "../src/factoryregion_build.h"

#include "flash_family_hosts.h"
#include "flash_versions_host.h"
#include "online_update_host.h"
#include "pelko_update_host.h"
#include "request_scope.h"
#include "sd_region_doubles.h"
#include "temp_file.h"

#include "flashfix/chains.h"
#include "flashfix/firmware.h"

#include "bksdm/sd_api.h"
#include "bksdm/sd_flash.h"
#include "bksdm/sd_nvram.h"
#include "bksim/control.h"
#include "brenik/testing/clock.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using brenik::testing::seconds_with_clock;
using famhost::Place;
using flashfix::Bytes;
using fvtest::json;
namespace factory = morix::flash::factory;

constexpr std::uint32_t kHost = 1;
constexpr std::uint64_t kCbReadFlash = pelkohost::kCbReadFlash;
constexpr std::uint64_t kCbWriteFlash = pelkohost::kCbWriteFlash;
constexpr std::uint32_t kDriverFailed = pelkohost::kDriverFailed;
constexpr std::uint32_t kCannotRead = 0xFFFFFFFF;  // -1

constexpr const char* kFailedWrite = "Flash update failed on this HBA ";

// ---- the adapters -----------------------------------------------------------------------

enum class Board { Sarnoth25, Pelko25, Vint27, Wenna24, WennaCna21, Drusa26 };

struct BoardSpec {
    const char* serial;
    std::uint16_t device_id;
};

BoardSpec spec_of(Board b) {
    switch (b) {
    case Board::Sarnoth25: return {"FRSAR", 0x2261};
    case Board::Pelko25: return {"FRPEL", 0x2071};
    case Board::Vint27: return {"FRVNT", 0x2281};
    case Board::Wenna24: return {"FRWEN", 0x2031};
    case Board::WennaCna21: return {"FRCNA", 0x8031};
    case Board::Drusa26: return {"FRDRU", 0x8044};
    }
    return {"", 0};
}

// What the adapters' regions hold before an update: old firmware, a boot
// chain built for another chip, a VPD and plain patterns.
Bytes old_firmware() { return famhost::current_firmware("25"); }
Bytes old_boot_code() {
    using flashfix::ImageKind;
    return flashfix::boot_chain({ImageKind::CommonBios, ImageKind::FCode, ImageKind::Efi}, 0x2532, 0x0100);
}
Bytes pattern(std::size_t n, std::uint8_t seed) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(seed + 11 * i + (i >> 8));
    return b;
}

// The regions the rows read back, with what they hold and, where the
// simulator's defaults lack them, their place.
struct Planted {
    std::uint32_t code;
    Bytes contents;
    std::optional<Place> place;
};

std::vector<Planted> planted_regions(Board b, const std::string& serial) {
    const Bytes vpd = famhost::family13_vpd(serial);
    switch (b) {
    case Board::Sarnoth25:
    case Board::Pelko25:
        return {{0x01, old_firmware(), std::nullopt},
                {0x02, old_firmware(), std::nullopt},
                {0x07, old_boot_code(), std::nullopt},
                {0x09, old_boot_code(), std::nullopt},
                {0x14, vpd, std::nullopt}};
    case Board::Vint27:
        return {{0x01, old_firmware(), std::nullopt},
                {0x02, old_firmware(), std::nullopt},
                {0x07, old_boot_code(), std::nullopt}};
    case Board::Wenna24:
        return {{0x01, old_firmware(), std::nullopt},
                {0x07, old_boot_code(), std::nullopt},
                {0x09, old_boot_code(), Place{0x09, 0x080000, 0x40000}},
                {0x03, pattern(0x100, 0x33), Place{0x03, 0x300000, 0x10000}},
                {0x14, vpd, std::nullopt}};
    case Board::WennaCna21:
        return {{0x01, old_firmware(), std::nullopt},
                {0xA2, old_boot_code(), Place{0xA2, 0x080000, 0x40000}},
                {0xA4, pattern(0x1000, 0x44), Place{0xA4, 0x300000, 0x80000}}};
    case Board::Drusa26: return {{0xA2, old_boot_code(), Place{0xA2, 0x080000, 0x40000}}};
    }
    return {};
}

// Sets the contents of the description's region `code`, adding the region
// when the description lists none.
void plant(json& regions, const Planted& p) {
    for (json& r : regions) {
        if (r["code"] == p.code) {
            r["contents"] = {{"hex", famhost::hex_of(p.contents)}};
            return;
        }
    }
    regions.push_back(p.place ? famhost::added_region(*p.place, p.contents) : famhost::contents_of(p.code, p.contents));
}

// `running_set` 1 or 2 on the dual-image boards: the image-status records
// name that set running, and the FG-D board carries both copies of every
// region; 0: the records of the group's defaults.
json board_host(Board b, const std::string& serial, int running_set = 0) {
    const BoardSpec s = spec_of(b);
    json adapter;
    if (b == Board::Sarnoth25 || b == Board::Pelko25) {
        famhost::Family13Spec f;
        f.serial = serial;
        f.hosts = {kHost};
        f.device_id = s.device_id;
        if (running_set == 2) {
            f.primary = {0, 1};
            f.secondary = {1, 2};
        }
        adapter = famhost::family13_adapter(f);
    } else if (b == Board::Vint27 && running_set != 0) {
        using famhost::Family14State;
        adapter = famhost::family14_adapter(famhost::family14_spec(
            serial, {kHost}, running_set == 2 ? Family14State::Set2Board1 : Family14State::Set1Board1));
    } else {
        adapter = fvtest::adapter(serial, s.device_id, {kHost}, {{"flash", {{"regions", json::array()}}}});
    }
    json& regions = adapter["flash"]["regions"];
    for (const Planted& p : planted_regions(b, serial)) plant(regions, p);
    return bktest::host(json::array({adapter}));
}

SDMDevice* port() {
    SDMDevice* d = fvtest::port_of(kHost);
    EXPECT_NE(d, nullptr);
    return d;
}

// ---- the files ------------------------------------------------------------------------------

// RISC firmware whose header names the family `supported`, padded with a
// pattern to `length` bytes (0: as built).
Bytes firmware(std::uint32_t supported, std::size_t length = 0) {
    flashfix::FirmwareHeaderSpec h;
    h.chip_support = supported;
    h.major = 7;
    h.minor = 3;
    h.sub = 2;
    Bytes b = flashfix::risc_component(h);
    if (length > b.size()) {
        const Bytes tail = pattern(length - b.size(), 0x5D);
        b.insert(b.end(), tail.begin(), tail.end());
    } else if (length != 0) {
        b.resize(length);
    }
    return b;
}

// ---- the flash ---------------------------------------------------------------------------------

Place place_of(const std::string& serial, std::uint32_t code) { return pelkohost::place_of(serial, code); }

// The region as the description left it: the planted bytes, erased flash
// after them.
Bytes planted_region(Board b, const std::string& serial, std::uint32_t code) {
    const Place p = place_of(serial, code);
    for (const Planted& planted : planted_regions(b, serial))
        if (planted.code == code) return pelkohost::padded(planted.contents, p.size);
    return pelkohost::region_bytes(serial, p);
}

// The first chunk of every flash write of `call`: where each write started.
std::vector<std::uint64_t> write_starts(const std::function<void()>& call) {
    std::vector<std::uint64_t> starts;
    for (const bksim::JournalEntry& e : bktest::journal_calls(kCbWriteFlash, call))
        if (pelkohost::journal_word(e, 24) == 0) starts.push_back(pelkohost::journal_word(e, 16));
    return starts;
}

// A session can be opened (none was left open), and is closed again.
void expect_no_session() { onlinehost::expect_no_session(port()); }

using onlinehost::contains;

std::string hba_of(const std::string& serial) {
    return "HBA " + std::to_string(port()->DeviceNumber) + " (BK-" + serial + ")";
}

// ---- one update ---------------------------------------------------------------------------------

struct Outcome {
    std::uint32_t status = 0;
    std::string printed;
    std::vector<std::uint64_t> writes;
    std::size_t starts = 0;
    std::size_t ends = 0;
    std::uint16_t count = 0x7777;  // the dispatcher's count of updated adapters; untouched by the plain entry
};

// `call` on the virtual clock: its status, what it printed, where its flash
// writes started and the sessions it opened and ended.
Outcome observed(const std::function<std::uint32_t()>& call) {
    Outcome r;
    const std::size_t starts_before = sdsession::starts().calls().size();
    const std::size_t ends_before = sdsession::ends().calls().size();
    r.writes =
        write_starts([&] { r.printed = fvtest::printed([&] { seconds_with_clock([&] { r.status = call(); }); }); });
    r.starts = sdsession::starts().calls().size() - starts_before;
    r.ends = sdsession::ends().calls().size() - ends_before;
    return r;
}

Outcome update(const char* path, std::uint32_t region) {
    SDMDevice* device = port();
    if (device == nullptr) return {};
    return observed([&] { return FABWERKFlashRegionUpdate(device, path, region); });
}

// The same request through the dispatcher's entry for one adapter, the
// request's region recorded as the command line records it.
Outcome dispatched(const char* path, std::uint32_t region) {
    SDMDevice* device = port();
    if (device == nullptr) return {};
    const fureq::Request request(region);
    std::uint16_t count = 0x7777;
    Outcome r = observed([&] { return updateOptionROMSingleHBA(device, path, &count, 0, 0); });
    r.count = count;
    return r;
}

// The session entries reach the library even when a script answers, so
// that a session the script reports as opened is one and a session whose
// end the script fails is closed all the same.
class FactoryRegionUpdate : public ::testing::Test {
protected:
    void SetUp() override {
        sdsession::starts().reach_library(true);
        sdsession::ends().reach_library(true);
    }
    void TearDown() override {
        sdregion::ex2().clear();
        sdregion::ex().clear();
        for (sdsession::Entry* e : {&sdsession::starts(), &sdsession::ends()}) {
            e->clear();
            e->reach_library(false);
        }
    }
};

// ---- what a row expects in the flash ------------------------------------------------------------

enum class Effect {
    FileOver,   // the file over the region's start, the rest as it was
    Refit,      // the region's boot code patched for the adapter
    OwnBytes,   // the region rewritten with what it held
    Unchanged,  // nothing written
};

// The boot chain patched for this adapter, as the region must hold it.
Bytes refitted(Bytes region, std::uint16_t device, const std::string& serial) {
    const SDMDevice* d = port();
    const std::string model = "BK-" + serial;
    EXPECT_EQ(
        UpdateAllPciHeaders(region.data(), static_cast<std::uint32_t>(region.size()), d->DeviceChipProperty.SubVendorID,
                            d->DeviceChipProperty.SubSystemID, device, model.c_str()),
        0u);
    return region;
}

void expect_region(Board b, const std::string& serial, std::uint32_t code, Effect effect, const Bytes& file,
                   std::uint16_t device) {
    SCOPED_TRACE("region " + std::to_string(code));
    const Bytes before = planted_region(b, serial, code);
    const Bytes now = pelkohost::region_bytes(serial, place_of(serial, code));
    switch (effect) {
    case Effect::FileOver: {
        Bytes expected = before;
        ASSERT_LE(file.size(), expected.size());
        std::copy(file.begin(), file.end(), expected.begin());
        EXPECT_TRUE(now == expected) << "the file over the region's start";
        break;
    }
    case Effect::Refit: {
        EXPECT_TRUE(now == refitted(before, device, serial)) << "the boot code patched for 0x" << std::hex << device;
        // The BIOS image names the adapter's chip and vendor now, and
        // the chain carries the model text; the file is not used.
        EXPECT_EQ(flashfix::get16(now, 42), device);
        EXPECT_EQ(flashfix::get16(now, 32), port()->DeviceChipProperty.SubVendorID);
        EXPECT_EQ(std::string(now.begin() + 68, now.begin() + 68 + 3 + serial.size()), "BK-" + serial);
        EXPECT_NE(flashfix::get16(before, 42), device) << "the planted chain was for another chip";
        break;
    }
    case Effect::OwnBytes:
    case Effect::Unchanged: EXPECT_TRUE(now == before) << "the region as it was"; break;
    }
}

// ---- the table by region and chip type ------------------------------------------------------------

struct Row {
    const char* name;
    Board board;
    std::uint32_t region;
    Bytes file;
    std::uint32_t status;
    Effect effect;
    bool session;
    std::uint16_t device = 0;  // Refit: the device the chain is patched for
    std::string text = {};     // part of what is printed; empty: nothing printed
};

void run_row(const Row& c) {
    SCOPED_TRACE(c.name);
    const std::string serial = spec_of(c.board).serial;
    const json host = board_host(c.board, serial);
    const futmp::TempFile file(c.file);
    fvtest::on_host(host, [&] {
        const Outcome r = update(file.path(), c.region);
        EXPECT_EQ(r.status, c.status) << r.printed;
        if (c.text.empty()) {
            EXPECT_EQ(r.printed, "");
        } else {
            EXPECT_TRUE(contains(r.printed, c.text)) << r.printed;
        }
        EXPECT_EQ(r.starts, c.session ? 1u : 0u) << "sessions opened";
        EXPECT_EQ(r.ends, r.starts) << "every session ended";
        const Place p = place_of(serial, c.region);
        if (c.effect == Effect::Unchanged) {
            EXPECT_TRUE(r.writes.empty());
        } else {
            EXPECT_NE(std::find(r.writes.begin(), r.writes.end(), p.start), r.writes.end())
                << "a write at the region's start";
        }
    });
    fvtest::in_later_process(host, [&] {
        if (c.region != 0x77) expect_region(c.board, serial, c.region, c.effect, c.file, c.device);
        if (c.session) expect_no_session();
    });
}

TEST_F(FactoryRegionUpdate, ByRegionAndChipType) {
    constexpr std::size_t kFcoeLimit = factory::kFcoeFirmwareLimit;
    const std::string any_file = "any readable file";
    const Bytes text_file(any_file.begin(), any_file.end());
    const Row rows[] = {
        // Firmware: the file over the running copy, in a session from chip type 25 on.
        {"FC firmware 0x01 on chip type 25", Board::Sarnoth25, 0x01, firmware(64), 0, Effect::FileOver, true},
        {"FC firmware 0x02 on chip type 25 (Pelko)", Board::Pelko25, 0x02, firmware(64), 0, Effect::FileOver, true},
        {"FC firmware 0x01 on chip type 27", Board::Vint27, 0x01, firmware(128), 0, Effect::FileOver, true},
        {"FC firmware 0x02 on chip type 27", Board::Vint27, 0x02, firmware(128), 0, Effect::FileOver, true},
        {"FC firmware 0x01 on chip type 24, no session", Board::Wenna24, 0x01, firmware(32), 0, Effect::FileOver,
         false},
        {"FC firmware 0x01 on chip type 21", Board::WennaCna21, 0x01, firmware(32), 0, Effect::FileOver, false},
        {"chip type 25's firmware on chip type 27", Board::Vint27, 0x01, firmware(64), 30, Effect::Unchanged, false},
        {"chip type 27's firmware on chip type 25", Board::Sarnoth25, 0x02, firmware(128), 30, Effect::Unchanged,
         false},
        {"chip type 27's firmware on chip type 24", Board::Wenna24, 0x01, firmware(128), 30, Effect::Unchanged, false},
        {"FCoE firmware's value for FC firmware", Board::WennaCna21, 0x01, firmware(16), 30, Effect::Unchanged, false},
        {"firmware larger than its region", Board::Sarnoth25, 0x01, firmware(64, 0x100001), 30, Effect::Unchanged,
         false},
        // FCoE firmware: supported value 16, at most 0x80000 bytes.
        // A file of exactly 0x80000 bytes passes the size check and reaches
        // the older writer, which takes no FCoE firmware region in this FC
        // library: 461 with its answer.
        {"FCoE firmware of exactly 0x80000 bytes", Board::WennaCna21, 0xA4, firmware(16, kFcoeLimit), 461,
         Effect::Unchanged, false, 0, " with error (0x20000064) (Invalid parameter)!"},
        {"FCoE firmware one byte larger", Board::WennaCna21, 0xA4, firmware(16, kFcoeLimit + 1), 27, Effect::Unchanged,
         false, 0, "is not an acceptable flash FW file for this HBA "},
        {"FC firmware as FCoE firmware", Board::WennaCna21, 0xA4, firmware(32), 30, Effect::Unchanged, false},
        // Soft-ROM firmware: no header check.
        {"soft-ROM firmware 0x03", Board::Wenna24, 0x03, pattern(0x2345, 0x71), 0, Effect::FileOver, false},
        {"soft-ROM firmware larger than its region", Board::Wenna24, 0x03, pattern(0x10001, 0x72), 30,
         Effect::Unchanged, false},
        // Boot code: the region's own chain re-fitted; the file is not used.
        {"FC boot code 0x07 on chip type 24", Board::Wenna24, 0x07, text_file, 0, Effect::Refit, false, 0x2031},
        {"FC boot code 0x09 on chip type 24", Board::Wenna24, 0x09, text_file, 0, Effect::Refit, false, 0x2031},
        {"FCoE boot code 0xA2 on chip type 21", Board::WennaCna21, 0xA2, text_file, 0, Effect::Refit, false, 0x8031},
        // Each family's boot devices, read by its own version walk; from
        // chip type 25 on in a session.
        {"FC boot code 0x07 on chip type 25", Board::Sarnoth25, 0x07, text_file, 0, Effect::Refit, true, 0x2261},
        {"FC boot code 0x09 on chip type 25 (Pelko)", Board::Pelko25, 0x09, text_file, 0, Effect::Refit, true, 0x2071},
        {"FC boot code 0x07 on chip type 27", Board::Vint27, 0x07, text_file, 0, Effect::Refit, true, 0x2281},
        {"FCoE boot code 0xA2 on chip type 26", Board::Drusa26, 0xA2, text_file, 0, Effect::Refit, false, 0x8044},
        // Every other region: its own bytes.
        {"region 0x14 on chip type 25, in a session", Board::Sarnoth25, 0x14, text_file, 0, Effect::OwnBytes, true},
        {"region 0x14 on chip type 24", Board::Wenna24, 0x14, text_file, 0, Effect::OwnBytes, false},
        {"a region the layout does not list", Board::Sarnoth25, 0x77, text_file, 36, Effect::Unchanged, false, 0,
         "Unable to retrieve firmware area data of this HBA "},
    };
    for (const Row& c : rows) run_row(c);
}

// Firmware files too short for the 120-byte header are refused, whatever
// they hold.
TEST_F(FactoryRegionUpdate, FirmwareFilesOf119Bytes) {
    const Row rows[] = {
        {"FC firmware", Board::Sarnoth25, 0x01, firmware(64, 119), 30, Effect::Unchanged, false},
        {"FC firmware, second copy", Board::Vint27, 0x02, firmware(128, 119), 30, Effect::Unchanged, false},
        {"FCoE firmware", Board::WennaCna21, 0xA4, firmware(16, 119), 30, Effect::Unchanged, false},
    };
    for (const Row& c : rows) run_row(c);
}

// ---- through the dispatcher --------------------------------------------------------------------------

// A firmware request through the dispatcher's entry, with the library's own
// updaters: family 11 writes the request's region; families 13 and 14 write
// the firmware copy of the set whose primary image-status record is active
// (0x01), else that of the other set (0x02), in place and in a session that
// is ended; the other copy and the records stay as they were. The entry
// counts the adapter only when the write succeeded.
TEST_F(FactoryRegionUpdate, ThroughTheDispatchersFactoryPaths) {
    struct Case {
        const char* name;
        Board board;
        int running_set;  // 1 or 2 on the dual-image boards; 0 on the others
        std::uint32_t request;
        Bytes file;
        std::uint32_t status;
        std::uint32_t written;  // the region that holds the file afterwards; 0: none
        std::vector<std::uint32_t> untouched;
        bool session;
        std::string failed_write = {};  // the failed write's message after the instance; empty: none
    };
    const Case cases[] = {
        {"family 11, chip type 24: firmware", Board::Wenna24, 0, 0x01, firmware(32), 0, 0x01, {0x07, 0x03}, false},
        {"family 11, chip type 21: FC firmware", Board::WennaCna21, 0, 0x01, firmware(32), 0, 0x01, {0xA4}, false},
        // The FCoE firmware goes to the older writer, which this FC library
        // refuses for region 0xA4.
        {"family 11, chip type 21: FCoE firmware",
         Board::WennaCna21,
         0,
         0xA4,
         firmware(16),
         461,
         0,
         {0xA4, 0x01},
         false,
         " with error (0x20000064) (Invalid parameter)!"},
        {"family 13, set 1 running", Board::Sarnoth25, 1, 0x01, firmware(64), 0, 0x01, {0x02}, true},
        {"family 13, set 2 running", Board::Sarnoth25, 2, 0x01, firmware(64), 0, 0x02, {0x01}, true},
        {"family 14, set 1 running", Board::Vint27, 1, 0x01, firmware(128), 0, 0x01, {0x02}, true},
        {"family 14, set 2 running", Board::Vint27, 2, 0x01, firmware(128), 0, 0x02, {0x01}, true},
        {"family 14, set 2 running, chip type 25's firmware",
         Board::Vint27,
         2,
         0x01,
         firmware(64),
         30,
         0,
         {0x01, 0x02},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string serial = spec_of(c.board).serial;
        const json host = board_host(c.board, serial, c.running_set);
        const futmp::TempFile file(c.file);
        // The primary record's mask before and after: the set that runs.
        const auto primary_mask = [] {
            std::uint8_t mask = 0;
            std::uint16_t generation = 0;
            EXPECT_EQ(GetAdapterFlashActiveRegionInfo(port(), 0x95, &mask, &generation), 0u);
            return mask;
        };
        const bool dual = c.running_set != 0;
        fvtest::on_supported_host(host, [&] {
            if (dual) {
                ASSERT_EQ(primary_mask(), c.running_set == 1 ? 1 : 0) << "the planted records";
            }
            const Outcome r = dispatched(file.path(), c.request);
            EXPECT_EQ(r.status, c.status) << r.printed;
            EXPECT_EQ(r.count, c.status == 0 ? 1u : 0u);
            const std::string id = std::to_string(port()->DeviceNumber);
            std::string ending;
            if (c.status == 0) {
                ending = "Firmware update completed successfully (Instance " + id + " - BK-" + serial + ").\n";
            } else {
                if (!c.failed_write.empty()) ending = kFailedWrite + id + c.failed_write + "\n";
                ending += "Unable to update firmware of " + hba_of(serial) + "!\n";
            }
            EXPECT_EQ(r.printed, "Updating Adapter FC FW... " + ending);
            EXPECT_EQ(r.starts, c.session ? 1u : 0u) << "sessions opened";
            EXPECT_EQ(r.ends, r.starts) << "every session ended";
            std::vector<std::uint64_t> writes;
            if (c.written != 0) writes.push_back(place_of(serial, c.written).start);
            EXPECT_EQ(r.writes, writes) << "one write, at the start of the region written";
        });
        fvtest::in_later_process(host, [&] {
            if (c.written != 0) expect_region(c.board, serial, c.written, Effect::FileOver, c.file, 0);
            for (const std::uint32_t code : c.untouched)
                expect_region(c.board, serial, code, Effect::Unchanged, c.file, 0);
            if (dual) {
                EXPECT_EQ(primary_mask(), c.running_set == 1 ? 1 : 0) << "no set switched";
            }
            if (c.session) expect_no_session();
        });
    }
}

// ---- writes, session ends and reads that fail -------------------------------------------------------

// A region write the driver refuses: the path's failure status and the
// failed-write message, the flash as it was, a session ended all the same.
TEST_F(FactoryRegionUpdate, AWriteThatFails) {
    struct Case {
        const char* name;
        Board board;
        std::uint32_t region;
        Bytes file;
        std::uint32_t status;
        bool session;
    };
    const Bytes any = pattern(0x40, 0x12);
    const Case cases[] = {
        {"FC firmware on chip type 25", Board::Sarnoth25, 0x01, firmware(64), 459, true},
        {"FC firmware on chip type 24", Board::Wenna24, 0x01, firmware(32), 459, false},
        {"FC boot code on chip type 24", Board::Wenna24, 0x07, any, 458, false},
        {"another region in a session", Board::Sarnoth25, 0x14, any, 458, true},
        {"another region without a session", Board::Wenna24, 0x14, any, 34, false},
        {"soft-ROM firmware", Board::Wenna24, 0x03, pattern(0x200, 0x13), 900, false},
        {"FCoE boot code", Board::WennaCna21, 0xA2, any, 462, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string serial = spec_of(c.board).serial;
        const json host = board_host(c.board, serial);
        const futmp::TempFile file(c.file);
        fvtest::on_host(host, [&] {
            // The driver's failure is final: no retry of the writers makes it pass.
            bksim::inject_region_status(serial, static_cast<std::uint16_t>(c.region), kCbWriteFlash, kDriverFailed,
                                        100);
            const Outcome r = update(file.path(), c.region);
            EXPECT_EQ(r.status, c.status) << r.printed;
            EXPECT_TRUE(contains(r.printed, kFailedWrite + std::to_string(port()->DeviceNumber) + " with error (0x"))
                << r.printed;
            EXPECT_EQ(r.starts, c.session ? 1u : 0u);
            EXPECT_EQ(r.ends, r.starts);
            bksim::clear_injections();
        });
        fvtest::in_later_process(host, [&] {
            expect_region(c.board, serial, c.region, Effect::Unchanged, c.file, 0);
            if (c.session) expect_no_session();
        });
    }
}

// A session end that fails after the write: the path's end status and the
// message naming the end's error; the region is written.
TEST_F(FactoryRegionUpdate, ASessionEndThatFails) {
    struct Case {
        const char* name;
        std::uint32_t region;
        Bytes file;
        std::uint32_t status;
        Effect effect;
    };
    const Case cases[] = {
        {"FC firmware", 0x01, firmware(64), 459, Effect::FileOver},
        {"another region", 0x14, pattern(0x10, 1), 34, Effect::OwnBytes},
    };
    const std::string serial = spec_of(Board::Sarnoth25).serial;
    const json host = board_host(Board::Sarnoth25, serial);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const futmp::TempFile file(c.file);
        fvtest::on_host(host, [&] {
            sdsession::ends().script(SD_ERR_SESSION_EXPIRED);
            const Outcome r = update(file.path(), c.region);
            EXPECT_EQ(r.status, c.status) << r.printed;
            EXPECT_TRUE(contains(r.printed, " with error (0x200000c1)")) << r.printed;
            EXPECT_EQ(r.starts, 1u);
            EXPECT_EQ(r.ends, 1u);
            EXPECT_FALSE(r.writes.empty());
        });
        fvtest::in_later_process(host, [&] {
            expect_region(Board::Sarnoth25, serial, c.region, c.effect, c.file, 0);
            expect_no_session();
        });
    }
}

// Another process holds the adapter's session: 525 before any write, and
// nothing printed. A session start answered "flashed, not activated" opens
// the firmware path's session, no other.
TEST_F(FactoryRegionUpdate, SessionStarts) {
    const std::string serial = "FRBUSY";
    const json host = board_host(Board::Sarnoth25, serial);
    const futmp::TempFile fw(firmware(64));
    const futmp::TempFile token_file({}, "token");
    fvtest::on_host(host, [&] {
        std::int32_t token = 0;
        ASSERT_EQ(SDStartFlashUpdate(port()->DeviceHandle, 0, &token), SD_ERR_NONE);
        // The process ends with its session open; its token is kept for
        // the process that closes it.
        std::ofstream(token_file.path()) << token;
    });
    fvtest::in_later_process(host, [&] {
        for (const std::uint32_t region : {0x01u, 0x14u}) {
            SCOPED_TRACE("region " + std::to_string(region));
            const Outcome r = update(fw.path(), region);
            EXPECT_EQ(r.status, 525u);
            EXPECT_EQ(r.printed, "");
            EXPECT_TRUE(r.writes.empty());
            EXPECT_EQ(r.ends, 0u) << "no session of its own to end";
        }
    });
    fvtest::in_later_process(host, [&] {
        expect_region(Board::Sarnoth25, serial, 0x01, Effect::Unchanged, {}, 0);
        expect_region(Board::Sarnoth25, serial, 0x14, Effect::Unchanged, {}, 0);
        std::int32_t token = 0;
        std::ifstream(token_file.path()) >> token;
        EXPECT_EQ(SDEndFlashUpdate(port()->DeviceHandle, 0, token), SD_ERR_NONE);
    });

    const std::string own = spec_of(Board::Sarnoth25).serial;
    const json own_host = board_host(Board::Sarnoth25, own);
    fvtest::on_host(own_host, [&] {
        sdsession::starts().script(SD_ERR_NOT_ACTIVATED);
        Outcome r = update(fw.path(), 0x01);
        EXPECT_EQ(r.status, 0u) << r.printed;
        EXPECT_EQ(r.ends, 1u);
        expect_region(Board::Sarnoth25, own, 0x01, Effect::FileOver, firmware(64), 0);

        sdsession::starts().script(SD_ERR_NOT_ACTIVATED);
        r = update(fw.path(), 0x14);
        EXPECT_EQ(r.status, 525u) << r.printed;
        EXPECT_TRUE(r.writes.empty());
        EXPECT_EQ(r.ends, 0u);
        // The library did open the session the answer refused: closed here.
        EXPECT_EQ(SDEndFlashUpdate(port()->DeviceHandle, 0, sdsession::last_token()), SD_ERR_NONE);
    });
}

// "Written, reset disabled": 201 from the block-aligned writer on chip type
// 24 and in a session on chip type 25. Every write is handed the options
// word 0.
TEST_F(FactoryRegionUpdate, ResetDisabledAnswers) {
    struct Case {
        const char* name;
        Board board;
        std::uint32_t region;
        Bytes file;
        std::uint32_t status;
        Effect effect;
    };
    const Case cases[] = {
        {"FC firmware on chip type 24", Board::Wenna24, 0x01, firmware(32), 201, Effect::FileOver},
        {"FC boot code on chip type 24", Board::Wenna24, 0x07, pattern(8, 0), 201, Effect::Refit},
        {"FC firmware in a session", Board::Sarnoth25, 0x01, firmware(64), 201, Effect::FileOver},
        {"another region on chip type 24", Board::Wenna24, 0x14, pattern(8, 0), 201, Effect::OwnBytes},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string serial = spec_of(c.board).serial;
        const json host = board_host(c.board, serial);
        const futmp::TempFile file(c.file);
        fvtest::on_host(host, [&] {
            sdregion::WriterDouble& writer = sdregion::ex2();
            writer.clear();
            writer.script({SD_ERR_NOT_ACTIVATED});
            const Outcome r = update(file.path(), c.region);
            EXPECT_EQ(r.status, c.status) << r.printed;
            EXPECT_EQ(r.printed, "");
            EXPECT_EQ(writer.reset_words(), std::vector<SD_UINT16>{0});
        });
        fvtest::in_later_process(host, [&] { expect_region(c.board, serial, c.region, c.effect, c.file, 0x2031); });
    }
}

// Boot code whose chain does not validate: 465 with the failed-write
// message of status 0, nothing written.
TEST_F(FactoryRegionUpdate, BootCodeThatDoesNotValidate) {
    struct Case {
        const char* name;
        Board board;
        std::uint32_t region;
    };
    const Case cases[] = {
        {"FC boot code", Board::Wenna24, 0x07},
        {"FCoE boot code", Board::WennaCna21, 0xA2},
    };
    const futmp::TempFile file(pattern(16, 3));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string serial = spec_of(c.board).serial;
        json host = board_host(c.board, serial);
        // The region holds no chain: erased flash with a pattern at its start.
        for (json& r : host["adapters"][0]["flash"]["regions"])
            if (r["code"] == c.region) r["contents"] = {{"hex", famhost::hex_of(pattern(0x400, 0x90))}};
        fvtest::on_host(host, [&] {
            const Bytes before = pelkohost::region_bytes(serial, place_of(serial, c.region));
            const Outcome r = update(file.path(), c.region);
            EXPECT_EQ(r.status, 465u);
            EXPECT_TRUE(
                contains(r.printed, kFailedWrite + std::to_string(port()->DeviceNumber) + " with error (0x0) ("))
                << r.printed;
            EXPECT_TRUE(r.writes.empty());
            EXPECT_TRUE(pelkohost::region_bytes(serial, place_of(serial, c.region)) == before);
        });
    }
}

// What ends the update before its build: no device, a file that cannot be
// read, a layout that cannot be read, a region that cannot be read.
TEST_F(FactoryRegionUpdate, RefusalsBeforeTheBuild) {
    const std::string serial = spec_of(Board::Wenna24).serial;
    const futmp::TempFile fw(firmware(32));
    fvtest::on_host(board_host(Board::Wenna24, serial), [&] {
        std::uint32_t status = 0;
        std::string text = fvtest::printed([&] { status = FABWERKFlashRegionUpdate(nullptr, fw.path(), 0x01); });
        EXPECT_EQ(status, 8u);
        EXPECT_EQ(text, "Adapter not found!\n");

        const std::string missing = ::testing::TempDir() + "factory_region_no_such_file.bin";
        Outcome r = update(missing.c_str(), 0x01);
        EXPECT_EQ(r.status, kCannotRead);
        EXPECT_EQ(r.printed, "") << "no message for an unreadable file";
        EXPECT_TRUE(r.writes.empty());

        bksim::inject_region_status(serial, 0x01, kCbReadFlash, kDriverFailed, 1);
        r = update(fw.path(), 0x01);
        EXPECT_EQ(r.status, 36u);
        EXPECT_EQ(r.printed, "Unable to retrieve current option rom region of this " + hba_of(serial) + "!\n");
        EXPECT_TRUE(r.writes.empty());
        bksim::clear_injections();

        // A record whose handle the FC library does not know: its layout
        // cannot be read.
        SDMDevice stale = *port();
        stale.DeviceHandle = 0x7FFF;
        text = fvtest::printed([&] { status = FABWERKFlashRegionUpdate(&stale, fw.path(), 0x01); });
        EXPECT_EQ(status, 37u);
        EXPECT_EQ(text, "Unable to retrieve flash update layout table of HBA " + std::to_string(stale.DeviceNumber) +
                            " (Error=36)!\n");
    });
    fvtest::in_later_process(board_host(Board::Wenna24, serial),
                             [&] { expect_region(Board::Wenna24, serial, 0x01, Effect::Unchanged, {}, 0); });
}

// ---- the build's tables -----------------------------------------------------------------------------

// Whose boot images are checked and patched, and the firmware header's
// supported value, by region and chip type.
TEST(FactoryRegionBuild, BootCodeDeviceAndSupportedValue) {
    struct DeviceCase {
        std::uint32_t region;
        std::uint8_t chip_type;
        std::uint16_t port_device;
        bool pelko;
        bool free_volt;
        std::uint16_t expected;
    };
    const DeviceCase devices[] = {
        {0x07, 24, 0x2831, false, false, 0x2031}, {0x09, 24, 0x2031, false, false, 0x2031},
        {0x07, 25, 0x2171, true, false, 0x2071},  {0x09, 25, 0x2071, true, false, 0x2071},
        {0x07, 25, 0x2061, false, true, 0x2061},  {0x07, 25, 0x2A61, false, false, 0x2261},
        {0x09, 25, 0x2261, false, false, 0x2261}, {0xA2, 21, 0x8831, false, false, 0x8031},
        {0xA2, 26, 0x8041, false, false, 0x8044}, {0x07, 27, 0x2281, false, false, 0x2281},
        {0xA2, 24, 0x2031, false, false, 0x2031}, {0x07, 21, 0x8031, false, false, 0x8031},
        {0x14, 25, 0x2171, true, false, 0x2171},
    };
    for (const DeviceCase& c : devices) {
        SCOPED_TRACE("region " + std::to_string(c.region) + ", chip type " + std::to_string(c.chip_type));
        factory::Adapter a;
        a.chip_type = c.chip_type;
        a.device_id = c.port_device;
        a.pelko = c.pelko;
        a.free_volt = c.free_volt;
        EXPECT_EQ(factory::boot_code_device(c.region, a), c.expected);
    }

    struct ValueCase {
        std::uint32_t region;
        std::uint8_t chip_type;
        std::uint32_t expected;
    };
    const ValueCase values[] = {
        {0x01, 21, 32},  {0x02, 24, 32},  {0x01, 25, 64}, {0x02, 27, 128},
        {0x01, 26, 128}, {0x01, 17, 128}, {0xA4, 21, 16}, {0xA4, 25, 16},
    };
    for (const ValueCase& c : values)
        EXPECT_EQ(factory::firmware_supported_value(c.region, c.chip_type), c.expected)
            << "region " << c.region << ", chip type " << int{c.chip_type};
}

}  // namespace
