// The inventory host builder: a host of N ports × T targets × L LUNs loads,
// and the library lists its ports, targets and LUNs by the builder's names.
#include "bk_inventory_host.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <cstring>

namespace {

class InventoryHost : public bktest::OpenHostTest {};

TEST_F(InventoryHost, TwoPortsOfThreeTargetsOfFourLuns) {
    open_host(bktest::inventory_host(2, 3, 4, {{"topology", 8}}), 2);
    // Not found is the normal end of listing, reached after the last port; a failed load would
    // leave another status.
    EXPECT_EQ(ports_->status(), SD_ERR_DEVICE_NOT_FOUND);
    for (std::size_t p = 0; p < 2; ++p) {
        SCOPED_TRACE(p);
        const int handle = (*ports_)[p];
        EXPECT_EQ(ports_->wwpns()[p], bktest::wwn_bytes(0x21, bktest::inventory_port_host_no(p))) << "port order";
        DEVICEPORTPROPERTY port{};
        ASSERT_EQ(SDGetHbaDevicePortProperty(handle, 0, &port), SD_ERR_NONE);
        EXPECT_EQ(port.DiscTargetCount, 3u);
        for (SD_UINT32 t = 0; t < 3; ++t) {
            SCOPED_TRACE(t);
            DISCTARGETPROPERTY target{};
            ASSERT_EQ(SDGetDiscTargetProperty(handle, 0, t, 0, &target), SD_ERR_NONE);
            const auto wwpn = bktest::inventory_target_wwpn(p, t);
            const auto wwnn = bktest::inventory_target_wwnn(p, t);
            EXPECT_EQ(std::memcmp(target.PortWWN, wwpn.data(), 8), 0);
            EXPECT_EQ(std::memcmp(target.NodeWWN, wwnn.data(), 8), 0);

            DESTINATIONADDRESS dest = bktest::by_port_wwn(wwpn);
            std::vector<std::uint8_t> luns(64, 0);
            ASSERT_EQ(SDSendScsiReportLunsCmdFC(handle, &dest, luns.data(), 64, nullptr, 0), SD_ERR_NONE);
            // Byte 3 is the low byte of the big-endian list length, which counts 8 bytes per LUN:
            // four LUNs give 32. With the 8-byte header the reply takes 40 of the 64 bytes.
            EXPECT_EQ(luns[3], 4 * 8) << "four LUNs";
        }
        // Targets are indexed 0 to 2, so 3 is the first index past the end.
        DISCTARGETPROPERTY past{};
        EXPECT_EQ(SDGetDiscTargetProperty(handle, 0, 3, 0, &past), SD_ERR_DEVICE_NOT_FOUND);
    }
    // Were target names equal across ports, the loop above could pass with one port's targets
    // listed under the other.
    EXPECT_NE(bktest::inventory_target_wwpn(0, 1), bktest::inventory_target_wwpn(1, 1));
}

}  // namespace
