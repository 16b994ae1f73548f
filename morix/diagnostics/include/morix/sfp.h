/* The transceiver image and its decoding. An image is the 512 bytes of a
 * port transceiver's two management pages: the serial-ID page (two-wire
 * address A0h) in bytes 0-255 and the diagnostics page (A2h) in bytes
 * 256-511, so A2h byte n is image byte 256 + n. One field table describes
 * every field of both pages (place, length, label, XML element, decoding);
 * the code tables name the values and bits of the coded fields. The tables
 * are constant; the operations read an image the caller holds and never
 * read past the size the caller gives (a row whose bytes do not lie inside
 * the size is not read). */
#ifndef MORIX_SFP_H
#define MORIX_SFP_H

#include "morix/morix_types.h"

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SFP_PAGE_SIZE 256u
#define SFP_IMAGE_SIZE 512u
/* Image position of A2h byte n. */
#define SFP_A2_OFFSET(n) (SFP_PAGE_SIZE + (n))

/* A code row: a byte value (byte tables) or a bit mask (bit tables and the
 * media code tables), its label, its XML open and close texts. Value
 * 0xFFFF ends a table; in a byte table that row is also the default row
 * whose texts a byte without a row of its own takes. Bit tables of the
 * bit-line fields carry the element name in angle brackets as open and
 * close texts; byte tables carry the element's content as open text; the
 * other tables carry labels only (empty XML texts). */
typedef struct _SFPCodeTableEntry {
    uint16_t Value;
    const char *Label;
    const char *XmlOpen;
    const char *XmlClose;
} SFPCodeTableEntry;

#define SFP_CODE_END 0xFFFFu

/* A field-table row. Offset: image position of the field's first byte, or
 * SFP_FIELD_HEADING / SFP_FIELD_END. Label: the text-view label and lookup
 * key (empty for continuation rows). XmlOpen: "<Element>" (a heading's
 * bare element name); XmlClose: "</Element>" (empty for headings and
 * continuation rows). CodeTable: null when the field has none. */
typedef struct _SFPFieldEntry {
    int16_t Offset;
    const char *Label;
    const char *XmlOpen;
    const char *XmlClose;
    const SFPCodeTableEntry *CodeTable;
    uint16_t Length;
    uint16_t Kind;
} SFPFieldEntry;

#define SFP_FIELD_HEADING ((int16_t)-2) /* 0xFFFE */
#define SFP_FIELD_END ((int16_t)-1)     /* 0xFFFF */

/* Decoding kinds of a field row. */
#define SFP_KIND_BIT_CODE 92u   /* one byte: its set bits named as one list */
#define SFP_KIND_HEADING 93u    /* no data: opens a section */
#define SFP_KIND_SKIPPED 94u    /* reserved bytes, not shown */
#define SFP_KIND_BIT_TABLE 95u  /* one byte: one line per code row with that bit */
#define SFP_KIND_BYTE_TABLE 96u /* one byte looked up in its code table */
#define SFP_KIND_FOUR_BYTES 97u /* one hexadecimal number, first byte first */
#define SFP_KIND_TWO_BYTES 98u  /* one hexadecimal number, first byte first */
#define SFP_KIND_RAW 99u        /* hexadecimal bytes, eight to a line */
#define SFP_KIND_TEXT 100u      /* ASCII characters */

/* 3 headings, 120 fields and the end row. */
#define SFP_FIELD_ROWS 124
MORIX_EXPORT extern const SFPFieldEntry FieldIndxTable[SFP_FIELD_ROWS];

/* Text sizes (with the terminator). A text field is shown and copied up to
 * SFP_ASCII_TEXT_SIZE - 1 characters; a byte-table label up to
 * SFP_BYTE_TABLE_TEXT_SIZE - 1; a set-bit list fits SFP_BIT_NAMES_SIZE. */
#define SFP_ASCII_TEXT_SIZE 32u
#define SFP_BYTE_TABLE_TEXT_SIZE 32u
#define SFP_BIT_NAMES_SIZE 512u

/* Code tables, each ended by its 0xFFFF row. */
/* Bit tables of the bit-code fields (A0h bytes 7, 8, 9, 10, 62). */
MORIX_EXPORT extern const SFPCodeTableEntry FCLinkLengthTbl[];
MORIX_EXPORT extern const SFPCodeTableEntry FCTransTechTbl[];
MORIX_EXPORT extern const SFPCodeTableEntry FCTransMediaTbl[];
MORIX_EXPORT extern const SFPCodeTableEntry FCSpeedTbl[];
MORIX_EXPORT extern const SFPCodeTableEntry FCSpeed2Tbl[];
/* Media code tables (short codes of the media information block). */
MORIX_EXPORT extern const SFPCodeTableEntry FCLinkLengthCodeTbl[];
MORIX_EXPORT extern const SFPCodeTableEntry FCTransTechCodeTbl[];
MORIX_EXPORT extern const SFPCodeTableEntry FCTransMediaCodeTbl[];
MORIX_EXPORT extern const SFPCodeTableEntry FCSpeedCodeTbl[];
MORIX_EXPORT extern const SFPCodeTableEntry FCSpeed2CodeTbl[];
MORIX_EXPORT extern const SFPCodeTableEntry EthernetTypeTbl[];
/* Bit tables of the bit-line fields. */
MORIX_EXPORT extern const SFPCodeTableEntry OptionsByte64Tbl[];
MORIX_EXPORT extern const SFPCodeTableEntry OptionsByte65Tbl[];
MORIX_EXPORT extern const SFPCodeTableEntry DiagMonitorTbl[];
MORIX_EXPORT extern const SFPCodeTableEntry EnhancedOptTbl[];
MORIX_EXPORT extern const SFPCodeTableEntry StatusCtrl110Tbl[];
MORIX_EXPORT extern const SFPCodeTableEntry StatusCtrl111Tbl[];
MORIX_EXPORT extern const SFPCodeTableEntry StatusCtrl112Tbl[];
MORIX_EXPORT extern const SFPCodeTableEntry StatusCtrl113Tbl[];
MORIX_EXPORT extern const SFPCodeTableEntry StatusCtrl116Tbl[];
MORIX_EXPORT extern const SFPCodeTableEntry StatusCtrl117Tbl[];
MORIX_EXPORT extern const SFPCodeTableEntry StatusCtrl118Tbl[];
MORIX_EXPORT extern const SFPCodeTableEntry StatusCtrl119Tbl[];
MORIX_EXPORT extern const SFPCodeTableEntry StatusCtrl130Tbl[];
MORIX_EXPORT extern const SFPCodeTableEntry StatusCtrl133Tbl[];
MORIX_EXPORT extern const SFPCodeTableEntry LSNCtrl245Tbl[];
/* Byte tables (their end row is the default row). */
MORIX_EXPORT extern const SFPCodeTableEntry IdentifierTbl[];
MORIX_EXPORT extern const SFPCodeTableEntry ExtIdentifierTbl[];
MORIX_EXPORT extern const SFPCodeTableEntry ConnectorTbl[];
MORIX_EXPORT extern const SFPCodeTableEntry EthernetSpeedTbl[];
MORIX_EXPORT extern const SFPCodeTableEntry EncodingTbl[];
MORIX_EXPORT extern const SFPCodeTableEntry RateIdentifierTbl[];
MORIX_EXPORT extern const SFPCodeTableEntry ExtComplianceCodesTbl[];
MORIX_EXPORT extern const SFPCodeTableEntry SFF8472Tble[];

/* The detail view: every field of the image in table order, as console
 * text or, with the XML switch set, as XML lines; the walk ends at the end
 * row or at the first row that does not lie inside `size`. */
MORIX_EXPORT void PrintSFP(const uint8_t *image, uint16_t size);

/* The first row (before the end row) whose label equals `label`, any case,
 * and whose bytes lie inside `size`; null when none. */
MORIX_EXPORT const SFPFieldEntry *GetFieldEntry(const uint8_t *image, uint16_t size, const char *label);

/* The value of the row at `offset` as text by `kind` into `out` (of
 * `outSize` bytes, the text cut to fit): 97 eight and 98 four lower-case
 * hexadecimal digits, first byte first; 100 the field's text. Any other
 * kind, no row at that offset or a row outside `size` leaves `out`
 * unchanged. `codes` is not consulted. Returns `out`. */
MORIX_EXPORT char *GetFieldData(const uint8_t *image, uint16_t size, const SFPCodeTableEntry *codes, uint16_t kind,
                                uint16_t offset, char *out, size_t outSize);

/* With `print` clear: the field's last byte (the byte itself for the
 * one-byte fields it serves). With `print` set: prints each byte as "0x%02x"
 * and returns 0. 0 without a row, an image or when the row lies outside
 * `size`. */
MORIX_EXPORT uint32_t GetRawData(const SFPFieldEntry *row, const uint8_t *image, uint16_t size, int print);

/* GetRawData (print clear) of the row GetFieldEntry finds; 0 when none. */
MORIX_EXPORT uint32_t getDataValue(const uint8_t *image, uint16_t size, const char *label);

/* The byte at the row's offset + `index` as two lower-case hexadecimal
 * digits into `out` (of `outSize` bytes); `out` unchanged when a pointer
 * is missing or the byte lies outside the field or `size`. `count` is not
 * used. Returns `out`. */
MORIX_EXPORT char *GetByteData(const SFPFieldEntry *row, const uint8_t *image, uint16_t size, uint16_t count,
                               uint16_t index, char *out, size_t outSize);

/* The field's bytes (cut to `outSize` - 1) and a zero byte into `out`; "0"
 * when none of them is a letter or a digit. Returns `out` (unchanged when
 * a pointer is missing or the row lies outside `size`). */
MORIX_EXPORT char *GetAsciiData(const SFPFieldEntry *row, const uint8_t *image, uint16_t size, char *out,
                                size_t outSize);

/* The names of the set bits of the field's byte through `codes` into `out`
 * (of `outSize` bytes, SFP_BIT_NAMES_SIZE holds any list): with `join` set
 * every matching label, else the label read as the greatest decimal
 * number (the later of equals), each followed by one blank; empty when the
 * byte is 0 or no row matches. Returns `out` (unchanged when a pointer is
 * missing or the row lies outside `size`). */
MORIX_EXPORT char *GetBitDataCodeTable(const SFPFieldEntry *row, const uint8_t *image, uint16_t size,
                                       const SFPCodeTableEntry *codes, char *out, size_t outSize, int join);

/* 1 when the field found by `label` has a code table and its byte shares
 * a bit with `mask`, else 0. */
MORIX_EXPORT uint32_t GetSFPTableBitValue(const uint8_t *image, uint16_t size, const char *label, uint32_t mask);

/* Field printers of the detail view, one per kind: nothing without a row
 * or an image, or when the row lies outside `size`. PrintByteData prints
 * `count` (4 or 2) bytes, at most the field's. PrintBitTableDataCode
 * forms the set-bit list in `text` (of `textSize` bytes). */
MORIX_EXPORT void PrintRawData(const SFPFieldEntry *row, const uint8_t *image, uint16_t size);
MORIX_EXPORT void PrintByteData(const SFPFieldEntry *row, const uint8_t *image, uint16_t size, uint16_t count);
MORIX_EXPORT void PrintByteTableData(const SFPFieldEntry *row, const uint8_t *image, uint16_t size);
MORIX_EXPORT void PrintBitTableData(const SFPFieldEntry *row, const uint8_t *image, uint16_t size);
MORIX_EXPORT void PrintBitTableDataCode(const SFPFieldEntry *row, const uint8_t *image, uint16_t size, char *text,
                                        size_t textSize);
MORIX_EXPORT void PrintAsciiData(const SFPFieldEntry *row, const uint8_t *image, uint16_t size);

/* The label of the code row whose value equals the field's byte (the
 * default row when none does) into `out` (of `outSize` bytes). Returns
 * `out` (unchanged when a pointer is missing or the row lies outside
 * `size`). */
MORIX_EXPORT char *GetByteTableDataCode(const SFPFieldEntry *row, const uint8_t *image, uint16_t size,
                                        const SFPCodeTableEntry *codes, char *out, size_t outSize);
/* The same label in a new zero-filled SFP_BYTE_TABLE_TEXT_SIZE-byte text
 * (CoreZMalloc; the caller frees it with CoreFree); in XML mode the
 * field's close text is printed. Null when a pointer is missing, the row
 * lies outside `size` or no memory is left. */
MORIX_EXPORT char *PrintByteTableDataCode(const SFPFieldEntry *row, const uint8_t *image, uint16_t size,
                                          const SFPCodeTableEntry *codes);

#ifdef __cplusplus
}
#endif

#endif
