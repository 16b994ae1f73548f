/* The adapter tree of the unified adapter API: adapters, their physical
 * ports and the ports' protocol functions (FC, FCoE, NIC, iSCSI), with the
 * FC functions' deep copies of the device database's records. The records
 * are the CIM provider's ABI: field order and widths fixed, natural
 * alignment (x86-64), sizes and key offsets asserted below. Every record is
 * zero-filled when created; texts are NUL-terminated. */
#ifndef MORIX_COMMON2_H
#define MORIX_COMMON2_H

#include <stddef.h>
#include <stdint.h>

#include "bksdm/sd_api.h"
#include "corvnet/corvnet.h"
#include "iscsi/ibksdm.h"
#include "morix/dcbxparams.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The list head of all three levels: entries are appended at the tail and
 * never removed; a list is released as a whole. */
typedef struct _morix_list_t {
    uint32_t Count;
    void *Head;
    void *Tail;
} _morix_list_t;

/* ---- The FC copies of the device database's records ---- */

struct _tagMORIX_SDMTarget;
struct _tagMORIX_SDMLun;

typedef struct _tagMORIX_SDMLunList {
    uint32_t Count;
    struct _tagMORIX_SDMLun *Head;
    struct _tagMORIX_SDMLun *Tail;
} MORIX_SDMLunList;

typedef struct _tagMORIX_SDMTargetList {
    uint32_t Count;
    struct _tagMORIX_SDMTarget *Head;
    struct _tagMORIX_SDMTarget *Tail;
} MORIX_SDMTargetList;

/* One LUN: the database record's fields up to the extended revision. */
typedef struct _tagMORIX_SDMLun {
    uint16_t LunID;
    uint8_t LunData;
    uint8_t LunNewData;
    uint8_t LunHasPhysicalPath;
    uint8_t LunPhysicalPath;
    uint8_t LunInquiryHeader[8]; /* byte 0: the peripheral device type */
    char LunVendorId[8];
    char LunProductId[16];
    char LunRevision[4];
    uint8_t LunCurrentPath;
    uint8_t LunWWULN[32];
    uint8_t LunWWULNSize;
    uint64_t LunMaxLogicalBlockAddress;
    uint32_t LunBytesPerBlock;
    uint32_t LunOSDeviceNumber;
    char LunOSDeviceName[256];
    uint32_t LunOSRaidType;
    uint32_t LunOSNumberOfPartitions;
    uint32_t LunOnPassivePath;
    uint8_t LunFlags; /* bit 0: the extended revision replaces the revision */
    char LunExtendedRevision[8];
    struct _tagMORIX_SDMLun *Next;
    struct _tagMORIX_SDMLun *Prev;
} MORIX_SDMLun;

/* One discovered target: the database record's fields up to its links. */
typedef struct _tagMORIX_SDMTarget {
    DISCTARGETPROPERTY DiscTargetProperty;
    uint8_t TargetInquiryHeader[8];
    char TargetVendorId[8];
    char TargetProductId[16];
    char TargetRevision[4];
    uint8_t TargetMultipathControl;
    uint8_t TargetNewMultipathControl;
    uint16_t TargetAgentFlags;
    uint32_t TargetFlags; /* bit 0x800: an NVMe target */
    uint32_t TargetBindFlags;
    uint16_t TargetLoopID;
    uint16_t TargetBaseLunNumber;
    uint32_t TargetAbilityFlags;
    uint32_t TargetWWULNOffset;
    uint16_t TargetReadyLun;
    MORIX_SDMLunList LunList;
    uint32_t TargetType;
    uint32_t TargetBeaconControlFlags;
    uint32_t TargetSerialNumberOffset;
    uint8_t TargetSerialNumber[64];
    uint32_t TargetSerialNumberLength;
    SECUREPORTENTRY TargetSecurePort; /* remote port id and WWPN, type, session, authentication */
    NVMETGTINFO NvmeTargetInfo;       /* revision, controller id and NQN of an NVMe target */
    struct _tagMORIX_SDMTarget *Next;
    struct _tagMORIX_SDMTarget *Prev;
} MORIX_SDMTarget;

/* The MPI configuration table of a converged port, read on first use. */
typedef struct _MORIX_MpiTableCache {
    uint32_t Valid;
    MORIX_DataCenterBridgingParams Table;
} MORIX_MpiTableCache;

/* One FC port: the database record's fields up to the word before
 * MpiTableCache, then the cache and the record's final 512-byte block. The
 * provider passes it to every FC operation, which uses its two names. */
typedef struct _tagMORIXSDMDevice {
    uint32_t DeviceStatusWord;
    uint32_t DeviceHandle;
    uint32_t Instance;
    CHIPPROPERTY DeviceChipProperty;
    DRIVERPROPERTY DeviceDriverProperty;
    DEVICENODEPROPERTY DeviceNodeProperty; /* node WWN first */
    DEVICEPORTPROPERTY DevicePortProperty; /* port WWN first */
    STATISTICS DeviceStatistics;
    uint32_t LastIOCount;
    uint32_t LastMegabyteCount;
    uint32_t LastPollTime;
    uint32_t DeviceFlashSequenceNumber;
    uint32_t DeviceFlashSequenceReserved;
    uint8_t DeviceInitialNVRAM[512];
    uint8_t DeviceCurrentNVRAM[512];
    uint32_t DeviceFlags;
    MORIX_SDMTargetList TargetList;
    uint32_t DeviceBeaconState;
    uint32_t DeviceVPortQoSValue;
    uint32_t DeviceVPortQoSType;
    uint8_t DeviceOriginTag;
    uint8_t DeviceReserved1;
    uint64_t DeviceReserved2;
    uint32_t DeviceReserved3;
    MORIX_MpiTableCache MpiTableCache; /* zero after every copy */
    NVMEHOSTINFO DeviceExtraBlock;
} MORIX_SDMDevice;

/* ---- Protocol functions ---- */

typedef struct _morix_fc_info_t {
    uint8_t WWNN[8];
    uint8_t WWPN[8];
    MORIX_SDMDevice Device;
} _morix_fc_info_t;

/* The NIC library's records, copied as the library returned them (their
 * layouts: corvnet/corvnet.h). A copy's texts are terminated only when
 * shorter than their fields. */
#define MORIX_NIC_ADAPTER_PROPS_SIZE 928
#define MORIX_NIC_VPD_SIZE 6396
#define MORIX_NIC_PORT_PROPS_SIZE 880
#define MORIX_NIC_LINK_PROPS_SIZE 176
#define MORIX_NIC_XGMAC_STATS_SIZE 960
#define MORIX_NIC_STATS_SIZE 1088
#define MORIX_NIC_IF_RESOURCES_SIZE 32

/* A MAC address of the NIC port properties, passed by value. */
typedef CNA_MAC_ADDR _morix_macaddr;

typedef struct _morix_nic_info_t {
    uint32_t AdapterIndex; /* the NIC library's adapter index, 0 to 255 */
    CNA_ADAPTER_PROPERTIES AdapterProps;
    CNA_VPD_INFO Vpd;
    CNA_PORT_PROPERTIES PortProps;
    CNA_LINK_PROPERTIES LinkProps;
    CNA_XGMAC_STATISTICS XGMACStats;
    CNA_NIC_STATISTICS NICStats;
    CNA_IF_RESOURCES IfResources;
} _morix_nic_info_t;

/* Bits of ValidQueries. */
#define MORIX_ISCSI_CHIP_READ 0x1u
#define MORIX_ISCSI_DRIVER_READ 0x2u
#define MORIX_ISCSI_NODE_READ 0x4u
#define MORIX_ISCSI_PORTAL_READ 0x8u

typedef struct _morix_iscsi_info_t {
    uint32_t DeviceInstance; /* slot of the function in the iSCSI core's table */
    char MACAddress[32];     /* "XX:XX:XX:XX:XX:XX" */
    ISCSI_CHIPPROPERTY ChipProperty;
    ISCSI_DRIVERPROPERTY DriverProperty;
    ISCSI_NODEPROPERTY NodeProperty;
    ISCSI_PORTALPROPERTY PortalProperty;
    void *TargetTable; /* the iSCSI core's, not owned by the tree */
    uint32_t ValidQueries;
} _morix_iscsi_info_t;

/* ProtocolType values. */
#define MORIX_PROTOCOL_FC 0u
#define MORIX_PROTOCOL_FCOE 1u
#define MORIX_PROTOCOL_NIC 2u
#define MORIX_PROTOCOL_ISCSI 3u

/* One function of a physical port; ProtocolType selects the view. */
typedef struct _morix_protocol_t {
    union {
        _morix_fc_info_t FCInfo;       /* types 0 and 1 */
        _morix_nic_info_t NICInfo;     /* type 2 */
        _morix_iscsi_info_t iSCSIInfo; /* type 3 */
    };
    uint8_t BusNumber;
    uint8_t DeviceNumber;
    uint8_t FunctionNumber;
    uint32_t ProtocolType;
    struct _morix_protocol_t *Next;
} _morix_protocol_t;

/* One physical port of an adapter. */
typedef struct _morix_phy_port_t {
    uint8_t PortNumber;
    uint8_t BusNumber;
    uint8_t DeviceNumber;
    _morix_list_t *ProtocolList;
    struct _morix_phy_port_t *Next;
} _morix_phy_port_t;

/* ---- The NIC-partition record of an adapter ---- */

/* A buffer the NPAR record owns: entries (one per PCI function), bytes. */
typedef struct _morix_npar_buf_t {
    uint32_t max_pci_func;
    uint32_t size_buff;
    void *buffer;
} _morix_npar_buf_t;

/* The port-mirroring configuration as the NIC library returns it. */
typedef CNA_NPAR_PORT_MIRROR_CONFIG _morix_port_mirror_cfg_t;

/* Bits of NparValidBits: which parts hold data read successfully. */
#define MORIX_NPAR_INTERFACE_VERSION 0x1u
#define MORIX_NPAR_PORT_MIRROR 0x2u
#define MORIX_NPAR_CONFIG 0x4u
#define MORIX_NPAR_PCI_FUNCTION_CONFIG 0x8u
#define MORIX_NPAR_ESWITCH_CONFIG 0x10u
#define MORIX_NPAR_ACTIVE_REGION 0x20u
#define MORIX_NPAR_PCI_BUS_ID 0x40u
#define MORIX_NPAR_CAM_RAM_MACS 0x80u
#define MORIX_NPAR_ESWITCH_GLOBAL_STATS 0x100u
#define MORIX_NPAR_ESWITCH_VPORT_STATS 0x200u
#define MORIX_NPAR_CAPABILITY_MASKS 0x400u
#define MORIX_NPAR_EXCLUSIVITY_MASK 0x800u
#define MORIX_NPAR_FEATURE_MASK 0x1000u

typedef struct _morix_npar_mgmt_t {
    uint32_t NparCapable;
    char MgmtFuncIfName[64];
    uint8_t InterfaceVersion[32];
    _morix_port_mirror_cfg_t PortMirrorConfig;
    _morix_npar_buf_t NparConfig;
    _morix_npar_buf_t PciFunctionConfig;
    _morix_npar_buf_t ESwitchConfig;
    _morix_npar_buf_t ActiveNparRegion;
    char PciBusId[32];
    uint8_t CamRamMacAddr[8][6];
    _morix_npar_buf_t ESwitchGlobalStats;
    _morix_npar_buf_t ESwitchVPortStats;
    uint32_t *CapabilityMasks;
    uint32_t CapabilityMaskCount;
    uint32_t ExclusivityMask;
    uint32_t FeatureMask;
    uint32_t NparValidBits;
} _morix_npar_mgmt_t;

/* ---- Adapters ---- */

typedef struct _morix_adapter_t {
    char SerialNumber[32]; /* the key that joins an adapter's FC and NIC functions */
    uint32_t AdapterType;  /* function type from the PCI device id */
    char Manufacturer[80];
    uint16_t VendorID;
    uint16_t SubVendorID;
    uint16_t SubSystemID;
    uint16_t PciBusNumber;
    char FirmwareVersion[32];
    char AdapterModel[32];
    char FlashBIOSVersion[32];
    char FCodeVersion[32];
    char EFIVersion[32];
    char FlashFirmwareVersion[32];
    char FlashMultiBootVersion[32];
    uint32_t ChipRevision;
    char PXEVersion[32];
    _morix_npar_mgmt_t npar_mgmt;
    _morix_list_t *PhyPortList;
    struct _morix_adapter_t *Next;
} _morix_adapter_t;

#ifdef __cplusplus
}
#define MORIX_TREE_ASSERT static_assert
#else
#define MORIX_TREE_ASSERT _Static_assert
#endif

MORIX_TREE_ASSERT(sizeof(_morix_list_t) == 24, "list head");
MORIX_TREE_ASSERT(sizeof(_morix_phy_port_t) == 24, "physical port");
MORIX_TREE_ASSERT(offsetof(_morix_phy_port_t, ProtocolList) == 8, "port protocol list");
MORIX_TREE_ASSERT(sizeof(_morix_npar_mgmt_t) == 344, "NPAR record");
MORIX_TREE_ASSERT(offsetof(_morix_npar_mgmt_t, NparConfig) == 144, "NPAR configuration");
MORIX_TREE_ASSERT(offsetof(_morix_npar_mgmt_t, NparValidBits) == 340, "NPAR valid bits");
MORIX_TREE_ASSERT(sizeof(_morix_adapter_t) == 744, "adapter");
MORIX_TREE_ASSERT(offsetof(_morix_adapter_t, ChipRevision) == 348, "adapter chip revision");
MORIX_TREE_ASSERT(offsetof(_morix_adapter_t, npar_mgmt) == 384, "adapter NPAR record");
MORIX_TREE_ASSERT(offsetof(_morix_adapter_t, PhyPortList) == 728, "adapter port list");
MORIX_TREE_ASSERT(sizeof(CNA_ADAPTER_PROPERTIES) == MORIX_NIC_ADAPTER_PROPS_SIZE, "NIC adapter properties size");
MORIX_TREE_ASSERT(sizeof(CNA_VPD_INFO) == MORIX_NIC_VPD_SIZE, "NIC VPD size");
MORIX_TREE_ASSERT(sizeof(CNA_PORT_PROPERTIES) == MORIX_NIC_PORT_PROPS_SIZE, "NIC port properties size");
MORIX_TREE_ASSERT(sizeof(CNA_LINK_PROPERTIES) == MORIX_NIC_LINK_PROPS_SIZE, "NIC link properties size");
MORIX_TREE_ASSERT(sizeof(CNA_XGMAC_STATISTICS) == MORIX_NIC_XGMAC_STATS_SIZE, "NIC XGMAC statistics size");
MORIX_TREE_ASSERT(sizeof(CNA_NIC_STATISTICS) == MORIX_NIC_STATS_SIZE, "NIC statistics size");
MORIX_TREE_ASSERT(sizeof(CNA_IF_RESOURCES) == MORIX_NIC_IF_RESOURCES_SIZE, "NIC interface resources size");
MORIX_TREE_ASSERT(sizeof(_morix_nic_info_t) == 10464, "NIC view");
MORIX_TREE_ASSERT(offsetof(_morix_nic_info_t, AdapterProps) == 4, "NIC adapter properties");
MORIX_TREE_ASSERT(offsetof(_morix_nic_info_t, Vpd) == 932, "NIC VPD");
MORIX_TREE_ASSERT(offsetof(_morix_nic_info_t, PortProps) == 7328, "NIC port properties");
MORIX_TREE_ASSERT(offsetof(_morix_nic_info_t, LinkProps) == 8208, "NIC link properties");
MORIX_TREE_ASSERT(offsetof(_morix_nic_info_t, XGMACStats) == 8384, "NIC XGMAC statistics");
MORIX_TREE_ASSERT(offsetof(_morix_nic_info_t, NICStats) == 9344, "NIC statistics");
MORIX_TREE_ASSERT(offsetof(_morix_nic_info_t, IfResources) == 10432, "NIC interface resources");
MORIX_TREE_ASSERT(sizeof(_morix_iscsi_info_t) == 1728, "iSCSI view");
MORIX_TREE_ASSERT(offsetof(_morix_iscsi_info_t, ChipProperty) == 36, "iSCSI chip property");
MORIX_TREE_ASSERT(offsetof(_morix_iscsi_info_t, TargetTable) == 1712, "iSCSI target table");
MORIX_TREE_ASSERT(offsetof(_morix_iscsi_info_t, ValidQueries) == 1720, "iSCSI valid queries");
MORIX_TREE_ASSERT(offsetof(MORIX_SDMDevice, MpiTableCache) == 2020, "FC MPI table cache");
MORIX_TREE_ASSERT(offsetof(MORIX_SDMDevice, DeviceExtraBlock) == 2136, "FC extra block");
MORIX_TREE_ASSERT(sizeof(MORIX_SDMDevice) == 2648, "FC device");
MORIX_TREE_ASSERT(sizeof(_morix_protocol_t) == 10480, "protocol entry");
MORIX_TREE_ASSERT(offsetof(_morix_protocol_t, BusNumber) == 10464, "protocol bus");
MORIX_TREE_ASSERT(offsetof(_morix_protocol_t, ProtocolType) == 10468, "protocol type");
MORIX_TREE_ASSERT(offsetof(_morix_protocol_t, Next) == 10472, "protocol next");

#undef MORIX_TREE_ASSERT

#endif
