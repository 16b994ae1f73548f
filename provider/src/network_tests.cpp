/*
 * Runs the network diagnostics of the provider and serves them as CIM classes with one instance
 * each: NIC ping, NIC port test, iSCSI ping and iSCSI loopback. Each test is a global object;
 * setInstance fills its settings, invokeMethod runs it, and the get and enumerate handlers show
 * its settings and, for the pings, the results. Method calls pass through serve_test_method and
 * run_row, which check the request and match the port before a table row's operation runs. The
 * tests share g_bInDiagMode, so one in progress keeps the others from starting. The pings hold it
 * for a single call, while the port and loopback tests hold it from a successful start until
 * destroy or cleanup.
 */
#include "network_tests.h"

#include "class_handlers.h"
#include "fc_chip_types.h"
#include "fc_diag_frame.h"
#include "iscsi_port.h"
#include "flash_methods.h"
#include "nic_class_pattern.h"
#include "polling.h"
#include "provider_log.h"
#include "provider_object.h"
#include "text_functions.h"

#include <cstdio>
#include <cstring>
#include <limits>

// One object per test class for the whole process, so settings made by one client are used and
// seen by the next. These two take no lock of their own.
BrenikEthernet_Port_Ping_DiagTest gEthernet_Port_Ping_DiagTest;
BrenikEthernet_Port_DiagTest gEthernet_Port_DiagTest;

namespace provider::network {
namespace {

using Log = Brenik_NIC_Utils;

// The return values of a method that was run. A name found in no row answers 1 instead, which
// serve_test_method starts with.
constexpr CMPIUint32 kDone = 0;
constexpr CMPIUint32 kFailed = 2;

// A failure of a skeleton step: a debug line after "Error: ", then raised.
[[noreturn]] void refuse(const char* handler, CMPIrc code, const std::string& message) {
    Log::DebugPrint("%s: Error: %s", handler, message.c_str());
    throw CmpiStatus(code, message);
}

std::string no_match_text(std::string_view key) {
    return "No matching instance found, KeyValue=" + std::string(key.substr(0, pattern::kMaxKeyText)) + "!";
}

// Gives the name that a client uses for a port: the interface name for a NIC, the MAC address for
// the other type served here, iSCSI.
std::string entry_name(const pattern::TreeEntry& entry) {
    return entry.protocol->ProtocolType == MORIX_PROTOCOL_NIC ? pattern::nic_if_name(entry)
                                                              : field_text(entry.protocol->iSCSIInfo.MACAddress);
}

// Runs one method for the named port. Inside run_method the checks go in a fixed order: argument
// present, diag mode gate, class key, tree, port. The first that fails decides the status, so a
// request with both a wrong gate and an unknown port reports the gate.
CMPIUint32 run_row(const TestClass& test, const CmpiObjectPath& path, const CmpiArgs& in, const TestMethodRow& row) {
    const char* handler = test.handler;
    Log::DebugPrint("%s: %s", handler, row.tag);
    Log::DebugPrint("%s: Getting serial number from InstanceID", handler);
    // Read outside run_method, so that a KeyReadFailed from here reaches the catch in
    // serve_test_method and goes back as its plain status.
    const std::string key = adapters::read_method_key(handler, path);
    CMPIUint32 failure_value = kFailed;
    return adapters::run_method(handler, row.tag, failure_value, [&]() -> CMPIUint32 {
        const auto argument = adapters::optional_arg(in, test.argument);
        if (!argument)
            diag::fail(handler, CMPI_RC_ERR_INVALID_PARAMETER,
                       "Missing required argument [" + std::string(test.argument) + "]!");
        const std::string port = argument->get<std::string>();
        Log::DebugPrint("%s: %s=%s", handler, test.argument, port.substr(0, pattern::kMaxKeyText).c_str());
        // Read once, so both gate checks judge the same value. It is a check and not a
        // reservation: the operations set the flag themselves.
        const bool running = g_bInDiagMode.load();
        if (row.gate == Gate::refuse_while_set && running)
            refuse(handler, CMPI_RC_ERR_FAILED, "Operation failed because, the system is in diag mode");
        if (row.gate == Gate::refuse_while_clear && !running)
            refuse(handler, CMPI_RC_ERR_FAILED, "Operation failed because, the system is NOT in diag mode");
        // The class has a single instance whose key is the class name itself. The port to test
        // therefore comes from the argument, not from InstanceID.
        if (!equal_ignoring_case(key, test.class_name)) refuse(handler, CMPI_RC_ERR_NOT_FOUND, no_match_text(key));
        const pattern::Entries entries = pattern::protocol_entries(test.protocol_type);
        // Without a tree the call fails with FAILED, while a tree that lacks the port gives
        // NOT_FOUND further down.
        if (!entries) refuse(handler, CMPI_RC_ERR_FAILED, no_match_text(port));
        bool matched = false;
        CMPIUint32 answer = kDone;
        for (const pattern::TreeEntry& entry : *entries) {
            const std::string name = entry_name(entry);
            if (!equal_ignoring_case(name, port)) continue;
            matched = true;
            // The operation receives the tree's spelling of the name, not the client's. The walk
            // goes on after a match, so if two entries had the same name, both would run and the
            // last one's answer would be returned.
            answer = row.operation(name) ? kDone : kFailed;
        }
        if (!matched) refuse(handler, CMPI_RC_ERR_NOT_FOUND, no_match_text(port));
        return answer;
    });
}

}  // namespace

// Finds the row whose name equals the method, ignoring case, and returns its answer as the
// method's value. An operation that reports false is still a successful call with the value 2; a
// KeyReadFailed gives back a status and no value.
CmpiStatus serve_test_method(const TestClass& test, const CmpiObjectPath& path, const char* method,
                             const CmpiArgs& in, std::span<const TestMethodRow> rows, CmpiResult& result) {
    Log::DebugPrint("Entering %s", test.handler);
    // A string_view must not be built from a null pointer, so a missing method name becomes an
    // empty one.
    const std::string_view name = method == nullptr ? "" : method;
    CMPIUint32 answer = 1;
    try {
        for (const TestMethodRow& row : rows)
            if (equal_ignoring_case(name, row.name)) {
                answer = run_row(test, path, in, row);
                break;
            }
    } catch (const adapters::KeyReadFailed& failed) {
        return failed.status;
    }
    result.returnData(CmpiData(answer));
    result.returnDone();
    Log::DebugPrint("Exiting  %s", test.handler);
    return CmpiStatus();
}

}  // namespace provider::network

// ---- The NIC ping test ----

bool BrenikEthernet_Port_Ping_DiagTest::ResetToDefaultSettings() {
    // Clears the last results along with the settings, so the instance shows no statistics that
    // belong to an earlier address.
    settings_ = {};
    summary_ = {};
    replies_.clear();
    return true;
}

void BrenikEthernet_Port_Ping_DiagTest::set_address(std::string_view address) {
    std::memset(settings_.IpAddressToPing, 0, sizeof settings_.IpAddressToPing);
    copy_text(settings_.IpAddressToPing, address);
}

// Pings with the stored settings and keeps the summary and a copy of the replies for fill_ping.
// The call returns when the ping has ended. True means that the ping was run, not that the peer
// answered; the packet counts tell that.
bool BrenikEthernet_Port_Ping_DiagTest::RunDiagTest(const std::string& if_name) {
    // The ping counts its rounds as a signed number: a larger count would
    // run without end while every request waits.
    if (settings_.opt_count > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())) {
        // The limit is 2147483647: that count is still accepted, and 2147483648 is refused before
        // the flag is set or any earlier result is replaced.
        Brenik_NIC_Utils::DebugPrint("RunDiagTest: opt_count=%u is more than the ping can send", settings_.opt_count);
        return false;
    }
    // Set for the length of the ping, so that the gates in run_row turn away other tests
    // meanwhile.
    g_bInDiagMode.store(true);
    NicPingTestSummary summary{};
    _MORIX_NicPingTestResultList* list = MORIX_NicPingTest(if_name.c_str(), &summary, settings_);
    std::vector<_MORIX_NicPingTestResultList> replies;
    for (const _MORIX_NicPingTestResultList* record = list; record != nullptr; record = record->next) {
        replies.push_back(*record);
        // The copy's link would point into the list that is freed below, so it is cleared. The
        // vector's order replaces the chain.
        replies.back().next = nullptr;
    }
    // The library allocated the list, so the library's own function frees it, and only after the
    // records have been copied.
    if (list != nullptr) MORIX_FreeNicPingTestResultList(list);
    replies_ = std::move(replies);
    g_bInDiagMode.store(false);
    summary_ = summary;
    return true;
}

// ---- The NIC port test ----

namespace {

using Log = Brenik_NIC_Utils;

// Logs why a call was turned down and returns kNoTest as its status. The method table treats a
// status other than 0 as a failure, so no library call is needed to report one.
std::uint32_t refused(const char* text) {
    Log::DebugPrint("%s", text);
    return BrenikEthernet_Port_DiagTest::kNoTest;
}

// Logs the library's status on the way out and passes it through unchanged.
std::uint32_t exiting(const char* operation, std::uint32_t status) {
    Log::DebugPrint("Exiting %s with return code = %u", operation, status);
    return status;
}

}  // namespace

// Binds the object to a port as well as clearing it: StartPortTest uses the name stored here. The
// order for a client is therefore reset, set parameters, start, query or stop, destroy.
bool BrenikEthernet_Port_DiagTest::ResetToDefaultSettings(const std::string& if_name) {
    Log::DebugPrint("Entered ResetToDefaultSettings");
    if (g_bInDiagMode.load()) {
        Log::DebugPrint("Already in diag mode, exiting ResetToDefaultSettings with return code false");
        return false;
    }
    // The handle may be dropped here because the flag is clear. With a test in progress the early
    // return above keeps it.
    handle_ = kNoTest;
    capabilities_ = {};
    parameters_ = {};
    std::memset(if_name_, 0, sizeof if_name_);
    // Filled as a local and stored after success. If the query fails, the object stays cleared
    // with an empty port name and zeroed capabilities, not bound to the earlier port.
    PortTestCapabilities capabilities{};
    if (MORIX_GetPortTestCapabilities(if_name.c_str(), &capabilities) != 0) {
        Log::DebugPrint("Exiting ResetToDefaultSettings with return code false");
        return false;
    }
    copy_text(if_name_, if_name);
    capabilities_ = capabilities;
    Log::DebugPrint("Exiting ResetToDefaultSettings with return code true");
    return true;
}

// Starts the test on the port bound by the last successful reset, with the parameters stored at
// this moment. The call does not wait for the test to end; GetPortTestStatus follows its progress.
std::uint32_t BrenikEthernet_Port_DiagTest::StartPortTest() {
    Log::DebugPrint("Entered StartPortTest");
    if (g_bInDiagMode.load())
        return refused("Already in diag mode, exiting StartPortTest with return code MORIX_STATUS_BAD");
    std::uint32_t handle = kNoTest;
    const std::uint32_t status = MORIX_StartPortTest(if_name_, &handle, parameters_);
    // The handle and the flag change together and just on success, so a failed start leaves the
    // object ready for another try.
    if (status == 0) {
        handle_ = handle;
        g_bInDiagMode.store(true);
    }
    return exiting("StartPortTest", status);
}

// Stops the test but keeps the handle and the flag. The status can still be asked for afterwards,
// and no new test may start until DestroyPortTest has succeeded.
std::uint32_t BrenikEthernet_Port_DiagTest::StopPortTest() {
    Log::DebugPrint("Entered StopPortTest");
    if (!g_bInDiagMode.load())
        return refused("Not in diag mode, exiting StopPortTest with return code MORIX_STATUS_BAD");
    if (handle_ == kNoTest)
        return refused("Invalid test handle, exiting StopPortTest with return code MORIX_STATUS_BAD");
    return exiting("StopPortTest", MORIX_StopPortTest(handle_));
}

// Needs a handle but does not look at the flag. When the library refuses, the handle and the flag
// stay as they are, so the client can call it again.
std::uint32_t BrenikEthernet_Port_DiagTest::DestroyPortTest() {
    Log::DebugPrint("Entered DestroyPortTest");
    if (handle_ == kNoTest)
        return refused("Invalid test handle, exiting DestroyPortTest with return code MORIX_STATUS_BAD");
    const std::uint32_t status = MORIX_DestroyPortTest(handle_);
    if (status == 0) {
        handle_ = kNoTest;
        g_bInDiagMode.store(false);
    }
    return exiting("DestroyPortTest", status);
}

// Fills the caller's record through the library. It works from a successful start until the
// destroy, so also after a stop; the record counts only when 0 is returned.
std::uint32_t BrenikEthernet_Port_DiagTest::GetPortTestStatus(_morix_port_test_status& status) {
    Log::DebugPrint("Entered GetPortTestStatus");
    if (!g_bInDiagMode.load())
        return refused("Not in diag mode, exiting GetPortTestStatus with return code MORIX_STATUS_BAD");
    if (handle_ == kNoTest)
        return refused("Invalid test handle, exiting GetPortTestStatus with return code MORIX_STATUS_BAD");
    return exiting("GetPortTestStatus", MORIX_GetPortTestStatus(handle_, &status));
}

// Ends a test that a client left open when the provider goes away. Failures of the two library
// calls are logged but do not end the sequence: the handle is dropped and the flag cleared in any
// case. Without an open test it does nothing and leaves the flag alone, since another test may own
// it.
void BrenikEthernet_Port_DiagTest::ReleaseAtCleanup() {
    if (handle_ == kNoTest) return;
    Log::DebugPrint("ReleaseAtCleanup: stopping the port test of %s", if_name_);
    if (const std::uint32_t status = MORIX_StopPortTest(handle_); status != 0)
        Log::LogError("ReleaseAtCleanup: MORIX_StopPortTest returned %u", status);
    if (const std::uint32_t status = MORIX_DestroyPortTest(handle_); status != 0)
        Log::LogError("ReleaseAtCleanup: MORIX_DestroyPortTest returned %u", status);
    handle_ = kNoTest;
    g_bInDiagMode.store(false);
}

// ---- The CIM handlers ----

namespace {

using provider::MORIX_IPADDRToStr;
using provider::strToMORIX_IPADDR;
using provider::network::Gate;
using provider::network::TestClass;
using provider::network::TestMethodRow;

constexpr const char* kPingClass = "BrenikNIC_EthernetPort_Ping_DiagTest";
constexpr const char* kPortTestClass = "BrenikNIC_EthernetPort_DiagTest";
// Ties a class to its handler name for the log, the argument that names the port, and the protocol
// whose tree entries are searched.
constexpr TestClass kPingTest{kPingClass, "invokeMethod_Ethernet_Port_Ping_DiagTest", "EthernetPort_InstanceID",
                              MORIX_PROTOCOL_NIC};
constexpr TestClass kPortTest{kPortTestClass, "invokeMethod_Ethernet_Port_DiagTest", "EthernetPort_InstanceID",
                              MORIX_PROTOCOL_NIC};

// Builds the text in the layout of the ping command from the settings' address and the stored
// summary. Four packets sent and three received with a loss of 25 read "4 packets transmitted, 3
// received, 25.00% packet loss". The loss is taken from the summary, not worked out here.
std::string overall_status(const NicPingTestParams& settings, const NicPingTestSummary& summary) {
    char first[512];
    std::snprintf(first, sizeof first,
                  "\n--- %s ping statistics ---\n%i packets transmitted, %i received, %.2f%% packet loss, time %.1fms\n",
                  field_text(settings.IpAddressToPing).c_str(), static_cast<int>(summary.packets_transmitted),
                  static_cast<int>(summary.packets_received), static_cast<double>(summary.percent_packet_loss),
                  static_cast<double>(summary.latency_total));
    char second[256];
    std::snprintf(second, sizeof second, "\nrtt min/avg/max/sdev = %.3f/%.3f/%.3f/%.3f ms\n",
                  static_cast<double>(summary.latency_min), static_cast<double>(summary.latency_average),
                  static_cast<double>(summary.latency_max), static_cast<double>(summary.latency_deviation));
    return std::string(first) + second;
}

// Turns one field of the replies into a CMPI array. The arrays are made from the same vector in
// the same order, so element i of each describes the same reply. The type must fit the CmpiData
// that field returns.
template <class Field>
CmpiArray reply_array(const CmpiBroker& broker, const std::vector<_MORIX_NicPingTestResultList>& replies,
                      CMPIType type, Field field) {
    CmpiArray array = broker.newArray(static_cast<CMPICount>(replies.size()), type);
    for (std::size_t i = 0; i < replies.size(); ++i) array.set(static_cast<CMPICount>(i), field(replies[i]));
    return array;
}

void fill_ping(const CmpiBroker& broker, CmpiInstance& instance) {
    const BrenikEthernet_Port_Ping_DiagTest& test = gEthernet_Port_Ping_DiagTest;
    const NicPingTestParams& s = test.settings();
    const NicPingTestSummary& r = test.summary();
    instance.setProperty("opt_addrfamily", CmpiData(CMPIUint8{s.opt_addrfamily}));
    instance.setProperty("opt_count", CmpiData(CMPIUint32{s.opt_count}));
    instance.setProperty("interval", CmpiData(CMPIUint32{s.interval}));
    instance.setProperty("IpAddressToPing", field_text(s.IpAddressToPing));
    instance.setProperty("send_ttl", CmpiData(CMPIUint32{s.send_ttl}));
    instance.setProperty("packets_transmitted", CmpiData(CMPIUint32{r.packets_transmitted}));
    instance.setProperty("packets_received", CmpiData(CMPIUint32{r.packets_received}));
    instance.setProperty("percent_packet_loss", CmpiData(CMPIReal32{r.percent_packet_loss}));
    instance.setProperty("latency_total", CmpiData(CMPIReal32{r.latency_total}));
    instance.setProperty("latency_min", CmpiData(CMPIReal32{r.latency_min}));
    instance.setProperty("latency_average", CmpiData(CMPIReal32{r.latency_average}));
    instance.setProperty("latency_max", CmpiData(CMPIReal32{r.latency_max}));
    instance.setProperty("latency_deviation", CmpiData(CMPIReal32{r.latency_deviation}));
    instance.setProperty("overall_status", overall_status(s, r));
    const auto& replies = test.replies();
    // Without replies the array properties stay unset instead of being empty arrays.
    if (replies.empty()) return;
    using Reply = _MORIX_NicPingTestResultList;
    instance.setProperty("data_len", reply_array(broker, replies, CMPI_uint32,
                                                 [](const Reply& reply) { return CmpiData(CMPIUint32{reply.data_len}); }));
    instance.setProperty("sequence", reply_array(broker, replies, CMPI_uint32,
                                                 [](const Reply& reply) { return CmpiData(CMPIUint32{reply.sequence}); }));
    instance.setProperty("receive_ttl", reply_array(broker, replies, CMPI_uint32, [](const Reply& reply) {
                             return CmpiData(static_cast<CMPIUint32>(reply.receive_ttl));
                         }));
    instance.setProperty("latency", reply_array(broker, replies, CMPI_real32,
                                                [](const Reply& reply) { return CmpiData(CMPIReal32{reply.latency}); }));
    instance.setProperty("status", reply_array(broker, replies, CMPI_string,
                                               [](const Reply& reply) { return CmpiData(field_text(reply.status)); }));
}

// The two views of the port test's parameters, by byte position.
template <class T>
T param_at(const PortTestParams& parameters, std::size_t at) {
    // Copies the bytes out instead of casting the pointer, because the same bytes are read as
    // different types and need not be aligned for them. The caller keeps at plus the size of T
    // within the 96 bytes of the record.
    T value{};
    std::memcpy(&value, reinterpret_cast<const char*>(&parameters) + at, sizeof value);
    return value;
}
template <class T>
void put_param(PortTestParams& parameters, std::size_t at, T value) {
    // T decides how many bytes are written, so the value passed must already have the width of the
    // parameter.
    std::memcpy(reinterpret_cast<char*>(&parameters) + at, &value, sizeof value);
}
// The address takes bytes 16 to 39 and so shares its first four with Size. It ends right before
// byte 40, where StopOnError and TTL begin.
constexpr std::size_t kAddressAt = 16;
static_assert(sizeof(_morix_ipaddr) == 24 && kAddressAt + sizeof(_morix_ipaddr) == 40, "target address bytes 16-39");
static_assert(sizeof(PortTestParams) == 96, "port test parameters");

// Describes a parameter by name, byte position and width, so one loop can write them all.
// Positions repeat on purpose: PatternID and PacketSize are both at byte 8, LoopCount and
// PingCount both at byte 4, and the two bytes of TTL are those of StopOnError and
// LoopContinuously.
struct ParamField {
    const char* name;
    std::size_t at;
    CMPIType type;
};
// The settable parameters in the order they are written: a later one of
// the same bytes wins.
constexpr ParamField kParamFields[] = {
    {"PatternID", 8, CMPI_uint32},  {"CustomPattern", 12, CMPI_uint32},    {"Size", 16, CMPI_uint32},
    {"TestID", 0, CMPI_uint32},     {"LoopCount", 4, CMPI_uint32},         {"StopOnError", 40, CMPI_uint8},
    {"LoopContinuously", 41, CMPI_uint8}, {"PingCount", 4, CMPI_uint32},   {"PacketSize", 8, CMPI_uint32},
    {"Timeout", 12, CMPI_uint32},   {"TTL", 40, CMPI_uint16},
};

// Shows both views of the same bytes, whichever was set. After PacketSize is set to 64, PatternID
// reads 64 as well, since both come from byte 8. The positions here must agree with those in
// kParamFields.
void fill_port_test(const CmpiBroker&, CmpiInstance& instance) {
    const BrenikEthernet_Port_DiagTest& test = gEthernet_Port_DiagTest;
    const PortTestCapabilities& caps = test.capabilities();
    const PortTestParams& p = test.parameters();
    instance.setProperty("SupportedTestIDMap", CmpiData(CMPIUint32{caps.SupportedTestIDMap}));
    instance.setProperty("FramesPerLoop", CmpiData(CMPIUint32{caps.FramesPerLoop}));
    instance.setProperty("LoopCountSupported", CmpiData(CMPIUint8{caps.LoopCountSupported}));
    instance.setProperty("TestDataSupported", CmpiData(CMPIUint8{caps.TestDataSupported}));
    const auto word = [&](const char* name, std::size_t at) {
        instance.setProperty(name, CmpiData(param_at<CMPIUint32>(p, at)));
    };
    word("PatternID", 8);
    word("CustomPattern", 12);
    word("Size", 16);
    word("TestID", 0);
    word("LoopCount", 4);
    instance.setProperty("StopOnError", CmpiData(param_at<CMPIUint8>(p, 40)));
    instance.setProperty("LoopContinuously", CmpiData(param_at<CMPIUint8>(p, 41)));
    word("PingCount", 4);
    word("PacketSize", 8);
    word("Timeout", 12);
    instance.setProperty("TargetAddress", MORIX_IPADDRToStr(param_at<_morix_ipaddr>(p, kAddressAt)));
    instance.setProperty("TTL", CmpiData(param_at<CMPIUint16>(p, 40)));
}

// Adapts a fill function to the callback of the single-instance handlers. The broker is captured
// by reference, so the result must not be kept beyond the request.
provider::diag::FillInstance filler(const CmpiBroker& broker, void (*fill)(const CmpiBroker&, CmpiInstance&)) {
    return [&broker, fill](CmpiInstance& instance) { fill(broker, instance); };
}

}  // namespace

CmpiStatus enumInstanceNames_Ethernet_Port_Ping_DiagTest(const CmpiBroker& broker, const CmpiContext&,
                                                         CmpiResult& result, const CmpiObjectPath& path) {
    return provider::diag::single_names(kPingClass, broker, result, path);
}
CmpiStatus enumInstances_Ethernet_Port_Ping_DiagTest(const CmpiBroker& broker, const CmpiContext&, CmpiResult& result,
                                                     const CmpiObjectPath& path, const char** properties) {
    return provider::diag::single_instances(kPingClass, broker, result, path, properties, filler(broker, fill_ping));
}
// The flag for returning the instance is not used here; the request is answered by single_get
// alone.
CmpiStatus getInstance_Ethernet_Port_Ping_DiagTest(const CmpiBroker& broker, const CmpiContext&, CmpiResult& result,
                                                   const CmpiObjectPath& path, const char** properties, bool) {
    return provider::diag::single_get(kPingClass, broker, result, path, properties, filler(broker, fill_ping),
                                      "getInstance_Ethernet_Port_Ping_DiagTest");
}

// Changes the settings that the property list names and leaves the others as they were. The diag
// mode flag is not consulted, and the new values apply from the next ping.
CmpiStatus setInstance_Ethernet_Port_Ping_DiagTest(const CmpiBroker&, const CmpiContext&, CmpiResult&,
                                                   const CmpiObjectPath&, const CmpiInstance& instance,
                                                   const char** properties) {
    NicPingTestParams& settings = gEthernet_Port_Ping_DiagTest.settings();
    const auto given = [&](const char* name) { return IsPropertyInFilter(name, properties); };
    const auto value = [&](const char* name) { return instance.getProperty(name); };
    if (given("opt_addrfamily")) settings.opt_addrfamily = value("opt_addrfamily").get<CMPIUint8>();
    if (given("opt_count")) settings.opt_count = value("opt_count").get<CMPIUint32>();
    if (given("interval")) settings.interval = value("interval").get<CMPIUint32>();
    if (given("send_ttl")) settings.send_ttl = value("send_ttl").get<CMPIUint32>();
    if (given("IpAddressToPing")) {
        const std::string address = value("IpAddressToPing").get<std::string>();
        // The logged text is cut to what the address field can hold with its terminator.
        Log::DebugPrint("setInstance_Ethernet_Port_Ping_DiagTest: sIpAddressToPing = %s",
                        address.substr(0, sizeof settings.IpAddressToPing - 1).c_str());
        gEthernet_Port_Ping_DiagTest.set_address(address);
    }
    return CmpiStatus();
}

CmpiStatus invokeMethod_Ethernet_Port_Ping_DiagTest(const CmpiBroker&, const CmpiContext&, CmpiResult& result,
                                                    const CmpiObjectPath& path, const char* method,
                                                    const CmpiArgs& in, CmpiArgs&) {
    BrenikEthernet_Port_Ping_DiagTest& test = gEthernet_Port_Ping_DiagTest;
    // The frame matches the port before either row runs, so even the reset, which ignores the
    // name, needs a valid port argument. Both rows are refused while another test holds the flag.
    // RunDiagTest answers after the ping has ended.
    const TestMethodRow rows[] = {
        {"ResetToDefaultSettings", "RESET_TO_DEFAULT_SETTINGS", Gate::refuse_while_set,
         [&](const std::string&) { return test.ResetToDefaultSettings(); }},
        {"RunDiagTest", "RUN_DIAG_TEST", Gate::refuse_while_set,
         [&](const std::string& if_name) { return test.RunDiagTest(if_name); }},
    };
    return provider::network::serve_test_method(kPingTest, path, method, in, rows, result);
}

CmpiStatus enumInstanceNames_Ethernet_Port_DiagTest(const CmpiBroker& broker, const CmpiContext&, CmpiResult& result,
                                                    const CmpiObjectPath& path) {
    return provider::diag::single_names(kPortTestClass, broker, result, path);
}
CmpiStatus enumInstances_Ethernet_Port_DiagTest(const CmpiBroker& broker, const CmpiContext&, CmpiResult& result,
                                                const CmpiObjectPath& path, const char** properties) {
    return provider::diag::single_instances(kPortTestClass, broker, result, path, properties,
                                            filler(broker, fill_port_test));
}
CmpiStatus getInstance_Ethernet_Port_DiagTest(const CmpiBroker& broker, const CmpiContext&, CmpiResult& result,
                                              const CmpiObjectPath& path, const char** properties, bool) {
    return provider::diag::single_get(kPortTestClass, broker, result, path, properties,
                                      filler(broker, fill_port_test), "getInstance_Ethernet_Port_DiagTest");
}

// Writes the listed parameters into the shared record. They take effect at the next StartPortTest,
// which passes the whole record to the library.
CmpiStatus setInstance_Ethernet_Port_DiagTest(const CmpiBroker&, const CmpiContext&, CmpiResult&,
                                              const CmpiObjectPath&, const CmpiInstance& instance,
                                              const char** properties) {
    PortTestParams& parameters = gEthernet_Port_DiagTest.parameters();
    // Runs in table order, not in the order of the client's list. If CustomPattern and Timeout are
    // both given, both go to byte 12 and Timeout, the later row, stays.
    for (const ParamField& field : kParamFields) {
        if (!IsPropertyInFilter(field.name, properties)) continue;
        const CmpiData value = instance.getProperty(field.name);
        // The width must follow the table: a 4-byte write for TTL at byte 40 would also overwrite
        // bytes 42 and 43.
        switch (field.type) {
        case CMPI_uint8: put_param(parameters, field.at, value.get<CMPIUint8>()); break;
        case CMPI_uint16: put_param(parameters, field.at, value.get<CMPIUint16>()); break;
        default: put_param(parameters, field.at, value.get<CMPIUint32>()); break;
        }
    }
    // Comes after the loop, so when Size and TargetAddress are both given, the address overwrites
    // bytes 16 to 19.
    if (IsPropertyInFilter("TargetAddress", properties)) {
        const std::string text = instance.getProperty("TargetAddress").get<std::string>();
        Log::DebugPrint("setInstance_Ethernet_Port_DiagTest: sIpAddressToPing = %s",
                        text.substr(0, provider::pattern::kMaxKeyText).c_str());
        _morix_ipaddr address{};
        // Converted into a local first, so a text that does not convert leaves the stored bytes as
        // they were.
        if (strToMORIX_IPADDR(&address, text.c_str()) == 0) put_param(parameters, kAddressAt, address);
    }
    return CmpiStatus();
}

CmpiStatus invokeMethod_Ethernet_Port_DiagTest(const CmpiBroker&, const CmpiContext&, CmpiResult& result,
                                               const CmpiObjectPath& path, const char* method, const CmpiArgs& in,
                                               CmpiArgs& out) {
    BrenikEthernet_Port_DiagTest& test = gEthernet_Port_DiagTest;
    // The gates give the methods their order: reset and start are refused while a test holds the
    // flag, and the other three are refused until a start has set it.
    const TestMethodRow rows[] = {
        {"ResetToDefaultSettings", "RESET_TO_DEFAULT_SETTINGS", Gate::refuse_while_set,
         // Binds the port as the client spelled it.
         [&](const std::string&) {
             // The name handed over by the frame has the tree's spelling, so the argument is read
             // again. run_row has already refused a call without it, so the empty text is just a
             // fallback.
             const auto argument = provider::adapters::optional_arg(in, "EthernetPort_InstanceID");
             return test.ResetToDefaultSettings(argument ? argument->get<std::string>() : std::string());
         }},
        {"StartPortTest", "START_PORT_DIAG_TEST", Gate::refuse_while_set,
         [&](const std::string&) { return test.StartPortTest() == 0; }},
        {"StopPortTest", "STOP_PORT_DIAG_TEST", Gate::refuse_while_clear,
         [&](const std::string&) { return test.StopPortTest() == 0; }},
        {"DestroyPortTest", "DESTROY_PORT_DIAG_TEST", Gate::refuse_while_clear,
         [&](const std::string&) { return test.DestroyPortTest() == 0; }},
        {"GetPortTestStatus", "GET_PORT_TEST_STATUS", Gate::refuse_while_clear,
         [&](const std::string&) {
             _morix_port_test_status status{};
             // The output arguments are set after success only; on a failure the method answers 2
             // and sets none of them.
             if (test.GetPortTestStatus(status) != 0) return false;
             out.setArg("TestID", CmpiData(CMPIUint32{status.TestID}));
             out.setArg("Passed", CmpiData(CMPIUint32{status.Passed}));
             out.setArg("Failed", CmpiData(CMPIUint32{status.Failed}));
             out.setArg("Timeouts", CmpiData(CMPIUint32{status.Timeouts}));
             out.setArg("Status", CmpiData(CMPIUint32{status.Status}));
             out.setArg("ErrorCode", CmpiData(CMPIUint32{status.ErrorCode}));
             return true;
         }},
    };
    return provider::network::serve_test_method(kPortTest, path, method, in, rows, result);
}

// ---- The iSCSI ping test ----

BrenikiSCSI_Port_Ping_DiagTest giSCSI_Port_Ping_DiagTest;

namespace {

constexpr const char* kIscsiPingClass = "BrenikiSCSI_Port_Ping_DiagTest";
constexpr const char* kIscsiPingSet = "setInstance_iSCSI_Port_Ping_DiagTest";
constexpr TestClass kIscsiPingTest{kIscsiPingClass, "invokeMethod_iSCSI_Port_Ping_DiagTest", "iSCSIPort_InstanceID",
                                   MORIX_PROTOCOL_ISCSI};
// The address text's buffer: the conversion's text is cut to leave its
// terminator.
constexpr std::size_t kAddressText = 128;

// The device instance of the iSCSI function the frame matched by name.
std::uint32_t iscsi_device(const std::string& name) {
    // The name comes from the frame, which has matched it against an iSCSI entry's MAC address. If
    // the lookup yields no entry, the device is 0.
    const provider::pattern::Lookup lookup = provider::pattern::find_entry(provider::iscsi::iscsi_port_family(), name);
    return lookup.entry ? provider::iscsi::device_of(*lookup.entry) : 0;
}

// Status is the library's code of the last ping and acStatus its reading as a word, so the two
// agree.
void fill_iscsi_ping(const CmpiBroker&, CmpiInstance& instance) {
    const BrenikiSCSI_Port_Ping_DiagTest& test = giSCSI_Port_Ping_DiagTest;
    instance.setProperty("IpV4AddressToPing", test.address_text());
    instance.setProperty("PacketSize", CmpiData(CMPISint32{test.PacketSize}));
    instance.setProperty("Status", CmpiData(CMPIUint32{test.result}));
    instance.setProperty("acStatus", std::string(test.getResultStatusString()));
}

// A listed address text converted into the stored address; code 6 when it
// is no address of the family.
CmpiStatus set_ping_address(const CmpiInstance& instance, const char* name, std::uint32_t family) {
    // Converts a text of the given family, 4 or 6, and stores the address after success. A text
    // that is refused returns a status with the library's code in its message and leaves the
    // earlier address in place.
    const std::string text = instance.getProperty(name).get<std::string>();
    Log::DebugPrint("%s: s%s = %s", kIscsiPingSet, name, text.substr(0, kAddressText - 1).c_str());
    MORIX_ISCSIIPADDR address{};
    if (const MorixStatus status = MORIX_ConvertIPAddressFromString(text.c_str(), &address, family); status != 0) {
        const CmpiStatus failed = provider::adapters::method_failure(
            CMPI_RC_ERR_NOT_FOUND, "Failed to update configuration, ErrorCode=%u!", static_cast<unsigned>(status));
        Log::DebugPrint("%s: MORIX_ConvertIPAddressFromString(): Error: %s", kIscsiPingSet, failed.msg().c_str());
        return failed;
    }
    giSCSI_Port_Ping_DiagTest.address = address;
    return CmpiStatus();
}

}  // namespace

bool BrenikiSCSI_Port_Ping_DiagTest::ResetToDefaultSettings(std::uint32_t) {
    *this = BrenikiSCSI_Port_Ping_DiagTest{};
    return true;
}

std::string BrenikiSCSI_Port_Ping_DiagTest::address_text() const {
    // The conversion is given room beyond the text's buffer, whose last
    // character stays the terminator.
    char text[512] = {};
    (void)MORIX_ConvertIPAddressToString(text, address);
    // Bounded by strnlen, so the result has at most 127 characters even when the conversion writes
    // more.
    return std::string(text, ::strnlen(text, kAddressText - 1));
}

const char* BrenikiSCSI_Port_Ping_DiagTest::getResultStatusString() const { return result == 0 ? "Success" : "Error"; }

// Sends one ping through the library and waits for it. It returns true whatever the ping's
// outcome, so the method's answer 0 means that the ping was run; the client reads Status or
// acStatus to learn whether the peer was reached.
bool BrenikiSCSI_Port_Ping_DiagTest::RunDiagTest(std::uint32_t device) {
    g_bInDiagMode.store(true);
    const std::string text = address_text();
    Log::DebugPrint("RunDiagTest(): IPAddressToPing = %s", text.c_str());
    Log::DebugPrint("RunDiagTest(): PacketSize = %d", PacketSize);
    Log::DebugPrint("RunDiagTest(): SourceAddressFlag = %d", static_cast<int>(SourceAddressFlag));
    const MorixStatus status =
        MORIX_SDDiagPing(device, static_cast<std::uint16_t>(PacketSize), SourceAddressFlag, address);
    // Cleared as soon as the library call is back, so another test can start from here on.
    g_bInDiagMode.store(false);
    // Keeps the library's code for fill_iscsi_ping; getResultStatusString turns 0 into "Success"
    // and other codes into "Error".
    result = status;
    return true;
}

CmpiStatus enumInstanceNames_iSCSI_Port_Ping_DiagTest(const CmpiBroker& broker, const CmpiContext&,
                                                      CmpiResult& result, const CmpiObjectPath& path) {
    return provider::diag::single_names(kIscsiPingClass, broker, result, path);
}
CmpiStatus enumInstances_iSCSI_Port_Ping_DiagTest(const CmpiBroker& broker, const CmpiContext&, CmpiResult& result,
                                                  const CmpiObjectPath& path, const char** properties) {
    return provider::diag::single_instances(kIscsiPingClass, broker, result, path, properties,
                                            filler(broker, fill_iscsi_ping));
}
CmpiStatus getInstance_iSCSI_Port_Ping_DiagTest(const CmpiBroker& broker, const CmpiContext&, CmpiResult& result,
                                                const CmpiObjectPath& path, const char** properties, bool) {
    return provider::diag::single_get(kIscsiPingClass, broker, result, path, properties,
                                      filler(broker, fill_iscsi_ping), "getInstance_iSCSI_Port_Ping_DiagTest");
}

CmpiStatus setInstance_iSCSI_Port_Ping_DiagTest(const CmpiBroker&, const CmpiContext&, CmpiResult&,
                                                const CmpiObjectPath&, const CmpiInstance& instance,
                                                const char** properties) {
    // One address is stored for both families. IPv4 is handled first, so when both texts are
    // given, the IPv6 address is the one that stays. A text that does not convert ends the
    // request, and the properties after it are not applied.
    BrenikiSCSI_Port_Ping_DiagTest& test = giSCSI_Port_Ping_DiagTest;
    if (IsPropertyInFilter("IpV4AddressToPing", properties))
        if (CmpiStatus failed = set_ping_address(instance, "IpV4AddressToPing", 4); !failed.ok()) return failed;
    if (IsPropertyInFilter("IpV6AddressToPing", properties))
        if (CmpiStatus failed = set_ping_address(instance, "IpV6AddressToPing", 6); !failed.ok()) return failed;
    if (IsPropertyInFilter("SourceAddressFlag", properties))
        test.SourceAddressFlag = instance.getProperty("SourceAddressFlag").get<CMPIUint32>();
    if (IsPropertyInFilter("PacketSize", properties))
        test.PacketSize = instance.getProperty("PacketSize").get<CMPISint32>();
    return CmpiStatus();
}

CmpiStatus invokeMethod_iSCSI_Port_Ping_DiagTest(const CmpiBroker&, const CmpiContext&, CmpiResult& result,
                                                 const CmpiObjectPath& path, const char* method, const CmpiArgs& in,
                                                 CmpiArgs&) {
    BrenikiSCSI_Port_Ping_DiagTest& test = giSCSI_Port_Ping_DiagTest;
    // The operations take a device number, so each row turns the matched name into one first.
    const TestMethodRow rows[] = {
        {"ResetToDefaultSettings", "RESET_TO_DEFAULT_SETTINGS", Gate::refuse_while_set,
         [&](const std::string& name) { return test.ResetToDefaultSettings(iscsi_device(name)); }},
        {"RunDiagTest", "RUN_DIAG_TEST", Gate::refuse_while_set,
         [&](const std::string& name) { return test.RunDiagTest(iscsi_device(name)); }},
    };
    return provider::network::serve_test_method(kIscsiPingTest, path, method, in, rows, result);
}

// ---- The iSCSI loopback test ----

BrenikiSCSI_Loopback_DiagTest giSCSI_Loopback_DiagTest;

// The caller must hold mutex_. The thread id is left alone, since DestroyPortTest and
// ReleaseAtCleanup deal with it before they reset.
void BrenikiSCSI_Loopback_DiagTest::reset_locked() {
    settings_ = {};
    progress_ = {};
    port_.clear();
    device_ = kNoDevice;
}

bool BrenikiSCSI_Loopback_DiagTest::ResetToDefaultSettings() {
    const std::scoped_lock lock(mutex_);
    reset_locked();
    return true;
}

// Returns a copy made under the lock, as the getters below do, so a caller works on values that
// the test thread can't change halfway.
BrenikiSCSI_Loopback_DiagTest::Settings BrenikiSCSI_Loopback_DiagTest::settings() const {
    const std::scoped_lock lock(mutex_);
    return settings_;
}
void BrenikiSCSI_Loopback_DiagTest::set_settings(const Settings& settings) {
    const std::scoped_lock lock(mutex_);
    settings_ = settings;
}
BrenikiSCSI_Loopback_DiagTest::Progress BrenikiSCSI_Loopback_DiagTest::progress() const {
    const std::scoped_lock lock(mutex_);
    return progress_;
}
std::string BrenikiSCSI_Loopback_DiagTest::port() const {
    const std::scoped_lock lock(mutex_);
    return port_;
}
std::uint32_t BrenikiSCSI_Loopback_DiagTest::device() const {
    const std::scoped_lock lock(mutex_);
    return device_;
}

// Starts the loops on a thread of their own and returns at once, 0 for success and kNoDevice for a
// failure. The flag stays set after the last loop has ended; DestroyPortTest or the cleanup clears
// it.
std::uint32_t BrenikiSCSI_Loopback_DiagTest::StartPortTest(const std::string& port, std::uint32_t device) {
    Log::DebugPrint("Entered StartPortTest");
    if (g_bInDiagMode.load()) {
        Log::DebugPrint("Already in diag mode, exiting StartPortTest with return code MORIX_STATUS_BAD");
        return kNoDevice;
    }
    {
        const std::scoped_lock lock(mutex_);
        // Stored before the thread is created, because its first loop already reads device_. The
        // lock is released again before the next step, which takes it itself.
        device_ = device;
        port_ = port;
    }
    if (!CreateAdapteriSCSILoopbackTestThread()) {
        Log::DebugPrint("Exiting StartPortTest with failure");
        return kNoDevice;
    }
    g_bInDiagMode.store(true);
    Log::DebugPrint("Exiting StartPortTest with success");
    return 0;
}

// Starts the worker through the provider's thread registry. Without a provider object it reports a
// failure and changes nothing. The caller must not hold mutex_: a join would then wait for a
// worker that itself waits for the lock.
bool BrenikiSCSI_Loopback_DiagTest::CreateAdapteriSCSILoopbackTestThread() {
    Brenik_Adapter_Provider* provider = g_Brenik_Adapter_Provider.load();
    bool started = false;
    if (provider != nullptr) {
        // The last run has ended (its destroy joined it, or it never ran
        // past a failed start); its resources are released here.
        if (thread_) {
            provider->threads().join(*thread_);
            thread_.reset();
        }
        Progress before{};
        {
            // Running from here, so that a stop coming before the thread's
            // first loop is not overwritten by it.
            const std::scoped_lock lock(mutex_);
            // Kept so that a failed start can put the progress back, and the status does not claim
            // a run that never began.
            before = progress_;
            progress_.Status = kRunning;
        }
        const auto thread = provider->threads().start(
            "iscsi-loopback", [this] { StartAdapteriSCSILoopbackTest(); }, [this] { StopPortTest(); });
        // Empty when no thread was created. DestroyPortTest and ReleaseAtCleanup take a set id as
        // the sign that there is a run to end.
        thread_ = thread.id;
        started = thread.id.has_value();
        if (!started) {
            const std::scoped_lock lock(mutex_);
            progress_ = before;
        }
    }
    Log::DebugPrint(started ? "pthread_create OK." : "pthread_create FAILED.");
    return started;
}

// The body of the test thread: up to TestCount loopback calls, one after another. The lock is
// taken to read the settings and to record a result, but not during the adapter call, so status
// queries and stop requests need not wait for a loop to finish.
void BrenikiSCSI_Loopback_DiagTest::StartAdapteriSCSILoopbackTest() {
    for (std::uint32_t counter = 0;; ++counter) {
        Settings settings;
        std::uint32_t device = kNoDevice;
        {
            const std::scoped_lock lock(mutex_);
            // Checked before each loop, so a count of 0 makes no adapter call and a stop takes
            // effect once the current loop is over. The settings are read anew every time, so a
            // changed count, mode or device counts from the next loop on.
            if (counter >= settings_.TestCount || progress_.Status == kStopRequested) break;
            settings = settings_;
            device = device_;
        }
        const MorixStatus status = MORIX_PerformLoopBackTest(device, settings.Mode);
        const std::scoped_lock lock(mutex_);
        if (status == 0) {
            ++progress_.Passed;
            continue;
        }
        ++progress_.Failed;
        // Holds the code of the latest failure; a later loop that passes does not clear it.
        progress_.ErrorCode = status;
        // Reads the stored setting and not the copy from the start of the loop, so a change made
        // during the adapter call already counts.
        if (settings_.StopOnError != 0) break;
    }
    // The loop's own locks have ended with their scopes by now, so taking the mutex again can't
    // block on this thread.
    const std::scoped_lock lock(mutex_);
    if (progress_.Failed != 0) progress_.Status = kFailed;
    // Five passes of five end as passed. Three passes and then a failure with StopOnError set end
    // as failed. A stop after two clean passes of five meets neither condition, so the stop
    // request remains the final status.
    if (progress_.Passed == settings_.TestCount) progress_.Status = kPassed;
}

// Leaves a request and does not wait: the worker sees it before its next loop. The thread, the
// counters and the flag stay until DestroyPortTest.
void BrenikiSCSI_Loopback_DiagTest::StopPortTest() {
    const std::scoped_lock lock(mutex_);
    progress_.Status = kStopRequested;
}

void BrenikiSCSI_Loopback_DiagTest::DestroyPortTest() {
    // The loop in progress ends first, so that nothing writes into the
    // reset object or calls the adapter once the flag is clear.
    StopPortTest();
    // Joined without holding mutex_, because the worker needs it to finish. The call can therefore
    // last as long as the adapter call in progress.
    if (Brenik_Adapter_Provider* provider = g_Brenik_Adapter_Provider.load(); provider != nullptr && thread_)
        provider->threads().join(*thread_);
    thread_.reset();
    ResetToDefaultSettings();
    // Cleared last, so that a new start is refused until the thread is gone and the object has
    // been reset.
    g_bInDiagMode.store(false);
}

// Drops the state of a run without asking the thread to stop or joining it, unlike
// DestroyPortTest. The worker must have ended before this is called, or it would write into the
// object after the reset.
void BrenikiSCSI_Loopback_DiagTest::ReleaseAtCleanup() {
    // No thread id means that this test does not hold the flag, so the flag is left for whichever
    // test does.
    if (!thread_) return;
    thread_.reset();
    ResetToDefaultSettings();
    g_bInDiagMode.store(false);
}

namespace {

constexpr const char* kLoopbackClass = "BrenikiSCSI_Loopback_DiagTest";
constexpr const char* kLoopbackSet = "setInstance_iSCSI_Loopback_DiagTest";
constexpr TestClass kLoopbackTest{kLoopbackClass, "invokeMethod_iSCSI_Loopback_DiagTest", "iSCSIPort_InstanceID",
                                  MORIX_PROTOCOL_ISCSI};

void fill_loopback(const CmpiBroker&, CmpiInstance& instance) {
    const BrenikiSCSI_Loopback_DiagTest& test = giSCSI_Loopback_DiagTest;
    // Copied once, so that Mode, TestCount and StopOnError come from the same set even if another
    // request changes them meanwhile.
    const BrenikiSCSI_Loopback_DiagTest::Settings settings = test.settings();
    instance.setProperty("iSCSIPort_InstanceID", test.port());
    instance.setProperty("Mode", CmpiData(CMPIUint32{settings.Mode}));
    instance.setProperty("TestCount", CmpiData(CMPIUint32{settings.TestCount}));
    instance.setProperty("StopOnError", CmpiData(static_cast<CMPIUint8>(settings.StopOnError)));
}

}  // namespace

CmpiStatus enumInstanceNames_iSCSI_Loopback_DiagTest(const CmpiBroker& broker, const CmpiContext&, CmpiResult& result,
                                                     const CmpiObjectPath& path) {
    return provider::diag::single_names(kLoopbackClass, broker, result, path);
}
CmpiStatus enumInstances_iSCSI_Loopback_DiagTest(const CmpiBroker& broker, const CmpiContext&, CmpiResult& result,
                                                 const CmpiObjectPath& path, const char** properties) {
    return provider::diag::single_instances(kLoopbackClass, broker, result, path, properties,
                                            filler(broker, fill_loopback));
}
CmpiStatus getInstance_iSCSI_Loopback_DiagTest(const CmpiBroker& broker, const CmpiContext&, CmpiResult& result,
                                               const CmpiObjectPath& path, const char** properties, bool) {
    return provider::diag::single_get(kLoopbackClass, broker, result, path, properties,
                                      filler(broker, fill_loopback), "getInstance_iSCSI_Loopback_DiagTest");
}

CmpiStatus setInstance_iSCSI_Loopback_DiagTest(const CmpiBroker&, const CmpiContext&, CmpiResult&,
                                               const CmpiObjectPath&, const CmpiInstance& instance,
                                               const char** properties) {
    Log::DebugPrint("%s Entered", kLoopbackSet);
    // Works on a copy that starts from the current settings, so properties that are not listed
    // keep their values.
    BrenikiSCSI_Loopback_DiagTest::Settings settings = giSCSI_Loopback_DiagTest.settings();
    // Sets one listed field of the copy. StopOnError travels as an 8-bit value and is widened to
    // the 32-bit field; asking for the wrong width would not match the type that the property is
    // shown with.
    const auto set_word = [&](const char* name, std::uint32_t& field, bool byte) {
        if (!IsPropertyInFilter(name, properties)) return;
        Log::DebugPrint("%s: Before Setting %s", kLoopbackSet, name);
        const CmpiData value = instance.getProperty(name);
        field = byte ? std::uint32_t{value.get<CMPIUint8>()} : std::uint32_t{value.get<CMPIUint32>()};
        Log::DebugPrint(byte ? "%s: AFter Setting %s %d" : "%s: AFter Setting %s %u", kLoopbackSet, name, field);
    };
    set_word("Mode", settings.Mode, false);
    set_word("TestCount", settings.TestCount, false);
    set_word("StopOnError", settings.StopOnError, true);
    // Stored in one step under the lock, so a running test sees either the old set or the new one,
    // never a mixture.
    giSCSI_Loopback_DiagTest.set_settings(settings);
    Log::DebugPrint("%s Exited", kLoopbackSet);
    return CmpiStatus();
}

CmpiStatus invokeMethod_iSCSI_Loopback_DiagTest(const CmpiBroker&, const CmpiContext&, CmpiResult& result,
                                                const CmpiObjectPath& path, const char* method, const CmpiArgs& in,
                                                CmpiArgs& out) {
    BrenikiSCSI_Loopback_DiagTest& test = giSCSI_Loopback_DiagTest;
    // Start is refused while a test holds the flag; stop, destroy and status need it set. After a
    // run has ended by itself, the status can still be read, and a destroy is needed before the
    // next start.
    const TestMethodRow rows[] = {
        {"ResetToDefaultSettings", "RESET_TO_DEFAULT_SETTINGS", Gate::refuse_while_set,
         [&](const std::string&) { return test.ResetToDefaultSettings(); }},
        {"StartPortTest", "START_PORT_DIAG_TEST", Gate::refuse_while_set,
         // The port is stored as the client spelled it.
         [&](const std::string& name) {
             // Read again for the client's spelling, while the device is looked up with the name
             // that the frame matched.
             const auto argument = provider::adapters::optional_arg(in, kLoopbackTest.argument);
             return test.StartPortTest(argument ? argument->get<std::string>() : std::string(), iscsi_device(name)) == 0;
         }},
        {"StopPortTest", "STOP_PORT_DIAG_TEST", Gate::refuse_while_clear,
         [&](const std::string&) {
             test.StopPortTest();
             return true;
         }},
        {"DestroyPortTest", "DESTROY_PORT_DIAG_TEST", Gate::refuse_while_clear,
         [&](const std::string&) {
             // Waits for the loop in progress and then resets the settings too, so a client sets
             // them again before the next start.
             test.DestroyPortTest();
             return true;
         }},
        {"GetPortTestStatus", "GET_PORT_TEST_STATUS", Gate::refuse_while_clear,
         [&](const std::string& name) {
             // Only the port of the test's last start answers.
             if (!provider::equal_ignoring_case(name, test.port())) return false;
             // One copy for all four arguments, so the counters, the status and the error code
             // belong to the same moment.
             const BrenikiSCSI_Loopback_DiagTest::Progress progress = test.progress();
             out.setArg("Passed", CmpiData(CMPIUint32{progress.Passed}));
             out.setArg("Failed", CmpiData(CMPIUint32{progress.Failed}));
             out.setArg("Status", CmpiData(static_cast<CMPISint32>(progress.Status)));
             out.setArg("ErrorCode", CmpiData(CMPIUint32{progress.ErrorCode}));
             return true;
         }},
    };
    return provider::network::serve_test_method(kLoopbackTest, path, method, in, rows, result);
}
