// The test answers of the FC library's LUN-name and link-speed entries: with
// answering off every call reaches the library's own entry; with the store
// answering, the names live in the simulated driver's store of the handle's
// port; busy link-speed answers run out, then the library answers.
#include "morix/targetlinkspeed.h"

#include "../../inventory/tests/discovery_port.h"
#include "brenik/testing/sd_answers.h"

#include "bksdm/sd_api.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <array>
#include <string>

namespace {

using disctest::kPortHost;
using disctest::numbered_target;
using nlohmann::json;

constexpr int kChip25 = 0x2261;
constexpr SD_UINT16 kTargetId = 4;
constexpr SD_UINT16 kLun = 3;

// Each test starts with one discovered target, ID 4 with LUNs 0 and 3, on a single port. The
// answer switches in sdanswers are shared by all tests of the program, so TearDown resets them
// before the base class cleans up.
class SdAnswers : public disctest::DiscoveryTest {
protected:
    void SetUp() override {
        DiscoveryTest::SetUp();
        load(disctest::one_port_host(
            "ANS", kChip25,
            json::array({numbered_target(1, {{"target_id", kTargetId}, {"luns", {0, kLun}}, {"link_speed", 0x16}})})));
        ASSERT_EQ(RetrieveTargetSummaryForDevice(&device()), 0);
        // The tests take the target with at(0), so discovery must have found exactly this one.
        ASSERT_EQ(device().DeviceTargetList.Count, 1u);
    }
    void TearDown() override {
        sdanswers::reset();
        DiscoveryTest::TearDown();
    }
    int handle() { return device().DeviceHandle; }

    using Buffer = std::array<SD_INT8, sdanswers::kNameBufferSize>;
    SDStatusCode get(Buffer& names, SD_UINT16 lun = kLun) {
        // Cleared before each read, so names left from an earlier call cannot satisfy a check.
        names.fill('\0');
        return SDGetLunUdevName(handle(), 0, kTargetId, lun, names.data());
    }
    // The name is taken by value because the library entry wants a writable character pointer.
    SDStatusCode set(std::string name, SD_UINT16 lun = kLun) {
        return SDSetLunUdevName(handle(), 0, kTargetId, lun, name.data());
    }
    SDStatusCode remove(std::string name) { return SDDeleteLunUdevName(handle(), 0, kTargetId, kLun, name.data()); }
};

TEST_F(SdAnswers, WithoutAnsweringTheLibraryAnswers) {
    Buffer names;
    EXPECT_EQ(get(names), SD_ERR_NOT_SUPPORTED);
    EXPECT_EQ(set("disk-a"), SD_ERR_NOT_SUPPORTED);
    EXPECT_EQ(remove("disk-a"), SD_ERR_NOT_SUPPORTED);
    // Calls passed on to the library are counted too: one get, one set and one remove.
    EXPECT_EQ(sdanswers::name_calls, 3);
    EXPECT_EQ(bksim::udev_names(kPortHost, kTargetId, kLun), "") << "nothing reached the store";

    // The library reads the remote port's speed from the simulated driver.
    std::uint32_t speed = 0;
    EXPECT_EQ(GetFCTargetIIDMA(&device(), disctest::targets_of(device()).at(0), &speed), 0);
    EXPECT_EQ(speed, 0x16u);
    EXPECT_EQ(sdanswers::speed_calls, 1);
}

TEST_F(SdAnswers, TheStoreAnswersTheNameEntries) {
    sdanswers::names_from_store = true;
    Buffer names;
    // An empty store answers "no entry", which tells it apart from the library's "not supported"
    // in the test above.
    EXPECT_EQ(get(names), sdanswers::kNoEntry);
    EXPECT_EQ(set("disk-a"), SD_ERR_NONE);
    // A second name is added to the first, not put in its place; the read below returns both,
    // joined by a semicolon.
    EXPECT_EQ(set("disk-b"), SD_ERR_NONE);
    ASSERT_EQ(get(names), SD_ERR_NONE);
    EXPECT_STREQ(names.data(), "disk-a;disk-b");
    EXPECT_EQ(bksim::udev_names(kPortHost, kTargetId, kLun), "disk-a;disk-b");
    EXPECT_EQ(get(names, 0), sdanswers::kNoEntry) << "another LUN";

    EXPECT_EQ(remove("nope"), sdanswers::kNoEntry);
    EXPECT_EQ(remove("disk-a"), SD_ERR_NONE);
    ASSERT_EQ(get(names), SD_ERR_NONE);
    EXPECT_STREQ(names.data(), "disk-b");

    // Refusals of the store: an unknown LUN, an empty name, a text past 252.
    EXPECT_EQ(set("x", 9), SD_ERR_INVALID_PARAMETER);
    EXPECT_EQ(set(""), SD_ERR_INVALID_PARAMETER);
    // The limit applies to the joined text: "disk-b" (6), the semicolon (1) and 250 more make 257,
    // past 252. With 245 the text is exactly 252 long and is accepted.
    EXPECT_EQ(set(std::string(250, 'n')), SD_ERR_INVALID_PARAMETER);
    EXPECT_EQ(set(std::string(245, 'n')), SD_ERR_NONE);
    ASSERT_EQ(get(names), SD_ERR_NONE);
    EXPECT_EQ(std::string(names.data()), "disk-b;" + std::string(245, 'n'));
    // Refused calls count as well: five gets, six sets and two removes.
    EXPECT_EQ(sdanswers::name_calls, 13);
}

TEST_F(SdAnswers, AHandleOfNoPortReachesNoStore) {
    sdanswers::names_from_store = true;
    std::string name = "disk-a";
    // A handle that belongs to no port is passed on even while the store is answering, so the
    // error is the library's.
    EXPECT_EQ(SDSetLunUdevName(handle() + 1000, 0, kTargetId, kLun, name.data()), SD_ERR_INVALID_HANDLE)
        << "the library's answer";
    EXPECT_EQ(bksim::udev_names(kPortHost, kTargetId, kLun), "");
}

TEST_F(SdAnswers, BusyAnswersRunOutThenTheLibraryAnswers) {
    // The first two reads use up the busy answers; the third reaches the library and returns the
    // simulated target's 0x16. All three are counted.
    sdanswers::busy_answers = 2;
    SDMTarget* target = disctest::targets_of(device()).at(0);
    std::uint32_t speed = 0;
    EXPECT_EQ(GetFCTargetIIDMA(&device(), target, &speed), sdanswers::kBusy);
    EXPECT_EQ(GetFCTargetIIDMA(&device(), target, &speed), sdanswers::kBusy);
    EXPECT_EQ(GetFCTargetIIDMA(&device(), target, &speed), 0);
    EXPECT_EQ(speed, 0x16u);
    EXPECT_EQ(sdanswers::speed_calls, 3);

    // A nonzero speed is answered directly, in place of the library's 0x16.
    sdanswers::speed = 0x08;
    EXPECT_EQ(GetFCTargetIIDMA(&device(), target, &speed), 0);
    EXPECT_EQ(speed, 0x08u);
    // The fixed status wins over the speed, which is still set to 0x08.
    sdanswers::fixed_status = SD_ERR_NOT_SUPPORTED;
    EXPECT_EQ(GetFCTargetIIDMA(&device(), target, &speed), SD_ERR_NOT_SUPPORTED);
    EXPECT_EQ(sdanswers::speed_calls, 5);
}

}  // namespace
