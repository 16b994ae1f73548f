// Saving a port's binding list through the failover layer's persistent store
// (the new-form store of "bkafc10" behind the legacy-layer fake, its
// scripted driver for the current lists), showing the saved bindings from a
// new process, and filling the binding list from the command line and the
// boot settings.
#include "test_storage_targetitems_store.h"
#include "test_storage_this_system.h"

#include "../../inventory/tests/discovery_port.h"
#include "../../inventory/tests/view_host.h"

#include "brenik/testing/child.h"
#include "morix/autobinding.h"
#include "morix/bindingsave.h"
#include "morix/hbaparamsinfo.h"
#include "morix/print.h"
#include "targetitems_internal.h"
#include "utils_internal.h"
#include "xml_report_internal.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using titest::Binding;
using titest::captured;
using titest::name;
using titest::Name;
using titest::occurrences;
using titest::Stored;

class BindingSave : public titest::CapturingStoreFixture {
protected:
    void SetUp() override {
        CapturingStoreFixture::SetUp();
        // Targets n = 1, 2, 3: node 50:..:n, port 51:..:n, port ID 01:02:0n.
        for (std::uint8_t n = 1; n <= 3; ++n) add_target(name(0x50, n), name(0x51, n), {1, 2, n}, n);
        // A store with one binding of a target this port does not see.
        plant({{9, name(0x50, 9), name(0x51, 9)}});
        snapshot_store();
    }
    void TearDown() override {
        morix::storage::command_line_list().free();
        FreeUsedTargetIDList();
        CapturingStoreFixture::TearDown();
    }

    // Each persistent list the device inventory writes runs depmod once.
    void expect_depmods(std::size_t count) const {
        EXPECT_EQ(commands, std::vector<std::vector<std::string>>(count, depmod()));
    }

    SDMTarget& target(unsigned n) {
        SDMTarget* t = device->DeviceTargetList.Head;
        while (--n > 0) t = t->Next;
        return *t;
    }
    int bind(unsigned n, std::uint16_t id) {
        const DISCTARGETPROPERTY& p = target(n).DiscTargetProperty;
        return AddNewEntryToTargetItemList(p.NodeWWN, p.PortWWN, p.PortID, id, 1);
    }
};

// Written: the bound targets with their IDs, one depmod, the file's mode
// kept; a new process reads the same bindings and shows them.
TEST_F(BindingSave, SavedBindingsReachTheStoreAndANewProcessShowsThem) {
    ASSERT_EQ(bind(1, 5), 0);
    ASSERT_EQ(bind(3, 7), 0);
    ASSERT_EQ(saveTargetData(device.get()), 0);
    EXPECT_EQ(captured(),
              "Configuration saved on HBA 0 (WWPN 21:00:00:1b:32:0a:0b:01). Changes have been saved to persistent "
              "storage.\nPlease reload the BKA driver module/rebuild the RAM disk for the saved configuration to take "
              "effect.\n");
    EXPECT_EQ(stored_targets(), (Stored{{5, 1}, {7, 3}}));
    expect_depmods(2);  // the LUN and the target list
    EXPECT_EQ(target(2).TargetBindingState, 1u);
    EXPECT_EQ(target(2).TargetNewMultipathControl, 0x40);
    EXPECT_EQ(target(3).DiscTargetProperty.TargetID, 7);

    FreeTargetItemList();
    zefxSetCaptureHook(nullptr);
    const brenik::testing::ChildResult shown = brenik::testing::run_in_child([this] {
        zefxSetCaptureHook([](int, const char* text) { std::fputs(text, stdout); });
        for (SDMTarget* t = device->DeviceTargetList.Head; t != nullptr; t = t->Next) t->DiscTargetProperty.TargetID = 0;
        if (retrieveTargetPersistentDataSpecificHBA(device.get()) != 0) return 1;
        bXmlOutPut = 1;
        const int xml = DisplayTargetPersistBinding(device.get());
        bXmlOutPut = 0;
        std::fflush(stdout);
        return xml;
    });
    ASSERT_EQ(shown.exit_code, 0) << shown.stderr_text;
    const std::string& out = shown.stdout_text;
    EXPECT_NE(out.find("Bind Type       Target Info               Port Name               Port ID  Target ID\n"
                       "---- ---------- ------------------------- ----------------------- -------- ---------\n"),
              std::string::npos)
        << out;
        EXPECT_NE(out.find(" 51:00:00:1b:32:0a:0c:01 01:02:01 5\n"), std::string::npos) << out;
    EXPECT_NE(out.find(" 51:00:00:1b:32:0a:0c:02 01:02:02\n"), std::string::npos) << out;
    EXPECT_NE(out.find(" 51:00:00:1b:32:0a:0c:03 01:02:03 7\n"), std::string::npos) << out;
    EXPECT_EQ(occurrences(out, "  No"), 1u) << out;
    EXPECT_EQ(occurrences(out, " Yes"), 2u) << out;
    EXPECT_EQ(occurrences(out, "<TargetBinding "), 3u) << out;
    EXPECT_NE(out.find("TargetWWPN=\"51:00:00:1b:32:0a:0c:01\" TargetPortID=\"01:02:01\" TargetID=\"5\""),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("TargetWWPN=\"51:00:00:1b:32:0a:0c:03\" TargetPortID=\"01:02:03\" TargetID=\"7\""),
              std::string::npos)
        << out;
    EXPECT_EQ(occurrences(out, "TargetID=\" \""), 1u) << out;
}

TEST_F(BindingSave, AnEmptyListMarksEveryTargetUnboundAndSavesNone) {
    ASSERT_EQ(saveTargetPersistentData(device.get()), 0);
    for (unsigned n = 1; n <= 3; ++n) {
        EXPECT_EQ(target(n).TargetBindingState, 1u);
        EXPECT_EQ(target(n).TargetNewMultipathControl, 0x40);
    }
    EXPECT_EQ(stored_targets(), Stored{});
    EXPECT_EQ(captured(), "");  // the save itself prints nothing
}

TEST_F(BindingSave, ANodeWithoutDiscoveredTargetIsNotSaved) {
    const Name node = name(0x60, 1), port = name(0x61, 1);
    const std::uint8_t pid[3] = {9, 9, 9};
    ASSERT_EQ(AddNewEntryToTargetItemList(node.data(), port.data(), pid, 4, 1), 0);
    ASSERT_EQ(bind(2, 6), 0);
    ASSERT_EQ(saveTargetPersistentData(device.get()), 0);
    EXPECT_EQ(stored_targets(), (Stored{{6, 2}}));
}

// 110 and 111 stop the save after the marks: nothing read or written.
TEST_F(BindingSave, BadIdsStopTheSaveBeforeAnyWrite) {
    const struct {
        const char* name;
        std::uint16_t first, second;
        int result;
    } cases[] = {{"duplicate", 4, 4, 110}, {"invalid", 4, 255, 111}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FreeTargetItemList();
        ASSERT_EQ(AddConfiguredTargetItemToList(target(1).DiscTargetProperty.NodeWWN,
                                                target(1).DiscTargetProperty.PortWWN,
                                                target(1).DiscTargetProperty.PortID, c.first, 0),
                  0);
        ASSERT_EQ(AddConfiguredTargetItemToList(target(2).DiscTargetProperty.NodeWWN,
                                                target(2).DiscTargetProperty.PortWWN,
                                                target(2).DiscTargetProperty.PortID, c.second, 0),
                  0);
        fake->journal.clear();
        captured().clear();
        EXPECT_EQ(saveTargetData(device.get()), c.result);
        EXPECT_EQ(captured(),
                  "Unable to save persistent binding configuration on HBA 0 (WWPN 21:00:00:1b:32:0a:0b:01)!\n");
        EXPECT_TRUE(fake->journal.empty());
        EXPECT_TRUE(store_unchanged());
        EXPECT_TRUE(commands.empty());
        EXPECT_EQ(target(3).TargetBindingState, 1u);  // the marks stay
    }
}

// The LUN records take the driver's selection bytes with bit 0x40; a LUN
// numbered past the LUN data keeps its own byte. Without persistent LUN data
// (0x20000078) the driver is not asked and no LUN changes.
TEST_F(BindingSave, LunSelectionComesFromTheDriversLunData) {
    SDMTarget& t1 = target(1);
    for (const unsigned number : {3u, 5000u}) {
        SDMLun* lun = CreateNewLun();
        lun->LunID = static_cast<std::uint16_t>(number);
        lun->LunNewData = 0x11;
        AddLunToLunList(&t1, lun);
    }
    // An entry of the driver's data for a target the port does not see.
    fake->answers[FO_CC_GET_LUN_DATA] = {
        0, 0, titest::driver_lun_answer({{name(0x50, 8), name(0x51, 8), {{3, 0x80}}},
                                         {name(0x50, 1), name(0x51, 1), {{3, 0x80}}}})};
    ASSERT_EQ(bind(1, 2), 0);

    plant_nothing();
    fake->journal.clear();
    saveTargetPersistentData(device.get());  // the inventory's write needs the module's object

    std::size_t driver_lun_reads = 0;
    for (const auto& r : fake->journal) driver_lun_reads += r.command == FO_CC_GET_LUN_DATA ? 1 : 0;
    EXPECT_EQ(driver_lun_reads, 1u);  // the device inventory's save only
    EXPECT_EQ(t1.TargetLunList.Head->LunNewData, 0x11);
    EXPECT_EQ(t1.TargetAgentFlags & 0x40, 0);

    // Now with stored bindings: the driver's current data replaces them.
    plant({{2, name(0x50, 1), name(0x51, 1)}});
    ASSERT_EQ(saveTargetPersistentData(device.get()), 0);
    EXPECT_EQ(t1.TargetAgentFlags & 0x40, 0x40);
    EXPECT_EQ(t1.TargetLunList.Head->LunNewData, 0xC0);
    EXPECT_EQ(t1.TargetLunList.Head->Next->LunNewData, 0x11);

    // Unreadable LUN data: 114, nothing written.
    commands.clear();
    fake->records[0].features |= morix::legacy::kFailoverUnavailable;
    EXPECT_EQ(saveTargetPersistentData(device.get()), 114);
    EXPECT_TRUE(commands.empty());
}

TEST_F(BindingSave, CommandLineRequestsMoveIntoTheBindingList) {
    const DISCTARGETPROPERTY& p2 = target(2).DiscTargetProperty;
    const Name other_node = name(0x60, 1), other_port = name(0x61, 1);
    const std::uint8_t pid[3] = {9, 9, 9};
    // Requests for no discovered target: 116, kept.
    ASSERT_EQ(AddTargetItemToList(other_node.data(), other_port.data(), pid, 3, 0), 0);
    EXPECT_EQ(updateBindingEntriesFromCmdLine(device.get(), 1), 116);
    ASSERT_NE(g_cmdtargetitemlist, nullptr);
    EXPECT_EQ(GetTotalTargetInTargetItemList(), 1);  // the stored binding, loaded
    FreeTargetItemList();

    // One request names target 2: both go through, the list is consumed.
    ASSERT_EQ(AddTargetItemToList(p2.NodeWWN, p2.PortWWN, p2.PortID, 8, 0), 0);
    EXPECT_EQ(updateBindingEntriesFromCmdLine(device.get(), 1), 0);
    EXPECT_EQ(g_cmdtargetitemlist, nullptr);
    ASSERT_NE(SearchTargetInTargetItemList(p2.NodeWWN, p2.PortWWN, p2.PortID, 0, 1), nullptr);
    EXPECT_EQ(SearchTargetInTargetItemList(p2.NodeWWN, p2.PortWWN, p2.PortID, 0, 1)->TargetId, 8);
    EXPECT_EQ(GetTotalTargetInTargetItemList(), 3);
    EXPECT_TRUE(store_unchanged());  // saving is the caller's step

    // A request for an ID another bound target holds: 110, the rest dropped.
    FreeTargetItemList();
    ASSERT_EQ(bind(2, 8), 0);
    const DISCTARGETPROPERTY& p3 = target(3).DiscTargetProperty;
    ASSERT_EQ(AddTargetItemToList(p3.NodeWWN, p3.PortWWN, p3.PortID, 8, 0), 0);
    EXPECT_EQ(updateBindingEntriesFromCmdLine(device.get(), 1), 110);
    EXPECT_EQ(g_cmdtargetitemlist, nullptr);
    EXPECT_EQ(updateBindingEntriesFromCmdLine(nullptr, 1), 8);
}

TEST_F(BindingSave, BootSettingsBindTheBootTargetUnderTheRecordsId) {
    HBAParamsInfo record{};
    record.EnableSelectableBoot = 1;
    std::memcpy(record.BootPortName, target(2).DiscTargetProperty.PortWWN, 8);
    record.BootTargetId = 12;

    // The port has no binding yet: 116, nothing bound.
    plant_nothing();
    EXPECT_EQ(UpdateBindingEntryWithBootSettings(device.get(), &record), 116);
    EXPECT_EQ(g_headtargetitemlist, nullptr);
    EXPECT_TRUE(commands.empty());

    plant({{4, name(0x50, 1), name(0x51, 1)}});
    EXPECT_EQ(UpdateBindingEntryWithBootSettings(device.get(), &record), 0);
    EXPECT_EQ(stored_targets(), (Stored{{4, 1}, {12, 2}}));
    expect_depmods(2);
    EXPECT_EQ(AddIDToUsedIDList(12), 110);  // recorded as used
    EXPECT_EQ(g_headtargetitemlist, nullptr);
    EXPECT_EQ(UpdateBindingEntryWithBootSettings(nullptr, &record), 8);
}

TEST_F(BindingSave, TargetIdFromThePersistentData) {
    plant({{40, name(0x50, 2), name(0x51, 2)}});
    std::uint16_t id = 0xFFFF;
    EXPECT_EQ(GetTargetIdFromFOPortSummaryPerAdapter(device.get(), &target(2), &id), 0);
    EXPECT_EQ(id, 40);
    EXPECT_EQ(GetTargetIdFromFOPortSummaryPerAdapter(device.get(), &target(3), &id), 0);
    EXPECT_EQ(id, 3);  // its discovered ID
    EXPECT_EQ(GetTargetIdFromFOPortSummaryPerAdapter(device.get(), nullptr, &id), 119);
    EXPECT_EQ(GetTargetIdFromFOPortSummaryPerAdapter(nullptr, &target(2), &id), 8);
    fake->records[0].features |= morix::legacy::kFailoverUnavailable;
    EXPECT_EQ(GetTargetIdFromFOPortSummaryPerAdapter(device.get(), &target(2), &id), 114);
    EXPECT_EQ(runDynamicUpdate(device.get(), 1), 0);
}

TEST_F(BindingSave, APortWithoutBindingsShowsOnlyTheNoBindingLine) {
    plant_nothing();
    EXPECT_EQ(retrieveTargetPersistentDataSpecificHBA(device.get()), 0);
    EXPECT_EQ(captured(),
              "No target persistent binding configuration on HBA 0 (WWPN 21:00:00:1b:32:0a:0b:01).\n");
    captured().clear();
    EXPECT_EQ(retrieveTargetPersistentDataSpecificHBA(nullptr), 8);
    EXPECT_EQ(captured(), "Adapter not found!\n");
    captured().clear();
    EXPECT_EQ(saveTargetData(nullptr), 8);
    EXPECT_EQ(captured(), "Adapter not found!\n");
}

// ---- this system's failover answers ----------------------------------------------

using thissystem::Case;
using thissystem::root_files;

class BindingSaveThisSystem : public thissystem::Host {};

std::string port_wwpn(const SDMDevice& port) { return morix::colon_wwn(port.DevicePortProperty.WWN).data(); }

std::string unable_to_save(const SDMDevice& port) {
    return "Unable to save persistent binding configuration on HBA " + std::to_string(port.DeviceNumber) + " (WWPN " +
           port_wwpn(port) + ")!";
}

std::string no_binding(const SDMDevice& port) {
    return "No target persistent binding configuration on HBA " + std::to_string(port.DeviceNumber) + " (WWPN " +
           port_wwpn(port) + ").";
}

// Every save ends in "LUN data unreadable", every display finds no binding,
// and the boot binding finds none to add to; nothing is written or run.
TEST_F(BindingSaveThisSystem, EveryCommandEndsInItsFailurePath) {
    on_host([&] {
        SDMDevice& port = vhtest::port(1);
        SDMDevice& other = vhtest::port(2);
        ASSERT_EQ(port.DeviceTargetList.Count, 3u);
        SDMTarget& first = *port.DeviceTargetList.Head;
        SDMTarget& second = *first.Next;
        SDMTarget& third = *second.Next;
        const DISCTARGETPROPERTY& p1 = first.DiscTargetProperty;
        const DISCTARGETPROPERTY& p2 = second.DiscTargetProperty;
        // The third target is bound by no case: the saves leave its ID alone.
        const std::uint16_t discovered_id = third.DiscTargetProperty.TargetID;
        const auto before = root_files();

        const Case cases[] = {
            {"saveTargetData",
             [&] {
                 EXPECT_EQ(AddNewEntryToTargetItemList(p1.NodeWWN, p1.PortWWN, p1.PortID, 5, 1), 0);
                 return saveTargetData(&port);
             },
             MORIX_BINDING_PERSIST_UNREADABLE,
             {unable_to_save(port)}},
            {"saveTargetDataOld",
             [&] {
                 EXPECT_EQ(AddNewEntryToTargetItemList(p1.NodeWWN, p1.PortWWN, p1.PortID, 5, 1), 0);
                 return saveTargetDataOld(&port);
             },
             MORIX_BINDING_PERSIST_UNREADABLE,
             {unable_to_save(port)}},
            {"command-line requests, then the save",
             [&] {
                 EXPECT_EQ(AddTargetItemToList(p2.NodeWWN, p2.PortWWN, p2.PortID, 7, 0), 0);
                 EXPECT_EQ(updateBindingEntriesFromCmdLine(&port, 1), 0);
                 EXPECT_EQ(g_cmdtargetitemlist, nullptr);
                 EXPECT_EQ(GetTotalTargetInTargetItemList(), 1);  // the load found none
                 return saveTargetData(&port);
             },
             MORIX_BINDING_PERSIST_UNREADABLE,
             {unable_to_save(port)}},
            {"retrieveTargetPersistentDataSpecificHBA",
             [&] { return retrieveTargetPersistentDataSpecificHBA(&port); },
             0,
             {no_binding(port)}},
            {"DisplayTargetPersistBinding, one port",
             [&] { return DisplayTargetPersistBinding(&port); },
             0,
             {no_binding(port)}},
            {"DisplayTargetPersistBinding, every port",
             [&] { return DisplayTargetPersistBinding(nullptr); },
             0,
             {no_binding(port), no_binding(other)}},
            {"UpdateBindingEntryWithBootSettings",
             [&] {
                 HBAParamsInfo record{};
                 record.EnableSelectableBoot = 1;
                 std::memcpy(record.BootPortName, p1.PortWWN, 8);
                 record.BootTargetId = 3;
                 const int result = UpdateBindingEntryWithBootSettings(&port, &record);
                 EXPECT_EQ(g_headtargetitemlist, nullptr);
                 EXPECT_EQ(g_UsedTargetIDList, nullptr);
                 return result;
             },
             MORIX_BINDING_NO_PERSIST_DATA,
             {}},
            {"GetTargetIdFromFOPortSummaryPerAdapter",
             [&] {
                 std::uint16_t id = 0xFFFF;
                 const int result = GetTargetIdFromFOPortSummaryPerAdapter(&port, &third, &id);
                 EXPECT_EQ(id, discovered_id);
                 return result;
             },
             MORIX_BINDING_PERSIST_UNREADABLE,
             {}},
        };
        for (const Case& c : cases) {
            run_case(c, before);
            FreeTargetItemList();
            morix::storage::command_line_list().free();
            FreeUsedTargetIDList();
        }
    });
}

}  // namespace
