/* The D-Port (diagnostic port) test's result record and the texts of its
 * result codes. The unified API returns the record by value, so its layout
 * is shared with the API's callers. */
#ifndef MORIX_DPORTRESULT_H
#define MORIX_DPORTRESULT_H

#include "morix/morix_types.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Mbx1 when the adapter refused the command itself; Mbx2 then holds the
 * firmware's reason. */
#define DPORT_MBX1_COMMAND_FAILED 0x4005u

/* One D-Port run. The switch fields (Sw...) and the four powers are kept
 * big-endian as the firmware delivers them; Mbx1 and Mbx2 are in host
 * order. Powers are in units of 0.1 microwatt (second test version only). */
typedef struct _DPortTestResult {
    uint32_t SwTotalResponseSize;
    uint32_t SwTestCapabilityBitMask;
    uint32_t SwRoundTripLinkLatency; /* nanoseconds */
    uint32_t SwLinkDistance;         /* metres */
    uint8_t SwPort;
    uint8_t SwTestResult;
    uint8_t SwElectricalLoopbackTestType;
    uint8_t SwElectricalLoopbackTestResult;
    uint16_t SwElectricalLoopbackMeasuredLatency;
    uint8_t SwOpticalLoopbackTestType;
    uint8_t SwOpticalLoopbackTestResult;
    uint16_t SwOpticalLoopbackTestMeasuredLatency;
    uint8_t SwLinkTrafficTestType;
    uint8_t SwLinkTrafficTestResult;
    uint16_t SwLinkTrafficTestMeasuredLatency;
    uint8_t SwEnTestResult;
    uint8_t SwEnTestResultBlockSize;
    uint32_t SwErrorStats;
    uint8_t PortWWN[8];
    uint8_t PortID[3];
    uint32_t Instance;
    uint32_t HBAPort;
    uint8_t HBAOveralTestResult;
    uint8_t HBAElectricalLoopbackTestType;
    uint8_t HBAElectricalLoopbackTestResult;
    uint8_t HBAOpticalLoopbackTestType;
    uint8_t HBAOpticalLoopbackTestResult;
    uint8_t HBALinkTrafficTestType;
    uint8_t HBALinkTrafficTestResult;
    uint8_t Reserved1;  /* keeps the texts on their API offsets */
    char StartTime[64]; /* ctime form, with its line feed */
    char StopTime[64];
    uint16_t Mbx1;
    uint16_t Mbx2;
    uint16_t SwRxPower;
    uint16_t SwTxPower;
    uint8_t HBAFurtherResult[2]; /* carried, not interpreted */
    uint16_t HBARxPower;
    uint16_t HBATxPower;
    uint8_t Reserved[50];
} DPortTestResult;

/* Writes the text of a result code (taken as one byte) into `text` of
 * `size` bytes and sets g_iDiagResult (0 for "Passed"). Returns `text`;
 * null for a null `text`. */
MORIX_EXPORT char *GetDportTestResult(uint32_t code, char *text, uint32_t size);

#ifdef __cplusplus
}

#include <cstddef>
static_assert(sizeof(DPortTestResult) == 256);
static_assert(offsetof(DPortTestResult, SwPort) == 16 && offsetof(DPortTestResult, SwEnTestResult) == 30 &&
              offsetof(DPortTestResult, SwErrorStats) == 32 && offsetof(DPortTestResult, PortWWN) == 36 &&
              offsetof(DPortTestResult, Instance) == 48 && offsetof(DPortTestResult, HBAOveralTestResult) == 56 &&
              offsetof(DPortTestResult, StartTime) == 64 && offsetof(DPortTestResult, Mbx1) == 192 &&
              offsetof(DPortTestResult, SwRxPower) == 196 && offsetof(DPortTestResult, HBARxPower) == 202 &&
              offsetof(DPortTestResult, HBATxPower) == 204);
#endif

#endif
