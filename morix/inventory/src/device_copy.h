// Small pieces the tool-list builds share: a port's PCI address as the
// chip property packs it, the driver-kind test of one port, and an unlinked
// copy of a device record.
#pragma once

#include "morix/sdmdevice.h"
#include "morix/tuvoprefs.h"

#include <cstdint>
#include <cstring>

namespace morix::inventory {

struct PciAddress {
    uint8_t bus;
    uint8_t device;
    uint8_t function;
};

// The bus is the low byte of PciBusNumber; PciSlotNumber holds the device
// in bits 3-7 and the function in bits 0-2.
inline PciAddress pci_address(const SDMDevice& device) {
    const CHIPPROPERTY& chip = device.DeviceChipProperty;
    return {static_cast<uint8_t>(chip.PciBusNumber & 0xFF), static_cast<uint8_t>((chip.PciSlotNumber >> 3) & 0x1F),
            static_cast<uint8_t>(chip.PciSlotNumber & 0x7)};
}

// The port runs the ESX driver.
inline bool is_vmware_driver(const SDMDevice& device) {
    return isCurrDriverType(&device, "-vm") != 0 || isCurrDriverType(&device, "vmw") != 0;
}

// A new record with the source's contents and no links; null when memory
// runs short.
inline SDMDevice* copy_of(const SDMDevice& source) {
    SDMDevice* copy = CreateNewDevice();
    if (copy == nullptr) return nullptr;
    std::memcpy(copy, &source, sizeof *copy);
    copy->Next = nullptr;
    copy->Prev = nullptr;
    return copy;
}

}  // namespace morix::inventory
