// What the transceiver periphery of a port costs on the simulated host: the
// detail view (PrintSFP) and the diagnostics summary (CalculateDMIData and
// PrintSFPDMI) of one 512-byte transceiver image, as console text and as
// XML; the decoding of a 508-byte RDP reply (ParseRDPDataBuffer); the
// conversion of a 1,024-record EDC HEX file, alone (parseline over the
// lines in memory) and as the update runs it (UpdateAdapterEDCChipset with
// its first chip transfer refused, so that only the file is converted); and
// a 512-record EDC download to the simulated chip (UpdateAdapterEDCChipset,
// 100 ms of virtual time after every record). Reported: real time per view,
// reply, record or download; the console bytes one view prints; the driver
// callbacks per record and the virtual seconds of one download. Run the
// program through cmake/ctest-launcher or as root (private IPC namespace).
#include "morix/adaptersubsystemid.h"
#include "morix/diagswitch.h"
#include "morix/discovery.h"
#include "morix/dmi.h"
#include "morix/print.h"
#include "morix/sdmdevice.h"
#include "morix/sfp.h"
#include "morix/sfpupd.h"
#include "morix/xml_report.h"

#include "bksdm/sd_api.h"
#include "bksim/control.h"
#include "brenik/files.h"
#include "brenik/paths.h"
#include "brenik/testing/clock.h"
#include "brenik/timeseam.h"

#include <benchmark/benchmark.h>

#include "bench_journal.h"
#include "bench_morix_main.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

// The simulated FC library's own version has no EDC update: the engine is
// told one that has (the program is linked with --wrap=SDGetVersion).
extern "C" SD_UINT32 __wrap_SDGetVersion(SD_INT8* version, SD_UINT32 size) {
    if (version != nullptr && size != 0) std::snprintf(reinterpret_cast<char*>(version), size, "%s", "v5.00 build30");
    return 0;
}

namespace {

constexpr std::size_t kConvertedRecords = 1024;
constexpr std::size_t kDownloadRecords = 512;
constexpr std::size_t kRdpReplyBytes = 508;
constexpr std::uint16_t kTwoWireAddress = 0xA0;
constexpr std::uint32_t kEdcUpdated = 0;
constexpr std::uint32_t kEdcStepFailed = 433;
// The adapter model that carries the EDC chip.
constexpr std::uint16_t kEdcSubsystem = 0x0176;
constexpr std::uint16_t kFcDeviceId = 0x2532;

// ---- Console text: counted, not kept ----

std::atomic<std::size_t> g_console_bytes{0};
// The last line printed, for the message of a run that went wrong.
std::string g_last_line;

void count_console(int, const char* text) {
    const std::string_view line(text);
    g_console_bytes += line.size();
    if (!line.empty() && line != "\n") g_last_line = line;
}

// A skipped run's message: what went wrong, the result and the last line.
void skip(benchmark::State& state, std::string_view what, std::uint32_t result) {
    state.SkipWithError((std::string(what) + " (" + std::to_string(result) + ": " + g_last_line + ")").c_str());
}

class ConsoleCounter {
public:
    ConsoleCounter() { zefxSetCaptureHook(count_console); }
    ~ConsoleCounter() { zefxSetCaptureHook(nullptr); }
    ConsoleCounter(const ConsoleCounter&) = delete;
    ConsoleCounter& operator=(const ConsoleCounter&) = delete;
};

// The XML switch for one benchmark.
class OutputMode {
public:
    explicit OutputMode(bool xml) : saved_(bXmlOutPut) { bXmlOutPut = xml ? 1 : 0; }
    ~OutputMode() { bXmlOutPut = saved_; }
    OutputMode(const OutputMode&) = delete;
    OutputMode& operator=(const OutputMode&) = delete;

private:
    std::int32_t saved_;
};

// The download's progress lines go to standard output, between the
// benchmark's own report lines: sent to /dev/null while it lives.
class QuietStdout {
public:
    QuietStdout() {
        std::fflush(stdout);
        saved_ = ::dup(STDOUT_FILENO);
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null >= 0) {
            ::dup2(null, STDOUT_FILENO);
            ::close(null);
        }
    }
    ~QuietStdout() {
        std::fflush(stdout);
        if (saved_ >= 0) {
            ::dup2(saved_, STDOUT_FILENO);
            ::close(saved_);
        }
    }
    QuietStdout(const QuietStdout&) = delete;
    QuietStdout& operator=(const QuietStdout&) = delete;

private:
    int saved_ = -1;
};

void put_be(std::vector<std::uint8_t>& bytes, std::size_t at, std::size_t width, std::uint32_t value) {
    for (std::size_t i = 0; i < width; ++i)
        bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * (width - 1 - i)));
}

void put_text(std::vector<std::uint8_t>& bytes, std::size_t at, std::size_t width, std::string_view text) {
    for (std::size_t i = 0; i < width; ++i) bytes[at + i] = i < text.size() ? static_cast<std::uint8_t>(text[i]) : ' ';
}

// ---- A transceiver image: a 16G short-wave optic with diagnostics ----

std::vector<std::uint8_t> transceiver_image() {
    std::vector<std::uint8_t> image(SFP_IMAGE_SIZE, 0);
    image[0] = 0x03;                  // SFP
    image[1] = 0x04;                  // serial ID module definition
    image[2] = 0x07;                  // LC
    image[7] = 0x40;                  // short distance
    image[8] = 0x40;                  // short-wave laser
    image[9] = 0x0C;                  // multi-mode 50 and 62.5 um
    image[10] = 0x55;                 // 1600, 800, 400 and 200 MB/s
    image[11] = 0x06;                 // 64B/66B
    image[12] = 0x8C;                 // 14 Gb/s nominal
    image[13] = 0x0E;                 // rate select
    image[16] = 0x07;                 // OM2, 70 m
    image[17] = 0x03;                 // OM1, 30 m
    put_text(image, 20, 16, "BRENIK");
    put_be(image, 37, 3, 0x001E6B);   // vendor OUI
    put_text(image, 40, 16, "SIM-SFP-16G-SW");
    put_text(image, 56, 4, "A");
    put_be(image, 60, 2, 850);        // wavelength
    image[62] = 0x01;
    image[65] = 0x1A;                 // loss of signal, TX fault and disable
    put_text(image, 68, 16, "SN0000000001");
    put_text(image, 84, 8, "240101");
    image[92] = 0x68;                 // diagnostics, internally calibrated, average power
    image[93] = 0xF0;                 // alarm flags, soft controls
    image[94] = 0x08;                 // SFF-8472 rev 12.0
    // Thresholds (A2h 0-39): high alarm, low alarm, high warning, low warning.
    const std::array<std::array<std::uint16_t, 4>, 5> thresholds = {{
        {0x5500, 0xF600, 0x4B00, 0xFB00},  // temperature: 85, -10, 75, -5 C
        {0x9088, 0x7148, 0x8CA0, 0x7530},  // supply: 3.7, 2.9, 3.6, 3.0 V
        {0x4E20, 0x0000, 0x4650, 0x0000},  // Tx bias: 40, 0, 36, 0 mA
        {0x4E20, 0x03E8, 0x3A98, 0x07D0},  // Tx power: 2, 0.1, 1.5, 0.2 mW
        {0x4E20, 0x0064, 0x3A98, 0x00C8},  // Rx power: 2, 0.01, 1.5, 0.02 mW
    }};
    for (std::size_t p = 0; p < thresholds.size(); ++p)
        for (std::size_t k = 0; k < 4; ++k) put_be(image, SFP_A2_OFFSET(8 * p + 2 * k), 2, thresholds[p][k]);
    // Readings (A2h 96-105): 25.5 C, 3.3 V, 16 mA, 1 mW, 0.8 mW.
    put_be(image, SFP_A2_OFFSET(96), 2, 0x1980);
    put_be(image, SFP_A2_OFFSET(98), 2, 0x80E8);
    put_be(image, SFP_A2_OFFSET(100), 2, 0x1F40);
    put_be(image, SFP_A2_OFFSET(102), 2, 0x2710);
    put_be(image, SFP_A2_OFFSET(104), 2, 0x1F40);
    image[SFP_A2_OFFSET(110)] = 0x02;  // receiver signal present
    return image;
}

// The detail view and the summary of the image, one pass.
void show_transceiver(const std::vector<std::uint8_t>& image) {
    const auto size = static_cast<std::uint16_t>(image.size());
    PrintSFP(image.data(), size);
    CalculateDMIData(image.data(), size);
    PrintSFPDMI(image.data(), size, 1);
}

void BM_TransceiverViews(benchmark::State& state) {
    const OutputMode mode(state.range(0) != 0);
    const ConsoleCounter console;
    const std::vector<std::uint8_t> image = transceiver_image();
    for (auto _ : state) show_transceiver(image);
    g_console_bytes = 0;
    show_transceiver(image);
    state.counters["console_bytes"] = static_cast<double>(g_console_bytes.load());
    state.SetLabel(state.range(0) != 0 ? "XML" : "text");
}
BENCHMARK(BM_TransceiverViews)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// ---- An RDP reply of 508 bytes ----

class Descriptors {
public:
    void add(std::uint32_t tag, const std::vector<std::uint32_t>& words) {
        const std::size_t at = bytes_.size();
        bytes_.resize(at + 8 + 4 * words.size());
        put_be(bytes_, at, 4, tag);
        put_be(bytes_, at + 4, 4, static_cast<std::uint32_t>(4 * words.size()));
        for (std::size_t k = 0; k < words.size(); ++k) put_be(bytes_, at + 8 + 4 * k, 4, words[k]);
    }
    // The list length, then the descriptors.
    std::vector<std::uint8_t> reply() const {
        std::vector<std::uint8_t> out(4);
        put_be(out, 0, 4, static_cast<std::uint32_t>(bytes_.size()));
        out.insert(out.end(), bytes_.begin(), bytes_.end());
        return out;
    }

private:
    std::vector<std::uint8_t> bytes_;
};

// Every decoded descriptor, the optical element data once per element
// kind, a FEC block and one descriptor without a decoder.
std::vector<std::uint8_t> rdp_reply() {
    Descriptors d;
    d.add(0x00000001, {0x18000000});
    d.add(0x00010000, {0x1E008000, 0x18001F40, 0x1C000000});
    d.add(0x00010001, {0x003A0020});
    d.add(0x00010002, {1, 2, 3, 4, 5, 6, 1});
    d.add(0x00010003, {0x10000005, 0x1E000001, 0x20010005, 0x1E000001});
    d.add(0x00010005, {12, 0});
    d.add(0x00010006, {8, 16, 0});
    d.add(0x00010008, {0x4252454E, 0x494B2020, 0x20202020, 0x20202020, 0x53465033, 0x322D5352, 0x20202020,
                       0x20202020, 0x534E3030, 0x30303031, 0x20202020, 0x20202020, 0x41202020, 0x32303234,
                       0x30313031});
    for (std::uint32_t element = 1; element <= 14; ++element)
        d.add(0x00010007, {0x00500000 | element, 0x004B0005, element});
    d.add(0x00010004, {0, 0});
    return d.reply();
}

void BM_RdpParse(benchmark::State& state) {
    const ConsoleCounter console;
    const std::vector<std::uint8_t> reply = rdp_reply();
    if (reply.size() != kRdpReplyBytes) {
        state.SkipWithError("the reply is not 508 bytes");
        return;
    }
    for (auto _ : state) {
        std::uint8_t vendor = 0;
        benchmark::DoNotOptimize(ParseRDPDataBuffer(reply.data(), static_cast<std::uint32_t>(reply.size()), &vendor));
    }
    g_console_bytes = 0;
    std::uint8_t vendor = 0;
    ParseRDPDataBuffer(reply.data(), static_cast<std::uint32_t>(reply.size()), &vendor);
    state.counters["console_bytes"] = static_cast<double>(g_console_bytes.load());
}
BENCHMARK(BM_RdpParse)->Unit(benchmark::kMicrosecond);

// ---- EDC HEX files ----

// One HEX line of 32 data bytes at `address`, checksum included.
std::string hex_line(std::uint16_t address, std::uint8_t seed) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::vector<std::uint8_t> bytes = {0x20, static_cast<std::uint8_t>(address >> 8),
                                       static_cast<std::uint8_t>(address), 0x00};
    for (std::uint8_t i = 0; i < 32; ++i) bytes.push_back(static_cast<std::uint8_t>(seed + i));
    std::uint8_t sum = 0;
    for (const std::uint8_t b : bytes) sum = static_cast<std::uint8_t>(sum + b);
    bytes.push_back(static_cast<std::uint8_t>(0x100 - sum));
    std::string line = ":";
    for (const std::uint8_t b : bytes) {
        line.push_back(kDigits[b >> 4]);
        line.push_back(kDigits[b & 0xF]);
    }
    return line + "\n";
}

// The lines of a firmware of `records` download records: two 32-byte lines
// a record from address 0, then the end-of-file record.
std::vector<std::string> hex_lines(std::size_t records) {
    std::vector<std::string> lines;
    for (std::size_t line = 0; line < 2 * records; ++line)
        lines.push_back(hex_line(static_cast<std::uint16_t>(32 * line), static_cast<std::uint8_t>(line)));
    lines.push_back(":00000001FF\n");
    return lines;
}

// Writes the firmware file into the root's /tmp, where the update also
// makes its temporary file; empty on failure.
std::string hex_file(std::size_t records) {
    const std::string dir = brenik::paths::resolve("/tmp");
    if (!brenik::paths::make_dirs(dir, false)) return {};
    const std::string path = dir + "/edc-" + std::to_string(records) + ".hex";
    std::string text;
    for (const std::string& line : hex_lines(records)) text += line;
    return brenik::files::write_atomic(path, text, 0600) ? path : std::string();
}

// The converter over lines held in memory, with its caller's repeat rule:
// the finished records.
std::size_t convert_lines(const std::vector<std::string>& lines) {
    std::array<std::uint8_t, EDC_RECORD_SIZE> record{};
    std::uint32_t count = 0;
    std::size_t finished = 0;
    for (const std::string& line : lines) {
        std::int32_t repeat = 0;
        do {
            if (parseline(line.c_str(), line.size(), record.data(), &count, &repeat) != 0) return 0;
            if (count == EDC_RECORD_SIZE) {
                ++finished;
                count = 0;
            }
        } while (repeat != 0);
    }
    return finished;
}

void BM_EdcConvertLines(benchmark::State& state) {
    const std::vector<std::string> lines = hex_lines(kConvertedRecords);
    if (convert_lines(lines) != kConvertedRecords) {
        state.SkipWithError("the lines did not give 1,024 records");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(convert_lines(lines));
    state.counters["per_record"] = benchmark::Counter(
        kConvertedRecords, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_EdcConvertLines)->Unit(benchmark::kMicrosecond);

// ---- The simulated adapter with the EDC chip ----

// The physical port with the EDC chip, loaded once; null when it did not
// come up.
SDMDevice* edc_port() {
    static SDMDevice* loaded = nullptr;
    if (loaded != nullptr) return loaded;
    bksim::use_description(bksim::port_services_description(kFcDeviceId, kEdcSubsystem));
    bksim::reset_state();
    const brenik::testing::ClockFollower pauses;
    CoreInitializeDevices();
    for (SDMDevice* d = GetDeviceList()->Head; d != nullptr; d = d->Next)
        if (isVitesseEDCUpdateSupported(d) != 0 && isVirtualPortHBA(d) == 0) return loaded = d;
    return nullptr;
}

// The whole file converted inside the update, which then stops at its
// first chip transfer (refused by the driver).
void BM_EdcConvertFile(benchmark::State& state) {
    SDMDevice* device = edc_port();
    const std::string file = hex_file(kConvertedRecords);
    if (device == nullptr || file.empty()) {
        state.SkipWithError("no EDC port or no firmware file");
        return;
    }
    const ConsoleCounter console;
    const auto convert = [&] {
        bksim::inject_status(1, 29, 1, 1);
        return UpdateAdapterEDCChipset(device, kTwoWireAddress, file.c_str(), 0);
    };
    if (const std::uint32_t result = convert(); result != kEdcStepFailed) {
        skip(state, "the update did not stop at its first transfer", result);
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(convert());
    state.counters["per_record"] = benchmark::Counter(
        kConvertedRecords, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_EdcConvertFile)->Unit(benchmark::kMillisecond);

// A whole download of 512 records to the simulated chip, on the virtual
// clock: what it costs in real time, the driver calls per record and the
// virtual seconds it waits.
void BM_EdcDownload(benchmark::State& state) {
    SDMDevice* device = edc_port();
    const std::string file = hex_file(kDownloadRecords);
    if (device == nullptr || file.empty()) {
        state.SkipWithError("no EDC port or no firmware file");
        return;
    }
    const ConsoleCounter console;
    const QuietStdout quiet;
    const brenik::testing::ClockFollower pauses;
    const auto download = [&] { return UpdateAdapterEDCChipset(device, kTwoWireAddress, file.c_str(), 0); };
    std::uint32_t result = kEdcUpdated;
    const std::int64_t virtual_start = brenik::timeseam::now_ns();
    for (auto _ : state) result |= download();
    const double virtual_seconds =
        static_cast<double>(brenik::timeseam::now_ns() - virtual_start) / 1e9 / static_cast<double>(state.iterations());
    if (result != kEdcUpdated || bksim::edc_state(1).good_records != kDownloadRecords) {
        skip(state, "the download did not succeed", result);
        return;
    }
    state.counters["virtual_s"] = virtual_seconds;
    state.counters["per_record"] = benchmark::Counter(
        kDownloadRecords, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    count_callbacks(state, "record", kDownloadRecords, download);
}
BENCHMARK(BM_EdcDownload)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return run_morix_benchmarks(argc, argv); }
