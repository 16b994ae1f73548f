// An iSCSI entry of the MORIX_* test double's tree (the real stack builds
// none), for the tests of the iSCSI classes.
#pragma once

#include "brenik/testing/morix_double.h"
#include "morix/morix_api.h"

#include <cstring>
#include <string>

namespace providertest {

// An iSCSI entry (device instance 3) in the double's tree whose every
// query answers, its texts filling their fields.
struct IscsiDouble {
    // Points into the double's tree, which owns the entry; a test may change its fields through
    // this pointer until the destructor resets the double.
    _morix_protocol_t* entry = nullptr;
    MORIX_ISCSI_HBA_PARAMS network{};
    MORIX_ISCSI_BOOT_PARAMS boot{};
    ISCSI_PORTALPROPERTY portal{};
    std::string vpd = "PN=ISC-1";
    // Counts the terminating zero: "PN=ISC-1" is 8 characters, so 9. It is kept apart from the
    // string, so a test that changes `vpd` sets this too.
    std::uint32_t vpd_size = 9;

    // The handlers that capture `this` read the members when called, so a test can change
    // `network`, `boot`, `portal` or `vpd` after construction and the next query returns the new
    // values. The object must therefore stay at its address while they are installed.
    IscsiDouble() {
        morixdouble::script();
        auto& tree = morixdouble::tree();
        _morix_adapter_t& adapter = tree.adapter("ISC1");
        _morix_phy_port_t& port = tree.port(adapter, 1);
        entry = &tree.protocol(port, MORIX_PROTOCOL_ISCSI);
        _morix_iscsi_info_t& info = entry->iSCSIInfo;
        info.DeviceInstance = 3;
        std::strcpy(info.MACAddress, "AA:BB:CC:DD:EE:FF");
        entry->BusNumber = 0x41;
        info.ChipProperty.DeviceID = 0x8022;
        // Fills the whole array and leaves no terminating zero, so a reader has to stop at the
        // field's size.
        std::memset(info.DriverProperty.Version, 'd', sizeof info.DriverProperty.Version);
        info.NodeProperty.PortNumber = 3260;
        std::memset(info.NodeProperty.Alias, 'a', sizeof info.NodeProperty.Alias);
        const std::uint8_t mac[6] = {0x00, 0x1B, 0x21, 0x0A, 0xFF, 0x05};
        std::memcpy(portal.MacAddress, mac, sizeof mac);
        std::memcpy(portal.IscsiVersion, "1.0a", 4);
        std::memset(portal.Model, 'm', sizeof portal.Model);
        portal.LinkStatus = 1;
        // Sets bits 0 to 17, which is 0x3FFFF.
        network.Mask = (1ull << 18) - 1;
        network.EnableIPv4 = 1;
        network.VLANID = -5;
        boot.Mask = 0xFF;
        // Bit 40 lies beyond 32 bits; a reader that narrows the number to 32 bits would get 0.
        boot.BootPriLUN = 1ull << 40;
        std::memcpy(boot.BootVendorID, "VENDOR-ABCDE", 12);
        morixdouble::on_call<uint32_t, uint32_t, ISCSI_PORTALPROPERTY*>(
            "MORIX_GetHbaDevicePortalPropertyiSCSI",
            [this](uint32_t, uint32_t, ISCSI_PORTALPROPERTY* property) { *property = portal; });
        morixdouble::on_call<uint32_t, MORIX_ISCSI_HBA_PARAMS*>(
            "MORIX_GetiSCSIHBAParams", [this](uint32_t, MORIX_ISCSI_HBA_PARAMS* params) { *params = network; });
        morixdouble::on_call<uint32_t, MORIX_ISCSI_BOOT_PARAMS*>(
            "MORIX_GetiSCSIBiosBootParams", [this](uint32_t, MORIX_ISCSI_BOOT_PARAMS* params) { *params = boot; });
        morixdouble::on_call<uint32_t, uint16_t*>("MORIX_GetiSCSITCPOptions", [](uint32_t, uint16_t* v) { *v = 7; });
        morixdouble::on_call<uint32_t, int32_t*>("MORIX_GetiSCSIHBAVersionCheckBootcodeDhcp",
                                                 [](uint32_t, int32_t* v) { *v = -1; });
        // Hands out the string's own buffer, not a copy: the caller must not free it, and changing
        // `vpd` can invalidate it.
        morixdouble::on_call<uint32_t, char**, uint32_t*>("MORIX_iSCSIGetVpd", [this](uint32_t, char** text, uint32_t* size) {
            *text = vpd.data();
            *size = vpd_size;
        });
        morixdouble::on_call<uint32_t, MORIX_ISCSI_MINIDUMP_CONFIG*>(
            "MORIX_SDIGetMiniDumpConfig", [](uint32_t, MORIX_ISCSI_MINIDUMP_CONFIG* config) { config->State = 2; });
        // The address is ignored, so each conversion gives the same text.
        morixdouble::on_call<char*, MORIX_ISCSIIPADDR>("MORIX_ConvertIPAddressToString",
                                                       [](char* text, MORIX_ISCSIIPADDR) { std::strcpy(text, "10.2.3.4"); });
    }
    // Runs before the members are destroyed, while the pointers the handlers captured are still
    // valid.
    ~IscsiDouble() { morixdouble::reset(); }
};

}  // namespace providertest
