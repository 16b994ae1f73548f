// The boot configuration mode, kept for the life of the process.
#include "morix/bootdeviceselection.h"

extern "C" {

uint8_t g_BootConfigMode = BFS_MODE_BIOS;

uint8_t GetBfsConfigMode(void) { return g_BootConfigMode; }

void SetBfsConfigMode(uint32_t mode) {
    const auto value = static_cast<uint8_t>(mode & 0xFFu);
    if (value == BFS_MODE_BIOS) {
        g_BootConfigMode = BFS_MODE_BIOS;
        return;
    }
    if (value != BFS_MODE_UEFI && value != BFS_MODE_NVME) return;
    // Legacy BIOS never combines with the UEFI views.
    if (g_BootConfigMode == BFS_MODE_BIOS) g_BootConfigMode = 0;
    g_BootConfigMode = static_cast<uint8_t>(g_BootConfigMode | value);
}

}
