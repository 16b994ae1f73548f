// The one walker over the text form of the flash configuration tables: it
// reads a template or data file line by line, types each line through a
// keyword table, works out a field's width, turns a value into image bytes
// with the byte the previous bit fields left half filled, and moves a field
// cursor over an image. The table-specific C entry points are thin layers
// over it; each keeps its own state slot, and every slot is per thread so
// that conversions on different threads never see each other's values.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace morix::tables {

// Kind bits of a type word, common to every keyword table.
inline constexpr std::uint32_t kTypeUnknown = 0x1;
inline constexpr std::uint32_t kTypeChar = 0x2;
inline constexpr std::uint32_t kTypeNum = 0x4;

// A line shorter than this (after its indentation, line end counted) is
// ignored by the readers.
inline constexpr std::size_t kMinLineLen = 11;
// The longest line, line end included; a longer one refuses the file.
inline constexpr std::size_t kMaxLineLen = 4096;
// The largest character field a reader takes.
inline constexpr std::size_t kMaxCharField = 512;
// What a failed value conversion answers.
inline constexpr std::uint32_t kConversionError = 0xFFFFFFFFu;

struct Keyword {
    const char* text;
    std::uint32_t bit;
};

// Each table parser keeps its own state (its type word and last value), as
// its C functions promise; the board-config parser shares the preload's, and
// the three configuration-area keyword sets share one.
enum class Slot { fw_area, hex32, mpi, nvram, feature_cfg, count };

struct Dialect {
    const Keyword* keywords;
    std::size_t keyword_count;
    unsigned value_base;     // 16: table data files; 10: NVRAM definitions
    bool keywords_any_case;  // keywords match whatever their case
    Slot slot;
};

// The conversion state of one parser on the calling thread.
struct SlotState {
    std::uint32_t type_word = 0;
    std::uint8_t value[kMaxCharField] = {};
    std::uint32_t value_size = 0;
    std::uint32_t bits_used = 0;
};
SlotState& state_of(Slot slot);

enum class LineRead { line, end, too_long, error };

// Reads one whole line (with its line end) into `line`. A line of more than
// kMaxLineLen bytes is consumed and answered `too_long`.
LineRead read_line(std::FILE* file, std::string& line);

// The line a walk is at: its number in the file (counting every line
// read), a NUL-terminated copy with the indentation removed, and what
// type_line made of it (prefix index and type word).
struct TypedLine {
    unsigned number = 0;
    std::string read;        // the line as read, line end included
    std::vector<char> line;  // the copy the field functions work on
    int index = 0;
    std::uint32_t type = 0;
};

// Reads on to the next line typed as a character or numeric field and
// answers `line` with it in `at`; `end` at the end of the file; `error` or
// `too_long` with `at.number` the line that failed. Lines typed as neither
// are passed over; those that carry no unknown keyword go to `on_untyped`
// (with their number) when one is given.
LineRead next_typed_line(std::FILE* file, const Dialect& dialect, TypedLine& at,
                         const std::function<void(unsigned)>& on_untyped = nullptr);

// The status and reason with which a walk refuses a file whose line could
// not be read (`error` or `too_long`).

// Leading blanks and tabs removed in place; `line` is returned.
char* strip_indent(char* line);
// The tokenizers' exported strip: as strip_indent, then the text cut to at
// most kExportedLineChars characters, as their callers' line buffers expect.
// The walker itself keeps whole lines.
inline constexpr std::size_t kExportedLineChars = 255;
char* strip_indent_cut(char* line);

// First index of `ch` at or after `start`, or -1.
int index_of(const char* line, char ch, int start);

// The keyword table of the preload, serdes and FC board config templates,
// for walks outside the builders.
const Dialect& fw_area_dialect();

// Types `line` (indentation removed in place): the index of the type
// prefix's first visible character, or 0; the type word goes to the slot.
int type_line(const Dialect& dialect, char* line);

// Reads a number as the readers do: text holding a lower-case `h` drops its
// last character and is hexadecimal, anything else is the run of leading
// decimal digits.
std::uint32_t prefix_number(const char* text, std::size_t length);

// Width in bits of the numeric field on `line`; `index` from type_line.
int num_width(const char* line, int index);

// Declared size of the character field whose quote is at `index`.
int char_size(const char* line, int index);

// Copies the text of a character field into `out` when its length is `size`.
void char_text(const char* line, int size, char* out);

// The value text of a field line: after the first equals sign and its
// blanks, trailing characters that are not digits of the base cut off.
std::string value_text(const char* line, unsigned base);

// Converts the value of the numeric field on `line`, `width` bits wide,
// behind `bits_used` bits already taken of `pending`: the count of bytes
// produced into the slot (the last one partly filled when the slot's
// bits_used is above 0), or kConversionError for an empty value, for a
// carry of 8 bits or more and for a width whose bytes the slot cannot hold.
std::uint32_t convert_value(const Dialect& dialect, const char* line, int width, std::uint8_t pending,
                            std::uint32_t bits_used);

// A position in an image: byte and bit (0-7) of the next field.
struct Cursor {
    std::int32_t byte;
    std::int32_t bit;
};

void advance(Cursor& cursor, std::int32_t bytes, std::int32_t bits);
std::int32_t byte_at(const Cursor& cursor, std::int32_t k);
std::int32_t bit_in_byte(const Cursor& cursor, std::int32_t k);
// Bit k of the field at the cursor; order 1 counts bits from the byte's
// lowest bit, any other order from its highest.
int field_bit(const std::uint8_t* image, const Cursor& cursor, std::int32_t k, int order);
// The value of a field of `bytes` whole bytes plus `bits` at the cursor, as
// the builders packed it: little-endian whole bytes, bits from the lowest
// up; its low 32 bits.
std::uint32_t read_field(const std::uint8_t* image, const Cursor& cursor, std::int32_t bytes, std::int32_t bits);
// Stores the value's low 8 bits in the field (bits above 8 cleared).
void write_field(std::uint8_t* image, std::uint32_t value, const Cursor& cursor, std::int32_t bytes, std::int32_t bits);

// The bytes an image needs to hold the field at the cursor.
std::int64_t field_end(const Cursor& cursor, std::int32_t bytes, std::int32_t bits);

// How a refusal is logged: an error line, or a debug line where the caller
// reports the status itself.
enum class RefusalLog { error, debug };

// One log line per refused template or data file: who refused, the file,
// the line (0 before the first) and why; the status goes back unchanged.
std::uint32_t refuse(std::uint32_t status, const char* fn, const char* path, unsigned line, const char* reason,
                     RefusalLog how = RefusalLog::error);
// The refusal of a line that could not be read: 15 for a line longer than
// 4096 bytes, 2 for a read error.
std::uint32_t refuse_unread_line(LineRead read, const char* fn, const char* path, unsigned line,
                                 RefusalLog how = RefusalLog::error);

// Two's complement of the sum of the little-endian words of `width` (2 or
// 4) bytes at `from`, `from` + width, ... below `end`; bytes past the image
// count as 0.
std::uint32_t word_sum_complement(const std::uint8_t* image, std::uint32_t image_size, std::uint32_t from,
                                  std::uint32_t end, unsigned width);

// The two checksums of the combined FC board config image, each zeroed
// first: the board config part [0, serdes_start) at `board_at`, the serdes
// part [serdes_start, end) at `serdes_at`. Both places lie in the image.
void store_combined_checksums(std::uint8_t* image, std::uint32_t image_size, std::uint32_t board_at,
                              std::uint32_t serdes_at, std::uint32_t serdes_start, std::uint32_t end);

// A template or data file open for reading, closed when it goes.
struct FileCloser {
    void operator()(std::FILE* f) const {
        if (f != nullptr) std::fclose(f);
    }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Counts the file's bytes and rewinds it: 0, 2 on a read error, 13 empty.
inline std::uint32_t check_not_empty(std::FILE* file) {
    char chunk[4096];
    std::size_t total = 0;
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;) total += n;
    if (std::ferror(file)) return 2;
    std::rewind(file);
    return total == 0 ? 13 : 0;
}

// Little-endian values of the first `count` bytes (at most 2 or 4) of a
// field that may be shorter than the value; missing bytes count as 0.
inline std::uint16_t le16_of(const std::uint8_t* bytes, std::uint32_t count) {
    std::uint16_t v = count > 0 ? bytes[0] : 0;
    if (count > 1) v = static_cast<std::uint16_t>(v | (bytes[1] << 8));
    return v;
}

inline std::uint32_t le32_of(const std::uint8_t* bytes, std::uint32_t count) {
    std::uint32_t v = 0;
    for (std::uint32_t i = std::min<std::uint32_t>(count, 4); i-- > 0;) v = (v << 8) | bytes[i];
    return v;
}

}  // namespace morix::tables
