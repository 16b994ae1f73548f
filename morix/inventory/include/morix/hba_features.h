/* The selectable driver features of an FC adapter port (binding
 * configuration mode and binding type), kept as "ConfigRequired=" and
 * "Bind=" on the driver's options line of the module configuration file,
 * the reader and writer of that line, and the load-balancing policy
 * entries. */
#ifndef MORIX_HBA_FEATURES_H
#define MORIX_HBA_FEATURES_H

#include "morix/bk_persist.h"
#include "morix/morix_types.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define HBA_FEATURE_NAME_SIZE 48
#define HBA_FEATURE_TABLE_SLOTS 32
#define INT_FEATURE_NAME_SIZE 32
#define INT_FEATURE_COUNT 2
#define INT_FEATURE_BIND 0
#define INT_FEATURE_CONFIG_REQUIRED 1

/* Feature ids. */
#define HBA_FEATURE_PERSISTENT_ONLY 1u
#define HBA_FEATURE_PERSISTENT_NEW 2u
#define HBA_FEATURE_BIND_WWPN 4u
#define HBA_FEATURE_BIND_PID 8u
#define HBA_FEATURE_NEW_ONLY 16u

/* Attribute bits of a feature record. */
#define HBA_FEATURE_ATTR_TABLE 0x02u
#define HBA_FEATURE_ATTR_FROM_LINE 0x10u
#define HBA_FEATURE_ATTR_REPORTED 0x60u

/* The driver options line is read into and written from 64 KiB buffers. */
#define BKAPI_OPTLINE_SIZE 65536u
/* The failover driver's load-balancing policy record of one adapter: an
 * LbTypeList with room for LB_POLICY_ENTRIES pairs. */
#define LB_POLICY_RECORD_SIZE 6176u

typedef struct _HbaFeatureEntry {
    uint32_t version;
    uint32_t size;
    uint32_t feature;
    uint32_t type;
    uint32_t minimum;
    uint32_t maximum;
    uint32_t default_value;
    uint32_t current;
    uint32_t attributes;
    uint32_t reserved;
    char name[HBA_FEATURE_NAME_SIZE];
} HbaFeatureEntry;

/* `count` records follow the count word without padding. */
typedef struct __attribute__((packed)) _HbaFeatureList {
    uint32_t count;
    HbaFeatureEntry entries[1];
} HbaFeatureList;

typedef struct _HbaFeatureSetting {
    uint32_t iFeature;
    uint32_t iCurrent;
    uint32_t iOperation; /* 0 apply, 1 accepted and ignored */
    uint32_t reserved;
} HbaFeatureSetting;

typedef struct _HbaFeatureSettingList {
    uint32_t count;
    HbaFeatureSetting settings[1];
} HbaFeatureSettingList;

/* One driver option that holds a feature value. */
typedef struct _IntFeature {
    uint16_t present;
    uint16_t remove;
    int32_t value;
    char name[INT_FEATURE_NAME_SIZE];
} IntFeature;

MORIX_EXPORT uint32_t SDGetHbaFeature(int handle, uint32_t feature, HbaFeatureEntry *entry);
MORIX_EXPORT uint32_t SDGetHbaSupportedFeatureList(int handle, HbaFeatureList *list);
MORIX_EXPORT uint32_t SDSetHbaFeature(int handle, uint32_t feature, uint32_t value, uint32_t operation);
MORIX_EXPORT uint32_t SDSetHbaFeatureList(int handle, const HbaFeatureSettingList *list);

/* `features` holds INT_FEATURE_COUNT records. */
MORIX_EXPORT uint32_t fea_load_int_features(int handle, IntFeature *features);
MORIX_EXPORT uint32_t fea_write_int_features(int handle, const IntFeature *features);
MORIX_EXPORT uint32_t fea_validate_entry_range(const HbaFeatureSetting *setting);

/* `line` is a BKAPI_OPTLINE_SIZE buffer; `instance` a legacy-record index. */
MORIX_EXPORT uint32_t bkapi_get_drv_param_optline(uint32_t instance, char *line);
MORIX_EXPORT uint32_t bkapi_set_drv_param_optline(uint32_t instance, const char *line);

/* `policy` is an LB_POLICY_RECORD_SIZE load-balancing policy record. */
MORIX_EXPORT uint32_t ISDFoGetLBPolicy(int handle, uint32_t index, LbTypeList *policy, uint32_t persistent);
MORIX_EXPORT uint32_t ISDFoSetLBPolicy(int handle, uint32_t index, LbTypeList *policy, uint32_t persistent);

#ifdef __cplusplus
}

#include <cstddef>

static_assert(sizeof(HbaFeatureEntry) == 88);
static_assert(offsetof(HbaFeatureEntry, attributes) == 32);
static_assert(offsetof(HbaFeatureEntry, name) == 40);
static_assert(offsetof(HbaFeatureList, entries) == 4);
static_assert(sizeof(HbaFeatureSetting) == 16);
static_assert(offsetof(HbaFeatureSettingList, settings) == 4);
static_assert(sizeof(IntFeature) == 40);
static_assert(LB_POLICY_RECORD_SIZE == offsetof(LbTypeList, entry) + LB_POLICY_ENTRIES * sizeof(LbTypeEntry));
static_assert(offsetof(IntFeature, value) == 4);
static_assert(offsetof(IntFeature, name) == 8);
#endif

#endif
