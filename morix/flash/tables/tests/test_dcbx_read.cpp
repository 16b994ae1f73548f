// Reading the DCBX settings of converged ports: the three template passes
// over hand-built templates and images (one table of cases per family), the
// field widths, and the entries over the simulated adapters' regions, whose
// records must equal the settings the host was given.
#include "morix/adaptersubsystemid.h"
#include "mpiutils_internal.h"
#include "morix/sdmdevice.h"
#include "morix/tuvoprefs.h"

#include "../../update/tests/flash_versions_host.h"
#include "config_table_hosts.h"
#include "tables_test_support.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace tablestest;

constexpr std::uint16_t kSubSystem = 0x0151;
// Written into the record before a pass runs, so a field that still holds it afterwards was never
// stored. No image here yields 0xA5 for a checked field, which keeps "not written" apart from a
// real value.
constexpr std::uint32_t kUnset = 0xA5;
// The installation folder the supported host uses; the shipped templates
// go there too, so that its preference file stays the tool's.
constexpr const char* kSupportedInstallation = "/tmp/rebuild-installation";  // a record field no pass should touch

// Only these eight fields get the marker. The iSCSI priority and the bandwidth groups start at 0,
// so a check on those cannot tell an untouched field from a stored 0.
MORIX_DataCenterBridgingParams preset() {
    MORIX_DataCenterBridgingParams r{};
    r.DCBXEnable = r.PortPauseType = r.SANPriorityCoS = r.PriorityTxtMode = kUnset;
    r.SANBandwidthPerc = r.SANUnusedBwToLAN = r.LANUnusedBwToSAN = r.Willing = kUnset;
    return r;
}

// One port section of the first family's template: 6 bytes from the port
// number on.
std::string first_section(int port) {
    // The range in brackets sets each field's width, and the reserved fields pad to whole bytes.
    // Enable takes 1 bit, pause 2 and reserved 5, which make one byte. If a range changes here,
    // put_first_section must change with it, or the later fields are read from the wrong place.
    return "[0-FFh] Port Number = " + std::to_string(port) +
           "\n[0-1] DCBX Enable = 1\n[0-3] Pause configuration = 0\n[0-1Fh] Reserved bits = 0\n"
           "[0-FFh] CoS Tags in FCOE FIFO = 8\n[0-1] FCoE Strict Pri Mode = 0\n[0-7Fh] Reserved bits = 0\n"
           "[0-FFh] FCoE % Link BW = 32\n[0-1] FCoE BW Refresh = 0\n[0-1] NIC BW Refresh = 0\n"
           "[0-3Fh] Reserved bits = 0\n";
}
// The signature range is four bytes wide, so the first port section starts at byte 4 and the
// second, six bytes further, at byte 10. The offsets in first_image depend on this.
const std::string kMpiSignature = "[0-FFFFFFFFh] Table Signature = 5555AAAA\n";
const std::string kFirstTemplate = "; two port sections\n" + kMpiSignature + first_section(0) + first_section(1);

// A port section's bytes at `at`: port, enable|pause, CoS mask, mode, BW,
// refresh bits.
void put_first_section(Bytes& image, std::size_t at, int port, std::uint8_t enable, std::uint8_t pause,
                       std::uint8_t cos, std::uint8_t mode, std::uint8_t bw, std::uint8_t san_refresh,
                       std::uint8_t lan_refresh) {
    image[at] = static_cast<std::uint8_t>(port);
    // Enable is bit 0 and pause is bits 1 and 2, in the order of the template lines. Enable 1 with
    // pause 2 gives 0x05; enable 0 with pause 1 gives 0x02.
    image[at + 1] = static_cast<std::uint8_t>(enable | (pause << 1));
    image[at + 2] = cos;
    image[at + 3] = mode;
    image[at + 4] = bw;
    // Bit 0 lets the LAN use spare SAN bandwidth and bit 1 is the opposite direction. The two
    // ports of first_image set opposite bits, so swapping the two fields would show.
    image[at + 5] = static_cast<std::uint8_t>(san_refresh | (lan_refresh << 1));
}

// The two sections differ in every field, so reading the wrong port cannot pass by chance. Bytes 0
// to 3 stay zero although the template names a signature there, and the passes still succeed: the
// signature that decides the status is the one in the template text, not the one in the image.
Bytes first_image(std::uint8_t cos0 = 0x08) {
    Bytes image(4096, 0);
    put_first_section(image, 4, 0, 1, 2, cos0, 0, 0x28, 1, 0);
    put_first_section(image, 10, 1, 0, 1, 0x04, 1, 0x3C, 0, 1);
    return image;
}

using Check = std::function<void(const MORIX_DataCenterBridgingParams&)>;

// The check runs whatever the status was, because several failing cases must also show which
// fields were stored before the pass stopped.
struct PassCase {
    const char* name;
    std::string text;
    Bytes image;
    std::uint32_t port;  // the first family's access port
    std::uint32_t status;
    Check check;
};

// The template reaches the pass as a file and the image as memory with its size. The K4X and Wenna
// cases all use port 0.
std::uint32_t run(std::uint32_t (*pass)(SDMDevice*, const char*, const uint8_t*, uint32_t,
                                        MORIX_DataCenterBridgingParams*),
                  const PassCase& c, MORIX_DataCenterBridgingParams& r) {
    const std::string path = put_file("dcbx_template.dat", c.text);
    r = preset();
    // Must follow preset(), which replaces the whole record and would clear the port again.
    r.PortAccessNo = c.port;
    return pass(first_port(), path.c_str(), c.image.data(), static_cast<std::uint32_t>(c.image.size()), &r);
}

TEST(DcbxReadPasses, FirstFamily) {
    const auto port0 = [](const MORIX_DataCenterBridgingParams& r) {
        EXPECT_EQ(r.DCBXEnable, 1u);
        EXPECT_EQ(r.PortPauseType, 2u);
        EXPECT_EQ(r.SANPriorityCoS, 3u);
        EXPECT_EQ(r.PriorityTxtMode, 0u);
        EXPECT_EQ(r.SANBandwidthPerc, 0x28u);
        EXPECT_EQ(r.SANUnusedBwToLAN, 1u);
        EXPECT_EQ(r.LANUnusedBwToSAN, 0u);
        EXPECT_EQ(r.Willing, kUnset) << "the first family has no willing bit";
    };
    // The image holds a bit mask and the record holds the number of its highest set bit: 0x08 and
    // 0x0C both give 3, and 0x01 gives 0. An empty mask gives 0 too, so the record does not
    // distinguish it from priority 0.
    const auto cos_is = [](std::uint32_t cos) {
        return [cos](const MORIX_DataCenterBridgingParams& r) { EXPECT_EQ(r.SANPriorityCoS, cos); };
    };
    // Samples the second, third and fifth bytes of a section, enough to show that neither an early
    // nor a late field was stored.
    const auto untouched = [](const MORIX_DataCenterBridgingParams& r) {
        EXPECT_EQ(r.DCBXEnable, kUnset);
        EXPECT_EQ(r.SANPriorityCoS, kUnset);
        EXPECT_EQ(r.SANBandwidthPerc, kUnset);
    };
    // Each edited template below changes the first match only, which lies in port 0's section, so
    // the cases using them read access port 0. This one cuts the value off the bandwidth line: 19
    // is the length of the searched text including its two digits.
    std::string empty_value = kFirstTemplate;
    empty_value.replace(empty_value.find("FCoE % Link BW = 32"), 19, "FCoE % Link BW = ");
    std::string bad_range = kFirstTemplate;
    // Seven characters is the length of "[0-FFh]". The lower bound now exceeds the upper one,
    // which stops the walk at the CoS line with status 0. FindDataRange itself answers 15 for such
    // a range, as DcbxFieldWidths shows.
    bad_range.replace(bad_range.find("[0-FFh] CoS Tags"), 7, "[5-3]");
    std::string stray = kFirstTemplate;
    // A replace of length 0 inserts the line in front of the CoS field, so enable and pause are
    // already stored when the walk ends there.
    stray.replace(stray.find("[0-FFh] CoS Tags"), 0, "this line has no field\n");
    std::string long_range = kFirstTemplate;
    // Unlike the reversed range, which ends the walk with status 0, a range text this long makes
    // the pass return 15.
    long_range.replace(long_range.find("[0-FFh] FCoE %"), 7, "[0-" + std::string(40, 'F') + "h]");
    // The status does not tell how much was stored. A wrong signature is refused at its own line,
    // before the port fields, while a template with no signature line is walked to the end and
    // only then answered with 35. An empty template gives 115 here, but 35 in the other two
    // passes.
    const std::vector<PassCase> cases = {
        {"access port 0 reads the first section", kFirstTemplate, first_image(), 0, 0, port0},
        {"access port 1 reads the second section only", kFirstTemplate, first_image(), 1, 0,
         [](const MORIX_DataCenterBridgingParams& r) {
             // Byte 11 of the image is 0x02, so enable is 0 and pause is 1. The mask 0x04 at byte
             // 12 gives CoS 2.
             EXPECT_EQ(r.DCBXEnable, 0u);
             EXPECT_EQ(r.PortPauseType, 1u);
             EXPECT_EQ(r.SANPriorityCoS, 2u);
             EXPECT_EQ(r.PriorityTxtMode, 1u);
             EXPECT_EQ(r.SANBandwidthPerc, 0x3Cu);
             EXPECT_EQ(r.SANUnusedBwToLAN, 0u);
             EXPECT_EQ(r.LANUnusedBwToSAN, 1u);
         }},
        {"access port 2 has no section", kFirstTemplate, first_image(), 2, 0, untouched},
        {"mask 0x08", kFirstTemplate, first_image(0x08), 0, 0, cos_is(3)},
        {"mask 0x0C", kFirstTemplate, first_image(0x0C), 0, 0, cos_is(3)},
        {"mask 0x01", kFirstTemplate, first_image(0x01), 0, 0, cos_is(0)},
        {"mask 0", kFirstTemplate, first_image(0x00), 0, 0, cos_is(0)},
        {"the E-port signature is refused at its line", "[0-FFFFFFFFh] Table Signature = 58424344\n" + first_section(0),
         first_image(), 0, 35, untouched},
        {"no signature line: fields stored, then 35", "[0-FFFFFFFFh] Reserved word = 0\n" + first_section(0),
         first_image(), 0, 35, [](const MORIX_DataCenterBridgingParams& r) { EXPECT_EQ(r.DCBXEnable, 1u); }},
        {"empty template", "", first_image(), 0, 115, untouched},
        {"a numeric line without a value", empty_value, first_image(), 0, 15,
         [](const MORIX_DataCenterBridgingParams& r) {
             EXPECT_EQ(r.SANPriorityCoS, 3u) << "fields before the line stay";
             EXPECT_EQ(r.SANBandwidthPerc, kUnset);
         }},
        {"[5-3] ends the walk quietly", bad_range, first_image(), 0, 0,
         [](const MORIX_DataCenterBridgingParams& r) {
             EXPECT_EQ(r.DCBXEnable, 1u);
             EXPECT_EQ(r.SANPriorityCoS, kUnset);
         }},
        {"a line that is no field ends the walk", stray, first_image(), 0, 0,
         [](const MORIX_DataCenterBridgingParams& r) {
             EXPECT_EQ(r.PortPauseType, 2u);
             EXPECT_EQ(r.SANBandwidthPerc, kUnset);
         }},
        {"a range text of 40 characters", long_range, first_image(), 0, 15,
         [](const MORIX_DataCenterBridgingParams& r) { EXPECT_EQ(r.SANBandwidthPerc, kUnset); }},
        {"a template reaching past the image", kFirstTemplate, Bytes(12, 0), 0, 15,
         [](const MORIX_DataCenterBridgingParams& r) {
             // The template spans 16 bytes: 4 for the signature and 6 for each port. A 12-byte
             // image holds all of section 0 and ends inside section 1, so port 0's enable is a
             // real 0 instead of the marker, although the pass returns 15.
             EXPECT_EQ(r.DCBXEnable, 0u) << "the fields inside the image were read";
         }},
        {"a DCBX line of 4096 characters", kMpiSignature + "[0-1] DCBX Enable " + std::string(4096, ' ') + "= 1\n",
         first_image(), 0, 15, untouched},
    };
    fvtest::on_host(famhost::config_table_description(0x8001, kSubSystem, 1), [&] {
        for (const PassCase& c : cases) {
            SCOPED_TRACE(c.name);
            MORIX_DataCenterBridgingParams r{};
            EXPECT_EQ(run(GetDataCenterBridgingParamsFromCNA, c, r), c.status);
            c.check(r);
        }
    });
}

// Two four-byte fields and the one-byte port number add up to 9, which is why both E-port bodies
// begin at byte 9.
const std::string kEportHead =
    "[0-FFFFFFFFh] Section Signature = 58424344\n[0-FFFFFFFFh] Checksum = 0\n[0-FFh] Port Number = 1\n";

// K4X body from byte 9: willing, enable, pause (bits), strict CoS, two
// priority groups, allow bits, group 1 bandwidth.
const std::string kK4XBody =
    "[0-1] Willing = 1\n[0-1] DCBX Enable = 1\n[0-3] Pause configuration = 2\n[0-1] FCoE Strict Pri Cos = 0\n"
    "[0-7] Reserved bits = 0\n[0-FFh] Pri Group for CoS = 3\n[0-FFh] Pri Group for CoS = 0\n"
    "[0-1] Allow FCoE to exceed ETS Bw = 0\n[0-1] Allow NIC to exceed ETS Bw = 1\n[0-3Fh] Reserved bits = 0\n"
    "[0-FFh] BW % DCBX Group 1 = 28\n";

Bytes k4x_image(std::uint8_t group_a, std::uint8_t group_b) {
    Bytes image(1024, 0);
    // The bits follow the template lines: willing is bit 0, enable bit 1, pause bits 2 and 3,
    // strict CoS bit 4. Together they give 0x1B, and the three reserved bits complete the byte.
    image[9] = 0x01 | 0x02 | (2 << 2) | 0x10;  // willing, enable, per priority pause, strict
    image[10] = group_a;
    image[11] = group_b;
    // Bit 0 would let FCoE exceed its share and bit 1 lets the NIC do so. The record names the
    // same thing from the giving side, so bit 1 arrives as SANUnusedBwToLAN and bit 0 as
    // LANUnusedBwToSAN.
    image[12] = 0x02;  // allow NIC to exceed
    image[13] = 40;
    return image;
}

TEST(DcbxReadPasses, K4XFamily) {
    // Only the CoS varies, because k4x_image changes nothing but the two priority group bytes.
    const auto with_cos = [](std::uint32_t cos) {
        return [cos](const MORIX_DataCenterBridgingParams& r) {
            EXPECT_EQ(r.Willing, 1u);
            EXPECT_EQ(r.DCBXEnable, 1u);
            EXPECT_EQ(r.PortPauseType, 2u);
            EXPECT_EQ(r.PriorityTxtMode, 1u);
            EXPECT_EQ(r.SANPriorityCoS, cos);
            EXPECT_EQ(r.LANUnusedBwToSAN, 0u);
            EXPECT_EQ(r.SANUnusedBwToLAN, 1u);
            EXPECT_EQ(r.SANBandwidthPerc, 40u);
        };
    };
    // The CoS is derived from the priority groups: 0 when both are zero, 3 when one is not, so a
    // group of 6 gives 3 and not 6. The pass writes this field even when the template is empty,
    // hence 0 instead of the marker beside status 35. The wrong signature is refused before the
    // body, which leaves willing untouched.
    const std::vector<PassCase> cases = {
        {"priority groups all 0", kEportHead + kK4XBody, k4x_image(0, 0), 0, 0, with_cos(0)},
        {"a non-zero priority group gives 3", kEportHead + kK4XBody, k4x_image(0, 6), 0, 0, with_cos(3)},
        {"the first family's signature", "[0-FFFFFFFFh] Signature = 5555AAAA\n" + kK4XBody, k4x_image(1, 0), 0, 35,
         [](const MORIX_DataCenterBridgingParams& r) { EXPECT_EQ(r.Willing, kUnset); }},
        {"empty template", "", k4x_image(0, 0), 0, 35,
         [](const MORIX_DataCenterBridgingParams& r) { EXPECT_EQ(r.SANPriorityCoS, 0u); }},
    };
    fvtest::on_host(famhost::config_table_description(0x8021, kSubSystem), [&] {
        for (const PassCase& c : cases) {
            SCOPED_TRACE(c.name);
            MORIX_DataCenterBridgingParams r{};
            EXPECT_EQ(run(GetK4XDataCenterBridgingParamsFromCNA, c, r), c.status);
            c.check(r);
        }
    });
}

// Wenna body from byte 9: mode and strict CoS bits, iSCSI CoS byte, group 3
// as a two-byte field.
const std::string kWennaBody =
    "[0-1] FCoE Strict Pri Mode = 0\n[0-1] FCoE Strict Pri Cos = 0\n[0-3Fh] Reserved bits = 0\n"
    "[0-FFh] iSCSI Strict Pri CoS = 0\n[0-FFFFh] BW % DCBX Group 3 = 0\n";

// The two-byte group is stored low byte first: 0x12C puts 0x2C at byte 11 and 0x01 at byte 12.
Bytes wenna_image(std::uint8_t mode_bits, std::uint8_t iscsi, std::uint16_t group3) {
    Bytes image(1024, 0);
    image[9] = mode_bits;
    image[10] = iscsi;
    image[11] = static_cast<std::uint8_t>(group3 & 0xFF);
    image[12] = static_cast<std::uint8_t>(group3 >> 8);
    return image;
}

TEST(DcbxReadPasses, WennaFamily) {
    const std::string text = kEportHead + kWennaBody;
    // Bits 0 and 1 of byte 9 act independently: the first sets the mode only, the second turns the
    // CoS into 3. An iSCSI priority of 5 is kept, while 9 lies above the highest priority, 7, and
    // is reported as 0. In the last case the quoted width makes the filler 2000 bytes long, which
    // moves the body from byte 9 to byte 2009, past the 1024-byte image, so the pass returns 15
    // before it stores the mode.
    const std::vector<PassCase> cases = {
        {"iSCSI CoS 5", text, wenna_image(0, 5, 0), 0, 0,
         [](const MORIX_DataCenterBridgingParams& r) { EXPECT_EQ(r.iSCSIPriorityCoS, 5u); }},
        {"iSCSI CoS 9 gives an empty mask", text, wenna_image(0, 9, 0), 0, 0,
         [](const MORIX_DataCenterBridgingParams& r) { EXPECT_EQ(r.iSCSIPriorityCoS, 0u); }},
        {"strict mode alone", text, wenna_image(0x01, 0, 0), 0, 0,
         [](const MORIX_DataCenterBridgingParams& r) {
             EXPECT_EQ(r.PriorityTxtMode, 1u);
             EXPECT_EQ(r.SANPriorityCoS, 0u);
         }},
        {"strict CoS alone", text, wenna_image(0x02, 0, 0), 0, 0,
         [](const MORIX_DataCenterBridgingParams& r) {
             EXPECT_EQ(r.PriorityTxtMode, 0u);
             EXPECT_EQ(r.SANPriorityCoS, 3u);
         }},
        {"0x12C in a two-byte group keeps its low byte", text, wenna_image(0, 0, 0x12C), 0, 0,
         [](const MORIX_DataCenterBridgingParams& r) { EXPECT_EQ(r.BwPercDcbxGroup3, 0x2Cu); }},
        {"empty template", "", wenna_image(0, 0, 0), 0, 35,
         [](const MORIX_DataCenterBridgingParams& r) { EXPECT_EQ(r.PriorityTxtMode, kUnset); }},
        {"a template reaching past 1024 bytes", kEportHead + "[\"2000\"] Filler = \"x\"\n" + kWennaBody,
         wenna_image(1, 0, 0), 0, 15,
         [](const MORIX_DataCenterBridgingParams& r) { EXPECT_EQ(r.PriorityTxtMode, kUnset); }},
    };
    fvtest::on_host(famhost::config_table_description(0x8031, kSubSystem), [&] {
        for (const PassCase& c : cases) {
            SCOPED_TRACE(c.name);
            MORIX_DataCenterBridgingParams r{};
            EXPECT_EQ(run(GetWennaCNADataCenterBridgingParams, c, r), c.status);
            c.check(r);
        }
    });
}

TEST(DcbxFieldWidths, RangesAndRefusals) {
    struct Width {
        const char* line;
        std::uint32_t status;
        std::int32_t bytes;
        std::int32_t bits;
    };
    // The width is the number of bits the upper bound needs, split into whole bytes and left-over
    // bits. FFh needs 8 bits and gives 1 byte and 0 bits; 100h needs 9 and gives 1 byte and 1 bit.
    // A quoted number is a count of bytes. Refused lines differ in what they leave behind: [5-3]
    // still reports 2 bits, whereas the 40-digit range writes nothing.
    const std::vector<Width> cases = {
        {"[0-FFh] Field = 1", 0, 1, 0},
        {"[0-1] Field = 1", 0, 0, 1},
        {"[0-7] Field = 1", 0, 0, 3},
        {"[0-FFFFh] Field = 1", 0, 2, 0},
        {"[0-FFFFH] Field = 1", 0, 2, 0},
        {"[0-100h] Field = 1", 0, 1, 1},
        {"[\"8\"] Name = \"abcdefgh\"", 0, 8, 0},
        {"[0-0] Field = 0", 15, 0, 0},
        {"[5-3] Field = 0", 15, 0, 2},
        {"just some words here", 15, 0, 0},
        {"[0-FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFh] Field = 1", 15, -1, -1},
        {"; comment", 0, -1, -1},
    };
    for (const Width& c : cases) {
        SCOPED_TRACE(c.line);
        // Starting at -1 separates outputs that were never written, as for a comment line, from
        // outputs set to 0, as for a line without a range.
        std::int32_t bytes = -1;
        std::int32_t bits = -1;
        EXPECT_EQ(FindDataRange(c.line, &bytes, &bits), c.status);
        EXPECT_EQ(bytes, c.bytes);
        EXPECT_EQ(bits, c.bits);
    }
    EXPECT_EQ(FindDataRange(nullptr, nullptr, nullptr), 2u);
    std::uint32_t entries[8] = {};
    // 0x0C has bits 2 and 3 set, so entries 2 and 3 become 1, and the mask itself comes back as
    // the result.
    EXPECT_EQ(setSANPriorityCOSBitMask(0x0C, entries), 0x0Cu);
    EXPECT_EQ(std::vector<std::uint32_t>(entries, entries + 8), (std::vector<std::uint32_t>{0, 0, 1, 1, 0, 0, 0, 0}));
    // This spelling differs from the "CoS Tags in FCOE FIFO" line in the first family's template,
    // so the two texts are not interchangeable.
    EXPECT_STREQ(DataCenterBridgingNames[3], "CoS Tag in FCoE FIFO");
}

// Turns the host's CoS mask into the priority number the record carries. For 0x0C the shifts give
// 6, 3, 1 and then 0, so n ends at 3. Both 0 and 1 give 0, the same results the pass shows for
// those masks.
std::uint32_t top_bit(std::uint32_t v) {
    std::uint32_t n = 0;
    while ((v >>= 1) != 0) ++n;
    return n;
}

// Here the entry finds the template and the flash region itself, so the shipped templates must be
// installed before the first call. One device serves both ports: the third argument selects the
// section and comes back as PortAccessNo.
TEST(DcbxReadEntries, FirstFamilyRecordsEqualTheHostsSettings) {
    fvtest::on_supported_host(famhost::config_table_description(0x8001, kSubSystem, 1), [] {
        install_shipped_templates(kSupportedInstallation);
        const famhost::ConfigTableRow* row = famhost::config_table_row(0x8001);
        ASSERT_NE(row, nullptr);
        for (std::uint32_t port = 0; port < 2; ++port) {
            SCOPED_TRACE(port);
            const famhost::DcbxSetting& s = row->dcbx.at(port);
            MORIX_DataCenterBridgingParams r{};
            ASSERT_EQ(GetMpiConfigTableParams(first_port(), &r, port), 0u);
            EXPECT_EQ(r.PortAccessNo, port);
            EXPECT_EQ(r.FrameSize, 2500u);
            EXPECT_EQ(r.DCBXEnable, s.enable);
            EXPECT_EQ(r.PortPauseType, s.pause);
            EXPECT_EQ(r.SANPriorityCoS, top_bit(s.cos_mask));
            EXPECT_EQ(r.PriorityTxtMode, s.strict_mode);
            EXPECT_EQ(r.SANBandwidthPerc, s.san_bw);
            EXPECT_EQ(r.SANUnusedBwToLAN, s.san_refresh);
            EXPECT_EQ(r.LANUnusedBwToSAN, s.lan_refresh);
        }
        MORIX_DataCenterBridgingParams none{};
        // The entries have their own refusals, separate from the template statuses: 8 for a null
        // device and 37 for an adapter without the region asked for.
        EXPECT_EQ(GetMpiConfigTableParams(nullptr, &none, 0), 8u);
        EXPECT_EQ(GetK4XMpiConfigTableParams(first_port(), &none), 37u) << "chip type 15 has no E-port region";
    });
}

TEST(DcbxReadEntries, SwitchPreferenceOverridesTheFlash) {
    fvtest::on_supported_host(
        famhost::config_table_description(0x8001, kSubSystem, 1),
        [] {
            install_shipped_templates(kSupportedInstallation);
            const famhost::DcbxSetting& s = famhost::config_table_row(0x8001)->dcbx.at(1);
            // The preference forces enable to 1 and strict mode to 0. If the row already held both
            // values, those two expectations would pass without any override, so the test insists
            // that at least one differs. Keep this in mind when changing port 1 of the row.
            ASSERT_TRUE(s.enable == 0 || s.strict_mode != 0) << "the row shows the override";
            MORIX_DataCenterBridgingParams r{};
            ASSERT_EQ(GetMpiConfigTableParams(first_port(), &r, 1), 0u);
            EXPECT_EQ(r.DCBXEnable, 1u);
            // The first family has no willing bit and the record starts at zero, so this 1 can
            // only come from the preference.
            EXPECT_EQ(r.Willing, 1u);
            EXPECT_EQ(r.PriorityTxtMode, 0u);
            EXPECT_EQ(r.SANBandwidthPerc, s.san_bw) << "the other fields are the flash's";
            // Also after a failed pass: the template's signature refused.
            const std::string defs = std::string(TUVOGetInstallationDir()) + "/nvramdefs/mpicfg1.dat";
            std::string text = file_text(defs);
            // Both texts are 20 characters long, so only the signature changes. The edit goes into
            // the installed copy and has to come after the successful read above, which needs the
            // intact template.
            text.replace(text.find("Signature = 5555AAAA"), 20, "Signature = 58424344");
            write_file(defs, text);
            MORIX_DataCenterBridgingParams failed{};
            EXPECT_EQ(GetMpiConfigTableParams(first_port(), &failed, 1), 35u);
            // The override is applied even though the pass returned 35. The record is a fresh one,
            // so these values cannot be left over from the first call.
            EXPECT_EQ(failed.DCBXEnable, 1u);
            EXPECT_EQ(failed.Willing, 1u);
        },
        MPI_DCB_SWITCH_PREFERENCE "=1\n");
}

// Every port of an E-port adapter: port index 0 reads 0x76, any other 0x85.
void expect_eport_records(std::uint16_t device_id) {
    fvtest::on_host(famhost::config_table_description(device_id, kSubSystem), [device_id] {
        install_shipped_templates();
        const famhost::ConfigTableRow* row = famhost::config_table_row(device_id);
        ASSERT_NE(row, nullptr);
        int seen = 0;
        for (SDMDevice* d = GetMyDeviceList()->Head; d != nullptr; d = d->Next, ++seen) {
            // GetPortIndex counts from 1, while PortAccessNo and the choice of setting count from
            // 0.
            const int index = GetPortIndex(d) - 1;
            SCOPED_TRACE(index);
            // The row holds one setting per region, not per port, so on an adapter with more than
            // two ports the second and later ones share an entry.
            const famhost::DcbxSetting& s = row->dcbx.at(index == 0 ? 0 : 1);
            MORIX_DataCenterBridgingParams r{};
            ASSERT_EQ(GetWennaEPortConfigTableParams(d, &r), 0u);
            EXPECT_EQ(r.PortAccessNo, static_cast<std::uint32_t>(index));
            EXPECT_EQ(r.Willing, s.willing);
            EXPECT_EQ(r.DCBXEnable, s.enable);
            EXPECT_EQ(r.PortPauseType, s.pause);
            EXPECT_EQ(r.PriorityTxtMode, s.strict_mode);
            // The record tells only whether FCoE has a priority: any non-zero setting, even 1, is
            // reported as 3.
            EXPECT_EQ(r.SANPriorityCoS, s.fcoe_priority != 0 ? 3u : 0u);
            EXPECT_EQ(r.SANUnusedBwToLAN, s.san_refresh);
            EXPECT_EQ(r.LANUnusedBwToSAN, s.lan_refresh);
            // 0x8021 carries a single SAN bandwidth. The other adapters report an iSCSI priority
            // and eight group bandwidths instead.
            if (device_id == 0x8021) {
                EXPECT_EQ(r.SANBandwidthPerc, s.san_bw);
            } else {
                // Priorities outside 1 to 7 are expected as 0, matching the case of 9 in
                // WennaFamily.
                EXPECT_EQ(r.iSCSIPriorityCoS, s.iscsi_priority >= 1 && s.iscsi_priority <= 7 ? s.iscsi_priority : 0);
                const std::uint8_t groups[8] = {r.BwPercDcbxGroup0, r.BwPercDcbxGroup1, r.BwPercDcbxGroup2,
                                                r.BwPercDcbxGroup3, r.BwPercDcbxGroup4, r.BwPercDcbxGroup5,
                                                r.BwPercDcbxGroup6, r.BwPercDcbxGroup7};
                for (int g = 0; g < 8; ++g) EXPECT_EQ(groups[g], s.group_bw[g]) << "group " << g;
            }
        }
        // Without this count, an empty or shortened device list would skip the loop's checks and
        // still pass.
        EXPECT_EQ(seen, row->ports);
    });
}

TEST(DcbxReadEntries, EPortRecordsEqualTheHostsSettings) {
    // All three ids go through the same entry, GetWennaEPortConfigTableParams, including 0x8021,
    // whose records hold the K4X fields. 0x8044 is held to the same expectations as 0x8031.
    for (const std::uint16_t id : {0x8021, 0x8031, 0x8044}) {
        SCOPED_TRACE(id);
        expect_eport_records(id);
    }
}

TEST(DcbxReadEntries, ShortSecondRegionIsRefused) {
    fvtest::on_host(famhost::config_table_description(0x8031, kSubSystem, std::nullopt, std::nullopt,
                                                      famhost::ConfigTableVariant::short_second_eport),
                    [] {
                        install_shipped_templates();
                        for (SDMDevice* d = GetMyDeviceList()->Head; d != nullptr; d = d->Next) {
                            MORIX_DataCenterBridgingParams r{};
                            // Only the port with index 1 reads the first region, which is intact
                            // here. The others depend on the short second region and get 36, so a
                            // damaged region affects its own ports and leaves the first one
                            // readable.
                            EXPECT_EQ(GetWennaEPortConfigTableParams(d, &r), GetPortIndex(d) == 1 ? 0u : 36u);
                        }
                    });
}

}  // namespace
