// Removing persistent bindings through the failover layer's persistent store
// (the new-form store of "bkafc10" behind the legacy-layer fake): one target,
// every binding of one port, every port, and the LUN rewrite of the driver
// feature command. The store file and the runner's argument vectors are
// the observations.
#include "test_storage_targetitems_store.h"
#include "test_storage_this_system.h"

#include "../../inventory/tests/discovery_port.h"
#include "../../inventory/tests/view_host.h"

#include "morix/optionstate.h"
#include "morix/print.h"
#include "morix/unbinding.h"
#include "utils_internal.h"
#include "xml_report_internal.h"

#include <gtest/gtest.h>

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

const std::string kChanged =
    "Configuration changed on HBA 0 (WWPN 21:00:00:1b:32:0a:0b:01). Changes have been saved to persistent "
    "storage.\nYou must reload the BKA driver module/rebuild the RAM disk in order for the saved configuration to "
    "become effective.\n";

class Unbinding : public titest::CapturingStoreFixture {
protected:
    void SetUp() override {
        CapturingStoreFixture::SetUp();
        // Targets 1 to 3; target 4 shares target 1's node name.
        for (std::uint8_t n = 1; n <= 3; ++n) add_target(name(0x50, n), name(0x51, n), {1, 2, n}, n);
        add_target(name(0x50, 1), name(0x51, 4), {1, 2, 4}, 4);
        plant({{5, name(0x50, 1), name(0x51, 1)}, {6, name(0x50, 2), name(0x51, 2)}, {7, name(0x50, 1), name(0x51, 4)}});
        snapshot_store();
    }
    void TearDown() override {
        bSetFeatures = 0;
        bAllHBA = 0;
        SDMDeviceList& tools = *GetMyDeviceList();
        if (tools.Head == device.get()) tools = SDMDeviceList{};
        CapturingStoreFixture::TearDown();
    }

    // The fixture's port as the tool device list's only port.
    void list_port() {
        SDMDeviceList& tools = *GetMyDeviceList();
        ASSERT_EQ(tools.Head, nullptr);
        tools = SDMDeviceList{1, device.get(), device.get()};
    }
};

TEST_F(Unbinding, SingleTarget) {
    // No discovered target with the node name: 116.
    const Name unknown = name(0x50, 9);
    EXPECT_EQ(UnbindSingleTarget(device.get(), unknown.data()), 116);
    EXPECT_EQ(captured(), "Configuration aborted. Target 50:00:00:1b:32:0a:0c:09 is not found!\n");

    // A discovered target without a binding: 117, nothing written or run.
    plant({{6, name(0x50, 2), name(0x51, 2)}});
    snapshot_store();
    captured().clear();
    const Name third = name(0x50, 3);
    EXPECT_EQ(UnbindSingleTarget(device.get(), third.data()), 117);
    EXPECT_EQ(captured(), "Configuration aborted. Target 51:00:00:1b:32:0a:0c:03 is not persistently bound!\n");
    EXPECT_TRUE(store_unchanged());
    EXPECT_TRUE(commands.empty());
    EXPECT_EQ(g_headtargetitemlist, nullptr);
}

// Two targets share the node name: the first of the target list goes, the
// store is rewritten with the others.
TEST_F(Unbinding, SingleTargetSavesTheOtherBindings) {
    const Name first = name(0x50, 1);
    EXPECT_EQ(UnbindSingleTarget(device.get(), first.data()), 0);
    EXPECT_EQ(captured(), kChanged);
    EXPECT_EQ(stored_targets(), (Stored{{6, 2}, {7, 4}}));
    EXPECT_FALSE(commands.empty());
    EXPECT_EQ(commands, std::vector<std::vector<std::string>>(commands.size(), depmod()));
    EXPECT_EQ(g_headtargetitemlist, nullptr);
    EXPECT_EQ(UnbindSingleTarget(nullptr, first.data()), 8);
}

TEST_F(Unbinding, AllTargetsOfOnePort) {
    EXPECT_EQ(UnbindAllTargetsSpecificHBA(device.get(), 0), 0);
    EXPECT_EQ(captured(), kChanged);
    EXPECT_EQ(stored_targets(), Stored{});
    EXPECT_EQ(persist_test::read_bytes(persist_test::store_file()).find(persist_test::hex(persist_test::kPort0)),
              std::string::npos);
    EXPECT_EQ(commands, (std::vector<std::vector<std::string>>{depmod()}));

    // No entries now: 116, nothing deleted or run.
    commands.clear();
    captured().clear();
    snapshot_store();
    EXPECT_EQ(UnbindAllTargetsSpecificHBA(device.get(), 0), 116);
    EXPECT_EQ(captured(), "Configuration aborted with this HBA 0). No persistent binding data found!\n");
    EXPECT_TRUE(store_unchanged());
    EXPECT_TRUE(commands.empty());

    // Unreadable: 114.
    captured().clear();
    fake->records[0].features |= morix::legacy::kFailoverUnavailable;
    EXPECT_EQ(UnbindAllTargetsSpecificHBA(device.get(), 0), 114);
    EXPECT_EQ(captured(), "Unable to read persistent data from persistent storage!\n");
    EXPECT_EQ(UnbindAllTargetsSpecificHBA(nullptr, 0), 8);
}

TEST_F(Unbinding, AllTargetsOfAPortAmongTheEntries) {
    EXPECT_EQ(UnbindAllTargetsSingleHBA(device.get(), 0), 0);
    EXPECT_EQ(stored_targets(), Stored{});
    EXPECT_EQ(commands, (std::vector<std::vector<std::string>>{depmod()}));

    // The port's name is in none of the slots now: 116.
    captured().clear();
    commands.clear();
    EXPECT_EQ(UnbindAllTargetsSingleHBA(device.get(), 0), 116);
    EXPECT_EQ(captured(), "Configuration aborted with this HBA 0). No persistent binding data found!\n");
    EXPECT_TRUE(commands.empty());
}

// Under the feature command the driver's LUN data is stored with each
// entry's target ID; a LUN entry for an unknown target keeps its own.
TEST_F(Unbinding, FeatureCommandRewritesTheLunData) {
    bSetFeatures = 1;
    SDMLun* lun = CreateNewLun();
    lun->LunID = 2;
    AddLunToLunList(device->DeviceTargetList.Head, lun);
    fake->answers[FO_CC_GET_LUN_DATA] = {
        0, 0, titest::driver_lun_answer({{name(0x50, 2), name(0x51, 2), {{0, 0x80}, {1, 0x00}, {2, 0x80}}},
                                         {name(0x50, 8), name(0x51, 8), {{0, 0x80}}}})};
    EXPECT_EQ(UnbindAllTargetsSpecificHBA(device.get(), 0), 0);
    EXPECT_EQ(lun->LunNewData & FO_LUN_ENABLED, FO_LUN_ENABLED);

    const FoAdapterKey key = persist_test::names_of(persist_test::kNode0, persist_test::kPort0);
    auto stored = std::make_unique<TGT_LUN_DATA_LIST>();
    ASSERT_EQ(ISDFoGetLunData(device->DeviceHandle, 0, &key, stored.get(), 1), 0u);
    ASSERT_EQ(stored->EntryCount, 2);
    EXPECT_EQ(stored->DataEntry[0].PortName[7], 2);
    EXPECT_EQ(stored->DataEntry[0].TargetId, 2);  // target 2's ID
    EXPECT_EQ(stored->DataEntry[0].Data[0] & FO_LUN_ENABLED, FO_LUN_ENABLED);
    EXPECT_EQ(stored->DataEntry[0].Data[1] & FO_LUN_ENABLED, 0);
    EXPECT_EQ(stored->DataEntry[0].Data[2] & FO_LUN_ENABLED, FO_LUN_ENABLED);
    EXPECT_EQ(stored->DataEntry[1].TargetId, 0);  // no discovered target
    EXPECT_EQ(commands, std::vector<std::vector<std::string>>(commands.size(), depmod()));

    // A refused write: -1 after the success message of the delete.
    plant({{5, name(0x50, 1), name(0x51, 1)}});
    captured().clear();
    fake->answers[FO_CC_GET_LUN_DATA].status = 1;
    const int result = UnbindAllTargetsSpecificHBA(device.get(), 0);
    EXPECT_NE(result, 0);
    EXPECT_EQ(captured(), kChanged);
}

TEST_F(Unbinding, EveryPort) {
    list_port();
    // Under the feature command a successful removal prints nothing.
    bSetFeatures = 1;
    EXPECT_EQ(DeleteAllTargetPersistentBindingAllHBAs(), 0);
    EXPECT_EQ(captured(), "");
    EXPECT_EQ(stored_targets(), Stored{});

    bSetFeatures = 0;
    plant({{5, name(0x50, 1), name(0x51, 1)}});
    EXPECT_EQ(DeleteAllTargetPersistentBindingAllHBAs(), 0);
    EXPECT_EQ(captured(),
              "Configuration changed. Changes have been saved to persistent storage.\nYou must reload the BKA driver "
              "module/rebuild the RAM\ndisk in order for the saved configuration to become effective.\n");

    // Nothing left to delete: the port's failure, 117.
    captured().clear();
    EXPECT_EQ(DeleteAllTargetPersistentBindingAllHBAs(), 117);
    EXPECT_EQ(captured(), "Unable to delete existing target persistent data on this HBA 0)!\n");

    // The all-adapters unbinding: one XML header and one footer.
    plant({{5, name(0x50, 1), name(0x51, 1)}});
    captured().clear();
    bXmlOutPut = 1;
    bAllHBA = 1;
    EXPECT_EQ(UnbindAllTargetsAllHBAs(0), 0);
    EXPECT_EQ(occurrences(captured(), "<?xml"), 1u) << captured();
    EXPECT_EQ(occurrences(captured(), "</Brenik>"), 1u) << captured();
    EXPECT_EQ(occurrences(captured(), "<Status>"), 1u) << captured();
}

TEST(UnbindingWithoutPorts, EmptyDeviceList) {
    ASSERT_EQ(GetMyDeviceList()->Head, nullptr);
    EXPECT_EQ(DeleteAllTargetPersistentBindingAllHBAs(), 8);
    EXPECT_EQ(UnbindAllTargetsAllHBAs(0), 8);
    EXPECT_EQ(removeAllTargetPersistentDataSpecificHBA(nullptr), 8);
}

// ---- this system's failover answers ----------------------------------------------

using thissystem::Case;
using thissystem::root_files;

class UnbindingThisSystem : public thissystem::Host {};

// Unreadable persistent data (114), no persistent binding data (116) and
// bindings that are not there to delete (117); nothing is written or run.
TEST_F(UnbindingThisSystem, EveryCommandEndsInItsFailurePath) {
    on_host([&] {
        SDMDevice& port = vhtest::port(1);
        SDMDevice& other = vhtest::port(2);
        ASSERT_EQ(port.DeviceTargetList.Count, 3u);
        const DISCTARGETPROPERTY& first = port.DeviceTargetList.Head->DiscTargetProperty;
        const std::string unreadable = "Unable to read persistent data from persistent storage!";
        const auto before = root_files();

        const Case cases[] = {
            {"UnbindSingleTarget",
             [&] { return UnbindSingleTarget(&port, first.NodeWWN); },
             MORIX_BINDING_NOT_BOUND,
             {"Configuration aborted. Target " + std::string(morix::colon_wwn(first.PortWWN).data()) +
              " is not persistently bound!"}},
            {"UnbindAllTargetsSpecificHBA",
             [&] { return UnbindAllTargetsSpecificHBA(&port, 0); },
             MORIX_BINDING_PERSIST_UNREADABLE,
             {unreadable}},
            {"UnbindAllTargetsSingleHBA",
             [&] { return UnbindAllTargetsSingleHBA(&port, 0); },
             MORIX_BINDING_NO_PERSIST_DATA,
             {"Configuration aborted with this HBA " + std::to_string(port.DeviceNumber) +
              "). No persistent binding data found!"}},
            {"UnbindAllTargetsAllHBAs",
             [&] { return UnbindAllTargetsAllHBAs(0); },
             MORIX_BINDING_PERSIST_UNREADABLE,
             {unreadable, unreadable}},
            {"removeAllTargetPersistentDataSpecificHBA",
             [&] { return removeAllTargetPersistentDataSpecificHBA(&port); },
             MORIX_BINDING_PERSIST_UNREADABLE,
             {unreadable}},
            {"DeleteAllTargetPersistentBindingAllHBAs",
             [&] { return DeleteAllTargetPersistentBindingAllHBAs(); },
             MORIX_BINDING_NOT_BOUND,
             {unreadable, unreadable,
              "Unable to delete existing target persistent data on this HBA " + std::to_string(other.DeviceNumber) +
                  ")!"}},
        };
        for (const Case& c : cases) {
            run_case(c, before);
            EXPECT_EQ(g_headtargetitemlist, nullptr) << c.name;
        }
    });
}

}  // namespace
