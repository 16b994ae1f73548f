// The shared region buffer of the firmware-table readers. It is a C global
// that readers outside this file test and fill, so it is held as a malloc'd
// block with its size beside it rather than as an owning C++ object.
#include "morix/flashtable.h"

#include "morix/logmessage.h"

#include <cstdlib>

extern "C" {

uint8_t* g_ptrOptionROMData = nullptr;
uint32_t g_OptionROMDataSize = 0;

uint8_t* GetOptionRomRegionBuffer(void) { return g_ptrOptionROMData; }

uint8_t* AllocateOptionRomRegionBuffer(uint32_t size) {
    if (g_ptrOptionROMData != nullptr) return g_ptrOptionROMData;
    if (size == 0) return nullptr;
    g_ptrOptionROMData = static_cast<uint8_t*>(std::calloc(size, 1));
    g_OptionROMDataSize = g_ptrOptionROMData == nullptr ? 0 : size;
    if (g_ptrOptionROMData == nullptr) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "AllocateOptionRomRegionBuffer: %u bytes not available", size);
    }
    return g_ptrOptionROMData;
}

void FreeOptionRomRegionBuffer(void) {
    std::free(g_ptrOptionROMData);
    g_ptrOptionROMData = nullptr;
    g_OptionROMDataSize = 0;
}

}  // extern "C"
