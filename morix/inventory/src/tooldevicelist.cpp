// The tool device list: byte copies of the core records, sorted by adapter
// serial number, that the tool's commands and the unified API walk; the
// order of two records and the serial-number queries that need no
// adapter-entry list.
#include "morix/sdmdevice.h"

#include "morix/chiptype.h"
#include "morix/logmessage.h"
#include "morix/tuvoprefs.h"
#include "utils_internal.h"
#include "morix/vpd.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "field_text.h"
#include "record_list.h"
#include "sdmstruc.h"
#include "morix_boundary.h"

namespace {

using morix::inventory::copy_terminated;
using morix::inventory::field_text;

SDMDeviceList g_MyDeviceList = {0, nullptr, nullptr};

constexpr std::size_t kSerialSize = 32;  // 31 characters and the terminator
constexpr CoreYdqType kLastChipWithoutVpdSerial = 7;
constexpr std::size_t kFieldsOfAnFcodeVersion = 3;

void copy_node_serial(const SDMDevice& device, char* buffer) {
    const auto& node = device.DeviceNodeProperty;
    copy_terminated(field_text(node.SerialNumber), buffer, kSerialSize);
}

struct PortTexts {
    char wwpn[17] = "";
    char port_id[7] = "";
};

PortTexts port_texts(const SDMDevice& device) {
    PortTexts texts;
    GetStringWWN(device.DevicePortProperty.WWN, texts.wwpn, sizeof texts.wwpn);
    GetStringPortID(device.DevicePortProperty.PortID, texts.port_id, sizeof texts.port_id);
    return texts;
}

}  // namespace

extern "C" {

uint32_t InitMyDeviceList(void) {
    return morix::at_c_boundary<brenik::StatusOutcomes<uint32_t, SDM_REFUSED>>([&]() -> uint32_t {
        morix::inventory::empty(g_MyDeviceList);
        return 0;
    });
}

SDMDeviceList* GetMyDeviceList(void) { return &g_MyDeviceList; }

uint32_t RemoveAllDevicesFromMyDeviceList(void) {
    // The copies share their targets with the core records: only the copies go.
    CloneFreeSDMDeviceList(g_MyDeviceList.Head);
    return 0;
}

uint32_t CloneFreeTUVODeviceList(SDMDevice* first) {
    for (const SDMDevice* device = first; device != nullptr; device = device->Next)
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "CloneFreeTUVODeviceList: Deallocating HBA port %d...",
                       static_cast<int>(device->DeviceNumber));
    CloneFreeSDMDeviceList(first);
    return 0;
}

SDMDevice* FindDeviceInTUVODeviceList(const SDMDevice* device) {
    if (device == nullptr) return nullptr;
    return morix::at_c_boundary<morix::NullOutcomes<SDMDevice>>([&]() -> SDMDevice* {
        return morix::inventory::first_match(
            *GetMyDeviceList(), [&](const SDMDevice& listed) { return morix::inventory::same_port(listed, *device); });
    });
}

int FindLocationInList(const SDMDevice* a, const SDMDevice* b, int vmwareDriver) {
    if (a == nullptr || b == nullptr) return 0;
    return morix::at_c_boundary<morix::ZeroOutcomes<int>>([&]() -> int {
        const PortTexts first = port_texts(*a);
        const PortTexts second = port_texts(*b);
        // A virtual port's name says nothing of its place; under the VMware
        // driver the port ids order it beside its physical port.
        const bool any_virtual = isVirtualPortHBA(a) != 0 || isVirtualPortHBA(b) != 0;
        if (any_virtual && vmwareDriver != 0) return std::strcmp(first.port_id, second.port_id);
        return std::strcmp(first.wwpn, second.wwpn);
    });
}

void GetAdapterSerialNoFromAPIs(const SDMDevice* device, char* buffer) {
    morix::at_c_boundary<morix::NoStatusOutcomes>([&] {
        if (buffer == nullptr) return;
        if (device == nullptr) {
            std::snprintf(buffer, kSerialSize, "N/A");
            return;
        }
        copy_node_serial(*device, buffer);
    });
}

void GetSerialNo(const SDMDevice* device, char* buffer) {
    morix::at_c_boundary<morix::NoStatusOutcomes>([&] {
        if (device == nullptr || buffer == nullptr) return;
        if (CoreGetYDQType(device) > kLastChipWithoutVpdSerial) {
            char serial[kSerialSize] = {};
            if (retrieveSpecificVpdField(device, "SN", serial, sizeof serial) == VPD_OK) {
                copy_terminated(field_text(serial), buffer, kSerialSize);
                return;
            }
        }
        copy_node_serial(*device, buffer);
    });
}

int isFcodeVersion(const char* version) {
    if (version == nullptr) return 0;
    // Runs of dots separate one field: empty fields do not count.
    std::size_t fields = 0;
    bool in_field = false;
    for (const char c : std::string_view(version)) {
        if (c != '.' && !in_field) ++fields;
        in_field = c != '.';
    }
    return fields >= kFieldsOfAnFcodeVersion ? 1 : 0;
}

int DetectLinuxIOCTLModuleDriver(void) {
    for (const SDMDevice* device = GetMyDeviceList()->Head; device != nullptr; device = device->Next)
        if (isCurrDriverType(device, "ioctl") != 0) return 1;
    return 0;
}

}  // extern "C"
