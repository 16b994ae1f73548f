// The extrinsic methods of the FC port class (BrenikFC_Port) on one frame:
// the method is found by name in a table of every method in order, its
// port found in the FC port list by the row's lookup, its failures raised
// as CMPI statuses and caught into return value 2, and its return value
// answered through the result. Method bodies live with their subject
// (QoS here; dumps, configuration uploads and statistics in files of their
// own) and reach the request only through a MethodCall.
#pragma once

#include "chunk_reader.h"
#include "cmpiwrap/broker.h"
#include "fc_port_list.h"

#include "morix/morix_api.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace provider::fcport {

inline constexpr const char* kHandler = "invokeMethod_FCPort";

// How a method finds its port among the entries with the key.
enum class Lookup {
    all_matches,  // every valid match in turn; an invalid match fails
    last_match,   // the last valid match, once; an invalid match fails
    first_valid,  // the first valid match; invalid ones passed over
    first_match,  // the first match, once; an invalid one fails
    none,         // the key is only traced
};

class MethodCall;
using MethodBody = CMPIUint32 (*)(MethodCall& call);

struct MethodRow {
    const char* name;           // compared ignoring case
    const char* tag;            // the entry trace: "<handler>: <tag>"
    const char* exception_tag;  // the exception trace: "<handler> <tag> exception: ..."
    Lookup lookup;
    MethodBody body;  // null: not served yet (return value 1)
    // The prefix of the method's trace and error lines.
    const char* handler = kHandler;
    // Whether the "retVal" line of the shared end is written.
    bool shared_end = true;
    // The error line of the method's failures, with one %s for the text;
    // null: "<handler>: Error: %s".
    const char* error_line = nullptr;
};

// The table, in the order names are tried.
std::span<const MethodRow> method_table();

// Where a failure text is logged.
enum class LogTo { error, debug };

// Ends a method without a return value (status OK).
struct NoAnswer {};

class MethodCall {
public:
    MethodCall(const CmpiBroker& broker, const CmpiObjectPath& path, const CmpiArgs& in, CmpiArgs& out,
               const MethodRow& row)
        : broker_(broker), path_(path), in_(in), out_(out), row_(row) {}

    const CmpiBroker& broker() const { return broker_; }
    CmpiArgs& out() { return out_; }
    const char* handler() const { return row_.handler; }

    // The InstanceID key, read once from the path; a failed or mistyped
    // read ends the request without a return value.
    const std::string& key();

    // An argument, nullopt when absent or null; read as the type `T`
    // (any other CIM type fails with code 13).
    std::optional<CmpiData> argument(const char* name) const;
    template <class T>
    std::optional<T> optional(const char* name) const {
        const auto data = argument(name);
        if (!data) return std::nullopt;
        return data->get<T>();
    }
    // A required argument: "Missing required argument [%s]!" (code 4).
    CmpiData required(const char* name);
    template <class T>
    T required_as(const char* name) {
        return required(name).get<T>();
    }

    // Runs `operation` on the ports the row's lookup picks for the key.
    void for_ports(const std::function<void(FCPortListEntry& entry)>& operation);

    // A failure: the text (cut to 127 characters) logged after
    // "<handler>: Error: " and raised with `code`.
    [[noreturn]] void fail(CMPIrc code, LogTo log, const char* format, ...) __attribute__((format(printf, 4, 5)));
    // The same with an error line of the step's own (one %s for the text).
    [[noreturn]] void fail_logged(const char* line, CMPIrc code, const char* format, ...)
        __attribute__((format(printf, 4, 5)));

    // Copies of client byte arrays and output byte arrays of exact length.
    std::vector<std::uint8_t> copy_bytes(const CmpiArray& array, std::uint64_t size);
    void set_bytes(const char* name, std::span<const std::uint8_t> bytes, const char* failure_text);

private:
    // Logs the text on `line` (null: the row's error line) and raises it.
    [[noreturn]] void raise(const char* line, LogTo log, CMPIrc code, const char* message);

    CmpiBroker broker_;
    const CmpiObjectPath& path_;
    const CmpiArgs& in_;
    CmpiArgs& out_;
    const MethodRow& row_;
    std::optional<std::string> key_;
};

// A class's method handler: its name (the entry, retVal and exit lines),
// its table and the format of its retVal line (method name, value).
struct MethodFrame {
    const char* handler;
    std::span<const MethodRow> table;
    const char* result_line;
};
CmpiStatus invoke_on_frame(const MethodFrame& frame, const CmpiBroker& broker, CmpiResult& result,
                           const CmpiObjectPath& path, const char* method, const CmpiArgs& in, CmpiArgs& out);

// The class's method handler as the dispatcher calls it.
CmpiStatus invokeMethod_FCPort(const CmpiBroker& broker, const CmpiContext& context, CmpiResult& result,
                               const CmpiObjectPath& path, const char* method, const CmpiArgs& in, CmpiArgs& out);

// The method bodies of each subject.
CMPIUint32 VOXFC_QosEnable(MethodCall& call);
CMPIUint32 VOXFC_QosDisable(MethodCall& call);
CMPIUint32 VOXFC_QosGetConfig(MethodCall& call);
CMPIUint32 VOXFC_QosSetConfig(MethodCall& call);

CMPIUint32 RestoreDefaultNvram(MethodCall& call);
CMPIUint32 GetFirmwareDump(MethodCall& call);
CMPIUint32 GetFirmwareDumpBuffer(MethodCall& call);

CMPIUint32 UpdateAdapterInfoFromImageBuffer(MethodCall& call);
CMPIUint32 SaveAdapterInfo(MethodCall& call);
CMPIUint32 GetAdapterSavedInfoBuffer(MethodCall& call);
CMPIUint32 LoadHBAParametersFromTemplateFile(MethodCall& call);

CMPIUint32 GetSFPData(MethodCall& call);
CMPIUint32 GetTraceBuffer(MethodCall& call);
CMPIUint32 GetDCBXParams(MethodCall& call);
CMPIUint32 ResetPortStats(MethodCall& call);
CMPIUint32 GetPortStats(MethodCall& call);
CMPIUint32 GetDCEStats(MethodCall& call);

CMPIUint32 UpdateAdapterBeaconStatus(MethodCall& call);
CMPIUint32 GetAdapterBeaconStatus(MethodCall& call);
CMPIUint32 GetAdapterAsicBoardTemperature(MethodCall& call);
CMPIUint32 SetFCFPrimVLANConfig(MethodCall& call);
CMPIUint32 GetQoS(MethodCall& call);
CMPIUint32 SetQoS(MethodCall& call);
CMPIUint32 GetFlashMemoBlock(MethodCall& call);
CMPIUint32 GetFWPrivateStats(MethodCall& call);
CMPIUint32 ResetFECCounters(MethodCall& call);
CMPIUint32 GetLockdownStatus(MethodCall& call);
CMPIUint32 GetDevicePortProperty(MethodCall& call);
CMPIUint32 GetSCMRProfile(MethodCall& call);
CMPIUint32 SetSCMRProfile(MethodCall& call);
CMPIUint32 GetBBCSupportInfo(MethodCall& call);
CMPIUint32 SetBBCSupportInfo(MethodCall& call);

CMPIUint32 GetFCBootConfigurationEx(MethodCall& call);
CMPIUint32 SetFCBootConfigurationEx(MethodCall& call);

// The reply of a chunked read-out: chunk `requested` of `file` with its
// size, the file's size and the next index, and the dump's
// MethodExecutionStatus when given; 0. Without options, the FC dumps'.
CMPIUint32 reply_chunk(MethodCall& call, chunks::ChunkFile& file, std::uint32_t requested,
                       const chunks::ChunkOptions* options = nullptr,
                       std::optional<CMPIUint32> execution_status = std::nullopt);

// A buffer the unified API allocated for its caller.
struct FreedByLibrary {
    void operator()(void* buffer) const { MORIX_FreeMem(buffer); }
};
template <class T>
using LibraryBuffer = std::unique_ptr<T, FreedByLibrary>;

// The provider-wide state of the dump and configuration methods, dropped
// at clean-up (files left on disk stay).
void reset_dump_state();
void reset_upload_state();

}  // namespace provider::fcport
