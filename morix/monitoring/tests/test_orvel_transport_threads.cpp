// Two threads calling the FCoE engine transport at once: the second waits
// for the OS layer's critical section, which the first holds through its
// whole operation, the firmware update's login wait included.
#include "morix/orvelutils.h"

#include "bksim/control.h"
#include "brenik/testing/clock.h"
#include "brenik/timeseam.h"
#include "orvel_test_support.h"
#include "orvel_transport_test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>

namespace {

using orveltransport::device;
using orveltransport::image;
using orveltransport::on_engine_host;
using orveltransport::Request;
using orveltransport::request;
using orveltransport::UpdateRequest;

// The second caller waits for the critical section that the first holds
// through its whole update, login wait included.
TEST(OrvelTransportThreads, SecondCallerWaitsForTheFirstOperation) {
    on_engine_host(orveltest::engine_host(), [] {
        const std::int64_t start = brenik::timeseam::now();
        UpdateRequest update(image(256, 0x0d0e0f), {256});
        std::uint32_t update_status = 1;
        std::int64_t version_done = 0;
        std::uint32_t version = 0;
        brenik::testing::ClockedThread updater([&] {
            UpdateOrvelFirmware(device(), update.get());
            update_status = GetOrvelUpdateFWVersionStatus()->Status;
        });
        ASSERT_TRUE(brenik::testing::spin_until([&] { return updater.asleep(); }));
        std::thread reader([&] {
            Request r = request(ORVEL_OP_GET_FW_VERSION);
            GetOrvelFWVersion(device(), r.get());
            version = GetOrvelReadFWVersionStatus()->FwVersion;
            version_done = brenik::timeseam::now();
        });
        brenik::testing::run_clock_until_done(updater);
        reader.join();
        EXPECT_EQ(update_status, 0u);
        EXPECT_EQ(version, 0x0d0e0fu);
        EXPECT_GE(version_done - start, 20);
        const auto taken = bksim::engine_requests();
        ASSERT_EQ(taken.size(), 2u);
        EXPECT_EQ(taken[0].operation, ORVEL_OP_UPDATE_FW);
        EXPECT_EQ(taken[1].operation, ORVEL_OP_GET_FW_VERSION);
    });
}

}  // namespace
