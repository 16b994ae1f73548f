/* The configuration parameters of the FCoE engine chip (Orvel) of the first
 * converged adapters, per engine port: read from the engine and decoded,
 * shown as console lines or an XML report, the user's settings of the
 * command-line table applied, and written back to the engine. Engine port 0
 * is reached through the adapter port given, engine port 1 through the
 * other port of the same adapter. Four preference keys switch the optional
 * parameters (retry count, the two time-outs, the FC-MAP) on. */
#ifndef MORIX_ORVELPARAMS_H
#define MORIX_ORVELPARAMS_H

#include "morix/morix_status.h"
#include "morix/morix_types.h"
#include "morix/orvelutils.h"
#include "morix/sdmdevice.h"

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Bytes of engine parameter data: the decoder reads up to offset 162; from
 * 168 bytes on the data carries the FCoE config. */
#define ORVEL_PARAMS_MIN_LENGTH 163
#define ORVEL_PARAMS_FCOE_CONFIG_LENGTH 168
#define ORVEL_PRIORITY_COUNT 8

/* Preference keys of the optional parameters. */
#define ORVEL_KEY_RETRY_COUNT "node.orvel.params.retrycount.enable"
#define ORVEL_KEY_FW_UPDATE_TIMEOUT "node.orvel.params.updatefwtimeout.enable"
#define ORVEL_KEY_ENGINE_TIMEOUT "node.orvel.params.timeout.enable"
#define ORVEL_KEY_FC_MAP "node.orvel.params.fcmap.enable"

/* One flag per priority (1 set, 0 clear), shared by the bit-mask
 * functions; process-wide, not locked. */
MORIX_EXPORT extern int32_t iUserMask[ORVEL_PRIORITY_COUNT];

/* Reads one engine port's parameters into `record`. 0; 8 without a device
 * or, for port 1, without another port on the adapter; 115 without memory;
 * 1105 when the engine gave no result, refused, or gave fewer than 163
 * bytes. */
MORIX_EXPORT uint32_t GetOrvelParams(SDMDevice *device, OrvelParamsRecord *record, int port);
/* Decodes `size` bytes of engine parameter data into `record` for engine
 * port `port`. 0; 1105 (the record untouched) for fewer than 163 bytes or a
 * null argument. */
MORIX_EXPORT uint32_t UpdateOrvelLocalParams(const uint8_t *data, uint32_t size, OrvelParamsRecord *record, int port);
/* Shows one engine port's parameters (console or XML). 0 (also for a port
 * that is no FCoE function, with its message), 8, 115 or the read's code. */
MORIX_EXPORT uint32_t DisplayOrvelParameters(SDMDevice *device, int port);
/* The text display of a record; the host-information read's status (0 when
 * no host-information record can be had). */
MORIX_EXPORT int PrintOrvelParams(SDMDevice *device, const OrvelParamsRecord *record, int port);
/* Applies the set rows 0 to `rows` - 1 of User_OrvelParam_Entry to the
 * record; a failing row ends with its message. 0; 1129 a value out of
 * range; 1130 an optional parameter whose key is off. An FC map row not
 * given keeps the record's FC-MAP. */
MORIX_EXPORT uint32_t UpdateUserOrvelParamsConfig(SDMDevice *device, OrvelParamsRecord *record, int rows);
/* Writes the record to the engine port. 0; 8; 115; 1105 a read before or
 * after failed; 1106 the engine refused a setting. */
MORIX_EXPORT uint32_t UpdateOrvelParams(SDMDevice *device, OrvelParamsRecord *record, int port);
/* Read, apply the user's rows and write, with the command's messages. 0;
 * 1105; 1106; 1109 without a device; 1110 unsupported adapter; 1129; 1130. */
MORIX_EXPORT uint32_t SetOrvelParameters(SDMDevice *device, int port);

/* The priority pause mask: setBitMask loads the low 8 bits of `mask` into
 * iUserMask and returns that byte; getBitMask builds the byte from
 * iUserMask; CopyBitMask copies 8 flags into iUserMask;
 * GetOrvelPauseBitMask parses a list of priorities 0-7 ("3,5") into
 * iUserMask: 0, or -1 (iUserMask unchanged) for a null text or a priority
 * out of range. */
MORIX_EXPORT uint32_t setBitMask(uint32_t mask);
MORIX_EXPORT uint32_t getBitMask(void);
MORIX_EXPORT void CopyBitMask(const int32_t *flags);
MORIX_EXPORT int32_t GetOrvelPauseBitMask(const char *text);

/* 1 when a set row of the user table differs from the record (a set FC map
 * row always does), else 0. */
MORIX_EXPORT int IsOrvelConfigChanged(SDMDevice *device, const OrvelParamsRecord *record);
/* The value with its four bytes in reverse order. */
MORIX_EXPORT uint32_t orvelSwap(uint32_t value);
/* Reads the whole file into `buffer`. 0; 1 cannot open it, or it is larger
 * than `size` (nothing copied); 115 without memory. */
MORIX_EXPORT int FillBuffer(const char *path, uint8_t *buffer, uint32_t size);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
#include <cstdint>
#include <string>
namespace morix::monitoring {
// The priorities 0-7 of the mask's low byte as "0[x] 1[ ] ..." (a blank
// after each).
std::string priority_pause_mask_text(std::uint32_t mask);
}  // namespace morix::monitoring
#endif

#endif
