/*
 * Keeps one process-wide atomic flag that C callers set and read.
 */
#include "morix/updatedriver.h"

std::atomic<int32_t> bNoRebootReq{0};

extern "C" {

void SetNoRebootRequired(int32_t value) { bNoRebootReq.store(value); }

int32_t IsNoRebootRequired(void) { return bNoRebootReq.load(); }

}  // extern "C"
