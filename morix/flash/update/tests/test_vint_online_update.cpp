// The online Vint update over the simulated FG-D adapter: which copies it
// writes for each running image set and FC board config copy, what the new
// board config and boot code carry over from the running ones, the Flash
// Memo Block and the two record switches, the reboot need and the
// activation, and every way it ends early or is interrupted: what reaches
// the flash, what a later process reads back (callback 67, the active-region
// summary), and that a later run completes.
#include "morix/imagestatus.h"
#include "k4xoptionrom_internal.h"
#include "onlinesession_internal.h"
#include "morix/preserve.h"
#include "morix/sdmdevice.h"

#include "flash_family_hosts.h"
#include "flash_versions_host.h"
#include "online_update_host.h"
#include "request_scope.h"
#include "sd_activation_double.h"
#include "temp_file.h"

#include "flashfix/bytes.h"
#include "flashfix/families.h"
#include "flashfix/firmware.h"
#include "flashfix/ilt.h"
#include "flashfix/pldm.h"

#include "bksdm/sd_api.h"
#include "bksdm/sd_flash.h"
#include "bksdm/sd_nvram.h"
#include "bksim/control.h"
#include "brenik/testing/clock.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// ---- a double of the region writer every flash write of the update goes through ----------------------

namespace sdwrite {

using WriterEntry = SDStatusCode (*)(int, SD_UINT16, SD_UINT8*, SD_UINT32, SD_UINT32);

// Records the region of every write, in order, and lets one write of a
// region answer a status of the test's choice. The flash writes of adjacent
// regions rewrite whole shared 64 KiB blocks, so neither the write journal
// nor a region fault of the simulator tells an image-status record from the
// auxiliary record beside it; the region argument does.
class Writer {
public:
    // After `passing` writes of `region` went through, the next one answers
    // `status` without a write; SD_ERR_NOT_ACTIVATED writes first, as the
    // library does when it holds a region's reset back.
    void fail(std::uint32_t region, SDStatusCode status, int passing = 0) {
        const std::lock_guard lock(mutex_);
        rules_.push_back({region, passing, status});
    }
    std::vector<std::uint32_t> regions() const {
        const std::lock_guard lock(mutex_);
        return regions_;
    }
    SDStatusCode call(WriterEntry next, int device, SD_UINT16 disable_reset, SD_UINT8* buffer, SD_UINT32 size,
                      SD_UINT32 region) {
        std::optional<SDStatusCode> answer;
        {
            const std::lock_guard lock(mutex_);
            regions_.push_back(region);
            for (Rule& r : rules_) {
                if (r.region != region || r.spent) continue;
                if (r.passing > 0) {
                    --r.passing;
                    break;
                }
                r.spent = true;
                answer = r.status;
                break;
            }
        }
        if (answer && *answer != SD_ERR_NOT_ACTIVATED) return *answer;
        const SDStatusCode status = next(device, disable_reset, buffer, size, region);
        return answer && status == SD_ERR_NONE ? *answer : status;
    }

private:
    struct Rule {
        std::uint32_t region;
        int passing;
        SDStatusCode status;
        bool spent = false;
    };
    mutable std::mutex mutex_;
    std::vector<Rule> rules_;
    std::vector<std::uint32_t> regions_;
};

Writer& writer() {
    static Writer w;
    return w;
}

}  // namespace sdwrite

extern "C" SDStatusCode SDUpdateOptionRomEx2(int Device, SD_UINT16 DisableReset, SD_UINT8* pBuffer,
                                             SD_UINT32 BufferSize, SD_UINT32 Region) {
    static const auto next = sdsession::library_entry<sdwrite::WriterEntry>("SDUpdateOptionRomEx2");
    return sdwrite::writer().call(next, Device, DisableReset, pBuffer, BufferSize, Region);
}

namespace {

using brenik::testing::seconds_with_clock;
using famhost::Family14State;
using famhost::Place;
using flashfix::Bytes;
using fvtest::json;
using onlinehost::contains;

constexpr std::uint32_t kHost = 1;
constexpr std::uint32_t kAllRegions = 0xFF;
constexpr std::uint64_t kCbWriteFlash = 22;
constexpr std::uint32_t kDriverFailed = 6;
constexpr SDStatusCode kRefused = SD_ERR_INVALID_REQUEST;
constexpr SDStatusCode kChipResetActivation = 0x20000063;

// The attribute word of the image's RISC firmware, which the adapters'
// running firmware reports too.
constexpr std::uint32_t kImageAttributes = 0x15;
constexpr const char* kNewFirmware = "6.0.1";
// Subsystem IDs the image's FC board config names; the adapter's are the
// preset's.
constexpr std::uint16_t kOtherVendor = 0x1F2A;
constexpr std::uint16_t kOtherDevice = 0x0B17;
constexpr std::uint8_t kImageDefaultsFill = 0xC3;

constexpr std::uint32_t kMemoNotUpdated = 526;

constexpr const char* kSaved = "Flash update complete. Changes have been saved to adapter.";
constexpr const char* kReboot = "Flash update complete. You must reboot in order for the changes to become effective.";

// ---- the image ---------------------------------------------------------------------

// The Vint image with valid payload tables, whose RISC firmware names the
// Vint chip and carries attribute words, whose boot code carries a BIOS
// defaults block, and whose FC board config names another board (the update
// must name the adapter).
flashfix::FamilyPreset online_preset() {
    flashfix::FamilyPreset p =
        onlinehost::with_firmware(flashfix::vint_full_preset(), 6, 0, 1, FIRMWARE_SUPPORTS_VINT, kImageAttributes);
    p.components[flashfix::region_index(p, 0x07)] = flashfix::pelko_boot_code(p.device_id, kImageDefaultsFill);
    flashfix::VintFcBoardConfigSpec fbc;
    fbc.subsystem_vendor = kOtherVendor;
    fbc.subsystem_device = kOtherDevice;
    fbc.settings = {0x3C, 0x01, {0x0E, 0x0F, 0x10, 0x11}, {0x02, 0x00, 0x02, 0x00}};
    p.components[flashfix::region_index(p, 0xBA)] = flashfix::vint_fc_board_config(fbc);
    return p;
}

const flashfix::FamilyPreset& preset() {
    static const flashfix::FamilyPreset p = online_preset();
    return p;
}

Bytes online_image() { return flashfix::family_image(preset()); }

const Bytes& component(std::uint32_t code) {
    return preset().components.at(flashfix::region_index(preset(), static_cast<std::uint16_t>(code)));
}

// An image whose card lists name only another board of the family.
Bytes image_for_another_board() { return onlinehost::image_for_another_board(preset()); }

// ---- the regions the update writes ------------------------------------------------------

// One write step: the list code, its copy in each set, its failure status.
struct Step {
    std::uint32_t code;
    Place set1;
    Place set2;
    std::uint32_t failure;
};
// In write order (the order of the update's region list).
const Step kSteps[] = {
    {0x9E, famhost::kF14Signature, famhost::kF14Signature2, 510},
    {0x07, famhost::kF14BootCode, famhost::kF14BootCode2, 458},
    {0x11, famhost::kF14BootCodeExp, famhost::kF14BootCodeExp2, 466},
    {0xD2, famhost::kF14DuvSoftRom, famhost::kF14DuvSoftRom2, 527},
    {0xD1, famhost::kF14Duv, famhost::kF14Duv2, 512},
    {0xCF, famhost::kF14DuvBoardConfig, famhost::kF14DuvBoardConfig2, 530},
    {0x13, famhost::kF14FwPreload, famhost::kF14FwPreload2, 532},
    {0x101, famhost::kF14MpiSoftRom, famhost::kF14MpiSoftRom2, 528},
    {0xD3, famhost::kF14Mpi, famhost::kF14Mpi2, 511},
    {0x102, famhost::kF14PcieSerdes, famhost::kF14PcieSerdes2, 529},
    {0x103, famhost::kF14FcSoftRom, famhost::kF14FcSoftRom2, 533},
    {0xBA, famhost::kF14FcBoardConfig, famhost::kF14FcBoardConfig2, 531},
    {0x01, famhost::kF14Firmware, famhost::kF14Firmware2, 459},
};
// The components whose change needs a reboot.
const std::uint32_t kRebootComponents[] = {0xD3, 0xD1, 0x102, 0xCF, 0x13};

const Step& step_of(std::uint32_t code) {
    for (const Step& s : kSteps)
        if (s.code == code) return s;
    throw std::out_of_range("no step");
}
const Place& copy_in(const Step& s, int set) { return set == 1 ? s.set1 : s.set2; }
const Place& board_config_copy(int copy) {
    return copy == 1 ? famhost::kF14FcBoardConfig : famhost::kF14FcBoardConfig2;
}

// Which set runs and which FC board config copy the records name; which
// auxiliary record is the active one.
struct Running {
    int set;
    int board;
    bool primary_aux_active;
};
Running running_of(Family14State state) {
    switch (state) {
    case Family14State::Set1Board1: return {1, 1, true};
    case Family14State::Set2Board1: return {2, 1, true};
    case Family14State::Set1Board2: return {1, 2, false};
    case Family14State::Erased: break;
    }
    return {0, 0, true};
}

// The region written for a step: the copy of the set not running; for the
// FC board config the copy not named active.
std::uint32_t written_region(const Step& s, const Running& r) {
    if (s.code == 0xBA) return board_config_copy(3 - r.board).code;
    return copy_in(s, 3 - r.set).code;
}

// Every write of a complete update, in order: the steps, the memo block of
// the set activated, its image-status record then the other, the auxiliary
// record made active then the other.
std::vector<std::uint32_t> complete_writes(const Running& r) {
    std::vector<std::uint32_t> w;
    for (const Step& s : kSteps) w.push_back(written_region(s, r));
    const int activated = 3 - r.set;
    w.push_back(activated == 2 ? famhost::kF14MemoBlock2.code : famhost::kF14MemoBlock.code);
    w.push_back(activated == 2 ? 0x96 : 0x95);
    w.push_back(activated == 2 ? 0x95 : 0x96);
    w.push_back(r.primary_aux_active ? 0x126 : 0x125);
    w.push_back(r.primary_aux_active ? 0x125 : 0x126);
    return w;
}

// ---- the adapter -----------------------------------------------------------------------

struct AdapterSpec {
    Family14State state = Family14State::Set1Board1;
    // Reboot components (list codes) whose running copy stays older than
    // the image's; the others hold the image's, so that they ask for no
    // reboot.
    std::vector<std::uint32_t> stale;
    bool without_running_board_config = false;
    std::vector<json> changes;           // further region changes, applied last
    std::vector<std::uint32_t> removed;  // regions the layout does not list
};

// Changes the region of `change`'s code when the description already names
// it (the fields of `change` replace its own), else adds the change.
void put_region(json& regions, const json& change) {
    for (json& r : regions)
        if (r["code"] == change["code"]) {
            for (auto it = change.begin(); it != change.end(); ++it) r[it.key()] = it.value();
            return;
        }
    regions.push_back(change);
}

json vint_host(const std::string& serial, const AdapterSpec& a = {}) {
    famhost::Family14Spec s = famhost::family14_spec(serial, {kHost}, a.state);
    s.without_running_board_config = a.without_running_board_config;
    json adapter = famhost::family14_adapter(s);
    adapter["update_capabilities"] = kImageAttributes;
    json& regions = adapter["flash"]["regions"];
    const Running r = running_of(a.state);
    if (r.set != 0)
        for (const std::uint32_t code : kRebootComponents) {
            if (std::find(a.stale.begin(), a.stale.end(), code) != a.stale.end()) continue;
            put_region(regions, famhost::contents_of(copy_in(step_of(code), r.set).code, component(code)));
        }
    for (const json& c : a.changes) put_region(regions, c);
    for (const std::uint32_t code : a.removed) {
        json kept = json::array();
        bool added = false;
        for (const json& region : regions) {
            if (region["code"] != code)
                kept.push_back(region);
            else
                added = added || region.contains("start");
        }
        if (!added) kept.push_back({{"code", code}, {"remove", true}});
        regions = std::move(kept);
    }
    return bktest::host(json::array({adapter}));
}

SDMDevice* port() { return onlinehost::port_of(kHost); }

using onlinehost::hba_of;

// The final report of a failed update: "Flash update failed with HBA <n>
// (<model>). Error <status>!".
void expect_failure_report(const std::string& printed, std::uint32_t status) {
    const std::string head = "Flash update failed with " + hba_of(port());
    const std::string tail = "). Error " + std::to_string(status) + "!";
    const auto at = printed.find(head);
    ASSERT_NE(at, std::string::npos) << printed;
    EXPECT_NE(printed.find(tail, at), std::string::npos) << printed;
}

// ---- flash read back ------------------------------------------------------------------

Bytes flash_of(const std::string& serial, const Place& p) { return bksim::flash_read(serial, p.start, p.size); }

using Snapshot = std::map<std::uint32_t, Bytes>;
Snapshot snapshot(const std::string& serial) {
    Snapshot s;
    for (const Place& p : famhost::family14_places()) s[p.code] = flash_of(serial, p);
    return s;
}

// Every region but those named keeps what it held.
void expect_unchanged_but(const std::string& serial, const Snapshot& before,
                          const std::vector<std::uint32_t>& written) {
    for (const Place& p : famhost::family14_places()) {
        if (std::find(written.begin(), written.end(), p.code) != written.end()) continue;
        EXPECT_TRUE(flash_of(serial, p) == before.at(p.code)) << "region 0x" << std::hex << p.code << " changed";
    }
}

using flashfix::padded;
using flashfix::slice;
bool erased_from(const Bytes& b, std::size_t at) {
    return std::all_of(b.begin() + static_cast<std::ptrdiff_t>(at), b.end(), [](std::uint8_t x) { return x == 0xFF; });
}

// A boot code region as written: the component, the layout table behind
// it, erased flash after.
void expect_boot_code_with_table(const Bytes& region, std::uint32_t code) {
    SCOPED_TRACE("boot code " + std::to_string(code));
    const Bytes image = online_image();
    const std::size_t length = component(code).size();
    const std::size_t table = flashfix::ilt_table_length(image);
    ASSERT_GE(region.size(), length + table);
    EXPECT_EQ(region[0], 0x55);
    EXPECT_EQ(region[1], 0xAA);
    EXPECT_EQ(slice(region, length, 8), slice(image, 0, 8)) << "the layout table behind the component";
    EXPECT_TRUE(erased_from(region, length + table));
}

// The new FC board config: the image's table with the running copy's
// transceiver poll time and enable bit, per port the credit-recovery value
// and the FEC bit; the adapter's subsystem IDs; a checksum over the table's
// length. Nothing else of the image's table changes.
void expect_board_config(const Bytes& written, const Bytes& running) {
    using namespace flashfix;
    SCOPED_TRACE("FC board config");
    const Bytes image = padded(component(0xBA), written.size());
    ASSERT_GE(running.size(), CORE_FBC_MIN_IMAGE_SIZE);
    EXPECT_EQ(written[kFbcPollTimeAt], running[kFbcPollTimeAt]);
    EXPECT_EQ(written[kFbcPollEnableAt] & 1, running[kFbcPollEnableAt] & 1);
    std::vector<std::size_t> carried = {kFbcPollTimeAt, kFbcPollEnableAt};
    for (std::size_t p = 0; p < 4; ++p) {
        const std::size_t bbcr = kFbcPortAt + kFbcPortStride * p;
        const std::size_t flags = bbcr + kFbcPortFlagsStep;
        EXPECT_EQ(written[bbcr] & 0x7F, running[bbcr] & 0x7F) << "port " << p;
        EXPECT_EQ(written[flags] & 0x02, running[flags] & 0x02) << "port " << p;
        carried.insert(carried.end(), {bbcr, flags});
    }
    EXPECT_EQ(get16(written, 16), preset().subsystem_vendor);
    EXPECT_EQ(get16(written, 18), preset().subsystem_device);
    const std::uint32_t words = get32(written, 12);
    EXPECT_EQ(words, kVintSerdesAt / 4);
    EXPECT_EQ(word_sum32(written, 0, words), 0u);
    // The serdes table names the adapter too and sums to 0 over its length.
    EXPECT_EQ(get16(written, kVintSerdesAt + 16), preset().subsystem_vendor);
    EXPECT_EQ(get16(written, kVintSerdesAt + 18), preset().subsystem_device);
    EXPECT_EQ(word_sum32(written, kVintSerdesAt, get32(written, kVintSerdesAt + 12)), 0u);
    const auto stamped = [](std::size_t i) {
        for (const std::size_t at : {std::size_t{0}, kVintSerdesAt})
            if ((i >= at + 8 && i < at + 12) || (i >= at + 16 && i < at + 20)) return true;
        return false;
    };
    std::size_t differing = 0;
    for (std::size_t i = 0; i < written.size(); ++i) {
        if (stamped(i) || std::find(carried.begin(), carried.end(), i) != carried.end()) continue;
        if (written[i] != image[i]) ++differing;
    }
    EXPECT_EQ(differing, 0u) << "bytes of the image's table changed";
}

// The set written holds the image: every component in its erased region,
// the boot codes with the layout table, the boot code with the running
// one's BIOS defaults, the board config copy not running with the running
// one's settings (the running copies are never written).
void expect_set_written(const std::string& serial, const Running& r) {
    const int set = 3 - r.set;
    SCOPED_TRACE("image set " + std::to_string(set) + " written");
    for (const Step& s : kSteps) {
        if (s.code == 0x07 || s.code == 0x11 || s.code == 0xBA) continue;
        const Place& p = copy_in(s, set);
        EXPECT_EQ(flash_of(serial, p), padded(component(s.code), p.size)) << "region " << p.code;
    }
    const Bytes boot = flash_of(serial, copy_in(step_of(0x07), set));
    expect_boot_code_with_table(boot, 0x07);
    const Bytes running_boot = flash_of(serial, copy_in(step_of(0x07), r.set));
    EXPECT_EQ(slice(boot, 0x202, 512), slice(running_boot, 0x202, 512)) << "the running boot code's BIOS defaults";
    expect_boot_code_with_table(flash_of(serial, copy_in(step_of(0x11), set)), 0x11);
    expect_board_config(flash_of(serial, board_config_copy(3 - r.board)), flash_of(serial, board_config_copy(r.board)));
}

// Callback 67 and the inventory's active-region summary agree on the set
// and the FC board config copy.
void expect_active(int set, int board) {
    const SD_ACTIVE_REGIONS regions = onlinehost::active_regions(port());
    EXPECT_EQ(regions.ActiveGlobalRegions, set);
    EXPECT_EQ(regions.ActiveBoardConfig, board);
    FlashActiveRegionInfo info{};
    EXPECT_EQ(CoreGetAdapterFlashActiveRegions(port(), &info), 0);
    EXPECT_EQ(info.ImageSet, set);
    EXPECT_EQ(info.BoardConfig, board);
}

// ---- one update ---------------------------------------------------------------------------

struct Outcome {
    std::uint32_t status = 0xFFFFFFFF;
    std::string printed;
    std::vector<std::uint32_t> writes;  // regions, in order
    std::int64_t seconds = 0;
};

Outcome update(const char* path, std::uint32_t request_region = kAllRegions) {
    Outcome r;
    const fureq::Request request(request_region);
    SDMDevice* device = port();
    if (device == nullptr) return r;
    const std::size_t earlier = sdwrite::writer().regions().size();
    r.printed = fvtest::printed(
        [&] { r.seconds = seconds_with_clock([&] { r.status = VintOnlineFlashUpdate(device, path, 0, 1); }); });
    const std::vector<std::uint32_t> all = sdwrite::writer().regions();
    r.writes.assign(all.begin() + static_cast<std::ptrdiff_t>(earlier), all.end());
    return r;
}

// The session the update opened was ended with its own token, once.
void expect_session_ended() {
    const auto ends = sdsession::ends().calls();
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_NE(ends[0], 0u) << "the session's own token";
}

class VintOnlineUpdate : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
    }
};

// ---- the region lists ----------------------------------------------------------------------

TEST(VintOnlineLists, SequenceOfEachSet) {
    const std::vector<std::uint32_t> set1 = {0x9E, 0x07,  0x11,  0xD2, 0xD1, 0xCF, 0x13, 0x101,
                                             0xD3, 0x102, 0x103, 0xBA, 0x01, 0xDF, 0x95, 0x125};
    const std::vector<std::uint32_t> set2 = {0x9F, 0x09,  0x0A,  0x105, 0xF1, 0x106, 0x107, 0x108,
                                             0xF0, 0x109, 0x10A, 0x10B, 0x02, 0x211, 0x96,  0x126};
    const auto then = [](std::vector<std::uint32_t> head, std::size_t n, std::uint32_t value) {
        head.insert(head.end(), n, value);
        return head;
    };
    struct Case {
        std::uint8_t set;
        std::uint32_t count;  // entries cleared first, of a 20-entry list
        std::vector<std::uint32_t> expected;
    };
    const Case cases[] = {
        {1, 20, then(set1, 4, 0)},
        {2, 20, then(set2, 4, 0)},
        {1, 16, then(set1, 4, 0xAB)},
        {0, 20, std::vector<std::uint32_t>(20, 0)},
        {3, 20, std::vector<std::uint32_t>(20, 0)},
        {3, 18, then(std::vector<std::uint32_t>(18, 0), 2, 0xAB)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("set " + std::to_string(c.set) + ", count " + std::to_string(c.count));
        std::vector<std::uint32_t> list(20, 0xAB);
        InitOnlineFlashUpdateSequenceForVintAdapter(list.data(), c.count, 0x02, c.set);
        EXPECT_EQ(list, c.expected);
    }
}

// ---- whole updates -------------------------------------------------------------------------

// The running set and board config copy decide every copy written; the
// board config and boot code carry the running ones' settings; the memo
// block goes to the set activated, the records name it and the board config
// copy written; the activation runs its firmware. A new process reads it
// all back.
TEST_F(VintOnlineUpdate, RunningSetDecidesTheCopiesWrittenAndActivated) {
    struct Case {
        const char* name;
        Family14State state;
        bool pldm;
    };
    const Case cases[] = {
        {"set 1 and board config 1 running", Family14State::Set1Board1, false},
        {"set 2 running, board config 1", Family14State::Set2Board1, false},
        // The board config goes to 0xBA, its set-1 copy, the one not running.
        {"set 1 running, board config 2", Family14State::Set1Board2, false},
        {"image in a PLDM package", Family14State::Set1Board1, true},
    };
    const Bytes image = online_image();
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string serial = "DR" + std::to_string(n++);
        const Running r = running_of(c.state);
        const json host = vint_host(serial, {c.state});
        const futmp::TempFile file(c.pldm ? flashfix::in_pldm_package(image) : image);
        fvtest::on_host(host, [&] {
            // The copies not running get other BIOS defaults, so that the
            // new boot code shows where its defaults came from.
            bksim::flash_write(serial, copy_in(step_of(0x07), 3 - r.set).start + 0x210, Bytes(0xF0, 0x5A));
            const Snapshot before = snapshot(serial);
            ASSERT_NE(slice(before.at(copy_in(step_of(0x07), r.set).code), 0x202, 512),
                      slice(before.at(copy_in(step_of(0x07), 3 - r.set).code), 0x202, 512));
            const Outcome u = update(file.path());
            EXPECT_EQ(u.status, 0u) << u.printed;
            EXPECT_TRUE(contains(u.printed, kSaved)) << u.printed;
            const std::string activated = r.set == 1 ? "Secondary" : "Primary";
            EXPECT_TRUE(contains(u.printed, "Updating Adapter " + activated + " Image Status... ")) << u.printed;
            EXPECT_TRUE(contains(u.printed, "Updating Adapter " + activated + " Aux Image Status... ")) << u.printed;
            EXPECT_EQ(u.writes, complete_writes(r));
            // 5 s after each region write and 5 more before the firmware's
            // verification, 4 after the loop, 1 after each of the four
            // verification texts of the two switches, 2 before the end.
            EXPECT_EQ(u.seconds, 13 * 5 + 5 + 4 + 4 + 2);
            EXPECT_EQ(sdactivation::activation().calls(), 1u);
            EXPECT_EQ(onlinehost::firmware_resets(), std::vector<std::uint32_t>{1}) << "the activation's reset only";
            expect_session_ended();
            const auto sent = sdsession::sends().calls();
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(sent[0], kImageAttributes);
            // The running set, the running board config and every region
            // the update does not write keep their bytes.
            expect_unchanged_but(serial, before, u.writes);
        });
        fvtest::in_later_process(host, [&] {
            const int activated = 3 - r.set;
            expect_set_written(serial, r);
            const Place memo = activated == 2 ? famhost::kF14MemoBlock2 : famhost::kF14MemoBlock;
            EXPECT_EQ(slice(flash_of(serial, memo), 0, 4), (Bytes{'F', 'M', 'B', 'S'})) << "the memo block";
            expect_active(activated, 3 - r.board);
            EXPECT_EQ(onlinehost::running_firmware(port()), kNewFirmware);
            onlinehost::expect_no_session(port());
        });
    }
}

// Which differences need a reboot and what the activation answers: a
// changed MPI or Duv firmware, PCIe serdes, Duv board config or firmware
// preload ends with 201 and the new set named active, without activation;
// the soft ROMs, board config and boot code, which differ on every adapter
// here, do not. A write answered "written, reset disabled", the
// activation's answers and a failed session end after a complete write.
TEST_F(VintOnlineUpdate, RebootNeedOrTheActivationsAnswer) {
    struct Case {
        const char* name;
        std::vector<std::uint32_t> stale;
        std::optional<std::uint32_t> held_reset;  // a region whose write answers 0x20000100
        std::vector<SDStatusCode> activation;     // scripted answers; none: the library's
        bool end_fails;
        std::uint32_t status;
        std::string text;
        std::size_t activations;
    };
    const Case cases[] = {
        {"only soft ROMs, board config and boot code differ", {}, std::nullopt, {}, false, 0, kSaved, 1},
        {"MPI firmware differs", {0xD3}, std::nullopt, {}, false, 201, kReboot, 0},
        {"Duv firmware differs", {0xD1}, std::nullopt, {}, false, 201, kReboot, 0},
        {"PCIe serdes differs", {0x102}, std::nullopt, {}, false, 201, kReboot, 0},
        {"Duv board config differs", {0xCF}, std::nullopt, {}, false, 201, kReboot, 0},
        {"firmware preload differs", {0x13}, std::nullopt, {}, false, 201, kReboot, 0},
        {"a write answers written, reset disabled", {}, 0x105, {}, false, 201, kReboot, 0},
        {"activation answers flashed, not activated", {}, std::nullopt, {SD_ERR_NOT_ACTIVATED}, false, 201, kReboot, 1},
        {"activation answers 0x20000063", {}, std::nullopt, {kChipResetActivation}, false, 523, kReboot, 1},
        {"activation fails otherwise", {}, std::nullopt, {SD_ERR_NOT_SUPPORTED}, false, 524, "). Error 524!", 1},
        // The records already name the new set: it runs after a reset.
        {"the session end fails after a complete write", {}, std::nullopt, {}, true, 201, kReboot, 0},
    };
    const Bytes image = online_image();
    const futmp::TempFile file(image);
    const Running r = running_of(Family14State::Set1Board1);
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string serial = "DB" + std::to_string(n++);
        const json host = vint_host(serial, {Family14State::Set1Board1, c.stale});
        fvtest::on_host(host, [&] {
            if (&c == &cases[0]) {
                // The components that need no reboot do differ from the image's.
                SFlashComponentsVersion v{};
                ASSERT_EQ(GetAdapterFlashComponentsVersion(port(), &v), 0u);
                EXPECT_NE(v.DuvSoftRomVersion[0], 6);
                EXPECT_NE(v.FcBrdCfgVersion[0], 6);
                EXPECT_NE(v.MpiSoftRomVersion[0], 6);
                EXPECT_NE(v.BiosVersion[0], 5);
            }
            if (c.held_reset) sdwrite::writer().fail(*c.held_reset, SD_ERR_NOT_ACTIVATED);
            for (const SDStatusCode s : c.activation) sdactivation::activation().script({s});
            if (c.end_fails) sdsession::ends().script(SD_ERR_SESSION_EXPIRED);
            const Outcome u = update(file.path());
            EXPECT_EQ(u.status, c.status) << u.printed;
            EXPECT_TRUE(contains(u.printed, c.text)) << u.printed;
            if (c.status == 524) expect_failure_report(u.printed, 524);
            EXPECT_EQ(u.writes, complete_writes(r));
            EXPECT_EQ(sdactivation::activation().calls(), c.activations);
            EXPECT_EQ(onlinehost::firmware_resets().size(), c.status == 0 ? 1u : 0u) << "no reset but the activation's";
            expect_session_ended();
        });
        fvtest::in_later_process(host, [&] {
            expect_active(2, 2);
            if (c.status == 0) {
                EXPECT_EQ(onlinehost::running_firmware(port()), kNewFirmware);
            } else {
                EXPECT_NE(onlinehost::running_firmware(port()), kNewFirmware);
            }
        });
    }
}

// A region of the update's list that the layout does not hold is passed
// over; the rest is written and switched.
TEST_F(VintOnlineUpdate, ARegionMissingFromTheLayoutIsPassedOver) {
    const std::string serial = "DL";
    AdapterSpec a{Family14State::Set2Board1};
    a.removed = {famhost::kF14FcSoftRom.code};
    const json host = vint_host(serial, a);
    const futmp::TempFile file(online_image());
    const Running r = running_of(a.state);
    fvtest::on_host(host, [&] {
        const Outcome u = update(file.path());
        EXPECT_EQ(u.status, 0u) << u.printed;
        std::vector<std::uint32_t> expected = complete_writes(r);
        const auto soft_rom = std::find(expected.begin(), expected.end(), famhost::kF14FcSoftRom.code);
        ASSERT_NE(soft_rom, expected.end());
        expected.erase(soft_rom);
        EXPECT_EQ(u.writes, expected);
    });
    fvtest::in_later_process(host, [&] { expect_active(1, 2); });
}

// ---- refusals before the session ---------------------------------------------------------------

// Every refusal before the session: nothing written, no session opened, no
// wait, and the library's online mode ended.
TEST_F(VintOnlineUpdate, RefusalsBeforeTheSession) {
    struct Case {
        const char* name;
        AdapterSpec adapter;
        Bytes image;
        std::uint32_t request_region;
        bool status_unreadable;  // the image-status records cannot be read
        std::uint32_t status;
        std::string text;
        std::optional<std::uint32_t> report;  // the failure report's status, when it is the text
    };
    const Bytes image = online_image();
    const std::size_t table = flashfix::ilt_table_length(image);
    // A set-1 copy as the written copy (set 2 running) that holds the
    // component but not the layout table behind it.
    const auto too_small = [&](std::uint32_t code) {
        AdapterSpec a{Family14State::Set2Board1};
        const auto size = static_cast<std::uint32_t>(component(code).size() + table / 2);
        a.changes = {{{"code", code}, {"size", size}, {"contents", "erased"}}};
        return a;
    };
    AdapterSpec erased{Family14State::Erased};
    AdapterSpec no_boot_code{Family14State::Set1Board1};
    no_boot_code.removed = {famhost::kF14BootCode.code};
    const Case cases[] = {
        // The records of an erased flash name no running set.
        // The driver names no set for erased records, and the records
        // themselves cannot be read: the active-region record stays all 0.
        {"no running set known", erased, image, kAllRegions, true, 36, "Failed to get adapter active regions!", {}},
        {"request for one region", {}, image, 0x07, false, 34, "", 34},
        {"running boot code not in the layout",
         no_boot_code,
         image,
         kAllRegions,
         false,
         36,
         "Unable to read FC boot code region of adapter ",
         {}},
        {"boot code and table longer than the region",
         too_small(0x07),
         image,
         kAllRegions,
         false,
         34,
         "Incompatible flash image (Region size mismatched)!",
         {}},
        {"boot code expansion and table longer than the region",
         too_small(0x11),
         image,
         kAllRegions,
         false,
         34,
         "Incompatible flash image (Region size mismatched)!",
         {}},
        {"image for another board",
         {},
         image_for_another_board(),
         kAllRegions,
         false,
         34,
         "Incorrect flash image for HBA ",
         {}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string serial = "DV" + std::to_string(n++);
        const json host = vint_host(serial, c.adapter);
        const futmp::TempFile file(c.image);
        fvtest::on_host(host, [&] {
            const Snapshot before = snapshot(serial);
            if (c.status_unreadable) sdsession::reads().fail_after(0x95, 0, kRefused);
            const Outcome u = update(file.path(), c.request_region);
            sdsession::reads().fail_after(0, 0, SD_ERR_NONE);
            EXPECT_EQ(u.status, c.status) << u.printed;
            EXPECT_TRUE(contains(u.printed, c.text)) << u.printed;
            if (c.report) expect_failure_report(u.printed, *c.report);
            EXPECT_TRUE(u.writes.empty());
            EXPECT_EQ(u.seconds, 0) << "no wait before the session";
            EXPECT_TRUE(sdsession::starts().calls().empty()) << "no session";
            EXPECT_EQ(sdsession::ends().calls(), std::vector<std::uint64_t>{0}) << "online mode ended";
            EXPECT_EQ(sdactivation::activation().calls(), 0u);
            expect_unchanged_but(serial, before, {});
        });
    }
}

// The running FC board config copy is not in the layout: there are no
// settings to carry into the new one, and the update refuses with 531
// before the session, whichever copy runs.
TEST_F(VintOnlineUpdate, RunningBoardConfigMissingFromTheLayoutRefusesBeforeTheSession) {
    const futmp::TempFile file(online_image());
    int n = 0;
    for (const Family14State state : {Family14State::Set1Board2, Family14State::Set1Board1}) {
        const Running r = running_of(state);
        SCOPED_TRACE("running board config copy " + std::to_string(r.board));
        const std::string serial = "DC" + std::to_string(n++);
        AdapterSpec a{state};
        a.without_running_board_config = true;
        const json host = vint_host(serial, a);
        fvtest::on_host(host, [&] {
            const Snapshot before = snapshot(serial);
            const Outcome u = update(file.path());
            EXPECT_EQ(u.status, 531u) << u.printed;
            expect_failure_report(u.printed, 531);
            EXPECT_TRUE(u.writes.empty()) << "first write: 0x" << std::hex << (u.writes.empty() ? 0 : u.writes[0]);
            EXPECT_TRUE(sdsession::starts().calls().empty()) << "no session";
            EXPECT_EQ(sdsession::ends().calls(), std::vector<std::uint64_t>{0}) << "online mode ended";
            EXPECT_EQ(sdactivation::activation().calls(), 0u);
            expect_unchanged_but(serial, before, {});
        });
    }
}

// The adapter's BIOS defaults cannot be carried into the new boot code (the
// running one's defaults block runs past its region): 458 before the
// session, nothing written.
TEST_F(VintOnlineUpdate, BiosDefaultsThatCannotBeKeptRefuseBeforeTheSession) {
    const std::string serial = "DD";
    const json host = vint_host(serial);
    const futmp::TempFile file(online_image());
    fvtest::on_host(host, [&] {
        const Place& boot = famhost::kF14BootCode;
        bksim::flash_write(serial, boot.start + 0x200, Bytes{'X', 'X', 'X', 'X', 'X', 'X'});
        bksim::flash_write(serial, boot.start + boot.size - 0x100, Bytes{'M', 'E', 'Y', 'D', 'Q', ' '});
        const Snapshot before = snapshot(serial);
        const Outcome u = update(file.path());
        EXPECT_EQ(u.status, 458u) << u.printed;
        EXPECT_TRUE(contains(u.printed, "Unable to preserve BIOS default area of " + hba_of(port()))) << u.printed;
        EXPECT_TRUE(u.writes.empty());
        EXPECT_TRUE(sdsession::starts().calls().empty()) << "no session";
        EXPECT_EQ(sdsession::ends().calls(), std::vector<std::uint64_t>{0}) << "online mode ended";
        expect_unchanged_but(serial, before, {});
    });
}

// A session another process opened keeps the update out: 525, nothing
// written.
TEST_F(VintOnlineUpdate, AnotherProcesssSessionRefusesTheUpdate) {
    const std::string serial = "DS";
    const json host = vint_host(serial);
    const futmp::TempFile file(online_image());
    onlinehost::open_session_elsewhere(host, kHost);
    fvtest::in_later_process(host, [&] {
        const Snapshot before = snapshot(serial);
        const Outcome u = update(file.path());
        EXPECT_EQ(u.status, 525u);
        EXPECT_TRUE(contains(u.printed, "Flash update session in progress, please wait 15 minutes and try again."))
            << u.printed;
        EXPECT_TRUE(u.writes.empty());
        expect_unchanged_but(serial, before, {});
        EXPECT_EQ(sdactivation::activation().calls(), 0u);
        expect_active(1, 1);
    });
}

// ---- interruptions -----------------------------------------------------------------------------

// Where an update stops: a region write, the attributes the library does not
// take, the memo block, either record of the image-status switch, the
// auxiliary switch. Before the image switch lands a new process finds the
// old set running; after it the new set, with the old board config copy
// named active when the auxiliary switch failed. A run from a new process
// then completes and switches again.
struct Interruption {
    std::string name;
    std::uint32_t status;
    std::vector<std::uint32_t> writes;  // attempted, the failing one included
    bool new_set_named;                 // the records name the new set afterwards
    std::function<void(const std::string& serial)> arrange;
};

std::vector<Interruption> interruptions(const Running& r) {
    std::vector<Interruption> list;
    const std::vector<std::uint32_t> all = complete_writes(r);
    const auto first = [&](std::size_t n) {
        return std::vector<std::uint32_t>(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(n));
    };
    std::size_t i = 0;
    for (const Step& s : kSteps) {
        const std::uint32_t region = written_region(s, r);
        list.push_back({"write of region " + std::to_string(region), s.failure, first(i + 1), false,
                        [region](const std::string& serial) {
                            bksim::inject_region_status(serial, static_cast<std::uint16_t>(region), kCbWriteFlash,
                                                        kDriverFailed, 1);
                        }});
        ++i;
    }
    // The RISC firmware is the last region: nothing after it is written.
    list.push_back({"attributes not taken", 459, first(std::size(kSteps) - 1), false,
                    [](const std::string&) { sdsession::sends().script(kRefused); }});
    const std::uint32_t memo = all[std::size(kSteps)];
    list.push_back(
        {"memo block", kMemoNotUpdated, first(std::size(kSteps) + 1), false, [memo](const std::string& serial) {
             bksim::inject_region_status(serial, static_cast<std::uint16_t>(memo), kCbWriteFlash, kDriverFailed, 1);
         }});
    const std::uint32_t activated_record = all[std::size(kSteps) + 1];
    list.push_back({"record of the set activated", 203, first(std::size(kSteps) + 2), false,
                    [activated_record](const std::string& serial) {
                        bksim::inject_region_status(serial, static_cast<std::uint16_t>(activated_record), kCbWriteFlash,
                                                    kDriverFailed, 1);
                    }});
    // The newly active record landed and has the higher generation.
    const std::uint32_t other_record = all[std::size(kSteps) + 2];
    list.push_back({"record of the other set", 203, first(std::size(kSteps) + 3), true,
                    [other_record](const std::string&) { sdwrite::writer().fail(other_record, kRefused); }});
    const std::uint32_t aux = all[std::size(kSteps) + 3];
    list.push_back({"auxiliary switch", 204, first(std::size(kSteps) + 4), true,
                    [aux](const std::string&) { sdwrite::writer().fail(aux, kRefused); }});
    return list;
}

void run_interruptions(Family14State state, const std::string& prefix) {
    const Running r = running_of(state);
    const futmp::TempFile file(online_image());
    int n = 0;
    for (const Interruption& c : interruptions(r)) {
        SCOPED_TRACE(c.name);
        const std::string serial = prefix + std::to_string(n++);
        const json host = vint_host(serial, {state});
        fvtest::on_host(host, [&] {
            const Snapshot before = snapshot(serial);
            c.arrange(serial);
            const Outcome u = update(file.path());
            bksim::clear_injections();
            EXPECT_EQ(u.status, c.status) << u.printed;
            expect_failure_report(u.printed, c.status);
            EXPECT_FALSE(contains(u.printed, "Flash update failed on this HBA")) << "no text of the step's own";
            EXPECT_EQ(u.writes, c.writes) << "nothing after the failure";
            EXPECT_EQ(sdactivation::activation().calls(), 0u);
            EXPECT_TRUE(onlinehost::firmware_resets().empty());
            expect_session_ended();
            // The running set's copies and the running board config are
            // never touched.
            expect_unchanged_but(serial, before, complete_writes(r));
        });
        fvtest::in_later_process(host, [&] {
            const int named = c.new_set_named ? 3 - r.set : r.set;
            expect_active(named, r.board);
            onlinehost::expect_no_session(port());
            // A later run writes the set then not named and completes.
            const Outcome again = update(file.path());
            EXPECT_EQ(again.status, 0u) << again.printed;
            EXPECT_TRUE(contains(again.printed, kSaved)) << again.printed;
            expect_active(3 - named, 3 - r.board);
        });
    }
}

TEST_F(VintOnlineUpdate, InterruptedWithSet1Running) { run_interruptions(Family14State::Set1Board1, "DI"); }

TEST_F(VintOnlineUpdate, InterruptedWithSet2Running) { run_interruptions(Family14State::Set2Board1, "DJ"); }

}  // namespace
