// The fabric names of a port, asked over CT through the FC library's
// pass-through: the element list and domain ids of the configuration server
// choose the principal and the attached switch, the name server gives the
// switch port the port is cabled to.
#include "morix/corefabric.h"

#include "morix/corelog.h"
#include "coreutil_internal.h"
#include "ct_internal.h"

#include "bksdm/sd_api.h"
#include "bksdm/sd_ct.h"
#include "morix_boundary.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

namespace {

using morix::ct::Wwn;

// The FC library's answer when the driver does not know a CT command; the
// element list is then asked once more under its older command code.
constexpr SDStatusCode kCommandNotSupported = 0x2000001Cu;

constexpr std::uint16_t kGiel = 0x0101;
constexpr std::uint16_t kGielOlder = 0x0100;
constexpr std::uint16_t kGdid = 0x0112;
constexpr std::uint16_t kGfpnId = 0x011C;
constexpr std::uint16_t kGpnId = 0x0112;

constexpr std::size_t kNameAt = 16;      // request payload and reply data
constexpr std::size_t kDomainIdAt = 17;  // GDID reply
constexpr std::size_t kReasonAt = 13;    // reject
constexpr std::size_t kGdidRequestSize = 24;
constexpr std::size_t kPortIdRequestSize = 20;

static_assert(CORE_GIEL_RESPONSE_SIZE >= 20 + 12 * CORE_GIEL_MAX_ENTRIES);
static_assert(CORE_GDID_RESPONSE_SIZE > kDomainIdAt);
static_assert(CORE_PORT_NAME_RESPONSE_SIZE >= kNameAt + 8);

using Buffer = morix::CoreBlock<std::uint8_t>;

Buffer zeroed(std::size_t size) { return Buffer(static_cast<std::uint8_t*>(CoreZMalloc(size))); }

// One exchange: the library's status, and the reply buffer (zero-filled
// before the send) when one could be made.
struct Exchange {
    SDStatusCode status = SD_ERR_NONE;
    Buffer reply;
    std::size_t capacity = 0;

    std::span<const std::uint8_t> bytes() const { return {reply.get(), capacity}; }
    bool accepted() const { return reply && morix::ct::is_accept(bytes()); }
};

// Sends `request` (its header written here for `code`; the size field left
// 0) with a fresh reply buffer of `capacity` bytes. No buffer: nothing is
// sent and `reply` stays empty.
Exchange send(const SDMDevice& device, std::span<std::uint8_t> request, std::uint8_t gsType, std::uint8_t gsSubtype,
              std::uint16_t code, std::size_t capacity) {
    Exchange e;
    e.reply = zeroed(capacity);
    if (!e.reply) return e;
    e.capacity = capacity;
    morix::ct::put_header(request, gsType, gsSubtype, code, 0);
    e.status = SDSendCTPassThru(device.DeviceHandle, request.data(), static_cast<SD_UINT32>(request.size()),
                                e.reply.get(), static_cast<SD_UINT32>(capacity));
    return e;
}

// Logs the reply's response code, and the reason of a reject.
void log_response(const char* caller, const Exchange& e) {
    const auto reply = e.bytes();
    CoreLogMessage(MESSAGE_TYPE_DEBUG, "%s: Response Code = 0x%x", caller, morix::ct::response_code(reply));
    if (!morix::ct::is_accept(reply))
        CoreLogMessage(MESSAGE_TYPE_DEBUG, "%s: Reason Code = 0x%x", caller, reply[kReasonAt]);
}

// The element list as the fabric gave it, or why there is none.
struct ElementList {
    bool retryFailed = false;  // the older-form retry failed
    bool noMemory = false;
    SDStatusCode status = SD_ERR_NONE;  // of the last request sent
    bool accepted = false;
    std::vector<Wwn> names;  // sorted
};

Exchange send_giel(const SDMDevice& device, std::uint16_t code) {
    std::array<std::uint8_t, CT_HEADER_SIZE> request{};
    return send(device, request, morix::ct::kManagementService, morix::ct::kConfigurationServer, code,
                CORE_GIEL_RESPONSE_SIZE);
}

// Asks for the element list (once more under the older code when the
// library does not support the request) and sorts the entries by name.
ElementList element_list(const SDMDevice& device, const char* caller) {
    ElementList list;
    Exchange e = send_giel(device, kGiel);
    if (e.reply && e.status == kCommandNotSupported) {
        CoreLogMessage(MESSAGE_TYPE_DEBUG, "%s: GIEL not supported, retrying with command 0x%x", caller, kGielOlder);
        e = send_giel(device, kGielOlder);
        if (e.reply && e.status != SD_ERR_NONE) {
            CoreLogMessage(MESSAGE_TYPE_DEBUG, "%s: SDSendCTPassThru() failed (0x%x)", caller, e.status);
            list.retryFailed = true;
            return list;
        }
    }
    if (!e.reply) {
        CoreLogMessage(MESSAGE_TYPE_ERROR, "%s: no memory for the response", caller);
        list.noMemory = true;
        return list;
    }
    list.status = e.status;
    if (e.status != SD_ERR_NONE) {
        CoreLogMessage(MESSAGE_TYPE_DEBUG, "%s: SDSendCTPassThru() return 0x%x (%s)", caller, e.status,
                       SDGetErrorString(e.status));
        return list;
    }
    log_response(caller, e);
    if (!e.accepted()) return list;
    list.accepted = true;
    // The buffer holds 255 entries: a larger count uses those (nothing past
    // the buffer is read).
    auto decoded = morix::ct::decode_names12(e.bytes());
    if (decoded.dropped != 0)
        CoreLogMessage(MESSAGE_TYPE_DEBUG, "%s: element count %u above the %u the response holds; the first %zu used",
                       caller, morix::ct::be32(e.bytes(), 16), CORE_GIEL_MAX_ENTRIES, decoded.entries.size());
    list.names = std::move(decoded.entries);
    if (!list.names.empty()) std::qsort(list.names.data(), list.names.size(), sizeof(Wwn), CoreCompareIEPortName);
    return list;
}

// A GDID exchange: the operation's result (the library's status; -1 when
// the library does not support the request, -17 without a buffer) and the
// domain id when the fabric accepted.
struct DomainId {
    int result = 0;
    std::optional<std::uint8_t> id;
};

DomainId query_domain_id(const SDMDevice& device, const std::uint8_t* elementName, const char* caller) {
    std::array<std::uint8_t, kGdidRequestSize> request{};
    std::copy_n(elementName, 8, request.begin() + kNameAt);
    const Exchange e = send(device, request, morix::ct::kManagementService, morix::ct::kConfigurationServer, kGdid,
                            CORE_GDID_RESPONSE_SIZE);
    if (!e.reply) return {CORE_NO_MEMORY, std::nullopt};
    if (e.status == kCommandNotSupported) {
        CoreLogMessage(MESSAGE_TYPE_DEBUG, "%s: SDSendCTPassThru() failed (0x%x)", caller, e.status);
        return {CORE_FAILURE, std::nullopt};
    }
    if (e.status != SD_ERR_NONE) return {static_cast<int>(e.status), std::nullopt};
    log_response(caller, e);
    if (!e.accepted()) return {0, std::nullopt};
    return {0, e.reply.get()[kDomainIdAt]};
}

// The elements of an accepted list with their domain ids. An element whose
// query wrote nothing has none and takes no part in a choice: counting it
// with another element's id would make a switch the fabric did not describe
// the principal one.
struct Element {
    Wwn name;
    std::optional<std::uint8_t> domainId;
};

std::vector<Element> with_domain_ids(const SDMDevice& device, const std::vector<Wwn>& names, const char* caller) {
    std::vector<Element> out;
    out.reserve(names.size());
    for (const Wwn& name : names) {
        const DomainId d = query_domain_id(device, name.data(), caller);
        if (!d.id)
            CoreLogMessage(MESSAGE_TYPE_DEBUG,
                           "%s: no domain id for element %02x%02x%02x%02x%02x%02x%02x%02x (%d); not chosen", caller,
                           name[0], name[1], name[2], name[3], name[4], name[5], name[6], name[7], d.result);
        out.push_back({name, d.id});
    }
    return out;
}

// The element of the lowest domain id; the first in name order among equals.
const Element* principal_of(const std::vector<Element>& elements) {
    const Element* chosen = nullptr;
    for (const Element& e : elements)
        if (e.domainId && (chosen == nullptr || *e.domainId < *chosen->domainId)) chosen = &e;
    return chosen;
}

// The last element in name order whose domain id is `domain`.
const Element* attached_of(const std::vector<Element>& elements, std::uint8_t domain) {
    const Element* chosen = nullptr;
    for (const Element& e : elements)
        if (e.domainId == domain) chosen = &e;
    return chosen;
}

void write_name(std::uint8_t* out, const Element* chosen) {
    const Wwn zeros{};
    const Wwn& name = chosen != nullptr ? chosen->name : zeros;
    std::copy(name.begin(), name.end(), out);
}

// The result of a switch choice from its element list: -1 for a failed
// retry or no memory, else the library's status.
int list_result(const ElementList& list) {
    if (list.retryFailed || list.noMemory) return CORE_FAILURE;
    return static_cast<int>(list.status);
}

// A name-server request about the port's own id; bytes 16-23 of an accept
// go to `name`.
int port_id_name(SDMDevice* device, std::uint8_t* name, std::uint16_t code, const char* caller) {
    CoreLogMessage(MESSAGE_TYPE_DEBUG, "%s: Enter", caller);
    if (device == nullptr || name == nullptr) return CORE_FAILURE;
    std::array<std::uint8_t, kPortIdRequestSize> request{};
    const std::uint8_t* portId = device->DevicePortProperty.PortID;
    std::copy(portId, portId + 3, request.begin() + kNameAt + 1);
    const Exchange e = send(*device, request, morix::ct::kDirectoryService, morix::ct::kNameServer, code,
                            CORE_PORT_NAME_RESPONSE_SIZE);
    if (!e.reply) return CORE_FAILURE;
    if (e.status != SD_ERR_NONE) {
        CoreLogMessage(MESSAGE_TYPE_DEBUG, "%s: SDSendCTPassThru() failed (0x%x)", caller, e.status);
        return CORE_FAILURE;
    }
    log_response(caller, e);
    if (e.accepted()) std::copy_n(e.reply.get() + kNameAt, 8, name);
    return 0;
}

}  // namespace

extern "C" {

// Fixed-width lower-case hex texts order exactly as their bytes do, unsigned.
int CoreCompareIEPortName(const void* a, const void* b) { return std::memcmp(a, b, sizeof(Wwn)); }

int CoreGetSwitchDomainID(SDMDevice* device, const uint8_t* elementName, uint8_t* domainId) {
    if (device == nullptr || elementName == nullptr || domainId == nullptr) return CORE_FAILURE;
    return morix::at_c_boundary<morix::CoreOutcomes>([&]() -> int {
        const DomainId d = query_domain_id(*device, elementName, "CoreGetSwitchDomainID");
        if (d.id) *domainId = *d.id;
        return d.result;
    });
}

int CoreGetPrincipalFabricWWN(SDMDevice* device, uint8_t* name, uint32_t /*size*/) {
    return morix::at_c_boundary<morix::CoreOutcomes>([&]() -> int {
        constexpr const char* fn = "CoreGetPrincipalFabricWWN";
        CoreLogMessage(MESSAGE_TYPE_DEBUG, "%s: Enter", fn);
        if (device == nullptr || name == nullptr) return CORE_FAILURE;
        const ElementList list = element_list(*device, fn);
        if (list.accepted) write_name(name, principal_of(with_domain_ids(*device, list.names, fn)));
        return list_result(list);
    });
}

int CoreGetAttachedSwitchFabricWWN(SDMDevice* device, uint8_t* name, uint32_t /*size*/) {
    return morix::at_c_boundary<morix::CoreOutcomes>([&]() -> int {
        constexpr const char* fn = "CoreGetAttachedSwitchFabricWWN";
        CoreLogMessage(MESSAGE_TYPE_DEBUG, "%s: Enter", fn);
        if (device == nullptr || name == nullptr) return CORE_FAILURE;
        const ElementList list = element_list(*device, fn);
        if (list.accepted && !list.names.empty()) {
            const std::uint8_t domain = device->DevicePortProperty.PortID[0];
            write_name(name, attached_of(with_domain_ids(*device, list.names, fn), domain));
        }
        return list_result(list);
    });
}

int CoreGetAdjacentFabricWWN(SDMDevice* device, uint8_t* name, uint32_t /*size*/) {
    return morix::at_c_boundary<morix::CoreOutcomes>(
        [&]() -> int { return port_id_name(device, name, kGfpnId, "CoreGetAdjacentFabricWWN"); });
}

int CoreGetAdjacentAdapterPortName(SDMDevice* device, uint8_t* name, uint32_t /*size*/) {
    return morix::at_c_boundary<morix::CoreOutcomes>(
        [&]() -> int { return port_id_name(device, name, kGpnId, "CoreGetAdjacentAdapterPortName"); });
}

int CoreUpdateFabricWWN(void) {
    return morix::at_c_boundary<morix::CoreOutcomes>([&]() -> int {
        int result = 0;
        for (SDMDevice* device = GetDeviceList()->Head; device != nullptr; device = device->Next) {
            DEVICEPORTPROPERTY& port = device->DevicePortProperty;
            std::array<std::uint8_t, 8> name{};
            result = CoreGetPrincipalFabricWWN(device, name.data(), name.size());
            if (result == 0) std::ranges::copy(name, port.PrincipalFabricWWN);
            name.fill(0);
            result = CoreGetAdjacentFabricWWN(device, name.data(), name.size());
            if (result == 0) std::ranges::copy(name, port.AdjacentFabricWWN);
        }
        return result;
    });
}

uint16_t CoreGetDestinationAddressType(SDMDevice* device, const uint8_t* wwn) {
    return morix::at_c_boundary<morix::ZeroOutcomes<uint16_t>>([&]() -> uint16_t {
        constexpr const char* fn = "CoreGetDestinationAddressType";
        if (device == nullptr || wwn == nullptr) return CORE_DESTINATION_UNKNOWN;
        const ElementList list = element_list(*device, fn);
        if (list.retryFailed) return CORE_DESTINATION_UNKNOWN;
        const bool listed =
            std::ranges::any_of(list.names, [&](const Wwn& n) { return std::equal(n.begin(), n.end(), wwn); });
        if (listed) {
            CoreLogMessage(MESSAGE_TYPE_DEBUG, "%s: Destination is a fabric controller", fn);
            return CORE_DESTINATION_FABRIC_CONTROLLER;
        }
        CoreLogMessage(MESSAGE_TYPE_DEBUG, "%s: Destination is a target device", fn);
        return CORE_DESTINATION_TARGET_DEVICE;
    });
}

}  // extern "C"
