// The NIC back end's reads of single NIC ports: the link and statistics
// copies the tree keeps (an entry whose read fails keeps its old copy), the
// firmware dump into a file, and the FCoE linkage, IP properties,
// transceiver and link-property queries. Every handle opened here is closed
// before the operation returns; what is handed to the caller comes from
// the C allocator.
#include "nichelper.h"

#include "morix/coreutil.h"
#include "morix/logmessage2.h"

#include <cstring>
#include <optional>
#include <span>

namespace morix::api::nic {
namespace {

// The entry's adapter and port opened for `read`; each failure logged and
// the entry skipped.
template <class Read>
void with_entry_port(const _morix_protocol_t& protocol, Read&& read) {
    CnaHandle opened_adapter = 0;
    if (cnaOpenAdapter(protocol.NICInfo.AdapterIndex, &opened_adapter) != CNA_STATUS_OK) {
        LogError(__FILE__, __LINE__, "cnaOpenAdapter call failed");
        return;
    }
    const NicHandle adapter(opened_adapter, cnaCloseAdapter);
    CnaHandle opened_port = 0;
    if (cnaOpenPortByAdapter(adapter.get(), protocol.NICInfo.PortProps.PortIndex, &opened_port) != CNA_STATUS_OK) {
        LogError(__FILE__, __LINE__, "cnaOpenPortByAdapter call failed");
        return;
    }
    const NicHandle port(opened_port, cnaClosePort);
    read(port.get());
}

// Reads a record into a fresh copy: the copy on success, none (logged) on
// failure.
template <class Record, class Call>
std::optional<Record> read_copy(CnaHandle port, Call call, const char* failure) {
    Record record{};
    if (call(port, &record) != CNA_STATUS_OK) {
        LogError(__FILE__, __LINE__, "%s", failure);
        return std::nullopt;
    }
    return record;
}

MorixStatus refresh_nic_entries(_morix_adapter_t* adapter, void (*refresh)(_morix_protocol_t&, CnaHandle)) {
    if (adapter == nullptr || adapter->PhyPortList == nullptr) return MORIX_STATUS_INVALID_ARGUMENT;
    for_each_nic_protocol(*adapter, [&](_morix_protocol_t& protocol) {
        with_entry_port(protocol, [&](CnaHandle port) { refresh(protocol, port); });
    });
    return MORIX_SUCCESS;
}

void refresh_link(_morix_protocol_t& protocol, CnaHandle port) {
    const auto link = read_copy<CNA_LINK_PROPERTIES>(port, cnaGetLinkProperties, "cnaGetLinkProperties call failed");
    if (!link) return;
    protocol.NICInfo.LinkProps = *link;
    LogDebug(__FILE__, __LINE__, "cnaGetLinkProperties call succeeded");
}

// The XGMAC copy stays when the NIC statistics read fails after it.
void refresh_statistics(_morix_protocol_t& protocol, CnaHandle port) {
    const auto xgmac =
        read_copy<CNA_XGMAC_STATISTICS>(port, cnaGetXGMACStatistics, "cnaGetXGMACStatistics call failed");
    if (!xgmac) return;
    protocol.NICInfo.XGMACStats = *xgmac;
    const auto nic = read_copy<CNA_NIC_STATISTICS>(port, cnaGetNICStatistics, "cnaGetNICStatistics call failed");
    if (nic) protocol.NICInfo.NICStats = *nic;
}

// A copy of `bytes` from the C allocator; null for none or no memory.
template <class T>
T* copy_out(std::span<const T> items) {
    if (items.empty()) return nullptr;
    auto* copy = static_cast<T*>(CoreZMalloc(items.size_bytes()));
    if (copy != nullptr) std::memcpy(copy, items.data(), items.size_bytes());
    return copy;
}

}  // namespace

MorixStatus RefreshLinkProps(_morix_adapter_t* adapter) { return refresh_nic_entries(adapter, refresh_link); }

MorixStatus RefreshEthernetStats(_morix_adapter_t* adapter) {
    return refresh_nic_entries(adapter, refresh_statistics);
}

MorixStatus NIC_GetFirmwareDump(const _morix_adapter_t* adapter, const char* ifName, const char* path,
                                std::uint64_t* size, std::uint64_t* option) {
    if (adapter == nullptr || adapter->PhyPortList == nullptr) return MORIX_STATUS_INVALID_ARGUMENT;
    if (ifName == nullptr) return MORIX_STATUS_BAD;
    bool dumped = false;
    for_each_nic_protocol(*adapter, [&](const _morix_protocol_t& protocol) {
        if (dumped || if_name_text(protocol) != ifName) return;
        LogDebug(__FILE__, __LINE__, "ifName = %s", ifName);
        CnaHandle opened = 0;
        if (cnaOpenAdapter(protocol.NICInfo.AdapterIndex, &opened) != CNA_STATUS_OK) {
            LogError(__FILE__, __LINE__, "cnaOpenAdapter call failed");
            return;
        }
        const NicHandle handle(opened, cnaCloseAdapter);
        std::uint8_t scratch[16] = {};
        const CnaStatus status = cnaGetFirmwareDump(handle.get(), path, size, option, scratch);
        if (status == CNA_STATUS_OK) {
            dumped = true;
            return;
        }
        LogError(__FILE__, __LINE__, "cnaGetFirmwareDump call failed status = %u", static_cast<unsigned>(status));
    });
    return dumped ? MORIX_SUCCESS : MORIX_STATUS_BAD;
}

MorixStatus NIC_GetFCoELinkage(const char* ifName, CNA_FCOE_LINKAGE** list, std::uint32_t* count) {
    if (ifName == nullptr || list == nullptr || count == nullptr) return MORIX_STATUS_INVALID_ARGUMENT;
    *count = 0;
    *list = nullptr;
    return with_port(ifName, [&](CnaHandle port) -> MorixStatus {
        CNA_FCOE_LINKAGE* records = nullptr;
        std::uint32_t found = 0;
        if (cnaGetFCoELinkage(port, &records, &found) != CNA_STATUS_OK || found == 0 || records == nullptr)
            return MORIX_SUCCESS;
        LogDebug(__FILE__, __LINE__, "cnaGetFCoELinkage returned recCount = %u", found);
        *list = copy_out(std::span<const CNA_FCOE_LINKAGE>(records, found));
        if (*list == nullptr) LogError(__FILE__, __LINE__, "Memory allocation for FCoE linkage failed!");
        else *count = found;
        cnaFreeMem(records);
        return MORIX_SUCCESS;
    });
}

// Without memory for a copy, what was made is freed and 40 returned.
MorixStatus NIC_GetIPProperties(const char* ifName, CNA_IP_PROPERTIES** properties) {
    if (ifName == nullptr || *ifName == '\0' || properties == nullptr) return MORIX_STATUS_INVALID_ARGUMENT;
    CNA_IP_PROPERTIES* read = nullptr;
    if (const CnaStatus status = cnaGetIPProperties(ifName, &read); status != CNA_STATUS_OK || read == nullptr) {
        LogDebug(__FILE__, __LINE__, "Error getting port IP Info.");
        return status != CNA_STATUS_OK ? status : MORIX_STATUS_BAD;
    }
    auto* copy = copy_out(std::span<const CNA_IP_PROPERTIES>(read, 1));
    bool complete = copy != nullptr;
    if (complete)
        for (CNA_IP_ENTRY*& list : copy->Entries) list = nullptr;  // the library's, not the copy's
    for (std::size_t k = 0; complete && k < std::size(read->Entries); ++k) {
        const bool listed = read->Count[k] != 0 && read->Entries[k] != nullptr;
        copy->Entries[k] = listed ? copy_out(std::span<const CNA_IP_ENTRY>(read->Entries[k], read->Count[k])) : nullptr;
        complete = !listed || copy->Entries[k] != nullptr;
    }
    cnaFreeMem(read);
    if (!complete) {
        if (copy != nullptr)
            for (CNA_IP_ENTRY* list : copy->Entries) MORIX_FreeMem(list);
        MORIX_FreeMem(copy);
        return MORIX_STATUS_LIBRARY_FAILED;
    }
    *properties = copy;
    return MORIX_SUCCESS;
}

MorixStatus NIC_GetTransceiverDMIData(const char* ifName, std::uint8_t* buffer, std::uint32_t option) {
    return with_port(ifName, [&](CnaHandle port) -> MorixStatus { return cnaGetTransceiverDMIData(port, buffer, option); });
}

MorixStatus NIC_GetLinkProperties(const char* ifName, CNA_LINK_PROPERTIES* link) {
    return with_port(ifName, [&](CnaHandle port) -> MorixStatus { return cnaGetLinkProperties(port, link); });
}

}  // namespace morix::api::nic
