/* The NIC device-management library (libcorvnet) as the unified API calls
 * it: its statuses, the records it fills (x86-64 layout, sizes and field
 * offsets asserted below) and its operations. Every operation returns a
 * 32-bit status, 0 for success. Adapters are opened by their index in the
 * library's enumeration (below cnaGetNumberOfAdapters), ports by their index
 * on an opened adapter or by their interface name; the caller closes every
 * handle it opened. Texts are NUL-terminated when shorter than their field;
 * a text that fills its field has no terminator. */
#ifndef CORVNET_CORVNET_H
#define CORVNET_CORVNET_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Statuses ---- */

typedef uint32_t CnaStatus;

#define CNA_STATUS_OK 0u
#define CNA_STATUS_INVALID_ARGUMENT 1u /* a null argument or a value out of range */
#define CNA_STATUS_SIZE_RETURNED 2u    /* a two-call read's first call: the count and size it needs */
#define CNA_STATUS_NOT_LOADED 3u       /* asked before cnaLoadLibrary or after the last cnaFreeLibrary */
#define CNA_STATUS_INVALID_HANDLE 4u   /* a handle this library did not hand out, or one closed */
#define CNA_STATUS_NO_SUCH_ADAPTER 5u  /* an adapter index past the last adapter */
#define CNA_STATUS_NO_SUCH_PORT 6u     /* a port index past the adapter's ports, or an unknown interface */
#define CNA_STATUS_FAILED 7u           /* the host could not answer */
#define CNA_STATUS_NO_RESOURCES 8u     /* no handle or memory left */
#define CNA_STATUS_INVALID_IMAGE 9u    /* a flash image file that cannot be read, or bytes that are no image */
#define CNA_STATUS_IMAGE_MISMATCH 10u  /* an image not meant for the adapter */

typedef uint32_t CnaHandle;

/* ---- Sizes ---- */

#define CNA_TEXT_SIZE 32u         /* version, model, serial and chip revision texts */
#define CNA_LONG_TEXT_SIZE 64u    /* manufacturer, driver name, alias */
#define CNA_IF_NAME_SIZE 64u      /* an interface name */
#define CNA_SERIAL_ID_SIZE 32u    /* a management function's serial id */
#define CNA_MAX_MGMT_FUNCS 128u   /* names one management-function query returns at most */
#define CNA_MAX_VPD_ENTRIES 30u
#define CNA_NPAR_CAM_RAM_MACS 8u
#define CNA_NPAR_PHYSICAL_PORTS 2u

/* A MAC address: six bytes in wire order. */
typedef struct _CNA_MAC_ADDR {
    uint8_t Addr[6];
} CNA_MAC_ADDR;

/* ---- Adapter records ---- */

typedef struct _CNA_ADAPTER_PROPERTIES {
    uint8_t Reserved0[8];
    char Manufacturer[CNA_LONG_TEXT_SIZE];
    char Model[CNA_TEXT_SIZE];
    char SerialNumber[CNA_TEXT_SIZE];
    char DriverName[CNA_LONG_TEXT_SIZE];
    char DriverVersion[CNA_TEXT_SIZE];
    uint8_t Reserved1[96];
    char FirmwareVersion[CNA_TEXT_SIZE];
    char PXEVersion[CNA_TEXT_SIZE];
    char FCodeVersion[CNA_TEXT_SIZE];
    char EFIVersion[CNA_TEXT_SIZE];
    char OptionRomVersion[CNA_TEXT_SIZE];
    char FlashFirmwareVersion[CNA_TEXT_SIZE];
    uint8_t Reserved2[32];
    char ChipRevision[CNA_TEXT_SIZE]; /* "A0", "B1", or "0x…" */
    uint32_t PhysicalPortIDCount;     /* the adapter's NIC ports */
    uint8_t Reserved3[12];
    uint16_t VendorID;
    uint16_t DeviceID;
    uint16_t SubVendorID;
    uint16_t SubSystemID;
    uint8_t Reserved4[224];
    char FlashMultiBootVersion[CNA_TEXT_SIZE];
    uint8_t Reserved5[64];
} CNA_ADAPTER_PROPERTIES;

/* One vital-product-data field. */
typedef struct _CNA_VPD_ENTRY {
    char Keyword[4];
    char Value[128];
    char Description[81];
} CNA_VPD_ENTRY;

typedef struct _CNA_VPD_INFO {
    uint32_t EntryCount;
    CNA_VPD_ENTRY Entries[CNA_MAX_VPD_ENTRIES];
    uint8_t Reserved[2];
} CNA_VPD_INFO;

/* ---- Port records ---- */

typedef struct _CNA_PORT_PROPERTIES {
    uint8_t Reserved0[8];
    CNA_MAC_ADDR PhysicalAddr; /* with the two bytes after it, the port's identity */
    uint8_t PhysicalAddrPad[2];
    CNA_MAC_ADDR CurrentAddr;
    uint8_t CurrentAddrPad[2];
    CNA_MAC_ADDR LocallyAdministeredAddr;
    uint8_t LocallyAdministeredAddrPad[2];
    CNA_MAC_ADDR DefaultPhysicalAddr;
    uint8_t DefaultPhysicalAddrPad[2];
    uint8_t Reserved1[16];
    char IfName[CNA_IF_NAME_SIZE];
    char Alias[CNA_LONG_TEXT_SIZE];
    uint8_t Reserved2[4];
    uint32_t PortIndex;  /* the port's index on its adapter */
    uint32_t PhysPortNo; /* its physical port, from 0 */
    uint8_t PXEEnabled;
    uint8_t WolEnabled;
    uint8_t Reserved3[2];
    uint32_t FlowControl;
    uint32_t PriorityFlowControl;
    uint8_t Reserved4[8];
    uint64_t WolWakeUpEvents;
    uint8_t Reserved5[656];
} CNA_PORT_PROPERTIES;

#define CNA_LINK_STATE_DOWN 0u
#define CNA_LINK_STATE_UP 1u
#define CNA_DUPLEX_UNKNOWN 0u
#define CNA_DUPLEX_HALF 1u
#define CNA_DUPLEX_FULL 2u

typedef struct _CNA_LINK_PROPERTIES {
    uint64_t LinkSpeed; /* Mbit/s; 0 while the link is down */
    uint32_t LinkState; /* CNA_LINK_STATE_* */
    uint32_t Duplex;    /* CNA_DUPLEX_* */
    uint64_t RxErrors;
    uint64_t TxErrors;
    uint8_t Reserved[144];
} CNA_LINK_PROPERTIES;

/* The Ethernet MAC's counters, word by word. */
typedef struct _CNA_XGMAC_STATISTICS {
    uint64_t txPkts, txOctets, txMulticastPkts, txBroadcastPkts, txUnicastPkts, txControlPkts, txPausePkts,
        txPkts64Octets, txPkts65to127Octets, txPkts128to255Octets, txPkts256to511Octets, txPkts512to1023Octets,
        txPkts1024to1518Octets, txPkts1519toMaxOctets, txUndersizePkts, txOversizePkts;
    uint64_t rxOctets, rxOctetsOK, rxPkts, rxPktsOK, rxBroadcastPkts, rxMulticastPkts, rxUnicastPkts,
        rxUndersizePkts, rxOversizePkts, rxJabberPkts, rxUndersizeFCSerrorPkts, rxDropEvents, rxFCSerrorPkts,
        rxAlignError, rxLengthError, rxSymbolError, rxInternalMACError, rxPkts64Octets, rxPkts65to127Octets,
        rxPkts128to255Octets, rxPkts256to511Octets, rxPkts512to1023Octets, rxPkts1024to1518Octets,
        rxPkts1519toMaxOctets, rxControlPkts, rxPausePkts;
    uint64_t txCBFCPauseFrames[8], txFCoEPkts, txMgmtPkts;
    uint64_t rxCBFCPauseFrames[8], rxFCoEPkts, rxMgmtPkts, rxNICfifoDrop, rxFCoEfifoDrop, rxMgmtfifoDrop;
    uint64_t rxPktsPriority[8], txPktsPriority[8], rxPktsDiscardPriority[8];
    uint64_t txCalled, rxError, txError, csummed, rxLroFrames, rxBytes, txBytes, rxLroBytes, lsoTxOk, xmitOn, xmitOff,
        skbAllocFailure, nullRxBuf, rxDmaMapError, txDmaMapError;
    uint64_t Reserved[16];
} CNA_XGMAC_STATISTICS;

/* The NIC driver's counters; the words between the groups are the
 * library's. */
typedef struct _CNA_NIC_STATISTICS {
    uint64_t lroSessions, lsoTxOk, skbAllocFailure, csummed;
    uint64_t Reserved0[16];
    uint64_t txFramesUcast, txFramesMcast, txFramesBcast, txBytesUcast, txBytesMcast, txBytesBcast, txOk,
        txErrorCnt, AvgTxBF, txCalled, txBytes, txDmaMapError, xmitOn, xmitOff;
    uint64_t Reserved1[16];
    uint64_t rxFramesUcast, rxFramesMcast, rxFramesBcast, rxBytesUcast, rxBytesMcast, rxBytesBcast, rxOk,
        rxErrorCnt, AvgRxBF, rxErrorResource, rxLroFrames, rxLroBytes, AvgLroBF, rxBytes, rxDmaMapError, nullRxBuf;
    uint64_t Reserved2[70];
} CNA_NIC_STATISTICS;

/* Where an interface sits on the PCI bus. */
typedef struct _CNA_IF_RESOURCES {
    uint32_t PciDomain;
    uint32_t Reserved[4];
    uint32_t BusNo;
    uint32_t DeviceNo;
    uint32_t FunctionNo;
} CNA_IF_RESOURCES;

/* ---- NIC partitioning ---- */

/* Every management function of the host, by interface name. */
typedef struct _CNA_NPAR_MGMT_FUNCS {
    char IfName[CNA_MAX_MGMT_FUNCS][CNA_IF_NAME_SIZE];
} CNA_NPAR_MGMT_FUNCS;

typedef struct _CNA_NPAR_INTERFACE_VERSION {
    uint32_t Reserved0;
    uint32_t Version;
    uint32_t Reserved[6];
} CNA_NPAR_INTERFACE_VERSION;

typedef struct _CNA_NPAR_PORT_MIRROR_CONFIG {
    uint32_t op_type;
    uint32_t action;
    uint32_t dest_npar;
    uint32_t src_npar;
    uint32_t port_num;
    uint32_t pm_data1;
    uint64_t pm_datap;
    uint64_t rsvdp;
} CNA_NPAR_PORT_MIRROR_CONFIG;

/* The PCI function configuration: a header, then one entry per function. */
typedef struct _CNA_NPAR_PCI_FUNC_CONFIG_HEADER {
    uint32_t Reserved0;
    uint32_t op_type;
    uint32_t npar_cap;
    uint32_t Reserved1;
    uint64_t pcfg_datap;
    uint64_t rsvdp;
} CNA_NPAR_PCI_FUNC_CONFIG_HEADER;

#define CNA_NPAR_FUNC_TYPE_NIC 1u

typedef struct _CNA_NPAR_FUNC_CFG {
    uint32_t func_type;
    uint32_t func_id;
    uint32_t min_bw;
    uint32_t max_bw;
    CNA_MAC_ADDR def_mac_addr;
    uint8_t def_mac_addr_pad[2];
    uint32_t port_num;
    uint32_t pcfg_data1;
    uint64_t pcfg_datap;
    uint64_t rsvdp;
} CNA_NPAR_FUNC_CFG;

/* The partition configuration: a header, then one entry per function. */
typedef struct _CNA_NPAR_CONFIG_HEADER {
    uint32_t Reserved0[2];
    uint32_t op_type;
    uint32_t cfg_flag;
    uint32_t npar_map;
    uint32_t Reserved1;
    uint64_t ncfg_datap;
    uint64_t rsvdp;
} CNA_NPAR_CONFIG_HEADER;

typedef struct _CNA_NPAR_NP_CFG {
    uint32_t func_id;
    uint32_t op_mode;
    uint32_t port_num;
    uint32_t fw_capab;
    uint32_t min_bw;
    uint32_t max_bw;
    uint32_t avg_bw;
    uint32_t burst_size;
    uint32_t max_tx_queues;
    uint32_t max_rx_queues;
    uint32_t ncfg_data1;
    uint32_t entry_valid; /* set to 1 by the caller before a read or a write */
    uint64_t ncfg_datap;
    uint64_t rsvdp;
} CNA_NPAR_NP_CFG;

/* One function's settings in the active NPAR flash region. */
#define CNA_NPAR_FUNCTION_DISABLED 0x80000000u
#define CNA_NPAR_FUNCTION_ENABLED 0x80000002u

typedef struct _CNA_NPAR_SETTINGS {
    uint32_t signature;
    uint32_t cap_mask; /* CNA_NPAR_FUNCTION_* */
    uint8_t port_num;
    uint8_t Reserved0[3];
    uint32_t nic_flag_bits;
    uint16_t max_bw;
    uint16_t min_bw;
    uint32_t vlan_tag;
    CNA_MAC_ADDR mac_addr;
    uint8_t Reserved1[224];
    uint16_t chksum;
} CNA_NPAR_SETTINGS;

/* The eSwitch configuration: a header, then one entry per function. */
#define CNA_NPAR_NO_PORT_MAP 0xBADBADu

typedef struct _CNA_NPAR_ESW_HEADER {
    uint32_t Reserved0[2];
    uint32_t operation;
    uint32_t port_num;
    uint32_t sub_cmd;
    uint32_t port_map; /* CNA_NPAR_NO_PORT_MAP: none */
    uint32_t max_unicast_filters[CNA_NPAR_PHYSICAL_PORTS];
    uint32_t max_active_vlans[CNA_NPAR_PHYSICAL_PORTS];
    uint8_t Reserved1[8];
} CNA_NPAR_ESW_HEADER;

typedef struct _CNA_NPAR_ESW_PROP {
    uint32_t valid;
    uint32_t ivlan_id;
    uint32_t ovlan_id;
    uint32_t anti_spoof_chk;
    uint32_t prop_data1;
    uint32_t Reserved0;
    uint64_t prop_datap;
    uint8_t Reserved1[24];
} CNA_NPAR_ESW_PROP;

typedef struct _CNA_NPAR_ESW_POLICY {
    uint32_t valid;
    uint32_t mac_addr_change;
    uint32_t tx_mcast_rep;
    uint32_t rx_mcast_rep;
    uint32_t host_vlan_tag;
    uint32_t promisc_mode;
    uint32_t vlan_filter;
    uint32_t vlan_strip;
    uint32_t offload_flags;
    uint32_t policy_data1;
    uint64_t policy_datap;
    uint64_t rsvdp;
    uint8_t Reserved[24];
} CNA_NPAR_ESW_POLICY;

typedef struct _CNA_NPAR_ESWITCH_PARAMS {
    CNA_NPAR_ESW_PROP port_prop;
    CNA_NPAR_ESW_POLICY port_policy;
} CNA_NPAR_ESWITCH_PARAMS;

/* The eSwitch statistics follow a header of CNA_NPAR_ESW_STATS_HEADER_SIZE
 * bytes, one entry per function (virtual-port statistics) or per port. */
#define CNA_NPAR_ESW_STATS_HEADER_SIZE 48u

typedef struct _CNA_NPAR_ESW_STATS {
    uint64_t entry_valid; /* set to 1 by the caller before the read */
    uint64_t rx_ucast_frames, rx_mcast_frames, rx_bcast_frames, rx_dropped_frames, rx_errors, rx_local_frames,
        rx_bytes;
    uint64_t Reserved0[2];
    uint64_t tx_ucast_frames, tx_mcast_frames, tx_bcast_frames, tx_dropped_frames, tx_errors, tx_local_frames,
        tx_bytes;
    uint64_t Reserved1[3];
} CNA_NPAR_ESW_STATS;

/* ---- Port tests ---- */

typedef struct _CNA_PORT_TEST_CAPABILITIES {
    uint32_t SupportedTestIDMap;
    uint32_t FramesPerLoop;
    uint8_t LoopCountSupported;
    uint8_t TestDataSupported;
    uint8_t Reserved[6];
} CNA_PORT_TEST_CAPABILITIES;

/* An IP address: 16 bytes (IPv4 in the first four), family, prefix length. */
#define CNA_IP_FAMILY_V4 1u
#define CNA_IP_FAMILY_V6 2u

typedef struct _CNA_IP_ADDR {
    uint8_t Addr[16];
    uint8_t Family;
    uint8_t PrefixLength;
    uint8_t Reserved[6];
} CNA_IP_ADDR;

/* What a test reads of it depends on the test: frames or pings. */
typedef struct _CNA_PORT_TEST_PARAMS {
    uint32_t TestID;
    union {
        struct {
            uint32_t LoopCount;
            uint32_t PatternID;
            uint32_t CustomPattern;
            uint32_t Size;
            uint8_t Reserved[20];
            uint8_t StopOnError;
            uint8_t LoopContinuously;
        } Frames;
        struct {
            uint32_t PingCount;
            uint32_t PacketSize;
            uint32_t Timeout;
            CNA_IP_ADDR TargetAddress;
            uint16_t TTL;
        } Ping;
    };
    uint8_t Reserved[52];
} CNA_PORT_TEST_PARAMS;

typedef struct _CNA_PORT_TEST_STATUS {
    uint32_t TestID;
    uint32_t Passed;
    uint32_t Failed;
    uint32_t Timeouts;
    uint32_t Status;
    uint32_t ErrorCode;
} CNA_PORT_TEST_STATUS;

/* ---- Port settings ---- */

typedef struct _CNA_DCBX_PORT_CONFIG {
    uint8_t IsDCBXEnabled;
    uint8_t IsWilling;
    uint8_t Reserved0[6];
    uint32_t Port_Pause_Type;
    uint32_t SAN_Priority_CoS;
    uint32_t LAN_Bandwidth_Percentage;
    uint32_t SAN_Bandwidth_Percentage;
    uint8_t LAN_BW_to_SAN;
    uint8_t SAN_BW_to_LAN;
    uint8_t Reserved1[6];
    uint8_t GroupPercentages[8];
    uint32_t FCoE_Priority_CoS;
    uint32_t PriorityTXMode;
    uint8_t IsIEEEDCBXEnabled;
    uint8_t ETSConfigWilling;
    uint8_t PFCConfigWilling;
    uint8_t MakeRecommendation;
    uint8_t Reserved2[4];
} CNA_DCBX_PORT_CONFIG;

typedef struct _CNA_WOL_CONFIG {
    uint8_t WolEnabled;
    uint8_t Reserved0[7];
    uint64_t WolWakeUpEvents;
    uint8_t Reserved1[256];
} CNA_WOL_CONFIG;

/* ---- SR-IOV ---- */

typedef struct _CNA_SRIOV_CAPABILITIES {
    uint32_t Reserved0[2];
    uint32_t MaxVFs;
    uint32_t Reserved1[5];
} CNA_SRIOV_CAPABILITIES;

typedef struct _CNA_SRIOV_PF_INFO {
    uint8_t Reserved0[16];
    uint8_t sw_sriov_support;
    uint8_t sw_vf_rss_support;
    uint8_t sw_vlan_support;
    uint8_t Reserved1[5];
    uint32_t sw_num_max_vfs;
    uint32_t sw_num_max_mac_addresses;
    uint32_t sw_num_max_queue_pairs;
    uint32_t sw_num_max_vports;
    uint8_t hw_sriov_support;
    uint8_t hw_vf_rss_support;
    uint8_t hw_vlan_support;
    uint8_t Reserved2[5];
    uint32_t hw_num_max_vfs;
    uint32_t hw_num_max_mac_addresses;
    uint32_t hw_num_max_queue_pairs;
    uint32_t hw_num_max_vports;
    uint32_t num_active_vfs;
    uint32_t num_assigned_vfs;
    uint32_t num_max_ff_vports;
    uint32_t num_ff_active_vports;
    uint32_t num_ff_pf_active_vports;
    uint32_t num_ff_vf_active_vports;
    uint8_t Reserved3[16];
} CNA_SRIOV_PF_INFO;

typedef struct _CNA_SRIOV_VF_INFO {
    uint8_t Reserved0[16];
    CNA_MAC_ADDR mac_addr;
    uint8_t mac_addr_pad[2];
    CNA_MAC_ADDR current_mac;
    uint8_t current_mac_pad[2];
    uint32_t bandwidth_min;
    uint32_t bandwidth_max;
    char vm_name[256];
    char vf_drv_version[256];
    uint8_t anti_mac_spoof;
    uint8_t rss_enabled;
    uint8_t Reserved1[6];
    uint32_t vf_id;
    uint32_t num_vf_active_vports;
    uint32_t vlan_id;
    uint32_t num_rss_rings;
    uint32_t num_mac_filters;
    uint8_t Reserved2[524];
} CNA_SRIOV_VF_INFO;

typedef struct _CNA_VPORT_INFO {
    uint8_t Reserved0[16];
    uint32_t vport_id;
    uint32_t enabled;
    uint32_t bw_min;
    uint32_t bw_max;
    uint32_t num_mac_filter;
    uint32_t num_vlan_filter;
    CNA_MAC_ADDR mac_addr;
    uint8_t mac_addr_pad[2];
    uint32_t pvid;
    uint32_t mtu;
    uint32_t num_tx_queues;
    uint32_t num_rx_queues;
    uint8_t vport_state;
    uint8_t Reserved1[7];
    uint32_t attached_func_id;
    uint32_t num_queue_pairs;
    uint8_t Reserved2[16];
} CNA_VPORT_INFO;

/* The function whose virtual port a request asks for: a VF's vf_id, or
 * CNA_VPORT_PHYSICAL_FUNCTION. */
#define CNA_VPORT_PHYSICAL_FUNCTION 0xFFFFFFFFu

typedef struct _CNA_VPORT_REQUEST {
    uint8_t Reserved[16];
    uint32_t func_id;
    uint32_t entry_count; /* 1 */
    CNA_VPORT_INFO vport;
} CNA_VPORT_REQUEST;

/* ---- IP properties, FCoE linkage, flash images ---- */

/* One address of an interface. */
typedef struct _CNA_IP_ENTRY {
    uint8_t Bytes[24];
} CNA_IP_ENTRY;

/* Three address lists, each counted (the library allocates the lists). */
typedef struct _CNA_IP_PROPERTIES {
    uint32_t Count[3];
    uint32_t Reserved0;
    CNA_IP_ENTRY *Entries[3];
    uint8_t Reserved1[288];
} CNA_IP_PROPERTIES;

typedef struct _CNA_FCOE_LINKAGE {
    uint8_t Bytes[88];
} CNA_FCOE_LINKAGE;

/* One adapter an image is meant for: its PCI device and vendor ids and its
 * subsystem device and vendor ids (0xFFFF: any). */
typedef struct _CNA_SUPPORTED_ADAPTER {
    uint32_t DeviceID;
    uint32_t VendorID;
    uint32_t SubsystemDeviceID;
    uint32_t SubsystemVendorID;
} CNA_SUPPORTED_ADAPTER;

/* The versions of an image or of an adapter's flash: twenty texts of at
 * most 23 characters, the multi-boot version second, the NIC firmware, PXE,
 * FCode and EFI boot versions fifth to eighth; unused slots empty. */
#define CNA_VERSION_TEXT_SIZE 24u
#define CNA_VERSION_SLOTS 20u
typedef struct _CNA_FLASH_VERSIONS {
    char Slots[CNA_VERSION_SLOTS][CNA_VERSION_TEXT_SIZE];
} CNA_FLASH_VERSIONS;

/* Progress of a flash load, 0 to 100. */
typedef void (*CnaFlashProgress)(uint32_t percent);

/* ---- Operations ---- */

/* Life of the library in the process: loads and unloads are counted; the
 * library answers between the first load and the last unload. */
CnaStatus cnaLoadLibrary(void);
CnaStatus cnaFreeLibrary(void);
/* Property cache: 1 answers property queries (adapters, ports, interfaces,
 * management functions) as they were at the last cnaRefreshCacheData; 0
 * reads afresh on every query. Link properties and statistics are always
 * read afresh. */
CnaStatus cnaSetCacheDataMode(uint32_t mode);
CnaStatus cnaRefreshCacheData(void);
CnaStatus cnaDeleteCacheData(void);
/* Where the library writes its event log, and which events it logs. */
CnaStatus cnaSetEventLogFile(const char *path);
CnaStatus cnaSetEventLogFilter(uint32_t filter);

CnaStatus cnaGetNumberOfAdapters(uint32_t *count);
CnaStatus cnaOpenAdapter(uint32_t index, CnaHandle *adapter);
CnaStatus cnaCloseAdapter(CnaHandle adapter);
CnaStatus cnaGetAdapterProperties(CnaHandle adapter, CNA_ADAPTER_PROPERTIES *properties);
CnaStatus cnaGetAdapterVPDInfo(CnaHandle adapter, CNA_VPD_INFO *vpd);

CnaStatus cnaOpenPortByAdapter(CnaHandle adapter, uint32_t portIndex, CnaHandle *port);
CnaStatus cnaOpenPortByIfName(const char *ifName, CnaHandle *port);
CnaStatus cnaClosePort(CnaHandle port);
CnaStatus cnaGetPortProperties(CnaHandle port, CNA_PORT_PROPERTIES *properties);
CnaStatus cnaGetLinkProperties(CnaHandle port, CNA_LINK_PROPERTIES *link);
CnaStatus cnaGetXGMACStatistics(CnaHandle port, CNA_XGMAC_STATISTICS *statistics);
CnaStatus cnaGetNICStatistics(CnaHandle port, CNA_NIC_STATISTICS *statistics);
CnaStatus cnaGetIfResources(const char *ifName, CNA_IF_RESOURCES *resources);

/* The host's management functions: at most CNA_MAX_MGMT_FUNCS names into
 * the table, and their number, which may be larger, into *count. The
 * library may write *reserved. */
CnaStatus cnaNparGetMgmtFunc(CNA_NPAR_MGMT_FUNCS *names, uint32_t *reserved, uint32_t *count);
/* The serial number of the adapter the function belongs to. */
CnaStatus cnaNparGetSerialID(const char *ifName, char serial[CNA_SERIAL_ID_SIZE]);
CnaStatus cnaNparGetInterfaceVersion(const char *ifName, CNA_NPAR_INTERFACE_VERSION *version);

/* Flash images. The load reads the image file, refuses one that cannot be
 * read or is not meant for the adapter (9, 10), writes the adapter's flash
 * with the options (their meaning is the adapter's) and reports progress
 * (the callback may be null); the versions it installs are what the
 * adapter reports afterwards. The list and the text the supported-adapter
 * query hands out are the library's, released with cnaFreeMem. */
CnaStatus cnaLoadFlashImageV2(CnaHandle adapter, const char *path, uint8_t options, CnaFlashProgress progress);
CnaStatus cnaGetFlashImageVersion(CNA_FLASH_VERSIONS *versions, const uint8_t *image, uint32_t size);
CnaStatus cnaGetAdapterVersions(CnaHandle port, CNA_FLASH_VERSIONS *versions);
CnaStatus cnaGetFlashImageSupportedAdaptersV3(CNA_SUPPORTED_ADAPTER **list, uint32_t *count, char **text,
                                              const uint8_t *image, uint32_t size);
void cnaFreeMem(void *memory);

/* ---- Port tests, SR-IOV, DCBX and port settings ---- */

/* Port tests run in the library between their start and their release; the
 * handle a start returns names the test, not a port. */
CnaStatus cnaGetPortTestCapabilities(CnaHandle port, CNA_PORT_TEST_CAPABILITIES *capabilities);
CnaStatus cnaStartPortTest(CnaHandle port, uint32_t *test, CNA_PORT_TEST_PARAMS parameters);
CnaStatus cnaStopPortTest(uint32_t test);
CnaStatus cnaDestroyPortTest(uint32_t test);
CnaStatus cnaGetPortTestStatus(uint32_t test, CNA_PORT_TEST_STATUS *status);
/* SR-IOV: the status word, the two VF counts and a fourth word. */
CnaStatus cnaGetSRIOVStatus(const char *ifName, uint32_t *status, uint32_t *reserved);
CnaStatus cnaGetSRIOVCapabilities(CnaHandle port, CNA_SRIOV_CAPABILITIES *first, CNA_SRIOV_CAPABILITIES *second);
CnaStatus cnaGetSRIOVStatus_v2(CnaHandle port, uint32_t *status, uint32_t *vf1, uint32_t *vf2, uint32_t *fourth);
CnaStatus cnaSetSRIOVStatus(CnaHandle port, uint32_t *status, uint32_t *vf1, uint32_t *vf2, uint32_t *fourth);
CnaStatus cnaSRIOVGetPfInfo(CnaHandle port, CNA_SRIOV_PF_INFO *info, uint64_t *reserved);
CnaStatus cnaSRIOVGetVfInfo(CnaHandle port, uint32_t vf, CNA_SRIOV_VF_INFO *info, uint64_t *reserved);
CnaStatus cnaSRIOVCreateVfs(CnaHandle port, uint32_t count, uint64_t *reserved);
CnaStatus cnaSRIOVSetVfMacAddress(CnaHandle port, uint32_t vf, CNA_MAC_ADDR mac, uint64_t *reserved);
CnaStatus cnaSRIOVSetVfPortVlanId(CnaHandle port, uint32_t vf, uint32_t vlan, uint64_t *reserved);
CnaStatus cnaSRIOVSetVfAntiMacSpoofChk(CnaHandle port, uint32_t vf, uint32_t on, uint64_t *reserved);
CnaStatus cnaSRIOVSetVfBandwidth(CnaHandle port, uint32_t vf, uint32_t minimum, uint32_t maximum,
                                 uint64_t *reserved);
/* The SR-IOV calls' reserved word may be written by the library. The vport
 * request names the function whose virtual port it fills. */
CnaStatus cnaSRIOVGetVPortInfo(CnaHandle port, CNA_VPORT_REQUEST *request, uint64_t *reserved);
/* The port's raw DCBX TLVs (at most CNA_RAW_DCBX_TLV_MAX bytes): with a null
 * buffer or one smaller than they are, 2 (CNA_STATUS_SIZE_RETURNED) and their size in *size. */
#define CNA_RAW_DCBX_TLV_MAX 1024u
CnaStatus cnaGetRawDCBXTLVParams(CnaHandle port, uint8_t *buffer, uint32_t *size, uint32_t *reserved);
CnaStatus cnaGetDCBXConfig(CnaHandle port, CNA_DCBX_PORT_CONFIG *config);
CnaStatus cnaSetDCBXConfig(CnaHandle port, const CNA_DCBX_PORT_CONFIG *config);
/* The one-byte option of the reads: 1 reads the adapter itself, not the
 * library's cache. */
CnaStatus cnaGetWOLConfigV2(CnaHandle port, CNA_WOL_CONFIG *config, uint8_t option);
CnaStatus cnaSetWOLConfig(CnaHandle port, CNA_WOL_CONFIG config);
CnaStatus cnaGetPXEEnabled(CnaHandle port, uint8_t *enabled, uint8_t option);
CnaStatus cnaSetPXEEnabled(CnaHandle port, uint8_t enabled);
CnaStatus cnaGetPortVLANIDV2(CnaHandle port, uint32_t *vlan, uint8_t option);
CnaStatus cnaSetPortVLANID_V2(CnaHandle port, uint32_t vlan, uint8_t needReset);
CnaStatus cnaGetFwMiniDumpState(CnaHandle port, uint32_t *state);
CnaStatus cnaSetFwMiniDumpState(CnaHandle port, uint32_t state);
CnaStatus cnaGetFwMiniDumpCaptureMask(CnaHandle port, uint32_t *mask);
CnaStatus cnaSetFwMiniDumpCaptureMask(CnaHandle port, uint32_t mask);

/* ---- NIC partitioning: the partition records, eSwitch and active region ----
 * Every call goes through the management function's interface name. The
 * two-call reads take a null buffer first, answer 0 or 2 with the entry
 * count and the size in bytes they need, then fill a buffer of that size.
 * The setters take the entry count, the size and a buffer laid out as the
 * matching read fills it; a size below count entries is refused (1). */
CnaStatus cnaNparGetPortMirrorConfig(const char *ifName, CNA_NPAR_PORT_MIRROR_CONFIG *mirror);
CnaStatus cnaNparGetPCIFunctionConfig_V2(const char *ifName, uint32_t *count, uint32_t *size, void *buffer);
CnaStatus cnaNparGetNparConfig_V2(const char *ifName, uint32_t *count, uint32_t *size, void *buffer);
CnaStatus cnaNparGetPCIBusID(const char *ifName, char busId[32]);
CnaStatus cnaNparK4XReadActiveNparRegion_V2(const char *ifName, uint32_t *count, uint32_t *size, void *buffer);
CnaStatus cnaNparGetESwitchConfig_V2(const char *ifName, uint32_t *count, uint32_t *size, void *buffer);
CnaStatus cnaNparGetCamRamMacAddr(const char *ifName, CNA_MAC_ADDR macs[CNA_NPAR_CAM_RAM_MACS]);
/* One mask per PCI function. Its own form: the first call (null buffer)
 * answers 2 with the size in bytes; the second fills the buffer. */
CnaStatus cnaNparGetPCIFunctionCapabilityMasks(const char *ifName, uint32_t *masks, uint32_t *size);
CnaStatus cnaNparGetFeatureExclusivityMask(const char *ifName, uint32_t *mask);
CnaStatus cnaNparGetFeatureMask(const char *ifName, uint32_t *mask);
/* Statistics entries follow a CNA_NPAR_ESW_STATS_HEADER_SIZE header. */
CnaStatus cnaNparGetESwitchGLBStats_V2(const char *ifName, uint32_t *count, uint32_t *size, void *buffer);
CnaStatus cnaNparGetESwitchVPortStats_V2(const char *ifName, uint32_t *count, uint32_t *size, void *buffer);
/* The version-1 records: eight partitions, eight eSwitch entries. */
#define CNA_NPAR_V1_FUNCS 8u
#define CNA_NPAR_V1_CONFIG_SIZE 544u  /* the 40-byte header and eight np_cfg entries */
#define CNA_NPAR_V1_ESWITCH_SIZE 744u /* the 48-byte header and 696 bytes of entries */
#define CNA_NPAR_V1_REGION_SIZE 2048u /* eight npar_settings */
CnaStatus cnaNparSetNparConfig(const char *ifName, const uint8_t config[CNA_NPAR_V1_CONFIG_SIZE]);
CnaStatus cnaNparSetNparConfig_V2(const char *ifName, uint32_t *count, uint32_t *size, void *buffer);
CnaStatus cnaNparSetESwitchConfig(const char *ifName, const uint8_t config[CNA_NPAR_V1_ESWITCH_SIZE]);
CnaStatus cnaNparSetESwitchConfig_V2(const char *ifName, uint32_t *count, uint32_t *size, void *buffer);
CnaStatus cnaNparSetPortMirrorConfig(const char *ifName, const CNA_NPAR_PORT_MIRROR_CONFIG *mirror);
/* The active region is written at once and read back so; the live
 * partitions take it at the adapter's next reset. */
CnaStatus cnaNparK4XReadActiveNparRegion(const char *ifName, uint32_t size, uint8_t *buffer);
CnaStatus cnaNparK4XWriteActiveNparRegion(const char *ifName, uint32_t size, const uint8_t *buffer);
CnaStatus cnaNparK4XWriteActiveNparRegion_V2(const char *ifName, uint32_t *count, uint32_t *size, void *buffer);

/* ---- IP properties, FCoE linkage, transceiver data, firmware dump ---- */

/* The record and its three lists are the library's: cnaFreeMem frees the
 * record with its lists. */
CnaStatus cnaGetIPProperties(const char *ifName, CNA_IP_PROPERTIES **properties);
/* The list is the library's (cnaFreeMem); none with a count of 0. */
CnaStatus cnaGetFCoELinkage(CnaHandle port, CNA_FCOE_LINKAGE **list, uint32_t *count);
#define CNA_TRANSCEIVER_DMI_SIZE 256u
CnaStatus cnaGetTransceiverDMIData(CnaHandle port, uint8_t *buffer, uint32_t option);
/* Writes the adapter's firmware dump to the file; the size written goes to
 * *size, the option word is the caller's; the scratch record is 16 bytes. */
CnaStatus cnaGetFirmwareDump(CnaHandle adapter, const char *path, uint64_t *size, uint64_t *option, void *scratch);

#ifdef __cplusplus
}
#define CNA_ASSERT static_assert
#else
#define CNA_ASSERT _Static_assert
#endif

CNA_ASSERT(sizeof(CNA_MAC_ADDR) == 6, "MAC address");
CNA_ASSERT(sizeof(CNA_ADAPTER_PROPERTIES) == 928, "adapter properties");
CNA_ASSERT(offsetof(CNA_ADAPTER_PROPERTIES, Manufacturer) == 8, "manufacturer");
CNA_ASSERT(offsetof(CNA_ADAPTER_PROPERTIES, Model) == 72, "model");
CNA_ASSERT(offsetof(CNA_ADAPTER_PROPERTIES, SerialNumber) == 104, "serial number");
CNA_ASSERT(offsetof(CNA_ADAPTER_PROPERTIES, DriverName) == 136, "driver name");
CNA_ASSERT(offsetof(CNA_ADAPTER_PROPERTIES, DriverVersion) == 200, "driver version");
CNA_ASSERT(offsetof(CNA_ADAPTER_PROPERTIES, FirmwareVersion) == 328, "firmware version");
CNA_ASSERT(offsetof(CNA_ADAPTER_PROPERTIES, PXEVersion) == 360, "PXE version");
CNA_ASSERT(offsetof(CNA_ADAPTER_PROPERTIES, FCodeVersion) == 392, "FCode version");
CNA_ASSERT(offsetof(CNA_ADAPTER_PROPERTIES, EFIVersion) == 424, "EFI version");
CNA_ASSERT(offsetof(CNA_ADAPTER_PROPERTIES, OptionRomVersion) == 456, "option-ROM version");
CNA_ASSERT(offsetof(CNA_ADAPTER_PROPERTIES, FlashFirmwareVersion) == 488, "flash firmware version");
CNA_ASSERT(offsetof(CNA_ADAPTER_PROPERTIES, ChipRevision) == 552, "chip revision");
CNA_ASSERT(offsetof(CNA_ADAPTER_PROPERTIES, PhysicalPortIDCount) == 584, "port count");
CNA_ASSERT(offsetof(CNA_ADAPTER_PROPERTIES, VendorID) == 600, "vendor id");
CNA_ASSERT(offsetof(CNA_ADAPTER_PROPERTIES, DeviceID) == 602, "device id");
CNA_ASSERT(offsetof(CNA_ADAPTER_PROPERTIES, SubVendorID) == 604, "subsystem vendor id");
CNA_ASSERT(offsetof(CNA_ADAPTER_PROPERTIES, SubSystemID) == 606, "subsystem id");
CNA_ASSERT(offsetof(CNA_ADAPTER_PROPERTIES, FlashMultiBootVersion) == 832, "multi-boot version");
CNA_ASSERT(sizeof(CNA_VPD_ENTRY) == 213, "VPD entry");
CNA_ASSERT(sizeof(CNA_VPD_INFO) == 6396, "VPD");
CNA_ASSERT(offsetof(CNA_VPD_INFO, Entries) == 4, "VPD entries");
CNA_ASSERT(sizeof(CNA_PORT_PROPERTIES) == 880, "port properties");
CNA_ASSERT(offsetof(CNA_PORT_PROPERTIES, PhysicalAddr) == 8, "physical address");
CNA_ASSERT(offsetof(CNA_PORT_PROPERTIES, CurrentAddr) == 16, "current address");
CNA_ASSERT(offsetof(CNA_PORT_PROPERTIES, LocallyAdministeredAddr) == 24, "locally administered address");
CNA_ASSERT(offsetof(CNA_PORT_PROPERTIES, DefaultPhysicalAddr) == 32, "default physical address");
CNA_ASSERT(offsetof(CNA_PORT_PROPERTIES, IfName) == 56, "interface name");
CNA_ASSERT(offsetof(CNA_PORT_PROPERTIES, Alias) == 120, "alias");
CNA_ASSERT(offsetof(CNA_PORT_PROPERTIES, PortIndex) == 188, "port index");
CNA_ASSERT(offsetof(CNA_PORT_PROPERTIES, PhysPortNo) == 192, "physical port");
CNA_ASSERT(offsetof(CNA_PORT_PROPERTIES, PXEEnabled) == 196, "PXE enabled");
CNA_ASSERT(offsetof(CNA_PORT_PROPERTIES, WolEnabled) == 197, "Wake-on-LAN enabled");
CNA_ASSERT(offsetof(CNA_PORT_PROPERTIES, FlowControl) == 200, "flow control");
CNA_ASSERT(offsetof(CNA_PORT_PROPERTIES, PriorityFlowControl) == 204, "priority flow control");
CNA_ASSERT(offsetof(CNA_PORT_PROPERTIES, WolWakeUpEvents) == 216, "wake-up events");
CNA_ASSERT(sizeof(CNA_LINK_PROPERTIES) == 176, "link properties");
CNA_ASSERT(offsetof(CNA_LINK_PROPERTIES, LinkState) == 8, "link state");
CNA_ASSERT(offsetof(CNA_LINK_PROPERTIES, Duplex) == 12, "duplex");
CNA_ASSERT(offsetof(CNA_LINK_PROPERTIES, RxErrors) == 16, "receive errors");
CNA_ASSERT(offsetof(CNA_LINK_PROPERTIES, TxErrors) == 24, "transmit errors");
CNA_ASSERT(sizeof(CNA_XGMAC_STATISTICS) == 960, "XGMAC statistics");
CNA_ASSERT(offsetof(CNA_XGMAC_STATISTICS, rxOctets) == 16 * 8, "XGMAC receive counters");
CNA_ASSERT(offsetof(CNA_XGMAC_STATISTICS, txCBFCPauseFrames) == 42 * 8, "XGMAC transmit pause frames");
CNA_ASSERT(offsetof(CNA_XGMAC_STATISTICS, rxCBFCPauseFrames) == 52 * 8, "XGMAC receive pause frames");
CNA_ASSERT(offsetof(CNA_XGMAC_STATISTICS, rxPktsPriority) == 65 * 8, "XGMAC priority counters");
CNA_ASSERT(offsetof(CNA_XGMAC_STATISTICS, txCalled) == 89 * 8, "XGMAC driver counters");
CNA_ASSERT(offsetof(CNA_XGMAC_STATISTICS, txDmaMapError) == 103 * 8, "XGMAC last counter");
CNA_ASSERT(sizeof(CNA_NIC_STATISTICS) == 1088, "NIC statistics");
CNA_ASSERT(offsetof(CNA_NIC_STATISTICS, txFramesUcast) == 20 * 8, "NIC transmit counters");
CNA_ASSERT(offsetof(CNA_NIC_STATISTICS, xmitOff) == 33 * 8, "NIC last transmit counter");
CNA_ASSERT(offsetof(CNA_NIC_STATISTICS, rxFramesUcast) == 50 * 8, "NIC receive counters");
CNA_ASSERT(offsetof(CNA_NIC_STATISTICS, nullRxBuf) == 65 * 8, "NIC last receive counter");
CNA_ASSERT(sizeof(CNA_IF_RESOURCES) == 32, "interface resources");
CNA_ASSERT(offsetof(CNA_IF_RESOURCES, BusNo) == 20, "bus: word 5");
CNA_ASSERT(offsetof(CNA_IF_RESOURCES, DeviceNo) == 24, "device: word 6");
CNA_ASSERT(offsetof(CNA_IF_RESOURCES, FunctionNo) == 28, "function: word 7");
CNA_ASSERT(sizeof(CNA_NPAR_MGMT_FUNCS) == 128 * 64, "management functions");
CNA_ASSERT(sizeof(CNA_NPAR_INTERFACE_VERSION) == 32, "interface version");
CNA_ASSERT(offsetof(CNA_NPAR_INTERFACE_VERSION, Version) == 4, "version: word 1");
CNA_ASSERT(sizeof(CNA_NPAR_PORT_MIRROR_CONFIG) == 40, "port mirror");
CNA_ASSERT(offsetof(CNA_NPAR_PORT_MIRROR_CONFIG, pm_datap) == 24, "port mirror data pointer");
CNA_ASSERT(sizeof(CNA_NPAR_PCI_FUNC_CONFIG_HEADER) == 32, "PCI function configuration header");
CNA_ASSERT(offsetof(CNA_NPAR_PCI_FUNC_CONFIG_HEADER, op_type) == 4, "PCI function op_type");
CNA_ASSERT(offsetof(CNA_NPAR_PCI_FUNC_CONFIG_HEADER, pcfg_datap) == 16, "PCI function data pointer");
CNA_ASSERT(sizeof(CNA_NPAR_FUNC_CFG) == 48, "func_cfg");
CNA_ASSERT(offsetof(CNA_NPAR_FUNC_CFG, def_mac_addr) == 16, "func_cfg MAC");
CNA_ASSERT(offsetof(CNA_NPAR_FUNC_CFG, port_num) == 24, "func_cfg port");
CNA_ASSERT(offsetof(CNA_NPAR_FUNC_CFG, rsvdp) == 40, "func_cfg reserved pointer");
CNA_ASSERT(sizeof(CNA_NPAR_CONFIG_HEADER) == 40, "NPAR configuration header");
CNA_ASSERT(offsetof(CNA_NPAR_CONFIG_HEADER, op_type) == 8, "NPAR op_type");
CNA_ASSERT(offsetof(CNA_NPAR_CONFIG_HEADER, npar_map) == 16, "NPAR map");
CNA_ASSERT(offsetof(CNA_NPAR_CONFIG_HEADER, ncfg_datap) == 24, "NPAR data pointer");
CNA_ASSERT(sizeof(CNA_NPAR_NP_CFG) == 64, "np_cfg");
CNA_ASSERT(offsetof(CNA_NPAR_NP_CFG, min_bw) == 16, "np_cfg minimum bandwidth");
CNA_ASSERT(offsetof(CNA_NPAR_NP_CFG, ncfg_data1) == 40, "np_cfg data");
CNA_ASSERT(offsetof(CNA_NPAR_NP_CFG, entry_valid) == 44, "np_cfg valid word");
CNA_ASSERT(offsetof(CNA_NPAR_NP_CFG, ncfg_datap) == 48, "np_cfg data pointer");
CNA_ASSERT(sizeof(CNA_NPAR_SETTINGS) == 256, "npar_settings");
CNA_ASSERT(offsetof(CNA_NPAR_SETTINGS, port_num) == 8, "npar_settings port");
CNA_ASSERT(offsetof(CNA_NPAR_SETTINGS, nic_flag_bits) == 12, "npar_settings flags");
CNA_ASSERT(offsetof(CNA_NPAR_SETTINGS, max_bw) == 16, "npar_settings maximum bandwidth");
CNA_ASSERT(offsetof(CNA_NPAR_SETTINGS, vlan_tag) == 20, "npar_settings VLAN");
CNA_ASSERT(offsetof(CNA_NPAR_SETTINGS, mac_addr) == 24, "npar_settings MAC");
CNA_ASSERT(offsetof(CNA_NPAR_SETTINGS, chksum) == 254, "npar_settings checksum");
CNA_ASSERT(sizeof(CNA_NPAR_ESW_HEADER) == 48, "eSwitch header");
CNA_ASSERT(offsetof(CNA_NPAR_ESW_HEADER, operation) == 8, "eSwitch operation");
CNA_ASSERT(offsetof(CNA_NPAR_ESW_HEADER, port_map) == 20, "eSwitch port map");
CNA_ASSERT(offsetof(CNA_NPAR_ESW_HEADER, max_unicast_filters) == 24, "eSwitch unicast filters");
CNA_ASSERT(offsetof(CNA_NPAR_ESW_HEADER, max_active_vlans) == 32, "eSwitch VLANs");
CNA_ASSERT(sizeof(CNA_NPAR_ESW_PROP) == 56, "eSwitch properties");
CNA_ASSERT(offsetof(CNA_NPAR_ESW_PROP, prop_datap) == 24, "eSwitch properties data pointer");
CNA_ASSERT(sizeof(CNA_NPAR_ESW_POLICY) == 80, "eSwitch policy");
CNA_ASSERT(offsetof(CNA_NPAR_ESW_POLICY, offload_flags) == 32, "eSwitch offload flags");
CNA_ASSERT(offsetof(CNA_NPAR_ESW_POLICY, policy_datap) == 40, "eSwitch policy data pointer");
CNA_ASSERT(sizeof(CNA_NPAR_ESWITCH_PARAMS) == 136, "eswitch_params");
CNA_ASSERT(sizeof(CNA_NPAR_ESW_STATS) == 160, "eSwitch statistics");
CNA_ASSERT(offsetof(CNA_NPAR_ESW_STATS, rx_ucast_frames) == 8, "eSwitch receive counters");
CNA_ASSERT(offsetof(CNA_NPAR_ESW_STATS, rx_bytes) == 56, "eSwitch received bytes");
CNA_ASSERT(offsetof(CNA_NPAR_ESW_STATS, tx_ucast_frames) == 80, "eSwitch transmit counters");
CNA_ASSERT(offsetof(CNA_NPAR_ESW_STATS, tx_bytes) == 128, "eSwitch transmitted bytes");
CNA_ASSERT(sizeof(CNA_PORT_TEST_CAPABILITIES) == 16, "port-test capabilities");
CNA_ASSERT(offsetof(CNA_PORT_TEST_CAPABILITIES, LoopCountSupported) == 8, "loop count supported");
CNA_ASSERT(sizeof(CNA_IP_ADDR) == 24, "IP address");
CNA_ASSERT(offsetof(CNA_IP_ADDR, Family) == 16, "IP family");
CNA_ASSERT(sizeof(CNA_PORT_TEST_PARAMS) == 96, "port-test parameters");
CNA_ASSERT(offsetof(CNA_PORT_TEST_PARAMS, Frames.LoopCount) == 4, "loop count");
CNA_ASSERT(offsetof(CNA_PORT_TEST_PARAMS, Frames.Size) == 16, "frame size");
CNA_ASSERT(offsetof(CNA_PORT_TEST_PARAMS, Frames.StopOnError) == 40, "stop on error");
CNA_ASSERT(offsetof(CNA_PORT_TEST_PARAMS, Frames.LoopContinuously) == 41, "loop continuously");
CNA_ASSERT(offsetof(CNA_PORT_TEST_PARAMS, Ping.Timeout) == 12, "ping time-out");
CNA_ASSERT(offsetof(CNA_PORT_TEST_PARAMS, Ping.TargetAddress) == 16, "ping target");
CNA_ASSERT(offsetof(CNA_PORT_TEST_PARAMS, Ping.TTL) == 40, "ping TTL");
CNA_ASSERT(sizeof(CNA_PORT_TEST_STATUS) == 24, "port-test status");
CNA_ASSERT(sizeof(CNA_DCBX_PORT_CONFIG) == 56, "DCBX configuration");
CNA_ASSERT(offsetof(CNA_DCBX_PORT_CONFIG, Port_Pause_Type) == 8, "DCBX pause type");
CNA_ASSERT(offsetof(CNA_DCBX_PORT_CONFIG, LAN_BW_to_SAN) == 24, "DCBX LAN to SAN");
CNA_ASSERT(offsetof(CNA_DCBX_PORT_CONFIG, GroupPercentages) == 32, "DCBX groups");
CNA_ASSERT(offsetof(CNA_DCBX_PORT_CONFIG, FCoE_Priority_CoS) == 40, "DCBX FCoE priority");
CNA_ASSERT(offsetof(CNA_DCBX_PORT_CONFIG, IsIEEEDCBXEnabled) == 48, "DCBX IEEE");
CNA_ASSERT(offsetof(CNA_DCBX_PORT_CONFIG, MakeRecommendation) == 51, "DCBX recommendation");
CNA_ASSERT(sizeof(CNA_WOL_CONFIG) == 272, "Wake-on-LAN configuration");
CNA_ASSERT(offsetof(CNA_WOL_CONFIG, WolWakeUpEvents) == 8, "wake-up events");
CNA_ASSERT(offsetof(CNA_SRIOV_CAPABILITIES, MaxVFs) == 8, "SR-IOV maximum VFs");
CNA_ASSERT(sizeof(CNA_SRIOV_PF_INFO) == 104, "SR-IOV physical function");
CNA_ASSERT(offsetof(CNA_SRIOV_PF_INFO, sw_sriov_support) == 16, "PF software support");
CNA_ASSERT(offsetof(CNA_SRIOV_PF_INFO, sw_num_max_vfs) == 24, "PF software VFs");
CNA_ASSERT(offsetof(CNA_SRIOV_PF_INFO, hw_sriov_support) == 40, "PF hardware support");
CNA_ASSERT(offsetof(CNA_SRIOV_PF_INFO, hw_num_max_vfs) == 48, "PF hardware VFs");
CNA_ASSERT(offsetof(CNA_SRIOV_PF_INFO, num_active_vfs) == 64, "PF active VFs");
CNA_ASSERT(offsetof(CNA_SRIOV_PF_INFO, num_ff_vf_active_vports) == 84, "PF VF vports");
CNA_ASSERT(sizeof(CNA_SRIOV_VF_INFO) == 1104, "SR-IOV virtual function");
CNA_ASSERT(offsetof(CNA_SRIOV_VF_INFO, mac_addr) == 16, "VF MAC");
CNA_ASSERT(offsetof(CNA_SRIOV_VF_INFO, current_mac) == 24, "VF current MAC");
CNA_ASSERT(offsetof(CNA_SRIOV_VF_INFO, vm_name) == 40, "VF VM name");
CNA_ASSERT(offsetof(CNA_SRIOV_VF_INFO, vf_drv_version) == 296, "VF driver version");
CNA_ASSERT(offsetof(CNA_SRIOV_VF_INFO, anti_mac_spoof) == 552, "VF anti-spoof");
CNA_ASSERT(offsetof(CNA_SRIOV_VF_INFO, vf_id) == 560, "VF id");
CNA_ASSERT(offsetof(CNA_SRIOV_VF_INFO, num_mac_filters) == 576, "VF MAC filters");
CNA_ASSERT(sizeof(CNA_VPORT_INFO) == 96, "virtual port");
CNA_ASSERT(offsetof(CNA_VPORT_INFO, vport_id) == 16, "vport id");
CNA_ASSERT(offsetof(CNA_VPORT_INFO, mac_addr) == 40, "vport MAC");
CNA_ASSERT(offsetof(CNA_VPORT_INFO, pvid) == 48, "vport VLAN");
CNA_ASSERT(offsetof(CNA_VPORT_INFO, vport_state) == 64, "vport state");
CNA_ASSERT(offsetof(CNA_VPORT_INFO, attached_func_id) == 72, "vport function");
CNA_ASSERT(offsetof(CNA_VPORT_INFO, num_queue_pairs) == 76, "vport queue pairs");
CNA_ASSERT(sizeof(CNA_VPORT_REQUEST) == 120, "vport request");
CNA_ASSERT(offsetof(CNA_VPORT_REQUEST, func_id) == 16, "vport request function");
CNA_ASSERT(offsetof(CNA_VPORT_REQUEST, vport) == 24, "vport request record");
CNA_ASSERT(sizeof(CNA_IP_ENTRY) == 24, "IP entry");
CNA_ASSERT(sizeof(CNA_IP_PROPERTIES) == 328, "IP properties");
CNA_ASSERT(offsetof(CNA_IP_PROPERTIES, Entries) == 16, "IP lists");
CNA_ASSERT(sizeof(CNA_FCOE_LINKAGE) == 88, "FCoE linkage");
CNA_ASSERT(sizeof(CNA_SUPPORTED_ADAPTER) == 16, "supported adapter");
CNA_ASSERT(sizeof(CNA_FLASH_VERSIONS) == 480, "flash versions");

#undef CNA_ASSERT

#endif
