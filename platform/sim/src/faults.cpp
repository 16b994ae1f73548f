/*
 * Keeps lists of scripted faults and hands them out as simulated calls come in. The add_* methods
 * append a rule with a number of uses. The matching take_* method looks a rule up, copies its
 * answer out, spends one use and erases the rule when its uses run out; an empty optional means
 * that nothing is scripted for the call. Most lookups take the first match in registration order,
 * while SCSI scripts are ranked by how exact they are and overrides and call actions go through
 * every match. No method takes a lock, so callers must not run them at the same time on one
 * object.
 */
#include "faults.h"

#include "bksim/control.h"
#include "callback_table.h"

#include <algorithm>
#include <stdexcept>

namespace bksim {
namespace {

// The wildcard works on the rule's side only: a call made with kAnyPort matches just the rules
// registered for kAnyPort, not those of a particular port. The callback id has no wildcard.
bool matches(std::uint64_t rule_host, std::uint64_t rule_callback, std::uint64_t host_no, std::uint64_t callback_id) {
    return rule_callback == callback_id && (rule_host == kAnyPort || rule_host == host_no);
}

// The inner braces of a table row fill count_at, entries_at and entry_size in that order. With
// {16, 20, 12} the count sits at byte 16, the first entry at 20 and the third at 20 + 2 * 12 = 44.
struct CtListReply {
    std::uint16_t command;
    CtCountField field;
};

// The configuration server's list replies and where their counts sit.
constexpr CtListReply kCtListReplies[] = {
    {0x0100, {16, 20, 12}},   // GIEL under its older command code
    {0x0101, {16, 20, 12}},   // GIEL: element name, reserved, element type
    {0x0116, {16, 20, 255}},  // GMAL: length byte and address text
    {0x0118, {16, 20, 12}},   // port list: name, reserved, module, transmitter, type
    {0x0124, {16, 20, 12}},   // GAPNL: attached port name, reserved, port type
    {0x0400, {44, 48, 36}},   // FTR: one record per switch on the path
};

constexpr std::uint8_t kConfigServerType = 0xFA;

}  // namespace

// The command codes in the table hold for the configuration server alone, so the type is checked
// before the command. Another type or an unlisted command gives nullopt, meaning the reply has no
// known count field.
std::optional<CtCountField> ct_count_field(std::uint8_t gs_type, std::uint16_t command) {
    if (gs_type != kConfigServerType) return std::nullopt;
    for (const CtListReply& r : kCtListReplies)
        if (r.command == command) return r.field;
    return std::nullopt;
}

// A `times` of zero or less adds nothing, so these rules cannot be made to last until cleared.
// Rule holds the value as a signed 64-bit number, which keeps both the unsigned statuses here and
// the signed ones of add_transport intact until the take methods cast them back.
void Faults::add_status(std::uint64_t host_no, std::uint64_t callback_id, std::uint32_t status, int times) {
    if (times > 0) status_rules_.push_back({host_no, callback_id, status, times});
}

void Faults::add_transport(std::uint64_t host_no, std::uint64_t callback_id, std::int32_t status, int times) {
    if (times > 0) transport_rules_.push_back({host_no, callback_id, status, times});
}

// The field is checked at registration, so a mistake throws here and not in the middle of a
// simulated call. The checks come before the look at `times`, so a bad field throws even when
// `times` is 0.
void Faults::add_override(std::uint64_t host_no, std::uint64_t callback_id, std::string field,
                          std::vector<std::uint8_t> bytes, bool is_number, int times) {
    const records::Layout* layout = fc_layout(callback_id);
    if (layout == nullptr)
        throw std::invalid_argument("callback " + std::to_string(callback_id) + " has no named record fields");
    const records::Field* f = records::find_field(*layout, field);
    if (f == nullptr) throw std::invalid_argument(std::string(layout->name) + " has no field " + field);
    // Only raw bytes are held to the field's size; a number goes through apply_overrides as an
    // integer instead.
    if (!is_number && bytes.size() > f->size)
        throw std::invalid_argument(field + " holds " + std::to_string(f->size) + " bytes");
    // Zero adds nothing, but a negative count is stored and marks an override that lasts until
    // cleared.
    if (times != 0) overrides_.push_back({host_no, callback_id, std::move(field), std::move(bytes), is_number, times});
}

void Faults::add_open_failure(std::string_view interface_name, std::int32_t status, int times) {
    if (times > 0) open_failures_.push_back({std::string(interface_name), status, times});
}

// Neither the serial nor the region is looked up here. take_region_status resolves the region
// against the adapter's flash at each call, so a rule follows the region's place at that time.
void Faults::add_region_status(std::string_view serial, std::uint16_t region, std::uint64_t callback_id,
                               std::uint32_t status, int times) {
    if (times > 0) region_rules_.push_back({std::string(serial), region, callback_id, status, times});
}

void Faults::add_scsi_script(std::uint64_t host_no, const Wwn& target, std::uint32_t lun, std::uint8_t opcode, int page,
                             ScsiReply reply, int times) {
    if (reply.sense.size() > 256) throw std::invalid_argument("sense data holds at most 256 bytes");
    if (reply.data && reply.data->size() > 262144) throw std::invalid_argument("data holds at most 262144 bytes");
    // take_scsi_script searches with a 16-bit LUN, so a larger number other than kAnyLun could
    // never match.
    if (lun > 0xFFFF && lun != kAnyLun) throw std::invalid_argument("a LUN is at most 0xFFFF (or kAnyLun)");
    // The index operator creates the target's list on its first script. It runs only after the
    // checks and for a nonzero `times`, so a refused script leaves no empty list behind.
    if (times != 0) scsi_scripts_[target].push_back({host_no, lun, opcode, page, std::move(reply), times});
}

void Faults::add_ct_reject(std::uint64_t host_no, std::uint8_t gs_type, std::uint16_t command, std::uint8_t reason,
                           std::uint8_t explanation, int times) {
    if (times != 0) ct_rejects_.push_back({host_no, {gs_type, command}, {reason, explanation}, times});
}

void Faults::add_ct_count(std::uint64_t host_no, std::uint8_t gs_type, std::uint16_t command, std::uint32_t count,
                          int times) {
    if (times != 0) ct_counts_.push_back({host_no, {gs_type, command}, count, times});
}

void Faults::add_els_reject(std::uint64_t host_no, std::uint32_t destination, std::uint8_t opcode, std::uint8_t reason,
                            std::uint8_t explanation, std::uint8_t vendor, int times) {
    if (times != 0)
        els_rejects_.push_back({host_no, {destination & 0xFFFFFFu, opcode}, {reason, explanation, vendor}, times});
}

void Faults::add_els_answer(std::uint64_t host_no, std::uint32_t destination, std::uint8_t opcode,
                            std::vector<std::uint8_t> payload, int times) {
    if (times != 0) els_answers_.push_back({host_no, {destination & 0xFFFFFFu, opcode}, std::move(payload), times});
}

// Drops only the scripted answers of remote ports; status, transport, override, open, region,
// engine and call-action rules stay.
void Faults::clear_scripts() {
    scsi_scripts_.clear();
    ct_rejects_.clear();
    ct_counts_.clear();
    els_rejects_.clear();
    els_answers_.clear();
}

// Shared lookup of the CT and ELS scripts. Registration order alone decides: an earlier kAnyPort
// script wins over a later one for the exact port.
template <typename Key, typename Value>
std::optional<Value> Faults::take_script(std::vector<Script<Key, Value>>& scripts, std::uint64_t host_no,
                                         const Key& key) {
    const auto it = std::find_if(scripts.begin(), scripts.end(), [&](const Script<Key, Value>& s) {
        return s.key == key && (s.host_no == kAnyPort || s.host_no == host_no);
    });
    if (it == scripts.end()) return std::nullopt;
    // Copied before the erase below, which destroys the element.
    Value value = it->value;
    // The first test keeps a negative count from being decremented, so such a script stays until
    // cleared. A count of 2 drops to 1 and stays, then drops to 0 and is erased.
    if (it->remaining > 0 && --it->remaining == 0) scripts.erase(it);
    return value;
}

std::optional<ScsiReply> Faults::take_scsi_script(std::uint64_t host_no, const Wwn& target, std::uint16_t lun,
                                                  std::uint8_t opcode, int page) {
    const auto found = scsi_scripts_.find(target);
    if (found == scsi_scripts_.end()) return std::nullopt;
    std::vector<ScsiScript>& scripts = found->second;
    auto best = scripts.end();
    // Starts below the lowest rank, so that a script with neither an exact LUN nor a page (rank 0)
    // can still be chosen.
    int best_rank = -1;
    for (auto it = scripts.begin(); it != scripts.end(); ++it) {
        if (it->opcode != opcode || (it->host_no != kAnyPort && it->host_no != host_no)) continue;
        if ((it->lun != kAnyLun && it->lun != lun) || (it->page != kNoPage && it->page != page)) continue;
        // The LUN weighs more than the page: an exact LUN without a page scores 2 and beats
        // kAnyLun with a page, which scores 1. Both together score 3.
        const int rank = (it->lun != kAnyLun ? 2 : 0) + (it->page != kNoPage ? 1 : 0);
        // The strict comparison leaves the earliest script in place when ranks are equal.
        if (rank > best_rank) {
            best = it;
            best_rank = rank;
        }
    }
    if (best == scripts.end()) return std::nullopt;
    ScsiReply reply = best->reply;
    if (best->remaining > 0 && --best->remaining == 0) {
        scripts.erase(best);
        // Must come last, since `scripts` refers to the list inside this map entry. Removing the
        // empty entry lets later commands to the target stop at the hash lookup.
        if (scripts.empty()) scsi_scripts_.erase(found);
    }
    return reply;
}

std::optional<std::array<std::uint8_t, 2>> Faults::take_ct_reject(std::uint64_t host_no, std::uint8_t gs_type,
                                                                  std::uint16_t command) {
    return take_script(ct_rejects_, host_no, CtKey{gs_type, command});
}

std::optional<std::uint32_t> Faults::take_ct_count(std::uint64_t host_no, std::uint8_t gs_type, std::uint16_t command) {
    return take_script(ct_counts_, host_no, CtKey{gs_type, command});
}

std::optional<std::array<std::uint8_t, 3>> Faults::take_els_reject(std::uint64_t host_no, std::uint32_t destination,
                                                                   std::uint8_t opcode) {
    return take_script(els_rejects_, host_no, ElsKey{destination & 0xFFFFFFu, opcode});
}

std::optional<std::vector<std::uint8_t>> Faults::take_els_answer(std::uint64_t host_no, std::uint32_t destination,
                                                                 std::uint8_t opcode) {
    return take_script(els_answers_, host_no, ElsKey{destination & 0xFFFFFFu, opcode});
}

// Call actions that are still waiting are dropped without being run.
void Faults::clear() {
    clear_scripts();
    status_rules_.clear();
    transport_rules_.clear();
    overrides_.clear();
    open_failures_.clear();
    region_rules_.clear();
    call_actions_.clear();
    engine_statuses_.clear();
    engine_counts_.clear();
}

void Faults::add_engine_status(std::string serial, std::uint16_t operation, std::uint32_t selector,
                               std::uint32_t status, int times) {
    if (times > 0) engine_statuses_.push_back({std::move(serial), operation, selector, status, times});
}

// Count rules share EngineRule with status rules: the information type goes in as the operation
// and the selector is the wildcard, as a count has none.
void Faults::add_engine_count(std::string serial, std::uint32_t info_type, std::uint32_t count, int times) {
    if (times > 0) engine_counts_.push_back({std::move(serial), info_type, kAnySelector, count, times});
}

// An empty serial in a rule matches every engine. The first match wins, even if a later rule names
// the serial or the selector exactly.
std::optional<std::uint32_t> Faults::take_engine_rule(std::vector<EngineRule>& rules, std::string_view serial,
                                                      std::uint32_t operation, std::uint32_t selector) {
    const auto it = std::find_if(rules.begin(), rules.end(), [&](const EngineRule& rule) {
        return (rule.serial.empty() || rule.serial == serial) && rule.operation == operation &&
               (rule.selector == kAnySelector || rule.selector == selector);
    });
    if (it == rules.end()) return std::nullopt;
    const std::uint32_t value = it->value;
    // No guard for negative counts is needed, because the add methods store only positive ones.
    if (--it->remaining <= 0) rules.erase(it);
    return value;
}

std::optional<std::uint32_t> Faults::take_engine_status(std::string_view serial, std::uint16_t operation,
                                                        std::uint32_t selector) {
    return take_engine_rule(engine_statuses_, serial, operation, selector);
}

std::optional<std::uint32_t> Faults::take_engine_count(std::string_view serial, std::uint32_t info_type) {
    return take_engine_rule(engine_counts_, serial, info_type, kAnySelector);
}

void Faults::add_call_action(std::uint64_t host_no, std::uint64_t callback_id, int n, std::function<void()> action) {
    // The countdown fires on reaching exactly 0 after a decrement, so a start of 0 would go to -1
    // and miss it.
    if (n < 1) throw std::invalid_argument("on_call: the call number must be at least 1");
    if (!action) throw std::invalid_argument("on_call: no function");
    call_actions_.push_back({host_no, callback_id, n, std::move(action)});
}

// Unlike the other take methods, this counts the call against every matching action, not just the
// first. The functions are returned instead of run here, so one that adds or clears rules cannot
// upset this loop.
std::vector<std::function<void()>> Faults::take_call_actions(std::uint64_t host_no, std::uint64_t callback_id) {
    std::vector<std::function<void()>> due;
    for (auto it = call_actions_.begin(); it != call_actions_.end();) {
        // The decrement runs only if the match succeeds, so other calls do not count. With n = 3
        // the count goes 3, 2, 1, 0 and the third matching call releases the function.
        if (matches(it->host_no, it->callback_id, host_no, callback_id) && --it->remaining == 0) {
            due.push_back(std::move(it->action));
            it = call_actions_.erase(it);
        } else {
            ++it;
        }
    }
    return due;
}

std::optional<std::int64_t> Faults::take(std::vector<Rule>& rules, std::uint64_t host_no, std::uint64_t callback_id) {
    const auto it = std::find_if(rules.begin(), rules.end(), [&](const Rule& r) {
        return matches(r.host_no, r.callback_id, host_no, callback_id);
    });
    if (it == rules.end()) return std::nullopt;
    const std::int64_t value = it->value;
    if (--it->remaining <= 0) rules.erase(it);
    return value;
}

std::optional<std::int32_t> Faults::take_transport(std::uint64_t host_no, std::uint64_t callback_id) {
    const auto v = take(transport_rules_, host_no, callback_id);
    if (!v) return std::nullopt;
    return static_cast<std::int32_t>(*v);
}

std::optional<std::uint32_t> Faults::take_status(std::uint64_t host_no, std::uint64_t callback_id) {
    const auto v = take(status_rules_, host_no, callback_id);
    if (!v) return std::nullopt;
    return static_cast<std::uint32_t>(*v);
}

// Applies every matching override in registration order, so of two that set the same field the
// later one decides the final value. Each one applied spends a use.
void Faults::apply_overrides(std::uint64_t host_no, std::uint64_t callback_id, records::RecordRef& record) {
    for (auto it = overrides_.begin(); it != overrides_.end();) {
        if (!matches(it->host_no, it->callback_id, host_no, callback_id)) {
            ++it;
            continue;
        }
        if (it->is_number) {
            std::uint64_t value = 0;
            // Builds the number from little-endian bytes: {0x34, 0x12} gives 0x34 + (0x12 << 8) =
            // 0x1234. Each byte is widened before the shift, and the limit of 8 keeps the shift
            // below 64 bits.
            for (std::size_t i = 0; i < it->bytes.size() && i < 8; ++i) value |= std::uint64_t{it->bytes[i]} << (8 * i);
            record.put(it->field, value);
        } else {
            record.put_bytes(it->field, it->bytes);
        }
        if (it->remaining > 0 && --it->remaining == 0) {
            it = overrides_.erase(it);
        } else {
            ++it;
        }
    }
}

std::optional<std::int32_t> Faults::take_open_failure(std::string_view interface_name) {
    const auto it = std::find_if(open_failures_.begin(), open_failures_.end(),
                                 [&](const OpenFailure& f) { return f.interface_name == interface_name; });
    if (it == open_failures_.end()) return std::nullopt;
    const std::int32_t status = it->status;
    if (--it->remaining <= 0) open_failures_.erase(it);
    return status;
}

// Only a chunk that touches the region spends a use; reads or writes elsewhere in the flash leave
// the rule as it was.
std::optional<std::uint32_t> Faults::take_region_status(const Adapter& adapter, std::uint64_t callback_id,
                                                        std::uint64_t address, std::uint64_t length) {
    const auto touches = [&](const RegionRule& rule) {
        if (rule.callback_id != callback_id || rule.serial != adapter.serial) return false;
        const FlashRegion* place = adapter.flash.find(rule.region);
        // A region that the adapter's flash lacks, or one of size 0, is touched by no chunk.
        if (place == nullptr || place->size == 0) return false;
        // Both ranges exclude their end, so neighbours do not overlap. For a region at 0x1000 of
        // size 0x100, a one-byte chunk at 0x10FF touches it and one at 0x1100 does not. The
        // region's end is summed in 64 bits.
        return address < std::uint64_t{place->start} + place->size && place->start < address + length;
    };
    const auto it = std::find_if(region_rules_.begin(), region_rules_.end(), touches);
    if (it == region_rules_.end()) return std::nullopt;
    const std::uint32_t status = it->status;
    if (--it->remaining <= 0) region_rules_.erase(it);
    return status;
}

}  // namespace bksim
