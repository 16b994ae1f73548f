// The Flash Memo Block: the validity test over bytes, and the block read of
// adapters over the simulated host (the region by chip type and active
// image set, the failures, the private dump file that leaves nothing behind,
// and parallel reads of two adapters).
#include "flashversions_internal.h"
#include "morix/logmessage.h"
#include "morix/logmessage2.h"
#include "morix/regionaccess.h"

#include "flash_versions_host.h"

#include "brenik/files.h"
#include "brenik/testing/clock.h"
#include "brenik/paths.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

using fvtest::Bytes;
using fvtest::json;
using fvtest::MemoSpec;

// ---- The validity test ----

TEST(FlashMemoBlockSignature, ValidityByCase) {
    Bytes sixteen_words = fvtest::memo_block({.length = 16, .size = 64});
    struct Case {
        const char* name;
        Bytes bytes;
        int valid;
    };
    Bytes bad_signature = fvtest::memo_block({});
    bad_signature[3] = 'X';
    Bytes longer_than_read = fvtest::memo_block({.length = 13, .size = 48});
    const Case cases[] = {
        {"twelve words", fvtest::memo_block({}), 1},
        {"length stored big-endian", fvtest::memo_block({.big_endian_length = true}), 1},
        {"length 0: no word to add up", fvtest::memo_block({.length = 0, .good_sum = false}), 1},
        {"sixteen words summed whole", sixteen_words, 1},
        {"checksum off by one", fvtest::memo_block({.good_sum = false}), 0},
        {"signature wrong", bad_signature, 0},
        {"length past the bytes read", longer_than_read, 0},
        {"block exactly the bytes read", fvtest::memo_block({.size = 48}), 1},
        {"shorter than the head", Bytes{'F', 'M', 'B', 'S', 0, 0, 0, 0}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isCorrectFlashMemoBlockSignature(c.bytes.data(), static_cast<std::uint32_t>(c.bytes.size())),
                  c.valid);
    }
    // Sixteen words: a change in word 13 is caught.
    sixteen_words[52] ^= 1;
    EXPECT_EQ(isCorrectFlashMemoBlockSignature(sixteen_words.data(), 64), 0);
    EXPECT_EQ(isCorrectFlashMemoBlockSignature(nullptr, 64), 0);
}

// ---- Reading an adapter's block ----

constexpr std::uint32_t kHost25 = 1, kHost25Other = 2, kHost24 = 3, kHost27Set2 = 4, kHost27Set1 = 5, kHostBadSum = 6,
                        kHostTooLong = 7, kHostNoRegion = 8, kHostEmpty = 9, kHost21 = 10, kHost27Unknown = 11;

json memo_region(std::uint32_t code, std::uint32_t start, const MemoSpec& block) {
    return fvtest::region(code, start, 0x100, fvtest::memo_block(block));
}

json image_status(std::uint32_t code, int mask, int gen) {
    return {{"code", code}, {"contents", {{"image_status", {{"mask", mask}, {"gen_num", gen}}}}}};
}

json with_regions(const std::string& serial, int device_id, std::uint32_t host, json regions) {
    return fvtest::adapter(serial, device_id, {host}, {{"flash", {{"regions", std::move(regions)}}}});
}

// Both memo regions on the dual-image adapter, told apart by their MBI.
json chip27(const std::string& serial, std::uint32_t host, bool set2_active) {
    return with_regions(
        serial, 0x2281, host,
        json::array({image_status(0x95, set2_active ? 0 : 1, 1), image_status(0x96, set2_active ? 1 : 0, 2),
                     memo_region(0xDF, 0x600000, {.mbi = {5, 0, 0}}),
                     memo_region(0x124, 0x601000, {.mbi = {6, 0, 0}})}));
}

json memo_host() {
    return bktest::host(json::array({
        with_regions("MEMO25", 0x2261, kHost25,
                     json::array({memo_region(0xDF, 0x600000, {.ffv = {1, 2, 3, 0}, .mbi = {2, 1, 11}})})),
        with_regions("MEMO25B", 0x2261, kHost25Other, json::array({memo_region(0xDF, 0x600000, {.mbi = {3, 3, 3}})})),
        with_regions("MEMO24", 0x2031, kHost24,
                     json::array({memo_region(0x89, 0x300000, {.mbi = {4, 0, 1}}),
                                  memo_region(0xDF, 0x301000, {.mbi = {9, 9, 9}})})),
        chip27("MEMO27A", kHost27Set2, true),
        chip27("MEMO27B", kHost27Set1, false),
        with_regions("MEMOSUM", 0x2261, kHostBadSum, json::array({memo_region(0xDF, 0x600000, {.good_sum = false})})),
        with_regions(
            "MEMOLONG", 0x2261, kHostTooLong,
            json::array({fvtest::region(0xDF, 0x600000, 0x40, fvtest::memo_block({.length = 17, .size = 0x40}))})),
        with_regions("MEMONONE", 0x2261, kHostNoRegion, json::array()),
        with_regions("MEMOZERO", 0x2261, kHostEmpty, json::array({{{"code", 0xDF}, {"start", 0x600000}, {"size", 0}}})),
        fvtest::adapter("MEMO21", 0x8031, {kHost21}),
        // Erased image-status records: neither the driver nor the records
        // name the running set.
        with_regions("MEMO27C", 0x2281, kHost27Unknown,
                     json::array({{{"code", 0x95}, {"contents", "erased"}}, {{"code", 0x96}, {"contents", "erased"}},
                                  memo_region(0xDF, 0x600000, {.mbi = {5, 0, 0}}),
                                  memo_region(0x124, 0x601000, {.mbi = {6, 0, 0}})})),
    }));
}

std::array<int, 3> mbi_of(const SFlashMemoBlock& block) {
    return {block.MbiVersion[0], block.MbiVersion[1], block.MbiVersion[2]};
}

TEST(FlashMemoBlock, TheRegionFollowsTheChipTypeAndTheActiveImageSet) {
    fvtest::on_host(memo_host(), [] {
        struct Case {
            const char* name;
            std::uint32_t host;
            std::array<int, 3> mbi;
        };
        const Case cases[] = {
            {"chip 25: 0xDF", kHost25, {2, 1, 11}},
            {"chip 24: 0x89", kHost24, {4, 0, 1}},
            {"chip 27, set 2 active: 0x124", kHost27Set2, {6, 0, 0}},
            {"chip 27, set 1 active: 0xDF", kHost27Set1, {5, 0, 0}},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            SDMDevice* port = fvtest::port_of(c.host);
            ASSERT_NE(port, nullptr);
            SFlashMemoBlock block{};
            EXPECT_EQ(GetAdapterFlashMemoBlock(port, &block), 0u);
            EXPECT_EQ(mbi_of(block), c.mbi);
            EXPECT_EQ(std::memcmp(block.Signature, "FMBS", 4), 0);
        }
        SFlashMemoBlock block{};
        ASSERT_EQ(GetAdapterFlashMemoBlock(fvtest::port_of(kHost25), &block), 0u);
        const Bytes expected = fvtest::memo_block({.ffv = {1, 2, 3, 0}, .mbi = {2, 1, 11}});
        EXPECT_EQ(std::memcmp(&block, expected.data(), sizeof block), 0);
    });
}

TEST(FlashMemoBlock, FailuresByCase) {
    fvtest::on_host(memo_host(), [] {
        struct Case {
            const char* name;
            std::uint32_t host;  // 0: no adapter
            std::uint32_t status;
        };
        const Case cases[] = {
            {"checksum wrong", kHostBadSum, FLASH_STATUS_MEMO_INVALID},
            {"length past the region", kHostTooLong, FLASH_STATUS_MEMO_INVALID},
            {"region not in the layout", kHostNoRegion, REGION_NOT_IN_LAYOUT},
            // The size query's test read of an empty region fails, which it reports.
            {"region of size 0", kHostEmpty, REGION_READ_FAILED},
            {"chip type 21 keeps no block", kHost21, FLASH_STATUS_NOT_SUPPORTED},
            {"no adapter", 0, MORIX_TOOL_ADAPTER_NOT_FOUND},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            SDMDevice* port = c.host == 0 ? nullptr : fvtest::port_of(c.host);
            if (c.host != 0) {
                ASSERT_NE(port, nullptr);
            }
            SFlashMemoBlock block;
            std::memset(&block, 0x5A, sizeof block);
            EXPECT_EQ(GetAdapterFlashMemoBlock(port, &block), c.status);
            EXPECT_EQ(block.Signature[0], 0x5A);  // nothing copied
        }
        EXPECT_EQ(GetAdapterFlashMemoBlock(fvtest::port_of(kHost25), nullptr), MORIX_TOOL_OUT_OF_MEMORY);
    });
}

// Neither the driver nor the records (which cannot be read) name the
// running set: the active-region query answers zero bytes, which is not
// taken for "set 2 runs" (whose block would read back valid).
TEST(FlashMemoBlock, AnUnknownRunningSetReadsNoBlock) {
    fvtest::on_host(memo_host(), [] {
        constexpr std::uint64_t kCbReadFlash = 21;
        constexpr std::uint32_t kDriverFailed = 6;
        SDMDevice* port = fvtest::port_of(kHost27Unknown);
        ASSERT_NE(port, nullptr);
        bksim::inject_region_status("MEMO27C", 0x95, kCbReadFlash, kDriverFailed, 30);
        SFlashMemoBlock block;
        std::memset(&block, 0x5A, sizeof block);
        std::uint32_t status = 0;
        brenik::testing::seconds_with_clock([&] { status = GetAdapterFlashMemoBlock(port, &block); });
        EXPECT_EQ(status, FLASH_STATUS_REGION_UNREADABLE);
        EXPECT_EQ(block.Signature[0], 0x5A);
    });
}

std::set<std::string> entries_of(const std::string& dir) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) names.insert(entry.path().filename());
    return names;
}

// The dump goes to a private file in the temporary folder, never to
// "fmb.bin" where the caller runs (not even through a link planted there),
// and is gone after every read, valid block or not.
TEST(FlashMemoBlock, TheDumpFileStaysPrivateAndIsRemoved) {
    fvtest::on_host(memo_host(), [] {
        // The message log (the dump's witness below) lives in the temporary
        // folder too: it exists before the folder is listed.
        InitializeLogMessageFile();
        SetCoreEnableDebugMessage(1);
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "memo-block dump test");
        const std::string work = brenik::paths::resolve("/tmp/memo-work");
        const std::string victim = brenik::paths::resolve("/tmp/memo-victim");
        std::filesystem::create_directories(work);
        ASSERT_EQ(::chdir(work.c_str()), 0);
        std::filesystem::create_symlink(victim, work + "/fmb.bin");
        const std::string temporary = brenik::paths::resolve("/var/tmp");
        const std::set<std::string> before = entries_of(temporary);
        SFlashMemoBlock block{};
        EXPECT_EQ(GetAdapterFlashMemoBlock(fvtest::port_of(kHost25), &block), 0u);
        EXPECT_EQ(GetAdapterFlashMemoBlock(fvtest::port_of(kHostBadSum), &block), FLASH_STATUS_MEMO_INVALID);
        EXPECT_FALSE(std::filesystem::exists(victim));
        EXPECT_EQ(entries_of(work), std::set<std::string>{"fmb.bin"});
        EXPECT_EQ(entries_of(temporary), before);
        // The block did go through a dump file, a new one in the temporary
        // folder for each read.
        const std::string log = brenik::files::read_file(brenik::paths::resolve(messagesfile)).value_or("");
        const std::string written = "256 of 256 bytes written to '" + temporary + "/fmb-";
        const std::size_t first = log.find(written);
        ASSERT_NE(first, std::string::npos) << log;
        const std::size_t second = log.find(written, first + 1);
        ASSERT_NE(second, std::string::npos) << log;
        const auto name_at = [&](std::size_t at) {
            const std::size_t from = at + written.size();
            return log.substr(from, log.find('\'', from) - from);
        };
        EXPECT_NE(name_at(first), name_at(second));
    });
}

// Two threads reading two adapters at once each get their own block.
TEST(FlashMemoBlock, ParallelReadsOfTwoAdaptersKeepTheirBlocks) {
    fvtest::on_host(memo_host(), [] {
        constexpr int kRounds = 20;
        const auto reader = [](std::uint32_t host, std::array<int, 3> mbi, int& wrong) {
            SDMDevice* port = fvtest::port_of(host);
            for (int i = 0; i < kRounds; ++i) {
                SFlashMemoBlock block{};
                if (GetAdapterFlashMemoBlock(port, &block) != 0 || mbi_of(block) != mbi) ++wrong;
            }
        };
        int wrong_a = 0, wrong_b = 0;
        std::thread a(reader, kHost25, std::array<int, 3>{2, 1, 11}, std::ref(wrong_a));
        std::thread b(reader, kHost25Other, std::array<int, 3>{3, 3, 3}, std::ref(wrong_b));
        a.join();
        b.join();
        EXPECT_EQ(wrong_a, 0);
        EXPECT_EQ(wrong_b, 0);
    });
}

}  // namespace
