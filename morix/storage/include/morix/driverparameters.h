/* The failover driver's target-binding switches: the result chain of a
 * feature query and the change chain of a commit. */
#ifndef MORIX_DRIVERPARAMETERS_H
#define MORIX_DRIVERPARAMETERS_H

#include "morix/morix_types.h"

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

/* Null until a query or a commit builds them. */
MORIX_EXPORT extern GetFeatureResultList *g_ptrGetFeatureList;
MORIX_EXPORT extern SetFeatureResultList *g_ptrSetFeatureList;

/* Free every element of their chain and clear its head. */
MORIX_EXPORT void FreeGetFeatureResultList(void);
MORIX_EXPORT void FreeSetFeatureResultList(void);

#ifdef __cplusplus
}

#include <cstddef>
static_assert(offsetof(GetFeatureResultList, Name) == 40);
static_assert(offsetof(GetFeatureResultList, StatusText) == 60);
static_assert(offsetof(SetFeatureResultList, Name) == 12);
#endif

#endif
