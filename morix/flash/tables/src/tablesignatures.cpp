// Signature tests of the flash configuration table kinds. The value tested
// goes to the debug log so that a refused table shows what it carried.
#include "morix/tablesignatures.h"

#include "morix/fwtableutils.h"
#include "morix/logmessage.h"

#include "brenik/byteorder.h"

#include <cstring>

namespace {

// Logs before comparing, so a rejected value is recorded as well; `fn` is the public test's name,
// which tells the log lines apart.
int test_signature(const char* fn, uint32_t signature, uint32_t expected) {
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: signature=0x%08X", fn, signature);
    return signature == expected ? 1 : 0;
}

}  // namespace

extern "C" {

int isDUVBoardConfigImage(uint32_t signature) {
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "isDUVBoardConfigImage: signature=0x%08X", signature);
    return signature == DUV_BOARD_CONFIG_SIGNATURE ? 1 : 0;
}

int isSerdesImage(uint32_t signature) { return test_signature("isSerdesImage", signature, FA_SIG_SERDES); }
int isFirmwarePreloadFCImage(uint32_t signature) {
    return test_signature("isFirmwarePreloadFCImage", signature, FA_SIG_PRELOAD_FC);
}
int isFirmwarePreloadFCoEImage(uint32_t signature) {
    return test_signature("isFirmwarePreloadFCoEImage", signature, FA_SIG_PRELOAD_FCOE);
}
int isWennaFirmwarePreloadImage(uint32_t signature) {
    return test_signature("isWennaFirmwarePreloadImage", signature, FA_SIG_PRELOAD_WENNA);
}
int isPelkoFirmwarePreloadImage(uint32_t signature) {
    return test_signature("isPelkoFirmwarePreloadImage", signature, FA_SIG_PRELOAD_PELKO);
}
int isVintFirmwarePreloadImage(uint32_t signature) {
    return test_signature("isVintFirmwarePreloadImage", signature, FA_SIG_PRELOAD_VINT);
}
int isMPIImage(uint32_t signature) { return test_signature("isMPIImage", signature, FA_SIG_MPI); }
int isWennaFJTableImage(uint32_t signature) {
    return test_signature("isWennaFJTableImage", signature, FJT_SIGNATURE_WENNA);
}
int isPelkoFJTableImage(uint32_t signature) {
    return test_signature("isPelkoFJTableImage", signature, FJT_SIGNATURE_PELKO);
}
int isPelkoSerdesImage(uint32_t signature) {
    return test_signature("isPelkoSerdesImage", signature, SERDES_SIGNATURE_PELKO);
}
int isVintSerdesImage(uint32_t signature) {
    return test_signature("isVintSerdesImage", signature, SERDES_SIGNATURE_VINT);
}
// This test and isWennaEPortImage compare with the same constant, so the signature alone cannot
// tell the two kinds apart; the caller has to know which one it expects.
int isK4XMPIImage(uint32_t signature) { return test_signature("isK4XMPIImage", signature, DCBX_SIGNATURE); }
int isWennaEPortImage(uint32_t signature) { return test_signature("isWennaEPortImage", signature, DCBX_SIGNATURE); }

// A chip type not listed gives 0 without a log line, because no signature test runs. The same
// holds for the two selectors below.
int isFirmwarePreloadImageOfChipType(int chipType, uint32_t signature) {
    switch (chipType) {
    case 12: return isFirmwarePreloadFCImage(signature);
    case 15: return isFirmwarePreloadFCoEImage(signature);
    case 21:
    case 24: return isWennaFirmwarePreloadImage(signature);
    case 25: return isPelkoFirmwarePreloadImage(signature);
    case 27: return isVintFirmwarePreloadImage(signature);
    default: return 0;
    }
}

// Chip types 25 and 27 have separate serdes signatures here, though they share one in
// isFJTableImageOfChipType.
int isFCBoardConfigSerdesImageOfChipType(int chipType, uint32_t signature) {
    switch (chipType) {
    case 21:
    case 24: return isSerdesImage(signature);
    case 25: return isPelkoSerdesImage(signature);
    case 27: return isVintSerdesImage(signature);
    default: return 0;
    }
}

int isFJTableImageOfChipType(int chipType, uint32_t signature) {
    switch (chipType) {
    case 21:
    case 24: return isWennaFJTableImage(signature);
    case 25:
    case 27: return isPelkoFJTableImage(signature);
    default: return 0;
    }
}

uint16_t Compute16BitsChecksum(uint8_t* words, uint32_t length) {
    // Besides guarding the pointer, this keeps the count below from wrapping: a length under 4
    // would make 0 - 1. Nothing is written in that case.
    if (words == nullptr || length < 4) return 0;
    const uint32_t count = length / 4 - 1;
    uint16_t sum = 0;
    for (uint32_t i = 0; i < count; ++i) sum = static_cast<uint16_t>(sum + brenik::le::load16(words + 2 * i));
    // The two's complement makes the summed words and the stored one add up to 0 modulo 2^16: a
    // sum of 0x1234 stores 0xEDCC.
    const auto checksum = static_cast<uint16_t>(0u - sum);
    brenik::le::store16(words + 2 * count, checksum);
    return checksum;
}

// No length is passed, so a non-null buffer must hold at least MPI_BLOCK_CHECKSUM_IMAGE_SIZE
// writable bytes.
void StoreMpiBlockChecksums(uint8_t* image) {
    if (image == nullptr) return;
    // Start and end offsets, the end exclusive; each block begins where the previous one stops.
    constexpr uint32_t kBlocks[3][2] = {{0, 1280}, {1280, 2816}, {2816, MPI_BLOCK_CHECKSUM_IMAGE_SIZE}};
    for (const auto& block : kBlocks) {
        // The field at byte 4 of the block lies inside the range being summed, so it is cleared
        // first; otherwise an old checksum would enter the new one. For the second block the field
        // is at 1284 and the sum covers 1536 bytes from 1280.
        std::memset(image + block[0] + 4, 0, 4);
        brenik::le::store32(image + block[0] + 4, Compute32BitsChecksum(image + block[0], block[1] - block[0]));
    }
}

}  // extern "C"
