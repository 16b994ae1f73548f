// The methods of the NIC Ethernet port class (BrenikNIC_EthernetPort) on one
// frame: the firmware minidump and the core dump, each written to a file
// and fetched in chunks, and the statistics, DCBX, Wake-on-LAN, PXE and port
// VLAN methods of one NIC function. A method's failure is caught into
// return value 2 with its reason in the log.
#pragma once

#include "cmpiwrap/broker.h"

CmpiStatus invokeMethod_NICEthernetPort(const CmpiBroker& broker, const CmpiContext& context, CmpiResult& result,
                                        const CmpiObjectPath& path, const char* method, const CmpiArgs& in,
                                        CmpiArgs& out);

// Starts the core-dump thread on a thread of the provider's own (the
// object manager's thread service is never used): whether it runs.
bool CreateGetOstrafeCoreDumpThread(const CmpiBroker& broker);
// The thread's body: takes the dump the argument block describes.
void* StartGetOstrafeCoreDump(void* parameter);

namespace provider::nic {

// Whether a core dump is being taken: the adapter tree it holds is kept
// (no rebuild, no refresh) until it ends.
bool core_dump_running();
// Clean-up, once every provider thread has ended: the dump state dropped
// (files left on disk stay).
void reset_method_state();

}  // namespace provider::nic
