// The FC diagnostic test classes over the real stack: the shared frame of
// their methods by table, the loopback test against the simulator's scripted
// attempts and the chip support table, and the FC ping on a provider thread
// held mid-run by the simulator (two starts at once, abort, clean-up).
#include "provider_test.h"

#include "fc_dport_test.h"
#include "fc_loopback_test.h"
#include "fc_ping_test.h"
#include "fc_rwbuffer_test.h"
#include "fc_diag_frame.h"
#include "provider_object.h"
#include "threads.h"
// The ELS echo, CT command, RDP, link status and congestion classes
#include "fc_ct_test.h"
#include "fc_echo_test.h"
#include "fc_link_status_test.h"
#include "fc_port_list.h"
#include "fc_rdp_test.h"
#include "fc_scm_stats.h"
#include "brenik/testing/morix_double.h"
#include "morix/morix_api.h"

#include "bksim/control.h"
#include "morix/api_services.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <memory>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <thread>

namespace {

using providertest::in_child;
using providertest::out_arg;
using providertest::Stand;
using providertest::Value;

// Each name does double duty: it is the CIM class a request goes to and, by default, the
// InstanceID key of that class's one instance. call, instance_of and modify rely on this, so a
// class whose instance is keyed otherwise could not be used with them as they stand.
constexpr const char* kLoopback = "BrenikFC_Port_Loopback_DiagTest";
constexpr const char* kPing = "BrenikFC_Port_FCPing_DiagTest";
constexpr const char* kBuffer = "BrenikFC_Port_ReadWriteBuffer_DiagTest";
constexpr const char* kDPort = "BrenikFC_DPort_DiagTest";
// The device id of the tests' usual host. The support table in SupportTableByChipType pairs it
// with chip type 25, on which loopback types 1, 2 and 4 run, so the loopback tests on this host
// must set one of those before a run.
constexpr std::uint16_t k32GbDeviceId = 0x2261;
// The WWPN of the first target on the simulated port, with port ID 0x010a01. host_with_targets
// builds the same address for its first entry and the echo test scripts a reject against that port
// ID, so the three have to stay in step.
const std::string kTarget = "50:00:00:00:00:00:0a:01";

// The simulator hands out its host as text. It is parsed here so that callers such as dport_host
// and host_with_targets can edit the tree before in_child takes it.
bktest::json diag_host(std::uint16_t device_id) {
    return bktest::json::parse(bksim::diagnostics_description(device_id));
}

// Answers an empty string when no port is listed, after recording the failure. An ASSERT cannot be
// used in a function that returns a value, hence the EXPECT followed by the same test again.
std::string first_fc_port(Stand& stand) {
    const cmpitest::Outcome names = stand.names("BrenikFC_Port");
    EXPECT_FALSE(names.paths.empty());
    if (names.paths.empty()) return {};
    return names.paths.front().key("InstanceID")->text;
}

// Builds a method request without sending it. An empty port leaves the FCPort_InstanceID argument
// out altogether, which is how check_frame makes its "no port argument" case, and an empty
// instance_id stands for the class name. The port goes in first, the extra arguments follow in the
// order given.
cmpitest::Request call(Stand& stand, const char* class_name, std::string method, const std::string& port,
                       std::vector<cmpitest::NamedValue> extra = {}, const std::string& instance_id = {}) {
    cmpitest::Request r = stand.request(class_name, {{"InstanceID", instance_id.empty() ? class_name : instance_id}});
    r.method = std::move(method);
    if (!port.empty()) r.in.push_back({"FCPort_InstanceID", Value::string(port)});
    for (cmpitest::NamedValue& v : extra) r.in.push_back(std::move(v));
    return r;
}

// Reads the method's own return value, not the ReturnCode output argument that out_code reads. The
// two can differ: a second-form D-port run refused by the port returns 0 here and 130 there.
std::uint64_t return_code(const cmpitest::Outcome& outcome) {
    EXPECT_TRUE(outcome.status.ok()) << outcome.status.msg;
    EXPECT_EQ(outcome.data.size(), 1u);
    // The fallback has 64 bits set, so it equals no uint32 answer, not even the 4294967295 a
    // failed congestion fetch returns.
    if (outcome.data.size() != 1) return ~0ull;
    EXPECT_EQ(outcome.data[0].type, CMPI_uint32);
    return outcome.data[0].as_unsigned();
}

// Reads the class's one instance back through the broker, so that a test sees what a client would
// see. On failure the empty instance lets number and text record their own failures without a
// crash.
cmpitest::Instance instance_of(Stand& stand, const char* class_name) {
    const cmpitest::Outcome got = stand.get(stand.request(class_name, {{"InstanceID", class_name}}));
    EXPECT_TRUE(got.status.ok()) << got.status.msg;
    return got.instances.empty() ? cmpitest::Instance{} : got.instances.front();
}

// Reads a property as signed. The -1 for an absent property is just a filler: the failure has been
// recorded by then, so a test cannot pass by expecting -1.
std::int64_t number(const cmpitest::Instance& instance, const char* name) {
    const Value* v = instance.property(name);
    EXPECT_NE(v, nullptr) << name;
    return v == nullptr ? -1 : v->as_signed();
}
std::string text(const cmpitest::Instance& instance, const char* name) {
    const Value* v = instance.property(name);
    EXPECT_NE(v, nullptr) << name;
    return v == nullptr ? std::string() : v->text;
}

// iIteration is kept last because HeldRunAbortAndResults removes it with pop_back to make an
// incomplete request. A new argument belongs before it.
std::vector<cmpitest::NamedValue> ping_arguments(const std::string& target = kTarget, std::int32_t count = 2) {
    return {{"TargetWWPN", Value::string(target)},
            {"iStopOnError", Value::integer(CMPI_sint32, 0)},
            {"iIteration", Value::integer(CMPI_sint32, static_cast<std::uint32_t>(count))}};
}

// Sends a modify whose property list names exactly the given values, so the provider is asked to
// change those and nothing else. The tests use this to check that the other parameters keep their
// values.
cmpitest::Outcome modify(Stand& stand, const char* class_name, std::vector<cmpitest::NamedValue> values) {
    cmpitest::Request r = stand.request(class_name, {{"InstanceID", class_name}});
    r.instance.path = r.path;
    r.properties.emplace();
    // The names are copied before the values are moved into the instance two steps further on. In
    // the other order the loop would run over a moved-from vector and the property list could come
    // out empty.
    for (const cmpitest::NamedValue& v : values) r.properties->push_back(v.name);
    r.instance.properties = std::move(values);
    return stand.broker().modify(providertest::kProvider, r);
}

// Wraps plain numbers as a CMPI uint8 array, the form in which byte areas such as acTestPattern
// travel.
Value bytes(std::initializer_list<std::uint8_t> values) {
    std::vector<Value> elements;
    for (std::uint8_t b : values) elements.push_back(Value::integer(CMPI_uint8, b));
    return Value::array(CMPI_uint8, std::move(elements));
}

// Holds the next INQUIRY of a port (callback 30), or the next call of
// another callback, until released.
// Its flags outlive it: the held call may still be leaving the hold.
struct PingHold {
    // Two one-way signals: the held call sets held, the test sets release. They are atomics
    // because the two sides run on different threads.
    struct Flags {
        std::atomic<bool> held{false};
        std::atomic<bool> release{false};
    };
    // Shared ownership lets the simulator's callback keep the flags alive after the PingHold is
    // gone. With plain members the spinning call could read release from a destroyed object.
    std::shared_ptr<Flags> flags = std::make_shared<Flags>();
    // The callback number selects what is held: 30 by default, or kPassThrough for echo and CT
    // runs. The capture copies the shared pointer and not `this`, so the callback does not depend
    // on the hold's lifetime.
    explicit PingHold(std::uint64_t host_no, std::uint64_t callback = 30) {
        bksim::on_call(host_no, callback, 1, [flags = flags] {
            // Set before the spin starts, so once wait has returned true the call is inside the
            // hold and stays there until release.
            flags->held = true;
            while (!flags->release.load()) std::this_thread::yield();
        });
    }
    // Releases even when an ASSERT leaves the test early. Without it the held thread would spin
    // on, and anything that joins that thread would wait with it.
    ~PingHold() { release(); }
    // Gives false if the call did not arrive, so callers wrap it in ASSERT_TRUE. Going on without
    // the hold would leave checks such as "refused while running" to chance.
    bool wait() { return brenik::testing::spin_until([this] { return flags->held.load(); }); }
    // May be called more than once. Tests release by hand at the point that matters, and the
    // destructor does it again.
    void release() { flags->release = true; }
};

// The tests use this host number together with the port from first_fc_port. A hold, script or
// counter set on a different host would not touch that port's traffic.
std::uint64_t first_host() { return bksim::ports(false).front().host_no; }

// Unloads the provider while `hold` holds a test's call: the hold ends
// once clean-up has asked the unified API to abort.
void unload_releasing_at_abort(Stand& stand, PingHold& hold) {
    // Cleared before the releaser starts. A 1 left over from an earlier abort would end the hold
    // at once, and the unload would no longer meet a held run.
    g_DiagState.store(0);
    // The release needs a thread of its own: unload waits for the held run to end, and the run
    // cannot end before the hold does. Releasing after unload on this thread would therefore
    // deadlock.
    std::thread releaser([&] {
        while (g_DiagState.load() != 1) std::this_thread::yield();
        hold.release();
    });
    stand.broker().unload(providertest::kProvider);
    // The releaser refers to hold by reference, so it has to be joined before this function
    // returns.
    releaser.join();
}

// ---- The frame, for each class ----

struct FrameCase {
    // The label shown by SCOPED_TRACE when a case fails.
    const char* name;
    const char* method;
    // False sends the request with no FCPort_InstanceID at all, which is a different case from
    // sending a name that matches no port.
    bool with_port;
    const char* port;         // null: the host's first FC port
    const char* instance_id;  // null: the class name
    // The method's return value: 0 for done, 1 for a method the class does not know, 2 for a
    // request that is refused.
    std::uint64_t expected;
};

// The frame's edge cases on one class: one instance, keyed by the class
// name and found in any letter case, and the method frame's answers.
void check_frame(Stand& stand, const char* class_name, const std::string& port) {
    // One row changes one thing. "unknown method" carries a valid port and the right InstanceID,
    // so its 1 comes from the name alone. The three rows expecting 2 use a valid method, so their
    // 2 comes from the port or the path.
    const FrameCase cases[] = {
        {"reset", "ResetToDefaultSettings", true, nullptr, nullptr, 0},
        {"lower-case method", "resettodefaultsettings", true, nullptr, nullptr, 0},
        {"unknown method", "Nothing", true, nullptr, nullptr, 1},
        {"no port argument", "ResetToDefaultSettings", false, nullptr, nullptr, 2},
        {"unknown port", "ResetToDefaultSettings", true, "NO-SUCH-PORT", nullptr, 2},
        {"path of another InstanceID", "ResetToDefaultSettings", true, nullptr, "Other", 2},
    };
    SCOPED_TRACE(class_name);
    const cmpitest::Outcome names = stand.names(class_name);
    // An ASSERT here ends check_frame but not the calling test, which goes on with its next class.
    ASSERT_EQ(names.paths.size(), 1u);
    EXPECT_EQ(names.paths[0].key("InstanceID")->text, class_name);
    std::string lower = class_name;
    // The cast to unsigned char is needed because tolower is undefined for a negative char.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_TRUE(stand.get(stand.request(class_name, {{"InstanceID", lower}})).status.ok());
    // A get with a foreign key ends in a CIM status, while a method call on a foreign key, the
    // "path of another InstanceID" row, succeeds as a call and returns 2.
    EXPECT_EQ(stand.get(stand.request(class_name, {{"InstanceID", "x"}})).status.rc, CMPI_RC_ERR_NOT_FOUND);
    for (const FrameCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string instance_id = c.instance_id ? c.instance_id : class_name;
        // Resolves the nulls of the table: a null port becomes the port passed in, and a false
        // with_port becomes the empty string that makes call omit the argument.
        EXPECT_EQ(return_code(stand.invoke(call(stand, class_name, c.method,
                                                c.with_port ? (c.port ? c.port : port) : std::string(), {},
                                                instance_id))),
                  c.expected);
    }
}

// Runs the shared frame on three classes, then checks how they shut each other out. The D-port
// class has its frame checked in a test of its own because it has no reset, and the last five
// classes follow further down.
TEST(FcDiagFrame, EdgeCasesOfEveryClass) {
    in_child(diag_host(k32GbDeviceId), [] {
        Stand stand;
        const std::string port = first_fc_port(stand);
        for (const char* class_name : {kLoopback, kPing, kBuffer}) check_frame(stand, class_name, port);
        // Only the ping has an abort: with nothing running it is refused.
        EXPECT_EQ(return_code(stand.invoke(call(stand, kPing, "AbortTest", port))), 2u);
        // The buffer class answers AbortTest with 2, as the ping does. The loopback class answers
        // 1, the code check_frame expects for a method name it does not know.
        EXPECT_EQ(return_code(stand.invoke(call(stand, kBuffer, "AbortTest", port))), 2u);
        EXPECT_EQ(return_code(stand.invoke(call(stand, kLoopback, "AbortTest", port))), 1u);
        // While a ping is held, every other method of every class is refused.
        PingHold hold(first_host());
        // The 0 means that the run was started. It says nothing of the outcome, since the ping
        // goes on in a provider thread after the method has returned.
        ASSERT_EQ(return_code(stand.invoke(call(stand, kPing, "RunDiagTest", port, ping_arguments()))), 0u);
        // Without this wait the calls below could be made before the ping has reached the hold,
        // and the refusals would depend on timing.
        ASSERT_TRUE(hold.wait());
        for (const char* class_name : {kLoopback, kPing, kBuffer})
            EXPECT_EQ(return_code(stand.invoke(call(stand, class_name, "ResetToDefaultSettings", port))), 2u)
                << class_name;
        EXPECT_EQ(return_code(stand.invoke(call(stand, kDPort, "RunDiagTestV2", port))), 2u);
        hold.release();
    });
}

// ---- Loopback ----

TEST(FcLoopbackTest, SupportTableByChipType) {
    // One device id per chip type the table tells apart, with whether each
    // loopback type 0-4 runs on it; type 7 runs nowhere.
    const struct {
        // The device id is what the simulated host is built from, and chip is the type that
        // LoopbackTypeSupported takes. Both are kept in a row so that the direct check and the run
        // over the stack use the same expectations.
        std::uint16_t device_id;
        int chip;
        // Indexed by loopback type. The row of chip 12, {true, true, true, false, true}, says that
        // types 0, 1, 2 and 4 run there and type 3 does not.
        std::array<bool, 5> runs;
    } chips[] = {
        {0x2100, 0, {true, false, true, false, false}},   {0x2532, 12, {true, true, true, false, true}},
        {0x8001, 15, {false, true, true, true, true}},    {0x8021, 17, {false, false, true, true, true}},
        {0x8031, 21, {false, true, true, true, true}},    {0x2031, 24, {false, true, true, false, true}},
        {0x2261, 25, {false, true, true, false, true}},
    };
    // First the table function on its own, for all seven chip types. The runs over the stack that
    // follow are limited to two of them.
    for (const auto& c : chips) {
        SCOPED_TRACE(c.chip);
        for (std::uint32_t type = 0; type < 5; ++type) EXPECT_EQ(LoopbackTypeSupported(type, c.chip), c.runs[type]);
        EXPECT_FALSE(LoopbackTypeSupported(7, c.chip));
    }
    // Over the real stack on two chips: type 0 runs on chip type 12 and is
    // refused by the 16 Gb port, type 2 runs on both, type 7 on neither.
    for (const auto& c : {chips[1], chips[5]}) {
        SCOPED_TRACE(c.chip);
        in_child(diag_host(c.device_id), [&] {
            Stand stand;
            const std::string port = first_fc_port(stand);
            // A test count of 1 is all these runs need, since what is checked is whether a type is
            // accepted, not its counters.
            ASSERT_TRUE(modify(stand, kLoopback, {{"iNumberOfTest", Value::integer(CMPI_sint32, 1)}}).status.ok());
            for (std::uint32_t type : {0u, 2u, 7u}) {
                ASSERT_TRUE(modify(stand, kLoopback, {{"iLoopBackType", Value::uint32(type)}}).status.ok());
                // The `type < 5` test comes first so that type 7 does not index past the five
                // entries. Traced for chip 24: type 0 has runs[0] false and gives 2, type 2 has
                // runs[2] true and gives 0, type 7 stops at the first test and gives 2.
                EXPECT_EQ(return_code(stand.invoke(call(stand, kLoopback, "RunDiagTest", port))),
                          type < 5 && c.runs[type] ? 0u : 2u)
                    << type;
                // The shared in-test flag has to be down after an accepted run and after a refused
                // one. If a refusal left it up, the next type in this loop would be refused for
                // the wrong reason.
                EXPECT_FALSE(g_bInDiagMode.load());
            }
        });
    }
}

// Follows the loopback class from parameters to results: reset, single-property modifies, then a
// run with scripted errors and a refused run. The steps build on one another. The test count of 5
// set early, for example, is checked again after a later modify of another property.
TEST(FcLoopbackTest, ParametersAndResults) {
    in_child(diag_host(k32GbDeviceId), [] {
        Stand stand;
        const std::string port = first_fc_port(stand);
        ASSERT_EQ(return_code(stand.invoke(call(stand, kLoopback, "ResetToDefaultSettings", port))), 0u);
        cmpitest::Instance shown = instance_of(stand, kLoopback);
        EXPECT_EQ(number(shown, "lCRCError"), 0);
        EXPECT_EQ(text(shown, "acLoopbackTestMessage"), "");

        ASSERT_TRUE(modify(stand, kLoopback, {{"iNumberOfTest", Value::integer(CMPI_sint32, 5)}}).status.ok());
        // For this class iNumberOfTest sets TestCount. The read/write buffer class stores a
        // property of the same name in IterationsPerPass instead, as SettableParameters checks.
        EXPECT_EQ(gFC_Port_Loopback_DiagTest.parameters().TestCount, 5u);
        EXPECT_EQ(number(instance_of(stand, kLoopback), "iNumberOfTest"), 5);

        // Ten values go into an eight-byte pattern, so 9 and 10 are dropped. The three values sent
        // next replace the front and leave the rest: 1 to 8 becomes 0xA, 0xB, 0xC, 4, 5, 6, 7, 8.
        // A shorter array is therefore not padded with zeros.
        ASSERT_TRUE(modify(stand, kLoopback, {{"acTestPattern", bytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10})}}).status.ok());
        ASSERT_TRUE(modify(stand, kLoopback, {{"acTestPattern", bytes({0xA, 0xB, 0xC})}}).status.ok());
        const cmpitest::Instance patterned = instance_of(stand, kLoopback);
        const Value* pattern = patterned.property("acTestPattern");
        ASSERT_NE(pattern, nullptr);
        ASSERT_EQ(pattern->elements.size(), 8u);
        const std::uint8_t expected[] = {0xA, 0xB, 0xC, 4, 5, 6, 7, 8};
        for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(pattern->elements[i].as_unsigned(), expected[i]) << i;

        // A modify of one property clears the data-integrity flag.
        DiagTestParams flagged = gFC_Port_Loopback_DiagTest.parameters();
        // Set through the global object because the test needs the flag up before the modify. The
        // instance shows the flag as iReserved2, which is read back as 0 below.
        flagged.DataIntegrityCheck = 1;
        gFC_Port_Loopback_DiagTest.set_parameters(flagged);
        ASSERT_TRUE(modify(stand, kLoopback, {{"iPatternType", Value::integer(CMPI_sint32, 1)}}).status.ok());
        shown = instance_of(stand, kLoopback);
        EXPECT_EQ(number(shown, "iReserved2"), 0);
        // The modify named iPatternType alone, so the count of 5 stored earlier must still be
        // there.
        EXPECT_EQ(number(shown, "iNumberOfTest"), 5);
        EXPECT_EQ(number(shown, "iPatternType"), 1);

        // The run's counters are the simulator's scripted attempts.
        bksim::LoopbackAttempt failing;
        // The three counts differ, so a counter shown under another counter's property would be
        // noticed.
        failing.crc_errors = 3;
        failing.disparity_errors = 2;
        failing.frame_length_errors = 1;
        failing.completion = 0x400C;  // errors counted
        // Every attempt of the run fails: a passing retry would clear the counts.
        bksim::script_loopback(first_host(), std::vector<bksim::LoopbackAttempt>(256, failing));
        // Type 2 runs on this host's chip type 25. The loop type has to be supported here, or the
        // run would be refused before it used the scripted attempts.
        ASSERT_TRUE(modify(stand, kLoopback, {{"iLoopBackType", Value::uint32(2)}}).status.ok());
        // The method returns 0 although the attempts count errors: the return value tells that the
        // test was carried out, and the counters tell how it went.
        ASSERT_EQ(return_code(stand.invoke(call(stand, kLoopback, "RunDiagTest", port))), 0u);
        // A copy of the stored result, used twice: to compare the instance with the internal
        // record, and later to show that a refused run has not replaced it.
        const LoopbackTestResult ran = gFC_Port_Loopback_DiagTest.result();
        shown = instance_of(stand, kLoopback);
        EXPECT_EQ(number(shown, "lCRCError"), static_cast<std::int64_t>(ran.CRCErrorCount));
        EXPECT_EQ(number(shown, "lDisparityError"), static_cast<std::int64_t>(ran.DisparityErrorCount));
        EXPECT_EQ(number(shown, "lFrameLengthError"), static_cast<std::int64_t>(ran.FrameLengthErrorCount));
        // A lower bound and not an exact value, because the total depends on how many attempts the
        // run adds up. One failing attempt alone gives 3, 2 and 1.
        EXPECT_GE(ran.CRCErrorCount, 3u) << ran.TestResult << " " << ran.StatusText << " " << ran.Message << " " << ran.ResultCode;
        EXPECT_GE(ran.DisparityErrorCount, 2u);
        EXPECT_GE(ran.FrameLengthErrorCount, 1u);
        EXPECT_EQ(text(shown, "acLoopbackTestMessage"), std::string(ran.StatusText));

        // An unsupported type leaves the last result and the flag untouched.
        ASSERT_TRUE(modify(stand, kLoopback, {{"iLoopBackType", Value::uint32(7)}}).status.ok());
        EXPECT_EQ(return_code(stand.invoke(call(stand, kLoopback, "RunDiagTest", port))), 2u);
        // The check for the loop type comes before the run touches the stored result, so a client
        // can still read the counters of the last real run after a refusal.
        EXPECT_EQ(gFC_Port_Loopback_DiagTest.result().CRCErrorCount, ran.CRCErrorCount);
        EXPECT_FALSE(g_bInDiagMode.load());
        EXPECT_TRUE(providertest::log_has("Unsupported loopback type=7"));
    }, providertest::kLogging);
}

// ---- D-port ----

std::string out_text(const cmpitest::Outcome& outcome, const char* name) {
    // The "<unset>" text keeps an absent output argument apart from one that is present and empty
    // in the failure message.
    const Value* v = out_arg(outcome, name);
    EXPECT_NE(v, nullptr) << name;
    return v == nullptr ? std::string("<unset>") : v->text;
}
// Reads the ReturnCode output argument, the second of a method's two answers. For an unknown port
// the D-port's second form returns 2 and puts 114 here.
std::uint64_t out_code(const cmpitest::Outcome& outcome) {
    const Value* v = out_arg(outcome, "ReturnCode");
    EXPECT_NE(v, nullptr);
    if (v == nullptr) return ~0ull;
    EXPECT_EQ(v->type, CMPI_uint32);
    return v->as_unsigned();
}

// Writes two lower-case digits a byte with no separators, the form the simulator's "result" entry
// is given in. The 128 bytes of a DPortData become 256 characters, and the leading zero of small
// bytes has to stay for the positions to hold.
std::string hex_of(const std::vector<std::uint8_t>& bytes) {
    std::string text;
    for (std::uint8_t b : bytes) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", b);
        text += pair;
    }
    return text;
}

// The switch's result data of a second-form run, the multi-byte fields
// big-endian as the firmware delivers them.
struct DPortData {
    // The size is fixed at 128 and the setters below do not check their offset. The furthest they
    // write is byte 67, through adapter_tx. The struct has no constructors, so a test can also
    // brace-initialize the whole vector, as the "all 0xFF" case does.
    std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(128, 0);
    // Writes the highest byte first: i = 0 shifts by 24 and i = 3 by 0. distance(1000), which is
    // 0x3E8, puts 00 00 03 E8 in bytes 16 to 19. Returning the object lets a case chain its
    // settings.
    DPortData& u32(std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
        return *this;
    }
    DPortData& u16(std::size_t at, std::uint16_t v) {
        bytes[at] = static_cast<std::uint8_t>(v >> 8);
        bytes[at + 1] = static_cast<std::uint8_t>(v);
        return *this;
    }
    // The named setters hold the layout in one place. FirstFormResults reads latency and distance
    // from the same offsets, 12 and 16, so the two forms of the test share these positions.
    DPortData& latency(std::uint32_t ns) { return u32(12, ns); }
    DPortData& distance(std::uint32_t metres) { return u32(16, metres); }
    DPortData& switch_rx(std::uint16_t v) { return u16(40, v); }
    DPortData& switch_tx(std::uint16_t v) { return u16(42, v); }
    // A single byte and not a 16-bit field. It is 1 in the two power budget cases named "passed".
    DPortData& adapter_result(std::uint8_t v) {
        bytes[45] = v;
        return *this;
    }
    DPortData& adapter_rx(std::uint16_t v) { return u16(64, v); }
    DPortData& adapter_tx(std::uint16_t v) { return u16(66, v); }
};

// The diagnostics host's 32 Gb port with an SFP in; with `v2` the driver
// runs the second form of the test, with `data` and the mailboxes.
bktest::json dport_host(bool v2, const DPortData& data = {}, std::uint16_t mbx1 = 0x4002, std::uint16_t mbx2 = 0) {
    bktest::json host = diag_host(k32GbDeviceId);
    // These are references into host, so the edits below change the tree that is returned.
    bktest::json& ports = host["adapters"][0]["functions"][0]["ports"];
    ports.erase(1);  // a virtual port's NVRAM is not the adapter's to set
    bktest::json& port = ports[0];
    port["link_state2"] = 3;
    host["adapters"][0]["firmware_version"] = "9.1.0";  // with D-port support
    // Without this block the host supports the first form alone, and RunDiagTestV2 then answers
    // with the first form's results, as FirstFormResults shows.
    if (v2) {
        host["driver"]["attrib"] = 0x4800000 | (1u << 29);
        char m1[8], m2[8];
        // Six characters and a terminator, such as "0x4002", fit the eight bytes. The simulator's
        // description takes the mailbox values as text.
        std::snprintf(m1, sizeof m1, "0x%04x", mbx1);
        std::snprintf(m2, sizeof m2, "0x%04x", mbx2);
        port["dport_v2"] = {{"mbx1", m1}, {"mbx2", m2}, {"result", hex_of(data.bytes)}};
    }
    return host;
}

// Walks the option through its life: off, refused runs, enabled, seen by a second provider load,
// disabled. The tests that run a D-port test call EnableDPort first because of the refusals shown
// here.
TEST(FcDPortTest, OptionOffRefusesAndEnableIsKept) {
    in_child(dport_host(false), [] {
        Stand stand;
        const std::string port = first_fc_port(stand);
        // When the option is off this getter returns 2 and still fills its outputs, with the value
        // 0 and a ReturnCode of 0. A client has to look at the outputs to tell "off" from a failed
        // read. With the option on the same call returns 0 and the value 1.
        const cmpitest::Outcome off = stand.invoke(call(stand, kDPort, "getAdapterNVRAMVarEnableDPortValue", port));
        EXPECT_EQ(return_code(off), 2u);
        ASSERT_NE(out_arg(off, "NVRAMVarEnableDPort"), nullptr);
        EXPECT_EQ(out_arg(off, "NVRAMVarEnableDPort")->as_unsigned(), 0u);
        EXPECT_EQ(out_code(off), 0u);
        for (const char* method : {"RunDiagTest", "RunDiagTestV2"}) {
            const cmpitest::Outcome refused = stand.invoke(call(stand, kDPort, method, port));
            EXPECT_EQ(return_code(refused), 2u) << method;
            // A refused run gives back no result arguments at all, so a client cannot mistake old
            // or zeroed values for a reading.
            EXPECT_EQ(out_arg(refused, "HBAPort"), nullptr) << method;
            EXPECT_FALSE(g_bInDiagMode.load());
        }
        EXPECT_TRUE(providertest::log_has("invokeMethod_FC_DPort_DiagTest: Error: DPort not enabled on selected adapter"));

        const cmpitest::Outcome enabled = stand.invoke(call(stand, kDPort, "EnableDPort", port));
        EXPECT_EQ(return_code(enabled), 0u);
        EXPECT_EQ(out_code(enabled), 0u);
        // A new provider load in another process reads the option back.
        brenik::testing::expect_in_child([&] {
            // The second Stand reads the option with no memory of the enable above, so the 1 it
            // sees must come from where the option was stored and not from this provider's state.
            Stand again;
            const cmpitest::Outcome on = again.invoke(call(again, kDPort, "getAdapterNVRAMVarEnableDPortValue", port));
            EXPECT_EQ(return_code(on), 0u);
            ASSERT_NE(out_arg(on, "NVRAMVarEnableDPort"), nullptr);
            EXPECT_EQ(out_arg(on, "NVRAMVarEnableDPort")->as_unsigned(), 1u);
        });
        EXPECT_EQ(return_code(stand.invoke(call(stand, kDPort, "DisableDPort", port))), 0u);
        // Back to 2, so the disable was stored as well. The enable alone would not show that the
        // option can be written in both directions.
        EXPECT_EQ(return_code(stand.invoke(call(stand, kDPort, "getAdapterNVRAMVarEnableDPortValue", port))), 2u);
    }, providertest::kLogging);
}

// The second form reports a refusal twice: the method returns 2 for both causes, and the
// ReturnCode output tells them apart with 114 for an unknown port and 104 for a path with another
// InstanceID.
TEST(FcDPortTest, FrameRefusalsOfTheSecondForm) {
    in_child(dport_host(false), [] {
        Stand stand;
        const std::string port = first_fc_port(stand);
        const cmpitest::Outcome unknown = stand.invoke(call(stand, kDPort, "RunDiagTestV2", "NO-SUCH-PORT"));
        EXPECT_EQ(return_code(unknown), 2u);
        EXPECT_EQ(out_code(unknown), 114u);
        // The odd letter case is deliberate. Reaching 104 shows that the name was matched without
        // regard to case, since an unknown method would have returned 1.
        const cmpitest::Outcome other = stand.invoke(call(stand, kDPort, "runDIAGtestV2", port, {}, "Other"));
        EXPECT_EQ(return_code(other), 2u);
        EXPECT_EQ(out_code(other), 104u);
        // This class has no reset, so the name counts as an unknown method. That is why
        // check_frame, which expects the reset to return 0, is not run on it.
        EXPECT_EQ(return_code(stand.invoke(call(stand, kDPort, "ResetToDefaultSettings", port))), 1u);
        const cmpitest::Outcome names = stand.names(kDPort);
        ASSERT_EQ(names.paths.size(), 1u);
        EXPECT_EQ(names.paths[0].key("InstanceID")->text, kDPort);
        EXPECT_EQ(stand.get(stand.request(kDPort, {{"InstanceID", "x"}})).status.rc, CMPI_RC_ERR_NOT_FOUND);
    });
}

// The widening comes before the shifts, because a byte of 0x80 or more shifted left by 24 as an
// int would not fit. The bytes 4C 4D 4E 4F give 0x4C4D4E4F, which is 1280134735.
std::uint32_t big_endian(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

// Without the second form: the first test's results in the instance, and
// RunDiagTestV2 answers them with "N/A" for the power budget.
TEST(FcDPortTest, FirstFormResults) {
    in_child(dport_host(false), [] {
        Stand stand;
        const std::string port = first_fc_port(stand);
        ASSERT_EQ(return_code(stand.invoke(call(stand, kDPort, "EnableDPort", port))), 0u);
        const cmpitest::Outcome ran = stand.invoke(call(stand, kDPort, "RunDiagTest", port));
        EXPECT_EQ(return_code(ran), 0u);
        EXPECT_EQ(out_code(ran), 0u);
        EXPECT_FALSE(g_bInDiagMode.load());
        // The simulator's default result bytes are 0x40, 0x41, ...
        std::uint8_t data[64];
        // Rebuilds the simulator's bytes so that the expectations can name offsets. Byte 5 is
        // 0x45, byte 12 is 0x4C, and no two of the 64 values are equal, so a field read from the
        // wrong offset cannot match by accident.
        for (std::size_t i = 0; i < sizeof data; ++i) data[i] = static_cast<std::uint8_t>(0x40 + i);
        const cmpitest::Instance shown = instance_of(stand, kDPort);
        // With bytes 12 to 15 being 4C 4D 4E 4F, the property has to read "1280134735 ns".
        EXPECT_EQ(text(shown, "SwRoundTripLinkLatency"), std::to_string(big_endian(data + 12)) + " ns");
        EXPECT_EQ(text(shown, "SwLinkDistance"), std::to_string(big_endian(data + 16)) + " meters");
        EXPECT_EQ(number(shown, "SwPortOveralTestResult"), data[5]);
        EXPECT_EQ(number(shown, "HBAOveralTestResult"), data[45]);
        EXPECT_EQ(number(shown, "HBALinkTrafficTestResult"), data[61]);
        EXPECT_EQ(number(shown, "HBAPort"), 1);
        const Value* start = shown.property("StartTime");
        ASSERT_NE(start, nullptr);
        ASSERT_EQ(start->elements.size(), 64u);
        // The start time differs from run to run, so it is compared with the stored record and not
        // with a constant. The cast makes a char above 0x7F comparable with the unsigned element.
        const DPortTestResult record = gFC_DPort_DiagTest.result();
        for (std::size_t i = 0; i < 64; ++i)
            EXPECT_EQ(start->elements[i].as_unsigned(), static_cast<std::uint8_t>(record.StartTime[i])) << i;

        // Run on the same host, which lacks the second form. The texts that depend on it become
        // "N/A", while the byte results, such as byte 5, are still filled in.
        const cmpitest::Outcome v2 = stand.invoke(call(stand, kDPort, "RunDiagTestV2", port));
        EXPECT_EQ(return_code(v2), 0u);
        EXPECT_EQ(out_code(v2), 0u);
        for (const char* name : {"HBATxPower", "HBARxPower", "SwRoundTripLinkLatency", "SwLinkDistance",
                                 "AllowablePowerLoss", "EgressPowerLoss", "IngressPowerLoss"})
            EXPECT_EQ(out_text(v2, name), "N/A") << name;
        ASSERT_NE(out_arg(v2, "SwPortOveralTestResult"), nullptr);
        EXPECT_EQ(out_arg(v2, "SwPortOveralTestResult")->as_unsigned(), data[5]);
    });
}

// The power budget of second-form runs, from the switch's result bytes.
TEST(FcDPortTest, PowerBudgetOfTheSecondForm) {
    // What both loss texts say when a failed run has no usable transmit reading: three zeros, not
    // infinities.
    const std::string zero_loss = "Tx: 0.000000 dBm, Rx: 0.000000 dBm, Diff: 0.000000 dBm";
    const struct {
        const char* name;
        DPortData data;
        std::uint16_t mbx1, mbx2;
        // Lists just the outputs a case is about. Outputs that are not named here go unchecked for
        // that case.
        std::vector<std::pair<const char*, std::string>> expected;
    } cases[] = {
        {"passed",
         DPortData().adapter_result(1).distance(1000).switch_tx(10000).switch_rx(5000).adapter_tx(0).adapter_rx(1000),
         0x4002, 0,
         {{"HBATxPower", "0x0"},
          {"HBARxPower", "0x3e8"},
          {"SwRoundTripLinkLatency", "0 ns"},
          {"SwLinkDistance", "1000 meters"},
          {"AllowablePowerLoss", "7.000000"},
          {"EgressPowerLoss", "Tx: 0.000000 dBm, Rx: -3.010300 dBm, Diff: 3.010300 dBm"},
          {"IngressPowerLoss", "Tx: 0.000000 dBm, Rx: -10.000000 dBm, Diff: 10.000000 dBm"}}},
        {"passed, no switch readings", DPortData().adapter_result(1), 0x4002, 0,
         {{"EgressPowerLoss", "Tx: 0.000000 dBm, Rx: -inf dBm, Diff: inf dBm"},
          {"IngressPowerLoss", "Tx: -inf dBm, Rx: 0.000000 dBm, Diff: -inf dBm"},
          {"AllowablePowerLoss", "0.000000"}}},
        {"failed, transmit reading void", DPortData().switch_tx(1000).switch_rx(0x1234).adapter_tx(0x55), 0x0002, 0x0005,
         {{"HBATxPower", "0x55"},
          {"HBARxPower", "0x1234"},
          {"AllowablePowerLoss", "0.000000"},
          {"EgressPowerLoss", zero_loss},
          {"IngressPowerLoss", zero_loss}}},
        {"failed, transmit reading kept", DPortData().switch_tx(1000).latency(250), 0x0002, 0x0006,
         {{"SwRoundTripLinkLatency", "250 ns"},
          {"EgressPowerLoss", "Tx: -10.000000 dBm, Rx: 0.000000 dBm, Diff: -10.000000 dBm"},
          {"IngressPowerLoss", "Tx: -10.000000 dBm, Rx: 0.000000 dBm, Diff: -10.000000 dBm"}}},
        {"all 0xFF", DPortData{std::vector<std::uint8_t>(128, 0xFF)}, 0xFFFF, 0xFFFF,
         {{"HBATxPower", "0xffff"}, {"SwLinkDistance", "4294967295 meters"}}},
    };
    // The readings turn into dBm as 10 * log10(value / 10000): 10000 gives 0, 5000 gives -3.010300
    // and 1000 gives -10. Diff is Tx minus Rx, so 0 - (-3.010300) = 3.010300. A switch reading of
    // 0 becomes -inf, whereas an adapter reading of 0 is shown as 0 dBm.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        in_child(dport_host(true, c.data, c.mbx1, c.mbx2), [&] {
            Stand stand;
            const std::string port = first_fc_port(stand);
            // Each case has a child and a host of its own in which the option starts off, so it
            // has to be enabled here every time.
            ASSERT_EQ(return_code(stand.invoke(call(stand, kDPort, "EnableDPort", port))), 0u);
            const cmpitest::Outcome ran = stand.invoke(call(stand, kDPort, "RunDiagTestV2", port));
            EXPECT_EQ(return_code(ran), 0u);
            EXPECT_EQ(out_code(ran), 0u);
            // HBARxPower does not come from one offset in all cases. In "passed" it is 0x3e8, the
            // 1000 at byte 64. In "failed, transmit reading void" byte 64 is 0 and the text is
            // 0x1234, the value at byte 40.
            for (const auto& [name, value] : c.expected) EXPECT_EQ(out_text(ran, name), value) << name;
            ASSERT_NE(out_arg(ran, "Mbx2"), nullptr);
            // The two mailbox values are read by different routes, Mbx2 from the method's output
            // and Mbx1 from the instance, so both places are known to carry the values of this
            // run.
            EXPECT_EQ(out_arg(ran, "Mbx2")->as_unsigned(), c.mbx2);
            const cmpitest::Instance shown = instance_of(stand, kDPort);
            ASSERT_NE(shown.property("Mbx1"), nullptr);
            EXPECT_EQ(shown.property("Mbx1")->as_unsigned(), c.mbx1);
        });
    }
}

// A refusal of the second form reaches the client as the output
// ReturnCode only; the last result is still replaced.
TEST(FcDPortTest, SecondFormRefusedByThePort) {
    bktest::json host = dport_host(true);
    // With the option enabled and the second form present, this port state is the one thing that
    // separates the host from those of the power budget cases.
    host["adapters"][0]["functions"][0]["ports"][0]["port_state"] = 2;
    in_child(host, [] {
        Stand stand;
        const std::string port = first_fc_port(stand);
        ASSERT_EQ(return_code(stand.invoke(call(stand, kDPort, "EnableDPort", port))), 0u);
        // Plants a recognizable old result. The 0 read at the end shows that the refused run
        // replaced it. Without the 5 an untouched result would look the same.
        gFC_DPort_DiagTest.set_result(DPortTestResult{.SwTotalResponseSize = 5});
        const cmpitest::Outcome ran = stand.invoke(call(stand, kDPort, "RunDiagTestV2", port));
        // The method itself returns 0, so a client that looks at the return value alone would take
        // the refusal for a finished test. The 130 in the output argument carries the refusal.
        EXPECT_EQ(return_code(ran), 0u);
        EXPECT_EQ(out_code(ran), 130u);
        EXPECT_EQ(out_arg(ran, "HBAPort"), nullptr);
        EXPECT_EQ(gFC_DPort_DiagTest.result().SwTotalResponseSize, 0u);
    });
}

// ---- Read/write buffer ----

TEST(FcReadWriteBufferTest, Texts) {
    const std::uint8_t port_id[] = {0x01, 0x0A, 0xEF};
    const std::uint8_t wwn[] = {0x50, 0, 0, 0, 0, 0, 0x0A, 0xFF};
    // Sixteen hex digits and a terminator, the exact size a WWN text needs. The same buffer also
    // takes the shorter port ID.
    std::array<char, 17> text{};
    EXPECT_TRUE(GetStringPortID(port_id, text));
    EXPECT_STREQ(text.data(), "010aef");
    EXPECT_TRUE(GetStringWWN(wwn, text));
    EXPECT_STREQ(text.data(), "500000000000" "0aff");
    // One byte too small: the sixteen digits would fit but the terminator would not, so the call
    // has to refuse and not cut the text short.
    std::array<char, 16> short_text{'x'};
    EXPECT_FALSE(GetStringWWN(wwn, short_text));
    EXPECT_FALSE(GetStringPortID(nullptr, text));
    // Still the WWN from before. A refused call must leave the caller's buffer as it was.
    EXPECT_STREQ(text.data(), "500000000000" "0aff");
}

// Result entries whose texts fill their fields without a terminator are
// shown whole and no further.
TEST(FcReadWriteBufferTest, UnterminatedTexts) {
    // Value-initialized, so the link to a next entry is null and set_results sees a list of one.
    MORIX_ReadWriteBufferTestResult entry{};
    std::memset(entry.StatusText, 'a', sizeof entry.StatusText);
    std::memset(entry.Message, 'b', sizeof entry.Message);
    gFC_Port_ReadWriteBuffer_DiagTest.set_results(&entry);
    const auto results = gFC_Port_ReadWriteBuffer_DiagTest.results();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(provider::diag::field_text(results[0].StatusText), std::string(sizeof entry.StatusText, 'a'));
    EXPECT_EQ(provider::diag::field_text(results[0].Message), std::string(sizeof entry.Message, 'b'));
    // This test does not run in a child, so the global object outlives it. Emptying it keeps this
    // entry out of later tests in the same process.
    gFC_Port_ReadWriteBuffer_DiagTest.set_results(nullptr);
}

// Builds targets with consecutive address pairs: entry 0 has port ...0a:01, node ...0a:00 and port
// ID 0x010a01, entry 1 has 03, 02 and 0x010a03. Up to 128 entries keep the two-digit last byte.
// One more would give 0x101 and a malformed address.
bktest::json host_with_targets(std::size_t count) {
    bktest::json host = diag_host(k32GbDeviceId);
    bktest::json targets = bktest::json::array();
    for (std::size_t i = 0; i < count; ++i) {
        char wwpn[32], wwnn[32], id[16];
        std::snprintf(wwpn, sizeof wwpn, "50:00:00:00:00:00:0a:%02zx", 2 * i + 1);
        std::snprintf(wwnn, sizeof wwnn, "50:00:00:00:00:00:0a:%02zx", 2 * i);
        std::snprintf(id, sizeof id, "0x010a%02zx", 2 * i + 1);
        targets.push_back({{"kind", "scsi_target"}, {"wwnn", wwnn}, {"wwpn", wwpn}, {"port_id", id}});
    }
    // Replaces the port's whole remote port list, so a count of 0 gives a port that sees nothing.
    host["adapters"][0]["functions"][0]["ports"][0]["remote_ports"] = targets;
    return host;
}

// An absent property gives an empty list and records no failure. Callers compare with a non-empty
// list or index nothing from it, so an absence shows up there.
std::vector<std::string> texts(const cmpitest::Instance& instance, const char* name) {
    std::vector<std::string> out;
    if (const Value* v = instance.property(name))
        for (const Value& e : v->elements) out.push_back(e.text);
    return out;
}

TEST(FcReadWriteBufferTest, OneElementPerTarget) {
    for (std::size_t count : {0u, 3u}) {
        SCOPED_TRACE(count);
        in_child(host_with_targets(count), [count] {
            Stand stand;
            const std::string port = first_fc_port(stand);
            ASSERT_EQ(return_code(stand.invoke(call(stand, kBuffer, "ResetToDefaultSettings", port))), 0u);
            // The run returns 0 even with no target to test. An empty result list is a valid
            // outcome and not a refusal.
            ASSERT_EQ(return_code(stand.invoke(call(stand, kBuffer, "RunDiagTest", port))), 0u);
            EXPECT_FALSE(g_bInDiagMode.load());
            const cmpitest::Instance shown = instance_of(stand, kBuffer);
            if (count == 0) {
                // With no results the instance carries just its six other properties. The
                // per-target arrays are left out, not sent empty.
                EXPECT_EQ(shown.properties.size(), 6u);
                return;
            }
            std::vector<std::string> port_ids, port_wwns, node_wwns;
            for (std::size_t i = 0; i < count; ++i) {
                char text[32];
                // The expected texts are the host's addresses in the provider's own form: lower
                // case, without colons or a 0x prefix. For i = 2 they are 010a05, 5000000000000a05
                // and 5000000000000a04.
                std::snprintf(text, sizeof text, "010a%02zx", 2 * i + 1);
                port_ids.push_back(text);
                std::snprintf(text, sizeof text, "5000000000000a%02zx", 2 * i + 1);
                port_wwns.push_back(text);
                std::snprintf(text, sizeof text, "5000000000000a%02zx", 2 * i);
                node_wwns.push_back(text);
            }
            EXPECT_EQ(texts(shown, "acPortID"), port_ids);
            EXPECT_EQ(texts(shown, "acPortWWN"), port_wwns);
            EXPECT_EQ(texts(shown, "acNodeWWN"), node_wwns);
            for (const char* name : {"iReadWriteBufferTestStatus", "acReadWriteBufferTestMessage", "iLoopID",
                                     "lDataMiscompare", "lLinkFailure", "lSyncLoss", "lSignalLoss", "lInvalidCRC",
                                     "iStatus", "acStatus", "iReservedResult"}) {
                const Value* v = shown.property(name);
                ASSERT_NE(v, nullptr) << name;
                // The arrays run in parallel, with index i meaning the same target in each of
                // them. A single array of another length would shift a client's reading of the
                // rest.
                EXPECT_EQ(v->elements.size(), count) << name;
            }
        });
    }
}

TEST(FcReadWriteBufferTest, SettableParameters) {
    in_child(diag_host(k32GbDeviceId), [] {
        Stand stand;
        const std::string port = first_fc_port(stand);
        ASSERT_EQ(return_code(stand.invoke(call(stand, kBuffer, "ResetToDefaultSettings", port))), 0u);
        // A copy taken after the reset, the yardstick for what the two modifies below must leave
        // alone.
        const DiagTestParams before = gFC_Port_ReadWriteBuffer_DiagTest.parameters();
        ASSERT_TRUE(modify(stand, kBuffer, {{"iNumberOfTest", Value::integer(CMPI_sint32, 7)}}).status.ok());
        DiagTestParams after = gFC_Port_ReadWriteBuffer_DiagTest.parameters();
        // iNumberOfTest goes to IterationsPerPass here and TestCount keeps its value. In the
        // loopback class the same property name sets TestCount.
        EXPECT_EQ(after.IterationsPerPass, 7u);
        EXPECT_EQ(after.TestCount, before.TestCount);
        std::vector<Value> reserved;
        // Seventy values for an area of 64. The values 1 to 64 are kept and 65 to 70 are dropped,
        // which the element count and the loop below confirm.
        for (std::uint8_t i = 0; i < 70; ++i) reserved.push_back(Value::integer(CMPI_uint8, i + 1u));
        ASSERT_TRUE(modify(stand, kBuffer, {{"acReserved", Value::array(CMPI_uint8, reserved)}}).status.ok());
        const cmpitest::Instance shown = instance_of(stand, kBuffer);
        const Value* area = shown.property("acReserved");
        ASSERT_NE(area, nullptr);
        ASSERT_EQ(area->elements.size(), 64u);
        for (std::size_t i = 0; i < 64; ++i) EXPECT_EQ(area->elements[i].as_unsigned(), i + 1) << i;
        after = gFC_Port_ReadWriteBuffer_DiagTest.parameters();
        // The six surplus values must not end up in other parameters, so the data pattern and the
        // destination address are compared with the copy taken before.
        EXPECT_EQ(std::memcmp(after.DataPattern, before.DataPattern, sizeof after.DataPattern), 0);
        EXPECT_EQ(after.DestinationPortWWN[0], before.DestinationPortWWN[0]);
    });
}

// ---- FC ping ----

TEST(FcPingTest, HeldRunAbortAndResults) {
    in_child(diag_host(k32GbDeviceId), [] {
        // The null_slots mode runs the provider without the broker's extended slots, so the
        // threaded run and the property reads are also covered for such a broker.
        Stand stand({}, cmpitest::Modes::null_slots());
        const std::string port = first_fc_port(stand);
        {
            // The inner scope ends this hold before the runs that follow, which have to go through
            // unhindered.
            PingHold hold(first_host());
            ASSERT_EQ(return_code(stand.invoke(call(stand, kPing, "RunDiagTest", port, ping_arguments()))), 0u);
            ASSERT_TRUE(hold.wait());
            // Status as these checks read it: 1 while running, 2 passed, 3 failed, 4 no thread
            // could be started, 5 aborted.
            EXPECT_EQ(number(instance_of(stand, kPing), "Status"), 1);
            EXPECT_EQ(text(instance_of(stand, kPing), "TargetWWPN"), kTarget);
            EXPECT_EQ(return_code(stand.invoke(call(stand, kPing, "RunDiagTest", port, ping_arguments()))), 2u);
            // The abort is asked for while the call is held and the hold ends afterwards. With the
            // two swapped, the run of two pings could finish first and the status would be 2, not
            // 5.
            EXPECT_EQ(return_code(stand.invoke(call(stand, kPing, "AbortTest", port))), 0u);
            hold.release();
            ASSERT_TRUE(brenik::testing::spin_until([] { return !g_bInDiagMode.load(); }));
            EXPECT_EQ(number(instance_of(stand, kPing), "Status"), 5);
            // The run is over and the flag is down, so there is nothing left to abort and the
            // answer goes back to 2.
            EXPECT_EQ(return_code(stand.invoke(call(stand, kPing, "AbortTest", port))), 2u);
        }
        // A run to the target passes, one to a target that is not there fails.
        const struct {
            std::string target;
            std::int64_t status;
        } runs[] = {{kTarget, 2}, {"50:00:00:00:00:00:0b:07", 3}};
        for (const auto& run : runs) {
            ASSERT_EQ(return_code(stand.invoke(call(stand, kPing, "RunDiagTest", port, ping_arguments(run.target)))), 0u);
            ASSERT_TRUE(brenik::testing::spin_until([] {
                // Waits for both the flag and the status. Looking at one of them alone could let
                // the instance be read between the two changes and show a run that is still marked
                // as 1.
                const std::uint32_t s = gFC_Port_FCPing_DiagTest.result().Status;
                return !g_bInDiagMode.load() && s != 1;
            }));
            const cmpitest::Instance shown = instance_of(stand, kPing);
            EXPECT_EQ(number(shown, "Status"), run.status) << run.target << " " << text(shown, "acTestMessage");
            // The two properties have to agree: iResult is 0 for the run that passed and not 0 for
            // the one that failed.
            EXPECT_EQ(number(shown, "iResult") != 0, run.status == 3);
        }
        // Without iIteration the run is refused and the parameters stay.
        std::vector<cmpitest::NamedValue> partial = ping_arguments("11:22:33:44:55:66:77:88");
        // Drops iIteration, the last argument. The changed target address shows whether a refused
        // request stored something, and the parameters must still name the target of the last
        // accepted run.
        partial.pop_back();
        EXPECT_EQ(return_code(stand.invoke(call(stand, kPing, "RunDiagTest", port, partial))), 2u);
        EXPECT_EQ(gFC_Port_FCPing_DiagTest.parameters().TargetWWPN, "50:00:00:00:00:00:0b:07");

        ASSERT_EQ(return_code(stand.invoke(call(stand, kPing, "ResetToDefaultSettings", port))), 0u);
        const cmpitest::Instance reset = instance_of(stand, kPing);
        EXPECT_EQ(text(reset, "FCPortInstanceID"), "");
        EXPECT_EQ(text(reset, "TargetWWPN"), "");
        EXPECT_EQ(text(reset, "acTestMessage"), "");

        // No thread to be had: Status 4 and the other tests stay available.
        provider::fail_thread_starts(true);
        // The method still returns 0 when no thread can be had. The failure is visible in Status,
        // so a client has to read the instance to learn of it.
        EXPECT_EQ(return_code(stand.invoke(call(stand, kPing, "RunDiagTest", port, ping_arguments()))), 0u);
        provider::fail_thread_starts(false);
        EXPECT_EQ(number(instance_of(stand, kPing), "Status"), 4);
        // The in-test flag has to be taken back when the thread does not start. No thread exists
        // to lower it later, and every following test would be refused.
        EXPECT_FALSE(g_bInDiagMode.load());
        EXPECT_TRUE(providertest::log_has("pthread_create FAILED."));
        // The message of the earlier successful starts, here to show that both outcomes are
        // logged.
        EXPECT_TRUE(providertest::log_has("pthread_create OK."));
    }, providertest::kLogging);
}

TEST(FcPingTest, TwoStartsAtOnceStartOne) {
    in_child(diag_host(k32GbDeviceId), [] {
        Stand stand;
        const std::string port = first_fc_port(stand);
        // Keeps the winner busy until both answers are in. Without the hold the first ping could
        // end before the second start arrives, and both calls would rightly return 0.
        PingHold hold(first_host());
        std::atomic<int> go{0};
        std::uint64_t codes[2] = {};
        std::thread callers[2];
        for (int i = 0; i < 2; ++i)
            callers[i] = std::thread([&, i] {
                // A small barrier: both threads count themselves in and spin until the count is 2,
                // which brings the two requests as close together as possible.
                ++go;
                while (go.load() < 2) std::this_thread::yield();
                // Each thread writes its own element and the array is read after the joins, so no
                // lock is needed.
                codes[i] = return_code(
                    stand.broker().invoke(providertest::kProvider, call(stand, kPing, "RunDiagTest", port, ping_arguments())));
            });
        for (std::thread& t : callers) t.join();
        // Either thread may win, so the codes are compared as a pair: the lower must be 0 and the
        // higher 2.
        EXPECT_EQ(std::min(codes[0], codes[1]), 0u);
        EXPECT_EQ(std::max(codes[0], codes[1]), 2u);
        ASSERT_TRUE(hold.wait());
        hold.release();
    });
}

// Unloading while a ping is held: clean-up asks for the abort, the hold
// then ends, the thread is joined before the unified API stops.
TEST(FcPingTest, UnloadWhileHeld) {
    in_child(diag_host(k32GbDeviceId), [] {
        Stand stand;
        const std::string port = first_fc_port(stand);
        PingHold hold(first_host());
        // A thousand pings leave plenty of work once the hold ends, so the run stops because of
        // the abort and not because it was done.
        ASSERT_EQ(return_code(stand.invoke(call(stand, kPing, "RunDiagTest", port, ping_arguments(kTarget, 1000)))), 0u);
        ASSERT_TRUE(hold.wait());
        unload_releasing_at_abort(stand, hold);
        EXPECT_FALSE(g_bInDiagMode.load());
    }, providertest::kLogging);
}

}  // namespace

// ---- ELS echo, CT command, RDP, link status and SAN congestion ----

namespace {

constexpr const char* kEcho = "BrenikFC_Port_FCEcho_DiagTest";
constexpr const char* kCt = "BrenikFC_Port_CTCommand_Diag";
constexpr const char* kRdp = "BrenikFC_Port_FCRDP_DiagTest";
constexpr const char* kLinkStatus = "BrenikFC_Port_LinkStatus_DiagTest";
constexpr const char* kScm = "BrenikFC_Port_SCMStats";
// Echo and CT requests of a port (ELS and CT pass-through).
constexpr std::uint64_t kPassThrough = 32;
// The fabric port's well-known address. RDP requests go there, so a scripted RDP reject has to
// name it and not a target's port ID.
constexpr std::uint32_t kFabricPort = 0xFFFFFE;
constexpr std::uint8_t kElsEcho = 0x10;
constexpr std::uint8_t kElsRdp = 0x18;

// The count is 64 bits wide so that a test can pass 2^31, which does not fit a signed 32-bit
// argument. The address type's CMPI type is a parameter because the method insists on sint16 and
// one case sends sint32. iIteration stays last for the case that removes it.
std::vector<cmpitest::NamedValue> echo_arguments(std::int64_t count = 3, const std::string& target = kTarget,
                                                 CMPIType address_type = CMPI_sint16) {
    return {{"TargetWWPN", Value::string(target)},
            {"iStopOnError", Value::integer(CMPI_sint32, 0)},
            {"iAddressType", Value::integer(address_type, 2)},
            {"iIteration", Value::integer(CMPI_sint32, static_cast<std::uint64_t>(count))}};
}

// The order matters to PingTraceRouteRejectAndAbort, which removes CTDiagType by its position,
// index 2.
std::vector<cmpitest::NamedValue> ct_arguments(const std::string& target, std::int32_t kind, std::int32_t count = 2) {
    return {{"TargetWWPN", Value::string(target)},
            {"iStopOnError", Value::integer(CMPI_sint32, 0)},
            {"CTDiagType", Value::integer(CMPI_sint32, static_cast<std::uint32_t>(kind))},
            {"iIteration", Value::integer(CMPI_sint32, static_cast<std::uint32_t>(count))}};
}

// Waits for a threaded test to end.
bool test_ended() {
    return brenik::testing::spin_until([] { return !g_bInDiagMode.load(); });
}


// The FC port list entry of the port whose InstanceID holds `wwpn`.
FCPortListEntry* entry_of(const std::string& port) {
    // Compares the whole InstanceID, ignoring letter case, and gives a pointer into the global
    // list. The caller does not own the entry. Null means no match, which the tests assert against
    // before they use pDevice.
    for (FCPortListEntry& entry : g_FCPortList)
        if (provider::equal_ignoring_case(std::string(entry.InstanceID.data()), port)) return &entry;
    return nullptr;
}

std::string port_with(Stand& stand, std::string_view wwpn) {
    // Looks for the address inside the InstanceID, letter case included, and takes the first
    // match. It serves hosts where the wanted port is not the first one listed.
    for (const cmpitest::Path& path : stand.names("BrenikFC_Port").paths) {
        const std::string id = path.key("InstanceID")->text;
        if (id.find(wwpn) != std::string::npos) return id;
    }
    ADD_FAILURE() << "no FC port " << wwpn;
    return {};
}

std::vector<std::uint64_t> unsigned_elements(const cmpitest::Instance& instance, const char* name) {
    std::vector<std::uint64_t> out;
    if (const Value* v = instance.property(name))
        for (const Value& e : v->elements) out.push_back(e.as_unsigned());
    return out;
}

TEST(FcDiagFrame, EdgeCasesOfTheLastFiveClasses) {
    // With nothing running the abort is refused where there is one.
    const struct {
        const char* class_name;
        // The echo and CT classes know AbortTest and refuse it with 2 when nothing runs. The other
        // three do not know the name and return 1.
        std::uint64_t abort;
    } classes[] = {{kEcho, 2}, {kCt, 2}, {kRdp, 1}, {kLinkStatus, 1}, {kScm, 1}};
    in_child(diag_host(k32GbDeviceId), [&] {
        Stand stand;
        const std::string port = first_fc_port(stand);
        for (const auto& c : classes) {
            check_frame(stand, c.class_name, port);
            EXPECT_EQ(return_code(stand.invoke(call(stand, c.class_name, "AbortTest", port))), c.abort) << c.class_name;
        }
    });
}

// ---- ELS echo ----

TEST(FcEchoTest, ArgumentsAndRuns) {
    in_child(diag_host(k32GbDeviceId), [] {
        Stand stand;
        const std::string port = first_fc_port(stand);
        // Starts from empty parameters, so the refused cases can check that TargetWWPN is still ""
        // afterwards.
        ASSERT_EQ(return_code(stand.invoke(call(stand, kEcho, "ResetToDefaultSettings", port))), 0u);
        std::vector<cmpitest::NamedValue> no_count = echo_arguments();
        no_count.pop_back();
        const struct {
            const char* name;
            std::string port;
            std::vector<cmpitest::NamedValue> arguments;
            std::uint64_t expected;
        } refused[] = {
            {"iAddressType as sint32", port, echo_arguments(3, kTarget, CMPI_sint32), 2},
            {"no iIteration", port, no_count, 2},
            {"a port that is not there", "NO-SUCH-PORT", echo_arguments(), 2},
        };
        for (const auto& r : refused) {
            SCOPED_TRACE(r.name);
            EXPECT_EQ(return_code(stand.invoke(call(stand, kEcho, "RunDiagTest", r.port,
                                                    r.arguments))),
                      r.expected);
            EXPECT_FALSE(g_bInDiagMode.load());
            // A refused request must store none of its arguments, even those that were valid. The
            // wrong type and the absent count are found before the target address is taken over.
            EXPECT_EQ(gFC_Port_FCEcho_DiagTest.parameters().TargetWWPN, "");
        }
        EXPECT_TRUE(providertest::log_has("invokeMethod_FCPort: Error: Missing required argument [iIteration]!"));
        // Counts as the unified API takes them: negative ones (2^31 sent as
        // sint32 among them) run 100 frames.
        const struct {
            // 2^31 sent as a sint32 is the bit pattern 0x80000000, which reads as -2147483648. It
            // therefore takes the same path as -1 and runs 100 frames.
            std::int64_t count;
            std::uint32_t frames;
        } runs[] = {{3, 3}, {-1, 100}, {std::int64_t{1} << 31, 100}};
        for (const auto& run : runs) {
            SCOPED_TRACE(run.count);
            const cmpitest::Outcome started =
                stand.invoke(call(stand, kEcho, "RunDiagTest", port, echo_arguments(run.count)));
            ASSERT_EQ(return_code(started), 0u);
            // ReturnCode is the previous run's: 0 after the reset and the
            // passed runs.
            const Value* previous = out_arg(started, "ReturnCode");
            ASSERT_NE(previous, nullptr);
            // The method returns while the new run is still going, so this output cannot describe
            // it. A client has to read the instance after the run for the new result.
            EXPECT_EQ(previous->as_unsigned(), 0u);
            ASSERT_TRUE(test_ended());
            const cmpitest::Instance shown = instance_of(stand, kEcho);
            // A passed echo shows Status 0, unlike the ping and the CT command, where 2 means
            // passed.
            EXPECT_EQ(number(shown, "Status"), 0);  // a run that passed
            EXPECT_EQ(number(shown, "FrameSent"), run.frames);
            EXPECT_EQ(number(shown, "FrameReceived"), run.frames);
            // Every reply is the whole 252-byte frame, counted with 4 more.
            EXPECT_EQ(number(shown, "ResponseLength"), run.frames * 256);
            EXPECT_EQ(text(shown, "ElsEchoTestMessage"), "Success");
            EXPECT_EQ(number(shown, "ElsEchoTestStatus"), 0);
            EXPECT_EQ(number(shown, "iAddressType"), 2);
            EXPECT_EQ(text(shown, "TargetWWPN"), kTarget);
            EXPECT_EQ(text(shown, "FCPortInstanceID"), port);
        }
        // A rejected echo fails: Status 3, the other results as before.
        const FCEchoTestResult before = gFC_Port_FCEcho_DiagTest.result();
        // The reject names the target's port ID, 0x010a01, the one that belongs to kTarget. A
        // different ID would let the echo pass.
        bksim::script_els_reject(first_host(), 0x010a01, kElsEcho, 0x09, 0, 0);
        ASSERT_EQ(return_code(stand.invoke(call(stand, kEcho, "RunDiagTest", port, echo_arguments(2)))), 0u);
        ASSERT_TRUE(test_ended());
        bksim::clear_scripts();
        const cmpitest::Instance failed = instance_of(stand, kEcho);
        EXPECT_EQ(number(failed, "Status"), 3);
        // A failed run changes Status and leaves the counters, the message and ReturnCode of the
        // last passed run. Together with a Status of 3 the "Success" text below is therefore an
        // old one.
        EXPECT_EQ(number(failed, "FrameSent"), before.FrameSent);
        EXPECT_EQ(text(failed, "ElsEchoTestMessage"), "Success");
        EXPECT_EQ(number(failed, "ReturnCode"), before.ReturnCode);
        // Reset keeps only the elapsed time.
        ASSERT_EQ(return_code(stand.invoke(call(stand, kEcho, "ResetToDefaultSettings", port))), 0u);
        const cmpitest::Instance reset = instance_of(stand, kEcho);
        EXPECT_EQ(text(reset, "TargetWWPN"), "");
        EXPECT_EQ(number(reset, "FrameSent"), 0);
        EXPECT_EQ(number(reset, "uElapsedTime"), before.ElapsedTime);
        // The pattern helper nothing calls draws values 0 to 255.
        std::array<std::uint32_t, 8> pattern{};
        // Filled with all ones beforehand, so a word the helper does not write stays far above 255
        // and fails the check.
        pattern.fill(0xFFFFFFFFu);
        gFC_Port_FCEcho_DiagTest.GenerateRandomPattern(pattern);
        for (std::uint32_t word : pattern) EXPECT_LE(word, 255u);
    }, providertest::kLogging);
}

TEST(FcEchoTest, HeldRunAndAbort) {
    in_child(diag_host(k32GbDeviceId), [] {
        Stand stand({}, cmpitest::Modes::null_slots());
        const std::string port = first_fc_port(stand);
        PingHold hold(first_host(), kPassThrough);
        // Fifty frames, so that the abort can cut the run short and FrameSent below 50 proves it.
        ASSERT_EQ(return_code(stand.invoke(call(stand, kEcho, "RunDiagTest", port, echo_arguments(50)))), 0u);
        ASSERT_TRUE(hold.wait());
        EXPECT_EQ(number(instance_of(stand, kEcho), "Status"), 1);
        // Every other test is refused meanwhile; the congestion class serves.
        EXPECT_EQ(return_code(stand.invoke(call(stand, kEcho, "RunDiagTest", port, echo_arguments()))), 2u);
        for (const char* class_name : {kEcho, kCt, kRdp, kLinkStatus})
            EXPECT_EQ(return_code(stand.invoke(call(stand, class_name, "RunDiagTest", port))), 2u) << class_name;
        // The congestion class does not use the shared test flag, so its methods have to work
        // while an echo holds that flag.
        EXPECT_EQ(return_code(stand.invoke(call(stand, kScm, "GetSCMRStatisticsList", port))), 0u);
        EXPECT_EQ(return_code(stand.invoke(call(stand, kScm, "SANCongMgmtResetStatistics", port))), 0u);
        EXPECT_EQ(return_code(stand.invoke(call(stand, kScm, "ResetToDefaultSettings", port))), 0u);
        // As with the ping, the abort comes before the release, so the run finds the request as
        // soon as its held call returns.
        EXPECT_EQ(return_code(stand.invoke(call(stand, kEcho, "AbortTest", port))), 0u);
        hold.release();
        ASSERT_TRUE(test_ended());
        const cmpitest::Instance shown = instance_of(stand, kEcho);
        EXPECT_EQ(number(shown, "Status"), 5);
        EXPECT_LT(number(shown, "FrameSent"), 50);
        EXPECT_EQ(return_code(stand.invoke(call(stand, kEcho, "AbortTest", port))), 2u);
    });
}

// ---- CT command ----

TEST(FcCtTest, PingTraceRouteRejectAndAbort) {
    // Uses the simulator's default host and not the diagnostics host, since it needs the fabric
    // and the target named below.
    in_child([] {
        Stand stand;
        const std::string port = port_with(stand, "21:00:00:1e:6b:61:04:12");
        // The host number of the port chosen above. Scripts and holds go by host number while the
        // provider goes by InstanceID, so the two have to name the same port.
        constexpr std::uint64_t kHost = 3;
        const std::string nvme = "20:01:00:11:0d:ab:cd:00";
        // Kind 1 is the ping and kind 2 the trace route. The reset in each round makes the second
        // round's status its own and not a leftover of the first.
        for (std::int32_t kind : {1, 2}) {
            SCOPED_TRACE(kind);
            ASSERT_EQ(return_code(stand.invoke(call(stand, kCt, "ResetToDefaultSettings", port))), 0u);
            ASSERT_EQ(return_code(stand.invoke(call(stand, kCt, "RunDiagTest", port, ct_arguments(nvme, kind)))), 0u);
            ASSERT_TRUE(test_ended());
            const cmpitest::Instance shown = instance_of(stand, kCt);
            EXPECT_EQ(number(shown, "Status"), 2) << text(shown, "acTestMessage");
            EXPECT_EQ(number(shown, "iResult"), 0);
            EXPECT_EQ(text(shown, "acTestMessage"), "Success");
            EXPECT_EQ(number(shown, "CTDiagType"), kind);
            EXPECT_NE(shown.property("uElapsedTime"), nullptr);
        }
        // A rejected request fails with the unified API's code and text.
        for (std::uint16_t command : {std::uint16_t{0x0400}, std::uint16_t{0x0401}})
            bksim::script_ct_reject(kHost, 0xFA, command, 0x09, 0);
        for (std::int32_t kind : {1, 2}) {
            SCOPED_TRACE(kind);
            ASSERT_EQ(return_code(stand.invoke(call(stand, kCt, "RunDiagTest", port, ct_arguments(nvme, kind)))), 0u);
            ASSERT_TRUE(test_ended());
            const cmpitest::Instance shown = instance_of(stand, kCt);
            EXPECT_EQ(number(shown, "Status"), 3);
            // The code tells which request failed: 209 for kind 1 and 210 for kind 2. The reject
            // scripts cover both commands, and they are cleared before the next part, which needs
            // real answers.
            EXPECT_EQ(number(shown, "iResult"), kind == 1 ? 209 : 210);
            EXPECT_EQ(text(shown, "acTestMessage"), "Failed");
        }
        bksim::clear_scripts();
        // Another kind goes to the unified API as it is: what the API
        // answers for it directly is what the run shows.
        FCPortListEntry* entry = entry_of(port);
        ASSERT_NE(entry, nullptr);
        std::array<char, 1024> message{};
        std::uint32_t elapsed = 0;
        // Called with the same target, count and kind as the run below, so code and text can be
        // compared without writing down what the API answers for kind 3.
        const MorixStatus direct = MORIX_DiagnosticsCTCommand(entry->pDevice, nvme.c_str(), 2, 0, &elapsed,
                                                              message.data(), 1024, 3);
        ASSERT_EQ(return_code(stand.invoke(call(stand, kCt, "RunDiagTest", port, ct_arguments(nvme, 3)))), 0u);
        ASSERT_TRUE(test_ended());
        cmpitest::Instance shown = instance_of(stand, kCt);
        EXPECT_EQ(number(shown, "CTDiagType"), 3);
        EXPECT_EQ(number(shown, "iResult"), static_cast<std::int32_t>(direct));
        EXPECT_EQ(text(shown, "acTestMessage"), std::string(message.data()));
        // Without CTDiagType nothing is stored.
        std::vector<cmpitest::NamedValue> partial = ct_arguments("11:22:33:44:55:66:77:88", 1);
        // Index 2 is CTDiagType. The address differs from the last accepted one, so the stored
        // parameters show that the incomplete request changed nothing.
        partial.erase(partial.begin() + 2);
        EXPECT_EQ(return_code(stand.invoke(call(stand, kCt, "RunDiagTest", port, partial))), 2u);
        EXPECT_EQ(gFC_Port_CTCommand_Diag.parameters().TargetWWPN, nvme);
        // Abort during a held run: 5, also after the run.
        {
            PingHold hold(kHost, kPassThrough);
            ASSERT_EQ(return_code(stand.invoke(call(stand, kCt, "RunDiagTest", port, ct_arguments(nvme, 1, 40)))), 0u);
            ASSERT_TRUE(hold.wait());
            EXPECT_EQ(number(instance_of(stand, kCt), "Status"), 1);
            EXPECT_EQ(return_code(stand.invoke(call(stand, kCt, "AbortTest", port))), 0u);
            hold.release();
            ASSERT_TRUE(test_ended());
        }
        shown = instance_of(stand, kCt);
        // The status stays at 5 after the thread has ended. The end of the run must not overwrite
        // an abort with passed or failed.
        EXPECT_EQ(number(shown, "Status"), 5);
        EXPECT_EQ(return_code(stand.invoke(call(stand, kCt, "AbortTest", port))), 2u);
        // No thread to be had: Status 4.
        provider::fail_thread_starts(true);
        EXPECT_EQ(return_code(stand.invoke(call(stand, kCt, "RunDiagTest", port, ct_arguments(nvme, 1)))), 0u);
        provider::fail_thread_starts(false);
        EXPECT_EQ(number(instance_of(stand, kCt), "Status"), 4);
        EXPECT_FALSE(g_bInDiagMode.load());
    });
}

// ---- RDP ----

TEST(FcRdpTest, ReplyBytesAndRejects) {
    // Compares the method's output with a direct read of the same reply, then covers a reject, a
    // reset and a refusal while another test runs. The RDP runs within the method call, so no wait
    // for a thread is needed.
    in_child(diag_host(k32GbDeviceId), [] {
        Stand stand;
        const std::string port = first_fc_port(stand);
        FCPortListEntry* entry = entry_of(port);
        ASSERT_NE(entry, nullptr);
        // The reply the fabric gives, read straight from the unified API.
        std::array<std::uint8_t, 508> expected{};
        // The length goes in as the capacity of the buffer and comes back as the size of the
        // reply, which is the element count RdpData must have.
        std::uint32_t expected_length = 508;
        ASSERT_EQ(MORIX_DiagnosticsRDPTest(entry->pDevice, expected.data(), &expected_length), 0u);
        ASSERT_GT(expected_length, 0u);
        // The instance shows InstanceID alone, before and after a run. The reply is handed out
        // through the method's output and not as properties.
        EXPECT_EQ(instance_of(stand, kRdp).properties.size(), 1u);

        const cmpitest::Outcome ran = stand.invoke(call(stand, kRdp, "RunDiagTest", port));
        EXPECT_EQ(return_code(ran), 0u);
        const Value* code = out_arg(ran, "ReturnCode");
        ASSERT_NE(code, nullptr);
        EXPECT_EQ(code->as_unsigned(), 0u);
        const Value* data = out_arg(ran, "RdpData");
        ASSERT_NE(data, nullptr);
        ASSERT_EQ(data->elements.size(), expected_length);
        for (std::size_t i = 0; i < expected_length; ++i)
            EXPECT_EQ(data->elements[i].as_unsigned(), expected[i]) << i;
        EXPECT_FALSE(g_bInDiagMode.load());
        EXPECT_EQ(instance_of(stand, kRdp).properties.size(), 1u);

        // A rejected RDP: 2, its status in ReturnCode, no RdpData.
        bksim::script_els_reject(first_host(), kFabricPort, kElsRdp, 0x09, 0, 0);
        const cmpitest::Outcome rejected = stand.invoke(call(stand, kRdp, "RunDiagTest", port));
        bksim::clear_scripts();
        EXPECT_EQ(return_code(rejected), 2u);
        code = out_arg(rejected, "ReturnCode");
        ASSERT_NE(code, nullptr);
        EXPECT_NE(code->as_unsigned(), 0u);
        // The output carries the status kept in the stored reply. Comparing the two ties the
        // client's view to the record without naming the code.
        EXPECT_EQ(code->as_unsigned(), gFC_Port_FCRDP_DiagTest.reply().status);
        EXPECT_EQ(out_arg(rejected, "RdpData"), nullptr);

        // Reset empties the parameters and keeps the reply.
        const FCRDPReply kept = gFC_Port_FCRDP_DiagTest.reply();
        ASSERT_EQ(return_code(stand.invoke(call(stand, kRdp, "ResetToDefaultSettings", port))), 0u);
        EXPECT_EQ(gFC_Port_FCRDP_DiagTest.parameters().FCPortInstanceID, "");
        EXPECT_EQ(gFC_Port_FCRDP_DiagTest.reply().status, kept.status);

        // While an echo runs the RDP is refused and its reply untouched.
        ASSERT_EQ(return_code(stand.invoke(call(stand, kRdp, "RunDiagTest", port))), 0u);
        const FCRDPReply before = gFC_Port_FCRDP_DiagTest.reply();
        PingHold hold(first_host(), kPassThrough);
        ASSERT_EQ(return_code(stand.invoke(call(stand, kEcho, "RunDiagTest", port, echo_arguments(1)))), 0u);
        ASSERT_TRUE(hold.wait());
        EXPECT_EQ(return_code(stand.invoke(call(stand, kRdp, "RunDiagTest", port))), 2u);
        // The refusal must come before the reply is touched. Otherwise a client's last good RDP
        // data would be lost to a request that never ran.
        EXPECT_EQ(gFC_Port_FCRDP_DiagTest.reply().data, before.data);
        EXPECT_EQ(gFC_Port_FCRDP_DiagTest.reply().length, before.length);
        hold.release();
        ASSERT_TRUE(test_ended());
    });
}

// ---- Link status ----

TEST(FcLinkStatusTest, PortAndTargets) {
    // Covers a port with two targets. The reading is a list with the port itself first and the
    // targets after it, and every array property is built from that list.
    in_child(host_with_targets(2), [] {
        Stand stand;
        const std::string port = first_fc_port(stand);
        EXPECT_EQ(instance_of(stand, kLinkStatus).properties.size(), 1u);
        const bksim::Wwn first_target{0x50, 0, 0, 0, 0, 0, 0x0a, 0x01};
        const bksim::Wwn second_target{0x50, 0, 0, 0, 0, 0, 0x0a, 0x03};
        // Different values on different ports and counters, so a count that lands in the wrong
        // element or property cannot go unnoticed.
        bksim::set_counter(first_host(), 37, "TotalLinkFailures", 7);
        bksim::set_counter(first_host(), 37, "InvalidCRCCount", 0xABCDEF);
        bksim::set_remote_counter(first_host(), first_target, 37, "TotalLinkFailures", 11);
        bksim::set_remote_counter(first_host(), second_target, 37, "InvalidCRCCount", 13);
        ASSERT_EQ(return_code(stand.invoke(call(stand, kLinkStatus, "RunDiagTest", port))), 0u);
        EXPECT_FALSE(g_bInDiagMode.load());
        const cmpitest::Instance shown = instance_of(stand, kLinkStatus);
        EXPECT_EQ(texts(shown, "acDevType"), (std::vector<std::string>{"Port", "FCP Disk", "FCP Disk"}));
        // Element 0 is the port with 7, element 1 the first target with 11, and the second target
        // stays at 0 as its own counter was not set. The CRC row below has its 0 in the middle
        // instead.
        EXPECT_EQ(unsigned_elements(shown, "lLinkFailureCount"), (std::vector<std::uint64_t>{7, 11, 0}));
        EXPECT_EQ(unsigned_elements(shown, "lInvalidCRCCount"), (std::vector<std::uint64_t>{0xABCDEF, 0, 13}));
        EXPECT_EQ(texts(shown, "acPortWWN"),
                  (std::vector<std::string>{"2100001e6b00d101", "5000000000000a01", "5000000000000a03"}));
        EXPECT_EQ(texts(shown, "acNodeWWN"),
                  (std::vector<std::string>{"2000001e6b00d101", "5000000000000a00", "5000000000000a02"}));
        EXPECT_EQ(texts(shown, "acPortID"), (std::vector<std::string>{"010400", "010a01", "010a03"}));
        // Every array property has an element per port, as the records say.
        const std::vector<MORIX_LinkStatus> records = gFC_Port_LinkStatus_DiagTest.records();
        ASSERT_EQ(records.size(), 3u);
        for (const char* name :
             {"iLinkStatus", "acLinkStatusMessage", "iLoopID", "lControllerErrorCount", "lDeviceErrorCount",
              "lIOCount", "lMegabyteCount", "lLipResetCount", "lInterruptCount", "lLossOfSyncCount",
              "lLossOfSignalCount", "lPrimitiveSeqProtocolErrorCount", "lInvalidTranmissionWordCount", "iStatus",
              "acStatus", "acReservedStatus"}) {
            const Value* v = shown.property(name);
            ASSERT_NE(v, nullptr) << name;
            EXPECT_EQ(v->elements.size(), 3u) << name;
        }
        EXPECT_EQ(unsigned_elements(shown, "iLoopID")[0], static_cast<std::uint32_t>(records[0].iLoopID));
        // A port that is not there keeps the reading; a reset empties it.
        EXPECT_EQ(return_code(stand.invoke(call(stand, kLinkStatus, "RunDiagTest", "NO-SUCH-PORT"))), 2u);
        // The unknown port is refused before the records are replaced, so the three of the last
        // run are still there. The reset is what empties them.
        EXPECT_EQ(gFC_Port_LinkStatus_DiagTest.records().size(), 3u);
        ASSERT_EQ(return_code(stand.invoke(call(stand, kLinkStatus, "ResetToDefaultSettings", port))), 0u);
        EXPECT_EQ(instance_of(stand, kLinkStatus).properties.size(), 1u);
    });
}

// Records whose texts fill their fields without a terminator, and lists of
// 0 and 300 records.
TEST(FcLinkStatusTest, UnterminatedTextsAndLongLists) {
    in_child(diag_host(k32GbDeviceId), [] {
        Stand stand;
        for (std::size_t count : {0u, 300u}) {
            SCOPED_TRACE(count);
            // Sized once and not grown afterwards, so the addresses linked below stay valid. The
            // elements are value-initialized, so the last one keeps a null Next and ends the list.
            std::vector<MORIX_LinkStatus> list(count);
            for (std::size_t i = 0; i < count; ++i) {
                std::memset(list[i].acLinkStatusMessage, 'm', sizeof list[i].acLinkStatusMessage);
                std::memset(list[i].acDevType, 'd', sizeof list[i].acDevType);
                std::memset(list[i].acStatus, 's', sizeof list[i].acStatus);
                std::memset(list[i].acReservedStatus, 'r', sizeof list[i].acReservedStatus);
                list[i].lIOCount = static_cast<std::uint32_t>(i);
                if (i + 1 < count) list[i].Next = &list[i + 1];
            }
            // The empty list is passed as an explicit null, because data() of an empty vector need
            // not be null.
            gFC_Port_LinkStatus_DiagTest.set_records(count == 0 ? nullptr : list.data());
            const cmpitest::Instance shown = instance_of(stand, kLinkStatus);
            if (count == 0) {
                EXPECT_EQ(shown.properties.size(), 1u);
                continue;
            }
            const std::vector<std::string> messages = texts(shown, "acLinkStatusMessage");
            ASSERT_EQ(messages.size(), count);
            // The expected lengths are the sizes of the fields: 64, 17, 256 and 72. A reader that
            // looked for a terminator would run on into the neighbouring field.
            EXPECT_EQ(messages.back(), std::string(64, 'm'));
            EXPECT_EQ(texts(shown, "acDevType").front(), std::string(17, 'd'));
            EXPECT_EQ(texts(shown, "acStatus").front(), std::string(256, 's'));
            EXPECT_EQ(texts(shown, "acReservedStatus").front(), std::string(72, 'r'));
            // The last record carries 299, so the list was followed to its end and not cut at a
            // fixed number of entries.
            EXPECT_EQ(unsigned_elements(shown, "lIOCount").back(), count - 1);
        }
        gFC_Port_LinkStatus_DiagTest.set_records(nullptr);
    });
}

// ---- SAN congestion ----

// An entry allocated as the unified API allocates its lists' entries.
MORIX_SANCONGTMGMTV2* congestion_entry(std::uint8_t last_wwpn_byte) {
    // Next is not set here, so the end of a list rests on the allocator returning zeroed memory.
    // The API's allocator is needed because the list is released by the code that releases the
    // API's own lists.
    auto* entry = static_cast<MORIX_SANCONGTMGMTV2*>(CoreZMalloc(sizeof(MORIX_SANCONGTMGMTV2)));
    entry->PortWWN[0] = 0x50;
    entry->PortWWN[7] = last_wwpn_byte;
    std::memset(entry->DeviceType, 't', sizeof entry->DeviceType);
    std::memset(entry->StatusText, 'x', sizeof entry->StatusText);
    std::memset(entry->TimeStamp, 'y', sizeof entry->TimeStamp);
    // Gives the entry a count that follows from its address, so the selected entry can be
    // recognized: 0xFF in the address goes with a PUNCount of 255.
    entry->Statistics.PUNCount = last_wwpn_byte;
    return entry;
}

// Statistics fetches answered by the test double: a status and `count`
// entries, the last with port WWN 50000000000000ff.
void answer_congestion(MorixStatus status, std::size_t count) {
    morixdouble::set_status("MORIX_GetSCMRStatisticsList", status);
    morixdouble::on_call<MORIX_SDMDevice*, MORIX_SANCONGTMGMTV2**>(
        "MORIX_GetSCMRStatisticsList", [count](MORIX_SDMDevice*, MORIX_SANCONGTMGMTV2** list) {
            // tail points at the place where the next entry belongs, first the caller's list
            // pointer and then the Next of the entry just added. With a count of 0 the caller's
            // pointer is left as it was.
            MORIX_SANCONGTMGMTV2** tail = list;
            for (std::size_t i = 0; i < count; ++i) {
                *tail = congestion_entry(i + 1 == count ? 0xFF : static_cast<std::uint8_t>(i));
                tail = &(*tail)->Next;
            }
        });
}

// Three parts share one provider: how a request picks an entry, whether the values match the API's
// own list, and what happens with scripted answers. Their order matters, because the counter reset
// in the middle wipes the numbers set at the top.
TEST(FcScmStatsTest, EdgeCases) {
    in_child(diag_host(k32GbDeviceId), [] {
        Stand stand;
        const std::string port = first_fc_port(stand);
        const std::string virtual_port = port_with(stand, "21:01:00:1e:6b:00:d1:01");
        // These three values are checked at the end of the second part, against the list read from
        // the API. They show that the simulated counters reach the records that the instance is
        // compared with.
        bksim::set_counter(first_host(), 71, "stats.li_link_failure_count", 21);
        bksim::set_counter(first_host(), 71, "sev.cn_alarm", 5);
        bksim::set_remote_counter(first_host(), bksim::Wwn{0x50, 0, 0, 0, 0, 0, 0x0a, 0x01}, 72,
                                  "stats.li_invalid_crc_count", 17);
        // A refused request fetches nothing: the previous entry stays.
        const char* kOwn = "2100001e6b00d101";
        const auto wwpn = [](std::string text) { return std::vector<cmpitest::NamedValue>{{"PortWWPN", Value::string(text)}}; };
        const struct {
            const char* name;
            std::string port;
            std::vector<cmpitest::NamedValue> arguments;
            std::uint64_t expected;
            // A null here means a fetch that matched nothing: the old entry is dropped and
            // InstanceID is what remains. A refused argument keeps the port's own entry instead.
            // The virtual port is the exception, answering 2 and leaving no entry.
            const char* shown_wwpn;  // null: only InstanceID
        } cases[] = {
            {"own entry without PortWWPN", port, {}, 0, kOwn},
            {"empty PortWWPN", port, wwpn(""), 0, kOwn},
            {"a target in upper case", port, wwpn("5000000000000A01"), 0, "5000000000000a01"},
            {"with colons", port, wwpn("50:00:00:00:00:00:0a:01"), 0, nullptr},
            {"with dashes", port, wwpn("50-00-00-00-00-00-0a-01"), 0, nullptr},
            {"a port it does not see", port, wwpn("5000000000000b07"), 0, nullptr},
            {"PortWWPN as sint32", port, {{"PortWWPN", Value::integer(CMPI_sint32, 1)}}, 2, kOwn},
            {"PortWWPN of 127 characters", port, wwpn(std::string(127, 'a')), 0, nullptr},
            {"PortWWPN of 128 characters", port, wwpn(std::string(128, 'a')), 2, kOwn},
            {"PortWWPN of 4096 characters", port, wwpn(std::string(4096, 'a')), 2, kOwn},
            {"a virtual port", virtual_port, {}, 2, nullptr},
        };
        // The address is compared as sixteen plain digits, ignoring letter case. Colons or dashes
        // are not stripped: such a request is accepted with 0 and finds nothing. The limit is on
        // length, with 127 characters accepted and 128 refused.
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            // Each case starts from the port's own entry.
            ASSERT_EQ(return_code(stand.invoke(call(stand, kScm, "GetSCMRStatisticsList", port))), 0u);
            EXPECT_EQ(return_code(stand.invoke(call(stand, kScm, "GetSCMRStatisticsList", c.port, c.arguments))),
                      c.expected);
            const cmpitest::Instance shown = instance_of(stand, kScm);
            if (c.shown_wwpn == nullptr) {
                EXPECT_EQ(shown.properties.size(), 1u);
                continue;
            }
            EXPECT_EQ(text(shown, "PortWWN"), c.shown_wwpn);
        }
        // The counters are those of the simulated congestion records, as the
        // unified API reads them.
        FCPortListEntry* entry = entry_of(port);
        ASSERT_NE(entry, nullptr);
        // Filled by the API and owned by the test from then on. It has to be freed after the last
        // comparison, since `expected` and `s` point into it.
        MORIX_SANCONGTMGMTV2* list = nullptr;
        ASSERT_EQ(MORIX_GetSCMRStatisticsList(entry->pDevice, &list), 0u);
        ASSERT_NE(list, nullptr);
        ASSERT_NE(list->Next, nullptr);
        // The first entry is the port's own and the second that of the target. Asking for each by
        // its address shows that the class selects by PortWWPN and does not simply take the head
        // of the list.
        for (const MORIX_SANCONGTMGMTV2* expected : {list, list->Next}) {
            const std::string target = WWNText(expected->PortWWN);
            SCOPED_TRACE(target);
            ASSERT_EQ(return_code(stand.invoke(call(stand, kScm, "GetSCMRStatisticsList", port, wwpn(target)))), 0u);
            const cmpitest::Instance shown = instance_of(stand, kScm);
            const SCMSTATISTICS& s = expected->Statistics;
            const std::pair<const char*, std::uint64_t> counters[] = {
                {"CongestionAlarm", s.CongestionAlarm}, {"CongestionWarning", s.CongestionWarning},
                {"LinkFailureCount", s.LinkFailureCount}, {"InvalidCRCCount", s.InvalidCRCCount},
                {"DeliveryTimeout", s.DeliveryTimeout}, {"PUNCount", s.PUNCount}, {"PUNClear", s.PUNClear},
                {"PeerCongestionClear", s.PeerCongestionClear}, {"ThrottledDown", s.ThrottledDown}};
            for (const auto& [name, value] : counters)
                EXPECT_EQ(static_cast<std::uint64_t>(number(shown, name)), value) << name;
            EXPECT_EQ(number(shown, "LoopID"), expected->LoopID);
            EXPECT_EQ(text(shown, "DeviceType"), field_text(expected->DeviceType));
            EXPECT_EQ(text(shown, "NodeWWN"), WWNText(expected->NodeWWN));
            EXPECT_EQ(text(shown, "PortID"), PortIDText(expected->PortID));
            EXPECT_EQ(number(shown, "Result"), 0);
            EXPECT_EQ(text(shown, "TimeStamp"), field_text(expected->TimeStamp));
        }
        EXPECT_EQ(list->Statistics.LinkFailureCount, 21u);
        EXPECT_EQ(list->Statistics.CongestionAlarm, 5u);
        EXPECT_EQ(list->Next->Statistics.InvalidCRCCount, 17u);
        MORIX_FreeSCMRStatisticsList(list);
        // The counter reset empties the instance.
        ASSERT_EQ(return_code(stand.invoke(call(stand, kScm, "SANCongMgmtResetStatistics", port))), 0u);
        EXPECT_EQ(instance_of(stand, kScm).properties.size(), 1u);
        ASSERT_EQ(return_code(stand.invoke(call(stand, kScm, "GetSCMRStatisticsList", port))), 0u);
        // Read after a new fetch, so the 0 is the counter itself, down from 21, and not just an
        // emptied instance.
        EXPECT_EQ(number(instance_of(stand, kScm), "LinkFailureCount"), 0);
        EXPECT_EQ(return_code(stand.invoke(call(stand, kScm, "SANCongMgmtResetStatistics", virtual_port))), 2u);

        // Fetches the test double answers: a failure, and lists of 0 and
        // 300 entries whose texts fill their fields. Requests go without
        // the clock following, so that the polling thread stays asleep.
        const struct {
            const char* name;
            MorixStatus status;
            std::size_t count;
            // 4294967295 is what the method returns when the fetch fails. It is a uint32 with all
            // bits set and so differs from the 64-bit filler return_code uses.
            std::uint64_t expected;
            bool shown;
        } answers[] = {
            {"failure", MORIX_STATUS_BAD, 0, 4294967295u, false},
            {"failure with a list", MORIX_STATUS_BAD, 2, 4294967295u, false},
            {"no entries", 0, 0, 0, false},
            {"300 entries", 0, 300, 0, true},
        };
        for (const auto& a : answers) {
            SCOPED_TRACE(a.name);
            // In "failure with a list" the second entry matches the requested address, and it must
            // still not be shown: the status decides before the list is looked at.
            answer_congestion(a.status, a.count);
            morixdouble::script();
            const cmpitest::Outcome fetched = stand.broker().invoke(
                providertest::kProvider, call(stand, kScm, "GetSCMRStatisticsList", port, wwpn("50000000000000FF")));
            // Takes the scripted answers back before the checks, so that the next case starts from
            // the real functions again.
            morixdouble::reset();
            EXPECT_EQ(return_code(fetched), a.expected);
            const cmpitest::Instance shown = instance_of(stand, kScm);
            if (!a.shown) {
                EXPECT_EQ(shown.properties.size(), 1u);
                continue;
            }
            // Asked for in upper case and shown in lower case, so the property is written from the
            // entry and not copied from the argument.
            EXPECT_EQ(text(shown, "PortWWN"), "50000000000000ff");
            EXPECT_EQ(number(shown, "PUNCount"), 0xFF);
            // The lengths 20, 256 and 148 are those of the fields, which congestion_entry fills to
            // the last byte without a terminator.
            EXPECT_EQ(text(shown, "DeviceType"), std::string(20, 't'));
            EXPECT_EQ(text(shown, "Message"), std::string(256, 'x'));
            EXPECT_EQ(text(shown, "TimeStamp"), std::string(148, 'y'));
        }
    }, providertest::kLogging);
}

TEST(FcScmStatsTest, FeatureDisabledAdapter) {
    in_child(diag_host(0x2031), [] {
        Stand stand;
        const std::string port = first_fc_port(stand);
        ASSERT_EQ(return_code(stand.invoke(call(stand, kScm, "GetSCMRStatisticsList", port))), 0u);
        const cmpitest::Instance shown = instance_of(stand, kScm);
        // On this adapter the method returns 0 and an entry is shown. That the feature is off
        // appears in the entry itself, as Result 267 with a message.
        EXPECT_EQ(number(shown, "Result"), 267);
        EXPECT_NE(text(shown, "Message"), "");
    });
}

// ---- Unload while a run is held ----

// Requests of all five classes on four threads, then an unload while an
// echo (or CT) run is held: clean-up asks for the abort, the hold ends, the
// thread is joined and the congestion list released before the unified
// API stops.
TEST(FcDiagUnload, WhileEchoOrCtHeld) {
    const struct {
        const char* name;
        const char* class_name;
        // Repeats the echo case without the broker's extended slots, since clean-up must also work
        // there.
        bool null_slots;
    } cases[] = {{"echo", kEcho, false}, {"CT", kCt, false}, {"echo, no extended slots", kEcho, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        in_child(diag_host(k32GbDeviceId), [&] {
            Stand stand({}, c.null_slots ? cmpitest::Modes::null_slots() : cmpitest::Modes{});
            const std::string port = first_fc_port(stand);
            std::thread callers[4];
            for (int i = 0; i < 4; ++i)
                callers[i] = std::thread([&, i] {
                    const char* classes[] = {kRdp, kLinkStatus, kScm, kEcho, kCt};
                    for (int round = 0; round < 2; ++round)
                        for (const char* class_name : classes) {
                            const char* method = class_name == kScm ? "GetSCMRStatisticsList" : "ResetToDefaultSettings";
                            // Odd threads run the RDP and link status tests while even ones reset,
                            // so runs and resets overlap. Echo and CT are put back to a reset on
                            // all four threads, so no threaded run is left over when the held one
                            // starts. The names are compared as pointers, which works because they
                            // all come from the same constants.
                            if (i % 2 == 1 && class_name != kScm) method = "RunDiagTest";
                            if (class_name == kEcho || class_name == kCt) method = "ResetToDefaultSettings";
                            // The answers are ignored on purpose. Which of the overlapping calls
                            // is refused depends on timing, and the point is that they leave the
                            // provider able to go on.
                            stand.broker().invoke(providertest::kProvider, call(stand, class_name, method, port));
                            stand.broker().get(providertest::kProvider,
                                               stand.request(class_name, {{"InstanceID", class_name}}));
                        }
                });
            for (std::thread& t : callers) t.join();
            ASSERT_EQ(return_code(stand.invoke(call(stand, kScm, "GetSCMRStatisticsList", port))), 0u);
            // Makes sure that an entry is selected before the unload. Otherwise the check at the
            // end, that none is selected, would hold without clean-up having released anything.
            ASSERT_TRUE(gFC_Port_SCMStats.selected().has_value());
            PingHold hold(first_host(), kPassThrough);
            // A thousand rounds for either kind, so that the run cannot finish by itself between
            // the release and the abort.
            const auto arguments = c.class_name == kEcho ? echo_arguments(1000) : ct_arguments(kTarget, 1, 1000);
            ASSERT_EQ(return_code(stand.invoke(call(stand, c.class_name, "RunDiagTest", port, arguments))), 0u);
            ASSERT_TRUE(hold.wait());
            unload_releasing_at_abort(stand, hold);
            EXPECT_FALSE(g_bInDiagMode.load());
            EXPECT_FALSE(gFC_Port_SCMStats.selected().has_value());
        });
    }
}

}  // namespace
