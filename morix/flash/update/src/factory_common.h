// What the factory commands (update from file, region commands) share: their
// console forms, the device-list checks and the subsystem filter.
#pragma once

#include "modeltext.h"

#include "morix/factoryupdate.h"
#include "morix/logmessage.h"
#include "morix/multiport.h"
#include "morix/print.h"
#include "morix/sdmdevice.h"
#include "adapter_texts.h"

#include <cstdint>
#include <string>

namespace morix::flash::factory {

// Results and failures on the console. Texts that name a file are printed
// whole, however long the name.
inline void print(const std::string &text) { zefxPrint("%s\n", text.c_str()); }

inline const char *text_of(const char *file) { return file != nullptr ? file : ""; }
inline void cannot_open(const char *file) { zefxPrint("Unable to open file '%s' for reading!\n", text_of(file)); }
inline void corrupted(const char *file) { zefxPrint("Selected file (%s) appears to be corrupted!\n", text_of(file)); }

inline std::string model_of(const SDMDevice &device) { return update_model_text(device); }

// An empty tool device list, told on the console.
inline bool empty_device_list() {
    if (GetMyDeviceList()->Head != nullptr) return false;
    print(morix::kNoAdaptersText);
    return true;
}

// The subsystem device ID filter: 0xFFFF takes every adapter.
inline bool filter_accepts(const SDMDevice &device, uint32_t filter) {
    return filter == FABWERK_ANY_SUBSYSTEM || filter == device.DeviceChipProperty.SubSystemID;
}

inline void log_skip(const char *command, const SDMDevice &device, uint32_t filter) {
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: Skipping HBA 0x%4X 0x%4X", command,
                   static_cast<unsigned>(device.DeviceChipProperty.SubVendorID), static_cast<unsigned>(filter));
}

}  // namespace morix::flash::factory
