// The console loop shared by the diagnostics that test every target of an
// adapter port (read/write buffer, FC ping, CT ping, CT fabric trace
// route): each loop describes its test, display and texts in a TargetLoop
// and runs through run_target_loop.
#pragma once

#include "morix/diagnostics.h"

#include <cstdint>
#include <string_view>

namespace morix::diag {

// One pass of a target-directed test: the chain of this pass's results, or
// null. The loop owns the chain it is given; when that chain is
// gDiagRWBufferTestResultList itself, freeing it empties the list.
using TargetTest = MORIX_ReadWriteBufferTestResult* (*)(SDMDevice* adapter, DiagTestParams* params);
// Shows a pass's chain on the console for the loop's kind.
using TargetDisplay = void (*)(SDMDevice* adapter, MORIX_ReadWriteBufferTestResult* list, DiagTestParams* params,
                               std::uint32_t kind);

// What tells one target-directed loop from another.
struct TargetLoop {
    std::string_view name;             // logs "<name>: Ascii Abort Key=%d"
    std::string_view key_log;          // logs "<key_log>: Key press=0x%x (%d)"; empty: keys are not logged
    std::string_view finished_log;     // logs "<finished_log>: Finished %d iterations in %.0f second(s)..."
    std::uint32_t parameter_kind = 0;  // the DiagTestKind the user table is converted for
    TargetTest test = nullptr;
    TargetDisplay display = nullptr;
    std::uint32_t kind = 0;  // display and XML kind: 1 read/write buffer, 2 FC ping, 3 CT ping, 4 trace route
};

// The on-error action after a pass that returned results, read with
// g_bDiagErr: stop (g_DiagState 1) or loop on the pattern the record holds
// when it was random. True when the run is to stop with this pass.
bool apply_on_error(DiagTestParams& params);

// Runs `loop` on `adapter` from the user table: counted or until stopped
// (abort key, g_DiagState 1, the on-error action), shows each pass's chain
// and, with XML output, reports the chain of the last pass it keeps. Every
// path puts the terminal back into canonical mode. Returns 0, or 8 without
// an adapter, 119 without discovered targets, 115 out of memory.
int run_target_loop(const TargetLoop& loop, SDMDevice* adapter);

// The command line's entry of a target-directed console loop: 8 without an
// adapter; 46 without discovered targets and 45 when the exclusion list
// holds as many entries as there are targets, each shown (on the console,
// or as an XML status message); else the loop's result.
std::uint32_t run_console_entry(SDMDevice* device, const char* all_excluded, std::uint32_t (*start)(SDMDevice*));
// The console loop on `device`, the run's count of failed targets started
// afresh.
std::uint32_t start_console_loop(const TargetLoop& loop, SDMDevice* device);
// The display of a pass's chain the loops share.
void show_pass(SDMDevice* device, MORIX_ReadWriteBufferTestResult* list, DiagTestParams* params, std::uint32_t kind);

}  // namespace morix::diag
