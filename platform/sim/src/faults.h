// Faults that tests inject into the simulated driver: answers with a given
// status, calls that fail in the channel, record fields forced to a value,
// interface opens that fail.
#pragma once

#include "bksim/control.h"
#include "host.h"
#include "records.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace bksim {

// Where a CT list reply keeps its entry count: the count's offset in the
// response, where the entries start and how long each is.
struct CtCountField {
    std::size_t count_at;
    std::size_t entries_at;
    std::size_t entry_size;
};
std::optional<CtCountField> ct_count_field(std::uint8_t gs_type, std::uint16_t command);

inline constexpr std::uint8_t kInquiryOpcode = 0x12;
// The page of a SCSI script that is not an INQUIRY page script.
inline constexpr int kNoPage = -2;

class Faults {
public:
    // `times` counts the calls a rule still applies to; for overrides a
    // negative count means until cleared.
    void add_status(std::uint64_t host_no, std::uint64_t callback_id, std::uint32_t status, int times);
    void add_transport(std::uint64_t host_no, std::uint64_t callback_id, std::int32_t status, int times);
    // Throws std::invalid_argument for a callback without named fields, an
    // unknown field name, or bytes longer than the field.
    void add_override(std::uint64_t host_no, std::uint64_t callback_id, std::string field,
                      std::vector<std::uint8_t> bytes, bool is_number, int times);
    void add_open_failure(std::string_view interface_name, std::int32_t status, int times);
    // Flash reads (21) or writes (22) of the adapter whose chunk overlaps the
    // region's place in its flash answer `status`.
    void add_region_status(std::string_view serial, std::uint16_t region, std::uint64_t callback_id,
                           std::uint32_t status, int times);
    // Scripted answers of remote ports; `times` < 0 means until cleared.
    // SCSI: `lun` may be kAnyLun; `page` is kNoPage, or for INQUIRY
    // kStandardInquiry or a VPD page code (the caller checks it).
    void add_scsi_script(std::uint64_t host_no, const Wwn& target, std::uint32_t lun, std::uint8_t opcode, int page,
                         ScsiReply reply, int times);
    void add_ct_reject(std::uint64_t host_no, std::uint8_t gs_type, std::uint16_t command, std::uint8_t reason,
                       std::uint8_t explanation, int times);
    void add_ct_count(std::uint64_t host_no, std::uint8_t gs_type, std::uint16_t command, std::uint32_t count,
                      int times);
    void add_els_reject(std::uint64_t host_no, std::uint32_t destination, std::uint8_t opcode, std::uint8_t reason,
                        std::uint8_t explanation, std::uint8_t vendor, int times);
    void add_els_answer(std::uint64_t host_no, std::uint32_t destination, std::uint8_t opcode,
                        std::vector<std::uint8_t> payload, int times);
    void clear_scripts();
    void clear();

    // Rules of the FCoE engines, by adapter serial (empty: every engine).
    // A status rule matches an operation and a selector (kAnySelector: any);
    // a count rule the get-information answers of an information type.
    void add_engine_status(std::string serial, std::uint16_t operation, std::uint32_t selector, std::uint32_t status,
                           int times);
    void add_engine_count(std::string serial, std::uint32_t info_type, std::uint32_t count, int times);
    std::optional<std::uint32_t> take_engine_status(std::string_view serial, std::uint16_t operation,
                                                    std::uint32_t selector);
    std::optional<std::uint32_t> take_engine_count(std::string_view serial, std::uint32_t info_type);

    // A test's function run when the `n`-th call (from now) of the callback
    // on the port (or kAnyPort) reaches the driver. Throws
    // std::invalid_argument for n below 1 or an empty function.
    void add_call_action(std::uint64_t host_no, std::uint64_t callback_id, int n, std::function<void()> action);
    // Counts one call and hands over the functions it is the n-th call of,
    // in the order registered.
    std::vector<std::function<void()>> take_call_actions(std::uint64_t host_no, std::uint64_t callback_id);

    // Each take_* consumes one use of the first matching rule. `host_no` is
    // the record's port (kAnyPort for the port-less callbacks), and a rule
    // for kAnyPort matches every port.
    std::optional<std::int32_t> take_transport(std::uint64_t host_no, std::uint64_t callback_id);
    std::optional<std::uint32_t> take_status(std::uint64_t host_no, std::uint64_t callback_id);
    void apply_overrides(std::uint64_t host_no, std::uint64_t callback_id, records::RecordRef& record);
    std::optional<std::int32_t> take_open_failure(std::string_view interface_name);
    // The status of the first region rule of this adapter and callback whose
    // region the chunk [address, address + length) touches.
    std::optional<std::uint32_t> take_region_status(const Adapter& adapter, std::uint64_t callback_id,
                                                    std::uint64_t address, std::uint64_t length);
    // The script that answers a command: one for the exact LUN before a
    // kAnyLun one, then an INQUIRY page script before an opcode script, then
    // the first registered. `page`: the INQUIRY's page (kStandardInquiry
    // without EVPD), kNoPage for other commands.
    std::optional<ScsiReply> take_scsi_script(std::uint64_t host_no, const Wwn& target, std::uint16_t lun,
                                              std::uint8_t opcode, int page);
    // Reason and explanation of a scripted CT reject.
    std::optional<std::array<std::uint8_t, 2>> take_ct_reject(std::uint64_t host_no, std::uint8_t gs_type,
                                                              std::uint16_t command);
    // The count a scripted list reply claims.
    std::optional<std::uint32_t> take_ct_count(std::uint64_t host_no, std::uint8_t gs_type, std::uint16_t command);
    // Reason, explanation and vendor byte of a scripted LS_RJT.
    std::optional<std::array<std::uint8_t, 3>> take_els_reject(std::uint64_t host_no, std::uint32_t destination,
                                                               std::uint8_t opcode);
    // The payload of a scripted LS_ACC (after its four-byte command word).
    std::optional<std::vector<std::uint8_t>> take_els_answer(std::uint64_t host_no, std::uint32_t destination,
                                                             std::uint8_t opcode);

private:
    struct Rule {
        std::uint64_t host_no;
        std::uint64_t callback_id;
        std::int64_t value;
        int remaining;
    };
    struct Override {
        std::uint64_t host_no;
        std::uint64_t callback_id;
        std::string field;
        std::vector<std::uint8_t> bytes;  // little-endian for a number
        bool is_number;
        int remaining;  // < 0: until cleared
    };
    struct RegionRule {
        std::string serial;
        std::uint16_t region;
        std::uint64_t callback_id;
        std::uint32_t status;
        int remaining;
    };
    struct OpenFailure {
        std::string interface_name;
        std::int32_t status;
        int remaining;
    };

    // A scripted answer for requests whose key matches.
    template <typename Key, typename Value>
    struct Script {
        std::uint64_t host_no;
        Key key;
        Value value;
        int remaining;  // < 0: until cleared
    };
    template <typename Key, typename Value>
    static std::optional<Value> take_script(std::vector<Script<Key, Value>>& scripts, std::uint64_t host_no,
                                            const Key& key);

    struct ScsiScript {
        std::uint64_t host_no;
        std::uint32_t lun;  // or kAnyLun
        std::uint8_t opcode;
        int page;  // kNoPage: every command with the opcode
        ScsiReply reply;
        int remaining;  // < 0: until cleared
    };
    // By target, each target's scripts in the order registered: a command
    // costs one hash lookup and a look at its own target's few scripts.
    std::unordered_map<Wwn, std::vector<ScsiScript>, WwnHash> scsi_scripts_;

    using CtKey = std::pair<std::uint8_t, std::uint16_t>;
    using ElsKey = std::pair<std::uint32_t, std::uint8_t>;
    std::vector<Script<CtKey, std::array<std::uint8_t, 2>>> ct_rejects_;
    std::vector<Script<CtKey, std::uint32_t>> ct_counts_;
    std::vector<Script<ElsKey, std::array<std::uint8_t, 3>>> els_rejects_;
    std::vector<Script<ElsKey, std::vector<std::uint8_t>>> els_answers_;

    static std::optional<std::int64_t> take(std::vector<Rule>& rules, std::uint64_t host_no, std::uint64_t callback_id);

    std::vector<Rule> status_rules_;
    std::vector<Rule> transport_rules_;
    std::vector<Override> overrides_;
    std::vector<OpenFailure> open_failures_;
    std::vector<RegionRule> region_rules_;
    struct EngineRule {
        std::string serial;
        std::uint32_t operation;  // of a count rule: the information type
        std::uint32_t selector;
        std::uint32_t value;
        int remaining;
    };
    static std::optional<std::uint32_t> take_engine_rule(std::vector<EngineRule>& rules, std::string_view serial,
                                                         std::uint32_t operation, std::uint32_t selector);
    std::vector<EngineRule> engine_statuses_;
    std::vector<EngineRule> engine_counts_;

    struct CallAction {
        std::uint64_t host_no;
        std::uint64_t callback_id;
        int remaining;  // calls until it runs, this one included
        std::function<void()> action;
    };
    std::vector<CallAction> call_actions_;
};

}  // namespace bksim
