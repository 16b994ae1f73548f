// Virtual ports: the port-name test, and the lookup by virtual-port id over
// the simulated host with the FC library's virtual-port query answered by
// the test library.
#include "coreutil_internal.h"
#include "morix/npivcli.h"

#include "morix/discovery.h"
#include "morix/sdmdevice.h"

#include "bk_test_host.h"
#include "brenik/testing/sd_answers.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>

// The FC library answers every virtual-port query "not supported"; the test
// library counts the queries and, through its given records, answers for
// the port a test names indexes 3 and 7 with a virtual port of that id.
namespace {

constexpr std::array<SD_UINT32, 2> kAnsweredIds = {3, 7};

// Both sides of the name check use this function: the tests hand it to answer_vports_on as the
// source of the answered names, and later call it again to compare with what the lookup returned.
std::array<std::uint8_t, 8> vport_wwpn(SD_UINT32 id) { return bktest::wwn_bytes(0x2A, id); }

using bktest::json;
using brenik::testing::run_in_child;

// Names whose eight bytes are all the character '0', all zero or all 0xFF count as unset and give
// 0. One differing byte is enough for 1, which is why each pattern is repeated with only its last
// byte changed.
TEST(WwpnValid, UnsetNamesAndNamesThatDifferByOneByte) {
    struct Case {
        const char* name;
        std::array<std::uint8_t, 8> wwpn;
        int expected;
    };
    const std::array<std::uint8_t, 8> zeros{}, chars = {'0', '0', '0', '0', '0', '0', '0', '0'},
                                               ones = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    // The array is taken by value, so the shared patterns stay intact for the rows that use them
    // unchanged.
    auto with_last = [](std::array<std::uint8_t, 8> w, std::uint8_t b) {
        w[7] = b;
        return w;
    };
    const Case cases[] = {
        {"eight '0' characters", chars, 0},
        {"eight zero bytes", zeros, 0},
        {"eight 0xFF bytes", ones, 0},
        {"'0' characters, last '1'", with_last(chars, '1'), 1},
        {"zero bytes, last 1", with_last(zeros, 1), 1},
        {"0xFF bytes, last 0xFE", with_last(ones, 0xFE), 1},
        {"'0' characters, last a zero byte", with_last(chars, 0), 1},
        {"a port name", bktest::wwn_bytes(0x21, 5), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IsWwpnValid(c.wwpn.data()), c.expected);
    }
    EXPECT_EQ(IsWwpnValid(nullptr), 0);
}

constexpr std::uint32_t kFirstHost = 1;
constexpr std::uint32_t kSecondHost = 2;

// Each adapter has one function with one physical port, and the two ports differ in host number.
// That gives the tests a second port to query while only the first has answers.
json two_adapter_host() {
    using bktest::adapter;
    using bktest::function;
    using bktest::phys_port;
    return bktest::host(json::array({
        adapter("V1", 0x2261, json::array({function(0x41, 0, 0, json::array({phys_port(kFirstHost)}))})),
        adapter("V2", 0x2281, json::array({function(0x42, 0, 0, json::array({phys_port(kSecondHost)}))})),
    }));
}

class VPortLookupTest : public ::testing::Test {
protected:
    void SetUp() override {
        bksim::clear_injections();
        bksim::reset_state();
        bktest::use_host(two_adapter_host());
    }
    void TearDown() override { bksim::use_default_description(); }
};

// The core-list port of this host number, or null.
SDMDevice* port(std::uint32_t host_no) { return FindSDMAPIAdapterByWWPN(bktest::wwn_bytes(0x21, host_no).data()); }

// The virtual-port queries made while `body` ran.
template <class Body>
int queries_during(Body body) {
    // The counter is shared and keeps counting across calls, so it is zeroed just before the body;
    // queries made while devices were initialized or by an earlier lookup are left out.
    sdanswers::vport_info_calls = 0;
    body();
    return sdanswers::vport_info_calls.load();
}

// With no answers registered the search has no reason to stop early, so it must make
// MORIX_MAX_VPORTS queries before it reports null.
TEST_F(VPortLookupTest, NothingAnsweredAfterEveryIndex) {
    // The device list is process-wide, so the body runs in a child process and leaves nothing
    // behind for the next test. Reaching the final return gives exit code 0; on failure the parent
    // prints the child's stderr.
    const auto result = run_in_child([] {
        CoreInitializeDevices();
        const SDMDevice* first = port(kFirstHost);
        CHILD_CHECK(first != nullptr);
        // A non-null start value makes the null check below meaningful: it passes only if the
        // lookup's result was really assigned.
        VPORT_INFO* info = reinterpret_cast<VPORT_INFO*>(1);
        CHILD_CHECK(queries_during([&] { info = FindVPortByVPortID(first->DeviceNumber, 0); }) == MORIX_MAX_VPORTS);
        CHILD_CHECK(info == nullptr);
        CHILD_CHECK(!sdanswers::uncleared_vport_records);
        return 0;
    });
    EXPECT_EQ(result.exit_code, 0) << result.stderr_text;
}

TEST_F(VPortLookupTest, UnlistedInstanceQueriesNothing) {
    const auto result = run_in_child([] {
        CoreInitializeDevices();
        // One more than the largest DeviceNumber cannot belong to a listed device. With devices
        // numbered 0 and 1, for example, the loop ends with 2.
        std::uint32_t unlisted = 0;
        for (const SDMDevice* d = GetDeviceList()->Head; d != nullptr; d = d->Next)
            unlisted = std::max(unlisted, d->DeviceNumber + 1);
        const SDMDevice* first = port(kFirstHost);
        CHILD_CHECK(first != nullptr);
        // Id 7 is made answerable on a real port first, so a lookup that fell back to another
        // device would show up as a query or a non-null result.
        sdanswers::answer_vports_on(first->DeviceHandle, kAnsweredIds, vport_wwpn);
        VPORT_INFO* info = reinterpret_cast<VPORT_INFO*>(1);
        CHILD_CHECK(queries_during([&] { info = FindVPortByVPortID(unlisted, 7); }) == 0);
        CHILD_CHECK(info == nullptr);
        return 0;
    });
    EXPECT_EQ(result.exit_code, 0) << result.stderr_text;
}

// Checks that a hit ends the search early, that the returned record carries the asked id and name,
// and that answers given for one port are not found through the other.
TEST_F(VPortLookupTest, AnsweredIdsOfTheInstancesOwnPort) {
    const auto result = run_in_child([] {
        CoreInitializeDevices();
        const SDMDevice* first = port(kFirstHost);
        const SDMDevice* second = port(kSecondHost);
        CHILD_CHECK(first != nullptr && second != nullptr);
        sdanswers::answer_vports_on(first->DeviceHandle, kAnsweredIds, vport_wwpn);
        for (const SD_UINT32 id : kAnsweredIds) {
            VPORT_INFO* info = nullptr;
            // Each id is answered at the index of the same value and the search starts at index 0,
            // so id 3 takes 4 queries (0 to 3) and id 7 takes 8.
            CHILD_CHECK(queries_during([&] { info = FindVPortByVPortID(first->DeviceNumber, id); }) ==
                        static_cast<int>(id) + 1);
            CHILD_CHECK(info != nullptr);
            CHILD_CHECK(info->id == id && info->used == 1);
            const auto wwpn = vport_wwpn(id);
            CHILD_CHECK(std::equal(wwpn.begin(), wwpn.end(), info->wwpn));
            // The caller owns a found record and releases it with CoreFree.
            CoreFree(info);
        }
        // An id no index answers, and the same id asked of the other port.
        CHILD_CHECK(FindVPortByVPortID(first->DeviceNumber, 5) == nullptr);
        VPORT_INFO* other = reinterpret_cast<VPORT_INFO*>(1);
        // Answers are tied to the first port's device handle. The second port therefore goes
        // through the full range of indexes for id 7, although the same id was just found on the
        // first.
        CHILD_CHECK(queries_during([&] { other = FindVPortByVPortID(second->DeviceNumber, 7); }) == MORIX_MAX_VPORTS);
        CHILD_CHECK(other == nullptr);
        CHILD_CHECK(!sdanswers::uncleared_vport_records);
        return 0;
    });
    EXPECT_EQ(result.exit_code, 0) << result.stderr_text;
}

}  // namespace
