/* A port's transceiver as the tool shows it: the digital diagnostic values
 * (five readings in physical units, their thresholds and a judgement of
 * each), the read of the transceiver's two pages through the driver, the
 * detail view and the diagnostics summary of one port or of all, and the
 * saved-file form of the pages (512 bytes: page A0h, then page A2h). */
#ifndef MORIX_DMI_H
#define MORIX_DMI_H

#include "morix/morix_types.h"
#include "morix/sdmdevice.h"
#include "morix/sfp.h"

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Bytes of a transceiver image (pages A0h and A2h) and of one page. */
#define DMI_IMAGE_SIZE SFP_IMAGE_SIZE
#define DMI_PAGE_SIZE SFP_PAGE_SIZE
#define DMI_MESSAGE_SIZE 256u

/* Parameters of the accessors: 1 temperature (C), 2 supply voltage (V),
 * 3 transmit bias (mA), 4 transmit power (mW), 5 receive power (mW). */
#define DMI_PARAM_TEMPERATURE 1
#define DMI_PARAM_VOLTAGE 2
#define DMI_PARAM_TX_BIAS 3
#define DMI_PARAM_TX_POWER 4
#define DMI_PARAM_RX_POWER 5
/* Columns of the accessors. */
#define DMI_COLUMN_VALUE 0
#define DMI_COLUMN_STATUS 1
#define DMI_COLUMN_HIGH_ALARM 2
#define DMI_COLUMN_HIGH_WARNING 3
#define DMI_COLUMN_LOW_WARNING 4
#define DMI_COLUMN_LOW_ALARM 5

/* The status column as a number. */
#define DMI_STATUS_FAULT (-0.2f)
#define DMI_STATUS_WARNING (-0.1f)
#define DMI_STATUS_NORMAL 0.0f

/* ---- Digital diagnostic values ------------------------------------------ */

/* Computes the five readings, their thresholds and the receive-power
 * coefficients of a transceiver image into the library's one calculation
 * record, which the accessors read until the next calculation. `size` is
 * the image's size (512); a shorter image leaves what lies past it 0. */
MORIX_EXPORT void CalculateDMIData(const uint8_t *image, uint16_t size);
/* One cell of the last calculation: column 0 the value, 2-5 the
 * thresholds (high alarm, high warning, low warning, low alarm), 1 the
 * status (-0.2 fault, -0.1 warning, 0 normal). 0 outside parameters 1-5
 * or columns 0-5. */
MORIX_EXPORT float getValueAt(int column, int parameter);
/* The status text of a cell: "Fault", "Warning" or "Normal" for column 1
 * of parameters 1-5, "Normal" for the other columns, `text` for parameter
 * 0, "Fault" for any other parameter. */
MORIX_EXPORT const char *getDMIStatusAt(int column, int parameter, const char *text);
/* Threshold converters: the hexadecimal text of a 16-bit count (only its
 * low 16 bits count) in volts (100 uV a count), milliamperes (2 uA) and
 * milliwatts (0.1 uW). */
MORIX_EXPORT float VoltageCalc(const char *hexText);
MORIX_EXPORT float TxBiasCalc(const char *hexText);
MORIX_EXPORT float TxRxPowerCalc(const char *hexText);
/* The single-precision value of a 32-bit IEEE-754 pattern; infinities and
 * not-a-number patterns read as the largest finite value of their sign. */
MORIX_EXPORT float buildFloat(uint32_t bits);
MORIX_EXPORT float int_bits_to_float(uint32_t bits);

/* ---- Transceiver displays ------------------------------------------------ */

/* The result of a transceiver read. Status 0 success (data size and length
 * 512, both pages filled), 8 no adapter, 42 the driver's read failed, 115
 * no memory for the read; Message says why when Status is not 0. */
typedef struct _DMIDataResult {
    uint32_t DataSize;
    uint32_t Status;
    char Message[DMI_MESSAGE_SIZE];
    uint32_t DataLength;
    uint8_t SFPDataA0[DMI_PAGE_SIZE];
    uint8_t SFPDataA2[DMI_PAGE_SIZE];
    uint64_t Reserved;
} DMIDataResult;

/* The result record of the last read, null when none is kept. */
MORIX_EXPORT extern DMIDataResult *g_ptrGetDMIDataResult;

/* Reads the port's transceiver into the library's one result record and
 * returns it (null when it cannot be allocated). The record stays until a
 * display consumes a successful read; a failed one is reused. */
MORIX_EXPORT DMIDataResult *GetDMIData(SDMDevice *device);
/* The detail view (every field) and the diagnostics summary (media
 * information and the table of the five values) of one port, as console
 * text or, with XML output, as XML. 0, or 8 (no adapter, not supported,
 * no record), 42, 115. */
MORIX_EXPORT uint32_t DisplayDMIDetailsHBA(SDMDevice *device, int withHeader, int withFooter);
MORIX_EXPORT uint32_t DisplayDMIGenHBA(SDMDevice *device, int withHeader, int withFooter);
/* The same for every physical port of the tool's device list; the last
 * port's result. */
MORIX_EXPORT uint32_t DisplayDMIDetailsAllHBAs(void);
MORIX_EXPORT uint32_t DisplayDMIGenAllHBAs(void);
/* Writes the port's transceiver image (512 bytes) to `fileName`: 0, the
 * read's failure, or 1 (not written) or 2 (not read back). */
MORIX_EXPORT uint32_t SaveSFPDataToFile(SDMDevice *device, const char *fileName);
/* Shows a saved transceiver file in the port's context: the detail view
 * with `details`, else the summary. 0; 8; the size query's 1 or 13 for a
 * missing or unreadable file; 1 when it cannot be opened; 6 when it is not
 * 512 bytes. */
MORIX_EXPORT uint32_t DisplayOpticalTransDiagCurrentHBA(SDMDevice *device, const char *fileName, int details,
                                                        int withHeader, int withFooter);
/* The media information block and the diagnostics summary of an image
 * whose values CalculateDMIData has just computed; `showMaker` adds
 * whether the transceiver is the maker's own. */
MORIX_EXPORT void PrintSFPDMI(const uint8_t *image, uint16_t size, int showMaker);
/* The media information block, as text and as XML. */
MORIX_EXPORT void PrintMediaInformation(const uint8_t *image, uint16_t size, int showMaker);
MORIX_EXPORT void XML_PrintMediaInformation(const uint8_t *image, uint16_t size, int showMaker);

#ifdef __cplusplus
}

static_assert(sizeof(DMIDataResult) == 792);
static_assert(offsetof(DMIDataResult, DataLength) == 264);
static_assert(offsetof(DMIDataResult, SFPDataA0) == 268);
static_assert(offsetof(DMIDataResult, SFPDataA2) == 524);
static_assert(offsetof(DMIDataResult, Reserved) == 784);
#endif

#endif
