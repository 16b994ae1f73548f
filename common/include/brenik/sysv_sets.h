// Why a System V semaphore set of a fixed key is refused: the libraries take
// such a set only when it is their own user's and has their shape, and a
// user who meets one made by another user (a root run before) needs the one
// line that says which set, whose it is and what the system answered.
#pragma once

#include <optional>
#include <string>
#include <sys/types.h>

namespace brenik::sysv_sets {

// Why the set of `key` cannot serve this process as a set of `semaphores`
// semaphores of its own effective user, for instance "owned by uid 0, mode
// 0600: semctl IPC_STAT: Permission denied" or "owned by uid 1234, mode
// 0600, not by this user (uid 0)". When IPC_STAT is refused the owner comes
// from /proc/sysvipc/sem, which lists every set of the IPC namespace.
// nullopt when no set has the key or the set is usable.
std::optional<std::string> refusal(key_t key, unsigned semaphores);

}  // namespace brenik::sysv_sets
