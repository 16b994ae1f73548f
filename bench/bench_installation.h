// The installation folder of the benchmarks that read the shipped
// templates: under the private BRENIK_ROOT, with the source tree's
// "nvramdefs" copied into it, default preferences and an adapter list of the
// given lines (the commands ask whether an adapter is supported).
#pragma once

#include "morix/print.h"
#include "morix/rebuild.h"
#include "morix/tuvoprefs.h"

#include "bksim/control.h"
#include "brenik/testing/clock.h"
#include "brenik/testing/source_tree.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

// False, with the reason in `error`, when the folder could not be made.
inline bool install_shipped_templates(const std::string& adapter_lines, std::string& error) {
    const std::string shipped = brenik::testing::source_path("morix/nvramdefs");
    const std::string dir = std::string(std::getenv("BRENIK_ROOT")) + "/installation";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (!ec)
        std::filesystem::copy(
            shipped, dir + "/nvramdefs",
            std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing, ec);
    std::ofstream(dir + "/" TUVO_CONFIG_FILE_NAME).flush();
    std::ofstream(dir + "/" TUVO_ADAPTER_PROPERTIES_FILE_NAME) << adapter_lines;
    if (ec || TUVOSetInstallationDir((dir + "/").c_str()) != 0) {
        error = "the installation folder could not be made";
        return false;
    }
    TUVOSetReferenceFile();
    return true;
}

// A benchmark's host brought up quietly over the shipped templates: the
// console discarded (its lines would swamp the figures), the installation
// made, the simulator loaded with `host_description` and the device list
// built. False, with the reason in `error`, when the folder could not be
// made.
inline bool bring_up_bench_host(const std::string& host_description, const std::string& adapter_lines,
                                std::string& error) {
    zefxSetCaptureHook([](int, const char*) {});
    if (!install_shipped_templates(adapter_lines, error)) return false;
    bksim::clear_injections();
    bksim::use_description(host_description);
    bksim::reset_state();
    const brenik::testing::ClockFollower pauses;
    TUVOReinitializeDevices();
    return true;
}
