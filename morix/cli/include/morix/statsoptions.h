/* The option pairs of the statistics and board temperature commands
 * ("AutoPoll", "SetRate", "LogToFile" and one or two more per command). The
 * command grammar stores an accepted pair in the command's option table. */
#ifndef MORIX_STATSOPTIONS_H
#define MORIX_STATSOPTIONS_H

#include "morix/morix_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Each checks one name and value: 0 when accepted, else 52 (or the value
 * check's status) with bParseErr set and the refusal text in `message`
 * (256 bytes): "Invalid/unsupported option!" for a name, "Invalid/unsupported
 * input!" for a value. The value of LogToFile/LF is a file name and is not
 * checked; the others are decimal digits. A missing name, value or message
 * buffer is refused with 52 and no text. */

/* The HBA statistics, link status, buffer-credit and congestion statistics:
 * AutoPoll/AP, SetRate/SR, LogToFile/LF, DeviceFilter/DF. */
MORIX_EXPORT int ParseHBAStatisticsParameters(const char *name, const char *valueText, char *message);
/* The converged statistics: AutoPoll/AP, SetRate/SR, LogToFile/LF,
 * Details/DT. */
MORIX_EXPORT int ParseCNAStatisticsParameters(const char *name, const char *valueText, char *message);
/* The board temperature: AutoPoll/AP, SetRate/SR, LogToFile/LF,
 * LowAlarm/LO, HiAlarm/HI. */
MORIX_EXPORT int ParseHBAGetBoardTempParameters(const char *name, const char *valueText, char *message);

#ifdef __cplusplus
}
#endif

#endif
