// The unified API's shared state: the exported flags and alarm slots, read
// and written whole from any thread (their C types stay, for the C
// callers), the running-flash count, and the two trees, which are replaced
// and released only under the tree lock.
#pragma once

#include "common2_internal.h"

#include "morix/morix_api.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace morix::api {

inline std::atomic_ref<std::uint32_t> config_changed() { return std::atomic_ref(guConfigChanged); }
inline std::atomic_ref<std::uint32_t> in_refresh() { return std::atomic_ref(guInRefreshData); }
inline std::atomic_ref<MorixAlarmCallback> alarm_slot(std::size_t slot) {
    return std::atomic_ref(gAlarmCallbacks[slot]);
}

// Counts one running flash for its scope; while any runs the change poll
// does not run, whichever flash ends first.
class FlashUpdateScope {
public:
    FlashUpdateScope() { std::atomic_ref(gFlashUpdateInProgress).fetch_add(1); }
    ~FlashUpdateScope() { std::atomic_ref(gFlashUpdateInProgress).fetch_sub(1); }
    FlashUpdateScope(const FlashUpdateScope&) = delete;
    FlashUpdateScope& operator=(const FlashUpdateScope&) = delete;
};
inline bool flash_update_running() { return std::atomic_ref(gFlashUpdateInProgress).load() != 0; }

// The current tree and the backup tree.
_morix_list_t* current_tree();
_morix_list_t* backup_tree();
// Each replaces a tree (none for a null one) and releases the one it
// replaces, under the tree lock; a new current tree gets the queued
// refreshes.
void replace_current_tree(TreePtr tree);
void replace_backup_tree(TreePtr tree);
// The backup tree becomes the current one; there is then no backup.
void swap_backup_to_current_tree();

// A change that a flash job made to one adapter, kept for the trees: a job
// never writes into a tree, which request threads read and the lifecycle
// frees while it runs. `find` names the adapter entry in a tree (null: not
// in it), `apply` changes it.
struct TreeRefresh {
    std::function<_morix_adapter_t*(const _morix_list_t*)> find;
    std::function<void(_morix_adapter_t&)> apply;
};
// Queues a refresh under the tree lock.
void queue_tree_refresh(TreeRefresh refresh);
// The current tree with the queued refreshes applied to it (none dropped
// while there is no tree): the tree the library hands out.
_morix_list_t* refreshed_current_tree();

}  // namespace morix::api
