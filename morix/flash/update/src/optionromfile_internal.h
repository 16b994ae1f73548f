/* The C++ side of "morix/optionromfile.h": declarations the library's own
 * subsystems, tests and tools share, kept out of the exported interface. */
#ifndef MORIX_OPTIONROMFILE_INTERNAL_H
#define MORIX_OPTIONROMFILE_INTERNAL_H

#include <cstddef>

#include "morix/optionromfile.h"

namespace morix::flash {

// Holds the flash update lock for its scope.
class UpdateLock {
public:
    UpdateLock() { lockOptionROMUpdate(); }
    ~UpdateLock() { unlockOptionROMUpdate(); }
    UpdateLock(const UpdateLock &) = delete;
    UpdateLock &operator=(const UpdateLock &) = delete;
};

// The recorded request's region, or 0 while no request is recorded.
inline uint32_t requested_region() {
    const SOptionROMRequest *request = getUserOptionROMReq();
    return request != nullptr ? request->Region : 0;
}

}  // namespace morix::flash

#endif
