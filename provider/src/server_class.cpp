/*
 * Answers CIM requests for two classes that each have one instance, this host: one reports adapter
 * counts and offers a refresh method, the other reports mostly fixed system properties. Both use
 * hostName_ComputerSystem as their key, and buildComputerSystem works out such an identity from
 * the host's name and address into buffers its caller supplies. A read request takes class name
 * and namespace from the path, builds the object path from the identity, and the instance from
 * that path. Unreadable names are answered by returning a status, a key that matches no host by
 * throwing one. The read handlers leave the result open, while invokeMethod_Server finishes its
 * own.
 */
#include "server_class.h"

#include "eswitch_store.h"

#include "class_handlers.h"
#include "fc_port_list.h"
#include "host_seam.h"
#include "nic_ethernet_port_methods.h"
#include "polling.h"
#include "provider_log.h"
#include "provider_object.h"
#include "provider_version.h"

#include "morix/morix_api.h"

#include <algorithm>
#include <cstdio>

// Text and kind belong together: the text is the key of both classes, the kind decides NameFormat.
// Until they are filled, key and format are both empty.
char hostName_ComputerSystem[kHostNameSize] = {};
std::int32_t hostNameType_ComputerSystem = 0;

namespace {

using Log = Brenik_NIC_Utils;
using provider::equal_ignoring_case;
using provider::read_handler_key;
using provider::read_handler_names;
using provider::read_string_key;

constexpr const char* kComputerSystemClass = "BrenikNIC_ComputerSystem";
// The two address kinds equal the address length in bytes, 4 and 6; kind 2 marks an identity that
// is the host name itself.
constexpr std::int32_t kKindName = 2;
constexpr std::int32_t kKindIPv4 = 4;
constexpr std::int32_t kKindSixBytes = 6;

// The address's bytes as decimal numbers joined by dots.
std::string dotted(const std::vector<std::uint8_t>& address) {
    std::string text;
    for (const std::uint8_t byte : address) {
        if (!text.empty()) text.push_back('.');
        text.append(std::to_string(byte));
    }
    return text;
}

// Keeps at most kHostNameSize - 1 characters and terminates them. The fixed extent of the span
// lets only buffers of that size in, and bytes after the terminator are left as they were.
void copy_text(std::span<char, kHostNameSize> to, const std::string& text) {
    const std::size_t n = std::min(text.size(), to.size() - 1);
    std::copy_n(text.begin(), n, to.begin());
    to[n] = '\0';
}

// Adapters of the library's current tree by function type: 1 NIC, 2 FC,
// 3 iSCSI, anything else converged; all 0 without a tree.
struct AdapterCounts {
    CMPIUint32 nic = 0;
    CMPIUint32 fc = 0;
    CMPIUint32 iscsi = 0;
    CMPIUint32 cna = 0;
};

// Walks the library's list afresh on each call and keeps no pointer into it, so counts taken after
// a refresh describe the new tree.
AdapterCounts count_adapters() {
    AdapterCounts counts;
    const _morix_list_t* list = MORIX_GetAdapterList();
    if (list == nullptr) return counts;
    for (auto* adapter = static_cast<const _morix_adapter_t*>(list->Head); adapter != nullptr;
         adapter = adapter->Next) {
        switch (adapter->AdapterType) {
        case 1: ++counts.nic; break;
        case 2: ++counts.fc; break;
        case 3: ++counts.iscsi; break;
        default: ++counts.cna; break;
        }
    }
    return counts;
}

}  // namespace

std::string GetHostName2() {
    const auto read = provider::host::host_name();
    if (!read) Log::DebugPrint("gethostname() failed\n");
    std::string name = read.value_or("");
    // Cut to the length copy_text can keep, so the name looked up for an address is the same text
    // that may become the identity. A failed read gives an empty name, not an error.
    if (name.size() >= kHostNameSize) name.resize(kHostNameSize - 1);
    return name;
}

// Prefers the address over the name: four bytes give dotted text and kind 4, six bytes kind 6, and
// without an address the host name is used with kind 2. The returned pointer is the caller's own
// buffer and lives as long as it does.
const char* buildComputerSystem(std::span<char, kHostNameSize> identity, std::int32_t& kind) {
    Log::DebugPrint("Brenik_NIC_ComputerSystem buildComputerSystem was called\n");
    const std::string name = GetHostName2();
    const auto address = provider::host::address_of(name);
    std::string text;
    if (!address) {
        text = name;
        kind = kKindName;
    } else if (address->size() == 4 || address->size() == 6) {
        text = dotted(*address);
        kind = address->size() == 4 ? kKindIPv4 : kKindSixBytes;
    } else {
        // An address of another length, such as 16 bytes, gets this fixed text. kind is not
        // written on this branch and keeps the caller's value.
        text = "Unknown IP";
    }
    copy_text(identity, text);
    return identity.data();
}

// ---- Brenik_Server ----

CmpiObjectPath ServerClass::makePath_Server(const char* className, const char* nameSpace) const {
    CmpiObjectPath path = broker_.newObjectPath(nameSpace, className);
    // getInstance_Server compares against this same text, so a path handed out by an enumeration
    // finds its instance again.
    path.setKey("InstanceID", hostName_ComputerSystem);
    return path;
}

CmpiStatus ServerClass::enumInstanceNames_Server(const CmpiContext&, CmpiResult& result,
                                                 const CmpiObjectPath& path) const {
    Log::DebugPrint("Entering enumInstanceNames_Server");
    CmpiStatus failed;
    const auto names = read_handler_names("enumInstanceNames_Server", path, failed);
    if (!names) return failed;
    // One path is the whole answer, and it carries the class name and namespace of the request
    // instead of fixed ones.
    result.returnData(makePath_Server(names->class_name.c_str(), names->name_space.c_str()));
    Log::DebugPrint("Exiting  enumInstanceNames_Server");
    return CmpiStatus();
}

CmpiInstance ServerClass::makeInstance_Server(const char* className, const char* nameSpace,
                                              const char** properties) const {
    Log::DebugPrint("Entering makeInstance_Server");
    CmpiInstance instance = broker_.newInstance(makePath_Server(className, nameSpace));
    static const char* keys[] = {"InstanceID", nullptr};
    // Must precede the setProperty calls, because CMPI applies the filter to properties set after
    // it. A null list means no filter.
    if (properties != nullptr) instance.setPropertyFilter(properties, keys);
    const AdapterCounts counts = count_adapters();
    instance.setProperty("InstanceID", hostName_ComputerSystem);
    instance.setProperty("InstrumentationVersion", provider::kInstrumentationVersion);
    instance.setProperty("NoOfNICAdapters", counts.nic);
    instance.setProperty("NoOfFCAdapters", counts.fc);
    instance.setProperty("NoOfiSCSIAdapters", counts.iscsi);
    instance.setProperty("NoOfCNAAdapters", counts.cna);
    Log::DebugPrint("Exiting  makeInstance_Server");
    return instance;
}

CmpiStatus ServerClass::enumInstances_Server(const CmpiContext&, CmpiResult& result, const CmpiObjectPath& path,
                                             const char** properties) const {
    Log::DebugPrint("Entering enumInstances_Server");
    CmpiStatus failed;
    const auto names = read_handler_names("enumInstances_Server", path, failed);
    if (!names) return failed;
    result.returnData(makeInstance_Server(names->class_name.c_str(), names->name_space.c_str(), properties));
    Log::DebugPrint("Exiting  enumInstances_Server");
    return CmpiStatus();
}

CmpiStatus ServerClass::getInstance_Server(const CmpiContext&, CmpiResult& result, const CmpiObjectPath& path,
                                           const char** properties, bool returnInstance) const {
    Log::DebugPrint("Entering getInstance_Server");
    CmpiStatus failed;
    const auto key = read_handler_key("getInstance_Server", path, "InstanceID", failed);
    if (!key) return failed;
    // Case is ignored, so "HostA" finds "hosta". A mismatch leaves by exception, unlike the
    // unreadable key above, whose status is returned.
    if (!equal_ignoring_case(*key, hostName_ComputerSystem)) {
        Log::LogError("getInstance_Server: Error no matching instance found, KeyValue=%s!", key->c_str());
        throw CmpiStatus(CMPI_RC_ERR_NOT_FOUND, *key);
    }
    const auto names = read_handler_names("getInstance_Server", path, failed);
    if (!names) return failed;
    // With returnInstance false the call is a pure existence check: it succeeds without adding
    // data.
    if (returnInstance)
        result.returnData(makeInstance_Server(names->class_name.c_str(), names->name_space.c_str(), properties));
    return CmpiStatus();
}

// Any path of the class runs the method: its key is not read. The refresh
// replaces the adapter tree, so it waits while a diagnostic test works on
// records of that tree.
CmpiStatus ServerClass::invokeMethod_Server(const CmpiContext&, CmpiResult& result, const CmpiObjectPath&,
                                            const char* method, const CmpiArgs&, CmpiArgs&) const {
    Log::DebugPrint("Entering invokeMethod_Server");
    // The outcome travels in the method's return value while the CMPI status stays OK. A null or
    // unknown method name keeps this value, and a refused refresh answers kMethodFailed.
    CMPIUint32 answer = kNoSuchMethod;
    if (method != nullptr && equal_ignoring_case(method, "RefreshConfiguration")) {
        Log::DebugPrint("invokeMethod_Server: REFRESH_CONFIGURATION");
        const Brenik_Adapter_Provider* provider = g_Brenik_Adapter_Provider.load();
        // All refusals come before the first change, so a refused call leaves the tree, the FC
        // port list and gNeedRefresh as they were. The first condition that holds decides the
        // logged reason; without a provider object the flash check is skipped.
        if (g_bInDiagMode.load()) {
            Log::LogError("invokeMethod_Server: a diagnostic test is running, the configuration is not refreshed");
            answer = kMethodFailed;
        } else if (provider::nic::core_dump_running()) {
            Log::LogError("invokeMethod_Server: a NIC core dump is running, the configuration is not refreshed");
            answer = kMethodFailed;
        } else if (provider != nullptr && provider->running_flash_jobs() != 0) {
            // The inventory is not rebuilt beneath an adapter's running flash.
            Log::LogError("invokeMethod_Server: %zu flash update jobs are running, the configuration is not refreshed",
                          provider->running_flash_jobs());
            answer = kMethodFailed;
        } else {
            Log::DebugPrint("invokeMethod_Server: Please wait...");
            // What the library answers is not tested: the method is done
            // once the refresh has run.
            MORIX_RefreshData();
            // The old FC port list is dropped and built again only after the library has refreshed
            // its data. The E-Switch configuration follows, and its result is deliberately
            // discarded.
            removeFCPortList();
            buildFCPortList();
            (void)RestoreESwitchConfiguration();
            // Cleared only once all the steps above have run.
            gNeedRefresh = 0;
            Log::DebugPrint("invokeMethod_Server: Refresh done!");
            answer = kMethodDone;
        }
    }
    // Every branch ends here, so the caller gets exactly one value; it has to be added before
    // returnDone closes the result.
    result.returnData(CmpiData(answer));
    result.returnDone();
    Log::DebugPrint("Exiting  invokeMethod_Server");
    return CmpiStatus();
}

// ---- BrenikNIC_ComputerSystem ----

namespace {

// The namespace first, then the class name, as the class's handlers read
// them.
std::optional<provider::RequestNames> computer_system_names(const CmpiObjectPath& path, CmpiStatus& failed) {
    auto name_space = provider::read_name_space(path, failed);
    // When neither name can be read, the namespace's status is the one answered, since the class
    // name is then not tried.
    if (!name_space) {
        Log::LogError("Brenik_NIC_ComputerSystem: Error getting namespace\n");
        return std::nullopt;
    }
    auto class_name = provider::read_class_name(path, failed);
    if (!class_name) {
        Log::LogError("Brenik_NIC_ComputerSystem: Error getting ClassName\n");
        return std::nullopt;
    }
    // The class name goes first here, the reverse of the reading order; both are text, so a swap
    // would not be caught by the compiler.
    return provider::RequestNames{std::move(*class_name), std::move(*name_space)};
}

}  // namespace

CmpiObjectPath ComputerSystemClass::makePath_ComputerSystem(const char* className, const char* nameSpace) const {
    Log::DebugPrint("Brenik_NIC_ComputerSystem makePath_ComputerSystem was called\n");
    CmpiObjectPath path = broker_.newObjectPath(nameSpace, className);
    // This key is the constant, not className: a request that spells the class in another case
    // still gets the one spelling here, while the path itself keeps the request's.
    path.setKey("CreationClassName", kComputerSystemClass);
    path.setKey("Name", hostName_ComputerSystem);
    return path;
}

CmpiStatus ComputerSystemClass::enumInstanceNames_ComputerSystem(const CmpiContext&, CmpiResult& result,
                                                                 const CmpiObjectPath& path) const {
    Log::DebugPrint("Brenik_NIC_ComputerSystem enumInstanceNames_ComputerSystem was called\n");
    CmpiStatus failed;
    const auto names = computer_system_names(path, failed);
    if (!names) return failed;
    result.returnData(makePath_ComputerSystem(names->class_name.c_str(), names->name_space.c_str()));
    return CmpiStatus();
}

CmpiInstance ComputerSystemClass::makeInstance_ComputerSystem(const char* className, const char* nameSpace,
                                                              const char** properties) const {
    Log::DebugPrint("Brenik_NIC_ComputerSystem makeInstance_ComputerSystem was called\n");
    CmpiInstance instance = broker_.newInstance(makePath_ComputerSystem(className, nameSpace));
    static const char* keys[] = {"CreationClassName", "Name", nullptr};
    // Both key properties are listed beside the requested ones; as for the server class, this has
    // to come before the first setProperty.
    if (properties != nullptr) instance.setPropertyFilter(properties, keys);
    const std::int32_t kind = hostNameType_ComputerSystem;
    // Kinds 4 and 6 give "IP" and kind 2 "DNSName"; any other, such as the initial 0, gives an
    // empty format.
    const char* format = kind == kKindIPv4 || kind == kKindSixBytes ? "IP" : kind == kKindName ? "DNSName" : "";
    instance.setProperty("CreationClassName", kComputerSystemClass);
    instance.setProperty("Name", hostName_ComputerSystem);
    instance.setProperty("NameFormat", format);
    instance.setProperty("Description", "Computer system hosting the Brenik NIC provider");
    instance.setProperty("Caption", hostName_ComputerSystem);
    instance.setProperty("ElementName", hostName_ComputerSystem);
    // The arrays from here on hold constants, not measured states. Elements are written as
    // CMPIUint16 to agree with the element type each array is created with.
    CmpiArray dedicated = broker_.newArray(1, CMPI_uint16);
    dedicated.set(0, CMPIUint16{0});
    instance.setProperty("Dedicated", dedicated);
    CmpiArray operational = broker_.newArray(1, CMPI_uint16);
    operational.set(0, CMPIUint16{2});
    instance.setProperty("OperationalStatus", operational);
    // In the CIM schema this array runs parallel to OperationalStatus: entry 0 describes entry 0
    // there, so the two must change together and keep equal lengths.
    CmpiArray descriptions = broker_.newArray(1, CMPI_string);
    descriptions.set(0, "OK");
    instance.setProperty("StatusDescriptions", descriptions);
    return instance;
}

CmpiStatus ComputerSystemClass::enumInstances_ComputerSystem(const CmpiContext&, CmpiResult& result,
                                                             const CmpiObjectPath& path,
                                                             const char** properties) const {
    Log::DebugPrint("Brenik_NIC_ComputerSystem enumInstances_ComputerSystem was called\n");
    CmpiStatus failed;
    const auto names = computer_system_names(path, failed);
    if (!names) return failed;
    result.returnData(makeInstance_ComputerSystem(names->class_name.c_str(), names->name_space.c_str(), properties));
    return CmpiStatus();
}

CmpiStatus ComputerSystemClass::getInstance_ComputerSystem(const CmpiContext&, CmpiResult& result,
                                                           const CmpiObjectPath& path, const char** properties,
                                                           bool returnInstance) const {
    Log::DebugPrint("Brenik_NIC_ComputerSystem getInstance_ComputerSystem was called\n");
    CmpiStatus failed;
    // Names are read before the key, the reverse of getInstance_Server, so a path with neither is
    // answered with the failure of its names.
    const auto names = computer_system_names(path, failed);
    if (!names) return failed;
    // A key that cannot be read is answered as the server's is; one that is
    // no string matches no host.
    const auto key = read_string_key(path, "Name", failed);
    if (!key && !failed.ok()) return failed;
    if (!key) throw CmpiStatus(CMPI_RC_ERR_NOT_FOUND);
    // Only Name decides the match; the CreationClassName of the path is not read.
    if (!equal_ignoring_case(*key, hostName_ComputerSystem)) throw CmpiStatus(CMPI_RC_ERR_NOT_FOUND, *key);
    if (returnInstance)
        result.returnData(
            makeInstance_ComputerSystem(names->class_name.c_str(), names->name_space.c_str(), properties));
    return CmpiStatus();
}

// Leaves only a trace in the log: the identity sits in static storage and keeps its value after
// this call.
void ComputerSystemClass::removeComputerSystem() const {
    Log::DebugPrint("Brenik_NIC_ComputerSystem removeComputerSystem was called\n");
}
