// What the target and LUN reports read of the driver: a target's link
// speed with its retries while the driver answers busy, a LUN's persistent
// names, and the refresh of target records from the discovered-target
// table by identity after discovery left an entry out. The test answers
// (bk_sd_answers) stand in for the FC library's link-speed and udev-name
// reads, so a test can make the driver busy or give a LUN names.
#include "morix/lunnames.h"
#include "morix/targetlinkspeed.h"
#include "targetrefresh.h"

#include "../../inventory/tests/discovery_port.h"
#include "brenik/testing/sd_answers.h"

#include "bksdm/sd_api.h"
#include "bksdm/sd_port.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using disctest::numbered_target;
using nlohmann::json;

constexpr int kChip9 = 0x5432;
constexpr int kChip25 = 0x2261;

class TargetReads : public disctest::DiscoveryTest {
protected:
    void TearDown() override {
        sdanswers::reset();
        DiscoveryTest::TearDown();
    }

    // One port reaching targets 1 and 2 at 16 and 8 Gbps.
    void load_speed_host(int device_id) {
        load(disctest::one_port_host(
            "S1", device_id,
            json::array({numbered_target(1, {{"link_speed", 0x16}}), numbered_target(2, {{"link_speed", 0x08}})})));
        ASSERT_EQ(RetrieveTargetSummaryForDevice(&device()), 0);
        ASSERT_EQ(device().DeviceTargetList.Count, 2u);
    }
    SDMTarget& target(std::size_t i) { return *disctest::targets_of(device()).at(i); }
};

TEST_F(TargetReads, SpeedOfEachTargetFromTheDriver) {
    load_speed_host(kChip25);
    std::uint32_t speed = 0xFF;
    EXPECT_EQ(GetFCTargetLinkSpeed(&device(), &target(0), &speed), 0);
    EXPECT_EQ(speed, 0x16u);
    EXPECT_EQ(GetFCTargetLinkSpeed(&device(), &target(1), &speed), 0);
    EXPECT_EQ(speed, 0x08u);
    EXPECT_EQ(sdanswers::speed_calls, 2);
}

TEST_F(TargetReads, RefusalsWithoutCallingTheDriver) {
    load_speed_host(kChip9);
    std::uint32_t speed = 0xFF;
    EXPECT_EQ(GetFCTargetLinkSpeed(&device(), &target(0), &speed), 235);
    EXPECT_EQ(speed, 0u);

    load_speed_host(kChip25);
    speed = 0xFF;
    EXPECT_EQ(GetFCTargetLinkSpeed(&device(), nullptr, &speed), 232);
    EXPECT_EQ(speed, 0u);
    speed = 0xFF;
    EXPECT_EQ(GetFCTargetLinkSpeed(nullptr, &target(0), &speed), 230);
    EXPECT_EQ(speed, 0xFFu);  // untouched without device
    EXPECT_EQ(GetFCTargetLinkSpeed(&device(), &target(0), nullptr), 230);
    EXPECT_EQ(sdanswers::speed_calls, 0);

    EXPECT_EQ(GetFCTargetIIDMA(nullptr, &target(0), &speed), SD_ERR_NOT_SUPPORTED);
    EXPECT_EQ(GetFCTargetIIDMA(&device(), nullptr, &speed), SD_ERR_NOT_SUPPORTED);
    EXPECT_EQ(sdanswers::speed_calls, 0);
}

TEST_F(TargetReads, BusyDriverIsAskedTenTimesFiveSecondsApart) {
    struct Case {
        int busy;
        int calls;
        std::int64_t seconds;
        int result;
        std::uint32_t speed;
    };
    // Each busy answer is followed by a 5-second wait; after the tenth the
    // read gives up.
    const Case cases[] = {
        {0, 1, 0, 0, 0x16}, {3, 4, 15, 0, 0x16}, {9, 10, 45, 0, 0x16}, {10, 10, 50, 230, 0}, {25, 10, 50, 230, 0}};
    load_speed_host(kChip25);
    for (const Case& c : cases) {
        sdanswers::busy_answers = c.busy;
        sdanswers::speed_calls = 0;
        std::uint32_t speed = 0xFF;
        int result = -1;
        const std::int64_t seconds = run([&] { result = GetFCTargetLinkSpeed(&device(), &target(0), &speed); });
        EXPECT_EQ(result, c.result) << c.busy;
        EXPECT_EQ(speed, c.speed) << c.busy;
        EXPECT_EQ(sdanswers::speed_calls, c.calls) << c.busy;
        EXPECT_EQ(seconds, c.seconds) << c.busy;
    }
}

TEST_F(TargetReads, OtherDriverFailureEndsAtOnce) {
    load_speed_host(kChip25);
    sdanswers::fixed_status = SD_ERR_NOT_SUPPORTED;
    std::uint32_t speed = 0xFF;
    int result = -1;
    EXPECT_EQ(run([&] { result = GetFCTargetLinkSpeed(&device(), &target(0), &speed); }), 0);
    EXPECT_EQ(result, 230);
    EXPECT_EQ(speed, 0u);
    EXPECT_EQ(sdanswers::speed_calls, 1);
}

TEST_F(TargetReads, UdevNamesAsTheDriverAnswers) {
    load_speed_host(kChip25);
    struct Case {
        SDStatusCode status;
        std::string name;
        int result;
        std::string text;
    };
    const Case cases[] = {
        {0, "disk-a;disk b", 0, "disk-a;disk b"},
        {sdanswers::kNoEntry, "", 0, ""},
        {SD_ERR_NOT_SUPPORTED, "", static_cast<int>(SD_ERR_NOT_SUPPORTED), ""},
        // A driver text that fills the buffer still ends inside it.
        {0, std::string(UDEV_LUN_NAME_BUFFER_SIZE, 'n'), 0, std::string(UDEV_LUN_NAME_BUFFER_SIZE - 1, 'n')},
    };
    sdanswers::udev_answers = true;
    for (const Case& c : cases) {
        sdanswers::udev_status = c.status;
        sdanswers::udev_name = c.name;
        std::array<char, UDEV_LUN_NAME_BUFFER_SIZE> buffer{};
        EXPECT_EQ(GetUdevLunName(&device(), 1, 0, buffer.data()), c.result) << c.name;
        EXPECT_EQ(std::string(buffer.data()), c.text);
    }
    std::array<char, UDEV_LUN_NAME_BUFFER_SIZE> buffer{};
    EXPECT_EQ(GetUdevLunName(nullptr, 1, 0, buffer.data()), 8);
}

TEST_F(TargetReads, UdevNameOfTheFcLibraryItself) {
    load_speed_host(kChip25);
    std::array<char, UDEV_LUN_NAME_BUFFER_SIZE> buffer{};
    EXPECT_EQ(GetUdevLunName(&device(), 1, 0, buffer.data()), static_cast<int>(SD_ERR_NOT_SUPPORTED));
}

// The driver's table lists a null entry (node name bytes 0 and 4 zero)
// between two targets; discovery leaves it out, so the second record stands
// at list position 1 and table index 2.
TEST_F(TargetReads, RefreshTakesTheEntryOfTheTargetsOwnIdentity) {
    const json dropped = {{"wwpn", bktest::wwn(0x52, 9)}, {"wwnn", "00:11:22:33:00:55:66:77"}, {"port_id", 0x200199}};
    const json table = json::array({bktest::wwn(0x51, 1), dropped, bktest::wwn(0x51, 3)});
    load(disctest::one_port_host(
        "S1", kChip25,
        json::array({numbered_target(1, {{"bus", 1}}), numbered_target(3, {{"bus", 3}, {"target_id", 33}})}),
        {{"target_table", table}}));
    ASSERT_EQ(RetrieveTargetSummaryForDevice(&device()), 0);
    ASSERT_EQ(device().DeviceTargetList.Count, 2u);
    ASSERT_EQ(device().DevicePortProperty.DiscTargetCount, 3u);

    const auto table_now = morix::inventory::read_discovered_targets(device());
    ASSERT_EQ(table_now.size(), 3u);
    // Every record drifted from what the driver says of it.
    for (SDMTarget* t : disctest::targets_of(device())) {
        t->DiscTargetProperty.BusNumber = 0x77;
        t->DiscTargetProperty.TargetID = 0x77;
    }
    morix::inventory::refresh_targets_by_identity(device());
    const auto records = disctest::targets_of(device());
    EXPECT_EQ(disctest::wwn_of(records[0]->DiscTargetProperty.PortWWN), bktest::wwn_bytes(0x51, 1));
    EXPECT_EQ(records[0]->DiscTargetProperty.BusNumber, 1);
    EXPECT_EQ(disctest::wwn_of(records[1]->DiscTargetProperty.PortWWN), bktest::wwn_bytes(0x51, 3));
    EXPECT_EQ(disctest::wwn_of(records[1]->DiscTargetProperty.NodeWWN), bktest::wwn_bytes(0x50, 3));
    EXPECT_EQ(records[1]->DiscTargetProperty.BusNumber, 3);
    EXPECT_EQ(records[1]->DiscTargetProperty.TargetID, 33);
    EXPECT_TRUE(morix::inventory::same_target_identity(records[1]->DiscTargetProperty, table_now[2]));
}

TEST_F(TargetReads, RefreshLeavesATargetTheTableNoLongerLists) {
    load_speed_host(kChip25);
    SDMTarget& second = target(1);
    second.DiscTargetProperty.PortID[2] ^= 0xFF;  // an identity the table lacks
    second.DiscTargetProperty.BusNumber = 0x77;
    const DISCTARGETPROPERTY before = second.DiscTargetProperty;
    const auto table = morix::inventory::read_discovered_targets(device());
    EXPECT_FALSE(morix::inventory::refresh_from_table(second, table));
    EXPECT_EQ(std::memcmp(&before, &second.DiscTargetProperty, sizeof before), 0);
    EXPECT_TRUE(morix::inventory::refresh_from_table(target(0), table));
}

}  // namespace
