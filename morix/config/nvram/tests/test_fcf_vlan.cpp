// The primary FCF VLAN settings of FCoE ports over the simulated host: the
// two NVRAM fields, the single-setting operations, the update from the
// command line's table (applied once), the display, and the values the
// image cannot hold, which are refused before anything is written.
#include "morix/fcfvlan.h"

#include "morix/fcfparamtable.h"
#include "xml_report_internal.h"

#include "bksdm/sd_nvram.h"

#include "../../../flash/update/tests/flash_versions_host.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <utility>
#include <string>

namespace {

using bktest::json;

constexpr std::uint64_t kCbReadFlash = 21;
constexpr std::uint64_t kCbWriteFlash = 22;

// One port on host `h` whose NVRAM holds the patches given.
json adapter_with_nvram(const std::string& serial, int device_id, std::uint32_t h, json patches) {
    json extra = json::object();
    if (!patches.empty()) extra["nvram"] = {{"patch", std::move(patches)}};
    return bktest::adapter(
        serial, device_id,
        json::array({bktest::function(0x40 + static_cast<int>(h), 0, 0, json::array({bktest::phys_port(h)}), extra)}));
}

// Host 1: Wenna with VLAN bytes 0x0A 0x01 and flags 0x03; 2: Drusa with the
// same; 3: K4X; 4: the first converged family; 5: a plain FC port.
json fcf_host() {
    const json patches = json::array({{{"offset", 0x82}, {"hex", "03"}}, {{"offset", 0x86}, {"hex", "0a01"}}});
    return bktest::host(json::array(
        {adapter_with_nvram("W21", 0x8031, 1, patches), adapter_with_nvram("C26", 0x8044, 2, patches),
         adapter_with_nvram("K17", 0x8021, 3, json::array()), adapter_with_nvram("K15", 0x8001, 4, json::array()),
         adapter_with_nvram("Q25", 0x2261, 5, json::array())}));
}

std::array<std::uint8_t, 512> nvram_of(SDMDevice* port) {
    std::array<std::uint8_t, 512> now{};
    EXPECT_EQ(SDGetNVRam(port->DeviceHandle, 0, 1, now.data(), 512), 0u);
    return now;
}

struct Pending {
    std::int32_t selection;
    std::int32_t vlan;
};

void set_pending(Pending p) {
    UserFCFParamEntry[0].Value = p.selection;
    UserFCFParamEntry[1].Value = p.vlan;
}

bool table_reset() {
    for (const UserFCFParamRow& row : UserFCFParamEntry)
        if (row.Value != USER_FCF_PARAM_NOT_SET) return false;
    return true;
}

TEST(FcfVlan, ReadsTheTwoFieldsAndRefusesOtherPorts) {
    fvtest::on_host(fcf_host(), [] {
        for (const std::uint32_t h : {1u, 2u}) {
            SCOPED_TRACE(h);
            std::uint32_t vlan = 0;
            std::uint8_t selection = 0;
            EXPECT_EQ(getFCFPrimVLANConfig(fvtest::port_of(h), &vlan, &selection), 0u);
            EXPECT_EQ(vlan, 266u);
            EXPECT_EQ(selection, 1u);
        }
        std::uint32_t vlan = 0;
        std::uint8_t selection = 0;
        EXPECT_EQ(getFCFPrimVLANConfig(fvtest::port_of(3), &vlan, &selection), 0u) << "K4X";
        EXPECT_EQ(getFCFPrimVLANConfig(fvtest::port_of(4), &vlan, &selection), 61u);
        EXPECT_EQ(getFCFPrimVLANConfig(nullptr, &vlan, &selection), 8u);
        // Only the Wenna family answers the selection query; the others are
        // refused without reading the NVRAM.
        EXPECT_EQ(isVLANIDSelectableEnabled(fvtest::port_of(1)), 1u);
        const auto reads =
            bktest::journal_calls(kCbReadFlash, [] { EXPECT_EQ(isVLANIDSelectableEnabled(fvtest::port_of(2)), 0u); });
        EXPECT_TRUE(reads.empty());
        EXPECT_EQ(isVLANIDSelectableEnabled(nullptr), 0u);
        EXPECT_EQ(setFCoEVLANID(fvtest::port_of(5), 10), 8u);
        EXPECT_EQ(setVLANIDSelectableEnable(nullptr, 1), 8u);
    });
}

TEST(FcfVlan, SingleSettingsAndTheirRangesInALaterProcess) {
    const json host = fcf_host();
    fvtest::on_host(host, [] {
        SDMDevice* port = fvtest::port_of(1);
        EXPECT_EQ(setVLANIDSelectableEnable(port, 0), 0u);
        EXPECT_EQ(nvram_of(port)[0x82], 0x02) << "only bit 0 cleared";
        EXPECT_EQ(setVLANIDSelectableEnable(port, 0x101), 0u) << "the low byte counts";
        EXPECT_EQ(nvram_of(port)[0x82], 0x03);
        // Values the fields cannot hold: nothing written.
        const std::array<std::uint8_t, 512> before = nvram_of(port);
        for (const auto& refusal : std::initializer_list<std::pair<const char*, std::function<std::uint32_t()>>>{
                 {"selection 2", [&] { return setVLANIDSelectableEnable(port, 2); }},
                 {"VLAN 4096", [&] { return setFCoEVLANID(port, 4096); }},
                 {"VLAN 0x10005", [&] { return setFCoEVLANID(port, 0x10005); }}}) {
            SCOPED_TRACE(refusal.first);
            std::uint32_t rc = 0;
            const auto writes = bktest::journal_calls(kCbWriteFlash, [&] { rc = refusal.second(); });
            EXPECT_EQ(rc, 85u);
            EXPECT_TRUE(writes.empty());
            EXPECT_EQ(nvram_of(port), before);
        }
        EXPECT_EQ(setFCoEVLANID(port, 4095), 0u);
        // A failed commit is 82.
        bksim::inject_status(1, kCbWriteFlash, 6);
        EXPECT_EQ(setFCoEVLANID(port, 7), 82u);
        bksim::inject_status(1, kCbReadFlash, 6);
        EXPECT_EQ(setFCoEVLANID(port, 7), 81u);
    });
    fvtest::in_later_process(host, [] {
        const std::array<std::uint8_t, 512> now = nvram_of(fvtest::port_of(1));
        EXPECT_EQ(now[0x86], 0xFF);
        EXPECT_EQ(now[0x87], 0x0F);
        EXPECT_EQ(now[0x82], 0x03);
    });
}

TEST(FcfVlan, UpdateFromTheTableAppliesOnce) {
    const json host = fcf_host();
    fvtest::on_host(host, [] {
        SDMDevice* port = fvtest::port_of(1);
        InitUserFcFParamConfig();
        std::uint32_t rc = 0;
        std::string out = fvtest::printed([&] { rc = SetFCFPrimaryVLanIdSettings(port); });
        EXPECT_EQ(rc, 2012u);
        EXPECT_NE(out.find("No configuration change!"), std::string::npos) << out;

        // Only the VLAN ID pending: the selection bit stays as the NVRAM has it.
        set_pending({USER_FCF_PARAM_NOT_SET, 300});
        out = fvtest::printed([&] { rc = SetFCFPrimaryVLanIdSettings(port); });
        EXPECT_EQ(rc, 0u);
        EXPECT_NE(out.find("HBA Parameters update complete. Changes have been saved to HBA"), std::string::npos) << out;
        EXPECT_TRUE(table_reset());
        std::array<std::uint8_t, 512> now = nvram_of(port);
        EXPECT_EQ(now[0x86] | now[0x87] << 8, 300);
        EXPECT_EQ(now[0x82], 0x03);
        // Applied once: a second run has nothing to do.
        EXPECT_EQ(SetFCFPrimaryVLanIdSettings(port), 2012u);

        struct Refused {
            Pending pending;
            const char* message;
        };
        for (const Refused& r : {Refused{{2, USER_FCF_PARAM_NOT_SET}, "Discovery enable value must be 0-1!"},
                                 Refused{{0, 4096}, "Invalid VLAN id value!"},
                                 Refused{{USER_FCF_PARAM_NOT_SET, 0x10005}, "Invalid VLAN id value!"}}) {
            SCOPED_TRACE(r.message);
            set_pending(r.pending);
            const std::array<std::uint8_t, 512> before = nvram_of(port);
            out = fvtest::printed([&] { rc = SetFCFPrimaryVLanIdSettings(port); });
            EXPECT_EQ(rc, 85u);
            EXPECT_NE(out.find(r.message), std::string::npos) << out;
            EXPECT_EQ(nvram_of(port), before);
            EXPECT_TRUE(table_reset());
        }

        // A failed commit: 2012 with its message, the table reset all the same.
        set_pending({0, 12});
        bksim::inject_status(1, kCbWriteFlash, 6);
        out = fvtest::printed([&] { rc = SetFCFPrimaryVLanIdSettings(port); });
        EXPECT_EQ(rc, 2012u);
        EXPECT_NE(out.find("Unable to apply new settings to selected HBA"), std::string::npos) << out;
        EXPECT_TRUE(table_reset());
        // A failed read: 81, no message, the table reset too.
        set_pending({0, 12});
        bksim::inject_status(1, kCbReadFlash, 6);
        out = fvtest::printed([&] { rc = SetFCFPrimaryVLanIdSettings(port); });
        EXPECT_EQ(rc, 81u);
        EXPECT_TRUE(out.empty()) << out;
        EXPECT_TRUE(table_reset());

        set_pending({0, 4095});
        EXPECT_EQ(SetFCFPrimaryVLanIdSettings(port), 0u);
        // Refusals before the read leave the table as it is.
        set_pending({1, 5});
        out = fvtest::printed([&] { rc = SetFCFPrimaryVLanIdSettings(fvtest::port_of(5)); });
        EXPECT_EQ(rc, 7u);
        EXPECT_NE(out.find("Option is unsupported with HBA"), std::string::npos) << out;
        EXPECT_EQ(SetFCFPrimaryVLanIdSettings(nullptr), 8u);
        EXPECT_FALSE(table_reset());
        InitUserFcFParamConfig();
    });
    fvtest::in_later_process(host, [] {
        std::uint32_t vlan = 0;
        std::uint8_t selection = 1;
        ASSERT_EQ(getFCFPrimVLANConfig(fvtest::port_of(1), &vlan, &selection), 0u);
        EXPECT_EQ(vlan, 4095u);
        EXPECT_EQ(selection, 0u);
        EXPECT_EQ(nvram_of(fvtest::port_of(1))[0x82], 0x02);
    });
}

TEST(FcfVlan, PopulateMergesTableAndImage) {
    std::array<std::uint8_t, 512> image{};
    image[0x82] = 0x03;
    image[0x86] = 0x0A;
    image[0x87] = 0x01;
    PrimFCFVLANIdOption option{};
    InitUserFcFParamConfig();
    EXPECT_EQ(PopulateUserPrimFCFVLANIdConfig(image.data(), &option), -1);
    EXPECT_EQ(option.SelectionEnable, 1u);
    EXPECT_EQ(option.PrimaryFCFVLANID, 266);
    set_pending({0, 0x12345});
    EXPECT_EQ(PopulateUserPrimFCFVLANIdConfig(image.data(), &option), 0);
    EXPECT_EQ(option.SelectionEnable, 0u);
    EXPECT_EQ(option.PrimaryFCFVLANID, 0x2345) << "the row's low 16 bits";
    EXPECT_EQ(PopulateUserPrimFCFVLANIdConfig(nullptr, &option), -1);
    EXPECT_EQ(PopulateUserPrimFCFVLANIdConfig(image.data(), nullptr), -1);
    InitUserFcFParamConfig();
    EXPECT_TRUE(table_reset());
    EXPECT_STREQ(UserFCFParamEntry[0].Name, "SelectionEnable");
    EXPECT_STREQ(UserFCFParamEntry[1].Alias, "VI");
    EXPECT_STREQ(UserFCFParamEntry[2].Name, "");
}

TEST(FcfVlan, DisplayTextXmlAndRefusals) {
    fvtest::on_host(fcf_host(), [] {
        std::uint32_t rc = 1;
        std::string out = fvtest::printed([&] { rc = DisplayFCFPrimaryVLanIdSettings(fvtest::port_of(1), 1, 1); });
        EXPECT_EQ(rc, 0u);
        EXPECT_NE(out.find("Primary FCF VLAN ID                 : 266\nPrimary FCF VLAN ID Selection Enable: 1\n" +
                           std::string(80, '-')),
                  std::string::npos)
            << out;
        // The first converged family: the query refuses it.
        out = fvtest::printed([&] { rc = DisplayFCFPrimaryVLanIdSettings(fvtest::port_of(4), 1, 1); });
        EXPECT_EQ(rc, 2011u);
        EXPECT_NE(out.find("Unable to retrieve FCF VLAN ID settings of HBA"), std::string::npos) << out;
        out = fvtest::printed([&] { rc = DisplayFCFPrimaryVLanIdSettings(fvtest::port_of(5), 1, 1); });
        EXPECT_EQ(rc, 0u);
        EXPECT_NE(out.find("is not a Converged Network adapter!"), std::string::npos) << out;
        bXmlOutPut = 1;
        out = fvtest::printed([&] { rc = DisplayFCFPrimaryVLanIdSettings(nullptr, 1, 1); });
        EXPECT_EQ(rc, 8u);
        EXPECT_NE(out.find("<ErrorMsg> Adapter not found! </ErrorMsg>"), std::string::npos) << out;
        out = fvtest::printed([&] { rc = DisplayFCFPrimaryVLanIdSettings(fvtest::port_of(2), 1, 1); });
        bXmlOutPut = 0;
        EXPECT_EQ(rc, 0u);
        EXPECT_NE(out.find("266"), std::string::npos) << out;
        EXPECT_EQ(out.find("Primary FCF VLAN ID  "), std::string::npos) << out;
    });
}

}  // namespace
