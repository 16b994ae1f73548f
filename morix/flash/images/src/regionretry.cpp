// Retries of the flash region primitives while the adapter resets.
#include "regionretry.h"

#include "ossimpl_internal.h"

namespace morix::flash {

bool adapter_resetting(SDStatusCode status) { return status == SD_ERR_DEVICE_BUSY || status == SD_ERR_UNKNOWN; }

SDStatusCode retry_while_resetting(RetryPolicy policy, const std::function<SDStatusCode(int attempt)>& attempt,
                                   const std::function<void(SDStatusCode status, int attempt)>& on_wait) {
    SDStatusCode status = SD_ERR_NONE;
    for (int number = 1; number <= policy.attempts; ++number) {
        status = attempt(number);
        if (!adapter_resetting(status)) return status;
        if (on_wait) on_wait(status, number);
        // The last answer is waited out as well: a caller that gives up
        // leaves the adapter the time the others would have had.
        OSSSleep(policy.pause_seconds);
    }
    return status;
}

}  // namespace morix::flash
