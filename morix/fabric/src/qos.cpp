// QoS of virtual ports and LUNs: the QoS-capable devices, the per-port QoS
// lists and the texts of their settings, the bandwidth budget of a port's
// virtual ports, line rates and bandwidth shares as rates, the LUN QoS request
// list, and the QoS settings of virtual ports with their stored lock and
// enable states.
#include "morix/qos.h"
#include "qos_internal.h"

#include "morix/adapterlist.h"
#include "morix/adaptersubsystemid.h"
#include "morix/bitutils.h"
#include "morix/chiptype.h"
#include "chiptype_internal.h"
#include "coreutil_internal.h"
#include "field_text.h"
#include "library_lock.h"
#include "log_file.h"
#include "morix/logmessage.h"
#include "morix/lunqos.h"
#include "morix/lunviews.h"
#include "morix/morix_status.h"
#include "morix_boundary.h"
#include "morix/npivcli.h"
#include "morix/nvrampack.h"
#include "morix/print.h"
#include "morix/targetlookup.h"
#include "morix/tuvoprefs.h"
#include "morix/utils.h"
#include "morix/xml_report.h"
#include "targetmatch.h"
#include "utils_internal.h"
#include "xml_report_internal.h"
#include "adapter_texts.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace {

// One row of the line rate table. The nominal speed is the lookup key, while the rate is what
// percentages are taken of, so a share of 50 on a 16 Gb/s port stands for 7.0125 Gb/s, not 8.
struct LineRate {
    uint32_t port_speed;  // Gb/s
    float rate;           // Gb/s available to QoS shares
};

// GetQoSMaxLineRate searches the rows for an exact speed, so their order carries no meaning. The
// rates must stay above zero, because SpeedToPercentage divides by them.
constexpr LineRate kLineRates[] = {
    {1, 1.0625f}, {2, 2.125f},  {4, 4.25f},  {8, 8.5f},     {10, 10.52f},  {16, 14.025f},
    {20, 21.04f}, {32, 28.05f}, {64, 57.8f}, {128, 112.2f}, {256, 231.2f},
};
// The rate for a speed without a row, including 0. It equals the rate of the 20 Gb/s row and keeps
// the division in SpeedToPercentage defined for an unknown speed.
constexpr float kUnlistedLineRate = 21.04f;

// A request is identified by target port name and LUN ID together, since the same LUN ID can occur
// on several targets. AddQoSLunToList uses this lookup to change a listed request rather than
// append a second one for the same pair.
QoSLunRequest* find_lun_request(const uint8_t* wwpn, uint16_t lunId) {
    for (QoSLunRequest* request = gQoSLunList; request != nullptr; request = request->Next)
        if (request->LunID == lunId && std::memcmp(request->WWPN, wwpn, sizeof request->WWPN) == 0) return request;
    return nullptr;
}

// ---- QoS lists ------------------------------------------------------------

// The texts of one setting: a listed value's own, another value's, and a
// missing record's.
struct ValueText {
    int value;
    const char* text;
};
// The rows are viewed through a span, not copied, so a SettingTexts must not outlive the array it
// names. The constants below refer to arrays at namespace scope, which satisfies this.
struct SettingTexts {
    std::span<const ValueText> listed;
    const char* other;
    const char* no_record;
};
// The values 1 and 2 share one text, so the text alone does not tell which of the two a record
// holds.
constexpr ValueText kTypeTexts[] = {{1, "[BW]"}, {2, "[BW]"}, {0, "[Priority]"}};
constexpr ValueText kBwTypeTexts[] = {{1, "[Percent]"}, {2, "[Rate]"}};
constexpr ValueText kPriorityTexts[] = {{5, "[High]"}, {3, "[Medium]"}, {1, "[Low]"}};
constexpr ValueText kLockTexts[] = {{0, "[Unlocked]"}};
constexpr ValueText kEnableTexts[] = {{0, "[Diabled]"}};
constexpr SettingTexts kTypeSetting{kTypeTexts, "[Unspecified]", "[Unspecified]"};
constexpr SettingTexts kBwTypeSetting{kBwTypeTexts, "[Unspecified]", "[Unspecified]"};
constexpr SettingTexts kPrioritySetting{kPriorityTexts, "[Unspecified]", "[Unspecified]"};
constexpr SettingTexts kLockSetting{kLockTexts, "[QoSSettingLock]", "[Unknown]"};
constexpr SettingTexts kEnableSetting{kEnableTexts, "[QoSSettingEnable]", "[Unknown]"};

// The record is consulted just for its presence; the value to translate comes separately. The
// callers pass 0 when there is no record, and that 0 is not looked up, because the missing record
// is answered first.
const char* setting_text(const SettingTexts& texts, const QoSvPortEntry* record, int value) {
    if (record == nullptr) return texts.no_record;
    for (const ValueText& row : texts.listed)
        if (row.value == value) return row.text;
    return texts.other;
}

// The text buffers of GetWwpn and GetVirtualPortStr: one per thread, so that
// the device build and a request thread never write into each other's text.
constexpr std::size_t kSummarySize = 256;
thread_local morix::ColonWwn printWwpn;
thread_local char summary_text[kSummarySize];

// The summary's bar: one block for every two percent.
constexpr char kBarBlock = static_cast<char>(254);
constexpr int kPercentPerBlock = 2;
constexpr const char* kBarIndent = "\n    ";

using morix::inventory::same_wwn;

// The slots a lookup walks: those counted, never beyond the table.
uint32_t counted_slots() { return std::min<uint32_t>(masterList.portCount, QOS_MAX_PORT_LISTS); }

// Visits the chain from head to tail. The link is read after the visit returns, so a visitor may
// change a record's settings but must not free it. A const list still hands out writable records,
// because the list's constness does not reach through pHead.
template <class List, class Visit>
void for_each_record(List& list, Visit visit) {
    for (auto* record = list.pHead; record != nullptr; record = record->pNext) visit(*record);
}

// Where a record stands: its list's slot and its position in the chain.
struct RecordPlace {
    // The slot answers which port's list holds the record, and the position how far down the chain
    // it stands. One search yields both, so the lookups returning a list, an index or a record
    // share the same walk.
    uint32_t slot;
    uint32_t position;
    QoSvPortEntry* record;
};

// The first record (slots from 0, each chain from its head) that `match`
// accepts.
template <class Match>
std::optional<RecordPlace> find_record(Match match) {
    for (uint32_t slot = 0; slot < counted_slots(); ++slot) {
        QoSvPortList* list = masterList.index[slot];
        // A counted slot can be empty: InitializeQoSList raises portCount before it creates the
        // list, and a failed creation leaves the slot null. The search therefore skips it and goes
        // on to the later slots.
        if (list == nullptr) continue;
        uint32_t position = 0;
        for (QoSvPortEntry* record = list->pHead; record != nullptr; record = record->pNext, ++position)
            if (match(*record)) return RecordPlace{slot, position, record};
    }
    return std::nullopt;
}

// The shared lookup behind the functions that take a virtual port's name. The caller's own name is
// passed in so that the log tells which of them was asked with no name or before lists existed.
std::optional<RecordPlace> find_vport(const char* caller, const uint8_t* wwpn) {
    if (wwpn == nullptr || counted_slots() == 0) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: QoS list is empty or no port name given", caller);
        return std::nullopt;
    }
    return find_record([&](const QoSvPortEntry& record) { return same_wwn(record.WWPN, wwpn); });
}

// The first filled slot whose list `match` accepts.
template <class Match>
std::optional<uint32_t> find_list(Match match) {
    for (uint32_t slot = 0; slot < counted_slots(); ++slot) {
        const QoSvPortList* list = masterList.index[slot];
        if (list != nullptr && match(*list)) return slot;
    }
    return std::nullopt;
}

// A port's settings as its adapter entry holds them; the bandwidth type is
// set only through the QoS settings.
QoSvPortEntry record_from(const AdapterListEntry& entry) {
    // Value initialisation leaves both chain links null, so the record made here stands in no
    // chain. It serves as a template: CreateVirtualPortList reads a physical port's settings from
    // it, and AddVirtualPortToVirtualList copies it to the heap.
    QoSvPortEntry record{};
    record.vPortId = entry.vPortId;
    std::memcpy(record.WWPN, entry.WWPN, ADAPTER_WWN_SIZE);
    record.PhysicalPort = entry.PhysicalPort;
    record.QoSType = entry.QoSType;
    record.QoSBwType = QOS_BW_TYPE_NONE;
    record.QoSVal = static_cast<int16_t>(entry.QoSVal);
    record.QoSSettingLock = entry.QoSSettingLock;
    record.QoSSettingEnable = entry.QoSSettingEnable;
    record.PortSpeed = entry.PortSpeed;
    record.Instance = entry.Instance;
    return record;
}

// The records go first, because their chain can be reached just through the list's head. The
// parameter is a reference to the master list's slot, so setting it to null marks that slot as
// empty. The list must not be null on entry.
void free_list(QoSvPortList*& list) {
    morix::free_chain(list->pHead, &QoSvPortEntry::pNext);
    CoreFree(list);
    list = nullptr;
}

// ---- Bandwidth allocation ---------------------------------------------------

bool is_locked(const QoSvPortEntry& r) { return r.QoSSettingLock == 1 && r.QoSSettingEnable == 1; }
// Enable alone decides here, whatever the lock flag says, whereas is_locked and is_shared both
// require enable to be 1. A record therefore falls into at most one of the three groups, and
// CalculateRemainingPercentageBW can subtract locked and reserved shares without counting one
// twice. A locked but disabled port counts as reserved.
bool is_reserved(const QoSvPortEntry& r) { return r.QoSSettingEnable == 0; }
bool is_shared(const QoSvPortEntry& r) { return r.QoSSettingLock == 0 && r.QoSSettingEnable == 1; }
// This test and is_lock_set look at the lock flag alone, so they also accept disabled records.
// Sums made with them can therefore differ from those made with is_shared and is_locked.
bool is_unlocked(const QoSvPortEntry& r) { return r.QoSSettingLock == 0; }
bool is_lock_set(const QoSvPortEntry& r) { return r.QoSSettingLock == 1; }

// The 16-bit sum of the shares of the records `counted` accepts.
template <class Counted>
uint16_t share_sum(const QoSvPortList* list, Counted counted) {
    // The sum is cut back to 16 bits after each addition, so a negative share lowers it modulo
    // 65536. Callers that compare it with the signed budget convert it to int16_t first. A missing
    // list adds up to 0.
    uint16_t sum = 0;
    if (list == nullptr) return sum;
    for_each_record(*list, [&](const QoSvPortEntry& r) {
        if (counted(r)) sum = static_cast<uint16_t>(sum + r.QoSVal);
    });
    return sum;
}

// Counts in 8 bits, the width that GetNumOfUnlockedPorts and GetNumOfLockedPorts return. A missing
// list counts as having no records.
template <class Counted>
uint8_t record_count(const QoSvPortList* list, Counted counted) {
    uint8_t count = 0;
    if (list == nullptr) return count;
    for_each_record(*list, [&](const QoSvPortEntry& r) {
        if (counted(r)) ++count;
    });
    return count;
}

// (1 - factor) x share, rounded half away from zero; never below 0.
int16_t scaled_share(int16_t share, float factor) {
    // A factor of 0 leaves the share as it is, and a factor of 1 or more brings it to 0. In
    // between, a share of 30 with factor 0.25 gives 22.5, which half a point and the truncation
    // turn into 23.
    const float product = (1.0f - factor) * static_cast<float>(share);
    const float rounded = std::trunc(product >= 0.0f ? product + 0.5f : product - 0.5f);
    // Written as a negated comparison so that a product that is not a number also ends as 0
    // instead of reaching the integer cast, where it would be undefined.
    if (!(rounded > 0.0f)) return 0;
    return rounded >= 32767.0f ? int16_t{32767} : static_cast<int16_t>(rounded);
}

// Collects the records that may be asked to give up bandwidth: those not locked, enabled or not,
// except the one that is growing. The percentages are a snapshot used for sorting and logging; the
// reduction passes read the live records instead.
std::vector<QoSBwCandidate> candidates_besides(const QoSvPortList& list, const QoSvPortEntry& target) {
    std::vector<QoSBwCandidate> candidates;
    for_each_record(list, [&](const QoSvPortEntry& r) {
        if (is_unlocked(r) && !same_wwn(r.WWPN, target.WWPN)) candidates.push_back({r.vPortId, r.QoSVal});
    });
    return candidates;
}

void log_candidates(const char* when, const std::vector<QoSBwCandidate>& candidates) {
    for (const QoSBwCandidate& c : candidates)
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "StealPercentFromOthers: %s vPortId=%u QoSVal=%d", when, c.vPortId,
                       c.percent);
}

// One reduction pass: a percent from each candidate in chain order while the
// total is above the budget. How much it took.
int take_one_percent_each(QoSvPortList& list, const QoSvPortEntry& target,
                          const std::vector<QoSBwCandidate>& candidates, uint16_t& total) {
    int taken = 0;
    for_each_record(list, [&](QoSvPortEntry& r) {
        // The growing record is recognised by its address here, so the caller must pass the record
        // that stands in this chain, not a copy of it.
        if (&r == &target) return;
        for (const QoSBwCandidate& c : candidates) {
            if (c.vPortId != r.vPortId) continue;
            // The budget is tested again before each percent, so a pass stops taking in the middle
            // of the chain once the total fits. With a budget of 100, a total of 101 and three
            // candidates above 0, the first gives one percent and the others keep theirs. A share
            // at 0 gives nothing, so no share goes negative here.
            if (is_unlocked(r) && r.QoSVal > 0 && total > list.MaxPercentageBW) {
                --r.QoSVal;
                // The total belongs to the caller and is lowered together with the share. Both
                // must change in step, since the caller's loop ends on this number without adding
                // up the shares again.
                --total;
                ++taken;
            }
        }
    });
    return taken;
}

}  // namespace

extern "C" {

// Head of the LUN request chain, null when there are no requests. AddQoSLunToList appends at the
// end, so the requests keep the order in which they were first added.
QoSLunRequest* gQoSLunList = nullptr;

// Owns the lists in its index, and through them the records. portCount bounds the lookups, while a
// slot below it may still be null.
QoSMasterList masterList = {};
// Tells the functions that need the lists whether to build them first. It becomes 1 at the end of
// a build, even one that found no suitable port, and FreeQoSList sets it back to 0.
uint32_t QoSListInitialized = 0;
uint32_t g_UpdateQoSList = 1;
// The budget in percent given to a port's list when its values are initialised. SetvPortQoS's
// reset test also compares a list's total with it.
int16_t MAX_BW_PERCENTAGE = 100;

// ---- QoS capability ---------------------------------------------------------

uint32_t IsQoSSupportedDevice(uint16_t deviceId) { return morix::qos_capable_device(deviceId) ? 1 : 0; }

// The device lookup does not influence the number: GetDeviceMaxVportsSupportQOS ignores its
// argument, so an instance without a device gets the same answer as one with a device.
uint32_t GetMaxVportsSupportQOS(uint32_t instance) {
    const uint32_t count = GetDeviceMaxVportsSupportQOS(FindSDMDeviceInSDMDeviceList(instance));
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "GetMaxVportsSupportQOS: instance %u supports %u QoS vPorts", instance, count);
    return count;
}

uint32_t GetUpdateQoSListStatus(void) { return g_UpdateQoSList; }

void SetUpdateQoSListStatus(uint32_t value) {
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "SetUpdateQoSListStatus: %u", value);
    g_UpdateQoSList = value;
}

// ---- QoS lists --------------------------------------------------------------

uint32_t InitializeQoSList(void) {
    // Builds one list per suitable physical port and fills it with that port's virtual ports. The
    // flag QoSListInitialized is not tested here; callers test it first. A second build without
    // FreeQoSList in between would append further lists behind those already counted.
    const AdapterList* adapters = GetAdapterList();
    if (adapters == nullptr || adapters->Count == 0 || adapters->Head == nullptr) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "InitializeQoSList: Exit. Adapter List is empty!");
        // An empty adapter list is no error, but QoSListInitialized stays 0. The next function
        // that needs the lists will therefore try the build again.
        return 0;
    }
    uint32_t walked = 0;
    // The walk ends at the end of the chain or after Count entries, whichever comes first, so the
    // two may disagree without the loop running on.
    for (const AdapterListEntry* entry = adapters->Head; entry != nullptr && walked < adapters->Count;
         entry = entry->Next, ++walked) {
        if (IsQoSSupportedDevice(entry->DeviceID) == 0) continue;
        // Virtual ports get no list of their own. They enter as records of their physical port's
        // list when CreateVirtualPortList walks that port's name slots.
        if (entry->InterfaceType == ADAPTER_INTERFACE_VIRTUAL || entry->InterfaceType == ADAPTER_INTERFACE_FCOE) continue;
        if (masterList.portCount >= QOS_MAX_PORT_LISTS) {
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "InitializeQoSList: No list for physical port %s, all %d are taken",
                           morix::colon_wwn(entry->WWPN).data(), QOS_MAX_PORT_LISTS);
            continue;
        }
        const QoSvPortEntry portTemplate = record_from(*entry);
        // The slot is counted before it is filled and stays counted if the creation fails. Code
        // that walks the counted slots must therefore expect a null list among them.
        ++masterList.portCount;
        const uint32_t status = CreateVirtualPortList(masterList.portCount - 1u, &portTemplate, entry);
        if (status != 0)
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "InitializeQoSList: Failed to add physical port %s to Master List (error=%d)",
                           morix::colon_wwn(entry->WWPN).data(), static_cast<int>(status));
    }
    QoSListInitialized = 1;
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "InitializeQoSList: %u physical port list(s)", masterList.portCount);
    return 0;
}

// Walks the whole index rather than the counted part, taking a reference to each slot so that
// free_list can clear it. Pointers to lists or records obtained earlier are dangling afterwards.
// With the flag back at 0, the next function that needs the lists builds them anew from the
// adapter list.
void FreeQoSList(void) {
    for (QoSvPortList*& list : masterList.index) {
        if (list == nullptr) continue;
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "FreeQoSList: Freeing the list of physical port %s",
                       morix::colon_wwn(list->WWPN).data());
        free_list(list);
    }
    masterList.portCount = 0;
    QoSListInitialized = 0;
}

void PrintQoSList(void) {
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "PrintQoSList: portCount=%u", masterList.portCount);
    for (uint32_t slot = 0; slot < counted_slots(); ++slot) {
        const QoSvPortList* list = masterList.index[slot];
        if (list == nullptr) {
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "PrintQoSList: [%u] The list is empty", slot);
            continue;
        }
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "PrintQoSList: [%u] Physical port %s", slot,
                       morix::colon_wwn(list->WWPN).data());
        if (list->pHead == nullptr) TUVOLogMessage(MESSAGE_TYPE_DEBUG, "PrintQoSList: [%u] No vPorts", slot);
        for_each_record(*list, [&](const QoSvPortEntry& record) {
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "PrintQoSList: [%u]   vPort %s vPortId=%u", slot,
                           morix::colon_wwn(record.WWPN).data(), record.vPortId);
        });
    }
}

// Makes the list of one physical port in an empty slot and then adds its virtual ports. The
// template supplies the port's own settings and the adapter entry its virtual port names; without
// an entry the list is created with no records.
uint32_t CreateVirtualPortList(uint32_t slot, const QoSvPortEntry* portTemplate, const AdapterListEntry* entry) {
    if (portTemplate == nullptr) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "CreateVirtualPortList: Can't create Port");
        return MORIX_QOS_NO_TEMPLATE;
    }
    // A slot beyond the table, or one that already owns a list, is never written.
    if (slot >= QOS_MAX_PORT_LISTS || masterList.index[slot] != nullptr ||
        InitPortList(&masterList.index[slot]) == 0) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "CreateVirtualPortList: Can't create Port List");
        return MORIX_QOS_LIST_NOT_CREATED;
    }
    // The settings are copied before records are added, because AddNodeToPortList looks at the
    // list's QoSType to decide whether the bandwidth budget has to be worked out.
    QoSvPortList& list = *masterList.index[slot];
    std::memcpy(list.WWPN, portTemplate->WWPN, ADAPTER_WWN_SIZE);
    list.PhysicalPort = portTemplate->PhysicalPort;
    list.QoSType = portTemplate->QoSType;
    list.QoSBwType = portTemplate->QoSBwType;
    list.QoSVal = static_cast<uint16_t>(portTemplate->QoSVal);
    if (entry == nullptr) return 0;

    uint32_t status = 0;
    for (std::size_t i = 0; i < ADAPTER_VPORT_SLOTS; ++i) {
        const uint8_t* wwpn = entry->VPortWWPN[i];
        if (IsWwpnValid(wwpn) == 0) continue;
        // The name is kept at its slot number even if the virtual port gets no record below.
        // FindTargetVirtualList later indexes this array with a record's vPortId, so the names
        // must keep the positions they have in the adapter entry.
        std::memcpy(list.vPortWWPN[i], wwpn, ADAPTER_WWN_SIZE);
        const AdapterListEntry* vport = FindAdapterInAdapterListByWWN(wwpn);
        // A name without an adapter entry, or whose device cannot do QoS, is passed over without
        // an error. The status of the previous virtual port is left as it was.
        if (vport == nullptr || IsQoSSupportedDevice(vport->DeviceID) == 0) continue;
        const QoSvPortEntry record = record_from(*vport);
        status = AddVirtualPortToVirtualList(slot, &record);
        if (status != 0)
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "InitializeQoSList: Failed to add vPort %s to Master List (error=%d)",
                           morix::colon_wwn(wwpn).data(), static_cast<int>(status));
    }
    return status;
}

// Adds a heap copy of the given record, so the caller may pass a local variable, as
// CreateVirtualPortList does. On success the copy belongs to the list and is freed with it.
uint32_t AddVirtualPortToVirtualList(uint32_t slot, const QoSvPortEntry* record) {
    QoSvPortList* list = slot < QOS_MAX_PORT_LISTS ? masterList.index[slot] : nullptr;
    QoSvPortEntry* copy = nullptr;
    if (record == nullptr || list == nullptr || InitPort(&copy) == 0) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "AddVirtualPortToVirtualList: No record, no list or no memory (slot %u)",
                       slot);
        return MORIX_QOS_PORT_NOT_ADDED;
    }
    // The copy takes over the chain links of the source as well. That does no harm, because
    // AddNodeToPortList sets both links when it appends the record.
    CopyPort(copy, record);
    // A status other than 0 need not mean that the record was refused. The budget is worked out
    // after the copy has been linked, so MORIX_QOS_BUDGET_EXCEEDED comes back with the record
    // already in the chain, and freeing it then would leave the list pointing at released memory.
    const uint32_t status = AddNodeToPortList(list, copy);
    // A refused record is in no chain, so nothing else would free it.
    if (status == MORIX_QOS_CHAIN_FULL) CoreFree(copy);
    return status;
}

// Allocates an empty record that the caller then owns. The result is 1 for success and 0 for
// failure, the reverse of the status codes used by the functions around it.
uint32_t InitPort(QoSvPortEntry** out) {
    if (out == nullptr) return 0;
    *out = static_cast<QoSvPortEntry*>(CoreZMalloc(sizeof(QoSvPortEntry)));
    return *out != nullptr ? 1 : 0;
}

// Follows the same convention as InitPort: 1 means a list was allocated. The list must start out
// zeroed, since AddNodeToPortList reads pHead and NumOfVirtualPorts of a fresh list without
// setting them first.
uint32_t InitPortList(QoSvPortList** out) {
    if (out == nullptr) return 0;
    *out = static_cast<QoSvPortList*>(CoreZMalloc(sizeof(QoSvPortList)));
    return *out != nullptr ? 1 : 0;
}

void CopyPort(QoSvPortEntry* to, const QoSvPortEntry* from) {
    if (to != nullptr && from != nullptr) *to = *from;
}

// Links a record at the end of the chain and takes it into the list's count. The list keeps the
// pointer itself, so the record must come from the heap and must not be in another chain.
uint32_t AddNodeToPortList(QoSvPortList* list, QoSvPortEntry* record) {
    if (list == nullptr || record == nullptr) return MORIX_QOS_PORT_NOT_ADDED;
    // The limit is tested before the record is touched. On this refusal the caller still owns the
    // record, which is what AddVirtualPortToVirtualList relies on when it frees its copy.
    if (list->NumOfVirtualPorts >= QOS_MAX_VPORTS_PER_LIST) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "AddNodeToPortList: Can't handle more than %d virtual ports",
                       QOS_MAX_VPORTS_PER_LIST);
        return MORIX_QOS_CHAIN_FULL;
    }
    record->pNext = nullptr;
    if (list->pHead == nullptr) {
        record->pPrev = nullptr;
        list->pHead = record;
    } else {
        // The end is found by walking from the head, and pTail is set afterwards. Appending keeps
        // the records in the order they were added, and GetVirtualPortIndex reports positions in
        // that order.
        QoSvPortEntry* last = list->pHead;
        while (last->pNext != nullptr) last = last->pNext;
        last->pNext = record;
        record->pPrev = last;
    }
    list->pTail = record;
    ++list->NumOfVirtualPorts;
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "AddNodeToPortList: vPort %s is record %d", morix::colon_wwn(record->WWPN).data(),
                   list->NumOfVirtualPorts);
    // A list shared out by bandwidth has its budget recalculated with the new record included. A
    // list by priority has no budget to keep, so its additions end with 0.
    return list->QoSType == QOS_TYPE_BANDWIDTH ? InitializePortListValues(list) : 0;
}

// Compares the address with the lists in the counted slots and does not read through the given
// pointer, so a pointer to a list that has been freed can be tested as well. The test is whether a
// slot was found, not its number, so a match in slot 0 counts as valid.
uint32_t IsVirtualListValid(const QoSvPortList* list) {
    return list != nullptr && find_list([&](const QoSvPortList& listed) { return &listed == list; }) ? 1 : 0;
}

// Works like IsVirtualListValid, by address alone, across the chains of the counted lists. A copy
// of a listed record is therefore not valid, even though its contents match.
uint32_t IsVirtualPortValid(const QoSvPortEntry* record) {
    return record != nullptr && find_record([&](const QoSvPortEntry& r) { return &r == record; }) ? 1 : 0;
}

QoSvPortList* GetVirtualPortList(const uint8_t* vportWwpn) {
    const auto place = find_vport("GetVirtualPortList", vportWwpn);
    return place ? masterList.index[place->slot] : nullptr;
}

// Returns the slot in the master list. Slot 0 is a real result, so callers have to compare with
// QOS_NOT_FOUND instead of testing for zero.
uint32_t GetVirtualPortListIndex(const uint8_t* vportWwpn) {
    const auto place = find_vport("GetVirtualPortListIndex", vportWwpn);
    return place ? place->slot : QOS_NOT_FOUND;
}

// Matches the name of the port that owns the list. GetVirtualPortList, in contrast, matches the
// names of the records inside, so the two are not interchangeable for the same WWPN.
QoSvPortList* GetPhysicalPortList(const uint8_t* physicalWwpn) {
    if (physicalWwpn == nullptr) return nullptr;
    const auto slot = find_list([&](const QoSvPortList& list) { return same_wwn(list.WWPN, physicalWwpn); });
    return slot ? masterList.index[*slot] : nullptr;
}

QoSvPortEntry* GetVirtualPort(const uint8_t* vportWwpn) {
    const auto place = find_vport("GetVirtualPort", vportWwpn);
    return place ? place->record : nullptr;
}

// The position counts from 0 at the head of the record's own chain. It is not the vPortId, which
// can differ when name slots before it were empty or got no record.
uint32_t GetVirtualPortIndex(const uint8_t* vportWwpn) {
    const auto place = find_vport("GetVirtualPortIndex", vportWwpn);
    return place ? place->position : QOS_NOT_FOUND;
}

uint32_t FindTargetVirtualList(const QoSvPortEntry* record) {
    // An id beyond the slots names no slot of any list.
    if (record == nullptr || record->vPortId >= QOS_MAX_VPORTS_PER_LIST) return QOS_NOT_FOUND;
    // Looks in the lists' name slots rather than in their chains. A record with vPortId 3 is
    // compared with the fourth name of each list, and the first list with the same name there is
    // the target. This also finds the list for a virtual port that has no record yet.
    const auto slot = find_list(
        [&](const QoSvPortList& list) { return same_wwn(list.vPortWWPN[record->vPortId], record->WWPN); });
    return slot.value_or(QOS_NOT_FOUND);
}

// The text lives in a buffer of the calling thread and is overwritten by that thread's next call.
// Two names needed at once, for example in one print call, must be copied first.
const char* GetWwpn(const uint8_t* wwpn) {
    printWwpn = wwpn != nullptr ? morix::colon_wwn(wwpn) : morix::ColonWwn{};
    return printWwpn.data();
}

void PrintWwpn(const uint8_t* wwpn) {
    if (wwpn != nullptr) zefxPrint("%s", GetWwpn(wwpn));
}

// The record is tested before its field is read, and setting_text answers a missing record before
// it looks at the value. The four functions after this one follow the same pattern.
const char* PrintQoSType(const QoSvPortEntry* record) {
    return setting_text(kTypeSetting, record, record ? record->QoSType : 0);
}
const char* PrintBwType(const QoSvPortEntry* record) {
    return setting_text(kBwTypeSetting, record, record ? record->QoSBwType : 0);
}
const char* PrintPriorityLevel(const QoSvPortEntry* record) {
    return setting_text(kPrioritySetting, record, record ? record->QoSVal : 0);
}
const char* PrintLock(const QoSvPortEntry* record) {
    return setting_text(kLockSetting, record, record ? record->QoSSettingLock : 0);
}
const char* PrintEnable(const QoSvPortEntry* record) {
    return setting_text(kEnableSetting, record, record ? record->QoSSettingEnable : 0);
}

const char* GetVirtualPortStr(const QoSvPortEntry* record) {
    // A missing record, or one whose type is neither priority nor bandwidth, is described by this
    // single blank, so the caller gets a printable text in those cases too.
    std::string text = " ";
    if (record != nullptr && record->QoSType == QOS_TYPE_PRIORITY) {
        text = std::string(" ") + PrintQoSType(record) + " " + PrintPriorityLevel(record) + " " + PrintEnable(record);
    } else if (record != nullptr && record->QoSType == QOS_TYPE_BANDWIDTH) {
        // A share is held as a percentage even when it is to be shown as a rate. For the rate form
        // it is converted with the record's own port speed, so the same share prints differently
        // on ports of different speed.
        char value[48];
        if (record->QoSBwType == QOS_BW_TYPE_PERCENT)
            std::snprintf(value, sizeof value, " [%d%%]", record->QoSVal);
        else if (record->QoSBwType == QOS_BW_TYPE_RATE)
            std::snprintf(value, sizeof value, " [%1.02f Gbps]",
                          static_cast<double>(
                              PercentageToSpeed(static_cast<uint16_t>(record->QoSVal), record->PortSpeed)));
        else
            std::snprintf(value, sizeof value, " [X]");
        text = std::string(" ") + PrintQoSType(record) + " " + PrintBwType(record) + value + " " + PrintEnable(record) +
               " " + PrintLock(record) + kBarIndent;
        // One block is added per started two percent: a share of 24 gives 12 blocks and a share of
        // 25 gives 13. A share of 0 or less gives none. The size test stops the loop for a large
        // stored share, whose further blocks would not fit the buffer.
        for (int percent = 0; percent < record->QoSVal && text.size() < kSummarySize - 1; percent += kPercentPerBlock)
            text += kBarBlock;
    }
    // The bar is what a text too long for the buffer loses.
    std::snprintf(summary_text, sizeof summary_text, "%s", text.c_str());
    // Points into the calling thread's buffer, so the text is valid until that thread asks for
    // another summary.
    return summary_text;
}

// ---- Bandwidth allocation ---------------------------------------------------

uint32_t SetMaxPercentageBW(QoSvPortList* list, int16_t percent) {
    // Changes the budget alone. MaxRemainingPercentageBW keeps its old value until
    // CalculateRemainingPercentageBW runs, so a caller that needs the remainder has to call that
    // function afterwards.
    if (list == nullptr) return MORIX_QOS_NULL_LIST;
    if (percent > 100) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "SetMaxPercentageBW: Invalid MaxPercentage: %d", percent);
        return MORIX_QOS_PERCENT_TOO_HIGH;
    }
    list->MaxPercentageBW = percent;
    return 0;
}

// Puts the list back on the general budget and derives the remainder from it. A limit set earlier
// with SetMaxPercentageBW is lost, and that also happens when a record is added to a bandwidth
// list.
uint32_t InitializePortListValues(QoSvPortList* list) {
    if (list == nullptr) return 0xFFFFFFFFu;
    list->MaxPercentageBW = MAX_BW_PERCENTAGE;
    return CalculateRemainingPercentageBW(list);
}

// Works out what is left once the fixed shares are taken off. With a budget of 100, locked shares
// of 30 and 20 and a disabled port holding 10, the remainder is 40. Shares that are enabled and
// unlocked are not subtracted, because they can be reduced to make room for another port.
uint32_t CalculateRemainingPercentageBW(QoSvPortList* list) {
    if (list == nullptr) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "CalculateRemainingPercentageBW: Detected invalid pointer");
        return MORIX_QOS_NULL_LIST;
    }
    const uint16_t locked = share_sum(list, is_locked);
    const uint16_t reserved = share_sum(list, is_reserved);
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "CalculateRemainingPercentageBW: Max=%d Locked=%d Reserved=%d",
                   list->MaxPercentageBW, static_cast<int16_t>(locked), static_cast<int16_t>(reserved));
    // The locked shares alone decide about the overflow, and on failure the old remainder stays in
    // place. Reserved shares are not part of this test, so a success can leave a negative
    // remainder: locked 80 and reserved 30 out of 100 give -10.
    if (list->MaxPercentageBW < static_cast<int16_t>(locked)) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "CalculateRemainingPercentageBW: Percentage overflow: %d",
                       static_cast<int16_t>(locked));
        return MORIX_QOS_BUDGET_EXCEEDED;
    }
    list->MaxRemainingPercentageBW = static_cast<int16_t>(list->MaxPercentageBW - locked - reserved);
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "CalculateRemainingPercentageBW: Remaining=%d", list->MaxRemainingPercentageBW);
    return 0;
}

// Adds the shares of the records whose enable flag is 0 or 1, whatever their lock state, to a
// value the caller wants included. To replace a share rather than add one, the caller has to
// subtract the former share itself, as StealPercentFromOthers does.
uint16_t GetTotalPercentageBW(const QoSvPortList* list, int16_t included) {
    const uint16_t total = static_cast<uint16_t>(
        included + share_sum(list, [](const QoSvPortEntry& r) { return r.QoSSettingEnable <= 1; }));
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "GetTotalPercentageBW: Total=%u", total);
    return total;
}

uint8_t GetNumOfUnlockedPorts(const QoSvPortList* list) { return record_count(list, is_unlocked); }
uint8_t GetNumOfLockedPorts(const QoSvPortList* list) { return record_count(list, is_lock_set); }
// Sums by the lock flag alone, so disabled ports are included here and in GetLockedPercentBw. The
// locked sum in CalculateRemainingPercentageBW leaves out disabled ports and can be smaller.
uint16_t GetUnlockedPercentBw(const QoSvPortList* list) { return share_sum(list, is_unlocked); }
uint16_t GetLockedPercentBw(const QoSvPortList* list) { return share_sum(list, is_lock_set); }

// Counts one percent for each other unlocked record instead of adding up their shares. With four
// unlocked records, one of them the given record, the result is 3.
uint16_t GetUnlockedReservedPercentBw(const QoSvPortEntry* record, const QoSvPortList* list) {
    if (record == nullptr) return 0;
    const uint16_t reserved = record_count(
        list, [&](const QoSvPortEntry& r) { return is_unlocked(r) && !same_wwn(r.WWPN, record->WWPN); });
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "GetUnlockedReservedPercentBw: Reserved BW=%d%%\n", reserved);
    return reserved;
}

// Orders for qsort with the largest share first and, between equal shares, the higher vPortId
// first. The share weighs 256 times the id: 20 percent with id 5 gives 5125 and precedes 20
// percent with id 3, which gives 5123, while 21 percent with id 0 gives 5376 and precedes both.
// This holds for ids below 256.
int CompareBw(const void* a, const void* b) {
    const auto& first = *static_cast<const QoSBwCandidate*>(a);
    const auto& second = *static_cast<const QoSBwCandidate*>(b);
    return (second.percent * 256 + second.vPortId) - (first.percent * 256 + first.vPortId);
}

// Sets one record's share and keeps it if the list's budget still works out. The record must
// already be of the bandwidth type and should be in the given list, since the check adds up the
// records of that list.
uint32_t SetQoSValType(QoSvPortEntry* record, QoSvPortList* list, int16_t percent) {
    if (record == nullptr || list == nullptr) return MORIX_QOS_NULL_LIST;
    // The conversion to an unsigned number covers both ends with one comparison: -1 becomes 65535
    // and is refused just like 101.
    if (static_cast<uint16_t>(percent) > 100) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "SetQoSValType: Invalid percentage %d", percent);
        return MORIX_QOS_PERCENT_TOO_HIGH;
    }
    if (record->QoSType != QOS_TYPE_BANDWIDTH) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "SetQoSValType: vPort %s is not set to QoS by bandwidth (QoSType=%u)",
                       morix::colon_wwn(record->WWPN).data(), record->QoSType);
        return MORIX_QOS_NOT_BY_BANDWIDTH;
    }
    // The new share has to be in the record before the budget is calculated, because the
    // calculation reads the records. The former value is kept so that a refusal leaves the record
    // as it was. A share that is unlocked and enabled does not enter the locked sum, so it cannot
    // cause the refusal itself.
    const int16_t former = record->QoSVal;
    record->QoSVal = percent;
    const uint32_t status = CalculateRemainingPercentageBW(list);
    if (status != 0) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "SetQoSValType: Restoring QoSVal %d (status=%u)", former, status);
        record->QoSVal = former;
    }
    return status;
}

// Lowers the other ports' shares until the new percentage fits. The record's own share is read but
// not written, so the caller sets it afterwards; SetPercentBwFor does this. Shares are first
// scaled by the factor, then whatever is still too much is taken one percent at a time.
uint32_t StealPercentFromOthers(QoSvPortEntry* record, QoSvPortList* list, int16_t newPercent, float factor) {
    if (record == nullptr || list == nullptr) return MORIX_QOS_NULL_LIST;
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "StealPercentFromOthers: NewQoSVal=%d factor=%f", newPercent,
                   static_cast<double>(factor));
    for_each_record(*list, [&](QoSvPortEntry& r) {
        // Scaling applies to enabled, unlocked shares of other ports. Locked shares are fixed, and
        // disabled ones are left out of this step, though an unlocked disabled record can still be
        // a candidate for the passes below.
        if (is_shared(r) && r.QoSVal > 0 && !same_wwn(r.WWPN, record->WWPN)) r.QoSVal = scaled_share(r.QoSVal, factor);
    });
    // The record's former share is inside the sum and about to be replaced, so it is subtracted.
    // For shares of 20, 40 and 40 with the first to become 50, the total is 50 + 100 - 20 = 130,
    // which is 30 above a budget of 100.
    uint16_t total = static_cast<uint16_t>(GetTotalPercentageBW(list, newPercent) - record->QoSVal);
    if (total <= list->MaxPercentageBW) return 0;

    std::vector<QoSBwCandidate> candidates = candidates_besides(*list, *record);
    log_candidates("candidate", candidates);
    std::qsort(candidates.data(), candidates.size(), sizeof(QoSBwCandidate), CompareBw);
    log_candidates("sorted", candidates);
    // Continues that case: each pass takes one percent from both other ports, so after 15 passes
    // they stand at 25 each and the total is 100. Spreading the loss this way lowers the
    // candidates evenly until one of them reaches 0.
    while (total > list->MaxPercentageBW) {
        // Shares that no budget check covers (a lock state other than 0 or
        // 1) can keep the total above the budget once the candidates are at
        // 0: the passes end when one takes nothing.
        if (take_one_percent_each(*list, *record, candidates, total) == 0) {
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "StealPercentFromOthers: Nothing left to take, total=%u", total);
            break;
        }
    }
    return 0;
}

// Makes room for a larger share and decides how strongly the other ports are reduced. If the
// budget already has enough free bandwidth, the share is set directly and nobody else changes.
uint32_t StealPercentBwFor(QoSvPortEntry* record, QoSvPortList* list, int16_t newPercent) {
    if (record == nullptr || list == nullptr) return MORIX_QOS_NULL_LIST;
    const uint32_t status = CalculateRemainingPercentageBW(list);
    if (status != 0) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "StealPercentBwFor: Failed to calculate remaining percentage");
        return status;
    }
    // This is the budget less locked and reserved shares, so it is the most that the unlocked,
    // enabled ports can hold together. A request above it cannot be met by reducing them and is
    // refused before a share is changed.
    const int16_t remaining = list->MaxRemainingPercentageBW;
    if (remaining < newPercent) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG,
                       "StealPercentBwFor: Overflow error, NewQoSVal=%d, vPortList->MaxRemainingPercentageBW=%d, "
                       "vPort->QoSVal=%d",
                       newPercent, remaining, record->QoSVal);
        return MORIX_QOS_BUDGET_EXCEEDED;
    }
    const uint16_t unlocked = GetUnlockedPercentBw(list);
    // What remains when the unlocked shares keep their present size, the record's own included. It
    // can be negative when those shares already exceed the remainder, and then a request of 0 or
    // more goes on to the reduction.
    const auto free = static_cast<int16_t>(remaining - unlocked);
    if (newPercent <= free) return SetQoSValType(record, list, newPercent);

    // Take a remainder of 100 and unlocked shares of 20, 40 and 40, the first to become 50. Then
    // free is 0, steal is 50 and share is 100 - 20 - 0 = 80, the part held by the other two. The
    // quotient is a whole number, here 0, so nothing is scaled and the percent passes make the
    // room. A quotient of 1 or more brings the others to 0.
    const auto steal = static_cast<int16_t>(newPercent - free);
    const auto share = static_cast<int16_t>(remaining - record->QoSVal - free);
    // A locked record's own share can make `share` negative; a negative
    // factor would raise the others, so it counts as none.
    const int quotient = share == 0 ? 0 : steal / share;
    const float factor = static_cast<float>(std::max(quotient, 0));
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "StealPercentBwFor: free=%d steal=%d share=%d factor=%f", free, steal, share,
                   static_cast<double>(factor));
    return StealPercentFromOthers(record, list, newPercent, factor);
}

// Entry point for changing a share. Lowering needs no room and is set at once; an equal or higher
// value first makes room and then writes the share. The optional flag is set to 1 on that second
// path, so it also reports an unchanged value.
uint32_t SetPercentBwFor(QoSvPortEntry* record, QoSvPortList* list, int16_t percent, uint32_t* raised) {
    if (record == nullptr || list == nullptr) return MORIX_QOS_NULL_LIST;
    if (record->QoSVal > percent) return SetQoSValType(record, list, percent);
    const uint32_t status = StealPercentBwFor(record, list, percent);
    if (status == 0) {
        if (raised != nullptr) *raised = 1;
        return SetQoSValType(record, list, percent);
    }
    if (status == MORIX_QOS_BUDGET_EXCEEDED)
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "SetPercentBwFor: Percentage overflow error");
    else
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "SetPercentBwFor: Error setting bandwidth percentage, status=%d",
                       static_cast<int>(status));
    return status;
}

float GetQoSMaxLineRate(uint32_t portSpeed) {
    // A listed speed must match exactly. There is no rounding to the nearest row, so a speed
    // between two rows gets the rate for unlisted speeds.
    for (const LineRate& entry : kLineRates)
        if (entry.port_speed == portSpeed) return entry.rate;
    return kUnlistedLineRate;
}

// Expresses a rate as whole percent of the port's line rate: 4.25 Gb/s on an 8 Gb/s port is 50,
// and 3 Gb/s is 35.29, cut to 35. Because of the cut, converting back with PercentageToSpeed can
// give a lower rate than the one put in. Results above 100 are possible and are left to the
// caller.
uint16_t SpeedToPercentage(uint32_t portSpeed, float rate) {
    const float percent = rate / GetQoSMaxLineRate(portSpeed) * 100.0f;
    // Truncated toward zero; what no share can be is held at the ends.
    const uint16_t whole = !(percent > 0.0f) ? 0 : percent >= 65535.0f ? 65535 : static_cast<uint16_t>(percent);
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "SpeedToPercentage: %f Gb/s of %u Gb/s = %u%%", static_cast<double>(rate),
                   portSpeed, whole);
    return whole;
}

float PercentageToSpeed(uint16_t percent, uint32_t portSpeed) {
    // For example, 50 percent on an 8 Gb/s port gives 4.25, which is returned unchanged. Ten
    // percent gives 0.85, falls under the scaling below and comes back as 0.8704.
    float rate = static_cast<float>(percent) * GetQoSMaxLineRate(portSpeed) / 100.0f;
    // A share below 1 Gb/s is scaled from a decimal to a binary thousand.
    if (rate < 1.0f) rate = rate * 1024.0f / 1000.0f;
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "PercentageToSpeed: %u%% of %u Gb/s = %f Gb/s", percent, portSpeed,
                   static_cast<double>(rate));
    return rate;
}

// Tells the largest share a virtual port could be given, or 0 when there is no answer: no type
// requested, no list, no record, or a type other than bandwidth. The lists are built if needed,
// and the list's budget is put back to the general one before the calculation.
uint16_t GetMaxQoSBandWidthValue(const uint8_t* vportWwpn, int32_t qosType) {
    if (qosType == -1) return 0;
    if (QoSListInitialized == 0) InitializeQoSList();
    QoSvPortList* list = GetVirtualPortList(vportWwpn);
    if (list == nullptr) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "GetMaxQoSBandWidthValue: Detected an invalid vPort List");
        return 0;
    }
    SetMaxPercentageBW(list, MAX_BW_PERCENTAGE);
    const QoSvPortEntry* record = GetVirtualPort(vportWwpn);
    if (record == nullptr || IsVirtualListValid(list) == 0 || IsVirtualPortValid(record) == 0) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "GetMaxQoSBandWidthValue: Detected an invalid vPort");
        return 0;
    }
    if (qosType != QOS_TYPE_BANDWIDTH) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "GetMaxQoSBandWidthValue: Detected invalid QoSType=%d", qosType);
        return 0;
    }
    // Locked and reserved shares above the budget leave nothing: the largest
    // value is never below 0 (read as an unsigned value it would wrap).
    const int remaining = CalculateRemainingPercentageBW(list) == 0
                              ? list->MaxRemainingPercentageBW
                              : list->MaxPercentageBW - static_cast<int>(GetLockedPercentBw(list));
    // With locked shares of 80 and reserved ones of 30 the remainder is -10. Held at 0 it is
    // reported as nothing left, whereas the plain conversion to 16 bits would report 65526.
    const auto largest = static_cast<uint16_t>(std::max(remaining, 0));
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "GetMaxQoSBandWidthValue: %u%%", largest);
    return largest;
}

uint32_t GetDeviceMaxVportsSupportQOS(const SDMDevice* /*device*/) { return MORIX_QOS_MAX_VPORTS; }

// Drops the head without freeing what hangs on it. Requests already in the chain have to be
// released with FreeQoSLunList first.
void InitQoSLunList(void) { gQoSLunList = nullptr; }

QoSLunRequest* GetQoSLunList(void) { return gQoSLunList; }

// Records the level wanted for one LUN of one target. A pair that is already listed gets the new
// level in place, so the last request for it wins and the chain holds one entry per pair. Without
// a port name nothing is added and the result is still 0.
uint32_t AddQoSLunToList(const uint8_t* wwpn, uint16_t lunId, uint8_t level) {
    if (wwpn == nullptr) return 0;
    if (QoSLunRequest* listed = find_lun_request(wwpn, lunId)) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "AddQoSLunToList: Updating lun id %u QoS %u -> %u", lunId, listed->QoSLevel,
                       level);
        listed->QoSLevel = level;
        return 0;
    }
    auto* request = static_cast<QoSLunRequest*>(CoreZMalloc(sizeof(QoSLunRequest)));
    if (request == nullptr) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "AddQoSLunToList: Unable to allocate memory!");
        return MORIX_TOOL_OUT_OF_MEMORY;
    }
    std::memcpy(request->WWPN, wwpn, sizeof request->WWPN);
    request->LunID = lunId;
    request->QoSLevel = level;
    // Walking with a pointer to the link, not to the element, lets an empty chain and a filled one
    // be handled by the same assignment: the link that is null is either the head itself or the
    // Next of the last request.
    QoSLunRequest** tail = &gQoSLunList;
    while (*tail != nullptr) tail = &(*tail)->Next;
    *tail = request;
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "AddQoSLunToList: Added lun id %u QoS %u", lunId, level);
    return 0;
}

void FreeQoSLunList(void) {
    morix::free_chain(gQoSLunList, &QoSLunRequest::Next, [](const QoSLunRequest& request) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "FreeQoSLunList: Freeing lun id %d...", request.LunID);
    });
}

}  // extern "C"

// ---- QoS settings -----------------------------------------------------------

namespace {

// These are the texts written to the preference file. On reading, just this word stands for 1 and
// other stored texts count as 0, so changing it would turn states already stored as true into
// false.
constexpr const char* kStateTrue = "true";
constexpr const char* kStateFalse = "false";

bool is_priority_level(int32_t level) {
    return level == QOS_PRIORITY_LOW || level == QOS_PRIORITY_MEDIUM || level == QOS_PRIORITY_HIGH;
}

bool is_qos_type(uint32_t type) { return type == QOS_TYPE_PRIORITY || type == QOS_TYPE_BANDWIDTH; }

bool is_bw_type(uint32_t bwType) { return bwType == QOS_BW_TYPE_PERCENT || bwType == QOS_BW_TYPE_RATE; }

// Separates records with a virtual port id in the settings range from the rest. What a failed test
// means is left to the callers: IsVirtualPortLocked then answers locked and IsVirtualPortEnabled
// answers not enabled, the restrictive answer in both cases.
bool carries_settings(const QoSvPortEntry* record) {
    return record != nullptr && record->vPortId < QOS_SETTINGS_VPORT_LIMIT;
}

// Both pointers are looked up in the master list separately. Whether the record belongs to the
// given list is not part of the test, so callers have to pass a matching pair, as the budget is
// calculated on the list.
bool valid_record_and_list(const QoSvPortEntry* record, const QoSvPortList* list) {
    return IsVirtualPortValid(record) != 0 && IsVirtualListValid(list) != 0;
}

void build_lists_when_needed() {
    if (QoSListInitialized == 0) InitializeQoSList();
}

// A list setter on the physical port's list; 0 when the port has none.
uint32_t set_physical_port_list(const char* caller, const uint8_t* physicalWwpn,
                                uint32_t (*set)(QoSvPortList*, uint32_t), uint32_t value) {
    // A missing name is an error, but a port without a list ends with 0, so callers cannot tell
    // from the status that nothing was set. The lists are built before the lookup, since otherwise
    // the first request after a start or a FreeQoSList would find none.
    if (physicalWwpn == nullptr) return MORIX_QOS_NULL_LIST;
    build_lists_when_needed();
    QoSvPortList* list = GetPhysicalPortList(physicalWwpn);
    if (IsVirtualListValid(list) == 0) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: No list of physical port %s", caller,
                       morix::colon_wwn(physicalWwpn).data());
        return 0;
    }
    return set(list, value);
}

// One stored state: its key endings, its codes and the entry field it
// falls back on.
struct StateForm {
    const char* setter;
    const char* getter;
    // The vPort ending follows the id and the physical ending follows a fixed mark, so the two
    // kinds of key stay distinct even when both endings are the same text.
    const char* vport_ending;     // after ".vp<id>"
    const char* physical_ending;  // after ".vpp"
    // store_state also returns this code when the preference file cannot be locked or opened, for
    // either kind of port. The code for physical ports is used when the value could not be
    // written, or when a vPort's physical port is not found.
    uint32_t not_stored_vport;
    uint32_t not_stored_physical;
    // Names the field of the adapter entry that read_state answers with when the file holds no
    // usable state. Being a pointer to a member, it lets one function serve both the enable and
    // the lock state.
    uint16_t AdapterListEntry::*entry_value;
};
constexpr StateForm kEnableState{"SetQoSEnableState",
                                 "GetQoSEnableState",
                                 ".qos.enable",
                                 ".qos.enable",
                                 MORIX_QOS_VPORT_ENABLE_NOT_STORED,
                                 MORIX_QOS_PORT_ENABLE_NOT_STORED,
                                 &AdapterListEntry::QoSSettingEnable};
// Here the two endings differ, unlike those of the enable state. They are part of the keys in the
// preference file, so altering one would make the states stored under the old key unreachable.
constexpr StateForm kLockState{"SetQoSLockState",
                               "GetQoSLockState",
                               ".lock.enable",
                               ".qos.lock",
                               MORIX_QOS_VPORT_LOCK_NOT_STORED,
                               MORIX_QOS_PORT_LOCK_NOT_STORED,
                               &AdapterListEntry::QoSSettingLock};

// The key of a port's state: a vPort's carries its physical port's names
// and its own id; nothing when a vPort has no physical port.
std::optional<std::string> state_key(const AdapterListEntry& entry, const StateForm& form, uint32_t kind) {
    const bool vport = kind == QOS_STATE_KIND_VPORT;
    // A vPort's key starts with the names of its physical port, so the states of one adapter's
    // ports share a prefix. For a physical port the entry's own names are used.
    const AdapterListEntry* named = vport ? FindPhysicalAdapterEntryByVirtualPortInAdapterList(&entry) : &entry;
    if (named == nullptr) return std::nullopt;
    std::string key = morix::port_key_prefix(named->WWNN, named->WWPN);
    // For a vPort with id 3 the prefix is followed by ".vp3.qos.enable" or ".vp3.lock.enable", for
    // a physical port by ".vpp.qos.enable" or ".vpp.qos.lock". An id is written in digits, so it
    // cannot produce the "p" of the physical form.
    key += vport ? ".vp" + std::to_string(entry.vPortId) + form.vport_ending : std::string(".vpp") + form.physical_ending;
    return key;
}

// The stored text of `key`, nothing when the key is missing. The file's
// lines are at most PREF_MAX_LINE characters, so the whole value fits.
std::optional<std::string> stored_value(std::FILE* stream, const std::string& key) {
    char value[TUVO_PREF_VALUE_SIZE] = {};
    if (TUVOPrefGetProperty(stream, key.c_str(), value) != 0) return std::nullopt;
    return std::string(value);
}

// Writes one state to the preference file if it differs from what is stored. The order is fixed:
// form the key, take the lock, read the old value, then rewrite. The adapter entry itself is not
// changed here; SetvPortQoS updates its fields separately.
uint32_t store_state(const StateForm& form, const AdapterListEntry* entry, const char* value, uint32_t kind) {
    const uint32_t not_opened = form.not_stored_vport;
    if (entry == nullptr || value == nullptr) return not_opened;
    const std::optional<std::string> key = state_key(*entry, form, kind);
    if (!key) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: Failed to get the physical port!", form.setter);
        return form.not_stored_physical;
    }
    const uint32_t not_stored = kind == QOS_STATE_KIND_VPORT ? form.not_stored_vport : form.not_stored_physical;
    const char* path = TUVOGetAliasFileName();
    // Another process storing at the same time would replace the file with
    // its own copy and lose this state: one writer at a time, from the read
    // to the rewrite.
    const morix::LibraryLock lock;
    if (!lock.held()) {
        TUVOLogMessage(MESSAGE_TYPE_ERROR, "%s: Unable to lock preference file (%s), %s not stored", form.setter, path,
                       key->c_str());
        return not_opened;
    }
    // Declared outside the block below so that the value outlives the stream. The block closes the
    // file before TUVOPrefSetProperty, which works on the path and not on the stream, rewrites it.
    std::optional<std::string> stored;
    {
        const morix::logfile::FilePtr stream(TUVOOpenPreferenceFile(path, 1));
        if (!stream) {
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "Unable to open preference file (%s).\n", path);
            return not_opened;
        }
        stored = stored_value(stream.get(), *key);
    }
    // An equal value ends the request with success and without a write, so neither the file nor
    // g_bQoSConfigChanged is touched.
    if (stored && striscmp(stored->c_str(), value) == 0) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: The values are the same (%s). No need to update.", form.setter, value);
        return 0;
    }
    // The last argument tells whether the key was found a moment ago. That is still true at this
    // point because the lock has been held since before the read.
    if (TUVOPrefSetProperty(path, key->c_str(), value, stored ? 1 : 0) != TUVO_PREF_OK) {
        if (kind == QOS_STATE_KIND_VPORT)
            TUVOLogMessage(MESSAGE_TYPE_ERROR, "%s: Failed to store %s for vPort %u of %.32s", form.setter, value,
                           entry->vPortId, entry->Model);
        else
            TUVOLogMessage(MESSAGE_TYPE_ERROR, "%s: Failed to store %s for adapter instance %u of %.32s", form.setter,
                           value, entry->Instance, entry->Model);
        return not_stored;
    }
    // A key added for the first time changes no stored value.
    if (stored) g_bQoSConfigChanged = 1;
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: %s=%s", form.setter, key->c_str(), value);
    return 0;
}

// Answers with the stored state or, when there is no physical port, no readable file or no such
// key, with the field of the adapter entry. Without an entry the answer is 0, which means disabled
// for one state and unlocked for the other.
uint32_t read_state(const StateForm& form, const AdapterListEntry* entry, char* text, uint32_t kind) {
    if (entry == nullptr) return 0;
    const uint32_t fallback = entry->*form.entry_value;
    const std::optional<std::string> key = state_key(*entry, form, kind);
    if (!key) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: Failed to get the physical port!", form.getter);
        return fallback;
    }
    const morix::logfile::FilePtr stream(TUVOOpenPreferenceFile(TUVOGetAliasFileName(), 0));
    if (!stream) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: Unable to open preference file (%s).", form.getter,
                       TUVOGetAliasFileName());
        return fallback;
    }
    const std::optional<std::string> stored = stored_value(stream.get(), *key);
    if (!stored) return fallback;
    // The caller's text is written just when a stored value was found and is left alone on the
    // fallback paths, so a caller that reads it should fill it beforehand. The buffer must hold
    // QOS_STATE_TEXT_SIZE characters.
    if (text != nullptr) std::snprintf(text, QOS_STATE_TEXT_SIZE, "%s", stored->c_str());
    const uint32_t state = striscmp(stored->c_str(), kStateTrue) == 0 ? 1 : 0;
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: %s=%s (%u)", form.getter, key->c_str(), stored->c_str(), state);
    return state;
}

const char* state_text(bool on) { return on ? kStateTrue : kStateFalse; }

// Sets the lock flag, then recalculates the budget.
uint32_t set_lock(QoSvPortEntry* record, QoSvPortList* list, uint16_t lock, bool enable) {
    // The flags are changed first, because the calculation below sorts the records into locked and
    // reserved by reading them. A status other than 0 leaves the flags as set here.
    record->QoSSettingLock = lock;
    if (enable) record->QoSSettingEnable = 1;
    return CalculateRemainingPercentageBW(list);
}

// The adapter entry of a list record takes its settings; a priority level
// the adapter list cannot hold becomes low.
void commit_record(const QoSvPortEntry& record) {
    AdapterListEntry* vport = FindAdapterInAdapterListByWWN(record.WWPN);
    // The adapter list may have lost the port since the QoS lists were built. Such a record is
    // passed over, and the rest of the list is still committed.
    if (vport == nullptr) return;
    vport->QoSSettingEnable = record.QoSSettingEnable;
    vport->QoSSettingLock = record.QoSSettingLock;
    vport->QoSType = record.QoSType;
    vport->QoSBandwidthType = record.QoSBwType;
    vport->QoSVal = static_cast<uint16_t>(record.QoSVal);
    if (vport->QoSType == QOS_TYPE_PRIORITY) {
        if (!is_priority_level(vport->QoSVal)) {
            // The correction is made in the adapter entry alone. The list record keeps its value,
            // so a later commit meets the same value and corrects it again.
            vport->QoSVal = QOS_PRIORITY_LOW;
            UpdateAdapterEntryInAdapterList(vport);
        }
    } else if (vport->QoSType != QOS_TYPE_BANDWIDTH) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "CommitChangesToAdapterList: Unknown QoSType = %d, QoSVal = %d",
                       vport->QoSType, vport->QoSVal);
    }
}

void commit_list(const QoSvPortList& list) {
    // The physical port takes the list's type with a fixed value, 0 for bandwidth or the low level
    // for priority. The shares and levels that matter are those of the virtual ports, which are
    // committed one by one below.
    if (AdapterListEntry* physical = FindAdapterInAdapterListByWWN(list.WWPN)) {
        if (list.QoSType == QOS_TYPE_BANDWIDTH) {
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "CommitChangesToAdapterList: Updating PHY QOS_BY_BANDWIDTH");
            physical->QoSType = QOS_TYPE_BANDWIDTH;
            physical->QoSVal = 0;
        } else if (list.QoSType == QOS_TYPE_PRIORITY) {
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "CommitChangesToAdapterList: Updating PHY QOS_BY_PRIORITY");
            physical->QoSType = QOS_TYPE_PRIORITY;
            physical->QoSVal = QOS_PRIORITY_LOW;
        }
    }
    int16_t committed = 0;
    // Bounded by the list's count as well as by the end of the chain, so a mismatch between the
    // two ends the walk early instead of extending it.
    for (const QoSvPortEntry* record = list.pHead; record != nullptr && committed < list.NumOfVirtualPorts;
         record = record->pNext, ++committed)
        commit_record(*record);
}

// What a record of a port's list breaks when the port's type is `type`;
// `total` adds up the bandwidth shares that fit. 0 when nothing.
uint32_t record_fault(QoSvPortEntry& record, uint16_t type, int& total) {
    // A record of another type is changed on the spot and still reported, because the new type has
    // yet to be sent to the port. The caller reacts to the report by applying type and value
    // again. Its share is not added to the total in that round.
    if (record.QoSType != type) {
        record.QoSType = type == QOS_TYPE_BANDWIDTH ? QOS_TYPE_BANDWIDTH : QOS_TYPE_PRIORITY;
        return MORIX_QOS_TYPE_REFUSED;
    }
    if (record.QoSType == QOS_TYPE_PRIORITY) return is_priority_level(record.QoSVal) ? 0 : MORIX_QOS_LEVEL_REFUSED;
    if (record.QoSType != QOS_TYPE_BANDWIDTH) return MORIX_QOS_TYPE_REFUSED;
    // A share that does not fit is left out of the total, so later records are measured against
    // the accepted ones. After shares of 70, a share of 40 is refused because 110 is above 100,
    // while a following 30 still fits exactly.
    if (record.QoSVal < 0 || record.QoSVal > 100 || total + record.QoSVal > 100) return MORIX_QOS_PERCENT_TOO_HIGH;
    total += record.QoSVal;
    return 0;
}

// What SetvPortQoS's enable request finds wrong with the entry's current
// values when no type is requested: true when they go back to the default.
bool needs_reset(const AdapterListEntry& entry) {
    if (entry.QoSType == QOS_TYPE_BANDWIDTH) {
        build_lists_when_needed();
        const QoSvPortList* list = GetVirtualPortList(entry.WWPN);
        if (list == nullptr ||
            GetTotalPercentageBW(list, static_cast<int16_t>(entry.QoSVal)) <= MAX_BW_PERCENTAGE)
            return false;
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "SetvPortQoS: Detected invalid bandwidth value, it will be set to default");
        return true;
    }
    if (entry.QoSType == QOS_TYPE_PRIORITY) {
        if (is_priority_level(entry.QoSVal)) return false;
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "SetvPortQoS: Detected invalid priority value, it will be set to default");
        return true;
    }
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "SetvPortQoS: Unknown QoSType = %d, QoSVal = %d", entry.QoSType, entry.QoSVal);
    return false;
}

}  // namespace

extern "C" {

// Set to 1 by store_state when a key that already existed receives a different value. A key
// written for the first time leaves it as it is.
uint32_t g_bQoSConfigChanged = 0;

// Sets the level of a record that is already on priority. The type has to be changed first, which
// is why ValidateQoSTypeAndValue calls SetListQoSType before this function.
uint32_t SetPriority(QoSvPortEntry* record, int32_t level) {
    if (record == nullptr) return MORIX_QOS_NULL_LIST;
    if (record->QoSType != QOS_TYPE_PRIORITY) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "SetPriority: vPort %s is not set to QoS by priority",
                       morix::colon_wwn(record->WWPN).data());
        return MORIX_QOS_TYPE_REFUSED;
    }
    if (!is_priority_level(level)) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "SetPriority: Invalid priority level: %d", level);
        return MORIX_QOS_LEVEL_REFUSED;
    }
    record->QoSVal = static_cast<int16_t>(level);
    return 0;
}

// Changes the type and leaves QoSVal alone, so the value may be out of place for the new type
// until it is set. Callers follow up with SetPriority or SetPercentBwFor where the value matters.
uint32_t SetQosType(QoSvPortEntry* record, uint32_t type) {
    if (record == nullptr) return MORIX_QOS_NULL_LIST;
    if (!is_qos_type(type)) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "SetQosType: Invalid QoSType: %u", type);
        return MORIX_QOS_TYPE_REFUSED;
    }
    if (record->QoSType != type) record->QoSType = static_cast<uint16_t>(type);
    return 0;
}

uint32_t SetBwType(QoSvPortEntry* record, uint32_t bwType) {
    if (record == nullptr) return MORIX_QOS_NULL_LIST;
    if (!is_bw_type(bwType)) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "SetBwType: Invalid QoSBwType: %u", bwType);
        return MORIX_QOS_TYPE_REFUSED;
    }
    record->QoSBwType = static_cast<uint16_t>(bwType);
    return 0;
}

// Switches a port's list and its records together, so that the ports sharing one physical port do
// not mix priority and bandwidth. The type is checked before the list is touched, so SetQosType
// cannot refuse a record halfway through.
uint32_t SetListQoSType(QoSvPortList* list, uint32_t type) {
    if (!is_qos_type(type)) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "SetListQoSType: Invalid QoSType: %d!", static_cast<int>(type));
        return MORIX_QOS_TYPE_REFUSED;
    }
    if (IsVirtualListValid(list) == 0) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "SetListQoSType: Invalid vPortList reference!");
        return MORIX_QOS_NULL_LIST;
    }
    uint32_t status = 0;
    // The list's own value and budget are reset on a real change of type. Setting the same type
    // again keeps a limit made with SetMaxPercentageBW, yet still brings stray records into line
    // below.
    if (list->QoSType != type) {
        list->QoSType = static_cast<uint16_t>(type);
        if (type == QOS_TYPE_BANDWIDTH) {
            list->QoSVal = 0;
            // The budget is calculated from the values the records hold at this moment, former
            // levels included. If it fails, the records are switched all the same and the status
            // is returned afterwards.
            status = InitializePortListValues(list);
        } else {
            list->QoSVal = QOS_PRIORITY_LOW;
        }
    }
    // The records keep their values: a level becomes a share of the same
    // number, and the other way round.
    for_each_record(*list, [&](QoSvPortEntry& record) { SetQosType(&record, type); });
    return status;
}

// Sets whether shares are shown as percent or as a rate, for the list and its records alike. The
// shares stay percentages, so no budget has to be recalculated.
uint32_t SetListBwType(QoSvPortList* list, uint32_t bwType) {
    if (!is_bw_type(bwType)) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "SetListBwType: Invalid QoSType: %d!", static_cast<int>(bwType));
        return MORIX_QOS_TYPE_REFUSED;
    }
    if (IsVirtualListValid(list) == 0) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "SetListBwType: Invalid vPortList reference!");
        return MORIX_QOS_NULL_LIST;
    }
    list->QoSBwType = static_cast<uint16_t>(bwType);
    for_each_record(*list, [&](QoSvPortEntry& record) { SetBwType(&record, bwType); });
    return 0;
}

uint32_t SetAdapterListQoSType(const uint8_t* physicalWwpn, uint32_t type) {
    return set_physical_port_list("SetAdapterListQoSType", physicalWwpn, SetListQoSType, type);
}

uint32_t SetAdapterListQoSBwType(const uint8_t* physicalWwpn, uint32_t bwType) {
    return set_physical_port_list("SetAdapterListQoSBwType", physicalWwpn, SetListBwType, bwType);
}

// The port stays enabled or disabled as it was. For an enabled port, locking moves its share into
// the locked sum, so the returned status can be MORIX_QOS_BUDGET_EXCEEDED.
uint32_t LockVirtualPort(QoSvPortEntry* record, QoSvPortList* list) {
    if (!valid_record_and_list(record, list)) return MORIX_QOS_NULL_LIST;
    return set_lock(record, list, 1, false);
}

uint32_t UnlockVirtualPort(QoSvPortEntry* record, QoSvPortList* list) {
    if (!valid_record_and_list(record, list)) return MORIX_QOS_NULL_LIST;
    return set_lock(record, list, 0, false);
}

// Tests the vPort id instead of looking the record up in the master list, unlike LockVirtualPort.
// Record and list are used as passed in, so they have to belong together.
uint32_t LockAndEnableVirtualPort(QoSvPortEntry* record, QoSvPortList* list) {
    if (!carries_settings(record)) return MORIX_QOS_NO_VPORT;
    return set_lock(record, list, 1, true);
}

uint32_t UnlockAndEnableVirtualPort(QoSvPortEntry* record, QoSvPortList* list) {
    if (!carries_settings(record)) return MORIX_QOS_NO_VPORT;
    return set_lock(record, list, 0, true);
}

uint32_t IsVirtualPortLocked(const QoSvPortEntry* record) {
    return carries_settings(record) ? record->QoSSettingLock : 1;
}

uint32_t IsVirtualPortEnabled(const QoSvPortEntry* record) {
    return carries_settings(record) ? record->QoSSettingEnable : 0;
}

uint32_t EnableVirtualPort(QoSvPortEntry* record, QoSvPortList* list) {
    if (!valid_record_and_list(record, list)) return MORIX_QOS_NULL_LIST;
    if (!carries_settings(record)) return MORIX_QOS_DISABLED;
    // An enabled port is left untouched, value included. The corrections of level and share below
    // therefore apply just at the change from disabled to enabled.
    if (record->QoSSettingEnable == 1) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "EnableVirtualPort: Port %s is already enabled",
                       morix::colon_wwn(record->WWPN).data());
        return 0;
    }
    record->QoSSettingEnable = 1;
    if (record->QoSType == QOS_TYPE_PRIORITY) {
        if (!is_priority_level(record->QoSVal)) record->QoSVal = QOS_PRIORITY_LOW;
        return 0;
    }
    if (record->QoSType != QOS_TYPE_BANDWIDTH) return MORIX_QOS_TYPE_REFUSED;
    // Enabling a locked port moves its share from the reserved sum, which the overflow test
    // ignores, to the locked sum, which it checks. With other locked shares of 70 and 40 for this
    // port the sum is 110, so the share is set to 0 and the port is still enabled.
    const uint32_t status = CalculateRemainingPercentageBW(list);
    if (status == MORIX_QOS_BUDGET_EXCEEDED) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG,
                       "EnableVirtualPort: The existing QoSVal caused overflow.  Resetting QoSVal...");
        record->QoSVal = 0;
        return 0;
    }
    return status;
}

uint32_t DisableVirtualPort(QoSvPortEntry* record, QoSvPortList* list) {
    if (!valid_record_and_list(record, list)) return MORIX_QOS_NULL_LIST;
    // The share is kept, and the next budget calculation counts it as reserved. Enabling the port
    // later can thus bring the same share back.
    record->QoSSettingEnable = 0;
    return 0;
}

uint32_t SetQoSEnableState(const AdapterListEntry* entry, const char* value, uint32_t kind) {
    return store_state(kEnableState, entry, value, kind);
}

uint32_t SetQoSLockState(const AdapterListEntry* entry, const char* value, uint32_t kind) {
    return store_state(kLockState, entry, value, kind);
}

uint32_t GetQoSEnableState(const AdapterListEntry* entry, char* text, uint32_t kind) {
    return read_state(kEnableState, entry, text, kind);
}

uint32_t GetQoSLockState(const AdapterListEntry* entry, char* text, uint32_t kind) {
    return read_state(kLockState, entry, text, kind);
}

// Applies a requested type and value to one virtual port and commits the lists to the adapter
// list. A type of -1 asks for nothing. The type belongs to the whole physical port, so a request
// for one vPort switches its neighbours as well.
uint32_t ValidateQoSTypeAndValue(const uint8_t* vportWwpn, int32_t type, int32_t value, uint32_t* raised) {
    if (type == -1) return 0;
    build_lists_when_needed();
    QoSvPortList* list = GetVirtualPortList(vportWwpn);
    QoSvPortEntry* record = GetVirtualPort(vportWwpn);
    if (!valid_record_and_list(record, list)) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "ValidateQoSTypeAndValue: Detected an invalid vPort or vPort List");
        return MORIX_QOS_NULL_LIST;
    }
    if (type == QOS_TYPE_PRIORITY) {
        // The level is checked first, so that an invalid one is refused before the list's type
        // changes. SetPriority comes last because it accepts just records already on priority.
        if (!is_priority_level(value) || SetListQoSType(list, QOS_TYPE_PRIORITY) != 0 || SetPriority(record, value) != 0)
            return MORIX_QOS_LEVEL_REFUSED;
        CommitChangesToAdapterList();
        return 0;
    }
    if (type != QOS_TYPE_BANDWIDTH) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "ValidateQoSTypeAndValue: Detected invalid QoSType=%d", type);
        return MORIX_QOS_TYPE_REFUSED;
    }
    if (const uint32_t status = SetListQoSType(list, QOS_TYPE_BANDWIDTH); status != 0) return status;
    // The value of this request is a percentage, so the list is put on that form before the share
    // is set, even if it was shown as a rate before.
    if (const uint32_t status = SetListBwType(list, QOS_BW_TYPE_PERCENT); status != 0) return status;
    // A share is a 16-bit number. A value beyond it is held at its end rather
    // than cut down into a share that looks valid; it is refused all the same.
    const auto percent = static_cast<int16_t>(std::clamp<int32_t>(value, INT16_MIN, INT16_MAX));
    // Gathered in a local variable first. SetPercentBwFor may set its flag and still fail at the
    // final write, while the caller's flag should change just on success. For a value of 70000,
    // held at 32767, the budget test refuses it; for -5 the range test does.
    uint32_t made_room = 0;
    if (const uint32_t status = SetPercentBwFor(record, list, percent, &made_room); status != 0) return status;
    CommitChangesToAdapterList();
    if (made_room != 0 && raised != nullptr) *raised = 1;
    return 0;
}

// Puts the new type and value into the matching record and then checks the records of the counted
// lists against that type. A record with a fault is sent to its port again. The result is the last
// fault found, even when it has been applied again, or the error that ended the walk.
uint32_t ValidateAndAdjustQoSList(const AdapterListEntry* vport, uint16_t type, int16_t value) {
    if (counted_slots() == 0) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "ValidateAndAdjustQoSList: QoS List is empty");
        return 0;
    }
    if (vport == nullptr) return MORIX_QOS_NULL_LIST;
    uint32_t status = 0;
    bool reapplied = false;
    for (uint32_t slot = 0; slot < counted_slots(); ++slot) {
        QoSvPortList* list = masterList.index[slot];
        if (list == nullptr) continue;
        if (list->pHead == nullptr) {
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "ValidateAndAdjustQoSList: [%u] The list has no vPorts", slot);
            continue;
        }
        // The total starts anew for each list, because each physical port has its own hundred
        // percent.
        int total = 0;
        for (QoSvPortEntry* record = list->pHead; record != nullptr; record = record->pNext) {
            if (same_wwn(record->WWPN, vport->WWPN)) {
                // The record takes the requested values before it is checked, so they pass through
                // the same test as the neighbours' and count towards the total in chain order.
                record->QoSType = type;
                record->QoSVal = value;
            }
            const uint32_t fault = record_fault(*record, type, total);
            if (fault == 0) continue;
            status = fault;
            TUVOLogMessage(MESSAGE_TYPE_DEBUG,
                           "ValidateAndAdjustQoSList: About to update subsequent vPort due to error status=%d, WWPN=%s",
                           static_cast<int>(fault), morix::colon_wwn(record->WWPN).data());
            const SDMDevice* device = FindDeviceInDeviceListByDeviceWWPN(record->WWPN);
            // Both early ends skip the commit below, so corrections already made in the list
            // records have not reached the adapter list at that point.
            if (device == nullptr) return MORIX_QOS_VPORT_DEVICE_MISSING;
            if (const uint32_t update = UpdatevPortQoSTypeAndValue(device, type, record->QoSVal); update != 0)
                return update;
            reapplied = true;
        }
    }
    if (reapplied) CommitChangesToAdapterList();
    return status;
}

uint32_t CommitChangesToAdapterList(void) {
    if (counted_slots() == 0) TUVOLogMessage(MESSAGE_TYPE_DEBUG, "CommitChangesToAdapterList: QoS List is empty");
    for (uint32_t slot = 0; slot < counted_slots(); ++slot)
        if (const QoSvPortList* list = masterList.index[slot]) commit_list(*list);
    return 0;
}

// Handles lock, enable and type with value in this order, and the later steps depend on the
// earlier ones. States are read through the preference file with the adapter entry as fallback.
// MORIX_QOS_NOTHING_CHANGED is returned when there is no entry or when nothing was requested.
uint32_t SetvPortQoS(const SDMDevice* device, uint32_t type, int32_t lock, int32_t enable, int32_t value) {
    uint32_t result = MORIX_QOS_NOTHING_CHANGED;
    AdapterListEntry* entry = FindAdapterInAdapterListBySDMDevice(device);
    if (entry == nullptr) return result;
    const uint32_t enabled = GetQoSEnableState(entry, nullptr, QOS_STATE_KIND_VPORT);
    if (enabled == 0) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "SetvPortQoS: QoS settings is currently disabled with selected virtual port %d",
                       entry->vPortId);
        return MORIX_QOS_DISABLED;
    }
    const uint32_t locked = GetQoSLockState(entry, nullptr, QOS_STATE_KIND_VPORT);
    // A state that was not stored ends the request: what follows would
    // otherwise report success over it.
    bool locking_now = false;
    if (lock != QOS_STATE_UNCHANGED && static_cast<uint32_t>(lock) != locked) {
        result = SetQoSLockState(entry, state_text(lock != 0), QOS_STATE_KIND_VPORT);
        if (result != 0) return result;
        // Locking an unlocked port may come together with a new type and value. The flag lets
        // those pass the lock test further down, and the entry is marked as locked after they have
        // been written. Without it, the request would be refused by its own lock.
        if (locked == 0)
            locking_now = true;
        else
            entry->QoSSettingLock = lock != 0 ? 1 : 0;
    } else if (lock != QOS_STATE_UNCHANGED) {
        // The port is already in the requested lock state. That counts as success instead of as
        // nothing changed.
        result = 0;
    }
    bool reset = false;
    if (enable != QOS_STATE_UNCHANGED && static_cast<uint32_t>(enable) != enabled) {
        result = SetQoSEnableState(entry, state_text(enable != 0), QOS_STATE_KIND_VPORT);
        if (result != 0) return result;
        if (enable != 0 && type == QOS_TYPE_UNCHANGED) reset = needs_reset(*entry);
        entry->QoSSettingEnable = enable != 0 ? 1 : 0;
    }
    // A request about the states alone ends here with the outcome of the last state handled. What
    // follows writes type and value.
    if (type == QOS_TYPE_UNCHANGED && !reset) return result;
    if (!locking_now && entry->QoSSettingLock != 0 && !reset) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "SetvPortQoS: vPort %d is locked", entry->vPortId);
        return MORIX_QOS_VPORT_LOCKED;
    }
    int32_t new_type = static_cast<int32_t>(type);
    int32_t new_value = value;
    if (reset) {
        // The default keeps the type the entry already has and replaces the value: the low level
        // for priority, a share of 0 for bandwidth.
        const bool priority = entry->QoSType == QOS_TYPE_PRIORITY;
        new_type = priority ? QOS_TYPE_PRIORITY : QOS_TYPE_BANDWIDTH;
        new_value = priority ? QOS_PRIORITY_LOW : 0;
    }
    entry->QoSType = static_cast<uint16_t>(new_type);
    entry->QoSVal = static_cast<uint16_t>(new_value);
    if (locking_now) entry->QoSSettingLock = 1;
    const uint32_t status = UpdatevPortQoSTypeAndValue(device, new_type, new_value);
    if (status != 0)
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "SetvPortQoS: Failed to update vPort QoS type and value, status=%d",
                       static_cast<int>(status));
    return status;
}

// Packs type and value into a request for the device's instance and vPort id. The request is owned
// by the CoreBlock and released on return, so UpdateAdapterQoS must not keep the pointer; here it
// reads the fields for the log.
uint32_t UpdatevPortQoSTypeAndValue(const SDMDevice* device, int32_t type, int32_t value) {
    if (device == nullptr) return MORIX_QOS_NULL_LIST;
    const morix::CoreBlock<AdapterQoSRequest> request(
        static_cast<AdapterQoSRequest*>(CoreZMalloc(sizeof(AdapterQoSRequest))));
    if (!request) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "UpdatevPortQoSTypeAndValue: Unable to allocate memory!");
        return MORIX_TOOL_OUT_OF_MEMORY;
    }
    request->Instance = device->DeviceNumber;
    request->vPortId = GetVirtualPortID(device);
    request->QoSType = type;
    request->QoSVal = value;
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "UpdatevPortQoSTypeAndValue: instance %u vPort %u QoSType=%d QoSVal=%d",
                   request->Instance, request->vPortId, type, value);
    return UpdateAdapterQoS(device, request.get());
}

uint32_t UpdateAdapterQoS(const SDMDevice* /*device*/, const AdapterQoSRequest* request) {
    // The adapter holds no QoS of its own here: types and values live in the
    // lists and the adapter list until the next device build.
    if (request != nullptr)
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "UpdateAdapterQoS: vPort %u QoSType=%d QoSVal=%d", request->vPortId,
                       request->QoSType, request->QoSVal);
    return 0;
}

}  // extern "C"

// ---- LUN QoS requests -------------------------------------------------------
// The texts of the LUN QoS command, the per-LUN levels of a target shown and
// applied, and the port's levels saved to flash.

namespace {

using morix::inventory::format_message;
using morix::xml::status_or_line;

// A LUN QoS text (leading blanks removed) needs at least this many characters.
constexpr std::size_t kLunQoSMinLength = 5;
// Each LUN ID is read from at most this many characters.
constexpr std::size_t kLunIdChars = 15;
// ParseQoSCommandLineInput enforces this limit and the next one. They are tighter than the 16-bit
// and 8-bit outputs, so 256 would fit the LUN output and is still refused.
constexpr long long kHighestLunId = 255;
constexpr long long kHighestLunQoSLevel = 3;
// The size of the level table in bytes. show_lun_level and apply_levels compare a LUN ID with it
// before using the ID as an index, since a request can carry an ID up to 65535.
constexpr std::size_t kLunQoSLevels = sizeof(SD_LUN_QOS{}.LunQosData);
constexpr CoreYdqType kFirstLunQoSSaveChip = 24;
constexpr int kLunQoSParseInvalid = ERROR_CODE;
// Returned when no opening bracket is found. parse_invalid recognises it because its low 16 bits,
// read as a signed number, are -1.
constexpr int kLunQoSNoTypeStart = -1;
// Numbers far larger than any field are held here, never wrapped.
constexpr long long kNumberCap = 100'000'000'000'000'000LL;

// The words that set the type word, searched with case in this order; the
// first found decides. A text with neither keeps the previous word.
struct LunQoSTypeWord {
    const char* word;
    uint16_t flag;
};
constexpr LunQoSTypeWord kLunQoSTypeWords[] = {{"Target", TYPE_TARGET}, {"Lun", TYPE_LUN}};

// The type word of the last parse, kept from one text to the next.
uint16_t g_lunQoSDataType = 0;

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool parse_invalid(int result) { return static_cast<int16_t>(result & 0xFFFF) == -1; }

// A number as atoi reads it (blanks, a sign, the leading digits); nothing
// when no digit stands there.
std::optional<long long> read_number(std::string_view text) {
    // For example, " -12a" gives -12 and "+7" gives 7, while "- 5" gives nothing because a digit
    // must follow the sign directly. Callers can thus tell a missing number from a written 0,
    // which atoi cannot.
    std::size_t at = 0;
    while (at < text.size() && is_blank(text[at])) ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '-' || text[at] == '+')) negative = text[at++] == '-';
    if (at >= text.size() || !is_digit(text[at])) return std::nullopt;
    long long value = 0;
    // The cap is applied after each digit. Ten times the cap plus 9 is about 10 to the 18th, which
    // still fits a long long, so the multiplication cannot overflow however many digits follow.
    for (; at < text.size() && is_digit(text[at]); ++at) value = std::min(value * 10 + (text[at] - '0'), kNumberCap);
    return negative ? -value : value;
}

std::string_view bounded(const char* text, std::size_t length, std::size_t limit) {
    return {text, std::min(length, limit)};
}

// What one LUN QoS text holds; the values whole, as written.
struct LunQoSText {
    // Starts as invalid, so the early returns of the parser report a failure without setting it.
    // The optional values stay empty until they were read, and an empty value is not written to
    // the caller's output.
    int result = kLunQoSParseInvalid;
    std::optional<long long> low, high, level;
};

// The level's text: after the first '=' (the text's start without one) and
// its blanks, the trailing characters that are not digits dropped.
struct LevelText {
    int position;
    std::string_view digits;
};
LevelText level_text(const char* text) {
    // In "Lun[0-5]= 2 x" the position is that of the 2, and the trailing blank and letter are
    // dropped. A minus sign in front of the digits is kept, so a negative level can be seen and
    // refused later. A text without digits after the sign leaves nothing.
    const int equals = indexOf(text, STR_DATA_START, 0);
    int at = equals < 0 ? 0 : equals + 1;
    while (is_blank(text[at])) ++at;
    std::string_view rest(text + at);
    while (!rest.empty() && !is_digit(rest.back())) rest.remove_suffix(1);
    return {at, rest};
}

// The LUN IDs between the '[' at `open` and the first ']' after it: one
// number, or two around a '-'. A bracket without ']' or without a number in
// a place holds no range.
bool read_lun_range(const char* text, int open, LunQoSText& parsed) {
    const int close = indexOf(text, STR_TYPE_END, open + 1);
    if (close < 0) return false;
    const int minus = indexOf(text, DATA_FLAG_NUM, open + 1);
    const char* first = text + open + 1;
    // A '-' counts just inside the brackets, so one that belongs to the level behind them does not
    // make a range. "[3-9]" gives 3 and 9, "[5]" gives 5 twice, while "[-3]" and "[3-]" lack a
    // number and fail. Whether the first is above the second is not checked here.
    if (minus >= 0 && minus < close) {
        int after = minus + 1;
        while (is_blank(text[after])) ++after;
        parsed.low = read_number(bounded(first, static_cast<std::size_t>(minus - open - 1), kLunIdChars));
        parsed.high = read_number(bounded(text + after, static_cast<std::size_t>(std::max(close - after, 0)), kLunIdChars));
    } else {
        parsed.low = read_number(bounded(first, static_cast<std::size_t>(close - open - 1), kLunIdChars));
        parsed.high = parsed.low;
    }
    return parsed.low.has_value() && parsed.high.has_value();
}

// One LUN QoS text parsed; leading blanks are removed from it in place.
LunQoSText parse_lun_qos_text(char* text) {
    LunQoSText parsed;
    if (text == nullptr) return parsed;
    skipWhiteSpace(text);
    if (std::strlen(text) < kLunQoSMinLength) return parsed;
    if (text[0] == STR_COMMENT) {
        // A comment asks for nothing: the empty range.
        g_lunQoSDataType = TYPE_UNKNOWN;
        // With a low end of 1 and a high end of 0, the loop in BuildQoSLunList does not run once,
        // so a comment line passes through the callers as a success that adds no request.
        parsed.result = 0;
        parsed.low = 1;
        parsed.high = 0;
        return parsed;
    }
    for (const auto& [word, flag] : kLunQoSTypeWords) {
        if (std::strstr(text, word) != nullptr) {
            g_lunQoSDataType = flag;
            break;
        }
    }
    const int open = indexOf(text, STR_TYPE_START, 0);
    if (open < 0) {
        parsed.result = kLunQoSNoTypeStart;
        return parsed;
    }
    // "[" first names no LUN QoS item.
    if (open == 0) return parsed;
    // Added to the type word, whether that was found in this text or kept from an earlier one.
    // ParseQoSFileInput tests this bit afterwards.
    g_lunQoSDataType |= TYPE_NUM;
    if (!read_lun_range(text, open, parsed)) return parsed;
    const LevelText level = level_text(text);
    // The range has been read by now and stays in the result although the text is invalid.
    // parseQoSDataType still hands it out, so its callers must look at the return value before
    // using the outputs.
    if (level.digits.empty()) return parsed;
    parsed.level = read_number(level.digits).value_or(0);
    parsed.result = level.position;
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "parseQoSDataType: position %d type 0x%x", parsed.result, g_lunQoSDataType);
    return parsed;
}

template <typename T>
bool fits(const std::optional<long long>& value) {
    // An empty value fits, since nothing will be written for it. A negative one does not, as the
    // outputs are unsigned.
    return !value || (*value >= 0 && *value <= static_cast<long long>(std::numeric_limits<T>::max()));
}

template <typename T>
void put(T* out, const std::optional<long long>& value) {
    if (out != nullptr && value) *out = static_cast<T>(*value);
}

// The three outputs written (each when given) with values that fit them.
void put_outputs(uint16_t* low, uint16_t* high, uint8_t* level, long long first, long long last, long long wanted) {
    put(low, std::optional(first));
    put(high, std::optional(last));
    put(level, std::optional(wanted));
}

std::string lun_qos_adapter_text(const SDMDevice& device, const char* format) {
    // The format must take the device number first and the model text second. The messages of the
    // LUN QoS functions that name the HBA are written for this order.
    return format_message(format, device.DeviceNumber, morix::inventory::raw_model(device).c_str());
}

constexpr const char* kLunQoSNotSupported = "LUN QoS feature is not supported with HBA %u (%s)!";

// The display's and the apply's first steps: the target among the port's
// discovered targets, or the result to end with.
struct LunQoSTarget {
    SDMTarget* target = nullptr;
    int result = 0;
};
LunQoSTarget find_lun_qos_target(SDMDevice* device, const uint8_t* wwpn) {
    if (device == nullptr) {
        status_or_line(1, morix::kAdapterNotFoundText);
        return {nullptr, MORIX_TOOL_ADAPTER_NOT_FOUND};
    }
    // The query answers 0 when LUN QoS can be used, contrary to what its name suggests; another
    // value ends the command with the message.
    if (CoreIsLunQoSEnable(device) != 0) {
        status_or_line(1, lun_qos_adapter_text(*device, kLunQoSNotSupported));
        return {nullptr, MORIX_LUN_QOS_UNSUPPORTED};
    }
    // Both a missing port name and an unknown target give no target together with the result 0.
    // Callers therefore have to test the target pointer and not the result, and then return the
    // result as it is.
    if (wwpn == nullptr) return {};
    SDMTarget* target = FindTargetInTargetListByWWPN(device, wwpn);
    if (target == nullptr)
        status_or_line(1, format_message("Specified device not found (%s)!", morix::colon_wwn(wwpn).data()));
    return {target, 0};
}

// The target's current levels into a new record: 0, 115, or 106 after the
// message.
int read_current_levels(SDMDevice& device, const uint8_t* wwpn, morix::CoreBlock<SD_LUN_QOS>& levels) {
    levels.reset(static_cast<SD_LUN_QOS*>(CoreZMalloc(sizeof(SD_LUN_QOS))));
    if (!levels) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "LUN QoS: Unable to allocate memory!");
        return MORIX_TOOL_OUT_OF_MEMORY;
    }
    // The record carries the target's name into the query, so it must be filled in before
    // CoreGetTargetLunQoSData is called.
    std::memcpy(levels->WWPN, wwpn, sizeof levels->WWPN);
    const int status = CoreGetTargetLunQoSData(&device, levels.get());
    if (status == 0) return 0;
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "LUN QoS: CoreGetTargetLunQoSData failed (%d)", status);
    status_or_line(1,
                   format_message("Unable to read QoS LUN configuration of Target %s", morix::colon_wwn(wwpn).data()));
    return MORIX_LUN_QOS_READ_FAILED;
}

// Each LUN of the target's list, at most its count.
template <typename Visit>
void for_each_lun(const SDMTarget& target, Visit visit) {
    std::uint32_t seen = 0;
    for (const SDMLun* lun = target.TargetLunList.Head; lun != nullptr && seen < target.TargetLunList.Count;
         lun = lun->Next, ++seen)
        visit(*lun);
}

void show_lun_level(const SDMLun& lun, const SD_LUN_QOS& levels) {
    // A LUN ID beyond the level table has no entry to show and is left out.
    if (lun.LunID < kLunQoSLevels) DisplayLunQoSInfo(&lun, levels.LunQosData[lun.LunID]);
}

int display_levels(SDMDevice* device, const uint8_t* wwpn) {
    const LunQoSTarget found = find_lun_qos_target(device, wwpn);
    if (found.target == nullptr) return found.result;
    morix::CoreBlock<SD_LUN_QOS> levels;
    if (const int result = read_current_levels(*device, wwpn, levels); result != 0) return result;
    // Without requests, the levels of the target's listed LUNs are shown. With requests, just the
    // LUNs they name are shown, in the order of the requests and not of the target's own list.
    if (GetQoSLunList() == nullptr) {
        for_each_lun(*found.target, [&](const SDMLun& lun) { show_lun_level(lun, *levels); });
        return 0;
    }
    PrintQoSLunList();
    for (const QoSLunRequest* request = GetQoSLunList(); request != nullptr; request = request->Next)
        for_each_lun(*found.target, [&](const SDMLun& lun) {
            if (lun.LunID == request->LunID) show_lun_level(lun, *levels);
        });
    return 0;
}

// Reads the target's levels, changes those that were requested and writes the whole table back.
// The device is given a full table, so LUNs without a request keep their level just because it was
// read first.
int apply_levels(SDMDevice* device, const uint8_t* wwpn) {
    const LunQoSTarget found = find_lun_qos_target(device, wwpn);
    if (found.target == nullptr) return found.result;
    // Unread levels are never written: zeros would reset every other LUN.
    morix::CoreBlock<SD_LUN_QOS> levels;
    if (const int result = read_current_levels(*device, wwpn, levels); result != 0) return result;
    if (GetQoSLunList() != nullptr) PrintQoSLunList();
    for (const QoSLunRequest* request = GetQoSLunList(); request != nullptr; request = request->Next) {
        if (request->LunID < kLunQoSLevels)
            levels->LunQosData[request->LunID] = request->QoSLevel;
        else
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "SetTargetLunQoSConfig: lun id %u has no QoS level", request->LunID);
    }
    const std::string target = morix::colon_wwn(wwpn).data();
    if (CoreSetTargetLunQoSConfig(device, levels.get()) != 0) {
        status_or_line(1, format_message("Unable to apply LUN QoS configuration for Target %s", target.c_str()));
        return MORIX_LUN_QOS_APPLY_FAILED;
    }
    status_or_line(
        0, format_message("LUN QoS configuration updated. Changes have been applied to Target %s", target.c_str()));
    return 0;
}

// Saves what the adapter currently has applied, so new levels must go through apply_levels first.
// Support for LUN QoS is tested before the chip, and each refusal has its own message and result.
int save_levels(SDMDevice* device) {
    if (device == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
    if (CoreIsLunQoSEnable(device) != 0) {
        status_or_line(1, lun_qos_adapter_text(*device, kLunQoSNotSupported));
        return MORIX_LUN_QOS_UNSUPPORTED;
    }
    if (!morix::fabric::lun_qos_chip_can_save(*device)) {
        status_or_line(1,
                       lun_qos_adapter_text(*device, "Operation not supported or disabled with current HBA %u (%s)!"));
        return MORIX_TOOL_UNSUPPORTED;
    }
    const int status = CoreSaveTargetLunQoSConfig(device, GetPortIndex(device));
    if (status != 0) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "SaveTargetLunQoSConfig: CoreSaveTargetLunQoSConfig failed (%d)", status);
        status_or_line(1, lun_qos_adapter_text(*device, "Unable to save new LUN QoS configuration of HBA %u (%s)!"));
        return MORIX_LUN_QOS_SAVE_FAILED;
    }
    status_or_line(0, lun_qos_adapter_text(*device, "Lun QoS Configuration of HBA %u (%s) has been saved successfully"),
                   true);
    return 0;
}

}  // namespace

bool morix::fabric::lun_qos_chip_can_save(const SDMDevice& device) {
    return CoreGetYDQType(&device) >= kFirstLunQoSSaveChip;
}

extern "C" {

// Parses one text and writes the values that were found. A low or high end beyond 16 bits leaves
// the outputs untouched. A level beyond 8 bits is refused after the range has been written, so an
// invalid result does not mean unchanged outputs.
int parseQoSDataType(char* text, uint16_t* low, uint16_t* high, uint8_t* level) {
    const LunQoSText parsed = parse_lun_qos_text(text);
    // A number is never cut to fit its output.
    if (!fits<uint16_t>(parsed.low) || !fits<uint16_t>(parsed.high)) return kLunQoSParseInvalid;
    put(low, parsed.low);
    put(high, parsed.high);
    if (!fits<uint8_t>(parsed.level)) return kLunQoSParseInvalid;
    put(level, parsed.level);
    return parsed.result;
}

uint16_t getQoSDataType(void) { return g_lunQoSDataType; }

// Reads the level again from the text alone. The result is 0 without a text and -1 when no digit
// follows the '='. Larger numbers are held at the ends of int.
int getQoSValue(const char* text) {
    if (text == nullptr) return 0;
    const LevelText level = level_text(text);
    if (level.digits.empty()) return -1;
    const long long value = read_number(level.digits).value_or(0);
    return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

// Gives the number of bits needed for the number behind the first '-' from the start position on.
// For "[0-5]" that is 5, binary 101, so 3. The result is 0 when there is no '-' or the number is
// 0, and ERROR_CODE for a missing text or a negative number.
int getQoSDataNumSize(const char* text, int start) {
    if (text == nullptr) return ERROR_CODE;
    const int minus = indexOf(text, DATA_FLAG_NUM, std::max(start, 0));
    if (minus < 0) return 0;
    int from = minus + 1;
    while (is_blank(text[from])) ++from;
    const int close = indexOf(text, STR_TYPE_END, from);
    const std::size_t length = close < 0 ? std::strlen(text + from) : static_cast<std::size_t>(close - from);
    const long long number = read_number(bounded(text + from, length, kLunIdChars)).value_or(0);
    if (number < 0) return ERROR_CODE;
    int bits = 0;
    for (auto rest = static_cast<unsigned long long>(number); rest != 0; rest >>= 1) ++bits;
    return bits;
}

uint32_t getQoSDataNumBufUsed(void) { return 0; }

// The strict parser for the command line: it writes the outputs once type, range and level have
// passed, so a refused text leaves them alone. A missing text gives the empty range 1 to 0. A low
// end above the high end is accepted and later adds no request.
int ParseQoSCommandLineInput(char* text, uint16_t* low, uint16_t* high, uint8_t* level) {
    if (text == nullptr) {
        put_outputs(low, high, level, 1, 0, 0);  // the empty range
        return 0;
    }
    const LunQoSText parsed = parse_lun_qos_text(text);
    if (parse_invalid(parsed.result)) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "ParseQoSCommandLineInput:  Invalid input!");
        return MORIX_LUN_QOS_BAD_TEXT;
    }
    if ((g_lunQoSDataType & TYPE_UNKNOWN) != 0)
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "ParseQoSCommandLineInput: Unknown type 0x%x", g_lunQoSDataType);
    // Values the text did not supply count as 0. The numbers are compared in full width, before
    // they are narrowed to the outputs, so 65536 is refused and does not turn into LUN 0.
    const long long first = parsed.low.value_or(0);
    const long long last = parsed.high.value_or(0);
    const long long wanted = parsed.level.value_or(0);
    if (first < 0 || first > kHighestLunId) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "ParseQoSCommandLineInput: Invalid LunId Low=%lld!", first);
        return MORIX_LUN_QOS_BAD_TEXT;
    }
    if (last < 0 || last > kHighestLunId) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "ParseQoSCommandLineInput: Invalid LunId Hi=%lld!", last);
        return MORIX_LUN_QOS_BAD_TEXT;
    }
    if (wanted < 0 || wanted > kHighestLunQoSLevel) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "ParseQoSCommandLineInput: Invalid Lun QoS=%lld!", wanted);
        return MORIX_LUN_QOS_BAD_TEXT;
    }
    put_outputs(low, high, level, first, last, wanted);
    return 0;
}

int ParseQoSFileInput(char* line, uint16_t* low, uint16_t* high, uint8_t* level) {
    // The outputs are cleared first, because the parser writes just the values it found. The
    // caller thus sees zeros and not leftovers of the previous line.
    put_outputs(low, high, level, 0, 0, 0);
    const int position = parseQoSDataType(line, low, high, level);
    if (parse_invalid(position)) return MORIX_LUN_QOS_BAD_TEXT;
    if (line[0] != STR_COMMENT && (g_lunQoSDataType & TYPE_NUM) != 0 &&
        getQoSDataNumSize(line, position) != ERROR_CODE) {
        // A negative result means that no level or a negative one was read, and one above 255 does
        // not fit; the level from the parse stays in both cases.
        const int again = getQoSValue(line);
        if (again >= 0 && again <= UINT8_MAX) put(level, std::optional<long long>(again));
    }
    return 0;
}

// Adds one request per LUN, both ends included: 3 to 5 gives three requests. A low end above the
// high end adds none and returns 0. If memory runs out, the requests added before stay in the
// list.
uint32_t BuildQoSLunList(const uint8_t* wwpn, uint16_t low, uint16_t high, uint8_t level) {
    // A wider counter than the LUN ID: a range up to 65535 ends.
    for (uint32_t lun = low; lun <= high; ++lun)
        if (const uint32_t status = AddQoSLunToList(wwpn, static_cast<uint16_t>(lun), level); status != 0)
            return status;
    return 0;
}

void PrintQoSLunList(void) {
    for (const QoSLunRequest* request = gQoSLunList; request != nullptr; request = request->Next)
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "PrintQoSLunList: target %s lun id %u QoS %u",
                       morix::colon_wwn(request->WWPN).data(), request->LunID, request->QoSLevel);
}

int GetQoSLunValue(char* text) {
    if (text == nullptr) return 0;
    for (char* piece = text; piece != nullptr;) {
        char* comma = std::strchr(piece, ',');
        if (comma != nullptr) *comma = '\0';
        if (std::strchr(piece, DATA_FLAG_NUM) != nullptr) TUVOLogMessage(MESSAGE_TYPE_DEBUG, "GetQoSLunValue: Found range..");
        piece = comma != nullptr ? comma + 1 : nullptr;
    }
    return 0;
}

// The work runs inside at_c_boundary because it builds std::string messages, which can throw,
// while callers reach the function through C linkage. The two functions below are wrapped for the
// same reason.
int DisplayTargetLunQoSConfig(SDMDevice* device, const uint8_t* targetWwpn) {
    return morix::at_c_boundary<morix::ToolIntOutcomes>([&] { return display_levels(device, targetWwpn); });
}

int SetTargetLunQoSConfig(SDMDevice* device, const uint8_t* targetWwpn) {
    return morix::at_c_boundary<morix::ToolIntOutcomes>([&] {
        const int result = apply_levels(device, targetWwpn);
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "SetTargetLunQoSConfig: return %d", result);
        return result;
    });
}

int SaveTargetLunQoSConfig(SDMDevice* device) {
    return morix::at_c_boundary<morix::ToolIntOutcomes>([&] {
        const int result = save_levels(device);
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "SaveTargetLunQoSConfig: return %d", result);
        return result;
    });
}

}  // extern "C"
