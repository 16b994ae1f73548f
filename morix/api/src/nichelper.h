// The NIC back end of the unified API: the NIC model builder, the first
// half of every adapter tree, from the NIC device-management library.
#pragma once

#include "morix/common2.h"

namespace morix::api::nic {

// Appends the NIC library's adapters, their ports and NIC functions to the
// tree; 0, or -1 (nothing appended) when the library cannot count its
// adapters.
int BuildAdapterInfoForNIC(_morix_list_t* adapters);
// 0: the records' layouts are asserted when the library is built.
int CheckNICStructureSizes();
// The NIC side's event poll: the NIC library raises no events here.
void NIC_CorePollForAEN();

}  // namespace morix::api::nic
