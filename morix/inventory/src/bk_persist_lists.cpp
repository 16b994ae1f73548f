// The working set's lists: the path-index check and the merges of a
// caller's target and LUN lists into the stored ones.
#include "bk_persist_data.h"

#include <algorithm>
#include <bitset>
#include <cstring>

namespace morix::persist {
namespace {

// Target paths grouped across all adapter slots; the table of chains holds
// this many targets, later ones are not numbered.
constexpr std::size_t kMaxTargets = 8192;

// A copy of a summary entry with the adapter slot it came from. Renumbering changes the copies,
// and the slot tells validate_path_indexes where to write them back.
struct PathNode {
    FoPortSummaryEntry entry;
    std::size_t slot;
};
using PathGroup = std::vector<PathNode>;

bool same_names(const std::uint8_t (&a)[8], const std::uint8_t (&b)[8]) { return std::memcmp(a, b, 8) == 0; }

// The node joins the first chain of its target: by port name when its
// control byte says so, else by node name.
void add_to_path_list(std::vector<PathGroup>& groups, const PathNode& node) {
    // The new node's control byte picks the name to compare, not that of the chain's head. Only
    // the head is compared, so the order in which nodes arrive can decide the chain.
    const bool by_port = (node.entry.Control & FO_CONTROL_BY_PORT_NAME) != 0;
    for (PathGroup& group : groups) {
        const FoPortSummaryEntry& head = group.front().entry;
        if (by_port ? same_names(head.PortName, node.entry.PortName) : same_names(head.NodeName, node.entry.NodeName)) {
            group.push_back(node);
            return;
        }
    }
    // With the table full, a new target is dropped and keeps its BusNumber, while nodes of known
    // targets still join their chains above.
    if (groups.size() < kMaxTargets) groups.push_back({node});
}

// Numbers one chain's paths; true when a BusNumber changed.
bool fix_path_group(PathGroup& group) {
    std::bitset<256> seen;
    bool has_zero = false;
    bool duplicate = false;
    bool conflicting = false;
    for (std::size_t i = 0; i < group.size(); ++i) {
        const FoPortSummaryEntry& e = group[i].entry;
        // A zero control byte anywhere after the head spoils the whole chain. The scan can stop
        // here, because every number is then set to 0 whatever the others hold.
        if (i > 0 && e.Control == 0) {
            conflicting = true;
            break;
        }
        has_zero = has_zero || e.BusNumber == 0;
        duplicate = duplicate || seen.test(e.BusNumber);
        seen.set(e.BusNumber);
    }
    bool changed = false;
    if (conflicting) {
        for (PathNode& node : group) {
            // A chain that is already all zero reports no change, which spares the write-back.
            changed = changed || node.entry.BusNumber != 0;
            node.entry.BusNumber = 0;
        }
        return changed;
    }
    const bool all_below =
        std::all_of(group.begin(), group.end(), [&](const PathNode& n) { return n.entry.BusNumber < group.size(); });
    // Distinct numbers below the chain's length are exactly 0 to n-1, in any order, and are left
    // alone: 2,0,1 stays. 0,2 and 1,1 both become 0,1, and a single path numbered 1 becomes 0.
    if (has_zero && !duplicate && all_below) return false;
    for (std::size_t i = 0; i < group.size(); ++i) group[i].entry.BusNumber = static_cast<std::uint8_t>(i);
    return true;
}

// Cuts a stored count down to the array's size, so a count that is too large cannot lead a loop
// past the end.
std::size_t used_entries(std::uint16_t count) { return std::min<std::size_t>(count, FO_LIST_ENTRIES); }

// The two list types name their arrays differently. The array is returned by reference, const for
// a const list, so its length stays known to range loops and std::end.
template <class List>
auto& entries_of(List& list) {
    if constexpr (std::is_same_v<std::remove_const_t<List>, TGT_LUN_DATA_LIST>) {
        return list.DataEntry;
    } else {
        return list.Entry;
    }
}

// The two passes of a merge: stored entries take the caller's fields or are
// emptied; the caller's new targets fill empty stored entries in order.
template <class List, class Copy>
void merge_entries(List& stored, const List& caller, Copy copy) {
    // Both passes walk the whole arrays and neither read nor set EntryCount; a zero PortName is
    // what marks an entry as empty.
    auto& mine = entries_of(stored);
    const auto& theirs = entries_of(caller);
    for (auto& entry : mine) {
        if (is_zero(entry.PortName)) continue;
        const auto match = std::find_if(std::begin(theirs), std::end(theirs),
                                        [&](const auto& t) { return same_names(t.PortName, entry.PortName); });
        if (match != std::end(theirs)) {
            copy(entry, *match);
        } else {
            // Clearing the port name is enough to free the entry; its other fields stay until the
            // second pass copies a new target over it.
            std::memset(entry.PortName, 0, sizeof entry.PortName);
        }
    }
    // Stored A,B,C merged with caller C,D: the first pass leaves -,-,C and this one puts D in the
    // first gap, giving D,-,C. A target the caller lists twice is found as stored the second time,
    // and one without a free entry is left out.
    for (const auto& wanted : theirs) {
        if (is_zero(wanted.PortName)) continue;
        bool stored_already = false;
        decltype(&mine[0]) empty = nullptr;
        for (auto& entry : mine) {
            if (same_names(entry.PortName, wanted.PortName)) {
                stored_already = true;
                break;
            }
            // Only the first gap is remembered, and the scan goes on because the same port may
            // still stand further along.
            if (empty == nullptr && is_zero(entry.PortName)) empty = &entry;
        }
        if (!stored_already && empty != nullptr) copy(*empty, wanted);
    }
}

}  // namespace

// Refuses an oversized count where used_entries would cut it; store_old asks this of the caller's
// list before copying it.
bool count_fits(std::uint16_t count) { return count <= FO_LIST_ENTRIES; }

void validate_path_indexes(HbaDataList& list) {
    std::vector<PathGroup> groups;
    for (std::size_t slot = 0; slot < FO_HBA_SLOTS; ++slot) {
        const FoPortSummaryList* summaries = list.Entry[slot].PortSummary;
        if (summaries == nullptr) continue;
        for (std::size_t k = 0; k < used_entries(summaries->EntryCount); ++k)
            add_to_path_list(groups, PathNode{summaries->Entry[k], slot});
    }
    bool changed = false;
    // The call stands left of the ||, otherwise the first changed chain would keep the later ones
    // from being numbered.
    for (PathGroup& group : groups) changed = fix_path_group(group) || changed;
    if (!changed) return;
    for (const PathGroup& group : groups) {
        for (const PathNode& node : group) {
            // The pointer cannot be null here, as only slots with a summary list gave nodes.
            FoPortSummaryList& summaries = *list.Entry[node.slot].PortSummary;
            const auto used = std::span(summaries.Entry, used_entries(summaries.EntryCount));
            // The node holds no index, so its entry is found again by port name within its own
            // slot.
            const auto target = std::find_if(used.begin(), used.end(), [&](const FoPortSummaryEntry& e) {
                return same_names(e.PortName, node.entry.PortName);
            });
            if (target != used.end()) *target = node.entry;
        }
    }
}

void merge_targets(FoPortSummaryList& stored, const FoPortSummaryList& caller) {
    // Serves both passes: for a matched entry the port name is already equal, for an empty one
    // copying it is what makes the entry used.
    merge_entries(stored, caller, [](FoPortSummaryEntry& to, const FoPortSummaryEntry& from) {
        to.BusNumber = from.BusNumber;
        to.TargetId = from.TargetId;
        to.Control = from.Control;
        std::memcpy(to.NodeName, from.NodeName, sizeof to.NodeName);
        std::memcpy(to.PortName, from.PortName, sizeof to.PortName);
        std::memcpy(to.PortId, from.PortId, sizeof to.PortId);
    });
}

void merge_luns(TGT_LUN_DATA_LIST& stored, const TGT_LUN_DATA_LIST& caller) {
    merge_entries(stored, caller, [](TGT_LUN_DATA_ENTRY& to, const TGT_LUN_DATA_ENTRY& from) {
        to.TargetId = from.TargetId;
        std::memcpy(to.NodeName, from.NodeName, sizeof to.NodeName);
        std::memcpy(to.PortName, from.PortName, sizeof to.PortName);
        // The caller's LUN data replaces the stored data whole; the two are not combined.
        std::memcpy(to.Data, from.Data, sizeof to.Data);
    });
}

}  // namespace morix::persist
