/* The target list of target beaconing, which the per-target link-speed
 * requests pass through as well; the target beacon options; and target
 * beaconing, which makes a storage target's activity LED flicker by
 * sending it an INQUIRY pass after pass. */
#ifndef MORIX_TARGETBEACON_H
#define MORIX_TARGETBEACON_H

#include "morix/morix_types.h"
#include "morix/sdmdevice.h"

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct _BeaconTargetEntry {
    uint16_t Index;
    uint8_t AdapterPortName[8];
    uint8_t AdapterNodeName[8];
    uint8_t AdapterPortId[3];
    uint8_t TargetNodeName[8];
    uint8_t TargetPortName[8];
    uint8_t TargetPortId[3];
    uint32_t Value; /* ValueText read as a hexadecimal number */
    char ValueText[8];
    uint32_t ByPortId;
    struct _BeaconTargetEntry *Next;
} BeaconTargetEntry;

/* Null when empty. */
MORIX_EXPORT extern BeaconTargetEntry *g_BeaconTargetList;

/* Frees every entry and clears the head. */
MORIX_EXPORT void FreeBeaconTargetList(void);

/* Appends a zero-filled entry: with byPortId 0 `target` is the target's
 * 8-byte port name, otherwise its 3-byte port id. The adapter's port name,
 * node name and port id when an adapter is given. ValueText is `text` cut
 * to 7 characters, Value the whole text read as hexadecimal. 0, or 115
 * when no entry can be allocated (the list unchanged). */
MORIX_EXPORT uint32_t AddTargetToBeaconTargetList(const SDMDevice *adapter, const uint8_t *target, const char *text,
                                                  uint16_t index, uint32_t byPortId);
/* The first entry with this target port name, whatever adapter made it;
 * null when none (or no name). */
MORIX_EXPORT BeaconTargetEntry *FindTargetInBeaconList(const SDMDevice *adapter, const uint8_t *portName);
MORIX_EXPORT BeaconTargetEntry *FindDeviceInFlashDeviceBeaconList(const uint8_t *portName);
/* Gives a new value text to the first entry with this target port name
 * (with an adapter: the first one that adapter made); nothing without a
 * match. */
MORIX_EXPORT void UpdateEntryInBeaconTargetList(const SDMDevice *adapter, const uint8_t *portName, const char *text);
/* Unlinks and frees the first entry with this target port name. */
MORIX_EXPORT void DeleteBeaconEntryInBeaconTargetList(const uint8_t *portName);
MORIX_EXPORT uint32_t CountTargetInBeaconList(void);

/* The target beacon options: FlashCount (FC), SetRate (SR), LogFile (LF),
 * names and aliases matched without regard to case. */
#define TARGET_BEACON_ROWS 3
#define TARGET_BEACON_NAME_SIZE 20
#define TARGET_BEACON_ALIAS_SIZE 3
#define TARGET_BEACON_VALUE_SIZE 320
typedef struct _UserTargetBeaconEntry {
    char Name[TARGET_BEACON_NAME_SIZE];
    char Alias[TARGET_BEACON_ALIAS_SIZE];
    char Value[TARGET_BEACON_VALUE_SIZE];
} UserTargetBeaconEntry;
MORIX_EXPORT extern UserTargetBeaconEntry UserTargetBeaconTable[TARGET_BEACON_ROWS];

/* The option's row (0 to 2), -1 for any other name. */
MORIX_EXPORT int ValidateTargetBeaconParamName(const char *name);
/* 0 when `value` suits the row; else 244 with the refusal written into
 * `message` (at most `size` bytes; rows above 2 write nothing). */
MORIX_EXPORT int ValidateTargetBeaconParamValue(int row, uint32_t value, char *message, size_t size);
/* Stores `value` (at most 319 characters) into every row named `name`. */
MORIX_EXPORT void AddUserDataForTargetBeacon(const char *name, const char *value);
/* Copies the named row's value text into `out` (room for
 * TARGET_BEACON_VALUE_SIZE characters) and returns its leading decimal
 * number; -1 when no row has that name. */
MORIX_EXPORT int GetTargetBeaconUserConfig(const char *name, char *out);
MORIX_EXPORT void PrintUserDataForTargetBeacon(void);

/* The console's blinking star: backspace and '*' or blank, by LEDCounter. */
MORIX_EXPORT extern char BeaconStatusIndicator[3];
MORIX_EXPORT extern int32_t LEDCounter;
/* 1 while an endless beacon loop is being ended by the Enter key. */
MORIX_EXPORT extern int32_t g_bFlashBeaconDone;

/* One INQUIRY to each listed target (by port name, LUN 0); the first
 * failure ends the pass. The last INQUIRY's SD status, 0 for an empty
 * list, 8 without a device. */
MORIX_EXPORT uint32_t FlashTargetLED(SDMDevice *device);
/* One INQUIRY to each discovered target whose beacon flag is set, at its
 * working LUN; the SD status of the last one, 8 when none was sent. */
MORIX_EXPORT uint32_t SetTargetBeaconOn(SDMDevice *device);
/* Clears the beacon flag of every discovered target the list names. 0. */
MORIX_EXPORT int StartResetTargetBeacon(SDMDevice *device);
/* Sets the beacon flag of each discovered target the list names from its
 * entry's value text, and takes FlashCount from it: 0, 8 without a device,
 * 119 without discovered targets, 240 when the list names none of them. */
MORIX_EXPORT uint32_t UpdateTargetBeaconControlFlag(SDMDevice *device);
/* Shows one target's beacon: 0 off, 1 on, 2 the target is not usable. */
MORIX_EXPORT int QueryTargetBeaconStatus(int handle, const SDMTarget *target);
MORIX_EXPORT uint32_t DisplayTargetBeaconingSpecificHBA(SDMDevice *device);
MORIX_EXPORT void UpdateBeaconLED(char *indicator);
MORIX_EXPORT void PrintTargetBeaconHeader(void);
MORIX_EXPORT void PrintTargetBeaconResult(const SDMDevice *device);
MORIX_EXPORT void PrintTargetInBeaconList(const SDMDevice *device);
MORIX_EXPORT void PrintTargetBeaconActiveResult(uint32_t status);
/* Does nothing. 0. */
MORIX_EXPORT int ResetTargetBeaconInfo(void *unused);
/* The console beacon loop over the target list, run on a worker thread:
 * the last pass's INQUIRY status, 8 without a device, 4 when the log file
 * does not close. It ends with the list freed and the flags cleared. */
MORIX_EXPORT int StartQueryTargetBeacon(SDMDevice *device);
/* Runs the beacon loop for the device `argument` on a worker thread and
 * returns 0 once it has ended (-1 when the thread cannot be started). */
MORIX_EXPORT int CreateThreadForTargetBeacon(void *argument);

#ifdef __cplusplus
}

#include <cstddef>
static_assert(offsetof(BeaconTargetEntry, TargetPortName) == 29);
static_assert(offsetof(BeaconTargetEntry, Value) == 40 && offsetof(BeaconTargetEntry, ByPortId) == 52);
static_assert(sizeof(UserTargetBeaconEntry) == 343 && offsetof(UserTargetBeaconEntry, Value) == 23);
#endif

#endif
