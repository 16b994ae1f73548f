// Loading the port list: order, ports left out, handles and open counts,
// unload at the last close and reload, failing enumeration callbacks, and
// SDGetVersion.
#include "bk_test_host.h"

#include "brenik/testing/child.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using bktest::adapter;
using bktest::function;
using bktest::json;
using bktest::OpenPorts;
using bktest::phys_port;
using bktest::virt_port;
using Wwpn = std::array<std::uint8_t, 8>;

// Builds the expected list from port numbers, in the order given; comparing it with
// OpenPorts::wwpns() checks order as well as membership.
std::vector<Wwpn> wwpns_of(std::initializer_list<std::uint32_t> ports) {
    std::vector<Wwpn> out;
    for (const auto n : ports) out.push_back(bktest::wwn_bytes(0x21, n));
    return out;
}

// Physical and virtual ports of several device ids, listed by the driver in
// an order that puts a virtual port before its physical port; a 0x2534 port,
// a virtual port whose function has no physical port and a port of
// interface type 4.
json fixture_host() {
    json host = bktest::host(json::array({
        adapter("A", 0x2261,
                json::array({function(0x41, 0, 0, json::array({phys_port(1), virt_port(11, 1)})),
                             function(0x41, 0, 1, json::array({phys_port(2), virt_port(12, 2)}))})),
        adapter("B", 0x2532, json::array({function(0x5e, 3, 1, json::array({phys_port(3)}))})),
        adapter("C", 0x2534, json::array({function(0x60, 0, 0, json::array({phys_port(4)}))})),
        adapter("D", 0x2261, json::array({function(0x70, 0, 0, json::array({virt_port(13, 1)}))})),
        adapter("E", 0x2532, json::array({function(0x71, 0, 0, json::array({phys_port(5, {{"interface_type", 4}})}))})),
    }));
    host["enumeration"] = json::array();
    // The position in this list decides which virtual ports survive: 11 follows its physical port
    // 1 and is kept, while 12 comes before 2 and is dropped, although 2 is listed later.
    for (const auto n : {12, 1, 11, 2, 3, 4, 13, 5}) host["enumeration"].push_back(bktest::wwn(0x21, n));
    return host;
}

// Injected faults belong to the simulated driver and not to a test object, so they are cleared on
// both sides of each test; one left over would disturb the next load.
class Load : public ::testing::Test {
protected:
    void SetUp() override {
        bksim::clear_injections();
        bktest::use_host(fixture_host());
    }
    void TearDown() override { bksim::clear_injections(); }
};

TEST_F(Load, KeepsDriverOrderAndLeavesOutUnusablePorts) {
    const OpenPorts ports;
    EXPECT_EQ(ports.status(), SD_ERR_DEVICE_NOT_FOUND);
    // 12 precedes its physical port, 4 is a 0x2534, 13 has no physical port.
    EXPECT_EQ(ports.wwpns(), wwpns_of({1, 11, 2, 3, 5}));
    // Handles are the instance plus 1 and have no gaps for dropped ports: port 5 is eighth in the
    // driver's list, yet becomes instance 4 with handle 5.
    for (std::size_t i = 0; i < ports.size(); ++i) EXPECT_EQ(ports[i], static_cast<int>(i) + 1) << "instance " << i;
    EXPECT_EQ(api_priv_data[0].features, 0x60u);
    // Counts the ports kept, not the eight the driver enumerates.
    EXPECT_EQ(SDGetNumberOfAdapters(), 5u);
}

TEST_F(Load, VirtualPortSharesItsPhysicalPortsFunction) {
    const OpenPorts ports;
    ASSERT_EQ(ports.size(), 5u);
    CHIPPROPERTY physical{}, virtual_port{};
    ASSERT_EQ(SDGetHbaDeviceChipProperty(ports[0], &physical), SD_ERR_NONE);
    ASSERT_EQ(SDGetHbaDeviceChipProperty(ports[1], &virtual_port), SD_ERR_NONE);
    // The whole records are compared, so both start zeroed; otherwise bytes the call leaves alone
    // could differ.
    EXPECT_EQ(std::memcmp(&physical, &virtual_port, sizeof physical), 0);
    EXPECT_EQ(virtual_port.PciBusNumber, 0x41);
}

TEST_F(Load, PortWithoutPciFunctionIsKeptButHasNoChipNodeOrFirmware) {
    const OpenPorts ports;
    ASSERT_EQ(ports.size(), 5u);
    // Instance 4 is port 5, the one with interface type 4. It stays in the list, so callers must
    // expect SD_ERR_NOT_SUPPORTED from the chip, node and firmware queries on a handle that is
    // otherwise valid.
    const int type4 = ports[4];
    CHIPPROPERTY chip{};
    DEVICENODEPROPERTY node{};
    FIRMWAREPROPERTY fw{};
    EXPECT_EQ(SDGetHbaDeviceChipProperty(type4, &chip), SD_ERR_NOT_SUPPORTED);
    EXPECT_EQ(SDGetHbaDeviceNodeProperty(type4, &node), SD_ERR_NOT_SUPPORTED);
    EXPECT_EQ(SDGetHbaDeviceFirmwareProperty(type4, &fw), SD_ERR_NOT_SUPPORTED);
    DEVICEPORTPROPERTY port{};
    EXPECT_EQ(SDGetHbaDevicePortProperty(type4, 0, &port), SD_ERR_NONE);
    DRIVERPROPERTY driver{};
    EXPECT_EQ(SDGetHbaDeviceDriverProperty(type4, &driver), SD_ERR_NONE);
}

TEST_F(Load, TracesEveryPortItLeavesOut) {
    // The child keeps the changed environment out of the other tests and gives the test its own
    // stderr text to search.
    const auto result = brenik::testing::run_in_child([] {
        setenv("BK_FCAPI_DEBUG", "4", 1);
        const OpenPorts ports;
        CHILD_CHECK(ports.size() == 5);
        return 0;
    });
    ASSERT_EQ(result.exit_code, 0) << result.stderr_text;
    EXPECT_NE(result.stderr_text.find("bkfcapi_load_lib: Unsupported device_id=2534h"), std::string::npos)
        << result.stderr_text;
    // Each search resumes one character past the last match. The expected two are port 12, listed
    // before its physical port, and port 13, whose function has none.
    std::size_t drops = 0;
    for (std::size_t at = 0;
         (at = result.stderr_text.find("bkfcapi_load_lib: phy port not found for vport.", at)) != std::string::npos;
         ++at)
        ++drops;
    EXPECT_EQ(drops, 2u) << result.stderr_text;
}

TEST_F(Load, NothingIsTracedWithoutDebugMask) {
    const auto result = brenik::testing::run_in_child([] {
        // The variable may be set in the environment the tests run in, and the child would inherit
        // it.
        unsetenv("BK_FCAPI_DEBUG");
        const OpenPorts ports;
        return ports.size() == 5 ? 0 : 1;
    });
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.stderr_text, "");
}

TEST_F(Load, OpenCountsKeepTheHandleUntilTheLastClose) {
    int anchor = 0, first = 0, second = 0;
    // This handle keeps the library loaded while port 2 is opened and closed. Without it the
    // second close of 2 would unload the list, and later closes would succeed whatever their
    // value.
    ASSERT_EQ(SDOpenDevice(0, &anchor), SD_ERR_NONE);
    ASSERT_EQ(SDOpenDevice(1, &first), SD_ERR_NONE);
    ASSERT_EQ(SDOpenDevice(1, &second), SD_ERR_NONE);
    EXPECT_EQ(first, 2);
    EXPECT_EQ(second, 2);
    DEVICEPORTPROPERTY port{};
    ASSERT_EQ(SDCloseDevice(2), SD_ERR_NONE);
    EXPECT_EQ(SDGetHbaDevicePortProperty(2, 0, &port), SD_ERR_NONE);
    ASSERT_EQ(SDCloseDevice(2), SD_ERR_NONE);
    // A fully closed handle gives SD_ERR_INVALID_HANDLE on a query but SD_ERR_DEVICE_NOT_FOUND on
    // a further close.
    EXPECT_EQ(SDGetHbaDevicePortProperty(2, 0, &port), SD_ERR_INVALID_HANDLE);
    // A handle no port has, while another port is open.
    EXPECT_EQ(SDCloseDevice(2), SD_ERR_DEVICE_NOT_FOUND);
    EXPECT_EQ(SDCloseDevice(0), SD_ERR_DEVICE_NOT_FOUND);
    // This is the last close, so from here on the library has no open port.
    EXPECT_EQ(SDCloseDevice(anchor), SD_ERR_NONE);
    // Nothing open: any value closes "successfully".
    EXPECT_EQ(SDCloseDevice(77), SD_ERR_NONE);
    EXPECT_EQ(SDCloseDevice(-1), SD_ERR_NONE);
}

TEST_F(Load, UnloadsAtTheLastCloseAndReloadsAfresh) {
    int a = 0, b = 0;
    ASSERT_EQ(SDOpenDevice(0, &a), SD_ERR_NONE);
    ASSERT_EQ(SDOpenDevice(1, &b), SD_ERR_NONE);
    // The driver now reports another host; the loaded list does not change
    // while a port is open.
    bktest::use_host(bktest::three_port_host());
    // Port b is still open, so this close must not unload the list.
    ASSERT_EQ(SDCloseDevice(a), SD_ERR_NONE);
    int c = 0;
    // Instance 4 exists only in the old five-port list; the new host has three ports. Opening it
    // shows that the old list is still in use.
    ASSERT_EQ(SDOpenDevice(4, &c), SD_ERR_NONE);
    ASSERT_EQ(SDCloseDevice(c), SD_ERR_NONE);
    ASSERT_EQ(SDCloseDevice(b), SD_ERR_NONE);
    // The last close unloaded: the next open enumerates the new host.
    const OpenPorts reloaded;
    EXPECT_EQ(reloaded.wwpns(), wwpns_of({1, 2, 3}));
}

TEST_F(Load, DriverWithoutPortsLoadsAnEmptyListAndStaysLoaded) {
    // With no port to open there is no last close to unload the empty list, so it would stay
    // loaded for every later test of this process. The child confines it.
    const auto result = brenik::testing::run_in_child([] {
        bktest::use_host(bktest::host(json::array()));
        int handle = -5;
        CHILD_CHECK(SDOpenDevice(0, &handle) == SD_ERR_DEVICE_NOT_FOUND);
        // A failed open leaves the caller's handle as it was.
        CHILD_CHECK(handle == -5);
        CHILD_CHECK(SDGetNumberOfAdapters() == 0);
        // Still loaded: ports the driver reports later are not seen.
        bktest::use_host(bktest::three_port_host());
        CHILD_CHECK(SDOpenDevice(0, &handle) == SD_ERR_DEVICE_NOT_FOUND);
        CHILD_CHECK(SDGetNumberOfAdapters() == 0);
        return 0;
    });
    EXPECT_EQ(result.exit_code, 0) << result.stderr_text;
}

// ---------------------------------------------------------------------------
// Failing enumeration

class LoadFailure : public ::testing::Test {
protected:
    void SetUp() override {
        bksim::clear_injections();
        bktest::use_host(bktest::three_port_host());
    }
    void TearDown() override { bksim::clear_injections(); }
};

TEST_F(LoadFailure, FailedCallbackLeavesOutTheIndexOrFailsTheLoad) {
    struct Case {
        std::uint64_t callback;
        bool transport;
        std::uint64_t host_no;       // the port whose call fails
        std::vector<Wwpn> expected;  // empty: the load fails
    };
    // Callback 16 fails the whole load, while a failure of 17, 18, 19, 20 or 44 costs only the
    // port concerned. Each callback is tried with a status and with a transport failure, and both
    // must give the same list.
    const Case cases[] = {
        {16, false, bksim::kAnyPort, {}},
        {16, true, bksim::kAnyPort, {}},
        // Callback 17 has no port yet: its first call (index 0) fails.
        {17, false, bksim::kAnyPort, wwpns_of({2, 3})},
        {17, true, bksim::kAnyPort, wwpns_of({2, 3})},
        {18, false, 2, wwpns_of({1, 3})},
        {18, true, 2, wwpns_of({1, 3})},
        {19, false, 3, wwpns_of({1, 2})},
        {19, true, 3, wwpns_of({1, 2})},
        {20, false, 1, wwpns_of({2, 3})},
        {20, true, 1, wwpns_of({2, 3})},
        {44, false, 2, wwpns_of({1, 3})},
        {44, true, 2, wwpns_of({1, 3})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("callback " + std::to_string(c.callback) + (c.transport ? " transport failure" : " status 2"));
        // A fault left from the previous row would drop a second port in this one.
        bksim::clear_injections();
        if (c.transport)
            bksim::inject_transport_failure(c.host_no, c.callback);
        else
            bksim::inject_status(c.host_no, c.callback, 2);
        // Declared inside the loop, so its ports are closed at the end of each row and the next
        // row enumerates again.
        const OpenPorts ports;
        if (c.expected.empty()) {
            EXPECT_EQ(ports.status(), SD_ERR_UNKNOWN);
            EXPECT_EQ(ports.size(), 0u);
        } else {
            EXPECT_EQ(ports.status(), SD_ERR_DEVICE_NOT_FOUND);
            EXPECT_EQ(ports.wwpns(), c.expected);
        }
    }
    // A failed load left nothing behind: the next one finds every port.
    bksim::clear_injections();
    EXPECT_EQ(OpenPorts().wwpns(), wwpns_of({1, 2, 3}));
}

TEST_F(LoadFailure, FcInterfaceMustOpenConvergedInterfaceNeedNot) {
    // The failure is used up by one open: the load below succeeds without any clearing in between.
    bksim::fail_interface_open("bknativefc");
    int handle = 0;
    EXPECT_EQ(SDOpenDevice(0, &handle), SD_ERR_UNKNOWN);
    EXPECT_EQ(OpenPorts().wwpns(), wwpns_of({1, 2, 3}));

    // The same failure on the converged interface costs nothing: all three ports are still listed.
    bksim::fail_interface_open("bknativefc_cna");
    EXPECT_EQ(OpenPorts().wwpns(), wwpns_of({1, 2, 3}));
}

TEST_F(LoadFailure, PortCountAboveTheLimitFailsTheLoad) {
    // 4097 is one above the limit. The other two catch a count narrowed before the check: cut to
    // 32 bits, 1 << 40 becomes 0, and all ones becomes -1 when read as signed.
    for (const std::uint64_t count : {std::uint64_t{4097}, std::uint64_t{1} << 40, ~std::uint64_t{0}}) {
        SCOPED_TRACE(count);
        bksim::override_field(bksim::kAnyPort, 16, "hba_cnt", count, 1);
        int handle = 0;
        EXPECT_EQ(SDOpenDevice(0, &handle), SD_ERR_UNKNOWN);
    }
    // At the limit the load walks every index; those past the driver's
    // ports answer "not found" and are left out.
    bksim::override_field(bksim::kAnyPort, 16, "hba_cnt", 4096, 1);
    EXPECT_EQ(OpenPorts().wwpns(), wwpns_of({1, 2, 3}));
}

// ---------------------------------------------------------------------------
// SDGetVersion

TEST(Version, WritesAtMostTheGivenSizeAndTerminates) {
    struct Case {
        SD_UINT32 size;
        std::string written;  // including the terminator
    };
    // The text has 13 characters, so 14 is the smallest size that holds it whole. Size 5 keeps
    // four characters and the terminator. The explicit lengths are needed because a std::string
    // built from a plain literal would stop at the first zero byte.
    const Case cases[] = {
        {0, ""},
        {1, std::string(1, '\0')},
        {5, std::string("v1.0\0", 5)},
        {14, std::string("v1.03 build66\0", 14)},
        {64, std::string("v1.03 build66\0", 14)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        // Larger than the biggest size passed, so the byte after the written text can be checked
        // in every case.
        char buffer[80];
        std::memset(buffer, '#', sizeof buffer);
        EXPECT_EQ(SDGetVersion(buffer, c.size), SD_API_VERSION);
        EXPECT_EQ(std::string(buffer, c.written.size()), c.written);
        // For size 0 this is the first byte: nothing may be written, not even a terminator.
        EXPECT_EQ(buffer[c.written.size()], '#') << "wrote past the text";
    }
    // A null buffer is accepted and the number is still returned. Its bytes 01, 03 and 0x42, which
    // is 66, match the text v1.03 build66.
    EXPECT_EQ(SDGetVersion(nullptr, 64), 0x01034200u);
}

}  // namespace
