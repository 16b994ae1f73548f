// Any counter values, previous readings and times through a port's
// statistics reading and its rates, and through the link status reading in
// each of its modes, on a simulated port with two targets.
//
// Input: operations, each an operation byte (modulo 5) and its fields:
//   0 a port counter of the statistics record (field byte, 32-bit value);
//   1 the same for a target (target byte, field byte, value);
//   2 the clock moved on by a 16-bit number of seconds;
//   3 a statistics reading after the device record's previous reading was
//     set (three 32-bit values; the poll time relative to the clock);
//   4 a link status reading in the mode of a flags byte (refresh total,
//     refresh current, reset, FCoE, first pass), checked against the counters
//     it was given;
// the rates of any previous reading, reading and time are checked on the way.
#include "hbasampling.h"

#include "morix/hba.h"
#include "morix/linkstatus.h"

#include "fuzz_input.h"
#include "fuzz_sim_host.h"

#include "brenik/timeseam.h"

#include <array>
#include <chrono>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using fuzz_input::read_u32;
using fuzz_input::read_u8;
using fuzz_input::Reader;

constexpr std::uint64_t kHost = 1;
constexpr std::uint64_t kStatistics = 37;
constexpr std::array<bksim::Wwn, 2> kTargets{{{0x50, 0, 0, 0x1e, 0x6b, 0, 0, 1}, {0x50, 0, 0, 0x1e, 0x6b, 0, 0, 2}}};
constexpr std::uint64_t kMegabyte = 1'048'576;

std::string fuzz_host() {
    const std::string remotes = R"("remote_ports": [
        {"kind": "scsi_target", "wwnn": "40:00:00:1e:6b:00:00:01", "wwpn": "50:00:00:1e:6b:00:00:01",
         "port_id": "0x010101", "luns": [0]},
        {"kind": "scsi_target", "wwnn": "40:00:00:1e:6b:00:00:02", "wwpn": "50:00:00:1e:6b:00:00:02",
         "port_id": "0x010102", "luns": [0]}])";
    return fuzz_sim_host::host_json({fuzz_sim_host::adapter_json_with("FZC", "0x2261", 1, "", remotes)});
}

// The counters of the statistics record a reading takes from the driver.
// The port's link failure and invalid CRC counters as last set here (the
// description starts them at 0).
std::uint32_t g_link_failures = 0;
std::uint32_t g_invalid_crcs = 0;

const std::vector<std::string>& fields() {
    static const std::vector<std::string> names{"ControllerErrorCount",
                                                "DeviceErrorCount",
                                                "TotalIoCount",
                                                "TotalMBytes",
                                                "TotalLipResets",
                                                "TotalLinkFailures",
                                                "TotalLossOfSync",
                                                "TotalLossOfSignals",
                                                "PrimitiveSeqProtocolErrorCount",
                                                "InvalidTransmissionWordCount",
                                                "InvalidCRCCount"};
    return names;
}

// The rates of one interval: none without time; else the wrapped
// differences over the seconds, and the previous reading moved on.
void check_rates(const morix::monitoring::PreviousReading& before, const STATISTICS& reading, std::int64_t now) {
    morix::monitoring::PreviousReading previous = before;
    const morix::monitoring::Rates rates = morix::monitoring::rates_since(previous, reading, now);
    const std::int64_t elapsed = now - static_cast<std::int64_t>(before.poll_time);
    if (elapsed <= 0) {
        FUZZ_REQUIRE(!rates.advanced && rates.iops == 0 && rates.bps == 0);
        FUZZ_REQUIRE(std::memcmp(&previous, &before, sizeof previous) == 0);
        return;
    }
    const auto seconds = static_cast<std::uint64_t>(elapsed);
    FUZZ_REQUIRE(rates.advanced);
    FUZZ_REQUIRE(rates.iops == static_cast<std::uint32_t>(reading.IOCount - before.io_count) / seconds);
    FUZZ_REQUIRE(rates.bps == std::uint64_t{static_cast<std::uint32_t>(reading.MegabyteCount - before.megabyte_count)} *
                                  kMegabyte / seconds);
    FUZZ_REQUIRE(previous.io_count == reading.IOCount && previous.megabyte_count == reading.MegabyteCount);
    FUZZ_REQUIRE(previous.poll_time == static_cast<std::uint32_t>(now));
}

void read_statistics(Reader& in) {
    SDMDevice* device = fuzz_sim_host::device_of("FZC");
    const std::uint32_t io = read_u32(in);
    const std::uint32_t megabytes = read_u32(in);
    const std::uint32_t back = read_u32(in) % 4096;  // seconds before now, or the same second
    const std::int64_t now = brenik::timeseam::now();
    device->LastIOCount = io;
    device->LastMegabyteCount = megabytes;
    device->LastPollTime = static_cast<std::uint32_t>(now - back);
    const morix::monitoring::PreviousReading before{io, megabytes, device->LastPollTime};
    const HBAStatisticsResult* record = GetHBAStatistics(device);
    FUZZ_REQUIRE(record != nullptr && record->Status == 0 && g_HBAStatisticsResult == 0);
    const STATISTICS& reading = device->DeviceStatistics;
    FUZZ_REQUIRE(record->IOCount == reading.IOCount && record->PortErrorCount == reading.ControllerErrorCount);
    FUZZ_REQUIRE(record->IOPS <= UINT32_MAX && record->BPS <= std::uint64_t{UINT32_MAX} * kMegabyte);
    // SetRate is 0: a reading within the same second does not wait, and
    // rates nothing.
    const morix::monitoring::PreviousReading after{device->LastIOCount, device->LastMegabyteCount,
                                                   device->LastPollTime};
    if (back == 0) {
        FUZZ_REQUIRE(record->IOPS == 0 && record->BPS == 0);
        FUZZ_REQUIRE(std::memcmp(&after, &before, sizeof after) == 0);
    } else {
        FUZZ_REQUIRE(after.io_count == reading.IOCount && after.megabyte_count == reading.MegabyteCount);
        FUZZ_REQUIRE(after.poll_time == static_cast<std::uint32_t>(now));
    }
    check_rates(before, reading, now);
}

// What every entry of a reading holds, whatever the mode: terminated texts;
// a target read without errors passes, one with link errors counts them
// (the port's own entry carries its counters without a verdict).
void check_entry(const MORIX_LinkStatus& entry, bool port) {
    FUZZ_REQUIRE(strnlen(entry.acLinkStatusMessage, sizeof entry.acLinkStatusMessage) <
                 sizeof entry.acLinkStatusMessage);
    FUZZ_REQUIRE(strnlen(entry.acStatus, sizeof entry.acStatus) < sizeof entry.acStatus);
    if (port) {
        FUZZ_REQUIRE(entry.iStatus == LINK_STATUS_ENTRY_OK && entry.iLinkStatus == LINK_STATUS_OK);
        return;
    }
    const bool errors = entry.lLinkFailureCount != 0 || entry.lLossOfSyncCount != 0 || entry.lLossOfSignalCount != 0 ||
                        entry.lInvalidCRCCount != 0;
    if (entry.iStatus == LINK_STATUS_ENTRY_OK) FUZZ_REQUIRE(!errors && entry.iLinkStatus == LINK_STATUS_OK);
    if (entry.iLinkStatus == LINK_STATUS_ERRORS_COUNTED)
        FUZZ_REQUIRE(errors && entry.iStatus == LINK_STATUS_ENTRY_NOT_DONE);
}

void read_link_status(std::uint8_t flags) {
    SDMDevice* device = fuzz_sim_host::device_of("FZC");
    g_bRefreshTotal = flags & 1;
    g_bRefreshCurrent = (flags >> 1) & 1;
    g_bResetStat = (flags >> 2) & 1;
    g_iRunCount = (flags >> 4) & 1;
    const bool fcoe = ((flags >> 3) & 1) != 0;
    const bool plain = (flags & 7) == 0;
    MORIX_LinkStatus* list = fcoe ? GetFCoELinkStatus(device) : GetLinkStatus(device);
    FUZZ_REQUIRE(list != nullptr && list->iStatus == LINK_STATUS_ENTRY_OK);
    // A plain FC reading shows the port's link counters as read.
    if (plain && !fcoe) {
        FUZZ_REQUIRE(list->lLinkFailureCount == g_link_failures);
        FUZZ_REQUIRE(list->lInvalidCRCCount == g_invalid_crcs);
    }
    std::size_t entries = 0;
    for (const MORIX_LinkStatus* e = list; e != nullptr; e = e->Next, ++entries) check_entry(*e, e == list);
    FUZZ_REQUIRE(entries == 1 + kTargets.size());
    FUZZ_REQUIRE(g_bRefreshTotal == 0 && g_bRefreshCurrent == 0);
    FreeLinkStatusResultList(list);
    g_bResetStat = 0;
    g_iRunCount = 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static char root[] = "/tmp/fuzz-counters-XXXXXX";
    brenik::timeseam::enable_virtual();
    fuzz_sim_host::start(root, fuzz_host());
    // Readings within one second must not wait on a clock nobody moves.
    AddUserDataForHBAStatistics("SR", "0", USER_HBA_STAT_ROWS);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Reader in(data, size);
    // Each input starts at the same time, so that its advances keep the
    // clock within the 32 bits a poll time holds.
    brenik::timeseam::set_virtual_seconds(brenik::timeseam::kVirtualEpochSeconds);
    const std::vector<std::string>& names = fields();
    while (in.left() > 0) {
        switch (read_u8(in) % 5) {
        case 0: {
            const std::string& field = names[read_u8(in) % names.size()];
            const std::uint32_t value = read_u32(in);
            bksim::set_counter(kHost, kStatistics, field, value);
            if (field == "TotalLinkFailures") g_link_failures = value;
            if (field == "InvalidCRCCount") g_invalid_crcs = value;
            break;
        }
        case 1: {
            const bksim::Wwn& target = kTargets[read_u8(in) % kTargets.size()];
            const std::string& field = names[read_u8(in) % names.size()];
            bksim::set_remote_counter(kHost, target, kStatistics, field, read_u32(in));
            break;
        }
        case 2: {
            const auto bytes = in.take(2);
            const std::uint16_t seconds = bytes.size() == 2 ? fuzz_input::le16(bytes.data()) : 0;
            brenik::timeseam::advance(std::chrono::seconds(seconds));
            break;
        }
        case 3: read_statistics(in); break;
        default: read_link_status(read_u8(in)); break;
        }
    }
    // The pure step on its own, with a clock anywhere around the reading.
    STATISTICS reading{};
    reading.IOCount = static_cast<SD_UINT32>(size * 2654435761u);
    reading.MegabyteCount = static_cast<SD_UINT32>(size * 40503u);
    check_rates({static_cast<std::uint32_t>(size), static_cast<std::uint32_t>(size >> 1), 1000}, reading,
                static_cast<std::int64_t>(size % 2001));
    DeleteAllDevicesInLinkStatusList();
    return 0;
}
