// Fuzzes the fabric-name queries of a port with any answers of the fabric:
// every CT pass-through the queries make (GIEL, its older-code retry, GDID
// per element, GFPN_ID, GPN_ID) is answered by the next reply of the input
// instead of the FC library, so the switch choices see any element list,
// count and domain id. Nothing may be read or written past a buffer (the
// sanitizers), no more than 255 elements are asked about, and the name
// getters write exactly their 8 bytes.
//
// Input: [port domain] then replies, each [kind][length u16 LE][bytes]: a
// kind of 0 modulo 3 copies the bytes into the response buffer (cut to its
// size) and answers 0, 1 answers "command not supported", 2 another library
// failure. Every
// query starts again from the first reply; when the replies run out the
// library answers a failure.
#include "morix/corefabric.h"
#include "ossimpl_internal.h"
#include "morix/sdmdevice.h"

#include "bksdm/sd_ct.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace {

constexpr SDStatusCode kCommandNotSupported = 0x2000001Cu;
constexpr SDStatusCode kBusy = 0x20000067u;
constexpr std::size_t kMaxRequestsPerQuery = 2 + 255;

std::span<const std::uint8_t> g_replies;
std::size_t g_requests = 0;

void require(bool ok) {
    if (!ok) __builtin_trap();
}

// Takes the next reply off the input: its status, the bytes written.
SDStatusCode answer(std::uint8_t* response, std::size_t capacity) {
    if (g_replies.size() < 3) return kBusy;
    const std::uint8_t kind = g_replies[0];
    const std::size_t length = std::min<std::size_t>(g_replies[1] | g_replies[2] << 8, g_replies.size() - 3);
    const std::span<const std::uint8_t> bytes = g_replies.subspan(3, length);
    g_replies = g_replies.subspan(3 + length);
    if (kind % 3 == 1) return kCommandNotSupported;
    if (kind % 3 == 2) return kBusy;
    std::copy_n(bytes.begin(), std::min(bytes.size(), capacity), response);
    return 0;
}

SDMDevice& device() {
    static SDMDevice* record = CreateNewDevice();
    require(record != nullptr);
    return *record;
}

}  // namespace

// Stands in for the FC library's entry: the queries' only way out.
extern "C" SDStatusCode SDSendCTPassThru(int /*Device*/, void* pReqBuffer, SD_UINT32 ReqBufferSize, void* pRespBuffer,
                                         SD_UINT32 RespBufferSize) {
    require(pReqBuffer != nullptr && ReqBufferSize >= 16 && pRespBuffer != nullptr);
    ++g_requests;
    return answer(static_cast<std::uint8_t*>(pRespBuffer), RespBufferSize);
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The core log stays quiet: writing it is most of an input's time.
    g_bOperateInQuietMode = 1;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    SDMDevice& port = device();
    port.DevicePortProperty.PortID[0] = data[0];
    const std::span<const std::uint8_t> replies(data + 1, size - 1);

    using Getter = int (*)(SDMDevice*, std::uint8_t*, std::uint32_t);
    constexpr Getter kGetters[] = {CoreGetPrincipalFabricWWN, CoreGetAttachedSwitchFabricWWN, CoreGetAdjacentFabricWWN,
                                   CoreGetAdjacentAdapterPortName};
    for (const Getter get : kGetters) {
        g_replies = replies;
        g_requests = 0;
        // The name sits inside a larger block: a write beyond 8 bytes shows.
        std::array<std::uint8_t, 16> out{};
        out.fill(0xA5);
        get(&port, out.data(), 8);
        require(std::all_of(out.begin() + 8, out.end(), [](std::uint8_t b) { return b == 0xA5; }));
        require(g_requests <= kMaxRequestsPerQuery);
    }

    g_replies = replies;
    g_requests = 0;
    const std::array<std::uint8_t, 8> wwn{};
    const std::uint16_t type = CoreGetDestinationAddressType(&port, wwn.data());
    require(type == CORE_DESTINATION_UNKNOWN || type == CORE_DESTINATION_TARGET_DEVICE ||
            type == CORE_DESTINATION_FABRIC_CONTROLLER);

    g_replies = replies;
    std::uint8_t domain = 0;
    CoreGetSwitchDomainID(&port, wwn.data(), &domain);
    return 0;
}
