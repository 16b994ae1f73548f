// The templates shipped in the installation's "nvramdefs": each is found by
// the lookup, describes its family's table byte for byte (a table read from
// an adapter, written through the template and built back over erased
// flash gives the same bytes, checksum included), and is itself a data file
// that builds a valid table for the adapters it serves.
#include "flashversions_internal.h"
#include "morix/fwtableutils.h"
#include "morix/sdmdevice.h"
#include "morix/tablesignatures.h"
#include "morix/templatefolders.h"
#include "morix/tuvoprefs.h"

#include "../../update/tests/flash_versions_host.h"
#include "config_table_hosts.h"
#include "tables_test_support.h"

#include "brenik/byteorder.h"
#include "brenik/paths.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace tablestest;

constexpr std::uint16_t kSubSystem = 0x0175;
constexpr std::uint32_t kMpiSize = MPI_IMAGE_MIN_SIZE;

// The comment block a template opens with (up to its first field line).
std::string leading_comments(const std::string& text) { return text.substr(0, text.find("\r\n[") + 2); }

// One adapter served by a shipped preload template.
struct Shipped {
    const char* name;
    std::uint16_t device_id;
    std::optional<int> chip_revision;
    int index;                       // the template's index in the lookup
    std::size_t length;              // the bytes the table's checksum covers
    std::optional<std::size_t> ids;  // where the table keeps the subsystem ids
    std::uint32_t signature;
};

const Shipped kShipped[] = {
    {"fwarea.dat", 0x2532, std::nullopt, 0, 0x100, std::nullopt, FA_SIG_PRELOAD_FC},
    {"dervaan_fwarea_a0.dat", 0x8001, 1, 1, 0x100, std::nullopt, FA_SIG_PRELOAD_FCOE},
    {"dervaan_fwarea.dat", 0x8001, 2, 2, 0x100, std::nullopt, FA_SIG_PRELOAD_FCOE},
    {"fwarea_t21.dat", 0x8031, std::nullopt, 6, 0x2A00, 0x29F8, FA_SIG_PRELOAD_WENNA},
    {"fwarea_t21.dat", 0x2031, std::nullopt, 6, 0x2A00, 0x29F8, FA_SIG_PRELOAD_WENNA},
    {"pfwa_t25.dat", 0x2261, std::nullopt, 8, 0x100, 16, FA_SIG_PRELOAD_PELKO},
    {"fwa_t27.dat", 0x2281, std::nullopt, 10, 0x100, 16, FA_SIG_PRELOAD_VINT},
};

// The adapter of a shipped template. The generator zero-pads the model
// text of the table's 32-byte character field, while a data file's
// character field carries no NUL bytes (the writer writes blanks for them):
// the round trip gives the adapter a model text that fills the field.
bktest::json shipped_host(const Shipped& s) {
    std::string model = "BK" + famhost::config_table_serial(s.device_id) + " Brenik FC host adapter";
    model.resize(32, '.');
    bktest::json host = famhost::config_table_description(s.device_id, kSubSystem, s.chip_revision, model);
    // Chip revision 2 of chip type 15 takes no table of major version 3
    // (the row's): its adapter carries a major version 4 table.
    if (s.chip_revision == 2) host["adapters"][0]["flash"]["preload_version"][0] = 4;
    return host;
}

TEST(ShippedTemplates, EachPreloadTableRoundTripsThroughItsTemplate) {
    for (const Shipped& s : kShipped) {
        SCOPED_TRACE(std::string(s.name) + " on " + famhost::config_table_serial(s.device_id));
        fvtest::on_host(shipped_host(s), [&] {
            const std::string defs = install_shipped_templates() + "/nvramdefs";
            SDMDevice* port = GetMyDeviceList()->Head;
            char tmpl[TEMPLATE_PATH_SIZE];
            ASSERT_EQ(FindFWAreaTemplateDir(tmpl, kSubSystem, famhost::kConfigTableSubVendor, s.index), 0u);
            EXPECT_EQ(std::string(tmpl), defs + "/" + s.name);

            const std::uint32_t size = famhost::config_table_row(s.device_id)->preload.front().size;
            Bytes region(size);
            ASSERT_EQ(getHBAOptionROMInfosEx(port, region.data(), size, FA_REGION_FW_PRELOAD), 0u);
            ASSERT_EQ(brenik::le::load32(region.data()), s.signature) << "the generated table was read";

            const std::string data = scratch_path("preload.dat");
            ASSERT_EQ(WriteFwAreaBufferToFile(region.data(), size, tmpl, data.c_str(), kSubSystem,
                                              famhost::kConfigTableSubVendor),
                      0u);
            const std::string written = file_text(data);
            EXPECT_EQ(leading_comments(written), leading_comments(file_text(tmpl)));
            Bytes rebuilt(size, 0xFF);
            ASSERT_EQ(updateFwAreaBuffer(port, data.c_str(), rebuilt.data(), size, FA_REGION_FW_PRELOAD), 0u)
                << written;
            // The table's bytes, checksum included, and the erased flash after it.
            EXPECT_EQ(rebuilt, region) << written;

            // The template as a data file: a valid table of the family over
            // erased flash, the adapter's ids in place of its FFFF defaults.
            Bytes fresh(size, 0xFF);
            ASSERT_EQ(updateFwAreaBuffer(port, tmpl, fresh.data(), size, FA_REGION_FW_PRELOAD), 0u);
            EXPECT_EQ(brenik::le::load32(fresh.data()), s.signature);
            EXPECT_EQ(word_sum(fresh, 0, s.length), 0u);
            EXPECT_TRUE(std::all_of(fresh.begin() + static_cast<std::ptrdiff_t>(s.length), fresh.end(),
                                    [](std::uint8_t b) { return b == 0xFF; }));
            if (s.ids) {
                EXPECT_EQ(brenik::le::load16(fresh.data() + *s.ids), famhost::kConfigTableSubVendor);
                EXPECT_EQ(brenik::le::load16(fresh.data() + *s.ids + 2), kSubSystem);
            }
            // The two converged templates are told apart by the major
            // version each chip revision accepts.
            if (s.chip_revision) {
                const std::string other =
                    defs + "/" + (*s.chip_revision == 1 ? "dervaan_fwarea.dat" : "dervaan_fwarea_a0.dat");
                Bytes refused(size, 0xFF);
                EXPECT_EQ(updateFwAreaBuffer(port, other.c_str(), refused.data(), size, FA_REGION_FW_PRELOAD), 354u);
            }
        });
    }
}

TEST(ShippedTemplates, MpiTableBuildsAndRoundTrips) {
    fvtest::on_host(famhost::config_table_description(0x8001, kSubSystem, 1), [] {
        const std::string defs = install_shipped_templates() + "/nvramdefs";
        SDMDevice* port = GetMyDeviceList()->Head;
        char tmpl[TEMPLATE_PATH_SIZE];
        ASSERT_EQ(FindMpiTemplateDir(tmpl, kSubSystem, famhost::kConfigTableSubVendor, 15), 0u);
        EXPECT_EQ(std::string(tmpl), defs + "/mpicfg1.dat");

        Bytes image(kMpiSize, 0xFF);
        ASSERT_EQ(updateMpiBuffer(port, tmpl, image.data(), kMpiSize, FA_REGION_MPI), 0u);
        EXPECT_EQ(brenik::le::load32(image.data()), FA_SIG_MPI);
        EXPECT_EQ(brenik::le::load32(image.data() + 8), 32u) << "header size";
        EXPECT_EQ(brenik::le::load32(image.data() + 16), 1280u) << "port 0 offset";
        EXPECT_EQ(brenik::le::load32(image.data() + 20), 2816u) << "port 1 offset";
        EXPECT_EQ(brenik::le::load16(image.data() + 24), famhost::kConfigTableSubVendor);
        EXPECT_EQ(brenik::le::load16(image.data() + 26), kSubSystem);
        EXPECT_EQ(word_sum(image, 0, 1280), 0u);
        EXPECT_EQ(word_sum(image, 1280, 2816), 0u);
        EXPECT_EQ(word_sum(image, 2816, kMpiSize), 0u);

        // New values in each block, the blocks' checksums made anew, written
        // through the template and built back over erased flash.
        brenik::le::store32(image.data() + 28, 0x00020003);
        brenik::le::store32(image.data() + 100, 0xDEADBEEF);
        brenik::le::store32(image.data() + 1280, 0x01020304);
        brenik::le::store32(image.data() + 2000, 0x8000007F);
        brenik::le::store32(image.data() + 4348, 0xA5A5A5A5);
        StoreMpiBlockChecksums(image.data());
        const std::string data = scratch_path("mpicfg.dat");
        ASSERT_EQ(WriteMpiBufferToFile(image.data(), kMpiSize, tmpl, data.c_str(), kSubSystem,
                                       famhost::kConfigTableSubVendor),
                  0u);
        Bytes rebuilt(kMpiSize, 0xFF);
        ASSERT_EQ(updateMpiBuffer(port, data.c_str(), rebuilt.data(), kMpiSize, FA_REGION_MPI), 0u);
        EXPECT_EQ(rebuilt, image) << file_text(data);
    });
}

// The MPI template's values as the first converged family's DCBX settings:
// built over erased flash, the template gives the simulator's region 0x41
// of an adapter with those settings, byte for byte over the table.
TEST(ShippedTemplates, MpiTemplateBuildsTheGeneratedTableOfItsOwnSettings) {
    bktest::json host = famhost::config_table_description(0x8001, kSubSystem, 1);
    bktest::json& flash = host["adapters"][0]["flash"];
    flash["mpi_table_version"] = {0, 0, 1};
    const bktest::json port = {{"enable", 1}, {"pause", 2}, {"cos_mask", 8}, {"fcoe_priority", 3}, {"san_bw", 50}};
    flash["dcbx"] = {port, port};
    fvtest::on_host(host, [] {
        install_shipped_templates();
        SDMDevice* port = GetMyDeviceList()->Head;
        char tmpl[TEMPLATE_PATH_SIZE];
        ASSERT_EQ(FindMpiTemplateDir(tmpl, kSubSystem, famhost::kConfigTableSubVendor, 15), 0u);
        Bytes region(0x10000);
        ASSERT_EQ(getHBAOptionROMInfosEx(port, region.data(), 0x10000, FA_REGION_MPI), 0u);
        Bytes built(kMpiSize, 0xFF);
        ASSERT_EQ(updateMpiBuffer(port, tmpl, built.data(), kMpiSize, FA_REGION_MPI), 0u);
        EXPECT_EQ(built, Bytes(region.begin(), region.begin() + kMpiSize));
        EXPECT_EQ(region[1288], 0) << "port 0 section";
        EXPECT_EQ(region[2824], 1) << "port 1 section";
    });
}

// One field line of a data file: its name and its value.
struct FieldLine {
    std::string name;
    std::uint32_t value;
    bool operator==(const FieldLine&) const = default;
    friend std::ostream& operator<<(std::ostream& out, const FieldLine& f) {
        return out << f.name << " = " << std::hex << f.value << std::dec;
    }
};

std::vector<FieldLine> field_lines(const std::string& text) {
    std::vector<FieldLine> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        const auto close = line.find(']');
        const auto equals = line.find('=');
        if (line.empty() || line[0] != '[' || close == std::string::npos || equals == std::string::npos) continue;
        std::string name = line.substr(close + 1, equals - close - 1);
        name.erase(0, name.find_first_not_of(' '));
        name.erase(name.find_last_not_of(' ') + 1);
        out.push_back({name, static_cast<std::uint32_t>(std::stoul(line.substr(equals + 1), nullptr, 16))});
    }
    return out;
}

// The E-port templates describe the simulator's E-port section: the first
// port's section of the row whose settings are the template's values,
// written through the template, gives the template's own lines but for the
// adapter's ids (for the wildcards FFFF and 0) and the section's checksum.
TEST(ShippedTemplates, EportTemplatesDescribeTheGeneratedSection) {
    struct Case {
        std::uint16_t device_id;
        int chip;
        const char* name;
    };
    const Case cases[] = {{0x8021, 17, "k4xcfg1.dat"}, {0x8031, 21, "wennacfg1.dat"}, {0x8044, 26, "wennacfg1.dat"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fvtest::on_host(famhost::config_table_description(c.device_id, kSubSystem), [&] {
            const std::string defs = install_shipped_templates() + "/nvramdefs";
            SDMDevice* port = GetMyDeviceList()->Head;
            char tmpl[TEMPLATE_PATH_SIZE];
            ASSERT_EQ(FindMpiTemplateDir(tmpl, kSubSystem, famhost::kConfigTableSubVendor, c.chip), 0u);
            EXPECT_EQ(std::string(tmpl), defs + "/" + c.name);
            Bytes region(1024);
            ASSERT_EQ(getHBAOptionROMInfosEx(port, region.data(), 1024, 0x76), 0u);
            EXPECT_EQ(brenik::le::load32(region.data()), 0x58424344u);
            const std::string data = scratch_path("eport.dat");
            ASSERT_EQ(WriteMpiBufferToFile(region.data(), 1024, tmpl, data.c_str(), kSubSystem,
                                           famhost::kConfigTableSubVendor),
                      0u);
            std::vector<FieldLine> expected = field_lines(file_text(tmpl));
            ASSERT_EQ(expected.size(), field_lines(file_text(data)).size());
            for (FieldLine& f : expected) {
                if (f.name == "Checksum") f.value = brenik::le::load32(region.data() + 4);
                if (f.name == "Subsystem Vendor ID") f.value = famhost::kConfigTableSubVendor;
                if (f.name == "Subsystem Device ID") f.value = kSubSystem;
                if (f.name == "Version") {
                    const auto& v = famhost::config_table_row(c.device_id)->mpi_table_version;
                    f.value = std::uint32_t{v[0]} << 16 | std::uint32_t{v[1]} << 8 | v[2];
                }
            }
            // Only the Drusa row's first port has other settings than the
            // template's values: compare its header and port number alone.
            const std::size_t compared = c.device_id == 0x8044 ? 10 : expected.size();
            const std::vector<FieldLine> written = field_lines(file_text(data));
            EXPECT_EQ(
                std::vector<FieldLine>(written.begin(), written.begin() + static_cast<std::ptrdiff_t>(compared)),
                std::vector<FieldLine>(expected.begin(), expected.begin() + static_cast<std::ptrdiff_t>(compared)))
                << file_text(data);
        });
    }
}

// The host rows' E-port variants as the region layer sees them: 0x85 of
// 512 bytes holding the section's start, 0x76 of 4096 bytes holding the
// section and erased flash after it; the other regions as in the standard
// row.
TEST(ShippedTemplates, EportVariantsResizeOneRegion) {
    struct Case {
        famhost::ConfigTableVariant variant;
        std::uint32_t size76, size85;
    };
    const Case cases[] = {{famhost::ConfigTableVariant::standard, 1024, 1024},
                          {famhost::ConfigTableVariant::short_second_eport, 1024, 512},
                          {famhost::ConfigTableVariant::long_first_eport, 4096, 1024}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.variant));
        fvtest::on_host(
            famhost::config_table_description(0x8031, kSubSystem, std::nullopt, std::nullopt, c.variant), [&] {
                SDMDevice* port = GetMyDeviceList()->Head;
                std::uint32_t size = 0;
                ASSERT_EQ(GetOptionROMRegionSize(port, 0x76, &size), 0u);
                EXPECT_EQ(size, c.size76);
                ASSERT_EQ(GetOptionROMRegionSize(port, 0x85, &size), 0u);
                EXPECT_EQ(size, c.size85);
                ASSERT_EQ(GetOptionROMRegionSize(port, 0xA8, &size), 0u);
                EXPECT_EQ(size, 1024u);
                Bytes first(c.size76);
                ASSERT_EQ(getHBAOptionROMInfosEx(port, first.data(), c.size76, 0x76), 0u);
                EXPECT_EQ(word_sum(first, 0, 1024), 0u);
                EXPECT_TRUE(std::all_of(first.begin() + 1024, first.end(), [](std::uint8_t b) { return b == 0xFF; }));
                Bytes second(c.size85);
                ASSERT_EQ(getHBAOptionROMInfosEx(port, second.data(), c.size85, 0x85), 0u);
                EXPECT_EQ(brenik::le::load32(second.data()), 0x58424344u);
                EXPECT_EQ(second[32], 1) << "the second port's section";
            });
    }
}

// The DCBX switch preference and the templates in one installation: the
// supported-host fixture writes the preference into its installation's
// configuration file, and the templates are installed into that folder.
TEST(ShippedTemplates, DcbxSwitchPreferenceSitsBesideTheTemplates) {
    fvtest::on_supported_host(
        famhost::config_table_description(0x8001, kSubSystem, 1),
        [] {
            EXPECT_EQ(TUVOPreferenceGetKeyValue("node.cna.dcb.switch.enable", 0), 1);
            const std::string defs = install_shipped_templates("/tmp/rebuild-installation") + "/nvramdefs";
            EXPECT_EQ(TUVOPreferenceGetKeyValue("node.cna.dcb.switch.enable", 0), 1);
            char tmpl[TEMPLATE_PATH_SIZE];
            ASSERT_EQ(FindMpiTemplateDir(tmpl, kSubSystem, famhost::kConfigTableSubVendor, 15), 0u);
            EXPECT_EQ(std::string(tmpl), defs + "/mpicfg1.dat");
        },
        "node.cna.dcb.switch.enable=1\n");
}

}  // namespace
