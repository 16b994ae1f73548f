/* What the installed adapters and their driver can do: data rates, the
 * highest and lowest port speeds, adapter generations and driver kinds
 * present, and the optional features of a port or of any port. */
#ifndef MORIX_FEATUREQUERY_H
#define MORIX_FEATUREQUERY_H

#include "morix/morix_types.h"

#include <stdint.h>

#include "morix/sdmdevice.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Feature numbers of CheckFeatureSupport and CheckAdapterSupportedFeature. */
#define FEATURE_PERSONALITY_CHANGE 0
#define FEATURE_DPORT 1
#define FEATURE_FC_PING 2
#define FEATURE_RDP 3
#define FEATURE_FEC 4
#define FEATURE_BBCR 5
#define FEATURE_CONGESTION_MGMT 6
#define FEATURE_VIRTUAL_LANES 7
#define FEATURE_IO_THROTTLING 8
#define FEATURE_EDIF_MGMT 9

/* 1 when the port's adapter supports the feature, else 0 (also for a null
 * record or an unknown feature). */
MORIX_EXPORT int CheckFeatureSupport(const SDMDevice *device, uint8_t feature);
/* 1 when any port of the tool device list qualifies for the feature (rules
 * of their own, see the source), else 0. */
MORIX_EXPORT int CheckAdapterSupportedFeature(uint8_t feature);
/* Bit `rate` of the port's SupportedSpeed; 0 for a null record, no bits,
 * a rate of 8 or more, or a rate below 4 on the minimum-speed-override
 * board. */
MORIX_EXPORT int GetSupportedDataRateSetting(const SDMDevice *device, uint8_t rate);
/* Highest speed in Gb/s from the supported-speed bits (drivers that report
 * them) or the chip type; 0 for a null record. */
MORIX_EXPORT int GetAdapterMaxSupportedSpeed(const SDMDevice *device);
/* The NVRAM minimum-speed parameter, read into the record's current NVRAM
 * image; 0 when it cannot be read, for an invalid image or a null record. */
MORIX_EXPORT int GetAdapterMinSupportedSpeed(SDMDevice *device);

/* 1 when a port of the tool device list is of the generation, else 0. */
MORIX_EXPORT int Detect2GbHBA(void);
MORIX_EXPORT int Detect4GbHBA(void);
MORIX_EXPORT int Detect8GbHBA(void);
MORIX_EXPORT int Detect16GbHBA(void);
MORIX_EXPORT int DetectQoSSupportedDevice(void);

/* 1 when a port of the core device list runs the ESX driver. */
MORIX_EXPORT int DetectLinuxVmWareDriver(void);
/* 1 when the tool device list's ports run the sysfs driver kind. */
MORIX_EXPORT int DetectLinuxSysFSDriver(void);
/* 1 for the ESX inbox driver versions, 0 for others, -1 for a null text,
 * 115 when no memory. */
MORIX_EXPORT int isVMwareSpecificInboxDriver(const char *version);
/* 1 for the Windows Server 2008 inbox driver versions, 0 for others, -1
 * for a null text, 115 when no memory. */
MORIX_EXPORT int isWindowsServer2k8InboxDriver(const char *version);
/* Kept for the inventory rebuild; changes nothing and returns 0. */
MORIX_EXPORT int UpdatePhysicalPortNumbers(SDMDeviceList *list);

#ifdef __cplusplus
}
#endif

#endif
