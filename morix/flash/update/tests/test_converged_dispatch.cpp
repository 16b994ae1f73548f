// The update dispatcher with the library's own updaters of the first
// converged (0x8001), K4X (0x8021), Wenna (0x8031, 0x2031) and Drusa (0x8044)
// adapters over the simulated host: which port carries the update and, on a
// board of four ports, the port with index 3 written after it; the count of
// adapters updated; the records read again afterwards; a failed first call
// that leaves the second port alone; the answers each family takes as a
// success before the second port is written; the Drusa update only with the
// utility preference. What one process writes, a new one reads.
#include "optionromfile_internal.h"
#include "morix/optionromupdate.h"
#include "morix/optionstate.h"

#include "../src/optionromupdate_seam.h"

#include "family10_host.h"
#include "family11_host.h"
#include "family12_host.h"
#include "family9_host.h"
#include "pelko_update_host.h"
#include "request_scope.h"
#include "temp_file.h"

#include "bk_vpd_walk.h"

#include "bksdm/sd_api.h"
#include "bksim/control.h"
#include "brenik/testing/clock.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using bktest::json;
using famhost::Place;
using flashfix::Bytes;
namespace dispatch = morix::flash::dispatch;

constexpr std::uint64_t kCbNodeProperty = 18;
constexpr std::uint64_t kCbWriteFlash = pelkohost::kCbWriteFlash;
constexpr std::uint32_t kDriverFailed = pelkohost::kDriverFailed;

constexpr std::uint32_t kNotNeeded = 16;
constexpr std::uint32_t kNotSupported = 19;
constexpr std::uint32_t kWrittenNoReset = 201;
constexpr std::uint32_t kNotActivated = 0x20000100;

constexpr char kUtilityFlashOn[] = "node.hba.utility.flash.enable=1\n";

// Host numbers are the ports' indexes on the board. Port 1 carries the
// update, the others leave it to port 1; on a board of more than two ports
// the dispatcher writes the port with index 3 after port 1.
constexpr std::uint32_t kTarget = 1;
constexpr std::uint32_t kSecond = 2;
constexpr std::uint32_t kIndex3 = 3;
const std::vector<std::uint32_t> kTwoPorts = {1, 2};
const std::vector<std::uint32_t> kFourPorts = {1, 2, 3, 4};

std::string text_of(const Bytes& b) { return std::string(b.begin(), b.end()); }

template <std::size_t N>
std::string field(const char (&f)[N]) {
    return std::string(f, strnlen(f, N));
}

// ---- the families --------------------------------------------------------------

enum class Family { Converged, K4X, Wenna, WennaFc, Drusa };

struct FamilySpec {
    const char* name;
    Family family;
    std::string serial;
    dispatch::ResetUpdater dispatch::Updaters::*slot;  // the dispatcher's entry for the family
    flashfix::FamilyPreset preset;
    std::vector<Place> places;           // where the adapter keeps its regions
    std::vector<std::uint32_t> regions;  // the image regions one update writes, in order
    std::vector<std::uint32_t> plain;    // those holding their component, then 0xFF
    std::uint32_t vpd;                   // the VPD region whose "RM" names the new image
    const char* multiboot;               // the image's multi-boot version there
    std::uint32_t failing_region;        // a region in the middle of the writes
    std::uint32_t failing_status;        // the update's answer when it cannot be written
    std::uint32_t first_write_status;    // the answer when the first write fails

    json adapter(const std::vector<std::uint32_t>& hosts) const {
        switch (family) {
        case Family::Converged: return famhost::family9_adapter({.serial = serial, .hosts = hosts});
        case Family::K4X: return famhost::family10_adapter({.serial = serial, .hosts = hosts});
        case Family::Wenna: return famhost::family11_adapter({.serial = serial, .hosts = hosts});
        case Family::WennaFc:
            return famhost::family11_adapter(
                {.serial = serial, .hosts = hosts, .device_id = famhost::kFamily11FcDevice});
        case Family::Drusa: return famhost::family12_adapter({.serial = serial, .hosts = hosts});
        }
        return {};
    }
    json host(const std::vector<std::uint32_t>& hosts) const { return bktest::host(json::array({adapter(hosts)})); }
    // The line of the tool's adapter properties file that supports the board.
    std::string supported() const {
        const json a = adapter({kTarget});
        return rbtest::supported_line(a["sub_system_id"].get<std::uint16_t>(), a["sub_vendor_id"].get<std::uint16_t>());
    }
    Bytes image() const { return flashfix::family_image(preset); }
    std::uint32_t code_at(std::uint64_t start) const {
        for (const Place& p : places)
            if (p.start == start) return p.code;
        return static_cast<std::uint32_t>(0x80000000u | start);
    }
};

const std::vector<FamilySpec>& families() {
    static const std::vector<FamilySpec> all = {
        {"first converged",
         Family::Converged,
         "DSCNA",
         &dispatch::Updaters::converged,
         flashfix::library_preset(flashfix::Family::Dervaan),
         famhost::family9_places(),
         {0x2E, 0x41, 0x40, 0x07, 0x01},
         {0x41, 0x40, 0x01},
         0x14,
         "013334",
         0x40,
         456,
         455},
        {"K4X",
         Family::K4X,
         "DSK4X",
         &dispatch::Updaters::k4x,
         famhost::k4x_update_preset(famhost::kK4XRevisionA),
         famhost::family10_places(),
         {0x07, 0x4F, 0x2E, 0x70, 0x72, 0x73, 0x74},
         {0x70, 0x72, 0x73, 0x74},
         0x81,
         "023334",
         0x70,
         34,
         34},
        {"Wenna",
         Family::Wenna,
         "DSWEN",
         &dispatch::Updaters::wenna,
         famhost::family11_preset(),
         famhost::family11_places(),
         {0x07, 0x2E, 0xA2, 0x4F, 0x70, 0x72, 0x73, 0xA4, 0x01, 0x97},
         {0x70, 0x72, 0x73, 0xA4, 0x01, 0x97},
         0x81,
         "033334",
         0x70,
         34,
         34},
        {"Wenna FC (0x2031)",
         Family::WennaFc,
         "DSWFC",
         &dispatch::Updaters::wenna,
         famhost::family11_preset(),
         famhost::family11_places(),
         {0x07, 0x2E, 0xA2, 0x4F, 0x70, 0x72, 0x73, 0xA4, 0x01, 0x97},
         {0x70, 0x72, 0x73, 0xA4, 0x01, 0x97},
         0x81,
         "033334",
         0x72,
         34,
         34},
        {"Drusa",
         Family::Drusa,
         "DSDRU",
         &dispatch::Updaters::drusa,
         flashfix::family_preset(flashfix::Family::Drusa),
         famhost::family12_places(),
         {0x2E, 0xA2, 0x4F, 0x70, 0x72, 0x73, 0xB1, 0xA3, 0x97},
         {0x70, 0x72, 0x73, 0xB1, 0xA3, 0x97},
         0x81,
         "043334",
         0x70,
         34,
         34},
    };
    return all;
}

const FamilySpec& family(Family f) {
    for (const FamilySpec& s : families())
        if (s.family == f) return s;
    throw std::invalid_argument("no such family");
}

// In a fresh process: the board of `f` with these ports, the tool's
// installation supporting it with `preferences` in its configuration, the
// inventory built on the virtual clock; then `body`.
void on_board(const FamilySpec& f, const std::vector<std::uint32_t>& hosts, const std::string& preferences,
              const std::function<void()>& body) {
    const std::string supported = f.supported();
    vhtest::on_view_host(f.host(hosts), body, {.before_inventory = [&] {
                             ASSERT_EQ(OSSInitCriticalSection(), 0);
                             rbtest::use_installation(preferences, supported);
                         }});
}

// In a new process over the flash that earlier processes left: the same
// installation, the inventory built again; then `body`.
void on_board_later(const FamilySpec& f, const std::vector<std::uint32_t>& hosts, const std::string& preferences,
                    const std::function<void()>& body) {
    const std::string supported = f.supported();
    fvtest::in_later_process(f.host(hosts), [&] {
        rbtest::use_installation(preferences, supported);
        brenik::testing::seconds_with_clock([] { TUVOReinitializeDevices(); });
        body();
    });
}

// ---- the family's updater, watched --------------------------------------------------

// One flash write: the region it starts at and the port it went through.
struct Write {
    std::uint32_t code;
    std::uint64_t host;
};

// One call of the family's updater: the port it was given, the flash
// writes it made and its answer.
struct UpdaterCall {
    std::uint32_t host;
    std::vector<Write> writes;
    std::uint32_t status;

    std::vector<std::uint32_t> codes() const {
        std::vector<std::uint32_t> c;
        for (const Write& w : writes) c.push_back(w.code);
        return c;
    }
    // The writes of the image regions, in order, and whether each went
    // through the port the call was given (the FC library's own refresh of
    // the FC VPD copies may go through another).
    std::vector<std::uint32_t> image_writes(const FamilySpec& f) const {
        std::vector<std::uint32_t> c;
        for (const Write& w : writes) {
            if (std::find(f.regions.begin(), f.regions.end(), w.code) == f.regions.end()) continue;
            EXPECT_EQ(w.host, host) << "region 0x" << std::hex << w.code;
            c.push_back(w.code);
        }
        return c;
    }
};

// The dispatcher's table with the family's entry as the library wires it,
// each call recorded; the answer of a call may be replaced (by call
// number) to see how the dispatcher takes it after the real writes.
class Watched {
public:
    explicit Watched(const FamilySpec& f, std::map<std::size_t, std::uint32_t> answers = {})
        : family_(f), answers_(std::move(answers)) {}

    dispatch::Updaters table() {
        dispatch::Updaters u = dispatch::library_updaters();
        const dispatch::ResetUpdater wired = u.*family_.slot;
        u.*family_.slot = [this, wired](SDMDevice* device, const char* file, std::uint16_t disable_reset) {
            UpdaterCall call{device->DevicePortProperty.WWN[7], {}, 0};
            for (const bksim::JournalEntry& e :
                 bktest::journal_calls(kCbWriteFlash, [&] { call.status = wired(device, file, disable_reset); })) {
                if (pelkohost::journal_word(e, 24) != 0) continue;  // a later chunk of one transfer
                call.writes.push_back({family_.code_at(pelkohost::journal_word(e, 16)), e.host_no});
            }
            const std::size_t number = calls.size();
            calls.push_back(call);
            const auto replaced = answers_.find(number);
            return replaced != answers_.end() ? replaced->second : call.status;
        };
        return u;
    }
    std::vector<std::uint32_t> hosts() const {
        std::vector<std::uint32_t> h;
        for (const UpdaterCall& c : calls) h.push_back(c.host);
        return h;
    }

    std::vector<UpdaterCall> calls;

private:
    const FamilySpec& family_;
    std::map<std::size_t, std::uint32_t> answers_;
};

// ---- one dispatch ---------------------------------------------------------------------

struct Dispatched {
    std::uint32_t status = 0xFFFFFFFF;
    std::uint16_t count = 0x7777;
    std::string printed;
};

// The update of every region through the port with this host number, as
// the provider's flash-update job asks it, on the virtual clock.
Dispatched dispatch_from(std::uint32_t host, const char* file) {
    Dispatched d;
    const fureq::Request request(0xFF);
    SDMDevice* port = fvtest::port_of(host);
    EXPECT_NE(port, nullptr);
    d.printed = fvtest::printed([&] {
        brenik::testing::seconds_with_clock([&] { d.status = updateOptionROMSingleHBA(port, file, &d.count, 0, 0); });
    });
    return d;
}

std::string adapter_text(std::uint32_t host, const FamilySpec& f) {
    return std::to_string(fvtest::port_of(host)->DeviceNumber) + " (BK-" + f.serial + ")";
}

// ---- the records read again ---------------------------------------------------------------

// The versions a node property read again brings into a port's record.
struct NodeVersions {
    std::string firmware;
    std::string option_rom;
    std::array<std::uint8_t, 4> flash_firmware{};
    std::array<std::uint8_t, 4> efi{};
    std::array<std::uint8_t, 4> fcode{};
    bool operator==(const NodeVersions&) const = default;
};

NodeVersions versions_of(const DEVICENODEPROPERTY& n) {
    NodeVersions v{field(n.FirmwareVersion), field(n.OptionRomVersion), {}, {}, {}};
    std::memcpy(v.flash_firmware.data(), n.BIFwVersion, 4);
    std::memcpy(v.efi.data(), n.BIEfiVersion, 4);
    std::memcpy(v.fcode.data(), n.BIFCodeVersion, 4);
    return v;
}

// The adapter's answers change from here on: each port reports a running
// firmware of its own, so that the records show which port was read again.
std::string fresh_firmware(std::uint32_t host) { return "77.7." + std::to_string(host); }

std::map<std::uint32_t, NodeVersions> records_before_fresh_answers(const std::vector<std::uint32_t>& hosts) {
    std::map<std::uint32_t, NodeVersions> before;
    for (const std::uint32_t h : hosts) {
        before[h] = versions_of(fvtest::port_of(h)->DeviceNodeProperty);
        const std::string fresh = fresh_firmware(h);
        EXPECT_NE(before[h].firmware, fresh);
        bksim::override_bytes(h, kCbNodeProperty, "running_fw_version",
                              std::vector<std::uint8_t>(fresh.begin(), fresh.end()));
    }
    return before;
}

// The records: where a port was read again, every port of the board holds
// what the adapter answers now through that port (the refresh copies the
// versions to the board's other ports); else each as before.
void expect_records(const std::map<std::uint32_t, NodeVersions>& before, std::optional<std::uint32_t> read_port) {
    std::optional<NodeVersions> answer;
    if (read_port) {
        DEVICENODEPROPERTY now{};
        SDMDevice* port = fvtest::port_of(*read_port);
        ASSERT_NE(port, nullptr);
        ASSERT_EQ(SDGetHbaDeviceNodeProperty(port->DeviceHandle, &now), SD_ERR_NONE);
        answer = versions_of(now);
        EXPECT_EQ(answer->firmware, fresh_firmware(*read_port));
    }
    for (const auto& [host, old] : before) {
        SCOPED_TRACE("port " + std::to_string(host));
        EXPECT_EQ(versions_of(fvtest::port_of(host)->DeviceNodeProperty), answer.value_or(old));
    }
}

// ---- the flash a new process reads ----------------------------------------------------------

void expect_new_image(const FamilySpec& f) {
    for (const std::uint32_t code : f.plain) {
        SCOPED_TRACE("region 0x" + flashfix::hex_digits(static_cast<std::uint16_t>(code)));
        const Place place = pelkohost::place_of(f.serial, code);
        ASSERT_NE(place.size, 0u);
        EXPECT_EQ(pelkohost::region_bytes(f.serial, place),
                  flashfix::padded(pelkohost::component_of(f.preset, static_cast<std::uint16_t>(code)), place.size));
    }
    EXPECT_EQ(text_of(bktest::vpd_keyword(pelkohost::region_bytes(f.serial, f.vpd), "RM")), f.multiboot);
}

class ConvergedDispatch : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
    }
};

// ---- ports, count and the records read again -------------------------------------------------

// The port the dispatcher is given carries the update; on a board of four
// ports the port with index 3 is written after it, through its own port,
// and the board is counted once, with the record of the last port written
// read again. A port that leaves the update to another is not written. A
// failed first call leaves the port with index 3 alone; a failed second
// call is the answer, nothing counted, no record read again.
TEST_F(ConvergedDispatch, PortsWrittenCountedAndReadAgain) {
    enum class Fault { None, TargetRegion, SecondCall };
    enum class Answer { Ok, NotCarried, TargetFailure, SecondFailure };
    struct Case {
        const char* name;
        std::vector<std::uint32_t> hosts;
        std::uint32_t entered;
        Fault fault;
        std::vector<std::uint32_t> calls;  // the ports the updater was given, in order
        Answer answer;
        std::uint16_t count;
        std::optional<std::uint32_t> read_again;  // the port whose record is read again
    };
    const Case cases[] = {
        {"two ports: the port given alone", kTwoPorts, kTarget, Fault::None, {kTarget}, Answer::Ok, 1, kTarget},
        {"four ports: the port given, then index 3",
         kFourPorts,
         kTarget,
         Fault::None,
         {kTarget, kIndex3},
         Answer::Ok,
         1,
         kIndex3},
        {"the second port leaves the update to the first",
         kTwoPorts,
         kSecond,
         Fault::None,
         {},
         Answer::NotCarried,
         0,
         std::nullopt},
        {"index 3 given: the update is the first port's",
         kFourPorts,
         kIndex3,
         Fault::None,
         {},
         Answer::NotCarried,
         0,
         std::nullopt},
        {"the first call's write failing",
         kFourPorts,
         kTarget,
         Fault::TargetRegion,
         {kTarget},
         Answer::TargetFailure,
         0,
         std::nullopt},
        {"the second call's write failing",
         kFourPorts,
         kTarget,
         Fault::SecondCall,
         {kTarget, kIndex3},
         Answer::SecondFailure,
         0,
         std::nullopt},
    };
    for (const FamilySpec& f : families()) {
        const futmp::TempFile file(f.image());
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(f.name) + ": " + c.name);
            on_board(f, c.hosts, kUtilityFlashOn, [&] {
                Watched watched(f);
                const dispatch::ScopedUpdaters installed(watched.table());
                if (c.fault == Fault::TargetRegion)
                    bksim::inject_region_status(f.serial, static_cast<std::uint16_t>(f.failing_region), kCbWriteFlash,
                                                kDriverFailed, 1);
                if (c.fault == Fault::SecondCall) bksim::inject_status(kIndex3, kCbWriteFlash, kDriverFailed, 1);
                const auto before = records_before_fresh_answers(c.hosts);

                const Dispatched d = dispatch_from(c.entered, file.path());

                EXPECT_EQ(d.count, c.count);
                EXPECT_EQ(watched.hosts(), c.calls);
                switch (c.answer) {
                case Answer::Ok: EXPECT_EQ(d.status, 0u) << d.printed; break;
                case Answer::NotCarried:
                    EXPECT_EQ(d.status, kNotNeeded);
                    EXPECT_EQ(d.printed, "Flash update is unsupported or disabled with current HBA " +
                                             adapter_text(c.entered, f) + "!\n");
                    break;
                case Answer::TargetFailure: EXPECT_EQ(d.status, f.failing_status) << d.printed; break;
                case Answer::SecondFailure: EXPECT_EQ(d.status, f.first_write_status) << d.printed; break;
                }
                // Every call that got through wrote the whole image through
                // its own port, the second as the first.
                for (const UpdaterCall& call : watched.calls) {
                    SCOPED_TRACE("call through port " + std::to_string(call.host));
                    const std::vector<std::uint32_t> image = call.image_writes(f);
                    if (call.status == 0) {
                        EXPECT_EQ(image, f.regions);
                        EXPECT_EQ(call.codes(), watched.calls.front().codes());
                    } else if (c.answer == Answer::TargetFailure) {
                        const auto failing = std::find(f.regions.begin(), f.regions.end(), f.failing_region);
                        EXPECT_EQ(image, std::vector<std::uint32_t>(f.regions.begin(), failing + 1));
                    } else {
                        // Its first write was refused before the flash.
                        EXPECT_TRUE(image.empty());
                    }
                }
                if (c.answer == Answer::SecondFailure) {
                    ASSERT_EQ(watched.calls.size(), 2u);
                    EXPECT_EQ(watched.calls[0].status, 0u);
                    EXPECT_EQ(watched.calls[1].status, f.first_write_status);
                }
                expect_records(before, c.read_again);
            });
            if (c.answer == Answer::Ok) {
                fvtest::in_later_process(f.host(c.hosts), [&] { expect_new_image(f); });
            }
            if (c.fault == Fault::TargetRegion) {
                // The board finished from a new process through the dispatcher.
                on_board_later(f, c.hosts, kUtilityFlashOn, [&] {
                    Watched watched(f);
                    const dispatch::ScopedUpdaters installed(watched.table());
                    const Dispatched again = dispatch_from(kTarget, file.path());
                    EXPECT_EQ(again.status, 0u) << again.printed;
                    EXPECT_EQ(again.count, 1u);
                    EXPECT_EQ(watched.hosts(), (std::vector<std::uint32_t>{kTarget, kIndex3}));
                    expect_new_image(f);
                });
            }
        }
    }
}

// ---- what each family takes for a success ------------------------------------------------------

// After the real writes of the first call, the port with index 3 follows
// only on an answer the family takes for a success: 0 and "written, not
// activated" for the first converged and K4X families, 0 and 201 for
// Wenna, 0 alone for the first Drusa call (its second may answer 201). The
// board is counted, and the second port's record read again, only when the
// second call succeeded; the answer is the last call's.
TEST_F(ConvergedDispatch, AnswersTakenForASuccessPerFamily) {
    struct Case {
        Family family;
        std::map<std::size_t, std::uint32_t> answers;  // by call: 0 the first, 1 the second
        std::vector<std::uint32_t> calls;
        std::uint32_t status;
        std::uint16_t count;
    };
    const std::vector<std::uint32_t> one = {kTarget};
    const std::vector<std::uint32_t> both = {kTarget, kIndex3};
    const Case cases[] = {
        {Family::Converged, {{0, kNotActivated}}, both, 0, 1},
        {Family::Converged, {{0, kWrittenNoReset}}, one, kWrittenNoReset, 0},
        {Family::Converged, {{1, kNotActivated}}, both, kNotActivated, 1},
        {Family::Converged, {{1, kWrittenNoReset}}, both, kWrittenNoReset, 0},
        {Family::K4X, {{0, kNotActivated}}, both, 0, 1},
        {Family::K4X, {{0, kWrittenNoReset}}, one, kWrittenNoReset, 0},
        {Family::Wenna, {{0, kWrittenNoReset}}, both, 0, 1},
        {Family::Wenna, {{0, kNotActivated}}, one, kNotActivated, 0},
        {Family::Wenna, {{1, kWrittenNoReset}}, both, kWrittenNoReset, 1},
        {Family::Drusa, {{0, kWrittenNoReset}}, one, kWrittenNoReset, 0},
        {Family::Drusa, {{0, kNotActivated}}, one, kNotActivated, 0},
        {Family::Drusa, {{1, kWrittenNoReset}}, both, kWrittenNoReset, 1},
        {Family::Drusa, {{1, kNotActivated}}, both, kNotActivated, 0},
    };
    for (const Case& c : cases) {
        const FamilySpec& f = family(c.family);
        const auto& [call, answer] = *c.answers.begin();
        SCOPED_TRACE(::testing::Message() << f.name << ": call " << call << " answering 0x" << std::hex << answer);
        const futmp::TempFile file(f.image());
        on_board(f, kFourPorts, kUtilityFlashOn, [&] {
            Watched watched(f, c.answers);
            const dispatch::ScopedUpdaters installed(watched.table());
            const auto before = records_before_fresh_answers(kFourPorts);
            const Dispatched d = dispatch_from(kTarget, file.path());
            EXPECT_EQ(d.status, c.status) << d.printed;
            EXPECT_EQ(d.count, c.count);
            EXPECT_EQ(watched.hosts(), c.calls);
            for (const UpdaterCall& made : watched.calls) EXPECT_EQ(made.status, 0u) << made.host;
            expect_records(before, c.count == 1 ? std::optional(kIndex3) : std::nullopt);
        });
    }
}

// ---- Drusa and the utility preference ------------------------------------------------------------

// The Drusa board is updated only when the preference is 1; else 19 before
// any port test or write, the count written as 0.
TEST_F(ConvergedDispatch, DrusaOnlyWithTheUtilityPreference) {
    struct Case {
        const char* preferences;
        std::uint32_t entered;
        std::uint32_t status;
    };
    const Case cases[] = {
        {"", kTarget, kNotSupported},
        {"node.hba.utility.flash.enable=0\n", kTarget, kNotSupported},
        {"node.hba.utility.flash.enable=2\n", kTarget, kNotSupported},
        {"", kSecond, kNotSupported},
        {kUtilityFlashOn, kTarget, 0},
        {kUtilityFlashOn, kSecond, kNotNeeded},
    };
    const FamilySpec& f = family(Family::Drusa);
    const futmp::TempFile file(f.image());
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "\"" << c.preferences << "\" through port " << c.entered);
        on_board(f, kTwoPorts, c.preferences, [&] {
            Watched watched(f);
            const dispatch::ScopedUpdaters installed(watched.table());
            const std::vector<Bytes> before = [&] {
                std::vector<Bytes> b;
                for (const std::uint32_t code : f.regions) b.push_back(pelkohost::region_bytes(f.serial, code));
                return b;
            }();
            const Dispatched d = dispatch_from(c.entered, file.path());
            EXPECT_EQ(d.status, c.status) << d.printed;
            if (c.status == 0) {
                EXPECT_EQ(d.count, 1u);
                ASSERT_EQ(watched.hosts(), std::vector<std::uint32_t>{kTarget});
                EXPECT_EQ(watched.calls[0].image_writes(f), f.regions);
                return;
            }
            EXPECT_EQ(d.count, 0u);
            EXPECT_TRUE(watched.calls.empty());
            if (c.status == kNotSupported) {
                EXPECT_EQ(d.printed,
                          "Flash update is not supported with this HBA " + adapter_text(c.entered, f) + "!\n");
            }
            for (std::size_t i = 0; i < f.regions.size(); ++i)
                EXPECT_EQ(pelkohost::region_bytes(f.serial, f.regions[i]), before[i]) << std::hex << f.regions[i];
        });
        if (c.status == 0) fvtest::in_later_process(f.host(kTwoPorts), [&] { expect_new_image(f); });
    }
}

}  // namespace
