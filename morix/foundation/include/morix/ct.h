/* Fibre Channel common-transport requests to the fabric's name server and
 * configuration server, fabric trace route and FC ping, and the fabric
 * topology table built from them. Requests go through the SNIA HBA API
 * common library on an adapter handle opened there; the SD-transport forms
 * of trace route and ping live with the core utilities. */
#ifndef MORIX_CT_H
#define MORIX_CT_H

#include "morix/morix_types.h"

#include <stdint.h>
#include <time.h> /* the HBA API header uses struct tm */

#include <hbaapi.h>

#include "morix/sdmdevice.h"

#ifdef __cplusplus
extern "C" {
#endif

/* CT header constants. */
#define CT_HEADER_SIZE 16
#define CT_ACCEPT 0x8002
#define CT_REJECT 0x8001

/* Response buffer sizes of the requests. */
#define CT_GIEL_RESPONSE_SIZE 416
#define CT_GMAL_RESPONSE_SIZE 8181
#define CT_PORT_LIST_RESPONSE_SIZE 6176
#define CT_GPN_FT_RESPONSE_SIZE 1040
#define CT_FTR_DEFAULT_PATHS 50
#define CT_FTR_MAX_PATHS 1818 /* keeps the response within 65,535 bytes */
#define CT_FTR_RESPONSE_SIZE(paths) ((paths)*36u + 84u)
#define CT_FPNG_RESPONSE_SIZE 20

/* HBA API form of the requests: 2 (the V2 pass-through with port 0's WWN)
 * unless a test selects the older form (1). */
MORIX_EXPORT extern int gHbaApiVersion;

/* Name server requests. Responses handed out are freed by the caller with
 * CoreFree. */
MORIX_EXPORT int GetFC_4_Types(HBA_HANDLE handle);
MORIX_EXPORT uint8_t *GetPortIDFromPortName(HBA_HANDLE handle, const uint8_t *wwpn);
MORIX_EXPORT uint8_t *GetPortFC_4_Feautures(HBA_HANDLE handle, const uint8_t *portId);
MORIX_EXPORT int GetFC_4_Feautures(HBA_HANDLE handle);
MORIX_EXPORT int GetPortNames(HBA_HANDLE handle, uint8_t *selected);
MORIX_EXPORT int GetNodeNames(HBA_HANDLE handle, uint8_t *selected);

/* Configuration server requests: the accepted response, else null. */
MORIX_EXPORT uint8_t *GetInterconnectElementList(HBA_HANDLE handle, int flag);
MORIX_EXPORT uint8_t *GetInterconnectElementType(HBA_HANDLE handle, const uint8_t *name);
MORIX_EXPORT uint8_t *GetInterconnectElementDomainID(HBA_HANDLE handle, const uint8_t *name);
MORIX_EXPORT uint8_t *GetInterconnectElementManagementAddress(HBA_HANDLE handle, const uint8_t *name);
MORIX_EXPORT uint8_t *GetInterconnectElementFabricName(HBA_HANDLE handle, const uint8_t *name);
MORIX_EXPORT uint8_t *GetInterconnectElementManagementAddressList(HBA_HANDLE handle, const uint8_t *name);
MORIX_EXPORT uint8_t *GetInterconnectElementPortType(HBA_HANDLE handle, const uint8_t *name);
MORIX_EXPORT uint8_t *GetInterconnectElementPhyscalPortNumber(HBA_HANDLE handle, const uint8_t *portName);
MORIX_EXPORT uint8_t *GetInterconnectElementAttachedPorts(HBA_HANDLE handle, const uint8_t *portName);
MORIX_EXPORT uint8_t *GetInterconnectElementPortState(HBA_HANDLE handle, const uint8_t *portName);
MORIX_EXPORT uint8_t *GetInterconnectElementPortSpeedCap(HBA_HANDLE handle, const uint8_t *portName);

/* Log helpers and code decoders (type 100 lines). */
MORIX_EXPORT void PrintBuffer(const uint8_t *bytes, uint32_t length);
MORIX_EXPORT void PrintWWN(const uint8_t *wwn);
MORIX_EXPORT void PrintHexString(const uint8_t *bytes, uint32_t length);
MORIX_EXPORT void printInterconnectElementType(uint8_t code);
MORIX_EXPORT void printInterconnectElementPortType(uint8_t code);
MORIX_EXPORT void printInterconnectElementPortModuleType(uint8_t code);
MORIX_EXPORT void printInterconnectElementTXPortType(uint8_t code);
MORIX_EXPORT void printInterconnectElementPortState(uint8_t code);
MORIX_EXPORT void printInterconnectElementPortSpeedCap(uint16_t value);
MORIX_EXPORT void printInterconnectElementPortOpSpeed(uint16_t value);

/* One path of a fabric trace route: the fields of one path record, the two
 * port numbers in host order. */
typedef struct _FabricTraceRoutePath {
    uint8_t SwitchFabricWWN[8];
    uint8_t SwitchDomainID[4];
    uint8_t IngressPortName[8];
    uint32_t IngressPortNumber;
    uint8_t EgressPortName[8];
    uint32_t EgressPortNumber;
    struct _FabricTraceRoutePath *next;
} FabricTraceRoutePath;

/* A trace route; the caller frees every entry and the head (CoreFree), or
 * the whole list with FreeFabricTraceRouteList. */
typedef struct _FabricTraceRouteList {
    uint32_t Number_Path_Entries;
    FabricTraceRoutePath *first;
} FabricTraceRouteList;

MORIX_EXPORT void FreeFabricTraceRouteList(FabricTraceRouteList *list);

/* HBA API form of trace route and ping. */
MORIX_EXPORT uint8_t *GetFTRList(HBA_HANDLE handle, const uint8_t *destination, uint32_t token);
MORIX_EXPORT uint8_t *SendFCP(HBA_HANDLE handle, const uint8_t *destination, uint32_t token);
MORIX_EXPORT int CTGetTraceRoutePath(HBA_HANDLE handle, const uint8_t *destination, FabricTraceRouteList **list);
MORIX_EXPORT int CTDoFCPing(HBA_HANDLE handle, const uint8_t *destination, uint8_t **result);
/* The HBA API adapter number whose port 0 has `wwpn`; 0 or -1. */
MORIX_EXPORT int SDGetHBAAPIIndexUsingSDMIndex(uint32_t instance, uint32_t *index, const uint8_t *wwpn, int flag);

/* SD form of trace route and ping, over SDSendCTPassThru. */
MORIX_EXPORT uint8_t *CoreGetCTFTRList(SDMDevice *device, const uint8_t *destination, uint32_t maxPaths);
MORIX_EXPORT int CoreGetCTFabricTraceRoutePath(SDMDevice *device, const uint8_t *destination,
                                               FabricTraceRouteList **list);
MORIX_EXPORT int CoreSendCTPassThruFCPing(SDMDevice *device, const uint8_t *destination);

/* Fabric topology table. */
#define TOPO_SLOTS 256
#define TOPO_HOST_ADAPTER_TYPE 0x63
#define TOPO_BEACON_ON 1
#define TOPO_BEACON_OFF 0
#define TOPO_BEACON_UNKNOWN 100
#define TOPO_MGMT_ADDRESS_SIZE 254

typedef struct _TopoMgmtAddress {
    uint8_t length;
    char address[TOPO_MGMT_ADDRESS_SIZE];
    struct _TopoMgmtAddress *next;
} TopoMgmtAddress;

typedef struct _TopoAttachedPort {
    uint8_t portName[8];
    uint8_t nodeName[8];
    uint8_t deviceType;
    uint8_t deviceTypeQualifier;
    uint8_t deviceTypeModifier;
    char vendorId[8];
    char productId[16];
    char productRevision[4];
    char serialNumber[64];
    uint32_t beaconState;
    struct _TopoAttachedPort *next;
} TopoAttachedPort;

typedef struct _TopoPort {
    uint8_t nodeName[8];
    uint8_t portName[8];
    uint8_t moduleType;
    uint8_t txType;
    uint8_t portType;
    uint8_t portState;
    uint32_t physicalPortNumber;
    TopoAttachedPort *attached;
    struct _TopoPort *next;
} TopoPort;

typedef struct _TopoElement {
    uint8_t name[8];
    uint8_t type;
    uint8_t domainId;
    uint32_t portCount;
    char serialNumber[64];
    uint32_t beaconState;
    TopoMgmtAddress *mgmtAddresses;
    TopoPort *ports;
    struct _TopoElement *next;
} TopoElement;

/* The list cell of one slot. */
typedef struct _TopoList {
    TopoElement *first;
} TopoList;

MORIX_EXPORT extern TopoList *g_topoArray[TOPO_SLOTS];

MORIX_EXPORT int OSSUpdateCoreFabricDevices(void);
MORIX_EXPORT int OSSCleanupTopo(void);
MORIX_EXPORT int OSSUpdateBeaconTopo(const uint8_t *wwn, uint32_t state);
MORIX_EXPORT int FindVentraSwitchIPByWWN(const uint8_t *wwn, char *ip);
/* `ip` takes at most 254 text bytes and the terminator. */
MORIX_EXPORT int GetSwitchIPFromMA(const TopoMgmtAddress *address, char *ip);
MORIX_EXPORT int IsBrenikOUI(const uint8_t *wwn, int *result);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
#include <array>
#include <cstddef>
#include <span>
#include <vector>

static_assert(sizeof(TopoMgmtAddress::address) == 254);
static_assert(offsetof(FabricTraceRouteList, Number_Path_Entries) == 0);

#endif

#endif
