// What an adapter's flash holds, as a console view: the flash image and
// family firmware versions, then every flash component's version as the
// flash update engine reads them back.
#include "morix/flashcomponents.h"

#include "field_text.h"
#include "morix/adapterlist.h"
#include "adapterstatus_internal.h"
#include "adapterviews_internal.h"
#include "morix/adaptersubsystemid.h"
#include "morix/chiptype.h"
#include "flashversions_internal.h"
#include "morix/logmessage.h"
#include "morix/print.h"
#include "utils_internal.h"
#include "morix_boundary.h"
#include "adapter_texts.h"

#include <cstring>
#include <span>
#include <string>
#include <string_view>

namespace {

using morix::inventory::field_text;

constexpr int kDebug = MESSAGE_TYPE_DEBUG;
// Up to this chip type the image version is kept in the firmware region;
// above it, in the Flash Memo Block.
constexpr CoreYdqType kLastChipWithFirmwareMbi = 12;
// The serial numbers compared are those of the adapter list's entries.
constexpr std::size_t kSerialSize = 32;
constexpr std::size_t kBannerWidth = 54;

// A three-part version (major, minor, sub-minor); all zero means none.
void print_version(const char* line_start, std::span<const uint8_t, 3> version) {
    zefxPrint("%s%s\n", line_start, morix::version_or_na_text(version.data()).c_str());
}

constexpr const char* kImageVersion = "Flash Image Version            : ";
constexpr const char* kFamilyVersion = "Family Firmware Version        : ";

void print_image_versions(SDMDevice& device) {
    if (CoreGetYDQType(&device) > kLastChipWithFirmwareMbi) {
        SFlashMemoBlock block;
        std::memset(&block, 0, sizeof block);
        const uint32_t status = GetAdapterFlashMemoBlock(&device, &block);
        if (status != 0) {
            TUVOLogMessage(kDebug, "DisplayAdapterFlashComponentsVersion: no Flash Memo Block on HBA %u (%u)",
                           device.DeviceNumber, status);
            return;
        }
        print_version(kImageVersion, std::span<const uint8_t, 3>(block.MbiVersion));
        print_version(kFamilyVersion, std::span<const uint8_t, 3>(block.FamilyFwVersion, 3));
        return;
    }
    SCnaFlashImageVersions versions;
    std::memset(&versions, 0, sizeof versions);
    const uint32_t status = getMBImageVersionInFirmwareFromAdapter(&device, &versions);
    if (status != 0) {
        TUVOLogMessage(kDebug, "DisplayAdapterFlashComponentsVersion: no multi-boot version on HBA %u (%u)",
                       device.DeviceNumber, status);
        return;
    }
    print_version(kImageVersion, std::span<const uint8_t, 3>(versions.MbiVersion.Existing));
}

std::string serial_of(const SDMDevice& device) {
    char buffer[kSerialSize + 1] = {};
    GetAdapterSerialNo(&device, buffer);
    buffer[kSerialSize] = '\0';
    return buffer;
}

// Letter case ignored; an empty serial number matches none.
bool same_serial(const std::string& a, const std::string& b) { return striscmp(a.c_str(), b.c_str()) == 0; }

void print_banner(const SDMDevice& port, const std::string& serial) {
    const std::string dashes(kBannerWidth, '-');
    const std::string_view model = field_text(port.DeviceNodeProperty.Model);
    zefxPrint("%s\n", dashes.c_str());
    zefxPrint("HBA Model                      : %.*s\n", static_cast<int>(model.size()), model.data());
    zefxPrint("Serial Number                  : %s\n", serial.c_str());
    zefxPrint("%s\n", dashes.c_str());
}

}  // namespace

extern "C" {

int DisplayAdapterFlashComponentsVersion(SDMDevice* device, uint32_t /*reserved*/, int printHeader) {
    return morix::at_c_boundary<morix::ToolIntOutcomes>([&]() -> int {
        if (device == nullptr) {
            zefxPrint("%s\n", morix::kAdapterNotFoundText);
            return MORIX_TOOL_ADAPTER_NOT_FOUND;
        }
        if (printHeader != 0) PrintHBAHeader(device);
        print_image_versions(*device);
        SFlashComponentsVersion versions;
        std::memset(&versions, 0, sizeof versions);
        const uint32_t read = GetAdapterFlashComponentsVersion(device, &versions);
        TUVOLogMessage(kDebug, "DisplayAdapterFlashComponentsVersion: component versions of HBA %u read (%u)",
                       device->DeviceNumber, read);
        return static_cast<int>(PrintAdapterFlashComponentsVersion(device, &versions));
    });
}

int DisplayAllAdaptersFlashComponentsVersion(void) {
    return morix::at_c_boundary<morix::ToolIntOutcomes>([&]() -> int {
        SDMDevice* port = GetMyDeviceList()->Head;
        if (port == nullptr) {
            zefxPrint("%s\n", morix::kNoAdaptersText);
            return MORIX_TOOL_ADAPTER_NOT_FOUND;
        }
        int result = MORIX_TOOL_ADAPTER_NOT_FOUND;
        std::string last_serial;
        // Ports of one adapter stand next to each other in the sorted tool
        // list, so only the first port of each adapter is shown.
        for (; port != nullptr; port = port->Next) {
            if (isVirtualPortHBA(port) != 0) continue;
            const std::string serial = serial_of(*port);
            if (same_serial(serial, last_serial)) continue;
            print_banner(*port, serial);
            result = DisplayAdapterFlashComponentsVersion(port, 0, 0);
            last_serial = serial;
        }
        return result;
    });
}

}  // extern "C"
