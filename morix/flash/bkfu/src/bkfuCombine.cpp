// Image combining: the working copy an update engine writes from, built
// component by component with the copy operation each family's table
// names, boot code fitted to the adapter, and the layout table stamped last.
#include "bkfucombine_internal.h"

#include "bkflashupdate_internal.h"
#include "bkfubootcode_internal.h"
#include "morix/bkfuilt.h"
#include "morix/bkfuvalidate.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>

namespace {

using morix::bkfu::CombineFamily;
using Writable = std::span<std::uint8_t>;
using Readable = std::span<const std::uint8_t>;

// The PCI headers a copy operation rewrites in the copied boot code.
enum class Headers {
    // With None, copy_component leaves the copied bytes as they came from the image, and the row's
    // device ID goes unused.
    None,
    All,    // every boot image of the chain
    Iscsi,  // the iSCSI images
};

// What a copy operation does to the component after copying it: rewrite
// headers, then (K4X boot code) check the flash layout locator after the chain.
struct CopyOperation {
    // This name appears only in log lines, and it matches the exported C function that runs the
    // same operation. The choice of work rests on the members below it.
    const char *name;
    // Headers are fitted before the locator is checked, so the locator check sees the chain as it
    // will be written.
    Headers headers = Headers::None;
    bool locator = false;
    // A failed header fitting still ends with the completion line.
    bool completes_on_header_failure = false;
};

// An entry that gives only a name is a plain copy: no header is rewritten, no locator is checked,
// and it can fail only on bounds.
constexpr CopyOperation kK4XFirmware{"bkfuUpdateK4XFirmware"};
constexpr CopyOperation kGeneric{"bkfuUpdateGeneric"};
constexpr CopyOperation kCRBInit{"bkfuUpdateK4XCRBInitRegion"};
constexpr CopyOperation kVarnick{"bkfuUpdateK4XVarnickRegion"};
constexpr CopyOperation kBootLoader{"bkfuUpdateK4XBootLoaderRegion"};
constexpr CopyOperation kBoardConfig{"bkfuUpdateK4XBoardConfigRegion"};
constexpr CopyOperation kWennaNIC{"bkfuUpdateWennaNICBootCode"};
constexpr CopyOperation kK4XNICPartition{"bkfuUpdateK4XNICPartition"};
// This operation checks the locator without touching headers, so it needs neither a device ID nor
// adapter parameters and can still go through plain_copy.
constexpr CopyOperation kK4XNIC{"bkfuUpdateK4XNICBootCode", Headers::None, true};
constexpr CopyOperation kK4XFCoE{"bkfuUpdateK4XFCoEBootCode", Headers::All, true};
constexpr CopyOperation kK4XiSCSI{"bkfuUpdateK4XiSCSIBootCode", Headers::Iscsi, true};
constexpr CopyOperation kWennaFCoE{"bkfuUpdateWennaFCoEBootCode", Headers::All};
// The third value is the locator flag, set to false here so that the fourth, the completion line
// after a failed header fitting, can be set to true. The copy still answers 0 in that case; only
// the log differs.
constexpr CopyOperation kWennaiSCSI{"bkfuUpdateWennaiSCSIBootCode", Headers::Iscsi, false, true};

// One family's choice for a region code: the copy operation, the PCI device
// ID it fits boot code for (0 where it takes none) and the code a failed
// copy gives.
struct CombineRow {
    // This is the key combine_region searches for. The first row with a matching code wins, so a
    // second row for the same code in one table would have no effect.
    std::uint16_t region;
    const CopyOperation *operation;
    std::uint16_t device_id;
    // combine_region answers 0 for success, so this code has to be nonzero for a failed copy to be
    // noticed by the walk.
    std::uint8_t failure;
};

// These short names keep the rows below readable. The code belongs to the row and not to the
// operation, so one operation can fail with different codes.
constexpr std::uint8_t kIscsi = BKFU_COMBINE_ISCSI_BOOT_FAILED;
constexpr std::uint8_t kFirmware = BKFU_COMBINE_FIRMWARE_FAILED;
constexpr std::uint8_t kFcoe = BKFU_COMBINE_FCOE_BOOT_FAILED;
constexpr std::uint8_t kNic = BKFU_COMBINE_NIC_BOOT_FAILED;

// Several region codes share an operation but not its failure code. For example, 0x2E and 0x78
// both run kK4XNIC, yet a failed copy gives kNic for the first and kFcoe for the second. Rows
// whose operation fits headers carry the device ID to fit, 0x8021 or 0x8022; the others carry 0.
constexpr CombineRow kK4XRows[] = {
    {0x07, &kK4XFCoE, 0x8021, kFcoe},    {0x2E, &kK4XNIC, 0, kNic},           {0x4F, &kK4XiSCSI, 0x8022, kIscsi},
    {0x70, &kCRBInit, 0, kNic},          {0x71, &kBoardConfig, 0, kNic},      {0x72, &kBootLoader, 0, kNic},
    {0x73, &kVarnick, 0, kNic},          {0x74, &kK4XFirmware, 0, kFirmware}, {0x97, &kK4XFirmware, 0, kFirmware},
    {0x78, &kK4XNIC, 0, kFcoe},          {0x79, &kK4XNIC, 0, kFcoe},          {0x7A, &kK4XNICPartition, 0, kFcoe},
    {0x7B, &kK4XNICPartition, 0, kFcoe}, {0x7C, &kK4XiSCSI, 0x8022, kFcoe},   {0x7D, &kK4XiSCSI, 0x8022, kFcoe},
    {0x7E, &kK4XFCoE, 0x8021, kFcoe},    {0x7F, &kK4XFCoE, 0x8021, kFcoe},
};

// The same header operation serves two regions with different device IDs: 0x07 is fitted for
// 0x2031 and 0xA2 for 0x8031. The ID therefore has to stay in the row and cannot move into the
// operation.
constexpr CombineRow kWennaRows[] = {
    {0x01, &kK4XFirmware, 0, kFirmware},  {0x07, &kWennaFCoE, 0x2031, kIscsi}, {0x2E, &kWennaNIC, 0, kNic},
    {0x4F, &kWennaiSCSI, 0x8032, kIscsi}, {0x70, &kCRBInit, 0, kNic},          {0x72, &kBootLoader, 0, kNic},
    {0x73, &kVarnick, 0, kNic},           {0x97, &kK4XFirmware, 0, kFirmware}, {0xA2, &kWennaFCoE, 0x8031, kFcoe},
    {0xA4, &kK4XFirmware, 0, kFirmware},
};

// A code without a row here, such as 0x07, is not an error: combine_region logs a warning, copies
// nothing and answers 0.
constexpr CombineRow kDrusaRows[] = {
    {0x2E, &kWennaNIC, 0, kNic},         {0x4F, &kWennaiSCSI, 0x8042, kIscsi}, {0x70, &kCRBInit, 0, kNic},
    {0x71, &kBoardConfig, 0, kNic},      {0x72, &kBootLoader, 0, kNic},        {0x73, &kVarnick, 0, kNic},
    {0x97, &kK4XFirmware, 0, kFirmware}, {0xA2, &kWennaFCoE, 0x8044, kFcoe},   {0xA3, &kGeneric, 0, kFcoe},
    {0xB1, &kGeneric, 0, kFcoe},
};

// The two names serve the log lines, one for a single region and one for the whole walk. The rows
// are a view of a constant table with static lifetime, so this struct can be returned and copied
// freely.
struct FamilyCombiner {
    const char *combiner;
    const char *walk;
    std::span<const CombineRow> rows;
};

// The switch has no default, which lets a compiler warn when a new family is added without a case.
// The return after it covers a value outside the enumeration, which falls back to the K4X table.
FamilyCombiner family_combiner(CombineFamily family) {
    switch (family) {
    case CombineFamily::K4X: return {"bkfuCombineK4XImage", "bkfuCombineK4XImageComponentsInBuffer", kK4XRows};
    case CombineFamily::Wenna: return {"bkfuCombineWennaImage", "bkfuCombineWennaImageComponentsInBuffer", kWennaRows};
    case CombineFamily::Drusa: return {"bkfuCombineDrusaImage", "bkfuCombineDrusaImageComponentsInBuffer", kDrusaRows};
    }
    return {"bkfuCombineK4XImage", "bkfuCombineK4XImageComponentsInBuffer", kK4XRows};
}

struct Component {
    std::size_t offset;
    std::size_t length;
};

// The table stores the offset as two halves, which are joined here. The result is widened to 64
// bits so that the bounds check can work on it before it is narrowed to a size.
std::uint64_t entry_offset(const ILT_Region_t &region) {
    return bkfuHLPR_GetDoubleWord(region.offsetLow, region.offsetHigh);
}

std::uint64_t entry_length(const ILT_Region_t &region) {
    return bkfuHLPR_GetDoubleWord(region.lengthLow, region.lengthHigh);
}

// The component's place when it lies inside both buffers.
std::optional<Component> component_within(const ILT_Region_t &region, std::size_t working_size,
                                          std::size_t image_size) {
    // Both buffers are indexed with the same offset, so one check against the smaller of them
    // covers the read and the write. With a working copy of 0x1000 bytes and an image of 0x800, a
    // component at 0x700 of 0x200 bytes ends at 0x900 and is refused, although it would fit the
    // working copy.
    const std::uint64_t offset = entry_offset(region);
    const std::uint64_t length = entry_length(region);
    if (!morix::inside(offset, length, std::min(working_size, image_size))) return std::nullopt;
    return Component{static_cast<std::size_t>(offset), static_cast<std::size_t>(length)};
}

// The model text, terminated even when the record fills all 256 characters.
std::string model_text(const SBkfuCombineParams &params) {
    // strnlen stops at the size of the field, so a name that fills it without a terminator is not
    // read past its end. The string then supplies the terminator that the header functions need
    // from c_str().
    return std::string(params.ModelName, strnlen(params.ModelName, sizeof params.ModelName));
}

// Works in place on the copied chain, so the image itself stays unchanged. Only two cases exist
// here: Iscsi picks the iSCSI function and every other value picks the one for all images, which
// is why copy_component must not call this for None.
BkfuStatus fit_headers(Headers headers, Writable chain, std::uint16_t device_id, const SBkfuCombineParams &params) {
    // The IDs are held wider than a PCI header field, so only the low 16 bits go on: 0x1234ABCD
    // becomes 0xABCD.
    const auto ssvid = static_cast<std::uint16_t>(params.SubsystemVendorID & 0xFFFFu);
    const auto ssdid = static_cast<std::uint16_t>(params.SubsystemDeviceID & 0xFFFFu);
    const std::string model = model_text(params);
    const auto size = static_cast<std::uint32_t>(chain.size());
    const auto update = headers == Headers::Iscsi ? bkfuUpdateiSCSIPciHeaders : bkfuUpdateAllPciHeaders;
    return update(chain.data(), size, ssvid, ssdid, device_id, model.c_str());
}

// The locator that follows the copied chain, read within the component; a
// chain whose end is not found passes.
bool locator_valid(Readable chain) {
    // The end returned here is where the locator is expected to start. It is a pointer into the
    // chain, and the lines below confirm that before any length is derived from it.
    const std::uint8_t *end = bkfuGetBootCodeEnd(chain.data(), static_cast<std::uint32_t>(chain.size()));
    if (end == nullptr) return true;
    // An end equal to the end of the chain still counts as inside and leaves a rest of 0. For a
    // chain of 0x1000 bytes with its end at 0xC00, the rest is 0x400, so the validator is told how
    // far it may read. An end outside the chain fails without the validator being called.
    const bool inside = end >= chain.data() && end <= chain.data() + chain.size();
    const auto rest =
        inside ? static_cast<std::uint32_t>(chain.size() - static_cast<std::size_t>(end - chain.data())) : 0u;
    return inside && bkfuValidateFLTLocator(end, rest) != 0;
}

// Runs in a fixed order: bounds, copy, headers, locator. It answers 1 on success and 0 on failure,
// the reverse of the BkfuStatus convention used by the functions it calls. A failure after the
// copy does not undo it, so the working copy then holds the component in a partly treated state
// and must not be written to flash.
std::uint32_t copy_component(const CopyOperation &operation, Writable working_copy, Readable image,
                             const ILT_Region_t &region, std::uint16_t device_id, const SBkfuCombineParams &params) {
    // Everything below indexes the buffers with these checked values and not with the raw entry.
    // The offset and length in the error line come from the entry, because no component exists at
    // that point.
    const std::optional<Component> at = component_within(region, working_copy.size(), image.size());
    if (!at) {
        bkfuLogMessage(BKFU_LOG_ERROR, "%s: region 0x%X at 0x%llx of 0x%llx bytes lies outside the image",
                       operation.name, region.regionCode, static_cast<unsigned long long>(entry_offset(region)),
                       static_cast<unsigned long long>(entry_length(region)));
        return 0;
    }
    // An empty component skips the call, since the buffers' data pointers need not be valid for
    // it. memmove also allows the working copy and the image to overlap or be the same buffer.
    if (at->length != 0) std::memmove(working_copy.data() + at->offset, image.data() + at->offset, at->length);
    // The later steps see only this part of the working copy, so neither the header fitting nor
    // the locator check is given bytes of a neighbouring component.
    const Writable copied = working_copy.subspan(at->offset, at->length);

    if (operation.headers != Headers::None) {
        const BkfuStatus status = fit_headers(operation.headers, copied, device_id, params);
        if (status != BKFU_SUCCESS) {
            bkfuLogMessage(BKFU_LOG_DEBUG, "%s: failed to update the PCI headers for 0x%04X (status %u)",
                           operation.name, device_id, status);
            // The completion line is logged for operations that ask for it even though the answer
            // below is still 0. A log with this line is therefore no proof that the region was
            // combined.
            if (operation.completes_on_header_failure)
                bkfuLogMessage(BKFU_LOG_DEBUG, "%s: region 0x%X copied", operation.name, region.regionCode);
            return 0;
        }
    }
    if (operation.locator && !locator_valid(copied)) {
        bkfuLogMessage(BKFU_LOG_DEBUG, "%s: unable to validate the flash layout table locator", operation.name);
        return 0;
    }
    bkfuLogMessage(BKFU_LOG_DEBUG, "%s: region 0x%X copied", operation.name, region.regionCode);
    return 1;
}

// How far an entry's component reaches: the extent a validated image is
// known to have there.
std::size_t component_end(const ILT_Region_t &region) {
    // The sum is taken in 64 bits and then narrowed. An entry at 0x20000 of 0x8000 bytes reaches
    // 0x28000, which is the smallest buffer that can hold it at its place.
    return static_cast<std::size_t>(entry_offset(region) + entry_length(region));
}

// Serves the C functions, which receive pointers without lengths. Both spans are made as long as
// the entry itself reaches, so the bounds check in copy_component compares the entry with its own
// extent. The caller must therefore have validated the image and must supply a working copy at
// least that long.
std::uint32_t copy_unbounded(const CopyOperation &operation, std::uint8_t *working_copy, const std::uint8_t *image,
                             const ILT_Region_t *region, std::uint16_t device_id, const SBkfuCombineParams &params) {
    if (working_copy == nullptr || image == nullptr || region == nullptr) return 0;
    const std::size_t extent = component_end(*region);
    return copy_component(operation, Writable(working_copy, extent), Readable(image, extent), *region, device_id,
                          params);
}

std::uint32_t plain_copy(const CopyOperation &operation, std::uint8_t *working_copy, const std::uint8_t *image,
                         const ILT_Region_t *region) {
    // Device ID 0 and empty parameters are enough only because the operations passed here fit no
    // headers. An operation with headers has to go through copy_unbounded with real values.
    return copy_unbounded(operation, working_copy, image, region, 0, SBkfuCombineParams{});
}

// How far a validated image reaches by its own table: the header and its
// entries, the table length, and every region's component.
std::size_t validated_extent(const std::uint8_t *image) {
    ILT_Header_t header;
    // The records are copied out with memcpy because the image is a plain byte buffer with no
    // promised alignment for these structures.
    std::memcpy(&header, image, sizeof header);
    const std::size_t entries = header.numEntries;
    // The header takes one record ahead of the entries, hence the added one. With 5 entries the
    // extent starts at 6 records or at the table length, whichever is larger, and the regions
    // below can only raise it.
    std::size_t extent = std::max<std::size_t>((entries + 1) * ILT_RECORD_SIZE, header.tableLength);
    // The last entry is not treated as a region, the same rule the walk follows. With 5 entries,
    // records 1 to 4 are read, record 0 being the header.
    for (std::size_t i = 0; i + 1 < entries; ++i) {
        ILT_Region_t region;
        std::memcpy(&region, image + (i + 1) * ILT_RECORD_SIZE, sizeof region);
        extent = std::max(extent, component_end(region));
    }
    return extent;
}

// Checks the pointers before the extent is taken, because the extent is read from the region. Null
// arguments get a code of their own, since the answer 0 would mean success.
uint8_t combine_unbounded(CombineFamily family, std::uint8_t *working_copy, const ILT_Region_t *region,
                          const std::uint8_t *image, const SBkfuCombineParams &params) {
    if (working_copy == nullptr || region == nullptr || image == nullptr) {
        bkfuLogMessage(BKFU_LOG_ERROR, "%s: null argument", family_combiner(family).combiner);
        return BKFU_COMBINE_BAD_ARGUMENT;
    }
    const std::size_t extent = component_end(*region);
    return morix::bkfu::combine_region(family, Writable(working_copy, extent), *region, Readable(image, extent),
                                       params);
}

std::uint16_t walk_unbounded(CombineFamily family, std::uint8_t *working_copy, const std::uint8_t *image,
                             std::int16_t card_type, const SBkfuCombineParams &params) {
    if (working_copy == nullptr || image == nullptr) {
        bkfuLogMessage(BKFU_LOG_ERROR, "%s: null buffer", family_combiner(family).walk);
        return BKFU_COMBINE_NOT_DELIVERED;
    }
    // The one extent serves both spans, so the working copy must be at least as long as the
    // image's own table says the image is.
    const std::size_t extent = validated_extent(image);
    // The C interface passes the card type as a signed value. The cast keeps its 16 bits, so -1
    // arrives as 0xFFFF and compares correctly with the unsigned field of the table.
    return morix::bkfu::combine_image_components(family, Writable(working_copy, extent), Readable(image, extent),
                                                 static_cast<std::uint16_t>(card_type), params);
}

// What the combiners answer when their body throws: a single region's
// combine as a refused argument, a walk as the answer no count can equal.
using CombineOutcomes = brenik::StatusOutcomes<uint8_t, BKFU_COMBINE_BAD_ARGUMENT>;
using WalkOutcomes = brenik::StatusOutcomes<uint16_t, BKFU_COMBINE_NOT_DELIVERED>;

}  // namespace

namespace morix::bkfu {

// Finds the family's row for the region code and runs its operation. The answer is 0 for success
// and the row's failure code otherwise. It does not look at the entry's chip revision or card
// type; the walk filters on those before calling it.
uint8_t combine_region(CombineFamily family, std::span<uint8_t> working_copy, const ILT_Region_t &region,
                       std::span<const uint8_t> image, const SBkfuCombineParams &params) {
    const FamilyCombiner combiner = family_combiner(family);
    bkfuLogMessage(BKFU_LOG_DEBUG, "%s: region 0x%X", combiner.combiner, region.regionCode);
    const auto row = std::find_if(combiner.rows.begin(), combiner.rows.end(),
                                  [&](const CombineRow &r) { return r.region == region.regionCode; });
    if (row == combiner.rows.end()) {
        bkfuLogMessage(BKFU_LOG_WARNING, "Unrecognized Image Region Type 0x%x", region.regionCode);
        // An unknown code counts as success, so an image may carry regions this family has no use
        // for. The walk includes such an entry in its count although nothing was copied.
        return 0;
    }
    if (copy_component(*row->operation, working_copy, image, region, row->device_id, params) == 0) {
        bkfuLogMessage(BKFU_LOG_DEBUG, "%s: %s failed for region 0x%X", combiner.combiner, row->operation->name,
                       region.regionCode);
        return row->failure;
    }
    bkfuLogMessage(BKFU_LOG_DEBUG, "%s: %s done for region 0x%X", combiner.combiner, row->operation->name,
                   region.regionCode);
    return 0;
}

// The answer is the number of entries combined, which the engine compares with the number it
// expects for the card type. Entries for another adapter are passed over without being counted,
// and the first failed region ends the walk before the table is stamped.
uint16_t combine_image_components(CombineFamily family, std::span<uint8_t> working_copy, std::span<const uint8_t> image,
                                  uint16_t card_type, const SBkfuCombineParams &params) {
    const FamilyCombiner combiner = family_combiner(family);
    bkfuLogMessage(BKFU_LOG_DEBUG, "%s: card type 0x%04X", combiner.walk, card_type);
    const std::uint32_t image_size = morix::length32(image.size());
    const std::int32_t entries = bkfuILT_Header_GetNumOfRegionEntries(image.data(), image_size);
    std::uint16_t count = 0;
    for (std::int32_t i = 0; i + 1 < entries; ++i) {
        const ILT_Region_t *region =
            bkfuILT_Region_GetRegionByIndex(image.data(), image_size, static_cast<std::uint16_t>(i));
        if (region == nullptr) {
            count = BKFU_COMBINE_NOT_DELIVERED;
            continue;
        }
        // A chip revision of 0 in the entry means that it applies to every revision; any other
        // value must equal the adapter's.
        if (region->chipRevision != 0 && region->chipRevision != params.ChipRevision) continue;
        // A comparison result of 0 means that the card types do not match.
        if (bkfuCardTypeCompare(region->swapModeCardType, card_type) == 0) continue;
        const std::uint8_t result = combine_region(family, working_copy, *region, image, params);
        if (result != 0) {
            bkfuLogMessage(BKFU_LOG_DEBUG, "%s: %s failed!", combiner.walk, combiner.combiner);
            return result;
        }
        ++count;
    }
    // Without the stamped table the working copy must not be written: an
    // answer no count can equal stops the engine.
    if (bkfuUdpateTimeStamp(working_copy.data(), morix::length32(working_copy.size()), image.data(), image_size) == 0) {
        bkfuLogMessage(BKFU_LOG_ERROR, "%s: the layout table cannot be stamped into the working copy", combiner.walk);
        return BKFU_COMBINE_NOT_DELIVERED;
    }
    bkfuLogMessage(BKFU_LOG_DEBUG, "%s: %u components combined for card type 0x%04X", combiner.walk, count, card_type);
    return count;
}

}  // namespace morix::bkfu

extern "C" {

// The plain exports differ only in the operation they pass. They answer 1 for a copied region and
// 0 for a failure or a null pointer, and an exception is turned into an answer at this boundary so
// that it does not reach a C caller.
uint32_t bkfuUpdateK4XFirmware(uint8_t *workingCopy, const uint8_t *image, const ILT_Region_t *region) {
    return morix::at_c_boundary<morix::ZeroOutcomes<uint32_t>>(
        [&]() -> uint32_t { return plain_copy(kK4XFirmware, workingCopy, image, region); });
}

uint32_t bkfuUpdateGeneric(uint8_t *workingCopy, const uint8_t *image, const ILT_Region_t *region) {
    return morix::at_c_boundary<morix::ZeroOutcomes<uint32_t>>(
        [&]() -> uint32_t { return plain_copy(kGeneric, workingCopy, image, region); });
}

uint32_t bkfuUpdateK4XCRBInitRegion(uint8_t *workingCopy, const uint8_t *image, const ILT_Region_t *region) {
    return morix::at_c_boundary<morix::ZeroOutcomes<uint32_t>>(
        [&]() -> uint32_t { return plain_copy(kCRBInit, workingCopy, image, region); });
}

uint32_t bkfuUpdateK4XVarnickRegion(uint8_t *workingCopy, const uint8_t *image, const ILT_Region_t *region) {
    return morix::at_c_boundary<morix::ZeroOutcomes<uint32_t>>(
        [&]() -> uint32_t { return plain_copy(kVarnick, workingCopy, image, region); });
}

uint32_t bkfuUpdateK4XBootLoaderRegion(uint8_t *workingCopy, const uint8_t *image, const ILT_Region_t *region) {
    return morix::at_c_boundary<morix::ZeroOutcomes<uint32_t>>(
        [&]() -> uint32_t { return plain_copy(kBootLoader, workingCopy, image, region); });
}

uint32_t bkfuUpdateK4XBoardConfigRegion(uint8_t *workingCopy, const uint8_t *image, const ILT_Region_t *region) {
    return morix::at_c_boundary<morix::ZeroOutcomes<uint32_t>>(
        [&]() -> uint32_t { return plain_copy(kBoardConfig, workingCopy, image, region); });
}

uint32_t bkfuUpdateWennaNICBootCode(uint8_t *workingCopy, const uint8_t *image, const ILT_Region_t *region) {
    return morix::at_c_boundary<morix::ZeroOutcomes<uint32_t>>(
        [&]() -> uint32_t { return plain_copy(kWennaNIC, workingCopy, image, region); });
}

uint32_t bkfuUpdateK4XNICPartition(uint8_t *workingCopy, const uint8_t *image, const ILT_Region_t *region) {
    return morix::at_c_boundary<morix::ZeroOutcomes<uint32_t>>(
        [&]() -> uint32_t { return plain_copy(kK4XNICPartition, workingCopy, image, region); });
}

// Although it takes no device ID, this export can still fail after the copy, because its operation
// checks the locator behind the boot code.
uint32_t bkfuUpdateK4XNICBootCode(uint8_t *workingCopy, const uint8_t *image, const ILT_Region_t *region) {
    return morix::at_c_boundary<morix::ZeroOutcomes<uint32_t>>(
        [&]() -> uint32_t { return plain_copy(kK4XNIC, workingCopy, image, region); });
}

// The header-fitting exports take the device ID from the caller, whereas combine_region takes it
// from the family's row. A caller that bypasses the row must pass the matching ID itself.
uint32_t bkfuUpdateK4XFCoEBootCode(uint8_t *workingCopy, const uint8_t *image, const ILT_Region_t *region,
                                   uint16_t deviceID, SBkfuCombineParams params) {
    return morix::at_c_boundary<morix::ZeroOutcomes<uint32_t>>(
        [&]() -> uint32_t { return copy_unbounded(kK4XFCoE, workingCopy, image, region, deviceID, params); });
}

uint32_t bkfuUpdateK4XiSCSIBootCode(uint8_t *workingCopy, const uint8_t *image, const ILT_Region_t *region,
                                    uint16_t deviceID, SBkfuCombineParams params) {
    return morix::at_c_boundary<morix::ZeroOutcomes<uint32_t>>(
        [&]() -> uint32_t { return copy_unbounded(kK4XiSCSI, workingCopy, image, region, deviceID, params); });
}

uint32_t bkfuUpdateWennaFCoEBootCode(uint8_t *workingCopy, const uint8_t *image, const ILT_Region_t *region,
                                     uint16_t deviceID, SBkfuCombineParams params) {
    return morix::at_c_boundary<morix::ZeroOutcomes<uint32_t>>(
        [&]() -> uint32_t { return copy_unbounded(kWennaFCoE, workingCopy, image, region, deviceID, params); });
}

uint32_t bkfuUpdateWennaiSCSIBootCode(uint8_t *workingCopy, const uint8_t *image, const ILT_Region_t *region,
                                      uint16_t deviceID, SBkfuCombineParams params) {
    return morix::at_c_boundary<morix::ZeroOutcomes<uint32_t>>(
        [&]() -> uint32_t { return copy_unbounded(kWennaiSCSI, workingCopy, image, region, deviceID, params); });
}

// Here the region comes before the image, while the update functions above take the image first.
// The answer is also reversed: 0 is success and a nonzero value is the failure code.
uint8_t bkfuCombineK4XImage(uint8_t *workingCopy, const ILT_Region_t *region, const uint8_t *image,
                            SBkfuCombineParams params) {
    return morix::at_c_boundary<CombineOutcomes>(
        [&]() -> uint8_t { return combine_unbounded(CombineFamily::K4X, workingCopy, region, image, params); });
}

uint8_t bkfuCombineWennaImage(uint8_t *workingCopy, const ILT_Region_t *region, const uint8_t *image,
                              SBkfuCombineParams params) {
    return morix::at_c_boundary<CombineOutcomes>(
        [&]() -> uint8_t { return combine_unbounded(CombineFamily::Wenna, workingCopy, region, image, params); });
}

uint8_t bkfuCombineDrusaImage(uint8_t *workingCopy, const ILT_Region_t *region, const uint8_t *image,
                              SBkfuCombineParams params) {
    return morix::at_c_boundary<CombineOutcomes>(
        [&]() -> uint8_t { return combine_unbounded(CombineFamily::Drusa, workingCopy, region, image, params); });
}

// The reserved argument is ignored, and the length is taken from the image's own table instead.
// Success is a count and not a status, so 0 here means that no entry applied.
uint16_t bkfuCombineK4XImageComponentsInBuffer(uint8_t *workingCopy, const uint8_t *image, uint32_t /*reserved*/,
                                               int16_t cardType, SBkfuCombineParams params) {
    return morix::at_c_boundary<WalkOutcomes>(
        [&]() -> uint16_t { return walk_unbounded(CombineFamily::K4X, workingCopy, image, cardType, params); });
}

uint16_t bkfuCombineWennaImageComponentsInBuffer(uint8_t *workingCopy, const uint8_t *image, uint32_t /*reserved*/,
                                                 int16_t cardType, SBkfuCombineParams params) {
    return morix::at_c_boundary<WalkOutcomes>(
        [&]() -> uint16_t { return walk_unbounded(CombineFamily::Wenna, workingCopy, image, cardType, params); });
}

uint16_t bkfuCombineDrusaImageComponentsInBuffer(uint8_t *workingCopy, const uint8_t *image, uint32_t /*reserved*/,
                                                 int16_t cardType, SBkfuCombineParams params) {
    return morix::at_c_boundary<WalkOutcomes>(
        [&]() -> uint16_t { return walk_unbounded(CombineFamily::Drusa, workingCopy, image, cardType, params); });
}

}  // extern "C"
