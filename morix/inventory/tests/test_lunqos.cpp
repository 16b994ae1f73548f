// Per-LUN QoS over the simulated host: the feature check, reading and
// replacing a target's table (also across processes), the failures that
// leave the caller's values alone and write nothing, the save's area (its
// place by chip and port, its slots and checksum) and the save itself, which
// this system's FC library cannot complete.
#include "morix/lunqos.h"

#include "seams.h"

#include "bksdm/sd_api.h"

#include "brenik/byteorder.h"
#include "brenik/testing/child.h"

#include "discovery_port.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "../src/lunqos_area.h"

// The driver always answers for the port name it was asked about; a test
// that needs an answer naming another port turns this on.
namespace {
std::atomic<bool> g_answer_other_wwpn{false};
}  // namespace

extern "C" SDStatusCode SDGetLunQos(int Device, SD_UINT16 port, PSD_LUN_QOS pLunQos) {
    static const auto next =
        reinterpret_cast<SDStatusCode (*)(int, SD_UINT16, PSD_LUN_QOS)>(dlsym(RTLD_NEXT, "SDGetLunQos"));
    const SDStatusCode status = next(Device, port, pLunQos);
    if (g_answer_other_wwpn.load() && pLunQos != nullptr) pLunQos->WWPN[7] ^= 0xFF;
    return status;
}

namespace {

using disctest::DiscoveryTest;
using disctest::json;
using disctest::Wwn;
namespace lunqos = morix::inventory::lunqos;

constexpr std::uint64_t kCbSetLunQos = 64;
constexpr std::uint64_t kCbGetLunQos = 65;
constexpr std::uint64_t kCbLunQosEnable = 66;
constexpr std::uint32_t kDriverError = 6;
constexpr int kNotSupported = -52;
// Targets the described port reaches: 1, 2 and 3 (1 with a table of its own).
constexpr std::uint32_t kKnownTarget = 1;
constexpr std::uint32_t kOtherTarget = 2;
constexpr std::uint32_t kThirdTarget = 3;
constexpr std::uint32_t kUnknownTarget = 9;

Wwn target_wwpn(std::uint32_t n) { return bktest::wwn_bytes(0x51, n); }

std::vector<std::uint8_t> levels(std::uint8_t first) {
    std::vector<std::uint8_t> out(256);
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(first + i);
    return out;
}

SD_LUN_QOS request_for(std::uint32_t target, std::uint8_t fill) {
    SD_LUN_QOS r{};
    const Wwn wwpn = target_wwpn(target);
    std::memcpy(r.WWPN, wwpn.data(), wwpn.size());
    std::memset(r.LunQosData, fill, sizeof r.LunQosData);
    return r;
}

std::vector<std::uint8_t> data_of(const SD_LUN_QOS& r) { return {std::begin(r.LunQosData), std::end(r.LunQosData)}; }

std::string hex(const std::vector<std::uint8_t>& bytes) {
    std::string out;
    char pair[3];
    for (std::uint8_t b : bytes) {
        std::snprintf(pair, sizeof pair, "%02x", b);
        out += pair;
    }
    return out;
}

// One LUN QoS capable port (chip type 25) reaching targets 1, 2 and 3; the
// port's fields `port_extra` added.
json qos_host(json port_extra = json::object()) {
    return disctest::one_port_host(
        "LQ-1", 0x2261,
        json::array({disctest::numbered_target(kKnownTarget, {{"lun_qos", hex(levels(0x10))}}),
                     disctest::numbered_target(kOtherTarget), disctest::numbered_target(kThirdTarget)}),
        std::move(port_extra));
}

// Appends a target named `n` with `luns` LUNs to the record's list.
void add_target(SDMDevice& device, std::uint32_t n, std::uint32_t luns) {
    SDMTarget* target = CreateNewTarget();
    ASSERT_NE(target, nullptr);
    const Wwn wwpn = target_wwpn(n);
    std::memcpy(target->DiscTargetProperty.PortWWN, wwpn.data(), wwpn.size());
    for (std::uint32_t l = 0; l < luns; ++l) {
        SDMLun* lun = CreateNewLun();
        ASSERT_NE(lun, nullptr);
        lun->LunID = static_cast<std::uint16_t>(l);
        ASSERT_EQ(AddLunToLunList(target, lun), 0u);
    }
    ASSERT_EQ(AddTargetToTargetList(&device, target), 0u);
}

std::set<std::uint64_t> callbacks_of(const std::vector<bksim::JournalEntry>& calls) {
    std::set<std::uint64_t> ids;
    for (const auto& e : calls) ids.insert(e.callback_id);
    return ids;
}

class LunQosTest : public DiscoveryTest {
protected:
    void SetUp() override {
        DiscoveryTest::SetUp();
        morix::seams::set_host_facts_source([] { return morix::seams::HostFacts{"Linux", "host", "5.1.0", "x86_64"}; });
        g_answer_other_wwpn = false;
    }
    void TearDown() override {
        g_answer_other_wwpn = false;
        DiscoveryTest::TearDown();
    }
};

TEST_F(LunQosTest, WithoutDeviceEveryOperationGivesMinusOne) {
    SD_LUN_QOS r = request_for(kKnownTarget, 0);
    EXPECT_EQ(CoreIsLunQoSEnable(nullptr), -1);
    EXPECT_EQ(CoreGetTargetLunQoSData(nullptr, &r), -1);
    EXPECT_EQ(CoreSetTargetLunQoSConfig(nullptr, &r), -1);
    EXPECT_EQ(CoreSaveTargetLunQoSConfig(nullptr, 1), -1);
}

// Disabled on the port, or a failed query: every operation gives -52 and
// no table callback reaches the driver; the caller's values stay.
TEST_F(LunQosTest, FeatureOffOrUnknownStopsBeforeTheTables) {
    struct Case {
        const char* name;
        int enable_flag;
        bool query_fails;
    };
    const Case cases[] = {{"disabled", 0, false}, {"query fails", 1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        load(qos_host({{"lun_qos_enable", c.enable_flag}}));
        add_target(device(), kKnownTarget, 1);
        SD_LUN_QOS r = request_for(kKnownTarget, 0x77);
        int enable = 0, get = 0, set = 0, save = 0;
        // A failing query fails for each of the four operations.
        if (c.query_fails) bksim::inject_status(disctest::kPortHost, kCbLunQosEnable, kDriverError, 4);
        const auto calls = bktest::journal_calls(0, [&] {
            enable = CoreIsLunQoSEnable(&device());
            get = CoreGetTargetLunQoSData(&device(), &r);
            set = CoreSetTargetLunQoSConfig(&device(), &r);
            save = CoreSaveTargetLunQoSConfig(&device(), 1);
        });
        EXPECT_EQ(enable, kNotSupported);
        EXPECT_EQ(get, kNotSupported);
        EXPECT_EQ(set, kNotSupported);
        EXPECT_EQ(save, kNotSupported);
        // (An injected answer is not journalled.)
        EXPECT_TRUE(std::ranges::includes(std::set<std::uint64_t>{kCbLunQosEnable}, callbacks_of(calls)));
        EXPECT_EQ(data_of(r), std::vector<std::uint8_t>(256, 0x77));
        bksim::clear_injections();
    }
}

TEST_F(LunQosTest, GetReadsTheDriversTable) {
    load(qos_host());
    EXPECT_EQ(CoreIsLunQoSEnable(&device()), 0);
    SD_LUN_QOS r = request_for(kKnownTarget, 0xEE);
    EXPECT_EQ(CoreGetTargetLunQoSData(&device(), &r), 0);
    EXPECT_EQ(data_of(r), levels(0x10));
}

// What one process sets, the next one reads; the other target keeps its
// table.
TEST_F(LunQosTest, SetThenGetInANewProcess) {
    const json description = qos_host();
    // The children open the ports; this process only resets the host.
    bktest::use_host(description);
    bksim::reset_state();
    const auto set = brenik::testing::run_in_child([&] {
        bktest::use_host(description);
        auto record = disctest::open_record(0);
        SD_LUN_QOS r{};
        std::memcpy(r.WWPN, target_wwpn(kKnownTarget).data(), 8);
        const auto wanted = levels(0x80);
        std::copy(wanted.begin(), wanted.end(), r.LunQosData);
        return record && CoreSetTargetLunQoSConfig(record.get(), &r) == 0 ? 0 : 1;
    });
    ASSERT_EQ(set.exit_code, 0) << set.stderr_text;
    const auto get = brenik::testing::run_in_child([&] {
        bktest::use_host(description);
        auto record = disctest::open_record(0);
        SD_LUN_QOS known = request_for(kKnownTarget, 0);
        SD_LUN_QOS other = request_for(kOtherTarget, 0xEE);
        if (!record || CoreGetTargetLunQoSData(record.get(), &known) != 0 ||
            CoreGetTargetLunQoSData(record.get(), &other) != 0)
            return 1;
        if (data_of(known) != levels(0x80)) return 2;
        return data_of(other) == std::vector<std::uint8_t>(256, 0) ? 0 : 3;
    });
    EXPECT_EQ(get.exit_code, 0) << get.stderr_text;
}

// Each failure of the read or the write gives -1 with the SD status in the
// log; the caller's values stay, and nothing is written after a failed
// read.
TEST_F(LunQosTest, ReadAndWriteFailuresGiveMinusOne) {
    struct Case {
        const char* name;
        std::uint32_t target;
        bool other_wwpn;
        std::uint64_t failing_callback;  // 0: none
        bool read_fails;                 // the set must then write nothing
        const char* logged;
    };
    const Case cases[] = {
        {"unknown target", kUnknownTarget, false, 0, true, "SDGetLunQos failed"},
        {"read fails", kKnownTarget, false, kCbGetLunQos, true, "SDGetLunQos failed"},
        {"answer names another port", kKnownTarget, true, 0, true, "answered another WWPN"},
        {"write fails", kKnownTarget, false, kCbSetLunQos, false, "SDSetLunQos failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        load(qos_host());
        g_answer_other_wwpn = c.other_wwpn;
        SD_LUN_QOS r = request_for(c.target, 0x5A);
        if (c.failing_callback == kCbGetLunQos)
            bksim::inject_status(disctest::kPortHost, kCbGetLunQos, kDriverError, 1);
        if (c.failing_callback != kCbSetLunQos) {
            int got = 0;
            const std::string log = logged([&] { got = CoreGetTargetLunQoSData(&device(), &r); });
            EXPECT_EQ(got, -1);
            EXPECT_NE(log.find(c.logged), std::string::npos) << log;
            EXPECT_EQ(data_of(r), std::vector<std::uint8_t>(256, 0x5A));
        }
        if (c.failing_callback == kCbGetLunQos)
            bksim::inject_status(disctest::kPortHost, kCbGetLunQos, kDriverError, 1);
        if (c.failing_callback == kCbSetLunQos)
            bksim::inject_status(disctest::kPortHost, kCbSetLunQos, kDriverError, 1);
        int set = 0;
        std::string log;
        const auto writes = bktest::journal_calls(
            kCbSetLunQos, [&] { log = logged([&] { set = CoreSetTargetLunQoSConfig(&device(), &r); }); });
        EXPECT_EQ(set, -1);
        // A write the driver refuses by injection is not journalled.
        if (c.read_fails) {
            EXPECT_TRUE(writes.empty());
        }
        EXPECT_NE(log.find(c.logged), std::string::npos) << log;
        g_answer_other_wwpn = false;
        bksim::clear_injections();
        // The driver's table is as before.
        if (c.target == kKnownTarget) {
            SD_LUN_QOS now = request_for(kKnownTarget, 0);
            ASSERT_EQ(CoreGetTargetLunQoSData(&device(), &now), 0);
            EXPECT_EQ(data_of(now), levels(0x10));
        }
    }
}

// This system's FC library cannot read the area: the save names the area it
// chose and stops at -18 without any flash access of the driver.
TEST_F(LunQosTest, SaveStopsWhereTheAreaCannotBeRead) {
    load(qos_host());
    add_target(device(), kKnownTarget, 2);
    int result = 0;
    std::string log;
    const auto calls =
        bktest::journal_calls(0, [&] { log = logged([&] { result = CoreSaveTargetLunQoSConfig(&device(), 1); }); });
    EXPECT_EQ(result, -18);
    EXPECT_NE(log.find("begin 0x440000 end 0x45ffff size 0x20000"), std::string::npos) << log;
    EXPECT_NE(log.find("SDGetOptionRomOffset failed (0x20000066)"), std::string::npos) << log;
    EXPECT_EQ(callbacks_of(calls), std::set<std::uint64_t>{kCbLunQosEnable});
}

TEST_F(LunQosTest, SaveRefusesMoreTargetsThanTheAreaHolds) {
    load(qos_host());
    for (std::uint32_t n = 0; n <= lunqos::kMaxSlots; ++n) add_target(device(), 100 + n, 0);
    ASSERT_EQ(device().DeviceTargetList.Count, 482u);
    int result = 0;
    std::string log;
    const auto calls =
        bktest::journal_calls(0, [&] { log = logged([&] { result = CoreSaveTargetLunQoSConfig(&device(), 2); }); });
    EXPECT_EQ(result, -1);
    EXPECT_EQ(log.find("SDGetOptionRomOffset"), std::string::npos) << log;
    EXPECT_EQ(callbacks_of(calls), std::set<std::uint64_t>{kCbLunQosEnable});
}

TEST(LunQosArea, OffsetByChipTypeAndPortIndex) {
    struct Case {
        CoreYdqType chip;
        int port;
        std::optional<std::uint32_t> offset;
    };
    const Case cases[] = {
        {24, 1, 0xFC0000}, {24, 2, 0xFE0000}, {24, 3, 0xFC0000}, {25, 1, 0x440000},     {25, 2, 0x460000},
        {25, 3, 0x480000}, {25, 4, 0x4A0000}, {25, 5, 0x440000}, {26, 1, 0xD00000},     {26, 4, 0xD60000},
        {26, 5, 0xCE0000}, {27, 2, 0xD20000}, {27, 0, 0xCE0000}, {23, 1, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.chip) + "/" + std::to_string(c.port));
        EXPECT_EQ(lunqos::area_offset(c.chip, c.port), c.offset);
    }
}

// The area's slots follow the target list; a target without LUNs or whose
// table cannot be read keeps a zero slot and the later ones keep their
// places. The 16-bit words of the first `length` bytes sum to 0.
TEST_F(LunQosTest, AreaBuilderSlotsAndChecksum) {
    struct Target {
        std::uint32_t n;
        std::uint32_t luns;
        bool filled;
    };
    struct Case {
        const char* name;
        std::vector<Target> targets;
    };
    const Case cases[] = {
        {"three targets, the second without LUNs",
         {{kKnownTarget, 2, true}, {kOtherTarget, 0, false}, {kThirdTarget, 1, true}}},
        {"no targets", {}},
        {"a target the driver does not know", {{kUnknownTarget, 1, false}, {kKnownTarget, 1, true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        load(qos_host());
        for (const Target& t : c.targets) add_target(device(), t.n, t.luns);
        std::vector<std::uint8_t> area(lunqos::kAreaSize, 0);
        const std::uint32_t length = lunqos::build_area(device(), area);
        ASSERT_EQ(length, 16 + 272 * c.targets.size());
        EXPECT_EQ(brenik::le::load16(area.data()), 1);
        EXPECT_EQ(brenik::le::load32(area.data() + 4), length);
        EXPECT_EQ(brenik::le::load16(area.data() + 8), c.targets.size());
        std::uint16_t sum = 0;
        for (std::size_t i = 0; i < length; i += 2)
            sum = static_cast<std::uint16_t>(sum + brenik::le::load16(area.data() + i));
        EXPECT_EQ(sum, 0);
        for (std::size_t i = 0; i < c.targets.size(); ++i) {
            SCOPED_TRACE("slot " + std::to_string(i));
            const std::uint8_t* slot = area.data() + 16 + 272 * i;
            std::vector<std::uint8_t> expected(272, 0);
            if (c.targets[i].filled) {
                const Wwn wwpn = target_wwpn(c.targets[i].n);
                std::copy(wwpn.begin(), wwpn.end(), expected.begin());
                const auto table = c.targets[i].n == kKnownTarget ? levels(0x10) : std::vector<std::uint8_t>(256, 0);
                std::copy(table.begin(), table.end(), expected.begin() + 16);
            }
            EXPECT_EQ(std::vector<std::uint8_t>(slot, slot + 272), expected);
        }
        EXPECT_TRUE(std::all_of(area.begin() + length, area.end(), [](std::uint8_t b) { return b == 0; }));
    }
}

}  // namespace
