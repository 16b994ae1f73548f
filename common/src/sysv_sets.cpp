/*
 * Finds the set of a key without creating it and checks access, then owner, then size, returning
 * text for the first check that fails. When a call is refused, the owner is looked up in the
 * kernel's list instead of the set itself.
 */
#include "brenik/sysv_sets.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <unistd.h>

namespace brenik::sysv_sets {
namespace {

// semctl takes this union as its fourth argument, and the calling program has to define it.
union semun {
    int val;
    semid_ds* buf;
    unsigned short* array;
};

std::string owner_text(unsigned uid, unsigned mode) {
    char text[64];
    std::snprintf(text, sizeof text, "owned by uid %u, mode 0%03o", uid, mode & 0777);
    return text;
}

struct ListedSet {
    unsigned uid = 0;
    unsigned mode = 0;
};

// An unreadable list ends the loop at once and counts as a set that is not listed.
std::optional<ListedSet> listed(key_t key) {
    // Columns: key semid perms nsems uid gid cuid cgid otime ctime.
    std::ifstream in("/proc/sysvipc/sem");
    std::string line;
    std::getline(in, line);  // the header
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        long long listed_key = 0;
        long long id = 0;
        unsigned semaphores = 0;
        ListedSet set;
        // Permissions are printed in octal and the other columns in decimal, so the base is
        // switched for that one field.
        if (!(fields >> listed_key >> id >> std::oct >> set.mode >> std::dec >> semaphores >> set.uid)) continue;
        if (static_cast<key_t>(listed_key) == key) return set;
    }
    return std::nullopt;
}

// The owner, when the kernel lists the set, before what the system answered.
std::string refused_call(key_t key, const char* call, int error) {
    // `error` was passed by value because reading the list may change errno.
    const auto set = listed(key);
    return (set ? owner_text(set->uid, set->mode) + ": " : std::string()) + call + ": " + std::strerror(error);
}

}  // namespace

std::optional<std::string> refusal(key_t key, unsigned semaphores) {
    // A size of 0 without IPC_CREAT matches an existing set of whatever size, so the size is
    // compared below.
    const int id = ::semget(key, 0, 0);
    if (id < 0) {
        if (errno == ENOENT) return std::nullopt;
        return refused_call(key, "semget", errno);
    }
    semid_ds info{};
    semun arg{};
    arg.buf = &info;
    if (::semctl(id, 0, IPC_STAT, arg) != 0) return refused_call(key, "semctl IPC_STAT", errno);
    const std::string owner = owner_text(info.sem_perm.uid, info.sem_perm.mode);
    if (info.sem_perm.uid != ::geteuid())
        return owner + ", not by this user (uid " + std::to_string(::geteuid()) + ")";
    if (info.sem_nsems != semaphores)
        return owner + ", with " + std::to_string(info.sem_nsems) + " semaphores instead of " +
               std::to_string(semaphores);
    return std::nullopt;
}

}  // namespace brenik::sysv_sets
