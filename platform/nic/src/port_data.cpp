// The NIC library's IP properties, FCoE linkage, transceiver data and
// firmware dump. The IP record and the linkage list are the library's
// allocations, freed with cnaFreeMem (the IP record with its lists: they
// share its block).
#include "handles.h"
#include "host.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

using corvnet::ask_host;
using corvnet::ask_port;
using corvnet::if_name_arg;

extern "C" {

// Asks the host twice: first for the three list lengths, then for the entries. *properties is
// written only on success, and the caller then frees the one block.
CnaStatus cnaGetIPProperties(const char* ifName, CNA_IP_PROPERTIES** properties) {
    if (ifName == nullptr || properties == nullptr) return CNA_STATUS_INVALID_ARGUMENT;
    if (!corvnet::loaded()) return CNA_STATUS_NOT_LOADED;
    std::uint32_t counts[3] = {};
    const bksim::NicAnswer sized = ask_host({.call = "cnaGetIPProperties", .if_name = if_name_arg(ifName),
                                             .record = corvnet::bytes_of(&counts)});
    if (sized.status != CNA_STATUS_OK) return sized.status;
    // The first count is widened before the sum, so it is not added up in 32 bits where size_t is
    // wider.
    const std::size_t entries = std::size_t{counts[0]} + counts[1] + counts[2];
    // One block: the record, then the three lists.
    auto* block = static_cast<std::uint8_t*>(std::calloc(1, sizeof(CNA_IP_PROPERTIES) + entries * sizeof(CNA_IP_ENTRY)));
    if (block == nullptr) return CNA_STATUS_NO_RESOURCES;
    auto* record = reinterpret_cast<CNA_IP_PROPERTIES*>(block);
    auto* lists = reinterpret_cast<CNA_IP_ENTRY*>(block + sizeof(CNA_IP_PROPERTIES));
    // The value 1 asks for the entries, where the first call's 0 asked for the counts. The host
    // writes all three lists in one run behind the record.
    const bksim::NicAnswer filled =
        ask_host({.call = "cnaGetIPProperties", .if_name = if_name_arg(ifName), .value = 1,
                  .record = {reinterpret_cast<std::uint8_t*>(lists), entries * sizeof(CNA_IP_ENTRY)}});
    if (filled.status != CNA_STATUS_OK) {
        std::free(block);
        return filled.status;
    }
    std::size_t at = 0;
    // Cuts that run into lists by a running offset. Counts of 2, 0 and 3 give lists starting at
    // entry 0, null and entry 2; an empty list gets null rather than its neighbour's address.
    for (std::size_t k = 0; k < 3; ++k) {
        record->Count[k] = counts[k];
        record->Entries[k] = counts[k] == 0 ? nullptr : lists + at;
        at += counts[k];
    }
    *properties = record;
    return CNA_STATUS_OK;
}

CnaStatus cnaGetFCoELinkage(CnaHandle port, CNA_FCOE_LINKAGE** list, uint32_t* count) {
    if (list == nullptr || count == nullptr) return CNA_STATUS_INVALID_ARGUMENT;
    const bksim::NicAnswer sized = ask_port("cnaGetFCoELinkage", port, {});
    // Until here the outputs are untouched; past it they read as an empty list, which also holds
    // if the allocation or the second call fails.
    if (sized.status != CNA_STATUS_OK) return sized.status;
    *list = nullptr;
    *count = 0;
    // No linkage is a success with a null list, so there is nothing to free.
    if (sized.count == 0) return CNA_STATUS_OK;
    auto* records = static_cast<CNA_FCOE_LINKAGE*>(std::calloc(sized.count, sizeof(CNA_FCOE_LINKAGE)));
    if (records == nullptr) return CNA_STATUS_NO_RESOURCES;
    const bksim::NicAnswer filled = ask_port(
        "cnaGetFCoELinkage", port,
        {reinterpret_cast<std::uint8_t*>(records), std::size_t{sized.count} * sizeof(CNA_FCOE_LINKAGE)}, {}, 1);
    if (filled.status != CNA_STATUS_OK) {
        std::free(records);
        return filled.status;
    }
    *list = records;
    *count = sized.count;
    return CNA_STATUS_OK;
}

CnaStatus cnaGetTransceiverDMIData(CnaHandle port, uint8_t* buffer, uint32_t option) {
    if (buffer == nullptr) return CNA_STATUS_INVALID_ARGUMENT;
    // No size is passed by the caller: the buffer must always hold CNA_TRANSCEIVER_DMI_SIZE bytes,
    // whatever the option.
    return ask_port("cnaGetTransceiverDMIData", port, {buffer, CNA_TRANSCEIVER_DMI_SIZE}, {}, option).status;
}

CnaStatus cnaGetFirmwareDump(CnaHandle adapter, const char* path, uint64_t* size, uint64_t* /*option*/,
                             void* scratch) {
    // The scratch pointer must be given, though it is not used beyond this test.
    if (path == nullptr || size == nullptr || scratch == nullptr) return CNA_STATUS_INVALID_ARGUMENT;
    if (!corvnet::loaded()) return CNA_STATUS_NOT_LOADED;
    const auto index = corvnet::adapter_of(adapter);
    if (!index) return CNA_STATUS_INVALID_HANDLE;
    // The path goes to the host as input bytes without its terminator; the length marks its end.
    // This code does not open the file itself.
    const std::string_view file(path);
    const bksim::NicAnswer answer =
        ask_host({.call = "cnaGetFirmwareDump", .adapter = *index,
                  .input = {reinterpret_cast<const std::uint8_t*>(file.data()), file.size()}});
    if (answer.status == CNA_STATUS_OK) *size = answer.size;
    return answer.status;
}

}  // extern "C"
