// The installation folder of the benchmarks that read the shipped
// templates: under the private BRENIK_ROOT, with the source tree's
// "nvramdefs" copied into it, default preferences and an adapter list of the
// given lines (the commands ask whether an adapter is supported).
#pragma once

#include "morix/tuvoprefs.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

// False, with the reason in `error`, when the folder could not be made.
inline bool install_shipped_templates(const std::string& adapter_lines, std::string& error) {
    const std::filesystem::path shipped =
        std::filesystem::path(__FILE__).parent_path().parent_path() / "morix" / "nvramdefs";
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
