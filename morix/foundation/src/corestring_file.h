// The agent preference file's single-setting read and rewrite over a given
// file; the exported entries run them on the agent preference file.
#pragma once

#include <cstdio>

namespace morix::corestring {

using OpenForReading = std::FILE* (*)(const char* path);

// Copies the value of `key` into `value`; 0, or -1 when the file cannot be
// opened.
int read_setting(const char* path, OpenForReading open, const char* key, char* value);

// Writes "key=value" of `setting` into the file (or removes the key when
// the value is empty), keeping the other settings; 0 or -1.
int write_setting(const char* path, OpenForReading open, const char* setting, const char* alias);

}  // namespace morix::corestring
