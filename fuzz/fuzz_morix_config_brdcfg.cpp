// Fuzzes the board configuration (region 0x71) and feature configuration
// steps that need no device: an image as read and an image as built, each of
// a size and contents from the input, go through
// - the pure check-and-edit step of the four region 0x71 updates (K4X with
//   the identity check, K4X with the magic number check, Wenna, Drusa);
// - the exported checksum routines (ComputeBrdConfigChecksum,
//   ValidateBrdConfigChecksum, ValidateWennaBrdConfigChecksum,
//   ComputeFeatureConfigAreaChecksum) and the span forms word_checksum and
//   wenna_checksum_error, with a size and a checksum place from the input;
// - the personality readers and steps (personality_of, change_option_of,
//   apply_request, change_plan, change_done_text);
// - both Duv board-config version readers (GetAdapterDuvBrdCfgVersionEx
//   and GetAdapterDuvBrdCfgVersion of an adapter's image,
//   GetDuvBrdCfgVersionFromFile and take_file_version of a file's) and the
//   shared duv_board_config_version.
//
// What must hold:
// - check_and_edit answers 36 exactly when either image is shorter than the
//   family's (4096 bytes K4X, 20480 Wenna and Drusa); else 5 when the
//   built image does not fit the adapter (K4X: memory type dword 124, then
//   for the identity variant dwords 95 and 101-107; Wenna and Drusa: SSID
//   dwords 1536-1543), 13 when the magic variant's image lacks 0x12345678
//   at dword 74, else 0 (never 14: the step stores the checksum itself).
//   On a refusal no bytes come back. On 0 the result has the built image's
//   size and bytes except the adapter's MAC entries (K4X entries 0-7 at
//   2048, Wenna and Drusa all 16 at 1024, from the image read) and the
//   checksum dword (K4X 1023, Wenna and Drusa 7), and the family image's
//   dwords sum to 0 (1024 K4X, 5120 Wenna and Drusa);
// - the checksum routines change nothing but their checksum place; the
//   value they return, stored, makes the covered words sum to 0; a second
//   validation after a first one answers 0; nothing is read or written past
//   the buffers (exact-size heap buffers, for ASan), also where the span is
//   shorter than the size named;
// - personality_of answers 36 under 256 bytes, else byte 4;
//   change_option_of 36 up to 64 bytes, else bit 4 of byte 64;
//   apply_request leaves the image untouched unless it answers 0 (800 for a
//   code other than 2, 36 under 256 bytes), and on 0 changes only the
//   control word (as the request asks: 0 clears bit 0, 1 sets it, 3 sets bit
//   4, 4 sets both, others keep it) and the checksum word, the 64 words
//   summing to 0; change_plan answers 802 for an option other than 1, 803
//   when the personality already is the request, else 0; the success text
//   takes exactly "%u" then "%s";
// - the Duv readers answer 22 for an image under 8 bytes or whose first
//   little-endian word is not "_TL_" (0x5F4C545F), the record untouched;
//   else 0 with the version (bytes 7, 6, 5, 4) in their own four bytes of
//   the record and nothing else of it changed; the whole-image readers agree
//   with the sized one on the image's first bytes.
//
// Input: [control][read size LE24][built size LE24][read seed][built seed]
// [code][request][option][current byte][chip word LE16][place LE24]
// [checksum size LE24] then patches [selector][offset LE16][length][bytes].
// Control bits 0-1 pick the update (K4X identity, K4X magic, Wenna,
// Drusa); bit 2 builds the built image from the read one (so that its
// identity fits unless a patch changes it); bit 3 puts the magic number in
// the built image; bit 4 puts "_TL_" at the start of the read image. Sizes
// are taken modulo 0x24001; byte i of an image is seed + i * (seed | 1) before
// the patches. A patch's selector bit 0 picks the image (0 read, 1 built),
// bits 1-2 are bits 16-17 of its offset; bytes past an image are dropped.
#include "brdcfg_internal.h"
#include "payloadfiles_internal.h"
#include "personality_internal.h"

#include "morix/brdcfg.h"
#include "morix/brdcfgupdate.h"
#include "morix/payloadfiles.h"
#include "morix/personality.h"
#include "ossimpl_internal.h"

#include "fuzz_input.h"
#include "fuzz_sim_host.h"

#include <stdlib.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace {

using fuzz_input::le16;
using fuzz_input::le24;
using fuzz_input::one_of;
using fuzz_input::require;
using Bytes = std::vector<std::uint8_t>;
using morix::brdcfg::UpdateKind;

constexpr std::uint32_t kMaxSize = 0x24000;  // past the 128 KiB Duv image
constexpr std::size_t kHeader = 1 + 3 + 3 + 1 + 1 + 1 + 1 + 1 + 1 + 2 + 3 + 3;

// The layouts as the board configuration describes them.
namespace k4x {
constexpr std::size_t kImage = 4096;
constexpr std::size_t kMagic = 74 * 4;
constexpr std::uint32_t kMagicNumber = 0x12345678;
constexpr std::size_t kMemoryType = 124 * 4;
constexpr std::array<std::size_t, 8> kIdentity = {95 * 4,  101 * 4, 102 * 4, 103 * 4,
                                                  104 * 4, 105 * 4, 106 * 4, 107 * 4};
constexpr std::size_t kMacTable = 2048;
constexpr std::size_t kKeptEntries = 8;
constexpr std::size_t kChecksum = 1023 * 4;
}  // namespace k4x
namespace wenna {
constexpr std::size_t kImage = 20480;
constexpr std::size_t kSsid = 1536 * 4;
constexpr std::size_t kSsids = 8;
constexpr std::size_t kMacTable = 1024;
constexpr std::size_t kKeptEntries = 16;
constexpr std::size_t kChecksum = 7 * 4;
}  // namespace wenna
constexpr std::size_t kMacEntry = 8;

constexpr std::uint32_t kDuvSignature = 0x5F4C545F;  // "_TL_"
constexpr std::uint8_t kMarker = 0xA5;

std::uint32_t load32(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16) | std::uint32_t{b[at + 3]} << 24;
}

void store32(std::span<std::uint8_t> b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

// The word at `at`, bytes past the span counted as 0.
std::uint32_t padded_word(std::span<const std::uint8_t> b, std::size_t at) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4 && at + i < b.size(); ++i) v |= std::uint32_t{b[at + i]} << (8 * i);
    return v;
}

// The words starting below `end` (and inside the span) summed.
std::uint32_t word_sum(std::span<const std::uint8_t> b, std::size_t end) {
    std::uint32_t sum = 0;
    for (std::size_t at = 0; at < end && at < b.size(); at += 4) sum += padded_word(b, at);
    return sum;
}

Bytes pattern(std::size_t size, std::uint8_t seed) {
    Bytes out(size);
    for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>(seed + i * (seed | 1u));
    return out;
}

// The patches of one image laid over it; bytes past it are dropped.
void apply_patches(Bytes& image, int which, fuzz_input::Reader patches) {
    while (patches.left() >= 4) {
        const Bytes head = patches.take(4);
        const Bytes bytes = patches.take(head[3]);
        if ((head[0] & 1) != which) continue;
        const std::size_t at = std::size_t{le16(head.data() + 1)} | std::size_t{(head[0] >> 1) & 0x3u} << 16;
        for (std::size_t i = 0; i < bytes.size() && at + i < image.size(); ++i) image[at + i] = bytes[i];
    }
}

bool outside(std::size_t at, std::size_t from, std::size_t length) { return at < from || at >= from + length; }

// What the update must answer, from the layouts alone.
std::uint32_t expected_update(UpdateKind kind, const Bytes& current, const Bytes& built) {
    const bool is_k4x = kind == UpdateKind::k4x_identity || kind == UpdateKind::k4x_magic;
    const std::size_t image = is_k4x ? k4x::kImage : wenna::kImage;
    if (current.size() < image || built.size() < image) return REGION_READ_FAILED;
    if (!is_k4x) {
        for (std::size_t n = 0; n < wenna::kSsids; ++n)
            if (load32(built, wenna::kSsid + 4 * n) != load32(current, wenna::kSsid + 4 * n)) return 5;
        return 0;
    }
    if (load32(built, k4x::kMemoryType) != load32(current, k4x::kMemoryType)) return 5;
    if (kind == UpdateKind::k4x_magic) return load32(built, k4x::kMagic) == k4x::kMagicNumber ? 0 : 13;
    for (const std::size_t at : k4x::kIdentity)
        if (load32(built, at) != load32(current, at)) return 5;
    return 0;
}

void check_update(UpdateKind kind, const Bytes& current, const Bytes& built) {
    // Exact-size heap copies: a read past either image is ASan's to see.
    const Bytes now(current), file(built);
    const morix::brdcfg::Edited edited = morix::brdcfg::check_and_edit(kind, now, file, 1);
    require(now == current && file == built);
    require(edited.status == expected_update(kind, current, built));
    if (edited.status != 0) {
        require(edited.region.empty());
        return;
    }
    const bool is_k4x = kind == UpdateKind::k4x_identity || kind == UpdateKind::k4x_magic;
    const std::size_t image = is_k4x ? k4x::kImage : wenna::kImage;
    const std::size_t table = is_k4x ? k4x::kMacTable : wenna::kMacTable;
    const std::size_t kept = (is_k4x ? k4x::kKeptEntries : wenna::kKeptEntries) * kMacEntry;
    const std::size_t checksum = is_k4x ? k4x::kChecksum : wenna::kChecksum;
    const Bytes& out = edited.region;
    require(out.size() == built.size());
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (!outside(i, checksum, 4)) continue;
        require(out[i] == (outside(i, table, kept) ? built[i] : current[i]));
    }
    require(word_sum(out, image) == 0);
}

// The exported K4X checksum pair over an exact-size copy of `image`.
void check_k4x_checksums(const Bytes& image) {
    const auto size = static_cast<std::uint32_t>(image.size());
    Bytes before(image);
    require(ValidateBrdConfigChecksum(before.data(), size) ==
            (size >= k4x::kImage && load32(before, k4x::kChecksum) == 0 ? 0 : word_sum(before, size / 4 * 4)));
    require(before == image);
    Bytes buffer(image);
    const std::uint32_t sum = ComputeBrdConfigChecksum(buffer.data(), size);
    const bool holds = size >= k4x::kImage;
    for (std::size_t i = 0; i < size; ++i)
        require(holds && !outside(i, k4x::kChecksum, 4) ? buffer[i] == 0 : buffer[i] == image[i]);
    if (holds) {
        store32(buffer, k4x::kChecksum, sum);
        require(ValidateBrdConfigChecksum(buffer.data(), size) == 0);
    } else {
        require(sum + ValidateBrdConfigChecksum(buffer.data(), size) == 0);
    }
}

// The Wenna checksum and the feature area checksum: the caller's buffer
// holds every covered word and the place.
void check_word_checksums(const Bytes& image, std::uint32_t size, std::uint32_t place) {
    const std::size_t holds = std::max<std::size_t>((std::size_t{size} + 3) / 4 * 4, std::size_t{place} + 4);
    Bytes base(image);
    base.resize(holds, kMarker);
    const bool covered = place % 4 == 0 && place < size;

    Bytes wenna_buffer(base);
    ValidateWennaBrdConfigChecksum(wenna_buffer.data(), size, place);
    for (std::size_t i = 0; i < holds; ++i)
        if (outside(i, place, 4)) require(wenna_buffer[i] == base[i]);
    if (covered) require(word_sum(wenna_buffer, size) == 0);
    require(ValidateWennaBrdConfigChecksum(wenna_buffer.data(), size, place) == 0);

    Bytes area(base);
    const std::uint32_t stored = ComputeFeatureConfigAreaChecksum(area.data(), size, place);
    require(load32(area, place) == stored);
    require(area == wenna_buffer);
}

// The span forms: a span shorter than the size counts its missing bytes as
// 0 and holds the place only when it reaches past it.
void check_span_checksums(const Bytes& image, std::uint32_t size, std::uint32_t place) {
    Bytes buffer(image);
    const std::uint32_t returned = morix::brdcfg::word_checksum(buffer, size, place);
    const bool holds = std::size_t{place} + 4 <= buffer.size();
    for (std::size_t i = 0; i < buffer.size(); ++i)
        if (!holds || outside(i, place, 4)) require(buffer[i] == image[i]);
    if (holds) {
        require(load32(buffer, place) == returned);
        if (place % 4 == 0 && place < size) require(word_sum(buffer, size) == 0);
    }
    Bytes again(image);
    morix::brdcfg::wenna_checksum_error(again, place);
    if (std::size_t{place} + 4 <= again.size()) require(morix::brdcfg::wenna_checksum_error(again, place) == 0);
}

void check_personality(const Bytes& board, const Bytes& area, const std::uint8_t* args) {
    namespace pe = morix::personality;
    const std::uint8_t code = args[0], request = args[1], option = args[2], current = args[3];
    const std::uint16_t chip_word = le16(args + 4);

    const Bytes read_area(area);
    const pe::ByteRead personality = pe::personality_of(read_area);
    if (area.size() < FEATURE_CONFIG_AREA_SIZE)
        require(personality.status == REGION_READ_FAILED);
    else
        require(personality.status == 0 && personality.value == area[pe::kControl]);

    const Bytes read_board(board);
    const pe::ByteRead change = pe::change_option_of(read_board);
    if (board.size() <= pe::kOptionByte)
        require(change.status == REGION_READ_FAILED);
    else
        require(change.status == 0 && change.value == ((board[pe::kOptionByte] & pe::kOptionBit) != 0 ? 1 : 0));

    Bytes edited(area);
    const std::uint32_t status = pe::apply_request(code, edited, request);
    require(status == (code != BRDCFG_PERSONALITY_FIELD_CHANGEABLE ? PERSONALITY_NOT_FIELD_CHANGEABLE
                       : area.size() < FEATURE_CONFIG_AREA_SIZE    ? REGION_READ_FAILED
                                                                   : 0u));
    if (status != 0) {
        require(edited == area);
    } else {
        for (std::size_t i = 0; i < area.size(); ++i)
            if (outside(i, pe::kControl, 4) && outside(i, pe::kChecksum, 4)) require(edited[i] == area[i]);
        std::uint32_t control = load32(area, pe::kControl);
        if (request == 0) control &= ~1u;
        if (request == 1 || request == 4) control |= 1u;
        if (request == 3 || request == 4) control |= 0x10u;
        require(load32(edited, pe::kControl) == control);
        require(word_sum(edited, FEATURE_CONFIG_AREA_SIZE) == 0);
    }

    const std::uint32_t plan = pe::change_plan(option, current, request);
    require(plan == (option != WENNA_PERSONAILTY_USER_CHANGE_OPTION_ENABLE ? PERSONALITY_NOT_USER_CHANGEABLE
                     : current == request                                  ? PERSONALITY_ALREADY_SET
                                                                           : 0u));

    // The text goes to a formatter with the instance number and the model.
    const char* text = pe::change_done_text(request, chip_word);
    require(text != nullptr);
    const std::string_view done(text);
    const std::size_t number = done.find('%');
    require(number != std::string_view::npos && done.substr(number, 2) == "%u");
    const std::size_t model = done.find('%', number + 2);
    require(model != std::string_view::npos && done.substr(model, 2) == "%s");
    require(done.find('%', model + 2) == std::string_view::npos);
}

std::optional<std::array<std::uint8_t, 4>> expected_version(std::span<const std::uint8_t> image) {
    if (image.size() < 8 || load32(image, 0) != kDuvSignature) return std::nullopt;
    return std::array<std::uint8_t, 4>{image[7], image[6], image[5], image[4]};
}

DuvBrdCfgVersionRecord marked_record() {
    DuvBrdCfgVersionRecord record;
    std::memset(&record, kMarker, sizeof record);
    return record;
}

// The record after a reader: the version in `field` on 0, nothing else
// changed.
void check_record(std::uint32_t status, const DuvBrdCfgVersionRecord& record, const std::uint8_t* field,
                  const std::optional<std::array<std::uint8_t, 4>>& version) {
    require(status == (version ? 0u : DUV_BRDCFG_INVALID_IMAGE));
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&record);
    const std::size_t from = static_cast<std::size_t>(field - bytes);
    for (std::size_t i = 0; i < sizeof record; ++i) {
        if (version && !outside(i, from, 4))
            require(bytes[i] == (*version)[i - from]);
        else
            require(bytes[i] == kMarker);
    }
}

void check_duv(const Bytes& image) {
    const Bytes sized(image);
    const auto version = expected_version(sized);
    const auto shared = morix::duv_board_config_version(sized);
    require(shared == version);

    // A buffer of its own even when empty: a null image is the caller's
    // "nothing to read", answered 0.
    const auto exact = std::make_unique<std::uint8_t[]>(image.size());
    std::copy(image.begin(), image.end(), exact.get());
    DuvBrdCfgVersionRecord adapter = marked_record();
    const std::uint32_t ex =
        GetAdapterDuvBrdCfgVersionEx(exact.get(), static_cast<std::uint32_t>(image.size()), &adapter, 0);
    check_record(ex, adapter, adapter.AdapterVersion, version);

    DuvBrdCfgVersionRecord file = marked_record();
    check_record(morix::payload::take_file_version(sized, file), file, file.FileVersion, version);

    // The whole-image readers over the image cut or grown to 128 KiB.
    Bytes whole(image);
    whole.resize(DUV_BRDCFG_IMAGE_SIZE, kMarker);
    const auto whole_version = expected_version(whole);
    if (image.size() >= 8) require(whole_version == version);
    DuvBrdCfgVersionRecord from_adapter = marked_record();
    check_record(GetAdapterDuvBrdCfgVersion(whole.data(), &from_adapter, 0), from_adapter, from_adapter.AdapterVersion,
                 whole_version);
    DuvBrdCfgVersionRecord from_file = marked_record();
    check_record(GetDuvBrdCfgVersionFromFile(whole.data(), &from_file, 0), from_file, from_file.FileVersion,
                 whole_version);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static char root[] = "/tmp/fuzz-brdcfg-XXXXXX";
    fuzz_sim_host::private_quiet_root(root);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < kHeader) return 0;
    const std::uint8_t control = data[0];
    const auto kind = static_cast<UpdateKind>(control & 0x03u);
    const fuzz_input::Reader patches(data + kHeader, size - kHeader);

    Bytes current = pattern(le24(data + 1) % (kMaxSize + 1), data[7]);
    if ((control & 0x10u) != 0 && current.size() >= 4) store32(current, 0, kDuvSignature);
    apply_patches(current, 0, patches);
    Bytes built = pattern(le24(data + 4) % (kMaxSize + 1), data[8]);
    if ((control & 0x04u) != 0) std::copy_n(current.begin(), std::min(current.size(), built.size()), built.begin());
    if ((control & 0x08u) != 0 && built.size() >= k4x::kMagic + 4) store32(built, k4x::kMagic, k4x::kMagicNumber);
    apply_patches(built, 1, patches);

    const std::uint32_t place = le24(data + 15) % (kMaxSize + 1);
    const std::uint32_t sum_size = le24(data + 18) % (kMaxSize + 1);
    check_update(kind, current, built);
    check_k4x_checksums(current);
    check_word_checksums(current, sum_size, place);
    check_span_checksums(built, sum_size, place);
    check_personality(current, built, data + 9);
    check_duv(current);
    return 0;
}
