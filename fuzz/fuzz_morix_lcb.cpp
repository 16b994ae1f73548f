// Any switch answer and any option values through the switch port beacon:
// the value check, the store, the getters, the display and the report of
// the answer.
//
// What must hold:
// - the value check accepts exactly the values of its row's range, answers
//   60 for a row outside the table, and its message ends inside the
//   message buffer;
// - a stored value ends inside its field; a value text of more than 19
//   characters is refused and leaves the row as it was;
// - the answer is read within its length (an exact-size heap copy, for
//   ASan): 0 exactly for an answer of at least eight bytes whose sub
//   command is 1 or 2, else 105.
//
// Input: [flags][row][value, 4 bytes][answer length][answer bytes][switch
// text length][switch text][value text...]. Flags bit 0 the XML mode.
#include "morix/diagswitch.h"
#include "morix/sdmdevice.h"
#include "morix/xml_report.h"

#include "fuzz_input.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using fuzz_input::read_u32;
using fuzz_input::read_u8;
using fuzz_input::Reader;

// The accepted values of each row.
constexpr std::array<std::array<std::int32_t, 2>, SW_PORT_BEACON_ROWS> kRanges{{{1, 2}, {1, 3}, {0, 3}, {0, 60}, {0, 120}}};

void check_value_rule(int row, std::int32_t value) {
    char message[SW_PORT_BEACON_MESSAGE_SIZE + 1];
    std::memset(message, 'x', sizeof message);
    const std::uint32_t result = ValidateSwPortBeaconParamVal(row, value, message, 0);
    if (row < 0 || row >= SW_PORT_BEACON_ROWS) {
        FUZZ_REQUIRE(result == 60);
    } else {
        const auto& range = kRanges[static_cast<std::size_t>(row)];
        FUZZ_REQUIRE(result == (value >= range[0] && value <= range[1] ? 0u : 244u));
    }
    if (result != 0) FUZZ_REQUIRE(fuzz_input::terminated(message, SW_PORT_BEACON_MESSAGE_SIZE));
}

void check_store(const std::string& name, const std::string& value) {
    const int row = ValidateSwPortBeaconParamName(name.c_str());
    UserSwPortBeaconEntry before{};
    if (row >= 0) before = UserSwPortBeaconParam[row];
    const std::uint32_t result = AddUserSwPortBeaconParam(name.c_str(), value.c_str());
    for (const UserSwPortBeaconEntry& entry : UserSwPortBeaconParam)
        FUZZ_REQUIRE(fuzz_input::terminated(entry.Value, sizeof entry.Value));
    if (row < 0) {
        FUZZ_REQUIRE(result == 60);
        return;
    }
    FUZZ_REQUIRE(result == (value.size() > 19 ? 244u : 0u));
    if (result != 0) FUZZ_REQUIRE(std::memcmp(&before, &UserSwPortBeaconParam[row], sizeof before) == 0);
    char out[SW_PORT_BEACON_VALUE_SIZE];
    if (GetUserSwPortBeaconParamStr(name.c_str(), out) >= 0) FUZZ_REQUIRE(fuzz_input::terminated(out, sizeof out));
    GetUserSwPortBeaconParamValue(name.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Reader in(data, size);
    const std::uint8_t flags = read_u8(in);
    const int row = static_cast<std::int8_t>(read_u8(in));
    const auto value = static_cast<std::int32_t>(read_u32(in));
    const std::size_t answer_length = read_u8(in) % 17;
    std::vector<std::uint8_t> answer_bytes = in.take(answer_length);
    answer_bytes.resize(answer_length, 0);
    const std::vector<std::uint8_t> name_bytes = in.take(read_u8(in) % 24);
    const std::vector<std::uint8_t> value_bytes = in.take(in.left());
    const auto text = [](const std::vector<std::uint8_t>& bytes) {
        const std::string s(bytes.begin(), bytes.end());
        return s.substr(0, s.find('\0'));
    };

    bXmlOutPut = flags & 1;
    InitializUserSwPortBeaconTable(0);
    check_value_rule(row, value);
    check_store(text(name_bytes), text(value_bytes));
    DisplaySwPortBeaconConfig(nullptr, 0);

    // A record that is no port of a host; only its number and model are used.
    SDMDevice device{};
    const auto answer = std::make_unique<std::uint8_t[]>(answer_length == 0 ? 1 : answer_length);
    std::copy_n(answer_bytes.begin(), answer_length, answer.get());
    const std::uint32_t result =
        CheckSwitchPortBeaconRetBuffer(&device, answer.get(), static_cast<std::uint32_t>(answer_length));
    const bool on_or_off = answer_length >= 8 && (answer_bytes[0] == 1 || answer_bytes[0] == 2);
    FUZZ_REQUIRE(result == (on_or_off ? 0u : 105u));
    bXmlOutPut = 0;
    return 0;
}
