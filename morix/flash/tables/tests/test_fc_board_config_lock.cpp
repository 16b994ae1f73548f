// The writers of the FC board configuration copies from a data file take the
// library lock around their read-modify-write, as the FEC and credit
// recovery changes of the same region do: while another holder keeps the
// lock, none of them reads, writes or switches anything, and each answers
// its failed-write status; once the lock is free the same call writes.
#include "morix/api_services.h"
#include "morix/fcboardconfig.h"
#include "morix/fwtableutils.h"
#include "morix/imagestatus.h"
#include "morix/morixAccessMutex.h"
#include "morix/regionaccess.h"
#include "morix/regionupdate.h"
#include "morix/sdmdevice.h"
#include "morix/serdestable.h"
#include "morix/tablevalidation.h"

#include "../../update/tests/flash_versions_host.h"
#include "config_table_hosts.h"
#include "sd_region_doubles.h"
#include "tables_test_support.h"

#include "brenik/testing/clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>
#include "brenik/testing/source_tree.h"

namespace {

using namespace tablestest;

constexpr std::uint16_t kSubSystem = 0x0175;
constexpr std::uint16_t kSubVendor = famhost::kConfigTableSubVendor;
constexpr std::uint32_t kBoard = FA_REGION_FC_BOARD_CONFIG;
constexpr std::uint32_t kBoardCopy = FA_REGION_FC_BOARD_CONFIG_SECONDARY;
constexpr std::uint32_t kLockForever = 0xFFFFFFFFu;

using Writer = std::function<std::uint32_t(SDMDevice*, const char*)>;

struct Case {
    const char* name;
    std::uint16_t device_id;
    Writer write;
    std::uint32_t refused;  // the status while the lock is held elsewhere
};

// Region 0xBA saved to a data file through its shipped template, with the
// minor version moved on so that a write shows.
std::string changed_data_file(SDMDevice* port, std::uint16_t device_id) {
    Bytes table = region_bytes(port, kBoard);
    table[6] = static_cast<std::uint8_t>(table[6] + 1);
    const std::string tmpl =
        brenik::testing::source_path("morix/nvramdefs") + (device_id == 0x2281 ? "/fbc_t27.dat" : "/fbc_t25.dat");
    const std::string path = scratch_path("fbc-lock.dat");
    EXPECT_EQ(WriteFwAreaBufferToFile(table.data(), static_cast<std::uint32_t>(table.size()), tmpl.c_str(),
                                      path.c_str(), kSubSystem, kSubVendor),
              0u);
    return path;
}

TEST(FcBoardConfigWritersLock, NothingReadOrWrittenWhileAnotherHoldsTheLock) {
    const Case cases[] = {
        {"FC board config update, chip type 25", 0x2261,
         [](SDMDevice* p, const char* f) { return UpdateFCBoardCfgFromDatFile(p, kBoard, f); }, FCBC_FACTORY_FAILED},
        {"FC board config update, chip type 27", 0x2281,
         [](SDMDevice* p, const char* f) { return UpdateFCBoardCfgFromDatFile(p, kBoard, f); }, FCBC_FACTORY_FAILED},
        {"serdes table update, chip type 27 (copy switched)", 0x2281,
         [](SDMDevice* p, const char* f) { return UpdateSerdesTableFromDatFile(p, kBoard, f); }, SERDES_WRITE_FAILED},
        {"region update of 0xBA, chip type 25", 0x2261,
         [](SDMDevice* p, const char* f) { return UpdateSpecificFlashRegionFromFile(p, kBoard, f); },
         REGION_UPDATE_WRITE_FAILED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fvtest::on_supported_host(famhost::config_table_description(c.device_id, kSubSystem), [&] {
            install_shipped_templates();
            SDMDevice* port = first_port();
            const std::string data = changed_data_file(port, c.device_id);
            const bool two_copies = c.device_id == 0x2281;
            const Bytes board = region_bytes(port, kBoard);
            const Bytes copy = two_copies ? region_bytes(port, kBoardCopy) : Bytes{};
            SD_ACTIVE_REGIONS active_before{};
            if (two_copies) {
                ASSERT_EQ(CoreGetActiveRegions(port, &active_before), 0);
            }

            const int id = getMORIXMutexID();
            ASSERT_GE(id, 0);
            ASSERT_EQ(morix_LockAccessMutex(id, kLockForever), 0);
            sdregion::ex2().clear();
            std::atomic<std::uint32_t> status{0};
            std::string text;
            brenik::testing::ClockedThread other(
                [&] { text = fvtest::printed([&] { status = c.write(port, data.c_str()); }); });
            brenik::testing::run_clock_until_done(other);
            EXPECT_EQ(morix_UnlockAccessMutex(id), 0);
            EXPECT_EQ(status.load(), c.refused) << text;
            EXPECT_TRUE(sdregion::ex2().reset_words().empty()) << "nothing written";
            EXPECT_TRUE(region_bytes(port, kBoard) == board);
            if (two_copies) {
                EXPECT_TRUE(region_bytes(port, kBoardCopy) == copy);
                SD_ACTIVE_REGIONS active{};
                ASSERT_EQ(CoreGetActiveRegions(port, &active), 0);
                EXPECT_EQ(active.ActiveBoardConfig, active_before.ActiveBoardConfig) << "no switch";
            }

            // With the lock free the same update writes.
            const std::uint32_t free_status = c.write(port, data.c_str());
            EXPECT_TRUE(free_status == 0 || free_status == FCBC_WRITTEN_RESET_DISABLED) << free_status;
            EXPECT_FALSE(sdregion::ex2().reset_words().empty()) << "written";
            sdregion::ex2().clear();
        });
    }
}

}  // namespace
