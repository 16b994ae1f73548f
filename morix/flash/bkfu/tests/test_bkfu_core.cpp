// The flash-update library's core: the device look-up over its process-wide
// table (in child processes, since the table never shrinks), its log channel,
// the multi-boot and FC firmware image tests, region buffers made from the
// adapter's layout, the text helpers, and the BIOS settings carried from the
// boot code in flash into new boot code.
#include "bkflashupdate_internal.h"

#include "brenik/testing/clock.h"
#include "brenik/testing/gtest_child.h"
#include "brenik/timeseam.h"
#include "flashfix/bytes.h"
#include "test_bkfu_core_registrant.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using bkfutest::FakeAdapter;
using bkfutest::first_log;
using bkfutest::register_fake;
using bkfutest::second_log;

// The library's buffers are released with free, not delete. Taking a void pointer lets one deleter
// serve both the byte buffers and the trimmed texts.
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

using flashfix::put_text;

// --- device look-up ----------------------------------------------------------

TEST(BkfuLookUp, EmptyTableAnswersUnsupported) {
    // The child process starts with whatever the parent has registered, so the parent must not
    // register a device itself, or this table would no longer be empty.
    brenik::testing::expect_in_child([] {
        FakeAdapter adapter;
        std::uint32_t size = 7;
        std::uint8_t* buffer = nullptr;
        EXPECT_EQ(bkfuMakeFlashRegionBuffer(&adapter, 0x8021, 0x07, &size, &buffer), BKFU_ERR_UNSUPPORTED_DEVICE);
        EXPECT_EQ(morix::bkfu::bkfu_find_device(0x8021), -1);
        EXPECT_EQ(g_bkfuLogMsg, nullptr);
        // The 7 set above is still there: on failure the output is left alone, not zeroed.
        EXPECT_EQ(size, 7u);
        // The device is looked up before the adapter is asked for its layout, so an unknown ID
        // causes no adapter call.
        EXPECT_EQ(adapter.layout_calls, 0);
    });
}

// Two entries with one device ID: the first one's callbacks and log serve
// every later call; another ID switches the log channel.
TEST(BkfuLookUp, FirstEqualIdWinsAndTakesTheLog) {
    brenik::testing::expect_in_child([] {
        FakeAdapter adapter{.pairs = {{0x07, 0x100}}};
        // The three registrations take table indexes 0, 1 and 2. The second repeats an ID and can
        // be told from the first only by its log function.
        register_fake(0x8031, bkfutest::log_first);
        register_fake(0x8031, bkfutest::log_second);
        register_fake(0x8021, bkfutest::log_second);
        EXPECT_EQ(morix::bkfu::bkfu_find_device(0x8031), 0);
        // Setting the channel is a side effect of the look-up, so each successful look-up can
        // redirect the messages that follow.
        EXPECT_EQ(g_bkfuLogMsg, &bkfutest::log_first);

        std::uint32_t size = 0;
        std::uint8_t* buffer = nullptr;
        ASSERT_EQ(bkfuMakeFlashRegionBuffer(&adapter, 0x8031, 0x07, &size, &buffer), BKFU_SUCCESS);
        // A successful call hands the buffer to the caller, who has to free it.
        std::free(buffer);
        bkfuLogMessage(BKFU_LOG_INFO, "after %d", 1);
        EXPECT_FALSE(first_log().empty());
        EXPECT_EQ(first_log().back(), (std::pair<int, std::string>{1, "after 1"}));
        EXPECT_TRUE(second_log().empty());

        // Index 2, not 1: the duplicate keeps its slot even though a look-up by its ID does not
        // reach it.
        EXPECT_EQ(morix::bkfu::bkfu_find_device(0x8021), 2);
        bkfuLogMessage(BKFU_LOG_ERROR, "now the other");
        EXPECT_EQ(second_log().back(), (std::pair<int, std::string>{3, "now the other"}));
        // A miss leaves the channel where it is.
        EXPECT_EQ(morix::bkfu::bkfu_find_device(0x9999), -1);
        EXPECT_EQ(g_bkfuLogMsg, &bkfutest::log_second);
    });
}

// A count beyond the table (written by some other registrant) is scanned only
// as far as the table goes.
TEST(BkfuLookUp, CountPastTheTableScansOnlyTheTable) {
    brenik::testing::expect_in_child([] {
        // Writes the globals directly, as registering would keep count and table in step. The
        // change stays inside the child process.
        gDeviceUpdateFunctionCount = 1000;
        EXPECT_EQ(morix::bkfu::bkfu_find_device(0xABCD), -1);
        gDeviceUpdateFunctions[99].DeviceID = 0xABCD;
        EXPECT_EQ(morix::bkfu::bkfu_find_device(0xABCD), 99);
        // A negative count is treated as an empty table: slot 99 still holds the ID, but it is no
        // longer found.
        gDeviceUpdateFunctionCount = -3;
        EXPECT_EQ(morix::bkfu::bkfu_find_device(0xABCD), -1);
    });
}

// --- log channel -------------------------------------------------------------

TEST(BkfuLog, LevelsLengthAndNoChannel) {
    brenik::testing::expect_in_child([] {
        bkfuLogMessage(BKFU_LOG_ERROR, "nobody listens");  // no callback yet: nothing happens
        register_fake(0x8044);
        // The look-up is what connects the log function; messages before it have no receiver.
        ASSERT_EQ(morix::bkfu::bkfu_find_device(0x8044), 0);

        bkfuLogMessage(BKFU_LOG_SUPPRESSED, "never seen");
        EXPECT_TRUE(first_log().empty());

        // Longer than a message may be: of the 300 characters 255 arrive, and the rest is cut
        // without an error.
        const std::string long_text(300, 'q');
        bkfuLogMessage(BKFU_LOG_WARNING, "%s", long_text.c_str());
        ASSERT_EQ(first_log().size(), 1u);
        EXPECT_EQ(first_log()[0].first, 2);
        EXPECT_EQ(first_log()[0].second, std::string(255, 'q'));

        // The shared image bodies log through the library's sink.
        const std::pair<morix::LogLevel, int> levels[] = {{morix::LogLevel::debug, 0},
                                                          {morix::LogLevel::information, 1},
                                                          {morix::LogLevel::warning, 2},
                                                          {morix::LogLevel::error, 3}};
        // Checks the mapping from the shared log levels to the numbers that a registered callback
        // receives.
        for (const auto& [level, number] : levels) {
            morix::log_to(morix::bkfu::library_log_sink, level, "sink %d", number);
            EXPECT_EQ(first_log().back(), (std::pair<int, std::string>{number, "sink " + std::to_string(number)}));
        }
    });
}

// --- image tests ---------------------------------------------------------------

TEST(BkfuImageTests, MultiBootVersionBlock) {
    struct Case {
        const char* name;
        std::uint32_t size;
        const char* signature;
        std::int32_t result;
    };
    // The size must exceed 0xC0001: that value itself is refused even with the right signature,
    // and one byte more is accepted.
    const Case cases[] = {
        {"exactly the minimum", 0xC0001, "ZMBV", 0},
        {"one byte more", 0xC0002, "ZMBV", 1},
        {"wrong signature", 0xC0002, "ZMBW", 0},
        {"empty", 0, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Never smaller than 0xC0000 bytes, so the buffer is valid memory for the empty case as
        // well. The size under test is passed separately as c.size.
        Bytes image(std::max<std::uint32_t>(c.size, 0xC0000), 0xFF);
        // The signature takes the four bytes from 0xBFFC0 to 0xBFFC3 and is written only if the
        // size reaches beyond them; the empty case keeps 0xFF there.
        if (c.size > 0xBFFC4) put_text(image, 0xBFFC0, c.signature);
        EXPECT_EQ(bkfuValidateMBV(image.data(), c.size), c.result);
    }
    EXPECT_EQ(bkfuValidateMBV(nullptr, 0xC0002), 0);
}

TEST(BkfuImageTests, FcFirmwareMarker) {
    // 16 characters: the hardware type stands at bytes 3 and 4, and the lower case "xx" at 5 and
    // 6.
    const char marker[] = "YDQ26xx?Firmware";  // byte 7 is not looked at
    struct Case {
        const char* name;
        std::size_t size;
        std::size_t at;  // where the marker starts
        const char* hw_type;
        std::uint32_t hw_length;
        std::int32_t result;
    };
    // A marker at 48 needs 48 + 16 = 64 bytes, so size 64 finds it and 63 does not. The type text
    // must supply at least two characters; a third is ignored, so "26X" matches like "26".
    const Case cases[] = {
        {"at the last position", 64, 48, "26", 2, 1},
        {"one byte short", 63, 48, "26", 2, 0},
        {"at the start", 64, 0, "26", 2, 1},
        {"other hardware type", 64, 10, "27", 2, 0},
        {"longer type text uses two characters", 64, 10, "26X", 3, 1},
        {"type text of one character", 64, 10, "2", 1, 0},
        {"empty image", 0, 0, "26", 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Larger than any size in the table, so the whole marker is in memory even when the size
        // passed in cuts it off. Only that size may limit the search.
        Bytes image(80, 0);
        std::memcpy(image.data() + c.at, marker, 16);
        EXPECT_EQ(bkfuValidateFCFirmwareImage(image.data(), static_cast<std::uint32_t>(c.size), c.hw_type, c.hw_length),
                  c.result);
    }
    Bytes lower(64, 0);
    std::memcpy(lower.data(), "YDQ26XX?Firmware", 16);  // "xx" must be lower case
    EXPECT_EQ(bkfuValidateFCFirmwareImage(lower.data(), 64, "26", 2), 0);
}

// --- region buffers ------------------------------------------------------------

TEST(BkfuRegionBuffer, FromTheCurrentLayout) {
    brenik::testing::expect_in_child([] {
        register_fake(0x8031);
        struct Case {
            const char* name;
            FakeAdapter adapter;
            std::uint32_t region;
            std::uint32_t fail_allocation;  // the n-th allocation fails, 0 none
            BkfuStatus status;
            std::uint32_t size;
        };
        // Region 0x81 appears twice with different sizes. The expected 0x400 shows that the first
        // pair is used.
        const std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs{{0x07, 0x40000}, {0x81, 0x400}, {0x81, 0x800}};
        // The adapter's own status, 7 here, is passed on unchanged. In the count case 50 pairs of
        // 8 bytes cannot fit into a 16-byte table, so it is refused before the pairs are trusted.
        // A region of size 0 ends as BKFU_ERR_NO_MEMORY, in line with bkfuZMalloc(0) giving null.
        const Case cases[] = {
            {"found", {.pairs = pairs}, 0x81, 0, BKFU_SUCCESS, 0x400},
            {"absent", {.pairs = pairs}, 0x97, 0, BKFU_ERR_REGION_NOT_FOUND, 0},
            {"layout fails", {.pairs = pairs, .layout_status = 7}, 0x07, 0, 7, 0},
            {"no table", {.layout_null = true}, 0x07, 0, BKFU_ERR_FAILED, 0},
            {"size under the head", {.pairs = pairs, .stored_size = 7}, 0x07, 0, BKFU_ERR_FAILED, 0},
            {"50 pairs in 16 bytes", {.pairs = {{0x07, 0x100}}, .stored_count = 50}, 0x07, 0, BKFU_ERR_FAILED, 0},
            {"no regions", {}, 0x07, 0, BKFU_ERR_REGION_NOT_FOUND, 0},
            {"allocation fails", {.pairs = pairs}, 0x07, 1, BKFU_ERR_NO_MEMORY, 0},
            {"region of size 0", {.pairs = {{0x07, 0}}}, 0x07, 0, BKFU_ERR_NO_MEMORY, 0},
        };
        // Copied for each round, because the call needs a modifiable adapter that counts its
        // layout calls.
        for (Case c : cases) {
            SCOPED_TRACE(c.name);
            morix::bkfu::fail_nth_allocation(c.fail_allocation);
            // Recognisable start values for both outputs: a failing call must leave size and
            // buffer exactly as they were.
            std::uint32_t size = 0xAAAA;
            std::uint8_t sentinel = 0;
            std::uint8_t* buffer = &sentinel;
            const BkfuStatus status = bkfuMakeFlashRegionBuffer(&c.adapter, 0x8031, c.region, &size, &buffer);
            // Disarms the hook, so a case that failed before it allocated cannot pass the pending
            // failure to the next one.
            morix::bkfu::fail_nth_allocation(0);
            EXPECT_EQ(status, c.status);
            EXPECT_EQ(c.adapter.layout_calls, 1);
            if (c.status != BKFU_SUCCESS) {
                EXPECT_EQ(size, 0xAAAAu);
                EXPECT_EQ(buffer, &sentinel);
                continue;
            }
            // Takes ownership before the ASSERT, so that leaving the test early still frees the
            // buffer.
            const std::unique_ptr<std::uint8_t, FreeDeleter> owned{buffer};
            ASSERT_EQ(size, c.size);
            EXPECT_TRUE(std::all_of(buffer, buffer + size, [](std::uint8_t b) { return b == 0; }));
        }

        FakeAdapter adapter{.pairs = pairs};
        std::uint32_t size = 0;
        std::uint8_t* buffer = nullptr;
        EXPECT_EQ(bkfuMakeFlashRegionBuffer(&adapter, 0x8031, 0x07, nullptr, &buffer), BKFU_ERR_NULL_OUTPUT);
        EXPECT_EQ(bkfuMakeFlashRegionBuffer(&adapter, 0x8031, 0x07, &size, nullptr), BKFU_ERR_NULL_OUTPUT);
        // Null outputs are refused before the layout is read: the count of this fresh adapter is
        // still 0.
        EXPECT_EQ(adapter.layout_calls, 0);
    });
}

TEST(BkfuAllocation, HookFailsTheNthAllocationOnce) {
    // Counts from this call on: the first allocation succeeds, the second returns null, and the
    // hook is then spent, so the third succeeds again.
    morix::bkfu::fail_nth_allocation(2);
    const std::unique_ptr<void, FreeDeleter> first{bkfuZMalloc(8)};
    void* const second = bkfuZMalloc(8);
    const std::unique_ptr<void, FreeDeleter> third{bkfuZMalloc(8)};
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(second, nullptr);
    EXPECT_NE(third, nullptr);
    EXPECT_EQ(bkfuZMalloc(0), nullptr);
}

TEST(BkfuSleep, WholeSecondsOnTheClock) {
    brenik::testing::expect_in_child([] {
        // The virtual clock is switched on inside the child, so the parent's other tests keep the
        // real one.
        brenik::timeseam::enable_virtual();
        std::uint32_t result = 99;
        EXPECT_EQ(brenik::testing::seconds_with_clock([&] { result = bkfuOSSSleep(3); }), 3);
        EXPECT_EQ(result, 0u);
    });
}

// --- texts -------------------------------------------------------------------------

TEST(BkfuTexts, CaseInsensitiveCompare) {
    struct Case {
        const char* a;
        const char* b;
        std::int32_t result;
    };
    // The results are codes, not an ordering: -1 for a differing character or a null argument, -2
    // when only the first text is empty, -3 when only the second is, -4 when one text continues
    // past the other. Only the test for 0 is meaningful as a comparison.
    const Case cases[] = {
        {"YdQ2532", "ydq2532", 0}, {"abc", "abd", -1}, {"", "x", -2},      {"x", "", -3},
        {"abc", "abcd", -4},       {"", "", 0},        {nullptr, "a", -1}, {"a", nullptr, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a ? c.a : "(null)") + " / " + (c.b ? c.b : "(null)"));
        EXPECT_EQ(bkfustriscmp(c.a, c.b), c.result);
    }
}

TEST(BkfuTexts, RightTrim) {
    struct Case {
        const char* text;
        std::uint32_t n;
        const char* result;  // null: no allocation
    };
    // The function keeps the last n characters: 4 of "YDQ2532" leaves "2532". A larger n gives the
    // whole text and n = 0 an allocated empty string, while an empty or null text gives null. A
    // caller has to tell those last two results apart.
    const Case cases[] = {
        {"YDQ2532", 4, "2532"}, {"YDQ2532", 40, "YDQ2532"}, {"YDQ2532", 0, ""}, {"", 3, nullptr}, {nullptr, 3, nullptr},
    };
    for (const Case& c : cases) {
        const std::unique_ptr<char, FreeDeleter> trimmed{bkfuRightTrim(c.text, c.n)};
        if (c.result == nullptr) {
            EXPECT_EQ(trimmed, nullptr);
        } else {
            ASSERT_NE(trimmed, nullptr);
            EXPECT_STREQ(trimmed.get(), c.result);
        }
    }
    // Makes the next allocation fail, so null can also mean out of memory for a valid text.
    morix::bkfu::fail_nth_allocation(1);
    EXPECT_EQ(bkfuRightTrim("YDQ2532", 4), nullptr);
}

// --- BIOS settings carried into new boot code -----------------------------------------

constexpr std::size_t kRegion = 0x4000;

struct RomImage {
    std::uint8_t code_type = 0;  // 0 x86
    std::uint8_t units = 8;      // 512-byte units
    bool last = false;
    bool svid = true;
    std::size_t marker_at = 0x200;  // 0: no "MEYDQ " marker
};

// A chain of images laid at the start of a region of kRegion bytes (0xFF
// after it), each image filled with `fill` so copied bytes show.
Bytes rom_chain(const std::vector<RomImage>& images, std::uint8_t fill) {
    Bytes region(kRegion, 0xFF);
    std::size_t at = 0;
    for (const RomImage& image : images) {
        // 8 units make 4096 bytes, so a second image after a default one starts at 0x1000.
        const std::size_t length = image.units * 512u;
        std::fill_n(region.begin() + static_cast<std::ptrdiff_t>(at), length, fill);
        region[at] = 0x55;
        region[at + 1] = 0xAA;
        // The length is stored twice, here in the header and again at offset 0x10 of the data
        // structure. The bounds tests damage one and leave the other intact.
        region[at + 2] = image.units;
        region[at + 0x18] = 0x40;
        region[at + 0x19] = 0;
        if (image.svid) {
            put_text(region, at + 28, "SVID");
            // The two ID bytes derive from the fill, so images built with fills 0x10 and 0x60
            // carry 0x11 0x12 and 0x61 0x62, and a copied pair is recognisable.
            region[at + 32] = static_cast<std::uint8_t>(fill + 1);
            region[at + 33] = static_cast<std::uint8_t>(fill + 2);
        } else {
            std::memset(region.data() + at + 28, 0, 6);
        }
        put_text(region, at + 0x40, "PCIR");
        region[at + 0x40 + 0x10] = image.units;
        region[at + 0x40 + 0x11] = 0;
        region[at + 0x40 + 0x14] = image.code_type;
        region[at + 0x40 + 0x15] = image.last ? 0x80 : 0;
        if (image.marker_at != 0) {
            put_text(region, at + image.marker_at, "MEYDQ ");
            // Runs to offset 513, the end of the 512-byte block that starts two bytes into the
            // marker. Mixing in the index makes neighbouring bytes differ, so a shifted copy would
            // be noticed.
            for (std::size_t i = 6; i < 2 + 512; ++i)
                region[at + image.marker_at + i] = static_cast<std::uint8_t>(fill ^ i);
        }
        at += length;
    }
    return region;
}

// Adds modulo 256. A ROM image is valid when the sum over its whole length is 0.
std::uint8_t sum8(const Bytes& b, std::size_t at, std::size_t length) {
    std::uint8_t sum = 0;
    for (std::size_t i = 0; i < length; ++i) sum = static_cast<std::uint8_t>(sum + b[at + i]);
    return sum;
}

Bytes slice(const Bytes& b, std::size_t at, std::size_t length) {
    return Bytes(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + length));
}

TEST(BkfuPreserve, SettingsReachEveryX86Image) {
    // x86, EFI, x86 (last): the flash's SVID and parameter block go into both
    // x86 images, whose sums then verify; the EFI image stays as it was.
    const Bytes current = rom_chain({{}, {.code_type = 3, .units = 2}, {.last = true}}, 0x10);
    // The images start at 0, 0x1000 and 0x1400, and the chain ends at 0x2400. The fill differs
    // from the flash's, so carried bytes stand out.
    Bytes updated = rom_chain({{}, {.code_type = 3, .units = 2}, {.units = 8, .last = true}}, 0x60);
    const Bytes before = updated;
    ASSERT_EQ(bkfuPreserveYDQDefaults(current.data(), updated.data(), kRegion), 0);

    // The block starts at 0x202, two bytes after the start of the marker at 0x200, so it includes
    // the marker's last four characters. The first image's block is expected in both x86 images.
    const Bytes block = slice(current, 0x202, 512);
    for (const std::size_t image : {std::size_t{0}, std::size_t{0x1400}}) {
        SCOPED_TRACE(image);
        EXPECT_EQ(updated[image + 32], current[32]);
        EXPECT_EQ(updated[image + 33], current[33]);
        EXPECT_EQ(slice(updated, image + 0x202, 512), block);
        EXPECT_EQ(sum8(updated, image, 8 * 512), 0);
    }
    EXPECT_EQ(slice(updated, 0x1000, 0x400), slice(before, 0x1000, 0x400));
    // The bytes after the chain must stay as they are as well.
    EXPECT_EQ(slice(updated, 0x2400, kRegion - 0x2400), slice(before, 0x2400, kRegion - 0x2400));
}

TEST(BkfuPreserve, NonX86FirstImageUntouched) {
    const Bytes current = rom_chain({{.last = true}}, 0x10);
    // The first image is 4 units long, so the x86 image behind it starts at 0x800. It still
    // receives the block found at 0x202 in flash.
    Bytes updated = rom_chain({{.code_type = 1, .units = 4}, {.last = true}}, 0x60);
    const Bytes before = updated;
    ASSERT_EQ(bkfuPreserveYDQDefaults(current.data(), updated.data(), kRegion), 0);
    EXPECT_EQ(slice(updated, 0, 4 * 512), slice(before, 0, 4 * 512));
    EXPECT_EQ(slice(updated, 0x800 + 0x202, 512), slice(current, 0x202, 512));
    EXPECT_EQ(sum8(updated, 0x800, 8 * 512), 0);
}

TEST(BkfuPreserve, WithoutMarkersOnlyTheSumAndSvid) {
    // The flash has no SVID and the new code has no marker, so both copies lack one of their two
    // ends and neither takes place.
    const Bytes current = rom_chain({{.last = true, .svid = false}}, 0x10);
    Bytes updated = rom_chain({{.last = true, .marker_at = 0}}, 0x60);
    const Bytes before = updated;
    ASSERT_EQ(bkfuPreserveYDQDefaults(current.data(), updated.data(), kRegion), 0);
    // Only the last byte, at 4095, may change: it is adjusted to bring the sum to 0.
    EXPECT_EQ(slice(updated, 0, 8 * 512 - 1), slice(before, 0, 8 * 512 - 1));
    EXPECT_EQ(sum8(updated, 0, 8 * 512), 0);
}

// Whatever would leave the region ends the walk with -1; images before the
// faulty one stay patched.
TEST(BkfuPreserve, BoundsEndTheWalk) {
    const Bytes current = rom_chain({{.last = true}}, 0x10);
    struct Case {
        const char* name;
        std::vector<RomImage> images;
        // Applied to the finished chain. A plain function pointer is enough, because these lambdas
        // capture nothing.
        void (*damage)(Bytes&);
        Bytes current;
        bool first_patched;
    };
    // Each value breaks one bound of the 0x4000-byte region. A length of 0x20 units is 0x4000
    // bytes, which from 0x1000 would end at 0x5000. A step of 0x40 units is 0x8000 bytes; the
    // header still says 8, so that image is patched before the step fails. Length 0 on an image
    // that is not last would never advance. A marker 100 bytes before the end leaves no room for
    // the 512-byte block.
    const Case cases[] = {
        {"image length 0", {{.last = true}}, [](Bytes& b) { b[2] = 0; }, current, false},
        {"data-structure pointer 0xFFFF", {{.last = true}}, [](Bytes& b) { b[0x18] = b[0x19] = 0xFF; }, current, false},
        {"second image runs past the region",
         {{}, {.last = true}},
         [](Bytes& b) { b[0x1000 + 2] = 0x20; },
         current,
         true},
        {"chain step past the region", {{}}, [](Bytes& b) { b[0x40 + 0x10] = 0x40; }, current, true},
        {"non-x86 image of length 0 not last",
         {{}, {.code_type = 3, .units = 2}},
         [](Bytes& b) { b[0x1000 + 0x40 + 0x10] = 0; },
         current,
         true},
        {"marker in the last 100 bytes of flash",
         {{.last = true}},
         [](Bytes&) {},
         [&] {
             Bytes c = current;
             // Erases the regular marker first, so that the search goes on to the one near the
             // end.
             std::memset(c.data() + 0x200, 0, 6);
             put_text(c, kRegion - 100, "MEYDQ ");
             return c;
         }(),
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes updated = rom_chain(c.images, 0x60);
        c.damage(updated);
        EXPECT_EQ(bkfuPreserveYDQDefaults(c.current.data(), updated.data(), kRegion), -1);
        if (c.first_patched) {
            EXPECT_EQ(slice(updated, 0x202, 512), slice(current, 0x202, 512));
            EXPECT_EQ(sum8(updated, 0, 8 * 512), 0);
        }
    }
    Bytes updated = rom_chain({{.last = true}}, 0x60);
    EXPECT_EQ(bkfuPreserveYDQDefaults(nullptr, updated.data(), kRegion), -1);
    // 0x10 bytes cannot hold even the header fields up to the pointer at 0x18.
    EXPECT_EQ(bkfuPreserveYDQDefaults(current.data(), updated.data(), 0x10), -1);
}

}  // namespace
