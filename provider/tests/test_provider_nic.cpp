// The NIC port classes through the provider's C tables over the test
// broker, over the real unified API, NIC stand-in and simulated host:
// the Ethernet port class against the library's tree and the host, its
// settings read back by a new process, the port and statistics classes,
// with the NIC library's faults injected per call.
#include "provider_test.h"

#include "bksim/nic.h"
#include "corvnet/corvnet.h"

#include "bk_test_host.h"
#include "nic_test_host.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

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
    apitest::on_host_in(root, host, fresh, [&] {
        providertest::prepare_root(settings);
        apitest::use_simulated_nic_drivers();
        body();
    });
}

std::string shared_root(const char* name) {
    return brenik::paths::resolve("/test-roots/nic-" + std::string(name) + "-" + std::to_string(::getpid()));
}

template <std::size_t N>
std::string text_of(const char (&field)[N]) {
    return std::string(field, ::strnlen(field, N));
}

std::string mac_text(const CNA_MAC_ADDR& mac) {
    char text[24];
    std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", mac.Addr[0], mac.Addr[1], mac.Addr[2],
                  mac.Addr[3], mac.Addr[4], mac.Addr[5]);
    return text;
}

struct NicEntry {
    const _morix_adapter_t* adapter;
    const _morix_phy_port_t* port;
    const _morix_protocol_t* nic;
};

// The library's NIC functions in tree order.
std::vector<NicEntry> nic_entries() {
    std::vector<NicEntry> found;
    for (const auto* adapter : apitest::entries<_morix_adapter_t>(MORIX_GetAdapterList()))
        for (const auto* port : apitest::entries<_morix_phy_port_t>(adapter->PhyPortList))
            for (const auto* function : apitest::entries<_morix_protocol_t>(port->ProtocolList))
                if (function->ProtocolType == MORIX_PROTOCOL_NIC) found.push_back({adapter, port, function});
    return found;
}

std::vector<std::string> keys_of(const cmpitest::Outcome& outcome) {
    std::vector<std::string> keys;
    for (const cmpitest::Instance& instance : outcome.instances) keys.push_back(instance.property("InstanceID")->text);
    for (const cmpitest::Path& path : outcome.paths) keys.push_back(path.key("InstanceID")->text);
    return keys;
}

std::vector<std::string> tree_keys() {
    std::vector<std::string> keys;
    for (const NicEntry& e : nic_entries()) keys.push_back(text_of(e.nic->NICInfo.PortProps.IfName));
    return keys;
}

// Two converged adapters of two NIC functions each, with their port
// properties' values set apart.
bktest::json two_converged_host() {
    bktest::json adapters = bktest::json::array();
    for (int a = 0; a < 2; ++a) {
        bktest::json functions = bktest::json::array();
        for (int f = 0; f < 2; ++f)
            functions.push_back(bktest::nic_function(0x30 + a, 0, f, "vmnic" + std::to_string(2 * a + f),
                                                     {{"physical_port", f}}));
        adapters.push_back(bktest::nic_adapter("CNA" + std::to_string(a), 0x8020, functions));
    }
    return bktest::host(adapters);
}

void expect_ethernet_port(const cmpitest::Instance& instance, const NicEntry& e) {
    const _morix_nic_info_t& nic = e.nic->NICInfo;
    const std::string if_name = text_of(nic.PortProps.IfName);
    SCOPED_TRACE(if_name);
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
    for (const auto& [name, value] : expected) {
        ASSERT_NE(instance.property(name), nullptr) << name;
        EXPECT_EQ(*instance.property(name), value) << name;
    }
    EXPECT_EQ(instance.property("MACAddress")->text.size(), 17u);
}

TEST(EthernetPort, OneInstancePerNicFunctionInTreeOrderWithTheTreesValues) {
    in_child(two_converged_host(), [] {
        Stand stand;
        const cmpitest::Outcome names = stand.names(kEthernetPort);
        const cmpitest::Outcome all = stand.instances(kEthernetPort);
        ASSERT_TRUE(all.status.ok()) << all.status.msg;
        const std::vector<NicEntry> entries = nic_entries();
        ASSERT_EQ(entries.size(), 4u);
        EXPECT_EQ(keys_of(names), tree_keys());
        EXPECT_EQ(keys_of(all), tree_keys());
        ASSERT_EQ(all.instances.size(), entries.size());
        for (std::size_t i = 0; i < entries.size(); ++i) expect_ethernet_port(all.instances[i], entries[i]);
        // The host's own values: 1-based port numbers, the described MACs.
        EXPECT_EQ(*all.instances[1].property("PortNumber"), Value::integer(CMPI_uint8, 2));
        EXPECT_EQ(*all.instances[0].property("PhysicalAddr"), Value::string("00:0E:1E:30:00:00"));
        EXPECT_EQ(*all.instances[3].property("SerialNumber"), Value::string("CNA1"));
    });
}

TEST(EthernetPort, GetMatchesTheKeyInAnyCaseAndAnswersAnUnknownOne) {
    in_child(
        two_converged_host(),
        [] {
            Stand stand;
            const cmpitest::Outcome got = stand.get(stand.request(kEthernetPort, {{"InstanceID", "VMNIC2"}}));
            ASSERT_EQ(got.instances.size(), 1u);
            EXPECT_EQ(*got.instances[0].property("InstanceID"), Value::string("vmnic2"));
            EXPECT_TRUE(log_has("Entering getInstance_EthernetPort"));
            EXPECT_TRUE(log_has("Exiting  getInstance_EthernetPort"));
            EXPECT_TRUE(log_has("Exiting  makeInstance_EthernetPort"));

            const cmpitest::Outcome none = stand.get(stand.request(kEthernetPort, {{"InstanceID", "vmnic9"}}));
            EXPECT_EQ(none.status.rc, CMPI_RC_ERR_NOT_FOUND);
            EXPECT_EQ(none.status.msg, "vmnic9");
            EXPECT_TRUE(log_has("getInstance_EthernetPort: Error no matching instance found, KeyValue=vmnic9!"));

            // A key longer than any text carried matches nothing; its message
            // is cut.
            const std::string long_key(4096, 'v');
            const cmpitest::Outcome long_one = stand.get(stand.request(kEthernetPort, {{"InstanceID", long_key}}));
            EXPECT_EQ(long_one.status.rc, CMPI_RC_ERR_NOT_FOUND);
            EXPECT_EQ(long_one.status.msg, long_key.substr(0, 127));

            // A numeric key: success, no instance, the type in the log.
            cmpitest::Request numeric = stand.request(kEthernetPort);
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
        r.properties = std::vector<std::string>{"LinkStatus"};
        const cmpitest::Outcome some = stand.broker().enumerate(providertest::kProvider, r);
        ASSERT_EQ(some.instances.size(), 4u);
        EXPECT_EQ(some.instances[0].properties.size(), 2u);
        EXPECT_NE(some.instances[0].property("LinkStatus"), nullptr);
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
    int skip;
    std::vector<const char*> absent;
    std::vector<const char*> present;
};

TEST(EthernetPort, AFailingQueryLeavesOutItsPropertiesOrFallsBackOnTheTree) {
    const FailingRead cases[] = {
        {"cnaGetPXEEnabled", 0, {}, {"PXEEnabled"}},
        {"cnaGetWOLConfigV2", 0, {}, {"WolEnabled", "WolWakeUpEvents"}},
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
        in_child(two_converged_host(), [&] {
            Stand stand;
            bksim::inject_nic_status(c.call, {{}, "vmnic1"}, CNA_STATUS_FAILED, 1, c.skip);
            const cmpitest::Outcome got = stand.get(stand.request(kEthernetPort, {{"InstanceID", "vmnic1"}}));
            ASSERT_EQ(got.instances.size(), 1u);
            for (const char* name : c.absent) EXPECT_EQ(got.instances[0].property(name), nullptr) << name;
            for (const char* name : c.present) EXPECT_NE(got.instances[0].property(name), nullptr) << name;
        });
    }
}

TEST(EthernetPort, NoTreeYetShowsNothingAndNoTypeTwoEntryNoInstance) {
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
    r.instance.path = r.path;
    for (const auto& [name, value] : values) r.instance.properties.push_back({name, value});
    r.properties = std::move(listed);
    return r;
}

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
        Stand stand;
        EXPECT_EQ(shown(stand, "vmnic1", "rx_buffers"), Value::uint32(1024));
        EXPECT_EQ(shown(stand, "vmnic1", "rx_coalesce_usecs"), Value::uint32(33));
        EXPECT_EQ(shown(stand, "vmnic1", "MiniDumpCaptureMask"), Value::uint32(0x1F));
        EXPECT_NE(shown(stand, "vmnic1", "tx_buffers"), Value::uint32(77));
    });
}

struct SetCase {
    const char* name;
    std::string key;
    std::vector<std::pair<std::string, Value>> values;
    std::optional<std::vector<std::string>> listed;
    const char* failing_call;  // injected, or null
    CMPIrc rc;
    const char* message;
};

TEST(EthernetPortSettings, EdgeCases) {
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
                const std::optional<Value> state_before = shown(stand, "vmnic0", "MiniDumpState");
                const std::optional<Value> mask_before = shown(stand, "vmnic0", "MiniDumpCaptureMask");
                if (c.failing_call != nullptr)
                    bksim::inject_nic_status(c.failing_call, {{}, "vmnic0"}, CNA_STATUS_FAILED, 1);
                const cmpitest::Outcome set =
                    stand.broker().modify(providertest::kProvider, set_request(stand, c.key, c.values, c.listed));
                EXPECT_EQ(set.status.rc, c.rc) << set.status.msg;
                EXPECT_EQ(set.status.msg.rfind(c.message, 0), 0u) << set.status.msg;
                // A failure stops the later writes.
                if (c.rc != CMPI_RC_OK) {
                    EXPECT_EQ(shown(stand, "vmnic0", "MiniDumpCaptureMask"), mask_before);
                    if (std::string(c.name) != "mask write fails")
                        EXPECT_EQ(shown(stand, "vmnic0", "MiniDumpState"), state_before);
                }
            },
            kLogging);
    }
}

// ---- Port and statistics classes ----

bktest::json counted_host() {
    bktest::json host = two_converged_host();
    auto& nic = host["adapters"][0]["functions"][1]["nic"];
    nic["xgmac"] = {{"txPkts", 11}, {"rxPausePkts", 12}, {"txDmaMapError", 13}};
    nic["nic_stats"] = {{"lroSessions", 21}, {"txFramesUcast", 22}, {"nullRxBuf", 23}};
    return host;
}

template <class Record>
std::uint64_t word_of(const Record& record, std::size_t word) {
    std::uint64_t value = 0;
    std::memcpy(&value, reinterpret_cast<const char*>(&record) + 8 * word, sizeof value);
    return value;
}

TEST(NicPortClasses, TheFourClassesListTheSameKeysInTheSameOrder) {
    in_child(two_converged_host(), [] {
        Stand stand;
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
        const NicEntry e = nic_entries().at(1);
        EXPECT_EQ(xgmac.instances[0].properties.size(), 105u);
        EXPECT_EQ(nic.instances[0].properties.size(), 35u);
        for (std::size_t word = 0; word < 104; ++word) {
            const std::string& name = xgmac.instances[0].properties[word + 1].name;
            EXPECT_EQ(xgmac.instances[0].properties[word + 1].value,
                      Value::integer(CMPI_uint64, word_of(e.nic->NICInfo.XGMACStats, word)))
                << name;
        }
        EXPECT_EQ(*xgmac.instances[0].property("txPkts"), Value::integer(CMPI_uint64, 11));
        EXPECT_EQ(*xgmac.instances[0].property("rxPausePkts"), Value::integer(CMPI_uint64, 12));
        EXPECT_EQ(*xgmac.instances[0].property("txDmaMapError"), Value::integer(CMPI_uint64, 13));
        EXPECT_EQ(*nic.instances[0].property("lroSessions"), Value::integer(CMPI_uint64, 21));
        EXPECT_EQ(*nic.instances[0].property("txFramesUcast"), Value::integer(CMPI_uint64, 22));
        EXPECT_EQ(*nic.instances[0].property("nullRxBuf"), Value::integer(CMPI_uint64, 23));
    });
}

TEST(NicPortClasses, AFailingRefreshKeepsTheLastCounters) {
    in_child(counted_host(), [] {
        Stand stand;
        ASSERT_EQ(stand.get(stand.request(kXgmac, {{"InstanceID", "vmnic1"}})).instances.size(), 1u);
        bksim::inject_nic_status("cnaGetXGMACStatistics", {{}, "vmnic1"}, CNA_STATUS_FAILED, 10);
        const cmpitest::Outcome xgmac = stand.get(stand.request(kXgmac, {{"InstanceID", "vmnic1"}}));
        ASSERT_EQ(xgmac.instances.size(), 1u);
        EXPECT_EQ(*xgmac.instances[0].property("txPkts"), Value::integer(CMPI_uint64, 11));
        const cmpitest::Outcome nic = stand.get(stand.request(kNicStats, {{"InstanceID", "vmnic1"}}));
        ASSERT_EQ(nic.instances.size(), 1u);
        EXPECT_EQ(*nic.instances[0].property("lroSessions"), Value::integer(CMPI_uint64, 21));
    });
}

}  // namespace
