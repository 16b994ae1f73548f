// The QoS consistency of a physical port's virtual ports: the device build's
// type and budget checks, the walks over a port's virtual ports, the single
// virtual-port adjustments and the interactive bandwidth menu.
#include "morix/qosconsistency.h"

#include "morix/adapterlist.h"
#include "morix/adaptersubsystemid.h"
#include "morix/bitutils.h"
#include "morix/chiptype.h"
#include "morix/logmessage.h"
#include "morix/morix_status.h"
#include "morix/npivcli.h"
#include "morix/print.h"
#include "morix/qos.h"
#include "morix/qosupdate.h"
#include "morix/sdmdevice.h"
#include "utils_internal.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <optional>
#include <span>
#include <string_view>

namespace {

constexpr uint16_t kQoSEnabled = 1;
constexpr uint16_t kQoSLocked = 1;
constexpr uint32_t kMaxPercent = 100;
constexpr uint32_t kNotAdjusted = 0xFFFFFFFFu;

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

// The record at `position` of the list's chain, counting only the records
// the list says it holds; null when there is none.
QoSvPortEntry* record_at(QoSvPortList& list, uint32_t position) {
    const auto held = static_cast<uint32_t>(std::max<int>(list.NumOfVirtualPorts, 0));
    if (position >= held) return nullptr;
    QoSvPortEntry* record = list.pHead;
    for (uint32_t step = 0; step < position && record != nullptr; ++step) record = record->pNext;
    return record;
}

// ---- The interactive menu ---------------------------------------------------

// One whole line of standard input read as a decimal number: blanks around
// it are allowed, nothing else. Nothing for the end of input, an empty line,
// a line longer than any number, or a number beyond int, so that no choice
// is ever taken from what was not read.
std::optional<int> read_number() {
    std::array<char, 64> line{};
    if (std::fgets(line.data(), static_cast<int>(line.size()), stdin) == nullptr) return std::nullopt;
    std::string_view text(line.data());
    if (!text.ends_with('\n') && text.size() == line.size() - 1) {
        // The rest of an overlong line is dropped, not read as the next answer.
        for (int c = std::getchar(); c != EOF && c != '\n'; c = std::getchar()) {
        }
        return std::nullopt;
    }
    constexpr std::string_view kBlanks = " \t\r\n";
    const auto first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return std::nullopt;
    text = text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
    if (text.size() > 1 && text.front() == '+') text.remove_prefix(1);
    int number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return number;
}

struct MenuLine {
    const char* text;
};

// One choice of a state menu: the states it stores ("true"/"false", or
// nothing) and whether the record itself is unlocked.
struct StateChoice {
    const char* text;
    const char* lock;
    const char* enable;
    bool unlock_record;
};

constexpr StateChoice kLockedDisabledMenu[] = {
    {"1. Enable and Unlock vPort", "false", "true", false},
    {"2. Enable vPort", nullptr, "true", false},
    {"3. Unlock vPort", "false", nullptr, true},
    {"4. Return", nullptr, nullptr, false},
};
constexpr StateChoice kUnlockedDisabledMenu[] = {
    {"1. Enable vPort", nullptr, "true", false},
    {"2. Return", nullptr, nullptr, false},
};
constexpr StateChoice kLockedEnabledMenu[] = {
    {"1. Unlock vPort", "false", nullptr, false},
    {"2. Disable vPort", nullptr, "false", false},
    {"3. Return", nullptr, nullptr, false},
};

// A state's console line is "\n  Adapter : <WWPN>  is currently <state>\n<tail>".
struct StateMenu {
    const char* state;
    const char* tail;
    std::span<const StateChoice> choices;
};
constexpr StateMenu kLockedDisabled{"LOCKED and DISABLED", "", kLockedDisabledMenu};
constexpr StateMenu kUnlockedDisabled{"UNLOCKED and DISABLED", "", kUnlockedDisabledMenu};
constexpr StateMenu kLockedEnabled{"LOCKED and ENABLED", " ", kLockedEnabledMenu};

constexpr MenuLine kApplyMenu[] = {
    {"1. LOCK and apply new setting"},
    {"2. Return to Previous Menu with new value (apply setting later)"},
};
constexpr std::size_t kApplyLater = 2;

constexpr const char* kInvalidSelection = "\n\tError : Invalid Selection...\n";

// The menu goes to standard output, where its answer is typed.
template <class Row>
void print_menu(std::span<const Row> rows) {
    for (const Row& row : rows) std::printf("  %s\n", row.text);
    std::fputs("\n  Enter Selection : ", stdout);
    std::fflush(stdout);
}

// The menu's choice, from 1; nothing for anything not listed.
template <class Row>
std::optional<std::size_t> read_choice(std::span<const Row> rows) {
    const std::optional<int> number = read_number();
    if (!number || *number < 1 || static_cast<std::size_t>(*number) > rows.size()) return std::nullopt;
    return static_cast<std::size_t>(*number);
}

uint32_t refuse_selection() {
    zefxPrint("%s", kInvalidSelection);
    return 0;
}

// A state the menu stores is logged when it was not stored; the menu's
// answer stays that the choice was carried out, as the user asked it.
void store_state(uint32_t (*store)(const AdapterListEntry*, const char*, uint32_t), const char* what,
                 const AdapterListEntry* entry, const char* value) {
    const uint32_t status = store(entry, value, QOS_STATE_KIND_VPORT);
    if (status != 0)
        TUVOLogMessage(MESSAGE_TYPE_ERROR, "SelectAndSetBandwidth: Unable to store the %s state \"%s\" (status=%u)",
                       what, value, status);
}

uint32_t run_state_menu(const StateMenu& menu, QoSvPortEntry& record, QoSvPortList& list) {
    zefxPrint("\n  Adapter : %s  is currently %s\n%s", morix::colon_wwn(record.WWPN).data(), menu.state, menu.tail);
    print_menu(menu.choices);
    const std::optional<std::size_t> choice = read_choice(menu.choices);
    if (!choice) return refuse_selection();
    const StateChoice& chosen = menu.choices[*choice - 1];
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "SelectAndSetBandwidth: vPort %s choice %zu (%s)",
                   morix::colon_wwn(record.WWPN).data(), *choice, chosen.text);
    const AdapterListEntry* entry = FindAdapterInAdapterListByWWN(record.WWPN);
    if (chosen.lock != nullptr) store_state(SetQoSLockState, "lock", entry, chosen.lock);
    if (chosen.enable != nullptr) store_state(SetQoSEnableState, "enable", entry, chosen.enable);
    if (chosen.unlock_record) UnlockVirtualPort(&record, &list);
    return 1;
}

// Commits the lists and applies the vPort's adapter entry as they leave it,
// then stores it locked.
uint32_t lock_and_apply(const QoSvPortEntry& record) {
    CommitChangesToAdapterList();
    const AdapterListEntry* entry = FindAdapterInAdapterListByWWN(record.WWPN);
    const uint32_t status =
        entry == nullptr ? MORIX_QOS_NOTHING_CHANGED
                         : SetvPortQoS(FindDeviceInDeviceListByDeviceWWPN(entry->WWPN), entry->QoSType,
                                       entry->QoSSettingLock, entry->QoSSettingEnable, entry->QoSVal);
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "SetvPortQoS: returnVal=%d\n", static_cast<int>(status));
    if (status == 0) {
        UpdateQoSForVPortsPerHBA(FindPhysicalPortByVirtualPortInAdapterList(entry), entry->QoSType);
        store_state(SetQoSLockState, "lock", entry, "true");
    } else if (status == MORIX_QOS_DISABLED) {
        zefxPrint("\n\tError : QoS settings is currently disabled with selected virtual port %d\n", record.vPortId);
    } else {
        zefxPrint("\n\tError : Failed to LOCK...\n");
    }
    return 1;
}

uint32_t run_bandwidth_menu(QoSvPortEntry& record, QoSvPortList& list) {
    std::printf("\n  Enter Bandwidth Percent [0-%d]: ", list.MaxRemainingPercentageBW);
    std::fflush(stdout);
    const std::optional<int> percent = read_number();
    if (!percent) return refuse_selection();
    // A number beyond any share is held at the ends of the record's range,
    // where the allocation refuses it, rather than wrapped into a share.
    const auto share = static_cast<int16_t>(std::clamp<int>(*percent, std::numeric_limits<int16_t>::min(),
                                                            std::numeric_limits<int16_t>::max()));
    uint32_t raised = 0;
    const uint32_t status = SetPercentBwFor(&record, &list, share, &raised);
    if (status != 0) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "SelectAndSetBandwidth: SetPercentBwFor %d%% gave %u", *percent, status);
        zefxPrint("\n\tError :  Can't allocate the bandwidth\n");
        return 0;
    }
    zefxPrint("\n  Adapter : %s  is currently UNLOCKED\n\n", morix::colon_wwn(record.WWPN).data());
    print_menu(std::span<const MenuLine>(kApplyMenu));
    const std::optional<std::size_t> choice = read_choice(std::span<const MenuLine>(kApplyMenu));
    if (!choice) return refuse_selection();
    return *choice == kApplyLater ? 1 : lock_and_apply(record);
}

}  // namespace

extern "C" {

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

uint32_t DetectAndAdjustQoSInconsistenciesPerHBA(const SDMDevice* device) {
    if (DetectQoSTypeInconsistenciesPerHBA(device) == 0) return 0;
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "DetectAndAdjustQoSInconsistenciesPerHBA: QoS types disagree, using bandwidth");
    return UpdateQoSForVPortsPerHBA(device, QOS_TYPE_BANDWIDTH);
}

uint32_t GetCurrentAdapterQoSType(const SDMDevice* device) {
    const AdapterListEntry* physical = FindAdapterInAdapterListBySDMDevice(device);
    if (physical == nullptr) return 0;
    const AdapterListEntry* first = nullptr;
    for_each_vport(*physical, EmptySlot::end, [&](const AdapterListEntry& vport) {
        if (first == nullptr) first = &vport;
        if (vport.QoSType == first->QoSType) return true;
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "GetCurrentAdapterQoSType: Detected QoS type inconsistency!");
        return false;
    });
    const uint32_t type = first != nullptr ? first->QoSType : 0;
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "GetCurrentAdapterQoSType: return %u", type);
    return type;
}

uint32_t IsQoSTypeChanged(const SDMDevice* device, uint32_t* examinedType, uint32_t type) {
    const AdapterListEntry* physical = FindAdapterInAdapterListBySDMDevice(device);
    if (physical == nullptr) return 0;
    uint32_t changed = 0;
    for_each_vport(*physical, EmptySlot::end, [&](const AdapterListEntry& vport) {
        if (examinedType != nullptr) *examinedType = vport.QoSType;
        changed = vport.QoSType != type ? 1 : 0;
        return changed == 0;
    });
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "IsQoSTypeChanged: type %u, return %u", type, changed);
    return changed;
}

uint32_t GetRemainingPercentageBW(const SDMDevice* device) {
    if (device == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
    const AdapterListEntry* physical = FindAdapterInAdapterListBySDMDevice(device);
    if (physical == nullptr) return kMaxPercent;
    uint32_t locked = 0;
    for_each_vport(*physical, EmptySlot::skip, [&](const AdapterListEntry& vport) {
        if (vport.QoSType == QOS_TYPE_BANDWIDTH && vport.QoSSettingLock == kQoSLocked &&
            vport.QoSSettingEnable == kQoSEnabled)
            locked += vport.QoSVal;
        return locked <= kMaxPercent;
    });
    const uint32_t remaining = locked > kMaxPercent ? 0 : kMaxPercent - locked;
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "GetRemainingPercentageBW: locked=%u remaining=%u", locked, remaining);
    return remaining;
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
        // The allocation gives the port back its share by taking room from
        // the others; the build goes on whatever it gives.
        const uint32_t status = ValidateQoSTypeAndValue(vport.WWPN, static_cast<int32_t>(type), former, nullptr);
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "AddjustVirtualPortsQoS: Re-applied %u%% to vPort %s, status=%u", former,
                       morix::colon_wwn(vport.WWPN).data(), status);
        return true;
    });
    return 0;
}

uint32_t DetectAndReAdjustQoSSettings(void) {
    uint32_t last = 0;
    const SDMDeviceList* devices = GetDeviceList();
    uint32_t walked = 0;
    for (const SDMDevice* device = devices->Head; device != nullptr && walked < devices->Count;
         device = device->Next, ++walked) {
        if (IsQoSSupportedDevice(device->DeviceChipProperty.DeviceID) == 0) continue;
        if (device->DeviceNodeProperty.InterfaceType != ADAPTER_INTERFACE_PHYSICAL) continue;
        last = DetectAndAdjustQoSInconsistenciesPerHBA(device);
    }
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "DetectAndReAdjustQoSSettings: return %u", last);
    return last;
}

uint32_t AutoAdjustAndUpdateQoS(const AdapterListEntry* vport, uint32_t type, int32_t value, uint32_t* flag) {
    if (vport == nullptr) return kNotAdjusted;
    if (QoSListInitialized == 0) InitializeQoSList();
    if (value < 0) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "AutoAdjustAndUpdateQoS: Invalid QoS value %d", value);
        return MORIX_QOS_NEGATIVE_VALUE;
    }
    if (QoSListInitialized == 0 || masterList.portCount == 0) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "AutoAdjustAndUpdateQoS: QoS list is empty");
        return kNotAdjusted;
    }
    const uint32_t slot = GetVirtualPortListIndex(vport->WWPN);
    if (slot == QOS_NOT_FOUND || slot >= QOS_MAX_PORT_LISTS || masterList.index[slot] == nullptr) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "AutoAdjustAndUpdateQoS: Couldn't find matching hba index!");
        return kNotAdjusted;
    }
    const uint32_t position = GetVirtualPortIndex(vport->WWPN);
    if (position == QOS_NOT_FOUND) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "AutoAdjustAndUpdateQoS: Couldn't find matching hba port index!");
        return kNotAdjusted;
    }
    QoSvPortList& list = *masterList.index[slot];
    list.pCurrent = record_at(list, position);
    if (list.pCurrent == nullptr) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "AutoAdjustAndUpdateQoS: Unable to find vPort!");
        return MORIX_QOS_VPORT_NOT_AT_PLACE;
    }
    if (type == QOS_TYPE_PRIORITY) return ValidateQoSTypeAndValue(vport->WWPN, QOS_TYPE_PRIORITY, value, flag);
    if (type != QOS_TYPE_BANDWIDTH) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "AutoAdjustAndUpdateQoS: Invalid QoS type %u", type);
        return kNotAdjusted;
    }
    // A percentage request is measured itself; otherwise the share the port
    // holds now must be one.
    const bool by_percent = vport->QoSBandwidthType == QOS_BW_TYPE_PERCENT;
    if (vport->QoSBandwidthType == QOS_BW_TYPE_RATE)
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "AutoAdjustAndUpdateQoS: Current rate %.2f Gb/s",
                       static_cast<double>(PercentageToSpeed(vport->QoSVal, list.pCurrent->PortSpeed)));
    const uint32_t measured = by_percent ? static_cast<uint32_t>(value) : vport->QoSVal;
    if (measured > kMaxPercent) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "AutoAdjustAndUpdateQoS: Invalid percentage %u", measured);
        return MORIX_QOS_PERCENT_TOO_HIGH;
    }
    return ValidateQoSTypeAndValue(vport->WWPN, QOS_TYPE_BANDWIDTH, value, flag);
}

AdapterListEntry* ModifyAdapterEntryQoSAdapterEntryQoS(const SDMDevice* device, uint16_t type, uint16_t value) {
    AdapterListEntry* entry = FindAdapterInAdapterListBySDMDevice(device);
    if (entry == nullptr) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "ModifyAdapterEntryQoSAdapterEntryQoS: No matching adapter entry");
        return nullptr;
    }
    entry->QoSType = type;
    entry->QoSVal = value;
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "ModifyAdapterEntryQoSAdapterEntryQoS: %s QoSType=%u QoSVal=%u",
                   morix::colon_wwn(entry->WWPN).data(), type, value);
    return entry;
}

uint32_t SelectAndSetBandwidth(uint32_t slot, uint32_t position) {
    QoSvPortList* list = slot < std::min<uint32_t>(masterList.portCount, QOS_MAX_PORT_LISTS) ? masterList.index[slot]
                                                                                           : nullptr;
    QoSvPortEntry* record = list != nullptr ? record_at(*list, position) : nullptr;
    if (record == nullptr) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "SelectAndSetBandwidth: No vPort at list %u position %u", slot, position);
        return refuse_selection();
    }
    const bool locked = IsVirtualPortLocked(record) != 0;
    const bool enabled = IsVirtualPortEnabled(record) != 0;
    if (!enabled) return run_state_menu(locked ? kLockedDisabled : kUnlockedDisabled, *record, *list);
    if (locked) return run_state_menu(kLockedEnabled, *record, *list);
    return run_bandwidth_menu(*record, *list);
}

}  // extern "C"
