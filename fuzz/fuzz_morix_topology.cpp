// The SAN topology view over a topology array of any content: the slots,
// elements, management addresses, ports and attached ports come from the
// input, with every text field filled to its end (no terminator) and names
// that may be those of the host's own ports. The merge, both displays of the
// list (console and XML in both formats), the switch list, the switch
// addresses, the connected-switch display and the local list run over it
// under AddressSanitizer; every XML report must parse (libxml2, no
// recovery) and hold one element per displayed list entry, and the merged
// list must hold each switch, hub and bridge once.
//
// Input, read in order (missing bytes read as zero): per slot a slot byte
// (0 ends the array; else the slot index is the byte - 1, so slots 32 and
// above occur) and an element count; per element its type selector, domain,
// beacon state, name, 64 serial bytes, an address count with a length byte
// and 254 text bytes each, a port count; per port its names and four codes,
// the physical port number and an attached-port count; per attached port
// its names, device type and identification bytes. Counts are bounded.
#include "morix/topology.h"

#include "fuzz_input.h"

#include "morix/coreutil.h"
#include "morix/ossimpl.h"
#include "morix/print.h"
#include "morix/rebuild.h"
#include "morix/sdmdevice.h"
#include "morix/xml_report.h"

#include "bksim/control.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

using fuzz_input::Reader;
using fuzz_input::read_u8;
using fuzz_input::read_u32;

constexpr std::size_t kMaxSlots = 6;
constexpr std::size_t kMaxElements = 5;
constexpr std::size_t kMaxAddresses = 2;
constexpr std::size_t kMaxPorts = 4;
constexpr std::size_t kMaxAttached = 4;

// The host's own port names: a name byte that selects one of them stands
// for an adapter port of the device database.
constexpr std::array<std::array<std::uint8_t, 8>, 2> kHostPorts{{
    {0x21, 0x00, 0x00, 0x1e, 0x6b, 0x00, 0x00, 0x01},
    {0x21, 0x00, 0x00, 0xe0, 0x8b, 0x00, 0x00, 0x02},
}};
constexpr std::uint8_t kTypes[] = {1, 2, 3, TOPO_HOST_ADAPTER_TYPE, 0};

std::string fuzz_host() {
    return R"({"adapters": [{"serial": "FZT", "model": "BK-FZT", "device_id": "0x2261",
      "functions": [{"bus": 18, "device": 0, "function": 0, "ports": [
        {"host_no": 1, "wwnn": "20:00:00:1e:6b:00:00:01", "wwpn": "21:00:00:1e:6b:00:00:01",
         "port_id": "0x010100", "remote_ports": [
           {"kind": "scsi_target", "wwnn": "50:00:00:1e:6b:00:00:01", "wwpn": "51:00:00:1e:6b:00:00:01",
            "port_id": "0x200101", "lun_count": 1}]},
        {"host_no": 2, "wwnn": "20:00:00:e0:8b:00:00:02", "wwpn": "21:00:00:e0:8b:00:00:02",
         "port_id": "0x010200"}]}]}]})";
}

std::string& captured() {
    static std::string text;
    return text;
}

void capture(int, const char* text) { captured() += text; }

void ignore_parser_message(void*, const char*, ...) {}

template <class T>
T* zalloc() {
    auto* record = static_cast<T*>(CoreZMalloc(sizeof(T)));
    FUZZ_REQUIRE(record != nullptr);
    return record;
}

// A name: with the selector's low bit, one of the host's ports (or its
// bytes kept), else eight input bytes.
void read_name(Reader& in, std::uint8_t* name) {
    const std::uint8_t selector = read_u8(in);
    if ((selector & 1) != 0) {
        std::memcpy(name, kHostPorts[(selector >> 1) % kHostPorts.size()].data(), 8);
        return;
    }
    fuzz_input::fill(in, name, 8);
}

template <class T, class Read>
void read_chain(Reader& in, std::size_t most, T** head, Read read) {
    const std::size_t count = read_u8(in) % (most + 1);
    for (std::size_t i = 0; i < count && in.left() > 0; ++i) {
        T* item = zalloc<T>();
        read(*item);
        *head = item;
        head = &item->next;
    }
}

void read_attached(Reader& in, TopoAttachedPort& a) {
    read_name(in, a.portName);
    read_name(in, a.nodeName);
    const std::uint8_t kind = read_u8(in);
    a.deviceType = (kind & 3) == 0 ? 0 : (kind & 3) == 1 ? 1 : (kind & 3) == 2 ? TOPO_HOST_ADAPTER_TYPE : kind;
    fuzz_input::fill(in, a.vendorId, sizeof a.vendorId);
    fuzz_input::fill(in, a.productId, sizeof a.productId);
    fuzz_input::fill(in, a.productRevision, sizeof a.productRevision);
    fuzz_input::fill(in, a.serialNumber, sizeof a.serialNumber);
}

void read_port(Reader& in, TopoPort& p) {
    read_name(in, p.nodeName);
    read_name(in, p.portName);
    p.moduleType = read_u8(in);
    p.txType = read_u8(in);
    p.portType = read_u8(in);
    p.portState = read_u8(in);
    p.physicalPortNumber = read_u32(in);
    read_chain(in, kMaxAttached, &p.attached, [&](TopoAttachedPort& a) { read_attached(in, a); });
}

void read_element(Reader& in, TopoElement& e) {
    const std::uint8_t type = read_u8(in);
    e.type = type < 0x80 ? kTypes[type % std::size(kTypes)] : type;
    e.domainId = read_u8(in);
    const std::uint8_t beacon = read_u8(in);
    e.beaconState = beacon % 4 == 3 ? 100 : beacon;
    read_name(in, e.name);
    fuzz_input::fill(in, e.serialNumber, sizeof e.serialNumber);
    read_chain(in, kMaxAddresses, &e.mgmtAddresses, [&](TopoMgmtAddress& m) {
        m.length = read_u8(in);
        fuzz_input::fill(in, m.address, sizeof m.address);
    });
    read_chain(in, kMaxPorts, &e.ports, [&](TopoPort& p) {
        read_port(in, p);
        ++e.portCount;
    });
}

void read_array(Reader& in) {
    for (std::size_t n = 0; n < kMaxSlots && in.left() > 0; ++n) {
        const std::uint8_t slot = read_u8(in);
        if (slot == 0) break;
        TopoList*& cell = g_topoArray[slot - 1];
        if (cell != nullptr) continue;
        cell = zalloc<TopoList>();
        read_chain(in, kMaxElements, &cell->first, [&](TopoElement& e) { read_element(in, e); });
    }
}

bool displayed(std::uint8_t type) { return (type >= 1 && type <= 3) || type == TOPO_HOST_ADAPTER_TYPE; }

std::size_t count_elements(const xmlNode* node, const char* name) {
    std::size_t n = 0;
    for (; node != nullptr; node = node->next) {
        if (node->type == XML_ELEMENT_NODE && xmlStrcmp(node->name, reinterpret_cast<const xmlChar*>(name)) == 0) ++n;
        n += count_elements(node->children, name);
    }
    return n;
}

// The report the call writes parses and holds one element per displayed
// entry of the list.
void check_report(const std::function<void()>& report, std::size_t shown) {
    captured().clear();
    report();
    const std::string& text = captured();
    xmlDoc* doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), "topology.xml", nullptr, XML_PARSE_NONET);
    if (doc == nullptr) std::fprintf(stderr, "%s\n", text.c_str());
    FUZZ_REQUIRE(doc != nullptr);
    FUZZ_REQUIRE(count_elements(xmlDocGetRootElement(doc), "InterConnectElement") == shown);
    xmlFreeDoc(doc);
}

void check_merge() {
    std::set<std::array<std::uint8_t, 8>> switches;
    std::size_t shown = 0;
    for (const TopoElement* e = g_ptrIEList; e != nullptr; e = e->next) {
        shown += displayed(e->type);
        if (e->type < 1 || e->type > 3) continue;
        std::array<std::uint8_t, 8> name{};
        std::memcpy(name.data(), e->name, 8);
        FUZZ_REQUIRE(switches.insert(name).second);
    }
    PrintInterConnectElementList(TOPOLOGY_PRINT_CONSOLE);
    check_report([] { PrintInterConnectElementList(TOPOLOGY_PRINT_XML); }, shown);
    check_report([] { PrintInterConnectElementList(TOPOLOGY_PRINT_XML2); }, shown);
    FUZZ_REQUIRE(bXmlOutPut2 == 1);
    bXmlOutPut2 = 0;
    if (g_ptrIEList != nullptr) check_report([] { XML_PrintElement(g_ptrIEList, 1); }, displayed(g_ptrIEList->type));

    // The switch list holds each switch name of slots 0 to 31 once; the
    // merged list may lack one whose name an earlier copy already took.
    std::set<std::array<std::uint8_t, 8>> viewed;
    for (std::size_t slot = 0; slot < TOPOLOGY_VIEW_SLOTS; ++slot)
        for (const TopoElement* e = g_topoArray[slot] != nullptr ? g_topoArray[slot]->first : nullptr; e != nullptr;
             e = e->next)
            if (e->type >= 1 && e->type <= 3) viewed.insert(std::to_array(e->name));
    BuildSwitchOnlyTopology();
    FUZZ_REQUIRE(GetNumberOfConnectSwitch() == viewed.size());
    FUZZ_REQUIRE(switches.size() <= viewed.size());
    for (const TopoElement* e = g_ptrIESwitchList; e != nullptr; e = e->next) {
        char ip[TOPOLOGY_SWITCH_IP_SIZE];
        const int status = GetSwitchIP(e, ip);
        FUZZ_REQUIRE(status == (e->mgmtAddresses == nullptr ? 1 : 0));
        if (status == 0) FUZZ_REQUIRE(std::strchr(ip, '/') == nullptr);
    }
}

void check_local_list(Reader& in) {
    std::size_t entries = 0;
    for (const TopoElement* e = g_ptrIESwitchList; e != nullptr && in.left() > 0; e = e->next) {
        const std::uint8_t choice = read_u8(in);
        if ((choice & 1) == 0) continue;
        FUZZ_REQUIRE(InsertInterConnectElementToLocalList(kHostPorts[0].data(), e->name, choice) == 0);
        ++entries;
    }
    for (const TopoList* slot : g_topoArray) GetConnectedSwitch(slot);
    for (const TopoElement* e = g_ptrIESwitchList; e != nullptr && entries > 0; e = e->next) {
        const int position = DeleteEntryFromInterConnectElementLocalList(kHostPorts[0].data(), e->name, 0);
        if (position >= 0) --entries;
    }
    FreeInterConnectElementLocalList();
    FUZZ_REQUIRE(g_interConnectElementList == nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (std::getenv("BRENIK_ROOT") == nullptr) {
        static char dir[] = "/tmp/fuzz-topology-XXXXXX";
        if (mkdtemp(dir) != nullptr) setenv("BRENIK_ROOT", dir, 1);
    }
    bksim::use_description(fuzz_host());
    // The core log stays quiet: writing it is most of an input's time.
    g_bOperateInQuietMode = 1;
    xmlSetGenericErrorFunc(nullptr, ignore_parser_message);
    TUVOReinitializeDevices();
    zefxSetCaptureHook(capture);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Reader in(data, size);
    read_array(in);
    CopyHostTopology();
    check_merge();
    check_local_list(in);
    FreeInterConnectElementList();
    FreeInterConnectElementSwitchList();
    OSSCleanupTopo();
    return 0;
}
