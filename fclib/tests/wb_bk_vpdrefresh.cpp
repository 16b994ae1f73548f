// The VPD keyword rewrite, its checksum, the FRU record text and the
// versions taken from a written image.
#include "bk_flash_images.h"
#include "bk_vpd_walk.h"
#include "bk_vpdrefresh.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using bktest::Bytes;

// One keyword record for `make_vpd`. The name must hold two characters, and the data must stay
// under 256 bytes because its length is stored in a single byte.
struct Keyword {
    std::string name;
    Bytes data;
};

Bytes filled(std::size_t n, std::uint8_t fill) { return Bytes(n, fill); }

// A VPD image: identifier string, a read-only area with the keywords, an
// "RV" record of `rv_len` bytes, the end tag and zeros up to `size`.
Bytes make_vpd(const std::vector<Keyword>& keywords, std::size_t size = 512, bool end_tag = true,
               std::uint8_t rv_len = 4) {
    Bytes b{0x82, 5, 0, 'M', 'O', 'D', 'E', 'L'};
    std::size_t area = 0;
    for (const auto& k : keywords) area += 3 + k.data.size();
    // Each record costs a three-byte header plus its data, and "RV" counts too: one 16-byte
    // keyword with the default `rv_len` gives 19 + 7 = 26. The total is stored low byte first.
    area += 3 + rv_len;
    b.insert(b.end(), {0x90, static_cast<std::uint8_t>(area & 0xFF), static_cast<std::uint8_t>(area >> 8)});
    for (const auto& k : keywords) {
        b.insert(b.end(), {static_cast<std::uint8_t>(k.name[0]), static_cast<std::uint8_t>(k.name[1]),
                           static_cast<std::uint8_t>(k.data.size())});
        b.insert(b.end(), k.data.begin(), k.data.end());
    }
    b.insert(b.end(), {'R', 'V', rv_len});
    // The first of these bytes is the checksum. It starts as 0xEE, so the rewrite has to work out
    // the right value itself.
    b.insert(b.end(), rv_len, 0xEE);
    if (end_tag) b.push_back(0x78);
    // `size` is a minimum, so a longer image is not cut. Neither filler is 0x78, so padding can't
    // pass for an end tag.
    if (b.size() < size) b.resize(size, end_tag ? 0 : 0x20);
    return b;
}

Bytes keyword_data(const Bytes& vpd, std::string_view name) { return bktest::vpd_keyword(vpd, name); }
using bktest::vpd_sum_through_rv;

using bktest::text_then;

// The order matters: the rewrite test expects the first text in "V1", the second in "V3", the
// third in "V4" and the fourth in "V5".
bk::ImageVersions all_versions() {
    return {std::string(" 4.02"), std::string(" 8.01.05"), std::string(" 3.18"), std::string(" 1.07")};
}

TEST(VpdRewrite, VersionKeywordsGetTheImageVersions) {
    Bytes vpd = make_vpd({{"SN", Bytes{'A', 'B'}},
                          {"V1", filled(16, 'x')},
                          {"V3", filled(16, 'x')},
                          {"V4", filled(16, 'x')},
                          {"V5", filled(8, 'x')}});
    ASSERT_EQ(bk::rewrite_vpd_versions(vpd, all_versions()), bk::VpdRewrite::ok);

    // "V3" takes the text and its terminator; the rest of the record stays.
    Bytes v3 = text_then(" 8.01.05", 16, 'x');
    // The text has eight characters, so the terminator lands at index 8 and bytes 9 to 15 keep
    // their 'x'.
    v3[8] = 0;
    EXPECT_EQ(keyword_data(vpd, "V3"), v3);
    // The boot-code keywords are filled to their length with zeros.
    EXPECT_EQ(keyword_data(vpd, "V4"), text_then(" 3.18", 16, 0));
    EXPECT_EQ(keyword_data(vpd, "V1"), text_then(" 4.02", 16, 0));
    EXPECT_EQ(keyword_data(vpd, "V5"), text_then(" 1.07", 8, 0));
    EXPECT_EQ(keyword_data(vpd, "SN"), (Bytes{'A', 'B'}));
    // The sum covers the keyword bytes, so the checksum has to be set after the versions are
    // written.
    EXPECT_EQ(vpd_sum_through_rv(vpd), 0);
}

TEST(VpdRewrite, TextsLongerThanTheRecordAreCut) {
    Bytes vpd = make_vpd({{"V3", filled(4, 'x')}, {"V4", filled(3, 'x')}});
    ASSERT_EQ(bk::rewrite_vpd_versions(vpd, all_versions()), bk::VpdRewrite::ok);
    // The text fills all four bytes, leaving no room for a terminator. Writing one anyway would
    // hit the header of "V4".
    EXPECT_EQ(keyword_data(vpd, "V3"), (Bytes{' ', '8', '.', '0'}));
    EXPECT_EQ(keyword_data(vpd, "V4"), (Bytes{' ', '3', '.'}));
    EXPECT_EQ(vpd_sum_through_rv(vpd), 0);
}

TEST(VpdRewrite, MissingVersionsAndOtherKeywordsStayAsTheyWere) {
    const Bytes before = make_vpd({{"V1", filled(16, 'a')},
                                   {"V3", filled(16, 'b')},
                                   {"V4", filled(16, 'c')},
                                   {"V5", filled(16, 'd')},
                                   {"V9", filled(4, 'e')},
                                   {"VX", filled(2, 'f')}});
    Bytes vpd = before;
    ASSERT_EQ(bk::rewrite_vpd_versions(vpd, bk::ImageVersions{}), bk::VpdRewrite::ok);
    EXPECT_EQ(keyword_data(vpd, "V1"), filled(16, 'a'));
    EXPECT_EQ(keyword_data(vpd, "V3"), filled(16, 'b'));
    EXPECT_EQ(keyword_data(vpd, "V9"), filled(4, 'e'));
    EXPECT_EQ(keyword_data(vpd, "VX"), filled(2, 'f'));
    // The checksum is set even when there is no version to write.
    EXPECT_EQ(vpd_sum_through_rv(vpd), 0);
    // Only the checksum byte changed.
    std::size_t differing = 0;
    for (std::size_t i = 0; i < vpd.size(); ++i) differing += vpd[i] != before[i];
    // At most one, not exactly one, because the filler could already equal the right checksum.
    EXPECT_LE(differing, 1u);
}

TEST(VpdRewrite, AnImageWithoutEndTagIsRefused) {
    // Exactly sized buffers: any read or write past them shows under ASan.
    const std::vector<Bytes> cases{
        make_vpd({{"V3", filled(16, 'x')}}, 512, false),
        make_vpd({{"V3", filled(16, 'x')}}, 60, false),
        // A keyword record whose data reaches past the image.
        Bytes{0x90, 0x10, 0x00, 'V', '3', 40, ' ', ' '},
        // An identifier string longer than the image.
        Bytes{0x82, 0xFF, 0xFF, 'M'},
        // Headers cut by the end of the image.
        Bytes{0x90, 0x10},
        Bytes{0x90, 0x10, 0x00, 'V'},
        Bytes{},
    };
    // The first two cases hold a complete "RV" record and are still refused, so "RV" alone does
    // not end the walk.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        Bytes vpd = cases[i];
        // Only the result is checked; what a refused image holds afterwards is left open.
        EXPECT_EQ(bk::rewrite_vpd_versions(vpd, all_versions()), bk::VpdRewrite::past_end) << "case " << i;
    }
}

TEST(VpdRewrite, WithoutRvTheEndTagClosesTheWalk) {
    // The area length 9 is the three-byte header plus six data bytes; 0x5A lies behind the end
    // tag.
    Bytes vpd{0x90, 9, 0, 'V', '4', 6, 'x', 'x', 'x', 'x', 'x', 'x', 0x78, 0x5A};
    ASSERT_EQ(bk::rewrite_vpd_versions(vpd, all_versions()), bk::VpdRewrite::ok);
    // Five characters and one zero fill the record. With no "RV" there is no checksum to store,
    // and 0x5A must survive.
    EXPECT_EQ(vpd, (Bytes{0x90, 9, 0, 'V', '4', 6, ' ', '3', '.', '1', '8', 0, 0x78, 0x5A}));
}

// A leading space or zero is dropped from the version, while "10.02.03" keeps both digits.
TEST(FruRecord, TextAndPlacement) {
    struct Case {
        std::string version;
        char type;
        std::string text;
    };
    const std::vector<Case> cases{
        {" 8.01.05", 'G', "V:8.01.05,D:00000000,A:Y,T:G"},
        {"08.01.05", 'G', "V:8.01.05,D:00000000,A:Y,T:G"},
        {"10.02.03", 'G', "V:10.02.03,D:00000000,A:Y,T:G"},
        {" 3.18", 'B', "V:3.18,D:00000000,A:Y,T:B"},
        {"", 'E', "V:,D:00000000,A:Y,T:E"},
    };
    for (const auto& c : cases) {
        const auto record = bk::fru_record(c.version, c.type);
        // A seven-character version makes 28 characters of text, so eight zeros follow.
        Bytes expected(36, 0);
        std::copy(c.text.begin(), c.text.end(), expected.begin());
        EXPECT_EQ(Bytes(record.begin(), record.end()), expected) << c.version;
    }
    // A 15-character version fills the 36 bytes without losing the type.
    const auto full = bk::fru_record("123456789012345", 'F');
    // 21 fixed characters plus 15 make exactly 36, so no terminator remains and the string is
    // built from the range.
    EXPECT_EQ(std::string(full.begin(), full.end()), "V:123456789012345,D:00000000,A:Y,T:F");
}

TEST(ImageVersions, FromBootCodeAndFirmwareImages) {
    using namespace bktest;
    const Bytes boot = concat({rom_image({kX86, 0x0312, 1, false}), rom_image({kFCode, 0x0107, 1, false}),
                               rom_image({kEfi, 0x0402, 1, true})});
    const bk::ImageVersions b = bk::image_versions(boot, 0x07);
    // 0x0312 holds the major number in the high byte and the minor in the low one: 3 and 0x12,
    // printed as decimal 18.
    EXPECT_EQ(b.bios, " 3.18");
    EXPECT_EQ(b.fcode, " 1.07");
    EXPECT_EQ(b.efi, " 4.02");
    // A kind that the image lacks stays unset, which is what makes the rewrite leave its keyword
    // alone.
    EXPECT_FALSE(b.firmware);

    const Bytes fw = risc_image(64, 32, 8, 1, 5);
    const bk::ImageVersions f = bk::image_versions(fw, 0x01);
    // The last three arguments, 8, 1 and 5, become the version: the major is padded with a space,
    // the others with a zero.
    EXPECT_EQ(f.firmware, " 8.01.05");
    EXPECT_FALSE(f.bios);
    EXPECT_FALSE(f.efi);

    const Bytes only_efi = rom_image({kEfi, 0x0402, 1, true});
    const bk::ImageVersions e = bk::image_versions(only_efi, 0x07);
    EXPECT_EQ(e.efi, " 4.02");
    EXPECT_FALSE(e.bios);
    EXPECT_FALSE(e.fcode);
}

}  // namespace
