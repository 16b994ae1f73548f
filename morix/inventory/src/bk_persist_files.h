// The files and commands of the persistent binding stores: module names,
// the store file with its backup, the modules configuration files and their
// options lines, the library lock and depmod.
#pragma once

#include "library_lock.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace morix::persist {

using Status = std::uint32_t;

inline constexpr Status kOk = 0;
inline constexpr Status kInvalidParameter = 0x20000064;
inline constexpr Status kBusy = 0x20000067;
inline constexpr Status kOutOfMemory = 0x20000074;
inline constexpr Status kNoOptionsLine = 0x20000075;
inline constexpr Status kOldOptionForm = 0x20000076;
inline constexpr Status kDataUnusable = 0x20000078;

// Longest store text, and longest configuration line with its line end.
inline constexpr std::size_t kStoreTextMax = 300000;
inline constexpr std::size_t kLineMax = 65535;

// A driver module name: 1-15 letters, digits, '_' and '-' (not first). It
// becomes part of paths and of the search text of options lines.
bool valid_module_name(std::string_view name);

// A module name handed over as a C text, when valid.
std::optional<std::string> module_name_arg(const char* module);

// The module name of legacy record `instance`, or nothing when it is not a
// valid module name.
std::optional<std::string> module_of_record(std::uint32_t instance);

using morix::LibraryLock;

// Logs that `operation` did nothing for want of the lock; kBusy.
Status lock_refused(const char* operation);

// Runs "/sbin/depmod -a" (with "-b" and the release under BRENIK_ROOT)
// through the runner; its status is not a result.
void run_depmod();

// --- The new-form store file -------------------------------------------

std::string store_path(std::string_view module);

enum class StoreRead { ok, missing, unreadable };
// The whole store file when it holds at most kStoreTextMax bytes.
StoreRead read_store(std::string_view module, std::string& text);
// Replaces the store file (0644) by `text`, keeping the previous one as
// ".bak"; the store path is never missing. kDataUnusable on failure, the
// old files as they were.
Status save_store(std::string_view module, std::string_view text);
// Puts ".bak" back in place of the store file: 0, else the store file is
// removed and the answer is non-zero.
int restore_store(std::string_view module);

// --- Modules configuration files ----------------------------------------

// Candidate files, tried in this order; the first that opens is used.
inline constexpr const char* kOldConfFiles[] = {"/etc/conf.modules", "/etc/modules.conf"};
inline constexpr const char* kMarkedConfFiles[] = {"/etc/conf.modules", "/etc/modprobe.conf.local",
                                                   "/etc/modprobe.conf", "/etc/modules.conf"};

struct ConfigFile {
    std::string path;                // host path (a link is followed when written)
    std::vector<std::string> lines;  // each with its line end, the last one may lack it
    bool modprobe_kind = false;
};

// The first candidate that can be read (through a link). kDataUnusable when
// none opens or a line is longer than kLineMax.
Status read_first_config(std::span<const char* const> candidates, ConfigFile& file);

// Replaces the configuration file by `lines`, writing through a link and
// keeping mode and owner; with `backup_suffix` the old content stays beside
// the path under that suffix.
Status write_config(const ConfigFile& file, std::span<const std::string> lines, const std::string& backup_suffix = {});

// First character after leading blanks and tabs is '#'.
bool is_comment(std::string_view line);

// Where "options <module>" stands in a line, the name ending at a blank,
// tab, CR, LF or the end of the line.
std::optional<std::size_t> find_options(std::string_view line, std::string_view module);

// The options line of the module: the first non-comment line that matches.
const std::string* options_line(const ConfigFile& file, std::string_view module);

// The module's options line, with its line end, from the first candidate
// that can be read; kDataUnusable when none opens or no line matches.
Status read_options_line(std::span<const char* const> candidates, std::string_view module, std::string& line);

// "bk2xopts=" followed by a decimal digit: the driver's older numeric option.
bool has_numeric_option(std::string_view line);

// The line without its line end ("\n" or "\r\n").
std::string_view without_line_end(std::string_view line);

// Whether the old modules file has "bk2xopts=" data on the module's options
// line; kDataUnusable when no old modules file opens.
Status detect_old_data(std::string_view module, bool& has_old_data);

// Marks the module's options line of the modules configuration file for the
// new store ("ConfigRequired=1", "bk2xuseextopts=1"); old data cut from the
// line stays in the previous file, kept as ".zbak".
Status mark_for_new_store(std::string_view module);

}  // namespace morix::persist
