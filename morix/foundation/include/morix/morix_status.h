/* The tool engine's status numbers: one definition each, for every area of
 * libmorix and its callers. They are C API values. */
#ifndef MORIX_MORIX_STATUS_H
#define MORIX_MORIX_STATUS_H

/* Results of the tool-core commands and displays (0 is success). */
#define MORIX_TOOL_ADAPTER_NOT_FOUND 8
#define MORIX_TOOL_INVALID_SETTING 48 /* invalid or unsupported setting */
#define MORIX_TOOL_INVALID_OPTION_VALUE 52
#define MORIX_STATS_RESET_FAILED 54 /* a port's statistics counters reset failed */
#define MORIX_TOOL_INVALID_HBA_PARAMETER 60
#define MORIX_TOOL_NOT_SUPPORTED_BY_CHIP 61
#define MORIX_TOOL_CHANGE_NOT_PERMITTED 65
#define MORIX_TOOL_PARAMS_NOT_READABLE 81
#define MORIX_TOOL_OUT_OF_MEMORY 115
#define MORIX_TOOL_NO_TARGETS 119 /* the port has discovered no target */
#define MORIX_TOOL_DRIVER_UNSUPPORTED 120 /* the driver does not support the operation */
#define MORIX_TOOL_UNSUPPORTED 121
#define MORIX_TOOL_BAD_WWN_TEXT 130
#define MORIX_TOOL_BAD_PORT_ID_TEXT 131
#define MORIX_UTIL_BAD_HEX 135
#define MORIX_UTIL_EXT_MISMATCH 140
#define MORIX_TOOL_REBOOT_REQUIRED 201 /* done; takes effect at the next reboot */
#define MORIX_TOOL_VIRTUAL_PORT 286    /* refused for a virtual port */
#define MORIX_INVALID_IP_ADDRESS 583

/* Results of the per-target link speed (iiDMA) read, set and commands
 * (besides 0, 8, 121 and 286). */
#define TARGET_LINK_SPEED_READ_FAILED 230
#define TARGET_LINK_SPEED_NOT_APPLIED 231  /* the FC library refused; commands: not every setting applied */
#define TARGET_LINK_SPEED_NO_TARGET 232    /* read: no target; commands: iiDMA unsupported on the adapter */
#define TARGET_LINK_SPEED_CODE_REFUSED 233 /* above the chip type's ceiling, or a refused 0x10 */
#define TARGET_LINK_SPEED_NOT_FOUND 234    /* none of the requested targets is the adapter's */
#define TARGET_LINK_SPEED_UNSUPPORTED 235  /* read: iiDMA unsupported on the adapter */

/* Results of the LUN persistent (udev) name lists and commands (besides 0,
 * 8, 115, 116 and 118 for a missing target or LUN, 120, and 135 for a
 * request whose target and LUN are not found). */
#define UDEV_NAME_READ_FAILED_SET 340 /* the set command could not read a LUN's names */
#define UDEV_NAME_READ_FAILED 341     /* the displays could not read a LUN's names */
#define UDEV_NAME_APPLY_FAILED 342    /* also a name the name check refuses (set) */
#define UDEV_NAME_DELETE_FAILED 343   /* also a name the name check refuses (delete) */
#define UDEV_NAME_NULL 344
#define UDEV_NAME_LINUX24_KERNEL 345
#define UDEV_NAME_UNSUPPORTED_LUN 346 /* a storage array controller, or an NVMe target's */
#define UDEV_NAME_NOT_FOUND 347       /* no such name, or the driver's text holds none */
#define UDEV_NAME_DUPLICATE 348

/* Results of the port and target beacons. */
#define MORIX_BEACON_LOG_CLOSE_FAILED 4      /* the target beacon loop's log file did not close */
#define MORIX_BEACON_NO_TARGET_SELECTED 240  /* no discovered target is in the target list */
#define MORIX_BEACON_SWITCH_REFUSED 242      /* the driver refused the port beacon change */
#define MORIX_BEACON_NOT_SUPPORTED 243       /* or the port's beacon state is not recognised */
#define MORIX_BEACON_INVALID_OPTION_VALUE 244

/* Results of the requests to the switch: RDP and the switch port beacon. */
#define MORIX_RDP_REQUEST_FAILED 104
#define MORIX_LCB_REQUEST_FAILED 105 /* also no device, or an answer neither on nor off */

/* Result codes of the FC diagnostic tests' result records (0 done). */
#define MORIX_DIAG_PARAM_ERROR 40 /* the driver refused the test's parameters */
#define MORIX_DIAG_LOOP_DOWN 41
#define MORIX_DIAG_TEST_ERROR 42 /* the test failed, or could not be run */
#define MORIX_DIAG_MISCOMPARE 43 /* data read back differed from the data written */
#define MORIX_DIAG_TARGET_NOT_PRESENT 44
/* Refusals of the target-directed diagnostics' commands. */
#define MORIX_DIAG_ALL_TARGETS_EXCLUDED 45 /* the exclusion list leaves no target */
#define MORIX_DIAG_TARGET_MISSING 46       /* no target, or a named one not found */
/* Results of the single-target FC ping and CT commands (FC ping: 46 also
 * for a target that is offline). */
#define MORIX_PING_NO_LUN 118           /* no such target, or it has no LUN record */
#define MORIX_PING_BAD_WWPN 132         /* no target WWPN text, or no WWN */
#define MORIX_PING_FAILED 192           /* the last INQUIRY failed, or none was sent */
#define MORIX_CT_NO_TARGET 206          /* no discovered target, or the target is offline */
#define MORIX_CT_BAD_WWPN 207
#define MORIX_CT_NO_LUN 208
#define MORIX_CT_PING_FAILED 209        /* or the adapter does not open through the HBA API */
#define MORIX_CT_TRACE_ROUTE_FAILED 210 /* or a kind other than CT ping and trace route */
/* The ELS echo test's run and its frames (207, no destination WWPN, as above). */
#define MORIX_ECHO_LINK_DOWN 195   /* the port reports a status, the link is not up */
#define MORIX_ECHO_SEND_FAILED 196 /* the frame could not be sent or was refused */
#define MORIX_ECHO_BAD_ANSWER 197  /* the answer differs from the frame sent */

/* Refusals and outcomes of the D-Port test's console run besides 7, 8, 115
 * and 286 (the test's own results are the codes of its result texts). */
#define MORIX_DPORT_FIRMWARE_UNSUPPORTED 18
#define MORIX_DPORT_MEZZANINE 49
#define MORIX_DPORT_OPTION_DISABLED 70
#define MORIX_DPORT_FAILED 71  /* or the adapter refused the command */
#define MORIX_DPORT_SUSPENDED 72  /* boot from SAN without force, or the port already in diagnostics mode */
#define MORIX_DPORT_SPEED_TOO_LOW 75  /* below 16 Gb/s */
#define MORIX_DPORT_NO_TRANSCEIVER 98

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
/* The credit-recovery monitor besides 8, 115 and its reading's status. */
#define MORIX_BBCR_LOG_NOT_OPENED 1           /* the monitor went on without its log file */
#define MORIX_BBCR_LOG_NOT_CLOSED 4
#define MORIX_BBCR_ADAPTER_UNSUPPORTED 136

/* Results of the adapter temperature readings and their option checks. */
#define MORIX_TEMPERATURE_BUFFER_TOO_SMALL 600
#define MORIX_TEMPERATURE_READ_FAILED 601         /* also a chip without temperature reading */
#define MORIX_TEMPERATURE_INVALID_OPTION_VALUE 602
#define MORIX_TEMPERATURE_MAILBOX_FAILED 603      /* also firmware too old to read it */
#define MORIX_TEMPERATURE_MAILBOX_UNSUPPORTED 604
#define MORIX_TEMPERATURE_NOT_READ 605            /* a list entry or reading not read yet */

/* Results of the lock-down queries and the management processor's
 * firmware dumps. */
#define MORIX_LOCKDOWN_UNAVAILABLE 221         /* no management-processor firmware, or the state unreadable */
#define MORIX_LOCKDOWN_FW_UNSUPPORTED 222
#define MORIX_LOCKDOWN_DRIVER_UNSUPPORTED 223
#define MORIX_LOCKDOWN_MPI_NOT_RUNNING 224
#define MORIX_MPI_DUMP_NOT_FORCED 367
#define MORIX_MPI_DUMP_NONE 368                /* the adapter holds no dump */
#define MORIX_MPI_DUMP_NOT_RETRIEVED 369

/* Results of the SAN congestion management profile commands and displays
 * (besides 0, 7, 8, 60, 115, 120, 121, 286) and the bandwidth reading. */
#define MORIX_SCMR_PROFILE_UNREADABLE 264  /* the port's profile cannot be read */
#define MORIX_SCMR_PROFILE_NOT_CHANGED 265 /* no option given, no profile support, not read back, no memory */
#define MORIX_BANDWIDTH_READING 53         /* a bandwidth reading under way, or its read failed */

/* Results of the SAN congestion statistics and their monitors (besides 0,
 * 7, 8, 115 and 120), and the statuses of their entries. */
#define MORIX_SCM_LOG_NOT_OPENED 1          /* the monitor went on without its log file */
#define MORIX_SCM_LOG_NOT_CLOSED 4
#define MORIX_SCM_TARGET_NOT_PRESENT 116    /* entry: the target is not present */
#define MORIX_SCM_FABRIC_NOT_AVAILABLE 261  /* entry: the port's status before its query */
#define MORIX_SCM_QUERY_FAILED 262          /* entry: its query failed; generation-1 query: no entry */
#define MORIX_SCM_RESET_FAILED 263          /* the driver refused the reset, or no device */
#define MORIX_SCM_FEATURE_DISABLED 267      /* switched off in the adapter's NVRAM */
#define MORIX_SCM_NO_RESULT 268             /* no entry; target monitor: link down or no targets */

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

/* Results of the firmware dump commands (besides 0, 8, 121 and 286). */
#define MORIX_DUMP_FAILED 1000 /* the request failed, no device, or the dump not written */
#define MORIX_DUMP_BUFFER_TOO_SMALL 1001
#define MORIX_DUMP_OUT_OF_MEMORY 1002
#define MORIX_DUMP_NONE_AVAILABLE 1004
#define MORIX_DUMP_NOT_SUPPORTED 1005

/* Results of the FCoE engine management transport (besides 0, 8 and 115). */
#define MORIX_ORVEL_RESET_FAILED 1101
#define MORIX_ORVEL_FW_VERSION_FAILED 1102
#define MORIX_ORVEL_UPDATE_FAILED 1103
#define MORIX_ORVEL_MANAGE_FAILED 1104     /* also a request the transport refuses */
#define MORIX_ORVEL_BAD_SEGMENT 1108       /* firmware segment sizes that do not make the image */

/* Results of the FCoE engine statistics reads and displays (besides 0, 8
 * and 115). */
#define MORIX_XGMAC_STATS_FAILED 480          /* no engine result, or the engine refused the read */
#define MORIX_ORVEL_CPU_STATS_FAILED 1112     /* also the engine chip (ASIC) statistics */
#define MORIX_ORVEL_ETHERNET_STATS_FAILED 1113
#define MORIX_ORVEL_FC_STATS_FAILED 1114
#define MORIX_ORVEL_NSL_STATS_FAILED 1115

/* Results of the FCoE engine firmware update (besides 0, 8, 115, the image
 * check's codes and the transport's). */
#define MORIX_ORVEL_FW_FILE_NOT_OPENED 1   /* the image file would not open for reading */
#define MORIX_ORVEL_FW_FILE_TOO_LARGE 6    /* above six segments */
#define MORIX_ORVEL_FW_FILE_UNREADABLE 33  /* not measurable, or not read whole */

/* Results of the FCoE engine log and panic log commands (besides 0, 8 and
 * 115). */
#define MORIX_ORVEL_NO_LOG_DATA 1116      /* no log or panic log data to print */
#define MORIX_ORVEL_LOG_NOT_FOUND 1117    /* the log is not switched on, or not in the engine's layout */
#define MORIX_ORVEL_LAYOUT_FAILED 1120    /* reading the log layout failed */
#define MORIX_ORVEL_LOG_READ_FAILED 1121  /* reading the log data failed */
#define MORIX_ORVEL_PANIC_READ_FAILED 1127 /* reading the panic log failed */
#define MORIX_ORVEL_NO_PANIC_LOG 1128     /* no panic log for the instance, or one without entries */

/* Results of the FCoE engine parameter commands (besides 0, 8 and 115). */
#define MORIX_ORVEL_PARAMS_READ_FAILED 1105   /* also parameter data too short to decode */
#define MORIX_ORVEL_PARAMS_WRITE_FAILED 1106
#define MORIX_ORVEL_PARAMS_NO_ENGINE 1109
#define MORIX_ORVEL_PARAMS_UNSUPPORTED 1110
#define MORIX_ORVEL_PARAM_INVALID 1129        /* a user value out of its range */
#define MORIX_ORVEL_PARAM_SWITCHED_OFF 1130   /* an optional parameter whose key is off */

/* Results of the FCoE engine memory diagnostics (besides 0, 8 and 115). */
#define MORIX_ORVEL_MEMORY_READ_FAILED 1118
#define MORIX_ORVEL_MEMORY_WRITE_FAILED 1119  /* also a byte count the data given does not cover */
#define MORIX_ORVEL_OFFSET_OUT_OF_RANGE 1122
#define MORIX_ORVEL_BAD_BYTE_VALUE 1123
#define MORIX_ORVEL_BAD_DIAG_SIZE 1125

/* The converged DCBX display (besides 0, 8 and 286). */
#define MORIX_DCBX_READ_FAILED 490 /* the adapter's DCBX parameters could not be read */
/* The K4X DCBX region update from template files (besides the E-port codes). */
#define MORIX_DCBX_PORT_NOT_ELIGIBLE 491 /* no such port, or not one the update serves */

/* The transceiver read and displays (besides 0, 1, 2, 8, 13 and 115). */
#define MORIX_SFP_READ_FAILED 42       /* the driver could not read the transceiver's pages */
#define MORIX_SFP_FILE_SIZE_INVALID 6  /* a saved transceiver file that is not 512 bytes */

/* The transceiver EDC firmware update and displays (besides 0, 8, 15 the
 * line-end conversion failed, 115 and 286). */
#define MORIX_EDC_FILE_NOT_OPENED 1
#define MORIX_EDC_TEMP_FILE_FAILED 3
#define MORIX_EDC_NOT_ALL_PORTS 34         /* all ports: a port failed */
#define MORIX_EDC_MALFORMED_LINE 430
#define MORIX_EDC_BAD_IMAGE_LENGTH 431
#define MORIX_EDC_BAD_CHECKSUM 432         /* a HEX line's or a download record's */
#define MORIX_EDC_DOWNLOAD_FAILED 433
#define MORIX_EDC_NOT_SUPPORTED 434        /* the adapter has no Vitesse EDC update */
#define MORIX_EDC_STATUS_ERRORS 435        /* the chip reports a non-zero error count */
#define MORIX_EDC_WRONG_FIRMWARE_FILE 438  /* the file's first record is at load address 0 */
#define MORIX_EDC_VERSION_READ_FAILED 439
#define MORIX_EDC_STATUS_READ_FAILED 440
#define MORIX_EDC_API_UNSUPPORTED 441      /* the FC library's version has no EDC update */

/* The LUN displays (besides 0, 8 and 119). */
#define MORIX_LUN_NOT_FOUND 118            /* no such LUN, or the target or port shows none */
#define MORIX_LUN_ALL_ADAPTERS_RESULT (-8) /* the all-adapter LUN display's one result */

/* The failover driver's feature settings (besides 0, 8, 115 and 286). */
#define MORIX_FEATURE_INVALID_SETTINGS 100  /* new-only not loadable: not the failover driver */
#define MORIX_FEATURE_DRIVER_FAILED 101     /* the driver's feature query or update failed */
#define MORIX_FEATURE_NOTHING_TO_UPDATE 102 /* a commit without changes */
#define MORIX_FEATURE_NOT_FAILOVER 103      /* new-only given for a driver without failover */

/* Persistent target binding (besides 0, 8, 115 and 119). */
#define MORIX_BINDING_DUPLICATE_ID 110       /* another target holds the target ID */
#define MORIX_BINDING_INVALID_ID 111         /* a target ID above 254, or none left */
#define MORIX_BINDING_PERSIST_UNREADABLE 114 /* the persistent data cannot be read */
#define MORIX_BINDING_NO_PERSIST_DATA 116    /* the port has no persistent binding data */
#define MORIX_BINDING_NOT_BOUND 117          /* the target is not bound, or its binding not deleted */
#define MORIX_BINDING_FAILOVER_DRIVER 126    /* a port runs the failover driver */
/* Selective LUNs (besides 0, 8, 114, 115, 116, 118 and 119). */
#define MORIX_SELECTIVE_LUN_NO_ADAPTER 111   /* the displays' and the menu query's "no device" */
#define MORIX_SELECTIVE_LUN_SELECTED 9       /* menu query: the driver presents the LUN */
#define MORIX_SELECTIVE_LUN_NOT_SELECTED 10  /* menu query: the LUN is not presented */
#define MORIX_SELECTIVE_LUN_SAVE_FAILED 200  /* the save of every target's selection failed */

/* Virtual-port QoS lists and bandwidth allocation (besides 0). */
#define MORIX_QOS_NULL_LIST 10             /* no list (or no record) given */
#define MORIX_QOS_CHAIN_FULL 11            /* the list already holds 126 virtual ports */
#define MORIX_QOS_NO_TEMPLATE 13           /* no template for a new list */
#define MORIX_QOS_LIST_NOT_CREATED 14      /* no memory or no free slot for a new list */
#define MORIX_QOS_PORT_NOT_ADDED 16        /* no record, no list or no memory for a copy */
#define MORIX_QOS_VPORT_NOT_AT_PLACE 12    /* no record at the vPort's position of its list */
#define MORIX_QOS_NEGATIVE_VALUE 17        /* a negative QoS value */
#define MORIX_QOS_NOT_BY_BANDWIDTH 374     /* the virtual port's QoS is not by bandwidth */
#define MORIX_QOS_PERCENT_TOO_HIGH 376     /* a share or budget above 100 percent */
#define MORIX_QOS_BUDGET_EXCEEDED 378      /* the bandwidth budget would be exceeded */
/* Virtual-port QoS settings and their stored lock and enable states. */
#define MORIX_QOS_VPORT_LOCKED 291              /* the vPort's QoS settings are locked */
#define MORIX_QOS_VPORT_ENABLE_NOT_STORED 370   /* also: the alias file cannot be opened or locked */
#define MORIX_QOS_VPORT_LOCK_NOT_STORED 371     /* also: the alias file cannot be opened or locked */
#define MORIX_QOS_PORT_ENABLE_NOT_STORED 372    /* also: a vPort without a physical port */
#define MORIX_QOS_PORT_LOCK_NOT_STORED 373      /* also: a vPort without a physical port */
#define MORIX_QOS_TYPE_REFUSED 374              /* a QoS type refused or not matching */
#define MORIX_QOS_LEVEL_REFUSED 375             /* a priority level other than 1, 3 or 5 */
#define MORIX_QOS_DISABLED 379                  /* QoS disabled, or not available, for the vPort */
#define MORIX_QOS_NO_VPORT 381                  /* no vPort, or one with an id of 15 or more */
#define MORIX_QOS_VPORT_DEVICE_MISSING 283      /* a vPort's device is not in the device list */
#define MORIX_QOS_NOTHING_CHANGED 0xFFFFFFFFu   /* SetvPortQoS changed nothing, or had no device */

/* Virtual-port requests, names and listings (besides 0, 7, 8 and 115). */
#define MORIX_VPORT_BAD_ARGUMENT 282   /* not a port name, a byte or a count */
#define MORIX_VPORT_NONE_ON_HBA 283    /* the port has no virtual port to show */
#define MORIX_VPORT_NOT_FOUND 284      /* the given virtual port is not on the port */
#define MORIX_VPORT_RESERVED_BYTE 287  /* bytes 0 to 3 belong to the physical port */
#define MORIX_VPORT_WWPN_IN_USE 293    /* the port name is reserved, in use, or none is left */
/* Creating and deleting virtual ports. */
#define MORIX_VPORT_CREATE_FAILED 280  /* the driver refused, or the new vPort was not found */
#define MORIX_VPORT_DELETE_FAILED 281  /* the driver refused a deletion */
#define MORIX_VPORT_NOT_LISTED 283     /* the given vPort does not exist (also MORIX_VPORT_NONE_ON_HBA) */
/* The QoS update commands. */
#define MORIX_QOS_VPORT_NOT_OF_PORT 292 /* the vPort does not belong to the physical port */
#define MORIX_QOS_RATE_OUT_OF_RANGE 377 /* a requested value or rate out of range, or not a number */
#define MORIX_VSAN_NOT_FOUND 410        /* the requested virtual fabric does not exist */
/* LUN QoS texts and commands (besides 0, 8, 115 and 121). */
#define MORIX_LUN_QOS_READ_FAILED 106  /* the target's current levels could not be read */
#define MORIX_LUN_QOS_APPLY_FAILED 107 /* the driver refused the new levels */
#define MORIX_LUN_QOS_SAVE_FAILED 108  /* the levels could not be saved to flash */
#define MORIX_LUN_QOS_UNSUPPORTED 109  /* LUN QoS is not enabled on the port */
#define MORIX_LUN_QOS_BAD_TEXT 135     /* an invalid LUN QoS text */

/* Results of the EDif configuration commands and displays (besides 0 and
 * MORIX_TOOL_REBOOT_REQUIRED: written, the IPsec daemon needs a restart). */
#define MORIX_EDIF_NOT_HANDLED 225  /* nothing done, or the value is already used */
#define MORIX_EDIF_REFUSED 226      /* refused, or the change failed */
#define MORIX_EDIF_UNREADABLE 227   /* the configuration file could not be read */

/* Results of the command-line front end: its run, its passes and the
 * sub-parsers of its options (besides 0, 52, 110, 111, 115, 130 and 131).
 * The kelvo-exitcodes.txt file of the installation lists them. */
#define MORIX_CLI_FILE_NOT_OPENED 1          /* an options file to read or an output file */
#define MORIX_CLI_TOO_LONG 15                /* an options-file token or the file itself */
#define MORIX_CLI_SERIAL_NUMBER_REFUSED 80   /* an NVRAM programming serial number */
#define MORIX_CLI_PROGRAM_OPTION_REFUSED 85  /* another NVRAM programming option */
#define MORIX_CLI_BOOT_ENTRY_REFUSED 95      /* a boot entry word */
#define MORIX_CLI_LINK_SPEED_REFUSED 119     /* a per-target link speed */
#define MORIX_CLI_BAD_TARGET_NAME 132        /* a target's names */
#define MORIX_CLI_BAD_LUN 133                /* a LUN number */
#define MORIX_CLI_MISSING_INPUT 134          /* an option without its input */
#define MORIX_CLI_UNSUPPORTED_OPTION 135     /* an argument, or too many */
#define MORIX_CLI_REFUSED_BY_GATE 136        /* disabled, or refused together with another switch */
#define MORIX_CLI_UNRECOGNISED 137           /* an unrecognised command word or sub-option */
#define MORIX_CLI_UDEV_NAME_REFUSED 344      /* a LUN (udev) name */

#endif
