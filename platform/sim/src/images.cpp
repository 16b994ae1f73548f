#include "images.h"

#include "flash_layout.h"

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <optional>
#include <string_view>

namespace bksim {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kFirmwareRecordMagic = 0x40400003;
constexpr std::uint32_t kEdcCookie = 0x5555BBBB;
constexpr std::uint32_t kNvramId = 0x20514459;
constexpr std::size_t kNvramSize = 512;
constexpr std::size_t kGlobalNvramEdcStatus = 8;
constexpr std::size_t kVpdSize = 512;
constexpr std::uint32_t kFirmwareRecordAddress = 0x100000;

// Code types of expansion-ROM images.
constexpr std::uint8_t kCodeX86 = 0;
constexpr std::uint8_t kCodeFcode = 1;
constexpr std::uint8_t kCodeEfi = 3;

// Where the x86 image keeps the adapter's block behind the marker.
constexpr std::size_t kPcirOffset = 0x40;
constexpr std::size_t kMarkerOffset = 0x200;
constexpr std::string_view kMarker = "MEYDQ ";

void put16(std::span<std::uint8_t> b, std::size_t at, std::uint32_t v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void put32(std::span<std::uint8_t> b, std::size_t at, std::uint32_t v) {
    for (std::size_t i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void put32be(std::span<std::uint8_t> b, std::size_t at, std::uint32_t v) {
    for (std::size_t i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * (3 - i)));
}
std::uint32_t get16(std::span<const std::uint8_t> b, std::size_t at) { return b[at] | std::uint32_t{b[at + 1]} << 8; }
std::uint32_t get32(std::span<const std::uint8_t> b, std::size_t at) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i) v |= std::uint32_t{b[at + i]} << (8 * i);
    return v;
}
std::uint32_t get32be(std::span<const std::uint8_t> b, std::size_t at) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i) v = v << 8 | b[at + i];
    return v;
}
void put_text(Bytes& b, std::string_view text) { b.insert(b.end(), text.begin(), text.end()); }

std::uint16_t revision_of(const Version4& v) { return static_cast<std::uint16_t>(v[0] << 8 | v[1]); }

void store_checksum(std::span<std::uint8_t> b, std::size_t at, std::size_t from, std::size_t to);

// The default NVRAM image the boot code carries behind its marker: an NVRAM
// image without port names, the given subsystem ids at 504-507 (0x1F8 and
// 0x1FA, where every NVRAM image keeps them), its word sum 0.
Bytes bios_default_nvram(const Adapter& a, const FlashSpec::BiosNvramDefaults& ids) {
    Bytes n = make_nvram(a, -1);
    put16(n, 0x1F8, ids.sub_vendor_id);
    put16(n, 0x1FA, ids.sub_system_id);
    store_checksum(n, kNvramSize - 4, 0, kNvramSize);
    return n;
}

// A byte told by the serial number, the seed of the patterns that make two
// adapters' bytes differ.
std::uint8_t serial_seed(const Adapter& a) {
    std::uint8_t seed = 0x5A;
    for (const char c : a.serial) seed = static_cast<std::uint8_t>(seed * 31 + static_cast<std::uint8_t>(c));
    return seed;
}

// One PCI expansion-ROM image of `units` × 512 bytes.
Bytes rom_image(const Adapter& a, std::uint8_t type, std::size_t units, std::uint16_t revision, bool last) {
    Bytes img(units * 512, 0);
    img[0] = 0x55;
    img[1] = 0xAA;
    img[2] = static_cast<std::uint8_t>(units);
    put16(img, 24, kPcirOffset);
    const std::span<std::uint8_t> pcir = std::span(img).subspan(kPcirOffset, 24);
    std::copy_n("PCIR", 4, pcir.begin());
    put16(pcir, 4, a.vendor_id);
    put16(pcir, 6, a.device_id);
    put16(pcir, 10, 0x18);
    pcir[13] = 0x00;  // class code 0x0C0400: Fibre Channel
    pcir[14] = 0x04;
    pcir[15] = 0x0C;
    put16(pcir, 16, static_cast<std::uint32_t>(units));
    put16(pcir, 18, revision);
    pcir[20] = type;
    pcir[21] = last ? 0x80 : 0x00;
    if (type == kCodeX86) {
        std::copy_n("SVID", 4, img.begin() + 28);
        put16(img, 32, a.sub_system_id);
        std::copy(kMarker.begin(), kMarker.end(), img.begin() + kMarkerOffset);
        // The adapter's own block after the marker: a pattern seeded by the
        // serial number, so that two adapters' blocks differ.
        const std::uint8_t seed = serial_seed(a);
        for (std::size_t i = kMarkerOffset + kMarker.size(); i < kMarkerOffset + 2 + 512; ++i)
            img[i] = static_cast<std::uint8_t>(seed + i * 7);
        // The default NVRAM image starts at the marker's "YDQ ", which is
        // its own signature.
        if (a.flash.bios_nvram_defaults) {
            const Bytes defaults = bios_default_nvram(a, *a.flash.bios_nvram_defaults);
            std::copy(defaults.begin(), defaults.end(), img.begin() + kMarkerOffset + 2);
        }
        const std::size_t length = img.size();
        const auto sum = std::accumulate(img.begin(), img.end() - 2, std::uint8_t{0},
                                         [](std::uint8_t s, std::uint8_t v) { return std::uint8_t(s + v); });
        img[length - 1] = static_cast<std::uint8_t>(-sum);
    }
    return img;
}

Bytes boot_chain(const Adapter& a) {
    Bytes out = rom_image(a, kCodeX86, 8, revision_of(a.flash.bios_version), false);
    const Bytes fcode = rom_image(a, kCodeFcode, 2, revision_of(a.flash.fcode_version), false);
    const Bytes efi = rom_image(a, kCodeEfi, 2, revision_of(a.flash.efi_version), true);
    out.insert(out.end(), fcode.begin(), fcode.end());
    out.insert(out.end(), efi.begin(), efi.end());
    return out;
}

// A big-endian word array of `words` words whose sum is 0; word 3 its length.
void risc_array(Bytes& out, std::size_t words, std::uint32_t seed, const Version4* version) {
    const std::size_t base = out.size();
    out.resize(base + words * 4);
    const std::span<std::uint8_t> a = std::span(out).subspan(base);
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i + 1 < words; ++i) {
        std::uint32_t w = seed * 0x9E3779B1u + static_cast<std::uint32_t>(i) * 0x01010101u;
        if (i == 3) w = static_cast<std::uint32_t>(words);
        if (version != nullptr && i >= 4 && i <= 6) w = (*version)[i - 4];
        put32be(a, i * 4, w);
        sum += w;
    }
    put32be(a, (words - 1) * 4, 0u - sum);
}

Bytes risc_firmware(const Adapter& a) {
    Bytes out;
    risc_array(out, 64, 0x4EF1, &a.flash.firmware_version);
    risc_array(out, 32, 0x77A2, nullptr);
    return out;
}

std::string boot_text(const Version4& v) {
    char text[16];
    std::snprintf(text, sizeof text, "%2d.%.2d", v[0], v[1]);
    return text;
}

// A keyword record with its data padded (or cut) to `length` bytes.
void keyword(Bytes& out, std::string_view key, std::string_view data, std::size_t length) {
    put_text(out, key);
    out.push_back(static_cast<std::uint8_t>(length));
    for (std::size_t i = 0; i < length; ++i) out.push_back(i < data.size() ? static_cast<std::uint8_t>(data[i]) : 0);
}

const PciFunction* function_numbered(const Adapter& a, int number) {
    for (const PciFunction& f : a.functions)
        if (f.function == number) return &f;
    return nullptr;
}

// The firmware preload table of the adapter's chip family: where the family
// keeps its signature, version and subsystem ids, and how long the checksummed
// table is (the Wenna family keeps its ids past 10 KiB).
struct PreloadFamily {
    std::optional<std::uint32_t> signature;
    std::size_t major;               // minor and subminor follow downwards
    std::optional<std::size_t> ids;  // subsystem vendor id, device id 2 bytes later
    std::size_t length;
};

constexpr std::size_t kPreloadLength = 0x100;
constexpr std::size_t kWennaPreloadLength = 0x2A00;
constexpr std::size_t kPreloadChecksum = 8;
constexpr std::size_t kPreloadRiscClock = 88;
constexpr std::size_t kPreloadBitFields = 92;
constexpr std::size_t kPreloadText = 96;
constexpr std::size_t kPreloadTextSize = 32;

PreloadFamily preload_family(std::uint16_t device_id) {
    constexpr std::uint16_t kWenna[] = {0x8031, 0x8831, 0x2031, 0x2831};
    constexpr std::uint16_t kPelko[] = {0x2061, 0x2071, 0x2171, 0x2261, 0x2271, 0x2371, 0x2871, 0x2971, 0x2A61, 0x2B61};
    constexpr std::uint16_t kDrusa[] = {0x8041, 0x8044};
    const auto in = [device_id](const auto& ids) {
        return std::find(std::begin(ids), std::end(ids), device_id) != std::end(ids);
    };
    if (device_id == 0x8001) return {0xCABA4821, 50, std::nullopt, kPreloadLength};
    if (in(kWenna)) return {0xCABA8030, 7, 0x29F8, kWennaPreloadLength};
    if (in(kPelko)) return {0x5445534B, 7, 16, kPreloadLength};
    if (in(kDrusa)) return {std::nullopt, 7, 16, kPreloadLength};
    if (device_group(device_id) == DeviceGroup::D) return {0x56494E4A, 7, 16, kPreloadLength};
    return {0xCABA3821, 26, std::nullopt, kPreloadLength};
}

Bytes preload_table(const Adapter& a, std::uint16_t region) {
    const PreloadFamily f = preload_family(a.device_id);
    Bytes out(f.length, 0);
    if (f.signature) put32(out, 0, *f.signature);
    const Version4& v = region == 0x107 ? a.flash.secondary_preload_version : a.flash.preload_version;
    out[f.major] = v[0];
    out[f.major - 1] = v[1];
    out[f.major - 2] = v[2];
    if (f.ids) {
        put16(out, *f.ids, a.sub_vendor_id);
        put16(out, *f.ids + 2, a.sub_system_id);
    }
    put32(out, kPreloadRiscClock, a.flash.risc_clock);
    // Bit fields, least significant first: 3 bits 5, 1 bit 0, 4 bits 0xA.
    out[kPreloadBitFields] = 0xA5;
    for (std::size_t i = 0; i < kPreloadTextSize && i < a.model.size(); ++i)
        out[kPreloadText + i] = static_cast<std::uint8_t>(a.model[i]);
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < f.length; i += 4)
        sum += std::uint32_t{out[i]} | (std::uint32_t{out[i + 1]} << 8) | (std::uint32_t{out[i + 2]} << 16) |
               (std::uint32_t{out[i + 3]} << 24);
    put32(out, kPreloadChecksum, 0u - sum);
    return out;
}

// The 32-bit little-endian word sum of [from, to).
std::uint32_t word_sum(std::span<const std::uint8_t> b, std::size_t from, std::size_t to) {
    std::uint32_t sum = 0;
    for (std::size_t i = from; i + 4 <= to; i += 4) sum += get32(b, i);
    return sum;
}

// Stores at `at` the checksum that makes the word sum of [from, to) 0.
void store_checksum(std::span<std::uint8_t> b, std::size_t at, std::size_t from, std::size_t to) {
    put32(b, at, 0);
    put32(b, at, 0u - word_sum(b, from, to));
}

// The FC configuration tables' chip families, told by the PCI device id as
// the library tells chip types: 12 (0x2532, 0x2533 and unlisted ids), 15
// (0x8001), 21 (0x8031, 0x8831), 24 (0x2031, 0x2831), 25 (the Pelko and
// Sarnoth ids) and 27 (the dual-image group).
int config_chip_type(std::uint16_t device_id) {
    constexpr std::uint16_t kType21[] = {0x8031, 0x8831};
    constexpr std::uint16_t kType24[] = {0x2031, 0x2831};
    constexpr std::uint16_t kType25[] = {0x2061, 0x2071, 0x2171, 0x2261, 0x2271,
                                         0x2371, 0x2871, 0x2971, 0x2A61, 0x2B61};
    const auto in = [device_id](const auto& ids) {
        return std::find(std::begin(ids), std::end(ids), device_id) != std::end(ids);
    };
    if (device_id == 0x8001) return 15;
    if (in(kType21)) return 21;
    if (in(kType24)) return 24;
    if (in(kType25)) return 25;
    if (device_group(device_id) == DeviceGroup::D) return 27;
    return 12;
}

// Places shared by the FC configuration tables (each documented in the
// simulator's README so that templates can describe the tables byte for
// byte): the first checksum at 8, the subsystem vendor and device ids at 16
// and 18.
constexpr std::size_t kTableChecksum = 8;
constexpr std::size_t kTableSubVendor = 16;
constexpr std::size_t kTableSubSystem = 18;

// The serdes table of region 0x2B: "ZFCS", minor at 4, major at 5, the entry
// count at 8-9, its checksum at 12 (the entry count takes 8-9, so the table
// keeps its checksum one word later than the other tables), the ids, then
// room for 32 entries of 16 bytes from 0x20, all zeros.
constexpr std::uint32_t kSerdesSignature = 0x5343465A;
constexpr std::size_t kSerdesTableChecksum = 12;
constexpr std::size_t kSerdesTableLength = 0x220;

Bytes serdes_table(const Adapter& a) {
    Bytes out(kSerdesTableLength, 0);
    put32(out, 0, kSerdesSignature);
    out[4] = a.flash.fc_board_config_version[1];
    out[5] = a.flash.fc_board_config_version[0];
    put16(out, 8, a.flash.serdes_entries);
    put16(out, kTableSubVendor, a.sub_vendor_id);
    put16(out, kTableSubSystem, a.sub_system_id);
    store_checksum(out, kSerdesTableChecksum, 0, out.size());
    return out;
}

// The physical FC ports of the adapter: its PCI functions with a port, at
// most four.
std::size_t fc_ports(const Adapter& a) {
    const auto with_port =
        std::count_if(a.functions.begin(), a.functions.end(), [](const PciFunction& f) { return f.wwpn != Wwn{}; });
    return std::min<std::size_t>(static_cast<std::size_t>(with_port), 4);
}

// The combined FC board config and serdes image of chip types 21, 24, 25
// and 27 (any other id is laid out as chip type 24).
struct BoardConfigLayout {
    std::size_t serdes_start;
    std::size_t serdes_checksum;  // the serdes checksum's place
    std::size_t entries;          // the serdes entry count's place
    std::size_t end;              // end of the described data
    std::uint32_t serdes_signature;
    std::optional<std::uint32_t> signature;  // at 0
};

constexpr std::uint32_t kWennaBoardConfigSignature = 0x42434647;
constexpr std::uint32_t kPelkoMpiSignature = 0x4D50493A;
constexpr std::size_t kPelkoMpiSignatureAt = 0x100;
constexpr std::size_t kBbCreditByte = 0x332;
constexpr std::size_t kPortStride = 0x3C0;

BoardConfigLayout board_config_layout(int chip_type) {
    switch (chip_type) {
    // Chip types 25 and 27 keep the serdes checksum two words into the serdes
    // part and describe it up to 0xEE00, as their link-settings code sums it.
    case 25: return {0x1200, 0x1208, 0x1216, 0xEE00, 0x27534C55, 0x27464243};
    case 27: return {0x1200, 0x1208, 0x1216, 0xEE00, 0x28534C55, 0x28464243};
    default: return {0x800, 0x804, 0x80A, 0x1000, kSerdesSignature, kWennaBoardConfigSignature};
    }
}

Bytes fc_board_config(const Adapter& a, std::uint16_t region) {
    const int chip_type = config_chip_type(a.device_id);
    const BoardConfigLayout l = board_config_layout(chip_type);
    const bool second = region == 0x10B;
    const Version4& v = second ? a.flash.secondary_fc_board_config_version : a.flash.fc_board_config_version;
    const auto& fec = second ? a.flash.secondary_fec : a.flash.fec;
    Bytes out(l.end, 0);
    if (l.signature) put32(out, 0, *l.signature);
    out[7] = v[0];
    out[6] = v[1];
    out[5] = v[2];
    put16(out, kTableSubVendor, a.sub_vendor_id);
    put16(out, kTableSubSystem, a.sub_system_id);
    if (chip_type == 25) put32(out, kPelkoMpiSignatureAt, kPelkoMpiSignature);
    // BB credit recovery byte of port n: bit 3 the enable, bits 4-7 the count.
    for (std::size_t n = 0; n < a.flash.bbcr.size(); ++n) {
        const FlashSpec::BbCredit& c = a.flash.bbcr[n];
        out[kBbCreditByte + kPortStride * n] = static_cast<std::uint8_t>((c.enable ? 0x08 : 0x00) | c.count << 4);
    }
    // FEC: an enable bit and bit 1 of the port's host FEC support byte, both
    // set when on. Chip types 25 and 27 share the enable byte with the BB
    // credit byte (on 27 its bit 7 is the count's top bit: both are ORed in)
    // and mark absent ports 3 and 4 with a host FEC support byte of 0xFF.
    const std::size_t ports = fc_ports(a);
    if (chip_type == 25 || chip_type == 27) {
        const std::uint8_t enable = chip_type == 27 ? 0x80 : 0x01;
        for (std::size_t n = 0; n < 4; ++n) {
            const std::size_t host = kBbCreditByte + 4 + kPortStride * n;
            if (n >= 2 && n >= ports) {
                out[host] = 0xFF;
                continue;
            }
            if (fec[n] == 0) continue;
            out[host] |= 0x02;
            out[kBbCreditByte + kPortStride * n] |= enable;
        }
    } else {
        for (std::size_t n = 0; n < 2; ++n) {
            if (fec[n] == 0) continue;
            out[0x82 + 0x400 * n] |= 0x01;
            out[0x3FA + 0x400 * n] |= 0x02;
        }
    }
    put32(out, l.serdes_start, l.serdes_signature);
    put16(out, l.entries, a.flash.serdes_entries);
    store_checksum(out, kTableChecksum, 0, l.serdes_start);
    store_checksum(out, l.serdes_checksum, l.serdes_start, l.end);
    return out;
}

// The flash jump table: the chip type's signature, version major, minor and
// subminor at 4, 5 and 6, the checksum and the ids, zeros to its length.
constexpr std::size_t kJumpTableLength = 0x100;

Bytes flash_jump_table(const Adapter& a) {
    Bytes out(kJumpTableLength, 0);
    const int chip_type = config_chip_type(a.device_id);
    put32(out, 0, chip_type == 21 || chip_type == 24 ? 0x464A5400 : 0x504B474E);
    std::copy_n(a.flash.jump_table_version.begin(), 3, out.begin() + 4);
    put16(out, kTableSubVendor, a.sub_vendor_id);
    put16(out, kTableSubSystem, a.sub_system_id);
    store_checksum(out, kTableChecksum, 0, out.size());
    return out;
}

// The adapter's global NVRAM area: the "YDQ " signature, the EDC status
// byte, zeros and the last word bringing the 32-bit word sum to 0.
Bytes global_nvram(const Adapter& a) {
    Bytes out(kNvramSize, 0);
    put32(out, 0, kNvramId);
    out[kGlobalNvramEdcStatus] = a.flash.edc_status;
    store_checksum(out, kNvramSize - 4, 0, kNvramSize);
    return out;
}

// The version word of an MPI table header: major << 16 | minor << 8 |
// subminor, little-endian at byte 28.
constexpr std::size_t kMpiVersionWord = 28;

std::uint32_t mpi_version_word(const Adapter& a) {
    const Version4& v = a.flash.mpi_table_version;
    return std::uint32_t{v[0]} << 16 | std::uint32_t{v[1]} << 8 | v[2];
}

const FlashSpec::Dcbx& dcbx_of(const Adapter& a, std::size_t port) {
    static const FlashSpec::Dcbx kNone{};
    return port < a.flash.dcbx.size() ? a.flash.dcbx[port] : kNone;
}

// Region 0x41 of chip type 15: the 32-byte header (0x5555AAAA, checksum,
// header and data sizes, the port areas' offsets, the ids, the version),
// three blocks [0, 1280), [1280, 2816), [2816, 4352) each with its checksum
// at its byte 4, and in blocks 2 and 3 the port's DCBX section after the
// checksum (the shipped "mpicfg1.dat" lays it out field by field).
constexpr std::uint32_t kMpiSignature = 0x5555AAAA;
constexpr std::size_t kMpiRegionSize = 0x10000;
constexpr std::size_t kMpiBlocks[3][2] = {{0, 1280}, {1280, 2816}, {2816, 4352}};

Bytes mpi_config(const Adapter& a) {
    Bytes out(kMpiRegionSize, 0);
    put32(out, 0, kMpiSignature);
    put32(out, 8, 0x20);
    put32(out, 12, kMpiBlocks[2][1] - 0x20);
    put32(out, 16, kMpiBlocks[1][0]);
    put32(out, 20, kMpiBlocks[2][0]);
    put16(out, 24, a.sub_vendor_id);
    put16(out, 26, a.sub_system_id);
    put32(out, kMpiVersionWord, mpi_version_word(a));
    for (std::size_t port = 0; port < 2; ++port) {
        const FlashSpec::Dcbx& d = dcbx_of(a, port);
        const std::size_t at = kMpiBlocks[port + 1][0] + 8;
        out[at] = static_cast<std::uint8_t>(port);
        out[at + 1] = static_cast<std::uint8_t>((d.enable & 1) | (d.pause & 3) << 1);
        out[at + 2] = d.cos_mask;
        out[at + 3] = static_cast<std::uint8_t>((d.fcoe_priority & 7) | (d.strict_mode & 1) << 3);
        out[at + 4] = static_cast<std::uint8_t>((d.san_bw & 0x7F) | (d.san_refresh & 1) << 7);
        out[at + 5] = static_cast<std::uint8_t>(d.lan_refresh & 1);
    }
    for (const auto& block : kMpiBlocks) store_checksum(out, block[0] + 4, block[0], block[1]);
    return out;
}

// An E-port section (regions 0x76, 0x85, 0xA7, 0xA8 of the ports in
// order): 1024 bytes, "DCBX" (0x58424344) at 0, the checksum at 4 making
// the word sum 0, a 32-byte header shaped as the MPI table's (sizes, ids,
// version word at 28), the port index at 32, then the port's DCBX fields
// (the shipped "k4xcfg1.dat" and "wennacfg1.dat" lay them out).
constexpr std::uint32_t kEportSignature = 0x58424344;
constexpr std::size_t kEportSectionSize = 1024;

Bytes eport_section(const Adapter& a, std::uint16_t region) {
    constexpr std::uint16_t kRegions[] = {0x76, 0x85, 0xA7, 0xA8};
    const std::size_t port =
        static_cast<std::size_t>(std::find(std::begin(kRegions), std::end(kRegions), region) - std::begin(kRegions));
    const FlashSpec::Dcbx& d = dcbx_of(a, port);
    const bool k4x = a.device_id == 0x8021;
    Bytes out(kEportSectionSize, 0);
    put32(out, 0, kEportSignature);
    put32(out, 8, 0x20);
    put32(out, 12, kEportSectionSize - 0x20);
    put16(out, 24, a.sub_vendor_id);
    put16(out, 26, a.sub_system_id);
    put32(out, kMpiVersionWord, mpi_version_word(a));
    out[32] = static_cast<std::uint8_t>(port);
    out[33] = static_cast<std::uint8_t>((d.willing & 1) | (d.enable & 1) << 1 | (d.pause & 3) << 2 |
                                        (d.strict_mode & 1) << 4);
    out[34] = d.fcoe_priority;
    out[35] = k4x ? 0 : d.iscsi_priority;
    out[36] = static_cast<std::uint8_t>((d.lan_refresh & 1) | (d.san_refresh & 1) << 1);
    std::copy(d.group_bw.begin(), d.group_bw.end(), out.begin() + 37);
    if (k4x) out[38] = d.san_bw;
    store_checksum(out, 4, 0, kEportSectionSize);
    return out;
}

// Region 0x71, the board configuration of the converged families: the K4X
// layout (4096 bytes: magic at dword 74, identity dwords 95 and 101-107,
// memory type at dword 124, MAC table at 2048, checksum dword 1023) on
// devices 0x8020-0x8022, else the Wenna and Drusa layout (20480 bytes:
// checksum dword 7, MAC table at 1024, "SSID 0"-"SSID 7" at dwords
// 1536-1543). Each layout's checksum makes its words sum to 0.
constexpr std::uint32_t kK4xBoardMagic = 0x12345678;
constexpr std::size_t kK4xBoardSize = 4096;
constexpr std::size_t kWennaBoardSize = 20480;
constexpr std::size_t kMacEntries = 16;
constexpr std::size_t kMacEntrySize = 8;

// Whether the end user may change a two-personality adapter's personality.
constexpr std::size_t kPersonalityOptionByte = 64;
constexpr std::uint8_t kPersonalityOptionBit = 0x10;

bool is_k4x(std::uint16_t device_id) { return device_id >= 0x8020 && device_id <= 0x8022; }

// An entry the description does not list: the company prefix, two bytes of
// the serial's FNV-1a hash, and the entry number in the last octet's low
// nibble, so that adapters and entries differ.
std::array<std::uint8_t, 6> board_mac(const Adapter& a, std::size_t entry) {
    if (entry < a.flash.macs.size()) return a.flash.macs[entry];
    std::uint32_t h = 0x811C9DC5;
    for (const char c : a.serial) h = (h ^ static_cast<std::uint8_t>(c)) * 0x01000193;
    return {0x00,
            0x1E,
            0x6B,
            static_cast<std::uint8_t>(h >> 24),
            static_cast<std::uint8_t>(h >> 16),
            static_cast<std::uint8_t>(((h >> 8) & 0xF0) | entry)};
}

Bytes board_config(const Adapter& a) {
    const bool k4x = is_k4x(a.device_id);
    Bytes out(k4x ? kK4xBoardSize : kWennaBoardSize, 0);
    const std::uint32_t ids = std::uint32_t{a.sub_system_id} << 16 | a.sub_vendor_id;
    const std::size_t table = k4x ? 2048 : 1024;
    for (std::size_t n = 0; n < kMacEntries; ++n) {
        const auto mac = board_mac(a, n);
        // Stored with the octets reversed: entry byte 5 is the first octet.
        std::copy(mac.rbegin(), mac.rend(), out.begin() + static_cast<std::ptrdiff_t>(table + n * kMacEntrySize));
    }
    if (k4x) {
        put32(out, 74 * 4, kK4xBoardMagic);
        put32(out, 95 * 4, ids);
        for (std::size_t d = 101; d <= 107; ++d) put32(out, d * 4, ids);
        put32(out, 124 * 4, a.flash.memory_type);  // nonzero: DDR3
        store_checksum(out, 1023 * 4, 0, kK4xBoardSize);
    } else {
        for (std::size_t d = 1536; d <= 1543; ++d) put32(out, d * 4, ids);
        if (a.flash.personality_option) out[kPersonalityOptionByte] |= kPersonalityOptionBit;
        store_checksum(out, 7 * 4, 0, kWennaBoardSize);
    }
    return out;
}

// The iSCSI areas of the converged families, named after the board
// configuration's MAC entries 4 (port 1) and 5 (port 2).
constexpr std::size_t kIscsiPort1Entry = 4;
constexpr std::size_t kIscsiPort2Entry = 5;

// Region 0x6F, the iSCSI factory defaults: 0x5555AAAA, the checksum (u32 at
// 4) making the 1544 words of the 6176-byte record sum to 0, the adapter's
// ids at 24/26, version 1.0.0 (bytes 30, 29, 28), four 768-byte function
// blocks from 32 with a zero-padded 224-byte IQN at block offset 256
// ("iqn.2000-04.com.brenik:cna.<MAC>.<4|4s|5|5s>", entries 4, 4, 5, 5);
// every other byte 0xFF.
constexpr std::uint32_t kIscsiDefaultsSignature = 0x5555AAAA;
constexpr std::size_t kIscsiDefaultsSize = 6176;
constexpr std::size_t kIscsiFirstBlock = 32;
constexpr std::size_t kIscsiBlockSize = 768;
constexpr std::size_t kIscsiIqnInBlock = 256;
constexpr std::size_t kIscsiIqnField = 224;
constexpr std::string_view kIqnPrefix = "iqn.2000-04.com.brenik:cna.";

std::string iscsi_iqn(const std::array<std::uint8_t, 6>& mac, std::string_view suffix) {
    std::string text(kIqnPrefix);
    char octet[3];
    for (const std::uint8_t b : mac) {
        std::snprintf(octet, sizeof octet, "%02x", b);
        text += octet;
    }
    text += '.';
    text += suffix;
    return text;
}

Bytes iscsi_factory_defaults(const Adapter& a) {
    Bytes out(kIscsiDefaultsSize, 0xFF);
    put32(out, 0, kIscsiDefaultsSignature);
    put16(out, 24, a.sub_vendor_id);
    put16(out, 26, a.sub_system_id);
    out[28] = 0;
    out[29] = 0;
    out[30] = 1;
    struct Block {
        std::size_t entry;
        std::string_view suffix;
    };
    constexpr Block kBlocks[] = {
        {kIscsiPort1Entry, "4"}, {kIscsiPort1Entry, "4s"}, {kIscsiPort2Entry, "5"}, {kIscsiPort2Entry, "5s"}};
    for (std::size_t n = 0; n < std::size(kBlocks); ++n) {
        const auto field =
            std::span(out).subspan(kIscsiFirstBlock + n * kIscsiBlockSize + kIscsiIqnInBlock, kIscsiIqnField);
        std::fill(field.begin(), field.end(), std::uint8_t{0});
        const std::string iqn = iscsi_iqn(board_mac(a, kBlocks[n].entry), kBlocks[n].suffix);
        std::copy(iqn.begin(), iqn.end(), field.begin());
    }
    store_checksum(out, 4, 0, kIscsiDefaultsSize);
    return out;
}

// Region 0x65, the iSCSI parameters: four 1024-byte port blocks, zeros but
// for the MACs of entries 4 and 5 (address order) at 464 and 1488, each
// port's `ISCSIFlags` word at 944 + 1024 (p - 1) holding 0 (mode 0, no
// boot from SAN) and the 16-bit checksum at 2046 making the 1024 words of
// the first 2048 bytes sum to 0.
constexpr std::size_t kIscsiParamsSize = 4096;
constexpr std::size_t kIscsiParamsRecord = 2048;
constexpr std::size_t kIscsiParamsChecksum = 2046;

Bytes iscsi_params(const Adapter& a) {
    Bytes out(kIscsiParamsSize, 0);
    const auto port1 = board_mac(a, kIscsiPort1Entry);
    const auto port2 = board_mac(a, kIscsiPort2Entry);
    std::copy(port1.begin(), port1.end(), out.begin() + 464);
    std::copy(port2.begin(), port2.end(), out.begin() + 1488);
    for (std::size_t p = 0; p < 4; ++p) put16(out, 944 + 1024 * p, 0);
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < kIscsiParamsRecord; i += 2) sum += get16(out, i);
    put16(out, kIscsiParamsChecksum, (0u - sum) & 0xFFFF);
    return out;
}

// Region 0x82 of the two-personality adapters: only the word at 12-15 is
// read, its bits 22-23 the field-changeable code (2: the personality may
// be changed in the field).
constexpr std::size_t kFeatureMaskWord = 12;
constexpr unsigned kFeatureCodeShift = 22;

Bytes feature_mask(const Adapter& a) {
    Bytes out(kFeatureMaskWord + 4, 0);
    put32(out, kFeatureMaskWord, std::uint32_t{a.flash.feature_code} << kFeatureCodeShift);
    return out;
}

// Region 0xA6, the feature configuration area: "GFCG", the control word
// (its low byte the personality), zeros, and a checksum at 252 that makes
// the 64 words of its first 256 bytes sum to 0.
constexpr std::uint32_t kFeatureConfigSignature = 0x47434647;
constexpr std::size_t kFeatureConfigControl = 4;
constexpr std::size_t kFeatureConfigChecksum = 252;
constexpr std::size_t kFeatureConfigSize = 256;

Bytes feature_config(const Adapter& a) {
    Bytes out(kFeatureConfigSize, 0);
    put32(out, 0, kFeatureConfigSignature);
    put32(out, kFeatureConfigControl, a.flash.personality);
    store_checksum(out, kFeatureConfigChecksum, 0, kFeatureConfigSize);
    return out;
}

// Region 0x80, the user-information area of the converged families: 3072
// bytes, 0x5A5A5A5A, the checksum at 4, the adapter's subsystem vendor and
// device ids at 8 and 10, then bytes of a pattern seeded by the serial
// number (so that the bytes an update leaves alone show). The checksum makes
// the words the data-file builders cover sum to 0: every word of the area on
// the Wenna and Drusa families, every word but the last one on K4X, whose
// builder leaves out the last word below the end of its fields.
constexpr std::uint32_t kUserInfoSignature = 0x5A5A5A5A;
constexpr std::size_t kUserInfoChecksum = 4;
constexpr std::size_t kUserInfoSubVendor = 8;
constexpr std::size_t kUserInfoSubSystem = 10;
constexpr std::size_t kUserInfoPattern = 12;
constexpr std::size_t kUserInfoSize = 3072;

Bytes user_info(const Adapter& a) {
    Bytes out(kUserInfoSize, 0);
    put32(out, 0, kUserInfoSignature);
    put16(out, kUserInfoSubVendor, a.sub_vendor_id);
    put16(out, kUserInfoSubSystem, a.sub_system_id);
    const std::uint8_t seed = serial_seed(a);
    for (std::size_t i = kUserInfoPattern; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(seed + i * 13);
    store_checksum(out, kUserInfoChecksum, 0, is_k4x(a.device_id) ? kUserInfoSize - 4 : kUserInfoSize);
    return out;
}

// Regions 0x91 (default) and 0x93 (active), the configuration areas of the
// converged families: 0xFADEFADE, the 16-bit checksum at 4 making the
// 16-bit words of bytes 0-5 sum to 0 (mod 0x10000), then one 6-byte entry
// per port from 6, the port of `port_num` p at 6 + 6 (p - 1): configuration
// bit mask (u8), port number p (u8), maximum bandwidth 100 (u8), minimum
// bandwidth 100 / ports (u8), NPAR VLAN tag (u16). The two areas differ in
// the mask (0x01 default, 0x03 active) and the tag (0 default, 1000 + p
// active); any other region takes the default values. The rest is 0xFF.
constexpr std::uint32_t kConfigAreaSignature = 0xFADEFADE;
constexpr std::size_t kConfigAreaChecksum = 4;
constexpr std::size_t kConfigAreaFirstPort = 6;
constexpr std::size_t kConfigAreaPortSize = 6;
constexpr std::size_t kConfigAreaSize = 4096;
constexpr std::uint16_t kActiveConfigRegion = 0x93;

Bytes config_area(const Adapter& a, std::uint16_t region) {
    Bytes out(kConfigAreaSize, 0xFF);
    put32(out, 0, kConfigAreaSignature);
    const std::uint32_t sum = get16(out, 0) + get16(out, 2);
    put16(out, kConfigAreaChecksum, (0u - sum) & 0xFFFF);
    const bool active = region == kActiveConfigRegion;
    const std::size_t ports = std::max<std::size_t>(fc_ports(a), 1);
    for (const PciFunction& f : a.functions) {
        if (f.port_num < 1 || f.port_num > 4) continue;
        const auto entry =
            std::span(out).subspan(kConfigAreaFirstPort + (f.port_num - 1) * kConfigAreaPortSize, kConfigAreaPortSize);
        entry[0] = active ? 0x03 : 0x01;
        entry[1] = static_cast<std::uint8_t>(f.port_num);
        entry[2] = 100;
        entry[3] = static_cast<std::uint8_t>(100 / ports);
        put16(entry, 4, active ? 1000 + f.port_num : 0);
    }
    return out;
}

// The Duv board configuration (regions 0xCF and 0x106): the 268-byte table
// the chip-type-27 table check knows. "_TL_" at 0, the version at 4-7
// (build at 4 up to major at 7), the checksum at 8 making the words of the
// table sum to 0, its length in words at 12, the subsystem vendor and
// device ids at 16/18 and again, device first, at 264/266 (chip type 27,
// where the table check writes them), zeros between.
constexpr std::uint32_t kDuvSignature = 0x5F4C545F;
constexpr std::size_t kDuvVersion = 4;
constexpr std::size_t kDuvLengthWord = 12;
constexpr std::size_t kDuvSubSystemAgain = 264;
constexpr std::size_t kDuvSubVendorAgain = 266;
constexpr std::size_t kDuvTableSize = kDuvSubVendorAgain + 2;
static_assert(kDuvTableSize % 4 == 0, "the table is a whole number of words");

Bytes duv_board_config(const Adapter& a) {
    Bytes out(kDuvTableSize, 0);
    put32(out, 0, kDuvSignature);
    const Version4& v = a.flash.duv_board_config_version;
    for (std::size_t i = 0; i < v.size(); ++i) out[kDuvVersion + 3 - i] = v[i];
    put32(out, kDuvLengthWord, kDuvTableSize / 4);
    if (config_chip_type(a.device_id) == 27) {
        put16(out, kTableSubVendor, a.sub_vendor_id);
        put16(out, kTableSubSystem, a.sub_system_id);
        put16(out, kDuvSubSystemAgain, a.sub_system_id);
        put16(out, kDuvSubVendorAgain, a.sub_vendor_id);
    }
    store_checksum(out, kTableChecksum, 0, kDuvTableSize);
    return out;
}

// The FC-NVMe boot parameters region: erased, one 4096-byte slot per port
// (the function's `port_num` 1-4); a function with boot drives gets a valid
// block in its slot: "ZNVM", version 2, length 2560, the checksum, eight
// 284-byte drive entries from 16, the host NQN at 2288 and the host id at
// 2544 as callback 80 answers them.
constexpr std::size_t kNvmeSlot = 4096;
constexpr std::size_t kNvmeBlock = 2560;
constexpr std::size_t kNvmeDrives = 16;
constexpr std::size_t kNvmeDriveSize = 284;
constexpr std::size_t kNvmeHostNqn = 2288;
constexpr std::size_t kNvmeHostId = 2544;
constexpr std::size_t kNvmeNqnSize = 256;

Bytes nvme_params(const Adapter& a, std::uint32_t size) {
    Bytes out(size, 0xFF);
    const NvmeHostIdentity host = nvme_host_identity(a);
    for (const PciFunction& f : a.functions) {
        if (!f.nvme_boot_drives || f.port_num < 1 || f.port_num > 4) continue;
        const std::size_t at = (f.port_num - 1) * kNvmeSlot;
        if (at + kNvmeBlock > out.size()) continue;
        Bytes block(kNvmeBlock, 0);
        std::copy_n("ZNVM", 4, block.begin());
        put32(block, 4, 2);
        put32(block, 8, kNvmeBlock);
        for (const PciFunction::NvmeBootDrive& d : *f.nvme_boot_drives) {
            const std::span<std::uint8_t> e =
                std::span(block).subspan(kNvmeDrives + d.drive * kNvmeDriveSize, kNvmeDriveSize);
            std::copy(d.port_name.begin(), d.port_name.end(), e.begin());
            std::copy(d.node_name.begin(), d.node_name.end(), e.begin() + 8);
            put32(e, 16, d.namespace_id);
            put16(e, 20, d.controller_id);
            e[24] = d.flags;
            std::copy_n(d.subsystem_nqn.begin(), std::min(d.subsystem_nqn.size(), kNvmeNqnSize - 1), e.begin() + 28);
        }
        std::copy_n(host.nqn.begin(), std::min(host.nqn.size(), kNvmeNqnSize - 1), block.begin() + kNvmeHostNqn);
        std::copy(host.id.begin(), host.id.end(), block.begin() + kNvmeHostId);
        store_checksum(block, 12, 0, kNvmeBlock);
        std::copy(block.begin(), block.end(), out.begin() + static_cast<std::ptrdiff_t>(at));
    }
    return out;
}

// A port's default NVRAM image (0x191, 0x193, 0x195, 0x197 for port index
// 1-4): the `nvram` image of the function with that `port_num`, with its
// default changes instead of its NVRAM ones.
Bytes nvram_default(const Adapter& a, std::uint16_t region) {
    const std::uint32_t index = static_cast<std::uint32_t>(region - 0x191) / 2 + 1;
    const auto f = std::find_if(a.functions.begin(), a.functions.end(),
                                [index](const PciFunction& fn) { return fn.port_num == index; });
    if (f == a.functions.end()) return make_nvram(a, -1);
    Adapter own = a;
    for (PciFunction& fn : own.functions)
        if (fn.function == f->function) {
            fn.nvram_patch = fn.nvram_default_patch;
            fn.nvram_bad_checksum = fn.nvram_default_bad_checksum;
        }
    return make_nvram(own, f->function);
}

Bytes generate(const Adapter& a, const FlashRegion& region) {
    const RegionContents& c = region.contents;
    if (c.kind == RegionContents::Kind::Bytes) return c.bytes;
    if (c.kind == RegionContents::Kind::ImageStatus) {
        const bool aux = region.region() == 0x125 || region.region() == 0x126;
        const std::uint32_t signature =
            c.signature.value_or(aux ? kAuxImageStatusSignature : image_status_signature(a.group));
        const auto record = image_status_record(c.mask, c.gen_num, c.components, c.tool_id, signature, c.bad_checksum);
        return {record.begin(), record.end()};
    }
    const std::string& g = c.generator;
    if (g == "erased") return Bytes(region.size, 0xFF);
    if (g == "zero") return Bytes(region.size, 0x00);
    if (g == "fill") return Bytes(region.size, c.bytes.at(0));
    if (g == "boot_code" || g == "nic_boot_code") return boot_chain(a);
    if (g == "risc_firmware") return risc_firmware(a);
    if (g == "firmware_record") {
        Bytes out(32, 0);
        put32(out, 0, kFirmwareRecordMagic);
        std::copy_n(a.flash.firmware_version.begin(), 3, out.begin() + 4);
        return out;
    }
    if (g == "preload_table") return preload_table(a, region.region());
    if (g == "serdes_table") return serdes_table(a);
    if (g == "fc_board_config") return fc_board_config(a, region.region());
    if (g == "flash_jump_table") return flash_jump_table(a);
    if (g == "nvram") return make_nvram(a, nvram_function(region.region()));
    if (g == "global_nvram") return global_nvram(a);
    if (g == "nvme_params") return nvme_params(a, region.size);
    if (g == "nvram_default") return nvram_default(a, region.region());
    if (g == "mpi_config") return mpi_config(a);
    if (g == "eport_section") return eport_section(a, region.region());
    if (g == "board_config") return board_config(a);
    if (g == "feature_mask") return feature_mask(a);
    if (g == "feature_config") return feature_config(a);
    if (g == "duv_board_config") return duv_board_config(a);
    if (g == "iscsi_factory_defaults") return iscsi_factory_defaults(a);
    if (g == "iscsi_params") return iscsi_params(a);
    if (g == "user_info") return user_info(a);
    if (g == "config_area") return config_area(a, region.region());
    if (g == "vpd") return make_vpd(a, region.size >= 1024 ? 1024 : kVpdSize);
    if (g == "mpi") {
        Bytes out(256, 0);
        for (std::size_t i = 0; i < 4; ++i) out[19 + 4 * i] = a.mpi_version[i];
        return out;
    }
    if (g == "duv") {
        Bytes out(256, 0);
        for (std::size_t i = 0; i < 4; ++i) out[79 - i] = a.duv_version[i];
        return out;
    }
    if (g == "mpi_firmware" || g == "edc_firmware") {
        Bytes out(64, 0);
        const bool edc = g == "edc_firmware";
        if (edc) put32(out, 0, kEdcCookie);
        const Version4& v = edc ? a.flash.edc_version : a.mpi_version;
        std::copy_n(v.begin(), 3, out.begin() + 17);
        return out;
    }
    return {};
}

void write_table(FlashImage& image, const FlashSpec& spec) {
    if (!spec.table_address || spec.layout == LayoutMode::None) return;
    const std::size_t at = *spec.table_address;
    const std::size_t count = spec.regions.size();
    Bytes table(4096, 0xFF);
    std::uint32_t length = static_cast<std::uint32_t>(count * 16);
    switch (spec.layout) {
    case LayoutMode::Length0: length = 0; break;
    case LayoutMode::LengthFFFF: length = 0xFFFF; break;
    case LayoutMode::Length4090: length = 4090; break;
    default: break;
    }
    put16(table, 0, spec.layout == LayoutMode::Version2 ? 2 : 1);
    put16(table, 2, length);
    put16(table, 4, 0);
    put16(table, 6, 0);
    for (std::size_t i = 0; i < count; ++i) {
        const FlashRegion& r = spec.regions[i];
        const std::size_t e = 8 + i * 16;
        put32(table, e, r.code);
        put32(table, e + 4, r.size);
        put32(table, e + 8, r.start);
        put32(table, e + 12, r.size == 0 ? r.start : r.start + r.size - 1);
    }
    image.write(at, table);
    // The words the header's length covers, as far as the flash reaches
    // (a broken length reaches past the table).
    const std::size_t words = (std::size_t{length} + 8) / 2;
    const std::size_t covered = at < image.size() ? std::min<std::uint64_t>(2 * words, image.size() - at) / 2 : 0;
    const Bytes bytes = image.read(at, 2 * covered);
    std::uint16_t sum = 0;
    for (std::size_t w = 0; w < covered; ++w) sum = static_cast<std::uint16_t>(sum + get16(bytes, 2 * w));
    std::uint16_t checksum = static_cast<std::uint16_t>(-sum);
    if (spec.layout == LayoutMode::BadChecksum) ++checksum;
    put16(table, 4, checksum);
    image.write(at, table);
}

std::string version_text16(const Version4& v) { return boot_text(v); }

std::optional<std::array<std::uint8_t, 16>> read_record(const Adapter& a, const FlashReader& read, std::uint16_t code) {
    const FlashRegion* r = a.flash.find(code);
    if (r == nullptr || r->size < 16) return std::nullopt;
    const Bytes bytes = read(r->start, 16);
    std::array<std::uint8_t, 16> out{};
    std::copy_n(bytes.begin(), 16, out.begin());
    return out;
}

struct StatusRead {
    bool valid = false;
    std::uint8_t mask = 0;
    std::uint16_t gen = 0;
    std::uint8_t components = 0;
};

StatusRead status_of(const std::optional<std::array<std::uint8_t, 16>>& record, std::uint32_t signature) {
    StatusRead out;
    if (!record) return out;
    const auto& r = *record;
    const std::uint32_t sum = get32(r, 0) + get32(r, 4) + get32(r, 8) + get32(r, 12);
    if (get32(r, 12) != signature || sum != 0) return out;
    out.valid = true;
    out.mask = r[0] & 1;
    out.gen = static_cast<std::uint16_t>(get16(r, 1));
    out.components = r[5];
    return out;
}

Bytes read_region(const Adapter& a, const FlashReader& read, std::uint16_t code) {
    const FlashRegion* r = a.flash.find(code);
    if (r == nullptr || r->size == 0) return {};
    return read(r->start, r->size);
}

// The copies of the firmware and the boot code that the adapter runs: on the
// dual-image groups those of the image set callback 67 names (a copy the
// layout does not list falls back to the primary one, the only copy there
// is), elsewhere 0x01 and 0x07.
struct RunningCopies {
    std::uint16_t firmware = 0x01;
    std::uint16_t boot_code = 0x07;
};

RunningCopies running_copies(const Adapter& a, const FlashReader& read) {
    RunningCopies copies;
    if (a.group != DeviceGroup::Q && a.group != DeviceGroup::D) return copies;
    if (derive_active_regions(a, read)[0] != 2) return copies;
    if (a.flash.find(0x02) != nullptr) copies.firmware = 0x02;
    if (a.flash.find(0x09) != nullptr) copies.boot_code = 0x09;
    return copies;
}

}  // namespace

std::array<std::uint8_t, 16> image_status_record(std::uint8_t mask, std::uint16_t gen_num, std::uint8_t components,
                                                 std::uint8_t tool_id, std::uint32_t signature, bool bad_checksum) {
    std::array<std::uint8_t, 16> r{};
    r[0] = mask;
    put16(r, 1, gen_num);
    r[3] = 0;  // format version 1.0
    r[4] = 1;
    r[5] = components;
    r[7] = tool_id;
    put32(r, 12, signature);
    std::uint32_t checksum = 0u - (get32(r, 0) + get32(r, 4) + get32(r, 12));
    if (bad_checksum) ++checksum;
    put32(r, 8, checksum);
    return r;
}

std::vector<std::uint8_t> make_nvram(const Adapter& a, int pci_function) {
    Bytes n(kNvramSize, 0);
    put32(n, 0x00, kNvramId);
    put16(n, 0x04, 1);       // version
    put16(n, 0x0C, 2048);    // frame payload size
    put16(n, 0x0E, 0xFFFF);  // execution throttle
    n[0x24] = 8;             // retry count
    put16(n, 0x154, 30);     // port down retry count
    put16(n, 0x156, 30);     // link down timeout
    const PciFunction* f = function_numbered(a, pci_function);
    if (f != nullptr) {
        std::copy(f->wwpn.begin(), f->wwpn.end(), n.begin() + 0x14);
        std::copy(f->wwnn.begin(), f->wwnn.end(), n.begin() + 0x1C);
    }
    put16(n, 0x1F8, a.sub_vendor_id);
    put16(n, 0x1FA, a.sub_system_id);
    // The description's changes, in order, before the checksum is made.
    if (f != nullptr)
        for (const PciFunction::NvramPatch& patch : f->nvram_patch)
            std::copy(patch.bytes.begin(), patch.bytes.end(), n.begin() + patch.offset);
    // The last word brings the 32-bit little-endian word sum to 0.
    store_checksum(n, kNvramSize - 4, 0, kNvramSize);
    if (f != nullptr && f->nvram_bad_checksum) put32(n, kNvramSize - 4, get32(n, kNvramSize - 4) + 1);
    return n;
}

NvmeHostIdentity nvme_host_identity(const Adapter& a) {
    // One host identity per adapter, made from its serial number.
    NvmeHostIdentity out;
    for (std::size_t i = 0; i < a.serial.size(); ++i)
        out.id[i % out.id.size()] ^= static_cast<std::uint8_t>(a.serial[i]);
    out.nqn = "nqn.2014-08.com.brenik:nvme-host:" + a.serial;
    return out;
}

std::vector<std::uint8_t> make_vpd(const Adapter& a, std::size_t size) {
    if (a.raw_vpd) {
        Bytes raw = *a.raw_vpd;
        raw.resize(size, 0);
        return raw;
    }
    // Room for the whole image up front: texts are at most 127 bytes, so
    // the tags, keywords and texts stay well within 512 bytes.
    Bytes v;
    v.reserve(std::max<std::size_t>(size, 512));
    v.push_back(0x82);
    v.push_back(static_cast<std::uint8_t>(a.model.size()));
    v.push_back(static_cast<std::uint8_t>(a.model.size() >> 8));
    put_text(v, a.model);
    const std::size_t area = v.size();
    v.insert(v.end(), {0x90, 0, 0});
    keyword(v, "SN", a.serial, a.serial.size());
    keyword(v, "EC", "A", 1);
    keyword(v, "MN", a.manufacturer, a.manufacturer.size());
    char fw[24];
    const Version4& f = a.flash.firmware_version;
    std::snprintf(fw, sizeof fw, "%2d.%.2d.%.2d", f[0], f[1], f[2]);
    keyword(v, "V1", version_text16(a.flash.efi_version), 16);
    keyword(v, "V3", fw, 16);
    keyword(v, "V4", version_text16(a.flash.bios_version), 16);
    keyword(v, "V5", version_text16(a.flash.fcode_version), 16);
    put_text(v, "RV");
    v.push_back(1);
    const std::size_t area_length = v.size() + 1 - (area + 3);
    v[area + 1] = static_cast<std::uint8_t>(area_length);
    v[area + 2] = static_cast<std::uint8_t>(area_length >> 8);
    const auto sum = std::accumulate(v.begin(), v.end(), std::uint8_t{0},
                                     [](std::uint8_t s, std::uint8_t b) { return std::uint8_t(s + b); });
    v.push_back(static_cast<std::uint8_t>(-sum));
    v.push_back(0x78);
    v.resize(std::max(size, v.size()), 0);
    return v;
}

void FlashImage::write(std::uint64_t address, std::span<const std::uint8_t> bytes) {
    if (address >= size_ || bytes.empty()) return;
    const std::size_t n = std::min<std::uint64_t>(bytes.size(), size_ - address);
    extents_.push_back({address, Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n))});
}

std::vector<std::uint8_t> FlashImage::read(std::uint64_t address, std::uint64_t length) const {
    Bytes out(length, 0xFF);
    for (const Extent& e : extents_) {
        const std::uint64_t begin = std::max(address, e.address);
        const std::uint64_t end = std::min(address + length, e.address + e.bytes.size());
        if (begin >= end) continue;
        std::copy_n(e.bytes.begin() + static_cast<std::ptrdiff_t>(begin - e.address), end - begin,
                    out.begin() + static_cast<std::ptrdiff_t>(begin - address));
    }
    return out;
}

std::vector<FlashImage::Span> FlashImage::written_blocks(std::uint64_t block) const {
    std::vector<Span> spans;
    for (const Extent& e : extents_) {
        const std::uint64_t start = e.address / block * block;
        const std::uint64_t end = std::min(size_, (e.address + e.bytes.size() + block - 1) / block * block);
        spans.push_back({start, end - start});
    }
    std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.start < b.start; });
    std::vector<Span> merged;
    for (const Span& s : spans) {
        if (!merged.empty() && s.start <= merged.back().start + merged.back().length) {
            Span& last = merged.back();
            last.length = std::max(last.start + last.length, s.start + s.length) - last.start;
        } else {
            merged.push_back(s);
        }
    }
    return merged;
}

FlashImage build_flash_image(const Adapter& a) {
    FlashImage image(a.flash.size);
    for (const FlashRegion& region : a.flash.regions) {
        if (region.contents.kind == RegionContents::Kind::None) continue;
        const Bytes bytes = generate(a, region);
        const std::size_t n = std::min<std::size_t>(bytes.size(), region.size);
        image.write(region.start, std::span(bytes).first(n));
    }
    write_table(image, a.flash);
    return image;
}

std::optional<RomImage> find_rom_image(std::span<const std::uint8_t> buffer, std::uint8_t type) {
    std::size_t at = 0;
    for (int images = 0; images < 64; ++images) {
        if (at > buffer.size() || buffer.size() - at < 26) return std::nullopt;
        if (buffer[at] != 0x55 || buffer[at + 1] != 0xAA) return std::nullopt;
        const std::size_t pcir = at + get16(buffer, at + 24);
        if (pcir > buffer.size() || buffer.size() - pcir < 24) return std::nullopt;
        if (!std::equal(buffer.begin() + static_cast<std::ptrdiff_t>(pcir),
                        buffer.begin() + static_cast<std::ptrdiff_t>(pcir + 4), "PCIR"))
            return std::nullopt;
        if (buffer[pcir + 20] == type) return RomImage{at, static_cast<std::uint16_t>(get16(buffer, pcir + 18))};
        const std::size_t length = std::size_t{get16(buffer, pcir + 16)} * 512;
        if ((buffer[pcir + 21] & 0x80) != 0 || length == 0) return std::nullopt;
        at += length;
    }
    return std::nullopt;
}

std::optional<std::array<std::uint32_t, 3>> risc_firmware_version(std::span<const std::uint8_t> buffer) {
    const std::size_t words = buffer.size() / 4;
    if (words < 8) return std::nullopt;
    const std::size_t l1 = get32be(buffer, 12);
    if (l1 < 7 || l1 + 4 > words) return std::nullopt;
    const std::size_t l2 = get32be(buffer, (l1 + 3) * 4);
    if (l2 < 4 || l2 > words - l1) return std::nullopt;
    std::uint32_t first = 0, second = 0;
    for (std::size_t i = 0; i < l1; ++i) first += get32be(buffer, i * 4);
    for (std::size_t i = l1; i < l1 + l2; ++i) second += get32be(buffer, i * 4);
    if (first != 0 || second != 0) return std::nullopt;
    return std::array<std::uint32_t, 3>{get32be(buffer, 16), get32be(buffer, 20), get32be(buffer, 24)};
}

FlashVersions derive_flash_versions(const Adapter& a, const FlashReader& read) {
    FlashVersions v;
    const RunningCopies copies = running_copies(a, read);
    const Bytes boot = read_region(a, read, copies.boot_code);
    if (const auto x86 = find_rom_image(boot, kCodeX86); x86 && x86->revision != 0) {
        v.bios = {static_cast<std::uint8_t>(x86->revision >> 8), static_cast<std::uint8_t>(x86->revision), 0, 0};
    }
    if (const auto fcode = find_rom_image(boot, kCodeFcode); fcode && fcode->revision != 0) {
        v.fcode = {static_cast<std::uint8_t>(fcode->revision >> 8), static_cast<std::uint8_t>(fcode->revision), 0, 0};
        v.valid |= 0x04;
    }
    if (const auto efi = find_rom_image(boot, kCodeEfi); efi && efi->revision != 0) {
        v.efi = {static_cast<std::uint8_t>(efi->revision >> 8), static_cast<std::uint8_t>(efi->revision), 0, 0};
        v.valid |= 0x02;
    }
    if (const auto fw = risc_firmware_version(read_region(a, read, copies.firmware))) {
        v.fw = {static_cast<std::uint8_t>((*fw)[0]), static_cast<std::uint8_t>((*fw)[1]),
                static_cast<std::uint8_t>((*fw)[2]), 0};
        v.valid |= 0x01;
    } else if (a.flash.size >= kFirmwareRecordAddress + 32) {
        const Bytes record = read(kFirmwareRecordAddress, 32);
        if (get32(record, 0) == kFirmwareRecordMagic) {
            v.fw = {record[4], record[5], record[6], 0};
            v.valid |= 0x01;
        }
    }
    return v;
}

std::optional<std::string> derive_running_firmware(const Adapter& a, const FlashReader& read) {
    const auto fw = risc_firmware_version(read_region(a, read, running_copies(a, read).firmware));
    if (!fw) return std::nullopt;
    char text[40];
    std::snprintf(text, sizeof text, "%u.%u.%u", (*fw)[0] & 0xFFu, (*fw)[1] & 0xFFu, (*fw)[2] & 0xFFu);
    return std::string(text);
}

std::optional<std::string> derive_running_bootcode(const Adapter& a, const FlashReader& read) {
    const auto x86 = find_rom_image(read_region(a, read, running_copies(a, read).boot_code), kCodeX86);
    if (!x86 || x86->revision == 0) return std::nullopt;
    char text[16];
    std::snprintf(text, sizeof text, "%d.%02d", x86->revision >> 8, x86->revision & 0xFF);
    return std::string(text);
}

ConvergedVersions derive_converged_versions(const Adapter& a, const FlashReader& read) {
    ConvergedVersions v;
    const auto three = [&](std::uint16_t code, const Version4& fallback, std::array<std::uint8_t, 8>& out) {
        const FlashRegion* r = a.flash.find(code);
        if (r != nullptr && r->size >= 20) {
            const Bytes head = read(r->start, 20);
            std::copy_n(head.begin() + 17, 3, out.begin());
        } else {
            std::copy_n(fallback.begin(), 3, out.begin());
        }
    };
    three(0x40, a.mpi_version, v.mpi);
    three(0x45, a.flash.edc_version, v.edc);
    return v;
}

std::array<std::uint8_t, 6> derive_active_regions(const Adapter& a, const FlashReader& read) {
    std::array<std::uint8_t, 6> out{};
    const std::uint32_t signature = image_status_signature(a.group);
    const StatusRead p = status_of(read_record(a, read, 0x95), signature);
    const StatusRead s = status_of(read_record(a, read, 0x96), signature);
    if (!p.valid && !s.valid) return out;
    // A described NVMe byte stands in for the derived one.
    const auto described = [&a](std::array<std::uint8_t, 6> bytes) {
        if (a.flash.active_nvme_parameters) bytes[5] = *a.flash.active_nvme_parameters;
        return bytes;
    };
    if (p.mask == 1 && s.mask == 0)
        out[0] = 1;
    else if (p.mask == 0 && s.mask == 1)
        out[0] = 2;
    else
        out[0] = s.gen > p.gen ? 2 : 1;
    std::fill(out.begin() + 1, out.end(), std::uint8_t{1});
    if (a.group != DeviceGroup::D) return described(out);
    const StatusRead ap = status_of(read_record(a, read, 0x125), kAuxImageStatusSignature);
    const StatusRead as = status_of(read_record(a, read, 0x126), kAuxImageStatusSignature);
    const auto from_bitmap = [&](std::uint8_t bitmap) {
        for (std::size_t bit = 0; bit < 5; ++bit) out[1 + bit] = (bitmap >> bit) & 1 ? 2 : 1;
    };
    if (ap.mask == 1 && as.mask == 0)
        from_bitmap(ap.components);
    else if (ap.mask == 0 && as.mask == 1)
        from_bitmap(as.components);
    else if (p.mask == s.mask && s.gen > p.gen)
        std::fill(out.begin() + 1, out.end(), std::uint8_t{2});
    return described(out);
}

}  // namespace bksim
