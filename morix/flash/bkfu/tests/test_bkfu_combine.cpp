// Combining an image for one adapter: which components reach the working
// copy (card type, chip revision, regions a family does not know), how boot
// code is fitted to the adapter and its locator checked, the stamped layout
// table, the codes of failed copies, and the bounded forms' refusal of
// components outside the buffers.
#include "bkfucombine_internal.h"

#include "bkflashupdate_internal.h"
#include "bkfubootcode_internal.h"
#include "morix/bkfuilt.h"
#include "morix/bkfuvalidate.h"

#include "flashfix/chains.h"
#include "flashfix/families.h"
#include "flashfix/flt.h"
#include "flashfix/ilt.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using flashfix::Bytes;
using flashfix::Family;
using flashfix::FamilyPreset;
using flashfix::ImageKind;
using morix::bkfu::CombineFamily;

// Working copies start out filled with this byte, so a byte that no longer holds it was written by
// the code under test.
constexpr std::uint8_t kFill = 0xA5;

// Kept in a function static because the library's log callback is a plain function pointer and has
// no argument that could carry the fixture. SetUp empties it before each test.
std::vector<std::pair<int, std::string>>& log_lines() {
    static std::vector<std::pair<int, std::string>> lines;
    return lines;
}

// Stores a std::string built from text, so the pointer has to stay valid only during the call.
void capture(std::int32_t level, const char* text) { log_lines().emplace_back(level, text); }

std::uint32_t size_of(const Bytes& b) { return static_cast<std::uint32_t>(b.size()); }

// Value initialisation zeroes the fields that are not set here. strncpy pads a short name with
// zeros, but a name as long as ModelName or longer leaves the field without a terminator.
SBkfuCombineParams params_for(std::uint16_t ssvid, std::uint16_t ssdid, std::uint16_t device, std::uint16_t revision,
                              const char* model = "BK-TEST-ADAPTER") {
    SBkfuCombineParams p{};
    p.SubsystemVendorID = ssvid;
    p.SubsystemDeviceID = ssdid;
    p.DeviceID = device;
    p.ChipRevision = revision;
    std::strncpy(p.ModelName, model, sizeof p.ModelName);
    return p;
}

SBkfuCombineParams params_for(const FamilyPreset& p) {
    return params_for(p.subsystem_vendor, p.subsystem_device, p.device_id, p.chip_revision);
}

// Picks the family's exported entry point; a family other than Wenna or Drusa goes to K4X. No
// buffer length is handed over, so working must be at least as large as the offsets in the image's
// table need. The tests size it like the image.
std::uint16_t combine_exported(Family f, Bytes& working, const Bytes& image, std::uint16_t card_type,
                               const SBkfuCombineParams& params) {
    // The entry points take the card type as a signed value. The conversion keeps the bit pattern,
    // so 0x8002 still has its bits 0x8000 and 0x0002 on the other side.
    const auto type = static_cast<std::int16_t>(card_type);
    switch (f) {
    case Family::Wenna: return bkfuCombineWennaImageComponentsInBuffer(working.data(), image.data(), 0, type, params);
    case Family::Drusa: return bkfuCombineDrusaImageComponentsInBuffer(working.data(), image.data(), 0, type, params);
    default: return bkfuCombineK4XImageComponentsInBuffer(working.data(), image.data(), 0, type, params);
    }
}

// One region of the layout table with the 16-bit halves of offset and length already joined. The
// record pointer was looked up in the image's own bytes, so keep that image alive and unchanged in
// size while the pointer is used.
struct Entry {
    std::uint16_t code;
    std::size_t offset;
    std::size_t length;
    std::uint16_t card_type;
    std::uint16_t revision;
    const ILT_Region_t* record;
};

std::vector<Entry> entries_of(const Bytes& image) {
    std::vector<Entry> out;
    const std::uint16_t n = bkfuILT_Header_GetNumOfRegionEntries(image.data(), size_of(image));
    // The count includes the time stamp as the last entry, which describes no component, so the
    // loop ends one early. With a count of 3 it visits indexes 0 and 1; with 0 or 1 it visits
    // nothing.
    for (std::uint16_t i = 0; i + 1 < n; ++i) {
        const ILT_Region_t* r = bkfuILT_Region_GetRegionByIndex(image.data(), size_of(image), i);
        // A refused index is dropped without a placeholder, so positions in the result equal table
        // positions as long as no look-up returns null.
        if (r == nullptr) continue;
        out.push_back({r->regionCode, bkfuHLPR_GetDoubleWord(r->offsetLow, r->offsetHigh),
                       bkfuHLPR_GetDoubleWord(r->lengthLow, r->lengthHigh), r->swapModeCardType, r->chipRevision, r});
    }
    return out;
}

// Returns the first entry with the code; a later one with the same code is not reached, which is
// why the selection test goes by position instead. The reference points into entries, which must
// outlive it. Throwing makes a missing region fail the test instead of reading past the end.
const Entry& entry_of(const std::vector<Entry>& entries, std::uint16_t code) {
    const auto it = std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.code == code; });
    if (it == entries.end()) throw std::out_of_range("region not in the image");
    return *it;
}

// There is no range check: offset plus length must not exceed the size of b.
Bytes slice(const Bytes& b, std::size_t offset, std::size_t length) {
    return Bytes(b.begin() + static_cast<std::ptrdiff_t>(offset),
                 b.begin() + static_cast<std::ptrdiff_t>(offset + length));
}

// An empty range counts as untouched, and the range must lie inside working.
bool untouched(const Bytes& working, std::size_t offset, std::size_t length) {
    return std::all_of(working.begin() + static_cast<std::ptrdiff_t>(offset),
                       working.begin() + static_cast<std::ptrdiff_t>(offset + length),
                       [](std::uint8_t b) { return b == kFill; });
}

// The device each image of a chain is fitted for, as far as the chain goes:
// a BIOS image carries it in its own header, the others in their PCI data
// structure.
std::vector<std::uint16_t> chain_devices(const Bytes& b, std::size_t at, std::size_t length) {
    std::vector<std::uint16_t> devices;
    // The walk must not read past the component, because bytes after it may belong to the next
    // region.
    const std::size_t end = at + length;
    // 0x1A bytes are needed before the header may be read, since the two-byte pointer at 0x18 ends
    // there. A missing 55 AA signature ends the walk without an error, so a damaged chain shows up
    // as a shorter list.
    while (at + 0x1A <= end && b[at] == 0x55 && b[at + 1] == 0xAA) {
        // The pointer counts from the start of its own image, not from the start of the chain.
        const std::size_t pcir = at + flashfix::get16(b, at + 0x18);
        // Covers the highest field read below, the indicator byte at offset 0x15 of the structure.
        if (pcir + 0x18 > end) break;
        const bool bios = bkfuIsThisBiosImage(b.data() + at, static_cast<std::uint32_t>(end - at)) != 0;
        devices.push_back(flashfix::get16(b, bios ? at + 42 : pcir + 6));
        // The length is stored in units of 512 bytes, so a stored 8 means 4096 bytes to the next
        // image.
        const std::size_t image_length = std::size_t{flashfix::get16(b, pcir + 0x10)} * 512;
        // Bit 0x80 marks the last image. A length of 0 must stop the walk too, or the position
        // would stay where it is and the loop would not end. Both are tested after the push, so
        // the final image is still reported.
        if ((b[pcir + 0x15] & 0x80) != 0 || image_length == 0) break;
        at += image_length;
    }
    return devices;
}

// Redirects the process-wide log pointer to capture for the length of a test and puts the old one
// back, so tests that run later in the same process keep their channel.
class CombineTest : public ::testing::Test {
protected:
    void SetUp() override {
        log_lines().clear();
        saved_log_ = g_bkfuLogMsg;
        g_bkfuLogMsg = capture;
    }
    void TearDown() override { g_bkfuLogMsg = saved_log_; }

    // Matches the level exactly but the text as a substring, so a search for "0x7" is also
    // satisfied by a line that contains "0x71".
    static bool logged(int level, const std::string& text) {
        return std::any_of(log_lines().begin(), log_lines().end(), [&](const auto& line) {
            return line.first == level && line.second.find(text) != std::string::npos;
        });
    }

private:
    BkfuLogMsgFn saved_log_ = nullptr;
};

// --- whole images per family -------------------------------------------------------

struct FamilyCase {
    const char* name;
    Family family;
    std::uint16_t revision;
    // Regions the family's combiner copies, and what each boot-code chain
    // must carry afterwards (0: left as the image has it).
    std::vector<std::pair<std::uint16_t, std::uint16_t>> copied;
    // Regions counted without being copied, or skipped for their revision.
    std::vector<std::uint16_t> not_copied;
};

class CombineFamilyTest : public CombineTest, public ::testing::WithParamInterface<FamilyCase> {};

// Runs the whole path for one family: validation yields the card type, the combiner copies the
// entries that match it, and the rest of the test accounts for the bytes of the working copy. They
// must belong to a copied component, to the table, or still hold the fill.
TEST_P(CombineFamilyTest, CopiesExactlyTheAdaptersComponentsAndStampsTheTable) {
    const FamilyCase& c = GetParam();
    const FamilyPreset preset = flashfix::library_preset(c.family, c.revision);
    const Bytes image = flashfix::family_image(preset);
    // A second copy of the image, to show that combining reads from it without changing it.
    const Bytes before = image;
    std::uint16_t card_type = 0;
    // This has to succeed first, because the card type it delivers selects the entries in the
    // combine call below.
    ASSERT_EQ(bkfuValidateFlash(preset.device_id, preset.subsystem_device, preset.subsystem_vendor,
                                preset.chip_revision, size_of(image), image.data(), nullptr, &card_type),
              BKFU_SUCCESS);
    const SBkfuCombineParams params = params_for(preset);

    Bytes working(image.size(), kFill);
    const std::uint16_t combined = combine_exported(c.family, working, image, card_type, params);

    // The return value counts matching entries, not copies: region 0x81 is part of the count
    // although its bytes stay at the fill.
    EXPECT_EQ(combined, bkfuHowManyImagesForCardType(image.data(), size_of(image), card_type, preset.chip_revision));
    EXPECT_EQ(image, before);
    const std::vector<Entry> entries = entries_of(image);
    // Marks the bytes that may differ from the fill. Components are added in the loop below and
    // the table near the end.
    std::vector<bool> written(working.size(), false);
    for (const auto& [code, device] : c.copied) {
        SCOPED_TRACE(code);
        const Entry& e = entry_of(entries, code);
        std::fill_n(written.begin() + static_cast<std::ptrdiff_t>(e.offset), e.length, true);
        // Device 0 stands for a plain copy, which must equal the image byte for byte. Fitted boot
        // code cannot be compared that way, because its device IDs may have been rewritten, so its
        // chain is walked instead.
        if (device == 0) {
            EXPECT_EQ(slice(working, e.offset, e.length), slice(image, e.offset, e.length));
            continue;
        }
        const std::vector<std::uint16_t> devices = chain_devices(working, e.offset, e.length);
        // Without this check the loop over devices would pass on an empty list, for instance when
        // the chain's first header was destroyed.
        ASSERT_FALSE(devices.empty());
        for (const std::uint16_t d : devices) EXPECT_EQ(d, device);
        if (device == 0x8044) {
            EXPECT_EQ(working[e.offset + 20], 0x44);  // the BIOS type code
        }
        // The walk stops quietly at a broken header, so the device check alone would accept a
        // chain cut off after its first image. Equal counts show that the links between the images
        // survived the fitting.
        EXPECT_EQ(chain_devices(working, e.offset, e.length).size(), chain_devices(image, e.offset, e.length).size());
    }
    for (const std::uint16_t code : c.not_copied) {
        SCOPED_TRACE(code);
        const Entry& e = entry_of(entries, code);
        EXPECT_TRUE(untouched(working, e.offset, e.length));
    }
    // The table: the image's, with a fresh stamp and a checksum that holds.
    const std::uint16_t table_length = bkfuILT_Header_GetTableLength(image.data(), size_of(image));
    // The checksum runs over 16-bit words, hence half the length in bytes. It comes out as 0 when
    // the stored checksum balances the rest of the table, the new stamp included.
    EXPECT_EQ(bkfuCalculateChksum(working.data(), table_length / 2u), 0);
    // A 32-byte header comes before the entries and the stamp is the last of them, so the count
    // times 32 is its offset. With a count of 3 the entries start at 32 and 64 and the stamp at
    // 96.
    const std::size_t stamp_at = std::size_t{bkfuILT_Header_GetNumOfRegionEntries(image.data(), size_of(image))} * 32;
    // The region entries between header and stamp must come over unchanged. The header is left out
    // of the comparison.
    EXPECT_EQ(slice(working, 32, stamp_at - 32), slice(image, 32, stamp_at - 32));
    // The byte holds the plain number 20, not the digits 0x20, so the check is good for the years
    // 2000 to 2099.
    EXPECT_EQ(working[stamp_at + 13], 20);  // century
    // Nothing else of the working copy was written.
    std::fill_n(written.begin(), table_length, true);
    // An ASSERT inside the loop stops at the first stray byte and names it, where an EXPECT could
    // report thousands.
    for (std::size_t i = 0; i < working.size(); ++i) {
        if (!written[i]) {
            ASSERT_EQ(working[i], kFill) << "byte " << i;
        }
    }
}

// The same region code can need a different device in each family: 0x07 must carry 0x8021 on K4X
// and 0x2031 on Wenna, while Drusa does not know it. Likewise 0x4F is a plain copy on the K4X
// presets but is fitted for 0x8032 on Wenna and 0x8042 on Drusa. A change to one family's list
// says nothing about the others.
INSTANTIATE_TEST_SUITE_P(
    Families, CombineFamilyTest,
    ::testing::Values(
        // Revision 0x54 takes the 0x74 firmware, 0x58 the 0x97 one; the VPD
        // region 0x81 is counted but no K4X copy takes it.
        FamilyCase{"K4X54",
                   Family::K4X,
                   0x54,
                   {{0x2E, 0}, {0x07, 0x8021}, {0x4F, 0}, {0x70, 0}, {0x72, 0}, {0x73, 0}, {0x74, 0}, {0x71, 0}},
                   {0x97, 0x81}},
        FamilyCase{"K4X58",
                   Family::K4X,
                   0x58,
                   {{0x2E, 0}, {0x07, 0x8021}, {0x4F, 0}, {0x70, 0}, {0x72, 0}, {0x73, 0}, {0x97, 0}, {0x71, 0}},
                   {0x74, 0x81}},
        FamilyCase{"Wenna",
                   Family::Wenna,
                   0,
                   {{0x07, 0x2031},
                    {0x2E, 0},
                    {0xA2, 0x8031},
                    {0x4F, 0x8032},
                    {0x70, 0},
                    {0x72, 0},
                    {0x73, 0},
                    {0x97, 0},
                    {0x01, 0},
                    {0xA4, 0}},
                   {0x81}},
        FamilyCase{"Drusa",
                   Family::Drusa,
                   0,
                   {{0x2E, 0},
                    {0xA2, 0x8044},
                    {0x4F, 0x8042},
                    {0x70, 0},
                    {0x72, 0},
                    {0x73, 0},
                    {0x97, 0},
                    {0xA3, 0},
                    {0xB1, 0}},
                   {0x01, 0xA4, 0x81}}),
    [](const ::testing::TestParamInfo<FamilyCase>& info) { return std::string(info.param.name); });

// --- selection --------------------------------------------------------------------

// A small Drusa image of plain components, each with its own card type and
// chip revision.
struct Selection {
    Bytes image;
    // The records point into image. Moving a Selection keeps the vector's storage and thus the
    // pointers; a copy would still point into the source object's image.
    std::vector<Entry> entries;
};

// Builds one 64-byte component for each region, with the second argument going 0x10, 0x20 and so
// on, so that components can be told apart. The value wraps after 16 regions.
Selection plain_image(const std::vector<flashfix::IltRegion>& regions) {
    flashfix::IltSpec spec;
    spec.version = 2;
    spec.regions = regions;
    std::vector<Bytes> components;
    for (std::size_t i = 0; i < regions.size(); ++i)
        components.push_back(flashfix::component(64, static_cast<std::uint8_t>(0x10 * (i + 1))));
    Selection s{flashfix::ilt_image(spec, components), {}};
    // Taken from the stored image, not from a temporary, so that the record pointers stay usable
    // after the return.
    s.entries = entries_of(s.image);
    return s;
}

// The adapter has card type 0x0002 and revision 0x54. An entry is taken when its card type is 0 or
// shares a bit with 0x0002, and its revision is 0 or 0x54. Entry 2 shows that both must hold:
// 0x0006 shares the bit, but revision 0x58 rules it out. Entry 3 passes because 0x8002 still
// contains 0x0002. That leaves entries 0 and 3, a count of 2.
TEST_F(CombineTest, EntriesOfAnotherCardTypeOrChipRevisionAreSkipped) {
    const Selection s = plain_image({
        flashfix::ilt_region(0xA3, 0x0000, 0x00),  // any card type, any revision
        flashfix::ilt_region(0xB1, 0x0004, 0x00),  // no bit shared with 0x0002
        flashfix::ilt_region(0xA3, 0x0006, 0x58),  // another revision
        flashfix::ilt_region(0xB1, 0x8002, 0x54),  // swap flag, adapter's revision
        flashfix::ilt_region(0x71, 0x0002, 0x58),  // another revision
    });
    Bytes working(s.image.size(), kFill);
    const SBkfuCombineParams params = params_for(0x1E6B, 0x0244, 0x8044, 0x54);
    EXPECT_EQ(bkfuCombineDrusaImageComponentsInBuffer(working.data(), s.image.data(), 0, 0x0002, params), 2);
    const std::vector<bool> taken{true, false, false, true, false};
    // Goes by position, since the codes 0xA3 and 0xB1 each occur twice and a search by code would
    // find only the first.
    for (std::size_t i = 0; i < taken.size(); ++i) {
        SCOPED_TRACE(i);
        const Entry& e = s.entries[i];
        if (taken[i]) {
            EXPECT_EQ(slice(working, e.offset, e.length), slice(s.image, e.offset, e.length));
        } else {
            EXPECT_TRUE(untouched(working, e.offset, e.length));
        }
    }
}

TEST_F(CombineTest, TableWithOnlyTheTimeStampCombinesNothingAndIsStamped) {
    const Selection s = plain_image({});
    // 64 bytes more than the image, so that a write past the table lands in the buffer and shows
    // up as a changed fill byte.
    Bytes working(s.image.size() + 64, kFill);
    const SBkfuCombineParams params = params_for(0x1E6B, 0x0243, 0x8031, 0x02);
    EXPECT_EQ(bkfuCombineWennaImageComponentsInBuffer(working.data(), s.image.data(), 0, 0x0002, params), 0);
    const std::uint16_t table_length = bkfuILT_Header_GetTableLength(s.image.data(), size_of(s.image));
    EXPECT_EQ(bkfuCalculateChksum(working.data(), table_length / 2u), 0);
    // Without regions the stamp directly follows the 32-byte header; byte 13 of it is the century.
    EXPECT_EQ(working[32 + 13], 20);
    EXPECT_TRUE(untouched(working, table_length, working.size() - table_length));
}

// The unknown region is placed first and a known one second. The count of 2 and the copied second
// component show that an unknown code earns a warning but does not stop the walk.
TEST_F(CombineTest, RegionsAFamilyDoesNotKnowAreCountedNotCopied) {
    // K4X has no 0xA2, Wenna no 0x71, Drusa no 0x07.
    const struct {
        Family family;
        std::uint16_t code;
    } cases[] = {{Family::K4X, 0xA2}, {Family::Wenna, 0x71}, {Family::Drusa, 0x07}, {Family::Drusa, 0x81}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        // Needed because the text search matches substrings: code 0x07 is printed as "0x7", which
        // the line left by the earlier 0x71 case would satisfy.
        log_lines().clear();
        const Selection s = plain_image({flashfix::ilt_region(c.code), flashfix::ilt_region(0x70)});
        Bytes working(s.image.size(), kFill);
        EXPECT_EQ(combine_exported(c.family, working, s.image, 0x0002, params_for(0x1E6B, 1, 0x8021, 0x54)), 2);
        EXPECT_TRUE(untouched(working, s.entries[0].offset, s.entries[0].length));
        EXPECT_EQ(slice(working, s.entries[1].offset, 64), slice(s.image, s.entries[1].offset, 64));
        char text[64];
        // %x prints no leading zero, so 0x07 has to be expected as "0x7".
        std::snprintf(text, sizeof text, "Unrecognized Image Region Type 0x%x", c.code);
        EXPECT_TRUE(logged(BKFU_LOG_WARNING, text));
    }
}

// --- boot-code fitting and its failures -------------------------------------------------

// A chain for `device` followed by a locator whose checksum is as asked.
// (iSCSI boot code starts with a PXE image.)
Bytes chain_and_locator(std::uint16_t device, flashfix::Sum locator_sum, ImageKind first = ImageKind::StandardBios) {
    flashfix::LocatorSpec where;
    where.sum = locator_sum;
    // Only the second image is marked as last. That mark lets a walk find the end of the chain,
    // and with it the locator that follows.
    return flashfix::chain_with_locator({flashfix::chain_spec(first, device, false, 0x0201),
                                         flashfix::chain_spec(ImageKind::Efi, device, true, 0x0202)},
                                        0, where);
}

// A chain whose last image is not marked, so its end is never found.
Bytes endless_chain(std::uint16_t device) {
    // Both images are unmarked and no locator follows, so a search for the last image has nothing
    // to stop at.
    return flashfix::chain({flashfix::chain_spec(ImageKind::StandardBios, device, false, 0x0201),
                            flashfix::chain_spec(ImageKind::Efi, device, false, 0x0202)});
}

struct BootCase {
    const char* name;
    Family family;
    std::uint16_t code;
    Bytes component;
    // What the per-region combiner returns: 0 for success, otherwise the failure code, which the
    // walk over the whole table must hand on unchanged.
    std::uint8_t expected;
};

class CombineBootCodeTest : public CombineTest, public ::testing::WithParamInterface<BootCase> {};

// Through the exported per-region combiners: the code a failed fitting
// gives, the component then still copied; and the table is not stamped when
// the walk stops.
TEST_P(CombineBootCodeTest, FittingDecidesTheCombinersCode) {
    const BootCase& c = GetParam();
    flashfix::IltSpec spec;
    spec.version = 2;
    // A plain region comes first, so that the walk has finished one copy before it meets the boot
    // code that may fail.
    spec.regions = {flashfix::ilt_region(0x70), flashfix::ilt_region(c.code)};
    const Bytes image = flashfix::ilt_image(spec, {flashfix::component(64, 0x30), c.component});
    const std::vector<Entry> entries = entries_of(image);
    const SBkfuCombineParams params = params_for(0x1E6B, 0x0242, 0x8021, 0x54);

    Bytes working(image.size(), kFill);
    const ILT_Region_t* region = entries[1].record;
    std::uint8_t result = 0;
    switch (c.family) {
    case Family::Wenna: result = bkfuCombineWennaImage(working.data(), region, image.data(), params); break;
    case Family::Drusa: result = bkfuCombineDrusaImage(working.data(), region, image.data(), params); break;
    default: result = bkfuCombineK4XImage(working.data(), region, image.data(), params); break;
    }
    EXPECT_EQ(result, c.expected);
    // Holds for failing cases too: a failed fitting is reported, yet the component's bytes are
    // already in the working copy. A nonzero code therefore does not mean that nothing was
    // written.
    EXPECT_FALSE(untouched(working, entries[1].offset, entries[1].length));
    // The combiner for a single region leaves the table and the first component alone; stamping
    // belongs to the walk.
    EXPECT_TRUE(untouched(working, 0, entries[1].offset));

    // A fresh buffer, so that bytes written by the direct call above cannot pass for the work of
    // the walk.
    Bytes walked(image.size(), kFill);
    const std::uint16_t combined = combine_exported(c.family, walked, image, 0x0002, params);
    // One return value serves two purposes: the number of regions when all went well, here 2, or
    // the failure code, such as 0xEE, when the walk stopped.
    EXPECT_EQ(combined, c.expected == 0 ? 2 : c.expected);
    EXPECT_EQ(slice(walked, entries[0].offset, 64), slice(image, entries[0].offset, 64));
    if (c.expected != 0) {
        EXPECT_TRUE(untouched(walked, 0, 32));  // no table written
        EXPECT_TRUE(logged(BKFU_LOG_DEBUG, "Image failed!"));
    }
}

// The code depends on the region and the family, not only on the damage. On K4X a wrong locator
// sum gives 0xF1 for 0x2E, 0xEE for 0x78 and 0x07, and 0xEB for 0x4F. A chain without an end is
// accepted for 0x2E but gives 0xEE for 0x7E. Region 0x07 without a last image gives 0xEB on Wenna.
// The plain regions, 0x7A on K4X and 0x2E on Wenna, return 0 whatever their content.
INSTANTIATE_TEST_SUITE_P(
    Codes, CombineBootCodeTest,
    ::testing::Values(
        BootCase{"K4XNicLocatorValid", Family::K4X, 0x2E, chain_and_locator(0x8020, flashfix::Sum::Right), 0},
        BootCase{"K4XNicLocatorDamaged", Family::K4X, 0x2E, chain_and_locator(0x8020, flashfix::Sum::Wrong), 0xF1},
        BootCase{"K4XNicNoChainEnd", Family::K4X, 0x2E, endless_chain(0x8020), 0},
        BootCase{"K4XNicFunction0LocatorDamaged", Family::K4X, 0x78, chain_and_locator(0x8020, flashfix::Sum::Wrong),
                 0xEE},
        BootCase{"K4XFCoELocatorDamaged", Family::K4X, 0x07, chain_and_locator(0x8021, flashfix::Sum::Wrong), 0xEE},
        BootCase{"K4XFCoEFunction6NoLastImage", Family::K4X, 0x7E, endless_chain(0x8021), 0xEE},
        BootCase{"K4XiSCSILocatorDamaged", Family::K4X, 0x4F,
                 chain_and_locator(0x8022, flashfix::Sum::Wrong, ImageKind::Pxe), 0xEB},
        BootCase{"K4XiSCSIFunction4LocatorValid", Family::K4X, 0x7C,
                 chain_and_locator(0x8022, flashfix::Sum::Right, ImageKind::Pxe), 0},
        BootCase{"K4XPartitionIsPlain", Family::K4X, 0x7A, chain_and_locator(0x8020, flashfix::Sum::Wrong), 0},
        BootCase{"WennaFCNoLastImage", Family::Wenna, 0x07, endless_chain(0x2031), 0xEB},
        BootCase{"WennaFCoENoLastImage", Family::Wenna, 0xA2, endless_chain(0x8031), 0xEE},
        BootCase{"WennaiSCSINoLastImage", Family::Wenna, 0x4F, endless_chain(0x8032), 0xEB},
        BootCase{"WennaNicIsPlain", Family::Wenna, 0x2E, endless_chain(0x8030), 0},
        BootCase{"DrusaFCoENoLastImage", Family::Drusa, 0xA2, endless_chain(0x8044), 0xEE},
        BootCase{"DrusaiSCSINoLastImage", Family::Drusa, 0x4F, endless_chain(0x8042), 0xEB}),
    [](const ::testing::TestParamInfo<BootCase>& info) { return std::string(info.param.name); });

TEST_F(CombineTest, WennaFitsFCAndFCoEBootCodeForDifferentDevices) {
    // Each chain built for the other device: the combiner's choice decides.
    flashfix::IltSpec spec;
    spec.version = 2;
    spec.regions = {flashfix::ilt_region(0x07), flashfix::ilt_region(0xA2)};
    // Three kinds of image, so that the fitting is tried on each place where a device ID may be
    // kept.
    const auto three = [](std::uint16_t device) {
        return flashfix::chain({flashfix::chain_spec(ImageKind::StandardBios, device, false, 0x0301),
                                flashfix::chain_spec(ImageKind::FCode, device, false, 0x0302),
                                flashfix::chain_spec(ImageKind::Efi, device, true, 0x0303)});
    };
    // The devices are swapped on purpose: region 0x07 comes with 0x8031 and region 0xA2 with
    // 0x2031. A combiner that left the chains alone would fail both checks below.
    const Bytes image = flashfix::ilt_image(spec, {three(0x8031), three(0x2031)});
    const std::vector<Entry> entries = entries_of(image);
    Bytes working(image.size(), kFill);
    EXPECT_EQ(bkfuCombineWennaImageComponentsInBuffer(working.data(), image.data(), 0, 0x0002,
                                                      params_for(0x1E6B, 0x0243, 0x8031, 0x02)),
              2);
    // The parameters name device 0x8031, yet region 0x07 must end up with 0x2031. So the region
    // code decides here, not the adapter's DeviceID.
    EXPECT_EQ(chain_devices(working, entries[0].offset, entries[0].length),
              (std::vector<std::uint16_t>{0x2031, 0x2031, 0x2031}));
    EXPECT_EQ(chain_devices(working, entries[1].offset, entries[1].length),
              (std::vector<std::uint16_t>{0x8031, 0x8031, 0x8031}));
}

TEST_F(CombineTest, FittingUsesTheLow16BitsOfTheSubsystemIdsAndAtMost256ModelCharacters) {
    const FamilyPreset preset = flashfix::library_preset(Family::Drusa);
    const Bytes image = flashfix::family_image(preset);
    SBkfuCombineParams narrow = params_for(preset);
    SBkfuCombineParams wide = narrow;
    // Only bits above the low 16 are set, so both parameter sets agree in the part that fitting
    // may use, and the two results have to match.
    wide.SubsystemVendorID |= 0xABCD0000u;
    wide.SubsystemDeviceID |= 0x12340000u;
    Bytes a(image.size(), kFill);
    Bytes b(image.size(), kFill);
    const std::uint16_t n = bkfuCombineDrusaImageComponentsInBuffer(a.data(), image.data(), 0, 0x0002, narrow);
    EXPECT_EQ(bkfuCombineDrusaImageComponentsInBuffer(b.data(), image.data(), 0, 0x0002, wide), n);
    // The stamps may fall in different minutes; compare past the table.
    const std::uint16_t table_length = bkfuILT_Header_GetTableLength(image.data(), size_of(image));
    EXPECT_EQ(slice(a, table_length, a.size() - table_length), slice(b, table_length, b.size() - table_length));

    // A model name that fills the record leaves no terminator.
    SBkfuCombineParams full = narrow;
    std::memset(full.ModelName, 'M', sizeof full.ModelName);
    Bytes c(image.size(), kFill);
    // Only the count is compared. The same number as with the short name means that no fitting
    // failed because of the missing terminator.
    EXPECT_EQ(bkfuCombineDrusaImageComponentsInBuffer(c.data(), image.data(), 0, 0x0002, full), n);
}

// --- the copy operations ------------------------------------------------------------

using PlainCopy = uint32_t (*)(uint8_t*, const uint8_t*, const ILT_Region_t*);

// The copies share one signature and one contract: write length bytes at the region's offset and
// return 1, or return 0 when the working copy or the region is null. The region spans 0x40 to
// 0x6F, so the bytes on both sides must keep the fill.
TEST_F(CombineTest, PlainCopiesWriteExactlyTheComponentAtItsOffset) {
    const PlainCopy copies[] = {bkfuUpdateK4XFirmware,         bkfuUpdateGeneric,
                                bkfuUpdateK4XCRBInitRegion,    bkfuUpdateK4XVarnickRegion,
                                bkfuUpdateK4XBootLoaderRegion, bkfuUpdateK4XBoardConfigRegion,
                                bkfuUpdateWennaNICBootCode,    bkfuUpdateK4XNICPartition};
    const Bytes image = flashfix::component(256, 1);
    // Zeroed, so the high halves of offset and length are 0 and the low halves alone give the
    // range.
    ILT_Region_t region{};
    region.regionCode = 0x70;
    region.offsetLow = 0x40;
    region.lengthLow = 0x30;
    for (const PlainCopy copy : copies) {
        Bytes working(image.size(), kFill);
        EXPECT_EQ(copy(working.data(), image.data(), &region), 1u);
        EXPECT_TRUE(untouched(working, 0, 0x40));
        EXPECT_EQ(slice(working, 0x40, 0x30), slice(image, 0x40, 0x30));
        EXPECT_TRUE(untouched(working, 0x70, image.size() - 0x70));
        EXPECT_EQ(copy(nullptr, image.data(), &region), 0u);
        EXPECT_EQ(copy(working.data(), image.data(), nullptr), 0u);
    }
}

TEST_F(CombineTest, OffsetAndLengthJoinTheirHalves) {
    // Offset 0x1_0010 needs the high half; a copy that read only the low
    // half would land at 0x10.
    Bytes image(0x10100, 0);
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 7);
    ILT_Region_t region{};
    region.regionCode = 0xA3;
    region.offsetLow = 0x0010;
    region.offsetHigh = 0x0001;
    region.lengthLow = 0x0020;
    Bytes working(image.size(), kFill);
    EXPECT_EQ(bkfuUpdateGeneric(working.data(), image.data(), &region), 1u);
    EXPECT_TRUE(untouched(working, 0, 0x10010));
    EXPECT_EQ(slice(working, 0x10010, 0x20), slice(image, 0x10010, 0x20));
}

// --- bounded forms -------------------------------------------------------------------

TEST_F(CombineTest, BoundedFormsRefuseComponentsOutsideEitherBuffer) {
    const FamilyPreset preset = flashfix::library_preset(Family::Wenna);
    const Bytes image = flashfix::family_image(preset);
    const std::vector<Entry> entries = entries_of(image);
    const Entry& firmware = entry_of(entries, 0x97);
    const Entry& fcoe = entry_of(entries, 0xA2);
    const SBkfuCombineParams params = params_for(preset);
    // A view, not a copy: first(n) below makes the image look shorter while the bytes stay in
    // place, so image must outlive it.
    const std::span<const std::uint8_t> whole(image);
    // One past the firmware's last byte, so a buffer of end - 1 bytes lacks exactly that byte.
    const std::size_t end = firmware.offset + firmware.length;

    // A working copy, or an image, one byte short of the component.
    Bytes short_copy(end - 1, kFill);
    EXPECT_EQ(morix::bkfu::combine_region(CombineFamily::Wenna, short_copy, *firmware.record, whole, params),
              BKFU_COMBINE_FIRMWARE_FAILED);
    // The bounds are checked before the copy starts, so a refusal leaves no partial component
    // behind.
    EXPECT_TRUE(untouched(short_copy, 0, short_copy.size()));
    Bytes working(image.size(), kFill);
    // Here the image is the short side: it holds just the first byte of the component. The code
    // belongs to the refused region, so it differs from the firmware case above.
    EXPECT_EQ(
        morix::bkfu::combine_region(CombineFamily::Wenna, working, *fcoe.record, whole.first(fcoe.offset + 1), params),
        BKFU_COMBINE_FCOE_BOOT_FAILED);
    EXPECT_TRUE(untouched(working, 0, working.size()));

    // The walk stops at the first component past the image; earlier ones stay.
    EXPECT_EQ(
        morix::bkfu::combine_image_components(CombineFamily::Wenna, working, whole.first(end - 1), 0x0002, params),
        BKFU_COMBINE_FIRMWARE_FAILED);
    const Entry& crbinit = entry_of(entries, 0x70);
    // Region 0x70 comes before 0x97 in the walk, so it has been copied by the time the firmware is
    // refused. The caller gets a failure code together with a partly filled working copy.
    EXPECT_EQ(slice(working, crbinit.offset, crbinit.length), slice(image, crbinit.offset, crbinit.length));
    EXPECT_TRUE(untouched(working, firmware.offset, firmware.length));

    // A table cut short delivers no entries and cannot be stamped.
    Bytes fresh(image.size(), kFill);
    // 48 bytes hold the 32-byte header and only half of the first 32-byte entry, so not one entry
    // can be read whole.
    EXPECT_EQ(morix::bkfu::combine_image_components(CombineFamily::Wenna, fresh, whole.first(48), 0x0002, params),
              BKFU_COMBINE_NOT_DELIVERED);
    EXPECT_TRUE(untouched(fresh, 0, fresh.size()));
}

}  // namespace
