/*
 * Answers CIM requests about the SR-IOV side of the NIC ports (physical functions, virtual
 * functions and vports) and runs four methods that change a virtual function's settings.
 * Enumerations go from port to function to vport, querying the MORIX_SRIOV calls by interface name
 * as they go, and turn each item into a path or an instance. The keys they hand out, parts joined
 * by "##", are what the get and invoke handlers parse back to find the item again, so building and
 * parsing must stay in step. An item whose query fails is left out of an enumeration without
 * failing it. Handlers report failure in two ways, a returned status or a throw, so callers must
 * be ready for both.
 */
#include "sriov.h"

#include "class_handlers.h"
#include "fc_chip_types.h"
#include "fc_diag_frame.h"
#include "flash_methods.h"
#include "iscsi_port.h"
#include "provider_log.h"
#include "text_functions.h"

#include <array>
#include <cstring>
#include <functional>

namespace provider::sriov {
namespace {

using pattern::TreeEntry;
using Log = Brenik_NIC_Utils;

// Both the key builders and split_key use this text, so a change here also makes keys that clients
// already hold unreadable.
constexpr std::string_view kSeparator = "##";

// Text up to the limit passes unchanged; longer text loses its tail. In a composed key the tail
// holds the numbers, since the interface name comes first.
std::string cut_key(std::string key) {
    if (key.size() > pattern::kMaxKeyText) key.resize(pattern::kMaxKeyText);
    return key;
}

// The argument's type picks the overload: a function's index is signed, while function and vport
// ids are unsigned. The zeroed buffer is read up to its first zero byte.
std::string number_text(std::int32_t value) {
    std::array<char, kNumber64Text> text{};
    itoa(value, text);
    return text.data();
}
std::string number_text(std::uint32_t value) {
    std::array<char, kNumber64Text> text{};
    utoa(value, text);
    return text.data();
}

// The parts between the first `count` separators and the rest after them;
// nullopt (with the parser's debug line naming the parts found) when a
// separator is missing or a part is too long to hold.
std::optional<std::vector<std::string>> split_key(std::string_view key, std::size_t count, const char* parser) {
    // With count 2, "eth0##1##5" gives "eth0" (separator found at 4, next search from 6), then "1"
    // (separator at 7, next from 9), then the rest "5". Success thus yields count + 1 parts, which
    // lets the parsers index them without a check.
    std::vector<std::string> parts;
    std::size_t at = 0;
    // An empty key skips the loop and fails below with no parts found. Empty parts are accepted:
    // "##1##5" has an empty first part.
    while (!key.empty() && parts.size() < count) {
        const std::size_t found = key.find(kSeparator, at);
        if (found == std::string_view::npos) break;
        parts.emplace_back(key.substr(at, found - at));
        // When the key ends in a separator this equals the key's length, which find and substr
        // both accept; the last part is then empty.
        at = found + kSeparator.size();
    }
    if (parts.size() < count) {
        Log::DebugPrint("%s : sscanf returned %d", parser, static_cast<int>(parts.size()));
        return std::nullopt;
    }
    // Whatever follows the last counted separator stays in one piece, further separators included:
    // with count 2, "eth0##1##5##7" ends in the part "5##7".
    parts.emplace_back(key.substr(at));
    // A part that is too long is refused without the debug line, which is written for missing
    // separators alone.
    for (const std::string& part : parts)
        if (part.size() > kMaxKeyPart) return std::nullopt;
    return parts;
}

// Any status other than 0 becomes nullopt, which callers take as "leave this port out" and not as
// an error to report.
std::optional<morix_sriov_pf_info> query_pf(const std::string& if_name) {
    morix_sriov_pf_info pf{};
    std::uint64_t reserved = 0;
    if (MORIX_SRIOVGetPfInfo(if_name.c_str(), &pf, &reserved) != 0) return std::nullopt;
    return pf;
}

// `index` is the VF's position, from 0 up to the port's active count; it differs from the vf_id
// that comes back in the record. Keys carry both.
std::optional<morix_sriov_vf_info> query_vf(const std::string& if_name, std::uint32_t index) {
    morix_sriov_vf_info vf{};
    std::uint64_t reserved = 0;
    if (MORIX_SRIOVGetVfInfo(if_name.c_str(), index, &vf, &reserved) != 0) return std::nullopt;
    return vf;
}

// The request has room for one entry, so a function yields one vport on success and none on
// failure. Callers loop over the vector and so do not depend on that count.
std::vector<morix_vport_info> vports_of(const std::string& if_name, std::uint32_t function_id) {
    morix_vport_request request{};
    request.func_id = function_id;
    request.entry_count = 1;
    std::uint64_t reserved = 0;
    if (MORIX_SRIOVGetVPortInfo(if_name.c_str(), &request, &reserved) != 0) return {};
    return {request.vport};
}

// What the walks below hand on: a port whose PF query answered, one of its
// VFs whose query answered, one vport of a function.
struct PfItem {
    TreeEntry entry;
    morix_sriov_pf_info pf;
};
struct VfItem {
    TreeEntry entry;
    // The position used for the query, kept because the record holds just vf_id, and both the key
    // and the setter calls need the position.
    std::int32_t index;
    morix_sriov_vf_info vf;
};

// `entries` is dereferenced unchecked: the caller must have ruled out a missing tree, as enumerate
// does. Ports whose PF query fails are passed over.
void walk_pfs(const pattern::Entries& entries, const std::function<void(const PfItem&)>& hand) {
    for (const TreeEntry& entry : *entries)
        if (const auto pf = query_pf(pattern::nic_if_name(entry))) hand({entry, *pf});
}

void walk_vfs(const PfItem& port, const std::function<void(const VfItem&)>& hand) {
    const std::string if_name = pattern::nic_if_name(port.entry);
    // A VF whose query fails leaves a gap and does not shift the others: with 3 active VFs and a
    // failure at 1, the indexes handed on are 0 and 2.
    for (std::uint32_t i = 0; i < port.pf.num_active_vfs; ++i)
        if (const auto vf = query_vf(if_name, i)) hand({port.entry, static_cast<std::int32_t>(i), *vf});
}

// For each port the physical function's vports come first, then those of each VF in index order.
void walk_vports(const pattern::Entries& entries, const std::function<void(const Vport&)>& hand) {
    walk_pfs(entries, [&](const PfItem& port) {
        const std::string if_name = pattern::nic_if_name(port.entry);
        // The empty last member marks the vport as the physical function's own; vport_keys later
        // tests it to decide whether there is a VF key at all.
        for (const morix_vport_info& vport : getPFVports(if_name, port.pf))
            hand({port.entry, kPhysicalFunctionIndex, kPhysicalFunctionId, vport, std::nullopt});
        walk_vfs(port, [&](const VfItem& vf) {
            for (const morix_vport_info& vport : getVFVports(if_name, vf.vf))
                hand({vf.entry, vf.index, vf.vf.vf_id, vport, vf.vf});
        });
    });
}

// ---- Paths and instances ----

const char* kPfKeys[] = {"InstanceID", nullptr};
// These lists end in nullptr because the property filter takes them without a length. They name
// the key properties, which must survive whatever property list the client sent.
const char* kVfKeys[] = {"InstanceID", "PFInstanceID", nullptr};
const char* kVportKeys[] = {"InstanceID", "PFInstanceID", "VFInstanceID", nullptr};

// Shared start of the three instance builders. The class and namespace come from the request, not
// from constants here.
CmpiInstance new_instance(const CmpiBroker& broker, const RequestNames& names, const char** properties,
                          const char** keys) {
    CmpiInstance instance =
        broker.newInstance(broker.newObjectPath(names.name_space.c_str(), names.class_name.c_str()));
    // The filter has to be in place before the first setProperty, since it acts on properties as
    // they are set. Without a property list no filter is set and the instance carries everything.
    if (properties != nullptr) instance.setPropertyFilter(properties, keys);
    return instance;
}

// The fixed-size span ties this to a six-byte Addr array; another size would not compile.
std::string mac_text(const morix_mac& mac) { return MACAddressToString2(std::span<const std::uint8_t, 6>(mac.Addr)); }

// The key is built just as pf_instance builds its InstanceID, so a path from the name enumeration
// and the instance itself agree.
CmpiObjectPath pf_path(const CmpiBroker& broker, const RequestNames& names, const PfItem& item) {
    CmpiObjectPath path = broker.newObjectPath(names.name_space.c_str(), names.class_name.c_str());
    path.setKey("InstanceID", cut_key(pattern::nic_if_name(item.entry)));
    return path;
}

// Copies the PF record into properties one to one, without conversion. The caller supplies a
// record already queried, so nothing here can fail on the device side.
CmpiInstance pf_instance(const CmpiBroker& broker, const RequestNames& names, const char** properties,
                         const PfItem& item) {
    Log::DebugPrint("Entering makeInstance_EthernetPort_Phy_Func");
    CmpiInstance instance = new_instance(broker, names, properties, kPfKeys);
    const morix_sriov_pf_info& pf = item.pf;
    instance.setProperty("InstanceID", cut_key(pattern::nic_if_name(item.entry)));
    // Choosing `flag` or `word` chooses the CIM type sent, uint8 or uint32. A new property has to
    // use the one that matches its type in the class.
    const auto flag = [&](const char* name, std::uint8_t value) { instance.setProperty(name, CmpiData(CMPIUint8{value})); };
    const auto word = [&](const char* name, std::uint32_t value) { instance.setProperty(name, CmpiData(CMPIUint32{value})); };
    flag("sw_sriov_support", pf.sw_sriov_support);
    flag("sw_vf_rss_support", pf.sw_vf_rss_support);
    flag("sw_vlan_support", pf.sw_vlan_support);
    word("sw_num_max_vfs", pf.sw_num_max_vfs);
    word("sw_num_max_mac_addresses", pf.sw_num_max_mac_addresses);
    word("sw_num_max_queue_pairs", pf.sw_num_max_queue_pairs);
    word("sw_num_max_vports", pf.sw_num_max_vports);
    flag("hw_sriov_support", pf.hw_sriov_support);
    flag("hw_vf_rss_support", pf.hw_vf_rss_support);
    flag("hw_vlan_support", pf.hw_vlan_support);
    word("hw_num_max_vfs", pf.hw_num_max_vfs);
    word("hw_num_max_mac_addresses", pf.hw_num_max_mac_addresses);
    word("hw_num_max_queue_pairs", pf.hw_num_max_queue_pairs);
    word("hw_num_max_vports", pf.hw_num_max_vports);
    word("num_active_vfs", pf.num_active_vfs);
    word("num_assigned_vfs", pf.num_assigned_vfs);
    word("num_max_ff_vports", pf.num_max_ff_vports);
    word("num_ff_active_vports", pf.num_ff_active_vports);
    word("num_ff_pf_active_vports", pf.num_ff_pf_active_vports);
    word("num_ff_vf_active_vports", pf.num_ff_vf_active_vports);
    Log::DebugPrint("Exiting  makeInstance_EthernetPort_Phy_Func");
    return instance;
}

// The one place a VF item becomes its key, shared by path and instance so that the two cannot
// drift apart.
std::string vf_key(const VfItem& item) {
    return makeVirFuncKeyString(pattern::nic_if_name(item.entry), item.index, item.vf.vf_id);
}

// Sets both keys: the VF's own, and the port's interface name, which links the VF to its physical
// function.
CmpiObjectPath vf_path(const CmpiBroker& broker, const RequestNames& names, const VfItem& item) {
    CmpiObjectPath path = broker.newObjectPath(names.name_space.c_str(), names.class_name.c_str());
    path.setKey("InstanceID", vf_key(item));
    path.setKey("PFInstanceID", cut_key(pattern::nic_if_name(item.entry)));
    return path;
}

// PFInstanceID repeats the text of the physical function's InstanceID, so a client can go from VF
// to port by comparing the two.
CmpiInstance vf_instance(const CmpiBroker& broker, const RequestNames& names, const char** properties,
                         const VfItem& item) {
    Log::DebugPrint("Entering makeInstance_EthernetPort_VirFunc");
    CmpiInstance instance = new_instance(broker, names, properties, kVfKeys);
    const morix_sriov_vf_info& vf = item.vf;
    const auto word = [&](const char* name, std::uint32_t value) { instance.setProperty(name, CmpiData(CMPIUint32{value})); };
    instance.setProperty("InstanceID", vf_key(item));
    instance.setProperty("PFInstanceID", cut_key(pattern::nic_if_name(item.entry)));
    instance.setProperty("current_mac", mac_text(vf.current_mac));
    word("bandwidth_min", vf.bandwidth_min);
    word("bandwidth_max", vf.bandwidth_max);
    instance.setProperty("vm_name", field_text(vf.vm_name));
    instance.setProperty("vf_drv_version", field_text(vf.vf_drv_version));
    instance.setProperty("anti_mac_spoof", CmpiData(CMPIUint8{vf.anti_mac_spoof}));
    instance.setProperty("rss_enabled", CmpiData(CMPIUint8{vf.rss_enabled}));
    word("vf_id", vf.vf_id);
    word("num_vf_active_vports", vf.num_vf_active_vports);
    word("vlan_id", vf.vlan_id);
    word("num_rss_rings", vf.num_rss_rings);
    word("num_mac_filters", vf.num_mac_filters);
    Log::DebugPrint("Exiting  makeInstance_EthernetPort_VirFunc");
    return instance;
}

// vf_instance_id is empty for a vport that belongs to the physical function, since no VF instance
// exists to refer to.
struct VportKeys {
    std::string instance_id;
    std::optional<std::string> vf_instance_id;
    std::string pf_instance_id;
};

// For eth0, VF index 1, VF id 5 and vport 7 the keys are "eth0##1##5##7", VF key "eth0##1##5" and
// PF key "eth0". The VF key comes from the same builder as the VF's own InstanceID, so the
// reference matches it.
VportKeys vport_keys(const Vport& item) {
    const std::string if_name = pattern::nic_if_name(item.entry);
    VportKeys keys{makeVportKeyString(if_name, item.index, item.id, item.vport.vport_id), std::nullopt,
                   cut_key(if_name)};
    // The presence of the VF record decides, not the index or id, so whoever fills a Vport must
    // set `vf` exactly when the vport belongs to a VF.
    if (item.vf) keys.vf_instance_id = makeVirFuncKeyString(if_name, item.index, item.id);
    return keys;
}

CmpiObjectPath vport_path(const CmpiBroker& broker, const RequestNames& names, const Vport& item) {
    const VportKeys keys = vport_keys(item);
    CmpiObjectPath path = broker.newObjectPath(names.name_space.c_str(), names.class_name.c_str());
    // VFInstanceID, which a physical function's vport lacks, is no key of
    // the class: the instance carries it.
    path.setKey("InstanceID", keys.instance_id);
    path.setKey("PFInstanceID", keys.pf_instance_id);
    return path;
}

// Builds on vport_keys as vport_path does, so both give the same InstanceID and PFInstanceID.
CmpiInstance vport_instance(const CmpiBroker& broker, const RequestNames& names, const char** properties,
                            const Vport& item) {
    Log::DebugPrint("Entering makeInstance_EthernetPort_Vir_Port");
    CmpiInstance instance = new_instance(broker, names, properties, kVportKeys);
    const VportKeys keys = vport_keys(item);
    const morix_vport_info& v = item.vport;
    const auto word = [&](const char* name, std::uint32_t value) { instance.setProperty(name, CmpiData(CMPIUint32{value})); };
    instance.setProperty("InstanceID", keys.instance_id);
    // For a physical function's vport the property is left unset, which a client can tell apart
    // from an empty text.
    if (keys.vf_instance_id) instance.setProperty("VFInstanceID", *keys.vf_instance_id);
    instance.setProperty("PFInstanceID", keys.pf_instance_id);
    word("vport_id", v.vport_id);
    word("enabled", v.enabled);
    word("bw_min", v.bw_min);
    word("bw_max", v.bw_max);
    word("num_mac_filter", v.num_mac_filter);
    word("num_vlan_filter", v.num_vlan_filter);
    instance.setProperty("mac_addr", mac_text(v.mac_addr));
    word("pvid", v.pvid);
    word("mtu", v.mtu);
    word("num_tx_queues", v.num_tx_queues);
    word("num_rx_queues", v.num_rx_queues);
    instance.setProperty("vport_state", CmpiData(CMPIUint8{v.vport_state}));
    word("attached_func_id", v.attached_func_id);
    word("num_queue_pairs", v.num_queue_pairs);
    Log::DebugPrint("Exiting  makeInstance_EthernetPort_Vir_Port");
    return instance;
}

// An enumeration: "Entering"/"Exiting" lines, the request's names, then
// `body` over the NIC ports (nothing before the library has a tree).
CmpiStatus enumerate(const char* operation, const char* tag, const CmpiObjectPath& path,
                     const std::function<void(const RequestNames&, const pattern::Entries&)>& body) {
    // Gives, for example, "enumInstances_EthernetPort_VirFunc", the name used in the log lines and
    // handed to the name reader.
    const std::string handler = std::string(operation) + "_" + tag;
    Log::DebugPrint("Entering %s", handler.c_str());
    CmpiStatus failed;
    const auto names = read_handler_names(handler.c_str(), path, failed);
    // read_handler_names has put the reason in `failed` when it gives no names.
    if (!names) return failed;
    const pattern::Entries entries = pattern::nic_entries();
    // A missing tree is answered as success with no results. This is also the check the walks rely
    // on before they dereference `entries`.
    if (!entries) return CmpiStatus();
    body(*names, entries);
    Log::DebugPrint("Exiting  %s", handler.c_str());
    return CmpiStatus();
}

}  // namespace

// Joins name, index and id, as in "eth0##1##5"; parse_vf_key reads it back. Index and id are both
// kept so that a lookup can notice when another VF has taken the position.
std::string makeVirFuncKeyString(std::string_view if_name, std::int32_t index, std::uint32_t id) {
    return cut_key(std::string(if_name) + std::string(kSeparator) + number_text(index) + std::string(kSeparator) +
                   number_text(id));
}

// A VF key's three parts plus the vport id. For a physical function's vport the index and id are
// the kPhysicalFunction constants, which makeVportFromKeyString recognises.
std::string makeVportKeyString(std::string_view if_name, std::int32_t index, std::uint32_t id,
                               std::uint32_t vport_id) {
    return cut_key(std::string(if_name) + std::string(kSeparator) + number_text(index) + std::string(kSeparator) +
                   number_text(id) + std::string(kSeparator) + number_text(vport_id));
}

// Two separators are required, giving name, index and id. This looks at the text alone; whether
// such a VF exists is for makeVirFuncFromKeyString to find out.
std::optional<VirFuncKey> parse_vf_key(std::string_view key) {
    const auto parts = split_key(key, 2, "makeVirFuncFromKeyString()");
    if (!parts) return std::nullopt;
    VirFuncKey parsed{(*parts)[0]};
    atoi((*parts)[1].c_str(), parsed.index);
    atou((*parts)[2].c_str(), parsed.id);
    return parsed;
}

// Three separators are required, so a VF key such as "eth0##1##5" is refused here with two parts
// found.
std::optional<VportKey> parse_vport_key(std::string_view key) {
    const auto parts = split_key(key, 3, "makeVportFromKeyString()");
    if (!parts) return std::nullopt;
    VportKey parsed{(*parts)[0]};
    atoi((*parts)[1].c_str(), parsed.index);
    atou((*parts)[2].c_str(), parsed.id);
    atou((*parts)[3].c_str(), parsed.vport_id);
    return parsed;
}

// Looks the VF up afresh instead of trusting the key: the port by name, the index against the
// current active count, then the id against the queried record. A malformed key, a missing tree
// and an unknown VF all give nullopt, and the caller cannot tell them apart.
std::optional<VirFunc> makeVirFuncFromKeyString(std::string_view key) {
    const auto parsed = parse_vf_key(key);
    if (!parsed) return std::nullopt;
    const pattern::Entries entries = pattern::nic_entries();
    if (!entries) return std::nullopt;
    for (const TreeEntry& entry : *entries) {
        const std::string if_name = pattern::nic_if_name(entry);
        // Case is ignored, so a client may send "ETH0##1##5" for eth0. A port that matches by name
        // but fails a later check does not end the search.
        if (!equal_ignoring_case(if_name, parsed->if_name)) continue;
        const auto pf = query_pf(if_name);
        // The sign is tested before the cast, as -1 would turn into 4294967295. With 4 active VFs
        // the indexes 0 to 3 pass, and a key left from a time with more VFs fails here.
        if (!pf || parsed->index < 0 || static_cast<std::uint32_t>(parsed->index) >= pf->num_active_vfs) continue;
        const auto vf = query_vf(if_name, static_cast<std::uint32_t>(parsed->index));
        // The position may hold another VF than when the key was made. If VF 1 now has id 6, the
        // key "eth0##1##5" finds nothing, which keeps a method call from changing the wrong VF.
        if (vf && vf->vf_id == parsed->id) return VirFunc{entry, parsed->index, *vf};
    }
    return std::nullopt;
}

// Works like the VF lookup with one more level: the key's index and id first tell a physical
// function's vport from a VF's, then the function's vports are queried and searched for the vport
// id.
std::optional<Vport> makeVportFromKeyString(std::string_view key) {
    const auto parsed = parse_vport_key(key);
    if (!parsed) return std::nullopt;
    const pattern::Entries entries = pattern::nic_entries();
    if (!entries) return std::nullopt;
    // Both values must match the constants; a key with one of them alone is handled as a VF key
    // and has to pass the index check.
    const bool physical = parsed->index == kPhysicalFunctionIndex && parsed->id == kPhysicalFunctionId;
    const auto with_id = [&](const std::vector<morix_vport_info>& vports) -> std::optional<morix_vport_info> {
        for (const morix_vport_info& vport : vports)
            if (vport.vport_id == parsed->vport_id) return vport;
        return std::nullopt;
    };
    for (const TreeEntry& entry : *entries) {
        const std::string if_name = pattern::nic_if_name(entry);
        if (!equal_ignoring_case(if_name, parsed->if_name)) continue;
        const auto pf = query_pf(if_name);
        if (!pf) continue;
        if (physical) {
            if (const auto vport = with_id(getPFVports(if_name, *pf)))
                return Vport{entry, kPhysicalFunctionIndex, kPhysicalFunctionId, *vport, std::nullopt};
            // Moves on to the next port, so that a physical function's key does not reach the VF
            // checks below.
            continue;
        }
        // Same bounds as in the VF lookup: not negative, and below the number of VFs active now.
        if (parsed->index < 0 || static_cast<std::uint32_t>(parsed->index) >= pf->num_active_vfs) continue;
        const auto vf = query_vf(if_name, static_cast<std::uint32_t>(parsed->index));
        if (!vf) continue;
        // The key's VF id is kept, not compared with the VF's.
        if (const auto vport = with_id(getVFVports(if_name, *vf)))
            return Vport{entry, parsed->index, parsed->id, *vport, *vf};
    }
    return std::nullopt;
}

// The record is not read: the constant id alone tells the query that the physical function is
// meant.
std::vector<morix_vport_info> getPFVports(const std::string& if_name, const morix_sriov_pf_info&) {
    return vports_of(if_name, kPhysicalFunctionId);
}

// The function is chosen by vf_id, not by the VF's index; passing the index would ask about
// another function wherever the two differ.
std::vector<morix_vport_info> getVFVports(const std::string& if_name, const morix_sriov_vf_info& vf) {
    return vports_of(if_name, vf.vf_id);
}

namespace {

// A field's lowest byte, read as "%X" reads it: leading blanks, a sign and
// a "0x" prefix allowed; no digits give 0.
std::uint8_t hex_field_byte(std::string_view field) {
    // The field is a view with no terminating zero to stop at, so each read of a character is
    // preceded by a test against its size.
    std::size_t at = 0;
    while (at < field.size() && (field[at] == ' ' || (field[at] >= '\t' && field[at] <= '\r'))) ++at;
    bool negative = false;
    // The increment steps past either sign, while the comparison remembers just the minus.
    if (at < field.size() && (field[at] == '+' || field[at] == '-')) negative = field[at++] == '-';
    const auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    // The prefix is skipped only when a hex digit follows it. A bare "0x" is therefore read as the
    // digit 0, with the scan stopping at the x.
    if (field.size() - at > 2 && field[at] == '0' && (field[at + 1] == 'x' || field[at + 1] == 'X') &&
        digit(field[at + 2]) >= 0)
        at += 2;
    // Each shift drops the bits above the low eight, so "1A2" goes 01, 1A, A2 and ends as A2.
    std::uint8_t value = 0;
    for (; at < field.size() && digit(field[at]) >= 0; ++at)
        value = static_cast<std::uint8_t>((value << 4) | digit(field[at]));
    // Negation wraps within the byte: "-1" gives FF.
    return negative ? static_cast<std::uint8_t>(-value) : value;
}

}  // namespace

// The text must split into exactly six fields, but a field may be shorter than two digits:
// "0:1a:2B:3:4:5" gives 00 1A 2B 03 04 05. On false `mac` is left as it was.
bool StringToMACAddress(std::string_view text, morix_mac& mac) {
    const std::vector<std::string> fields = SplitString(text, ':');
    if (fields.size() != sizeof mac.Addr) return false;
    for (std::size_t i = 0; i < fields.size(); ++i) mac.Addr[i] = hex_field_byte(fields[i]);
    return true;
}

}  // namespace provider::sriov

// ---- The CIM handlers ----

namespace {

using namespace provider::sriov;
using provider::RequestNames;
using Log = Brenik_NIC_Utils;

}  // namespace

// Queries each port although the path needs just its name, so that the names listed are those of
// ports that also yield an instance.
CmpiStatus enumInstanceNames_EthernetPort_Phy_Func(const CmpiBroker& broker, const CmpiContext&, CmpiResult& result,
                                                   const CmpiObjectPath& path) {
    return enumerate("enumInstanceNames", "EthernetPort_Phy_Func", path,
                     [&](const RequestNames& names, const provider::pattern::Entries& entries) {
                         walk_pfs(entries, [&](const PfItem& item) { result.returnData(pf_path(broker, names, item)); });
                     });
}

// Each port is queried once, and the record from the walk goes straight into the instance.
CmpiStatus enumInstances_EthernetPort_Phy_Func(const CmpiBroker& broker, const CmpiContext&, CmpiResult& result,
                                               const CmpiObjectPath& path, const char** properties) {
    return enumerate("enumInstances", "EthernetPort_Phy_Func", path,
                     [&](const RequestNames& names, const provider::pattern::Entries& entries) {
                         walk_pfs(entries, [&](const PfItem& item) {
                             result.returnData(pf_instance(broker, names, properties, item));
                         });
                     });
}

// Finds the port by name first and queries it afterwards. An unknown key raises an error, whereas
// a known port whose PF query fails gives success with no instance.
CmpiStatus getInstance_EthernetPort_Phy_Func(const CmpiBroker& broker, const CmpiContext&, CmpiResult& result,
                                             const CmpiObjectPath& path, const char** properties, bool) {
    constexpr const char* handler = "getInstance_EthernetPort_Phy_Func";
    Log::DebugPrint("Entering %s", handler);
    CmpiStatus failed;
    const auto key = provider::read_handler_key(handler, path, "InstanceID", failed);
    if (!key) return failed;
    const provider::pattern::Entries entries = provider::pattern::nic_entries();
    if (!entries) return CmpiStatus();
    std::optional<provider::pattern::TreeEntry> found;
    // Keys handed out are cut to this length, so a longer one cannot be ours; it skips the search
    // and ends as no match.
    if (key->size() <= provider::pattern::kMaxKeyText)
        for (const auto& entry : *entries)
            if (provider::equal_ignoring_case(provider::pattern::nic_if_name(entry), *key)) {
                found = entry;
                break;
            }
    if (!found) throw provider::pattern::no_matching_instance(handler, *key);
    const auto names = provider::read_handler_names(handler, path, failed);
    if (!names) return failed;
    if (const auto pf = query_pf(provider::pattern::nic_if_name(*found)))
        result.returnData(pf_instance(broker, *names, properties, PfItem{*found, *pf}));
    Log::DebugPrint("Exiting  %s", handler);
    return CmpiStatus();
}

// Ports without active VFs add nothing, as the inner walk then has no index to visit.
CmpiStatus enumInstanceNames_EthernetPort_VirFunc(const CmpiBroker& broker, const CmpiContext&, CmpiResult& result,
                                                  const CmpiObjectPath& path) {
    return enumerate("enumInstanceNames", "EthernetPort_VirFunc", path,
                     [&](const RequestNames& names, const provider::pattern::Entries& entries) {
                         walk_pfs(entries, [&](const PfItem& port) {
                             walk_vfs(port, [&](const VfItem& vf) { result.returnData(vf_path(broker, names, vf)); });
                         });
                     });
}

// Visits the same VFs in the same order as the name enumeration, as both use the same two walks.
CmpiStatus enumInstances_EthernetPort_VirFunc(const CmpiBroker& broker, const CmpiContext&, CmpiResult& result,
                                              const CmpiObjectPath& path, const char** properties) {
    return enumerate("enumInstances", "EthernetPort_VirFunc", path,
                     [&](const RequestNames& names, const provider::pattern::Entries& entries) {
                         walk_pfs(entries, [&](const PfItem& port) {
                             walk_vfs(port, [&](const VfItem& vf) {
                                 result.returnData(vf_instance(broker, names, properties, vf));
                             });
                         });
                     });
}

// The instance is built from the VF found, not from the request's key, so its InstanceID has the
// port's own spelling of the name even if the client used another case.
CmpiStatus getInstance_EthernetPort_VirFunc(const CmpiBroker& broker, const CmpiContext&, CmpiResult& result,
                                            const CmpiObjectPath& path, const char** properties, bool) {
    constexpr const char* handler = "getInstance_EthernetPort_VirFunc";
    Log::DebugPrint("Entering %s", handler);
    CmpiStatus failed;
    const auto names = provider::read_handler_names(handler, path, failed);
    if (!names) return failed;
    const auto key = provider::read_handler_key(handler, path, "InstanceID", failed);
    if (!key) return failed;
    // A key no VF has answers nothing, without a status.
    if (const auto vf = makeVirFuncFromKeyString(*key))
        result.returnData(vf_instance(broker, *names, properties, VfItem{vf->entry, vf->index, vf->vf}));
    Log::DebugPrint("Exiting  %s", handler);
    return CmpiStatus();
}

// Covers the vports of physical functions and of VFs alike; the kinds differ in the index and id
// inside the key.
CmpiStatus enumInstanceNames_EthernetPort_Vir_Port(const CmpiBroker& broker, const CmpiContext&, CmpiResult& result,
                                                   const CmpiObjectPath& path) {
    return enumerate("enumInstanceNames", "EthernetPort_Vir_Port", path,
                     [&](const RequestNames& names, const provider::pattern::Entries& entries) {
                         walk_vports(entries,
                                     [&](const Vport& vport) { result.returnData(vport_path(broker, names, vport)); });
                     });
}

// The request's property list goes to each vport's instance, where its filter is set.
CmpiStatus enumInstances_EthernetPort_Vir_Port(const CmpiBroker& broker, const CmpiContext&, CmpiResult& result,
                                               const CmpiObjectPath& path, const char** properties) {
    return enumerate("enumInstances", "EthernetPort_Vir_Port", path,
                     [&](const RequestNames& names, const provider::pattern::Entries& entries) {
                         walk_vports(entries, [&](const Vport& vport) {
                             result.returnData(vport_instance(broker, names, properties, vport));
                         });
                     });
}

// A missing vport is raised as an error here, while the VF handler answers nothing. As the lookup
// also gives nullopt when there is no tree yet, that case raises the same error.
CmpiStatus getInstance_EthernetPort_Vir_Port(const CmpiBroker& broker, const CmpiContext&, CmpiResult& result,
                                             const CmpiObjectPath& path, const char** properties, bool) {
    constexpr const char* handler = "getInstance_EthernetPort_Vir_Port";
    Log::DebugPrint("Entering %s", handler);
    CmpiStatus failed;
    const auto key = provider::read_handler_key(handler, path, "InstanceID", failed);
    if (!key) return failed;
    const auto names = provider::read_handler_names(handler, path, failed);
    if (!names) return failed;
    const auto vport = makeVportFromKeyString(*key);
    if (!vport) throw provider::pattern::no_matching_instance(handler, *key);
    result.returnData(vport_instance(broker, *names, properties, *vport));
    Log::DebugPrint("Exiting  %s", handler);
    return CmpiStatus();
}

namespace {

constexpr const char* kMethodHandler = "invokeMethod_EthernetPort_VirFunc";
constexpr const char* kMissingArguments = "Missing required arguments!";

// Marked as not returning, so callers may use the checked value right after the call without
// another branch.
[[noreturn]] void method_error(const std::string& message) {
    provider::diag::fail(kMethodHandler, CMPI_RC_ERR_INVALID_PARAMETER, message);
}

// A uint32 parameter: nullopt in the null state; any other value must be a
// uint32 (a parameter the broker does not have fails the type check).
std::optional<std::uint32_t> word_argument(const CmpiArgs& in, const char* name) {
    // A null value is tested before it is converted, which lets the caller decide whether leaving
    // the parameter out is an error.
    const CmpiData value = in.getArg(name);
    if ((value.state() & CMPI_nullValue) != 0) return std::nullopt;
    return value.get<CMPIUint32>();
}

// A failure logged as a debug line, then raised.
[[noreturn]] void method_refusal(CMPIrc code, const std::string& message) {
    Log::DebugPrint("%s: Error: %s", kMethodHandler, message.c_str());
    throw CmpiStatus(code, message);
}

using Setting = std::function<std::uint32_t(const std::string& if_name, std::uint32_t index)>;

// The method's parameters, read before anything else, as the call it makes.
Setting read_setting(const std::string& method, const CmpiArgs& in) {
    // The comparisons are exact, which works because the caller passes the spelling from
    // kVfMethods and not the client's. The returned closure holds the parsed values, so nothing
    // reads `in` again once the VF is known.
    if (method == "SetVfAntiMacSpoofChk" || method == "SetVfPortVlanId") {
        const bool spoof = method == "SetVfAntiMacSpoofChk";
        const auto value = word_argument(in, spoof ? "mac_spoof_status" : "vlanId");
        if (!value) method_error(kMissingArguments);
        // The value is captured by copy because the closure is called after this function has
        // returned.
        return [spoof, value = *value](const std::string& if_name, std::uint32_t index) {
            std::uint64_t reserved = 0;
            return spoof ? MORIX_SRIOVSetVfAntiMacSpoofChk(if_name.c_str(), index, value, &reserved)
                         : MORIX_SRIOVSetVfPortVlanId(if_name.c_str(), index, value, &reserved);
        };
    }
    if (method == "SetVfBandwidth") {
        const auto minimum = word_argument(in, "min_bw");
        const auto maximum = word_argument(in, "max_bw");
        // One of the two is enough, and the other is sent as 0: max_bw 50 alone makes the call
        // with minimum 0 and maximum 50.
        if (!minimum && !maximum) method_error(kMissingArguments);
        return [minimum = minimum.value_or(0), maximum = maximum.value_or(0)](const std::string& if_name,
                                                                             std::uint32_t index) {
            std::uint64_t reserved = 0;
            return MORIX_SRIOVSetVfBandwidth(if_name.c_str(), index, minimum, maximum, &reserved);
        };
    }
    // Reached for SetVfMacAddress, the one name left in kVfMethods. A method added to that table
    // needs its own branch above, or it would be handled as this one.
    const CmpiData text = in.getArg("mac_address");
    if (text.isNull()) method_error("Missing required argument [mac_address]!");
    morix_mac mac{};
    // The differing argument name in the message tells an address that could not be split into six
    // fields from one that was not given.
    if (!StringToMACAddress(text.get<std::string>(), mac)) method_error("Missing required argument [mac_address2]!");
    return [mac](const std::string& if_name, std::uint32_t index) {
        std::uint64_t reserved = 0;
        return MORIX_SRIOVSetVfMacAddress(if_name.c_str(), index, mac, &reserved);
    };
}

// A client's method name is matched to these without regard to case; from then on this spelling is
// used, both for the exact comparisons in read_setting and for run_method.
constexpr const char* kVfMethods[] = {"SetVfAntiMacSpoofChk", "SetVfBandwidth", "SetVfPortVlanId", "SetVfMacAddress"};

}  // namespace

// Matches the method name, then inside run_method reads the parameters, finds the VF from the
// path's key and applies the setting. The number sent back is 0 when the setting was applied and 1
// for an unknown method; an unreadable key comes back as a status instead.
CmpiStatus invokeMethod_EthernetPort_VirFunc(const CmpiBroker&, const CmpiContext&, CmpiResult& result,
                                             const CmpiObjectPath& path, const char* method, const CmpiArgs& in,
                                             CmpiArgs&) {
    Log::DebugPrint("Entering %s", kMethodHandler);
    // A null method becomes an empty name, which matches no entry and so is answered with 1.
    const std::string_view name = method == nullptr ? "" : method;
    const char* matched = nullptr;
    for (const char* candidate : kVfMethods)
        if (provider::equal_ignoring_case(name, candidate)) matched = candidate;
    CMPIUint32 answer = 1;
    if (matched != nullptr) {
        CMPIUint32 failure_value = 2;
        // The lambda can return just a number, so a status from reading the key is carried out of
        // it through this variable.
        std::optional<CmpiStatus> key_failure;
        answer = provider::adapters::run_method(kMethodHandler, matched, failure_value, [&]() -> CMPIUint32 {
            // Parameters come first: a missing or malformed one raises before the key is read or
            // any port is queried.
            const Setting setting = read_setting(matched, in);
            CmpiStatus failed;
            const auto key = provider::read_handler_key(kMethodHandler, path, "InstanceID", failed);
            if (!key) {
                key_failure = failed;
                return 0;
            }
            // The VF is looked up at the time of the call, so a key whose VF has gone or been
            // replaced is refused before the setter runs.
            const auto vf = makeVirFuncFromKeyString(*key);
            if (!vf)
                method_refusal(CMPI_RC_ERR_NOT_FOUND, "No matching instance found, KeyValue=" +
                                                          key->substr(0, provider::pattern::kMaxKeyText) + "!");
            // The setter takes the VF's index, not its vf_id. The name is that of the port found,
            // not the text in the client's key.
            const std::uint32_t status =
                setting(provider::pattern::nic_if_name(vf->entry), static_cast<std::uint32_t>(vf->index));
            if (status != 0)
                method_refusal(CMPI_RC_ERR_FAILED, "Failed to update configuration, ErrorCode=" + std::to_string(status) + "!");
            return 0;
        });
        // Has to come before the answer is returned: the lambda gave 0 in this case, which would
        // otherwise reach the client as success.
        if (key_failure) return *key_failure;
    }
    // The method's return value goes out as data, so an unknown method is still an OK status, with
    // the 1 inside the result.
    result.returnData(CmpiData(answer));
    result.returnDone();
    Log::DebugPrint("Exiting  %s", kMethodHandler);
    return CmpiStatus();
}
