/* The Blowfish block cipher (64-bit blocks, 16 rounds) and the hexadecimal
 * text cipher built on it. */
#ifndef MORIX_BLOWFISH_H
#define MORIX_BLOWFISH_H

#include "morix/morix_types.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define BLOWFISH_ROUNDS 16
#define BLOWFISH_MAX_KEY_LENGTH 56
/* Most blocks one buffer call ciphers. */
#define BLOWFISH_MAX_BLOCKS 32767u

typedef struct BLOWFISH_CTX {
    uint32_t P[BLOWFISH_ROUNDS + 2];
    uint32_t S[4][256];
} BLOWFISH_CTX;

/* Fixed key of the hexadecimal text cipher, unless the installation's
 * secrets file gives another. */
#define MORIX_ENCRYPTION_KEY_LENGTH 7
MORIX_EXPORT extern const uint8_t g_aEncryptionKey[MORIX_ENCRYPTION_KEY_LENGTH];
MORIX_EXPORT extern const int g_iEncryptionKeyLength;

/* Key lengths outside 1..56 leave the context with the initial tables. */
MORIX_EXPORT void BlowfishInit(BLOWFISH_CTX *context, const uint8_t *key, int16_t keyLength);
MORIX_EXPORT void BlowfishEncrypt(const BLOWFISH_CTX *context, uint32_t *left, uint32_t *right);
MORIX_EXPORT void BlowfishDecrypt(const BLOWFISH_CTX *context, uint32_t *left, uint32_t *right);
MORIX_EXPORT void BlowfishEncryptBlock(const BLOWFISH_CTX *context, uint8_t *out, uint32_t outOffset, const uint8_t *in,
                                       uint32_t inOffset);
MORIX_EXPORT void BlowfishDecryptBlock(const BLOWFISH_CTX *context, uint8_t *out, uint32_t outOffset, const uint8_t *in,
                                       uint32_t inOffset);
/* Electronic-codebook mode over whole blocks (at most BLOWFISH_MAX_BLOCKS);
 * a trailing partial block is ignored. Returns the bytes processed. */
MORIX_EXPORT uint16_t BlowfishEncryptBuffer(const BLOWFISH_CTX *context, uint8_t *out, const uint8_t *in,
                                            uint32_t length);
MORIX_EXPORT uint16_t BlowfishDecryptBuffer(const BLOWFISH_CTX *context, uint8_t *out, const uint8_t *in,
                                            uint32_t length);

/* `out` holds 2 * count + 1 characters. */
MORIX_EXPORT void ConvertByteArrayToEncodedString(char *out, const uint8_t *bytes, uint32_t count);
/* Two hexadecimal digits per byte; a final single digit makes one byte. */
MORIX_EXPORT void ConvertEncodedStringToByteArray(uint8_t *bytes, const char *text);
/* `out` holds at least 2 * n + 1 characters, n the text length rounded up
 * to a multiple of 8. */
MORIX_EXPORT int CoreEncryptHexBuffer(char *out, const char *text);
/* `out` holds at least hexLength / 2 bytes; no terminator is added. */
MORIX_EXPORT int CoreDecryptHexBuffer(char *out, const char *hexText, int hexLength);

#ifdef __cplusplus
}
static_assert(sizeof(BLOWFISH_CTX) == 4168);
#endif

#endif
