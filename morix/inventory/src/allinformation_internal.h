// The C++ side of "morix/allinformation.h": what the text report and its
// XML form share, kept out of the exported interface.
#pragma once

#include "morix/hbaparamsinfo.h"
#include "morix/sdmdevice.h"

#include <cstdint>

namespace morix::inventory {

// The driver kind whose ports leave out the persistent bindings, the driver
// settings and the selective LUNs: an "ioctl" driver whose version also
// names "-k" (or ".k") and "-vm" (or the VMware host, "vmw").
bool is_ioctl_vmware_driver(const SDMDevice& device);

// The parameters of the port's current NVRAM copy read into `record`; the
// read's status (the record is left as it was when the read fails).
std::uint32_t read_current_parameters(SDMDevice& device, HBAParamsInfo& record);

}  // namespace morix::inventory
