// The NIC library's port calls: open by adapter or by interface name,
// close, properties, link, statistics and interface resources.
#include "handles.h"
#include "host.h"

using corvnet::ask_host;
using corvnet::bytes_of;
using corvnet::if_name_arg;

extern "C" {

// Checks run in a fixed order: the output pointer, then whether the library is loaded, then the
// adapter handle, so a null `port` is reported as an invalid argument even before loading.
CnaStatus cnaOpenPortByAdapter(CnaHandle adapter, uint32_t portIndex, CnaHandle* port) {
    if (port == nullptr) return CNA_STATUS_INVALID_ARGUMENT;
    if (!corvnet::loaded()) return CNA_STATUS_NOT_LOADED;
    const auto index = corvnet::adapter_of(adapter);
    if (!index) return CNA_STATUS_INVALID_HANDLE;
    // `portIndex` is passed on without a range check here; the host's status decides, and on
    // anything but OK `*port` is left untouched.
    const bksim::NicAnswer answer = ask_host({.call = "cnaOpenPortByAdapter", .adapter = *index, .port = portIndex});
    if (answer.status == CNA_STATUS_OK) *port = corvnet::add_port_handle({*index, portIndex, answer.if_name});
    return answer.status;
}

CnaStatus cnaOpenPortByIfName(const char* ifName, CnaHandle* port) {
    if (ifName == nullptr || port == nullptr) return CNA_STATUS_INVALID_ARGUMENT;
    const bksim::NicAnswer answer = ask_host({.call = "cnaOpenPortByIfName", .if_name = if_name_arg(ifName)});
    // A port opened by name has no adapter or port index, so both stay empty and the name from the
    // host's answer identifies it.
    if (answer.status == CNA_STATUS_OK) *port = corvnet::add_port_handle({std::nullopt, std::nullopt, answer.if_name});
    return answer.status;
}

CnaStatus cnaGetAdapterVersions(CnaHandle port, CNA_FLASH_VERSIONS* versions) {
    return corvnet::read_port("cnaGetAdapterVersions", port, versions);
}

CnaStatus cnaClosePort(CnaHandle port) {
    if (!corvnet::loaded()) return CNA_STATUS_NOT_LOADED;
    // The stored adapter, port and name are needed for the host request below, so they are taken
    // from the handle first; an unknown handle returns before the host is asked.
    const auto open = corvnet::close_port_handle(port);
    if (!open) return CNA_STATUS_INVALID_HANDLE;
    return ask_host({.call = "cnaClosePort", .adapter = open->adapter, .port = open->port, .if_name = open->if_name})
        .status;
}

CnaStatus cnaGetPortProperties(CnaHandle port, CNA_PORT_PROPERTIES* properties) {
    return corvnet::read_port("cnaGetPortProperties", port, properties);
}

CnaStatus cnaGetLinkProperties(CnaHandle port, CNA_LINK_PROPERTIES* link) {
    return corvnet::read_port("cnaGetLinkProperties", port, link);
}

CnaStatus cnaGetXGMACStatistics(CnaHandle port, CNA_XGMAC_STATISTICS* statistics) {
    return corvnet::read_port("cnaGetXGMACStatistics", port, statistics);
}

CnaStatus cnaGetNICStatistics(CnaHandle port, CNA_NIC_STATISTICS* statistics) {
    return corvnet::read_port("cnaGetNICStatistics", port, statistics);
}

CnaStatus cnaGetIfResources(const char* ifName, CNA_IF_RESOURCES* resources) {
    if (ifName == nullptr || resources == nullptr) return CNA_STATUS_INVALID_ARGUMENT;
    // Needs no open port: the interface name selects the target, and the caller's structure is
    // handed over as raw bytes for the answer, since only the status is returned.
    return ask_host({.call = "cnaGetIfResources", .if_name = if_name_arg(ifName), .record = bytes_of(resources)})
        .status;
}

}  // extern "C"
