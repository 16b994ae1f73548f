/* Public records and entry points of flash, option-ROM and version access. */
#ifndef BKSDM_SD_FLASH_H
#define BKSDM_SD_FLASH_H

#include "bksdm/sd_types.h"

#endif
