// The library's life behind the lifecycle entries: initialise, stop,
// refresh, the backup tree and its swap, the change poll and the tree's
// queries.
#pragma once

#include "morix/morix_api.h"

#include <cstdint>
#include <string>

namespace morix::api {

MorixStatus initialize(std::uint32_t traceFlags, const char* installDir);
MorixStatus uninitialize();
MorixStatus refresh_data();
MorixStatus update_backup_adapter_list();
MorixStatus swap_backup_to_main_adapter_list();
std::uint32_t did_config_change();
MorixStatus reset_config_change();
MorixStatus set_tool_id(std::uint32_t id);
MorixStatus set_tool_version(std::uint32_t major, std::uint32_t minor, std::uint32_t build, std::uint32_t extra);
_morix_list_t* get_adapter_list();
std::uint32_t get_adapter_count();

// The FC half's and the NIC half's record checks; 0.
int CheckStructureSizes();
// Sets gpInstallationPath to the folder of the loaded FC library, with a
// "/" (empty when that does not fit), and remembers the library's file.
void GetInstallationPath();
// The loaded FC library's file that GetInstallationPath found; empty when
// none fits.
const std::string& fc_library_file();

// The working folder of the library's callers, made private to this user.
inline constexpr const char* kWorkingFolder = "/var/tmp/adapter_provider";
void make_working_folder();

}  // namespace morix::api
