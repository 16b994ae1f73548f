// One get-information read of the FCoE engine as the log and panic log
// commands make it: the request through the engine management call, and
// the reply copied out of the transport's one result record as a block of
// the length the engine reported (never more than the data area).
#pragma once

#include "coreutil_internal.h"

#include "morix/coreutil.h"
#include "morix/orvelutils.h"
#include "morix/sdmdevice.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>

namespace morix::monitoring {

// A reply the engine gave: its bytes, within the reported length.
struct EngineReply {
    CoreBlock<std::uint8_t> block;
    std::uint32_t length = 0;
    std::span<const std::uint8_t> bytes() const { return {block.get(), length}; }
};

enum class EngineReadOutcome {
    ok,
    no_request_memory,  // the request could not be allocated
    refused,            // no result record, or a status other than 0
    no_copy_memory,     // the reply's block could not be allocated
};

// Sends get information `type`/`context` through `device` and copies the
// reply into `reply`.
inline EngineReadOutcome read_engine_info(SDMDevice& device, std::uint32_t type, std::uint32_t context,
                                          EngineReply& reply) {
    CoreBlock<OrvelMgtRecord> request(static_cast<OrvelMgtRecord*>(CoreZMalloc(sizeof(OrvelMgtRecord))));
    if (!request) return EngineReadOutcome::no_request_memory;
    request->iAdapter = device.DeviceNumber;
    request->iParam = ORVEL_OP_MANAGE;
    request->Operation = ORVEL_MANAGE_GET_INFO;
    request->InfoDataType = type;
    request->InfoContext = context;
    OrvelManage(&device, request.get());
    const OrvelMgtRecord* result = GetOrvelMgtStatus();
    if (result == nullptr || result->Status != 0) return EngineReadOutcome::refused;
    // The count is what the engine reported; the data area holds no more.
    const auto length = static_cast<std::uint32_t>(std::clamp<std::int32_t>(result->TotalByteCount, 0, ORVEL_DATA_SIZE));
    // One byte at least, so that an empty reply is not taken for no memory.
    CoreBlock<std::uint8_t> block(static_cast<std::uint8_t*>(CoreZMalloc(std::max<std::uint32_t>(length, 1))));
    if (!block) return EngineReadOutcome::no_copy_memory;
    if (length != 0) std::memcpy(block.get(), result->DataBytes, length);
    reply.block = std::move(block);
    reply.length = length;
    return EngineReadOutcome::ok;
}

// Appends `entry` at the end of a singly linked list (through Next).
template <class Entry>
void append_entry(Entry*& head, Entry* entry) {
    Entry** end = &head;
    while (*end != nullptr) end = &(*end)->Next;
    *end = entry;
}

template <class Entry>
std::uint32_t count_entries(const Entry* head) {
    std::uint32_t n = 0;
    for (; head != nullptr; head = head->Next) ++n;
    return n;
}

// Calls each(entry) for the entries of a ring of `n` entries of `size`
// bytes that starts at `first` in `reply`, in the ring's order from `head`
// (0 when the head is not below n). Entries not wholly inside the reply
// are skipped; returns how many were. Entries of 0 bytes hold no text and
// are not visited.
template <class Each>
std::uint64_t walk_ring_entries(std::span<const std::uint8_t> reply, std::size_t first, std::uint32_t n,
                                std::uint32_t size, std::uint32_t head, Each each) {
    if (size == 0 || n == 0) return 0;
    if (head >= n) head = 0;
    const std::uint64_t fit = reply.size() > first ? (reply.size() - first) / size : 0;
    const auto inside = static_cast<std::uint32_t>(std::min<std::uint64_t>(n, fit));
    const auto visit = [&](std::uint32_t k) { each(reply.subspan(first + std::size_t{k} * size, size)); };
    for (std::uint32_t k = head; k < inside; ++k) visit(k);
    for (std::uint32_t k = 0; k < std::min(head, inside); ++k) visit(k);
    return std::uint64_t{n} - inside;
}

// What the log and panic log commands show when the engine is not there or
// a buffer cannot be had.
inline constexpr char kNoEngine[] = "Unable to find the specified FCoE engine!";
inline constexpr char kNoMemory[] = "Unable to allocate memory for temporary buffer!";

// The dash rules of their listings (kListRule) and of one log (kLogRule).
inline constexpr std::size_t kListRule = 54;
inline constexpr std::size_t kLogRule = 35;
inline std::string rule(std::size_t length) { return std::string(length, '-'); }

// A listing's heading: a kListRule rule, the adapter's model and its
// description.
void print_engine_list_heading(const SDMDevice& device);

// Characters of an entry's text that are shown.
inline constexpr std::size_t kEntryTextMax = 255;

// The text of an engine log entry: up to its first zero byte, cut at
// kEntryTextMax characters, blanks and tabs around it removed (Trim).
std::string engine_entry_text(std::span<const std::uint8_t> entry);

}  // namespace morix::monitoring
