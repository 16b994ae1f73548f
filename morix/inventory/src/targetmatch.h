// What the target lookups of the engine share with target discovery: name
// and port-ID comparison, the walk over a port's targets and the LUN of a
// number, the port's binding-mode question, the failover layer's adapter key
// and the bound of its lists.
#pragma once

#include "morix/bkfoapi.h"
#include "morix/sdmdevice.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace morix::inventory {

inline constexpr std::size_t kWwnSize = 8;
inline constexpr std::size_t kPortIdSize = 3;

// Names equal over their eight bytes; port ids over three.
inline bool same_wwn(const std::uint8_t* a, const std::uint8_t* b) { return std::memcmp(a, b, kWwnSize) == 0; }
inline bool same_port_id(const std::uint8_t* a, const std::uint8_t* b) { return std::memcmp(a, b, kPortIdSize) == 0; }
// A name of eight zero bytes: no name.
inline bool is_zero_wwn(const std::uint8_t* name) {
    return std::all_of(name, name + kWwnSize, [](std::uint8_t b) { return b == 0; });
}

// A failover list holds no more entries than its room, whatever its count
// says.
inline std::size_t failover_list_entries(std::uint16_t count) { return std::min<std::size_t>(count, FO_LIST_ENTRIES); }

// Each discovered target of the port, in list order.
template <class Each>
void for_each_target(SDMDevice& device, Each each) {
    for (SDMTarget* t = device.DeviceTargetList.Head; t != nullptr; t = t->Next) each(*t);
}

// The target's first LUN with that number; null when it has none.
inline SDMLun* lun_numbered(const SDMTarget& target, std::uint16_t number) {
    for (SDMLun* lun = target.TargetLunList.Head; lun != nullptr; lun = lun->Next)
        if (lun->LunID == number) return lun;
    return nullptr;
}

// The persistent-binding mode of the port: by port name unless the adapter's
// feature list says by port id. A failing query counts as by port name.
bool binds_by_port_name(SDMDevice& device);

// The adapter identification the failover queries take: node and port name,
// and with `model` the node property's model text.
FoAdapterKey failover_key(const SDMDevice& device, bool model);

}  // namespace morix::inventory
