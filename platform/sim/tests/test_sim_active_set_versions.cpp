// The dual-image groups run the firmware and boot code of their active image
// set: a firmware reset, a version reset and the image's creation read the
// set that the image-status records name (callback 67's rule).
#include "flash_test_util.h"

using namespace flashtest;
using simtest::bytes_at;
using simtest::call;
using simtest::text_at;

namespace {

constexpr std::uint32_t kQ = 0xFACEFADE;
constexpr std::uint32_t kD = 0xFACEFADF;
constexpr std::size_t kRunningFw = 528;
constexpr std::size_t kRunningBoot = 656;
constexpr std::size_t kFlashFw = 792;
constexpr std::size_t kFlashBios = 796;

// Where FG-Q keeps its second boot code in these tests.
constexpr std::uint32_t kBootCopyStart = 0x600000;
constexpr std::uint32_t kBootCopySize = 0x40000;

std::uint32_t reset(std::uint64_t host_no, std::uint32_t sub_code) {
    return call(27, host_no, 8, sub_code, 4).status();
}

void put_be32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    for (std::size_t i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * (3 - i)));
}

// The firmware of region 0x01 with version 10.2.3 (its first array still
// summing to 0).
std::vector<std::uint8_t> firmware_10_2_3(std::string_view serial) {
    auto fw = region_bytes(serial, 0x01);
    const std::size_t l1 = be32(fw, 12);
    std::uint32_t delta = 0;
    for (const auto& [word, value] : {std::pair{4u, 10u}, {5u, 2u}, {6u, 3u}}) {
        delta += value - be32(fw, word * 4);
        put_be32(fw, word * 4, value);
    }
    put_be32(fw, (l1 - 1) * 4, be32(fw, (l1 - 1) * 4) - delta);
    return fw;
}

// The boot code of region 0x07 with BIOS revision 3.18, `size` bytes of it.
std::vector<std::uint8_t> boot_code_3_18(std::string_view serial, std::size_t size) {
    auto boot = region_bytes(serial, 0x07);
    boot.resize(size);
    const std::size_t pcir = le16(boot, 24);
    boot[pcir + 18] = 0x12;
    boot[pcir + 19] = 0x03;
    return boot;
}

void plant_records(std::string_view serial, std::uint32_t signature, std::uint8_t secondary_mask,
                   std::uint16_t secondary_gen) {
    bksim::flash_write(serial, region(serial, 0x95).start, status_record(1, 1, signature));
    bksim::flash_write(serial, region(serial, 0x96).start, status_record(secondary_mask, secondary_gen, signature));
}

std::string hex_of(const std::vector<std::uint8_t>& bytes) {
    std::string text;
    char pair[3];
    for (const std::uint8_t b : bytes) {
        std::snprintf(pair, sizeof pair, "%02x", b);
        text += pair;
    }
    return text;
}

json boot_copy(const json& contents) {
    return {{"code", 0x09}, {"start", kBootCopyStart}, {"size", kBootCopySize}, {"contents", contents}};
}

class ActiveSetVersions : public FlashTest {
protected:
    json host() const override { return fixture_host({{"flash", {{"regions", list({boot_copy("boot_code")})}}}}); }
};

TEST_F(ActiveSetVersions, ResetsRunTheSetTheRecordsName) {
    ASSERT_EQ(write_flash(30, region("SER-Q", 0x02).start, firmware_10_2_3("SER-Q")), 0u);
    ASSERT_EQ(write_flash(30, kBootCopyStart, boot_code_3_18("SER-Q", 0x1800)), 0u);

    // Set 1 runs while the primary record alone is active.
    ASSERT_EQ(reset(30, 1), 0u);
    EXPECT_EQ(text_at(call(18, 30).record, kRunningFw, 128), "9.12.1");
    EXPECT_EQ(text_at(call(18, 30).record, kRunningBoot, 128), "7.10");
    EXPECT_EQ(bytes_at(call(18, 30).record, kFlashFw, 4), (std::vector<std::uint8_t>{9, 12, 1, 0}));

    plant_records("SER-Q", kQ, 1, 2);
    ASSERT_EQ(bytes_at(call(67, 30).record, 8, 1), std::vector<std::uint8_t>{2});
    EXPECT_EQ(text_at(call(18, 30).record, kRunningFw, 128), "9.12.1") << "nothing runs before a reset";

    ASSERT_EQ(reset(30, 4), 0u);
    EXPECT_EQ(bytes_at(call(18, 30).record, kFlashFw, 4), (std::vector<std::uint8_t>{10, 2, 3, 0}));
    EXPECT_EQ(bytes_at(call(18, 30).record, kFlashBios, 2), (std::vector<std::uint8_t>{3, 18}));
    EXPECT_EQ(text_at(call(18, 30).record, kRunningFw, 128), "9.12.1") << "a version reset restarts nothing";

    ASSERT_EQ(reset(30, 1), 0u);
    EXPECT_EQ(text_at(call(18, 30).record, kRunningFw, 128), "10.2.3");
    EXPECT_EQ(text_at(call(18, 30).record, kRunningBoot, 128), "3.18");
    EXPECT_EQ(bytes_at(call(45, 30).record, 8, 3), (std::vector<std::uint8_t>{10, 2, 3}));
    EXPECT_EQ(text_at(call(18, 31).record, kRunningFw, 128), "9.12.1") << "the other function was not reset";

    // Back to set 1: the next firmware reset runs the primary copies again.
    plant_records("SER-Q", kQ, 0, 2);
    ASSERT_EQ(reset(30, 1), 0u);
    EXPECT_EQ(text_at(call(18, 30).record, kRunningFw, 128), "9.12.1");
    EXPECT_EQ(text_at(call(18, 30).record, kRunningBoot, 128), "7.10");
    EXPECT_EQ(bytes_at(call(18, 30).record, kFlashFw, 4), (std::vector<std::uint8_t>{9, 12, 1, 0}));
}

TEST_F(ActiveSetVersions, ImageCreatedOnSetTwoShowsItsVersions) {
    // The firmware's two word arrays lie in its first KiB; the rest is erased.
    auto firmware = firmware_10_2_3("SER-Q");
    firmware.resize(0x400);
    const json q_extra = {
        {"flash",
         {{"regions", list({{{"code", 0x02}, {"contents", {{"hex", hex_of(firmware)}}}},
                            boot_copy({{"hex", hex_of(boot_code_3_18("SER-Q", 0x1800))}}),
                            {{"code", 0x95}, {"contents", {{"image_status", {{"mask", 1}, {"gen_num", 1}}}}}},
                            {{"code", 0x96}, {"contents", {{"image_status", {{"mask", 1}, {"gen_num", 3}}}}}}})}}}};
    bksim::close_interface(simtest::kFc);
    bksim::reset_state();
    bksim::use_description(fixture_host(q_extra).dump());
    ASSERT_EQ(bksim::open_interface(simtest::kFc), 0);

    EXPECT_EQ(bytes_at(call(18, 30).record, kFlashFw, 4), (std::vector<std::uint8_t>{10, 2, 3, 0}));
    EXPECT_EQ(bytes_at(call(18, 30).record, kFlashBios, 2), (std::vector<std::uint8_t>{3, 18}));
    EXPECT_EQ(text_at(call(18, 30).record, kRunningFw, 128), "9.12.1") << "running versions start as described";
}

TEST_F(ActiveSetVersions, SetTwoWithoutItsOwnBootCodeRunsThePrimaryOne) {
    // FG-D lists no 0x09: set 2 runs 0x02's firmware and 0x07's boot code.
    ASSERT_EQ(write_flash(40, region("SER-D", 0x02).start, firmware_10_2_3("SER-D")), 0u);
    plant_records("SER-D", kD, 1, 2);
    ASSERT_EQ(reset(40, 1), 0u);
    EXPECT_EQ(text_at(call(18, 40).record, kRunningFw, 128), "10.2.3");
    EXPECT_EQ(text_at(call(18, 40).record, kRunningBoot, 128), "7.10");
    EXPECT_EQ(bytes_at(call(18, 40).record, kFlashBios, 2), (std::vector<std::uint8_t>{7, 10}));
}

}  // namespace
