// The console monitor of a port's lost buffer credits: it polls the
// firmware private statistics and shows the credits lost on transmit and on
// receive, on the worker thread its creator starts; with it its displays.
#include "morix/fwprivstats.h"

#include "diagnostics_threads.h"
#include "field_text.h"
#include "log_file.h"
#include "monitorstamp.h"
#include "morix_boundary.h"
#include "utils_internal.h"

#include "brenik/timeseam.h"
#include "morix/adapterstatus.h"
#include "morix/adaptersubsystemid.h"
#include "morix/chiptype.h"
#include "morix/fabricmgmt.h"
#include "morix/hba.h"
#include "morix/logmessage.h"
#include "morix/optionstate.h"
#include "morix/ossimpl.h"
#include "morix/print.h"
#include "morix/xml_report.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

extern "C" {
int32_t g_HBAFwPrivateStatsResult = 0;
}

namespace {

constexpr int kDebug = MESSAGE_TYPE_DEBUG;
constexpr int kXmlSuccess = 0;
constexpr int kXmlFailure = 1;
constexpr int kPollsAtMost = 256;
constexpr int kDefaultPolls = 10;
constexpr int kDefaultRate = 5;
constexpr CoreYdqType kChip32Gb = 25;
constexpr CoreYdqType kChip64Gb = 27;
constexpr char kLoop[] = "StartAdapterGetBBCRStats";
constexpr char kNoAdapter[] = "Adapter not found!";
constexpr char kUnsupported[] = "Option is unsupported with selected HBA!";

using Record = std::array<std::uint8_t, FW_PRIV_STATS_SIZE>;
using morix::diag::KeyKind;
using morix::inventory::field_text;

void print_dashes(int count) { zefxPrint("%.*s\n", count, "--------------------------------------------------"); }

// Chip type 25, and chip type 27 once its chip revision is known.
bool counts_credits(const SDMDevice& device) {
    const CoreYdqType chip = CoreGetYDQType(&device);
    return chip == kChip32Gb || (chip == kChip64Gb && device.DeviceChipProperty.ChipType != 0);
}

// The option's number, or `fallback` when it is negative.
int option_or(const char* name, int fallback) {
    std::array<char, USER_HBA_STAT_VALUE_SIZE> value{};
    const int number = GetStatisticsUserConfig(name, value.data());
    return number < 0 ? fallback : number;
}

class Monitor {
public:
    Monitor(SDMDevice& device, bool whole_report)
        : device_(device), whole_report_(whole_report), xml_(bXmlOutPut != 0), port_index_(GetPortIndex(&device)) {}

    int run();

private:
    void open_log();
    void close_log();
    void one_poll();
    void counted(int polls, int rate);
    void non_stop(int rate);

    SDMDevice& device_;
    const bool whole_report_;
    const bool xml_;
    const int port_index_;
    std::optional<morix::diag::AbortKeyPoll> keys_;
    // The log file stays open for the whole run and holds only the host block.
    std::string log_name_;
    morix::logfile::FilePtr log_;
    Record record_{};
    int polls_done_ = 0;
    int status_ = 0;
};

void Monitor::open_log() {
    char value[USER_HBA_STAT_VALUE_SIZE] = {};
    if (GetStatisticsUserConfig("LF", value) < 0) return;
    std::optional<std::string> name = morix::csv_log_file_name(morix::first_word(field_text(value)));
    if (!name) return;
    log_name_ = std::move(*name);
    log_.reset(std::fopen(log_name_.c_str(), "w+"));
    if (!log_) {
        zefxPrint("Unable to open log file (%s)!\n", log_name_.c_str());
        g_HBAFwPrivateStatsResult = MORIX_BBCR_LOG_NOT_OPENED;
        status_ = MORIX_BBCR_LOG_NOT_OPENED;
        return;
    }
    DisplayAdapterHostInfo(&device_, log_.get());
}

// A close that fails (the host block not written out) is the run's failure.
void Monitor::close_log() {
    if (!log_) return;
    if (std::fclose(log_.release()) != 0) {
        zefxPrint("The log file (%s) was not successfully closed!\n", log_name_.c_str());
        status_ = MORIX_BBCR_LOG_NOT_CLOSED;
    }
}

// A failed reading shows nothing; only its status tells.
void Monitor::one_poll() {
    status_ = static_cast<int>(GetAdapterFwPrivateStatsData(&device_, record_.data(), FW_PRIV_STATS_SIZE));
    ++polls_done_;
    if (status_ != 0) return;
    g_HBAFwPrivateStatsResult = 0;
    if (!xml_) PrintHBABBCreditStats(&device_, port_index_, record_.data());
}

// At most 256 polls; no wait before the second one (a reading within the
// same second waits by itself) nor after the last.
void Monitor::counted(int polls, int rate) {
    const int last = std::min(polls, kPollsAtMost);
    for (int poll = 1; poll <= last; ++poll) {
        one_poll();
        const KeyKind press = keys_->poll(kLoop).kind;
        if (press == KeyKind::abort || g_bStopGetStat.load() != 0 || poll == last) return;
        if (press == KeyKind::none && poll > 1 && rate > 0) OSSSleep(static_cast<std::uint32_t>(rate));
    }
}

// Until the abort key, or a stop asked for from elsewhere.
void Monitor::non_stop(int rate) {
    for (;;) {
        one_poll();
        const KeyKind press = keys_->poll(kLoop).kind;
        if (press == KeyKind::abort) {
            g_bStopGetStat.store(1);
            return;
        }
        if (g_bStopGetStat.load() != 0) return;
        if (press == KeyKind::none && rate > 0) OSSSleep(static_cast<std::uint32_t>(rate));
    }
}

int Monitor::run() {
    const std::int64_t start_ns = brenik::timeseam::now_ns();
    if (xml_) {
        if (whole_report_) XML_EmitMainHeader();
        XML_EmitHBAHeaderFooter(&device_, whole_report_ ? 1 : 0, 0);
    }
    keys_.emplace(kLoop);
    const int polls = option_or("AP", kDefaultPolls);
    const int rate = option_or("SR", kDefaultRate);
    open_log();

    if (polls == 0)
        non_stop(rate);
    else
        counted(polls, rate);

    if (xml_ && whole_report_) {
        XML_EmitHBAHeaderFooter(nullptr, 0, 1);
        XML_EmitStatusMessage(status_ == 0 ? kXmlSuccess : kXmlFailure, nullptr, 0, 0, 1);
    }
    const double seconds = static_cast<double>(brenik::timeseam::now_ns() - start_ns) / 1e9;
    TUVOLogMessage(kDebug, "%s: Finished %d iterations in %.0f second(s)...", kLoop, polls_done_, seconds);
    zefxPrint("\n");
    close_log();
    return status_;
}

void* credits_worker(void* argument) {
    StartAdapterGetBBCRStats(static_cast<SDMDevice*>(argument));
    return nullptr;
}

const morix::diag::CreatorRow kCreditsCreator{"CreateGetBBCreditStatsThread", credits_worker,
                                              morix::diag::CreatorReturn::global, &g_HBAFwPrivateStatsResult};

}  // namespace

extern "C" {

void PrintHBABBCRHeader(void) {
    zefxPrint("HBA BBC Recovery\n");
    print_dashes(41);
    zefxPrint("General keyboard shortcuts:\n        ENTER - Cancel the current task\n");
    print_dashes(41);
    zefxPrint("HBA Port Transmitted  Received     Time\n");
    zefxPrint("No  No   Credit Lost  Credit Lost\n");
    zefxPrint("--- ---- ------------ ------------ -----------\n");
}

void PrintHBABBCreditStats(const SDMDevice* device, int portIndex, const uint8_t* record) {
    if (device == nullptr) return;
    std::array<char, 16> stamp{};
    morix::monitoring::twelve_hour_stamp(stamp, static_cast<std::time_t>(device->LastPollTime));
    PrintHBAHeader(device);
    PrintHBABBCRHeader();
    if (record == nullptr) return;
    // The counters are unsigned words: shown as such, never negative.
    zefxDiagnosticsPrint("%3d %4d %12u %12u %11s\n", static_cast<int>(device->DeviceNumber), portIndex,
                         FwPrivStatsWord(record, FW_PRIV_STATS_XMIT_CREDIT_LOST),
                         FwPrivStatsWord(record, FW_PRIV_STATS_RCVD_CREDIT_LOST), stamp.data());
}

void PrintUserDataForBBCredit(void) {
    print_dashes(35);
    zefxPrint("HBA BBC Recovery\n");
    print_dashes(35);
    for (int i = 0; i < 2; ++i) {
        const UserHBAStatEntry& row = UserHBAStatTable[i];
        const std::string_view value = field_text(row.Value);
        zefxPrint("%s (%s): %.*s\n", row.Name, row.Alias, static_cast<int>(value.size()), value.data());
    }
}

int StartAdapterGetBBCRStats(SDMDevice* device) {
    int result = MORIX_TOOL_ADAPTER_NOT_FOUND;
    if (device == nullptr) {
        morix::diag::show_run_message(kNoAdapter);
        zefxPrint("\n");
    } else if (!counts_credits(*device)) {
        morix::diag::show_run_message(kUnsupported);
        result = MORIX_BBCR_ADAPTER_UNSUPPORTED;
    } else {
        result = morix::at_c_boundary<morix::ToolIntOutcomes>(
            [&] { return Monitor(*device, bAllInformation == 0).run(); });
    }
    // Whatever way the monitor ended, the terminal, the stop flag and the
    // statistics record are put back for the next command.
    morix::diag::restore_console_mode();
    g_bStopGetStat.store(0);
    FreeHBAStatisticList();
    // The creator answers this global: a refusal or failure of the run must
    // not read as an earlier run's success.
    if (result != 0) g_HBAFwPrivateStatsResult = result;
    return result;
}

int CreateGetBBCreditStatsThread(void* argument) {
    return morix::at_c_boundary<morix::ToolIntOutcomes>(
        [&] { return morix::diag::run_creator(kCreditsCreator, argument); });
}

}  // extern "C"
