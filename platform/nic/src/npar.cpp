// The NIC library's partitioning calls: the host's management functions,
// a function's serial id and its partitioning interface version, the
// partition records, the eSwitch and the active NPAR region.
#include "host.h"

#include <algorithm>
#include <cstring>
#include <vector>

using corvnet::ask_host;
using corvnet::bytes_of;
using corvnet::if_name_arg;

extern "C" {

// Asks about the whole host, so the request carries no interface name. The count is written only
// on success.
CnaStatus cnaNparGetMgmtFunc(CNA_NPAR_MGMT_FUNCS* names, uint32_t* /*reserved*/, uint32_t* count) {
    if (names == nullptr || count == nullptr) return CNA_STATUS_INVALID_ARGUMENT;
    const bksim::NicAnswer answer = ask_host({.call = "cnaNparGetMgmtFunc", .record = bytes_of(names)});
    if (answer.status == CNA_STATUS_OK) *count = answer.count;
    return answer.status;
}

CnaStatus cnaNparGetSerialID(const char* ifName, char serial[CNA_SERIAL_ID_SIZE]) {
    if (ifName == nullptr || serial == nullptr) return CNA_STATUS_INVALID_ARGUMENT;
    // The array parameter is really a pointer, so the width comes from the constant; the caller
    // must provide that many bytes.
    const std::span<std::uint8_t> record(reinterpret_cast<std::uint8_t*>(serial), CNA_SERIAL_ID_SIZE);
    return ask_host({.call = "cnaNparGetSerialID", .if_name = if_name_arg(ifName),
                     .record = record})
        .status;
}

CnaStatus cnaNparGetInterfaceVersion(const char* ifName, CNA_NPAR_INTERFACE_VERSION* version) {
    if (ifName == nullptr || version == nullptr) return CNA_STATUS_INVALID_ARGUMENT;
    return ask_host({.call = "cnaNparGetInterfaceVersion", .if_name = if_name_arg(ifName),
                     .record = bytes_of(version)})
        .status;
}

}  // extern "C"

// ---- Partition records, eSwitch and active region ----

namespace {

// The shared path of the calls below, which address a function by interface name instead of a
// handle. Callers test ifName first, because if_name_arg measures it.
bksim::NicAnswer ask_by_name(const char* call, const char* ifName, std::span<std::uint8_t> record = {},
                             std::uint32_t value = 0, std::span<const std::uint8_t> input = {}) {
    if (!corvnet::loaded()) return {.status = CNA_STATUS_NOT_LOADED};
    return ask_host({.call = call, .if_name = if_name_arg(ifName), .value = value, .record = record, .input = input});
}

// A two-call read: with a null buffer the count and the size it needs,
// else the buffer of *size bytes filled (and the count).
CnaStatus two_call(const char* call, const char* ifName, uint32_t* count, uint32_t* size, void* buffer) {
    if (ifName == nullptr || count == nullptr || size == nullptr) return CNA_STATUS_INVALID_ARGUMENT;
    // The null buffer alone selects the query; the incoming *size is then not read.
    const bool query = buffer == nullptr;
    const std::span<std::uint8_t> record = query ? std::span<std::uint8_t>{}
                                                 : std::span(static_cast<std::uint8_t*>(buffer), *size);
    // The value tells the host which of the two calls this is: 0 asks for the sizes, 1 fills the
    // buffer.
    const bksim::NicAnswer answer = ask_by_name(call, ifName, record, query ? 0 : 1);
    // A query may succeed with either status, a fill only with OK. If a query reports 8 entries in
    // 512 bytes, the caller allocates 512 and calls again with *size at 512, which bounds what the
    // host may write.
    if (answer.status == CNA_STATUS_OK || (query && answer.status == CNA_STATUS_SIZE_RETURNED)) {
        *count = answer.count;
        // A fill leaves *size as the caller set it; only the count is refreshed.
        if (query) *size = answer.size;
    }
    return answer.status;
}

// A setter's buffer of *size bytes holding *count entries.
CnaStatus set_buffer(const char* call, const char* ifName, const uint32_t* count, const uint32_t* size,
                     const void* buffer) {
    if (ifName == nullptr || count == nullptr || size == nullptr || buffer == nullptr)
        return CNA_STATUS_INVALID_ARGUMENT;
    // The entry count travels as the request's value and the entries as its input. Both numbers
    // are only read, and the buffer must hold *size bytes.
    return ask_by_name(call, ifName, {}, *count, std::span(static_cast<const std::uint8_t*>(buffer), *size)).status;
}

// For settings whose size is fixed by their type: no count goes along, so the value is 0.
CnaStatus set_record(const char* call, const char* ifName, const void* record, std::size_t size) {
    if (ifName == nullptr || record == nullptr) return CNA_STATUS_INVALID_ARGUMENT;
    return ask_by_name(call, ifName, {}, 0, std::span(static_cast<const std::uint8_t*>(record), size)).status;
}

// Passes 1, the value two_call uses for a fill, because a record of known size needs no query
// before it.
CnaStatus read_record(const char* call, const char* ifName, void* record, std::size_t size) {
    if (ifName == nullptr || record == nullptr) return CNA_STATUS_INVALID_ARGUMENT;
    return ask_by_name(call, ifName, std::span(static_cast<std::uint8_t*>(record), size), 1).status;
}

}  // namespace

extern "C" {

CnaStatus cnaNparGetPortMirrorConfig(const char* ifName, CNA_NPAR_PORT_MIRROR_CONFIG* mirror) {
    // sizeof does not evaluate its operand, so a null mirror gets as far as read_record and is
    // refused there.
    return read_record("cnaNparGetPortMirrorConfig", ifName, mirror, sizeof *mirror);
}

// Call it first with a null buffer to learn the count and size, then with a buffer of that size.
// The other calls built on two_call work the same way.
CnaStatus cnaNparGetPCIFunctionConfig_V2(const char* ifName, uint32_t* count, uint32_t* size, void* buffer) {
    return two_call("cnaNparGetPCIFunctionConfig_V2", ifName, count, size, buffer);
}

CnaStatus cnaNparGetNparConfig_V2(const char* ifName, uint32_t* count, uint32_t* size, void* buffer) {
    return two_call("cnaNparGetNparConfig_V2", ifName, count, size, buffer);
}

CnaStatus cnaNparGetPCIBusID(const char* ifName, char busId[32]) {
    // The size is spelled out because sizeof busId would give the size of a pointer.
    return read_record("cnaNparGetPCIBusID", ifName, busId, 32);
}

CnaStatus cnaNparK4XReadActiveNparRegion_V2(const char* ifName, uint32_t* count, uint32_t* size, void* buffer) {
    return two_call("cnaNparK4XReadActiveNparRegion_V2", ifName, count, size, buffer);
}

CnaStatus cnaNparGetESwitchConfig_V2(const char* ifName, uint32_t* count, uint32_t* size, void* buffer) {
    return two_call("cnaNparGetESwitchConfig_V2", ifName, count, size, buffer);
}

CnaStatus cnaNparGetCamRamMacAddr(const char* ifName, CNA_MAC_ADDR macs[CNA_NPAR_CAM_RAM_MACS]) {
    // The host gets the whole array as one record, so macs must have room for all
    // CNA_NPAR_CAM_RAM_MACS addresses.
    return read_record("cnaNparGetCamRamMacAddr", ifName, macs, CNA_NPAR_CAM_RAM_MACS * sizeof(CNA_MAC_ADDR));
}

// The same query and fill as two_call, but with no count to hand back, hence its own body. *size
// is in bytes, not in masks.
CnaStatus cnaNparGetPCIFunctionCapabilityMasks(const char* ifName, uint32_t* masks, uint32_t* size) {
    if (ifName == nullptr || size == nullptr) return CNA_STATUS_INVALID_ARGUMENT;
    const bool query = masks == nullptr;
    const std::span<std::uint8_t> record =
        query ? std::span<std::uint8_t>{} : std::span(reinterpret_cast<std::uint8_t*>(masks), *size);
    const bksim::NicAnswer answer = ask_by_name("cnaNparGetPCIFunctionCapabilityMasks", ifName, record, query ? 0 : 1);
    // Only the size-returned status updates *size; after a fill or a failure it keeps the caller's
    // value.
    if (query && answer.status == CNA_STATUS_SIZE_RETURNED) *size = answer.size;
    return answer.status;
}

CnaStatus cnaNparGetFeatureExclusivityMask(const char* ifName, uint32_t* mask) {
    return read_record("cnaNparGetFeatureExclusivityMask", ifName, mask, sizeof *mask);
}

CnaStatus cnaNparGetFeatureMask(const char* ifName, uint32_t* mask) {
    return read_record("cnaNparGetFeatureMask", ifName, mask, sizeof *mask);
}

CnaStatus cnaNparGetESwitchGLBStats_V2(const char* ifName, uint32_t* count, uint32_t* size, void* buffer) {
    return two_call("cnaNparGetESwitchGLBStats_V2", ifName, count, size, buffer);
}

CnaStatus cnaNparGetESwitchVPortStats_V2(const char* ifName, uint32_t* count, uint32_t* size, void* buffer) {
    return two_call("cnaNparGetESwitchVPortStats_V2", ifName, count, size, buffer);
}

CnaStatus cnaNparSetNparConfig(const char* ifName, const uint8_t config[CNA_NPAR_V1_CONFIG_SIZE]) {
    // The older form has a fixed size, so the caller gives neither count nor size.
    return set_record("cnaNparSetNparConfig", ifName, config, CNA_NPAR_V1_CONFIG_SIZE);
}

// Unlike in the getters, count and size are inputs here and are not written, though the pointers
// would allow it.
CnaStatus cnaNparSetNparConfig_V2(const char* ifName, uint32_t* count, uint32_t* size, void* buffer) {
    return set_buffer("cnaNparSetNparConfig_V2", ifName, count, size, buffer);
}

CnaStatus cnaNparSetESwitchConfig(const char* ifName, const uint8_t config[CNA_NPAR_V1_ESWITCH_SIZE]) {
    return set_record("cnaNparSetESwitchConfig", ifName, config, CNA_NPAR_V1_ESWITCH_SIZE);
}

CnaStatus cnaNparSetESwitchConfig_V2(const char* ifName, uint32_t* count, uint32_t* size, void* buffer) {
    return set_buffer("cnaNparSetESwitchConfig_V2", ifName, count, size, buffer);
}

CnaStatus cnaNparSetPortMirrorConfig(const char* ifName, const CNA_NPAR_PORT_MIRROR_CONFIG* mirror) {
    return set_record("cnaNparSetPortMirrorConfig", ifName, mirror, sizeof *mirror);
}

CnaStatus cnaNparK4XReadActiveNparRegion(const char* ifName, uint32_t size, uint8_t* buffer) {
    if (ifName == nullptr || buffer == nullptr) return CNA_STATUS_INVALID_ARGUMENT;
    // The fixed record holds the first entries the region has room for.
    uint32_t count = 0;
    // Starts at zero and is set by the query; it then sizes the temporary buffer and bounds the
    // second call.
    uint32_t needed = 0;
    if (const CnaStatus status = two_call("cnaNparK4XReadActiveNparRegion", ifName, &count, &needed, nullptr);
        status != CNA_STATUS_OK)
        return status;
    // The region is read whole into a temporary buffer, so a caller's buffer smaller than the
    // region does not limit the host's read.
    std::vector<std::uint8_t> region(needed);
    if (const CnaStatus status = two_call("cnaNparK4XReadActiveNparRegion", ifName, &count, &needed, region.data());
        status != CNA_STATUS_OK)
        return status;
    // Clearing first zeroes the tail when the region is shorter. With size 100 and a region of 60
    // bytes, 60 are copied and 40 stay zero; with size 40, only the first 40 are copied. A failure
    // above leaves the buffer untouched.
    std::memset(buffer, 0, size);
    std::memcpy(buffer, region.data(), std::min<std::size_t>(size, region.size()));
    return CNA_STATUS_OK;
}

CnaStatus cnaNparK4XWriteActiveNparRegion(const char* ifName, uint32_t size, const uint8_t* buffer) {
    // The caller gives only bytes, so the entry count is derived, rounding down: room for three
    // and a half records counts as 3, while all size bytes still go to the host.
    const uint32_t count = size / sizeof(CNA_NPAR_SETTINGS);
    return set_buffer("cnaNparK4XWriteActiveNparRegion", ifName, &count, &size, buffer);
}

CnaStatus cnaNparK4XWriteActiveNparRegion_V2(const char* ifName, uint32_t* count, uint32_t* size, void* buffer) {
    return set_buffer("cnaNparK4XWriteActiveNparRegion_V2", ifName, count, size, buffer);
}

}  // extern "C"
