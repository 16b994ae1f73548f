// The FCoE engine's configuration parameters: the engine's parameter block
// read and decoded per engine port, shown, changed by the user's rows of
// the command-line table and written back as set-configuration commands.
#include "morix/orvelparams.h"

#include "adapterviews_internal.h"
#include "coreutil_internal.h"
#include "diagnostics_threads.h"
#include "field_text.h"
#include "imagefile.h"
#include "monitoroptions.h"
#include "orvelinfo_internal.h"
#include "orvelmonitoring_internal.h"

#include "brenik/byteorder.h"
#include "morix/adapterlist.h"
#include "morix/adaptersubsystemid.h"
#include "morix/corestruc.h"
#include "morix/logmessage.h"
#include "morix/multiport.h"
#include "morix/orvelparamtable.h"
#include "morix/print.h"
#include "morix/tuvoprefs.h"
#include "morix/xml_converged.h"
#include "morix/xml_report.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>

extern "C" {
// One flag per priority, shared by the mask functions at the end of the file. Decoding a parameter
// block overwrites it through setBitMask, so flags taken from the user's text must be turned into
// a mask with getBitMask before the parameters are read again.
int32_t iUserMask[ORVEL_PRIORITY_COUNT] = {};
}

namespace {

using morix::inventory::format_message;
using morix::monitoring::kNoEngine;
using morix::monitoring::kNoMemory;

constexpr int kDebug = MESSAGE_TYPE_DEBUG;
constexpr char kReadFailed[] = "Error getting parameter settings of selected FCoE engine (HBA %u - %s)!";
constexpr char kWriteFailed[] = "Unable to save new settings on selected FCoE engine (HBA %u - %s)!";
constexpr char kUnsupported[] = "Selected FCoE engine is unsupported (HBA %u - %s)!";
constexpr char kNotEngine[] = "Selected port is not a FCoE engine  (HBA %u - %s)!";
constexpr char kInvalidSetting[] = "Invalid FCoE parameter settings (%s=%d) (HBA %u - %s)!";
constexpr char kSwitchedOff[] = "Unsupported FCoE parameter settings (%s=%d) (HBA %u - %s)!";
constexpr char kSaved[] = "Parameter settings have been saved to the FCoE device (Instance %u - %s).";

constexpr std::uint32_t kPriorityFlowControl = 2;
// Sits in the top byte of the priority pause word, clear of the mask in bits 0-7 and the FCoE
// config in bits 16-23.
constexpr std::uint32_t kFcoeConfigEnableBit = 0x01000000;
constexpr std::array<std::uint8_t, ORVEL_FC_MAP_SIZE> kDefaultFcMap{0x0E, 0xFF, 0x00};

// Where the engine keeps each field in its parameter block.
struct PortOffsets {
    std::size_t cos;
    std::size_t pause_type;
    std::size_t pause_mask;
    std::size_t port_type;
};
// The two ports' COS, pause type and pause mask bytes lie side by side, while their port types are
// four bytes apart, so one port's offsets cannot be had by adding a fixed step to the other's. The
// fields from 148 on are read for either port from the same place.
constexpr PortOffsets kPort0Offsets{4, 6, 8, 12};
constexpr PortOffsets kPort1Offsets{5, 7, 9, 16};
constexpr std::size_t kEngineTimeoutAt = 148;
constexpr std::size_t kFwUpdateTimeoutAt = 152;
constexpr std::size_t kRetryCountAt = 156;
constexpr std::size_t kFcMapLowAt = 157;  // bytes 2, 1, 0 of the FC-MAP at 157, 158, 159
constexpr std::size_t kFcoeConfigAt = 160;
constexpr std::size_t kFcoeConfigMaxAt = 161;
constexpr std::size_t kFcoeConfigMinAt = 162;

bool key_on(const char* key) { return TUVOPreferenceGetKeyValue(key, 0) != 0; }

// ---- The engine's parameter block ------------------------------------------------

using morix::monitoring::EngineReadOutcome;
using morix::monitoring::EngineReply;

// The engine has ports 0 and 1 only. Any other value would write through
// one adapter port and read back through another, so it is refused.
bool engine_port_known(int port) { return port == 0 || port == 1; }

// The device that reaches an engine port: port 1 the adapter's other port
// (null without one), port 0 the port given.
SDMDevice* engine_port_target(SDMDevice& device, int port) {
    // A null result is a normal outcome on a single-port adapter, and callers must test for it
    // before reading or writing.
    return port == 1 ? FindAdapterPortMultiPortHBA(&device) : &device;
}

// The refusal of an engine port other than 0 and 1, in the form of a row
// out of range.
std::uint32_t refuse_engine_port(const SDMDevice& device, int port) {
    // Used by the two user commands, which check the port themselves so that the user sees the
    // refused value. GetOrvelParams and UpdateOrvelParams return the same code but show nothing.
    morix::diag::show_run_message(
        format_message(kInvalidSetting, "Port", port, device.DeviceNumber, morix::view_model_text(device).c_str()));
    return MORIX_ORVEL_PARAM_INVALID;
}

// Reads the engine's parameter block through `target` into `reply` (its
// reported length, within the data area): 0, 115 without memory, 1105 when
// the engine gave no result or refused.
std::uint32_t read_parameter_block(SDMDevice& target, EngineReply& reply, const char* caller) {
    // Shows no message to the user; the commands do that from the code returned. The caller's name
    // only marks the log lines.
    switch (morix::monitoring::read_engine_info(target, ORVEL_INFO_PARAMETERS, 0, reply)) {
    case EngineReadOutcome::ok: break;
    case EngineReadOutcome::refused:
        TUVOLogMessage(kDebug, "%s: parameter read failed", caller);
        return MORIX_ORVEL_PARAMS_READ_FAILED;
    case EngineReadOutcome::no_request_memory:
    case EngineReadOutcome::no_copy_memory: return MORIX_TOOL_OUT_OF_MEMORY;
    }
    // Success means a reply was received, not that it is long enough. The length still has to pass
    // too_short before any field is used.
    TUVOLogMessage(kDebug, "%s: iBufSize=%u", caller, reply.length);
    return 0;
}

// Too short to decode: the decoder reads up to the last FCoE config byte.
bool too_short(std::size_t size) { return size < ORVEL_PARAMS_MIN_LENGTH; }

// ---- Text display ----------------------------------------------------------------

const char* port_type_line(std::uint32_t type) {
    switch (type) {
    case 0: return "Port Type                      : Access";
    case 1: return "Port Type                      : Trunk";
    default: return "Port Type                      : Unknown";
    }
}

const char* fcoe_config_line(const OrvelParamsRecord& record) {
    // A config value counts only if the engine reports support through a nonzero minimum or
    // maximum. A config of 1 with both at 0 is therefore shown as pre-T11.
    const bool reported = record.FCoEConfigMin != 0 || record.FCoEConfigMax != 0;
    if (reported && record.FCoEConfig != 0) return "FCoE Config                    : T11 Rev 0 Frame Format";
    return "FCoE Config                    : Pre-T11 Frame Format";
}

void print_pause(const OrvelParamsRecord& record) {
    // The mask has a meaning only with priority flow control, so it is printed for that type
    // alone. A pause type of 0 falls to the unknown line.
    switch (record.PauseType) {
    case 1: zefxPrint("Pause Type                     : Standard Pause\n"); break;
    case kPriorityFlowControl:
        zefxPrint("Pause Type                     : Priority Flow Control\n");
        zefxPrint("Priority Pause Mask            : %s\n",
                  morix::monitoring::priority_pause_mask_text(record.PriorityPauseMask).c_str());
        break;
    default: zefxPrint("Pause Type                     : Unknown\n"); break;
    }
}

// The host name and the host-information read's status (0 without a
// record to read into).
std::pair<std::string, int> host_name() {
    HostInformation* host = CreateNewHostInformation();
    if (host == nullptr) return {"", 0};
    const int status = GetHostInformation(host);
    // The name is copied into a string of its own before the record it was read from is deleted.
    std::string name(morix::inventory::field_text(host->HostName));
    DeleteHostInformation(host);
    // PrintOrvelParams returns this status, and in text mode DisplayOrvelParameters hands it on as
    // the result of the command.
    return {name, status};
}

// ---- The user's rows -----------------------------------------------------------------

enum class RowCheck { zero_or_one, one_or_two, at_most, none };

// How a row of the user table is checked and where it goes. Rows without
// a field (the FC map, the FCoE config enable) are handled by their place.
struct RowRule {
    // The order of the rules must match the rows of User_OrvelParam_Entry, because both are read
    // with the same index. The field is a pointer to member, which lets one loop check and store
    // any row; it may be null only for rows handled before it is used.
    RowCheck check;
    std::int32_t limit;  // the largest value for `at_most`
    const char* key;     // the preference key that switches it on, or null
    std::uint32_t OrvelParamsRecord::*field;
};

// clang-format off
constexpr std::array<RowRule, USER_ORVEL_PARAM_ENTRY_COUNT> kRowRules{{
    {RowCheck::zero_or_one, 1, nullptr, &OrvelParamsRecord::PortSelection},
    {RowCheck::zero_or_one, 1, nullptr, &OrvelParamsRecord::PortType},
    {RowCheck::one_or_two, 2, nullptr, &OrvelParamsRecord::PauseType},
    {RowCheck::at_most, 7, nullptr, &OrvelParamsRecord::COS},
    {RowCheck::at_most, 255, ORVEL_KEY_RETRY_COUNT, &OrvelParamsRecord::RetryCount},
    {RowCheck::at_most, 65535, ORVEL_KEY_FW_UPDATE_TIMEOUT, &OrvelParamsRecord::FwUpdateTimeOut},
    {RowCheck::at_most, 65535, ORVEL_KEY_ENGINE_TIMEOUT, &OrvelParamsRecord::OrvelTimeOut},
    {RowCheck::at_most, 255, nullptr, &OrvelParamsRecord::PriorityPauseMask},
    {RowCheck::zero_or_one, 1, nullptr, &OrvelParamsRecord::FCoEConfig},
    {RowCheck::zero_or_one, 1, nullptr, &OrvelParamsRecord::FCoEConfigMin},
    {RowCheck::zero_or_one, 1, nullptr, &OrvelParamsRecord::FCoEConfigMax},
    {RowCheck::none, 0, nullptr, &OrvelParamsRecord::FCoEConfigEnable},
    {RowCheck::none, 0, nullptr, nullptr},
}};
// clang-format on

bool is_set(const UserOrvelParamEntry& row) { return row.Value != USER_ORVEL_PARAM_NOT_SET; }

// A value the row takes. Negative values other than "not given" are
// refused: stored, they would reach the engine as large unsigned words.
bool in_range(const RowRule& rule, std::int32_t value) {
    // The upper limits match the widths used in make_parameter_write: 255 fits the 8-bit fields
    // and 65535 the 16-bit timeouts, so an accepted value is not cut by the masks there.
    switch (rule.check) {
    case RowCheck::zero_or_one: return value == 0 || value == 1;
    case RowCheck::one_or_two: return value == 1 || value == 2;
    case RowCheck::at_most: return value >= 0 && value <= rule.limit;
    case RowCheck::none: return true;
    }
    // Reached only by a check value outside the enumeration, which is refused.
    return false;
}

// Shows a refusal of the apply step and gives its code.
std::uint32_t refuse_row(const SDMDevice& device, const char* format, const UserOrvelParamEntry& row,
                         std::uint32_t code) {
    // The row's name and value come first in the format, ahead of the device number and model, so
    // only formats with that order of arguments may be passed in.
    const std::string name(morix::inventory::field_text(row.Name));
    morix::diag::show_run_message(format_message(format, name.c_str(), static_cast<int>(row.Value), device.DeviceNumber,
                                                 morix::view_model_text(device).c_str()));
    return code;
}

// ---- Writing -----------------------------------------------------------------------------

void make_parameter_write(OrvelMgtRecord& request, const SDMDevice& target, const OrvelParamsRecord& record) {
    // The request is addressed to the device that reaches the engine port, which for port 1 is not
    // the one the user selected. One command carries the whole set of values, so the record must
    // be complete, including what the user did not change.
    request.iAdapter = target.DeviceNumber;
    request.iParam = ORVEL_OP_MANAGE;
    request.Operation = ORVEL_MANAGE_SET_CONFIG;
    request.ConfigParamID = ORVEL_CONFIG_PORT_TYPE;
    // Four bytes in one word, lowest first: port type 1, pause type 2, COS 3 and retry count 5
    // give 0x05030201. The masks keep an oversized value from spilling into its neighbour.
    request.ConfigParamData0 = (record.PortType & 0xFF) | (record.PauseType & 0xFF) << 8 | (record.COS & 0xFF) << 16 |
                               (record.RetryCount & 0xFF) << 24;
    // The firmware update timeout takes the low half and the engine timeout the high half: 100 and
    // 300 give 0x012C0064.
    request.ConfigParamData1 = (record.FwUpdateTimeOut & 0xFFFF) | (record.OrvelTimeOut & 0xFFFF) << 16;
    std::memcpy(request.FCMap, record.FCMap, sizeof request.FCMap);
    request.PriorityPause = record.PriorityPauseMask;
    // With the enable set, the word also carries the FCoE config: config 1 and mask 0x08 give
    // 0x01010008. Otherwise the mask is sent alone, and the FCoE config is not part of the
    // request.
    if (record.FCoEConfigEnable == 1)
        request.PriorityPause =
            kFcoeConfigEnableBit | (record.FCoEConfig & 0xFF) << 16 | (record.PriorityPauseMask & 0xFF);
}

}  // namespace

namespace morix::monitoring {

// Every priority is listed, set or not, with a blank after each: for mask 0x08 the text starts "0[
// ] 1[ ] 2[ ] 3[x] ".
std::string priority_pause_mask_text(std::uint32_t mask) {
    std::string text;
    for (int n = 0; n < ORVEL_PRIORITY_COUNT; ++n)
        text += std::to_string(n) + (((mask >> n) & 1u) != 0 ? "[x] " : "[ ] ");
    return text;
}

}  // namespace morix::monitoring

extern "C" {

// Decodes one port's view of the parameter block. The arguments and length are checked before
// anything is stored, so a failure leaves the record as it was. Any port other than 0 is read with
// the offsets of port 1; callers are expected to have checked the port.
uint32_t UpdateOrvelLocalParams(const uint8_t* data, uint32_t size, OrvelParamsRecord* record, int port) {
    if (data == nullptr || record == nullptr || too_short(size)) {
        TUVOLogMessage(kDebug, "UpdateOrvelLocalParams: %u bytes of parameter data are too few", size);
        return MORIX_ORVEL_PARAMS_READ_FAILED;
    }
    const std::span<const std::uint8_t> block(data, size);
    const PortOffsets& at = port == 0 ? kPort0Offsets : kPort1Offsets;
    record->PortSelection = port == 0 ? 0u : static_cast<std::uint32_t>(port);
    record->COS = block[at.cos];
    record->PauseType = block[at.pause_type];
    // Port 0 carries a mask only with priority flow control.
    if (port != 0 || record->PauseType == kPriorityFlowControl) record->PriorityPauseMask = block[at.pause_mask];
    // Brings the shared flags in line with the record, even when no mask was read from the block.
    setBitMask(record->PriorityPauseMask);
    record->PortType = block[at.port_type];
    record->OrvelTimeOut = brenik::le::load16(block, kEngineTimeoutAt);
    record->FwUpdateTimeOut = brenik::le::load16(block, kFwUpdateTimeoutAt);
    record->RetryCount = block[kRetryCountAt];
    // The block holds the map lowest byte first and the record highest byte first, so the index
    // runs backwards: byte 0 comes from 159, byte 1 from 158 and byte 2 from 157.
    for (std::size_t i = 0; i < ORVEL_FC_MAP_SIZE; ++i)
        record->FCMap[i] = block[kFcMapLowAt + ORVEL_FC_MAP_SIZE - 1 - i];
    // A map of three zero bytes is taken as not configured and replaced by the default, so neither
    // the display nor a later write carries zeros.
    if (std::all_of(std::begin(record->FCMap), std::end(record->FCMap), [](std::uint8_t b) { return b == 0; }))
        std::copy(kDefaultFcMap.begin(), kDefaultFcMap.end(), record->FCMap);
    record->FCoEConfig = block[kFcoeConfigAt];
    record->FCoEConfigMax = block[kFcoeConfigMaxAt];
    record->FCoEConfigMin = block[kFcoeConfigMinAt];
    // Derived from the reported limits for use after a read. UpdateOrvelParams sets it anew from
    // the reply length before it writes.
    record->FCoEConfigEnable = record->FCoEConfigMin != 0 || record->FCoEConfigMax != 0 ? 1u : 0u;
    TUVOLogMessage(kDebug,
                   "UpdateOrvelLocalParams: port=%d PortType=%u PauseType=%u Mask=0x%x COS=%u Timeout=%u "
                   "FwTimeout=%u Retry=%u FCMap=%02x:%02x:%02x Config=%u Min=%u Max=%u Enable=%u",
                   port, record->PortType, record->PauseType, record->PriorityPauseMask, record->COS,
                   record->OrvelTimeOut, record->FwUpdateTimeOut, record->RetryCount, record->FCMap[0],
                   record->FCMap[1], record->FCMap[2], record->FCoEConfig, record->FCoEConfigMin, record->FCoEConfigMax,
                   record->FCoEConfigEnable);
    return 0;
}

// Reads the block through the device that reaches the port, then decodes it into the caller's
// record. It only returns codes and leaves messages to the commands. A successful call also resets
// the shared priority flags.
uint32_t GetOrvelParams(SDMDevice* device, OrvelParamsRecord* record, int port) {
    TUVOLogMessage(kDebug, "GetOrvelParams: port=%d", port);
    if (device == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
    if (record == nullptr) return MORIX_TOOL_OUT_OF_MEMORY;
    if (!engine_port_known(port)) return MORIX_ORVEL_PARAM_INVALID;
    SDMDevice* target = engine_port_target(*device, port);
    if (target == nullptr) {
        TUVOLogMessage(kDebug, "GetOrvelParams: the adapter has no second port");
        return MORIX_TOOL_ADAPTER_NOT_FOUND;
    }
    EngineReply reply;
    if (const std::uint32_t status = read_parameter_block(*target, reply, "GetOrvelParams"); status != 0)
        return status;
    return UpdateOrvelLocalParams(reply.block.get(), reply.length, record, port);
}

// The retry count and the two timeouts are shown only while their preference key is on, the same
// keys that allow the user to change them. The return value is the status of the host information
// read, not a result of the printing.
int PrintOrvelParams(SDMDevice* device, const OrvelParamsRecord* record, int port) {
    if (device == nullptr || record == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
    morix::monitoring::print_statistics_title("FCoE Parameters Port " + std::to_string(port));
    const auto [host, status] = host_name();
    zefxPrint("Host Name                      : %s\n", host.c_str());
    zefxPrint("HBA Instance                   : %u\n", device->DeviceNumber);
    zefxPrint("HBA Model                      : %s\n", morix::view_model_text(*device).c_str());
    zefxPrint("HBA Description                : %s\n", morix::adapter_description_text(*device).c_str());
    zefxPrint("%s\n", port_type_line(record->PortType));
    print_pause(*record);
    zefxPrint("%s\n", fcoe_config_line(*record));
    if (key_on(ORVEL_KEY_FC_MAP))
        zefxPrint("FC MAP                         : %02x:%02x:%02x\n", record->FCMap[0], record->FCMap[1],
                  record->FCMap[2]);
    zefxPrint("FCoE COS                       : %u\n", record->COS);
    if (key_on(ORVEL_KEY_RETRY_COUNT)) zefxPrint("Retry Count                    : %u\n", record->RetryCount);
    if (key_on(ORVEL_KEY_FW_UPDATE_TIMEOUT))
        zefxPrint("Firmware Update Timeout (100ms): %u\n", record->FwUpdateTimeOut);
    if (key_on(ORVEL_KEY_ENGINE_TIMEOUT)) zefxPrint("FCoE Engine Timeout (100ms)    : %u\n", record->OrvelTimeOut);
    return status;
}

uint32_t DisplayOrvelParameters(SDMDevice* device, int port) {
    TUVOLogMessage(kDebug, "DisplayOrvelParameters: port=%d", port);
    if (device == nullptr) {
        morix::diag::show_run_message(kNoEngine);
        return MORIX_TOOL_ADAPTER_NOT_FOUND;
    }
    // A port that is no FCoE engine gets a message but counts as success, and this is settled
    // before the port number is looked at.
    if (isFCOeHBA(device) == 0) {
        morix::diag::show_run_message(morix::adapter_message(kNotEngine, *device));
        return 0;
    }
    if (!engine_port_known(port)) return refuse_engine_port(*device, port);
    // The block is zeroed, so fields the decoder leaves alone, such as port 0's mask without
    // priority flow control, read as 0.
    morix::CoreBlock<OrvelParamsRecord> record(static_cast<OrvelParamsRecord*>(CoreZMalloc(sizeof(OrvelParamsRecord))));
    if (!record) {
        morix::diag::show_run_message(kNoMemory);
        return MORIX_TOOL_OUT_OF_MEMORY;
    }
    if (const uint32_t status = GetOrvelParams(device, record.get(), port); status != 0) {
        morix::diag::show_run_message(morix::adapter_message(kReadFailed, *device));
        return status;
    }
    if (bXmlOutPut != 0) {
        XML_EmitOrvelParametersSettingInfo(device, record.get(), 0, 1, 1);
        return 0;
    }
    return static_cast<uint32_t>(PrintOrvelParams(device, record.get(), port));
}

// Lays the user's rows over the values just read from the engine. It stops at the first refused
// row, and rows before it have already changed the record, so on a nonzero result the record must
// not be written.
uint32_t UpdateUserOrvelParamsConfig(SDMDevice* device, OrvelParamsRecord* record, int rows) {
    if (device == nullptr || record == nullptr) return 0;
    // The count is taken as a signed 16-bit value and capped at the table size, which keeps the
    // index within both tables. A count of zero or below applies no rows.
    const int count = std::min<int>(static_cast<std::int16_t>(rows), USER_ORVEL_PARAM_ENTRY_COUNT);
    for (int i = 0; i < count; ++i) {
        const UserOrvelParamEntry& row = User_OrvelParam_Entry[i];
        if (!is_set(row)) continue;  // an FC map not given keeps the one just read
        const RowRule& rule = kRowRules[i];
        // The map is three bytes and does not fit the row's value. The row only says that a map
        // was given, and the bytes come from g_OrvelFCMap. This has to come before the field is
        // used.
        if (i == ORVEL_ROW_FC_MAP) {
            std::memcpy(record->FCMap, g_OrvelFCMap, sizeof record->FCMap);
            continue;
        }
        // The write sets the FCoE config enable from the engine's reply.
        if (rule.check == RowCheck::none) continue;
        // The key is tested before the range, so a switched-off row is refused as unsupported even
        // when its value would be valid.
        if (rule.key != nullptr && !key_on(rule.key))
            return refuse_row(*device, kSwitchedOff, row, MORIX_ORVEL_PARAM_SWITCHED_OFF);
        if (!in_range(rule, row.Value)) return refuse_row(*device, kInvalidSetting, row, MORIX_ORVEL_PARAM_INVALID);
        record->*rule.field = static_cast<std::uint32_t>(row.Value);
        TUVOLogMessage(kDebug, "UpdateUserOrvelParamsConfig: %s=%d", row.Name, static_cast<int>(row.Value));
    }
    return 0;
}

// Reads, writes, checks the outcome, then reads again. The first read shows that the engine
// answers and how long its block is; its values are not merged into the record, so the caller must
// have filled the record from GetOrvelParams before.
uint32_t UpdateOrvelParams(SDMDevice* device, OrvelParamsRecord* record, int port) {
    TUVOLogMessage(kDebug, "UpdateOrvelParams: port=%d", port);
    if (device == nullptr || record == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
    if (!engine_port_known(port)) return MORIX_ORVEL_PARAM_INVALID;
    SDMDevice* target = engine_port_target(*device, port);
    if (target == nullptr) {
        TUVOLogMessage(kDebug, "UpdateOrvelParams: the adapter has no second port");
        return MORIX_TOOL_ADAPTER_NOT_FOUND;
    }
    EngineReply before;
    if (const std::uint32_t status = read_parameter_block(*target, before, "UpdateOrvelParams"); status != 0)
        return status;
    if (too_short(before.length)) return MORIX_ORVEL_PARAMS_READ_FAILED;
    // Whether the FCoE config is sent depends on the length of the reply: a shorter block has no
    // room for it, and make_parameter_write then sends the mask alone. The caller's record is
    // changed here.
    record->FCoEConfigEnable = before.length >= ORVEL_PARAMS_FCOE_CONFIG_LENGTH ? 1u : 0u;

    morix::CoreBlock<OrvelMgtRecord> request(static_cast<OrvelMgtRecord*>(CoreZMalloc(sizeof(OrvelMgtRecord))));
    if (!request) return MORIX_TOOL_OUT_OF_MEMORY;
    make_parameter_write(*request, *target, *record);
    OrvelManage_V2(target, request.get(), record);
    // The outcome of the command is taken from this status record and not from the call itself, so
    // it has to be fetched before another management request is made.
    const OrvelMgtRecord* result = GetOrvelMgtStatus();
    // The null test must stand first, since the status is read through the pointer. A missing
    // record counts as a failed write.
    if (result == nullptr || result->Status != 0) {
        const std::string message = result == nullptr ? std::string("no result record")
                                                      : std::string(morix::inventory::field_text(result->Message));
        TUVOLogMessage(kDebug, "UpdateOrvelParams: Save config failed 0x%x (%s)",
                       result == nullptr ? 0 : result->Status, message.c_str());
        return MORIX_ORVEL_PARAMS_WRITE_FAILED;
    }
    // Read back through the port given, as the engine now holds it.
    if (EngineReply after; read_parameter_block(*device, after, "UpdateOrvelParams") != 0)
        return MORIX_ORVEL_PARAMS_READ_FAILED;
    return 0;
}

// Reads the current values first, because the write sends the complete set and anything not given
// by the user must go back unchanged. Failures of the read and the write are reported under one
// code each, whatever the step below returned.
uint32_t SetOrvelParameters(SDMDevice* device, int port) {
    TUVOLogMessage(kDebug, "SetOrvelParameters: port=%d", port);
    if (device == nullptr) {
        morix::diag::show_run_message(kNoEngine);
        return MORIX_ORVEL_PARAMS_NO_ENGINE;
    }
    // The chip variable exists only to receive the output of the call; the decision rests on the
    // return value.
    if (std::uint16_t chip = 0; isAdapterSupported(device, &chip) == 0) {
        morix::diag::show_run_message(morix::adapter_message(kUnsupported, *device));
        return MORIX_ORVEL_PARAMS_UNSUPPORTED;
    }
    if (!engine_port_known(port)) return refuse_engine_port(*device, port);
    // Starts zeroed so that a mask the decoder does not read is 0 and not an undefined value that
    // would then be written to the engine.
    OrvelParamsRecord record{};
    if (GetOrvelParams(device, &record, port) != 0) {
        morix::diag::show_run_message(morix::adapter_message(kReadFailed, *device));
        return MORIX_ORVEL_PARAMS_READ_FAILED;
    }
    // The refusal has already been shown by refuse_row, so only its code is passed on. Nothing has
    // been sent to the engine at this point.
    if (const uint32_t applied = UpdateUserOrvelParamsConfig(device, &record, USER_ORVEL_PARAM_ENTRY_COUNT);
        applied != 0)
        return applied;
    if (UpdateOrvelParams(device, &record, port) != 0) {
        morix::diag::show_run_message(morix::adapter_message(kWriteFailed, *device));
        return MORIX_ORVEL_PARAMS_WRITE_FAILED;
    }
    if (bXmlOutPut != 0)
        XML_EmitStatusMessage(0, nullptr, 0, 1, 1);
    else
        zefxPrint("%s\n", morix::adapter_message(kSaved, *device).c_str());
    return 0;
}

// Spreads the mask over the shared flags: 0x18 sets the flags of priorities 3 and 4 and clears the
// others. The return value keeps only the low eight bits, so 0x118 comes back as 0x18.
uint32_t setBitMask(uint32_t mask) {
    for (int n = 0; n < ORVEL_PRIORITY_COUNT; ++n) iUserMask[n] = static_cast<int32_t>((mask >> n) & 1u);
    return mask & 0xFFu;
}

// The reverse of setBitMask, with flags 3 and 4 giving 0x18. Only a flag of exactly 1 counts,
// which matters because CopyBitMask stores the caller's numbers as they are.
uint32_t getBitMask(void) {
    uint32_t mask = 0;
    for (int n = 0; n < ORVEL_PRIORITY_COUNT; ++n)
        if (iUserMask[n] == 1) mask |= 1u << n;
    return mask;
}

// The caller's array must hold ORVEL_PRIORITY_COUNT values. A null pointer leaves the current
// flags in place.
void CopyBitMask(const int32_t* flags) {
    if (flags == nullptr) return;
    std::copy(flags, flags + ORVEL_PRIORITY_COUNT, iUserMask);
}

// Turns a list of priorities into the shared flags: "=3,4" sets flags 3 and 4, and getBitMask then
// gives 0x18. The return value is only 0 or -1, never the mask. A repeated priority changes
// nothing, and a text without any token clears all flags and succeeds.
int32_t GetOrvelPauseBitMask(const char* text) {
    if (text == nullptr) return -1;
    // The flags are gathered in a local array and stored only at the end. In a list such as "3,99"
    // the second number fails, and the shared flags stay as they were.
    std::array<int32_t, ORVEL_PRIORITY_COUNT> flags{};
    const std::string_view list(text);
    constexpr std::string_view kSeparators = "=,\n\r\t";
    std::size_t at = 0;
    while ((at = list.find_first_not_of(kSeparators, at)) != std::string_view::npos) {
        // The last token has no separator behind it, so the search gives npos, which is cut back
        // to the length of the text. The next search then starts at the end and finishes the loop.
        const std::size_t end = std::min(list.find_first_of(kSeparators, at), list.size());
        const std::string token(list.substr(at, end - at));
        const int priority = morix::monitoring::leading_number(token.c_str());
        if (priority < 0 || priority >= ORVEL_PRIORITY_COUNT) {
            TUVOLogMessage(kDebug, "GetOrvelPauseBitMask: priority %d out of range", priority);
            return -1;
        }
        flags[static_cast<std::size_t>(priority)] = 1;
        at = end;
    }
    CopyBitMask(flags.data());
    return 0;
}

// Tells whether writing the user's rows could alter the record. Rows that were not given are
// passed over, and the port selection in front is left out because it is not a setting of the
// engine port.
int IsOrvelConfigChanged(SDMDevice* device, const OrvelParamsRecord* record) {
    if (device == nullptr || record == nullptr) return 0;
    for (int i = ORVEL_ROW_PORT_TYPE; i < USER_ORVEL_PARAM_ENTRY_COUNT; ++i) {
        const UserOrvelParamEntry& row = User_OrvelParam_Entry[i];
        if (!is_set(row)) continue;
        // A given map counts as a change without being compared. The test must stay ahead of the
        // next line, since the map has no field in the rule table to read.
        if (i == ORVEL_ROW_FC_MAP) return 1;
        if (static_cast<std::uint32_t>(row.Value) != record->*kRowRules[i].field) return 1;
    }
    return 0;
}

// Reverses the four bytes: 0x11223344 becomes 0x44332211. Applying it twice gives the first value
// back.
uint32_t orvelSwap(uint32_t value) {
    return (value & 0xFFu) << 24 | (value & 0xFF00u) << 8 | (value >> 8 & 0xFF00u) | value >> 24;
}

// Copies a whole file into the buffer or nothing at all: 0 on success, the out-of-memory code, or
// 1 for every other failure. A shorter file leaves the rest of the buffer as it was, and its
// length is not reported, so the caller should prepare the buffer beforehand.
int FillBuffer(const char* path, uint8_t* buffer, uint32_t size) {
    if (path == nullptr) return 1;
    // One byte more than the buffer holds tells a file too large to take.
    const morix::flash::FileBytes file = morix::flash::read_file_start(path, std::size_t{size} + 1);
    if (file.step == morix::flash::FileStep::NoMemory) {
        TUVOLogMessage(kDebug, "FillBuffer: Unable to allocate buffer memory!");
        return MORIX_TOOL_OUT_OF_MEMORY;
    }
    if (!file.ok()) return 1;
    // With a buffer of 4096 bytes up to 4097 are asked for, and getting all of them shows that the
    // file is too large. A null buffer passes only with an empty file, where the copy below has
    // nothing to write.
    if (file.bytes.size() > size || (buffer == nullptr && !file.bytes.empty())) {
        TUVOLogMessage(kDebug, "FillBuffer: %s is larger than the buffer of %u bytes", path, size);
        return 1;
    }
    std::copy(file.bytes.begin(), file.bytes.end(), buffer);
    return 0;
}

}  // extern "C"
