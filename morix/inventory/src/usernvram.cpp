/*
 * Checks the user's parameter requests against one adapter port and merges the accepted ones into
 * its HBAParamsInfo record. UpdateUserNVRAMConfig sets up a Walk over the shared request table and
 * hands each row that has a value to the handler found by its name; low-cost adapters get a
 * shorter walk of their own. Handlers judge by chip type, adapter family, other rows and the
 * record, then apply, skip or refuse. Fields are written during the walk, so later rows see
 * earlier results and a refusal does not undo them. The last refusal is kept until end_step turns
 * it into a message and status.
 */
#include "morix/usernvram.h"

#include "morix/adaptersubsystemid.h"
#include "morix/chiptype.h"
#include "morix/corefeature.h"
#include "edifpath_internal.h"
#include "morix/featurequery.h"
#include "hbaparams_internal.h"
#include "morix/logmessage.h"
#include "morix/nvramparamtable.h"
#include "morix/supportedversion.h"
#include "morix/updatedriver.h"
#include "morix/morix_status.h"
#include "utils_internal.h"

#include "field_text.h"
#include "user_param_fields.h"
#include "morix_boundary.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <span>
#include <string>

namespace morix::inventory {

namespace {

using UPM = UserParamMapping;
using UPC = UserParamCompared;

// Every request that writes a record field, how, and when the change check
// compares it.
constexpr std::array kUserParamFields{
    UserParamField{"DataRate", &HBAParamsInfo::DataRate, UPM::plain},
    UserParamField{"ConnectionOption", &HBAParamsInfo::ConnectionOption, UPM::plain},
    UserParamField{"EnableFCTape", &HBAParamsInfo::EnableFCTape, UPM::plain},
    UserParamField{"MaximumLunsPerTarget", &HBAParamsInfo::MaxLunsPerTarget, UPM::plain},
    UserParamField{"EnableHardLoopID", &HBAParamsInfo::EnableHardLoopId, UPM::plain},
    UserParamField{"HardLoopID", &HBAParamsInfo::HardLoopId, UPM::plain},
    UserParamField{"FrameSize", &HBAParamsInfo::FrameSize, UPM::plain},
    UserParamField{"EnableLipFullLogin", &HBAParamsInfo::EnableLipFullLogin, UPM::plain},
    UserParamField{"EnableLipReset", &HBAParamsInfo::EnableLipReset, UPM::plain},
    UserParamField{"EnableTargetReset", &HBAParamsInfo::EnableTargetReset, UPM::plain},
    UserParamField{"EnableExtendedLogging", &HBAParamsInfo::EnableExtendedLogging, UPM::plain, UPC::not_4gb},
    UserParamField{"ResetDelay", &HBAParamsInfo::ResetDelay, UPM::plain},
    UserParamField{"LoginRetryCount", &HBAParamsInfo::LoginRetryCount, UPM::plain},
    UserParamField{"LinkDownTimeout", &HBAParamsInfo::LinkDownTimeout, UPM::plain},
    UserParamField{"PortDownRetryCount", &HBAParamsInfo::PortDownRetryCount, UPM::plain},
    UserParamField{"ExecutionThrottle", &HBAParamsInfo::ExecutionThrottle, UPM::plain},
    UserParamField{"OperationMode", &HBAParamsInfo::OperationMode, UPM::plain},
    UserParamField{"InterruptDelayTimer", &HBAParamsInfo::InterruptDelayTimer, UPM::plain, UPC::chip_above_0},
    // The field is a disable flag, but the command line already stores the
    // user's "enable" inverted, so the request goes in as it arrives.
    UserParamField{"EnableBIOS", &HBAParamsInfo::DisableBIOS, UPM::switch_only},
    UserParamField{"EnableReceiveOutOfOrderFrame", &HBAParamsInfo::RecvOutOfOrderFrame, UPM::plain, UPC::chip_above_11},
    UserParamField{"DescendingLoopIDSearch", &HBAParamsInfo::DescendingLoopIdSearch, UPM::plain},
    UserParamField{"EnableLR", &HBAParamsInfo::EnableLR, UPM::plain},
    UserParamField{"EnableSelectableBoot", &HBAParamsInfo::EnableSelectableBoot, UPM::plain, UPC::never},
    UserParamField{"EnableFabricAssignWWN", &HBAParamsInfo::EnableFabricAssignWWN, UPM::plain, UPC::chip_above_11},
    UserParamField{"EnableFabricAssignBootLun", &HBAParamsInfo::EnableFabricAssignBootLun, UPM::plain,
                   UPC::on_4_or_8gb},
    UserParamField{"EnableDPort", &HBAParamsInfo::EnableDPort, UPM::plain},
    UserParamField{"EnableDistanceSupport", &HBAParamsInfo::EnableDistanceSupport, UPM::plain},
    UserParamField{"EnableMinSpeed", &HBAParamsInfo::MinSpeed, UPM::plain},
    UserParamField{"PreferFCP", &HBAParamsInfo::PreferFCP, UPM::plain},
    UserParamField{"EnableKPLM", &HBAParamsInfo::DisableScm, UPM::inverted_switch},
    UserParamField{"EnableSelectiveLogin", &HBAParamsInfo::SelectiveLogin, UPM::plain},
    UserParamField{"EnableSelectiveLUN", &HBAParamsInfo::SelectiveLun, UPM::plain},
    UserParamField{"ForceWorldLogin", &HBAParamsInfo::ForceWorldLogin, UPM::plain},
    UserParamField{"NVMeEnable", &HBAParamsInfo::NVMeEnable, UPM::plain},
    UserParamField{"PortDisable", &HBAParamsInfo::PortDisableState, UPM::plain},
    UserParamField{"FabricPriority", &HBAParamsInfo::EnableFabricPriority, UPM::plain},
    UserParamField{"VirtualLane", &HBAParamsInfo::EnableVirtualLane, UPM::plain},
};

// The field's value widened to 32 bits.
uint32_t field_value(const HBAParamsInfo& record, const UserParamMember& member) {
    // An 8-bit field widens without a sign, so 0xFF reads as 255.
    return std::visit([&](auto m) { return static_cast<uint32_t>(record.*m); }, member);
}

// The cast cuts the value to the width of the member held by the variant: 300 written to an 8-bit
// field is stored as 44.
void set_field(HBAParamsInfo& record, const UserParamMember& member, uint32_t value) {
    std::visit([&](auto m) { record.*m = static_cast<std::remove_reference_t<decltype(record.*m)>>(value); }, member);
}

}  // namespace

// The result points into the constant table and must not be freed. LinkDownError and
// FastErrorReporting have a handler but no entry here, so they give nullptr.
const UserParamField* find_user_param_field(const char* name) {
    const auto found = std::find_if(kUserParamFields.begin(), kUserParamFields.end(),
                                    [&](const UserParamField& f) { return striscmp(name, f.name) == 0; });
    return found == kUserParamFields.end() ? nullptr : &*found;
}

// A false result leaves the record untouched. Plain requests are not range-checked here; their
// limits are the handlers' business.
bool store_user_param(HBAParamsInfo& record, const UserParamField& field, int32_t value) {
    const bool is_switch = value == 0 || value == 1;
    switch (field.mapping) {
    case UPM::plain: set_field(record, field.member, static_cast<uint32_t>(value)); return true;
    case UPM::switch_only:
        if (is_switch) set_field(record, field.member, static_cast<uint32_t>(value));
        return is_switch;
    case UPM::inverted_switch:
        // The field disables what the request enables: EnableKPLM=1 stores 0 in DisableScm, and 0
        // stores 1.
        if (is_switch) set_field(record, field.member, value == 1 ? 0u : 1u);
        return is_switch;
    }
    return false;
}

// For an inverted switch the comparison is mirrored as in the store: a request of 1 matches a
// field of 0. A request of 2 differs from any content, since no field value stands for it.
bool user_param_differs(const HBAParamsInfo& record, const UserParamField& field, int32_t value) {
    const uint32_t current = field_value(record, field.member);
    if (field.mapping == UPM::inverted_switch) {
        if (value == 1) return current != 0;
        if (value == 0) return current != 1;
        return true;
    }
    return current != static_cast<uint32_t>(value);
}

}  // namespace morix::inventory

namespace {

using morix::inventory::field_text;
using morix::inventory::format_message;

// Both the starting status of a walk and the value returned on success.
constexpr int32_t kApplied = 0;
constexpr int32_t kLargestFrameWithoutEncryption = 2048;
// Rates are codes, not speeds: 5 means 16 Gbit/s and 6 means 32 Gbit/s. Requests and the record's
// DataRate use the same codes.
constexpr uint8_t kAutoRate = 2;
constexpr uint8_t k16GbRate = 5;
constexpr uint8_t k32GbRate = 6;
constexpr uint8_t k64GbRate = 7;
// Unsigned like the record's ConnectionOption; comparisons with a row's signed value cast it.
constexpr uint32_t kLoopOnly = 0;

bool one_of(int32_t value, std::initializer_list<int32_t> set) {
    return std::find(set.begin(), set.end(), value) != set.end();
}

// Makes an owned, terminated copy for the C-string comparisons and formats. A c_str() taken from
// the temporary is valid only until the end of the full expression.
std::string row_name(const UserNVRamEntry& row) { return std::string(field_text(row.Name)); }

// Whether the walk goes on with the next row.
enum class Next { go_on, stop };

// One call's state: the port, the record, the rows walked, the last refusal
// and whether anything was applied.
struct Walk {
    // Device and record are references to the caller's objects, so whatever a handler stores is in
    // the caller's record at once.
    SDMDevice& device;
    HBAParamsInfo& record;
    // Only the rows inside the caller's count. find_row looks no further than these.
    std::span<const UserNVRamEntry> rows;
    CoreYdqType chip;
    int32_t status = kApplied;
    std::string message;
    // Decides in end_step whether a "not permitted" refusal is still reported.
    bool changed = false;

    std::string model() const { return std::string(field_text(device.DeviceNodeProperty.Model)); }

    // A refusal replaces any earlier one and is kept until the end step.
    Next refuse(int32_t refusal, std::string text, Next next) {
        status = refusal;
        message = std::move(text);
        return next;
    }
    // The caller chooses whether the walk ends. With go_on the remaining rows are still tried, and
    // one that applies makes end_step drop this refusal.
    Next not_permitted(Next next) {
        return refuse(MORIX_TOOL_CHANGE_NOT_PERMITTED,
                      format_message("Unable to apply new settings to HBA HBA %u (%s). Change is not permitted!",
                                     device.DeviceNumber, model().c_str()),
                      next);
    }
    // Ends the walk, and is reported even when earlier rows were applied.
    Next invalid(const UserNVRamEntry& row) {
        return refuse(MORIX_TOOL_INVALID_HBA_PARAMETER,
                      format_message("Invalid HBA parameter setting for HBA %u (%s=%d)!", device.DeviceNumber,
                                     row_name(row).c_str(), row.Value),
                      Next::stop);
    }
    // Shares its status with a bad value; only the message tells the two apart.
    Next not_supported(const UserNVRamEntry& row) {
        return refuse(MORIX_TOOL_INVALID_HBA_PARAMETER,
                      format_message("HBA parameter %s is not supported with HBA %u (%s)!", row_name(row).c_str(),
                                     device.DeviceNumber, model().c_str()),
                      Next::stop);
    }
    // The text is copied into the message, so a temporary string may be passed.
    Next invalid_with(const char* text) { return refuse(MORIX_TOOL_INVALID_HBA_PARAMETER, text, Next::stop); }

    // Stores the request in its field; the change flag rises.
    Next apply(const UserNVRamEntry& row) {
        const std::string name = row_name(row);
        if (const auto* field = morix::inventory::find_user_param_field(name.c_str()))
            morix::inventory::store_user_param(record, *field, row.Value);
        changed = true;
        return Next::go_on;
    }
    // A boot-related request also takes effect only after a reboot.
    Next apply_boot(const UserNVRamEntry& row) {
        SetNoRebootRequired(0);
        return apply(row);
    }

    // The first walked row of this long name; nullptr when none.
    const UserNVRamEntry* find_row(const char* name) const {
        // A row counts as found even if its value is USER_NVRAM_NOT_SET, so callers must test the
        // value as well as the pointer.
        const auto found = std::find_if(rows.begin(), rows.end(), [&](const UserNVRamEntry& r) {
            return striscmp(row_name(r).c_str(), name) == 0;
        });
        return found == rows.end() ? nullptr : &*found;
    }
};

const char* const kLoop16Message = "Connection Option of Loop Only and Data Rate of 16Gbit/s is not supported!";
const char* const kLoop32Message = "Connection Option of Loop Only and Data Rate of 32Gbit/s is not supported!";

// ---- data rate and connection option -----------------------------------

enum class Verdict { accepted, invalid, not_permitted };

Verdict accepted_if(bool accepted) { return accepted ? Verdict::accepted : Verdict::invalid; }

// Drivers that report the port's speeds: each rate when the port supports
// it, auto when more than one of the rates is supported.
Verdict reported_rate(const SDMDevice& device, int32_t value, std::initializer_list<int32_t> rates) {
    // Auto needs a choice: a port that supports only rate 5 refuses it, while one that supports 4
    // and 5 takes it. The rate lists passed in leave out 2 itself.
    if (value == kAutoRate) {
        const auto supported = std::count_if(rates.begin(), rates.end(), [&](int32_t rate) {
            return GetSupportedDataRateSetting(&device, static_cast<uint8_t>(rate)) != 0;
        });
        return accepted_if(supported > 1);
    }
    // Membership is tested before the value is cut to 8 bits; otherwise 261 would be asked about
    // as rate 5.
    return accepted_if(one_of(value, rates) && GetSupportedDataRateSetting(&device, static_cast<uint8_t>(value)) != 0);
}

// The order of the tests matters. Speeds reported by the driver take precedence over the fixed
// lists, and the 32G families are sorted out before the 16G mezzanine test. A 32G mezzanine card
// loses rate 4 compared with the other cards of those families.
Verdict chip25_rate(const SDMDevice& device, int32_t value) {
    if (isDriverWithSupportedSpeed(&device) != 0) return reported_rate(device, value, {0, 1, 3, 4, 5, 6});
    if (isPelko32GHBA(&device) != 0 || isSarnoth32GHBA(&device) != 0)
        return accepted_if(one_of(value, isMezz32GHBA(&device) != 0 ? std::initializer_list<int32_t>{2, 5, 6}
                                                                    : std::initializer_list<int32_t>{2, 4, 5, 6}));
    if (isMezz16GHBA(&device) != 0) {
        // These two rates give "not permitted" instead of "invalid", which changes the message and
        // lets an already applied row hide the refusal.
        if (value == 3 || value == 4) return Verdict::not_permitted;
        return accepted_if(one_of(value, {2, 5}));
    }
    return accepted_if(one_of(value, {2, 3, 4, 5}));
}

// Gives the verdict on the rate alone; the conflict with a loop-only connection is tested
// afterwards in data_rate.
Verdict data_rate_verdict(const Walk& walk, int32_t value) {
    const SDMDevice& device = walk.device;
    // Lowers the upper limit on chips 10 to 12. On chip 10, rate 3 is accepted normally but
    // refused for this adapter.
    const bool zolt = isZolt4GAdapter(&device) != 0;
    switch (walk.chip) {
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
    case 7: return accepted_if(value >= 0 && value <= 2);
    case 10:
    case 11: return accepted_if(value >= 0 && value <= (zolt ? 2 : 3));
    // The range starts at 1 here, so rate 0 is refused, unlike on chips 10 and 11.
    case 12: return accepted_if(value >= 1 && value <= (zolt ? 2 : 4));
    case 13:
    case 15:
    // The rate of these chips cannot be changed, whatever value is asked for.
    case 21: return Verdict::not_permitted;
    case 24:
        if (is16GN4FCOnlyHBA(&device) != 0) return accepted_if(one_of(value, {2, 4, 5}));
        // No rate is accepted for this adapter, not even auto.
        if (isMerrowHBA(&device) != 0) return Verdict::invalid;
        return accepted_if(one_of(value, {2, 3, 4, 5}));
    case 25: return chip25_rate(device, value);
    case 27:
        if (isDriverWithSupportedSpeed(&device) != 0) return reported_rate(device, value, {0, 1, 3, 4, 5, 6, 7});
        // Rates 0, 1 and 3 are missing from this fixed list; on this chip they can pass only
        // through the driver's reported speeds above.
        return accepted_if(one_of(value, {2, 4, 5, 6, 7}));
    // A chip type without a case refuses every rate, so supporting a new chip starts with an entry
    // here.
    default: return Verdict::invalid;
    }
}

// Rates that cannot run over a loop-only connection on the chip.
bool rate_excludes_loop(CoreYdqType chip, int32_t rate) {
    // Auto (2) is excluded on no chip, so it passes together with a loop-only connection.
    switch (chip) {
    case 24: return rate == k16GbRate;
    case 25: return rate == k16GbRate || rate == k32GbRate;
    case 27: return rate == k16GbRate || rate == k32GbRate || rate == k64GbRate;
    default: return false;
    }
}

// A requested (or, when none is requested, the current) loop-only
// connection refuses the data rate.
Next connection_allows_rate(Walk& walk) {
    // The request must be looked up because its row may not have been handled yet. With a record
    // at loop-only and requests DataRate=5 and ConnectionOption=1, the old record value alone
    // would refuse the rate.
    const UserNVRamEntry* option = walk.find_row("ConnectionOption");
    const int32_t requested = option != nullptr ? option->Value : USER_NVRAM_NOT_SET;
    const bool loop_only = requested == static_cast<int32_t>(kLoopOnly) ||
                           (requested == USER_NVRAM_NOT_SET && walk.record.ConnectionOption == kLoopOnly);
    return loop_only ? walk.invalid_with(kLoop16Message) : Next::go_on;
}

// A requested (or, when none is requested, the current) data rate refuses
// the loop-only connection. Chip type 25 looks at every data-rate row.
Next rate_allows_loop(Walk& walk) {
    const auto refusal = [&](int32_t requested) -> const char* {
        // A DataRate row without a value counts as no request, and the record's current rate is
        // judged.
        const int32_t rate = requested == USER_NVRAM_NOT_SET ? static_cast<int32_t>(walk.record.DataRate) : requested;
        if (rate == k16GbRate) return kLoop16Message;
        // The 32 Gbit/s conflict exists only on chips 25 and 27, in line with rate_excludes_loop.
        if (rate == k32GbRate && (walk.chip == 25 || walk.chip == 27)) return kLoop32Message;
        return nullptr;
    };
    bool seen = false;
    for (const UserNVRamEntry& row : walk.rows) {
        if (striscmp(row_name(row).c_str(), "DataRate") != 0) continue;
        seen = true;
        if (const char* text = refusal(row.Value)) return walk.invalid_with(text);
        // Other chips go by the first DataRate row, just as connection_allows_rate goes by the
        // first ConnectionOption row.
        if (walk.chip != 25) break;
    }
    // Without any DataRate row the loop has tested nothing, so the current rate still has to be
    // checked.
    if (!seen) {
        if (const char* text = refusal(USER_NVRAM_NOT_SET)) return walk.invalid_with(text);
    }
    return Next::go_on;
}

Next data_rate(Walk& walk, const UserNVRamEntry& row) {
    switch (data_rate_verdict(walk, row.Value)) {
    case Verdict::invalid: return walk.invalid(row);
    case Verdict::not_permitted: return walk.not_permitted(Next::stop);
    case Verdict::accepted: break;
    }
    // The check has already recorded its refusal in the walk, so only the stop is passed on.
    // Nothing of this row is stored.
    if (rate_excludes_loop(walk.chip, row.Value) && connection_allows_rate(walk) == Next::stop) return Next::stop;
    return walk.apply(row);
}

// Chips 0 and 1 take values up to 3, later chips up to 2. Only chips 24, 25 and 27 go on to the
// check against the data rate; of the rest, some refuse any change and the others apply directly.
Next connection_option(Walk& walk, const UserNVRamEntry& row) {
    const int32_t value = row.Value;
    if (walk.chip <= 1) {
        if (value > 3) return walk.invalid(row);
        // For this adapter a value of 0 is skipped without a store or a change mark, and anything
        // higher is refused.
        if (isGaldrinAdapter(&walk.device) != 0) return value > 0 ? walk.invalid(row) : Next::go_on;
        return walk.apply(row);
    }
    if (value > 2) return walk.invalid(row);
    const bool loop_only = value == static_cast<int32_t>(kLoopOnly);
    switch (walk.chip) {
    case 13:
    case 15:
    case 17:
    case 21:
    case 26: return walk.not_permitted(Next::stop);
    case 24:
        // Only value 1 is accepted for this adapter, so the check against the data rate is not
        // needed.
        if (isMerisolHBA(&walk.device) != 0) return value == 1 ? walk.apply(row) : walk.not_permitted(Next::stop);
        break;
    case 25: break;
    case 27:
        // A port that supports 64 Gbit/s refuses loop-only whatever rate is set; the data rate
        // matters only for ports without it.
        if (GetSupportedDataRateSetting(&walk.device, k64GbRate) != 0)
            return loop_only ? walk.invalid(row) : walk.apply(row);
        break;
    default: return walk.apply(row);
    }
    if (loop_only && rate_allows_loop(walk) == Next::stop) return Next::stop;
    return walk.apply(row);
}

// ---- the other rows ------------------------------------------------------

bool no_loop_settings_chip(CoreYdqType chip) { return one_of(chip, {15, 17, 26}); }
// Shared by OperationMode and InterruptDelayTimer, so both rows are refused on the same chips.
bool no_interrupt_mode_chip(CoreYdqType chip) { return chip <= 2 || chip == 15 || chip == 17; }
bool is_delay_mode(uint32_t mode) { return mode == 5 || mode == 6; }

// This and the next function wrap the Walk members so that they fit the handler table's function
// pointer type.
Next apply_any(Walk& walk, const UserNVRamEntry& row) { return walk.apply(row); }
Next apply_boot(Walk& walk, const UserNVRamEntry& row) { return walk.apply_boot(row); }
// Also the answer for any name that has no table entry.
Next not_handled(Walk& walk, const UserNVRamEntry& row) { return walk.not_supported(row); }

Next fc_tape(Walk& walk, const UserNVRamEntry& row) {
    // The confirm setting has no request of its own and follows the tape setting: 1 turns it on,
    // any other value turns it off.
    walk.record.EnableFCConfirm = row.Value == 1 ? 1 : 0;
    return walk.apply(row);
}

Next loop_setting(Walk& walk, const UserNVRamEntry& row) {
    return no_loop_settings_chip(walk.chip) ? walk.invalid(row) : walk.apply(row);
}

Next hard_loop_id(Walk& walk, const UserNVRamEntry& row) {
    if (no_loop_settings_chip(walk.chip)) return walk.invalid(row);
    // Either the record already enables the hard loop ID or the same set of requests does.
    // Searching the requests lets a HardLoopID row come before the row that enables it.
    if (walk.record.EnableHardLoopId == 1 || SearchUserNVRAMConfig("EnableHardLoopID") == 1) return walk.apply(row);
    return walk.invalid_with(
        "Invalid input, hard loop ID setting is not allowed when hard loop ID option is disabled)!");
}

Next frame_size(Walk& walk, const UserNVRamEntry& row) {
    // 2048 itself is accepted on any adapter; only larger frames need one with encryption.
    if (row.Value > kLargestFrameWithoutEncryption && CoreIsAdapterWithEncryption(&walk.device) == 0)
        return walk.invalid(row);
    return walk.apply(row);
}

Next lip_reset(Walk& walk, const UserNVRamEntry& row) {
    // Accepted only where the 4/8 Gb query gives 0; out_of_order_frames uses the same query the
    // other way round.
    return Get4GbAnd8GbYDQType(&walk.device) == 0 ? walk.apply(row) : walk.invalid(row);
}

Next extended_logging(Walk& walk, const UserNVRamEntry& row) {
    if (Get4GbAnd8GbYDQType(&walk.device) == 0) return walk.apply(row);
    return walk.invalid_with(
        format_message("Selected HBA parameter %s is only available with 2G HBAs!", row_name(row).c_str()).c_str());
}

Next execution_throttle(Walk& walk, const UserNVRamEntry& row) {
    return one_of(walk.chip, {17, 21, 24, 25, 27}) ? walk.invalid(row) : walk.apply(row);
}

// Mode 0 interrupts on every completion and so also clears the delay
// timer; only that choice counts as a change.
Next operation_mode(Walk& walk, const UserNVRamEntry& row) {
    if (no_interrupt_mode_chip(walk.chip)) return walk.not_permitted(Next::stop);
    // Written directly and not through apply, so a mode other than 0 leaves the change flag alone.
    // The store also matters to a later InterruptDelayTimer row, which reads the mode from the
    // record.
    walk.record.OperationMode = static_cast<uint32_t>(row.Value);
    if (row.Value == 0) {
        walk.record.InterruptDelayTimer = 0;
        walk.changed = true;
    }
    return Next::go_on;
}

// The delay timer means something only in the delay modes 5 and 6.
Next interrupt_delay(Walk& walk, const UserNVRamEntry& row) {
    // Unlike operation_mode, which stops the walk on these chips, this refusal lets later rows go
    // on.
    if (no_interrupt_mode_chip(walk.chip)) return walk.not_permitted(Next::go_on);
    const auto refuse = [&] {
        return walk.invalid_with(
            format_message("Unable to change Interrupt Delay setting to %d with current Operation Mode set to 0",
                           row.Value)
                .c_str());
    };
    // When mode 0 is requested in the same call, a timer above 0 contradicts it and is refused,
    // while a timer of 0 is skipped because operation_mode clears the field itself.
    if (SearchUserNVRAMConfig("OperationMode") == 0)
        return SearchUserNVRAMConfig("InterruptDelayTimer") > 0 ? refuse() : Next::go_on;
    // Uses the mode now in the record. With an old mode of 0, requests for mode 6 and timer 10
    // pass only if the OperationMode row comes first.
    return is_delay_mode(walk.record.OperationMode) ? walk.apply(row) : refuse();
}

Next enable_bios(Walk& walk, const UserNVRamEntry& row) {
    // Other values are skipped without a refusal, in keeping with the field's switch-only mapping.
    return row.Value == 0 || row.Value == 1 ? walk.apply(row) : Next::go_on;
}

Next out_of_order_frames(Walk& walk, const UserNVRamEntry& row) {
    // Adapters outside the 4/8 Gb types skip the row silently, so the user sees no message.
    return Get4GbAnd8GbYDQType(&walk.device) > 0 ? walk.apply(row) : Next::go_on;
}

Next descending_search(Walk& walk, const UserNVRamEntry& row) {
    return walk.chip >= 3 ? walk.apply(row) : walk.not_permitted(Next::go_on);
}

Next long_range(Walk& walk, const UserNVRamEntry& row) {
    return isCNAWithLROptionEnable(&walk.device) != 0 ? walk.apply(row) : walk.not_permitted(Next::go_on);
}

// Shared by the fabric-assigned WWN and diagnostic port rules; a chip added here opens both.
bool fabric_assign_chip(CoreYdqType chip) { return one_of(chip, {24, 25, 27}); }

Next fabric_assign_wwn(Walk& walk, const UserNVRamEntry& row) {
    return fabric_assign_chip(walk.chip) ? walk.apply(row) : walk.not_permitted(Next::go_on);
}

Next fabric_assign_boot_lun(Walk& walk, const UserNVRamEntry& row) {
    // Wider than fabric_assign_chip: any chip type from 27 up passes, so 28 would be accepted here
    // but not by the WWN rule.
    const bool allowed = walk.chip == 24 || walk.chip == 25 || walk.chip >= 27;
    return allowed ? walk.apply_boot(row) : walk.not_permitted(Next::go_on);
}

Next diagnostic_port(Walk& walk, const UserNVRamEntry& row) {
    return fabric_assign_chip(walk.chip) ? walk.apply(row) : walk.not_permitted(Next::go_on);
}

Next distance(Walk& walk, const UserNVRamEntry& row) {
    // Both conditions are needed: chip 25 or 27, and an adapter of the LR type.
    const bool allowed = (walk.chip == 25 || walk.chip == 27) && isAdapterLRType(&walk.device) != 0;
    return allowed ? walk.apply(row) : walk.not_permitted(Next::go_on);
}

Next congestion_management(Walk& walk, const UserNVRamEntry& row) {
    // Only an answer of exactly 1 counts as support; any other result refuses the request.
    return CheckFeatureSupport(&walk.device, FEATURE_CONGESTION_MGMT) == 1 ? walk.apply(row)
                                                                           : walk.not_permitted(Next::go_on);
}

Next virtual_lane(Walk& walk, const UserNVRamEntry& row) {
    constexpr CoreYdqType kFirstVirtualLaneChip = 27;
    // The chip is tested before the driver, so an adapter that lacks the feature is told so
    // whatever driver is loaded. Both refusals end the walk, unlike those of the feature rules
    // above.
    if (walk.chip < kFirstVirtualLaneChip)
        return walk.refuse(MORIX_TOOL_CHANGE_NOT_PERMITTED,
                           format_message("Virtual lane feature is unsupported with HBA %u (%s)!",
                                          walk.device.DeviceNumber, walk.model().c_str()),
                           Next::stop);
    if (CoreIsDriverWithVirtualLaneSupport(&walk.device) == 0)
        return walk.refuse(MORIX_TOOL_CHANGE_NOT_PERMITTED, "Virtual lane feature is unsupported with current driver!",
                           Next::stop);
    return walk.apply(row);
}

using Handler = Next (*)(Walk&, const UserNVRamEntry&);
// Pairs a request's long name with its rule. A request that is to be stored also needs a row of
// the same name in kUserParamFields, because apply looks the field up there.
struct RowHandler {
    const char* name;
    Handler handler;
};

// The rule of every request, found by long name.
constexpr std::array kHandlers{
    RowHandler{"DataRate", data_rate},
    RowHandler{"ConnectionOption", connection_option},
    RowHandler{"EnableFCTape", fc_tape},
    RowHandler{"MaximumLunsPerTarget", apply_any},
    RowHandler{"EnableHardLoopID", loop_setting},
    RowHandler{"HardLoopID", hard_loop_id},
    RowHandler{"FrameSize", frame_size},
    RowHandler{"EnableLipFullLogin", loop_setting},
    RowHandler{"EnableLipReset", lip_reset},
    RowHandler{"EnableTargetReset", apply_any},
    RowHandler{"EnableExtendedLogging", extended_logging},
    RowHandler{"ResetDelay", apply_any},
    RowHandler{"LoginRetryCount", apply_any},
    RowHandler{"LinkDownTimeout", apply_any},
    RowHandler{"LinkDownError", not_handled},
    RowHandler{"PortDownRetryCount", apply_any},
    RowHandler{"ExecutionThrottle", execution_throttle},
    RowHandler{"FastErrorReporting", not_handled},
    RowHandler{"OperationMode", operation_mode},
    RowHandler{"InterruptDelayTimer", interrupt_delay},
    RowHandler{"EnableBIOS", enable_bios},
    RowHandler{"EnableReceiveOutOfOrderFrame", out_of_order_frames},
    RowHandler{"DescendingLoopIDSearch", descending_search},
    RowHandler{"EnableLR", long_range},
    RowHandler{"EnableSelectableBoot", apply_boot},
    RowHandler{"EnableFabricAssignWWN", fabric_assign_wwn},
    RowHandler{"EnableFabricAssignBootLun", fabric_assign_boot_lun},
    RowHandler{"EnableDPort", diagnostic_port},
    RowHandler{"EnableDistanceSupport", distance},
    RowHandler{"EnableMinSpeed", apply_any},
    RowHandler{"PreferFCP", apply_any},
    RowHandler{"EnableKPLM", congestion_management},
    RowHandler{"EnableSelectiveLogin", apply_boot},
    RowHandler{"EnableSelectiveLUN", apply_boot},
    RowHandler{"ForceWorldLogin", apply_boot},
    RowHandler{"NVMeEnable", apply_boot},
    RowHandler{"PortDisable", apply_any},
    RowHandler{"FabricPriority", apply_any},
    RowHandler{"VirtualLane", virtual_lane},
};

// Falls back to not_handled, so an unknown name with a value ends the walk as an invalid
// parameter.
Handler handler_of(const UserNVRamEntry& row) {
    const std::string name = row_name(row);
    const auto found = std::find_if(kHandlers.begin(), kHandlers.end(),
                                    [&](const RowHandler& h) { return striscmp(name.c_str(), h.name) == 0; });
    return found == kHandlers.end() ? not_handled : found->handler;
}

// Rows are handled in table order, which the rules that read the record depend on. Unset rows are
// skipped before the lookup, so an unknown name without a value causes no refusal.
void walk_requests(Walk& walk) {
    for (const UserNVRamEntry& row : walk.rows) {
        if (row.Value == USER_NVRAM_NOT_SET) continue;
        // Later rows are not looked at, but what earlier rows stored stays in the record.
        if (handler_of(row)(walk, row) == Next::stop) return;
    }
}

// The low-cost family takes only the boot switches and, on its first
// generation, extended logging.
void walk_low_cost_requests(Walk& walk, uint32_t generation) {
    // The Next results are ignored and every row is visited. The only refusal possible here is
    // "not permitted", so a single applied row is enough for the call to succeed.
    for (const UserNVRamEntry& row : walk.rows) {
        if (row.Value == USER_NVRAM_NOT_SET) continue;
        const std::string name = row_name(row);
        if (striscmp(name.c_str(), "EnableBIOS") == 0) {
            walk.apply(row);
        } else if (striscmp(name.c_str(), "EnableSelectableBoot") == 0) {
            walk.apply_boot(row);
        } else if (striscmp(name.c_str(), "EnableExtendedLogging") == 0 && generation == 1) {
            walk.apply(row);
        } else {
            walk.not_permitted(Next::go_on);
        }
    }
}

// A "not permitted" refusal counts only when nothing else was applied.
int32_t end_step(const Walk& walk) {
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "UpdateUserNVRAMConfig: iValidate=%d", walk.status);
    // Invalid refusals always stop the walk, so no later refusal can replace one. Example: on chip
    // 2, DataRate=1 is applied and DescendingLoopIDSearch is refused; the change flag is set, so
    // the result is 0 and no message is shown.
    if (walk.status == MORIX_TOOL_INVALID_HBA_PARAMETER ||
        (walk.status == MORIX_TOOL_CHANGE_NOT_PERMITTED && !walk.changed)) {
        morix::inventory::show_parameter_message(walk.message.c_str());
        return walk.status;
    }
    return kApplied;
}

}  // namespace

extern "C" {

// Returns 0 when the requests went through or there were none, otherwise the status of the last
// refusal. After a failure the record may already hold some of the requests, so a caller should
// not treat it as unchanged.
int32_t UpdateUserNVRAMConfig(SDMDevice* device, HBAParamsInfo* record, int16_t rowCount) {
    if (device == nullptr || record == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
    return morix::at_c_boundary<morix::ToolIntOutcomes>([&]() -> int32_t {
        // Keeps the span inside the shared table: a count of -1 walks no rows and returns 0, and a
        // count above USER_NVRAM_ENTRY_COUNT is cut to it.
        const auto walked = static_cast<std::size_t>(std::clamp<int>(rowCount, 0, USER_NVRAM_ENTRY_COUNT));
        Walk walk{*device,
                  *record,
                  std::span<const UserNVRamEntry>(User_NVRam_Entry, walked),
                  CoreGetYDQType(device),
                  kApplied,
                  {},
                  false};
        // 1 and 2 are the generations of the low-cost family; any other result takes the general
        // walk.
        const uint32_t low_cost = isSandmereAdapter(device);
        if (low_cost == 1 || low_cost == 2)
            walk_low_cost_requests(walk, low_cost);
        else
            walk_requests(walk);
        return end_step(walk);
    });
}

}  // extern "C"
