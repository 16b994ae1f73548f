// The library's version queries: the versions an image carries (layout-table
// images per family, multi-boot block images, damaged and short input), the
// adapters and chip revisions an image is meant for, and the versions an
// adapter's flash holds, per family over the simulated host through the FC
// binding.
#include "morix/bkfuversions.h"
#include "morix/bkfuvpd.h"
#include "morix/fcbkfu.h"

#include "flashfix/chains.h"
#include "flashfix/components.h"
#include "flashfix/families.h"
#include "flashfix/flt.h"
#include "flashfix/ilt.h"
#include "flashfix/vpd.h"
#include "test_bkfu_binding_host.h"
#include "test_bkfu_core_registrant.h"
#include "test_bkfu_family_hosts.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using Slots = std::array<const char*, 20>;
using flashfix::ImageKind;

constexpr std::uint64_t kCbReadFlash = 21;

// The record the slots describe, every byte after a text zero.
SBkfuVersions record_of(const Slots& slots) {
    // The zeroed record matters because snprintf writes only the text and its terminator. The
    // zeros left behind it are what expect_record compares the tail of each slot with.
    SBkfuVersions r{};
    auto* base = reinterpret_cast<char*>(&r);
    // Treats the record as twenty texts of BKFU_VERSION_TEXT_SIZE bytes lying end to end, so a
    // slot number is an index into that run. A field of another size or order in SBkfuVersions
    // would shift every later slot here and in slot().
    for (std::size_t i = 0; i < slots.size(); ++i)
        std::snprintf(base + i * BKFU_VERSION_TEXT_SIZE, BKFU_VERSION_TEXT_SIZE, "%s", slots[i]);
    return r;
}

// Reads up to the first zero byte, so the slot must hold a terminated text; one without a
// terminator would run on into the next slot.
std::string slot(const SBkfuVersions& r, std::size_t i) {
    return reinterpret_cast<const char*>(&r) + i * BKFU_VERSION_TEXT_SIZE;
}

// Compares twice on purpose. The per-slot pass names the slot that differs, and the memcmp then
// catches stray bytes behind a terminator, which a string comparison can't see.
void expect_record(const SBkfuVersions& got, const Slots& want) {
    const SBkfuVersions expected = record_of(want);
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(slot(got, i), want[i]) << "slot " << i;
    EXPECT_EQ(std::memcmp(&got, &expected, sizeof got), 0) << "bytes after the texts";
}

SBkfuVersions image_versions(const Bytes& image, BkfuStatus expected = BKFU_SUCCESS) {
    SBkfuVersions v;
    // The fill pattern shows up any byte the library leaves unwritten: a slot meant to be empty
    // would otherwise pass by luck on a stack that happened to hold zeros.
    std::memset(&v, 0x5A, sizeof v);
    EXPECT_EQ(bkfuGetFirmwareImageVersion(&v, static_cast<std::uint32_t>(image.size()), image.data()), expected);
    return v;
}

// --- image versions -----------------------------------------------------------------------

TEST(BkfuFirmwareImageVersion, EachFamilyFillsItsSlots) {
    struct Case {
        flashfix::Family family;
        Slots slots;
    };
    // Slots 0 and 1 both carry the image version in two forms. They look alike here because 33 and
    // 34 already have two digits; the block image test below shows the difference, 3.05.09 against
    // 3.5.9.
    const Case cases[] = {
        {flashfix::Family::K4X,
         {"2.33.34", "2.33.34", "", "", "2.04.02", "0.0.2.1", "",    "0.0.2.2", "2.3",   "2.4",
          "",        "",        "", "", "2.6",     "",        "2.7", "2.1.1",   "2.3.1", "2.2.1"}},
        {flashfix::Family::Wenna,
         {"3.33.34", "3.33.34", "3.05.02", "",    "3.04.01", "0.0.3.4", "",     "0.0.3.5", "3.6",   "",
          "3.8",     "",        "3.7",     "3.8", "3.9",     "",        "3.10", "3.1.1",   "3.3.1", "3.2.1"}},
        {flashfix::Family::Drusa,
         {"4.33.34", "4.33.34", "",    "",    "4.04.01", "0.0.4.1", "",    "0.0.4.2", "4.3",   "",
          "4.5",     "",        "4.4", "4.5", "4.6",     "",        "4.7", "4.1.1",   "4.3.1", "4.2.1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(flashfix::family_name(c.family));
        expect_record(image_versions(flashfix::family_image(flashfix::library_preset(c.family))), c.slots);
    }
}

TEST(BkfuFirmwareImageVersion, BiosFormAndFailingWalk) {
    flashfix::FamilyPreset p = flashfix::library_preset(flashfix::Family::K4X);
    p.components[flashfix::region_index(p, 0x2E)] =
        flashfix::chain_with_locator({flashfix::chain_spec(ImageKind::StandardBios, 0x8020, false, 0x3105),
                                      flashfix::chain_spec(ImageKind::Efi, 0x8020, true, 0xAB0C)});
    SBkfuVersions v = image_versions(flashfix::family_image(p));
    EXPECT_EQ(slot(v, 5), "3.0.1.5");
    EXPECT_EQ(slot(v, 7), "a.0.b.c");

    // A component that fails its check: only the image version, status 0.
    p = flashfix::library_preset(flashfix::Family::K4X);
    Bytes& crb = p.components[flashfix::region_index(p, 0x70)];
    crb[crb.size() - 1] ^= 0xFF;
    expect_record(image_versions(flashfix::family_image(p)),
                  {"2.33.34", "2.33.34", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", ""});
}

// Builds a multi-boot block: the ZMBV mark at 0xBFFC0 and three version bytes right after it. The
// default size is one byte above 0xC0001, the size the test below expects to be refused even
// though mark and version are in place.
Bytes block_image(std::array<std::uint8_t, 3> version, std::size_t size = 0xC0002) {
    Bytes image(size, 0xFF);
    std::memcpy(image.data() + 0xBFFC0, "ZMBV", 4);
    std::memcpy(image.data() + 0xBFFC4, version.data(), 3);
    return image;
}

TEST(BkfuFirmwareImageVersion, MultiBootBlockAndBadInput) {
    expect_record(image_versions(block_image({3, 5, 9})),
                  {"3.05.09", "3.5.9", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", ""});
    // A block image whose first bytes look like a table is still a block image.
    Bytes looks_like_table = block_image({3, 5, 9});
    std::memcpy(looks_like_table.data(), "ZILT", 4);
    EXPECT_EQ(slot(image_versions(looks_like_table), 0), "3.05.09");
    // Neither a table nor a block: 25, the record cleared. A signed header
    // that does not fit is none either; one that fits (no regions, no
    // lists) gives its image version alone.
    const SBkfuVersions cleared{};
    struct Case {
        std::size_t size;
        bool signed_header;
        BkfuStatus status;
    };
    // The two signed cases bracket the header size: 31 bytes are too few and 40 are enough. The
    // 40-byte case without the mark shows that length alone doesn't make a table.
    for (const Case c :
         {Case{0, false, BKFU_ERR_NO_ILT}, Case{31, true, BKFU_ERR_NO_ILT}, Case{40, false, BKFU_ERR_NO_ILT},
          Case{0xC0001, false, BKFU_ERR_NO_ILT}, Case{40, true, BKFU_SUCCESS}}) {
        SCOPED_TRACE(c.size);
        // The extra byte keeps data() from being null for size 0, which would otherwise end in the
        // null-pointer check and its different status. The library is still told c.size.
        Bytes image = c.size == 0xC0001 ? block_image({1, 2, 3}, c.size) : Bytes(c.size + 1, 0);
        if (c.signed_header) std::memcpy(image.data(), "ZFIM", 4);
        // Left without a value, so the zeros compared below on failure have to come from the call
        // itself.
        SBkfuVersions v;
        EXPECT_EQ(bkfuGetFirmwareImageVersion(&v, static_cast<std::uint32_t>(c.size), image.data()), c.status);
        if (c.status == BKFU_SUCCESS) {
            expect_record(v,
                          {"0.00.00", "0.0.0", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", ""});
        } else {
            EXPECT_EQ(std::memcmp(&v, &cleared, sizeof v), 0);
        }
    }
    SBkfuVersions v{};
    // Null arguments give BKFU_ERR_FAILED and not BKFU_ERR_NO_ILT, which is kept for input that
    // was looked at and not recognised.
    EXPECT_EQ(bkfuGetFirmwareImageVersion(nullptr, 4, Bytes(4).data()), BKFU_ERR_FAILED);
    EXPECT_EQ(bkfuGetFirmwareImageVersion(&v, 4, nullptr), BKFU_ERR_FAILED);
}

// --- supported adapters ------------------------------------------------------------------------

struct FreeDeleter {
    // The list and the text come from the library and belong to the caller, who gives them back
    // with free and not with delete.
    void operator()(void* p) const { std::free(p); }
};

// A plain copy of one call's results, so tests can compare them after the library's memory is
// released. text_given keeps a null text apart from an empty one, which the failure tests treat as
// different outcomes.
struct Supported {
    BkfuStatus status;
    std::vector<std::array<std::uint32_t, 4>> entries;
    std::string text;
    bool text_given;
};

Supported supported(const Bytes& image) {
    SBkfuSupportedAdapter* list = nullptr;
    // The nonzero start value checks that the library resets the count on failure. If it stayed at
    // 99, the loop below would read from a null list.
    std::uint32_t count = 99;
    char* text = nullptr;
    Supported s{};
    s.status = bkfuGetFirmwareImageSupportedAdaptersV3(&list, &count, &text, image.data(),
                                                       static_cast<std::uint32_t>(image.size()));
    // Ownership is taken before the copying starts, so both blocks are released even if a
    // push_back throws.
    const std::unique_ptr<SBkfuSupportedAdapter, FreeDeleter> owned_list{list};
    const std::unique_ptr<char, FreeDeleter> owned_text{text};
    for (std::uint32_t i = 0; i < count; ++i)
        s.entries.push_back({list[i].DeviceID, list[i].VendorID, list[i].SubsystemDeviceID, list[i].SubsystemVendorID});
    s.text_given = text != nullptr;
    if (text != nullptr) s.text = text;
    return s;
}

flashfix::IltSpec table_of(std::vector<flashfix::CardList> lists,
                           std::vector<std::pair<std::uint16_t, std::uint16_t>> regions /* code, revision */) {
    flashfix::IltSpec t;
    t.version = 2;
    t.lists = std::move(lists);
    for (const auto& [code, revision] : regions) t.regions.push_back(flashfix::ilt_region(code, 0, revision));
    return t;
}

// Gives each region a 16-byte component so the image is complete; the adapter queries tested with
// it are expected to depend on the table's lists and regions only.
Bytes table_image(const flashfix::IltSpec& t) {
    std::vector<Bytes> components(t.regions.size(), flashfix::component(16));
    return flashfix::ilt_image(t, components);
}

TEST(BkfuSupportedAdapters, EntriesAndRevisionTexts) {
    const flashfix::CardEntry a{0x1E6B, 0x2031, 0x1E6B, 0x0101};
    const flashfix::CardEntry b{0x1E6B, 0x2031, 0x1E6B, 0x0102};
    const flashfix::CardEntry k4x{0x1E6B, 0x8021, 0xFFFF, 0xFFFF};
    const flashfix::CardEntry dervaan{0x1E6B, 0x8001, 0xFFFF, 0xFFFF};
    using E = std::array<std::uint32_t, 4>;
    struct Case {
        const char* what;
        flashfix::IltSpec table;
        std::vector<E> entries;
        std::string text;
    };
    // Revisions follow the order of the regions: 1 reads A0, 0x54 B0, 0x58 C0, and a value with no
    // name is printed in hex, such as 0x10. Revision 0 adds nothing for 0x07 or 0x01, but 0x74 and
    // 0x97 still yield B0 and C0, and a 0x8001 card turns 0x01 into A0, B0. Regions that add
    // nothing give an empty text, while no regions at all give UNKNOWN. In the last case the ninth
    // value, 0x14, is dropped.
    const Case cases[] = {
        {"duplicates once, default list skipped",
         table_of({{2, {a, b}}, {4, {b, a}}, {0, {k4x}}}, {{0x07, 1}, {0x01, 0x54}, {0x4F, 0x58}}),
         {E{0x2031, 0x1E6B, 0x0101, 0x1E6B}, E{0x2031, 0x1E6B, 0x0102, 0x1E6B}},
         "A0, B0, C0"},
        {"a sole default list counts",
         table_of({{0, {k4x}}}, {{0x74, 0}, {0x97, 0}, {0x07, 0}}),
         {E{0x8021, 0x1E6B, 0xFFFF, 0xFFFF}},
         "B0, C0"},
        {"all revision 0", table_of({{2, {a}}}, {{0x07, 0}, {0x01, 0}}), {E{0x2031, 0x1E6B, 0x0101, 0x1E6B}}, ""},
        {"no regions", table_of({{2, {a}}}, {}), {E{0x2031, 0x1E6B, 0x0101, 0x1E6B}}, "UNKNOWN"},
        {"Dervaan firmware region",
         table_of({{2, {dervaan}}}, {{0x01, 0}}),
         {E{0x8001, 0x1E6B, 0xFFFF, 0xFFFF}},
         "A0, B0"},
        {"nine revisions keep eight",
         table_of({{2, {a}}},
                  {{1, 1}, {2, 2}, {3, 0x55}, {4, 0x5C}, {5, 0x10}, {6, 0x11}, {7, 0x12}, {8, 0x13}, {9, 0x14}}),
         {E{0x2031, 0x1E6B, 0x0101, 0x1E6B}},
         "A0, B0, B1, D0, 0x10, 0x11, 0x12, 0x13"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Supported s = supported(table_image(c.table));
        EXPECT_EQ(s.status, BKFU_SUCCESS);
        EXPECT_EQ(s.entries, c.entries);
        EXPECT_EQ(s.text, c.text);
    }
    // The K4X preset: its typed lists, and the firmware regions' revisions.
    const Supported k = supported(flashfix::family_image(flashfix::library_preset(flashfix::Family::K4X)));
    EXPECT_EQ(k.status, BKFU_SUCCESS);
    EXPECT_EQ(k.entries, (std::vector<E>{E{0x8021, 0x1E6B, 0x0243, 0x1E6B}, E{0x8021, 0x1E6B, 0x0242, 0x1E6B}}));
    EXPECT_EQ(k.text, "B0, C0");
}

TEST(BkfuSupportedAdapters, AddChipIdKeepsEightDistinct) {
    std::array<std::uint16_t, BKFU_MAX_CHIP_REVISIONS> list{};
    std::uint32_t count = 0;
    // The second 5 is skipped, 1 to 4 and 6 to 8 fill the remaining seven places, 9 finds the list
    // full and the last 1 is already there. First-seen order is kept, with no sorting.
    for (const std::uint32_t r : {5u, 5u, 1u, 2u, 3u, 4u, 6u, 7u, 8u, 9u, 1u})
        bkfuAddChipIDToList(r, list.data(), &count);
    EXPECT_EQ(count, 8u);
    EXPECT_EQ(list, (std::array<std::uint16_t, 8>{5, 1, 2, 3, 4, 6, 7, 8}));
}

// Builds a bare FC firmware image: no layout table, only a name at byte 20 whose two series digits
// choose the adapters. Series 24 stands for two device IDs and 25 for one.
Bytes fc_firmware(const char* series) {
    Bytes image(64, 0);
    const std::string text = std::string("YDQ") + series + "xx-Firmware";
    std::memcpy(image.data() + 20, text.data(), text.size());
    return image;
}

TEST(BkfuSupportedAdapters, BareFcFirmwareAndFailures) {
    using E = std::array<std::uint32_t, 4>;
    Supported s = supported(fc_firmware("24"));
    EXPECT_EQ(s.status, BKFU_SUCCESS);
    // The comparison is ordered, so 0x2432 has to come before 0x2422.
    EXPECT_EQ(s.entries, (std::vector<E>{E{0x2432, 0x1E6B, 0xFFFF, 0xFFFF}, E{0x2422, 0x1E6B, 0xFFFF, 0xFFFF}}));
    EXPECT_EQ(s.text, "NA");
    s = supported(fc_firmware("25"));
    EXPECT_EQ(s.entries, (std::vector<E>{E{0x2532, 0x1E6B, 0xFFFF, 0xFFFF}}));

    // No table: 25 with an empty text handed out.
    s = supported(Bytes(64, 0));
    EXPECT_EQ(s.status, BKFU_ERR_NO_ILT);
    EXPECT_TRUE(s.entries.empty());
    EXPECT_TRUE(s.text_given);
    EXPECT_EQ(s.text, "");

    // Allocation failures: the text (V2), the list (growing), the FC forms.
    const Bytes image = table_image(table_of({{2, {{0x1E6B, 0x2031, 1, 1}, {0x1E6B, 0x2031, 1, 2}}}}, {{0x07, 0}}));
    // The table has two cards so that the list has to grow. Each round arms the failure anew and
    // makes a later allocation fail; whichever one it is, no entries may be handed out.
    for (const std::uint32_t nth : {1u, 2u, 3u}) {
        SCOPED_TRACE(nth);
        morix::bkfu::fail_nth_allocation(nth);
        s = supported(image);
        EXPECT_EQ(s.status, BKFU_ERR_NO_MEMORY);
        EXPECT_TRUE(s.entries.empty());
    }
    for (const std::uint32_t nth : {1u, 2u}) {
        morix::bkfu::fail_nth_allocation(nth);
        s = supported(fc_firmware("24"));
        EXPECT_EQ(s.status, BKFU_ERR_NO_MEMORY);
        EXPECT_TRUE(s.entries.empty());
        // Here the text pointer stays null, unlike the image without a table above, where an empty
        // text is handed out with the error.
        EXPECT_FALSE(s.text_given);
    }
    // Sets the failure count back to 0 so that it doesn't reach into the calls and tests that
    // follow.
    morix::bkfu::fail_nth_allocation(0);

    SBkfuSupportedAdapter* list = nullptr;
    std::uint32_t count = 0;
    char* text = nullptr;
    EXPECT_EQ(bkfuGetFirmwareImageSupportedAdaptersV3(nullptr, &count, &text, image.data(), 64), BKFU_ERR_FAILED);
    EXPECT_EQ(bkfuGetFirmwareImageSupportedAdaptersV3(&list, &count, nullptr, image.data(), 64), BKFU_ERR_FAILED);
    EXPECT_EQ(bkfuGetFirmwareImageSupportedAdapters(&list, nullptr, image.data(), 64), BKFU_ERR_FAILED);
}

// --- flash versions over the simulated host ----------------------------------------------------------

struct Planted {
    std::uint32_t code;
    std::uint32_t start;
    std::uint32_t size;
    Bytes contents;
};

// Joins boot images for one device into a chain. The countdown marks only the final image as last:
// with two images, left goes from 2 to 1 (not last), then to 0 (last). A reader that follows the
// chain needs this mark to know where to stop.
Bytes boot(std::uint16_t device, std::initializer_list<std::pair<ImageKind, std::uint16_t>> images) {
    Bytes out;
    std::size_t left = images.size();
    for (const auto& [kind, revision] : images)
        out = flashfix::concat({out, flashfix::chain_image(flashfix::chain_spec(kind, device, --left == 0, revision))});
    return out;
}

// The three bytes become one version text: 1, 2, 3 in the 0x73 region is expected as 1.2.3 in slot
// 18.
Bytes trailer(std::uint32_t signature, std::uint8_t a, std::uint8_t b, std::uint8_t c) {
    flashfix::TrailerSpec t{signature, a, b, c, 0x4000, flashfix::Sum::Right};
    return flashfix::trailer_component(t);
}

// The version sits in bytes 4 to 7: major, minor and a 16-bit sub-version with its low byte first.
// The sub-version is printed in decimal, so 0x1234 ends a version as 4660.
Bytes nic_header(std::uint8_t major, std::uint8_t minor, std::uint16_t sub) {
    Bytes b(0x1000, 0);
    flashfix::put32(b, 0, flashfix::kNicFirmwareSignature);
    b[4] = major, b[5] = minor;
    flashfix::put16(b, 6, sub);
    return b;
}

// The text starts at byte 40 with spaces around it, so the library has to search for the word
// Version and can't rely on a fixed place.
Bytes version_text(const std::string& text) {
    Bytes b(0x400, 0x20);
    std::memcpy(b.data() + 40, text.data(), text.size());
    return b;
}

// A VPD: identifier, the given keywords, "RV", end tag.
Bytes vpd(const std::vector<std::pair<std::string, std::string>>& fields) {
    return flashfix::vpd("BKNA", flashfix::text_fields(fields), flashfix::VpdRv::Zero);
}

struct VersionAdapter {
    bkfuhost::Family family;
    Bytes vpd;
    std::vector<Planted> regions;
};

constexpr std::uint32_t kBoot = 0x10000;
constexpr std::uint32_t kTrailerRegion = 0x4000;

// The regions every family here has. f becomes the first part of the iSCSI, 0x70, 0x72 and 0x97
// versions, so a result taken from another family's adapter shows up: 0x72 gives 2.8.1, 3.8.1 or
// 4.8.1. The 0x2E and 0x73 versions are the same for all.
std::vector<Planted> common_regions(std::uint16_t nic, std::uint16_t iscsi, std::uint8_t f) {
    return {
        {0x2E, 0x300000, kBoot, boot(nic, {{ImageKind::StandardBios, 0x3105}, {ImageKind::Efi, 0x0207}})},
        {0x4F, 0x310000, kBoot,
         boot(iscsi, {{ImageKind::Pxe, static_cast<std::uint16_t>(f << 8 | 1)},
                      {ImageKind::Efi, static_cast<std::uint16_t>(f << 8 | 3)}})},
        {0x73, 0x330000, kTrailerRegion, trailer(flashfix::kVarnickSignature, 1, 2, 3)},
        {0x70, 0x334000, kTrailerRegion, trailer(flashfix::kCrbInitSignature, f, 7, 0)},
        {0x72, 0x338000, kTrailerRegion, trailer(flashfix::kBootloaderSignature, f, 8, 1)},
        {0x97, 0x341000, 0x1000, nic_header(f, 9, 0x1234)},
    };
}

// A second adapter with device ID 0x8021 but its own serial, by which port_by_serial tells the two
// apart.
const bkfuhost::Family kK4xNo74{"K4XNO74", 0x8021, 5};

// Builds the planted flash that the expected slots below are worked out from, so a change here
// must be matched there. The K4X adapter has to stay first, because k4x_region takes entry 0.
std::vector<VersionAdapter> version_adapters() {
    std::vector<VersionAdapter> all;
    // Each family keeps its version under another VPD keyword. RM 030109 reads 3.01.09 and V9
    // 040203 reads 4.02.03, while VB holds dotted text behind a prefix: FFV05.06.07 reads 5.06.07.
    VersionAdapter k{bkfuhost::kK4x, vpd({{"SN", "K"}, {"RM", "030109"}}), common_regions(0x8020, 0x8022, 2)};
    k.regions.push_back({0x74, 0x340000, 0x1000, nic_header(2, 4, 1)});
    k.regions.push_back(
        {0x07, 0x040000, 0x40000,
         boot(0x8021, {{ImageKind::StandardBios, 0x0401}, {ImageKind::FCode, 0x0402}, {ImageKind::Efi, 0x0403}})});
    all.push_back(k);
    VersionAdapter k2 = k;
    k2.family = kK4xNo74;
    // Takes off 0x07, then 0x74, which is now last, and puts 0x07 back from k, which still has it.
    // Without 0x74 the NIC version comes from 0x97: 2.9.4660 in place of 2.4.1.
    k2.regions.pop_back();
    k2.regions.erase(k2.regions.end() - 1);  // no 0x74
    k2.regions.push_back(k.regions.back());
    all.push_back(k2);
    VersionAdapter w{bkfuhost::kWenna, vpd({{"V9", "040203"}}), common_regions(0x8030, 0x8032, 3)};
    w.regions.push_back(
        {0xA2, 0x320000, kBoot,
         boot(0x8031, {{ImageKind::StandardBios, 0x0601}, {ImageKind::FCode, 0x0602}, {ImageKind::Efi, 0x0603}})});
    // Region 0x07 fills slots 8 to 10 for this family, where the K4X adapters use it for slots 11
    // to 13; here those come from 0xA2. The revision 0x0007 checks that a zero major part is still
    // printed, as 0.7.
    w.regions.push_back(
        {0x07, 0x040000, 0x40000,
         boot(0x2031, {{ImageKind::StandardBios, 0x0007}, {ImageKind::FCode, 0x0702}, {ImageKind::Efi, 0x0703}})});
    // The blanks and the tab before the number are skipped and the next space ends it, giving
    // 8.07.12. In the 0x01 text below a dollar sign ends the version instead.
    w.regions.push_back({0xA4, 0x342000, 0x1000, version_text("FCoE firmware Version \t 8.07.12 built")});
    w.regions.push_back({0x01, 0x200000, 0x100000, version_text("FC Version 9.01.02$rest")});
    all.push_back(w);
    VersionAdapter d{bkfuhost::kDrusa, vpd({{"VB", "FFV05.06.07"}}), common_regions(0x8040, 0x8042, 4)};
    d.regions.push_back(
        {0xA2, 0x320000, kBoot,
         boot(0x8041, {{ImageKind::StandardBios, 0x0901}, {ImageKind::FCode, 0x0902}, {ImageKind::Efi, 0x0903}})});
    all.push_back(d);
    return all;
}

bktest::json version_host() {
    bktest::json adapters = bktest::json::array();
    for (const VersionAdapter& a : version_adapters()) {
        bktest::json regions = bktest::json::array();
        for (const Planted& r : a.regions)
            regions.push_back({{"code", r.code},
                               {"start", r.start},
                               {"size", r.size},
                               {"contents", {{"hex", bkfufam::hex_of(r.contents)}}}});
        // The host number serves as both the function's and the port's number, so each adapter
        // needs one of its own.
        const auto n = static_cast<std::uint32_t>(a.family.host_no);
        adapters.push_back(bktest::adapter(
            a.family.serial, a.family.device_id,
            bktest::json::array({bktest::function(
                static_cast<int>(n), 0, 1, bktest::json::array({bktest::phys_port(n)}), {{"chip_revision", 0x54}})}),
            {{"vpd", bkfufam::hex_of(a.vpd)}, {"flash", {{"regions", regions}}}}));
    }
    return bktest::host(adapters);
}

// Works only after the device list has been built, as on_version_host does. strnlen bounds the
// read in case the serial fills its whole field without a terminator. With no match the test is
// marked failed and null is returned.
SDMDevice* port_by_serial(const bkfuhost::Family& f) {
    for (SDMDevice* d = GetMyDeviceList()->Head; d != nullptr; d = d->Next) {
        const auto& serial = d->DeviceNodeProperty.SerialNumber;
        if (std::string(serial, strnlen(serial, sizeof serial)) == f.serial) return d;
    }
    ADD_FAILURE() << "no port of " << f.serial;
    return nullptr;
}

// Virtual time, host facts, the simulated host and the device list are shared by the whole
// process, so the body runs in a child. The order counts: the host has to be in place before
// TUVOReinitializeDevices looks for devices, and fcBKFUInit has to run before the body asks for
// versions.
void on_version_host(const std::function<void()>& body) {
    brenik::testing::expect_in_child([&] {
        brenik::timeseam::enable_virtual();
        morix::seams::set_host_facts_source([] {
            return std::optional(morix::seams::HostFacts{"Linux", "host", "5.1.0", "x86_64"});
        });
        bktest::use_host(version_host());
        bksim::reset_state();
        ASSERT_EQ(OSSInitCriticalSection(), 0);
        brenik::testing::seconds_with_clock([] { TUVOReinitializeDevices(); });
        fcBKFUInit();
        body();
    });
}

// A device_id of 0 means the family's own. Another value is passed in its place while the port
// stays the same, which lets a test ask with an ID that has no registration.
SBkfuVersions flash_versions(const bkfuhost::Family& f, BkfuStatus expected = BKFU_SUCCESS,
                             std::uint32_t device_id = 0) {
    SBkfuVersions v;
    std::memset(&v, 0x5A, sizeof v);
    EXPECT_EQ(bkfuGetFlashVersions(port_by_serial(f), device_id != 0 ? device_id : f.device_id, 0, &v), expected);
    return v;
}

TEST(BkfuFlashVersions, EachFamilyByteExact) {
    on_version_host([] {
        struct Case {
            bkfuhost::Family family;
            Slots slots;
        };
        // Slots 6 and 15 stay empty because the 0x2E and 0x4F chains hold no FCode image. Slots 8
        // to 10 are filled only for Wenna, the one family here whose 0x07 region goes there.
        const Case cases[] = {
            {bkfuhost::kK4x, {"3.01.09", "3.1.9", "",    "",    "2.4.1", "3.0.1.5", "",      "0.0.2.7", "",     "", "",
                              "4.1",     "4.2",   "4.3", "2.1", "",      "2.3",     "2.7.0", "1.2.3",   "2.8.1"}},
            {kK4xNo74, {"3.01.09", "3.1.9", "",    "",    "2.9.4660", "3.0.1.5", "",    "0.0.2.7", "",      "",
                        "",        "4.1",   "4.2", "4.3", "2.1",      "",        "2.3", "2.7.0",   "1.2.3", "2.8.1"}},
            {bkfuhost::kWenna,
             {"4.02.03", "4.2.3", "9.01.02", "8.07.12", "3.9.4660", "3.0.1.5", "",    "0.0.2.7", "0.7",   "7.2",
              "7.3",     "6.1",   "6.2",     "6.3",     "3.1",      "",        "3.3", "3.7.0",   "1.2.3", "3.8.1"}},
            {bkfuhost::kDrusa,
             {"5.06.07", "5.6.7", "",    "",    "4.9.4660", "3.0.1.5", "",    "0.0.2.7", "",      "",
              "",        "9.1",   "9.2", "9.3", "4.1",      "",        "4.3", "4.7.0",   "1.2.3", "4.8.1"}},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.family.serial);
            expect_record(flash_versions(c.family), c.slots);
        }
    });
}

TEST(BkfuFlashVersions, FailuresKeepEarlierSlots) {
    on_version_host([] {
        // An iSCSI boot-code read fault: 1, the slots before it kept.
        bksim::inject_region_status(bkfuhost::kK4x.serial, 0x4F, kCbReadFlash, 6, 1);
        // The kept slots show the order of the reads: VPD, NIC firmware, 0x2E and 0x07 come before
        // 0x4F. The trailers come after it, so slots 17 to 19 are empty although their regions are
        // sound.
        expect_record(flash_versions(bkfuhost::kK4x, BKFU_ERR_FAILED),
                      {"3.01.09", "3.1.9", "",    "",    "2.4.1", "3.0.1.5", "", "0.0.2.7", "", "",
                       "",        "4.1",   "4.2", "4.3", "",      "",        "", "",        "", ""});
        // Unregistered device, null record, a family not served.
        const SBkfuVersions cleared{};
        SBkfuVersions v = flash_versions(bkfuhost::kK4x, BKFU_ERR_UNSUPPORTED_DEVICE, 0x8099);
        // An ID without a registration leaves a fully zeroed record, not the fill pattern from
        // flash_versions.
        EXPECT_EQ(std::memcmp(&v, &cleared, sizeof v), 0);
        EXPECT_EQ(bkfuGetFlashVersions(port_by_serial(bkfuhost::kK4x), 0x8021, 0, nullptr), BKFU_ERR_NULL_OUTPUT);
    });
}

// --- flash versions from short and odd regions, through a registrant ----------------------------

// The region of the K4X adapter above with this code.
Bytes k4x_region(std::uint32_t code) {
    // The local vector keeps the adapters alive during the loop; looping straight over a member of
    // the temporary would leave the references dangling before C++23.
    const std::vector<VersionAdapter> adapters = version_adapters();
    for (const Planted& r : adapters[0].regions)
        if (r.code == code) return r.contents;
    ADD_FAILURE() << "no region " << code;
    return {};
}

// The text must fit, that is at + text.size() must not exceed size, since the copy isn't bounded.
Bytes text_region(std::size_t size, std::size_t at, const std::string& text) {
    Bytes b(size, 0x20);
    std::memcpy(b.data() + at, text.data(), text.size());
    return b;
}

// Each layout ends where the case's last region is, so the read stops at the
// next step with 28 (region not in the layout) unless it failed before.
TEST(BkfuFlashVersions, ShortAndOddRegions) {
    using Regions = std::vector<std::pair<std::uint32_t, Bytes>>;  // code, contents (= the layout's size)
    struct Case {
        const char* what;
        std::uint32_t device_id;
        Regions regions;
        BkfuStatus status;
        std::vector<std::pair<std::size_t, const char*>> slots;  // every other slot empty
    };
    const Bytes rm = vpd({{"RM", "030109"}});
    const Bytes nic = nic_header(2, 4, 1);
    // The cases separate a missing version from a failed read. A VPD without a usable keyword, 7
    // bytes of NIC firmware or a 31-byte trailer let the call go on, while a VPD without tags ends
    // it. In the 224-byte case the word at 224 is not found. The other text has Version at 200 and
    // its number at 240, so 15 characters up to byte 254 are kept and the dot at 255 is cut off.
    const Case cases[] = {
        {"VPD without a version keyword goes on",
         0x8021,
         {{0x81, vpd({{"SN", "K"}})}, {0x74, nic}},
         BKFU_ERR_REGION_NOT_FOUND,
         {{4, "2.4.1"}}},
        {"version keyword that is no six digits",
         0x8021,
         {{0x81, vpd({{"RM", "03A109"}})}, {0x74, nic}},
         BKFU_ERR_REGION_NOT_FOUND,
         {{4, "2.4.1"}}},
        {"VPD without tags", 0x8021, {{0x81, Bytes(64, 0x11)}, {0x74, nic}}, BKFU_ERR_VPD_TAG, {}},
        {"family not served, after the VPD",
         0x8001,
         {{0x81, rm}},
         BKFU_ERR_UNSUPPORTED_DEVICE,
         {{0, "3.01.09"}, {1, "3.1.9"}}},
        {"NIC firmware of 7 bytes",
         0x8021,
         {{0x81, rm}, {0x74, Bytes(7, 0x11)}},
         BKFU_ERR_REGION_NOT_FOUND,
         {{0, "3.01.09"}, {1, "3.1.9"}, {4, "0.0.0"}}},
        {"NIC firmware of 8 bytes",
         0x8021,
         {{0x81, rm}, {0x74, Bytes{0, 0, 0, 0, 5, 6, 0x34, 0x12}}},
         BKFU_ERR_REGION_NOT_FOUND,
         {{0, "3.01.09"}, {1, "3.1.9"}, {4, "5.6.4660"}}},
        {"firmware text cut at 23; a 255-byte region not read",
         0x8031,
         {{0x81, rm},
          {0x97, nic},
          {0xA4, text_region(256, 0, "Version 123456789012345678901234567")},
          {0x01, text_region(255, 0, "Version 1.2.3")}},
         BKFU_ERR_REGION_NOT_FOUND,
         {{0, "3.01.09"}, {1, "3.1.9"}, {3, "12345678901234567890123"}, {4, "2.4.1"}}},
        {"firmware text only from the first 224 bytes, up to byte 255",
         0x8031,
         {{0x81, rm},
          {0x97, nic},
          {0xA4, text_region(0x400, 224, "Version 1.2.3")},
          {0x01, text_region(0x400, 200, "Version" + std::string(33, ' ') + "1.2.3.4.5.6.7.8.9.10")}},
         BKFU_ERR_REGION_NOT_FOUND,
         {{0, "3.01.09"}, {1, "3.1.9"}, {2, "1.2.3.4.5.6.7.8"}, {4, "2.4.1"}}},
        {"trailer under 32 bytes leaves its slot empty",
         0x8021,
         {{0x81, rm},
          {0x74, nic},
          {0x2E, k4x_region(0x2E)},
          {0x07, k4x_region(0x07)},
          {0x4F, k4x_region(0x4F)},
          {0x73, Bytes(31, 0x11)},
          {0x70, k4x_region(0x70)}},
         BKFU_ERR_REGION_NOT_FOUND,
         {{0, "3.01.09"},
          {1, "3.1.9"},
          {4, "2.4.1"},
          {5, "3.0.1.5"},
          {7, "0.0.2.7"},
          {11, "4.1"},
          {12, "4.2"},
          {13, "4.3"},
          {14, "2.1"},
          {16, "2.3"},
          {17, "2.7.0"}}},
    };
    brenik::testing::expect_in_child([&] {
        // 0x8001 is registered as well, so its unsupported status comes from the version query
        // itself after the VPD was read. That is why slots 0 and 1 are filled there, unlike with
        // the unregistered ID above.
        for (const std::uint32_t id : {0x8021u, 0x8031u, 0x8001u}) bkfutest::register_fake(id);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            bkfutest::FakeAdapter adapter;
            for (const auto& [code, contents] : c.regions) {
                // The layout gives each region exactly the size of its contents, so a short region
                // is one the library can see is short, not a read that breaks off.
                adapter.pairs.emplace_back(code, static_cast<std::uint32_t>(contents.size()));
                adapter.contents[code] = contents;
            }
            Slots want;
            // Slots not named by the case must be empty texts and not null, because record_of and
            // expect_record use each one as a string.
            want.fill("");
            for (const auto& [i, text] : c.slots) want[i] = text;
            SBkfuVersions v;
            std::memset(&v, 0x5A, sizeof v);
            EXPECT_EQ(bkfuGetFlashVersions(&adapter, c.device_id, 0, &v), c.status);
            expect_record(v, want);
        }
    });
}

}  // namespace
