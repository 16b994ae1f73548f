// The boot entry words of the boot-device commands.
#pragma once

#include <cstdint>
#include <optional>

namespace morix::cli {

// "", "prim" or "drive0" entry 0, "alt1" to "alt7" or "drive1" to "drive7"
// entries 1 to 7 (any case); none for another word.
std::optional<std::uint32_t> boot_entry(const char* word);

}  // namespace morix::cli
