// The failover store's working set, shared by the store fuzz targets: one
// set for every input (its buffers are large), cleared between inputs.
#pragma once

#include "morix/bk_persist.h"

#include <cstring>

namespace fuzz_persist {

inline void require(bool condition) {
    if (!condition) __builtin_trap();
}

struct WorkingSet {
    WorkingSet() { require(bkapi_alloc_hbalist_databufs(&list, FO_HBA_SLOTS) == 0); }
    void clear() {
        for (HbaDataEntry& slot : list.Entry) {
            std::memset(slot.AdapterPortName, 0, sizeof slot.AdapterPortName);
            std::memset(slot.PortSummary, 0, sizeof *slot.PortSummary);
            std::memset(slot.LunDataList, 0, sizeof *slot.LunDataList);
        }
    }
    HbaDataList list{};
};

}  // namespace fuzz_persist
