/* Console views of the LUNs (NVMe namespaces) of discovered targets: one
 * LUN, one target's LUN list under a short target header, the LUN QoS line
 * set, and the commands that select an adapter port, a target and a LUN by
 * name, port ID, instance number or LUN number. In XML mode the commands
 * hand the records to the report's LUN emitters. */
#ifndef MORIX_LUNVIEWS_H
#define MORIX_LUNVIEWS_H

#include "morix/morix_types.h"

#include <stdint.h>

#include "morix/sdmdevice.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One LUN's lines: `shortForm` 0 shows everything, 1 leaves out the size
 * and type lines. Nothing for a null LUN. */
MORIX_EXPORT void DisplayLunInfo(const SDMLun *lun, int shortForm);
/* The LUN in full form, then a line of 60 '-'. Nothing for a null LUN. */
MORIX_EXPORT void DisplayLunList(const SDMDevice *device, const SDMTarget *target, const SDMLun *lun);
/* The target's WWPN, port ID, storage type and secure mode, then a line
 * of 60 '-'. Nothing for a null target. */
MORIX_EXPORT void DisplayTargetLUNHeader(const SDMTarget *target);
/* The target header and every LUN of the target: 0; 8 without adapter
 * port; 119 without target; 118 when the target has no LUN. Pauses in
 * menu mode after the sixth LUN and every fifth further one. */
MORIX_EXPORT int DisplayTargetLunList(const SDMDevice *device, const SDMTarget *target);
/* One LUN with its QoS level. Nothing for a null LUN. */
MORIX_EXPORT void DisplayLunQoSInfo(const SDMLun *lun, int qosLevel);
/* The LUN number of the target's first LUN; 119 for a null target, 118
 * for a target without LUNs (so LUN 118 or 119 reads as these). */
MORIX_EXPORT int RetrieveFirstLUNOfTarget(const SDMTarget *target);
/* The peripheral qualifier of an INQUIRY peripheral byte (bits 7 to 5). */
MORIX_EXPORT int getPerQualType(uint8_t peripheral);

/* Commands: one LUN, by adapter port (port name or instance number),
 * target (port name or 3-byte port ID) and LUN number. A LUN number is
 * signed, so a LUN numbered 32768 or higher is never found. 0 (in XML mode
 * the report's result); 8 no adapter port; 119 no target; 118 no such
 * LUN. */
MORIX_EXPORT int DisplaySingleHBASingleTargetSingleLunsByDevWWPNAndTargetWWPN(const uint8_t *deviceWwpn,
                                                                              const uint8_t *targetWwpn, int16_t lunId);
MORIX_EXPORT int DisplaySingleHBASingleTargetSingleLunsByDevWWPNAndTargetPortID(const uint8_t *deviceWwpn,
                                                                                const uint8_t *targetPortId,
                                                                                int16_t lunId);
MORIX_EXPORT int DisplaySingleHBASingleTargetSingleLunsByDevNumAndTargetPortID(uint32_t instance,
                                                                               const uint8_t *targetPortId,
                                                                               int16_t lunId);
MORIX_EXPORT int DisplaySingleHBASingleTargetSingleLunsByDevNumAndTargetWWPN(uint32_t instance,
                                                                             const uint8_t *targetWwpn, int16_t lunId);

/* Commands: every LUN of one target. 0; 8 no adapter port; 119 no target;
 * in text mode 118 is not passed on (the target list's message says it). */
MORIX_EXPORT int DisplaySingleHBASingleTargetAllLunsByWWPNAndTargetPortID(const uint8_t *deviceWwpn,
                                                                          const uint8_t *targetPortId);
MORIX_EXPORT int DisplaySingleHBASingleTargetAllLunsByWWPNAndTargetWWPN(const uint8_t *deviceWwpn,
                                                                        const uint8_t *targetWwpn);
MORIX_EXPORT int DisplaySingleHBASingleTargetAllLunsByDevNumAndTargetPortID(uint32_t instance,
                                                                            const uint8_t *targetPortId);
MORIX_EXPORT int DisplaySingleHBASingleTargetAllLunsByDevNumAndTargetWWPN(uint32_t instance, const uint8_t *targetWwpn);

/* Commands: every LUN of every target of one adapter port. The last
 * target list's result (text) or the report's (XML); 8 no adapter port;
 * 118 when the port has no target. */
MORIX_EXPORT int DisplaySingleHBAAllLunsByWWPN(const uint8_t *deviceWwpn);
MORIX_EXPORT int DisplaySingleHBAAllLunsByDevNum(uint32_t instance);

/* Every LUN of every adapter port that is not an FCoE function, each port
 * followed by a pause. Always -8. */
MORIX_EXPORT int DisplayALLHBAsAllTargetsAllLuns(void);

#ifdef __cplusplus
}
#endif

#endif
