/*
 * Takes the inter-process mutex without a time limit and records its id only on success, so
 * destruction unlocks only what was locked.
 */
#include "library_lock.h"

#include "morix/api_services.h"
#include "morix/morixAccessMutex.h"

#include <cstdint>

namespace morix {
namespace {
constexpr std::uint32_t kLockForever = 0xFFFFFFFFu;
}

LibraryLock::LibraryLock() {
    const int id = getMORIXMutexID();
    if (id >= 0 && morix_LockAccessMutex(id, kLockForever) == 0) id_ = id;
}

LibraryLock::~LibraryLock() {
    if (id_ >= 0) morix_UnlockAccessMutex(id_);
}

}  // namespace morix
