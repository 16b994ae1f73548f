/* The cached host type and the host display. */
#ifndef MORIX_HOST_H
#define MORIX_HOST_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define MORIX_HOST_TYPE_SIZE 128

extern char g_HostType[MORIX_HOST_TYPE_SIZE];
extern char g_HostVersion[MORIX_HOST_TYPE_SIZE];

int getHostSystemType(void);
int isHostSystemType(const char* text);
const char* OSSGetHostType(void);
const char* OSSGetHostVersion(void);
int GetHostInfo(char* name, char* type, char* version, uint32_t size);
void ShowHostInfo(void);

#ifdef __cplusplus
}

namespace morix {
// An Itanium host, however its type text writes the name.
inline bool ia64_host() { return isHostSystemType("IA64") != 0 || isHostSystemType("ia64") != 0; }
}  // namespace morix
#endif

#endif
