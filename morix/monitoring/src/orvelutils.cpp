// The FCoE engine management transport: the one caller of the FC library's
// engine entry. Every operation holds the OS layer's critical section from
// before it touches its global record until it is done (the firmware
// update's login wait included), so the record a caller fetches right after
// its call is its own.
#include "morix/orvelutils.h"

#include "bksdm/sd_api.h"
#include "bksdm/sd_cna.h"
#include "coreutil_internal.h"
#include "morix/coreutil.h"
#include "morix/logmessage.h"
#include "morix/ossimpl.h"
#include "morix_boundary.h"
#include "ossimpl_internal.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <span>

namespace {

constexpr int kDebug = MESSAGE_TYPE_DEBUG;
constexpr int kError = MESSAGE_TYPE_ERROR;

constexpr std::uint16_t kUpdateFlags = 2;
// Bounds both the property reads and the sleeps between them.
constexpr int kLoginPolls = 20;

// The records outlive their calls and are reused, not cleared. An earlier call's message or data
// can still be in place, so read Status before anything else.
OrvelStatusRecord* g_ptrOrvelReset = nullptr;
OrvelStatusRecord* g_ptrOrvelGetFWVersion = nullptr;
OrvelStatusRecord* g_ptrOrvelUpdateFW = nullptr;
// Shared by OrvelManage and OrvelManage_V2: a call to either one replaces the other's answer.
OrvelMgtRecord* g_ptrOrvelManage = nullptr;

// The texts of one operation. A failed engine call is reported as
// "<failed> (0x%x) - <SD text><failed_tail>".
struct OperationTexts {
    const char* name;  // in front of the log lines
    int record_log_type;  // of the line that says the global record could not be made
    // Preset as the Status before the operation's body runs, and used for each failed engine call.
    std::uint32_t failure;
    const char* not_found;
    const char* no_record_memory;
    // For the buffer next to the engine record: the firmware image or the manage data. Reset and
    // version need no such buffer.
    const char* no_data_memory;
    const char* failed;
    // Reset alone ends its message with a mark; the others leave this empty.
    const char* failed_tail;
};

// With status 0x5 a failed reset reads "resetorvel: Unable to reset Orvel (0x5) - ", then the SD
// text and "!".
constexpr OperationTexts kReset = {"ResetOrvelASIC",
                                   kDebug,
                                   MORIX_ORVEL_RESET_FAILED,
                                   "ResetOrvelASIC: Unable to locate specified adapter!",
                                   "ResetOrvelASIC: Unable to allocate memory !",
                                   "ResetOrvelASIC: Unable to allocate memory !",
                                   "resetorvel: Unable to reset Orvel",
                                   "!"};
constexpr OperationTexts kVersion = {"GetOrvelFWVersion",
                                     kDebug,
                                     MORIX_ORVEL_FW_VERSION_FAILED,
                                     "GetOrvelFWVersion: Unable to locate specified adapter!",
                                     "GetOrvelFWVersion: Unable to allocate memory !",
                                     "GetOrvelFWVersion: Unable to allocate memory !",
                                     "GetOrvelFWVersion: Unable to get FW Version",
                                     ""};
constexpr OperationTexts kUpdate = {"UpdateOrvelFirmware",
                                    kDebug,
                                    MORIX_ORVEL_UPDATE_FAILED,
                                    "UpdateOrvelFW: Unable to locate specified adapter!",
                                    "UpdateOrvelFirmware: Unable to allocate memory !",
                                    "UpdateOrvelFW: Unable to allocate memory for pbuffer",
                                    "UpdateOrvelFW: Unable to update Orvel Firmware",
                                    ""};
// The manage texts for a missing device or memory carry no name of their own. The log line gets it
// from the name field, but the message in the record does not.
constexpr OperationTexts kManage = {"OrvelManage",
                                    kError,
                                    MORIX_ORVEL_MANAGE_FAILED,
                                    "Unable to locate specified adapter!",
                                    "Unable to allocate memory!",
                                    "Unable to allocate memory !",
                                    "Command failed",
                                    ""};
constexpr OperationTexts kManageV2 = {"OrvelManage_V2",
                                      kError,
                                      MORIX_ORVEL_MANAGE_FAILED,
                                      "OrvelManage_V2: Unable to locate specified adapter!",
                                      "OrvelManage_V2: Unable to allocate memory !",
                                      "OrvelManage_V2: Unable to allocate memory !",
                                      "OrvelManage_V2: call failed",
                                      ""};

// For failures found on this side of the engine call, where the caller chooses the code. Texts
// longer than Message are cut, and the log shows the cut text.
template <class Record>
void fail(Record& record, const OperationTexts& op, std::uint32_t status, const char* text) {
    record.Status = status;
    std::snprintf(record.Message, sizeof record.Message, "%s", text);
    TUVOLogMessage(kDebug, "%s: %s", op.name, record.Message);
}

// Status receives the operation's own code, not the SD code; that one survives only inside the
// message text.
template <class Record>
void fail_call(Record& record, const OperationTexts& op, SDStatusCode sd_status) {
    record.Status = op.failure;
    std::snprintf(record.Message, sizeof record.Message, "%s (0x%x) - %s%s", op.failed, sd_status,
                  SDGetErrorString(sd_status), op.failed_tail);
    TUVOLogMessage(kDebug, "%s: %s", op.name, record.Message);
}

// The global record of an operation, created zero-filled on first use.
template <class Record>
Record* global_record(Record*& global, const OperationTexts& op) {
    // The global is passed by reference, so the new record stays for later calls. No constructor
    // runs on the zeroed memory, so the record types must remain plain data. A failed allocation
    // leaves null, and the next call tries again.
    if (global == nullptr) global = static_cast<Record*>(CoreZMalloc(sizeof(Record)));
    if (global == nullptr)
        TUVOLogMessage(op.record_log_type, "%s: Unable to allocate memory for the status record!", op.name);
    return global;
}

using EngineRecord = morix::CoreBlock<SD_ORVEL_MGT>;
using DataBlock = morix::CoreBlock<std::uint8_t>;

// A fresh zero-filled record for each operation, so request words that are not set go out as 0.
EngineRecord new_engine_record() { return EngineRecord(static_cast<SD_ORVEL_MGT*>(CoreZMalloc(sizeof(SD_ORVEL_MGT)))); }

SDStatusCode send(const SDMDevice& device, std::uint32_t operation, SD_ORVEL_MGT& record) {
    // The operation comes from the caller's iParam and is cut to 16 bits: 0x10003 would be sent as
    // 3.
    return SDOrvelMgt(device.DeviceHandle, static_cast<SD_UINT16>(operation), &record);
}

// The common frame of the operations: lock, global record, device and
// engine-record checks, then `body` with the failure code preset.
template <class Record, class Body>
Record* run_operation(Record*& global, const OperationTexts& op, SDMDevice* device, Body body) {
    // Taken before the global is looked at, so that two first calls cannot both create the record.
    // Its scope covers all the returns below.
    const morix::OssCriticalSection lock;
    Record* result = global_record(global, op);
    // Without a record there is no place for a status, so null is the answer. The failures below
    // are reported inside the record, which is returned non-null.
    if (result == nullptr) return nullptr;
    if (device == nullptr) {
        fail(*result, op, MORIX_TOOL_ADAPTER_NOT_FOUND, op.not_found);
        return result;
    }
    EngineRecord engine = new_engine_record();
    if (!engine) {
        fail(*result, op, MORIX_TOOL_OUT_OF_MEMORY, op.no_record_memory);
        return result;
    }
    // A body that returns without setting a status reports failure. Success has to be stated by
    // writing 0, as the last step.
    result->Status = op.failure;
    body(*result, *device, *engine);
    return result;
}

// A request the caller did not give is what the FC library refuses as an
// invalid parameter: reported as such, without an engine call.
template <class Record>
bool refuse_missing_request(Record& result, const OperationTexts& op, const OrvelMgtRecord* request) {
    // True means the operation is refused and its body must return. Bodies call this first,
    // because they dereference the request afterwards.
    if (request != nullptr) {
        TUVOLogMessage(kDebug, "%s: iAdapter=%u, iParam=%u", op.name, request->iAdapter, request->iParam);
        return false;
    }
    fail_call(result, op, SD_ERR_INVALID_PARAMETER);
    return true;
}

// The FC port's LinkState3 word; none when the property read fails.
std::optional<std::uint16_t> link_state3(const SDMDevice& device) {
    // An empty result keeps a failed read apart from a word that is really 0: the version query
    // logs the two differently, while the login wait treats them alike.
    DEVICEPORTPROPERTY property{};
    if (SDGetHbaDevicePortProperty(device.DeviceHandle, 0, &property) != SD_ERR_NONE) return std::nullopt;
    return property.LinkState3;
}

// ---- Firmware version ----

void note_golden_image(OrvelStatusRecord& result, const SDMDevice& device) {
    const std::optional<std::uint16_t> state = link_state3(device);
    // Neither early return touches Golden or the status. The flag is written only when the word
    // was read and has the logged-in bit, so the version query succeeds without it.
    if (!state) {
        TUVOLogMessage(kDebug, "GetOrvelFWVersion: Unable to read the port property of HBA %u", device.DeviceNumber);
        return;
    }
    if ((*state & ORVEL_LINK_STATE3_LOGGED_IN) == 0) {
        TUVOLogMessage(kDebug, "GetOrvelFWVersion: FC chip is not logged in with Orvel (LinkState3=0x%x)", *state);
        return;
    }
    result.Golden = (*state & ORVEL_LINK_STATE3_GOLDEN) != 0 ? 1 : 0;
}

// ---- Firmware update ----

// The segment sizes must each fit a segment and add up to the image size:
// anything else would write outside the image buffer. Otherwise `bad_size`
// is the size to report.
bool segments_make_image(const OrvelMgtRecord& request, std::int64_t& bad_size) {
    // Wider than the segment sizes, so adding up a long chain does not overflow before the
    // compare.
    std::int64_t total = 0;
    // The first segment is part of the request itself, so there is at least one. The chain must
    // end with a null Next.
    for (const OrvelFwSegment* segment = &request.FwSegment; segment != nullptr; segment = segment->Next) {
        // Tested before adding, so one negative size cannot cancel out another that is too large.
        // A size of 0 passes.
        if (segment->Size < 0 || segment->Size > ORVEL_SEGMENT_DATA_SIZE) {
            bad_size = segment->Size;
            return false;
        }
        total += segment->Size;
    }
    bad_size = total;
    // Sizes 4, 4 and 2 match a TotalSize of 10. With a TotalSize of 12 the call fails and reports
    // 10, the sum found.
    return total == request.TotalSize;
}

// Relies on segments_make_image having accepted the request: then the offsets stay inside the
// image and end exactly at its size. Sizes 4, 4 and 2 land at offsets 0, 4 and 8.
void copy_segments(const OrvelMgtRecord& request, std::span<std::uint8_t> image) {
    std::size_t at = 0;
    for (const OrvelFwSegment* segment = &request.FwSegment; segment != nullptr; segment = segment->Next) {
        const auto size = static_cast<std::size_t>(segment->Size);
        std::memcpy(image.subspan(at, size).data(), segment->Data, size);
        at += size;
    }
}

// After an update the FC chip logs in with the engine again; the wait is
// bounded and never changes the outcome. A failed property read counts as
// a poll without the bit.
void wait_for_login(const SDMDevice& device) {
    // The counter moves in the body, so that the log lines count from 1 while the test uses the
    // old value.
    for (int poll = 0; poll < kLoginPolls;) {
        if ((link_state3(device).value_or(0) & ORVEL_LINK_STATE3_GOLDEN) != 0) {
            TUVOLogMessage(kDebug, "UpdateOrvelFirmware: FC chip logged in with Orvel at poll %d", poll + 1);
            return;
        }
        ++poll;
        TUVOLogMessage(kDebug, "UpdateOrvelFirmware: waiting for FC chip login (%d, LinkState3 bit 0x%x)", poll,
                       ORVEL_LINK_STATE3_GOLDEN);
        // Also runs after the last unsuccessful poll, so a full wait takes kLoginPolls sleeps.
        OSSSleep(1);
    }
}

// Checks the segments, joins them into one buffer and sends that in a single call. Any failure up
// to the send returns before the wait, with its own code and message.
void update_firmware(OrvelStatusRecord& result, const SDMDevice& device, SD_ORVEL_MGT& engine,
                     const OrvelMgtRecord& request) {
    std::int64_t bad_size = 0;
    if (!segments_make_image(request, bad_size)) {
        char text[ORVEL_MESSAGE_SIZE];
        // The number is the faulty segment's size or, when each segment fits, the sum that missed
        // TotalSize.
        std::snprintf(text, sizeof text, "UpdateOrvelFW: Invalid segment size:  %lld.", static_cast<long long>(bad_size));
        fail(result, kUpdate, MORIX_ORVEL_BAD_SEGMENT, text);
        return;
    }
    // Cannot be negative: the check has just found it equal to a sum of sizes that are 0 or more.
    const auto total = static_cast<std::size_t>(request.TotalSize);
    const DataBlock image(static_cast<std::uint8_t*>(CoreZMalloc(total)));
    if (!image) {
        fail(result, kUpdate, MORIX_TOOL_OUT_OF_MEMORY, kUpdate.no_data_memory);
        return;
    }
    copy_segments(request, std::span(image.get(), total));
    engine.OrvelUpdateFw.TotalByteCount = static_cast<SD_UINT32>(request.TotalSize);
    engine.OrvelUpdateFw.Flags = kUpdateFlags;
    // The engine record only points at the image, so the buffer must live until send returns. It
    // belongs to this function and does.
    engine.OrvelUpdateFw.pFwDataBytes = image.get();
    TUVOLogMessage(kDebug, "UpdateOrvelFirmware: TotalSize=%d, Operation flag=%d", request.TotalSize, kUpdateFlags);
    if (const SDStatusCode status = send(device, request.iParam, engine); status != SD_ERR_NONE) {
        fail_call(result, kUpdate, status);
        return;
    }
    wait_for_login(device);
    // Set whether or not the login was seen: the engine has already accepted the image.
    result.Status = 0;
}

// ---- Management ----

bool is_memory(std::uint16_t operation) {
    // The two operations whose byte count comes from the caller; the others get the full data
    // area.
    return operation == ORVEL_MANAGE_READ_MEMORY || operation == ORVEL_MANAGE_WRITE_MEMORY;
}

// The request words of a manage call other than set configuration; false
// when the transport refuses the request.
bool fill_manage(ORVEL_MANAGE_INFO& info, const OrvelMgtRecord& request) {
    info.Operation = request.Operation;
    // Reached through OrvelManage only, since OrvelManage_V2 sends this operation to
    // set_configuration. The refusal comes back as an invalid parameter.
    if (request.Operation == ORVEL_MANAGE_SET_CONFIG) return false;
    if (request.Operation == ORVEL_MANAGE_WRITE_MEMORY) {
        info.Parameters.OrvelMemory.StartingAddr = request.StartingAddr;
        info.Parameters.OrvelMemory.Reserved2 = request.MemoryReserved[0];
        info.Parameters.OrvelMemory.Reserved3 = request.MemoryReserved[1];
    }
    // The information words share the memory words' storage: they replace
    // the start address and the first reserved word, and a memory request
    // writes its start address again below.
    info.Parameters.OrvelInfo.InfoDataType = request.InfoDataType;
    info.Parameters.OrvelInfo.InfoContext = request.InfoContext;
    if (!is_memory(request.Operation)) {
        // The caller's own TotalByteCount is ignored here: the engine is offered the whole data
        // area, and the reply tells how much it used.
        info.TotalByteCount = ORVEL_DATA_SIZE;
        return true;
    }
    // The data area holds no more: a larger count would reach past it.
    if (request.TotalByteCount < 0 || request.TotalByteCount > ORVEL_DATA_SIZE) return false;
    info.Parameters.OrvelMemory.StartingAddr = request.StartingAddr;
    info.TotalByteCount = static_cast<SD_UINT32>(request.TotalByteCount);
    return true;
}

// What a successful manage call brings back. The count the FC library
// leaves is only trusted as far as the buffer sent and the data area go.
void take_manage_reply(OrvelMgtRecord& result, const ORVEL_MANAGE_INFO& info, std::uint32_t sent,
                       const std::uint8_t* data) {
    // The parameter words share storage, so the operation decides which view of them is valid.
    // Other operations, memory writes among them, bring back only the count and the data.
    if (info.Operation == ORVEL_MANAGE_READ_MEMORY) {
        result.StartingAddr = info.Parameters.OrvelMemory.StartingAddr;
        result.MemoryReserved[0] = info.Parameters.OrvelMemory.Reserved2;
        result.MemoryReserved[1] = info.Parameters.OrvelMemory.Reserved3;
    } else if (info.Operation == ORVEL_MANAGE_GET_INFO) {
        result.InfoDataType = info.Parameters.OrvelInfo.InfoDataType;
        result.InfoContext = info.Parameters.OrvelInfo.InfoContext;
        result.InfoReserved = info.Parameters.OrvelInfo.Reserved;
    }
    // With 256 bytes sent and an engine count of 300, 256 bytes are copied and the cut is logged.
    // The limit of the buffer sent guards the read, that of the data area guards the write.
    const std::uint32_t count =
        std::min({info.TotalByteCount, sent, static_cast<std::uint32_t>(ORVEL_DATA_SIZE)});
    if (count != info.TotalByteCount)
        TUVOLogMessage(kDebug, "OrvelManage: engine byte count %u cut to %u", info.TotalByteCount, count);
    // Fits the signed field, as it is at most ORVEL_DATA_SIZE.
    result.TotalByteCount = static_cast<std::int32_t>(count);
    std::memcpy(result.DataBytes, data, count);
}

void manage(OrvelMgtRecord& result, const SDMDevice& device, SD_ORVEL_MGT& engine, OrvelMgtRecord& request,
            const OperationTexts& op) {
    // Changes the caller's request: the adapter number is taken from the device, whatever the
    // caller had put there.
    request.iAdapter = device.DeviceNumber;
    ORVEL_MANAGE_INFO& info = engine.OrvelManageInfo;
    if (!fill_manage(info, request)) {
        TUVOLogMessage(kDebug, "%s: refused sub-operation %u with byte count %d", op.name, request.Operation,
                       request.TotalByteCount);
        // The message names an invalid parameter only; the sub-operation and the count behind the
        // refusal are in the log line above.
        fail_call(result, op, SD_ERR_INVALID_PARAMETER);
        return;
    }
    // Kept from before the call, because the engine overwrites the count in the record while the
    // size of the buffer stays what it was.
    const std::uint32_t sent = info.TotalByteCount;
    const DataBlock data(static_cast<std::uint8_t*>(CoreZMalloc(sent)));
    if (!data) {
        fail(result, op, MORIX_TOOL_OUT_OF_MEMORY, op.no_data_memory);
        return;
    }
    // Only a memory write carries data out; for other operations the buffer goes out zero-filled.
    if (request.Operation == ORVEL_MANAGE_WRITE_MEMORY) std::memcpy(data.get(), request.DataBytes, sent);
    info.pDataBytes = data.get();
    if (const SDStatusCode status = send(device, request.iParam, engine); status != SD_ERR_NONE) {
        fail_call(result, op, status);
        return;
    }
    // Other engine operations sent through this path succeed without changing the reply fields,
    // which keep what an earlier call left there.
    if (request.iParam == ORVEL_OP_MANAGE) take_manage_reply(result, info, sent, data.get());
    // Comes last, so that a Status of 0 means the reply is already in the record.
    result.Status = 0;
}

// Set configuration: five commands on one engine record, each sent whatever
// became of the others.
void set_configuration(OrvelMgtRecord& result, const SDMDevice& device, SD_ORVEL_MGT& engine,
                       const OrvelMgtRecord& request, const OrvelParamsRecord& params) {
    // One set of words serves all the commands, and a word that is not assigned again carries over
    // into the next one. The assignments of 0 further down clear such leftovers, so keep them when
    // reordering.
    ORVEL_MANAGE_INFO& info = engine.OrvelManageInfo;
    info.Operation = ORVEL_MANAGE_SET_CONFIG;
    auto& config = info.Parameters.OrvelConfig;
    // Drops the upper bits of the parameter words: 0x1234 goes out as 0x34.
    const auto low_byte = [](std::uint32_t word) { return word & 0xFFu; };
    // Sends the words as they stand under the given parameter number. A failure is logged and
    // returned, but not written to the result, so the commands after it still run.
    const auto send_config = [&](std::uint32_t id, const char* failed) {
        config.ConfigParamID = id;
        const SDStatusCode status = send(device, request.iParam, engine);
        if (status == SD_ERR_NONE) return true;
        TUVOLogMessage(kDebug, "%s (0x%x) - %s", failed, status, SDGetErrorString(status));
        return false;
    };
    bool all_sent = true;
    config.ConfigParamData0 = low_byte(params.PortType);
    // The &= evaluates its right side even when an earlier command failed. With && the remaining
    // commands would be skipped.
    all_sent &= send_config(ORVEL_CONFIG_PORT_TYPE, "OrvelManage_V2: setting Orvel Port Type, call failed");
    // The pause type is the low byte and the priority pause the next one: 0x02 and 0x08 give
    // 0x0802.
    config.ConfigParamData1 = low_byte(params.PauseType) | low_byte(request.PriorityPause) << 8;
    all_sent &= send_config(ORVEL_CONFIG_PAUSE_TYPE, "OrvelManage_V2: setting Orvel Pause Type, call failed");
    // When the low byte of the enable word is 0 this command is left out, and four are sent
    // instead of five.
    if (low_byte(params.FCoEConfigEnable) != 0) {
        // Map bytes 0E FC 00 and a configuration of 01 pack into 0x0EFC0001. The bytes are widened
        // first, so that the shift by 24 stays unsigned.
        config.ConfigParamData0 = std::uint32_t{params.FCMap[0]} << 24 | std::uint32_t{params.FCMap[1]} << 16 |
                                  std::uint32_t{params.FCMap[2]} << 8 | low_byte(params.FCoEConfig);
        // Removes the pause value left by the command before.
        config.ConfigParamData1 = 0;
        all_sent &= send_config(ORVEL_CONFIG_FCOE_CONFIG, "OrvelManage_V2: setting Orvel FCoE Config, call failed");
    }
    // Clears the map and configuration word, or the port type when that command was left out.
    config.ConfigParamData0 = 0;
    config.ConfigParamData1 = low_byte(params.COS);
    all_sent &= send_config(ORVEL_CONFIG_FCOE_COS, "OrvelManage_V2: setting Orvel FCoE COS, call failed");
    config.ConfigParamData0 = low_byte(params.RetryCount);
    // Update timeout in the high half, engine timeout in the low half: 0x3C and 0x0A give
    // 0x003C000A. Bits above 16 are dropped from each.
    config.ConfigParamData1 = (params.FwUpdateTimeOut & 0xFFFFu) << 16 | (params.OrvelTimeOut & 0xFFFFu);
    all_sent &= send_config(ORVEL_CONFIG_RETRY_TIMEOUTS, "OrvelManage_V2: Write Param Config failed");
    // The commands that worked stay in effect when another fails. The record holds one summary
    // message; which command failed is found in the log.
    if (all_sent)
        result.Status = 0;
    else
        fail(result, kManageV2, MORIX_ORVEL_MANAGE_FAILED,
             "OrvelManage_V2: One or multiple parameters failed to be updated!");
}

// Setting the pointer to null lets the next operation create a new zeroed record and makes a
// repeated free do nothing. Pointers handed out earlier are invalid from here on.
template <class Record>
void free_global(Record*& global, const char* name) {
    if (global == nullptr) return;
    TUVOLogMessage(kDebug, "%s: freeing the status record", name);
    CoreFree(global);
    global = nullptr;
}

}  // namespace

extern "C" {

OrvelStatusRecord* ResetOrvelASIC(SDMDevice* device, OrvelMgtRecord* request) {
    return morix::at_c_boundary<morix::NullOutcomes<OrvelStatusRecord>>([&] {
        // The pointer returned is the global record, the same one GetOrvelASICResetStatus gives.
        // The caller must not free it directly, but through FreeOrvelASICResetStatus.
        return run_operation(g_ptrOrvelReset, kReset, device,
                             [&](OrvelStatusRecord& result, const SDMDevice& dev, SD_ORVEL_MGT& engine) {
                                 if (refuse_missing_request(result, kReset, request)) return;
                                 engine.OrvelReset.Flags = request->ResetFlags;
                                 TUVOLogMessage(kDebug, "ResetOrvelASIC: Operation flag=%d", request->ResetFlags);
                                 // The request's iParam selects the engine operation; the name of
                                 // this function does not.
                                 const SDStatusCode status = send(dev, request->iParam, engine);
                                 if (status == SD_ERR_NONE)
                                     result.Status = 0;
                                 else
                                     fail_call(result, kReset, status);
                             });
    });
}

OrvelStatusRecord* GetOrvelFWVersion(SDMDevice* device, OrvelMgtRecord* request) {
    return morix::at_c_boundary<morix::NullOutcomes<OrvelStatusRecord>>([&] {
        return run_operation(g_ptrOrvelGetFWVersion, kVersion, device,
                             [&](OrvelStatusRecord& result, const SDMDevice& dev, SD_ORVEL_MGT& engine) {
                                 if (refuse_missing_request(result, kVersion, request)) return;
                                 engine.OrvelGetFwVer.FwVersion = 0;
                                 const SDStatusCode status = send(dev, request->iParam, engine);
                                 if (status != SD_ERR_NONE) {
                                     fail_call(result, kVersion, status);
                                     return;
                                 }
                                 // Runs only after the engine has answered, and cannot turn the
                                 // version query into a failure.
                                 note_golden_image(result, dev);
                                 result.FwVersion = engine.OrvelGetFwVer.FwVersion;
                                 result.Status = 0;
                             });
    });
}

OrvelStatusRecord* UpdateOrvelFirmware(SDMDevice* device, OrvelMgtRecord* request) {
    return morix::at_c_boundary<morix::NullOutcomes<OrvelStatusRecord>>([&] {
        return run_operation(g_ptrOrvelUpdateFW, kUpdate, device,
                             [&](OrvelStatusRecord& result, const SDMDevice& dev, SD_ORVEL_MGT& engine) {
                                 if (refuse_missing_request(result, kUpdate, request)) return;
                                 // The null check above must stay first, since the request is
                                 // dereferenced here.
                                 update_firmware(result, dev, engine, *request);
                             });
    });
}

OrvelMgtRecord* OrvelManage(SDMDevice* device, OrvelMgtRecord* request) {
    return morix::at_c_boundary<morix::NullOutcomes<OrvelMgtRecord>>([&] {
        return run_operation(g_ptrOrvelManage, kManage, device,
                             [&](OrvelMgtRecord& result, const SDMDevice& dev, SD_ORVEL_MGT& engine) {
                                 if (refuse_missing_request(result, kManage, request)) return;
                                 // The request is passed as changeable because manage writes the
                                 // adapter number into it.
                                 manage(result, dev, engine, *request, kManage);
                             });
    });
}

OrvelMgtRecord* OrvelManage_V2(SDMDevice* device, OrvelMgtRecord* request, const OrvelParamsRecord* params) {
    return morix::at_c_boundary<morix::NullOutcomes<OrvelMgtRecord>>([&] {
        return run_operation(g_ptrOrvelManage, kManageV2, device,
                             [&](OrvelMgtRecord& result, const SDMDevice& dev, SD_ORVEL_MGT& engine) {
                                 if (refuse_missing_request(result, kManageV2, request)) return;
                                 // Only set configuration looks at the parameters. For the other
                                 // operations they may be null and are ignored, and the call
                                 // differs from OrvelManage just in its texts.
                                 if (request->Operation != ORVEL_MANAGE_SET_CONFIG) {
                                     manage(result, dev, engine, *request, kManageV2);
                                     return;
                                 }
                                 // On the other path manage does this; here it is done before the
                                 // parameter check, so a refused request carries the number too.
                                 request->iAdapter = dev.DeviceNumber;
                                 if (params == nullptr) {
                                     fail_call(result, kManageV2, SD_ERR_INVALID_PARAMETER);
                                     return;
                                 }
                                 set_configuration(result, dev, engine, *request, *params);
                             });
    });
}

// The getters return the live record, not a copy: null before the first operation and after a
// free, and overwritten by the next operation of the same kind. They take no lock themselves.
OrvelStatusRecord* GetOrvelASICResetStatus(void) { return g_ptrOrvelReset; }
OrvelStatusRecord* GetOrvelReadFWVersionStatus(void) { return g_ptrOrvelGetFWVersion; }
OrvelStatusRecord* GetOrvelUpdateFWVersionStatus(void) { return g_ptrOrvelUpdateFW; }
OrvelMgtRecord* GetOrvelMgtStatus(void) { return g_ptrOrvelManage; }

void FreeOrvelASICResetStatus(void) { free_global(g_ptrOrvelReset, "FreeOrvelASICResetStatus"); }
void FreeOrvelGetFWVersionStatus(void) { free_global(g_ptrOrvelGetFWVersion, "FreeOrvelGetFWVersionStatus"); }
void FreeOrvelUpdateFWVersionStatus(void) { free_global(g_ptrOrvelUpdateFW, "FreeOrvelUpdateFWVersionStatus"); }
// Also drops the answer of OrvelManage_V2, which uses the same record.
void FreeOrvelManageStatus(void) { free_global(g_ptrOrvelManage, "FreeOrvelManageStatus"); }

}  // extern "C"
