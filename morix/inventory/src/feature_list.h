// The driver's supported-feature list as a buffer: a count word, then that
// many records without padding. The driver is read in two steps, first with
// room for one record; a list too small comes back with the room it needs
// in the count word, and the second read gets a buffer of that room.
#ifndef MORIX_INVENTORY_FEATURE_LIST_H
#define MORIX_INVENTORY_FEATURE_LIST_H

#include "coreutil_internal.h"
#include "morix/hba_features.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace morix::inventory {

constexpr std::size_t feature_list_bytes(std::size_t entries) {
    return offsetof(HbaFeatureList, entries) + entries * sizeof(HbaFeatureEntry);
}

// A zeroed feature list with room for `room` records, its count word set to
// it.
class FeatureListBuffer {
public:
    explicit FeatureListBuffer(std::uint32_t room)
        : room_(room), bytes_(static_cast<std::byte*>(CoreZMalloc(feature_list_bytes(room)))) {
        if (bytes_ != nullptr) list()->count = room;
    }
    bool allocated() const { return bytes_ != nullptr; }
    HbaFeatureList* list() { return reinterpret_cast<HbaFeatureList*>(bytes_.get()); }
    // The records the driver wrote, never more than the buffer holds.
    std::uint32_t filled() const {
        std::uint32_t count = 0;
        std::memcpy(&count, bytes_.get(), sizeof count);
        return std::min(count, room_);
    }
    // The record at `index` (below the room), copied out of its unaligned
    // place.
    HbaFeatureEntry entry(std::size_t index) const {
        HbaFeatureEntry e;
        std::memcpy(&e, bytes_.get() + feature_list_bytes(index), sizeof e);
        return e;
    }

private:
    std::uint32_t room_;
    CoreBlock<std::byte> bytes_;
};

}  // namespace morix::inventory

#endif
