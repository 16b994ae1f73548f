// Active flash regions and image-status updates over the simulated host:
// the driver's answer, the fallback to the records, the region mappings, and
// the switches of the image set and of one component.
#include "morix/chiptype.h"
#include "morix/imagestatus.h"

#include "bksdm/sd_flash.h"

#include "imagestatus_host.h"
#include "brenik/testing/clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace {

using brenik::testing::returns_without_sleeping;
using brenik::testing::run_in_child;
using brenik::testing::seconds_with_clock;
using istest::Record;
using istest::Records;

// Checks how the active copy of each flash component is found and switched. A query goes to the
// driver first; when that refuses or stays busy, the image-status records in flash decide. Each
// test sets up a simulated host, then does its work in a child process whose exit code the parent
// checks. Ports are picked by serial, "S25" and "S27" standing for chip types 25 and 27, and
// host_with takes their records in that order. Injected driver statuses steer a call into its
// retry and fallback paths, and the journal shows which calls were answered.
constexpr std::uint64_t kCbActiveRegions = 67;
constexpr std::uint64_t kCbReadFlash = 21;
constexpr std::uint64_t kCbWriteFlash = 22;
constexpr std::uint64_t kCbEventPoll = 36;
constexpr std::uint32_t kBusy = 2;           // driver status: 0x20000067
constexpr std::uint32_t kNotSupported = 27;  // driver status: 0x20000066
constexpr std::uint32_t kFailed = 6;

// The activity bytes lie at the front of the record, the image set first: 1 is the primary copy, 2
// the secondary, 0 no answer. Copying six bytes keeps the reserved tail out of comparisons.
std::array<std::uint8_t, 6> six(const SD_ACTIVE_REGIONS& r) {
    std::array<std::uint8_t, 6> out{};
    std::memcpy(out.data(), &r, 6);
    return out;
}

TEST(ActiveRegions, ChipTypeBelow25IsNotAsked) {
    ASSERT_TRUE(istest::use(istest::host_with({}, {})));
    const auto result = run_in_child([] {
        SDMDevice* d = istest::device("S24");
        CHILD_CHECK(d != nullptr && CoreGetYDQType(d) == 24);
        SD_ACTIVE_REGIONS r;
        // The fill pattern shows that a refused query leaves the caller's record untouched.
        std::memset(&r, 0x77, sizeof r);
        CHILD_CHECK(CoreGetActiveRegions(d, &r) == -1);
        CHILD_CHECK(r.ActiveGlobalRegions == 0x77 && r.ActiveNVMeParameters == 0x77);
        // Without a known active copy the region id comes back as it went in; a null device gives
        // 0 instead.
        CHILD_CHECK(CoreGetActiveRegion(d, 0x15) == 0x15);
        FlashActiveRegionInfo info{};
        CHILD_CHECK(CoreGetAdapterFlashActiveRegions(d, &info) == -1);
        CHILD_CHECK(CoreGetAdapterFlashActiveRegions(nullptr, &info) == -53);
        CHILD_CHECK(CoreGetActiveRegions(nullptr, &r) == -1);
        CHILD_CHECK(CoreGetActiveRegion(nullptr, 0x15) == 0);
        CHILD_CHECK(CoreUpdateImageStatus(d, &r, 1) == -52);
        // The component switch is refused for chip type 25 as well, with the same -52 that the
        // image-set switch gives for type 24. A null device has its own code, -53.
        CHILD_CHECK(CoreUpdateAuxImageStatus(istest::device("S25"), &r, 1, 2) == -52);
        CHILD_CHECK(CoreUpdateImageStatus(nullptr, &r, 1) == -53);
        CHILD_CHECK(CoreUpdateAuxImageStatus(nullptr, &r, 1, 2) == -53);
        return 0;
    });
    EXPECT_EQ(result.exit_code, 0) << result.stderr_text;
}

// One set of records, given to both ports. Record fields are active flag, generation, component
// bitmap and a flag for a spoiled record; the order is primary, secondary, auxiliary primary,
// auxiliary secondary.
struct FallbackCase {
    const char* name;
    Records records;
    std::array<std::uint8_t, 6> expected;  // from the records of chip type 27
    // Generation of the image-set record that wins, not of an auxiliary one: with 5 and 7 both
    // active it is 7.
    std::uint16_t generation;
    std::uint8_t image_set_25;
};

// The driver is made to refuse, so the records decide.
TEST(ActiveRegions, RecordsDecideWhenTheDriverCannot) {
    // The bitmap of the active auxiliary record gives bytes 1 to 5, bit 0 first; a set bit means
    // the secondary copy. So 0x12 has bits 1 and 4 set and yields 1, 2, 1, 1, 2, while 0x0D has
    // bits 0, 2 and 3 set and yields 2, 1, 2, 2, 1. In the two undecided cases the components are
    // expected on the same copy as the image set.
    const FallbackCase cases[] = {
        {"both active, newer secondary", {{1, 5}, {1, 7}, {1, 1}, {0, 0}}, {2, 1, 1, 1, 1, 1}, 7, 2},
        {"both active, equal", {{1, 7}, {1, 7}, {1, 1}, {0, 0}}, {1, 1, 1, 1, 1, 1}, 7, 1},
        {"bad primary", {{1, 9, 0, true}, {0, 3}, {1, 1}, {0, 0}}, {2, 1, 1, 1, 1, 1}, 3, 2},
        {"aux secondary active", {{1, 1}, {0, 0}, {0, 1, 0x1F}, {1, 2, 0x12}}, {1, 1, 2, 1, 1, 2}, 1, 1},
        {"aux primary active", {{1, 1}, {0, 0}, {1, 1, 0x0D}, {0, 0}}, {1, 2, 1, 2, 2, 1}, 1, 1},
        {"aux undecided, image masks equal, newer secondary",
         {{0, 2}, {0, 4}, {1, 1, 0, true}, {0, 0}},
         {2, 2, 2, 2, 2, 2},
         4,
         2},
        {"aux undecided, primary newer", {{1, 6}, {1, 4}, {1, 1}, {1, 1}}, {1, 1, 1, 1, 1, 1}, 6, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(istest::use(istest::host_with(c.records, c.records)));
        const auto result = run_in_child([&] {
            SDMDevice* d27 = istest::device("S27");
            SDMDevice* d25 = istest::device("S25");
            CHILD_CHECK(d27 != nullptr && d25 != nullptr);
            FlashActiveRegionInfo info{};
            // This call reports the generation, which SD_ACTIVE_REGIONS is not checked for, so it
            // runs in addition to the query below.
            CHILD_CHECK(CoreGetAdapterFlashActiveRegions(d27, &info) == 0);
            CHILD_CHECK(info.GenerationNumber == c.generation);
            bksim::inject_status(istest::kHost27, kCbActiveRegions, kNotSupported);
            SD_ACTIVE_REGIONS r{};
            std::memset(r.Reserved, 0x5A, sizeof r.Reserved);
            CHILD_CHECK(CoreGetActiveRegions(d27, &r) == 0);
            CHILD_CHECK(six(r) == c.expected);
            CHILD_CHECK(r.Reserved[0] == 0x5A);  // only six bytes are ours
            CHILD_CHECK(CoreGetAdapterFlashActiveRegions(d25, &info) == 0);
            CHILD_CHECK(info.ImageSet == c.image_set_25);
            // Chip type 25 has no auxiliary records: every component on the
            // primary copy, as its driver reports it.
            bksim::inject_status(istest::kHost25, kCbActiveRegions, kNotSupported);
            // Cleared first, so that the bytes left by chip type 27 cannot pass for an answer of
            // chip type 25.
            r = SD_ACTIVE_REGIONS{};
            CHILD_CHECK(CoreGetActiveRegions(d25, &r) == 0);
            // The extra parentheses keep the commas of the array type and its braces from
            // splitting the macro argument.
            CHILD_CHECK((six(r) == std::array<std::uint8_t, 6>{c.image_set_25, 1, 1, 1, 1, 1}));
            return 0;
        });
        EXPECT_EQ(result.exit_code, 0) << result.stderr_text;
    }
}

// Neither the driver nor the records answer: the caller still gets 0, with
// six zero bytes, which later writers must take as "no active set".
TEST(ActiveRegions, NothingAnswersGivesZeroBytes) {
    ASSERT_TRUE(istest::use(istest::host_with({}, {})));
    const auto result = run_in_child([] {
        for (const auto& [serial, host] : {std::pair{"S25", istest::kHost25}, std::pair{"S27", istest::kHost27}}) {
            SDMDevice* d = istest::device(serial);
            CHILD_CHECK(d != nullptr);
            SD_ACTIVE_REGIONS r;
            std::memset(&r, 0x77, sizeof r);
            bksim::inject_status(host, kCbActiveRegions, kNotSupported);
            // The refused query alone would lead to the records; failing the flash read as well
            // takes that second source away.
            bksim::inject_status(host, kCbReadFlash, kFailed);
            CHILD_CHECK(CoreGetActiveRegions(d, &r) == 0);
            CHILD_CHECK((six(r) == std::array<std::uint8_t, 6>{}));
            CHILD_CHECK(r.Reserved[0] == 0x77);
            // Without an output record the fallback's failure is the answer.
            bksim::inject_status(host, kCbActiveRegions, kNotSupported);
            bksim::inject_status(host, kCbReadFlash, kFailed);
            // With a record to fill, the same double failure was reported as 0. Callers that pass
            // one have to look at the bytes, not at the return value.
            CHILD_CHECK(CoreGetActiveRegions(d, nullptr) == -20);
        }
        return 0;
    });
    EXPECT_EQ(result.exit_code, 0) << result.stderr_text;
}

TEST(ActiveRegions, DriverAnswerIsPassedOnAndMapsRegions) {
    // Secondary image set active, NVRAM and VPD on the secondary copy.
    const Records records{{0, 1}, {1, 2}, {0, 1}, {1, 2, 0x02}};
    ASSERT_TRUE(istest::use(istest::host_with(records, records)));
    const auto result = run_in_child([] {
        SDMDevice* d = istest::device("S27");
        CHILD_CHECK(d != nullptr);
        SD_ACTIVE_REGIONS r{};
        // -9 is a result no check expects, so a call that never ran cannot look like a success.
        int rc = -9;
        const auto calls = bktest::journal_calls(kCbActiveRegions, [&] { rc = CoreGetActiveRegions(d, &r); });
        CHILD_CHECK(rc == 0 && calls.size() == 1);
        // The auxiliary secondary is active with bitmap 0x02. Only bit 1 is set, so byte 2 is 2,
        // the other components stay at 1, and the leading 2 is the image set.
        CHILD_CHECK((six(r) == std::array<std::uint8_t, 6>{2, 1, 2, 1, 1, 1}));
        CHILD_CHECK(CoreGetActiveRegion(d, 0x14) == 0x14);  // VPD primary id stays
        CHILD_CHECK(CoreGetActiveRegion(d, 0x10C) == 0x10C);
        // Either id of a pair leads to the active copy: 0x15 and 0x10D both give 0x10D here.
        CHILD_CHECK(CoreGetActiveRegion(d, 0x15) == 0x10D);
        CHILD_CHECK(CoreGetActiveRegion(d, 0x10D) == 0x10D);
        CHILD_CHECK(CoreGetActiveRegion(d, 0x0A) == 0x09);
        CHILD_CHECK(CoreGetActiveRegion(d, 0x95) == 0x96);
        CHILD_CHECK(CoreGetActiveRegion(d, 0xBA) == 0xBA);
        CHILD_CHECK(CoreGetActiveRegion(d, 0x13) == 0x107);
        CHILD_CHECK(CoreGetActiveRegion(d, 0x9E) == 0x9E);
        CHILD_CHECK(CoreGetActiveRegion(d, 0x106) == 0x106);
        // An id outside the mapping is handed back unchanged.
        CHILD_CHECK(CoreGetActiveRegion(d, 0x4242) == 0x4242);
        // Without an output record the driver still answers, but -1.
        CHILD_CHECK(CoreGetActiveRegions(d, nullptr) == -1);
        return 0;
    });
    EXPECT_EQ(result.exit_code, 0) << result.stderr_text;

    const Records secondary_set{{0, 1}, {1, 2}};
    ASSERT_TRUE(istest::use(istest::host_with(secondary_set, {})));
    const auto type25 = run_in_child([] {
        SDMDevice* d = istest::device("S25");
        CHILD_CHECK(d != nullptr);
        // Chip type 25 keeps these on the primary copy whatever is active.
        const std::pair<std::uint32_t, std::uint32_t> primary_only[] = {{0x13, 0x13}, {0x107, 0x13}, {0xBA, 0xBA},
                                                                        {0xD2, 0xD2}, {0x105, 0xD2}, {0xD3, 0xD3},
                                                                        {0xDF, 0xDF}, {0x124, 0xDF}};
        // Compare chip type 27 above, where 0x13 led to 0x107. Here the mapping runs the other
        // way, and the secondary id 0x107 leads back to 0x13.
        for (const auto& [id, expected] : primary_only) CHILD_CHECK(CoreGetActiveRegion(d, id) == expected);
        CHILD_CHECK(CoreGetActiveRegion(d, 0xF0) == 0xF0);
        // The secondary set is in force all the same: this pair does follow it, which shows that
        // the ids above are held back on purpose.
        CHILD_CHECK(CoreGetActiveRegion(d, 0x01) == 0x02);
        return 0;
    });
    EXPECT_EQ(type25.exit_code, 0) << type25.stderr_text;
}

TEST(ActiveRegions, ChipResetsAreWaitedOut) {
    const Records records{{1, 1}, {1, 4}};
    ASSERT_TRUE(istest::use(istest::host_with(records, records)));
    const auto result = run_in_child([] {
        // The waits pass on the virtual clock, so the seconds measured below cost no real time.
        brenik::timeseam::enable_virtual();
        SDMDevice* d = istest::device("S27");
        CHILD_CHECK(d != nullptr);
        SD_ACTIVE_REGIONS r{};
        bksim::inject_status(istest::kHost27, kCbActiveRegions, kBusy, 3);
        int rc = -9;
        std::int64_t seconds = 0;
        // Answered calls reach the journal: the fourth call answered and the
        // records were not read.
        auto calls =
            bktest::journal_calls(0, [&] { seconds = seconds_with_clock([&] { rc = CoreGetActiveRegions(d, &r); }); });
        // The event thread polls meanwhile the ports that discovery registered.
        std::erase_if(calls, [](const bksim::JournalEntry& e) { return e.callback_id == kCbEventPoll; });
        CHILD_CHECK(rc == 0 && r.ActiveGlobalRegions == 2);
        // Three busy answers at eight seconds each make 24.
        CHILD_CHECK(seconds >= 24);
        CHILD_CHECK(calls.size() == 1 && calls[0].callback_id == kCbActiveRegions);
        // A port that never answers: eight calls, 64 seconds, then the records.
        bksim::inject_status(istest::kHost27, kCbActiveRegions, kBusy, 8);
        // Cleared, so the 2 checked below has to come from this call. The records give it: both
        // are active and the secondary has generation 4 against 1.
        r = SD_ACTIVE_REGIONS{};
        const auto all = seconds_with_clock([&] { rc = CoreGetActiveRegions(d, &r); });
        CHILD_CHECK(rc == 0);
        CHILD_CHECK(all >= 64);
        CHILD_CHECK(r.ActiveGlobalRegions == 2);
        // "Not supported" ends the asking at once.
        bksim::inject_status(istest::kHost27, kCbActiveRegions, kNotSupported);
        r = SD_ACTIVE_REGIONS{};
        CHILD_CHECK(returns_without_sleeping([&] { rc = CoreGetActiveRegions(d, &r); }));
        CHILD_CHECK(rc == 0 && r.ActiveGlobalRegions == 2);
        return 0;
    });
    EXPECT_EQ(result.exit_code, 0) << result.stderr_text;
}

TEST(ImageStatusUpdate, SwitchesTheImageSet) {
    ASSERT_TRUE(istest::use(istest::host_with({}, {})));
    const auto result = run_in_child([] {
        SDMDevice* d = istest::device("S25");
        CHILD_CHECK(d != nullptr);
        SD_ACTIVE_REGIONS r{};
        // The last argument 1 makes the update fetch the active regions itself, so this fill must
        // be overwritten; with 0 it relies on the bytes passed in.
        std::memset(&r, 0x33, sizeof r);
        CHILD_CHECK(CoreUpdateImageStatus(d, &r, 1) == 0);
        CHILD_CHECK(r.ActiveGlobalRegions == 1);  // the bytes it worked from
        std::uint8_t p[16], s[16];
        CHILD_CHECK(istest::read_record(d, 0x95, p) && istest::read_record(d, 0x96, s));
        const auto* pr = reinterpret_cast<const bk_image_status*>(p);
        const auto* sr = reinterpret_cast<const bk_image_status*>(s);
        CHILD_CHECK(CoreIsImageStatusRegionValid(pr, BK_IMAGE_STATUS_SIGNATURE_25) == 1);
        CHILD_CHECK(CoreIsImageStatusRegionValid(sr, BK_IMAGE_STATUS_SIGNATURE_25) == 1);
        // The old record stays valid and keeps generation 1; it just loses its active mask. The
        // new one takes the next generation, 2.
        CHILD_CHECK(CoreGetImageStatusMask(pr) == 0 && CoreGetImageStatusMask(sr) == 1);
        CHILD_CHECK(CoreGetImageStatusGenerationNumber(sr) == 2 && CoreGetImageStatusGenerationNumber(pr) == 1);
        // This query also refreshes the bytes the next call works from. With the last argument 0,
        // stale bytes would make it switch away from the wrong copy.
        CHILD_CHECK(CoreGetActiveRegions(d, &r) == 0 && r.ActiveGlobalRegions == 2);
        // And back, from bytes the caller holds.
        CHILD_CHECK(CoreUpdateImageStatus(d, &r, 0) == 0);
        CHILD_CHECK(istest::read_record(d, 0x95, p));
        // Switching back does not return to the old number: the primary goes from 1 to 3, one
        // above the secondary's 2.
        CHILD_CHECK(CoreGetImageStatusMask(pr) == 1 && CoreGetImageStatusGenerationNumber(pr) == 3);
        return 0;
    });
    EXPECT_EQ(result.exit_code, 0) << result.stderr_text;
}

// The flash calls of a journal as (callback, region) in order, the region
// named by where the transfer starts.
std::vector<std::pair<std::uint64_t, std::uint32_t>> flash_calls(const std::vector<bksim::JournalEntry>& journal,
                                                                 const char* serial) {
    constexpr std::size_t kStartAddressAt = 16;
    std::vector<std::pair<std::uint64_t, std::uint32_t>> calls;
    for (const auto& e : journal) {
        // The other callbacks are dropped first, because the start address is read at a fixed
        // offset that is meant for flash transfers.
        if (e.callback_id != kCbReadFlash && e.callback_id != kCbWriteFlash) continue;
        std::uint32_t start = 0;
        std::memcpy(&start, e.head.data() + kStartAddressAt, sizeof start);
        // Stays 0 for a transfer that starts at neither of the two image-status regions.
        std::uint32_t region = 0;
        for (const std::uint16_t code : {0x95, 0x96})
            if (const auto place = bksim::flash_region(serial, code); place && place->start == start) region = code;
        calls.emplace_back(e.callback_id, region);
    }
    return calls;
}

TEST(ImageStatusUpdate, NewRecordIsWrittenFirstAndEachIsReadBack) {
    ASSERT_TRUE(istest::use(istest::host_with({}, {})));
    const auto writer = run_in_child([] {
        SDMDevice* d = istest::device("S25");
        CHILD_CHECK(d != nullptr);
        SD_ACTIVE_REGIONS r{};
        int rc = -9;
        auto calls = flash_calls(bktest::journal_calls(0, [&] { rc = CoreUpdateImageStatus(d, &r, 1); }), "S25");
        CHILD_CHECK(rc == 0);
        // Both records read, then the secondary written and read back, then
        // the primary. A write shorter than a flash block reads the block
        // first; only the order of writes and read-backs counts here.
        CHILD_CHECK(calls.size() >= 6);
        const std::vector<std::pair<std::uint64_t, std::uint32_t>> reads{{kCbReadFlash, 0x95}, {kCbReadFlash, 0x96}};
        CHILD_CHECK(std::equal(reads.begin(), reads.end(), calls.begin()));
        calls.erase(calls.begin(), calls.begin() + 2);
        std::vector<std::pair<std::uint64_t, std::uint32_t>> writes_and_checks;
        for (std::size_t i = 0; i < calls.size(); ++i) {
            const bool write = calls[i].first == kCbWriteFlash;
            // A read counts as a read-back when it comes straight after a write. The block read
            // ahead of the second write follows a read, so it is left out.
            const bool read_back = i > 0 && calls[i - 1].first == kCbWriteFlash && calls[i].first == kCbReadFlash;
            if (write || read_back) writes_and_checks.push_back(calls[i]);
        }
        // The order matters if the switch is cut short. After the first write both records are
        // active, and the newer generation wins, 2 against 1, so the secondary set is already in
        // force. Clearing the primary first would leave a moment with no active record.
        CHILD_CHECK((writes_and_checks ==
                     std::vector<std::pair<std::uint64_t, std::uint32_t>>{
                         {kCbWriteFlash, 0x96}, {kCbReadFlash, 0x96}, {kCbWriteFlash, 0x95}, {kCbReadFlash, 0x95}}));
        return 0;
    });
    // Fatal, because the second process has nothing to find when the first one failed.
    ASSERT_EQ(writer.exit_code, 0) << writer.stderr_text;
    // Another process finds the secondary set active, by the driver and by
    // the records.
    const auto reader = run_in_child([] {
        SDMDevice* d = istest::device("S25");
        CHILD_CHECK(d != nullptr);
        SD_ACTIVE_REGIONS r{};
        CHILD_CHECK(CoreGetActiveRegions(d, &r) == 0 && r.ActiveGlobalRegions == 2);
        FlashActiveRegionInfo info{};
        CHILD_CHECK(CoreGetAdapterFlashActiveRegions(d, &info) == 0);
        CHILD_CHECK(info.ImageSet == 2 && info.GenerationNumber == 2);
        return 0;
    });
    EXPECT_EQ(reader.exit_code, 0) << reader.stderr_text;
}

// Chip type 26 accepts no record signature, and its library refuses the
// flash-update capability query, so the switch fails at its first write.
TEST(ImageStatusUpdate, ChipType26FailsAtTheWrite) {
    ASSERT_TRUE(istest::use(istest::host_26({1, 1}, {0, 0})));
    const auto result = run_in_child([] {
        SDMDevice* d = istest::device("S26");
        CHILD_CHECK(d != nullptr && CoreGetYDQType(d) == 26);
        FlashActiveRegionInfo info{};
        CHILD_CHECK(CoreGetAdapterFlashActiveRegions(d, &info) == 0);
        // The primary was written with generation 1, yet 0 is reported, since no record counts as
        // valid on this chip type; the image set is still given as primary.
        CHILD_CHECK(info.ImageSet == 1 && info.GenerationNumber == 0);
        SD_ACTIVE_REGIONS r{};
        int rc = 0;
        const auto writes = bktest::journal_calls(kCbWriteFlash, [&] { rc = CoreUpdateImageStatus(d, &r, 1); }).size();
        CHILD_CHECK(rc == -1 && writes == 0);
        return 0;
    });
    EXPECT_EQ(result.exit_code, 0) << result.stderr_text;
}

// Neither 0 nor 0xFFFF is written as a new generation, in either update.
TEST(ImageStatusUpdate, GenerationWraps) {
    struct Case {
        int primary_gen;
        int secondary_gen;
        int expected;
    };
    // 0xFFFE + 1 would be 0xFFFF and 0xFFFF + 1 would be 0, so both go on to 1. In the third case
    // the active record holds 5 and the inactive one 0xFFFF; expecting 1 rather than 6 shows that
    // the inactive record's number counts too. 0x7FFF to 0x8000 shows that the number is unsigned.
    for (const Case c : {Case{0xFFFE, 3, 1}, Case{0xFFFF, 3, 1}, Case{5, 0xFFFF, 1}, Case{0x7FFF, 3, 0x8000}}) {
        SCOPED_TRACE(testing::Message() << std::hex << c.primary_gen << " " << c.secondary_gen);
        const Records records{{1, c.primary_gen}, {0, c.secondary_gen}, {1, c.primary_gen}, {0, c.secondary_gen}};
        ASSERT_TRUE(istest::use(istest::host_with(records, records)));
        const auto result = run_in_child([&] {
            SD_ACTIVE_REGIONS r{};
            CHILD_CHECK(CoreUpdateImageStatus(istest::device("S25"), &r, 1) == 0);
            CHILD_CHECK(CoreUpdateAuxImageStatus(istest::device("S27"), &r, 1, 0x01) == 0);
            // The primary is active in both pairs, so the new record lands in the secondary
            // region: 0x96 for the image set, 0x126 for the components.
            for (const auto& [serial, region] : {std::pair{"S25", 0x96u}, std::pair{"S27", 0x126u}}) {
                std::uint8_t s[16];
                CHILD_CHECK(istest::read_record(istest::device(serial), region, s));
                const auto* sr = reinterpret_cast<const bk_image_status*>(s);
                CHILD_CHECK(CoreGetImageStatusMask(sr) == 1);
                CHILD_CHECK(CoreGetImageStatusGenerationNumber(sr) == c.expected);
            }
            return 0;
        });
        EXPECT_EQ(result.exit_code, 0) << result.stderr_text;
    }
}

// The request picks what to flip; the other numbers describe the record that is active afterwards.
// Its bitmap starts from the formerly active record, not from what the rewritten region held
// before.
struct AuxCase {
    const char* name;
    Records records;
    std::uint32_t request;
    std::uint32_t updated_region;
    int generation;
    int bitmap;
    bool updated_valid;
};

TEST(ImageStatusUpdate, SwitchesOneComponent) {
    const std::uint32_t kErased = 0xFFFFFFFF;
    // Request 0x00 flips bit 0, so 0x10 becomes 0x11. Request 0x12 flips bit 1 and leaves bit 4
    // alone, so 0x02 becomes 0x00. Request 0x40 flips nothing: the secondary's 0x05 moves to the
    // primary with generation 5 + 1 = 6, and the primary's old 0x03 is lost. With both erased,
    // counting starts afresh at generation 1 and bitmap 0x00.
    const AuxCase cases[] = {
        {"request 0 is the board configuration", {{1, 1}, {0, 0}, {1, 1, 0x10}, {0, 0}}, 0x00, 0x126, 2, 0x11, true},
        {"request 0x12 switches bit 1 only", {{1, 1}, {0, 0}, {1, 1, 0x02}, {0, 0}}, 0x12, 0x126, 2, 0x00, true},
        {"request 0x40 keeps the bitmap", {{1, 1}, {0, 0}, {0, 4, 0x03}, {1, 5, 0x05}}, 0x40, 0x125, 6, 0x05, true},
        {"both erased",
         {{1, 1}, {0, 0}, {1, 1, 0, false, kErased}, {0, 0, 0, false, kErased}},
         0x02,
         0x126,
         1,
         0x02,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(istest::use(istest::host_with({}, c.records)));
        const auto result = run_in_child([&] {
            SDMDevice* d = istest::device("S27");
            CHILD_CHECK(d != nullptr);
            CoreSetToolId(0x42);
            SD_ACTIVE_REGIONS r{};
            CHILD_CHECK(CoreUpdateAuxImageStatus(d, &r, 1, c.request) == 0);
            const std::uint32_t other_region = c.updated_region == 0x125 ? 0x126 : 0x125;
            std::uint8_t u[16], o[16];
            CHILD_CHECK(istest::read_record(d, c.updated_region, u) && istest::read_record(d, other_region, o));
            const auto* ur = reinterpret_cast<const bk_image_status*>(u);
            CHILD_CHECK(CoreIsImageStatusRegionValid(ur, BK_AUX_IMAGE_STATUS_SIGNATURE) == (c.updated_valid ? 1 : 0));
            // Both records must sum up correctly even in the erased case, where the signature
            // check still rejects the updated one.
            CHILD_CHECK(CoreValidateChecksum32(u, 16) == 0 && CoreValidateChecksum32(o, 16) == 0);
            // Bit 0 of the first byte is the active mask. Exactly one of the two records may carry
            // it after a switch.
            CHILD_CHECK((u[0] & 1) == 1 && (o[0] & 1) == 0);
            CHILD_CHECK(CoreGetImageStatusGenerationNumber(ur) == c.generation);
            CHILD_CHECK(CoreGetImageStatusComponentsBitMap(ur) == c.bitmap);
            CHILD_CHECK(CoreGetImageStatusToolId(ur) == 0x42);
            return 0;
        });
        EXPECT_EQ(result.exit_code, 0) << result.stderr_text;
    }
}

TEST(RegionWrite, RidesOutChipResets) {
    ASSERT_TRUE(istest::use(istest::host_with({}, {})));
    const auto result = run_in_child([] {
        brenik::timeseam::enable_virtual();
        SDMDevice* d = istest::device("S25");
        CHILD_CHECK(d != nullptr);
        std::vector<std::uint8_t> region(0x1000);
        CHILD_CHECK(SDGetOptionRomEx(d->DeviceHandle, 0, region.data(), 0x1000, 0x96) == 0);
        // One changed byte makes the read-back below prove that this buffer was written, not the
        // old content.
        region[100] = 0x5A;
        std::uint16_t reset = 0;
        bksim::inject_status(istest::kHost25, kCbWriteFlash, kBusy, 2);
        int rc = -9;
        const auto seconds =
            seconds_with_clock([&] { rc = CoreUpdateOptionRomEx(d, region.data(), 0x96, 0x1000, &reset); });
        CHILD_CHECK(rc == 0 && reset == 0);
        // Two busy answers at ten seconds each.
        CHILD_CHECK(seconds >= 20);
        CHILD_CHECK(CoreCheckOptionRomData(d, 0x96, 0x1000, region.data(), 0x1000) == 0);
        // A read-back that fails twice waits a second each time.
        bksim::inject_status(istest::kHost25, kCbReadFlash, kFailed, 2);
        const auto read_wait =
            seconds_with_clock([&] { rc = CoreCheckOptionRomData(d, 0x96, 0x1000, region.data(), 0x1000); });
        // Exact here, unlike the lower bounds for writes: two failed reads, one second each, then
        // a read that matches.
        CHILD_CHECK(rc == 0 && read_wait == 2);
        // A chip that keeps resetting: thirty answers, then -1.
        bksim::inject_status(istest::kHost25, kCbWriteFlash, kBusy, 30);
        const auto long_wait =
            seconds_with_clock([&] { rc = CoreUpdateOptionRomEx(d, region.data(), 0x96, 0x1000, &reset); });
        CHILD_CHECK(rc == -1 && long_wait >= 290);
        // Any other failure ends at once.
        bksim::inject_status(istest::kHost25, kCbWriteFlash, 6);
        CHILD_CHECK(
            returns_without_sleeping([&] { rc = CoreUpdateOptionRomEx(d, region.data(), 0x96, 0x1000, &reset); }));
        CHILD_CHECK(rc == -1);
        CHILD_CHECK(CoreUpdateOptionRomEx(nullptr, region.data(), 0x96, 0x1000, &reset) == -1);
        // Read-back: a difference, a size mismatch, a region that cannot be read.
        auto other = region;
        other[200] ^= 0xFF;
        // A difference in content has its own code, -21. A wrong size and an unreadable region
        // share -18, so that code does not tell them apart.
        CHILD_CHECK(CoreCheckOptionRomData(d, 0x96, 0x1000, other.data(), 0x1000) == -21);
        CHILD_CHECK(CoreCheckOptionRomData(d, 0x96, 0x1000, region.data(), 0x800) == -18);
        CHILD_CHECK(CoreCheckOptionRomData(d, 0x4242, 0x1000, region.data(), 0x1000) == -18);
        CHILD_CHECK(CoreCheckOptionRomData(nullptr, 0x96, 0x1000, region.data(), 0x1000) == -1);
        return 0;
    });
    EXPECT_EQ(result.exit_code, 0) << result.stderr_text;
}

}  // namespace
