// The NIC port classes through the provider's C tables over the test
// broker, over the real unified API, NIC stand-in and simulated host:
// the Ethernet port class against the library's tree and the host, its
// settings read back by a new process, the port and statistics classes,
// with the NIC library's faults injected per call.
#include "provider_test.h"

#include "bksim/control.h"
#include "bksim/nic.h"
#include "corvnet/corvnet.h"

#include "bk_test_host.h"
#include "eswitch_store.h"
#include "npar_operations.h"
#include "state_folder.h"
#include "nic_test_host.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using providertest::kLogging;
using providertest::log_has;
using providertest::Stand;
using providertest::Value;

constexpr const char* kEthernetPort = "BrenikNIC_EthernetPort";
constexpr const char* kPort = "BrenikNIC_Port";
constexpr const char* kXgmac = "BrenikNIC_Port_XGMAC_Stats";
constexpr const char* kNicStats = "BrenikNIC_Port_NIC_Stats";

// A child process over `host` whose NIC functions' drivers answer the
// library's driver requests.
void in_child(const bktest::json& host, const std::function<void()>& body, std::string_view settings = {}) {
    providertest::in_child(
        host,
        [&] {
            apitest::use_simulated_nic_drivers();
            body();
        },
        settings);
}

// The same in the root `root`, which processes one after another share
// (with the host's persisted state, reset when `fresh`).
void in_shared_child(const std::string& root, bool fresh, const bktest::json& host, const std::function<void()>& body,
                     std::string_view settings = {}) {
    // With `fresh` false the persisted host state of the earlier child is kept, which is how a
    // test sees what outlives a process. The root is prepared here with the settings text before
    // the drivers and the body run, so a test may give different settings to two children of one
    // root.
    apitest::on_host_in(root, host, fresh, [&] {
        providertest::prepare_root(settings);
        apitest::use_simulated_nic_drivers();
        body();
    });
}

// The process id keeps test runs side by side in different folders. It is the id of the caller, so
// a test builds the name once in the parent and hands the same string to its children; built
// inside a child it would name another root.
std::string shared_root(const char* name) {
    return brenik::paths::resolve("/test-roots/nic-" + std::string(name) + "-" + std::to_string(::getpid()));
}

// The length is bounded by the array's own size, so a field filled to its last byte without a
// terminating NUL is still read within its bounds.
template <std::size_t N>
std::string text_of(const char (&field)[N]) {
    return std::string(field, ::strnlen(field, N));
}

// Upper-case hex with colons, the form the provider shows: the host's "02:aa:bb:cc:dd:01" is
// expected as "02:AA:BB:CC:DD:01". The text is 17 characters plus the NUL, which fits the 24
// bytes.
std::string mac_text(const CNA_MAC_ADDR& mac) {
    char text[24];
    std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", mac.Addr[0], mac.Addr[1], mac.Addr[2],
                  mac.Addr[3], mac.Addr[4], mac.Addr[5]);
    return text;
}

// The pointers are borrowed from the library's tree, not owned. They hold as long as that tree
// does, so tests collect the entries after the requests they want to compare and do not keep them
// across a rebuild.
struct NicEntry {
    const _morix_adapter_t* adapter;
    const _morix_phy_port_t* port;
    const _morix_protocol_t* nic;
};

// The library's NIC functions in tree order.
std::vector<NicEntry> nic_entries() {
    std::vector<NicEntry> found;
    // The walk is adapter, then physical port, then protocol entry, and it keeps entries of the
    // NIC type, so functions of another protocol leave no gap. The order matters: tests pair entry
    // i with instance i.
    for (const auto* adapter : apitest::entries<_morix_adapter_t>(MORIX_GetAdapterList()))
        for (const auto* port : apitest::entries<_morix_phy_port_t>(adapter->PhyPortList))
            for (const auto* function : apitest::entries<_morix_protocol_t>(port->ProtocolList))
                if (function->ProtocolType == MORIX_PROTOCOL_NIC) found.push_back({adapter, port, function});
    return found;
}

// An enumeration of names fills the paths and one of instances fills the instances, so a single
// helper can turn either outcome into a comparable key list. It relies on InstanceID being present
// in whatever the outcome holds.
std::vector<std::string> keys_of(const cmpitest::Outcome& outcome) {
    std::vector<std::string> keys;
    for (const cmpitest::Instance& instance : outcome.instances) keys.push_back(instance.property("InstanceID")->text);
    for (const cmpitest::Path& path : outcome.paths) keys.push_back(path.key("InstanceID")->text);
    return keys;
}

// The expected side of the key comparisons: a key is the interface name as the tree spells it,
// taken in tree order.
std::vector<std::string> tree_keys() {
    std::vector<std::string> keys;
    for (const NicEntry& e : nic_entries()) keys.push_back(text_of(e.nic->NICInfo.PortProps.IfName));
    return keys;
}

// The port property values vmnic1's description gives.
const bktest::json kPortValues = {{"pxe_enabled", 1},
                                  {"flow_control", 3},
                                  {"priority_flow_control", 0xF0},
                                  {"wol_enabled", 1},
                                  {"wol_wake_up_events", 0x21},
                                  {"alias", "lan-one"},
                                  {"locally_administered_mac", "02:aa:bb:cc:dd:01"},
                                  {"default_physical_mac", "00:0e:1e:30:00:71"}};

// Two converged adapters of two NIC functions each.
bktest::json two_converged_host() {
    bktest::json adapters = bktest::json::array();
    // Interfaces are numbered through both adapters as 2 * a + f, so adapter 1 with function 1 is
    // vmnic3. The function index also selects the physical port, and the adapter index the bus
    // (0x30 or 0x31) and the serial number (CNA0 or CNA1).
    for (int a = 0; a < 2; ++a) {
        bktest::json functions = bktest::json::array();
        for (int f = 0; f < 2; ++f)
            functions.push_back(bktest::nic_function(0x30 + a, 0, f, "vmnic" + std::to_string(2 * a + f),
                                                     {{"physical_port", f}}));
        adapters.push_back(bktest::nic_adapter("CNA" + std::to_string(a), 0x8020, functions));
    }
    // Adapter 0 with function 1 is vmnic1. It alone gets the distinctive values, so a test can
    // tell a value really read for that function from a default seen on its neighbours.
    adapters[0]["functions"][1]["nic"].update(kPortValues);
    return bktest::host(adapters);
}

void expect_ethernet_port(const cmpitest::Instance& instance, const NicEntry& e) {
    const _morix_nic_info_t& nic = e.nic->NICInfo;
    const std::string if_name = text_of(nic.PortProps.IfName);
    SCOPED_TRACE(if_name);
    // The expected values come from the library's tree and not from the host description, so this
    // checks the mapping from tree field to property. Some fields feed two properties: the
    // physical port number gives PortNumber and PhyPortNumber, and PhysicalAddr gives PhysicalAddr
    // and MACAddress. LinkStatus turns the tree's state round: LinkState 1 is shown as 0, anything
    // else as 1.
    const std::pair<const char*, Value> expected[] = {
        {"InstanceID", Value::string(if_name)},
        {"SerialNumber", Value::string(text_of(e.adapter->SerialNumber))},
        {"ManagementFunctionName", Value::string(if_name)},
        {"DeviceID", Value::uint32(nic.AdapterProps.DeviceID)},
        {"ProtocolSubSystemID", Value::uint32(nic.AdapterProps.SubSystemID)},
        {"FirmwareVersion", Value::string(text_of(nic.AdapterProps.FirmwareVersion))},
        {"PortNumber", Value::integer(CMPI_uint8, e.port->PortNumber)},
        {"PhyPortNumber", Value::integer(CMPI_uint8, e.port->PortNumber)},
        {"PCIBusNumber", Value::integer(CMPI_uint8, e.nic->BusNumber)},
        {"PCIDeviceNumber", Value::integer(CMPI_uint8, e.nic->DeviceNumber)},
        {"PCIFunctionNumber", Value::integer(CMPI_uint8, e.nic->FunctionNumber)},
        {"CurrentMACAddr", Value::string(mac_text(nic.PortProps.CurrentAddr))},
        {"PhysicalAddr", Value::string(mac_text(nic.PortProps.PhysicalAddr))},
        {"MACAddress", Value::string(mac_text(nic.PortProps.PhysicalAddr))},
        {"ConfigLocalAdminAddr", Value::string(mac_text(nic.PortProps.LocallyAdministeredAddr))},
        {"Alias", Value::string(text_of(nic.PortProps.Alias))},
        {"IfName", Value::string(if_name)},
        {"DriverName", Value::string(text_of(nic.AdapterProps.DriverName))},
        {"DriverVersion", Value::string(text_of(nic.AdapterProps.DriverVersion))},
        {"Link_Speed", Value::integer(CMPI_uint64, nic.LinkProps.LinkSpeed)},
        {"LinkStatus", Value::integer(CMPI_sint32, nic.LinkProps.LinkState == 1 ? 0 : 1)},
        {"Link_Duplex", Value::uint32(nic.LinkProps.Duplex)},
        {"rxErrors", Value::integer(CMPI_uint64, nic.LinkProps.RxErrors)},
        {"txErrors", Value::integer(CMPI_uint64, nic.LinkProps.TxErrors)},
        {"FlowControl", Value::uint32(nic.PortProps.FlowControl)},
        {"PriorityFlowControl", Value::uint32(nic.PortProps.PriorityFlowControl)},
        {"DefaultPhysicalAddr", Value::string(mac_text(nic.PortProps.DefaultPhysicalAddr))},
    };
    // The presence check must come first because the next line dereferences the property. Its
    // failure ends this helper, not the calling test, which goes on to the next instance.
    for (const auto& [name, value] : expected) {
        ASSERT_NE(instance.property(name), nullptr) << name;
        EXPECT_EQ(*instance.property(name), value) << name;
    }
    // Six pairs of hex digits and five colons make 17 characters.
    EXPECT_EQ(instance.property("MACAddress")->text.size(), 17u);
}

TEST(EthernetPort, OneInstancePerNicFunctionInTreeOrderWithTheTreesValues) {
    in_child(two_converged_host(), [] {
        Stand stand;
        const cmpitest::Outcome names = stand.names(kEthernetPort);
        const cmpitest::Outcome all = stand.instances(kEthernetPort);
        ASSERT_TRUE(all.status.ok()) << all.status.msg;
        // The entries are read after both enumerations, so the comparison is against the tree
        // those requests leave behind.
        const std::vector<NicEntry> entries = nic_entries();
        ASSERT_EQ(entries.size(), 4u);
        EXPECT_EQ(keys_of(names), tree_keys());
        EXPECT_EQ(keys_of(all), tree_keys());
        ASSERT_EQ(all.instances.size(), entries.size());
        for (std::size_t i = 0; i < entries.size(); ++i) expect_ethernet_port(all.instances[i], entries[i]);
        // The host's own values: 1-based port numbers, the described MACs.
        EXPECT_EQ(*all.instances[1].property("PortNumber"), Value::integer(CMPI_uint8, 2));
        // These literals come from the host description. Without them a value that was wrong in
        // the tree and copied faithfully to the instance would pass the comparison above.
        EXPECT_EQ(*all.instances[0].property("PhysicalAddr"), Value::string("00:0E:1E:30:00:00"));
        EXPECT_EQ(*all.instances[3].property("SerialNumber"), Value::string("CNA1"));
        const cmpitest::Instance& one = all.instances[1];
        EXPECT_EQ(*one.property("FlowControl"), Value::uint32(3));
        EXPECT_EQ(*one.property("PriorityFlowControl"), Value::uint32(0xF0));
        EXPECT_EQ(*one.property("Alias"), Value::string("lan-one"));
        EXPECT_EQ(*one.property("ConfigLocalAdminAddr"), Value::string("02:AA:BB:CC:DD:01"));
        EXPECT_EQ(*one.property("DefaultPhysicalAddr"), Value::string("00:0E:1E:30:00:71"));
        EXPECT_EQ(*one.property("CurrentMACAddr"), Value::string("00:0E:1E:30:00:01"));
        EXPECT_EQ(*all.instances[0].property("LinkStatus"), Value::integer(CMPI_sint32, 0));
        // Every property of the class, but those whose query this host
        // does not answer.
        std::size_t absent = 0;
        // Five properties depend on a query the host may leave unanswered. Those not shown are
        // counted and added back, so the total has to stay 62; for example 61 shown and 1 absent
        // passes, while a property lost for another reason does not. The limit of two stops the
        // allowance from hiding a larger loss.
        for (const char* name : {"VPDData", "tso", "sriov_status", "MiniDumpState", "MiniDumpCaptureMask"})
            if (one.property(name) == nullptr) ++absent;
        EXPECT_EQ(one.properties.size() + absent, 62u);
        EXPECT_LE(absent, 2u);
    });
}

TEST(EthernetPort, GetMatchesTheKeyInAnyCaseAndAnswersAnUnknownOne) {
    in_child(
        two_converged_host(),
        [] {
            Stand stand;
            // The key is asked for in upper case, and the instance must carry the spelling of the
            // tree, not that of the request.
            const cmpitest::Outcome got = stand.get(stand.request(kEthernetPort, {{"InstanceID", "VMNIC2"}}));
            ASSERT_EQ(got.instances.size(), 1u);
            EXPECT_EQ(*got.instances[0].property("InstanceID"), Value::string("vmnic2"));
            EXPECT_TRUE(log_has("Entering getInstance_EthernetPort"));
            EXPECT_TRUE(log_has("Exiting  getInstance_EthernetPort"));
            EXPECT_TRUE(log_has("Exiting  makeInstance_EthernetPort"));

            // For an unknown interface the status message is the bare key, while the log carries
            // the full sentence.
            const cmpitest::Outcome none = stand.get(stand.request(kEthernetPort, {{"InstanceID", "vmnic9"}}));
            EXPECT_EQ(none.status.rc, CMPI_RC_ERR_NOT_FOUND);
            EXPECT_EQ(none.status.msg, "vmnic9");
            EXPECT_TRUE(log_has("getInstance_EthernetPort: Error no matching instance found, KeyValue=vmnic9!"));

            // A key longer than any text carried matches nothing; its message
            // is cut.
            const std::string long_key(4096, 'v');
            // The 4096-character key must come back as an ordinary not-found answer whose message
            // is the first 127 characters of the key.
            const cmpitest::Outcome long_one = stand.get(stand.request(kEthernetPort, {{"InstanceID", long_key}}));
            EXPECT_EQ(long_one.status.rc, CMPI_RC_ERR_NOT_FOUND);
            EXPECT_EQ(long_one.status.msg, long_key.substr(0, 127));

            // A numeric key: success, no instance, the type in the log.
            cmpitest::Request numeric = stand.request(kEthernetPort);
            // The key is pushed onto the path by hand so that it carries a uint32 in place of
            // text. A wrong key type is answered differently from an unknown key: the status is
            // success with no instance, and the log line is the sole trace of it.
            numeric.path.keys.push_back({"InstanceID", Value::uint32(7)});
            const cmpitest::Outcome number = stand.get(numeric);
            EXPECT_TRUE(number.status.ok());
            EXPECT_TRUE(number.instances.empty());
            EXPECT_TRUE(log_has("getInstance_EthernetPort: Error invalid key data type, keyData.type="));
        },
        kLogging);
}

TEST(EthernetPort, APropertyListKeepsTheKeyAndTheListedOnes) {
    in_child(two_converged_host(), [] {
        Stand stand;
        cmpitest::Request r = stand.request(kEthernetPort);
        // One listed property gives two in the instance, because the key is added to the list. The
        // request goes to the broker directly since it has to carry the list.
        r.properties = std::vector<std::string>{"LinkStatus"};
        const cmpitest::Outcome some = stand.broker().enumerate(providertest::kProvider, r);
        ASSERT_EQ(some.instances.size(), 4u);
        EXPECT_EQ(some.instances[0].properties.size(), 2u);
        EXPECT_NE(some.instances[0].property("LinkStatus"), nullptr);
        // An empty list is not the same as no list. Here the optional is set and holds nothing, so
        // the instance is cut down to its key.
        r.properties = std::vector<std::string>{};
        const cmpitest::Outcome keys = stand.broker().enumerate(providertest::kProvider, r);
        ASSERT_EQ(keys.instances.size(), 4u);
        ASSERT_EQ(keys.instances[0].properties.size(), 1u);
        EXPECT_NE(keys.instances[0].property("InstanceID"), nullptr);
    });
}

// What an instance shows when one of the NIC library's reads fails.
struct FailingRead {
    const char* call;
    // How many calls of this name succeed before the fault strikes; 2 makes the third call fail.
    int skip;
    std::vector<const char*> absent;
    std::vector<const char*> present;
    std::vector<std::pair<const char*, Value>> values = {};  // the tree's, where the live read failed
};

// The cases fall into two kinds. PXE and wake-on-LAN also have a value in the tree, so their
// properties stay and show that value. The other queries have no such fallback, so the properties
// fed by them disappear while properties from other queries remain, which shows that one failed
// read does not end the whole instance.
TEST(EthernetPort, AFailingQueryLeavesOutItsPropertiesOrFallsBackOnTheTree) {
    const FailingRead cases[] = {
        {"cnaGetPXEEnabled", 0, {}, {"PXEEnabled"}, {{"PXEEnabled", Value::integer(CMPI_uint8, 1)}}},
        {"cnaGetWOLConfigV2",
         0,
         {},
         {"WolEnabled", "WolWakeUpEvents"},
         {{"WolEnabled", Value::integer(CMPI_uint8, 1)}, {"WolWakeUpEvents", Value::integer(CMPI_uint64, 0x21)}}},
        {"cnaGetSRIOVStatus", 0, {"sriov_status"}, {"rx_buffers"}},
        {"cnaGetAdapterVPDInfo", 0, {"VPDData"}, {"sriov_status"}},
        {"cnaGetFwMiniDumpState", 0, {"MiniDumpState"}, {"MiniDumpCaptureMask"}},
        {"cnaGetFwMiniDumpCaptureMask", 0, {"MiniDumpCaptureMask"}, {"MiniDumpState", "rx_buffers"}},
        // The third group of the parameters (the transmit ring) fails: none
        // of the 28 is shown.
        {"ETHTOOL_GRINGPARAM", 2, {"max_jumbo_buffers", "rx_buffers", "tx_buffers", "rx_coalesce_usecs"},
         {"MiniDumpState"}},
    };
    for (const FailingRead& c : cases) {
        SCOPED_TRACE(c.call);
        // A child per case starts from a host without faults, so neither an injected status nor a
        // changed tree reaches the next case.
        in_child(two_converged_host(), [&] {
            Stand stand;
            // The fault is aimed at vmnic1, the function with the distinctive values, and strikes
            // one call after `skip` successful ones. It is injected after the Stand is built and
            // directly before the get that must meet it.
            bksim::inject_nic_status(c.call, {{}, "vmnic1"}, CNA_STATUS_FAILED, 1, c.skip);
            const cmpitest::Outcome got = stand.get(stand.request(kEthernetPort, {{"InstanceID", "vmnic1"}}));
            ASSERT_EQ(got.instances.size(), 1u);
            for (const char* name : c.absent) EXPECT_EQ(got.instances[0].property(name), nullptr) << name;
            for (const char* name : c.present) EXPECT_NE(got.instances[0].property(name), nullptr) << name;
            for (const auto& [name, value] : c.values) EXPECT_EQ(*got.instances[0].property(name), value) << name;
        });
    }
}

// Before the library has built a tree: the dispatcher's answers over a
// broker that never started the provider (no inventory was made).
TEST(EthernetPort, NoTreeYetShowsNothingAndRaisesNothing) {
    in_child(two_converged_host(), [] {
        // The precondition of the whole test: with no tree built the library's list is null, not
        // an empty list. If an earlier step had built one, the checks below would prove something
        // else.
        ASSERT_EQ(MORIX_GetAdapterList(), nullptr);
        cmpitest::Broker broker(providertest::schema(), {});
        const CmpiBroker c_broker(broker.c_broker());
        for (const char* class_name : {kEthernetPort, kPort, kXgmac, kNicStats}) {
            SCOPED_TRACE(class_name);
            // Operation 0 lists names, 1 lists instances and 2 gets one instance. The three are
            // called on the dispatcher directly, with the broker's raw C objects wrapped as the
            // provider's C++ types, so that the provider's start is bypassed.
            for (int operation = 0; operation < 3; ++operation) {
                cmpitest::Request r{broker.path(class_name, {{"InstanceID", "vmnic0"}})};
                const cmpitest::Outcome outcome = broker.direct(r, [&](const cmpitest::RequestObjects& o) {
                    CmpiResult result(o.result);
                    const CmpiContext context(o.context);
                    const CmpiObjectPath path(o.path);
                    const CmpiStatus answer =
                        operation == 0   ? provider::dispatch::enumInstanceNames(c_broker, context, result, path)
                        : operation == 1 ? provider::dispatch::enumInstances(c_broker, context, result, path, nullptr)
                                         : provider::dispatch::getInstance(c_broker, context, result, path, nullptr);
                    return cmpitest::Status{answer.rc(), answer.msg()};
                });
                // Even the get must succeed with nothing to show. Once a tree exists, an unmatched
                // key is answered with not-found, as the next test checks.
                EXPECT_TRUE(outcome.status.ok()) << operation << " " << outcome.status.msg;
                EXPECT_TRUE(outcome.paths.empty() && outcome.instances.empty()) << operation;
            }
        }
    });
}

// The host has no NIC function at all, so the enumeration is empty. The get still answers
// not-found, which separates a tree without NIC entries from having no tree.
TEST(EthernetPort, NoTypeTwoEntryNoInstance) {
    in_child(bktest::three_port_host(), [] {
        Stand stand;
        EXPECT_TRUE(stand.instances(kEthernetPort).instances.empty());
        const cmpitest::Outcome none = stand.get(stand.request(kEthernetPort, {{"InstanceID", "vmnic0"}}));
        EXPECT_EQ(none.status.rc, CMPI_RC_ERR_NOT_FOUND);
    });
}

// ---- Settings ----

cmpitest::Request set_request(const Stand& stand, const std::string& key,
                              const std::vector<std::pair<std::string, Value>>& values,
                              std::optional<std::vector<std::string>> listed) {
    cmpitest::Request r = stand.request(kEthernetPort, {{"InstanceID", key}});
    // The same path goes into the request and into the instance it carries, so both name the same
    // key.
    r.instance.path = r.path;
    // The values and the property list are filled independently, so a test can send a value that
    // is not listed or list a property that has no value. Both situations are used below.
    for (const auto& [name, value] : values) r.instance.properties.push_back({name, value});
    r.properties = std::move(listed);
    return r;
}

// No value is returned both when the get finds no single instance and when the instance lacks the
// property. Tests compare these optionals directly, so a property absent before and after counts
// as unchanged.
std::optional<Value> shown(Stand& stand, const char* if_name, const char* property) {
    const cmpitest::Outcome got = stand.get(stand.request(kEthernetPort, {{"InstanceID", if_name}}));
    if (got.instances.size() != 1 || got.instances[0].property(property) == nullptr) return std::nullopt;
    return *got.instances[0].property(property);
}

TEST(EthernetPortSettings, ListedValuesAreWrittenAndANewProcessReadsThem) {
    const bktest::json host = two_converged_host();
    const std::string root = shared_root("settings");
    in_shared_child(root, true, host, [&] {
        Stand stand;
        // The instance carries four values and the list names three. tx_buffers is the one left
        // out, so its 77 must not reach the host, although the request as a whole succeeds. The
        // upper-case key checks that the modify matches keys in the same way as the get.
        const cmpitest::Outcome set = stand.broker().modify(
            providertest::kProvider,
            set_request(stand, "VMNIC1",
                        {{"rx_buffers", Value::uint32(1024)},
                         {"rx_coalesce_usecs", Value::uint32(33)},
                         {"MiniDumpCaptureMask", Value::uint32(0x1F)},
                         {"tx_buffers", Value::uint32(77)}},
                        std::vector<std::string>{"rx_buffers", "rx_coalesce_usecs", "MiniDumpCaptureMask"}));
        ASSERT_TRUE(set.status.ok()) << set.status.msg;
    });
    // The same simulated host, another process.
    in_shared_child(root, false, host, [] {
        // Nothing in memory survives from the first child, so the values seen here must have come
        // from the host's persisted state in the shared root.
        Stand stand;
        EXPECT_EQ(shown(stand, "vmnic1", "rx_buffers"), Value::uint32(1024));
        EXPECT_EQ(shown(stand, "vmnic1", "rx_coalesce_usecs"), Value::uint32(33));
        EXPECT_EQ(shown(stand, "vmnic1", "MiniDumpCaptureMask"), Value::uint32(0x1F));
        // The property is compared with the unlisted 77 and not with a fixed number, so the check
        // holds whatever the host's default is.
        EXPECT_NE(shown(stand, "vmnic1", "tx_buffers"), Value::uint32(77));
    });
}

struct SetCase {
    const char* name;
    std::string key;
    std::vector<std::pair<std::string, Value>> values;
    // No value stands for a null list and an empty vector for a list with no names; the cases use
    // both.
    std::optional<std::vector<std::string>> listed;
    const char* failing_call;  // injected, or null
    CMPIrc rc;
    // The beginning of the expected message, not the whole of it. This lets a case leave out a
    // trailing error number, and an empty text accepts whatever message comes.
    const char* message;
};

TEST(EthernetPortSettings, EdgeCases) {
    // The failing cases show the order of the work. The current parameters are read even for a
    // null list, so a failed read is an error although nothing would be written. The parameters
    // are written before the dump state, and the dump state before the capture mask. A listed
    // property that has the wrong type or no value at all gives a type mismatch.
    const SetCase cases[] = {
        {"null list writes nothing", "vmnic0", {}, std::nullopt, nullptr, CMPI_RC_OK, ""},
        {"null list with the read failing", "vmnic0", {}, std::nullopt, "ETHTOOL_GRINGPARAM", CMPI_RC_ERR_NOT_FOUND,
         "Failed to update configuration, ErrorCode="},
        {"unknown key", "vmnic9", {}, std::vector<std::string>{}, nullptr, CMPI_RC_ERR_NOT_FOUND,
         "No matching instance found, KeyValue=vmnic9!"},
        {"signed rx_buffers", "vmnic0", {{"rx_buffers", Value::integer(CMPI_sint32, 5)}},
         std::vector<std::string>{"rx_buffers"}, nullptr, CMPI_RC_ERR_TYPE_MISMATCH, ""},
        {"listed but missing", "vmnic0", {}, std::vector<std::string>{"tso"}, nullptr, CMPI_RC_ERR_TYPE_MISMATCH, ""},
        {"parameter write fails", "vmnic0", {{"rx_buffers", Value::uint32(512)}, {"MiniDumpState", Value::uint32(1)}},
         std::vector<std::string>{"rx_buffers", "MiniDumpState"}, "ETHTOOL_SRINGPARAM", CMPI_RC_ERR_NOT_FOUND,
         "Failed to update HBA parameters"},
        {"state write fails", "vmnic0",
         {{"MiniDumpState", Value::uint32(1)}, {"MiniDumpCaptureMask", Value::uint32(3)}},
         std::vector<std::string>{"MiniDumpState", "MiniDumpCaptureMask"}, "cnaSetFwMiniDumpState",
         CMPI_RC_ERR_NOT_FOUND, "Failed to update HBA parameters"},
        {"mask write fails", "vmnic0", {{"MiniDumpCaptureMask", Value::uint32(3)}},
         std::vector<std::string>{"MiniDumpCaptureMask"}, "cnaSetFwMiniDumpCaptureMask", CMPI_RC_ERR_NOT_FOUND,
         "Failed to update HBA parameters"},
    };
    for (const SetCase& c : cases) {
        SCOPED_TRACE(c.name);
        in_child(
            two_converged_host(),
            [&] {
                Stand stand;
                // Both values are read before the fault is injected. A get uses some of the same
                // library calls as the modify, so reading them afterwards could use up the single
                // failure before the modify meets it.
                const std::optional<Value> state_before = shown(stand, "vmnic0", "MiniDumpState");
                const std::optional<Value> mask_before = shown(stand, "vmnic0", "MiniDumpCaptureMask");
                if (c.failing_call != nullptr)
                    bksim::inject_nic_status(c.failing_call, {{}, "vmnic0"}, CNA_STATUS_FAILED, 1);
                const cmpitest::Outcome set =
                    stand.broker().modify(providertest::kProvider, set_request(stand, c.key, c.values, c.listed));
                EXPECT_EQ(set.status.rc, c.rc) << set.status.msg;
                // rfind with position 0 matches at the start of the text or not at all, so this is
                // a prefix test.
                EXPECT_EQ(set.status.msg.rfind(c.message, 0), 0u) << set.status.msg;
                // A failure stops the later writes.
                if (c.rc != CMPI_RC_OK) {
                    EXPECT_EQ(shown(stand, "vmnic0", "MiniDumpCaptureMask"), mask_before);
                    // The dump state is not compared when the mask write is the one that fails.
                    // The decision rests on the text of the case's name, so renaming that case
                    // also changes what is checked.
                    if (std::string(c.name) != "mask write fails") {
                        EXPECT_EQ(shown(stand, "vmnic0", "MiniDumpState"), state_before);
                    }
                }
            },
            kLogging);
    }
}

// ---- Port and statistics classes ----

bktest::json counted_host() {
    bktest::json host = two_converged_host();
    // Adapter 0 with function 1 is vmnic1. Three counters per record get different numbers, so a
    // value shown under the wrong name is noticed; the tests below take other counters of this
    // function to be zero at first.
    auto& nic = host["adapters"][0]["functions"][1]["nic"];
    nic["xgmac"] = {{"txPkts", 11}, {"rxPausePkts", 12}, {"txDmaMapError", 13}};
    nic["nic_stats"] = {{"lroSessions", 21}, {"txFramesUcast", 22}, {"nullRxBuf", 23}};
    return host;
}

// The record is treated as a row of 64-bit counters, so word 3 starts at byte 24. Copying the
// bytes avoids reading the structure through a pointer of another type.
template <class Record>
std::uint64_t word_of(const Record& record, std::size_t word) {
    std::uint64_t value = 0;
    std::memcpy(&value, reinterpret_cast<const char*>(&record) + 8 * word, sizeof value);
    return value;
}

TEST(NicPortClasses, TheFourClassesListTheSameKeysInTheSameOrder) {
    in_child(two_converged_host(), [] {
        Stand stand;
        // The Ethernet port names serve as the reference, and the other three classes must give
        // the same keys from both enumerations, order included.
        const std::vector<std::string> keys = keys_of(stand.names(kEthernetPort));
        ASSERT_EQ(keys.size(), 4u);
        for (const char* name : {kPort, kXgmac, kNicStats}) {
            EXPECT_EQ(keys_of(stand.names(name)), keys) << name;
            EXPECT_EQ(keys_of(stand.instances(name)), keys) << name;
        }
    });
}

TEST(NicPortClasses, PortShowsAdapterMacPortAndLink) {
    in_child(two_converged_host(), [] {
        Stand stand;
        // The link goes down before the enumeration, and the instance must show it: vmnic3, at
        // index 3, has LinkStatus 1 while vmnic0 stays at 0.
        bksim::set_nic_link("vmnic3", false);
        const cmpitest::Outcome all = stand.instances(kPort);
        const std::vector<NicEntry> entries = nic_entries();
        ASSERT_EQ(all.instances.size(), entries.size());
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const cmpitest::Instance& port = all.instances[i];
            const NicEntry& e = entries[i];
            EXPECT_EQ(*port.property("SerialNumber"), Value::string(text_of(e.adapter->SerialNumber)));
            EXPECT_EQ(*port.property("ManagementFunctionName"), *port.property("InstanceID"));
            EXPECT_EQ(*port.property("MACAddress"), Value::string(mac_text(e.nic->NICInfo.PortProps.PhysicalAddr)));
            EXPECT_EQ(*port.property("PortNumber"), Value::integer(CMPI_uint8, e.port->PortNumber));
        }
        EXPECT_EQ(*all.instances[0].property("LinkStatus"), Value::integer(CMPI_sint32, 0));
        EXPECT_EQ(*all.instances[3].property("LinkStatus"), Value::integer(CMPI_sint32, 1));
        const cmpitest::Outcome none = stand.get(stand.request(kPort, {{"InstanceID", "eth7"}}));
        EXPECT_EQ(none.status.rc, CMPI_RC_ERR_NOT_FOUND);
        EXPECT_EQ(none.status.msg, "eth7");
    });
}

TEST(NicPortClasses, EveryCounterIsItsWordAfterTheRefresh) {
    in_child(counted_host(), [] {
        Stand stand;
        const cmpitest::Outcome xgmac = stand.get(stand.request(kXgmac, {{"InstanceID", "VMNIC1"}}));
        const cmpitest::Outcome nic = stand.get(stand.request(kNicStats, {{"InstanceID", "vmnic1"}}));
        ASSERT_EQ(xgmac.instances.size(), 1u);
        ASSERT_EQ(nic.instances.size(), 1u);
        // The entry is taken after the gets, so its record holds the counters those gets
        // refreshed. Index 1 is vmnic1 in tree order.
        const NicEntry e = nic_entries().at(1);
        // The key plus 104 counters here, and the key plus 34 counters for the NIC statistics. A
        // counter added to either class changes these numbers.
        EXPECT_EQ(xgmac.instances[0].properties.size(), 105u);
        EXPECT_EQ(nic.instances[0].properties.size(), 35u);
        for (std::size_t word = 0; word < 104; ++word) {
            // The key is property 0, so the counter in word n is property n + 1. This ties the
            // order of the properties to the layout of the record: exchanging two of them would
            // show one counter's number under the other's name whenever the two differ.
            const std::string& name = xgmac.instances[0].properties[word + 1].name;
            EXPECT_EQ(xgmac.instances[0].properties[word + 1].value,
                      Value::integer(CMPI_uint64, word_of(e.nic->NICInfo.XGMACStats, word)))
                << name;
        }
        // The loop compares the instance with the library's record, which would also agree if both
        // were zero. These values come from the host description and prove that the refresh took
        // place and that the names sit on the right words.
        EXPECT_EQ(*xgmac.instances[0].property("txPkts"), Value::integer(CMPI_uint64, 11));
        EXPECT_EQ(*xgmac.instances[0].property("rxPausePkts"), Value::integer(CMPI_uint64, 12));
        EXPECT_EQ(*xgmac.instances[0].property("txDmaMapError"), Value::integer(CMPI_uint64, 13));
        EXPECT_EQ(*nic.instances[0].property("lroSessions"), Value::integer(CMPI_uint64, 21));
        EXPECT_EQ(*nic.instances[0].property("txFramesUcast"), Value::integer(CMPI_uint64, 22));
        EXPECT_EQ(*nic.instances[0].property("nullRxBuf"), Value::integer(CMPI_uint64, 23));
    });
}

TEST(NicPortClasses, ACounterSetBetweenTwoGetsShowsInTheSecond) {
    in_child(counted_host(), [] {
        Stand stand;
        const auto counter = [&](const char* class_name, const char* name) {
            const cmpitest::Outcome got = stand.get(stand.request(class_name, {{"InstanceID", "vmnic1"}}));
            // When the get does not give exactly one instance, the largest 64-bit value is
            // returned. It equals none of the expected numbers, so the comparison fails without
            // dereferencing an instance that is not there.
            return got.instances.size() == 1 ? got.instances[0].property(name)->bits : ~0ull;
        };
        // The zero readings matter: they show that the later 4242 and 77 were picked up by the
        // second get and were not there from the start.
        EXPECT_EQ(counter(kXgmac, "rxPktsPriority3"), 0u);
        EXPECT_EQ(counter(kNicStats, "AvgLroBF"), 0u);
        bksim::set_nic_counter("vmnic1", "xgmac", "rxPktsPriority3", 4242);
        bksim::set_nic_counter("vmnic1", "nic_stats", "AvgLroBF", 77);
        EXPECT_EQ(counter(kXgmac, "rxPktsPriority3"), 4242u);
        EXPECT_EQ(counter(kNicStats, "AvgLroBF"), 77u);
    });
}

TEST(NicPortClasses, AFailingRefreshKeepsTheLastCounters) {
    in_child(counted_host(), [] {
        Stand stand;
        // This first get fills the record while the refresh still works. The later checks need it,
        // since they expect these counters to be kept.
        ASSERT_EQ(stand.get(stand.request(kXgmac, {{"InstanceID", "vmnic1"}})).instances.size(), 1u);
        // The count of 10 keeps the fault armed for both gets that follow. The XGMAC class must
        // then still show 11, and the NIC statistics their 21, even though the XGMAC call fails
        // for the same function.
        bksim::inject_nic_status("cnaGetXGMACStatistics", {{}, "vmnic1"}, CNA_STATUS_FAILED, 10);
        const cmpitest::Outcome xgmac = stand.get(stand.request(kXgmac, {{"InstanceID", "vmnic1"}}));
        ASSERT_EQ(xgmac.instances.size(), 1u);
        EXPECT_EQ(*xgmac.instances[0].property("txPkts"), Value::integer(CMPI_uint64, 11));
        const cmpitest::Outcome nic = stand.get(stand.request(kNicStats, {{"InstanceID", "vmnic1"}}));
        ASSERT_EQ(nic.instances.size(), 1u);
        EXPECT_EQ(*nic.instances[0].property("lroSessions"), Value::integer(CMPI_uint64, 21));
    });
}

// ---- NPAR operations ----

namespace npar = provider::npar;
namespace eswitch = provider::eswitch;

// An NPAR adapter "NP1" of `functions` PCI functions (NIC partitions on
// ports 0 and 1 in turn), its NIC functions np0 and np1 (the management
// function); `second` adds "NP2" likewise.
bktest::json npar_host(std::uint32_t functions = 4, int device_id = 0x8020, bool second = false) {
    // The partition table and the list of NIC functions are separate things: the table has
    // `functions` entries, while an adapter has two NIC functions whatever that number is.
    // Partition i sits on port i % 2, so with four partitions 0 and 2 are on port 0, and 1 and 3
    // on port 1.
    bktest::json adapters = bktest::json::array();
    for (int a = 0; a < (second ? 2 : 1); ++a) {
        bktest::json list = bktest::json::array();
        for (std::uint32_t i = 0; i < functions; ++i)
            list.push_back({{"id", i}, {"type", "NIC"}, {"port", i % 2}, {"min_bw", 0}, {"max_bw", 100}});
        const std::string bus = a == 0 ? "0000:21:00.0" : "0000:22:00.0";
        // The names run on through the adapters: NP1 has np0 and np1, NP2 has np2 and np3. The odd
        // one of each pair is marked as the management function, which is why the faults below are
        // aimed at np1.
        const std::string p = std::to_string(2 * a);
        const bktest::json npar = {{"functions", list}, {"pci_bus_id", bus}};
        bktest::json nics = bktest::json::array(
            {bktest::nic_function(0x21 + a, 0, 0, "np" + p),
             bktest::nic_function(0x21 + a, 0, 1, "np" + std::to_string(2 * a + 1), {{"mgmt_function", true}})});
        adapters.push_back(bktest::nic_adapter("NP" + std::to_string(a + 1), device_id, nics, {{"npar", npar}}));
    }
    return bktest::host(adapters);
}

// The adapter is found by serial number in the current tree, and null is returned when there is
// none. After a rebuild a pointer kept from before is stale, so tests that let the tree change
// call this again.
_morix_adapter_t* adapter_of(const std::string& serial) {
    for (auto* a = static_cast<_morix_adapter_t*>(MORIX_GetAdapterList()->Head); a != nullptr; a = a->Next)
        if (text_of(a->SerialNumber) == serial) return a;
    return nullptr;
}

// The provider started over the host, with its first tree.
void with_provider(const std::function<void(Stand&, _morix_adapter_t&)>& body) {
    Stand stand;
    // This request makes the provider take its inventory, and the library's list exists only after
    // that. A failed assertion here leaves the helper without running the body.
    ASSERT_TRUE(stand.names("Brenik_Server").status.ok());
    _morix_adapter_t* adapter = adapter_of("NP1");
    ASSERT_NE(adapter, nullptr);
    body(stand, *adapter);
}

// The copy is a snapshot, so a test can compare a table before and after an operation that changes
// the buffer in place or replaces it. A table without a buffer gives an empty vector.
std::vector<std::uint8_t> bytes_of(const _morix_npar_buf_t& table) {
    const auto* begin = static_cast<const std::uint8_t*>(table.buffer);
    return begin == nullptr ? std::vector<std::uint8_t>{} : std::vector<std::uint8_t>(begin, begin + table.size_buff);
}

// The NIC calls `body` made, with the bytes of the table writes.
std::vector<bksim::NicJournalEntry> journal_of(const std::function<void()>& body) {
    // The journal is stopped before it is read, so library calls made by the test afterwards, such
    // as refreshes for its own checks, are not counted as the body's.
    bksim::start_journal();
    body();
    (void)bksim::stop_journal();
    return bksim::nic_journal();
}

std::vector<std::vector<std::uint8_t>> written(const std::vector<bksim::NicJournalEntry>& journal, const char* call) {
    std::vector<std::vector<std::uint8_t>> found;
    for (const bksim::NicJournalEntry& e : journal)
        if (e.call == call && e.status == 0) found.push_back(e.input);
    return found;
}

// The value is copied out because a table offset need not suit the alignment of T. A read that
// would pass the end of the bytes gives zero.
template <class T>
T at(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
    T value{};
    if (offset + sizeof value <= bytes.size()) std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

constexpr const char* kESwitchWrite = "cnaNparSetESwitchConfig_V2";
constexpr const char* kRegionWrite = "cnaNparK4XWriteActiveNparRegion_V2";
constexpr const char* kRegionRead = "cnaNparK4XReadActiveNparRegion_V2";
// A policy field of function n is found at the header size, plus n times this entry size, plus the
// policy offset below, plus the offset of the field in the policy structure. The port properties
// stand at the start of an entry, so they need no extra offset.
constexpr std::size_t kEntry = sizeof(CNA_NPAR_ESWITCH_PARAMS);
constexpr std::size_t kPolicy = offsetof(CNA_NPAR_ESWITCH_PARAMS, port_policy);

TEST(NparOperations, TheValidators) {
    EXPECT_TRUE(npar::IsBandwidthValueValid(100));
    EXPECT_FALSE(npar::IsBandwidthValueValid(101));
    // The source is signed and accepts -1 besides the functions 0 to 15. The destination is
    // unsigned and has no such value: -1 turns into 4294967295 there and is refused.
    for (const std::int32_t n : {-1, 0, 15}) EXPECT_TRUE(npar::IsSourceNPARValid(n)) << n;
    for (const std::int32_t n : {-2, 16}) EXPECT_FALSE(npar::IsSourceNPARValid(n)) << n;
    EXPECT_TRUE(npar::IsDestinationNPARValid(15));
    EXPECT_FALSE(npar::IsDestinationNPARValid(static_cast<std::uint32_t>(-1)));
    EXPECT_TRUE(npar::IsPCIFunctionTypeValid(3));
    EXPECT_FALSE(npar::IsPCIFunctionTypeValid(4));
    for (const std::uint32_t mask : {0x80000000u, 0x80000001u, 0x80000002u, 0x80000004u, 0x80000008u, 0x80000020u})
        EXPECT_TRUE(npar::IsCapabilityMaskValid(mask)) << mask;
    // A valid mask has the top bit and at most one of the accepted low bits. 0x80000003 and
    // 0x80000006 have two of them, and 0x2 has no top bit.
    for (const std::uint32_t mask : {0x80000003u, 0x2u, 0x80000006u, 0u}) EXPECT_FALSE(npar::IsCapabilityMaskValid(mask));
    // A function's bit stands at four times its index modulo 8. Function 7 gives bit 28, and
    // function 9 wraps round to bit 4, the same as function 1. Function 2 gives bit 8.
    EXPECT_EQ(npar::NPARPortMasks[9], 0x10u);
    EXPECT_EQ(npar::NPARPortMasks[7], 0x10000000u);
    EXPECT_EQ(eswitch::NPAR_PortMasks[2], 0x100u);
}

struct NparCase {
    const char* name;
    // The adapter is an argument so that most cases can work on the real one, while a case may
    // ignore it and pass null.
    std::function<std::uint32_t(_morix_adapter_t*)> operation;
    std::uint32_t code;
};

TEST(NparOperations, EdgeCasesOverTheNparModel) {
    std::uint32_t mask = 0;
    // The returned closure writes its result through a reference to `mask`, so that variable has
    // to outlive it and holds the result of the last successful conversion.
    const auto convert = [&](std::uint32_t function, std::uint32_t type) {
        return [&mask, function, type](_morix_adapter_t* a) {
            return npar::ConvertPCIFunctionTypeToCapabilityMask(a, function, type, mask);
        };
    };
    // Several cases fix what counts as an error. A minimum above the maximum, 80 against 20, is
    // accepted because the two are checked against 100 separately. Function 4 is refused on an
    // adapter with four partitions although it is below 16. Function 16 with type 9 is wrong twice
    // and gives the function's code, 1000.
    const NparCase cases[] = {
        {"bandwidth 100", [](auto* a) { return npar::UpdateNPARConfig(a, 1, 100, 100); }, 0},
        {"minimum 101", [](auto* a) { return npar::UpdateNPARConfig(a, 1, 101, 100); }, 1001},
        {"maximum 101", [](auto* a) { return npar::UpdateNPARConfig(a, 1, 0, 101); }, 1002},
        {"minimum above maximum", [](auto* a) { return npar::UpdateNPARConfig(a, 1, 80, 20); }, 0},
        {"function beyond the table", [](auto* a) { return npar::UpdateNPARConfig(a, 4, 1, 1); }, 1000},
        {"function 16", [](auto* a) { return npar::UpdateNPARConfig(a, 16, 1, 1); }, 1000},
        {"no adapter", [](auto*) { return npar::UpdateNPARConfig(nullptr, 0, 1, 1); }, 1010},
        {"flash maximum 101", [](auto* a) { return npar::UpdateROMSettings(a, 0, 0, 101); }, 1002},
        {"flash function beyond", [](auto* a) { return npar::UpdateROMSettings(a, 9, 0, 0); }, 1000},
        {"flash bandwidth", [](auto* a) { return npar::UpdateROMSettings(a, 2, 10, 60); }, 0},
        {"eSwitch function beyond", [](auto* a) { return npar::UpdateeSwitchConfig(a, 0, 4, {}); }, 1000},
        {"mirror action 2", [](auto* a) { return npar::UpdatePortMirroring(a, 2, 0, 1); }, 1003},
        {"mirror source -2", [](auto* a) { return npar::UpdatePortMirroring(a, 1, -2, 1); }, 1004},
        {"mirror destination 16", [](auto* a) { return npar::UpdatePortMirroring(a, 1, 0, 16); }, 1005},
        {"mirror to itself", [](auto* a) { return npar::UpdatePortMirroring(a, 1, 3, 3); }, 1006},
        {"type of function 16", convert(16, 9), 1000},
        {"type 4", convert(1, 4), 1012},
        {"bad mask", [](auto* a) { return npar::ChangePersonality(a, 1, 0x80000003); }, 1011},
        {"personality of function 9", [](auto* a) { return npar::ChangePersonality(a, 9, 0x80000004); }, 1000},
        {"enable with all enabled", [](auto* a) { return npar::EnableNPAR(a); }, 0},
    };
    in_child(npar_host(), [&] {
        with_provider([&](Stand&, _morix_adapter_t& adapter) {
            // The cases share one adapter and run in the listed order, so what a successful update
            // wrote is still there for those after it.
            for (const NparCase& c : cases) {
                SCOPED_TRACE(c.name);
                EXPECT_EQ(c.operation(&adapter), c.code);
            }
            // The pairs are function and type. Type 1 gives a different mask for functions 1 and
            // 2, so the result depends on the function as well as on the type.
            const std::pair<std::pair<std::uint32_t, std::uint32_t>, std::uint32_t> masks[] = {
                {{1, 1}, 0x80000001}, {{2, 1}, 0x80000002}, {{3, 0}, 0x80000000},
                {{3, 3}, 0x80000008}, {{2, 2}, 0x80000004}};
            for (const auto& [given, expected] : masks) {
                // The conversion must have succeeded before the mask is looked at; otherwise the
                // value of the previous pair would be compared.
                ASSERT_EQ(convert(given.first, given.second)(&adapter), 0u);
                EXPECT_EQ(mask, expected) << given.first << " " << given.second;
            }
            // Nothing switchable is disabled: no region write.
            EXPECT_TRUE(written(journal_of([&] { EXPECT_EQ(npar::EnableNPAR(&adapter), 0u); }), kRegionWrite).empty());
        });
    });
    // The FCoE state word of chip type 20 adapters.
    in_child(npar_host(4, 0x8030), [&] {
        // The same call for function 2 and type 2 gave 0x80000004 on the 0x8020 adapter; device
        // 0x8030 must give 0x80000020 for it.
        with_provider([&](Stand&, _morix_adapter_t& adapter) {
            ASSERT_EQ(convert(2, 2)(&adapter), 0u);
            EXPECT_EQ(mask, 0x80000020u);
        });
    });
}

TEST(NparOperations, ATableNotReadLeavesTheCacheUntouched) {
    struct Invalid {
        // The bit in the adapter's NparValidBits that says this table has been read. With the bit
        // cleared the operation must refuse with the case's code before it touches the table.
        std::uint32_t bit;
        std::function<std::uint32_t(_morix_adapter_t*)> operation;
        std::uint32_t code;
    };
    const Invalid cases[] = {
        {MORIX_NPAR_CONFIG, [](auto* a) { return npar::UpdateNPARConfig(a, 1, 5, 50); }, 1015},
        {MORIX_NPAR_ESWITCH_CONFIG, [](auto* a) { return npar::UpdateeSwitchConfig(a, 0, 1, {1, 1, 1}); }, 1016},
        {MORIX_NPAR_PORT_MIRROR, [](auto* a) { return npar::UpdatePortMirroring(a, 1, 0, 1); }, 1017},
        {MORIX_NPAR_ACTIVE_REGION, [](auto* a) { return npar::UpdateROMSettings(a, 1, 5, 50); }, 1018},
    };
    in_child(npar_host(), [&] {
        with_provider([&](Stand&, _morix_adapter_t& adapter) {
            for (const Invalid& c : cases) {
                SCOPED_TRACE(c.code);
                // The old bits are kept and put back at the end of the round, so a case runs with
                // just its own table marked as not read.
                const std::uint32_t bits = adapter.npar_mgmt.NparValidBits;
                adapter.npar_mgmt.NparValidBits &= ~c.bit;
                const auto config = bytes_of(adapter.npar_mgmt.NparConfig);
                const auto table = bytes_of(adapter.npar_mgmt.ESwitchConfig);
                const auto calls = journal_of([&] { EXPECT_EQ(c.operation(&adapter), c.code); });
                // The journal must be empty altogether: the refusal comes before a library call is
                // made, not merely before the write.
                EXPECT_TRUE(calls.empty());
                EXPECT_EQ(bytes_of(adapter.npar_mgmt.NparConfig), config);
                EXPECT_EQ(bytes_of(adapter.npar_mgmt.ESwitchConfig), table);
                adapter.npar_mgmt.NparValidBits = bits;
            }
        });
    });
}

TEST(NparOperations, RegionReadAndWriteFailures) {
    in_child(npar_host(), [] {
        with_provider([](Stand&, _morix_adapter_t& adapter) {
            const bksim::NicTarget mgmt{std::nullopt, "np1"};
            // Skipping one call lets the first region read pass and makes the second one fail,
            // which both operations must report as 9. The fault strikes once, so it is injected
            // again for the second operation. A failed region write is reported as 6.
            bksim::inject_nic_status(kRegionRead, mgmt, CNA_STATUS_FAILED, 1, 1);
            EXPECT_EQ(npar::DisableNPAR(&adapter), 9u);
            bksim::inject_nic_status(kRegionRead, mgmt, CNA_STATUS_FAILED, 1, 1);
            EXPECT_EQ(npar::ChangePersonality(&adapter, 2, 0x80000004), 9u);
            bksim::inject_nic_status(kRegionWrite, mgmt, CNA_STATUS_FAILED);
            EXPECT_EQ(npar::DisableNPAR(&adapter), 6u);
            bksim::inject_nic_status(kRegionWrite, mgmt, CNA_STATUS_FAILED);
            EXPECT_EQ(npar::ChangePersonality(&adapter, 2, 0x80000004), 6u);
            // A failed live write with a successful refresh is success.
            bksim::inject_nic_status("cnaNparSetNparConfig_V2", mgmt, CNA_STATUS_FAILED);
            EXPECT_EQ(npar::UpdateNPARConfig(&adapter, 1, 5, 50), 0u);
        });
    });
}

TEST(NparOperations, EachWriteCarriesItsBytes) {
    in_child(npar_host(16), [] {
        with_provider([](Stand&, _morix_adapter_t& adapter) {
            const auto config = written(journal_of([&] { EXPECT_EQ(npar::UpdateNPARConfig(&adapter, 9, 7, 70), 0u); }),
                                        "cnaNparSetNparConfig_V2");
            ASSERT_EQ(config.size(), 1u);
            // The map names function 9 by bit 4, the position it shares with function 1, while the
            // entry changed is still number 9. The table itself is sent whole, with 16 valid
            // entries.
            EXPECT_EQ(at<std::uint32_t>(config[0], offsetof(CNA_NPAR_CONFIG_HEADER, npar_map)), 0x10u);
            const std::size_t entry9 = npar::kNparConfigHeader + 9 * sizeof(CNA_NPAR_NP_CFG);
            EXPECT_EQ(at<std::uint32_t>(config[0], entry9 + offsetof(CNA_NPAR_NP_CFG, min_bw)), 7u);
            EXPECT_EQ(at<std::uint32_t>(config[0], entry9 + offsetof(CNA_NPAR_NP_CFG, max_bw)), 70u);
            for (std::size_t f = 0; f < 16; ++f)
                EXPECT_EQ(at<std::uint32_t>(config[0], npar::kNparConfigHeader + f * sizeof(CNA_NPAR_NP_CFG) +
                                                           offsetof(CNA_NPAR_NP_CFG, entry_valid)),
                          1u);

            const auto region = written(
                journal_of([&] { EXPECT_EQ(npar::ChangePersonality(&adapter, 3, 0x80000008), 0u); }), kRegionWrite);
            ASSERT_EQ(region.size(), 1u);
            // A region entry is 256 bytes long with the state word at offset 4, so function 3 is
            // at byte 772. Function 2, at byte 516, must keep its old word, since the region too
            // is written as a whole.
            EXPECT_EQ(at<std::uint32_t>(region[0], 3 * 256 + 4), 0x80000008u);
            EXPECT_EQ(at<std::uint32_t>(region[0], 2 * 256 + 4), 0x80000002u);

            // The nine members get different numbers, so two fields exchanged on the way to the
            // table would show. The checks below find 1 in mac_addr_change, 5 in vlan_strip, 600
            // in ivlan_id, 7 in policy_data1, 8 in policy_datap and 9 in offload_flags.
            npar::ESwitchRequest request{1, 2, 3, 4, 5, 600, 7, 8, 9};
            const auto table = written(journal_of([&] { EXPECT_EQ(npar::UpdateeSwitchConfig(&adapter, 1, 5, request), 0u); }),
                                       kESwitchWrite);
            ASSERT_EQ(table.size(), 1u);
            const std::size_t e = npar::kESwitchHeader + 5 * kEntry;
            EXPECT_EQ(at<std::uint32_t>(table[0], e + offsetof(CNA_NPAR_ESW_PROP, valid)), 1u);
            EXPECT_EQ(at<std::uint32_t>(table[0], e + offsetof(CNA_NPAR_ESW_PROP, ivlan_id)), 600u);
            const std::size_t policy = e + kPolicy;
            EXPECT_EQ(at<std::uint32_t>(table[0], policy + offsetof(CNA_NPAR_ESW_POLICY, valid)), 1u);
            EXPECT_EQ(at<std::uint32_t>(table[0], policy + offsetof(CNA_NPAR_ESW_POLICY, mac_addr_change)), 1u);
            EXPECT_EQ(at<std::uint32_t>(table[0], policy + offsetof(CNA_NPAR_ESW_POLICY, vlan_strip)), 5u);
            EXPECT_EQ(at<std::uint32_t>(table[0], policy + offsetof(CNA_NPAR_ESW_POLICY, policy_data1)), 7u);
            EXPECT_EQ(at<std::uint64_t>(table[0], policy + offsetof(CNA_NPAR_ESW_POLICY, policy_datap)), 8u);
            EXPECT_EQ(at<std::uint32_t>(table[0], policy + offsetof(CNA_NPAR_ESW_POLICY, offload_flags)), 9u);
            // The refresh took the adapter's view.
            const auto entries = npar::table_entries<CNA_NPAR_ESWITCH_PARAMS>(adapter.npar_mgmt.ESwitchConfig,
                                                                               npar::kESwitchHeader);
            ASSERT_EQ(entries.size(), 16u);
            EXPECT_EQ(entries[5].port_prop.ivlan_id, 600u);
            // The update also leaves its traces in these globals. The index is 1 here although the
            // function is 5, and the value is the policy_data1 of the request.
            EXPECT_EQ(gAdjustNPARIndex, 1u);
            EXPECT_EQ(gAdjustedPolicyData1Val, 7u);
            EXPECT_EQ(gNeedAdjustDiscardTaggedPacket, 0u);
        });
    });
}

TEST(NparOperations, EnableAndDisableThroughTheAdapterMethodsTakeEffectAtTheReset) {
    const bktest::json host = npar_host();
    const std::string root = shared_root("npar");
    // The stored region, which a change of partitioning writes. Both helpers look the adapter up
    // afresh, as they run in different processes with different trees.
    const auto region_states = [] {
        std::vector<std::uint32_t> states;
        for (const CNA_NPAR_SETTINGS& e : npar::table_entries<CNA_NPAR_SETTINGS>(adapter_of("NP1")->npar_mgmt.ActiveNparRegion))
            states.push_back(e.cap_mask);
        return states;
    };
    // The modes the adapter is working with at present, taken from the configuration table and not
    // from the region.
    const auto live_modes = [] {
        std::vector<std::uint32_t> modes;
        for (const CNA_NPAR_NP_CFG& e : npar::table_entries<CNA_NPAR_NP_CFG>(adapter_of("NP1")->npar_mgmt.NparConfig,
                                                                              npar::kNparConfigHeader))
            modes.push_back(e.op_mode);
        return modes;
    };
    in_shared_child(root, true, host, [&] {
        with_provider([&](Stand& stand, _morix_adapter_t&) {
            cmpitest::Request r = stand.request("Brenik_Adapter", {{"InstanceID", "np1"}});
            r.method = "DisableNICPartitioning";
            const cmpitest::Outcome disabled = stand.invoke(r);
            ASSERT_EQ(disabled.data.size(), 1u);
            EXPECT_EQ(disabled.data[0].bits, 0u);
        });
    });
    in_shared_child(root, false, host, [&] {
        with_provider([&](Stand& stand, _morix_adapter_t&) {
            // The host's model gives every enabled partition the switchable
            // state word.
            (void)stand;
            // After the disable the stored region has changed to 0x80000000 for the four
            // partitions, while the live modes are still 1. The difference is the point of the
            // test: the method prepares the change and the reset applies it.
            EXPECT_EQ(region_states(), std::vector<std::uint32_t>(4, 0x80000000));
            EXPECT_EQ(live_modes(), std::vector<std::uint32_t>(4, 1));
        });
        // The reset comes after the provider has been taken down and acts on the persisted host,
        // so the next child finds the adapter in its new state.
        bksim::reset_nic_adapter("NP1");
    });
    in_shared_child(root, false, host, [&] {
        with_provider([&](Stand& stand, _morix_adapter_t&) {
            // After the reset the stored change has become the live one. The enable then goes
            // through the other adapter class, whose key is the adapter's serial number; the first
            // child used an interface name.
            EXPECT_EQ(live_modes(), std::vector<std::uint32_t>(4, 0));
            cmpitest::Request r = stand.request("BrenikNIC_Adapter", {{"InstanceID", "NP1"}});
            r.method = "EnableNICPartitioning";
            const cmpitest::Outcome enabled = stand.invoke(r);
            ASSERT_EQ(enabled.data.size(), 1u);
            EXPECT_EQ(enabled.data[0].bits, 0u);
            EXPECT_TRUE(log_has("****** EnableNPAR completed successfully"));
        });
    }, kLogging);
}

// ---- The eSwitch save file ----

std::string save_file_path() { return provider::state::path_of(eswitch::kFileName).value_or(""); }
// The marker stands for a file that cannot be read, so a comparison tells it from an existing file
// that is empty.
std::string saved_text() { return brenik::files::read_file(save_file_path()).value_or("<none>"); }

// The exact text of a saved value: field names in a fixed order, each followed by # and a number
// and closed by a semicolon. The four arguments are the fields the tests vary; the rest are
// written as zero.
std::string value_text(std::uint32_t ivlan, std::uint32_t mac_change, std::uint32_t strip, std::uint32_t data1 = 0) {
    return "ivlan_id#" + std::to_string(ivlan) + ";ovlan_id#0;anti_spoof_chk#0;prop_data1#0;mac_addr_change#" +
           std::to_string(mac_change) + ";host_vlan_tag#0;promisc_mode#0;vlan_filter#0;vlan_strip#" +
           std::to_string(strip) + ";offload_flags#0;policy_data1#" + std::to_string(data1) + ";pad0#0;";
}

// The strip flag is set to 1 here, so a function updated with this request is saved as
// value_text(ivlan, mac_change, 1).
npar::ESwitchRequest eswitch_request(std::uint32_t ivlan, std::uint32_t mac_change = 0) {
    npar::ESwitchRequest r;
    r.mac_addr_change = mac_change;
    r.vlan_strip = 1;
    r.ivlan_id = ivlan;
    return r;
}

TEST(ESwitchStore, TheSaveHoldsEveryNicFunctionOfEveryNparAdapterInOrder) {
    in_child(npar_host(4, 0x8020, true), [] {
        with_provider([](Stand&, _morix_adapter_t& adapter) {
            // One function of the first adapter is changed, so the expected text has a single line
            // that differs. This shows that a changed value is saved under its own key and does
            // not spread to the others.
            ASSERT_EQ(npar::UpdateeSwitchConfig(&adapter, 0, 1, eswitch_request(0, 1)), 0u);
            SaveAllESwitchConfiguration();
            std::string golden;
            // A key is made of the adapter's serial number, its PCI address, the port and the
            // function, such as NP1_0000:21:00.0_1_1. Lines go by adapter and then by function,
            // and the comparison is exact, so the order and the final line break count as well.
            for (const char* adapter_key : {"NP1_0000:21:00.0", "NP2_0000:22:00.0"})
                for (int f = 0; f < 4; ++f)
                    golden += std::string(adapter_key) + "_" + std::to_string(f % 2) + "_" + std::to_string(f) + "=" +
                              value_text(0, std::string(adapter_key).starts_with("NP1") && f == 1 ? 1 : 0, 1) + "\n";
            EXPECT_EQ(saved_text(), golden);
            struct stat st {};
            ASSERT_EQ(::stat(save_file_path().c_str(), &st), 0);
            // The mask keeps the permission bits and drops the file type, so the file must be
            // readable and writable by its owner and by nobody else.
            EXPECT_EQ(st.st_mode & 07777, 0600u);
            EXPECT_EQ(save_file_path().find(brenik::paths::resolve(provider::state::kStateFolder)), 0u);
        });
    });
}

// The port map and entries of the last eSwitch table write.
struct TableWrite {
    std::uint32_t port_map = 0;
    std::vector<std::uint32_t> ivlan;
    std::vector<std::uint8_t> bytes;
};
// The last write is taken because it is the one that decides the adapter's final state when there
// were several. No value means that no write succeeded, which the restore cases use to check that
// nothing was sent.
std::optional<TableWrite> last_table_write(const std::vector<bksim::NicJournalEntry>& journal) {
    const auto writes = written(journal, kESwitchWrite);
    if (writes.empty()) return std::nullopt;
    TableWrite w;
    w.bytes = writes.back();
    w.port_map = at<std::uint32_t>(w.bytes, offsetof(CNA_NPAR_ESW_HEADER, port_map));
    // The loop stops when the remaining bytes no longer hold a whole entry, so the vector has one
    // VLAN id per full entry.
    for (std::size_t e = npar::kESwitchHeader; e + kEntry <= w.bytes.size(); e += kEntry)
        w.ivlan.push_back(at<std::uint32_t>(w.bytes, e + offsetof(CNA_NPAR_ESW_PROP, ivlan_id)));
    return w;
}

// NP1 with functions 1 and 3 given the FCoE personality, 0 and 2 saved
// with their VLAN ids, then reset: the adapter has forgotten them.
void save_then_reset(_morix_adapter_t& adapter) {
    // Functions 1 and 3 get another personality before the save, so the file has lines for 0 and 2
    // alone. This lets the tests see that a restore leaves the other two entries as they are.
    ASSERT_EQ(npar::ChangePersonality(&adapter, 1, 0x80000004), 0u);
    ASSERT_EQ(npar::ChangePersonality(&adapter, 3, 0x80000004), 0u);
    ASSERT_EQ(npar::UpdateeSwitchConfig(&adapter, 0, 0, eswitch_request(100)), 0u);
    ASSERT_EQ(npar::UpdateeSwitchConfig(&adapter, 0, 2, eswitch_request(300)), 0u);
    SaveAllESwitchConfiguration();
    bksim::reset_nic_adapter("NP1");
    // The reset changes the adapter but not the library's copy of its table, so the copy has to be
    // read again.
    ASSERT_EQ(MORIX_RefreshNPARInfo(&adapter), 0u);
    const auto entries =
        npar::table_entries<CNA_NPAR_ESWITCH_PARAMS>(adapter.npar_mgmt.ESwitchConfig, npar::kESwitchHeader);
    ASSERT_EQ(entries.size(), 4u);
    // This proves that the value is really gone. A later 300 can then have come from the save file
    // and from nowhere else.
    ASSERT_EQ(entries[2].port_prop.ivlan_id, 0u);
}

TEST(ESwitchStore, TheRestoreAfterAResetPutsTheSavedValuesBack) {
    in_child(npar_host(), [] {
        with_provider([](Stand&, _morix_adapter_t& adapter) {
            save_then_reset(adapter);
            EXPECT_EQ(saved_text(), "NP1_0000:21:00.0_0_0=" + value_text(100, 0, 1) + "\nNP1_0000:21:00.0_0_2=" +
                                        value_text(300, 0, 1) + "\n");
            const auto journal = journal_of([] { EXPECT_EQ(RestoreESwitchConfiguration(), 0u); });
            const auto w = last_table_write(journal);
            ASSERT_TRUE(w);
            // Function 0 gives bit 0 and function 2 gives bit 8, together 0x101. The entries for
            // functions 1 and 3 are part of the write but not of the map, and their VLAN ids stay
            // zero.
            EXPECT_EQ(w->port_map, 0x101u);
            EXPECT_EQ(w->ivlan, (std::vector<std::uint32_t>{100, 0, 300, 0}));
            const auto entries =
                npar::table_entries<CNA_NPAR_ESWITCH_PARAMS>(adapter_of("NP1")->npar_mgmt.ESwitchConfig,
                                                             npar::kESwitchHeader);
            EXPECT_EQ(entries[2].port_prop.ivlan_id, 300u);
        });
    });
}

TEST(ESwitchStore, ThePollingRebuildAndRefreshConfigurationRestore) {
    // An FC port whose link change is the configuration change.
    bktest::json host = npar_host();
    host["adapters"].push_back(bktest::adapter(
        "FC1", 0x2261, bktest::json::array({bktest::function(0x41, 0, 0, bktest::json::array({bktest::phys_port(1)}))})));
    in_child(
        host,
        [] {
            with_provider([](Stand& stand, _morix_adapter_t& adapter) {
                // The adapter reference is used up to here. The polling below replaces the tree,
                // so nothing after it may touch this entry, and the later steps name the adapter
                // by its serial number.
                save_then_reset(adapter);
                // A changed link is a changed configuration: the polling
                // thread rebuilds the tree (the adapter entry goes) and
                // restores.
                const auto polled = journal_of([] {
                    bksim::set_link(bksim::ports(false).front().host_no, false);
                    // The test's clock is run on for three seconds, and the poll interval is set
                    // to 0 for this host so that a poll falls within that time. The journal covers
                    // both the rebuild and the restore that follows it.
                    brenik::testing::run_clock_for(std::chrono::seconds(3));
                });
                EXPECT_TRUE(log_has("After the call to RestoreESwitchConfiguration()"));
                const auto w = last_table_write(polled);
                ASSERT_TRUE(w);
                EXPECT_EQ(w->port_map, 0x101u);
                EXPECT_EQ(w->ivlan, (std::vector<std::uint32_t>{100, 0, 300, 0}));

                // A second reset makes the adapter forget the values again, so the write checked
                // below belongs to RefreshConfiguration and not to the polling.
                bksim::reset_nic_adapter("NP1");
                const auto refreshed = journal_of([&] {
                    const cmpitest::Outcome done = stand.invoke(stand.method("Brenik_Server", "RefreshConfiguration"));
                    ASSERT_EQ(done.data.size(), 1u);
                });
                const auto r = last_table_write(refreshed);
                ASSERT_TRUE(r);
                EXPECT_EQ(r->port_map, 0x101u);
                EXPECT_EQ(r->ivlan, (std::vector<std::uint32_t>{100, 0, 300, 0}));
            });
        },
        std::string(kLogging) + "LinkStatusPollIntervalSeconds=0\n");
}

struct RestoreCase {
    const char* name;
    std::string file;  // "<none>": no file
    std::uint32_t code;
    std::optional<std::vector<std::uint32_t>> ivlan;  // of the write; none: no write
    std::uint32_t port_map = 0;
    std::uint32_t policy_data1 = 0;  // of function 0 as written
};

TEST(ESwitchStore, RestoreEdgeCases) {
    const std::string k = "NP1_0000:21:00.0_";
    // A complete file in which functions 0 to 3 have the VLAN ids 1 to 4, so an entry restored to
    // the wrong place is visible in the result.
    const std::string all = k + "0_0=" + value_text(1, 0, 1) + "\n" + k + "1_1=" + value_text(2, 0, 1) + "\n" + k +
                            "0_2=" + value_text(3, 0, 1) + "\n" + k + "1_3=" + value_text(4, 0, 1) + "\n";
    // A restore is complete or does not happen: one function without a usable line gives 1014 and
    // no write at all. Names are matched in either case, unknown names are passed over, and of two
    // lines with the same key the first counts. A value without a known field, such as x, still
    // counts as a line and leaves the entry as it was, hence the 0 in {9, 8, 0, 7}.
    const RestoreCase cases[] = {
        {"no file", "<none>", 0, std::nullopt},
        {"all four", all, 0, std::vector<std::uint32_t>{1, 2, 3, 4}, 0x1111},
        {"function 3 missing", k + "0_0=a#1;\n" + k + "1_1=b#1;\n" + k + "0_2=c#1;\n", 1014, std::nullopt},
        {"other order, upper case, extra fields",
         k + "0_0=IVLAN_ID#9;unknown#4;Policy_Data1#6\n" + k + "1_1=pad0#5;ivlan_id#8\n" + k + "0_2=x\n" + k +
             "1_3=;;;ivlan_id#7;;\n",
         0, std::vector<std::uint32_t>{9, 8, 0, 7}, 0x1111, 6},
        {"the first line of a key wins", k + "0_0=ivlan_id#5;\n" + all, 0, std::vector<std::uint32_t>{5, 2, 3, 4},
         0x1111},
        {"bad pieces keep the fields", k + "0_0=#;#5;ivlan_id#;ivlan_id;policy_data1#4294967296;policy_data1#x\n" +
                                           k + "1_1=\n" + k + "0_2=1\n" + k + "1_3=2\n",
         1014, std::nullopt},
        {"a line past the readers' bound is not read",
         k + "0_0=ivlan_id#1;" + std::string(800, ';') + "\n" + k + "1_1=a\n" + k + "0_2=a\n" + k + "1_3=a\n", 1014,
         std::nullopt},
    };
    for (const RestoreCase& c : cases) {
        SCOPED_TRACE(c.name);
        in_child(
            npar_host(),
            [&] {
                with_provider([&](Stand&, _morix_adapter_t& adapter) {
                    if (c.file != "<none>") { ASSERT_TRUE(brenik::files::write_atomic(save_file_path(), c.file)); }
                    // The table as it was before the restore, needed for the cases that must not
                    // change it.
                    const auto cache = bytes_of(adapter.npar_mgmt.ESwitchConfig);
                    std::uint32_t code = 0;
                    const auto journal = journal_of([&] { code = RestoreESwitchConfiguration(); });
                    EXPECT_EQ(code, c.code);
                    const auto w = last_table_write(journal);
                    // The two must agree on whether there was a write before either is
                    // dereferenced.
                    ASSERT_EQ(w.has_value(), c.ivlan.has_value());
                    if (w) {
                        EXPECT_EQ(w->ivlan, *c.ivlan);
                        EXPECT_EQ(w->port_map, c.port_map);
                        EXPECT_EQ(at<std::uint32_t>(w->bytes, npar::kESwitchHeader + kPolicy +
                                                                  offsetof(CNA_NPAR_ESW_POLICY, policy_data1)),
                                  c.policy_data1);
                    } else {
                        // Nothing written: the cache is as the adapter has it.
                        EXPECT_EQ(bytes_of(adapter_of("NP1")->npar_mgmt.ESwitchConfig), cache);
                    }
                    if (c.file == "<none>") {
                        EXPECT_TRUE(log_has("The " + save_file_path() + " file does not exist.  Restore is not necessary."));
                    }
                });
            },
            kLogging);
    }
}

TEST(ESwitchStore, AFileAtTheOldSharedPathIsNeitherReadNorWritten) {
    in_child(npar_host(), [] {
        with_provider([](Stand&, _morix_adapter_t& adapter) {
            const std::string planted = brenik::paths::resolve("/var/tmp/eswitch.config");
            ASSERT_TRUE(brenik::paths::make_dirs(brenik::paths::resolve("/var/tmp"), false));
            // The planted line has a valid key and a VLAN id of 66, so a restore that did read
            // this path would have something to act on.
            const std::string text = "NP1_0000:21:00.0_0_0=ivlan_id#66;\n";
            ASSERT_TRUE(brenik::files::write_atomic(planted, text, 0666));
            // The provider's own save file does not exist yet, so the restore has nothing to do
            // and answers 0 without a write.
            EXPECT_TRUE(written(journal_of([] { EXPECT_EQ(RestoreESwitchConfiguration(), 0u); }), kESwitchWrite).empty());
            ASSERT_EQ(npar::UpdateeSwitchConfig(&adapter, 0, 1, eswitch_request(5)), 0u);
            SaveAllESwitchConfiguration();
            EXPECT_EQ(brenik::files::read_file(planted), text);
            EXPECT_NE(saved_text().find("_1_1=" + value_text(5, 0, 1)), std::string::npos);
        });
    });
}

TEST(ESwitchStore, AFailedSaveKeepsTheOldFileWhole) {
    in_child(npar_host(), [] {
        with_provider([](Stand&, _morix_adapter_t& adapter) {
            const std::string folder = provider::state::folder().value_or("");
            ASSERT_FALSE(folder.empty());
            // A file system of 8 KiB is mounted over the state folder, so it can be filled without
            // touching the rest of the disk. The child needs the right to mount for this.
            ASSERT_EQ(::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=8k,mode=0700"), 0) << std::strerror(errno);
            // A first save, made while there is still room, gives the content that the failed save
            // must leave alone.
            SaveAllESwitchConfiguration();
            const std::string before = saved_text();
            ASSERT_NE(before.find("_1_1="), std::string::npos);
            // Fill the folder.
            {
                std::FILE* filler = std::fopen((folder + "/filler").c_str(), "w");
                ASSERT_NE(filler, nullptr);
                const std::string block(1024, 'f');
                // Each block is flushed at once, so a full file system ends the loop; left in the
                // stream's buffer, the failure would not appear before the close.
                while (std::fwrite(block.data(), 1, block.size(), filler) == block.size() && std::fflush(filler) == 0) {
                }
                std::fclose(filler);
            }
            // The value is changed first, so a save that got through would alter the file and be
            // noticed.
            ASSERT_EQ(npar::UpdateeSwitchConfig(&adapter, 0, 1, eswitch_request(77)), 0u);
            SaveAllESwitchConfiguration();
            EXPECT_EQ(saved_text(), before);
            std::vector<std::string> names;
            for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename());
            std::sort(names.begin(), names.end());
            // The listing shows that the failed save leaves no partly written file behind. It is
            // sorted because a directory is read in no fixed order.
            EXPECT_EQ(names, (std::vector<std::string>{"eswitch.config", "filler"}));
            ASSERT_EQ(::umount(folder.c_str()), 0);
        });
    });
}

TEST(ESwitchStore, AFailedRestoreOrUpdateLeavesTheCacheAsTheAdapterHasIt) {
    in_child(npar_host(), [] {
        with_provider([](Stand&, _morix_adapter_t& adapter) {
            const std::string k = "NP1_0000:21:00.0_";
            // Three of the four functions have a line. Their values are readable, but function 3
            // has none, so the restore must give up without leaving 11, 12 or 13 in the table held
            // in memory.
            ASSERT_TRUE(brenik::files::write_atomic(
                save_file_path(), k + "0_0=ivlan_id#11;\n" + k + "1_1=ivlan_id#12;\n" + k + "0_2=ivlan_id#13;\n"));
            const auto cache = bytes_of(adapter.npar_mgmt.ESwitchConfig);
            EXPECT_EQ(RestoreESwitchConfiguration(), 1014u);
            EXPECT_EQ(bytes_of(adapter.npar_mgmt.ESwitchConfig), cache);
            // Here the request is in order and the adapter refuses the write. The update returns 5
            // and the table in memory must go back to what the adapter holds, without the 21.
            bksim::inject_nic_status(kESwitchWrite, {std::nullopt, "np1"}, CNA_STATUS_FAILED);
            EXPECT_EQ(npar::UpdateeSwitchConfig(&adapter, 0, 1, eswitch_request(21)), 5u);
            EXPECT_EQ(bytes_of(adapter.npar_mgmt.ESwitchConfig), cache);
            // The next update of another function writes only its change.
            const auto w = last_table_write(journal_of([&] {
                EXPECT_EQ(npar::UpdateeSwitchConfig(&adapter, 0, 2, eswitch_request(22)), 0u);
            }));
            ASSERT_TRUE(w);
            // The expected write is built from the table as it was before both failures, with
            // entry 2 alone altered. If the failed update had left its VLAN id 21 in entry 1, the
            // byte comparison would show it.
            std::vector<std::uint8_t> expected = cache;
            CNA_NPAR_ESWITCH_PARAMS entry{};
            const std::size_t e = npar::kESwitchHeader + 2 * kEntry;
            std::memcpy(&entry, expected.data() + e, sizeof entry);
            entry.port_prop.valid = 1;
            entry.port_policy.valid = 1;
            entry.port_prop.ivlan_id = 22;
            entry.port_policy.vlan_strip = 1;
            // The request sets these fields too, to zero by its defaults. Fields that are not
            // assigned here keep the adapter's bytes, so the comparison also shows that the update
            // leaves them alone.
            entry.port_policy.mac_addr_change = 0;
            entry.port_policy.host_vlan_tag = 0;
            entry.port_policy.promisc_mode = 0;
            entry.port_policy.vlan_filter = 0;
            entry.port_policy.policy_data1 = 0;
            entry.port_policy.policy_datap = 0;
            entry.port_policy.offload_flags = 0;
            std::memcpy(expected.data() + e, &entry, sizeof entry);
            EXPECT_EQ(w->bytes, expected);
        });
    });
}

TEST(ESwitchStore, BadTextsParseSafely) {
    CNA_NPAR_ESW_PROP prop{};
    CNA_NPAR_ESW_POLICY policy{};
    prop.ivlan_id = 3;
    policy.policy_data1 = 4;
    // The length is given because the text has a NUL inside, which would otherwise end it: 10
    // characters, the NUL and 12 more make 23. Parsing must go on behind the NUL, where ovlan_id
    // is, and the number in front of it still reads as 1.
    const std::string nul("ivlan_id#1\0;ovlan_id#2;", 23);
    eswitch::DeserializeValuesForNPARESwitchCfg(nul, prop, policy);
    EXPECT_EQ(prop.ovlan_id, 2u);
    for (const char* bad : {"#", "#5", "ivlan_id#", "ivlan_id", "ivlan_id#99999999999", "ivlan_id#-1", ";;;"})
        eswitch::DeserializeValuesForNPARESwitchCfg(bad, prop, policy);
    // None of the pieces above changes the field: no name, no number, a number beyond 32 bits and
    // a negative one all leave the 1 from the first text.
    EXPECT_EQ(prop.ivlan_id, 1u);
    // The largest 32-bit value is still accepted, and the long tail without a # is passed over.
    eswitch::DeserializeValuesForNPARESwitchCfg("ivlan_id#4294967295;" + std::string(10000, 'x'), prop, policy);
    EXPECT_EQ(prop.ivlan_id, 4294967295u);
    // No text named policy_data1, so it keeps the value it had before the first call.
    EXPECT_EQ(policy.policy_data1, 4u);

    const std::string long_key(4096, 'k');
    // The two lines with overlong keys must be dropped without upsetting those behind them. The
    // key k with a value of 765 characters is still found whole, and the last key contains a NUL,
    // so its line of 5 bytes is again built with an explicit length.
    const eswitch::SavedLines lines(long_key + "=v\n" + std::string(10000, 'a') + "=b\nk=" + std::string(765, 'w') +
                                    "\n" + std::string("z\0=1\n", 5));
    EXPECT_FALSE(lines.value(long_key));
    EXPECT_FALSE(lines.value(std::string(10000, 'a')));
    EXPECT_EQ(lines.value("k"), std::string(765, 'w'));
    EXPECT_EQ(lines.value(std::string("z\0", 2)), "1");
}

}  // namespace
