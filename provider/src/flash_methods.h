// What the adapter classes' method handlers share: the adapter tree's
// walks, the method frame (a failure raised as a CMPI status becomes the
// method's return value), and the flash upload method, whose classes
// differ only in the options below.
#pragma once

#include "adapter_tree.h"
#include "flash_upload.h"

#include "cmpiwrap/broker.h"
#include "morix/common2.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace provider::adapters {

// The entries of one level of the adapter tree, in list order.
template <class Entry>
std::vector<const Entry*> entries(const _morix_list_t* list) {
    std::vector<const Entry*> found;
    for_each_entry<Entry>(list, [&](const Entry& entry) { found.push_back(&entry); });
    return found;
}
std::vector<const _morix_adapter_t*> adapter_entries();

// Keys are used as texts of at most this many characters: a longer one
// names no adapter.
inline constexpr std::size_t kMaxKeyLength = 63;

// The adapter whose serial number equals the key ignoring case (the last
// one that does, or the first); null when none does. Keys longer than a
// serial number can be match nothing.
const _morix_adapter_t* find_adapter(const std::string& key, bool last_match = true);

// The protocol entries a flash goes through, NIC before FC before iSCSI.
struct FlashEntries {
    const _morix_protocol_t* nic = nullptr;
    const _morix_protocol_t* fc = nullptr;
    const _morix_phy_port_t* fc_port = nullptr;
    const _morix_protocol_t* iscsi = nullptr;
};
// Which FC or FCoE entry: the first one on the port with the lowest port
// number, or the last one found.
enum class FcChoice { lowest_port_first, last_found };
FlashEntries flash_entries(const _morix_adapter_t& adapter, FcChoice fc_choice);

// A failure of a method, its message cut to 127 characters.
CmpiStatus method_failure(CMPIrc code, const char* format, ...) __attribute__((format(printf, 2, 3)));

// A failed or mistyped key read ends the method without a return value;
// the dispatcher gets the read's status.
struct KeyReadFailed {
    CmpiStatus status;
};
std::string read_method_key(const char* handler, const CmpiObjectPath& path);

// An input argument, nullopt when it is absent or null.
std::optional<CmpiData> optional_arg(const CmpiArgs& in, const char* name);

// Runs a method's body: its return value, or 2 (or `failure_value` when
// the body set it) after a failure it raised, logged as "<handler> <label>
// exception: <code> <message>".
CMPIUint32 run_method(const char* handler, const char* label, CMPIUint32& failure_value,
                      const std::function<CMPIUint32()>& body);

// One method of a handler: its name (compared ignoring case), its label in
// the failure line and its body (which may set the failure value).
struct MethodRow {
    const char* name;
    const char* label;
    std::function<CMPIUint32(CMPIUint32& failure_value)> body;
};
// The frame of an adapter class's method handler: the named method's
// return value (1 for a name of no method) goes through the result, which
// is finished; a key that cannot be read ends the request with its status
// and no answer. The exit line names the return value when
// `exit_code_logged`.
CmpiStatus serve_method(const char* handler, const char* method, std::span<const MethodRow> rows,
                        CmpiResult& result, bool exit_code_logged);

// A client's byte array as a filler: each element read as the uint8 it
// must be.
upload::Filler elements_of(const CmpiArray& array);

// How a class takes a flash image.
struct FlashOptions {
    const char* handler;
    upload::UploadBook& uploads;
    // Bit 17 of the flags starts a job; without it every image is flashed
    // within the call.
    bool jobs;
    // The image file's name: fixed, or numbered by a fresh job id.
    const char* fixed_file_name;
    FcChoice fc_choice;
    // A flash that needs a reboot (201) or is locked down (133) answers
    // that code rather than 2.
    bool flash_codes;
};

inline constexpr CMPIUint32 kFlashJobStarted = 4096;
inline constexpr CMPIUint32 kFlashLockedDown = 133;
inline constexpr CMPIUint32 kFlashNeedsReboot = 201;
inline constexpr const char* kPartialImageFile = "bkflash_partial.bin";

// UpdateFlashFromImageBuffer: one packet; the last one flashes.
CMPIUint32 UpdateFlashFromImageBuffer(const FlashOptions& options, const CmpiBroker& broker,
                                      const CmpiObjectPath& path, const CmpiArgs& in, CmpiArgs& out,
                                      CMPIUint32& failure_value);

// EnableNICPartitioning and DisableNICPartitioning: every disabled NIC
// partition of the adapter's active NPAR region enabled, or the reverse,
// at its next reboot; 2 when the region cannot be read or written.
CMPIUint32 SwitchNICPartitioning(const char* handler, const CmpiObjectPath& path, bool enable);

}  // namespace provider::adapters
