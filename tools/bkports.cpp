// bkports: lists the FC ports the driver reports, through the SD API.
// Opens instances 0, 1, 2 ... until "Device not found", prints what the SD
// queries say of each port, and closes them all. Exits 1 when the library
// cannot load or a query fails, with one line that says why.
#include "bksdm/sd_api.h"
#include "bksim/control.h"
#include "port_text.h"

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace {

struct Failure {
    std::string what;
    SDStatusCode status;
};

std::string hex_bytes(const SD_UINT8* bytes, std::size_t n) {
    std::string out;
    char part[4];
    for (std::size_t i = 0; i < n; ++i) {
        std::snprintf(part, sizeof part, i == 0 ? "%02x" : ":%02x", bytes[i]);
        out += part;
    }
    return out;
}

// A driver text in a fixed field, up to its end or the field's size.
template <std::size_t N>
std::string text(const SD_INT8 (&field)[N]) {
    std::size_t n = 0;
    while (n < N && field[n] != '\0') ++n;
    return std::string(field, n);
}

// Prints one port; a failed query is returned.
std::optional<Failure> print_port(SD_UINT32 instance, int handle) {
    DEVICEPORTPROPERTY port{};
    if (const auto st = SDGetHbaDevicePortProperty(handle, 0, &port); st != SD_ERR_NONE)
        return Failure{"port property", st};
    DRIVERPROPERTY driver{};
    if (const auto st = SDGetHbaDeviceDriverProperty(handle, &driver); st != SD_ERR_NONE)
        return Failure{"driver property", st};
    DEVICENODEPROPERTY node{};
    const auto node_st = SDGetHbaDeviceNodeProperty(handle, &node);
    CHIPPROPERTY chip{};
    const auto chip_st = SDGetHbaDeviceChipProperty(handle, &chip);
    // A port without a PCI function answers "not supported" to both.
    if (node_st != SD_ERR_NONE && node_st != SD_ERR_NOT_SUPPORTED) return Failure{"node property", node_st};
    if (chip_st != SD_ERR_NONE && chip_st != SD_ERR_NOT_SUPPORTED) return Failure{"chip property", chip_st};

    std::printf("Port %u (handle %d)\n", instance, handle);
    if (node_st == SD_ERR_NONE) std::printf("  WWNN:           %s\n", hex_bytes(node.WWN, 8).c_str());
    std::printf("  WWPN:           %s\n", hex_bytes(port.WWN, 8).c_str());
    std::printf("  Port ID:        %02x%02x%02x\n", port.PortID[0], port.PortID[1], port.PortID[2]);
    std::printf("  Port state:     %s (%u)\n", std::string(bktools::port_state_name(port.PortState)).c_str(),
                port.PortState);
    if (chip_st == SD_ERR_NONE) {
        std::printf("  PCI ids:        %04x:%04x subsystem %04x:%04x\n", chip.VendorID, chip.DeviceID, chip.SubVendorID,
                    chip.SubSystemID);
        const unsigned dev_func = chip.PciSlotNumber;
        const std::string address = bktools::pci_address(chip.DomainNr, chip.PciBusNumber, dev_func >> 3, dev_func & 7);
        std::printf("  PCI address:    %s\n", address.c_str());
    }
    if (node_st == SD_ERR_NONE) {
        std::printf("  Interface type: %s\n", bktools::interface_text(node.InterfaceType).c_str());
        std::printf("  Serial number:  %s\n", text(node.SerialNumber).c_str());
        std::printf("  Model:          %s\n", text(node.Model).c_str());
    } else {
        std::printf("  (no PCI function)\n");
    }
    std::printf("  Driver version: %s\n", text(driver.Version).c_str());
    return std::nullopt;
}

int fail(const char* what, SDStatusCode status) {
    std::fprintf(stderr, "bkports: %s failed: %s (0x%08x)\n", what, SDGetErrorString(status), status);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) {
        std::fprintf(stderr, "usage: %s\n", argv[0]);
        return 2;
    }
    std::vector<int> handles;
    int exit_code = 0;
    for (SD_UINT32 instance = 0;; ++instance) {
        int handle = 0;
        const SDStatusCode st = SDOpenDevice(instance, &handle);
        if (st == SD_ERR_DEVICE_NOT_FOUND) break;
        if (st != SD_ERR_NONE) {
            // When the driver did not come up it has said why already; a
            // second, vaguer line would only hide that.
            exit_code = bksim::driver_failure() ? 1 : fail("open", st);
            break;
        }
        handles.push_back(handle);
        if (const auto failure = print_port(instance, handle)) {
            exit_code = fail(failure->what.c_str(), failure->status);
            break;
        }
    }
    if (exit_code == 0 && handles.empty()) std::printf("No FC ports found.\n");
    for (const int handle : handles) SDCloseDevice(handle);
    return exit_code;
}
