/* The tool core's display mode: silent, or not. */
#ifndef MORIX_DISPLAYMODE_H
#define MORIX_DISPLAYMODE_H

#include "morix/morix_types.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Mode 1 makes the tool core's display silent, any other mode not. */
MORIX_EXPORT void SetDisplayMode(int32_t mode);
/* 1 while the display is silent, else 0. */
MORIX_EXPORT int32_t GetDisplayMode(void);

#ifdef __cplusplus
}
#endif

#endif
