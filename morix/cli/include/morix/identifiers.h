/* The adapter port, target and LUN a command line names, and the small
 * request lists of the binding, selective-LUN, per-target link speed and
 * LUN name commands. Each routine writes the option state's selection
 * fields (morix/optionstate.h); a refusal sets bParseErr unless said
 * otherwise and leaves its text in the parser's status text. Texts are
 * compared as whole texts without regard to case; numbers are decimal
 * digits and are taken whole (one that does not fit is refused, never
 * narrowed). */
#ifndef MORIX_IDENTIFIERS_H
#define MORIX_IDENTIFIERS_H

#include "morix/morix_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The largest adapter port instance number. */
#define CLI_MAX_DEVICE_NUMBER 128

/* An adapter port: "all" (bAllHBA), a WWPN of 16 or 23 characters
 * (RetrieveAdapterWWN) or an instance number (RetrieveAdapterNumber). 0,
 * or 130 when refused (an empty text without a text of its own). */
MORIX_EXPORT int ParseHBAId(const char *text);
/* Into deviceWWPortName (bSearchByDevWWPN): 0, or 130 with "Unable to find
 * the specified HBA (WWPN ...)!" showing the bytes the parse left. */
MORIX_EXPORT int RetrieveAdapterWWN(const char *text);
/* Into deviceNumber; 0 to 128 sets bSearchByDevNumber, else 130. */
MORIX_EXPORT int RetrieveAdapterNumber(const char *text);

/* A target: a WWPN of 16 or 23 characters, a port ID of 6 or 8, or all
 * targets (bAllTarget) for an empty text. 0, or 130/131 when refused. */
MORIX_EXPORT int ParseTargetId(const char *text);
/* Into targetWWPortName (bSearchByTargetWWPN): 0, or 130; the refusal "Invalid
 * World Wide Port Name!" is shown at once, the status text unchanged. */
MORIX_EXPORT int RetrieveTargetWWPN(const char *text);
/* Into targetWWNodeName (bSearchByTargetWWNN): 0, or 130. */
MORIX_EXPORT int RetrieveTargetWWNN(const char *text);
/* Into targetPortID (bSearchByTargetPortID): 0, or 131. */
MORIX_EXPORT int RetrieveTargetPortId(const char *text);
/* Into lunID; an empty text means all LUNs (bAllLun). 0, or 133 for a text
 * that is not a LUN number below 65535 (lunID then 65535). */
MORIX_EXPORT int ParseLunId(const char *text);
/* The target's node name, then its port name: 0, or 132. */
MORIX_EXPORT int ParseTargetWWN(const char *wwnn, const char *wwpn);
/* As ParseTargetWWN, then the LUN into lunID: 0, 132 or 133. */
MORIX_EXPORT int ParseTargetWWNAndLunId(const char *wwnn, const char *wwpn, const char *lun);

/* One persistent-binding request (node name, port name, port ID, target ID
 * 0 to 255): 0, 110 (target ID taken), 111, 115, 130 or 131. */
MORIX_EXPORT int ParsePBParameters(const char *wwnn, const char *wwpn, const char *portId, const char *targetId);
/* One selective-LUN request; `op` "0", "unselect" or "disable" masks the
 * LUN, "1", "select" or "enable" unmasks it: 0, 132, 133, 135 or the list's
 * status. */
MORIX_EXPORT int ParseSelectiveLUNParameters(const char *wwnn, const char *wwpn, const char *lun, const char *op);
/* One per-target link speed request ("1", "2", "3", "4", "8", "10", "16",
 * "32", "64" or "128"), the pair `index` of `count`: 0, 119, 130, 132 or the
 * list's status. */
MORIX_EXPORT int AddTargetToTargetCmdList(const char *wwpn, const char *speed, int count, int index);

/* The LUN name request options. */
#define CLI_UDEV_DISPLAY 1
#define CLI_UDEV_SET 2
#define CLI_UDEV_DELETE 3
/* One LUN name request (target ID 0 to 255, LUN, and for set and delete a
 * name the name check passes and the request list holds whole): 0, 111,
 * 133, 134, 135 or 344. Only a refused name sets bParseErr. */
MORIX_EXPORT int ParseUDevParameters(const char *targetId, const char *lun, const char *name, int option);

#ifdef __cplusplus
}
#endif

#endif
