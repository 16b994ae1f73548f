// Any names, values and message buffers through the option tables of the
// temperature monitor, the bandwidth monitor and the congestion profile
// (name lookups, value checks, parsers, stores and getters), and any
// option word, model and serial number through the monitors' log file names.
//
// Input: operations, each an operation byte (modulo 6) and its fields;
// texts are a length byte (modulo 40) and that many bytes, numbers 32-bit:
//   0 temperature: a name, an index byte and a value;
//   1 bandwidth: a name, a value text, an index byte and a value;
//   2 bandwidth store: a name and a value text;
//   3 congestion profile: a name, a value text, an index byte and a value;
//   4 port log name: an option value, a model, a serial number and a port
//     index byte;
//   5 CSV log name: a word.
// Every message buffer starts with a text of the input (its first text
// byte picks how much of it) and must not be written past its 256 bytes.
#include "monitorlog.h"
#include "utils_internal.h"

#include "morix/bandwidth.h"
#include "morix/hbatemperature.h"
#include "morix/sancongprofile.h"

#include "fuzz_input.h"

#include <strings.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace {

using fuzz_input::read_u32;
using fuzz_input::read_u8;
using fuzz_input::Reader;

constexpr std::size_t kMessageSize = 256;
constexpr char kStamp[] = "03022024130509";

// A text of the input; its C form ends at its first NUL.
std::string text(Reader& in) {
    const auto bytes = in.take(read_u8(in) % 40);
    return {bytes.begin(), bytes.end()};
}

bool same_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return std::tolower(x) == std::tolower(y); });
}

// The caller's message buffer: an earlier text in front, a guard behind.
class Message {
public:
    explicit Message(const std::string& earlier) {
        buffer_.fill('#');
        const std::size_t n = std::min(earlier.size(), kMessageSize - 1);
        std::memcpy(buffer_.data(), earlier.data(), n);
        buffer_[n] = '\0';
    }
    char* data() { return buffer_.data(); }
    bool guard_kept() const {
        return std::all_of(buffer_.begin() + kMessageSize, buffer_.end(), [](char c) { return c == '#'; });
    }
    std::string_view text() const {
        FUZZ_REQUIRE(fuzz_input::terminated(buffer_.data(), kMessageSize));
        return buffer_.data();
    }

private:
    std::array<char, kMessageSize + 16> buffer_{};
};

// The value text's number: decimal digits only (none counts as 0) within
// 32 bits.
std::optional<std::uint32_t> digits(std::string_view value) {
    std::uint64_t number = 0;
    for (const char c : value) {
        if (c < '0' || c > '9') return std::nullopt;
        number = number * 10 + static_cast<std::uint64_t>(c - '0');
        if (number > UINT32_MAX) return std::nullopt;
    }
    return static_cast<std::uint32_t>(number);
}

struct Row {
    const char* name;
    const char* alias;
};

template <std::size_t N>
int row_of(const std::array<Row, N>& rows, std::string_view name) {
    for (std::size_t i = 0; i < N; ++i)
        if (same_ignoring_case(name, rows[i].name) || same_ignoring_case(name, rows[i].alias)) return static_cast<int>(i);
    return -1;
}

// A value check by row index (an index byte modulo `indexes`, less one)
// and a value: 0 and the message as it was, or 60 and the refusal text.
template <typename Validate, typename Refusal>
void check_value(Reader& in, const std::string& earlier, unsigned indexes, Validate validate, Refusal refusal_of) {
    const int index = static_cast<int>(read_u8(in) % indexes) - 1;
    const std::uint32_t v = read_u32(in);
    Message checked(earlier);
    const std::string before(checked.text());
    const int status = validate(index, v, checked.data());
    FUZZ_REQUIRE(checked.guard_kept());
    const char* refusal = refusal_of(index, v);
    FUZZ_REQUIRE(status == (refusal == nullptr ? 0 : 60));
    FUZZ_REQUIRE(checked.text() == (refusal == nullptr ? std::string_view(before) : std::string_view(refusal)));
}

// ---- temperature ---------------------------------------------------------------------

constexpr std::array<Row, 5> kTemperatureRows{{
    {"AutoPoll", "AP"}, {"SetRate", "SR"}, {"LogToFile", "LF"}, {"LowAlarm", "LO"}, {"HiAlarm", "HI"}}};

// The refusal of a row's value, null when the value is accepted.
const char* temperature_refusal(int index, std::uint32_t v) {
    switch (index) {
    case 0: return v <= 256 ? nullptr : "Polling iteration value must be from 0 to 256. (0 = non-stop polling)!";
    case 1: return v == 0 || (v >= 5 && v <= 300) ? nullptr : "Polling time interval must be 0 or between 5 and 300 seconds!";
    case 2: return nullptr;
    case 3: return v <= 5 ? nullptr : "Minimum Threshold must be in the range 0-5!";
    case 4: return v >= 1 && v <= 100 ? nullptr : "Maximum Threshold must be in the range 1-100!";
    default: return "";
    }
}

void temperature(Reader& in, const std::string& earlier) {
    const std::string name = text(in);
    FUZZ_REQUIRE(ValidateGetTemperatureParamName(name.c_str()) == row_of(kTemperatureRows, name.c_str()));
    const int index = static_cast<int>(read_u8(in) % 8) - 1;
    const std::uint32_t value = read_u32(in);
    Message message(earlier);
    const std::string before(message.text());
    const int status = ValidateGetTemperatureParamValue(index, value, message.data());
    FUZZ_REQUIRE(message.guard_kept());
    const char* refusal = temperature_refusal(index, value);
    if (refusal == nullptr) {
        FUZZ_REQUIRE(status == 0 && message.text() == before);
    } else {
        FUZZ_REQUIRE(status == 602);
        // A row without a refusal text leaves the buffer as it was.
        FUZZ_REQUIRE(message.text() == (*refusal != '\0' ? std::string_view(refusal) : std::string_view(before)));
    }
}

// ---- bandwidth -----------------------------------------------------------------------

constexpr std::array<Row, 3> kBandwidthRows{{{"--Period", "-P"}, {"--Interval", "-I"}, {"--File", "-F"}}};

const char* bandwidth_refusal(int index, std::uint32_t v) {
    switch (index) {
    case 0: return v != 0 ? nullptr : "Monitoring period must be 3600 (60 minutes),86400(24 hours) or 864000 (10 days)!";
    case 1:
        return v >= 1 && v <= 86400 ? nullptr
                                    : "Monitoring interval must be 60 (1 minutes), 3600 (1 hour) or 86400 (1 days)!";
    case 2: return v <= 1 ? nullptr : "Monitoring file setting must be 0 (Disable) or 1 (Enable)!";
    default: return "Invalid diagnostics option (value)!";
    }
}

void bandwidth(Reader& in, const std::string& earlier) {
    const std::string name = text(in);
    const std::string value = text(in);
    const int row = row_of(kBandwidthRows, name.c_str());
    FUZZ_REQUIRE(ValidateUserMonitoringParamName(name.c_str()) == row);

    Message parsed(earlier);
    const int status = ParseUserMonitoringParams(name.c_str(), value.c_str(), parsed.data());
    FUZZ_REQUIRE(parsed.guard_kept());
    const std::optional<std::uint32_t> number = digits(value.c_str());
    if (row < 0) {
        FUZZ_REQUIRE(status == 60 && parsed.text() == "Invalid/unsupported option!");
    } else if (!number || bandwidth_refusal(row, *number) != nullptr) {
        FUZZ_REQUIRE(status == 60 && parsed.text() == "Invalid/unsupported input!");
    } else {
        FUZZ_REQUIRE(status == 0);
    }

    check_value(in, earlier, 6, ValidateUserMonitoringParamValue, bandwidth_refusal);
}

// A stored value reads back as its leading number; every row stays a
// terminated text.
void bandwidth_store(Reader& in) {
    const std::string name = text(in);
    std::string value = text(in);
    // Values reach the field's length too.
    if (!value.empty() && value[0] == '+') value.resize(value.size() * 4, '9');
    const int row = row_of(kBandwidthRows, name.c_str());
    FUZZ_REQUIRE(AddUserMonitoringParamValue(name.c_str(), value.c_str()) == (row < 0 ? -1 : 0));
    for (const UserMonitoringSetting& setting : UserMonitoringSettings)
        FUZZ_REQUIRE(fuzz_input::terminated(setting.Value, sizeof setting.Value));
    if (row < 0) {
        FUZZ_REQUIRE(GetUserMonitoringParamValue(name.c_str()) == -1);
        return;
    }
    const std::string stored = std::string(value.c_str()).substr(0, sizeof UserMonitoringSettings[0].Value - 1);
    FUZZ_REQUIRE(std::string_view(UserMonitoringSettings[row].Value) == stored);
    const long number = std::strtol(stored.c_str(), nullptr, 10);
    FUZZ_REQUIRE(GetUserMonitoringParamValue(name.c_str()) == std::clamp<long>(number, INT_MIN, INT_MAX));
}

// ---- congestion profile ----------------------------------------------------------

constexpr std::array<Row, 2> kProfileRows{{{"RevertToDrv", "RD"}, {"Activation", "AC"}}};
constexpr char kBadSetting[] = "Invalid/unsupported congestion management profile setting!";

const char* profile_refusal(int row, std::uint32_t v) {
    switch (row) {
    case 0:
        return v == 0 ? nullptr
                      : "Unsupported congestion management profile setting! Valid input is 0 (driver default) or 1 "
                        "(NVRAM)!";
    case 1:
        return v <= 3 ? nullptr
                      : "Unsupported congestion management profile setting! Valid input is 0 (Monitor only), 1 "
                        "(Conservative), 2 (Moderate) or 3 (Aggressive)!";
    default: return kBadSetting;
    }
}

void profile(Reader& in, const std::string& earlier) {
    const std::string name = text(in);
    const std::string value = text(in);
    const int row = row_of(kProfileRows, name.c_str());
    FUZZ_REQUIRE(ValidateScmrProfileParamName(name.c_str()) == row);

    Message parsed(earlier);
    const int status = ParseScmrProfileParams(name.c_str(), value.c_str(), parsed.data());
    FUZZ_REQUIRE(parsed.guard_kept());
    const std::optional<std::uint32_t> number = digits(value.c_str());
    const char* refusal = row < 0 || !number ? kBadSetting : profile_refusal(row, *number);
    FUZZ_REQUIRE(status == (refusal == nullptr ? 0 : 60));
    if (refusal != nullptr) FUZZ_REQUIRE(parsed.text() == refusal);

    // What the command line stores after a parse reads back.
    const int stored = AddScmrProfileParamValue(name.c_str(), value.c_str());
    FUZZ_REQUIRE(stored == (row < 0 ? -1 : 0));
    if (row >= 0 && number && *number <= INT_MAX)
        FUZZ_REQUIRE(GetScmrProfileParamValue(name.c_str()) == static_cast<int>(*number));
    if (row < 0) FUZZ_REQUIRE(GetScmrProfileParamValue(name.c_str()) == -1);

    check_value(in, earlier, 5, ValidateScmrProfileParamValue, profile_refusal);
}

// ---- log file names ----------------------------------------------------------------

bool file_name_character(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-';
}

// An adapter's text in a name: each character kept when it is a file name
// character, else '_'.
bool adapter_part(std::string_view part, std::string_view text) {
    if (part.size() != text.size()) return false;
    for (std::size_t i = 0; i < part.size(); ++i)
        if (part[i] != (file_name_character(text[i]) ? text[i] : '_')) return false;
    return true;
}

// The option value's first blank-separated word, as its C text.
std::string first_word_of(const std::string& value) {
    const std::string c_text(value.c_str());
    constexpr char kBlanks[] = " \t\r\n\v\f";
    const std::size_t start = c_text.find_first_not_of(kBlanks);
    if (start == std::string::npos) return {};
    return c_text.substr(start, c_text.find_first_of(kBlanks, start) - start);
}

void port_log_name(Reader& in) {
    const std::string value = text(in);
    const std::string model = text(in);
    const std::string serial = text(in);
    const std::string what = "port_" + std::to_string(read_u8(in) % 5);
    const morix::monitoring::LogName name = morix::monitoring::log_name(value.c_str(), model, serial, what, kStamp);
    const std::string word = first_word_of(value);
    if (same_ignoring_case(word, "N/A")) {
        FUZZ_REQUIRE(!name.wanted && !name.path);
        return;
    }
    FUZZ_REQUIRE(name.wanted);
    // The word without its extension, then the adapter's texts, the port and
    // the stamp; refused rather than cut beyond 259 characters.
    const std::string base = word.substr(0, word.rfind('.'));
    const std::string tail = "_" + what + "_" + kStamp + ".csv";
    const std::size_t length = base.size() + 1 + model.size() + 1 + serial.size() + tail.size();
    if (length > 259) {
        FUZZ_REQUIRE(!name.path);
        return;
    }
    FUZZ_REQUIRE(name.path && name.path->size() == length);
    const std::string_view path(*name.path);
    FUZZ_REQUIRE(path.starts_with(base) && path.ends_with(tail));
    FUZZ_REQUIRE(path[base.size()] == '_' && path[base.size() + 1 + model.size()] == '_');
    FUZZ_REQUIRE(adapter_part(path.substr(base.size() + 1, model.size()), model));
    FUZZ_REQUIRE(adapter_part(path.substr(base.size() + 2 + model.size(), serial.size()), serial));
}

// The word as the monitors take it from an option's text.
void csv_log_name(Reader& in) {
    const std::string word(text(in).c_str());
    const std::optional<std::string> name = morix::csv_log_file_name(word);
    if (word.empty() || same_ignoring_case(word, "N/A")) {
        FUZZ_REQUIRE(!name);
        return;
    }
    FUZZ_REQUIRE(name);
    const std::size_t dot = word.rfind('.');
    const std::string expected = dot != std::string::npos && same_ignoring_case(std::string_view(word).substr(dot + 1), "csv")
                                     ? word
                                     : word + (dot == std::string::npos ? ".csv" : "csv");
    FUZZ_REQUIRE(*name == expected);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    InitializeUserMonitoringParams();
    InitializeScmrProfile();
    Reader in(data, size);
    // The text the message buffers hold before each check.
    const std::string earlier = text(in);
    while (in.left() > 0) {
        switch (read_u8(in) % 6) {
        case 0: temperature(in, earlier); break;
        case 1: bandwidth(in, earlier); break;
        case 2: bandwidth_store(in); break;
        case 3: profile(in, earlier); break;
        case 4: port_log_name(in); break;
        default: csv_log_name(in); break;
        }
    }
    return 0;
}
