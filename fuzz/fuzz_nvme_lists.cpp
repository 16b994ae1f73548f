// Fuzzes the NVMe target lists the library builds from driver answers: port
// summary entries, controller-number slots and queue-id bitmaps.
//
// Input: [count u32][mode byte][bytes ...]; mode 0 reads the bytes as port
// summary entries (TotalDevices = count), 1 as CtrlNums slots, 2 as QID
// bitmap words (count = the valid count).
#include "bk_nvme.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 5) return 0;
    std::uint32_t count = 0;
    std::memcpy(&count, data, 4);
    const std::uint8_t mode = data[4] % 3;
    const std::span<const std::uint8_t> body(data + 5, size - 5);
    switch (mode) {
    case 0: {
        auto summary = std::make_unique<bk::bk_get_port_summary_data>();
        *summary = {};
        summary->TotalDevices = count;
        std::memcpy(summary->response_buffer, body.data(), std::min(body.size(), sizeof summary->response_buffer));
        const auto entries = bk::nvme::nvme_entries(*summary);
        if (entries.size() > bk::kPortSummaryMaxEntries) __builtin_trap();
        for (const auto& e : entries)
            if ((e.DeviceFlags & 0x800) == 0) __builtin_trap();
        break;
    }
    case 1: {
        std::vector<std::uint16_t> slots(65536, 0);
        std::memcpy(slots.data(), body.data(), std::min(body.size(), slots.size() * 2));
        const auto ctrls = bk::nvme::controller_numbers(slots, count);
        if (ctrls.size() > count || std::ranges::count(ctrls, 0) != 0) __builtin_trap();
        break;
    }
    default: {
        std::vector<std::uint64_t> words(1024, 0);
        std::memcpy(words.data(), body.data(), std::min(body.size(), words.size() * 8));
        const auto qids = bk::nvme::queue_ids(words, count);
        if (qids.size() > count || !std::ranges::is_sorted(qids)) __builtin_trap();
        if (std::ranges::adjacent_find(qids) != qids.end()) __builtin_trap();
        break;
    }
    }
    return 0;
}
