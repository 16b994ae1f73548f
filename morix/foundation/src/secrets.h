// Installation secrets kept out of the binary: a root-only
// "morix-secrets.properties" in the tool's installation directory.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace morix::secrets {

inline constexpr const char* kFileName = "morix-secrets.properties";
inline constexpr const char* kCipherHexKey = "node.app.cipher.hexkey";
inline constexpr const char* kPromptDefaultPassword = "node.app.prompt.default.password";

// The value of `key`, or nothing when the file is absent, unsafe (not a
// regular file of the effective user with no group or other access, or a
// link) or has no such key. Never logs the value.
std::optional<std::string> read_value(const char* key);

// The hexadecimal cipher key of the secrets file as bytes (1 to 56), or
// nothing when absent or malformed.
std::optional<std::vector<std::uint8_t>> cipher_key();

}  // namespace morix::secrets
