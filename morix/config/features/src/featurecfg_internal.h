// The template walk of the configuration-area data files, pure over the
// file's bytes, the area and what the adapter tells about itself, so that
// tests and fuzzing drive it without files or flash. The five builders are
// rows of it: each row names its keyword set and what its keywords, its
// checksum and its signature do.
#pragma once

#include "fieldwalker.h"

#include "morix/chiptype.h"

#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>

namespace morix::featurecfg {

// Build results besides 0 (8 no device and 115 no memory come from the
// exported builders).
inline constexpr std::uint32_t kFileNotOpened = 1;
inline constexpr std::uint32_t kReadError = 2;
inline constexpr std::uint32_t kIdsDiffer = 11;
inline constexpr std::uint32_t kEmptyFile = 13;
inline constexpr std::uint32_t kInvalidData = 15;
inline constexpr std::uint32_t kWrongSignature = 35;

// The areas' signatures.
inline constexpr std::uint32_t kFeatureSignature = 0x47434647;
inline constexpr std::uint32_t kUserInfoSignature = 0x5A5A5A5A;
inline constexpr std::uint32_t kActiveSignature = 0xFADEFADE;

// The three keyword sets, over the walker's one state slot of the areas.
const morix::tables::Dialect& feature_dialect();
const morix::tables::Dialect& user_info_dialect();
const morix::tables::Dialect& active_dialect();

// Width in bits of the numeric field on `line` (`index` from the type
// step): the bit length of the maximum between the first "-" at or after
// `index` and the line's first "]"; 0 when that "-" is missing or past the
// "]", or the decimal maximum is beyond 32 bits.
int num_width(const char* line, int index);

// Decodes the field's value into the areas' slot as the walker converts
// one, reading a line without "=" from its start: the count of bytes, or
// morix::tables::kConversionError.
std::uint32_t decode_value(const char* line, int width, std::uint8_t carry, std::uint32_t carry_bits);

enum class Area { feature, user_info, user_info_k4x, active, active_k4x };
inline constexpr Area kAreas[] = {Area::feature, Area::user_info, Area::user_info_k4x, Area::active, Area::active_k4x};

// The exported builder a row stands for (its name in the log).
const char* builder_name(Area area);

// What the builds ask of the adapter.
struct AdapterFacts {
    CoreYdqType chip;
    std::uint16_t sub_vendor;
    std::uint16_t sub_device;
};

// What a build that succeeded did, for checks from outside: where its
// fields end, where it stored its checksum (none: no checksum stored) and
// over which words.
struct WalkReport {
    std::uint32_t fields_end = 0;
    std::optional<std::uint32_t> checksum_at;  // the first of its bytes
    std::uint32_t checksum_bytes = 0;          // 4, or 2 for the 16-bit checksum
    std::uint32_t sum_end = 0;                 // the words added begin below this
};

// Lays the data file over `image` (the area as read) and checks it: 0, 11,
// 13 (no bytes), 15 or 35, or 2 for a read error; refusals are logged with
// `path`, the line number and the reason. Bytes no field reaches keep their
// value; on a refusal the image may be partly built. `report`, when given,
// receives what a build that succeeded did.
std::uint32_t walk_template(Area area, std::FILE* file, std::span<std::uint8_t> image, const AdapterFacts& facts,
                            const char* path, WalkReport* report = nullptr);
// The same over the file's bytes.
std::uint32_t walk_template(Area area, std::span<const std::uint8_t> file, std::span<std::uint8_t> image,
                            const AdapterFacts& facts, const char* path = "(data file in memory)",
                            WalkReport* report = nullptr);

}  // namespace morix::featurecfg
