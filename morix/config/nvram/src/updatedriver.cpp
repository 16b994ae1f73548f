#include "morix/updatedriver.h"

extern "C" {

int32_t bNoRebootReq = 0;

void SetNoRebootRequired(int32_t value) { bNoRebootReq = value; }

}  // extern "C"
