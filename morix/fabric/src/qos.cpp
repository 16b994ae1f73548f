// QoS of virtual ports and LUNs: the QoS-capable devices, the per-port QoS
// lists and the texts of their settings, the bandwidth budget of a port's
// virtual ports, line rates and bandwidth shares as rates, the device build's
// consistency checks over a physical port's virtual ports, and the LUN QoS
// request list.
#include "morix/qos.h"

#include "morix/adapterlist.h"
#include "morix/adaptersubsystemid.h"
#include "morix/chiptype.h"
#include "chiptype_internal.h"
#include "coreutil_internal.h"
#include "morix/logmessage.h"
#include "morix/morix_status.h"
#include "morix/npivcli.h"
#include "morix/print.h"
#include "targetmatch.h"
#include "utils_internal.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace {

struct LineRate {
    uint32_t port_speed;  // Gb/s
    float rate;           // Gb/s available to QoS shares
};

constexpr LineRate kLineRates[] = {
    {1, 1.0625f}, {2, 2.125f},  {4, 4.25f},  {8, 8.5f},     {10, 10.52f},  {16, 14.025f},
    {20, 21.04f}, {32, 28.05f}, {64, 57.8f}, {128, 112.2f}, {256, 231.2f},
};
constexpr float kUnlistedLineRate = 21.04f;

constexpr uint16_t kQoSEnabled = 1;
constexpr uint32_t kMaxPercent = 100;

// Chip types below QoS: up to 11, and 13.
bool chip_without_qos(const SDMDevice* device) {
    const CoreYdqType chip = CoreGetYDQType(device);
    return chip <= 11 || chip == 13;
}

// Both tests read the one interface type, so no record passes both today;
// the rule stays so that an FCoE virtual port is never walked.
bool is_fcoe_vport(const SDMDevice* device) { return isFCOeHBA(device) != 0 && isVirtualPortHBA(device) != 0; }

// What a walk does at an empty virtual-port slot.
enum class EmptySlot { skip, end };

// Visits the adapter entries of the physical entry's virtual ports in slot
// order, passing over unset port names and ports without an entry. `visit`
// returns false to end the walk.
template <class Visit>
void for_each_vport(const AdapterListEntry& physical, EmptySlot at_empty, Visit visit) {
    for (const uint8_t* wwpn : physical.VPortWWPN) {
        if (wwpn == nullptr) {
            if (at_empty == EmptySlot::end) return;
            continue;
        }
        if (IsWwpnValid(wwpn) == 0) continue;
        AdapterListEntry* vport = FindAdapterInAdapterListByWWN(wwpn);
        if (vport != nullptr && !visit(*vport)) return;
    }
}

// The device build hands an over-budget virtual port back to the bandwidth
// allocation with its former share. That allocation is not part of the
// library yet: the port keeps the value 0 it was given and the missed
// re-application is logged as an error. No rebuild gets here (it needs a
// virtual port whose QoS setting is enabled), so a test build stops at once
// when anything does.
void ValidateQoSTypeAndValue(const uint8_t* wwpn, uint32_t type, uint16_t former) {
    TUVOLogMessage(MESSAGE_TYPE_ERROR,
                   "AddjustVirtualPortsQoS: Unable to re-apply QoS type %u value %u to vPort %s: no bandwidth "
                   "allocation available",
                   type, former, morix::colon_wwn(wwpn).data());
#ifdef MORIX_TEST_BUILD
    std::abort();
#endif
}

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
struct SettingTexts {
    std::span<const ValueText> listed;
    const char* other;
    const char* no_record;
};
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

template <class List, class Visit>
void for_each_record(List& list, Visit visit) {
    for (auto* record = list.pHead; record != nullptr; record = record->pNext) visit(*record);
}

// Where a record stands: its list's slot and its position in the chain.
struct RecordPlace {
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
        if (list == nullptr) continue;
        uint32_t position = 0;
        for (QoSvPortEntry* record = list->pHead; record != nullptr; record = record->pNext, ++position)
            if (match(*record)) return RecordPlace{slot, position, record};
    }
    return std::nullopt;
}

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

void free_list(QoSvPortList*& list) {
    morix::free_chain(list->pHead, &QoSvPortEntry::pNext);
    CoreFree(list);
    list = nullptr;
}

// ---- Bandwidth allocation ---------------------------------------------------

bool is_locked(const QoSvPortEntry& r) { return r.QoSSettingLock == 1 && r.QoSSettingEnable == 1; }
bool is_reserved(const QoSvPortEntry& r) { return r.QoSSettingEnable == 0; }
bool is_shared(const QoSvPortEntry& r) { return r.QoSSettingLock == 0 && r.QoSSettingEnable == 1; }
bool is_unlocked(const QoSvPortEntry& r) { return r.QoSSettingLock == 0; }
bool is_lock_set(const QoSvPortEntry& r) { return r.QoSSettingLock == 1; }

// The 16-bit sum of the shares of the records `counted` accepts.
template <class Counted>
uint16_t share_sum(const QoSvPortList* list, Counted counted) {
    uint16_t sum = 0;
    if (list == nullptr) return sum;
    for_each_record(*list, [&](const QoSvPortEntry& r) {
        if (counted(r)) sum = static_cast<uint16_t>(sum + r.QoSVal);
    });
    return sum;
}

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
    const float product = (1.0f - factor) * static_cast<float>(share);
    const float rounded = std::trunc(product >= 0.0f ? product + 0.5f : product - 0.5f);
    if (!(rounded > 0.0f)) return 0;
    return rounded >= 32767.0f ? int16_t{32767} : static_cast<int16_t>(rounded);
}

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
        if (&r == &target) return;
        for (const QoSBwCandidate& c : candidates) {
            if (c.vPortId != r.vPortId) continue;
            if (is_unlocked(r) && r.QoSVal > 0 && total > list.MaxPercentageBW) {
                --r.QoSVal;
                --total;
                ++taken;
            }
        }
    });
    return taken;
}

}  // namespace

extern "C" {

QoSLunRequest* gQoSLunList = nullptr;

QoSMasterList masterList = {};
uint32_t QoSListInitialized = 0;
uint32_t g_UpdateQoSList = 1;
int16_t MAX_BW_PERCENTAGE = 100;

// ---- QoS capability ---------------------------------------------------------

uint32_t IsQoSSupportedDevice(uint16_t deviceId) { return morix::qos_capable_device(deviceId) ? 1 : 0; }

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
    const AdapterList* adapters = GetAdapterList();
    if (adapters == nullptr || adapters->Count == 0 || adapters->Head == nullptr) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "InitializeQoSList: Exit. Adapter List is empty!");
        return 0;
    }
    uint32_t walked = 0;
    for (const AdapterListEntry* entry = adapters->Head; entry != nullptr && walked < adapters->Count;
         entry = entry->Next, ++walked) {
        if (IsQoSSupportedDevice(entry->DeviceID) == 0) continue;
        if (entry->InterfaceType == ADAPTER_INTERFACE_VIRTUAL || entry->InterfaceType == ADAPTER_INTERFACE_FCOE) continue;
        if (masterList.portCount >= QOS_MAX_PORT_LISTS) {
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "InitializeQoSList: No list for physical port %s, all %d are taken",
                           morix::colon_wwn(entry->WWPN).data(), QOS_MAX_PORT_LISTS);
            continue;
        }
        const QoSvPortEntry portTemplate = record_from(*entry);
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
        std::memcpy(list.vPortWWPN[i], wwpn, ADAPTER_WWN_SIZE);
        const AdapterListEntry* vport = FindAdapterInAdapterListByWWN(wwpn);
        if (vport == nullptr || IsQoSSupportedDevice(vport->DeviceID) == 0) continue;
        const QoSvPortEntry record = record_from(*vport);
        status = AddVirtualPortToVirtualList(slot, &record);
        if (status != 0)
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "InitializeQoSList: Failed to add vPort %s to Master List (error=%d)",
                           morix::colon_wwn(wwpn).data(), static_cast<int>(status));
    }
    return status;
}

uint32_t AddVirtualPortToVirtualList(uint32_t slot, const QoSvPortEntry* record) {
    QoSvPortList* list = slot < QOS_MAX_PORT_LISTS ? masterList.index[slot] : nullptr;
    QoSvPortEntry* copy = nullptr;
    if (record == nullptr || list == nullptr || InitPort(&copy) == 0) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "AddVirtualPortToVirtualList: No record, no list or no memory (slot %u)",
                       slot);
        return MORIX_QOS_PORT_NOT_ADDED;
    }
    CopyPort(copy, record);
    const uint32_t status = AddNodeToPortList(list, copy);
    // A refused record is in no chain, so nothing else would free it.
    if (status == MORIX_QOS_CHAIN_FULL) CoreFree(copy);
    return status;
}

uint32_t InitPort(QoSvPortEntry** out) {
    if (out == nullptr) return 0;
    *out = static_cast<QoSvPortEntry*>(CoreZMalloc(sizeof(QoSvPortEntry)));
    return *out != nullptr ? 1 : 0;
}

uint32_t InitPortList(QoSvPortList** out) {
    if (out == nullptr) return 0;
    *out = static_cast<QoSvPortList*>(CoreZMalloc(sizeof(QoSvPortList)));
    return *out != nullptr ? 1 : 0;
}

void CopyPort(QoSvPortEntry* to, const QoSvPortEntry* from) {
    if (to != nullptr && from != nullptr) *to = *from;
}

uint32_t AddNodeToPortList(QoSvPortList* list, QoSvPortEntry* record) {
    if (list == nullptr || record == nullptr) return MORIX_QOS_PORT_NOT_ADDED;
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
        QoSvPortEntry* last = list->pHead;
        while (last->pNext != nullptr) last = last->pNext;
        last->pNext = record;
        record->pPrev = last;
    }
    list->pTail = record;
    ++list->NumOfVirtualPorts;
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "AddNodeToPortList: vPort %s is record %d", morix::colon_wwn(record->WWPN).data(),
                   list->NumOfVirtualPorts);
    return list->QoSType == QOS_TYPE_BANDWIDTH ? InitializePortListValues(list) : 0;
}

uint32_t IsVirtualListValid(const QoSvPortList* list) {
    return list != nullptr && find_list([&](const QoSvPortList& listed) { return &listed == list; }) ? 1 : 0;
}

uint32_t IsVirtualPortValid(const QoSvPortEntry* record) {
    return record != nullptr && find_record([&](const QoSvPortEntry& r) { return &r == record; }) ? 1 : 0;
}

QoSvPortList* GetVirtualPortList(const uint8_t* vportWwpn) {
    const auto place = find_vport("GetVirtualPortList", vportWwpn);
    return place ? masterList.index[place->slot] : nullptr;
}

uint32_t GetVirtualPortListIndex(const uint8_t* vportWwpn) {
    const auto place = find_vport("GetVirtualPortListIndex", vportWwpn);
    return place ? place->slot : QOS_NOT_FOUND;
}

QoSvPortList* GetPhysicalPortList(const uint8_t* physicalWwpn) {
    if (physicalWwpn == nullptr) return nullptr;
    const auto slot = find_list([&](const QoSvPortList& list) { return same_wwn(list.WWPN, physicalWwpn); });
    return slot ? masterList.index[*slot] : nullptr;
}

QoSvPortEntry* GetVirtualPort(const uint8_t* vportWwpn) {
    const auto place = find_vport("GetVirtualPort", vportWwpn);
    return place ? place->record : nullptr;
}

uint32_t GetVirtualPortIndex(const uint8_t* vportWwpn) {
    const auto place = find_vport("GetVirtualPortIndex", vportWwpn);
    return place ? place->position : QOS_NOT_FOUND;
}

uint32_t FindTargetVirtualList(const QoSvPortEntry* record) {
    // An id beyond the slots names no slot of any list.
    if (record == nullptr || record->vPortId >= QOS_MAX_VPORTS_PER_LIST) return QOS_NOT_FOUND;
    const auto slot = find_list(
        [&](const QoSvPortList& list) { return same_wwn(list.vPortWWPN[record->vPortId], record->WWPN); });
    return slot.value_or(QOS_NOT_FOUND);
}

const char* GetWwpn(const uint8_t* wwpn) {
    printWwpn = wwpn != nullptr ? morix::colon_wwn(wwpn) : morix::ColonWwn{};
    return printWwpn.data();
}

void PrintWwpn(const uint8_t* wwpn) {
    if (wwpn != nullptr) zefxPrint("%s", GetWwpn(wwpn));
}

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
    std::string text = " ";
    if (record != nullptr && record->QoSType == QOS_TYPE_PRIORITY) {
        text = std::string(" ") + PrintQoSType(record) + " " + PrintPriorityLevel(record) + " " + PrintEnable(record);
    } else if (record != nullptr && record->QoSType == QOS_TYPE_BANDWIDTH) {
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
        for (int percent = 0; percent < record->QoSVal && text.size() < kSummarySize - 1; percent += kPercentPerBlock)
            text += kBarBlock;
    }
    // The bar is what a text too long for the buffer loses.
    std::snprintf(summary_text, sizeof summary_text, "%s", text.c_str());
    return summary_text;
}

// ---- Bandwidth allocation ---------------------------------------------------

uint32_t SetMaxPercentageBW(QoSvPortList* list, int16_t percent) {
    if (list == nullptr) return MORIX_QOS_NULL_LIST;
    if (percent > 100) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "SetMaxPercentageBW: Invalid MaxPercentage: %d", percent);
        return MORIX_QOS_PERCENT_TOO_HIGH;
    }
    list->MaxPercentageBW = percent;
    return 0;
}

uint32_t InitializePortListValues(QoSvPortList* list) {
    if (list == nullptr) return 0xFFFFFFFFu;
    list->MaxPercentageBW = MAX_BW_PERCENTAGE;
    return CalculateRemainingPercentageBW(list);
}

uint32_t CalculateRemainingPercentageBW(QoSvPortList* list) {
    if (list == nullptr) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "CalculateRemainingPercentageBW: Detected invalid pointer");
        return MORIX_QOS_NULL_LIST;
    }
    const uint16_t locked = share_sum(list, is_locked);
    const uint16_t reserved = share_sum(list, is_reserved);
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "CalculateRemainingPercentageBW: Max=%d Locked=%d Reserved=%d",
                   list->MaxPercentageBW, static_cast<int16_t>(locked), static_cast<int16_t>(reserved));
    if (list->MaxPercentageBW < static_cast<int16_t>(locked)) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "CalculateRemainingPercentageBW: Percentage overflow: %d",
                       static_cast<int16_t>(locked));
        return MORIX_QOS_BUDGET_EXCEEDED;
    }
    list->MaxRemainingPercentageBW = static_cast<int16_t>(list->MaxPercentageBW - locked - reserved);
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "CalculateRemainingPercentageBW: Remaining=%d", list->MaxRemainingPercentageBW);
    return 0;
}

uint16_t GetTotalPercentageBW(const QoSvPortList* list, int16_t included) {
    const uint16_t total = static_cast<uint16_t>(
        included + share_sum(list, [](const QoSvPortEntry& r) { return r.QoSSettingEnable <= 1; }));
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "GetTotalPercentageBW: Total=%u", total);
    return total;
}

uint8_t GetNumOfUnlockedPorts(const QoSvPortList* list) { return record_count(list, is_unlocked); }
uint8_t GetNumOfLockedPorts(const QoSvPortList* list) { return record_count(list, is_lock_set); }
uint16_t GetUnlockedPercentBw(const QoSvPortList* list) { return share_sum(list, is_unlocked); }
uint16_t GetLockedPercentBw(const QoSvPortList* list) { return share_sum(list, is_lock_set); }

uint16_t GetUnlockedReservedPercentBw(const QoSvPortEntry* record, const QoSvPortList* list) {
    if (record == nullptr) return 0;
    const uint16_t reserved = record_count(
        list, [&](const QoSvPortEntry& r) { return is_unlocked(r) && !same_wwn(r.WWPN, record->WWPN); });
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "GetUnlockedReservedPercentBw: Reserved BW=%d%%\n", reserved);
    return reserved;
}

int CompareBw(const void* a, const void* b) {
    const auto& first = *static_cast<const QoSBwCandidate*>(a);
    const auto& second = *static_cast<const QoSBwCandidate*>(b);
    return (second.percent * 256 + second.vPortId) - (first.percent * 256 + first.vPortId);
}

uint32_t SetQoSValType(QoSvPortEntry* record, QoSvPortList* list, int16_t percent) {
    if (record == nullptr || list == nullptr) return MORIX_QOS_NULL_LIST;
    if (static_cast<uint16_t>(percent) > 100) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "SetQoSValType: Invalid percentage %d", percent);
        return MORIX_QOS_PERCENT_TOO_HIGH;
    }
    if (record->QoSType != QOS_TYPE_BANDWIDTH) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "SetQoSValType: vPort %s is not set to QoS by bandwidth (QoSType=%u)",
                       morix::colon_wwn(record->WWPN).data(), record->QoSType);
        return MORIX_QOS_NOT_BY_BANDWIDTH;
    }
    const int16_t former = record->QoSVal;
    record->QoSVal = percent;
    const uint32_t status = CalculateRemainingPercentageBW(list);
    if (status != 0) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "SetQoSValType: Restoring QoSVal %d (status=%u)", former, status);
        record->QoSVal = former;
    }
    return status;
}

uint32_t StealPercentFromOthers(QoSvPortEntry* record, QoSvPortList* list, int16_t newPercent, float factor) {
    if (record == nullptr || list == nullptr) return MORIX_QOS_NULL_LIST;
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "StealPercentFromOthers: NewQoSVal=%d factor=%f", newPercent,
                   static_cast<double>(factor));
    for_each_record(*list, [&](QoSvPortEntry& r) {
        if (is_shared(r) && r.QoSVal > 0 && !same_wwn(r.WWPN, record->WWPN)) r.QoSVal = scaled_share(r.QoSVal, factor);
    });
    uint16_t total = static_cast<uint16_t>(GetTotalPercentageBW(list, newPercent) - record->QoSVal);
    if (total <= list->MaxPercentageBW) return 0;

    std::vector<QoSBwCandidate> candidates = candidates_besides(*list, *record);
    log_candidates("candidate", candidates);
    std::qsort(candidates.data(), candidates.size(), sizeof(QoSBwCandidate), CompareBw);
    log_candidates("sorted", candidates);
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

uint32_t StealPercentBwFor(QoSvPortEntry* record, QoSvPortList* list, int16_t newPercent) {
    if (record == nullptr || list == nullptr) return MORIX_QOS_NULL_LIST;
    const uint32_t status = CalculateRemainingPercentageBW(list);
    if (status != 0) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "StealPercentBwFor: Failed to calculate remaining percentage");
        return status;
    }
    const int16_t remaining = list->MaxRemainingPercentageBW;
    if (remaining < newPercent) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG,
                       "StealPercentBwFor: Overflow error, NewQoSVal=%d, vPortList->MaxRemainingPercentageBW=%d, "
                       "vPort->QoSVal=%d",
                       newPercent, remaining, record->QoSVal);
        return MORIX_QOS_BUDGET_EXCEEDED;
    }
    const uint16_t unlocked = GetUnlockedPercentBw(list);
    const auto free = static_cast<int16_t>(remaining - unlocked);
    if (newPercent <= free) return SetQoSValType(record, list, newPercent);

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
    for (const LineRate& entry : kLineRates)
        if (entry.port_speed == portSpeed) return entry.rate;
    return kUnlistedLineRate;
}

uint16_t SpeedToPercentage(uint32_t portSpeed, float rate) {
    const float percent = rate / GetQoSMaxLineRate(portSpeed) * 100.0f;
    // Truncated toward zero; what no share can be is held at the ends.
    const uint16_t whole = !(percent > 0.0f) ? 0 : percent >= 65535.0f ? 65535 : static_cast<uint16_t>(percent);
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "SpeedToPercentage: %f Gb/s of %u Gb/s = %u%%", static_cast<double>(rate),
                   portSpeed, whole);
    return whole;
}

float PercentageToSpeed(uint16_t percent, uint32_t portSpeed) {
    float rate = static_cast<float>(percent) * GetQoSMaxLineRate(portSpeed) / 100.0f;
    // A share below 1 Gb/s is scaled from a decimal to a binary thousand.
    if (rate < 1.0f) rate = rate * 1024.0f / 1000.0f;
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "PercentageToSpeed: %u%% of %u Gb/s = %f Gb/s", percent, portSpeed,
                   static_cast<double>(rate));
    return rate;
}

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
    const auto largest = static_cast<uint16_t>(std::max(remaining, 0));
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "GetMaxQoSBandWidthValue: %u%%", largest);
    return largest;
}

uint32_t GetDeviceMaxVportsSupportQOS(const SDMDevice* /*device*/) { return MORIX_QOS_MAX_VPORTS; }

uint32_t CheckVirtualPortsQoSType(const SDMDevice* device) {
    if (device == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
    if (is_fcoe_vport(device) || chip_without_qos(device)) return 0;
    const AdapterListEntry* physical = FindAdapterInAdapterListBySDMDevice(device);
    if (physical == nullptr) return 0;
    uint32_t type = 0;
    for_each_vport(*physical, EmptySlot::skip, [&](const AdapterListEntry& vport) {
        type = vport.QoSType;
        return type != QOS_TYPE_BANDWIDTH;
    });
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "CheckVirtualPortsQoSType: return %u", type);
    return type;
}

uint32_t DetectQoSTypeInconsistenciesPerHBA(const SDMDevice* device) {
    const AdapterListEntry* physical = FindAdapterInAdapterListBySDMDevice(device);
    if (physical == nullptr) return 0;
    const AdapterListEntry* first = nullptr;
    uint32_t differs = 0;
    for_each_vport(*physical, EmptySlot::end, [&](const AdapterListEntry& vport) {
        if (first == nullptr) first = &vport;
        differs = vport.QoSType != first->QoSType ? 1 : 0;
        return differs == 0;
    });
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "DetectQoSTypeInconsistenciesPerHBA: return %u", differs);
    return differs;
}

uint32_t AddjustVirtualPortsQoS(const SDMDevice* device) {
    if (device == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
    if (is_fcoe_vport(device)) return 0;
    const uint32_t type = CheckVirtualPortsQoSType(device);
    if (chip_without_qos(device)) return 0;
    const AdapterListEntry* physical = FindAdapterInAdapterListBySDMDevice(device);
    if (physical == nullptr) return 0;
    const uint32_t max_vports = GetDeviceMaxVportsSupportQOS(device);
    uint32_t total = 0;
    for_each_vport(*physical, EmptySlot::skip, [&](AdapterListEntry& vport) {
        vport.PhysicalPort = physical->PhysicalPort;
        if (vport.vPortId < max_vports && vport.QoSSettingEnable == kQoSEnabled && type == QOS_TYPE_BANDWIDTH)
            total += vport.QoSVal;
        if (total <= kMaxPercent) return true;
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "AddjustVirtualPortsQoS: Max bandwith exceeded!");
        const uint16_t former = vport.QoSVal;
        if (former > 1) {
            // What is left of the budget, which is nothing once it is exceeded.
            AdapterListEntry reset = vport;
            reset.QoSVal = 0;
            reset.QoSType = static_cast<uint16_t>(type);
            UpdateAdapterEntryInAdapterList(&reset);
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "AddjustVirtualPortsQoS: Setting vPort %s to default value iNewQoS=%d",
                           morix::colon_wwn(vport.WWPN).data(), 0);
        }
        ValidateQoSTypeAndValue(vport.WWPN, type, former);
        return true;
    });
    return 0;
}

void InitQoSLunList(void) { gQoSLunList = nullptr; }

QoSLunRequest* GetQoSLunList(void) { return gQoSLunList; }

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
