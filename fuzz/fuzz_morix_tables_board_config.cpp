// Fuzzes the combined FC board config and serdes image: one template or
// data file from the input goes through both builders of that image
// (serdes and FC board config), the FEC and the credit recovery walks in
// read and in change mode, and the flash jump table builder, for an adapter
// of chip type 21, 24, 25 or 27 and an image the input sizes and fills, on
// a small simulated host loaded once. The walks look their template up
// under the installation folder: the input's text is that template (the
// chip type's "serdes_table_wenna.dat", "fbc_t25.dat" or "fbc_t27.dat" in a
// private installation folder's nvramdefs), and the builders and the jump
// table builder read the same file as their data file.
//
// What must hold:
// - each call answers only its documented statuses (builders 0, 2, 11, 13,
//   15, 35, 115; walks 0, 2, 13, 15, 35, 115; the jump table builder 0, 2,
//   11, 13, 15, 35, 115);
// - no byte past the image is written (guard bytes behind the image stay)
//   and none read or written (the same call over a heap image of exactly
//   that size, for ASan), and both calls agree in status, image and record;
// - a read walk never changes the image; a change walk that fails leaves it
//   as it was; a credit recovery change that succeeds changes nothing but
//   bits 3-7 of the selected ports' credit recovery bytes and at most two
//   four-byte checksum places;
// - the FEC walk fills only the selected ports' FECPort fields, with 0 or
//   1, and only in read mode; the credit recovery walk fills only the
//   selected ports' enable (0 or 1) and count (0-15) fields;
// - in the generated form (below), where the fuzzer knows every field's
//   offset: after a 0 from a builder the bytes past the data's end are
//   those of the image given; after a 0 from a builder or a change walk
//   whose template put a field at the serdes start, a four-byte checksum
//   field at a whole word below it first and its last four-byte checksum
//   field at a whole word at or above it inside the data, the data ending at
//   a whole word, the 32-bit word sums of [0, serdes start) and [serdes
//   start, data end) are both 0; a FEC change that succeeds changes nothing
//   but the selected ports' FEC bits, the character fields (to zero bytes:
//   they carry no text) and at most two checksum places; after a 0 from the
//   jump table builder with its last checksum field four bytes at a whole
//   word inside the data and the data ending at a whole word, the word sum
//   below the data's end is 0.
//
// Cost: every line of the text is walked fourteen times (seven calls, each
// twice), and the keyword search makes a line some 35 microseconds under the
// sanitizers. An input whose text (as given or generated) runs over 128
// lines is refused before any walk and not kept: every field kind, the
// serdes start and the ports' bytes are within reach of far fewer lines
// (padding by character fields), and the fuzzer spends its time on inputs
// it can run by the hundred each second. The shipped templates, thousands
// of lines each, go through every check once per process instead, at
// start-up, as the inputs they would be (their image, seed and record
// below).
//
// Input: [control][image size, LE16][image seed][record byte][text].
// Control bits 0-1 pick the adapter (0x8031 chip type 21, 0x2031 chip type
// 24, 0x2261 chip type 25, 0x2281 chip type 27); bit 7 picks the generated
// form, where the text is read as pairs [op][value] that each give one or
// more field lines (kinds by op bits 0-3, the port by bits 4-5; a padding
// op's bit 6 pads with character fields without text). The image
// size is taken modulo 0xF001 (all shipped templates' data fits: the
// combined images of chip types 25 and 27 end at 0xEE00); byte i of
// the image is seed + i * (seed | 1). The record byte gives the port
// selection (bits 0-2; 5-7 select no port), a read's CmdType (bits 6-7, 1
// taken as 0) and a change's FEC and enable bits (bits 3-6, port n at bit
// n + 2) and credit recovery counts (the byte plus the port number, so
// counts above 15 come up); a read starts from a marker in every field.
#include "morix/chiptype.h"
#include "morix/discovery.h"
#include "morix/fcsettings.h"
#include "morix/fwtableutils.h"
#include "ossimpl_internal.h"
#include "morix/sdmdevice.h"
#include "morix/tuvoprefs.h"

#include "bksim/control.h"

#include "fuzz_input.h"
#include "fuzz_sim_host.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using fuzz_input::one_of;
using fuzz_input::require;
using fuzz_sim_host::device_of;

constexpr std::uint8_t kGuard = 0xA5;
constexpr std::size_t kGuardBytes = 16;
constexpr std::uint32_t kSizeModulus = 0xF001;
constexpr std::size_t kHeader = 5;
constexpr std::size_t kMaxLines = 128;

struct AdapterChoice {
    std::string_view serial;
    const char* device_id;
    int chip_type;
    const char* template_name;
    std::uint32_t serdes_start;
    std::uint32_t serdes_signature;
    std::uint32_t jump_table_signature;
};

constexpr std::array<AdapterChoice, 4> kAdapters{{
    {"TB21", "0x8031", 21, "serdes_table_wenna.dat", 0x800, 0x5343465A, 0x464A5400},
    {"TB24", "0x2031", 24, "serdes_table_wenna.dat", 0x800, 0x5343465A, 0x464A5400},
    {"TB25", "0x2261", 25, "fbc_t25.dat", 0x1200, 0x27534C55, 0x504B474E},
    {"TB27", "0x2281", 27, "fbc_t27.dat", 0x1200, 0x28534C55, 0x504B474E},
}};

std::string fuzz_host() {
    std::vector<std::string> adapters;
    for (std::size_t i = 0; i < kAdapters.size(); ++i)
        adapters.push_back(
            fuzz_sim_host::adapter_json(kAdapters[i].serial, kAdapters[i].device_id, static_cast<int>(i) + 1));
    return fuzz_sim_host::host_json(adapters);
}

struct Ids {
    std::uint16_t vendor;
    std::uint16_t device;
};

// The ids the adapter shows on the bus, which the simulated NVRAM carries
// too: a value the generated form offers (the walks read the NVRAM's own).
Ids ids_of(const SDMDevice* d) { return {d->DeviceChipProperty.SubVendorID, d->DeviceChipProperty.SubSystemID}; }

// The private installation folder's nvramdefs, where the input's text is
// written under the chip type's template name.
const std::string& templates_dir() {
    static const std::string dir = [] {
        char name[] = "/tmp/fuzz_tables_board_config.XXXXXX";
        require(::mkdtemp(name) != nullptr);
        const std::string root(name);
        require(TUVOSetInstallationDir(root.c_str()) == 0);
        const std::string defs = root + "/nvramdefs";
        require(::mkdir(defs.c_str(), 0700) == 0);
        return defs;
    }();
    return dir;
}

void put(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.close();
    require(!out.fail());
}

// ---- The generated form -------------------------------------------------

// What the fuzzer knows of a generated template: every numeric field takes
// whole bytes, so each field's offset is the sum of those before it.
struct Layout {
    std::uint32_t end = 0;  // the data's end
    bool field_at_serdes_start = false;
    std::vector<std::uint32_t> checksums;  // offsets of the 4-byte checksum fields
    bool narrow_checksum = false;          // a checksum field of another width
    // Character fields [first, second) without text: zero bytes.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> blanks;

    bool in_blank(std::size_t at) const {
        for (const auto& [from, to] : blanks)
            if (at >= from && at < to) return true;
        return false;
    }
};

class Generator {
public:
    Generator(const AdapterChoice& a, Ids ids) : adapter_(a), ids_(ids) {}

    void field(unsigned bytes, const std::string& name, std::uint32_t value) {
        static constexpr const char* kRanges[] = {"", "[0-FFh]", "[0-FFFFh]", "", "[0-FFFFFFFFh]"};
        char line[128];
        std::snprintf(line, sizeof line, "%s %s = %X\n", kRanges[bytes], name.c_str(), value);
        text_ += line;
        ++lines_;
        if (layout_.end == adapter_.serdes_start) layout_.field_at_serdes_start = true;
        layout_.end += bytes;
    }

    // A character field of `bytes` (1-512) without text.
    void blank(std::uint32_t bytes) {
        // Only a numeric field marks the serdes start.
        text_ += "[\"" + std::to_string(bytes) + "\"] Padding\n";
        ++lines_;
        layout_.blanks.emplace_back(layout_.end, layout_.end + bytes);
        layout_.end += bytes;
    }

    // Up to `target` in character fields (few lines), or in numeric ones.
    void pad_to(std::uint32_t target, bool with_blanks) {
        while (with_blanks && layout_.end < target) blank(std::min<std::uint32_t>(target - layout_.end, 512));
        while (layout_.end < target && layout_.end % 4 != 0) field(1, "Reserved", 0);
        while (layout_.end + 4 <= target) field(4, "Reserved", 0);
        while (layout_.end < target) field(1, "Reserved", 0);
    }

    std::uint16_t id(std::uint8_t value, std::uint16_t own) const {
        switch (value % 4) {
        case 0: return 0;
        case 1: return 0xFFFF;
        case 2: return own;
        default: return static_cast<std::uint16_t>(value * 0x101);
        }
    }

    void op(std::uint8_t op, std::uint8_t value) {
        const std::string port = "Port " + std::to_string(((op >> 4) & 3) + 1) + " ";
        switch (op & 0x0F) {
        case 0: field(1, "Reserved", value); break;
        case 1: field(2, "Reserved", value * 0x101u); break;
        case 2: field(4, "Reserved", value * 0x01010101u); break;
        case 3:
            for (int i = 0; i <= value % 64; ++i) field(4, "Reserved", 0);
            break;
        case 4: field(2, "Subsystem Vendor ID", id(value, ids_.vendor)); break;
        case 5: field(2, "Subsystem Device ID", id(value, ids_.device)); break;
        case 6: {
            static constexpr std::uint32_t kSignatures[] = {0x5343465A, 0x27534C55, 0x28534C55, 0x42434647,
                                                            0x27464243, 0x28464243, 0x4D50493A, 0x12345678};
            field(4, "Signature", kSignatures[value % 8]);
            break;
        }
        case 7:
            layout_.checksums.push_back(layout_.end);
            field(4, "Checksum", value);
            break;
        case 8: field(1, port + "HostFECsupport", value); break;
        case 9: field(1, port + "BB_SC_N enable", value); break;
        case 10: field(1, port + "Training enable", value); break;
        case 11: field(1, "File Version Major", value); break;
        case 12:
            layout_.narrow_checksum = true;
            field(2, "Checksum", value);
            break;
        case 13: field(2, "Signature", value); break;
        case 14: {  // bit 6: in character fields
            const std::uint32_t targets[] = {adapter_.serdes_start, 0x332, 0x336, 0x6F2, 0x6F6, 0x82, 0x3FA, 0xFFFC};
            pad_to(targets[value % 8], (op & 0x40) != 0);
            break;
        }
        default: field(4, "FJT Signature ", value % 2 == 0 ? adapter_.jump_table_signature : value); break;
        }
    }

    const std::string& text() const { return text_; }
    std::size_t lines() const { return lines_; }
    const Layout& layout() const { return layout_; }

private:
    const AdapterChoice& adapter_;
    Ids ids_;
    std::string text_;
    std::size_t lines_ = 0;
    Layout layout_;
};

// The little-endian 32-bit word sum of [from, to), `to` a whole word.
std::uint32_t word_sum(const std::vector<std::uint8_t>& image, std::uint32_t from, std::uint32_t to) {
    std::uint32_t sum = 0;
    for (std::uint32_t at = from; at < to; at += 4) {
        std::uint32_t word = 0;
        for (std::uint32_t k = 0; k < 4; ++k) word |= std::uint32_t{image[at + k]} << (8 * k);
        sum += word;
    }
    return sum;
}

// Whether both parts' sums must be 0 after a build or a change: the serdes
// start has a field, the first checksum is a whole word below it, the last
// a whole word at or above it inside the data, no other checksum width, and
// the data ends at a whole word (a last part-word is summed zero-padded by
// the serdes checksum but as the image holds it by the jump table's).
bool sums_known(const Layout& l, std::uint32_t serdes_start, std::uint32_t size) {
    if (!l.field_at_serdes_start || l.narrow_checksum || l.checksums.size() < 2 || l.end > size || l.end % 4 != 0)
        return false;
    const std::uint32_t first = l.checksums.front();
    const std::uint32_t last = l.checksums.back();
    return first % 4 == 0 && first + 4 <= serdes_start && last % 4 == 0 && last >= serdes_start && last + 4 <= l.end;
}

void require_sums(const std::vector<std::uint8_t>& image, const Layout& l, std::uint32_t serdes_start) {
    require(word_sum(image, 0, serdes_start) == 0);
    require(word_sum(image, serdes_start, l.end) == 0);
}

// ---- Running a call -----------------------------------------------------

template <typename Record>
struct Outcome {
    std::uint32_t status;
    std::vector<std::uint8_t> image;
    Record record;
};

// One call of `call(image, size, record)` over `image` with `record`: first
// with guard bytes behind the image, which must stay, then over a heap image
// of exactly that size (ASan sees any step past it); both must agree.
template <typename Record, typename Call>
Outcome<Record> run(Call call, const std::vector<std::uint8_t>& image, const Record& record) {
    const auto size = static_cast<std::uint32_t>(image.size());
    std::vector<std::uint8_t> guarded(image);
    guarded.resize(size + kGuardBytes, kGuard);
    Record first = record;
    const std::uint32_t status = call(guarded.data(), size, &first);
    for (std::size_t i = size; i < guarded.size(); ++i) require(guarded[i] == kGuard);
    guarded.resize(size);

    // new[] of 0 bytes still gives a pointer the calls may be handed.
    const std::unique_ptr<std::uint8_t[]> exact(new std::uint8_t[size]);
    std::copy(image.begin(), image.end(), exact.get());
    Record second = record;
    require(call(exact.get(), size, &second) == status);
    require(std::equal(guarded.begin(), guarded.end(), exact.get()));
    require(std::memcmp(&first, &second, sizeof first) == 0);
    return {status, std::move(guarded), first};
}

struct NoRecord {
    int unused;
};

using Builder = std::uint32_t (*)(SDMDevice*, const char*, std::uint8_t*, std::uint32_t, std::uint32_t);

Outcome<NoRecord> run_builder(Builder builder, SDMDevice* device, const std::string& path,
                              const std::vector<std::uint8_t>& image) {
    return run([&](std::uint8_t* p, std::uint32_t n, NoRecord*) { return builder(device, path.c_str(), p, n, 0xBA); },
               image, NoRecord{0});
}

bool port_selected(std::uint8_t selection, int port) { return selection == 0 || selection == port; }

// Byte positions whose change is not explained by `allowed(position, old,
// new)` must fit in two four-byte places (the two checksums).
template <typename Allowed>
void require_changes_within(const std::vector<std::uint8_t>& before, const std::vector<std::uint8_t>& after,
                            Allowed allowed) {
    std::vector<std::size_t> other;
    for (std::size_t i = 0; i < before.size(); ++i)
        if (before[i] != after[i] && !allowed(i, before[i], after[i])) other.push_back(i);
    std::size_t places = 0;
    for (std::size_t i = 0; i < other.size();) {
        const std::size_t start = other[i];
        while (i < other.size() && other[i] < start + 4) ++i;
        ++places;
    }
    require(places <= 2);
}

constexpr std::uint32_t kPortStride = 0x3C0;
constexpr std::uint32_t kWennaPortStride = 0x400;

std::uint32_t bbcr_byte(int port) { return 0x332 + kPortStride * static_cast<std::uint32_t>(port - 1); }

// The bits a FEC change may flip at `at` for the selected ports.
std::uint8_t fec_bits_at(int chip, std::uint8_t selection, std::size_t at) {
    std::uint8_t bits = 0;
    for (int port = 1; port <= 4; ++port) {
        if (!port_selected(selection, port)) continue;
        const auto n = static_cast<std::uint32_t>(port - 1);
        if (chip == 21 || chip == 24) {
            if (port > 2) continue;
            if (at == 0x3FA + kWennaPortStride * n) bits |= 0x02;
            if (at == 0x82 + kWennaPortStride * n) bits |= 0x01;
        } else {
            if (at == 0x336 + kPortStride * n) bits |= 0x02;
            if (at == 0x332 + kPortStride * n) bits |= chip == 27 ? 0x81 : 0x01;
        }
    }
    return bits;
}

std::uint8_t* fec_field(FecDataInfo& r, int port) {
    switch (port) {
    case 1: return &r.FECPort1;
    case 2: return &r.FECPort2;
    case 3: return &r.FECPort3;
    default: return &r.FECPort4;
    }
}

struct BbcrFields {
    std::uint8_t* enable;
    std::uint8_t* configured;
};

BbcrFields bbcr_fields(BBCreditInfo& r, int port) {
    switch (port) {
    case 1: return {&r.BBCR_Port1_Enable, &r.BBCR_Port1_Configured};
    case 2: return {&r.BBCR_Port2_Enable, &r.BBCR_Port2_Configured};
    case 3: return {&r.BBCR_Port3_Enable, &r.BBCR_Port3_Configured};
    default: return {&r.BBCR_Port4_Enable, &r.BBCR_Port4_Configured};
    }
}

struct Case {
    const AdapterChoice& adapter;
    SDMDevice* device;
    std::string path;
    std::vector<std::uint8_t> image;
    std::uint8_t record_byte;
    const Layout* layout;  // the generated form's, or null
};

void builders(const Case& c) {
    const auto size = static_cast<std::uint32_t>(c.image.size());
    for (Builder builder : {updateWennaSerdesTableBuffer, updateWennaFCBoardCfgBuffer}) {
        const Outcome<NoRecord> out = run_builder(builder, c.device, c.path, c.image);
        require(one_of(out.status, {0, 2, 11, 13, 15, 35, 115}));
        if (out.status != 0 || c.layout == nullptr) continue;
        require(c.layout->end <= size);
        require(std::equal(c.image.begin() + c.layout->end, c.image.end(), out.image.begin() + c.layout->end));
        if (sums_known(*c.layout, c.adapter.serdes_start, size))
            require_sums(out.image, *c.layout, c.adapter.serdes_start);
    }

    const Outcome<NoRecord> jump = run_builder(updateFlashJumpTableBuffer, c.device, c.path, c.image);
    require(one_of(jump.status, {0, 2, 11, 13, 15, 35, 115}));
    if (jump.status == 0 && c.layout != nullptr && !c.layout->checksums.empty() && !c.layout->narrow_checksum) {
        const std::uint32_t last = c.layout->checksums.back();
        if (last % 4 == 0 && last + 4 <= c.layout->end && c.layout->end % 4 == 0)
            require(word_sum(jump.image, 0, c.layout->end) == 0);
    }
}

FecDataInfo fec_record(std::uint8_t byte, bool change) {
    FecDataInfo r;
    std::memset(&r, 0xC3, sizeof r);
    r.PortNumber = static_cast<std::uint8_t>(byte & 0x07);
    // Any CmdType but 1 reads.
    const auto read_type = static_cast<std::uint8_t>(byte >> 6);
    r.CmdType = change ? 1 : read_type == 1 ? 0 : read_type;
    // A read keeps the marker in the fields it does not fill.
    if (change)
        for (int port = 1; port <= 4; ++port) *fec_field(r, port) = (byte >> (2 + port)) & 1;
    return r;
}

void fec_walks(const Case& c) {
    const int chip = c.adapter.chip_type;
    for (const bool change : {false, true}) {
        const FecDataInfo record = fec_record(c.record_byte, change);
        const auto out = run([&](std::uint8_t* p, std::uint32_t n,
                                 FecDataInfo* r) { return AccessAdapterFECSettings(c.device, r, p, n, 0xBA); },
                             c.image, record);
        require(one_of(out.status, {0, 2, 13, 15, 35, 115}));
        FecDataInfo expected = record;
        FecDataInfo filled = out.record;
        if (!change) {
            for (int port = 1; port <= 4; ++port) {
                const std::uint8_t got = *fec_field(filled, port);
                if (port_selected(record.PortNumber, port) && (got == 0 || got == 1)) *fec_field(expected, port) = got;
            }
        }
        require(std::memcmp(&expected, &out.record, sizeof expected) == 0);
        if (!change || out.status != 0) {
            require(out.image == c.image);
            continue;
        }
        if (c.layout == nullptr) continue;  // a character field's text may lie anywhere
        require_changes_within(c.image, out.image, [&](std::size_t at, std::uint8_t was, std::uint8_t now) {
            // A character field takes the template's text: zero bytes here,
            // with the FEC bits of a port byte the field covers set again
            // when the FEC field comes later in the walk.
            if (c.layout->in_blank(at)) return (now & ~fec_bits_at(chip, record.PortNumber, at)) == 0;
            return ((was ^ now) & ~fec_bits_at(chip, record.PortNumber, at)) == 0;
        });
        if (sums_known(*c.layout, c.adapter.serdes_start, static_cast<std::uint32_t>(c.image.size())))
            require_sums(out.image, *c.layout, c.adapter.serdes_start);
    }
}

void bbcr_walks(const Case& c) {
    for (const bool change : {false, true}) {
        BBCreditInfo record;
        std::memset(&record, 0x3C, sizeof record);
        record.PortNumber = static_cast<std::uint8_t>(c.record_byte & 0x07);
        record.CmdType = change ? 1 : 2;
        // A read keeps the marker in the fields it does not fill.
        for (int port = 1; change && port <= 4; ++port) {
            const BbcrFields f = bbcr_fields(record, port);
            *f.enable = (c.record_byte >> (2 + port)) & 1;
            *f.configured = static_cast<std::uint8_t>(c.record_byte + port);
        }
        const auto out = run([&](std::uint8_t* p, std::uint32_t n,
                                 BBCreditInfo* r) { return AccessAdapterBBCRSettings(c.device, r, p, n, 0xBA); },
                             c.image, record);
        require(one_of(out.status, {0, 2, 13, 15, 35, 115}));
        BBCreditInfo expected = record;
        BBCreditInfo got = out.record;
        for (int port = 1; port <= 4; ++port) {
            if (!port_selected(record.PortNumber, port)) continue;
            const BbcrFields e = bbcr_fields(expected, port);
            const BbcrFields g = bbcr_fields(got, port);
            // A change takes a count above 15 as 15 first.
            if (change) *e.configured = std::min<std::uint8_t>(*e.configured, 15);
            if (*g.enable <= 1) *e.enable = *g.enable;
            if (*g.configured <= 15) *e.configured = *g.configured;
        }
        require(std::memcmp(&expected, &got, sizeof expected) == 0);
        if (!change || out.status != 0) {
            require(out.image == c.image);
            continue;
        }
        require_changes_within(c.image, out.image, [&](std::size_t at, std::uint8_t was, std::uint8_t now) {
            for (int port = 1; port <= 4; ++port)
                if (port_selected(record.PortNumber, port) && at == bbcr_byte(port)) return ((was ^ now) & 0x07) == 0;
            return false;
        });
        if (c.layout != nullptr &&
            sums_known(*c.layout, c.adapter.serdes_start, static_cast<std::uint32_t>(c.image.size())))
            require_sums(out.image, *c.layout, c.adapter.serdes_start);
    }
}

std::size_t lines_of(std::string_view text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) +
           (text.empty() || text.back() == '\n' ? 0 : 1);
}

// Runs every check over one input; -1 (nothing run) when its text is over
// `max_lines`.
int check_input(const std::uint8_t* data, std::size_t size, std::size_t max_lines) {
    if (size < kHeader) return 0;
    const std::uint8_t control = data[0];
    const AdapterChoice& adapter = kAdapters[control & 0x03u];
    SDMDevice* device = device_of(adapter.serial);
    const std::uint32_t image_size = fuzz_input::le16(data + 1) % kSizeModulus;
    const std::uint8_t seed = data[3];
    std::vector<std::uint8_t> image(image_size);
    for (std::uint32_t i = 0; i < image_size; ++i) image[i] = static_cast<std::uint8_t>(seed + i * (seed | 1u));

    Generator generated(adapter, ids_of(device));
    const bool generate = (control & 0x80u) != 0;
    std::string text;
    if (generate) {
        for (std::size_t at = kHeader; at + 1 < size && generated.lines() <= max_lines; at += 2)
            generated.op(data[at], data[at + 1]);
        text = generated.text();
    } else {
        text.assign(reinterpret_cast<const char*>(data + kHeader), size - kHeader);
    }
    if (lines_of(text) > max_lines) return -1;
    const std::string path = templates_dir() + "/" + adapter.template_name;
    put(path, text);

    const Case c{adapter, device, path, std::move(image), data[4], generate ? &generated.layout() : nullptr};
    builders(c);
    fec_walks(c);
    bbcr_walks(c);
    return 0;
}

// The shipped template of each adapter as the input that carries it whole.
void check_shipped_templates() {
    struct Shipped {
        std::uint8_t adapter;
        std::uint16_t image_size;
    };
    static constexpr Shipped kShipped[] = {{0, 0x3000}, {1, 0x3000}, {2, 0xEE00}, {3, 0xEE00}};
    constexpr std::uint8_t kSeed = 0x5D;
    constexpr std::uint8_t kRecord = 0;
    for (const Shipped& s : kShipped) {
        const std::string file = std::string(MORIX_NVRAMDEFS) + "/" + kAdapters[s.adapter].template_name;
        std::ifstream in(file, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        require(!in.bad() && !text.empty());
        std::vector<std::uint8_t> input = {s.adapter, static_cast<std::uint8_t>(s.image_size & 0xFF),
                                           static_cast<std::uint8_t>(s.image_size >> 8), kSeed, kRecord};
        input.insert(input.end(), text.begin(), text.end());
        require(check_input(input.data(), input.size(), text.size()) == 0);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static char root[] = "/tmp/fuzz-tables-board-config-XXXXXX";
    fuzz_sim_host::start(root, fuzz_host());
    for (const AdapterChoice& a : kAdapters) fuzz_sim_host::expect_chip_type(a.serial, a.chip_type);
    static_cast<void>(templates_dir());
    check_shipped_templates();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return check_input(data, size, kMaxLines);
}
