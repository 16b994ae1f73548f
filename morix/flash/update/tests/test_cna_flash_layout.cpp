// The converged adapters' flash layout table read from flash: the builders
// on a simulated adapter (whose FC library refuses offset reads), and what
// they do with the boot code once read (chain end, locator, table read and
// check) over boot code, locators and tables from the image builders.
#include "morix/cnalayout.h"
#include "morix/chiptype.h"
#include "flt_internal.h"
#include "morix/logmessage.h"
#include "morix/logmessage2.h"

#include "../src/cnalayout_parse.h"
#include "failing_allocator.h"
#include "flash_versions_host.h"

#include "brenik/files.h"
#include "brenik/paths.h"
#include "flashfix/chains.h"
#include "flashfix/flt.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace {

using flashfix::Break;
using flashfix::Bytes;
using flashfix::ImageKind;
using flashfix::LocatorSpec;
using morix::flash::layout::Family;
using morix::flash::layout::Parsed;

// A table offset whose halves differ, so that a swap of the locator's words
// points outside the flash below.
constexpr std::uint32_t kTableAt = 0x002A5600;
// The table offset the K4X check refuses.
constexpr std::uint32_t kRefusedK4XOffset = 0x003F1000;
constexpr std::size_t kFlashSize = 0x400000;

std::string debug_log() { return brenik::files::read_file(brenik::paths::resolve(messagesfile)).value_or(""); }

void enable_debug_log() {
    InitializeLogMessageFile();
    SetCoreEnableDebugMessage(1);
}

// What `body` adds to the debug log.
template <class Body>
std::string logged(Body body) {
    const std::size_t before = debug_log().size();
    body();
    return debug_log().substr(before);
}

// The boot chain the families keep in front of their locator: BIOS, EFI,
// FCode, the last one flagged.
Bytes boot_chain() {
    return flashfix::chain({flashfix::chain_spec(ImageKind::StandardBios, 0x8001),
                            flashfix::chain_spec(ImageKind::Efi, 0x8001),
                            flashfix::chain_spec(ImageKind::FCode, 0x8001, true)});
}

LocatorSpec locator_at(std::uint32_t offset, flashfix::Sum sum = flashfix::Sum::Right) {
    LocatorSpec s;
    s.offset = offset;
    s.sum = sum;
    return s;
}

// `bytes` at the start of the builders' boot-code buffer, erased after them.
Bytes in_buffer(const Bytes& bytes) { return flashfix::padded(bytes, FLT_BOOTCODE_BUFFER_SIZE); }

// The chain with a locator behind it.
Bytes located(const LocatorSpec& where) { return flashfix::concat({boot_chain(), flashfix::locator(where)}); }

Bytes located_boot_code(const LocatorSpec& where) { return in_buffer(located(where)); }

Bytes valid_table() {
    flashfix::FltSpec s;
    s.version = 3;
    s.entries = {{0x07, 0x40000, 0x0}, {0x1C, 0x1000, kTableAt}, {0x81, 0x400, 0x3FF000}};
    return flashfix::flt_table(s);
}

// The adapter's flash as the table read sees it: erased, a table block
// planted, every read recorded; a read past the flash or of a failing flash
// fails.
struct FlashDouble {
    Bytes bytes = Bytes(kFlashSize, 0xFF);
    bool fails = false;
    std::vector<std::uint32_t> reads;

    void plant(std::uint32_t at, const Bytes& block) { std::copy(block.begin(), block.end(), bytes.begin() + at); }

    morix::flash::layout::TableReader reader() {
        return [this](std::uint32_t offset, std::span<std::uint8_t> block) {
            reads.push_back(offset);
            if (fails || offset > bytes.size() || bytes.size() - offset < block.size()) return false;
            std::copy_n(bytes.begin() + offset, block.size(), block.begin());
            return true;
        };
    }
};

Bytes table_bytes(const Parsed& p) {
    const auto* b = reinterpret_cast<const std::uint8_t*>(p.table.get());
    return Bytes(b, b + FLT_BLOCK_SIZE);
}

const char* family_name(Family f) { return f == Family::k4x ? "K4X" : "first converged"; }

// ---- the parse over the bytes read -------------------------------------------------

TEST(CnaFlashLayoutParse, ChainLocatorAndTableForBothFamilies) {
    enable_debug_log();
    const Bytes good = valid_table();
    flashfix::FltSpec bad_sum_spec;
    bad_sum_spec.entries = {{0x07, 0x40000, 0x0}};
    bad_sum_spec.sum = flashfix::Sum::Wrong;
    const Bytes bad_sum = flashfix::flt_table(bad_sum_spec);
    const Bytes erased(FLT_BLOCK_SIZE, 0xFF);  // length 0xFFFF: entries past the block

    struct Case {
        const char* name;
        Bytes boot_code;
        std::uint32_t table_at;  // where the table block lies in flash
        Bytes table;
        std::uint8_t first;  // status of the first converged family
        std::uint8_t k4x;
        std::optional<std::uint32_t> read_at;  // the table read, when one is made
        const char* log_first;
        const char* log_k4x;
    };
    const Case cases[] = {
        // The locator's words swapped would read at 0x5600002A, past the flash.
        {"valid chain, locator and table", located_boot_code(locator_at(kTableAt)), kTableAt, good, 0, 0, kTableAt,
         "table at 0x2a5600", "table at 0x2a5600"},
        {"the K4X refused offset, a valid table there", located_boot_code(locator_at(kRefusedK4XOffset)),
         kRefusedK4XOffset, good, 0, ERROR_INVALID_FLTDS, kRefusedK4XOffset, "table at 0x3f1000",
         "ERROR_INVALID_FLTDS"},
        {"no image flagged last: the walk runs into erased flash",
         in_buffer(flashfix::chain(
             {flashfix::chain_spec(ImageKind::StandardBios, 0x8001), flashfix::chain_spec(ImageKind::Efi, 0x8001)})),
         kTableAt, good, ERROR_FLT_BOOTCODE_INVALID, ERROR_FLT_BOOTCODE_INVALID, std::nullopt,
         "ERROR_FLT_BOOTCODE_INVALID", "ERROR_FLT_BOOTCODE_INVALID"},
        {"an image of length 0 in the chain",
         [] {
             flashfix::ChainImageSpec zero = flashfix::chain_spec(ImageKind::Efi, 0x8001);
             zero.breaker = Break::LengthZero;
             return in_buffer(flashfix::chain_with_locator({flashfix::chain_spec(ImageKind::StandardBios, 0x8001), zero,
                                                            flashfix::chain_spec(ImageKind::FCode, 0x8001, true)},
                                                           0, locator_at(kTableAt)));
         }(),
         kTableAt, good, ERROR_FLT_BOOTCODE_INVALID, ERROR_FLT_BOOTCODE_INVALID, std::nullopt,
         "ERROR_FLT_BOOTCODE_INVALID", "ERROR_FLT_BOOTCODE_INVALID"},
        {"erased flash only", Bytes(FLT_BOOTCODE_BUFFER_SIZE, 0xFF), kTableAt, good, ERROR_FLT_BOOTCODE_INVALID,
         ERROR_FLT_BOOTCODE_INVALID, std::nullopt, "ERROR_FLT_BOOTCODE_INVALID", "ERROR_FLT_BOOTCODE_INVALID"},
        {"no locator after the chain", in_buffer(boot_chain()), kTableAt, good, ERROR_INVALID_FLTDS,
         ERROR_INVALID_FLTDS, std::nullopt, "ERROR_INVALID_FLTDS", "ERROR_INVALID_FLTDS"},
        {"locator checksum off by one", located_boot_code(locator_at(kTableAt, flashfix::Sum::Wrong)), kTableAt, good,
         ERROR_INVALID_FLTDS, ERROR_INVALID_FLTDS, std::nullopt, "ERROR_INVALID_FLTDS", "ERROR_INVALID_FLTDS"},
        {"locator signature ZFLX",
         [] {
             LocatorSpec s = locator_at(kTableAt);
             s.signature = {'Z', 'F', 'L', 'X'};
             return located_boot_code(s);
         }(),
         kTableAt, good, ERROR_INVALID_FLTDS, ERROR_INVALID_FLTDS, std::nullopt, "ERROR_INVALID_FLTDS",
         "ERROR_INVALID_FLTDS"},
        {"lower-case signature",
         [] {
             LocatorSpec s = locator_at(kTableAt);
             s.signature = {'z', 'f', 'l', 't'};
             return located_boot_code(s);
         }(),
         kTableAt, good, 0, 0, kTableAt, "table at 0x2a5600", "table at 0x2a5600"},
        {"table checksum off by one", located_boot_code(locator_at(kTableAt)), kTableAt, bad_sum, ERROR_INVALID_FLT,
         ERROR_INVALID_FLT, kTableAt, "ERROR_INVALID_FLT", "ERROR_INVALID_FLT"},
        {"erased flash where the locator points", located_boot_code(locator_at(kTableAt)), kTableAt, erased,
         ERROR_INVALID_FLT, ERROR_INVALID_FLT, kTableAt, "ERROR_INVALID_FLT", "ERROR_INVALID_FLT"},
        {"table at the flash's last block", located_boot_code(locator_at(kFlashSize - FLT_BLOCK_SIZE)),
         kFlashSize - FLT_BLOCK_SIZE, good, 0, 0, kFlashSize - FLT_BLOCK_SIZE, "table at 0x3ff000",
         "table at 0x3ff000"},
        {"locator pointing past the flash", located_boot_code(locator_at(0x00400000)), kTableAt, good,
         ERROR_FLASH_LAYOUT_READ_FAIL, ERROR_FLASH_LAYOUT_READ_FAIL, 0x00400000u, "ERROR_FLASH_LAYOUT_READ_FAIL",
         "ERROR_FLASH_LAYOUT_READ_FAIL"},
    };
    for (const Case& c : cases) {
        for (const Family family : {Family::first_converged, Family::k4x}) {
            SCOPED_TRACE(std::string(c.name) + ", " + family_name(family));
            const bool k4x = family == Family::k4x;
            FlashDouble flash;
            flash.plant(c.table_at, c.table);
            Parsed p;
            const std::string log =
                logged([&] { p = morix::flash::layout::parse_flash_layout(family, c.boot_code, flash.reader()); });
            EXPECT_EQ(p.status, k4x ? c.k4x : c.first);
            EXPECT_EQ(p.table != nullptr, p.status == 0);
            if (p.table) {
                EXPECT_EQ(table_bytes(p), c.table);
            }
            // The table is read once, at the locator's offset, and only after
            // the chain and the locator passed.
            const auto expected_reads = [&]() -> std::vector<std::uint32_t> {
                if (!c.read_at || (k4x ? c.k4x : c.first) == ERROR_INVALID_FLTDS) return {};
                return {*c.read_at};
            }();
            EXPECT_EQ(flash.reads, expected_reads);
            EXPECT_NE(log.find(k4x ? c.log_k4x : c.log_first), std::string::npos) << log;
            EXPECT_NE(log.find(k4x ? "CreateK4XFlashLayout" : "CreateFlashLayout"), std::string::npos) << log;
        }
    }
}

// A table that cannot be read, or no memory for its buffer: 13 for both
// families, the reader not asked when there is no buffer.
TEST(CnaFlashLayoutParse, TableReadFailuresGiveThirteen) {
    const Bytes boot_code = located_boot_code(locator_at(kTableAt));
    for (const Family family : {Family::first_converged, Family::k4x}) {
        SCOPED_TRACE(family_name(family));
        FlashDouble failing;
        failing.plant(kTableAt, valid_table());
        failing.fails = true;
        const Parsed unread = morix::flash::layout::parse_flash_layout(family, boot_code, failing.reader());
        EXPECT_EQ(unread.status, ERROR_FLASH_LAYOUT_READ_FAIL);
        EXPECT_EQ(unread.table, nullptr);
        EXPECT_EQ(failing.reads, std::vector<std::uint32_t>{kTableAt});

        FlashDouble flash;
        flash.plant(kTableAt, valid_table());
        const Parsed no_memory = morix::flash::layout::parse_flash_layout(family, boot_code, flash.reader(),
                                                                          [](std::size_t) -> void* { return nullptr; });
        EXPECT_EQ(no_memory.status, ERROR_FLASH_LAYOUT_READ_FAIL);
        EXPECT_EQ(no_memory.table, nullptr);
        EXPECT_TRUE(flash.reads.empty());

        // The table handed over is the caller's to release.
        Parsed good = morix::flash::layout::parse_flash_layout(family, boot_code, flash.reader());
        ASSERT_EQ(good.status, 0u);
        bk_flt_header* table = good.table.release();
        ASSERT_NE(GetFlashLayoutEntryByRegionCode(table, FLT_BLOCK_SIZE, 0x1C), nullptr);
        EXPECT_EQ(GetFlashLayoutVersion(table, FLT_BLOCK_SIZE), 3u);
        DestroyFlashLayout(&table);
        EXPECT_EQ(table, nullptr);
    }
}

// Bad input: a chain whose locator lies in the boot-code buffer's last
// bytes, each buffer exactly as long as its bytes so that a read past it is
// seen: 16 bytes left hold a whole locator; 15, 1 or none leave it cut (21).
TEST(CnaFlashLayoutParse, LocatorsAtTheLastBytesOfTheBuffer) {
    const Bytes whole = located(locator_at(kTableAt));
    const std::size_t chain_end = whole.size() - FLT_LOCATOR_SIZE;
    struct Case {
        std::size_t left;  // bytes of the buffer after the chain's end
        std::uint8_t status;
    };
    const Case cases[] = {{16, 0},
                          {15, ERROR_INVALID_FLTDS},
                          {8, ERROR_INVALID_FLTDS},
                          {1, ERROR_INVALID_FLTDS},
                          {0, ERROR_INVALID_FLTDS}};
    for (const Case& c : cases) {
        for (const Family family : {Family::first_converged, Family::k4x}) {
            SCOPED_TRACE(std::to_string(c.left) + " bytes left, " + family_name(family));
            // A buffer of its own on the heap, nothing after it.
            const std::vector<std::uint8_t> buffer(whole.begin(),
                                                   whole.begin() + static_cast<std::ptrdiff_t>(chain_end + c.left));
            FlashDouble flash;
            flash.plant(kTableAt, valid_table());
            const Parsed p = morix::flash::layout::parse_flash_layout(family, buffer, flash.reader());
            EXPECT_EQ(p.status, c.status);
            EXPECT_EQ(flash.reads.size(), c.status == 0 ? 1u : 0u);
        }
    }
    // A last image longer than the buffer gives no end: 12, whatever follows.
    const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(chain_end - 1));
    FlashDouble flash;
    for (const Family family : {Family::first_converged, Family::k4x})
        EXPECT_EQ(morix::flash::layout::parse_flash_layout(family, cut, flash.reader()).status,
                  ERROR_FLT_BOOTCODE_INVALID);
    EXPECT_EQ(morix::flash::layout::parse_flash_layout(Family::k4x, {}, flash.reader()).status,
              ERROR_FLT_BOOTCODE_INVALID);
    EXPECT_TRUE(flash.reads.empty());
}

// ---- the builders on a simulated adapter -----------------------------------------

constexpr std::uint32_t kCnaHost = 1;
constexpr std::uint32_t kK4xHost = 2;
constexpr char kCnaSerial[] = "FLT15";
constexpr char kK4xSerial[] = "FLT17";

// Adapters of 4 MiB flash, so that both families' boot code and the table
// fit where the builders would read them.
bktest::json layout_host() {
    const bktest::json flash = {{"flash", {{"size", kFlashSize}}}};
    return bktest::host(bktest::json::array({
        fvtest::adapter(kCnaSerial, 0x8001, {kCnaHost}, flash),
        fvtest::adapter(kK4xSerial, 0x8021, {kK4xHost}, flash),
    }));
}

// The adapter's converged boot code where its family reads it, with a
// locator that names a valid table planted in its flash: what the builders
// would find could they read by offset.
void plant_boot_code(const char* serial, std::uint32_t at) {
    bksim::flash_write(serial, kTableAt, valid_table());
    bksim::flash_write(serial, at, located(locator_at(kTableAt)));
}

int handle_of(std::uint32_t host) {
    SDMDevice* port = fvtest::port_of(host);
    EXPECT_NE(port, nullptr);
    return port != nullptr ? port->DeviceHandle : -1;
}

// Both builders stop at the boot-code read the FC library refuses (11),
// with the caller's pointer cleared and no flash read reaching the driver,
// though the flash holds boot code, a locator and a table the parse takes.
TEST(CnaFlashLayoutBuilders, TheOffsetReadIsRefusedSoBothGiveEleven) {
    fvtest::on_host(layout_host(), [] {
        enable_debug_log();
        ASSERT_EQ(CoreGetYDQType(fvtest::port_of(kCnaHost)), 15u);
        ASSERT_EQ(CoreGetYDQType(fvtest::port_of(kK4xHost)), 17u);
        struct Case {
            const char* serial;
            std::uint32_t host;
            Family family;
            std::uint32_t boot_code_at;
            std::uint32_t boot_code_length;
            std::uint8_t (*build)(int, uint16_t, bk_flt_header**);
            const char* who;
        };
        const Case cases[] = {
            {kCnaSerial, kCnaHost, Family::first_converged, FLT_CNA_BOOTCODE_OFFSET, FLT_CNA_BOOTCODE_LENGTH,
             CreateFlashLayout, "CreateFlashLayout"},
            {kK4xSerial, kK4xHost, Family::k4x, FLT_K4X_BOOTCODE_OFFSET, FLT_K4X_BOOTCODE_LENGTH, CreateK4XFlashLayout,
             "CreateK4XFlashLayout"},
        };
        constexpr std::uint64_t kReadFlash = 21;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.who);
            plant_boot_code(c.serial, c.boot_code_at);

            // The flash's bytes, read the way the builder reads them, parse.
            const Bytes read = in_buffer(bksim::flash_read(c.serial, c.boot_code_at, c.boot_code_length));
            std::vector<std::uint32_t> reads;
            const Parsed parsed = morix::flash::layout::parse_flash_layout(
                c.family, read, [&](std::uint32_t at, std::span<std::uint8_t> block) {
                    reads.push_back(at);
                    const Bytes b = bksim::flash_read(c.serial, at, block.size());
                    std::copy(b.begin(), b.end(), block.begin());
                    return true;
                });
            EXPECT_EQ(parsed.status, 0u);
            EXPECT_EQ(reads, std::vector<std::uint32_t>{kTableAt});

            bk_flt_header stale{};
            bk_flt_header* table = &stale;
            std::uint8_t status = 0;
            std::string log;
            const auto calls = bktest::journal_calls(
                kReadFlash, [&] { log = logged([&] { status = c.build(handle_of(c.host), 0x1234, &table); }); });
            EXPECT_EQ(status, ERROR_FLT_BOOTCODE_READ_FAIL);
            EXPECT_EQ(table, nullptr);
            EXPECT_TRUE(calls.empty());
            EXPECT_NE(log.find(std::string(c.who) + ": ERROR_FLT_BOOTCODE_READ_FAIL"), std::string::npos) << log;
            EXPECT_NE(log.find("0x20000066"), std::string::npos) << log;

            // Nowhere to hand a table: refused before any read.
            EXPECT_EQ(c.build(handle_of(c.host), 0, nullptr), ERROR_FLASH_LAYOUT_READ_FAIL);
        }
    });
}

#if FAILING_ALLOCATOR
// No memory for the 512 KiB boot-code buffer: 1, the pointer cleared.
TEST(CnaFlashLayoutBuilders, NoMemoryForTheBootCodeBuffer) {
    fvtest::on_host(layout_host(), [] {
        using Builder = std::uint8_t (*)(int, std::uint16_t, bk_flt_header**);
        const std::pair<Builder, std::uint32_t> builders[] = {{CreateFlashLayout, kCnaHost},
                                                              {CreateK4XFlashLayout, kK4xHost}};
        for (const auto& [build, host] : builders) {
            bk_flt_header stale{};
            bk_flt_header* table = &stale;
            failalloc::fail_size = FLT_BOOTCODE_BUFFER_SIZE;
            EXPECT_EQ(build(handle_of(host), 0, &table), ERROR_FLT_BOOTCODE_BUFFER_FAILED);
            failalloc::fail_size = 0;
            EXPECT_EQ(table, nullptr);
            // With memory again, the read is reached.
            EXPECT_EQ(build(handle_of(host), 0, &table), ERROR_FLT_BOOTCODE_READ_FAIL);
        }
    });
}
#endif

}  // namespace
