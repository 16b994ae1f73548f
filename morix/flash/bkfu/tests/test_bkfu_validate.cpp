// The flash-update library's whole-image check and its versions, over the
// image builder's family presets in library mode: what passes with which
// card type and record, the status each failing step gives, the walks'
// differences from the tool engine's (each row run through both), the
// bounds of the region walks, the time stamp and the image versions.
#include "bkflashupdate_internal.h"
#include "morix/bkfuilt.h"
#include "morix/bkfuvalidate.h"
#include "components_internal.h"
#include "familyvalidation_internal.h"
#include "flashversions_internal.h"
#include "imageversions_internal.h"

#include "brenik/timeseam.h"
#include "flashfix/chains.h"
#include "flashfix/families.h"
#include "flashfix/flt.h"
#include "flashfix/ilt.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

using flashfix::Bytes;
using flashfix::Family;
using flashfix::FamilyPreset;

std::uint32_t size_of(const Bytes& b) { return static_cast<std::uint32_t>(b.size()); }

// Callers mostly pass the length of the component being replaced, so the damage changes its
// contents and not its size.
Bytes garbage(std::size_t length) { return Bytes(length, 0xEE); }

// A record every byte of which shows whether it was written.
SBkfuImageVersions marked_record() {
    SBkfuImageVersions v;
    std::memset(&v, 0xA5, sizeof v);
    return v;
}

// Only these two members are set. Records are compared byte by byte, so whatever else the
// structure holds must be zero in the library's result as well.
void boot(SBkfuBootVersion& f, std::uint8_t major, std::uint8_t minor) {
    f.Major = major;
    f.Minor = minor;
}

void component(SBkfuComponentVersion& f, std::uint8_t major, std::uint8_t minor, std::uint8_t sub) {
    f.Major = major;
    f.Minor = minor;
    f.SubMinor = sub;
}

struct Checked {
    BkfuStatus status;
    std::uint16_t card_type;
    SBkfuImageVersions versions;
};

// Both outputs start with recognisable values, 0x1234 and the 0xA5 record, which
// `expect_untouched` looks for after a failure. On success the same start shows that the library
// fills the whole record, because the expected records are zero in the fields they do not name.
Checked validate(const FamilyPreset& p, const Bytes& image, std::uint16_t chip_revision) {
    Checked c{0, 0x1234, marked_record()};
    c.status = bkfuValidateFlash(p.device_id, p.subsystem_device, p.subsystem_vendor, chip_revision, size_of(image),
                                 image.data(), &c.versions, &c.card_type);
    return c;
}

// The preset's own chip revision goes with its image. A test that changes the image or asks for
// another revision uses the longer form.
Checked validate(const FamilyPreset& p) { return validate(p, flashfix::family_image(p), p.chip_revision); }

// The record each library preset gives, written out from the preset's
// versions: option-ROM images carry revision 0x0FNN, components (f, kind, n).
SBkfuImageVersions expected_k4x(std::uint16_t revision) {
    // Fields not set below stay zero and are compared as such; FcoeBiosVersion, for one, has to
    // come out zero for a K4X image.
    SBkfuImageVersions v{};
    boot(v.NicBiosVersion, 2, 1);
    boot(v.NicEfiVersion, 2, 2);
    boot(v.FcBiosVersion, 2, 3);
    boot(v.FcFCodeVersion, 2, 4);
    boot(v.FcEfiVersion, 2, 5);
    boot(v.IscsiBiosVersion, 2, 6);  // PXE
    boot(v.IscsiEfiVersion, 2, 7);
    component(v.CrbInitVersion, 2, 1, 1);
    component(v.BootLoaderVersion, 2, 2, 1);
    component(v.VarnickVersion, 2, 3, 1);
    // Only the firmware of the adapter's revision is walked.
    if (revision == 0x54)
        component(v.NicFwVersion, 2, 4, 1);
    else
        component(v.NicFwVersion, 2, 4, 2);
    // The image version belongs to the table and not to a component, and is the same for both
    // revisions.
    component(v.ImageVersion, 2, 0x21, 0x22);
    return v;
}

SBkfuImageVersions expected_wenna() {
    SBkfuImageVersions v{};
    // The FC boot code is walked as the FCoE function, whose BIOS the
    // library keeps in the FC field; the FCoE boot code's BIOS, walked
    // later, overwrites it.
    boot(v.FcBiosVersion, 3, 6);
    // Minors 1 to 3 appear nowhere in this record. The FCoE boot code carries 6, 7 and 8, and
    // being walked later it decides what the shared fields hold at the end.
    boot(v.FcoeFCodeVersion, 3, 7);
    boot(v.FcoeEfiVersion, 3, 8);
    boot(v.NicBiosVersion, 3, 4);
    boot(v.NicEfiVersion, 3, 5);
    boot(v.IscsiBiosVersion, 3, 9);
    boot(v.IscsiEfiVersion, 3, 10);
    component(v.CrbInitVersion, 3, 1, 1);
    component(v.BootLoaderVersion, 3, 2, 1);
    component(v.VarnickVersion, 3, 3, 1);
    component(v.NicFwVersion, 3, 4, 1);
    // Both RISC firmware regions record into the FC field: the FCoE one last.
    component(v.FcRiscFwVersion, 3, 5, 2);
    component(v.ImageVersion, 3, 0x21, 0x22);
    return v;
}

SBkfuImageVersions expected_drusa() {
    SBkfuImageVersions v{};
    boot(v.NicBiosVersion, 4, 1);
    boot(v.NicEfiVersion, 4, 2);
    // As with Wenna, the BIOS goes into the FC field while FCode and EFI go into the FCoE fields.
    // The minors run from 1 to 7 without a gap, so nothing was overwritten.
    boot(v.FcBiosVersion, 4, 3);
    boot(v.FcoeFCodeVersion, 4, 4);
    boot(v.FcoeEfiVersion, 4, 5);
    boot(v.IscsiBiosVersion, 4, 6);
    boot(v.IscsiEfiVersion, 4, 7);
    component(v.CrbInitVersion, 4, 1, 1);
    component(v.BootLoaderVersion, 4, 2, 1);
    component(v.VarnickVersion, 4, 3, 1);
    component(v.NicFwVersion, 4, 4, 1);
    // The RISC firmware regions are accepted unchecked: no version.
    component(v.ImageVersion, 4, 0x21, 0x22);
    return v;
}

void expect_record(const SBkfuImageVersions& got, const SBkfuImageVersions& want) {
    const auto* g = reinterpret_cast<const std::uint8_t*>(&got);
    const auto* w = reinterpret_cast<const std::uint8_t*>(&want);
    // Comparing byte by byte names the offset of each difference, from which the wrong field can
    // be found; it also covers fields that no test mentions.
    for (std::size_t i = 0; i < sizeof got; ++i) EXPECT_EQ(g[i], w[i]) << "record byte " << i;
}

// This holds only for a `Checked` that began with 0x1234 and `marked_record()`, as `validate` sets
// it up. Both outputs must be intact: a failing check may not leave a card type or half a record
// behind.
void expect_untouched(const Checked& c) {
    EXPECT_EQ(c.card_type, 0x1234);
    expect_record(c.versions, marked_record());
}

// ---- whole-image check ------------------------------------------------------

TEST(BkfuValidateFlash, LibraryPresetsPassWithTheirCardTypeAndRecord) {
    struct Case {
        const char* name;
        Family family;
        std::uint16_t revision;
        SBkfuImageVersions want;
    };
    const Case cases[] = {
        {"K4X 0x54", Family::K4X, 0x54, expected_k4x(0x54)},
        {"K4X 0x58", Family::K4X, 0x58, expected_k4x(0x58)},
        {"Wenna", Family::Wenna, 0, expected_wenna()},
        {"Drusa", Family::Drusa, 0, expected_drusa()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Table versions 1 and 2 must give the same card type and the same record; version 3 is
        // refused, as a later test shows.
        for (const std::uint16_t table_version : {1, 2}) {
            SCOPED_TRACE("table version " + std::to_string(table_version));
            const FamilyPreset p = flashfix::library_preset(c.family, c.revision, table_version);
            const Checked got = validate(p);
            // The outputs keep their markers when the check fails, so going on would only add a
            // mismatch for nearly every byte of the record.
            ASSERT_EQ(got.status, BKFU_SUCCESS);
            EXPECT_EQ(got.card_type, flashfix::kPresetCardType);
            expect_record(got.versions, c.want);
        }
    }
}

TEST(BkfuValidateFlash, OutputsAreOptional) {
    // Both output pointers may be null at once, and the image is still checked in full. A null
    // image with a true size is refused.
    const FamilyPreset p = flashfix::library_preset(Family::Wenna);
    const Bytes image = flashfix::family_image(p);
    EXPECT_EQ(bkfuValidateFlash(p.device_id, p.subsystem_device, p.subsystem_vendor, p.chip_revision, size_of(image),
                                image.data(), nullptr, nullptr),
              BKFU_SUCCESS);
    EXPECT_EQ(bkfuValidateFlash(p.device_id, p.subsystem_device, p.subsystem_vendor, p.chip_revision, size_of(image),
                                nullptr, nullptr, nullptr),
              BKFU_ERR_FAILED);
}

TEST(BkfuValidateFlash, EachStepsFailureLeavesTheOutputs) {
    // `change` may rewrite the preset or name a device id. The separate id lets a case ask for one
    // adapter while the image goes on describing another, which changing the preset itself might
    // not do. The lambdas capture nothing and so convert to plain function pointers.
    struct Case {
        const char* name;
        BkfuStatus status;
        void (*change)(FamilyPreset&, std::uint32_t& device_id);
    };
    const Case cases[] = {
        // Steps 2 to 4 pass for the first converged family; its update
        // sequence does not exist.
        {"Dervaan device", BKFU_ERR_UNSUPPORTED_DEVICE,
         [](FamilyPreset& p, std::uint32_t&) { p = flashfix::library_preset(Family::Dervaan); }},
        {"table version 3", BKFU_ERR_NO_ILT, [](FamilyPreset& p, std::uint32_t&) { p.table.version = 3; }},
        {"signature", BKFU_ERR_ILT_SIGNATURE,
         [](FamilyPreset& p, std::uint32_t&) {
             p.table.signature = {'Z', 'F', 'L', 'T'};
         }},
        {"adapter in no list", BKFU_ERR_NO_CARD_TYPE, [](FamilyPreset& p, std::uint32_t&) { p.table.lists.clear(); }},
        {"device of another family", BKFU_ERR_NO_CARD_TYPE,
         [](FamilyPreset&, std::uint32_t& device_id) { device_id = 0x8021; }},
        {"damaged NIC boot code", BKFU_ERR_INVALID_IMAGE,
         [](FamilyPreset& p, std::uint32_t&) {
             // The region entry stays as it was and only the component's bytes are replaced, so
             // the table steps pass and the failure comes from the component walk.
             const std::size_t at = flashfix::region_index(p, 0x2E);
             p.components[at] = garbage(p.components[at].size());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FamilyPreset p = flashfix::library_preset(Family::Wenna);
        std::uint32_t device_id = 0;  // the preset's unless the case names one
        c.change(p, device_id);
        // This has to follow `change`: the Dervaan case replaces the whole preset, and the default
        // must be the new preset's device id, not Wenna's.
        if (device_id == 0) device_id = p.device_id;
        const Bytes image = flashfix::family_image(p);
        Checked got{0, 0x1234, marked_record()};
        // `validate` is not used here because it takes the device id from the preset, and one case
        // needs a different one.
        got.status = bkfuValidateFlash(device_id, p.subsystem_device, p.subsystem_vendor, p.chip_revision,
                                       size_of(image), image.data(), &got.versions, &got.card_type);
        EXPECT_EQ(got.status, c.status);
        expect_untouched(got);
    }
}

TEST(BkfuValidateFlash, EveryDamagedComponentKindGivesInvalidImage) {
    struct Case {
        Family family;
        std::uint16_t revision;
        std::uint16_t code;
    };
    // Step 4 runs before the update sequence, so the first converged
    // family's kinds show too.
    const Case cases[] = {
        {Family::Dervaan, 0, 0x2E}, {Family::Dervaan, 0, 0x07}, {Family::Dervaan, 0, 0x41}, {Family::Dervaan, 0, 0x40},
        {Family::Dervaan, 0, 0x45}, {Family::Dervaan, 0, 0x01}, {Family::K4X, 0x54, 0x2E},  {Family::K4X, 0x54, 0x07},
        {Family::K4X, 0x54, 0x4F},  {Family::K4X, 0x54, 0x70},  {Family::K4X, 0x54, 0x72},  {Family::K4X, 0x54, 0x73},
        {Family::K4X, 0x54, 0x74},  {Family::K4X, 0x58, 0x97},  {Family::Wenna, 0, 0x07},   {Family::Wenna, 0, 0xA2},
        {Family::Wenna, 0, 0x4F},   {Family::Wenna, 0, 0x97},   {Family::Wenna, 0, 0x01},   {Family::Wenna, 0, 0xA4},
        {Family::Drusa, 0, 0x2E},   {Family::Drusa, 0, 0xA2},   {Family::Drusa, 0, 0x4F},   {Family::Drusa, 0, 0x70},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(flashfix::family_name(c.family)) + " region " + std::to_string(c.code));
        FamilyPreset p = flashfix::library_preset(c.family, c.revision);
        const std::size_t at = flashfix::region_index(p, c.code);
        // An index outside the components would mean that the preset lacks this region; the next
        // statement would then write past the vector.
        ASSERT_LT(at, p.components.size());
        p.components[at] = garbage(p.components[at].size());
        const Checked got = validate(p, flashfix::family_image(p), c.revision == 0 ? p.chip_revision : c.revision);
        EXPECT_EQ(got.status, BKFU_ERR_INVALID_IMAGE);
        expect_untouched(got);
    }
}

// ---- the walk at full width ------------------------------------------------------

// A K4X library preset grown to `regions` region entries with board-config
// regions (accepted by every walk) before its last region; the preset's
// regions for chip revisions other than 0x54 are left out, so that every
// entry applies.
FamilyPreset k4x_with_regions(std::size_t regions) {
    FamilyPreset p = flashfix::library_preset(Family::K4X, 0x54);
    // Going from the end means that an erase does not move the entries still to be visited. The
    // test `i-- > 0` compares before it decrements, so the unsigned index reaches 0 and stops
    // there.
    for (std::size_t i = p.table.regions.size(); i-- > 0;) {
        const std::uint16_t revision = p.table.regions[i].chip_revision;
        if (revision == 0 || revision == 0x54) continue;
        // Regions and components are matched by index, so both lists lose the same position;
        // erasing from one alone would pair every later region with the wrong bytes.
        p.table.regions.erase(p.table.regions.begin() + static_cast<std::ptrdiff_t>(i));
        p.components.erase(p.components.begin() + static_cast<std::ptrdiff_t>(i));
    }
    // These are copies, not references, because the two pops below destroy the originals.
    const flashfix::IltRegion last = p.table.regions.back();
    const Bytes last_component = p.components.back();
    p.table.regions.pop_back();
    p.components.pop_back();
    // The `+ 1` keeps a place for the saved last region. For 255 the loop stops at 254 entries and
    // the push after it makes 255. A preset that already has more regions than asked for is not
    // shortened.
    while (p.table.regions.size() + 1 < regions) {
        p.table.regions.push_back(flashfix::ilt_region(0x71, flashfix::kPresetCardType));
        p.components.push_back(flashfix::component(16));
    }
    p.table.regions.push_back(last);
    p.components.push_back(last_component);
    return p;
}

TEST(BkfuValidateFlash, FailingLastOf255RegionsIsNotACountOf255) {
    FamilyPreset p = k4x_with_regions(255);
    // The last region applies to the adapter and fails.
    p.table.regions.back() = flashfix::ilt_region(0x70, flashfix::kPresetCardType);
    // The last region is the one that fails, so 254 entries have passed before it and the walk
    // cannot stop early for another reason.
    p.components.back() = garbage(64);
    const Bytes image = flashfix::family_image(p);
    // All 255 apply: the failed walk (-1) and the count agree in their low
    // 8 bits, so only a full-width comparison tells them apart.
    const std::uint32_t applying = 255;
    // This is the premise of the test, hence an ASSERT. With another count the low 8 bits would
    // differ from those of -1, and even a narrowed comparison would see the failure.
    ASSERT_EQ(bkfuHowManyImagesForCardType(image.data(), size_of(image), flashfix::kPresetCardType, 0x54), applying);
    SBkfuImageVersions v{};
    EXPECT_EQ(bkfuValidateImageComponents(p.device_id, 0x54, image.data(), size_of(image), applying,
                                          flashfix::kPresetCardType, &v),
              BKFU_WALK_FAILED);
    // The same image goes through the whole check, which compares the walk's result with the count
    // and must report the failure.
    const Checked got = validate(p, image, 0x54);
    EXPECT_EQ(got.status, BKFU_ERR_INVALID_IMAGE);
    expect_untouched(got);
}

TEST(BkfuValidateFlash, RegionWalkBounds) {
    struct Case {
        const char* name;
        std::size_t regions;
        std::uint32_t count;  // the library's count
        std::uint8_t tool_count;
    };
    // The library takes up to 255 entries (an 8-bit index); the tool engine
    // refuses a table over 212.
    const Case cases[] = {
        {"230 regions", 230, 230, 0},
        {"255 regions", 255, 255, 0},
        {"256 regions", 256, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FamilyPreset p = flashfix::library_preset(Family::K4X, 0x54);
        // The preset's lists and header stay and its regions go, so the table holds exactly
        // `c.regions` entries of a kind that no walk examines. What is left to fail is the number
        // of entries.
        p.table.regions.clear();
        p.components.clear();
        for (std::size_t i = 0; i < c.regions; ++i) {
            p.table.regions.push_back(flashfix::ilt_region(0x71, flashfix::kPresetCardType));
            p.components.push_back(flashfix::component(16));
        }
        const Bytes image = flashfix::family_image(p);
        EXPECT_EQ(bkfuHowManyImagesForCardType(image.data(), size_of(image), flashfix::kPresetCardType, 0x54), c.count);
        EXPECT_EQ(HowManyImagesForCardTypeGeneric(image.data(), size_of(image), flashfix::kPresetCardType, 0x54),
                  c.tool_count);
        SBkfuImageVersions v{};
        // The walk is given 0 as the expected count and still returns the number it walked, so the
        // comparison with the count is left to the caller.
        const std::int32_t walked = bkfuValidateImageComponents(p.device_id, 0x54, image.data(), size_of(image), 0,
                                                                flashfix::kPresetCardType, &v);
        // The two functions refuse 256 entries in different ways: the count gives 0, the walk
        // gives BKFU_WALK_FAILED. A caller that compares them therefore sees a mismatch and not
        // two equal zeros.
        EXPECT_EQ(walked, c.count == 0 ? BKFU_WALK_FAILED : static_cast<std::int32_t>(c.count));
    }
}

TEST(BkfuValidateFlash, EntriesPastTheImageAreRefused) {
    const FamilyPreset p = flashfix::library_preset(Family::Wenna);
    const Bytes image = flashfix::family_image(p);
    // Only the header and a few entries of the table are given.
    const std::uint32_t cut = 32 * 3;
    // The image is the one that passes at its full size, so the shorter size alone causes the
    // three refusals. Each function reports it in its own terms: 0 regions, BKFU_WALK_FAILED and
    // BKFU_ERR_NO_ILT.
    EXPECT_EQ(bkfuHowManyImagesForCardType(image.data(), cut, flashfix::kPresetCardType, p.chip_revision), 0u);
    SBkfuImageVersions v{};
    EXPECT_EQ(
        bkfuValidateImageComponents(p.device_id, p.chip_revision, image.data(), cut, 0, flashfix::kPresetCardType, &v),
        BKFU_WALK_FAILED);
    EXPECT_EQ(bkfuGetImageFWVersions(image.data(), cut, &v), BKFU_ERR_NO_ILT);
}

// ---- differences from the tool engine, each row through both ----------------------

struct Twin {
    std::int32_t library;  // the library's walk
    std::uint8_t tool;     // the tool engine's walk
    std::uint32_t library_count;
    std::uint8_t tool_count;
};

Twin run_twins(const FamilyPreset& p, const Bytes& image, std::uint16_t revision) {
    Twin t{};
    const std::uint32_t size = size_of(image);
    const std::uint16_t card = flashfix::kPresetCardType;
    SBkfuImageVersions lib{};
    SCnaFlashImageVersions cna{};
    t.library = bkfuValidateImageComponents(p.device_id, revision, image.data(), size, 0, card, &lib);
    t.library_count = bkfuHowManyImagesForCardType(image.data(), size, card, revision);
    // The library chooses its rules from the device id in one function, while the tool has a walk
    // for each family and the caller has to pick it. The count has to be picked as well: for
    // Dervaan and K4X it takes no chip revision, for Wenna and Drusa it does.
    switch (p.family) {
    case Family::Dervaan:
        t.tool = ValidateImageComponents(image.data(), size, 0, card, &cna);
        t.tool_count = HowManyImagesForCardType(image.data(), size, card);
        break;
    case Family::K4X:
        t.tool = ValidateK4XImageComponents(image.data(), size, 0, card, &cna, revision);
        t.tool_count = HowManyImagesForCardType(image.data(), size, card);
        break;
    case Family::Wenna:
        t.tool = ValidateWennaImageComponents(image.data(), size, 0, card, &cna, revision);
        t.tool_count = HowManyImagesForCardTypeGeneric(image.data(), size, card, revision);
        break;
    case Family::Drusa:
        t.tool = ValidateDrusaImageComponents(image.data(), size, 0, card, &cna, revision);
        t.tool_count = HowManyImagesForCardTypeGeneric(image.data(), size, card, revision);
        break;
    // Another family leaves the tool's fields at 0, which would look like a pass over no regions.
    default: break;
    }
    return t;
}

TEST(BkfuValidateTwins, WalkDifferencesFromTheToolEngine) {
    // A walk passes when it returns the same number as its own side's count. The numbers are not
    // compared across the sides, because the two may count different entries.
    struct Case {
        const char* name;
        Family family;
        std::uint16_t revision;
        void (*change)(FamilyPreset&);
        bool library_passes;
        std::int32_t tool;  // the tool walk's status code, or -1: it passes
    };
    // The Drusa and Dervaan rows are those where the verdicts part: the library lets damaged Drusa
    // RISC firmware through and refuses region 0x81 on Dervaan. In the two Wenna rows both sides
    // agree, failing the damaged boot code and accepting the VPD regions.
    const Case cases[] = {
        {"Drusa damaged FC RISC firmware", Family::Drusa, 0,
         [](FamilyPreset& p) {
             const std::size_t at = flashfix::region_index(p, 0x01);
             p.components[at] = garbage(p.components[at].size());
         },
         true, 0xF7},
        {"Wenna damaged FC boot code", Family::Wenna, 0,
         [](FamilyPreset& p) {
             const std::size_t at = flashfix::region_index(p, 0x07);
             p.components[at] = garbage(p.components[at].size());
         },
         false, 0xFB},
        {"Dervaan region 0x81", Family::Dervaan, 0,
         [](FamilyPreset& p) {
             p.table.regions.push_back(flashfix::ilt_region(0x81, flashfix::kPresetCardType));
             p.components.push_back(flashfix::component(64));
         },
         false, -1},
        {"Wenna FC VPD regions", Family::Wenna, 0,
         [](FamilyPreset& p) {
             // Each code needs a region and a component at the same index. The component is an
             // ordinary one of 64 bytes, with no version expected from it.
             for (const std::uint16_t code : {0x14, 0x16}) {
                 p.table.regions.push_back(flashfix::ilt_region(code, flashfix::kPresetCardType));
                 p.components.push_back(flashfix::component(64));
             }
         },
         true, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FamilyPreset p = flashfix::library_preset(c.family, c.revision);
        c.change(p);
        // Both engines must get the revision the image was built for; a 0 in the row stands for
        // the preset's own.
        const std::uint16_t revision = c.revision == 0 ? p.chip_revision : c.revision;
        const Bytes image = flashfix::family_image(p);
        const Twin t = run_twins(p, image, revision);
        // A pass is compared with the count and not just with "not -1", so a walk that quietly
        // left out a region would fail here.
        if (c.library_passes)
            EXPECT_EQ(t.library, static_cast<std::int32_t>(t.library_count));
        else
            EXPECT_EQ(t.library, BKFU_WALK_FAILED);
        if (c.tool < 0)
            EXPECT_EQ(t.tool, t.tool_count);
        else
            EXPECT_EQ(t.tool, c.tool);
    }
}

TEST(BkfuValidateTwins, ForeignRevisionsAreSkippedByTheLibraryOnly) {
    // A damaged K4X boot code of a revision that is neither 0 nor the
    // adapter's: the tool's K4X walk validates it (and fails it), the
    // library skips it.
    FamilyPreset p = flashfix::library_preset(Family::K4X, 0x54);
    // 0x99 is neither 0 nor the adapter's 0x54, and the bytes are garbage, so the entry does no
    // harm only if it is not looked at.
    p.table.regions.push_back(flashfix::ilt_region(0x2E, flashfix::kPresetCardType, 0x99));
    p.components.push_back(garbage(64));
    const Bytes image = flashfix::family_image(p);
    const Twin t = run_twins(p, image, 0x54);
    // The library's count and walk have to skip the same entries. If only the walk did, it would
    // return one less than the count and the whole check below would refuse the image.
    EXPECT_EQ(t.library, static_cast<std::int32_t>(t.library_count));
    EXPECT_EQ(t.tool, 0xFB);
    const Checked got = validate(p, image, 0x54);
    EXPECT_EQ(got.status, BKFU_SUCCESS);
}

TEST(BkfuValidateTwins, UnknownFamilyFailsAtItsFirstRegion) {
    const FamilyPreset p = flashfix::library_preset(Family::Wenna);
    const Bytes image = flashfix::family_image(p);
    SBkfuImageVersions v{};
    // The image is a good Wenna one and only the device id is foreign, so the failure comes from
    // the library having no rules for that family.
    EXPECT_EQ(bkfuValidateImageComponents(0x2532, p.chip_revision, image.data(), size_of(image), 0,
                                          flashfix::kPresetCardType, &v),
              BKFU_WALK_FAILED);
    // The image version is copied before any region is looked at.
    EXPECT_EQ(v.ImageVersion.Major, 3);
}

// ---- option-ROM walks -------------------------------------------------------------------

using flashfix::boot_chain;

TEST(BkfuVersionWalks, DifferencesFromTheToolWalks) {
    using flashfix::ImageKind;
    // First walk: a PXE image is unknown to the library (2), recorded by the
    // tool under the NIC device.
    {
        // The last argument is the version of the first image, major in the high byte: 0x0105 is
        // 1.5. Later images in a chain count up from there in the low byte.
        const Bytes chain = boot_chain({ImageKind::Pxe, ImageKind::Efi}, 0x8000, 0x0105);
        SBkfuImageVersions lib{};
        SCnaFlashImageVersions cna{};
        EXPECT_EQ(bkfuGetImageBootVersions(chain.data(), size_of(chain), &lib, 0x8000), BKFU_WALK_UNKNOWN_IMAGE);
        // An unknown image leaves its field alone, so the zero shows that the library did not
        // record the PXE version in the NIC field before giving up.
        EXPECT_EQ(lib.NicBiosVersion.Major, 0);
        EXPECT_EQ(GetImageVersions(chain.data(), size_of(chain), &cna, 0x8000), 0u);
        EXPECT_EQ(cna.NicBiosVersion.New[0], 1);
        EXPECT_EQ(cna.NicBiosVersion.New[1], 5);
    }
    // Wenna FCoE function: BIOS into the FC field (the tool: FCoE field),
    // FCode and EFI into the FCoE fields as the tool does.
    {
        // The three images carry 0x0711, 0x0712 and 0x0713, so each minor tells which image a
        // field was filled from.
        const Bytes chain = boot_chain({ImageKind::StandardBios, ImageKind::FCode, ImageKind::Efi}, 0x8031, 0x0711);
        SBkfuImageVersions lib{};
        SCnaFlashImageVersions cna{};
        EXPECT_EQ(bkfuGetWennaImageBootVersions(chain.data(), size_of(chain), &lib, 0x8031), 0u);
        EXPECT_EQ(GetWennaImageVersions(chain.data(), size_of(chain), &cna, 0x8031), 0u);
        // The numbers are compared as `int` vectors, so a failure prints major and minor together
        // as numbers and not as characters.
        EXPECT_EQ((std::vector<int>{lib.FcBiosVersion.Major, lib.FcBiosVersion.Minor}), (std::vector<int>{7, 0x11}));
        EXPECT_EQ(lib.FcoeBiosVersion.Major, 0);
        EXPECT_EQ((std::vector<int>{lib.FcoeFCodeVersion.Major, lib.FcoeFCodeVersion.Minor}),
                  (std::vector<int>{7, 0x12}));
        EXPECT_EQ((std::vector<int>{lib.FcoeEfiVersion.Major, lib.FcoeEfiVersion.Minor}), (std::vector<int>{7, 0x13}));
        EXPECT_EQ(cna.FcoeBiosVersion.New[1], 0x11);
        // The tool must leave its FC field empty, just as the library left its FCoE BIOS field
        // empty above; filling both fields would hide the difference between the two.
        EXPECT_EQ(cna.FcBiosVersion.New[1], 0);
    }
}

TEST(BkfuVersionWalks, StatusesOfBrokenAndRefusedChains) {
    using flashfix::ImageKind;
    const Bytes chain = boot_chain({ImageKind::StandardBios, ImageKind::Efi}, 0x8020, 0x0201);
    // A chain of the first image alone has the length at which the second image starts, so `first
    // + 10` ends ten bytes into the second image's header.
    const std::uint32_t first = size_of(boot_chain({ImageKind::StandardBios}, 0x8020, 0x0201));
    SBkfuImageVersions v{};
    struct Case {
        const char* name;
        std::uint32_t size;
        std::uint16_t device;
        std::uint32_t status;
    };
    // The size decides between a whole and a broken chain, and a size of 0 is broken too, not an
    // empty success. The last row gives the complete chain with a device the K4X walk refuses,
    // which has a status of its own.
    const Case cases[] = {
        {"whole chain", size_of(chain), 0x8020, 0},
        {"cut inside the second image's header", first + 10, 0x8020, BOOT_CODE_CHAIN_BROKEN},
        {"nothing", 0, 0x8020, BOOT_CODE_CHAIN_BROKEN},
        {"NIC partition", size_of(chain), 0x8023, BOOT_CODE_DEVICE_REFUSED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(bkfuGetK4XImageBootVersions(chain.data(), c.size, &v, c.device), c.status);
    }
    EXPECT_EQ(bkfuGetK4XImageBootVersions(nullptr, 0, &v, 0x8020), BOOT_CODE_CHAIN_BROKEN);
    // A missing record is reported like a broken chain although the chain is whole, so this status
    // alone does not prove that the image is damaged.
    EXPECT_EQ(bkfuGetK4XImageBootVersions(chain.data(), size_of(chain), nullptr, 0x8020), BOOT_CODE_CHAIN_BROKEN);
}

// An image whose only region is the NIC boot code (0x2E) `boot`.
Bytes nic_boot_image(const Bytes& boot) {
    // With a single region the boot code is at index 0, where the tests below look it up.
    flashfix::IltSpec t;
    t.regions = {flashfix::ilt_region(0x2E)};
    return flashfix::ilt_image(t, {boot});
}

// The first converged family's boot code: the locator after the chain is
// the library's ("ZFLT" exactly, any fifth byte), not the tool engine's.
TEST(BkfuBootCode, FirstConvergedLocatorAgainstTheToolEngines) {
    using flashfix::ImageKind;
    struct Case {
        const char* name;
        std::array<std::uint8_t, 4> signature;
        std::uint32_t offset;
        std::uint32_t library;
        std::uint32_t tool;
    };
    // The first row passes on both sides and shows that the chain and the locator are well formed.
    // The other two change one property each, so every difference in the result comes from the
    // signature or the offset.
    const Case cases[] = {
        {"ZFLT", {'Z', 'F', 'L', 'T'}, 0x003F1000, 1, 1},
        {"zflt", {'z', 'f', 'l', 't'}, 0x003F1000, 0, 1},
        {"ZFLT, offset low byte 1", {'Z', 'F', 'L', 'T'}, 0x003F1001, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        flashfix::LocatorSpec l;
        l.signature = c.signature;
        l.offset = c.offset;
        // The locator has to follow the last image directly, because the check looks for it where
        // the chain ends.
        const Bytes boot = flashfix::concat(
            {boot_chain({ImageKind::StandardBios, ImageKind::Efi}, 0x8000, 0x0101), flashfix::locator(l)});
        const Bytes image = nic_boot_image(boot);
        const ILT_Region_t* region = bkfuILT_Region_GetRegionByIndex(image.data(), size_of(image), 0);
        ASSERT_NE(region, nullptr);
        SBkfuImageVersions lib{};
        SCnaFlashImageVersions cna{};
        EXPECT_EQ(bkfuValidateNICBootCode(image.data(), size_of(image), region, 0x8000, &lib), c.library);
        EXPECT_EQ(ValidateNICBootCode(image.data(), size_of(image), region, 0x8000, &cna), c.tool);
        // The versions are read before the locator is looked at.
        EXPECT_EQ(lib.NicBiosVersion.Minor, 1);
        // The chain starts at version 0x0101, so the BIOS has minor 1 and the EFI image minor 2.
        // Both are expected even in the "zflt" row, where the library's check returns 0: a filled
        // record does not mean that the boot code is valid.
        EXPECT_EQ(lib.NicEfiVersion.Minor, 2);
    }
}

// A chain whose last image claims more bytes than the component holds has no
// end to find: the first converged family's check then skips the locator,
// the K4X check (and the tool engine's) fails.
TEST(BkfuBootCode, ChainEndPastTheComponent) {
    using flashfix::ImageKind;
    // The NIC checks of both families and both engines have the same parameters apart from the
    // record, so a row can hold them as plain function pointers.
    struct Case {
        const char* name;
        std::uint16_t device;
        std::uint32_t (*library)(const std::uint8_t*, std::uint32_t, const ILT_Region_t*, std::uint16_t,
                                 SBkfuImageVersions*);
        std::uint32_t (*tool)(const std::uint8_t*, std::uint32_t, const ILT_Region_t*, std::uint16_t,
                              SCnaFlashImageVersions*);
        std::uint32_t library_valid;
    };
    const Case cases[] = {
        {"first converged NIC", 0x8000, bkfuValidateNICBootCode, ValidateNICBootCode, 1},
        {"K4X NIC", 0x8020, bkfuValidateK4XNICBootCode, ValidateK4XNICBootCode, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes boot = boot_chain({ImageKind::StandardBios, ImageKind::Efi}, c.device, 0x0101);
        // The EFI image still declares its full length, so its end is computed 100 bytes past the
        // component. No locator is appended either, and a check that looked for one would find
        // none.
        boot.resize(boot.size() - 100);  // the EFI image's headers stay
        const Bytes image = nic_boot_image(boot);
        const ILT_Region_t* region = bkfuILT_Region_GetRegionByIndex(image.data(), size_of(image), 0);
        ASSERT_NE(region, nullptr);
        SBkfuImageVersions lib{};
        SCnaFlashImageVersions cna{};
        EXPECT_EQ(c.library(image.data(), size_of(image), region, c.device, &lib), c.library_valid);
        // The tool refuses the component in both rows, so the first converged family is where the
        // two engines part.
        EXPECT_EQ(c.tool(image.data(), size_of(image), region, c.device, &cna), 0u);
        EXPECT_EQ(lib.NicEfiVersion.Minor, 2);  // walked to the last image
    }
}

// ---- image component versions ------------------------------------------------------------

TEST(BkfuImageVersions, FamilyFromTheDefaultListsAndEveryRegionRead) {
    // Library presets: the default list names a device of the family.
    const FamilyPreset k4x = flashfix::library_preset(Family::K4X, 0x54);
    const Bytes image = flashfix::family_image(k4x);
    SBkfuImageVersions v{};
    // No revision filter: both firmware regions are read, the 0x97 last.
    EXPECT_EQ(bkfuGetImageFWVersions(image.data(), size_of(image), &v), BKFU_SUCCESS);
    // The two firmware components differ in the last number, 1 for region 0x74 and 2 for 0x97.
    // With a filter for revision 0x54 it would be 1, as in `expected_k4x`.
    EXPECT_EQ(v.NicFwVersion.SubMinor, 2);
    EXPECT_EQ(v.CrbInitVersion.Major, 2);
    EXPECT_EQ(v.ImageVersion.Major, 2);

    // A damaged region sets 9, later regions are still read.
    FamilyPreset damaged = k4x;
    damaged.components[flashfix::region_index(damaged, 0x2E)] = garbage(64);
    const Bytes broken = flashfix::family_image(damaged);
    // A new record is used so that the versions read from the good image cannot pass for ones read
    // from the damaged one.
    SBkfuImageVersions w{};
    EXPECT_EQ(bkfuGetImageFWVersions(broken.data(), size_of(broken), &w), BKFU_ERR_INVALID_IMAGE);
    // The status reports the damage but does not empty the record: versions from undamaged regions
    // can be used next to BKFU_ERR_INVALID_IMAGE.
    EXPECT_EQ(w.VarnickVersion.Major, 2);
    EXPECT_EQ(bkfuGetImageFWVersions(nullptr, 0, &w), BKFU_ERR_FAILED);
    EXPECT_EQ(bkfuGetImageFWVersions(image.data(), size_of(image), nullptr), BKFU_ERR_FAILED);
}

TEST(BkfuImageVersions, FirstConvergedFamilyReadsOnlyTheManagementFirmware) {
    struct Case {
        const char* name;
        std::vector<std::uint16_t> codes;
        BkfuStatus status;
    };
    // A foreign region changes the status whether it comes before or after 0x40, so a success does
    // not replace an earlier refusal and a refusal does not stop the reading.
    const Case cases[] = {
        {"management firmware only", {0x40}, BKFU_SUCCESS},
        {"another region before it", {0x2E, 0x40}, BKFU_ERR_UNSUPPORTED_DEVICE},
        {"another region after it", {0x40, 0x01}, BKFU_ERR_UNSUPPORTED_DEVICE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FamilyPreset p = flashfix::library_preset(Family::Dervaan);
        p.table.regions.clear();
        p.components.clear();
        for (const std::uint16_t code : c.codes) {
            flashfix::IltRegion r = flashfix::ilt_region(code);
            // The foreign regions carry 1.1.1, so a version taken from the wrong entry would not
            // match 9.8.7.
            r.version = code == 0x40 ? std::array<std::uint8_t, 3>{9, 8, 7} : std::array<std::uint8_t, 3>{1, 1, 1};
            p.table.regions.push_back(r);
            p.components.push_back(flashfix::component(32));
        }
        const Bytes image = flashfix::family_image(p);
        SBkfuImageVersions v{};
        EXPECT_EQ(bkfuGetImageFWVersions(image.data(), size_of(image), &v), c.status);
        // The version comes from the region entry, whatever else failed.
        EXPECT_EQ((std::vector<int>{v.MpiFwVersion.Major, v.MpiFwVersion.Minor, v.MpiFwVersion.SubMinor}),
                  (std::vector<int>{9, 8, 7}));
    }
}

// ---- time stamp ----------------------------------------------------------------------------

class BkfuTimeStamp : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        // The expected date is written out in the test, so neither the real clock nor the
        // machine's time zone may have a part in it.
        brenik::timeseam::enable_virtual(brenik::timeseam::kVirtualEpochSeconds);
        spec.regions = {flashfix::ilt_region(0x07), flashfix::ilt_region(0x01)};
        // The source has hour 1 and the virtual clock gives 22, so a stamp that was only copied
        // would be noticed.
        spec.timestamp.hour = 1;
        source = flashfix::ilt_table(spec);
        at = flashfix::timestamp_at(spec.regions.size());
    }

    // Other values in the source's bytes 12 and 13, with a right sum.
    void unmark_source() {
        source[at + 12] = 0xAB;
        source[at + 13] = 0xCD;
        // The sum field at byte 8 is cleared first so that its old value does not count. The two's
        // complement of the rest then makes the words add up to 0 in 16 bits: a rest of 0x1234
        // stores 0xEDCC, and a rest of 0 stores 0.
        flashfix::put16(source, 8, 0);
        flashfix::put16(source, 8, static_cast<std::uint16_t>(0x10000 - flashfix::ilt_word_sum(source, source.size())));
    }

    flashfix::IltSpec spec;
    Bytes source;
    std::size_t at = 0;
};

TEST_F(BkfuTimeStamp, StampsTheCopyOnTheVirtualClock) {
    unmark_source();
    const Bytes before = source;
    // The 16 extra bytes keep their 0xEE unless the function writes beyond the table.
    Bytes copy(source.size() + 16, 0xEE);
    ASSERT_EQ(bkfuUdpateTimeStamp(copy.data(), size_of(copy), source.data(), size_of(source)), 1u);
    EXPECT_EQ(source, before);
    // 1,700,000,000 seconds: 14 November 2023, 22:13 UTC.
    EXPECT_EQ(flashfix::get16(copy, at + 6), 2023);
    EXPECT_EQ(copy[at + 8], 11);
    EXPECT_EQ(copy[at + 9], 14);
    EXPECT_EQ(copy[at + 10], 22);
    EXPECT_EQ(copy[at + 11], 13);
    // The source had 0xAB and 0xCD in these two bytes, so the values here were set by the function
    // and not carried over.
    EXPECT_EQ(copy[at + 12], 0);
    EXPECT_EQ(copy[at + 13], 0x14);
    // Stamping changes words that the sum covers, so the source's sum would no longer fit; a zero
    // total shows that it was worked out anew. The extra bytes of the buffer are left out of the
    // sum.
    EXPECT_EQ(flashfix::ilt_word_sum(copy, source.size()), 0);
    // Only the table is copied.
    EXPECT_EQ(copy[source.size()], 0xEE);
}

TEST_F(BkfuTimeStamp, RefusesWhatWouldLeaveTheBuffers) {
    Bytes copy(source.size(), 0xEE);
    // Two bytes less on either side is enough for a refusal, so both the room in the copy and the
    // claimed size of the source are held against the table's own size.
    EXPECT_EQ(bkfuUdpateTimeStamp(copy.data(), size_of(copy) - 2, source.data(), size_of(source)), 0u);
    EXPECT_EQ(bkfuUdpateTimeStamp(copy.data(), size_of(copy), source.data(), size_of(source) - 2), 0u);
    EXPECT_EQ(bkfuUdpateTimeStamp(nullptr, 0, source.data(), size_of(source)), 0u);
    EXPECT_EQ(bkfuUdpateTimeStamp(copy.data(), size_of(copy), nullptr, 0), 0u);
    // Each refusal comes before the first write, so a caller's buffer is not left with half a
    // table.
    EXPECT_EQ(copy, Bytes(source.size(), 0xEE));
}

// ---- locators ---------------------------------------------------------------------------------

TEST(BkfuK4XLocator, AsTheToolEnginesCheck) {
    Bytes locator = {'Z', 'F', 'L', 'T', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // The sum word at byte 14 is cleared, then set so that the eight words of the locator add up
    // to 0 in 16 bits. It has to run again after every change to the bytes.
    auto seal = [](Bytes& b) {
        flashfix::put16(b, 14, 0);
        flashfix::put16(b, 14, static_cast<std::uint16_t>(0x10000 - flashfix::word_sum16(b, 0, 8)));
    };
    seal(locator);
    EXPECT_EQ(bkfuValidateK4XFLTLocator(locator.data(), 16), 1u);
    // The bytes are still the good ones; a claimed size one short of the 16-byte locator is
    // refused.
    EXPECT_EQ(bkfuValidateK4XFLTLocator(locator.data(), 15), 0u);
    // The refused table offset 0x3F1000.
    flashfix::put16(locator, 4, 0x1000);
    // The offset is stored as two 16-bit halves, low half first: 0x1000 at byte 4 and 0x3F at byte
    // 6 make 0x3F1000.
    flashfix::put16(locator, 6, 0x3F);
    // With a fresh sum the refusal below can only come from the offset; without it the wrong sum
    // would be reason enough.
    seal(locator);
    EXPECT_EQ(bkfuValidateK4XFLTLocator(locator.data(), 16), 0u);
    EXPECT_EQ(bkfuValidateK4XFLTLocator(nullptr, 16), 0u);
}

}  // namespace
