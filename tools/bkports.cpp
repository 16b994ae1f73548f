// bkports: lists the FC ports the driver reports, through the SD API.
// Opens instances 0, 1, 2 ... until "Device not found", prints what the SD
// queries say of each port, and closes them all. Exits 1 when the library
// cannot load or a query fails, with one line that says why.
#include "bk_event.h"
#include "bk_speed_codes.h"
#include "bksdm/sd_api.h"
#include "bksim/control.h"
#include "brenik/sysv_sets.h"
#include "port_text.h"

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

constexpr const char* kUsage = "usage: bkports [--help]\n";

constexpr const char* kHelp = R"(usage: bkports [--help]

Lists the FC ports of the host as a management application sees them
through the FC library (libbksdm): of each port its WWNN and WWPN, port ID,
state, current and supported speeds, PCI ids and address, interface type,
serial number, model and driver version. It takes no arguments.

Environment:
  BRENIK_SIM_HOST  the host description file of the simulated host
                   (unset: the built-in host)
  BRENIK_ROOT      a folder that stands for "/" in every path the tool and
                   the libraries read or write (unset: the system's own)
  BK_FCAPI_DEBUG   the FC library's trace mask, hexadecimal: 0x2 progress,
                   0x4 errors, 0x8 events on standard error; 0x1 also
                   appends them to /var/tmp/libbksdm.log

Writes, under BRENIK_ROOT when it is set:
  /var/lib/bksim/            the simulated host's state (link states, flash,
                             NVRAM and VPD stores)
  /tmp/bknative_shared.dat   the FC library's shared event queues
  /var/tmp/libbksdm.log      the trace, with BK_FCAPI_DEBUG bit 0x1
and the FC library's System V semaphores (keys 0x333, 0x3d4, 0x33d, mode
0600), which BRENIK_ROOT does not move: a later run of another user cannot
use them.

Exit status: 0 listed, 1 the host cannot be listed (one line says why),
2 a wrong argument.
)";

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
    // The speeds as the SNIA library reports them: the driver's speed code
    // through the same table, the supported set as the SD query gives it.
    const std::uint32_t speed_bit = bk::snia_speed_bit(port.PortSpeed);
    const std::string speed = speed_bit != 0 ? bktools::speeds_text(speed_bit)
                                             : "unknown (code " + std::to_string(port.PortSpeed) + ")";
    std::printf("  Port speed:     %s\n", speed.c_str());
    std::printf("  Supported:      %s\n", bktools::speeds_text(port.SupportedSpeed).c_str());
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
    return kExitFailure;
}

// Why the FC library could not load, when the driver did not say: its
// flash lock, which every load takes first, may be another user's set.
int open_failed(SDStatusCode status) {
    // When the driver did not come up it has said why already; a second,
    // vaguer line would only hide that.
    if (bksim::driver_failure()) return kExitFailure;
    if (const auto refused = brenik::sysv_sets::refusal(bk::kFlashSemKey, 1)) {
        std::fprintf(stderr, "bkports: open failed: the FC library's flash lock (System V semaphore key 0x%x) is %s\n",
                     static_cast<unsigned>(bk::kFlashSemKey), refused->c_str());
        return kExitFailure;
    }
    return fail("open", status);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::fputs(kHelp, stdout);
        return 0;
    }
    if (argc > 1) {
        std::fputs(kUsage, stderr);
        return kExitUsage;
    }
    std::vector<int> handles;
    int exit_code = 0;
    for (SD_UINT32 instance = 0;; ++instance) {
        int handle = 0;
        const SDStatusCode st = SDOpenDevice(instance, &handle);
        if (st == SD_ERR_DEVICE_NOT_FOUND) break;
        if (st != SD_ERR_NONE) {
            exit_code = open_failed(st);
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
