// The methods and settings of the iSCSI port class (BrenikiSCSI_Port): the
// firmware minidump written to a file and fetched in chunks, the iSCSI
// statistics, the beacon, the loopback test and the raw DCBX data, and the
// network and boot settings written through the masked records. Every
// action goes to the iSCSI function by its device instance number.
#include "iscsi_port.h"

#include "chunk_reader.h"
#include "class_handlers.h"
#include "fc_chip_types.h"
#include "fc_port_methods.h"
#include "flash_methods.h"
#include "nic_ethernet_port.h"
#include "nic_ethernet_port_methods.h"
#include "provider_log.h"

#include "morix/morix_api.h"

#include <array>
#include <cstddef>
#include <cstring>
#include <optional>
#include <string>
#include <sys/stat.h>

namespace provider::iscsi {
namespace {

using Log = Brenik_NIC_Utils;
using fcport::LogTo;
using fcport::MethodCall;
using fcport::MethodRow;
using fcport::NoAnswer;
using pattern::TreeEntry;

constexpr const char* kHandler = "invokeMethod_iSCSIPort";
constexpr const char* kDumpFailed = "Failed to generate minidump";
constexpr std::uint32_t kDumpChunkBytes = 524288;
constexpr std::size_t kDcbxHeaderBytes = 80;
constexpr std::size_t kDcbxDataBytes = 4048;
// The method hands out the data block's last 1,024 bytes.
constexpr std::size_t kDcbxParamsOffset = 3024;

const chunks::ChunkOptions kMiniDumpChunks{kHandler,    kDumpChunkBytes, kDumpFailed, "DumpFlags",
                                           "Caught an exception while saving data to output ImageBuffer!",
                                           "gDumpFlags", true};

// The pending minidump of the whole class (one at a time, whichever port
// made it) and the counter of its names.
chunks::ChunkFile gMiniDump;
std::uint32_t gMiniDumpFileNumber = 0;


// Leaves by the exception call.fail throws. Being marked as not returning, it lets first_port use
// the entry right after its check.
[[noreturn]] void no_port(MethodCall& call) {
    call.fail(CMPI_RC_ERR_NOT_FOUND, LogTo::debug, "No matching instance found, KeyValue=%s!", call.key().c_str());
}

// The first port the key names; no tree ends the request unanswered.
TreeEntry first_port(MethodCall& call) {
    const pattern::Lookup lookup = pattern::find_entry(iscsi_port_family(), call.key());
    if (!lookup.tree) throw NoAnswer{};
    if (!lookup.entry) no_port(call);
    return *lookup.entry;
}

// Runs `step` for every port the key names (with unique identifier texts,
// once).
template <class Step>
void for_each_port(MethodCall& call, Step step) {
    // The entry list is fetched once and walked in order. A step that throws ends the walk, so
    // later matching ports are not visited.
    const pattern::Entries entries = iscsi_port_family().entries();
    if (!entries) throw NoAnswer{};
    bool found = false;
    // A key longer than the limit is not compared with anything; `found` stays false and the
    // request ends as for an unknown port.
    if (call.key().size() <= pattern::kMaxKeyText)
        for (const TreeEntry& entry : *entries)
            if (equal_ignoring_case(iscsi_port_family().key_text(entry), call.key())) {
                found = true;
                step(entry);
            }
    if (!found) no_port(call);
}

// Carries the library's own status to the client, apart from the method's return value, which is 0
// whenever the method finishes.
void set_return_code(MethodCall& call, MorixStatus status) {
    call.out().setArg("ReturnCode", CmpiData(static_cast<CMPIUint32>(status)));
}

// The key is read before anything changes, so if reading it throws, the pending dump is kept. The
// old path is then cleared before the port is looked up, so a request for an unknown port also
// drops the earlier dump. On success the file is written, the chunk position is set back to 0 and
// the file's size is announced; the data itself is fetched through GetFirmwareDumpBuffer.
CMPIUint32 GetFirmwareDump(MethodCall& call) {
    (void)call.key();
    gMiniDump.path.clear();
    const TreeEntry port = first_port(call);
    const auto path = nic::dump_file_path("iscsi_minidump", gMiniDumpFileNumber);
    if (!path) call.fail(CMPI_RC_ERR_NOT_FOUND, LogTo::error, "%s", kDumpFailed);
    gMiniDump.path = *path;
    // On failure the library's status is put in ReturnCode before the throw; the thrown status has
    // only a code and no message, so ReturnCode is where the reason is found.
    if (const MorixStatus status = MORIX_SDGetCoreDump(device_of(port), 0, gMiniDump.path.c_str()); status != 0) {
        set_return_code(call, status);
        throw CmpiStatus(CMPI_RC_ERR_NOT_FOUND);
    }
    // Chunk numbering starts over with each new dump; GetFirmwareDumpBuffer passes this position
    // on when it reads the client's flag.
    gMiniDump.next = 0;
    struct stat st {};
    // Taken after the library has written the file, so the announced size is that of the finished
    // dump. A file that cannot be examined fails the request even though the dump call reported
    // success.
    if (::lstat(gMiniDump.path.c_str(), &st) != 0) call.fail(CMPI_RC_ERR_NOT_FOUND, LogTo::error, "%s", kDumpFailed);
    call.out().setArg("TotalImageBufferSize", CmpiData(static_cast<CMPIUint64>(st.st_size)));
    return 0;
}

// Relies on an earlier GetFirmwareDump for the path and the position. Both belong to the class and
// not to a port, so the instance named in this call does not select which dump is read.
CMPIUint32 GetFirmwareDumpBuffer(MethodCall& call) {
    const std::uint32_t requested = nic::read_dump_flags(call, kHandler, "gDumpFlags", gMiniDump.next);
    return fcport::reply_chunk(call, gMiniDump, requested, &kMiniDumpChunks);
}

CMPIUint32 GetiSCSIStats(MethodCall& call) {
    for_each_port(call, [&](const TreeEntry& port) {
        MORIX_ISCSI_STAT_ENTRY* list = nullptr;
        std::uint32_t count = 0;
        const MorixStatus status = MORIX_GetiSCSIStatistics(device_of(port), &list, &count);
        // Takes charge of the library's list before the status is looked at, so the list is also
        // released when the failure below throws.
        fcport::LibraryBuffer<MORIX_ISCSI_STAT_ENTRY> held(list);
        if (status != 0) call.fail(CMPI_RC_ERR_FAILED, LogTo::error, "Failed to get port statistics");
        // Without a list the count means nothing; setting it to 0 keeps the loop from reading
        // through null and answers with two empty arrays.
        if (list == nullptr) count = 0;
        Log::DebugPrint("****** Successfully got iSCSI statistics for HBA[%u], instance [%s]", device_of(port),
                        call.key().c_str());
        Log::DebugPrint("****** uSize = %u", count);
        // The arrays run in parallel: the name at index i belongs to the value at index i, and
        // both have `count` elements.
        CmpiArray names = call.broker().newArray(count, CMPI_string);
        CmpiArray values = call.broker().newArray(count, CMPI_uint64);
        for (std::uint32_t i = 0; i < count; ++i) {
            names.set(i, CmpiData(field_text(list[i].Name)));
            values.set(i, CmpiData(static_cast<CMPIUint64>(list[i].Value)));
        }
        call.out().setArg("StatsNames", CmpiData(names));
        call.out().setArg("StatsValues", CmpiData(values));
        Log::DebugPrint("****** Before MORIX_FreeMem");
        // Released here and not at the end of the scope, so that the two log lines enclose the
        // release; `list` must not be used after this.
        held.reset();
        Log::DebugPrint("****** After MORIX_FreeMem");
    });
    return 0;
}

// A method that passes one uint32 argument to an operation and answers its
// status in ReturnCode: carried out whatever that status is. The argument
// is read only once the port is found.
CMPIUint32 pass_through(MethodCall& call, const char* argument, MorixStatus (*operation)(std::uint32_t, std::uint32_t)) {
    for_each_port(call, [&](const TreeEntry& port) {
        const CMPIUint32 value = call.required_as<CMPIUint32>(argument);
        Log::DebugPrint("%s: %s=%u", kHandler, argument, value);
        // The status is not judged here: a return value of 0 says only that the operation was
        // tried, and the client has to look at ReturnCode for its outcome.
        set_return_code(call, operation(device_of(port), value));
    });
    return 0;
}

CMPIUint32 UpdateAdapterBeaconStatus(MethodCall& call) { return pass_through(call, "BeaconStatus", MORIX_SetBeaconing); }
CMPIUint32 PerformLoopBackTest(MethodCall& call) { return pass_through(call, "mode", MORIX_PerformLoopBackTest); }

CMPIUint32 GetDCBXParams(MethodCall& call) {
    for_each_port(call, [&](const TreeEntry& port) {
        // The library call is given no lengths, so both arrays must be at least as large as what
        // it writes. The header has to be supplied, but it is not part of the answer.
        std::array<std::uint8_t, kDcbxHeaderBytes> header{};
        std::array<std::uint8_t, kDcbxDataBytes> data{};
        if (const MorixStatus status = MORIX_SDGetiDCBXData(device_of(port), header.data(), data.data());
            status != 0) {
            // Unlike in pass_through, a failed status here also fails the request, after it has
            // been stored in ReturnCode.
            set_return_code(call, status);
            call.fail(CMPI_RC_ERR_FAILED, LogTo::error, "MORIX_SDGetiDCBXData() failed for InstanceID=%s, errorCode=%u",
                      call.key().c_str(), status);
        }
        // Skipping 3024 of the 4048 bytes leaves 1024; the span points into `data`, so it is valid
        // only inside this step.
        const std::span<const std::uint8_t> params = std::span(data).subspan(kDcbxParamsOffset);
        Log::DebugPrint("****** Successfully fetched DCBX Params for %s", call.key().c_str());
        Log::DebugPrint("uBufferSize = %zu", params.size());
        Log::DebugPrint("%s: Saving the content to DcbxParamsBuffer buffer...", kHandler);
        call.set_bytes("DcbxParamsBuffer", params, "Caught an exception while saving data to DcbxParamsBuffer!");
    });
    return 0;
}

// The six methods in the order names are tried.
using L = fcport::Lookup;
const std::array<MethodRow, 6> kMethods{{
    {"GetFirmwareDump", "GET_FIRMWARE_DUMP", "GET_FIRMWARE_DUMP", L::none, GetFirmwareDump, kHandler},
    {"GetFirmwareDumpBuffer", "GET_FIRMWARE_DUMP_BUFFER", "GET_FIRMWARE_DUMP_BUFFER", L::none, GetFirmwareDumpBuffer,
     kHandler},
    {"GetiSCSIStats", "GET_ISCSI_STATS", "GET_ISCSI_STATS", L::none, GetiSCSIStats, kHandler},
    {"UpdateAdapterBeaconStatus", "UPDATE_ADAPTER_BEACON", "UPDATE_ADAPTER_BEACON", L::none,
     UpdateAdapterBeaconStatus, kHandler},
    {"PerformLoopBackTest", "PERFORM_LOOPBACK_TEST", "PERFORM_LOOPBACK_TEST", L::none, PerformLoopBackTest, kHandler},
    {"GetDCBXParams", "GET_DCBX_PARAMS", "GET_DCBX_PARAMS", L::none, GetDCBXParams, kHandler},
}};

// ---- Settings ----

constexpr const char* kSetHandler = "setInstance_iSCSIPort";

// Spells the field once for the property name and the offset, so a row cannot name one member and
// write another.
#define NET(field, conversion) {#field, offsetof(MORIX_ISCSI_HBA_PARAMS, field), Conversion::conversion}
#define BOOT(field, conversion) {#field, offsetof(MORIX_ISCSI_BOOT_PARAMS, field), Conversion::conversion}

// A row's index is its bit in the mask handed to the library: IPv4Addr is bit 2 and Subnet bit 3,
// so listing both gives 0x0C. The order must match network_rows, which reads the same record.
// Raising the array's size without adding a row would leave a last row with a null name.
const std::array<SettingRow, 18> kNetworkSettings{{
    NET(EnableIPv4, u8),
    NET(EnableDHCP, u8),
    NET(IPv4Addr, ipv4),
    NET(Subnet, ipv4),
    NET(Gateway, ipv4),
    NET(VLANEnable, u8),
    NET(VLANUserPriority, s32),
    NET(VLANID, s32),
    NET(EnableIPv6, u8),
    NET(LinkLocalAuto, u8),
    NET(LinkLocalIPv6Address, ipv6),
    NET(RoutableIPv6AddressAuto, u8),
    NET(RoutableIPv6Address0, ipv6),
    NET(RoutableIPv6Address1, ipv6),
    NET(DefaultIPv6RouterAddress, ipv6),
    NET(IPv6VLANEnable, u8),
    NET(IPv6VLANUserPriority, s32),
    NET(IPV6VLANID, s32),
}};

// Same rule as above with the boot record: BootVendorID is at index 6 and so sets bit 0x40. The
// order must match boot_rows.
const std::array<SettingRow, 8> kBootSettings{{
    BOOT(BootMode, u8),
    BOOT(BootEnableDisable, u8),
    BOOT(BootPriTgtID, u8),
    BOOT(BootPriLUN, u64),
    BOOT(BootSecTgtID, u8),
    BOOT(BootSecLUN, u64),
    BOOT(BootVendorID, text12),
    BOOT(BootAltClientID, text12),
}};

#undef NET
#undef BOOT

// One buffer size serves both boot texts in store_setting; the assertion below stops the build if
// the two fields ever differ in length, as the copy would then spill over or fall short.
constexpr std::size_t kBootTextBytes = sizeof(MORIX_ISCSI_BOOT_PARAMS::BootVendorID);
static_assert(sizeof(MORIX_ISCSI_BOOT_PARAMS::BootAltClientID) == kBootTextBytes);

// The listed property of `row` read from the instance into its field of
// `record`.
void store_setting(const char* handler, const CmpiInstance& instance, const SettingRow& row, std::byte* record) {
    // `record` must be the structure the row's offsets were taken from; a table paired with
    // another record would write into unrelated fields. Values are copied as bytes, so each
    // conversion's width has to equal that of its field.
    std::byte* field = record + row.offset;
    switch (row.conversion) {
    case Conversion::u8: {
        const CmpiData data = nic::listed_property(handler, instance, row.name, {CMPI_uint8, CMPI_boolean});
        // A boolean is stored as 1 or 0, so a client may send true for a field such as EnableDHCP
        // where the record holds a byte.
        const std::uint8_t value = data.type() == CMPI_boolean ? (data.get<bool>() ? 1 : 0) : data.get<CMPIUint8>();
        std::memcpy(field, &value, sizeof value);
        break;
    }
    case Conversion::s32: {
        const CMPISint32 value = nic::listed_property(handler, instance, row.name, {CMPI_sint32}).get<CMPISint32>();
        std::memcpy(field, &value, sizeof value);
        break;
    }
    case Conversion::u64: {
        const CMPIUint64 value = nic::listed_property(handler, instance, row.name, {CMPI_uint64}).get<CMPIUint64>();
        std::memcpy(field, &value, sizeof value);
        break;
    }
    case Conversion::ipv4:
    case Conversion::ipv6: {
        const std::string text = nic::listed_property(handler, instance, row.name, {CMPI_string}).get<std::string>();
        MORIX_ISCSIIPADDR address{};
        // Starts from the address now in the record, so any part the conversion leaves alone keeps
        // its present value.
        std::memcpy(&address, field, sizeof address);
        // The row, not the text, decides the address version asked for, 4 or 6. A refusal throws
        // before the copy back, so the record's field is unchanged.
        if (MORIX_ConvertIPAddressFromString(text.c_str(), &address, row.conversion == Conversion::ipv4 ? 4 : 6) != 0)
            throw BadAddress{};
        std::memcpy(field, &address, sizeof address);
        break;
    }
    case Conversion::text12: {
        const std::string text = nic::listed_property(handler, instance, row.name, {CMPI_string}).get<std::string>();
        // Zeroed, so a text shorter than the field overwrites the rest of the old value with
        // zeros. A longer text is cut at the field's size, and one that fills the field is stored
        // without an ending zero.
        std::array<char, kBootTextBytes> bytes{};
        text.copy(bytes.data(), bytes.size());
        std::memcpy(field, bytes.data(), bytes.size());
        break;
    }
    }
}

}  // namespace

// Works in table order, whatever order the client lists its properties in. With kNetworkSettings,
// EnableDHCP (bit 1) and VLANID (bit 7) give 0x82. If a property throws, the earlier ones are
// already in the record, which does no harm while callers pass a local copy and write it only
// after this returns.
std::uint64_t take_listed_settings(const char* handler, const CmpiInstance& instance, const char** properties,
                                   std::span<const SettingRow> rows, std::byte* record) {
    std::uint64_t mask = 0;
    for (std::size_t bit = 0; bit < rows.size(); ++bit) {
        if (!IsPropertyInFilter(rows[bit].name, properties)) continue;
        store_setting(handler, instance, rows[bit], record);
        // The 1 is widened before the shift, so bits above 31 would work too; a plain int could
        // not reach them.
        mask |= std::uint64_t{1} << bit;
    }
    return mask;
}

CmpiStatus settings_unread(const char* handler, const char* operation, MorixStatus status) {
    const CmpiStatus failed = adapters::method_failure(CMPI_RC_ERR_NOT_FOUND, "Failed to update configuration, ErrorCode=%u!",
                                                       static_cast<unsigned>(status));
    Log::DebugPrint("%s: %s(): Error: %s", handler, operation, failed.msg().c_str());
    return failed;
}

// The client gets the same text for a refused address and for a failed write; `operation` in the
// debug line is what tells the two apart.
CmpiStatus settings_unwritten(const char* handler, const char* operation) {
    const CmpiStatus failed(CMPI_RC_ERR_NOT_FOUND, "Failed to update HBA parameters");
    Log::DebugPrint("%s: %s Error: %s", handler, operation, failed.msg().c_str());
    return failed;
}

std::optional<TreeEntry> port_to_set(const char* handler, const CmpiObjectPath& path, const char** properties,
                                     CmpiStatus& answer) {
    // Cleared first, so that the return without a tree below hands back success, whatever the
    // caller had in it.
    answer = CmpiStatus();
    const auto key = read_handler_key(handler, path, "InstanceID", answer);
    if (!key) return std::nullopt;
    Log::DebugPrint("%s: InstanceID=%s", handler, key->c_str());
    DebugPrintPropertiesFilter(properties);
    // The last argument makes the search take the last matching entry, where first_port takes the
    // first; they differ only if several entries share a key.
    const pattern::Lookup lookup = pattern::find_entry(iscsi_port_family(), *key, true);
    if (!lookup.tree) return std::nullopt;
    if (!lookup.entry) {
        answer = adapters::method_failure(CMPI_RC_ERR_NOT_FOUND, "No matching instance found, KeyValue=%s!",
                                          key->c_str());
        Log::DebugPrint("%s: Error: %s", handler, answer.msg().c_str());
    }
    // Empty when nothing matched, with `answer` already holding the error; otherwise the port,
    // with `answer` a success.
    return lookup.entry;
}

namespace {

// Reads the present record, overlays the listed settings and writes the result back with a mask
// naming only those. Unlisted fields thus travel with their current values and no mask bit.
CmpiStatus write_network(const CmpiInstance& instance, const char** properties, std::uint32_t device) {
    MORIX_ISCSI_HBA_PARAMS network{};
    if (const MorixStatus status = MORIX_GetiSCSIHBAParams(device, &network); status != 0)
        return settings_unread(kSetHandler, "MORIX_GetiSCSIHBAParams", status);
    // Only a refused address is handled here. The status thrown for a missing or mistyped property
    // passes through to the caller, and in both cases nothing has been written yet.
    try {
        network.Mask = take_listed_settings(kSetHandler, instance, properties, kNetworkSettings, reinterpret_cast<std::byte*>(&network));
    } catch (const BadAddress&) {
        return settings_unwritten(kSetHandler, "MORIX_ConvertIPAddressFromString");
    }
    // Success, not an error: setInstance_iSCSIPort must go on to the boot settings when the
    // request lists no network ones.
    if (network.Mask == 0) return CmpiStatus();
    Log::DebugPrint("%s: Before MORIX_SetiSCSIHBAParams", kSetHandler);
    if (MORIX_SetiSCSIHBAParams(device, &network) != 0) return settings_unwritten(kSetHandler, "MORIX_SetiSCSIHBAParams");
    return CmpiStatus();
}

// Follows the same steps as write_network. It needs no handler for BadAddress, since the boot
// table has no address rows.
CmpiStatus write_boot(const CmpiInstance& instance, const char** properties, std::uint32_t device) {
    MORIX_ISCSI_BOOT_PARAMS boot{};
    if (const MorixStatus status = MORIX_GetiSCSIBiosBootParams(device, &boot); status != 0)
        return settings_unread(kSetHandler, "MORIX_GetiSCSIBiosBootParams", status);
    // Narrowing to 32 bits loses nothing: eight rows give a mask of 0xFF at most.
    boot.Mask = static_cast<std::uint32_t>(take_listed_settings(kSetHandler, instance, properties, kBootSettings, reinterpret_cast<std::byte*>(&boot)));
    if (boot.Mask == 0) return CmpiStatus();
    Log::DebugPrint("%s: Before MORIX_SetiSCSIBiosBootParams", kSetHandler);
    if (MORIX_SetiSCSIBiosBootParams(device, &boot) != 0)
        return settings_unwritten(kSetHandler, "MORIX_SetiSCSIBiosBootParams");
    Log::DebugPrint("%s: MORIX_SetiSCSIBiosBootParams success", kSetHandler);
    return CmpiStatus();
}

}  // namespace

// Takes no lock on the state the dump methods use, so no request may be running. The next dump
// starts with file number 0 again.
void reset_method_state() {
    gMiniDump.forget();
    gMiniDumpFileNumber = 0;
}

}  // namespace provider::iscsi

CmpiStatus invokeMethod_iSCSIPort(const CmpiBroker& broker, const CmpiContext&, CmpiResult& result,
                                  const CmpiObjectPath& path, const char* method, const CmpiArgs& in, CmpiArgs& out) {
    using namespace provider::iscsi;
    return provider::nic::serve_method(kHandler, kMethods, broker, result, path, method, in, out);
}

CmpiStatus setInstance_iSCSIPort(const CmpiBroker&, const CmpiContext&, CmpiResult&, const CmpiObjectPath& path,
                                 const CmpiInstance& instance, const char** properties) {
    using namespace provider::iscsi;
    CmpiStatus answer;
    const auto port = port_to_set(kSetHandler, path, properties, answer);
    if (!port) return answer;
    const std::uint32_t device = device_of(*port);
    // Network settings go first, and a failure there returns before the boot record is read or
    // written. The two writes are separate: if the boot part then fails, the network settings
    // already written stay in place.
    if (CmpiStatus network = write_network(instance, properties, device); !network.ok()) return network;
    return write_boot(instance, properties, device);
}
