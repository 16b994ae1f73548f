// The provider's table of the host's FC and FCoE ports, built from the
// unified API's adapter tree in tree order (adapter, physical port,
// protocol entry): a port's index is its place here, its InstanceID the key
// clients name it by. The entries borrow the tree's FC device records, so
// the list is rebuilt after every replacement of the tree before
// provider_lock is released; it is built, emptied and read only under that
// lock.
#pragma once

#include "morix/common2.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

inline constexpr std::size_t kPortTextSize = 128;
inline constexpr std::size_t kPortVpdSize = 2048;
using PortText = std::array<char, kPortTextSize>;

struct FCPortListEntry {
    std::uint8_t Valid;
    std::uint8_t IsFCoE;
    PortText InstanceID;
    PortText SerialNumber;
    std::uint32_t PhyPortNumber;
    PortText NodeName;
    PortText PortName;
    std::array<char, kPortVpdSize> VPDData;
    PortText OptionROMBIOSVersion;
    PortText OptionROMFCodeVersion;
    PortText OptionROMEFIVersion;
    PortText OptionROMFirmwareVersion;
    PortText FlashMultiBootVersion;
    PortText AdapterModel;
    std::array<std::uint8_t, 6> ENodeMACAddress;
    std::uint32_t DeviceID;
    std::uint32_t ChipType;
    std::uint32_t PCIBusNumber;
    std::uint32_t PCIDeviceNumber;
    std::uint32_t PCIFunctionNumber;
    std::uint16_t PortType;
    std::uint16_t PortState;
    std::uint64_t Speed;
    std::uint64_t MaxSpeed;
    std::uint16_t DeviceNumber;
    std::uint32_t LinkStatus;
    std::uint32_t LinkState2;
    std::uint32_t LinkState3;
    std::uint8_t SupportedSpeed;
    std::array<std::uint8_t, 3> PortID;
    PortText PrincipalFabricWWN;
    PortText AdjacentFabricWWN;
    std::uint64_t ScmSupport;
    std::uint16_t ScmCurrentEvents;
    std::uint16_t ScmLinkEventType;
    std::uint32_t ScmLinkEventThreshold;
    std::uint16_t ScmDeliveryReason;
    std::uint16_t ScmCongestionEventType;
    std::uint32_t ScmCongestionEventPeriod;
    std::uint8_t ScmCongestionSeverity;
    std::uint8_t ScmFabricConnectionFlags;
    std::uint8_t ScmCurrentState;
    std::uint32_t ScmSecsSinceLastEvent;
    std::uint8_t ScmLinkIntegrityEvents;
    std::uint8_t ScmDeliveryNotificationEvents;
    MORIX_SDMDevice* pDevice;  // borrowed from the adapter tree
};

// The list: `count` entries in one block it owns (null when empty).
struct FCPortList {
    std::uint32_t count = 0;
    std::unique_ptr<FCPortListEntry[]> entries;

    FCPortListEntry* begin() const { return entries.get(); }
    FCPortListEntry* end() const { return entries.get() + count; }
};

extern FCPortList g_FCPortList;

// Builds the list from the current adapter tree; the list must be empty.
// Without a tree it stays as it is.
void buildFCPortList();
// Fills entry `index` from one FC or FCoE protocol entry.
void createFCPort(const _morix_adapter_t& adapter, const _morix_phy_port_t& physicalPort,
                  const _morix_protocol_t& protocol, MORIX_SDMDevice& device, std::uint32_t index);
// The entry's VPD summary and multiboot version from the texts of the last
// VPD read: its identity fields joined by ";", then each further field that
// keeps the text within 2046 characters.
void BuildVPDData(FCPortListEntry& entry, int chipType);
// Re-derives the link-dependent fields of entry `index` from its device
// record, after the caller has refreshed the record.
void updatePortProperty(std::uint32_t index);
void removeFCPortList();
// Sets the PCI fields of entry `index`; 0.
int GetPCIPortInfo(const _morix_protocol_t& protocol, const MORIX_SDMDevice* device, std::uint32_t index);
