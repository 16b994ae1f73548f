// The adapter tree's records: allocation, zeroing and release.
#include "common2_internal.h"

#include "fchelper.h"
#include "morix_entry.h"

#include "morix/coreutil.h"

#include <cstring>

namespace morix::api {
namespace {

// The record's type alone sets the size, and no constructor runs, so a new record is valid only
// because all-zero bytes mean null links, a zero count and no owned buffers. A failed allocation
// is passed on as null for the caller to test.
template <class Record>
Record* create(const char* name) {
    const ProfilerScope profiled(name);
    return static_cast<Record*>(CoreZMalloc(sizeof(Record)));
}

// Clears the links and owned pointers along with the rest and frees nothing. Release whatever the
// record owns first, and do not clear an entry that is still linked, since its lost Next would end
// the list there.
template <class Record>
void zero(const char* name, Record* record) {
    const ProfilerScope profiled(name);
    if (record != nullptr) std::memset(record, 0, sizeof(Record));
}

void release(void* block) {
    if (block != nullptr) CoreFree(block);
}

// The heap buffers an adapter's NPAR record owns.
void release_npar_buffers(_morix_npar_mgmt_t& npar) {
    // The buffer records lie inside the NPAR record, so only the memory they point to is freed.
    // Nulling each pointer makes a second call harmless to the heap.
    for (_morix_npar_buf_t* owned : {&npar.NparConfig, &npar.PciFunctionConfig, &npar.ESwitchConfig,
                                     &npar.ActiveNparRegion, &npar.ESwitchGlobalStats, &npar.ESwitchVPortStats}) {
        release(owned->buffer);
        owned->buffer = nullptr;
    }
    release(npar.CapabilityMasks);
    npar.CapabilityMasks = nullptr;
}

// Decides whether release looks at an entry's target list, so ProtocolType must be set on any
// entry that is given targets.
bool is_fc_view(const _morix_protocol_t& protocol) {
    return protocol.ProtocolType == MORIX_PROTOCOL_FC || protocol.ProtocolType == MORIX_PROTOCOL_FCOE;
}

}  // namespace

_morix_list_t* core_CreateAdapterEntryList() { return create<_morix_list_t>("core_CreateAdapterEntryList"); }
_morix_adapter_t* core_CreateAdapterEntry() { return create<_morix_adapter_t>("core_CreateAdapterEntry"); }
_morix_list_t* core_CreatePhyPortList() { return create<_morix_list_t>("core_CreatePhyPortList"); }
_morix_phy_port_t* core_CreatePhyPortEntry() { return create<_morix_phy_port_t>("core_CreatePhyPortEntry"); }
_morix_list_t* core_CreateProtocolList() { return create<_morix_list_t>("core_CreateProtocolList"); }
_morix_protocol_t* core_CreateProtocol() { return create<_morix_protocol_t>("core_CreateProtocol"); }
_morix_protocol_t* core_CreateProtocolEntry() { return create<_morix_protocol_t>("core_CreateProtocolEntry"); }

void core_ZeroAdapterEntryMem(_morix_adapter_t* adapter) { zero("core_ZeroAdapterEntryMem", adapter); }
void core_ZeroAdapterEntryListMem(_morix_list_t* list) { zero("core_ZeroAdapterEntryListMem", list); }
void core_ZeroPhyPortMem(_morix_phy_port_t* port) { zero("core_ZeroPhyPortMem", port); }
void core_ZeroPhyPortListMem(_morix_list_t* list) { zero("core_ZeroPhyPortListMem", list); }
void core_ZeroProtocolMem(_morix_protocol_t* protocol) { zero("core_ZeroProtocolMem", protocol); }
void core_ZeroProtocolListMem(_morix_list_t* list) { zero("core_ZeroProtocolListMem", list); }

// Works from the bottom up. For one adapter with one port and one FC entry the order is: the
// entry's targets, the entry, the protocol list, the port, the port list, the NPAR buffers, the
// adapter, the adapter list.
int core_FreeAdapterList(_morix_list_t* list) {
    const ProfilerScope profiled("core_FreeAdapterList");
    if (list == nullptr) return 0;
    for_each_entry<_morix_adapter_t>(list, [](_morix_adapter_t& adapter) {
        core_FreePhyPortList(adapter.PhyPortList);
        // The NPAR record is part of the adapter, so its buffers must go before the adapter's own
        // memory does.
        release_npar_buffers(adapter.npar_mgmt);
        CoreFree(&adapter);
    });
    CoreFree(list);
    return 0;
}

int core_FreePhyPortList(_morix_list_t* list) {
    const ProfilerScope profiled("core_FreePhyPortList");
    // A zero-filled adapter that was never given a port list arrives here with null.
    if (list == nullptr) return 0;
    for_each_entry<_morix_phy_port_t>(list, [](_morix_phy_port_t& port) {
        core_FreeProtocolList(port.ProtocolList);
        CoreFree(&port);
    });
    CoreFree(list);
    return 0;
}

int core_FreeProtocolList(_morix_list_t* list) {
    const ProfilerScope profiled("core_FreeProtocolList");
    if (list == nullptr) return 0;
    for_each_entry<_morix_protocol_t>(list, [](_morix_protocol_t& protocol) {
        // The target list's head is a member of the entry and goes with it; only the targets need
        // this call.
        if (is_fc_view(protocol)) fc::FreeTargetList(protocol.FCInfo.Device.TargetList);
        CoreFree(&protocol);
    });
    CoreFree(list);
    return 0;
}

}  // namespace morix::api
