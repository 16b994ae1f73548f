/*
 * Keeps the shared silent flag: mode 1 sets it, other modes clear it.
 */
#include "morix/displaymode.h"

#include "morix/logmessage.h"

namespace {
constexpr int32_t kSilentMode = 1;
}

extern "C" {

void SetDisplayMode(int32_t mode) { bSilent = mode == kSilentMode ? 1 : 0; }

int32_t GetDisplayMode(void) { return bSilent; }

}  // extern "C"
