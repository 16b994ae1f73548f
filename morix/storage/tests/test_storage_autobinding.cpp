// Automatic binding over the simulated host and the legacy-layer fake's
// persistent store: the lowest free IDs around the held ones, a full ID
// range, a port without targets, the failover driver's refusal, the
// all-adapters XML summary, records refreshed by their own identity, and
// the used-ID list itself. The store under <root> and the runner's argument
// vectors are what the commands are judged by.
#include "morix/autobinding.h"

#include "../../inventory/tests/discovery_port.h"
#include "../../inventory/tests/view_host.h"
#include "../../report/tests/xml_test.h"
#include "test_storage_targetitems_store.h"

#include "coreutil_internal.h"
#include "morix/morix_status.h"
#include "morix/persistentdevice.h"
#include "morix/targetitems.h"
#include "morix/xml_report.h"
#include "nodechain.h"
#include "utils_internal.h"

#include "bksim/control.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using bktest::json;
using persist_test::Name;

constexpr std::uint32_t kPortA = 1, kPortB = 2, kBare = 3;

Name wwn(std::uint8_t first, std::uint32_t n) { return bktest::wwn_bytes(first, n); }
std::string text_of(const std::uint8_t* name) { return morix::colon_wwn(name).data(); }

// Remote target n (node 50:..:n, port 51:..:n); `node` gives another node name.
json remote(std::uint32_t n, std::uint32_t node = 0) {
    return disctest::numbered_target(n, node == 0 ? json::object() : json{{"wwnn", bktest::wwn(0x50, node)}});
}

json port_with(std::uint32_t host_no, json remotes, json extra = json::object()) {
    extra["remote_ports"] = std::move(remotes);
    return bktest::phys_port(host_no, std::move(extra));
}

// Ports 1 and 2 of one adapter with six targets each (port 1's targets 5 and
// 6 share a node name); port 3, on an adapter of its own, sees no target.
json binding_host(bool with_bare = true, bool with_targets = true, json port1_extra = json::object()) {
    json adapters = json::array();
    if (with_targets) {
        json first = json::array(), second = json::array();
        for (std::uint32_t n = 1; n <= 6; ++n) first.push_back(remote(n, n == 6 ? 5 : 0));
        for (std::uint32_t n = 11; n <= 16; ++n) second.push_back(remote(n));
        adapters.push_back(bktest::adapter(
            "AB1", 0x2261,
            json::array({bktest::function(0x41, 0, 0, json::array({port_with(kPortA, first, port1_extra)})),
                         bktest::function(0x41, 0, 1, json::array({port_with(kPortB, second)}))})));
    }
    if (with_bare)
        adapters.push_back(bktest::adapter(
            "AB3", 0x2261, json::array({bktest::function(0x42, 0, 0, json::array({port_with(kBare, json::array())}))})));
    return bktest::host(adapters);
}

// A binding of the store: target ID, node and port name.
struct Bound {
    unsigned id;
    Name node;
    Name port;
};

// The store text naming `port` with these bindings.
std::string slot_text(int slot, const Name& port, const std::vector<Bound>& bindings) {
    std::string text = persist_test::adapter_token(slot, port);
    for (const Bound& b : bindings) text += persist_test::target_tokens(slot, static_cast<int>(b.id), 0, b.node, b.port);
    return text;
}

// The port's bindings as the failover layer reads them back: port name → ID.
std::map<std::string, unsigned> stored_bindings(SDMDevice& port) {
    FreeTargetItemList();
    std::map<std::string, unsigned> out;
    GetTargetItemBindingListfromHBA(&port, 1);
    for (const TargetItem* i = g_headtargetitemlist; i != nullptr; i = i->Next) out[text_of(i->PortName)] = i->TargetId;
    FreeTargetItemList();
    return out;
}

std::string port_text(std::uint32_t n) { return bktest::wwn(0x51, n); }

class AutoBinding : public persist_test::PersistTest {
protected:
    void SetUp() override {
        PersistTest::SetUp();
        fake->api_index = 0;
        fake->driver_version = {6, 7, 0, 0};  // a driver with the new-form store
    }

    // In a fresh process: the host loaded and its inventory built, the
    // legacy layer's records named after the tool list's ports, the module
    // object installed; then `body`, and both lists checked empty after it.
    void on_host(const json& host, const std::function<void()>& body, const vhtest::ViewHostSetup& setup = {}) {
        vhtest::on_view_host(
            host,
            [&] {
                for (SDMDevice* d = GetMyDeviceList()->Head; d != nullptr; d = d->Next)
                    add_adapter(d->DeviceNumber, disctest::wwn_of(d->DevicePortProperty.WWN));
                rbtest::pin_release(persist_test::kRelease);
                install_object("");
                commands.clear();
                body();
                EXPECT_EQ(g_UsedTargetIDList, nullptr);
                EXPECT_EQ(g_headtargetitemlist, nullptr);
                EXPECT_EQ(g_GetDevicePersisListWWNList, nullptr);
            },
            setup);
    }

    // The store text for the tool list's ports (slot by list position).
    // The failover layer's writes ran the module dependency update, and nothing else.
    void expect_only_depmod() const {
        EXPECT_FALSE(commands.empty());
        for (const auto& argv : commands) EXPECT_EQ(argv, depmod());
    }

    void store(const std::map<std::uint32_t, std::vector<Bound>>& by_host) {
        std::string text;
        int slot = 0;
        for (const auto& [host_no, bindings] : by_host)
            text += slot_text(slot++, disctest::wwn_of(vhtest::port(host_no).DevicePortProperty.WWN), bindings);
        persist_test::write_bytes(persist_test::store_file(), text + "\n");
    }
};

std::string saved_line(const SDMDevice& port) {
    return "Configuration saved on HBA " + std::to_string(port.DeviceNumber) + " (WWPN " +
           text_of(port.DevicePortProperty.WWN) + "). Changes have been saved to persistent storage.";
}

bool any_starts_with(const vhtest::Lines& lines, const std::string& head) {
    for (const std::string& l : lines)
        if (l.rfind(head, 0) == 0) return true;
    return false;
}

// ---- one adapter port ----------------------------------------------------------

TEST_F(AutoBinding, LowestFreeIdsAroundTheHeldOnesBoundTargetsKeepTheirs) {
    on_host(binding_host(), [&] {
        SDMDevice& port = vhtest::port(kPortA);
        // Targets 1, 2 and 4 hold IDs 3, 0 and 1; 3, 5 and 6 are unbound.
        store({{kPortA, {{3, wwn(0x50, 1), wwn(0x51, 1)}, {0, wwn(0x50, 2), wwn(0x51, 2)}, {1, wwn(0x50, 4), wwn(0x51, 4)}}}});
        int result = -1;
        const vhtest::Lines printed = vhtest::printed_by([&] { result = AutoConfigureTargetPersistentBinding(&port); });
        EXPECT_EQ(result, 0);
        EXPECT_TRUE(any_starts_with(printed, saved_line(port))) << ::testing::PrintToString(printed);

        const std::map<std::string, unsigned> expected = {{port_text(1), 3}, {port_text(2), 0}, {port_text(4), 1},
                                                          {port_text(3), 2}, {port_text(5), 4}, {port_text(6), 5}};
        EXPECT_EQ(stored_bindings(port), expected);
        expect_only_depmod();

        // A second run finds every target bound: the same IDs again.
        commands.clear();
        vhtest::printed_by([&] { result = AutoConfigureTargetPersistentBinding(&port); });
        EXPECT_EQ(result, 0);
        EXPECT_EQ(stored_bindings(port), expected);
    });
}

TEST_F(AutoBinding, NoFreeIdStopsBeforeTheSave) {
    on_host(binding_host(), [&] {
        SDMDevice& port = vhtest::port(kPortA);
        // IDs 0 to 254 held by targets the port does not see.
        std::vector<Bound> all;
        for (unsigned id = 0; id <= AUTOBINDING_ID_LIMIT; ++id) all.push_back({id, wwn(0x60, id), wwn(0x61, id)});
        store({{kPortA, all}});
        const std::string before = persist_test::read_bytes(persist_test::store_file());
        int result = -1;
        const vhtest::Lines printed = vhtest::printed_by([&] { result = AutoConfigureTargetPersistentBinding(&port); });
        EXPECT_EQ(result, MORIX_BINDING_INVALID_ID);
        EXPECT_EQ(printed,
                  vhtest::Lines{"Configuration aborted. No available ID to set target persistent binding!"});
        EXPECT_EQ(persist_test::read_bytes(persist_test::store_file()), before);
        EXPECT_TRUE(commands.empty());
    });
}

TEST_F(AutoBinding, APortWithoutTargets) {
    on_host(binding_host(), [&] {
        SDMDevice& bare = vhtest::port(kBare);
        int result = -1;
        const vhtest::Lines printed = vhtest::printed_by([&] { result = AutoConfigureTargetPersistentBinding(&bare); });
        EXPECT_EQ(result, MORIX_TOOL_NO_TARGETS);
        EXPECT_EQ(printed, vhtest::Lines{"No devices found on HBA " + std::to_string(bare.DeviceNumber) + " (WWPN " +
                                         text_of(bare.DevicePortProperty.WWN) +
                                         "). Skipping target persistent\nbinding configuration."});
        EXPECT_EQ(persist_test::read_bytes(persist_test::store_file()), "<absent>");
        EXPECT_TRUE(commands.empty());
        EXPECT_EQ(AutoConfigureTargetPersistentBinding(nullptr), MORIX_TOOL_ADAPTER_NOT_FOUND);
    });
}

// The driver's table starts with a null entry that discovery left out: each
// record still takes only the entry of its own identity, and every target
// is bound under its own names.
TEST_F(AutoBinding, RecordsAreRefreshedByTheirOwnIdentity) {
    json table = json::array({{{"wwpn", bktest::wwn(0x52, 9)}, {"wwnn", "00:11:22:33:00:55:66:77"}}});
    for (std::uint32_t n = 1; n <= 6; ++n) table.push_back({{"wwpn", bktest::wwn(0x51, n)}});
    on_host(binding_host(false, true, {{"target_table", table}}), [&] {
        SDMDevice& port = vhtest::port(kPortA);
        ASSERT_EQ(port.DeviceTargetList.Count, 6u);
        int result = -1;
        vhtest::printed_by([&] { result = AutoConfigureTargetPersistentBinding(&port); });
        EXPECT_EQ(result, 0);

        FreeTargetItemList();
        ASSERT_EQ(GetTargetItemBindingListfromHBA(&port, 1), 0);
        std::vector<std::string> pairs;
        for (const TargetItem* i = g_headtargetitemlist; i != nullptr; i = i->Next)
            pairs.push_back(text_of(i->NodeName) + " " + text_of(i->PortName));
        FreeTargetItemList();
        std::vector<std::string> expected;
        for (std::uint32_t n = 1; n <= 6; ++n)
            expected.push_back(bktest::wwn(0x50, n == 6 ? 5 : n) + " " + bktest::wwn(0x51, n));
        std::sort(pairs.begin(), pairs.end());
        EXPECT_EQ(pairs, expected);
    });
}

// In this system the failover layer answers "not supported": the targets are
// bound in memory, the save fails, and nothing is written or run.
TEST_F(AutoBinding, ThisSystemEndsInTheSaveFailure) {
    on_host(binding_host(), [&] {
        fake.reset();
        SDMDevice& port = vhtest::port(kPortA);
        int result = -1;
        const vhtest::Lines printed = vhtest::printed_by([&] { result = AutoConfigureTargetPersistentBinding(&port); });
        EXPECT_EQ(result, MORIX_BINDING_PERSIST_UNREADABLE);
        EXPECT_EQ(printed, vhtest::Lines{"Unable to save persistent binding configuration on HBA " +
                                         std::to_string(port.DeviceNumber) + " (WWPN " +
                                         text_of(port.DevicePortProperty.WWN) + ")!"});
        EXPECT_TRUE(std::filesystem::is_empty(persist_test::path("/etc")));
        EXPECT_TRUE(commands.empty());
    });
}

// ---- the failover driver ----------------------------------------------------------

TEST_F(AutoBinding, AFailoverDriverOnAnyPortRefusesBothCommands) {
    vhtest::ViewHostSetup setup;
    setup.before_inventory = [] {
        const std::string text = "10.02.00.100-fo";
        bksim::override_bytes(kPortB, 18, "driver_version", std::vector<std::uint8_t>(text.begin(), text.end()));
    };
    on_host(
        binding_host(),
        [&] {
            SDMDevice& port = vhtest::port(kPortA);
            int single = -1, all = -1;
            const vhtest::Lines printed = vhtest::printed_by([&] {
                single = AutoConfigureTargetPersistentBinding(&port);
                all = AutoConfigureTargetPersistentBindingAllHBAs();
            });
            EXPECT_EQ(single, MORIX_BINDING_FAILOVER_DRIVER);
            EXPECT_EQ(all, MORIX_BINDING_FAILOVER_DRIVER);
            EXPECT_EQ(printed, vhtest::Lines(2, "Option is unsupported with failover driver!"));
            EXPECT_EQ(persist_test::read_bytes(persist_test::store_file()), "<absent>");
            EXPECT_TRUE(commands.empty());
        },
        setup);
}

// ---- every adapter port -------------------------------------------------------------

TEST_F(AutoBinding, AllAdaptersXmlSummary) {
    struct Case {
        const char* name;
        bool bare;
        bool targets;
        int result;
        vhtest::Lines summary;
    };
    const Case cases[] = {
        {"none saved", true, false, MORIX_TOOL_NO_TARGETS,
         {"    <Status> 1 </Status>\n", "    <ErrorMsg> Unable to save persistent binding configuration! </ErrorMsg>\n",
          "    <Reboot> 0 </Reboot>\n", "</Brenik>\n"}},
        {"all saved", false, true, 0, {"    <Status> 0 </Status>\n", "    <Reboot> 1 </Reboot>\n", "</Brenik>\n"}},
        {"saved with errors", true, true, MORIX_TOOL_NO_TARGETS,
         {"    <Status> 1 </Status>\n", "    <ErrorMsg> Configuration saved with some errors! </ErrorMsg>\n",
          "    <Reboot> 1 </Reboot>\n", "</Brenik>\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        on_host(binding_host(c.bare, c.targets), [&] {
            bXmlOutPut = 1;
            int result = -1;
            const vhtest::Lines xml =
                vhtest::console_of([&] { result = AutoConfigureTargetPersistentBindingAllHBAs(); });
            bXmlOutPut = 0;
            EXPECT_EQ(result, c.result);
            ASSERT_GE(xml.size(), c.summary.size());
            EXPECT_EQ(xml.front().rfind("<?xml", 0), 0u) << xml.front();
            // The ports' save statuses sit inside the command's one document.
            EXPECT_TRUE(xmltest::parsed(xml));
            EXPECT_EQ(std::count(xml.begin(), xml.end(), xmltest::kFooter.front()), 1);
            EXPECT_EQ(vhtest::Lines(xml.end() - static_cast<std::ptrdiff_t>(c.summary.size()), xml.end()), c.summary)
                << ::testing::PrintToString(xml);
            if (c.targets) {
                EXPECT_EQ(stored_bindings(vhtest::port(kPortA)).size(), 6u);
                EXPECT_EQ(stored_bindings(vhtest::port(kPortB)).size(), 6u);
                expect_only_depmod();
            } else {
                EXPECT_TRUE(commands.empty());
            }
        });
    }
}

// ---- the used-ID list ---------------------------------------------------------------

TEST(UsedTargetIds, EachIdOnceLowestFreeFirst) {
    const auto ids = [] {
        std::vector<int> out;
        for (const UsedTargetIdEntry* e = g_UsedTargetIDList; e != nullptr; e = e->Next) out.push_back(e->TargetId);
        return out;
    };
    EXPECT_EQ(AddIDToUsedIDList(1), 0);
    EXPECT_EQ(AddIDToUsedIDList(1), MORIX_BINDING_DUPLICATE_ID);
    EXPECT_EQ(ids(), std::vector<int>{1});
    EXPECT_EQ(isUniqueTargetID(1), 0);
    EXPECT_EQ(isUniqueTargetID(0), 1);

    // The allocator does not record; the lowest free ID of 0, 1, 3 held is 2.
    ASSERT_EQ(AddIDToUsedIDList(0), 0);
    ASSERT_EQ(AddIDToUsedIDList(3), 0);
    EXPECT_EQ(GetAvailableIDFromTargetItemList(77, AUTOBINDING_ID_LIMIT), 2);
    EXPECT_EQ(GetAvailableIDFromTargetItemList(2, AUTOBINDING_ID_LIMIT), 2);
    // GenRandomTargetID records what it hands out and searches below its limit.
    EXPECT_EQ(GenRandomTargetID(AUTOBINDING_ID_LIMIT), 2);
    EXPECT_EQ(GenRandomTargetID(4), -1);
    EXPECT_EQ(GetAvailableIDFromTargetItemList(0, 3), -1);
    EXPECT_EQ(GetAvailableIDFromTargetItemList(0, 4), 4);
    EXPECT_EQ(ids(), (std::vector<int>{1, 0, 3, 2}));
    PrintUsedTargetIDList();
    FreeUsedTargetIDList();
    EXPECT_EQ(g_UsedTargetIDList, nullptr);
    EXPECT_EQ(GenRandomTargetID(AUTOBINDING_ID_LIMIT), 0);  // an empty list: 0 at once
    FreeUsedTargetIDList();
}

TEST(UsedTargetIds, IdsFromTheLists) {
    // The binding list: every ID recorded, the last returned; empty: 0xFFFF.
    EXPECT_EQ(AddIDFromTargetItemList(), 0xFFFF);
    const std::uint8_t pid[3] = {};
    for (std::uint16_t id : {7, 4}) {
        const Name port = wwn(0x51, id);
        ASSERT_EQ(AddNewEntryToTargetItemList(port.data(), port.data(), pid, id, 1), 0);
    }
    EXPECT_EQ(AddIDFromTargetItemList(), 4);
    EXPECT_EQ(isUniqueTargetID(7), 0);
    EXPECT_EQ(isUniqueTargetID(4), 0);
    FreeTargetItemList();
    FreeUsedTargetIDList();

    // The persistent device list: FindNext gives the last ID plus 1 and
    // records nothing; AddIDFromFOPortSumary records them all.
    EXPECT_EQ(FindNextAvailableIDFromFOPortSumary(), 0);
    EXPECT_EQ(AddIDFromFOPortSumary(), 0);
    morix::storage::NodeChain<PersistentDevice> persistent(g_GetDevicePersisListWWNList);
    for (std::uint16_t id : {9, 5}) {
        PersistentDevice* node = persistent.append_new();
        ASSERT_NE(node, nullptr);
        node->TargetId = id;
    }
    EXPECT_EQ(FindNextAvailableIDFromFOPortSumary(), 6);
    EXPECT_EQ(g_UsedTargetIDList, nullptr);
    EXPECT_EQ(AddIDFromFOPortSumary(), 5);
    EXPECT_EQ(isUniqueTargetID(9), 0);
    EXPECT_EQ(isUniqueTargetID(5), 0);
    FreePersistentDeviceList();
    FreeUsedTargetIDList();
}

}  // namespace
