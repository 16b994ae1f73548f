// Blowfish block cipher and the hexadecimal text cipher over it.
#include "morix/blowfish.h"

#include "blowfish_tables.h"
#include "secrets.h"

#include "morix/corelog.h"
#include "morix_boundary.h"

#include "brenik/byteorder.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
const uint8_t g_aEncryptionKey[MORIX_ENCRYPTION_KEY_LENGTH] = {0x5a, 0x13, 0xc7, 0xe2, 0x90, 0x6b, 0x4d};
const int g_iEncryptionKeyLength = MORIX_ENCRYPTION_KEY_LENGTH;
}

namespace {

constexpr std::uint32_t kBlockSize = 8;

// Each byte of x, highest first, picks a word from its own S-box. The additions rely on unsigned
// wrap-around at 32 bits.
std::uint32_t round_function(const BLOWFISH_CTX* ctx, std::uint32_t x) {
    const std::uint32_t a = ctx->S[0][(x >> 24) & 0xFF];
    const std::uint32_t b = ctx->S[1][(x >> 16) & 0xFF];
    const std::uint32_t c = ctx->S[2][(x >> 8) & 0xFF];
    const std::uint32_t d = ctx->S[3][x & 0xFF];
    return ((a + b) ^ c) + d;
}

using brenik::be::load32;
using brenik::be::store32;

using BlockFn = void (*)(const BLOWFISH_CTX*, uint8_t*, uint32_t, const uint8_t*, uint32_t);

// Handles whole blocks only and stops at BLOWFISH_MAX_BLOCKS. The result is the number of bytes
// processed, so a length of 20 gives 16 and the last 4 bytes of out are left untouched.
std::uint16_t run_buffer(BlockFn fn, const BLOWFISH_CTX* ctx, std::uint8_t* out, const std::uint8_t* in,
                         std::uint32_t length) {
    const std::uint32_t blocks = std::min(length / kBlockSize, BLOWFISH_MAX_BLOCKS);
    for (std::uint32_t i = 0; i < blocks; ++i) fn(ctx, out, i * kBlockSize, in, i * kBlockSize);
    return static_cast<std::uint16_t>(blocks * kBlockSize);
}

char hex_digit(unsigned v) { return "0123456789abcdef"[v & 0xF]; }

// A character that is not a hex digit counts as 0 and does not stop the conversion, so callers get
// no sign of malformed text.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;
}

// The text cipher's key: the secrets file's key when it has a valid one,
// else the built-in key, so older ciphertexts stay readable.
void key_text_cipher(BLOWFISH_CTX* ctx) {
    // The choice is made anew on each call, for encryption and decryption alike, so a text
    // decrypts properly only under the same choice it was encrypted with.
    if (const auto key = morix::secrets::cipher_key()) {
        BlowfishInit(ctx, key->data(), static_cast<int16_t>(key->size()));
        return;
    }
    CoreLogMessage(MESSAGE_TYPE_WARNING, "Text cipher: no installation key, using the built-in key");
    BlowfishInit(ctx, g_aEncryptionKey, static_cast<int16_t>(g_iEncryptionKeyLength));
}

}  // namespace

extern "C" {

// Builds the key schedule in place: load the initial tables, XOR the key into P, then overwrite P
// and the S-boxes with cipher output. The order is part of the result, because each encryption
// already uses the entries replaced before it.
void BlowfishInit(BLOWFISH_CTX* context, const uint8_t* key, int16_t keyLength) {
    using namespace morix::blowfish_tables;
    std::copy(kInitialP.begin(), kInitialP.end(), context->P);
    std::copy(kInitialS0.begin(), kInitialS0.end(), context->S[0]);
    std::copy(kInitialS1.begin(), kInitialS1.end(), context->S[1]);
    std::copy(kInitialS2.begin(), kInitialS2.end(), context->S[2]);
    std::copy(kInitialS3.begin(), kInitialS3.end(), context->S[3]);
    // A missing key, or a length outside 1 to BLOWFISH_MAX_KEY_LENGTH, ends here with only the
    // initial tables loaded and no key mixed in.
    if (key == nullptr || keyLength < 1 || keyLength > BLOWFISH_MAX_KEY_LENGTH) return;
    const auto length = static_cast<std::size_t>(keyLength);
    std::size_t j = 0;
    for (auto& p : context->P) {
        std::uint32_t data = 0;
        // Key bytes fill each word from the top and wrap around at the end of the key. With a
        // 7-byte key the first word takes bytes 0 to 3, the second bytes 4, 5, 6 and 0.
        for (int k = 0; k < 4; ++k) {
            data = (data << 8) | key[j];
            j = (j + 1) % length;
        }
        p ^= data;
    }
    // The pair starts at zero and is never reset: each encryption takes the previous output as its
    // input, through P and on into the S-boxes.
    std::uint32_t left = 0;
    std::uint32_t right = 0;
    for (std::size_t i = 0; i < BLOWFISH_ROUNDS + 2; i += 2) {
        BlowfishEncrypt(context, &left, &right);
        context->P[i] = left;
        context->P[i + 1] = right;
    }
    for (auto& box : context->S) {
        for (std::size_t i = 0; i < 256; i += 2) {
            BlowfishEncrypt(context, &left, &right);
            box[i] = left;
            box[i + 1] = right;
        }
    }
}

void BlowfishEncrypt(const BLOWFISH_CTX* context, uint32_t* left, uint32_t* right) {
    std::uint32_t l = *left;
    std::uint32_t r = *right;
    for (int i = 0; i < BLOWFISH_ROUNDS; ++i) {
        l ^= context->P[i];
        r ^= round_function(context, l);
        std::swap(l, r);
    }
    // The loop also swaps after its last round. Swapping back puts the halves where the two
    // remaining P entries expect them.
    std::swap(l, r);
    r ^= context->P[BLOWFISH_ROUNDS];
    l ^= context->P[BLOWFISH_ROUNDS + 1];
    *left = l;
    *right = r;
}

// Same structure as BlowfishEncrypt with the P entries taken from last to first. The round
// function needs no inverse, since its output is only XORed in and the same XOR cancels it.
void BlowfishDecrypt(const BLOWFISH_CTX* context, uint32_t* left, uint32_t* right) {
    std::uint32_t l = *left;
    std::uint32_t r = *right;
    for (int i = BLOWFISH_ROUNDS + 1; i > 1; --i) {
        l ^= context->P[i];
        r ^= round_function(context, l);
        std::swap(l, r);
    }
    std::swap(l, r);
    r ^= context->P[1];
    l ^= context->P[0];
    *left = l;
    *right = r;
}

// Both halves are loaded before either is stored, so out and in may be the same block. The byte
// order is big-endian whatever the host uses.
void BlowfishEncryptBlock(const BLOWFISH_CTX* context, uint8_t* out, uint32_t outOffset, const uint8_t* in,
                          uint32_t inOffset) {
    std::uint32_t l = load32(in + inOffset);
    std::uint32_t r = load32(in + inOffset + 4);
    BlowfishEncrypt(context, &l, &r);
    store32(out + outOffset, l);
    store32(out + outOffset + 4, r);
}

void BlowfishDecryptBlock(const BLOWFISH_CTX* context, uint8_t* out, uint32_t outOffset, const uint8_t* in,
                          uint32_t inOffset) {
    std::uint32_t l = load32(in + inOffset);
    std::uint32_t r = load32(in + inOffset + 4);
    BlowfishDecrypt(context, &l, &r);
    store32(out + outOffset, l);
    store32(out + outOffset + 4, r);
}

uint16_t BlowfishEncryptBuffer(const BLOWFISH_CTX* context, uint8_t* out, const uint8_t* in, uint32_t length) {
    return run_buffer(BlowfishEncryptBlock, context, out, in, length);
}

uint16_t BlowfishDecryptBuffer(const BLOWFISH_CTX* context, uint8_t* out, const uint8_t* in, uint32_t length) {
    return run_buffer(BlowfishDecryptBlock, context, out, in, length);
}

// The caller provides 2 * count + 1 characters; the memset supplies the terminator. The high half
// of a byte comes first, so 0xA7 becomes "a7".
void ConvertByteArrayToEncodedString(char* out, const uint8_t* bytes, uint32_t count) {
    std::memset(out, 0, 2 * static_cast<std::size_t>(count) + 1);
    for (uint32_t i = 0; i < count; ++i) {
        out[2 * i] = hex_digit(bytes[i] >> 4);
        out[2 * i + 1] = hex_digit(bytes[i]);
    }
}

// A single digit left at the end becomes a byte of its own: "abc" gives 0xAB and 0x0C. The caller
// therefore needs (length + 1) / 2 bytes of room.
void ConvertEncodedStringToByteArray(uint8_t* bytes, const char* text) {
    const std::size_t length = std::strlen(text);
    for (std::size_t i = 0; i < length; i += 2) {
        int value = hex_value(text[i]);
        if (i + 1 < length) value = value * 16 + hex_value(text[i + 1]);
        bytes[i / 2] = static_cast<uint8_t>(value);
    }
}

// Output is the hex form of the zero-padded text, so out must hold 2 * n + 1 characters: a
// 5-character text pads to 8 bytes and needs 17.
int CoreEncryptHexBuffer(char* out, const char* text) {
    if (out == nullptr || text == nullptr || text[0] == '\0') return -1;
    const std::size_t length = std::strlen(text);
    // Rounds up to whole blocks: 8 stays 8, 9 becomes 16.
    const std::size_t n = (length + kBlockSize - 1) / kBlockSize * kBlockSize;
    // Refused up front because the buffer call would stop at the block limit and leave the rest of
    // the result unencrypted zeros.
    if (n / kBlockSize > BLOWFISH_MAX_BLOCKS) return -1;
    return morix::at_c_boundary<morix::CoreOutcomes>([&]() -> int {
        std::vector<std::uint8_t> plain(n, 0);
        std::vector<std::uint8_t> cipher(n, 0);
        std::memcpy(plain.data(), text, length);
        BLOWFISH_CTX ctx{};
        key_text_cipher(&ctx);
        BlowfishEncryptBuffer(&ctx, cipher.data(), plain.data(), static_cast<uint32_t>(n));
        ConvertByteArrayToEncodedString(out, cipher.data(), static_cast<uint32_t>(n));
        return 0;
    });
}

// Writes only whole decrypted blocks, so 32 digits give 16 bytes in out. No terminator is added
// beyond the zero padding that the decrypted text itself carries.
int CoreDecryptHexBuffer(char* out, const char* hexText, int hexLength) {
    if (out == nullptr || hexText == nullptr || hexLength < 0) return -1;
    const std::size_t n = static_cast<std::size_t>(hexLength) / 2;
    if (n / kBlockSize > BLOWFISH_MAX_BLOCKS) return -1;
    return morix::at_c_boundary<morix::CoreOutcomes>([&]() -> int {
        std::vector<std::uint8_t> bytes(n, 0);
        // Only the given length of the text is read, whatever follows it.
        const std::string digits(hexText, strnlen(hexText, static_cast<std::size_t>(hexLength)));
        std::vector<std::uint8_t> converted((digits.size() + 1) / 2 + 1, 0);
        ConvertEncodedStringToByteArray(converted.data(), digits.c_str());
        // If the text ends before hexLength, the remaining bytes stay zero. With an odd hexLength
        // the leftover digit is cut off by the smaller of the two sizes.
        std::copy_n(converted.begin(), std::min(n, converted.size()), bytes.begin());
        BLOWFISH_CTX ctx{};
        key_text_cipher(&ctx);
        BlowfishDecryptBuffer(&ctx, reinterpret_cast<uint8_t*>(out), bytes.data(), static_cast<uint32_t>(n));
        return 0;
    });
}

}  // extern "C"
