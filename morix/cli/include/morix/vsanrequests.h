/* The command line's virtual-fabric QoS requests: the VSAN numbers and
 * levels of the "--vf" and "--pri" options. */
#ifndef MORIX_VSANREQUESTS_H
#define MORIX_VSANREQUESTS_H

#include "morix/morix_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The records are the engine's user VSAN records (struct _UserVSAN, declared
 * with the VSAN list), of which the VSAN number, the level and the link are
 * set; the command line builds the list and the VSAN list's
 * FreeParsingvSANList frees it. Null when empty. */
struct _UserVSAN;
MORIX_EXPORT extern struct _UserVSAN *g_ParsingVSANList;

/* One "--vf" number "--pri" level quadruple (fabric 0 to 127, level 0 to
 * 7) appended to the list: 0, or -1, 115, 134 or 137 with bParseErr and
 * the status text set. */
MORIX_EXPORT int ParseVSANQoSParameters(const char *option, const char *vfNumber, const char *priorityOption,
                                        const char *priority);

#ifdef __cplusplus
}
#endif

#endif
