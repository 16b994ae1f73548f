// The LUN QoS request list: one request per target port and LUN, in the
// order first added; freed with the device list.
#include "morix/qos.h"

#include "bk_test_host.h"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

namespace {

using Request = std::tuple<std::array<std::uint8_t, 8>, std::uint16_t, std::uint8_t>;

std::vector<Request> requests() {
    std::vector<Request> listed;
    for (const QoSLunRequest* r = GetQoSLunList(); r != nullptr; r = r->Next) {
        std::array<std::uint8_t, 8> wwpn;
        std::copy(std::begin(r->WWPN), std::end(r->WWPN), wwpn.begin());
        listed.emplace_back(wwpn, r->LunID, r->QoSLevel);
    }
    return listed;
}

TEST(QoSLunList, OneRequestPerTargetAndLun) {
    const auto target_a = bktest::wwn_bytes(0x50, 1);
    const auto target_b = bktest::wwn_bytes(0x50, 2);
    EXPECT_EQ(GetQoSLunList(), nullptr);
    EXPECT_EQ(AddQoSLunToList(target_a.data(), 7, 1), 0u);
    EXPECT_EQ(AddQoSLunToList(target_b.data(), 7, 2), 0u);
    EXPECT_EQ(AddQoSLunToList(target_a.data(), 255, 0), 0u);
    EXPECT_EQ(AddQoSLunToList(target_a.data(), 7, 3), 0u);  // the later level wins, in place
    EXPECT_EQ(AddQoSLunToList(nullptr, 8, 1), 0u);          // adds nothing
    const std::vector<Request> expected = {{target_a, 7, 3}, {target_b, 7, 2}, {target_a, 255, 0}};
    EXPECT_EQ(requests(), expected);

    FreeQoSLunList();
    EXPECT_EQ(GetQoSLunList(), nullptr);
    FreeQoSLunList();  // an empty list stays empty
    EXPECT_EQ(AddQoSLunToList(target_b.data(), 0, 1), 0u);
    EXPECT_EQ(requests(), (std::vector<Request>{{target_b, 0, 1}}));
    FreeQoSLunList();
}

}  // namespace
