// The FC side of the provider: the chip-type, VPD and text helpers by
// table; the FC port list over host descriptions (built with the first
// inventory, after RefreshConfiguration, emptied at clean-up); the
// BrenikFC_Port instances against the library's tree and the description;
// its settable properties, read back by a new provider load in another
// process, with the simulator's journal and fault injection.
#include "provider_test.h"

#include "fc_chip_types.h"
#include "fc_port_class.h"
#include "fc_port_list.h"
#include "fc_targets.h"

#include "fc_config_host.h"

#include "bksim/control.h"
#include "morix/hbaparamsinfo.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cstring>
#include <map>

namespace {

using bktest::json;
using providertest::in_child;
using providertest::Stand;
using providertest::Value;

// Each request helper below passes this class name, so the provider under test sees one spelling
// in every FC port request.
constexpr const char* kFCPort = "BrenikFC_Port";

// ---- Chip types ----

TEST(FcChipTypes, EveryDeviceIdHasItsChipType) {
    // Pairs of PCI device ID and expected chip type. Several IDs share a type, so the mapping
    // cannot be turned round. An unlisted ID answers 12, which is also the type of 0x2532 and
    // 0x2533; for those two the table cannot tell a listed ID from the fallback.
    const std::pair<std::uint16_t, int> ids[] = {
        {0x2100, 0},
        {0x2200, 1},
        {0x2300, 2},
        {0x2310, 3},
        {0x2312, 4},
        {0x2322, 5},
        {0x6312, 6},
        {0x6322, 7},
        {0x5422, 8},
        {0x5432, 9},
        {0x2422, 10},
        {0x2432, 11},
        {0x2532, 12},
        {0x2533, 12},
        {0x8432, 13},
        {0x8000, 14},
        {0x8001, 15},
        {0x8020, 16},
        {0x8021, 17},
        {0x8022, 18},
        {0x8023, 19},
        {0x8030, 20},
        {0x8031, 21},
        {0x8831, 21},
        {0x8032, 22},
        {0x8033, 23},
        {0x2031, 24},
        {0x2831, 24},
        {0x2061, 25},
        {0x2071, 25},
        {0x2171, 25},
        {0x2261, 25},
        {0x2271, 25},
        {0x2371, 25},
        {0x2871, 25},
        {0x2971, 25},
        {0x2A61, 25},
        {0x2B61, 25},
        {0x8041, 26},
        {0x8044, 26},
        {0x2081, 27},
        {0x2089, 27},
        {0x2181, 27},
        {0x2189, 27},
        {0x2281, 27},
        {0x2289, 27},
        {0x2381, 27},
        {0x2389, 27},
        // Not listed.
        {0x1234, 12},
        {0x0000, 12},
        {0x2881, 12},
        {0xFFFF, 12},
    };
    // The ID is added in hex, since the failing line is the same for each row and the table is
    // written in hex.
    for (const auto& [id, type] : ids) EXPECT_EQ(GetYDQType(id), type) << std::hex << id;
    // The cast picks the overload that takes a device record; a bare nullptr would not say which
    // one is meant. A null record answers 0, the type of 0x2100, and not the 12 given for an
    // unlisted ID.
    EXPECT_EQ(GetYDQType(static_cast<const MORIX_SDMDevice*>(nullptr)), 0);
    // These four types decide IsFCoE in the port list. They belong to 0x8001, 0x8021, 0x8031 with
    // 0x8831, and 0x8041 with 0x8044.
    for (const int converged : {15, 17, 21, 26}) EXPECT_TRUE(IsConvergedChipType(converged));
    // The neighbours 14 (0x8000) and 16 (0x8020) are included because a range test from 14 to 26
    // would wrongly take them in.
    for (const int other : {12, 14, 16, 24, 25, 27}) EXPECT_FALSE(IsConvergedChipType(other));
}

// Builds a device record with just the four ID fields set. Everything else stays zero, which
// OptionRomVersions relies on: it starts from a record whose BIValid is 0. The vendor ID is fixed,
// so a foreign vendor has to be tested on a CHIPPROPERTY, as the family cases do.
MORIX_SDMDevice device_of(std::uint16_t id, std::uint16_t subsystem = 0x0001,
                          std::uint16_t sub_vendor = kBrenikVendorId) {
    MORIX_SDMDevice device{};
    device.DeviceChipProperty.VendorID = kBrenikVendorId;
    device.DeviceChipProperty.DeviceID = id;
    device.DeviceChipProperty.SubSystemID = subsystem;
    device.DeviceChipProperty.SubVendorID = sub_vendor;
    return device;
}

// One row of expected answers. They are ints and not bools because the 4 Gb test has three
// outcomes: 0, 1 for 0x2422 and 0x2432, and 2 for 0x5422 and 0x5432.
struct GenerationCase {
    std::uint16_t id;
    std::uint16_t subsystem;
    std::uint16_t sub_vendor;
    int gb4, gb8, newer, pelko16, pelko32, sarnoth16, sarnoth32, pci_express;
};

TEST(FcChipTypes, GenerationAndFamilyTests) {
    constexpr std::uint16_t kV = kBrenikVendorId;
    // For 0x2261 the subsystem ID decides the speed: 0x029B and 0x029C count as 16 Gb, 0x0299 and
    // 0x029A as 32 Gb. The Pelko speed tests answer for that chip too, so its rows set a Pelko and
    // a Sarnoth column together. 0x2533 shows that the 8 Gb test does not go by chip type alone,
    // as it shares type 12 with 0x2532 and still answers 0.
    const GenerationCase cases[] = {
        {0x2422, 1, kV, 1, 0, 1, 0, 0, 0, 0, 0},
        {0x2432, 1, kV, 1, 0, 1, 0, 0, 0, 0, 1},
        {0x5422, 1, kV, 2, 0, 1, 0, 0, 0, 0, 0},
        {0x5432, 1, kV, 2, 0, 1, 0, 0, 0, 0, 1},
        {0x2532, 1, kV, 0, 1, 1, 0, 0, 0, 0, 1},
        {0x2533, 1, kV, 0, 0, 1, 0, 0, 0, 0, 0},
        {0x6322, 1, kV, 0, 0, 0, 0, 0, 0, 0, 0},
        {0x8001, 1, kV, 0, 0, 1, 0, 0, 0, 0, 1},
        {0x8021, 1, kV, 0, 0, 1, 0, 0, 0, 0, 1},
        {0x8432, 1, kV, 0, 0, 1, 0, 0, 0, 0, 1},
        // A 16 Gb variant of both families, and the 32 Gb Sarnoth.
        {0x2261, 0x029B, kV, 0, 0, 1, 1, 0, 1, 0, 0},
        {0x2261, 0x029C, kV, 0, 0, 1, 1, 0, 1, 0, 0},
        {0x2261, 0x0299, kV, 0, 0, 1, 0, 1, 0, 1, 0},
        {0x2261, 0x029A, kV, 0, 0, 1, 0, 1, 0, 1, 0},
        // The Pelko 16 Gb list needs the maker's subsystem vendor.
        {0x2071, 0x02AD, kV, 0, 0, 1, 1, 0, 0, 0, 0},
        {0x2071, 0x02AD, 0x1077, 0, 0, 1, 0, 1, 0, 0, 0},
        {0x2061, 0x0292, kV, 0, 0, 1, 0, 1, 0, 0, 0},
        {0x2031, 0x0292, kV, 0, 0, 1, 0, 0, 0, 0, 0},
    };
    for (const GenerationCase& c : cases) {
        // All rows run through the same eight expectations, so without the trace a failure would
        // not show which IDs it came from.
        SCOPED_TRACE(testing::Message() << std::hex << c.id << " " << c.subsystem << " " << c.sub_vendor);
        const MORIX_SDMDevice d = device_of(c.id, c.subsystem, c.sub_vendor);
        EXPECT_EQ(GetYDQ4GbType(&d), c.gb4);
        EXPECT_EQ(GetYDQ8GbType(&d), c.gb8);
        EXPECT_EQ(GetYDQ4GbOrNewerType(&d), c.newer);
        EXPECT_EQ(isPelko16GHBA(&d), c.pelko16);
        EXPECT_EQ(isPelko32GHBA(&d), c.pelko32);
        EXPECT_EQ(isSarnoth16GHBA(&d), c.sarnoth16);
        EXPECT_EQ(isSarnoth32GHBA(&d), c.sarnoth32);
        EXPECT_EQ(isPCIExpressHBA(&d), c.pci_express);
    }
    // The helper names in the braces must all convert to one function pointer type for the loop to
    // compile. Adding a helper with another signature, or an overloaded one, breaks the deduction.
    for (auto* test : {GetYDQ4GbType, GetYDQ8GbType, GetYDQ4GbOrNewerType, isPelko16GHBA, isPelko32GHBA,
                       isSarnoth16GHBA, isSarnoth32GHBA, isPCIExpressHBA})
        EXPECT_EQ(test(nullptr), 0);

    // The family tests take the chip properties and not the device record, so a foreign vendor ID
    // can be tried here, which device_of does not allow.
    struct FamilyCase {
        std::uint16_t vendor, id;
        int sarnoth, pelko, vint;
    };
    // 0x2171 has chip type 25 like the Pelko and Sarnoth IDs around it but belongs to neither
    // family, so the family cannot be derived from the chip type. The last two rows hold known
    // device IDs under another vendor, which must match nothing.
    const FamilyCase families[] = {
        {kV, 0x2261, 1, 0, 0},     {kV, 0x2A61, 1, 0, 0},     {kV, 0x2B61, 1, 0, 0}, {kV, 0x2071, 0, 1, 0},
        {kV, 0x2971, 0, 1, 0},     {kV, 0x2171, 0, 0, 0},     {kV, 0x2081, 0, 0, 1}, {kV, 0x2389, 0, 0, 1},
        {0x1077, 0x2261, 0, 0, 0}, {0x1077, 0x2081, 0, 0, 0},
    };
    for (const FamilyCase& f : families) {
        CHIPPROPERTY chip{};
        chip.VendorID = f.vendor;
        chip.DeviceID = f.id;
        EXPECT_EQ(IsSarnothAdapter(&chip), f.sarnoth) << std::hex << f.id;
        EXPECT_EQ(IsPelkoAdapter(&chip), f.pelko) << std::hex << f.id;
        EXPECT_EQ(IsVintAdapter(&chip), f.vint) << std::hex << f.id;
    }
    // A null chip answers 0 in each of the three tests; the sum folds them into one expectation.
    EXPECT_EQ(IsSarnothAdapter(nullptr) + IsPelkoAdapter(nullptr) + IsVintAdapter(nullptr), 0);
}

TEST(FcChipTypes, PciLinkTexts) {
    // Codes without a text, 0 among them, give "Unknown Width" and never a null pointer, so
    // callers can build a string from the answer directly.
    const std::pair<std::uint16_t, const char*> widths[] = {
        {1, "x1"},           {2, "x2"}, {4, "x4"}, {8, "x8"}, {16, "x16"}, {24, "x32"}, {32, "Unknown Width"},
        {0, "Unknown Width"}};
    for (const auto& [code, text] : widths) EXPECT_STREQ(GetPCIWidthString(code), text) << code;
    const std::pair<std::uint16_t, const char*> speeds[] = {{1, "2.5 Gtps"},     {2, "5.0 Gtps"}, {3, "8 Gtps"},
                                                            {4, "16 Gtps"},      {8, "32 Gtps"},  {5, "Unknown Speed"},
                                                            {0, "Unknown Speed"}};
    for (const auto& [code, text] : speeds) EXPECT_STREQ(GetPCISpeedString(code), text) << code;
    std::string text;
    // The overload with an output pointer reports failure for a null pointer, even though 4 is a
    // known code. With a valid pointer it returns true and stores the same text as the
    // one-argument form.
    EXPECT_FALSE(GetPCIWidthString(4, nullptr));
    EXPECT_TRUE(GetPCISpeedString(3, &text));
    EXPECT_EQ(text, "8 Gtps");
    // Width bits 4-9, speed bits 0-3.
    EXPECT_EQ(PcieWidthCode(0x0183), 24);
    // Traced for 0x0183: the low four bits are 3, and shifting right by four leaves 0x18, which is
    // 24. The instance checks further down write the same shift and masks out by hand, so they do
    // not depend on these two helpers.
    EXPECT_EQ(PcieSpeedCode(0x0183), 3);
}

std::string text_of(const VpdText& text) { return field_text(text); }

// Trim works in place and takes blanks and tabs off both ends, keeping those between words; a text
// of nothing else becomes empty. CleanStr writes to a second buffer and also drops bytes outside
// printable ASCII. getVersion may rewrite the text it is given.
TEST(FcChipTypes, TextHelpers) {
    struct TrimCase {
        const char* in;
        const char* out;
    };
    for (const TrimCase& c :
         {TrimCase{"  4.02 \t", "4.02"}, TrimCase{"", ""}, TrimCase{" \t ", ""}, TrimCase{"a b", "a b"}}) {
        VpdText text{};
        copy_text(text, c.in);
        Trim(text);
        EXPECT_EQ(text_of(text), c.out) << c.in;
    }
    VpdText cleaned{};
    // The literal is split before the b because a hex escape takes in every hex digit that
    // follows: "\xc3b" would be read as one escape that is out of range. The control byte, 0x7F
    // and 0xC3 have to vanish, and so does the leading blank.
    EXPECT_EQ(CleanStr(" 1.2\x01\x7f\xc3"
                       "b",
                       cleaned),
              0);
    EXPECT_EQ(text_of(cleaned), "1.2b");
    copy_text(cleaned, "kept");
    // An empty input answers 1 and leaves the target as it was, so a caller that ignores the
    // result keeps the previous text.
    EXPECT_EQ(CleanStr("", cleaned), 1);
    EXPECT_EQ(text_of(cleaned), "kept");

    VpdText version{};
    copy_text(version, "0.0");
    // A version that counts as zero is replaced in its own buffer by "N/A". One that does not,
    // like 8.07.00 below, gives a nonzero number and keeps its text.
    EXPECT_EQ(getVersion(version), 0u);
    EXPECT_EQ(text_of(version), "N/A");
    copy_text(version, "8.07.00");
    EXPECT_EQ(getVersion(version), 15u);
    EXPECT_EQ(text_of(version), "8.07.00");
}

TEST(FcChipTypes, WwnTexts) {
    const std::uint8_t bytes[8] = {0x21, 0x00, 0x00, 0x0E, 0x1E, 0xAB, 0xCD, 0xEF};
    EXPECT_EQ(wwn_text(bytes), "21:00:00:0e:1e:ab:cd:ef");
    struct ParseCase {
        std::string text;
        bool accepted;
        std::array<std::uint8_t, 8> wwn;
    };
    // The accepted rows show how the parse stops. A byte takes at most two hex digits and a colon
    // must follow before the next one: "123:45" gives 0x12 and ends at the 3, and 200 f's give a
    // single 0xFF. Bytes not reached become zero, and groups after the eighth are ignored. Text
    // without any hex digit is still accepted as all zero; just empty or blank text is refused.
    const ParseCase cases[] = {
        {"21:00:00:0E:1e:AB:cd:EF", true, {0x21, 0, 0, 0x0E, 0x1E, 0xAB, 0xCD, 0xEF}},
        {"21:00", true, {0x21, 0, 0, 0, 0, 0, 0, 0}},
        {"zz", true, {}},
        {"2", true, {0x02, 0, 0, 0, 0, 0, 0, 0}},
        {"123:45", true, {0x12, 0, 0, 0, 0, 0, 0, 0}},
        {std::string(200, 'f'), true, {0xFF, 0, 0, 0, 0, 0, 0, 0}},
        {"11:22:33:44:55:66:77:88:99:aa", true, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}},
        {"", false, {9, 9, 9, 9, 9, 9, 9, 9}},
        {" ", false, {9, 9, 9, 9, 9, 9, 9, 9}},
        {" \t\n", false, {9, 9, 9, 9, 9, 9, 9, 9}},
    };
    for (const ParseCase& c : cases) {
        std::array<std::uint8_t, 8> wwn;
        // The nines are a marker. A refused text must leave them in place, while an accepted one
        // must overwrite all eight bytes, so a parser that skipped the unread bytes would show up
        // here.
        wwn.fill(9);
        EXPECT_EQ(parse_wwn_text(c.text, wwn), c.accepted) << c.text;
        EXPECT_EQ(wwn, c.wwn) << c.text;
    }
}

// ---- VPD ----

using Bytes = std::vector<std::uint8_t>;

// Takes a string_view, so the length travels with the data and a zero byte inside a keyword's data
// is copied like any other.
void append(Bytes& to, std::string_view text) { to.insert(to.end(), text.begin(), text.end()); }

// An identifier string, a read-only area with the keywords and, unless
// `end` is false, the end tag.
Bytes vpd_image(std::string_view product, const std::vector<std::pair<std::string, std::string>>& keywords,
                bool end = true) {
    // The tag is followed by a length of two bytes, low byte first. The high byte is fixed at
    // zero, so a product text of more than 255 characters would get a wrong length.
    Bytes image = {0x82, static_cast<std::uint8_t>(product.size()), 0};
    append(image, product);
    // The length of the read-only area is left at zero, and the tests still expect its keywords to
    // be found. The walk is therefore bounded by the count, the buffer and the end tag, not by
    // this length.
    image.insert(image.end(), {0x90, 0, 0});
    for (const auto& [keyword, data] : keywords) {
        append(image, keyword);
        // A keyword is two letters, one length byte and the data, so its data can hold at most 255
        // characters.
        image.push_back(static_cast<std::uint8_t>(data.size()));
        append(image, data);
    }
    if (end) image.push_back(0x78);
    return image;
}

// Several values carry blanks or tabs so that the stored texts prove the trimming. RM and V9 hold
// different numbers, 8.05.02 and 8.05.03, which shows whose value ends up in the flash image and
// multiboot texts. V2 and RV have no stored text to compare.
const std::vector<std::pair<std::string, std::string>> kEveryKeyword = {
    {"PN", "PN-1"},    {"EC", "EC-2"},      {"SN", "AB12"},  {"V0", "misc"},   {"MN", "1E6B"},
    {"V1", " 4.02 "},  {"V3", "\t9.12.1 "}, {"V4", " 3.63"}, {"V5", "4.12  "}, {"RM", " 8.05.02 "},
    {"V9", "8.05.03"}, {"FC", "fc-1"},      {"FN", "fru-9"}, {"RV", "\x11"},   {"V2", "ignored"},
};

// PrintVPD writes its results to the g_ globals and sets just those whose keyword it meets.
// Without clearing first, a text from an earlier walk would pass for one of this walk, and the
// checks for an empty text would mean nothing.
void walk(const Bytes& image, std::uint32_t count) {
    ClearVPDTexts();
    PrintVPD(image, count);
}

TEST(FcVpd, EveryKeywordIsStoredWithItsLabel) {
    // The image is 144 bytes long, so a count of 512 goes past it and the walk has to end at the
    // end tag.
    walk(vpd_image("BK2772 32Gb FC", kEveryKeyword), 512);
    // The label is stored as part of the text, so readers of these globals do not add one. The
    // multiboot version is the exception and holds the bare number.
    const std::pair<const VpdText*, const char*> expected[] = {
        {&g_productId, "Product Identifier:BK2772 32Gb FC"},
        {&g_partNumber, "Part Number:PN-1"},
        {&g_engineeringDateCode, "Engineering Date Code:EC-2"},
        {&g_serialNumber, "Serial Number:AB12"},
        {&g_miscInfo, "Miscellaneous Information:misc"},
        {&g_manufacturingId, "Manufacturing Id:1E6B"},
        {&g_efiVersion, "EFI Driver Version:4.02"},
        {&g_fwVersion, "Firmware Version:9.12.1"},
        {&g_biosVersion, "BIOS Version:3.63"},
        {&g_fcodeVersion, "FCode Version:4.12"},
        {&g_flashImageVersion, "Flash Image Version:8.05.03"},
        {&g_multibootVersion, "8.05.03"},
        {&g_fcCodeVersion, "FC Code:fc-1"},
        {&g_fruNumberVersion, "Fru Number:fru-9"},
    };
    for (const auto& [text, value] : expected) EXPECT_EQ(text_of(*text), value);
}

TEST(FcVpd, TheWalkStaysWithinItsBytes) {
    // No end tag: walked up to the count, the keyword past it not read.
    Bytes image = vpd_image("P", {{"PN", "A"}, {"SN", "B"}}, false);
    // The image has 15 bytes: 3 and 1 for the identifier, 3 for the area's header and 4 for each
    // of the two keywords. A count of 11 ends exactly after PN, so SN must not be stored although
    // its bytes are in the buffer.
    walk(image, static_cast<std::uint32_t>(image.size() - 4));
    EXPECT_EQ(text_of(g_partNumber), "Part Number:A");
    EXPECT_EQ(text_of(g_serialNumber), "");

    // An identifier string whose length points past the end.
    Bytes long_id = {0x82, 0xFF, 0x01, 'X'};
    // The length bytes read 0x01FF, which is 511, while a single byte follows. Nothing is stored,
    // not even the part that is there.
    walk(long_id, 512);
    EXPECT_EQ(text_of(g_productId), "");

    // A keyword whose length runs past the count; a header cut short.
    Bytes cut = vpd_image("P", {{"PN", "ABCDEFGH"}}, false);
    // One byte less than the image leaves seven of the eight data bytes in reach. The keyword is
    // dropped as a whole, not stored shortened.
    walk(cut, static_cast<std::uint32_t>(cut.size() - 1));
    EXPECT_EQ(text_of(g_partNumber), "");
    // Each possible count cuts the image at another place, inside the tags, the lengths and the
    // data. No text is checked here; the walk must return without leaving the buffer.
    for (std::uint32_t count = 0; count <= cut.size(); ++count) walk(cut, count);

    // A count past the buffer reads the buffer only (ASan watches).
    const Bytes exact = vpd_image("P", {{"EC", "E"}}, false);
    walk(exact, 100000);
    EXPECT_EQ(text_of(g_engineeringDateCode), "Engineering Date Code:E");

    // Data with a zero byte stops at it.
    walk(vpd_image("P", {{"MN", std::string("ab\0cd", 5)}}), 512);
    // The image did hold all five bytes, because the string was built with an explicit length;
    // from the bare literal it would have ended at "ab" and tested nothing. The stored text is cut
    // at the zero byte.
    EXPECT_EQ(text_of(g_manufacturingId), "Manufacturing Id:ab");
}

TEST(FcVpd, TheSummaryKeepsTheFieldsThatFit) {
    walk(vpd_image("PROD", kEveryKeyword), 512);
    // The entry is used again for each build below. BuildVPDData takes its texts from the globals
    // filled by the last walk, so the walk has to come first, and it replaces both VPDData and
    // FlashMultiBootVersion.
    FCPortListEntry entry{};
    BuildVPDData(entry, kChipType32Gb);
    EXPECT_EQ(field_text(entry.VPDData),
              "Product Identifier:PROD;Part Number:PN-1;Serial Number:AB12;Engineering Date Code:EC-2;"
              "FC Code:fc-1;Fru Number:fru-9;Miscellaneous Information:misc;Manufacturing Id:1E6B;"
              "EFI Driver Version:4.02;Firmware Version:9.12.1;BIOS Version:3.63;FCode Version:4.12");
    // The walk did store a multiboot text. For a chip that is not converged it is withheld as
    // "N/A", and the flash image version is left out of the summary.
    EXPECT_EQ(field_text(entry.FlashMultiBootVersion), "N/A");
    // Type 21 is converged, so the same stored texts now give one field more at the end, and the
    // multiboot version is shown.
    BuildVPDData(entry, 21);
    EXPECT_TRUE(field_text(entry.VPDData).ends_with(";FCode Version:4.12;Flash Image Version:8.05.03"));
    EXPECT_EQ(field_text(entry.FlashMultiBootVersion), "8.05.03");

    // Without a multiboot text on a converged chip: "Unknown".
    walk(vpd_image("PROD", {{"PN", "1"}}), 512);
    BuildVPDData(entry, 26);
    // The empty serial number and date code leave their separators behind, which gives the two at
    // the end. The fields after them add a separator only along with a text, so the missing ones
    // leave no trace.
    EXPECT_EQ(field_text(entry.VPDData), "Product Identifier:PROD;Part Number:1;;");
    EXPECT_EQ(field_text(entry.FlashMultiBootVersion), "Unknown");

    // Fields past 2046 characters: those that fit, in order; one that does
    // not leaves its ";".
    ClearVPDTexts();
    // The texts are set directly, because vpd_image writes lengths of a single byte and could not
    // carry 2000 characters.
    copy_text(g_productId, std::string(2000, 'p'));
    copy_text(g_fcCodeVersion, std::string(30, 'c'));
    copy_text(g_fruNumberVersion, std::string(20, 'f'));
    copy_text(g_miscInfo, "m");
    copy_text(g_manufacturingId, std::string(40, 'i'));
    BuildVPDData(entry, kChipType32Gb);
    // Traced: 2000, four separators and 30 make 2034 characters. A separator and the 20 f's would
    // reach 2055, past 2046, so the separator alone stays, at 2035. ";m" gives 2037 and the next
    // separator 2038, after which the 40 i's no longer fit. A field that is too long does not stop
    // shorter ones after it.
    const std::string expected = std::string(2000, 'p') + ";;;;" + std::string(30, 'c') + ";;m;";
    EXPECT_EQ(field_text(entry.VPDData), expected);
    EXPECT_LE(field_text(entry.VPDData).size(), 2047u);
}

// The BIOS text comes from the device's option ROM string and is cleaned like VPD text. The other
// three come from binary version bytes that count once BIValid says so; until then they read
// "N/A".
TEST(FcVpd, OptionRomVersions) {
    MORIX_SDMDevice d = device_of(0x2261);
    // Six bytes: a blank, "7.10" and a control byte. The terminator is not copied, but the record
    // was zeroed, so a zero follows.
    std::memcpy(d.DeviceNodeProperty.OptionRomVersion, " 7.10\x01", 6);
    GetHBAOptionROMVersions(&d);
    EXPECT_EQ(text_of(g_optionROMBIOS), "7.10");
    EXPECT_EQ(text_of(g_optionROMFCode), "N/A");
    EXPECT_EQ(text_of(g_optionROMEFI), "N/A");
    EXPECT_EQ(text_of(g_optionROMFirmware), "N/A");
    // The three bits make the three version arrays below count. Setting them before the bytes are
    // filled is harmless, as nothing reads them until the next call.
    d.DeviceNodeProperty.BIValid = 0x7;
    const std::uint8_t fw[4] = {9, 12, 1, 0}, efi[4] = {7, 40, 0, 0}, fcode[4] = {4, 2, 5, 0};
    std::memcpy(d.DeviceNodeProperty.BIFwVersion, fw, 4);
    std::memcpy(d.DeviceNodeProperty.BIEfiVersion, efi, 4);
    std::memcpy(d.DeviceNodeProperty.BIFCodeVersion, fcode, 4);
    // The returned text is the firmware version. Numbers after the first are padded to two digits
    // where needed, so 9, 12, 1 reads "9.12.01" and 4, 2 reads "4.02"; the fourth byte is not
    // printed.
    EXPECT_STREQ(GetHBAOptionROMVersions(&d), "9.12.01");
    EXPECT_EQ(text_of(g_optionROMEFI), "7.40");
    EXPECT_EQ(text_of(g_optionROMFCode), "4.02");
    // The 2 Gb chips of types 6 and 7 print three FCode numbers.
    d.DeviceChipProperty.DeviceID = 0x6322;
    // The bytes are unchanged from the call before. The device ID alone now makes the third FCode
    // number, 5, appear.
    GetHBAOptionROMVersions(&d);
    EXPECT_EQ(text_of(g_optionROMFCode), "4.02.05");
}

// ---- The FC port list ----

const std::vector<const _morix_protocol_t*> fc_functions() {
    std::vector<const _morix_protocol_t*> found;
    // Collects the FC and FCoE functions in tree order. The comparison relies on the enumeration
    // placing those protocol types up to MORIX_PROTOCOL_FCOE and the NIC ones after it; a new
    // value in between would change which functions are expected.
    for (const _morix_protocol_t* p : apitest::protocols(MORIX_GetAdapterList()))
        if (p->ProtocolType <= MORIX_PROTOCOL_FCOE) found.push_back(p);
    return found;
}

// Returns copies of the keys, so that they can still be compared after the list was rebuilt or
// emptied.
std::vector<std::string> list_keys() {
    std::vector<std::string> keys;
    for (const FCPortListEntry& entry : g_FCPortList) keys.push_back(field_text(entry.InstanceID));
    return keys;
}

TEST(FcPortList, FollowsTheTreeTheRefreshAndTheCleanUp) {
    in_child([] {
        // Declared outside the inner block, as the keys are looked at once more after the stand is
        // gone.
        std::vector<std::string> first;
        {
            Stand stand;
            // The first request is what fills g_FCPortList. Looking at the list before it would
            // find it empty.
            ASSERT_TRUE(stand.names(kFCPort).status.ok());
            const auto functions = fc_functions();
            ASSERT_EQ(g_FCPortList.count, functions.size());
            ASSERT_EQ(g_FCPortList.count, 6u);
            for (std::size_t i = 0; i < functions.size(); ++i) {
                const FCPortListEntry& entry = g_FCPortList.entries[i];
                // The entry must hold the address of the record in the library's own tree, not a
                // copy. That is why the list has to be rebuilt whenever the tree is.
                EXPECT_EQ(entry.pDevice, &functions[i]->FCInfo.Device);
                EXPECT_EQ(entry.Valid, 1);
                // IsFCoE follows from the chip type alone, not from the protocol type of the
                // function.
                EXPECT_EQ(entry.IsFCoE, IsConvergedChipType(GetYDQType(entry.pDevice)) ? 1 : 0);
            }
            first = list_keys();
            // The converged adapter's two FCoE functions; its NIC functions
            // and the NIC adapter's add none.
            EXPECT_EQ(std::count_if(g_FCPortList.begin(), g_FCPortList.end(),
                                    [](const FCPortListEntry& e) { return e.IsFCoE == 1; }),
                      2);
            // The refresh may replace the library's tree, which would leave old device pointers
            // dangling. The keys must come out the same and in the same order, while the pointer
            // is compared with a newly read tree.
            const cmpitest::Outcome refreshed = stand.invoke(stand.method("Brenik_Server", "RefreshConfiguration"));
            ASSERT_EQ(refreshed.data, std::vector<Value>{Value::uint32(0)});
            EXPECT_EQ(list_keys(), first);
            EXPECT_EQ(g_FCPortList.entries[0].pDevice, &fc_functions()[0]->FCInfo.Device);
            // Unloading runs the provider's clean-up. Both the count and the array have to go: a
            // count left behind would send a later loop over an array that no longer exists.
            stand.broker().unload(providertest::kProvider);
            EXPECT_EQ(g_FCPortList.count, 0u);
            EXPECT_EQ(g_FCPortList.entries, nullptr);
        }
        // A key is the serial number, the node name and the port name joined by underscores.
        EXPECT_NE(std::find(first.begin(), first.end(), "BKF2261A0412_20:00:00:1e:6b:61:04:12_21:00:00:1e:6b:61:04:12"),
                  first.end());
    });
}

// After the caller refreshed the device record: the link fields follow it,
// the key, VPD, PCI fields and top speed keep the build's values.
TEST(FcPortList, UpdatePortPropertyFollowsTheRefreshedRecord) {
    in_child([] {
        Stand stand;
        ASSERT_TRUE(stand.names(kFCPort).status.ok());
        FCPortListEntry& entry = g_FCPortList.entries[0];
        // A full copy, needed because `entry` is a reference and changes with the update.
        const FCPortListEntry before = entry;
        // This refers to the record inside the library's tree. Writing to it here stands in for a
        // refresh of the device by the caller, which updatePortProperty expects to have happened;
        // it is given just an index.
        DEVICEPORTPROPERTY& port = entry.pDevice->DevicePortProperty;
        port.PortState = 3;
        port.PortType = 9;
        port.PortSpeed = 100;
        // A zero in the middle byte next to a nonzero last one: the ID has to be taken over byte
        // by byte and not as a text that ends at the zero.
        port.PortID[1] = 0;
        port.PortID[2] = 0x77;
        port.WWN[7] = 0xAB;
        port.ScmCongestionSeverity = 5;
        std::fill(std::begin(port.AdjacentFabricWWN), std::end(port.AdjacentFabricWWN), std::uint8_t{0});
        // Cleared so that the check below proves the update marks the entry valid again.
        entry.Valid = 0;
        updatePortProperty(0);
        EXPECT_EQ(entry.Valid, 1);
        // The entry holds translated values: state 3 becomes 6, type 9 becomes 17, and speed code
        // 100 becomes 68,000,000,000 bits per second.
        EXPECT_EQ(entry.PortState, 6);
        EXPECT_EQ(entry.PortType, 17);
        EXPECT_EQ(entry.Speed, 68000000000u);
        EXPECT_EQ(entry.PortID[1], 0);
        EXPECT_EQ(entry.PortID[2], 0x77);
        EXPECT_TRUE(field_text(entry.PortName).ends_with(":ab"));
        EXPECT_EQ(entry.ScmCongestionSeverity, 5);
        // An adjacent fabric name of eight zero bytes is shown as a text and not as a row of
        // zeros.
        EXPECT_EQ(field_text(entry.AdjacentFabricWWN), "Not Available");
        // The port name in the record now ends in ab, yet the key keeps the name it was built
        // with. Clients hold on to the key, so it must not move under them.
        EXPECT_EQ(field_text(entry.InstanceID), field_text(before.InstanceID));
        EXPECT_EQ(field_text(entry.VPDData), field_text(before.VPDData));
        EXPECT_EQ(entry.MaxSpeed, before.MaxSpeed);
        EXPECT_EQ(entry.PCIBusNumber, before.PCIBusNumber);
        // An index past the list changes nothing.
        updatePortProperty(g_FCPortList.count);
    });
}

// A port of its own on an adapter of its own.
json port_adapter(const std::string& serial, int device_id, std::uint32_t host_no, json port_extra,
                  json adapter_extra = json::object()) {
    // The host number also yields the bus, 0x20 plus the number, and the default port names, so
    // ports with different numbers never collide. Host number 1 is on bus 0x21, which
    // EntriesOfDescribedPorts checks. The number has to be unique within one host.
    return bktest::adapter(serial, device_id,
                           json::array({bktest::function(0x20 + static_cast<int>(host_no), 0, 0,
                                                         json::array({bktest::phys_port(host_no, port_extra)}))}),
                           adapter_extra);
}

// The host description carries VPD as hex text, so an image from vpd_image passes through here
// before it goes into the JSON.
std::string hex_of(const Bytes& bytes) {
    std::string text;
    // Room for two digits and the terminator.
    char pair[3];
    for (const std::uint8_t b : bytes) {
        std::snprintf(pair, sizeof pair, "%02x", b);
        text += pair;
    }
    return text;
}

// The entry of the adapter with this serial number.
const FCPortListEntry& entry_of(std::string_view serial) {
    for (const FCPortListEntry& entry : g_FCPortList)
        if (field_text(entry.SerialNumber) == serial) return entry;
    // ADD_FAILURE records the miss but does not leave the function, so a reference still has to be
    // returned. The static entry outlives the call, and the other checks of the test go on.
    ADD_FAILURE() << "no entry of " << serial;
    static const FCPortListEntry none{};
    return none;
}

TEST(FcPortList, EntriesOfDescribedPorts) {
    // The first four bytes are zero. A check for a missing name that looked at half of it would
    // take this for no fabric at all.
    const std::string half_fabric = "00:00:00:00:10:20:30:40";
    // The switch port lists the port name made from host number 2, which is the HALF adapter. That
    // ties the adapter to this fabric.
    json fabric = {
        {"name", half_fabric},
        {"switches", json::array({{{"wwn", half_fabric},
                                   {"domain_id", 1},
                                   {"ports", json::array({{{"wwpn", "20:01:00:05:1e:4a:30:01"},
                                                           {"number", 1},
                                                           {"type", "0x81"},
                                                           {"attached", json::array({bktest::wwn(0x21, 2)})}}})}}})}};
    // Each adapter is there for one question: AB12 for the key, port ID and VPD, HALF for the
    // fabric name, SLOW for a speed code without a speed, CNA9 for a converged chip, and NIC9 to
    // show that a NIC adapter adds no entry.
    json host = bktest::host(json::array({
        port_adapter(
            "AB12", 0x2261, 1,
            {{"wwnn", "20:00:00:0e:1e:11:22:33"}, {"wwpn", "21:00:00:0e:1e:11:22:33"}, {"port_id", "0x0a0033"}},
            {{"vpd", hex_of(vpd_image("BK FC", kEveryKeyword))}}),
        port_adapter("HALF", 0x2031, 2, {{"fabric_name", half_fabric}, {"speed", 16}, {"topology", 8}}),
        port_adapter("SLOW", 0x2532, 3, {{"speed", 3}}),
        port_adapter("CNA9", 0x8031, 4, {{"speed", 16}}),
        bktest::nic_adapter("NIC9", 0x8020, json::array({bktest::nic_function(0x30, 0, 0, "vmnic9")})),
    }));
    host["fabrics"] = json::array({fabric});
    in_child(host, [&] {
        Stand stand;
        ASSERT_TRUE(stand.names(kFCPort).status.ok());
        ASSERT_EQ(g_FCPortList.count, 4u);
        const FCPortListEntry& ab12 = entry_of("AB12");
        // The names come from the description here, not from the host number, so the expected key
        // can be written out in full.
        EXPECT_EQ(field_text(ab12.InstanceID), "AB12_20:00:00:0e:1e:11:22:33_21:00:00:0e:1e:11:22:33");
        // A zero middle byte keeps the last one.
        EXPECT_EQ(ab12.PortID, (std::array<std::uint8_t, 3>{0x0a, 0x00, 0x33}));
        EXPECT_EQ(field_text(ab12.PrincipalFabricWWN), "Not Available");
        EXPECT_EQ(field_text(ab12.AdjacentFabricWWN), "Not Available");
        EXPECT_EQ(ab12.MaxSpeed, 34000000000u);
        EXPECT_EQ(field_text(ab12.VPDData),
                  "Product Identifier:BK FC;Part Number:PN-1;Serial Number:AB12;Engineering Date Code:EC-2;"
                  "FC Code:fc-1;Fru Number:fru-9;Miscellaneous Information:misc;Manufacturing Id:1E6B;"
                  "EFI Driver Version:4.02;Firmware Version:9.12.1;BIOS Version:3.63;FCode Version:4.12");
        // Bus 0x20 plus host number 1, as port_adapter set it.
        EXPECT_EQ(ab12.PCIBusNumber, 0x21u);
        EXPECT_EQ(ab12.IsFCoE, 0);

        const FCPortListEntry& half = entry_of("HALF");
        // A WWN whose first half is zero is formatted.
        EXPECT_EQ(wwn_text(half.pDevice->DevicePortProperty.PrincipalFabricWWN), half_fabric);
        EXPECT_EQ(field_text(half.PrincipalFabricWWN), half_fabric);
        // Speed code 16 on an FC chip and on a converged one; code 3.
        EXPECT_EQ(half.Speed, 17000000000u);
        // The same speed code 16 means 17,000,000,000 on this chip and 10,625,000,000 on the
        // converged CNA9 below, so a code has no fixed speed without the chip.
        EXPECT_EQ(half.MaxSpeed, 17000000000u);
        // Code 3 has no speed and gives 0. The top speed comes from the chip and stays
        // 8,500,000,000 all the same.
        EXPECT_EQ(entry_of("SLOW").Speed, 0u);
        EXPECT_EQ(entry_of("SLOW").MaxSpeed, 8500000000u);
        const FCPortListEntry& cna = entry_of("CNA9");
        EXPECT_EQ(cna.IsFCoE, 1);
        EXPECT_EQ(cna.Speed, 10625000000u);
        EXPECT_EQ(cna.MaxSpeed, 10625000000u);
        // The MAC address is the six bytes at offset 64 of the device's current NVRAM image.
        EXPECT_EQ(0, std::memcmp(cna.ENodeMACAddress.data(), cna.pDevice->DeviceCurrentNVRAM + 64, 6));
    });
}

// ---- BrenikFC_Port instances ----

const Value* property(const cmpitest::Instance& instance, const char* name) {
    // A missing property is reported here with its name, and the static empty value is returned in
    // its place. Callers can therefore dereference the result at once. Code that expects a
    // property to be absent has to ask the instance directly, or this helper fails the test.
    const Value* value = instance.property(name);
    EXPECT_NE(value, nullptr) << name;
    static const Value none;
    return value == nullptr ? &none : value;
}

// These shorthands put the CMPI type next to the number, as the setter refuses a right number of
// the wrong type.
Value u8(std::uint64_t v) { return Value::integer(CMPI_uint8, v); }
Value u16(std::uint64_t v) { return Value::integer(CMPI_uint16, v); }
Value u64(std::uint64_t v) { return Value::integer(CMPI_uint64, v); }
// Widens by sign into the 64 bits a Value stores. For -1 the low half is 0xFFFFFFFF and the high
// half is filled with ones; for 77 the high half stays zero. Without the filling, -1 would look
// like 4,294,967,295.
Value s32(std::int64_t v) {
    return Value::integer(
        CMPI_sint32, static_cast<std::uint64_t>(static_cast<std::uint32_t>(v)) | (v < 0 ? 0xFFFFFFFF00000000u : 0));
}

std::string boot_name(const std::uint8_t (&bytes)[8]) { return wwn_text(bytes); }

// What the instance of `entry` holds, from the entry, the device record and
// the library's own answers for the port.
void expect_port_instance(const cmpitest::Instance& instance, const FCPortListEntry& entry) {
    // Expected values come from two places: the entry for what was fixed when the list was built,
    // such as speeds and VPD, and the device record for the rest.
    MORIX_SDMDevice* device = entry.pDevice;
    SCOPED_TRACE(field_text(entry.InstanceID));
    const CHIPPROPERTY& chip = device->DeviceChipProperty;
    // Some values are derived. DeviceNumber is the low 16 bits of the instance number,
    // IsVirtualPort is true for interface type 3, and ScmSupport keeps two bits of the driver
    // attributes, in place and not shifted down.
    const std::pair<const char*, Value> identity[] = {
        {"InstanceID", Value::string(field_text(entry.InstanceID))},
        {"SerialNumber", Value::string(field_text(entry.SerialNumber))},
        {"AdapterModel", Value::string(field_text(device->DeviceNodeProperty.Model))},
        {"PhyPortNumber", s32(entry.PhyPortNumber)},
        {"DeviceNumber", u16(device->Instance & 0xFFFF)},
        {"NodeName", Value::string(wwn_text(device->DeviceNodeProperty.WWN))},
        {"PortName", Value::string(wwn_text(device->DevicePortProperty.WWN))},
        {"LinkStatus", s32(static_cast<std::int32_t>(device->DeviceStatusWord))},
        {"LinkState2", Value::uint32(device->DevicePortProperty.LinkState2)},
        {"LinkState3", Value::uint32(device->DevicePortProperty.LinkState3)},
        {"Speed", u64(entry.Speed)},
        {"MaxSpeed", u64(entry.MaxSpeed)},
        {"DeviceID", Value::uint32(chip.DeviceID)},
        {"ProtocolSubSystemID", Value::uint32(chip.SubSystemID)},
        {"FirmwareVersion", Value::string(field_text(device->DeviceNodeProperty.FirmwareVersion))},
        {"DriverVersion", Value::string(field_text(device->DeviceNodeProperty.DriverVersion))},
        {"ChipType", Value::uint32(chip.ChipType)},
        {"VPDData", Value::string(field_text(entry.VPDData))},
        {"SupportedSpeed", u8(device->DevicePortProperty.SupportedSpeed)},
        {"ScmSupport", u64(device->DeviceDriverProperty.Attributes & 0x04800000u)},
        {"IsVirtualPort", u8(device->DeviceNodeProperty.InterfaceType == 3)},
        {"ConnectionMode", u8(device->DevicePortProperty.ConnectionMode)},
        {"DriverAttr", Value::uint32(device->DeviceDriverProperty.Attributes)},
        {"IOThrottling", u8(device->DevicePortProperty.IOThrottling)},
        {"MaxBusWidth", Value::string(GetPCIWidthString((chip.PcieLinkCap >> 4) & 0x3F))},
        {"MaxBusSpeed", Value::string(GetPCISpeedString(chip.PcieLinkCap & 0xF))},
        {"NegotiatedWidth", Value::string(GetPCIWidthString((chip.PcieLinkStat >> 4) & 0x3F))},
        {"NegotiatedSpeed", Value::string(GetPCISpeedString(chip.PcieLinkStat & 0xF))},
        {"ENodeMACAddress", Value::string(entry.IsFCoE ? "" : "Not Available")},
    };
    for (const auto& [name, value] : identity) {
        // For an FCoE port the table's entry is a mere placeholder. The real address is compared
        // just below, from the NVRAM bytes.
        if (std::string_view(name) == "ENodeMACAddress" && entry.IsFCoE) continue;
        EXPECT_EQ(*property(instance, name), value) << name;
    }
    if (entry.IsFCoE) {
        // Capital hex digits here, unlike the WWN texts, which are in small letters. Seventeen
        // characters and the terminator fit in the 24 bytes.
        char mac[24];
        const std::uint8_t* m = device->DeviceCurrentNVRAM + 64;
        std::snprintf(mac, sizeof mac, "%02X:%02X:%02X:%02X:%02X:%02X", m[0], m[1], m[2], m[3], m[4], m[5]);
        EXPECT_EQ(*property(instance, "ENodeMACAddress"), Value::string(mac));
    }

    // The library gets a buffer of HBA_PARAMS_INFO_BUFFER_SIZE bytes, of which HBAParamsInfo
    // describes the start. The spare bytes make up the difference, so a write of the whole buffer
    // cannot reach the variables behind it. The declaration requires the structure to be smaller
    // than the buffer.
    struct {
        HBAParamsInfo info;
        std::uint8_t spare[HBA_PARAMS_INFO_BUFFER_SIZE - sizeof(HBAParamsInfo)];
    } record{};
    std::uint8_t work[96] = {};
    const bool params = MORIX_GetHBAParamsInfo(device, &record.info, work, 1) == 0;
    // When the parameters cannot be read, the instance leaves these properties out instead of
    // showing zeros. DataRate stands for the group.
    EXPECT_EQ(instance.property("DataRate") != nullptr, params);
    if (params) {
        // The table pairs a property name with a pointer to a member of HBAParamsInfo, so a
        // parameter added to it is checked here without further code.
        for (const HbaParameter& p : hba_general_parameters())
            EXPECT_EQ(*property(instance, p.name), s32(static_cast<std::int32_t>(record.info.*p.field))) << p.name;
        EXPECT_EQ(*property(instance, "EnableVirtualLane"), s32(record.info.EnableVirtualLane));
    }
    // This call fills the same record again. The parameter checks above must stay before it, or
    // they would compare against overwritten data.
    if (MORIX_GetBootDeviceInfo(device, &record.info, 1) == 0) {
        EXPECT_EQ(*property(instance, "BootPortName"), Value::string(boot_name(record.info.BootPortName)));
        EXPECT_EQ(*property(instance, "BootLunNumber"), u16(record.info.BootLunNumber));
        EXPECT_EQ(*property(instance, "Alt2BootPortName"), Value::string(boot_name(record.info.AltBootPortName2)));
        EXPECT_EQ(*property(instance, "Alt3BootLunNumber"), u16(record.info.AltBootLunNumber3));
        EXPECT_EQ(*property(instance, "DisableBIOS"), s32(static_cast<std::int32_t>(record.info.DisableBIOS)));
        EXPECT_EQ(*property(instance, "EnableSelectiveLUN"), s32(static_cast<std::int32_t>(record.info.SelectiveLun)));
        EXPECT_EQ(*property(instance, "ForceWorldLogin"), s32(static_cast<std::int32_t>(record.info.ForceWorldLogin)));
    }

    const int chip_type = GetYDQType(chip.DeviceID);
    std::uint8_t personality = 0;
    // Just types 21 and 24 have a personality, and the condition's order keeps the library from
    // being asked about any other chip. 255 means none, whether by chip or because the read
    // failed.
    const bool has_personality =
        (chip_type == 21 || chip_type == 24) && MORIX_GetPersonalityType(device, &personality) == 0;
    EXPECT_EQ(*property(instance, "PersonalityType"), u8(has_personality ? personality : 255));

    std::uint8_t option = 0, configured = 0, state = 0, negotiated = 0;
    char reason[64] = {};
    const bool bbcr = MORIX_FCGetBBCSupportInfoEx(device, &option, &configured, &state, &negotiated, reason, 64) == 0;
    // Three outcomes: 0 when the state cannot be read, 1 when it can and recovery is off, 2 when
    // it is on. A reader must not take 0 for "off".
    EXPECT_EQ(*property(instance, "BBCRSupport"), Value::uint32(!bbcr ? 0 : option != 0 ? 2 : 1));
    EXPECT_EQ(*property(instance, "BBCRConfiguredSCN"), Value::uint32(bbcr ? configured : 0));

    std::uint32_t fec = 0;
    // Just the failed read is pinned, to 0. What a successful one gives is covered by the FEC
    // tests further down.
    if (MORIX_FCGetFECSupportInfo(device, &fec) != 0) {
        EXPECT_EQ(*property(instance, "FECSupport"), Value::uint32(0));
    }

    std::uint32_t vlan = 0;
    std::uint8_t priority = 0;
    const bool vlan_read = MORIX_GetFCFPrimVLANConfig(device, &vlan, &priority) == 0;
    EXPECT_EQ(*property(instance, "FCoEConfigValid"), u8(vlan_read));
    // FCoEConfigValid is always present and says whether the VLAN properties are. A client has to
    // look at it first, because the VLAN property is left out when the read fails.
    EXPECT_EQ(instance.property("FCFPrimVLANId") != nullptr, vlan_read);
    if (vlan_read) {
        EXPECT_EQ(*property(instance, "FCFPrimVLANId"), s32(static_cast<std::int32_t>(vlan)));
    }

    MORIX_FCoEGeneralInfo info{};
    const bool info_read = MORIX_GetFCoEGeneralInfo(device, &info) == 0;
    EXPECT_EQ(*property(instance, "FCoEInfoValid"), u8(info_read));
    if (info_read) {
        EXPECT_EQ(*property(instance, "vLanId"), Value::uint32(info.VLanId));
        // The arrays are rebuilt element by element so that their element types, uint8 and uint16,
        // are compared along with the numbers.
        std::vector<Value> mac;
        for (const std::uint8_t b : info.VNPortMacAddr) mac.push_back(u8(b));
        EXPECT_EQ(*property(instance, "vnPortMacAddr"), Value::array(CMPI_uint8, mac));
        std::vector<Value> mpi;
        for (const std::uint16_t w : info.MpiVersion) mpi.push_back(u16(w));
        EXPECT_EQ(*property(instance, "mpiVersion"), Value::array(CMPI_uint16, mpi));
    } else {
        // Asked on the instance itself, since property() would report the absence wanted here as a
        // failure.
        EXPECT_EQ(instance.property("vnPortMacAddr"), nullptr);
    }
}

TEST(FcPort, EveryPortOfTheBuiltInHost) {
    in_child([] {
        Stand stand;
        // The list does not exist before a first request, and the counts below are read from it.
        const cmpitest::Outcome names = stand.names(kFCPort);
        const cmpitest::Outcome all = stand.instances(kFCPort);
        ASSERT_TRUE(all.status.ok()) << all.status.msg;
        ASSERT_EQ(names.paths.size(), g_FCPortList.count);
        ASSERT_EQ(all.instances.size(), g_FCPortList.count);
        bool virtual_port = false;
        for (std::uint32_t i = 0; i < g_FCPortList.count; ++i) {
            const FCPortListEntry& entry = g_FCPortList.entries[i];
            // Names and instances come in the order of the list, which lets one index serve for
            // all three.
            EXPECT_EQ(*names.paths[i].key("InstanceID"), Value::string(field_text(entry.InstanceID)));
            expect_port_instance(all.instances[i], entry);
            virtual_port = virtual_port || all.instances[i].property("IsVirtualPort")->bits == 1;
            const cmpitest::Outcome got =
                stand.get(stand.request(kFCPort, {{"InstanceID", field_text(entry.InstanceID)}}));
            ASSERT_EQ(got.instances.size(), 1u);
            // A get has to return as many properties as the enumeration does for the same port;
            // the values themselves were compared just above.
            EXPECT_EQ(got.instances[0].properties.size(), all.instances[i].properties.size());
        }
        // The NPIV port of the 32 Gb adapter.
        EXPECT_TRUE(virtual_port);
        // What the description gives: the 8 Gb adapter's link words 0x42,
        // the converged adapter's 0x83.
        const auto found = [&](std::string_view serial) -> const cmpitest::Instance& {
            // Ports of one adapter share its serial number and the first match is taken, so this
            // suits values that are the same for the whole adapter.
            for (const cmpitest::Instance& instance : all.instances)
                if (instance.property("SerialNumber")->text == serial) return instance;
            ADD_FAILURE() << serial;
            return all.instances.front();
        };
        // Traced: 0x42 shifted right by four is 4, "x4", and its low four bits are 2, "5.0 Gtps".
        // 0x83 gives 8, "x8", and 3, "8 Gtps".
        EXPECT_EQ(*property(found("BKF2532B0077"), "MaxBusWidth"), Value::string("x4"));
        EXPECT_EQ(*property(found("BKF2532B0077"), "NegotiatedSpeed"), Value::string("5.0 Gtps"));
        EXPECT_EQ(*property(found("BKC8031C0150"), "NegotiatedWidth"), Value::string("x8"));
        EXPECT_EQ(*property(found("BKC8031C0150"), "MaxBusSpeed"), Value::string("8 Gtps"));
        EXPECT_EQ(*property(found("BKF2532B0077"), "PCIBusNumber"), Value::uint32(0x5e));
        // This adapter has chip type 12, for which no personality is read.
        EXPECT_EQ(*property(found("BKF2532B0077"), "PersonalityType"), u8(255));
    });
}

TEST(FcPort, EveryChipType) {
    // At least one ID for each chip type from 0 to 27, with a second one for type 12 and for type
    // 25. The position matters: the serial numbers count from 1, so 0x2071 is C27, 0x2261 is C28
    // and 0x2081 is C30 in the checks at the end.
    const int ids[] = {0x2100, 0x2200, 0x2300, 0x2310, 0x2312, 0x2322, 0x6312, 0x6322, 0x5422, 0x5432,
                       0x2422, 0x2432, 0x2532, 0x2533, 0x8432, 0x8000, 0x8001, 0x8020, 0x8021, 0x8022,
                       0x8023, 0x8030, 0x8031, 0x8032, 0x8033, 0x2031, 0x2071, 0x2261, 0x8044, 0x2081};
    json adapters = json::array();
    std::uint32_t n = 1;
    for (const int id : ids) {
        json extra = json::object();
        // These subsystem IDs select the 16 Gb variants. With the default one, 0x2261 has a top
        // speed of 34,000,000,000, as EntriesOfDescribedPorts shows.
        if (id == 0x2261) extra["sub_system_id"] = "0x029B";
        if (id == 0x2071) extra["sub_system_id"] = "0x02A2";
        adapters.push_back(port_adapter("C" + std::to_string(n), id, n, json::object(), extra));
        ++n;
    }
    in_child(bktest::host(adapters), [&] {
        Stand stand;
        const cmpitest::Outcome all = stand.instances(kFCPort);
        ASSERT_TRUE(all.status.ok()) << all.status.msg;
        ASSERT_EQ(all.instances.size(), g_FCPortList.count);
        // Compared with the library's tree and not with the 30 IDs, because a described adapter
        // need not yield an FC function.
        ASSERT_EQ(g_FCPortList.count, fc_functions().size());
        for (std::uint32_t i = 0; i < g_FCPortList.count; ++i)
            expect_port_instance(all.instances[i], g_FCPortList.entries[i]);
        // The 16 Gb variants of the 32 Gb family top at 16 Gb.
        EXPECT_EQ(entry_of("C28").MaxSpeed, 17000000000u);
        EXPECT_EQ(entry_of("C27").MaxSpeed, 17000000000u);
        EXPECT_EQ(entry_of("C30").MaxSpeed, 68000000000u);
    });
}

TEST(FcPort, KeysPropertyListsAndAHostWithoutFc) {
    in_child([] {
        Stand stand;
        stand.names(kFCPort);
        const std::string key = field_text(g_FCPortList.entries[0].InstanceID);
        // Keys match without regard to letter case. The cast to unsigned char is needed because
        // toupper is undefined for negative values, which a plain char can have.
        std::string upper = key;
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        cmpitest::Request r = stand.request(kFCPort, {{"InstanceID", upper}});
        r.properties = std::vector<std::string>{"Speed"};
        const cmpitest::Outcome got = stand.get(r);
        ASSERT_EQ(got.instances.size(), 1u);
        // One property was asked for and two come back: the key is always included, in the list's
        // own spelling and not in the caller's.
        ASSERT_EQ(got.instances[0].properties.size(), 2u);
        EXPECT_EQ(*property(got.instances[0], "InstanceID"), Value::string(key));
        EXPECT_EQ(*property(got.instances[0], "Speed"), u64(g_FCPortList.entries[0].Speed));
        // The message of a failed lookup is the key as given, so neither its length nor control
        // characters in it may be altered.
        for (const std::string& bad : {std::string("nope"), std::string(4096, 'k'), std::string("a\x01\x1f\x7f_b")}) {
            const cmpitest::Outcome missing = stand.get(stand.request(kFCPort, {{"InstanceID", bad}}));
            EXPECT_EQ(missing.status.rc, CMPI_RC_ERR_NOT_FOUND);
            EXPECT_EQ(missing.status.msg, bad);
        }
    });
    const json nic_only = bktest::host(
        json::array({bktest::nic_adapter("N1", 0x8020, json::array({bktest::nic_function(0x30, 0, 0, "vmnic1")}))}));
    in_child(nic_only, [] {
        Stand stand;
        const cmpitest::Outcome names = stand.names(kFCPort);
        EXPECT_TRUE(names.status.ok());
        EXPECT_TRUE(names.paths.empty());
        EXPECT_TRUE(stand.instances(kFCPort).instances.empty());
        // No array is made for an empty list. The lookup after this runs with a null pointer and
        // must stop at the count.
        EXPECT_EQ(g_FCPortList.entries, nullptr);
        EXPECT_EQ(stand.get(stand.request(kFCPort, {{"InstanceID", "x"}})).status.rc, CMPI_RC_ERR_NOT_FOUND);
    });
}

// ---- Settable properties ----

// One port per chip family the setter treats apart: 32 Gb (type 25), 16 Gb
// (24), 64 Gb (27), converged (21).
json settable_host() {
    // Each adapter has one port, and the first is the 32 Gb one that most of the cases set. Serial
    // numbers and host numbers must stay in step with key_of.
    return bktest::host(json::array({
        port_adapter("S25", 0x2261, 1, json::object()),
        port_adapter("S24", 0x2031, 2, json::object()),
        port_adapter("S27", 0x2081, 3, json::object()),
        port_adapter("S21", 0x8031, 4, json::object()),
    }));
}

// Puts together the key the provider is expected to build: serial number, node name and port name,
// the latter two as port_adapter's description gets them by default from the host number. Any
// number but 1 to 3 gives the S21 adapter.
std::string key_of(std::uint32_t host_no) {
    return "S" +
           std::string(host_no == 1   ? "25"
                       : host_no == 2 ? "24"
                       : host_no == 3 ? "27"
                                      : "21") +
           "_" + bktest::wwn(0x20, host_no) + "_" + bktest::wwn(0x21, host_no);
}

// Sends a modify request for one port. Without a property list, the names of the values given are
// used, so each of them is applied. An empty list is something else: it names nothing, and the
// request then writes nothing.
cmpitest::Outcome set_port(Stand& stand, const std::string& key, std::vector<cmpitest::NamedValue> values,
                           std::optional<std::vector<std::string>> properties = std::nullopt) {
    cmpitest::Request r = stand.request(kFCPort, {{"InstanceID", key}});
    r.instance.path = r.path;
    // The list is built from the values before they are moved into the instance; the other way
    // round it would be empty.
    if (!properties) {
        properties.emplace();
        for (const cmpitest::NamedValue& v : values) properties->push_back(v.name);
    }
    r.instance.properties = std::move(values);
    r.properties = std::move(properties);
    // The library's retries pause on the virtual clock.
    const brenik::testing::ClockFollower follow;
    // The follower above is a local object and lives until the call has returned, so it covers the
    // whole request.
    return stand.broker().modify(providertest::kProvider, r);
}

// The NVRAM and flash writes the driver was asked for while `body` ran.
std::size_t writes_during(const std::function<void()>& body) {
    // The journal covers exactly the time `body` runs. Status checks inside it are allowed, as a
    // read is not counted. Callback numbers 22 and 24 are the two that write.
    bksim::start_journal();
    body();
    std::size_t writes = 0;
    for (const bksim::JournalEntry& e : bksim::stop_journal())
        if (!e.converged && (e.callback_id == 22 || e.callback_id == 24)) ++writes;
    return writes;
}

// The port's instance as a new provider load in another process reads it.
void read_back(const std::string& key, const std::function<void(const cmpitest::Instance&)>& check) {
    // The check runs in a child with its own provider load, so a value held in the caller's
    // provider cannot pass for a stored one.
    brenik::testing::expect_in_child([&] {
        Stand stand;
        const cmpitest::Outcome got = stand.get(stand.request(kFCPort, {{"InstanceID", key}}));
        ASSERT_EQ(got.instances.size(), 1u) << got.status.msg;
        check(got.instances[0]);
    });
}

// One request, with the status, message and exact number of writes it must lead to. A count of 0
// beside an error shows that the request was refused before anything was written.
struct SetCase {
    const char* name;
    std::vector<cmpitest::NamedValue> values;
    CMPIrc rc;
    std::string msg;
    std::size_t writes;
    // What a new provider load reads back; none: nothing to check.
    std::function<void(const cmpitest::Instance&)> read;
};

void expect_value(const cmpitest::Instance& instance, const char* name, const Value& value) {
    EXPECT_EQ(*property(instance, name), value) << name;
}

TEST(FcPortSet, SettablePropertiesOfA32GbPort) {
    const Value zero_name = Value::string("00:00:00:00:00:00:00:00");
    // General parameters of one request are written together, so three of them still cost one
    // write, as does an alternate boot name alone. A request that holds BootPortName costs two. A
    // DisableBIOS of -1 and a personality on a chip without one are accepted and write nothing. A
    // value of the wrong CMPI type is refused, even where the number would fit.
    const SetCase cases[] = {
        {"ExecutionThrottle alone",
         {{"ExecutionThrottle", s32(77)}},
         CMPI_RC_OK,
         "",
         1,
         [](const cmpitest::Instance& i) { expect_value(i, "ExecutionThrottle", s32(77)); }},
        {"ForceWorldLogin alone",
         {{"ForceWorldLogin", s32(1)}},
         CMPI_RC_OK,
         "",
         1,
         [](const cmpitest::Instance& i) { expect_value(i, "ForceWorldLogin", s32(1)); }},
        {"several general parameters",
         {{"LinkDownTimeout", s32(45)}, {"LoginRetryCount", s32(12)}, {"HardLoopId", s32(3)}},
         CMPI_RC_OK,
         "",
         1,
         [](const cmpitest::Instance& i) {
             expect_value(i, "LinkDownTimeout", s32(45));
             expect_value(i, "LoginRetryCount", s32(12));
             expect_value(i, "HardLoopId", s32(3));
         }},
        {"the boot device and an alternate",
         {{"BootPortName", Value::string("21:00:00:0E:1E:AA:BB:CC")},
          {"BootLunNumber", u16(5)},
          {"Alt1BootPortName", Value::string("21:00")},
          {"Alt1BootLunNumber", u16(9)}},
         CMPI_RC_OK,
         "",
         2,
         [](const cmpitest::Instance& i) {
             // The name was sent in capitals and is read back in small letters, since it is stored
             // as bytes. The alternate "21:00" comes back filled up with zeros.
             expect_value(i, "BootPortName", Value::string("21:00:00:0e:1e:aa:bb:cc"));
             expect_value(i, "BootLunNumber", u16(5));
             expect_value(i, "Alt1BootPortName", Value::string("21:00:00:00:00:00:00:00"));
             expect_value(i, "Alt1BootLunNumber", u16(9));
         }},
        {"a boot name without a digit",
         {{"BootPortName", Value::string("zz")}},
         CMPI_RC_OK,
         "",
         2,
         [=](const cmpitest::Instance& i) { expect_value(i, "BootPortName", zero_name); }},
        {"a boot name of 200 characters",
         {{"Alt3BootPortName", Value::string(std::string(200, 'F'))}},
         CMPI_RC_OK,
         "",
         1,
         [](const cmpitest::Instance& i) {
             // Two of the 200 characters are used. The third is not a colon, so the parse ends
             // there and seven bytes stay zero.
             expect_value(i, "Alt3BootPortName", Value::string("ff:00:00:00:00:00:00:00"));
         }},
        {"an empty boot name",
         {{"BootPortName", Value::string("")}},
         CMPI_RC_ERR_NOT_FOUND,
         "Failed to parse PortName string",
         0,
         nullptr},
        {"a blank boot name",
         {{"Alt2BootPortName", Value::string(" ")}},
         CMPI_RC_ERR_NOT_FOUND,
         "Failed to parse PortName string",
         0,
         nullptr},
        {"DisableBIOS -1", {{"DisableBIOS", s32(-1)}}, CMPI_RC_OK, "", 0, nullptr},
        {"DataRate 5 with ConnectionOptions 0",
         {{"DataRate", s32(5)}, {"ConnectionOptions", s32(0)}},
         CMPI_RC_ERR_INVALID_PARAMETER,
         "Invalid argument [ConnectionOptions]!",
         0,
         nullptr},
        {"EnableVirtualLane", {{"EnableVirtualLane", s32(0x101)}}, CMPI_RC_OK, "", 1, nullptr},
        {"a parameter of another type",
         {{"ExecutionThrottle", Value::uint32(7)}},
         CMPI_RC_ERR_TYPE_MISMATCH,
         "",
         0,
         [](const cmpitest::Instance& i) { EXPECT_NE(*property(i, "ExecutionThrottle"), s32(7)); }},
        {"a LUN number of another type", {{"BootLunNumber", s32(7)}}, CMPI_RC_ERR_TYPE_MISMATCH, "", 0, nullptr},
        {"a personality on a 32 Gb chip", {{"PersonalityType", u8(1)}}, CMPI_RC_OK, "", 0, nullptr},
    };
    for (const SetCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a host and process of its own, so what one case stores cannot change the
        // write count of the next.
        in_child(settable_host(), [&] {
            {
                Stand stand;
                ASSERT_TRUE(stand.names(kFCPort).status.ok());
                cmpitest::Outcome set;
                // The outcome is stored from inside the counted body and judged after it, because
                // writes_during itself returns the count.
                EXPECT_EQ(writes_during([&] { set = set_port(stand, key_of(1), c.values); }), c.writes);
                EXPECT_EQ(set.status.rc, c.rc) << set.status.msg;
                if (!c.msg.empty()) {
                    EXPECT_EQ(set.status.msg, c.msg);
                }
            }
            // Runs after the inner block, when the stand that did the writing no longer exists.
            if (c.read) read_back(key_of(1), c.read);
        });
    }
}

TEST(FcPortSet, KeysListsAndTheStoredConnectionOption) {
    in_child(settable_host(), [] {
        Stand stand;
        const cmpitest::Outcome before = stand.get(stand.request(kFCPort, {{"InstanceID", key_of(1)}}));
        ASSERT_EQ(before.instances.size(), 1u);
        // Read first, so that the request below is certain to carry the value already stored,
        // whatever the simulator starts with.
        const Value disable_bios = *property(before.instances[0], "DisableBIOS");
        // The value already stored, and a request without a property list,
        // write nothing.
        EXPECT_EQ(
            writes_during([&] {
                EXPECT_TRUE(set_port(stand, key_of(1), {{"DisableBIOS", disable_bios}}).status.ok());
                EXPECT_TRUE(set_port(stand, key_of(1), {{"ExecutionThrottle", s32(9)}}, std::vector<std::string>{})
                                .status.ok());
            }),
            0u);
        // Setting an unknown key has a longer message than getting one, which answers with the
        // bare key.
        const cmpitest::Outcome unknown = set_port(stand, "nope", {{"ExecutionThrottle", s32(9)}});
        EXPECT_EQ(unknown.status.rc, CMPI_RC_ERR_NOT_FOUND);
        EXPECT_EQ(unknown.status.msg, "No matching instance found, KeyValue=nope!");
        EXPECT_EQ(set_port(stand, std::string(4096, 'k'), {}).status.rc, CMPI_RC_ERR_NOT_FOUND);
        // A key in other letter case names the port.
        std::string upper = key_of(1);
        for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        // This also prepares the next step: the port now has connection option 0 stored.
        EXPECT_TRUE(set_port(stand, upper, {{"ConnectionOptions", s32(0)}}).status.ok());
        // DataRate 5 alone, with the stored connection option now 0.
        const cmpitest::Outcome refused = set_port(stand, key_of(1), {{"DataRate", s32(5)}});
        EXPECT_EQ(refused.status.rc, CMPI_RC_ERR_INVALID_PARAMETER);
        // The option in the request counts before the stored one, so the pair is accepted although
        // 0 is still stored at that moment.
        EXPECT_EQ(set_port(stand, key_of(1), {{"DataRate", s32(5)}, {"ConnectionOptions", s32(1)}}).status.rc,
                  CMPI_RC_OK);
    });
}

TEST(FcPortSet, AFailedWriteIsReported) {
    in_child(settable_host(), [] {
        Stand stand;
        stand.names(kFCPort);
        // 22 is one of the two callback numbers writes_during counts as a write. The injection
        // comes after the first request, so building the list is not disturbed.
        bksim::inject_status(1, 22, 1, 10);
        const cmpitest::Outcome failed = set_port(stand, key_of(1), {{"ExecutionThrottle", s32(31)}});
        EXPECT_EQ(failed.status.rc, CMPI_RC_ERR_NOT_FOUND);
        EXPECT_EQ(failed.status.msg, "Failed to update HBA parameters");
        bksim::clear_injections();
    });
}

// Entries sharing a key, as a list could hold them: the first valid one is
// read, every valid one is set, an invalid one alone is passed over.
TEST(FcPortSet, EntriesThatShareAKey) {
    in_child(settable_host(), [] {
        Stand stand;
        ASSERT_TRUE(stand.names(kFCPort).status.ok());
        // A copy and not a reference, because list_of below frees the array the entry sits in. Its
        // pDevice stays good, as it points into the library's tree.
        const FCPortListEntry first = entry_of("S25");
        const std::string key = field_text(first.InstanceID);
        // Replaces the provider's list by copies of one entry that differ just in the Valid flag.
        // Array and count have to change together, since every loop over the list goes by the
        // count.
        const auto list_of = [&](std::initializer_list<std::uint8_t> valid) {
            g_FCPortList.entries = std::make_unique<FCPortListEntry[]>(valid.size());
            g_FCPortList.count = static_cast<std::uint32_t>(valid.size());
            std::size_t i = 0;
            for (const std::uint8_t v : valid) {
                g_FCPortList.entries[i] = first;
                g_FCPortList.entries[i++].Valid = v;
            }
        };
        // The first entry has the key but is not valid, so both the get and the set must go on to
        // the second.
        list_of({0, 1});
        EXPECT_EQ(stand.get(stand.request(kFCPort, {{"InstanceID", key}})).instances.size(), 1u);
        EXPECT_EQ(writes_during([&] {
                      EXPECT_TRUE(set_port(stand, key, {{"ExecutionThrottle", s32(5)}}).status.ok());
                  }),
                  1u);
        // Both entries point to the same device and both are written, so the port gets the value
        // twice.
        list_of({1, 1});
        EXPECT_EQ(writes_during([&] {
                      EXPECT_TRUE(set_port(stand, key, {{"ExecutionThrottle", s32(6)}}).status.ok());
                  }),
                  2u);
        list_of({0});
        EXPECT_EQ(stand.get(stand.request(kFCPort, {{"InstanceID", key}})).status.rc, CMPI_RC_ERR_NOT_FOUND);
        // With no valid entry the set writes nothing and still succeeds, while the get just above
        // reports that nothing was found.
        EXPECT_EQ(writes_during([&] {
                      EXPECT_TRUE(set_port(stand, key, {{"ExecutionThrottle", s32(7)}}).status.ok());
                  }),
                  0u);
        // The enumerations do not look at the flag.
        EXPECT_EQ(stand.names(kFCPort).paths.size(), 1u);
        // Puts back a list built from the library's tree, so the stand does not end with the
        // made-up one.
        removeFCPortList();
        buildFCPortList();
    });
}

// ---- FEC, buffer-credit recovery and personality ----

void mount_shipped_templates() {
    const std::string failure = fcconfig::mount_shipped_templates();
    // A fatal assertion leaves this function but not the test that called it. The test goes on and
    // fails again at its first FEC or personality check.
    ASSERT_TRUE(failure.empty()) << failure;
}

// The flag is true for the 64 Gb chip. AFailureKeepsTheEarlierWrites passes false for the same
// chip on purpose, to have FEC refused.
json fec_host(std::uint16_t device_id) { return fcconfig::fec_host(device_id, GetYDQType(device_id) == kChipType64Gb); }

// Reads the first entry without a check, so a request must have filled the list before.
std::string first_key() { return field_text(g_FCPortList.entries[0].InstanceID); }

TEST(FcPortSet, FecOnA16GbAndA64GbPort) {
    // One chip on each side of the flag in fec_host: 0x2031 is the 16 Gb chip and 0x2281 the 64 Gb
    // one.
    for (const std::uint16_t device_id : {std::uint16_t{0x2031}, std::uint16_t{0x2281}}) {
        SCOPED_TRACE(testing::Message() << std::hex << device_id);
        in_child(fec_host(device_id), [&] {
            mount_shipped_templates();
            std::string key;
            {
                Stand stand;
                ASSERT_TRUE(stand.names(kFCPort).status.ok());
                key = first_key();
                const cmpitest::Outcome before = stand.get(stand.request(kFCPort, {{"InstanceID", key}}));
                ASSERT_EQ(before.instances.size(), 1u);
                // Starts at 9 so that a call which reports success without storing anything cannot
                // pass for the 0 expected.
                std::uint32_t option = 9;
                ASSERT_EQ(MORIX_FCGetFECSupportInfo(g_FCPortList.entries[0].pDevice, &option), 0u);
                EXPECT_EQ(option, 0u);
                // On its current value nothing is called.
                EXPECT_EQ(writes_during([&] {
                              // The property and the library's option count differently: option 0,
                              // off, is property value 1, and 2 asks for on.
                              EXPECT_TRUE(set_port(stand, key, {{"FECSupport", Value::uint32(1)}}).status.ok());
                          }),
                          0u);
                const cmpitest::Outcome set = set_port(stand, key, {{"FECSupport", Value::uint32(2)}});
                // 201 is not one of the named CMPIrc values, hence the comparison as a number. It
                // is a success of its own kind: the setting is stored, as the new process below
                // reads it.
                EXPECT_EQ(static_cast<int>(set.status.rc), 201) << set.status.msg;
            }
            brenik::testing::expect_in_child([&] {
                Stand stand;
                stand.names(kFCPort);
                // Starts at 0, the value that must not come back, so a read that stored nothing
                // would fail the check.
                std::uint32_t option = 0;
                ASSERT_EQ(MORIX_FCGetFECSupportInfo(g_FCPortList.entries[0].pDevice, &option), 0u);
                EXPECT_NE(option, 0u);
            });
        });
    }
}

TEST(FcPortSet, AFailedFecWrite) {
    in_child(fec_host(0x2031), [&] {
        mount_shipped_templates();
        Stand stand;
        ASSERT_TRUE(stand.names(kFCPort).status.ok());
        // Injected after the templates are mounted and the list is built, so that the FEC write is
        // what meets the failure.
        bksim::inject_status(1, 22, 1, 100);
        const cmpitest::Outcome set = set_port(stand, first_key(), {{"FECSupport", Value::uint32(2)}});
        EXPECT_EQ(set.status.rc, CMPI_RC_ERR_NOT_FOUND);
        EXPECT_EQ(set.status.msg, "Failed to update HBA parameters");
        bksim::clear_injections();
    });
}

// A write refused after an earlier one of the same request: the request
// fails, the earlier write stays. On the 64 Gb chip with a credit count
// below 8 the library refuses FEC on, as it would change the count.
TEST(FcPortSet, AFailureKeepsTheEarlierWrites) {
    in_child(fcconfig::fec_host(0x2281, false), [&] {
        mount_shipped_templates();
        std::string key;
        {
            Stand stand;
            ASSERT_TRUE(stand.names(kFCPort).status.ok());
            key = first_key();
            // The general parameters go out first and FEC after them. The message is the same for
            // both, so a caller cannot tell from it that the throttle was stored.
            const cmpitest::Outcome set =
                set_port(stand, key, {{"ExecutionThrottle", s32(99)}, {"FECSupport", Value::uint32(2)}});
            EXPECT_EQ(set.status.rc, CMPI_RC_ERR_NOT_FOUND);
            EXPECT_EQ(set.status.msg, "Failed to update HBA parameters");
        }
        read_back(key, [](const cmpitest::Instance& i) { expect_value(i, "ExecutionThrottle", s32(99)); });
    });
}

// The personality of a 16 Gb port is written when given, also unchanged.
TEST(FcPortSet, PersonalityOfA16GbPort) {
    in_child(fec_host(0x2031), [&] {
        mount_shipped_templates();
        Stand stand;
        ASSERT_TRUE(stand.names(kFCPort).status.ok());
        const std::string key = first_key();
        const cmpitest::Outcome got = stand.get(stand.request(kFCPort, {{"InstanceID", key}}));
        ASSERT_EQ(got.instances.size(), 1u);
        // The current value is sent back on purpose. Unlike a general parameter, it is written
        // even when nothing changes, which the lower limit on the write count shows.
        const Value personality = *property(got.instances[0], "PersonalityType");
        std::uint8_t current = 0;
        ASSERT_EQ(MORIX_GetPersonalityType(g_FCPortList.entries[0].pDevice, &current), 0u);
        EXPECT_EQ(personality, u8(current));
        cmpitest::Outcome set;
        EXPECT_GE(writes_during([&] { set = set_port(stand, key, {{"PersonalityType", personality}}); }), 1u);
        // Plain success and 201 are both accepted, as the test is about the write and not about
        // which of the two is answered.
        EXPECT_TRUE(set.status.ok() || static_cast<int>(set.status.rc) == 201) << set.status.msg;
        // The property is a uint8; the same number as a uint32 is refused.
        EXPECT_EQ(set_port(stand, key, {{"PersonalityType", Value::uint32(1)}}).status.rc, CMPI_RC_ERR_TYPE_MISMATCH);
    });
}

TEST(FcPortSet, CreditRecoveryOnA32GbPort) {
    in_child(famhost::config_table_description(0x2261, 0x0999), [&] {
        mount_shipped_templates();
        std::string key;
        // Kept outside the block with the key, and compared after the set to show that it did not
        // change.
        std::uint32_t configured = 0;
        {
            Stand stand;
            ASSERT_TRUE(stand.names(kFCPort).status.ok());
            key = first_key();
            const cmpitest::Outcome before = stand.get(stand.request(kFCPort, {{"InstanceID", key}}));
            ASSERT_EQ(before.instances.size(), 1u);
            const std::uint64_t support = property(before.instances[0], "BBCRSupport")->bits;
            configured = static_cast<std::uint32_t>(property(before.instances[0], "BBCRConfiguredSCN")->bits);
            // 0 means the state could not be read. The switch to the other value below makes sense
            // just for 1 and 2, so the test stops here otherwise.
            ASSERT_NE(support, 0u) << "the credit recovery state reads";
            // Turns the setting round, from 2 to 1 or from 1 to 2, so that the request is a real
            // change whatever the simulator starts with.
            const std::uint32_t other = support == 2 ? 1 : 2;
            // Without a configured value the current one is kept.
            const cmpitest::Outcome set = set_port(stand, key, {{"BBCRSupport", Value::uint32(other)}});
            EXPECT_TRUE(set.status.rc == CMPI_RC_OK || static_cast<int>(set.status.rc) == 201) << set.status.msg;
            // Sent after the valid change. It must be refused and also leave that change alone, as
            // the read below confirms.
            const cmpitest::Outcome typed = set_port(stand, key, {{"BBCRSupport", s32(1)}});
            EXPECT_EQ(typed.status.rc, CMPI_RC_ERR_TYPE_MISMATCH);
            configured += 0;
            read_back(key, [&](const cmpitest::Instance& i) {
                EXPECT_EQ(*property(i, "BBCRSupport"), Value::uint32(other));
                EXPECT_EQ(*property(i, "BBCRConfiguredSCN"), Value::uint32(configured));
            });
        }
    });
}

// ---- Targets and LUNs ----

constexpr const char* kTarget = "Brenik_FCPort_Target";
// A LUN is named by three keys: its own, its target's and the port's. The lookups further down
// leave no doubt that each counts.
constexpr const char* kLun = "Brenik_FCPort_Target_LUN";

// Looks for both keys because a target seen through two ports appears once for each, with the same
// InstanceID. The pointer leads into `all`, so the outcome must outlive it.
const cmpitest::Instance* find_instance(const cmpitest::Outcome& all, std::string_view port, std::string_view id) {
    for (const cmpitest::Instance& instance : all.instances)
        if (instance.property("InstanceID")->text == id && instance.property("FCPort_InstanceID")->text == port)
            return &instance;
    return nullptr;
}

// The FC port entry's InstanceID of a port WWN, "" for none.
std::string port_of(std::string_view wwpn) {
    // Goes by the port name in the list, so a request must have built it before.
    for (const FCPortListEntry& entry : g_FCPortList)
        if (field_text(entry.PortName) == wwpn) return field_text(entry.InstanceID);
    return {};
}

std::size_t tree_targets() {
    // Counts the targets in the library's tree, port by port, following each device's linked list.
    // A target that two ports reach counts twice, just as the provider gives one instance per port
    // and target.
    std::size_t count = 0;
    for (const FCPortListEntry& entry : g_FCPortList)
        for (const MORIX_SDMTarget* t = entry.pDevice ? entry.pDevice->TargetList.Head : nullptr; t; t = t->Next)
            ++count;
    return count;
}

TEST(FcTarget, EveryTargetOfTheBuiltInHost) {
    in_child([] {
        Stand stand;
        const cmpitest::Outcome names = stand.names(kTarget);
        const cmpitest::Outcome all = stand.instances(kTarget);
        ASSERT_TRUE(all.status.ok()) << all.status.msg;
        ASSERT_EQ(all.instances.size(), tree_targets());
        ASSERT_EQ(names.paths.size(), all.instances.size());
        for (std::size_t i = 0; i < names.paths.size(); ++i) {
            // Names and instances are in the same order, and a target's key is its port name.
            EXPECT_EQ(names.paths[i].key("InstanceID")->text, all.instances[i].property("InstanceID")->text);
            EXPECT_EQ(all.instances[i].property("PortWWN")->text, all.instances[i].property("InstanceID")->text);
        }
        // Port 3 of the description, which reaches the fabric's targets.
        const std::string port = port_of("21:00:00:1e:6b:61:04:12");
        ASSERT_FALSE(port.empty());
        const cmpitest::Instance* scsi = find_instance(all, port, "50:06:0e:80:12:34:56:01");
        ASSERT_NE(scsi, nullptr);
        EXPECT_EQ(*property(*scsi, "NodeWWN"), Value::string("50:06:0e:80:12:34:56:00"));
        // The port ID is shown as six hex digits without a prefix, unlike the "0x" form in a host
        // description.
        EXPECT_EQ(*property(*scsi, "PortID"), Value::string("010500"));
        // The INQUIRY's blank-padded fields, whole.
        EXPECT_EQ(*property(*scsi, "TargetVendorID"), Value::string("BRENIK  "));
        EXPECT_EQ(*property(*scsi, "TargetProductID"), Value::string("SIMDISK         "));
        EXPECT_EQ(*property(*scsi, "TargetRevision"), Value::string("0001"));
        EXPECT_EQ(*property(*scsi, "TargetType"), Value::uint32(0));
        EXPECT_EQ(*property(*scsi, "TargetNQN"), Value::string("N/A"));
        // A SCSI target has no controller ID. It still carries the property, as a uint16 of 0, so
        // that clients meet one type whatever the target.
        EXPECT_EQ(*property(*scsi, "TargetCntlID"), u16(0)) << "one type for every target";
        EXPECT_EQ(*property(*scsi, "SerialNumber"), Value::string("12345601L0"));
        EXPECT_EQ(property(*scsi, "TargetInquiryHeader")->elements.size(), 8u);
        const cmpitest::Instance* nvme = find_instance(all, port, "20:01:00:11:0d:ab:cd:00");
        ASSERT_NE(nvme, nullptr);
        EXPECT_EQ(*property(*nvme, "TargetRevision"), Value::string("2.1.0"));
        EXPECT_EQ(*property(*nvme, "TargetNQN"), Value::string("nqn.2024-01.com.brenik:array-01"));
        EXPECT_EQ(*property(*nvme, "TargetCntlID"), u16(3));
        const cmpitest::Instance* second = find_instance(all, port, "20:01:00:11:0d:ab:ce:00");
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(*property(*second, "TargetRevision"), Value::string("1.4"));
        for (const cmpitest::Instance& instance : all.instances) {
            // Read as signed, and checked by range because the state differs between the targets.
            const std::int64_t state = property(instance, "PortState")->as_signed();
            EXPECT_TRUE(state >= 1 && state <= 3) << state;
            EXPECT_EQ(property(instance, "TargetCntlID")->type, CMPI_uint16);
        }
    });
}

// A host of one 32 Gb port whose two targets' TargetIDs are not their
// positions; the first has a LUN with a short name and a medium changer.
json two_target_host() {
    // The first target has ID 5 and the second ID 2, neither equal to its place in the list. Code
    // that passed a position where the library wants a TargetID would address the wrong target, or
    // none. The short LUN name is four bytes, so code that assumes a full-length name shows up
    // too.
    const json first = {{"kind", "scsi_target"},
                        {"wwnn", "50:00:00:00:00:00:0c:00"},
                        {"wwpn", "50:00:00:00:00:00:0c:01"},
                        {"port_id", "0x010c01"},
                        {"target_id", 5},
                        {"luns", json::array({{{"lun", 0}, {"wwuln", "600508b4"}, {"device_type", 8}},
                                              {{"lun", 3}}})}};
    const json second = {{"kind", "scsi_target"},
                         {"wwnn", "50:00:00:00:00:00:0d:00"},
                         {"wwpn", "50:00:00:00:00:00:0d:01"},
                         {"port_id", "0x010d01"},
                         {"target_id", 2}};
    return bktest::host(json::array({bktest::adapter(
        "TT1", 0x2261,
        json::array({bktest::function(0x41, 0, 0,
                                      json::array({bktest::phys_port(1, {{"topology", 8},
                                                                         {"remote_ports", json::array({first, second})}})}))}))}));
}

// The host's one FC port, once the provider listed it.
std::string only_port(Stand& stand) {
    const cmpitest::Outcome names = stand.names(kFCPort);
    EXPECT_EQ(names.paths.size(), 1u);
    // Returns an empty key when there is no port, so the missing path is reported by the check
    // above and not by an access past the end.
    return names.paths.empty() ? std::string() : names.paths[0].key("InstanceID")->text;
}

// Asks for a target by its two keys, the port name of the target and the InstanceID of the FC
// port. With no method given, the request suits a plain get.
cmpitest::Request target_request(const Stand& stand, const std::string& port, const std::string& wwpn,
                                 const char* method = nullptr) {
    cmpitest::Request r = stand.request(kTarget, {{"InstanceID", wwpn}, {"FCPort_InstanceID", port}});
    if (method != nullptr) r.method = method;
    return r;
}

std::uint64_t method_answer(const cmpitest::Outcome& outcome) {
    // Separates the two results a call has: the CMPI status, which must be good even when the
    // method fails, and the method's own answer, where 0 is success. An answer that is missing
    // becomes the largest number, which no check expects.
    EXPECT_TRUE(outcome.status.ok()) << outcome.status.msg;
    EXPECT_EQ(outcome.data.size(), 1u);
    return outcome.data.empty() ? ~0ull : outcome.data[0].as_unsigned();
}
const Value* output(const cmpitest::Outcome& outcome, std::string_view name) {
    // Null means that the method did not set the argument. Some checks below want exactly that, so
    // this does not report a failure.
    for (const cmpitest::NamedValue& v : outcome.out)
        if (v.name == name) return &v.value;
    return nullptr;
}

TEST(FcTarget, KeysAndLookups) {
    in_child(two_target_host(), [] {
        Stand stand;
        const std::string port = only_port(stand);
        // The C in the key is a capital; the instance found shows the name in small letters.
        const cmpitest::Outcome got = stand.get(target_request(stand, port, "50:00:00:00:00:00:0C:01"));
        ASSERT_EQ(got.instances.size(), 1u) << got.status.msg;
        EXPECT_EQ(*property(got.instances[0], "InstanceID"), Value::string("50:00:00:00:00:00:0c:01"));
        EXPECT_EQ(*property(got.instances[0], "TargetID"), u16(5));
        const cmpitest::Outcome unknown_target = stand.get(target_request(stand, port, "11:22:33:44:55:66:77:88"));
        // An unknown target on a known port is a success without an instance. An unknown port is
        // an error, and its message is the target's key and not the port's.
        EXPECT_TRUE(unknown_target.status.ok());
        EXPECT_TRUE(unknown_target.instances.empty());
        const cmpitest::Outcome unknown_port = stand.get(target_request(stand, "NO-SUCH", "50:00:00:00:00:00:0c:01"));
        EXPECT_EQ(unknown_port.status.rc, CMPI_RC_ERR_NOT_FOUND);
        EXPECT_EQ(unknown_port.status.msg, "50:00:00:00:00:00:0c:01");
        // An unknown method answers 1, apart from the 2 that a known method gives when it fails.
        // The call below has its name in small letters, which is accepted.
        EXPECT_EQ(method_answer(stand.invoke(target_request(stand, port, "50:00:00:00:00:00:0c:01", "Nothing"))), 1u);
        const cmpitest::Outcome refreshed =
            stand.invoke(target_request(stand, port, "50:00:00:00:00:00:0c:01", "getdisctargetproperty"));
        EXPECT_EQ(method_answer(refreshed), 0u);
        ASSERT_NE(output(refreshed, "ReturnCode"), nullptr);
        EXPECT_EQ(output(refreshed, "ReturnCode")->as_unsigned(), 0u);
        ASSERT_NE(output(refreshed, "PortID"), nullptr);
        EXPECT_EQ(output(refreshed, "PortID")->text, "010c01");
        EXPECT_NE(output(refreshed, "IOThrottling"), nullptr);
        EXPECT_NE(output(refreshed, "SecureMode"), nullptr);

        // An entry whose Valid flag is clear still shows its targets; its
        // get and its methods are refused.
        g_FCPortList.entries[0].Valid = 0;
        EXPECT_EQ(stand.instances(kTarget).instances.size(), 2u);
        EXPECT_EQ(stand.get(target_request(stand, port, "50:00:00:00:00:00:0c:01")).status.rc, CMPI_RC_ERR_NOT_FOUND);
        EXPECT_EQ(method_answer(stand.invoke(target_request(stand, port, "50:00:00:00:00:00:0c:01", "GetTargetLinkSpeed"))),
                  2u);
        // Set back because the entry belongs to the provider, which goes on using it until the
        // stand ends.
        g_FCPortList.entries[0].Valid = 1;
    });
}

TEST(FcTarget, SecureConnectionTable) {
    // The first row has values that would complete a session, yet a connection that does not
    // belong gives "Unknown", "NA" and "Disabled". With state 0 the session text follows `auth`;
    // with state 1 an `auth` of 0 or 3 completes it. In these rows, just "Auth Complete" goes with
    // "Enabled".
    const struct {
        bool belongs;
        std::uint8_t type, state, auth;
        const char* remote;
        const char* session;
        const char* mode;
    } cases[] = {
        {false, 1, 1, 3, "Unknown", "NA", "Disabled"},
        {true, 1, 0, 0, "Target", "NA", "Disabled"},
        {true, 2, 0, 1, "Initiator", "NA", "Disabled"},
        {true, 1, 0, 2, "Target", "Auth Pending", "Disabled"},
        {true, 1, 0, 5, "Target", "Auth Pending", "Disabled"},
        {true, 7, 0, 6, "Unknown", "Auth Failed", "Disabled"},
        {true, 1, 1, 0, "Target", "Auth Complete", "Enabled"},
        {true, 1, 1, 3, "Target", "Auth Complete", "Enabled"},
        {true, 1, 1, 6, "Target", "Auth Unknown", "Disabled"},
        {true, 2, 2, 0, "Initiator", "Auth Unknown", "Disabled"},
    };
    for (const auto& c : cases) {
        const SecureConnectionTexts texts = SecureConnection(c.belongs, c.type, c.state, c.auth);
        EXPECT_STREQ(texts.RemoteType, c.remote);
        EXPECT_STREQ(texts.SessionState, c.session);
        EXPECT_STREQ(texts.SecureMode, c.mode);
    }
    // The overload for a whole target, here with nothing but a port name set, must find no
    // session.
    MORIX_SDMTarget empty{};
    empty.DiscTargetProperty.PortWWN[0] = 0x50;
    EXPECT_STREQ(SecureConnection(empty).SessionState, "NA");

    // The simulator's secure ports (64 Gb chip): a completed authentication
    // and one of an unknown state.
    json host = two_target_host();
    // two_target_host describes a 32 Gb adapter. Changing the chip here keeps its targets and
    // saves a second description.
    host["adapters"][0]["device_id"] = "0x2081";
    json& remotes = host["adapters"][0]["functions"][0]["ports"][0]["remote_ports"];
    // With state 3 the session reads as complete, as in the table above; 9 is in no row and has to
    // fall to "Auth Unknown".
    remotes[0]["auth_state"] = 3;
    remotes[1]["auth_state"] = 9;
    in_child(host, [] {
        Stand stand;
        const std::string port = only_port(stand);
        const cmpitest::Outcome all = stand.instances(kTarget);
        const cmpitest::Instance* done = find_instance(all, port, "50:00:00:00:00:00:0c:01");
        const cmpitest::Instance* unknown = find_instance(all, port, "50:00:00:00:00:00:0d:01");
        ASSERT_TRUE(done != nullptr && unknown != nullptr);
        EXPECT_EQ(*property(*done, "RemoteType"), Value::string("Target"));
        EXPECT_EQ(*property(*done, "SessionState"), Value::string("Auth Complete"));
        EXPECT_EQ(*property(*done, "SecureMode"), Value::string("Enabled"));
        EXPECT_EQ(*property(*unknown, "SessionState"), Value::string("Auth Unknown"));
        EXPECT_EQ(*property(*unknown, "SecureMode"), Value::string("Disabled"));
    });
}

TEST(FcTarget, LinkSpeedOfTheTargetItsIdNames) {
    // Two statuses have a text of their own. 100 stands for the others, which share the last one.
    EXPECT_STREQ(TargetLinkSpeedFailure(141), "Setting target iidma is unsupported");
    EXPECT_STREQ(TargetLinkSpeedFailure(143), "Failed to save iidma settings on target");
    EXPECT_STREQ(TargetLinkSpeedFailure(100), "Invalid iidma settings for selected target");
    in_child(two_target_host(), [] {
        Stand stand;
        const std::string port = only_port(stand);
        const std::string first = "50:00:00:00:00:00:0c:01";
        const std::string second = "50:00:00:00:00:00:0d:01";
        // Takes the stand as an argument because it is also called from a second process with a
        // provider load of its own. If the output is missing it returns a value no check expects.
        const auto speed_of = [&](Stand& s, const std::string& wwpn) -> std::uint64_t {
            const cmpitest::Outcome read = s.invoke(target_request(s, port, wwpn, "GetTargetLinkSpeed"));
            EXPECT_EQ(method_answer(read), 0u) << wwpn;
            const Value* speed = output(read, "TargetLinkSpeed");
            return speed == nullptr ? ~0ull : speed->as_unsigned();
        };
        const std::uint64_t before = speed_of(stand, first);
        // The second target is set on purpose: its ID is 2 while it stands at index 1, so a mix-up
        // of the two would change another target or fail.
        cmpitest::Request set = target_request(stand, port, second, "SetTargetLinkSpeed");
        set.in.push_back({"TargetLinkSpeed", Value::uint32(0x16)});
        const cmpitest::Outcome done = stand.invoke(set);
        ASSERT_EQ(method_answer(done), 0u);
        ASSERT_NE(output(done, "ReturnCode"), nullptr);
        EXPECT_EQ(output(done, "ReturnCode")->as_unsigned(), 0u);
        EXPECT_EQ(speed_of(stand, second), 0x16u);
        // Proves that the other target kept its speed, which reading the changed one alone would
        // not.
        EXPECT_EQ(speed_of(stand, first), before) << "only the target whose TargetID was given";
        brenik::testing::expect_in_child([&] {
            Stand again;
            EXPECT_EQ(speed_of(again, second), 0x16u);
        });

        // The argument is read once a target matched, and must be a uint32.
        cmpitest::Request missing = target_request(stand, port, second, "SetTargetLinkSpeed");
        // The target exists but the argument is missing. The method answers 2 and leaves
        // ReturnCode unset, which tells this failure apart from one where the adapter refused.
        const cmpitest::Outcome no_speed = stand.invoke(missing);
        EXPECT_EQ(method_answer(no_speed), 2u);
        EXPECT_EQ(output(no_speed, "ReturnCode"), nullptr);
        // The right number as a uint16 is refused just like a missing one.
        missing.in.push_back({"TargetLinkSpeed", u16(0x16)});
        EXPECT_EQ(method_answer(stand.invoke(missing)), 2u);
        // This request has no speed either, and yet the log speaks of the unknown instance. The
        // target is therefore looked up before the argument is read.
        cmpitest::Request elsewhere = target_request(stand, port, "11:22:33:44:55:66:77:88", "SetTargetLinkSpeed");
        EXPECT_EQ(method_answer(stand.invoke(elsewhere)), 2u);
        EXPECT_TRUE(providertest::log_has("No matching instance found, KeyValue=11:22:33:44:55:66:77:88!"));
        // A code the adapter refuses: its status and the text.
        cmpitest::Request refused = target_request(stand, port, second, "SetTargetLinkSpeed");
        // Here the call gets as far as the adapter, so ReturnCode is set to its status while the
        // method still answers 2.
        refused.in.push_back({"TargetLinkSpeed", Value::uint32(0x77)});
        const cmpitest::Outcome bad = stand.invoke(refused);
        EXPECT_EQ(method_answer(bad), 2u);
        ASSERT_NE(output(bad, "ReturnCode"), nullptr);
        const auto status = static_cast<std::uint32_t>(output(bad, "ReturnCode")->as_unsigned());
        EXPECT_NE(status, 0u);
        // The expected text is made from the status that came back, so the test does not depend on
        // which code the simulator picks.
        EXPECT_TRUE(providertest::log_has(std::string("SetTargetLinkSpeed: Error: ") + TargetLinkSpeedFailure(status)));
        // A refused change must leave the speed set earlier in place.
        EXPECT_EQ(speed_of(stand, second), 0x16u);
    }, providertest::kLogging);
}

TEST(FcTargetLun, KeysPropertiesAndLookups) {
    // The type is the low five bits: 0x20 gives 0 and 0x7F gives 31. The upper three bits must not
    // reach the text lookup, where 18 and above read "Unknown".
    EXPECT_EQ(getDeviceType(0x20), 0);
    EXPECT_EQ(getDeviceType(0x7F), 31);
    EXPECT_STREQ(getDeviceTypeString(getDeviceType(0x7F)), "Unknown");
    // The line breaks and tabs are part of the text that clients receive, so the comparison is
    // exact and a tidier layout would fail it.
    EXPECT_STREQ(getDeviceTypeString(0), "SBC-2 Direct access block device\n\t\t\t           (e.g., magnetic disk)");
    EXPECT_STREQ(getDeviceTypeString(9), "Communications device\n(obsolete)");
    EXPECT_STREQ(getDeviceTypeString(11), "Obsolete");
    EXPECT_STREQ(getDeviceTypeString(17), "OSD Object-based Storage Device");
    EXPECT_STREQ(getDeviceTypeString(18), "Unknown");
    in_child(two_target_host(), [] {
        Stand stand;
        const std::string port = only_port(stand);
        const std::string target = "50:00:00:00:00:00:0c:01";
        const cmpitest::Outcome all = stand.instances(kLun);
        ASSERT_TRUE(all.status.ok()) << all.status.msg;
        ASSERT_EQ(stand.names(kLun).paths.size(), all.instances.size());
        const cmpitest::Instance* changer = nullptr;
        const cmpitest::Instance* second = nullptr;
        for (const cmpitest::Instance& lun : all.instances) {
            // The host has a second target, whose LUNs, if any, are passed over here; the lookups
            // below concern the first target.
            if (lun.property("FCPort_Target_InstanceID")->text != target) continue;
            EXPECT_EQ(*property(lun, "FCPort_InstanceID"), Value::string(port));
            // The order of the LUNs is not assumed; they are told apart by number. The pointers
            // lead into `all`, which stays in scope to the end.
            if (lun.property("LunID")->as_unsigned() == 0) changer = &lun;
            if (lun.property("LunID")->as_unsigned() == 3) second = &lun;
        }
        ASSERT_TRUE(changer != nullptr && second != nullptr);
        // The key is the LUN's name, an underscore and the LUN number. The name keeps its four
        // bytes and is not filled up to a longer form.
        EXPECT_EQ(*property(*changer, "InstanceID"), Value::string("60:05:08:b4_0"));
        EXPECT_EQ(*property(*changer, "WWULN"), Value::string("60:05:08:b4"));
        EXPECT_EQ(*property(*changer, "DeviceType"),
                  Value::string("SMC-2 Medium changer device\n\t\t\t           (e.g., jukeboxes)"));
        EXPECT_EQ(*property(*second, "LunSize"), Value::uint32(1023)) << "2,097,152 blocks of 512 bytes";
        EXPECT_EQ(*property(*second, "LunBytesPerBlock"), Value::uint32(512));
        EXPECT_EQ(*property(*second, "LunVendorID"), Value::string("BRENIK  "));
        EXPECT_EQ(*property(*second, "LunProductID"), Value::string("SIMDISK         "));
        EXPECT_EQ(property(*second, "LunInquiryHeader")->elements.at(0).as_unsigned(), 0u);
        // The description gives LUN 3 no device type, so this is the simulator's default, a disk.
        EXPECT_EQ(*property(*second, "DeviceType"), Value::string(getDeviceTypeString(0)));

        // Looks up a LUN on the first target, with the LUN key and the port key free to vary.
        const auto get = [&](const std::string& id, const std::string& on_port) {
            return stand.get(stand.request(kLun, {{"InstanceID", id}, {"FCPort_Target_InstanceID", target},
                                                  {"FCPort_InstanceID", on_port}}));
        };
        const cmpitest::Outcome upper = get("60:05:08:B4_0", port);
        ASSERT_EQ(upper.instances.size(), 1u) << upper.status.msg;
        EXPECT_EQ(*property(upper.instances[0], "InstanceID"), Value::string("60:05:08:b4_0"));
        EXPECT_EQ(get("60:05:08:b4", port).instances.size(), 1u) << "no number: LUN 0";
        // Neither number exists. 65536 would become 0 if it were cut to 16 bits, and LUN 0 would
        // then be found by mistake.
        for (const char* other : {"60:05:08:b4_1", "60:05:08:b4_65536"}) {
            const cmpitest::Outcome none = get(other, port);
            EXPECT_TRUE(none.status.ok()) << other;
            EXPECT_TRUE(none.instances.empty()) << other;
        }
        const cmpitest::Outcome unknown = get("60:05:08:b4_0", "NO-SUCH");
        EXPECT_EQ(unknown.status.rc, CMPI_RC_ERR_NOT_FOUND);
        EXPECT_EQ(unknown.status.msg, "60:05:08:b4_0");
        // Longer than any name or key on this host. As a LUN key it just finds nothing; as a port
        // key it is an unknown port and so an error.
        const std::string long_name(100, 'a');
        EXPECT_TRUE(get(long_name, port).instances.empty());
        EXPECT_EQ(get("60:05:08:b4_0", long_name).status.rc, CMPI_RC_ERR_NOT_FOUND);

        g_FCPortList.entries[0].Valid = 0;
        // The LUN enumeration does not look at the Valid flag, the same as for targets.
        EXPECT_EQ(stand.instances(kLun).instances.size(), all.instances.size());
        g_FCPortList.entries[0].Valid = 1;
    });
}

}  // namespace
