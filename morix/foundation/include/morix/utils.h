/* Text and number helpers of the tool engine: WWN and port-ID parsers,
 * hexadecimal, decimal and binary texts, case-blind comparison, trimming,
 * cleaning copies, file-name extensions and small substring helpers.
 *
 * Texts are zero-terminated byte strings; character classes are those of
 * the C locale. Status results are 0 for success and -1 for a bad argument
 * unless a function says otherwise. */
#ifndef MORIX_UTILS_H
#define MORIX_UTILS_H

#include <stdint.h>

#include "morix/morix_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Size of the static buffers of right(), left() and mid(). */
#define MORIX_SUBSTRING_BUFFER_SIZE 1024

/* Parsers of identifiers and numbers. */
MORIX_EXPORT int WWNatoi(const char* text, unsigned char* wwn);       /* wwn: 8 bytes */
MORIX_EXPORT int PortIDatoi(const char* text, unsigned char* portId); /* portId: 3 bytes */
/* The value of a text of decimal digits only; -1 for a missing text, any
 * other character or a value above 2147483647. An empty text reads 0.
 * CheckLunID is the same rule. */
MORIX_EXPORT int CheckNumber(const char* text);
MORIX_EXPORT int CheckLunID(const char* text);
MORIX_EXPORT int ValidateBinaryString(const char* text);
MORIX_EXPORT int bin2dec(const char* text);
/* `output` receives exactly maxLength bytes: the digits, then zeros. */
MORIX_EXPORT int ValidateHexInput(const char* text, char* output, int maxLength);
MORIX_EXPORT int CheckHexNumber(const char* text);
/* `bytes` must hold one byte per hexadecimal pair of the text. */
MORIX_EXPORT int FillDataPattern(const char* text, unsigned char* bytes);
MORIX_EXPORT int BuildHexStr(const char* text, unsigned char* bytes, int size);
MORIX_EXPORT uint32_t hexToDec(const char* text);
MORIX_EXPORT int64_t HexToLong(const char* text);
MORIX_EXPORT int32_t hexToDec2(const char* text);
MORIX_EXPORT uint64_t HexToULong(const char* text);
MORIX_EXPORT uint64_t HexToULong64(const char* text);
MORIX_EXPORT uint32_t TrimHexString(const char* text);

/* Converters to text. */
MORIX_EXPORT int int2hex(uint32_t value, char* buffer, int size);
MORIX_EXPORT char* DecToHex(int value, char* buffer); /* buffer: 3 bytes */
MORIX_EXPORT char* itoa(int value, char* buffer, int base);
MORIX_EXPORT char* ConvertAsciiStrToHexStr(char* output, const char* text, int length, int flag);
MORIX_EXPORT int GetStringWWN(const unsigned char* bytes, char* output, int size);
MORIX_EXPORT int GetStringPortID(const unsigned char* bytes, char* output, int size);
MORIX_EXPORT float intBitsToFloat(int32_t bits);

/* Comparison and search. */
MORIX_EXPORT int striscmp(const char* a, const char* b);
MORIX_EXPORT char* strnistr(const char* haystack, const char* needle, int n);
MORIX_EXPORT char* strtolower(char* text);
MORIX_EXPORT char* strtoupper(char* text);
MORIX_EXPORT char* strtolwr(char* text);

/* Trimming and cleaning. */
MORIX_EXPORT void RTrim(char* text);
MORIX_EXPORT void LTrim(char* text);
MORIX_EXPORT void Trim(char* text);
MORIX_EXPORT char* RTrimBuf(char* text, char c);
MORIX_EXPORT char* LTrimBuf(char* text, char c);
MORIX_EXPORT char* TrimBuf(char* text, char c);
/* Cleaning copies: `output` holds the input's length plus one byte. */
MORIX_EXPORT int CleanStr(const char* input, char* output);
MORIX_EXPORT int CleanStr2(const char* input, char* output);
MORIX_EXPORT int CleanStr3(const char* input, char* output);
MORIX_EXPORT int CleanDeviceStr(const char* input, char* output);
/* The model-text cleaner; `output` holds the input's length plus the longest
 * OEM suffix (MORIX_OEM_SUFFIX_MAX) plus one byte. */
#define MORIX_OEM_SUFFIX_MAX 8
MORIX_EXPORT int StripEndWhiteSpace(const char* input, char* output);

/* File names. */
MORIX_EXPORT char* GetFileExtension(const char* name, char* extension);
MORIX_EXPORT int CheckFileExtension(const char* a, const char* b);
MORIX_EXPORT int GetFileNameNoExtension(char* name, int size);

/* Substrings and buffers. */
MORIX_EXPORT char* substring(const char* text, int start, int count); /* release with CoreFree */
MORIX_EXPORT char* right(const char* text, int n);
MORIX_EXPORT char* left(const char* text, int n);
MORIX_EXPORT char* mid(const char* text, int start, int n);
MORIX_EXPORT int StrSafeCat(char* destination, int size, const char* text);
MORIX_EXPORT int StringToArray(const char* text, int length, unsigned char* bytes);

#ifdef __cplusplus
}
#endif

#endif
