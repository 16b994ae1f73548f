/* The failover driver's target-binding switches: the user's requested
 * values, the result chain of a feature query, the change chain of a commit
 * and the commands that show, load and commit them. */
#ifndef MORIX_DRIVERPARAMETERS_H
#define MORIX_DRIVERPARAMETERS_H

#include "morix/morix_types.h"
#include "morix/sdmdevice.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One feature the driver reports; the head element carries the query's
 * status and its text. */
typedef struct _GetFeatureResultList {
    uint32_t Version;
    uint32_t Size;
    uint32_t FeatureId;
    uint32_t Type;
    uint32_t Minimum;
    uint32_t Maximum;
    uint32_t DefaultValue;
    uint32_t CurrentValue;
    uint32_t Flags;
    uint32_t Reserved;
    char Name[16];
    uint32_t Status; /* 0, 8 no adapter, 101 query failed, 115 no memory */
    char StatusText[256];
    struct _GetFeatureResultList *Next;
} GetFeatureResultList;

/* One change of a commit. */
typedef struct _SetFeatureResultList {
    uint32_t FeatureId;
    int32_t Value;
    uint32_t Operation; /* 0 sets the value */
    char Name[68];
    struct _SetFeatureResultList *Next;
} SetFeatureResultList;

/* A query or a commit for one adapter. */
typedef struct _FeatureRequest {
    uint32_t Instance;
    SetFeatureResultList *FeatureList;
} FeatureRequest;

/* The outcome of a commit: 0, 8 no adapter, 101 driver update failed,
 * 102 nothing to update, 115 no memory. */
typedef struct _SetFeatureStatus {
    uint32_t Status;
    char Message[324];
} SetFeatureStatus;

/* Null until a query or a commit builds them. */
MORIX_EXPORT extern GetFeatureResultList *g_ptrGetFeatureList;
MORIX_EXPORT extern SetFeatureResultList *g_ptrSetFeatureList;
MORIX_EXPORT extern SetFeatureStatus *g_ptrSetFeatureStatus;

/* Free every element of their chain and clear its head. */
MORIX_EXPORT void FreeGetFeatureResultList(void);
MORIX_EXPORT void FreeSetFeatureResultList(void);

/* The user's table of the five switches (rows PO, PN, BW, BP, NO); a value
 * of -1 is not given. */
MORIX_EXPORT void InitializeFeatureTable(void);
/* The row (0-4) whose long name or alias is `name` in any case, or -1. */
MORIX_EXPORT int ValidateFeatureName(const char *name);
/* 0 when the row allows the value, else -1. */
MORIX_EXPORT int ValidateFeatureValue(int index, int value);
/* Stores the value in the named row and keeps the other rows consistent. */
MORIX_EXPORT void AddUserFeatureConfig(const char *name, int value);
/* 0: the table is accepted; 100 would reject it. */
MORIX_EXPORT int CheckUserFeatureConfigData(void);
/* Whether the new-only switch was named on the command line. */
MORIX_EXPORT int SetDriverSettingState(int flag);
MORIX_EXPORT int GetDriverSettingState(void);
/* The value of the named row, or -1. */
MORIX_EXPORT int RetrieveSpecificUserFeatureConfigData(const char *name);
/* Writes the table to the tool's message log. */
MORIX_EXPORT void PrintUserFeatureConfigData(void);

/* Queries the request's adapter into the result chain; returns the address
 * of g_ptrGetFeatureList (never null). */
MORIX_EXPORT GetFeatureResultList **GetFeatures(FeatureRequest *request);
/* The first element of the result chain with that feature id, or null. */
MORIX_EXPORT GetFeatureResultList *FindFeatureInFeatureGetList(GetFeatureResultList **result, uint32_t featureId);
/* The feature's current value on the adapter; 0 when it is not known. */
MORIX_EXPORT uint32_t GetFeatureConfig(SDMDevice *device, uint32_t featureId);
/* Builds the change chain of the table for the adapter into the request:
 * 0, 8, 101, 103 or 115. */
MORIX_EXPORT int UpdateFeatureFromUser(SDMDevice *device, FeatureRequest *request);
/* Commits the request's change chain; null only without memory for the
 * status record. */
MORIX_EXPORT SetFeatureStatus *SetFeatures(FeatureRequest *request);

/* Commands of the tool engine. */
MORIX_EXPORT int GetHBAFeatureList(SDMDevice *device);
MORIX_EXPORT int SetHBAFeatureList(SDMDevice *device);
MORIX_EXPORT int PopulateUserFeaturesTable(SDMDevice *device, int useCurrentValues);
MORIX_EXPORT void PrintHBAFeatureList(SDMDevice *device, GetFeatureResultList **result);
MORIX_EXPORT void PrintFeatureConfigTable(SDMDevice *device, FeatureRequest *request);
MORIX_EXPORT void PrintHBAFeatureSetList(SDMDevice *device, SetFeatureResultList *chain);
MORIX_EXPORT void PrintHBAFeatureSetRequestList(SDMDevice *device, FeatureRequest request);

#ifdef __cplusplus
}

#include <cstddef>
static_assert(offsetof(GetFeatureResultList, Name) == 40);
static_assert(offsetof(GetFeatureResultList, StatusText) == 60);
static_assert(offsetof(SetFeatureResultList, Name) == 12);
static_assert(offsetof(SetFeatureStatus, Message) == 4);
#endif

#endif
