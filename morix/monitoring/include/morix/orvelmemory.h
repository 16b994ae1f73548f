/* Memory diagnostics of the FCoE engine chip (Orvel): read a block of
 * engine memory into the process's read buffer and dump it, write the read
 * buffer back, and the read-modify-write that changes one byte of the block
 * in between. Four diagnostics options (address, size, new byte, offset)
 * hold what the commands use; the command line checks and stores them
 * here. The options, the read buffer and its size are process-wide and not
 * locked: the commands run one after the other. */
#ifndef MORIX_ORVELMEMORY_H
#define MORIX_ORVELMEMORY_H

#include "morix/morix_status.h"
#include "morix/morix_types.h"
#include "morix/sdmdevice.h"

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The diagnostics options: alias, name and value of each row. */
#define ORVEL_DIAG_CONFIG_ROWS 4
#define ORVEL_DIAG_ALIAS_SIZE 3
#define ORVEL_DIAG_NAME_SIZE 41
/* Rows: AD "--Address" (0x80000000), DS "--Size" (2048), HD "--Bytes"
 * (0xEF), OS "--Offset" (10). */
#define ORVEL_DIAG_ADDRESS_ROW 0
#define ORVEL_DIAG_SIZE_ROW 1
#define ORVEL_DIAG_BYTES_ROW 2
#define ORVEL_DIAG_OFFSET_ROW 3
/* The largest size and offset the options take: the engine's data area. */
#define ORVEL_DIAG_MAX_SIZE 32768

typedef struct _OrvelDiagConfigEntry {
    char Alias[ORVEL_DIAG_ALIAS_SIZE];
    char Name[ORVEL_DIAG_NAME_SIZE];
    int32_t Value;
} OrvelDiagConfigEntry;

#ifdef __cplusplus
static_assert(offsetof(OrvelDiagConfigEntry, Name) == 3 && offsetof(OrvelDiagConfigEntry, Value) == 44 &&
                  sizeof(OrvelDiagConfigEntry) == 48,
              "OrvelDiagConfigEntry layout");
#endif

MORIX_EXPORT extern OrvelDiagConfigEntry UserConfig[ORVEL_DIAG_CONFIG_ROWS];

/* The data of the last memory read (null before one, after the write that
 * consumed it and after FreeOrvelMemoryBuf) and its size in bytes (0 to
 * 32,768). While the buffer exists it holds g_iRetBufSize bytes. */
MORIX_EXPORT extern uint8_t *g_ptrOrvelBuf;
MORIX_EXPORT extern int32_t g_iRetBufSize;

/* Option checks. ParseOrvelDiagnosticsUserInputs: -1 for an empty or null
 * text or an unknown name, else the value check of the name's row.
 * ValidateOrvelDiagnosticsParamName: the row (0-3) of a name or alias, any
 * case; -1 without one. ValidateOrvelDiagParamValue: the text is read as
 * hexadecimal when it holds an "x", else as decimal; 0 when the row takes
 * it, 1125 for a size outside 0-32,768, 1122 for an offset outside
 * 0-32,768, 1123 for a new byte that does not show as hexadecimal digits,
 * -1 for a null text or an unknown row. Nothing is stored. */
MORIX_EXPORT int ParseOrvelDiagnosticsUserInputs(const char *name, const char *value);
MORIX_EXPORT int ValidateOrvelDiagnosticsParamName(const char *name);
MORIX_EXPORT int ValidateOrvelDiagParamValue(int index, const char *value);

/* The options: back to their defaults; the value of the row a name or
 * alias (any case) names, -1 without one; store a value into every row the
 * name or alias names. */
MORIX_EXPORT void InitializeUserConfigTable(void);
MORIX_EXPORT int32_t RetrieveValueFromUserConfig(const char *name);
MORIX_EXPORT void AddUserConfig(const char *name, int32_t value);

/* Reads `size` bytes of engine memory from `address` into the read buffer
 * (replacing it) and shows them: 0; 8 without a device; 115 when memory
 * runs out; 1118 when the engine read fails. */
MORIX_EXPORT int OrvelReadMemory(SDMDevice *device, uint32_t address, int32_t size);

/* Writes `byteCount` bytes to engine memory at `address`: from `data`
 * (`dataSize` bytes; when `data` is the read buffer the write consumes it),
 * or without data from a zero-filled block of the read buffer's size.
 * 0; 8 without a device; 115 when memory runs out; 1119 when the engine
 * write fails, and, with no engine call, when the byte count is negative
 * or exceeds the data given or the data exceeds 32,768 bytes. */
MORIX_EXPORT int OrvelDiagnosticsWriteMemory(SDMDevice *device, const uint8_t *data, int32_t dataSize,
                                             uint32_t address, int32_t byteCount);
/* Writes the read buffer (OrvelDiagnosticsWriteMemory with the read buffer
 * and its size). */
MORIX_EXPORT int OrvelWriteMemory(SDMDevice *device, uint32_t address, int32_t byteCount);
/* Reads `size` bytes from `address`; with `modify` non-zero puts the
 * "--Bytes" option into the byte at the "--Offset" option; writes the block
 * back. The first failing step's result. */
MORIX_EXPORT int OrvelWriteMemoryCmdLine(SDMDevice *device, uint32_t address, int32_t size, int modify);

/* Puts the low byte of `value` at `offset` of the read buffer (a buffer of
 * zeros of the read size when there is none): 0; 1122 for an offset outside
 * the read size; 115 when memory runs out. */
MORIX_EXPORT int ModifyOrvelMemoryBuf(int32_t value, int32_t offset);

/* The read size (g_iRetBufSize). */
MORIX_EXPORT int32_t GetOrvelBufSize(void);
/* Frees the read buffer and forgets it (the read size stays). Returns the
 * read buffer as it is afterwards: null. */
MORIX_EXPORT uint8_t *FreeOrvelMemoryBuf(void);

#ifdef __cplusplus
}
#endif

#endif
