// What the FC ping and CT commands share: of the single-target forms the
// caller's outcome text, the choice of the target a WWPN text names with
// the refusals on the way, the count and abort rules and the clock their
// elapsed times come from.
#pragma once

#include "morix/diagnostics.h"
#include "morix/sdmdevice.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace morix::diag {

// g_DiagState when an abort (the unified API's, or the console loop's end)
// asks the requests to end before the next one.
inline constexpr std::int32_t kAbortRequested = 1;
// Requests of a single-target command given a negative count.
inline constexpr std::int32_t kDefaultCount = 100;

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
    std::uint32_t no_target;  // no discovered target, or the target offline
    std::uint32_t bad_wwpn;   // "Invalid target WWPN!" / "Invalid World Wide Port Name!"
    std::uint32_t no_lun;
    std::string_view no_lun_text;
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

// Milliseconds of the seam's steady clock (virtual time under a test's
// virtual clock): what elapsed times are measured with.
std::int64_t steady_ms();

}  // namespace morix::diag
