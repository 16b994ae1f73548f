/* Statuses of the unified adapter API: an unsigned 32-bit code, 0 success,
 * 0xFFFFFFFF the generic failure. Each back-end operation says which of
 * them it returns; the ranges without a meaning of their own are the
 * back ends' mapped results.
 *
 * 37 to 61 are plain numbers standing for the flash-update library's
 * failures, one code per library status or group of them, as the FC
 * binding's translation (fcBKFUStatusToCNAStatus) gives them. */
#ifndef MORIX_MORIXSTATUS_H
#define MORIX_MORIXSTATUS_H

#include <stdint.h>

typedef uint32_t MorixStatus;

#define MORIX_SUCCESS 0u
#define MORIX_STATUS_INVALID_TEXT 1u     /* an IP address text that does not convert */
#define MORIX_STATUS_INVALID_ARGUMENT 2u /* bad argument, null record, no device, virtual port refused */
#define MORIX_STATUS_FILE_NOT_FOUND 3u   /* the caller's file does not exist */
#define MORIX_STATUS_BUFFER_TOO_SMALL 4u /* the caller reallocates and asks again */
#define MORIX_STATUS_NPAR_REGION_WRITE_FAILED 5u
#define MORIX_STATUS_FAILED 6u /* the folded failure of some wrappers */
#define MORIX_STATUS_NO_DEVICE_RECORD 8u
#define MORIX_STATUS_NVME_BOOT_FAILED 9u
#define MORIX_STATUS_ISCSI_LIBRARY_FAILED 10u
#define MORIX_STATUS_NVRAM_UPDATE_FAILED 11u
#define MORIX_STATUS_NO_DEVICE 12u   /* null record, no device list, unknown handle */
#define MORIX_STATUS_CORE_FAILED 13u /* a failure of the tool core */
/* The flash-file and NVRAM-file operations' own failures. */
#define MORIX_STATUS_FIRMWARE_TABLE_UPDATE_FAILED 14u
#define MORIX_STATUS_FLASH_FILE_FAILED 15u
#define MORIX_STATUS_SERDES_SAVE_FAILED 16u
#define MORIX_STATUS_FIRMWARE_TABLE_SAVE_FAILED 17u
#define MORIX_STATUS_MPI_SAVE_FAILED 18u
#define MORIX_STATUS_NVRAM_SAVE_FAILED 20u
#define MORIX_STATUS_NIC_PORT_NOT_OPENED 22u
/* The iSCSI back end's results. */
#define MORIX_STATUS_ISCSI_VALUE_REFUSED 23u
#define MORIX_STATUS_ISCSI_VALUE_NOT_APPLIED 24u
#define MORIX_STATUS_ISCSI_PORT_UPDATE_FAILED 25u
#define MORIX_STATUS_ISCSI_BOOTCODE_UNUSABLE_FIRST 30u
#define MORIX_STATUS_ISCSI_BOOTCODE_UNUSABLE_LAST 33u
#define MORIX_STATUS_ISCSI_BOOT_ENABLE_FIXED 34u
#define MORIX_STATUS_ISCSI_BOOTCODE_DHCP_UNSUPPORTED 35u
/* The ethtool operations. */
#define MORIX_STATUS_INTERFACE_NOT_OPENED 26u
#define MORIX_STATUS_RING_PARAMS_NOT_READ 27u
#define MORIX_STATUS_RING_PARAMS_NOT_WRITTEN 28u
#define MORIX_STATUS_VIRTUAL_PORT 29u
#define MORIX_FUNCTION_NOT_APPLICABLE 36u
#define MORIX_STATUS_NOT_SUPPORTED 38u
#define MORIX_STATUS_LIBRARY_FAILED 40u /* out of memory, or the FC library or tool core failed */
#define MORIX_STATUS_BOARD_CONFIG_UPDATE_FAILED 62u
/* The NIC driver-statistics read. */
#define MORIX_STATUS_DRIVER_INFO_UNREAD 71u
#define MORIX_STATUS_NO_DRIVER_STATISTICS 94u
#define MORIX_STATUS_STATISTICS_NO_MEMORY 95u
#define MORIX_STATUS_COUNTER_NAMES_UNREAD 96u
#define MORIX_STATUS_COUNTER_VALUES_UNREAD 97u
#define MORIX_STATUS_DRIVER_NODE_NOT_OPENED 251u
/* Mapped results of the tool core and the FC library, 100 to 118 and 120
 * to 128; the named ones have a meaning of their own. */
#define MORIX_STATUS_MAPPED_FIRST 100u
#define MORIX_STATUS_VIRTUAL_PORT_REFUSED 100u /* target link speed of a virtual port */
#define MORIX_STATUS_NOT_SUPPORTED_ON_CHIP 113u
#define MORIX_STATUS_NO_COMPATIBLE_DEVICE 114u /* also an invalid argument */
#define MORIX_STATUS_DRIVER_UNSUPPORTED 118u   /* the driver or OS lacks the operation */
#define MORIX_STATUS_NOT_SUPPORTED_ON_ADAPTER 121u
#define MORIX_STATUS_ADAPTER_NOT_READY 122u
#define MORIX_STATUS_FW_DUMP_DISABLED 123u
#define MORIX_STATUS_NO_FW_DUMP 124u
#define MORIX_STATUS_VPORT_NOT_CREATED 125u
#define MORIX_STATUS_VPORT_NOT_FOUND 126u  /* the named virtual port is not on the port */
#define MORIX_STATUS_VPORT_NOT_LISTED 127u /* it does not exist, or the port has none */
#define MORIX_STATUS_VPORT_NOT_DELETED 128u
#define MORIX_STATUS_MAPPED_LAST 128u
/* D-Port test preconditions. */
#define MORIX_STATUS_DPORT_NOT_ENABLED 129u
#define MORIX_STATUS_PORT_DOWN 130u
#define MORIX_STATUS_SPEED_NOT_SUPPORTED 131u
#define MORIX_STATUS_BOOT_FROM_SAN 132u
#define MORIX_STATUS_FIRMWARE_LOCKDOWN 133u
#define MORIX_STATUS_LOCKDOWN_REPORTED 134u
/* ELS echo and FC ping results: 135 to 138, 196 and 197. */
#define MORIX_STATUS_ECHO_FIRST 135u
#define MORIX_STATUS_ELS_REJECTED 135u  /* the remote port answered LS_RJT */
#define MORIX_STATUS_DEVICE_OFFLINE 136u
#define MORIX_STATUS_PING_NO_LUN 137u   /* no such target, or it has no LUN */
#define MORIX_STATUS_PING_FAILED 138u
#define MORIX_STATUS_ECHO_LAST 138u
/* Target link speed. */
#define MORIX_STATUS_TARGET_NOT_FOUND 139u
#define MORIX_STATUS_TARGET_SPEED_UNREAD 140u
#define MORIX_STATUS_TARGET_SPEED_NOT_SUPPORTED 141u
#define MORIX_STATUS_TARGET_SPEED_INVALID 142u
#define MORIX_STATUS_TARGET_SPEED_NOT_SET 143u
#define MORIX_STATUS_ECHO_FAILED 196u
#define MORIX_STATUS_ECHO_MISMATCH 197u /* the answer is not the frame sent */
#define MORIX_STATUS_REBOOT_REQUIRED 201u /* done; a reboot activates the change */
#define MORIX_UPDATE_ERROR_VALIDATE_FLASH_IMAGE_COMPONENTS 522u
#define MORIX_STATUS_BAD 0xFFFFFFFFu

#endif
