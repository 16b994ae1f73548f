// Fuzzes the iSCSI configuration steps that need no device: a factory
// defaults / parameters record, a board configuration image and a
// parameters region, each of a size and contents from the input, for each
// family (K4X, Wenna, Drusa), go through
// - the factory-defaults check (factory_defaults_valid and the exported
//   IsIscsiFactoryDefaultsValid / IsWennaIscsiFactoryDefaultsValid) and the
//   parameters log (log_parameters, IsIscsiParametersValid and the Wenna
//   form);
// - the derivations (derive_iqns, derive_macs and their exported forms),
//   board_mac, iqn_text and stored_iqn;
// - the record checksums (factory_defaults_checksum / _sum,
//   parameters_checksum / _sum and the exported Compute / Validate forms)
//   and the board's own checksum check (board_checksum_valid);
// - the boot-mode reader (read_boot_mode) with a port index from the input;
// - what the area updates apply to the images the data files built: the
//   sealing steps (seal_factory_defaults, seal_parameters) and the control
//   block made from the factory defaults (populate_control_block) into an
//   image of 34,272 to 34,335 bytes.
//
// What must hold:
// - a record under 6176 bytes (2048 for the parameters steps) or a board
//   under its family's image (4096 K4X, 20480 Wenna and Drusa) is refused:
//   the check answers false, the derivations answer false and write nothing;
//   nothing is read or written past the buffers (exact-size heap buffers,
//   for ASan);
// - the factory-defaults check answers true exactly when the signature is
//   0x5555AAAA and the SSVID/SSDID at 24/26 equal the board's (K4X 416/418,
//   Wenna and Drusa 6160/6162); the exported forms agree; the parameters
//   forms answer 1 and change nothing;
// - derive_iqns changes only the four 224-byte IQN fields (at 288 + 768 n),
//   each becoming "iqn.2000-04.com.brenik:cna.<MAC>.<4|4s|5|5s>" zero-padded,
//   MAC the lower-case hex of board MAC entry 4 (blocks 0-1) or 5 (blocks
//   2-3) in reverse byte order (table at 2048 K4X, 1024 Wenna and Drusa, 8
//   bytes an entry), and stored_iqn reads that text back; derive_macs
//   changes only bytes 464-469 and 1488-1493, to those MACs; the board is
//   never changed;
// - the checksum routines sum whole words only, change nothing but their
//   checksum field (bytes 4-7, or 2046-2047) when the image holds it, and
//   the value they return, stored there, makes the sum 0; the exported
//   forms agree with the span ones;
// - board_checksum_valid answers false for a short board; for K4X true
//   exactly when dword 1023 is 0 or the 1024 dwords sum to 0, the board
//   unchanged; for Wenna and Drusa true exactly when the 5120 dwords sum to
//   0, with dword 7 (and nothing else) set so that they do, so a second call
//   answers true;
// - read_boot_mode answers status 0, flags 0xFF00 and mode 0xFF for a port
//   outside 1-4; else 36 when the region does not hold the word at
//   944 + 1024 (port - 1), or 0 with that word as the flags and its high
//   byte, capped at 4, as the mode.
//
// - sealing answers 13 for a short record or board and for factory
//   defaults the check refuses, nothing changed; else 0, the record as the
//   derivations leave it with the checksum field making its words sum to 0,
//   nothing past the record changed (never 14: the stored checksum holds);
// - populate_control_block answers true exactly when the record holds 3104
//   bytes and the image 34,304; then record bytes 32-1567 are at 0 and
//   1568-3103 at 32768 and nothing else changed; else nothing changed.
//
// Input: [control][record size LE16][board size LE16][region size LE16]
// [record seed][board seed][region seed][port][entry][block] then patches
// [selector][offset LE16][length][bytes]. Control bits 0-1 pick the family
// (K4X, Wenna, Drusa, K4X); bit 2 stores the signature in the record; bit 3
// copies the board's subsystem ids into the record; bit 4 makes the board's
// own checksum hold. Sizes are taken modulo 0x2001 (record), 0x6001 (board)
// and 0x1201 (region); byte i of a buffer is seed + i * (seed | 1) before the
// patches. A patch's selector bits 0-1 pick the buffer (record, board,
// region, none); bytes past a buffer are dropped. The control bits apply
// after the patches.
#include "iscsiconfigs_internal.h"

#include "morix/iscsiconfigs.h"
#include "morix/ossimpl.h"

#include "fuzz_input.h"
#include "fuzz_sim_host.h"

#include <stdlib.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

namespace {

using fuzz_input::le16;
using fuzz_input::one_of;
using fuzz_input::require;
using Bytes = std::vector<std::uint8_t>;
using morix::ConvergedFamily;
namespace is = morix::iscsi;

constexpr std::size_t kHeader = 1 + 2 + 2 + 2 + 1 + 1 + 1 + 1 + 1 + 1;
constexpr std::size_t kMaxRecord = 0x2000;
constexpr std::size_t kMaxBoard = 0x6000;
constexpr std::size_t kMaxRegion = 0x1200;

// The layouts as the records and board configuration describe them.
constexpr std::size_t kRecord = 6176;
constexpr std::size_t kParameters = 2048;
constexpr std::uint32_t kSignature = 0x5555AAAA;
constexpr std::size_t kSsvid = 24;
constexpr std::size_t kSsdid = 26;
constexpr std::size_t kIqnField = 224;
constexpr std::array<std::size_t, 4> kIqnAt = {288, 1056, 1824, 2592};
constexpr std::array<unsigned, 4> kIqnEntry = {4, 4, 5, 5};
constexpr std::array<const char*, 4> kIqnSuffix = {"4", "4s", "5", "5s"};
constexpr std::size_t kPort1Mac = 464;
constexpr std::size_t kPort2Mac = 1488;
constexpr std::size_t kMacSize = 6;
constexpr std::size_t kFactoryChecksum = 4;
constexpr std::size_t kParametersChecksum = 2046;
constexpr std::size_t kFlags = 944;
constexpr std::size_t kPortBlock = 1024;

struct Board {
    std::size_t image;
    std::size_t ssvid;
    std::size_t ssdid;
    std::size_t mac_table;
    std::size_t checksum;  // the dword that makes the image's dwords sum to 0
};
constexpr Board kK4x = {4096, 416, 418, 2048, 1023 * 4};
constexpr Board kWenna = {20480, 6160, 6162, 1024, 7 * 4};
constexpr std::size_t kMacEntry = 8;
constexpr unsigned kMacEntries = 16;

const Board& board_of(ConvergedFamily family) { return family == ConvergedFamily::k4x ? kK4x : kWenna; }

std::uint16_t load16(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

std::uint32_t load32(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16) | std::uint32_t{b[at + 3]} << 24;
}

void store32(std::span<std::uint8_t> b, std::size_t at, std::uint32_t v) {
    for (std::size_t i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

void store16(std::span<std::uint8_t> b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

// The whole 32-bit words below `end` summed.
std::uint32_t sum32(std::span<const std::uint8_t> b, std::size_t end) {
    std::uint32_t sum = 0;
    for (std::size_t at = 0; at + 4 <= std::min(end, b.size()); at += 4) sum += load32(b, at);
    return sum;
}

std::uint16_t sum16(std::span<const std::uint8_t> b) {
    std::uint16_t sum = 0;
    for (std::size_t at = 0; at + 2 <= b.size(); at += 2) sum = static_cast<std::uint16_t>(sum + load16(b, at));
    return sum;
}

bool outside(std::size_t at, std::size_t from, std::size_t length) { return at < from || at >= from + length; }

// Whether the bytes of `after` differ from `before` only inside the ranges.
bool changed_only(const Bytes& before, const Bytes& after, std::initializer_list<std::array<std::size_t, 2>> ranges) {
    if (before.size() != after.size()) return false;
    for (std::size_t i = 0; i < before.size(); ++i) {
        if (before[i] == after[i]) continue;
        if (std::all_of(ranges.begin(), ranges.end(), [&](const auto& r) { return outside(i, r[0], r[1]); }))
            return false;
    }
    return true;
}

Bytes pattern(std::size_t size, std::uint8_t seed) {
    Bytes out(size);
    for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>(seed + i * (seed | 1u));
    return out;
}

void apply_patches(Bytes& buffer, unsigned which, fuzz_input::Reader patches) {
    while (patches.left() >= 4) {
        const Bytes head = patches.take(4);
        const Bytes bytes = patches.take(head[3]);
        if ((head[0] & 3u) != which) continue;
        const std::size_t at = le16(head.data() + 1);
        for (std::size_t i = 0; i < bytes.size() && at + i < buffer.size(); ++i) buffer[at + i] = bytes[i];
    }
}

bool board_holds(ConvergedFamily family, const Bytes& board) { return board.size() >= board_of(family).image; }

// MAC entry `entry` in address order: the table keeps the octets reversed.
std::array<std::uint8_t, kMacSize> expected_mac(ConvergedFamily family, const Bytes& board, unsigned entry) {
    std::array<std::uint8_t, kMacSize> mac{};
    const std::size_t at = board_of(family).mac_table + entry * kMacEntry;
    for (std::size_t i = 0; i < kMacSize; ++i) mac[i] = board[at + kMacSize - 1 - i];
    return mac;
}

std::string expected_iqn(const std::array<std::uint8_t, kMacSize>& mac, const char* suffix) {
    std::string text = "iqn.2000-04.com.brenik:cna.";
    char octet[3];
    for (const std::uint8_t b : mac) {
        std::snprintf(octet, sizeof octet, "%02x", b);
        text += octet;
    }
    return text + "." + suffix;
}

void check_validity(ConvergedFamily family, const Bytes& record, const Bytes& board) {
    const Board& layout = board_of(family);
    const Bytes r(record), b(board);
    const bool full = record.size() >= kRecord && board_holds(family, board);
    const bool expected = full && load32(record, 0) == kSignature &&
                          load16(record, kSsvid) == load16(board, layout.ssvid) &&
                          load16(record, kSsdid) == load16(board, layout.ssdid);
    require(is::factory_defaults_valid(family, r, b) == expected);
    is::log_parameters(family, r, b);
    require(r == record && b == board);
    if (full) {
        const auto* defaults = reinterpret_cast<const iSCSI_Factory_Defaults*>(r.data());
        const std::uint32_t exported = family == ConvergedFamily::k4x
                                           ? IsIscsiFactoryDefaultsValid(defaults, b.data())
                                           : IsWennaIscsiFactoryDefaultsValid(defaults, b.data());
        require(exported == (expected ? 1u : 0u));
    }
    if (record.size() >= kParameters && board_holds(family, board)) {
        const auto* parameters = reinterpret_cast<const iscsi_parameters*>(r.data());
        require((family == ConvergedFamily::k4x ? IsIscsiParametersValid(parameters, b.data())
                                                : IsWennaIscsiParametersValid(parameters, b.data())) == 1);
    }
    require(r == record && b == board);
}

void check_iqns(ConvergedFamily family, const Bytes& record, const Bytes& board) {
    Bytes r(record);
    const Bytes b(board);
    const bool full = record.size() >= kRecord && board_holds(family, board);
    require(is::derive_iqns(family, r, b) == full);
    require(b == board);
    if (!full) {
        require(r == record);
        // A record without the whole field has no IQN in it.
        for (std::size_t block = 0; block < kIqnAt.size(); ++block)
            if (record.size() < kIqnAt[block] + kIqnField)
                require(is::stored_iqn(r, static_cast<unsigned>(block)).empty());
        return;
    }
    require(changed_only(
        record, r, {{kIqnAt[0], kIqnField}, {kIqnAt[1], kIqnField}, {kIqnAt[2], kIqnField}, {kIqnAt[3], kIqnField}}));
    for (std::size_t block = 0; block < kIqnAt.size(); ++block) {
        const std::string text = expected_iqn(expected_mac(family, board, kIqnEntry[block]), kIqnSuffix[block]);
        for (std::size_t i = 0; i < kIqnField; ++i)
            require(r[kIqnAt[block] + i] == (i < text.size() ? static_cast<std::uint8_t>(text[i]) : 0));
        require(is::stored_iqn(r, static_cast<unsigned>(block)) == text);
    }
    // The exported forms over the whole record.
    Bytes exported(record);
    auto* defaults = reinterpret_cast<iSCSI_Factory_Defaults*>(exported.data());
    if (family == ConvergedFamily::k4x)
        DeriveIqnInfoFromBrdConfig(defaults, b.data());
    else
        DeriveIqnInfoFromWennaBrdConfig(defaults, b.data());
    require(exported == r && b == board);
}

void check_macs(ConvergedFamily family, const Bytes& record, const Bytes& board) {
    Bytes r(record);
    const Bytes b(board);
    const bool full = record.size() >= kParameters && board_holds(family, board);
    require(is::derive_macs(family, r, b) == full);
    require(b == board);
    if (!full) {
        require(r == record);
        return;
    }
    require(changed_only(record, r, {{kPort1Mac, kMacSize}, {kPort2Mac, kMacSize}}));
    const auto port1 = expected_mac(family, board, 4);
    const auto port2 = expected_mac(family, board, 5);
    require(std::equal(port1.begin(), port1.end(), r.begin() + kPort1Mac));
    require(std::equal(port2.begin(), port2.end(), r.begin() + kPort2Mac));
    Bytes exported(record);
    auto* parameters = reinterpret_cast<iscsi_parameters*>(exported.data());
    if (family == ConvergedFamily::k4x)
        DeriveMacIscsiMacAddressesFromBrdConfig(parameters, b.data());
    else
        DeriveWennaMacIscsiMacAddressesFromBrdConfig(parameters, b.data());
    require(exported == r && b == board);
}

void check_board_mac(ConvergedFamily family, const Bytes& record, const Bytes& board, unsigned entry, unsigned block) {
    const Bytes b(board);
    const is::Mac mac = is::board_mac(family, b, entry);
    if (entry < kMacEntries && board_holds(family, board)) {
        const auto expected = expected_mac(family, board, entry);
        require(std::equal(expected.begin(), expected.end(), mac.begin()));
        require(is::iqn_text(mac, kIqnSuffix[block % 4]) == expected_iqn(expected, kIqnSuffix[block % 4]));
    }
    require(b == board);
    // A block past the four has no IQN.
    const Bytes r(record);
    if (block >= kIqnAt.size()) require(is::stored_iqn(r, block).empty());
    require(r == record);
}

// An empty vector has no data pointer, and the exported forms answer a null
// image as no image at all; they are compared over records of a byte or more.
void check_factory_checksum(const Bytes& record) {
    const auto length = static_cast<std::uint32_t>(record.size());
    const Bytes stored(record);
    require(is::factory_defaults_sum(stored) == sum32(record, record.size()));
    if (record.empty()) {
        require(ValidateIscsiFactoryDefaultsChecksum(nullptr, 0) == 0xFFFFFFFFu);
        return;
    }
    require(ValidateIscsiFactoryDefaultsChecksum(stored.data(), length) == sum32(record, record.size()));
    require(ValidateWennaIscsiFactoryDefaultsChecksum(stored.data(), length) == sum32(record, record.size()));
    Bytes image(record);
    const std::uint32_t value = is::factory_defaults_checksum(image);
    const bool holds = record.size() >= kFactoryChecksum + 4;
    require(changed_only(record, image, {{kFactoryChecksum, holds ? 4u : 0u}}));
    if (holds) require(load32(image, kFactoryChecksum) == 0);
    require(value == 0u - sum32(image, image.size()));
    Bytes exported(record), wenna(record);
    require(ComputeIscsiFactoryDefaultsChecksum(exported.data(), length) == value && exported == image);
    require(ComputeWennaIscsiFactoryDefaultsChecksum(wenna.data(), length) == value && wenna == image);
    if (holds) {
        store32(image, kFactoryChecksum, value);
        require(is::factory_defaults_sum(image) == 0);
        require(ValidateIscsiFactoryDefaultsChecksum(image.data(), length) == 0);
    }
}

void check_parameters_checksum(const Bytes& record) {
    const auto length = static_cast<std::uint32_t>(record.size());
    const Bytes stored(record);
    require(is::parameters_sum(stored) == sum16(record));
    if (record.empty()) {
        require(ValidateIscsiParametersChecksum(nullptr, 0) == 0xFFFFFFFFu);
        return;
    }
    require(ValidateIscsiParametersChecksum(stored.data(), length) == sum16(record));
    Bytes image(record);
    const std::uint16_t value = is::parameters_checksum(image);
    const bool holds = record.size() >= kParametersChecksum + 2;
    require(changed_only(record, image, {{kParametersChecksum, holds ? 2u : 0u}}));
    if (holds) require(load16(image, kParametersChecksum) == 0);
    require(value == static_cast<std::uint16_t>(0u - sum16(image)));
    Bytes exported(record);
    require(ComputeIscsiParametersChecksum(exported.data(), length) == value && exported == image);
    if (holds) {
        store16(image, kParametersChecksum, value);
        require(is::parameters_sum(image) == 0);
        require(ValidateIscsiParametersChecksum(image.data(), length) == 0);
    }
}

void check_board_checksum(ConvergedFamily family, const Bytes& board) {
    const Board& layout = board_of(family);
    Bytes b(board);
    const bool valid = is::board_checksum_valid(family, b);
    if (!board_holds(family, board)) {
        require(!valid && b == board);
        return;
    }
    if (family == ConvergedFamily::k4x) {
        require(valid == (load32(board, layout.checksum) == 0 || sum32(board, layout.image) == 0));
        require(b == board);
        return;
    }
    require(valid == (sum32(board, layout.image) == 0));
    require(changed_only(board, b, {{layout.checksum, 4}}));
    require(sum32(b, layout.image) == 0);
    require(is::board_checksum_valid(family, b));
}

void check_boot_mode(const Bytes& region, int port) {
    const Bytes r(region);
    const is::BootMode read = is::read_boot_mode(r, port);
    require(r == region);
    require(one_of(read.status, {0, ISCSI_REGION_TOO_SHORT}));
    if (port < 1 || port > 4) {
        require(read.status == 0 && read.flags == 0xFF00 && read.mode == 0xFF);
        return;
    }
    const std::size_t at = kFlags + kPortBlock * static_cast<std::size_t>(port - 1);
    if (at + 2 > region.size()) {
        require(read.status == ISCSI_REGION_TOO_SHORT);
        return;
    }
    const std::uint16_t flags = load16(region, at);
    require(read.status == 0 && read.flags == flags);
    require(read.mode == std::min(flags >> 8, 4));
}

void check_seal_defaults(ConvergedFamily family, const Bytes& record, const Bytes& board) {
    const Board& layout = board_of(family);
    Bytes image(record);
    const Bytes b(board);
    const bool valid = record.size() >= kRecord && board_holds(family, board) && load32(record, 0) == kSignature &&
                       load16(record, kSsvid) == load16(board, layout.ssvid) &&
                       load16(record, kSsdid) == load16(board, layout.ssdid);
    const std::uint32_t sealed = is::seal_factory_defaults(family, image, b);
    require(b == board);
    if (!valid) {
        require(sealed == 13 && image == record);
        return;
    }
    require(sealed == 0);
    Bytes derived(record);
    require(is::derive_iqns(family, std::span(derived).first(kRecord), b));
    store32(derived, kFactoryChecksum, load32(image, kFactoryChecksum));
    require(derived == image);
    require(sum32(image, kRecord) == 0);
}

void check_seal_parameters(ConvergedFamily family, const Bytes& record, const Bytes& board) {
    Bytes image(record);
    const Bytes b(board);
    const std::uint32_t sealed = is::seal_parameters(family, image, b);
    require(b == board);
    if (record.size() < kParameters || !board_holds(family, board)) {
        require(sealed == 13 && image == record);
        return;
    }
    require(sealed == 0);
    require(changed_only(record, image, {{kPort1Mac, kMacSize}, {kPort2Mac, kMacSize}, {kParametersChecksum, 2}}));
    const auto port1 = expected_mac(family, board, 4);
    const auto port2 = expected_mac(family, board, 5);
    require(std::equal(port1.begin(), port1.end(), image.begin() + kPort1Mac));
    require(std::equal(port2.begin(), port2.end(), image.begin() + kPort2Mac));
    require(sum16(std::span<const std::uint8_t>(image).first(kParameters)) == 0);
}

void check_populate(const Bytes& record, std::size_t block_size, std::uint8_t seed) {
    constexpr std::size_t kPortBlockBytes = 1536;
    constexpr std::size_t kPort2Block = 32768;
    const Bytes before = pattern(block_size, seed);
    Bytes image(before);
    const Bytes r(record);
    const bool fits = record.size() >= 32 + 2 * kPortBlockBytes && block_size >= kPort2Block + kPortBlockBytes;
    require(is::populate_control_block(r, image) == fits);
    require(r == record);
    if (!fits) {
        require(image == before);
        return;
    }
    require(changed_only(before, image, {{0, kPortBlockBytes}, {kPort2Block, kPortBlockBytes}}));
    require(std::equal(record.begin() + 32, record.begin() + 32 + kPortBlockBytes, image.begin()));
    require(std::equal(record.begin() + 32 + kPortBlockBytes, record.begin() + 32 + 2 * kPortBlockBytes,
                       image.begin() + kPort2Block));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static char root[] = "/tmp/fuzz-iscsi-XXXXXX";
    fuzz_sim_host::private_quiet_root(root);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < kHeader) return 0;
    const std::uint8_t control = data[0];
    constexpr std::array<ConvergedFamily, 4> kFamilies = {ConvergedFamily::k4x, ConvergedFamily::wenna,
                                                          ConvergedFamily::drusa, ConvergedFamily::k4x};
    const ConvergedFamily family = kFamilies[control & 3u];
    const Board& layout = board_of(family);
    const fuzz_input::Reader patches(data + kHeader, size - kHeader);

    Bytes record = pattern(le16(data + 1) % (kMaxRecord + 1), data[7]);
    Bytes board = pattern(le16(data + 3) % (kMaxBoard + 1), data[8]);
    Bytes region = pattern(le16(data + 5) % (kMaxRegion + 1), data[9]);
    apply_patches(record, 0, patches);
    apply_patches(board, 1, patches);
    apply_patches(region, 2, patches);
    if ((control & 0x04u) != 0 && record.size() >= 4) store32(record, 0, kSignature);
    if ((control & 0x08u) != 0 && record.size() >= kSsdid + 2 && board_holds(family, board)) {
        store16(record, kSsvid, load16(board, layout.ssvid));
        store16(record, kSsdid, load16(board, layout.ssdid));
    }
    if ((control & 0x10u) != 0 && board_holds(family, board)) {
        store32(board, layout.checksum, 0);
        store32(board, layout.checksum, 0u - sum32(board, layout.image));
    }
    const int port = static_cast<std::int8_t>(data[10]);

    check_validity(family, record, board);
    check_iqns(family, record, board);
    check_macs(family, record, board);
    check_board_mac(family, record, board, data[11] % 32u, data[12] % 8u);
    check_factory_checksum(record);
    check_parameters_checksum(record);
    check_board_checksum(family, board);
    check_boot_mode(region, port);
    check_seal_defaults(family, record, board);
    check_seal_parameters(family, record, board);
    check_populate(record, 34304 - 32 + data[12] % 64u, data[9]);
    return 0;
}
