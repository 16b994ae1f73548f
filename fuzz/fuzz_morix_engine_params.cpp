// Any FCoE engine parameter reply and length, user rows, priority lists and
// memory diagnostics values: the decoder reads only inside the reply and
// refuses one too short to hold its fields, the user rows store only values
// inside their ranges, a priority list outside 0-7 leaves the mask as it
// was, and the diagnostics checks answer only their codes.
//
// Input: a flags byte (bit 0: engine port 1, bit 1: the XML form writes its
// document frame), the 13 user row values (32-bit each, little-endian), the
// FC map (3 bytes), a priority list (length byte, text), a diagnostics row
// name (length byte, text) and value (length byte, text), then the
// parameter reply (at most 32,768 bytes).
#include "morix/orvelmemory.h"
#include "morix/orvelparams.h"
#include "morix/orvelparamtable.h"
#include "morix/ossimpl.h"
#include "morix/print.h"
#include "morix/xml_converged.h"

#include "fuzz_input.h"
#include "fuzz_sim_host.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

using fuzz_input::exact_copy;
using fuzz_input::read_u8;
using fuzz_input::Reader;

constexpr std::size_t kReplyMax = 32768;

std::vector<std::string>& lines() {
    static std::vector<std::string> all;
    return all;
}

void capture(int, const char* text) { lines().emplace_back(text); }

std::string read_text(Reader& in) {
    const std::vector<std::uint8_t> b = in.take(read_u8(in));
    return std::string(b.begin(), b.end()).c_str();  // up to the first zero byte
}

std::uint32_t mask_now() { return getBitMask(); }

void check_decode(const std::vector<std::uint8_t>& reply, int port, OrvelParamsRecord& record) {
    OrvelParamsRecord before{};
    before.PriorityPauseMask = 0xA5;
    record = before;
    const auto copy = exact_copy(reply);
    const std::uint32_t result =
        UpdateOrvelLocalParams(copy.get(), static_cast<std::uint32_t>(reply.size()), &record, port);
    if (reply.size() < ORVEL_PARAMS_MIN_LENGTH) {
        FUZZ_REQUIRE(result == MORIX_ORVEL_PARAMS_READ_FAILED);
        FUZZ_REQUIRE(record.PriorityPauseMask == 0xA5 && record.PortSelection == 0 && record.COS == 0 &&
                     record.FCoEConfigEnable == 0 && record.FCMap[0] == 0);
        return;
    }
    FUZZ_REQUIRE(result == 0);
    FUZZ_REQUIRE(record.PortSelection == static_cast<std::uint32_t>(port));
    FUZZ_REQUIRE(record.COS == reply[port == 0 ? 4 : 5]);
    FUZZ_REQUIRE(record.PauseType == reply[port == 0 ? 6 : 7]);
    const bool mask_read = port != 0 || record.PauseType == 2;
    FUZZ_REQUIRE(record.PriorityPauseMask == (mask_read ? reply[port == 0 ? 8 : 9] : 0xA5u));
    FUZZ_REQUIRE(mask_now() == (record.PriorityPauseMask & 0xFF));
    FUZZ_REQUIRE(record.PortType == reply[port == 0 ? 12 : 16]);
    FUZZ_REQUIRE(record.OrvelTimeOut == static_cast<std::uint32_t>(reply[148] | reply[149] << 8));
    FUZZ_REQUIRE(record.FwUpdateTimeOut == static_cast<std::uint32_t>(reply[152] | reply[153] << 8));
    FUZZ_REQUIRE(record.FCMap[0] != 0 || record.FCMap[1] != 0 || record.FCMap[2] != 0);
    FUZZ_REQUIRE(record.FCoEConfigEnable == ((reply[161] | reply[162]) != 0 ? 1u : 0u));
}

// The user rows: a result among the three, and after success every set row
// stored inside its range.
void check_rows(SDMDevice& device, OrvelParamsRecord record) {
    const std::uint32_t result = UpdateUserOrvelParamsConfig(&device, &record, USER_ORVEL_PARAM_ENTRY_COUNT);
    FUZZ_REQUIRE(fuzz_input::one_of(result, {0, MORIX_ORVEL_PARAM_INVALID, MORIX_ORVEL_PARAM_SWITCHED_OFF}));
    if (result != 0) return;
    const std::array<std::uint32_t, 11> stored = {
        record.PortSelection, record.PortType,        record.PauseType,    record.COS,
        record.RetryCount,    record.FwUpdateTimeOut, record.OrvelTimeOut, record.PriorityPauseMask,
        record.FCoEConfig,    record.FCoEConfigMin,   record.FCoEConfigMax};
    const std::array<int, 11> rows = {
        ORVEL_ROW_PORT_SELECTION, ORVEL_ROW_PORT_TYPE,         ORVEL_ROW_PAUSE_TYPE,     ORVEL_ROW_COS,
        ORVEL_ROW_RETRY_COUNT,    ORVEL_ROW_FW_UPDATE_TIMEOUT, ORVEL_ROW_ORVEL_TIMEOUT,  ORVEL_ROW_PRIORITY_PAUSE_MASK,
        ORVEL_ROW_FCOE_CONFIG,    ORVEL_ROW_FCOE_CONFIG_MIN,   ORVEL_ROW_FCOE_CONFIG_MAX};
    const std::array<std::uint32_t, 11> limits = {1, 1, 2, 7, 255, 65535, 65535, 255, 1, 1, 1};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::int32_t value = User_OrvelParam_Entry[rows[i]].Value;
        if (value == USER_ORVEL_PARAM_NOT_SET) continue;
        FUZZ_REQUIRE(value >= 0 && stored[i] == static_cast<std::uint32_t>(value) && stored[i] <= limits[i]);
    }
    if (User_OrvelParam_Entry[ORVEL_ROW_FC_MAP].Value != USER_ORVEL_PARAM_NOT_SET)
        FUZZ_REQUIRE(std::memcmp(record.FCMap, g_OrvelFCMap, sizeof record.FCMap) == 0);
    // What was just applied is no change, unless a row the apply leaves to
    // the engine differs.
    if (User_OrvelParam_Entry[ORVEL_ROW_FC_MAP].Value == USER_ORVEL_PARAM_NOT_SET &&
        User_OrvelParam_Entry[ORVEL_ROW_FCOE_CONFIG_ENABLE].Value == USER_ORVEL_PARAM_NOT_SET)
        FUZZ_REQUIRE(IsOrvelConfigChanged(&device, &record) == 0);
}

// The list's priorities, read token by token as the command line gives
// them; -1 for one outside 0-7.
int expected_mask(const std::string& text) {
    int mask = 0;
    std::size_t at = 0;
    constexpr std::string_view kSeparators = "=,\n\r\t";
    const std::string_view list(text);
    while ((at = list.find_first_not_of(kSeparators, at)) != std::string_view::npos) {
        const std::size_t end = std::min(list.find_first_of(kSeparators, at), list.size());
        const long n = std::strtol(std::string(list.substr(at, end - at)).c_str(), nullptr, 10);
        if (n < 0 || n > 7) return -1;
        mask |= 1 << n;
        at = end;
    }
    return mask;
}

void check_priority_list(const std::string& text) {
    setBitMask(0x5A);
    const int expected = expected_mask(text);
    const std::int32_t result = GetOrvelPauseBitMask(text.c_str());
    FUZZ_REQUIRE(result == (expected < 0 ? -1 : 0));
    FUZZ_REQUIRE(mask_now() == (expected < 0 ? 0x5Au : static_cast<std::uint32_t>(expected)));
}

void check_diagnostics_value(const std::string& name, const std::string& value) {
    const int parsed = ParseOrvelDiagnosticsUserInputs(name.c_str(), value.c_str());
    FUZZ_REQUIRE(fuzz_input::one_of(static_cast<std::uint32_t>(parsed),
                                    {static_cast<std::uint32_t>(-1), 0, MORIX_ORVEL_BAD_DIAG_SIZE,
                                     MORIX_ORVEL_OFFSET_OUT_OF_RANGE, MORIX_ORVEL_BAD_BYTE_VALUE}));
    for (int row = 0; row < ORVEL_DIAG_CONFIG_ROWS; ++row) {
        const int checked = ValidateOrvelDiagParamValue(row, value.c_str());
        FUZZ_REQUIRE(fuzz_input::one_of(
            static_cast<std::uint32_t>(checked),
            {0, MORIX_ORVEL_BAD_DIAG_SIZE, MORIX_ORVEL_OFFSET_OUT_OF_RANGE, MORIX_ORVEL_BAD_BYTE_VALUE}));
    }
}

// The XML form: the element opened and closed, every line whole.
void check_xml(SDMDevice& device, const OrvelParamsRecord& record, int document) {
    lines().clear();
    FUZZ_REQUIRE(XML_EmitOrvelParametersSettingInfo(&device, &record, 0, document, 0) == 0);
    FUZZ_REQUIRE(std::count(lines().begin(), lines().end(), std::string("<Orvel>\n")) == 1);
    FUZZ_REQUIRE(std::count(lines().begin(), lines().end(), std::string("</Orvel>\n")) == 1);
    for (const std::string& line : lines()) FUZZ_REQUIRE(!line.empty() && line.back() == '\n');
    lines().clear();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static char dir[] = "/tmp/fuzz-engine-params-XXXXXX";
    fuzz_sim_host::private_quiet_capture(dir, capture);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Reader in(data, size);
    const std::uint8_t flags = read_u8(in);
    for (UserOrvelParamEntry& row : User_OrvelParam_Entry) row.Value = static_cast<std::int32_t>(fuzz_input::read_u32(in));
    const std::vector<std::uint8_t> map = in.take(ORVEL_USER_FC_MAP_SIZE);
    std::fill(std::begin(g_OrvelFCMap), std::end(g_OrvelFCMap), 0);
    std::copy(map.begin(), map.end(), g_OrvelFCMap);
    const std::string priorities = read_text(in);
    const std::string diag_name = read_text(in);
    const std::string diag_value = read_text(in);
    const std::vector<std::uint8_t> reply = in.take(kReplyMax);

    // A device record of no adapter: the apply step names it in its messages.
    static const auto device = std::make_unique<SDMDevice>();
    const int port = flags & 1;
    OrvelParamsRecord record{};
    check_decode(reply, port, record);
    check_rows(*device, record);
    check_priority_list(priorities);
    check_diagnostics_value(diag_name, diag_value);
    check_xml(*device, record, (flags >> 1) & 1);
    lines().clear();
    return 0;
}
