// The fabric topology table: for every SNIA HBA API adapter, the fabric's
// interconnect elements with their ports and attached ports, or one pseudo
// element for an adapter without a configuration server.
#include "ct_transport.h"
#include "morix/corelog.h"
#include "coreutil_internal.h"
#include "ct_internal.h"
#include "morix_boundary.h"
#include "morix/sdmdevice.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string>

extern "C" {
// Indexed by HBA API adapter number. A slot stays null when its adapter was skipped, for instance
// because it could not be opened or is virtual. The table owns the whole tree below each slot, and
// OSSCleanupTopo releases it.
TopoList* g_topoArray[TOPO_SLOTS] = {};
}

namespace {

using namespace morix::ct;

constexpr uint16_t kVirtualPortInterface = 3;
constexpr uint8_t kEPort = 0x84;
// These sizes serve three places that must agree: the allocation in OSSUpdateCoreFabricDevices,
// and the clearing and the HBA_SendScsiInquiry call in Scanner::identify.
constexpr uint32_t kInquirySize = 180;
constexpr uint32_t kSenseSize = 162;

// One adapter of the HBA API opened by name; closed at scope end.
class OpenAdapter {
public:
    // Failure is not thrown but left in the state: without a name, named() and open() are both
    // false; with a name but no handle, only open() is. Callers must check open() before using
    // handle(). scan_adapter passes false for logOpenFailure because it logs that failure itself.
    OpenAdapter(HBA_UINT32 number, bool logOpenFailure = true) : number_(number) {
        if (HBA_GetAdapterName(number, name_.data()) != HBA_STATUS_OK) {
            CoreLogMessage(MESSAGE_TYPE_DEBUG, "Unable to get the adapter name from the specified adapter number:  %d.",
                           static_cast<int>(number));
            return;
        }
        named_ = true;
        handle_ = HBA_OpenAdapter(name_.data());
        if (handle_ == HBA_HANDLE_INVALID && logOpenFailure)
            CoreLogMessage(MESSAGE_TYPE_ERROR, "Unable to open the specified adapter:  %s, number:  %d.", name_.data(),
                           static_cast<int>(number));
    }
    ~OpenAdapter() {
        if (handle_ != HBA_HANDLE_INVALID) HBA_CloseAdapter(handle_);
    }
    // A copy would close the same handle a second time in its destructor.
    OpenAdapter(const OpenAdapter&) = delete;
    OpenAdapter& operator=(const OpenAdapter&) = delete;

    bool named() const { return named_; }
    bool open() const { return handle_ != HBA_HANDLE_INVALID; }
    HBA_HANDLE handle() const { return handle_; }
    const char* name() const { return name_.data(); }
    int number() const { return static_cast<int>(number_); }

private:
    HBA_UINT32 number_;
    std::array<char, 256> name_{};
    bool named_ = false;
    HBA_HANDLE handle_ = HBA_HANDLE_INVALID;
};

// The scan depends on the memory being zeroed: next pointers and list heads that are never
// assigned must end their chains, and fields whose query goes unanswered must read as 0. No
// constructor runs, so T has to be a plain C struct, and it is freed with CoreFree.
template <class T>
T* zalloc() {
    return static_cast<T*>(CoreZMalloc(sizeof(T)));
}

// Appends through a tail pointer so lists keep reply order.
template <class T>
struct Tail {
    // Points at the pointer to fill next, which is the list head at first and the last item's next
    // afterwards. An item must arrive with a null next, as zalloc leaves it, or the chain would
    // not end there.
    T** next;
    void append(T* item) {
        *next = item;
        next = &item->next;
    }
};

// Both a missing device and a state other than on or off become TOPO_BEACON_UNKNOWN, so an unknown
// beacon is never reported as off.
uint32_t beacon_of(const SDMDevice* device) {
    if (device == nullptr) return TOPO_BEACON_UNKNOWN;
    if (device->DeviceBeaconState == SDM_BEACON_ON) return TOPO_BEACON_ON;
    if (device->DeviceBeaconState == SDM_BEACON_OFF) return TOPO_BEACON_OFF;
    return TOPO_BEACON_UNKNOWN;
}

// w must point to 8 bytes. The format has to consume those first, one conversion per byte, and may
// then use extra.
void log_wwn(int type, const char* format, const uint8_t* w, int extra) {
    CoreLogMessage(type, format, w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7], extra);
}

// The accepted reply of one configuration-server request, or an empty one.
struct Answer {
    std::optional<Reply> reply;
    explicit operator bool() const { return reply.has_value(); }
    // The span points into the reply, so it is valid only while this Answer lives.
    std::span<const uint8_t> bytes() const { return reply ? reply->bytes() : std::span<const uint8_t>{}; }
    // Reading past the end gives 0 instead of failing, which lets callers pick fixed offsets from
    // a short reply: with 18 bytes, at(17) is the last byte and at(19) is 0.
    uint8_t at(size_t offset) const { return offset < bytes().size() ? bytes()[offset] : 0; }
};

constexpr uint16_t kGiel = 0x0101, kGiet = 0x0111, kGdid = 0x0112, kGmal = 0x0116, kPortList = 0x0118, kGppn = 0x0122,
                   kGapnl = 0x0124, kGps = 0x0126;

// name is null only for kGiel, which asks about the fabric as a whole; the other codes pass the
// 8-byte name of an element or port.
Answer ask(uint16_t code, HBA_HANDLE handle, const uint8_t* name) {
    return Answer{configuration_request(handle, code, name)};
}

// Walks from adapter to elements, ports and attached ports, filling the tree as the replies come
// in. The bool results report only allocation failure; a query that fails leaves its fields at 0
// and the scan goes on. The inquiry and sense buffers are borrowed, must outlive the scanner and
// are reused for each port.
class Scanner {
public:
    Scanner(uint8_t* inquiry, uint8_t* sense) : inquiry_(inquiry), sense_(sense) {}

    // false when memory ran out.
    bool scan_adapter(HBA_UINT32 number);

private:
    bool scan_fabric(HBA_HANDLE handle, std::span<const uint8_t> giel, TopoList* cell);
    bool scan_pseudo(const OpenAdapter& adapter, const HBA_PORTATTRIBUTES& port, TopoList* cell);
    bool add_ports(HBA_HANDLE handle, TopoElement* element);
    bool add_attached(HBA_HANDLE handle, TopoPort* port);
    void identify(HBA_HANDLE handle, TopoAttachedPort* attached, const uint8_t* portName, bool fabric,
                  uint8_t switchPortType);
    void find_host_adapter(TopoAttachedPort* attached);

    uint8_t* inquiry_;
    uint8_t* sense_;
};

// number must be below TOPO_SLOTS, which the caller ensures by clamping its loop. Adapters that
// have no name, do not open or are virtual count as handled and return true, so one of them does
// not stop the scan of the rest.
bool Scanner::scan_adapter(HBA_UINT32 number) {
    OpenAdapter adapter(number, false);
    if (!adapter.named()) return true;
    CoreLogMessage(MESSAGE_TYPE_DEBUG, "Processing %s\r", adapter.name());
    if (!adapter.open()) {
        CoreLogMessage(MESSAGE_TYPE_ERROR, "Unable to open the specified adapter:  %s, number:  %d.", adapter.name(),
                       adapter.number());
        return true;
    }
    CoreLogMessage(MESSAGE_TYPE_DEBUG,
                   "Trying to determine if the specified adapter (name: %s, number: %d) is a virtual adapter...",
                   adapter.name(), adapter.number());
    // Zeroed because a failed attribute query does not end the scan: scan_pseudo would then work
    // from this struct and find 0 discovered ports.
    HBA_PORTATTRIBUTES port{};
    if (HBA_GetAdapterPortAttributes(adapter.handle(), 0, &port) != HBA_STATUS_OK) {
        CoreLogMessage(MESSAGE_TYPE_ERROR,
                       "HBA_GetAdapterPortAttributes failed on the specified adapter: %s, number: %d.", adapter.name(),
                       adapter.number());
    } else {
        // The virtual port check needs the adapter's record from the device list. If there is
        // none, the adapter is logged and scanned like a physical one.
        const SDMDevice* device = FindSDMAPIAdapterByWWPN(port.PortWWN.wwn);
        if (device == nullptr)
            CoreLogMessage(
                MESSAGE_TYPE_ERROR,
                "Could not locate a pDeviceIter using the portAttributes from HBA_GetAdapterPortAttributes!");
        else if (device->DeviceNodeProperty.InterfaceType == kVirtualPortInterface)
            return true;
    }
    auto* cell = zalloc<TopoList>();
    if (cell == nullptr) return false;
    // The cell enters the table before it is filled, so OSSCleanupTopo can still reach a partial
    // tree when memory runs out later. The old pointer is overwritten without being freed, so
    // OSSCleanupTopo has to run before a rebuild.
    g_topoArray[number] = cell;
    // An answer to kGiel is what decides for the fabric scan, even if it lists no elements; the
    // pseudo element is used only when there is no answer. giel stays alive until scan_fabric
    // returns, which keeps the span valid.
    if (auto giel = ask(kGiel, adapter.handle(), nullptr)) return scan_fabric(adapter.handle(), giel.bytes(), cell);
    return scan_pseudo(adapter, port, cell);
}

bool Scanner::scan_fabric(HBA_HANDLE handle, std::span<const uint8_t> giel, TopoList* cell) {
    const auto names = decode_names12(giel);
    if (names.dropped != 0)
        CoreLogMessage(MESSAGE_TYPE_DEBUG, "GetInterconnectElementList: %u elements beyond the response dropped",
                       names.dropped);
    Tail<TopoElement> elements{&cell->first};
    for (const auto& name : names.entries) {
        auto* element = zalloc<TopoElement>();
        if (element == nullptr) return false;
        // Linked before its details are queried, so that an early return below leaves the element
        // owned by the table.
        elements.append(element);
        std::copy(name.begin(), name.end(), element->name);
        // Both values are single bytes of the 32-bit word at offset 16: the type is its last byte,
        // 19, and the domain its second, 17. For 00 05 00 01 in such a word, at(17) gives 5 and
        // at(19) gives 1.
        if (auto type = ask(kGiet, handle, name.data())) element->type = type.at(19);
        if (auto domain = ask(kGdid, handle, name.data())) element->domainId = domain.at(17);
        if (auto gmal = ask(kGmal, handle, name.data())) {
            const auto addresses = decode_gmal(gmal.bytes());
            if (addresses.dropped != 0)
                CoreLogMessage(MESSAGE_TYPE_DEBUG, "GetInterconnectElementManagementAddressList: %u addresses dropped",
                               addresses.dropped);
            Tail<TopoMgmtAddress> tail{&element->mgmtAddresses};
            for (const auto& a : addresses.entries) {
                auto* address = zalloc<TopoMgmtAddress>();
                if (address == nullptr) return false;
                // The length is kept as decoded and is not checked against the text array here, so
                // readers have to clamp it, as GetSwitchIPFromMA does.
                address->length = a.length;
                std::copy(a.text.begin(), a.text.end(), address->address);
                tail.append(address);
            }
        }
        if (!add_ports(handle, element)) return false;
    }
    return true;
}

// An element that does not answer the port list request keeps a portCount of 0 and no ports, and
// the scan continues.
bool Scanner::add_ports(HBA_HANDLE handle, TopoElement* element) {
    auto list = ask(kPortList, handle, element->name);
    if (!list) return true;
    const auto entries = decode_port_list(list.bytes());
    if (entries.dropped != 0)
        CoreLogMessage(MESSAGE_TYPE_DEBUG, "GetInterconnectElementPortType: %u ports beyond the response dropped",
                       entries.dropped);
    // Set before the ports are allocated. If memory runs out in the loop, the list is shorter than
    // this count, so walk it by next rather than by number.
    element->portCount = static_cast<uint32_t>(entries.entries.size());
    Tail<TopoPort> tail{&element->ports};
    for (const auto& e : entries.entries) {
        auto* port = zalloc<TopoPort>();
        if (port == nullptr) return false;
        tail.append(port);
        std::copy(e.name.begin(), e.name.end(), port->portName);
        port->moduleType = e.moduleType;
        port->txType = e.txType;
        port->portType = e.portType;
        if (auto number = ask(kGppn, handle, port->portName)) port->physicalPortNumber = be32(number.bytes(), 16);
        // This answer replaces the type taken from the port list. It must come before
        // add_attached, which passes portType on to identify, where it decides whether a host
        // adapter is looked up.
        if (auto state = ask(kGps, handle, port->portName)) {
            port->portType = state.at(19);
            port->portState = state.at(23);
        }
        if (!add_attached(handle, port)) return false;
    }
    return true;
}

// Needs port->portName and the final port->portType to be set. As in add_ports, no answer means an
// empty list, not a failure.
bool Scanner::add_attached(HBA_HANDLE handle, TopoPort* port) {
    auto gapnl = ask(kGapnl, handle, port->portName);
    if (!gapnl) return true;
    const auto names = decode_names12(gapnl.bytes());
    if (names.dropped != 0)
        CoreLogMessage(MESSAGE_TYPE_DEBUG, "GetInterconnectElementAttachedPorts: %u ports beyond the response dropped",
                       names.dropped);
    Tail<TopoAttachedPort> tail{&port->attached};
    for (const auto& name : names.entries) {
        auto* attached = zalloc<TopoAttachedPort>();
        if (attached == nullptr) return false;
        tail.append(attached);
        std::copy(name.begin(), name.end(), attached->portName);
        // Host adapter is the starting assumption. identify changes it when the port answers an
        // inquiry or appears in the target list; whatever is left is then looked up among the
        // local adapters.
        attached->deviceType = TOPO_HOST_ADAPTER_TYPE;
        identify(handle, attached, name.data(), true, port->portType);
    }
    return true;
}

// Fallback for a port that could not be queried: if the target list has it, the type becomes 0 and
// the node name comes from that record. Otherwise attached stays as it was. nodeName is null when
// the port's attributes could not be read.
void known_target(TopoAttachedPort* attached, const uint8_t* nodeName) {
    const SDMTarget* target = FindTargetInTargetListPrim(nodeName, attached->portName);
    if (target == nullptr) return;
    attached->deviceType = 0;
    std::memcpy(attached->nodeName, target->DiscTargetProperty.NodeWWN, 8);
}

// The vendor, product and revision fields fill their arrays without a terminator, so the strings
// are built from the array sizes. The serial number may end earlier, hence strnlen.
void log_identity(const TopoAttachedPort* a) {
    const std::string line(60, '*');
    const std::string vendor(a->vendorId, sizeof a->vendorId);
    const std::string product(a->productId, sizeof a->productId);
    const std::string revision(a->productRevision, sizeof a->productRevision);
    const std::string serial(a->serialNumber, strnlen(a->serialNumber, sizeof a->serialNumber));
    CoreLogMessage(MESSAGE_TYPE_DEBUG, "%s", line.c_str());
    CoreLogMessage(MESSAGE_TYPE_DEBUG, "\t Device Type                  : %x", a->deviceType);
    CoreLogMessage(MESSAGE_TYPE_DEBUG, "\t DeviceTypeQualifier          : %x", a->deviceTypeQualifier);
    CoreLogMessage(MESSAGE_TYPE_DEBUG, "\t DeviceTypeModifier           : %x", a->deviceTypeModifier);
    CoreLogMessage(MESSAGE_TYPE_DEBUG, "\t Vendor Id                    : %s ", vendor.c_str());
    CoreLogMessage(MESSAGE_TYPE_DEBUG, "\t Product Id                   : %s ", product.c_str());
    CoreLogMessage(MESSAGE_TYPE_DEBUG, "\t Product Revision level       : %s ", revision.c_str());
    CoreLogMessage(MESSAGE_TYPE_DEBUG, "\t Product Serial Number        : %s ", serial.c_str());
    CoreLogMessage(MESSAGE_TYPE_DEBUG, "%s", line.c_str());
}

// Settles what an attached port is in up to three steps: port attributes by name, a SCSI inquiry,
// then the local adapters. With fabric false, as scan_pseudo calls it, the names are already
// filled in, so the first and last steps are left out and switchPortType is not read.
void Scanner::identify(HBA_HANDLE handle, TopoAttachedPort* attached, const uint8_t* portName, bool fabric,
                       uint8_t switchPortType) {
    HBA_WWN target{};
    std::memcpy(target.wwn, portName, 8);
    bool inquire = true;
    if (fabric) {
        HBA_PORTATTRIBUTES attributes{};
        if (HBA_GetPortAttributesByWWN(handle, target, &attributes) != HBA_STATUS_OK) {
            log_wwn(MESSAGE_TYPE_DEBUG,
                    "Unable to find port attributes for WWPN 0x%02x%02x%02x%02x%02x%02x%02x%02x  Type:  %d\n", portName,
                    attached->deviceType);
            known_target(attached, nullptr);
            // Without port attributes no inquiry is sent; the target list is the only source left.
            inquire = false;
        } else {
            std::memcpy(attached->nodeName, attributes.NodeWWN.wwn, 8);
            std::memcpy(attached->portName, attributes.PortWWN.wwn, 8);
        }
    }
    if (inquire) {
        // The buffers are shared by all ports, so they are cleared before each use. Otherwise the
        // sense check below could report a key left by an earlier port.
        std::memset(inquiry_, 0, kInquirySize);
        std::memset(sense_, 0, kSenseSize);
        // The three zeros select LUN 0 and the standard inquiry data rather than a vital product
        // data page.
        const HBA_STATUS status =
            HBA_SendScsiInquiry(handle, target, 0, 0, 0, inquiry_, kInquirySize, sense_, kSenseSize);
        if (status != HBA_STATUS_OK) {
            CoreLogMessage(fabric ? MESSAGE_TYPE_DEBUG : MESSAGE_TYPE_ERROR, "\tHBA_SendScsiInquiry: Status Error %x.",
                           status);
            if (fabric)
                log_wwn(MESSAGE_TYPE_DEBUG,
                        "Unable to complete HBA_SendScsiInquiry for WWPN 0x%02x%02x%02x%02x%02x%02x%02x%02x  Type:  %d",
                        portName, attached->deviceType);
            // The sense key is the low four bits of byte 2: 0x25 gives key 5. Key 0 carries no
            // information and is not logged.
            if ((sense_[2] & 0x0F) != 0)
                CoreLogMessage(MESSAGE_TYPE_DEBUG, "\t SenseKey value from SenseBuffer returned : %x \r ",
                               sense_[2] & 0x0F);
            known_target(attached, attached->nodeName);
        } else {
            // Byte 0 of the inquiry data holds two values, the device type in the low five bits
            // and the qualifier in the top three: 0x7F splits into type 0x1F and qualifier 3.
            attached->deviceType = inquiry_[0] & 0x1F;
            attached->deviceTypeQualifier = static_cast<uint8_t>(inquiry_[0] >> 5);
            attached->deviceTypeModifier = inquiry_[1] & 0xEF;
            // Fixed fields of the standard inquiry data, at bytes 8 to 15, 16 to 31 and 32 to 35.
            // They are copied at full width, with no terminator added.
            std::memcpy(attached->vendorId, inquiry_ + 8, 8);
            std::memcpy(attached->productId, inquiry_ + 16, 16);
            std::memcpy(attached->productRevision, inquiry_ + 32, 4);
            log_identity(attached);
        }
    }
    // Comes last because it relies on the final deviceType. A switch port of type kEPort is left
    // out, so the adapters are not all opened for it.
    if (fabric && attached->deviceType == TOPO_HOST_ADAPTER_TYPE && switchPortType != kEPort)
        find_host_adapter(attached);
}

// Opens the local adapters one by one and compares the name of port 0 with the attached port. The
// first match supplies the beacon state and serial number; without a match both stay as they were.
// Each adapter is closed again at the end of its turn, on the continue paths too.
void Scanner::find_host_adapter(TopoAttachedPort* attached) {
    const HBA_UINT32 count = std::min<HBA_UINT32>(HBA_GetNumberOfAdapters(), TOPO_SLOTS);
    for (HBA_UINT32 i = 0; i < count; ++i) {
        OpenAdapter adapter(i);
        if (!adapter.open()) continue;
        HBA_PORTATTRIBUTES port{};
        if (HBA_GetAdapterPortAttributes(adapter.handle(), 0, &port) != HBA_STATUS_OK) {
            CoreLogMessage(MESSAGE_TYPE_ERROR, "Unable to get adapter port attributes:  %s, number:  %d.",
                           adapter.name(), adapter.number());
            continue;
        }
        HBA_ADAPTERATTRIBUTES attributes{};
        if (HBA_GetAdapterAttributes(adapter.handle(), &attributes) != HBA_STATUS_OK) {
            CoreLogMessage(MESSAGE_TYPE_ERROR, "Unable to get adapter attributes:  %s, number:  %d.", adapter.name(),
                           adapter.number());
            continue;
        }
        if (std::memcmp(port.PortWWN.wwn, attached->portName, 8) != 0) continue;
        attached->beaconState = beacon_of(FindSDMAPIAdapterByWWPN(port.PortWWN.wwn));
        std::memcpy(attached->serialNumber, attributes.SerialNumber, sizeof attached->serialNumber);
        CoreLogMessage(MESSAGE_TYPE_DEBUG, "Got adapter serial number:  %.64s, number:  %d.", attached->serialNumber,
                       adapter.number());
        log_wwn(MESSAGE_TYPE_DEBUG, "For attached WWPN 0x%02x%02x%02x%02x%02x%02x%02x%02x\n", attached->portName, 0);
        return;
    }
}

// Models the adapter itself as an element with one port, and the ports it has discovered as the
// attached ones, so readers of the table can walk both kinds of tree alike. adapter must be open,
// and port holds the attributes of its port 0.
bool Scanner::scan_pseudo(const OpenAdapter& adapter, const HBA_PORTATTRIBUTES& port, TopoList* cell) {
    auto* element = zalloc<TopoElement>();
    if (element == nullptr) return false;
    // Linked at once, as are the port and the attached ports below, so a false return leaves
    // nothing outside the table.
    cell->first = element;
    element->type = TOPO_HOST_ADAPTER_TYPE;
    element->portCount = 1;
    HBA_ADAPTERATTRIBUTES attributes{};
    if (HBA_GetAdapterAttributes(adapter.handle(), &attributes) == HBA_STATUS_OK)
        std::memcpy(element->serialNumber, attributes.SerialNumber, sizeof element->serialNumber);
    const SDMDevice* device = FindSDMAPIAdapterByWWPN(port.PortWWN.wwn);
    if (device == nullptr) CoreLogMessage(MESSAGE_TYPE_ERROR, "Unable to Find an Adapter based on the WWN.");
    element->beaconState = beacon_of(device);
    auto* own = zalloc<TopoPort>();
    if (own == nullptr) return false;
    element->ports = own;
    std::memcpy(own->nodeName, port.NodeWWN.wwn, 8);
    std::memcpy(own->portName, port.PortWWN.wwn, 8);
    own->portType = static_cast<uint8_t>(port.PortType);
    own->portState = static_cast<uint8_t>(port.PortState);
    Tail<TopoAttachedPort> tail{&own->attached};
    for (HBA_UINT32 d = 0; d < port.NumberofDiscoveredPorts; ++d) {
        HBA_PORTATTRIBUTES discovered{};
        // A discovered port whose attributes cannot be read is skipped and gets no entry, so the
        // list can be shorter than NumberofDiscoveredPorts.
        if (HBA_GetDiscoveredPortAttributes(adapter.handle(), 0, d, &discovered) != HBA_STATUS_OK) continue;
        auto* attached = zalloc<TopoAttachedPort>();
        if (attached == nullptr) return false;
        tail.append(attached);
        std::memcpy(attached->portName, discovered.PortWWN.wwn, 8);
        std::memcpy(attached->nodeName, discovered.NodeWWN.wwn, 8);
        identify(adapter.handle(), attached, discovered.PortWWN.wwn, false, 0);
    }
    return true;
}

template <class T>
void free_chain(T* item) {
    while (item != nullptr) {
        T* next = item->next;
        CoreFree(item);
        item = next;
    }
}

// Frees from the leaves up, because the ports and addresses can be reached only through the
// element. free_chain would not do for the ports, since each owns a list of attached ports.
void free_element(TopoElement* element) {
    free_chain(element->mgmtAddresses);
    for (TopoPort* port = element->ports; port != nullptr;) {
        TopoPort* next = port->next;
        free_chain(port->attached);
        CoreFree(port);
        port = next;
    }
    CoreFree(element);
}

// The octet at WWN byte 3 of the maker's IEEE OUIs.
constexpr std::array<uint8_t, 7> kBrenikOuiOctets{0x1E, 0x1B, 0x32, 0x8E, 0x0E, 0xC0, 0xF3};

}  // namespace

extern "C" {

// Returns 0 when the adapters have been gone through, and 1 when there are none or memory runs
// out. After a 1 the table can hold the adapters scanned so far, which OSSCleanupTopo releases.
int OSSUpdateCoreFabricDevices(void) {
    return morix::at_c_boundary<morix::OneOutcomes<int>>([&]() -> int {
        CoreLogMessage(MESSAGE_TYPE_DEBUG, "***Rebuilding Device List.");
        const HBA_UINT32 count = HBA_GetNumberOfAdapters();
        if (count == 0) {
            CoreLogMessage(MESSAGE_TYPE_ERROR, "No Fibre Channel Adapters found ");
            return 1;
        }
        Owned inquiry(static_cast<uint8_t*>(CoreZMalloc(kInquirySize)));
        Owned sense(static_cast<uint8_t*>(CoreZMalloc(kSenseSize)));
        if (!inquiry || !sense) return 1;
        Scanner scanner(inquiry.get(), sense.get());
        // Adapters beyond the table are not scanned: with TOPO_SLOTS + 2 adapters, the last two
        // are left out.
        const HBA_UINT32 slots = std::min<HBA_UINT32>(count, TOPO_SLOTS);
        for (HBA_UINT32 i = 0; i < slots; ++i)
            if (!scanner.scan_adapter(i)) return 1;
        return 0;
    });
}

int OSSCleanupTopo(void) {
    for (auto& slot : g_topoArray) {
        if (slot == nullptr) continue;
        for (TopoElement* element = slot->first; element != nullptr;) {
            TopoElement* next = element->next;
            free_element(element);
            element = next;
        }
        CoreFree(slot);
        // Clearing the slot keeps the table usable after a cleanup: a second call finds nothing to
        // free, and the lookups skip or stop at the null.
        slot = nullptr;
    }
    return 0;
}

// Goes through the whole table without stopping at a match, because a port can be listed under
// more than one adapter. state is stored as given, so callers pass a TOPO_BEACON value. The result
// is 0 whether or not anything matched.
int OSSUpdateBeaconTopo(const uint8_t* wwn, uint32_t state) {
    if (wwn == nullptr) return 0;
    for (TopoList* slot : g_topoArray) {
        if (slot == nullptr) continue;
        for (TopoElement* e = slot->first; e != nullptr; e = e->next) {
            if (std::memcmp(e->name, wwn, 8) == 0) e->beaconState = state;
            for (TopoPort* p = e->ports; p != nullptr; p = p->next)
                for (TopoAttachedPort* a = p->attached; a != nullptr; a = a->next)
                    if (std::memcmp(a->portName, wwn, 8) == 0) a->beaconState = state;
        }
    }
    return 0;
}

// Compares wwn only with the first element of a slot. A result of 0 means that the element was
// found, not that ip was written: without a management address ip keeps its content, so set it
// beforehand.
int FindVentraSwitchIPByWWN(const uint8_t* wwn, char* ip) {
    if (wwn == nullptr) return 1;
    for (TopoList* slot : g_topoArray) {
        if (slot == nullptr) break;
        const TopoElement* first = slot->first;
        if (first == nullptr || std::memcmp(first->name, wwn, 8) != 0) continue;
        if (first->mgmtAddresses != nullptr && ip != nullptr) GetSwitchIPFromMA(first->mgmtAddresses, ip);
        return 0;
    }
    return 1;
}

// Copies what follows the first slash and the character after it: "abc//sw7" has its slash at 3,
// so the copy starts at 5 and gives "sw7". Text without a slash gives an empty string and still
// returns 0. ip is written without a size check, and TOPO_MGMT_ADDRESS_SIZE bytes are enough for
// it.
int GetSwitchIPFromMA(const TopoMgmtAddress* address, char* ip) {
    if (address == nullptr) return 1;
    if (ip == nullptr) return 0;
    // The stored length can exceed the array and the text need not be terminated, so the smaller
    // limit applies and strnlen stops at an earlier NUL.
    const size_t stored = std::min<size_t>(address->length, TOPO_MGMT_ADDRESS_SIZE);
    const std::string_view text(address->address, strnlen(address->address, stored));
    const size_t slash = text.find('/');
    ip[0] = '\0';
    if (slash == std::string_view::npos) return 0;
    // When the slash is the last character, slash + 2 lies past the end and substr would throw.
    // For "a/" the start is cut from 3 to 2, which gives an empty host.
    const size_t from = std::min(slash + 2, text.size());
    const std::string_view host = text.substr(from);
    std::memcpy(ip, host.data(), host.size());
    ip[host.size()] = '\0';
    return 0;
}

// The answer is in *result; the return value is 0 in each case. A wwn[3] of 0x1B is in the table
// and gives 1, 0x10 is not and gives 0, and so does a null wwn.
int IsBrenikOUI(const uint8_t* wwn, int* result) {
    if (result == nullptr) return 0;
    *result =
        wwn != nullptr && std::find(kBrenikOuiOctets.begin(), kBrenikOuiOctets.end(), wwn[3]) != kBrenikOuiOctets.end();
    return 0;
}

}  // extern "C"
