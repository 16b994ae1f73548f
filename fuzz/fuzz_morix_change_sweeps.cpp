// Event batches and port properties of any values through the change
// sweeps' decisions, with what must hold whatever the driver reports.
//
// Input: a control byte (bit 0: AEN handling skipped), the port's word and
// the fetched event count (4 bytes each, little-endian), the 148 bytes of a
// port property, then up to 64 event codes (4 bytes each, little-endian);
// missing bytes are zero.
#include "ossimpl_internal.h"

#include "../morix/inventory/src/change_detection.h"

#include "brenik/byteorder.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using namespace morix::change;

constexpr std::uint8_t kSkipAen = 0x01;
constexpr std::size_t kWordAt = 1;
constexpr std::size_t kCountAt = 5;
constexpr std::size_t kPortAt = 9;
constexpr std::size_t kEventsAt = kPortAt + sizeof(DEVICEPORTPROPERTY);
constexpr std::size_t kInputSize = kEventsAt + kEventsPerFetch * 4;

// Every bit a decision may leave in a word it changed.
constexpr std::uint32_t kKnownBits = kLinkDown | kLipOccurred | kLinkUp | kFabricChanged | kNoTransceiver |
                                     kLinkState2Is4 | kLinkState2Is5 | kTransceiverFault | kDportDiagnostics |
                                     kLinkDownAnnounced | kLinkUpAnnouncing | kFecActive;

void require(bool condition) {
    if (!condition) __builtin_trap();
}

void check_events(const StatusDecisions& decide, std::uint32_t word, EventBatch batch, std::uint32_t count) {
    const Decision d = decide.events(word, batch, count);
    require(d.alarm_count <= 1);
    if (d.alarm_count == 0) {
        require(d.word == word);
        return;
    }
    // New bits replaced the word: one announcement mark, the link-up one
    // only while the callbacks run.
    const std::uint32_t alarm = d.alarm_words[0];
    require((alarm & ~kKnownBits) == 0);
    require(((alarm & kLinkDownAnnounced) != 0) != ((alarm & kLinkUpAnnouncing) != 0));
    require(((alarm & kLinkDown) != 0) == ((alarm & kLinkDownAnnounced) != 0));
    require(d.word == (alarm & ~kLinkUpAnnouncing));
}

void check_port(const StatusDecisions& decide, bool skip_aen, std::uint32_t word, const DEVICEPORTPROPERTY& port) {
    const Decision d = decide.port_state(word, port);
    require(d.alarm_count <= kMostAlarms);
    require(!(skip_aen && d.rebuild));
    switch (port.PortState) {
    case kPortOnline:
        // A link down goes, and its announcement with it.
        require((d.word & kLinkDown) == 0);
        if ((word & kLinkDown) != 0) require((d.word & kLinkDownAnnounced) == 0);
        break;
    case kPortDown:
    case kPortDownOther:
        require((d.word & (kLinkDown | kLinkDownAnnounced)) == (kLinkDown | kLinkDownAnnounced));
        require(d.alarm_count == 1 && d.alarm_words[0] == d.word);
        break;
    default: require(d.word == word && d.alarm_count == 0 && !d.rebuild); return;
    }
    // The same reading again is no change: no rebuild, and online no alarm.
    const Decision again = decide.port_state(d.word, port);
    require(!again.rebuild && again.word == d.word);
    if (port.PortState == kPortOnline) require(again.alarm_count == 0);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_bOperateInQuietMode = 1;  // the core log's lines
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> input(data, data + std::min(size, kInputSize));
    input.resize(kInputSize, 0);
    const bool skip_aen = (input[0] & kSkipAen) != 0;
    const std::uint32_t word = brenik::le::load32(input.data() + kWordAt);
    const std::uint32_t count = brenik::le::load32(input.data() + kCountAt);
    DEVICEPORTPROPERTY port{};
    std::memcpy(&port, input.data() + kPortAt, sizeof port);
    std::array<ASYNCEVENT, kEventsPerFetch> events{};
    for (std::size_t i = 0; i < events.size(); ++i)
        events[i].EventCode = brenik::le::load32(input.data() + kEventsAt + 4 * i);

    const StatusDecisions decide(0, skip_aen);
    check_events(decide, word, events, count);
    check_port(decide, skip_aen, word, port);
    return 0;
}
