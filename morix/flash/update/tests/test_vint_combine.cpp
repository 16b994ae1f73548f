// The Vint combined flash buffer over the family's fixture image: the three
// payload tables fitted to the adapter (IDs in their headers, sums of 0 over
// their own lengths), tables whose signature, sum or length is wrong, each
// region's failure code, which entries are taken and counted, damaged
// layout tables and tables longer than their component that must not lead
// any routine outside its buffer; and the family-14 adapter of the
// simulated host with the image sets its records plant.
#include "vintcombine_internal.h"

#include "biosutils_internal.h"
#include "morix/chiptype.h"
#include "familyvalidation_internal.h"
#include "flashversions_internal.h"
#include "iltentry_internal.h"
#include "morix/imagestatus.h"
#include "k4xoptionrom_internal.h"
#include "morix/sdmdevice.h"

#include "flash_family_hosts.h"
#include "flash_versions_host.h"

#include "bksdm/sd_flash.h"
#include "bksim/control.h"
#include "flashfix/bios.h"
#include "flashfix/families.h"
#include "flashfix/ilt.h"

#include "combine_host.h"
#include "../src/vintplan.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace combinehost;
using flashfix::ilt_entry_offset;

// The status for a wrong signature, length or sum, which the table routines return directly.
// During combining the caller sees the region's own code instead, such as 210 for the FC board
// config or 218 for the preload.
constexpr std::uint32_t kInvalid = VINT_TABLE_INVALID;
// The FC board config component holds two tables, its own at 0 and the serdes table here. In the
// 0x1300-byte component this leaves 0x100 bytes, so the serdes table may be at most 64 words long.
constexpr std::size_t kSerdesAt = VINT_FC_SERDES_TABLE_OFFSET;

// The preset's regions, in table order.
enum Index : std::size_t {
    // The values index preset.components and are also the entry numbers given to
    // ILT_Region_GetRegionByIndex, so the order must match the preset's. If it did not, a test
    // would change one component and check another. kRegions comes out as 13, the count a complete
    // combining answers.
    kRisc,
    kBootCode,
    kBootCodeExp,
    kPreload,
    kFcBoardConfig,
    kDuvBoardConfig,
    kSignature,
    kDuvFw,
    kDuvSoftRom,
    kMpi,
    kMpiSoftRom,
    kPcieSerdes,
    kFcSoftRom,
    kRegions
};

// The adapter's IDs differ from the image's, so the fitting shows.
constexpr std::uint16_t kAdapterVendor = 0x1F2A;
constexpr std::uint16_t kAdapterDevice = 0x0B17;

// The 32-bit word sum of a table over the length its header states.
std::uint32_t table_sum(const Bytes& b, std::size_t at = 0) {
    // The length at +12 counts 32-bit words, not bytes, and the checksum at +8 is one of the words
    // summed. A fitted table therefore adds up to 0, as does one of length 0, where no word is
    // summed.
    return flashfix::word_sum32(b, at, flashfix::get32(b, at + 12));
}

// The upper halves of SSVID and SSDID hold marker bits so that a store that is too wide shows. If
// the routine wrote SSDID as 32 bits at +18, 0x1234 would spill into bytes 20 and 21, which
// expect_only_header_changed reports.
SAdapterImageInfo adapter_info(const FamilyPreset& p) {
    SAdapterImageInfo info{};
    info.SSVID = 0xABCD0000u | kAdapterVendor;  // only the low 16 bits are stored
    info.SSDID = 0x12340000u | kAdapterDevice;
    info.PciDeviceId = p.device_id;
    info.ChipRevision = p.chip_revision;
    info.RequestRegion = 0xFF;
    // The struct is zeroed first and the copy stops one byte short, so Model stays terminated; the
    // combining test later calls strlen on it.
    std::strncpy(info.Model, "FGD-2P ADAPTER", sizeof info.Model - 1);
    return info;
}

// A table's header names the adapter (the Duv table twice, SSDID first the
// second time) and its words over its length add up to 0.
void expect_fitted(const Bytes& b, std::size_t at, bool names_twice) {
    // The offset is a parameter because the serdes table has the same header layout in the middle
    // of its component. The second ID pair at 264 exists in the Duv table alone, hence the flag.
    EXPECT_EQ(flashfix::get16(b, at + 16), kAdapterVendor);
    EXPECT_EQ(flashfix::get16(b, at + 18), kAdapterDevice);
    if (names_twice) {
        EXPECT_EQ(flashfix::get16(b, at + 264), kAdapterDevice);
        EXPECT_EQ(flashfix::get16(b, at + 266), kAdapterVendor);
    }
    EXPECT_EQ(table_sum(b, at), 0u);
}

// Every byte but those the fitting writes (identity fields and checksum)
// as it was.
void expect_only_header_changed(const Bytes& got, const Bytes& was, std::size_t at, bool names_twice) {
    // An ASSERT here leaves this helper but not the calling test. The size check must come first,
    // because the loop indexes both buffers with one counter.
    ASSERT_EQ(got.size(), was.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        const std::size_t r = i - at;
        // For bytes before the table, i - at wraps to a huge value, so the i >= at test keeps them
        // out of the excused ranges. Those are the checksum at 8 to 11, the ID pair at 16 to 19
        // and, for the Duv table, the swapped pair at 264 to 267.
        const bool written =
            i >= at && ((r >= 8 && r < 12) || (r >= 16 && r < 20) || (names_twice && r >= 264 && r < 268));
        if (!written) {
            ASSERT_EQ(got[i], was[i]) << "byte " << i;
        }
    }
}

// ---- the table routines ----------------------------------------------------------

class VintTables : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture object for each test, so a test may change its tables
    // without affecting the next one.
    void SetUp() override {
        preset = flashfix::vint_full_preset();
        info = adapter_info(preset);
    }

    // Returns a copy, because the routines rewrite the buffer in place and the tests still need
    // the original bytes to compare with.
    Bytes table(std::size_t index) const { return preset.components[index]; }

    FamilyPreset preset;
    SAdapterImageInfo info{};
};

TEST_F(VintTables, EachTableNamesTheAdapterAndSumsToZeroOverItsLength) {
    const Bytes preload = table(kPreload);
    Bytes b = preload;
    EXPECT_EQ(UpdateFWAPreloadBuffer(b.data(), size_of(b), &info), 0u);
    expect_fitted(b, 0, false);
    expect_only_header_changed(b, preload, 0, false);
    // The preload table is shorter than its region: the bytes after it take
    // no part in the sum.
    EXPECT_LT(flashfix::get32(b, 12) * 4u, b.size());

    const Bytes duv = table(kDuvBoardConfig);
    b = duv;
    EXPECT_EQ(UpdateDUVBrdCfgBuffer(b.data(), size_of(b), &info), 0u);
    expect_fitted(b, 0, true);
    expect_only_header_changed(b, duv, 0, true);

    const Bytes fbc = table(kFcBoardConfig);
    b = fbc;
    EXPECT_EQ(UpdateFBCBuffer(b.data(), size_of(b), &info), 0u);
    expect_fitted(b, 0, false);
    expect_fitted(b, VINT_FC_SERDES_TABLE_OFFSET, false);
    // Both tables in this component are rewritten, so expect_only_header_changed, which excuses
    // one header, does not fit. The remainder maps either table's bytes to header offsets:
    // kSerdesAt + 8 gives 8, just as byte 8 of the board config does.
    for (std::size_t i = 0; i < b.size(); ++i) {
        const std::size_t r = i % VINT_FC_SERDES_TABLE_OFFSET;
        if ((r >= 8 && r < 12) || (r >= 16 && r < 20)) continue;
        ASSERT_EQ(b[i], fbc[i]) << "byte " << i;
    }
}

// Tables the routines refuse with 22 and leave as they were, and the edges
// they still take.
TEST_F(VintTables, TablesByCase) {
    using Routine = std::uint32_t (*)(std::uint8_t*, std::uint32_t, const SAdapterImageInfo*);
    // One row is a change made to a fresh copy of a component and the status expected for it. A
    // status of 0 also selects the fitted checks in the loop below; any other requires the buffer
    // to be unchanged.
    struct Case {
        const char* name;
        Routine routine;
        std::size_t index;
        std::function<void(Bytes&)> change;
        std::uint32_t status;
    };
    // The inner lambda captures at and v by value because it is stored in the case and runs after
    // this call has returned. It changes one word and leaves the checksum as it was.
    const auto word = [](std::size_t at, std::uint32_t v) { return [at, v](Bytes& b) { flashfix::put32(b, at, v); }; };
    // Puts a right checksum at +8 for the length the header now states, so it must run after the
    // length is written.
    const auto resum = [](Bytes& b) { flashfix::set_sum32(b, 0, flashfix::get32(b, 12), 8, flashfix::Sum::Right); };
    // Changing the length changes which words are summed, so the checksum is made again. Otherwise
    // the accepted case of 0x140 / 4 = 80 words could be refused for its sum instead of showing
    // that a table may fill its buffer exactly. The 0xFFFFFFFF cases use word instead, as there is
    // no such range to sum.
    const auto length = [&](std::uint32_t words) {
        return [words, resum](Bytes& b) {
            flashfix::put32(b, 12, words);
            resum(b);
        };
    };
    const std::uint32_t vini = 0x56494E49;  // "VINI" with the first character most significant
    const Case cases[] = {
        {"preload: the Duv table's signature", UpdateFWAPreloadBuffer, kPreload,
         word(0, flashfix::kVintDuvBoardConfigSignature), kInvalid},
        {"preload: a word off its sum", UpdateFWAPreloadBuffer, kPreload,
         [](Bytes& b) { b[40] = static_cast<std::uint8_t>(b[40] + 1); }, kInvalid},
        {"preload: length 0xFFFFFFFF words", UpdateFWAPreloadBuffer, kPreload, word(12, 0xFFFFFFFF), kInvalid},
        {"preload: length one word past the buffer", UpdateFWAPreloadBuffer, kPreload, length(0x140 / 4 + 1), kInvalid},
        {"preload: length the whole buffer", UpdateFWAPreloadBuffer, kPreload, length(0x140 / 4), 0},
        {"preload: the signature's bytes in the other order", UpdateFWAPreloadBuffer, kPreload, word(0, 0x4A4E4956),
         kInvalid},
        {"Duv: \"VINI\"", UpdateDUVBrdCfgBuffer, kDuvBoardConfig, word(0, vini), kInvalid},
        {"Duv: a word off its sum", UpdateDUVBrdCfgBuffer, kDuvBoardConfig,
         [](Bytes& b) { b[300] = static_cast<std::uint8_t>(b[300] + 1); }, kInvalid},
        {"Duv: length one word past the buffer", UpdateDUVBrdCfgBuffer, kDuvBoardConfig, length(0x200 / 4 + 1),
         kInvalid},
        {"Duv: length 0xFFFFFFFF words", UpdateDUVBrdCfgBuffer, kDuvBoardConfig, word(12, 0xFFFFFFFF), kInvalid},
        {"Duv: second identity pair past the buffer", UpdateDUVBrdCfgBuffer, kDuvBoardConfig,
         [&](Bytes& b) {
             // The second ID pair takes bytes 264 to 267, so 266 bytes cut it in half. The stated
             // length of 64 words ends at byte 256 and the sum is made right, which leaves the
             // missing half as the reason for the refusal.
             b.resize(266);
             flashfix::put32(b, 12, 64);
             resum(b);
         },
         kInvalid},
        {"Duv: length 0 words", UpdateDUVBrdCfgBuffer, kDuvBoardConfig, length(0), 0},
        {"board config: its own signature wrong", UpdateFBCBuffer, kFcBoardConfig,
         word(0, flashfix::kVintFcSerdesSignature), kInvalid},
        {"board config: length past the buffer", UpdateFBCBuffer, kFcBoardConfig, length(0x1300 / 4 + 1), kInvalid},
        {"nothing but a signature", UpdateFBCBuffer, kFcBoardConfig, [](Bytes& b) { b.resize(4); }, kInvalid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes b = table(c.index);
        c.change(b);
        // Taken after the change and before the call: a refused table must equal its damaged form,
        // not the preset's. With the copy taken earlier, the deliberate damage would count as a
        // write by the routine.
        const Bytes before = b;
        EXPECT_EQ(c.routine(b.data(), size_of(b), &info), c.status);
        if (c.status != 0) {
            EXPECT_EQ(b, before);
        } else {
            // Passing true for the Duv table alone also proves that the other routines leave bytes
            // 264 to 267 as they were.
            expect_fitted(b, 0, c.index == kDuvBoardConfig);
            expect_only_header_changed(b, before, 0, c.index == kDuvBoardConfig);
        }
    }
}

TEST_F(VintTables, ADuvTableOfLengthZeroGetsTheIdentityAndChecksumZero) {
    Bytes b = table(kDuvBoardConfig);
    flashfix::put32(b, 12, 0);
    // With length 0 the check sums no words, so this wrong checksum does not get the table
    // refused. Starting from a value other than 0 shows that the 0 read afterwards was written by
    // the routine.
    flashfix::put32(b, 8, 0x5A5A5A5A);
    // The identity is still written although the stated length covers none of the header: its
    // place depends on fixed offsets and the buffer size, not on the length.
    EXPECT_EQ(UpdateDUVBrdCfgBuffer(b.data(), size_of(b), &info), 0u);
    EXPECT_EQ(flashfix::get32(b, 8), 0u);
    expect_fitted(b, 0, true);
}

// The serdes table is checked after the board config is rewritten: a
// refused serdes table leaves a fitted board config and itself as it was.
TEST_F(VintTables, ARefusedSerdesTableFollowsARewrittenBoardConfig) {
    struct Case {
        const char* name;
        std::function<void(Bytes&)> change;
    };
    // In all these cases the board config's own table stays whole. The cuts fall at different
    // points of the serdes header: 0x120C ends just before its length field, kSerdesAt keeps
    // nothing of it, and kSerdesAt + 0x12 keeps the vendor ID but loses the device ID.
    const Case cases[] = {
        {"serdes signature wrong",
         [](Bytes& b) { flashfix::put32(b, kSerdesAt, flashfix::kVintFcBoardConfigSignature); }},
        {"serdes sum wrong", [](Bytes& b) { b[kSerdesAt + 0x40] ^= 0x01; }},
        {"serdes length one word past the region",
         [](Bytes& b) {
             // 0x100 / 4 + 1 is 65 words where 64 remain in the region. The checksum on the next
             // line covers the 64 that exist, so it reads nothing past the end.
             flashfix::put32(b, kSerdesAt + 12, 0x100 / 4 + 1);
             flashfix::set_sum32(b, kSerdesAt, 0x100 / 4, kSerdesAt + 8, flashfix::Sum::Right);
         }},
        {"serdes length 0xFFFFFFFF", [](Bytes& b) { flashfix::put32(b, kSerdesAt + 12, 0xFFFFFFFF); }},
        {"region shorter than 0x1210 bytes", [](Bytes& b) { b.resize(0x120C); }},
        {"region ends where the serdes table starts", [](Bytes& b) { b.resize(kSerdesAt); }},
        {"serdes identity fields cut", [](Bytes& b) { b.resize(kSerdesAt + 0x12); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes b = table(kFcBoardConfig);
        c.change(b);
        const Bytes before = b;
        // A length of 0xFFFFFFFF words is hard on the bounds check here: computed in 32 bits,
        // 0x1200 + 4 * 0xFFFFFFFF wraps to 0x11FC, which looks as if it lay inside the region. The
        // answer must still be a refusal.
        EXPECT_EQ(UpdateFBCBuffer(b.data(), size_of(b), &info), kInvalid);
        expect_fitted(b, 0, false);
        // Only the first table's header is excused, so this also proves that not one byte of the
        // refused serdes table was written.
        expect_only_header_changed(b, before, 0, false);
    }
}

TEST_F(VintTables, NullTableOrIdentity) {
    // A null table counts as nothing to do and answers 0, even with a size of 64 beside it. This
    // differs from a null identity, covered by the cases below.
    EXPECT_EQ(UpdateFWAPreloadBuffer(nullptr, 64, &info), 0u);
    EXPECT_EQ(UpdateFBCBuffer(nullptr, 64, &info), 0u);
    EXPECT_EQ(UpdateDUVBrdCfgBuffer(nullptr, 64, &info), 0u);
    struct Case {
        const char* name;
        std::uint32_t (*routine)(std::uint8_t*, std::uint32_t, const SAdapterImageInfo*);
        std::size_t index;
        bool broken;
        std::uint32_t status;
    };
    // The rows fix the order of the checks. The preload routine looks for the identity before it
    // validates, so a broken table still answers VINT_TABLE_NO_IDENTITY. The Duv routine validates
    // first: a broken table is refused, and a good one answers 0 without being changed.
    const Case cases[] = {
        {"preload", UpdateFWAPreloadBuffer, kPreload, false, VINT_TABLE_NO_IDENTITY},
        {"broken preload", UpdateFWAPreloadBuffer, kPreload, true, VINT_TABLE_NO_IDENTITY},
        {"board config", UpdateFBCBuffer, kFcBoardConfig, false, VINT_TABLE_NO_IDENTITY},
        {"Duv: validated only", UpdateDUVBrdCfgBuffer, kDuvBoardConfig, false, 0},
        {"broken Duv: refused", UpdateDUVBrdCfgBuffer, kDuvBoardConfig, true, kInvalid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes b = table(c.index);
        if (c.broken) b[0] ^= 0x01;
        const Bytes before = b;
        EXPECT_EQ(c.routine(b.data(), size_of(b), nullptr), c.status);
        EXPECT_EQ(b, before);
    }
}

// ---- the combining -----------------------------------------------------------------

// The Vint adapter of the preset.
class VintCombine : public combinehost::CombineTest {
protected:
    // Gives the shared fixture both ways into the combiner, the exported function and the morix
    // one, which its combine and expect helpers work with.
    VintCombine() : CombineTest(CombineVintImageComponentsInBuffer, morix::combine_vint_components) {}

    // The base set-up runs first, so the Vint preset and the adapter's identity assigned here are
    // what the tests see.
    void SetUp() override {
        CombineTest::SetUp();
        preset = flashfix::vint_full_preset();
        info = adapter_info(preset);
    }
};

TEST_F(VintCombine, EveryComponentLandsAtItsOffsetWithItsTablesFittedBehindAStampedTable) {
    const Bytes image = flashfix::family_image(preset);
    const Bytes before = image;
    const Combined c = combine(image);
    // A complete walk answers the number of entries taken, here 13. Failure codes come back in the
    // same number, so a result other than 0 does not by itself mean success or failure.
    EXPECT_EQ(c.result, kRegions);
    // These eight regions are copied byte for byte. The two boot codes and the three payload
    // tables, which make up the 13, receive adapter data and are checked on their own below. The
    // positions come from the image's layout table, so component_of takes the image even when it
    // reads the flash buffer.
    for (const std::size_t i : {kRisc, kSignature, kDuvFw, kDuvSoftRom, kMpi, kMpiSoftRom, kPcieSerdes, kFcSoftRom})
        EXPECT_EQ(component_of(c.flash, image, i), component_of(image, image, i)) << "region " << i;
    // Both boot code regions carry the adapter's identity.
    for (const std::size_t i : {kBootCode, kBootCodeExp}) {
        const std::size_t boot = ilt_entry_offset(image, i);
        EXPECT_EQ(flashfix::get16(c.flash, boot + flashfix::kBiosSvidAt), kAdapterVendor) << "region " << i;
        // Compares as many characters as the name has; the bytes of the model field after them are
        // not looked at.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&c.flash[boot + flashfix::kBiosModelAt]),
                              std::strlen(info.Model)),
                  info.Model);
    }
    // The payload tables: the adapter's IDs, sums of 0 over their lengths,
    // the rest of each component as the image has it.
    const Bytes preload = component_of(c.flash, image, kPreload);
    expect_fitted(preload, 0, false);
    expect_only_header_changed(preload, component_of(image, image, kPreload), 0, false);
    const Bytes duv = component_of(c.flash, image, kDuvBoardConfig);
    expect_fitted(duv, 0, true);
    expect_only_header_changed(duv, component_of(image, image, kDuvBoardConfig), 0, true);
    const Bytes fbc = component_of(c.flash, image, kFcBoardConfig);
    expect_fitted(fbc, 0, false);
    expect_fitted(fbc, VINT_FC_SERDES_TABLE_OFFSET, false);
    expect_complete_walk(image, before, c, kRegions);
}

// Which entries the walk takes: the rest of the preset always combines, the
// PCIe serdes entry is changed.
TEST_F(VintCombine, EntriesAreCombinedAndCountedByCardTypeChipRevisionAndRegion) {
    // 0x14 has no writer, yet an entry that matches the adapter is still counted. 0x109 is the
    // set-2 code of the same PCIe serdes region that 0x102 names in set 1, and the combiner treats
    // it just like an unknown code.
    expect_entry_rules(
        {kPcieSerdes, kFcSoftRom, 0x102, 0x01, 0x02},
        {{"unknown region 0x14 counts, copied nowhere", 0x14}, {"a set-2 code is no component either", 0x109}},
        kRegions);
}

TEST_F(VintCombine, AnImageWithoutAnEntryForTheAdapterStillGetsItsTable) {
    FamilyPreset p = preset;
    // Gives all entries a card type that is not the adapter's, so the walk passes over each of
    // them. The answer 0 is then a count and not a failure, which is why the stamped table is
    // still expected.
    for (flashfix::IltRegion& r : p.table.regions) r.card_type = 0x0004;
    const Bytes image = flashfix::family_image(p);
    const Combined c = combine(image);
    EXPECT_EQ(c.result, 0);
    // The 16-bit field at offset 6 is taken as the table's length in bytes; everything behind the
    // table must still be 0 because no component was copied.
    EXPECT_TRUE(all_zero(slice(c.flash, flashfix::get16(image, 6), c.flash.size() - flashfix::get16(image, 6))));
    expect_stamped_table(c.flash, image, kRegions);
}

// A writer that fails ends the walk with its region's code: the components
// before it are in the buffer, nothing after, and no table at the start.
TEST_F(VintCombine, AComponentPastTheImageGivesItsRegionsCodeAndNoTable) {
    // Some regions share a code: 229 stands for both boot code regions, 228 for the Duv firmware
    // and its soft ROM. The code alone therefore does not tell a caller which of the two failed.
    expect_entries_past_the_image_fail(
        {
            {"FC RISC firmware", kRisc, 0, 224},
            {"FC boot code", kBootCode, 0, 229},
            {"FC boot code expansion", kBootCodeExp, 0, 229},
            {"firmware preload", kPreload, 0, 218},
            {"FC board config", kFcBoardConfig, 0, 210},
            {"Duv board config", kDuvBoardConfig, 0, 216},
            {"image signature", kSignature, 0, 230},
            {"Duv firmware", kDuvFw, 0, 228},
            {"Duv soft ROM", kDuvSoftRom, 0, 228},
            {"MPI firmware", kMpi, 0, 227},
            {"MPI soft ROM", kMpiSoftRom, 0, 225},
            {"PCIe serdes", kPcieSerdes, 0, 212},
            {"FC soft ROM", kFcSoftRom, 0, 211},
            {"extended MPI firmware", kFcSoftRom, 0xE1, VINT_COMBINE_FAILED},
        },
        kRegions, Earlier::NotZero);
}

// Payload tables the image carries wrong: their region's code, the bytes
// already copied (and the board config already rewritten) stay, nothing
// after them is combined.
TEST_F(VintCombine, ARefusedTableGivesItsRegionsCode) {
    // board_config_fitted marks the rows where the first table of the FC board config was already
    // rewritten in the flash buffer when the serdes check failed. In the other rows the component
    // stays as copied.
    struct Case {
        const char* name;
        std::size_t index;
        std::function<void(Bytes&)> change;
        std::uint16_t expected;
        bool board_config_fitted;
    };
    const auto resum = [](Bytes& b) { flashfix::set_sum32(b, 0, flashfix::get32(b, 12), 8, flashfix::Sum::Right); };
    const Case cases[] = {
        {"serdes signature wrong", kFcBoardConfig, [](Bytes& b) { flashfix::put32(b, kSerdesAt, 0x28534C56); }, 210,
         true},
        {"board config shorter than 0x1210 bytes", kFcBoardConfig, [](Bytes& b) { b.resize(0x1208); }, 210, true},
        {"board config length one word past the component", kFcBoardConfig,
         [&](Bytes& b) {
             // Uses the component's own size, so the length stays one word too long if the
             // preset's tables grow.
             flashfix::put32(b, 12, static_cast<std::uint32_t>(b.size() / 4 + 1));
             resum(b);
         },
         210, false},
        {"Duv \"VINI\"", kDuvBoardConfig, [](Bytes& b) { flashfix::put32(b, 0, 0x56494E49); }, 216, false},
        {"Duv sum off by one", kDuvBoardConfig, [](Bytes& b) { b[100] = static_cast<std::uint8_t>(b[100] + 1); }, 216,
         false},
        {"Duv length 0xFFFFFFFF", kDuvBoardConfig, [](Bytes& b) { flashfix::put32(b, 12, 0xFFFFFFFF); }, 216, false},
        {"preload length one word past the component", kPreload,
         [&](Bytes& b) {
             flashfix::put32(b, 12, static_cast<std::uint32_t>(b.size() / 4 + 1));
             resum(b);
         },
         218, false},
        {"preload length 0xFFFFFFFF", kPreload, [](Bytes& b) { flashfix::put32(b, 12, 0xFFFFFFFF); }, 218, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FamilyPreset p = preset;
        // The component is changed before the image is built, so the layout table describes the
        // changed size. A shortened board config is thus a well-formed entry, and the refusal
        // comes from the table routine and not from an entry past the image.
        c.change(p.components[c.index]);
        const Bytes image = flashfix::family_image(p);
        const Combined r = combine(image);
        EXPECT_EQ(r.result, c.expected);
        // Components are copied first and fitted in the flash buffer afterwards, so a refused one
        // is there in full and can be compared with the image's.
        const Bytes got = component_of(r.flash, image, c.index);
        if (c.board_config_fitted) {
            expect_fitted(got, 0, false);
            expect_only_header_changed(got, component_of(image, image, c.index), 0, false);
        } else {
            EXPECT_EQ(got, component_of(image, image, c.index));
        }
        // The walk goes in table order and stops at the first failure, so later places keep the
        // zeros the buffer started with.
        for (std::size_t i = c.index + 1; i < kRegions; ++i)
            EXPECT_TRUE(all_zero(component_of(r.flash, image, i))) << "region " << i;
        expect_no_table(r.flash);
    }
}

// Tables whose counts or length do not describe the image: the walk stays
// within both buffers and never answers a count.
TEST_F(VintCombine, DamagedLayoutTablesFailWithoutLeavingTheImage) {
    expect_damaged_tables_fail([](std::uint16_t result) {
        // The failure codes start at 210, far above the 13 entries of this image, so the bound
        // separates a failure from a count here. That does not hold for tables of 210 entries or
        // more.
        EXPECT_GE(result, 210);
        EXPECT_NE(result, 0);
    });
}

// The card-type lists take no part in the combining: counts past the image
// are never followed.
TEST_F(VintCombine, CardListCountsPastTheImageAreNotRead) {
    for (const std::uint16_t count : {std::uint16_t{0xFFFF}, std::uint16_t{0x0800}}) {
        SCOPED_TRACE(count);
        FamilyPreset p = preset;
        // Overstates both the number of card lists and, on the next line, the number of entries in
        // the last list. The region entries and their own count stay right, so all 13 must still
        // combine.
        p.table.stored_list_count = count;
        p.table.lists.back().stored_count = count;
        const Bytes image = flashfix::family_image(p);
        const Combined r = combine(image);
        EXPECT_EQ(r.result, kRegions);
        expect_stamped_table(r.flash, image, kRegions);
    }
}

TEST_F(VintCombine, AFlashBufferShorterThanTheImageFailsTheComponentItCannotHold) {
    const Bytes image = flashfix::family_image(preset);
    // One byte less than the image cuts the end of the last component. The answer is that region's
    // 211, and the PCIe serdes entry just before it must already be complete.
    const Combined r = combine(image, image.size() - 1);
    EXPECT_EQ(r.result, 211);  // the FC soft ROM is last
    EXPECT_EQ(component_of(r.flash, image, kPcieSerdes), component_of(image, image, kPcieSerdes));
    expect_no_table(r.flash);
}

TEST_F(VintCombine, OneEntryAndOnePayloadRegionThroughTheExportedWriters) {
    const Bytes image = flashfix::family_image(preset);
    const std::uint32_t n = size_of(image);
    const ILT_Region_t* duv = ILT_Region_GetRegionByIndex(image.data(), n, kDuvBoardConfig);
    const ILT_Region_t* preload = ILT_Region_GetRegionByIndex(image.data(), n, kPreload);
    const ILT_Region_t* fbc = ILT_Region_GetRegionByIndex(image.data(), n, kFcBoardConfig);
    ASSERT_NE(duv, nullptr);
    ASSERT_NE(preload, nullptr);
    ASSERT_NE(fbc, nullptr);

    Bytes flash(image.size(), 0);
    // For a single entry the success answer is 0, not a count as for the whole walk. The region
    // writers further down answer with a third convention, COMPONENT_WRITTEN or COMPONENT_FAILED.
    EXPECT_EQ(CombineVintImage(flash.data(), size_of(flash), duv, image.data(), n, info), 0);
    expect_fitted(component_of(flash, image, kDuvBoardConfig), 0, true);
    EXPECT_TRUE(all_zero(component_of(flash, image, kSignature)));  // only that component
    // The start of the buffer stays 0: the layout table is stamped by the complete walk, not by
    // combining one entry.
    EXPECT_TRUE(all_zero(slice(flash, 0, kRecord)));

    EXPECT_EQ(UpdateFWAPreloadImageRegion(flash.data(), size_of(flash), image.data(), n, preload, info),
              COMPONENT_WRITTEN);
    expect_fitted(component_of(flash, image, kPreload), 0, false);
    EXPECT_EQ(UpdateFCBoardCfgImageRegion(flash.data(), size_of(flash), image.data(), n, fbc, info), COMPONENT_WRITTEN);
    expect_fitted(component_of(flash, image, kFcBoardConfig), VINT_FC_SERDES_TABLE_OFFSET, false);
    // A table the writer was not made for is refused.
    Bytes other(image.size(), 0);
    // The entry is valid and lies within the image, but it leads to a preload table, whose
    // signature the Duv routine does not accept.
    EXPECT_EQ(UpdateDUVBoardCfgImageRegion(other.data(), size_of(other), image.data(), n, preload, info),
              COMPONENT_FAILED);
    // A flash buffer that cannot hold the component: nothing copied.
    Bytes short_flash(ilt_entry_offset(image, kDuvBoardConfig) + 8, 0);
    // The buffer ends 8 bytes into the component's place. The room must be checked for the whole
    // component before copying, so not even those 8 bytes may be written.
    EXPECT_EQ(UpdateDUVBoardCfgImageRegion(short_flash.data(), size_of(short_flash), image.data(), n, duv, info),
              COMPONENT_FAILED);
    EXPECT_TRUE(all_zero(short_flash));

    // Null arguments fail with the code of the level called: VINT_COMBINE_FAILED from the two
    // combiners, COMPONENT_FAILED from a region writer.
    EXPECT_EQ(CombineVintImage(nullptr, size_of(flash), duv, image.data(), n, info), VINT_COMBINE_FAILED);
    EXPECT_EQ(CombineVintImage(flash.data(), size_of(flash), nullptr, image.data(), n, info), VINT_COMBINE_FAILED);
    EXPECT_EQ(UpdateDUVBoardCfgImageRegion(flash.data(), size_of(flash), nullptr, n, duv, info), COMPONENT_FAILED);
    EXPECT_EQ(CombineVintImageComponentsInBuffer(flash.data(), size_of(flash), nullptr, n, 0, flashfix::kPresetCardType,
                                                 preset.chip_revision, info),
              VINT_COMBINE_FAILED);
}

// ---- the family-14 adapter ---------------------------------------------------------

constexpr std::uint32_t kHost = 7;

// The image set and the board config copy are separate fields because they vary independently: set
// 1 can run with copy 2 and set 2 with copy 1.
struct StateCase {
    const char* name;
    famhost::Family14State state;
    std::uint8_t image_set;
    std::uint8_t board_config;
};

TEST(Family14Adapter, EnumeratesWithEveryRegionPlacedAndItsSetsReported) {
    const StateCase cases[] = {
        {"set 1, board config 1", famhost::Family14State::Set1Board1, 1, 1},
        {"set 2 running with board config copy 1", famhost::Family14State::Set2Board1, 2, 1},
        {"set 1 running with board config copy 2", famhost::Family14State::Set1Board2, 1, 2},
    };
    for (const StateCase& c : cases) {
        SCOPED_TRACE(c.name);
        const famhost::Family14Spec spec = famhost::family14_spec("V14", {kHost}, c.state);
        EXPECT_EQ(famhost::family14_board_config_copy(spec), c.board_config);
        const auto host = bktest::host(fvtest::json::array({famhost::family14_adapter(spec)}));
        fvtest::on_host(host, [&] {
            SDMDevice* d = fvtest::port_of(kHost);
            ASSERT_NE(d, nullptr);
            EXPECT_EQ(CoreGetYDQType(d), 27);
            for (const famhost::Place& p : famhost::family14_places()) {
                // Compares the layout the simulator serves with the list of places the other tests
                // rely on, so a wrong address shows here and not as a puzzling mismatch in an
                // update test.
                const auto got = bksim::flash_region("V14", static_cast<std::uint16_t>(p.code));
                ASSERT_TRUE(got.has_value()) << std::hex << "region 0x" << p.code;
                EXPECT_EQ(got->start, p.start) << std::hex << "region 0x" << p.code;
                EXPECT_EQ(got->size, p.size) << std::hex << "region 0x" << p.code;
            }
            // The running copies are read at three levels, the driver library,
            // CoreGetActiveRegions and the flash summary. All must agree with the planted records,
            // since a difference would make later steps pick different copies.
            SD_ACTIVE_REGIONS driver{};
            ASSERT_EQ(SDGetActiveRegions(d->DeviceHandle, 0, &driver), SD_ERR_NONE);
            EXPECT_EQ(driver.ActiveGlobalRegions, c.image_set);
            EXPECT_EQ(driver.ActiveBoardConfig, c.board_config);
            SD_ACTIVE_REGIONS active{};
            ASSERT_EQ(CoreGetActiveRegions(d, &active), 0);
            EXPECT_EQ(active.ActiveGlobalRegions, c.image_set);
            EXPECT_EQ(active.ActiveBoardConfig, c.board_config);
            FlashActiveRegionInfo info{};
            ASSERT_EQ(CoreGetAdapterFlashActiveRegions(d, &info), 0);
            EXPECT_EQ(info.ImageSet, c.image_set);
            EXPECT_EQ(info.BoardConfig, c.board_config);
            // The two board config copies carry settings of their own.
            const Bytes one = bksim::flash_read("V14", famhost::kF14FcBoardConfig.start, 0x1300);
            const Bytes two = bksim::flash_read("V14", famhost::kF14FcBoardConfig2.start, 0x1300);
            EXPECT_EQ(one[flashfix::kFbcPollTimeAt], spec.board_config[0].poll_time);
            EXPECT_EQ(two[flashfix::kFbcPollTimeAt], spec.board_config[1].poll_time);
            // The per-port bytes must differ between the copies for all four ports. If they were
            // equal, a test that checks which copy's settings were carried over could not tell the
            // right source from the wrong one.
            for (std::size_t p = 0; p < 4; ++p) {
                const std::size_t at = flashfix::kFbcPortAt + flashfix::kFbcPortStride * p;
                EXPECT_NE(one[at], two[at]);
                EXPECT_NE(one[at + flashfix::kFbcPortFlagsStep], two[at + flashfix::kFbcPortFlagsStep]);
            }
            EXPECT_EQ(table_sum(one), 0u);
            EXPECT_EQ(table_sum(two, VINT_FC_SERDES_TABLE_OFFSET), 0u);
        });
    }
}

TEST(Family14Adapter, ErasedRecordsAndALayoutWithoutTheRunningBoardConfig) {
    famhost::Family14Spec erased = famhost::family14_spec("V14E", {kHost}, famhost::Family14State::Erased);
    famhost::Family14Spec missing = famhost::family14_spec("V14M", {kHost + 1}, famhost::Family14State::Set1Board2);
    missing.without_running_board_config = true;
    const auto host =
        bktest::host(fvtest::json::array({famhost::family14_adapter(erased), famhost::family14_adapter(missing)}));
    fvtest::on_host(host, [&] {
        SDMDevice* e = fvtest::port_of(kHost);
        SDMDevice* m = fvtest::port_of(kHost + 1);
        ASSERT_NE(e, nullptr);
        ASSERT_NE(m, nullptr);
        SD_ACTIVE_REGIONS driver{};
        // Set to 9 beforehand so that the 0 expected below proves the call wrote the field, and
        // not that it was left alone.
        driver.ActiveGlobalRegions = 9;
        ASSERT_EQ(SDGetActiveRegions(e->DeviceHandle, 0, &driver), SD_ERR_NONE);
        EXPECT_EQ(driver.ActiveGlobalRegions, 0);
        EXPECT_EQ(driver.ActiveBoardConfig, 0);
        // 0x95 and 0x96 are the image-status records of the two sets, 0x125 and 0x126 the
        // auxiliary ones. All four must read 0xFF, so that the 0 answers above come from erased
        // flash and not from records that name set 0.
        for (const std::uint16_t code : {0x95, 0x96, 0x125, 0x126}) {
            const auto p = bksim::flash_region("V14E", code);
            ASSERT_TRUE(p.has_value());
            const Bytes record = bksim::flash_read("V14E", p->start, 16);
            EXPECT_TRUE(std::all_of(record.begin(), record.end(), [](std::uint8_t b) { return b == 0xFF; }));
        }
        // Copy 2 runs and the layout does not list it; copy 1 is there.
        SD_ACTIVE_REGIONS active{};
        // The answer is 2 although the layout does not list that copy: the number comes from the
        // records, and the two regions are looked up separately below. Code that uses it must cope
        // with a copy it cannot find.
        ASSERT_EQ(CoreGetActiveRegions(m, &active), 0);
        EXPECT_EQ(active.ActiveBoardConfig, 2);
        EXPECT_FALSE(bksim::flash_region("V14M", 0x10B).has_value());
        EXPECT_TRUE(bksim::flash_region("V14M", 0xBA).has_value());
    });
}

// The combiner answers a count or a failure code in one number, and Vint's
// failure codes (210 to 233) lie within the counts a table may hold: with
// 210 entries for the adapter and a refused FC board config (210), the
// answer equals the validated count. The update's build must not take it
// for a complete combining.
TEST(VintBuild, AFailureCodeEqualToTheCountIsNoCombining) {
    flashfix::FamilyPreset p = flashfix::vint_full_preset();
    const std::size_t board_config = flashfix::region_index(p, 0xBA);
    ASSERT_NE(board_config, SIZE_MAX);
    p.components[board_config].at(0) ^= 0xFF;  // the table's signature broken
    // Takes the board config's card type and chip revision so that the filler entries match the
    // adapter and are counted, while code 0x14 has no writer that could fail first.
    const flashfix::IltRegion unknown = flashfix::ilt_region(0x14, p.table.regions[board_config].card_type,
                                                             p.table.regions[board_config].chip_revision);
    // Adds 197 entries to the preset's 13 to reach 210. Regions and components must grow together,
    // because each region takes the component at its own index.
    while (p.table.regions.size() < 210) {
        p.table.regions.push_back(unknown);
        p.components.push_back(Bytes(4, 0x14));
    }
    const Bytes image = flashfix::family_image(p);
    SAdapterImageInfo info{};
    // Here the adapter carries the preset's own IDs, since the card type is looked up in the
    // image's lists by them; other IDs would find no matching entry to count.
    info.SSVID = p.subsystem_vendor;
    info.SSDID = p.subsystem_device;
    info.ChipRevision = p.chip_revision;
    info.PciDeviceId = p.device_id;
    info.RequestRegion = 0xFF;
    // The image's own count, and what the combiner answers for it.
    const std::uint16_t card_type = ILT_WennaCardTypeList_GetMyCardTypeFromCardList(
        image.data(), static_cast<std::uint32_t>(image.size()), p.subsystem_device, p.subsystem_vendor);
    const std::uint8_t count = HowManyImagesForCardTypeGeneric(image.data(), static_cast<std::uint32_t>(image.size()),
                                                               card_type, p.chip_revision);
    ASSERT_EQ(count, 210u);
    Bytes flash(image.size(), 0);
    info.CardType = card_type;
    // This 210 is the FC board config's failure code, and the 210 just above is a real count. Both
    // are asserted so that the test keeps the collision it is about if the preset changes.
    ASSERT_EQ(morix::combine_vint_components(flash, image, card_type, p.chip_revision, info), 210u);

    morix::flash::vint::PlanInput in;
    in.image = image;
    in.info = info;
    // Names set 1 and board config copy 1 as running, so that the plan has running copies to start
    // from.
    in.active.ActiveGlobalRegions = 1;
    in.active.ActiveBoardConfig = 1;
    const morix::flash::vint::Plan plan = morix::flash::vint::build_plan(in);
    // Comparing the answer with the count would accept this image. The plan must come back
    // unvalidated with status 521 and an empty write list, so that a half-combined buffer does not
    // reach the adapter.
    EXPECT_FALSE(plan.validated);
    EXPECT_EQ(plan.status, 521u);
    EXPECT_TRUE(plan.writes.empty());
}

}  // namespace
