// The handler family every NIC, iSCSI, NPAR and SR-IOV class follows: the
// walk of the adapter tree for the class's entries, object paths and
// instances (with the request's property filter and the class's keys),
// both enumerations and the get with its case-insensitive key match and
// raised NOT_FOUND, each logged under the handler's own name ("Entering
// <handler>", "Exiting  <handler>", "<handler>: ..."). A class gives its
// entries, its key and the properties it sets; its handlers call these.
#pragma once

#include "cmpiwrap/broker.h"
#include "morix/common2.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace provider::pattern {

// Where one instance comes from in the adapter tree; the pointers are the
// library's and valid only during the request.
struct TreeEntry {
    _morix_adapter_t* adapter = nullptr;
    _morix_phy_port_t* port = nullptr;
    _morix_protocol_t* protocol = nullptr;
    // The NPAR classes' instances are functions of an adapter (with the
    // physical port index of the eSwitch classes' key).
    std::uint32_t function = 0;
    std::uint32_t port_index = 0;
};

// The entries of a class in tree order; nullopt before the library has
// built a tree (there is nothing to show then, not even a NOT_FOUND).
using Entries = std::optional<std::vector<TreeEntry>>;

// The protocol entries of one type (2 NIC, 3 iSCSI) of every physical
// port of every adapter.
Entries protocol_entries(std::uint32_t type);
// The NIC-port classes' entries and key: the interface name.
Entries nic_entries();
std::string nic_if_name(const TreeEntry& entry);

// A key text longer than this matches nothing.
inline constexpr std::size_t kMaxKeyText = 127;

struct ClassFamily {
    const char* tag;    // of the handlers' names: makeInstance_<tag>
    const char** keys;  // null-terminated; the first is the one matched
    Entries (*entries)();
    std::string (*key_text)(const TreeEntry&);
    // Sets the class's properties in their order.
    void (*fill)(const CmpiBroker& broker, CmpiInstance& instance, const TreeEntry& entry);
    // The entries a get (and find_entry) searches, when they are not the
    // enumeration's.
    Entries (*get_entries)() = nullptr;
};

CmpiObjectPath make_path(const ClassFamily& family, const CmpiBroker& broker, const char* className,
                         const char* nameSpace, const TreeEntry& entry);
CmpiInstance make_instance(const ClassFamily& family, const CmpiBroker& broker, const char* className,
                           const char* nameSpace, const char** properties, const TreeEntry& entry);
CmpiStatus enum_instance_names(const ClassFamily& family, const CmpiBroker& broker, CmpiResult& result,
                               const CmpiObjectPath& path);
CmpiStatus enum_instances(const ClassFamily& family, const CmpiBroker& broker, CmpiResult& result,
                          const CmpiObjectPath& path, const char** properties);
// No match raises CMPI_RC_ERR_NOT_FOUND with the key text as the message.
CmpiStatus get_instance(const ClassFamily& family, const CmpiBroker& broker, CmpiResult& result,
                        const CmpiObjectPath& path, const char** properties, bool returnInstance);

// The entry whose key equals `key` ignoring case: the first, or with
// `last_match` the last of them. `tree` false: the library has no tree.
struct Lookup {
    bool tree = false;
    std::optional<TreeEntry> entry;
};
Lookup find_entry(const ClassFamily& family, std::string_view key, bool last_match = false);

// The raised answer to a key no entry has, after its error line
// "<handler>: Error no matching instance found, KeyValue=%s!".
CmpiStatus no_matching_instance(const char* handler, const std::string& key);

}  // namespace provider::pattern

// A family's enumerate and get handlers as the dispatcher calls them,
// named by the class tag: enumInstanceNames_<tag>, enumInstances_<tag>,
// getInstance_<tag>.
#define CLASS_READ_HANDLERS(tag, family)                                                                                \
    CmpiStatus enumInstanceNames_##tag(const CmpiBroker& broker, const CmpiContext&, CmpiResult& result,             \
                                       const CmpiObjectPath& path) {                                                  \
        return provider::pattern::enum_instance_names(family, broker, result, path);                  \
    }                                                                                                                 \
    CmpiStatus enumInstances_##tag(const CmpiBroker& broker, const CmpiContext&, CmpiResult& result,                 \
                                   const CmpiObjectPath& path, const char** properties) {                             \
        return provider::pattern::enum_instances(family, broker, result, path, properties);           \
    }                                                                                                                 \
    CmpiStatus getInstance_##tag(const CmpiBroker& broker, const CmpiContext&, CmpiResult& result,                   \
                                 const CmpiObjectPath& path, const char** properties, bool returnInstance) {          \
        return provider::pattern::get_instance(family, broker, result, path, properties,              \
                                               returnInstance);                                                       \
    }

// The declarations of the three handlers CLASS_READ_HANDLERS makes, for a
// class whose handlers are written out.
#define CLASS_READ_HANDLER_DECLARATIONS(tag)                                                                        \
    CmpiStatus enumInstanceNames_##tag(const CmpiBroker& broker, const CmpiContext& context, CmpiResult& result,   \
                                       const CmpiObjectPath& path);                                                \
    CmpiStatus enumInstances_##tag(const CmpiBroker& broker, const CmpiContext& context, CmpiResult& result,       \
                                   const CmpiObjectPath& path, const char** properties);                           \
    CmpiStatus getInstance_##tag(const CmpiBroker& broker, const CmpiContext& context, CmpiResult& result,         \
                                 const CmpiObjectPath& path, const char** properties, bool returnInstance);
