/*
 * Answers CMPI requests for physical ports by walking the adapter tree that MORIX_GetAdapterList()
 * heads, reading its records in place. The two enumerations visit each adapter and port pair and
 * return a path or a full instance for it. A single-instance request goes the other way: it splits
 * the key text into serial and port number, searches the tree for the pair and builds the instance
 * from what it found. The key text has one source, instance_id, so a change to its form must be
 * matched in split_key. Property values come from a table of small functions.
 */
#include "physical_port_class.h"

#include "adapter_tree.h"
#include "class_handlers.h"
#include "fc_chip_types.h"
#include "provider_log.h"

#include "morix/morix_api.h"

#include <charconv>
#include <optional>
#include <string>
#include <string_view>

namespace {

using Log = Brenik_NIC_Utils;
using provider::equal_ignoring_case;
using provider::read_handler_key;
using provider::read_handler_names;

// The key list handed to setPropertyFilter. It ends with nullptr because no count goes with it,
// and its name must stay the one makePath_Adapter_PhyPort sets as the key.
const char* kPhyPortKeys[] = {"InstanceID", nullptr};
constexpr std::size_t kMaxSerialKey = 127;

// One row of the mapping from an adapter API protocol type to its bit in the reported mask.
struct ProtocolBit {
    std::uint32_t protocol_type;
    CMPIUint32 bit;
};

// The protocol types a port's functions run, as bits of
// SupportedProtocolTypes.
constexpr ProtocolBit kProtocolBits[] = {
    {MORIX_PROTOCOL_NIC, 1},
    {MORIX_PROTOCOL_FC, 2},
    {MORIX_PROTOCOL_ISCSI, 4},
    {MORIX_PROTOCOL_FCOE, 8},
};

// ORs the bits of the port's protocol entries, so several functions with the same protocol count
// once: two NIC entries and one iSCSI entry give 1 | 1 | 4 = 5. A type without a row adds nothing,
// and an empty list gives 0.
CMPIUint32 supported_protocols(const _morix_phy_port_t& port) {
    CMPIUint32 mask = 0;
    for_each_entry<_morix_protocol_t>(port.ProtocolList, [&](const _morix_protocol_t& protocol) {
        for (const ProtocolBit& row : kProtocolBits)
            if (row.protocol_type == protocol.ProtocolType) mask |= row.bit;
    });
    return mask;
}

// Serial "ABC" and port 2 give "ABC;2". The number goes through std::to_string because appending a
// small integer directly would add a character, not its digits.
std::string instance_id(const _morix_adapter_t& adapter, const _morix_phy_port_t& port) {
    return field_text(adapter.SerialNumber) + ";" + std::to_string(port.PortNumber);
}

// One reported property. The source is a plain function pointer, so its lambda cannot capture and
// works only from the adapter and port passed in; nullopt means the property is not set at all.
struct PhyPortProperty {
    const char* name;
    CMPIType type;
    std::optional<CmpiData> (*source)(const _morix_adapter_t&, const _morix_phy_port_t&);
};

using Adapter = _morix_adapter_t;
using Port = _morix_phy_port_t;

// The properties in the order they are set; ManagementFunctionName only on
// an NPAR-capable adapter.
const PhyPortProperty kPhyPortProperties[] = {
    {"InstanceID", CMPI_string,
     [](const Adapter& a, const Port& p) -> std::optional<CmpiData> { return instance_id(a, p); }},
    {"SerialNumber", CMPI_string,
     [](const Adapter& a, const Port&) -> std::optional<CmpiData> { return field_text(a.SerialNumber); }},
    {"SupportedProtocolTypes", CMPI_uint32,
     [](const Adapter&, const Port& p) -> std::optional<CmpiData> { return supported_protocols(p); }},
    {"ManagementFunctionName", CMPI_string,
     [](const Adapter& a, const Port&) -> std::optional<CmpiData> {
         // Answering nullopt leaves the property unset, which a client can tell from a name that
         // is set but empty.
         if (a.npar_mgmt.NparCapable == 0) return std::nullopt;
         return field_text(a.npar_mgmt.MgmtFuncIfName);
     }},
    {"PortNumber", CMPI_uint8,
     [](const Adapter&, const Port& p) -> std::optional<CmpiData> { return CMPIUint8{p.PortNumber}; }},
    {"BusNumber", CMPI_uint8,
     [](const Adapter&, const Port& p) -> std::optional<CmpiData> { return CMPIUint8{p.BusNumber}; }},
    {"DeviceNumber", CMPI_uint8,
     [](const Adapter&, const Port& p) -> std::optional<CmpiData> { return CMPIUint8{p.DeviceNumber}; }},
};

// Calls `visit` for every physical port of every adapter, in tree order.
template <class Visit>
void for_each_port(Visit&& visit) {
    // The adapter reference is captured by the inner walk, so each port is visited together with
    // the adapter whose list holds it. An adapter without ports causes no visit.
    for_each_entry<_morix_adapter_t>(MORIX_GetAdapterList(), [&](const _morix_adapter_t& adapter) {
        for_each_entry<_morix_phy_port_t>(adapter.PhyPortList,
                                          [&](const _morix_phy_port_t& port) { visit(adapter, port); });
    });
}

struct PortKey {
    std::string serial;
    // Wider than the port number of the tree, so a key such as "ABC;300" stays 300 and matches no
    // port instead of wrapping to 44.
    unsigned number;
};

// "<serial>;<number>": the serial (at most 127 characters) before the
// first ";" and the decimal number after it; nullopt without either.
std::optional<PortKey> split_key(std::string_view key) {
    const std::size_t semicolon = key.find(';');
    if (semicolon == std::string_view::npos) return std::nullopt;
    const std::string_view number_text = key.substr(semicolon + 1);
    unsigned number = 0;
    // For an unsigned target from_chars takes neither leading white space nor a sign, and a number
    // too large sets the error. So "ABC;2" gives 2, while "ABC;" and "ABC;-1" give nullopt.
    const auto [end, error] = std::from_chars(number_text.data(), number_text.data() + number_text.size(), number);
    if (error != std::errc() || end == number_text.data()) return std::nullopt;
    // The serial is copied into the result, which therefore does not depend on the lifetime of the
    // key text.
    return PortKey{std::string(key.substr(0, std::min(semicolon, kMaxSerialKey))), number};
}

}  // namespace

// Builds the path for the name enumeration and also for makeInstance_Adapter_PhyPort, so both
// identify a port by the same key.
CmpiObjectPath PhysicalPortClass::makePath_Adapter_PhyPort(const char* className, const char* nameSpace,
                                                           const _morix_adapter_t& adapter,
                                                           const _morix_phy_port_t& port) const {
    CmpiObjectPath path = broker_.newObjectPath(nameSpace, className);
    path.setKey("InstanceID", instance_id(adapter, port));
    return path;
}

CmpiStatus PhysicalPortClass::enumInstanceNames_Adapter_PhyPort(const CmpiContext&, CmpiResult& result,
                                                                const CmpiObjectPath& path) const {
    Log::DebugPrint("Entering enumInstanceNames_Adapter_PhyPort");
    CmpiStatus failed;
    const auto names = read_handler_names("enumInstanceNames_Adapter_PhyPort", path, failed);
    if (!names) return failed;
    // The names outlive the walk, which keeps the c_str() pointers passed for each port valid. A
    // tree without ports returns no data and still ends with the default status.
    for_each_port([&](const _morix_adapter_t& adapter, const _morix_phy_port_t& port) {
        result.returnData(
            makePath_Adapter_PhyPort(names->class_name.c_str(), names->name_space.c_str(), adapter, port));
    });
    Log::DebugPrint("Exiting  enumInstanceNames_Adapter_PhyPort");
    return CmpiStatus();
}

// Starts from the port's path, then fills in the property table row by row. Both enumInstances and
// getInstance build their results here, so a new property needs only a new table row.
CmpiInstance PhysicalPortClass::makeInstance_Adapter_PhyPort(const char* className, const char* nameSpace,
                                                             const char** properties, const _morix_adapter_t& adapter,
                                                             const _morix_phy_port_t& port) const {
    Log::DebugPrint("Entering makeInstance_Adapter_PhyPort");
    CmpiInstance instance = broker_.newInstance(makePath_Adapter_PhyPort(className, nameSpace, adapter, port));
    // The filter has to be in place before the first setProperty, since it makes the instance
    // ignore later settings of properties outside the list. With a null list no filter is set and
    // every available property is kept.
    if (properties != nullptr) instance.setPropertyFilter(properties, kPhyPortKeys);
    for (const PhyPortProperty& property : kPhyPortProperties) {
        const std::optional<CmpiData> value = property.source(adapter, port);
        // A source without a value skips only its own row; the rows after it are still set.
        if (!value) continue;
        Log::DebugPrint("Setting %s", property.name);
        instance.setProperty(property.name, *value);
        Log::DebugPrint("Done Setting %s", property.name);
    }
    Log::DebugPrint("Exiting  makeInstance_Adapter_PhyPort");
    return instance;
}

CmpiStatus PhysicalPortClass::enumInstances_Adapter_PhyPort(const CmpiContext&, CmpiResult& result,
                                                            const CmpiObjectPath& path, const char** properties) const {
    Log::DebugPrint("Entering enumInstances_Adapter_PhyPort");
    CmpiStatus failed;
    const auto names = read_handler_names("enumInstances_Adapter_PhyPort", path, failed);
    if (!names) return failed;
    for_each_port([&](const _morix_adapter_t& adapter, const _morix_phy_port_t& port) {
        result.returnData(makeInstance_Adapter_PhyPort(names->class_name.c_str(), names->name_space.c_str(), properties,
                                                       adapter, port));
    });
    Log::DebugPrint("Exiting  enumInstances_Adapter_PhyPort");
    return CmpiStatus();
}

// Finds one port by its InstanceID. Problems reading the key or the names are returned as a
// status, but a port that is not found is thrown as one, so a caller has to handle both ways.
CmpiStatus PhysicalPortClass::getInstance_Adapter_PhyPort(const CmpiContext&, CmpiResult& result,
                                                          const CmpiObjectPath& path, const char** properties,
                                                          bool returnInstance) const {
    Log::DebugPrint("Entering getInstance_Adapter_PhyPort");
    CmpiStatus failed;
    const auto key = read_handler_key("getInstance_Adapter_PhyPort", path, "InstanceID", failed);
    if (!key) return failed;
    // Both pointers refer to records inside the adapter tree, not to copies. A key that split_key
    // rejects leaves them null and ends in the same not-found answer as an unknown port.
    const _morix_adapter_t* found_adapter = nullptr;
    const _morix_phy_port_t* found_port = nullptr;
    if (const auto wanted = split_key(*key)) {
        found_adapter = find_entry<_morix_adapter_t>(MORIX_GetAdapterList(), [&](const _morix_adapter_t& adapter) {
            // The serial is compared without regard to case, so "abc;1" finds port 1 of the
            // adapter with serial "ABC".
            if (!equal_ignoring_case(wanted->serial, field_text(adapter.SerialNumber))) return false;
            found_port = find_entry<_morix_phy_port_t>(
                adapter.PhyPortList, [&](const _morix_phy_port_t& port) { return port.PortNumber == wanted->number; });
            // The adapter is accepted only when it also has the port; otherwise the search can go
            // on to another adapter with the same serial. This is why testing found_adapter alone
            // below is enough before both pointers are dereferenced.
            return found_port != nullptr;
        });
    }
    if (found_adapter == nullptr) {
        Log::LogError("getInstance_Adapter_PhyPort: Error no matching instance found, KeyValue=%s!", key->c_str());
        throw CmpiStatus(CMPI_RC_ERR_NOT_FOUND, *key);
    }
    const auto names = read_handler_names("getInstance_Adapter_PhyPort", path, failed);
    if (!names) return failed;
    // Without returnInstance the call only confirms that the port exists: the status is the same,
    // but no data is returned.
    if (returnInstance)
        result.returnData(makeInstance_Adapter_PhyPort(names->class_name.c_str(), names->name_space.c_str(), properties,
                                                       *found_adapter, *found_port));
    Log::DebugPrint("Exiting  getInstance_Adapter_PhyPort");
    return CmpiStatus();
}
