// Driver status numbers to SD status codes.
#pragma once

#include "bksdm/sd_api.h"

// SDXlateSDMErr is exported (bksdm/sd_api.h); internal callers use it as is.
