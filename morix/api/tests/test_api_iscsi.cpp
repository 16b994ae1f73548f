// The iSCSI back end over the iSCSI libraries' stand-ins and the simulated
// host's iSCSI functions: the model builder's joins, refreshes and failing
// reads, the event poll, the network parameters, boot and port settings,
// statistics per chip kind, the pass-throughs, VPD texts and ping, and the
// MORIX_ entries that stay stubs.
#include "api_test_host.h"
#include "iscsihelper.h"

#include "bksim/echo.h"
#include "bksim/iscsi.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <unistd.h>
#include <string>
#include <vector>

namespace {

using apitest::json;
namespace is = morix::api::iscsi;

// Both identifiers go into the host description and back into apitest::adapter_entry, so a lookup
// works only while the two uses share one constant.
constexpr char kConverged[] = "BKI8032C0001";
constexpr char kIscsiOnly[] = "BKI4010C0002";

// Keys in `extra` win over the three set here, because update runs last. A test can therefore add
// chip, boot, VPD or parameter settings, or replace the slot itself.
json iscsi_object(int slot, int port_index, const std::string& mac, json extra = json::object()) {
    json o = {{"slot", slot}, {"port_index", port_index}, {"mac", mac}};
    o.update(extra);
    return o;
}

// A converged card with two NIC functions whose functions 2 and 3 are iSCSI
// ports 0 and 1 (slots 0 and 1), and an iSCSI-only card (slot 2), each with
// `extra` for slot 0.
json iscsi_host(json slot0 = json::object(), json slot2 = json::object()) {
    // Functions 0 and 1 carry NIC objects and functions 2 and 3 iSCSI objects on the same bus and
    // device, which gives the model builder something to join. Slot 1 has a fixed chip_id of
    // 0x8032, while slot 0 has none unless the caller passes one; the statistics test relies on
    // that difference.
    json functions = json::array(
        {{{"bus", 0x21}, {"device", 0}, {"function", 0}, {"nic", {{"if_name", "vmnic0"}, {"mac", "00:0e:1e:21:00:00"}}}},
         {{"bus", 0x21}, {"device", 0}, {"function", 1}, {"nic", {{"if_name", "vmnic1"}, {"mac", "00:0e:1e:21:00:01"}}}},
         {{"bus", 0x21}, {"device", 0}, {"function", 2}, {"iscsi", iscsi_object(0, 0, "00:0e:1e:21:00:02", slot0)}},
         {{"bus", 0x21},
          {"device", 0},
          {"function", 3},
          {"iscsi", iscsi_object(1, 1, "00:0e:1e:21:00:03", {{"chip_id", 0x8032}})}}});
    json converged = bktest::adapter(kConverged, 0x8030, functions);
    // The chip id is a default: slot2 is merged after it, so a caller's own chip_id would replace
    // it.
    json only_extra = {{"chip_id", 0x4010}};
    only_extra.update(slot2);
    json only = bktest::adapter(
        kIscsiOnly, 0x4010,
        json::array({{{"bus", 0x22}, {"device", 0}, {"function", 0},
                      {"iscsi", iscsi_object(2, 0, "00:0e:1e:22:00:00", only_extra)}}}));
    return bktest::host(json::array({converged, only}));
}

// The library up and the iSCSI half built into its tree.
_morix_list_t* built_tree() {
    // EXPECT rather than ASSERT, because a gtest ASSERT returns without a value and can't be used
    // in a function that returns a pointer. A failed step is recorded and the tree is still handed
    // back.
    EXPECT_EQ(apitest::initialize(), MORIX_SUCCESS);
    _morix_list_t* tree = MORIX_GetAdapterList();
    EXPECT_EQ(is::BuildAdapterInfoForISCSI(tree), 0);
    return tree;
}

// Keeps the order in which apitest::protocols walks the tree. Tests that index the result count on
// slot 0's entry being first.
std::vector<const _morix_protocol_t*> iscsi_entries(const _morix_list_t* tree) {
    std::vector<const _morix_protocol_t*> out;
    for (const _morix_protocol_t* p : apitest::protocols(tree))
        if (p->ProtocolType == MORIX_PROTOCOL_ISCSI) out.push_back(p);
    return out;
}

// Runs `body` with the journal recording and returns the iSCSI calls made meanwhile. With an empty
// `call` the whole list comes back; otherwise only entries whose name matches exactly. Set up the
// state before calling this, since whatever `body` does is counted, including reads made just to
// check a result.
std::vector<bksim::IscsiJournalEntry> journal_of(const std::function<void()>& body, std::string_view call = {}) {
    bksim::start_journal();
    body();
    (void)bksim::stop_journal();
    // Recording has stopped by now, so the list holds what `body` caused and nothing from later
    // checks.
    auto calls = bksim::iscsi_journal();
    std::erase_if(calls, [&](const auto& e) { return !call.empty() && e.call != call; });
    return calls;
}

// ---- Model builder and events ----

TEST(IscsiModel, HbasJoinTheNicAdapterOnPortsOneAndTwoAndASecondBuildRefreshes) {
    // Builds the same tree twice. The first pass must attach iSCSI entries to the adapter the NIC
    // side already made, and the second must update those entries instead of appending new ones.
    apitest::on_host(iscsi_host(), [] {
        _morix_list_t* tree = built_tree();
        // Three described slots, 0, 1 and 2, give a count of 3. The event poll later compares
        // against this number.
        EXPECT_EQ(gPreviousHBACount, 3u);
        const _morix_adapter_t* converged = apitest::adapter_entry(tree, kConverged);
        ASSERT_NE(converged, nullptr);
        std::vector<std::uint32_t> ports;
        for (auto* port = static_cast<_morix_phy_port_t*>(converged->PhyPortList->Head); port; port = port->Next)
            ports.push_back(port->PortNumber);
        // The iSCSI functions have port indexes 0 and 1 and land on ports 1 and 2, which the NIC
        // functions share. A failed join would show here as extra ports.
        EXPECT_EQ(ports, (std::vector<std::uint32_t>{1, 2}));
        const auto entries = iscsi_entries(tree);
        ASSERT_EQ(entries.size(), 3u);
        // The description spells the address in lower case; the model holds it in upper case.
        EXPECT_STREQ(entries[0]->iSCSIInfo.MACAddress, "00:0E:1E:21:00:02");
        // Four bits are set when the property reads succeed. The next test shows which read clears
        // which bit.
        EXPECT_EQ(entries[0]->iSCSIInfo.ValidQueries, 0xFu);
        EXPECT_EQ(entries[0]->FunctionNumber, 2);
        EXPECT_NE(entries[0]->iSCSIInfo.TargetTable, nullptr);
        const _morix_adapter_t* only = apitest::adapter_entry(tree, kIscsiOnly);
        ASSERT_NE(only, nullptr);
        EXPECT_EQ(only->VendorID, 0x1E6B);
        EXPECT_STREQ(only->FirmwareVersion, "6.04.02");
        EXPECT_STREQ(only->FlashMultiBootVersion, "3.00");
        // Taken before the second build so that an adapter added by mistake would change the
        // comparison below.
        const std::uint32_t adapters = tree->Count;
        EXPECT_EQ(is::BuildAdapterInfoForISCSI(tree), 0);
        EXPECT_EQ(tree->Count, adapters);
        EXPECT_EQ(iscsi_entries(tree).size(), 3u);
        EXPECT_EQ(is::ISCSI_Cleanup(), 0);
        // Cleanup must also clear the core's own table, not just the model, or later code could
        // reach a released record.
        EXPECT_EQ(HBA_hbaTable[0], nullptr);
    });
}

// Fails one property read at a time for slot 0. The chip, driver and node reads are optional and
// cost one validity bit, while the portal read is required for the entry to exist at all.
TEST(IscsiModel, FailedReadsClearTheirBitAndAFailedPortalLeavesTheHbaOut) {
    struct Case {
        const char* call;
        std::uint32_t valid;  // of slot 0's entry; 0: no entry
    };
    // The expected masks are 0xF with one bit removed: chip clears 0x1 and leaves 0xE, driver
    // clears 0x2 and leaves 0xD, node clears 0x4 and leaves 0xB. The 0 for the portal is this
    // table's marker for a missing entry, not a mask read from the model.
    const Case cases[] = {{"SDGetHbaDeviceChipPropertyiSCSI", 0xE},
                          {"SDGetHbaDeviceDriverPropertyiSCSI", 0xD},
                          {"SDGetHbaDeviceNodePropertyiSCSI", 0xB},
                          {"SDGetHbaDevicePortalPropertyiSCSI", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        apitest::on_host(iscsi_host(), [&] {
            ASSERT_EQ(apitest::initialize(), MORIX_SUCCESS);
            // Injected after initialize and before the build, so the failure meets the build's own
            // read of slot 0.
            bksim::inject_iscsi_status(c.call, 0, 5);
            _morix_list_t* tree = MORIX_GetAdapterList();
            ASSERT_EQ(is::BuildAdapterInfoForISCSI(tree), 0);
            const auto entries = iscsi_entries(tree);
            // A failed portal drops slot 0 alone; slots 1 and 2 still give two entries, and the
            // build as a whole returns 0.
            EXPECT_EQ(entries.size(), c.valid == 0 ? 2u : 3u);
            const auto slot0 = std::find_if(entries.begin(), entries.end(),
                                            [](auto* p) { return p->iSCSIInfo.DeviceInstance == 0; });
            if (c.valid == 0)
                EXPECT_EQ(slot0, entries.end());
            else
                EXPECT_EQ((*slot0)->iSCSIInfo.ValidQueries, c.valid);
            // The count follows the HBAs the library reports, not the entries built, so it stays 3
            // even when slot 0 is left out. Otherwise the next event would look like a change in
            // the number of HBAs.
            EXPECT_EQ(gPreviousHBACount, 3u);
        });
    }
}

// The steps share guConfigChanged, gChipResetInProgress and gPreviousHBACount, so their order
// matters: each expectation starts from the values the step before left behind.
TEST(IscsiModel, EventsRaiseTheConfigChangedFlagExceptDuringAChipReset) {
    apitest::on_host(iscsi_host(), [] {
        built_tree();
        EXPECT_STREQ(is::get_ituvo_path(), ".");
        // Starts from a cleared flag, so that the quiet poll below proves that polling without an
        // event raises nothing.
        ASSERT_EQ(MORIX_ResetConfigChange(), MORIX_SUCCESS);
        is::iSCSI_CorePollForAEN();
        EXPECT_EQ(guConfigChanged, 0u);
        bksim::raise_iscsi_event(1, 0x8010);
        is::iSCSI_CorePollForAEN();
        EXPECT_EQ(guConfigChanged, 1u);
        guConfigChanged = 0;
        // With a reset in progress the event is still taken in: the count moves from 3 to 4, but
        // the changed flag stays 0. The chip reset's own events thus don't look like a
        // configuration change.
        gChipResetInProgress = 1;
        bksim::raise_iscsi_event(0, 0x8011);
        bksim::set_iscsi_hba_count(4);
        is::iSCSI_CorePollForAEN();
        EXPECT_EQ(guConfigChanged, 0u);
        EXPECT_EQ(gPreviousHBACount, 4u);
        gChipResetInProgress = 0;
        // A poll takes its first HBA's count as the one before: a new count
        // alone shows only beside an event.
        bksim::set_iscsi_hba_count(2);
        // No event is waiting here, so the drop to 2 goes unnoticed and the stored count remains
        // 4.
        is::iSCSI_CorePollForAEN();
        EXPECT_EQ(guConfigChanged, 0u);
        EXPECT_EQ(gPreviousHBACount, 4u);
        // Calls the callback directly with no events and an HBA count of 2. The difference from
        // the stored 4 is enough to raise the flag and store 2.
        EXPECT_EQ(is::iSCSIAENCallback(0, nullptr, 0, 0, 2, nullptr), 0);
        EXPECT_EQ(guConfigChanged, 1u);
        EXPECT_EQ(gPreviousHBACount, 2u);
        // More events than the buffer: the callback reads 256 of them.
        std::vector<ISCSI_EVENT> events(is::kEventBufferRecords);
        // The claimed 100000 records far exceed the vector's size. The callback has to limit the
        // count itself, or it would read past the end of the buffer.
        EXPECT_EQ(is::iSCSIAENCallback(0, events.data(), 100000, 0, 2, nullptr), 0);
        // Device 0x101 reaches slot 1: the failure injected for slot 1 below turns this same call
        // into an error.
        EXPECT_EQ(is::ISCSI_ChipReset(0x101), MORIX_SUCCESS);
        bksim::inject_iscsi_status("SDResetHBA", 1, 9);
        EXPECT_EQ(is::ISCSI_ChipReset(0x101), MORIX_STATUS_ISCSI_PORT_UPDATE_FAILED);
        // The in-progress flag must drop after a failed reset too. If it stayed set, later events
        // would no longer raise the changed flag.
        EXPECT_EQ(gChipResetInProgress, 0);
    });
}

// A null tree is accepted and the build still returns 0, but it leaves Cleanup no model to
// release. The core's table therefore stays filled, in contrast to the first test, where Cleanup
// empties it.
TEST(IscsiModel, CleanupWithoutATreeReleasesNothing) {
    apitest::on_host(iscsi_host(), [] {
        EXPECT_EQ(is::BuildAdapterInfoForISCSI(nullptr), 0);
        EXPECT_EQ(is::ISCSI_Cleanup(), 0);
        EXPECT_NE(HBA_hbaTable[0], nullptr);
    });
}

// Covers two separate traces: the core's, whose switch and file name come from ituvo.cfg in the
// directory given to initialize, and the library's, which has a fixed name under /tmp.
TEST(IscsiModel, TheCoreTracesAsItsFileSaysAndTheLibraryTraceFollowsNoLink) {
    apitest::on_host(iscsi_host(), [] {
        const std::string dir = brenik::paths::resolve("/opt/brenik/");
        ASSERT_TRUE(brenik::paths::make_dirs(dir, false));
        ASSERT_TRUE(brenik::paths::make_dirs(brenik::paths::resolve("/tmp"), false));
        { std::ofstream(dir + "/ituvo.cfg") << "# trace\nTRACE_TO_FILE = 1\nTRACE_FILE = /tmp/ituvo-trace.log\n"; }
        // The stream above is a temporary destroyed at the end of its statement, so the settings
        // are flushed and closed before initialize is given the directory.
        ASSERT_EQ(apitest::initialize(apitest::kAllTraces, dir.c_str()), MORIX_SUCCESS);
        ASSERT_EQ(is::BuildAdapterInfoForISCSI(MORIX_GetAdapterList()), 0);
        EXPECT_EQ(::access(brenik::paths::resolve("/tmp/ituvo-trace.log").c_str(), F_OK), 0);
        const std::string trace = brenik::paths::resolve("/tmp/iSCSI_SDMAPI.log");
        is::iSCSIEnableLogging();
        EXPECT_EQ(::access(trace.c_str(), F_OK), 0);
        // A link planted at the fixed name is not followed.
        const std::string victim = brenik::paths::resolve("/tmp/victim");
        // The first trace file has to go before a link can take its name. The link's target does
        // not exist, so if logging opened through the link it would create that file.
        ASSERT_EQ(::unlink(trace.c_str()), 0);
        ASSERT_EQ(::symlink(victim.c_str(), trace.c_str()), 0);
        is::iSCSIEnableLogging();
        // access on the target fails, which shows that nothing was created through the link.
        EXPECT_NE(::access(victim.c_str(), F_OK), 0);
    });
}

// Moves the iSCSI-only card from slot 2 to slot 1, which the converged card's function 3 already
// holds. Slots must be unique across the whole host, not just within one adapter.
TEST(IscsiModel, TwoFunctionsInOneSlotAreRefused) {
    json host = iscsi_host();
    host["adapters"][1]["functions"][0]["iscsi"]["slot"] = 1;
    try {
        bksim::validate_description(host.dump(), "two.json");
        // Reached only if validation did not throw. ADD_FAILURE records this and, unlike ASSERT,
        // does not leave the function.
        ADD_FAILURE() << "accepted";
    } catch (const bksim::DescriptionError& e) {
        EXPECT_NE(std::string(e.what()).find("iscsi.slot: duplicate slot"), std::string::npos) << e.what();
    }
}

// ---- Network parameters ----

json params_slot0() {
    // ENABLE_IPV4 is 7 rather than 1 on purpose: it must still read back as a plain 1. The two
    // IPv6 texts are in shortened form, so reading them also tests the expansion to sixteen bytes.
    return {{"params",
             {{"ENABLE_IPV4", 7},
              {"TCP_DHCP", 0},
              {"IPADDR", "10.0.0.5"},
              {"SUBNET", "255.255.255.0"},
              {"GATEWAY", "10.0.0.1"},
              {"IP_VLAN_ID", 12},
              {"IPv6AD_LLINK", "fe80::1"},
              {"DEFAULT_IPv6_ROUTER", "2001:db8::1"}}}};
}

// Reads the parameters once in full and once with a conversion failing part-way. The mask reports
// how far the read got, so a caller can tell filled fields from untouched ones even when the
// status is an error.
TEST(IscsiParams, ReadsFlagsNumbersAndAddressesAndStopsAtAnAddressThatDoesNotConvert) {
    apitest::on_host(iscsi_host(params_slot0()), [] {
        built_tree();
        MORIX_ISCSI_HBA_PARAMS p{};
        ASSERT_EQ(is::ISCSI_GetiSCSIHBAParams(0, &p), MORIX_SUCCESS);
        // 0x3FFFF is eighteen set bits, the mask of a read that reached its end.
        EXPECT_EQ(p.Mask, 0x3FFFFu);
        EXPECT_EQ(p.EnableIPv4, 1);
        EXPECT_EQ(p.EnableDHCP, 0);
        EXPECT_EQ(p.VLANID, 12);
        EXPECT_EQ(p.IPv4Addr.IPAddress[3], 5);
        EXPECT_EQ(p.IPv4Addr.Type, 0);
        EXPECT_EQ(p.Gateway.IPAddress[0], 10);
        // Type tells the address families apart: 0 for IPv4, using the first four bytes, and 1 for
        // IPv6, using sixteen. For 2001:db8::1 the last byte, index 15, is 1.
        EXPECT_EQ(p.DefaultIPv6RouterAddress.Type, 1);
        EXPECT_EQ(p.DefaultIPv6RouterAddress.IPAddress[15], 1);
        MORIX_ISCSIIPADDR none{};
        EXPECT_EQ(is::ISCSI_GetiSCSIHBAParams(9, &p), MORIX_STATUS_NO_DEVICE_RECORD);
        // The gateway is the fifth field read. The four before it, IPv4 enable, DHCP, address and
        // subnet, keep their bits, which gives 0xF, and the gateway itself stays zero.
        bksim::inject_iscsi_status("read GATEWAY", 0, 1);
        MORIX_ISCSI_HBA_PARAMS partial{};
        EXPECT_EQ(is::ISCSI_GetiSCSIHBAParams(0, &partial), MORIX_STATUS_NO_DEVICE_RECORD);
        EXPECT_EQ(partial.Mask, 0xFu);
        EXPECT_EQ(partial.Subnet.IPAddress[0], 255);
        EXPECT_EQ(std::memcmp(&partial.Gateway, &none, sizeof none), 0);
    });
}

// The mask chooses which fields are written; the values of unselected fields are ignored. The test
// follows a write from the core's apply calls through the save and reset to the value read back.
TEST(IscsiParams, WritesHandTheCoreOneOrTwoAndSaveAndRereadThePort) {
    apitest::on_host(iscsi_host(params_slot0()), [] {
        built_tree();
        MORIX_ISCSI_HBA_PARAMS p{};
        p.EnableIPv4 = 0;
        p.EnableDHCP = 1;
        p.Mask = 0x3;
        const auto applied = journal_of([&] { EXPECT_EQ(is::ISCSI_SetiSCSIHBAParams(0, &p), MORIX_SUCCESS); });
        std::vector<std::pair<std::string, std::uint64_t>> seen;
        for (const auto& e : applied)
            if (e.call.starts_with("apply ")) seen.emplace_back(e.call, e.value);
        // The core takes 1 for on and 2 for off, so EnableIPv4 = 0 is applied as 2 and EnableDHCP
        // = 1 as 1. Reading reverses this: the stored 2 comes back as 0 below. A plain non-zero
        // test on the stored value would report IPv4 as enabled.
        EXPECT_EQ(seen, (std::vector<std::pair<std::string, std::uint64_t>>{{"apply ENABLE_IPV4", 2}, {"apply TCP_DHCP", 1}}));
        // A network change resets the chip.
        EXPECT_EQ(std::count_if(applied.begin(), applied.end(), [](auto& e) { return e.call == "SDResetHBA"; }), 1);
        MORIX_ISCSI_HBA_PARAMS back{};
        ASSERT_EQ(is::ISCSI_GetiSCSIHBAParams(0, &back), MORIX_SUCCESS);
        EXPECT_EQ(back.EnableIPv4, 0);
        EXPECT_EQ(back.EnableDHCP, 1);
        // An empty mask applies no field and causes no chip reset, yet the port is still saved and
        // read again.
        MORIX_ISCSI_HBA_PARAMS none{};
        const auto saved = journal_of([&] { EXPECT_EQ(is::ISCSI_SetiSCSIHBAParams(0, &none), MORIX_SUCCESS); });
        EXPECT_EQ(saved.size(), 2u);  // the save and the re-read only
    });
}

// Breaks the write sequence at one step per case. A rejected value gives 23, a failed apply gives
// 24, and a failure in the save, the reset or the re-read gives 25, so 25 alone does not say which
// of those three went wrong.
TEST(IscsiParams, FailuresOfEachStepGiveTheirStatus) {
    struct Case {
        const char* call;
        MorixStatus expected;
    };
    const Case cases[] = {{"validate IP_VLAN_ID", 23}, {"apply IP_VLAN_ID", 24}, {"HBA_SavePort", 25},
                          {"SDResetHBA", 25},          {"HBA_getHbaIFW", 25}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        apitest::on_host(iscsi_host(params_slot0()), [&] {
            built_tree();
            MORIX_ISCSI_HBA_PARAMS p{};
            p.EnableIPv4 = 1;
            p.EnableDHCP = 1;
            p.VLANID = 40;
            // 0x83 is 0x1 for IPv4, 0x2 for DHCP and 0x80 for the VLAN id. The VLAN comes last, so
            // the two others have already been applied when it fails.
            p.Mask = 0x83;
            // Validation is not tied to one HBA, so its failure is injected without a slot; the
            // other steps are failed for slot 0.
            bksim::inject_iscsi_status(c.call, std::string_view(c.call).starts_with("validate") ? std::nullopt
                                                                                               : std::optional<std::uint32_t>(0),
                                       7);
            const auto calls = journal_of([&] { EXPECT_EQ(is::ISCSI_SetiSCSIHBAParams(0, &p), c.expected); });
            const bool saved = std::any_of(calls.begin(), calls.end(), [](auto& e) { return e.call == "HBA_SavePort"; });
            // A validate or apply failure must end the sequence before the save. In the
            // HBA_SavePort case the call is journaled even though it fails, so it counts as
            // reached.
            EXPECT_EQ(saved, c.expected == 25);
            // Leaves the lambda for this case only; the loop goes on with the next one.
            if (c.expected == 25) return;
            // The two fields before stay applied in the core's copy only.
            MORIX_ISCSI_HBA_PARAMS copy{};
            ASSERT_EQ(is::ISCSI_GetiSCSIHBAParams(0, &copy), MORIX_SUCCESS);
            // DHCP was described as 0 and now reads 1, while the VLAN id keeps its described 12
            // instead of 40. Nothing was saved, so a caller that sees 23 or 24 is left with a
            // partly changed copy in memory.
            EXPECT_EQ(copy.EnableDHCP, 1);
            EXPECT_EQ(copy.VLANID, 12);
            EXPECT_FALSE(bksim::iscsi_saved(0, "ifw").has_value());
        });
    }
}

TEST(IscsiParams, AddressesFormatInTheirTwoForms) {
    MORIX_ISCSIIPADDR v4{{10, 0, 0, 1}, 0, 0};
    MORIX_ISCSIIPADDR v6{{0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 1, 0};
    // The longest form is eight groups of four digits and seven colons, 39 characters, plus the
    // terminator: exactly 40. IPv6 is written in full, without shortening runs of zeros.
    char text[40] = {};
    EXPECT_EQ(is::ISCSI_ConvertIPAddressToString(text, v4), MORIX_SUCCESS);
    EXPECT_STREQ(text, "10.0.0.1");
    EXPECT_EQ(is::ISCSI_ConvertIPAddressToString(text, v6), MORIX_SUCCESS);
    EXPECT_STREQ(text, "2001:0db8:0000:0000:0000:0000:0000:0001");
    // Types other than 0 and 1 have no text form; 2 is the first value past the valid ones.
    v6.Type = 2;
    EXPECT_EQ(is::ISCSI_ConvertIPAddressToString(text, v6), MORIX_STATUS_INVALID_ARGUMENT);
}

// ---- Boot and port configuration ----

TEST(IscsiBoot, UnusableStatesGiveTheirStatusWithTheRecordCleared) {
    struct Case {
        int state;
        MorixStatus expected;
    };
    for (const Case& c : {Case{13, 32}, Case{14, 31}, Case{15, 30}, Case{9, 33}}) {
        SCOPED_TRACE(c.state);
        apitest::on_host(iscsi_host({{"boot", {{"state", c.state}}}}), [expected = c.expected] {
            built_tree();
            MORIX_ISCSI_BOOT_PARAMS b;
            // Fills the record with a pattern first, so that the zeros checked below must have
            // been written by the call and were not there beforehand.
            std::memset(&b, 0x5A, sizeof b);
            EXPECT_EQ(is::ISCSI_GetiSCSIBiosBootParams(0, &b), expected);
            EXPECT_EQ(b.Mask, 0u);
            EXPECT_EQ(b.BootMode, 0);
        });
    }
}

// The target id (0x4) and its LUN (0x8) form a pair. Selecting just one is refused before anything
// changes, in the core's copy or on the device.
TEST(IscsiBoot, TargetIdAndLunAreWrittenTogetherAndReadBack) {
    apitest::on_host(iscsi_host({{"params", {{"TCP_DHCP", 1}}}}), [] {
        built_tree();
        MORIX_ISCSI_BOOT_PARAMS b{};
        b.BootPriTgtID = 5;
        b.Mask = 0x4;
        EXPECT_EQ(is::ISCSI_SetiSCSIBiosBootParams(0, &b), MORIX_STATUS_INVALID_ARGUMENT);
        EXPECT_EQ(HBA_hbaTable[0]->BootcodeInfo.BootcodeData.PriID, 0);
        EXPECT_FALSE(bksim::iscsi_saved(0, "bootcode").has_value());
        b.BootPriLUN = 3;
        b.BootMode = 4;
        b.Mask = 0x1 | 0x4 | 0x8;
        ASSERT_EQ(is::ISCSI_SetiSCSIBiosBootParams(0, &b), MORIX_SUCCESS);
        // The stored byte is 0x80 | 5. The top bit is not part of the id, as the read below
        // returns 5, so code that uses PriID directly must mask it off.
        EXPECT_EQ(HBA_hbaTable[0]->BootcodeInfo.BootcodeData.PriID, 0x85);
        // Another build reads what the device kept.
        is::ISCSI_Cleanup();
        // Cleanup drops the core's records, so this build has to load them from the device again.
        // Without it, the reads below could be answered from the memory just written.
        is::BuildAdapterInfoForISCSI(MORIX_GetAdapterList());
        MORIX_ISCSI_BOOT_PARAMS back{};
        ASSERT_EQ(is::ISCSI_GetiSCSIBiosBootParams(0, &back), MORIX_SUCCESS);
        EXPECT_EQ(back.BootPriTgtID, 5);
        EXPECT_EQ(back.BootPriLUN, 3u);
        EXPECT_EQ(back.BootMode, 4);
        EXPECT_EQ(back.Mask, 0x1u | 0x4 | 0x8);
    });
}

// Maps the boot flags word to a mode number. The OEM switch changes the result for the same flags:
// 0x0220 is mode 3 without it and 0 with it, while 0x0460 is 0 without it and 6 with it.
// Combinations that match no mode, such as 0x0500, give 0.
TEST(IscsiBoot, BootModeTable) {
    struct Case {
        int flags;
        bool oem;
        int mode;
    };
    const Case cases[] = {{0x0000, false, 1}, {0x0100, false, 2}, {0x0260, false, 5}, {0x0240, false, 4},
                          {0x0220, false, 3}, {0x0220, true, 0},  {0x0300, false, 7}, {0x0460, true, 6},
                          {0x0460, false, 0}, {0x0500, false, 0}};
    apitest::on_host(iscsi_host(), [&] {
        built_tree();
        for (const Case& c : cases) {
            SCOPED_TRACE(c.flags);
            // Writes the flags straight into the core's record, so one built tree serves every row
            // without a save or a rebuild.
            HBA_hbaTable[0]->BootcodeInfo.BootcodeData.Flags = static_cast<std::uint16_t>(c.flags);
            if (c.oem) continue;  // the OEM switch is the description's: below
            MORIX_ISCSI_BOOT_PARAMS b{};
            ASSERT_EQ(is::ISCSI_GetiSCSIBiosBootParams(0, &b), MORIX_SUCCESS);
            EXPECT_EQ(b.BootMode, c.mode);
        }
    });
    // A second host with the OEM switch on runs the rows the first pass skipped.
    apitest::on_host(iscsi_host({{"boot", {{"oem", true}}}}), [&] {
        built_tree();
        for (const Case& c : cases) {
            if (!c.oem) continue;
            SCOPED_TRACE(c.flags);
            HBA_hbaTable[0]->BootcodeInfo.BootcodeData.Flags = static_cast<std::uint16_t>(c.flags);
            MORIX_ISCSI_BOOT_PARAMS b{};
            ASSERT_EQ(is::ISCSI_GetiSCSIBiosBootParams(0, &b), MORIX_SUCCESS);
            EXPECT_EQ(b.BootMode, c.mode);
        }
    });
}

TEST(IscsiBoot, EnableDisableOnlyOnTheEnableBoardAndEnhancedDhcpRefused) {
    // The boards differ in version_check: slot 0 has 0x4010 and accepts the enable/disable field,
    // slot 2 has 0x4022 and must refuse the same request.
    apitest::on_host(iscsi_host({{"boot", {{"version_check", 0x4010}}}}, {{"boot", {{"version_check", 0x4022}}}}), [] {
        built_tree();
        MORIX_ISCSI_BOOT_PARAMS b{};
        b.BootEnableDisable = 2;
        b.Mask = 0x2;
        ASSERT_EQ(is::ISCSI_SetiSCSIBiosBootParams(0, &b), MORIX_SUCCESS);
        MORIX_ISCSI_BOOT_PARAMS back{};
        ASSERT_EQ(is::ISCSI_GetiSCSIBiosBootParams(0, &back), MORIX_SUCCESS);
        EXPECT_EQ(back.BootEnableDisable, 2);
        EXPECT_EQ(is::ISCSI_SetiSCSIBiosBootParams(2, &b), MORIX_STATUS_ISCSI_BOOT_ENABLE_FIXED);
        // Bit 0x40 selects the vendor id, a DHCP boot option. It is refused even on slot 0, which
        // accepted the enable change just before.
        b.Mask = 0x40;
        std::memcpy(b.BootVendorID, "vendor", 6);
        EXPECT_EQ(is::ISCSI_SetiSCSIBiosBootParams(0, &b), MORIX_STATUS_ISCSI_BOOTCODE_DHCP_UNSUPPORTED);
    });
}

// Separates two conditions that are easy to confuse: a record marked unusable, which makes each of
// these queries fail, and a usable record without boot code, where the result depends on the
// query.
TEST(IscsiBoot, SmallQueriesAnswerFromTheCoreAndRefuseAnUnusableRecord) {
    json slot0 = {{"params", {{"TCP_NAGLE", 1}, {"TCP_DHCP", 1}}}, {"boot", {{"flags", 0x0102}, {"version_check", 0x4010}}}};
    json slot2 = {{"usable", false}, {"boot", {{"supported", false}}}};
    apitest::on_host(iscsi_host(slot0, slot2), [] {
        built_tree();
        std::uint16_t word = 0;
        ASSERT_EQ(is::ISCSI_GetiSCSITCPOptions(0, &word), MORIX_SUCCESS);
        // The word packs options into bits: the two enabled parameters contribute 0x1 and 0x8,
        // together 0x9.
        EXPECT_EQ(word, 0x9);
        ASSERT_EQ(is::ISCSI_GetiSCSIBootcodeDataFlags(0, &word), MORIX_SUCCESS);
        EXPECT_EQ(word, 0x0102);
        std::uint8_t supported = 0;
        ASSERT_EQ(is::ISCSI_IsBootCodeSupported(0, &supported), MORIX_SUCCESS);
        EXPECT_EQ(supported, 1);
        std::int32_t version = 0;
        ASSERT_EQ(is::ISCSI_GetiSCSIHBAVersionCheckBootcodeDhcp(0, &version), MORIX_SUCCESS);
        EXPECT_EQ(version, 0x4010);
        // Slot 2's record is unusable: every query refuses it.
        EXPECT_EQ(is::ISCSI_GetiSCSITCPOptions(2, &word), MORIX_STATUS_NO_DEVICE_RECORD);
        EXPECT_EQ(is::ISCSI_GetiSCSIBootcodeDataFlags(2, &word), MORIX_STATUS_NO_DEVICE_RECORD);
        EXPECT_EQ(is::ISCSI_IsBootCodeSupported(2, &supported), MORIX_STATUS_NO_DEVICE_RECORD);
        MORIX_ISCSI_BOOT_PARAMS b{};
        EXPECT_EQ(is::ISCSI_GetiSCSIBiosBootParams(2, &b), MORIX_STATUS_NO_DEVICE_RECORD);
        MORIX_ISCSI_STAT_ENTRY* table = nullptr;
        std::uint32_t rows = 0;
        EXPECT_EQ(is::ISCSI_GetiSCSIStatistics(2, &table, &rows), MORIX_STATUS_NO_DEVICE_RECORD);
        EXPECT_EQ(table, nullptr);
    });
    apitest::on_host(iscsi_host({{"boot", {{"supported", false}}}}), [] {
        built_tree();
        // The 7 survives although the call succeeds: without boot support the output is left
        // unwritten. Callers must set it to 0 first, since the status alone doesn't answer the
        // question.
        std::uint8_t supported = 7;
        ASSERT_EQ(is::ISCSI_IsBootCodeSupported(0, &supported), MORIX_SUCCESS);
        EXPECT_EQ(supported, 7);
        std::int32_t version = 0;
        EXPECT_EQ(is::ISCSI_GetiSCSIHBAVersionCheckBootcodeDhcp(0, &version), MORIX_STATUS_NO_DEVICE_RECORD);
        MORIX_ISCSI_BOOT_PARAMS b{};
        // Both halves of the target pair are selected, so the pairing rule is met and the 32 comes
        // from the missing boot support. It is the same status that boot state 13 gives on a read.
        b.Mask = 0x4 | 0x8;
        EXPECT_EQ(is::ISCSI_SetiSCSIBiosBootParams(0, &b), 32u);
    });
}

// Runs once for each of two chip kinds. Settings the chip lacks are skipped silently: the write
// still returns success, so a caller has to read back to learn what took effect.
TEST(IscsiPortConfig, ReadsAll31AndWritesSkipWhatTheChipLacks) {
    for (const char* chip : {"k4x", "wenna"}) {
        SCOPED_TRACE(chip);
        apitest::on_host(iscsi_host({{chip, true}, {"zio", false}, {"params", {{"EXETHROTTLE", 64}, {"TCP_NAGLE", 3}}}}),
                         [] {
            built_tree();
            MORIX_ISCSI_PORT_CONFIG c{};
            ASSERT_EQ(is::ISCSI_GetiSCSIPortConfig(0, &c), MORIX_SUCCESS);
            // Thirty-one set bits, one per setting; the top bit of the word stays clear.
            EXPECT_EQ(c.Mask, 0x7FFFFFFFu);
            EXPECT_EQ(c.ExeThrottle, 64);
            EXPECT_EQ(c.TCPNagle, 1);
            c.ExeThrottle = 32;
            c.ZIO = 3;
            c.MaxBurstLen = 4096;
            // Selects the three fields assigned above. Just the burst length reaches the core,
            // while the throttle and ZIO are dropped without an error.
            c.Mask = 0x800 | 0x8000 | 0x400;
            const auto calls = journal_of([&] { EXPECT_EQ(is::ISCSI_SetiSCSIPortConfig(0, c), MORIX_SUCCESS); });
            std::vector<std::string> applied;
            for (const auto& e : calls)
                if (e.call.starts_with("apply ")) applied.push_back(e.call);
            EXPECT_EQ(applied, std::vector<std::string>{"apply MAXBURSTLEN"});
            MORIX_ISCSI_PORT_CONFIG back{};
            ASSERT_EQ(is::ISCSI_GetiSCSIPortConfig(0, &back), MORIX_SUCCESS);
            EXPECT_EQ(back.MaxBurstLen, 4096);
            // Still the described 64, not the requested 32, which confirms the skipped setting was
            // not changed in the core's copy either.
            EXPECT_EQ(back.ExeThrottle, 64);
            MORIX_ISCSI_PORT_CONFIG zero{};
            // As with the network parameters, an empty mask still makes two library calls and
            // applies no field.
            EXPECT_EQ(journal_of([&] { EXPECT_EQ(is::ISCSI_SetiSCSIPortConfig(0, zero), MORIX_SUCCESS); }).size(), 2u);
        });
    }
}

// ---- Statistics ----

TEST(IscsiStats, RowsAndNamesPerChipKind) {
    std::vector<std::uint64_t> words(131);
    // Word i holds 1000 + i, so a row's value tells which counter word it was read from.
    for (std::size_t i = 0; i < words.size(); ++i) words[i] = 1000 + i;
    apitest::on_host(iscsi_host({{"stats", words}}, {{"stats", words}}), [] {
        built_tree();
        // The call allocates the table and the caller owns it, so the rows are copied out before
        // MORIX_FreeMem releases them. The lambda returns a value, hence EXPECT and not ASSERT.
        auto rows_of = [](std::uint32_t device, std::uint32_t& count) {
            MORIX_ISCSI_STAT_ENTRY* table = nullptr;
            EXPECT_EQ(is::ISCSI_GetiSCSIStatistics(device, &table, &count), MORIX_SUCCESS);
            std::vector<MORIX_ISCSI_STAT_ENTRY> out(table, table + count);
            MORIX_FreeMem(table);
            return out;
        };
        std::uint32_t count = 0;
        const auto r4010 = rows_of(2, count);
        ASSERT_EQ(count, 34u);
        EXPECT_STREQ(r4010[13].Name, "IP Receive Packet Error Count");
        // Row 12 reads word 12, but row 13 reads word 14: word 13 has no row on this chip. Row
        // numbers and word numbers can't be used interchangeably from here on.
        EXPECT_EQ(r4010[13].Value, 1014u);
        EXPECT_EQ(r4010[12].Value, 1012u);
        const auto r4032 = rows_of(0, count);
        ASSERT_EQ(count, 82u);
        EXPECT_STREQ(r4032[1].Name, "MAC Transmit Bytes Count");
        const auto gen2 = rows_of(1, count);
        ASSERT_EQ(count, 82u);
        // This chip kind has its own name table, and the missing space in "BytesCount" belongs to
        // it. Slot 0 has the same number of rows but spells the name with the space, so the tables
        // can't be merged without changing visible text.
        EXPECT_STREQ(gen2[1].Name, "MAC Transmit BytesCount");
        EXPECT_STREQ(gen2[64].Name, "TCP Transmit Delayed ACK Count");
        EXPECT_EQ(gen2[0].Value, 0u);  // slot 1 describes no counters
        bksim::inject_iscsi_status("HBA_GetCurrentStats4032", 0, 3);
        // A failed counter read is not reported: the status is still success and the 82 rows come
        // back with zero values.
        const auto failed = rows_of(0, count);
        ASSERT_EQ(count, 82u);
        EXPECT_TRUE(std::all_of(failed.begin(), failed.end(), [](auto& r) { return r.Value == 0; }));
        // Starts from a pointer that is not null, so the null found afterwards proves the call
        // resets the output when it fails.
        MORIX_ISCSI_STAT_ENTRY* table = reinterpret_cast<MORIX_ISCSI_STAT_ENTRY*>(1);
        EXPECT_EQ(is::ISCSI_GetiSCSIStatistics(7, &table, &count), MORIX_STATUS_NO_DEVICE_RECORD);
        EXPECT_EQ(table, nullptr);
    });
    // A chip id with no name table is not an error. The call succeeds and overwrites the 9 with a
    // count of 0.
    apitest::on_host(iscsi_host({{"chip_id", 0x5000}}), [] {
        built_tree();
        MORIX_ISCSI_STAT_ENTRY* table = nullptr;
        std::uint32_t count = 9;
        EXPECT_EQ(is::ISCSI_GetiSCSIStatistics(0, &table, &count), MORIX_SUCCESS);
        EXPECT_EQ(count, 0u);
        MORIX_FreeMem(table);
    });
}

// ---- Firmware, dumps, VPD and diagnostics ----

TEST(IscsiDiag, PassThroughsFailWith10AndNothingDoneIsNoSuccess) {
    apitest::on_host(iscsi_host(), [] {
        built_tree();
        EXPECT_EQ(is::ISCSI_SetBeaconing(0, 1), MORIX_SUCCESS);
        EXPECT_EQ(bksim::iscsi_saved(0, "beacon")->at(0), 1);
        bksim::inject_iscsi_status("SDPerformLoopBackTest", 0, 4);
        // The library's own status, 4 here, is not passed on; the caller gets the general library
        // failure.
        EXPECT_EQ(is::ISCSI_PerformLoopBackTest(0, 0), MORIX_STATUS_ISCSI_LIBRARY_FAILED);
        MORIX_ISCSI_DCBX_PORT_CONFIG dcbx;
        std::memset(&dcbx, 0x77, sizeof dcbx);
        // For a device without a record this read returns success and a zeroed structure, whereas
        // the matching write below returns NO_DEVICE_RECORD. A caller can't use this status to
        // find out whether the device exists.
        EXPECT_EQ(is::ISCSI_SDGetiDCBXConfig(9, &dcbx), MORIX_SUCCESS);
        const MORIX_ISCSI_DCBX_PORT_CONFIG cleared{};
        EXPECT_EQ(std::memcmp(&dcbx, &cleared, sizeof dcbx), 0);
        ASSERT_EQ(is::ISCSI_SDGetiDCBXConfig(0, &dcbx), MORIX_SUCCESS);
        dcbx.LANBandwidthPerc = 30;
        dcbx.SANBandwidthPerc = 70;
        EXPECT_EQ(is::ISCSI_SDSetiDCBXConfig(0, &dcbx), MORIX_SUCCESS);
        MORIX_ISCSI_DCBX_PORT_CONFIG back{};
        ASSERT_EQ(is::ISCSI_SDGetiDCBXConfig(0, &back), MORIX_SUCCESS);
        EXPECT_EQ(back.SANBandwidthPerc, 70u);
        std::uint8_t dump[64];
        EXPECT_EQ(is::ISCSI_SDGetCoreDump(9, dump, sizeof dump), MORIX_STATUS_NO_DEVICE_RECORD);
        EXPECT_EQ(is::ISCSI_SetBeaconing(9, 1), MORIX_STATUS_NO_DEVICE_RECORD);
        EXPECT_EQ(is::ISCSI_SDSetiDCBXConfig(9, &dcbx), MORIX_STATUS_NO_DEVICE_RECORD);
        MORIX_ISCSI_MINIDUMP_CONFIG mini{};
        EXPECT_EQ(is::ISCSI_SDISetMiniDumpConfig(9, &mini), MORIX_STATUS_NO_DEVICE_RECORD);
        // The device check comes before the image is opened: a missing file on a real device gives
        // MORIX_STATUS_FAILED instead, as the firmware test shows.
        EXPECT_EQ(is::ISCSI_SDUpdateiSCSIFW(9, "/nowhere", 0, 1), MORIX_STATUS_NO_DEVICE_RECORD);
        EXPECT_EQ(is::ISCSI_PerformLoopBackTest(9, 0), MORIX_STATUS_NO_DEVICE_RECORD);
        ISCSI_PORTALPROPERTY portal{};
        EXPECT_EQ(is::ISCSI_SDGetHbaDevicePortalPropertyiSCSI(9, 0, &portal), MORIX_STATUS_NO_DEVICE_RECORD);
        // The mini dump settings follow the same split as DCBX: reading for an absent device
        // succeeds, writing is refused.
        EXPECT_EQ(is::ISCSI_SDIGetMiniDumpConfig(9, &mini), MORIX_SUCCESS);
    });
}

TEST(IscsiDiag, EveryPassThroughFailureIs10) {
    apitest::on_host(iscsi_host(), [] {
        built_tree();
        ISCSI_PORTALPROPERTY portal{};
        std::uint8_t dump[32], data[ISCSI_DCBX_DATA_SIZE], tlvs[ISCSI_DCBX_TLV_SIZE];
        MORIX_ISCSI_DCBX_PORT_CONFIG dcbx{};
        MORIX_ISCSI_MINIDUMP_CONFIG mini{};
        // Pairs the library call to be failed with the wrapper that reaches it. The closures
        // capture the buffers by reference, so results stay visible after the loop.
        const std::pair<const char*, std::function<MorixStatus()>> cases[] = {
            {"SDGetHbaDevicePortalPropertyiSCSI", [&] { return is::ISCSI_SDGetHbaDevicePortalPropertyiSCSI(0, 0, &portal); }},
            {"SDGetCoreDump", [&] { return is::ISCSI_SDGetCoreDump(0, dump, sizeof dump); }},
            {"SDSetBeaconing", [&] { return is::ISCSI_SetBeaconing(0, 1); }},
            {"SDPerformLoopBackTest", [&] { return is::ISCSI_PerformLoopBackTest(0, 0); }},
            {"SDGetiDCBXData", [&] { return is::ISCSI_SDGetiDCBXData(0, data, tlvs); }},
            {"SDGetiDCBXConfig", [&] { return is::ISCSI_SDGetiDCBXConfig(0, &dcbx); }},
            {"SDSetiDCBXConfig", [&] { return is::ISCSI_SDSetiDCBXConfig(0, &dcbx); }},
            {"SDIGetMiniDumpConfig", [&] { return is::ISCSI_SDIGetMiniDumpConfig(0, &mini); }},
            {"SDISetMiniDumpConfig", [&] { return is::ISCSI_SDISetMiniDumpConfig(0, &mini); }},
        };
        ASSERT_EQ(is::ISCSI_SDIGetMiniDumpConfig(0, &mini), MORIX_SUCCESS);
        EXPECT_EQ(mini.CaptureMask, 0x1Fu);
        for (const auto& [call, run] : cases) {
            SCOPED_TRACE(call);
            // The successful first run shows the wrapper works with these arguments, so the
            // failure after it comes from the injected status.
            EXPECT_EQ(run(), MORIX_SUCCESS);
            bksim::inject_iscsi_status(call, 0, 3);
            EXPECT_EQ(run(), MORIX_STATUS_ISCSI_LIBRARY_FAILED);
        }
        // The first, successful run filled the buffer. The length is given explicitly because the
        // dump is raw bytes with no terminator to rely on.
        EXPECT_EQ(std::string(reinterpret_cast<char*>(dump), 8), "BKICORE0");
    });
}

TEST(IscsiDiag, FirmwareUpdateWithAndWithoutReset) {
    apitest::on_host(iscsi_host(), [] {
        built_tree();
        const std::string image = brenik::paths::resolve("/tmp/iscsi-fw.bin");
        ASSERT_TRUE(brenik::paths::make_dirs(brenik::paths::resolve("/tmp"), false));
        { std::ofstream(image) << "BKIFW1\n6.10.01\n"; }
        // Counts chip resets, since the reset is the one difference between the two successful
        // updates below: the last argument is 0 for none and 1 for one.
        auto resets = [](const std::vector<bksim::IscsiJournalEntry>& calls) {
            return std::count_if(calls.begin(), calls.end(), [](auto& e) { return e.call == "SDResetHBA"; });
        };
        EXPECT_EQ(resets(journal_of([&] { EXPECT_EQ(is::ISCSI_SDUpdateiSCSIFW(0, image.c_str(), 0, 0), MORIX_SUCCESS); })), 0);
        EXPECT_EQ(resets(journal_of([&] { EXPECT_EQ(is::ISCSI_SDUpdateiSCSIFW(0, image.c_str(), 0, 1), MORIX_SUCCESS); })), 1);
        bksim::inject_iscsi_status("SDResetHBA", 0, 2);
        // A failed reset makes the whole update fail with the general status, not the
        // library-failure one used by the pass-throughs.
        EXPECT_EQ(is::ISCSI_SDUpdateiSCSIFW(0, image.c_str(), 0, 1), MORIX_STATUS_FAILED);
        EXPECT_EQ(is::ISCSI_SDUpdateiSCSIFW(0, "/no/such/image", 0, 0), MORIX_STATUS_FAILED);
        ISCSI_PORTALPROPERTY portal{};
        ASSERT_EQ(is::ISCSI_SDGetHbaDevicePortalPropertyiSCSI(0, 0, &portal), MORIX_SUCCESS);
        // The version is the second line of the image file, so the portal read shows that the
        // update reached the device.
        EXPECT_STREQ(portal.FirmwareVersion, "6.10.01");
    });
}

// Slot 0 uses the fixed-field format and slot 2 the tag list. In the first, missing fields still
// appear, as NA, and labels are padded to 20 columns. In the second, the checksum entry is left
// out and an unknown tag is printed with its code, as in "Non Standard VPD Tag=Z1:42;".
TEST(IscsiDiag, VpdInBothFormats) {
    json first = {{"vpd", {{"product", "Brenik iSCSI HBA"}, {"ec_level", "A1"}}}};
    json keyword = {{"vpd",
                     {{"hba_model", 0x8242},
                      {"entries",
                       json::array({{{"tag", "PN"}, {"value", "BK-100"}, {"description", "Part Number"}},
                                    {{"tag", "RV"}, {"value", "x"}, {"description", "Checksum"}},
                                    {{"tag", "Z1"}, {"value", "42"}, {"description", "UNKNOWN tag"}}})}}}};
    apitest::on_host(iscsi_host(first, keyword), [] {
        built_tree();
        char* text = nullptr;
        std::uint32_t size = 0;
        ASSERT_EQ(is::ISCSI_GetVpd(0, &text, &size), 0u);
        // The text is built from the returned size, which therefore must not count a terminator.
        // The buffer belongs to the caller and is freed once copied.
        const std::string one(text, size);
        MORIX_FreeMem(text);
        EXPECT_EQ(one,
                  "Product Description : Brenik iSCSI HBA;Part Number         : NA;EC Level            : A1;"
                  "Manufacture ID      : NA;FRU Number          : NA;CCIN                : NA;Brand Field         : NA;");
        ASSERT_EQ(is::ISCSI_GetVpd(2, &text, &size), 0u);
        EXPECT_EQ(std::string(text, size), "Part Number:BK-100;Non Standard VPD Tag=Z1:42;");
        MORIX_FreeMem(text);
        // Two kinds of absence: an unknown device gives kNoInstance, while a device still in the
        // model whose core record was released gives NO_DEVICE_RECORD below.
        EXPECT_EQ(is::ISCSI_GetVpd(9, &text, &size), is::kNoInstance);
        // The entry without the core's record (released): a failure.
        is::ISCSI_Cleanup();
        EXPECT_EQ(is::ISCSI_GetVpd(0, &text, &size), MORIX_STATUS_NO_DEVICE_RECORD);
    });
    ISCSI_VPD_INFO_V2 list{};
    // Claims far more entries than the array holds. The printer must stop at the array's end: 30
    // entries of "D:;", 3 characters each, make 90.
    list.NumEntries = 1000;
    for (auto& e : list.Entries) {
        std::memcpy(e.Tag, "PN", 2);
        std::memcpy(e.Description, "D", 1);
    }
    char* text = nullptr;
    std::uint32_t size = 0;
    EXPECT_EQ(is::printVPD2(&list, &text, &size), 0u);
    EXPECT_EQ(size, 30u * std::strlen("D:;"));
    MORIX_FreeMem(text);
    EXPECT_EQ(is::printVPD2(nullptr, &text, &size), is::kNoInstance);
}

TEST(IscsiDiag, PingWithoutAnHbaRecordCallsNothing) {
    apitest::on_host(iscsi_host(), [] {
        built_tree();
        bksim::set_echo_target("10.0.0.9", {});
        MORIX_ISCSIIPADDR address{{10, 0, 0, 9}, 0, 0};
        EXPECT_EQ(is::ISCSI_SDDiagPing(0, 56, 0, address), 0u);
        // The journal is filtered to the ping call; an empty list shows that device 9 was refused
        // before the library was reached.
        const auto calls = journal_of([&] { EXPECT_EQ(is::ISCSI_SDDiagPing(9, 56, 0, address), is::kNoInstance); },
                                      "SDDiagPing");
        EXPECT_TRUE(calls.empty());
        address.IPAddress[3] = 8;
        EXPECT_NE(is::ISCSI_SDDiagPing(0, 56, 0, address), 0u);
    });
}

// The model is built first, so NOT_SUPPORTED can't be blamed on missing data: the is:: functions
// answer for this same device 0.
TEST(IscsiEntries, TheMorixEntriesStayStubs) {
    apitest::on_host(iscsi_host(), [] {
        built_tree();
        MORIX_ISCSI_HBA_PARAMS p;
        // The pattern makes a write of zeros visible too. A stub must leave the caller's record
        // and size as they were, which is why size starts at 7.
        std::memset(&p, 0x33, sizeof p);
        const MORIX_ISCSI_HBA_PARAMS before = p;
        EXPECT_EQ(MORIX_GetiSCSIHBAParams(0, &p), MORIX_STATUS_NOT_SUPPORTED);
        EXPECT_EQ(std::memcmp(&p, &before, sizeof p), 0);
        char* text = nullptr;
        std::uint32_t size = 7;
        EXPECT_EQ(MORIX_iSCSIGetVpd(0, &text, &size), MORIX_STATUS_NOT_SUPPORTED);
        EXPECT_EQ(text, nullptr);
        EXPECT_EQ(size, 7u);
        MORIX_ISCSI_STAT_ENTRY* table = nullptr;
        EXPECT_EQ(MORIX_GetiSCSIStatistics(0, &table, &size), MORIX_STATUS_NOT_SUPPORTED);
        EXPECT_EQ(MORIX_SDDiagPing(0, 56, 0, MORIX_ISCSIIPADDR{}), MORIX_STATUS_NOT_SUPPORTED);
    });
}

}  // namespace
