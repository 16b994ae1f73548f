/* The firmware private statistics of one FC port: 128 32-bit words that the
 * FEC counter and credit-recovery displays and the unified API read. */
#ifndef MORIX_FWPRIVSTATS_H
#define MORIX_FWPRIVSTATS_H

#include "morix/morix_status.h"
#include "morix/morix_types.h"
#include "morix/sdmdevice.h"

#include <stdint.h>
#include <string.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Size of the record in bytes; callers pass buffers of this size. */
#define FW_PRIV_STATS_SIZE 512u

/* Words of the record (unsigned 32-bit, host byte order, counted from 0). */
#define FW_PRIV_STATS_PROTOCOL_ERR 24u     /* SyStatProtocolErr */
#define FW_PRIV_STATS_ELS_PROTO_ERR 31u    /* SyStatELSProtoErr */
#define FW_PRIV_STATS_FEC_CORR_ERR 58u     /* SyStatFECCorrErr */
#define FW_PRIV_STATS_FEC_UNCORR_ERR 59u   /* SyStatFECUncorrErr */
#define FW_PRIV_STATS_RCVD_CREDIT_LOST 60u /* SyStatFpmRcvdBufCrLostDrv */
#define FW_PRIV_STATS_XMIT_CREDIT_LOST 61u /* SyStatFpmXmitCrLostDrv */

/* Word `word` (below 128) of a whole record. */
static inline uint32_t FwPrivStatsWord(const uint8_t *record, uint32_t word) {
    uint32_t value;
    memcpy(&value, record + 4u * word, sizeof value);
    return value;
}

/* Reads the port's private statistics and copies at most `size` bytes of the
 * 512-byte record into `buffer` (nothing when it is null). A second reading
 * of the device within the same second first sleeps SetRate seconds. Returns
 * 0; 7 for chip types other than 25 and 27 (buffer untouched); 246 when the
 * reading failed; 8 without a device. */
MORIX_EXPORT uint32_t GetAdapterFwPrivateStatsData(SDMDevice *device, uint8_t *buffer, uint32_t size);

/* The credit-recovery monitor's result as its creator answers it: 0 at
 * load, 0 after a successful reading, 115 or 1 (no log file), or the
 * monitor's own failure when it ended with one. */
MORIX_EXPORT extern int32_t g_HBAFwPrivateStatsResult;

/* The console monitor of a port's lost buffer credits (chip type 25, or 27
 * with a chip revision): polls the private statistics AutoPoll times (0: until
 * the abort key or g_bStopGetStat), SetRate seconds apart, and shows each
 * reading; the LogToFile option names a file that receives the host block.
 * Returns 0, 8 without a device, 136 for another adapter, 1 when the log file
 * could not be opened, 4 when it could not be closed, or the last reading's
 * status (246). */
MORIX_EXPORT int StartAdapterGetBBCRStats(SDMDevice *device);
/* Runs the monitor for the device `argument` on a worker thread, waits for
 * its end and returns g_HBAFwPrivateStatsResult (115 when the thread cannot
 * be started). */
MORIX_EXPORT int CreateGetBBCreditStatsThread(void *argument);
/* The monitor's title, shortcuts and column heads. */
MORIX_EXPORT void PrintHBABBCRHeader(void);
/* The adapter header, the monitor's header and, with a record (a whole
 * 512-byte private statistics record), the port's line; nothing without a
 * device. */
MORIX_EXPORT void PrintHBABBCreditStats(const SDMDevice *device, int portIndex, const uint8_t *record);
/* Shows the AutoPoll and SetRate options. */
MORIX_EXPORT void PrintUserDataForBBCredit(void);

#ifdef __cplusplus
}
#endif

#endif
