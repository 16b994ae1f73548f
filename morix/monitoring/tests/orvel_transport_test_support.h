// What the FCoE engine transport tests share: requests of each operation, a
// firmware image in segments, and the engine host in a fresh process with
// the OS layer's critical section made.
#pragma once

#include "morix/orvelutils.h"
#include "morix/ossimpl.h"
#include "morix/sdmdevice.h"

#include "../../inventory/tests/view_host.h"
#include "bksim/control.h"
#include "orvel_test_support.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace orveltransport {

using Request = std::unique_ptr<OrvelMgtRecord>;

// A zero-filled request for `operation`.
inline Request request(std::uint32_t operation) {
    auto r = std::make_unique<OrvelMgtRecord>();
    r->iParam = operation;
    return r;
}

inline Request info_request(std::uint32_t type, std::uint32_t context) {
    Request r = request(ORVEL_OP_MANAGE);
    r->Operation = ORVEL_MANAGE_GET_INFO;
    r->InfoDataType = type;
    r->InfoContext = context;
    return r;
}

// An image of `size` bytes whose third 32-bit word (little-endian) is the
// version it carries; the other bytes count up.
inline std::vector<std::uint8_t> image(std::size_t size, std::uint32_t version) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 1);
    for (std::size_t i = 0; i < 4 && 8 + i < size; ++i) bytes[8 + i] = static_cast<std::uint8_t>(version >> (8 * i));
    return bytes;
}

// An update request carrying `bytes` in segments of the given sizes (the
// first held in the request); the request owns the further segments.
struct UpdateRequest {
    UpdateRequest(const std::vector<std::uint8_t>& bytes, const std::vector<int>& sizes) : record(request(ORVEL_OP_UPDATE_FW)) {
        record->TotalSize = static_cast<std::int32_t>(bytes.size());
        OrvelFwSegment* segment = &record->FwSegment;
        std::size_t at = 0;
        for (std::size_t n = 0; n < sizes.size(); ++n) {
            if (n > 0) {
                more.push_back(std::make_unique<OrvelFwSegment>());
                segment->Next = more.back().get();
                segment = segment->Next;
            }
            segment->Size = sizes[n];
            segment->SegmentNumber = static_cast<std::uint32_t>(n);
            const std::size_t fits = std::min<std::size_t>(sizes[n] > 0 ? sizes[n] : 0, ORVEL_SEGMENT_DATA_SIZE);
            const std::size_t take = std::min(fits, bytes.size() - std::min(at, bytes.size()));
            if (take > 0) std::memcpy(segment->Data, bytes.data() + at, take);
            at += take;
        }
    }
    OrvelMgtRecord* get() { return record.get(); }
    Request record;
    std::vector<std::unique_ptr<OrvelFwSegment>> more;
};

// In a fresh process: the host loaded, the inventory built and the OS
// layer's critical section made, as the tool's start makes it; then `body`.
inline void on_engine_host(const bktest::json& description, const std::function<void()>& body) {
    vhtest::on_view_host(description, [&] {
        ASSERT_EQ(OSSInitCriticalSection(), 0);
        body();
    });
}

inline SDMDevice* device(std::uint32_t host_no = orveltest::kPort0) { return &vhtest::port(host_no); }

inline std::vector<bksim::EngineRequest> journal() { return bksim::engine_requests(); }

// The words of a request as the engine took them.
struct Sent {
    std::uint16_t operation;
    std::uint16_t sub_operation;
    std::array<std::uint32_t, 3> parameters;
    std::uint32_t byte_count;
    std::uint16_t flags;
    bool operator==(const Sent&) const = default;
};
inline std::vector<Sent> sent() {
    std::vector<Sent> out;
    for (const auto& r : journal())
        out.push_back({r.operation, r.sub_operation, r.parameters, r.byte_count, r.flags});
    return out;
}

}  // namespace orveltransport
