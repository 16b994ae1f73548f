/* The C++ side of "morix/coreutil.h": declarations the library's own
 * subsystems, tests and tools share, kept out of the exported interface. */
#ifndef MORIX_COREUTIL_INTERNAL_H
#define MORIX_COREUTIL_INTERNAL_H

#include <memory>

#include "morix/coreutil.h"

namespace morix {

// Owns a block of CoreMalloc or CoreZMalloc. The call is defined out of line
// in a file of its own, apart from CoreFree: a test that stands in for
// CoreFree (the linker's --wrap) then sees every free made through it, at
// any optimisation level.
struct CoreFreeDeleter {
    void operator()(void *block) const;
};
template <class T>
using CoreBlock = std::unique_ptr<T, CoreFreeDeleter>;

// Frees a chain of CoreMalloc records linked through `link` and leaves `head`
// null; `each` sees every record just before it is freed.
template <class T, class Each>
void free_chain(T *&head, T *T::*link, Each each) {
    while (head != nullptr) {
        T *record = head;
        each(*record);
        head = record->*link;
        CoreFreeDeleter{}(record);
    }
}
template <class T>
void free_chain(T *&head, T *T::*link) {
    free_chain(head, link, [](const T &) {});
}

}  // namespace morix

#endif
