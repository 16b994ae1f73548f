// Memory diagnostics of the FCoE engine: the diagnostics options and their
// checks, the memory read into the process's read buffer, the write of a
// block, the byte edit in between and the read-modify-write command.
#include "morix/orvelmemory.h"

#include "adapterviews_internal.h"
#include "coreutil_internal.h"
#include "diagnostics_threads.h"
#include "field_text.h"
#include "orvelinfo_internal.h"

#include "morix/bitutils.h"
#include "morix/logmessage.h"
#include "morix/orvelutils.h"
#include "morix/print.h"
#include "morix/utils.h"
#include "morix/xml_report.h"

#include <strings.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>

namespace {

using morix::CoreBlock;
using morix::diag::show_run_message;
using morix::inventory::format_message;
using morix::monitoring::kNoEngine;
using morix::monitoring::kNoMemory;

// Runs memory commands on the FCoE engine and keeps the bytes of the last read in one process-wide
// buffer that later edits and writes work on. Read and write share one path: a zero-filled request
// is built, run_on_engine sends it and checks the result record, and the reply is copied and
// shown. A read puts its copy into g_ptrOrvelBuf and its length into g_iRetBufSize; a write that
// is given this buffer releases it but leaves the length. The options in UserConfig are checked,
// stored and looked up by separate calls, and only the read-modify-write command consults them
// here. The shared state has no lock.
constexpr int kDebug = MESSAGE_TYPE_DEBUG;

// ---- Options ------------------------------------------------------------------

constexpr std::array<OrvelDiagConfigEntry, ORVEL_DIAG_CONFIG_ROWS> kDefaultOptions{{
    {"AD", "--Address", static_cast<int32_t>(0x80000000u)},
    {"DS", "--Size", 2048},
    {"HD", "--Bytes", 0xEF},
    {"OS", "--Offset", 10},
}};

// Name and alias count alike and case is ignored, so "ds" and "--SIZE" both find the size row.
bool names_row(const OrvelDiagConfigEntry& row, const char* name) {
    return ::strcasecmp(row.Name, name) == 0 || ::strcasecmp(row.Alias, name) == 0;
}

// The cast is needed because isxdigit is undefined for a negative char other than EOF.
bool is_hex_digit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// The new byte as "%x" writes it into a field of two digits: a value below
// 16 shows as one digit, which is a byte too; larger values pass on their
// first two digits.
bool shows_as_hex_byte(int32_t value) {
    char field[3] = "";
    std::snprintf(field, sizeof field, "%x", static_cast<unsigned>(value));
    return is_hex_digit(field[0]) && (field[1] == '\0' || is_hex_digit(field[1]));
}

// ---- Engine calls -------------------------------------------------------------

// What tells a memory read from a memory write.
struct MemoryCommand {
    const char* name;  // for the message log
    std::uint16_t operation;
    // The text needs exactly these two placeholders in this order. It also serves a write that is
    // turned down before any request is sent.
    const char* no_result;  // "(HBA %u - %s)": instance, model
    const char* completed;  // "(HBA %u)": instance
    // What the public command returns when run_on_engine yields null, whichever of its two
    // failures occurred.
    int failure;
};
constexpr MemoryCommand kRead{"OrvelReadMemory", ORVEL_MANAGE_READ_MEMORY,
                              "Failed to run diagnostics read memory on selected FCoE engine (HBA %u - %s)!",
                              "Orvel read memory completed (HBA %u)", MORIX_ORVEL_MEMORY_READ_FAILED};
constexpr MemoryCommand kWrite{"OrvelDiagnosticsWriteMemory", ORVEL_MANAGE_WRITE_MEMORY,
                               "Failed to run diagnostics write memory on selected FCoE engine (HBA %u - %s)!",
                               "Orvel write memory completed (HBA %u)", MORIX_ORVEL_MEMORY_WRITE_FAILED};

void show_no_result(const MemoryCommand& command, const SDMDevice& device) {
    show_run_message(morix::adapter_message(command.no_result, device));
}

// A zero-filled block of `size` bytes; a block of no bytes still gets one,
// so that an empty reply is no allocation failure.
CoreBlock<std::uint8_t> new_block(std::size_t size) {
    return CoreBlock<std::uint8_t>(static_cast<std::uint8_t*>(CoreZMalloc(std::max<std::size_t>(size, 1))));
}

// Returns an empty block when the allocation fails, so the caller has to test it before use.
// Fields not set here stay zero, the data area included, and a write without data relies on that.
CoreBlock<OrvelMgtRecord> new_request(const SDMDevice& device, const MemoryCommand& command, std::uint32_t address,
                                      std::int32_t byte_count) {
    CoreBlock<OrvelMgtRecord> request(static_cast<OrvelMgtRecord*>(CoreZMalloc(sizeof(OrvelMgtRecord))));
    if (!request) return request;
    request->iAdapter = device.DeviceNumber;
    request->iParam = ORVEL_OP_MANAGE;
    request->Operation = command.operation;
    request->StartingAddr = address;
    request->TotalByteCount = byte_count;
    return request;
}

// Sends the request; the result record when the engine did it, else null
// with the failure shown.
const OrvelMgtRecord* run_on_engine(SDMDevice& device, OrvelMgtRecord& request, const MemoryCommand& command) {
    // The call's own outcome is not looked at; success or failure is judged from the record
    // fetched next, so the two calls must stay in this order.
    OrvelManage(&device, &request);
    const OrvelMgtRecord* result = GetOrvelMgtStatus();
    if (result == nullptr) {
        TUVOLogMessage(kDebug, "%s: no result record", command.name);
        show_no_result(command, device);
        return nullptr;
    }
    // An engine that answered but declined is told apart from one that gave no record: here its
    // own status and text are shown instead of the command's general message.
    if (result->Status != 0) {
        const std::string message(morix::inventory::field_text(result->Message));
        TUVOLogMessage(kDebug, "%s: status %u (%s)", command.name, result->Status, message.c_str());
        show_run_message(format_message("Command failed with error 0x%x (%s) on selected FCoE engine (HBA %u - %s)!",
                                        result->Status, message.c_str(), device.DeviceNumber,
                                        morix::view_model_text(device).c_str()));
        return nullptr;
    }
    return result;
}

// The data the engine returned: its byte count, within the data area.
std::span<const std::uint8_t> reply_of(const OrvelMgtRecord& result) {
    // The count comes from the engine, so it is bounded before it becomes a length: -1 gives 0,
    // and a count above ORVEL_DATA_SIZE gives ORVEL_DATA_SIZE. The span points into the record and
    // owns nothing.
    const auto count = std::clamp<std::int32_t>(result.TotalByteCount, 0, ORVEL_DATA_SIZE);
    return {result.DataBytes, static_cast<std::size_t>(count)};
}

// An empty result means a failed allocation and nothing else, since a reply of no bytes still gets
// a one-byte block.
CoreBlock<std::uint8_t> copy_of(std::span<const std::uint8_t> bytes) {
    CoreBlock<std::uint8_t> copy = new_block(bytes.size());
    if (copy && !bytes.empty()) std::memcpy(copy.get(), bytes.data(), bytes.size());
    return copy;
}

// In XML mode only a success status goes out, without the bytes; text mode prints the dump first
// and then the completion line.
void show_done(const MemoryCommand& command, const SDMDevice& device, std::span<const std::uint8_t> bytes) {
    if (bXmlOutPut != 0) {
        XML_EmitStatusMessage(0, nullptr, 0, 1, 1);
        return;
    }
    HexDump(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    zefxPrint("%s\n", format_message(command.completed, device.DeviceNumber).c_str());
}

// Clearing the pointer makes a second call harmless. g_iRetBufSize is left as it is on purpose of
// its users: a write without data and the byte edit still go by the last read's size.
void release_read_buffer() {
    if (g_ptrOrvelBuf != nullptr) CoreFree(g_ptrOrvelBuf);
    g_ptrOrvelBuf = nullptr;
}

}  // namespace

extern "C" {

// The working copy of the defaults, shared by the whole process. Its rows must keep the order of
// the ORVEL_DIAG_*_ROW indexes, because the value check selects its rule by row number.
OrvelDiagConfigEntry UserConfig[ORVEL_DIAG_CONFIG_ROWS] = {kDefaultOptions[0], kDefaultOptions[1],
                                                           kDefaultOptions[2], kDefaultOptions[3]};
// Owned here: filled from a CoreZMalloc block and given back with CoreFree. It may be null while
// g_iRetBufSize is still above zero.
uint8_t* g_ptrOrvelBuf = nullptr;
int32_t g_iRetBufSize = 0;

// Only checks the pair and stores nothing; AddUserConfig does the storing. The result is 0 for a
// good pair, -1 for a missing, empty or unknown part, or the code of the failed range check.
int ParseOrvelDiagnosticsUserInputs(const char* name, const char* value) {
    if (name == nullptr || value == nullptr || *name == '\0' || *value == '\0') return -1;
    const int index = ValidateOrvelDiagnosticsParamName(name);
    if (index < 0) return -1;
    return ValidateOrvelDiagParamValue(index, value);
}

// Names are tried in all rows before any alias, so a name match wins even over an alias match in
// an earlier row. The returned row number is the index ValidateOrvelDiagParamValue expects.
int ValidateOrvelDiagnosticsParamName(const char* name) {
    if (name == nullptr) return -1;
    for (int row = 0; row < ORVEL_DIAG_CONFIG_ROWS; ++row)
        if (::strcasecmp(UserConfig[row].Name, name) == 0) return row;
    for (int row = 0; row < ORVEL_DIAG_CONFIG_ROWS; ++row)
        if (::strcasecmp(UserConfig[row].Alias, name) == 0) return row;
    return -1;
}

int ValidateOrvelDiagParamValue(int index, const char* value) {
    if (value == nullptr) return -1;
    // Read as the signed option it becomes: a negative size or offset would
    // reach before the read buffer or into the allocation.
    const auto number = static_cast<int32_t>(TrimHexString(value));
    switch (index) {
    case ORVEL_DIAG_ADDRESS_ROW:
        return 0;
    case ORVEL_DIAG_SIZE_ROW:
        // Both ends are allowed, so a size of 0 passes. A value that arrives as 0xFFFFFFFF has
        // become -1 and is turned down.
        if (number >= 0 && number <= ORVEL_DIAG_MAX_SIZE) return 0;
        TUVOLogMessage(kDebug, "ValidateOrvelDiagParamValue: Invalid diagnostics size!");
        return MORIX_ORVEL_BAD_DIAG_SIZE;
    case ORVEL_DIAG_BYTES_ROW:
        return shows_as_hex_byte(number) ? 0 : MORIX_ORVEL_BAD_BYTE_VALUE;
    case ORVEL_DIAG_OFFSET_ROW:
        // This bounds the offset only by the largest size. Whether it lies inside the bytes really
        // read is known later and is tested in ModifyOrvelMemoryBuf.
        if (number >= 0 && number <= ORVEL_DIAG_MAX_SIZE) return 0;
        TUVOLogMessage(kDebug, "ValidateOrvelDiagParamValue: Offset is out of range!");
        return MORIX_ORVEL_OFFSET_OUT_OF_RANGE;
    default:
        return -1;
    }
}

void InitializeUserConfigTable(void) {
    // Only the values are reset; names and aliases stay untouched.
    for (int row = 0; row < ORVEL_DIAG_CONFIG_ROWS; ++row) UserConfig[row].Value = kDefaultOptions[row].Value;
}

// The -1 for an unknown name cannot be told from a stored -1, such as the address 0xFFFFFFFF.
int32_t RetrieveValueFromUserConfig(const char* name) {
    if (name == nullptr) return -1;
    for (const OrvelDiagConfigEntry& row : UserConfig)
        if (names_row(row, name)) return row.Value;
    return -1;
}

// Stores the value unchecked, so range checks belong before this call. An unknown name changes
// nothing.
void AddUserConfig(const char* name, int32_t value) {
    if (name == nullptr) return;
    for (OrvelDiagConfigEntry& row : UserConfig)
        if (names_row(row, name)) row.Value = value;
}

int OrvelReadMemory(SDMDevice* device, uint32_t address, int32_t size) {
    TUVOLogMessage(kDebug, "OrvelReadMemory: address=0x%x size=%d", address, size);
    if (device == nullptr) {
        show_run_message(kNoEngine);
        return MORIX_TOOL_ADAPTER_NOT_FOUND;
    }
    CoreBlock<OrvelMgtRecord> request = new_request(*device, kRead, address, size);
    if (!request) {
        show_run_message(kNoMemory);
        return MORIX_TOOL_OUT_OF_MEMORY;
    }
    const OrvelMgtRecord* result = run_on_engine(*device, *request, kRead);
    if (result == nullptr) return kRead.failure;
    const std::span<const std::uint8_t> reply = reply_of(*result);
    CoreBlock<std::uint8_t> work = copy_of(reply);
    // The second copy is tried only if the first succeeded, so the one test below covers both
    // allocations.
    CoreBlock<std::uint8_t> buffer = work ? copy_of(reply) : nullptr;
    if (!buffer) {
        // The earlier read stays whole: its buffer and its size together.
        show_run_message(kNoMemory);
        return MORIX_TOOL_OUT_OF_MEMORY;
    }
    // The old buffer goes only now that its replacement exists. The size recorded is what the
    // engine returned, not what was asked: a request for 2048 bytes answered with 512 leaves 512.
    release_read_buffer();
    g_ptrOrvelBuf = buffer.release();
    g_iRetBufSize = static_cast<int32_t>(reply.size());
    TUVOLogMessage(kDebug, "OrvelReadMemory: read %d bytes", g_iRetBufSize);
    show_done(kRead, *device, std::span<const std::uint8_t>(work.get(), reply.size()));
    return 0;
}

int OrvelDiagnosticsWriteMemory(SDMDevice* device, const uint8_t* data, int32_t dataSize, uint32_t address,
                                int32_t byteCount) {
    TUVOLogMessage(kDebug, "OrvelDiagnosticsWriteMemory: address=0x%x data size=%d byte count=%d", address,
                   data != nullptr ? dataSize : g_iRetBufSize, byteCount);
    if (device == nullptr) {
        show_run_message(kNoEngine);
        return MORIX_TOOL_ADAPTER_NOT_FOUND;
    }
    // Without data the write sends zeros of the read size.
    const int32_t carried = data != nullptr ? dataSize : g_iRetBufSize;
    // The upper bound on the carried bytes keeps the copy below within the request's data area.
    // With 512 bytes carried, a byte count of 512 passes and 513 fails.
    if (carried < 0 || carried > ORVEL_DATA_SIZE || byteCount < 0 || byteCount > carried) {
        // The engine would take bytes the caller never gave.
        TUVOLogMessage(kDebug, "OrvelDiagnosticsWriteMemory: byte count %d outside the %d data bytes", byteCount,
                       carried);
        show_no_result(kWrite, *device);
        return kWrite.failure;
    }
    CoreBlock<OrvelMgtRecord> request = new_request(*device, kWrite, address, byteCount);
    if (!request) {
        show_run_message(kNoMemory);
        return MORIX_TOOL_OUT_OF_MEMORY;
    }
    // The zero-filled request already holds the zeros of a write without data.
    if (data != nullptr && carried > 0) std::memcpy(request->DataBytes, data, static_cast<std::size_t>(carried));
    // The data may be the read buffer itself, so it can be released only after the copy into the
    // request. This happens before the engine runs, so the buffer is gone even if the write then
    // fails.
    if (data != nullptr && data == g_ptrOrvelBuf) release_read_buffer();

    const OrvelMgtRecord* result = run_on_engine(*device, *request, kWrite);
    if (result == nullptr) return kWrite.failure;
    const std::span<const std::uint8_t> reply = reply_of(*result);
    const CoreBlock<std::uint8_t> work = copy_of(reply);
    // The engine has already reported success here, so this error concerns showing the reply, not
    // the write.
    if (!work) {
        show_run_message(kNoMemory);
        return MORIX_TOOL_OUT_OF_MEMORY;
    }
    show_done(kWrite, *device, std::span<const std::uint8_t>(work.get(), reply.size()));
    return 0;
}

int OrvelWriteMemory(SDMDevice* device, uint32_t address, int32_t byteCount) {
    if (device == nullptr) {
        show_run_message(kNoEngine);
        return MORIX_TOOL_ADAPTER_NOT_FOUND;
    }
    // If the buffer was released since the last read, the pointer is null and zeros are written,
    // up to the size of that read.
    return OrvelDiagnosticsWriteMemory(device, g_ptrOrvelBuf, g_iRetBufSize, address, byteCount);
}

int OrvelWriteMemoryCmdLine(SDMDevice* device, uint32_t address, int32_t size, int modify) {
    TUVOLogMessage(kDebug, "OrvelWriteMemoryCmdLine: address=0x%x size=%d modify=%d", address, size, modify);
    if (device == nullptr) {
        show_run_message(kNoEngine);
        return MORIX_TOOL_ADAPTER_NOT_FOUND;
    }
    if (const int status = OrvelReadMemory(device, address, size); status != 0) return status;
    if (modify != 0) {
        // With the default options the byte at offset 10 becomes 0xEF and the other bytes go back
        // as they were read.
        const int32_t value = RetrieveValueFromUserConfig(kDefaultOptions[ORVEL_DIAG_BYTES_ROW].Alias);
        const int32_t offset = RetrieveValueFromUserConfig(kDefaultOptions[ORVEL_DIAG_OFFSET_ROW].Alias);
        if (const int status = ModifyOrvelMemoryBuf(value, offset); status != 0) return status;
    }
    // The count is the size asked for, not the size read. If 2048 bytes were asked for and 1024
    // came back, the write is turned down before it reaches the engine.
    return OrvelDiagnosticsWriteMemory(device, g_ptrOrvelBuf, g_iRetBufSize, address, size);
}

int ModifyOrvelMemoryBuf(int32_t value, int32_t offset) {
    // After a read of 16 bytes, offsets 0 to 15 pass and 16 fails. A size of 0 fails every offset,
    // so the indexing below always has a byte to hit.
    if (offset < 0 || offset >= g_iRetBufSize) {
        show_run_message(format_message("Offset is out of range (offset=0x%x, buffer size=0x%u)",
                                        static_cast<unsigned>(offset), static_cast<unsigned>(g_iRetBufSize)));
        return MORIX_ORVEL_OFFSET_OUT_OF_RANGE;
    }
    // The buffer is gone but its size remains, so the edit starts from zeros of that size.
    if (g_ptrOrvelBuf == nullptr) {
        CoreBlock<std::uint8_t> zeros = new_block(static_cast<std::size_t>(g_iRetBufSize));
        if (!zeros) {
            show_run_message(kNoMemory);
            return MORIX_TOOL_OUT_OF_MEMORY;
        }
        g_ptrOrvelBuf = zeros.release();
    }
    // The byte takes the value's two low hexadecimal digits.
    char old_digits[3];
    char new_digits[3];
    DecToHex(g_ptrOrvelBuf[offset], old_digits);
    DecToHex(value, new_digits);
    g_ptrOrvelBuf[offset] = static_cast<std::uint8_t>(value & 0xFF);
    TUVOLogMessage(kDebug, "ModifyOrvelMemoryBuf: offset=0x%x old=0x%s new=0x%s", static_cast<unsigned>(offset),
                   old_digits, new_digits);
    return 0;
}

int32_t GetOrvelBufSize(void) { return g_iRetBufSize; }

// The result is null on both paths, since the release clears the pointer before it is returned.
// GetOrvelBufSize still gives the old size afterwards.
uint8_t* FreeOrvelMemoryBuf(void) {
    if (g_ptrOrvelBuf == nullptr) return nullptr;
    TUVOLogMessage(kDebug, "FreeOrvelMemoryBuf: freeing the read buffer");
    release_read_buffer();
    return g_ptrOrvelBuf;
}

}  // extern "C"
