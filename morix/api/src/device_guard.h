// The process's one guard of the tool's device database, read-write and
// re-entrant for its holder. The lifecycle (initialise, uninitialise,
// refresh, the backup build) and the change poll hold it exclusively, since
// they free or edit the database's records; every FC back-end operation
// holds it shared from its record lookup or handle use to its return, so
// that no rebuild frees a record it is using. A thread that holds it
// exclusively may take it again either way; one that holds it shared may
// take it shared again but never exclusively (refused with
// std::logic_error, which an entry answers as a failure). Always taken
// before the library-wide lock.
#pragma once

#include <optional>

namespace morix::api {

class ExclusiveDeviceAccess {
public:
    // Waits for the guard.
    ExclusiveDeviceAccess();
    ~ExclusiveDeviceAccess();
    ExclusiveDeviceAccess(const ExclusiveDeviceAccess&) = delete;
    ExclusiveDeviceAccess& operator=(const ExclusiveDeviceAccess&) = delete;
    ExclusiveDeviceAccess(ExclusiveDeviceAccess&& other) noexcept : held_(other.held_) { other.held_ = false; }
    ExclusiveDeviceAccess& operator=(ExclusiveDeviceAccess&&) = delete;

    // The guard when it is free (or this thread holds it exclusively) now;
    // none when another thread holds it or waits for it.
    static std::optional<ExclusiveDeviceAccess> try_take();

private:
    struct Taken {};
    explicit ExclusiveDeviceAccess(Taken) : held_(true) {}
    bool held_ = true;
};

class SharedDeviceAccess {
public:
    // Waits while a thread holds the guard exclusively or waits for it.
    SharedDeviceAccess();
    ~SharedDeviceAccess();
    SharedDeviceAccess(const SharedDeviceAccess&) = delete;
    SharedDeviceAccess& operator=(const SharedDeviceAccess&) = delete;
};

}  // namespace morix::api
