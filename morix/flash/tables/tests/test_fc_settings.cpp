// The FEC and credit recovery settings walks over the combined FC board
// config and serdes image: the ports found through the adapter's template
// by chip type, read and change modes, absent ports, templates without host
// FEC keywords, both checksums after a change, and the templates refused
// with the caller's image left as it was.
#include "morix/fcsettings.h"
#include "morix/fwtableutils.h"
#include "morix/sdmdevice.h"
#include "morix/tablesignatures.h"
#include "morix/tuvoprefs.h"

#include "../../update/tests/flash_versions_host.h"
#include "config_table_hosts.h"
#include "tables_test_support.h"

#include "brenik/byteorder.h"
#include "brenik/paths.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace tablestest;

constexpr std::uint16_t kSubSystem = 0x0141;
constexpr std::uint8_t kUnread = 0xFE;  // what the commands preset before a read

// A number outside 21, 24 and 25 falls through to chip type 27's device id, here and in the
// template name and signature helpers, so a mistyped chip type quietly tests as 27.
std::uint16_t device_of_chip(int chip) {
    return chip == 21 ? 0x8031 : chip == 24 ? 0x2031 : chip == 25 ? 0x2261 : 0x2281;
}
// Chip type 21 shares the layout and template of 24.
bool wenna(int chip) { return chip == 21 || chip == 24; }
// This offset splits the image into two parts with a checksum each: the board config part runs
// from 0 up to it, the serdes part from it to data_end.
std::uint32_t serdes_start(int chip) { return wenna(chip) ? 0x800 : 0x1200; }
// Far larger than the part the template describes, which ends at 0x840 or 0x1240. The tests
// compare the bytes after that as well, so a walk that strays past its template is seen.
std::uint32_t image_size(int chip) { return wenna(chip) ? 0x3000 : 0x20000; }
// image_for stores this value low byte first at the serdes start, and template_for describes the
// same bytes unless a Spec gives another signature. The two must agree for a sound template.
std::uint32_t serdes_signature(int chip) {
    return wenna(chip) ? FA_SIG_SERDES : chip == 25 ? SERDES_SIGNATURE_PELKO : SERDES_SIGNATURE_VINT;
}
const char* template_name(int chip) {
    return wenna(chip) ? "serdes_table_wenna.dat" : chip == 25 ? "fbc_t25.dat" : "fbc_t27.dat";
}
// Where the template's serdes checksum and its data end lie.
std::uint32_t serdes_checksum_at(int chip) { return serdes_start(chip) + 8; }
// The serdes checksum covers only the 0x40 bytes from the serdes start to here. template_for has
// to stop at this same offset, since seal and expect_sealed sum exactly this range.
std::uint32_t data_end(int chip) { return serdes_start(chip) + 0x40; }
// Follows from the header that template_for writes: a 4-byte signature and two 2-byte ids come
// first. A change to those fields must move this offset with them.
constexpr std::uint32_t kBoardChecksumAt = 8;
constexpr std::uint32_t kModelAt = 0x10;
// Has to be exactly eight characters, because the template declares the field as eight bytes and
// the comparisons skip or check exactly eight from kModelAt.
constexpr const char* kModel = "FCSETTST";

// Host FEC support byte and enable byte of a port as the template places them.
std::uint32_t host_fec_at(int chip, int port) {
    // Ports count from 1. Port 2 of chip type 24 is at 0x3FA + 0x400 = 0x7FA, and port 4 of chip
    // type 25 at 0x336 + 3 * 0x3C0 = 0xE76. The case tables write these results out as literals,
    // so a change here means changing them too.
    return wenna(chip) ? 0x3FA + 0x400u * (port - 1) : 0x336 + 0x3C0u * (port - 1);
}
std::uint32_t enable_at(int chip, int port) {
    return wenna(chip) ? 0x82 + 0x400u * (port - 1) : 0x332 + 0x3C0u * (port - 1);
}
// Gives 0x332, 0x6F2, 0xAB2 and 0xE72 for ports 1 to 4. It is the same byte that holds the FEC
// enable bit on chip types 25 and 27, so each walk must keep the bits that belong to the other.
std::uint32_t bbcr_at(int port) { return 0x332 + 0x3C0u * (port - 1); }

// How a test template differs from the sound one of its chip type.
struct Spec {
    int chip = 25;
    bool host_fec_keyword = true;
    bool signature_field = false;  // one 4-byte signature field at the serdes start, not four bytes
    std::uint32_t signature = 0;   // 0: the chip type's serdes signature
    // 0, 1 or 2. A checksum field that is left out becomes a reserved field of the same width, so
    // all later offsets stay put and only the number of checksum fields differs.
    int checksums = 2;
    bool field_at_serdes_start = true;  // false: a two-byte field straddles the serdes start
    // With 1, port 1's three fields land in byte 0x333 instead of 0x332. The host FEC field that
    // follows still starts at 0x336, because the filler before it shrinks.
    std::uint32_t bbcr_shift = 0;       // the credit recovery fields this far past their byte
    std::string extra;                  // a line put in after the model field
};

// A template text and the byte offset its cursor reached.
class TemplateText {
public:
    // Uses four-byte fields as long as they fit, then single bytes. From 0x83 to 0x3FA are 887
    // bytes: 221 four-byte fields and 3 single ones. It can't go back: a target already passed
    // adds nothing, so fields must be put in rising order.
    void fill_to(std::uint32_t target) {
        while (at_ + 4 <= target) put("[0-FFFFFFFFh] Reserved = 0", 4);
        while (at_ < target) put("[0-FFh] Reserved = 0", 1);
    }
    // The width is the caller's word and is not read from the line. Bit fields that share a byte
    // pass 0 until the last one, which passes 1, so the cursor moves once per whole byte.
    void put(const std::string& line, std::uint32_t bytes) {
        text_ += line + "\r\n";
        at_ += bytes;
    }
    std::uint32_t at() const { return at_; }
    const std::string& text() const { return text_; }

private:
    std::string text_ = "; FC board config and serdes table\r\n";
    std::uint32_t at_ = 0;
};

// Works from offset 0 upwards: header, model text, each port's enable byte and then its host FEC
// byte, serdes signature, second checksum. Every gap is filled so that a field's place follows
// from the widths of the fields before it, which is why the steps can't be reordered.
std::string template_for(const Spec& s) {
    const int ports = wenna(s.chip) ? 2 : 4;
    TemplateText t;
    const std::uint32_t board_signature = wenna(s.chip) ? 0x42434647u : s.chip == 25 ? 0x27464243u : 0x28464243u;
    t.put("[0-FFFFFFFFh] Signature = " + hex(board_signature), 4);
    t.put("[0-FFFFh] Subsystem Vendor ID = 0", 2);
    t.put("[0-FFFFh] Subsystem Device ID = 0", 2);
    t.put(s.checksums >= 1 ? "[0-FFFFFFFFh] Board config checksum = 0" : "[0-FFFFFFFFh] Reserved = 0", 4);
    t.fill_to(kModelAt);
    t.put(std::string("[\"8\"] Model name = \"") + kModel + "\"", 8);
    // Counted as no bytes, so the cursor does not follow a field put in here. Only cases that
    // expect a refusal use it; a case that checks port offsets could not.
    if (!s.extra.empty()) t.put(s.extra, 0);
    // Without the keyword the field keeps its place and width under a plain name, so a walk that
    // still finds the port must have gone by position.
    const std::string host_fec =
        s.host_fec_keyword ? (wenna(s.chip) ? "Training Optical Local FEC Enable" : "HostFECsupport") : "Host byte";
    for (int port = 1; port <= ports; ++port) {
        if (wenna(s.chip)) {
            t.fill_to(enable_at(24, port));
            // One bit and seven bits make up the byte at 0x82 or 0x482. The enable is bit 0, as
            // the change from 0xF0 to 0xF1 in the cases shows.
            t.put("[0-1] Training enable = 1", 0);
            t.put("[0-7Fh] Training spare = 0", 1);
        } else {
            t.fill_to(bbcr_at(port) + s.bbcr_shift);
            // Three, one and four bits fill the byte from the low end: spare in bits 0-2, enable
            // in bit 3, count in bits 4-7. 0xA8 therefore reads as spare 0, enabled, count 10. The
            // FEC cases use bits of this byte too: bit 0 on chip type 25, and bit 7 on chip type
            // 27 when the template has the host FEC keyword.
            t.put("[0-7] Link spare = 0", 0);
            t.put("[0-1] BB_SC_N enable = 0", 0);
            t.put("[0-Fh] BB_SC_N = 0", 1);
        }
        t.fill_to(host_fec_at(s.chip, port));
        t.put("[0-FFh] " + host_fec + " = 2", 1);
    }
    const std::uint32_t start = serdes_start(s.chip);
    const std::uint32_t signature = s.signature != 0 ? s.signature : serdes_signature(s.chip);
    if (!s.field_at_serdes_start) {
        // The two-byte field covers start - 1 and start, so no field begins at the serdes start
        // and the template can't be split there into its two checksum ranges.
        t.fill_to(start - 1);
        t.put("[0-FFFFh] Reserved = 0", 2);
    } else {
        t.fill_to(start);
    }
    if (s.signature_field) {
        t.put("[0-FFFFFFFFh] Serdes Signature = " + hex(signature), 4);
    } else {
        // Low byte first, to match how image_for stores the signature. k starts at 0 normally and
        // at 1 after the straddling field, which has already taken the first byte; the cursor thus
        // ends at start + 4 either way.
        for (std::uint32_t k = t.at() - start; k < 4; ++k)
            t.put("[0-FFh] Serdes id " + std::to_string(k) + " = " + hex((signature >> (8 * k)) & 0xFFu), 1);
    }
    t.fill_to(serdes_checksum_at(s.chip));
    t.put(s.checksums >= 2 ? "[0-FFFFFFFFh] Serdes checksum = 0" : "[0-FFFFFFFFh] Reserved = 0", 4);
    t.fill_to(data_end(s.chip));
    return t.text();
}

// The installation folder, pointed at, holding the template under its chip
// type's name (the sound one for `s`, or `text`).
void install(const Spec& s, const std::optional<std::string>& text = std::nullopt) {
    const std::string dir = brenik::paths::resolve("/opt/fcsettings");
    std::filesystem::create_directories(dir + "/nvramdefs");
    ASSERT_EQ(TUVOSetInstallationDir(dir.c_str()), 0);
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before a walk opens it. Binary mode keeps the CRLF line ends as written.
    std::ofstream(dir + "/nvramdefs/" + template_name(s.chip), std::ios::binary) << (text ? *text : template_for(s));
}

// Both checksums made to fit the image's bytes.
void seal(Bytes& image, int chip) {
    // Each field is zeroed before its range is summed, or its old value would count in the sum. It
    // then gets the negated sum: if the other words add up to 0x10 it becomes 0xFFFFFFF0, and the
    // whole range wraps to 0. The ranges don't overlap, so either part may come first.
    const std::uint32_t start = serdes_start(chip);
    brenik::le::store32(image.data() + kBoardChecksumAt, 0);
    brenik::le::store32(image.data() + kBoardChecksumAt, 0u - word_sum(image, 0, start));
    brenik::le::store32(image.data() + serdes_checksum_at(chip), 0);
    brenik::le::store32(image.data() + serdes_checksum_at(chip), 0u - word_sum(image, start, data_end(chip)));
}

void expect_sealed(const Bytes& image, int chip) {
    EXPECT_EQ(word_sum(image, 0, serdes_start(chip)), 0u) << "board-config part";
    EXPECT_EQ(word_sum(image, serdes_start(chip), data_end(chip)), 0u) << "serdes part";
}

using Sets = std::vector<std::pair<std::uint32_t, std::uint8_t>>;

// A region image with distinct bytes everywhere, the serdes signature at
// the serdes start, `sets` applied, and both checksums valid.
Bytes image_for(int chip, const Sets& sets, bool sealed = true) {
    Bytes image(image_size(chip));
    // 37 is odd, so any 256 bytes in a row are all different, starting 0x0B, 0x30, 0x55. A write
    // to a wrong offset is then likely to show, which it might not on a blank image.
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 37 + 11);
    brenik::le::store32(image.data() + serdes_start(chip), serdes_signature(chip));
    // Applied after the fill and the signature so they win over both, and before sealing so the
    // checksums count them.
    for (const auto& [at, value] : sets) image[at] = value;
    if (sealed) seal(image, chip);
    return image;
}

// Every byte but the checksums, the model text and `changed` is as before.
void expect_only_changed(const Bytes& before, const Bytes& after, int chip, const Sets& changed) {
    // Offsets listed here must hold their new value and all others their old one, so a change that
    // was not made fails just like one too many. If an offset is listed twice the first value
    // counts.
    std::map<std::uint32_t, std::uint8_t> expected(changed.begin(), changed.end());
    std::size_t differing = 0;
    for (std::uint32_t at = 0; at < before.size(); ++at) {
        const bool checksum = (at >= kBoardChecksumAt && at < kBoardChecksumAt + 4) ||
                              (at >= serdes_checksum_at(chip) && at < serdes_checksum_at(chip) + 4);
        const bool model = at >= kModelAt && at < kModelAt + 8;
        // The checksums follow from the changed bytes and the model text is rewritten by a FEC
        // change but not by a credit recovery change. Callers check these bytes on their own;
        // without that, damage to them would go unnoticed.
        if (checksum || model) continue;
        const auto it = expected.find(at);
        const std::uint8_t want = it != expected.end() ? it->second : before[at];
        // The counter goes up for each mismatch but only the first five are printed, so a badly
        // damaged image doesn't flood the log; the check after the loop gives the total.
        if (after[at] != want && ++differing <= 5)
            ADD_FAILURE() << "byte 0x" << std::hex << at << " is 0x" << int{after[at]} << ", expected 0x" << int{want};
    }
    EXPECT_EQ(differing, 0u);
}

// ---- FEC ----------------------------------------------------------------------

struct FecCase {
    const char* name;
    Spec spec;
    // 0 selects every port, 1 to 4 a single one. The record's values for ports not selected must
    // come back as they went in.
    std::uint8_t port_number;
    std::uint8_t cmd;
    // The wanted settings in a change. In a read these are presets, normally kUnread, which is
    // neither 0 nor 1 and so shows which ports the walk filled.
    std::array<std::uint8_t, 4> record;  // FECPort1-4 before the call
    Sets image_sets;                     // bytes of the image before the call
    std::array<std::uint8_t, 4> expect_record;
    // Only looked at when cmd is 1; a read is held to the whole image staying equal.
    Sets expect_bytes;  // bytes a change makes
};

std::array<std::uint8_t, 4> fec_ports(const FecDataInfo& r) { return {r.FECPort1, r.FECPort2, r.FECPort3, r.FECPort4}; }

void run_fec_case(const FecCase& c, bool sealed = true) {
    SCOPED_TRACE(c.name);
    install(c.spec);
    Bytes image = image_for(c.spec.chip, c.image_sets, sealed);
    const Bytes before = image;
    FecDataInfo record{};
    record.PortNumber = c.port_number;
    record.CmdType = c.cmd;
    record.FECPort1 = c.record[0];
    record.FECPort2 = c.record[1];
    record.FECPort3 = c.record[2];
    record.FECPort4 = c.record[3];
    ASSERT_EQ(
        AccessAdapterFECSettings(first_port(), &record, image.data(), static_cast<std::uint32_t>(image.size()), 0xBA),
        0u);
    EXPECT_EQ(fec_ports(record), c.expect_record);
    if (c.cmd != 1) {
        EXPECT_TRUE(image == before) << "a read changes nothing";
        return;
    }
    expect_only_changed(before, image, c.spec.chip, c.expect_bytes);
    expect_sealed(image, c.spec.chip);
    // The fill pattern stood here before the call, so this text can only have come from the
    // template: a FEC change also writes the template's character field. This holds even in cases
    // where no port byte changes.
    EXPECT_EQ(std::string(image.begin() + kModelAt, image.begin() + kModelAt + 8), kModel);
}

constexpr std::uint8_t kU = kUnread;

// A port reads as on only if its enable bit and bit 1 of its host FEC byte are both set: 0x11 with
// 0x0A gives 1, 0x00 with 0x02 gives 0. A change sets or clears both and keeps the other bits, so
// off turns 0x0F and 0x0E into 0x0E and 0x0C. A host FEC byte of 0xFF makes a change skip the
// port, but a read still tests the bits: 0x80 with 0xFF on chip type 27 gives 1.
TEST(FcFecSettings, ReadAndChangeByChipTypeAndPort) {
    const int ch21 = 21, ch24 = 24, ch25 = 25, ch27 = 27;
    // Distinct starting bytes: the enable bytes and host FEC bytes chosen so
    // the bits under test differ from what a change leaves.
    const std::vector<FecCase> cases = {
        {"25 read, port 2 only",
         {.chip = ch25},
         2,
         0,
         {kU, kU, kU, kU},
         {{0x332, 0x01}, {0x336, 0x02}, {0x6F2, 0x31}, {0x6F6, 0x46}},
         {kU, 1, kU, kU},
         {}},
        {"25 read, every port: both bits, one bit, the other bit, both",
         {.chip = ch25},
         0,
         0,
         {kU, kU, kU, kU},
         {{0x332, 0x01},
          {0x336, 0x02},
          {0x6F2, 0x00},
          {0x6F6, 0x02},
          {0xAB2, 0x01},
          {0xAB6, 0x00},
          {0xE72, 0x11},
          {0xE76, 0x0A}},
         {1, 0, 0, 1},
         {}},
        {"24 change every port: port 1 on, port 2 off",
         {.chip = ch24},
         0,
         1,
         {1, 0, kU, kU},
         {{0x82, 0xF0}, {0x3FA, 0x41}, {0x482, 0x0F}, {0x7FA, 0x0E}},
         {1, 0, kU, kU},
         {{0x82, 0xF1}, {0x3FA, 0x43}, {0x482, 0x0E}, {0x7FA, 0x0C}}},
        {"24 read both ports",
         {.chip = ch24},
         0,
         0,
         {kU, kU, kU, kU},
         {{0x82, 0x01}, {0x3FA, 0x02}, {0x482, 0x01}, {0x7FA, 0xFD}},
         {1, 0, kU, kU},
         {}},
        {"27 change port 1 on: bit 7 of the enable byte; port 2 not selected",
         {.chip = ch27},
         1,
         1,
         {1, 0, 0, 0},
         {{0x332, 0x01}, {0x336, 0x00}, {0x6F2, 0x80}, {0x6F6, 0x02}},
         {1, 0, 0, 0},
         {{0x332, 0x81}, {0x336, 0x02}}},
        {"27 read: bit 0 is not the enable bit",
         {.chip = ch27},
         0,
         0,
         {kU, kU, kU, kU},
         {{0x332, 0x01},
          {0x336, 0x02},
          {0x6F2, 0x80},
          {0x6F6, 0x02},
          {0xAB2, 0x80},
          {0xAB6, 0xFF},
          {0xE72, 0x00},
          {0xE76, 0xFF}},
         {0, 1, 1, 0},
         {}},
        {"25 change port 3 absent (0xFF): nothing for it",
         {.chip = ch25},
         3,
         1,
         {kU, kU, 0, kU},
         {{0xAB2, 0x01}, {0xAB6, 0xFF}},
         {kU, kU, 0, kU},
         {}},
        {"27 change every port on, ports 3 and 4 absent",
         {.chip = ch27},
         0,
         1,
         {1, 1, 1, 1},
         {{0x332, 0x00},
          {0x336, 0x00},
          {0x6F2, 0x10},
          {0x6F6, 0x10},
          {0xAB2, 0x00},
          {0xAB6, 0xFF},
          {0xE72, 0x00},
          {0xE76, 0xFF}},
         {1, 1, 1, 1},
         {{0x332, 0x80}, {0x336, 0x02}, {0x6F2, 0x90}, {0x6F6, 0x12}}},
        {"25 change port 3 present off",
         {.chip = ch25},
         3,
         1,
         {kU, kU, 0, kU},
         {{0xAB2, 0x03}, {0xAB6, 0x07}},
         {kU, kU, 0, kU},
         {{0xAB2, 0x02}, {0xAB6, 0x05}}},
        {"25 without host FEC keywords: read by position",
         {.chip = ch25, .host_fec_keyword = false},
         0,
         0,
         {kU, kU, kU, kU},
         {{0x332, 0x01},
          {0x336, 0x02},
          {0x6F2, 0x01},
          {0x6F6, 0x00},
          {0xAB2, 0x81},
          {0xAB6, 0x02},
          {0xE72, 0x80},
          {0xE76, 0x02}},
         {1, 0, 1, 0},
         {}},
        {"27 without host FEC keywords: bit 0 is the enable bit",
         {.chip = ch27, .host_fec_keyword = false},
         1,
         1,
         {1, kU, kU, kU},
         {{0x332, 0x00}, {0x336, 0x00}},
         {1, kU, kU, kU},
         {{0x332, 0x01}, {0x336, 0x02}}},
        {"24 without host FEC keywords",
         {.chip = ch24, .host_fec_keyword = false},
         2,
         1,
         {kU, 1, kU, kU},
         {{0x482, 0x00}, {0x7FA, 0x00}},
         {kU, 1, kU, kU},
         {{0x482, 0x01}, {0x7FA, 0x02}}},
        {"21: host FEC keywords have no ports on this chip type",
         {.chip = ch21},
         0,
         1,
         {1, 1, kU, kU},
         {{0x82, 0x00}, {0x3FA, 0x00}},
         {1, 1, kU, kU},
         {}},
        {"21 without host FEC keywords: the ports of 24 by position",
         {.chip = ch21, .host_fec_keyword = false},
         0,
         1,
         {1, 0, kU, kU},
         {{0x82, 0x00}, {0x3FA, 0x00}, {0x482, 0x01}, {0x7FA, 0x02}},
         {1, 0, kU, kU},
         {{0x82, 0x01}, {0x3FA, 0x02}, {0x482, 0x00}, {0x7FA, 0x00}}},
        {"27 with a 4-byte signature field at the serdes start",
         {.chip = ch27, .signature_field = true},
         4,
         0,
         {kU, kU, kU, kU},
         {{0xE72, 0x80}, {0xE76, 0x02}},
         {kU, kU, kU, 1},
         {}},
    };
    // One host per chip type, because the walk picks its template and port layout by the adapter.
    // A case whose chip type is not in this list would be skipped without a failure.
    for (const int chip : {ch21, ch24, ch25, ch27})
        fvtest::on_host(famhost::config_table_description(device_of_chip(chip), kSubSystem), [&] {
            for (const FecCase& c : cases)
                if (c.spec.chip == chip) run_fec_case(c);
        });
}

TEST(FcFecSettings, AChangeIsReadBackAndReadModeLeavesBadChecksums) {
    fvtest::on_host(famhost::config_table_description(0x2281, kSubSystem), [] {
        install({.chip = 27});
        Bytes image = image_for(27, {{0x332, 0x00}, {0x336, 0x00}});
        FecDataInfo record{};
        record.PortNumber = 1;
        record.CmdType = 1;
        record.FECPort1 = 7;  // any non-zero value is on
        ASSERT_EQ(AccessAdapterFECSettings(first_port(), &record, image.data(), image_size(27), 0xBA), 0u);
        EXPECT_EQ(image[0x332], 0x80);
        EXPECT_EQ(image[0x336], 0x02);
        // Cleared so that the 1 checked below can only come from the image and not from the 7
        // passed in. The zero CmdType makes this call a read.
        record = FecDataInfo{};
        record.PortNumber = 1;
        ASSERT_EQ(AccessAdapterFECSettings(first_port(), &record, image.data(), image_size(27), 0xBA), 0u);
        EXPECT_EQ(record.FECPort1, 1);

        // A read computes no checksum: an image whose checksums do not fit
        // stays as it is.
        Bytes unsealed = image_for(27, {{0x332, 0x80}, {0x336, 0x02}}, false);
        const Bytes before = unsealed;
        // Port number 0 reads every port; only port 1 has known bytes here, so only its result is
        // checked.
        record = FecDataInfo{};
        ASSERT_EQ(AccessAdapterFECSettings(first_port(), &record, unsealed.data(), image_size(27), 0x10B), 0u);
        EXPECT_EQ(record.FECPort1, 1);
        EXPECT_TRUE(unsealed == before);
    });
}

// ---- BB credit recovery ----------------------------------------------------------

struct BbcrRecord {
    std::array<std::uint8_t, 4> enable;
    std::array<std::uint8_t, 4> configured;
    // Compares all eight values at once, so a port that should have been left alone is checked
    // along with the selected one.
    bool operator==(const BbcrRecord&) const = default;
};

BbcrRecord bbcr_of(const BBCreditInfo& r) {
    return {{r.BBCR_Port1_Enable, r.BBCR_Port2_Enable, r.BBCR_Port3_Enable, r.BBCR_Port4_Enable},
            {r.BBCR_Port1_Configured, r.BBCR_Port2_Configured, r.BBCR_Port3_Configured, r.BBCR_Port4_Configured}};
}

// Leaves PortNumber and CmdType alone; the caller sets those itself.
void set_bbcr(BBCreditInfo& r, const BbcrRecord& v) {
    r.BBCR_Port1_Enable = v.enable[0];
    r.BBCR_Port2_Enable = v.enable[1];
    r.BBCR_Port3_Enable = v.enable[2];
    r.BBCR_Port4_Enable = v.enable[3];
    r.BBCR_Port1_Configured = v.configured[0];
    r.BBCR_Port2_Configured = v.configured[1];
    r.BBCR_Port3_Configured = v.configured[2];
    r.BBCR_Port4_Configured = v.configured[3];
}

struct BbcrCase {
    const char* name;
    Spec spec;
    std::uint8_t port_number;
    std::uint8_t cmd;
    BbcrRecord record;
    Sets image_sets;
    // A change writes back what it really stored: enable 5 returns as 1 and count 20 as 15, while
    // ports not selected keep their input.
    BbcrRecord expect_record;
    Sets expect_bytes;
};

TEST(FcBbcrSettings, ReadAndChangeByPort) {
    const BbcrRecord unread{{kU, kU, kU, kU}, {kU, kU, kU, kU}};
    // By port, as enable and count: 0x30 is 0 and 3, 0xA8 is 1 and 10, 0xF9 is 1 and 15, 0x0F is 1
    // and 0. The last two also have low bits set, 1 and 7, and these must survive when everything
    // is switched off: 0xF9 becomes 0x01 and 0x0F becomes 0x07.
    const Sets bytes = {{0x332, 0x30}, {0x6F2, 0xA8}, {0xAB2, 0xF9}, {0xE72, 0x0F}};
    const std::vector<BbcrCase> cases = {
        {"25 read every port: 0xA8 is enabled with count 10",
         {.chip = 25},
         0,
         0,
         unread,
         bytes,
         {{0, 1, 1, 1}, {3, 10, 15, 0}},
         {}},
        {"27 read port 3 only", {.chip = 27}, 3, 0, unread, bytes, {{kU, kU, 1, kU}, {kU, kU, 15, kU}}, {}},
        {"credit recovery fields at other offsets fill nothing",
         {.chip = 25, .bbcr_shift = 1},
         0,
         0,
         unread,
         bytes,
         unread,
         {}},
        {"change with the image's own settings changes no byte",
         {.chip = 25},
         0,
         1,
         {{0, 1, 1, 1}, {3, 10, 15, 0}},
         bytes,
         {{0, 1, 1, 1}, {3, 10, 15, 0}},
         {}},
        {"change port 2: enable and a count above 15 taken as 15, the low bits kept",
         {.chip = 27},
         2,
         1,
         {{0, 5, 0, 0}, {9, 20, 9, 9}},
         bytes,
         {{0, 1, 0, 0}, {9, 15, 9, 9}},
         {{0x6F2, 0xF8}}},
        {"change every port off with count 0",
         {.chip = 25},
         0,
         1,
         {{0, 0, 0, 0}, {0, 0, 0, 0}},
         bytes,
         {{0, 0, 0, 0}, {0, 0, 0, 0}},
         {{0x332, 0x00}, {0x6F2, 0x00}, {0xAB2, 0x01}, {0xE72, 0x07}}},
    };
    for (const int chip : {25, 27})
        fvtest::on_host(famhost::config_table_description(device_of_chip(chip), kSubSystem), [&] {
            for (const BbcrCase& c : cases) {
                // Only chip types 25 and 27 are run here; a case added for another one would need
                // the list above extended, or it would never run.
                if (c.spec.chip != chip) continue;
                SCOPED_TRACE(c.name);
                install(c.spec);
                Bytes image = image_for(chip, c.image_sets);
                const Bytes before = image;
                BBCreditInfo record{};
                record.PortNumber = c.port_number;
                record.CmdType = c.cmd;
                set_bbcr(record, c.record);
                ASSERT_EQ(AccessAdapterBBCRSettings(first_port(), &record, image.data(), image_size(chip), 0xBA), 0u);
                EXPECT_TRUE(bbcr_of(record) == c.expect_record);
                if (c.cmd != 1) {
                    EXPECT_TRUE(image == before);
                    continue;
                }
                // No character field is written; only the settings and the
                // checksums change, and an unchanged image keeps its checksums.
                expect_only_changed(before, image, chip, c.expect_bytes);
                // expect_only_changed passes over these eight bytes, so they are compared here.
                // They must still hold the fill pattern, unlike after a FEC change.
                EXPECT_EQ(Bytes(image.begin() + kModelAt, image.begin() + kModelAt + 8),
                          Bytes(before.begin() + kModelAt, before.begin() + kModelAt + 8));
                expect_sealed(image, chip);
                // The comparison above leaves out the checksum bytes. With no setting changed they
                // too must come out the same, so here the whole image is compared.
                if (c.expect_bytes.empty()) {
                    EXPECT_TRUE(image == before);
                }
            }
        });
}

// ---- Refusals ----------------------------------------------------------------------

enum class Walker { fec, bbcr };

struct Refusal {
    const char* name;
    Walker walker;
    Spec spec;
    std::uint8_t cmd;
    // 0 stands for a call that is accepted, used for the read that needs no checksum fields.
    std::uint32_t status;
    // Only the size told to the walk. The buffer is always the full image, so a write past the
    // told size lands in memory that is then compared.
    std::uint32_t size = 0;           // 0: the chip type's image size
    std::optional<std::string> text;  // a template of its own
};

// Signature and field bounds are checked in both modes, checksum fields only for a change. With
// size 0x6F6 port 1's bytes fit and port 2's host FEC byte is the first one outside, so a change
// must not leave port 1 half done in the caller's image. Size 0x1000 ends before the serdes start
// at 0x1200. In the signature cases the image holds the chip type's own value and only the
// template differs.
TEST(FcSettingsRefusals, ImageLeftAsItWas) {
    const std::vector<Refusal> cases = {
        {"FEC change, one checksum field", Walker::fec, {.chip = 25, .checksums = 1}, 1, 15, 0, std::nullopt},
        {"FEC change, no checksum field", Walker::fec, {.chip = 27, .checksums = 0}, 1, 15, 0, std::nullopt},
        {"FEC read without checksum fields is fine", Walker::fec, {.chip = 27, .checksums = 0}, 0, 0, 0, std::nullopt},
        {"credit recovery change, one checksum field",
         Walker::bbcr,
         {.chip = 25, .checksums = 1},
         1,
         15,
         0,
         std::nullopt},
        {"FEC change, no field at the serdes start",
         Walker::fec,
         {.chip = 25, .field_at_serdes_start = false},
         1,
         15,
         0,
         std::nullopt},
        {"FEC host FEC field past the image", Walker::fec, {.chip = 25}, 0, 15, 0x6F6, std::nullopt},
        {"FEC change, host FEC field past the image", Walker::fec, {.chip = 25}, 1, 15, 0x6F6, std::nullopt},
        {"credit recovery, fields past the image", Walker::bbcr, {.chip = 27}, 1, 15, 0x1000, std::nullopt},
        {"wrong serdes signature bytes, read",
         Walker::fec,
         {.chip = 25, .signature = 0x28534C55},
         0,
         35,
         0,
         std::nullopt},
        {"wrong serdes signature bytes, change",
         Walker::fec,
         {.chip = 27, .signature = 0x27534C55},
         1,
         35,
         0,
         std::nullopt},
        {"wrong serdes signature field",
         Walker::bbcr,
         {.chip = 24, .signature_field = true, .signature = 0x12345678},
         0,
         35,
         0,
         std::nullopt},
        {"signature field under four bytes",
         Walker::fec,
         {.chip = 25, .extra = "[0-FFFFh] Signature copy = 4C55"},
         1,
         15,
         0,
         std::nullopt},
        {"character field above 512 bytes",
         Walker::bbcr,
         {.chip = 27, .extra = "[\"600\"] Long name = \"x\""},
         0,
         15,
         0,
         std::nullopt},
        {"empty template", Walker::fec, {.chip = 24}, 0, 13, 0, ""},
        {"a template without fields has no serdes signature", Walker::fec, {.chip = 24}, 0, 35, 0, "; nothing\r\n"},
    };
    for (const int chip : {24, 25, 27})
        fvtest::on_host(famhost::config_table_description(device_of_chip(chip), kSubSystem), [&] {
            for (const Refusal& c : cases) {
                if (c.spec.chip != chip) continue;
                SCOPED_TRACE(c.name);
                install(c.spec, c.text);
                // The whole image is compared: bytes past a smaller given
                // size are not touched either.
                Bytes image = image_for(chip, {});
                const std::uint32_t size = c.size != 0 ? c.size : image_size(chip);
                const Bytes before = image;
                std::uint32_t status = 0;
                if (c.walker == Walker::fec) {
                    FecDataInfo record{};
                    record.CmdType = c.cmd;
                    // With all ports on, a change that slipped through would show: the fill puts
                    // 0xD9 at 0x336 on chip type 25, bit 1 clear, and switching on would make it
                    // 0xDB. PortNumber stays 0, so every port is selected.
                    record.FECPort1 = record.FECPort2 = record.FECPort3 = record.FECPort4 = 1;
                    status = AccessAdapterFECSettings(first_port(), &record, image.data(), size, 0xBA);
                } else {
                    BBCreditInfo record{};
                    record.CmdType = c.cmd;
                    record.BBCR_Port1_Enable = record.BBCR_Port2_Enable = 1;
                    // Enable 1 and count 4 would turn port 1's filled byte on chip type 25 from
                    // 0x45 into 0x4D, so a change that got through can't pass for an untouched
                    // image.
                    record.BBCR_Port1_Configured = record.BBCR_Port2_Configured = 4;
                    status = AccessAdapterBBCRSettings(first_port(), &record, image.data(), size, 0xBA);
                }
                EXPECT_EQ(status, c.status);
                EXPECT_TRUE(image == before) << "the caller's image is unchanged";
            }
        });
}

TEST(FcSettingsRefusals, MissingDeviceRecordOrTemplate) {
    fvtest::on_host(famhost::config_table_description(0x2261, kSubSystem), [] {
        Bytes image = image_for(25, {});
        FecDataInfo fec{};
        BBCreditInfo bbcr{};
        // These four calls come before this test installs a template: a missing device gives 8 and
        // a missing record 364, each with the other arguments present.
        EXPECT_EQ(AccessAdapterFECSettings(nullptr, &fec, image.data(), image_size(25), 0xBA), 8u);
        EXPECT_EQ(AccessAdapterBBCRSettings(nullptr, &bbcr, image.data(), image_size(25), 0xBA), 8u);
        EXPECT_EQ(AccessAdapterFECSettings(first_port(), nullptr, image.data(), image_size(25), 0xBA), 364u);
        EXPECT_EQ(AccessAdapterBBCRSettings(first_port(), nullptr, image.data(), image_size(25), 0xBA), 364u);
        // Only the templates of other chip types: the lookup's 194.
        install({.chip = 27});
        // Both files stay in the folder side by side, and neither has the name that chip type 25
        // looks for. Installing a template for 25 earlier in this test would make the two calls
        // below find it.
        install({.chip = 24});
        EXPECT_EQ(AccessAdapterFECSettings(first_port(), &fec, image.data(), image_size(25), 0xBA), 194u);
        EXPECT_EQ(AccessAdapterBBCRSettings(first_port(), &bbcr, image.data(), image_size(25), 0xBA), 194u);
    });
}

}  // namespace
