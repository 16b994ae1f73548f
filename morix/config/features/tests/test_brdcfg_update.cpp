// The board configuration (region 0x71) rewritten from a data file on the
// K4X, Wenna and Drusa adapters of the simulated host: what a later process
// reads back (the adapter's MAC entries kept, the file's other fields taken,
// the checksum holding), each operation's refusals with nothing written,
// regions too short for the family's image, the XML form, and the checksum
// rules and the pure check-and-edit step on their own.
#include "brdcfg_internal.h"

#include "morix/brdcfgupdate.h"
#include "morix/chiptype.h"
#include "morix/regionaccess.h"

#include "field_text.h"

#include "../../../flash/tables/tests/tables_test_support.h"

#include "bksim/control.h"
#include "brenik/byteorder.h"
#include "brenik/testing/clock.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <numeric>
#include <regex>
#include <string>
#include <vector>

// The answer "written, not activated" (0x20000100) comes from the writer
// double; everything else runs through the library.
#include "sd_region_doubles.h"
#include "brenik/testing/source_tree.h"

namespace {

using namespace tablestest;
using bktest::json;
using Update = uint32_t (*)(SDMDevice*, const char*);

constexpr std::uint16_t kSubSystem = 0x0240;
constexpr std::uint32_t kIds = std::uint32_t{kSubSystem} << 16 | famhost::kConfigTableSubVendor;
constexpr std::uint64_t kCbReadFlash = 21;
constexpr std::uint64_t kCbWriteFlash = 22;
constexpr std::uint32_t kDriverFailed = 6;
constexpr std::uint32_t kFileDword = 300;  // a reserved dword of both layouts
constexpr std::uint32_t kFileValue = 0xABCD1234;

// One update operation and the adapter it serves.
struct Op {
    const char* name;
    Update update;
    std::uint16_t device_id;
    std::uint16_t other_family;  // an adapter the operation refuses (121)
    const char* tmpl;            // the shipped data file of the family
    std::size_t image;
    std::size_t mac_table;
    unsigned kept;  // MAC entries the adapter keeps
    const char* success;
    std::uint32_t write_failed;
};

const Op kIdentity{"K4X identity",
                   UpdateAdapterBrdCfgFromDatFile,
                   0x8021,
                   0x8031,
                   "/brdcfg.dat",
                   4096,
                   2048,
                   8,
                   "Successful, please reboot for the change to take effect.",
                   470};
const Op kMagic{"K4X magic",
                UpdateK4XAdapterBrdCfgFromDatFile,
                0x8021,
                0x8031,
                "/brdcfg.dat",
                4096,
                2048,
                8,
                "Successful, please reboot for the change to take effect.",
                470};
const Op kWenna{"Wenna",
                UpdateWennaAdapterBrdCfgFromDatFile,
                0x8031,
                0x8044,
                "/default/bcf_cna_wenna.dat",
                20480,
                1024,
                16,
                "Success",
                1801};
const Op kDrusa{"Drusa",
                UpdateDrusaAdapterBrdCfgFromDatFile,
                0x8044,
                0x8031,
                "/default/bcf_cna_wenna.dat",
                20480,
                1024,
                16,
                "Success",
                1801};

json board_host(std::uint16_t device_id, std::optional<std::uint32_t> region_size = std::nullopt) {
    json host = famhost::config_table_description(device_id, kSubSystem);
    if (region_size)
        for (json& region : host["adapters"][0]["flash"]["regions"])
            if (region["code"] == BRDCFG_REGION) region["size"] = *region_size;
    return host;
}

// The region as the adapter held it before the update, kept in a scratch
// file for the later process that compares.
void keep_before(const Bytes& region) { write_bytes(scratch_path("region-before.bin"), region); }
Bytes kept_before() { return file_bytes(scratch_path("region-before.bin")); }

std::string mac_low(unsigned entry) { return "MAC Address " + std::to_string(entry) + " (bytes 0-3)"; }

// The family's shipped data file made to fit the adapter (its SSIDs), with
// every MAC entry and one reserved dword of its own.
std::string good_file(const Op& op) {
    std::string text = file_text(brenik::testing::source_path("morix/nvramdefs") + op.tmpl);
    for (int n = 0; n < 8; ++n) set_data_value(text, "SSID " + std::to_string(n), kIds);
    for (unsigned n = 0; n < BRDCFG_MAC_ENTRIES; ++n) set_data_value(text, mac_low(n), 0xF11E0000u + n);
    set_data_value(text, "Reserved (dword " + std::to_string(kFileDword) + ")", kFileValue);
    return text;
}

std::uint32_t dword(const Bytes& image, std::size_t n) { return brenik::le::load32(image.data() + 4 * n); }

std::uint32_t dword_sum(const Bytes& image, std::size_t bytes) {
    std::uint32_t sum = 0;
    for (std::size_t n = 0; n < bytes / 4; ++n) sum += dword(image, n);
    return sum;
}

// The region a later process reads: the file's image with the adapter's MAC
// entries and a valid checksum.
void expect_written(const Op& op, const Bytes& before, const Bytes& after) {
    ASSERT_EQ(after.size(), before.size());
    for (unsigned n = 0; n < BRDCFG_MAC_ENTRIES; ++n) {
        const std::size_t at = op.mac_table + n * BRDCFG_MAC_ENTRY_SIZE;
        if (n < op.kept)
            EXPECT_EQ(dword(after, at / 4), dword(before, at / 4)) << "adapter's entry " << n;
        else
            EXPECT_EQ(dword(after, at / 4), 0xF11E0000u + n) << "file's entry " << n;
    }
    EXPECT_EQ(dword(after, kFileDword), kFileValue);
    EXPECT_EQ(dword_sum(after, op.image), 0u) << "checksum";
}

// How a case prepares its run, and what it prints.
enum class Prep {
    none,
    missing_file,
    empty_file,
    past_region,
    virtual_port,
    other_family,
    not_enabled,
    read_fails,
    write_fails,
    not_activated
};
enum class Said {
    success,
    incorrect,
    corrupted,
    invalid,
    cannot_open,
    virtual_port,
    disabled,
    not_supported,
    unreadable,
    write_failed,
    nothing
};

struct Case {
    const char* name;
    std::function<void(std::string&)> edit;  // on the good file
    Prep prep;
    std::uint32_t status;
    Said said;
    bool written;
};

std::string expected_text(Said said, const SDMDevice* port, const std::string& file, const Op& op) {
    const std::string hba = hba_of(port);
    const std::string model = "(" + model_of(port) + ")!";
    switch (said) {
    case Said::success: return op.success;
    case Said::incorrect: return "Incorrect Board Config file for HBA " + hba + " " + model;
    case Said::corrupted: return "Selected file (" + file + ") appears to be corrupted!";
    case Said::invalid: return "Selected file has invalid data (" + file + ")!";
    case Said::cannot_open: return "Unable to open file '" + file + "' for reading!";
    case Said::virtual_port: return "Option is not available with virtual port HBA (" + wwpn_of(port) + ")!";
    case Said::disabled: return "Operation not supported or disabled with current HBA " + hba + " " + model;
    case Said::not_supported:
        return "Operation is not supported with current HBA " + hba + " (" +
               std::string(morix::inventory::field_text(port->DeviceNodeProperty.Model)) + ")!";
    case Said::unreadable: return "Unable to retrieve firmware area data of this HBA " + hba + " " + model;
    case Said::write_failed:
    case Said::nothing: return {};
    }
    return {};
}

void run_case(const Op& op, const Case& c) {
    SCOPED_TRACE(std::string(op.name) + ": " + c.name);
    const std::uint16_t device_id = c.prep == Prep::other_family ? op.other_family : op.device_id;
    json host = board_host(device_id);
    if (c.prep == Prep::virtual_port) host = with_virtual_port(host);
    const std::string serial = famhost::config_table_serial(device_id);
    const auto body = [&] {
        install_shipped_templates();
        sdregion::ex2().clear();
        SDMDevice* port = fvtest::port_of(c.prep == Prep::virtual_port ? 9 : 1);
        ASSERT_NE(port, nullptr);
        keep_before(region_bytes(fvtest::port_of(1), BRDCFG_REGION));
        std::string text = good_file(op);
        if (c.edit) c.edit(text);
        if (c.prep == Prep::past_region) text += "[0-FFh] Reserved (byte past the region) = 1\r\n";
        if (c.prep == Prep::empty_file) text.clear();
        const std::string file = scratch_path("brdcfg-update.dat");
        std::filesystem::remove(file);
        if (c.prep != Prep::missing_file) write_file(file, text);
        if (c.prep == Prep::read_fails)
            bksim::inject_region_status(serial, BRDCFG_REGION, kCbReadFlash, kDriverFailed, 100);
        if (c.prep == Prep::write_fails) bksim::inject_region_status(serial, BRDCFG_REGION, kCbWriteFlash, 29, 1000);
        if (c.prep == Prep::not_activated) sdregion::ex2().script({kNotActivated});
        std::uint32_t status = 0xFFFF;
        std::string said;
        // The read's retries wait on the virtual clock.
        said = fvtest::printed(
            [&] { brenik::testing::seconds_with_clock([&] { status = op.update(port, file.c_str()); }); });
        bksim::clear_injections();
        EXPECT_EQ(status, c.status);
        if (c.said == Said::write_failed) {
            const std::regex failed("Unable to update Board Config Parameters of HBA " + hba_of(port) +
                                    R"(\. Error 0x([0-9a-f]+) \((.*)\)!\n$)");
            std::smatch parts;
            ASSERT_TRUE(std::regex_search(said, parts, failed)) << said;
            const SDStatusCode code = static_cast<SDStatusCode>(std::stoul(parts[1].str(), nullptr, 16));
            EXPECT_NE(code, 0u);
            EXPECT_EQ(parts[2].str(), SDGetErrorString(code)) << "the driver's text";
            return;
        }
        const std::string progress = c.said == Said::success ? "Updating Board Config parameters of HBA " +
                                                                   hba_of(port) + " - " + model_of(port) + "...\n"
                                                             : "";
        EXPECT_EQ(said, c.said == Said::nothing ? "" : progress + expected_text(c.said, port, file, op) + "\n");
    };
    if (c.prep == Prep::not_enabled)
        fvtest::on_host(host, body);
    else
        fvtest::on_supported_host(host, body);
    fvtest::in_later_process(host, [&] {
        const Bytes after = region_bytes(first_port(), BRDCFG_REGION);
        const Bytes before = kept_before();
        if (c.written)
            expect_written(op, before, after);
        else
            EXPECT_EQ(after, before) << "nothing written";
    });
}

// The cases every operation shares.
std::vector<Case> common_cases(std::uint32_t write_failed) {
    return {
        {"good file", nullptr, Prep::none, 0, Said::success, true},
        {"written, reset disabled", nullptr, Prep::not_activated, 0, Said::success, true},
        {"value byte past the region", nullptr, Prep::past_region, 15, Said::invalid, false},
        {"missing file", nullptr, Prep::missing_file, 1, Said::cannot_open, false},
        {"empty file", nullptr, Prep::empty_file, 13, Said::corrupted, false},
        {"virtual port", nullptr, Prep::virtual_port, 286, Said::virtual_port, false},
        {"other family", nullptr, Prep::other_family, 121, Said::disabled, false},
        {"entry not enabled", nullptr, Prep::not_enabled, 7, Said::not_supported, false},
        // The size query reads the region once: its failure ends the update
        // without a message.
        {"failed read", nullptr, Prep::read_fails, REGION_READ_FAILED, Said::nothing, false},
        {"failed write", nullptr, Prep::write_fails, write_failed, Said::write_failed, false},
    };
}

void set(std::string& text, const std::string& name, std::uint32_t value) { set_data_value(text, name, value); }

TEST(BoardConfigUpdate, K4XIdentityCheck) {
    std::vector<Case> cases = common_cases(470);
    cases.push_back({"memory type before identity",
                     [](std::string& t) {
                         set(t, "Memory Type", 0);
                         set(t, "SSID 3", 0x12345678);
                     },
                     Prep::none, 5, Said::incorrect, false});
    cases.push_back({"identity differs", [](std::string& t) { set(t, "SSID 0", kIds + 1); }, Prep::none, 5,
                     Said::incorrect, false});
    cases.push_back({"magic number not looked at", [](std::string& t) { set(t, "Magic Number", 0); }, Prep::none, 0,
                     Said::success, true});
    for (const Case& c : cases) run_case(kIdentity, c);
}

TEST(BoardConfigUpdate, K4XMagicCheck) {
    std::vector<Case> cases = common_cases(470);
    cases.push_back({"memory type before magic",
                     [](std::string& t) {
                         set(t, "Memory Type", 0);
                         set(t, "Magic Number", 0);
                     },
                     Prep::none, 5, Said::incorrect, false});
    cases.push_back({"no magic number", [](std::string& t) { set(t, "Magic Number", 0x12345679); }, Prep::none, 13,
                     Said::corrupted, false});
    for (const Case& c : cases) run_case(kMagic, c);
}

TEST(BoardConfigUpdate, Wenna) {
    std::vector<Case> cases = common_cases(1801);
    cases.push_back({"SSID differs", [](std::string& t) { set(t, "SSID 7", kIds ^ 0x10000); }, Prep::none, 5,
                     Said::incorrect, false});
    for (const Case& c : cases) run_case(kWenna, c);
}

TEST(BoardConfigUpdate, Drusa) {
    std::vector<Case> cases = common_cases(1801);
    cases.push_back(
        {"SSID differs", [](std::string& t) { set(t, "SSID 4", kIds ^ 1); }, Prep::none, 5, Said::incorrect, false});
    for (const Case& c : cases) run_case(kDrusa, c);
}

// A region shorter than the family's image is neither copied nor written.
TEST(BoardConfigUpdate, RegionShorterThanTheImageGives36) {
    struct Short {
        const Op* op;
        std::uint32_t size;
    };
    const Short cases[] = {{&kIdentity, 64}, {&kMagic, 4095}, {&kWenna, 20479}, {&kDrusa, 64}};
    for (const Short& c : cases) {
        SCOPED_TRACE(std::string(c.op->name) + ", " + std::to_string(c.size) + " bytes");
        const json host = board_host(c.op->device_id, c.size);
        fvtest::on_supported_host(host, [&] {
            SDMDevice* port = first_port();
            keep_before(region_bytes(port, BRDCFG_REGION));
            ASSERT_EQ(kept_before().size(), c.size);
            const std::string file = put_file("short-region.dat", good_file(*c.op));
            std::uint32_t status = 0;
            const std::string said = fvtest::printed([&] { status = c.op->update(port, file.c_str()); });
            EXPECT_EQ(status, REGION_READ_FAILED);
            EXPECT_EQ(said, "Unable to retrieve firmware area data of this HBA " + hba_of(port) + " (" +
                                model_of(port) + ")!\n");
        });
        fvtest::in_later_process(host, [&] { EXPECT_EQ(region_bytes(first_port(), BRDCFG_REGION), kept_before()); });
    }
}

// Chip types 16 and 18 (0x8020, 0x8022) have no simulated adapter: a copy
// of the chip type 17 port's record with the other device id reaches the
// same region, and both K4X updates take it as their family's.
TEST(BoardConfigUpdate, K4XChipTypes16And18) {
    const json host = board_host(kMagic.device_id);
    fvtest::on_supported_host(host, [] {
        install_shipped_templates();
        for (const std::uint16_t device_id : {std::uint16_t{0x8020}, std::uint16_t{0x8022}}) {
            SDMDevice record = *first_port();
            record.DeviceChipProperty.DeviceID = device_id;
            SCOPED_TRACE("chip type " + std::to_string(CoreGetYDQType(&record)));
            ASSERT_TRUE(CoreGetYDQType(&record) == 16 || CoreGetYDQType(&record) == 18);
            const std::string file = put_file("k4x-chip.dat", good_file(kMagic));
            for (const Op* op : {&kIdentity, &kMagic}) {
                const Bytes before = region_bytes(&record, BRDCFG_REGION);
                std::uint32_t status = 0xFFFF;
                fvtest::printed([&] { status = op->update(&record, file.c_str()); });
                EXPECT_EQ(status, 0u) << op->name;
                expect_written(*op, before, region_bytes(&record, BRDCFG_REGION));
            }
            std::uint8_t mac[6] = {};
            EXPECT_EQ(GetK4XENodeMacAddrFromBrdCfg(&record, mac), 0u);
            EXPECT_EQ(GetWennaENodeMacAddrFromBrdCfg(&record, mac), MORIX_TOOL_UNSUPPORTED);
        }
    });
}

// XML output: a success is status 0 with the reboot flag and no text, a
// refusal status 1 with its message.
TEST(BoardConfigUpdate, XmlStatus) {
    fvtest::on_supported_host(board_host(kWenna.device_id), [] {
        SDMDevice* port = first_port();
        const std::string good = put_file("xml-good.dat", good_file(kWenna));
        std::uint32_t status = 0xFFFF;
        std::string xml = printed_in_xml([&] { status = UpdateWennaAdapterBrdCfgFromDatFile(port, good.c_str()); });
        EXPECT_EQ(status, 0u);
        EXPECT_NE(xml.find("<Status> 0 </Status>\n    <Reboot> 1 </Reboot>"), std::string::npos) << xml;
        EXPECT_EQ(xml.find("Updating"), std::string::npos) << xml;
        EXPECT_EQ(xml.find("Success"), std::string::npos) << xml;

        std::string text = good_file(kWenna);
        set_data_value(text, "SSID 2", 0);
        const std::string bad = put_file("xml-bad.dat", text);
        xml = printed_in_xml([&] { status = UpdateWennaAdapterBrdCfgFromDatFile(port, bad.c_str()); });
        EXPECT_EQ(status, 5u);
        EXPECT_NE(xml.find("<Status> 1 </Status>"), std::string::npos) << xml;
        EXPECT_NE(xml.find("Incorrect Board Config file for HBA " + hba_of(port)), std::string::npos) << xml;
    });
}

// ---- Checksum rules and the check-and-edit step, without a device --------

void put(Bytes& image, std::size_t at, std::uint32_t value) { brenik::le::store32(image.data() + at, value); }

Bytes patterned(std::size_t size) {
    Bytes image(size);
    for (std::size_t i = 0; i < size; ++i) image[i] = static_cast<std::uint8_t>(i * 7 + 3);
    return image;
}

TEST(BoardConfigChecksum, Rules) {
    struct Case {
        const char* name;
        std::function<void()> check;
    };
    const Case cases[] = {
        {"feature area checksum over 5120 words, its field counted as 0",
         [] {
             Bytes image = patterned(20480);
             Bytes other = image;
             put(other, 28, 0);
             const std::uint32_t expected = 0u - dword_sum(other, 20480);
             EXPECT_EQ(ComputeFeatureConfigAreaChecksum(image.data(), 20480, 28), expected);
             EXPECT_EQ(dword(image, 7), expected);
             EXPECT_EQ(dword_sum(image, 20480), 0u);
         }},
        {"feature area checksum, size 255 covers 64 words",
         [] {
             Bytes image = patterned(260);
             const std::uint32_t last = dword(image, 64);
             ComputeFeatureConfigAreaChecksum(image.data(), 255, 252);
             EXPECT_EQ(dword_sum(image, 256), 0u);
             EXPECT_EQ(dword(image, 64), last) << "nothing past the covered words";
         }},
        {"K4X checksum 0 passes whatever the content",
         [] {
             Bytes image = patterned(4096);
             put(image, 4092, 0);
             EXPECT_EQ(ValidateBrdConfigChecksum(image.data(), 4096), 0u);
         }},
        {"K4X valid image passes unchanged; a changed byte fails",
         [] {
             Bytes image = patterned(4096);
             put(image, 4092, ComputeBrdConfigChecksum(image.data(), 4096));
             const Bytes kept = image;
             EXPECT_EQ(ValidateBrdConfigChecksum(image.data(), 4096), 0u);
             EXPECT_EQ(image, kept);
             image[100] ^= 1;
             EXPECT_NE(ValidateBrdConfigChecksum(image.data(), 4096), 0u);
         }},
        {"K4X checksum of zeros and of dword 0 = 1",
         [] {
             Bytes image(4096, 0);
             EXPECT_EQ(ComputeBrdConfigChecksum(image.data(), 4096), 0u);
             put(image, 0, 1);
             put(image, 4092, 0xDEADBEEF);
             EXPECT_EQ(ComputeBrdConfigChecksum(image.data(), 4096), 0xFFFFFFFFu);
             EXPECT_EQ(dword(image, 1023), 0u) << "the checksum dword is cleared";
         }},
        {"Wenna wrong checksum: the correct one returned and stored",
         [] {
             Bytes image = patterned(20480);
             put(image, 28, 0x11111111);
             const std::uint32_t correct = ValidateWennaBrdConfigChecksum(image.data(), 20480, 28);
             EXPECT_NE(correct, 0u);
             EXPECT_EQ(dword(image, 7), correct);
             EXPECT_EQ(dword_sum(image, 20480), 0u);
             EXPECT_EQ(ValidateWennaBrdConfigChecksum(image.data(), 20480, 28), 0u) << "now valid";
         }},
        {"Wenna correct checksum 0 passes whatever was stored",
         [] {
             Bytes image(20480, 0);
             put(image, 28, 0x5A5A5A5A);
             EXPECT_EQ(ValidateWennaBrdConfigChecksum(image.data(), 20480, 28), 0u);
             EXPECT_EQ(dword(image, 7), 0u);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.check();
    }
}

// The pure step on images of any size: too short for the family gives 36
// and nothing to write; the K4X carry-over keeps entries 0-7 only.
TEST(BoardConfigCheckAndEdit, ShortImagesAndMacCarryOver) {
    using morix::brdcfg::UpdateKind;
    struct Short {
        UpdateKind kind;
        std::size_t current;
        std::size_t built;
    };
    const Short shorts[] = {{UpdateKind::k4x_identity, 64, 4096},
                            {UpdateKind::k4x_magic, 4096, 4095},
                            {UpdateKind::wenna, 20479, 20480},
                            {UpdateKind::drusa, 20480, 64},
                            {UpdateKind::wenna, 0, 0}};
    for (const Short& s : shorts) {
        const Bytes current(s.current, 0);
        const Bytes built(s.built, 0);
        const auto edited = morix::brdcfg::check_and_edit(s.kind, current, built);
        EXPECT_EQ(edited.status, REGION_READ_FAILED) << s.current << "/" << s.built;
        EXPECT_TRUE(edited.region.empty());
    }

    Bytes current = patterned(4100);
    put(current, 4 * 74, 0x12345678);
    Bytes built = current;
    for (std::size_t at = 2048; at < 2176; ++at) built[at] = 0xEE;
    const auto edited = morix::brdcfg::check_and_edit(UpdateKind::k4x_magic, current, built);
    ASSERT_EQ(edited.status, 0u);
    ASSERT_EQ(edited.region.size(), 4100u) << "the whole region";
    EXPECT_TRUE(std::equal(current.begin() + 2048, current.begin() + 2112, edited.region.begin() + 2048));
    EXPECT_TRUE(
        std::all_of(edited.region.begin() + 2112, edited.region.begin() + 2176, [](auto b) { return b == 0xEE; }));
    EXPECT_EQ(dword_sum(edited.region, 4096), 0u);
    EXPECT_EQ(dword(edited.region, 1024), dword(built, 1024)) << "bytes past the image are the built ones";
}

}  // namespace
