// The test answers of the FC library's vPort and VSAN entries: with
// answering off every call reaches the library's own entry ("not
// supported"); answering, they work over the simulated driver's vPort table
// and VSANs of the handle's port; given records answer the two information
// entries ahead of both.
#include "../../inventory/tests/discovery_port.h"
#include "brenik/testing/sd_answers.h"

#include "bksdm/sd_api.h"
#include "bksdm/sd_port.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <array>
#include <cstring>

namespace {

using disctest::kPortHost;
using nlohmann::json;

// Drives the library's vPort and VSAN calls on a simulated host with one port and checks status
// codes, returned records and call counts. The fixture's wrappers supply the handle and clear the
// output records, so a test passes only what it varies. The tests share the global state of
// sdanswers: the answering switch, the given records and the counters. The second test depends on
// its order, since each create, bind, unbind and delete builds on the state left by the step
// before.
constexpr SD_UINT8 kNodeName[8] = {0x20, 0x00, 0x00, 0x1e, 0x6b, 0x00, 0x77, 0x01};
constexpr SD_UINT8 kPortName[8] = {0x2A, 0x00, 0x00, 0x1e, 0x6b, 0x00, 0x77, 0x01};

class SdNpivAnswers : public disctest::DiscoveryTest {
protected:
    void SetUp() override {
        DiscoveryTest::SetUp();
        load(disctest::one_port_host("NPIV", 0x2261, json::array()));
        // Must follow load(), because the tests compare the counters with exact values such as 1
        // and 4.
        sdanswers::reset();  // the counts of the device build
    }
    void TearDown() override {
        // SetUp() resets only after its load, so a switch or record left set here would still be
        // in force while the next test builds its device.
        sdanswers::reset();
        DiscoveryTest::TearDown();
    }
    int handle() { return device().DeviceHandle; }

    SDStatusCode create(const SD_UINT8* wwpn, SD_UINT32* vp_id, SD_UINT32 options = 0) {
        // The node name is the same for every vPort; callers vary only the port name and the
        // options.
        std::array<SD_UINT8, 8> node{}, port{};
        std::memcpy(node.data(), kNodeName, 8);
        std::memcpy(port.data(), wwpn, 8);
        return SDCreateVport(handle(), node.data(), port.data(), options, vp_id);
    }
    SDStatusCode vport(SD_UINT32 index, VPORT_INFO& info) {
        // Clearing first keeps values of an earlier call from passing as this call's answer, and
        // keeps these calls out of uncleared_vport_records.
        info = {};
        return SDVportGetinfo(handle(), index, &info);
    }
    SDStatusCode vsan(SD_UINT32 index, sdanswers::VsanRecord& record) {
        record = {};
        return SDVsanGetinfo(handle(), index, &record);
    }
};

TEST_F(SdNpivAnswers, WithoutAnsweringTheLibraryAnswers) {
    // 77 is a marker: a refused create must leave the caller's ID untouched.
    SD_UINT32 vp_id = 77;
    VPORT_INFO info{};
    sdanswers::VsanRecord record{};
    EXPECT_EQ(create(kPortName, &vp_id), SD_ERR_NOT_SUPPORTED);
    EXPECT_EQ(vp_id, 77u);
    EXPECT_EQ(SDDeleteVport(handle(), 1), SD_ERR_NOT_SUPPORTED);
    EXPECT_EQ(vport(0, info), SD_ERR_NOT_SUPPORTED);
    EXPECT_EQ(SDVsanCreate(handle(), 9), SD_ERR_NOT_SUPPORTED);
    EXPECT_EQ(SDVsanDelete(handle(), 9), SD_ERR_NOT_SUPPORTED);
    EXPECT_EQ(SDVsanBind(handle(), 9, 1), SD_ERR_NOT_SUPPORTED);
    EXPECT_EQ(SDVsanUnbind(handle(), 9, 1), SD_ERR_NOT_SUPPORTED);
    EXPECT_EQ(vsan(0, record), SD_ERR_NOT_SUPPORTED);
    // Each entry was called exactly once above, so a count of 1 shows that calls are counted even
    // when they are not answered.
    for (const std::atomic<int>* calls :
         {&sdanswers::create_vport_calls, &sdanswers::delete_vport_calls, &sdanswers::vport_info_calls,
          &sdanswers::vsan_create_calls, &sdanswers::vsan_delete_calls, &sdanswers::vsan_bind_calls,
          &sdanswers::vsan_unbind_calls, &sdanswers::vsan_info_calls})
        EXPECT_EQ(calls->load(), 1);
    EXPECT_FALSE(bksim::vport_info(kPortHost, 0)) << "nothing reached the driver";
}

TEST_F(SdNpivAnswers, AnsweringWorksOverTheDriversTables) {
    sdanswers::npiv_answers = true;
    SD_UINT32 vp_id = 0;
    ASSERT_EQ(create(kPortName, &vp_id), SD_ERR_NONE);
    EXPECT_EQ(vp_id, 1u);
    EXPECT_EQ(create(kPortName, &vp_id), SD_ERR_INVALID_PARAMETER) << "the name is taken";
    const SD_UINT8 unset[8] = {};
    EXPECT_EQ(create(unset, &vp_id), SD_ERR_INVALID_PARAMETER);
    // The node name serves here as a port name not yet taken, so the refusal comes from the
    // options and not from a duplicate.
    EXPECT_EQ(create(kNodeName, &vp_id, 4), SD_ERR_INVALID_PARAMETER) << "options above 3";

    VPORT_INFO info{};
    // The index is a position counted from 0, not the vPort ID: index 0 returns ID 1.
    ASSERT_EQ(vport(0, info), SD_ERR_NONE);
    EXPECT_EQ(info.id, 1u);
    EXPECT_EQ(info.used, 1u);
    EXPECT_EQ(info.free, bksim::kDefaultMaxVports - 1);
    EXPECT_EQ(std::memcmp(info.wwpn, kPortName, 8), 0);
    EXPECT_EQ(std::memcmp(info.wwnn, kNodeName, 8), 0);
    EXPECT_EQ(vport(1, info), SD_ERR_INVALID_PARAMETER) << "an index that names nothing";

    EXPECT_EQ(SDVsanCreate(handle(), 9), SD_ERR_NONE);
    EXPECT_EQ(SDVsanCreate(handle(), 9), SD_ERR_INVALID_PARAMETER);
    EXPECT_EQ(SDVsanBind(handle(), 9, 2), SD_ERR_INVALID_PARAMETER) << "no vPort 2";
    EXPECT_EQ(SDVsanBind(handle(), 9, 1), SD_ERR_NONE);
    sdanswers::VsanRecord record{};
    ASSERT_EQ(vsan(0, record), SD_ERR_NONE);
    EXPECT_EQ(record.id, 9u);
    EXPECT_EQ(record.handle, kPortHost);
    EXPECT_EQ(record.used, 1u);
    EXPECT_EQ(record.vp_count, 1u);
    EXPECT_EQ(record.vp_id[0], 1u);
    EXPECT_EQ(vsan(1, record), SD_ERR_INVALID_PARAMETER);
    ASSERT_EQ(vport(0, info), SD_ERR_NONE);
    // The same binding seen from the vPort's side: its record now carries VSAN ID 9.
    EXPECT_EQ(info.bound, 9u);

    // Deletion runs in reverse: unbind first, then the VSAN, then the vPort. The refused delete
    // leaves the binding in place, as the successful unbind after it shows.
    EXPECT_EQ(SDVsanDelete(handle(), 9), SD_ERR_INVALID_PARAMETER) << "a vPort is bound";
    EXPECT_EQ(SDVsanUnbind(handle(), 9, 1), SD_ERR_NONE);
    EXPECT_EQ(SDVsanUnbind(handle(), 9, 1), SD_ERR_INVALID_PARAMETER);
    EXPECT_EQ(SDVsanDelete(handle(), 9), SD_ERR_NONE);
    EXPECT_EQ(SDDeleteVport(handle(), 1), SD_ERR_NONE);
    EXPECT_EQ(SDDeleteVport(handle(), 1), SD_ERR_INVALID_PARAMETER);
    EXPECT_EQ(vport(0, info), SD_ERR_INVALID_PARAMETER);
    EXPECT_EQ(SDVsanCreate(handle() + 1000, 3), SD_ERR_INVALID_HANDLE) << "the library's answer for the handle";
}

TEST_F(SdNpivAnswers, GivenRecordsAnswerFirst) {
    VPORT_INFO given{};
    given.id = 42;
    given.used = 500;
    // Records are keyed by index. The answering switch stays off in this test, so a lookup that
    // misses ends in "not supported".
    sdanswers::vport_records[5] = given;
    sdanswers::VsanRecord given_vsan{};
    given_vsan.vp_count = 500;
    sdanswers::vsan_records[0] = given_vsan;

    VPORT_INFO info{};
    ASSERT_EQ(vport(5, info), SD_ERR_NONE);
    EXPECT_EQ(info.id, 42u);
    EXPECT_EQ(info.used, 500u);
    EXPECT_EQ(vport(4, info), SD_ERR_NOT_SUPPORTED) << "an index without a record goes on";
    sdanswers::VsanRecord record{};
    ASSERT_EQ(vsan(0, record), SD_ERR_NONE);
    EXPECT_EQ(record.vp_count, 500u);

    // The record at index 5 is still there, but given_handle now names a different handle, so the
    // call that succeeded above is refused.
    sdanswers::given_handle = handle() + 1;
    EXPECT_EQ(vport(5, info), SD_ERR_NOT_SUPPORTED) << "records of another handle";

    // Calls the entry directly, because the wrapper would clear the record; the nonzero ID is what
    // makes it count as uncleared.
    info.id = 1;
    EXPECT_EQ(SDVportGetinfo(handle(), 0, &info), SD_ERR_NOT_SUPPORTED);
    EXPECT_EQ(sdanswers::uncleared_vport_records, 1);
    // Three calls through the wrapper (indexes 5, 4 and 5 again) and one direct call make 4,
    // whether or not a record answered.
    EXPECT_EQ(sdanswers::vport_info_calls, 4);
}

}  // namespace
