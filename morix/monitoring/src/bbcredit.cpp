// The console monitor of a port's lost buffer credits: it polls the
// firmware private statistics and shows the credits lost on transmit and on
// receive, on the worker thread its creator starts; with it its displays.
#include "morix/fwprivstats.h"

#include "diagnostics_threads.h"
#include "field_text.h"
#include "log_file.h"
#include "monitorloop.h"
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
#include "adapter_texts.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

extern "C" {
int32_t g_HBAFwPrivateStatsResult = 0;
}

namespace {

constexpr int kDefaultPolls = 10;
constexpr int kDefaultRate = 5;
constexpr CoreYdqType kChip32Gb = 25;
constexpr CoreYdqType kChip64Gb = 27;
constexpr char kLoop[] = "StartAdapterGetBBCRStats";
constexpr char kUnsupported[] = "Option is unsupported with selected HBA!";

using Record = std::array<std::uint8_t, FW_PRIV_STATS_SIZE>;
using morix::inventory::field_text;

void print_dashes(int count) { zefxPrint("%.*s\n", count, "--------------------------------------------------"); }

// Chip type 25, and chip type 27 once its chip revision is known.
bool counts_credits(const SDMDevice& device) {
    const CoreYdqType chip = CoreGetYDQType(&device);
    return chip == kChip32Gb || (chip == kChip64Gb && device.DeviceChipProperty.ChipType != 0);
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

int Monitor::run() {
    const std::int64_t start_ns = brenik::timeseam::now_ns();
    if (xml_) morix::monitoring::open_port_report(device_, whole_report_);
    keys_.emplace(kLoop);
    const int polls = morix::monitoring::statistics_option("AP", kDefaultPolls);
    const int rate = morix::monitoring::statistics_option("SR", kDefaultRate);
    open_log();

    // No wait before the second poll (a reading within the same second
    // waits by itself).
    morix::monitoring::run_passes(
        polls, rate, {.stop = g_bStopGetStat, .wait_after_first = false}, [&] { one_poll(); },
        [&] { return keys_->poll(kLoop).kind; });

    if (xml_ && whole_report_) morix::monitoring::close_port_report(status_ != 0);
    morix::monitoring::log_finished(kLoop, polls_done_, start_ns);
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
        morix::diag::show_run_message(morix::kAdapterNotFoundText);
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
    FreeHBAStatisticList();
    // The creator answers this global: a refusal or failure of the run must
    // not read as an earlier run's success.
    return morix::monitoring::end_run(result, g_bStopGetStat, &g_HBAFwPrivateStatsResult);
}

int CreateGetBBCreditStatsThread(void* argument) {
    return morix::at_c_boundary<morix::ToolIntOutcomes>(
        [&] { return morix::diag::run_creator(kCreditsCreator, argument); });
}

}  // extern "C"
