// What the EDif configuration file costs with 1,000 remote-port sections:
// reading it into the configuration list, writing the list back (atomic
// replace), and the add and delete commands of a remote port on it (each a
// locked read, edit, write and daemon reload; the reload's runner is
// replaced). Reported: real time per call, the file's entries and bytes.
// Run the program through cmake/ctest-launcher or as root (private IPC
// namespace).
#include "edifconfig_internal.h"
#include "morix/coreinit.h"
#include "morix/edifcommands.h"
#include "morix/print.h"
#include "seams.h"

#include "brenik/files.h"
#include "brenik/paths.h"

#include <benchmark/benchmark.h>

#include "bench_morix_main.h"

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

namespace {

constexpr int kRemotes = 1000;
constexpr const char* kFolder = "/etc/swanctl/conf.d";
constexpr const char* kFile = "/etc/swanctl/conf.d/auth-els.conf";
constexpr const char* kSwanctl = "/usr/sbin/swanctl";
constexpr const char* kAddedWwpn = "21:00:00:24:ff:ff:ff:ff";

std::string wwpn_of(int n) {
    char text[32];
    std::snprintf(text, sizeof text, "21:00:00:24:ff:00:%02x:%02x", (n >> 8) & 0xFF, n & 0xFF);
    return text;
}

// The file as the writer lays it out, with `kRemotes` remote sections.
std::string sample() {
    std::string text = "auth-els\n{\n   load = yes\n   disabled_remotes\n   {\n";
    for (int n = 1; n <= kRemotes; ++n) {
        text += "      remote_" + std::to_string(n) + "\n      {\n            # WWPN of remote port\n" +
                "            wwpn = " + wwpn_of(n) +
                "\n            # WWPN separated by: .:-\n            wwpn_separator = .:-\n      }\n";
    }
    text += "   }\n   rekey_config\n   {\n      rekey_1\n      {\n            reauth_time = 86400\n      }\n   }\n"
            "   algorithm_config\n   {\n      esp_proposal = aes128gmac-aes256gmac\n   }\n}\n\n";
    return text;
}

void discard(int, const char*) {}

// The folder, the file and the daemon's control program under BRENIK_ROOT;
// the reload runner answers 0.
bool set_up_host() {
    std::filesystem::create_directories(brenik::paths::resolve(kFolder));
    if (CoreSetEDiffConfigPath(kFolder) != 0) return false;
    const std::string program = brenik::paths::resolve(kSwanctl);
    std::filesystem::create_directories(std::filesystem::path(program).parent_path());
    if (!brenik::files::write_atomic(program, std::string_view("#!/bin/sh\n"), 0755)) return false;
    morix::seams::set_runner([](const std::vector<std::string>&, morix::seams::Output) { return 0; });
    zefxSetCaptureHook(discard);
    return brenik::files::write_atomic(brenik::paths::resolve(kFile), sample());
}

// The file as it stands: its entries and bytes.
void report_file(benchmark::State& state) {
    morix::edif::ConfigList list;
    if (list.read(kFile) != 1) return;
    state.counters["entries"] = static_cast<double>(list.size());
    state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(brenik::paths::resolve(kFile)));
}

// Sets the host up, runs `prepare` once, times `step` (false: it failed, as
// `failure` tells), then reports the file.
void time_on_host(
    benchmark::State& state, const char* failure, const std::function<bool()>& step,
    const std::function<bool()>& prepare = [] { return true; }) {
    if (!set_up_host() || !prepare()) {
        state.SkipWithError("host set-up failed");
        return;
    }
    for (auto _ : state) {
        if (!step()) {
            state.SkipWithError(failure);
            return;
        }
    }
    report_file(state);
}

void BM_EDifReadFile(benchmark::State& state) {
    morix::edif::ConfigList list;
    time_on_host(state, "read failed", [&] { return list.read(kFile) == 1; });
}
BENCHMARK(BM_EDifReadFile)->Unit(benchmark::kMillisecond);

void BM_EDifWriteFile(benchmark::State& state) {
    morix::edif::ConfigList list;
    time_on_host(
        state, "write failed", [&] { return list.write(kFile) == 1; }, [&] { return list.read(kFile) == 1; });
}
BENCHMARK(BM_EDifWriteFile)->Unit(benchmark::kMillisecond);

void BM_EDifAddAndDeleteRemote(benchmark::State& state) {
    const std::string section = "remote_" + std::to_string(kRemotes + 1);
    time_on_host(state, "add or delete failed", [&] {
        return AddEDifCfgRemotePort(kAddedWwpn, 0) == 0 && DeleteEDifCfgRemotePort(section.c_str(), kAddedWwpn) == 0;
    });
}
BENCHMARK(BM_EDifAddAndDeleteRemote)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return run_morix_benchmarks(argc, argv); }
