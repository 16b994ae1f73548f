// Fabric trace route and FC ping through the SNIA HBA API, with the retry
// rule for a busy fabric.
#include "ct_transport.h"
#include "morix/corelog.h"
#include "coreutil_internal.h"
#include "ct_internal.h"
#include "morix_boundary.h"

#include "brenik/timeseam.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace morix::ct {

namespace {

constexpr uint32_t kFtrWordOne = 0x00000001;
constexpr uint32_t kFtrNameTag = 0x00020008;
// The array has no terminator: it is exactly the 8 bytes that ftr_request copies, so a shorter
// name must keep its padding.
constexpr char kVendorId[8] = {'B', 'r', 'e', 'n', 'i', 'k', ' ', ' '};

}  // namespace

// Lays the request out by byte offset over a zeroed array, so whatever is not written here goes
// out as 0. The names take 8 bytes each, at 24 and 36, and both pointers must be readable for that
// length. The last field ends at byte 68, so kFtrRequestSize may not drop below that.
std::array<uint8_t, kFtrRequestSize> ftr_request(const uint8_t* source, const uint8_t* destination, uint32_t token,
                                                 uint32_t maxPaths, uint32_t responseSize) {
    std::array<uint8_t, kFtrRequestSize> r{};
    put_header(r, kManagementService, kConfigurationServer, 0x0400, responseSize);
    put_be32(r, 16, kFtrWordOne);
    put_be32(r, 20, kFtrNameTag);
    std::memcpy(&r[24], source, 8);
    put_be32(r, 32, kFtrNameTag);
    std::memcpy(&r[36], destination, 8);
    put_be32(r, 44, token);
    std::memcpy(&r[48], kVendorId, 8);
    // The path limit is stored least significant byte first, unlike the big-endian words written
    // by put_be32: a limit of 8 becomes 08 00 00 00 at bytes 64 to 67.
    for (size_t i = 0; i < 4; ++i) r[64 + i] = static_cast<uint8_t>(maxPaths >> (8 * i));
    return r;
}

// Carries a single name, the destination, so the token already sits at 32. The response size in
// the header is fixed, and fpng_exchange has to give send the same one.
std::array<uint8_t, kFpngRequestSize> fpng_request(const uint8_t* destination, uint32_t token) {
    std::array<uint8_t, kFpngRequestSize> r{};
    put_header(r, kManagementService, kConfigurationServer, 0x0401, CT_FPNG_RESPONSE_SIZE);
    put_be32(r, 16, kFtrWordOne);
    put_be32(r, 20, kFtrNameTag);
    std::memcpy(&r[24], destination, 8);
    put_be32(r, 32, token);
    return r;
}

// Turns the decoded paths into a C list that the caller releases with FreeFabricTraceRouteList. A
// reply without paths gives a list with a count of 0, while null means that an allocation failed,
// so the two can be told apart.
FabricTraceRouteList* route_list(std::span<const uint8_t> reply, const char* name) {
    const auto paths = decode_ftr_paths(reply);
    if (paths.dropped != 0)
        CoreLogMessage(MESSAGE_TYPE_DEBUG, "%s: %u announced paths beyond the response dropped", name, paths.dropped);
    auto* list = static_cast<FabricTraceRouteList*>(CoreZMalloc(sizeof(FabricTraceRouteList)));
    if (list == nullptr) return nullptr;
    // The count is what was decoded, not what was announced: with 5 paths announced and 3 that
    // fit, it is 3 and the log reports 2 dropped.
    list->Number_Path_Entries = static_cast<uint32_t>(paths.entries.size());
    // tail holds the address of the pointer to fill next, first the list head and then the last
    // entry's next. The end of the list is never written, so this relies on CoreZMalloc returning
    // zeroed memory.
    FabricTraceRoutePath** tail = &list->first;
    for (const auto& p : paths.entries) {
        auto* entry = static_cast<FabricTraceRoutePath*>(CoreZMalloc(sizeof(FabricTraceRoutePath)));
        if (entry == nullptr) {
            FreeFabricTraceRouteList(list);
            return nullptr;
        }
        std::copy(p.switchWwn.begin(), p.switchWwn.end(), entry->SwitchFabricWWN);
        std::copy(p.domainId.begin(), p.domainId.end(), entry->SwitchDomainID);
        std::copy(p.ingressName.begin(), p.ingressName.end(), entry->IngressPortName);
        entry->IngressPortNumber = p.ingressNumber;
        std::copy(p.egressName.begin(), p.egressName.end(), entry->EgressPortName);
        entry->EgressPortNumber = p.egressNumber;
        *tail = entry;
        tail = &entry->next;
    }
    return list;
}

}  // namespace morix::ct

namespace {

using namespace morix::ct;

// Counts sends, not repeats: six sends have at most five waits between them, so a fabric that
// stays busy costs about five seconds on top of the exchanges.
constexpr int kMaxSends = 6;

// Reads byte 13 only when the buffer reaches that far; a shorter one gives 0, which fabric_busy
// does not count as busy.
uint8_t reason_of(const Reply& r) { return r.capacity > 13 ? r.buffer.get()[13] : 0; }
uint8_t explanation_of(const Reply& r) { return r.capacity > 14 ? r.buffer.get()[14] : 0; }
// Spans the buffer's full capacity. Status checks and logs use it, while route_list gets
// reply->bytes(), since the decoders clamp announced entries against the end of the span they
// receive.
std::span<const uint8_t> whole(const Reply& r) { return {r.buffer.get(), r.capacity}; }

// An empty result means a null destination, no port 0 attributes or no reply from send. A rejected
// request still returns its reply, because with_retry needs the reason code in it, so callers have
// to test is_accept before using the payload.
std::optional<Reply> ftr_exchange(HBA_HANDLE handle, const uint8_t* destination, uint32_t token) {
    constexpr const char* kName = "GetFTRList";
    if (destination == nullptr) return std::nullopt;
    // The source name is port 0's WWPN whichever form of the API sends.
    const auto attributes = port0_attributes(handle, kName);
    if (!attributes) return std::nullopt;
    const uint32_t size = CT_FTR_RESPONSE_SIZE(CT_FTR_DEFAULT_PATHS);
    // The request carries the given token plus one: 7 is sent as 8, and 0xFFFFFFFF wraps to 0.
    // fpng_exchange sends its token unchanged.
    const auto request = ftr_request(attributes->PortWWN.wwn, destination, token + 1, CT_FTR_DEFAULT_PATHS, size);
    HBA_STATUS status = HBA_STATUS_OK;
    auto reply = send(handle, request, size, kName, &status);
    CoreLogMessage(MESSAGE_TYPE_DEBUG, "GetFTRList - Status  %x", status);
    if (!reply) return std::nullopt;
    const auto bytes = whole(*reply);
    if (is_accept(bytes))
        CoreLogMessage(MESSAGE_TYPE_DEBUG, "GetFTRList: Got %d Paths.", static_cast<int>(be32(bytes, 44)));
    else
        CoreLogMessage(MESSAGE_TYPE_DEBUG, "GetFTRList Command Response 0x%x - Reason Code %x - Explanation %x",
                       response_code(bytes), reason_of(*reply), explanation_of(*reply));
    return reply;
}

std::optional<Reply> fpng_exchange(HBA_HANDLE handle, const uint8_t* destination, uint32_t token) {
    constexpr const char* kName = "SendFCP";
    if (destination == nullptr) return std::nullopt;
    const auto request = fpng_request(destination, token);
    HBA_STATUS status = HBA_STATUS_OK;
    auto reply = send(handle, request, CT_FPNG_RESPONSE_SIZE, kName, &status);
    if (!reply) return std::nullopt;
    const auto bytes = whole(*reply);
    if (!is_accept(bytes))
        CoreLogMessage(MESSAGE_TYPE_DEBUG, "SendFCP Command Response 0x%x - Reason Code %x, Explanation %x",
                       response_code(bytes), reason_of(*reply), explanation_of(*reply));
    return reply;
}

// Reasons 3 and 5 lead to another send; with any other, 0 included, with_retry hands the reply
// back even if it is a rejection.
bool fabric_busy(uint8_t reason) { return reason == 3 || reason == 5; }

// Sends through `exchange` until the fabric stops answering busy, at most
// six times with the same token and a second's wait between sends.
template <class Exchange, class Log>
std::optional<Reply> with_retry(Exchange&& exchange, Log&& log) {
    const uint32_t token = draw_token();
    for (int sent = 1;; ++sent) {
        auto reply = exchange(token);
        // A failed exchange ends the loop at once, so a null destination, for example, returns
        // without any wait.
        if (!reply) return std::nullopt;
        log(*reply);
        if (!fabric_busy(reason_of(*reply))) return reply;
        if (sent == kMaxSends) return std::nullopt;
        reply.reset();
        brenik::timeseam::sleep_for(std::chrono::seconds(1));
    }
}

}  // namespace

extern "C" {

void FreeFabricTraceRouteList(FabricTraceRouteList* list) {
    if (list == nullptr) return;
    for (FabricTraceRoutePath* p = list->first; p != nullptr;) {
        FabricTraceRoutePath* next = p->next;
        CoreFree(p);
        p = next;
    }
    CoreFree(list);
}

// Makes one send without the busy retry and gives up ownership of the raw reply, rejected replies
// included, so the caller has to check the response code itself.
uint8_t* GetFTRList(HBA_HANDLE handle, const uint8_t* destination, uint32_t token) {
    return morix::at_c_boundary<morix::NullOutcomes<uint8_t>>([&]() -> uint8_t* {
        auto reply = ftr_exchange(handle, destination, token);
        return reply ? reply->release() : nullptr;
    });
}

uint8_t* SendFCP(HBA_HANDLE handle, const uint8_t* destination, uint32_t token) {
    return morix::at_c_boundary<morix::NullOutcomes<uint8_t>>([&]() -> uint8_t* {
        auto reply = fpng_exchange(handle, destination, token);
        return reply ? reply->release() : nullptr;
    });
}

// Returns 0 with a list of at least one path, which the caller frees with
// FreeFabricTraceRouteList, or -1. A null list pointer is refused before anything is sent;
// otherwise *list is cleared first and set only once the result is complete, so a failure leaves
// it null.
int CTGetTraceRoutePath(HBA_HANDLE handle, const uint8_t* destination, FabricTraceRouteList** list) {
    if (list == nullptr) return -1;
    *list = nullptr;
    return morix::at_c_boundary<morix::MinusOneOutcomes<int>>([&]() -> int {
        auto reply = with_retry(
            [&](uint32_t token) { return ftr_exchange(handle, destination, token); },
            [](const Reply& r) {
                const auto bytes = whole(r);
                CoreLogMessage(MESSAGE_TYPE_DEBUG,
                               "CTGetTraceRoutePath: GetFTRList Command Response 0x%x - Reason Code %x",
                               response_code(bytes), reason_of(r));
                CoreLogMessage(MESSAGE_TYPE_DEBUG, "CTGetTraceRoutePath: GetFTRList pPaths->Number_Path_Entries %d",
                               static_cast<int>(be32(bytes, 44)));
                CoreLogMessage(MESSAGE_TYPE_DEBUG, "CTGetTraceRoutePath: GetFTRList Got data:  iStatus:  %x.",
                               reason_of(r));
            });
        if (!reply) {
            CoreLogMessage(MESSAGE_TYPE_DEBUG, "CTGetTraceRoutePath: Failed. \n");
            return -1;
        }
        CoreLogMessage(MESSAGE_TYPE_DEBUG, "CTGetTraceRoutePath: GetFTRList Got data:  token:  %x.",
                       be32(whole(*reply), kFtrTokenOffset));
        const auto bytes = reply->bytes();
        if (!is_accept(whole(*reply))) {
            CoreLogMessage(MESSAGE_TYPE_DEBUG, "CTGetTraceRoutePath: Failed. \n");
            return -1;
        }
        FabricTraceRouteList* built = route_list(bytes, "CTGetTraceRoutePath");
        if (built == nullptr) {
            CoreLogMessage(MESSAGE_TYPE_DEBUG, "CTGetTraceRoutePath: malloc Failed. \n");
            return -1;
        }
        // No path announced, or none that fits the reply.
        if (built->Number_Path_Entries == 0) {
            FreeFabricTraceRouteList(built);
            CoreLogMessage(MESSAGE_TYPE_DEBUG, "CTGetTraceRoutePath: Failed. \n");
            return -1;
        }
        *list = built;
        CoreLogMessage(MESSAGE_TYPE_DEBUG, "CTGetTraceRoutePath: END. HBA_STATUS_OK\n");
        return 0;
    });
}

// Succeeds only on an accepted reply, whose raw buffer then belongs to the caller. *result is
// cleared first and set last, so it stays null when the ping fails.
int CTDoFCPing(HBA_HANDLE handle, const uint8_t* destination, uint8_t** result) {
    if (result == nullptr) return -1;
    *result = nullptr;
    return morix::at_c_boundary<morix::MinusOneOutcomes<int>>([&]() -> int {
        auto reply = with_retry(
            [&](uint32_t token) { return fpng_exchange(handle, destination, token); },
            [](const Reply& r) {
                CoreLogMessage(MESSAGE_TYPE_DEBUG, "CTDoFCPing: SendFCP Command Response 0x%x - Reason Code %x",
                               response_code(whole(r)), reason_of(r));
                CoreLogMessage(MESSAGE_TYPE_DEBUG, "CTDoFCPing: SendFCP Got data:  iStatus:  %x.", reason_of(r));
            });
        if (!reply) return -1;
        CoreLogMessage(MESSAGE_TYPE_DEBUG, "CTDoFCPing: SendFCP Got data:  token:  %x.",
                       be32(whole(*reply), kFpngTokenOffset));
        if (!is_accept(whole(*reply))) return -1;
        // The reply buffer is CT_FPNG_RESPONSE_SIZE bytes: it is handed over as it is.
        *result = reply->release();
        return 0;
    });
}

}  // extern "C"
