// The port (or every port) the command line named, shared by the files of
// the program's rows.
#pragma once

#include <morix/optionstate.h>
#include <morix/sdmdevice.h>

#include <cstdint>

namespace trelwin {

constexpr int kNoPort = 8;

// A text of the program: an XML status message or a console line.
void say(const char* text);

// The port the command line named, or null (named by the engine's text).
SDMDevice* named_port();

// `each` on every port of the device list (the last result) or on the
// named one.
template <typename Each>
int on_ports(Each each) {
    if (bAllHBA != 0) {
        int result = kNoPort;
        for (SDMDevice* device = GetDeviceList()->Head; device != nullptr; device = device->Next)
            result = static_cast<int>(each(device));
        return result;
    }
    SDMDevice* device = named_port();
    return device != nullptr ? static_cast<int>(each(device)) : kNoPort;
}

// A command with an all-adapters form of its own, else `each` on the named
// port.
template <typename All, typename Each>
int on_adapters(All all, Each each) {
    if (bAllHBA != 0) return static_cast<int>(all());
    return on_ports(each);
}

}  // namespace trelwin
