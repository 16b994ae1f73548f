/* Statuses of the unified adapter API. Only success has a name of its own;
 * 37 to 61 are plain numbers standing for the flash-update library's
 * failures, one code per library status or group of them, as the FC
 * binding's translation (fcBKFUStatusToCNAStatus) gives them. */
#ifndef MORIX_MORIXSTATUS_H
#define MORIX_MORIXSTATUS_H

#include <stdint.h>

typedef uint32_t MorixStatus;

#define MORIX_SUCCESS 0u

#endif
