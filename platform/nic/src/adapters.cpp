// The NIC library's adapter calls: count, open and close, properties, VPD.
#include "handles.h"
#include "host.h"

using corvnet::ask_host;
using corvnet::bytes_of;

namespace {

// Turns the handle into an adapter index and gives the host a byte view of the caller's record, so
// one body serves both record types. The checks run in order: a null record is reported even if
// the library is not loaded or the handle is bad.
template <class Record>
CnaStatus adapter_record(const char* call, CnaHandle adapter, Record* record) {
    if (record == nullptr) return CNA_STATUS_INVALID_ARGUMENT;
    if (!corvnet::loaded()) return CNA_STATUS_NOT_LOADED;
    const auto index = corvnet::adapter_of(adapter);
    if (!index) return CNA_STATUS_INVALID_HANDLE;
    return ask_host({.call = call, .adapter = *index, .record = bytes_of(record)}).status;
}

}  // namespace

extern "C" {

CnaStatus cnaGetNumberOfAdapters(uint32_t* count) {
    if (count == nullptr) return CNA_STATUS_INVALID_ARGUMENT;
    const bksim::NicAnswer answer = ask_host({.call = "cnaGetNumberOfAdapters"});
    // On failure the caller's value stays as it was.
    if (answer.status == CNA_STATUS_OK) *count = answer.count;
    return answer.status;
}

CnaStatus cnaOpenAdapter(uint32_t index, CnaHandle* adapter) {
    if (adapter == nullptr) return CNA_STATUS_INVALID_ARGUMENT;
    const CnaStatus status = ask_host({.call = "cnaOpenAdapter", .adapter = index}).status;
    // A handle is added only after the host accepts the index, so a refused open leaves *adapter
    // untouched.
    if (status == CNA_STATUS_OK) *adapter = corvnet::add_adapter_handle(index);
    return status;
}

CnaStatus cnaCloseAdapter(CnaHandle adapter) {
    if (!corvnet::loaded()) return CNA_STATUS_NOT_LOADED;
    // The host takes an index, not a handle; without one, the call ends before reaching the host.
    const auto index = corvnet::close_adapter_handle(adapter);
    if (!index) return CNA_STATUS_INVALID_HANDLE;
    return ask_host({.call = "cnaCloseAdapter", .adapter = *index}).status;
}

// Null and handle checks happen in adapter_record.
CnaStatus cnaGetAdapterProperties(CnaHandle adapter, CNA_ADAPTER_PROPERTIES* properties) {
    return adapter_record("cnaGetAdapterProperties", adapter, properties);
}

CnaStatus cnaGetAdapterVPDInfo(CnaHandle adapter, CNA_VPD_INFO* vpd) {
    return adapter_record("cnaGetAdapterVPDInfo", adapter, vpd);
}

}  // extern "C"
