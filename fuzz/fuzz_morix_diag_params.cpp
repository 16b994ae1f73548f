// Any names, values and test kinds through the diagnostics parameter tables
// (stores, name lookup, value rules, comparison, getters, resets) and then
// through the conversion into a test parameters record and its displays.
// The transmit frames built from any 144-byte record join this target with
// the loopback test's frame builder.
//
// Input: a switches byte (bit 0 echo table, bits 1-3 ping commands, bit 4
// menu mode, bit 5 custom pattern, bit 6 a parameters record follows), a
// kind byte, a reset mode byte, eight custom pattern bytes, with bit 6 the
// 144 bytes of a DiagTestParams record for the frame builder, then
// operations: an operation byte (modulo 5) and its fields; texts are a
// length byte (modulo 24) and that many bytes.
#include "morix/api_services.h"
#include "morix/diagparams.h"
#include "morix/optionstate.h"

#include "diagnostics_loopback.h"
#include "fuzz_input.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using fuzz_input::Reader;
using fuzz_input::read_u32;
using fuzz_input::read_u8;
using fuzz_input::require;

std::string text(Reader& in) {
    const auto length = in.take(1);
    if (length.empty()) return {};
    const auto bytes = in.take(length[0] % 24);
    return {bytes.begin(), bytes.end()};
}

// Every row of both tables holds a terminated value of at most 19
// characters and its fixed alias and name.
void tables_hold() {
    for (const UserDiagParamRow* table : {UserDiagnosticsParam, UserDiagnosticsElsEchoParam}) {
        for (int row = 0; row < DIAG_PARAM_ROWS; ++row) {
            require(strnlen(table[row].Value, DIAG_PARAM_VALUE_SIZE) < DIAG_PARAM_VALUE_SIZE);
            require(strnlen(table[row].Name, DIAG_PARAM_NAME_SIZE) < DIAG_PARAM_NAME_SIZE);
            require(strnlen(table[row].Alias, DIAG_PARAM_ALIAS_SIZE) == 2);
        }
    }
}

void validate(uint32_t row, int32_t value, uint32_t kind) {
    std::array<char, DIAG_PARAM_MESSAGE_SIZE + 1> message{};
    message[DIAG_PARAM_MESSAGE_SIZE] = 'X';  // past the buffer: never written
    const uint32_t status = ValidateDiagnosticsParamValue(row, value, message.data(), kind);
    require(fuzz_input::one_of(status, {0, 48, 60}));
    require(message[DIAG_PARAM_MESSAGE_SIZE] == 'X');
    const std::size_t length = strnlen(message.data(), DIAG_PARAM_MESSAGE_SIZE);
    require(length < DIAG_PARAM_MESSAGE_SIZE);
    require((status == 0) == (length == 0));
}

void query(const std::string& name, const std::string& other) {
    const bool ping = bFCPingTest != 0 || bCTPingTest != 0 || bCTFTRTest != 0;
    const int32_t row = ValidateDiagnosticsParamName(name.c_str());
    require(row >= -1 && row < (ping ? 3 : DIAG_PARAM_ROWS));
    const int32_t compared = CompareUserDiagParamValue(name.c_str(), other.c_str());
    require(compared >= -1 && compared <= 2);
    std::array<char, DIAG_PARAM_VALUE_SIZE> out{};
    const int32_t length = GetUserDiagParamValueStr(name.c_str(), out.data());
    require(length >= -1 && length < DIAG_PARAM_VALUE_SIZE);
    if (length >= 0) require(std::strlen(out.data()) == static_cast<std::size_t>(length));
    if (GetUserDiagParamValue(name.c_str()) != -1) require(row >= 0);
}

// The conversion sets only its fields and keeps them in range.
void convert(uint32_t kind) {
    DiagTestParams record;
    std::memset(&record, 0xC3, sizeof record);
    const DiagTestParams before = record;
    CopyUserDiagnosticsDataToDiagTable(nullptr, &record, kind);
    require(record.AdapterInstance == before.AdapterInstance);
    require(record.PatternKind <= 5);
    require(record.DataSize <= 2097512);
    if (kind == DIAG_KIND_RW_BUFFER || kind == DIAG_KIND_FC_PING) require(record.DataSize <= 128);
    if (record.TestCount == 0) require(record.Continuous == 1);
    if (record.PatternKind == 5) {
        for (uint8_t byte : record.DataPattern) require(byte == record.DataPattern[0]);
    }
    if (record.PatternKind == 4) require(std::memcmp(record.DataPattern, CustomizedDataPattern, 8) == 0);
    if (record.PatternKind < 4) require(std::memcmp(record.DataPattern, before.DataPattern, 8) == 0);
    const auto* after_bytes = reinterpret_cast<const uint8_t*>(&record);
    const auto* before_bytes = reinterpret_cast<const uint8_t*>(&before);
    const std::size_t tail = offsetof(DiagTestParams, ExclusionMarker);
    require(std::memcmp(after_bytes + tail, before_bytes + tail, sizeof record - tail) == 0);
    PrintDiagnosticsDataParams(nullptr, &record, kind);
    PrintCurrDiagnosticsParams(nullptr, &record, kind);
}

// Any record through the loopback frame builder: the settled record keeps
// its data size in the pass's bounds, the frame its layout's length, and an
// echo frame starts with the ELS echo command.
void frame(const std::vector<uint8_t>& bytes, bool random) {
    DiagTestParams record{};
    if (!bytes.empty()) std::memcpy(&record, bytes.data(), std::min(bytes.size(), sizeof record));
    morix::diag::PatternSources sources;
    sources.generate_random = random;
    sources.draw = [] { return morix::diag::PatternBytes{1, 2, 3, 4, 5, 6, 7, 8}; };
    std::memcpy(sources.custom.data(), CustomizedDataPattern, sources.custom.size());
    const morix::diag::LoopbackFrame built = morix::diag::build_loopback_frame(record, sources);
    require(built.bytes.size() == built.plan.length);
    require(built.plan.length >= 1 && built.plan.length <= 1512);
    require(built.params.DataSize >= morix::diag::kMinimumLoopbackSize);
    if (built.plan.maximum_io) require(built.params.DataSize <= morix::diag::kMaximumIoLoopbackSize);
    require((built.plan.options & 0xF0) == 0xF0);
    if (built.plan.echo) require(built.bytes[0] == 0x10 && built.bytes[1] == 0 && built.bytes[2] == 0 && built.bytes[3] == 0);
    require(built.plan.allocation_failure != nullptr);
    // Only the data size and the pattern bytes of the record may change.
    DiagTestParams expected = record;
    expected.DataSize = built.params.DataSize;
    std::memcpy(expected.DataPattern, built.params.DataPattern, sizeof expected.DataPattern);
    require(std::memcmp(&expected, &built.params, sizeof expected) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 11) return 0;
    Reader in(data, size);
    const uint8_t switches = read_u8(in);
    const uint32_t kind = read_u8(in) % 8u;
    const uint32_t mode = read_u8(in) % 12u;
    const auto custom = in.take(8);
    std::memcpy(CustomizedDataPattern, custom.data(), 8);
    if ((switches & 0x40) != 0) frame(in.take(sizeof(DiagTestParams)), (switches & 0x80) != 0);

    bEchoPingTest = 0;
    InitializeUserDiagnosticsTable(mode);
    bEchoPingTest = switches & 1;
    bFCPingTest = (switches >> 1) & 1;
    bCTPingTest = (switches >> 2) & 1;
    bCTFTRTest = (switches >> 3) & 1;
    bMenu = (switches >> 4) & 1;
    bCustomPattern = (switches >> 5) & 1;

    while (in.left() > 0) {
        switch (read_u8(in) % 5) {
        case 0: {
            const std::string name = text(in);
            AddUserDiagnosticsData(name.c_str(), text(in).c_str());
            break;
        }
        case 1: {
            const uint32_t row = read_u8(in) % 9u;
            validate(row, static_cast<int32_t>(read_u32(in)), kind);
            break;
        }
        case 2: {
            const std::string name = text(in);
            query(name, text(in));
            break;
        }
        case 3: InitializeUserDiagnosticsTable(read_u8(in) % 12u); break;
        default: convert(kind); break;
        }
        tables_hold();
    }
    convert(kind);
    bEchoPingTest = bFCPingTest = bCTPingTest = bCTFTRTest = bMenu = bCustomPattern = 0;
    return 0;
}
