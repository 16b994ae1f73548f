// Port boot information and the board configuration region. The port boot
// query only copies words out of flash. The board configuration editors take
// a text from their caller: every line is parsed and checked before the
// region is read, each field is written only where it lies wholly inside
// the region buffer, and the region goes back to the adapter only when every
// field and the checksum were placed, so a bad text leaves the flash as it
// was.
#include "bkfuboard_internal.h"

#include "morix/bkfuilt.h"

#include "brenik/byteorder.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <span>
#include <string_view>

namespace {

using morix::bkfu::bkfu_find_device;

using Buffer = morix::bkfu::ZBlock<std::uint8_t>;
using Entries = morix::bkfu::ZBlock<SBkfuBoardConfigEntry>;

// --- regions ------------------------------------------------------------------------

// A region's buffer, as large as the region in the device's current layout.
struct RegionBuffer {
    // Holds a block that is later freed with the C heap's free, so only memory from that heap may
    // be put here.
    Buffer bytes;
    std::uint32_t size = 0;
    // Valid only while bytes still owns its block: resetting bytes leaves size unchanged, so a
    // span taken afterwards would pair a null pointer with the old length.
    std::span<std::uint8_t> span() const { return {bytes.get(), size}; }
};

// Has the library allocate a buffer sized for the region, then hands ownership to out. Pointer and
// size are stored together and only on success, so a failure leaves out as it was. Nothing is read
// from flash here; read_region does that and relies on the size set here.
BkfuStatus size_region(void* context, std::uint32_t device_id, std::uint32_t region, RegionBuffer& out,
                       const char* caller) {
    std::uint8_t* raw = nullptr;
    std::uint32_t size = 0;
    const BkfuStatus status = bkfuMakeFlashRegionBuffer(context, device_id, region, &size, &raw);
    if (status != BKFU_SUCCESS) {
        bkfuLogMessage(BKFU_LOG_ERROR, "%s: no buffer for region 0x%x, status %u", caller, region, status);
        return status;
    }
    out.bytes.reset(raw);
    out.size = size;
    return BKFU_SUCCESS;
}

// Fills a buffer that size_region has already prepared, since buffer.size is the length requested
// from the device's callback. index goes straight into the device table without a check, so it
// must be a non-negative result of bkfu_find_device.
BkfuStatus read_region(void* context, int index, std::uint32_t region, RegionBuffer& buffer, const char* caller) {
    // A device may be registered without a read callback; that case becomes BKFU_ERR_FAILED and is
    // logged like a failed read.
    const BkfuReadFlashRegionFn read = gDeviceUpdateFunctions[index].ReadFlashRegion;
    const BkfuStatus status =
        read == nullptr ? BKFU_ERR_FAILED : read(context, region, buffer.size, buffer.bytes.get());
    if (status != BKFU_SUCCESS)
        bkfuLogMessage(BKFU_LOG_ERROR, "%s: reading region 0x%x failed, status %u", caller, region, status);
    return status;
}

// --- port boot ------------------------------------------------------------------------

constexpr const char* kPortBoot = "bkfuGetPortBootInfo";
constexpr std::uint32_t kPortCount = 4;
// Port n's flags word lies at 0x3B0 + 0x400 * n, so port 2 has it at 0xBB0 and port 3 at 0xFB0. A
// region must hold at least 0xFB2 bytes to serve all four ports.
constexpr std::size_t kFlagsAt = 0x3B0;
constexpr std::size_t kFlagsStride = 0x400;
// The high byte is 0xFF, which agrees with the mode of 0xFF that fill_iscsi sets beside it before
// the clamp.
constexpr std::uint32_t kOutOfRangeFlags = 0xFF00;
constexpr std::uint8_t kHighestMode = 4;
// Byte offset of a 16-bit little-endian word, so bytes 256 and 257 must both exist before it is
// loaded.
constexpr std::size_t kHostWordAt = 256;
constexpr std::uint16_t kFcoeBootBit = 0x8;

// Decides which devices bkfuGetPortBootInfo serves. K4X has to stay in this set, because the FCoE
// step there is reached only by devices that pass this test.
bool is_converged(std::uint32_t device_id) {
    const auto id = static_cast<std::int32_t>(device_id);
    return bkfuIsK4XDevice(id) != 0 || bkfuIsWennaDevice(id) != 0 || bkfuIsDrusaDevice(id) != 0;
}

// The port's flags word and its mode byte. A port the region holds no word
// for is reported as out of range, as a port above 3 is.
void fill_iscsi(std::span<const std::uint8_t> region, std::uint32_t port, SBkfuPortBootInfo& out) {
    const std::size_t at = kFlagsAt + kFlagsStride * port;
    // Both tests are needed: the port limit rejects a high port even if the region is large
    // enough, and the size test keeps the two-byte load inside a region that is shorter than
    // expected.
    if (port < kPortCount && at + 2 <= region.size()) {
        out.ISCSIFlags = brenik::le::load16(region.data() + at);
        // The mode is the upper byte of the word: flags 0x0203 give mode 2.
        out.ISCSIMode = static_cast<std::uint8_t>(out.ISCSIFlags >> 8);
    } else {
        bkfuLogMessage(BKFU_LOG_ERROR, "physicalPort value out of range 0..3");
        out.ISCSIFlags = kOutOfRangeFlags;
        out.ISCSIMode = 0xFF;
    }
    // This also catches the out-of-range case above, whose mode 0xFF ends up as 4 while the flags
    // stay 0xFF00. A caller therefore recognises a bad port by the flags and not by the mode. The
    // flags word is never altered to match a clamped mode.
    if (out.ISCSIMode > kHighestMode) {
        bkfuLogMessage(BKFU_LOG_WARNING, "%s: invalid iSCSI boot mode %u (flags 0x%04x), taken as %u", kPortBoot,
                       out.ISCSIMode, out.ISCSIFlags, kHighestMode);
        out.ISCSIMode = kHighestMode;
    }
}

// K4X keeps the FCoE boot switch in the host parameter word of the port's
// FCoE NVRAM.
BkfuStatus read_fcoe_boot(void* context, std::uint32_t device_id, int index, std::uint32_t port,
                          SBkfuPortBootInfo& out) {
    // Only port 0 has a region of its own here; every other port number, even one above 3, selects
    // the second region.
    const std::uint32_t region = port == 0 ? BKFU_REGION_FCOE_NVRAM_PORT0 : BKFU_REGION_FCOE_NVRAM_OTHER;
    RegionBuffer nvram;
    if (const BkfuStatus status = size_region(context, device_id, region, nvram, kPortBoot); status != BKFU_SUCCESS)
        return status;
    if (const BkfuStatus status = read_region(context, index, region, nvram, kPortBoot); status != BKFU_SUCCESS)
        return status;
    // The size must be at least 258 for the two-byte load. A shorter region is not an error: the
    // function still succeeds and the flag keeps the value the caller gave it.
    if (nvram.size > kHostWordAt + 1) {
        const std::uint16_t word = brenik::le::load16(nvram.bytes.get() + kHostWordAt);
        bkfuLogMessage(BKFU_LOG_DEBUG, "%s: port %u host parameters 0x%04x", kPortBoot, port, word);
        // The flag is only ever set here, never cleared, so the caller must have zeroed the
        // structure first, as bkfuGetPortBootInfo does.
        if ((word & kFcoeBootBit) != 0) out.FCoEBootFlag = 1;
    }
    return BKFU_SUCCESS;
}

// --- board configuration text ----------------------------------------------------------

constexpr std::size_t kHexBoundLimit = 19;  // characters of a hexadecimal bound, its "h" included

// The carriage return counts as blank so that texts with CRLF line ends parse: the "\r" left after
// splitting at "\n" is skipped as trailing space. The newline itself is absent because lines are
// already split.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// Gives s.size() when nothing but blanks is found. That is still a valid start for substr, which
// then yields an empty view, so callers need no separate check.
std::size_t first_non_blank(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && is_blank(s[i])) ++i;
    return i;
}

bool all_blank(std::string_view s) { return first_non_blank(s) == s.size(); }

// Cuts a source that is too long to BKFU_BOARD_TEXT_SIZE - 1 characters without reporting it, and
// always terminates the copy. The source is a view and need not be terminated itself.
void copy_text(char (&destination)[BKFU_BOARD_TEXT_SIZE], std::string_view source) {
    const std::size_t n = std::min(source.size(), std::size_t{BKFU_BOARD_TEXT_SIZE - 1});
    std::memcpy(destination, source.data(), n);
    destination[n] = '\0';
}

// Precision for "%.*s", which takes an int. The views logged this way may have no terminator, and
// the cap of 200 keeps an overlong line from filling the log.
int text_length(std::string_view s) { return static_cast<int>(std::min<std::size_t>(s.size(), 200)); }

// The width a range's upper bound gives: each hexadecimal digit of the
// all-ones mask adds its bits. 0 after logging the reason when the bound is
// not such a mask.
std::uint32_t width_of(std::string_view upper, const char* id) {
    // Declared outside the decimal branch because digits may point into it until the loop at the
    // end has run.
    char decimal_hex[16];
    std::string_view digits;
    // The "h" suffix alone selects hexadecimal. "15" is decimal, becomes "F" and gives 4 bits,
    // while "15h" keeps the digits 1 and 5 and is refused because of the 5.
    if (!upper.empty() && upper.back() == 'h') {
        if (upper.size() > kHexBoundLimit) {
            bkfuLogMessage(BKFU_LOG_ERROR, "upper range longer than %zu characters for item '%s'", kHexBoundLimit, id);
            return 0;
        }
        digits = upper.substr(0, upper.size() - 1);
    } else {
        const auto bad = std::find_if(upper.begin(), upper.end(), [](char c) { return c < '0' || c > '9'; });
        if (bad != upper.end()) {
            // The "%1.1s" form prints exactly one character, so the pointer into an unterminated
            // view is never read further.
            bkfuLogMessage(BKFU_LOG_ERROR, "unexpected char in upper range [%1.1s] for item '%s'", &*bad, id);
            return 0;
        }
        std::uint32_t value = 0;
        // from_chars reports a value that does not fit 32 bits as an error: 4294967295 passes and
        // becomes FFFFFFFF, which is 32 bits wide, but 4294967296 is refused.
        if (!upper.empty() && std::from_chars(upper.data(), upper.data() + upper.size(), value, 10).ec != std::errc{}) {
            bkfuLogMessage(BKFU_LOG_ERROR, "upper range beyond 32 bits for item '%s'", id);
            return 0;
        }
        if (!upper.empty()) {
            const int n = std::snprintf(decimal_hex, sizeof decimal_hex, "%X", value);
            digits = std::string_view(decimal_hex, static_cast<std::size_t>(n));
        }
    }
    // Reached with no digits for a range such as "0-" and also for "0-h", where removing the
    // suffix leaves nothing.
    if (digits.empty()) {
        bkfuLogMessage(BKFU_LOG_ERROR, "missing upper range for item '%s'", id);
        return 0;
    }
    std::uint32_t width = 0;
    // "1Fh" gives 1 + 4 = 5 bits and "FFFFh" gives 16. The digits must be upper case, as "%X"
    // writes them. A 0 digit is refused, so an upper bound of 0 gives no width.
    for (const char& c : digits) {
        switch (c) {
        case '1': width += 1; break;
        case '3': width += 2; break;
        case '7': width += 3; break;
        case 'F': width += 4; break;
        default:
            bkfuLogMessage(BKFU_LOG_ERROR, "unexpected char in upper range [%1.1s] for item '%s'", &c, id);
            return 0;
        }
    }
    return width;
}

// The value after "=": hexadecimal, with or without "0x", then only blanks.
bool value_of(std::string_view text, const char* id, std::uint32_t& value) {
    // Leading blanks have to be skipped by hand, since from_chars, unlike strtoul, does not skip
    // them.
    std::string_view v = text.substr(first_non_blank(text));
    if (v.empty()) {
        bkfuLogMessage(BKFU_LOG_ERROR, "missing VALUE for item '%s'", id);
        return false;
    }
    // from_chars in base 16 does not accept a "0x" prefix, so it is removed first. A bare "0x" is
    // left in place, parses as 0 with an "x" left over, and is refused below.
    if (v.size() > 2 && v[0] == '0' && (v[1] == 'x' || v[1] == 'X')) v.remove_prefix(2);
    // A value above 32 bits is an error here, but one too large for the item's own width is not:
    // write_field later keeps only the bits that fit. Since only blanks may follow the number, a
    // trailing "; note" makes the line invalid.
    const auto [end, error] = std::from_chars(v.data(), v.data() + v.size(), value, 16);
    if (error != std::errc{} ||
        !all_blank(std::string_view(end, static_cast<std::size_t>(v.data() + v.size() - end)))) {
        bkfuLogMessage(BKFU_LOG_ERROR, "invalid VALUE [%.*s] for item '%s'", text_length(text), text.data(), id);
        return false;
    }
    return true;
}

// Where the next field starts: a field that ends past bit 7 of its last
// byte moves the next one to the start of the following byte.
struct Position {
    // Kept in 64 bits so that adding widths cannot wrap before parse_line compares it with the
    // 32-bit limit of ByteOffset.
    std::uint64_t byte = 0;
    std::uint32_t bit = 0;
    // Two 4-bit items share a byte: the second starts at bit 4, and the next item starts at bit 0
    // of the following byte. A 12-bit item at byte 0 leaves the position at byte 1, bit 4. With 3
    // bits followed by 6, the sum 9 is not carried over: the next item starts at byte 1, bit 0.
    void advance(std::uint32_t width) {
        byte += width / 8;
        bit += width % 8;
        if (bit > 7) {
            ++byte;
            bit = 0;
        }
    }
};

// Parses one line that is neither blank nor a comment into `entry`, marking
// its ends in the caller's text; false after logging why it is malformed.
bool parse_line(char* line, std::size_t length, Position& position, SBkfuBoardConfigEntry& entry) {
    const std::string_view text(line, length);
    const std::size_t first = first_non_blank(text);
    // A '[' is itself not blank, so the bracket can never come before first; when the two are
    // equal there is no text in front of it and hence no ID.
    const std::size_t open = text.find('[');
    if (open == std::string_view::npos) {
        bkfuLogMessage(BKFU_LOG_ERROR, "missing '[' marker for item '%.*s'", text_length(text), line);
        return false;
    }
    if (open == first) {
        bkfuLogMessage(BKFU_LOG_ERROR, "missing missing ID");
        return false;
    }
    // Walks back over the blanks between the ID and the bracket, overwriting each in the caller's
    // buffer. text views the same memory, so it sees these changes, but its length stays the same
    // and the later searches still work.
    std::size_t id_end = open;
    while (id_end > first && is_blank(text[id_end - 1])) line[--id_end] = '\0';
    copy_text(entry.ID, text.substr(first, id_end - first));

    // The search starts behind the opening bracket, so a ']' inside the ID does not count.
    const std::size_t close = text.find(']', open + 1);
    if (close == std::string_view::npos) {
        bkfuLogMessage(BKFU_LOG_ERROR, "missing ']' marker for item '%s'", entry.ID);
        return false;
    }
    line[close] = '\0';
    const std::string_view range = text.substr(open + 1, close - open - 1);
    copy_text(entry.Range, range);
    if (!range.starts_with("0-")) {
        bkfuLogMessage(BKFU_LOG_ERROR, "invalid range [%s] for item '%s'", entry.Range, entry.ID);
        return false;
    }
    // Taken from the view and not from entry.Range, so a range cut short by copy_text still gives
    // the width of the full text. The lower bound must be a literal 0, checked just above.
    const std::uint32_t width = width_of(range.substr(2), entry.ID);
    // width_of has already logged the reason, so no second message is needed.
    if (width == 0) return false;
    if (position.byte > std::numeric_limits<std::uint32_t>::max()) {
        bkfuLogMessage(BKFU_LOG_ERROR, "item '%s' lies beyond 4 GiB", entry.ID);
        return false;
    }
    entry.Bits = width;
    // The checks above make this narrowing exact.
    entry.ByteOffset = static_cast<std::uint32_t>(position.byte);
    entry.BitOffset = position.bit;

    // Anything between ']' and '=' is passed over without a check.
    const std::size_t equals = text.find('=', close + 1);
    if (equals == std::string_view::npos) {
        bkfuLogMessage(BKFU_LOG_ERROR, "missing '=' marker for item '%s'", entry.ID);
        return false;
    }
    if (!value_of(text.substr(equals + 1), entry.ID, entry.Value)) return false;
    // Every accepted line moves the position, including the items that apply_entries later skips.
    // Removing such a line from a text would therefore shift all the fields after it.
    position.advance(width);
    return true;
}

// Shared ending for a refused text: the caller gets a null list and a count of 0, never a partly
// filled list. The list under construction is freed by its owner in parseBoardConfigBuffer.
BkfuStatus parse_failed(SBkfuBoardConfigEntry** entries, std::uint32_t* count) {
    *entries = nullptr;
    *count = 0;
    return BKFU_ERR_INVALID_IMAGE;
}

// --- board configuration region ---------------------------------------------------------

enum class Special { none, subsystem, device_id, mac_address, checksum };

// IDs that are not ordinary fields, by prefix.
struct SpecialId {
    std::string_view prefix;
    Special kind;
};
// Matching is case-sensitive and by prefix. No prefix here begins another, so the order of the
// rows does not matter; a new row should keep that true. "CHECKSUM" has no trailing underscore and
// so also matches the bare word.
constexpr SpecialId kSpecialIds[] = {
    {"SUBVEND_SUBDEV_", Special::subsystem},
    {"DEVICE_ID_", Special::device_id},
    {"MAC_ADDRESS_", Special::mac_address},
    {"CHECKSUM", Special::checksum},
};

// Gives the kind of the first matching row. IDs that match no row are ordinary fields and are
// written as they stand.
Special special_of(const SBkfuBoardConfigEntry& e) {
    const std::string_view id(e.ID);
    for (const SpecialId& s : kSpecialIds)
        if (id.starts_with(s.prefix)) return s.kind;
    return Special::none;
}

struct Editor {
    // Name of the exported function, used as the prefix of its log messages.
    const char* name;
    bool check_adapter;  // the update checks the text is for this adapter
    bool only_words;     // the replace writes 32-bit fields at bit 0 only
};
constexpr Editor kUpdate{"bkfuUpdateBoardConfigData", true, false};
// With only_words set, a single ordinary item of another width, say 16 bits, fails the whole
// replace, and nothing is written to flash.
constexpr Editor kReplace{"bkfuReplaceBoardConfigData", false, true};

// Called before apply_entries, which zeroes the checksum item's value, so the log shows the
// checksum as the text gave it.
void log_entries(std::span<const SBkfuBoardConfigEntry> entries) {
    bkfuLogMessage(BKFU_LOG_INFO, "%-32s %-20s %4s %10s %9s %10s", "ID", "Range", "Bits", "ByteOffset", "BitOffset",
                   "Value");
    for (const SBkfuBoardConfigEntry& e : entries)
        bkfuLogMessage(BKFU_LOG_INFO, "%-32s %-20s %4u %10u %9u 0x%08x", e.ID, e.Range, e.Bits, e.ByteOffset,
                       e.BitOffset, e.Value);
}

// The text must name this adapter's subsystem IDs and device ID.
bool meant_for_adapter(std::span<const SBkfuBoardConfigEntry> entries, std::uint32_t device_id, std::uint32_t ssdid,
                       std::uint32_t ssvid) {
    // The device half goes on top: ssdid 0x0001 and ssvid 0x1234 give 0x00011234. ssvid is not
    // masked, so it must fit 16 bits or it would disturb the upper half.
    const std::uint32_t subsystem = (ssdid << 16) | ssvid;
    bool subsystem_ok = false;
    bool device_ok = false;
    for (const SBkfuBoardConfigEntry& e : entries) {
        // Stops as soon as both IDs have matched, so later items are neither compared nor logged.
        // Until then each item of a kind replaces the earlier result for that kind.
        if (subsystem_ok && device_ok) break;
        const Special kind = special_of(e);
        if (kind == Special::subsystem) {
            subsystem_ok = e.Value == subsystem;
            bkfuLogMessage(BKFU_LOG_INFO, "%s: 0x%08x %s 0x%08x", e.ID, e.Value,
                           subsystem_ok ? "matches" : "differs from", subsystem);
        } else if (kind == Special::device_id) {
            device_ok = e.Value == device_id;
            bkfuLogMessage(BKFU_LOG_INFO, "%s: 0x%x %s 0x%x", e.ID, e.Value, device_ok ? "matches" : "differs from",
                           device_id);
        }
    }
    if (subsystem_ok && device_ok) return true;
    bkfuLogMessage(BKFU_LOG_ERROR, "ssid/svid/deviceid match failed");
    return false;
}

// Writes one field into the region; false when its width and bit position
// are none the region takes, or it would end past the region.
bool write_field(std::span<std::uint8_t> region, const SBkfuBoardConfigEntry& e, bool only_words) {
    const std::uint32_t width = e.Bits;
    const std::uint32_t bit = e.BitOffset;
    std::size_t bytes = 0;
    // Wide fields must start at bit 0. Narrow ones of 1 to 4 bits may start anywhere as long as
    // they end inside the same byte: 4 bits at bit 4 pass, 4 bits at bit 6 do not. Widths such as
    // 5, 12 or 24 are refused.
    if (width == 32 && bit == 0) {
        bytes = 4;
    } else if (only_words) {
        return false;
    } else if (width == 16 && bit == 0) {
        bytes = 2;
    } else if ((width == 8 && bit == 0) || (width >= 1 && width <= 4 && width + bit <= 8)) {
        bytes = 1;
    } else {
        return false;
    }
    // The offset is compared first so that the subtraction cannot wrap; adding offset and length
    // instead could overflow where size_t has 32 bits.
    if (e.ByteOffset > region.size() || bytes > region.size() - e.ByteOffset) return false;
    std::uint8_t* at = region.data() + e.ByteOffset;
    switch (bytes) {
    case 4: brenik::le::store32(at, e.Value); break;
    case 2: brenik::le::store16(at, static_cast<std::uint16_t>(e.Value)); break;
    default: {
        // Only the field's own bits change. For width 3 at bit 2 the mask is 0x1C; writing 5 into
        // a byte of 0xFF gives 0xE3 | 0x14 = 0xF7. Masking the shifted value keeps an oversized
        // one out of the neighbouring fields.
        const std::uint32_t mask = ((1u << width) - 1u) << bit;
        *at = static_cast<std::uint8_t>((*at & ~mask) | ((e.Value << bit) & mask));
        break;
    }
    }
    return true;
}

// The checksum word must be one of the region's 32-bit words, so that
// placing it makes the words add up to zero.
bool checksum_fits(std::span<const std::uint8_t> region, const SBkfuBoardConfigEntry& e) {
    // The multiple of 4 matters because the sum is taken over aligned words from the start of the
    // region. The last two tests also guarantee room for the final store in apply_entries.
    return e.Bits == 32 && e.BitOffset == 0 && e.ByteOffset % 4 == 0 && e.ByteOffset <= region.size() &&
           region.size() - e.ByteOffset >= 4;
}

// Writes the fields into the region buffer and places the checksum: 0, or 9
// when a field or the checksum could not be placed.
BkfuStatus apply_entries(std::span<std::uint8_t> region, std::span<SBkfuBoardConfigEntry> entries,
                         const Editor& editor) {
    BkfuStatus result = BKFU_SUCCESS;
    const SBkfuBoardConfigEntry* checksum = nullptr;
    // A field that cannot be placed does not end the loop, so one run logs all the bad items. The
    // buffer may then be partly edited, which is harmless because the non-zero result keeps
    // edit_board_config from writing it.
    for (SBkfuBoardConfigEntry& e : entries) {
        const Special kind = special_of(e);
        // The identity items are left alone, so the adapter keeps the subsystem IDs, device ID and
        // MAC address already in its region, whatever the text says.
        if (kind == Special::subsystem || kind == Special::device_id || kind == Special::mac_address) continue;
        if (kind == Special::checksum) {
            // Zero is written to the region first, so neither the text's checksum nor the old one
            // in flash enters the sum computed below.
            e.Value = 0;
            if (!checksum_fits(region, e)) {
                bkfuLogMessage(BKFU_LOG_ERROR,
                               "%s: CHECKSUM '%s' is no 32-bit word of the region (%u bits at byte %u bit %u, region "
                               "%zu bytes)",
                               editor.name, e.ID, e.Bits, e.ByteOffset, e.BitOffset, region.size());
                result = BKFU_ERR_INVALID_IMAGE;
                continue;
            }
            // With several checksum items the last one that fits receives the sum; the earlier
            // ones stay zero in the region.
            checksum = &e;
        }
        if (!write_field(region, e, editor.only_words)) {
            bkfuLogMessage(BKFU_LOG_ERROR, "skip overwrite past end of region buffer");
            bkfuLogMessage(BKFU_LOG_ERROR, "%s: item '%s' (%u bits at byte %u bit %u) not written, region %zu bytes",
                           editor.name, e.ID, e.Bits, e.ByteOffset, e.BitOffset, region.size());
            result = BKFU_ERR_INVALID_IMAGE;
        }
    }
    if (checksum == nullptr) {
        if (editor.check_adapter)
            bkfuLogMessage(BKFU_LOG_ERROR, "CHECKSUM entry not found");
        else
            bkfuLogMessage(BKFU_LOG_ERROR, "%s: CHECKSUM entry not found", editor.name);
        return BKFU_ERR_INVALID_IMAGE;
    }
    // Whole words only: a region of 1026 bytes is summed over 256 words, and its last two bytes do
    // not count.
    const auto words = static_cast<std::uint32_t>(region.size() / 4);
    // Must come after all fields are in place, since any later change to the buffer would make the
    // sum stale. The store stays in bounds because checksum_fits accepted this item.
    brenik::le::store32(region.data() + checksum->ByteOffset, bkfuHLPR_Sum32(region.data(), words));
    return result;
}

// Common body of both editors: parse the text, check it, read the region, change the copy in
// memory and write the whole region back. Every check that needs only the text comes before the
// first flash access, and the single write comes last, so any earlier return leaves the flash
// unchanged. The caller's text is modified by the parsing even when the edit fails.
BkfuStatus edit_board_config(void* context, std::uint32_t device_id, std::uint32_t ssdid, std::uint32_t ssvid,
                             std::uint32_t text_size, char* text, const Editor& editor) {
    if (context == nullptr || text == nullptr) return BKFU_ERR_NULL_OUTPUT;
    // Done before anything is logged, because a hit also makes this device's LogMsg the current
    // log callback.
    const int index = bkfu_find_device(device_id);
    if (index < 0) {
        bkfuLogMessage(BKFU_LOG_ERROR, "%s: device 0x%x is not registered", editor.name, device_id);
        return BKFU_ERR_UNSUPPORTED_DEVICE;
    }
    SBkfuBoardConfigEntry* raw = nullptr;
    std::uint32_t count = 0;
    if (const BkfuStatus status = morix::bkfu::parseBoardConfigBuffer(text_size, text, &raw, &count);
        status != BKFU_SUCCESS) {
        bkfuLogMessage(BKFU_LOG_ERROR, "%s: parsing the text failed, status %u", editor.name, status);
        return status;
    }
    // Takes ownership at once, so the list is freed on every return below, including the one for
    // an empty list.
    const Entries owned(raw);
    // A text of only blank lines and comments parses successfully with no entries, so it has to be
    // refused here.
    if (count == 0) {
        bkfuLogMessage(BKFU_LOG_ERROR, "%s: the text holds no entries", editor.name);
        return BKFU_ERR_INVALID_IMAGE;
    }
    const std::span entries(owned.get(), count);
    log_entries(entries);
    // The replace skips this test, which is why it can pass zeros for the subsystem IDs.
    if (editor.check_adapter && !meant_for_adapter(entries, device_id, ssdid, ssvid)) return BKFU_ERR_NO_CARD_TYPE;

    RegionBuffer region;
    if (const BkfuStatus status = size_region(context, device_id, BKFU_REGION_BOARD_CONFIG, region, editor.name);
        status != BKFU_SUCCESS)
        return status;
    if (const BkfuStatus status = read_region(context, index, BKFU_REGION_BOARD_CONFIG, region, editor.name);
        status != BKFU_SUCCESS)
        return status;
    if (const BkfuStatus status = apply_entries(region.span(), entries, editor); status != BKFU_SUCCESS) return status;

    const BkfuWriteFlashRegionFn write = gDeviceUpdateFunctions[index].WriteFlashRegion;
    // Writes back the full size obtained from size_region, so bytes that no item names return to
    // flash as they were read.
    const BkfuStatus written =
        write == nullptr ? BKFU_ERR_FAILED : write(context, BKFU_REGION_BOARD_CONFIG, region.size, region.bytes.get());
    if (written != BKFU_SUCCESS)
        bkfuLogMessage(BKFU_LOG_ERROR, "%s: writing region 0x%x failed, status %u", editor.name,
                       BKFU_REGION_BOARD_CONFIG, written);
    return written;
}

}  // namespace

namespace morix::bkfu {

// Splits the text into lines in place and parses each into one entry. On success the caller owns
// the list, a C heap block, and must free it. On a null argument the outputs are not touched; on
// any other failure they become null and 0.
BkfuStatus parseBoardConfigBuffer(uint32_t textSize, char* text, SBkfuBoardConfigEntry** entries, uint32_t* count) {
    if (text == nullptr || entries == nullptr || count == nullptr) return BKFU_ERR_NULL_OUTPUT;
    // A text of size 0 has no last byte to terminate it with.
    if (textSize == 0) {
        bkfuLogMessage(BKFU_LOG_ERROR, "parseBoardConfigBuffer: empty text buffer");
        return parse_failed(entries, count);
    }
    // Overwrites the last byte whatever it holds, so textSize should count a terminator or the
    // last character is lost. strlen then ends the text at the first zero byte, which may come
    // earlier.
    text[textSize - 1] = '\0';
    const std::size_t length = std::strlen(text);
    const std::string_view whole(text, length);
    // One entry per line is the upper limit, as comments and blank lines take none. This bound is
    // what keeps the index n inside the list without a check in the loop.
    const std::size_t lines = static_cast<std::size_t>(std::count(whole.begin(), whole.end(), '\n')) + 1;
    Entries list(static_cast<SBkfuBoardConfigEntry*>(bkfuZMalloc(lines * sizeof(SBkfuBoardConfigEntry))));
    if (list == nullptr) {
        bkfuLogMessage(BKFU_LOG_ERROR, "parseBoardConfigBuffer: no memory for %zu entries", lines);
        *entries = nullptr;
        *count = 0;
        return BKFU_ERR_NO_MEMORY;
    }
    Position position;
    std::uint32_t n = 0;
    std::size_t start = 0;
    // The comparison includes length so that a last line without a newline, or an empty one after
    // it, is handled. For "A\n" the passes start at 0 and 2; the second sees an empty line and the
    // next start, 3, ends the loop.
    while (start <= length) {
        std::size_t end = whole.find('\n', start);
        if (end == std::string_view::npos) end = length;
        // Ends the line for code that treats it as a C string. The guard leaves the existing
        // terminator at length alone.
        if (end < length) text[end] = '\0';
        const std::string_view line = whole.substr(start, end - start);
        const std::size_t first = first_non_blank(line);
        // A ';' starts a comment only as the first non-blank character of a line.
        if (first < line.size() && line[first] != ';') {
            if (!parse_line(text + start, line.size(), position, list.get()[n])) return parse_failed(entries, count);
            ++n;
        }
        start = end + 1;
    }
    *entries = list.release();
    *count = n;
    return BKFU_SUCCESS;
}

}  // namespace morix::bkfu

extern "C" {

// Looks up the device, reads the iSCSI region and, for K4X devices only, the FCoE NVRAM as well.
// Once out is known to be non-null it is zeroed, so after an early failure it holds zeros and no
// leftover data.
MORIX_EXPORT BkfuStatus bkfuGetPortBootInfo(void* context, uint32_t deviceID, uint32_t physicalPort,
                                            SBkfuPortBootInfo* out) {
    if (out == nullptr) return BKFU_ERR_NULL_OUTPUT;
    *out = SBkfuPortBootInfo{};
    const int index = bkfu_find_device(deviceID);
    // bkfu_find_device runs first, so the refusal of a registered but unserved device is logged
    // through that device's own callback.
    if (index < 0 || !is_converged(deviceID)) {
        bkfuLogMessage(BKFU_LOG_ERROR, "%s: device 0x%x is not served", kPortBoot, deviceID);
        return BKFU_ERR_UNSUPPORTED_DEVICE;
    }
    RegionBuffer iscsi;
    if (const BkfuStatus status = size_region(context, deviceID, BKFU_REGION_ISCSI_PARAMS, iscsi, kPortBoot);
        status != BKFU_SUCCESS)
        return status;
    const BkfuStatus result = read_region(context, index, BKFU_REGION_ISCSI_PARAMS, iscsi, kPortBoot);
    if (result == BKFU_SUCCESS) fill_iscsi(iscsi.span(), physicalPort, *out);
    // Frees the first buffer before the FCoE step allocates its own, so the two are never held
    // together. iscsi must not be used after this.
    iscsi.bytes.reset();
    // Other devices finish here with FCoEBootFlag still zero from the initial clearing.
    if (bkfuIsK4XDevice(static_cast<std::int32_t>(deviceID)) == 0) return result;
    // The FCoE flag is filled even when the iSCSI region could not be read;
    // the first failure is the one reported.
    const BkfuStatus fcoe = read_fcoe_boot(context, deviceID, index, physicalPort, *out);
    return result != BKFU_SUCCESS ? result : fcoe;
}

MORIX_EXPORT BkfuStatus bkfuUpdateBoardConfigData(void* context, uint32_t deviceID, uint32_t ssdid, uint32_t ssvid,
                                                  uint32_t textSize, char* text) {
    // Exceptions must not leave a C function. The wrapper turns an allocation failure into
    // BKFU_ERR_NO_MEMORY and anything else thrown into BKFU_ERR_FAILED.
    return morix::at_c_boundary<morix::bkfu::BkfuOutcomes>(
        [&]() -> BkfuStatus { return edit_board_config(context, deviceID, ssdid, ssvid, textSize, text, kUpdate); });
}

// Takes no subsystem IDs because the text is not compared with the adapter: a text made for
// another board is accepted as long as its fields and checksum fit the region.
MORIX_EXPORT BkfuStatus bkfuReplaceBoardConfigData(void* context, uint32_t deviceID, uint32_t textSize, char* text) {
    return morix::at_c_boundary<morix::bkfu::BkfuOutcomes>(
        [&]() -> BkfuStatus { return edit_board_config(context, deviceID, 0, 0, textSize, text, kReplace); });
}

}  // extern "C"
