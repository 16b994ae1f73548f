// Whether the adapter's flash components differ from an image's, one
// component kind at a time, for the online updaters; the version text
// comparison under it; and the test whether the active boot code starts
// with an x86 BIOS image.
#include "flashversions_internal.h"
#include "morix_boundary.h"

#include "flashregion.h"
#include "versiontext.h"

#include "morix/chiptype.h"
#include "morix/imagestatus.h"
#include "morix/logmessage.h"
#include "pciheader_internal.h"
#include "morix/sdmdevice.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>

namespace {

// ---- Version texts ----

constexpr std::size_t kMaxVersionNumbers = 4;
// The three separators are interchangeable, so "8-07:01" and "8.07.01" split into the same pieces.
constexpr std::string_view kVersionSeparators = "-:.";

// The pieces are views into the text given to split_version, so they are valid only while that
// buffer lives and is not changed. count includes empty pieces, which keeps later pieces at their
// positions.
struct VersionNumbers {
    std::array<std::string_view, kMaxVersionNumbers> digits;  // the leading digits of each piece
    std::size_t count = 0;
    bool any = false;  // a piece that is not empty
};

// "12a" gives "12" and "a12" gives nothing, which compare_numbers then treats as 0.
std::string_view leading_digits(std::string_view piece) {
    const auto end = std::find_if(piece.begin(), piece.end(),
                                  [](char c) { return std::isdigit(static_cast<unsigned char>(c)) == 0; });
    return piece.substr(0, static_cast<std::size_t>(end - piece.begin()));
}

// Ends every piece of the text with a terminator where its separator was,
// and takes the first four pieces.
VersionNumbers split_version(char* text) {
    // The length has to be taken before the separators are overwritten, since strlen would
    // afterwards stop at the first of them.
    const std::size_t length = std::strlen(text);
    std::replace_if(
        text, text + length, [](char c) { return kVersionSeparators.find(c) != std::string_view::npos; }, '\0');
    VersionNumbers out;
    if (length == 0) return out;
    const std::string_view all(text, length);
    std::size_t start = 0;
    while (out.count < kMaxVersionNumbers) {
        // The last piece has no terminator inside the view, so find returns npos and the minimum
        // turns that into the text's end.
        const std::size_t end = std::min(all.find('\0', start), length);
        const std::string_view piece = all.substr(start, end - start);
        out.any = out.any || !piece.empty();
        out.digits[out.count++] = leading_digits(piece);
        // Stops before start could move past the end. A trailing separator still yields one empty
        // piece: "1." gives "1" and an empty one.
        if (end == length) break;
        start = end + 1;
    }
    return out;
}

// Decimal numbers of any length compared by value: without their leading
// zeros, the longer is larger, and equal lengths compare digit by digit.
int compare_numbers(std::string_view a, std::string_view b) {
    // For a text of zeros, or an empty one, the search returns npos and the minimum removes
    // everything. "000", "0" and a missing number are therefore equal.
    a.remove_prefix(std::min(a.find_first_not_of('0'), a.size()));
    b.remove_prefix(std::min(b.find_first_not_of('0'), b.size()));
    // No number is converted, so none can overflow. "10" beats "9" by length, and "010" against
    // "9" does the same once its zero is gone.
    if (a.size() != b.size()) return a.size() > b.size() ? FLASH_VERSION_HIGHER : FLASH_VERSION_LOWER;
    const int order = a.compare(b);
    return order == 0 ? FLASH_VERSION_EQUAL : (order > 0 ? FLASH_VERSION_HIGHER : FLASH_VERSION_LOWER);
}

// ---- Component kinds ----

// Parts of a component's version as the kind's form writes them.
using AdapterParts = const uint8_t* (*)(const SFlashComponentsVersion&);
using ImageParts = const uint8_t* (*)(const SCnaFlashImageVersions&);

// Kinds that compare a chain of fields stop at the first that differs.
constexpr std::size_t kMaxChain = 3;

// adapter[i] is compared with image[i], so the two lists must stay in step. Entries from chain on
// are null and must not be called, so chain has to match the number of functions given.
struct PelkoKind {
    uint32_t kind;
    std::size_t parts;
    std::size_t chain;
    std::array<AdapterParts, kMaxChain> adapter;
    std::array<ImageParts, kMaxChain> image;  // the new side of the image record
};

// The pairs do not always share a name: kind 9 sets DuvSoftRomVersion against BootLoaderVersion,
// and kind 10 sets DuvFwVersion against EdcFwVersion. Kind 1 compares two parts and kinds 9 and 10
// three, fewer than their rows in kGenericKinds.
constexpr PelkoKind kPelkoKinds[] = {
    {1,
     2,
     3,
     {[](const SFlashComponentsVersion& v) { return v.BiosVersion; },
      [](const SFlashComponentsVersion& v) { return v.FCodeVersion; },
      [](const SFlashComponentsVersion& v) { return v.UefiVersion; }},
     {[](const SCnaFlashImageVersions& v) { return v.FcBiosVersion.New; },
      [](const SCnaFlashImageVersions& v) { return v.FcFCodeVersion.New; },
      [](const SCnaFlashImageVersions& v) { return v.FcEfiVersion.New; }}},
    {9,
     3,
     1,
     {[](const SFlashComponentsVersion& v) { return v.DuvSoftRomVersion; }},
     {[](const SCnaFlashImageVersions& v) { return v.BootLoaderVersion.New; }}},
    {10, 3, 1, {[](const SFlashComponentsVersion& v) { return v.DuvFwVersion; }}, {[](const SCnaFlashImageVersions& v) {
         return v.EdcFwVersion.New;
     }}},
    {11, 3, 1, {[](const SFlashComponentsVersion& v) { return v.MpiFwVersion; }}, {[](const SCnaFlashImageVersions& v) {
         return v.MpiFwVersion.New;
     }}},
    {12,
     3,
     1,
     {[](const SFlashComponentsVersion& v) { return v.RiscFwVersion; }},
     {[](const SCnaFlashImageVersions& v) { return v.RiscFwVersion.New; }}},
};

// Both sides are SFlashComponentsVersion records here, so one function per step reads the
// adapter's field and the image's field alike.
struct GenericKind {
    uint32_t kind;
    std::size_t parts;
    std::size_t chain;
    std::array<AdapterParts, kMaxChain> field;  // the same field of both records
};

// There is no row for kind 13, so it is answered like any unknown kind. The part count also sets
// how many bytes are read from each field, so it must not exceed the field's length.
constexpr GenericKind kGenericKinds[] = {
    {1,
     3,
     3,
     {[](const SFlashComponentsVersion& v) { return v.BiosVersion; },
      [](const SFlashComponentsVersion& v) { return v.FCodeVersion; },
      [](const SFlashComponentsVersion& v) { return v.UefiVersion; }}},
    {2,
     3,
     3,
     {[](const SFlashComponentsVersion& v) { return v.ExpBiosVersion; },
      [](const SFlashComponentsVersion& v) { return v.ExpFCodeVersion; },
      [](const SFlashComponentsVersion& v) { return v.ExpUefiVersion; }}},
    {3, 3, 1, {[](const SFlashComponentsVersion& v) { return v.MpiSoftRomVersion; }}},
    {4, 4, 1, {[](const SFlashComponentsVersion& v) { return v.PcieSerdesVersion; }}},
    {5, 4, 1, {[](const SFlashComponentsVersion& v) { return v.DuvBrdCfgVersion; }}},
    {6, 3, 1, {[](const SFlashComponentsVersion& v) { return v.FcBrdCfgVersion; }}},
    {7, 3, 1, {[](const SFlashComponentsVersion& v) { return v.FwPreloadVersion; }}},
    {8, 4, 1, {[](const SFlashComponentsVersion& v) { return v.FcSoftRomVersion; }}},
    {9, 4, 1, {[](const SFlashComponentsVersion& v) { return v.DuvSoftRomVersion; }}},
    {10, 4, 1, {[](const SFlashComponentsVersion& v) { return v.DuvFwVersion; }}},
    {11, 3, 1, {[](const SFlashComponentsVersion& v) { return v.MpiFwVersion; }}},
    {12, 3, 1, {[](const SFlashComponentsVersion& v) { return v.RiscFwVersion; }}},
    {14, 3, 1, {[](const SFlashComponentsVersion& v) { return v.CrbInitVersion; }}},
    {15, 3, 1, {[](const SFlashComponentsVersion& v) { return v.VarnickVersion; }}},
};

// Image sets and the families that compare components.
constexpr int kLastUncomparedChip = 24;

// The array size is deduced, so both tables share this search and can grow without a separate
// count. The result points into the table, or is null for an unknown kind.
template <typename Kind, std::size_t N>
const Kind* find_kind(const Kind (&table)[N], uint32_t kind) {
    const auto found =
        std::find_if(std::begin(table), std::end(table), [kind](const Kind& k) { return k.kind == kind; });
    return found == std::end(table) ? nullptr : found;
}

// One pair of parts, written in the kind's form and compared as texts.
int compare_parts(const char* caller, uint32_t kind, const uint8_t* adapter, const uint8_t* image, std::size_t parts) {
    morix::flash::VersionText ours = morix::flash::version_text(std::span<const uint8_t>(adapter, parts));
    morix::flash::VersionText theirs = morix::flash::version_text(std::span<const uint8_t>(image, parts));
    // Logged before the comparison because VersionCompare overwrites the separators in both texts,
    // after which each would print only up to its first separator.
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: kind %u adapter %s image %s", caller, kind, ours.data(), theirs.data());
    return VersionCompare(ours.data(), theirs.data());
}

bool compared_chip(SDMDevice* device) { return CoreGetYDQType(device) > kLastUncomparedChip; }

// ---- Boot code ----

constexpr uint32_t kBootCodeRegion = 0x07;
constexpr uint32_t kSecondBootCodeRegion = 0x09;
constexpr int kLastSingleImageChip = 24;
constexpr uint8_t kFirstImageSet = 1;
constexpr std::array<uint8_t, 2> kRomSignature = {0x55, 0xAA};
constexpr std::array<char, 4> kDataSignature = {'P', 'C', 'I', 'R'};

// None when the adapter keeps two image sets and the running one is not known.
std::optional<uint32_t> boot_code_region(SDMDevice& device) {
    // These chip types are answered without asking for the running image set, so a failure to find
    // that set cannot affect them.
    if (CoreGetYDQType(&device) <= kLastSingleImageChip) return kBootCodeRegion;
    const std::optional<uint8_t> running = morix::flash::running_image_set(device);
    if (!running) return std::nullopt;
    // Set 1 uses region 0x07; any other reported value selects 0x09.
    return *running == kFirstImageSet ? kBootCodeRegion : kSecondBootCodeRegion;
}

}  // namespace

namespace morix {

// Gives FLASH_STATUS_NOT_BIOS only when both signatures are found and the data structure is not
// that of a BIOS image. A region that is too short or lacks a signature gives 0, the same as a
// BIOS image, so 0 alone does not prove that one is there.
uint32_t boot_code_bios_status(std::span<const uint8_t> region) {
    // The size test comes first because the signature comparison and the header's offset field
    // both read from the start of the region.
    if (region.size() < PCI_ROM_HEADER_SIZE || !std::equal(kRomSignature.begin(), kRomSignature.end(), region.begin()))
        return 0;
    const auto* header = reinterpret_cast<const SPciRomHeader*>(region.data());
    const std::size_t data = GetDataOffset(header);
    // The first test protects the subtraction: with a 512-byte region and an offset of 600, the
    // unsigned difference would wrap to a huge number and pass the second test.
    if (data > region.size() || region.size() - data < PCI_DATA_STRUCTURE_READ) return 0;
    const std::span<const uint8_t> pcir = region.subspan(data, PCI_DATA_STRUCTURE_READ);
    // The letters are cast to uint8_t so that both sides are compared as unsigned bytes, whether
    // char is signed or not.
    if (!std::equal(kDataSignature.begin(), kDataSignature.end(), pcir.begin(),
                    [](char c, uint8_t b) { return static_cast<uint8_t>(c) == b; }))
        return 0;
    return IsBiosImage(reinterpret_cast<const SPciDataStructure*>(pcir.data())) != 0 ? 0 : FLASH_STATUS_NOT_BIOS;
}

}  // namespace morix

extern "C" {

// Both buffers must be writable and are changed: each separator becomes a terminator. A caller
// that still needs the texts has to print or copy them first, as compare_parts does.
int VersionCompare(char* text1, char* text2) {
    if (text1 == nullptr || text2 == nullptr) return FLASH_VERSION_NO_NUMBER;
    const VersionNumbers ours = split_version(text1);
    const VersionNumbers theirs = split_version(text2);
    // Only the second text is tested. An empty first text is compared as zeros, so against "1.0"
    // it is lower.
    if (!theirs.any) return FLASH_VERSION_NO_NUMBER;
    for (std::size_t i = 0; i < theirs.count; ++i) {
        // The second text sets how many pieces count. "8.7" against "8.7.1" is lower because the
        // missing piece is 0, while "8.7.1" against "8.7" is equal because the third piece is not
        // looked at.
        const std::string_view mine = i < ours.count ? ours.digits[i] : std::string_view{};
        if (const int order = compare_numbers(mine, theirs.digits[i]); order != FLASH_VERSION_EQUAL) return order;
    }
    return FLASH_VERSION_EQUAL;
}

int ComparePelkoFlashComponentsVersion(SDMDevice* device, const SFlashComponentsVersion* adapter,
                                       const SCnaFlashImageVersions* image, uint32_t kind) {
    // A null argument, or a chip type of 24 or below, gives the same answer as an adapter older
    // than the image; an unknown kind does so too. The result alone does not tell these cases
    // apart.
    if (device == nullptr || adapter == nullptr || image == nullptr || !compared_chip(device))
        return FLASH_VERSION_LOWER;
    const PelkoKind* row = find_kind(kPelkoKinds, kind);
    if (row == nullptr) return FLASH_VERSION_LOWER;
    int order = FLASH_VERSION_EQUAL;
    // The loop ends at the first difference. For kind 1, if the BIOS versions are equal and FCode
    // is 3.1 against 3.2, the result is lower and UEFI is not compared.
    for (std::size_t i = 0; i < row->chain && order == FLASH_VERSION_EQUAL; ++i)
        order = compare_parts("ComparePelkoFlashComponentsVersion", kind, row->adapter[i](*adapter),
                              row->image[i](*image), row->parts);
    return order;
}

// Works like ComparePelkoFlashComponentsVersion but takes a second components record as the image
// side, and its table covers more kinds, among them 2 to 8, 14 and 15.
int CompareFlashComponentsVersion(SDMDevice* device, const SFlashComponentsVersion* adapter,
                                  const SFlashComponentsVersion* image, uint32_t kind) {
    if (device == nullptr || adapter == nullptr || image == nullptr || !compared_chip(device))
        return FLASH_VERSION_LOWER;
    const GenericKind* row = find_kind(kGenericKinds, kind);
    if (row == nullptr) return FLASH_VERSION_LOWER;
    int order = FLASH_VERSION_EQUAL;
    for (std::size_t i = 0; i < row->chain && order == FLASH_VERSION_EQUAL; ++i)
        order = compare_parts("CompareFlashComponentsVersion", kind, row->field[i](*adapter), row->field[i](*image),
                              row->parts);
    return order;
}

uint32_t checkAdapterBios(SDMDevice* device) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        if (device == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
        const std::optional<uint32_t> chosen = boot_code_region(*device);
        // Guessing a region here could examine the boot code of the set that is not running, so an
        // unknown set ends the check with a status of its own.
        if (!chosen) return FLASH_STATUS_REGION_UNREADABLE;
        const uint32_t region = *chosen;
        const morix::flash::RegionBytes read = morix::flash::read_whole_region(*device, region);
        // An empty region has no boot code to object to and gives 0; it is tested before the
        // general check so that it is not reported as a failed read.
        if (read.step == morix::flash::RegionStep::Empty) return 0;
        if (!read.ok()) {
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "checkAdapterBios: region 0x%x not read (%u)", region, read.status);
            return read.status;
        }
        return morix::boot_code_bios_status(read.bytes);
    });
}

}  // extern "C"
