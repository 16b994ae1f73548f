// The personality of the dual-personality adapters: the check-and-edit
// steps over images alone (requests on the control word, the area's
// checksum, short images, the change command's decisions and texts, the
// factory update's checks), then over the simulated host: reads and writes
// of region 0xA6 that a later process sees, the display and change commands
// on the console and in XML, the all-ports loops with a failing port, a
// write the driver answers "flashed but not activated", the factory update
// from a data file, and two processes changing one adapter at once.
#include "personality_internal.h"

#include "morix/brdcfg.h"
#include "morix/featurequery.h"
#include "morix/morixAccessMutex.h"
#include "morix/personality.h"

#include "../../../flash/tables/tests/tables_test_support.h"

#include "sd_region_doubles.h"

#include "bksim/control.h"
#include "brenik/byteorder.h"
#include "brenik/testing/child.h"
#include "brenik/testing/clock.h"
#include "brenik/testing/gtest_child.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace tablestest;
using bktest::json;
namespace pers = morix::personality;

constexpr std::uint64_t kCbReadFlash = 21;
constexpr std::uint32_t kDriverFailed = 6;

// The 64 words of the area's first 256 bytes.
std::uint32_t area_sum(const Bytes& image) { return word_sum(image, 0, FEATURE_CONFIG_AREA_SIZE); }

// An area of `size` bytes: signature, control word, a pattern in the bytes
// the operations keep, a stale checksum and 0xFF after byte 255.
Bytes area(std::uint32_t control, std::size_t size = FEATURE_CONFIG_AREA_SIZE) {
    Bytes image(size, 0xFF);
    for (std::size_t i = 0; i < std::min<std::size_t>(size, FEATURE_CONFIG_AREA_SIZE); ++i)
        image[i] = static_cast<std::uint8_t>(i * 7);
    if (size >= FEATURE_CONFIG_AREA_SIZE) {
        brenik::le::store32(image.data(), 0x47434647);
        brenik::le::store32(image.data() + pers::kControl, control);
        brenik::le::store32(image.data() + pers::kChecksum, 0xDEADBEEF);
    }
    return image;
}

std::uint32_t control_of(const Bytes& image) { return brenik::le::load32(image.data() + pers::kControl); }

// ---- The steps alone ----------------------------------------------------------

// Each request's effect on the control word; after every edit the area's
// words sum to 0 and nothing else of the region changes.
TEST(PersonalityStep, RequestsEditTheControlWordAndSealTheArea) {
    struct Case {
        const char* name;
        std::uint32_t before;
        std::uint8_t request;
        std::uint32_t after;
    };
    const Case cases[] = {
        {"FC to CNA", 0x00000000, 1, 0x00000001},
        {"CNA to FC", 0x00000001, 0, 0x00000000},
        {"sense key keeps bit 0", 0x00000001, 3, 0x00000011},
        {"then FC leaves the sense key bit", 0x00000011, 0, 0x00000010},
        {"sense key with CNA", 0x00000000, 4, 0x00000011},
        {"other request rewrites as it is", 0x00000001, 2, 0x00000001},
        {"high bits kept", 0xABCD0100, 1, 0xABCD0101},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes image = area(c.before, 4096);
        const Bytes before = image;
        EXPECT_EQ(pers::apply_request(pers::kFieldChangeable, image, c.request), 0u);
        EXPECT_EQ(control_of(image), c.after);
        EXPECT_EQ(area_sum(image), 0u);
        EXPECT_TRUE(std::equal(image.begin() + 8, image.begin() + pers::kChecksum, before.begin() + 8));
        EXPECT_TRUE(std::equal(image.begin() + FEATURE_CONFIG_AREA_SIZE, image.end(),
                               before.begin() + FEATURE_CONFIG_AREA_SIZE));
    }
}

// A code other than 2 and a short image are refused with the image as it
// was; a read takes the low byte whatever the code, and needs 256 bytes.
TEST(PersonalityStep, RefusalsAndReads) {
    for (const std::uint8_t code : {0, 1, 3}) {
        SCOPED_TRACE(static_cast<int>(code));
        Bytes image = area(1);
        const Bytes before = image;
        EXPECT_EQ(pers::apply_request(code, image, 0), PERSONALITY_NOT_FIELD_CHANGEABLE);
        EXPECT_EQ(image, before);
    }
    Bytes short_area = area(1, FEATURE_CONFIG_AREA_SIZE - 1);
    const Bytes before = short_area;
    EXPECT_EQ(pers::apply_request(pers::kFieldChangeable, short_area, 1), REGION_READ_FAILED);
    EXPECT_EQ(short_area, before);
    EXPECT_EQ(pers::personality_of(short_area).status, REGION_READ_FAILED);
    EXPECT_EQ(pers::personality_of({}).status, REGION_READ_FAILED);

    const auto read = pers::personality_of(area(0xABCD0110));
    EXPECT_EQ(read.status, 0u);
    EXPECT_EQ(read.value, 0x10);
}

// The change option: bit 4 of byte 64 of the board configuration.
TEST(PersonalityStep, ChangeOptionOfTheBoardConfiguration) {
    struct Case {
        std::size_t size;
        std::uint8_t byte64;
        std::uint32_t status;
        std::uint8_t option;
    };
    const Case cases[] = {
        {65, 0x10, 0, 1}, {65, 0xFF, 0, 1}, {4096, 0xEF, 0, 0}, {20480, 0x00, 0, 0}, {64, 0xFF, REGION_READ_FAILED, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        Bytes board(c.size, 0xFF);
        if (c.size > pers::kOptionByte) board[pers::kOptionByte] = c.byte64;
        const auto read = pers::change_option_of(board);
        EXPECT_EQ(read.status, c.status);
        if (c.status == 0) {
            EXPECT_EQ(read.value, c.option);
        }
    }
}

// The change command's decision, and its success texts by request and
// ChipType word.
TEST(PersonalityStep, ChangePlanAndTexts) {
    EXPECT_EQ(pers::change_plan(0, 0, 1), PERSONALITY_NOT_USER_CHANGEABLE);
    EXPECT_EQ(pers::change_plan(0, 1, 1), PERSONALITY_NOT_USER_CHANGEABLE) << "the option comes first";
    EXPECT_EQ(pers::change_plan(1, 1, 1), PERSONALITY_ALREADY_SET);
    EXPECT_EQ(pers::change_plan(1, 0, 0), PERSONALITY_ALREADY_SET);
    EXPECT_EQ(pers::change_plan(1, 0x11, 1), 0u) << "0x11 is not the request 1";
    EXPECT_EQ(pers::change_plan(1, 0, 1), 0u);

    const std::string cycle = "Please power cycle machine.";
    const std::string reboot = "Please reboot machine.";
    struct Case {
        int request;
        std::uint16_t chip_word;
        std::string wait;
        std::string module;
    };
    const Case cases[] = {
        {0, 1, cycle, "compatible one (FC) before"},  {0, 3, reboot, "compatible one (FC) before"},
        {1, 1, cycle, "compatible one (CNA) before"}, {1, 0, reboot, "compatible one (CNA) before"},
        {2, 1, cycle, "compatible one before"},       {3, 5, cycle, "compatible one before"},
        {-7, 2, cycle, "compatible one before"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        const std::string text = pers::change_done_text(c.request, c.chip_word);
        EXPECT_EQ(text.rfind("Update adapter personality of HBA %u (%s) complete. ", 0), 0u);
        EXPECT_NE(text.find(c.wait), std::string::npos);
        EXPECT_NE(text.find(c.module), std::string::npos);
    }
}

// The factory update's step: the first 4096 bytes checked against the
// adapter's (memory type, subsystem ids), MAC entries 0-7 the adapter's,
// 8-15 the file's, the board-config checksum over the 1024 words, the rest
// of the region as built; a short region is refused.
TEST(PersonalityStep, FactoryUpdateChecksAndSealsTheFirst4096Bytes) {
    constexpr std::size_t kMacs = 2048;
    constexpr std::size_t kAdapterMacs = 64;  // entries 0-7
    Bytes current = area(1, 0x10000);
    for (std::size_t i = 0; i < 128; ++i) current[kMacs + i] = static_cast<std::uint8_t>(0xA0 + i);
    struct Case {
        const char* name;
        std::size_t changed;  // a byte of the file's image that differs from the adapter's
        std::size_t region;   // bytes of the region
        std::uint32_t status;
    };
    const Case cases[] = {
        {"a fitting file", 8, 0x10000, 0},
        {"memory type", 496, 0x10000, 5},
        {"subsystem id dword 95", 380, 0x10000, 5},
        {"subsystem id dword 107", 431, 0x10000, 5},
        {"a region of exactly 4096 bytes", 8, 4096, 0},
        {"a region of 4095 bytes", 8, 4095, REGION_READ_FAILED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes now(current.begin(), current.begin() + static_cast<std::ptrdiff_t>(c.region));
        Bytes built = now;
        built[c.changed] ^= 0x5A;
        std::fill(built.begin() + kMacs, built.begin() + kMacs + 128, 0x11);
        if (built.size() > 4096) built[4096] = 0x77;  // past the 4096 bytes: as built
        const auto edited = pers::area_from_file(now, built);
        EXPECT_EQ(edited.status, c.status);
        if (c.status != 0) {
            EXPECT_TRUE(edited.region.empty());
            continue;
        }
        ASSERT_EQ(edited.region.size(), built.size());
        const Bytes& out = edited.region;
        EXPECT_EQ(out[c.changed], built[c.changed]);
        EXPECT_TRUE(std::equal(out.begin() + kMacs, out.begin() + kMacs + kAdapterMacs, now.begin() + kMacs));
        EXPECT_TRUE(std::all_of(out.begin() + kMacs + kAdapterMacs, out.begin() + kMacs + 128,
                                [](std::uint8_t b) { return b == 0x11; }));
        EXPECT_EQ(word_sum(out, 0, 4096), 0u);
        EXPECT_TRUE(std::equal(out.begin() + 4096, out.end(), built.begin() + 4096));
    }
}

// ---- Over the simulated host ----------------------------------------------------

// Ports by host number: a CNA chip type 21 adapter (code 2, option on); a
// chip type 24 FC adapter whose code is 1; a chip type 21 adapter whose
// option is off; a chip type 24 FC adapter (code 2, option on); a chip type
// 25 adapter; a chip type 24 adapter whose area holds 0x10; one whose area
// holds 4 (sense key). The tool's list keeps them in this order.
constexpr std::uint32_t kCna21 = 1;
constexpr std::uint32_t kCode1 = 2;
constexpr std::uint32_t kOptionOff = 3;
constexpr std::uint32_t kFc24 = 4;
constexpr std::uint32_t kChip25 = 5;
constexpr std::uint32_t kPending = 6;
constexpr std::uint32_t kSenseKey = 7;

json regions(std::uint32_t area_size) {
    return json::array({
        {{"code", BRDCFG_REGION}, {"start", 0x3A0000}, {"size", 0x5000}, {"contents", "board_config"}},
        {{"code", FEATURE_CONFIG_REGION}, {"start", 0x3C0000}, {"size", area_size}, {"contents", "feature_config"}},
        {{"code", BRDCFG_FEATURE_MASK_REGION}, {"start", 0x3E0000}, {"size", 0x1000}, {"contents", "feature_mask"}},
    });
}

json dual(const char* serial, int device_id, std::uint32_t host_no, json flash, std::uint32_t area_size = 0x10000) {
    flash["regions"] = regions(area_size);
    return bktest::adapter(serial, device_id,
                           json::array({bktest::function(0x40 + static_cast<int>(host_no), 0, 0,
                                                         json::array({bktest::phys_port(host_no)}))}),
                           {{"flash", flash}});
}

json personality_host() {
    return bktest::host(json::array({
        dual("PSA1", 0x8031, kCna21, {{"feature_code", 2}, {"personality", 1}}),
        dual("PSA2", 0x2031, kCode1, {{"feature_code", 1}, {"personality", 0}}),
        dual("PSA3", 0x8031, kOptionOff, {{"feature_code", 2}, {"personality_option", false}}),
        dual("PSA4", 0x2031, kFc24, {{"feature_code", 2}, {"personality", 0}}),
        bktest::adapter("PSA5", 0x2261,
                        json::array({bktest::function(0x45, 0, 0, json::array({bktest::phys_port(kChip25)}))})),
        dual("PSA6", 0x2031, kPending, {{"feature_code", 2}, {"personality", 0x10}}),
        dual("PSA7", 0x2031, kSenseKey, {{"feature_code", 2}, {"personality", 4}}),
    }));
}

// A host of one chip type 24 adapter with a feature configuration region of
// `area_size` bytes.
json one_adapter_host(std::uint32_t area_size) {
    return bktest::host(json::array({dual("PS24", 0x2031, 1, {{"feature_code", 2}}, area_size)}));
}

struct XmlOutput {
    XmlOutput() { bXmlOutPut = 1; }
    ~XmlOutput() { bXmlOutPut = 0; }
};

std::string hba(std::uint32_t host_no) {
    SDMDevice* port = fvtest::port_of(host_no);
    return "HBA " + hba_of(port) + " (" + model_of(port) + ")";
}

std::uint8_t personality(std::uint32_t host_no) {
    std::uint8_t value = 0xEE;
    EXPECT_EQ(GetAdapterFeatureConfigArea(fvtest::port_of(host_no), &value), 0u);
    return value;
}

Bytes area_of(std::uint32_t host_no) { return region_bytes(fvtest::port_of(host_no), FEATURE_CONFIG_REGION); }

// Reads work whatever the code; a write needs code 2 and leaves the area
// sealed, as a later process reads it. The feature query answers by the
// code.
TEST(PersonalityHost, ReadsAndWrites) {
    const json host = personality_host();
    fvtest::on_host(host, [] {
        EXPECT_EQ(personality(kCna21), 1);
        EXPECT_EQ(personality(kCode1), 0) << "the read ignores the field-changeable code";
        std::uint8_t value = 0xEE;
        EXPECT_EQ(GetAdapterFeatureConfigArea(fvtest::port_of(kChip25), &value), MORIX_TOOL_UNSUPPORTED);
        EXPECT_EQ(GetAdapterFeatureConfigArea(nullptr, &value), MORIX_TOOL_ADAPTER_NOT_FOUND);
        EXPECT_EQ(value, 0xEE);
        EXPECT_EQ(CheckAdapterSupportedFeature(FEATURE_PERSONALITY_CHANGE), 1);

        sdregion::ex2().clear();
        EXPECT_EQ(SetAdapterFeatureConfigArea(fvtest::port_of(kCode1), 1), PERSONALITY_NOT_FIELD_CHANGEABLE);
        EXPECT_EQ(SetAdapterFeatureConfigArea(fvtest::port_of(kChip25), 1), MORIX_TOOL_UNSUPPORTED);
        EXPECT_EQ(SetAdapterFeatureConfigArea(nullptr, 1), MORIX_TOOL_ADAPTER_NOT_FOUND);
        EXPECT_TRUE(sdregion::ex2().reset_words().empty()) << "nothing written";

        std::uint32_t status = 1;
        brenik::testing::seconds_with_clock([&] { status = SetAdapterFeatureConfigArea(fvtest::port_of(kCna21), 3); });
        EXPECT_EQ(status, 0u);
        EXPECT_EQ(sdregion::ex2().reset_words(), std::vector<SD_UINT16>{0}) << "one write, the reset allowed";

        std::uint8_t option = 0xEE;
        EXPECT_EQ(GetWennaAdapterFeatureExclusivityMask(fvtest::port_of(kOptionOff), &option), 0u);
        EXPECT_EQ(option, 0);
        EXPECT_EQ(GetWennaAdapterFeatureExclusivityMask(fvtest::port_of(kChip25), &option), MORIX_TOOL_UNSUPPORTED);
        EXPECT_EQ(CheckWennaPersonalityChangeOption(fvtest::port_of(kOptionOff)), 0);
        EXPECT_EQ(CheckWennaPersonalityChangeOption(fvtest::port_of(kCna21)), 1);
        EXPECT_EQ(CheckWennaPersonalityChangeOption(fvtest::port_of(kChip25)), 0) << "unreadable counts as off";
    });
    fvtest::in_later_process(host, [] {
        const Bytes image = area_of(kCna21);
        EXPECT_EQ(control_of(image), 0x11u);
        EXPECT_EQ(area_sum(image), 0u);
        EXPECT_EQ(image[FEATURE_CONFIG_AREA_SIZE], 0xFF) << "the rest of the region as it was";
        EXPECT_EQ(personality(kCna21), 0x11);
        std::uint32_t status = 1;
        brenik::testing::seconds_with_clock([&] { status = SetAdapterFeatureConfigArea(fvtest::port_of(kCna21), 0); });
        EXPECT_EQ(status, 0u);
        EXPECT_EQ(personality(kCna21), 0x10);
        EXPECT_EQ(area_sum(area_of(kCna21)), 0u);
    });
    // The only dual-personality adapter may not change in the field.
    fvtest::on_host(bktest::host(json::array({dual("PS24A", 0x2031, kCode1, {{"feature_code", 1}})})),
                    [] { EXPECT_EQ(CheckAdapterSupportedFeature(FEATURE_PERSONALITY_CHANGE), 0); });
}

// A feature configuration region shorter than the area: 36, nothing read
// into the caller's byte and nothing written.
TEST(PersonalityHost, ShortRegionIsNotRead) {
    fvtest::on_host(one_adapter_host(FEATURE_CONFIG_AREA_SIZE - 1), [] {
        std::uint8_t value = 0xEE;
        EXPECT_EQ(GetAdapterFeatureConfigArea(fvtest::port_of(1), &value), REGION_READ_FAILED);
        EXPECT_EQ(value, 0xEE);
        sdregion::ex2().clear();
        EXPECT_EQ(SetAdapterFeatureConfigArea(fvtest::port_of(1), 0), REGION_READ_FAILED);
        EXPECT_TRUE(sdregion::ex2().reset_words().empty());
    });
}

// The display and the change on the console: each personality's text (0x10
// shown as nothing), the option off (802, region 0xA6 not read), the
// personality already set (803, nothing written), a change and its reboot
// or power-cycle text, a failed write (801).
TEST(PersonalityHost, ConsoleCommands) {
    fvtest::on_supported_host(personality_host(), [] {
        const std::string not_for_user = "Personality change of HBA instance " + hba_of(fvtest::port_of(kOptionOff)) +
                                         " (" + model_of(fvtest::port_of(kOptionOff)) +
                                         ") is not available to end-user!\n";
        struct Shown {
            std::uint32_t host_no;
            std::uint32_t status;
            std::string text;
        };
        const Shown shown[] = {
            {kCna21, 0, "Current adapter personality of " + hba(kCna21) + " is CNA\n"},
            {kFc24, 0, "Current adapter personality of " + hba(kFc24) + " is FC\n"},
            {kPending, 0, ""},
            {kSenseKey, 0, "Current adapter perronality of " + hba(kSenseKey) + " is sense key\n"},
            {kOptionOff, PERSONALITY_NOT_USER_CHANGEABLE, not_for_user},
            {kChip25, MORIX_TOOL_UNSUPPORTED, "Operation is not supported with current " + hba(kChip25) + "!\n"},
        };
        for (const Shown& s : shown) {
            SCOPED_TRACE(s.host_no);
            std::uint32_t status = 1;
            EXPECT_EQ(
                fvtest::printed([&] { status = DisplayAdapterActiveFeatureConfig(fvtest::port_of(s.host_no), 1, 1); }),
                s.text);
            EXPECT_EQ(status, s.status);
        }
        EXPECT_EQ(fvtest::printed([] {
                      EXPECT_EQ(DisplayAdapterActiveFeatureConfig(nullptr, 1, 1), MORIX_TOOL_ADAPTER_NOT_FOUND);
                  }),
                  "No compatible HBA(s) found in current system !\n");

        // The option off: 802 before region 0xA6 is read (reads of it fail
        // meanwhile, and the next read still finds the fault).
        bksim::inject_region_status("PSA3", FEATURE_CONFIG_REGION, kCbReadFlash, kDriverFailed, 1000);
        std::uint32_t status = 1;
        EXPECT_EQ(
            fvtest::printed([&] { status = ChangeAdapterActiveFeatureConfig(fvtest::port_of(kOptionOff), 1, 1, 1); }),
            not_for_user);
        EXPECT_EQ(status, PERSONALITY_NOT_USER_CHANGEABLE);
        std::uint8_t value = 0;
        brenik::testing::seconds_with_clock(
            [&] { EXPECT_NE(GetAdapterFeatureConfigArea(fvtest::port_of(kOptionOff), &value), 0u); });
        bksim::clear_injections();

        sdregion::ex2().clear();
        EXPECT_EQ(fvtest::printed([&] { status = ChangeAdapterActiveFeatureConfig(fvtest::port_of(kFc24), 0, 1, 1); }),
                  "HBA current personality is FC. Change not needed for " + hba(kFc24) + "!\n");
        EXPECT_EQ(status, PERSONALITY_ALREADY_SET);
        EXPECT_EQ(fvtest::printed([&] { status = ChangeAdapterActiveFeatureConfig(fvtest::port_of(kCna21), 1, 1, 1); }),
                  "HBA current personality is CNA. Change not needed for " + hba(kCna21) + "!\n");
        EXPECT_EQ(status, PERSONALITY_ALREADY_SET);
        EXPECT_TRUE(sdregion::ex2().reset_words().empty()) << "nothing written";

        // ChipType 1 asks for a power cycle, others for a reboot; a request
        // without a row of its own rewrites the area with the last text.
        struct Change {
            int request;
            std::uint16_t chip_word;
            std::string text;
            std::uint8_t after;
        };
        const std::string done = "Update adapter personality of " + hba(kFc24) + " complete. ";
        const Change changes[] = {
            {1, 1,
             "Please power cycle machine. Make sure to change the SFP module to a compatible one (CNA) before reboot.",
             1},
            {0, 1,
             "Please power cycle machine. Make sure to change the SFP module to a compatible one (FC) before reboot.",
             0},
            {1, 0, "Please reboot machine. Make sure to change the SFP module to a compatible one (CNA) before reboot.",
             1},
            {0, 2, "Please reboot machine. Make sure to change the SFP module to a compatible one (FC) before reboot.",
             0},
            {2, 0, "Please power cycle machine. Make sure to change the SFP module to a compatible one before reboot.",
             0},
        };
        SDMDevice* port = fvtest::port_of(kFc24);
        const std::uint16_t chip_word = port->DeviceChipProperty.ChipType;
        for (const Change& c : changes) {
            SCOPED_TRACE(c.request);
            port->DeviceChipProperty.ChipType = c.chip_word;
            sdregion::ex2().clear();
            brenik::testing::seconds_with_clock([&] {
                EXPECT_EQ(fvtest::printed([&] { status = ChangeAdapterActiveFeatureConfig(port, c.request, 1, 1); }),
                          done + c.text + "\n");
            });
            EXPECT_EQ(status, 0u);
            EXPECT_EQ(sdregion::ex2().reset_words().size(), 1u) << "one write";
            EXPECT_EQ(personality(kFc24), c.after);
            EXPECT_EQ(area_sum(area_of(kFc24)), 0u);
        }
        port->DeviceChipProperty.ChipType = chip_word;

        // A write the driver refuses: 801, whatever the writer answered.
        sdregion::ex2().clear();
        sdregion::ex2().script({kDriverRefused});
        EXPECT_EQ(SetAdapterFeatureConfigArea(port, 1), static_cast<std::uint32_t>(kDriverRefused));
        sdregion::ex2().script({kDriverRefused});
        brenik::testing::seconds_with_clock([&] {
            EXPECT_EQ(fvtest::printed([&] { status = ChangeAdapterActiveFeatureConfig(port, 1, 1, 1); }),
                      "Failed to change adapter personality of " + hba(kFc24) + "!\n");
        });
        EXPECT_EQ(status, PERSONALITY_CHANGE_FAILED);
        EXPECT_EQ(personality(kFc24), 0);
    });
}

// XML: the personality line inside the adapter element, the change's
// document with its reboot flag, a refusal's status record.
TEST(PersonalityHost, XmlReports) {
    fvtest::on_supported_host(personality_host(), [] {
        const XmlOutput xml;
        std::string text = fvtest::printed([] { DisplayAdapterActiveFeatureConfig(fvtest::port_of(kCna21), 1, 1); });
        EXPECT_NE(text.find("\n\t\t<Personality Type=\"CNA\"/>\n"), std::string::npos) << text;
        EXPECT_EQ(text.find("is CNA"), std::string::npos);
        EXPECT_NE(text.find("<Status> 0 </Status>"), std::string::npos) << text;
        text = fvtest::printed([] { DisplayAdapterActiveFeatureConfig(fvtest::port_of(kFc24), 1, 1); });
        EXPECT_NE(text.find("\n\t\t<Personality Type=\"FC\"/>\n"), std::string::npos) << text;

        brenik::testing::seconds_with_clock([&] {
            text = fvtest::printed([] { ChangeAdapterActiveFeatureConfig(fvtest::port_of(kCna21), 4, 1, 1); });
        });
        EXPECT_NE(text.find("<Status> 0 </Status>\n    <Reboot> 1 </Reboot>\n</Brenik>"), std::string::npos) << text;
        text = fvtest::printed([] { DisplayAdapterActiveFeatureConfig(fvtest::port_of(kSenseKey), 1, 1); });
        EXPECT_NE(text.find("\n\t\t<Personality Type=\"SenseKey\"/>\n"), std::string::npos) << text;
        text = fvtest::printed([] { DisplayAdapterActiveFeatureConfig(fvtest::port_of(kPending), 1, 1); });
        EXPECT_EQ(text.find("<Personality"), std::string::npos) << "0x10 has no name: " << text;

        text = fvtest::printed([] { DisplayAdapterActiveFeatureConfig(fvtest::port_of(kOptionOff), 1, 1); });
        EXPECT_NE(text.find("<Status> 1 </Status>\n    <ErrorMsg> Personality change of HBA instance "),
                  std::string::npos)
            << text;
    });
}

// The all-ports loops go on past a failing port and return the last
// failure; only chip type 21/24 ports are visited; the XML summary of a
// failed walk carries an empty message.
TEST(PersonalityHost, AllPortsLoops) {
    fvtest::on_supported_host(personality_host(), [] {
        std::uint32_t status = 0;
        const std::string text = fvtest::printed([&] { status = DisplayAllAdapterActiveFeatureConfig(); });
        EXPECT_EQ(status, PERSONALITY_NOT_USER_CHANGEABLE);
        EXPECT_NE(text.find("Current adapter personality of " + hba(kCna21) + " is CNA"), std::string::npos);
        EXPECT_NE(text.find("Current adapter personality of " + hba(kFc24) + " is FC"), std::string::npos)
            << "the walk went on after the failing port";
        EXPECT_EQ(text.find(hba(kChip25)), std::string::npos);

        // CNA already (803), code 1 (801), option off (802), FC, 0x10 and
        // sense key changed: the option-off port is the last to fail.
        brenik::testing::seconds_with_clock([&] { status = ChangeAllAdaptersActiveFeatureConfig(1); });
        EXPECT_EQ(status, PERSONALITY_NOT_USER_CHANGEABLE);
        EXPECT_EQ(personality(kFc24), 1);
        EXPECT_EQ(personality(kPending), 0x11);
        EXPECT_EQ(personality(kSenseKey), 5);
        EXPECT_EQ(personality(kCode1), 0);

        const XmlOutput xml;
        std::string xml_text;
        brenik::testing::seconds_with_clock(
            [&] { xml_text = fvtest::printed([&] { status = ChangeAllAdaptersActiveFeatureConfig(0); }); });
        EXPECT_EQ(status, PERSONALITY_NOT_USER_CHANGEABLE);
        EXPECT_NE(
            xml_text.find("<Status> 1 </Status>\n    <ErrorMsg>  </ErrorMsg>\n    <Reboot> 0 </Reboot>\n</Brenik>"),
            std::string::npos)
            << xml_text;
        EXPECT_EQ(personality(kFc24), 0);
    });
    // Every port fine, or none of chip type 21/24: 0.
    fvtest::on_supported_host(one_adapter_host(0x10000), [] {
        EXPECT_EQ(DisplayAllAdapterActiveFeatureConfig(), 0u);
        brenik::testing::seconds_with_clock([] { EXPECT_EQ(ChangeAllAdaptersActiveFeatureConfig(1), 0u); });
    });
    fvtest::on_supported_host(
        bktest::host(json::array({bktest::adapter(
            "PS25", 0x2261, json::array({bktest::function(0x45, 0, 0, json::array({bktest::phys_port(1)}))}))})),
        [] { EXPECT_EQ(DisplayAllAdapterActiveFeatureConfig(), 0u); });
}

// A write the driver answers "flashed but not activated" is a done change:
// the writer returns 0 and the command prints its success text.
TEST(PersonalityHost, WrittenWithoutResetCountsAsDone) {
    const json host = personality_host();
    fvtest::on_supported_host(host, [] {
        sdregion::ex2().clear();
        sdregion::ex2().script({kNotActivated});
        std::uint32_t status = 1;
        brenik::testing::seconds_with_clock(
            [&] { status = SetAdapterFeatureConfigArea(fvtest::port_of(kPending), 1); });
        EXPECT_EQ(status, 0u);

        sdregion::ex2().script({kNotActivated});
        std::string text;
        brenik::testing::seconds_with_clock([&] {
            text = fvtest::printed([&] { status = ChangeAdapterActiveFeatureConfig(fvtest::port_of(kFc24), 1, 1, 1); });
        });
        EXPECT_EQ(status, 0u);
        EXPECT_EQ(text, "Update adapter personality of " + hba(kFc24) +
                            " complete. Please reboot machine. Make sure to change the SFP module to a compatible "
                            "one (CNA) before reboot.\n");
        EXPECT_EQ(sdregion::ex2().reset_words(), (std::vector<SD_UINT16>{0, 0}));
    });
    fvtest::in_later_process(host, [] {
        EXPECT_EQ(personality(kFc24), 1);
        EXPECT_EQ(personality(kPending), 0x11);
    });
}

// ---- The factory update ---------------------------------------------------------

// A hex32 data file of these dwords from byte 0.
std::string dat_file(const std::vector<std::uint32_t>& dwords) {
    std::string text = "; feature configuration area\n";
    char line[64];
    for (std::size_t n = 0; n < dwords.size(); ++n) {
        std::snprintf(line, sizeof line, "[0-FFFFFFFFh] Dword %zu = %X\n", n, dwords[n]);
        text += line;
    }
    return text;
}

// The first `count` dwords of `image`.
std::vector<std::uint32_t> dwords_of(const Bytes& image, std::size_t count) {
    std::vector<std::uint32_t> out(count);
    for (std::size_t n = 0; n < count; ++n) out[n] = brenik::le::load32(image.data() + 4 * n);
    return out;
}

constexpr std::size_t kMemoryTypeDword = 124;
constexpr std::size_t kIdentityDword = 101;
constexpr std::size_t kFirstMacDword = 512;  // byte 2048: MAC entry 0

// A file of the area's 4096 bytes as the adapter holds them, with the
// control word, a byte of the rest and MAC entries changed: a later process
// finds them (MAC entries 0-7 the adapter's), the board-config checksum over
// the 1024 words and the region past 4096 bytes as it was.
TEST(PersonalityFactory, UpdateFromADataFile) {
    const json host = one_adapter_host(0x10000);
    const std::string before = scratch_path("area-before.bin");
    const std::string data = scratch_path("area.dat");
    fvtest::on_supported_host(host, [&] {
        const Bytes area = area_of(1);
        write_bytes(before, area);
        std::vector<std::uint32_t> dwords = dwords_of(area, 1024);
        dwords[1] = 0x11;
        dwords[40] = 0x600DF00D;
        for (std::size_t n = kFirstMacDword; n < kFirstMacDword + 32; ++n) dwords[n] = 0x12345678;
        write_file(data, dat_file(dwords));
        sdregion::ex2().clear();
        std::uint32_t status = 1;
        std::string text;
        brenik::testing::seconds_with_clock([&] {
            text = fvtest::printed([&] { status = UpdateAdapterFeatureConfigFromDatFile(first_port(), data.c_str()); });
        });
        EXPECT_EQ(status, 0u);
        EXPECT_EQ(text, "Updating Board Config parameters of HBA " + hba_of(first_port()) + " - " +
                            model_of(first_port()) + "...\nSuccessful, please reboot for the change to take effect.\n");
        EXPECT_EQ(sdregion::ex2().reset_words(), std::vector<SD_UINT16>{0});
    });
    fvtest::in_later_process(host, [&] {
        const Bytes old = file_bytes(before);
        const Bytes now = area_of(1);
        ASSERT_EQ(now.size(), old.size());
        EXPECT_EQ(control_of(now), 0x11u);
        EXPECT_EQ(personality(1), 0x11);
        EXPECT_EQ(brenik::le::load32(now.data() + 160), 0x600DF00Du);
        EXPECT_TRUE(std::equal(now.begin() + 2048, now.begin() + 2112, old.begin() + 2048)) << "MAC entries 0-7";
        EXPECT_EQ(brenik::le::load32(now.data() + 2112), 0x12345678u) << "MAC entries 8-15 from the file";
        EXPECT_EQ(word_sum(now, 0, 4096), 0u);
        EXPECT_TRUE(std::equal(now.begin() + 4096, now.end(), old.begin() + 4096));
    });
}

// Refusals before any write: each with its one message and status, on the
// console and as an XML status.
TEST(PersonalityFactory, RefusalsWriteNothing) {
    json host = with_virtual_port(personality_host());
    fvtest::on_supported_host(host, [] {
        SDMDevice* port = fvtest::port_of(kFc24);
        const std::vector<std::uint32_t> good = dwords_of(area_of(kFc24), 1024);
        auto with = [&](std::size_t dword, std::uint32_t value) {
            std::vector<std::uint32_t> d = good;
            d[dword] = value;
            return put_file("area-" + std::to_string(dword) + ".dat", dat_file(d));
        };
        const std::string memory = with(kMemoryTypeDword, 1);
        const std::string identity = with(kIdentityDword, 0x00011E6B);
        const std::string empty = put_file("empty.dat", "");
        const std::string fine = put_file("fine.dat", dat_file(good));
        const std::string missing = scratch_path("missing.dat");
        const std::string hba_text = hba(kFc24);
        const std::vector<Refusal> cases = {
            {"no device", nullptr, fine, MORIX_TOOL_ADAPTER_NOT_FOUND, "Adapter not found!"},
            {"virtual port", fvtest::port_of(9), fine, 286,
             "Option is not available with virtual port HBA (" + wwpn_of(fvtest::port_of(9)) + ")!"},
            {"chip type 25", fvtest::port_of(kChip25), fine, MORIX_TOOL_UNSUPPORTED,
             "Operation not supported or disabled with current " + hba(kChip25) + "!"},
            {"missing file", port, missing, 1, "Unable to open file '" + missing + "' for reading!"},
            {"empty file", port, empty, 13, "Selected file (" + empty + ") appears to be corrupted!"},
            {"memory type", port, memory, 5, "Incorrect Board Config file for " + hba_text + "!"},
            {"subsystem id", port, identity, 5, "Incorrect Board Config file for " + hba_text + "!"},
        };
        expect_refusals(
            cases, [](const Refusal& c) { return UpdateAdapterFeatureConfigFromDatFile(c.device, c.file.c_str()); },
            sdregion::ex2(), true);
    });
    // Not an adapter of the tool's list: 7.
    fvtest::on_host(one_adapter_host(0x10000), [] {
        const std::string fine = put_file("fine.dat", dat_file({0}));
        EXPECT_EQ(
            fvtest::printed([&] { EXPECT_EQ(UpdateAdapterFeatureConfigFromDatFile(first_port(), fine.c_str()), 7u); }),
            "Operation is not supported with current HBA " + hba_of(first_port()) + " (" + model_of(first_port()) +
                ")!\n");
    });
}

// A region shorter than the 4096 bytes the update rewrites is not read (36);
// a file one value past the region is invalid data (15). Nothing written.
TEST(PersonalityFactory, ShortRegionsAndOverlongFiles) {
    struct Case {
        std::uint32_t region;
        std::size_t file_dwords;
        std::uint32_t status;
        const char* message;  // after "HBA n (model)" or the file
    };
    const Case cases[] = {
        {FEATURE_CONFIG_AREA_SIZE - 1, 1, REGION_READ_FAILED, "unreadable"},
        {FEATURE_CONFIG_FACTORY_SIZE - 1, 1, REGION_READ_FAILED, "unreadable"},
        {FEATURE_CONFIG_FACTORY_SIZE, FEATURE_CONFIG_FACTORY_SIZE / 4 + 1, 15, "invalid"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.region);
        fvtest::on_supported_host(one_adapter_host(c.region), [&] {
            const std::string file = put_file("long.dat", dat_file(std::vector<std::uint32_t>(c.file_dwords, 0)));
            SDMDevice* port = first_port();
            const Bytes before = area_of(1);
            sdregion::ex2().clear();
            std::uint32_t status = 0;
            const std::string text =
                fvtest::printed([&] { status = UpdateAdapterFeatureConfigFromDatFile(port, file.c_str()); });
            EXPECT_EQ(status, c.status);
            const std::string expected = std::string(c.message) == "unreadable"
                                             ? "Unable to retrieve firmware area data of this HBA " + hba_of(port) +
                                                   " (" + model_of(port) + ")!\n"
                                             : "Selected file has invalid data (" + file + ")!\n";
            EXPECT_EQ(text, expected);
            EXPECT_TRUE(sdregion::ex2().reset_words().empty());
            EXPECT_EQ(area_of(1), before);
        });
    }
}

// The driver's answers to the write: refused, 470 with its text and the
// area as it was; written without a reset, success (also in XML).
TEST(PersonalityFactory, WriteAnswers) {
    fvtest::on_supported_host(one_adapter_host(0x10000), [] {
        SDMDevice* port = first_port();
        std::vector<std::uint32_t> dwords = dwords_of(area_of(1), 1024);
        dwords[1] = 0x11;
        const std::string file = put_file("area.dat", dat_file(dwords));
        const Bytes before = area_of(1);
        sdregion::ex2().clear();
        sdregion::ex2().script({kDriverRefused});
        std::uint32_t status = 0;
        std::string text;
        brenik::testing::seconds_with_clock([&] {
            text = fvtest::printed([&] { status = UpdateAdapterFeatureConfigFromDatFile(port, file.c_str()); });
        });
        EXPECT_EQ(status, 470u);
        EXPECT_NE(text.find(write_failed_text("Board Config Parameters", hba_of(port), kDriverRefused) + "\n"),
                  std::string::npos)
            << text;
        EXPECT_EQ(area_of(1), before);

        sdregion::ex2().clear();
        expect_reset_refused_in_xml(
            sdregion::ex2(), [&] { return UpdateAdapterFeatureConfigFromDatFile(port, file.c_str()); }, 0);
        EXPECT_EQ(personality(1), 0x11);
    });
}

// ---- Two processes ------------------------------------------------------------------

// Two processes change one adapter's personality at once, 20 times each:
// one asks for the sense key (bit 4), the other for CNA (bit 0). Under the
// library lock neither write is made from an image read before the other's
// write: each finds its own bit still set before every later round, and a
// new process reads both bits and a sealed area. On the real clock, so that
// a change waiting for the lock really waits.
TEST(PersonalityHost, ConcurrentChangesKeepBothBits) {
    constexpr int kRounds = 20;
    const json host = personality_host();
    fvtest::on_host(host, [] { EXPECT_EQ(personality(kFc24), 0); });
    brenik::testing::expect_in_child([&] {
        morix::seams::set_host_facts_source([] {
            return std::optional(morix::seams::HostFacts{"Linux", "host", "5.1.0", "x86_64"});
        });
        bktest::use_host(host);
        brenik::testing::StartGate gate;
        ASSERT_TRUE(gate.made());
        auto changer = [&](std::uint8_t request, std::uint8_t bit) {
            return [&, request, bit]() -> int {
                CHILD_CHECK(OSSInitCriticalSection() == 0);
                TUVOReinitializeDevices();
                SDMDevice* port = fvtest::port_of(kFc24);
                CHILD_CHECK(port != nullptr);
                CHILD_CHECK(gate.child_ready_then_wait());  // both start when the gate opens
                for (int round = 1; round <= kRounds; ++round) {
                    if (round > 1) {
                        std::uint8_t seen = 0;
                        const std::uint32_t read = GetAdapterFeatureConfigArea(port, &seen);
                        if (read != 0 || (seen & bit) == 0) {
                            std::fprintf(stderr, "request %u round %d: personality 0x%x (read %u)\n", request, round,
                                         seen, read);
                            return 1;
                        }
                    }
                    if (const std::uint32_t status = SetAdapterFeatureConfigArea(port, request); status != 0) {
                        std::fprintf(stderr, "request %u round %d: status 0x%x\n", request, round, status);
                        return 1;
                    }
                }
                return 0;
            };
        };
        brenik::testing::Child sense_key(changer(3, 0x10));
        brenik::testing::Child cna(changer(1, 0x01));
        EXPECT_TRUE(gate.open_when_ready(2)) << "both ready";
        const auto a = sense_key.wait();
        const auto b = cna.wait();
        EXPECT_EQ(a.exit_code, 0) << a.stderr_text;
        EXPECT_EQ(b.exit_code, 0) << b.stderr_text;
    });
    fvtest::in_later_process(host, [] {
        const Bytes image = area_of(kFc24);
        EXPECT_EQ(control_of(image), 0x11u);
        EXPECT_EQ(area_sum(image), 0u);
    });
}

}  // namespace
