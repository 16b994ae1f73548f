// The HBA API transport shared by the CT requests, trace route and ping:
// request building, one pass-through per request, and replies in buffers
// the caller may take over.
#pragma once

#include "coreutil_internal.h"
#include "ct_internal.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

namespace morix::ct {

using Owned = morix::CoreBlock<uint8_t>;

// A response buffer: `capacity` bytes allocated, `length` of them reported
// by the transport.
struct Reply {
    Owned buffer;
    uint32_t capacity = 0;
    uint32_t length = 0;

    std::span<const uint8_t> bytes() const { return {buffer.get(), length}; }
    uint8_t* release() { return buffer.release(); }
};

// Port 0's attributes of the adapter; failures are logged under `name`.
std::optional<HBA_PORTATTRIBUTES> port0_attributes(HBA_HANDLE handle, const char* name);

// Sends `request` with a zeroed response buffer of `capacity` bytes.
// Failures (memory, attributes, the send) are logged under `name` and give
// nothing; `status` then holds the send's status when there was one.
std::optional<Reply> send(HBA_HANDLE handle, std::span<const uint8_t> request, uint32_t capacity, const char* name,
                          HBA_STATUS* status = nullptr);

// A configuration-server request by command code (GIEL without a name,
// the others with an 8-byte element or port name): the accepted reply with
// the length the transport reported, else nothing.
std::optional<Reply> configuration_request(HBA_HANDLE handle, uint16_t code, const uint8_t* name);

// A fresh token: the generator reseeded with the current time.
uint32_t draw_token();

inline constexpr uint32_t kFtrRequestSize = 68;
inline constexpr uint32_t kFpngRequestSize = 36;
inline constexpr size_t kFtrTokenOffset = 20;
inline constexpr size_t kFpngTokenOffset = 16;

// The fabric trace route request; the path limit goes at 64, low byte first.
std::array<uint8_t, kFtrRequestSize> ftr_request(const uint8_t* source, const uint8_t* destination, uint32_t token,
                                                 uint32_t maxPaths, uint32_t responseSize);
std::array<uint8_t, kFpngRequestSize> fpng_request(const uint8_t* destination, uint32_t token);

// The trace-route list of an accepted reply (entries in reply order); null
// when memory runs out (nothing is left allocated then). Paths that the
// reply announces beyond its length are logged under `name` and dropped.
FabricTraceRouteList* route_list(std::span<const uint8_t> reply, const char* name);

}  // namespace morix::ct
