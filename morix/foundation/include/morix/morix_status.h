/* The tool engine's status numbers: one definition each, for every area of
 * libmorix and its callers. They are C API values. */
#ifndef MORIX_MORIX_STATUS_H
#define MORIX_MORIX_STATUS_H

/* Results of the tool-core commands and displays (0 is success). */
#define MORIX_TOOL_ADAPTER_NOT_FOUND 8
#define MORIX_TOOL_INVALID_SETTING 48 /* invalid or unsupported setting */
#define MORIX_TOOL_INVALID_HBA_PARAMETER 60
#define MORIX_TOOL_NOT_SUPPORTED_BY_CHIP 61
#define MORIX_TOOL_CHANGE_NOT_PERMITTED 65
#define MORIX_TOOL_PARAMS_NOT_READABLE 81
#define MORIX_TOOL_OUT_OF_MEMORY 115
#define MORIX_TOOL_UNSUPPORTED 121
#define MORIX_TOOL_BAD_WWN_TEXT 130
#define MORIX_TOOL_BAD_PORT_ID_TEXT 131
#define MORIX_UTIL_BAD_HEX 135
#define MORIX_UTIL_EXT_MISMATCH 140
#define MORIX_TOOL_REBOOT_REQUIRED 201 /* done; takes effect at the next reboot */
#define MORIX_TOOL_VIRTUAL_PORT 286    /* refused for a virtual port */
#define MORIX_INVALID_IP_ADDRESS 583

/* Results of the FC link settings kept in the FC board configuration (FEC,
 * buffer-to-buffer credit recovery) and of the firmware private statistics. */
#define MORIX_TOOL_PORT_NOT_SUPPORTED 7      /* command refused for this port or chip */
#define MORIX_TOOL_XML_NO_DATA 9             /* XML FEC report without device or record */
#define MORIX_LINK_STATS_RESET_FAILED 51     /* a port's statistics or link counters reset failed */
#define MORIX_PRIV_STATS_RESET_FAILED 55     /* the driver's private statistics reset failed */
#define MORIX_PRIV_STATS_READ_FAILED 246     /* the private statistics could not be read */
#define MORIX_BBCR_READ_FAILED 247           /* the driver's run-time credit recovery data */
#define MORIX_BBCR_LINK_OFFLINE 248          /* configuration values only */
#define MORIX_BBCR_UPDATE_FAILED 249         /* signature, write, switch or lock */
#define MORIX_BBCR_FIRMWARE_UNSUPPORTED 300  /* firmware older than 8.3.1 */
#define MORIX_FEC_FIRMWARE_UNSUPPORTED 310   /* firmware major version below 8 */
#define MORIX_FEC_UPDATE_FAILED 311          /* write, switch or lock failed, or refused by the link speed */
#define MORIX_FEC_COUNTER_RESET_FAILED 312   /* a FEC counter reset failed */

/* Results of the core flash, NVRAM, fabric and feature operations (signed
 * 32-bit; 0 is success). */
#define CORE_FEATURE_OK 0
#define CORE_FAILURE (-1)
#define CORE_REBUILD_REQUESTED (-2) /* a change sweep asks for a rebuild */
#define CORE_NO_MEMORY (-17)
#define CORE_AREA_NOT_READABLE (-18)
#define CORE_FLASH_WRITE_FAILED (-19)
#define CORE_REGION_READ_FAILED (-20)
#define CORE_READ_BACK_DIFFERENT (-21)
#define CORE_NOT_SUPPORTED (-52) /* or the feature is disabled */
#define CORE_NO_DEVICE (-53)
#define CORE_FEATURE_FW_NO_LOCKDOWN (-55)
#define CORE_FEATURE_DRIVER_NO_LOCKDOWN (-56)
#define CORE_FEATURE_CHIP_NOT_SUPPORTED (-58)
#define CORE_FEATURE_DRIVER_NOT_SUPPORTED (-59)

#endif
