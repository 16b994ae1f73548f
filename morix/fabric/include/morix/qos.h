/* QoS of virtual ports and LUNs: the QoS-capable devices, the per-port QoS
 * lists of virtual ports and the texts of their settings, the bandwidth
 * budget of a port's virtual ports, the line rate a port's QoS shares are
 * taken of, the QoS settings of virtual ports with their stored lock and
 * enable states, and the list of LUN QoS requests. */
#ifndef MORIX_QOS_H
#define MORIX_QOS_H

#include "morix/morix_types.h"

#include <stdint.h>

#include "morix/adapterlist.h"
#include "morix/nvrampack.h"
#include "morix/sdmdevice.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- QoS capability ---------------------------------------------------- */

/* 1 when ports of this PCI device id take part in QoS, else 0. */
MORIX_EXPORT uint32_t IsQoSSupportedDevice(uint16_t deviceId);

/* Virtual ports per physical port that can carry QoS: 15 for every device. */
#define MORIX_QOS_MAX_VPORTS 15
MORIX_EXPORT uint32_t GetDeviceMaxVportsSupportQOS(const SDMDevice *device);
/* The same for the core-list port with this instance number. */
MORIX_EXPORT uint32_t GetMaxVportsSupportQOS(uint32_t instance);

/* ---- QoS lists -------------------------------------------------------- */

/* Value encodings shared with the adapter list. */
#define QOS_TYPE_PRIORITY 0
#define QOS_TYPE_BANDWIDTH 1
#define QOS_BW_TYPE_NONE 0
#define QOS_BW_TYPE_PERCENT 1
#define QOS_BW_TYPE_RATE 2
#define QOS_PRIORITY_LOW 1
#define QOS_PRIORITY_MEDIUM 3
#define QOS_PRIORITY_HIGH 5

/* Lists of the master list, and records of one list's chain. */
#define QOS_MAX_PORT_LISTS 64
#define QOS_MAX_VPORTS_PER_LIST ADAPTER_VPORT_SLOTS

/* One virtual port's QoS settings; zero-filled when created. */
typedef struct _QoSvPortEntry {
    uint16_t vPortId;
    uint8_t WWPN[ADAPTER_WWN_SIZE]; /* identifies the record in every lookup */
    uint32_t PhysicalPort;
    uint16_t QoSType;          /* QOS_TYPE_* */
    uint16_t QoSBwType;        /* QOS_BW_TYPE_* */
    int16_t QoSVal;            /* a priority level, or a percentage of the line rate */
    uint16_t QoSSettingLock;   /* 1 locked, 0 unlocked */
    uint16_t QoSSettingEnable; /* 1 enabled, 0 disabled */
    uint32_t PortSpeed;        /* Gb/s */
    uint32_t Instance;         /* adapter instance number */
    struct _QoSvPortEntry *pNext;
    struct _QoSvPortEntry *pPrev;
} QoSvPortEntry;

/* The QoS model of one QoS-capable physical port; zero-filled when created. */
typedef struct _QoSvPortList {
    uint16_t QoSType;
    uint16_t QoSBwType;
    uint16_t QoSVal;
    int16_t NumOfVirtualPorts; /* records in the chain, at most QOS_MAX_VPORTS_PER_LIST */
    int16_t MaxPercentageBW;   /* the bandwidth budget; 0 until set */
    int16_t MaxRemainingPercentageBW;
    uint32_t PhysicalPort;
    uint8_t WWPN[ADAPTER_WWN_SIZE];
    /* Slot i: the port name of the physical entry's virtual-port slot i when
     * set, else eight zero bytes. */
    uint8_t vPortWWPN[QOS_MAX_VPORTS_PER_LIST][ADAPTER_WWN_SIZE];
    QoSvPortEntry *pHead;
    QoSvPortEntry *pTail;
    QoSvPortEntry *pCurrent; /* a walking cursor, meaningless between calls */
} QoSvPortList;

/* The process's lists, filled from slot 0 upwards; each filled slot owns its
 * list and the list its chain. */
typedef struct _QoSMasterList {
    uint8_t portCount; /* slots taken, at most QOS_MAX_PORT_LISTS */
    QoSvPortList *index[QOS_MAX_PORT_LISTS];
} QoSMasterList;

MORIX_EXPORT extern QoSMasterList masterList;
/* 1 once InitializeQoSList has built the lists, 0 after FreeQoSList. */
MORIX_EXPORT extern uint32_t QoSListInitialized;
/* The QoS-list update status: 1 at load, 0 while a virtual port is made. */
MORIX_EXPORT extern uint32_t g_UpdateQoSList;
MORIX_EXPORT uint32_t GetUpdateQoSListStatus(void);
MORIX_EXPORT void SetUpdateQoSListStatus(uint32_t value);

/* Builds one list per QoS-capable physical port of the adapter list (a port
 * beyond the QOS_MAX_PORT_LISTS-th gets none); 0. Nothing is built, and
 * QoSListInitialized stays 0, while the adapter list is empty. */
MORIX_EXPORT uint32_t InitializeQoSList(void);
/* Frees every list and record; portCount and QoSListInitialized become 0. */
MORIX_EXPORT void FreeQoSList(void);
/* Writes the lists to the tool's message log. */
MORIX_EXPORT void PrintQoSList(void);

/* Creates the list of `slot` from the template and the physical port's
 * adapter entry and appends a record for each of its QoS-capable virtual
 * ports: 0, 13 without a template, 14 without memory (or for a slot out of
 * range or already taken), else the status of the last record appended. */
MORIX_EXPORT uint32_t CreateVirtualPortList(uint32_t slot, const QoSvPortEntry *portTemplate,
                                            const AdapterListEntry *entry);
/* Appends a copy of the record to the list of `slot`: 16 for a missing
 * record or list or without memory, else AddNodeToPortList's result (the
 * copy is freed when refused). */
MORIX_EXPORT uint32_t AddVirtualPortToVirtualList(uint32_t slot, const QoSvPortEntry *record);
/* A zero-filled record (list) in *out: 1, or 0 without memory. */
MORIX_EXPORT uint32_t InitPort(QoSvPortEntry **out);
MORIX_EXPORT uint32_t InitPortList(QoSvPortList **out);
/* Copies the whole record, links included. */
MORIX_EXPORT void CopyPort(QoSvPortEntry *to, const QoSvPortEntry *from);
/* Appends the record to the chain: 0; 11 when the chain is full; 16 for a
 * null list or record; for a bandwidth list InitializePortListValues'
 * result. */
MORIX_EXPORT uint32_t AddNodeToPortList(QoSvPortList *list, QoSvPortEntry *record);

/* Validity tests: 1 when the pointer is a filled slot's list (a record in
 * one of the chains), else 0. */
MORIX_EXPORT uint32_t IsVirtualListValid(const QoSvPortList *list);
MORIX_EXPORT uint32_t IsVirtualPortValid(const QoSvPortEntry *record);
/* Lookups by port name; null or 0xFFFFFFFF when nothing matches. */
#define QOS_NOT_FOUND 0xFFFFFFFFu
MORIX_EXPORT QoSvPortList *GetVirtualPortList(const uint8_t *vportWwpn);
MORIX_EXPORT uint32_t GetVirtualPortListIndex(const uint8_t *vportWwpn);
MORIX_EXPORT QoSvPortList *GetPhysicalPortList(const uint8_t *physicalWwpn);
MORIX_EXPORT QoSvPortEntry *GetVirtualPort(const uint8_t *vportWwpn);
/* The record's position in its chain, from 0. */
MORIX_EXPORT uint32_t GetVirtualPortIndex(const uint8_t *vportWwpn);
/* The slot of the first list whose vPortWWPN slot numbered by the record's
 * vPortId holds the record's port name; 0xFFFFFFFF for null or an id
 * beyond the slots. */
MORIX_EXPORT uint32_t FindTargetVirtualList(const QoSvPortEntry *record);

/* "aa:bb:cc:dd:ee:ff:00:11" in a buffer of the calling thread, valid until
 * its next call; empty for null. */
MORIX_EXPORT const char *GetWwpn(const uint8_t *wwpn);
/* Prints that text through the console sink; nothing for null. */
MORIX_EXPORT void PrintWwpn(const uint8_t *wwpn);
/* Bracketed texts of a record's settings ("[BW]", "[Unlocked]", ...). */
MORIX_EXPORT const char *PrintQoSType(const QoSvPortEntry *record);
MORIX_EXPORT const char *PrintBwType(const QoSvPortEntry *record);
MORIX_EXPORT const char *PrintPriorityLevel(const QoSvPortEntry *record);
MORIX_EXPORT const char *PrintLock(const QoSvPortEntry *record);
MORIX_EXPORT const char *PrintEnable(const QoSvPortEntry *record);
/* The one-line summary of a record's settings (a bandwidth record's with a
 * bar under it) in a buffer of the calling thread, at most 255 characters,
 * valid until its next call. */
MORIX_EXPORT const char *GetVirtualPortStr(const QoSvPortEntry *record);

/* ---- Bandwidth allocation ---------------------------------------------- */

/* The budget of every bandwidth list, in percent. */
MORIX_EXPORT extern int16_t MAX_BW_PERCENTAGE;

/* One virtual port that can give bandwidth to another. */
typedef struct _QoSBwCandidate {
    uint16_t vPortId;
    int16_t percent;
} QoSBwCandidate;

/* Stores the budget: 0; 376 above 100; 10 for null. */
MORIX_EXPORT uint32_t SetMaxPercentageBW(QoSvPortList *list, int16_t percent);
/* Budget MAX_BW_PERCENTAGE, then CalculateRemainingPercentageBW's result;
 * 0xFFFFFFFF for null. */
MORIX_EXPORT uint32_t InitializePortListValues(QoSvPortList *list);
/* Stores what the budget leaves after the locked and reserved shares: 0,
 * 10 for null, 378 when the locked shares exceed the budget. */
MORIX_EXPORT uint32_t CalculateRemainingPercentageBW(QoSvPortList *list);
/* `included` plus the shares of the records enabled (1) or disabled (0). */
MORIX_EXPORT uint16_t GetTotalPercentageBW(const QoSvPortList *list, int16_t included);
MORIX_EXPORT uint8_t GetNumOfUnlockedPorts(const QoSvPortList *list);
MORIX_EXPORT uint8_t GetNumOfLockedPorts(const QoSvPortList *list);
MORIX_EXPORT uint16_t GetUnlockedPercentBw(const QoSvPortList *list);
MORIX_EXPORT uint16_t GetLockedPercentBw(const QoSvPortList *list);
/* One percent for each unlocked record other than `record`. */
MORIX_EXPORT uint16_t GetUnlockedReservedPercentBw(const QoSvPortEntry *record, const QoSvPortList *list);
/* qsort order of two QoSBwCandidate: larger shares first, then larger ids. */
MORIX_EXPORT int CompareBw(const void *a, const void *b);
/* Gives a bandwidth record a share: 0; 376 above 100 (or negative); 374 for
 * a record not by bandwidth; 10 for null; else the recalculation's status,
 * with the former share put back. */
MORIX_EXPORT uint32_t SetQoSValType(QoSvPortEntry *record, QoSvPortList *list, int16_t percent);
/* Takes bandwidth from the other unlocked records until the list total
 * with `newPercent` for `record` fits the budget; 0 (10 for null). */
MORIX_EXPORT uint32_t StealPercentFromOthers(QoSvPortEntry *record, QoSvPortList *list, int16_t newPercent,
                                             float factor);
/* Makes room for `newPercent` and gives it to the record: 0, 378 when the
 * locked and reserved shares leave too little, or the failing step's
 * status. */
MORIX_EXPORT uint32_t StealPercentBwFor(QoSvPortEntry *record, QoSvPortList *list, int16_t newPercent);
/* Sets a record's share, taking bandwidth from the others for an increase
 * (*raised becomes 1 once room was made): 0 or the failing step's status. */
MORIX_EXPORT uint32_t SetPercentBwFor(QoSvPortEntry *record, QoSvPortList *list, int16_t percent,
                                      uint32_t *raised);

/* The QoS line rate in Gb/s of a port of this speed (Gb/s); 21.04 for a
 * speed without a rate of its own. */
MORIX_EXPORT float GetQoSMaxLineRate(uint32_t portSpeed);
/* `rate` Gb/s as a whole percentage of the port's QoS line rate (truncated;
 * 0 for a negative rate). */
MORIX_EXPORT uint16_t SpeedToPercentage(uint32_t portSpeed, float rate);
/* `percent` of the port's QoS line rate, in Gb/s; a result below 1 is
 * multiplied by 1024/1000. */
MORIX_EXPORT float PercentageToSpeed(uint16_t percent, uint32_t portSpeed);
/* The largest share the virtual port can be given by bandwidth (`qosType`
 * 1); 0 when it cannot tell. Builds the lists first when needed. */
MORIX_EXPORT uint16_t GetMaxQoSBandWidthValue(const uint8_t *vportWwpn, int32_t qosType);

/* ---- QoS settings ------------------------------------------------------ */

/* Virtual ports with an id of this or more carry no QoS settings. */
#define QOS_SETTINGS_VPORT_LIMIT 15

/* Record and list setters: 0, or MORIX_QOS_* codes (10 invalid list or
 * record, 374 type refused, 375 level refused). */
/* A priority record's level (1, 3 or 5). */
MORIX_EXPORT uint32_t SetPriority(QoSvPortEntry *record, int32_t level);
/* QOS_TYPE_PRIORITY or QOS_TYPE_BANDWIDTH. */
MORIX_EXPORT uint32_t SetQosType(QoSvPortEntry *record, uint32_t type);
/* QOS_BW_TYPE_PERCENT or QOS_BW_TYPE_RATE. */
MORIX_EXPORT uint32_t SetBwType(QoSvPortEntry *record, uint32_t bwType);
/* The list's type and every record's; a list turned to bandwidth gets a
 * fresh budget (its status is the result), one turned to priority the
 * level 1. The records' values stay. */
MORIX_EXPORT uint32_t SetListQoSType(QoSvPortList *list, uint32_t type);
MORIX_EXPORT uint32_t SetListBwType(QoSvPortList *list, uint32_t bwType);
/* The list setters on the physical port's list (the lists are built when
 * needed): 10 for a null port name, 0 when no list matches. */
MORIX_EXPORT uint32_t SetAdapterListQoSType(const uint8_t *physicalWwpn, uint32_t type);
MORIX_EXPORT uint32_t SetAdapterListQoSBwType(const uint8_t *physicalWwpn, uint32_t bwType);
/* Lock or unlock the record, then the budget recalculation's status; 10
 * for a record or list that is not in the lists. */
MORIX_EXPORT uint32_t LockVirtualPort(QoSvPortEntry *record, QoSvPortList *list);
MORIX_EXPORT uint32_t UnlockVirtualPort(QoSvPortEntry *record, QoSvPortList *list);
/* The same, enabling the record too; 381 for null or an id of 15 or more. */
MORIX_EXPORT uint32_t LockAndEnableVirtualPort(QoSvPortEntry *record, QoSvPortList *list);
MORIX_EXPORT uint32_t UnlockAndEnableVirtualPort(QoSvPortEntry *record, QoSvPortList *list);
/* The record's lock (enable) flag; an id of 15 or more, or null, counts as
 * locked (disabled). */
MORIX_EXPORT uint32_t IsVirtualPortLocked(const QoSvPortEntry *record);
MORIX_EXPORT uint32_t IsVirtualPortEnabled(const QoSvPortEntry *record);
/* Enables the record: a priority level other than 1, 3 or 5 becomes 1; a
 * bandwidth share over the budget becomes 0. 0, 10, 374, 379 (id of 15 or
 * more) or the recalculation's status. */
MORIX_EXPORT uint32_t EnableVirtualPort(QoSvPortEntry *record, QoSvPortList *list);
/* Only clears the enable flag: 0, or 10. */
MORIX_EXPORT uint32_t DisableVirtualPort(QoSvPortEntry *record, QoSvPortList *list);

/* Stored lock and enable states: "true" or "false" under a key of the port
 * in the local alias file (TUVOGetAliasFileName). */
#define QOS_STATE_KIND_PHYSICAL 0
#define QOS_STATE_KIND_VPORT 1
/* Bytes of the text buffer handed to GetQoSEnableState/GetQoSLockState; a
 * longer stored text is cut to fit. */
#define QOS_STATE_TEXT_SIZE 16
/* 1 once a stored lock or enable state was changed. */
MORIX_EXPORT extern uint32_t g_bQoSConfigChanged;
/* Store the text under the port's key, the library-wide lock held from the
 * read to the rewrite. 0; 370/371 (vPort) or 372/373 (physical port) when
 * the state was not stored, the alias file cannot be opened or the lock not
 * had; 372/373 for a vPort without a physical port. */
MORIX_EXPORT uint32_t SetQoSEnableState(const AdapterListEntry *entry, const char *value, uint32_t kind);
MORIX_EXPORT uint32_t SetQoSLockState(const AdapterListEntry *entry, const char *value, uint32_t kind);
/* 1 when the stored text is "true" in any case, 0 for another text; the
 * entry's QoSSettingEnable (QoSSettingLock) when nothing is stored. `text`
 * (QOS_STATE_TEXT_SIZE bytes, or null) receives the stored text. */
MORIX_EXPORT uint32_t GetQoSEnableState(const AdapterListEntry *entry, char *text, uint32_t kind);
MORIX_EXPORT uint32_t GetQoSLockState(const AdapterListEntry *entry, char *text, uint32_t kind);

/* Sets a vPort's QoS type (-1: nothing) and value in the lists and commits
 * them to the adapter list. *raised (may be null) becomes 1 when the
 * percentage was raised by taking bandwidth from the others. 0, 10, 374,
 * 375, 376 or the allocation's status. */
MORIX_EXPORT uint32_t ValidateQoSTypeAndValue(const uint8_t *vportWwpn, int32_t type, int32_t value,
                                              uint32_t *raised);
/* Forces the vPort's type and value into the lists, re-applies every record
 * that does not fit them and commits. 0, 10, 283, 374, 375, 376 or the
 * update's status. */
MORIX_EXPORT uint32_t ValidateAndAdjustQoSList(const AdapterListEntry *vport, uint16_t type, int16_t value);
/* Copies the lists' settings into the adapter list; 0. */
MORIX_EXPORT uint32_t CommitChangesToAdapterList(void);

/* Leaves a setting of SetvPortQoS unchanged. */
#define QOS_TYPE_UNCHANGED 0xFFFF
#define QOS_STATE_UNCHANGED (-1)
/* Applies lock, enable, type and value to the vPort's adapter entry, storing
 * the lock and enable states. 0, 0xFFFFFFFF (nothing changed, or no
 * device or entry), 291 locked, 379 disabled, 370-373 or the update's
 * status. */
MORIX_EXPORT uint32_t SetvPortQoS(const SDMDevice *device, uint32_t type, int32_t lock, int32_t enable,
                                  int32_t value);

/* What the adapter QoS update is handed. */
typedef struct _AdapterQoSRequest {
    uint32_t Instance;
    uint32_t Reserved; /* 0 */
    uint32_t vPortId;
    int32_t QoSType;
    int32_t QoSVal;
    struct _AdapterQoSRequest *Next; /* null */
} AdapterQoSRequest;
/* Hands the type and value to UpdateAdapterQoS: its status, or 115. */
MORIX_EXPORT uint32_t UpdatevPortQoSTypeAndValue(const SDMDevice *device, int32_t type, int32_t value);
/* The adapter keeps no QoS of its own in this system: 0, nothing done. */
MORIX_EXPORT uint32_t UpdateAdapterQoS(const SDMDevice *device, const AdapterQoSRequest *request);

/* The device build's checks over a physical port's virtual ports: morix/qosconsistency.h. */

/* One LUN QoS request; at most one per target port name and LUN. */
typedef struct _QoSLunRequest {
    uint8_t WWPN[8];  /* the target port */
    uint16_t LunID;   /* 0 to 255 */
    uint8_t QoSLevel; /* 0 disabled, 1 low, 2 medium, 3 high */
    struct _QoSLunRequest *Next;
} QoSLunRequest;

/* The request list, in the order requests were first added; null when
 * empty. */
MORIX_EXPORT extern QoSLunRequest *gQoSLunList;
/* Forgets the list without freeing it (the parser's start). */
MORIX_EXPORT void InitQoSLunList(void);
MORIX_EXPORT QoSLunRequest *GetQoSLunList(void);
/* Sets the level of the listed request for this port name and LUN, or
 * appends a new one. 0 (also for a null port name, which adds nothing), or
 * 115 when memory runs out. */
MORIX_EXPORT uint32_t AddQoSLunToList(const uint8_t *wwpn, uint16_t lunId, uint8_t level);
/* Frees every request and empties the list. */
MORIX_EXPORT void FreeQoSLunList(void);

/* ---- LUN QoS requests ---------------------------------------------------- */

/* The LUN QoS parser's own bits of its type word. The template line
 * syntax's bits (TYPE_UNKNOWN for a comment, TYPE_CHAR, TYPE_NUM,
 * TYPE_ERROR) and its invalid result ERROR_CODE (a result is invalid when
 * its low 16 bits read as -1) are those of morix/nvrampack.h. */
#define TYPE_TARGET 0x10
#define TYPE_LUN 0x20

/* Parses one LUN QoS text ("lunid[<id>]=<level>", "lunid[<x>-<y>]=<level>"),
 * leading blanks removed in place and the text cut to 255 characters. The
 * position of the level text (0 also for a comment, which gives the empty
 * range low 1, high 0); ERROR_CODE for a text shorter than 5 characters,
 * one whose '[' comes first, without ']', without a number in the brackets,
 * without a digit for the level, or with a number that does not fit its
 * output; -1 without '['. The outputs are written only when read. */
MORIX_EXPORT int parseQoSDataType(char *text, uint16_t *low, uint16_t *high, uint8_t *level);
/* The type word of the last parse (kept from one text to the next). */
MORIX_EXPORT uint16_t getQoSDataType(void);
/* The number after the first '=' (the text's start without one), blanks
 * skipped and trailing non-digits dropped; -1 when no digit is left, 0 for
 * null. Values beyond the int range read as INT_MAX. */
MORIX_EXPORT int getQoSValue(const char *text);
/* Significant bits of the number between the first '-' at or after `start`
 * and the next ']'; 0 without such a '-', ERROR_CODE for a null text or a
 * negative number. */
MORIX_EXPORT int getQoSDataNumSize(const char *text, int start);
/* The parser's used value bits, which LUN QoS texts never set: 0. */
MORIX_EXPORT uint32_t getQoSDataNumBufUsed(void);
/* One command-line text: LUN IDs 0 to 255 and a level 0 to 3, checked on
 * their whole values; 0 (a comment or null text gives low 1, high 0,
 * level 0) or 135. */
MORIX_EXPORT int ParseQoSCommandLineInput(char *text, uint16_t *low, uint16_t *high, uint8_t *level);
/* One line of a QoS file: 0 or 135, no range checks. */
MORIX_EXPORT int ParseQoSFileInput(char *line, uint16_t *low, uint16_t *high, uint8_t *level);
/* A request for every LUN ID from low to high (none when low is above
 * high), all at `level`: 0, or 115 when memory runs out. */
MORIX_EXPORT uint32_t BuildQoSLunList(const uint8_t *wwpn, uint16_t low, uint16_t high, uint8_t level);
/* Writes the request list to the tool's message log. */
MORIX_EXPORT void PrintQoSLunList(void);
/* Splits the text at ',' in place and logs the pieces holding a range: 0. */
MORIX_EXPORT int GetQoSLunValue(char *text);

/* Commands on an adapter port. Display: the current level of each LUN of
 * the target (of the requested LUNs when requests are listed). Apply: the
 * requests merged into the target's current levels and written to the
 * driver. Save: the port's levels written to flash. Results: 0 (also for a
 * target not among the port's, after its message), 8, 106, 107, 108, 109,
 * 115 or 121 (save on a chip type below 24); MORIX_LUN_QOS_* of
 * morix/morix_status.h. */
MORIX_EXPORT int DisplayTargetLunQoSConfig(SDMDevice *device, const uint8_t *targetWwpn);
MORIX_EXPORT int SetTargetLunQoSConfig(SDMDevice *device, const uint8_t *targetWwpn);
MORIX_EXPORT int SaveTargetLunQoSConfig(SDMDevice *device);

#ifdef __cplusplus
}
#endif

#endif
