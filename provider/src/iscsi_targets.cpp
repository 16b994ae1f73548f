// The iSCSI target and LUN classes (Brenik_iSCSI_Target,
// Brenik_iSCSI_Target_LUN): the used slots of each iSCSI port's 512-slot
// target table and the LUNs of each such target, keyed by ";"-joined texts.
// Neither class can be set or has methods.
#include "iscsi_targets.h"

#include "class_handlers.h"
#include "fc_chip_types.h"
#include "iscsi_port.h"
#include "provider_log.h"

#include "iscsi/vexacore.h"
#include "morix/morix_api.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace provider::iscsi {
namespace {

using pattern::TreeEntry;
using Log = Brenik_NIC_Utils;

// The table arrives as a bare pointer with no length beside it, so used_slots takes its bounds
// from this count alone.
constexpr std::size_t kTargetSlots = 512;
// The size includes the terminator, so key_text cuts a key at 511 characters and parse_target_key
// calls a longer name part unusable.
constexpr std::size_t kKeyBuffer = 512;
// The LUNs of a target are counted with a 16-bit index.
constexpr std::uint32_t kMaxLuns = 65535;
// Stands for a number that a key lacks, with the same value as the defaults in TargetKey. A LUN
// number fits 16 bits, so it can never equal this mark.
constexpr std::uint32_t kNoNumber = 0xFFFFFFFFu;

// Null-terminated lists of the key properties, which the instance builders hand to
// setPropertyFilter beside the client's own property list.
const char* kTargetKeys[] = {"InstanceID", "iSCSI_InstanceID", nullptr};
const char* kLunKeys[] = {"InstanceID", "iSCSI_Target_InstanceID", "iSCSI_InstanceID", nullptr};

// The session state texts by state; state 3 has two (see device_state).
constexpr std::array<const char*, 7> kStateTexts{
    "Unknown.", "No Connection", "Discovering", "No Session", "Session Active", "Logged out", "Session Failed"};

// A used slot kept together with its port, because the port's key text goes into the paths and
// instances built from it. slot points into the port's table instead of copying it. record()
// dereferences Target unchecked, which holds because used_slots admits just those slots whose
// Target is set.
struct Target {
    TreeEntry port;
    const _MORIX_HBATGTENTRY* slot;
    const VEXA_TARGET& record() const { return *slot->Target; }
};

std::string port_text(const TreeEntry& port) { return iscsi_port_family().key_text(port); }

// The used slots (target set, state not 0) of the port's table, in order.
std::vector<Target> used_slots(const TreeEntry& port) {
    std::vector<Target> targets;
    const auto* table = static_cast<const _MORIX_HBATGTENTRY*>(port.protocol->iSCSIInfo.TargetTable);
    // A port without a table counts as a port without targets, not as an error.
    if (table == nullptr) return targets;
    for (const _MORIX_HBATGTENTRY& slot : std::span(table, kTargetSlots))
        if (slot.Target != nullptr && slot.Target->State != 0) targets.push_back({port, &slot});
    return targets;
}

// Views the slot's LUN array in place. A null array gives an empty view whatever LunCount says,
// and a count above the limit is cut, so 70000 would give 65535 entries.
std::span<const _MORIX_HBATGTLUNENTRY> luns_of(const Target& target) {
    if (target.slot->Luns == nullptr) return {};
    return std::span(target.slot->Luns, std::min(target.slot->LunCount, kMaxLuns));
}

// Every used slot of every iSCSI port; nullopt without a tree.
std::optional<std::vector<Target>> all_targets() {
    const pattern::Entries ports = iscsi_port_family().entries();
    // A missing tree is passed on as nullopt, while a tree whose ports have no used slots gives an
    // empty vector.
    if (!ports) return std::nullopt;
    std::vector<Target> targets;
    for (const TreeEntry& port : *ports)
        for (const Target& target : used_slots(port)) targets.push_back(target);
    return targets;
}

// Serves the two-part and the three-part key with one call: all three values are passed, and a
// format with two conversions ignores the surplus lun. With "%s;%u" the name "iqn.a" and index 3
// give "iqn.a;3". snprintf cuts an overlong text and still terminates it.
std::string key_text(const char* format, const std::string& name, std::uint32_t index, std::uint32_t lun = 0) {
    char text[kKeyBuffer];
    std::snprintf(text, sizeof text, format, name.c_str(), index, lun);
    return text;
}

// The target key is the name and the target id, not the slot's position in the table. names_target
// compares the same two values, so the format here and parse_target_key must change together.
std::string target_key(const Target& target) {
    return key_text("%s;%u", field_text(target.record().Name), target.record().TargetId);
}
// Extends the target key by the LUN number, for example "iqn.a;3;7" for LUN 7 of target 3.
std::string lun_key(const Target& target, const _MORIX_HBATGTLUNENTRY& lun) {
    return key_text("%s;%u;%u", field_text(target.record().Name), target.record().TargetId, lun.Lun);
}

// The record holds the address as a field of another type, so its bytes are copied into the type
// that the conversion takes. The assertion stops the build if the two sizes ever differ. The text
// starts zeroed, so it is empty if the conversion writes nothing.
std::string address_text(const VEXA_TARGET& target) {
    MORIX_ISCSIIPADDR address{};
    static_assert(sizeof address == sizeof target.IPAddress, "target address record");
    std::memcpy(&address, target.IPAddress, sizeof address);
    char text[kKeyBuffer] = {};
    (void)MORIX_ConvertIPAddressToString(text, address);
    return field_text(text);
}

// Writes the 32 bytes as two-digit hex joined by colons, 95 characters in all; the bytes 0x60 and
// 0x0a begin it as "60:0a". The array reference in the parameter keeps the length, so sizeof gives
// 32 and not the size of a pointer.
std::string wwuln_text(const std::uint8_t (&name)[32]) {
    std::string text;
    for (std::size_t i = 0; i < sizeof name; ++i) {
        // Room for a colon, two hex digits and the terminator.
        char pair[4];
        std::snprintf(pair, sizeof pair, i == 0 ? "%2.2x" : ":%2.2x", name[i]);
        text += pair;
    }
    return text;
}

// Takes one ";number" off the front of rest and leaves the remainder for the next call: ";3;7"
// gives 3 and leaves ";7". Without a leading ";" nothing is consumed. Text after the digits stays
// in rest, so with ";3x;7" the next call meets "x" and reports no number.
std::uint32_t number_part(std::string_view& rest) {
    if (rest.empty() || rest.front() != ';') return kNoNumber;
    rest.remove_prefix(1);
    std::uint32_t value = kNoNumber;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
    if (error != std::errc()) value = kNoNumber;
    // from_chars sets end behind the digits even when the number overflows, and at the start when
    // there are no digits, so this skips just what was read as a number.
    rest.remove_prefix(static_cast<std::size_t>(end - rest.data()));
    return value;
}

}  // namespace

// The slot must have its Target set, as it is dereferenced at once. The text lives in a static
// buffer that all callers share, so a caller copies it before the next call, as target_instance
// does by making a std::string.
const char* GetDeviceState(const _MORIX_HBATGTENTRY& slot) {
    static char text[32];
    const VEXA_TARGET& target = *slot.Target;
    // A state beyond the table falls back to the first text, so state 9 reads "Unknown." while
    // state 5 reads "Logged out".
    const char* state = target.State < kStateTexts.size() && target.State != 0 ? kStateTexts[target.State] : kStateTexts[0];
    if (target.State == 3 && target.SavedWord == VEXA_TARGET_NOT_SAVED) state = "Not Saved";
    std::snprintf(text, sizeof text, "%s", state);
    return text;
}

// Splits a key at its semicolons. "iqn.a;3;7" gives name "iqn.a", index 3 and lun 7; "iqn.a;3"
// leaves lun with all bits set. The two number_part calls must keep this order, since each
// continues where the one before stopped.
TargetKey parse_target_key(std::string_view key) {
    TargetKey parsed;
    // find gives npos when there is no ";", and the minimum turns that into the key's length, so
    // the whole key becomes the name.
    const std::size_t end = std::min(key.find(';'), key.size());
    if (end > kKeyBuffer - 1) parsed.usable = false;
    parsed.name = std::string(key.substr(0, end));
    std::string_view rest = key.substr(end);
    parsed.index = number_part(rest);
    parsed.lun = number_part(rest);
    return parsed;
}

namespace {

// The name is compared without regard to case, the number exactly. The name goes through
// field_text as it does in target_key, so both sides hold the same form of it.
bool names_target(const TargetKey& key, const Target& target) {
    return key.usable && equal_ignoring_case(field_text(target.record().Name), key.name) &&
           target.record().TargetId == key.index;
}

// ---- Paths and instances ----

CmpiObjectPath target_path(const CmpiBroker& broker, const RequestNames& names, const Target& target) {
    CmpiObjectPath path = broker.newObjectPath(names.name_space.c_str(), names.class_name.c_str());
    path.setKey("InstanceID", target_key(target));
    path.setKey("iSCSI_InstanceID", port_text(target.port));
    return path;
}

CmpiObjectPath lun_path(const CmpiBroker& broker, const RequestNames& names, const Target& target,
                        const _MORIX_HBATGTLUNENTRY& lun) {
    CmpiObjectPath path = broker.newObjectPath(names.name_space.c_str(), names.class_name.c_str());
    path.setKey("InstanceID", lun_key(target, lun));
    path.setKey("iSCSI_Target_InstanceID", target_key(target));
    path.setKey("iSCSI_InstanceID", port_text(target.port));
    return path;
}

CmpiInstance target_instance(const CmpiBroker& broker, const RequestNames& names, const char** properties,
                             const Target& target) {
    Log::DebugPrint("Entering makeInstance_iSCSI_Target");
    CmpiInstance instance = broker.newInstance(broker.newObjectPath(names.name_space.c_str(), names.class_name.c_str()));
    // The filter is set before the first property, because it acts on the setProperty calls that
    // follow. A null list means that the client wants the full instance.
    if (properties != nullptr) instance.setPropertyFilter(properties, kTargetKeys);
    const VEXA_TARGET& record = target.record();
    const auto set = [&](const char* name, const CmpiData& value) {
        Log::DebugPrint("Before %s", name);
        instance.setProperty(name, value);
        Log::DebugPrint("After %s", name);
    };
    set("InstanceID", CmpiData(target_key(target)));
    set("TargetID", CmpiData(CMPIUint32{record.TargetId}));
    set("iSCSI_InstanceID", CmpiData(port_text(target.port)));
    set("IPAddress", CmpiData(address_text(record)));
    set("PortNumber", CmpiData(CMPIUint16{record.Port}));
    set("iSCSIName", CmpiData(field_text(record.Name)));
    set("Alias", CmpiData(field_text(record.Alias)));
    set("DeviceState", CmpiData(std::string(GetDeviceState(*target.slot))));
    return instance;
}

CmpiInstance lun_instance(const CmpiBroker& broker, const RequestNames& names, const char** properties,
                          const Target& target, const _MORIX_HBATGTLUNENTRY& lun) {
    CmpiInstance instance = broker.newInstance(broker.newObjectPath(names.name_space.c_str(), names.class_name.c_str()));
    if (properties != nullptr) instance.setPropertyFilter(properties, kLunKeys);
    instance.setProperty("InstanceID", lun_key(target, lun));
    instance.setProperty("iSCSI_Target_InstanceID", target_key(target));
    instance.setProperty("iSCSI_InstanceID", port_text(target.port));
    // The braces refuse a narrowing conversion at compile time, so a wider Lun field would stop
    // the build here instead of losing bits.
    instance.setProperty("LunNum", CmpiData(CMPIUint16{lun.Lun}));
    instance.setProperty("Vendor", field_text(lun.Vendor));
    instance.setProperty("ProdID", field_text(lun.Product));
    instance.setProperty("ProdRv", field_text(lun.Revision));
    instance.setProperty("LunSize", CmpiData(CMPIReal32{lun.Size}));
    instance.setProperty("WWULN", wwuln_text(lun.Wwuln));
    return instance;
}

// ---- The handlers' frame ----

// An enumeration: `hand` for every used slot of every port.
CmpiStatus enumerate(const char* handler, const CmpiObjectPath& path,
                     const std::function<void(const RequestNames&, const Target&)>& hand) {
    // Reads the request's names first, so a bad request fails before the tree is walked. Without a
    // tree the answer is success with no instances. hand runs inside this call, which is why the
    // handlers' lambdas may capture their arguments by reference.
    Log::DebugPrint("Entering %s", handler);
    CmpiStatus failed;
    const auto names = read_handler_names(handler, path, failed);
    if (!names) return failed;
    const auto targets = all_targets();
    if (!targets) return CmpiStatus();
    for (const Target& target : *targets) hand(*names, target);
    Log::DebugPrint("Exiting  %s", handler);
    return CmpiStatus();
}

// A get: the port `iSCSI_InstanceID` names (or NOT_FOUND with the
// InstanceID text), then `hand` with the parsed InstanceID for each of its
// used slots whose target it names.
CmpiStatus get(const char* handler, const CmpiObjectPath& path, bool lun_keys, bool returnInstance,
               const std::function<void(const Target&, const TargetKey&, const CmpiObjectPath&)>& hand) {
    Log::DebugPrint("Entering %s", handler);
    CmpiStatus failed;
    const auto key = read_handler_key(handler, path, "InstanceID", failed);
    if (!key) return failed;
    const auto port_key = read_handler_key(handler, path, "iSCSI_InstanceID", failed);
    if (!port_key) return failed;
    // The target key must be readable for a LUN request, but its value takes no part in the
    // search: the target is found from InstanceID.
    if (lun_keys && !read_handler_key(handler, path, "iSCSI_Target_InstanceID", failed)) return failed;
    const pattern::Lookup lookup = pattern::find_entry(iscsi_port_family(), *port_key);
    // A missing tree ends the get with success and no instance, whereas a tree without the named
    // port raises the no-match status.
    if (!lookup.tree) return CmpiStatus();
    if (!lookup.entry) throw pattern::no_matching_instance(handler, *key);
    // When the client wants no instance, the port is still looked up, but the target and LUN
    // numbers are not compared.
    if (returnInstance) {
        const TargetKey parsed = parse_target_key(*key);
        for (const Target& target : used_slots(*lookup.entry))
            if (names_target(parsed, target)) hand(target, parsed, path);
    }
    Log::DebugPrint("Exiting  %s", handler);
    return CmpiStatus();
}

}  // namespace
}  // namespace provider::iscsi

using namespace provider::iscsi;

CmpiStatus enumInstanceNames_iSCSI_Target(const CmpiBroker& broker, const CmpiContext&, CmpiResult& result,
                                          const CmpiObjectPath& path) {
    return enumerate("enumInstanceNames_iSCSI_Target", path, [&](const provider::RequestNames& names, const Target& t) {
        result.returnData(target_path(broker, names, t));
    });
}

CmpiStatus enumInstances_iSCSI_Target(const CmpiBroker& broker, const CmpiContext&, CmpiResult& result,
                                      const CmpiObjectPath& path, const char** properties) {
    return enumerate("enumInstances_iSCSI_Target", path, [&](const provider::RequestNames& names, const Target& t) {
        result.returnData(target_instance(broker, names, properties, t));
    });
}

CmpiStatus getInstance_iSCSI_Target(const CmpiBroker& broker, const CmpiContext&, CmpiResult& result,
                                    const CmpiObjectPath& path, const char** properties, bool returnInstance) {
    constexpr const char* kHandler = "getInstance_iSCSI_Target";
    return get(kHandler, path, false, returnInstance, [&](const Target& t, const TargetKey&, const CmpiObjectPath& p) {
        CmpiStatus failed;
        const auto names = provider::read_handler_names(kHandler, p, failed);
        // hand returns nothing, so a failure to read the names leaves through get as an exception.
        if (!names) throw failed;
        result.returnData(target_instance(broker, *names, properties, t));
    });
}

CmpiStatus enumInstanceNames_iSCSI_Target_LUN(const CmpiBroker& broker, const CmpiContext&, CmpiResult& result,
                                              const CmpiObjectPath& path) {
    return enumerate("enumInstanceNames_iSCSI_Target_LUN", path,
                     [&](const provider::RequestNames& names, const Target& t) {
                         for (const _MORIX_HBATGTLUNENTRY& lun : luns_of(t)) result.returnData(lun_path(broker, names, t, lun));
                     });
}

CmpiStatus enumInstances_iSCSI_Target_LUN(const CmpiBroker& broker, const CmpiContext&, CmpiResult& result,
                                          const CmpiObjectPath& path, const char** properties) {
    return enumerate("enumInstances_iSCSI_Target_LUN", path, [&](const provider::RequestNames& names, const Target& t) {
        for (const _MORIX_HBATGTLUNENTRY& lun : luns_of(t))
            result.returnData(lun_instance(broker, names, properties, t, lun));
    });
}

CmpiStatus getInstance_iSCSI_Target_LUN(const CmpiBroker& broker, const CmpiContext&, CmpiResult& result,
                                        const CmpiObjectPath& path, const char** properties, bool returnInstance) {
    constexpr const char* kHandler = "getInstance_iSCSI_Target_LUN";
    return get(kHandler, path, true, returnInstance, [&](const Target& t, const TargetKey& key, const CmpiObjectPath& p) {
        for (const _MORIX_HBATGTLUNENTRY& lun : luns_of(t)) {
            // The search does not stop at a match. A key without a LUN number carries all bits set
            // and so matches no LUN.
            if (lun.Lun != key.lun) continue;
            CmpiStatus failed;
            const auto names = provider::read_handler_names(kHandler, p, failed);
            if (!names) throw failed;
            result.returnData(lun_instance(broker, *names, properties, t, lun));
        }
    });
}
