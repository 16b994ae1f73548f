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

/* Tool engine status numbers returned by these helpers besides the shared
 * ones (MORIX_TOOL_OUT_OF_MEMORY, MORIX_TOOL_BAD_WWN_TEXT,
 * MORIX_TOOL_BAD_PORT_ID_TEXT). */
#define MORIX_UTIL_BAD_HEX 135
#define MORIX_UTIL_EXT_MISMATCH 140

/* Size of the static buffers of right(), left() and mid(). */
#define MORIX_SUBSTRING_BUFFER_SIZE 1024

/* Parsers of identifiers and numbers. */
int WWNatoi(const char* text, unsigned char* wwn);          /* wwn: 8 bytes */
int PortIDatoi(const char* text, unsigned char* portId);    /* portId: 3 bytes */
int CheckNumber(const char* text);
int CheckLunID(const char* text);
int ValidateBinaryString(const char* text);
int bin2dec(const char* text);
/* `output` receives exactly maxLength bytes: the digits, then zeros. */
int ValidateHexInput(const char* text, char* output, int maxLength);
int CheckHexNumber(const char* text);
/* `bytes` must hold one byte per hexadecimal pair of the text. */
int FillDataPattern(const char* text, unsigned char* bytes);
int BuildHexStr(const char* text, unsigned char* bytes, int size);
uint32_t hexToDec(const char* text);
int64_t HexToLong(const char* text);
int32_t hexToDec2(const char* text);
uint64_t HexToULong(const char* text);
uint64_t HexToULong64(const char* text);
uint32_t TrimHexString(const char* text);

/* Converters to text. */
int int2hex(uint32_t value, char* buffer, int size);
char* DecToHex(int value, char* buffer);                    /* buffer: 3 bytes */
char* itoa(int value, char* buffer, int base);
char* ConvertAsciiStrToHexStr(char* output, const char* text, int length, int flag);
int GetStringWWN(const unsigned char* bytes, char* output, int size);
int GetStringPortID(const unsigned char* bytes, char* output, int size);
float intBitsToFloat(int32_t bits);

/* Comparison and search. */
int striscmp(const char* a, const char* b);
char* strnistr(const char* haystack, const char* needle, int n);
char* strtolower(char* text);
char* strtoupper(char* text);
char* strtolwr(char* text);

/* Trimming and cleaning. */
void RTrim(char* text);
void LTrim(char* text);
void Trim(char* text);
char* RTrimBuf(char* text, char c);
char* LTrimBuf(char* text, char c);
char* TrimBuf(char* text, char c);
/* Cleaning copies: `output` holds the input's length plus one byte. */
int CleanStr(const char* input, char* output);
int CleanStr2(const char* input, char* output);
int CleanStr3(const char* input, char* output);
int CleanDeviceStr(const char* input, char* output);
/* The model-text cleaner; `output` holds the input's length plus the longest
 * OEM suffix (MORIX_OEM_SUFFIX_MAX) plus one byte. */
#define MORIX_OEM_SUFFIX_MAX 8
int StripEndWhiteSpace(const char* input, char* output);

/* File names. */
char* GetFileExtension(const char* name, char* extension);
int CheckFileExtension(const char* a, const char* b);
int GetFileNameNoExtension(char* name, int size);

/* Substrings and buffers. */
char* substring(const char* text, int start, int count);    /* release with CoreFree */
char* right(const char* text, int n);
char* left(const char* text, int n);
char* mid(const char* text, int start, int n);
int StrSafeCat(char* destination, int size, const char* text);
int StringToArray(const char* text, int length, unsigned char* bytes);

#ifdef __cplusplus
}

#include <array>
#include <cstdio>

namespace morix {

// "aa:bb:cc:dd:ee:ff:00:11": an 8-byte world-wide name as the displays and
// logs show it.
using ColonWwn = std::array<char, 24>;
inline ColonWwn colon_wwn(const uint8_t* wwn) {
    ColonWwn text{};
    std::snprintf(text.data(), text.size(), "%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x", wwn[0], wwn[1], wwn[2],
                  wwn[3], wwn[4], wwn[5], wwn[6], wwn[7]);
    return text;
}

}  // namespace morix
#endif

#endif
