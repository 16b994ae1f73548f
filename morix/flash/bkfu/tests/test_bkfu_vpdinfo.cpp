// The library's VPD handling: the parser and its bounds, keyword
// descriptions, the embedded "FFV" keyword search, and the version update
// of a VPD region over the simulated host through the FC binding (one write,
// nothing written on any failure, the result read back in a new process).
#include "morix/bkfuvpd.h"
#include "morix/fcbkfu.h"

#include "bksdm/sd_nvram.h"
#include "flashfix/vpd.h"

#include "test_bkfu_binding_host.h"
#include "bkflashupdate_internal.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using Fields = std::vector<std::pair<std::string, std::string>>;
using bkfuhost::kK4x;
using bkfuhost::kWenna;
using bkfuhost::on_host;
using bkfuhost::port_of;

// These ids name the read and write callbacks, both when journal_calls counts calls and when
// inject_region_status makes one fail, so they must match the numbers the binding's callbacks are
// journalled under.
constexpr std::uint64_t kCbReadFlash = 21;
constexpr std::uint64_t kCbWriteFlash = 22;
// Used as the padded size of a planted VPD, the length passed to the update and the length read
// back. The three have to agree, because the tests compare whole buffers such as run.after and the
// planted bytes.
constexpr std::uint32_t kVpdSize = 0x400;

// A VPD: identifier, read-only resource of `fields` and (unless left out) an
// "RV" of the builders' sum (flashfix::VpdRv::Sum), end tag, then 0.
Bytes make_vpd(const std::string& id, const Fields& fields, bool with_rv = true, std::size_t size = kVpdSize) {
    // A size of 0 adds no padding, so the end tag is the last byte and a test can remove it with
    // pop_back. With the identifier "id" the layout is fixed: 0x82 at 0, its length at 1 and 2,
    // the text at 3 and 4, the read-only tag at 5, its length at 6 and 7, and the first keyword at
    // 8.
    return flashfix::vpd(id, flashfix::text_fields(fields), with_rv ? flashfix::VpdRv::Sum : flashfix::VpdRv::None,
                         size);
}

// Checks the status with EXPECT rather than ASSERT, since ASSERT can't be used in a function that
// returns a value. After a mismatch the caller still gets a record, zeroed except for what the
// parser stored.
SBkfuVpdInfo parse(const Bytes& vpd, BkfuStatus expected = BKFU_SUCCESS) {
    SBkfuVpdInfo info{};
    EXPECT_EQ(bkfuGetVPDInfoFromBuf(vpd.data(), static_cast<std::uint32_t>(vpd.size()), &info), expected);
    return info;
}

// Returns the first match when a keyword occurs twice. The "<absent>" text stands for a missing
// keyword, so a table can expect absence with the same string comparison it uses for values. The
// second loop bound keeps a wrong Count from reading past Entries.
std::string value_of(const SBkfuVpdInfo& info, const char* keyword) {
    for (std::uint32_t i = 0; i < info.Count && i < BKFU_VPD_MAX_ENTRIES; ++i)
        if (std::strcmp(info.Entries[i].Keyword, keyword) == 0) return info.Entries[i].Value;
    return "<absent>";
}

// --- parser ---------------------------------------------------------------------------

TEST(BkfuVpdInfo, ParsesIdentifierAndKeywordsInOrder) {
    const SBkfuVpdInfo info = parse(make_vpd("BK-K4X21", {{"PN", "PX1"}, {"SN", "K4X21"}, {"V3", "05.06.02"}}));
    // Five entries: the identifier, stored under the keyword "00", the three fields passed in, and
    // the "RV" that make_vpd adds. This must be an ASSERT, because the loop below indexes two
    // five-element arrays by Count.
    ASSERT_EQ(info.Count, 5u);
    const char* keywords[] = {"00", "PN", "SN", "V3", "RV"};
    const char* descriptions[] = {"Description", "Part Number", "Serial Number", "Firmware Version",
                                  "Checksum & Reserved"};
    for (std::uint32_t i = 0; i < info.Count; ++i) {
        EXPECT_STREQ(info.Entries[i].Keyword, keywords[i]);
        EXPECT_STREQ(info.Entries[i].Description, descriptions[i]);
    }
    EXPECT_STREQ(info.Entries[0].Value, "BK-K4X21");
    EXPECT_STREQ(info.Entries[3].Value, "05.06.02");
    EXPECT_EQ(bkfuIsVPDTagAlreadyDiscovered(&info, "V3"), 1);
    EXPECT_EQ(bkfuIsVPDTagAlreadyDiscovered(&info, "V9"), 0);
    EXPECT_EQ(bkfuIsVPDTagAlreadyDiscovered(nullptr, "V3"), 0);
}

TEST(BkfuVpdInfo, EmbeddedFlashVersionBecomesRm) {
    struct Case {
        const char* what;
        Fields fields;
        std::string rm;
    };
    // The derived value drops the "FFV" prefix and the dots: "FFV03.05.09" gives "030509", and the
    // cut-off "FFV03.0" gives "030". An RM or V9 already in the VPD stops the derivation, and the
    // same text under PN is ignored.
    const Case cases[] = {
        {"VB carries FFV", {{"SN", "1"}, {"VB", "FFV03.05.09"}}, "030509"},
        {"RM present wins", {{"RM", "010203"}, {"VB", "FFV03.05.09"}}, "010203"},
        {"V9 present: no RM added", {{"V9", "010203"}, {"VB", "FFV03.05.09"}}, "<absent>"},
        {"short FFV value keeps what it has", {{"VC", "FFV03.0"}}, "030"},
        {"not a vendor keyword", {{"PN", "FFV03.05.09"}}, "<absent>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const SBkfuVpdInfo info = parse(make_vpd("id", c.fields));
        EXPECT_EQ(value_of(info, "RM"), c.rm);
        // Only the first case yields this value, and there RM is added by the parser rather than
        // read from the bytes. It is appended after the parsed fields, so it is looked up as the
        // last entry.
        if (c.rm == "030509") {
            EXPECT_STREQ(info.Entries[info.Count - 1].Description, "Flash Image Version");
        }
    }
}

TEST(BkfuVpdInfo, StaysInsideItsBuffer) {
    // Identifier length 0xFFFF: the text is cut at 127 and at the buffer.
    Bytes huge(300, 'A');
    // The length claims 65535 bytes where 297 follow the header. The closing 0x78 is needed so
    // that the end tag check passes and the walk itself is exercised.
    huge[0] = 0x82, huge[1] = 0xFF, huge[2] = 0xFF, huge[299] = 0x78;
    SBkfuVpdInfo info = parse(huge);
    ASSERT_EQ(info.Count, 1u);
    EXPECT_EQ(std::strlen(info.Entries[0].Value), 127u);

    // 40 keywords: the record keeps 30, the identifier included.
    Fields many;
    // The names run from ZA to ZZ and then start again at ZA, so only 26 are distinct. If repeats
    // were merged, the record would hold 28 entries with the identifier and RV; reaching the limit
    // of 30 therefore also shows that duplicates are stored separately.
    for (int i = 0; i < 40; ++i) many.emplace_back("Z" + std::string(1, static_cast<char>('A' + i % 26)), "x");
    info = parse(make_vpd("id", many, true, 0x400));
    EXPECT_EQ(info.Count, BKFU_VPD_MAX_ENTRIES);

    // A read-only length past the end, and a keyword whose data passes it:
    // the walk stops at the buffer's end.
    Bytes cut = make_vpd("id", {{"PN", "abcdef"}}, true, 0);
    cut[6] = 0xFF, cut[7] = 0xFF;  // R
    cut.pop_back();                // drop the end tag ...
    cut.resize(cut.size() - 4);    // ... and the end of "RV"
    cut.push_back(0x78);
    info = parse(cut);
    EXPECT_EQ(value_of(info, "PN"), "abcdef");
    // The buffer is 15 bytes long and PN's data starts at offset 11, so a claimed length of 64
    // runs far past the end. The field is expected to be dropped whole, not stored with a
    // shortened value.
    Bytes past = make_vpd("id", {{"PN", "abc"}}, false, 0);
    past[10] = 0x40;  // PN's length byte now claims 64 bytes
    info = parse(past);
    EXPECT_EQ(value_of(info, "PN"), "<absent>");

    // Long values are cut at 127 characters.
    info = parse(make_vpd("id", {{"V0", std::string(200, 'v')}}));
    EXPECT_EQ(value_of(info, "V0"), std::string(127, 'v'));
}

TEST(BkfuVpdInfo, MissingTagsAndNullInput) {
    const Bytes no_start(64, 0x11);
    parse(no_start, BKFU_ERR_VPD_TAG);
    // The value is "y" and not "x" for a reason: 'x' is 0x78, the end tag byte, and the tag test
    // accepts that byte inside field data. With "x" the buffer would still seem to have an end tag
    // after pop_back.
    Bytes no_end = make_vpd("id", {{"PN", "y"}}, true, 0);
    no_end.pop_back();
    parse(no_end, BKFU_ERR_VPD_TAG);
    SBkfuVpdInfo info{};
    // A null buffer is reported as a general failure here, whereas bkfuVerifyVpdStartTag reports
    // null as a tag error, so the null test has to come before the tag tests.
    EXPECT_EQ(bkfuGetVPDInfoFromBuf(nullptr, 4, &info), BKFU_ERR_FAILED);
    const Bytes tiny{0x82, 0x78};
    EXPECT_EQ(bkfuGetVPDInfoFromBuf(tiny.data(), 2, &info), BKFU_SUCCESS);
}

TEST(BkfuVpdInfo, Descriptions) {
    const std::pair<const char*, const char*> cases[] = {
        {"PN", "Part Number"},
        {"00", "Description"},
        {"EC", "Engineering Date Code"},
        {"V2", "Manufacturing Date Code"},
        {"RV", "Checksum & Reserved"},
        {"V1", "EFI Driver Version"},
        {"V5", "FCode Version"},
        {"RM", "Flash Image Version"},
        {"FFV", "Flash Image Version"},
        {"FFX", "Flash Image Version"},
        {"V9", "Flash Image Version"},
        {"FC", "FC Code"},
        {"ZZ", "UNKNOWN"},
        {"P", "UNKNOWN"},
    };
    for (const auto& [keyword, text] : cases) EXPECT_STREQ(bkfuGetVPDFieldDescripton(keyword), text) << keyword;
    EXPECT_STREQ(bkfuGetVPDFieldDescripton(nullptr), "UNKNOWN");
}

// The search works on raw bytes: it looks for "FFV", takes the byte before it as the length and
// the two bytes before that as the keyword.
TEST(BkfuVpdInfo, EmbeddedFfvSearch) {
    struct Case {
        const char* what;
        Bytes vpd;
        BkfuStatus status;
        const char* keyword;
    };
    // In the "length byte 2" case the bytes are V B 2 F F V 1, so "FFV" appears only because VB's
    // data runs into the next keyword's V; the length of 2 is what rules it out. V1 is refused for
    // its digit, while VV passes. The last case ends the match on the buffer's final byte, which
    // guards the upper bound of the scan.
    const Case cases[] = {
        {"found", make_vpd("id", {{"VB", "FFV01.02.03"}}), BKFU_SUCCESS, "VB"},
        {"length byte 2", make_vpd("id", {{"VB", "FF"}, {"V1", "x"}}), BKFU_ERR_VPD_TOO_SMALL, ""},
        {"digit second character", make_vpd("id", {{"V1", "FFV01.02.03"}}), BKFU_ERR_VPD_TOO_SMALL, ""},
        {"VV accepted", make_vpd("id", {{"VV", "FFV01.02.03"}}), BKFU_SUCCESS, "VV"},
        {"under 5 bytes", Bytes{'F', 'F', 'V', 3}, BKFU_ERR_VPD_TOO_SMALL, ""},
        {"at the very end", Bytes{0, 'V', 'B', 3, 'F', 'F', 'V'}, BKFU_SUCCESS, "VB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Zeroed so that a failed search can be checked to have left the output empty.
        char keyword[3] = {};
        EXPECT_EQ(bkfuFindEmbeddedFFVTag(c.vpd.data(), static_cast<std::uint32_t>(c.vpd.size()), keyword), c.status);
        EXPECT_STREQ(keyword, c.keyword);
    }
    // The one-byte buffer is also too short, so this result shows that the null output is tested
    // before the size.
    EXPECT_EQ(bkfuFindEmbeddedFFVTag(Bytes{1}.data(), 1, nullptr), BKFU_ERR_FAILED);
}

// --- update over the simulated host ---------------------------------------------------------

SBkfuImageVersions image_versions(std::uint8_t fw_major = 9) {
    // Nearly every component differs, so a version written under the wrong keyword shows up. The
    // defaults should appear as V1 "01.02", V3 "09.08.07", V4 "03.04", V5 "05.06" and RM "030109".
    SBkfuImageVersions v{};
    v.FcEfiVersion.Major = 1, v.FcEfiVersion.Minor = 2;
    v.FcRiscFwVersion.Major = fw_major, v.FcRiscFwVersion.Minor = 8, v.FcRiscFwVersion.SubMinor = 7;
    v.FcBiosVersion.Major = 3, v.FcBiosVersion.Minor = 4;
    v.FcFCodeVersion.Major = 5, v.FcFCodeVersion.Minor = 6;
    v.ImageVersion.Major = 3, v.ImageVersion.Minor = 1, v.ImageVersion.SubMinor = 9;
    return v;
}

std::uint32_t vpd_start(const char* serial) {
    // Looks the region up by serial instead of fixing an address. If it is missing, the test is
    // marked failed and 0 is returned, because an ASSERT can't be used here.
    const auto place = bksim::flash_region(serial, 0x81);
    EXPECT_TRUE(place.has_value());
    return place ? place->start : 0;
}

// What one update did, gathered so that a test can check that a failure changed nothing and a
// success wrote once.
struct UpdateRun {
    BkfuStatus status;
    // Write callbacks made during the update alone; planting the VPD happens before counting
    // starts.
    std::size_t writes;
    // The contents of region 0x81 after the update, even when the update was asked to work on
    // another region.
    Bytes after;
    // The buffer handed to the update for the new contents. It starts as 0xEE throughout, so any
    // byte stored by a failing update would show.
    Bytes saved;
};

// Plants `vpd` in region 0x81 of the family's adapter, runs the update
// through the binding and reads the region back.
UpdateRun run_update(const bkfuhost::Family& f, const Bytes& vpd, const SBkfuImageVersions& v,
                     std::uint32_t region = 0x81) {
    const std::uint32_t start = vpd_start(f.serial);
    // The VPD is planted before initialisation, and the device index is looked up only after it.
    bksim::flash_write(f.serial, start, vpd);
    fcBKFUInit();
    const int index = morix::bkfu::bkfu_find_device(f.device_id);
    EXPECT_GE(index, 0);
    UpdateRun run{};
    run.saved.assign(kVpdSize, 0xEE);
    run.writes = bktest::journal_calls(kCbWriteFlash, [&] {
                     run.status =
                         bkfuUpdateK4XVpdRegion(port_of(f), index, f.device_id, &v, region, kVpdSize, run.saved.data());
                 }).size();
    run.after = bksim::flash_read(f.serial, start, kVpdSize);
    return run;
}

bool sums_to_zero_through_rv(const Bytes& vpd) {
    SBkfuVpdInfo info{};
    if (bkfuGetVPDInfoFromBuf(vpd.data(), static_cast<std::uint32_t>(vpd.size()), &info) != 0) return false;
    // The checksum byte is the first data byte of "RV".
    for (std::size_t i = 0; i + 3 < vpd.size(); ++i) {
        // This is a plain byte search, so test data must not contain "RV" followed by a nonzero
        // byte ahead of the real field. The sum runs from byte 0 through the checksum, modulo 256:
        // if the bytes before it add up to 0x35, the checksum must be 0xCB.
        if (vpd[i] == 'R' && vpd[i + 1] == 'V' && vpd[i + 2] >= 1) {
            std::uint8_t sum = 0;
            for (std::size_t j = 0; j <= i + 3; ++j) sum = static_cast<std::uint8_t>(sum + vpd[j]);
            return sum == 0;
        }
    }
    return false;
}

TEST(BkfuVpdUpdate, K4XRewritesEveryVersionKeywordInOneWrite) {
    on_host([] {
        // Each placeholder is as long as the text that replaces it, for example five characters
        // for V1 and eight for V3, since a field is rewritten in place and can't grow. PN and SN
        // are there to show that other fields survive.
        const Bytes vpd = make_vpd("BK-K4X21", {{"PN", "PX1"},
                                                {"V1", "00.00"},
                                                {"V3", "00.00.00"},
                                                {"V4", "00.00"},
                                                {"V5", "00.00"},
                                                {"RM", "000000"},
                                                {"SN", "K4X21"}});
        const UpdateRun run = run_update(kK4x, vpd, image_versions());
        ASSERT_EQ(run.status, BKFU_SUCCESS);
        EXPECT_EQ(run.writes, 1u);
        EXPECT_EQ(run.saved, run.after);
        EXPECT_TRUE(sums_to_zero_through_rv(run.after));
        // Read back in a new process, through the FC library.
        brenik::testing::expect_in_child([] {
            const SDMDevice* port = port_of(kK4x);
            ASSERT_NE(port, nullptr);
            Bytes back(kVpdSize, 0);
            SD_UINT32 size = kVpdSize;
            ASSERT_EQ(SDGetVpd(port->DeviceHandle, 0, back.data(), &size), SD_ERR_NONE);
            const SBkfuVpdInfo info = parse(back);
            EXPECT_EQ(value_of(info, "V1"), "01.02");
            EXPECT_EQ(value_of(info, "V3"), "09.08.07");
            EXPECT_EQ(value_of(info, "V4"), "03.04");
            EXPECT_EQ(value_of(info, "V5"), "05.06");
            EXPECT_EQ(value_of(info, "RM"), "030109");
            EXPECT_EQ(value_of(info, "PN"), "PX1");
            EXPECT_EQ(value_of(info, "SN"), "K4X21");
        });
    });
}

TEST(BkfuVpdUpdate, Cases) {
    struct Case {
        const char* what;
        const bkfuhost::Family* family;
        Bytes vpd;
        std::uint8_t fw_major;
        BkfuStatus status;
        std::vector<std::pair<const char*, const char*>> expect;  // after the update
    };
    // A flash image version keyword is required and the others are optional: RM alone succeeds, V1
    // alone fails. V9 counts on Wenna but not on K4X, which turns to an embedded "FFV" field. V3
    // is written only if its length fits the text: 9.8.7 needs 8 bytes, while major 100 widens
    // each part to three digits and needs 11. A missing RV fails the whole update although RM
    // could be rewritten.
    const Case cases[] = {
        {"only RM present", &kK4x, make_vpd("id", {{"RM", "000000"}}), 9, BKFU_SUCCESS, {{"RM", "030109"}}},
        {"major 100 in an 11-byte V3",
         &kK4x,
         make_vpd("id", {{"V3", "00.00.00.00"}, {"RM", "000000"}}),
         100,
         BKFU_SUCCESS,
         {{"V3", "100.008.007"}}},
        {"V3 of another length left alone",
         &kK4x,
         make_vpd("id", {{"V3", "00.00.00.00"}, {"RM", "000000"}}),
         9,
         BKFU_SUCCESS,
         {{"V3", "00.00.00.00"}, {"RM", "030109"}}},
        {"Wenna V9", &kWenna, make_vpd("id", {{"V9", "000000"}}), 9, BKFU_SUCCESS, {{"V9", "030109"}}},
        {"K4X V9 falls to the embedded keyword",
         &kK4x,
         make_vpd("id", {{"V9", "000000"}, {"VB", "FFV00.00.00"}}),
         9,
         BKFU_SUCCESS,
         {{"V9", "000000"}, {"VB", "FFV03.01.09"}}},
        {"K4X V9 only", &kK4x, make_vpd("id", {{"V9", "000000"}}), 9, BKFU_ERR_VPD_TOO_SMALL, {}},
        {"no version keyword", &kK4x, make_vpd("id", {{"V1", "00.00"}}), 9, BKFU_ERR_VPD_TOO_SMALL, {}},
        {"blank", &kK4x, Bytes(kVpdSize, 0xFF), 9, BKFU_ERR_VPD_BLANK, {}},
        {"no tags", &kK4x, Bytes(kVpdSize, 0x11), 9, BKFU_ERR_VPD_TAG, {}},
        {"no RV", &kK4x, make_vpd("id", {{"RM", "000000"}}, false), 9, BKFU_ERR_VPD_TOO_SMALL, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        on_host([&] {
            const UpdateRun run = run_update(*c.family, c.vpd, image_versions(c.fw_major));
            EXPECT_EQ(run.status, c.status);
            // On failure the flash must be untouched and the caller's buffer too, so callers can't
            // rely on it holding data unless the status is success.
            if (c.status != BKFU_SUCCESS) {
                EXPECT_EQ(run.writes, 0u);
                EXPECT_EQ(run.after, c.vpd);
                EXPECT_EQ(run.saved, Bytes(kVpdSize, 0xEE));
                // Leaves only the lambda; the loop goes on to the next case.
                return;
            }
            EXPECT_EQ(run.writes, 1u);
            EXPECT_TRUE(sums_to_zero_through_rv(run.after));
            const SBkfuVpdInfo info = parse(run.after);
            for (const auto& [keyword, value] : c.expect) EXPECT_EQ(value_of(info, keyword), value) << keyword;
        });
    }
}

TEST(BkfuVpdUpdate, RegionAndCallbackFailures) {
    on_host([] {
        const Bytes vpd = make_vpd("id", {{"RM", "000000"}});
        // Not a VPD region: refused before any read.
        const auto reads = bktest::journal_calls(kCbReadFlash, [&] {
            const UpdateRun run = run_update(kK4x, vpd, image_versions(), 0x82);
            EXPECT_EQ(run.status, BKFU_ERR_VPD_REGION_CODE);
            EXPECT_EQ(run.writes, 0u);
        });
        EXPECT_TRUE(reads.empty());
        // A failing read and a failing write pass the binding's status on
        // and leave the region as it was.
        bksim::inject_region_status(kK4x.serial, 0x81, kCbReadFlash, 6, 1);
        UpdateRun run = run_update(kK4x, vpd, image_versions());
        EXPECT_EQ(run.status, BKFU_ERR_FAILED);
        EXPECT_EQ(run.after, vpd);
        // By this point the update has read the region and built the new contents, yet saved must
        // still be 0xEE: it is filled only once the write has succeeded.
        bksim::inject_region_status(kK4x.serial, 0x81, kCbWriteFlash, 6, 1);
        run = run_update(kK4x, vpd, image_versions());
        EXPECT_EQ(run.status, BKFU_ERR_FAILED);
        EXPECT_EQ(run.after, vpd);
        EXPECT_EQ(run.saved, Bytes(kVpdSize, 0xEE));
        // The restore forms: 0x81 and a given region, allocation failure.
        fcBKFUInit();
        const int index = morix::bkfu::bkfu_find_device(kK4x.device_id);
        const SBkfuImageVersions v = image_versions();
        // Success here also shows that neither injected failure is still in force.
        EXPECT_EQ(bkfuUpdateAndRestoreK4XVPD(port_of(kK4x), index, kK4x.device_id, &v, kVpdSize), BKFU_SUCCESS);
        EXPECT_EQ(bkfuUpdateAndRestoreWennaVPD(port_of(kK4x), index, kK4x.device_id, &v, 0x70, kVpdSize),
                  BKFU_ERR_VPD_REGION_CODE);
        // Failing the first and then the second allocation covers both places where this path can
        // run out of memory; each must end in the same status.
        morix::bkfu::fail_nth_allocation(1);
        EXPECT_EQ(bkfuUpdateAndRestoreK4XVPD(port_of(kK4x), index, kK4x.device_id, &v, kVpdSize), BKFU_ERR_NO_MEMORY);
        morix::bkfu::fail_nth_allocation(2);
        EXPECT_EQ(bkfuUpdateAndRestoreK4XVPD(port_of(kK4x), index, kK4x.device_id, &v, kVpdSize), BKFU_ERR_NO_MEMORY);
        // An index with no device behind it is refused even though the port, device ID and region
        // are valid.
        EXPECT_EQ(bkfuUpdateK4XVpdRegion(port_of(kK4x), 99, kK4x.device_id, &v, 0x81, kVpdSize, nullptr),
                  BKFU_ERR_UNSUPPORTED_DEVICE);
    });
}

}  // namespace
