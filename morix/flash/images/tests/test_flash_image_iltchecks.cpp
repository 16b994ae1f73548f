// Image layout checks before an update: the header check of each family,
// the regions-to-update lists and checks, the component length against its
// flash region, the image status header, and tables whose counts, offsets
// and lengths reach past the image.
#include "morix/iltchecks.h"

#include "flashfix/ilt.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using flashfix::Bytes;
using flashfix::CardEntry;
using flashfix::CardList;
using Region = flashfix::IltRegion;
using Table = flashfix::IltSpec;

using HeaderCheck = int32_t (*)(uint32_t, uint32_t, const uint8_t*, uint32_t, uint16_t);
using RegionsCheck = int32_t (*)(const uint8_t*, uint32_t, const uint32_t*, uint32_t, uint16_t);

// The subsystem pair the checks are called with. Cards are told apart by this pair: entries with
// the same 0x1E6B and 0x8020 but subsystem 0x1111/0x2222 count as another card in the tests below.
constexpr std::uint16_t kSubsystemVendor = 0x1E6B;
constexpr std::uint16_t kSubsystemDevice = 0x0210;
// The checks return int32_t, so the status is cast once here and EXPECT_EQ compares values of the
// same signed type.
constexpr std::int32_t kSignatureMismatch = static_cast<std::int32_t>(ILT_STATUS_SIGNATURE_MISMATCH);

// The checks take a 32-bit length, while Bytes::size() is a size_t.
std::uint32_t size_of(const Bytes& b) { return static_cast<std::uint32_t>(b.size()); }

// Vendor comes before device in a CardEntry, but the header checks take the subsystem device
// first. Keep the two orders apart when adding a case.
CardEntry adapter_entry(std::uint16_t device = 0x8020) {
    return CardEntry{0x1E6B, device, kSubsystemVendor, kSubsystemDevice};
}

// A table naming the adapter in a default list and in a list of card type 2.
Table adapter_table(std::vector<Region> regions) {
    // Both lists are needed for a pass: once a typed list stands beside the default one, the
    // adapter must be named in each of the two. Tests that want a card type failure replace
    // t.lists.
    Table t;
    t.regions = std::move(regions);
    t.lists = {CardList{0, {adapter_entry()}}, CardList{2, {adapter_entry()}}};
    return t;
}

// The table followed by a 16-byte component per region.
Bytes image_of(const Table& t) {
    // Components are built per region in t.regions, not per stored count. A test can therefore
    // claim a false count through stored_entries while the bytes behind it stay those of the real
    // regions.
    std::vector<Bytes> components;
    for (std::size_t i = 0; i < t.regions.size(); ++i)
        components.push_back(flashfix::component(16, static_cast<std::uint8_t>(i * 16)));
    return flashfix::ilt_image(t, components);
}

// A chip_revision of 0 fits an adapter of any revision, which is why a plain region(0x07) passes
// at both 0x54 and 0x58. Offset and length keep their defaults, and the bounds tests set them by
// hand.
Region region(std::uint16_t code, std::uint16_t chip_revision = 0) {
    Region r;
    r.code = code;
    r.chip_revision = chip_revision;
    return r;
}

// One row per family, so a shared rule is written once and run through both function pointers.
// Rules on which the families differ name their function directly in the test instead.
struct Family {
    const char* name;
    HeaderCheck header;
    RegionsCheck regions;
    std::uint16_t chip_revision;  // one the family's walk takes
};

// K4X is run at 0x58 here, because revision 0 would skip its version and region checks and the
// shared expectations would no longer hold for it.
const Family kFamilies[] = {
    {"K4X", ValidateILTImageHeader, ValidateILTImageRegionsToUpdate, 0x58},
    {"Wenna", ValidateWennaILTImageHeader, ValidateWennaILTImageRegionsToUpdate, 0x58},
    {"Drusa", ValidateDrusaILTImageHeader, ValidateDrusaILTImageRegionsToUpdate, 0x58},
    {"Pelko", ValidatePelkoILTImageHeader, ValidatePelkoILTImageRegionsToUpdate, 0x58},
    {"Vint", ValidateVintILTImageHeader, ValidateVintILTImageRegionsToUpdate, 0x58},
};

// Passes the adapter's own subsystem IDs, so a card type failure from here comes from the image's
// lists and not from the caller. Tests that need other IDs call the family function themselves.
std::int32_t check(const Family& f, const Bytes& image, std::uint16_t chip_revision) {
    return f.header(kSubsystemDevice, kSubsystemVendor, image.data(), size_of(image), chip_revision);
}

// Every family: the image's size, its signature, its layout inside the
// image and its version come before the regions and the card type. Region
// 0x07 is listed by K4X, Wenna, Pelko and Vint; Drusa lists 0x2E.
TEST(IltHeaderCheck, GatesInOrderForEveryFamily) {
    // The image is a function and not a value, so each family gets a freshly built one. The cases
    // are paired to show order: 31 zero bytes fail on size although the signature is wrong too,
    // while 32 zero bytes get far enough to fail on the signature.
    struct Case {
        const char* name;
        std::function<Bytes()> image;
        std::int32_t expected;
    };
    // Holds 0x07, 0x2E and 0x9E so that each of the families finds at least one region of its
    // list. Without that, Pelko and Vint would return ILT_STATUS_CHIP_REVISION before the card
    // type is looked at. The cases capture this lambda by reference, so it has to outlive them.
    auto listed = [] { return adapter_table({region(0x07), region(0x2E), region(0x9E)}); };
    const Case cases[] = {
        {"passes", [&] { return image_of(listed()); }, 0},
        {"31 bytes",
         [&] {
             Bytes b = image_of(listed());
             b.resize(31);
             return b;
         },
         ILT_STATUS_NO_CARD_TYPE},
        {"31 bytes, wrong signature", [] { return Bytes(31, 0); }, ILT_STATUS_NO_CARD_TYPE},
        {"32 bytes, wrong signature", [] { return Bytes(32, 0); }, kSignatureMismatch},
        {"first layout's signature",
         [&] {
             Table t = listed();
             // A second signature is accepted as well as the table's default one, with the same
             // result.
             t.signature = {'Z', 'F', 'I', 'M'};
             return image_of(t);
         },
         0},
        {"table version 6",
         [&] {
             Table t = listed();
             t.version = 6;
             return image_of(t);
         },
         ILT_STATUS_TABLE_VERSION},
        {"adapter only in a typed list",
         [&] {
             Table t = listed();
             // The default list names a card with other subsystem IDs, so the match in the type 2
             // list alone is not enough.
             t.lists = {CardList{0, {CardEntry{0x1E6B, 0x8020, 0x1111, 0x2222}}}, CardList{2, {adapter_entry()}}};
             return image_of(t);
         },
         ILT_STATUS_NO_CARD_TYPE},
        {"adapter only in the default list beside a typed one",
         [&] {
             Table t = listed();
             // The reverse of the case before: the match in the default list alone is not enough
             // either while a typed list is present.
             t.lists = {CardList{0, {adapter_entry()}}, CardList{2, {CardEntry{0x1E6B, 0x8020, 0x1111, 0x2222}}}};
             return image_of(t);
         },
         ILT_STATUS_NO_CARD_TYPE},
        {"adapter in the only list, a default one",
         [&] {
             Table t = listed();
             // With no typed list in the table, the default list decides by itself.
             t.lists = {CardList{0, {adapter_entry()}}};
             return image_of(t);
         },
         0},
    };
    for (const Family& f : kFamilies) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(f.name) + ": " + c.name);
            const Bytes image = c.image();
            // A header check must only read. The copy is compared after the call, so a byte
            // written back into the image would fail the test.
            const Bytes before = image;
            EXPECT_EQ(check(f, image, f.chip_revision), c.expected);
            EXPECT_EQ(image, before);
        }
    }
}

TEST(IltHeaderCheck, FirstConvergedFamilyChecksSignatureLayoutAndCardTypeOnly) {
    // Version 6 and a CRBinit region built for another chip revision would
    // fail a K4X adapter; chip revision 0 skips both.
    Table t = adapter_table({region(0x07), region(0x70, 0x58)});
    // Version 6 is wrong on purpose and so is the region's revision for a 0x54 adapter, so one
    // image tells the two modes apart: revision 0 passes it, while 0x54 stops at the version, the
    // earlier of the two checks.
    t.version = 6;
    const Bytes image = image_of(t);
    EXPECT_EQ(ValidateILTImageHeader(kSubsystemDevice, kSubsystemVendor, image.data(), size_of(image), 0), 0);
    EXPECT_EQ(ValidateILTImageHeader(kSubsystemDevice, kSubsystemVendor, image.data(), size_of(image), 0x54),
              ILT_STATUS_TABLE_VERSION);
    // With the version put right, the same regions reach the next check: 0x70 was built for 0x58
    // only, so a 0x54 adapter is refused.
    t.version = 5;
    const Bytes current = image_of(t);
    EXPECT_EQ(ValidateILTImageHeader(kSubsystemDevice, kSubsystemVendor, current.data(), size_of(current), 0x54),
              ILT_STATUS_CHIP_REVISION);
    // The card type still counts.
    EXPECT_EQ(ValidateILTImageHeader(0x9999, kSubsystemVendor, image.data(), size_of(image), 0),
              ILT_STATUS_NO_CARD_TYPE);
    // Subsystem IDs are 16 bits: a wider one names no adapter.
    EXPECT_EQ(ValidateILTImageHeader(0x10000u + kSubsystemDevice, kSubsystemVendor, image.data(), size_of(image), 0),
              ILT_STATUS_NO_CARD_TYPE);
}

// The family's regions present in the image need an entry for the adapter's
// chip revision; a listed region the image lacks is no error.
TEST(IltHeaderCheck, ListedRegionsBuiltForTheChipRevision) {
    // The expected status turns on three things: whether the family lists the code, whether some
    // entry of that code carries revision 0 or the adapter's own, and whether the family insists
    // on finding at least one listed region.
    struct Case {
        const char* name;
        HeaderCheck header;
        std::vector<Region> regions;
        std::uint16_t chip_revision;
        std::int32_t expected;
    };
    // With two 0x70 entries, 0x58 then 0x54, a 0x54 adapter passes: one fitting entry of the code
    // is enough. Code 0x81 is in the lists of K4X, Wenna and Drusa, yet its revision does not fail
    // them. Pelko and Vint fail when no listed region is found, while K4X and Wenna accept that.
    const Case cases[] = {
        {"K4X CRBinit for another revision",
         ValidateILTImageHeader,
         {region(0x07), region(0x70, 0x58)},
         0x54,
         ILT_STATUS_CHIP_REVISION},
        {"K4X without CRBinit", ValidateILTImageHeader, {region(0x07)}, 0x54, 0},
        {"K4X CRBinit for this revision", ValidateILTImageHeader, {region(0x70, 0x54)}, 0x54, 0},
        {"K4X second CRBinit entry fits", ValidateILTImageHeader, {region(0x70, 0x58), region(0x70, 0x54)}, 0x54, 0},
        {"K4X 0x54 lists 0x74, not 0x97", ValidateILTImageHeader, {region(0x97, 0x58)}, 0x54, 0},
        {"K4X 0x54 firmware 0x74 of another revision",
         ValidateILTImageHeader,
         {region(0x74, 0x58)},
         0x54,
         ILT_STATUS_CHIP_REVISION},
        {"K4X 0x58 lists 0x97", ValidateILTImageHeader, {region(0x97, 0x5A)}, 0x58, ILT_STATUS_CHIP_REVISION},
        {"K4X 0x58 does not list 0x74", ValidateILTImageHeader, {region(0x74, 0x54)}, 0x58, 0},
        {"Drusa reset with a revision",
         ValidateDrusaILTImageHeader,
         {region(0x2E), region(0xB1, 0x01)},
         0x58,
         ILT_STATUS_CHIP_REVISION},
        {"Drusa mini-dump template with a revision",
         ValidateDrusaILTImageHeader,
         {region(0xA3, 0x01)},
         0x58,
         ILT_STATUS_CHIP_REVISION},
        {"Wenna firmware for an older chip",
         ValidateWennaILTImageHeader,
         {region(0x07), region(0x97, 0x58)},
         0x50,
         ILT_STATUS_CHIP_REVISION},
        {"Pelko without any listed region",
         ValidatePelkoILTImageHeader,
         {region(0x10), region(0x11)},
         0x58,
         ILT_STATUS_CHIP_REVISION},
        {"Vint without any listed region", ValidateVintILTImageHeader, {region(0x10)}, 0x58, ILT_STATUS_CHIP_REVISION},
        {"Pelko with one listed region", ValidatePelkoILTImageHeader, {region(0x10), region(0xD6)}, 0x58, 0},
        {"Vint with one listed region", ValidateVintILTImageHeader, {region(0x9E)}, 0x58, 0},
        {"Vint of no regions", ValidateVintILTImageHeader, {}, 0x58, ILT_STATUS_CHIP_REVISION},
        {"Wenna of no regions", ValidateWennaILTImageHeader, {}, 0x58, 0},
        {"Vint firmware of Duv for any revision", ValidateVintILTImageHeader, {region(0xD1, 0x33)}, 0x58, 0},
        {"K4X VPD of another revision", ValidateILTImageHeader, {region(0x07), region(0x81, 0x58)}, 0x54, 0},
        {"Wenna VPD of another revision", ValidateWennaILTImageHeader, {region(0x07), region(0x81, 0x54)}, 0x58, 0},
        {"Drusa VPD of another revision", ValidateDrusaILTImageHeader, {region(0x2E), region(0x81, 0x54)}, 0x58, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the regions vary. Version, signature and card lists are those of a passing image,
        // so a failure can come only from the region walk.
        const Bytes image = image_of(adapter_table(c.regions));
        EXPECT_EQ(c.header(kSubsystemDevice, kSubsystemVendor, image.data(), size_of(image), c.chip_revision),
                  c.expected);
    }
}

// Offsets and counts from a crafted table: a region or time-stamp entry
// outside the image, or a component past its end, is refused before any
// walk, for every family, the first converged family included.
TEST(IltHeaderCheck, LayoutOutsideTheImage) {
    // The images do not depend on the family, as the layout check runs ahead of the family's own
    // list. Even a region that no list names has to lie inside the image.
    struct Case {
        const char* name;
        std::function<Bytes()> image;
        std::int32_t expected;
    };
    const Case cases[] = {
        {"entry count past the image",
         [] {
             Table t = adapter_table({region(0x07)});
             // Entries are 32 bytes and the time stamp sits at N * 32, behind the header and N - 1
             // regions. With N = 200 it would start at byte 6400, far past this small image.
             t.stored_entries = 200;
             return image_of(t);
         },
         ILT_STATUS_REGION_UNREADABLE},
        {"no entries (the time stamp would be the header)",
         [] {
             Table t = adapter_table({});
             // N counts the time stamp, so an empty table normally stores 1. Storing 0 puts the
             // time stamp at 0 * 32, on top of the header.
             t.stored_entries = 0;
             return image_of(t);
         },
         ILT_STATUS_REGION_UNREADABLE},
        {"time stamp cut by the image end",
         [] {
             Bytes b = flashfix::ilt_table(adapter_table({region(0x07, 0)}));
             // One region gives N = 2, so the time stamp takes bytes 64 to 95. Keeping 80 bytes
             // leaves its first half only, and an entry has to be present in full.
             b.resize(2 * 32 + 16);
             return b;
         },
         ILT_STATUS_REGION_UNREADABLE},
        {"component offset near 4 GiB",
         [] {
             Region r = region(0x07);
             // In 32 bits 0xFFFFFFF0 + 0x20 wraps to 0x10, which looks like an end well inside the
             // image. The bound must be taken without that wrap for this case to be refused.
             r.offset = 0xFFFFFFF0u;
             r.length = 0x20;
             return flashfix::ilt_table(adapter_table({r}));
         },
         ILT_STATUS_REGION_UNREADABLE},
        {"component one byte past the end",
         [] {
             Table t = adapter_table({region(0x07)});
             Bytes b = image_of(t);
             // The component ends exactly at the image's end, so dropping one byte leaves its last
             // byte outside. The last case of the table keeps that byte and passes, which pins the
             // limit from both sides.
             b.pop_back();
             return b;
         },
         ILT_STATUS_REGION_UNREADABLE},
        {"component of an unlisted region past the end",
         [] {
             Region r = region(0x55);
             // A single byte at 0x1000 is enough to refuse the image, although 0x55 is in no
             // family's list and region 0x07 is in order.
             r.offset = 0x1000;
             r.length = 1;
             Table t = adapter_table({region(0x07), r});
             return flashfix::ilt_image(t, {flashfix::component(16)});
         },
         ILT_STATUS_REGION_UNREADABLE},
        {"component ending at the image end", [] { return image_of(adapter_table({region(0x07)})); }, 0},
    };
    for (const Case& c : cases) {
        const Bytes image = c.image();
        for (const Family& f : kFamilies) {
            SCOPED_TRACE(std::string(c.name) + ": " + f.name);
            EXPECT_EQ(check(f, image, f.chip_revision), c.expected);
        }
        SCOPED_TRACE(std::string(c.name) + ": first converged family");
        // Revision 0 skips the version and region checks but not the layout check, so the same
        // results are expected as for the families above.
        EXPECT_EQ(ValidateILTImageHeader(kSubsystemDevice, kSubsystemVendor, image.data(), size_of(image), 0),
                  c.expected);
    }
}

TEST(IltHeaderCheck, SingleEntryTableHoldsNoRegion) {
    // N = 1 is the time stamp alone: no region to check, and a family whose
    // list has empty slots finds no listed region before them.
    Table t = adapter_table({});
    const Bytes image = image_of(t);
    // The entry count is the 16-bit value at offset 10. It is asserted first because the
    // expectations after it mean something only for N = 1.
    ASSERT_EQ(flashfix::get16(image, 10), 1);
    EXPECT_EQ(ValidateILTImageHeader(kSubsystemDevice, kSubsystemVendor, image.data(), size_of(image), 0), 0);
    EXPECT_EQ(ValidateILTImageHeader(kSubsystemDevice, kSubsystemVendor, image.data(), size_of(image), 0x54), 0);
    // Empty slots of the list hold 0 and must not count as a region that was found, so Pelko
    // refuses a table without regions where K4X accepts it.
    EXPECT_EQ(ValidatePelkoILTImageHeader(kSubsystemDevice, kSubsystemVendor, image.data(), size_of(image), 0x58),
              ILT_STATUS_CHIP_REVISION);
}

TEST(IltHeaderCheck, ManyCardTypeLists) {
    // The adapter named by the default list and the last one: 255 lists are
    // looked through, 256 are more than any lookup takes.
    const auto lists_of = [](int count) {
        Table t = adapter_table({region(0x07)});
        t.lists.clear();
        t.lists.push_back(CardList{0, {adapter_entry()}});
        // Adds count - 2 lists between the first and the last, so 255 gives 1 + 253 + 1. Each has
        // its own subsystem device under vendor 0x1111, so none of them names the adapter, and the
        // lookup has to reach the last list to succeed.
        for (int i = 1; i < count - 1; ++i)
            t.lists.push_back(CardList{4, {CardEntry{0x1E6B, 0x8020, 0x1111, static_cast<std::uint16_t>(i)}}});
        t.lists.push_back(CardList{8, {adapter_entry()}});
        return image_of(t);
    };
    const Bytes most = lists_of(255);
    EXPECT_EQ(ValidateWennaILTImageHeader(kSubsystemDevice, kSubsystemVendor, most.data(), size_of(most), 0x58), 0);
    const Bytes over = lists_of(256);
    EXPECT_EQ(ValidateWennaILTImageHeader(kSubsystemDevice, kSubsystemVendor, over.data(), size_of(over), 0x58),
              ILT_STATUS_NO_CARD_TYPE);
    // The same count claimed by a table that holds two lists.
    Table claimed = adapter_table({region(0x07)});
    // The stored count promises 256 lists while the table holds two. Subsystem device 0x4444 is in
    // neither, so no early match can hide how the count is handled.
    claimed.stored_list_count = 256;
    const Bytes short_lists = image_of(claimed);
    EXPECT_EQ(ValidateWennaILTImageHeader(0x4444, kSubsystemVendor, short_lists.data(), size_of(short_lists), 0x58),
              ILT_STATUS_NO_CARD_TYPE);
}

TEST(IltRegionLists, EveryFamilyInSlotOrder) {
    using Init = void (*)(uint32_t*, uint32_t, uint16_t);
    // The order of codes matters as well as their set, because the arrays are compared slot by
    // slot. For K4X the seventh slot depends on the revision: 0x74 at 0x54, and 0x97 at 0x58 or 0.
    struct Case {
        const char* name;
        Init init;
        std::uint16_t chip_revision;
        std::vector<std::uint32_t> codes;  // the list's slots
    };
    // Shared by Pelko and Vint: twelve codes in the same order. The two differ only in how many
    // slots their arrays have, and that comes from their own constants.
    const std::vector<std::uint32_t> newer_fc = {0x9E, 0x07, 0xD3, 0xD1, 0x67, 0x01,
                                                 0x95, 0x96, 0x14, 0x16, 0xD4, 0xD6};
    // Fills the slots behind the last code with 0, the value the init functions leave in slots
    // they have no code for.
    auto padded = [](std::vector<std::uint32_t> codes, std::size_t slots) {
        codes.resize(slots, 0);
        return codes;
    };
    const Case cases[] = {
        {"K4X 0x54", ILT_InitK4XRegionsToUpdate, 0x54, {0x07, 0x4F, 0x2E, 0x70, 0x72, 0x73, 0x74, 0x81}},
        {"K4X 0x58", ILT_InitK4XRegionsToUpdate, 0x58, {0x07, 0x4F, 0x2E, 0x70, 0x72, 0x73, 0x97, 0x81}},
        {"K4X 0", ILT_InitK4XRegionsToUpdate, 0, {0x07, 0x4F, 0x2E, 0x70, 0x72, 0x73, 0x97, 0x81}},
        {"Wenna",
         ILT_InitWennaRegionsToUpdate,
         0x54,
         {0x07, 0x2E, 0xA2, 0x4F, 0x70, 0x72, 0x73, 0xA4, 0x01, 0x97, 0x81, 0x14, 0x16}},
        {"Drusa", ILT_InitDrusaRegionsToUpdate, 0x54, {0x2E, 0xA2, 0x4F, 0x70, 0x72, 0x73, 0xB1, 0xA3, 0x97, 0x81}},
        {"Pelko", ILT_InitPelkoSecuredOnlineRegionsToUpdate, 0x54, padded(newer_fc, ILT_PELKO_REGIONS_TO_UPDATE)},
        {"Vint", ILT_InitVintOnlineRegionsToUpdate, 0x54, padded(newer_fc, ILT_VINT_REGIONS_TO_UPDATE)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The slot count comes from the expected list, padding included, so that the exact-size
        // call covers the zero slots of Pelko and Vint too.
        const auto slots = static_cast<std::uint32_t>(c.codes.size());
        // Every slot is set, old contents included; slots past the array's
        // count are not touched.
        std::vector<std::uint32_t> regions(slots + 2, 0xEEEEEEEEu);
        // The array is two elements longer than the count passed in, and the value 0xEEEEEEEE
        // right behind the last slot shows whether the function kept to its count.
        c.init(regions.data(), slots, c.chip_revision);
        EXPECT_EQ(std::vector<std::uint32_t>(regions.begin(), regions.begin() + slots), c.codes);
        EXPECT_EQ(regions[slots], 0xEEEEEEEEu);
        // A shorter array takes as many codes as fit; a longer one ends in 0.
        std::vector<std::uint32_t> shorter(3, 0xEEEEEEEEu);
        c.init(shorter.data(), 3, c.chip_revision);
        EXPECT_EQ(shorter, std::vector<std::uint32_t>(c.codes.begin(), c.codes.begin() + 3));
        std::vector<std::uint32_t> longer(slots + 4, 0xEEEEEEEEu);
        // Four slots more than the list has. They start as 0xEEEEEEEE and must come back as 0, so
        // a caller may pass a larger array without clearing it first.
        c.init(longer.data(), slots + 4, c.chip_revision);
        EXPECT_EQ(longer, padded(c.codes, slots + 4));
    }
    ILT_InitVintOnlineRegionsToUpdate(nullptr, 20, 0);  // nothing to fill
}

TEST(IltRegionsToUpdate, StatusesOfEveryFamily) {
    const std::uint32_t sequence[] = {0x07, 0x2E, 0x70, 0x97};
    // Two of the four codes in the sequence, 0x07 and 0x70, are present, and 0x70 fits the 0x58
    // that the families are run with. 0x2E and 0x97 are left out to show that a missing code is no
    // failure.
    Table t = adapter_table({region(0x07), region(0x70, 0x58)});
    const Bytes image = image_of(t);
    Table newer = t;
    newer.version = 6;
    const Bytes version6 = image_of(newer);
    // 64 zero bytes are long enough for the signature to be read, so the result is a mismatch.
    const Bytes unsigned_image(64, 0);
    for (const Family& f : kFamilies) {
        SCOPED_TRACE(f.name);
        EXPECT_EQ(f.regions(image.data(), size_of(image), sequence, 4, f.chip_revision), 0);
        // No image at all gives 0, unlike a present image with a wrong signature or version.
        EXPECT_EQ(f.regions(nullptr, 0, sequence, 4, f.chip_revision), 0);
        EXPECT_EQ(f.regions(unsigned_image.data(), size_of(unsigned_image), sequence, 4, f.chip_revision),
                  kSignatureMismatch);
        EXPECT_EQ(f.regions(version6.data(), size_of(version6), sequence, 4, f.chip_revision),
                  ILT_STATUS_TABLE_VERSION);
        // The count never fails the check, however few codes the image holds.
        const std::uint32_t absent[] = {0x55, 0x56, 0x57};
        // Holds for Pelko and Vint as well, whose header checks do fail when no listed region is
        // found. Do not carry that rule over to this check.
        EXPECT_EQ(f.regions(image.data(), size_of(image), absent, 3, f.chip_revision), 0);
        EXPECT_EQ(f.regions(image.data(), size_of(image), sequence, 0, f.chip_revision), 0);
        EXPECT_EQ(f.regions(image.data(), size_of(image), sequence, 1, f.chip_revision), 0);
    }
}

TEST(IltRegionsToUpdate, WalksStayInsideTheImage) {
    // None of these codes is in the image, which holds 0x10 and 0x11, so no match can end a walk
    // early and it runs until the count or the image stops it.
    const std::uint32_t sequence[] = {0x07, 0x2E, 0x70, 0x97};
    struct Case {
        const char* name;
        std::uint16_t stored_entries;
    };
    for (const Case c : {Case{"N of 0", 0}, Case{"N of 1", 1}, Case{"N past the image", 0xFFFF}}) {
        SCOPED_TRACE(c.name);
        Table t = adapter_table({region(0x10), region(0x11)});
        // Only the stored count changes. 0xFFFF entries of 32 bytes would span about 2 MiB, so the
        // walk has to be limited by the image size and not by N alone.
        t.stored_entries = c.stored_entries;
        const Bytes image = image_of(t);
        for (const Family& f : kFamilies)
            EXPECT_EQ(f.regions(image.data(), size_of(image), sequence, 4, f.chip_revision), 0) << f.name;
    }
}

TEST(IltRegionLength, FirstRegionOfTheCodeAgainstItsFlashRegion) {
    Region big = region(0x97);
    big.offset = 32;  // inside the table: the check reads only the entry
    // One byte more than the 0x10000 flash region used below. A component of exactly the region's
    // size still fits, as the equal sizes case shows.
    big.length = 0x10001;
    Region small = region(0x97);
    small.offset = 32;
    small.length = 0x10;
    // The same two 0x97 entries in both orders. With the big one first the check fails; with the
    // small one first its 0x10 bytes fit, and the big entry is never compared.
    const Bytes twice = flashfix::ilt_table(adapter_table({region(0x07), big, small}));
    const Bytes small_first = flashfix::ilt_table(adapter_table({small, big}));
    struct Case {
        const char* name;
        const Bytes* image;
        std::uint32_t code;
        std::uint32_t flash_size;
        std::int32_t expected;
    };
    // Code 0x10097 cut to 16 bits would become 0x97, find the big entry and exceed 0x10. The
    // expected 0 shows that the code is compared at full width. A code with no entry passes too,
    // whatever the flash size.
    const Case cases[] = {
        {"component larger by one", &twice, 0x97, 0x10000, ILT_REGION_TOO_LARGE},
        {"equal sizes", &twice, 0x97, 0x10001, 0},
        {"only the first entry counts", &small_first, 0x97, 0x10000, 0},
        {"code not in the image", &twice, 0x74, 0x10, 0},
        {"code wider than a region code", &twice, 0x10097, 0x10, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ValidateILTRegionLen(c.image->data(), size_of(*c.image), c.code, c.flash_size), c.expected);
    }
    EXPECT_EQ(ValidateILTRegionLen(nullptr, 0, 0x97, 0), 0);
}

TEST(IltRegionLength, StopsAtTheFirstEntryPastTheImage) {
    Region big = region(0x97);
    big.length = 0x10001;
    // Two regions and the time stamp make N = 3 the true count. Region 0x97 is the second entry,
    // at bytes 64 to 95, so a cut at 95 loses its last byte and it is not read, while a cut at 96
    // keeps it whole.
    struct Case {
        const char* name;
        std::uint16_t stored_entries;
        std::size_t cut;  // bytes of the table kept
        std::int32_t expected;
    };
    // An entry past the image ends the walk with 0 and not with an error. With N = 0xFFFF the big
    // entry is still found, because it comes before the end of the image.
    const Case cases[] = {
        {"whole table", 3, 0, ILT_REGION_TOO_LARGE},
        {"N of 0", 0, 0, 0},
        {"N of 1", 1, 0, 0},
        {"entry cut by the image end", 3, 2 * 32 + 31, 0},
        {"entry before the cut", 3, 3 * 32, ILT_REGION_TOO_LARGE},
        {"N past the image", 0xFFFF, 0, ILT_REGION_TOO_LARGE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Table t = adapter_table({region(0x07), big});
        t.stored_entries = c.stored_entries;
        Bytes image = flashfix::ilt_table(t);
        // A cut of 0 means the table is kept whole, not emptied.
        if (c.cut != 0) image.resize(c.cut);
        EXPECT_EQ(ValidateILTRegionLen(image.data(), size_of(image), 0x97, 0x10000), c.expected);
    }
    // A code the image does not hold, with N running past it: the walk
    // ends at the image's end.
    Table t = adapter_table({region(0x07)});
    t.stored_entries = 0xFFFF;
    const Bytes image = flashfix::ilt_table(t);
    // With a flash size of 0, a stray match of any non-zero length would return
    // ILT_REGION_TOO_LARGE, so the 0 shows that nothing was matched.
    EXPECT_EQ(ValidateILTRegionLen(image.data(), size_of(image), 0x55, 0), 0);
}

// The 16-byte image status header: mask at 0, generation at 1-2, bitmap at
// 5, checksum at 8, signature at 12.
class ImageStatusHeader : public ::testing::Test {
protected:
    // Adds the 32-bit words modulo 2^32. A header is right when this comes to 0 with the checksum
    // word included, so the tests verify the checksum without repeating how it was made. Bytes
    // after the last whole word are left out.
    static std::uint32_t word_sum(const std::uint8_t* b, std::size_t size) {
        std::uint32_t sum = 0;
        for (std::size_t at = 0; at + 4 <= size; at += 4) {
            std::uint32_t word = 0;
            std::memcpy(&word, b + at, 4);  // the host is little-endian, as the record
            sum += word;
        }
        return sum;
    }
    // A byte view of the same record the functions work on, so fields are set and checked at their
    // offsets without relying on member names.
    std::uint8_t* bytes() { return reinterpret_cast<std::uint8_t*>(&record); }

    // Zeroed, and new for each test, as gtest builds a fixture object per test.
    bk_image_status record{};
};

TEST_F(ImageStatusHeader, ResetBySet) {
    struct Case {
        std::uint32_t image_set;
        std::uint8_t mask;
        std::uint8_t generation_low;
    };
    // Set 1 writes 1 to the mask and to the generation's low byte. For 2 and also for 0 both keep
    // their old values, 0x40 and 0x22, but signature and checksum are rewritten all the same.
    for (const Case c : {Case{1, 1, 1}, Case{2, 0x40, 0x22}, Case{0, 0x40, 0x22}}) {
        SCOPED_TRACE(c.image_set);
        // Starts with a stale checksum, 11 22 33 44, and an empty signature, so the function has
        // to write both for the later expectations to hold. The other bytes are non-zero to show
        // whether they survive.
        const std::array<std::uint8_t, 16> old = {0x40, 0x22, 0x07, 0x01, 0x02, 0xA5, 0x00, 0x09,
                                                  0x11, 0x22, 0x33, 0x44, 0,    0,    0,    0};
        std::memcpy(bytes(), old.data(), 16);
        // The reset takes the address of a pointer, so a named pointer variable is needed here. It
        // also leaves two levels that can be null, both tried at the end.
        bk_image_status* pointer = &record;
        resetImageStatusHeader(&pointer, c.image_set);
        EXPECT_EQ(bytes()[0], c.mask);
        EXPECT_EQ(bytes()[1], c.generation_low);
        EXPECT_EQ(bytes()[2], 0x07);  // the generation's high byte stays
        EXPECT_EQ(bytes()[5], 0xA5);
        EXPECT_EQ(bytes()[7], 0x09);
        EXPECT_EQ((std::array<std::uint8_t, 4>{bytes()[12], bytes()[13], bytes()[14], bytes()[15]}),
                  (std::array<std::uint8_t, 4>{0xDE, 0xFA, 0xCE, 0xFA}));
        // The sum covers the new signature, so the checksum has to be worked out after mask,
        // generation and signature are final.
        EXPECT_EQ(word_sum(bytes(), 16), 0u);
        EXPECT_EQ(CoreIsImageStatusRegionValid(&record, ILT_IMAGE_STATUS_SIGNATURE), 1);
    }
    bk_image_status* null_record = nullptr;
    resetImageStatusHeader(&null_record, 1);
    resetImageStatusHeader(nullptr, 1);
}

TEST_F(ImageStatusHeader, ChecksumRewrittenEitherWay) {
    bk_image_status* pointer = &record;
    resetImageStatusHeader(&pointer, 1);
    // A full copy of a correct header, against which the repaired one is compared byte for byte.
    const bk_image_status right = record;
    const std::uint32_t right_sum = right.checksum;
    // Already right: 0 and the header as it was.
    EXPECT_EQ(validateImageStatusChecksum(bytes(), 16, 8), 0u);
    EXPECT_EQ(std::memcmp(&record, &right, 16), 0);
    // Wrong: the right value comes back and is stored.
    bytes()[8] ^= 0x01;
    // The return value is the stored checksum and not an error code: 0 means nothing had to
    // change, any other value is what was written.
    EXPECT_EQ(validateImageStatusChecksum(bytes(), 16, 8), right_sum);
    EXPECT_EQ(std::memcmp(&record, &right, 16), 0);
    // A changed field: the new sum.
    bytes()[5] = 0x03;
    // Byte 5 is the second byte of a little-endian word, so going from 0 to 3 adds 0x300 to the
    // sum. The checksum has to fall by 0x300, modulo 2^32, to bring the total back to 0.
    const std::uint32_t fixed = validateImageStatusChecksum(bytes(), 16, 8);
    EXPECT_NE(fixed, 0u);
    // Copied into a local first, since EXPECT_EQ binds references to its arguments and this keeps
    // it off the record's own field.
    const std::uint32_t stored = record.checksum;
    EXPECT_EQ(stored, fixed);
    EXPECT_EQ(word_sum(bytes(), 16), 0u);
}

TEST_F(ImageStatusHeader, ChecksumOverWholeWordsInsideOnly) {
    // A tail shorter than a word is not summed.
    std::array<std::uint8_t, 20> buffer{};
    // Size 18 covers four whole words and these two bytes. The only non-zero word is 0x10, so the
    // checksum at offset 4 is 0 - 0x10 = 0xFFFFFFF0; with the tail summed in, the result would
    // differ.
    buffer[16] = 0xAB;
    buffer[17] = 0xCD;
    buffer[0] = 0x10;
    EXPECT_EQ(validateImageStatusChecksum(buffer.data(), 18, 4), 0xFFFFFFF0u);
    EXPECT_EQ(buffer[16], 0xAB);

    struct Case {
        const char* name;
        std::uint32_t size;
        std::uint32_t offset;
    };
    // The checksum needs four bytes inside the size: 16 + 4 and 13 + 4 both exceed 16. For
    // 0xFFFFFFFE a 32-bit sum would wrap to 2 and appear to fit, so the test has to be made
    // without wrapping.
    const Case cases[] = {
        {"offset at the end", 16, 16},
        {"three bytes left", 16, 13},
        {"offset near 4 GiB", 16, 0xFFFFFFFEu},
        {"empty buffer", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Four bytes longer than the size passed in, so a checksum written at offset 16 or 13
        // would land inside this array and show up in the comparison. The return value cannot
        // tell, since 0 also means an already correct checksum.
        std::array<std::uint8_t, 20> untouched{};
        untouched.fill(0x5A);
        const auto before = untouched;
        EXPECT_EQ(validateImageStatusChecksum(untouched.data(), c.size, c.offset), 0u);
        EXPECT_EQ(untouched, before);
    }
    EXPECT_EQ(validateImageStatusChecksum(nullptr, 16, 8), 0u);
}

TEST_F(ImageStatusHeader, BitmapBits) {
    bytes()[5] = 0xA5;  // 1010 0101
    bytes()[6] = 0xFF;  // the bitmap's high byte is not looked at
    // Indexed by bit number from the lowest bit of 0xA5 up. The ninth value is for bit 8, the
    // first out of range: since byte 6 is 0xFF, reading the bitmap as 16 bits would give 1 there
    // and not ILT_BITMAP_BIT_INVALID.
    const std::uint8_t expected[] = {1, 0, 1, 0, 0, 1, 0, 1, ILT_BITMAP_BIT_INVALID};
    for (std::uint32_t bit = 0; bit <= 8; ++bit)
        EXPECT_EQ(getAuxiliaryComponentBitmapMask(&record, bit), expected[bit]) << bit;
    EXPECT_EQ(getAuxiliaryComponentBitmapMask(&record, 0xFFFFFFFFu), std::uint8_t{ILT_BITMAP_BIT_INVALID});
    // A null record gives 0, which looks the same as a clear bit. Only a bit number out of range
    // has a value of its own.
    EXPECT_EQ(getAuxiliaryComponentBitmapMask(nullptr, 0), 0);
    EXPECT_EQ(getAuxImageStatusBitMap(&record), 0xA5);
    EXPECT_EQ(getAuxImageStatusBitMap(nullptr), 0);

    bk_image_status copy{};
    // Destination first, then source. With either one null the call has to return without touching
    // memory.
    getImageStatusHeader(&copy, &record);
    EXPECT_EQ(std::memcmp(&copy, &record, 16), 0);
    getImageStatusHeader(nullptr, &record);
    getImageStatusHeader(&copy, nullptr);
}

}  // namespace
