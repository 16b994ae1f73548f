// Whole-image validation per adapter family over the fixture presets: card
// type, count and component walk as the update engine runs them, the
// versions each walk records, the status code of each failing region kind,
// the chip-revision rule, the card-type lookup and counts, the K4X locator,
// the Vint signature region and RISC firmware, and tables the walks refuse.
#include "familyvalidation_internal.h"

#include "components_internal.h"
#include "flashversions_internal.h"
#include "ilt_internal.h"
#include "iltcardtype_internal.h"
#include "morix/iltchecks.h"
#include "pciheader_internal.h"

#include "flashfix/chains.h"
#include "flashfix/components.h"
#include "flashfix/families.h"
#include "flashfix/familyrun.h"
#include "flashfix/firmware.h"
#include "flashfix/flt.h"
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
using flashfix::Family;
using flashfix::FamilyPreset;

std::uint32_t size_of(const Bytes& b) { return static_cast<std::uint32_t>(b.size()); }

// Turns a version field into a vector so that one EXPECT_EQ covers the whole field and prints
// numbers instead of characters. The array reference keeps the length N: a plain pointer would not
// compile.
template <std::size_t N>
std::vector<int> v(const std::uint8_t (&bytes)[N]) {
    return std::vector<int>(std::begin(bytes), std::end(bytes));
}

using flashfix::identity_of;
// What the engine sees of one image for one adapter.
using Outcome = flashfix::FamilyOutcome;

// The index counts from zero. Most tests below build a table with a single region and ask for 0.
const ILT_Region_t* region_at(const Bytes& image, std::size_t index) {
    return ILT_Region_GetRegionByIndex(image.data(), size_of(image), static_cast<std::uint16_t>(index));
}

// With analysis set, the checks run as the analysis walk, which for Vint leaves the table version
// fields at zero. The default is the walk of the update engine.
Outcome run(const FamilyPreset& p, const Bytes& image, bool analysis = false) {
    return flashfix::run_family_checks(p, image, analysis);
}

using Pair = std::vector<int>;

// The presets number their versions so that a mix-up shows: the first number is the family, 1
// here, and the following ones differ from component to component. A BIOS version landing in the
// EFI field would read 1.1 instead of 1.2.
void expect_dervaan(const Outcome& o) {
    const SCnaFlashImageVersions& r = o.cna;
    EXPECT_EQ(v(r.MbiVersion.New), (Pair{1, 0x21, 0x22}));
    EXPECT_EQ(v(r.NicBiosVersion.New), (Pair{1, 1}));
    EXPECT_EQ(v(r.NicEfiVersion.New), (Pair{1, 2}));
    EXPECT_EQ(v(r.FcBiosVersion.New), (Pair{1, 3}));
    EXPECT_EQ(v(r.FcFCodeVersion.New), (Pair{1, 4}));
    EXPECT_EQ(v(r.FcEfiVersion.New), (Pair{1, 5}));
    EXPECT_EQ(v(r.MpiCfgVersion.New), (Pair{1, 3, 7}));
    EXPECT_EQ(v(r.MpiFwVersion.New), (Pair{1, 4, 1}));
    EXPECT_EQ(v(r.EdcFwVersion.New), (Pair{1, 5, 1}));
    EXPECT_EQ(v(r.RiscFwVersion.New), (Pair{1, 6, 1}));
    // Only the image version comes from the header in this family.
    EXPECT_EQ(static_cast<int>(r.BuildYear), 0);
}

// firmware_sub is 1 for chip revision 0x54 and 2 for 0x58, so the NIC firmware version tells which
// of the two presets was read.
void expect_k4x(const Outcome& o, std::uint8_t firmware_sub) {
    const SCnaFlashImageVersions& r = o.cna;
    EXPECT_EQ(v(r.MbiVersion.New), (Pair{2, 0x21, 0x22}));
    EXPECT_EQ(v(r.NicBiosVersion.New), (Pair{2, 1}));
    EXPECT_EQ(v(r.NicEfiVersion.New), (Pair{2, 2}));
    // The FCoE function's boot code goes into the FC fields.
    EXPECT_EQ(v(r.FcBiosVersion.New), (Pair{2, 3}));
    EXPECT_EQ(v(r.FcFCodeVersion.New), (Pair{2, 4}));
    EXPECT_EQ(v(r.FcEfiVersion.New), (Pair{2, 5}));
    EXPECT_EQ(v(r.IscsiBiosVersion.New), (Pair{2, 6}));
    EXPECT_EQ(v(r.IscsiEfiVersion.New), (Pair{2, 7}));
    EXPECT_EQ(v(r.CrbInitVersion.New), (Pair{2, 1, 1}));
    EXPECT_EQ(v(r.BootLoaderVersion.New), (Pair{2, 2, 1}));
    EXPECT_EQ(v(r.VarnickVersion.New), (Pair{2, 3, 1}));
    EXPECT_EQ(v(r.NicFwVersion.New), (Pair{2, 4, firmware_sub}));
    // Zero here proves that the FCoE boot code went to the FC fields alone and was not recorded
    // twice.
    EXPECT_EQ(v(r.FcoeBiosVersion.New), (Pair{0, 0}));
}

// Shared by Wenna with f = 3 and Drusa with f = 4, whose firmware regions fill the same fields.
// RiscFwVersion is written twice in a walk, so its expected value depends on the order of the
// regions in the table.
void expect_converged_generic(const SCnaFlashImageVersions& r, int f) {
    EXPECT_EQ(v(r.CrbInitVersion.New), (Pair{f, 1, 1}));
    EXPECT_EQ(v(r.BootLoaderVersion.New), (Pair{f, 2, 1}));
    EXPECT_EQ(v(r.VarnickVersion.New), (Pair{f, 3, 1}));
    EXPECT_EQ(v(r.NicFwVersion.New), (Pair{f, 4, 1}));
    // Both RISC regions record; the FCoE one comes last.
    EXPECT_EQ(v(r.RiscFwVersion.New), (Pair{f, 5, 2}));
    EXPECT_EQ(static_cast<int>(r.BuildMonth), 10);
    EXPECT_EQ(static_cast<int>(r.BuildDay), 23);
    EXPECT_EQ(static_cast<int>(r.BuildYear), 2026);
}

void expect_wenna(const Outcome& o) {
    const SCnaFlashImageVersions& r = o.cna;
    EXPECT_EQ(v(r.MbiVersion.New), (Pair{3, 0x21, 0x22}));
    // The last two numbers come out as 0x33, 0x32 here, while expect_vint wants 0x32, 0x33 in its
    // own record. One copy routine for both records would break one of them.
    EXPECT_EQ(v(r.NewFfvVersion), (Pair{3, 0x31, 0x33, 0x32}));
    EXPECT_EQ(v(r.FcBiosVersion.New), (Pair{3, 1}));
    EXPECT_EQ(v(r.FcFCodeVersion.New), (Pair{3, 2}));
    EXPECT_EQ(v(r.FcEfiVersion.New), (Pair{3, 3}));
    EXPECT_EQ(v(r.NicBiosVersion.New), (Pair{3, 4}));
    EXPECT_EQ(v(r.NicEfiVersion.New), (Pair{3, 5}));
    // The Wenna FCoE function has fields of its own.
    EXPECT_EQ(v(r.FcoeBiosVersion.New), (Pair{3, 6}));
    EXPECT_EQ(v(r.FcoeFCodeVersion.New), (Pair{3, 7}));
    EXPECT_EQ(v(r.FcoeEfiVersion.New), (Pair{3, 8}));
    EXPECT_EQ(v(r.IscsiBiosVersion.New), (Pair{3, 9}));
    EXPECT_EQ(v(r.IscsiEfiVersion.New), (Pair{3, 10}));
    expect_converged_generic(r, 3);
}

void expect_drusa(const Outcome& o) {
    const SCnaFlashImageVersions& r = o.cna;
    EXPECT_EQ(v(r.MbiVersion.New), (Pair{4, 0x21, 0x22}));
    // Unlike Wenna and Pelko, Drusa leaves this field at zero.
    EXPECT_EQ(v(r.NewFfvVersion), (Pair{0, 0, 0, 0}));
    EXPECT_EQ(v(r.NicBiosVersion.New), (Pair{4, 1}));
    EXPECT_EQ(v(r.NicEfiVersion.New), (Pair{4, 2}));
    EXPECT_EQ(v(r.FcoeBiosVersion.New), (Pair{4, 3}));
    EXPECT_EQ(v(r.FcoeFCodeVersion.New), (Pair{4, 4}));
    EXPECT_EQ(v(r.FcoeEfiVersion.New), (Pair{4, 5}));
    EXPECT_EQ(v(r.IscsiBiosVersion.New), (Pair{4, 6}));
    EXPECT_EQ(v(r.IscsiEfiVersion.New), (Pair{4, 7}));
    expect_converged_generic(r, 4);
}

// Pelko uses the converged record but has components without fields of their own there, so two of
// them borrow fields named for something else, as marked below.
void expect_pelko(const Outcome& o) {
    const SCnaFlashImageVersions& r = o.cna;
    EXPECT_EQ(static_cast<int>(r.IltVersion), 5);
    EXPECT_EQ(static_cast<int>(r.ActCompLevel), 0x41);
    EXPECT_EQ(v(r.MbiVersion.New), (Pair{5, 0x21, 0x22}));
    EXPECT_EQ(v(r.NewFfvVersion), (Pair{5, 0x31, 0x33, 0x32}));
    EXPECT_EQ(static_cast<int>(r.BuildYear), 2026);
    EXPECT_EQ(v(r.FcBiosVersion.New), (Pair{5, 1}));
    EXPECT_EQ(v(r.FcFCodeVersion.New), (Pair{5, 2}));
    EXPECT_EQ(v(r.FcEfiVersion.New), (Pair{5, 3}));
    EXPECT_EQ(v(r.MpiFwVersion.New), (Pair{5, 1, 1}));
    EXPECT_EQ(v(r.EdcFwVersion.New), (Pair{5, 2, 1}));       // Duv firmware
    EXPECT_EQ(v(r.BootLoaderVersion.New), (Pair{5, 3, 1}));  // Duv soft ROM
    EXPECT_EQ(v(r.RiscFwVersion.New), (Pair{5, 5, 1}));
}

// Vint fills the other record, o.fc, and leaves o.cna out of play. The table version is not
// checked here because the update walk stores it and the analysis walk does not, so the callers
// check it.
void expect_vint(const Outcome& o) {
    const SFlashComponentsVersion& r = o.fc;
    EXPECT_EQ(v(r.MbiVersion), (Pair{6, 0x21, 0x22}));
    EXPECT_EQ(v(r.FamilyFwVersion), (Pair{6, 0x31, 0x32, 0x33}));
    EXPECT_EQ(static_cast<int>(r.BuildMonth), 10);
    EXPECT_EQ(static_cast<int>(r.BuildDay), 23);
    EXPECT_EQ(static_cast<int>(r.BuildYear), 2026);
    EXPECT_EQ(v(r.RiscFwVersion), (Pair{6, 0, 1}));
    EXPECT_EQ(v(r.BiosVersion), (Pair{6, 1, 0}));
    EXPECT_EQ(v(r.FCodeVersion), (Pair{6, 2, 0}));
    EXPECT_EQ(v(r.UefiVersion), (Pair{6, 3, 0}));
    // The expansion region keeps its own versions beside the boot code's.
    EXPECT_EQ(v(r.ExpBiosVersion), (Pair{6, 0x11, 0}));
    EXPECT_EQ(v(r.ExpFCodeVersion), (Pair{6, 0x12, 0}));
    EXPECT_EQ(v(r.ExpUefiVersion), (Pair{6, 0x13, 0}));
    EXPECT_EQ(v(r.FwPreloadVersion), (Pair{6, 1, 1, 1}));
    EXPECT_EQ(v(r.FcBrdCfgVersion), (Pair{6, 2, 1, 2}));
    EXPECT_EQ(v(r.DuvBrdCfgVersion), (Pair{6, 3, 1, 3}));
    EXPECT_EQ(v(r.SignatureVersion), (Pair{6, 4, 1}));
    EXPECT_EQ(v(r.DuvFwVersion), (Pair{6, 5, 1, 4}));
    EXPECT_EQ(v(r.DuvSoftRomVersion), (Pair{6, 6, 1, 5}));
    EXPECT_EQ(v(r.MpiFwVersion), (Pair{6, 7, 1, 0}));
    EXPECT_EQ(v(r.MpiSoftRomVersion), (Pair{6, 8, 1, 0}));
    EXPECT_EQ(v(r.PcieSerdesVersion), (Pair{6, 9, 1, 6}));
    // A soft ROM field that stays zero next to filled Duv and MPI ones, so none of their versions
    // strayed into it.
    EXPECT_EQ(v(r.FcSoftRomVersion), (Pair{0, 0, 0, 0}));
}

TEST(FamilyValidation, EveryPresetPassesItsFamily) {
    struct Case {
        const char* name;
        FamilyPreset preset;
        bool analysis;
        // A std::function lets plain functions and lambdas share the table. The lambdas add what
        // differs, such as the firmware number of the two K4X revisions.
        std::function<void(const Outcome&)> expect;
    };
    const Case cases[] = {
        {"first converged", flashfix::family_preset(Family::Dervaan), false, expect_dervaan},
        {"K4X 0x54", flashfix::family_preset(Family::K4X, 0x54), false, [](const Outcome& o) { expect_k4x(o, 1); }},
        {"K4X 0x58", flashfix::family_preset(Family::K4X, 0x58), false, [](const Outcome& o) { expect_k4x(o, 2); }},
        {"Wenna", flashfix::family_preset(Family::Wenna), false, expect_wenna},
        {"Drusa", flashfix::family_preset(Family::Drusa), false, expect_drusa},
        {"Pelko", flashfix::family_preset(Family::Pelko), false, expect_pelko},
        {"Vint", flashfix::family_preset(Family::Vint), false,
         [](const Outcome& o) {
             expect_vint(o);
             EXPECT_EQ(static_cast<int>(o.fc.IltVersion), 5);
             EXPECT_EQ(static_cast<int>(o.fc.ActCompLevel), 0x41);
         }},
        {"analysis walk", flashfix::family_preset(Family::Vint), true,
         [](const Outcome& o) {
             expect_vint(o);
             // The analysis only logs the table version.
             EXPECT_EQ(static_cast<int>(o.fc.IltVersion), 0);
             EXPECT_EQ(static_cast<int>(o.fc.ActCompLevel), 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes image = flashfix::family_image(c.preset);
        const Outcome o = run(c.preset, image, c.analysis);
        EXPECT_EQ(o.header, 0);
        EXPECT_EQ(o.card_type, flashfix::kPresetCardType);
        // Every region of a preset is meant for the preset's adapter, so the count equals the
        // table's size. RegionsForOtherAdaptersAreSkipped covers the case where it is smaller.
        EXPECT_EQ(o.count, c.preset.table.regions.size());
        // A walk returns the number of regions it passed, or a failure code in the same 8 bits.
        // Equality with the separately computed count is therefore what success means.
        EXPECT_EQ(o.walked, o.count);
        c.expect(o);
    }
}

// A region for another card type or chip revision is neither counted nor
// checked, so a broken component there does not fail the image.
TEST(FamilyValidation, RegionsForOtherAdaptersAreSkipped) {
    struct Case {
        Family family;
        std::uint16_t card_type;
        std::uint16_t revision;
    };
    // The two filters are tried apart: type 4 with revision 0 fails on the card type alone, type 0
    // with revision 9 on the revision alone. The 0x8004 row shows that the top bit does not make a
    // type 4 region fit.
    const Case cases[] = {
        {Family::Dervaan, 0x0004, 0}, {Family::K4X, 0x0004, 0},     {Family::Wenna, 0x0004, 0},
        {Family::Wenna, 0, 0x09},     {Family::Drusa, 0, 0x09},     {Family::Pelko, 0, 0x09},
        {Family::Vint, 0x0004, 0},    {Family::Vint, 0x8004, 0x02},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(flashfix::family_name(c.family)) + " card type " + std::to_string(c.card_type) +
                     " revision " + std::to_string(c.revision));
        FamilyPreset p = flashfix::family_preset(c.family);
        flashfix::IltRegion other{0x01};
        other.card_type = c.card_type;
        other.chip_revision = c.revision;
        p.table.regions.push_back(other);
        // Regions and components are paired by index, so both lists must grow together. If the
        // walk did read this one, a Wenna image would end in 0xF7, the code for a bad region 0x01.
        p.components.push_back(flashfix::component(256, 0xEE));  // no firmware header at all
        const Outcome o = run(p, flashfix::family_image(p));
        EXPECT_EQ(o.count, p.table.regions.size() - 1);
        EXPECT_EQ(o.walked, o.count);
    }
}

// --- failures -------------------------------------------------------------

// A component replaced by bytes that no check takes.
Bytes garbage(std::size_t length) { return Bytes(length, 0xEE); }

// Each case spoils one region of an otherwise good preset. The header check at the end expects the
// family number as the first version number, which is the enum value plus one: Dervaan is 0 and
// records 1.
TEST(FamilyValidation, FailingRegionGivesItsCodeAndKeepsEarlierVersions) {
    struct Case {
        Family family;
        std::uint16_t code;
        std::uint8_t status;
    };
    // The status depends on the family as well as on the region code: 0x07 gives 0xFB in Wenna but
    // 0xF8 in Dervaan, K4X, Pelko and Vint. Several codes also share a status, so a status does
    // not name one region.
    const Case cases[] = {
        {Family::Dervaan, 0x2E, 0xFB}, {Family::Dervaan, 0x07, 0xF8}, {Family::Dervaan, 0x41, 0xFA},
        {Family::Dervaan, 0x40, 0xFA}, {Family::Dervaan, 0x45, 0xF9}, {Family::Dervaan, 0x01, 0xF7},
        {Family::K4X, 0x2E, 0xFB},     {Family::K4X, 0x07, 0xF8},     {Family::K4X, 0x4F, 0xF8},
        {Family::K4X, 0x70, 0xF4},     {Family::K4X, 0x72, 0xF6},     {Family::K4X, 0x73, 0xF5},
        {Family::K4X, 0x74, 0xF3},     {Family::Wenna, 0x07, 0xFB},   {Family::Wenna, 0x2E, 0xFB},
        {Family::Wenna, 0xA2, 0xF8},   {Family::Wenna, 0x4F, 0xF8},   {Family::Wenna, 0x70, 0xF4},
        {Family::Wenna, 0x72, 0xF6},   {Family::Wenna, 0x73, 0xF5},   {Family::Wenna, 0x97, 0xF3},
        {Family::Wenna, 0x01, 0xF7},   {Family::Wenna, 0xA4, 0xF7},   {Family::Drusa, 0x2E, 0xFB},
        {Family::Drusa, 0xA2, 0xF8},   {Family::Drusa, 0x4F, 0xF8},   {Family::Drusa, 0x70, 0xF4},
        {Family::Drusa, 0x72, 0xF6},   {Family::Drusa, 0x73, 0xF5},   {Family::Drusa, 0x97, 0xF3},
        {Family::Drusa, 0x01, 0xF7},   {Family::Drusa, 0xA4, 0xF7},   {Family::Pelko, 0x07, 0xF8},
        {Family::Pelko, 0x01, 0xF7},   {Family::Vint, 0x01, 0xF7},    {Family::Vint, 0x07, 0xF8},
        {Family::Vint, 0x11, 0xF8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(flashfix::family_name(c.family)) + " region " + std::to_string(c.code));
        FamilyPreset p = flashfix::family_preset(c.family);
        const std::size_t at = flashfix::region_index(p, c.code);
        // Stops the test if the preset lacks the region; the index would otherwise reach past the
        // components on the next line.
        ASSERT_LT(at, p.components.size());
        p.components[at] = garbage(p.components[at].size());
        const Outcome o = run(p, flashfix::family_image(p));
        EXPECT_EQ(o.walked, c.status);
        // Success is judged by comparing with the count, so a failure code must not happen to
        // equal it.
        EXPECT_NE(o.walked, o.count);
        // The header values are copied before any region is checked.
        if (c.family == Family::Vint)
            EXPECT_EQ(o.fc.MbiVersion[0], 6);
        else
            EXPECT_EQ(o.cna.MbiVersion.New[0], static_cast<int>(c.family) + 1);
    }
}

TEST(FamilyValidation, VersionsBeforeTheFailureStay) {
    // Wenna: FC boot code, NIC boot code, ... The second region fails, so the
    // first one's versions are in the record and the third's are not.
    FamilyPreset p = flashfix::family_preset(Family::Wenna);
    // Relies on the preset's order, with the NIC boot code at index 1. Reordering the Wenna preset
    // would change both the status and which versions are expected below.
    p.components[1] = garbage(p.components[1].size());
    const Outcome o = run(p, flashfix::family_image(p));
    EXPECT_EQ(o.walked, 0xFB);
    EXPECT_EQ(v(o.cna.FcBiosVersion.New), (Pair{3, 1}));
    EXPECT_EQ(v(o.cna.FcoeBiosVersion.New), (Pair{0, 0}));
}

// The boot code chain is the same good one in each case and only the locator behind it changes, so
// 0xFB can come only from the locator.
TEST(FamilyValidation, K4XLocatorAfterBootCode) {
    struct Case {
        const char* name;
        flashfix::LocatorSpec locator;
        bool valid;
    };
    // Everything not set here keeps the spec's valid default, so each of the two broken locators
    // has one fault.
    flashfix::LocatorSpec wrong_signature;
    wrong_signature.signature = {'Z', 'F', 'L', 'X'};
    flashfix::LocatorSpec wrong_sum;
    wrong_sum.sum = flashfix::Sum::Wrong;
    const Case cases[] = {
        {"valid", {}, true},
        {"wrong signature", wrong_signature, false},
        {"wrong checksum", wrong_sum, false},
    };
    using flashfix::ImageKind;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FamilyPreset p = flashfix::family_preset(Family::K4X);
        flashfix::ChainImageSpec bios{ImageKind::StandardBios, 0x8020};
        bios.revision = 0x0201;
        flashfix::ChainImageSpec efi{ImageKind::Efi, 0x8020};
        // Marks the end of the chain. The locator is looked for behind the image that carries this
        // mark.
        efi.last = true;
        p.components[flashfix::region_index(p, 0x2E)] = flashfix::chain_with_locator({bios, efi}, 0, c.locator);
        const Outcome o = run(p, flashfix::family_image(p));
        // A bad locator fails the whole region with the code of bad NIC boot code, 0xFB.
        EXPECT_EQ(o.walked, c.valid ? o.count : 0xFB);
    }
}

TEST(FamilyValidation, K4XChainEndsAtOrNearComponentEnd) {
    using flashfix::ImageKind;
    flashfix::ChainImageSpec bios{ImageKind::StandardBios, 0x8020};
    flashfix::ChainImageSpec efi{ImageKind::Efi, 0x8020};
    efi.last = true;
    const Bytes with_locator = flashfix::chain_with_locator({bios, efi});
    struct Case {
        const char* name;
        Bytes component;
        std::uint32_t valid;
    };
    // The locator takes 16 bytes. Dropping the last byte of the component leaves 15, which must be
    // refused rather than read into what follows, and a chain with nothing behind it is refused as
    // well.
    const Case cases[] = {
        {"locator whole", with_locator, 1},
        {"chain running to the component's end", flashfix::chain({bios, efi}), 0},
        {"15 bytes left for the locator", Bytes(with_locator.begin(), with_locator.end() - 1), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        flashfix::IltSpec t;
        t.regions = {flashfix::IltRegion{0x2E}};
        const Bytes image = flashfix::ilt_image(t, {c.component});
        SCnaFlashImageVersions r{};
        // This check returns 1 for a good region and 0 for a bad one, the reverse of ValidateEFI
        // and of the dispatchers that return a status.
        EXPECT_EQ(ValidateK4XNICBootCode(image.data(), size_of(image), region_at(image, 0), 0x8020, &r), c.valid);
    }
}

TEST(FamilyValidation, K4XNicPartitionFailsOnAnyImage) {
    using flashfix::ImageKind;
    flashfix::ChainImageSpec pxe{ImageKind::Pxe, 0x8023};
    pxe.last = true;
    flashfix::IltSpec t;
    t.regions = {flashfix::IltRegion{0x2E}};
    const Bytes image = flashfix::ilt_image(t, {flashfix::chain({pxe})});
    SCnaFlashImageVersions r{};
    // The headers pass the partition rules; the walk refuses the device.
    const ILT_Region_t* region = region_at(image, 0);
    // The header check gets the component's own bytes, cut out by the low halves of offset and
    // length, which are enough for this small image. The partition check gets the whole image and
    // finds the component through the region.
    EXPECT_EQ(ValidateNICPartitionPciHeaders(image.data() + region->offsetLow, region->lengthLow, 0x8023), 1u);
    EXPECT_EQ(ValidateK4XNICPartition(image.data(), size_of(image), region_at(image, 0), 0x8023, &r), 0u);
}

// --- Vint RISC firmware and signature region ------------------------------

TEST(FamilyValidation, VintRiscFirmwareTriesEverySupportedValue) {
    struct Case {
        std::uint32_t supported;
        std::uint8_t status;
    };
    // Each of four supported values is enough by itself, with the same device ID 0x2281 in every
    // case. 0x08 is none of them and gives 0xF7.
    const Case cases[] = {{0x20, 0}, {0x10, 0}, {0x40, 0}, {0x80, 0}, {0x08, 0xF7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.supported);
        flashfix::FirmwareHeaderSpec h;
        h.major = 6;
        h.minor = 0;
        h.sub = 1;
        h.chip_support = c.supported;
        flashfix::IltSpec t;
        t.regions = {flashfix::IltRegion{0x01, 3, {6, 0, 1}}};
        // Building the component anew for each case lets the header carry its own supported value
        // while the version stays 6.0.1.
        const Bytes image = flashfix::ilt_image(t, {flashfix::risc_component(h)});
        SFlashComponentsVersion r{};
        SAdapterImageInfo id{};
        id.PciDeviceId = 0x2281;
        // The dispatcher returns 0 for an accepted region and the failure code otherwise, not a
        // count as the walks do.
        EXPECT_EQ(ValidateGenericImages(region_at(image, 0), image.data(), size_of(image), &r, &id), c.status);
        // The version is read whatever the supported value.
        EXPECT_EQ(v(r.RiscFwVersion), (Pair{6, 0, 1}));
    }
}

TEST(FamilyValidation, VintSignatureRegion) {
    using flashfix::VintSignatureSpec;
    // Sets version 7.8.9 first and then applies the case's change, so each case differs from a
    // good region in that one point.
    auto spec = [](auto change) {
        VintSignatureSpec s;
        s.major = 7;
        s.minor = 8;
        s.sub = 9;
        change(s);
        return flashfix::vint_signature_region(s);
    };
    // Long enough for the head marker and too short for the rest of the structure. The two
    // 300-byte cases differ in the marker alone.
    Bytes short_marked(300, 0);
    flashfix::put32(short_marked, 0, flashfix::kVintSignature);
    struct Case {
        const char* name;
        Bytes component;
        // Written after the region is built, so the fixture cannot adapt the rest of the region to
        // the false length.
        std::optional<std::uint32_t> stored_length;  // rewritten at 12 after building
        std::uint8_t status;
        bool recorded;
    };
    // A region that lacks a marker counts as unsigned: it is accepted with 0 and records no
    // version. With the marks in place the contents must hold, so a wrong sum or an impossible
    // length gives 0xDC instead of being passed over.
    const Case cases[] = {
        {"both markers, sum right", spec([](VintSignatureSpec&) {}), std::nullopt, 0, true},
        {"sum wrong", spec([](VintSignatureSpec& s) { s.sum = flashfix::Sum::Wrong; }), std::nullopt, 0xDC, false},
        {"no head marker", spec([](VintSignatureSpec& s) { s.head = 0x12345678; }), std::nullopt, 0, false},
        {"no tail marker", spec([](VintSignatureSpec& s) { s.tail = 0; }), std::nullopt, 0, false},
        {"length past the component", spec([](VintSignatureSpec&) {}), 0xFFFFFFF0u, 0xDC, false},
        {"300 bytes with the head marker", short_marked, std::nullopt, 0xDC, false},
        {"300 bytes without it", Bytes(300, 0), std::nullopt, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes component = c.component;
        if (c.stored_length) flashfix::put32(component, 12, *c.stored_length);
        flashfix::IltSpec t;
        t.regions = {flashfix::IltRegion{0x9E}};
        const Bytes image = flashfix::ilt_image(t, {component});
        SFlashComponentsVersion r{};
        // The filler tells a field that was left alone from one that was overwritten with zeros.
        // In the cases that record nothing, all three bytes must still be 0x5A.
        std::memset(r.SignatureVersion, 0x5A, sizeof r.SignatureVersion);
        SAdapterImageInfo id{};
        EXPECT_EQ(ValidateGenericImages(region_at(image, 0), image.data(), size_of(image), &r, &id), c.status);
        EXPECT_EQ(v(r.SignatureVersion), c.recorded ? (Pair{7, 8, 9}) : (Pair{0x5A, 0x5A, 0x5A}));
    }
}

TEST(FamilyValidation, VintSignatureRegionPastTheImage) {
    flashfix::IltSpec t;
    t.regions = {flashfix::IltRegion{0x9E}};
    Bytes image = flashfix::ilt_image(t, {flashfix::vint_signature_region({})});
    // The region's offset plus this length wraps in 32 bits, so a plain sum could look as if it
    // ended inside the image. The region must give 0xDC without any read by that length.
    flashfix::put32(image, 32 + 10, 0xFFFFFFF0);  // the region's length, both halves
    SFlashComponentsVersion r{};
    SAdapterImageInfo id{};
    EXPECT_EQ(ValidateGenericImages(region_at(image, 0), image.data(), size_of(image), &r, &id), 0xDC);
    EXPECT_EQ(v(r.SignatureVersion), (Pair{0, 0, 0}));
}

// --- version-only checks ----------------------------------------------------

TEST(FamilyValidation, VersionOnlyChecksReadOnlyInsideTheImage) {
    struct Case {
        const char* name;
        std::uint16_t code;
        std::size_t length;     // component bytes
        std::uint32_t cut = 0;  // image bytes dropped from the end
        bool recorded;
    };
    // The Duv version takes bytes 76 to 79, so 80 bytes are enough and 50 are not. The cut case
    // takes 60 bytes off the image, which leaves too little of the 128-byte component although the
    // region still claims all of it. The serdes version takes bytes 4 to 7, so 8 bytes pass and 7
    // do not.
    const Case cases[] = {
        {"Duv firmware whole", 0xD1, 128, 0, true},      {"Duv firmware of 50 bytes", 0xD1, 50, 0, false},
        {"Duv firmware of 80 bytes", 0xD1, 80, 0, true}, {"Duv firmware cut by the image end", 0xD1, 128, 60, false},
        {"serdes of 7 bytes", 0x102, 7, 0, false},       {"serdes of 8 bytes", 0x102, 8, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes comp = flashfix::component(c.length, 0x40);
        flashfix::IltSpec t;
        t.regions = {flashfix::IltRegion{c.code}};
        Bytes image = flashfix::ilt_image(t, {comp});
        image.resize(image.size() - c.cut);
        // Asks for storage no larger than the shortened image, so that a memory checker can see a
        // read past its new end.
        image.shrink_to_fit();
        SFlashComponentsVersion r{};
        SAdapterImageInfo id{};
        // The status is 0 in every case: a version that cannot be read is left out and does not
        // fail the region.
        EXPECT_EQ(ValidateGenericImages(region_at(image, 0), image.data(), size_of(image), &r, &id), 0);
        const std::uint8_t* field = c.code == 0xD1 ? r.DuvFwVersion : r.PcieSerdesVersion;
        const std::size_t at = c.code == 0xD1 ? 76 : 4;
        // The number recorded first is the last of the four stored bytes, comp[79] for Duv and
        // comp[7] for serdes. Where nothing is recorded, the field keeps the zero it was
        // initialised with.
        if (c.recorded)
            EXPECT_EQ(field[0], comp[at + 3]);
        else
            EXPECT_EQ(field[0], 0);
    }
}

TEST(FamilyValidation, PelkoVersionOnlyRegions) {
    // The signature and trunking regions record nothing and accept anything.
    FamilyPreset p = flashfix::family_preset(Family::Pelko);
    p.components[flashfix::region_index(p, 0x9E)] = Bytes(4, 0);
    p.components[flashfix::region_index(p, 0x66)] = Bytes(1, 0);
    // 50 bytes end before the version at offset 76. The region still passes, and EdcFwVersion,
    // where Pelko keeps the Duv firmware version, stays zero.
    p.components[flashfix::region_index(p, 0xD1)] = Bytes(50, 0xAB);
    const Outcome o = run(p, flashfix::family_image(p));
    EXPECT_EQ(o.walked, o.count);
    EXPECT_EQ(v(o.cna.EdcFwVersion.New), (Pair{0, 0, 0}));
}

// --- chip revision, counts, card types ----------------------------------------

TEST(FamilyValidation, ChipRevisionRule) {
    struct Case {
        std::uint16_t code;
        std::uint16_t region_rev;
        std::uint16_t adapter_rev;
        std::int32_t expected;
    };
    // 0 means the region fits and a negative value refuses it. Code 0x70 wants equal revisions
    // unless the region's is 0. Code 0x74 serves 0x54 but not 0x58, even when the region itself
    // names 0x58. Codes 0xA3 and 0xB1 refuse revision 1 on an adapter of revision 1. Codes 0xD1,
    // 0x102 and 0x07 pass with unequal revisions, as in 9 against 1.
    const Case cases[] = {
        {0x70, 0, 0x54, 0},      {0x70, 0x54, 0, -12}, {0x70, 0x54, 0x54, 0},   {0x70, 0x54, 0x58, -3},
        {0x74, 0, 0x54, 0},      {0x74, 0, 0x58, -13}, {0x74, 0x58, 0x58, -3},  {0x74, 0x54, 0x54, 0},
        {0x74, 0x58, 0x54, -13}, {0x97, 0, 0x50, 0},   {0x97, 0x58, 0x50, -13}, {0x97, 0x58, 0x58, 0},
        {0x97, 0x5A, 0x58, -3},  {0xA3, 0, 7, 0},      {0xA3, 1, 1, -16},       {0xB1, 0, 7, 0},
        {0xB1, 1, 1, -15},       {0xD1, 9, 1, 0},      {0x102, 0x33, 0x44, 0},  {0x07, 5, 6, 0},
        {0x71, 0, 0, -3},        {0x1234, 0, 0, -3},   {0x81, 0x54, 0x58, 0},  // the VPD region the converged families update fits every chip
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.code) + "/" + std::to_string(c.region_rev) + "/" + std::to_string(c.adapter_rev));
        // Everything but the code and the revision stays zero, so the answers rest on those two
        // fields.
        ILT_Region_t r{};
        r.regionCode = c.code;
        r.chipRevision = c.region_rev;
        EXPECT_EQ(ValidateImageChipRevision(&r, c.adapter_rev), c.expected);
    }
    // A null region gets the same answer as an unknown region code.
    EXPECT_EQ(ValidateImageChipRevision(nullptr, 0x54), -3);
}

// Card type 0 and revision 0 mean no restriction. A card type can combine several adapters: 0x0006
// serves type 2 and type 4.
flashfix::IltRegion typed(std::uint16_t code, std::uint16_t card_type, std::uint16_t revision = 0) {
    flashfix::IltRegion r{code};
    r.card_type = card_type;
    r.chip_revision = revision;
    return r;
}

TEST(FamilyValidation, Counts) {
    flashfix::IltSpec t;
    // For type 2 the regions 0x01, 0x07, 0x11, 0x13 and 0xBA match, which makes 5. The generic
    // count also compares revisions, so an adapter of revision 2 loses 0xBA, which is for revision
    // 3, and gets 4.
    t.regions = {typed(0x01, 0),      typed(0x07, 0x0002),       typed(0x11, 0x0006),
                 typed(0x13, 0x8000), typed(0x9E, 0x0004, 0x02), typed(0xBA, 0, 0x03)};
    const Bytes image = flashfix::ilt_table(t);
    const auto* b = image.data();
    const auto n = size_of(image);
    struct Case {
        std::uint16_t card_type;
        std::uint16_t revision;
        std::uint8_t count;
        std::uint8_t generic;
    };
    // The last row has the top bit set in the adapter's type. It no longer matches 0x0002 or
    // 0x0006 and gets just the unrestricted 0x01, 0x13 and 0xBA; at revision 0 the last of these
    // drops out as well.
    const Case cases[] = {
        // 0x9E is for card type 4 only; 0x13's type is the swap bit alone.
        {0x0002, 0x02, 5, 4},  // revision 2: not 0xBA
        {0x0004, 0x02, 5, 4},  // not 0x07; revision 2: not 0xBA
        {0x0004, 0x03, 5, 4},  // revision 3: not 0x9E
        {0xFFFF, 0x03, 3, 3},  // no list names the adapter: card type 0 regions only (0x01, 0x13, 0xBA)
        {0x8002, 0x00, 3, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.card_type);
        EXPECT_EQ(HowManyImagesForCardType(b, n, c.card_type), c.count);
        // The generic count can only be equal or smaller, as it applies the revision rule on top
        // of the card type. Its walk must be compared with this count and not with the other one.
        EXPECT_EQ(HowManyImagesForCardTypeGeneric(b, n, c.card_type, c.revision), c.generic);
    }
}

TEST(FamilyValidation, WennaCardTypeLookup) {
    using flashfix::CardEntry;
    using flashfix::CardList;
    const CardEntry adapter{0x1E6B, 0x2031, 0x1E6B, 0x0250};
    // Would stand for any adapter in a lookup that honours 0xFFFF. The Wenna lookup compares it as
    // an ordinary number and finds no match.
    const CardEntry wildcard{0x1E6B, 0x8000, 0xFFFF, 0xFFFF};
    struct Case {
        const char* name;
        std::vector<CardList> lists;
        std::uint16_t expected;
    };
    std::vector<CardList> many(256, CardList{0x0010, {adapter}, std::nullopt});
    // A result of 0 names the default list and is a real answer, while 0xFFFF means that nothing
    // was found. The default list counts only when it stands alone: with a second list beside it,
    // even an exact entry in it is passed over.
    const Case cases[] = {
        {"typed list by exact ids", {CardList{0, {adapter}}, CardList{0x0008, {adapter}}}, 0x0008},
        {"default list skipped when not the only one", {CardList{0, {adapter}}, CardList{0x0008, {}}}, 0xFFFF},
        {"only the default list", {CardList{0, {adapter}}}, 0},
        {"no wildcard in this lookup", {CardList{0x0004, {wildcard}}}, 0xFFFF},
        {"256 lists", many, 0xFFFF},
        {"a list of 256 entries", {CardList{0x0004, std::vector<CardEntry>(256, adapter)}}, 0xFFFF},
        {"255 entries", {CardList{0x0004, std::vector<CardEntry>(255, adapter)}}, 0x0004},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        flashfix::IltSpec t;
        t.regions = {typed(0x01, 0)};
        t.lists = c.lists;
        const Bytes table = flashfix::ilt_table(t);
        // The call takes the entry's numbers back to front: 0x0250, the last one in the adapter
        // entry, comes first and 0x1E6B second.
        EXPECT_EQ(ILT_WennaCardTypeList_GetMyCardTypeFromCardList(table.data(), size_of(table), 0x0250, 0x1E6B),
                  c.expected);
    }
    EXPECT_EQ(ILT_WennaCardTypeList_GetMyCardTypeFromCardList(nullptr, 4096, 0x0250, 0x1E6B), 0xFFFF);
}

// Every card-type lookup shares one list walk: more than 255 lists, or a
// walked list of more than 255 entries, names no card type.
TEST(FamilyValidation, CardTypeLookupsRefuseOverlongTables) {
    using flashfix::CardEntry;
    using flashfix::CardList;
    const CardEntry adapter{0x1E6B, 0x2031, 0x1E6B, 0x0250};
    using Lookup = std::uint16_t (*)(const std::uint8_t*, std::uint32_t, std::uint16_t, std::uint16_t);
    // The three lookups have the same signature, so one function pointer type covers them and
    // every case runs against each: 3 lookups by 6 cases.
    const struct {
        const char* name;
        Lookup lookup;
    } lookups[] = {{"generic", ILT_CardTypeList_GetMyCardTypeFromCardList},
                   {"K4X", ILT_K4XCardTypeList_GetMyCardTypeFromCardList},
                   {"Wenna", ILT_WennaCardTypeList_GetMyCardTypeFromCardList}};
    // The limits sit between 255 and 256, the point where a count no longer fits 8 bits. The entry
    // limit concerns lists that are walked: an overlong default list is skipped when a typed one
    // follows, and the lookup still finds 0x0008.
    const struct {
        const char* name;
        std::vector<CardList> lists;
        std::uint16_t expected;
    } cases[] = {
        {"255 lists", std::vector<CardList>(255, CardList{0x0010, {adapter}, std::nullopt}), 0x0010},
        {"256 lists", std::vector<CardList>(256, CardList{0x0010, {adapter}, std::nullopt}), 0xFFFF},
        {"255 entries", {CardList{0x0004, std::vector<CardEntry>(255, adapter)}}, 0x0004},
        {"256 entries", {CardList{0x0004, std::vector<CardEntry>(256, adapter)}}, 0xFFFF},
        {"256 entries in a skipped default list",
         {CardList{0, std::vector<CardEntry>(256, adapter)}, CardList{0x0008, {adapter}}},
         0x0008},
    };
    for (const auto& l : lookups) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(l.name) + ": " + c.name);
            flashfix::IltSpec t;
            t.regions = {typed(0x01, 0)};
            t.lists = c.lists;
            const Bytes table = flashfix::ilt_table(t);
            EXPECT_EQ(l.lookup(table.data(), size_of(table), 0x0250, 0x1E6B), c.expected);
        }
    }
}

// The answer 1 means a valid locator that points somewhere other than 0x3F1000. A good locator
// with the usual offset therefore gives 0, just as a broken one does, and a caller cannot tell the
// two apart.
TEST(FamilyValidation, K4XFltLocator) {
    flashfix::LocatorSpec lower;
    // The lower-case signature is taken as well. The offset has to be moved here too, or the usual
    // place would give 0 and hide that.
    lower.signature = {'z', 'f', 'l', 't'};
    lower.offset = 0x003F2000;
    flashfix::LocatorSpec moved;
    moved.offset = 0x003F2000;
    // Copied from the moved locator, which alone would give 1, so the 0 comes from the checksum.
    flashfix::LocatorSpec wrong_sum = moved;
    wrong_sum.sum = flashfix::Sum::Wrong;
    struct Case {
        const char* name;
        Bytes locator;
        std::uint32_t expected;
    };
    const Case cases[] = {
        {"at 0x3F1000", flashfix::locator({}), 0},
        {"elsewhere", flashfix::locator(moved), 1},
        {"lower-case signature", flashfix::locator(lower), 1},
        {"wrong sum", flashfix::locator(wrong_sum), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ValidateK4XFLTLocator(c.locator.data(), size_of(c.locator)), c.expected);
        // One byte short of a whole locator gives 0 whatever the contents.
        EXPECT_EQ(ValidateK4XFLTLocator(c.locator.data(), 15), 0u);
    }
}

// --- factory RISC check ---------------------------------------------------------

TEST(FamilyValidation, RiscFirmwareGeneric) {
    flashfix::FirmwareHeaderSpec h;
    h.major = 8;
    h.minor = 2;
    h.sub = 6;
    h.chip_support = 0x40;
    const Bytes good = flashfix::firmware_header(h);
    flashfix::FirmwareHeaderSpec no_text = h;
    no_text.marker = "";
    const Bytes bad_text = flashfix::firmware_header(no_text);
    struct Case {
        const char* name;
        const Bytes* buffer;
        std::uint32_t size;
        std::uint32_t supported;
        std::uint32_t expected;
        bool recorded;
    };
    // The version is recorded once 120 bytes are there, before the text and the supported value
    // are judged. A record filled in is thus no proof of success: two cases return 30 and still
    // give 8.2.6. At 119 bytes nothing is recorded.
    const Case cases[] = {
        {"valid", &good, 120, 0x40, 28, true},
        {"other supported value", &good, 120, 0x20, 30, true},
        {"no \"Firmware\" text", &bad_text, 120, 0x40, 30, true},
        {"119 bytes", &good, 119, 0x40, 30, false},
        {"null", nullptr, 120, 0x40, 30, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SCnaFlashImageVersions r{};
        EXPECT_EQ(ValidateRiscFirmwareGeneric(c.buffer ? c.buffer->data() : nullptr, c.size, &r, c.supported),
                  c.expected);
        EXPECT_EQ(v(r.RiscFwVersion.New), c.recorded ? (Pair{8, 2, 6}) : (Pair{0, 0, 0}));
    }
    // The record is optional: without one the firmware is still judged.
    EXPECT_EQ(ValidateRiscFirmwareGeneric(good.data(), 120, nullptr, 0x40), 28u);
}

// --- tables the walks refuse --------------------------------------------------------

TEST(FamilyValidation, RegionEntryLimits) {
    // Board-config regions pass the K4X walk unchecked; NIC boot code of
    // garbage would fail it (0xFB) as soon as one were read.
    struct Case {
        const char* name;
        std::size_t regions;
        std::uint16_t code;
        // When set, replaces the number of entries stored in the table, while the regions really
        // written stay as many as the case says.
        std::optional<std::uint16_t> stored_entries;
        std::uint8_t count;
        std::uint8_t walked;
    };
    // A refused table must not look like an empty one. Its count is 0 and its walk returns 0xFF,
    // so the two differ and the image fails, whereas a stored number of 0 or 1 gives 0 and 0. The
    // limit of 212 also keeps valid counts below the failure codes, the lowest of which here is
    // 0xDC, or 220.
    const Case cases[] = {
        {"212 entries", 212, 0x71, std::nullopt, 212, 212},
        {"213 entries", 213, 0x2E, std::nullopt, 0, 0xFF},
        {"300 entries", 300, 0x2E, std::nullopt, 0, 0xFF},
        {"N of 0", 3, 0x2E, std::uint16_t{0}, 0, 0},
        {"N of 1", 3, 0x2E, std::uint16_t{1}, 0, 0},
        {"entries past the image", 3, 0x2E, std::uint16_t{200}, 0, 0xFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        flashfix::IltSpec t;
        for (std::size_t i = 0; i < c.regions; ++i) t.regions.push_back(typed(c.code, 0));
        t.stored_entries = c.stored_entries;
        // The table alone is built, with no components behind it, so a walk that tried to check a
        // 0x2E region would find nothing valid there.
        const Bytes image = flashfix::ilt_table(t);
        const auto* b = image.data();
        const auto n = size_of(image);
        EXPECT_EQ(HowManyImagesForCardType(b, n, 2), c.count);
        EXPECT_EQ(HowManyImagesForCardTypeGeneric(b, n, 2, 0), c.count);
        SCnaFlashImageVersions r{};
        // The walk gets the count from the case and must refuse an overlong table by itself,
        // whatever count the caller brings.
        EXPECT_EQ(ValidateK4XImageComponents(b, n, c.count, 2, &r, 0x54), c.walked);
        SFlashComponentsVersion fc{};
        SAdapterImageInfo id{};
        // Vint has its own record and walk but must come to the same result, so the entry limits
        // hold across families.
        EXPECT_EQ(ValidateVintImageComponents(b, n, c.count, 2, &fc, id), c.walked);
    }
}

}  // namespace

namespace {

TEST(FamilyValidation, NullArguments) {
    const FamilyPreset p = flashfix::family_preset(Family::Vint);
    const Bytes image = flashfix::family_image(p);
    const auto* b = image.data();
    const auto n = size_of(image);
    const SAdapterImageInfo id = identity_of(p);
    SCnaFlashImageVersions cna{};
    SFlashComponentsVersion fc{};
    // Without a record a walk checks nothing and matches no count.
    EXPECT_EQ(ValidateWennaImageComponents(b, n, 0, 2, nullptr, 0), 0xFF);
    EXPECT_EQ(ValidateVintImageComponents(b, n, 0, 2, nullptr, id), 0xFF);
    EXPECT_EQ(ValidateGenericImageComponents(b, n, &fc, nullptr), 0xFF);
    // Without an image there are no regions.
    EXPECT_EQ(ValidateDrusaImageComponents(nullptr, n, 0, 2, &cna, 0), 0);
    EXPECT_EQ(HowManyImagesForCardTypeGeneric(nullptr, n, 2, 0), 0);
    // A null region: dispatchers accept, checks fail.
    EXPECT_EQ(ValidateDrusaImages(nullptr, b, n, &cna), 0);
    EXPECT_EQ(ValidateGenericImages(nullptr, b, n, &fc, &id), 0);
    EXPECT_EQ(ValidateVintFCBootCode(b, n, nullptr, 0x2281, &fc), 0u);
    EXPECT_EQ(ValidateWennaNICBootCode(b, n, nullptr, 0x8030, &cna), 0u);
    EXPECT_EQ(ValidateVintSignatureRegion(b, n, nullptr, &fc), 0u);
}

}  // namespace
