// NVRAM checks and the NVRAM update over the simulated host, chip types 25
// and 27, and what another process reads afterwards.
#include "morix/corenvram.h"
#include "morix/imagestatus.h"

#include "bksdm/sd_nvram.h"

#include "imagestatus_host.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstring>
#include <vector>

// The simulated driver has no answer that makes the library report "flashed
// but not activated": the reload double below and the shared region-writer
// doubles give that status when a test asks for it, and forward otherwise.
#include "sd_region_doubles.h"

namespace {
// Asks for one "not activated" answer from the reload double. Setting it affects only the next
// reload, which takes the request back.
std::atomic<int> g_reload_not_activated{0};
}  // namespace

// Has the name and signature of the library's entry, so reloads made by the code under test arrive
// here first and are normally passed on to the real one.
extern "C" SDStatusCode SDReloadNvramAndInitFw(int Device, SD_UINT16 port) {
    // Reads and clears the request in one step, so a single reload gets the status and later ones
    // are forwarded again.
    if (g_reload_not_activated.exchange(0) != 0) return SD_ERR_NOT_ACTIVATED;
    // Looked up at the first forwarded call and kept for the later ones.
    static const auto next = sdregion::next_entry<SDStatusCode (*)(int, SD_UINT16)>("SDReloadNvramAndInitFw");
    return next(Device, port);
}

namespace {

using brenik::testing::run_in_child;
using istest::Records;

constexpr std::uint64_t kCbWriteFlash = 22;
constexpr std::uint64_t kCbReset = 27;

// Builds an image that passes both checks: a pattern in the body, the signature in the first four
// bytes and the checksum word at 508. The checksum has to come last, because any byte changed
// after it spoils the sum.
std::array<std::uint8_t, 512> valid_image() {
    std::array<std::uint8_t, 512> image{};
    for (std::size_t i = 4; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 7);
    image[0] = 'Y';
    image[1] = 'D';
    image[2] = 'Q';
    image[3] = ' ';
    CoreCalculateChecksum32(image.data(), 512, 508);
    return image;
}

TEST(NvramChecks, SignatureAndChecksum) {
    SDMDevice device;
    // The checks are run on a record of zeros, with no host behind it; for these calls the device
    // only has to be there.
    std::memset(&device, 0, sizeof device);
    auto image = valid_image();
    EXPECT_EQ(CoreIsValidNvramSignature(&device, image.data(), 512), 1);
    EXPECT_EQ(CoreIsValidNvram(&device, image.data(), 512), 1);
    image[40] ^= 0x10;  // signature still right, sum no longer 0
    EXPECT_EQ(CoreIsValidNvramSignature(&device, image.data(), 512), 1);
    EXPECT_EQ(CoreIsValidNvram(&device, image.data(), 512), 0);
    image = valid_image();
    image[3] = 'X';
    // The sum is made right again after the signature was spoiled, so the wrong signature alone
    // must cause both refusals.
    CoreCalculateChecksum32(image.data(), 512, 508);
    EXPECT_EQ(CoreIsValidNvramSignature(&device, image.data(), 512), 0);
    EXPECT_EQ(CoreIsValidNvram(&device, image.data(), 512), 0);
    image = valid_image();
    EXPECT_EQ(CoreIsValidNvramSignature(nullptr, image.data(), 512), 0);
    EXPECT_EQ(CoreIsValidNvramSignature(&device, nullptr, 512), 0);
    // Three bytes cannot hold the four of the signature, so the length is refused although the
    // data behind the pointer is good.
    EXPECT_EQ(CoreIsValidNvramSignature(&device, image.data(), 3), 0);
    EXPECT_EQ(CoreIsValidNvram(nullptr, image.data(), 512), 0);
    EXPECT_EQ(CoreIsValidNvram(&device, nullptr, 512), 0);
}

TEST(NvramUpdate, RefusedImagesAndDevices) {
    ASSERT_TRUE(istest::use(istest::host_with({}, {})));
    const auto result = run_in_child([] {
        SDMDevice* d = istest::device("S25");
        CHILD_CHECK(d != nullptr);
        auto image = valid_image();
        CHILD_CHECK(CoreUpdateNVRam(nullptr, image.data(), 512, 0) == -53);
        // Breaks the signature, so the update must stop with -1 before a flash write appears in
        // the journal.
        image[0] = 0;
        int rc = 0;
        const std::size_t writes =
            bktest::journal_calls(kCbWriteFlash, [&] { rc = CoreUpdateNVRam(d, image.data(), 512, 0); }).size();
        CHILD_CHECK(rc == -1 && writes == 0);
        // A write the library refuses (an image shorter than the region).
        std::array<std::uint8_t, 512> current{};
        // The port's own image is valid, so the next two failures come from the write and not from
        // the image check.
        std::memcpy(current.data(), d->DeviceCurrentNVRAM, 512);
        CHILD_CHECK(CoreUpdateNVRam(d, current.data(), 256, 0) == -1);
        // The driver fails the flash write.
        bksim::inject_status(istest::kHost25, kCbWriteFlash, 6);
        CHILD_CHECK(CoreUpdateNVRam(d, current.data(), 512, 0) == -1);
        return 0;
    });
    EXPECT_EQ(result.exit_code, 0) << result.stderr_text;
}

// The port's current image with one boot setting changed.
std::array<std::uint8_t, 512> changed_image(const SDMDevice& d, std::uint32_t lun) {
    // Works on a copy, so the device record keeps the old image. The checksum needs no care here,
    // because the update computes it before writing.
    std::array<std::uint8_t, 512> image{};
    std::memcpy(image.data(), d.DeviceCurrentNVRAM, 512);
    SDSetVariableValue(d.DeviceHandle, image.data(), NVRAMVarBootLUNNumber, lun);
    return image;
}

// Reads the NVRAM through the library, not from the device record, and checks it before taking the
// value. The results 1, 2 and 3 tell which step failed; `lun` is set only when the result is 0.
int read_lun(const char* serial, std::uint32_t& lun) {
    SDMDevice* d = istest::device(serial);
    if (d == nullptr) return 1;
    std::array<std::uint8_t, 512> now{};
    if (SDGetNVRam(d->DeviceHandle, 0, 0, now.data(), 512) != 0) return 2;
    if (CoreIsValidNvram(d, now.data(), 512) != 1) return 3;
    lun = SDGetVariableValue(d->DeviceHandle, now.data(), NVRAMVarBootLUNNumber);
    return 0;
}

TEST(NvramUpdate, WrittenImageIsSeenByANewProcess) {
    ASSERT_TRUE(istest::use(istest::host_with({}, {})));
    for (const char* serial : {"S25", "S27"}) {
        SCOPED_TRACE(serial);
        const auto writer = run_in_child([&] {
            SDMDevice* d = istest::device(serial);
            CHILD_CHECK(d != nullptr);
            auto image = changed_image(*d, 0x1234);
            // Spoils the stored checksum, which the update must put right instead of refusing the
            // image.
            image[508] ^= 0xFF;  // the library computes the checksum
            // 50 means written but not activated, as the last argument is 0. The checksum is
            // corrected in the caller's own buffer, which the next line confirms.
            CHILD_CHECK(CoreUpdateNVRam(d, image.data(), 512, 0) == 50);
            CHILD_CHECK(CoreValidateChecksum32(image.data(), 512) == 0);
            return 0;
        });
        ASSERT_EQ(writer.exit_code, 0) << writer.stderr_text;
        // Another process has none of the writer's memory, so the value it finds must come from
        // the simulated adapter's flash.
        const auto reader = run_in_child([&] {
            std::uint32_t lun = 0;
            CHILD_CHECK(read_lun(serial, lun) == 0);
            CHILD_CHECK(lun == 0x1234);
            return 0;
        });
        EXPECT_EQ(reader.exit_code, 0) << reader.stderr_text;
    }
}

TEST(NvramUpdate, ChipType27SwitchesTheNvramComponent) {
    ASSERT_TRUE(istest::use(istest::host_with({}, {})));
    // Two rounds, so the component goes over to the other copy and then back again. The LUN is
    // 0x40 and then 0x41, so the reader cannot mistake the first round's image for the second's.
    for (int round = 0; round < 2; ++round) {
        const auto result = run_in_child([&] {
            SDMDevice* d = istest::device("S27");
            CHILD_CHECK(d != nullptr);
            // The primary and secondary auxiliary records are saved before the update, to find out
            // later what changed between the record used then and the one used now.
            std::uint8_t before_p[16], before_s[16];
            CHILD_CHECK(istest::read_record(d, 0x125, before_p) && istest::read_record(d, 0x126, before_s));
            SD_ACTIVE_REGIONS r{};
            CHILD_CHECK(CoreGetActiveRegions(d, &r) == 0);
            const std::uint8_t was = r.ActiveVpdNvram;
            const std::uint32_t nvram_before = CoreGetActiveRegion(d, 0x15);
            auto image = changed_image(*d, 0x40 + static_cast<std::uint32_t>(round));
            CHILD_CHECK(CoreUpdateNVRam(d, image.data(), 512, 0) == 50);
            CHILD_CHECK(CoreGetActiveRegions(d, &r) == 0);
            // The active copy changes from 1 to 2 or from 2 to 1, while the board configuration,
            // kept in the same set of regions, must stay on 1.
            CHILD_CHECK(r.ActiveVpdNvram == (was == 1 ? 2 : 1));
            CHILD_CHECK(r.ActiveBoardConfig == 1);
            CHILD_CHECK(CoreGetActiveRegion(d, 0x15) != nvram_before);
            // The record now in use has bit 1 toggled and a higher generation.
            std::uint8_t p[16], s[16];
            CHILD_CHECK(istest::read_record(d, 0x125, p) && istest::read_record(d, 0x126, s));
            // Bit 0 of the first byte marks the record in use. It picks the old record from the
            // saved pair and the new one from the fresh pair.
            const auto* old_in_use = reinterpret_cast<const bk_image_status*>((before_p[0] & 1) ? before_p : before_s);
            const auto* in_use = reinterpret_cast<const bk_image_status*>((p[0] & 1) ? p : s);
            // Exactly one of the two records may have the bit, otherwise the choice above would be
            // arbitrary.
            CHILD_CHECK(((p[0] ^ s[0]) & 1) == 1);
            CHILD_CHECK(CoreIsImageStatusRegionValid(in_use, BK_AUX_IMAGE_STATUS_SIGNATURE) == 1);
            // The XOR leaves only the bits that differ, so 0x02 proves that the NVRAM component
            // was switched and no other.
            CHILD_CHECK((CoreGetImageStatusComponentsBitMap(in_use) ^ CoreGetImageStatusComponentsBitMap(old_in_use)) ==
                        0x02);
            CHILD_CHECK(CoreGetImageStatusGenerationNumber(in_use) > CoreGetImageStatusGenerationNumber(old_in_use));
            return 0;
        });
        ASSERT_EQ(result.exit_code, 0) << round << " " << result.stderr_text;
        const auto reader = run_in_child([&] {
            std::uint32_t lun = 0;
            CHILD_CHECK(read_lun("S27", lun) == 0);
            CHILD_CHECK(lun == 0x40u + static_cast<std::uint32_t>(round));
            return 0;
        });
        EXPECT_EQ(reader.exit_code, 0) << round << " " << reader.stderr_text;
    }
}

// Erased auxiliary records: the update switches a record that stays invalid,
// so the adapter keeps using the NVRAM copy it had, though the write
// succeeded into the other one.
TEST(NvramUpdate, ErasedAuxRecordsKeepTheOldImageInUse) {
    Records records;
    records.aux_primary.erased = true;
    records.aux_secondary.erased = true;
    ASSERT_TRUE(istest::use(istest::host_with({}, records)));
    constexpr std::uint32_t kNewLun = 0x1234;
    const auto writer = run_in_child([&] {
        SDMDevice* d = istest::device("S27");
        CHILD_CHECK(d != nullptr);
        auto image = changed_image(*d, kNewLun);
        // The result is the same 50 as for a normal update: it tells that the image was written,
        // not that this copy is now in use.
        CHILD_CHECK(CoreUpdateNVRam(d, image.data(), 512, 0) == 50);
        std::uint8_t aux[16];
        CHILD_CHECK(istest::read_record(d, 0x126, aux));
        const auto* record = reinterpret_cast<const bk_image_status*>(aux);
        // Generation 1 and bit 0 show that the update did change the secondary record, and the
        // next check shows that it is still not valid.
        CHILD_CHECK(CoreGetImageStatusGenerationNumber(record) == 1 && (aux[0] & 1) == 1);
        CHILD_CHECK(CoreIsImageStatusRegionValid(record, BK_AUX_IMAGE_STATUS_SIGNATURE) == 0);
        return 0;
    });
    ASSERT_EQ(writer.exit_code, 0) << writer.stderr_text;
    const auto reader = run_in_child([&] {
        std::uint32_t lun = 0;
        CHILD_CHECK(read_lun("S27", lun) == 0);
        // The adapter still reads the other copy, so the image found is valid but has the old LUN.
        CHILD_CHECK(lun != kNewLun);
        // The new image sits in the secondary copy of function 0's NVRAM.
        SDMDevice* d = istest::device("S27");
        std::vector<std::uint8_t> secondary(0x10000);
        CHILD_CHECK(SDGetOptionRomEx(d->DeviceHandle, 0, secondary.data(), 0x10000, 0x10D) == 0);
        // The copy was read from its start, so the NVRAM image lies at the beginning of the buffer
        // and can be passed on directly.
        CHILD_CHECK(SDGetVariableValue(d->DeviceHandle, secondary.data(), NVRAMVarBootLUNNumber) == kNewLun);
        return 0;
    });
    EXPECT_EQ(reader.exit_code, 0) << reader.stderr_text;
}

TEST(NvramUpdate, Activation) {
    ASSERT_TRUE(istest::use(istest::host_with({}, {})));
    const auto result = run_in_child([] {
        SDMDevice* d = istest::device("S25");
        CHILD_CHECK(d != nullptr);
        auto image = changed_image(*d, 7);
        // Emptied just before the update, so a reset found afterwards was caused by it.
        bksim::clear_reset_log();
        // With activation asked for, 51 means written and activated, and the port was reset to
        // load the image.
        CHILD_CHECK(CoreUpdateNVRam(d, image.data(), 512, 1) == 51);
        CHILD_CHECK(!bksim::reset_log().empty());
        // The reload now answers "not activated" once. The image is in flash all the same, so the
        // update falls back to 50 and does not report a failure.
        g_reload_not_activated = 1;
        CHILD_CHECK(CoreUpdateNVRam(d, image.data(), 512, 1) == 50);
        // A failing reset is an error even though the write before it succeeded, so the result is
        // -1 and not 50.
        bksim::inject_status(istest::kHost25, kCbReset, 6);
        CHILD_CHECK(CoreUpdateNVRam(d, image.data(), 512, 1) == -1);
        return 0;
    });
    EXPECT_EQ(result.exit_code, 0) << result.stderr_text;
}

TEST(RegionWrite, ResetDisabledIsPassedToTheNextWrite) {
    ASSERT_TRUE(istest::use(istest::host_with({}, {})));
    const auto result = run_in_child([] {
        SDMDevice* d = istest::device("S25");
        CHILD_CHECK(d != nullptr);
        sdregion::ex2().clear();
        // The first region write answers "not activated"; the writes after it are not scripted.
        sdregion::ex2().script({SD_ERR_NOT_ACTIVATED});
        SD_ACTIVE_REGIONS r{};
        // The scripted answer does not count as a failure: the update goes on to its second write
        // and returns 0.
        CHILD_CHECK(CoreUpdateImageStatus(d, &r, 1) == 0);
        const std::vector<SD_UINT16> words = sdregion::ex2().reset_words();
        CHILD_CHECK(words.size() == 2);
        // The first write goes out with 0. Its answer makes the second go out with 1, so the reset
        // is disabled for what follows.
        CHILD_CHECK(words[0] == 0 && words[1] == 1);
        // Read again from the adapter, to show that the switch to the second set of regions really
        // took effect.
        CHILD_CHECK(CoreGetActiveRegions(d, &r) == 0 && r.ActiveGlobalRegions == 2);
        return 0;
    });
    EXPECT_EQ(result.exit_code, 0) << result.stderr_text;
}

}  // namespace
