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

void report_file(benchmark::State& state, const morix::edif::ConfigList& list) {
    state.counters["entries"] = static_cast<double>(list.size());
    state.counters["bytes"] = static_cast<double>(sample().size());
}

void BM_EDifReadFile(benchmark::State& state) {
    if (!set_up_host()) {
        state.SkipWithError("host set-up failed");
        return;
    }
    morix::edif::ConfigList list;
    for (auto _ : state) {
        if (list.read(kFile) != 1) {
            state.SkipWithError("read failed");
            return;
        }
    }
    report_file(state, list);
}
BENCHMARK(BM_EDifReadFile)->Unit(benchmark::kMillisecond);

void BM_EDifWriteFile(benchmark::State& state) {
    morix::edif::ConfigList list;
    if (!set_up_host() || list.read(kFile) != 1) {
        state.SkipWithError("host set-up failed");
        return;
    }
    for (auto _ : state) {
        if (list.write(kFile) != 1) {
            state.SkipWithError("write failed");
            return;
        }
    }
    report_file(state, list);
}
BENCHMARK(BM_EDifWriteFile)->Unit(benchmark::kMillisecond);

void BM_EDifAddAndDeleteRemote(benchmark::State& state) {
    if (!set_up_host()) {
        state.SkipWithError("host set-up failed");
        return;
    }
    const std::string section = "remote_" + std::to_string(kRemotes + 1);
    for (auto _ : state) {
        if (AddEDifCfgRemotePort(kAddedWwpn, 0) != 0) {
            state.SkipWithError("add failed");
            return;
        }
        if (DeleteEDifCfgRemotePort(section.c_str(), kAddedWwpn) != 0) {
            state.SkipWithError("delete failed");
            return;
        }
    }
    morix::edif::ConfigList list;
    if (list.read(kFile) == 1) report_file(state, list);
}
BENCHMARK(BM_EDifAddAndDeleteRemote)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return run_morix_benchmarks(argc, argv); }
