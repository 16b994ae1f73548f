// The online Pelko update over the simulated FG-Q adapter: which image set
// it writes and how the image-status records are switched to it, the
// session around the writes, the activation that runs the new firmware, and
// every way it ends early: what reaches the flash, what a later process
// reads back, and whether the session and the library's online mode were
// ended.
#include "k4xoptionrom_internal.h"
#include "onlinesession_internal.h"
#include "morix/sdmdevice.h"

#include "../src/pelkoplan.h"

#include "flash_family_hosts.h"
#include "flash_versions_host.h"
#include "online_update_host.h"
#include "pelko_update_host.h"
#include "request_scope.h"
#include "sd_activation_double.h"
#include "temp_file.h"

#include "flashfix/families.h"
#include "flashfix/firmware.h"
#include "flashfix/ilt.h"
#include "flashfix/pldm.h"

#include "bksdm/sd_api.h"
#include "bksdm/sd_flash.h"
#include "bksdm/sd_nvram.h"
#include "brenik/testing/clock.h"
#include "brenik/timeseam.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using brenik::testing::seconds_with_clock;
using famhost::Place;
using famhost::RecordForm;
using famhost::StatusRecord;
using flashfix::Bytes;
using fvtest::json;
namespace pelko = morix::flash::pelko;

constexpr std::uint32_t kHost = 1;
using pelkohost::kCbWriteFlash;
using pelkohost::kDriverFailed;
constexpr std::uint32_t kChipResetActivation = 0x20000063;
// The attribute word of the image's RISC firmware; the adapters' running
// firmware has the same unless a test says otherwise.
constexpr std::uint32_t kImageAttributes = 0x15;
constexpr const char* kNewFirmware = "5.5.1";

constexpr const char* kSaved = "Flash update complete. Changes have been saved to adapter.";
constexpr const char* kReboot = "Flash update complete. You must reboot in order for the changes to become effective.";
constexpr const char* kInProgress = "Flash update session in progress, please wait 15 minutes and try again.";
constexpr const char* kNoMemory = "Unable to allocate memory for read buffer!";

// ---- the image ---------------------------------------------------------------------

// The Pelko image with every region the update writes, whose RISC firmware
// carries attribute words (the preset's are 0, which no running firmware
// reports).
flashfix::FamilyPreset online_preset() {
    return onlinehost::with_firmware(flashfix::pelko_full_preset(), 5, 5, 1, FIRMWARE_SUPPORTS_PELKO, kImageAttributes);
}

Bytes online_image() { return flashfix::family_image(online_preset()); }

Bytes component(std::uint16_t code) { return pelkohost::component_of(online_preset(), code); }

// An image whose card lists name only another board of the family.
Bytes image_for_another_board() { return onlinehost::image_for_another_board(online_preset()); }

using flashfix::in_pldm_package;

// A PLDM package whose header claims more bytes than the file holds.
Bytes pldm_header_past_the_file() {
    Bytes b = in_pldm_package(online_image());
    b.resize(0x200);
    b[17] = 0xFF;
    b[18] = 0xFF;
    return b;
}

using pelkohost::padded;
using pelkohost::slice;

// ---- the adapter -----------------------------------------------------------------------

struct AdapterSpec {
    StatusRecord primary{1, 1};
    StatusRecord secondary{0, 0};
    // MPI and Duv firmware as the image has them: nothing asks for a reboot
    // (the Duv SoftROM differs on every adapter).
    bool current_mpi = true;
    bool current_duv = true;
    std::uint64_t running_attributes = kImageAttributes;
    bool primary_status_region = true;
};

json online_host(const std::string& serial, const AdapterSpec& s = {}) {
    famhost::Family13Spec f;
    f.serial = serial;
    f.hosts = {kHost};
    f.primary = s.primary;
    f.secondary = s.secondary;
    f.device_id = pelkohost::kDevice;
    json a = famhost::family13_adapter(f);
    a["update_capabilities"] = s.running_attributes;
    json& regions = a["flash"]["regions"];
    if (s.current_mpi) regions.push_back(famhost::contents_of(famhost::kF13Mpi.code, component(0xD3)));
    if (s.current_duv) regions.push_back(famhost::contents_of(famhost::kF13Duv.code, component(0xD1)));
    if (!s.primary_status_region) {
        json kept = json::array();
        for (const json& r : regions)
            if (r["code"] != famhost::kF13PrimaryStatus.code) kept.push_back(r);
        kept.push_back({{"code", famhost::kF13PrimaryStatus.code}, {"remove", true}});
        regions = std::move(kept);
    }
    return bktest::host(json::array({a}));
}

SDMDevice* port() { return onlinehost::port_of(kHost); }

using onlinehost::hba_of;

// ---- flash read back ------------------------------------------------------------------

// The regions one image set has a copy of, and the shared single copies.
struct SetPlaces {
    Place signature;
    Place boot_code;
    Place ext_mpi;
    Place firmware;
};
SetPlaces set_places(int set) {
    if (set == 1) return {famhost::kF13Signature, famhost::kF13BootCode, famhost::kF13ExtMpi, famhost::kF13Firmware};
    return {famhost::kF13Signature2, famhost::kF13BootCode2, famhost::kF13ExtMpi2, famhost::kF13Firmware2};
}
const Place kShared[] = {famhost::kF13Mpi, famhost::kF13Duv, famhost::kF13DuvSoftRom};

Bytes flash_of(const std::string& serial, const Place& p) { return pelkohost::region_bytes(serial, p); }

using Snapshot = std::map<std::uint32_t, Bytes>;
Snapshot snapshot(const std::string& serial) {
    Snapshot s;
    for (const Place& p : famhost::family13_places()) s[p.code] = flash_of(serial, p);
    return s;
}

// The record written: valid, mask bit 0 and generation as given, erased
// flash behind it.
void expect_record(const std::string& serial, const Place& p, bool active, std::uint16_t generation) {
    SCOPED_TRACE("record of region " + std::to_string(p.code));
    const Bytes region = flash_of(serial, p);
    const pelkohost::Record r = pelkohost::record_of(region);
    EXPECT_EQ(r.signature, pelkohost::kRecordSignature);
    EXPECT_TRUE(r.sum_right);
    EXPECT_EQ(r.mask & 1, active ? 1 : 0);
    EXPECT_EQ(r.generation, generation);
    EXPECT_EQ(slice(region, 16, p.size - 16), Bytes(p.size - 16, 0xFF));
}

// Image set `set` holds the image: firmware and signature as components in
// erased regions, the boot code followed by the image's layout table.
void expect_set_written(const std::string& serial, int set) {
    SCOPED_TRACE("image set " + std::to_string(set));
    const SetPlaces s = set_places(set);
    EXPECT_EQ(flash_of(serial, s.firmware), padded(component(0x01), s.firmware.size));
    EXPECT_EQ(flash_of(serial, s.signature), padded(component(0x9E), s.signature.size));
    EXPECT_EQ(flash_of(serial, s.ext_mpi), padded(component(0xE1), s.ext_mpi.size));
    const Bytes boot = flash_of(serial, s.boot_code);
    const Bytes image = online_image();
    const std::size_t length = component(0x07).size();
    const std::size_t table = flashfix::ilt_table_length(image);
    ASSERT_GE(boot.size(), length + table);
    EXPECT_EQ(boot[0], 0x55);
    EXPECT_EQ(boot[1], 0xAA);
    EXPECT_TRUE(std::equal(image.begin(), image.begin() + 8, boot.begin() + static_cast<std::ptrdiff_t>(length)))
        << "the layout table behind the boot code";
    EXPECT_TRUE(std::all_of(boot.begin() + static_cast<std::ptrdiff_t>(length + table), boot.end(),
                            [](std::uint8_t b) { return b == 0xFF; }));
    for (const Place& p : kShared) {
        const std::uint16_t code = static_cast<std::uint16_t>(p.code);
        EXPECT_EQ(flash_of(serial, p), padded(component(code), p.size)) << "region " << p.code;
    }
}

// Callback 67's image set, as a later process's library reports it.
int active_set() { return onlinehost::active_regions(port()).ActiveGlobalRegions; }

std::string running_firmware() { return onlinehost::running_firmware(port()); }

using onlinehost::firmware_resets;

// A session can be opened (none was left open), and is closed again.
void expect_no_session() { onlinehost::expect_no_session(port()); }

// ---- one update ---------------------------------------------------------------------------

struct Outcome {
    std::uint32_t status = 0xFFFFFFFF;
    std::string printed;
    std::vector<std::uint32_t> writes;  // regions, in order
    std::int64_t seconds = 0;
};

Outcome update(const char* path, std::uint32_t request_region = pelko::kAllRegions) {
    Outcome r;
    const fureq::Request request(request_region);
    SDMDevice* device = port();
    if (device == nullptr) return r;
    r.writes = pelkohost::written_regions([&] {
        r.printed = fvtest::printed(
            [&] { r.seconds = seconds_with_clock([&] { r.status = PelkoOnlineFlashUpdate(device, path, 0); }); });
    });
    return r;
}

// A region as the flash writes name it: the writer writes whole 64 KiB
// blocks, so the second signature copy's write starts at the first's place.
std::uint32_t journal_code(std::uint32_t region) {
    return region == famhost::kF13Signature2.code ? famhost::kF13Signature.code : region;
}
std::vector<std::uint32_t> journal_codes(std::vector<std::uint32_t> regions) {
    std::transform(regions.begin(), regions.end(), regions.begin(), journal_code);
    return regions;
}

using onlinehost::contains;

class PelkoOnlineUpdate : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
    }
};

// ---- region lists and the target set ----------------------------------------------------

TEST(PelkoOnlineLists, SecuredSequenceAndActualRegionOfEachSet) {
    const std::vector<std::uint32_t> set1 = {0x9E, 0x07, 0xD3, 0xE1, 0xD1, 0x67, 0xD2,
                                             0x01, 0x95, 0x96, 0x14, 0x16, 0xD4, 0xD6};
    const std::vector<std::uint32_t> set2 = {0x9F, 0x09, 0xD3, 0xE5, 0xD1, 0x68, 0xD2,
                                             0x02, 0x95, 0x96, 0x50, 0x52, 0xD8, 0xDA};
    struct ListCase {
        std::uint8_t set;
        std::uint32_t count;  // entries cleared first, of a 16-entry list
        std::vector<std::uint32_t> expected;
    };
    std::vector<std::uint32_t> set1_then_kept = set1;
    set1_then_kept.insert(set1_then_kept.end(), {0xAB, 0xAB});
    std::vector<std::uint32_t> set2_cleared = set2;
    set2_cleared.insert(set2_cleared.end(), {0, 0});
    const ListCase lists[] = {
        {1, 14, set1_then_kept},
        {2, 16, set2_cleared},
        {0, 16, std::vector<std::uint32_t>(16, 0)},
        {3, 16, std::vector<std::uint32_t>(16, 0)},
    };
    for (const ListCase& c : lists) {
        SCOPED_TRACE("set " + std::to_string(c.set) + ", count " + std::to_string(c.count));
        std::vector<std::uint32_t> list(16, 0xAB);
        InitPelkoSecuredOnlineFlashUpdateSequence(list.data(), c.count, 0x01, c.set);
        EXPECT_EQ(list, c.expected);
    }

    // Every primary code of the secured list, and the codes with a copy.
    struct RegionCase {
        std::uint32_t region;
        std::uint32_t set2;
    };
    const RegionCase regions[] = {
        {0x01, 0x02}, {0x07, 0x09}, {0x66, 0x67}, {0x9E, 0x9F}, {0xE1, 0xE5}, {0x14, 0x14},
        {0x16, 0x16}, {0x95, 0x95}, {0x96, 0x96}, {0xD1, 0xD1}, {0xD2, 0xD2}, {0xD3, 0xD3},
        {0xD4, 0xD4}, {0xD6, 0xD6}, {0x67, 0x67}, {0x02, 0x02}, {0xFF, 0xFF},
    };
    for (const RegionCase& c : regions) {
        SCOPED_TRACE("region " + std::to_string(c.region));
        std::uint32_t actual = 0x1234;
        EXPECT_EQ(GetActualRegionToUpdate(c.region, &actual, 1), c.region);
        EXPECT_EQ(actual, c.region);
        for (const std::uint8_t other : {std::uint8_t{2}, std::uint8_t{0}, std::uint8_t{3}}) {
            actual = 0x1234;
            EXPECT_EQ(GetActualRegionToUpdate(c.region, &actual, other), c.set2) << "set " << int{other};
            EXPECT_EQ(actual, c.set2);
        }
        EXPECT_EQ(GetActualRegionToUpdate(c.region, nullptr, 2), c.set2);
    }
}

// The rows the flash-level tests cannot plant: unknown masks on either
// side, equal generations of 0, and both wraps of 0xFFFF.
TEST(PelkoOnlineLists, TargetSetAndGenerationOfEachRecordState) {
    struct Case {
        std::uint8_t primary_mask, secondary_mask;
        std::uint16_t primary, secondary;
        std::uint8_t set;
        std::uint16_t generation;
        std::string label;
    };
    const Case cases[] = {
        {1, 0, 7, 6, 2, 8, "(Secondary)"},        {0, 1, 7, 6, 1, 8, "(Primary)"},
        {0, 1, 6, 7, 1, 8, "(Primary)"},          {1, 1, 5, 5, 1, 6, "(Primary **)"},
        {0, 0, 3, 9, 1, 10, "(Primary *)"},       {1, 1, 9, 3, 2, 10, "*(Secondary)"},
        {1, 0, 0xFFFE, 0, 2, 1, "(Secondary)"},   {0, 1, 0, 0xFFFE, 1, 1, "(Primary)"},
        {1, 1, 0, 0, 1, 0, "(Primary **)"},       {2, 0, 4, 9, 1, 9, "(Primary **)"},
        {1, 2, 4, 0, 1, 0, "(Primary **)"},       {2, 2, 0, 0, 1, 0, "(Primary **)"},
        {2, 1, 0, 0x10, 1, 0x10, "(Primary **)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.primary_mask) + "/" + std::to_string(c.secondary_mask) + " generations " +
                     std::to_string(c.primary) + "/" + std::to_string(c.secondary));
        const pelko::OnlineTarget t = pelko::online_target(c.primary_mask, c.secondary_mask, c.primary, c.secondary);
        EXPECT_EQ(t.set, c.set);
        EXPECT_EQ(t.generation, c.generation);
        EXPECT_EQ(std::string(t.label), c.label);
    }
}

// ---- whole updates -------------------------------------------------------------------------

// The records as planted decide the set written and the records written;
// the activation's firmware reset then runs the new set's firmware. A new
// process reads it all back.
TEST_F(PelkoOnlineUpdate, RecordStatesDecideTheSetAndTheNewRecords) {
    struct Case {
        const char* name;
        StatusRecord primary, secondary;
        bool pldm;
        int set;
        bool primary_active;
        std::uint16_t primary_generation;
        bool secondary_active;
        std::uint16_t secondary_generation;
    };
    const Case cases[] = {
        {"primary active 7, secondary 6", {1, 7}, {0, 6}, false, 2, false, 7, true, 8},
        {"both active 5", {1, 5}, {1, 5}, false, 1, true, 6, false, 5},
        {"both inactive 3 and 9", {0, 3}, {0, 9}, false, 1, true, 10, false, 9},
        {"new generation 0xFFFF stored as 1", {1, 0xFFFE}, {0, 0}, false, 2, false, 0xFFFE, true, 1},
        // Rebuilt secondary: its bytes 1-2 (0x42, 0x49) are its generation,
        // one lower counts for the primary's.
        {"garbage secondary", {1, 1}, {0, 0, RecordForm::Garbage}, false, 1, true, 0x4942, false, 0x4942},
        {"image in a PLDM package", {1, 1}, {0, 0}, true, 2, false, 1, true, 2},
    };
    const Bytes image = online_image();
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string serial = "QR" + std::to_string(n++);
        const json host = online_host(serial, {c.primary, c.secondary});
        const futmp::TempFile file(c.pldm ? in_pldm_package(image) : image);
        fvtest::on_host(host, [&] {
            // The set not running gets other chip defaults, so that the
            // new boot code shows where its defaults came from.
            const Place running = c.primary.mask == 1 ? famhost::kF13BootCode : famhost::kF13BootCode2;
            const Place idle = c.primary.mask == 1 ? famhost::kF13BootCode2 : famhost::kF13BootCode;
            bksim::flash_write(serial, idle.start + 0x210, Bytes(0xF0, 0x5A));
            const Snapshot before = snapshot(serial);
            const Outcome r = update(file.path());
            EXPECT_EQ(r.status, 0u) << r.printed;
            EXPECT_TRUE(contains(r.printed, kSaved)) << r.printed;
            EXPECT_EQ(sdactivation::activation().calls(), 1u);
            const std::vector<std::uint32_t> resets = firmware_resets();
            EXPECT_EQ(resets, std::vector<std::uint32_t>{1}) << "the activation's firmware reset only";
            // The other set and the regions the update never writes keep their bytes.
            const SetPlaces other = set_places(3 - c.set);
            for (const Place& p : {other.signature, other.boot_code, other.ext_mpi, other.firmware,
                                   famhost::kF13TrunkingDuv, famhost::kF13TrunkingDuv2})
                EXPECT_EQ(flash_of(serial, p), before.at(p.code)) << "region " << p.code;
            // The boot code keeps the running set's chip defaults.
            const SetPlaces s = set_places(c.set);
            EXPECT_EQ(slice(flash_of(serial, s.boot_code), 0x202, 512), slice(before.at(running.code), 0x202, 512));
            // The set's regions, then the records (the newly active one
            // first), then the memo block and the VPD.
            const std::uint32_t first_record = c.set == 1 ? 0x95 : 0x96;
            const std::uint32_t second_record = c.set == 1 ? 0x96 : 0x95;
            const std::vector<std::uint32_t> head =
                journal_codes({s.signature.code, s.boot_code.code, s.ext_mpi.code, 0xD3, 0xD1, 0xD2, s.firmware.code,
                               first_record, second_record, famhost::kF13MemoBlock.code});
            ASSERT_GE(r.writes.size(), head.size());
            EXPECT_EQ(std::vector<std::uint32_t>(r.writes.begin(), r.writes.begin() + head.size()), head);
            for (auto w = r.writes.begin() + head.size(); w != r.writes.end(); ++w)
                EXPECT_EQ(*w, famhost::kF13Vpd[0].code) << "only the VPD after the memo block";
        });
        fvtest::in_later_process(host, [&] {
            expect_set_written(serial, c.set);
            expect_record(serial, famhost::kF13PrimaryStatus, c.primary_active, c.primary_generation);
            expect_record(serial, famhost::kF13SecondaryStatus, c.secondary_active, c.secondary_generation);
            EXPECT_EQ(active_set(), c.set);
            EXPECT_EQ(running_firmware(), kNewFirmware);
            expect_no_session();
        });
    }
}

// What ends the update after the writes: the reboot need, the activation's
// answer, a failed session end.
TEST_F(PelkoOnlineUpdate, ActivationOrTheRebootText) {
    struct Case {
        const char* name;
        AdapterSpec adapter;
        std::vector<SDStatusCode> activation;  // scripted answers; none: the library's
        bool end_fails;
        std::uint32_t status;
        std::string text;
        std::size_t activations;
        bool new_firmware_running;
    };
    AdapterSpec mpi_changed;
    mpi_changed.current_mpi = false;
    AdapterSpec duv_changed;
    duv_changed.current_duv = false;
    AdapterSpec other_attributes;
    other_attributes.running_attributes = kImageAttributes + 1;
    const Case cases[] = {
        {"activated by the library", {}, {}, false, 0, kSaved, 1, true},
        // The SoftROM that differs after it does not clear the need.
        {"a changed MPI firmware needs a reboot", mpi_changed, {}, false, 201, kReboot, 0, false},
        {"a changed Duv firmware needs a reboot", duv_changed, {}, false, 201, kReboot, 0, false},
        {"attributes other than the running firmware's", other_attributes, {}, false, 201, kReboot, 1, false},
        {"flashed but not activated", {}, {SD_ERR_NOT_ACTIVATED}, false, 201, kReboot, 1, false},
        {"activation answers 0x20000063", {}, {kChipResetActivation}, false, 523, kReboot, 1, false},
        {"activation fails otherwise",
         {},
         {SD_ERR_NOT_SUPPORTED},
         false,
         524,
         "Flash update failed on this HBA ",
         1,
         false},
        {"the session end fails after a complete write", {}, {}, true, 201, kReboot, 0, false},
    };
    const Bytes image = online_image();
    const futmp::TempFile file(image);
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string serial = "QA" + std::to_string(n++);
        const json host = online_host(serial, c.adapter);
        fvtest::on_host(host, [&] {
            for (const SDStatusCode s : c.activation) sdactivation::activation().script({s});
            if (c.end_fails) sdsession::ends().script(SD_ERR_SESSION_EXPIRED);
            const Outcome r = update(file.path());
            EXPECT_EQ(r.status, c.status);
            EXPECT_TRUE(contains(r.printed, c.text)) << r.printed;
            if (c.status == 524) {
                EXPECT_TRUE(contains(r.printed, "with error (0x20000066)")) << r.printed;
            }
            EXPECT_EQ(sdactivation::activation().calls(), c.activations);
            EXPECT_EQ(firmware_resets().size(), c.new_firmware_running ? 1u : 0u) << "no reset but the activation's";
            const auto ends = sdsession::ends().calls();
            ASSERT_EQ(ends.size(), 1u);
            EXPECT_NE(ends[0], 0u) << "the session's own token";
        });
        fvtest::in_later_process(host, [&] {
            expect_set_written(serial, 2);
            expect_record(serial, famhost::kF13SecondaryStatus, true, 2);
            expect_record(serial, famhost::kF13PrimaryStatus, false, 1);
            if (c.new_firmware_running) {
                EXPECT_EQ(running_firmware(), kNewFirmware);
            } else {
                EXPECT_NE(running_firmware(), kNewFirmware);
            }
        });
    }
}

// A write failing at each position, the attributes the library does not
// take, and a failing first record write: the records keep the old set
// active, nothing is activated, and the session is ended.
TEST_F(PelkoOnlineUpdate, AFailureBeforeTheSwitchLeavesTheOldSetActive) {
    struct Case {
        const char* name;
        AdapterSpec adapter;
        std::uint32_t failing;  // the region whose write fails (0: the attributes' send)
        std::uint32_t status;
        std::vector<std::uint32_t> written;  // regions written before the failure
    };
    AdapterSpec both_active;
    both_active.primary = {1, 5};
    both_active.secondary = {1, 5};
    const Case cases[] = {
        {"signature", {}, 0x9F, 510, {}},
        {"boot code", {}, 0x09, 458, {0x9F}},
        {"extended MPI firmware", {}, 0xE5, 511, {0x9F, 0x09}},
        {"MPI firmware", {}, 0xD3, 511, {0x9F, 0x09, 0xE5}},
        {"Duv firmware", {}, 0xD1, 512, {0x9F, 0x09, 0xE5, 0xD3}},
        {"Duv SoftROM", {}, 0xD2, 512, {0x9F, 0x09, 0xE5, 0xD3, 0xD1}},
        {"RISC firmware", {}, 0x02, 459, {0x9F, 0x09, 0xE5, 0xD3, 0xD1, 0xD2}},
        {"attributes not taken", {}, 0, 459, {0x9F, 0x09, 0xE5, 0xD3, 0xD1, 0xD2}},
        {"newly active secondary record", {}, 0x96, 515, {0x9F, 0x09, 0xE5, 0xD3, 0xD1, 0xD2, 0x02}},
        {"newly active primary record", both_active, 0x95, 514, {0x9E, 0x07, 0xE1, 0xD3, 0xD1, 0xD2, 0x01}},
    };
    const Bytes image = online_image();
    const futmp::TempFile file(image);
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string serial = "QF" + std::to_string(n++);
        const json host = online_host(serial, c.adapter);
        fvtest::on_host(host, [&] {
            const Snapshot before = snapshot(serial);
            if (c.failing == 0) {
                sdsession::sends().script(SD_ERR_INVALID_REQUEST);
            } else {
                bksim::inject_region_status(serial, static_cast<std::uint16_t>(c.failing), kCbWriteFlash, kDriverFailed,
                                            1);
            }
            const Outcome r = update(file.path());
            bksim::clear_injections();
            EXPECT_EQ(r.status, c.status) << r.printed;
            std::vector<std::uint32_t> attempted = c.written;
            if (c.failing != 0) attempted.push_back(c.failing);
            EXPECT_EQ(r.writes, journal_codes(attempted)) << "nothing after the failure";
            EXPECT_EQ(sdactivation::activation().calls(), 0u);
            EXPECT_TRUE(firmware_resets().empty());
            const auto ends = sdsession::ends().calls();
            ASSERT_EQ(ends.size(), 1u);
            EXPECT_NE(ends[0], 0u) << "the session's own token";
            // Both records as they were, and every region not written.
            for (const Place& p : famhost::family13_places()) {
                if (std::find(c.written.begin(), c.written.end(), p.code) != c.written.end()) continue;
                EXPECT_EQ(flash_of(serial, p), before.at(p.code)) << "region " << p.code;
            }
            if (c.failing == 0) {
                const auto sent = sdsession::sends().calls();
                ASSERT_EQ(sent.size(), 1u);
                EXPECT_EQ(sent[0], kImageAttributes);
            }
        });
        fvtest::in_later_process(host, [&] {
            EXPECT_EQ(active_set(), 1) << "the old set";
            expect_no_session();
        });
    }
}

// Every refusal before the session: nothing written, no session opened, and
// the library's online mode ended, so that an offline write of the firmware
// region goes through afterwards.
TEST_F(PelkoOnlineUpdate, RefusalsBeforeTheSessionEndOnlineMode) {
    struct Case {
        const char* name;
        AdapterSpec adapter;
        Bytes image;
        std::uint32_t request_region;
        bool primary_status_unreadable;
        std::uint32_t status;
        std::string text;  // after "HBA <n> (" when it names the adapter
        bool names_adapter;
    };
    AdapterSpec no_primary_status;
    no_primary_status.primary_status_region = false;
    const Case cases[] = {
        // The header check's 451 has no text of its own.
        {"image for another board", {}, image_for_another_board(), 0xFF, false, 34, "Incorrect flash image for ", true},
        {"request for one region",
         {},
         online_image(),
         0x07,
         false,
         34,
         "Unable to complete updating all flash regions (0 of 10) of ",
         true},
        {"primary image status not readable",
         {},
         online_image(),
         0xFF,
         true,
         36,
         "Unable to retrieve current option rom region of this ",
         true},
        {"primary image status size unknown", no_primary_status, online_image(), 0xFF, false, 115, kNoMemory, false},
        {"PLDM header past the file",
         {},
         pldm_header_past_the_file(),
         0xFF,
         false,
         33,
         "appears to be corrupted!",
         false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string serial = "QV" + std::to_string(n++);
        const json host = online_host(serial, c.adapter);
        const futmp::TempFile file(c.image);
        fvtest::on_host(host, [&] {
            const Snapshot before = snapshot(serial);
            // The size query's test read passes; the record's read fails.
            if (c.primary_status_unreadable)
                sdsession::reads().fail_after(famhost::kF13PrimaryStatus.code, 1, SD_ERR_INVALID_REQUEST);
            const Outcome r = update(file.path(), c.request_region);
            sdsession::reads().fail_after(0, 0, SD_ERR_NONE);
            EXPECT_EQ(r.status, c.status);
            const std::string expected = c.names_adapter ? c.text + hba_of(port()) : c.text;
            EXPECT_TRUE(contains(r.printed, expected)) << r.printed;
            EXPECT_TRUE(r.writes.empty());
            EXPECT_EQ(r.seconds, 0) << "no wait before the session";
            EXPECT_TRUE(sdsession::starts().calls().empty()) << "no session";
            EXPECT_EQ(sdsession::ends().calls(), std::vector<std::uint64_t>{0}) << "online mode ended";
            EXPECT_EQ(sdactivation::activation().calls(), 0u);
            EXPECT_EQ(snapshot(serial), before);
            // An offline write of the firmware region is not taken for an
            // online one without a session.
            Bytes firmware = before.at(famhost::kF13Firmware.code);
            firmware[0x200] ^= 0xFF;
            EXPECT_EQ(SDUpdateOptionRomEx2(port()->DeviceHandle, 0, firmware.data(),
                                           static_cast<SD_UINT32>(firmware.size()), 0x01),
                      SD_ERR_NONE);
            EXPECT_EQ(flash_of(serial, famhost::kF13Firmware), firmware);
        });
    }
}

// A session another process opened keeps the update out until its token
// expires after 900 seconds.
TEST_F(PelkoOnlineUpdate, ASecondUpdateWaitsForTheOpenSession) {
    const std::string serial = "QS";
    const json host = online_host(serial);
    const futmp::TempFile file(online_image());
    onlinehost::open_session_elsewhere(host, kHost);
    fvtest::in_later_process(host, [&] {
        const Snapshot before = snapshot(serial);
        const Outcome refused = update(file.path());
        EXPECT_EQ(refused.status, 525u);
        EXPECT_TRUE(contains(refused.printed, kInProgress)) << refused.printed;
        EXPECT_TRUE(refused.writes.empty());
        EXPECT_EQ(snapshot(serial), before);
        EXPECT_EQ(sdsession::ends().calls(), std::vector<std::uint64_t>{0}) << "online mode ended";
        EXPECT_EQ(sdactivation::activation().calls(), 0u);

        brenik::timeseam::set_virtual_seconds(brenik::timeseam::now() + 900);
        const Outcome later = update(file.path());
        EXPECT_EQ(later.status, 0u) << later.printed;
        EXPECT_TRUE(contains(later.printed, kSaved)) << later.printed;
    });
    fvtest::in_later_process(host, [&] {
        expect_set_written(serial, 2);
        EXPECT_EQ(active_set(), 2);
        expect_no_session();
    });
}

}  // namespace
