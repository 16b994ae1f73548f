// Target discovery over the simulated host: the discovered-target table, the
// three port-database views with entries that join between a view's count
// and list, the view failures, the persistent-binding mode and the targets of
// the failover driver's persistent data (over the legacy-layer fake naming a
// driver module), and the persisted beacon state.
#include "morix/discovery.h"
#include "morix/hba_features.h"

#include "discovery_port.h"
#include "legacy_fake.h"

#include "bksim/control.h"
#include "brenik/files.h"
#include "brenik/paths.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

using disctest::json;
using disctest::Wwn;

constexpr std::uint64_t kHost = disctest::kPortHost;
constexpr std::uint64_t kPortSummary = 43;
constexpr std::uint8_t kTestUnitReady = 0x00;
// The FC library reads each port's summary once when it loads; the port's
// summary calls of discovery are counted from 2 on: view 7's count query is
// call 2, its list call 3, view 8's calls 4 and 5, view 16's 6 and 7.
constexpr int kViewSevenList = 3;
constexpr int kViewEightCount = 4;
constexpr int kViewSixteenCount = 6;

// Remote target n: node 50:..:n, port 51:..:n, port id 0x2001nn, two LUNs.
json target(std::uint32_t n, json extra = json::object()) {
    json t = disctest::numbered_target(n, {{"lun_count", 2}});
    t.update(extra);
    return t;
}
Wwn wwpn(std::uint32_t n) { return bktest::wwn_bytes(0x51, n); }

// One 0x2261 port (instance 0, host 1) with these remote ports and port fields.
json host_with(json remotes, json port_extra = json::object(), int device_id = 0x2261) {
    return disctest::one_port_host("TD1", device_id, std::move(remotes), std::move(port_extra));
}

json table(std::vector<json> entries) { return {{"target_table", json(entries)}}; }

bool is_not_available(const char* text) { return std::strcmp(text, "N/A") == 0; }

class TargetDiscovery : public disctest::DiscoveryTest {
protected:
    int table_pass() {
        int result = -9;
        run([&] { result = RetrieveTargetSummaryForDevice(&device()); });
        return result;
    }
    int summary_pass() {
        int result = -9;
        run([&] { result = RetrievePortSummaryForDevice(&device()); });
        return result;
    }
    SDMTarget* named(std::uint32_t n) { return disctest::target_named(device(), wwpn(n)); }
};

// --- Discovered-target table and view 7 ---------------------------------------

TEST_F(TargetDiscovery, TableTargetsAreQueriedAndViewSevenOnlyUpdatesThem) {
    // Target 1 is in the table (with other numbers there) and in the port
    // database; target 2 only in the port database; a null entry only in the
    // table.
    json remotes =
        json::array({target(1, {{"target_id", 7}, {"loop_id", 0x44}, {"base_lun", 3}, {"control_flags", 0x18}}),
                     target(2, {{"loop_id", 0x45}})});
    load(host_with(remotes, table({{{"wwpn", bktest::wwn(0x51, 1)}, {"target_id", 2}, {"loop_id", 0x11}},
                                   {{"wwpn", bktest::wwn(0x51, 99)}, {"wwnn", "00:11:22:33:00:55:66:77"}}})));

    ASSERT_EQ(table_pass(), 0);
    ASSERT_EQ(device().DeviceTargetList.Count, 1u);  // the null entry is dropped
    SDMTarget& first = *named(1);
    EXPECT_EQ(first.TargetAgentFlags, 2);
    EXPECT_EQ(first.TargetFlags & 1u, 1u);
    EXPECT_NE(first.TargetAbilityFlags & 0x80000000u, 0u);
    EXPECT_EQ(first.DiscTargetProperty.TargetID, 2);
    EXPECT_EQ(first.DiscTargetProperty.LoopID, 0x11);
    EXPECT_EQ(first.TargetLunList.Count, 2u);
    EXPECT_EQ(std::string(first.TargetVendorId, 6), "BRENIK");
    SDMLun* const first_lun = first.TargetLunList.Head;

    int result = -9;
    const auto calls = bktest::journal_calls(0, [&] { result = summary_pass(); });
    EXPECT_EQ(result, 0);
    ASSERT_EQ(device().DeviceTargetList.Count, 2u);
    EXPECT_EQ(device().DeviceTargetList.Head, &first);  // table targets first
    // The known target takes view 7's addresses and is sent nothing.
    EXPECT_EQ(disctest::scsi_commands_to(calls, wwpn(1)), 0u);
    EXPECT_EQ(first.TargetLoopID, 0x44);
    EXPECT_EQ(first.TargetBaseLunNumber, 3);
    EXPECT_EQ(first.TargetMultipathControl, 0x18);
    EXPECT_EQ(first.DiscTargetProperty.TargetID, 7);
    EXPECT_EQ(first.DiscTargetProperty.LoopID, 0x44);
    EXPECT_EQ(first.DiscTargetProperty.TargetType, 1);
    EXPECT_EQ(first.TargetLunList.Head, first_lun);

    // The new target of view 7 is configured and queried at once.
    SDMTarget& second = *named(2);
    EXPECT_GT(disctest::scsi_commands_to(calls, wwpn(2)), 0u);
    EXPECT_EQ(second.TargetAgentFlags, 2);
    EXPECT_EQ(second.TargetFlags & 1u, 1u);
    EXPECT_NE(second.TargetAbilityFlags & 0x80000000u, 0u);
    EXPECT_EQ(second.TargetLoopID, 0x45);
    EXPECT_EQ(second.DiscTargetProperty.TargetType, 1);
    EXPECT_EQ(second.TargetLunList.Count, 2u);
    EXPECT_EQ(std::string(second.TargetVendorId, 6), "BRENIK");
    const Wwn port_id{0x20, 0x01, 0x02};
    EXPECT_EQ(std::memcmp(second.DiscTargetProperty.PortID, port_id.data(), 3), 0);
}

TEST_F(TargetDiscovery, TargetsThatDoNotAnswerStayListedAndUnqueried) {
    load(host_with(json::array({target(1), target(2)}), table({bktest::wwn(0x51, 1)})));
    for (const std::uint32_t n : {1u, 2u})
        bksim::script_scsi(kHost, wwpn(n), bksim::kAnyLun, kTestUnitReady, bksim::scsi_check_condition(3, 0x11, 0),
                           bksim::kAlways);

    const std::string table_log = logged([&] { EXPECT_EQ(RetrieveTargetSummaryForDevice(&device()), 0); });
    EXPECT_NE(table_log.find("Debug: RetrieveTargetSummaryForDevice: Unable to query target "
                             "(51:00:00:1e:6b:00:00:01) for inquiry/lun data"),
              std::string::npos)
        << table_log;
    int result = 0;
    const std::string summary_log = logged([&] { result = RetrievePortSummaryForDevice(&device()); });
    EXPECT_EQ(result, -1);
    EXPECT_NE(summary_log.find("Info: Unable to query port (51:00:00:1e:6b:00:00:02) for inquiry/lun data"),
              std::string::npos)
        << summary_log;
    EXPECT_NE(summary_log.find("Info: Adding port-summary recognized target [Port=(51:00:00:1e:6b:00:00:02)]"),
              std::string::npos);
    for (const std::uint32_t n : {1u, 2u}) {
        SCOPED_TRACE(n);
        const SDMTarget* t = named(n);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->TargetFlags & 1u, 0u);
        EXPECT_EQ(t->TargetLunList.Count, 0u);
        EXPECT_TRUE(is_not_available(t->TargetVendorId));
        EXPECT_TRUE(is_not_available(t->TargetProductId));
        EXPECT_TRUE(is_not_available(t->TargetRevision));
    }
}

// --- Views 8 and 16 ------------------------------------------------------------

struct LaterViewCase {
    const char* name;
    int summary_from;  // the port's callback-43 call the entries join at
    std::vector<std::uint32_t> joining;
    std::uint16_t loop_id;  // what the new targets' TargetLoopID becomes
};

TEST_F(TargetDiscovery, EntriesOfTheFabricAndLoopViewsAreListedUnconfigured) {
    const LaterViewCase cases[] = {
        // Two entries joining between view 7's count and list grow its list
        // past the count: view 7 gives nothing, view 8 lists them.
        {"fabric", kViewSevenList, {2, 3}, 0xFFFF},
        // An entry joining at view 16's count is new there.
        {"loop", kViewSixteenCount, {4}, 0x64},
    };
    for (const LaterViewCase& c : cases) {
        SCOPED_TRACE(c.name);
        json remotes = json::array({target(1)});
        for (const std::uint32_t n : c.joining)
            remotes.push_back(target(n, {{"summary_from", c.summary_from}, {"loop_id", 0x64}, {"base_lun", 5}}));
        load(host_with(remotes, table({bktest::wwn(0x51, 1)})));
        ASSERT_EQ(table_pass(), 0);

        int result = -9;
        const auto calls = bktest::journal_calls(30, [&] { result = summary_pass(); });
        EXPECT_EQ(result, 0);
        EXPECT_TRUE(calls.empty());  // nothing is queried
        ASSERT_EQ(device().DeviceTargetList.Count, 1 + c.joining.size());
        for (const std::uint32_t n : c.joining) {
            SCOPED_TRACE(n);
            const SDMTarget& t = *named(n);
            EXPECT_EQ(t.TargetAgentFlags, 1);
            EXPECT_EQ(t.TargetFlags, 1u);
            EXPECT_EQ(t.TargetMultipathControl, 0x40);
            EXPECT_EQ(t.TargetNewMultipathControl, 0x40);
            EXPECT_EQ(t.DiscTargetProperty.BusNumber, 0xFFFF);
            EXPECT_EQ(t.DiscTargetProperty.TargetID, 0xFFFF);
            EXPECT_EQ(t.DiscTargetProperty.LoopID, 0x64);
            EXPECT_EQ(t.DiscTargetProperty.TargetType, 1);
            EXPECT_EQ(t.TargetLoopID, c.loop_id);
            EXPECT_EQ(t.TargetBaseLunNumber, 5);
            EXPECT_EQ(t.TargetAbilityFlags, 0x80000000u);
            EXPECT_EQ(t.TargetLunList.Count, 0u);
            EXPECT_TRUE(is_not_available(t.TargetVendorId));
        }
        // View 7 never listed the table target: its view-7 fields stay.
        EXPECT_EQ(named(1)->TargetLoopID, c.summary_from == kViewSevenList ? 0 : 0x81);
    }
}

// --- View failures ---------------------------------------------------------------

struct ViewFailureCase {
    const char* name;
    std::function<void()> arrange;
    int result;
    std::uint16_t agent_flags;  // of target 2 afterwards; 0: not listed
    const char* line;           // logged, or null
};

TEST_F(TargetDiscovery, ViewFailuresAndOddCounts) {
    const ViewFailureCase cases[] = {
        // A failed count query makes the result -1; views 8 and 16 are still
        // read, and view 8 lists the target unconfigured.
        {"count query fails", [] { bksim::inject_status(kHost, kPortSummary, 6, 1); }, -1, 1,
         "Warning: RetrievePortSummaryForDevice: SDGetPortDatabase() Returned non-standard error while querying count"},
        // More than the driver can list: skipped as a list that grew, nothing
        // allocated for it.
        {"count past the driver's most", [] { bksim::override_field(kHost, kPortSummary, "TotalDevices", 0xFFFFFFFF); },
         0, 0, nullptr},
        // A list claiming more entries than it holds is read as far as the
        // buffer goes.
        {"list count past the buffer", [] { bksim::override_field(kHost, kPortSummary, "ReturnListEntryCount", 5000); },
         0, 2, nullptr},
    };
    for (const ViewFailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        load(host_with(json::array({target(1), target(2)}), table({bktest::wwn(0x51, 1)})));
        ASSERT_EQ(table_pass(), 0);
        c.arrange();
        int result = -9;
        const std::string log = logged([&] { result = RetrievePortSummaryForDevice(&device()); });
        EXPECT_EQ(result, c.result);
        const SDMTarget* second = named(2);
        EXPECT_EQ(second == nullptr ? 0 : second->TargetAgentFlags, c.agent_flags);
        EXPECT_EQ(device().DeviceTargetList.Count, c.agent_flags == 0 ? 1u : 2u);
        if (c.line != nullptr) {
            EXPECT_NE(log.find(c.line), std::string::npos) << log;
        }
        EXPECT_EQ(log.find("Unable to allocate memory"), std::string::npos) << log;
    }
}

TEST_F(TargetDiscovery, EmptyViewsAreSkippedWithoutChangingTheResult) {
    load(host_with(json::array()));
    int result = -9;
    const std::string log = logged([&] { result = RetrievePortSummaryForDevice(&device()); });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(device().DeviceTargetList.Count, 0u);
    for (const char* view : {"Known/Visible/Hidden", "Fabric", "Loop"})
        EXPECT_NE(log.find(std::string("Debug: RetrievePortSummaryForDevice: Query of **") + view +
                           "** port-summary yields none - skipping..."),
                  std::string::npos)
            << log;
}

// --- NVMe marking --------------------------------------------------------------

TEST_F(TargetDiscovery, KnownNvmeTargetWhoseControllerQueryFailsKeepsItsScsiIdentity) {
    // A SCSI target the port database marks NVMe: the controller query finds
    // no NVMe target and fails.
    load(host_with(json::array({target(1, {{"device_flags", 0x800}})}), table({bktest::wwn(0x51, 1)})));
    ASSERT_EQ(table_pass(), 0);
    SDMTarget& t = *named(1);
    ASSERT_EQ(t.TargetFlags & 1u, 1u);
    // (The FC library sends SCSI to a target its port summary marks NVMe
    // over its emulation, so the identity is set here.)
    std::memcpy(t.TargetRevision, "R123", 4);
    std::memcpy(t.TargetSerialNumber, "SERIAL-OF-THE-TARGET-0123", 25);
    ASSERT_EQ(summary_pass(), 0);
    EXPECT_EQ(t.DiscTargetProperty.TargetType, 2);
    EXPECT_EQ(t.DiscTargetProperty.PortType, 1);
    EXPECT_NE(t.TargetFlags & 0x800u, 0u);
    EXPECT_EQ(std::memcmp(t.NvmeTargetInfo.FWRevision, "R123", 4), 0);
    EXPECT_EQ(t.NvmeTargetInfo.FWRevision[4], 0);
    EXPECT_EQ(std::memcmp(t.NvmeTargetInfo.Serial, "SERIAL-OF-THE-TARGET", 20), 0);
}

TEST_F(TargetDiscovery, NewNvmeTargetOfViewSevenCarriesItsControllerData) {
    json nvme = {{"kind", "nvme_target"},
                 {"wwnn", bktest::wwn(0x50, 3)},
                 {"wwpn", bktest::wwn(0x51, 3)},
                 {"port_id", 0x200103},
                 {"identify", {{"serial", "NVSER"}, {"fw_revision", "NV01"}}}};
    load(host_with(json::array({nvme}), table({})));
    ASSERT_EQ(table_pass(), 0);
    summary_pass();
    const SDMTarget* t = named(3);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->DiscTargetProperty.TargetType, 2);
    EXPECT_EQ(t->DiscTargetProperty.PortType, 1);
    EXPECT_NE(t->TargetFlags & 0x800u, 0u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(t->NvmeTargetInfo.FWRevision), 4), "NV01");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(t->NvmeTargetInfo.Serial), 5), "NVSER");
}

// --- Beacon state ------------------------------------------------------------------

TEST_F(TargetDiscovery, PersistedBeaconStateOfTableAndSummaryTargets) {
    load(host_with(json::array({target(1), target(2), target(3, {{"summary_from", kViewEightCount}})}),
                   table({bktest::wwn(0x51, 1)})));
    const disctest::PreferenceFile prefs(disctest::beacon_line(device(), wwpn(1)) +
                                         disctest::beacon_line(device(), wwpn(3)));
    ASSERT_EQ(table_pass(), 0);
    ASSERT_EQ(summary_pass(), 0);
    EXPECT_EQ(named(1)->TargetBeaconState, 1u);  // table target
    EXPECT_EQ(named(2)->TargetBeaconState, 0u);  // no key
    EXPECT_EQ(named(3)->TargetBeaconState, 1u);  // unconfigured summary target
}

TEST_F(TargetDiscovery, WithoutAPreferenceFileTheBeaconReadIsLogged) {
    load(host_with(json::array({target(1), target(2)}), table({bktest::wwn(0x51, 1)})));
    const std::string log = logged([&] {
        RetrieveTargetSummaryForDevice(&device());
        RetrievePortSummaryForDevice(&device());
    });
    EXPECT_NE(log.find("Warning: RetrieveTargetSummaryForDevice: Unable to read persist target beacon\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Warning: RetrievePortSummaryForDevice: Unable to read persist target beacon, may not exist"),
              std::string::npos);
    EXPECT_EQ(named(1)->TargetBeaconState, 0u);
}

// --- Binding mode -------------------------------------------------------------------

constexpr const char* kModule = "bkafc10";

// The legacy-layer fake naming the port's driver module, with an options
// line for it.
class Binding : public TargetDiscovery {
protected:
    void SetUp() override {
        TargetDiscovery::SetUp();
        fake_.add_record(0, kModule);
        fake_.api_index = 0;
        ASSERT_TRUE(brenik::paths::make_dirs(brenik::paths::resolve("/etc"), false));
    }
    void options_line(const std::string& options) {
        ASSERT_TRUE(brenik::files::write_atomic(brenik::paths::resolve("/etc/modules.conf"),
                                                std::string("options ") + kModule + options + "\n", 0644));
    }
    morix::legacy::testing::Fake fake_;
};

TEST_F(Binding, FeatureFourGivesTheMode) {
    load(host_with(json::array()));
    struct Case {
        const char* options;
        std::uint32_t value;
    };
    for (const Case c : {Case{" Bind=1", 0}, Case{" Bind=0", 1}, Case{"", 1}}) {
        SCOPED_TRACE(c.options);
        options_line(c.options);
        std::uint32_t value = 7;
        EXPECT_EQ(isBindByPortName(&device(), &value), 0u);
        EXPECT_EQ(value, c.value);
    }
    std::uint32_t value = 7;
    EXPECT_EQ(isBindByPortName(nullptr, &value), SD_ERR_INVALID_PARAMETER);
    EXPECT_EQ(value, 7u);
}

TEST_F(TargetDiscovery, WithoutADriverModuleTheModeCannotBeReadAndNamesBind) {
    load(host_with(json::array({target(1)}), table({bktest::wwn(0x51, 1)})));
    std::uint32_t value = 7;
    EXPECT_NE(isBindByPortName(&device(), &value), 0u);
    EXPECT_EQ(value, 7u);
    ASSERT_EQ(table_pass(), 0);
    const SDMTarget* t = named(1);
    const auto node = bktest::wwn_bytes(0x50, 1);
    const std::uint8_t other_id[3] = {9, 9, 9};
    EXPECT_EQ(FindTargetByWWNNAndWWPNOrPortIdInTargetList(&device(), node.data(), wwpn(1).data(), other_id), t);
    EXPECT_EQ(FindTargetByWWNNAndWWPNOrPortIdInTargetList(&device(), wwpn(1).data(), wwpn(1).data(),
                                                          t->DiscTargetProperty.PortID),
              nullptr);
    EXPECT_EQ(FindTargetByWWNNAndWWPNOrPortIdInTargetList(nullptr, node.data(), wwpn(1).data(), other_id), nullptr);
}

TEST_F(Binding, ByPortIdAnEntryWithoutPortIdIsSkipped) {
    // Target 5 is a fabric device reported with port id 00:00:00.
    const json remotes = json::array({target(1), target(5, {{"port_id", 0}, {"control_flags", 8}})});
    for (const bool by_port_id : {true, false}) {
        SCOPED_TRACE(by_port_id);
        options_line(by_port_id ? " Bind=1" : " Bind=0");
        load(host_with(remotes, table({bktest::wwn(0x51, 1)})));
        ASSERT_EQ(table_pass(), 0);
        ASSERT_EQ(summary_pass(), 0);
        EXPECT_EQ(named(5) != nullptr, !by_port_id);
        // Either way the table target is found again, by port id or names.
        EXPECT_EQ(device().DeviceTargetList.Count, by_port_id ? 1u : 2u);
        EXPECT_EQ(named(1)->TargetLoopID, 0x81);
    }
}

// "<prefix>node=…\;<prefix>port=…\;<prefix>pid=…\;<prefix>control=…\;" of
// target `number` in slot 0.
std::string store_target(int number, const Wwn& node, const Wwn& port, std::uint32_t port_id, int control) {
    const auto hex = [](const std::uint8_t* bytes, std::size_t n) {
        std::string out;
        char pair[3];
        for (std::size_t i = 0; i < n; ++i) {
            std::snprintf(pair, sizeof pair, "%02x", bytes[i]);
            out += pair;
        }
        return out;
    };
    const std::uint8_t id[3] = {static_cast<std::uint8_t>(port_id >> 16), static_cast<std::uint8_t>(port_id >> 8),
                                static_cast<std::uint8_t>(port_id)};
    const std::uint8_t control_byte = static_cast<std::uint8_t>(control);
    const std::string key = "scsi-bka0-tgt-" + std::to_string(number) + "-di-0-";
    return key + "node=" + hex(node.data(), 8) + "\\;" + key + "port=" + hex(port.data(), 8) + "\\;" + key +
           "pid=" + hex(id, 3) + "\\;" + key + "control=" + hex(&control_byte, 1) + "\\;";
}

TEST_F(Binding, PersistentTargetsTheListLacksAreAddedWithoutACommand) {
    options_line(" Bind=1");
    fake_.driver_version = {6, 6, 0, 9};  // the new-form store
    load(host_with(json::array({target(1)}), table({bktest::wwn(0x51, 1)})));
    const Wwn own_port = bktest::wwn_bytes(0x21, kHost);
    std::string adapter = "scsi-bka0-adapter-port=";
    for (const std::uint8_t b : own_port) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", b);
        adapter += pair;
    }
    const std::string store = adapter + "\\;" + store_target(0, bktest::wwn_bytes(0x50, 1), wwpn(1), 0x200101, 0) +
                              store_target(9, bktest::wwn_bytes(0x50, 9), wwpn(9), 0x200199, 0x10);
    ASSERT_TRUE(brenik::files::write_atomic(brenik::paths::resolve("/etc/bkafc10.conf"), store, 0644));
    ASSERT_EQ(table_pass(), 0);
    ASSERT_EQ(device().DeviceTargetList.Count, 1u);
    // The listed target's record up to its links, which the append changes.
    constexpr std::size_t kRecordBytes = offsetof(SDMTarget, Next);
    SDMTarget before;
    std::memcpy(&before, named(1), sizeof before);

    int result = -9;
    std::vector<bksim::JournalEntry> calls;
    const std::string log =
        logged([&] { calls = bktest::journal_calls(30, [&] { result = RetrieveTargetPersistForDevice(&device()); }); });
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(calls.empty());
    ASSERT_EQ(device().DeviceTargetList.Count, 2u);
    EXPECT_EQ(std::memcmp(named(1), &before, kRecordBytes), 0);  // listed: unchanged
    const SDMTarget& added = *named(9);
    EXPECT_EQ(device().DeviceTargetList.Tail, &added);
    EXPECT_EQ(added.DiscTargetProperty.TargetID, 9);
    EXPECT_EQ(added.DiscTargetProperty.PortID[2], 0x99);
    EXPECT_EQ(added.TargetMultipathControl, 0x10);
    EXPECT_EQ(added.TargetAgentFlags, 2);
    EXPECT_EQ(added.TargetFlags, 0u);
    EXPECT_EQ(added.TargetAbilityFlags, 0xC0000000u);
    EXPECT_EQ(added.TargetLunList.Count, 0u);
    EXPECT_TRUE(is_not_available(added.TargetProductId));
    for (const char* line :
         {"Info: Adding Target (9) [Node=(50:00:00:1e:6b:00:00:09)]",
          "Info: Adding Target (9) [Port=(51:00:00:1e:6b:00:00:09)]", "Info: Adding Target (9) [Port ID=(20:01:99)]"})
        EXPECT_NE(log.find(line), std::string::npos) << log;
}

TEST_F(TargetDiscovery, PersistentDataIsNotAvailableInTheSystem) {
    load(host_with(json::array({target(1)}), table({bktest::wwn(0x51, 1)})));
    ASSERT_EQ(table_pass(), 0);
    EXPECT_EQ(RetrieveTargetPersistForDevice(&device()), 0);
    EXPECT_EQ(device().DeviceTargetList.Count, 1u);
    EXPECT_EQ(RetrieveTargetPersistForDevice(nullptr), -1);
    EXPECT_EQ(RetrieveTargetSummaryForDevice(nullptr), -1);
    EXPECT_EQ(RetrievePortSummaryForDevice(nullptr), -1);
}

}  // namespace
