/* The command line's table of requested primary FCF VLAN settings of an FCoE
 * port: one row per setting in a fixed order, each with its alias, its long
 * name and the requested value (-1 when nothing was asked for). The primary
 * FCF VLAN update reads the rows, merged with the port's NVRAM image, and
 * resets them after use so that a request applies once. */
#ifndef MORIX_FCFPARAMTABLE_H
#define MORIX_FCFPARAMTABLE_H

#include "morix/morix_types.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define USER_FCF_PARAM_ENTRY_COUNT 3
#define USER_FCF_PARAM_ALIAS_SIZE 4
#define USER_FCF_PARAM_NAME_SIZE 28
/* The value of a row the user did not set. */
#define USER_FCF_PARAM_NOT_SET (-1)

/* Where the primary FCF settings sit in a port's NVRAM image: bit 0 of the
 * flags byte is the VLAN ID selection enable; the VLAN ID is 16 bits,
 * little-endian. */
#define FCF_NVRAM_PRIMARY_FLAGS 0x82
#define FCF_NVRAM_PRIMARY_VLAN_ID 0x86

typedef struct _UserFCFParamRow {
    char Alias[USER_FCF_PARAM_ALIAS_SIZE];
    char Name[USER_FCF_PARAM_NAME_SIZE];
    int32_t Value;
} UserFCFParamRow;

/* Rows: 0 SelectionEnable/SE, 1 VlanId/VI, 2 empty (never matches). */
MORIX_EXPORT extern UserFCFParamRow UserFCFParamEntry[USER_FCF_PARAM_ENTRY_COUNT];

/* The primary FCF VLAN option record the update works on (64 bytes,
 * zero-filled before use). */
typedef struct _PrimFCFVLANIdOption {
    uint32_t SelectionEnable;
    uint32_t VLANIDDiscovery;
    uint16_t PrimaryFCFVLANID;
    uint8_t Reserved[54];
} PrimFCFVLANIdOption;

/* Every row's value back to -1. */
MORIX_EXPORT void InitUserFcFParamConfig(void);
/* Stores the value in the first row whose long name or alias is `name`
 * (compared as whole texts without regard to case). */
MORIX_EXPORT void AddUserFcFParamConfig(const char *name, int32_t value);
/* The value of the first row the name names, or -1. */
MORIX_EXPORT int32_t RetrieveValueFromUserFcFParamConfig(const char *name);
/* 0 for SelectionEnable/SE, 1 for VlanID/VI, else -1 with "Invalid option
 * '%s'!" in the parser's status text. */
MORIX_EXPORT int ValidateFCFVLANParamName(const char *name);
/* 0 when accepted: index 0 takes 0 or 1, index 1 a VLAN ID of 0 to 65535;
 * else -1 with the refusal text. */
MORIX_EXPORT int ValidateFCFVLANParamValue(int index, int32_t value);
/* Checks and stores one pair (a value of decimal digits): 0, or -1 with
 * bParseErr set. */
MORIX_EXPORT int ParseFCFVLANParameterInputs(const char *name, const char *valueText);

/* Fills the option record from the NVRAM image (selection enable, VLAN ID)
 * and replaces each value whose row is set (the VLAN ID row by its low 16
 * bits). 0 when at least one row was set; -1 when none was or either
 * pointer is null. */
MORIX_EXPORT int32_t PopulateUserPrimFCFVLANIdConfig(const uint8_t *nvramImage, PrimFCFVLANIdOption *option);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
#include <cstddef>
static_assert(sizeof(UserFCFParamRow) == 36);
static_assert(offsetof(UserFCFParamRow, Name) == 4);
static_assert(offsetof(UserFCFParamRow, Value) == 32);
static_assert(sizeof(PrimFCFVLANIdOption) == 64);
static_assert(offsetof(PrimFCFVLANIdOption, PrimaryFCFVLANID) == 8);
#endif

#endif
