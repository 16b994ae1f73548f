// The library-wide inter-process lock (the unified API's), held for the life
// of the object when it could be had. Re-entrant: an operation that takes it
// may call another that takes it too. Read-modify-writes of one flash area
// or store file that several processes change take it, so that two changes
// cannot lose each other.
#pragma once

namespace morix {

class LibraryLock {
public:
    LibraryLock();
    ~LibraryLock();
    LibraryLock(const LibraryLock&) = delete;
    LibraryLock& operator=(const LibraryLock&) = delete;
    bool held() const { return id_ >= 0; }

private:
    int id_ = -1;
};

}  // namespace morix
