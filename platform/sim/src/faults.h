// Faults that tests inject into the simulated driver: answers with a given
// status, calls that fail in the channel, record fields forced to a value,
// interface opens that fail.
#pragma once

#include "records.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bksim {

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
    void clear();

    // Each take_* consumes one use of the first matching rule. `host_no` is
    // the record's port (kAnyPort for the port-less callbacks), and a rule
    // for kAnyPort matches every port.
    std::optional<std::int32_t> take_transport(std::uint64_t host_no, std::uint64_t callback_id);
    std::optional<std::uint32_t> take_status(std::uint64_t host_no, std::uint64_t callback_id);
    void apply_overrides(std::uint64_t host_no, std::uint64_t callback_id, records::RecordRef& record);
    std::optional<std::int32_t> take_open_failure(std::string_view interface_name);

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
    struct OpenFailure {
        std::string interface_name;
        std::int32_t status;
        int remaining;
    };

    static std::optional<std::int64_t> take(std::vector<Rule>& rules, std::uint64_t host_no,
                                            std::uint64_t callback_id);

    std::vector<Rule> status_rules_;
    std::vector<Rule> transport_rules_;
    std::vector<Override> overrides_;
    std::vector<OpenFailure> open_failures_;
};

}  // namespace bksim
