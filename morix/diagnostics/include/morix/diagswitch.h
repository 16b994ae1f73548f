/* Requests an adapter port sends to the switch it is attached to: the Read
 * Diagnostic Parameters of the link, printed descriptor by descriptor (live
 * or from a saved reply), and the Link Cable Beacon, which makes the switch
 * port at the far end of the cable blink, with its option table. */
#ifndef MORIX_DIAGSWITCH_H
#define MORIX_DIAGSWITCH_H

#include "morix/morix_types.h"
#include "morix/sdmdevice.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Read Diagnostic Parameters ------------------------------------------ */

/* Descriptor tags of an RDP reply. */
#define RDP_TAG_LINK_SERVICE_REQUEST 0x00000001u
#define RDP_TAG_SFP_DIAGNOSTICS 0x00010000u
#define RDP_TAG_PORT_SPEED 0x00010001u
#define RDP_TAG_LINK_ERROR_STATUS 0x00010002u
#define RDP_TAG_PORT_NAME 0x00010003u
#define RDP_TAG_FEC_STATUS 0x00010005u
#define RDP_TAG_BUFFER_CREDIT 0x00010006u
#define RDP_TAG_OPTICAL_ELEMENT 0x00010007u
#define RDP_TAG_OPTICAL_PRODUCT 0x00010008u

/* A saved reply file holds at most this many bytes. */
#define RDP_FILE_MAX_SIZE 409600000u

/* Sends RDP through the port and prints the reply: 0, 104 when the request
 * failed (message printed, or an XML status), -1 without a device. */
MORIX_EXPORT int SendRDPFromAdapterToSwitch(SDMDevice *device);
/* Prints a reply saved to `path`: the parser's result, 115 when no buffer
 * for the file can be had (a file of 0 bytes among them), -1 for a missing
 * path, a file that does not open, is longer than RDP_FILE_MAX_SIZE or
 * cannot be read. */
MORIX_EXPORT int DisplayRDPInfoFromFile(const char *path);
/* Prints every descriptor of the `length` bytes of a reply; descriptors that
 * do not lie whole inside both the list length and `length` end the walk.
 * Sets *vendorFlag (when given) to 1 when the transceiver's vendor name
 * contains "TARVIK". 0, or -1 for a null buffer. */
MORIX_EXPORT int ParseRDPDataBuffer(const uint8_t *buffer, uint32_t length, uint8_t *vendorFlag);
/* The big-endian word at `offset` of a buffer the caller knows to hold it;
 * 0 for a null buffer or a `size` other than 4. */
MORIX_EXPORT uint32_t GetFourBytesRdpData(const uint8_t *buffer, uint32_t offset, uint32_t size);

/* The descriptor decoders. *offset points at the descriptor's tag in the
 * `length` bytes of `buffer`; each prints the descriptor, leaves *offset on
 * the last word it read (the last value word, or the length word when the
 * descriptor has none) and returns that value word (0 when none). Words
 * past `length` are not read. The word count is the descriptor length
 * divided by 4 (by `wordSize` for the request information; 0 reads none). */
MORIX_EXPORT uint32_t DecodeDiagParamsDescriptorData(const uint8_t *buffer, uint32_t length, uint32_t *offset,
                                                     uint32_t wordSize);
MORIX_EXPORT uint32_t DecodeSFPDiagParamDescriptorData(const uint8_t *buffer, uint32_t length, uint32_t *offset,
                                                       uint32_t wordSize);
MORIX_EXPORT uint32_t DecodePortSpeedDescriptorData(const uint8_t *buffer, uint32_t length, uint32_t *offset,
                                                    uint32_t wordSize);
MORIX_EXPORT uint32_t DecodeLinkErrorStatusDescriptorData(const uint8_t *buffer, uint32_t length, uint32_t *offset,
                                                          uint32_t wordSize);
MORIX_EXPORT uint32_t DecodePortNameDescriptorData(const uint8_t *buffer, uint32_t length, uint32_t *offset,
                                                   uint32_t wordSize);
MORIX_EXPORT uint32_t DecodeFECStatusDescriptorData(const uint8_t *buffer, uint32_t length, uint32_t *offset,
                                                    uint32_t wordSize);
MORIX_EXPORT uint32_t DecodeBufferCreditsStatusDescriptorData(const uint8_t *buffer, uint32_t length,
                                                              uint32_t *offset, uint32_t wordSize);
MORIX_EXPORT uint32_t DecodeOpticalElementData(const uint8_t *buffer, uint32_t length, uint32_t *offset,
                                               uint32_t wordSize);
MORIX_EXPORT uint32_t DecodeOpticalProductDataDescriptor(const uint8_t *buffer, uint32_t length, uint32_t *offset,
                                                         uint32_t wordSize);
/* Reads an Optical Product Data descriptor as its decoder does, printing
 * nothing: the vendor name (at most 16 characters, cut to textSize - 1)
 * into `text`, terminated. */
MORIX_EXPORT uint32_t DecodeSwitchVendorFromOpticalProductDescriptor(const uint8_t *buffer, uint32_t length,
                                                                     uint32_t *offset, char *text, uint32_t textSize);

/* "16 8 1 Gbps"-like text of the speed capability bits, copied into `text`
 * only when it holds at least 128 bytes; returns `text`. */
MORIX_EXPORT char *DecodePortSpeedCapabilities(uint16_t capabilities, char *text, uint32_t textSize);
/* The speed in Gb/s of the lowest set bit, 0 when none names a speed. */
MORIX_EXPORT int DecodePortOperatingSpeed(uint16_t speed);
/* Print the flag and physical type lines; 0. */
MORIX_EXPORT int DecodeSFPFlagInfo(uint16_t flags);
MORIX_EXPORT int DecodePNPortPhysicalType(uint32_t word);

/* From a 16-bit raw value of the reply. */
MORIX_EXPORT float CalculateVoltage(uint16_t raw);
MORIX_EXPORT float CalculateTxBias(uint16_t raw);
MORIX_EXPORT float CalculateTxRxPower(uint16_t raw);
MORIX_EXPORT float CalculateTemperatureHighAlarm(uint16_t raw);
MORIX_EXPORT float CalculateTemperatureHighWarning(uint16_t raw);
MORIX_EXPORT float CalculateTemperatureLowAlarm(uint16_t raw);
MORIX_EXPORT float CalculateTemperatureLowWarning(uint16_t raw);
MORIX_EXPORT float CalculateAlarmWarning(uint16_t raw);

/* ---- Switch port beacon (Link Cable Beacon) ------------------------------ */

#define SW_PORT_BEACON_ROWS 5
#define SW_PORT_BEACON_SHORT_SIZE 4  /* up to 3 characters */
#define SW_PORT_BEACON_LONG_SIZE 20  /* up to 19 characters */
#define SW_PORT_BEACON_VALUE_SIZE 20 /* up to 19 characters, decimal text */
/* Bytes a refusal message of ValidateSwPortBeaconParamVal takes at most. */
#define SW_PORT_BEACON_MESSAGE_SIZE 256

typedef struct _UserSwPortBeaconEntry {
    char ShortSwitch[SW_PORT_BEACON_SHORT_SIZE];
    char LongSwitch[SW_PORT_BEACON_LONG_SIZE];
    char Value[SW_PORT_BEACON_VALUE_SIZE];
} UserSwPortBeaconEntry;

/* Rows: beacon command (-BC, 1 on, 2 off), LED flash mode (-FM, 1 normal,
 * 2 warning, 3 critical), capability (-CP, 0-3), frequency (-FQ, blinks per
 * 10 seconds, 0-60), duration (-DR, seconds, 0-120). */
MORIX_EXPORT extern UserSwPortBeaconEntry UserSwPortBeaconParam[SW_PORT_BEACON_ROWS];

/* Puts the five rows back to their defaults; the argument is not used. */
MORIX_EXPORT void InitializUserSwPortBeaconTable(int unused);
/* The row (0 to 4) whose short or long switch is `name`, without regard to
 * case; -1 for none. */
MORIX_EXPORT int ValidateSwPortBeaconParamName(const char *name);
/* 0 when `value` suits the row; otherwise 244 with the row's refusal in
 * `message` (at most SW_PORT_BEACON_MESSAGE_SIZE bytes), 60 for a row not
 * in the table; 244 at once without a message buffer. The last argument is
 * not used. */
MORIX_EXPORT uint32_t ValidateSwPortBeaconParamVal(int row, int32_t value, char *message, int unused);
/* Stores `value` in the row the switch names: "on" as "1", "off" as "2"
 * (any case), any other text as it is. 0 stored; 244 for no value or one
 * longer than 19 characters (the row's refusal logged, the row unchanged);
 * 60 when no row has that switch. */
MORIX_EXPORT uint32_t AddUserSwPortBeaconParam(const char *name, const char *value);
/* The row's value read as a decimal number (0 when not a number);
 * 0xFFFFFFFF when no row has that switch. */
MORIX_EXPORT uint32_t GetUserSwPortBeaconParamValue(const char *name);
/* Copies the value text of the row with this short switch into `out` (room
 * for SW_PORT_BEACON_VALUE_SIZE bytes) and returns its length; -1 for a
 * long switch, an unknown one or no `out`. */
MORIX_EXPORT int GetUserSwPortBeaconParamStr(const char *name, char *out);
/* Prints the current settings; the arguments are not used. 0. */
MORIX_EXPORT int DisplaySwPortBeaconConfig(SDMDevice *device, int option);

/* Sends the beacon request with the table's settings: 0, 8 without a
 * device, 7 for a mezzanine adapter, else SendLCBCmdFromAdapterToSwitch's
 * result. */
MORIX_EXPORT uint32_t SendLinkCableBeaconFromAdapterToSwitch(SDMDevice *device);
/* Sends one request and reports the answer: 0; 105 without a device, when
 * the request failed or the switch answered neither on nor off; 115 when
 * the request record cannot be allocated. */
MORIX_EXPORT uint32_t SendLCBCmdFromAdapterToSwitch(SDMDevice *device, uint8_t subCommand, uint8_t flashMode,
                                                    uint8_t capability, uint8_t frequency, uint16_t duration);
/* Reports the switch's answer in the `length` bytes of `reply` (null when
 * the request failed): 0 for beacon on or off, else 105. */
MORIX_EXPORT uint32_t CheckSwitchPortBeaconRetBuffer(SDMDevice *device, const uint8_t *reply, uint32_t length);

#ifdef __cplusplus
}

static_assert(sizeof(UserSwPortBeaconEntry) == 44);
#endif

#endif
