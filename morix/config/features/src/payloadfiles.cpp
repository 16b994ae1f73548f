// Payload files of the 32 Gb and 64 Gb FC adapters: the on-board processor
// (Duv) board configuration and the FC board configuration, each shipped as
// a data file. An update compares the file's version with the adapter's and
// writes only a newer file unless forced; the all-adapters forms look up
// each adapter's file by its subsystem ids; the factory writer rebuilds the
// Duv board-config region from a file and writes it whole.
#include "payloadfiles_internal.h"

#include "brdcfg_internal.h"

#include "morix/adapterlist.h"
#include "morix/adaptersubsystemid.h"
#include "morix/fcboardconfig.h"
#include "morix/flashversions.h"
#include "morix/fwtableutils.h"
#include "morix/imagestatus.h"
#include "morix/logmessage.h"
#include "morix/multiport.h"
#include "morix/optionstate.h"
#include "morix/print.h"
#include "morix/regionaccess.h"
#include "morix/regionversions.h"
#include "morix/sdmdevice.h"
#include "morix/serdestable.h"
#include "morix/xml_report.h"

#include "field_text.h"
#include "library_lock.h"
#include "modeltext.h"
#include "morix_boundary.h"
#include "tablecommands.h"
#include "adapter_texts.h"

#include "bksdm/sd_api.h"
#include "bksdm/sd_flash.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace {

using morix::inventory::format_message;
using morix::payload::Table;
using morix::tables::report;
using morix::tables::report_failure;

// The texts of these operations: those of the board configuration's
// updates, and the payload updates' own.
namespace text {
using namespace morix::brdcfg::text;
// Here and in the texts below, %u takes the device number and a following %s the model; a text
// with only %s takes the file's path. Callers must pass the arguments in that order.
constexpr char kWrongIds[] = "Incorrect file for HBA %u (%s) (ssvid or ssvid)!";
constexpr char kWrongDuvFile[] = "Incorrect Duv board config file for HBA %u (%s)!";
constexpr char kWrongFcFile[] = "Incorrect FC board config file for HBA %u (%s)!";
constexpr char kAdapterNewer[] = "Update not needed. HBA %u (%s) already has latest version.";
constexpr char kUpToDate[] = "Update not needed. HBA %u (%s) already has up-to-date version.";
constexpr char kValidationFailed[] = "Unable to continue. File validation failed (%s)!";
constexpr char kWrongSize[] = "Input file (%s) has incorrect size!";
// Shared by two refusals of the factory writer: the running image set is not known, or the
// region's size cannot be had.
constexpr char kLayoutUnknown[] = "Unable to validate flash layout tables of HBA %u (%s)!";
constexpr char kUpdatingDuv[] = "Updating Duv board bonfig of HBA %u - %s...";
constexpr char kTableName[] = "Duv Board Config";
}  // namespace text

constexpr uint32_t kFileNotOpened = morix::tables::kFileNotOpened;
constexpr uint32_t kFileCorrupted = morix::tables::kFileCorrupted;
// The status number; text::kWrongIds is the message for it. The two share a name, as do kReadError
// and text::kReadError, so the text:: qualifier decides which one a line means.
constexpr uint32_t kWrongIds = 11;
constexpr uint32_t kInvalidData = 15;
constexpr uint32_t kWrongSignature = 35;
constexpr uint32_t kReadError = 2;
constexpr uint32_t kNotEnabled = 7;
constexpr uint16_t kResetAllowed = 0;
// The file-version reader's unused argument, as the .dat reader passes it.
constexpr uint16_t kFileVersionValue = 160;
// The payload kind the comparison names its file read with.
constexpr uint32_t kDuvPayloadKind = 7;

// The two chips differ in where the table is written: 25 has one fixed region, while for 27
// duv_write_region picks the region from the running set.
constexpr int kDuvSingleSetChip = 25;
constexpr int kDuvDualSetChip = 27;

bool duv_chip(int chip) { return chip == kDuvSingleSetChip || chip == kDuvDualSetChip; }

std::string model_of(const SDMDevice& device) { return morix::tables::model_of(device); }

// Fits only formats that take the device number as %u and then the model as %s.
std::string port_text(const char* format, const SDMDevice& device) {
    return format_message(format, device.DeviceNumber, model_of(device).c_str());
}

// The pairs of HBA type and chip type each operation serves.
bool any_payload_pair(uint32_t type, int chip) { return (type == 7 || type == 8 || type == 9) && duv_chip(chip); }
// Unlike any_payload_pair, type 9 is left out: (8, 27) passes and (9, 27) does not. The FC
// one-port update uses this test too.
bool cmdline_pair(uint32_t type, int chip) { return (type == 7 || type == 8) && duv_chip(chip); }
// Types 7 and 8 go with chip 25 only, and type 9 with chip 27 only, so (7, 27) and (9, 25) are
// both refused.
bool factory_port_pair(uint32_t type, int chip) {
    return ((type == 7 || type == 8) && chip == kDuvSingleSetChip) || (type == 9 && chip == kDuvDualSetChip);
}
// Narrower than factory_port_pair by one pair: (8, 25) can be written port by port but is passed
// over by the factory walk.
bool factory_walk_pair(uint32_t type, int chip) {
    return (type == 7 && chip == kDuvSingleSetChip) || (type == 9 && chip == kDuvDualSetChip);
}

// How a one-port update of either table runs: who serves which pair, how
// versions compare, how the file is written and whether it holds the
// library lock.
struct PortUpdate {
    const char* fn;
    // Selects the wrong-signature text in update_outcome, and whether a status without a text of
    // its own is passed on or folded into one failure code.
    Table table;
    bool (*serves)(uint32_t type, int chip);
    // Must answer one of the PAYLOAD_ comparison codes; whatever is neither newer file nor same
    // version stops the write.
    uint16_t (*compare)(SDMDevice* device, const char* file);
    uint32_t (*write)(SDMDevice* device, const char* file, uint32_t type);
    bool locked;
};

// Decides between writing and refusing. With the force option set, neither version is read, so an
// older file is written as readily as a newer one.
uint32_t compare_then_write(SDMDevice& device, const char* file, uint32_t type, const PortUpdate& update) {
    if (GetForceUpdateOption() != 0) return update.write(&device, file, type);
    const uint16_t comparison = update.compare(&device, file);
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: HBA %u, comparison 0x%04x", update.fn, device.DeviceNumber,
                   static_cast<unsigned>(comparison));
    switch (comparison) {
    case PAYLOAD_FILE_NEWER: return update.write(&device, file, type);
    case PAYLOAD_SAME_VERSION: return PAYLOAD_VERSION_UP_TO_DATE;
    // Also reached when either version could not be read, because both comparers answer
    // PAYLOAD_ADAPTER_NEWER then. A failed read therefore never leads to an unforced write.
    default: return PAYLOAD_ADAPTER_VERSION_NEWER;
    }
}

// Runs the checks in order: arguments, HBA type and chip, port choice, then comparison and write.
// The early returns only log or stay silent; the user's message comes at the end, and only for an
// unforced update.
uint32_t update_port(SDMDevice* device, const char* file, uint32_t portOption, uint32_t type,
                     const PortUpdate& update) {
    // A missing file name gives the same status as a missing adapter, and no message is printed
    // for either.
    if (device == nullptr || file == nullptr || isVirtualPortHBA(device) != 0) return MORIX_TOOL_ADAPTER_NOT_FOUND;
    if (!update.serves(type, CoreGetYDQType(device))) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: HBA %u not served by HBA type %u", update.fn, device->DeviceNumber,
                       type);
        return MORIX_TOOL_ADAPTER_NOT_FOUND;
    }
    // Choices 1 and 3 let the update go on. Any other leaves before the lock and the file are
    // touched, and walk_ports counts the resulting PAYLOAD_PORT_SKIPPED as good.
    if (const uint32_t choice = CheckAdapterFlashUpdateStatus(device, portOption); choice != 1 && choice != 3) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: HBA %u skipped (port choice %u)", update.fn, device->DeviceNumber,
                       choice);
        return PAYLOAD_PORT_SKIPPED;
    }
    const bool forced = GetForceUpdateOption() != 0;
    uint32_t status = 0;
    if (update.locked) {
        // Held from the comparison to the write: a FEC or credit-recovery
        // change in another process must not slip between them.
        const morix::LibraryLock lock;
        // Without the lock not even the comparison runs. The lock object lives only in this block,
        // so it is released before the outcome is reported.
        if (lock.held()) {
            status = compare_then_write(*device, file, type, update);
        } else {
            TUVOLogMessage(MESSAGE_TYPE_ERROR, "%s: HBA %u, the library lock could not be had; nothing was written",
                           update.fn, device->DeviceNumber);
            status = PAYLOAD_FC_UPDATE_FAILED;
        }
    } else {
        status = compare_then_write(*device, file, type, update);
    }
    // A forced write answers as the writer did, without a message.
    if (forced) return status;
    const auto outcome =
        morix::payload::update_outcome(update.table, status, device->DeviceNumber, model_of(*device), file);
    // A pending reboot counts as success here, since the table has been written by then.
    if (outcome.status == 0 || outcome.status == MORIX_TOOL_REBOOT_REQUIRED)
        report(false, outcome.message, true);
    else
        report_failure(outcome.message);
    // May differ from what the writer gave: for the FC table, update_outcome turns a status it
    // does not list into PAYLOAD_FC_UPDATE_FAILED.
    return outcome.status;
}

uint16_t compare_fc(SDMDevice* device, const char* file) { return CompareFCBoardConfigVersion(device, file); }
uint16_t compare_duv(SDMDevice* device, const char* file) {
    return morix::payload::compare_duv_board_config(device, file);
}

// The writer tests the pair again with the narrower factory_port_pair, so a pair accepted here,
// such as type 7 with chip 27, can still come back as PAYLOAD_DUV_UPDATE_FAILED.
constexpr PortUpdate kDuvUpdate{"UpdateAdapterDuvBoardConfigFromFile",        Table::duv, any_payload_pair, compare_duv,
                                FABWERKUpdateDuvBoardConfigFromFileToHBAPort, false};
constexpr PortUpdate kFcUpdate{"UpdateAdapterFCBoardConfigFromFile",        Table::fc, cmdline_pair, compare_fc,
                               FABWERKUpdateFCBoardConfigFromFileToHBAPort, true};

// The all-adapters walk: which ports it serves, where each port's file
// comes from (nothing: no file for this port), the one-port update and the
// walk's failure.
struct Walk {
    const char* fn;
    bool (*serves)(uint32_t type, int chip);
    // A std::function rather than a plain pointer, because the lookups capture the payload name or
    // the given path.
    std::function<std::optional<std::string>(const SDMDevice&)> file_of;
    // Takes device, file, port option and HBA type, in that order; the walk passes 0 as the port
    // option.
    uint32_t (*update)(SDMDevice*, const char*, uint32_t, uint32_t);
    uint32_t failed;
};

// Goes through the device list once and sorts each served port's answer into good, bad or neither.
// The final result compares those counts with the number of ports served.
uint32_t walk_ports(uint32_t type, const Walk& walk) {
    SDMDevice* first = GetMyDeviceList() != nullptr ? GetMyDeviceList()->Head : nullptr;
    if (first == nullptr) {
        report_failure(morix::kNoAdaptersText);
        return PAYLOAD_PORT_SKIPPED;
    }
    unsigned matched = 0;
    unsigned good = 0;
    unsigned bad = 0;
    for (SDMDevice* d = first; d != nullptr; d = d->Next) {
        // Ports left out here are not counted as matched, so they cannot make the walk fail. If no
        // port is served, all counts stay 0 and the answer is 0.
        if (isVirtualPortHBA(d) != 0 || !walk.serves(type, CoreGetYDQType(d))) continue;
        ++matched;
        const std::optional<std::string> file = walk.file_of(*d);
        // The port stays in matched without becoming good, so one port without a file is enough to
        // turn the final answer into walk.failed.
        if (!file) continue;
        // A file that fails this check ends the whole walk with its own status. Ports handled
        // earlier keep their update and later ones are not visited.
        if (const uint32_t status = morix::tables::check_file(file->c_str()); status != 0) return status;
        const uint32_t status = walk.update(d, file->c_str(), 0, type);
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: HBA %u answered %u", walk.fn, d->DeviceNumber, status);
        // Neither good nor bad, yet still in matched, so the totals no longer agree at the end.
        if (status == PAYLOAD_ADAPTER_VERSION_NEWER) continue;
        if (status == 0 || status == PAYLOAD_VERSION_UP_TO_DATE || status == PAYLOAD_PORT_SKIPPED)
            ++good;
        else
            ++bad;
    }
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: matched %u, good %u, bad %u", walk.fn, matched, good, bad);
    // Succeeds only when each matched port ended good. With 3 matched, 2 good and 0 bad, the third
    // had no file or a newer adapter version, and the answer is walk.failed.
    return matched == good && bad == 0 ? 0 : walk.failed;
}

// The port's payload file of that name, by the subsystem ids of its NVRAM.
std::function<std::optional<std::string>(const SDMDevice&)> payload_of(const char* name, const char* fn) {
    // Both pointers are captured as they are, not their text, so the strings must outlive the
    // returned function. The callers use it up within a single walk_ports call.
    return [name, fn](const SDMDevice& device) -> std::optional<std::string> {
        const morix::tables::SubsystemIds ids = morix::tables::nvram_ids(device);
        char path[PAYLOAD_PATH_SIZE] = {};
        // The device id goes before the vendor id here, while the log line below prints the vendor
        // first. An answer of 0 means no file was found.
        if (FindMatchingPayloadFile(name, path, sizeof path, ids.device, ids.vendor) == 0) {
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: no payload file %s for HBA %u (0x%04x/0x%04x)", fn,
                           name != nullptr ? name : "", device.DeviceNumber, static_cast<unsigned>(ids.vendor),
                           static_cast<unsigned>(ids.device));
            return std::nullopt;
        }
        // Copies the path out of the local buffer, which is gone once the lambda returns.
        return std::string(path);
    };
}

}  // namespace

namespace morix::payload {

// Fills only FileVersion, and leaves the record untouched when the image yields no version.
// AdapterVersion must survive, because compare_duv_board_config collects both versions in one
// record.
std::uint32_t take_file_version(std::span<const std::uint8_t> image, DuvBrdCfgVersionRecord& record) {
    const auto version = morix::duv_board_config_version(image);
    if (!version) return DUV_BRDCFG_INVALID_IMAGE;
    std::ranges::copy(*version, record.FileVersion);
    return 0;
}

std::uint16_t compare_versions(std::span<const std::uint8_t> adapter, std::span<const std::uint8_t> file) {
    const auto [a, f] = std::ranges::mismatch(adapter, file);
    // Reaching the end of either span means no difference was found, so a version that is only a
    // prefix of the other counts as the same.
    if (a == adapter.end() || f == file.end()) return PAYLOAD_SAME_VERSION;
    return *f > *a ? PAYLOAD_FILE_NEWER : PAYLOAD_ADAPTER_NEWER;
}

// Chip 27 gets the region of the set that is running: 1 gives DUV_BRDCFG_REGION, 2 gives
// DUV_BRDCFG_REGION_SET2. An empty value or another number, such as 0, gives nothing, and the
// caller must then not write.
std::optional<std::uint32_t> duv_write_region(CoreYdqType chip, std::optional<std::uint8_t> active_set) {
    if (chip != kDuvDualSetChip) return DUV_BRDCFG_REGION;
    if (active_set == 1) return DUV_BRDCFG_REGION;
    if (active_set == 2) return DUV_BRDCFG_REGION_SET2;
    return std::nullopt;
}

// Turns a status into the status to return and the text to show. A null file is shown as an empty
// path.
Outcome update_outcome(Table table, std::uint32_t status, unsigned hba, const std::string& model, const char* file) {
    const char* path = file != nullptr ? file : "";
    const char* name = model.c_str();
    switch (status) {
    case 0:
    case MORIX_TOOL_REBOOT_REQUIRED: return {status, text::kRebootDone};
    case kFileNotOpened: return {status, format_message(text::kCannotOpen, path)};
    case kReadError: return {status, format_message(text::kReadError, path)};
    case MORIX_TOOL_ADAPTER_NOT_FOUND: return {status, morix::kNoAdaptersText};
    case kWrongIds: return {status, format_message(text::kWrongIds, hba, name)};
    case kFileCorrupted: return {status, format_message(text::kCorrupted, path)};
    case kInvalidData: return {status, format_message(text::kInvalidData, path)};
    case kWrongSignature:
        return {status, format_message(table == Table::duv ? text::kWrongDuvFile : text::kWrongFcFile, hba, name)};
    case MORIX_TOOL_OUT_OF_MEMORY: return {status, text::kNoMemory};
    case PAYLOAD_ADAPTER_VERSION_NEWER: return {status, format_message(text::kAdapterNewer, hba, name)};
    case PAYLOAD_VERSION_UP_TO_DATE: return {status, format_message(text::kUpToDate, hba, name)};
    default:
        // The Duv update keeps the unlisted status so its caller can tell failures apart; the FC
        // update answers one code for them all.
        return {table == Table::duv ? status : PAYLOAD_FC_UPDATE_FAILED, format_message(text::kValidationFailed, path)};
    }
}

// Words the statuses of updateDUVBoardConfigBuffer. The same number can read differently in
// update_outcome, so the two switches cannot be merged.
std::string builder_message(std::uint32_t status, unsigned hba, const std::string& model, const char* file) {
    const char* path = file != nullptr ? file : "";
    const char* name = model.c_str();
    switch (status) {
    // write_duv_region has already checked the given file before the builder runs, so this status
    // is worded as a missing template and not as a file that cannot be opened.
    case kFileNotOpened: return text::kNoTemplate;
    case 5: return format_message(text::kIncorrectFile, hba, name);
    case 6: return format_message(text::kWrongSize, path);
    case kNotEnabled: return format_message(text::kNotSupportedOrDisabled, hba, name);
    case kWrongIds: return format_message(text::kWrongIds, hba, name);
    case kFileCorrupted: return format_message(text::kCorrupted, path);
    case 14: return format_message(text::kBadChecksum, path);
    case kInvalidData: return format_message(text::kInvalidData, path);
    case kWrongSignature: return format_message(text::kWrongDuvFile, hba, name);
    case MORIX_TOOL_OUT_OF_MEMORY: return text::kNoMemory;
    case 194: return format_message(text::kTemplateMissing, hba, name);
    // 80 (a serial number) has no meaning for this table: a read error.
    default: return format_message(text::kReadError, path);
    }
}

// Reads the adapter's version, then the file's, into one record and compares them. Each failure on
// the way answers PAYLOAD_ADAPTER_NEWER, which keeps an unforced update from writing.
std::uint16_t compare_duv_board_config(SDMDevice* device, const char* file) {
    if (device == nullptr) return PAYLOAD_ADAPTER_NEWER;
    DuvBrdCfgVersionRecord record{};
    // A null file is tested only after the adapter has been read, so the log line can show status
    // 0 for that case.
    if (const uint32_t status = getDUVBrdCfgVersionFromAdapter(device, &record); status != 0 || file == nullptr) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "CompareDUVBoardConfigVersion: HBA %u, adapter version unread (%u)",
                       device->DeviceNumber, status);
        return PAYLOAD_ADAPTER_NEWER;
    }
    // The last argument has no effect: ReadDuvBoardConfigBufferFromFile leaves that parameter
    // unnamed and unused.
    if (const uint32_t status = ReadDuvBoardConfigBufferFromFile(device, file, &record, kDuvPayloadKind); status != 0) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "CompareDUVBoardConfigVersion: HBA %u, version of %s unread (%u)",
                       device->DeviceNumber, file, status);
        return PAYLOAD_ADAPTER_NEWER;
    }
    const uint8_t* a = record.AdapterVersion;
    const uint8_t* f = record.FileVersion;
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "CompareDUVBoardConfigVersion: HBA %u adapter %d.%d.%d.%d, file %d.%d.%d.%d",
                   device->DeviceNumber, a[0], a[1], a[2], a[3], f[0], f[1], f[2], f[3]);
    return compare_versions(record.AdapterVersion, record.FileVersion);
}

}  // namespace morix::payload

namespace {

// The factory writer's steps after the device checks: the file, the region
// of the running set, one read, the build, one write; the status and its
// message.
struct Written {
    uint32_t status;
    std::string message;
};

// Returns its result and message instead of reporting them, so each exit stays a single line.
// Nothing is written to the adapter before AppUpdateOptionRomEx2; an earlier return leaves the
// region as it was.
Written write_duv_region(SDMDevice& device, const char* file) {
    if (const uint32_t status = morix::tables::file_status(file); status != 0) {
        const char* path = file != nullptr ? file : "";
        return {status, format_message(status == kFileNotOpened ? text::kCannotOpen : text::kCorrupted, path)};
    }
    const int chip = CoreGetYDQType(&device);
    // Stays empty for chip 25, which does not need it, and for chip 27 when the query fails. Only
    // in the second case does duv_write_region refuse.
    std::optional<uint8_t> active_set;
    if (chip == kDuvDualSetChip) {
        SD_ACTIVE_REGIONS active{};
        if (CoreGetActiveRegions(&device, &active) == 0) active_set = active.ActiveGlobalRegions;
    }
    const std::optional<uint32_t> region = morix::payload::duv_write_region(chip, active_set);
    if (!region) {
        // The table would land in whichever set happens not to run.
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "UpdateDuvBrdCfgFromDatFile: HBA %u, running image set unknown (%s %u)",
                       device.DeviceNumber, active_set ? "set" : "query failed",
                       static_cast<unsigned>(active_set.value_or(0)));
        return {REGION_READ_FAILED, port_text(text::kLayoutUnknown, device)};
    }
    uint32_t size = 0;
    if (const uint32_t status = GetOptionROMRegionSize(&device, *region, &size); status != 0)
        return {status, port_text(text::kLayoutUnknown, device)};
    // Stops before an empty buffer would be handed to the read, the builder and the write.
    if (size == 0) return {REGION_READ_FAILED, port_text(text::kUnreadable, device)};
    std::vector<uint8_t> image(size);
    // The present content is needed first because the whole region is written back: bytes the
    // builder does not change must go out as they came in.
    if (const uint32_t status = getHBAOptionROMInfosEx(&device, image.data(), size, *region); status != 0)
        return {status, port_text(text::kUnreadable, device)};
    // The builder works in place on the buffer. If it fails, the possibly half-changed copy is
    // dropped and the flash is not touched.
    if (const uint32_t status = updateDUVBoardConfigBuffer(&device, file, image.data(), size, *region); status != 0)
        return {status, morix::payload::builder_message(status, device.DeviceNumber, model_of(device), file)};
    morix::tables::progress(format_message(text::kUpdatingDuv, device.DeviceNumber, model_of(device).c_str()));
    // Region and size must be the ones used for the read and the build, since the buffer holds
    // exactly that region.
    const SDStatusCode answer = AppUpdateOptionRomEx2(&device, image.data(), *region, size, kResetAllowed);
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "UpdateDuvBrdCfgFromDatFile: HBA %u, region 0x%x of %u bytes, answer 0x%x",
                   device.DeviceNumber, *region, size, answer);
    if (answer == 0) return {0, text::kDone};
    // This answer is kept apart from real write failures, so the caller learns that a reboot is
    // still due.
    if (answer == morix::tables::kResetRefused) return {MORIX_TOOL_REBOOT_REQUIRED, text::kDone};
    return {PAYLOAD_DUV_UPDATE_FAILED, format_message(text::kWriteFailed, text::kTableName, device.DeviceNumber, answer,
                                                      SDGetErrorString(answer))};
}

uint32_t write_region(SDMDevice& device, const char* file) {
    const Written written = write_duv_region(device, file);
    if (written.status == 0)
        report(false, written.message, true);
    else
        report_failure(written.message);
    return written.status;
}

}  // namespace

extern "C" {

// The image must hold at least DUV_BRDCFG_IMAGE_SIZE bytes, as no length is passed. A null image
// or record answers 0 with nothing stored, so 0 alone does not prove that a version was read.
uint32_t GetDuvBrdCfgVersionFromFile(const uint8_t* image, DuvBrdCfgVersionRecord* record, uint16_t /*value*/) {
    if (image == nullptr || record == nullptr) return 0;
    return morix::payload::take_file_version(std::span<const uint8_t>(image, DUV_BRDCFG_IMAGE_SIZE), *record);
}

// Builds a board-config image from the file in memory and takes the version out of it. Nothing is
// written to the adapter; only the record's file version changes.
uint32_t ReadDuvBoardConfigBufferFromFile(SDMDevice* device, const char* file, DuvBrdCfgVersionRecord* record,
                                          uint32_t /*value*/) {
    if (device == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
    if (!duv_chip(CoreGetYDQType(device))) {
        report_failure(port_text(text::kNotSupportedOrDisabled, *device));
        return MORIX_TOOL_UNSUPPORTED;
    }
    if (file == nullptr) return PAYLOAD_NO_FILE;
    // The buffer's allocation can throw and this function has C linkage, so the work runs inside
    // the boundary helper.
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        if (const uint32_t status = morix::tables::check_file(file); status != 0) return status;
        // Allocated at the fixed image size, which GetDuvBrdCfgVersionFromFile relies on when it
        // makes its span.
        std::vector<uint8_t> image(DUV_BRDCFG_IMAGE_SIZE);
        const uint32_t built =
            GetDUVBoardConfigBufferFromFile(device, file, image.data(), DUV_BRDCFG_IMAGE_SIZE, DUV_BRDCFG_REGION);
        if (built != 0) {
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "ReadDuvBoardConfigBufferFromFile: %s refused (%u)", file, built);
            return built;
        }
        return GetDuvBrdCfgVersionFromFile(image.data(), record, kFileVersionValue);
    });
}

// Neither version reader returns the version itself; both results are fetched afterwards through
// GetSerdesVersion. The two reads must therefore succeed first, and the record is shared between
// calls.
uint16_t CompareFCBoardConfigVersion(SDMDevice* device, const char* file) {
    if (device == nullptr || file == nullptr) return PAYLOAD_ADAPTER_NEWER;
    if (const uint32_t status = GetSerdesVersionFromAdapter(device); status != 0) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "CompareFCBoardConfigVersion: HBA %u, adapter version unread (%u)",
                       device->DeviceNumber, status);
        return PAYLOAD_ADAPTER_NEWER;
    }
    if (const uint32_t status = GetSerdesVersionFromFile(device, file); status != 0) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "CompareFCBoardConfigVersion: HBA %u, version of %s unread (%u)",
                       device->DeviceNumber, file, status);
        return PAYLOAD_ADAPTER_NEWER;
    }
    const SSerdesVersion* kept = GetSerdesVersion();
    if (kept == nullptr) return PAYLOAD_ADAPTER_NEWER;
    // Copies: the record is packed.
    uint8_t adapter[sizeof kept->AdapterVersion];
    uint8_t fromFile[sizeof kept->FileVersion];
    std::memcpy(adapter, kept->AdapterVersion, sizeof adapter);
    std::memcpy(fromFile, kept->FileVersion, sizeof fromFile);
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "CompareFCBoardConfigVersion: HBA %u adapter %d.%d.%d, file %d.%d.%d",
                   device->DeviceNumber, adapter[0], adapter[1], adapter[2], fromFile[0], fromFile[1], fromFile[2]);
    // For adapter 2.1.0 and file 2.0.9 the second bytes, 1 and 0, decide, so the adapter is newer
    // despite the file's higher last byte.
    return morix::payload::compare_versions(adapter, fromFile);
}

uint32_t UpdateAdapterDuvBoardConfigFromFile(SDMDevice* device, const char* file, uint32_t portOption,
                                             uint32_t hbaType) {
    return morix::at_c_boundary<morix::ToolOutcomes>(
        [&] { return update_port(device, file, portOption, hbaType, kDuvUpdate); });
}

uint32_t UpdateAdapterFCBoardConfigFromFile(SDMDevice* device, const char* file, uint32_t portOption,
                                            uint32_t hbaType) {
    return morix::at_c_boundary<morix::ToolOutcomes>(
        [&] { return update_port(device, file, portOption, hbaType, kFcUpdate); });
}

// The name is a payload name looked up for each port, not a path to open, so different adapters in
// one walk can get different files.
uint32_t UpdateDuvBoardConfigFromFileToAllHBAs(const char* name, uint32_t hbaType) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&] {
        const char* fn = "UpdateDuvBoardConfigFromFileToAllHBAs";
        return walk_ports(hbaType, {fn, any_payload_pair, payload_of(name, fn), UpdateAdapterDuvBoardConfigFromFile,
                                    PAYLOAD_DUV_UPDATE_FAILED});
    });
}

uint32_t UpdateFCBoardConfigFromFileToAllHBAs(const char* name, uint32_t hbaType) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&] {
        const char* fn = "UpdateFCBoardConfigFromFileToAllHBAs";
        return walk_ports(hbaType, {fn, factory_port_pair, payload_of(name, fn), UpdateAdapterFCBoardConfigFromFile,
                                    PAYLOAD_FC_UPDATE_FAILED});
    });
}

// Uses one given file for all served ports, without looking at their subsystem ids first.
uint32_t UpdateDuvBoardConfigFromFileCmdLineToAllHBAs(const char* file, uint32_t hbaType) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&] {
        const auto given = [file](const SDMDevice&) -> std::optional<std::string> {
            // A null file gives no file for each port, so the walk fails as soon as one port is
            // served, and check_file is not called.
            if (file == nullptr) return std::nullopt;
            return std::string(file);
        };
        return walk_ports(hbaType, {"UpdateDuvBoardConfigFromFileCmdLineToAllHBAs", cmdline_pair, given,
                                    UpdateAdapterDuvBoardConfigFromFile, PAYLOAD_DUV_UPDATE_FAILED});
    });
}

// Writes without comparing versions; callers that want the comparison go through
// UpdateAdapterDuvBoardConfigFromFile. Each refusal has its own status and prints its message
// before returning.
uint32_t UpdateDuvBrdCfgFromDatFile(SDMDevice* device, const char* file) {
    if (device == nullptr) {
        report_failure(morix::kAdapterNotFoundText);
        return MORIX_TOOL_ADAPTER_NOT_FOUND;
    }
    return morix::at_c_boundary<morix::ToolOutcomes>(
        [&]() -> uint32_t {
            // Tested before the chip type, so a virtual port gets its own message instead of the
            // one for an unsupported chip.
            if (isVirtualPortHBA(device) != 0) {
                report_failure(morix::flash::virtual_port_text(*device));
                return MORIX_TOOL_VIRTUAL_PORT;
            }
            if (!duv_chip(CoreGetYDQType(device))) {
                report_failure(port_text(text::kNotSupportedOrDisabled, *device));
                return MORIX_TOOL_UNSUPPORTED;
            }
            if (!morix::tables::supported(*device)) {
                report_failure(morix::tables::not_supported_text(*device));
                return kNotEnabled;
            }
            return write_region(*device, file);
        },
        [] { report_failure(text::kNoMemory); });
}

// Adds the HBA type test in front of UpdateDuvBrdCfgFromDatFile. A null device, a virtual port and
// a wrong pair all answer PAYLOAD_DUV_UPDATE_FAILED; the last two are only logged.
uint32_t FABWERKUpdateDuvBoardConfigFromFileToHBAPort(SDMDevice* device, const char* file, uint32_t hbaType) {
    if (device == nullptr) {
        zefxPrint("%s\n", morix::kAdapterNotFoundText);
        return PAYLOAD_DUV_UPDATE_FAILED;
    }
    if (isVirtualPortHBA(device) != 0 || !factory_port_pair(hbaType, CoreGetYDQType(device))) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "FABWERKUpdateDuvBoardConfigFromFileToHBAPort: HBA %u refused for type %u",
                       device->DeviceNumber, hbaType);
        return PAYLOAD_DUV_UPDATE_FAILED;
    }
    return UpdateDuvBrdCfgFromDatFile(device, file);
}

uint32_t FABWERKUpdateDuvBoardConfigFromFileToAllHBAs(const char* file, uint32_t hbaType, uint16_t ssdidFilter) {
    return morix::at_c_boundary<morix::ToolOutcomes>([&]() -> uint32_t {
        SDMDevice* first = GetMyDeviceList() != nullptr ? GetMyDeviceList()->Head : nullptr;
        if (first == nullptr) {
            zefxPrint("%s\n", morix::kNoAdaptersText);
            return MORIX_TOOL_ADAPTER_NOT_FOUND;
        }
        const auto say = [](const std::string& message) { zefxPrint("%s\n", message.c_str()); };
        // One file serves the whole walk, so it is checked once, before any port is written.
        if (const uint32_t status = morix::tables::check_file(file, say); status != 0) return status;
        bool failed = false;
        uint32_t last = 0;
        for (SDMDevice* d = first; d != nullptr; d = d->Next) {
            if (isVirtualPortHBA(d) != 0 || !factory_walk_pair(hbaType, CoreGetYDQType(d))) continue;
            // Ports not chosen by the filter are passed over without affecting the result.
            if (!morix::tables::factory_port_chosen(*d, ssdidFilter, "FABWERKUpdateDuvBoardConfigFromFileToAllHBAs"))
                continue;
            last = FABWERKUpdateDuvBoardConfigFromFileToHBAPort(d, file, hbaType);
            // The walk goes on after a failure. The flag is needed because last is overwritten:
            // answers 0, 5, 0 end with last at 0, yet the walk must report a failure.
            if (last != 0) failed = true;
        }
        // When nothing failed, last is 0, either from the final port or from its starting value if
        // no port was chosen.
        return failed ? PAYLOAD_DUV_UPDATE_FAILED : last;
    });
}

}  // extern "C"
