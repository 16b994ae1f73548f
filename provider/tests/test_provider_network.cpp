// The network test classes (NIC ping, NIC port test), the SR-IOV classes
// and the iSCSI port class through the provider's C tables over the test
// broker, over the real unified API, NIC stand-in and simulated host (the
// iSCSI entries, which the real stack never builds, through the MORIX_*
// test double).
#include "provider_test.h"

#include "bksim/control.h"
#include "bksim/echo.h"
#include "bksim/nic.h"

#include "bk_test_host.h"
#include "echo_session.h"
#include "iscsi_double.h"
#include "iscsi_port.h"
#include "network_tests.h"
#include "nic_test_host.h"
#include "provider_object.h"
#include "sriov.h"

#include "brenik/testing/morix_double.h"
#include "morix/morix_api.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <map>
#include <functional>
#include <string>
#include <vector>

namespace {

using providertest::IscsiDouble;

using providertest::kLogging;
using providertest::log_has;
using providertest::Stand;
using providertest::Value;

// The two test classes have one instance each, and its InstanceID is the class name itself. The
// helpers below rely on that when no other key is given.
constexpr const char* kPing = "BrenikNIC_EthernetPort_Ping_DiagTest";
constexpr const char* kPortTest = "BrenikNIC_EthernetPort_DiagTest";
constexpr const char* kPf = "BrenikNIC_EthernetPort_PhysicalFunction";
constexpr const char* kVf = "BrenikNIC_EthernetPort_VirtualFunction";
constexpr const char* kVport = "BrenikNIC_EthernetPort_VirtualPort";
constexpr const char* kIscsi = "BrenikiSCSI_Port";

// One converged adapter with the NIC functions vmnic4 (VFs of ids 64 and
// 65), vmnic5 (VFs of ids 5, 6 and 7) and vmnic6 (no VFs).
bktest::json nic_host() {
    // The VF ids differ from the positions in their lists (64 is at index 0, 7 at index 2), so
    // code that mixes up index and id gives a wrong key and not an accidental match.
    const bktest::json vfs[] = {
        bktest::json::array({{{"vf_id", 64}, {"vm_name", "vm-a"}},
                             {{"vf_id", 65}, {"vm_name", "vm-b"}, {"driver_version", "2.1"}}}),
        bktest::json::array({{{"vf_id", 5}}, {{"vf_id", 6}}, {{"vf_id", 7}}}),
        bktest::json::array(),
    };
    bktest::json functions = bktest::json::array();
    // Function f becomes vmnic4, vmnic5 or vmnic6 on physical port f and takes the VF list of the
    // same position.
    for (int f = 0; f < 3; ++f)
        functions.push_back(
            bktest::nic_function(0x30, 0, f, "vmnic" + std::to_string(4 + f), {{"physical_port", f}, {"vfs", vfs[f]}}));
    return bktest::host(bktest::json::array({bktest::nic_adapter("CNA0", 0x8020, functions)}));
}

void in_child(const std::function<void()>& body) {
    // Logging is switched on for these tests because many of them prove the reason for a refusal
    // by its log line. The simulated drivers are put in place before the body creates its Stand.
    providertest::in_child(
        nic_host(),
        [&] {
            apitest::use_simulated_nic_drivers();
            body();
        },
        kLogging);
}

// Builds a method call without sending it, so a test can still change it. An empty instance_id
// stands for the class name, and an empty port leaves the argument out altogether, which is not
// the same as passing an empty string.
cmpitest::Request call(Stand& stand, const char* class_name, std::string method, const std::string& port,
                       const std::string& instance_id = {}) {
    cmpitest::Request r = stand.request(class_name, {{"InstanceID", instance_id.empty() ? class_name : instance_id}});
    r.method = std::move(method);
    if (!port.empty()) r.in.push_back({"EthernetPort_InstanceID", Value::string(port)});
    return r;
}

std::uint64_t return_code(const cmpitest::Outcome& outcome) {
    EXPECT_TRUE(outcome.status.ok()) << outcome.status.msg;
    EXPECT_EQ(outcome.data.size(), 1u);
    // All ones in 64 bits cannot come from a uint32 return value, so a call without an answer
    // never matches an expected code by chance.
    if (outcome.data.empty()) return ~0ull;
    EXPECT_EQ(outcome.data[0].type, CMPI_uint32);
    return outcome.data[0].as_unsigned();
}

std::uint64_t invoke(Stand& stand, const char* class_name, const char* method, const std::string& port) {
    return return_code(stand.invoke(call(stand, class_name, method, port)));
}

cmpitest::Instance instance_of(Stand& stand, const char* class_name) {
    const cmpitest::Outcome got = stand.get(stand.request(class_name, {{"InstanceID", class_name}}));
    EXPECT_TRUE(got.status.ok()) << got.status.msg;
    // A failed get yields an instance without properties, so the checks that follow report what
    // they lack instead of reading the front of an empty vector.
    return got.instances.empty() ? cmpitest::Instance{} : got.instances.front();
}

// A property that is not there fails the test and gives all ones, which keeps the rest of the test
// running without a null pointer.
std::uint64_t number(const cmpitest::Instance& instance, const char* name) {
    const Value* v = instance.property(name);
    EXPECT_NE(v, nullptr) << name;
    return v == nullptr ? ~0ull : v->as_unsigned();
}
std::string text(const cmpitest::Instance& instance, const char* name) {
    const Value* v = instance.property(name);
    EXPECT_NE(v, nullptr) << name;
    return v == nullptr ? std::string() : v->text;
}

// Sends a change of the class's single instance. The property list names just the given values;
// with null_list the values are still sent but no list comes with them, which the provider must
// treat as a change of nothing.
cmpitest::Outcome modify(Stand& stand, const char* class_name, std::vector<cmpitest::NamedValue> values,
                         bool null_list = false) {
    cmpitest::Request r = stand.request(class_name, {{"InstanceID", class_name}});
    r.instance.path = r.path;
    if (!null_list) {
        // Setting the optional first makes a list that is present even if it has no names, which
        // differs from a null list.
        r.properties.emplace();
        // The names are copied before the values are moved into the instance below; the other way
        // round there would be nothing left to read.
        for (const cmpitest::NamedValue& v : values) r.properties->push_back(v.name);
    }
    r.instance.properties = std::move(values);
    return stand.broker().modify(providertest::kProvider, r);
}

// ---- The frame of the test classes ----

struct FrameCase {
    const char* name;
    const char* method;
    const char* port;         // null: no argument
    const char* instance_id;  // null: the class name
    // The state of the global diag-mode flag while the call runs. A running test owns this flag,
    // and most methods are refused while it is set.
    bool diag_mode;
    // In these rows 0 means done, 1 a method the class does not know, and 2 a call that was
    // refused or failed.
    std::uint64_t ping, port_test;  // the return value of each class
    const char* log;                // a line the case writes (after the handler name)
};

TEST(NetworkTestFrame, EdgeCasesOfBothClasses) {
    // Where the two columns differ, the classes differ: the ping finds its port in any case of
    // letters while the port test does not, and StopPortTest is unknown to the ping (1) but known
    // to the port test, which refuses it with no test running (2).
    const FrameCase cases[] = {
        {"capitals", "RESETTODEFAULTSETTINGS", "vmnic4", nullptr, false, 0, 0, ": RESET_TO_DEFAULT_SETTINGS"},
        // The port test binds the name as given, which the API opens only
        // in the tree's own case.
        {"port in other case", "ResetToDefaultSettings", "VMNIC4", nullptr, false, 0, 2,
         ": EthernetPort_InstanceID=VMNIC4"},
        {"unknown method", "Nothing", "vmnic4", nullptr, false, 1, 1, nullptr},
        {"no port argument", "ResetToDefaultSettings", nullptr, nullptr, false, 2, 2,
         ": Error: Missing required argument [EthernetPort_InstanceID]!"},
        {"in diag mode", "ResetToDefaultSettings", "vmnic4", nullptr, true, 2, 2,
         ": Error: Operation failed because, the system is in diag mode"},
        {"not in diag mode", "StopPortTest", "vmnic4", nullptr, false, 1, 2,
         ": Error: Operation failed because, the system is NOT in diag mode"},
        {"other InstanceID", "ResetToDefaultSettings", "vmnic4", "Other", false, 2, 2,
         ": Error: No matching instance found, KeyValue=Other!"},
        {"no such port", "ResetToDefaultSettings", "vmnic9", nullptr, false, 2, 2,
         ": Error: No matching instance found, KeyValue=vmnic9!"},
    };
    in_child([&] {
        Stand stand;
        // The same table runs over both classes. The handler name goes with each because their log
        // lines start with it, so a line of the first class cannot satisfy a check of the second.
        for (const auto& [class_name, handler] : {std::pair{kPing, "invokeMethod_Ethernet_Port_Ping_DiagTest"},
                                                  std::pair{kPortTest, "invokeMethod_Ethernet_Port_DiagTest"}}) {
            SCOPED_TRACE(class_name);
            const cmpitest::Outcome names = stand.names(class_name);
            const cmpitest::Outcome all = stand.instances(class_name);
            ASSERT_EQ(names.paths.size(), 1u);
            ASSERT_EQ(all.instances.size(), 1u);
            EXPECT_EQ(names.paths[0].key("InstanceID")->text, class_name);
            EXPECT_EQ(text(all.instances[0], "InstanceID"), class_name);
            std::string lower = class_name;
            // std::tolower needs a value that fits an unsigned char, hence the inner cast.
            for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            EXPECT_TRUE(stand.get(stand.request(class_name, {{"InstanceID", lower}})).status.ok());
            EXPECT_EQ(stand.get(stand.request(class_name, {{"InstanceID", "x"}})).status.rc, CMPI_RC_ERR_NOT_FOUND);
            for (const FrameCase& c : cases) {
                SCOPED_TRACE(c.name);
                // The flag is set directly, without starting a test, and cleared after the call so
                // that the next row starts from the idle state.
                g_bInDiagMode = c.diag_mode;
                // The std::string makes this a comparison of the text; two plain char pointers
                // would compare addresses.
                const std::uint64_t expected = class_name == std::string(kPing) ? c.ping : c.port_test;
                EXPECT_EQ(return_code(stand.invoke(call(stand, class_name, c.method, c.port ? c.port : "",
                                                        c.instance_id ? c.instance_id : ""))),
                          expected);
                g_bInDiagMode = false;
                // A method the class does not know is answered with 1 before the logged check is
                // reached, so the ping has no such line for StopPortTest and the check is left
                // out.
                if (c.log != nullptr && expected != 1) { EXPECT_TRUE(log_has(std::string(handler) + c.log)); }
            }
            // A numeric key: the request ends without a return value.
            cmpitest::Request numeric = call(stand, class_name, "ResetToDefaultSettings", "vmnic4");
            // The key keeps its name but changes its type. The handler logs the type and ends
            // without return data, which is why return_code(), which insists on one value, is not
            // used here.
            numeric.path.keys[0].value = Value::uint32(7);
            EXPECT_TRUE(stand.invoke(numeric).data.empty());
            EXPECT_TRUE(log_has(std::string(handler) + ": Error invalid key data type, keyData.type="));
        }
    });
}

// ---- The NIC ping ----

// The echo responder's session, noting the diag-mode flag at each send.
class FlagWatchingSession final : public morix::seams::PingSession {
public:
    // The session takes both references from the test, so the options and the vector must outlive
    // each session the factory makes.
    FlagWatchingSession(apitest::EchoOptions& options, std::vector<bool>& seen) : inner_(options), seen_(seen) {}
    int set_ttl(int ttl) override { return inner_.set_ttl(ttl); }
    int set_family(int family) override { return inner_.set_family(family); }
    int set_device(const char* device) override { return inner_.set_device(device); }
    int add_host(const char* host) override { return inner_.add_host(host); }
    int send() override {
        // The flag is read before the packet goes out, so the vector gets one entry for each round
        // and shows whether the run held the flag all the way through.
        seen_.push_back(g_bInDiagMode.load());
        return inner_.send();
    }
    std::vector<morix::seams::PingTarget> targets() override { return inner_.targets(); }
    std::string error() override { return inner_.error(); }

private:
    apitest::EchoSession inner_;
    std::vector<bool>& seen_;
};

TEST(NicPing, SettingsRunAndResultsOnTheVirtualClock) {
    in_child([] {
        Stand stand;
        cmpitest::Instance fresh = instance_of(stand, kPing);
        EXPECT_EQ(number(fresh, "opt_count"), 0u);
        EXPECT_EQ(number(fresh, "packets_transmitted"), 0u);
        EXPECT_EQ(text(fresh, "overall_status"),
                  "\n---  ping statistics ---\n0 packets transmitted, 0 received, 0.00% packet loss, time 0.0ms\n"
                  "\nrtt min/avg/max/sdev = 0.000/0.000/0.000/0.000 ms\n");
        // With no rounds run the per-round arrays are left out of the instance; they are not sent
        // as empty arrays.
        for (const char* array : {"data_len", "sequence", "receive_ttl", "latency", "status"})
            EXPECT_EQ(fresh.property(array), nullptr) << array;
        // A null property list changes nothing.
        EXPECT_TRUE(modify(stand, kPing, {{"opt_count", Value::uint32(9)}}, true).status.ok());
        EXPECT_EQ(number(instance_of(stand, kPing), "opt_count"), 0u);

        apitest::EchoResponder responder;
        std::vector<bool> flag_at_sends;
        // The factory captures the responder and the vector by reference. Sessions come and go
        // with the runs, while the send count and the chosen device stay in the responder's
        // options for the checks below.
        morix::seams::set_ping_factory(
            [&] { return std::make_unique<FlagWatchingSession>(responder.options, flag_at_sends); });
        // The latencies are used in turn: rounds 1 to 3 take 10, 20 and 1500 ms, round 4 is lost,
        // and round 5 takes the second value again, 20 ms. Round 3 is too slow to count, so three
        // replies remain.
        bksim::set_echo_target("10.0.0.9", {.latency_ms = {10.0, 20.0, 1500.0}, .ttl = 61, .lost = {4}});
        ASSERT_TRUE(modify(stand, kPing,
                           {{"opt_addrfamily", Value::integer(CMPI_uint8, 4)},
                            {"opt_count", Value::uint32(5)},
                            {"interval", Value::uint32(2)},
                            {"IpAddressToPing", Value::string("10.0.0.9")},
                            {"send_ttl", Value::uint32(64)}})
                        .status.ok());
        EXPECT_TRUE(log_has("setInstance_Ethernet_Port_Ping_DiagTest: sIpAddressToPing = 10.0.0.9"));
        const std::int64_t start = brenik::timeseam::now_ns();
        std::uint64_t answer = 0;
        {
            // The run waits between its rounds on the virtual clock, which the follower moves on.
            // Its scope ends with the call, before the elapsed time is taken.
            const brenik::testing::ClockFollower follow;
            answer = invoke(stand, kPing, "RunDiagTest", "VMNIC4");
        }
        EXPECT_EQ(answer, 0u);
        // Five rounds two seconds apart: the last starts at 8 s.
        const std::int64_t elapsed_ms = (brenik::timeseam::now_ns() - start) / 1'000'000;
        // Five rounds have four gaps of 2 s, which gives 8000 ms plus the last reply. The upper
        // bound is below 10 s, so a wait after the last round would be noticed.
        EXPECT_GE(elapsed_ms, 8000);
        EXPECT_LT(elapsed_ms, 9100);
        EXPECT_FALSE(g_bInDiagMode.load());
        EXPECT_EQ(flag_at_sends, std::vector<bool>(5, true));  // set while it pings
        EXPECT_EQ(responder.options.device, "vmnic4");  // as the tree spells it

        const cmpitest::Instance ran = instance_of(stand, kPing);
        EXPECT_EQ(number(ran, "packets_transmitted"), 5u);
        EXPECT_EQ(number(ran, "packets_received"), 3u);
        const Value* sequence = ran.property("sequence");
        ASSERT_NE(sequence, nullptr);
        // The arrays have one element for each round sent, not for each reply, so the same index
        // means the same round in all of them.
        ASSERT_EQ(sequence->elements.size(), 5u);
        for (std::uint32_t i = 0; i < 5; ++i) EXPECT_EQ(sequence->elements[i].as_unsigned(), i + 1);
        const Value* latency = ran.property("latency");
        ASSERT_NE(latency, nullptr);
        EXPECT_DOUBLE_EQ(latency->elements[0].real, 10.0);
        // A round without a usable reply keeps its place with zeros. Leaving it out would shift
        // the later rounds, and round 5 would no longer be at index 4.
        EXPECT_DOUBLE_EQ(latency->elements[2].real, 0.0);  // 1.5 s: timed out
        EXPECT_DOUBLE_EQ(latency->elements[3].real, 0.0);  // lost
        EXPECT_DOUBLE_EQ(latency->elements[4].real, 20.0);
        EXPECT_EQ(ran.property("receive_ttl")->elements[0].as_unsigned(), 61u);
        EXPECT_EQ(ran.property("data_len")->elements[1].as_unsigned(), 56u);
        EXPECT_EQ(ran.property("data_len")->elements[3].as_unsigned(), 0u);
        EXPECT_EQ(ran.property("status")->elements[0].text,
                  "56 bytes from 10.0.0.9 (10.0.0.9): icmp_seq=1 ttl=61 time=10.00 ms\n");
        // Two of five rounds failed, hence 40 %. The time is the sum of the replies, 10 + 20 + 20
        // = 50 ms, and not the 8 s of the run; the mean is 50 / 3 = 16.667. The deviation divides
        // by one less than the count: the squares sum to 66.67, half of that is 33.33, and its
        // root is 5.774.
        EXPECT_EQ(text(ran, "overall_status"),
                  "\n--- 10.0.0.9 ping statistics ---\n5 packets transmitted, 3 received, 40.00% packet loss, time "
                  "50.0ms\n\nrtt min/avg/max/sdev = 10.000/16.667/20.000/5.774 ms\n");

        // Refused while a port test holds the flag: the results stay.
        g_bInDiagMode = true;
        EXPECT_EQ(invoke(stand, kPing, "RunDiagTest", "vmnic4"), 2u);
        g_bInDiagMode = false;
        EXPECT_EQ(number(instance_of(stand, kPing), "packets_transmitted"), 5u);

        // A round count the ping cannot take: nothing sent, results kept.
        const int sends = responder.options.sends;
        // The count is the largest uint32. Storing it succeeds; the value is refused only when the
        // test is run.
        ASSERT_TRUE(modify(stand, kPing, {{"opt_count", Value::uint32(4294967295u)}}).status.ok());
        EXPECT_EQ(invoke(stand, kPing, "RunDiagTest", "vmnic4"), 2u);
        EXPECT_EQ(responder.options.sends, sends);
        EXPECT_TRUE(log_has("opt_count=4294967295"));
        EXPECT_EQ(number(instance_of(stand, kPing), "packets_transmitted"), 5u);

        // Addresses of 200 and 1,000 characters keep their first 127.
        for (const std::size_t length : {200u, 1000u}) {
            ASSERT_TRUE(modify(stand, kPing, {{"IpAddressToPing", Value::string(std::string(length, 'a'))}}).status.ok());
            EXPECT_EQ(text(instance_of(stand, kPing), "IpAddressToPing"), std::string(127, 'a'));
        }

        // The reset names any existing port and empties everything.
        EXPECT_EQ(invoke(stand, kPing, "ResetToDefaultSettings", "vmnic5"), 0u);
        const cmpitest::Instance reset = instance_of(stand, kPing);
        EXPECT_EQ(number(reset, "opt_count"), 0u);
        // The count is back at 0, so the arrays disappear again as in a fresh instance, and no
        // round of the earlier run shows through.
        EXPECT_EQ(reset.property("status"), nullptr);
    });
}

// ---- The NIC port test ----

TEST(NicPortTest, CycleStatesAndParameters) {
    in_child([] {
        Stand stand;
        // Before any reset: the empty interface name opens no port.
        EXPECT_EQ(invoke(stand, kPortTest, "StartPortTest", "vmnic4"), 2u);
        EXPECT_FALSE(g_bInDiagMode.load());
        EXPECT_EQ(invoke(stand, kPortTest, "GetPortTestStatus", "vmnic4"), 2u);
        EXPECT_EQ(invoke(stand, kPortTest, "StopPortTest", "vmnic4"), 2u);

        // The refused reset must not leave the name behind: the next line finds the binding empty,
        // just as before the call.
        EXPECT_EQ(invoke(stand, kPortTest, "ResetToDefaultSettings", "VMNIC5"), 2u);  // bound as spelled: no port
        EXPECT_STREQ(gEthernet_Port_DiagTest.bound_port(), "");
        EXPECT_EQ(invoke(stand, kPortTest, "ResetToDefaultSettings", "vmnic5"), 0u);
        EXPECT_STREQ(gEthernet_Port_DiagTest.bound_port(), "vmnic5");
        cmpitest::Instance bound = instance_of(stand, kPortTest);
        // A successful reset fills in what the port can do and clears the parameters, apart from
        // the frames per loop, which start at 1.
        EXPECT_EQ(number(bound, "SupportedTestIDMap"), 3u);
        EXPECT_EQ(number(bound, "FramesPerLoop"), 1u);
        for (const char* name : {"PatternID", "Size", "TestID", "LoopCount", "PingCount", "Timeout", "TTL"})
            EXPECT_EQ(number(bound, name), 0u) << name;
        EXPECT_EQ(text(bound, "TargetAddress"), "");

        // Both views of the same bytes: the later property wins.
        ASSERT_TRUE(modify(stand, kPortTest,
                           {{"LoopCount", Value::uint32(3)},
                            {"PingCount", Value::uint32(4)},
                            {"TestID", Value::uint32(1)},
                            {"TargetAddress", Value::string("10.1.2.3")}})
                        .status.ok());
        cmpitest::Instance set = instance_of(stand, kPortTest);
        EXPECT_EQ(number(set, "LoopCount"), 4u);
        EXPECT_EQ(number(set, "PingCount"), 4u);
        EXPECT_EQ(text(set, "TargetAddress"), "10.1.2.3");
        EXPECT_EQ(number(set, "Size"), 0x0302010Au);

        // The script gives one loop for each letter, and the counters below show one pass, one
        // failure and one timeout. It is set for vmnic5, so a run on the port named in the call
        // would not produce these counts.
        bksim::script_nic_port_test("vmnic5", "pft");
        EXPECT_EQ(invoke(stand, kPortTest, "StartPortTest", "vmnic4"), 0u);  // runs on the bound port
        // Unlike the ping, which returns when it is finished, a port test goes on after the start
        // has answered, so the flag must stay set.
        EXPECT_TRUE(g_bInDiagMode.load());
        // The handle is noted so that the refused second start can be shown to leave the running
        // test alone.
        const std::uint32_t handle = gEthernet_Port_DiagTest.handle();
        EXPECT_NE(handle, BrenikEthernet_Port_DiagTest::kNoTest);
        EXPECT_EQ(invoke(stand, kPortTest, "StartPortTest", "vmnic4"), 2u);
        EXPECT_EQ(gEthernet_Port_DiagTest.handle(), handle);
        // A reset would bind another port under the running test, so it is refused as well until
        // the test is destroyed.
        EXPECT_EQ(invoke(stand, kPortTest, "ResetToDefaultSettings", "vmnic4"), 2u);

        // The clock is moved by exactly three loop lengths, so all three scripted loops are
        // complete when the status is asked for.
        brenik::testing::run_clock_for(std::chrono::milliseconds(3 * bksim::kNicTestLoopMs));
        const cmpitest::Outcome status = stand.invoke(call(stand, kPortTest, "GetPortTestStatus", "vmnic4"));
        EXPECT_EQ(return_code(status), 0u);
        std::map<std::string, std::uint64_t> out;
        // The output arguments are gathered by name, so their order does not matter. One that was
        // not sent reads as 0 in the map and fails the checks for 1.
        for (const cmpitest::NamedValue& v : status.out) out[v.name] = v.value.as_unsigned();
        EXPECT_EQ(out["TestID"], 1u);
        EXPECT_EQ(out["Passed"], 1u);
        EXPECT_EQ(out["Failed"], 1u);
        EXPECT_EQ(out["Timeouts"], 1u);
        EXPECT_EQ(out["Status"], 1u);

        EXPECT_EQ(invoke(stand, kPortTest, "StopPortTest", "vmnic4"), 0u);
        // Stopping ends the loops but keeps the handle, so the flag stays set; it is the destroy
        // call that gives both up.
        EXPECT_TRUE(g_bInDiagMode.load());
        EXPECT_EQ(invoke(stand, kPortTest, "DestroyPortTest", "vmnic4"), 0u);
        EXPECT_FALSE(g_bInDiagMode.load());
        EXPECT_EQ(gEthernet_Port_DiagTest.handle(), BrenikEthernet_Port_DiagTest::kNoTest);
        // Destroying a test ends only the run: the bound port and the parameters remain, and
        // another start needs no new reset.
        EXPECT_STREQ(gEthernet_Port_DiagTest.bound_port(), "vmnic5");
        EXPECT_EQ(number(instance_of(stand, kPortTest), "PingCount"), 4u);
        // A new start is allowed; the unified API's failures answer 2.
        bksim::inject_nic_status("cnaStartPortTest", {}, 5);
        EXPECT_EQ(invoke(stand, kPortTest, "StartPortTest", "vmnic4"), 2u);
        EXPECT_FALSE(g_bInDiagMode.load());
        // The reset had a port bound before. When the query of its capabilities fails the binding
        // is emptied, so a later start cannot run on a port whose reset did not finish.
        bksim::inject_nic_status("cnaGetPortTestCapabilities", {}, 5);
        EXPECT_EQ(invoke(stand, kPortTest, "ResetToDefaultSettings", "vmnic4"), 2u);
        EXPECT_STREQ(gEthernet_Port_DiagTest.bound_port(), "");
        ASSERT_EQ(invoke(stand, kPortTest, "ResetToDefaultSettings", "vmnic4"), 0u);
        ASSERT_EQ(invoke(stand, kPortTest, "StartPortTest", "vmnic4"), 0u);
        // When the destroy fails the test still exists, so the flag must stay set. The injected
        // status was for one call, and the second attempt succeeds.
        bksim::inject_nic_status("cnaDestroyPortTest", {}, 5);
        EXPECT_EQ(invoke(stand, kPortTest, "DestroyPortTest", "vmnic4"), 2u);
        EXPECT_TRUE(g_bInDiagMode.load());
        EXPECT_EQ(invoke(stand, kPortTest, "DestroyPortTest", "vmnic4"), 0u);
    });
}

TEST(NicPortTest, ATestRunningAtUnloadIsStoppedAndReleasedFirst) {
    // The cleanup is run with a stop that works and one that fails, since the test must be
    // released in either case.
    for (const bool stop_fails : {false, true}) {
        SCOPED_TRACE(stop_fails);
        in_child([&] {
            std::vector<bksim::NicJournalEntry> calls;
            {
                // The inner block ends the Stand's life, and with it the provider is cleaned up
                // while the port test is still running.
                Stand stand;
                ASSERT_EQ(invoke(stand, kPortTest, "ResetToDefaultSettings", "vmnic4"), 0u);
                ASSERT_EQ(invoke(stand, kPortTest, "StartPortTest", "vmnic4"), 0u);
                if (stop_fails) bksim::inject_nic_status("cnaStopPortTest", {}, 5);
                // The journal starts only now, so the calls of the reset and the start do not show
                // up among those of the cleanup.
                bksim::start_journal();
            }
            (void)bksim::stop_journal();
            calls = bksim::nic_journal();
            std::vector<std::string> tests;
            // The cleanup may make other calls too; just those with PortTest in their name matter
            // for the order.
            for (const auto& c : calls)
                if (c.call.find("PortTest") != std::string::npos) tests.push_back(c.call);
            // The stop comes before the destroy, and a stop that fails does not keep the destroy
            // from being called.
            EXPECT_EQ(tests, (std::vector<std::string>{"cnaStopPortTest", "cnaDestroyPortTest"}));
            EXPECT_FALSE(g_bInDiagMode.load());
            EXPECT_EQ(gEthernet_Port_DiagTest.handle(), BrenikEthernet_Port_DiagTest::kNoTest);
            if (stop_fails) { EXPECT_TRUE(log_has("ReleaseAtCleanup: MORIX_StopPortTest returned 5")); }
        });
    }
}

// ---- SR-IOV ----

std::vector<std::string> keys_of(const cmpitest::Outcome& outcome, const char* key = "InstanceID") {
    std::vector<std::string> keys;
    for (const cmpitest::Instance& instance : outcome.instances) keys.push_back(instance.property(key)->text);
    for (const cmpitest::Path& path : outcome.paths) keys.push_back(path.key(key) ? path.key(key)->text : "-");
    return keys;
}

cmpitest::Outcome get(Stand& stand, const char* class_name, const std::string& key) {
    return stand.get(stand.request(class_name, {{"InstanceID", key}}));
}

TEST(Sriov, FunctionsAndVportsFromEnumerationAndGet) {
    in_child([] {
        Stand stand;
        EXPECT_EQ(keys_of(stand.names(kPf)), (std::vector<std::string>{"vmnic4", "vmnic5", "vmnic6"}));
        const cmpitest::Outcome pfs = stand.instances(kPf);
        ASSERT_EQ(pfs.instances.size(), 3u);
        EXPECT_EQ(number(pfs.instances[0], "num_active_vfs"), 2u);
        EXPECT_EQ(number(pfs.instances[1], "num_active_vfs"), 3u);
        EXPECT_EQ(number(pfs.instances[2], "num_active_vfs"), 0u);
        EXPECT_EQ(number(pfs.instances[0], "sw_sriov_support"), 1u);
        EXPECT_EQ(number(pfs.instances[0], "hw_num_max_vfs"), 8u);

        // A VF key is the port name, the index in the port's list and the VF id, joined by "##".
        // The VF with id 65 is second on vmnic4, hence vmnic4##1##65.
        const std::vector<std::string> vf_keys{"vmnic4##0##64", "vmnic4##1##65", "vmnic5##0##5", "vmnic5##1##6",
                                               "vmnic5##2##7"};
        EXPECT_EQ(keys_of(stand.names(kVf)), vf_keys);
        const cmpitest::Outcome vfs = stand.instances(kVf);
        EXPECT_EQ(keys_of(vfs), vf_keys);
        ASSERT_EQ(vfs.instances.size(), 5u);
        // The second entry is used because it is the one with a driver version of its own, and its
        // index 1 differs from its id 65.
        const cmpitest::Instance& vf = vfs.instances[1];
        EXPECT_EQ(text(vf, "PFInstanceID"), "vmnic4");
        EXPECT_EQ(text(vf, "vm_name"), "vm-b");
        EXPECT_EQ(text(vf, "vf_drv_version"), "2.1");
        EXPECT_EQ(number(vf, "vf_id"), 65u);
        EXPECT_EQ(text(vf, "current_mac"), "00:0E:1E:30:00:02");

        // A vport key adds the vport id as a fourth part. The function's own vport is number 0
        // with index -1 and the id 4294967295, which is -1 as a uint32; each VF's vport is its
        // index plus one. Three functions and five VFs give eight keys.
        const std::vector<std::string> vport_keys{"vmnic4##-1##4294967295##0", "vmnic4##0##64##1",
                                                  "vmnic4##1##65##2",          "vmnic5##-1##4294967295##0",
                                                  "vmnic5##0##5##1",           "vmnic5##1##6##2",
                                                  "vmnic5##2##7##3",           "vmnic6##-1##4294967295##0"};
        EXPECT_EQ(keys_of(stand.names(kVport)), vport_keys);
        const cmpitest::Outcome vports = stand.instances(kVport);
        EXPECT_EQ(keys_of(vports), vport_keys);
        ASSERT_EQ(vports.instances.size(), 8u);
        // The vport of the physical function belongs to no VF, so the property is left out and not
        // sent as an empty text.
        EXPECT_EQ(vports.instances[0].property("VFInstanceID"), nullptr);
        EXPECT_EQ(text(vports.instances[6], "VFInstanceID"), "vmnic5##2##7");
        EXPECT_EQ(text(vports.instances[6], "PFInstanceID"), "vmnic5");
        EXPECT_EQ(number(vports.instances[6], "attached_func_id"), 7u);
        EXPECT_EQ(number(vports.instances[6], "mtu"), 1500u);

        // Gets: the physical function by its name in any case, a VF and a
        // vport by their keys.
        const cmpitest::Outcome pf = get(stand, kPf, "VMNIC5");
        ASSERT_EQ(pf.instances.size(), 1u);
        EXPECT_EQ(text(pf.instances[0], "InstanceID"), "vmnic5");
        const cmpitest::Outcome no_pf = get(stand, kPf, "vmnic9");
        EXPECT_EQ(no_pf.status.rc, CMPI_RC_ERR_NOT_FOUND);
        EXPECT_EQ(no_pf.status.msg, "vmnic9");
        EXPECT_TRUE(log_has("getInstance_EthernetPort_Phy_Func: Error no matching instance found, KeyValue=vmnic9!"));
        const cmpitest::Outcome vport = get(stand, kVport, "vmnic5##2##7##3");
        ASSERT_EQ(vport.instances.size(), 1u);
        EXPECT_EQ(text(vport.instances[0], "VFInstanceID"), "vmnic5##2##7");

        // A VF whose query fails is left out with its index; so is a
        // function whose vport query fails, and a port whose PF query fails.
        bksim::inject_nic_status("cnaSRIOVGetVfInfo", {std::nullopt, "vmnic5"}, 5, 1, 1);
        EXPECT_EQ(keys_of(stand.names(kVf)),
                  (std::vector<std::string>{"vmnic4##0##64", "vmnic4##1##65", "vmnic5##0##5", "vmnic5##2##7"}));
        // One query fails on vmnic4, the one for the function's own vport, so just the entry with
        // index -1 is gone there. On vmnic5 the query of the function itself fails, and without it
        // none of its vports can be listed.
        bksim::inject_nic_status("cnaSRIOVGetVPortInfo", {std::nullopt, "vmnic4"}, 5, 1);
        bksim::inject_nic_status("cnaSRIOVGetPfInfo", {std::nullopt, "vmnic5"}, 5, 1);
        EXPECT_EQ(keys_of(stand.names(kVport)),
                  (std::vector<std::string>{"vmnic4##0##64##1", "vmnic4##1##65##2", "vmnic6##-1##4294967295##0"}));
    });
}

struct KeyCase {
    // The key as a client would send it. A match must come back under the spelling the provider
    // builds itself, so the second member may differ from this one.
    const char* key;
    const char* found;  // the InstanceID answered, null for none
};

TEST(Sriov, VfAndVportKeysByTable) {
    // Name, index and id must all fit the same VF. The index finds it and the id has to agree, so
    // a key kept from an earlier setup does not reach whichever VF now has that index.
    const KeyCase vf_cases[] = {
        {"vmnic4##1##65", "vmnic4##1##65"},
        {"VMNIC4##1##65", "vmnic4##1##65"},   // the name in other case
        {"vmnic4##2##65", nullptr},           // index beyond the active VFs
        {"vmnic4##x##65", nullptr},           // index not a number
        {"vmnic4##1##64", nullptr},           // another VF's id
        {"vmnic4##1##65##3", "vmnic4##1##65"},  // a third "##": the id part reads 65
        {"vmnic4##1", nullptr},
        {"", nullptr},
        {"##", nullptr},
        {"####", nullptr},
    };
    // For a vport it is the name, the index and the vport id that decide. The VF id is not
    // compared but copied into the answer, as the row with 99 shows.
    const KeyCase vport_cases[] = {
        {"vmnic5##2##7##3", "vmnic5##2##7##3"},
        {"vmnic5##2##99##3", "vmnic5##2##99##3"},  // the key's VF id is kept
        {"vmnic6##-1##4294967295##0", "vmnic6##-1##4294967295##0"},
        {"vmnic6##a##b##0", "vmnic6##-1##4294967295##0"},  // not numbers: the PF's vport
        {"VMNIC5##2##7##3", "vmnic5##2##7##3"},
        {"vmnic5##2##7##4", nullptr},  // another vport id
        {"vmnic5##2##7", nullptr},     // two separators
        {"######", nullptr},
    };
    in_child([&] {
        Stand stand;
        for (const KeyCase& c : vf_cases) {
            SCOPED_TRACE(c.key);
            const cmpitest::Outcome got = get(stand, kVf, c.key);
            // An unknown VF answers with a good status and no instance, while an unknown vport
            // below answers not found. Clients see this difference, so both forms are fixed here.
            EXPECT_TRUE(got.status.ok());  // no match is no status
            if (c.found == nullptr) {
                EXPECT_TRUE(got.instances.empty());
                continue;
            }
            ASSERT_EQ(got.instances.size(), 1u);
            EXPECT_EQ(text(got.instances[0], "InstanceID"), c.found);
        }
        for (const KeyCase& c : vport_cases) {
            SCOPED_TRACE(c.key);
            const cmpitest::Outcome got = get(stand, kVport, c.key);
            if (c.found == nullptr) {
                EXPECT_EQ(got.status.rc, CMPI_RC_ERR_NOT_FOUND);
                continue;
            }
            ASSERT_EQ(got.instances.size(), 1u);
            EXPECT_EQ(text(got.instances[0], "InstanceID"), c.found);
        }
        EXPECT_TRUE(log_has("makeVirFuncFromKeyString() : sscanf returned 1"));
        EXPECT_TRUE(log_has("makeVportFromKeyString() : sscanf returned 2"));
        // Keys of 4,096 characters match nothing.
        EXPECT_TRUE(get(stand, kVf, std::string(4096, 'v')).instances.empty());
        EXPECT_TRUE(get(stand, kVf, "vmnic4##1##" + std::string(4096, '6')).instances.empty());
        EXPECT_EQ(get(stand, kVport, std::string(4096, '#')).status.rc, CMPI_RC_ERR_NOT_FOUND);
    });
}

cmpitest::Request vf_method(Stand& stand, const std::string& key, std::string method,
                            std::vector<cmpitest::NamedValue> in) {
    // The path carries the parent's name beside the VF's own key, as a full object path of this
    // class does.
    cmpitest::Request r = stand.request(kVf, {{"InstanceID", key}, {"PFInstanceID", "vmnic4"}});
    r.method = std::move(method);
    r.in = std::move(in);
    return r;
}

TEST(Sriov, VfSettingsReachTheModelForANewProcess) {
    // The process id in the name keeps test runs at the same time apart. Both halves of the test
    // use this root, so what the first stores is there for the second.
    const std::string root = brenik::paths::resolve("/test-roots/sriov-" + std::to_string(::getpid()));
    apitest::on_host_in(root, nic_host(), true, [&] {
        providertest::prepare_root(kLogging);
        apitest::use_simulated_nic_drivers();
        Stand stand;
        const auto run = [&](const std::string& key, const char* method, std::vector<cmpitest::NamedValue> in) {
            return return_code(stand.invoke(vf_method(stand, key, method, std::move(in))));
        };
        const std::vector<bksim::NicJournalEntry> calls = apitest::nic_calls("cnaSRIOVSetVfPortVlanId", [&] {
            // Port name and method are both given in another case of letters. The journal then
            // shows that the API receives the name from the tree and not the one from the key.
            EXPECT_EQ(run("VMNIC4##1##65", "setvfportvlanid", {{"vlanId", Value::uint32(12)}}), 0u);
        });
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].if_name, "vmnic4");  // as the tree spells it
        EXPECT_EQ(run("vmnic4##1##65", "SetVfAntiMacSpoofChk", {{"mac_spoof_status", Value::uint32(1)}}), 0u);
        // A null argument counts as one that was not given. With only the maximum set the call is
        // accepted, and the second half of the test finds the minimum at 0.
        EXPECT_EQ(run("vmnic4##1##65", "SetVfBandwidth",
                      {{"min_bw", Value::null_of(CMPI_uint32)}, {"max_bw", Value::uint32(80)}}),
                  0u);
        // The last field has a single digit; it is stored as the byte 05, which the second half
        // reads back as two digits.
        EXPECT_EQ(run("vmnic4##1##65", "SetVfMacAddress", {{"mac_address", Value::string("02:1b:21:0a:ff:5")}}), 0u);
        // Refusals.
        EXPECT_EQ(run("vmnic4##1##65", "SetVfBandwidth",
                      {{"min_bw", Value::null_of(CMPI_uint32)}, {"max_bw", Value::null_of(CMPI_uint32)}}),
                  2u);
        EXPECT_TRUE(log_has("invokeMethod_EthernetPort_VirFunc: Error: Missing required arguments!"));
        // Five fields are too few and seven too many. The text is there but cannot be used, and
        // the log names it mac_address2 to tell this apart from an argument that was not given.
        for (const char* mac : {"02:1b:21:0a:ff", "02:1b:21:0a:ff:05:07"}) {
            EXPECT_EQ(run("vmnic4##1##65", "SetVfMacAddress", {{"mac_address", Value::string(mac)}}), 2u) << mac;
        }
        EXPECT_TRUE(log_has("Missing required argument [mac_address2]!"));
        EXPECT_EQ(run("vmnic4##1##65", "SetVfMacAddress", {{"mac_address", Value::null_of(CMPI_string)}}), 2u);
        EXPECT_TRUE(log_has("Missing required argument [mac_address]!"));
        // The id 64 belongs to index 0, so this key fits no VF and the setting must not fall to
        // the VF at index 1.
        EXPECT_EQ(run("vmnic4##1##64", "SetVfPortVlanId", {{"vlanId", Value::uint32(3)}}), 2u);
        EXPECT_TRUE(log_has("No matching instance found, KeyValue=vmnic4##1##64!"));
        EXPECT_EQ(run("vmnic4##1##65", "SetNothing", {}), 1u);
        // Each of the four setters is made to fail once. The calls below are valid in themselves,
        // so the answer 2 can come only from the API's status 9.
        for (const char* call : {"cnaSRIOVSetVfPortVlanId", "cnaSRIOVSetVfAntiMacSpoofChk", "cnaSRIOVSetVfBandwidth",
                                 "cnaSRIOVSetVfMacAddress"})
            bksim::inject_nic_status(call, {}, 9);
        EXPECT_EQ(run("vmnic4##1##65", "SetVfPortVlanId", {{"vlanId", Value::uint32(3)}}), 2u);
        EXPECT_EQ(run("vmnic4##1##65", "SetVfAntiMacSpoofChk", {{"mac_spoof_status", Value::uint32(0)}}), 2u);
        EXPECT_EQ(run("vmnic4##1##65", "SetVfBandwidth", {{"min_bw", Value::uint32(1)}}), 2u);
        EXPECT_EQ(run("vmnic4##1##65", "SetVfMacAddress", {{"mac_address", Value::string("1:2:3:4:5:6")}}), 2u);
        EXPECT_TRUE(log_has("Failed to update configuration, ErrorCode=9!"));
    });
    // The second run uses the same root and passes false, so the state is kept. It reads the
    // settings back from what was stored and not from memory of the first run.
    apitest::on_host_in(root, nic_host(), false, [&] {
        providertest::prepare_root(kLogging);
        apitest::use_simulated_nic_drivers();
        Stand stand;
        const cmpitest::Outcome got = get(stand, kVf, "vmnic4##1##65");
        ASSERT_EQ(got.instances.size(), 1u);
        const cmpitest::Instance& vf = got.instances[0];
        // These are the values of the accepted calls. The refused ones tried VLAN 3, spoof check
        // 0, a minimum of 1 and another address, and none of those may show here.
        EXPECT_EQ(number(vf, "vlan_id"), 12u);
        EXPECT_EQ(number(vf, "anti_mac_spoof"), 1u);
        EXPECT_EQ(number(vf, "bandwidth_min"), 0u);
        EXPECT_EQ(number(vf, "bandwidth_max"), 80u);
        EXPECT_EQ(text(vf, "current_mac"), "02:1B:21:0A:FF:05");
    });
}

TEST(Sriov, MacTextsAndKeyBuilders) {
    using provider::sriov::StringToMACAddress;
    // The bytes count only in rows where ok is true; after a refusal the contents of the address
    // are not looked at.
    struct MacCase {
        std::string text;
        bool ok;
        std::array<std::uint8_t, 6> bytes;
    };
    // The text must have six fields. Each is read as hexadecimal and its low byte kept, so 123
    // gives 23 and forty times f gives FF; an 0x prefix is accepted and an empty field gives 0.
    const MacCase cases[] = {
        {"00:1b:21:0A:ff:05", true, {0x00, 0x1B, 0x21, 0x0A, 0xFF, 0x05}},
        {"zz:1:123:0x7f::g5", true, {0x00, 0x01, 0x23, 0x7F, 0x00, 0x00}},  // letters beyond F give 0
        {std::string(40, 'f') + ":1:2:3:4:5", true, {0xFF, 1, 2, 3, 4, 5}},
        {"1:2:3:4:5", false, {}},
        {"1:2:3:4:5:6:", true, {1, 2, 3, 4, 5, 6}},  // a trailing separator gives no field
        {"1:2:3:4:5:6:7", false, {}},
        {std::string(10000, ':'), false, {}},
    };
    for (const MacCase& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        morix_mac mac{};
        EXPECT_EQ(StringToMACAddress(c.text, mac), c.ok);
        if (c.ok) { EXPECT_EQ(std::memcmp(mac.Addr, c.bytes.data(), 6), 0); }
    }
    EXPECT_EQ(provider::sriov::makeVirFuncKeyString("vmnic4", 1, 65), "vmnic4##1##65");
    // The index is printed as signed and the id as unsigned, which gives the physical function's
    // vport its mixed form of -1 and 4294967295.
    EXPECT_EQ(provider::sriov::makeVportKeyString("vmnic6", -1, 4294967295u, 0), "vmnic6##-1##4294967295##0");
    // A name of 200 characters fills the whole key, so the index and the id are cut off with the
    // end of the name.
    EXPECT_EQ(provider::sriov::makeVirFuncKeyString(std::string(200, 'n'), 1, 2).size(), 127u);
    const std::uint8_t bytes[6] = {0x00, 0x1B, 0x21, 0x0A, 0xFF, 0x05};
    EXPECT_STREQ(MACAddressToString2(bytes), "00:1B:21:0A:FF:05");
}

// ---- The iSCSI port class ----

TEST(IscsiPort, NoInstancesOnTheRealStack) {
    in_child([] {
        Stand stand;
        EXPECT_TRUE(stand.names(kIscsi).paths.empty());
        EXPECT_TRUE(stand.instances(kIscsi).instances.empty());
        // The key is well formed, so the refusal comes from there being no entry; the status
        // message repeats the key that was asked for.
        const cmpitest::Outcome got = get(stand, kIscsi, "AA:BB:CC:DD:EE:FF");
        EXPECT_EQ(got.status.rc, CMPI_RC_ERR_NOT_FOUND);
        EXPECT_EQ(got.status.msg, "AA:BB:CC:DD:EE:FF");
    });
}

// The default key is in small letters while the entry answers in capitals, so each get through
// this helper also needs the comparison to ignore case.
cmpitest::Instance iscsi_instance(Stand& stand, const char* key = "aa:bb:cc:dd:ee:ff") {
    const cmpitest::Outcome got = get(stand, kIscsi, key);
    EXPECT_TRUE(got.status.ok()) << got.status.msg;
    return got.instances.empty() ? cmpitest::Instance{} : got.instances.front();
}

TEST(IscsiPort, AnEntryOfTheDoubleRowByRow) {
    in_child([] {
        Stand stand;
        IscsiDouble iscsi;
        const cmpitest::Outcome all = stand.instances(kIscsi);
        ASSERT_EQ(all.instances.size(), 1u);
        // The full number of rows when each query answers and each network field is valid. The
        // next test subtracts from it, so a new row changes both.
        EXPECT_EQ(all.instances[0].properties.size(), 71u);
        const cmpitest::Instance one = iscsi_instance(stand);  // the key in other case
        EXPECT_EQ(text(one, "InstanceID"), "AA:BB:CC:DD:EE:FF");
        EXPECT_EQ(text(one, "SerialNumber"), "ISC1");
        EXPECT_EQ(number(one, "PhyPortNumber"), 1u);
        EXPECT_EQ(number(one, "PCIBusNumber"), 0x41u);
        EXPECT_EQ(number(one, "DeviceID"), 0x8022u);
        EXPECT_EQ(number(one, "PortNumber"), 3260u);
        EXPECT_EQ(text(one, "DriverVersion"), std::string(128, 'd'));  // no terminator: the whole field
        // These texts fill their fields to the last byte as well, so reading has to stop at the
        // size of the field and not run on into the next one.
        EXPECT_EQ(text(one, "Alias"), std::string(32, 'a'));
        EXPECT_EQ(text(one, "Model"), std::string(256, 'm'));
        EXPECT_EQ(text(one, "MacAddr"), "00:1B:21:0A:FF:05");
        EXPECT_EQ(text(one, "iscsiVersion"), "1.0");
        EXPECT_EQ(number(one, "LinkStatus"), 1u);
        EXPECT_EQ(number(one, "EnableIPv4"), 1u);
        EXPECT_EQ(text(one, "IPv4Addr"), "10.2.3.4");
        // Read as signed: the row must carry the sign, which an unsigned type would turn into a
        // large number.
        EXPECT_EQ(one.property("VLANID")->as_signed(), -5);
        // Bit 40 is set, so the value would be lost if it passed through 32 bits on its way.
        EXPECT_EQ(number(one, "BootPriLUN"), 1ull << 40);
        EXPECT_EQ(text(one, "BootVendorID"), "VENDOR-ABCD");  // 12 characters show 11
        EXPECT_EQ(number(one, "TCPOptions"), 7u);
        EXPECT_EQ(one.property("HBAVersionCheckBootcodeDhcp")->as_signed(), -1);
        EXPECT_EQ(text(one, "VPDData"), "PN=ISC-1");
        EXPECT_EQ(number(one, "MiniDumpState"), 2u);
        EXPECT_TRUE(log_has("After MORIX_ConvertIPAddressToString() returned = 10.2.3.4"));
        // The portal refresh stays in the tree entry.
        EXPECT_EQ(iscsi.entry->iSCSIInfo.PortalProperty.LinkStatus, 1u);
        // Two instances were built, one by the enumeration and one by the get, and each has to
        // give back the buffer it received from the API.
        EXPECT_EQ(morixdouble::calls_of("MORIX_FreeMem").size(), 2u);
    });
}

TEST(IscsiPort, QueriesThatFailOrAnswerLittleLeaveTheirRowsOut) {
    in_child([] {
        Stand stand;
        IscsiDouble iscsi;
        // The parameter query fails and the VPD answer has no bytes. Both only cost their own
        // rows: the instance is still returned with the rows that come from elsewhere.
        morixdouble::set_status("MORIX_GetiSCSIHBAParams", 38);
        iscsi.vpd_size = 0;
        cmpitest::Instance one = iscsi_instance(stand);
        for (const char* row : {"EnableIPv4", "IPv4Addr", "IPV6VLANID", "VPDData"})
            EXPECT_EQ(one.property(row), nullptr) << row;
        EXPECT_NE(one.property("flowControlDuplexLinkSpeed"), nullptr);
        EXPECT_NE(one.property("BootMode"), nullptr);
        // No buffer was handed out in this round, so there must be no call to free one.
        EXPECT_TRUE(morixdouble::calls_of("MORIX_FreeMem").empty());
        EXPECT_TRUE(log_has("MORIX_GetiSCSIHBAParams() returned = 38"));

        morixdouble::set_status("MORIX_GetiSCSIHBAParams", 0);
        // Each bit of the mask declares one network field valid. With only bit 2 set the IPv4
        // address is shown and the other fields are left out, although the query itself succeeds
        // again.
        iscsi.network.Mask = 1u << 2;
        one = iscsi_instance(stand);
        EXPECT_NE(one.property("IPv4Addr"), nullptr);
        for (const char* row : {"EnableIPv4", "EnableDHCP", "Subnet", "VLANID", "IPV6VLANID"})
            EXPECT_EQ(one.property(row), nullptr) << row;
        // Seventeen network rows are masked out and the VPD row is still absent because its size
        // is still 0, which leaves 71 - 17 - 1 = 53.
        EXPECT_EQ(one.properties.size(), 71u - 17u - 1u);  // the other network rows and VPDData
        // Only the last byte of the address differs, so the whole key has to be compared.
        EXPECT_EQ(get(stand, kIscsi, "AA:BB:CC:DD:EE:00").status.rc, CMPI_RC_ERR_NOT_FOUND);
    });
}

}  // namespace
