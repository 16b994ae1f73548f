/*
 * Implements the read requests once for many classes, with a ClassFamily table supplying what
 * differs: the entries, the key text and the properties. Both enumerations run through enumerate,
 * which reads the request's names, fetches the entries and passes each to a callback that returns
 * a path or an instance. The get goes through find_entry instead and then shares make_instance.
 * Nothing is kept between requests, and a library without a tree leads to an empty success rather
 * than an error.
 */
#include "nic_class_pattern.h"

#include "class_handlers.h"
#include "fc_chip_types.h"
#include "flash_methods.h"
#include "provider_log.h"

#include "morix/morix_api.h"

namespace provider::pattern {
namespace {

using Log = Brenik_NIC_Utils;

// Joins operation and tag, so "enumInstances" with the tag Ethernet_Port_DiagTest gives
// "enumInstances_Ethernet_Port_DiagTest". Callers hold the string in a local because they pass its
// c_str() on several times.
std::string handler_name(const char* operation, const ClassFamily& family) {
    return std::string(operation) + "_" + family.tag;
}

}  // namespace

// Tells two empty cases apart: no adapter list gives nullopt, while a list without a matching
// protocol gives an empty vector. An adapter without ports or a port without protocols is skipped.
// The entries hold borrowed pointers, and function and port_index stay 0.
Entries protocol_entries(std::uint32_t type) {
    _morix_list_t* adapters = MORIX_GetAdapterList();
    if (adapters == nullptr) return std::nullopt;
    std::vector<TreeEntry> found;
    for (auto* adapter = static_cast<_morix_adapter_t*>(adapters->Head); adapter != nullptr; adapter = adapter->Next) {
        if (adapter->PhyPortList == nullptr) continue;
        for (auto* port = static_cast<_morix_phy_port_t*>(adapter->PhyPortList->Head); port != nullptr;
             port = port->Next) {
            if (port->ProtocolList == nullptr) continue;
            for (auto* protocol = static_cast<_morix_protocol_t*>(port->ProtocolList->Head); protocol != nullptr;
                 protocol = protocol->Next)
                if (protocol->ProtocolType == type) found.push_back({adapter, port, protocol});
        }
    }
    return found;
}

Entries nic_entries() { return protocol_entries(MORIX_PROTOCOL_NIC); }

// Reads the NIC part of the protocol data, so the entry must come from a walk for the NIC type and
// have its protocol pointer set.
std::string nic_if_name(const TreeEntry& entry) { return field_text(entry.protocol->NICInfo.PortProps.IfName); }

CmpiObjectPath make_path(const ClassFamily& family, const CmpiBroker& broker, const char* className,
                         const char* nameSpace, const TreeEntry& entry) {
    CmpiObjectPath path = broker.newObjectPath(nameSpace, className);
    // Just the first key is set. Its text comes from the function find_entry compares with, so a
    // path handed out by an enumeration leads a later get back to a matching entry.
    path.setKey(family.keys[0], family.key_text(entry));
    return path;
}

CmpiInstance make_instance(const ClassFamily& family, const CmpiBroker& broker, const char* className,
                           const char* nameSpace, const char** properties, const TreeEntry& entry) {
    const std::string handler = handler_name("makeInstance", family);
    Log::DebugPrint("Entering %s", handler.c_str());
    // The path here carries no key, unlike the one from make_path, so the family's fill has to set
    // the key properties itself.
    CmpiInstance instance = broker.newInstance(broker.newObjectPath(nameSpace, className));
    // The filter keeps the keys; every property is still computed.
    if (properties != nullptr) instance.setPropertyFilter(properties, family.keys);
    family.fill(broker, instance, entry);
    Log::DebugPrint("Exiting  %s", handler.c_str());
    return instance;
}

namespace {

template <class Hand>
CmpiStatus enumerate(const ClassFamily& family, const char* operation, const CmpiObjectPath& path, Hand&& hand) {
    const std::string handler = handler_name(operation, family);
    Log::DebugPrint("Entering %s", handler.c_str());
    CmpiStatus failed;
    const auto names = read_handler_names(handler.c_str(), path, failed);
    if (!names) return failed;
    const Entries entries = family.entries();
    // No tree ends the request as a success with no data, and without the exit line.
    if (!entries) return CmpiStatus();
    for (const TreeEntry& entry : *entries) hand(*names, entry);
    Log::DebugPrint("Exiting  %s", handler.c_str());
    return CmpiStatus();
}

}  // namespace

CmpiStatus enum_instance_names(const ClassFamily& family, const CmpiBroker& broker, CmpiResult& result,
                               const CmpiObjectPath& path) {
    return enumerate(family, "enumInstanceNames", path, [&](const RequestNames& names, const TreeEntry& entry) {
        result.returnData(make_path(family, broker, names.class_name.c_str(), names.name_space.c_str(), entry));
    });
}

CmpiStatus enum_instances(const ClassFamily& family, const CmpiBroker& broker, CmpiResult& result,
                          const CmpiObjectPath& path, const char** properties) {
    return enumerate(family, "enumInstances", path, [&](const RequestNames& names, const TreeEntry& entry) {
        result.returnData(
            make_instance(family, broker, names.class_name.c_str(), names.name_space.c_str(), properties, entry));
    });
}

Lookup find_entry(const ClassFamily& family, std::string_view key, bool last_match) {
    Lookup lookup;
    const Entries entries = family.get_entries != nullptr ? family.get_entries() : family.entries();
    if (!entries) return lookup;
    // Set before the length check, so a key of 128 characters counts as not found instead of being
    // taken for a missing tree.
    lookup.tree = true;
    if (key.size() > kMaxKeyText) return lookup;
    for (const TreeEntry& entry : *entries)
        if (equal_ignoring_case(family.key_text(entry), key)) {
            lookup.entry = entry;
            // With last_match the loop runs on and later matches overwrite earlier ones: for
            // "eth0" against entries eth0 and ETH0, the default gives the first and last_match the
            // second.
            if (!last_match) break;
        }
    return lookup;
}

CmpiStatus no_matching_instance(const char* handler, const std::string& key) {
    Log::LogError("%s: Error no matching instance found, KeyValue=%s!", handler, key.c_str());
    // The key is passed as an argument to "%s", not as the format, so a percent sign in the
    // client's text is not read as a conversion.
    return adapters::method_failure(CMPI_RC_ERR_NOT_FOUND, "%s", key.c_str());
}

CmpiStatus get_instance(const ClassFamily& family, const CmpiBroker& broker, CmpiResult& result,
                        const CmpiObjectPath& path, const char** properties, bool returnInstance) {
    const std::string handler = handler_name("getInstance", family);
    Log::DebugPrint("Entering %s", handler.c_str());
    CmpiStatus failed;
    const auto key = read_handler_key(handler.c_str(), path, family.keys[0], failed);
    if (!key) return failed;
    const Lookup lookup = find_entry(family, *key);
    // The order matters: without a tree the entry is empty too, and testing it first would raise
    // NOT_FOUND.
    if (!lookup.tree) return CmpiStatus();
    if (!lookup.entry) throw no_matching_instance(handler.c_str(), *key);
    // The names are needed just for building the instance, so a plain existence check succeeds
    // without reading them.
    if (returnInstance) {
        const auto names = read_handler_names(handler.c_str(), path, failed);
        if (!names) return failed;
        result.returnData(make_instance(family, broker, names->class_name.c_str(), names->name_space.c_str(),
                                        properties, *lookup.entry));
    }
    Log::DebugPrint("Exiting  %s", handler.c_str());
    return CmpiStatus();
}

}  // namespace provider::pattern
