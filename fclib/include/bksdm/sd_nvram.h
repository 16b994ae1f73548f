/* Public records and entry points of NVRAM, VPD and online flash update. */
#ifndef BKSDM_SD_NVRAM_H
#define BKSDM_SD_NVRAM_H

#include "bksdm/sd_types.h"

#endif
