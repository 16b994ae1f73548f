/* The SAN congestion management profile of a port: the command-line options
 * that ask for a new profile, their checks, applying them to one port or to
 * every port of an adapter, the displays of a port's and an adapter's
 * current profile, and the NVRAM switch that disables the feature. */
#ifndef MORIX_SANCONGPROFILE_H
#define MORIX_SANCONGPROFILE_H

#include "morix/corefeature.h"
#include "morix/morix_types.h"
#include "morix/sdmdevice.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Room of the caller's message buffer of the option checks. */
#define SCMR_PROFILE_MESSAGE_SIZE 256

/* A profile option not given on the command line. */
#define SCMR_PROFILE_NOT_GIVEN (-1)

/* One profile option: its short name and name, matched without regard to
 * case, and the value given (SCMR_PROFILE_NOT_GIVEN when none was). */
#define SCMR_PROFILE_ROWS 2
typedef struct _ScmrProfileParam {
    char ShortName[4];
    char Name[16];
    int32_t Value;
} ScmrProfileParam;

/* Rows: RevertToDrv (RD), Activation (AC). */
MORIX_EXPORT extern ScmrProfileParam ScmrProfileParams[SCMR_PROFILE_ROWS];

/* A port's profile settings as the foundation reads and writes them: the
 * NVRAM's disable flag, the profile control (0 driver, 1 NVRAM) and the
 * policy (0 monitor only, 1 conservative, 2 moderate, 3 aggressive). */
typedef CoreScmrProfileInfo ScmrProfileSettings;

/* Both options back to "not given". */
MORIX_EXPORT void InitializeScmrProfile(void);
/* The option's row (0 RevertToDrv/RD, 1 Activation/AC, any case); -1 for a
 * null or unknown name. */
MORIX_EXPORT int ValidateScmrProfileParamName(const char *name);
/* 0 when `value` suits the option of row `row`; 60 with the refusal written
 * into `message` (SCMR_PROFILE_MESSAGE_SIZE bytes); -1 for a null buffer. */
MORIX_EXPORT int ValidateScmrProfileParamValue(int row, uint32_t value, char *message);
/* Checks one name and value text pair: 0, 60 with the refusal in
 * `message`, -1 for a null argument. */
MORIX_EXPORT int ParseScmrProfileParams(const char *name, const char *value, char *message);
/* Stores the decimal value of `value` in every row that `name` names: 0,
 * or -1 for a null argument or no match. */
MORIX_EXPORT int AddScmrProfileParamValue(const char *name, const char *value);
/* The stored value of the row `name` names; -1 for a null or unknown name. */
MORIX_EXPORT int GetScmrProfileParamValue(const char *name);

/* Shows one port's profile; `reportFrame` and `adapterFrame` ask for the
 * XML report's frame and the port's adapter element. 0, 8 without a
 * device, 115 without memory, 264 when the profile cannot be read. */
MORIX_EXPORT int DisplayHBAPortSCMRProfile(SDMDevice *device, int reportFrame, int adapterFrame);
/* The profile settings the options ask for, written into `settings`: 0;
 * 265 when the driver has no profile support or no option was given; -1
 * without a device, on a chip type below 25 or without a record. */
MORIX_EXPORT int UpdateSCMRProfileUserSettings(SDMDevice *device, ScmrProfileSettings *settings);
/* Applies the options to one port: 0, 7, 8, 120, 265, or the failure
 * status of CoreSetSCMRProfile. */
MORIX_EXPORT int ConfigureHBAPortSCMRProfile(SDMDevice *device);
/* Applies the options to the port, or with `allPorts` to every physical
 * port of its adapter: the last port's status, or 8, 120, 121, 286. */
MORIX_EXPORT int ConfigureAdapterSCMRProfile(SDMDevice *device, int allPorts);
/* The adapter's NVRAM "congestion management disabled" value; 1 when it
 * cannot be read. */
MORIX_EXPORT int GetAdapterNvramScmDisableOpt(SDMDevice *device);
/* Shows the profile of the port (option 0) or of every port of its adapter
 * (any other option): the last display's result, 8 without a device, 121
 * on a chip type below 25. */
MORIX_EXPORT int DisplayAdapterSANCongMgmtOption(SDMDevice *device, int option);

#ifdef __cplusplus
}

#include <cstddef>
static_assert(sizeof(ScmrProfileParam) == 24 && offsetof(ScmrProfileParam, Value) == 20);
#endif

#endif
