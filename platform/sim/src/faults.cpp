#include "faults.h"

#include "bksim/control.h"

#include <algorithm>
#include <stdexcept>

namespace bksim {
namespace {

bool matches(std::uint64_t rule_host, std::uint64_t rule_callback, std::uint64_t host_no, std::uint64_t callback_id) {
    return rule_callback == callback_id && (rule_host == kAnyPort || rule_host == host_no);
}

}  // namespace

void Faults::add_status(std::uint64_t host_no, std::uint64_t callback_id, std::uint32_t status, int times) {
    if (times > 0) status_rules_.push_back({host_no, callback_id, status, times});
}

void Faults::add_transport(std::uint64_t host_no, std::uint64_t callback_id, std::int32_t status, int times) {
    if (times > 0) transport_rules_.push_back({host_no, callback_id, status, times});
}

void Faults::add_override(std::uint64_t host_no, std::uint64_t callback_id, std::string field,
                          std::vector<std::uint8_t> bytes, bool is_number, int times) {
    const records::Layout* layout = records::fc_layout(callback_id);
    if (layout == nullptr)
        throw std::invalid_argument("callback " + std::to_string(callback_id) + " has no named record fields");
    const records::Field* f = records::find_field(*layout, field);
    if (f == nullptr) throw std::invalid_argument(std::string(layout->name) + " has no field " + field);
    if (!is_number && bytes.size() > f->size)
        throw std::invalid_argument(field + " holds " + std::to_string(f->size) + " bytes");
    if (times != 0) overrides_.push_back({host_no, callback_id, std::move(field), std::move(bytes), is_number, times});
}

void Faults::add_open_failure(std::string_view interface_name, std::int32_t status, int times) {
    if (times > 0) open_failures_.push_back({std::string(interface_name), status, times});
}

void Faults::clear() {
    status_rules_.clear();
    transport_rules_.clear();
    overrides_.clear();
    open_failures_.clear();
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

void Faults::apply_overrides(std::uint64_t host_no, std::uint64_t callback_id, records::RecordRef& record) {
    for (auto it = overrides_.begin(); it != overrides_.end();) {
        if (!matches(it->host_no, it->callback_id, host_no, callback_id)) {
            ++it;
            continue;
        }
        if (it->is_number) {
            std::uint64_t value = 0;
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

}  // namespace bksim
