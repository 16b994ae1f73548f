// The VPD steps at the end of a flash update: the keyword texts, each
// routine's rewrite over VPD bytes (well-formed, blank and broken), the
// first converged family's pairs of copies (a blank copy rebuilt, a damaged
// one reported), the newer families' regions read with retries, written and
// verified, the validity check, and what a later process reads back.
#include "flashversions_internal.h"
#include "morix/multiport.h"
#include "morix/regionaccess.h"
#include "morix/sdmdevice.h"
#include "seams.h"
#include "morix/vpd.h"
#include "vpdpreserve_internal.h"

#include "flash_family_hosts.h"
#include "flash_versions_host.h"
#include "sd_region_doubles.h"

#include "flashfix/ilt.h"
#include "flashfix/vpd.h"

#include "brenik/testing/clock.h"
#include "brenik/testing/gtest_child.h"
#include "brenik/timeseam.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using fvtest::Bytes;
using fvtest::json;

// Names the read call both for override_bytes, which replaces its data, and for
// inject_region_status, which makes it fail.
constexpr std::uint64_t kCbReadFlash = 21;
// The status injected into failing reads. The update routine does not hand it on: the retry test
// expects VPD_PRESERVE_REGION_REFUSED after the last failure.
constexpr std::uint32_t kDriverFailure = 6;

// ---- VPD images ---------------------------------------------------------------------

using Fields = std::vector<std::pair<std::string, std::string>>;

// An identifier, the keywords given and "RV", the end tag, zeros up to `size`.
Bytes vpd_of(const Fields& fields, std::size_t size = 0x200) {
    // A size of 0 leaves out the zero padding, so the end tag is the last byte. The test of broken
    // images relies on this when it pops one byte to lose the tag.
    return flashfix::vpd("BK TEST", flashfix::text_fields(fields), flashfix::VpdRv::Zero, size);
}

// A keyword's value as the image holds it, its NUL padding included;
// nullopt when the walk to the end tag does not meet it.
std::optional<std::string> keyword_value(const Bytes& image, const std::string& keyword) {
    // Walks by lengths and does not search for the two letters, so a value that happens to contain
    // the keyword's letters or an end tag byte is not mistaken for one.
    for (std::size_t at = 0; at < image.size();) {
        const std::uint8_t tag = image[at];
        if (tag == 0x78) return std::nullopt;
        // The identifier carries a 16-bit length, low byte first, after its tag. For "BK TEST"
        // that is 7, so the walk moves on 3 + 7 = 10 bytes.
        if (tag == 0x82) {
            at += 3 + (image.at(at + 1) | (image.at(at + 2) << 8));
            continue;
        }
        // Only the three header bytes are skipped, not the length they give, so that the walk goes
        // on with the first keyword inside the section.
        if (tag == 0x90 || tag == 0x91) {
            at += 3;
            continue;
        }
        // A keyword is two letters, one length byte and the value. The checked access to the
        // length byte also covers the two letters read unchecked below.
        const std::size_t length = image.at(at + 2);
        if (image[at] == keyword[0] && image[at + 1] == keyword[1])
            return std::string(image.begin() + at + 3, image.begin() + at + 3 + length);
        // For example, RM with six characters takes 3 + 6 = 9 bytes.
        at += 3 + length;
    }
    return std::nullopt;
}

// Cuts or pads to exactly `length`. The NULs count when strings are compared: "FFV03.01.09" padded
// to 13 is its 11 characters and two NULs, which is the form keyword_value returns.
std::string padded(const std::string& text, std::size_t length) {
    std::string s = text.substr(0, length);
    s.resize(length, '\0');
    return s;
}

// Takes the image by value so that verifyVpdChecksum gets a writable pointer while the caller's
// bytes stay as they are for later comparisons.
bool checksum_holds(Bytes image) {
    return verifyVpdChecksum(image.data(), static_cast<std::uint32_t>(image.size())) == 0;
}

// The keywords the routines may write, as an older image left them.
const Fields kOldKeywords = {{"SN", "SER1"},  {"V1", "01.01"},  {"V3", "01.02.03"},   {"V4", "01.03"},
                             {"V5", "01.04"}, {"RM", "010203"}, {"VV", "FFV01.02.03"}};

// Removes every field whose key is listed. Keys that are not present are ignored, and the order of
// the rest is kept.
Fields without(Fields fields, std::initializer_list<std::string> drop) {
    std::erase_if(fields, [&](const auto& f) { return std::find(drop.begin(), drop.end(), f.first) != drop.end(); });
    return fields;
}
// Appends and does not replace. To change a value, drop the keyword with without() first;
// otherwise the image holds it twice and keyword_value returns the older, first one.
Fields with(Fields fields, const std::string& key, const std::string& value) {
    fields.emplace_back(key, value);
    return fields;
}

// New versions: EFI 3.1, firmware 9.8.7, BIOS 3.2, FCode 3.3, multi-boot 3.1.9.
SCnaFlashImageVersions new_versions(std::uint8_t firmware_major = 9) {
    // Zeroed first, so version parts not set below are 0.
    SCnaFlashImageVersions v{};
    v.FcEfiVersion.New[0] = 3;
    v.FcEfiVersion.New[1] = 1;
    // The one part a test can vary. From 100 on it widens the whole V3 text, as 100.8.7 becomes
    // "100.008.007", which the tests use to see how a text is cut to fit its field.
    v.RiscFwVersion.New[0] = firmware_major;
    v.RiscFwVersion.New[1] = 8;
    v.RiscFwVersion.New[2] = 7;
    v.FcBiosVersion.New[0] = 3;
    v.FcBiosVersion.New[1] = 2;
    v.FcFCodeVersion.New[0] = 3;
    v.FcFCodeVersion.New[1] = 3;
    v.MbiVersion.New[0] = 3;
    v.MbiVersion.New[1] = 1;
    v.MbiVersion.New[2] = 9;
    // The existing side is never written.
    v.MbiVersion.Existing[0] = 77;
    return v;
}

// ---- the keyword texts and the rewrites over bytes ------------------------------------

TEST(VpdPreserveTexts, EachKeywordTakesItsVersionInItsFormat) {
    const SCnaFlashImageVersions v = new_versions();
    const SCnaFlashImageVersions wide = new_versions(100);
    struct Case {
        const char* keyword;
        const SCnaFlashImageVersions* versions;
        std::string text;
    };
    // V3 pads all its parts to three digits once the major has three, so 9.8.7 gives "09.08.07"
    // but 100.8.7 gives "100.008.007". RM and V9 share one text without dots. SN has no version to
    // take and gives an empty text.
    const Case cases[] = {
        {"V1", &v, "03.01"},  {"V3", &v, "09.08.07"},    {"V3", &wide, "100.008.007"},
        {"V4", &v, "03.02"},  {"V5", &v, "03.03"},       {"RM", &v, "030109"},
        {"V9", &v, "030109"}, {"VV", &v, "FFV03.01.09"}, {"SN", &v, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keyword);
        EXPECT_EQ(morix::vpd_keyword_text(c.keyword, *c.versions), c.text);
    }
    // VV pads each part by itself: 255 and 100 stand as they are, while 7 still gets two digits,
    // unlike the shared width of V3.
    SCnaFlashImageVersions big{};
    big.MbiVersion.New[0] = 255;
    big.MbiVersion.New[1] = 100;
    big.MbiVersion.New[2] = 7;
    EXPECT_EQ(morix::vpd_keyword_text("VV", big), "FFV255.100.07");
    // A null keyword is answered with the empty text, as an unknown one is.
    EXPECT_EQ(morix::vpd_keyword_text(nullptr, big), "");
}

// The newer families' rewrite: RM or V9, and VV; the component keywords
// only below chip type 13.
TEST(VpdPreserveRewrite, TheNewerFamiliesRewriteTheMultiBootKeywords) {
    const SCnaFlashImageVersions v = new_versions();
    struct Case {
        const char* name;
        Fields fields;
        std::uint8_t chip_type;
        std::uint32_t status;
        std::vector<std::pair<std::string, std::optional<std::string>>> expect;  // nullopt: absent
    };
    // The status is 0 even where RM, V9 or VV is missing, since this rewrite passes over what it
    // does not find. Values keep the length they have in the image: the 11 characters
    // "FFV03.01.09" become "FFV03." in a field of 6, and gain two NULs in a field of 13.
    const Case cases[] = {
        {"RM and VV of 11 characters",
         kOldKeywords,
         25,
         0,
         {{"RM", "030109"}, {"VV", "FFV03.01.09"}, {"V1", "01.01"}, {"V3", "01.02.03"}}},
        {"no RM: V9 takes the version",
         with(without(kOldKeywords, {"RM"}), "V9", "010203"),
         25,
         0,
         {{"V9", "030109"}, {"RM", std::nullopt}}},
        {"RM wins over V9", with(kOldKeywords, "V9", "010203"), 25, 0, {{"RM", "030109"}, {"V9", "010203"}}},
        {"neither RM nor V9: carried on", without(kOldKeywords, {"RM"}), 25, 0, {{"VV", "FFV03.01.09"}}},
        {"VV shorter than its text is cut",
         with(without(kOldKeywords, {"VV"}), "VV", "FFV010"),
         17,
         0,
         {{"VV", "FFV03."}}},
        {"VV longer than its text is padded",
         with(without(kOldKeywords, {"VV"}), "VV", "FFV01.02.03.4"),
         17,
         0,
         {{"VV", padded("FFV03.01.09", 13)}}},
        {"no VV: passed over", without(kOldKeywords, {"VV"}), 25, 0, {{"RM", "030109"}}},
        {"chip type 12: the component keywords too",
         kOldKeywords,
         12,
         0,
         {{"V1", "03.01"}, {"V3", "09.08.07"}, {"V4", "03.02"}, {"V5", "03.03"}, {"RM", "030109"}}},
        {"chip type 12 without V1 and V5",
         without(kOldKeywords, {"V1", "V5"}),
         12,
         0,
         {{"V3", "09.08.07"}, {"V4", "03.02"}}},
        {"a short V3 takes the text's start", with(without(kOldKeywords, {"V3"}), "V3", "1.2"), 12, 0, {{"V3", "09."}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case, because the rewrite changes the bytes in place.
        Bytes image = vpd_of(c.fields);
        EXPECT_EQ(morix::k4x_vpd_rewrite(image, v, c.chip_type), c.status);
        // An expected nullopt matches a keyword that the walk does not find, so this also proves
        // that the rewrite added no RM to an image with V9 alone.
        for (const auto& [key, value] : c.expect) EXPECT_EQ(keyword_value(image, key), value) << key;
        // The RV checksum covers the keyword bytes, so it must be brought up to date after the
        // values change.
        EXPECT_TRUE(checksum_holds(image));
        // Values are replaced within their own lengths, so nothing shifts and the image keeps its
        // size.
        EXPECT_EQ(image.size(), 0x200u);
    }
}

// Unlike the newer families' rewrite, fc_vpd_rewrite and nic_vpd_rewrite answer VPD_NOT_FOUND when
// the image has no multi-boot keyword.
TEST(VpdPreserveRewrite, TheFirstFamiliesNeedAMultiBootKeyword) {
    // The firmware text becomes "120.008.007", 11 characters, longer than both V3 fields tried
    // below.
    const SCnaFlashImageVersions v = new_versions(120);
    Bytes both = vpd_of(kOldKeywords);
    EXPECT_EQ(morix::fc_vpd_rewrite(both, v), 0u);
    // An 8-character V3 takes the wide text's start.
    EXPECT_EQ(keyword_value(both, "V3"), "120.008.");
    EXPECT_EQ(keyword_value(both, "RM"), "030109");
    // VV belongs to the newer families.
    EXPECT_EQ(keyword_value(both, "VV"), "FFV01.02.03");

    // The same text meets a field of 10 characters, so just the final 7 is lost.
    Bytes wide_v3 = vpd_of(with(without(kOldKeywords, {"V3"}), "V3", "01.002.003"));
    EXPECT_EQ(morix::fc_vpd_rewrite(wide_v3, v), 0u);
    EXPECT_EQ(keyword_value(wide_v3, "V3"), "120.008.00");

    // With RM absent, V9 is enough to satisfy the multi-boot requirement.
    Bytes v9_only = vpd_of(with(without(kOldKeywords, {"RM"}), "V9", "010203"));
    EXPECT_EQ(morix::fc_vpd_rewrite(v9_only, v), 0u);
    EXPECT_EQ(keyword_value(v9_only, "V9"), "030109");

    // VV is still present here, but it does not stand in for RM or V9.
    Bytes neither = vpd_of(without(kOldKeywords, {"RM"}));
    EXPECT_EQ(morix::fc_vpd_rewrite(neither, v), static_cast<std::uint32_t>(VPD_NOT_FOUND));

    // The NIC copy takes the multi-boot version of the image's layout table.
    flashfix::IltSpec table;
    // Each part is written with two decimal digits, so 4, 0, 12 is expected as "040012". It
    // differs from the 3.1.9 of new_versions(), which shows where the NIC text comes from.
    table.image_version = {4, 0, 12};
    const Bytes image = flashfix::ilt_table(table);
    Bytes nic = vpd_of({{"RM", "010203"}});
    EXPECT_EQ(morix::nic_vpd_rewrite(nic, image), 0u);
    EXPECT_EQ(keyword_value(nic, "RM"), "040012");
    Bytes nic_without = vpd_of({{"SN", "X"}});
    EXPECT_EQ(morix::nic_vpd_rewrite(nic_without, image), static_cast<std::uint32_t>(VPD_NOT_FOUND));
    // An image too short for the table's header leaves the VPD as it was.
    Bytes untouched = vpd_of({{"RM", "010203"}});
    // Kept for a comparison of the whole image, which also catches a change outside RM.
    const Bytes before = untouched;
    EXPECT_EQ(morix::nic_vpd_rewrite(untouched, std::span(image).first(31)), VPD_PRESERVE_NO_IMAGE_TABLE);
    EXPECT_EQ(untouched, before);
}

// Blank and broken VPD bytes are refused without a byte changed or read
// past the bytes given (the address sanitizer watches the last cases).
TEST(VpdPreserveRewrite, BrokenVpdIsRefusedAndLeftAsItIs) {
    const SCnaFlashImageVersions v = new_versions();
    Bytes no_end = vpd_of(kOldKeywords, 0);
    no_end.pop_back();  // the end tag
    // The "no end tag" case would prove nothing if a 0x78 were left in the image, so its absence
    // is checked before the image is used.
    ASSERT_EQ(std::count(no_end.begin(), no_end.end(), 0x78), 0);
    // The last keyword's length byte reaches past the bytes.
    const Bytes past_region{0x82, 2, 0, 'B', 'K', 0x90, 0, 0, 'R', 'M', 6, '0', '1', 0x78, 'V', 'V', 200, 'F'};
    struct Case {
        const char* name;
        Bytes image;
        std::uint32_t status;  // of every rewrite
    };
    // Erased and zeroed images are told apart from damaged ones: the first two give VPD_BLANK, the
    // others VPD_MALFORMED. Callers treat the two answers differently, for example by rebuilding a
    // blank first copy.
    const Case cases[] = {
        {"all 0xFF", Bytes(0x200, 0xFF), VPD_BLANK},
        {"all zero", Bytes(0x200, 0x00), VPD_BLANK},
        {"no start tag", Bytes{0x90, 0, 0, 'R', 'M', 1, '1', 0x78}, VPD_MALFORMED},
        {"no end tag", no_end, VPD_MALFORMED},
        {"a length byte past the region", past_region, VPD_MALFORMED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One chip type on each side of 13, so that the path which also rewrites the component
        // keywords refuses the same images.
        for (const std::uint8_t chip : {std::uint8_t{12}, std::uint8_t{25}}) {
            Bytes image = c.image;
            EXPECT_EQ(morix::k4x_vpd_rewrite(image, v, chip), c.status);
            // The check comes before any keyword is written, so no part of a refused image may be
            // changed.
            EXPECT_EQ(image, c.image);
        }
        Bytes fc = c.image;
        EXPECT_EQ(morix::fc_vpd_rewrite(fc, v), c.status);
        EXPECT_EQ(fc, c.image);
    }
    // Nothing at all to rewrite.
    EXPECT_EQ(morix::k4x_vpd_rewrite({}, v, 25), static_cast<std::uint32_t>(VPD_BLANK));
}

// The verdict has a coarser scale than the rewrites: damage they report as VPD_MALFORMED is
// VPD_PRESERVE_VERIFY_FAILED here, while a blank image keeps VPD_BLANK. An empty one counts as
// blank too.
TEST(VpdPreserveRewrite, TheValidityVerdict) {
    struct Case {
        const char* name;
        Bytes image;
        std::uint32_t verdict;
    };
    const Case cases[] = {
        {"well formed", vpd_of(kOldKeywords), 0},
        {"erased", Bytes(0x200, 0xFF), VPD_BLANK},
        {"zero", Bytes(0x200, 0), VPD_BLANK},
        {"no start tag", Bytes{0x90, 0, 0, 'R', 'M', 1, '1', 0x78}, VPD_PRESERVE_VERIFY_FAILED},
        {"no end tag", Bytes{0x82, 1, 0, 'B', 0x90, 0, 0}, VPD_PRESERVE_VERIFY_FAILED},
        {"nothing", Bytes{}, VPD_BLANK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(morix::vpd_region_validity(c.image), c.verdict);
    }
}

TEST(VpdPreserveStatusCell, KeepsTheLastStatusForEveryThread) {
    // Holds only if nothing run earlier in this process left another status in the cell.
    EXPECT_EQ(GetVpdUpdateRetCode(), 0u);
    // Written on another thread and read on this one after the join: a cell kept per thread would
    // still show 0 here.
    std::thread writer([] { UpdateVpdRetCode(39); });
    writer.join();
    EXPECT_EQ(GetVpdUpdateRetCode(), 39u);
    // The largest 32-bit value must come back whole, with no narrowing on the way.
    UpdateVpdRetCode(0xFFFFFFFFu);
    EXPECT_EQ(GetVpdUpdateRetCode(), 0xFFFFFFFFu);
    // The cell outlives the test, so it is set back to the 0 that the first check expects.
    UpdateVpdRetCode(0);
}

// ---- the newer families' regions on an adapter ---------------------------------------------

struct Adapter {
    const char* serial;
    std::uint16_t device_id;
    std::uint32_t host;
};

constexpr Adapter kPelko{"VPD25", famhost::kFamily13Device, 1};
constexpr Adapter kK4x{"VPD17", 0x8021, 2};
constexpr Adapter kFge{"VPD12", 0x2532, 3};
constexpr Adapter kCna{"VPD15", 0x8001, 4};

// The first converged adapter's NIC VPD copies, which its group's layout
// leaves out.
constexpr famhost::Place kNicVpd0{0x2C, 0x380000, 0x200};
// Starts 0x400 after copy 0, which is 0x200 long, so a gap of 0x200 lies between them and writing
// one copy cannot reach the other.
constexpr famhost::Place kNicVpd1{0x2D, 0x380400, 0x200};

// The description of one host with four adapters. The tests plant the VPD bytes they need, except
// where they want the VPDs that the description itself provides.
json vpd_host() {
    // The NIC copies start out erased, so a test has to plant an image before it can expect a
    // rewrite.
    const auto nic = [](const famhost::Place& p) {
        return json{{"code", p.code}, {"start", p.start}, {"size", p.size}, {"contents", "erased"}};
    };
    return bktest::host(json::array({
        famhost::family13_adapter({.serial = kPelko.serial, .hosts = {kPelko.host}}),
        // Without a second FC VPD copy in its layout.
        fvtest::adapter(kK4x.serial, kK4x.device_id, {kK4x.host},
                        {{"flash", {{"regions", json::array({{{"code", 0x16}, {"remove", true}}})}}}}),
        fvtest::adapter(kFge.serial, kFge.device_id, {kFge.host}),
        fvtest::adapter(kCna.serial, kCna.device_id, {kCna.host},
                        {{"flash", {{"regions", json::array({nic(kNicVpd0), nic(kNicVpd1)})}}}}),
    }));
}

SDMDevice* port(const Adapter& a) { return fvtest::port_of(a.host); }

// Looks the region up in the simulated layout. A region that is not there fails the test but does
// not stop it: the place returned then has start 0 and size 0.
famhost::Place place_of(const Adapter& a, std::uint32_t region) {
    const auto p = bksim::flash_region(a.serial, static_cast<std::uint16_t>(region));
    EXPECT_TRUE(p) << std::hex << region;
    return p ? famhost::Place{region, p->start, p->size} : famhost::Place{region, 0, 0};
}

// Writes straight into the simulated flash and not through the routines under test. The bytes go
// to the start of the region, and the rest of a longer region stays as it was.
void plant(const Adapter& a, std::uint32_t region, const Bytes& bytes) {
    bksim::flash_write(a.serial, place_of(a, region).start, bytes);
}

// Reads the full region as the layout sizes it. Comparing the result with a 0x200 image therefore
// needs a region of 0x200 bytes.
Bytes region_bytes(const Adapter& a, std::uint32_t region) {
    const famhost::Place p = place_of(a, region);
    return bksim::flash_read(a.serial, p.start, p.size);
}

TEST(VpdPreserveRegions, TheDualImageFamilysFcVpdsTakeTheNewVersion) {
    fvtest::on_host(vpd_host(), [] {
        const SCnaFlashImageVersions v = new_versions();
        // The adapter's own VPD, as the description made it.
        ASSERT_EQ(UpdateAndRestoreWennaFcVPD(port(kPelko), &v, 0x200, 0x14, 0), 0u);
        const Bytes own = region_bytes(kPelko, 0x14);
        EXPECT_EQ(keyword_value(own, "RM"), "030109");
        EXPECT_EQ(keyword_value(own, "VV"), "FFV03.01.09");
        // The serial number is not among the keywords rewritten and must survive the update.
        EXPECT_EQ(keyword_value(own, "SN"), std::string(kPelko.serial));
        EXPECT_TRUE(checksum_holds(own));
        // Each region is planted with the old keywords first, so that the new values seen
        // afterwards come from this region's own update.
        for (const std::uint32_t region : {0x14u, 0x16u, 0xD4u, 0xD6u, 0x50u, 0x52u, 0xD8u, 0xDAu}) {
            SCOPED_TRACE(region);
            plant(kPelko, region, vpd_of(kOldKeywords));
            // Checked before the update, to show that the planted image is accepted as it stands.
            EXPECT_EQ(CheckForValidVpdRegion(port(kPelko), region, 0x200), 0u);
            EXPECT_EQ(UpdateAndRestoreWennaFcVPD(port(kPelko), &v, 0x200, region, 0), 0u);
            const Bytes after = region_bytes(kPelko, region);
            EXPECT_EQ(keyword_value(after, "RM"), "030109");
            EXPECT_EQ(keyword_value(after, "VV"), "FFV03.01.09");
            // The new firmware is 9.8.7, yet V3 keeps its old text on this adapter, as its chip
            // type is not below 13.
            EXPECT_EQ(keyword_value(after, "V3"), "01.02.03");
            EXPECT_TRUE(checksum_holds(after));
        }
    });
}

TEST(VpdPreserveRegions, TheK4XRegionAndTheChipTypesKeywords) {
    fvtest::on_host(vpd_host(), [] {
        const SCnaFlashImageVersions v = new_versions(100);
        // This routine takes no region number: it works on region 0x81, here with 0x400 bytes,
        // twice the size of the other VPDs.
        plant(kK4x, 0x81, vpd_of(kOldKeywords, 0x400));
        EXPECT_EQ(UpdateAndRestoreK4XVPD(port(kK4x), &v, 0x400, 0), 0u);
        Bytes after = region_bytes(kK4x, 0x81);
        EXPECT_EQ(keyword_value(after, "RM"), "030109");
        EXPECT_EQ(keyword_value(after, "V3"), "01.02.03");

        // Below chip type 13 the component keywords follow the image.
        plant(kFge, 0x14, vpd_of(with(without(kOldKeywords, {"V3"}), "V3", "01.002.003")));
        // Filled with a pattern that is not in the image, so that the equality with the region
        // below shows the whole buffer was written by the routine.
        std::vector<std::uint8_t> save(0x200, 0xEE);
        EXPECT_EQ(UpdateK4XVpdRegion(port(kFge), &v, 0x14, 0x200, save.data(), 0), 0u);
        after = region_bytes(kFge, 0x14);
        // Firmware 100.8.7 gives "100.008.007", cut to the 10 characters of the planted V3.
        EXPECT_EQ(keyword_value(after, "V3"), "100.008.00");
        EXPECT_EQ(keyword_value(after, "V1"), "03.01");
        EXPECT_EQ(save, after);
    });
}

TEST(VpdPreserveRegions, RefusalsAndBlankRegions) {
    fvtest::on_host(vpd_host(), [] {
        const SCnaFlashImageVersions v = new_versions();
        const Bytes erased(0x200, 0xFF);
        plant(kPelko, 0xD4, erased);
        // The region routine reports a blank region, while UpdateAndRestoreWennaFcVPD, called next
        // on the same bytes, turns that answer into success. A null save buffer is accepted.
        EXPECT_EQ(UpdateK4XVpdRegion(port(kPelko), &v, 0xD4, 0x200, nullptr, 0), static_cast<std::uint32_t>(VPD_BLANK));
        EXPECT_EQ(UpdateAndRestoreWennaFcVPD(port(kPelko), &v, 0x200, 0xD4, 0), 0u);
        EXPECT_EQ(CheckForValidVpdRegion(port(kPelko), 0xD4, 0x200), static_cast<std::uint32_t>(VPD_BLANK));
        // Success here does not mean a write: the region is still erased.
        EXPECT_EQ(region_bytes(kPelko, 0xD4), erased);

        // A damaged region is reported and not written.
        Bytes damaged = vpd_of(kOldKeywords);
        // Turns the end tag into another byte and keeps the rest, so the image has its start tag
        // and keywords but no end.
        std::replace(damaged.begin(), damaged.end(), std::uint8_t{0x78}, std::uint8_t{0x77});
        plant(kPelko, 0xD6, damaged);
        EXPECT_EQ(UpdateAndRestoreWennaFcVPD(port(kPelko), &v, 0x200, 0xD6, 0),
                  static_cast<std::uint32_t>(VPD_MALFORMED));
        // The same bytes get two statuses: the update above answers VPD_MALFORMED, the validity
        // check VPD_PRESERVE_VERIFY_FAILED.
        EXPECT_EQ(CheckForValidVpdRegion(port(kPelko), 0xD6, 0x200), VPD_PRESERVE_VERIFY_FAILED);
        EXPECT_EQ(region_bytes(kPelko, 0xD6), damaged);

        // A null port gives 8, here and in the other region routines, which sets it apart from a
        // refused region.
        EXPECT_EQ(UpdateK4XVpdRegion(nullptr, &v, 0x14, 0x200, nullptr, 0), 8u);
        EXPECT_EQ(UpdateK4XVpdRegion(port(kPelko), &v, 0x15, 0x200, nullptr, 0), VPD_PRESERVE_REGION_REFUSED);
        // Region 0x2C is a NIC copy, which UpdateNicVpdRegion handles; this routine does not take
        // it.
        EXPECT_EQ(UpdateK4XVpdRegion(port(kPelko), &v, 0x2C, 0x200, nullptr, 0), VPD_PRESERVE_REGION_REFUSED);
        EXPECT_EQ(UpdateK4XVpdRegion(port(kPelko), nullptr, 0x14, 0x200, nullptr, 0), VPD_PRESERVE_REGION_REFUSED);
        // With a size of 0 there are no bytes to look at, which counts as blank.
        EXPECT_EQ(UpdateK4XVpdRegion(port(kPelko), &v, 0x14, 0, nullptr, 0), static_cast<std::uint32_t>(VPD_BLANK));
        EXPECT_EQ(CheckForValidVpdRegion(nullptr, 0x14, 0x200), 8u);
        EXPECT_EQ(CheckForValidVpdRegion(port(kPelko), 0x95, 0x200), VPD_PRESERVE_REGION_REFUSED);
        // Taken, but not in this adapter's layout: the size query's answer.
        EXPECT_EQ(CheckForValidVpdRegion(port(kPelko), 0x10C, 0x200), static_cast<std::uint32_t>(REGION_NOT_IN_LAYOUT));
        // A size of 0 is answered with 0 here, although vpd_region_validity calls an empty image
        // blank and the update above does as well.
        EXPECT_EQ(CheckForValidVpdRegion(port(kPelko), 0x14, 0), 0u);
    });
}

TEST(VpdPreserveRegions, AResetDisabledWriteCountsAndOtherAnswersAreReturned) {
    fvtest::on_host(vpd_host(), [] {
        const SCnaFlashImageVersions v = new_versions();
        plant(kPelko, 0x16, vpd_of(kOldKeywords));
        sdregion::ex2().clear();
        // Sets the answer for the next region write. SD_ERR_NOT_ACTIVATED is the one that counts
        // as success: the routine returns 0 and the new bytes are in the region.
        sdregion::ex2().script({SD_ERR_NOT_ACTIVATED});
        EXPECT_EQ(UpdateAndRestoreWennaFcVPD(port(kPelko), &v, 0x200, 0x16, 1), 0u);
        EXPECT_EQ(keyword_value(region_bytes(kPelko, 0x16), "RM"), "030109");
        // One write was made, and the routine's last argument, 1, reached it as the reset word.
        EXPECT_EQ(sdregion::ex2().reset_words(), (std::vector<SD_UINT16>{1}));

        plant(kPelko, 0x16, vpd_of(kOldKeywords));
        // Any answer of this other kind is handed back unchanged. The scripted write leaves the
        // region alone, so RM still has its old text below.
        sdregion::ex2().script({0x20000001u});
        EXPECT_EQ(UpdateAndRestoreWennaFcVPD(port(kPelko), &v, 0x200, 0x16, 0), 0x20000001u);
        EXPECT_EQ(keyword_value(region_bytes(kPelko, 0x16), "RM"), "010203");
        // The scripted double is shared, so leftovers would reach the writes of later tests.
        sdregion::ex2().clear();
    });
}

// The region is read back after the write: bytes that differ give 161, and
// the written image is handed back all the same.
TEST(VpdPreserveRegions, AReadBackThatDiffersIs161) {
    fvtest::on_host(vpd_host(), [] {
        const SCnaFlashImageVersions v = new_versions();
        const Bytes old = vpd_of(kOldKeywords);
        plant(kPelko, 0x14, old);
        // Every read answers the old image.
        bksim::override_bytes(kPelko.host, kCbReadFlash, "data", old);
        // The buffer starts zeroed, so the new RM found in it below can only have come from the
        // routine.
        std::vector<std::uint8_t> save(0x200, 0);
        EXPECT_EQ(UpdateK4XVpdRegion(port(kPelko), &v, 0x14, 0x200, save.data(), 0), VPD_PRESERVE_VERIFY_FAILED);
        bksim::clear_injections();
        EXPECT_EQ(keyword_value(save, "RM"), "030109");
        // The flash does hold the new image. The write went through, and the verification failed
        // only because the overridden read kept answering the old bytes.
        EXPECT_EQ(region_bytes(kPelko, 0x14), save);
    });
}

// 18 failed reads, 5 seconds apart, end the routine; a 17th failure is
// still followed by a successful read.
TEST(VpdPreserveRegions, ReadsAreTriedEighteenTimes) {
    fvtest::on_host(vpd_host(), [] {
        const SCnaFlashImageVersions v = new_versions();
        plant(kPelko, 0x14, vpd_of(kOldKeywords));
        // All 18 tries are used up by the injected failures, so the routine never gets an image to
        // rewrite.
        bksim::inject_region_status(kPelko.serial, 0x14, kCbReadFlash, kDriverFailure, 18);
        std::uint32_t status = 0;
        // Measured on the test clock. The 90 seconds are 18 times 5, so a wait follows the last
        // failure as well.
        EXPECT_EQ(brenik::testing::seconds_with_clock(
                      [&] { status = UpdateAndRestoreWennaFcVPD(port(kPelko), &v, 0x200, 0x14, 0); }),
                  90);
        EXPECT_EQ(status, VPD_PRESERVE_REGION_REFUSED);
        // Without a good read nothing is written, and the old RM stays.
        EXPECT_EQ(keyword_value(region_bytes(kPelko, 0x14), "RM"), "010203");

        // One failure fewer: the 18th read succeeds after 17 waits, 17 times 5 = 85 seconds. The
        // read back after the write adds no wait.
        bksim::inject_region_status(kPelko.serial, 0x14, kCbReadFlash, kDriverFailure, 17);
        EXPECT_EQ(brenik::testing::seconds_with_clock(
                      [&] { status = UpdateAndRestoreWennaFcVPD(port(kPelko), &v, 0x200, 0x14, 0); }),
                  85);
        EXPECT_EQ(status, 0u);
        EXPECT_EQ(keyword_value(region_bytes(kPelko, 0x14), "RM"), "030109");
        bksim::clear_injections();
    });
}

// ---- the first converged family's pairs ----------------------------------------------------

TEST(VpdPreservePairs, BothCopiesOrASinglePortsBlankSecondCopy) {
    fvtest::on_host(vpd_host(), [] {
        const SCnaFlashImageVersions v = new_versions();
        flashfix::IltSpec table;
        // Differs from the 3.1.9 in new_versions(), so the RM found in a copy tells whether it
        // came from the image's table or from the versions.
        table.image_version = {4, 0, 12};
        const Bytes image = flashfix::ilt_table(table);
        const auto nic_pair = [&] {
            return UpdateAndRestoreNicVpds(port(kCna), image.data(), static_cast<std::uint32_t>(image.size()), 0x200,
                                           0);
        };
        const auto fc_pair = [&] { return UpdateAndRestoreFCVpds(port(kCna), &v, 0x200, 0); };
        // Lets the NIC and FC routines go through the same steps: the two regions in copy order,
        // the call that updates both, and the RM text it should leave.
        struct Pair {
            const char* name;
            std::array<std::uint32_t, 2> copies;
            std::function<std::uint32_t()> call;
            std::string rm;
        };
        const Pair pairs[] = {{"NIC", {0x2C, 0x2D}, nic_pair, "040012"}, {"FC", {0x14, 0x16}, fc_pair, "030109"}};
        const Bytes erased(0x200, 0xFF);
        for (const Pair& p : pairs) {
            SCOPED_TRACE(p.name);
            plant(kCna, p.copies[0], vpd_of(kOldKeywords));
            // The extra YA marks the second copy. It is still there after the call, which shows
            // that copy 1 was rewritten from its own bytes and not overwritten with copy 0.
            plant(kCna, p.copies[1], vpd_of(with(kOldKeywords, "YA", "second")));
            EXPECT_EQ(p.call(), 0u);
            EXPECT_EQ(keyword_value(region_bytes(kCna, p.copies[0]), "RM"), p.rm);
            EXPECT_EQ(keyword_value(region_bytes(kCna, p.copies[1]), "RM"), p.rm);
            EXPECT_EQ(keyword_value(region_bytes(kCna, p.copies[1]), "YA"), "second");

            // A single-port adapter: copy 1 stays blank.
            plant(kCna, p.copies[0], vpd_of(kOldKeywords));
            plant(kCna, p.copies[1], erased);
            // A blank second copy is no error when the first is valid, and the first is updated
            // all the same.
            EXPECT_EQ(p.call(), 0u);
            EXPECT_EQ(keyword_value(region_bytes(kCna, p.copies[0]), "RM"), p.rm);
            EXPECT_EQ(region_bytes(kCna, p.copies[1]), erased);
        }
        // Only the FC copies carry the component versions.
        EXPECT_EQ(keyword_value(region_bytes(kCna, 0x14), "V3"), "09.08.07");
        // The NIC rewrite takes just the multi-boot version, so the old firmware text is kept
        // although the planted image has a V3.
        EXPECT_EQ(keyword_value(region_bytes(kCna, 0x2C), "V3"), "01.02.03");
    });
}

TEST(VpdPreservePairs, ABlankFirstCopyIsRebuiltADamagedOneReported) {
    fvtest::on_host(vpd_host(), [] {
        const SCnaFlashImageVersions v = new_versions();
        const Bytes erased(0x200, 0xFF);
        Bytes damaged = vpd_of(kOldKeywords);
        // Without its end tag the image is malformed but not blank, and so must not be rebuilt
        // from the other copy.
        std::replace(damaged.begin(), damaged.end(), std::uint8_t{0x78}, std::uint8_t{0x77});

        // Copy 0 blank, copy 1 valid: copy 1 is updated and written into copy 0.
        plant(kCna, 0x14, erased);
        plant(kCna, 0x16, vpd_of(with(kOldKeywords, "YA", "second")));
        EXPECT_EQ(UpdateAndRestoreFCVpds(port(kCna), &v, 0x200, 0), 0u);
        const Bytes copy1 = region_bytes(kCna, 0x16);
        EXPECT_EQ(keyword_value(copy1, "RM"), "030109");
        // Copy 0 becomes copy 1 byte for byte, the YA marker included, and holds the new version
        // because copy 1 was updated first.
        EXPECT_EQ(region_bytes(kCna, 0x14), copy1);

        // Both blank: nothing to rebuild from.
        plant(kCna, 0x14, erased);
        plant(kCna, 0x16, erased);
        // Here the blank status does come back, unlike the case of a blank second copy beside a
        // valid first one.
        EXPECT_EQ(UpdateAndRestoreFCVpds(port(kCna), &v, 0x200, 0), static_cast<std::uint32_t>(VPD_BLANK));
        EXPECT_EQ(region_bytes(kCna, 0x14), erased);

        // A damaged copy 0 is reported; copy 1 is not touched.
        plant(kCna, 0x14, damaged);
        plant(kCna, 0x16, vpd_of(kOldKeywords));
        EXPECT_EQ(UpdateAndRestoreFCVpds(port(kCna), &v, 0x200, 0), static_cast<std::uint32_t>(VPD_MALFORMED));
        EXPECT_EQ(region_bytes(kCna, 0x14), damaged);
        // A failure other than blank in copy 0 ends the call before copy 1 is looked at, so copy 1
        // keeps its old version.
        EXPECT_EQ(keyword_value(region_bytes(kCna, 0x16), "RM"), "010203");

        // A damaged copy 1 is reported after copy 0 was updated, and kept.
        plant(kCna, 0x14, vpd_of(kOldKeywords));
        plant(kCna, 0x16, damaged);
        EXPECT_EQ(UpdateAndRestoreFCVpds(port(kCna), &v, 0x200, 0), static_cast<std::uint32_t>(VPD_MALFORMED));
        // The update of copy 0 is not undone when copy 1 fails, so after an error the two copies
        // may hold different versions.
        EXPECT_EQ(keyword_value(region_bytes(kCna, 0x14), "RM"), "030109");
        EXPECT_EQ(region_bytes(kCna, 0x16), damaged);

        // Neither RM nor V9 in copy 0.
        plant(kCna, 0x14, vpd_of(without(kOldKeywords, {"RM"})));
        // Copy 1 still holds the damaged image from the step before. The answer is VPD_NOT_FOUND
        // and not VPD_MALFORMED, so copy 0 decided it.
        EXPECT_EQ(UpdateAndRestoreFCVpds(port(kCna), &v, 0x200, 0), static_cast<std::uint32_t>(VPD_NOT_FOUND));
    });
}

TEST(VpdPreservePairs, RegionRoutinesRefuseOtherRegions) {
    fvtest::on_host(vpd_host(), [] {
        const SCnaFlashImageVersions v = new_versions();
        const Bytes image = flashfix::ilt_table(flashfix::IltSpec{});
        const auto size = static_cast<std::uint32_t>(image.size());
        EXPECT_EQ(UpdateNicVpdRegion(nullptr, image.data(), size, 0x2C, 0x200, nullptr, 0), 8u);
        // The NIC routine has its own status for a region that is not a NIC copy, while the FC
        // routine answers VPD_PRESERVE_REGION_REFUSED.
        EXPECT_EQ(UpdateNicVpdRegion(port(kCna), image.data(), size, 0x14, 0x200, nullptr, 0),
                  VPD_PRESERVE_NOT_NIC_REGION);
        EXPECT_EQ(UpdateFCVpdRegion(nullptr, &v, 0x14, 0x200, nullptr, 0), 8u);
        EXPECT_EQ(UpdateAndRestoreFCVpds(nullptr, &v, 0x200, 0), 8u);
        EXPECT_EQ(UpdateAndRestoreNicVpds(nullptr, image.data(), size, 0x200, 0), 8u);
        EXPECT_EQ(UpdateAndRestoreK4XVPD(nullptr, &v, 0x400, 0), 8u);
        EXPECT_EQ(UpdateFCVpdRegion(port(kCna), &v, 0x2C, 0x200, nullptr, 0), VPD_PRESERVE_REGION_REFUSED);
        EXPECT_EQ(UpdateFCVpdRegion(port(kCna), &v, 0x81, 0x200, nullptr, 0), VPD_PRESERVE_REGION_REFUSED);
        // A copy the layout does not list reads as blank.
        EXPECT_EQ(UpdateFCVpdRegion(port(kK4x), &v, 0x16, 0x200, nullptr, 0), static_cast<std::uint32_t>(VPD_BLANK));
        // No layout table in the combined image: nothing is written.
        plant(kCna, 0x2C, vpd_of(kOldKeywords));
        // The table itself is valid; only the size given, 31 bytes, is too short for its header.
        EXPECT_EQ(UpdateNicVpdRegion(port(kCna), image.data(), 31, 0x2C, 0x200, nullptr, 0),
                  VPD_PRESERVE_NO_IMAGE_TABLE);
        EXPECT_EQ(UpdateNicVpdRegion(port(kCna), nullptr, 0, 0x2C, 0x200, nullptr, 0), VPD_PRESERVE_NO_IMAGE_TABLE);
        EXPECT_EQ(keyword_value(region_bytes(kCna, 0x2C), "RM"), "010203");
    });
}

// ---- the family-13 adapters the updaters' tests share --------------------------------------

// Every region where the description says, the VPD copies of both sets with
// the multi-boot keywords, and the image-status records in the state asked.
TEST(VpdPreserveHosts, TheFamily13AdapterHoldsItsRegionsAndRecords) {
    using famhost::RecordForm;
    using famhost::StatusRecord;
    // Together the specs use every record form that the switch below tells apart, an adapter with
    // two hosts and one with another device id. Where no record is named, the defaults of the spec
    // apply.
    const famhost::Family13Spec specs[] = {
        {.serial = "F13A", .hosts = {11}},
        {.serial = "F13B",
         .hosts = {12, 13},
         .device_id = famhost::kFamily13PelkoDevice,
         .primary = {0, 4},
         .secondary = {1, 7}},
        {.serial = "F13C",
         .hosts = {14},
         .primary = {1, 5, RecordForm::BadChecksum},
         .secondary = {0, 0, RecordForm::Garbage}},
        {.serial = "F13D",
         .hosts = {15},
         .primary = {1, 1, RecordForm::Erased},
         .secondary = {1, 2, RecordForm::BadSignature}},
    };
    json adapters = json::array();
    for (const auto& s : specs) adapters.push_back(famhost::family13_adapter(s));
    fvtest::on_host(bktest::host(adapters), [&] {
        for (const auto& s : specs) {
            SCOPED_TRACE(s.serial);
            for (const famhost::Place& p : famhost::family13_places()) {
                const auto found = bksim::flash_region(s.serial, static_cast<std::uint16_t>(p.code));
                // Has to be an ASSERT, as the next lines dereference the result.
                ASSERT_TRUE(found) << std::hex << p.code;
                EXPECT_EQ(found->start, p.start) << std::hex << p.code;
                EXPECT_EQ(found->size, p.size) << std::hex << p.code;
            }
            for (const famhost::Place& p : famhost::kF13Vpd2) {
                const Bytes vpd = bksim::flash_read(s.serial, p.start, p.size);
                // The description's own multi-boot version is 4.5.6, which differs from the
                // versions the update tests write.
                EXPECT_EQ(keyword_value(vpd, "RM"), "040506");
                EXPECT_EQ(keyword_value(vpd, "VV"), "FFV04.05.06");
                EXPECT_TRUE(checksum_holds(vpd));
            }
            // Checks the first 16 bytes of a status region against what the spec asked for.
            const auto expect_record = [&](const famhost::Place& p, const StatusRecord& r) {
                const Bytes b = bksim::flash_read(s.serial, p.start, 16);
                std::uint32_t sum = 0;
                // Adds the record up as four 32-bit words, low byte first. A good record sums to 0
                // modulo 2^32. The top byte is widened to unsigned before its shift, so that it
                // cannot run into a sign bit.
                for (std::size_t i = 0; i < 16; i += 4)
                    sum += b[i] | (b[i + 1] << 8) | (b[i + 2] << 16) | (std::uint32_t{b[i + 3]} << 24);
                // A record with a bad signature is held to the same mask, generation and sum as a
                // valid one, so a reader can turn it down by the signature alone. For garbage it
                // is enough that the record is not erased.
                switch (r.form) {
                case RecordForm::Erased: EXPECT_EQ(b, Bytes(16, 0xFF)); break;
                case RecordForm::Valid:
                case RecordForm::BadSignature:
                    EXPECT_EQ(b[0] & 1, r.mask);
                    // The generation is 16 bits, low byte first, after the mask byte. A secondary
                    // of {1, 7} has the mask bit set, 7 in byte 1 and 0 in byte 2.
                    EXPECT_EQ(b[1] | (b[2] << 8), r.generation);
                    EXPECT_EQ(sum, 0u);
                    break;
                case RecordForm::BadChecksum: EXPECT_NE(sum, 0u); break;
                case RecordForm::Garbage: EXPECT_NE(b, Bytes(16, 0xFF)); break;
                }
            };
            expect_record(famhost::kF13PrimaryStatus, s.primary);
            expect_record(famhost::kF13SecondaryStatus, s.secondary);
        }
        // The chip revision the Pelko image names.
        SDMDevice* f13 = port({"F13A", famhost::kFamily13Device, 11});
        ASSERT_NE(f13, nullptr);
        EXPECT_EQ(GetAdapterChipRevision(f13), flashfix::family_preset(flashfix::Family::Pelko).chip_revision);
    });
}

// ---- what a later process reads --------------------------------------------------------------

TEST(VpdPreserveRegions, ALaterProcessReadsTheRewrittenVpd) {
    // Both processes get the same description, so the new versions found by the second must come
    // from flash contents that outlived the first.
    const json host = vpd_host();
    fvtest::on_host(host, [] {
        const SCnaFlashImageVersions v = new_versions();
        // Nothing is planted first: the images rewritten are those the description gave the
        // adapter, serial number included.
        for (const std::uint32_t region : {0x14u, 0x16u, 0xD4u, 0xD6u})
            ASSERT_EQ(UpdateAndRestoreWennaFcVPD(port(kPelko), &v, 0x200, region, 0), 0u);
        UpdateVpdRetCode(0);
    });
    fvtest::in_later_process(host, [] {
        for (const std::uint32_t region : {0x14u, 0x16u, 0xD4u, 0xD6u}) {
            SCOPED_TRACE(region);
            EXPECT_EQ(CheckForValidVpdRegion(port(kPelko), region, 0x200), 0u);
            Bytes read(0x200, 0);
            // Reads through the library's own region read, not through the simulator, so this is
            // what a real caller in a new process would get.
            ASSERT_EQ(getHBAOptionROMInfosEx(port(kPelko), read.data(), 0x200, region), 0u);
            EXPECT_EQ(verifyVpdChecksum(read.data(), 0x200), 0);
            EXPECT_EQ(keyword_value(read, "RM"), "030109");
            EXPECT_EQ(keyword_value(read, "VV"), "FFV03.01.09");
            // The serial number has come through the rewrite and the change of process.
            EXPECT_EQ(keyword_value(read, "SN"), std::string(kPelko.serial));
        }
    });
}

}  // namespace
