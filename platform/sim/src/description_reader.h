// Reading the host description: the JSON object reader that checks every
// field, and the readers the parts of a description share. Each part is read
// in its own file: host.cpp (top level, driver, adapters, functions, ports,
// fabrics), host_remote_ports.cpp, host_port_services.cpp (diagnostics and
// port services) and host_flash.cpp (an adapter's flash over its family's
// defaults).
#pragma once

#include "host.h"
#include "records.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace bksim::description {

using json = nlohmann::json;

// Texts of the driver records are 128-byte fields with a terminating zero.
inline constexpr std::size_t kMaxText = 127;

[[noreturn]] inline void fail(std::string_view file, std::string_view field, std::string_view problem) {
    std::string message(file);
    message.append(": ").append(field).append(": ").append(problem);
    throw DescriptionError(message);
}

inline std::string join(std::string_view path, std::string_view key) {
    if (path.empty()) return std::string(key);
    std::string out(path);
    out.append(".").append(key);
    return out;
}

inline std::string index_path(std::string_view path, std::size_t i) {
    return std::string(path) + "[" + std::to_string(i) + "]";
}

inline std::optional<std::uint64_t> parse_hex(std::string_view text) {
    if (text.size() < 3 || text.size() > 18 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X'))
        return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text.substr(2)) {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return std::nullopt;
        value = value << 4 | static_cast<std::uint64_t>(digit);
    }
    return value;
}

// N bytes written as hexadecimal pairs, each pair after the first preceded
// by one of `separators` ("20:00:00:1e:6b:00:00:01").
template <std::size_t N>
std::optional<std::array<std::uint8_t, N>> parse_octets(std::string_view text, std::string_view separators) {
    if (text.size() != 3 * N - 1) return std::nullopt;
    std::array<std::uint8_t, N> out{};
    for (std::size_t i = 0; i < N; ++i) {
        if (i > 0 && separators.find(text[3 * i - 1]) == std::string_view::npos) return std::nullopt;
        const auto byte = parse_hex(std::string("0x") + std::string(text.substr(3 * i, 2)));
        if (!byte) return std::nullopt;
        out[i] = static_cast<std::uint8_t>(*byte);
    }
    return out;
}

// Reads one JSON object of the description; remembers the keys it was asked
// for so that finish() can reject the ones nobody knows (a misspelt
// optional field would otherwise pass unnoticed as its default).
class ObjectReader {
public:
    ObjectReader(const json& value, std::string path, std::string_view file)
        : value_(value), path_(std::move(path)), file_(file) {
        if (!value_.is_object()) fail(file_, path_.empty() ? "document" : path_, "must be a JSON object");
    }

    const std::string& path() const { return path_; }
    std::string_view file() const { return file_; }
    bool has(std::string_view key) {
        used_.emplace(key);
        return value_.contains(key);
    }

    template <typename T>
    T number(std::string_view key, std::optional<T> fallback = std::nullopt) {
        const json* v = find(key, !fallback.has_value());
        if (v == nullptr) return *fallback;
        return number_value<T>(*v, join(path_, key));
    }

    template <typename T>
    T number_value(const json& v, const std::string& where) {
        std::uint64_t value = 0;
        if (v.is_number_unsigned()) {
            value = v.get<std::uint64_t>();
        } else if (v.is_number_integer()) {
            fail(file_, where, "must not be negative");
        } else if (v.is_string()) {
            const auto parsed = parse_hex(v.get_ref<const std::string&>());
            if (!parsed) fail(file_, where, "must be a number or a \"0x...\" hexadecimal text");
            value = *parsed;
        } else {
            fail(file_, where, "must be a number or a \"0x...\" hexadecimal text");
        }
        if (value > std::numeric_limits<T>::max())
            fail(file_, where, "must be at most " + std::to_string(std::numeric_limits<T>::max()));
        return static_cast<T>(value);
    }

    // `limit`: texts that do not fill a 128-byte driver field (a SCSI page)
    // may be longer.
    std::string text(std::string_view key, std::optional<std::string> fallback = std::nullopt,
                     std::size_t limit = kMaxText) {
        const json* v = find(key, !fallback.has_value());
        if (v == nullptr) return *fallback;
        if (!v->is_string()) fail(file_, join(path_, key), "must be a text");
        const std::string& s = v->get_ref<const std::string&>();
        if (s.size() > limit) fail(file_, join(path_, key), "must be at most " + std::to_string(limit) + " bytes long");
        // A NUL would end the driver's zero-terminated field early: what the
        // library reads would not be what the description says.
        const auto control = std::find_if(s.begin(), s.end(), [](char c) {
            const auto byte = static_cast<unsigned char>(c);
            return byte < 0x20 || byte == 0x7F;
        });
        if (control != s.end()) {
            char problem[64];
            std::snprintf(problem, sizeof problem, "must not hold control characters (byte %zu is 0x%02x)",
                          static_cast<std::size_t>(control - s.begin()), static_cast<unsigned char>(*control));
            fail(file_, join(path_, key), problem);
        }
        return s;
    }

    // A required WWN (find() throws when it is missing).
    Wwn wwn(std::string_view key) { return wwn_value(*find(key, true), join(path_, key), file_); }

    Wwn wwn(std::string_view key, const Wwn& fallback) {
        const json* v = find(key, false);
        return v == nullptr ? fallback : wwn_value(*v, join(path_, key), file_);
    }

    static Wwn wwn_value(const json& v, const std::string& where, std::string_view file) {
        std::optional<Wwn> parsed;
        if (v.is_string()) parsed = parse_wwn(v.get_ref<const std::string&>());
        if (!parsed) fail(file, where, "must be a WWN text like \"20:00:00:1e:6b:00:00:01\"");
        return *parsed;
    }

    bool flag(std::string_view key, bool fallback) {
        const json* v = find(key, false);
        if (v == nullptr) return fallback;
        if (!v->is_boolean()) fail(file_, join(path_, key), "must be true or false");
        return v->get<bool>();
    }

    // Fixed bytes given as a text of hexadecimal digit pairs.
    template <std::size_t N>
    std::array<std::uint8_t, N> hex_bytes(std::string_view key) {
        std::array<std::uint8_t, N> out{};
        const json* v = find(key, false);
        if (v == nullptr) return out;
        const std::string where = join(path_, key);
        if (!v->is_string() || v->get_ref<const std::string&>().size() != 2 * N)
            fail(file_, where, "must be a text of " + std::to_string(2 * N) + " hexadecimal digits");
        const std::string& t = v->get_ref<const std::string&>();
        for (std::size_t i = 0; i < N; ++i) {
            const auto byte = parse_hex("0x" + t.substr(2 * i, 2));
            if (!byte) fail(file_, where, "must be a text of " + std::to_string(2 * N) + " hexadecimal digits");
            out[i] = static_cast<std::uint8_t>(*byte);
        }
        return out;
    }

    // Four version bytes, given as an array of up to four numbers.
    Version4 version4(std::string_view key) {
        const json* v = find(key, false);
        Version4 out{};
        if (v == nullptr) return out;
        const std::string where = join(path_, key);
        if (!v->is_array() || v->size() > 4) fail(file_, where, "must be an array of at most 4 numbers");
        for (std::size_t i = 0; i < v->size(); ++i) out[i] = number_value<std::uint8_t>((*v)[i], index_path(where, i));
        return out;
    }

    // The array under `key`; an absent optional array reads as empty.
    const json& array(std::string_view key, bool required) {
        static const json kEmpty = json::array();
        const json* v = find(key, required);
        if (v == nullptr) return kEmpty;
        if (!v->is_array()) fail(file_, join(path_, key), "must be an array");
        return *v;
    }

    // A present field as it is (check has() first).
    const json& raw(std::string_view key) { return *find(key, true); }

    const json* object(std::string_view key) {
        const json* v = find(key, false);
        if (v != nullptr && !v->is_object()) fail(file_, join(path_, key), "must be a JSON object");
        return v;
    }

    void finish() const {
        for (const auto& item : value_.items())
            if (!used_.contains(item.key())) fail(file_, join(path_, item.key()), "unknown field");
    }

private:
    const json* find(std::string_view key, bool required) {
        used_.emplace(key);
        const auto it = value_.find(key);
        if (it == value_.end()) {
            if (required) fail(file_, join(path_, key), "missing");
            return nullptr;
        }
        return &*it;
    }

    const json& value_;
    std::string path_;
    std::string_view file_;
    std::set<std::string, std::less<>> used_;
};

// The bytes of a text of hexadecimal digit pairs, or none (host_flash.cpp).
std::optional<std::vector<std::uint8_t>> decode_hex(std::string_view text);

// Raw bytes given as a hexadecimal text of at most `limit` bytes, else the
// fallback.
inline std::vector<std::uint8_t> read_blob(ObjectReader& r, std::string_view key, std::size_t limit,
                                           std::vector<std::uint8_t> fallback) {
    const json* v = r.has(key) ? &r.raw(key) : nullptr;
    if (v == nullptr) return fallback;
    const std::string where = join(r.path(), key);
    std::optional<std::vector<std::uint8_t>> bytes;
    if (v->is_string()) bytes = decode_hex(v->get_ref<const std::string&>());
    if (!bytes) fail(r.file(), where, "must be a text of hexadecimal digit pairs");
    if (bytes->size() > limit) fail(r.file(), where, "holds at most " + std::to_string(limit) + " bytes");
    return *bytes;
}

// The parts one file reads for another.
// host_port_services.cpp: a counter object of a record's fields (`counter`
// gives the field a key names, null when the key names no counter), of a
// callback's record fields in particular; a port's diagnostics and port
// services.
using CounterField = std::function<const records::Field*(const records::Layout&, std::string_view)>;
FieldValues read_counters(ObjectReader& r, std::string_view key, const records::Layout& layout,
                          const CounterField& counter, FieldValues values = {});
FieldValues read_field_values(ObjectReader& r, std::string_view key, std::uint64_t callback_id,
                              FieldValues values = {});
PortDiagnostics read_diagnostics(ObjectReader& r);
PortServices read_services(ObjectReader& r, const Port& p);
// host_remote_ports.cpp: one remote port; a port's target table.
RemotePort read_remote(const json& value, std::string path, std::string_view file, std::size_t index,
                       std::uint16_t target_number);
std::vector<DiscTarget> read_target_table(ObjectReader& r, const Port& p);
// host_flash.cpp: an adapter's flash over its family's default layout.
FlashSpec read_flash(const json* value, std::string path, std::string_view file, const Adapter& a);
// host_engine.cpp: an adapter's FCoE engine (its `engine` field), none
// without one.
std::optional<EngineSpec> read_engine(ObjectReader& adapter_reader, const Adapter& a);
// host_nic.cpp: a function's NIC port (its `nic` object; its serial and
// physical port default to its adapter's serial and to `position`, its
// place among the adapter's NIC functions), an adapter's
// `nic_adapter` (null: the adapter's own values), and the check that no two
// NIC functions of the host share an interface name.
NicFunction read_nic_function(const json& value, std::string path, std::string_view file,
                              std::string_view default_serial, std::uint32_t position);
NicAdapter read_nic_adapter(const json* value, std::string path, std::string_view file, const Adapter& a);
void check_unique_if_names(const Host& host, std::string_view file);
// host_iscsi.cpp: a function's iSCSI function (its `iscsi` object; slot
// `position` unless it names one) and the check that no two share a slot.
IscsiFunction read_iscsi_function(const json& value, std::string path, std::string_view file, const Adapter& a,
                                  const PciFunction& f, std::uint32_t position);
void check_unique_iscsi_slots(const Host& host, std::string_view file);

}  // namespace bksim::description
