// The adapter-entry list: one entry per port of the tool device list, kept
// in port-name order, with the finders, updates and texts the engines use.
#include "morix/adapterlist.h"

#include "morix/adaptersubsystemid.h"
#include "morix/aen.h"
#include "coreutil_internal.h"
#include "morix/logmessage.h"
#include "morix/npivcli.h"
#include "morix/qos.h"
#include "morix/sdmdevice.h"
#include "utils_internal.h"

#include "build_indexes.h"
#include "field_text.h"
#include "record_list.h"
#include "sdmstruc.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>

namespace {

using morix::inventory::copy_terminated;
using morix::inventory::field_text;

// Holds the one list that the finders, updates and accessors below work on, with entries told
// apart by node name plus port name. Entries come in through AddAdapterToAdapterList, which places
// them in order, or AddNewAdapterToAdapterList, which appends a copy, and they leave through the
// delete functions, which also free them. While a build index is in effect, entry_named answers
// from it instead of scanning, so each link, unlink or emptying of the list has to be passed on to
// the index as well. Device-record functions first map the record's two names to an entry and then
// read or change that entry in place.
AdapterList g_AdapterList = {0, nullptr, nullptr};

constexpr int kDone = 0;
constexpr int kRefused = -1;
// Size of the serial buffer on both sides: GetAdapterSerialNo copies up to this many bytes without
// being told the caller's size, so a caller must supply at least 32 bytes.
constexpr std::size_t kSerialSize = 32;
constexpr uint32_t kDescriptionLimit = 128;
constexpr uint16_t kQoSByPriority = 0;
constexpr uint16_t kQoSByBandwidth = 1;
// The only bandwidth type that GetAdapterQoSValue prints as a rate; the other types print the
// value as a percentage.
constexpr uint16_t kBandwidthAsSpeed = 2;

using WwnText = std::array<char, 17>;
using PortIdText = std::array<char, 7>;

// Returns the text by value, so a `.data()` pointer taken from the temporary lasts only to the end
// of the full expression. That is enough for a strcmp or log argument, but the pointer must not be
// stored. The 17 characters hold 16 hex digits and the terminator.
WwnText wwn_text(const uint8_t* wwn) {
    WwnText text{};
    GetStringWWN(wwn, text.data(), static_cast<int>(text.size()));
    return text;
}

// A port id is three bytes, so its text needs six hex digits and the terminator.
PortIdText port_id_text(const uint8_t* id) {
    PortIdText text{};
    GetStringPortID(id, text.data(), static_cast<int>(text.size()));
    return text;
}

bool same_wwn(const uint8_t* a, const uint8_t* b) { return std::memcmp(a, b, ADAPTER_WWN_SIZE) == 0; }

// Compares the texts that field_text yields rather than the raw arrays, so the whole field need
// not match byte for byte.
bool same_serial(const AdapterListEntry& a, const AdapterListEntry& b) {
    return field_text(a.SerialNumber) == field_text(b.SerialNumber);
}

// Both names must agree. Ports of one adapter can share a node name, so the port name is needed to
// tell them apart.
bool names_of(const AdapterListEntry& entry, const SDMDevice& device) {
    return same_wwn(entry.WWNN, device.DeviceNodeProperty.WWN) && same_wwn(entry.WWPN, device.DevicePortProperty.WWN);
}

bool is_physical_port(const SDMDevice& device) {
    return device.DeviceNodeProperty.InterfaceType == ADAPTER_INTERFACE_PHYSICAL;
}

template <class Pred>
AdapterListEntry* find_entry(Pred pred) {
    // Answers the first match in list order, so where several entries satisfy the predicate, their
    // position in the list decides which one is found.
    return morix::inventory::first_match(g_AdapterList, pred);
}

// The first entry of these names, through the build's index when one is in
// effect.
AdapterListEntry* entry_named(const uint8_t* wwnn, const uint8_t* wwpn) {
    if (const morix::inventory::AdapterEntryIndex* index = morix::inventory::current_adapter_entry_index())
        return index->find(wwnn, wwpn);
    // Without an index the list may hold several entries of the same names; this scan then settles
    // on the earliest.
    return find_entry([&](const AdapterListEntry& e) { return same_wwn(e.WWNN, wwnn) && same_wwn(e.WWPN, wwpn); });
}

// The first entry of these names whose serial number `matches`. Where the
// build's index is in effect no two entries share names, so the entry of
// the names is the only candidate.
template <class SerialMatches>
AdapterListEntry* entry_named_with_serial(const uint8_t* wwnn, const uint8_t* wwpn, SerialMatches matches) {
    if (morix::inventory::current_adapter_entry_index() != nullptr) {
        // With the index the names pick the entry and the serial can only confirm or reject it; a
        // mismatch gives null and no further search is made.
        AdapterListEntry* named = entry_named(wwnn, wwpn);
        return named != nullptr && matches(*named) ? named : nullptr;
    }
    // Here the serial is part of the search itself: an entry with the right names but another
    // serial is passed over, and a later entry can still match.
    return find_entry([&](const AdapterListEntry& e) {
        return matches(e) && same_wwn(e.WWNN, wwnn) && same_wwn(e.WWPN, wwpn);
    });
}

AdapterListEntry* listed_with_serial_and_names(const AdapterListEntry& wanted) {
    return entry_named_with_serial(wanted.WWNN, wanted.WWPN,
                                   [&](const AdapterListEntry& e) { return same_serial(e, wanted); });
}

// The build's entry index, when one is in effect, follows the list's
// changes.
void indexed(AdapterListEntry* entry) {
    // Called after the entry is linked, with its names already filled in, since the names are what
    // the index finds it by. Does nothing when no index is in effect.
    if (morix::inventory::AdapterEntryIndex* index = morix::inventory::current_adapter_entry_index())
        index->add(entry);
}

void unindexed(const AdapterListEntry* entry) {
    if (morix::inventory::AdapterEntryIndex* index = morix::inventory::current_adapter_entry_index())
        index->remove(entry);
}

void index_emptied() {
    if (morix::inventory::AdapterEntryIndex* index = morix::inventory::current_adapter_entry_index()) index->clear();
}

// A new entry goes at the tail with no follower.
void link_at_tail(AdapterListEntry* entry) {
    // The links are reset first because the entry may be a byte copy of another one, as in
    // AddNewAdapterToAdapterList, and would otherwise carry that entry's neighbours.
    entry->Next = nullptr;
    entry->Prev = nullptr;
    morix::inventory::append(g_AdapterList, entry);
    indexed(entry);
}

// The listed virtual ports of a physical port's entry: those named by a
// valid port name in its buffers.
template <class Visit>
void for_each_listed_vport(const AdapterListEntry& physical, Visit visit) {
    // Walks the buffers of the physical entry, not the list, so visits follow slot order. Empty
    // slots, invalid names and names with no listed entry are passed over without a sign to the
    // caller. The lookup goes by port name alone and does not check the found entry's interface
    // type.
    for (const uint8_t* wwpn : physical.VPortWWPN) {
        if (wwpn == nullptr || IsWwpnValid(wwpn) == 0) continue;
        if (AdapterListEntry* vport = FindAdapterInAdapterListByWWN(wwpn)) visit(*vport);
    }
}

// The entry of a physical port, or null (also for a null device).
AdapterListEntry* physical_entry(const SDMDevice* device) {
    // The interface type is taken from the device record, not from the entry, so a virtual port's
    // record gives null even when it is listed.
    if (device == nullptr || !is_physical_port(*device)) return nullptr;
    return FindAdapterInAdapterListBySDMDevice(device);
}

// The converged families are listed once, by device record; ask them with a
// record that carries only the entry's device id.
uint32_t family_of(const AdapterListEntry* entry, uint32_t (*test)(const SDMDevice*)) {
    if (entry == nullptr) return 0;
    // The probe is zeroed so that the family test sees only the device id and no stray values in
    // the other fields.
    SDMDevice probe{};
    probe.DeviceChipProperty.DeviceID = entry->DeviceID;
    return test(&probe);
}

// Both entries must belong to the same family: one K4X and one Wenna entry do not make a pair and
// stay in ascending order. A virtual port on either side also rules the pair out.
bool descending_family_pair(const AdapterListEntry& listed, const AdapterListEntry& added) {
    if (listed.InterfaceType == ADAPTER_INTERFACE_VIRTUAL || added.InterfaceType == ADAPTER_INTERFACE_VIRTUAL)
        return false;
    return (isK4XAdapter(&listed) != 0 && isK4XAdapter(&added) != 0) ||
           (isWennaAdapter(&listed) != 0 && isWennaAdapter(&added) != 0);
}

// The order of FindLocationInAdapterEntryList (positive: the listed entry
// goes after the added one) for one added entry against every listed one:
// the port names compare as bytes, as their fixed-width lower-case hex texts
// do, and the added entry's families are asked once.
class AddedEntryOrder {
public:
    // Keeps a reference to the added entry, so that entry must outlive this object. The family
    // answers are stored because each test builds a whole device record, which would otherwise be
    // repeated for every listed entry.
    explicit AddedEntryOrder(const AdapterListEntry& added)
        : added_(added),
          k4x_(added.InterfaceType != ADAPTER_INTERFACE_VIRTUAL && isK4XAdapter(&added) != 0),
          wenna_(added.InterfaceType != ADAPTER_INTERFACE_VIRTUAL && isWennaAdapter(&added) != 0) {}

    // For port names ending in 01 (listed) and 02 (added), the byte order is negative. In a plain
    // pair the listed entry stays in front; in a descending family pair it goes after, so 02 ends
    // up before 01. Equal names give 0 and never count as after, which puts the added entry behind
    // its equals.
    bool listed_goes_after(const AdapterListEntry& listed) const {
        const int order = std::memcmp(listed.WWPN, added_.WWPN, ADAPTER_WWN_SIZE);
        return descending_pair(listed) ? order < 0 : order > 0;
    }

    // The first listed entry that goes after the added one, or null.
    AdapterListEntry* first_listed_after() const {
        // In an ascending list without the families, an entry the tail does
        // not go after goes after every listed one.
        const morix::inventory::AdapterEntryIndex* index = morix::inventory::current_adapter_entry_index();
        // Spares the scan when entries arrive already sorted: one comparison with the tail settles
        // that the new entry belongs at the end. This holds only while the index reports the list
        // as ascending; in any other case the full scan is needed.
        if (index != nullptr && index->ascending() && g_AdapterList.Tail != nullptr &&
            !listed_goes_after(*g_AdapterList.Tail))
            return nullptr;
        return find_entry([&](const AdapterListEntry& listed) { return listed_goes_after(listed); });
    }

private:
    // descending_family_pair(listed, added).
    bool descending_pair(const AdapterListEntry& listed) const {
        // An added entry of neither family can never form a descending pair, so the listed entry's
        // families need not be asked at all.
        if (!k4x_ && !wenna_) return false;
        if (listed.InterfaceType == ADAPTER_INTERFACE_VIRTUAL) return false;
        return (k4x_ && isK4XAdapter(&listed) != 0) || (wenna_ && isWennaAdapter(&listed) != 0);
    }

    const AdapterListEntry& added_;
    bool k4x_;
    bool wenna_;
};

// Each slot is set to null after its buffer is freed, so a second pass over the same entry frees
// nothing twice.
void free_vport_buffers(AdapterListEntry& entry) {
    for (uint8_t*& buffer : entry.VPortWWPN) {
        if (buffer != nullptr) CoreFree(buffer);
        buffer = nullptr;
    }
}

// Copies every field but the links and the port-name buffers.
void copy_fields(AdapterListEntry& to, const AdapterListEntry& from) {
    // The byte copy below overwrites the whole entry, so what belongs to the target alone is saved
    // first and put back afterwards. Without this the target would drop out of its place in the
    // list, lose its own buffers, and share the source's, which would then be freed twice. The two
    // entries must be different objects, because memcpy does not allow overlap;
    // UpdateAdapterEntryNodeInAdapterList checks that before calling.
    AdapterListEntry* const next = to.Next;
    AdapterListEntry* const prev = to.Prev;
    std::array<uint8_t*, ADAPTER_VPORT_SLOTS> buffers{};
    std::copy(std::begin(to.VPortWWPN), std::end(to.VPortWWPN), buffers.begin());
    std::memcpy(&to, &from, sizeof to);
    std::copy(buffers.begin(), buffers.end(), std::begin(to.VPortWWPN));
    to.Next = next;
    to.Prev = prev;
}

// VirtualPortArrayEntry orders.
const VirtualPortArrayEntry& element(const void* p) { return *static_cast<const VirtualPortArrayEntry*>(p); }

// The difference of two unsigned values read as a signed number: the
// exported comparisons answer this, but it does not order values 2^31 apart.
int signed_difference(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b); }

// Compares the keys themselves instead of subtracting them, which gives std::sort the strict
// ordering it requires over the full range of values.
template <class Key>
auto by_unsigned(Key key) {
    return [key](const VirtualPortArrayEntry& a, const VirtualPortArrayEntry& b) { return key(a) < key(b); };
}

// Turns a three-way comparison into the less-than that std::sort expects. Use it only with
// comparisons that order consistently, such as those on texts; signed_difference puts 1 after
// 0xFFFFFFFF, because 1 - 0xFFFFFFFF wraps to 2.
auto by_comparison(int (*compare)(const void*, const void*)) {
    return [compare](const VirtualPortArrayEntry& a, const VirtualPortArrayEntry& b) { return compare(&a, &b) < 0; };
}

const char* priority_text(uint16_t value) {
    switch (value) {
    case 3: return "[Medium]";
    case 1: return "[Low]";
    default: return "[High]";  // 5 and any other value
    }
}

// For example, 2.5 is written as "[2.50 Gbps]", 0.5 as "[500.00 Mbps]" and 0 as "[0.00 Gbps]". A
// NaN fails both comparisons and so takes the second branch.
void write_rate(char* dst, uint32_t size, float gbps) {
    // Exactly 0 or at least 1 Gb/s in Gb/s; anything else (a NaN too) in Mb/s.
    if (gbps == 0.0f || gbps >= 1.0f)
        std::snprintf(dst, size, "[%01.02f Gbps]", static_cast<double>(gbps));
    else
        std::snprintf(dst, size, "[%01.02f Mbps]", static_cast<double>(gbps) * 1000.0);
}

// Clears the destination and writes one of the fixed texts into it.
char* setting_text(char* dst, uint32_t size, std::string_view text) {
    if (dst == nullptr) return dst;
    // Zeroes all `size` bytes, not just those the text needs, so `size` must not exceed the real
    // capacity of the destination.
    std::memset(dst, 0, size);
    copy_terminated(text, dst, size);
    return dst;
}

}  // namespace

extern "C" {

// List head and records ---------------------------------------------------

AdapterList* GetAdapterList(void) { return &g_AdapterList; }

uint32_t GetCountOfEntryInAdapterList(void) { return g_AdapterList.Count; }

void InitAdapterList(void) {
    morix::inventory::empty(g_AdapterList);
    // The index is emptied together with the list, or lookups by name would go on answering
    // entries the list no longer holds.
    index_emptied();
}

AdapterListEntry* CreateNewAdapter(void) {
    return static_cast<AdapterListEntry*>(CoreZMalloc(sizeof(AdapterListEntry)));
}

int DeleteAdapter(AdapterListEntry* entry) {
    if (entry == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
    // The port-name buffers belong to the entry and can be reached only through it, so they go
    // first. The entry must already be off the list, since nothing here unlinks it.
    free_vport_buffers(*entry);
    CoreFree(entry);
    return kDone;
}

int RemoveAllAdaptersFromAdapterList(void) {
    morix::inventory::delete_all(g_AdapterList, [](AdapterListEntry* entry) {
        // The message reads the entry's instance number and therefore has to come before the entry
        // is freed.
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "RemoveAllAdaptersFromAdapterList: Freeing HBA %d",
                       static_cast<int>(entry->Instance));
        DeleteAdapter(entry);
    });
    // Until this call the index may still refer to entries that have just been freed, so no lookup
    // by name may come between the two steps.
    index_emptied();
    return kDone;
}

// Insertion and removal ---------------------------------------------------

uint32_t isK4XAdapter(const AdapterListEntry* entry) { return family_of(entry, isK4XHBA); }

uint32_t isWennaAdapter(const AdapterListEntry* entry) { return family_of(entry, isWennaHBA); }

// Positive means that the added entry belongs in front of the listed one. For a descending pair
// the operands are swapped: listed ...01 against added ...02 gives a positive result, so 02 goes
// first. Null on either side gives 0, the same answer as equal names. AddedEntryOrder must keep
// the same order, so change both together.
int FindLocationInAdapterEntryList(const AdapterListEntry* listed, const AdapterListEntry* added) {
    if (listed == nullptr || added == nullptr) return 0;
    const WwnText listed_name = wwn_text(listed->WWPN);
    const WwnText added_name = wwn_text(added->WWPN);
    // The ports of these converged adapters stand in descending order.
    const int result = descending_family_pair(*listed, *added) ? std::strcmp(added_name.data(), listed_name.data())
                                                               : std::strcmp(listed_name.data(), added_name.data());
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "FindLocationInAdapterEntryList: returns %d", result);
    return result;
}

int AddAdapterToAdapterList(AdapterListEntry* entry) {
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "AddAdapterToAdapterList: Enter...");
    int result = kRefused;
    // Takes the caller's entry itself into the list, without a copy. On success the list owns it
    // and the delete functions will free it; when it is refused, for null or for names already
    // listed, it stays with the caller.
    if (entry != nullptr && FindAdapterInAdapterList(entry) == nullptr) {
        // A string_view need not end in a terminator, so the model is logged with an explicit
        // length.
        const std::string_view model = field_text(entry->Model);
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "AddAdapterToAdapterList: HBA %u model %.*s interface %u WWPN %s",
                       entry->Instance, static_cast<int>(model.size()), model.data(), entry->InterfaceType,
                       wwn_text(entry->WWPN).data());
        AdapterListEntry* after = AddedEntryOrder(*entry).first_listed_after();
        if (after != nullptr) {
            morix::inventory::insert_before(g_AdapterList, entry, after);
            indexed(entry);
        } else {
            link_at_tail(entry);
        }
        result = kDone;
    }
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "AddAdapterToAdapterList:  exit %d", result);
    return result;
}

int AddNewAdapterToAdapterList(AdapterListEntry* entry) {
    // Unlike AddAdapterToAdapterList, this leaves the caller's entry outside the list and puts the
    // new one at the tail without looking for its ordered place. Null, names already listed and a
    // failed allocation all leave both the list and the caller's entry unchanged.
    if (entry == nullptr || FindAdapterInAdapterList(entry) != nullptr) return kRefused;
    AdapterListEntry* copy = CreateNewAdapter();
    if (copy == nullptr) return kRefused;
    // This copies the buffer pointers, not the buffers, so for a moment both entries point at the
    // same memory. It also copies the links, which link_at_tail resets.
    std::memcpy(copy, entry, sizeof *copy);
    // The copy owns the buffers now; the caller frees only its entry.
    std::fill(std::begin(entry->VPortWWPN), std::end(entry->VPortWWPN), nullptr);
    link_at_tail(copy);
    return kDone;
}

int DeleteAdapterNodeFromAdapterList(const AdapterListEntry* entry) {
    if (entry == nullptr) return kRefused;
    // The argument serves only to give the names, and it may be the listed entry itself. In that
    // case it is freed below, and the caller must not use it again.
    AdapterListEntry* listed = entry_named(entry->WWNN, entry->WWPN);
    if (listed == nullptr) return kRefused;
    morix::inventory::unlink(g_AdapterList, listed);
    // The index is told while the entry still exists; after DeleteAdapter its names could no
    // longer be read.
    unindexed(listed);
    DeleteAdapter(listed);
    return kDone;
}

// Finders -----------------------------------------------------------------

AdapterListEntry* FindAdapterInAdapterList(AdapterListEntry* entry) {
    if (entry == nullptr) return nullptr;
    // Answers the caller's own pointer, not the listed entry, so the result tells only whether the
    // names are listed. To reach the listed entry, use FindAdapterInAdapterListBySDMDevice or
    // FindAdapterInAdapterListByWWN.
    return entry_named(entry->WWNN, entry->WWPN) != nullptr ? entry : nullptr;
}

AdapterListEntry* FindAdapterInAdapterListBySDMDevice(const SDMDevice* device) {
    if (device == nullptr) return nullptr;
    return entry_named(device->DeviceNodeProperty.WWN, device->DevicePortProperty.WWN);
}

AdapterListEntry* FindAdapterInAdapterListByWWN(const uint8_t* wwpn) {
    if (wwpn == nullptr) return nullptr;
    // The build's index is looked up by node name and port name together, so a search by port name
    // alone has to walk the list.
    return find_entry([&](const AdapterListEntry& e) { return same_wwn(e.WWPN, wwpn); });
}

AdapterListEntry* FindVirtualPortInAdapterListByVPortID(uint32_t id) {
    return find_entry(
        [&](const AdapterListEntry& e) { return e.vPortId == id && e.InterfaceType == ADAPTER_INTERFACE_VIRTUAL; });
}

AdapterListEntry* FindPhysicalAdapterEntryByVirtualPortInAdapterList(const AdapterListEntry* entry) {
    if (entry == nullptr) return nullptr;
    // The ports of one adapter can share a serial number; the first non-virtual one in list order
    // is then the answer. UpdatePhysicalAdapterEntryByVirtualPortInAdapterList narrows the choice
    // further by port id.
    return find_entry([&](const AdapterListEntry& e) {
        return same_serial(e, *entry) && e.InterfaceType != ADAPTER_INTERFACE_VIRTUAL;
    });
}

SDMDevice* FindPhysicalPortByVirtualPortInAdapterList(const AdapterListEntry* entry) {
    const AdapterListEntry* physical = FindPhysicalAdapterEntryByVirtualPortInAdapterList(entry);
    return physical != nullptr ? FindSDMAPIAdapterByWWPN(physical->WWPN) : nullptr;
}

AdapterListEntry* FindAndUpdateAdapterInAdapterListBySDMDevice(const SDMDevice* device) {
    if (device == nullptr) return nullptr;
    char serial[kSerialSize] = {};
    // For a listed device this serial comes from the entry of the same names, so the search below
    // then finds that entry. For an unlisted one it comes from GetSerialNo and the search ends in
    // null.
    GetAdapterSerialNo(device, serial);
    AdapterListEntry* entry =
        entry_named_with_serial(device->DeviceNodeProperty.WWN, device->DevicePortProperty.WWN,
                                [&](const AdapterListEntry& e) { return field_text(e.SerialNumber) == serial; });
    if (entry == nullptr) return nullptr;
    // The virtual port id is refreshed only for virtual ports, so a physical port's entry keeps
    // the value it had.
    if (isVirtualPortHBA(device) != 0) entry->vPortId = GetVirtualPortID(device);
    entry->PhysicalPort = static_cast<uint32_t>(GetPortIndex(device));
    return entry;
}

SDMDevice* FindDeviceInDeviceListByAdapterEntry(const AdapterListEntry* entry) {
    if (entry == nullptr) return nullptr;
    return morix::inventory::first_match(*GetMyDeviceList(), [&](const SDMDevice& d) { return names_of(*entry, d); });
}

SDMDevice* FindSDMDeviceInSDMDeviceList(uint32_t instance) {
    return morix::inventory::first_match(*GetDeviceList(),
                                         [&](const SDMDevice& d) { return d.DeviceNumber == instance; });
}

int DeleteSDMDeviceFromSDMDeviceList(const SDMDevice* device) {
    if (device == nullptr) return kRefused;
    SDMDeviceList* tool = GetMyDeviceList();
    // The argument may be a record from another list: it is matched by names, and only the tool
    // list's own record is unlinked and freed.
    SDMDevice* copy = morix::inventory::first_match(
        *tool, [&](const SDMDevice& d) { return morix::inventory::same_names(d, *device); });
    if (copy == nullptr) return kRefused;
    morix::inventory::unlink(*tool, copy);
    // A tool-list record is a copy: its targets, LUNs, events and handle
    // belong to the core record, so only the copy itself is freed.
    CloneFreeTUVODeviceList(copy);
    return kDone;
}

// Updates -----------------------------------------------------------------

AdapterListEntry* UpdateAdapterEntryInAdapterList(const AdapterListEntry* entry) {
    if (entry == nullptr) return nullptr;
    // Serial and both names must match. Only the QoS settings, the physical port and the virtual
    // port id are carried over; the listed entry keeps its other fields, such as CfgState and
    // BeaconState.
    AdapterListEntry* listed = listed_with_serial_and_names(*entry);
    if (listed == nullptr) return nullptr;
    listed->QoSSettingEnable = entry->QoSSettingEnable;
    listed->QoSSettingLock = entry->QoSSettingLock;
    listed->QoSType = entry->QoSType;
    listed->QoSBandwidthType = entry->QoSBandwidthType;
    listed->QoSVal = entry->QoSVal;
    listed->PhysicalPort = entry->PhysicalPort;
    listed->vPortId = entry->vPortId;
    return listed;
}

AdapterListEntry* UpdatePhysicalAdapterEntryByVirtualPortInAdapterList(const AdapterListEntry* vport) {
    if (vport == nullptr) return nullptr;
    AdapterListEntry* physical = find_entry([&](const AdapterListEntry& e) {
        return same_serial(e, *vport) && e.InterfaceType == ADAPTER_INTERFACE_PHYSICAL &&
               std::memcmp(e.PortID, vport->PortID, 2) == 0;  // same domain and area
    });
    if (physical == nullptr) return nullptr;
    physical->QoSType = vport->QoSType;
    physical->QoSBandwidthType = vport->QoSBandwidthType;
    // The virtual port's own value is not copied. The physical port gets 0 under bandwidth QoS and
    // 1 otherwise, which priority_text shows as "[Low]".
    physical->QoSVal = vport->QoSType == kQoSByBandwidth ? 0 : 1;
    const std::string_view name = field_text(physical->WWPNText);
    TUVOLogMessage(MESSAGE_TYPE_DEBUG,
                   "UpdatePhysicalAdapterEntryByVirtualPortInAdapterList: Updating PhyPort %.*s QoS type=%d Val=%d",
                   static_cast<int>(name.size()), name.data(), physical->QoSType, physical->QoSVal);
    return physical;
}

// An entry that is not listed is no error here: the answer is 0 and nothing changes. `value`
// counts only when `set` is nonzero.
int UpdateAdapterEntryNodeInAdapterList(const AdapterListEntry* entry, uint8_t value, uint8_t set) {
    if (entry == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
    AdapterListEntry* listed = listed_with_serial_and_names(*entry);
    if (listed == nullptr) return kDone;
    // The names and serial already match, so the copy leaves the names the index relies on as they
    // were. When the caller passes the listed entry itself there is nothing to copy.
    if (listed != entry) copy_fields(*listed, *entry);
    if (set != 0)
        listed->CfgState = value;
    else
        listed->CfgState = listed->CfgState == 0 ? 1 : 0;
    return kDone;
}

int UpdateAllAdapterEntryNodesInAdapterList(const SDMDevice* device, uint8_t value) {
    if (device == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
    const AdapterListEntry* physical = physical_entry(device);
    int result = kDone;
    if (physical != nullptr)
        for_each_listed_vport(*physical, [&](AdapterListEntry& vport) {
            result = UpdateAdapterEntryNodeInAdapterList(&vport, value, 1);
        });
    return result;
}

int CheckAdapterEntryConfigStatusInAdapterList(const SDMDevice* device) {
    const AdapterListEntry* physical = physical_entry(device);
    bool marked = false;
    if (physical != nullptr)
        for_each_listed_vport(*physical,
                              [&](const AdapterListEntry& vport) { marked = marked || vport.CfgState == 1; });
    return marked ? 1 : 0;
}

int CheckvPortConfigStatusInAdapterList(const SDMDevice* device, uint8_t state) {
    if (device == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "CheckvPortConfigStatusInAdapterList: iCfgState=%d", state);
    const AdapterListEntry* physical = physical_entry(device);
    bool differs = false;
    if (physical != nullptr)
        for_each_listed_vport(*physical,
                              [&](const AdapterListEntry& vport) { differs = differs || vport.CfgState != state; });
    return differs ? 1 : 0;
}

int UpdateAdapterEntryList(const SDMDevice* device) {
    AdapterListEntry* entry = FindAdapterInAdapterListBySDMDevice(device);
    if (entry == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
    if (entry->InterfaceType == ADAPTER_INTERFACE_VIRTUAL) entry->vPortId = GetVirtualPortID(device);
    UpdateAdapterEntryInAdapterList(entry);
    return kDone;
}

int UpdatePhysicalAdapterEntryVportArray(const SDMDevice* device, AdapterListEntry* entry) {
    if (device == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
    if (isVirtualPortHBA(device) != 0) return ADAPTER_IS_VIRTUAL_PORT;
    // The slot number is also the virtual port id that is asked for, so the name of id 3 goes into
    // VPortWWPN[3]. Slots without a buffer are not given one here.
    for (uint32_t id = 0; id < ADAPTER_VPORT_SLOTS; ++id) {
        const morix::CoreBlock<VPORT_INFO> info(FindVPortByVPortID(device->DeviceNumber, id));
        if (!info || IsWwpnValid(info->wwpn) == 0 || entry == nullptr) continue;
        if (uint8_t* buffer = entry->VPortWWPN[id]) std::memcpy(buffer, info->wwpn, ADAPTER_WWN_SIZE);
        entry->vPortId = static_cast<uint16_t>(info->id);
    }
    return kDone;
}

int UpdateAdapterEntryVportList(AdapterListEntry* /*entry*/) {
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "UpdateAdapterEntryVportList: Enter...");
    return kDone;
}

int UpdateFlashAccessAdapterEntry(const SDMDevice* device, uint32_t state) {
    // The lookup answers null for a null, virtual or unlisted device alike, so all three give the
    // same not-found code.
    AdapterListEntry* entry = physical_entry(device);
    if (entry == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
    entry->FlashAccessState = state;
    return kDone;
}

// Entry accessors by device record ----------------------------------------

int GetAdapterDescription(const SDMDevice* device, char* dst, uint32_t size) {
    if (dst == nullptr) return kRefused;
    // Caps the copy at 128 bytes even when the caller offers more room.
    size = std::min(size, kDescriptionLimit);
    if (device == nullptr) {
        copy_terminated("N/A", dst, size);
        return kDone;
    }
    // For a device that is not listed the destination stays as it was and the result is still 0,
    // so a caller should put a default text in it beforehand.
    if (const AdapterListEntry* entry = FindAdapterInAdapterListBySDMDevice(device))
        copy_terminated(field_text(entry->Description), dst, size);
    return kDone;
}

uint16_t GetAdapterOSInstance(const SDMDevice* device) {
    const AdapterListEntry* entry = FindAdapterInAdapterListBySDMDevice(device);
    // Only the low 16 bits are kept: an instance of 0x10002 is answered as 2.
    return entry != nullptr ? static_cast<uint16_t>(entry->OSInstance & 0xFFFFu) : ADAPTER_NO_OS_INSTANCE;
}

uint32_t GetAdapterBeaconState(const SDMDevice* device) {
    const AdapterListEntry* entry = FindAdapterInAdapterListBySDMDevice(device);
    return entry != nullptr ? entry->BeaconState : ADAPTER_NO_BEACON_STATE;
}

int UpdateAdapterBeaconState(const SDMDevice* device, uint32_t state) {
    AdapterListEntry* entry = FindAdapterInAdapterListBySDMDevice(device);
    if (entry == nullptr) return ADAPTER_BEACON_NOT_STORED;
    entry->BeaconState = state;
    return kDone;
}

// Support queries -----------------------------------------------------------

int isAdapterSupported(const SDMDevice* device, uint16_t* chipType) {
    const AdapterListEntry* entry = FindAdapterInAdapterListBySDMDevice(device);
    if (entry == nullptr) return 0;
    // The chip type is handed out even when the entry is disabled and the answer is 0. For an
    // unlisted device it is left unwritten, so the caller should set it beforehand.
    if (chipType != nullptr) *chipType = entry->ChipType;
    return entry->EnableStatus != 0 ? 1 : 0;
}

void GetAdapterSerialNo(const SDMDevice* device, char* buffer) {
    if (buffer == nullptr) return;
    if (device == nullptr) {
        copy_terminated("N/A", buffer, kSerialSize);
        return;
    }
    // The list is asked first and GetSerialNo only when the device has no entry, so a listed
    // device gives the serial stored in its entry.
    if (const AdapterListEntry* entry = FindAdapterInAdapterListBySDMDevice(device)) {
        copy_terminated(field_text(entry->SerialNumber), buffer, kSerialSize);
        return;
    }
    GetSerialNo(device, buffer);
}

int DetectSupportedAdapter(void) {
    return find_entry([](const AdapterListEntry& e) { return e.EnableStatus != 0; }) != nullptr ? 1 : 0;
}

int GetConfigChangeStatus(void) { return g_localConfigChange; }

// Sorting -------------------------------------------------------------------

int CompareAdapterEntryWWPN(const AdapterListEntry* a, const AdapterListEntry* b) {
    // Both texts are temporaries that live until the whole return expression is done, which covers
    // the strcmp. Neither pointer may be null.
    return std::strcmp(wwn_text(a->WWPN).data(), wwn_text(b->WWPN).data());
}

int ComparePortName(const void* a, const void* b) {
    return std::strcmp(wwn_text(element(a).WWPN).data(), wwn_text(element(b).WWPN).data());
}

int ComparePortID(const void* a, const void* b) {
    const VirtualPortArrayEntry& p1 = element(a);
    const VirtualPortArrayEntry& p2 = element(b);
    // The texts have a fixed width, so comparing them as strings orders the port ids by their
    // numeric value.
    const PortIdText id1 = port_id_text(p1.PortID);
    const PortIdText id2 = port_id_text(p2.PortID);
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "ComparePortID: p1 vp_id=%d port id %s", static_cast<int>(p1.vPortId),
                   id1.data());
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "ComparePortID: p2 vp_id=%d port id %s", static_cast<int>(p2.vPortId),
                   id2.data());
    return std::strcmp(id1.data(), id2.data());
}

// Usable where the ids lie less than 2^31 apart; SortVirtualPortArray compares the ids directly
// instead of calling this.
int CompareVportId(const void* a, const void* b) { return signed_difference(element(a).vPortId, element(b).vPortId); }

int CompareInstanceNumber(const void* a, const void* b) {
    return signed_difference(element(a).Instance, element(b).Instance);
}

void SortVirtualPortArray(VirtualPortArrayEntry* array, uint32_t count, uint32_t key) {
    // A null array or fewer than two elements leaves nothing to sort.
    if (array == nullptr || count < 2) return;
    const std::span<VirtualPortArrayEntry> entries(array, count);
    switch (key) {
    case VPORT_SORT_BY_PORT_NAME: std::sort(entries.begin(), entries.end(), by_comparison(ComparePortName)); break;
    case VPORT_SORT_BY_PORT_ID: std::sort(entries.begin(), entries.end(), by_comparison(ComparePortID)); break;
    // The two number keys compare unsigned, so that any values sort.
    case VPORT_SORT_BY_VPORT_ID:
        std::sort(entries.begin(), entries.end(), by_unsigned([](const auto& e) { return e.vPortId; }));
        break;
    // Any key not named above sorts by instance number too. std::sort is not stable, so elements
    // with equal keys may change places.
    default: std::sort(entries.begin(), entries.end(), by_unsigned([](const auto& e) { return e.Instance; })); break;
    }
}

// QoS and setting texts -------------------------------------------------------

char* GetAdapterQoSType(uint16_t value, char* dst, uint32_t size) {
    const char* text = value == kQoSByBandwidth  ? "[Bandwidth]"
                       : value == kQoSByPriority ? "[Priority]"
                                                 : "[Unspecified]";
    return setting_text(dst, size, text);
}

char* GetAdapterLock(uint16_t value, char* dst, uint32_t size) {
    return setting_text(dst, size, value != 0 ? "[Locked]" : "[Unlocked]");
}

char* GetAdapterEnable(uint16_t value, char* dst, uint32_t size) {
    return setting_text(dst, size, value != 0 ? "[Enabled]" : "[Disabled]");
}

// The type decides how the value reads: a priority becomes a fixed word and a bandwidth becomes a
// rate or a percentage. portSpeed matters only for a bandwidth type of 2.
char* GetAdapterQoSValue(uint16_t qosType, uint16_t bandwidthType, uint16_t value, uint32_t portSpeed, char* dst,
                         uint32_t size) {
    if (qosType == kQoSByPriority) return setting_text(dst, size, priority_text(value));
    if (qosType != kQoSByBandwidth) return setting_text(dst, size, "[Unspecified]");
    if (dst == nullptr) return dst;
    std::memset(dst, 0, size);
    if (size == 0) return dst;
    if (bandwidthType == kBandwidthAsSpeed)
        write_rate(dst, size, PercentageToSpeed(value, portSpeed));
    else
        std::snprintf(dst, size, "[%d%%]", static_cast<int>(static_cast<int16_t>(value)));
    return dst;
}

}  // extern "C"
