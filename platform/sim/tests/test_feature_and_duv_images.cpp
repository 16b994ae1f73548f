// The personality areas of the two-personality adapters (feature mask 0x82,
// feature configuration area 0xA6) and the Duv board configuration (0xCF,
// 0x106) the simulator makes, with their defaults by device id and the
// description fields that change them.
#include "flash_test_util.h"

#include <algorithm>
#include <string>
#include <vector>

using namespace flashtest;

namespace {

constexpr std::uint32_t kMaskStart = 0x1E0000;
constexpr std::uint32_t kFeatureStart = 0x1F0000;
constexpr std::uint32_t kDuvStart = 0x600000;
// Starts right where the first Duv area ends, 0x600000 + 0x20000; moving or enlarging one of them
// must keep the two apart.
constexpr std::uint32_t kDuvSecondStart = 0x620000;

// One entry for the "regions" list of a flash description; the last argument names the generator
// that fills the area.
json place(int code, std::uint32_t start, std::uint32_t size, const char* generator) {
    return {{"code", code}, {"start", start}, {"size", size}, {"contents", generator}};
}

json personality_flash(json fields = json::object()) {
    json flash = {{"regions", list({place(0x82, kMaskStart, 0x1000, "feature_mask"),
                                    place(0xA6, kFeatureStart, 0x10000, "feature_config")})}};
    // Merged after the regions are set, so a caller can add settings beside them, but a "regions"
    // key in fields would replace the whole list.
    flash.update(fields);
    return {{"flash", std::move(flash)}};
}

json duv_flash(json fields = json::object()) {
    json flash = {{"regions", list({place(0xCF, kDuvStart, 0x20000, "duv_board_config"),
                                    place(0x106, kDuvSecondStart, 0x20000, "duv_board_config")})}};
    flash.update(fields);
    // sub_vendor_id belongs to the adapter, not to its flash. It is where the 0x10DF expected in
    // the chip 27 images comes from.
    return {{"flash", std::move(flash)}, {"sub_vendor_id", "0x10DF"}};
}

// The personality adapters by their defaults (0x8031 and 0x8044 converged,
// 0x2031 FC) and with every field given; the Duv adapters of chip types 25
// and 27; a K4X board configuration with the default memory type.
json personality_host() {
    return {{"adapters",
             list({adapter("PF-21", 0x8031, {function(0, {port(1)})}, personality_flash()),
                   adapter("PF-26", 0x8044, {function(0, {port(2)})}, personality_flash()),
                   adapter("PF-24", 0x2031, {function(0, {port(3)})}, personality_flash()),
                   adapter("PF-SET", 0x2031, {function(0, {port(4)})},
                           personality_flash({{"feature_code", 1}, {"personality", "0x11"}})),
                   adapter("DV-25", 0x2261, {function(0, {port(5)})}, duv_flash()),
                   adapter("DV-27", 0x2281, {function(0, {port(6)})},
                           duv_flash({{"duv_board_config_version", {3, 2, 1, 9}}})),
                   adapter("BK-17", 0x8021, {function(0, {port(7)})},
                           {{"flash", {{"regions", list({place(0x71, 0x1D0000, 0x1000, "board_config")})}}}})})}};
}

class PersonalityAndDuvImages : public FlashTest {
protected:
    json host() const override { return personality_host(); }
};

// Counts instead of stopping at the first mismatch: the tail is fully erased when the result
// equals its length, and a failure shows how many bytes differ. The start must not lie beyond the
// end of the vector.
std::ptrdiff_t erased(const std::vector<std::uint8_t>& b, std::size_t from) {
    return std::count(b.begin() + static_cast<std::ptrdiff_t>(from), b.end(), 0xFF);
}

// Covers from up to, but not including, to; bytes 8 to 251 are therefore zeros(b, 8, 252), and a
// full match gives 244.
std::ptrdiff_t zeros(const std::vector<std::uint8_t>& b, std::size_t from, std::size_t to) {
    return std::count(b.begin() + static_cast<std::ptrdiff_t>(from), b.begin() + static_cast<std::ptrdiff_t>(to), 0);
}

TEST_F(PersonalityAndDuvImages, FeatureConfigAreaHoldsTheControlWordAndAZeroSumOver256Bytes) {
    struct Case {
        const char* serial;
        std::uint32_t control;
    };
    // The first three take their control word from the device id: 1 for 0x8031 and 0x8044, 0 for
    // 0x2031. PF-SET has the same id as PF-24 but gives its personality, which wins over the
    // default.
    const Case cases[] = {{"PF-21", 1}, {"PF-26", 1}, {"PF-24", 0}, {"PF-SET", 0x11}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.serial);
        const auto b = region_bytes(c.serial, 0xA6);
        ASSERT_EQ(b.size(), 0x10000u);
        EXPECT_EQ(le32(b, 0), 0x47434647u) << "GFCG";
        EXPECT_EQ(le32(b, 4), c.control);
        EXPECT_EQ(zeros(b, 8, 252), 244);
        // The last word brings the 32-bit sum to zero. For PF-21 the other words add up to
        // 0x47434647 + 1 = 0x47434648, so this one is 0xB8BCB9B8.
        EXPECT_NE(le32(b, 252), 0u);
        EXPECT_EQ(dword_sum(b, 0, 256), 0u) << "the 64 words of bytes 0-255";
        EXPECT_EQ(erased(b, 256), 0x10000 - 256) << "erased after byte 255";
    }
}

TEST_F(PersonalityAndDuvImages, FeatureMaskKeepsTheCodeInBits22To23OfTheWordAt12) {
    struct Case {
        const char* serial;
        std::uint8_t code;
    };
    for (const Case& c : {Case{"PF-21", 2}, Case{"PF-24", 2}, Case{"PF-SET", 1}}) {
        SCOPED_TRACE(c.serial);
        const auto b = region_bytes(c.serial, 0x82);
        ASSERT_EQ(b.size(), 0x1000u);
        EXPECT_EQ(zeros(b, 0, 12), 12);
        // Code 2 shifted by 22 is 0x00800000, which puts 0x80 in byte 14, and 0x80 >> 6 is 2
        // again. Two bits hold the codes 0 to 3, the range the description accepts.
        EXPECT_EQ(le32(b, 12), std::uint32_t{c.code} << 22);
        EXPECT_EQ(b[14] >> 6, c.code) << "bits 6-7 of byte 14";
        EXPECT_EQ(erased(b, 16), 0x1000 - 16);
    }
}

TEST_F(PersonalityAndDuvImages, DuvBoardConfigHoldsVersionLengthChecksumAndOnChip27TheIdsTwice) {
    struct Case {
        const char* serial;
        std::uint16_t code;
        std::array<std::uint8_t, 4> version;  // major, minor, subminor, build
        bool ids;
    };
    // Both regions of an adapter are listed because each must hold the same table. DV-25 gives no
    // version and gets 1.0.0.0.
    const Case cases[] = {
        {"DV-25", 0xCF, {1, 0, 0, 0}, false},
        {"DV-25", 0x106, {1, 0, 0, 0}, false},
        {"DV-27", 0xCF, {3, 2, 1, 9}, true},
        {"DV-27", 0x106, {3, 2, 1, 9}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.serial) + " region " + std::to_string(c.code));
        const auto b = region_bytes(c.serial, c.code);
        ASSERT_EQ(b.size(), 0x20000u);
        EXPECT_EQ(le32(b, 0), 0x5F4C545Fu) << "_TL_";
        EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "_TL_");
        // The version is stored backwards, major in byte 7 down to build in byte 4, so 3, 2, 1, 9
        // reads as the little-endian word 0x03020109.
        for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(b[7 - i], c.version[i]) << "version byte " << 7 - i;
        // 67 words are 268 bytes, the same extent that the checksum covers and after which the
        // area is erased.
        EXPECT_EQ(le32(b, 12), 67u) << "length in words";
        // DV-25 is described with the same sub-vendor id, yet its table keeps zeros here: the chip
        // decides whether the ids are written.
        EXPECT_EQ(le16(b, 16), c.ids ? 0x10DF : 0);
        EXPECT_EQ(le16(b, 18), c.ids ? 0x0175 : 0);
        EXPECT_EQ(le16(b, 264), c.ids ? 0x0175 : 0) << "subsystem device first";
        EXPECT_EQ(le16(b, 266), c.ids ? 0x10DF : 0);
        EXPECT_EQ(zeros(b, 20, 264), 244);
        EXPECT_NE(le32(b, 8), 0u);
        EXPECT_EQ(dword_sum(b, 0, 268), 0u) << "checksum at 8 over the table";
        EXPECT_EQ(erased(b, 268), 0x20000 - 268) << "erased after the data";
    }
}

TEST_F(PersonalityAndDuvImages, K4xBoardConfigDefaultsToMemoryType1) {
    const auto b = region_bytes("BK-17", 0x71);
    ASSERT_EQ(b.size(), 0x1000u);
    EXPECT_EQ(le32(b, 496), 1u) << "dword 124, DDR3";
    EXPECT_EQ(b[64], 0) << "the change option is a byte of the Wenna and Drusa layout only";
    // Here the zero sum runs over the whole 0x1000-byte region, not just a table at its start.
    EXPECT_EQ(dword_sum(b, 0, 4096), 0u);
}

TEST(PersonalityFields, BadValuesGiveOneErrorNamingTheField) {
    struct Case {
        json flash;
        std::string error;
    };
    const std::string at = "host.json: adapters[0].flash.";
    // Numeric limits are tried one step outside: 4 where two bits hold 3, 0x100000000 for a 32-bit
    // value, 256 for a version byte. Others have the wrong type, such as 1 for a boolean, or one
    // element too many.
    const Case cases[] = {
        {{{"feature_code", 4}}, at + "feature_code: must be at most 3"},
        {{{"personality", -1}}, at + "personality: must not be negative"},
        {{{"personality", "0x100000000"}}, at + "personality: must be at most 4294967295"},
        {{{"personality_option", 1}}, at + "personality_option: must be true or false"},
        {{{"memory_type", "DDR3"}}, at + "memory_type: must be a number"},
        {{{"duv_board_config_version", {1, 2, 3, 4, 5}}}, at + "duv_board_config_version: must be an array"},
        {{{"duv_board_config_version", {1, 256}}}, at + "duv_board_config_version[1]: must be at most 255"},
    };
    const auto error_of = [](const json& flash) {
        // Puts the flash settings under a single, otherwise valid adapter, so the error path
        // starts with adapters[0].flash.
        const json host = {{"adapters", list({adapter("PX", 0x8031, {function(0, {port(1)})}, {{"flash", flash}})})}};
        try {
            bksim::validate_description(host.dump(), "host.json");
        } catch (const bksim::DescriptionError& e) {
            return std::string(e.what());
        }
        return std::string("(accepted)");
    };
    for (const Case& c : cases) {
        const std::string error = error_of(c.flash);
        // Only the start is compared, so the message may go on after the expected text. An error
        // shorter than that simply fails to match.
        EXPECT_EQ(error.substr(0, c.error.size()), c.error) << c.flash.dump();
    }
    // The highest allowed values together must pass, which pins the limits from the inside.
    EXPECT_EQ(error_of({{"feature_code", 3},
                        {"personality", "0xFFFFFFFF"},
                        {"personality_option", false},
                        {"memory_type", 0},
                        {"duv_board_config_version", {255, 0, 0, 1}}}),
              "(accepted)");
}

}  // namespace
