// The NIC library's partitioning calls: the host's management functions,
// a function's serial id and its partitioning interface version.
#include "host.h"

using corvnet::ask_host;
using corvnet::bytes_of;
using corvnet::if_name_arg;

extern "C" {

CnaStatus cnaNparGetMgmtFunc(CNA_NPAR_MGMT_FUNCS* names, uint32_t* /*reserved*/, uint32_t* count) {
    if (names == nullptr || count == nullptr) return CNA_STATUS_INVALID_ARGUMENT;
    const bksim::NicAnswer answer = ask_host({.call = "cnaNparGetMgmtFunc", .record = bytes_of(names)});
    if (answer.status == CNA_STATUS_OK) *count = answer.count;
    return answer.status;
}

CnaStatus cnaNparGetSerialID(const char* ifName, char serial[CNA_SERIAL_ID_SIZE]) {
    if (ifName == nullptr || serial == nullptr) return CNA_STATUS_INVALID_ARGUMENT;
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
