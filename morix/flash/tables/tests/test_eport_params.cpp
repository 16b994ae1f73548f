// E-port parameter sections built from a data file and written to the
// E-port regions 0x76, 0x85, 0xA7 and 0xA8: the two builders' start rules,
// the subsystem id wildcards, the refusals of the file, the region entries'
// refusal of regions that are not one section, the port command's first
// failure staying its result, the dispatchers' family codes and the
// all-ports filter. What a command writes is read back by a later process.
#include "morix/eportparams.h"
#include "morix/regionaccess.h"
#include "morix/sdmdevice.h"
#include "xml_report_internal.h"

#include "../../update/tests/flash_versions_host.h"
#include "../../update/tests/pelko_update_host.h"
#include "config_table_hosts.h"
#include "sd_region_doubles.h"
#include "tables_test_support.h"

#include "bksim/control.h"
#include "brenik/byteorder.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace tablestest;
using bktest::json;

constexpr std::uint16_t kSubSystem = 0x0183;
constexpr std::uint16_t kSubVendor = famhost::kConfigTableSubVendor;
constexpr std::uint32_t kSection = EPORT_SECTION_SIZE;
constexpr std::uint32_t kRegions[] = {EPORT_REGION_PORT1, EPORT_REGION_PORT2, EPORT_REGION_PORT3, EPORT_REGION_PORT4};

// One section of a data file: its signature, subsystem ids, and a marker
// that fills its words so that each section's bytes are its own.
struct Section {
    std::uint32_t marker;
    std::uint16_t vendor = kSubVendor;
    std::uint16_t device = kSubSystem;
    std::uint32_t signature = 0x58424344;
};

// The section's lines: 1024 bytes, the checksum left to the builder.
std::string section_text(const Section& s) {
    char line[96];
    std::string text = "; section " + hex(s.marker) + "\n";
    std::snprintf(line, sizeof line, "[0-FFFFFFFFh] Signature = %X\n", s.signature);
    text += line;
    text += "[0-FFFFFFFFh] Checksum = 0\n";
    std::snprintf(line, sizeof line, "[0-FFFFh] subsystem vendor id = %X\n", s.vendor);
    text += line;
    std::snprintf(line, sizeof line, "[0-FFFFh] subsystem device id = %X\n", s.device);
    text += line;
    std::snprintf(line, sizeof line, "[0-FFFFFFFFh] Version = %X\n", s.marker);
    text += line;
    for (std::uint32_t at = 16; at < kSection; at += 4) {
        std::snprintf(line, sizeof line, "[0-FFFFFFFFh] Reserved (byte %u) = %X\n", at, s.marker ^ at);
        text += line;
    }
    return text;
}

// The section as the adapter should hold it: the adapter's own ids where
// the file has a wildcard, the checksum making the words sum to 0.
Bytes section_bytes(const Section& s) {
    Bytes b(kSection, 0);
    brenik::le::store32(b.data(), s.signature);
    brenik::le::store16(b.data() + 8, s.vendor == 0xFFFF ? kSubVendor : s.vendor);
    brenik::le::store16(b.data() + 10, s.device == 0 ? kSubSystem : s.device);
    brenik::le::store32(b.data() + 12, s.marker);
    for (std::uint32_t at = 16; at < kSection; at += 4) brenik::le::store32(b.data() + at, s.marker ^ at);
    brenik::le::store32(b.data() + 4, 0u - word_sum(b, 0, kSection));
    return b;
}

std::string data_file(const std::string& name, const std::vector<Section>& sections) {
    std::string text;
    for (const Section& s : sections) text += section_text(s);
    return put_file(name, text);
}

std::vector<Section> four_sections() { return {{0x11000000}, {0x22000000}, {0x33000000}, {0x44000000}}; }

// What a region holds before an update: a valid section of its own marker
// (erased flash after 1024 bytes), cut to the region's size.
Bytes initial_region(std::uint32_t code, std::uint32_t size) {
    Bytes b = section_bytes({0xE0000000 | code});
    b.resize(size, 0xFF);
    return b;
}

// The row's host with each E-port region holding initial_region; `drop`
// leaves the adapter without the regions named.
json eport_host(std::uint16_t device_id, famhost::ConfigTableVariant variant = famhost::ConfigTableVariant::standard,
                const std::vector<std::uint32_t>& drop = {}) {
    json host = famhost::config_table_description(device_id, kSubSystem, std::nullopt, std::nullopt, variant);
    json kept = json::array();
    for (json region : host["adapters"][0]["flash"]["regions"]) {
        const auto code = region["code"].get<std::uint32_t>();
        if (std::find(drop.begin(), drop.end(), code) != drop.end()) continue;
        if (region["contents"] == "eport_section")
            region["contents"] = {{"hex", fvtest::hex_of(initial_region(code, region["size"].get<std::uint32_t>()))}};
        kept.push_back(std::move(region));
    }
    host["adapters"][0]["flash"]["regions"] = std::move(kept);
    return host;
}

// An E-port region's size in the variant's host.
std::uint32_t region_size(famhost::ConfigTableVariant variant, std::uint32_t code) {
    if (variant == famhost::ConfigTableVariant::short_second_eport && code == EPORT_REGION_PORT2) return 512;
    if (variant == famhost::ConfigTableVariant::long_first_eport && code == EPORT_REGION_PORT1) return 4096;
    return kSection;
}

// The image as the commands hand it to the builders: each slot holds what
// its region holds.
Bytes eport_image() {
    Bytes image(EPORT_IMAGE_SIZE, 0);
    for (std::uint32_t k = 0; k < 4; ++k) {
        const Bytes r = initial_region(kRegions[k], kSection);
        std::copy(r.begin(), r.end(), image.begin() + k * kSection);
    }
    return image;
}

Bytes slot_of(const Bytes& image, std::uint32_t k) {
    return Bytes(image.begin() + k * kSection, image.begin() + (k + 1) * kSection);
}

// ---- Builders -------------------------------------------------------------

using BuildFn = std::uint32_t (*)(SDMDevice*, const char*, std::uint8_t*, std::uint32_t, std::uint32_t);

struct BuildCase {
    const char* name;
    BuildFn build;
    std::uint32_t region;
    std::vector<Section> sections;
    std::uint32_t status;
    // Slots (none checked after a refusal in the region's own sections,
    // which the build has begun writing) that end as the file's sections (index into `sections`), -1
    // for a slot that keeps its region's content with a renewed checksum,
    // -2 for one left as it was.
    std::vector<int> slots;
};

TEST(EPortBuilders, StartRulesIdsAndSignatures) {
    const BuildFn wenna = UpdateWennaEPortParametersBuffer;
    const BuildFn k4x = UpdateK4XEPortParametersBuffer;
    const std::vector<BuildCase> cases = {
        // The Wenna builder needs the region's own section; K4X writes the
        // file's first at byte 0 and renews the region slot's checksum.
        {"wenna, one section for 0x85", wenna, EPORT_REGION_PORT2, {{0x11000000}}, 35, {-2, -2, -2, -2}},
        {"k4x, one section for 0x85", k4x, EPORT_REGION_PORT2, {{0x11000000}}, 0, {0, -1, -2, -2}},
        {"wenna, four sections for 0x85", wenna, EPORT_REGION_PORT2, four_sections(), 0, {-2, 1, 2, 3}},
        {"k4x, four sections for 0xA7", k4x, EPORT_REGION_PORT3, four_sections(), 0, {0, 1, 2, 3}},
        // Vendor id 0xFFFF and device id 0 are the adapter's own.
        {"wildcard ids", wenna, EPORT_REGION_PORT1, {{0x11000000, 0xFFFF, 0}}, 0, {0, -2, -2, -2}},
        {"vendor id 0", wenna, EPORT_REGION_PORT1, {{0x11000000, 0, kSubSystem}}, 11, {}},
        {"device id 0xFFFF", wenna, EPORT_REGION_PORT1, {{0x11000000, kSubVendor, 0xFFFF}}, 11, {}},
        // A section after the region's own is still checked.
        {"another signature in section 4",
         wenna,
         EPORT_REGION_PORT1,
         {{0x11000000}, {0x22000000}, {0x33000000}, {0x44000000, kSubVendor, kSubSystem, 0x58424345}},
         35,
         {}},
        {"bad id in a skipped section",
         wenna,
         EPORT_REGION_PORT3,
         {{0x11000000, 0x1234}, {0x22000000}, {0x33000000}},
         11,
         {-2, -2, -2, -2}},
    };
    fvtest::on_host(eport_host(0x8031), [&] {
        SDMDevice* port = first_port();
        for (const BuildCase& c : cases) {
            SCOPED_TRACE(c.name);
            const std::string path = data_file("eport-build.dat", c.sections);
            Bytes image = eport_image();
            const Bytes before = image;
            EXPECT_EQ(c.build(port, path.c_str(), image.data(), kSection, c.region), c.status);
            for (std::size_t k = 0; k < c.slots.size(); ++k) {
                SCOPED_TRACE("slot " + std::to_string(k));
                if (c.slots[k] >= 0) {
                    // Only the region's slot gets its checksum; the others
                    // keep the file's 0.
                    Bytes expected = section_bytes(c.sections[static_cast<std::size_t>(c.slots[k])]);
                    if (kRegions[k] != c.region) brenik::le::store32(expected.data() + 4, 0u);
                    EXPECT_EQ(slot_of(image, k), expected);
                } else if (c.slots[k] == -1) {
                    Bytes renewed = slot_of(before, k);
                    EXPECT_EQ(word_sum(slot_of(image, k), 0, kSection), 0u);
                    EXPECT_EQ(Bytes(image.begin() + k * kSection + 8, image.begin() + (k + 1) * kSection),
                              Bytes(renewed.begin() + 8, renewed.end()));
                } else {
                    EXPECT_EQ(slot_of(image, k), slot_of(before, k));
                }
            }
        }
    });
}

// Files the builders refuse before or while they walk.
TEST(EPortBuilders, RefusedFiles) {
    std::string five_thousand;
    for (int i = 0; i < 1250; ++i) five_thousand += "[0-FFFFFFFFh] Reserved = 1\n";
    const std::string two_byte_signature = "[0-FFFFh] Signature = 4344\n" + section_text({0x11000000});
    struct Case {
        const char* name;
        std::string text;
        bool create;
        std::uint32_t status;
    };
    const std::vector<Case> cases = {
        {"no file", "", false, 1},
        {"empty file", "", true, 115},
        {"5000 bytes of fields", section_text({0x11000000}) + five_thousand, true, 15},
        {"two-byte signature field", two_byte_signature, true, 35},
        {"line of more than 4096 bytes", "[0-FFh] Reserved = " + std::string(5000, '1') + "\n", true, 15},
        {"empty value", section_text({0x11000000}) + "[0-FFh] Reserved =\n", true, 15},
        {"no signature at all", "[0-FFFFFFFFh] Reserved = 5\n", true, 35},
    };
    fvtest::on_host(eport_host(0x8031), [&] {
        for (const BuildFn build : {UpdateWennaEPortParametersBuffer, UpdateK4XEPortParametersBuffer}) {
            for (const Case& c : cases) {
                SCOPED_TRACE(c.name);
                const std::string path = scratch_path("eport-refused.dat");
                std::filesystem::remove(path);
                if (c.create) write_file(path, c.text);
                Bytes image = eport_image();
                EXPECT_EQ(build(first_port(), path.c_str(), image.data(), kSection, EPORT_REGION_PORT1), c.status);
            }
            Bytes image = eport_image();
            const std::string good = data_file("eport-good.dat", four_sections());
            EXPECT_EQ(build(nullptr, good.c_str(), image.data(), kSection, EPORT_REGION_PORT1), 8u);
            EXPECT_EQ(build(first_port(), good.c_str(), image.data(), kSection, 0x13), EPORT_UPDATE_FAILED);
        }
    });
}

// ---- Port commands ----------------------------------------------------------

std::string hba_text(const char* format) {
    char text[256];
    std::snprintf(text, sizeof text, format, first_port()->DeviceNumber, model_of(first_port()).c_str());
    return text;
}

// What the adapter's E-port regions hold, as a new process reads them,
// handed to `check` in that process.
void regions_later(const json& host, const std::vector<std::uint32_t>& codes,
                   const std::function<void(const std::vector<Bytes>&)>& check) {
    fvtest::in_later_process(host, [&] {
        std::vector<Bytes> found;
        for (const std::uint32_t code : codes) found.push_back(region_bytes(first_port(), code));
        check(found);
    });
}

TEST(EPortPortCommand, FourSectionsIntoFourRegions) {
    for (const std::uint16_t device_id : {std::uint16_t{0x8031}, std::uint16_t{0x8044}}) {
        SCOPED_TRACE(hex(device_id));
        // The regions as the simulator's generator fills them.
        const json host = famhost::config_table_description(device_id, kSubSystem);
        const std::uint32_t family = device_id == 0x8031 ? EPORT_FAMILY_WENNA : EPORT_FAMILY_DRUSA;
        std::vector<Section> sections = four_sections();
        sections[1].vendor = 0xFFFF;
        sections[2].device = 0;
        fvtest::on_supported_host(host, [&] {
            const std::string path = data_file("eport-four.dat", sections);
            std::uint32_t status = 0xFFFF;
            const std::string out = fvtest::printed(
                [&] { status = FABWERKUpdateEportParamsFromFileToHBAPort(first_port(), path.c_str(), family); });
            EXPECT_EQ(status, 0u);
            EXPECT_EQ(out, hba_text("Updating Eport Parameters of HBA instance %u - %s...") + "\nSuccess\n");
        });
        regions_later(host, {std::begin(kRegions), std::end(kRegions)}, [&](const std::vector<Bytes>& later) {
            for (std::size_t k = 0; k < 4; ++k) {
                EXPECT_EQ(later[k], section_bytes(sections[k])) << "region " << hex(kRegions[k]);
                EXPECT_EQ(word_sum(later[k], 0, kSection), 0u);
            }
        });
    }
}

TEST(EPortPortCommand, RefusedFileLeavesEveryRegion) {
    std::vector<Section> bad_third = four_sections();
    bad_third[2].device = 0x4321;
    struct Case {
        const char* name;
        std::vector<Section> sections;  // none: an empty file
        std::uint32_t status;
        std::string message;
    };
    const json host = eport_host(0x8031);
    const std::vector<Case> cases = {
        {"bad id in section 3", bad_third, 11, "Incorrect file for HBA %u (%s) (ssvid or ssvid)!"},
        {"empty file", {}, 115, "Unable to allocate memory!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fvtest::on_supported_host(host, [&] {
            const std::string path = data_file("eport-refused.dat", c.sections);
            std::uint32_t status = 0xFFFF;
            const std::string out = fvtest::printed(
                [&] { status = FABWERKUpdateEportParamsFromFileToWennaHBAPort(first_port(), path.c_str(), 3); });
            EXPECT_EQ(status, c.status);
            EXPECT_NE(out.find(hba_text(c.message.c_str()) + "\n"), std::string::npos) << out;
        });
        regions_later(host, {std::begin(kRegions), std::end(kRegions)}, [](const std::vector<Bytes>& later) {
            for (std::size_t k = 0; k < later.size(); ++k) EXPECT_EQ(later[k], initial_region(kRegions[k], kSection));
        });
    }
}

TEST(EPortPortCommand, SuccessInXmlAsksForReboot) {
    fvtest::on_supported_host(eport_host(0x8031), [] {
        const std::string path = data_file("eport-xml.dat", four_sections());
        std::uint32_t status = 0xFFFF;
        bXmlOutPut = 1;
        const std::string xml = fvtest::printed(
            [&] { status = FABWERKUpdateEportParamsFromFileToWennaHBAPort(first_port(), path.c_str(), 3); });
        bXmlOutPut = 0;
        EXPECT_EQ(status, 0u);
        EXPECT_NE(xml.find("<Status> 0 </Status>\n    <Reboot> 1 </Reboot>"), std::string::npos) << xml;
        EXPECT_EQ(xml.find("Updating Eport"), std::string::npos) << xml;
    });
}

// A region that is not one section is refused and left as it is; the
// regions after it are still written and the first failure is the result.
TEST(EPortPortCommand, RegionsNotOneSectionAndTheFirstFailureStays) {
    struct Case {
        const char* name;
        famhost::ConfigTableVariant variant;
        std::vector<std::uint32_t> dropped;
        std::vector<Section> sections;
        std::vector<bool> written;  // per region in port order
    };
    std::vector<Section> three = four_sections();
    three.pop_back();
    const std::vector<Case> cases = {
        // 0xA8 gives 35 for want of a fourth section; 0x85's 1700 came first.
        {"0x85 of 512 bytes", famhost::ConfigTableVariant::short_second_eport, {}, three, {true, false, true, false}},
        {"0x76 of 4096 bytes",
         famhost::ConfigTableVariant::long_first_eport,
         {},
         four_sections(),
         {false, true, true, true}},
        {"two-port board",
         famhost::ConfigTableVariant::standard,
         {EPORT_REGION_PORT3, EPORT_REGION_PORT4},
         four_sections(),
         {true, true, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const json host = eport_host(0x8031, c.variant, c.dropped);
        std::vector<std::uint32_t> present;
        std::vector<std::uint32_t> sizes;
        for (const std::uint32_t code : kRegions) {
            if (std::find(c.dropped.begin(), c.dropped.end(), code) != c.dropped.end()) continue;
            present.push_back(code);
            sizes.push_back(region_size(c.variant, code));
        }
        fvtest::on_supported_host(host, [&] {
            for (std::size_t i = 0; i < present.size(); ++i) {
                std::uint32_t size = 0;
                EXPECT_EQ(GetOptionROMRegionSize(first_port(), present[i], &size), 0u);
                EXPECT_EQ(size, sizes[i]);
            }
            for (const std::uint32_t code : c.dropped) {
                std::uint32_t size = 0;
                EXPECT_NE(GetOptionROMRegionSize(first_port(), code, &size), 0u);
            }
            const std::string path = data_file("eport-sizes.dat", c.sections);
            std::uint32_t status = 0xFFFF;
            const std::string out = fvtest::printed(
                [&] { status = FABWERKUpdateEportParamsFromFileToWennaHBAPort(first_port(), path.c_str(), 3); });
            EXPECT_EQ(status, EPORT_UPDATE_FAILED);
            EXPECT_NE(out.find(hba_text("Unable to update EPort config data of HBA %u (%s)!") + "\n"),
                      std::string::npos)
                << out;
        });
        regions_later(host, present, [&](const std::vector<Bytes>& later) {
            for (std::size_t i = 0; i < present.size(); ++i) {
                const std::size_t k = static_cast<std::size_t>(
                    std::find(std::begin(kRegions), std::end(kRegions), present[i]) - std::begin(kRegions));
                SCOPED_TRACE("region " + hex(present[i]));
                EXPECT_EQ(later[i], c.written[k] ? section_bytes(c.sections[k]) : initial_region(present[i], sizes[i]));
            }
        });
    }
}

// The driver refuses every write of region 0x85: the region entry passes
// the driver's status on; the port command still writes the regions after
// it, ends with 1700 and its message, and a later process finds 0x85 as it
// was while the others hold their new sections.
TEST(EPortPortCommand, FailingDriverWrite) {
    // Each E-port region in a flash block of its own, so that the failing
    // writes touch 0x85 alone.
    // (The blocks at 0x180000 and 0x190000 hold the NVRAM.)
    constexpr std::uint32_t kBlockStarts[] = {0x160000, 0x170000, 0x1A0000, 0x1B0000};
    json host = eport_host(0x8031);
    for (json& region : host["adapters"][0]["flash"]["regions"]) {
        const auto code = region["code"].get<std::uint32_t>();
        for (std::uint32_t k = 0; k < 4; ++k)
            if (code == kRegions[k]) region["start"] = kBlockStarts[k];
    }
    const std::string serial = famhost::config_table_serial(0x8031);
    const std::vector<Section> sections = four_sections();
    fvtest::on_supported_host(host, [&] {
        const std::string path = data_file("eport-driver.dat", sections);
        Bytes image(EPORT_IMAGE_SIZE, 0);
        bksim::inject_region_status(serial, EPORT_REGION_PORT2, pelkohost::kCbWriteFlash, 29, 1000);
        const std::uint32_t entry =
            UpdateWennaAdapterEPortsConfig(first_port(), path.c_str(), image.data(), EPORT_REGION_PORT2);
        EXPECT_NE(entry, 0u);
        EXPECT_NE(entry, EPORT_UPDATE_FAILED) << "the driver's own status";
        EXPECT_NE(entry, static_cast<std::uint32_t>(kNotActivated));
        std::uint32_t status = 0xFFFF;
        const std::string out = fvtest::printed(
            [&] { status = FABWERKUpdateEportParamsFromFileToWennaHBAPort(first_port(), path.c_str(), 3); });
        bksim::clear_injections();
        EXPECT_EQ(status, EPORT_UPDATE_FAILED);
        EXPECT_EQ(out, hba_text("Updating Eport Parameters of HBA instance %u - %s...") + "\n" +
                           hba_text("Unable to update EPort config data of HBA %u (%s)!") + "\n");
    });
    regions_later(host, {std::begin(kRegions), std::end(kRegions)}, [&](const std::vector<Bytes>& later) {
        EXPECT_EQ(later[0], section_bytes(sections[0])) << "0x76 written before the failure";
        EXPECT_EQ(later[1], initial_region(EPORT_REGION_PORT2, kSection)) << "0x85 keeps its old section";
        EXPECT_EQ(later[2], section_bytes(sections[2])) << "the regions after it still run";
        EXPECT_EQ(later[3], section_bytes(sections[3]));
    });
}

// A region write whose driver kept the adapter from resetting: the region
// is written with DisableReset 1 and the entry hands the driver's
// 0x20000100 back unchanged, which the port command, finding it in no row
// of its table, reports as 1700 although the section is in flash.
TEST(EPortPortCommand, DriverKeptTheAdapterFromResetting) {
    const json host = eport_host(0x8031);
    const std::vector<Section> sections = four_sections();
    fvtest::on_supported_host(host, [&] {
        const std::string path = data_file("eport-reset.dat", sections);
        Bytes image(EPORT_IMAGE_SIZE, 0);
        sdregion::ex2().clear();
        sdregion::ex2().script({kNotActivated});
        EXPECT_EQ(UpdateWennaAdapterEPortsConfig(first_port(), path.c_str(), image.data(), EPORT_REGION_PORT1),
                  static_cast<std::uint32_t>(kNotActivated));
        EXPECT_EQ(sdregion::ex2().reset_words(), std::vector<SD_UINT16>{1}) << "one write, no reset asked";
        EXPECT_EQ(region_bytes(first_port(), EPORT_REGION_PORT1), section_bytes(sections[0]));

        sdregion::ex2().clear();
        sdregion::ex2().script({kNotActivated});
        std::uint32_t status = 0xFFFF;
        const std::string out = fvtest::printed(
            [&] { status = FABWERKUpdateEportParamsFromFileToWennaHBAPort(first_port(), path.c_str(), 3); });
        // Written without a reset, as every region is: the command succeeds.
        EXPECT_EQ(status, 0u);
        EXPECT_NE(out.find("Success\n"), std::string::npos) << out;
        EXPECT_EQ(out.find("Unable to update"), std::string::npos) << out;
        EXPECT_EQ(sdregion::ex2().reset_words(), (std::vector<SD_UINT16>{1, 1, 1, 1})) << "every region written";
        sdregion::ex2().clear();
    });
    regions_later(host, {std::begin(kRegions), std::end(kRegions)}, [&](const std::vector<Bytes>& later) {
        for (std::size_t k = 0; k < later.size(); ++k) EXPECT_EQ(later[k], section_bytes(sections[k])) << k;
    });
}

// ---- Region entries and dispatchers ------------------------------------------

TEST(EPortEntries, RefusalsOfTheRegionEntries) {
    fvtest::on_supported_host(eport_host(0x8031), [] {
        const std::string path = data_file("eport-entry.dat", four_sections());
        Bytes image(EPORT_IMAGE_SIZE, 0);
        std::uint32_t status = 0xFFFF;
        EXPECT_EQ(UpdateWennaAdapterEPortsConfig(first_port(), nullptr, image.data(), EPORT_REGION_PORT1), 1u);
        EXPECT_EQ(fvtest::printed([&] {
                      status = UpdateWennaAdapterEPortsConfig(nullptr, path.c_str(), image.data(), EPORT_REGION_PORT1);
                  }),
                  "Adapter not found!\n");
        EXPECT_EQ(status, 8u);
        EXPECT_EQ(fvtest::printed([&] {
                      status =
                          UpdateDrusaAdapterEPortsConfig(first_port(), path.c_str(), image.data(), EPORT_REGION_PORT1);
                  }),
                  hba_text("Operation not supported or disabled with current HBA %u (%s)!") + "\n");
        EXPECT_EQ(status, EPORT_NOT_SUPPORTED);
        EXPECT_EQ(UpdateWennaAdapterEportConfigFromFile(first_port(), path.c_str(), image.data(), EPORT_REGION_PORT1,
                                                        2 * kSection),
                  EPORT_UPDATE_FAILED);
        EXPECT_EQ(region_bytes(first_port(), EPORT_REGION_PORT1), initial_region(EPORT_REGION_PORT1, kSection));
    });
    // A virtual port: 286 from the entry, 1700 from the commands.
    fvtest::on_supported_host(with_virtual_port(eport_host(0x8031)), [] {
        SDMDevice* virt = fvtest::port_of(9);
        ASSERT_NE(virt, nullptr);
        const std::string path = data_file("eport-virtual.dat", four_sections());
        Bytes image(EPORT_IMAGE_SIZE, 0);
        std::uint32_t status = 0xFFFF;
        EXPECT_EQ(fvtest::printed([&] {
                      status = UpdateWennaAdapterEPortsConfig(virt, path.c_str(), image.data(), EPORT_REGION_PORT1);
                  }),
                  "Option is not available with virtual port HBA (" + wwpn_of(virt) + ")!\n");
        EXPECT_EQ(status, EPORT_VIRTUAL_PORT);
        EXPECT_EQ(fvtest::printed([&] { status = FABWERKUpdateEportParamsFromFileToHBAPort(virt, path.c_str(), 3); }),
                  "Adapter not found!\n");
        EXPECT_EQ(status, EPORT_UPDATE_FAILED);
        EXPECT_EQ(
            fvtest::printed([&] { status = FABWERKUpdateEportParamsFromFileToWennaHBAPort(virt, path.c_str(), 3); }),
            "");
        EXPECT_EQ(status, EPORT_UPDATE_FAILED);
        EXPECT_EQ(region_bytes(first_port(), EPORT_REGION_PORT1), initial_region(EPORT_REGION_PORT1, kSection));
    });
}

// Family codes the dispatchers do not serve, and ports of another family,
// end with 1700 and write nothing.
TEST(EPortDispatchers, FamilyCodes) {
    struct Case {
        const char* name;
        std::uint16_t device_id;
        std::uint32_t family;
        bool all_ports;
        std::uint32_t status;
    };
    const std::vector<Case> cases = {
        {"port, Wenna code 3", 0x8031, 3, false, 0},
        {"port, Drusa code 6", 0x8044, 6, false, 0},
        {"port, code 7", 0x8031, 7, false, EPORT_UPDATE_FAILED},
        {"port, Wenna code on a Drusa port", 0x8044, 3, false, EPORT_UPDATE_FAILED},
        {"all, Drusa code 6", 0x8044, 6, true, 0},
        {"all, code 9", 0x8031, 9, true, EPORT_UPDATE_FAILED},
        {"all, Drusa code on Wenna ports", 0x8031, 6, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const json host = eport_host(c.device_id);
        fvtest::on_supported_host(host, [&] {
            const std::string path = data_file("eport-family.dat", four_sections());
            std::uint32_t status = 0xFFFF;
            fvtest::printed([&] {
                status = c.all_ports ? FABWERKUpdateEportParamsFromFileToAllHBAs(path.c_str(), c.family, 0xFFFF)
                                     : FABWERKUpdateEportParamsFromFileToHBAPort(first_port(), path.c_str(), c.family);
            });
            EXPECT_EQ(status, c.status);
        });
        const bool wrote = c.status == 0 && (c.family == 3 ? c.device_id == 0x8031 : c.device_id == 0x8044);
        regions_later(host, {EPORT_REGION_PORT1}, [&](const std::vector<Bytes>& later) {
            EXPECT_EQ(later[0],
                      wrote ? section_bytes(four_sections()[0]) : initial_region(EPORT_REGION_PORT1, kSection));
        });
    }
}

TEST(EPortDispatchers, MissingFileDeviceAndAdapters) {
    fvtest::on_supported_host(eport_host(0x8031), [] {
        const std::string path = data_file("eport-disp.dat", four_sections());
        std::uint32_t status = 0xFFFF;
        EXPECT_EQ(
            fvtest::printed([&] { status = FABWERKUpdateEportParamsFromFileToHBAPort(nullptr, path.c_str(), 3); }),
            "Adapter not found!\n");
        EXPECT_EQ(status, EPORT_UPDATE_FAILED);
        EXPECT_EQ(fvtest::printed(
                      [&] { status = FABWERKUpdateEportParamsFromFileToHBAPort(first_port(), "/nonexistent.dat", 3); }),
                  "Unable to open file '/nonexistent.dat' for reading!\n");
        EXPECT_EQ(status, 1u);
        EXPECT_EQ(
            fvtest::printed([&] { status = FABWERKUpdateEportParamsFromFileToWennaHBAPort(nullptr, path.c_str(), 3); }),
            "Adapter not found!\n");
        EXPECT_EQ(status, EPORT_UPDATE_FAILED);
    });
    vhtest::on_view_host(bktest::host(json::array()), [] {
        std::uint32_t status = 0xFFFF;
        EXPECT_EQ(fvtest::printed([&] { status = FABWERKUpdateEportParamsFromFileToAllHBAs("x.dat", 3, 0xFFFF); }),
                  "No compatible HBA(s) found in current system !\n");
        EXPECT_EQ(status, 8u);
    });
}

// The all-ports command with a subsystem device id filter: 0xFFFF takes
// both adapters, another value only the adapter of that id.
TEST(EPortAllPorts, SubsystemFilter) {
    constexpr std::uint16_t kOther = 0x0190;
    json host = eport_host(0x8031);
    json second = host["adapters"][0];
    second["serial"] = std::string(second["serial"]) + "B";
    second["sub_system_id"] = kOther;
    host = with_adapter(std::move(host), std::move(second));
    // Device id 0 fits either adapter.
    std::vector<Section> sections = four_sections();
    for (Section& s : sections) s.device = 0;
    struct Case {
        std::uint16_t filter;
        bool first;
        bool second;
    };
    for (const Case& c : {Case{kOther, false, true}, Case{0xFFFF, true, true}}) {
        SCOPED_TRACE(hex(c.filter));
        std::uint32_t status = 0xFFFF;
        fvtest::on_supported_host(host, [&] {
            const std::string path = data_file("eport-all.dat", sections);
            fvtest::printed(
                [&] { status = FABWERKUpdateEportParamsFromFileToAllWennaHBAs(path.c_str(), 3, c.filter); });
            EXPECT_EQ(status, 0u);
        });
        fvtest::in_later_process(host, [&] {
            const Bytes first = region_bytes(fvtest::port_of(1), EPORT_REGION_PORT1);
            const Bytes other = region_bytes(fvtest::port_of(5), EPORT_REGION_PORT1);
            EXPECT_EQ(first == initial_region(EPORT_REGION_PORT1, kSection), !c.first);
            // The second adapter's own device id is stored for the wildcard.
            EXPECT_EQ(other == initial_region(EPORT_REGION_PORT1, kSection), !c.second);
            EXPECT_EQ(brenik::le::load16(other.data() + 10), c.second ? kOther : kSubSystem);
        });
    }
}

}  // namespace
