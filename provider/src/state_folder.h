// The provider's private state folder: the preference files (the job file,
// the eSwitch save file) and the flash images a client uploads live there,
// never at guessable names in a folder every user may write. The folder is
// made 0700; an existing one must be a directory of the effective user
// that neither group nor others may use, or nothing is opened in it.
#pragma once

#include "brenik/files.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace provider::state {

inline constexpr const char* kStateFolder = "/var/lib/brenik/adapter_provider";

// The folder's host path, made when missing; nullopt when it cannot be made
// or is not the provider's own.
std::optional<std::string> folder();
// The host path of a file of the folder; nullopt when the folder is not
// usable or the name is no plain file name.
std::optional<std::string> path_of(std::string_view name);

// A new file of the folder (O_CREAT|O_EXCL|O_NOFOLLOW, 0600), once an
// earlier regular file of the provider's own at the name is removed; an
// invalid descriptor when anything else stands there.
brenik::files::Fd create_file(std::string_view name);
// An existing regular file of the effective user, for reading and writing
// (O_NOFOLLOW), emptied when `truncate` (after that check).
brenik::files::Fd open_own_file(std::string_view name, bool truncate);
// open_own_file, else create_file when nothing stands at the name.
brenik::files::Fd open_or_create(std::string_view name);

// The same at a host path whose folder the caller has checked.
brenik::files::Fd create_file_at(const std::string& path);
bool remove_own_file_at(const std::string& path);
// A regular file of the effective user at the path, opened read-only
// without following a link; an invalid descriptor otherwise.
brenik::files::Fd open_own_file_at(const std::string& path);
// Makes room for a file another party creates at the path: an earlier
// regular file of the provider's own is removed; false when anything else
// stands there.
bool clear_name_at(const std::string& path);

// The unified API's working folder, which it makes at its start: its host
// path while it is a folder of the effective user that neither group nor
// others may write; nullopt otherwise.
inline constexpr const char* kWorkingFolder = "/var/tmp/adapter_provider";
std::optional<std::string> working_folder();

// Writes `bytes` to a new file of that name: 0, or 1 when it cannot be
// created or not all of it written (a file not written whole is removed).
int save_file(std::string_view name, std::span<const std::uint8_t> bytes);
// Removes the file when it is a regular file of the provider's own.
bool remove_own_file(std::string_view name);

}  // namespace provider::state
