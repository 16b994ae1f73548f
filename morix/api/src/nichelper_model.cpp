// The NIC model builder: the NIC half of the adapter tree from the NIC
// device-management library, with the adapter entries' identity, version
// texts and chip revision; the adapter-family tests and the MAC texts.
#include "nichelper.h"

#include "api_state.h"
#include "common2_internal.h"
#include "fchelper.h"
#include "morix_entry.h"

#include "chiptype_internal.h"
#include "field_text.h"
#include "morix/bkflashupdate.h"
#include "morix/coreutil.h"
#include "morix/logmessage2.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>

namespace morix::api::nic {
namespace {

// The characters of a serial number a tree entry keeps, and so compares.
constexpr std::size_t kSerialKept = sizeof(_morix_adapter_t::SerialNumber) - 1;
// Nic_IsK4Adapter compares these with the device id read from the open adapter; an id that is
// neither becomes kOtherKind.
constexpr std::uint16_t kK4DeviceId = 0x0100;
constexpr std::uint16_t kK4XDeviceId = 0x8020;
// Stands in FlashBIOSVersion when the adapter's properties give no boot-code text.
constexpr char kNoBootCode[] = "N/A";

// A text field of the library's records as a terminated text: up to its
// terminator or the field's end.
template <std::size_t N>
std::string text_of(const char (&field)[N]) {
    // Returns an owned string, so c_str() of the temporary stays valid until the end of the call
    // it is passed to.
    return std::string(inventory::field_text(field));
}

// A handle of the NIC library, closed when it goes.
class NicHandle {
public:
    using Close = CnaStatus (*)(CnaHandle);
    // Takes a handle that is already open, with the close function that fits it: cnaCloseAdapter
    // for adapters, cnaClosePort for ports. Construct it after the open has succeeded, since the
    // destructor closes without asking.
    NicHandle(CnaHandle handle, Close close) : handle_(handle), close_(close) {}
    ~NicHandle() { close_(handle_); }
    // A copy would close the same handle a second time.
    NicHandle(const NicHandle&) = delete;
    NicHandle& operator=(const NicHandle&) = delete;
    CnaHandle get() const { return handle_; }

private:
    CnaHandle handle_;
    Close close_;
};

// The buffers of one build: the adapter's and the port's records, the
// management functions and their serial ids.
struct BuildBuffers {
    // One set serves all adapters and ports of a build, so whatever a read leaves behind is there
    // for the next one. That is why add_adapter and add_port clear their property records first
    // and read_or_zero wipes the records of failed optional reads.
    CNA_ADAPTER_PROPERTIES adapter{};
    CNA_VPD_INFO vpd{};
    CNA_PORT_PROPERTIES port{};
    CNA_XGMAC_STATISTICS xgmac{};
    CNA_NIC_STATISTICS statistics{};
    CNA_IF_RESOURCES resources{};
    CNA_LINK_PROPERTIES link{};
    CNA_NPAR_MGMT_FUNCS names{};
    SerialId serial_ids[kMaxSerialIds]{};
    std::uint32_t reserved = 0;
    // As the library counts them, which may exceed kMaxSerialIds; cut it before using it to index
    // serial_ids.
    std::uint32_t mgmt_count = 0;
};

// A library read that may fail without leaving the port out: logged, its
// record zeroed.
template <class Record>
void read_or_zero(CnaStatus status, const char* failure, Record& record) {
    // The library call has already run as the first argument, and the record, taken by reference,
    // shows its result. Without the reset, a failed read would give this port the numbers of the
    // port before it. `failure` must be a format with one %u.
    if (status == CNA_STATUS_OK) return;
    LogError(__FILE__, __LINE__, failure, status);
    record = Record{};
}

void log_port(const BuildBuffers& b) {
    LogDebug(__FILE__, __LINE__, "adapterProps.SerialNumber = %s\n", text_of(b.adapter.SerialNumber).c_str());
    LogDebug(__FILE__, __LINE__, "adapterProps.Model = %s\n", text_of(b.adapter.Model).c_str());
    LogDebug(__FILE__, __LINE__, "adapterProps.Manufacturer = %s\n", text_of(b.adapter.Manufacturer).c_str());
    LogDebug(__FILE__, __LINE__, "portProps.PhysicalAddr = %s\n", MACAddressToString(b.port.PhysicalAddr));
    LogDebug(__FILE__, __LINE__, "portProps.IfName = %s\n", text_of(b.port.IfName).c_str());
    // The library counts ports from 0; the log shows them from 1, as the tree's PortNumber does.
    LogDebug(__FILE__, __LINE__, "portProps.PhysPortNo = %u\n", b.port.PhysPortNo + 1);
    LogDebug(__FILE__, __LINE__, "IfResources.BusNo = %u\n", b.resources.BusNo);
    LogDebug(__FILE__, __LINE__, "IfResources.DeviceNo = %u\n", b.resources.DeviceNo);
}

// The host's management functions and the serial id of each of the first
// kMaxSerialIds (the library's statuses are not looked at: a failed query
// leaves what the build had).
void query_mgmt_functions(BuildBuffers& b) {
    cnaNparGetMgmtFunc(&b.names, &b.reserved, &b.mgmt_count);
    // Serial ids are fetched just for the functions that have a slot in serial_ids; the rest are
    // ignored.
    const std::uint32_t kept = std::min(b.mgmt_count, kMaxSerialIds);
    for (std::uint32_t k = 0; k < kept; ++k) cnaNparGetSerialID(text_of(b.names.IfName[k]).c_str(), b.serial_ids[k]);
}

// Ports of one adapter, and entries that stood in the list before this build, meet in one entry
// through the serial number. Null means that no entry could be made.
_morix_adapter_t* adapter_entry(_morix_list_t& adapters, const CNA_ADAPTER_PROPERTIES& properties) {
    if (_morix_adapter_t* found = FindAdapterEntryUsingSerialNo(&adapters, &properties)) return found;
    _morix_adapter_t* made = CreateAdapterEntry(&properties);
    if (made != nullptr) append(adapters, made);
    return made;
}

// Finds the port by number or makes it. A port already in the tree takes the bus and device
// numbers of the interface just read, so the last one read decides them.
_morix_phy_port_t* phy_port_entry(_morix_adapter_t& adapter, const BuildBuffers& b) {
    if (_morix_phy_port_t* found = FindPhyPortEntry(adapter.PhyPortList, &b.port)) {
        found->BusNumber = static_cast<std::uint8_t>(b.resources.BusNo);
        found->DeviceNumber = static_cast<std::uint8_t>(b.resources.DeviceNo);
        return found;
    }
    _morix_phy_port_t* made = CreatePhyPortEntry(&b.port, &b.resources);
    if (made == nullptr) return nullptr;
    // When appending fails, the tree does not hold the new entry and nobody else would free it.
    if (!append_creating(adapter.PhyPortList, made, core_CreatePhyPortList)) {
        CoreFree(made);
        return nullptr;
    }
    return made;
}

// Finds the entry by physical address, so several NIC functions can stand under one physical port.
// Whether found or made, add_port fills it afterwards.
_morix_protocol_t* protocol_entry(_morix_phy_port_t& port, const BuildBuffers& b) {
    if (_morix_protocol_t* found = FindProtocolEntry(port.ProtocolList, &b.port)) return found;
    _morix_protocol_t* made = CreateProtocolEntry(&b.port);
    if (made == nullptr) return nullptr;
    if (!append_creating(port.ProtocolList, made, core_CreateProtocolList)) {
        CoreFree(made);
        return nullptr;
    }
    return made;
}

// One port of the open adapter `index`: left out when it cannot be opened
// or its properties or interface resources cannot be read.
void add_port(_morix_list_t& adapters, std::uint32_t index, CnaHandle adapter, std::uint32_t port_index,
              BuildBuffers& b) {
    // Reads everything about the port first and touches the tree last. Statistics and link state
    // are optional and become zero when unreadable; the open, the properties and the interface
    // resources are required.
    CnaHandle opened = 0;
    if (const CnaStatus status = cnaOpenPortByAdapter(adapter, port_index, &opened); status != CNA_STATUS_OK) {
        LogError(__FILE__, __LINE__, "cnaOpenPortByAdapter call failed = %u", status);
        return;
    }
    const NicHandle port(opened, cnaClosePort);
    // Cleared so that nothing of the previous port shows through where the library fills only part
    // of the record.
    b.port = {};
    if (const CnaStatus status = cnaGetPortProperties(port.get(), &b.port); status != CNA_STATUS_OK) {
        LogError(__FILE__, __LINE__, "cnaGetPortProperties call failed = %u", status);
        return;
    }
    read_or_zero(cnaGetXGMACStatistics(port.get(), &b.xgmac), "cnaGetXGMACStatistics call failed = %u", b.xgmac);
    read_or_zero(cnaGetNICStatistics(port.get(), &b.statistics), "cnaGetNICStatistics call failed = %u",
                 b.statistics);
    // The resources are asked for by interface name, which comes from the properties, so those
    // have to be read before.
    const std::string if_name = text_of(b.port.IfName);
    if (const CnaStatus status = cnaGetIfResources(if_name.c_str(), &b.resources); status != CNA_STATUS_OK) {
        LogError(__FILE__, __LINE__, "cnaGetIfResources call failed = %u", status);
        return;
    }
    // The status is kept in a variable because it is needed twice: to zero the record on failure
    // and to log success.
    const CnaStatus link = cnaGetLinkProperties(port.get(), &b.link);
    read_or_zero(link, "cnaGetLinkProperties call failed = %u", b.link);
    if (link == CNA_STATUS_OK) LogDebug(__FILE__, __LINE__, "cnaGetLinkProperties call succeeded");
    log_port(b);

    // No entry has been made or changed up to here, so a port that failed a required read leaves
    // no trace in the tree.
    _morix_adapter_t* entry = adapter_entry(adapters, b.adapter);
    if (entry == nullptr) return;
    // Must come before the adapter entry is filled, because that step compares these serial ids
    // with the entry's.
    query_mgmt_functions(b);
    PopulateAdapterEntryInfo(adapter, port.get(), entry, &b.adapter, &b.port, &b.names, b.serial_ids,
                             std::min(b.mgmt_count, kMaxSerialIds));
    _morix_phy_port_t* phy = phy_port_entry(*entry, b);
    if (phy == nullptr) return;
    if (_morix_protocol_t* protocol = protocol_entry(*phy, b))
        PopulateProtocolEntryInfo(protocol, index, &b.adapter, &b.port, &b.vpd, &b.link, &b.xgmac, &b.statistics,
                                  &b.resources);
}

// The adapter `index` with its ports: left out when it cannot be opened or
// its properties cannot be read.
void add_adapter(_morix_list_t& adapters, std::uint32_t index, BuildBuffers& b) {
    // Reads the adapter's records once and shares them with all its ports through the buffers. The
    // adapter handle stays open until the last port is done, as the ports are opened through it.
    CnaHandle opened = 0;
    if (const CnaStatus status = cnaOpenAdapter(index, &opened); status != CNA_STATUS_OK) {
        LogError(__FILE__, __LINE__, "cnaOpenAdapter call failed = %u", status);
        return;
    }
    const NicHandle adapter(opened, cnaCloseAdapter);
    b.adapter = {};
    if (const CnaStatus status = cnaGetAdapterProperties(adapter.get(), &b.adapter); status != CNA_STATUS_OK) {
        LogError(__FILE__, __LINE__, "cnaGetAdapterProperties call failed = %u", status);
        return;
    }
    // Missing VPD does not cost the adapter its place; its ports then carry a zeroed record.
    read_or_zero(cnaGetAdapterVPDInfo(adapter.get(), &b.vpd), "cnaGetAdapterVPDInfo call failed = %u", b.vpd);
    LogDebug(__FILE__, __LINE__, "adapterProps.PhysicalPortIDCount= %u", b.adapter.PhysicalPortIDCount);
    // Tree entries are made in add_port, so an adapter that reports no ports adds nothing to the
    // tree.
    for (std::uint32_t port = 0; port < b.adapter.PhysicalPortIDCount; ++port)
        add_port(adapters, index, adapter.get(), port, b);
}

// Step 5 of an adapter's fill: the management function whose serial id is
// the adapter's, when the interface the adapter's record names so far
// answers its interface-version query.
void take_mgmt_function(_morix_adapter_t& entry, const CNA_NPAR_MGMT_FUNCS* names, const SerialId* serial_ids,
                        std::uint32_t count) {
    // Without names or serial ids the entry's record stays as it is, and the caller's fallback can
    // still fill it.
    if (names == nullptr || serial_ids == nullptr) return;
    // Cut here as well, because PopulateAdapterEntryInfo passes on the count it was given.
    for (std::uint32_t k = 0; k < std::min(count, kMaxSerialIds); ++k) {
        LogDebug(__FILE__, __LINE__, "Comparing pAdapterEntry->SerialNumber = %s, to serial_number[%d] = %s",
                 entry.SerialNumber, static_cast<int>(k), text_of(serial_ids[k]).c_str());
        // The entry may hold a shortened serial number, so no more characters than it can keep are
        // compared.
        if (std::strncmp(serial_ids[k], entry.SerialNumber, kSerialKept) != 0) continue;
        // A copy, because the call below is handed the very record that holds this name and may
        // write to it.
        const std::string held = text_of(entry.npar_mgmt.MgmtFuncIfName);
        const CnaStatus status = CheckNPARMgmtFunc(held.c_str(), &entry.npar_mgmt);
        // The matching function's name replaces the one held and the search ends. When the query
        // fails, the loop goes on to the next function with the same serial id.
        if (status == CNA_STATUS_OK) {
            fc::copy_text(entry.npar_mgmt.MgmtFuncIfName, names->IfName[k], sizeof names->IfName[k]);
            return;
        }
        LogDebug(__FILE__, __LINE__, "***FAILURE*** CheckNPARMgmtFunc call failed with error code = %d\n",
                 static_cast<int>(status));
    }
}

// The boot-code version texts an adapter's properties may give, in the
// order they are taken: the first not empty.
struct BootCodeText {
    // Pointers to members, so one loop in RefreshAdapterProps can serve all three texts.
    char (CNA_ADAPTER_PROPERTIES::*source)[CNA_TEXT_SIZE];
    char (_morix_adapter_t::*also)[32];  // the entry's own field of that text
    // A format with exactly one %s, which receives the text just stored.
    const char* log;
};
// The order of the rows is the priority. With PXE empty, FCode "1.2" and EFI "3.4", the entry gets
// "1.2" as FlashBIOSVersion and FCodeVersion, and the EFI text is not copied.
constexpr BootCodeText kBootCodeTexts[] = {
    {&CNA_ADAPTER_PROPERTIES::PXEVersion, &_morix_adapter_t::PXEVersion, "NIC RefreshAdapterProps() PXEVersion = %s"},
    {&CNA_ADAPTER_PROPERTIES::FCodeVersion, &_morix_adapter_t::FCodeVersion,
     "NIC RefreshAdapterProps() FCodeVersion = %s"},
    {&CNA_ADAPTER_PROPERTIES::EFIVersion, &_morix_adapter_t::EFIVersion, "NIC RefreshAdapterProps() EFIVersion = %s"},
};

// The chip revision codes of the revision texts, by adapter family.
enum class RevisionFamily { k4, k4x, wenna_or_drusa, dervaan };
// A row applies when both the family and the whole revision text match.
struct ChipRevisionRow {
    RevisionFamily family;
    std::string_view text;
    std::uint32_t code;
};
// The same text means different codes in different families: "B0" is 0x54 on a K4X and 2 on a
// Wenna or Drusa, so the family must be tested along with the text.
constexpr ChipRevisionRow kChipRevisions[] = {
    {RevisionFamily::k4, "B2", 0x42},
    {RevisionFamily::k4x, "A0", 0x50},
    {RevisionFamily::k4x, "B0", 0x54},
    {RevisionFamily::k4x, "B1", 0x55},
    {RevisionFamily::k4x, "C0", 0x58},
    {RevisionFamily::k4x, "D0", 0x5C},
    {RevisionFamily::wenna_or_drusa, "A0", 1},
    {RevisionFamily::wenna_or_drusa, "B0", 2},
    {RevisionFamily::dervaan, "A0", 1},
    {RevisionFamily::dervaan, "A1", 2},
};

// Three families are told by the adapter type and Dervaan by the device id, so callers must pass
// both, with the type as GetNicAdapterType returns it.
bool in_family(RevisionFamily family, std::uint32_t type, std::uint32_t device_id) {
    switch (family) {
    case RevisionFamily::k4: return type == kK4Adapter;
    case RevisionFamily::k4x: return type == kK4XAdapter;
    case RevisionFamily::wenna_or_drusa: return type == kWennaAdapter || type == kDrusaAdapter;
    case RevisionFamily::dervaan: return IsDervaanDevice(device_id) != 0;
    }
    // Reached only by a value outside the enumeration; it keeps the function from ending without a
    // result.
    return false;
}

// Walks adapters, their ports and the ports' protocols, and passes on the NIC entries alone. The
// visitor returns nothing that could stop the walk, so one that wants a single entry must remember
// that it has it.
template <class Visit>
void for_each_nic_entry(const _morix_list_t* tree, Visit&& visit) {
    for_each_entry<_morix_adapter_t>(tree, [&](const _morix_adapter_t& adapter) {
        for_each_entry<_morix_phy_port_t>(adapter.PhyPortList, [&](const _morix_phy_port_t& port) {
            for_each_entry<_morix_protocol_t>(port.ProtocolList, [&](const _morix_protocol_t& protocol) {
                if (protocol.ProtocolType == MORIX_PROTOCOL_NIC) visit(protocol);
            });
        });
    });
}

// Larger ids are turned away before the cast to 16 bits; otherwise 0x18020 would be looked up as
// 0x8020, the id of the K4X.
NicFamily family_of(std::uint32_t device_id) {
    return device_id > 0xFFFF ? NicFamily::other : morix::nic_family(static_cast<std::uint16_t>(device_id));
}

// Six bytes make 17 characters and a terminator, well within the 32: 02 00 00 0A 0B 0C becomes
// "02:00:00:0A:0B:0C". A null address gives an empty text.
const char* mac_text(char (&buffer)[32], const std::uint8_t* address) {
    std::memset(buffer, 0, sizeof buffer);
    if (address == nullptr) return buffer;
    std::snprintf(buffer, sizeof buffer, "%2.2X:%2.2X:%2.2X:%2.2X:%2.2X:%2.2X", address[0], address[1], address[2],
                  address[3], address[4], address[5]);
    return buffer;
}

}  // namespace

// Adds to the list it is given and does not empty it first. Only a failed adapter count returns
// -1; adapters or ports that cannot be read are logged and left out, and the result is still 0. A
// null list also returns 0.
int BuildAdapterInfoForNIC(_morix_list_t* adapters) {
    const ProfilerScope profiled("BuildAdapterInfoForNIC");
    if (adapters == nullptr) return 0;
    // Kept on the heap, as the set holds whole library records including the VPD table.
    const auto buffers = std::make_unique<BuildBuffers>();
    std::uint32_t count = 0;
    const CnaStatus status = cnaGetNumberOfAdapters(&count);
    if (status != CNA_STATUS_OK) {
        LogError(__FILE__, __LINE__, "cnaGetNumberOfAdapters call failed = %u", status);
        return -1;
    }
    LogDebug(__FILE__, __LINE__, "cnaGetNumberOfAdapters call returned adapter count = %u", count);
    for (std::uint32_t index = 0; index < count; ++index) add_adapter(*adapters, index, *buffers);
    return 0;
}

// Returns the first entry whose serial number agrees in the characters an entry can keep, or null.
// Comparing the full field would miss an adapter whose number was cut when its entry was made.
_morix_adapter_t* FindAdapterEntryUsingSerialNo(const _morix_list_t* adapters,
                                                const CNA_ADAPTER_PROPERTIES* properties) {
    const ProfilerScope profiled("FindAdapterEntryUsingSerialNo");
    if (adapters == nullptr || properties == nullptr) return nullptr;
    _morix_adapter_t* match = nullptr;
    for_each_entry<_morix_adapter_t>(adapters, [&](_morix_adapter_t& adapter) {
        if (match == nullptr && std::strncmp(adapter.SerialNumber, properties->SerialNumber, kSerialKept) == 0)
            match = &adapter;
    });
    return match;
}

// Sets just the serial number, the key by which the adapter's next port finds this entry again;
// PopulateAdapterEntryInfo fills the rest. The caller must put the entry into a list.
_morix_adapter_t* CreateAdapterEntry(const CNA_ADAPTER_PROPERTIES* properties) {
    const ProfilerScope profiled("CreateAdapterEntry");
    if (properties == nullptr) return nullptr;
    _morix_adapter_t* adapter = core_CreateAdapterEntry();
    if (adapter != nullptr)
        fc::copy_text(adapter->SerialNumber, properties->SerialNumber, sizeof properties->SerialNumber);
    return adapter;
}

// Compares the number in the form CreatePhyPortEntry stores it, counted from 1 and cut to 8 bits:
// port 0 is looked up as 1. Both functions must keep the same conversion, or each read would make
// a new entry.
_morix_phy_port_t* FindPhyPortEntry(const _morix_list_t* ports, const CNA_PORT_PROPERTIES* port) {
    const ProfilerScope profiled("FindPhyPortEntry");
    if (port == nullptr) return nullptr;
    const auto number = static_cast<std::uint8_t>(port->PhysPortNo + 1);
    _morix_phy_port_t* match = nullptr;
    for_each_entry<_morix_phy_port_t>(ports, [&](_morix_phy_port_t& entry) {
        if (match == nullptr && entry.PortNumber == number) match = &entry;
    });
    return match;
}

// The entry returned is in no list yet; the caller appends it or frees it.
_morix_phy_port_t* CreatePhyPortEntry(const CNA_PORT_PROPERTIES* port, const CNA_IF_RESOURCES* resources) {
    const ProfilerScope profiled("CreatePhyPortEntry");
    if (port == nullptr || resources == nullptr) return nullptr;
    _morix_phy_port_t* entry = core_CreatePhyPortEntry();
    if (entry == nullptr) return nullptr;
    entry->PortNumber = static_cast<std::uint8_t>(port->PhysPortNo + 1);
    entry->BusNumber = static_cast<std::uint8_t>(resources->BusNo);
    entry->DeviceNumber = static_cast<std::uint8_t>(resources->DeviceNo);
    return entry;
}

// The physical address field with the two bytes that follow it.
constexpr std::size_t kPhysicalAddrAt = offsetof(CNA_PORT_PROPERTIES, PhysicalAddr);
// Finding and creating a protocol entry use this same span, so an entry that has just been created
// is already found by its address.
constexpr std::size_t kPhysicalAddrBytes = sizeof(CNA_MAC_ADDR) + sizeof(CNA_PORT_PROPERTIES::PhysicalAddrPad);

// Compares raw bytes at the address's offset inside the port record, padding included, and returns
// the first match or null.
_morix_protocol_t* FindProtocolEntry(const _morix_list_t* protocols, const CNA_PORT_PROPERTIES* port) {
    const ProfilerScope profiled("FindProtocolEntry");
    if (port == nullptr) return nullptr;
    const auto* wanted = reinterpret_cast<const std::uint8_t*>(port) + kPhysicalAddrAt;
    _morix_protocol_t* match = nullptr;
    for_each_entry<_morix_protocol_t>(protocols, [&](_morix_protocol_t& entry) {
        const auto* held = reinterpret_cast<const std::uint8_t*>(&entry.NICInfo.PortProps) + kPhysicalAddrAt;
        if (match == nullptr && std::memcmp(held, wanted, kPhysicalAddrBytes) == 0) match = &entry;
    });
    return match;
}

// Only the address bytes are set here. The entry counts as a NIC entry once
// PopulateProtocolEntryInfo has set its type.
_morix_protocol_t* CreateProtocolEntry(const CNA_PORT_PROPERTIES* port) {
    const ProfilerScope profiled("CreateProtocolEntry");
    if (port == nullptr) return nullptr;
    _morix_protocol_t* entry = core_CreateProtocol();
    if (entry == nullptr) return nullptr;
    std::memcpy(reinterpret_cast<std::uint8_t*>(&entry->NICInfo.PortProps) + kPhysicalAddrAt,
                reinterpret_cast<const std::uint8_t*>(port) + kPhysicalAddrAt, kPhysicalAddrBytes);
    return entry;
}

// Copies whole records by assignment, so the entry does not depend on the build's buffers, which
// are reused for the next port. If one argument is null, nothing is written at all.
void PopulateProtocolEntryInfo(_morix_protocol_t* protocol, std::uint32_t adapterIndex,
                               const CNA_ADAPTER_PROPERTIES* adapter, const CNA_PORT_PROPERTIES* port,
                               const CNA_VPD_INFO* vpd, const CNA_LINK_PROPERTIES* link,
                               const CNA_XGMAC_STATISTICS* xgmac, const CNA_NIC_STATISTICS* statistics,
                               const CNA_IF_RESOURCES* resources) {
    const ProfilerScope profiled("PopulateProtocolEntryInfo");
    if (protocol == nullptr || adapter == nullptr || port == nullptr || vpd == nullptr || link == nullptr ||
        xgmac == nullptr || statistics == nullptr || resources == nullptr)
        return;
    _morix_nic_info_t& nic = protocol->NICInfo;
    // Kept in 8 bits. Later operations open the adapter again through this index.
    nic.AdapterIndex = static_cast<std::uint8_t>(adapterIndex);
    nic.AdapterProps = *adapter;
    nic.Vpd = *vpd;
    nic.PortProps = *port;
    nic.LinkProps = *link;
    nic.XGMACStats = *xgmac;
    nic.NICStats = *statistics;
    nic.IfResources = *resources;
    protocol->BusNumber = static_cast<std::uint8_t>(resources->BusNo);
    protocol->DeviceNumber = static_cast<std::uint8_t>(resources->DeviceNo);
    protocol->FunctionNumber = static_cast<std::uint8_t>(resources->FunctionNo);
    // for_each_nic_entry goes by this value; an entry without it would stay invisible to isK4Nic.
    protocol->ProtocolType = MORIX_PROTOCOL_NIC;
}

// Fills the entry from the records already read, plus a resource query of its own for the bus
// number. It runs once for each port, so a later port of the adapter writes over what an earlier
// one set. Null names or serial ids are accepted; a null entry or property record makes it do
// nothing.
void PopulateAdapterEntryInfo(CnaHandle adapter, CnaHandle /*port*/, _morix_adapter_t* entry,
                              const CNA_ADAPTER_PROPERTIES* properties, const CNA_PORT_PROPERTIES* portProperties,
                              const CNA_NPAR_MGMT_FUNCS* names, const SerialId* serialIds, std::uint32_t count) {
    const ProfilerScope profiled("PopulateAdapterEntryInfo");
    if (entry == nullptr || properties == nullptr || portProperties == nullptr) return;
    entry->AdapterType = fc::GetAdapterFunctionType(properties->DeviceID);
    fc::copy_text(entry->Manufacturer, properties->Manufacturer, sizeof properties->Manufacturer);
    entry->VendorID = properties->VendorID;
    entry->SubVendorID = properties->SubVendorID;
    entry->SubSystemID = properties->SubSystemID;
    const std::string if_name = text_of(portProperties->IfName);
    CNA_IF_RESOURCES resources{};
    // When the query fails, the bus number from an earlier fill is kept.
    if (cnaGetIfResources(if_name.c_str(), &resources) == CNA_STATUS_OK)
        entry->PciBusNumber = static_cast<std::uint16_t>(resources.BusNo);
    RefreshAdapterProps(entry, properties);
    // The entry's present revision goes in as the fallback, so a text that cannot be read does not
    // wipe a revision already known.
    entry->ChipRevision = chip_revision_of(GetNicAdapterType(adapter, properties->DeviceID), properties->DeviceID,
                                           properties->ChipRevision, entry->ChipRevision);
    LogDebug(__FILE__, __LINE__, "NIC PopulateAdapterEntryInfo() ChipVersion = 0x%x", entry->ChipRevision);
    // Has to run before the test of NparValidBits below, which shows whether the partition record
    // still needs filling.
    take_mgmt_function(*entry, names, serialIds, count);
    // Read through this port while no management function answered, except
    // on a Dervaan adapter, which has no partitions.
    if (entry->npar_mgmt.NparValidBits == 0 && IsDervaanDevice(properties->DeviceID) == 0)
        GetNPARInformation(if_name.c_str(), &entry->npar_mgmt);
}

// Takes over the model and version texts only. The flash update uses it too, on an entry found by
// serial number, so that key is left alone here. The boot-code version comes from one source: the
// option ROM text on a Dervaan, else the first text in kBootCodeTexts, else "N/A".
void RefreshAdapterProps(_morix_adapter_t* entry, const CNA_ADAPTER_PROPERTIES* properties) {
    if (entry == nullptr || properties == nullptr) return;
    fc::copy_text(entry->AdapterModel, properties->Model, sizeof properties->Model);
    fc::copy_text(entry->FirmwareVersion, properties->FirmwareVersion, sizeof properties->FirmwareVersion);
    fc::copy_text(entry->FlashFirmwareVersion, properties->FlashFirmwareVersion,
                  sizeof properties->FlashFirmwareVersion);
    fc::copy_text(entry->FlashMultiBootVersion, properties->FlashMultiBootVersion,
                  sizeof properties->FlashMultiBootVersion);
    LogDebug(__FILE__, __LINE__, "NIC RefreshAdapterProps() AdapterModel = %s", entry->AdapterModel);
    LogDebug(__FILE__, __LINE__, "NIC RefreshAdapterProps() FlashFirmwareVersion = %s", entry->FlashFirmwareVersion);
    LogDebug(__FILE__, __LINE__, "NIC RefreshAdapterProps() FlashMultiBootVersion = %s, pAdapterEntry = %u",
             entry->FlashMultiBootVersion, address_word(entry));
    // A Dervaan adapter without an option ROM text goes on to the table like the others.
    if (IsDervaanDevice(properties->DeviceID) != 0 && properties->OptionRomVersion[0] != '\0') {
        fc::copy_text(entry->FlashBIOSVersion, properties->OptionRomVersion, sizeof properties->OptionRomVersion);
        LogDebug(__FILE__, __LINE__, "NIC RefreshAdapterProps() OptionRomVersion = %s", entry->FlashBIOSVersion);
        return;
    }
    for (const BootCodeText& boot : kBootCodeTexts) {
        // A reference to the array, not a pointer, so that sizeof below gives the size of the
        // whole field.
        const char(&text)[CNA_TEXT_SIZE] = properties->*boot.source;
        if (text[0] == '\0') continue;
        fc::copy_text(entry->FlashBIOSVersion, text, sizeof text);
        // The chosen text also goes into its own field; the fields of the other two keep what they
        // had.
        fc::copy_text(entry->*boot.also, text, sizeof text);
        LogDebug(__FILE__, __LINE__, boot.log, entry->FlashBIOSVersion);
        return;
    }
    fc::copy_text(entry->FlashBIOSVersion, kNoBootCode);
    LogDebug(__FILE__, __LINE__, "NIC RefreshAdapterProps() FlashBIOSVersion = %s", entry->FlashBIOSVersion);
}

// Tries the table first, then reads the text as a number after "0x", and otherwise keeps the
// previous value. On a K4X, "B1" gives 0x55 and "0x1F" gives 31, while "Z9" or an empty text
// returns `previous`.
std::uint32_t chip_revision_of(std::uint32_t adapterType, std::uint32_t deviceId, const char (&text)[CNA_TEXT_SIZE],
                               std::uint32_t previous) {
    const std::string revision = text_of(text);
    for (const ChipRevisionRow& row : kChipRevisions)
        if (in_family(row.family, adapterType, deviceId) && revision == row.text) return row.code;
    unsigned int value = 0;
    // sscanf returns 0 when the text does not match and EOF when it is empty, so only a result of
    // 1 means that `value` was read.
    return std::sscanf(revision.c_str(), "0x%x", &value) == 1 ? value : previous;
}

// Decides by device id where the family is known and asks the adapter itself only for the
// remaining ids. If that read fails, the adapter counts as kOtherNicAdapter.
std::uint32_t GetNicAdapterType(CnaHandle adapter, std::uint32_t deviceId) {
    switch (family_of(deviceId)) {
    case NicFamily::drusa: return kDrusaAdapter;
    case NicFamily::wenna: return kWennaAdapter;
    case NicFamily::k4x: return kK4XAdapter;
    case NicFamily::other: break;
    }
    std::uint32_t kind = kOtherKind;
    if (Nic_IsK4Adapter(adapter, &kind) != 0) return kOtherNicAdapter;
    return kind == kK4Kind ? kK4Adapter : kOtherNicAdapter;
}

// These three go by the device id alone and need no open adapter; ids above 0xFFFF give 0.
std::uint32_t Nic_IsDrusaAdapter(std::uint32_t deviceId) { return family_of(deviceId) == NicFamily::drusa; }
std::uint32_t Nic_IsWennaAdapter(std::uint32_t deviceId) { return family_of(deviceId) == NicFamily::wenna; }
std::uint32_t Nic_IsK4XAdapter(std::uint32_t deviceId) { return family_of(deviceId) == NicFamily::k4x; }

// The answer is in *kind, and the return value is a status: 0 when read, 1 for a null pointer, 5
// when the properties cannot be read. On failure *kind is not written, so callers set it to
// kOtherKind beforehand.
std::uint32_t Nic_IsK4Adapter(CnaHandle adapter, std::uint32_t* kind) {
    if (kind == nullptr) return 1;
    CNA_ADAPTER_PROPERTIES properties{};
    if (cnaGetAdapterProperties(adapter, &properties) != CNA_STATUS_OK) return 5;
    switch (properties.DeviceID) {
    case kK4DeviceId:
        *kind = kK4Kind;
        LogDebug(__FILE__, __LINE__, "Identified K4 adapter DeviceId 0x%0x", properties.DeviceID);
        break;
    case kK4XDeviceId:
        *kind = kK4XKind;
        LogDebug(__FILE__, __LINE__, " K4X adapter DeviceId 0x%0x", properties.DeviceID);
        break;
    default: *kind = kOtherKind; break;
    }
    return 0;
}

std::uint32_t IsDervaanDevice(std::uint32_t deviceId) {
    // The range check comes first, so ids wider than 16 bits never reach the cast or the lookup.
    // The result is always 0 or 1.
    return deviceId <= 0xFFFF && bkfuIsDervaanDevice(static_cast<std::int32_t>(deviceId)) != 0;
}

// Looks the interface up in the current tree, then opens its adapter and asks for its kind. A null
// name, or a name for which no adapter could be opened, gives 0.
std::uint32_t isK4Nic(const char* ifName) {
    if (ifName == nullptr) return 0;
    // Empty until an entry has decided, which keeps "not found yet" apart from the answer 0. An
    // entry whose adapter does not open leaves it empty, so the next one of that name is tried.
    std::optional<std::uint32_t> answer;
    for_each_nic_entry(current_tree(), [&](const _morix_protocol_t& protocol) {
        if (answer || if_name_text(protocol) != ifName) return;
        CnaHandle opened = 0;
        if (cnaOpenAdapter(protocol.NICInfo.AdapterIndex, &opened) != CNA_STATUS_OK) {
            LogError(__FILE__, __LINE__, "cnaOpenAdapter call failed");
            return;
        }
        const NicHandle adapter(opened, cnaCloseAdapter);
        std::uint32_t kind = kOtherKind;
        if (const std::uint32_t status = Nic_IsK4Adapter(adapter.get(), &kind); status != 0) {
            LogError(__FILE__, __LINE__, "IsK4Adapter() failed with error %d", static_cast<int>(status));
            answer = status;
        } else if (kind == kK4Kind) {
            LogDebug(__FILE__, __LINE__, "Found  K4 adapter");
            answer = 1;
        } else {
            LogDebug(__FILE__, __LINE__, "Found  non-K4 adapter");
            answer = 0;
        }
    });
    return answer.value_or(0);
}

// The result lives in a buffer of the calling thread and is overwritten by that thread's next
// call. Copy it before formatting a second address, as two calls within one log line would show
// the same text.
const char* MACAddressToString(_morix_macaddr address) {
    thread_local char buffer[32];
    mac_text(buffer, address.Addr);
    LogDebug(__FILE__, __LINE__, "Formatted MAC address = %s", buffer);
    return buffer;
}

// Has a buffer of its own, so a result of MACAddressToString stays intact across this call; the
// rule about the next call on the same thread holds here too. Null gives an empty text.
const char* MACAddressToString2(const std::uint8_t* address) {
    thread_local char buffer[32];
    return mac_text(buffer, address);
}

// Returns an owned string, so comparing it with a C string compares characters, and the name
// cannot run past a field without a terminator.
std::string if_name_text(const _morix_protocol_t& protocol) { return text_of(protocol.NICInfo.PortProps.IfName); }

int CheckNICStructureSizes() { return 0; }

void NIC_CorePollForAEN() {}

}  // namespace morix::api::nic
