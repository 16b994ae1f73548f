// Any records the monitors take from the FC library through the steps that
// turn them into what the monitors report: congestion counter records of
// both generations through the entry builders and the CSV lines, lock-down
// states through the lock-down answers, board temperatures through the
// temperature judgement and its texts, and private statistics blocks
// through the credit-recovery display line.
//
// Input: operations, each an operation byte (modulo 5) and its fields:
//   0 a generation-2 entry: a kind byte (bit 0 target), an SD status
//     (a selector byte, then a 32-bit value when the selector picks none of
//     the statuses the steps tell apart) and a congestion record;
//   1 a generation-1 entry: the same with a general statistics record;
//   2 a lock-down answer: a kind byte and a lock-down state record;
//   3 a temperature: an SD status as above, the two thresholds (16 bits
//     each) and a board temperature record;
//   4 a credit line: a port index byte, a 32-bit poll time and a 512-byte
//     private statistics block.
// Records shorter than the input left read as zero bytes after it.
#include "hbatemperature_internal.h"
#include "sancongestion_internal.h"

#include "morix/fwprivstats.h"
#include "morix/hbatemperature.h"
#include "morix/print.h"
#include "morix/sancongestion.h"

#include "fuzz_input.h"
#include "fuzz_sim_host.h"

#include "bksdm/sd_api.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

using fuzz_input::read_u16;
using fuzz_input::read_u32;
using fuzz_input::read_u8;
using fuzz_input::Reader;

constexpr SDStatusCode kUnsupported = 0x20000066;
constexpr SDStatusCode kMailboxFailed = 0x2000006F;
constexpr SDStatusCode kBufferTooSmall = 0x20000072;
constexpr std::uint32_t kQueryFailed = 262;

// A record of type T from the input; what is missing reads as zero bytes.
template <class T>
T record_from(Reader& in) {
    T record{};
    const auto bytes = in.take(sizeof record);
    if (!bytes.empty()) std::memcpy(&record, bytes.data(), bytes.size());
    return record;
}

SDStatusCode status_from(Reader& in) {
    switch (read_u8(in) % 5) {
    case 0: return SD_ERR_NONE;
    case 1: return kUnsupported;
    case 2: return kMailboxFailed;
    case 3: return kBufferTooSmall;
    default: return read_u32(in);
    }
}

bool terminated_text(const char* field, std::size_t size, std::string_view expected) {
    return fuzz_input::terminated(field, size) && std::string_view(field) == expected;
}

std::vector<std::string> split(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t comma = line.find(','); comma != std::string::npos; comma = line.find(',', start)) {
        fields.push_back(line.substr(start, comma - start));
        start = comma + 1;
    }
    fields.push_back(line.substr(start));
    return fields;
}

// ---- congestion entries ----------------------------------------------------------

// Every counter of a CSV line stands in its column; the line has the
// header's columns and one line end.
void check_csv(morix::monitoring::CsvFile file, const MORIX_SANCONGTMGMTV2& entry) {
    using morix::monitoring::CsvFile;
    const std::string header = morix::monitoring::scm_csv_header(file);
    const std::string line = morix::monitoring::scm_csv_line(file, entry);
    FUZZ_REQUIRE(!line.empty() && line.back() == '\n' && line.find('\n') == line.size() - 1);
    const std::vector<std::string> fields = split(line.substr(0, line.size() - 1));
    FUZZ_REQUIRE(fields.size() == split(header.substr(0, header.size() - 1)).size());
    FUZZ_REQUIRE(fields[0] == "01:02:03 PM");
    for (const morix::monitoring::ScmCounter& counter : morix::monitoring::scm_counters()) {
        const int column = file == CsvFile::port ? counter.port_column : counter.target_column;
        if (column == 0) continue;
        FUZZ_REQUIRE(column >= 3 && static_cast<std::size_t>(column) <= fields.size());
        FUZZ_REQUIRE(fields[static_cast<std::size_t>(column) - 1] == std::to_string(entry.Statistics.*counter.field));
    }
}

// The entry of the initiator or of a target settled from a reading.
template <class Entry, class Reading>
void settle(Entry& entry, bool target, SDStatusCode status, const Reading& reading) {
    if (target)
        morix::monitoring::settle_target_entry(entry, status, reading);
    else
        morix::monitoring::settle_port_entry(entry, status, reading);
}

void congestion_v2(Reader& in) {
    const bool target = (read_u8(in) & 1) != 0;
    const SDStatusCode status = status_from(in);
    const SCMSTATISTICS reading = record_from<SCMSTATISTICS>(in);
    MORIX_SANCONGTMGMTV2 entry{};
    std::snprintf(entry.TimeStamp, sizeof entry.TimeStamp, "01:02:03 PM");
    settle(entry, target, status, reading);

    if (status != SD_ERR_NONE) {
        FUZZ_REQUIRE(entry.Status == kQueryFailed);
        const char* text = !target                    ? "Unable to retrieve SCMR statistics for initiator!"
                           : status == kMailboxFailed ? "FW mailbox failed"
                                                      : "Link Failure";
        FUZZ_REQUIRE(terminated_text(entry.StatusText, sizeof entry.StatusText, text));
        const SCMSTATISTICS none{};
        FUZZ_REQUIRE(std::memcmp(&entry.Statistics, &none, sizeof none) == 0);
    } else {
        FUZZ_REQUIRE(entry.Status == 0);
        // The port carries all 26 counters, a target all but the two
        // congestion severities; nothing else is written.
        std::size_t copied = 0;
        for (const morix::monitoring::ScmCounter& counter : morix::monitoring::scm_counters()) {
            const bool carried = !target || counter.target_column != 0;
            FUZZ_REQUIRE(entry.Statistics.*counter.field == (carried ? reading.*counter.field : 0));
            if (carried) ++copied;
        }
        FUZZ_REQUIRE(copied == (target ? 24u : 26u));
        FUZZ_REQUIRE(entry.Statistics.CongestionAlarm == (target ? 0 : reading.CongestionAlarm));
        FUZZ_REQUIRE(std::all_of(std::begin(entry.Statistics.Reserved), std::end(entry.Statistics.Reserved),
                                 [](SD_UINT64 word) { return word == 0; }));
    }
    check_csv(morix::monitoring::CsvFile::port, entry);
    check_csv(morix::monitoring::CsvFile::target, entry);
}

// The counters a generation-1 entry carries: the port its error count, the
// two congestion severities and the six link counters; a target the link
// counters through the peer congestion counters and the two link events.
template <class Word>
struct Carried {
    Word STATISTICS::*field;
    bool port;
    bool target;
};
using S = STATISTICS;
constexpr std::array<Carried<SD_UINT32>, 23> kCarried32{{
    {&S::ControllerErrorCount, true, false},
    {&S::DeviceErrorCount, false, false},
    {&S::IOCount, false, false},
    {&S::MegabyteCount, false, false},
    {&S::LipResetCount, false, false},
    {&S::InterruptCount, false, false},
    {&S::LinkFailureCount, true, true},
    {&S::LossOfSyncCount, true, true},
    {&S::LossOfSignalCount, true, true},
    {&S::PrimitiveSeqProtocolErrorCount, true, true},
    {&S::InvalidTransmissionWordCount, true, true},
    {&S::InvalidCRCCount, true, true},
    {&S::DeliveryFailureUnknown, false, true},
    {&S::DeliveryTimeout, false, true},
    {&S::DeliveryUnableToRoute, false, true},
    {&S::DeliveryFailureDeviceSpecific, false, true},
    {&S::PeerCongestionClear, false, true},
    {&S::PeerCongestionLostCredit, false, true},
    {&S::PeerCongestionCreditStall, false, true},
    {&S::PeerCongestionOversubscription, false, true},
    {&S::PeerCongestionDeviceSpecific, false, true},
    {&S::LinkUnknownEvent, false, true},
    {&S::LinkDeviceSpecificEvent, false, true},
}};
constexpr std::array<Carried<SD_UINT64>, 2> kCarried64{{
    {&S::CongestionAlarm, true, false},
    {&S::CongestionWarning, true, false},
}};

template <class Word, std::size_t N>
void check_carried(const std::array<Carried<Word>, N>& table, bool target, const STATISTICS& got,
                   const STATISTICS& read) {
    for (const Carried<Word>& c : table) {
        const bool copied = target ? c.target : c.port;
        FUZZ_REQUIRE(got.*c.field == (copied ? read.*c.field : 0));
    }
}

void congestion_v1(Reader& in) {
    const bool target = (read_u8(in) & 1) != 0;
    const SDStatusCode status = status_from(in);
    const STATISTICS reading = record_from<STATISTICS>(in);
    ScmStatsEntry entry{};
    settle(entry, target, status, reading);

    if (status != SD_ERR_NONE) {
        FUZZ_REQUIRE(entry.Status == kQueryFailed);
        FUZZ_REQUIRE(fuzz_input::terminated(entry.StatusText, sizeof entry.StatusText));
        const std::string_view text(entry.StatusText);
        if (!target)
            FUZZ_REQUIRE(text == "Unable to retrieve SCM statistics for initiator!");
        else if (status == kMailboxFailed)
            FUZZ_REQUIRE(text.starts_with("Device has been removed (0x2000006f) ("));
        else
            FUZZ_REQUIRE(text == "Link Failure");
        check_carried(kCarried32, target, entry.Statistics, STATISTICS{});
        check_carried(kCarried64, target, entry.Statistics, STATISTICS{});
        return;
    }
    FUZZ_REQUIRE(entry.Status == 0);
    check_carried(kCarried32, target, entry.Statistics, reading);
    check_carried(kCarried64, target, entry.Statistics, reading);
    FUZZ_REQUIRE(std::all_of(std::begin(entry.Statistics.Reserved), std::end(entry.Statistics.Reserved),
                             [](SD_UINT32 word) { return word == 0; }));
}

// ---- lock-down -----------------------------------------------------------------------

// The kind's answer from its flags: the global bit, or for the
// configuration and firmware-update kinds the driver bit; any other kind 0.
std::uint8_t expected_answer(std::uint8_t kind, const SYSTEM_MPI_LOCKDOWN_INFO& s) {
    switch (kind) {
    case 0: return (s.ConfigDisableFlags & 1) != 0 || (s.ConfigDisableFlags & 8) != 0 ? 1 : 0;
    case 1: return (s.FwUpdateDisableFlags & 1) != 0 || (s.FwUpdateDisableFlags & 8) != 0 ? 1 : 0;
    case 2: return (s.MpiDisableFlags & 1) != 0 ? 1 : 0;
    default: return 0;
    }
}

void lockdown(Reader& in) {
    const std::uint8_t kind = read_u8(in);
    const SYSTEM_LOCKDOWN_INFO info = record_from<SYSTEM_LOCKDOWN_INFO>(in);
    const SYSTEM_MPI_LOCKDOWN_INFO& state = info.MPIFwLockdown;
    const std::uint8_t flags_answer = morix::monitoring::lockdown_flags_answer(kind, state);
    FUZZ_REQUIRE(flags_answer == expected_answer(kind, state));
    const bool supported = kind <= 2 && (state.LockdownSupport & (1u << kind)) != 0;
    FUZZ_REQUIRE(morix::monitoring::lockdown_answer(kind, state) == (supported ? flags_answer : 0));
}

// ---- temperature -------------------------------------------------------------------------

constexpr std::array<const char*, 8> kTemperatureTexts{
    "Good",
    "Error (Below Min Threshold Value)",
    "Error (Exceeded Max Threshold Value)",
    "Error (Fw mailbox unsupported)",
    "Error (Fw mailbox failed)",
    "Error (Buffer too small)",
    "Error (Unable to read temperature)",
    "Error (Unknown)",
};

void temperature(Reader& in) {
    const SDStatusCode status = status_from(in);
    morix::monitoring::TemperatureThresholds thresholds;
    thresholds.low = static_cast<std::int16_t>(read_u16(in));
    thresholds.high = static_cast<std::int16_t>(read_u16(in));
    const BOARD_TEMP reading = record_from<BOARD_TEMP>(in);
    const morix::monitoring::TemperatureOutcome got =
        morix::monitoring::judge_temperature(status, reading, thresholds);

    if (status == SD_ERR_NONE) {
        // Signed, below zero included: above the high threshold first.
        const auto degrees = static_cast<std::int16_t>(reading.IntTemp);
        const std::uint16_t expected = degrees > thresholds.high  ? 2
                                       : degrees < thresholds.low ? 1
                                                                  : 0;
        FUZZ_REQUIRE(got.code == 0 && got.temp_status == expected);
        FUZZ_REQUIRE(got.whole == degrees && got.fraction == static_cast<std::int16_t>(reading.FracTemp));
    } else {
        const std::uint16_t temp_status = status == kUnsupported      ? 3
                                          : status == kMailboxFailed   ? 4
                                          : status == kBufferTooSmall  ? 5
                                                                       : 6;
        const std::uint16_t code = status == kUnsupported      ? 604
                                   : status == kMailboxFailed   ? 603
                                   : status == kBufferTooSmall  ? 600
                                                                : 601;
        FUZZ_REQUIRE(got.temp_status == temp_status && got.code == code);
        FUZZ_REQUIRE(got.whole == 0 && got.fraction == 0);
    }
    FUZZ_REQUIRE(std::string_view(morix::monitoring::temperature_status_text(got.temp_status)) ==
                 kTemperatureTexts[got.temp_status]);
    // Any status word beyond the table reads "Error (Unknown)".
    const std::uint16_t any = static_cast<std::uint16_t>(reading.Reserved[0]);
    FUZZ_REQUIRE(std::string_view(morix::monitoring::temperature_status_text(any)) ==
                 kTemperatureTexts[std::min<std::uint16_t>(any, 7)]);
}

// ---- credit lines --------------------------------------------------------------------------

std::string g_diagnostics_text;

void capture(int sink, const char* text) {
    if (sink == ZEFX_SINK_DIAGNOSTICS) g_diagnostics_text += text;
}

bool twelve_hour_text(std::string_view t) {
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    return t.size() == 11 && digit(t[0]) && digit(t[1]) && t[2] == ':' && digit(t[3]) && digit(t[4]) &&
           t[5] == ':' && digit(t[6]) && digit(t[7]) && t[8] == ' ' && (t[9] == 'A' || t[9] == 'P') && t[10] == 'M';
}

// The line shows the instance, the port index, the credits lost on
// transmit (word 61) and on receive (word 60) as unsigned numbers, and the
// poll time on the twelve-hour clock.
void credit_line(Reader& in) {
    const int port_index = static_cast<int8_t>(read_u8(in));
    SDMDevice& device = *fuzz_sim_host::device_of("FZB");
    device.LastPollTime = read_u32(in);
    const std::vector<std::uint8_t> taken = in.take(FW_PRIV_STATS_SIZE);
    std::array<std::uint8_t, FW_PRIV_STATS_SIZE> block{};
    std::copy(taken.begin(), taken.end(), block.begin());

    g_diagnostics_text.clear();
    zefxSetCaptureHook(capture);
    PrintHBABBCreditStats(&device, port_index, block.data());
    zefxSetCaptureHook(nullptr);

    std::uint32_t transmit = 0;
    std::uint32_t receive = 0;
    std::memcpy(&transmit, block.data() + 244, 4);
    std::memcpy(&receive, block.data() + 240, 4);
    char expected[64];
    std::snprintf(expected, sizeof expected, "%3d %4d %12u %12u ", static_cast<int>(device.DeviceNumber), port_index,
                  transmit, receive);
    const std::string& line = g_diagnostics_text;
    FUZZ_REQUIRE(line.starts_with(expected) && line.back() == '\n');
    FUZZ_REQUIRE(twelve_hour_text(std::string_view(line).substr(std::strlen(expected), 11)));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static char root[] = "/tmp/fuzz_monitor_records_XXXXXX";
    fuzz_sim_host::start(root, fuzz_sim_host::host_json({fuzz_sim_host::adapter_json("FZB", "0x2261", 1)}));
    fuzz_sim_host::expect_chip_type("FZB", 25);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Reader in(data, size);
    while (in.left() > 0) {
        switch (read_u8(in) % 5) {
        case 0: congestion_v2(in); break;
        case 1: congestion_v1(in); break;
        case 2: lockdown(in); break;
        case 3: temperature(in); break;
        default: credit_line(in); break;
        }
    }
    return 0;
}
