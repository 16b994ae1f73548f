// The network diagnostic test classes: the NIC ping test
// (BrenikNIC_EthernetPort_Ping_DiagTest), which pings from one Ethernet
// port within the method call, and the NIC port test
// (BrenikNIC_EthernetPort_DiagTest), which the NIC library runs from its
// start to its release. Each class has one test object and one instance
// keyed by the class name; their methods share one frame, driven by a
// table per class (method names and tags, the port argument, the protocol
// type of the ports, the diag-mode gate and the operation).
#pragma once

#include "cmpiwrap/broker.h"
#include "morix/morix_api.h"
#include "nic_class_pattern.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace provider::network {

// How a method treats the diag-mode flag: refused while it is set, or
// refused while it is clear (the methods of a running test).
enum class Gate { refuse_while_set, refuse_while_clear };

struct TestMethodRow {
    const char* name;  // compared ignoring case
    const char* tag;   // its label in the log
    Gate gate;
    // The operation on a matching entry (its own interface name); false is
    // a failure.
    std::function<bool(const std::string& if_name)> operation;
};

struct TestClass {
    const char* class_name;
    const char* handler;   // invokeMethod_<tag>
    const char* argument;  // the port argument
    std::uint32_t protocol_type;
};

// The method skeleton of the test classes: 0 done, 1 unknown method, 2
// failed, handed to the result as uint32; a key that cannot be read ends
// the request with no return value.
CmpiStatus serve_test_method(const TestClass& test, const CmpiObjectPath& path, const char* method,
                             const CmpiArgs& in, std::span<const TestMethodRow> rows, CmpiResult& result);

}  // namespace provider::network

// ---- The NIC ping test ----

class BrenikEthernet_Port_Ping_DiagTest {
public:
    bool ResetToDefaultSettings();
    // Pings from the interface with the current settings and keeps the
    // summary and replies; false (nothing sent, the last results kept) for a
    // round count the ping cannot take.
    bool RunDiagTest(const std::string& if_name);

    NicPingTestParams& settings() { return settings_; }
    const NicPingTestParams& settings() const { return settings_; }
    const NicPingTestSummary& summary() const { return summary_; }
    const std::vector<_MORIX_NicPingTestResultList>& replies() const { return replies_; }
    // Copies the address, cut to leave the field's terminator.
    void set_address(std::string_view address);

private:
    NicPingTestParams settings_{};
    NicPingTestSummary summary_{};
    std::vector<_MORIX_NicPingTestResultList> replies_;
};

extern BrenikEthernet_Port_Ping_DiagTest gEthernet_Port_Ping_DiagTest;

// ---- The NIC port test ----

class BrenikEthernet_Port_DiagTest {
public:
    static constexpr std::uint32_t kNoTest = 0xFFFFFFFFu;

    bool ResetToDefaultSettings(const std::string& if_name);
    std::uint32_t StartPortTest();
    std::uint32_t StopPortTest();
    std::uint32_t DestroyPortTest();
    std::uint32_t GetPortTestStatus(_morix_port_test_status& status);
    // At the provider's clean-up: a test still running is stopped and
    // released, so that it does not outlive the NIC library.
    void ReleaseAtCleanup();

    std::uint32_t handle() const { return handle_; }
    const PortTestCapabilities& capabilities() const { return capabilities_; }
    PortTestParams& parameters() { return parameters_; }
    const PortTestParams& parameters() const { return parameters_; }
    const char* bound_port() const { return if_name_; }

private:
    std::uint32_t handle_ = kNoTest;
    PortTestCapabilities capabilities_{};
    PortTestParams parameters_{};
    char if_name_[256] = {};
};

extern BrenikEthernet_Port_DiagTest gEthernet_Port_DiagTest;

// ---- The iSCSI ping test ----

class BrenikiSCSI_Port_Ping_DiagTest {
public:
    // Zeroes the settings and the last result; the device is not used.
    bool ResetToDefaultSettings(std::uint32_t device);
    // Pings from the iSCSI function with the current settings and keeps the
    // ping's status as the result.
    bool RunDiagTest(std::uint32_t device);
    // "Success" for a result of 0, else "Error".
    const char* getResultStatusString() const;
    // The stored address as text (at most 127 characters).
    std::string address_text() const;

    MORIX_ISCSIIPADDR address{};
    std::int32_t PacketSize = 0;
    std::uint32_t result = 0;
    std::uint32_t SourceAddressFlag = 0;
};

extern BrenikiSCSI_Port_Ping_DiagTest giSCSI_Port_Ping_DiagTest;

// ---- The iSCSI loopback test ----

// Runs the loopback on one iSCSI function a number of times on a thread of
// the provider's own. The thread and the request handlers share the object
// through its mutex: the thread reads the settings and Status before each
// loop and writes the counters under it.
class BrenikiSCSI_Loopback_DiagTest {
public:
    static constexpr std::uint32_t kNoDevice = 0xFFFFFFFFu;
    static constexpr std::uint32_t kRunning = 1;
    static constexpr std::uint32_t kPassed = 2;
    static constexpr std::uint32_t kFailed = 3;
    static constexpr std::uint32_t kStopRequested = 5;

    struct Settings {
        std::uint32_t Mode = 7;
        std::uint32_t TestCount = 1;
        std::uint32_t StopOnError = 1;
    };
    struct Progress {
        std::uint32_t Passed = 0;
        std::uint32_t Failed = 0;
        std::uint32_t Status = 0;
        std::uint32_t ErrorCode = 0;
    };

    bool ResetToDefaultSettings();
    // 0 when the thread runs, else all ones; the port and device stay
    // stored either way.
    std::uint32_t StartPortTest(const std::string& port, std::uint32_t device);
    // Status 5: a running loop ends before its next iteration.
    void StopPortTest();
    // Stops and joins a running thread, then back to the defaults with the
    // diag-mode flag clear.
    void DestroyPortTest();
    // At the provider's clean-up, after its threads were stopped and
    // joined: the object back to its defaults, its thread forgotten.
    void ReleaseAtCleanup();

    Settings settings() const;
    void set_settings(const Settings& settings);
    Progress progress() const;
    std::string port() const;
    std::uint32_t device() const;

private:
    bool CreateAdapteriSCSILoopbackTestThread();
    void StartAdapteriSCSILoopbackTest();
    void reset_locked();

    mutable std::mutex mutex_;
    Settings settings_{};
    Progress progress_{};
    std::string port_;
    std::uint32_t device_ = kNoDevice;
    std::optional<std::uint64_t> thread_;
};

extern BrenikiSCSI_Loopback_DiagTest giSCSI_Loopback_DiagTest;

#define NETWORK_TEST_HANDLERS(tag)                                                                                  \
    CLASS_READ_HANDLER_DECLARATIONS(tag)                                                                            \
    CmpiStatus setInstance_##tag(const CmpiBroker& broker, const CmpiContext& context, CmpiResult& result,         \
                                 const CmpiObjectPath& path, const CmpiInstance& instance, const char** properties); \
    CmpiStatus invokeMethod_##tag(const CmpiBroker& broker, const CmpiContext& context, CmpiResult& result,        \
                                  const CmpiObjectPath& path, const char* method, const CmpiArgs& in, CmpiArgs& out);

NETWORK_TEST_HANDLERS(Ethernet_Port_Ping_DiagTest)
NETWORK_TEST_HANDLERS(Ethernet_Port_DiagTest)
NETWORK_TEST_HANDLERS(iSCSI_Port_Ping_DiagTest)
NETWORK_TEST_HANDLERS(iSCSI_Loopback_DiagTest)
#undef NETWORK_TEST_HANDLERS
