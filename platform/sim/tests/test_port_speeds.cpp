// Port speeds in the driver's port record (19): each adapter family's
// speeds in the form its driver's generation reports them, the top one as
// the current speed, and no speed while the link is down.
#include "sim_test_util.h"

#include "brenik/testing/child.h"

#include <nlohmann/json.hpp>

using namespace simtest;
using brenik::testing::run_in_child;

namespace {

constexpr std::size_t kSupportedSpeedAt = 42;
constexpr std::size_t kSpeedAt = 46;

std::uint64_t supported_speed(std::uint64_t host_no) { return le(call(19, host_no).record, kSupportedSpeedAt, 4); }
std::uint64_t speed(std::uint64_t host_no) { return le(call(19, host_no).record, kSpeedAt, 4); }

// One adapter of `device_id` whose port 1 describes no speeds.
std::string family_host(std::uint16_t device_id, const std::string& driver_version) {
    const nlohmann::json port = {{"host_no", 1},
                                 {"wwnn", "20:00:00:1e:6b:00:00:01"},
                                 {"wwpn", "21:00:00:1e:6b:00:00:01"},
                                 {"port_id", 0x010100}};
    nlohmann::json function = {{"bus", 1}, {"device", 0}, {"function", 0}};
    function["ports"] = nlohmann::json::array({port});
    nlohmann::json adapter = {{"serial", "S1"}, {"model", "M1"}, {"device_id", device_id}};
    adapter["functions"] = nlohmann::json::array({function});
    nlohmann::json host;
    host["driver"] = {{"version", driver_version}};
    host["adapters"] = nlohmann::json::array({adapter});
    return host.dump();
}

// The supported-speed value and speed of port 1 of that host.
using Speeds = std::pair<std::uint64_t, std::uint64_t>;
Speeds family_speeds(std::uint16_t device_id, const std::string& driver_version) {
    bksim::use_description(family_host(device_id, driver_version));
    EXPECT_EQ(bksim::open_interface(kFc), 0);
    const Speeds out{supported_speed(1), speed(1)};
    bksim::close_interface(kFc);
    return out;
}

class FamilySpeeds : public ::testing::Test {
protected:
    void SetUp() override { bksim::reset_state(); }
    void TearDown() override {
        bksim::reset_state();
        bksim::use_default_description();
    }
};

constexpr const char* kNewCodes = "2.1.90.0";
constexpr const char* kOldCodes = "2.1.50.0";

TEST_F(FamilySpeeds, EachFamilyReportsItsSpeedsInItsDriversForm) {
    struct Case {
        std::uint16_t device_id;
        std::uint32_t bit_set;    // newer drivers
        std::uint32_t old_codes;  // OR of the per-speed codes
        std::uint32_t top_speed;  // its code
    };
    const Case cases[] = {
        {0x2100, 0x01, 0x01, 0x01},                              // 1G
        {0x2312, 0x03, 0x03, 0x02},                              // 1G, 2G
        {0x5432, 0x02, 0x02, 0x02},                              // 2G
        {0x2432, 0x0B, 0x07, 0x04},                              // 1G, 2G, 4G
        {0x2532, 0x1A, 0x0E, 0x08},                              // 2G, 4G, 8G
        {0x1234, 0x1A, 0x0E, 0x08},                              // not listed: as 8G
        {0x8432, 0x08, 0x04, 0x04},                              // 4G
        {0x0101, 0x04, 0x10, 0x10},                              // FCoE functions: 10G
        {0x8031, 0x04, 0x10, 0x10}, {0x2031, 0x38, 0x1E, 0x16},  // 4G, 8G, 16G
        {0x2B61, 0x38, 0x1E, 0x16},                              // the 16G member of the 32G chip family
        {0x8044, 0x38, 0x1E, 0x16}, {0x2261, 0x70, 0x3E, 0x32},  // 8G, 16G, 32G
        {0x2A61, 0x70, 0x3E, 0x32}, {0x2871, 0x70, 0x3E, 0x32}, {0x2281, 0xE0, 0x76, 0x64},  // 16G, 32G, 64G
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "device 0x" << c.device_id);
        EXPECT_EQ(family_speeds(c.device_id, kNewCodes), (Speeds{c.bit_set, c.top_speed}));
        EXPECT_EQ(family_speeds(c.device_id, kOldCodes), (Speeds{c.old_codes, c.top_speed}));
    }
}

TEST_F(FamilySpeeds, DriverVersionDecidesTheForm) {
    struct Case {
        const char* version;
        bool bit_set;
    };
    const Case cases[] = {
        {"2.1.81.0", false}, {"2.1.82.0", true},   {"2.0.99.0", false}, {"2.2", true},
        {"3.0.5.0", false},  {"3.1.16.9", false},  {"3.1.17.0", true},  {"3.2.0.0", true},
        {"4.0.0.0", true},   {"1.9.99.99", false}, {"", false},         {"8.07.00.48.0-k", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        EXPECT_EQ(family_speeds(0x2261, c.version).first, c.bit_set ? 0x70u : 0x3Eu);
    }
}

// Ports 10 (speed 0x393a3b3c described), 11 (0x2281, no speeds described)
// and 20 (0x2532, described down) of the fixture host.
class LinkSpeed : public SimTest {};

TEST_F(LinkSpeed, ReadsUnknownWhileTheLinkIsDown) {
    EXPECT_EQ(speed(10), 0x393a3b3cu);
    bksim::set_link(10, false);
    EXPECT_EQ(speed(10), 0u);
    EXPECT_EQ(supported_speed(10), 0x35363738u) << "what the port supports stays";
    EXPECT_EQ(speed(11), 0x64u) << "another port";
    bksim::set_link(10, true);
    EXPECT_EQ(speed(10), 0x393a3b3cu);

    EXPECT_EQ(speed(20), 0u) << "described down";
    bksim::set_link(20, true);
    EXPECT_EQ(speed(20), 0x08u) << "its 8G family's top speed";
}

TEST_F(LinkSpeed, FollowsALinkChangeOfAnotherProcess) {
    for (const bool up : {false, true}) {
        const auto child = run_in_child([up] {
            bksim::set_link(11, up);
            return 0;
        });
        ASSERT_EQ(child.exit_code, 0) << child.stderr_text;
        EXPECT_EQ(speed(11), up ? 0x64u : 0u) << (up ? "up" : "down");
    }
}

}  // namespace
