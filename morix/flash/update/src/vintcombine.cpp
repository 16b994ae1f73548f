// The Vint family's combined flash buffer: the components of the image that
// belong to this adapter's card type and chip revision, each at its image
// offset through the writer of its region; the boot code and the three
// payload tables (firmware preload, FC board config with its serdes table,
// Duv board config) fitted to the adapter; and the image layout table at
// the start with a fresh time stamp. The Vint update writes every region
// from that buffer.
#include "vintcombine_internal.h"
#include "morix_boundary.h"

#include "biosutils_internal.h"
#include "iltentry_internal.h"
#include "k4xoptionrom_internal.h"
#include "morix/logmessage.h"
#include "morix/tablesignatures.h"

#include "brenik/byteorder.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace {

using brenik::le::load32;
using brenik::le::store16;
using brenik::le::store32;
using morix::ComponentWriter;

// ---- payload tables ---------------------------------------------------------------

constexpr std::size_t kVersionAt = 4;
// The checksum is the table's third word, so it lies inside the range that is summed; restamp has
// to clear it before it sums the table again.
constexpr std::size_t kChecksumAt = 8;
// Counted in 32-bit words, not bytes: a stored 128 stands for 512 bytes, and valid_table converts
// it before it compares it with a buffer size.
constexpr std::size_t kLengthAt = 12;
constexpr std::size_t kSubVendorAt = 16;
constexpr std::size_t kSubSystemAt = 18;
// The Duv table names the adapter a second time, subsystem device first.
constexpr std::size_t kDuvSubSystemAgainAt = 264;
// The second pair runs the other way round from the one at 16 and 18, so copying those four bytes
// here as a block would swap the two IDs.
constexpr std::size_t kDuvSubVendorAgainAt = 266;

// 18 + 2 = 20 bytes. A buffer of at least this size holds every fixed field that is read or
// written for the tables that name the adapter once.
constexpr std::size_t kHeaderEnd = kSubSystemAt + 2;
// 266 + 2 = 268 bytes, because adapt_table also writes the second ID pair of this kind.
constexpr std::size_t kDuvHeaderEnd = kDuvSubVendorAgainAt + 2;

// The four checks share one function shape so that a TableKind can point at any of them; the Duv
// check leaves the decision to isDUVBoardConfigImage instead of comparing with one constant.
bool fc_board_config_signature(std::uint32_t word) { return word == VINT_FC_BOARD_CONFIG_SIGNATURE; }
bool fc_serdes_signature(std::uint32_t word) { return word == VINT_FC_SERDES_SIGNATURE; }
bool fw_preload_signature(std::uint32_t word) { return word == VINT_FW_PRELOAD_SIGNATURE; }
bool duv_board_config_signature(std::uint32_t word) { return isDUVBoardConfigImage(word) != 0; }

// One kind of payload table: how its signature is recognised and how far
// its header (identity fields included) reaches.
struct TableKind {
    const char *routine;
    const char *name;
    bool (*signature_matches)(std::uint32_t);
    // The least buffer size valid_table accepts. It must reach past the highest offset adapt_table
    // writes for the kind, as no later step checks the size for the ID fields.
    std::size_t header_end;
    // Setting this needs a header_end of at least 268.
    bool names_twice;  // the IDs again at 264 (SSDID) and 266 (SSVID)
};

constexpr TableKind kFwPreload{"UpdateFWAPreloadBuffer", "FW preload", fw_preload_signature, kHeaderEnd, false};
constexpr TableKind kFcBoardConfig{"UpdateFBCBuffer", "FC board config", fc_board_config_signature, kHeaderEnd, false};
// Carries the same routine name as the board config, because UpdateFBCBuffer adapts both tables in
// one call; the table name tells their log lines apart.
constexpr TableKind kFcSerdes{"UpdateFBCBuffer", "FC serdes", fc_serdes_signature, kHeaderEnd, false};
constexpr TableKind kDuvBoardConfig{"UpdateDUVBrdCfgBuffer", "DUV board config", duv_board_config_signature,
                                    kDuvHeaderEnd, true};

// The table's words when it is valid: its header lies in the buffer, its
// signature matches, its length lies in the buffer and its words over that
// length add up to 0. Nothing otherwise (with the reason in the debug log).
std::optional<std::span<std::uint8_t>> valid_table(const TableKind &kind, std::span<std::uint8_t> table) {
    // Has to come first: the loads below read at fixed offsets without a check of their own. An
    // empty span fails here too, which is how a region too short to hold a serdes table is
    // refused.
    if (table.size() < kind.header_end) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: %s table header needs %zu bytes, %zu given!", kind.routine, kind.name,
                       kind.header_end, table.size());
        return std::nullopt;
    }
    // Signature and version are logged before they are judged, so the debug log also shows what a
    // refused table contained.
    const std::uint32_t signature = load32(table.data());
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: %s Signature=0x%08X", kind.routine, kind.name, signature);
    // The version is stored with its last part first: bytes 4, 3, 2, 1 at offsets 4 to 7 are
    // logged as 1.2.3.4.
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: %s version %d.%d.%d.%d", kind.routine, kind.name, table[kVersionAt + 3],
                   table[kVersionAt + 2], table[kVersionAt + 1], table[kVersionAt]);
    // The length and checksum are looked at only after this match, as they mean nothing in data of
    // another kind.
    if (!kind.signature_matches(signature)) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: Invalid %s signature!", kind.routine, kind.name);
        return std::nullopt;
    }
    // For example, 0x40000000 words make 2^32 bytes; a 32-bit product would be 0 and would pass
    // the size test below.
    const std::uint32_t words = load32(table.data() + kLengthAt);
    // In 64 bits: a length near 2^32 words must not wrap into a small span.
    const std::uint64_t bytes = std::uint64_t{words} * 4;
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: %s length %u words", kind.routine, kind.name, words);
    // The table may be shorter than its buffer: 100 words in 1024 bytes take the first 400, and
    // the other 624 stay out of the sum.
    if (bytes > table.size()) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: %s length 0x%llX bytes passes its %zu bytes!", kind.routine, kind.name,
                       static_cast<unsigned long long>(bytes), table.size());
        return std::nullopt;
    }
    // Runs after the length test because it reads that many words from a bare pointer. The log
    // line on failure shows the stored checksum, not the sum that was found.
    if (HLPR_Sum32(table.data(), words) != 0) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: %s checksum 0x%08X does not add up!", kind.routine, kind.name,
                       load32(table.data() + kChecksumAt));
        return std::nullopt;
    }
    // Exactly the summed range goes back to the caller, so that a new checksum is computed over
    // the same words as the one just checked.
    return table.first(static_cast<std::size_t>(bytes));
}

// The stored checksum makes the table's words over its length add up to 0.
void restamp(const TableKind &kind, std::span<std::uint8_t> table, std::span<const std::uint8_t> words) {
    // With the old checksum left in place, it would enter the new sum. `words` views the same
    // bytes as `table`, so the sum sees this zero and the IDs written before it.
    store32(table.data() + kChecksumAt, 0);
    // Back from bytes to words, 400 bytes giving 100; there is no remainder, since valid_table
    // made the span from a word count times 4.
    const std::uint32_t checksum = HLPR_Sum32(words.data(), static_cast<std::uint32_t>(words.size() / 4));
    store32(table.data() + kChecksumAt, checksum);
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: %s new checksum 0x%08X", kind.routine, kind.name, checksum);
}

// Validates the table at the start of `table` and, with an identity record,
// writes the adapter's IDs into its header and a new checksum.
std::uint32_t adapt_table(const TableKind &kind, std::span<std::uint8_t> table, const SAdapterImageInfo *info) {
    // Validation comes before the first store, for two reasons: a refused table keeps its bytes
    // unchanged, and the stored checksum can only be tested against the old IDs.
    const std::optional<std::span<std::uint8_t>> words = valid_table(kind, table);
    if (!words) return VINT_TABLE_INVALID;
    // Without an identity the call is a validation only, yet it answers with the same status as a
    // rewrite. Of the exported routines only UpdateDUVBrdCfgBuffer gets here with a null record;
    // the other two return earlier.
    if (info == nullptr) return VINT_TABLE_UPDATED;
    // The header fields are 16 bits wide and little-endian: an ID of 0x1234 is stored as the bytes
    // 34 12.
    const auto vendor = static_cast<std::uint16_t>(info->SSVID);
    const auto device = static_cast<std::uint16_t>(info->SSDID);
    store16(table.data() + kSubVendorAt, vendor);
    store16(table.data() + kSubSystemAt, device);
    // valid_table has already asked for 268 bytes for this kind, so both stores lie within the
    // buffer.
    if (kind.names_twice) {
        store16(table.data() + kDuvSubSystemAgainAt, device);
        store16(table.data() + kDuvSubVendorAgainAt, vendor);
    }
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: %s SSVID=0x%X SSDID=0x%X", kind.routine, kind.name, vendor, device);
    // Must stay behind the last ID store; a field changed after it would leave the table with a
    // checksum that no longer fits.
    restamp(kind, table, *words);
    return VINT_TABLE_UPDATED;
}

// Does not test the pointer: the exported routines deal with a null table before they call it.
std::span<std::uint8_t> buffer_of(std::uint8_t *table, std::uint32_t size, const char *routine) {
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: buffer of %u bytes", routine, size);
    return {table, size};
}

// ---- region writers ---------------------------------------------------------------

enum class Writer { Copy, BootCode, FwPreload, FcBoardConfig, DuvBoardConfig };

using TableRoutine = std::uint32_t (*)(std::uint8_t *, std::uint32_t, const SAdapterImageInfo *);

// Copies the component within both buffers, then adapts its table where it
// landed in the flash buffer.
int write_payload(TableRoutine routine, const char *writer, std::span<std::uint8_t> flash,
                  std::span<const std::uint8_t> image, const ILT_Region_t &entry, const SAdapterImageInfo &info) {
    // The entry keeps its offset and length in low and high halves. The same offset places the
    // component in the flash buffer, so it is needed again to find the table after the copy.
    const std::uint32_t offset = HLPR_GetDoubleWord(entry.offsetLow, entry.offsetHigh);
    const std::uint32_t length = HLPR_GetDoubleWord(entry.lengthLow, entry.lengthHigh);
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: region length %u", writer, length);
    // The table is adapted in the flash buffer and not in the image, which is read-only here and
    // stays as it was loaded. If the table is refused afterwards, the copied bytes remain in the
    // flash buffer, so a caller has to heed the result before using it.
    if (morix::write_image_component(ComponentWriter::GenericImageRegion, flash, image, entry, 0, info) !=
        COMPONENT_WRITTEN) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: failed!", writer);
        return COMPONENT_FAILED;
    }
    // The copy succeeded, so offset + length lies within the flash buffer.
    if (routine(flash.data() + offset, length, &info) != VINT_TABLE_UPDATED) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: failed!", writer);
        return COMPONENT_FAILED;
    }
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: Return OK", writer);
    return COMPONENT_WRITTEN;
}

// This and the two writers after it only bind a table routine and a log name to write_payload. The
// combine walk and the exported region functions both come through them, so either way a region
// gets the same treatment.
int write_fw_preload(std::span<std::uint8_t> flash, std::span<const std::uint8_t> image, const ILT_Region_t &entry,
                     const SAdapterImageInfo &info) {
    return write_payload(UpdateFWAPreloadBuffer, "UpdateFWAPreloadImageRegion", flash, image, entry, info);
}
int write_fc_board_config(std::span<std::uint8_t> flash, std::span<const std::uint8_t> image, const ILT_Region_t &entry,
                          const SAdapterImageInfo &info) {
    return write_payload(UpdateFBCBuffer, "UpdateFCBoardCfgImageRegion", flash, image, entry, info);
}
int write_duv_board_config(std::span<std::uint8_t> flash, std::span<const std::uint8_t> image,
                           const ILT_Region_t &entry, const SAdapterImageInfo &info) {
    return write_payload(UpdateDUVBrdCfgBuffer, "UpdateDUVBoardCfgImageRegion", flash, image, entry, info);
}

// One region code of the family: its writer, the code its failure gives and
// the debug lines around it.
struct VintRow {
    // Sixteen bits, because region codes such as 0x103 do not fit a byte.
    std::uint16_t region;
    Writer writer;
    // What combine_vint_image returns when the writer fails. Rows may share a code, as 0x07 and
    // 0x11 do, so the log line and not the code tells which region failed.
    std::uint8_t failure;
    const char *adding;
    // Logged only after the writer succeeded; an `adding` line without its `added` line marks the
    // failing region.
    const char *added;
};

// To support another region, add a row here, and a Writer value if neither a plain copy nor an
// existing writer fits. A code without a row is skipped and does not count as a failure.
constexpr VintRow kVintRows[] = {
    {0x01, Writer::Copy, VINT_COMBINE_RISC_FIRMWARE_FAILED, "CombineVintImage: Adding FC Risc Fw...",
     "CombineVintImage: FC Risc Fw added."},
    {0x07, Writer::BootCode, VINT_COMBINE_BOOT_CODE_FAILED, "CombineVintImage: Adding FC Bootcode region...",
     "CombineVintImage: FC Bootcode region added."},
    {0x11, Writer::BootCode, VINT_COMBINE_BOOT_CODE_FAILED, "CombineVintImage: Adding FC Bootcode Exp. region...",
     "CombineVintImage: FC Bootcode Exp. region added."},
    {0x13, Writer::FwPreload, VINT_COMBINE_FW_PRELOAD_FAILED, "CombineVintImage: Adding FW Preload region...",
     "CombineVintImage: FW Preload region added."},
    {0x9E, Writer::Copy, VINT_COMBINE_SIGNATURE_FAILED, "CombineVintImage: Adding signature region...",
     "CombineVintImage: Signature region added."},
    {0xBA, Writer::FcBoardConfig, VINT_COMBINE_FC_BOARD_CONFIG_FAILED,
     "CombineVintImage: Adding FC Board Config region...", "CombineVintImage: FC Board Config region added."},
    {0xCF, Writer::DuvBoardConfig, VINT_COMBINE_DUV_BOARD_CONFIG_FAILED,
     "CombineVintImage: Adding DUV Board Config region...", "CombineVintImage: DUV Board Config region added."},
    {0xD1, Writer::Copy, VINT_COMBINE_DUV_FAILED, "CombineVintImage: Adding DUV Fw region...",
     "CombineVintImage: DUV Fw region added."},
    {0xD2, Writer::Copy, VINT_COMBINE_DUV_FAILED, "CombineVintImage: Adding DUV Soft ROM region...",
     "CombineVintImage: DUV Soft ROM region added."},
    {0xD3, Writer::Copy, VINT_COMBINE_MPI_FIRMWARE_FAILED, "CombineVintImage: Adding MPI Fw region...",
     "CombineVintImage: MPI Fw region added."},
    // The extended MPI firmware has no code of its own: a copy that cannot
    // be made fails the walk all the same.
    {0xE1, Writer::Copy, VINT_COMBINE_FAILED, "CombineVintImage: Adding Ext. MPI Fw region...",
     "CombineVintImage: Ext. MPI Fw region added."},
    {0x101, Writer::Copy, VINT_COMBINE_MPI_SOFTROM_FAILED, "CombineVintImage: Adding MPI Soft ROM region...",
     "CombineVintImage: MPI Soft ROM region added."},
    {0x102, Writer::Copy, VINT_COMBINE_PCIE_SERDES_FAILED, "CombineVintImage: Adding PCIe Serdes region...",
     "CombineVintImage: PCIe Serdes region added."},
    {0x103, Writer::Copy, VINT_COMBINE_FC_SOFTROM_FAILED, "CombineVintImage: Adding FC Soft ROM region...",
     "CombineVintImage: FC Soft ROM region added."},
};

// Maps a row's writer to the call that does the work. The plain copy and the boot code share
// write_image_component; the three payload writers also adapt a table after the copy.
int run_writer(Writer writer, std::span<std::uint8_t> flash, std::span<const std::uint8_t> image,
               const ILT_Region_t &entry, const SAdapterImageInfo &info) {
    switch (writer) {
    case Writer::Copy:
        return morix::write_image_component(ComponentWriter::GenericImageRegion, flash, image, entry, 0, info);
    // Boot code is the one writer that hands over the adapter's PCI device ID; the plain copies
    // pass 0 in that place.
    case Writer::BootCode:
        return morix::write_image_component(ComponentWriter::CNAFCoEBootCode, flash, image, entry, info.PciDeviceId,
                                            info);
    case Writer::FwPreload: return write_fw_preload(flash, image, entry, info);
    case Writer::FcBoardConfig: return write_fc_board_config(flash, image, entry, info);
    case Writer::DuvBoardConfig: return write_duv_board_config(flash, image, entry, info);
    }
    // Reached only with a value outside the enumeration. The switch has no default, so a compiler
    // that warns about unhandled enumerators can point out a new Writer left out above.
    return COMPONENT_FAILED;
}

}  // namespace

namespace morix {

// Puts one component into the flash buffer: it looks up the row for the entry's region code, runs
// that row's writer and returns 0 or the row's failure code. It does not compare card type or chip
// revision itself, only logs them; choosing the entries is left to the walk in
// combine_vint_components.
std::uint8_t combine_vint_image(std::span<std::uint8_t> flash, const ILT_Region_t &entry,
                                std::span<const std::uint8_t> image, const SAdapterImageInfo &info) {
    const std::uint16_t region = entry.regionCode;
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "CombineVintImage: fcDeviceID=0x%x", info.PciDeviceId);
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "CombineVintImage: ChipRevision=0x%x", info.ChipRevision);
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "CombineVintImage: SwapModeCardType=0x%x", entry.swapModeCardType);
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "CombineVintImage: RegionType=0x%x, region ChipRevision=0x%x", region,
                   entry.chipRevision);

    const VintRow *row = morix::region_row(kVintRows, region);
    // An unknown region gives 0, so a walk goes on with the remaining components of an image that
    // carries regions this table does not list.
    if (row == nullptr) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "CombineVintImage: Unrecognized Image region 0x%X...", region);
        return 0;
    }
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s", row->adding);
    if (run_writer(row->writer, flash, image, entry, info) != COMPONENT_WRITTEN) return row->failure;
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s", row->added);
    return 0;
}

// Hands the shared walk a callback that places one entry at a time. The callback captures by
// reference, so it must not outlive this call.
std::uint16_t combine_vint_components(std::span<std::uint8_t> flash, std::span<const std::uint8_t> image,
                                      std::uint16_t card_type, std::uint16_t chip_revision,
                                      const SAdapterImageInfo &info) {
    // The walk is shared with another family and reports its own failures with
    // PELKO_COMBINE_FAILED; callers here test for the Vint name, so the two values have to stay
    // equal.
    static_assert(VINT_COMBINE_FAILED == PELKO_COMBINE_FAILED, "one failure code for the shared walk");
    return combine_applying_components(
        flash, image, card_type, chip_revision, "CombineVintImageComponentsInBuffer",
        [&](const ILT_Region_t &entry) { return combine_vint_image(flash, entry, image, info); });
}

}  // namespace morix

extern "C" {

// Adapts the firmware preload table in place. A null table counts as nothing to do and gives
// VINT_TABLE_UPDATED, while a missing identity is an error of its own, told apart from an invalid
// table.
uint32_t UpdateFWAPreloadBuffer(uint8_t *table, uint32_t size, const SAdapterImageInfo *info) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        if (table == nullptr) return VINT_TABLE_UPDATED;
        if (info == nullptr) {
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "UpdateFWAPreloadBuffer: no adapter identity!");
            return VINT_TABLE_NO_IDENTITY;
        }
        return adapt_table(kFwPreload, buffer_of(table, size, "UpdateFWAPreloadBuffer"), info);
    });
}

// Adapts two tables in one region: the board config at its start and the serdes table at
// VINT_FC_SERDES_TABLE_OFFSET. Each has its own length and checksum, and both must be valid for
// VINT_TABLE_UPDATED.
uint32_t UpdateFBCBuffer(uint8_t *table, uint32_t size, const SAdapterImageInfo *info) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        if (table == nullptr) return VINT_TABLE_UPDATED;
        if (info == nullptr) {
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "UpdateFBCBuffer: no adapter identity!");
            return VINT_TABLE_NO_IDENTITY;
        }
        const std::span<std::uint8_t> region = buffer_of(table, size, "UpdateFBCBuffer");
        // A refused board config ends the call before the serdes table is touched.
        if (const std::uint32_t status = adapt_table(kFcBoardConfig, region, info); status != VINT_TABLE_UPDATED)
            return status;
        // The board config stays rewritten when its serdes table is refused.
        const std::span<std::uint8_t> serdes = region.size() > VINT_FC_SERDES_TABLE_OFFSET
                                                   ? region.subspan(VINT_FC_SERDES_TABLE_OFFSET)
                                                   : std::span<std::uint8_t>{};
        // When the region ends at or before the serdes offset, the span is empty and valid_table
        // refuses it, so the result is VINT_TABLE_INVALID and not a silent success.
        return adapt_table(kFcSerdes, serdes, info);
    });
}

// Unlike its two siblings it accepts a null identity and then only validates the table, leaving
// its bytes alone.
uint32_t UpdateDUVBrdCfgBuffer(uint8_t *table, uint32_t size, const SAdapterImageInfo *info) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        if (table == nullptr) return VINT_TABLE_UPDATED;
        if (info == nullptr)
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "UpdateDUVBrdCfgBuffer: no adapter identity, validating");
        return adapt_table(kDuvBoardConfig, buffer_of(table, size, "UpdateDUVBrdCfgBuffer"), info);
    });
}

// The C entry for one region: it turns pointers and byte counts into spans and runs the same
// writer as the combine walk. The identity comes by value, and the writer is given a reference to
// that copy.
int UpdateFWAPreloadImageRegion(uint8_t *flash, uint32_t flash_size, const uint8_t *image, uint32_t image_size,
                                const ILT_Region_t *entry, SAdapterImageInfo info) {
    return morix::at_c_boundary<morix::ZeroOutcomes<int>>([&]() -> int {
        // Tested before the spans are made and the entry is dereferenced; a null argument gives
        // COMPONENT_FAILED.
        if (flash == nullptr || image == nullptr || entry == nullptr) return COMPONENT_FAILED;
        return write_fw_preload(std::span(flash, flash_size), std::span(image, image_size), *entry, info);
    });
}

int UpdateFCBoardCfgImageRegion(uint8_t *flash, uint32_t flash_size, const uint8_t *image, uint32_t image_size,
                                const ILT_Region_t *entry, SAdapterImageInfo info) {
    return morix::at_c_boundary<morix::ZeroOutcomes<int>>([&]() -> int {
        if (flash == nullptr || image == nullptr || entry == nullptr) return COMPONENT_FAILED;
        return write_fc_board_config(std::span(flash, flash_size), std::span(image, image_size), *entry, info);
    });
}

int UpdateDUVBoardCfgImageRegion(uint8_t *flash, uint32_t flash_size, const uint8_t *image, uint32_t image_size,
                                 const ILT_Region_t *entry, SAdapterImageInfo info) {
    return morix::at_c_boundary<morix::ZeroOutcomes<int>>([&]() -> int {
        if (flash == nullptr || image == nullptr || entry == nullptr) return COMPONENT_FAILED;
        return write_duv_board_config(std::span(flash, flash_size), std::span(image, image_size), *entry, info);
    });
}

// The C form of combine_vint_image. The function itself is passed to the shared combine_image_c
// together with the raw arguments, and VINT_COMBINE_FAILED is the status given to the boundary.
uint8_t CombineVintImage(uint8_t *flash, uint32_t flash_size, const ILT_Region_t *entry, const uint8_t *image,
                         uint32_t image_size, SAdapterImageInfo info) {
    return morix::at_c_boundary<brenik::StatusOutcomes<uint8_t, VINT_COMBINE_FAILED>>([&]() -> uint8_t {
        return morix::combine_image_c(morix::combine_vint_image, "CombineVintImage", flash, flash_size, entry, image,
                                      image_size, info);
    });
}

// The C form of combine_vint_components. The lambda receives the buffers as spans and adds the
// card type, chip revision and identity, which the shared helper does not take.
uint16_t CombineVintImageComponentsInBuffer(uint8_t *flash, uint32_t flash_size, const uint8_t *image,
                                            uint32_t image_size, uint16_t /*count*/, uint16_t card_type,
                                            uint16_t chip_revision, SAdapterImageInfo info) {
    return morix::at_c_boundary<brenik::StatusOutcomes<uint16_t, VINT_COMBINE_FAILED>>([&]() -> uint16_t {
        return morix::combine_components_c("CombineVintImageComponentsInBuffer", flash, flash_size, image, image_size,
                                           [&](std::span<std::uint8_t> buffer, std::span<const std::uint8_t> bytes) {
                                               return morix::combine_vint_components(buffer, bytes, card_type,
                                                                                     chip_revision, info);
                                           });
    });
}

}  // extern "C"
