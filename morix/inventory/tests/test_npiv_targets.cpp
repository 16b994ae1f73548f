// The in-place refresh of a target and its LUNs, the OS device names after a
// device-database build, the finders of a target of one kind and the string
// appenders.
#include "os_name_double.h"
#include "scsi_target_fixture.h"

#include "seams.h"

#include "bksdm/sd_api.h"
#include "brenik/files.h"
#include "brenik/paths.h"
#include "brenik/testing/gtest_child.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace scsitest;
using bksim::kAlways;
using bksim::ScsiReply;

// The NVMe mark in TargetFlags. TargetRefresh sets it together with 0x1 and expects it to be the
// only bit left when the target is not ready.
constexpr std::uint32_t kTargetNvme = 0x800;

// The LUN records exist before the refresh and are updated where they stand, so the tests fill
// them with markers and look at which ones were replaced. Call open first, as the records are
// added to its target.
class NpivRefresh : public ScsiTargetTest {
protected:
    // LUN records for `ids` whose fields hold markers the refresh replaces.
    void add_stale_luns(std::initializer_list<std::uint16_t> ids) {
        for (const std::uint16_t id : ids) {
            SDMLun* lun = CreateNewLun();
            ASSERT_NE(lun, nullptr);
            lun->LunID = id;
            // The vendor of X characters, the sizes of 1 and the path type 5 are values the
            // simulated target does not report. One that is still there after a refresh was not
            // written.
            std::memset(lun->LunVendorId, 'X', sizeof lun->LunVendorId);
            lun->LunLastBlock = 1;
            lun->LunBlockLength = 1;
            lun->LunPathType = 5;
            ASSERT_EQ(AddLunToLunList(&target(), lun), 0u);
        }
    }
    // The index is the position in the list and not the LUN id: with a record for LUN 1 alone,
    // lun(0) is LUN 1. A position past the end throws.
    const SDMLun& lun(std::size_t i) const { return *luns().at(i); }
};

// Both cases end before a command is sent, but with different results: an empty list is a success
// with nothing to do, while a driver limit of 0 is an error.
TEST_F(NpivRefresh, NothingSentWithoutLunsOrLimit) {
    struct Case {
        const char* name;
        json driver;
        bool with_luns;
        int result;
    };
    const std::vector<Case> cases = {
        {"no LUN records", json::object(), false, 0},
        {"driver limit 0", {{"luns_per_target", 0}}, true, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        open(one_port_host(json::array({scsi_target(kTargetWwpn, {0, 1})}), c.driver));
        if (c.with_luns) add_stale_luns({0});
        // 9 here and 99 below are values that no expected outcome has, so a field or result left
        // untouched makes the test fail. The ready LUN must be reset to 0 even when nothing is
        // sent.
        target().TargetReadyLun = 9;
        int result = 99;
        const Run r = run([&] { result = QueryLunsForNPIVTarget(&device(), &target()); });
        EXPECT_EQ(result, c.result);
        EXPECT_TRUE(r.calls.empty());
        EXPECT_EQ(target().TargetReadyLun, 0);
        if (c.result == -1) {
            EXPECT_TRUE(r.logged("Debug: QueryLunsForNPIVTarget: current driver is missing supported IOCTLS.\n"));
        }
    }
    EXPECT_EQ(QueryLunsForNPIVTarget(nullptr, &target()), -1);
    EXPECT_EQ(QueryLunsForNPIVTarget(&device(), nullptr), -1);
}

TEST_F(NpivRefresh, LunsRefreshedInPlace) {
    open(one_port_host(json::array({scsi_target(kTargetWwpn, {0, 1})})));
    // Called outside run, so that whatever it sends is not among the calls compared below.
    UpdateTargetWithOEMParameters(&device(), &target());
    add_stale_luns({0, 1});
    int result = 99;
    const Run r = run([&] { result = QueryLunsForNPIVTarget(&device(), &target()); });
    EXPECT_EQ(result, 0);
    // A name gives the opcode, the inquiry page if there is one, and the LUN: 12/83@0 is an
    // INQUIRY for page 0x83 at LUN 0. Both LUNs get the same sequence, except that page 0x80, the
    // serial number, is asked at LUN 0 alone.
    EXPECT_EQ(call_names(r.calls), (std::vector<std::string>{"a0@0", "12@0", "00@0", "12/83@0", "12/80@0", "25@0",
                                                             "a0@1", "12@1", "00@1", "12/83@1", "25@1"}));
    ASSERT_EQ(lun_ids(), (std::vector<std::uint16_t>{0, 1}));
    for (const SDMLun* l : luns()) {
        // The field is compared by its length of 8, because SCSI vendor names are filled up with
        // blanks and have no terminator.
        EXPECT_EQ(std::string(l->LunVendorId, 8), "BRENIK  ");
        EXPECT_EQ(l->LunLastBlock, 0x1FFFFFu);
        EXPECT_EQ(l->LunBlockLength, 512u);
        EXPECT_EQ(l->LunWWULNSize, 8);
        EXPECT_EQ(l->LunPathType, 5u);  // kept: not a passive path
    }
    // Both LUNs are ready and the field holds 1, so the LUN handled last stays in it and not the
    // first one found.
    EXPECT_EQ(target().TargetReadyLun, 1);
    EXPECT_EQ(target().TargetSerialNumberLength, 10u);
}

// One outcome at LUN 1 with the values its record must hold afterwards. The replies are scripted
// for LUN 1 only, so LUN 0 goes on answering as the target describes it.
struct RefreshCase {
    const char* name;
    json target;
    std::vector<std::pair<std::uint8_t, ScsiReply>> lun1_scripts;  // by opcode (0x12: standard data)
    int result;
    std::string vendor;  // LUN 1's after the refresh
    std::uint64_t last_block;
    std::uint32_t path_type;
    // A 0 here means that the row does not check the field.
    std::uint16_t ready_lun;
};

TEST_F(NpivRefresh, LunOutcomesTable) {
    const std::string stale(8, 'X');
    const std::string zeros(8, '\0');
    // Differs from the marker 1 on purpose: a capacity that could not be read overwrites the old
    // value, while a refused LUN keeps it at 1.
    const std::uint64_t not_read = SDM_LUN_VALUE_UNSET;
    const json plain = scsi_target(kTargetWwpn, {0, 1});
    // A failed REPORT LUNS gives -1 and leaves the whole LUN record stale. A failure of a later
    // command still gives 0 and touches only what that command supplies, such as the vendor for
    // INQUIRY or the last block for the capacity.
    const std::vector<RefreshCase> cases = {
        {"REPORT LUNS built by probing counts as failed",
         scsi_target(kTargetWwpn, {0, 1}, {{"report_luns", false}, {"absent_lun", "not_connected"}}),
         {},
         -1,
         stale,
         1,
         5,
         0},
        {"INQUIRY fails: zeroed fields, still refreshed",
         plain,
         {{kInquiry, bksim::scsi_check_condition(5, 0x24, 0)}},
         0,
         zeros,
         0x1FFFFF,
         5,
         1},
        {"passive path",
         plain,
         {{kTestUnitReady, bksim::scsi_check_condition(2, 0x04, 0x0B)}},
         0,
         "BRENIK  ",
         0x1FFFFF,
         1,
         1},
        {"refused LUN keeps its capacity",
         plain,
         {{kTestUnitReady, bksim::scsi_check_condition(5, 0x25, 0)}},
         0,
         "BRENIK  ",
         1,
         5,
         0},
        {"capacity check condition: not read",
         plain,
         {{kReadCapacity10, bksim::scsi_check_condition(3, 0x11, 0)}},
         0,
         "BRENIK  ",
         not_read,
         5,
         1},
        {"capacity reservation conflict: not read",
         plain,
         {{kReadCapacity10, bksim::scsi_reservation_conflict()}},
         0,
         "BRENIK  ",
         not_read,
         5,
         1},
        {"REPORT LUNS busy: skipped", plain, {{kReportLuns, bksim::scsi_busy()}}, -1, stale, 1, 5, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        open(one_port_host(json::array({c.target})));
        UpdateTargetWithOEMParameters(&device(), &target());
        add_stale_luns({0, 1});
        // The replies are scripted after the setup calls above, so that these still meet a target
        // that answers normally.
        for (const auto& [opcode, reply] : c.lun1_scripts) {
            // One INQUIRY opcode serves both the standard data and the pages, so it needs the
            // script call that names which is meant. Only the standard data fails here; pages 0x80
            // and 0x83 are answered as usual.
            if (opcode == kInquiry)
                bksim::script_scsi_inquiry(kHost, kTargetWwpn, 1, bksim::kStandardInquiry, reply, kAlways);
            else
                bksim::script_scsi(kHost, kTargetWwpn, 1, opcode, reply, kAlways);
        }
        int result = 99;
        run([&] { result = QueryLunsForNPIVTarget(&device(), &target()); });
        EXPECT_EQ(result, c.result);
        const SDMLun& l1 = lun(1);
        EXPECT_EQ(std::string(l1.LunVendorId, 8), c.vendor);
        EXPECT_EQ(l1.LunLastBlock, c.last_block);
        EXPECT_EQ(l1.LunPathType, c.path_type);
        if (c.ready_lun != 0) {
            EXPECT_EQ(target().TargetReadyLun, c.ready_lun);
        }
    }
}

// The target refresh: flags, readiness, inquiry data, kind and beacon.
TEST_F(NpivRefresh, TargetRefresh) {
    open(one_port_host(json::array({scsi_target(kTargetWwpn, {0, 1}, {{"loop_id", 0x42}})})));
    EXPECT_EQ(QueryNPIVTargetInformation(nullptr, &target()), -1);
    EXPECT_EQ(QueryNPIVTargetInformation(&device(), nullptr), -1);

    // Not ready: the flags say so and nothing else is asked.
    target().TargetFlags = 0x1 | kTargetNvme;
    // Scripted for any LUN and without a limit, so the target stays not ready however often it is
    // asked. A single TEST UNIT READY at LUN 0 must be enough to give up.
    bksim::script_scsi(kHost, kTargetWwpn, bksim::kAnyLun, kTestUnitReady, bksim::scsi_check_condition(3, 0x11, 0),
                       kAlways);
    int result = 99;
    Run r = run([&] { result = QueryNPIVTargetInformation(&device(), &target()); });
    EXPECT_EQ(result, -1);
    EXPECT_EQ(call_names(r.calls), (std::vector<std::string>{"00@0"}));
    EXPECT_EQ(target().TargetFlags, kTargetNvme);
    EXPECT_EQ(target().TargetAgentFlags & 0x2, 0x2);
    EXPECT_EQ(target().TargetAbilityFlags & 0xC0000000u, 0xC0000000u);

    // Ready, an FCP target whose NVMe mark was stale.
    bksim::clear_injections();
    // Zero in both fields counts as FCP, as the finder table further down has it. The refresh is
    // expected to write TargetType 1 in place of the 0.
    target().DiscTargetProperty.PortType = 0;
    target().DiscTargetProperty.TargetType = 0;
    target().TargetFlags = 0;
    // The target has LUNs 0 and 1, but only LUN 1 gets a record. The refresh works on the records
    // it finds, so the ready LUN below is 1.
    add_stale_luns({1});
    r = run([&] { result = QueryNPIVTargetInformation(&device(), &target()); });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(target().TargetFlags, 0x1u);
    EXPECT_EQ(target().TargetLoopID, 0x42);
    EXPECT_EQ(target().DiscTargetProperty.TargetType, 1);
    EXPECT_EQ(std::string(target().TargetVendorId, 8), "BRENIK  ");
    EXPECT_EQ(target().TargetType, 0u);
    EXPECT_EQ(target().TargetWWULNOffset, 8u);
    EXPECT_EQ(std::string(lun(0).LunVendorId, 8), "BRENIK  ");
    EXPECT_EQ(target().TargetReadyLun, 1);
    // No preference file in this system: the beacon cannot be read.
    EXPECT_TRUE(r.logged("Warning: QueryNPIVTargetInformation: Unable to read persist target beacon\n")) << r.log;
}

// Removes the preference opener when the test ends.
struct PreferenceOpenerGuard {
    explicit PreferenceOpenerGuard(morix::seams::PreferenceOpener opener) {
        morix::seams::set_preference_opener(std::move(opener));
    }
    // The opener is set for the whole program, so an empty one is put back even when a failed
    // assertion leaves the test early.
    ~PreferenceOpenerGuard() { morix::seams::set_preference_opener({}); }
    // Not copyable, because the destructor of a copy would remove the opener while the test still
    // needs it.
    PreferenceOpenerGuard(const PreferenceOpenerGuard&) = delete;
    PreferenceOpenerGuard& operator=(const PreferenceOpenerGuard&) = delete;
};

TEST_F(NpivRefresh, TargetBeaconFromThePreferenceFile) {
    open(one_port_host(json::array({scsi_target(kTargetWwpn, {0})})));
    device().DeviceNumber = 3;
    const std::string path = brenik::paths::resolve("/tmp/agent.properties");
    // The key ends in the device number set above, 3, and a port name as 16 hex digits without
    // separators. Its value 1 is what TargetBeaconState must become.
    ASSERT_TRUE(brenik::files::write_atomic(path, std::string_view("node.agent.target.beacon.3.5000001e6b000001=1\n")));
    // The opener refers to path and does not copy it. The guard is declared after path and so is
    // destroyed first, which removes the opener before the string goes.
    const PreferenceOpenerGuard guard([&](const char*) { return std::fopen(path.c_str(), "r+"); });
    int result = 99;
    const Run r = run([&] { result = QueryNPIVTargetInformation(&device(), &target()); });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(target().TargetBeaconState, 1u);
    EXPECT_FALSE(r.logged("Unable to read persist target beacon")) << r.log;
}

// ---- OS device names ----

const Wwn kTableWwpn = bktest::wwn_bytes(0x50, 1);    // in the table, its 34 ids differ from 43's
const Wwn kPlainWwpn = bktest::wwn_bytes(0x50, 2);    // in the table as it is
const Wwn kSummaryWwpn = bktest::wwn_bytes(0x50, 3);  // not in the table

json names_host() {
    // Entries are counted from 0: the null entry is 0, the one with changed ids is 1 and the plain
    // one is 2, the index at which the test reads it back.
    const json table = json::array({
        // A null entry first: node-name bytes 0 and 4 zero.
        {{"wwpn", "50:00:00:1e:6b:00:00:99"}, {"wwnn", "00:11:22:33:00:55:66:77"}},
        {{"wwpn", bktest::wwn(0x50, 1)}, {"target_id", 9}, {"loop_id", 0x33}},
        bktest::wwn(0x50, 2),
    });
    return one_port_host(json::array({scsi_target(kTableWwpn, {0}, {{"target_id", 1}}),
                                      scsi_target(kPlainWwpn, {0, 1}, {{"target_id", 2}}),
                                      scsi_target(kSummaryWwpn, {0}, {{"target_id", 3}})}),
                         json::object(), {{"target_table", table}});
}

// Builds the identity from the last byte of the port name: for a name ending in 2 the node name is
// 40:..:02 and the port ID 0x010102. The target ID and the loop ID are wrong on purpose, so that a
// replaced property can be told from a kept one.
SDMTarget* hand_target(SDMDevice& device, const Wwn& wwpn, std::uint16_t stale_id) {
    SDMTarget* t = CreateNewTarget();
    DISCTARGETPROPERTY& p = t->DiscTargetProperty;
    std::copy(wwpn.begin(), wwpn.end(), p.PortWWN);
    const Wwn wwnn = bktest::wwn_bytes(0x40, wwpn[7]);
    std::copy(wwnn.begin(), wwnn.end(), p.NodeWWN);
    const std::uint32_t port_id = 0x010100 + wwpn[7];
    // The port ID is stored with its highest byte first, so 0x010102 becomes 01, 01, 02.
    p.PortID[0] = static_cast<std::uint8_t>(port_id >> 16);
    p.PortID[1] = static_cast<std::uint8_t>(port_id >> 8);
    p.PortID[2] = static_cast<std::uint8_t>(port_id);
    p.TargetID = stale_id;
    p.LoopID = 0x7777;
    AddTargetToTargetList(&device, t);
    return t;
}

// The data byte decides whether the LUN counts as configured: the test passes 0x80 for a
// configured one and 0 for one that is not. The name "stale" shows later whether it was replaced.
SDMLun* hand_lun(SDMTarget& target, std::uint16_t id, std::uint8_t data) {
    SDMLun* l = CreateNewLun();
    l->LunID = id;
    l->LunData = data;
    std::strcpy(l->LunOSDeviceName, "stale");
    AddLunToLunList(&target, l);
    return l;
}

// Each target takes the table entry with its own identity, whatever its
// list position; one the table lacks keeps its own; names are asked only
// for configured LUNs of targets whose multipath control allows it.
TEST(LunOsNames, TargetsTakeTheirOwnTableEntries) {
    bktest::use_host(names_host());
    brenik::testing::expect_in_child([] {
        CoreInitializeDevices();
        int handle = -1;
        ASSERT_EQ(SDOpenDevice(0, &handle), SD_ERR_NONE);
        SDMDevice* device = CreateNewDevice();
        device->DeviceHandle = handle;
        ASSERT_EQ(SDGetHbaDevicePortProperty(handle, 0, &device->DevicePortProperty), SD_ERR_NONE);
        ASSERT_EQ(device->DevicePortProperty.DiscTargetCount, 3);
        device->DevicePortProperty.PortID[0] ^= 0xFF;  // an identity of its own in the core list
        // The table entry as the driver reports it, read before the update, so that the refreshed
        // target can be compared as a whole and not field by field.
        DISCTARGETPROPERTY plain_entry{};
        ASSERT_EQ(SDGetDiscTargetProperty(handle, 0, 2, 0, &plain_entry), SD_ERR_NONE);

        // List order differs from the table's.
        SDMTarget* plain = hand_target(*device, kPlainWwpn, 70);
        SDMTarget* table = hand_target(*device, kTableWwpn, 71);
        SDMTarget* summary = hand_target(*device, kSummaryWwpn, 72);
        // With this value the names of the target's LUNs are not asked for. Its LUN is configured
        // with 0x80 like the one that is asked, so the target's control is what makes the
        // difference.
        table->TargetMultipathControl = 0x40;
        SDMLun* asked = hand_lun(*plain, 0, 0x80);
        SDMLun* not_configured = hand_lun(*plain, 1, 0x00);
        SDMLun* hidden = hand_lun(*table, 0, 0x80);
        ASSERT_EQ(AddDeviceToDeviceList(device), 0u);

        g_os_name = "/dev/sdq1";
        // Drops the requests recorded so far, so that the checks below see only those made by the
        // update.
        g_os_asked.clear();
        EXPECT_EQ(CoreUpdateLunOSDeviceName(), 0);

        EXPECT_EQ(std::memcmp(&plain->DiscTargetProperty, &plain_entry, sizeof plain_entry), 0);
        EXPECT_EQ(table->DiscTargetProperty.TargetID, 9);
        EXPECT_EQ(table->DiscTargetProperty.LoopID, 0x33);
        EXPECT_EQ(summary->DiscTargetProperty.TargetID, 72);
        EXPECT_EQ(summary->DiscTargetProperty.LoopID, 0x7777);
        EXPECT_STREQ(asked->LunOSDeviceName, "/dev/sdq1");
        EXPECT_STREQ(not_configured->LunOSDeviceName, "stale");
        EXPECT_STREQ(hidden->LunOSDeviceName, "stale");
        // The pair is searched for and the list is not compared as a whole, because the core list
        // can hold other devices whose LUNs are asked as well.
        const bool asked_plain_lun0 =
            std::find(g_os_asked.begin(), g_os_asked.end(), std::pair<SD_UINT16, SD_UINT16>{plain_entry.TargetID, 0}) !=
            g_os_asked.end();
        EXPECT_TRUE(asked_plain_lun0);
        for (const auto& [tid, lun] : g_os_asked) EXPECT_NE(tid, 9) << "multipath-hidden target asked";

        // A query that fails clears the name.
        g_os_name = "/dev/s";
        // The update still returns 0 when a name query fails, so a caller learns of it only from
        // the empty name.
        EXPECT_EQ(CoreUpdateLunOSDeviceName(), 0);
        EXPECT_STREQ(asked->LunOSDeviceName, "");
        RemoveAllDevicesFromDeviceList();
    });
}

// ---- finders and appenders ----

TEST(TargetFinders, KindDecidesBetweenEqualNames) {
    const Wwn node = bktest::wwn_bytes(0x40, 5);
    const Wwn port = bktest::wwn_bytes(0x50, 5);
    const Wwn other = bktest::wwn_bytes(0x50, 6);
    struct Kind {
        std::uint8_t target_type;
        std::uint8_t port_type;
        bool fcp;
        bool nvme;
    };
    // Either field names the kind; a target can be both.
    const std::vector<Kind> kinds = {
        {1, 2, true, false}, {2, 2, false, true}, {0, 0, true, false},
        {0, 1, false, true}, {1, 1, true, true},  {0, 2, false, false},
    };
    for (const Kind& k : kinds) {
        // The decoy has the same names as the wanted target and stands once after it and once
        // before it. A finder that stopped at the first matching names would fail in the second
        // order.
        for (const bool named_first : {true, false}) {
            SCOPED_TRACE(std::to_string(k.target_type) + "/" + std::to_string(k.port_type) +
                         (named_first ? " first" : ""));
            SDMDevice device{};
            SDMTarget decoy{};  // same names, the other kinds
            SDMTarget wanted{};
            SDMTarget stranger{};
            for (SDMTarget* t : {&decoy, &wanted, &stranger}) {
                std::copy(node.begin(), node.end(), t->DiscTargetProperty.NodeWWN);
                std::copy(port.begin(), port.end(), t->DiscTargetProperty.PortWWN);
            }
            // Shares the node name and the kind with the wanted target but has another port name.
            // It stands first in the list, so a finder that left out the port name would return
            // it.
            std::copy(other.begin(), other.end(), stranger.DiscTargetProperty.PortWWN);
            stranger.DiscTargetProperty.TargetType = k.target_type;
            stranger.DiscTargetProperty.PortType = k.port_type;
            wanted.DiscTargetProperty.TargetType = k.target_type;
            wanted.DiscTargetProperty.PortType = k.port_type;
            // With its target type of 0 this is the combination {0, 2}, which neither finder
            // accepts.
            decoy.DiscTargetProperty.PortType = 2;  // neither kind
            decoy.DiscTargetProperty.PortID[0] = 1;
            SDMTarget* order[] = {&stranger, named_first ? &wanted : &decoy, named_first ? &decoy : &wanted};
            for (SDMTarget* t : order) ASSERT_EQ(AddTargetToTargetList(&device, t), 0u);
            EXPECT_EQ(FindFCPTargetByWWNNAndWWPNInTargetList(&device, node.data(), port.data()),
                      k.fcp ? &wanted : nullptr);
            EXPECT_EQ(FindNVMeTargetByWWNNAndWWPNInTargetList(&device, node.data(), port.data()),
                      k.nvme ? &wanted : nullptr);
        }
    }
    SDMDevice empty{};
    EXPECT_EQ(FindFCPTargetByWWNNAndWWPNInTargetList(&empty, node.data(), port.data()), nullptr);
    EXPECT_EQ(FindNVMeTargetByWWNNAndWWPNInTargetList(nullptr, node.data(), port.data()), nullptr);
    EXPECT_EQ(FindFCPTargetByWWNNAndWWPNInTargetList(&empty, nullptr, port.data()), nullptr);
}

TEST(StringAppenders, AppendOrLeaveAlone) {
    struct Case {
        const char* name;
        const char* source;
        int count;  // -1: s_strcat
        std::string expected;
    };
    // The count limits the characters taken from the source, not the length of the result: 2 of
    // "def" gives "abcde". A count of 9 stops at the end of "de", and a null source leaves the
    // text alone.
    const std::vector<Case> cases = {
        {"whole", "def", -1, "abcdef"}, {"at most 2", "def", 2, "abcde"},  {"count above the length", "de", 9, "abcde"},
        {"count 0", "def", 0, "abc"},   {"no source", nullptr, -1, "abc"}, {"no source, counted", nullptr, 3, "abc"},
    };
    for (const auto& c : cases) {
        // Made anew for each case. The longest result has six characters and a terminator, so it
        // fits in the 16 bytes.
        char destination[16] = "abc";
        if (c.count < 0)
            s_strcat(destination, c.source);
        else
            s_strncat(destination, c.source, static_cast<std::uint32_t>(c.count));
        EXPECT_EQ(std::string(destination), c.expected) << c.name;
    }
    // With a null destination there is no text to compare; the calls only have to return.
    s_strcat(nullptr, "x");
    s_strncat(nullptr, "x", 1);
}

}  // namespace
