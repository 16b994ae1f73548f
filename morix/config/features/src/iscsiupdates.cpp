// The iSCSI areas of a converged adapter written from manufacturing data
// files: the factory defaults (0x6F) with the firmware control block made
// from them (0x69), the parameters (0x65), and the control block rebuilt
// from the factory defaults already in flash. Each update reads the board
// configuration, builds the area image from the file, lets the pure sealing
// step put in the adapter's own names, addresses and checksum, and only then
// writes; nothing is read back.
#include "morix/iscsiupdates.h"

#include "brdcfg_internal.h"
#include "iscsiconfigs_internal.h"
#include "morix_boundary.h"

#include "morix/adaptersubsystemid.h"
#include "morix/chiptype.h"
#include "morix/flashversions.h"
#include "morix/fwtableutils.h"
#include "morix/logmessage.h"
#include "morix/nvrampack.h"
#include "morix/regionaccess.h"
#include "morix/sdmdevice.h"

#include "field_text.h"
#include "modeltext.h"
#include "tablecommands.h"

#include "bksdm/sd_api.h"
#include "brenik/byteorder.h"
#include "adapter_texts.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace morix::iscsi {
namespace {

namespace le = brenik::le;
// Builds the images of the iSCSI flash areas and writes them, with five public operations sharing
// one path through run. A constant Member describes each operation's chips, family and failure
// rules, and a Run carries the device, file and last write answer from step to step. An update
// admits the port, reads and checks the board configuration, lays the data file into a
// region-sized buffer, seals the record and then writes it; the rebuild starts from the factory
// defaults in flash. Steps return an optional End, where empty means go on, and report turns the
// final End into the user's message and the returned status.
constexpr std::size_t kRecordFunctions = 32;
// Port 1's two function blocks take 1536 bytes, record bytes 32-1567, so port 2's begin at 32 +
// 1536 = 1568.
constexpr std::size_t kPort2Functions = kRecordFunctions + ISCSI_PORT_CONTROL_BLOCK_SIZE;
// One past port 2's last byte, 1568 + 1536 = 3104: the shortest record from which both ports can
// be copied.
constexpr std::size_t kPopulatedRecord = kPort2Functions + ISCSI_PORT_CONTROL_BLOCK_SIZE;
constexpr std::size_t kChecksumField = 4;
// The 16-bit checksum takes the last two bytes of the 2048-byte parameters record; the factory
// defaults keep a 32-bit one at bytes 4-7 instead.
constexpr std::size_t kParametersChecksum = 2046;

void checksum_error(const char* fn) { TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: Checksum Calculation Error.\n", fn); }

}  // namespace

std::uint32_t seal_factory_defaults(ConvergedFamily family, std::span<std::uint8_t> image,
                                    std::span<const std::uint8_t> board) {
    if (image.size() < ISCSI_FACTORY_DEFAULTS_SIZE) return 13;
    // A view, not a copy: the IQNs and the checksum land in the caller's image. The checksum
    // covers only these 6176 bytes, so whatever fills the rest of the region has no effect on it.
    const auto record = image.first(ISCSI_FACTORY_DEFAULTS_SIZE);
    if (!factory_defaults_valid(family, record, board)) return 13;
    // The IQNs lie inside the summed record, so they must be in place before the checksum is
    // taken.
    if (!derive_iqns(family, record, board)) return 13;
    // The validity check looks at the signature and ids only; it runs again
    // on the record as it will be written.
    if (!factory_defaults_valid(family, record, board)) return 13;
    // factory_defaults_checksum zeroes bytes 4-7 and returns the two's complement of the sum, and
    // this happens before the store. If the other words add up to 0x12345678, then 0xEDCBA988 is
    // stored and the whole record sums to 0 modulo 2^32.
    le::store32(record, kChecksumField, factory_defaults_checksum(record));
    if (factory_defaults_sum(record) != 0) {
        checksum_error("seal_factory_defaults");
        return 14;
    }
    return 0;
}

std::uint32_t seal_parameters(ConvergedFamily family, std::span<std::uint8_t> image,
                              std::span<const std::uint8_t> board) {
    if (image.size() < ISCSI_PARAMETERS_SIZE) return 13;
    const auto record = image.first(ISCSI_PARAMETERS_SIZE);
    // The MACs go in first because they are part of what is summed. There is no signature or id
    // check as for the factory defaults: derive_macs refuses only short spans.
    if (!derive_macs(family, record, board)) return 13;
    log_parameters(family, record, board);
    // Same scheme in 16 bits: a sum of 0x1234 over the other words stores 0xEDCC, and the total
    // wraps to 0. The log line above is written earlier, so it shows the checksum that was in the
    // image before this one.
    le::store16(record, kParametersChecksum, parameters_checksum(record));
    if (parameters_sum(record) != 0) {
        checksum_error("seal_parameters");
        return 14;
    }
    return 0;
}

bool populate_control_block(std::span<const std::uint8_t> record, std::span<std::uint8_t> image) {
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "PopulateIFCBfromIscsiFactoryDefaults: %u bytes to copy per port",
                   ISCSI_PORT_CONTROL_BLOCK_SIZE);
    // Both sizes are tested before the first copy, so a refusal leaves the image untouched. The
    // image must reach the end of port 2's block, 32768 + 1536 = 34,304 bytes.
    if (record.size() < kPopulatedRecord || image.size() < ISCSI_CONTROL_BLOCK_MIN_SIZE) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG,
                       "PopulateIFCBfromIscsiFactoryDefaults: record of %zu bytes or control block of %zu bytes "
                       "cannot take the two ports' blocks",
                       record.size(), image.size());
        return false;
    }
    std::ranges::copy(record.subspan(kRecordFunctions, ISCSI_PORT_CONTROL_BLOCK_SIZE), image.begin());
    // The ports' blocks adjoin in the record but not in the image: bytes 1536-32767 between them
    // keep what the caller filled in.
    std::ranges::copy(record.subspan(kPort2Functions, ISCSI_PORT_CONTROL_BLOCK_SIZE),
                      image.begin() + ISCSI_PORT2_CONTROL_BLOCK_OFFSET);
    return true;
}

}  // namespace morix::iscsi

namespace {

using morix::ConvergedFamily;
using morix::inventory::format_message;
namespace le = brenik::le;
namespace text = morix::brdcfg::text;
namespace itext = morix::iscsi::text;

constexpr std::uint32_t kBoardRegion = BRDCFG_REGION;
constexpr std::uint32_t kDefaultsRegion = ISCSI_FACTORY_DEFAULTS_REGION;
constexpr std::uint32_t kParametersRegion = ISCSI_PARAMETERS_REGION;
constexpr std::uint32_t kControlBlockRegion = ISCSI_FW_CONTROL_BLOCK_REGION;

// The answer of a write that was stored but takes effect only after a reset. It counts as written,
// and what the caller is told about it depends on the family.
constexpr SDStatusCode kNotActivated = morix::tables::kResetRefused;
constexpr std::uint32_t kNotSupported = 7;
constexpr std::uint32_t kCorrupted = 13;
constexpr std::uint32_t kChecksumWrong = 14;
constexpr std::uint32_t kUnreadable = REGION_READ_FAILED;
constexpr std::uint32_t kNoMemory = MORIX_TOOL_OUT_OF_MEMORY;

// The K4X and Wenna lists decide which operation accepts a port: they have no chip type in common,
// so a port passes the admission of one family only.
constexpr std::array<CoreYdqType, 3> kK4xChips = {16, 17, 18};
constexpr std::array<CoreYdqType, 3> kWennaChips = {21, 24, 26};
// Narrower than the Wenna update list: chip type 26 can be updated from a file, but the rebuild
// refuses it.
constexpr std::array<CoreYdqType, 2> kRebuildChips = {21, 24};

// How a failure before the data file is read is told: not at all, with
// "Unable to retrieve firmware area data of this HBA %u (%s)!", or through
// the member's message table.
enum class Tell { silent, unreadable, table };
// Such a failure: a fixed status (0: the region layer's own) and its telling.
struct EarlyRule {
    std::uint32_t status;
    Tell tell;
};
// Unscoped so that the values serve directly as indexes into the rule tables below, whose rows
// follow this order; kEarlyKinds is their count. A new kind needs a row at the same place in all
// four tables.
enum Early { board_size, board_memory, board_read, board_checksum, area_size, area_memory, kEarlyKinds };

enum class Kind { k4x_defaults, wenna_defaults, k4x_parameters, wenna_parameters, rebuild };

// One operation: what it accepts and how its early failures are told.
struct Member {
    // Used only as the prefix of the debug lines, so it carries the exported function's name.
    const char* fn;
    Kind kind;
    ConvergedFamily family;
    // A view of one of the chip arrays above, which have static storage and therefore outlive the
    // constant.
    std::span<const CoreYdqType> chips;
    std::array<EarlyRule, kEarlyKinds> early;
};

// Shared by both K4X updates. Only a failed board read is told to the user; the other early
// failures end with just a log line and the status. A size query that fails with status 5, for
// instance, returns 5 without a message.
constexpr std::array<EarlyRule, kEarlyKinds> kK4xEarly = {{{0, Tell::silent},
                                                           {kNoMemory, Tell::silent},
                                                           {0, Tell::unreadable},
                                                           {kChecksumWrong, Tell::silent},
                                                           {0, Tell::silent},
                                                           {kNoMemory, Tell::silent}}};
// Both size failures become 36, which message_of turns into the unreadable-area text for this
// operation. A failed board read keeps the region layer's own status.
constexpr std::array<EarlyRule, kEarlyKinds> kWennaDefaultsEarly = {{{kUnreadable, Tell::table},
                                                                     {kNoMemory, Tell::table},
                                                                     {0, Tell::table},
                                                                     {kChecksumWrong, Tell::table},
                                                                     {kUnreadable, Tell::table},
                                                                     {kNoMemory, Tell::table}}};
// Region failures keep their own status here. The board's size failure is told as unreadable
// directly; the others take the table, where a status without an entry gives the read error with
// the file name.
constexpr std::array<EarlyRule, kEarlyKinds> kWennaParametersEarly = {{{0, Tell::unreadable},
                                                                       {kNoMemory, Tell::table},
                                                                       {0, Tell::table},
                                                                       {kChecksumWrong, Tell::table},
                                                                       {0, Tell::table},
                                                                       {kNoMemory, Tell::table}}};
// The rebuild reads no board; its region failures are all 36.
constexpr std::array<EarlyRule, kEarlyKinds> kRebuildEarly = {{{kUnreadable, Tell::table},
                                                               {kNoMemory, Tell::table},
                                                               {kUnreadable, Tell::table},
                                                               {kChecksumWrong, Tell::table},
                                                               {kUnreadable, Tell::table},
                                                               {kNoMemory, Tell::table}}};

constexpr Member kK4xDefaults{"UpdateAdapterIscsiFactoryDefaultsFromDatFile", Kind::k4x_defaults, ConvergedFamily::k4x,
                              kK4xChips, kK4xEarly};
constexpr Member kWennaDefaults{"UpdateWennaAdapterIscsiFactoryDefaultsFromDatFile", Kind::wenna_defaults,
                                ConvergedFamily::wenna, kWennaChips, kWennaDefaultsEarly};
constexpr Member kK4xParameters{"UpdateAdapterIscsiParametersFromDatFile", Kind::k4x_parameters, ConvergedFamily::k4x,
                                kK4xChips, kK4xEarly};
constexpr Member kWennaParameters{"UpdateWennaAdapterIscsiParametersFromDatFile", Kind::wenna_parameters,
                                  ConvergedFamily::wenna, kWennaChips, kWennaParametersEarly};
constexpr Member kRebuild{"PopulateIscsiFwCtrBlkFromIscsiFactoryDefaults", Kind::rebuild, ConvergedFamily::wenna,
                          kRebuildChips, kRebuildEarly};

bool is_k4x(const Member& m) { return m.family == ConvergedFamily::k4x; }
// False for the rebuild as well as for the parameters, so only the two file updates of the factory
// defaults get their record size and 0xFF fill from it.
bool is_defaults(const Member& m) { return m.kind == Kind::k4x_defaults || m.kind == Kind::wenna_defaults; }

// How an operation ends: its status and what it tells.
struct End {
    std::uint32_t status;
    Tell tell = Tell::table;
};

// One running operation.
struct Run {
    // Both references must outlive the Run; it lives on run's stack, next to the caller's device
    // and a static Member.
    const Member& member;
    SDMDevice& device;
    const char* file;   // as shown in messages
    std::string model;  // the display model of the member's family
    // Set by write_region and read by message_of, so a write-failure status must be returned
    // before any further write replaces the answer.
    SDStatusCode last_write = 0;
};

std::string model_for(const Member& m, const SDMDevice& device) {
    return is_k4x(m) ? morix::tables::model_of(device) : morix::inventory::raw_model(device);
}

// Called for the three write-failure statuses only, so the default case stands for the control
// block.
const char* area_of(std::uint32_t status) {
    switch (status) {
    case ISCSI_FACTORY_DEFAULTS_WRITE_FAILED: return itext::kDefaultsArea;
    case ISCSI_PARAMETERS_WRITE_FAILED: return itext::kParametersArea;
    default: return itext::kControlBlockArea;
    }
}

std::string unreadable_text(const Run& r) {
    return format_message(text::kUnreadable, r.device.DeviceNumber, r.model.c_str());
}

// The message table of the updates and the rebuild.
std::string message_of(const Run& r, std::uint32_t status) {
    const unsigned hba = r.device.DeviceNumber;
    switch (status) {
    case 0:
    // Reached for a K4X factory-defaults write that awaits a reset: report treats it as a failure
    // but takes its text from here.
    case MORIX_TOOL_REBOOT_REQUIRED: return text::kRebootDone;
    case 1: return text::kNoTemplate;
    case 6: return format_message(itext::kWrongSize, r.file);
    case kCorrupted: return format_message(text::kCorrupted, r.file);
    case kChecksumWrong: return format_message(text::kBadChecksum, r.file);
    case 15: return format_message(text::kInvalidData, r.file);
    case kNoMemory: return text::kNoMemory;
    case ISCSI_FACTORY_DEFAULTS_WRITE_FAILED:
    case ISCSI_PARAMETERS_WRITE_FAILED:
    case ISCSI_CONTROL_BLOCK_WRITE_FAILED:
        // The answer appears twice, as a number and as the SDK's text for it; both come from the
        // write that made the operation fail.
        return format_message(text::kWriteFailed, area_of(status), hba, r.last_write, SDGetErrorString(r.last_write));
    case ISCSI_FACTORY_DEFAULTS_BAD_SIGNATURE: return format_message(itext::kBadSignature, hba, r.model.c_str());
    case ISCSI_FACTORY_DEFAULTS_BAD_CHECKSUM: return format_message(itext::kBadChecksums, hba, r.model.c_str());
    case kUnreadable:
        // Only where the operation's own region queries give 36; elsewhere a
        // 36 from the region layer reads as the file's read error.
        if (r.member.kind == Kind::wenna_defaults || r.member.kind == Kind::rebuild) return unreadable_text(r);
        // An example of the split: a 36 during the Wenna parameters update lands here and names
        // the data file, while in the rebuild, which has no file, it names the adapter.
        [[fallthrough]];
    default: return format_message(text::kReadError, r.file);
    }
}

// The report: a success with the reboot flag, anything else a failure with
// its message. The K4X factory-defaults update tells a write that is not yet
// activated as a failure with the success text.
std::uint32_t report(const Run& r, End end) {
    const bool activated_later = end.status == MORIX_TOOL_REBOOT_REQUIRED;
    // The status itself is not changed: a K4X parameters update that awaits a reset is reported as
    // a success, yet its caller still receives MORIX_TOOL_REBOOT_REQUIRED.
    if (end.status == 0 || (activated_later && r.member.kind == Kind::k4x_parameters)) {
        morix::tables::report(false, text::kRebootDone, true);
    } else if (end.tell == Tell::unreadable) {
        morix::tables::report_failure(unreadable_text(r));
    } else if (end.tell == Tell::table) {
        morix::tables::report_failure(message_of(r, end.status));
    }
    // A silent end matches none of the branches above, so this log line and the returned status
    // are its only trace.
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: returns %u", r.member.fn, end.status);
    return end.status;
}

// For refusals during admission, when there is no Run yet for report to work with; the caller
// supplies the finished message.
std::uint32_t refuse(const char* fn, std::uint32_t status, const std::string& message) {
    morix::tables::report_failure(message);
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: returns %u", fn, status);
    return status;
}

// The member's fixed status wins over the one passed in. For a board size query that fails with 5,
// the Wenna factory defaults return 36 and the Wenna parameters return 5.
End early(const Run& r, Early kind, std::uint32_t status) {
    const EarlyRule rule = r.member.early[kind];
    return {rule.status != 0 ? rule.status : status, rule.tell};
}

// A buffer of the region's size, or nothing when memory is short.
std::optional<std::vector<std::uint8_t>> buffer_of(std::uint32_t size, std::uint8_t fill) {
    try {
        // The parentheses select the constructor with count and fill value; braces would try to
        // build a list of two bytes. Only a failed allocation becomes an empty result, which each
        // caller turns into its own status.
        return std::vector<std::uint8_t>(size, fill);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

// A region's size, reported when it is too short for what the operation
// puts there (the builders and the checks would reach past it).
std::optional<End> region_size(const Run& r, std::uint32_t region, Early kind, std::size_t least, std::uint32_t& size) {
    // Cleared first, so the caller's variable holds 0 and no stale length when the query fails.
    size = 0;
    if (const std::uint32_t status = GetOptionROMRegionSize(&r.device, region, &size); status != 0) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: size of region 0x%x: status %u", r.member.fn, region, status);
        return early(r, kind, status);
    }
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: region 0x%x of %u bytes", r.member.fn, region, size);
    // This refusal bypasses the member's rule table: even the K4X updates, silent on a failed size
    // query, tell the user about a region that is too small.
    if (size < least) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: region 0x%x of %u bytes holds no %zu-byte image", r.member.fn, region,
                       size, least);
        return End{kUnreadable, Tell::unreadable};
    }
    return std::nullopt;
}

// The board configuration: the family's image from region 0x71, its own
// checksum holding.
std::optional<End> read_board(const Run& r, std::vector<std::uint8_t>& board) {
    const std::size_t image = morix::iscsi::board_layout(r.member.family).image;
    std::uint32_t size = 0;
    // The least size is the family's image, which makes the resize below a pure truncation.
    if (auto end = region_size(r, kBoardRegion, board_size, image, size)) return end;
    auto region = buffer_of(size, 0);
    if (!region) return early(r, board_memory, kNoMemory);
    if (const std::uint32_t status = getHBAOptionROMInfosEx(&r.device, region->data(), size, kBoardRegion); status != 0)
        return early(r, board_read, status);
    // The region may be larger than the board image. The checksum routine expects the family's
    // image alone, so the tail is cut off before the test.
    region->resize(image);
    // The check may store a checksum word into the buffer for Wenna. That changes only this local
    // copy, as the board region is never written here.
    if (!morix::iscsi::board_checksum_valid(r.member.family, *region)) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: Checksum Calculation Error.\n", r.member.fn);
        return early(r, board_checksum, kChecksumWrong);
    }
    // Handed over only after all checks have passed, so the caller's vector stays empty on
    // failure.
    board = std::move(*region);
    return std::nullopt;
}

// The area's image from the data file, over a buffer of the region's size.
std::optional<End> build_area(const Run& r, std::uint32_t region, std::vector<std::uint8_t>& image) {
    const bool defaults = is_defaults(r.member);
    const std::size_t record = defaults ? ISCSI_FACTORY_DEFAULTS_SIZE : ISCSI_PARAMETERS_SIZE;
    std::uint32_t size = 0;
    if (auto end = region_size(r, region, area_size, record, size)) return end;
    // The fill is what remains wherever the file supplies nothing: 0xFF for the factory defaults,
    // 0 for the parameters.
    auto area = buffer_of(size, defaults ? 0xFF : 0);
    if (!area) return early(r, area_memory, kNoMemory);
    // The two areas use different builders for their data files, but both get the full region size
    // as their limit, not the record size.
    const std::uint32_t built = defaults ? updateBufferFromHex32File(&r.device, r.file, area->data(), size, region)
                                         : updateIscsiNvramBuffer(&r.device, r.file, area->data(), size, region);
    // The builder's own status goes through the message table, so a 6, for example, becomes the
    // incorrect-size message with the file name.
    if (built != 0) return End{built};
    image = std::move(*area);
    return std::nullopt;
}

void progress(const Run& r, const char* line) {
    morix::tables::progress(format_message(line, r.device.DeviceNumber, r.model.c_str()));
}

SDStatusCode write_region(Run& r, std::uint32_t region, std::vector<std::uint8_t>& image) {
    // The whole image is written, filler included. Its size came from a 32-bit region size, so the
    // cast loses nothing.
    r.last_write = AppUpdateOptionRomEx2(&r.device, image.data(), region, static_cast<std::uint32_t>(image.size()), 0);
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: region 0x%x written: 0x%x", r.member.fn, region, r.last_write);
    return r.last_write;
}

// A write that waits for a reset counts as done; without that, the factory defaults would end as
// failed and their control block would not be written.
bool written(SDStatusCode answer) { return answer == 0 || answer == kNotActivated; }

// The control-block image, made from the factory defaults; the status that
// ends the operation when it cannot be made.
std::optional<End> control_block(const Run& r, std::span<const std::uint8_t> record, std::vector<std::uint8_t>& image) {
    std::uint32_t size = 0;
    if (const std::uint32_t status = GetOptionROMRegionSize(&r.device, kControlBlockRegion, &size); status != 0) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: size of region 0x%x: status %u", r.member.fn, kControlBlockRegion,
                       status);
        // K4X passes the region layer's status on, while the Wenna update and the rebuild give 36,
        // which their message table tells as an unreadable area.
        return End{r.member.kind == Kind::k4x_defaults ? status : kUnreadable};
    }
    // Only the two ports' blocks are copied in, so the rest of the region is written as 0xFF.
    auto block = buffer_of(size, 0xFF);
    if (!block) return End{kNoMemory};
    // Fails when the region is shorter than 34,304 bytes. K4X calls this a factory-defaults
    // failure, the others a control-block failure, the same split as for a failed write.
    if (!morix::iscsi::populate_control_block(record, *block))
        return End{r.member.kind == Kind::k4x_defaults ? ISCSI_FACTORY_DEFAULTS_WRITE_FAILED
                                                       : ISCSI_CONTROL_BLOCK_WRITE_FAILED};
    image = std::move(*block);
    return std::nullopt;
}

// The factory defaults, then the control block only after they were written.
End write_defaults(Run& r, std::vector<std::uint8_t>& defaults, std::vector<std::uint8_t>& block) {
    const bool k4x = is_k4x(r.member);
    progress(r, itext::kUpdatingDefaults);
    // Stopping here keeps the old control block in flash, so it is not replaced by one made from
    // factory defaults that were not stored.
    if (!written(write_region(r, kDefaultsRegion, defaults))) return {ISCSI_FACTORY_DEFAULTS_WRITE_FAILED};
    // Wenna shows the two writes as separate steps, each with its own line; K4X shows one line for
    // both.
    if (!k4x) {
        morix::tables::progress(text::kRebootDone);
        progress(r, itext::kUpdatingControlBlock);
    }
    // This overwrites last_write, so a failure message from here on gives the control block's
    // answer, even for K4X, whose message names the factory defaults area.
    const SDStatusCode answer = write_region(r, kControlBlockRegion, block);
    // Wenna returns 0 even when activation is still pending, while K4X returns the reboot status
    // for it.
    if (answer == 0 || (!k4x && answer == kNotActivated)) return {0};
    if (answer == kNotActivated) return {MORIX_TOOL_REBOOT_REQUIRED};
    return {k4x ? ISCSI_FACTORY_DEFAULTS_WRITE_FAILED : ISCSI_CONTROL_BLOCK_WRITE_FAILED};
}

End write_parameters(Run& r, std::vector<std::uint8_t>& parameters) {
    progress(r, itext::kUpdatingParameters);
    const SDStatusCode answer = write_region(r, kParametersRegion, parameters);
    // The same family split as in write_defaults: a pending activation is 0 for Wenna and
    // MORIX_TOOL_REBOOT_REQUIRED for K4X.
    if (answer == 0 || (answer == kNotActivated && !is_k4x(r.member))) return {0};
    if (answer == kNotActivated) return {MORIX_TOOL_REBOOT_REQUIRED};
    return {ISCSI_PARAMETERS_WRITE_FAILED};
}

// Admission: the port, its chip type, (K4X) its support, and the data file.
std::optional<std::uint32_t> admit(const Member& m, SDMDevice* device, const char* file) {
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: Enter...", m.fn);
    // Null is refused first because the later checks and messages read the device. An empty return
    // value means the port is admitted; a status means that the refusal has already been reported.
    if (device == nullptr) return refuse(m.fn, MORIX_TOOL_ADAPTER_NOT_FOUND, morix::kAdapterNotFoundText);
    if (isVirtualPortHBA(device) != 0)
        return refuse(m.fn, MORIX_TOOL_VIRTUAL_PORT, morix::flash::virtual_port_text(*device));
    if (std::ranges::find(m.chips, CoreGetYDQType(device)) == m.chips.end())
        return refuse(
            m.fn, MORIX_TOOL_UNSUPPORTED,
            format_message(text::kNotSupportedOrDisabled, device->DeviceNumber, model_for(m, *device).c_str()));
    if (is_k4x(m) && !morix::tables::supported(*device))
        return refuse(m.fn, kNotSupported, morix::tables::not_supported_text(*device));
    // The rebuild has no data file, so its null file name must not reach the file check.
    if (m.kind == Kind::rebuild) return std::nullopt;
    // check_file reports its own failure through the callback, so the status is only logged below
    // and not reported a second time.
    const std::uint32_t file_status =
        morix::tables::check_file(file, [](const std::string& message) { morix::tables::report_failure(message); });
    if (file_status == 0) return std::nullopt;
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: returns %u", m.fn, file_status);
    return file_status;
}

End update_defaults(Run& r) {
    std::vector<std::uint8_t> board;
    if (auto end = read_board(r, board)) return *end;
    std::vector<std::uint8_t> image;
    if (auto end = build_area(r, kDefaultsRegion, image)) return *end;
    // Sealing comes before the control block is made, because the block copies the function blocks
    // that hold the derived IQNs.
    if (const std::uint32_t sealed = morix::iscsi::seal_factory_defaults(r.member.family, image, board); sealed != 0)
        return {sealed};
    std::vector<std::uint8_t> block;
    // Built before the first write, so a control block that cannot be made ends the update with
    // both regions still unchanged.
    if (auto end = control_block(r, std::span(image).first(ISCSI_FACTORY_DEFAULTS_SIZE), block)) return *end;
    return write_defaults(r, image, block);
}

End update_parameters(Run& r) {
    std::vector<std::uint8_t> board;
    if (auto end = read_board(r, board)) return *end;
    std::vector<std::uint8_t> image;
    if (auto end = build_area(r, kParametersRegion, image)) return *end;
    // The last step that can fail without touching flash; after it the image is written as it
    // stands.
    if (const std::uint32_t sealed = morix::iscsi::seal_parameters(r.member.family, image, board); sealed != 0)
        return {sealed};
    return write_parameters(r, image);
}

// The factory defaults in flash, checked before the control block is made
// from them.
End rebuild(Run& r) {
    std::uint32_t size = 0;
    // Uses the rebuild's own area_size rule, so a failed query gives 36. The minimum also
    // guarantees that the signature and checksum tests have a full record to read.
    if (auto end = region_size(r, kDefaultsRegion, area_size, ISCSI_FACTORY_DEFAULTS_SIZE, size)) return *end;
    auto defaults = buffer_of(size, 0);
    if (!defaults) return {kNoMemory};
    if (const std::uint32_t status = getHBAOptionROMInfosEx(&r.device, defaults->data(), size, kDefaultsRegion);
        status != 0) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: region 0x%x read: status %u", r.member.fn, kDefaultsRegion, status);
        return {kUnreadable};
    }
    // A view into the local buffer, which stays alive until the control block has been copied from
    // it.
    const std::span<const std::uint8_t> record = *defaults;
    // Unlike the update's check, this one looks at the signature alone and compares no subsystem
    // ids, as the rebuild reads no board configuration.
    if (record.size() < ISCSI_FACTORY_DEFAULTS_SIZE || le::load32(record, 0) != ISCSI_FACTORY_DEFAULTS_SIGNATURE)
        return {ISCSI_FACTORY_DEFAULTS_BAD_SIGNATURE};
    // Limited to the record's 6176 bytes although the whole region was read; bytes behind the
    // record are not part of its sum.
    if (ValidateWennaIscsiFactoryDefaultsChecksum(record.data(), ISCSI_FACTORY_DEFAULTS_SIZE) != 0) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: Checksum Calculation Error.\n", r.member.fn);
        return {ISCSI_FACTORY_DEFAULTS_BAD_CHECKSUM};
    }
    std::vector<std::uint8_t> block;
    if (auto end = control_block(r, record.first(ISCSI_FACTORY_DEFAULTS_SIZE), block)) return *end;
    progress(r, itext::kUpdatingControlBlock);
    // Pending activation returns 0 here, as in the Wenna updates.
    return {written(write_region(r, kControlBlockRegion, block)) ? 0u : ISCSI_CONTROL_BLOCK_WRITE_FAILED};
}

std::uint32_t run(const Member& m, SDMDevice* device, const char* file) {
    // The messages and the model text allocate memory outside buffer_of as well; the second
    // callable gives the out-of-memory report for the boundary.
    return morix::at_c_boundary<morix::ToolOutcomes>(
        [&]() -> std::uint32_t {
            if (const auto refused = admit(m, device, file)) return *refused;
            // Made only after admission, which has ruled out a null device. The rebuild's null
            // file becomes an empty text because the messages format it as a string.
            Run r{m, *device, file != nullptr ? file : "", model_for(m, *device)};
            switch (m.kind) {
            case Kind::k4x_defaults:
            case Kind::wenna_defaults: return report(r, update_defaults(r));
            case Kind::k4x_parameters:
            case Kind::wenna_parameters: return report(r, update_parameters(r));
            case Kind::rebuild: return report(r, rebuild(r));
            }
            // The switch covers each Kind, so this is reached only by a value outside the
            // enumeration; it ends as a control-block failure.
            return report(r, {ISCSI_CONTROL_BLOCK_WRITE_FAILED});
        },
        [] { morix::tables::report_failure(text::kNoMemory); });
}

}  // namespace

extern "C" {

uint32_t UpdateAdapterIscsiFactoryDefaultsFromDatFile(SDMDevice* device, const char* fileName) {
    return run(kK4xDefaults, device, fileName);
}

uint32_t UpdateWennaAdapterIscsiFactoryDefaultsFromDatFile(SDMDevice* device, const char* fileName) {
    return run(kWennaDefaults, device, fileName);
}

uint32_t UpdateAdapterIscsiParametersFromDatFile(SDMDevice* device, const char* fileName) {
    return run(kK4xParameters, device, fileName);
}

uint32_t UpdateWennaAdapterIscsiParametersFromDatFile(SDMDevice* device, const char* fileName) {
    return run(kWennaParameters, device, fileName);
}

uint32_t PopulateIscsiFwCtrBlkFromIscsiFactoryDefaults(SDMDevice* device) { return run(kRebuild, device, nullptr); }

// Drops the result, so a caller who needs to know whether the blocks were copied has to call the
// Wenna function instead.
void PopulateIFCBfromIscsiFactoryDefaults(const iSCSI_Factory_Defaults* record, uint8_t* image, uint32_t length) {
    PopulateWennaIFCBfromIscsiFactoryDefaults(record, image, length);
}

int32_t PopulateWennaIFCBfromIscsiFactoryDefaults(const iSCSI_Factory_Defaults* record, uint8_t* image,
                                                  uint32_t length) {
    // Null pointers and sizes that do not fit both give -1, and in neither case is anything
    // copied.
    if (record == nullptr || image == nullptr) return -1;
    const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(record), sizeof *record);
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "PopulateWennaIFCBfromIscsiFactoryDefaults: control block of %u bytes",
                   GetFCBSizeFromISCSIFactoryDefault(record));
    // length must be the real size of image: it is the only bound on the copy, and the second
    // block ends at byte 34,303.
    return morix::iscsi::populate_control_block(bytes, {image, length}) ? 0 : -1;
}

// The same for any record, and the parameter is not read: it is one port's 1536 bytes, not the
// size of the whole control-block image.
uint32_t GetFCBSizeFromISCSIFactoryDefault(const iSCSI_Factory_Defaults* /*record*/) {
    return ISCSI_PORT_CONTROL_BLOCK_SIZE;
}

}  // extern "C"
