/* The host's SAN topology view: the per-adapter topology lists of the fabric
 * scan merged into one host element list (every switch, hub and bridge
 * once), a list of the switches alone, a local list of switch and device
 * name pairs, the console and XML displays of one element, and the
 * topology command. The records are the fabric scan's (morix/ct.h); the
 * lists hold copies of its elements that share the scan's management
 * addresses and ports, so a merged list is freed before the next scan. */
#ifndef MORIX_TOPOLOGY_H
#define MORIX_TOPOLOGY_H

#include "morix/morix_types.h"

#include <stdint.h>

#include "morix/ct.h"
#include "morix/sdmdevice.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The slots of the topology array the view reads (0 to 31). */
#define TOPOLOGY_VIEW_SLOTS 32
/* Bytes of the buffer GetSwitchIP writes. */
#define TOPOLOGY_SWITCH_IP_SIZE 255

/* PrintInterConnectElementList modes. */
#define TOPOLOGY_PRINT_CONSOLE 0
#define TOPOLOGY_PRINT_XML 1
#define TOPOLOGY_PRINT_XML2 2

/* One pair of the local list. Insertion sets the two names and the kept
 * byte; the serial number and the domain ID stay zero. */
typedef struct _LocalInterConnectEntry {
    uint8_t switchName[8];
    uint8_t deviceName[8];
    char serialNumber[64];
    uint8_t domainId;
    uint8_t keptByte; /* stored as given, read by nothing */
    struct _LocalInterConnectEntry *next;
} LocalInterConnectEntry;

/* The host element list and the switch list: copies of topology elements
 * linked through `next`, appended at the tail. */
MORIX_EXPORT extern TopoElement *g_ptrIEList;
MORIX_EXPORT extern TopoElement *g_ptrIESwitchList;
/* The local list. */
MORIX_EXPORT extern LocalInterConnectEntry *g_interConnectElementList;
/* A topology list of the view's own; nothing sets it, CleanupTopology frees
 * what it holds. */
MORIX_EXPORT extern TopoList *g_ptrTopologyList;

/* The topology command: rescans the fabric (when the fabric-scanning option
 * is 1), merges slots 0 to 31, prints the host element list (XML in XML
 * mode) and frees it. The device is not used. 0, or the refresh's status. */
MORIX_EXPORT int ShowHostTopology(SDMDevice *device);

/* Host element list. */
/* The first element from `first` on whose name equals `name` (8 bytes). */
MORIX_EXPORT TopoElement *FindElementInInterConnectElementList(const uint8_t *name, TopoElement *first);
/* Appends a copy of `element`: a switch, hub or bridge only when no element
 * of its name is listed; any other element always, named after its ports
 * (type 99 once a port name has 0x00 0xE0 in bytes 2 and 3). The list's
 * head, or null when the copy cannot be allocated (the list unchanged). */
MORIX_EXPORT TopoElement *AddElementToInterConnectElementList(const TopoElement *element);
/* Adds every element of one topology list; a null head adds nothing. */
MORIX_EXPORT void BuildHostTopology(const TopoList *head);
/* BuildHostTopology for slots 0 to 31 of the topology array. */
MORIX_EXPORT void CopyHostTopology(void);
/* Prints the list: TOPOLOGY_PRINT_XML as an XML report, TOPOLOGY_PRINT_XML2
 * the same after selecting the second XML format (which stays selected),
 * any other mode on the console. */
MORIX_EXPORT void PrintInterConnectElementList(int mode);
/* Frees every copy (not the shared ports and addresses) and empties it. */
MORIX_EXPORT void FreeInterConnectElementList(void);

/* Switch list. */
/* Appends a copy of a switch, hub or bridge the list does not hold by name;
 * other types are ignored. The list's head, or null when the copy cannot
 * be allocated. */
MORIX_EXPORT TopoElement *AddSwitchElementToInterConnectSwitchList(const TopoElement *element);
/* AddSwitchElementToInterConnectSwitchList for every element of slots 0 to
 * 31. */
MORIX_EXPORT void BuildSwitchOnlyTopology(void);
MORIX_EXPORT uint32_t GetNumberOfConnectSwitch(void);
MORIX_EXPORT void FreeInterConnectElementSwitchList(void);
/* The host part of the element's first management address, without "/",
 * into `buffer` (TOPOLOGY_SWITCH_IP_SIZE bytes); empty when the address has
 * no "/". 0, or 1 (buffer untouched) for a null element or one without a
 * management address. */
MORIX_EXPORT int GetSwitchIP(const TopoElement *element, char *buffer);

/* Local list. */
/* Appends a pair; 0 (also when no memory could be had: nothing appended). */
MORIX_EXPORT int InsertInterConnectElementToLocalList(const uint8_t *switchName, const uint8_t *deviceName,
                                                      uint8_t keptByte);
/* Removes the first entry with both names: its position (0 for the first,
 * counted in 16 bits), or -1 when none matches. The byte is not used. */
MORIX_EXPORT int DeleteEntryFromInterConnectElementLocalList(const uint8_t *switchName, const uint8_t *deviceName,
                                                             uint8_t keptByte);
/* The first entry whose device name equals `deviceName` (8 bytes), or null. */
MORIX_EXPORT LocalInterConnectEntry *FindEntryFromInterConnectElementLocalList(const uint8_t *deviceName);
MORIX_EXPORT void FreeInterConnectElementLocalList(void);
/* Console display of the switches, hubs and bridges of one topology list
 * whose names the local list does not hold as device names. */
MORIX_EXPORT void GetConnectedSwitch(const TopoList *head);

/* Topology list. */
/* Frees a whole topology list (elements, addresses, ports, attached ports)
 * and its head; null is nothing. */
MORIX_EXPORT void CleanupTopologyList(TopoList *head);
/* Frees the list g_ptrTopologyList holds and clears it. */
MORIX_EXPORT void CleanupTopology(void);

/* Displays of one element: switches, hubs, bridges (types 1 to 3) and HBA
 * elements (99); other types show nothing. An attached port that names an
 * adapter port of the device database gets that adapter's node name in its
 * record. XML_PrintElement writes the report header first and the status
 * footer last when `envelope` is nonzero, also for nothing shown. */
MORIX_EXPORT void PrintElement(TopoElement *element);
MORIX_EXPORT void XML_PrintElement(TopoElement *element, int envelope);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
#include <cstddef>

static_assert(offsetof(LocalInterConnectEntry, deviceName) == 8);
static_assert(offsetof(LocalInterConnectEntry, serialNumber) == 16);
static_assert(offsetof(LocalInterConnectEntry, domainId) == 80);
static_assert(offsetof(LocalInterConnectEntry, keptByte) == 81);
#endif

#endif
