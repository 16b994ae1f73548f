// The converged version record: its existing side from the VPD of
// converged adapters, from the Flash Memo Block of the active image set and
// from the firmware region; the new side from image files, plain and in a
// PLDM package; the comparison before an update; the prints; and the VPD
// text parsers and the image-file reader on hostile bytes.
#include "cnaversions_internal.h"
#include "flashversions_internal.h"
#include "morix/logmessage.h"
#include "morix/logmessage2.h"
#include "morix/regionaccess.h"
#include "morix/vpd.h"

#include "flash_versions_host.h"
#include "flashfix/ilt.h"
#include "../../../inventory/tests/imagestatus_host.h"

#include "brenik/files.h"
#include "brenik/paths.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

using fvtest::Bytes;
using fvtest::json;

using Parts = std::vector<int>;
// Widens each byte to int, so that fields compare with a brace list such as {3, 10} and a failed
// check shows numbers. The pointer carries no length, so n must not exceed the size of the field
// passed in.
Parts parts(const std::uint8_t* p, std::size_t n) { return Parts(p, p + n); }
template <std::size_t N>
Parts parts(const std::array<std::uint8_t, N>& a) {
    return Parts(a.begin(), a.end());
}

// The host numbers are the handle the tests use: each adapter in versions_host() is registered
// under its own number, and port() looks it up by that number. Two adapters sharing one would make
// the lookup ambiguous.
constexpr std::uint16_t kConverged15 = 0x8001, kConverged17 = 0x8021;
constexpr std::uint32_t kHost15 = 1, kHost15Long = 2, kHost15Dots = 3, kHost15None = 4, kHost17 = 5, kHost27Set1 = 6,
                        kHost27Set2 = 7, kHost25NoMemo = 8, kHost12 = 9;
// Kept as a constant because the multi-boot test needs it a second time: the simulated flash is
// addressed by serial, not by host number.
constexpr char kSerial12[] = "CNA12";

// The Part's example: every keyword but "VV".
const std::vector<std::pair<std::string, std::string>> kExampleVpd = {
    {"V1", "03.10"}, {"V3", "08.01.05"}, {"V4", "03.28"}, {"V5", "04.05"}, {"RM", "020111"}, {"VA", "FFV01.02.03"}};

// Whatever extra holds under "vpd" is replaced by the list given here; its other keys, such as
// "flash" for the chip 27 adapters, go through to the adapter unchanged.
json with_vpd(const std::string& serial, int device_id, std::uint32_t host,
              const std::vector<std::pair<std::string, std::string>>& vpd, json extra = json::object()) {
    extra["vpd"] = fvtest::vpd_with(vpd);
    return fvtest::adapter(serial, device_id, {host}, std::move(extra));
}

// Both memo blocks of the dual-image adapter, told apart by their
// multi-boot version, and a VPD that must not be read.
json chip27(const std::string& serial, std::uint32_t host, bool set2_active) {
    // With set 2 active the secondary record gets {1, 2} against {0, 1} in the primary. Otherwise
    // the records keep their defaults, for which the tests expect set 1 to be the active one.
    istest::Records records;
    if (set2_active) {
        records.primary = {0, 1};
        records.secondary = {1, 2};
    }
    json flash = istest::flash_of(records, true);
    // The two blocks carry 5.0.0 and 6.0.0, so the version that comes back names the region it was
    // read from. Giving both the same number would leave the active-set cases proving nothing.
    flash["regions"].push_back(fvtest::region(0xDF, 0x600000, 0x100, fvtest::memo_block({.mbi = {5, 0, 0}})));
    flash["regions"].push_back(fvtest::region(0x124, 0x601000, 0x100, fvtest::memo_block({.mbi = {6, 0, 0}})));
    // These VPD values act as markers: 9.9.9 in the multi-boot field or 7.7 in the EFI field would
    // show that the VPD had been read instead of the memo block.
    return with_vpd(serial, 0x2281, host, {{"VV", "090909"}, {"V1", "07.07"}}, {{"flash", flash}});
}

// One host with an adapter for each source and text form. Several tests depend on which keywords
// an adapter lacks as much as on those it has, so adding a keyword to an entry can change the
// status or fields expected elsewhere.
json versions_host() {
    return bktest::host(json::array({
        with_vpd("CNA15", kConverged15, kHost15, kExampleVpd),
        with_vpd("CNA15L", kConverged15, kHost15Long, {{"V3", "008.001.005"}, {"RM", "090909"}, {"VV", "FFV02.01.11"}}),
        with_vpd("CNA15D", kConverged15, kHost15Dots, {{"V3", "8.1.5"}, {"V9", "030201"}}),
        with_vpd("CNA15N", kConverged15, kHost15None, {{"V1", "03.10"}}),
        with_vpd("CNA17", kConverged17, kHost17, {{"RM", "020111"}}),
        chip27("CNA27A", kHost27Set1, false),
        chip27("CNA27B", kHost27Set2, true),
        fvtest::adapter("CNA25", 0x2261, {kHost25NoMemo}),
        fvtest::adapter(kSerial12, 0x2532, {kHost12}),
    }));
}

// The check does not stop the test: a missing port is recorded as a failure with its host number,
// and null still goes on to the caller.
SDMDevice* port(std::uint32_t host) {
    SDMDevice* p = fvtest::port_of(host);
    EXPECT_NE(p, nullptr) << "host " << host;
    return p;
}

// ---- The existing side ----

TEST(CnaExistingVersions, TheVpdExampleFillsEveryField) {
    fvtest::on_host(versions_host(), [] {
        SCnaFlashImageVersions v{};
        // The keywords land as follows: "V1" in the EFI field, "V3" in the firmware, "V4" in the
        // BIOS, "V5" in the FCode and "RM" in the multi-boot version. "RM" has no separators, so
        // 020111 is cut in pairs into 2, 1 and 11.
        EXPECT_EQ(GetExistingCNAFlashImageVersions(port(kHost15), &v), 0u);
        EXPECT_EQ(parts(v.FcEfiVersion.Existing, 2), (Parts{3, 10}));
        EXPECT_EQ(parts(v.RiscFwVersion.Existing, 3), (Parts{8, 1, 5}));
        EXPECT_EQ(parts(v.FcBiosVersion.Existing, 2), (Parts{3, 28}));
        EXPECT_EQ(parts(v.FcFCodeVersion.Existing, 2), (Parts{4, 5}));
        EXPECT_EQ(parts(v.MbiVersion.Existing, 3), (Parts{2, 1, 11}));
        // The new side and the other components stay as cleared.
        SCnaFlashImageVersions cleared{};
        EXPECT_EQ(parts(v.MbiVersion.New, 3), (Parts{0, 0, 0}));
        EXPECT_EQ(std::memcmp(&v.MpiFwVersion, &cleared.MpiFwVersion, sizeof v.MpiFwVersion), 0);
    });
}

// "VA" gives the family firmware version: major, minor and subminor, held
// as major, minor, build, subminor with the build left 0.
TEST(CnaExistingVersions, TheFamilyFirmwareVersionComesFromVa) {
    fvtest::on_host(versions_host(), [] {
        SCnaFlashImageVersions v{};
        EXPECT_EQ(GetExistingCNAFlashImageVersions(port(kHost15), &v), 0u);
        EXPECT_EQ(parts(v.ExistingFfvVersion, 4), (Parts{1, 2, 0, 3}));
    });
}

TEST(CnaExistingVersions, MultiBootSourcesByCase) {
    fvtest::on_host(versions_host(), [] {
        // The multi-boot block at 0x3FFC0 of the firmware region.
        const auto firmware = bksim::flash_region(kSerial12, 0x01);
        // Ends only this lambda when the region is absent; without it the next line would
        // dereference an empty result.
        ASSERT_TRUE(firmware);
        // Four signature characters are followed by the version bytes 2, 1 and 11. This has to be
        // written before the loop, since the chip 12 case at its end reads the version back from
        // here.
        bksim::flash_write(kSerial12, firmware->start + 0x3FFC0, Bytes{'Z', 'M', 'B', 'V', 2, 1, 11});
        // A fill byte that no case expects as a version part, so a field still holding it was not
        // written. That separates "left alone" from "set to 0", which a structure cleared to zero
        // could not show.
        constexpr int kKept = 0xEE;
        struct Case {
            const char* name;
            std::uint32_t host;
            Parts mbi;
            std::uint32_t status;
            // Whether the EFI field should change. The "VV" and "V9" adapters have no "V1", yet
            // true holds for them too: a missing keyword stores 0 there, which also differs from
            // 0xEE.
            bool vpd_read;
        };
        // The VPD cases fix the order of the keywords. The second adapter has "RM" 090909 and "VV"
        // FFV02.01.11 and must give 2.1.11, so "VV" wins; "V9" is used when neither is present,
        // and 030201 gives 3.2.1.
        const Case cases[] = {
            {"VPD \"RM\"", kHost15, {2, 1, 11}, 0, true},
            {"VPD \"VV\" before \"RM\"", kHost15Long, {2, 1, 11}, 0, true},
            {"VPD \"V9\" after both", kHost15Dots, {3, 2, 1}, 0, true},
            {"no multi-boot keyword: 0.0.0 and the \"V9\" read's status", kHost15None, {0, 0, 0}, VPD_NOT_FOUND, true},
            {"chip 27, set 1 active: the block in 0xDF", kHost27Set1, {5, 0, 0}, 0, false},
            {"chip 27, set 2 active: the block in 0x124", kHost27Set2, {6, 0, 0}, 0, false},
            {"chip 25 without a memo block", kHost25NoMemo, {kKept, kKept, kKept}, REGION_NOT_IN_LAYOUT, false},
            {"chip 12: the firmware region's block", kHost12, {2, 1, 11}, 0, false},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            SCnaFlashImageVersions v;
            // Refilled for each case, so that a value stored by the previous adapter cannot pass
            // for one stored by this one.
            std::memset(&v, kKept, sizeof v);
            EXPECT_EQ(GetExistingCNAFlashImageVersions(port(c.host), &v), c.status);
            // The two failing cases differ here: without a VPD keyword the version is set to
            // 0.0.0, while without a memo block the field keeps its 0xEE bytes.
            EXPECT_EQ(parts(v.MbiVersion.Existing, 3), c.mbi);
            // Only the VPD path touches the boot-code fields.
            EXPECT_EQ(v.FcEfiVersion.Existing[0] != kKept, c.vpd_read);
            EXPECT_EQ(v.MbiVersion.New[0], kKept);
        }
        SCnaFlashImageVersions v{};
        // A null adapter and a null result structure give the same status, so a caller cannot tell
        // from it which of the two was missing.
        EXPECT_EQ(GetExistingCNAFlashImageVersions(nullptr, &v),
                  static_cast<std::uint32_t>(MORIX_TOOL_ADAPTER_NOT_FOUND));
        EXPECT_EQ(GetExistingCNAFlashImageVersions(port(kHost15), nullptr),
                  static_cast<std::uint32_t>(MORIX_TOOL_ADAPTER_NOT_FOUND));
    });
}

// A keyword that cannot be read: the boot-code fields become 0, the
// firmware and family firmware fields keep what they held.
TEST(CnaExistingVersions, MissingKeywordsClearOnlyTheBootCodeFields) {
    fvtest::on_host(versions_host(), [] {
        SCnaFlashImageVersions v;
        std::memset(&v, 0xEE, sizeof v);
        EXPECT_EQ(GetExistingCNAFlashImageVersions(port(kHost15None), &v), static_cast<std::uint32_t>(VPD_NOT_FOUND));
        // This adapter has "V1", so its value is stored although the call returns VPD_NOT_FOUND. A
        // nonzero status therefore does not mean that the structure is unchanged.
        EXPECT_EQ(parts(v.FcEfiVersion.Existing, 2), (Parts{3, 10}));
        EXPECT_EQ(parts(v.FcBiosVersion.Existing, 2), (Parts{0, 0}));
        EXPECT_EQ(parts(v.FcFCodeVersion.Existing, 2), (Parts{0, 0}));
        // A caller that wants 0 for an unreadable firmware version has to clear the structure
        // before the call.
        EXPECT_EQ(parts(v.RiscFwVersion.Existing, 3), (Parts{0xEE, 0xEE, 0xEE}));
        EXPECT_EQ(parts(v.ExistingFfvVersion, 4), (Parts{0xEE, 0xEE, 0xEE, 0xEE}));
    });
}

TEST(CnaExistingVersions, FirmwareTextForms) {
    fvtest::on_host(versions_host(), [] {
        // The same version written as 008.001.005, which is 11 characters and read at fixed
        // places, and as 8.1.5, which is 5 characters and split at the points. Both have to arrive
        // as 8, 1, 5.
        for (const std::uint32_t host : {kHost15Long, kHost15Dots}) {
            SCOPED_TRACE(host);
            SCnaFlashImageVersions v{};
            GetExistingCNAFlashImageVersions(port(host), &v);
            EXPECT_EQ(parts(v.RiscFwVersion.Existing, 3), (Parts{8, 1, 5}));
        }
    });
}

// ---- The VPD texts ----

TEST(CnaVpdTexts, FirmwareFormsByCase) {
    struct Case {
        std::string_view text;
        Parts result;
    };
    const Case cases[] = {
        {"08.01.05", {8, 1, 5}},       // 8 characters: fixed places
        {"008.001.005", {8, 1, 5}},    // 11 characters: fixed places
        {"8.1.5", {8, 1, 5}},          // otherwise the pieces between points
        {"10.20.30.4", {10, 20, 30}},  // only the first three
        {"1.2.3.4.5", {1, 2, 3}},
        {"1.2.3.4.5.6", {1, 3, 5}},  // 11 characters: fixed places again
        {"8.1", {8, 1, 0}},
        {"8", {8, 0, 0}},
        {"", {0, 0, 0}},
        {"a.b.c", {0, 0, 0}},
        {"8x.1y.5z", {8, 1, 5}},
        {"08-01-05", {8, 1, 5}},  // 8 characters: the separators do not matter
        {"8..5", {8, 0, 5}},
        {"300.1.2", {300 % 256, 1, 2}},  // kept as the byte it is stored in
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        EXPECT_EQ(parts(morix::vpd_firmware_version(c.text)), c.result);
    }
}

TEST(CnaVpdTexts, TwoPartAndDigitFormsByCase) {
    struct Case {
        std::string_view text;
        Parts result;
    };
    // The parts sit at characters 0 to 1 and 3 to 4, and what follows is ignored, so "99.99.99"
    // gives 99, 99. A place that is missing or has no digits gives 0.
    const Case two_part[] = {
        {"03.10", {3, 10}}, {"3.10", {3, 0}},  // fixed places: "3." and "0"
        {"03", {3, 0}},     {"", {0, 0}},     {"ab.cd", {0, 0}}, {"99.99.99", {99, 99}},
    };
    for (const Case& c : two_part) {
        SCOPED_TRACE(std::string(c.text));
        EXPECT_EQ(parts(morix::vpd_two_part_version(c.text)), c.result);
    }
    // All characters but digits are skipped and the first six digits are taken in pairs. "2.1.11"
    // becomes 2111 and so 21, 11, 0; "12345678" stops after 56; a lone last digit counts as
    // itself, so "1" gives 1, 0, 0.
    const Case digits[] = {
        {"020111", {2, 1, 11}},
        {"FFV02.01.11", {2, 1, 11}},
        {"FFV01.02.03", {1, 2, 3}},
        {"2.1.11", {21, 11, 0}},  // the digits, not the pieces
        {"12345678", {12, 34, 56}},
        {"1", {1, 0, 0}},
        {"", {0, 0, 0}},
        {"FFV", {0, 0, 0}},
    };
    for (const Case& c : digits) {
        SCOPED_TRACE(std::string(c.text));
        EXPECT_EQ(parts(morix::vpd_digit_version(c.text)), c.result);
    }
}

// Values longer than any VPD record, without a terminator and without
// digits: read only within their length (the buffers end where the text
// does, so a read past it is caught).
TEST(CnaVpdTexts, HostileValuesAreReadWithinTheirLength) {
    // Copies into a vector because a std::string keeps a terminator behind its text, and a parser
    // that relied on one would then go unnoticed.
    const auto exact = [](const std::string& text) { return std::vector<char>(text.begin(), text.end()); };
    const std::vector<char> nines = exact(std::string(300, '9'));
    const std::vector<char> letters = exact(std::string(300, 'x'));
    const std::vector<char> points = exact(std::string(300, '.'));
    const std::vector<char> unterminated = exact("08.01.0");
    const auto view = [](const std::vector<char>& b) { return std::string_view(b.data(), b.size()); };

    EXPECT_EQ(parts(morix::vpd_two_part_version(view(nines))), (Parts{99, 99}));
    // 10^300 - 1 kept modulo 256 (10^300 is a multiple of 256).
    EXPECT_EQ(parts(morix::vpd_firmware_version(view(nines))), (Parts{255, 0, 0}));
    // Only the first six of the 300 digits count, so the length cannot overflow a part.
    EXPECT_EQ(parts(morix::vpd_digit_version(view(nines))), (Parts{99, 99, 99}));
    for (const auto* text : {&letters, &points}) {
        EXPECT_EQ(parts(morix::vpd_two_part_version(view(*text))), (Parts{0, 0}));
        EXPECT_EQ(parts(morix::vpd_firmware_version(view(*text))), (Parts{0, 0, 0}));
        EXPECT_EQ(parts(morix::vpd_digit_version(view(*text))), (Parts{0, 0, 0}));
    }
    // Cut one character short of the 8-character form, the text has 7 and is split at its points:
    // 08, 01 and 0.
    EXPECT_EQ(parts(morix::vpd_firmware_version(view(unterminated))), (Parts{8, 1, 0}));
    // The view covers "08.0" only, while the next byte in the buffer is '1'. Reading the second
    // part without regard to the view's length would give 8, 1 instead of 8, 0.
    EXPECT_EQ(parts(morix::vpd_two_part_version(std::string_view(unterminated.data(), 4))), (Parts{8, 0}));
    // The digits are 08010, so the third pair has one digit, 0.
    EXPECT_EQ(parts(morix::vpd_digit_version(view(unterminated))), (Parts{8, 1, 0}));
}

// ---- Image files ----

constexpr std::uint8_t kPldmIdentifier[16] = {0xF0, 0x18, 0x87, 0x8C, 0xCB, 0x7D, 0x49, 0x43,
                                              0x98, 0x00, 0xA0, 0x2F, 0x05, 0x9A, 0xCA, 0x02};
// The header size the tests normally use. It is larger than the 19 bytes pldm_wrapped() fills in,
// so zeros lie between those and the image.
constexpr std::uint16_t kPldmHeaderSize = 0x80;

// A PLDM package header of `header_size` bytes (as stored; the bytes
// present are at most `present`), then `image`.
Bytes pldm_wrapped(const Bytes& image, std::uint16_t header_size, std::size_t present = kPldmHeaderSize) {
    // present must be at least 19: the identifier takes 16 bytes through an unchecked copy, and
    // bytes 16 to 18 are set after it. The shortest case passes 20.
    Bytes file(present, 0);
    std::copy(std::begin(kPldmIdentifier), std::end(kPldmIdentifier), file.begin());
    file.at(16) = 1;
    // The size is stored low byte first: 0x80 gives 0x80, 0x00. It need not match the bytes
    // present, which is how the cases build headers that point past the end of the file or short
    // of the table.
    file.at(17) = static_cast<std::uint8_t>(header_size);
    file.at(18) = static_cast<std::uint8_t>(header_size >> 8);
    file.insert(file.end(), image.begin(), image.end());
    return file;
}

// Only the version and signature vary. The build date is the same for every table, and
// NewVersionAndBuildDateByCase expects these three values, so change both together.
Bytes layout_table(std::array<std::uint8_t, 3> version, std::array<char, 4> signature = {'Z', 'I', 'L', 'T'}) {
    flashfix::IltSpec spec;
    spec.signature = signature;
    spec.image_version = version;
    spec.build_month = 11;
    spec.build_day = 4;
    spec.build_year = 2026;
    spec.regions = {flashfix::ilt_region(0x01)};
    return flashfix::ilt_image(spec, {flashfix::component(0x200)});
}

// Returns the resolved path, ready for the functions under test. Writing again under the same name
// replaces the contents, which the loop over "case.bin" relies on.
std::string write_image(const std::string& name, const Bytes& bytes) {
    const std::string path = brenik::paths::resolve("/tmp/cna-images/" + name);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // a caller opens the file by the returned path.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
}

TEST(CnaImageFile, NewVersionAndBuildDateByCase) {
    const Bytes table = layout_table({2, 1, 11});
    // 32 bytes is the least that is accepted: the version and date are found within them, and the
    // cases with 31 bytes are refused, with or without a package header in front.
    const Bytes header_only(table.begin(), table.begin() + 32);
    struct Case {
        const char* name;
        Bytes file;
        std::uint32_t status;
    };
    // In a package the table must begin exactly at the stored header size. With kPldmHeaderSize -
    // 4, which is 124, the reader lands on four zero bytes in front of the table and finds no
    // signature; with 0xFFFF it would land beyond the end of the file.
    const Case cases[] = {
        {"a plain image", table, 0},
        {"the first layout's signature", layout_table({2, 1, 11}, {'Z', 'F', 'I', 'M'}), 0},
        {"a PLDM package: the table right after its header", pldm_wrapped(table, kPldmHeaderSize), 0},
        {"nothing but the table's header", header_only, 0},
        {"31 bytes", Bytes(header_only.begin(), header_only.begin() + 31), CNA_VERSIONS_NO_LAYOUT_TABLE},
        {"a package header and 31 bytes",
         pldm_wrapped(Bytes(header_only.begin(), header_only.begin() + 31), kPldmHeaderSize),
         CNA_VERSIONS_NO_LAYOUT_TABLE},
        {"a package header of 0xFFFF bytes in a shorter file", pldm_wrapped(table, 0xFFFF),
         CNA_VERSIONS_NO_LAYOUT_TABLE},
        {"a package header that is all the file", pldm_wrapped({}, kPldmHeaderSize), CNA_VERSIONS_NO_LAYOUT_TABLE},
        {"a PLDM package header shorter than its fixed part", pldm_wrapped({}, 0x80, 20), CNA_VERSIONS_NO_LAYOUT_TABLE},
        {"a table behind a package header it does not follow", pldm_wrapped(table, kPldmHeaderSize - 4),
         CNA_VERSIONS_NO_LAYOUT_TABLE},
        {"another signature", layout_table({2, 1, 11}, {'Z', 'I', 'L', 'X'}), CNA_VERSIONS_NO_LAYOUT_TABLE},
        {"empty", Bytes(), CNA_VERSIONS_NO_LAYOUT_TABLE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SCnaFlashImageVersions v;
        // Filled with 0xEE so that a refused file can be shown to leave the new version and build
        // date as they were, not half written.
        std::memset(&v, 0xEE, sizeof v);
        const std::string path = write_image("case.bin", c.file);
        EXPECT_EQ(GetExistingAndNewFlashImageVersions(nullptr, path.c_str(), &v), c.status);
        if (c.status == 0) {
            EXPECT_EQ(parts(v.MbiVersion.New, 3), (Parts{2, 1, 11}));
            EXPECT_EQ(v.BuildMonth, 11);
            EXPECT_EQ(v.BuildDay, 4);
            EXPECT_EQ(v.BuildYear, 2026);
        } else {
            EXPECT_EQ(parts(v.MbiVersion.New, 3), (Parts{0xEE, 0xEE, 0xEE}));
            EXPECT_EQ(v.BuildMonth, 0xEE);
        }
        // Without an adapter the existing side is not touched.
        EXPECT_EQ(parts(v.MbiVersion.Existing, 3), (Parts{0xEE, 0xEE, 0xEE}));

        // The same bytes through the pure step, in a buffer that ends where
        // they do.
        SCnaFlashImageVersions w{};
        EXPECT_EQ(morix::image_file_new_versions(c.file, w), c.status);
    }
    // An absent file and a null path are reported alike, as a file that could not be opened.
    SCnaFlashImageVersions v{};
    EXPECT_EQ(
        GetExistingAndNewFlashImageVersions(nullptr, brenik::paths::resolve("/tmp/no-such-image.bin").c_str(), &v),
        CNA_VERSIONS_FILE_UNOPENED);
    EXPECT_EQ(GetExistingAndNewFlashImageVersions(nullptr, nullptr, &v), CNA_VERSIONS_FILE_UNOPENED);
    // The file is a good one, so this status can only come from the null result structure; the
    // null adapter alone is accepted, as the cases above show.
    EXPECT_EQ(
        GetExistingAndNewFlashImageVersions(nullptr, write_image("x.bin", layout_table({1, 1, 1})).c_str(), nullptr),
        static_cast<std::uint32_t>(MORIX_TOOL_ADAPTER_NOT_FOUND));
}

TEST(CnaImageFile, WithAnAdapterTheExistingSideIsFilledFirst) {
    fvtest::on_host(versions_host(), [] {
        // The package carries 3.0.1 and the adapter 2.1.11, so a mix-up of the two sides would
        // show in the checks below.
        const std::string path = write_image("new.bin", pldm_wrapped(layout_table({3, 0, 1}), kPldmHeaderSize));
        SCnaFlashImageVersions v{};
        EXPECT_EQ(GetExistingAndNewFlashImageVersions(port(kHost15), path.c_str(), &v), 0u);
        EXPECT_EQ(parts(v.MbiVersion.Existing, 3), (Parts{2, 1, 11}));
        EXPECT_EQ(parts(v.FcBiosVersion.Existing, 2), (Parts{3, 28}));
        EXPECT_EQ(parts(v.MbiVersion.New, 3), (Parts{3, 0, 1}));
        // A failing existing side does not stop the new one.
        SCnaFlashImageVersions w{};
        // This adapter alone gives REGION_NOT_IN_LAYOUT, as the multi-boot cases show, but the
        // result here is 0. The status speaks for the image file only, so a caller cannot learn
        // from it that the existing side is unfilled.
        EXPECT_EQ(GetExistingAndNewFlashImageVersions(port(kHost25NoMemo), path.c_str(), &w), 0u);
        EXPECT_EQ(parts(w.MbiVersion.New, 3), (Parts{3, 0, 1}));
    });
}

// ---- Before an update ----

TEST(CnaPreUpdate, CompareTheSixDigitTexts) {
    struct Case {
        Parts existing;
        Parts fresh;
        int sign;
    };
    // The sign is that of the new version against the existing one. 2.1.11 and 2.1.12 compare as
    // "020111" and "020112" and give 1, meaning newer; 3.0.0 is "030000" and beats 2.1.11 through
    // its first pair. Without two digits to a part the text order would not follow the version
    // order.
    const Case cases[] = {
        {{2, 1, 11}, {2, 1, 11}, 0}, {{2, 1, 11}, {2, 1, 10}, -1}, {{2, 1, 11}, {2, 1, 12}, 1},
        {{2, 1, 11}, {3, 0, 0}, 1},  {{0, 0, 0}, {0, 0, 1}, 1},
    };
    for (const Case& c : cases) {
        SCnaFlashImageVersions v{};
        std::copy(c.existing.begin(), c.existing.end(), v.MbiVersion.Existing);
        std::copy(c.fresh.begin(), c.fresh.end(), v.MbiVersion.New);
        const int result = CompareCNAFlashImageVersion(&v);
        // Reduced to -1, 0 or 1, since only the sign is relied on, not the size of the result.
        EXPECT_EQ((result > 0) - (result < 0), c.sign);
    }
    // Null gives 0, the same answer as equal versions.
    EXPECT_EQ(CompareCNAFlashImageVersion(nullptr), 0);
}

TEST(CnaPreUpdate, SameAndOtherVersions) {
    fvtest::on_host(versions_host(), [] {
        // Both calls come before the cases, because the test ends by searching the log for lines
        // written while they run.
        InitializeLogMessageFile();
        SetCoreEnableDebugMessage(1);
        struct Case {
            const char* name;
            std::string path;
            int result;
        };
        // The adapter holds 2.1.11. An older and a newer image share one result, so a caller that
        // must tell a downgrade has to compare the versions itself. The files are written while
        // this table is built and all exist before the loop starts.
        const Case cases[] = {
            {"the same version", write_image("same.bin", layout_table({2, 1, 11})), CNA_PRE_UPDATE_SAME_VERSION},
            {"an older one", write_image("older.bin", layout_table({2, 1, 10})), CNA_PRE_UPDATE_OTHER_VERSION},
            {"a newer one in a package", write_image("newer.bin", pldm_wrapped(layout_table({2, 1, 12}), 0x80)),
             CNA_PRE_UPDATE_OTHER_VERSION},
            {"no such file", brenik::paths::resolve("/tmp/none.bin"), CNA_PRE_UPDATE_FILE_UNOPENED},
            {"no layout table", write_image("short.bin", Bytes(31, 0x5A)), CNA_PRE_UPDATE_FAILED},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            SCnaFlashImageVersions v{};
            EXPECT_EQ(GetFlashImageVersionPreUpdateInfo(port(kHost15), c.path.c_str(), &v), c.result);
        }
        // A log that cannot be read becomes an empty text, so the searches below fail as ordinary
        // checks.
        const std::string log = brenik::files::read_file(brenik::paths::resolve(messagesfile)).value_or("");
        EXPECT_NE(log.find("GetFlashImageVersionPreUpdateInfo: Updating from the current version v020111 to the same "
                           "version v020111"),
                  std::string::npos)
            << log;
        // The log says "new version" for 2.1.10 too, although it is older than the current 2.1.11:
        // the wording only separates the same version from a different one.
        EXPECT_NE(log.find("GetFlashImageVersionPreUpdateInfo: Updating from the current version v020111 to the new "
                           "version v020110"),
                  std::string::npos);
    });
}

// ---- Prints ----

TEST(CnaPrint, OnlyChipType15ShowsItsVersion) {
    fvtest::on_host(versions_host(), [] {
        struct Case {
            const char* name;
            std::uint32_t host;
            const char* text;
        };
        // There are two N/A forms. Another chip type gets the "Current Version:" label with N/A
        // behind it; a chip 15 whose version cannot be read gets N/A with no label.
        const Case cases[] = {
            {"chip 15", kHost15, "\n    Flash Image (CNA): \tCurrent Version: v020111\n"},
            {"chip 17, though its VPD has a version", kHost17, "\n    Flash Image (CNA): \tCurrent Version: N/A\n"},
            {"chip 15 without a multi-boot keyword", kHost15None, "\n    Flash Image (CNA): N/A\n"},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            SDMDevice* p = port(c.host);
            EXPECT_EQ(fvtest::printed([&] { PrintCNAFlashImageVersionFromAdapter(p); }), c.text);
        }
        // A null adapter prints the same text as a chip of another type.
        EXPECT_EQ(fvtest::printed([] { PrintCNAFlashImageVersionFromAdapter(nullptr); }),
                  "\n    Flash Image (CNA): \tCurrent Version: N/A\n");
    });
}

TEST(CnaPrint, BothDisplaysShowTheNewSide) {
    fvtest::on_host(versions_host(), [] {
        SCnaFlashImageVersions v;
        std::memset(&v, 0xEE, sizeof v);  // the existing side must not show
        // Writes the parts one after another with no bound, so each list must be no longer than
        // its field: two parts for boot code, three for firmware.
        const auto put = [](std::uint8_t* field, std::initializer_list<int> p) {
            for (const int x : p) *field++ = static_cast<std::uint8_t>(x);
        };
        put(v.FcBiosVersion.New, {3, 28});
        put(v.FcFCodeVersion.New, {4, 5});
        put(v.FcEfiVersion.New, {6, 10});
        put(v.RiscFwVersion.New, {8, 1, 5});
        put(v.NicBiosVersion.New, {1, 2});
        put(v.NicFCodeVersion.New, {1, 3});
        put(v.NicEfiVersion.New, {1, 4});
        put(v.MpiFwVersion.New, {2, 0, 7});
        put(v.EdcFwVersion.New, {12, 34, 255});
        // The first part is printed as it is and later ones with at least two digits: 4, 5 becomes
        // 4.05 and 2, 0, 7 becomes 2.00.07, while 255 keeps its three. An 0xEE byte from the
        // existing side would appear as 238.
        const std::string expected =
            "BIOS Version                      : 3.28\n"
            "FCode Version                     : 4.05\n"
            "UEFI Version                      : 6.10\n"
            "Firmware Version                  : 8.01.05\n"
            "PXE Boot Version                  : 1.02\n"
            "NIC FCode Version                 : 1.03\n"
            "NIC EFI Version                   : 1.04\n"
            "MPI Version                       : 2.00.07\n"
            "EDC Version                       : 12.34.255\n";
        // Both functions are held to the same text, so a change to the layout of one has to be
        // made in the other as well.
        for (const auto display : {DisplayFlashComponentVersions, DisplayCNAK4XFlashComponentVersions}) {
            // Starts at 1 so that the 0 checked below must come from the call.
            std::uint32_t status = 1;
            EXPECT_EQ(fvtest::printed([&] { status = display(&v); }), expected);
            EXPECT_EQ(status, 0u);
            // A null structure prints nothing and still returns 0, so the status does not tell
            // whether versions were shown.
            EXPECT_EQ(fvtest::printed([&] { status = display(nullptr); }), "");
            EXPECT_EQ(status, 0u);
        }
    });
}

}  // namespace
