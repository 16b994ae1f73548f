/* Statistics field tables: where each field of a statistics block (an FCoE
 * engine reply, the converged adapter's DCE block) lies, how wide it is, how
 * it is shown and under which label and XML element; the decoder that
 * prints a block through a table as console lines or XML elements, the
 * field printers and a few value getters. Counters are unsigned
 * little-endian. */
#ifndef MORIX_ORVELSTATTABLE_H
#define MORIX_ORVELSTATTABLE_H

#include "morix/morix_types.h"

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Row offsets that are no byte offset. Compared with a block size an
 * offset counts as signed, so a title row never ends a print walk. */
#define STAT_FIELD_TITLE 0xFFFEu
#define STAT_FIELD_END 0xFFFFu

/* How a row is shown (its Type). */
#define STAT_TYPE_DATE_TIME 1u    /* the current time (network-interface printer only) */
#define STAT_TYPE_GROUP_CLOSE 89u /* DCBX XML group rows */
#define STAT_TYPE_GROUP_OPEN 90u
#define STAT_TYPE_BIT_NAMES 91u   /* the names of the set bits, through the code table */
#define STAT_TYPE_TITLE 92u       /* section title */
#define STAT_TYPE_RESERVED 93u    /* nothing */
#define STAT_TYPE_BIT_LINES 94u   /* one line per code-table bit */
#define STAT_TYPE_BYTE_TABLE 95u  /* the code-table name of the first byte */
#define STAT_TYPE_COUNTER64 96u   /* unsigned counter of 8 bytes */
#define STAT_TYPE_COUNTER32 97u   /* of 4 bytes */
#define STAT_TYPE_COUNTER16 98u   /* of 2 bytes */
#define STAT_TYPE_RAW 99u         /* raw bytes */
#define STAT_TYPE_ASCII 100u      /* ASCII text */

/* An ASCII field is shown and copied up to this many bytes. */
#define STAT_ASCII_MAX 31u
/* Room the callers of the bit-name texts give (Orvel_PrintBitTableDataCode,
 * Orvel_GetBitDataCodeTable, Orvel_GetFieldData with type 91): longer
 * texts are cut. Orvel_GetAsciiData's buffer needs STAT_ASCII_MAX + 1. */
#define STAT_BIT_NAMES_SIZE 256u
/* The text Orvel_PrintByteTableDataCode returns. */
#define STAT_BYTE_TABLE_TEXT_SIZE 32u

/* A code-table row: the byte value of a byte table or the bit mask of a
 * bit table, its label and XML texts. A row with Value 0xFFFF ends it. */
typedef struct _StatCodeTableEntry {
    uint16_t Value;
    const char *Label;
    const char *XmlOpen;
    const char *XmlClose;
} StatCodeTableEntry;

/* A field-table row. Offset: the field's byte offset, STAT_FIELD_TITLE or
 * STAT_FIELD_END. Label: the console label (a leading "\n" puts an empty
 * line before it). XmlOpenName: a field's complete opening tag, a title's
 * bare element name; XmlCloseName: a field's closing tag. CodeTable: the
 * value names of a bit-table or byte-table field (null otherwise). Width:
 * the field's bytes. Type: STAT_TYPE_*. A table is an array of rows read in
 * order up to its end row. */
typedef struct _StatFieldTable {
    uint16_t Offset;
    const char *Label;
    const char *XmlOpenName;
    const char *XmlCloseName;
    const StatCodeTableEntry *CodeTable;
    uint16_t Width;
    uint16_t Type;
    /* Bit fields of a value split into fields (the DCBX table); zero in
     * the statistics tables, and the printers here do not read them. */
    uint8_t BitField; /* 1 when the field is split into bit fields */
    uint32_t BitFieldCount;
    const uint32_t *BitLengths; /* widths, least significant field first */
    const char *const *BitDescriptions;
    const char *const *BitXmlNames;
} StatFieldTable;

/* Print a block of `size` bytes through `table`: every row in order until
 * the end row, or the first row whose offset (signed) is not below the
 * size, or the first field whose bytes would reach beyond the block; an
 * XML section still open is then closed. The four are one walk;
 * PrintNSLLIFStats also serves the date-and-time row. */
MORIX_EXPORT void PrintLIFStatisticsCPU(const uint8_t *data, uint16_t size, const StatFieldTable *table);
MORIX_EXPORT void PrintEthernetLIFStats(const uint8_t *data, uint16_t size, const StatFieldTable *table);
MORIX_EXPORT void PrintFCStatistics(const uint8_t *data, uint16_t size, const StatFieldTable *table);
MORIX_EXPORT void PrintNSLLIFStats(const uint8_t *data, uint16_t size, const StatFieldTable *table);

/* Field printers: one row against a data block that holds the row's bytes
 * (the walk above checks that; a caller of its own checks it too). Nothing
 * is printed without a row or data. Orvel_PrintByteData reads `count`
 * bytes (8, 4 or 2) whatever the row's width. */
MORIX_EXPORT void Orvel_PrintByteData(const StatFieldTable *row, const uint8_t *data, uint16_t count);
MORIX_EXPORT void Orvel_PrintRawData(const StatFieldTable *row, const uint8_t *data);
MORIX_EXPORT void Orvel_PrintByteTableData(const StatFieldTable *row, const uint8_t *data);
MORIX_EXPORT void Orvel_PrintBitTableData(const StatFieldTable *row, const uint8_t *data);
/* Writes the names of the set bits into `text` (STAT_BIT_NAMES_SIZE) and
 * prints them. */
MORIX_EXPORT void Orvel_PrintBitTableDataCode(const StatFieldTable *row, const uint8_t *data, char *text);
MORIX_EXPORT void Orvel_PrintAsciiData(const StatFieldTable *row, const uint8_t *data);

/* Getters. */
/* The byte at the row's offset + index as "%x" into `out` (at most `size`
 * characters with the terminator); `out` untouched without row or data.
 * The count is not used. */
MORIX_EXPORT char *Orvel_GetByteData(const StatFieldTable *row, const uint8_t *data, uint16_t count, uint16_t index,
                                     char *out, size_t size);
/* The field's bytes (at most STAT_ASCII_MAX) and a zero byte into `out`;
 * null without a row. */
MORIX_EXPORT char *Orvel_GetAsciiData(const StatFieldTable *row, const uint8_t *data, char *out);
/* The names of the set bits of the field's first byte, each followed by a
 * blank; with `join` clear only the last one. Null without a row. */
MORIX_EXPORT char *Orvel_GetBitDataCodeTable(const StatFieldTable *row, const uint8_t *data,
                                             const StatCodeTableEntry *codes, char *out, int join);
/* The label of the code row matching the field's first byte into `out`
 * (STAT_BYTE_TABLE_TEXT_SIZE; unchanged without a code table); null
 * without a row. */
MORIX_EXPORT char *Orvel_GetByteTableDataCode(const StatFieldTable *row, const uint8_t *data,
                                              const StatCodeTableEntry *codes, char *out);
/* A new STAT_BYTE_TABLE_TEXT_SIZE-byte text (CoreZMalloc; the caller frees
 * it with CoreFree) holding that label; null without a row or memory. */
MORIX_EXPORT char *Orvel_PrintByteTableDataCode(const StatFieldTable *row, const uint8_t *data,
                                                const StatCodeTableEntry *codes);
/* The first row (before the end row and the first row whose offset is not
 * below `limit`) whose label equals `name`, any case; null otherwise. */
MORIX_EXPORT const StatFieldTable *Orvel_GetFieldEntry(const uint8_t *data, uint16_t limit, const char *name,
                                                       const StatFieldTable *table);
/* The little-endian value of that row's field, 0 when none is found. */
MORIX_EXPORT uint64_t Orvel_getDataValue(const uint8_t *data, uint16_t limit, const char *name,
                                         const StatFieldTable *table);
/* With `print` set prints the field's bytes in ascending order and returns
 * 0; without, returns the field's little-endian value (its first 8 bytes). */
MORIX_EXPORT uint64_t Orvel_GetRawData(const StatFieldTable *row, const uint8_t *data, int print);
/* The value of the row at `offset` as text by `type` into `out`
 * (STAT_BIT_NAMES_SIZE): 91 bit names, 96/97/98 the "%x" texts of its 8, 4
 * or 2 bytes in ascending order, 100 its text. Returns `out`. */
MORIX_EXPORT char *Orvel_GetFieldData(const uint8_t *data, uint16_t limit, const StatCodeTableEntry *codes,
                                      uint16_t type, uint16_t offset, char *out, const StatFieldTable *table);

#ifdef __cplusplus
}
#endif

#endif
