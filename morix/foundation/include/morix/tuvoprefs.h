/* The tool engine's settings: its paths (installation directory, working
 * directory, configuration, menu, alias, exit-codes and flash-configuration
 * files), "key=value" preference files, integer settings, adapter and port
 * aliases and a few driver and host version queries. */
#ifndef MORIX_TUVOPREFS_H
#define MORIX_TUVOPREFS_H

#include "morix/morix_types.h"

#include <stdint.h>
#include <stdio.h>

#include "morix/sdmdevice.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Size of every path global (at most 259 characters and a terminator). */
#define TUVO_PATH_SIZE 260
/* Bytes of a value buffer handed to TUVOPrefGetProperty. */
#define TUVO_PREF_VALUE_SIZE 512
/* Longest alias value and longest key the alias files accept. */
#define TUVO_ALIAS_MAX 256
#define TUVO_KEY_MAX 255
/* Bytes of the caller's alias buffer for GetAdapterAlias. */
#define TUVO_ALIAS_BUFFER_SIZE (TUVO_ALIAS_MAX + 1)

#define TUVO_CONFIG_FILE_NAME "dornix.properties"
#define TUVO_ADAPTER_PROPERTIES_FILE_NAME "adapters_adapter_provider.properties"
#define TUVO_DEFAULT_INSTALLATION_DIR "/opt/Brenik_Corporation/VardonpanelCLI"

/* Results of the alias and path operations. */
#define TUVO_ADAPTER_ALIAS_NOT_WRITTEN 251
#define TUVO_PORT_ALIAS_NOT_WRITTEN 253
#define TUVO_APPLICATION_PATH_NOT_FOUND 270

/* Results of TUVOPrefSetProperty. */
#define TUVO_PREF_OK 0
#define TUVO_PREF_OPEN_FAILED 1
#define TUVO_PREF_READ_FAILED 2
#define TUVO_PREF_WRITE_FAILED 3

MORIX_EXPORT extern char g_InstallationDir[TUVO_PATH_SIZE];
MORIX_EXPORT extern char g_CurrentDir[TUVO_PATH_SIZE];
MORIX_EXPORT extern char g_TUVOConfigFileName[TUVO_PATH_SIZE];
MORIX_EXPORT extern char g_MenuConfigFileName[TUVO_PATH_SIZE];
MORIX_EXPORT extern char g_AliasFileName[TUVO_PATH_SIZE];
MORIX_EXPORT extern char g_GlobalAliasFileName[TUVO_PATH_SIZE];
MORIX_EXPORT extern char g_TUVOExitCodesFileName[TUVO_PATH_SIZE];
MORIX_EXPORT extern char g_FlashVersionCfgFileName[TUVO_PATH_SIZE];

/* Paths. */
MORIX_EXPORT const char *TUVOGetInstallationDir(void);
MORIX_EXPORT const char *TUVOGetCurrentDir(void);
MORIX_EXPORT const char *TUVOGetConfigFileName(void);
MORIX_EXPORT const char *GetMenuConfigFileName(void);
MORIX_EXPORT const char *TUVOGetAliasFileName(void);
MORIX_EXPORT const char *TUVOGetGlobalAliasFileName(void);
MORIX_EXPORT const char *TUVOGetExitCodesFileName(void);
MORIX_EXPORT int TUVOSetInstallationDir(const char *path);
MORIX_EXPORT int TUVOSetCurrentDir(const char *path);
MORIX_EXPORT void TUVOSetReferenceFile(void);
MORIX_EXPORT void InitPath(void);
MORIX_EXPORT int SetTUVOPath(const char *first, const char *second);
MORIX_EXPORT int SetAppPath(const char *directory);
MORIX_EXPORT int SetApplicationPath(char *buffer, int size);
MORIX_EXPORT int CheckApplicationPath(void);
MORIX_EXPORT int GetAppInstallationDirectory(char *output, int size);
MORIX_EXPORT int SetAppPathInPropertyFile(const char *path);

/* Preference files. */
MORIX_EXPORT FILE *TUVOOpenPreferenceFile(const char *path, int mode);
MORIX_EXPORT int TUVOPrefGetProperty(FILE *stream, const char *key, char *value);
MORIX_EXPORT int TUVOPrefSetProperty(const char *path, const char *key, const char *value, int replace);
MORIX_EXPORT uint32_t CheckFile(FILE *stream, const char *name, int foldCase);
MORIX_EXPORT int32_t TUVOPreferenceGetKeyValue(const char *key, int mode);
MORIX_EXPORT int TUVOPreferenceSetKeyValue(const char *key, int value);
MORIX_EXPORT int32_t Get_Capability_Mask_Config_Option(void);
MORIX_EXPORT int GetAsciiAbortConfigKey(char *copy);

/* Aliases; `port` 0 names the adapter alias, nonzero the port alias. */
MORIX_EXPORT int GetAdapterAlias(const SDMDevice *device, char *alias, int port);
MORIX_EXPORT int SetAdapterAlias(const SDMDevice *device, const char *alias, long port);
MORIX_EXPORT int DisplayAdapterAlias(const SDMDevice *device, int port);

/* Driver and host queries. */
MORIX_EXPORT int isBKCDriver(const SDMDevice *device);
MORIX_EXPORT int isBKADriver(const SDMDevice *device);
MORIX_EXPORT int isCurrDriverType(const SDMDevice *device, const char *subType);
MORIX_EXPORT int _IsESX5OrAbove(void);
MORIX_EXPORT int getVersion(char *text);
MORIX_EXPORT int is1MBOptionROMUpdateSupport(const SDMDevice *device, const char *chipText);

#ifdef __cplusplus
}
#endif

#endif
