// The FCoE engine's set configuration through OrvelManage_V2 over the
// simulated engine: the configuration commands in order with their words,
// the FCoE config step left out when it is disabled, and one failing command
// failing the update while the others are still sent.
#include "morix/morix_status.h"
#include "morix/orvelutils.h"

#include "bksim/control.h"
#include "orvel_test_support.h"
#include "orvel_transport_test_support.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace {

using orveltest::kPort0;
using orveltransport::device;
using orveltransport::journal;
using orveltransport::on_engine_host;
using orveltransport::Request;
using orveltransport::request;
using orveltransport::sent;
using orveltransport::Sent;

constexpr std::uint32_t kDriverFailure = 1;  // a driver status the FC library reports as a failure

OrvelParamsRecord engine_parameters(std::uint32_t fcoe_enable) {
    OrvelParamsRecord p{};
    p.PortType = 0x101;
    p.PauseType = 2;
    p.COS = 3;
    p.FwUpdateTimeOut = 0x12345;
    p.OrvelTimeOut = 0x50;
    p.RetryCount = 0x1FF;
    p.FCoEConfig = 1;
    p.FCoEConfigEnable = fcoe_enable;
    p.FCMap[0] = 0x0E;
    p.FCMap[1] = 0xFC;
    p.FCMap[2] = 0x00;
    return p;
}

Request set_config_request() {
    Request r = request(ORVEL_OP_MANAGE);
    r->Operation = ORVEL_MANAGE_SET_CONFIG;
    r->PriorityPause = 0x010200A5;  // mask 0xA5; the config value and enable bits are not sent
    return r;
}

std::vector<Sent> config_commands(const std::vector<std::array<std::uint32_t, 3>>& words) {
    std::vector<Sent> out;
    for (const auto& w : words) out.push_back({ORVEL_OP_MANAGE, ORVEL_MANAGE_SET_CONFIG, w, 0, 0});
    return out;
}

TEST(OrvelTransport, SetConfigurationSendsItsCommandsInOrder) {
    on_engine_host(orveltest::engine_host(), [] {
        Request r = set_config_request();
        const OrvelParamsRecord params = engine_parameters(1);
        OrvelManage_V2(device(), r.get(), &params);
        ASSERT_NE(GetOrvelMgtStatus(), nullptr);
        EXPECT_EQ(GetOrvelMgtStatus()->Status, 0u);
        EXPECT_EQ(sent(), config_commands({{2, 1, 0},
                                           {4, 1, 2 | 0xA5 << 8},
                                           {6, 0x0EFC0001, 0},
                                           {3, 0, 3},
                                           {5, 0xFF, 0x23450050}}));
    });
}

TEST(OrvelTransport, SetConfigurationWithoutFcoeConfigSendsFourCommands) {
    on_engine_host(orveltest::engine_host(), [] {
        Request r = set_config_request();
        const OrvelParamsRecord params = engine_parameters(0x100);  // only the low byte counts
        OrvelManage_V2(device(), r.get(), &params);
        EXPECT_EQ(GetOrvelMgtStatus()->Status, 0u);
        EXPECT_EQ(sent(), config_commands({{2, 1, 0}, {4, 1, 2 | 0xA5 << 8}, {3, 0, 3}, {5, 0xFF, 0x23450050}}));
    });
}

TEST(OrvelTransport, OneFailingConfigurationCommandFailsTheUpdateButNotTheOthers) {
    on_engine_host(orveltest::engine_host(), [] {
        bksim::inject_engine_status(kPort0, ORVEL_OP_MANAGE, ORVEL_CONFIG_PAUSE_TYPE, kDriverFailure);
        Request r = set_config_request();
        const OrvelParamsRecord params = engine_parameters(1);
        OrvelManage_V2(device(), r.get(), &params);
        const OrvelMgtRecord* result = GetOrvelMgtStatus();
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(result->Status, MORIX_ORVEL_MANAGE_FAILED);
        EXPECT_STREQ(result->Message, "OrvelManage_V2: One or multiple parameters failed to be updated!");
        const auto taken = journal();
        ASSERT_EQ(taken.size(), 5u);
        for (const auto& t : taken) EXPECT_EQ(t.status, t.parameters[0] == ORVEL_CONFIG_PAUSE_TYPE ? kDriverFailure : 0u);
    });
}

}  // namespace
