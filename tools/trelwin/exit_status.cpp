/*
 * Folds a run's result into one byte, since a raw 256 would reach the shell as 0, a success.
 */
#include "exit_status.h"

#include <morix/logmessage.h>

namespace trelwin {

int exit_status(int result) {
    if (result >= 0 && result <= kLargestOwnStatus) return result;
    TUVOLogMessage(MESSAGE_TYPE_INFO, "trelwin: result %d (0x%x) ends with exit status %d", result,
                   static_cast<unsigned>(result), kOtherResult);
    return kOtherResult;
}

}  // namespace trelwin
