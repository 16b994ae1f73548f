// Whether the user's requested HBA parameters would change a port's current
// record: the fields compared, the conditions by chip type and family, and
// the requests never compared.
#include "morix/configchange.h"

#include "morix/usernvram.h"

#include "user_params_fixture.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace userparams;

using Edit = void (*)(HBAParamsInfo&);

// Baseline record that the cases start from. It is zeroed first, so a request for a field not set
// here is compared with 0. The BIOS and SCM fields are disable flags, so 1 in them means the
// feature is off, the reverse of how the EnableKPLM request reads.
HBAParamsInfo current_settings() {
    HBAParamsInfo r;
    std::memset(&r, 0, sizeof r);
    r.DataRate = 5;
    r.ConnectionOption = 1;
    r.DisableBIOS = 1;
    r.DisableScm = 1;
    r.EnableSelectableBoot = 0;
    return r;
}

constexpr std::uint16_t kChip0 = 0x2100;
constexpr std::uint16_t kChip11 = 0x2432;
constexpr std::uint16_t kChip12 = 0x2532;
constexpr std::uint16_t kChip25 = 0x2261;
constexpr std::uint16_t kFourGb = 0x2422;  // chip 10, a 4 Gb type
constexpr std::uint16_t kLowCostFirst = 0x6312;
constexpr std::uint16_t kLowCostSecond = 0x5422;

// One row: the requests, the device id that decides which fields take part, and the expected
// return value. The optional edit changes the baseline record just for that row.
struct Case {
    const char* name;
    std::uint16_t device_id;
    Requests requests;
    std::uint32_t changed;
    Edit current = nullptr;
};

class ConfigChangeTest : public UserParamsTest {};

TEST_F(ConfigChangeTest, RequestsAgainstTheRecord) {
    const Case cases[] = {
        {"nothing requested", kChip25, {}, 0},
        {"data rate as stored", kChip25, {{"DataRate", 5}}, 0},
        {"data rate 4 against 5", kChip25, {{"DataRate", 4}}, 1},
        {"selectable boot never compared", kChip25, {{"EnableSelectableBoot", 1}}, 0},
        {"link-down error never compared", kChip25, {{"LinkDownError", 1}}, 0},
        {"fast error reporting never compared", kChip25, {{"FastErrorReporting", 1}}, 0},
        {"NVMe 256 against 0: the request is compared whole", kChip25, {{"NVMeEnable", 256}}, 1},
        {"NVMe 1 against 1", kChip25, {{"NVMeEnable", 1}}, 0, [](HBAParamsInfo& r) { r.NVMeEnable = 1; }},
        {"virtual lane against its 8-bit field", kChip25, {{"VirtualLane", 0}}, 0},
        {"chip 0: interrupt delay not compared", kChip0, {{"InterruptDelayTimer", 7}}, 0},
        {"chip 12: interrupt delay 7 against 0", kChip12, {{"InterruptDelayTimer", 7}}, 1},
        {"chip 11: out-of-order frames not compared", kChip11, {{"EnableReceiveOutOfOrderFrame", 1}}, 0},
        {"chip 12: out-of-order frames", kChip12, {{"EnableReceiveOutOfOrderFrame", 1}}, 1},
        {"chip 11: fabric-assigned name not compared", kChip11, {{"EnableFabricAssignWWN", 1}}, 0},
        {"chip 0: fabric-assigned boot LUN not compared", kChip0, {{"EnableFabricAssignBootLun", 1}}, 0},
        {"chip 25: fabric-assigned boot LUN", kChip25, {{"EnableFabricAssignBootLun", 1}}, 1},
        {"4 Gb chip: extended logging not compared", kFourGb, {{"EnableExtendedLogging", 1}}, 0},
        {"chip 25: extended logging", kChip25, {{"EnableExtendedLogging", 1}}, 1},
        {"KPLM 1 matches a disable flag of 0",
         kChip25,
         {{"EnableKPLM", 1}},
         0,
         [](HBAParamsInfo& r) { r.DisableScm = 0; }},
        {"KPLM 1 against a disable flag of 1", kChip25, {{"EnableKPLM", 1}}, 1},
        {"KPLM 0 matches a disable flag of 1", kChip25, {{"EnableKPLM", 0}}, 0},
        {"KPLM 2 always differs", kChip25, {{"EnableKPLM", 2}}, 1},
        // The command line stores a user's "enable" as 0, as the flag is.
        {"BIOS request 0 against a disable flag of 0",
         kChip25,
         {{"EnableBIOS", 0}},
         0,
         [](HBAParamsInfo& r) { r.DisableBIOS = 0; }},
        {"BIOS request 0 against a disable flag of 1", kChip25, {{"EnableBIOS", 0}}, 1},
        {"an equal row before a differing one", kChip25, {{"DataRate", 5}, {"ConnectionOption", 2}}, 1},
        // The low-cost family compares only the BIOS switch and, on its
        // first generation, extended logging.
        {"low cost second generation: extended logging", kLowCostSecond, {{"EnableExtendedLogging", 1}}, 0},
        {"low cost first generation: extended logging", kLowCostFirst, {{"EnableExtendedLogging", 1}}, 1},
        {"low cost: data rate not compared", kLowCostFirst, {{"DataRate", 1}}, 0},
        {"low cost: BIOS switch", kLowCostSecond, {{"EnableBIOS", 0}}, 1},
    };
    // Each row gets its own record and its own requests, so nothing may carry over. The row after
    // "data rate 4 against 5" expects 0, which holds only if request() replaces the earlier set
    // instead of adding to it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        request(c.requests);
        HBAParamsInfo record = current_settings();
        // The edit runs after the baseline is built; a null edit leaves the baseline as it is.
        if (c.current != nullptr) c.current(record);
        SDMDevice device = card(c.device_id);
        EXPECT_EQ(IsConfigChanged(&device, &record), c.changed);
    }
    // With neither a device nor a record the check answers 0, the same as for no change.
    EXPECT_EQ(IsConfigChanged(nullptr, nullptr), 0u);
}

// What the merge applies, the check then finds unchanged.
TEST_F(ConfigChangeTest, MergedRequestsAreNoLongerChanges) {
    // Mixes a request that already matches (ConnectionOption 1) with ones that differ, such as
    // DataRate 4 against the stored 5. The inverted fields matter most here: after the merge the
    // record must hold DisableScm 0 for EnableKPLM 1 to count as equal.
    request({{"DataRate", 4},
             {"ConnectionOption", 1},
             {"FrameSize", 1024},
             {"EnableBIOS", 0},
             {"EnableKPLM", 1},
             {"NVMeEnable", 1},
             {"PreferFCP", 1}});
    SDMDevice device = card(kChip25);
    HBAParamsInfo record = current_settings();
    // Shows that there is something to merge; without this the final 0 could come from requests
    // that never differed.
    ASSERT_EQ(IsConfigChanged(&device, &record), 1u);
    ASSERT_EQ(UpdateUserNVRAMConfig(&device, &record, USER_NVRAM_ENTRY_COUNT), 0);
    // Merge and check must agree on field, width and inversion for each request. If one side
    // changed alone, a merged value would still be reported as a change here.
    EXPECT_EQ(IsConfigChanged(&device, &record), 0u);
}

}  // namespace
