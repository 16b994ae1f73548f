// What the single-target FC ping and CT commands share (the caller's
// outcome text, the choice of the target a WWPN text names with the
// refusals on the way, the clock their elapsed times come from), and the
// command line's entries that every target-directed console loop (read/
// write buffer, FC ping, CT ping, trace route) goes through.
#pragma once

#include "diagnostics_targetloop.h"

#include "morix/sdmdevice.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace morix::diag {

// The caller's text buffer: written (cleared over its size first, cut to
// size - 1 characters) only when there is one of at least one byte.
class OutcomeText {
public:
    OutcomeText(char* text, std::int32_t size) : text_(text), size_(size) {}
    bool present() const { return text_ != nullptr && size_ >= 1; }
    void write(std::string_view message) const;

private:
    char* text_;
    std::int32_t size_;
};

// The codes and texts of a single-target command's refusals.
struct TargetRefusals {
    std::uint32_t no_targets;  // "Unable to find any target device."
    std::uint32_t bad_wwpn;    // "Invalid target WWPN!" / "Invalid World Wide Port Name!"
    std::uint32_t no_lun;
    std::string_view no_lun_text;
    std::uint32_t offline;
    const char* offline_format;  // one %s: the target's port name
};

// The target of a single-target command, or why there is none.
struct TargetChoice {
    const SDMTarget* target = nullptr;
    std::uint32_t code = 0;
    std::string text;
};

// Adapter 8, no discovered target, no or a bad WWPN text, no target with
// that port name and a LUN record (the first such in list order), a target
// offline: the refusal; else the target.
TargetChoice choose_target(const SDMDevice* device, const char* wwpn_text, const TargetRefusals& refusals);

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

// Milliseconds of the seam's steady clock (virtual time under a test's
// virtual clock): what elapsed times are measured with.
std::int64_t steady_ms();

}  // namespace morix::diag
