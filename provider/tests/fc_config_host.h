// What the FC port tests need for the settings kept in an adapter's FC board
// configuration (FEC, buffer-credit recovery): an adapter whose flash holds
// that table, and the shipped table templates where the unified API looks
// for them, beside the FC library it loaded. The templates are mounted
// (a copy of them, so that nothing the library writes reaches the source
// tree) in the test launcher's private mount namespace only.
#pragma once

#include "config_table_hosts.h"

#include "brenik/paths.h"
#include "brenik/testing/snia_registry.h"
#include "brenik/testing/source_tree.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include <sys/mount.h>

namespace fcconfig {

// An empty text when the templates are in place, else why not.
inline std::string mount_shipped_templates() {
    namespace fs = std::filesystem;
    const fs::path dir = fs::path(brenik::testing::snia::built_library()).parent_path() / "nvramdefs";
    const fs::path copy = brenik::paths::resolve("/opt/brenik-shipped/nvramdefs");
    std::error_code failed;
    fs::create_directories(copy, failed);
    fs::copy(brenik::testing::source_path("morix/nvramdefs"), copy,
             fs::copy_options::recursive | fs::copy_options::overwrite_existing, failed);
    if (failed) return "copying the templates: " + failed.message();
    if (!fs::exists(dir))
        if (const int error = brenik::testing::snia::make_mount_dir(dir); error != 0)
            return std::string("making the templates' folder: ") + std::strerror(error);
    if (::mount(copy.c_str(), dir.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0)
        return std::string("mounting the templates: ") + std::strerror(errno);
    return {};
}

// The configuration-table adapter of `device_id` with every port's FEC
// off; on the 64 Gb chip the credit count's top bit, which shares its bit
// with FEC, is set so that switching FEC on leaves the count alone.
inline nlohmann::json fec_host(std::uint16_t device_id, bool count_top_bit) {
    nlohmann::json host = famhost::config_table_description(device_id, 0x0999);
    nlohmann::json& flash = host["adapters"][0]["flash"];
    flash["fec"] = nlohmann::json::array({0, 0, 0, 0});
    flash["secondary_fec"] = nlohmann::json::array({0, 0, 0, 0});
    if (count_top_bit) {
        flash["bbcr"] = nlohmann::json::array();
        for (int port = 0; port < 4; ++port) flash["bbcr"].push_back({{"enable", false}, {"count", 8}});
    }
    return host;
}

}  // namespace fcconfig
