/* Statuses of the unified adapter API. Only success has a name of its own;
 * 37 to 61 stand for the flash-update library's failures, one code per
 * library status (or group of them) as the FC binding translates them. */
#ifndef MORIX_MORIXSTATUS_H
#define MORIX_MORIXSTATUS_H

#include <stdint.h>

typedef uint32_t MorixStatus;

#define MORIX_SUCCESS 0u

/* Flash-update library failures (their library statuses in brackets). */
#define MORIX_FLASH_FAILED 37u                 /* any other failure (1, 8, 27-33, 36 and up) */
#define MORIX_FLASH_UNSUPPORTED_DEVICE 38u     /* (2) */
#define MORIX_FLASH_CHIP_REVISION 39u          /* (3) */
#define MORIX_FLASH_NO_MEMORY 40u              /* (4) */
#define MORIX_FLASH_NO_CARD_TYPE 41u           /* (5) */
#define MORIX_FLASH_ILT_SIGNATURE 42u          /* (6) */
#define MORIX_FLASH_ROM_SIGNATURE 43u          /* (7) */
#define MORIX_FLASH_INVALID_IMAGE 44u          /* (9) */
#define MORIX_FLASH_EFI_FCODE_HW_TYPE 45u      /* (11) */
#define MORIX_FLASH_BIOS_CHECKSUM 46u          /* (12) */
#define MORIX_FLASH_VPD_FORMAT 47u             /* (13, 15) */
#define MORIX_FLASH_VPD_BLANK 48u              /* (14) */
#define MORIX_FLASH_VPD_KEYWORD 49u            /* (16) */
#define MORIX_FLASH_VPD_17 50u                 /* (17, never produced by the library) */
#define MORIX_FLASH_NO_VPD_REGION 51u          /* (18) */
#define MORIX_FLASH_BIOS_HW_TYPE 52u           /* (10, 19) */
#define MORIX_FLASH_WRITE_CRBINIT 53u          /* (20) */
#define MORIX_FLASH_WRITE_NIC_BOOT 54u         /* (21) */
#define MORIX_FLASH_WRITE_ISCSI_BOOT 55u       /* (22) */
#define MORIX_FLASH_WRITE_FCOE_BOOT 56u        /* (23) */
#define MORIX_FLASH_WRITE_FIRMWARE 57u         /* (24) */
#define MORIX_FLASH_NO_ILT 58u                 /* (25) */
#define MORIX_FLASH_NO_FIRMWARE_REGION 59u     /* (26) */
#define MORIX_FLASH_WRITE_MINIDUMP 60u         /* (34) */
#define MORIX_FLASH_WRITE_RESET 61u            /* (35) */

#endif
