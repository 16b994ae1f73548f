// The methods of the NIC Ethernet port class (BrenikNIC_EthernetPort) on one
// frame: the firmware minidump and the core dump, each written to a file
// and fetched in chunks, and the statistics, DCBX, Wake-on-LAN, PXE and port
// VLAN methods of one NIC function. A method's failure is caught into
// return value 2 with its reason in the log.
#pragma once

#include "cmpiwrap/broker.h"
#include "fc_port_methods.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

CmpiStatus invokeMethod_NICEthernetPort(const CmpiBroker& broker, const CmpiContext& context, CmpiResult& result,
                                        const CmpiObjectPath& path, const char* method, const CmpiArgs& in,
                                        CmpiArgs& out);

// Starts the core-dump thread on a thread of the provider's own (the
// object manager's thread service is never used): whether it runs.
bool CreateGetOstrafeCoreDumpThread(const CmpiBroker& broker);
// The thread's body: takes the dump the argument block describes.
void* StartGetOstrafeCoreDump(void* parameter);

namespace provider::nic {

// The method frame of the NIC-port classes: the method named (ignoring
// case) in `table` runs, its failure caught into return value 2 with its
// reason in the log, its key failures ending the request unanswered.
CmpiStatus serve_method(const char* handler, std::span<const fcport::MethodRow> table, const CmpiBroker& broker,
                        CmpiResult& result, const CmpiObjectPath& path, const char* method, const CmpiArgs& in,
                        CmpiArgs& out);

// The path of the next dump file "<stem><counter>" in the provider's
// working folder (the counter then grows): the folder checked to be the
// provider's own and a leftover file at the name removed. nullopt when
// either fails.
std::optional<std::string> dump_file_path(const char* stem, std::uint32_t& counter);

// The DumpFlags argument of a chunk request, logged with the chunk due.
std::uint32_t read_dump_flags(fcport::MethodCall& call, const char* handler, const char* next_name,
                              std::uint32_t next);

// Whether a core dump is being taken: the adapter tree it holds is kept
// (no rebuild, no refresh) until it ends.
bool core_dump_running();
// Clean-up, once every provider thread has ended: the dump state dropped
// (files left on disk stay).
void reset_method_state();

}  // namespace provider::nic
