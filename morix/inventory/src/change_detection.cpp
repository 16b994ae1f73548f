// Change detection between rebuilds of the device database: the event
// sweep, the port-state sweep and the LUN-path sweep over the core list, and
// the skip-AEN switch. The sweeps mark the records and raise host alarms;
// they never rebuild, they ask their caller to.
#include "morix/corechange.h"

#include "morix/bkfoapi.h"
#include "morix/coreinit.h"
#include "morix/corelog.h"
#include "morix/corestruc.h"
#include "morix/sdmdevice.h"

#include "bksdm/sd_api.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>

#include "change_detection.h"
#include "failover_paths.h"
#include "target_discovery.h"
#include "morix_boundary.h"

namespace morix::change {
namespace {

using inventory::same_wwn;

// The event codes of the FC library, indexed by code: the log text and what
// each does to the batch's bits. Codes outside the table take row 0.
struct EventEntry {
    const char* text;
    // ORed into the batch's bits before `clears` is taken out. Events apply in order: Link Down
    // then Link Up gives 0x1, then 0x8, while Link Up then Link Down leaves both, 0x9.
    std::uint32_t sets;
    std::uint32_t clears;
    // Sticky over the batch: a Link Down followed by a Link Up still asks for the rebuild, though
    // its bit is gone.
    bool asks_rebuild;
};
constexpr std::array<EventEntry, 10> eventText = {{
    {"**Unknown**", 0, 0, false},
    {"Lip Occurred", kLipOccurred, 0, false},
    {"Link Up", kLinkUp, kLinkDown, false},
    {"Link Down", kLinkDown, 0, true},
    {"Lip Reset Occurred", 0, 0, false},
    {"SCR Update", kFabricChanged, 0, true},
    {"Device Update", kFabricChanged, 0, true},
    {"Firmware Restart Done", 0, 0, false},
    {"Dport Diagnosis", kDportDiagnostics, 0, false},
    {"FEC Active", kFecActive, 0, false},
}};

const EventEntry& event_entry(std::uint32_t code) { return eventText[code < eventText.size() ? code : 0]; }

// The transceiver bits by link state 2.
struct LinkStateBit {
    std::uint16_t link_state2;
    std::uint32_t bit;
};
constexpr std::array<LinkStateBit, 4> kLinkState2Bits = {{
    {1, kNoTransceiver},
    {4, kLinkState2Is4},
    {5, kLinkState2Is5},
    {6, kTransceiverFault},
}};
constexpr std::uint16_t kDportLinkState1 = 2;
constexpr std::uint16_t kFecLinkState1 = 3;
constexpr std::uint16_t kFecLinkState3Bit = 0x8000;

// Every bit the link states decide, and those that hold for the port.
constexpr std::uint32_t kLinkConditionBits =
    kNoTransceiver | kLinkState2Is4 | kLinkState2Is5 | kTransceiverFault | kDportDiagnostics;

// The table rows exclude each other, but D-port diagnostics comes from link state 1 and can join
// one of them: link state 1 of 2 with link state 2 of 6 gives 0x200 | 0x100 = 0x300. Values
// without a row add nothing.
std::uint32_t link_conditions(const DEVICEPORTPROPERTY& port) {
    std::uint32_t bits = port.LinkState1 == kDportLinkState1 ? kDportDiagnostics : 0;
    for (const LinkStateBit& row : kLinkState2Bits)
        if (port.LinkState2 == row.link_state2) bits |= row.bit;
    return bits;
}

bool fec_active(const DEVICEPORTPROPERTY& port) {
    return port.LinkState1 == kFecLinkState1 && (port.LinkState3 & kFecLinkState3Bit) != 0;
}

// `at` throws on an alarm beyond kMostAlarms, so a new path that raises a third one needs that
// constant raised too.
void add_alarm(Decision& decision, std::uint32_t word) { decision.alarm_words.at(decision.alarm_count++) = word; }

void log_port_notification(int device, std::uint32_t word) {
    CoreLogMessage(MESSAGE_TYPE_DEBUG, "CoreHandlePortStateChange: Device (%d) - Notification status [%04x]", device,
                   word);
}

}  // namespace

const char* event_text(std::uint32_t code) { return event_entry(code).text; }

// Folds the batch into a fresh set of bits and compares it with the old word. From word 0, an SCR
// Update gives 0x10: the alarm carries 0x8010 and the word left is 0x10. The same batch again
// equals the word, so it raises no alarm but still asks for a rebuild.
Decision StatusDecisions::events(std::uint32_t word, EventBatch batch, std::uint32_t count) const {
    // The batch holds exactly 64 records, so a larger count would index past its end.
    if (count > kEventsPerFetch) {
        count = kEventsPerFetch;
        if (core_log_) CoreLogMessage(MESSAGE_TYPE_DEBUG, "CoreHandleAEN: Device [%d] ajusted count to 64", device_);
    }
    if (core_log_ && count != 0)
        CoreLogMessage(MESSAGE_TYPE_DEBUG, "CoreHandleAEN: Device [%d] has (%d) events", device_,
                       static_cast<int>(count));
    // Starts from the old word, so the early return below leaves the port's word as it was while
    // keeping the rebuild request.
    Decision decision{.word = word};
    std::uint32_t bits = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const EventEntry& entry = event_entry(batch[i].EventCode);
        bits = (bits | entry.sets) & ~entry.clears;
        decision.rebuild = decision.rebuild || entry.asks_rebuild;
        if (core_log_)
            CoreLogMessage(MESSAGE_TYPE_INFO, "CoreHandleAEN: Device[%d].Event[%d]: (%s)", device_, static_cast<int>(i),
                           entry.text);
    }
    // New bits replace the whole word, with the announcement mark of the
    // link's direction.
    if (bits == 0 || bits == word) return decision;
    bits |= (bits & kLinkDown) != 0 ? kLinkDownAnnounced : kLinkUpAnnouncing;
    if (core_log_)
        CoreLogMessage(MESSAGE_TYPE_DEBUG, "CoreHandleAEN: Notification status Device[%d] = [%04x]", device_, bits);
    add_alarm(decision, bits);
    // The link-up mark travels in the alarm only. The link-down mark stays in the word, where
    // down() reads it to tell that this outage has already asked for its rebuild.
    if ((bits & kLinkDown) == 0) bits &= ~kLinkUpAnnouncing;
    decision.word = bits;
    return decision;
}

// Port states other than online and the two down ones keep the word, raise no alarm and ask for
// nothing.
Decision StatusDecisions::port_state(std::uint32_t word, const DEVICEPORTPROPERTY& port) const {
    switch (port.PortState) {
    case kPortOnline: return online(word, port);
    case kPortDown:
    case kPortDownOther: return down(word, port);
    default: return Decision{.word = word};
    }
}

// The switch holds back only the rebuild request; the callers still change the word and raise
// their alarms.
void StatusDecisions::link_changed(Decision& decision) const {
    if (skip_aen_)
        CoreLogMessage(MESSAGE_TYPE_DEBUG, "CoreHandlePortStateChange: Skipping Rebuild due to disabled AEN");
    else
        decision.rebuild = true;
}

// Takes back what down() or a link-down event left. Word 0x1001 on a port with FEC active becomes
// 0 and raises an alarm with 0, then becomes 0x10000 and raises a second alarm with that; the
// rebuild is asked for once.
Decision StatusDecisions::online(std::uint32_t word, const DEVICEPORTPROPERTY& port) const {
    Decision decision;
    if ((word & kLinkDown) != 0) {
        word &= ~kLinkDown;
        // Link-up is announced only if the outage was. Without the mark the down bit is dropped
        // and the rebuild asked for, but no alarm goes out here.
        if ((word & kLinkDownAnnounced) != 0) {
            word &= ~kLinkDownAnnounced;
            log_port_notification(device_, word);
            add_alarm(decision, word);
        }
        link_changed(decision);
    }
    // Online never sets the transceiver bits, it only drops those that no
    // longer hold.
    word &= ~(kLinkConditionBits & ~link_conditions(port));
    // Taken after the transceiver bits are dropped, so losing one of those changes the word
    // without an alarm; only a change of the FEC bit raises this one.
    const std::uint32_t before_fec = word;
    word = fec_active(port) ? word | kFecActive : word & ~kFecActive;
    if (word != before_fec) add_alarm(decision, word);
    decision.word = word;
    return decision;
}

// Raises one alarm on every call, but asks for a rebuild only on the first one of an outage. Word
// 0x8 with link state 2 of 6 becomes 0x9, then 0x1009 with the mark, then 0x1109, which the alarm
// carries.
Decision StatusDecisions::down(std::uint32_t word, const DEVICEPORTPROPERTY& port) const {
    Decision decision;
    word |= kLinkDown;
    log_port_notification(device_, word);
    if ((word & kLinkDownAnnounced) == 0) {
        word |= kLinkDownAnnounced;
        link_changed(decision);
    }
    CoreLogMessage(MESSAGE_TYPE_DEBUG, "CoreHandlePortStateChange: Device (%d) - Link State [%04x]", device_,
                   port.LinkState2);
    // Unlike online(), this can set the condition bits as well as drop them. Bits outside that
    // group, such as FEC, pass through.
    word = (word & ~kLinkConditionBits) | link_conditions(port);
    add_alarm(decision, word);
    decision.word = word;
    return decision;
}

LunPathMark lun_path_mark(const FoPathInfo& paths, const std::uint8_t* target_port_name, bool by_port_name,
                          std::uint16_t lun, std::uint8_t current_path) {
    const LunPathMark keep{current_path, false};
    // Checked before the lookup, since the LUN number indexes CurrentPath.
    if (lun >= FO_MAX_LUNS) return keep;
    const std::uint8_t index = paths.CurrentPath[lun];
    if (index == inventory::kNoCurrentPath) return {1, false};
    // Ensures that Paths has an entry for each index below kNoCurrentPath.
    static_assert(sizeof paths.Paths / sizeof paths.Paths[0] > inventory::kNoCurrentPath - 1);
    const FoPathEntry& path = paths.Paths[index];
    const bool this_adapter = path.HbaInstance == paths.HbaInstance;
    const bool to_target = same_wwn(path.PortName, target_port_name);
    // Announced only on the change to 1: a mark of 0 becomes 1 and announces, a mark already 1
    // stays silent, so repeated sweeps don't repeat the alarm.
    if (this_adapter && to_target) return {1, current_path != 1};
    // Without port-name addressing, a path through another adapter or to another target port
    // counts as away.
    if (!by_port_name) return {0, false};
    // Addressed by port name, the path has left only when another adapter
    // leads to the same target port.
    return !this_adapter && to_target ? LunPathMark{0, false} : keep;
}

// ---- The sweeps over the core list ------------------------------------------

namespace {

// Atomic because the switch may be set on one thread while a sweep reads it on another.
std::atomic<int> g_coreSkipAen{0};

// Next is read after `visit` returns, so the visitor must not free or unlink the record it is
// given.
template <class Visit>
void for_each_device(Visit visit) {
    for (SDMDevice* device = GetDeviceList()->Head; device != nullptr; device = device->Next) visit(*device);
}

int device_number(const SDMDevice& device) { return static_cast<int>(device.DeviceNumber); }

// Raises the decision's alarms, the record holding each alarm's word while
// the callbacks run, and leaves the final word.
void apply(SDMDevice& device, const Decision& decision) {
    for (const std::uint32_t word : decision.alarms()) {
        device.DeviceStatusFlags = word;
        CoreGenerateHostNotificationAlarm(device.DeviceNumber, kAlarmStatusChange, word, 0);
    }
    // Stored even when no alarm was raised, because online() can drop transceiver bits silently.
    // It also removes the link-up mark that the callbacks saw.
    device.DeviceStatusFlags = decision.word;
}

// CORE_REBUILD_REQUESTED when a rebuild was asked for; in single-user mode the change waits in
// g_configChange instead.
int32_t sweep_result(bool rebuild, const char* line) {
    if (!rebuild) return 0;
    if (CoreInSingleUserMode() != 0) {
        g_configChange = 1;
        return 0;
    }
    CoreLogMessage(MESSAGE_TYPE_INFO, "%s", line);
    return CORE_REBUILD_REQUESTED;
}

// True when the port's events ask for a rebuild.
bool sweep_events(SDMDevice& device) {
    if ((device.DeviceFlags & SDM_FLAG_EVENTS_ENABLED) == 0) {
        CoreLogMessage(MESSAGE_TYPE_DEBUG, "CoreHandleAEN: Skipping Device [%d] (AEN Unsupported)",
                       device_number(device));
        return false;
    }
    // Cleared first: a record the library leaves without a code reads 0.
    std::array<ASYNCEVENT, kEventsPerFetch> events{};
    SD_UINT32 count = 0;
    // The buffer size is passed in bytes, not records; `count` comes back in records. On failure
    // the status word stays untouched.
    const SDStatusCode status = SDGetAen(device.DeviceHandle, events.data(), sizeof events, &count);
    if (status != SD_ERR_NONE) {
        CoreLogMessage(MESSAGE_TYPE_INFO, "SDGetAen: Unable to complete query on device[%d]: (0x%x) (%s)",
                       device_number(device), status, SDGetErrorString(status));
        return false;
    }
    // events() doesn't consult the skip-AEN setting, so the `false` here has no effect on its
    // rebuild request.
    const Decision decision =
        StatusDecisions(device.DeviceNumber, false).events(device.DeviceStatusFlags, events, count);
    apply(device, decision);
    return decision.rebuild;
}

// True when the port went down or came back up (and AEN handling is on).
bool sweep_port_state(SDMDevice& device, bool skip_aen) {
    DEVICEPORTPROPERTY property{};
    if (SDGetHbaDevicePortProperty(device.DeviceHandle, 0, &property) != SD_ERR_NONE) {
        CoreLogMessage(MESSAGE_TYPE_ERROR, "CoreHandlePortStateChange: Cannot retrieve port status for device (%d)",
                       device_number(device));
        return false;
    }
    // Stored before the alarms go out, so a callback that looks at the record finds the property
    // its alarm was decided from. A failed query keeps the previous one.
    device.DevicePortProperty = property;
    const Decision decision =
        StatusDecisions(device.DeviceNumber, skip_aen).port_state(device.DeviceStatusFlags, property);
    apply(device, decision);
    return decision.rebuild;
}

// "<node name>,<port name>,<LUN>,1", the text of a LUN-path alarm.
constexpr std::size_t kLunPathTextSize = 256;

void announce_lun_path(const SDMDevice& device, const SDMTarget& target, const SDMLun& lun) {
    const std::uint8_t* n = target.DiscTargetProperty.NodeWWN;
    const std::uint8_t* p = target.DiscTargetProperty.PortWWN;
    // The text needs at most 62 bytes: two names of 23 characters, a LUN number of up to 11, four
    // characters of commas and the final 1, and the terminator.
    std::array<char, kLunPathTextSize> text{};
    std::snprintf(text.data(), text.size(),
                  "%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x,%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x,%d,1", n[0], n[1],
                  n[2], n[3], n[4], n[5], n[6], n[7], p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7],
                  static_cast<int>(lun.LunID));
    CoreLogMessage(MESSAGE_TYPE_DEBUG, "CoreHandleLunPathChange: Updating path %s to clients...", text.data());
    // The alarm carries the address of a buffer on this stack frame. It is valid only during the
    // call, so a receiver that needs the text later must copy it.
    CoreGenerateHostNotificationAlarm(device.DeviceNumber, kAlarmLunPathChange, 0,
                                      static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(text.data())));
}

// One query answers for the whole target, and its LUNs are then judged from that answer. If the
// query fails, their marks stay and nothing is announced.
void sweep_target_paths(const SDMDevice& device, SDMTarget& target) {
    const FoPathAddress address = inventory::path_address(device, target);
    FoPathInfo paths{};
    const std::uint32_t status = ISDFoGetPaths(device.DeviceHandle, &address, &paths, 0);
    if (status != 0) {
        inventory::log_with_wwn_first(MESSAGE_TYPE_INFO,
                                      "Unable to query target (%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x) for path "
                                      "information (0x%x) (%s)",
                                      target.DiscTargetProperty.NodeWWN, status, SDGetErrorString(status));
        return;
    }
    const bool by_port_name = inventory::addressed_by_port_name(target);
    for (SDMLun* lun = target.TargetLunList.Head; lun != nullptr; lun = lun->Next) {
        const LunPathMark mark =
            lun_path_mark(paths, target.DiscTargetProperty.PortWWN, by_port_name, lun->LunID, lun->LunCurrentPath);
        // The alarm goes out before the new mark is stored, so callbacks still see the old
        // LunCurrentPath.
        if (mark.announce) announce_lun_path(device, target, *lun);
        lun->LunCurrentPath = mark.current_path;
    }
}

void sweep_lun_paths(const SDMDevice& device) {
    if ((device.DeviceFlags & SDM_FLAG_LUN_FAILOVER) == 0) return;
    for (SDMTarget* target = device.DeviceTargetList.Head; target != nullptr; target = target->Next)
        if (inventory::asks_for_paths(*target)) sweep_target_paths(device, *target);
}

}  // namespace
}  // namespace morix::change

using namespace morix::change;

extern "C" {

int32_t CoreHandleAEN(void) {
    return morix::at_c_boundary<morix::CoreOutcomes>([&]() -> int32_t {
        bool rebuild = false;
        // The sweep must stand left of `||`: the other way round, the first port asking for a
        // rebuild would keep the later ports from being swept.
        for_each_device([&](SDMDevice& device) { rebuild = sweep_events(device) || rebuild; });
        return sweep_result(rebuild, "CoreHandleAEN: Flagging rebuilding of CoreDB...");
    });
}

int32_t CoreHandlePortStateChange(void) {
    return morix::at_c_boundary<morix::CoreOutcomes>([&]() -> int32_t {
        // Read once, so the whole sweep follows one setting even if the switch changes midway.
        const bool skip_aen = CoreGetSkipAen() != 0;
        bool rebuild = false;
        for_each_device([&](SDMDevice& device) { rebuild = sweep_port_state(device, skip_aen) || rebuild; });
        return sweep_result(rebuild, "CoreHandlePortStateChange: Rebuilding CoreDB...");
    });
}

int32_t CoreHandleLunPathChange(void) {
    return morix::at_c_boundary<morix::CoreOutcomes>([&]() -> int32_t {
        // Path changes reach clients through alarms alone; this sweep never asks for a rebuild.
        for_each_device([](const SDMDevice& device) { sweep_lun_paths(device); });
        return 0;
    });
}

// Takes effect at the next port-state sweep. CoreHandleAEN doesn't read the switch and goes on
// asking for rebuilds.
void CoreSetSkipAen(int value) { g_coreSkipAen = value; }

int CoreGetSkipAen(void) { return g_coreSkipAen; }

}  // extern "C"
