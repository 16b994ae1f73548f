// Preference files: small state files of key=value lines in the provider's
// state folder (the flash-job file, the eSwitch save file). A function
// given no open file works on the eSwitch save file, which only the code
// that saves the eSwitch settings creates. Keys compare exactly; a line is
// read at most 767 characters at a time (a longer one counts as several).
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>

namespace provider {

inline constexpr const char* kESwitchFileName = "eswitch.config";
inline constexpr std::uint32_t kPrefFailed = 0xFFFFFFFF;
inline constexpr std::size_t kPrefLineSize = 768;

// True when the file's status can be read.
bool FileExists(const char* path);
// The file's host path in the state folder, cut to the buffer: false when
// the folder is not usable or the path does not fit.
bool GetPrefFileFullPath(const char* name, std::span<char> buffer);
// The existing file of that name, for reading and writing; null when it is
// missing or not a regular file of the provider's own.
std::FILE* PrefOpenPreferenceFile(const char* name);
// The file of that name emptied, or created; null as above.
std::FILE* PrefOpenPreferenceFileWriteMode(const char* name);
// 0, or kPrefFailed when closing fails; a null file is 0.
std::uint32_t PrefClosePreferenceFile(std::FILE* file);
// The key's value in one shared buffer the next call overwrites; null when
// the key is missing or has no value.
const char* PrefGetProperty(std::FILE* file, const char* key);
// Sets the key's lines to the value (appends one when none has it): 0, or
// kPrefFailed with the file as it was.
std::uint32_t PrefSetProperty(std::FILE* file, const char* key, const char* value);

// For tests: the read of a preference file's line number `n` (from 0,
// counted over every read) fails; negative: none fails.
void fail_preference_read_at(int n);

}  // namespace provider
