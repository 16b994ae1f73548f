#include "api_state.h"

#include <mutex>
#include <utility>
#include <vector>

extern "C" {
_morix_list_t* gpAdapterList = nullptr;
_morix_list_t* gpBackupAdapterList = nullptr;
uint32_t gFlashUpdateInProgress = 0;
uint32_t guInRefreshData = 0;
char gpInstallationPath[MORIX_INSTALLATION_PATH_SIZE] = "";
}

namespace morix::api {
namespace {

std::mutex& tree_lock() {
    static std::mutex lock;
    return lock;
}

std::atomic_ref<_morix_list_t*> current() { return std::atomic_ref(gpAdapterList); }
std::atomic_ref<_morix_list_t*> backup() { return std::atomic_ref(gpBackupAdapterList); }

std::vector<TreeRefresh>& queued_refreshes() {
    static std::vector<TreeRefresh> queued;
    return queued;
}

// Applies and drops the queued refreshes once there is a current tree; call
// with the tree lock held.
void apply_queued_refreshes() {
    _morix_list_t* tree = current().load();
    if (tree == nullptr) return;
    for (const TreeRefresh& refresh : queued_refreshes())
        if (_morix_adapter_t* adapter = refresh.find(tree)) refresh.apply(*adapter);
    queued_refreshes().clear();
}

// Puts `tree` in place of the tree at `slot` and hands the old one back, to
// be released while the lock is still held.
TreePtr exchange(std::atomic_ref<_morix_list_t*> slot, TreePtr tree) { return TreePtr(slot.exchange(tree.release())); }

}  // namespace

_morix_list_t* current_tree() { return current().load(); }
_morix_list_t* backup_tree() { return backup().load(); }

void replace_current_tree(TreePtr tree) {
    std::lock_guard lock(tree_lock());
    exchange(current(), std::move(tree));
    apply_queued_refreshes();
}

void replace_backup_tree(TreePtr tree) {
    std::lock_guard lock(tree_lock());
    exchange(backup(), std::move(tree));
}

void swap_backup_to_current_tree() {
    std::lock_guard lock(tree_lock());
    exchange(current(), exchange(backup(), nullptr));
    apply_queued_refreshes();
}

void queue_tree_refresh(TreeRefresh refresh) {
    std::lock_guard lock(tree_lock());
    queued_refreshes().push_back(std::move(refresh));
}

_morix_list_t* refreshed_current_tree() {
    std::lock_guard lock(tree_lock());
    apply_queued_refreshes();
    return current().load();
}

}  // namespace morix::api
