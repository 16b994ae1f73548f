// The iSCSI port class (BrenikiSCSI_Port): one instance per iSCSI function
// (protocol entry of type 3) of the adapter tree, keyed by the identifier
// text of its iSCSI view, with what the iSCSI operations of the unified API
// report about it. The unified API of this system builds no such entries,
// so on it the class has no instances.
#pragma once

#include "cmpiwrap/broker.h"
#include "nic_class_pattern.h"

#include "morix/morixstatus.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

// Six MAC bytes as "XX:XX:XX:XX:XX:XX", in a buffer of its own (not
// MACAddressToString's) that the next call overwrites.
const char* MACAddressToString2(std::span<const std::uint8_t, 6> address);

CLASS_READ_HANDLER_DECLARATIONS(iSCSI_Port)

// The class's six methods (firmware dump and its chunks, statistics,
// beacon, loopback, DCBX data): return value 0, 1 (no such method) or 2.
CmpiStatus invokeMethod_iSCSIPort(const CmpiBroker& broker, const CmpiContext& context, CmpiResult& result,
                                  const CmpiObjectPath& path, const char* method, const CmpiArgs& in, CmpiArgs& out);
// Writes the listed network settings, then the listed boot settings, each
// record with the mask of the listed fields only (code 6 on a failure).
CmpiStatus setInstance_iSCSIPort(const CmpiBroker& broker, const CmpiContext& context, CmpiResult& result,
                                 const CmpiObjectPath& path, const CmpiInstance& instance, const char** properties);

namespace provider::iscsi {

// The class's entries and key, for its methods and settings.
const pattern::ClassFamily& iscsi_port_family();
inline std::uint32_t device_of(const pattern::TreeEntry& port) { return port.protocol->iSCSIInfo.DeviceInstance; }

// How a writable property goes into its record field.
enum class Conversion { u8, s32, u64, ipv4, ipv6, text12 };

// One writable property of a record with a validity mask: its name, its
// field and how it is converted; its validity bit is its row's index in
// its record's table.
struct SettingRow {
    const char* name;
    std::size_t offset;
    Conversion conversion;
};

// An address text the conversion refused.
struct BadAddress {};

// The properties of `rows` that `properties` lists, read from the request's
// instance (a uint8 also as a boolean) into their fields of `record`: the
// mask of their bits. A missing or mistyped property throws code 13, an
// address text that is no address BadAddress.
std::uint64_t take_listed_settings(const char* handler, const CmpiInstance& instance, const char** properties,
                                   std::span<const SettingRow> rows, std::byte* record);

// A set request's failed read ("Failed to update configuration,
// ErrorCode=%u!") and failed write ("Failed to update HBA parameters"),
// both code 6, after the handler's debug line naming the operation.
CmpiStatus settings_unread(const char* handler, const char* operation, MorixStatus status);
CmpiStatus settings_unwritten(const char* handler, const char* operation);

// The port a set request names: the last entry with its key (after the
// key and list lines). nullopt with `answer` set when there is none: the
// key's failure, 0 without a tree, or code 6 "No matching instance found".
std::optional<pattern::TreeEntry> port_to_set(const char* handler, const CmpiObjectPath& path, const char** properties,
                                              CmpiStatus& answer);
// Clean-up, once every provider thread has ended: the pending dump
// forgotten (its file stays).
void reset_method_state();

}  // namespace provider::iscsi
