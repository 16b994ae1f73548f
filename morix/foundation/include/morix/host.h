/* The cached host type and the host display. */
#ifndef MORIX_HOST_H
#define MORIX_HOST_H

#include <stdint.h>

#include "morix/morix_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Shares one host type text and one host version text across the process through two 128-byte
   global arrays. */
#define MORIX_HOST_TYPE_SIZE 128

MORIX_EXPORT extern char g_HostType[MORIX_HOST_TYPE_SIZE];
MORIX_EXPORT extern char g_HostVersion[MORIX_HOST_TYPE_SIZE];

MORIX_EXPORT int getHostSystemType(void);
MORIX_EXPORT int isHostSystemType(const char* text);
MORIX_EXPORT const char* OSSGetHostType(void);
MORIX_EXPORT const char* OSSGetHostVersion(void);
/* One size accompanies all three writable buffers, so differing capacities cannot be passed. */
MORIX_EXPORT int GetHostInfo(char* name, char* type, char* version, uint32_t size);
MORIX_EXPORT void ShowHostInfo(void);

#ifdef __cplusplus
}
#endif

#endif
