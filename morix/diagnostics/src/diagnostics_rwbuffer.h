// What the target-directed diagnostics (read/write buffer, FC ping, CT ping
// and CT fabric trace route) share of the read/write buffer test: the data
// pattern and send buffer, a target's result entry and its outcomes, the
// target's link counters before and after, and the process-wide result
// list.
#pragma once

#include "morix/diagnostics.h"
#include "morix/sdmdevice.h"

#include "bksdm/sd_stats.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace morix::diag {

// The most data a target-directed test sends per command.
inline constexpr std::size_t kMaxTargetData = 128;
using SendBuffer = std::array<std::uint8_t, kMaxTargetData>;

// What a test sends: the data size cut to 128 in `params` (logged as
// "<test>: Modified data size to %d (Max)\n"; a size below 1 becomes 8),
// the pattern bytes settled in `params` by its pattern kind (random drawn,
// custom copied), and the pattern repeated over the first data-size bytes
// of a zero-filled buffer.
SendBuffer prepare_send_buffer(DiagTestParams& params, std::string_view test);

// Commands per target: the test count, or 100 for a continuous test.
std::uint32_t commands_per_target(const DiagTestParams& params);

// Online (TargetAgentFlags bit 1) and ready (TargetFlags bit 0).
bool target_present(const SDMTarget& target);

// A new status text of a target's entry: the old one cleared over its
// first 64 characters.
void set_status_text(MORIX_ReadWriteBufferTestResult& entry, std::string_view text);

// A random pattern that failed is held for the next test (on-error action
// loop): the pattern kind becomes custom.
void hold_failed_pattern(DiagTestParams& params);

// A zero-filled entry for `target`: result code 42, status 0, status text
// "Failed", its loop id (or 24-bit port id), port id, node and port name.
// Null when memory runs out.
MORIX_ReadWriteBufferTestResult* new_target_entry(const SDMTarget& target);

// The outcomes an entry records, each with its status, texts and result
// code.
enum class TargetOutcome {
    success,
    link_errors,        // the link counters grew during the test
    miscompare,         // data read back differed
    capability_clear,   // the target is known not to take the buffer commands
    write_unsupported,  // WRITE BUFFER refused as an illegal request
    read_unsupported,   // READ BUFFER refused as an illegal request
    pretest_counters_failed,
    posttest_counters_failed,
    device_removed,  // either counters read answered 0x2000006f
    write_failed,
    read_failed,
    not_present,
    aborted,  // the abort cut or skipped the target's commands
};

// Writes `outcome` into `entry` (status, status text cleared first,
// message, result code). The messages' values come from the entry (port
// name, the four counters) and from `status`, an FC library status.
void record_outcome(MORIX_ReadWriteBufferTestResult& entry, TargetOutcome outcome, std::uint32_t status = 0);

// The target's link counters (by port WWN, LUN 0).
SDStatusCode read_target_counters(const SDMDevice& adapter, const SDMTarget& target, STATISTICS& counters);
// The four counters an entry keeps, as read.
void keep_counters(MORIX_ReadWriteBufferTestResult& entry, const STATISTICS& counters);
// A failed counters read before or after the test: its outcome, the
// device-removed one for 0x2000006f.
void record_counters_failure(MORIX_ReadWriteBufferTestResult& entry, SDStatusCode status, bool before_test);
// Each kept counter becomes `after` minus `before`'s (32-bit).
void subtract_counters(MORIX_ReadWriteBufferTestResult& entry, const STATISTICS& after,
                       const MORIX_ReadWriteBufferTestResult& before);
// "Success" when the four increases are 0, else the link errors outcome.
void judge_counter_increases(MORIX_ReadWriteBufferTestResult& entry);

// Links `entry` at the tail of gDiagRWBufferTestResultList.
void append_result(MORIX_ReadWriteBufferTestResult* entry);

}  // namespace morix::diag
