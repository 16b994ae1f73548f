// NVRAM and VPD: the driver callbacks, the NVRAM parameter table, the VPD
// field reader and the SD entry points that read and write them.
#include "bk_nvram.h"

#include "bk_err.h"
#include "bk_flash.h"
#include "bk_nvram_records.h"

#include "brenik/timeseam.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <optional>
#include <vector>

// ---------------------------------------------------------------------------
// NVRAM parameters

namespace {

// Consecutive parameters `first`..`last` whose fields step through the image
// by `offset_step` bytes and `bit_step` bits from (`offset`, `bit`).
struct FieldRun {
    // Both ends are inclusive, so a run for a single parameter has `first` equal to `last`.
    std::uint16_t first;
    std::uint16_t last;
    // Byte offset of the little-endian 32-bit word that holds the run's first field, or kAbsent
    // when the parameters have no place in the image. It need not be a multiple of four:
    // FramePayloadSize sits at 0xC and ExecutionThrottle at 0xE.
    std::uint32_t offset;
    // Byte-wide arrays such as the port names use a step of 1 here and leave `bit_step` at 0; runs
    // of flags do the reverse and stay in one word.
    std::uint8_t offset_step;
    // Counted from the least significant bit of the word loaded at `offset`.
    std::uint8_t bit;
    std::uint8_t bit_step;
    // Width in bits, 1 to 32 for a present field and 0 in an absent run.
    std::uint8_t length;
};

// An absent parameter is still a valid number: reading it gives 0 and setting it succeeds without
// touching the image. Only numbers past the table are refused by the setter.
constexpr std::uint32_t kAbsent = bk::kAbsentParam;

// The NVRAM layout: every parameter number once, in order.
constexpr std::array kFieldRuns = std::to_array<FieldRun>({
    {0, 0, 0x0, 0, 0, 0, 32},        // Id
    {1, 1, 0x4, 0, 0, 0, 16},        // Version
    {2, 2, kAbsent, 0, 0, 0, 0},     // RiscVersion
    {3, 17, 0x2C, 0, 0, 1, 1},       // RiscEnableHardLoopID .. NodeNameOption
    {18, 18, kAbsent, 0, 0, 0, 0},   // ExtIFWCBEnableBit
    {19, 19, 0xC, 0, 0, 0, 16},      // FramePayloadSize
    {20, 20, 0x10, 0, 0, 0, 16},     // MaxIocbAllocation
    {21, 21, 0xE, 0, 0, 0, 16},      // ExecutionThrottle
    {22, 22, 0x24, 0, 0, 0, 8},      // RetryCount
    {23, 23, kAbsent, 0, 0, 0, 0},   // RetryDelay
    {24, 31, 0x14, 1, 0, 0, 8},      // PortName0..7
    {32, 32, 0x12, 0, 0, 0, 16},     // AdapterHardLoopID
    {33, 33, kAbsent, 0, 0, 0, 0},   // InquiryData
    {34, 34, 0x2A, 0, 0, 0, 16},     // LoginTimeout
    {35, 42, 0x1C, 1, 0, 0, 8},      // NodeName0..7
    {43, 43, 0x30, 0, 0, 0, 4},      // TimerOperationMode
    {44, 44, 0x30, 0, 4, 0, 3},      // InitConfigMode
    {45, 47, 0x30, 0, 7, 1, 1},      // EnableNonPartOnLIHAFailure, EnableClass2, EnableAck0
    {48, 48, 0x30, 0, 12, 0, 1},     // EnableFCTape
    {49, 52, kAbsent, 0, 0, 0, 0},   // EnableFCConfirm .. ResponseAccumulationTimer
    {53, 53, 0x28, 0, 0, 0, 16},     // InterruptDelayTimer
    {54, 54, 0x34, 0, 0, 0, 1},      // EnableReadXfrRdy
    {55, 55, 0x34, 0, 4, 0, 2},      // FcpRspPayload
    {56, 56, 0x34, 0, 6, 0, 1},      // RecvOutOfOrderDataBit
    {57, 57, 0x34, 0, 13, 0, 3},     // DataRate
    {58, 58, 0x100, 0, 1, 0, 1},     // DisableBIOS
    {59, 59, kAbsent, 0, 0, 0, 0},   // DisableLUNs
    {60, 61, 0x100, 0, 3, 1, 1},     // EnableSelectableBoot, DisableRISCCodeLoad
    {62, 66, kAbsent, 0, 0, 0, 0},   // SetCacheLineSize1 .. EnableLIPReset
    {67, 68, 0x100, 0, 10, 1, 1},    // EnableLIPFullLogin, EnableTargetReset
    {69, 71, kAbsent, 0, 0, 0, 0},   // EnableDatabaseStorage .. EnableDatabaseLoad
    {72, 79, 0x114, 1, 0, 0, 8},     // BootNodeName0..7
    {80, 80, 0x11C, 0, 0, 0, 16},    // BootLUNNumber
    {81, 81, 0x148, 0, 0, 0, 8},     // ResetDelay
    {82, 82, 0x154, 0, 0, 0, 16},    // PortDownRetryCount
    {83, 83, 0x150, 0, 0, 0, 16},    // MaximumLUNsPerTarget
    {84, 91, kAbsent, 0, 0, 0, 0},   // FcodeBootPortName0..7
    {92, 93, 0x144, 0, 0, 1, 1},     // SelectiveLogin, EnableAltBootDevice
    {94, 94, 0x144, 0, 3, 0, 1},     // EnableBootOrderList
    {95, 95, 0x144, 0, 5, 0, 1},     // EnableSelectiveLUN
    {96, 96, 0x144, 0, 7, 0, 1},     // ForceWorldLogin
    {97, 97, 0x156, 0, 0, 0, 16},    // LinkDownTimeout
    {98, 105, 0x120, 1, 0, 0, 8},    // Alt1BootPortName0..7
    {106, 106, 0x128, 0, 0, 0, 16},  // Alt1BootLUNNumber
    {107, 114, 0x12C, 1, 0, 0, 8},   // Alt2BootPortName0..7
    {115, 115, 0x134, 0, 0, 0, 16},  // Alt2BootLUNNumber
    {116, 123, 0x138, 1, 0, 0, 8},   // Alt3BootPortName0..7
    {124, 124, 0x140, 0, 0, 0, 16},  // Alt3BootLUNNumber
    {125, 125, 0x1F8, 0, 0, 0, 16},  // SubSystemVendorID0
    {126, 126, 0x1FA, 0, 0, 0, 16},  // SubSystemDeviceID0
    {127, 127, 0x1F8, 0, 0, 0, 16},  // SubSystemVendorID1
    {128, 128, 0x1FA, 0, 0, 0, 16},  // SubSystemDeviceID1
    {129, 129, 0x1FC, 0, 0, 0, 32},  // CheckSum
    {130, 130, 0x2C, 0, 6, 0, 1},    // EnableFabricAssigWWPN
    {131, 131, 0x19C, 0, 0, 0, 1},   // EnableFabricAssgBootLun
    {132, 132, 0x2C, 0, 7, 0, 1},    // EnableDPort
    {133, 133, 0x196, 0, 0, 0, 1},   // ExtBBCrd4LR
    {134, 134, 0x196, 0, 2, 0, 4},   // EnableDistanceSupport
    {135, 135, 0xC0, 0, 0, 0, 8},    // MinSpeed
    {136, 137, 0x196, 0, 6, 1, 1},   // PreferFCP, DisableScm
    {138, 140, 0xB4, 0, 0, 1, 1},    // ScmrDriverDefault, ScmrDefaultQueue, ScmrDriverThrottling
    {141, 141, 0xB5, 0, 0, 0, 8},    // ScmrProfile
    {142, 148, 0x145, 0, 0, 1, 1},   // ConsoleOutDisable .. NVMeEnableBit
    {149, 156, 0x1A0, 1, 0, 0, 8},   // Alt4BootPortName0..7
    {157, 157, 0x1A8, 0, 0, 0, 16},  // Alt4BootLUNNumber
    {158, 165, 0x1AC, 1, 0, 0, 8},   // Alt5BootPortName0..7
    {166, 166, 0x1B4, 0, 0, 0, 16},  // Alt5BootLUNNumber
    {167, 174, 0x1B8, 1, 0, 0, 8},   // Alt6BootPortName0..7
    {175, 175, 0x1C0, 0, 0, 0, 16},  // Alt6BootLUNNumber
    {176, 183, 0x1C4, 1, 0, 0, 8},   // Alt7BootPortName0..7
    {184, 184, 0x1CC, 0, 0, 0, 16},  // Alt7BootLUNNumber
    {185, 187, 0xC1, 0, 0, 1, 1},    // PortDisableState, EnableFabricPriority, EnableVirtualLane
});

// Serves as both the table size and the bound for lookups. The last run ends at 187, so
// NVRAMVarEnd has to be 188 or the coverage assertion stops the build.
constexpr std::size_t kParamCount = NVRAMVarEnd;

constexpr std::array<bk::NvramField, kParamCount> expand_runs() {
    std::array<bk::NvramField, kParamCount> fields{};
    for (const FieldRun& run : kFieldRuns)
        for (std::uint32_t n = run.first; n <= run.last; ++n) {
            const std::uint32_t i = n - run.first;
            // Absent runs skip the stepping, because adding a step to kAbsent would yield a value
            // that no longer compares equal to the marker.
            fields[n] = run.offset == kAbsent
                            ? bk::NvramField{kAbsent, 0, 0}
                            : bk::NvramField{run.offset + i * run.offset_step,
                                             static_cast<std::uint8_t>(run.bit + i * run.bit_step), run.length};
        }
    return fields;
}
constexpr std::array<bk::NvramField, kParamCount> kFields = expand_runs();

// The runs cover 0 to 187 once each, in order; every present field lies in
// a whole 32-bit word inside the image and within that word's bits.
constexpr bool runs_cover_every_parameter() {
    // `next` is the number the following run must start with. A gap, an overlap or a reversed run
    // breaks the equality, and the final comparison catches runs missing at the end.
    std::uint32_t next = 0;
    for (const FieldRun& run : kFieldRuns) {
        if (run.first != next || run.last < run.first) return false;
        next = run.last + 1u;
    }
    return next == kParamCount;
}
// Guards the unchecked reads and writes in the parameter getter and setter: they trust the table
// completely, so a bad entry must fail the build here.
constexpr bool fields_inside_image() {
    std::size_t absent = 0;
    for (const bk::NvramField& f : kFields) {
        if (f.offset == kAbsent) {
            ++absent;
            continue;
        }
        // Four bytes are required even for an 8-bit field, since access goes through a whole word.
        // CheckSum at 0x1FC ends at 0x200, so the image constant cannot be below 512. The second
        // half of the test keeps a field from crossing out of its word, as a bit of 30 with a
        // length of 4 would.
        if (f.offset + 4 > bk::kNvramImageBytes || f.length == 0 || f.bit + f.length > 32) return false;
    }
    // The expected number of absent parameters is pinned, so marking one absent or giving one a
    // place also means changing this count.
    return absent == 25;
}
static_assert(runs_cover_every_parameter());
static_assert(fields_inside_image());

// Entry n: a field of n bits.
constexpr std::array<std::uint32_t, 33> make_bitmasks() {
    std::array<std::uint32_t, 33> m{};
    // A 32-bit value may not be shifted by 32, so the full mask is written out. The other entries
    // follow the formula: n = 3 gives 8 - 1 = 7, and n = 0 gives 0.
    for (std::size_t n = 0; n < m.size(); ++n) m[n] = n == 32 ? 0xFFFFFFFFu : (std::uint32_t{1} << n) - 1u;
    return m;
}
constexpr std::array<std::uint32_t, 33> kBitmask = make_bitmasks();

// Assembling the word byte by byte makes the result independent of the host's byte order and lets
// `p` be unaligned, which several table offsets need. Four bytes must be readable at `p`.
std::uint32_t load_le32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
}
// Exact inverse of load_le32: the lowest byte goes to the lowest address.
void store_le32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace

// Two kinds of "nothing there" leave here differently: a number outside the table gives nullopt,
// while a known parameter without a place gives an entry whose offset is kAbsent. Callers have to
// test both before using the offset.
std::optional<bk::NvramField> bk::nvram_field(std::uint32_t nvar) {
    if (nvar >= kParamCount) return std::nullopt;
    return kFields[nvar];
}

// A null image, an unknown number and an absent parameter all read as 0, the same as a stored
// zero. No length is passed in, so the caller must supply an image that reaches at least four
// bytes past the field's offset; a full-size image satisfies every entry.
std::uint32_t bkfcapi_get_nvram_param(const std::uint8_t* nvram, EnumNVRAMVar nvar) {
    const auto field = bk::nvram_field(static_cast<std::uint32_t>(nvar));
    if (nvram == nullptr || !field || field->offset == kAbsent) return 0;
    const std::uint32_t word = load_le32(nvram + field->offset);
    if (nvar == NVRAMVarId) return word;
    // DataRate has bit 13 and length 3: a word of 0x4000 shifted right by 13 is 2, and the mask 7
    // leaves 2. The upper bits of the word belong to other fields, hence the mask.
    return (word >> (field->bit % 32)) & kBitmask[field->length];
}

// Edits only the image in memory and leaves its checksum stale; the update paths recompute that
// before the image is sent.
std::uint32_t bkfcapi_set_nvram_param(std::uint8_t* nvram, EnumNVRAMVar nvar, std::uint32_t setto) {
    const auto field = bk::nvram_field(static_cast<std::uint32_t>(nvar));
    if (nvram == nullptr || !field) return bk::kDrvInvalidRequest;
    // Absent parameters count as success, so a caller can set a whole list without knowing which
    // ones this layout holds. An unchanged value returns before any byte is written.
    if (field->offset == kAbsent || bkfcapi_get_nvram_param(nvram, nvar) == setto) return bk::kDrvOk;
    std::uint8_t* at = nvram + field->offset;
    if (nvar == NVRAMVarId) {
        // The identifier is text: nothing after its first zero byte is kept.
        bool ended = false;
        // Bytes are taken lowest first. With setto = 0x44004241 the bytes are 0x41, 0x42, 0x00,
        // 0x44, and 0x41, 0x42, 0x00, 0x00 are stored.
        for (int i = 0; i < 4; ++i) {
            const auto byte = static_cast<std::uint8_t>(setto >> (8 * i));
            at[i] = ended ? 0 : byte;
            ended = ended || byte == 0;
        }
        return bk::kDrvOk;
    }
    const std::uint32_t mask = kBitmask[field->length];
    // Read, clear, insert: only the field's own bits change, which matters because neighbouring
    // fields share the word. Setting DataRate to 4 in 0x2001 clears bits 13 to 15, leaving 0x0001,
    // then adds 4 << 13 for 0x8001. A value too wide for the field loses its high bits instead of
    // spilling into the next one.
    const std::uint32_t word = (load_le32(at) & ~(mask << field->bit)) | ((setto & mask) << field->bit);
    store_le32(at, word);
    return bk::kDrvOk;
}

// ---------------------------------------------------------------------------
// Checksum

std::uint32_t bk::nvram_word_sum(std::span<const std::uint8_t> image) {
    std::uint32_t sum = 0;
    // Addition wraps modulo 2^32, which the checksum relies on. One to three bytes left over at
    // the end are not summed.
    for (std::size_t at = 0; at + 4 <= image.size(); at += 4) sum += load_le32(image.data() + at);
    return sum;
}

// Picks the last whole word as the checksum slot and overwrites it, so that nvram_word_sum over
// the full image comes to 0. The old checksum is left out of the sum, which makes repeated calls
// give the same result. An image shorter than one word is left as it is.
void bk::store_nvram_checksum(std::span<std::uint8_t> image) {
    const std::size_t words = image.size() / 4;
    if (words == 0) return;
    const std::size_t last = (words - 1) * 4;
    const std::uint32_t sum = nvram_word_sum(image.first(last));
    // Unsigned negation gives the value that wraps the total to zero: if the preceding words sum
    // to 3, 0xFFFFFFFD is stored.
    store_le32(image.data() + last, 0u - sum);
}

std::uint8_t bk::byte_sum(std::span<const std::uint8_t> bytes) {
    std::uint8_t sum = 0;
    // The operands are promoted to int for the addition; the cast brings the sum back to modulo
    // 256.
    for (const std::uint8_t b : bytes) sum = static_cast<std::uint8_t>(sum + b);
    return sum;
}

// Byte-sized counterpart of the word checksum: after it, byte_sum over the whole image is 0. If
// the bytes before the last sum to 0x30, the last becomes 0xD0.
void bk::store_nvram_byte_checksum(std::span<std::uint8_t> image) {
    if (image.empty()) return;
    image.back() = static_cast<std::uint8_t>(0u - byte_sum(image.first(image.size() - 1)));
}

// ---------------------------------------------------------------------------
// VPD field reader

std::uint32_t bkfcapi_is_all_spaces(const std::uint8_t* string, std::uint32_t len) {
    // The length is tested before the pointer, so an empty string counts as blank even when the
    // pointer is null; a null pointer with a length does not.
    if (len == 0) return 1;
    if (string == nullptr) return 0;
    // A zero byte is not in the set, so a field filled with zeros is not blank by this test.
    constexpr std::string_view kSpaces = " \t\n\v\f\r";
    for (std::uint32_t i = 0; i < len; ++i)
        if (kSpaces.find(static_cast<char>(string[i])) == std::string_view::npos) return 0;
    return 1;
}

namespace {

// PCI VPD resource tags. The three with the top bit set are followed by a 16-bit little-endian
// length; the end tag closes the data.
constexpr std::uint8_t kVpdEndTag = 0x78;
constexpr std::uint8_t kVpdIdString = 0x82;
constexpr std::uint8_t kVpdReadOnly = 0x90;
constexpr std::uint8_t kVpdReadWrite = 0x91;
// These are the values the C entry point returns, so success is 0 here as well.
constexpr int kVpdFound = 0;
constexpr int kVpdNotFound = 1;

// Traces and hands back the result in one step, so each failing exit of the walk can simply return
// it.
int vpd_not_found() {
    bk_trace(bk::kDbgError, "bkfcapi_get_field_from_vpd", ": failed. exiting.");
    return kVpdNotFound;
}

// `at` is the position that was out of reach, which may lie beyond the limit because it is only
// printed, never read.
int vpd_past_end(std::size_t at) {
    bk_trace(bk::kDbgError, "bkfcapi_get_field_from_vpd", ": exceeding vpd buf size. bidx=", at, 10);
    return vpd_not_found();
}

// Copies a found field of `n` bytes at `data` with string semantics.
int take_field(std::span<const std::uint8_t> data, std::span<std::uint8_t> out) {
    // A blank field is reported as not found. So is one of length zero, which also covers a caller
    // whose output buffer is empty.
    if (bkfcapi_is_all_spaces(data.data(), static_cast<std::uint32_t>(data.size())) != 0) return vpd_not_found();
    // Copying stops at the first zero byte. The rest of `out` is already zero because vpd_field
    // clears it, but a field that fills the buffer leaves no terminating zero. `data` must not be
    // longer than `out`; vpd_field cuts it beforehand.
    for (std::size_t i = 0; i < data.size() && data[i] != 0; ++i) out[i] = data[i];
    return kVpdFound;
}

}  // namespace

// Walks record by record from the start. For 82 03 00 "ABC" 90 xx xx "PN" 02 "XY" and the tag
// "PN", the identifier moves `at` from 0 to 6, the section header moves it to 9, and the keyword
// there matches with length 2, so "XY" is copied.
int bk::vpd_field(std::span<const std::uint8_t> vpd, std::span<const std::uint8_t> tag, std::span<std::uint8_t> out) {
    // Cleared before anything can fail, so the output holds zeros and no stale text on each
    // failing return.
    std::ranges::fill(out, std::uint8_t{0});
    if (tag.empty()) return kVpdNotFound;
    // The walk stays within both the given bytes and kVpdWalkLimit, whichever ends first.
    const std::size_t limit = std::min(vpd.size(), kVpdWalkLimit);
    std::size_t at = 0;
    while (at < limit) {
        const std::uint8_t code = vpd[at];
        if (code == kVpdEndTag) return vpd_not_found();
        if (code == kVpdReadOnly || code == kVpdReadWrite) {
            // Only the three header bytes are stepped over, not the section's contents: the
            // keywords inside are then visited one at a time by the same loop. The section's own
            // length is not used.
            at += 3;
            continue;
        }
        // Identifier string (16-bit length) or keyword record (8-bit length).
        if (at + 2 >= limit) return vpd_past_end(at);
        const bool id_string = code == kVpdIdString;
        // The identifier's length takes two bytes, low byte first; a keyword has two name bytes
        // and then a single length byte. Either way the header is three bytes, so the data starts
        // at `at + 3`.
        const std::size_t length = id_string ? (vpd[at + 1] | (std::size_t{vpd[at + 2]} << 8)) : vpd[at + 2];
        // The tag's size selects what is searched for: one byte equal to 0x82 means the identifier
        // string, two bytes mean a keyword. Other tags match nothing, and the walk runs until it
        // ends.
        const bool wanted = id_string ? (tag.size() == 1 && tag[0] == kVpdIdString)
                                      : (tag.size() == 2 && vpd[at] == tag[0] && vpd[at + 1] == tag[1]);
        if (wanted) {
            // The length is cut to the output before the bounds check, so only bytes that will be
            // copied must lie inside the limit. A 32-byte field read into a 16-byte buffer yields
            // its first 16 bytes.
            const std::size_t n = std::min(length, out.size());
            if (at + 3 + n > limit) return vpd_past_end(at + 3 + n);
            return take_field(vpd.subspan(at + 3, n), out);
        }
        // At least three bytes are consumed even when the length is 0, so the loop always moves
        // forward. A length reaching past the limit ends the loop instead of being read.
        at += 3 + length;
    }
    return vpd_past_end(at);
}

// C-style front for vpd_field. `pvpd` comes without a length, so the walk may read up to
// kVpdWalkLimit bytes from it unless a match or an end tag stops it sooner; the caller must
// provide that much.
int bkfcapi_get_field_from_vpd(const std::uint8_t* pvpd, const std::uint8_t* ptag, std::uint16_t tag_sz,
                               std::uint8_t* pbuf, std::uint16_t bufsz) {
    if (pbuf == nullptr) return kVpdNotFound;
    const std::span<std::uint8_t> out(pbuf, bufsz);
    if (pvpd == nullptr || ptag == nullptr) {
        // Null inputs still leave a cleared buffer, matching what a failed search does.
        std::ranges::fill(out, std::uint8_t{0});
        return kVpdNotFound;
    }
    return bk::vpd_field(std::span(pvpd, bk::kVpdWalkLimit), std::span(ptag, tag_sz), out);
}

// ---------------------------------------------------------------------------
// Where NVRAM and VPD live

namespace {

// `callback` means the driver itself reads and writes the data. It has no row in kNvPlaces, and
// that absence is how nv_source recognises it.
enum class NvFamily { callback, t_8001, c_0101_8021, d_8031_8044, q, d };
// How a PCI function number picks one of four regions.
enum class Pick { parity, by_function };

// The arrays hold flash region codes, indexed by pick_index. Parity rows use only the first two
// entries; the other two repeat them.
struct NvPlace {
    NvFamily family;
    Pick pick;
    std::array<std::uint32_t, 4> nvram;       // primary copy
    std::array<std::uint32_t, 4> vpd;         // primary copy
    // All zeros when there is one copy only. nv_source tests the first entry to tell dual-image
    // adapters apart, so a real secondary code must never be 0 there.
    std::array<std::uint32_t, 4> nvram_copy;  // secondary copy (dual-image adapters)
    std::array<std::uint32_t, 4> vpd_copy;
};

constexpr std::array kNvPlaces = std::to_array<NvPlace>({
    {NvFamily::t_8001, Pick::parity, {0x15, 0x17, 0x15, 0x17}, {0x14, 0x16, 0x14, 0x16}, {}, {}},
    {NvFamily::c_0101_8021, Pick::parity, {0x15, 0x17, 0x15, 0x17}, {0x81, 0x81, 0x81, 0x81}, {}, {}},
    {NvFamily::d_8031_8044, Pick::parity, {0xAA, 0xAC, 0xAA, 0xAC}, {0x81, 0x81, 0x81, 0x81}, {}, {}},
    {NvFamily::q, Pick::by_function, {0x15, 0x17, 0xD5, 0xD7}, {0x14, 0x16, 0xD4, 0xD6}, {}, {}},
    {NvFamily::d,
     Pick::by_function,
     {0x15, 0x17, 0xD5, 0xD7},
     {0x14, 0x16, 0xD4, 0xD6},
     {0x10D, 0x10F, 0x111, 0x113},
     {0x10C, 0x10E, 0x110, 0x112}},
});

constexpr std::uint16_t kDev8044 = 0x8044;

// Reduces the flash groups to those that differ in where the data lives. The converged group is
// split because 0x8044 uses the 8031 regions while the rest of the group does not.
NvFamily nv_family(std::uint16_t device_id) {
    switch (bk::flash_group(device_id)) {
    case bk::FlashGroup::legacy:
    case bk::FlashGroup::e: return NvFamily::callback;
    case bk::FlashGroup::t:
    case bk::FlashGroup::dev8001: return NvFamily::t_8001;
    case bk::FlashGroup::converged: return device_id == kDev8044 ? NvFamily::d_8031_8044 : NvFamily::c_0101_8021;
    case bk::FlashGroup::dev8031: return NvFamily::d_8031_8044;
    case bk::FlashGroup::q: return NvFamily::q;
    case bk::FlashGroup::d: return NvFamily::d;
    }
    // Reached only if flash_group yields a value outside the listed ones; the driver path needs no
    // region code.
    return NvFamily::callback;
}

// Under parity, functions 1 and 3 both give index 1. With by_function, 0 to 3 map to themselves
// and anything higher falls back to 0, so the four-entry arrays are never overrun.
std::size_t pick_index(Pick pick, std::uint16_t function) {
    if (pick == Pick::parity) return function % 2;
    return function <= 3 ? function : 0;
}

}  // namespace

// On a dual-image adapter with PCI function 2 and active copy 1, an NVRAM read gives 0xD5 and a
// write gives 0x111. With active copy 2 the two swap. An active copy of 0 sends reads to the
// secondary and writes to the primary, so a writer has to rule 0 out first, as update_nvram_copy
// does.
bk::NvSource bk::nv_source(std::uint16_t device_id, std::uint16_t pci_function, NvOp op, std::uint8_t active_copy) {
    const NvFamily family = nv_family(device_id);
    const auto place = std::ranges::find(kNvPlaces, family, &NvPlace::family);
    // The region code is meaningless when `callback` is true.
    if (place == kNvPlaces.end()) return {true, 0};
    const std::size_t i = pick_index(place->pick, pci_function);
    const bool dual = place->nvram_copy[0] != 0;
    // Reads follow the active copy; writes go to the other one.
    const bool primary = !dual || (op == NvOp::write_nvram ? active_copy != 1 : active_copy == 1);
    // VPD has a read operation only; the two NVRAM operations share the line below and differ just
    // in which copy was chosen.
    if (op == NvOp::read_vpd) return {false, primary ? place->vpd[i] : place->vpd_copy[i]};
    return {false, primary ? place->nvram[i] : place->nvram_copy[i]};
}

// Must name the same families that have secondary codes in kNvPlaces. If a dual row were added
// without this, choose_source would not ask for the active copy and would pass 0.
bool bk::nv_follows_active_copy(std::uint16_t device_id) { return nv_family(device_id) == NvFamily::d; }

// Size of the buffer SDGetVpd reads into, whatever the caller's own capacity.
std::size_t bk::vpd_image_bytes(std::uint16_t device_id) {
    const FlashGroup group = flash_group(device_id);
    return group == FlashGroup::converged || group == FlashGroup::dev8031 ? 1024 : 512;
}

// ---------------------------------------------------------------------------
// Driver callbacks

namespace {

// Upper bound for a VPD write. A longer request is refused, whereas a long read is merely
// shortened.
constexpr std::uint32_t kMaxVpdWrite = 512;

// Function 0 and copy 0 are placeholders: whether the data is reached by callback depends on the
// device alone. Without hardware information the answer is false, so the driver is asked.
bool vpd_in_flash(const bk_priv_db& pdb) {
    return pdb.hw_info != nullptr && !bk::nv_source(pdb.hw_info->device_id, 0, bk::NvOp::read_vpd, 0).callback;
}

// Passes the status through unchanged and traces it only on failure. `pdb` is dereferenced there,
// so callers must have ruled out null.
std::uint32_t traced(const bk_priv_db* pdb, const char* func, const char* text, std::uint32_t status) {
    if (status != bk::kDrvOk) bk_trace_handle(bk::kDbgError, func, pdb->apihandle, text, status, 16);
    return status;
}

// The arguments of one NVRAM transfer: a driver status when they are refused.
std::optional<std::uint32_t> refuse_nvram_transfer(const char* fn, const bk_priv_db* pdb, const void* pbuffer,
                                                   std::uint32_t size) {
    // An empty result means the transfer may go ahead. The null test comes first because the size
    // refusal below reads the handle from `pdb`.
    if (pdb == nullptr || pbuffer == nullptr || size == 0) {
        bk_trace(bk::kDbgError, fn, "): Inavlid parameter.");
        return bk::kDrvInvalidRequest;
    }
    // The record's data area is fixed, and both callers copy `size` bytes to or from it, so a
    // larger size would run over its end.
    if (size > bk::kNvramRecordData) {
        bk_trace_handle(bk::kDbgError, fn, pdb->apihandle, "): size greater than max nvram size.");
        return bk::kDrvRefused;
    }
    return std::nullopt;
}

}  // namespace

std::uint32_t bkfcapi_get_nvram(bk_priv_db* pdb, std::uint8_t* pbuffer, std::uint32_t nvr_buf_size) {
    constexpr const char* fn = "bkfcapi_get_nvram";
    if (const auto refused = refuse_nvram_transfer(fn, pdb, pbuffer, nvr_buf_size)) return *refused;
    // The first lambda fills in the request and the second takes the reply out of the same record.
    // The length was bounded above, which is what makes the memcpy fit.
    const std::uint32_t st = bk::call_driver<bk::kCbReadNvram, bk::bk_nvram_cb>(
        pdb, fn, [&](bk::bk_nvram_cb& r) { r.nvram.len = nvr_buf_size; },
        [&](const bk::bk_nvram_cb& r) { std::memcpy(pbuffer, r.nvram.data, nvr_buf_size); });
    return traced(pdb, fn, "): read nvram failed. status=", st);
}

std::uint32_t bkfcapi_set_nvram(bk_priv_db* pdb, const std::uint8_t* pbuffer, std::uint32_t nvr_buf_size) {
    constexpr const char* fn = "bkfcapi_set_nvram";
    if (const auto refused = refuse_nvram_transfer(fn, pdb, pbuffer, nvr_buf_size)) return *refused;
    const std::uint32_t st = bk::call_driver<bk::kCbWriteNvram, bk::bk_nvram_cb>(
        pdb, fn,
        [&](bk::bk_nvram_cb& r) {
            r.nvram.len = nvr_buf_size;
            std::memcpy(r.nvram.data, pbuffer, nvr_buf_size);
            // The dump sits after the copy, so it shows the bytes in the record, exactly what is
            // about to be handed over.
            if (bk_trace_on(bk::kDbgError))
                bkfcapi_dbg_dump(": NVRAM data dump before vmk_MgmtCall:", r.nvram.data, 8, nvr_buf_size);
        },
        [](const bk::bk_nvram_cb&) {});
    return traced(pdb, fn, "): write nvram failed. status=", st);
}

// `pbuf_sz` works both ways: the capacity goes in, and the number of bytes copied comes out. It is
// written only where the reply is taken, so the refusals leave it alone.
std::uint32_t bkfcapi_get_vpd(bk_priv_db* pdb, std::uint8_t* pBuffer, std::uint32_t* pbuf_sz) {
    constexpr const char* fn = "bkfcapi_get_vpd";
    if (pdb == nullptr || pBuffer == nullptr || pbuf_sz == nullptr || *pbuf_sz == 0) {
        bk_trace(bk::kDbgError, fn, "): Inavlid parameter.");
        return bk::kDrvInvalidRequest;
    }
    // On these adapters VPD is read from a flash region, as SDGetVpd does, not through this
    // callback.
    if (vpd_in_flash(*pdb)) {
        bk_trace_handle(bk::kDbgError, fn, pdb->apihandle, "): adapter not supported.");
        return bk::kDrvNotSupported;
    }
    // The request is limited by both the caller's capacity and the record's data area. Asking for
    // more is not an error; the caller learns the real count afterwards.
    const auto wanted = static_cast<std::uint32_t>(std::min<std::size_t>(*pbuf_sz, bk::kNvramRecordData));
    const std::uint32_t st = bk::call_driver<bk::kCbReadVpd, bk::bk_vpd_cb>(
        pdb, fn, [&](bk::bk_vpd_cb& r) { r.vpd.len = wanted; },
        [&](const bk::bk_vpd_cb& r) {
            // The driver's count is trusted only as far as what was asked.
            const auto got = static_cast<std::uint32_t>(std::min<std::uint64_t>(r.vpd.len, wanted));
            std::memcpy(pBuffer, r.vpd.data, got);
            *pbuf_sz = got;
        });
    return traced(pdb, fn, "): read vpd failed. status=", st);
}

std::uint32_t bkfcapi_set_vpd(bk_priv_db* pdb, const std::uint8_t* pBuffer, std::uint32_t bufferSize) {
    constexpr const char* fn = "bkfcapi_set_vpd";
    if (pdb == nullptr || pBuffer == nullptr || bufferSize == 0) {
        bk_trace(bk::kDbgError, fn, "): Inavlid parameter.");
        return bk::kDrvInvalidRequest;
    }
    // Checked before the copy into the record. Refusing rather than cutting avoids writing a
    // truncated VPD that would look complete to the caller.
    if (bufferSize > kMaxVpdWrite) {
        bk_trace_handle(bk::kDbgError, fn, pdb->apihandle, "): Inavlid bufsize=.", bufferSize, 10);
        return bk::kDrvInvalidRequest;
    }
    if (vpd_in_flash(*pdb)) {
        bk_trace_handle(bk::kDbgError, fn, pdb->apihandle, "): adapter not supported.");
        return bk::kDrvNotSupported;
    }
    const std::uint32_t st = bk::call_driver<bk::kCbWriteVpd, bk::bk_vpd_cb>(
        pdb, fn,
        [&](bk::bk_vpd_cb& r) {
            r.vpd.len = bufferSize;
            std::memcpy(r.vpd.data, pBuffer, bufferSize);
        },
        [](const bk::bk_vpd_cb&) {});
    return traced(pdb, fn, "): write vpd failed. status=", st);
}

// ---------------------------------------------------------------------------
// SD entry points

namespace {

// Eleven calls have ten waits between them, so a port that stays busy can hold the calling thread
// for about 200 seconds plus the reads themselves.
constexpr int kReadAttempts = 11;
constexpr std::chrono::seconds kBusyWait{20};
// Region code used to request a reset when nothing has been written. It equals the first primary
// NVRAM code of several rows in kNvPlaces and does not depend on the port's function.
constexpr std::uint32_t kNvramRegionForReset = 0x15;

// Anything that is not a physical interface counts as virtual; the entry points that change or
// reset the adapter refuse those.
bool is_vport(const bk_priv_db& pdb) { return pdb.interface_type != bk::kInterfacePhysical; }

// Runs `read` until it is not busy, at most kReadAttempts times.
template <class Read>
std::uint64_t read_while_busy(Read&& read) {
    std::uint64_t st = read();
    // `attempt` is the number of calls already made. The wait comes before a further call, so
    // there is no sleep after the last one, and a status other than busy, failure included, ends
    // the loop at once.
    for (int attempt = 1; st == bk::kDrvBusy && attempt < kReadAttempts; ++attempt) {
        brenik::timeseam::sleep_for(kBusyWait);
        st = read();
    }
    return st;
}

// The port's source for `op`; on dual-image adapters the driver's report of
// the active copy decides, and its failure is the answer.
struct SourceChoice {
    // Meaningful only while `status` is SD_ERR_NONE; callers check that first. `active` stays 0 on
    // adapters that do not have two copies.
    bk::NvSource source;
    std::uint8_t active = 0;
    SDStatusCode status = SD_ERR_NONE;
};
// `hw_info` is dereferenced without a test, so every caller must refuse a null one beforehand, as
// the three entry points do.
SourceChoice choose_source(bk_priv_db* pdb, bk::NvOp op, const char* func, std::uint32_t handle) {
    const bk_hw_info& hw = *pdb->hw_info;
    SourceChoice c;
    // Only dual-image adapters pay for the extra driver call; for the others the active copy plays
    // no part in the choice.
    if (bk::nv_follows_active_copy(hw.device_id)) {
        bk_active_regions regions{};
        if (const auto st = bkfcapi_get_active_regions(pdb, &regions); st != bk::kDrvOk) {
            c.status = bk::driver_failed(func, handle, "): failed to get active regions. ret=", st);
            return c;
        }
        c.active = regions.ActiveVpdNvram;
    }
    c.source = bk::nv_source(hw.device_id, hw.pci_func_num, op, c.active);
    return c;
}

struct Region {
    std::uint64_t start = 0;
    std::uint64_t size = 0;
};
// Turns the call's non-zero result into an empty optional. Each caller picks its own status for a
// missing region.
std::optional<Region> map_region(const bk_priv_db* pdb, std::uint32_t code) {
    Region r;
    if (bkfcapi_map_region(pdb, code, &r.start, &r.size) != 0) return std::nullopt;
    return r;
}

// The reset's status becomes the answer of the whole update, so an error from here can follow a
// write that has already succeeded.
SDStatusCode after_write(bk_priv_db* pdb, const char* func, std::uint32_t handle, std::uint16_t disable_reset,
                         std::uint32_t region) {
    if (disable_reset != 0) {
        bk_trace_handle(bk::kDbgInfo, func, handle, "): Reset disabled by App for NVRAM ret=", 0, 16);
        return SD_ERR_NONE;
    }
    return bk::reset_region(pdb, func, handle, region);
}

// Every image goes out with a valid checksum of its own form: full images
// end in the word checksum, the oldest chips' 256-byte images in a byte
// checksum (a word sum would overwrite it). The caller's carry-over may
// have changed bytes after the image was packed.
void store_image_checksum(std::span<std::uint8_t> image) {
    // The checksum goes at the end of the span it is given, not at a fixed offset, so a span with
    // surplus bytes has to be trimmed first. Images of any length other than these two forms pass
    // through unchanged.
    if (image.size() >= bk::kNvramImageBytes) {
        bk::store_nvram_checksum(image);
    } else if (image.size() == bk::kSmallNvramImageBytes) {
        bk::store_nvram_byte_checksum(image);
    }
}

SDStatusCode update_nvram_by_callback(bk_priv_db* pdb, const char* fn, std::uint32_t handle,
                                      std::uint16_t disable_reset, std::span<std::uint8_t> image) {
    // Cut before the checksum is computed; otherwise it would land in bytes that are not sent.
    image = image.first(std::min(image.size(), bk::kNvramImageBytes));
    store_image_checksum(image);
    if (const auto st = bkfcapi_set_nvram(pdb, image.data(), static_cast<std::uint32_t>(image.size()));
        st != bk::kDrvOk)
        return bk::driver_failed(fn, handle, "): vmkMgmt callback failed. status=", st);
    // Only traced: this path does not call reset_region whatever the flag says.
    if (disable_reset != 0) bk_trace_handle(bk::kDbgInfo, fn, handle, "): Reset disabled by App for NVRAM ret=", 0, 16);
    return SD_ERR_NONE;
}

// Dual-image adapters: the inactive copy is written through the companion
// copy writer, which keeps the blocks it shares with the other copy.
SDStatusCode update_nvram_copy(bk_priv_db* pdb, const char* fn, std::uint32_t handle, std::uint16_t disable_reset,
                               std::span<std::uint8_t> image, const SourceChoice& choice) {
    // With no copy reported active, there is no telling which one is idle. nv_source would choose
    // the primary for a write, possibly the one in use, so the update stops before anything is
    // changed.
    if (choice.active == 0) {
        bk_trace_handle(bk::kDbgError, fn, handle,
                        "): invalid aux image status, primary or secondary region is not active for nvram.");
        return SD_ERR_INVALID_CONFIG;
    }
    store_image_checksum(image);
    // The region here is already the inactive copy, since the choice was made for a write
    // operation.
    const SDStatusCode st = bkfcapi_update_option_rom_ex2(
        pdb, disable_reset, image.data(), static_cast<std::uint32_t>(image.size()), choice.source.region);
    if (st != SD_ERR_NONE) {
        bk_trace_handle(bk::kDbgError, fn, handle, "): vmkMgmt callback failed. status=", st, 16);
        return st;
    }
    return after_write(pdb, fn, handle, disable_reset, choice.source.region);
}

SDStatusCode update_nvram_region(bk_priv_db* pdb, const char* fn, std::uint32_t handle, std::uint16_t disable_reset,
                                 std::span<std::uint8_t> image, std::uint32_t code) {
    const auto region = map_region(pdb, code);
    if (!region) {
        bk_trace_handle(bk::kDbgError, fn, handle, "): No such Region=", code, 16);
        return SD_ERR_INVALID_PARAMETER;
    }
    // A short buffer is refused rather than written in part, since the checksum closes the whole
    // region and a partial write would leave old bytes in between.
    if (image.size() < region->size) {
        bk_trace_handle(bk::kDbgError, fn, handle, ": small BufferSize, actual size=", region->size, 10);
        return SD_ERR_BUFFER_TOO_SMALL;
    }
    // A larger buffer would spill into the next region.
    image = image.first(region->size);
    // Must follow the trim so the checksum takes the region's last word.
    store_image_checksum(image);
    if (const auto st = bkfcapi_write_flash(pdb, image.data(), image.size(), region->start); st != bk::kDrvOk)
        return bk::driver_failed(fn, handle, "): vmkMgmt callback failed. status=", st);
    // Reset comes last, once the flash write has succeeded; on failure the function has already
    // returned and the adapter is not reset.
    return after_write(pdb, fn, handle, disable_reset, code);
}

}  // namespace

extern "C" SDStatusCode SDGetNVRam(int Device, SD_UINT16 /*HbaDevPortNum*/, SD_UINT32 /*Mode*/, SD_UINT8* pBuffer,
                                   SD_UINT32 BufferSize) {
    constexpr const char* fn = "SDGetNVRam";
    return bk::port_entry(fn, Device, SD_ERR_DEVICE_NOT_FOUND, [&](const bk_port_ref& port, std::uint32_t handle) {
        if (pBuffer == nullptr || BufferSize == 0) return bk::refuse_invalid(fn, handle, "): Invalid parameter.");
        if (port->hw_info == nullptr) return SD_ERR_NOT_SUPPORTED;
        // A request beyond the full image is shortened, not refused. The cut happens before a
        // source is chosen, so both the driver and the flash path work with the reduced size.
        if (BufferSize > bk::kNvramImageBytes) {
            bk_trace_handle(bk::kDbgInfo, fn, handle, "): BufferSize cut to ", bk::kNvramImageBytes, 10);
            BufferSize = bk::kNvramImageBytes;
        }
        // Settled once, before the retry loop, so repeated reads during a busy spell keep using
        // the same copy.
        const SourceChoice choice = choose_source(port.get(), bk::NvOp::read_nvram, fn, handle);
        if (choice.status != SD_ERR_NONE) return choice.status;
        std::uint64_t st = bk::kDrvOk;
        if (choice.source.callback) {
            st = read_while_busy([&]() -> std::uint64_t { return bkfcapi_get_nvram(port.get(), pBuffer, BufferSize); });
        } else {
            const auto region = map_region(port.get(), choice.source.region);
            if (!region) {
                bk_trace_handle(bk::kDbgError, fn, handle, "): No such Region=", choice.source.region, 16);
                return SD_ERR_UNKNOWN;
            }
            // Bounded by the region as well as the buffer, so the read neither enters the next
            // region nor overruns the caller.
            const std::uint64_t size = std::min<std::uint64_t>(BufferSize, region->size);
            st = read_while_busy([&] { return bkfcapi_read_flash(port.get(), pBuffer, size, region->start); });
        }
        if (st != bk::kDrvOk) return bk::driver_failed(fn, handle, "): vmkMgmt callback failed. status=", st);
        if (bk_trace_on(bk::kDbgInfo)) bkfcapi_dbg_dump(": NVRAM data dump:", pBuffer, 8, BufferSize);
        return SD_ERR_NONE;
    });
}

extern "C" SDStatusCode SDUpdateNVRam(int Device, SD_UINT16 DisableReset, SD_UINT32 /*Mode*/, SD_UINT8* pBuffer,
                                      SD_UINT32 BufferSize) {
    constexpr const char* fn = "SDUpdateNVRam";
    return bk::port_entry(fn, Device, SD_ERR_DEVICE_NOT_FOUND, [&](const bk_port_ref& port, std::uint32_t handle) {
        if (pBuffer == nullptr || BufferSize == 0) return bk::refuse_invalid(fn, handle, "): Invalid parameter.");
        // Reading is open to virtual ports, but writing goes through the physical port only.
        if (is_vport(*port.get())) return bk::refuse_vport(fn, handle);
        if (port->hw_info == nullptr) return SD_ERR_NOT_SUPPORTED;
        // The span is writable because the checksum is stored into the caller's own buffer, which
        // therefore comes back changed.
        const std::span<std::uint8_t> image(pBuffer, BufferSize);
        const SourceChoice choice = choose_source(port.get(), bk::NvOp::write_nvram, fn, handle);
        if (choice.status != SD_ERR_NONE) return choice.status;
        // The order of the tests matters: callback adapters have no usable region code, and
        // dual-image adapters must be caught before the plain region write, which would skip the
        // active-copy check.
        if (choice.source.callback) return update_nvram_by_callback(port.get(), fn, handle, DisableReset, image);
        if (bk::nv_follows_active_copy(port->hw_info->device_id))
            return update_nvram_copy(port.get(), fn, handle, DisableReset, image, choice);
        return update_nvram_region(port.get(), fn, handle, DisableReset, image, choice.source.region);
    });
}

extern "C" SDStatusCode SDGetVpd(int Device, SD_UINT16 /*HbaDevPortNum*/, SD_UINT8* pBuffer, SD_UINT32* pBufferSize) {
    constexpr const char* fn = "SDGetVpd";
    return bk::port_entry(fn, Device, SD_ERR_DEVICE_NOT_FOUND, [&](const bk_port_ref& port, std::uint32_t handle) {
        if (pBuffer == nullptr || pBufferSize == nullptr || *pBufferSize == 0)
            return bk::refuse_invalid(fn, handle, "): Invalid parameter.");
        if (port->hw_info == nullptr) return SD_ERR_NOT_SUPPORTED;
        // Reading into a private image lets the adapter's full VPD size be requested even when the
        // caller's buffer is smaller. It starts out zeroed, so bytes a short region does not
        // supply are zero.
        std::vector<std::uint8_t> image(bk::vpd_image_bytes(port->hw_info->device_id));
        const SourceChoice choice = choose_source(port.get(), bk::NvOp::read_vpd, fn, handle);
        if (choice.status != SD_ERR_NONE) return choice.status;
        std::uint64_t st = bk::kDrvOk;
        std::size_t filled = image.size();
        if (choice.source.callback) {
            st = read_while_busy([&]() -> std::uint64_t {
                // Set anew on each attempt because bkfcapi_get_vpd overwrites it with the count it
                // copied.
                auto size = static_cast<std::uint32_t>(image.size());
                const auto s = bkfcapi_get_vpd(port.get(), image.data(), &size);
                filled = size;
                return s;
            });
        } else {
            const auto region = map_region(port.get(), choice.source.region);
            if (!region) {
                bk_trace_handle(bk::kDbgError, fn, handle, "): No such Region=", choice.source.region, 16);
                return SD_ERR_INVALID_PARAMETER;
            }
            const std::uint64_t size = std::min<std::uint64_t>(image.size(), region->size);
            st = read_while_busy([&] { return bkfcapi_read_flash(port.get(), image.data(), size, region->start); });
        }
        if (st != bk::kDrvOk) return bk::driver_failed(fn, handle, "): vmkMgmt callback failed. status=", st);
        // Limited by what was read and by the caller's capacity, so a small buffer receives the
        // beginning of the VPD.
        std::memcpy(pBuffer, image.data(), std::min<std::size_t>(filled, *pBufferSize));
        return SD_ERR_NONE;
    });
}

extern "C" SDStatusCode SDUpdateVpd(int Device, SD_UINT16 /*HbaDevPortNum*/, SD_UINT8* pBuffer,
                                    SD_UINT32* pBufferSize) {
    constexpr const char* fn = "SDUpdateVpd";
    return bk::port_entry(fn, Device, SD_ERR_DEVICE_NOT_FOUND, [&](const bk_port_ref& port, std::uint32_t handle) {
        if (pBuffer == nullptr || pBufferSize == nullptr || *pBufferSize == 0)
            return bk::refuse_invalid(fn, handle, "): Invalid parameter.");
        if (is_vport(*port.get())) return bk::refuse_vport(fn, handle);
        // bkfcapi_set_vpd would refuse these adapters too, but testing here gives the caller an
        // "unsupported" status instead of a driver failure.
        if (vpd_in_flash(*port.get())) return bk::refuse_unsupported(fn, handle, "): Adapter not supported.");
        if (const auto st = bkfcapi_set_vpd(port.get(), pBuffer, *pBufferSize); st != bk::kDrvOk)
            return bk::driver_failed(fn, handle, "): vmkMgmt callback failed. status=", st);
        return SD_ERR_NONE;
    });
}

// The port is resolved although the value comes entirely from `pNVRam`, so an image cannot be
// queried without a valid device. On a refusal the status code is returned in place of the value.
extern "C" SD_UINT32 SDGetVariableValue(int Device, void* pNVRam, EnumNVRAMVar parmNumber) {
    constexpr const char* fn = "SDGetVariableValue";
    return bk::port_entry(fn, Device, SD_ERR_DEVICE_NOT_FOUND, [&](const bk_port_ref&, std::uint32_t handle) {
        if (pNVRam == nullptr) return bk::refuse_invalid(fn, handle, "): Invalid parameter.");
        return bkfcapi_get_nvram_param(static_cast<const std::uint8_t*>(pNVRam), parmNumber);
    });
}

// Changes the caller's image only; nothing reaches the adapter until SDUpdateNVRam is called with
// it, and that call also renews the checksum. Several parameters can thus be set and written
// together.
extern "C" SDStatusCode SDSetVariableValue(int Device, void* pNVRam, EnumNVRAMVar parmNumber, SD_UINT32 dwSetValue) {
    constexpr const char* fn = "SDSetVariableValue";
    return bk::port_entry(fn, Device, SD_ERR_DEVICE_NOT_FOUND, [&](const bk_port_ref&, std::uint32_t handle) {
        if (pNVRam == nullptr) return bk::refuse_invalid(fn, handle, "): Invalid parameter.");
        const auto st = bkfcapi_set_nvram_param(static_cast<std::uint8_t*>(pNVRam), parmNumber, dwSetValue);
        if (st != bk::kDrvOk) return bk::driver_failed(fn, handle, "): set nvram param failed. status=", st);
        return SD_ERR_NONE;
    });
}

// Requests the reset without writing anything, which suits a caller that updated NVRAM with the
// reset disabled and now wants it to happen.
extern "C" SDStatusCode SDReloadNvramAndInitFw(int Device, SD_UINT16 /*HbaDevPortNum*/) {
    constexpr const char* fn = "SDReloadNvramAndInitFw";
    return bk::port_entry(fn, Device, SD_ERR_DEVICE_NOT_FOUND, [&](const bk_port_ref& port, std::uint32_t handle) {
        if (is_vport(*port.get())) return bk::refuse_vport(fn, handle);
        return bk::reset_region(port.get(), fn, handle, kNvramRegionForReset);
    });
}
