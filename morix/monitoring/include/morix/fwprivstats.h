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

#ifdef __cplusplus
}
#endif

#endif
