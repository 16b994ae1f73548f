// The FC board configuration core under the FEC and credit-recovery
// commands: which copy each operation reads and writes by chip type and
// active copy, the read-modify-write of a change with its failed writes and
// switches, the shared link bit of chip type 27, the library lock between
// processes, the two checksums, the port speed texts and the result of the
// all-adapter loops. The edits are the test's own, so that the sequence is
// seen apart from the FEC and credit-recovery walks.
#include "fcbrdcfg_internal.h"

#include "morix/api_services.h"
#include "morix/fcbrdcfg.h"
#include "morix/imagestatus.h"
#include "morix/morixAccessMutex.h"
#include "morix/regionaccess.h"
#include "morix/sdmdevice.h"

#include "../../../flash/update/tests/flash_versions_host.h"
#include "../../../flash/update/tests/pelko_update_host.h"
#include "config_table_hosts.h"
#include "sd_region_doubles.h"

#include "bksim/control.h"
#include "brenik/byteorder.h"
#include "brenik/testing/child.h"
#include "brenik/testing/clock.h"
#include "brenik/timeseam.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

// The active-region query as the core sees it: the library's, unless a test
// makes it fail outright (the driver's failures the library covers from the
// image-status records, so only this reaches the "query failed" column).
namespace {
std::atomic<bool> g_fail_active_query{false};
}

extern "C" int __real_CoreGetActiveRegions(SDMDevice* device, SD_ACTIVE_REGIONS* activeRegions);
extern "C" int __wrap_CoreGetActiveRegions(SDMDevice* device, SD_ACTIVE_REGIONS* activeRegions) {
    if (g_fail_active_query) return -1;
    return __real_CoreGetActiveRegions(device, activeRegions);
}

namespace {

using bktest::json;
using brenik::testing::seconds_with_clock;
using morix::fcbrdcfg::ChangeCodes;
using morix::fcbrdcfg::Edit;
using morix::fcbrdcfg::Operation;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint16_t kChip24 = 0x2031;
constexpr std::uint16_t kChip25 = 0x2261;
constexpr std::uint16_t kChip26 = 0x8044;
constexpr std::uint16_t kChip27 = 0x2281;
constexpr std::uint16_t kSubSystem = 0x0175;
constexpr std::uint32_t kBA = FCBRDCFG_PRIMARY_REGION;
constexpr std::uint32_t k10B = FCBRDCFG_SECONDARY_REGION;
constexpr std::uint16_t kAuxPrimary = BK_REGION_AUX_IMAGE_STATUS_PRIMARY;
constexpr std::uint16_t kAuxSecondary = BK_REGION_AUX_IMAGE_STATUS_SECONDARY;
constexpr std::uint64_t kCbRead = pelkohost::kCbReadFlash;
constexpr std::uint64_t kCbWrite = pelkohost::kCbWriteFlash;
constexpr std::uint64_t kCbActiveRegions = 67;
constexpr std::uint32_t kDriverRefused = 0x20000065;
constexpr SDStatusCode kNotActivated = 0x20000100;

const ChangeCodes kFecCodes{"ConfigureAdapterFECSupport", MORIX_FEC_UPDATE_FAILED};
const ChangeCodes kBbcrCodes{"ConfigureAdapterBBCR", MORIX_BBCR_UPDATE_FAILED};

// The byte a test change sets, in the board-config part of every layout
// (its description leaves it 0), and the value it sets.
constexpr std::uint32_t kMarkAt = 0x20;
constexpr std::uint8_t kMark = 0xA5;

// What the active-region query tells a chip-type-27 change.
enum class Active {
    one,           // ActiveBoardConfig 1 (the description's records)
    two,           // 2: the primary auxiliary record's bitmap names the board config
    neither,       // 0: neither image-status record 0x95/0x96 is there
    driver_fails,  // the driver's answer fails (67 injected); the records say 2
    query_fails,   // the query itself fails
};

const char* name_of(Active a) {
    switch (a) {
    case Active::one: return "active 1";
    case Active::two: return "active 2";
    case Active::neither: return "active 0";
    case Active::driver_fails: return "driver's query fails, records say 2";
    case Active::query_fails: return "query fails";
    }
    return "?";
}

const char* name_of(Operation op) {
    switch (op) {
    case Operation::fec_read: return "FEC read";
    case Operation::fec_change: return "FEC change";
    case Operation::bbcr_read: return "credit-recovery read";
    case Operation::bbcr_change: return "credit-recovery change";
    }
    return "?";
}

bool is_change(Operation op) { return op == Operation::fec_change || op == Operation::bbcr_change; }
const ChangeCodes& codes_of(Operation op) { return op == Operation::fec_change ? kFecCodes : kBbcrCodes; }

json host_of(std::uint16_t device, Active active = Active::one) {
    json host = famhost::config_table_description(device, kSubSystem);
    if (device != kChip27) return host;
    json& regions = famhost::described_regions(host);
    if (active == Active::neither) {
        regions.push_back(famhost::removed_region(0x95));
        regions.push_back(famhost::removed_region(0x96));
    } else if (active == Active::two || active == Active::driver_fails) {
        regions.push_back(
            {{"code", kAuxPrimary},
             {"contents",
              {{"image_status",
                {{"mask", 1}, {"gen_num", 1}, {"components", 1}, {"signature", BK_AUX_IMAGE_STATUS_SIGNATURE}}}}}});
    }
    return host;
}

std::string serial_of(std::uint16_t device) { return famhost::config_table_serial(device); }

// One flash access of a call: a read (21) or write (22) and the region it
// touched.
struct Step {
    std::uint64_t callback;
    std::uint32_t region;
    bool operator==(const Step&) const = default;
};

std::string text_of(const std::vector<Step>& steps) {
    std::string text;
    for (const Step& s : steps) {
        char one[32];
        std::snprintf(one, sizeof one, "%s 0x%X; ", s.callback == kCbRead ? "read" : "write", s.region);
        text += one;
    }
    return text;
}

// The reads and writes of the journal touching `regions`, in order;
// repeated accesses of one region in a row (chunks, the size query's read)
// count once.
std::vector<Step> flash_steps(const std::vector<bksim::JournalEntry>& journal, const std::string& serial,
                              const std::vector<std::uint16_t>& regions) {
    std::vector<Step> steps;
    for (const bksim::JournalEntry& e : journal) {
        if (e.callback_id != kCbRead && e.callback_id != kCbWrite) continue;
        // The record: host number, whole length, start address, chunk offset, chunk length.
        const std::uint64_t at = pelkohost::journal_word(e, 16) + pelkohost::journal_word(e, 24);
        const std::uint64_t length = pelkohost::journal_word(e, 32);
        for (const std::uint16_t code : regions) {
            const auto place = bksim::flash_region(serial, code);
            if (place && at < std::uint64_t{place->start} + place->size && at + length > place->start) {
                const Step step{e.callback_id, code};
                if (steps.empty() || !(steps.back() == step)) steps.push_back(step);
                break;
            }
        }
    }
    return steps;
}

std::size_t calls_of(const std::vector<bksim::JournalEntry>& journal, std::uint64_t callback) {
    std::size_t n = 0;
    for (const bksim::JournalEntry& e : journal) n += e.callback_id == callback ? 1 : 0;
    return n;
}

// The region as the adapter holds it (read straight from the flash).
Bytes flash_of(const std::string& serial, std::uint32_t region) {
    const auto place = bksim::flash_region(serial, static_cast<std::uint16_t>(region));
    if (!place) return {};
    return bksim::flash_read(serial, place->start, place->size);
}

std::uint8_t active_board_config(SDMDevice* port) {
    SD_ACTIVE_REGIONS active{};
    EXPECT_EQ(CoreGetActiveRegions(port, &active), 0);
    return active.ActiveBoardConfig;
}

SDMDevice* port_of(std::uint32_t host_no) {
    SDMDevice* port = fvtest::port_of(host_no);
    EXPECT_NE(port, nullptr) << "host " << host_no;
    return port;
}

// An edit that sets one byte; and one that records the size of the image
// it saw.
Edit setting(std::uint32_t at, std::uint8_t value) {
    return [at, value](std::span<std::uint8_t> image) -> std::uint32_t {
        image[at] = value;
        return 0;
    };
}

struct OpRun {
    std::uint32_t status = 0xFFFF;
    std::vector<Step> steps;  // on 0xBA and 0x10B
    std::vector<bksim::JournalEntry> journal;
    std::size_t image_size = 0;  // of the image the edit saw (0: no edit)
    std::int64_t seconds = 0;    // virtual
};

// One operation on the port of host 1 with the edit that sets the mark
// (changes) or looks only (reads), on the virtual clock, journalled.
OpRun run(std::uint16_t device, Operation op, Active active) {
    OpRun r;
    SDMDevice* port = port_of(1);
    if (port == nullptr) return r;
    const Edit edit = [&r, op](std::span<std::uint8_t> image) -> std::uint32_t {
        r.image_size = image.size();
        if (is_change(op)) image[kMarkAt] = kMark;
        return 0;
    };
    if (active == Active::driver_fails) bksim::inject_status(bksim::kAnyPort, kCbActiveRegions, 6, 1000);
    g_fail_active_query = active == Active::query_fails;
    bksim::start_journal();
    r.seconds = seconds_with_clock([&] {
        r.status = is_change(op) ? morix::fcbrdcfg::change_region(*port, op, edit, codes_of(op))
                                 : morix::fcbrdcfg::read_region(*port, op, edit);
    });
    r.journal = bksim::stop_journal();
    g_fail_active_query = false;
    bksim::clear_injections();
    r.steps = flash_steps(r.journal, serial_of(device), {kBA, k10B});
    return r;
}

// ---- the copy rule ------------------------------------------------------------------

// What one operation does: the region read (0: none) and written (0: none),
// its status, and on chip type 27 the ActiveBoardConfig byte a new process
// then finds.
struct Expect {
    std::uint32_t read;
    std::uint32_t written;
    std::uint32_t status = 0;
    std::uint8_t byte1 = 0;
};

struct CopyRow {
    std::uint16_t device;
    Active active;
    Expect fec_read, fec_change, bbcr_read, bbcr_change;
};

std::vector<Step> steps_of(const Expect& e) {
    std::vector<Step> steps;
    if (e.read != 0) steps.push_back({kCbRead, e.read});
    if (e.written != 0) steps.push_back({kCbWrite, e.written});
    return steps;
}

TEST(FcBoardConfigCopies, CopyRuleByChipTypeAndActiveCopy) {
    constexpr std::uint32_t k36 = REGION_READ_FAILED;
    const CopyRow rows[] = {
        // Chip types 24 to 26 keep one copy and ask nothing.
        {kChip24, Active::one, {kBA, 0}, {kBA, kBA}, {kBA, 0}, {kBA, kBA}},
        {kChip24, Active::query_fails, {kBA, 0}, {kBA, kBA}, {kBA, 0}, {kBA, kBA}},
        {kChip25, Active::one, {kBA, 0}, {kBA, kBA}, {kBA, 0}, {kBA, kBA}},
        {kChip25, Active::query_fails, {kBA, 0}, {kBA, kBA}, {kBA, 0}, {kBA, kBA}},
        {kChip26, Active::one, {kBA, 0}, {kBA, kBA}, {kBA, 0}, {kBA, kBA}},
        {kChip26, Active::query_fails, {kBA, 0}, {kBA, kBA}, {kBA, 0}, {kBA, kBA}},
        // Chip type 27: a change reads the active copy, writes the other and
        // makes it active; with the active copy unknown it stops with 36.
        {kChip27, Active::one, {kBA, 0}, {kBA, k10B, 0, 2}, {kBA, 0}, {kBA, k10B, 0, 2}},
        {kChip27, Active::two, {k10B, 0}, {k10B, kBA, 0, 1}, {k10B, 0}, {k10B, kBA, 0, 1}},
        {kChip27, Active::driver_fails, {k10B, 0}, {k10B, kBA, 0, 1}, {k10B, 0}, {k10B, kBA, 0, 1}},
        {kChip27, Active::neither, {k10B, 0}, {0, 0, k36, 0}, {k10B, 0}, {0, 0, k36, 0}},
        {kChip27, Active::query_fails, {kBA, 0}, {0, 0, k36, 1}, {kBA, 0}, {0, 0, k36, 1}},
    };
    for (const CopyRow& row : rows) {
        const json host = host_of(row.device, row.active);
        const std::string serial = serial_of(row.device);
        const std::pair<Operation, Expect> ops[] = {{Operation::fec_read, row.fec_read},
                                                    {Operation::bbcr_read, row.bbcr_read},
                                                    {Operation::fec_change, row.fec_change},
                                                    {Operation::bbcr_change, row.bbcr_change}};
        for (const auto& [op, want] : ops) {
            char device[16];
            std::snprintf(device, sizeof device, "0x%04X", row.device);
            SCOPED_TRACE(std::string(device) + ", " + name_of(row.active) + ", " + name_of(op));
            const Operation o = op;
            const Expect e = want;
            fvtest::on_host(host, [&] {
                const OpRun r = run(row.device, o, row.active);
                EXPECT_EQ(r.status, e.status);
                EXPECT_EQ(r.steps, steps_of(e)) << text_of(r.steps);
                // The edit sees the whole copy it reads, or is not run.
                const auto place = bksim::flash_region(serial, static_cast<std::uint16_t>(e.read == 0 ? kBA : e.read));
                ASSERT_TRUE(place.has_value());
                EXPECT_EQ(r.image_size, e.read == 0 ? 0u : place->size);
                // The driver's failing answers are waited out before the
                // image-status records are asked.
                EXPECT_EQ(r.seconds > 0, row.active == Active::driver_fails) << r.seconds;
                if (row.device != kChip27) {
                    EXPECT_EQ(calls_of(r.journal, kCbActiveRegions), 0u) << "no active-copy query";
                } else if (e.read == 0) {
                    // Nothing of the image-status records is written either.
                    EXPECT_EQ(flash_steps(r.journal, serial, {kAuxPrimary, kAuxSecondary, 0x95, 0x96}),
                              (std::vector<Step>{}));
                }
            });
            if (!is_change(o)) continue;
            // A later process finds the change in the written copy alone and,
            // on chip type 27, that copy active.
            fvtest::in_later_process(host, [&] {
                SDMDevice* port = port_of(1);
                ASSERT_NE(port, nullptr);
                for (const std::uint32_t region : {kBA, k10B}) {
                    const Bytes bytes = flash_of(serial, region);
                    if (bytes.empty()) continue;
                    EXPECT_EQ(bytes.at(kMarkAt), region == e.written ? kMark : 0) << "region 0x" << std::hex << region;
                }
                if (row.device == kChip27) {
                    EXPECT_EQ(active_board_config(port), e.byte1);
                }
            });
        }
    }
}

// ---- failed writes and switches -------------------------------------------------------

// On chip type 27 a write of the inactive copy that fails ends the change
// with its failed status before any switch: the active copy and the
// ActiveBoardConfig byte stay. A switch that fails gives the same status and
// leaves the written copy inactive.
TEST(FcBoardConfigCopies, FailedWriteOrSwitchOnTheTwoCopyChip) {
    struct Case {
        const char* name;
        Operation op;
        std::uint16_t failing;  // region whose writes fail
        std::vector<Step> steps;
        bool written;  // 0x10B holds the change
    };
    const Case cases[] = {
        {"FEC change, write of 0x10B fails",
         Operation::fec_change,
         static_cast<std::uint16_t>(k10B),
         {{kCbRead, kBA}, {kCbWrite, k10B}},
         false},
        {"credit-recovery change, write of 0x10B fails",
         Operation::bbcr_change,
         static_cast<std::uint16_t>(k10B),
         {{kCbRead, kBA}, {kCbWrite, k10B}},
         false},
        {"FEC change, switch fails", Operation::fec_change, kAuxSecondary, {{kCbRead, kBA}, {kCbWrite, k10B}}, true},
        {"credit-recovery change, switch fails",
         Operation::bbcr_change,
         kAuxSecondary,
         {{kCbRead, kBA}, {kCbWrite, k10B}},
         true},
    };
    const json host = host_of(kChip27);
    const std::string serial = serial_of(kChip27);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fvtest::on_host(host, [&] {
            SDMDevice* port = port_of(1);
            ASSERT_NE(port, nullptr);
            const Bytes primary = flash_of(serial, kBA);
            bksim::inject_region_status(serial, c.failing, kCbWrite, kDriverRefused, 1000);
            std::uint32_t status = 0xFFFF;
            const auto journal = bktest::journal_calls(0, [&] {
                seconds_with_clock([&] {
                    status = morix::fcbrdcfg::change_region(*port, c.op, setting(kMarkAt, kMark), codes_of(c.op));
                });
            });
            bksim::clear_injections();
            EXPECT_EQ(status, codes_of(c.op).failed);
            EXPECT_EQ(flash_steps(journal, serial, {kBA, k10B}), c.steps);
            if (c.failing == k10B) {
                EXPECT_EQ(flash_steps(journal, serial, {kAuxPrimary, kAuxSecondary}), (std::vector<Step>{}))
                    << "no switch after a failed write";
            }
            EXPECT_EQ(flash_of(serial, kBA), primary) << "the active copy is as it was";
        });
        fvtest::in_later_process(host, [&] {
            SDMDevice* port = port_of(1);
            ASSERT_NE(port, nullptr);
            EXPECT_EQ(active_board_config(port), 1);
            EXPECT_EQ(flash_of(serial, kBA).at(kMarkAt), 0);
            EXPECT_EQ(flash_of(serial, k10B).at(kMarkAt), c.written ? kMark : 0);
            // What a read finds is the active copy's.
            std::uint8_t seen = 0xEE;
            EXPECT_EQ(morix::fcbrdcfg::read_region(*port, Operation::fec_read,
                                                   [&](std::span<std::uint8_t> image) -> std::uint32_t {
                                                       seen = image[kMarkAt];
                                                       return 0;
                                                   }),
                      0u);
            EXPECT_EQ(seen, 0);
        });
    }
}

// On chip type 25 a failed write leaves the copy as it was, and the same
// change run again completes; a later process reads it.
TEST(FcBoardConfigCopies, FailedWriteOnTheOneCopyChipThenARerun) {
    const json host = host_of(kChip25);
    const std::string serial = serial_of(kChip25);
    fvtest::on_host(host, [&] {
        SDMDevice* port = port_of(1);
        ASSERT_NE(port, nullptr);
        const Bytes before = flash_of(serial, kBA);
        bksim::inject_region_status(serial, static_cast<std::uint16_t>(kBA), kCbWrite, kDriverRefused, 1000);
        std::uint32_t status = 0xFFFF;
        seconds_with_clock([&] {
            status = morix::fcbrdcfg::change_region(*port, Operation::bbcr_change, setting(kMarkAt, kMark), kBbcrCodes);
        });
        bksim::clear_injections();
        EXPECT_EQ(status, MORIX_BBCR_UPDATE_FAILED);
        EXPECT_EQ(flash_of(serial, kBA), before);
        seconds_with_clock([&] {
            status = morix::fcbrdcfg::change_region(*port, Operation::bbcr_change, setting(kMarkAt, kMark), kBbcrCodes);
        });
        EXPECT_EQ(status, 0u);
    });
    fvtest::in_later_process(host, [&] { EXPECT_EQ(flash_of(serial, kBA).at(kMarkAt), kMark); });
}

// A write answered "flashed but not activated": 201 on the one-copy chip; on
// chip type 27 the switch follows and its success gives 0. The copy is
// written with the reset disabled either way.
TEST(FcBoardConfigCopies, WrittenButNotActivated) {
    struct Case {
        std::uint16_t device;
        std::uint32_t status;
        std::uint32_t written;
        std::uint8_t byte1;  // chip type 27, in a later process
    };
    const Case cases[] = {{kChip25, MORIX_TOOL_REBOOT_REQUIRED, kBA, 0}, {kChip27, 0, k10B, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        const json host = host_of(c.device);
        fvtest::on_host(host, [&] {
            SDMDevice* port = port_of(1);
            ASSERT_NE(port, nullptr);
            sdregion::ex2().clear();
            sdregion::ex2().script({kNotActivated});
            std::uint32_t status = 0xFFFF;
            seconds_with_clock([&] {
                status =
                    morix::fcbrdcfg::change_region(*port, Operation::fec_change, setting(kMarkAt, kMark), kFecCodes);
            });
            EXPECT_EQ(status, c.status);
            const std::vector<SD_UINT16> words = sdregion::ex2().reset_words();
            ASSERT_FALSE(words.empty());
            EXPECT_EQ(words.front(), 1) << "the copy is written with the reset disabled";
            EXPECT_EQ(words.size(), c.device == kChip27 ? 3u : 1u) << "on 27 the two image-status records follow";
            sdregion::ex2().clear();
        });
        fvtest::in_later_process(host, [&] {
            EXPECT_EQ(flash_of(serial_of(c.device), c.written).at(kMarkAt), kMark);
            if (c.device == kChip27) {
                EXPECT_EQ(active_board_config(port_of(1)), c.byte1);
            }
        });
    }
}

// ---- one link byte, two settings (chip type 27) ----------------------------------------

// Port p's link byte and host FEC byte in an image holding all four ports.
struct PortBytes {
    int port;
    std::uint8_t link;
    std::uint8_t host;
};

Bytes link_image(const std::vector<PortBytes>& set, std::size_t size = morix::fcbrdcfg::host_fec_byte_of(4) + 1) {
    Bytes image(size, 0);
    for (const PortBytes& p : set) {
        image.at(morix::fcbrdcfg::link_byte_of(p.port)) = p.link;
        if (morix::fcbrdcfg::host_fec_byte_of(p.port) < size) image[morix::fcbrdcfg::host_fec_byte_of(p.port)] = p.host;
    }
    return image;
}

TEST(FcBoardConfigCopies, SharedLinkBitCheck) {
    // Link byte: bit 7 FEC enable (also BB_SC_N's top bit), bits 4-7 BB_SC_N,
    // bit 3 credit recovery enabled; host FEC byte bit 1.
    constexpr std::uint8_t kOn = 0x02;
    struct Case {
        const char* name;
        Operation op;
        PortBytes before, after;
        bool refused;
    };
    const Case cases[] = {
        {"FEC on, recovery disabled, N 3", Operation::fec_change, {1, 0x30, 0}, {1, 0xB0, kOn}, false},
        {"FEC on, recovery enabled, N 3", Operation::fec_change, {1, 0x38, 0}, {1, 0xB8, kOn}, true},
        {"FEC off, recovery enabled, N 11", Operation::fec_change, {1, 0xB8, kOn}, {1, 0x38, 0}, true},
        {"FEC off, recovery disabled, N 11", Operation::fec_change, {1, 0xB0, kOn}, {1, 0x30, 0}, false},
        {"FEC on again, recovery enabled, N 11", Operation::fec_change, {1, 0xB8, kOn}, {1, 0xB8, kOn}, false},
        {"FEC host byte only, recovery enabled", Operation::fec_change, {1, 0x38, 0}, {1, 0x38, kOn}, false},
        {"FEC on, N 11 to 3", Operation::bbcr_change, {1, 0xB8, kOn}, {1, 0x38, kOn}, true},
        {"FEC on, N 3 to 11 (link bit set by it)", Operation::bbcr_change, {1, 0x38, kOn}, {1, 0xB8, kOn}, false},
        {"FEC off by the host byte, N 11 to 3", Operation::bbcr_change, {1, 0xB8, 0}, {1, 0x38, 0}, false},
        {"FEC off, N 3 to 11", Operation::bbcr_change, {1, 0x38, 0}, {1, 0xB8, 0}, false},
        {"FEC on, recovery disabled keeping N 11", Operation::bbcr_change, {1, 0xB8, kOn}, {1, 0xB0, kOn}, false},
        {"FEC on, recovery disabled, N 11 to 3", Operation::bbcr_change, {1, 0xB0, kOn}, {1, 0x30, kOn}, true},
        {"port 3, FEC on, recovery enabled", Operation::fec_change, {3, 0x38, 0}, {3, 0xB8, kOn}, true},
        {"port 4, FEC on, N 11 to 3", Operation::bbcr_change, {4, 0xB8, kOn}, {4, 0x38, kOn}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The other ports carry settings that would refuse, had they changed.
        std::vector<PortBytes> others;
        for (int p = 1; p <= 4; ++p)
            if (p != c.before.port) others.push_back({p, 0xB8, kOn});
        std::vector<PortBytes> before = others;
        before.push_back(c.before);
        std::vector<PortBytes> after = others;
        after.push_back(c.after);
        EXPECT_EQ(morix::fcbrdcfg::flips_other_setting(c.op, link_image(before), link_image(after)), c.refused);
    }
    // An image that ends before port 4's host byte is checked as far as it
    // holds whole ports: port 4 is left out, port 1 still refuses.
    const std::size_t short_size = morix::fcbrdcfg::host_fec_byte_of(4);
    EXPECT_FALSE(morix::fcbrdcfg::flips_other_setting(Operation::fec_change, link_image({{4, 0x38, 0}}, short_size),
                                                      link_image({{4, 0xB8, 0}}, short_size)));
    EXPECT_TRUE(morix::fcbrdcfg::flips_other_setting(Operation::fec_change, link_image({{1, 0x38, 0}}, short_size),
                                                     link_image({{1, 0xB8, 0}}, short_size)));
    EXPECT_FALSE(morix::fcbrdcfg::flips_other_setting(Operation::fec_change, {}, {}));
}

// Through a change on chip type 27: an edit that flips the shared bit where
// the other setting is on writes nothing and answers the failed status;
// chip type 25 has no such bit.
TEST(FcBoardConfigCopies, RefusedLinkBitChangeWritesNothing) {
    // The description's port 1 on 0x2281: FEC on, credit recovery enabled.
    constexpr std::uint32_t link = morix::fcbrdcfg::link_byte_of(1);
    const Edit fec_off = [](std::span<std::uint8_t> image) -> std::uint32_t {
        image[link] = static_cast<std::uint8_t>(image[link] & ~morix::fcbrdcfg::kFecEnableBit27);
        return 0;
    };
    const json host = host_of(kChip27);
    const std::string serial = serial_of(kChip27);
    fvtest::on_host(host, [&] {
        SDMDevice* port = port_of(1);
        ASSERT_NE(port, nullptr);
        const Bytes primary = flash_of(serial, kBA);
        ASSERT_EQ(primary.at(link) & 0x88, 0x88) << "FEC on and credit recovery enabled in the description";
        for (const Operation op : {Operation::fec_change, Operation::bbcr_change}) {
            SCOPED_TRACE(name_of(op));
            std::uint32_t status = 0xFFFF;
            const auto journal = bktest::journal_calls(0, [&] {
                seconds_with_clock([&] { status = morix::fcbrdcfg::change_region(*port, op, fec_off, codes_of(op)); });
            });
            EXPECT_EQ(status, codes_of(op).failed);
            EXPECT_EQ(calls_of(journal, kCbWrite), 0u) << "nothing written";
            EXPECT_EQ(flash_steps(journal, serial, {kBA, k10B}), (std::vector<Step>{{kCbRead, kBA}}));
        }
        EXPECT_EQ(active_board_config(port), 1);
    });
    // An edit's own refusal is handed back as it is, with nothing written.
    fvtest::on_host(host, [&] {
        SDMDevice* port = port_of(1);
        ASSERT_NE(port, nullptr);
        std::uint32_t status = 0xFFFF;
        const auto journal = bktest::journal_calls(0, [&] {
            seconds_with_clock([&] {
                status = morix::fcbrdcfg::change_region(
                    *port, Operation::bbcr_change, [](std::span<std::uint8_t>) -> std::uint32_t { return 15; },
                    kBbcrCodes);
            });
        });
        EXPECT_EQ(status, 15u);
        EXPECT_EQ(calls_of(journal, kCbWrite), 0u);
    });
    // The same edit on chip type 25 is written.
    fvtest::on_host(host_of(kChip25), [&] {
        std::uint32_t status = 0xFFFF;
        seconds_with_clock(
            [&] { status = morix::fcbrdcfg::change_region(*port_of(1), Operation::fec_change, fec_off, kFecCodes); });
        EXPECT_EQ(status, 0u);
    });
}

// ---- the library lock --------------------------------------------------------------------

// While another process holds the library lock a change waits: it reads
// nothing before the holder lets go, so the holder's own change of the
// region (made while it held the lock) is in what it reads, and both stay.
// A holder that keeps the lock past the wait's bound makes the change give
// up; a caller already holding the lock is not kept waiting by it.
TEST(FcBoardConfigCopies, ChangeWaitsForTheLockHeldElsewhere) {
    const json host = host_of(kChip25);
    const std::string serial = serial_of(kChip25);
    constexpr std::uint32_t kHolderAt = 0x40;
    constexpr std::uint8_t kHolderMark = 0x5A;
    brenik::testing::expect_in_child([&] {
        brenik::timeseam::enable_virtual();
        morix::seams::set_host_facts_source([] {
            return std::optional(morix::seams::HostFacts{"Linux", "host", "5.1.0", "x86_64"});
        });
        bktest::use_host(host);
        bksim::reset_state();
        int held[2];
        int go[2];
        ASSERT_EQ(::pipe(held), 0);
        ASSERT_EQ(::pipe(go), 0);
        brenik::testing::Child holder([&]() -> int {
            ::close(held[0]);
            ::close(go[1]);
            const int id = getMORIXMutexID();
            CHILD_CHECK(id >= 0 && morix_LockAccessMutex(id, 0xFFFFFFFFu) == 0);
            const char one = 1;
            CHILD_CHECK(::write(held[1], &one, 1) == 1);
            char none = 0;
            CHILD_CHECK(::read(go[0], &none, 1) == 1);
            // The holder's own change, made under the lock.
            const auto place = bksim::flash_region(serial, static_cast<std::uint16_t>(kBA));
            CHILD_CHECK(place.has_value());
            const std::array<std::uint8_t, 1> mark{kHolderMark};
            bksim::flash_write(serial, place->start + kHolderAt, mark);
            return morix_UnlockAccessMutex(id);
        });
        ::close(held[1]);
        ::close(go[0]);
        char one = 0;
        ASSERT_EQ(::read(held[0], &one, 1), 1) << "the holder has the lock";
        ASSERT_EQ(OSSInitCriticalSection(), 0);
        seconds_with_clock([] { TUVOReinitializeDevices(); });
        SDMDevice* port = port_of(1);
        ASSERT_NE(port, nullptr);
        const Bytes before = flash_of(serial, kBA);
        ASSERT_EQ(before.at(kHolderAt), 0);

        // A holder that never lets go: after the lock's two minutes the
        // change gives up with its failed status, nothing read or written.
        std::uint32_t gave_up = 0xFFFF;
        std::vector<bksim::JournalEntry> journal;
        const std::int64_t waited = seconds_with_clock([&] {
            bksim::start_journal();
            gave_up =
                morix::fcbrdcfg::change_region(*port, Operation::bbcr_change, setting(kMarkAt, kMark), kBbcrCodes);
            journal = bksim::stop_journal();
        });
        EXPECT_EQ(gave_up, MORIX_BBCR_UPDATE_FAILED);
        EXPECT_GE(waited, 120);
        EXPECT_LE(waited, 121);
        EXPECT_EQ(flash_steps(journal, serial, {kBA}), (std::vector<Step>{}));

        std::atomic<std::uint32_t> status{0xFFFF};
        brenik::testing::ClockedThread waiter([&] {
            status = morix::fcbrdcfg::change_region(*port, Operation::fec_change, setting(kMarkAt, kMark), kFecCodes);
        });
        brenik::testing::run_clock_for(std::chrono::seconds(30), waiter);
        EXPECT_FALSE(waiter.done()) << "the change waits for the lock";
        EXPECT_EQ(flash_of(serial, kBA), before) << "nothing written while it waits";

        const char go_on = 1;
        ASSERT_EQ(::write(go[1], &go_on, 1), 1);
        EXPECT_EQ(holder.wait().exit_code, 0);
        brenik::testing::run_clock_until_done(waiter);
        EXPECT_EQ(status.load(), 0u);
        const Bytes after = flash_of(serial, kBA);
        EXPECT_EQ(after.at(kHolderAt), kHolderMark) << "the holder's change was read after it let go";
        EXPECT_EQ(after.at(kMarkAt), kMark);
        ::close(held[0]);
        ::close(go[1]);

        // Held by the calling thread itself, the lock is taken again without
        // a wait.
        const int id = getMORIXMutexID();
        std::uint32_t again = 0xFFFF;
        int locked = -1;
        int unlocked = -1;
        EXPECT_EQ(seconds_with_clock([&] {
                      locked = morix_LockAccessMutex(id, 0xFFFFFFFFu);
                      again = morix::fcbrdcfg::change_region(*port, Operation::fec_change, setting(kMarkAt, 0x11),
                                                             kFecCodes);
                      unlocked = morix_UnlockAccessMutex(id);
                  }),
                  0);
        EXPECT_EQ(locked, 0);
        EXPECT_EQ(again, 0u);
        EXPECT_EQ(unlocked, 0);
        EXPECT_EQ(flash_of(serial, kBA).at(kMarkAt), 0x11);
    });
}

// Two processes change one adapter at once, 20 times each: one port 1's
// host FEC byte, the other port 2's link byte, each a read-modify-write of
// the whole copy. Under the lock neither loses the other's change: each
// finds its last value before its next change, and a new process reads both
// final values from the active copy. On the real clock, so that a change
// waiting for the lock really waits.
TEST(FcBoardConfigCopies, TwoProcessesChangingOneAdapterKeepBothChanges) {
    constexpr int kRounds = 20;
    const std::uint32_t host_fec_1 = morix::fcbrdcfg::host_fec_byte_of(1);
    const std::uint32_t link_2 = morix::fcbrdcfg::link_byte_of(2);
    for (const std::uint16_t device : {kChip25, kChip27}) {
        SCOPED_TRACE(device);
        const json host = host_of(device);
        fvtest::on_host(host, [] {});
        brenik::testing::expect_in_child([&] {
            morix::seams::set_host_facts_source([] {
                return std::optional(morix::seams::HostFacts{"Linux", "host", "5.1.0", "x86_64"});
            });
            bktest::use_host(host);
            brenik::testing::StartGate gate;
            ASSERT_TRUE(gate.made());
            auto changer = [&](std::uint32_t host_no, Operation op, std::uint32_t at) {
                return [&, host_no, op, at]() -> int {
                    CHILD_CHECK(OSSInitCriticalSection() == 0);
                    TUVOReinitializeDevices();
                    SDMDevice* port = fvtest::port_of(host_no);
                    CHILD_CHECK(port != nullptr);
                    CHILD_CHECK(gate.child_ready_then_wait());  // both start when the gate opens
                    const int id = getMORIXMutexID();
                    CHILD_CHECK(id >= 0);
                    for (int round = 1; round <= kRounds; ++round) {
                        if (round > 1) {
                            std::uint8_t seen = 0;
                            CHILD_CHECK(morix_LockAccessMutex(id, 0xFFFFFFFFu) == 0);
                            const std::uint32_t read = morix::fcbrdcfg::read_region(
                                *port, Operation::fec_read, [&](std::span<std::uint8_t> image) -> std::uint32_t {
                                    seen = image[at];
                                    return 0;
                                });
                            CHILD_CHECK(morix_UnlockAccessMutex(id) == 0);
                            if (read != 0 || seen != round - 1) {
                                std::fprintf(stderr, "host %u round %d: byte 0x%x is %u (read %u)\n", host_no, round,
                                             at, seen, read);
                                return 1;
                            }
                        }
                        const std::uint32_t status = morix::fcbrdcfg::change_region(
                            *port, op, setting(at, static_cast<std::uint8_t>(round)), codes_of(op));
                        if (status != 0) {
                            std::fprintf(stderr, "host %u round %d: status %u\n", host_no, round, status);
                            return 1;
                        }
                    }
                    return 0;
                };
            };
            brenik::testing::Child first(changer(1, Operation::fec_change, host_fec_1));
            brenik::testing::Child second(changer(2, Operation::bbcr_change, link_2));
            EXPECT_TRUE(gate.open_when_ready(2)) << "both ready";
            const auto a = first.wait();
            const auto b = second.wait();
            EXPECT_EQ(a.exit_code, 0) << a.stderr_text;
            EXPECT_EQ(b.exit_code, 0) << b.stderr_text;
        });
        fvtest::in_later_process(host, [&] {
            std::uint8_t fec = 0;
            std::uint8_t link = 0;
            EXPECT_EQ(morix::fcbrdcfg::read_region(*port_of(1), Operation::bbcr_read,
                                                   [&](std::span<std::uint8_t> image) -> std::uint32_t {
                                                       fec = image[host_fec_1];
                                                       link = image[link_2];
                                                       return 0;
                                                   }),
                      0u);
            EXPECT_EQ(fec, kRounds);
            EXPECT_EQ(link, kRounds);
            if (device == kChip27) {
                // 40 switches from copy 1: copy 1 runs again.
                EXPECT_EQ(active_board_config(port_of(1)), 1);
            }
        });
    }
}

// ---- the checksum -----------------------------------------------------------------------

std::uint32_t word_sum(const Bytes& b, std::size_t from, std::size_t end) {
    std::uint32_t sum = 0;
    for (std::size_t at = from; at < end; at += 4) sum += brenik::le::load32(b.data() + at);
    return sum;
}

Bytes patterned(std::size_t size) {
    Bytes b(size);
    for (std::size_t i = 0; i < size; ++i) b[i] = static_cast<std::uint8_t>(i * 37 + 11);
    return b;
}

TEST(FcBoardConfigChecksum, BothPartsSumToZeroAndTheSerdesChecksumIsReturned) {
    Bytes region = patterned(0x20000);
    const std::uint32_t serdes =
        ComputeFCBoardConfigAreaChecksum(region.data(), static_cast<std::uint32_t>(region.size()), FCBRDCFG_CHECKSUM_AT,
                                         FCBRDCFG_SERDES_START, FCBRDCFG_SERDES_CHECKSUM_AT, FCBRDCFG_SERDES_END);
    EXPECT_EQ(word_sum(region, 0, FCBRDCFG_SERDES_START), 0u);
    EXPECT_EQ(word_sum(region, FCBRDCFG_SERDES_START, FCBRDCFG_SERDES_END), 0u);
    EXPECT_EQ(serdes, brenik::le::load32(region.data() + FCBRDCFG_SERDES_CHECKSUM_AT));
    EXPECT_NE(serdes, 0u);
    // Only the two checksum fields changed.
    const Bytes pattern = patterned(0x20000);
    for (std::size_t at = 0; at < region.size(); ++at) {
        const bool field = (at >= 8 && at < 12) || (at >= 0x1208 && at < 0x120C);
        if (!field && region[at] != pattern[at]) {
            ADD_FAILURE() << "byte 0x" << std::hex << at << " changed";
            break;
        }
    }
    // A recomputation over parts that already sum to zero changes nothing.
    const Bytes sealed = region;
    EXPECT_EQ(ComputeFCBoardConfigAreaChecksum(region.data(), static_cast<std::uint32_t>(region.size()), 8, 0x1200,
                                               0x1208, 0xEE00),
              serdes);
    EXPECT_TRUE(region == sealed);
}

TEST(FcBoardConfigChecksum, IndexOrSpanPastTheSizeStoresNothing) {
    struct Case {
        const char* name;
        std::uint32_t size;
        std::uint32_t board_at, board_end, serdes_at, serdes_end;
        bool stored;
    };
    const Case cases[] = {
        {"region of 0x1000 bytes", 0x1000, 8, 0x1200, 0x1208, 0xEE00, false},
        {"region of 0xEDFF bytes", 0xEDFF, 8, 0x1200, 0x1208, 0xEE00, false},
        {"region of 0xEE00 bytes", 0xEE00, 8, 0x1200, 0x1208, 0xEE00, true},
        {"region of 0x20000 bytes", 0x20000, 8, 0x1200, 0x1208, 0xEE00, true},
        {"serdes span ends inside its last word, within the buffer", 0x100, 8, 0x80, 0x84, 0xFE, true},
        {"serdes span's last word passes the buffer", 0xFF, 8, 0x80, 0x84, 0xFE, false},
        {"board span's last word passes the buffer", 0x7E, 8, 0x7E, 0x10, 0x7E, false},
        {"board checksum field past the size", 0x100, 0xFD, 0x80, 0x84, 0x100, false},
        {"serdes checksum field ends at the size", 0x100, 8, 0x80, 0xFC, 0x100, true},
        {"serdes checksum field past the size", 0x100, 8, 0x80, 0xFD, 0x100, false},
        {"index near 2^32", 0x100, 0xFFFFFFFE, 0x80, 0x84, 0x100, false},
        {"span end near 2^32", 0x100, 8, 0x80, 0x84, 0xFFFFFFFF, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The buffer is the size given, so that a read or write past it is
        // the sanitizer's to see.
        Bytes buffer = patterned(c.size);
        const Bytes before = buffer;
        const std::uint32_t result =
            ComputeFCBoardConfigAreaChecksum(buffer.data(), c.size, c.board_at, c.board_end, c.serdes_at, c.serdes_end);
        if (!c.stored) {
            EXPECT_EQ(result, 0u);
            EXPECT_TRUE(buffer == before);
            continue;
        }
        // Whole words from each span's start, the last one reaching past an
        // end inside it.
        Bytes padded = buffer;
        padded.resize(padded.size() + 4, 0);
        EXPECT_EQ(word_sum(padded, 0, c.board_end), 0u);
        EXPECT_EQ(word_sum(padded, c.board_end, c.serdes_end), 0u);
        EXPECT_EQ(result, brenik::le::load32(buffer.data() + c.serdes_at));
    }
    EXPECT_EQ(ComputeFCBoardConfigAreaChecksum(nullptr, 0x20000, 8, 0x1200, 0x1208, 0xEE00), 0u);
}

// ---- port speed texts and loop results ----------------------------------------------------

TEST(FcBoardConfigCopies, PortSpeedTexts) {
    const std::pair<std::uint32_t, const char*> cases[] = {
        {0x01, "1 Gbps"},  {0x02, "2 Gbps"},  {0x03, "Auto"},    {0x04, "4 Gbps"},   {0x08, "8 Gbps"},
        {0x10, "10 Gbps"}, {0x16, "16 Gbps"}, {0x20, "20 Gbps"}, {0x32, "32 Gbps"},  {0x64, "64 Gbps"},
        {0x00, "Unknown"}, {0x05, "Unknown"}, {0x40, "Unknown"}, {0x164, "Unknown"}, {0xFFFFFFFF, "Unknown"},
    };
    for (const auto& [speed, text] : cases) EXPECT_STREQ(morix::fcbrdcfg::port_speed_text(speed), text) << speed;
}

TEST(FcBoardConfigCopies, AllAdapterResultKeepsTheFirstFailure) {
    struct Case {
        const char* name;
        std::uint32_t start;
        std::vector<std::uint32_t> statuses;
        std::uint32_t result;
    };
    const Case cases[] = {
        {"no adapter", 7, {}, 7},
        {"all good", 0, {0, 0}, 0},
        {"the last good one after a reboot-required", 0, {201, 0}, 0},
        {"reboot-required last", 0, {0, 201}, 201},
        {"an offline port last", 0, {0, 248}, 248},
        {"an offline port before a good one", 0, {248, 0}, 0},
        {"a failure before a good one", 0, {311, 0}, 311},
        {"the first of two failures", 0, {0, 249, 311, 0}, 249},
        {"a failure after the display's start", 7, {0, 36}, 36},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        morix::fcbrdcfg::LoopResult result(c.start);
        for (const std::uint32_t s : c.statuses) result.add(s);
        EXPECT_EQ(result.status(), c.result);
    }
}

}  // namespace
