// The decisions of the change sweeps over plain inputs: what an event batch
// or a fresh port property does to a port's status word, the word each
// status-change alarm carries and whether a rebuild is asked for; and what a
// LUN's current-path answer does to its announcement mark. The sweeps feed
// them from the FC library and the failover layer; tests and the fuzz
// target feed them directly.
#pragma once

#include "morix/bkfoapi.h"

#include "bksdm/sd_api.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace morix::change {

// DeviceStatusFlags bits.
inline constexpr std::uint32_t kLinkDown = 0x1;
inline constexpr std::uint32_t kLipOccurred = 0x4;
inline constexpr std::uint32_t kLinkUp = 0x8;
inline constexpr std::uint32_t kFabricChanged = 0x10;
inline constexpr std::uint32_t kNoTransceiver = 0x20;  // link state 2 is 1
inline constexpr std::uint32_t kLinkState2Is4 = 0x40;
inline constexpr std::uint32_t kLinkState2Is5 = 0x80;
inline constexpr std::uint32_t kTransceiverFault = 0x100;  // link state 2 is 6
inline constexpr std::uint32_t kDportDiagnostics = 0x200;  // event 8, or link state 1 is 2
inline constexpr std::uint32_t kLinkDownAnnounced = 0x1000;
inline constexpr std::uint32_t kLinkUpAnnouncing = 0x8000;  // only while the alarm callbacks run
inline constexpr std::uint32_t kFecActive = 0x10000;

// Port states of the port property.
inline constexpr std::uint8_t kPortOnline = 1;
inline constexpr std::uint8_t kPortDown = 2;
inline constexpr std::uint8_t kPortDownOther = 3;

// Host-notification alarm kinds.
inline constexpr std::uint32_t kAlarmStatusChange = 0;
inline constexpr std::uint32_t kAlarmLunPathChange = 5;

// One event fetch: a 1024-byte buffer.
inline constexpr std::size_t kEventsPerFetch = 64;
using EventBatch = std::span<const ASYNCEVENT, kEventsPerFetch>;

// Status-change alarms one decision raises at most (port back up: the
// link-up announcement, then a change of the FEC bit).
inline constexpr std::size_t kMostAlarms = 2;

struct Decision {
    std::uint32_t word = 0;  // the port's word afterwards
    // The word each status-change alarm carries, in order; the record holds
    // that word while the callbacks run.
    std::array<std::uint32_t, kMostAlarms> alarm_words{};
    std::size_t alarm_count = 0;
    bool rebuild = false;  // the port asks for a rebuild of the device database

    std::span<const std::uint32_t> alarms() const { return std::span(alarm_words).first(alarm_count); }
};

// What events and port states do to one port's word. The core log lines
// name the port by `device`; a sweep that writes its own lines (the tool's
// event thread) turns them off with `core_log`.
class StatusDecisions {
public:
    // With `skip_aen` a port going down or coming up asks for no rebuild.
    StatusDecisions(std::uint32_t device, bool skip_aen, bool core_log = true)
        : device_(static_cast<int>(device)), skip_aen_(skip_aen), core_log_(core_log) {}

    // The batch as fetched: `count` as the library gave it (more than 64
    // counts as 64); the records past it are not read.
    Decision events(std::uint32_t word, EventBatch batch, std::uint32_t count) const;
    // A port property read afresh.
    Decision port_state(std::uint32_t word, const DEVICEPORTPROPERTY& port) const;

private:
    void link_changed(Decision& decision) const;
    Decision online(std::uint32_t word, const DEVICEPORTPROPERTY& port) const;
    Decision down(std::uint32_t word, const DEVICEPORTPROPERTY& port) const;

    int device_;
    bool skip_aen_;
    bool core_log_;
};

// The event code's log text ("**Unknown**" for codes outside 1 to 9).
const char* event_text(std::uint32_t code);

// What one LUN's current path in a path answer means for its mark
// (LunCurrentPath: 1 announced or here, 0 away).
struct LunPathMark {
    std::uint8_t current_path = 0;
    bool announce = false;  // its path has come back to this port
};
// `target_port_name` is the target's 8-byte port name; `by_port_name` how
// the query addressed it. A LUN numbered FO_MAX_LUNS or more keeps its mark.
LunPathMark lun_path_mark(const FoPathInfo& paths, const std::uint8_t* target_port_name, bool by_port_name,
                          std::uint16_t lun, std::uint8_t current_path);

}  // namespace morix::change
