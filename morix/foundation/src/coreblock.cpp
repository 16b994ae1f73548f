// The deleter of CoreBlock, kept apart from CoreFree's own file (see
// coreutil_internal.h).
#include "coreutil_internal.h"

namespace morix {

void CoreFreeDeleter::operator()(void *block) const { CoreFree(block); }

}  // namespace morix
