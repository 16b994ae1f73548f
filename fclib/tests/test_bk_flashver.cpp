// Versions over the simulated host: boot-code and firmware versions of the
// node property, the flash MPI and Duv versions, and the active regions.
#include "bk_flash_host.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

namespace {

using namespace bktest;

// The driver's version is all zeros while the flash holds 8.7.6, so the expected 8, 7, 6 cannot
// come from the driver's field.
TEST(FlashVersions, ConvergedNodeReadsFlashItselfAlsoForItsVport) {
    // The driver reports no flash versions for this family.
    json b = board("V1", 0x0101, 1);
    b["flash_fw_version"] = json::array({0, 0, 0, 0});
    b["bootcode_version"] = "3.18";
    b["flash"] = {{"firmware_version", json::array({8, 7, 6})}};
    // This virtual port sits on the function of physical port 1, which gives the two handles
    // asserted below. Both must report the same versions, as they share one adapter's flash.
    b["functions"][0]["ports"].push_back(virt_port(9, 1));
    use_board(b);
    const OpenPorts ports;
    ASSERT_EQ(ports.size(), 2u);
    for (const int h : ports.handles()) {
        DEVICENODEPROPERTY n{};
        ASSERT_EQ(SDGetHbaDeviceNodeProperty(h, &n), SD_ERR_NONE);
        EXPECT_EQ(n.BIFwVersion[0], 8);
        EXPECT_EQ(n.BIFwVersion[1], 7);
        EXPECT_EQ(n.BIFwVersion[2], 6);
        EXPECT_EQ(n.BIFCodeVersion[0], 3);
        EXPECT_EQ(n.BIFCodeVersion[1], 18);
        EXPECT_EQ(n.BIEfiVersion[0], 3);
        EXPECT_STREQ(n.OptionRomVersion, "3.18");
        // Only the low three bits are compared; the mask leaves other bits free to be set or
        // clear.
        EXPECT_EQ(n.BIValid & 0x7u, 0x7u);
    }
}

// Plants MPI and Duv version bytes at a region's start.
void plant_mpi(const std::string& serial, std::uint16_t region, std::uint8_t v) {
    const auto place = bksim::flash_region(serial, region);
    // ASSERT_TRUE returns from this helper alone, so it guards the dereference of place below but
    // does not stop the calling test, which goes on with nothing planted.
    ASSERT_TRUE(place);
    Bytes b(32, 0);
    // Version byte i lies at offset 19 + 4 * i. With v = 0x10, offsets 19, 23, 27 and 31 get 0x10
    // to 0x13, and 31 is the last byte of the 32-byte buffer.
    for (int i = 0; i < 4; ++i) b[19 + 4 * i] = static_cast<std::uint8_t>(v + i);
    bksim::flash_write(serial, place->start, b);
}
void plant_duv(const std::string& serial, std::uint16_t region, std::uint8_t v) {
    const auto place = bksim::flash_region(serial, region);
    ASSERT_TRUE(place);
    Bytes b(80, 0);
    // The Duv bytes run backwards from the end: with v = 0x20, offset 79 gets 0x20 and offset 76
    // gets 0x23.
    for (int i = 0; i < 4; ++i) b[79 - i] = static_cast<std::uint8_t>(v + i);
    bksim::flash_write(serial, place->start, b);
}

TEST(FlashVersions, MpiAndDuvFollowTheActiveImageSet) {
    struct Case {
        const char* what;
        int device;
        json flash;
        std::uint8_t mpi;
    };
    // The record with mask 1 also has the higher generation, 2 against 1, and the case using it
    // expects the versions of the second region pair.
    const json secondary_active = json::parse(R"({"regions": [
        {"code": 149, "contents": {"image_status": {"mask": 0, "gen_num": 1}}},
        {"code": 150, "contents": {"image_status": {"mask": 1, "gen_num": 2}}}]})");
    const Case cases[] = {
        {"FG-D primary", 0x2081, nullptr, 0x10},
        {"FG-D secondary", 0x2081, secondary_active, 0x30},
        {"FG-Q reads the primary regions", 0x2261, nullptr, 0x10},
    };
    for (const auto& c : cases) {
        // The board must be in use before planting, because the plant helpers look up its regions
        // by the serial "V2".
        use_board(board("V2", c.device, 1, c.flash));
        plant_mpi("V2", 0xD3, 0x10);
        plant_duv("V2", 0xD1, 0x20);
        plant_mpi("V2", 0xF0, 0x30);
        plant_duv("V2", 0xF1, 0x40);
        const OpenPorts ports;
        DEVICENODEPROPERTY n{};
        ASSERT_EQ(SDGetHbaDeviceNodeProperty(ports[0], &n), SD_ERR_NONE) << c.what;
        EXPECT_EQ(n.BIMpiFwVersion[0], c.mpi) << c.what;
        EXPECT_EQ(n.BIMpiFwVersion[3], c.mpi + 3) << c.what;
        // Each Duv value is planted 0x10 above the MPI value of its own pair, so a mixed pair
        // would fail here. For the primary pair the MPI bytes start at 0x10 and the Duv bytes run
        // from 0x20 to 0x23.
        EXPECT_EQ(n.BIDuvFwVersion[0], c.mpi + 0x10) << c.what;
        EXPECT_EQ(n.BIDuvFwVersion[3], c.mpi + 0x13) << c.what;
        EXPECT_EQ(n.BIValid & 0x60u, 0x60u) << c.what;
    }
}

TEST(ActiveRegions, FollowTheDriversReport) {
    {
        use_board(board("V3", 0x2532, 1));
        const OpenPorts ports;
        SD_ACTIVE_REGIONS r;
        // The 0xAA fill makes a zero found afterwards proof that the call cleared the record even
        // though it returned an error.
        std::memset(&r, 0xAA, sizeof r);
        EXPECT_EQ(SDGetActiveRegions(ports[0], 0, &r), SD_ERR_NOT_SUPPORTED);
        EXPECT_EQ(r.ActiveGlobalRegions, 0);
        EXPECT_EQ(r.Reserved[30], 0) << "the caller's record is zeroed";
        EXPECT_EQ(SDGetActiveRegions(ports[0], 0, nullptr), SD_ERR_INVALID_PARAMETER);
        EXPECT_EQ(SDGetActiveRegions(99, 0, &r), SD_ERR_DEVICE_NOT_FOUND);
    }
    {
        use_board(board("V4", 0x2261, 1));
        const OpenPorts ports;
        SD_ACTIVE_REGIONS r{};
        ASSERT_EQ(SDGetActiveRegions(ports[0], 0, &r), SD_ERR_NONE);
        EXPECT_EQ(r.ActiveGlobalRegions, 1);
        EXPECT_EQ(r.ActiveVpdNvram, 1);
    }
    // On FG-D the copies follow the auxiliary records 0x125/0x126.
    const json aux = json::parse(R"({"regions": [
        {"code": 293, "contents": {"image_status": {"mask": 1, "components": 2}}}]})");
    use_board(board("V5", 0x2081, 1, aux));
    const OpenPorts ports;
    SD_ACTIVE_REGIONS r{};
    ASSERT_EQ(SDGetActiveRegions(ports[0], 0, &r), SD_ERR_NONE);
    EXPECT_EQ(r.ActiveGlobalRegions, 1);
    // Only VPD/NVRAM moves to copy 2: the record planted above carries components 2, and the
    // global regions and the board configuration stay at 1.
    EXPECT_EQ(r.ActiveVpdNvram, 2);
    EXPECT_EQ(r.ActiveBoardConfig, 1);
    // Status 2 from callback 67 must reach the caller as SD_ERR_DEVICE_BUSY.
    bksim::inject_status(1, 67, 2, 1);
    EXPECT_EQ(SDGetActiveRegions(ports[0], 0, &r), SD_ERR_DEVICE_BUSY);
}

}  // namespace
