// The pure steps of the payload-file updates, which tests and fuzzing drive
// alone: a Duv board-config image to its file version, two versions to a
// comparison result, the Duv region of the running image set, and an
// update's status to its message. Also the Duv board-config comparison of
// an adapter with a file, which the flash update engine shares.
#pragma once

#include "morix/chiptype.h"
#include "morix/payloadfiles.h"
#include "morix/sdmdevice.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace morix::payload {

// The version of a Duv board-config image built from a file into
// record.FileVersion: 0, or 22 when the image is shorter than its signature
// and version or lacks the signature (record untouched). Reads nothing past
// the span.
std::uint32_t take_file_version(std::span<const std::uint8_t> image, DuvBrdCfgVersionRecord& record);

// `file` against `adapter`, most significant part first (both the same
// length): PAYLOAD_FILE_NEWER, PAYLOAD_SAME_VERSION or PAYLOAD_ADAPTER_NEWER.
std::uint16_t compare_versions(std::span<const std::uint8_t> adapter, std::span<const std::uint8_t> file);

// The Duv board-config region the factory writer updates: 0xCF on chip type
// 25; on chip type 27 that of the running image set (`active_set`, the
// active-region query's ActiveGlobalRegions byte, nothing when the query
// failed): 0xCF for set 1, 0x106 for set 2, nothing for an unknown set.
std::optional<std::uint32_t> duv_write_region(CoreYdqType chip, std::optional<std::uint8_t> active_set);

// Which one-port update reports.
enum class Table { duv, fc };

struct Outcome {
    std::uint32_t status;
    std::string message;
};

// The message of a one-port update's `status` and the status it returns
// (the FC update turns a status without a message of its own into 360).
// `model` is the display model, `file` the file path.
Outcome update_outcome(Table table, std::uint32_t status, unsigned hba, const std::string& model, const char* file);

// The factory writer's message for a refusal of the board-config builder.
std::string builder_message(std::uint32_t status, unsigned hba, const std::string& model, const char* file);

// The Duv board-config version of `file` against the adapter's:
// PAYLOAD_FILE_NEWER, PAYLOAD_SAME_VERSION, or PAYLOAD_ADAPTER_NEWER (also
// without a device or file, or when either version cannot be read).
std::uint16_t compare_duv_board_config(SDMDevice* device, const char* file);

}  // namespace morix::payload
