// OEM parameter templates laid over a port's NVRAM: the rows each overlay
// copies (per chip type for the 256-byte images), bit fields that share a
// byte, the serial area, sizes and ids, the checksum the adapter accepts,
// whole long lines; then the template lookup by chip and OEM token, the
// acceptance of OEM types by chip type in the one-port and all-ports forms,
// their messages, and what a later process reads after a load or a failed
// one.
#include "morix/nvramoverlay.h"

#include "morix/chiptype.h"
#include "morix/corenvram.h"
#include "novramprog_internal.h"
#include "morix/nvramcommit.h"
#include "morix/optionstate.h"
#include "morix/tuvoprefs.h"
#include "xml_report_internal.h"

#include "bksdm/sd_nvram.h"

#include "brenik/files.h"
#include "brenik/paths.h"
#include "brenik/testing/data_file.h"

#include "../../../flash/update/tests/flash_versions_host.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#define SDREGION_NVRAM_DOUBLES
#include "sd_region_doubles.h"
#include "brenik/testing/source_tree.h"

namespace {

using bktest::json;
using Bytes = std::vector<std::uint8_t>;

std::string folder(const std::string& name) {
    const std::string dir = brenik::paths::resolve("/tmp/nvram-overlay/" + name);
    std::filesystem::create_directories(dir);
    return dir;
}

std::string write_text(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

// A template's text built field by field from byte 0, in the definition
// files' decimal form under a comment line; `to` fills the gap up to a byte
// with one-byte reserved fields.
class Template : public brenik::testing::DataFile {
public:
    Template() : DataFile(Radix::decimal) { comment("test template"); }
};

std::uint8_t byte_sum(const Bytes& image) {
    std::uint8_t sum = 0;
    for (const std::uint8_t b : image) sum = static_cast<std::uint8_t>(sum + b);
    return sum;
}

json overlay_host() {
    return bktest::host(json::array({fvtest::adapter("L8", 0x5422, {1}), fvtest::adapter("E12", 0x2532, {2}),
                                     fvtest::adapter("K15", 0x8001, {3})}));
}

void install_definitions() {
    const std::string to = std::string(TUVOGetInstallationDir()) + "/nvramdefs";
    std::filesystem::copy(brenik::testing::source_path("morix/nvramdefs"), to,
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
}

// A record of the live port with another chip's device id.
SDMDevice hand_built(std::uint32_t host_no, std::uint16_t device_id) {
    SDMDevice port = *fvtest::port_of(host_no);
    port.DeviceChipProperty.DeviceID = device_id;
    return port;
}

// Every parameter of the 256-byte list, with values that differ from the
// image's 0xA5 bytes in the bits each row takes.
Template small_parameters() {
    Template t;
    t.to(8).num(1, "Enable hard loop ID", 0).num(7, "Other options", 0x7F);
    t.num(2, "Low options", 0).num(1, "Descending loop ID search", 0).num(5, "High options", 0x1F);
    t.to(14).num(16, "Execution throttle", 0x1234).num(8, "Retry count", 7);
    t.to(26).num(16, "Adapter hard loop ID", 0x55);
    t.to(39)
        .num(4, "Connection options", 0)
        .num(1, "Enable FC tape", 1)
        .num(1, "Enable FC confirm", 0)
        .num(2, "Rest", 0);
    t.to(43).num(5, "Low bits", 0).num(1, "LED mode", 0).num(1, "50-ohm termination", 1).num(1, "Bit 7", 0);
    t.to(71).num(8, "Target reset", 0x3C);
    t.to(82).num(8, "Port down retry count", 9).num(8, "Reserved", 0).num(16, "Maximum LUNs per target", 0x100);
    t.to(111).num(8, "Link down timeout", 0x1E);
    t.to(255).num(8, "NVRAM checksum", 0);
    return t;
}

struct SmallCase {
    std::uint16_t device_id;
    int chip;
    std::uint8_t byte39, byte43, byte71;
};

// The rows of the 256-byte overlay by chip type: 2 and 3 take the LED mode
// and keep the termination bit, 4 the reverse, 5 neither and none of the
// option bits nor the target reset; the rest of the image stays.
TEST(TemplateOverlay, SmallImageRowsByChipType) {
    const SmallCase cases[] = {
        {0x2300, 2, 0x95, 0x85, 0x3C},
        {0x2310, 3, 0x95, 0x85, 0x3C},
        {0x2312, 4, 0x95, 0xE5, 0x3C},
        {0x2322, 5, 0xA5, 0xA5, 0xA5},
    };
    fvtest::on_supported_host(overlay_host(), [&] {
        const std::string path = small_parameters().write(folder("small") + "/t.dat");
        for (const SmallCase& c : cases) {
            SCOPED_TRACE("chip type " + std::to_string(c.chip));
            SDMDevice port = hand_built(1, c.device_id);
            ASSERT_EQ(CoreGetYDQType(&port), c.chip);
            Bytes image(256, 0xA5);
            char serial[32] = "L8";
            ASSERT_EQ(updateRawNvramTemplateBufferFor2GbHBA(&port, path.c_str(), serial, image.data(), 256, 0, 1), 0u);
            Bytes expected(256, 0xA5);
            expected[8] = 0xA4;  // bit 0 cleared
            expected[9] = 0xA1;  // bit 2 cleared
            expected[14] = 0x34;
            expected[15] = 0x12;
            expected[16] = 7;
            expected[26] = 0x55;
            expected[27] = 0;
            expected[39] = c.byte39;
            expected[43] = c.byte43;
            expected[71] = c.byte71;
            expected[82] = 9;
            expected[84] = 0x00;
            expected[85] = 0x01;
            expected[111] = 0x1E;
            for (std::size_t i = 0; i < 255; ++i) EXPECT_EQ(image[i], expected[i]) << "byte " << i;
            EXPECT_EQ(byte_sum(image), 0) << "the 256 bytes add up to 0";
        }
    });
}

// The 512-byte overlay takes its five rows only; the checksum field is
// cleared first, so whatever the port's image held there, the result is an
// image the adapter accepts.
TEST(TemplateOverlay, LargeImageRowsAndChecksum) {
    fvtest::on_supported_host(overlay_host(), [&] {
        SDMDevice* port = fvtest::port_of(1);
        ASSERT_NE(port, nullptr);
        Template t;
        t.to(14).num(16, "Execution throttle", 0x0123).num(8, "Retry count", 77);
        t.to(45).num(2, "Low options", 0).num(1, "Descending loop ID search", 1).num(5, "High options", 0x1F);
        t.to(336).num(16, "Maximum LUNs per target", 0x200).num(16, "Reserved", 0xFFFF);
        t.num(16, "Port down retry count", 0x11).num(16, "Link down timeout", 0x3C);
        t.to(476).num(8, "Adapter serial number byte 0", 0).num(8, "Adapter serial number byte 1", 0);
        t.num(8, "Adapter serial number byte 2", 0).num(8, "Adapter serial number byte 3", 0);
        t.to(508).num(32, "NVRAM checksum", 0);
        const std::string path = t.write(folder("large") + "/t.dat");
        Bytes image(port->DeviceCurrentNVRAM, port->DeviceCurrentNVRAM + 512);
        image[45] = 0x00;
        std::fill(image.begin() + 476, image.begin() + 480, 0x77);
        std::fill(image.begin() + 508, image.begin() + 512, 0xEE);
        const Bytes before = image;
        char serial[32] = {};
        ASSERT_EQ(updateRawNvramTemplateBufferFor4GbHBA(port, path.c_str(), serial, image.data(), 512, 0, 1), 0u);
        Bytes expected = before;
        expected[14] = 0x23;
        expected[15] = 0x01;
        expected[45] = 0x04;
        expected[336] = 0x00;
        expected[337] = 0x02;
        expected[340] = 0x11;
        expected[341] = 0x00;
        expected[342] = 0x3C;
        expected[343] = 0x00;
        expected[476] = 0x00;  // a four-byte serial area keeps its last three
        for (std::size_t i = 0; i < 508; ++i) EXPECT_EQ(image[i], expected[i]) << "byte " << i;
        EXPECT_EQ(CoreIsValidNvram(port, image.data(), 512), 1);
    });
}

// Several bit fields share bytes 8 and 9: only the field that completes a
// byte holds it, and the row is applied with that whole byte, also when the
// completing field goes on into the next byte.
TEST(TemplateOverlay, BitFieldsSharingAByteApplyTheCompletedByte) {
    struct Case {
        const char* name;
        Template tmpl;
    };
    Template split;
    split.to(8).num(1, "Enable hard loop ID", 1).num(7, "Rest", 0);
    split.num(2, "Low", 3).num(1, "Descending loop ID search", 1).num(5, "High", 0);
    split.to(255).num(8, "NVRAM checksum", 0);
    Template spanning;
    spanning.to(8).num(1, "Enable hard loop ID", 1).num(7, "Rest", 0);
    spanning.num(4, "Nibble", 4).num(12, "Twelve bits into byte 10", 0);
    spanning.to(255).num(8, "NVRAM checksum", 0);
    const Case cases[] = {{"fields within byte 9", split}, {"a field completing byte 9 and byte 10", spanning}};
    fvtest::on_supported_host(overlay_host(), [&] {
        SDMDevice port = hand_built(1, 0x2312);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            const std::string path = c.tmpl.write(folder("bits") + "/t.dat");
            Bytes image(256, 0);
            image[10] = 0x99;
            char serial[32] = {};
            ASSERT_EQ(updateRawNvramTemplateBufferFor2GbHBA(&port, path.c_str(), serial, image.data(), 256, 0, 1), 0u);
            EXPECT_EQ(image[8], 0x01);
            EXPECT_EQ(image[9], 0x04) << "bit 2 only, from the completed byte";
            EXPECT_EQ(image[10], 0x99);
        }
    });
}

struct SizeCase {
    const char* name;
    std::string text;
    int skip_id_check;
    std::uint32_t result;
    bool sets_throttle;  // the template's execution throttle is 0x2222
};

// What a template's size, ids and serial fields give.
TEST(TemplateOverlay, SizesIdsAndSerialAreaWidth) {
    Template short255;
    short255.to(14).num(16, "Execution throttle", 0x2222).to(254).num(8, "NVRAM checksum", 0);
    Template foreign;  // the simulated port's ids are not 0x4321 / 0x8765
    foreign.to(112).num(16, "subsystem vendor ID", 0x4321).num(16, "subsystem device ID", 0x8765);
    foreign.to(255).num(8, "NVRAM checksum", 0);
    Template seven_bits;
    seven_bits.to(240).num(7, "Adapter serial number", 0).num(1, "Flag", 0).to(255).num(8, "NVRAM checksum", 0);
    Template long_line;
    long_line.to(14).num(16, "Execution throttle" + std::string(600, 'x'), 0x2222);
    long_line.to(255).num(8, "NVRAM checksum", 0);
    Template too_long;
    too_long.line("; " + std::string(5000, 'x')).to(255).num(8, "NVRAM checksum", 0);
    const SizeCase cases[] = {
        {"a template of 255 bytes", short255.write(folder("sizes") + "/255.dat"), 1, 13, true},
        {"a file shorter than the image", Template().num(8, "Only", 1).write(folder("sizes") + "/short.dat"), 1, 6,
         false},
        {"a file that does not exist", folder("sizes") + "/missing.dat", 1, 1, false},
        {"other subsystem ids with the check off", foreign.write(folder("sizes") + "/ids.dat"), 1, 0, false},
        {"other subsystem ids with the check on", folder("sizes") + "/ids.dat", 0, 5, false},
        {"a 7-bit serial area in a 256-byte image", seven_bits.write(folder("sizes") + "/seven.dat"), 1, 15, false},
        {"a 600-character field line is read whole", long_line.write(folder("sizes") + "/long.dat"), 1, 0, true},
        {"a line over 4096 bytes", too_long.write(folder("sizes") + "/too-long.dat"), 1, 15, false},
    };
    fvtest::on_supported_host(overlay_host(), [&] {
        SDMDevice port = hand_built(1, 0x2312);
        for (const SizeCase& c : cases) {
            SCOPED_TRACE(c.name);
            Bytes image(256, 0);
            char serial[32] = {};
            EXPECT_EQ(updateRawNvramTemplateBufferFor2GbHBA(&port, c.text.c_str(), serial, image.data(), 256, 0,
                                                            c.skip_id_check),
                      c.result);
            if (c.sets_throttle) {
                EXPECT_EQ(image[14], 0x22) << "the throttle row reached";
            }
            if (c.result == 0) {
                EXPECT_EQ(byte_sum(image), 0);
            }
        }
        Bytes image(256, 0);
        char serial[32] = {};
        EXPECT_EQ(
            updateRawNvramTemplateBufferFor2GbHBA(nullptr, cases[0].text.c_str(), serial, image.data(), 256, 0, 1), 8u);
        EXPECT_EQ(
            updateRawNvramTemplateBufferFor4GbHBA(nullptr, cases[0].text.c_str(), serial, image.data(), 512, 0, 1), 8u);
    });
}

struct SerialCase {
    const char* name;
    const char* serial;
    int program;
    std::uint32_t result;
    std::array<std::uint8_t, 5> area;  // bytes 240-244 afterwards
};

// A five-byte serial area: without programming its first two bytes are
// cleared and its last three kept; programming packs the serial number
// with the multi-port and date-code marks into the last three.
TEST(TemplateOverlay, FiveByteSerialArea) {
    Template t;
    t.to(240);
    for (int i = 0; i < 5; ++i) t.num(8, "Adapter serial number byte " + std::to_string(i), 0);
    t.to(255).num(8, "NVRAM checksum", 0);
    const SerialCase cases[] = {
        {"kept without programming", "", 0, 0, {0, 0, 0xA5, 0xA5, 0xA5}},
        {"u97151, multi-port, date code 600", "XYZ0600u97151", 1, 0, {0, 0, 0x1F | 0x20 | 0x80, 0xFF, 0xFF}},
        {"a first character past u", "ABC0600v00000", 1, 80, {0xA5, 0xA5, 0xA5, 0xA5, 0xA5}},
        {"a letter among the digits", "ABC0600a1234x", 1, 80, {0xA5, 0xA5, 0xA5, 0xA5, 0xA5}},
    };
    fvtest::on_supported_host(overlay_host(), [&] {
        const std::string path = t.write(folder("serial") + "/t.dat");
        SDMDevice port = hand_built(1, 0x2300);
        const auto kept_mp = NOVRAMProgOptionTable[NOVRAM_OPTION_MULTI_PORT].value;
        const auto kept_dc = NOVRAMProgOptionTable[NOVRAM_OPTION_DATE_CODE].value;
        NOVRAMProgOptionTable[NOVRAM_OPTION_MULTI_PORT].value = 1;
        NOVRAMProgOptionTable[NOVRAM_OPTION_DATE_CODE].value = 600;
        for (const SerialCase& c : cases) {
            SCOPED_TRACE(c.name);
            Bytes image(256, 0xA5);
            char serial[32] = {};
            std::snprintf(serial, sizeof serial, "%s", c.serial);
            EXPECT_EQ(
                updateRawNvramTemplateBufferFor2GbHBA(&port, path.c_str(), serial, image.data(), 256, c.program, 1),
                c.result);
            for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(image[240 + i], c.area[i]) << "serial byte " << i;
            if (c.program != 0 && c.result == 0) {
                EXPECT_EQ(image[238], 1) << "the multi-port byte four before the serial number";
            }
            if (c.result == 0) {
                EXPECT_EQ(byte_sum(image), 0);
            }
        }
        NOVRAMProgOptionTable[NOVRAM_OPTION_MULTI_PORT].value = kept_mp;
        NOVRAMProgOptionTable[NOVRAM_OPTION_DATE_CODE].value = kept_dc;
    });
}

// ---- OEM templates -----------------------------------------------------

TEST(OemTemplates, FindOemTypeByToken) {
    const std::pair<const char*, std::uint32_t> cases[] = {
        {"wexo", 0}, {"VJ", 1},     {"yrm", 2},  {"Brnk", 3}, {"ULMO", 4}, {"vjq", 5},
        {"VjQ", 5},  {"kelmar", 6}, {"acme", 6}, {"", 6},     {"vjqx", 6}, {nullptr, 6},
    };
    for (const auto& [text, type] : cases) {
        SCOPED_TRACE(text == nullptr ? "null" : text);
        EXPECT_EQ(FindOEMType(text), type);
    }
}

// The lower-case extension first, then the upper-case one, for every OEM
// type; a type past the table takes the maker's own token.
TEST(OemTemplates, LookupNamesAndUpperCaseExtension) {
    fvtest::on_supported_host(overlay_host(), [&] {
        SDMDevice port = hand_built(1, 0x1ABC);
        const std::string base = std::string(TUVOGetInstallationDir()) + "/nvramdefs/templates/YDQ1abc/";
        char path[OEM_TEMPLATE_PATH_SIZE] = {};
        EXPECT_EQ(GetNVRamTemplatesDir(&port, path, 2), 1u);
        EXPECT_EQ(std::string(path), base + "YRM1abc.DAT");
        std::filesystem::create_directories(base);
        const char* tokens[] = {"WEXO", "VJ", "YRM", "BRNK", "ULMO", "VJQ", "KELMAR"};
        for (std::uint32_t type = 0; type < 7; ++type) {
            SCOPED_TRACE(tokens[type]);
            const std::string upper = base + tokens[type] + "1abc.DAT";
            write_text(upper, "; upper case only\n");
            EXPECT_EQ(GetNVRamTemplatesDir(&port, path, type), 0u);
            EXPECT_EQ(std::string(path), upper);
            const std::string lower = base + tokens[type] + "1abc.dat";
            write_text(lower, "; lower case\n");
            EXPECT_EQ(GetNVRamTemplatesDir(&port, path, type), 0u);
            EXPECT_EQ(std::string(path), lower);
        }
        EXPECT_EQ(GetNVRamTemplatesDir(&port, path, 9), 0u);
        EXPECT_EQ(std::string(path), base + "BRNK1abc.dat");
    });
}

struct OnePortCase {
    std::uint16_t device_id;  // hand-built over host 1, or the live port of `host_no`
    std::uint32_t host_no;
    std::uint32_t oem;
    std::uint32_t result;
    const char* message;
};

std::uint16_t le16(const std::uint8_t* bytes) { return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8)); }

// The shipped templates' execution throttle: 1000 + 10 x OEM type.
std::uint16_t shipped_throttle(std::uint32_t oem) { return static_cast<std::uint16_t>(1000 + 10 * oem); }

// Which OEM types a port takes in the one-port form, and the message of
// each result; an accepted type's shipped template reaches the port.
TEST(OemTemplates, OnePortAcceptanceAndMessages) {
    const OnePortCase cases[] = {
        {0x2312, 1, 5, 0, "HBA Parameters update complete. Changes have been saved to HBA"},
        {0x2322, 1, 2, 86, "Incorrect OEM type. Option is unsupported with HBA"},
        {0x2322, 1, 3, 0, "HBA Parameters update complete."},
        {0x2300, 1, 1, 86, "Incorrect OEM type."},
        {0x2310, 1, 4, 0, "HBA Parameters update complete."},
        {0x2422, 1, 4, 0, "HBA Parameters update complete."},
        {0x2432, 1, 2, 0, "HBA Parameters update complete."},  // shipped with ".DAT" only
        {0x2312, 1, 0, 86, "Incorrect OEM type."},             // the preference key is absent
        {0x2312, 1, 9, 86, "Incorrect OEM type."},
        {0, 2, 6, 86, "Incorrect OEM type."},  // chip type 12 takes KELMAR only for all ports
        {0, 2, 3, 0, "HBA Parameters update complete."},
        {0, 3, 3, 0, "HBA Parameters update complete."},  // chip type 15
        {0x5422, 1, 3, 61, "Operation is not supported with current HBA"},
        {0x2300, 1, 5, 86, "Incorrect OEM type."},
    };
    const json host = overlay_host();
    fvtest::on_supported_host(host, [&] {
        install_definitions();
        for (const OnePortCase& c : cases) {
            SCOPED_TRACE("device id " + std::to_string(c.device_id) + " host " + std::to_string(c.host_no) + " OEM " +
                         std::to_string(c.oem));
            SDMDevice port = c.device_id != 0 ? hand_built(c.host_no, c.device_id) : *fvtest::port_of(c.host_no);
            std::uint32_t rc = 1;
            const std::string said = fvtest::printed([&] { rc = LoadHBAParametersFromTemplateFile(&port, c.oem); });
            EXPECT_EQ(rc, c.result) << said;
            EXPECT_NE(said.find(c.message), std::string::npos) << said;
            if (c.result == 0) {
                EXPECT_NE(said.find("Updating HBA Parameters on HBA"), std::string::npos) << said;
                EXPECT_EQ(le16(port.DeviceCurrentNVRAM + 14), shipped_throttle(c.oem));
            }
        }
        std::uint32_t rc = 0;
        // In XML a refusal is a status with its message, a success a bare
        // status, each a document of its own.
        SDMDevice five_xml = hand_built(1, 0x2322);
        bXmlOutPut = 1;
        std::string said = fvtest::printed([&] { rc = LoadHBAParametersFromTemplateFile(&five_xml, 2); });
        const std::string done =
            fvtest::printed([&] { EXPECT_EQ(LoadHBAParametersFromTemplateFile(&five_xml, 3), 0u); });
        bXmlOutPut = 0;
        EXPECT_EQ(rc, 86u);
        EXPECT_NE(said.find("<Status> 1 </Status>"), std::string::npos) << said;
        EXPECT_NE(said.find("Incorrect OEM type. Option is unsupported with HBA"), std::string::npos) << said;
        EXPECT_NE(done.find("<Status> 0 </Status>"), std::string::npos) << done;
        EXPECT_EQ(done.find("Updating HBA Parameters"), std::string::npos) << done;
        EXPECT_EQ(done.find("HBA Parameters update complete"), std::string::npos) << done;

        said = fvtest::printed([&] { rc = LoadHBAParametersFromTemplateFile(nullptr, 3); });
        EXPECT_EQ(rc, 8u);
        EXPECT_NE(said.find("No compatible HBA(s) found in current system !"), std::string::npos) << said;

        // A port the tool's adapter list does not know.
        SDMDevice stranger = hand_built(1, 0x2312);
        stranger.DevicePortProperty.WWN[7] ^= 0xFF;
        stranger.DeviceNodeProperty.WWN[7] ^= 0xFF;
        said = fvtest::printed([&] { rc = LoadHBAParametersFromTemplateFile(&stranger, 3); });
        EXPECT_EQ(rc, 7u);
        EXPECT_NE(said.find("Unsupported HBA"), std::string::npos) << said;

        // A template missing from the installation.
        const std::string installed = std::string(TUVOGetInstallationDir()) + "/nvramdefs/templates/YDQ2322/";
        std::filesystem::remove(installed + "BRNK2322.dat");
        SDMDevice five = hand_built(1, 0x2322);
        said = fvtest::printed([&] { rc = LoadHBAParametersFromTemplateFile(&five, 3); });
        EXPECT_EQ(rc, 84u);
        EXPECT_NE(said.find("Unable to open NVRAM template file (" + installed + "BRNK2322.DAT)!"), std::string::npos)
            << said;
    });
}

// OEM type 0 is taken on every chip type with a row once the preference
// key allows it.
TEST(OemTemplates, WexoWithThePreferenceKey) {
    const std::pair<std::uint16_t, std::uint32_t> ports[] = {{0x2300, 1}, {0x2312, 1}, {0x2322, 1},
                                                             {0x2422, 1}, {0, 2},      {0, 3}};
    fvtest::on_supported_host(
        overlay_host(),
        [&] {
            install_definitions();
            for (const auto& [id, host_no] : ports) {
                SCOPED_TRACE(std::to_string(id) + " on host " + std::to_string(host_no));
                SDMDevice port = id != 0 ? hand_built(host_no, id) : *fvtest::port_of(host_no);
                std::uint32_t rc = 1;
                const std::string said = fvtest::printed([&] { rc = LoadHBAParametersFromTemplateFile(&port, 0); });
                EXPECT_EQ(rc, 0u) << said;
                EXPECT_EQ(le16(port.DeviceCurrentNVRAM + 14), shipped_throttle(0));
            }
        },
        std::string(OEM_WEXO_TEMPLATE_KEY) + "=1\n");
}

// The all-ports form takes its own column: chip type 15 is refused (61),
// chip type 12 takes KELMAR. The first failing port's result stays though
// a later port succeeds, and a later process reads the applied template.
TEST(OemTemplates, AllPortsColumnAndFirstFailureStays) {
    const json host =
        bktest::host(json::array({fvtest::adapter("A15", 0x8001, {1}), fvtest::adapter("Z12", 0x2532, {2})}));
    const std::string dir = folder("all-ports");
    fvtest::on_supported_host(host, [&] {
        install_definitions();
        // The refused port must come first for the later success to matter.
        ASSERT_EQ(GetMyDeviceList()->Head->DeviceChipProperty.DeviceID, 0x8001);
        std::uint32_t rc = 0;
        const std::string said = fvtest::printed([&] { rc = LoadHBAParametersFromTemplateFileAllHBAs(6); });
        EXPECT_EQ(rc, 61u) << said;
        EXPECT_NE(said.find("Operation is not supported with current HBA " +
                            std::to_string(fvtest::port_of(1)->DeviceNumber)),
                  std::string::npos)
            << said;
        EXPECT_NE(said.find("HBA Parameters update complete. Changes have been saved to HBA " +
                            std::to_string(fvtest::port_of(2)->DeviceNumber) + ".\n"),
                  std::string::npos)
            << said;

        bXmlOutPut = 1;
        const std::string xml = fvtest::printed([&] { rc = LoadHBAParametersFromTemplateFileAllHBAs(3); });
        bXmlOutPut = 0;
        EXPECT_EQ(rc, 61u) << xml;
        EXPECT_NE(xml.find("<Status> 1 </Status>"), std::string::npos) << xml;
        EXPECT_NE(xml.find("<Status> 0 </Status>"), std::string::npos) << xml;
        EXPECT_EQ(xml.find("Updating HBA Parameters"), std::string::npos) << xml;
    });
    fvtest::in_later_process(host, [&] {
        SDMDevice* port = fvtest::port_of(2);
        ASSERT_NE(port, nullptr);
        Bytes now(512);
        ASSERT_EQ(SDGetNVRam(port->DeviceHandle, 0, 1, now.data(), 512), 0u);
        EXPECT_EQ(le16(now.data() + 14), shipped_throttle(3)) << "the last load's template";
        EXPECT_EQ(le16(now.data() + 336), 256 + 3);
        EXPECT_EQ(CoreIsValidNvram(port, now.data(), 512), 1);
    });
}

// A load whose commit or overlay fails leaves the port's copy and its NVRAM
// as they were, for this process and the next.
TEST(OemTemplates, FailedLoadLeavesNvramAndDeviceCopy) {
    const json host = overlay_host();
    const std::string dir = folder("failed");
    fvtest::on_supported_host(host, [&] {
        install_definitions();
        SDMDevice* port = fvtest::port_of(2);
        ASSERT_NE(port, nullptr);
        const Bytes before(port->DeviceCurrentNVRAM, port->DeviceCurrentNVRAM + 512);
        ASSERT_TRUE(brenik::files::write_atomic(dir + "/before", before));
        ASSERT_NE(le16(before.data() + 14), shipped_throttle(3));

        sdregion::nvram_update().script({SD_ERR_NOT_SUPPORTED});
        std::uint32_t rc = 0;
        std::string said = fvtest::printed([&] { rc = LoadHBAParametersFromTemplateFile(port, 3); });
        EXPECT_EQ(rc, SD_ERR_NOT_SUPPORTED) << said;
        EXPECT_NE(said.find("Failed to program HBA parameters (HBA " + std::to_string(port->DeviceNumber) + ")!"),
                  std::string::npos)
            << said;
        EXPECT_TRUE(std::equal(before.begin(), before.end(), port->DeviceCurrentNVRAM));

        // A template that describes fewer bytes than the image: 13.
        const std::string bad = std::string(TUVOGetInstallationDir()) + "/nvramdefs/templates/YDQ2532/VJ2532.dat";
        Template t;
        t.to(14).num(16, "Execution throttle", 0x4444).to(500).num(32, "NVRAM checksum", 0);
        t.write(bad);
        said = fvtest::printed([&] { rc = LoadHBAParametersFromTemplateFile(port, 1); });
        EXPECT_EQ(rc, 13u) << said;
        EXPECT_NE(said.find("Selected file (" + bad + ") appears to be corrupted!"), std::string::npos) << said;
        EXPECT_TRUE(std::equal(before.begin(), before.end(), port->DeviceCurrentNVRAM));
    });
    fvtest::in_later_process(host, [&] {
        SDMDevice* port = fvtest::port_of(2);
        ASSERT_NE(port, nullptr);
        Bytes now(512);
        ASSERT_EQ(SDGetNVRam(port->DeviceHandle, 0, 1, now.data(), 512), 0u);
        const std::string text = brenik::files::read_file(dir + "/before").value_or("");
        EXPECT_EQ(now, Bytes(text.begin(), text.end()));
    });
}

}  // namespace
