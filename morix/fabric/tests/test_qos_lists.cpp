// The QoS lists of virtual ports built from the adapter list: which ports and
// virtual ports they hold, the lookups over them, appending records, and the
// texts of a virtual port's settings.
#include "qos_host.h"
#include "seams.h"

#include "morix/morix_status.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

using namespace qostest;

// The port names of a list's chain, from its head.
std::vector<Wwn> chain_names(const QoSvPortList& list) {
    // Walks pNext from pHead alone, so the result shows the order and length of the chain but says
    // nothing about the pPrev links or the slot table.
    std::vector<Wwn> names;
    for (const QoSvPortEntry* r = list.pHead; r != nullptr; r = r->pNext) {
        Wwn name;
        std::memcpy(name.data(), r->WWPN, name.size());
        names.push_back(name);
    }
    return names;
}

// Reads the slot table without touching the chain, so a test can compare the two. The slot must be
// below QOS_MAX_VPORTS_PER_LIST, because nothing here checks it.
Wwn slot_name(const QoSvPortList& list, std::size_t slot) {
    Wwn name;
    std::memcpy(name.data(), list.vPortWWPN[slot], name.size());
    return name;
}

// Eight zero bytes, which is what a slot that took no name is expected to hold after a build.
constexpr Wwn kZeroName{};

using QoSLists = QoSHost;

TEST(QoSCapability, TheTwentySixDevicesAndNoOthers) {
    // Dropping one of these IDs from IsQoSSupportedDevice fails here. A newly accepted ID goes
    // unnoticed unless it is among the refused ones below, so a new device has to be added to this
    // table by hand.
    const std::uint16_t capable[] = {0x2532, 0x8001, 0x2031, 0x8031, 0x8041, 0x8044, 0x2071, 0x2171, 0x2271,
                                     0x2371, 0x2871, 0x2971, 0x2061, 0x2261, 0x2722, 0x2081, 0x2181, 0x2281,
                                     0x2381, 0x2089, 0x2189, 0x2289, 0x2389, 0x2881, 0x2889, 0x2989};
    for (const std::uint16_t id : capable) EXPECT_EQ(IsQoSSupportedDevice(id), 1u) << std::hex << id;
    // The refused IDs include near misses such as 0x2533, one above the accepted 0x2532, and both
    // ends of the 16-bit range.
    for (const std::uint16_t id : {0x0000, 0x2432, 0x2533, 0x2831, 0x2981, 0x2A61, 0x8021, 0x8831, 0xFFFF})
        EXPECT_EQ(IsQoSSupportedDevice(static_cast<std::uint16_t>(id)), 0u) << std::hex << id;
    // The limit is 15 without a device and for an arbitrary instance number alike, so the answer
    // does not hinge on finding an adapter.
    EXPECT_EQ(GetDeviceMaxVportsSupportQOS(nullptr), 15u);
    EXPECT_EQ(GetMaxVportsSupportQOS(12345), 15u);
}

TEST(QoSUpdateStatus, OneAtLoadThenAsStored) {
    // Holds as long as no earlier test in the same process has stored another value, since the
    // flag is a global. The last store below puts 1 back, which keeps a repeated run passing.
    EXPECT_EQ(GetUpdateQoSListStatus(), 1u);
    SetUpdateQoSListStatus(0);
    EXPECT_EQ(GetUpdateQoSListStatus(), 0u);
    EXPECT_EQ(g_UpdateQoSList, 0u);
    SetUpdateQoSListStatus(1);
    EXPECT_EQ(GetUpdateQoSListStatus(), 1u);
}

TEST_F(QoSLists, ThreeVirtualPortsInSlotOrder) {
    // The slots are given as 9, 2, 5, so a chain built in the order of the input would fail the
    // check for 2, 5, 9 below.
    add_port({.number = 1,
              .vports = {{.slot = 9, .id = 9, .type = 0, .value = 5},
                         {.slot = 2, .id = 2, .value = 30, .lock = 1},
                         {.slot = 5, .id = 5, .value = 20, .enable = 0}},
              .type = 0,
              .value = 3});
    ASSERT_EQ(InitializeQoSList(), 0u);
    EXPECT_EQ(QoSListInitialized, 1u);
    ASSERT_EQ(masterList.portCount, 1);
    const QoSvPortList& list = *masterList.index[0];
    EXPECT_EQ(list.NumOfVirtualPorts, 3);
    EXPECT_EQ(chain_names(list), (std::vector<Wwn>{vport_wwpn(1, 2), vport_wwpn(1, 5), vport_wwpn(1, 9)}));
    // Walks the whole slot table, not just the used slots: the name of slot N must sit at index N,
    // and the other 123 of the 126 slots must stay zero.
    for (std::size_t slot = 0; slot < QOS_MAX_VPORTS_PER_LIST; ++slot) {
        const bool used = slot == 2 || slot == 5 || slot == 9;
        EXPECT_EQ(slot_name(list, slot), used ? vport_wwpn(1, static_cast<std::uint8_t>(slot)) : kZeroName) << slot;
    }
    EXPECT_EQ(0, std::memcmp(list.WWPN, physical_wwpn(1).data(), 8));
    EXPECT_EQ(list.PhysicalPort, 1u);
    // The list keeps the physical port's own type and value, 0 and 3, which differ from those of
    // its virtual ports, so a mix-up of the two levels would show.
    EXPECT_EQ(list.QoSType, 0);
    EXPECT_EQ(list.QoSVal, 3);
    EXPECT_EQ(list.QoSBwType, 0);

    // The records carry their entries' settings; the chain links both ways.
    const QoSvPortEntry& second = *list.pHead->pNext;
    // The second record is slot 5. Its type 1 differs from the port's type 0, so a record must not
    // take over the type of its list.
    EXPECT_EQ(second.vPortId, 5);
    EXPECT_EQ(second.QoSType, 1);
    EXPECT_EQ(second.QoSVal, 20);
    EXPECT_EQ(second.QoSSettingEnable, 0);
    EXPECT_EQ(second.QoSBwType, 0);
    EXPECT_EQ(second.PortSpeed, 16u);
    EXPECT_EQ(second.Instance, 105u);
    EXPECT_EQ(second.PhysicalPort, 1u);
    EXPECT_EQ(list.pHead->QoSSettingLock, 1);
    EXPECT_EQ(list.pHead->pPrev, nullptr);
    EXPECT_EQ(second.pPrev, list.pHead);
    // With three records the one after the second is the last, so pTail and the forward chain have
    // to meet here.
    EXPECT_EQ(list.pTail, second.pNext);
    EXPECT_EQ(list.pTail->pNext, nullptr);
}

TEST_F(QoSLists, Lookups) {
    add_port({.number = 1, .vports = {{.slot = 0, .id = 0}, {.slot = 1, .id = 1}}});
    // Slots 3, 4 and 6 leave a gap and do not start at 0, so a slot number and a position in the
    // chain cannot be confused in the checks below.
    add_port({.number = 2, .vports = {{.slot = 3, .id = 3}, {.slot = 4, .id = 4}, {.slot = 6, .id = 6}}});
    ASSERT_EQ(InitializeQoSList(), 0u);
    ASSERT_EQ(masterList.portCount, 2);
    QoSvPortList* second = masterList.index[1];

    const Wwn third = vport_wwpn(2, 6);
    // The index is the position in the port's own chain, not its slot and not a count over both
    // lists: slot 6 is the third record after slots 3 and 4, which gives 2.
    EXPECT_EQ(GetVirtualPortIndex(third.data()), 2u);
    EXPECT_EQ(GetVirtualPortIndex(vport_wwpn(1, 0).data()), 0u);
    EXPECT_EQ(GetVirtualPortListIndex(third.data()), 1u);
    EXPECT_EQ(GetVirtualPortList(third.data()), second);
    EXPECT_EQ(GetVirtualPort(third.data()), second->pTail);
    // Physical names are matched against the lists, virtual names against the records. Each lookup
    // refuses the other kind of name, as the checks further down show.
    EXPECT_EQ(GetPhysicalPortList(physical_wwpn(2).data()), second);

    // Port 3 was not added. The index lookups report this as QOS_NOT_FOUND and not as 0, because 0
    // is a valid index.
    const Wwn nobody = vport_wwpn(3, 1);
    EXPECT_EQ(GetVirtualPortListIndex(nobody.data()), QOS_NOT_FOUND);
    EXPECT_EQ(GetVirtualPortIndex(nobody.data()), QOS_NOT_FOUND);
    EXPECT_EQ(GetVirtualPortList(nobody.data()), nullptr);
    EXPECT_EQ(GetVirtualPort(nobody.data()), nullptr);
    EXPECT_EQ(GetVirtualPort(physical_wwpn(1).data()), nullptr) << "a physical port is no record";
    EXPECT_EQ(GetPhysicalPortList(vport_wwpn(1, 0).data()), nullptr);
    EXPECT_EQ(GetVirtualPortListIndex(nullptr), QOS_NOT_FOUND);
    EXPECT_EQ(GetVirtualPort(nullptr), nullptr);
    EXPECT_EQ(GetPhysicalPortList(nullptr), nullptr);

    EXPECT_EQ(IsVirtualListValid(second), 1u);
    EXPECT_EQ(IsVirtualPortValid(second->pHead), 1u);
    // The copies have the same contents as the originals but other addresses. Validity therefore
    // means being one of the objects held by masterList, not looking like one.
    QoSvPortList list_copy = *second;
    QoSvPortEntry record_copy = *second->pHead;
    EXPECT_EQ(IsVirtualListValid(&list_copy), 0u);
    EXPECT_EQ(IsVirtualPortValid(&record_copy), 0u);
    EXPECT_EQ(IsVirtualListValid(nullptr), 0u);
    EXPECT_EQ(IsVirtualPortValid(nullptr), 0u);

    // The list whose slot numbered by the id holds the record's name.
    EXPECT_EQ(FindTargetVirtualList(second->pHead), 1u);
    // The tail of the first list is slot 1 with ID 1, so the search ends at list 0. The result is
    // a list index, and 0 means found.
    EXPECT_EQ(FindTargetVirtualList(masterList.index[0]->pTail), 0u);
    record_copy.vPortId = 4;  // slot 4 holds another name
    EXPECT_EQ(FindTargetVirtualList(&record_copy), QOS_NOT_FOUND);
    // Slot 125 is the last one and is empty, so its name does not match. From 126 on the ID lies
    // past the slot table and must be refused before it is used as an index.
    for (const std::uint16_t id : {125, 126, 127, 0xFFFF}) {
        record_copy.vPortId = id;
        EXPECT_EQ(FindTargetVirtualList(&record_copy), QOS_NOT_FOUND) << id;
    }
    EXPECT_EQ(FindTargetVirtualList(nullptr), QOS_NOT_FOUND);

    // An empty slot counted in portCount is passed over.
    QoSvPortList* first = masterList.index[0];
    masterList.index[0] = nullptr;
    EXPECT_EQ(GetVirtualPortListIndex(third.data()), 1u);
    EXPECT_EQ(GetVirtualPort(vport_wwpn(1, 0).data()), nullptr);
    // The pointer goes back before FreeQoSList runs, which could not reach the first list through
    // an empty slot.
    masterList.index[0] = first;

    // After this call second and first point at released lists, so the checks below go through
    // masterList and through names held in local copies.
    FreeQoSList();
    EXPECT_EQ(masterList.portCount, 0);
    EXPECT_EQ(QoSListInitialized, 0u);
    EXPECT_EQ(masterList.index[1], nullptr);
    EXPECT_EQ(GetVirtualPort(third.data()), nullptr);
}

TEST_F(QoSLists, UnsetPortNamesAreSkipped) {
    // These are the characters '0', byte value 0x30, and so a different form of unset name from
    // the eight zero bytes below.
    const Wwn zero_characters{'0', '0', '0', '0', '0', '0', '0', '0'};
    const Wwn zero_bytes{};
    const Wwn ff_bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    struct Case {
        const char* what;
        Wwn bytes;
        bool counted;
    };
    // A name counts as unset only if all eight bytes match one of the three forms. The last three
    // rows change one byte each, at the end or at the start, so a test of just part of the name
    // would fail.
    const Case cases[] = {
        {"eight '0' characters", zero_characters, false},
        {"eight 0x00 bytes", zero_bytes, false},
        {"eight 0xFF bytes", ff_bytes, false},
        {"'0' characters but one", {'0', '0', '0', '0', '0', '0', '0', '1'}, true},
        {"0x00 bytes but one", {0, 0, 0, 0, 0, 0, 0, 1}, true},
        {"0xFF bytes but one", {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case adds port 1 and its virtual port anew, so whatever the case before left behind
        // has to go first.
        reset();
        // The name is listed as a capable virtual port, so only its form decides.
        AdapterListEntry vport = entry_of(c.bytes, kCapable, ADAPTER_INTERFACE_VIRTUAL);
        // The ID matches the raw slot 4 used below, so a mismatch between ID and slot cannot be
        // the reason for a name being skipped.
        vport.vPortId = 4;
        ASSERT_EQ(AddNewAdapterToAdapterList(&vport), 0);
        add_port({.number = 1, .raw_slots = {{4, c.bytes}}});
        ASSERT_EQ(InitializeQoSList(), 0u);
        const QoSvPortList& list = *masterList.index[0];
        // Count and slot have to agree: a skipped name is not copied into the slot table either,
        // so even the '0' characters leave slot 4 at zero bytes.
        EXPECT_EQ(list.NumOfVirtualPorts, c.counted ? 1 : 0);
        EXPECT_EQ(slot_name(list, 4), c.counted ? c.bytes : kZeroName);
    }
}

TEST_F(QoSLists, MissingOrIncapableVirtualPortsFillOnlyTheirSlot) {
    // Slot 1 has no entry in the adapter list and slot 2 has an entry with an incapable device.
    // Both names are still set on the port itself.
    add_port({.number = 1,
              .vports = {{.slot = 1, .id = 1, .listed = false},
                         {.slot = 2, .id = 2, .device = kIncapable},
                         {.slot = 3, .id = 3}}});
    ASSERT_EQ(InitializeQoSList(), 0u);
    const QoSvPortList& list = *masterList.index[0];
    // The chain and the slot table differ on purpose here. Code that needs a record must go
    // through the chain, since a name in a slot does not prove that a record exists.
    EXPECT_EQ(chain_names(list), std::vector<Wwn>{vport_wwpn(1, 3)});
    EXPECT_EQ(slot_name(list, 1), vport_wwpn(1, 1));
    EXPECT_EQ(slot_name(list, 2), vport_wwpn(1, 2));
    EXPECT_EQ(slot_name(list, 3), vport_wwpn(1, 3));
}

TEST_F(QoSLists, OnlyCapablePhysicalPortsGetAList) {
    // Each of the first three ports breaks one condition: the device ID of port 1, the interface
    // of port 2 and that of port 3. A capable device alone is not enough.
    add_port({.number = 1, .device = kIncapable, .vports = {{.slot = 1}}});
    add_port({.number = 2, .interface = ADAPTER_INTERFACE_FCOE});
    add_port({.number = 3, .interface = ADAPTER_INTERFACE_VIRTUAL});
    add_port({.number = 4, .device = 0x2889});
    ASSERT_EQ(InitializeQoSList(), 0u);
    ASSERT_EQ(masterList.portCount, 1);
    // Lists are packed without gaps: the fourth port takes index 0, so an index in masterList does
    // not follow from the port number.
    EXPECT_EQ(GetPhysicalPortList(physical_wwpn(4).data()), masterList.index[0]);
}

TEST_F(QoSLists, AnEmptyAdapterListBuildsNothing) {
    enable_tool_log();
    // An empty adapter list is no error, so the result is 0 as for a successful build. The
    // difference shows in QoSListInitialized, which stays 0.
    ASSERT_EQ(InitializeQoSList(), 0u);
    EXPECT_EQ(QoSListInitialized, 0u);
    EXPECT_EQ(masterList.portCount, 0);
    EXPECT_TRUE(logged("InitializeQoSList: Exit. Adapter List is empty!"));
}

TEST_F(QoSLists, SixtyFiveCapablePortsGiveSixtyFourLists) {
    enable_tool_log();
    // One port more than masterList has room for. Running over the limit does not fail the build;
    // the surplus port is left out and logged.
    for (std::uint8_t n = 1; n <= 65; ++n) add_port({.number = n, .vports = {{.slot = 0, .id = 0}}});
    ASSERT_EQ(InitializeQoSList(), 0u);
    EXPECT_EQ(QoSListInitialized, 1u);
    EXPECT_EQ(masterList.portCount, QOS_MAX_PORT_LISTS);
    for (std::uint8_t n = 1; n <= 64; ++n) {
        // Stops the test at the first empty slot. The lists also have to follow the order of the
        // adapter list, with port n at index n - 1.
        ASSERT_NE(masterList.index[n - 1], nullptr);
        EXPECT_EQ(GetPhysicalPortList(physical_wwpn(n).data()), masterList.index[n - 1]);
    }
    EXPECT_EQ(GetPhysicalPortList(physical_wwpn(65).data()), nullptr);
    // The virtual port of the port left out must be unknown too, since its record would have had
    // no list to go into.
    EXPECT_EQ(GetVirtualPort(vport_wwpn(65, 0).data()), nullptr);
    EXPECT_TRUE(logged("No list for physical port " + std::string(GetWwpn(physical_wwpn(65).data()))));
}

TEST_F(QoSLists, TheHundredTwentySeventhRecordIsRefused) {
    enable_tool_log();
    QoSvPortEntry portTemplate{};
    portTemplate.QoSType = 0;
    ASSERT_EQ(CreateVirtualPortList(0, &portTemplate, nullptr), 0u);
    // The list is made directly and not by InitializeQoSList, so the test counts it itself. A
    // lookup that stops at portCount would otherwise not reach it and would miss any name.
    masterList.portCount = 1;
    QoSvPortEntry record{};
    for (int n = 0; n < QOS_MAX_VPORTS_PER_LIST; ++n) {
        const Wwn name = vport_wwpn(1, static_cast<std::uint8_t>(n));
        // The same local record is refilled for each append. This works only because the list
        // stores a copy; linking the caller's record would chain it to itself.
        std::memcpy(record.WWPN, name.data(), name.size());
        ASSERT_EQ(AddVirtualPortToVirtualList(0, &record), 0u) << n;
    }
    const Wwn extra = vport_wwpn(2, 0);
    std::memcpy(record.WWPN, extra.data(), extra.size());
    // A full list has its own code, apart from MORIX_QOS_PORT_NOT_ADDED, which covers missing
    // arguments, missing lists and failed allocations in the next test.
    EXPECT_EQ(AddVirtualPortToVirtualList(0, &record), static_cast<std::uint32_t>(MORIX_QOS_CHAIN_FULL));
    EXPECT_TRUE(logged("AddNodeToPortList: Can't handle more than 126 virtual ports"));
    const QoSvPortList& list = *masterList.index[0];
    // The refused append must leave the count, the chain length and the last record, number 125
    // counted from 0, as they were.
    EXPECT_EQ(list.NumOfVirtualPorts, 126);
    EXPECT_EQ(chain_names(list).size(), 126u);
    EXPECT_EQ(chain_names(list).back(), vport_wwpn(1, 125));
    EXPECT_EQ(GetVirtualPort(extra.data()), nullptr);
}

TEST_F(QoSLists, RefusedBuildsAndAppends) {
    QoSvPortEntry portTemplate{};
    QoSvPortEntry record{};
    // A missing template has its own code. The other refusals below share
    // MORIX_QOS_LIST_NOT_CREATED, so that code alone does not tell the causes apart.
    EXPECT_EQ(CreateVirtualPortList(0, nullptr, nullptr), static_cast<std::uint32_t>(MORIX_QOS_NO_TEMPLATE));
    EXPECT_EQ(masterList.index[0], nullptr);
    // QOS_MAX_PORT_LISTS is the first index past the end, so this catches a bound that is off by
    // one.
    EXPECT_EQ(CreateVirtualPortList(QOS_MAX_PORT_LISTS, &portTemplate, nullptr),
              static_cast<std::uint32_t>(MORIX_QOS_LIST_NOT_CREATED));
    morix::seams::fail_nth_allocation(1);
    EXPECT_EQ(CreateVirtualPortList(0, &portTemplate, nullptr), static_cast<std::uint32_t>(MORIX_QOS_LIST_NOT_CREATED));
    EXPECT_EQ(masterList.index[0], nullptr);

    // The same slot can be filled after the failed allocation, so the failure must not have left a
    // half-made list there.
    ASSERT_EQ(CreateVirtualPortList(0, &portTemplate, nullptr), 0u);
    QoSvPortList* made = masterList.index[0];
    EXPECT_EQ(CreateVirtualPortList(0, &portTemplate, nullptr), static_cast<std::uint32_t>(MORIX_QOS_LIST_NOT_CREATED))
        << "a slot holding a list is not written again";
    EXPECT_EQ(masterList.index[0], made);

    const auto not_added = static_cast<std::uint32_t>(MORIX_QOS_PORT_NOT_ADDED);
    EXPECT_EQ(AddVirtualPortToVirtualList(0, nullptr), not_added);
    // Slot 1 is in range but holds no list, unlike the next call, whose index is out of range.
    EXPECT_EQ(AddVirtualPortToVirtualList(1, &record), not_added);
    EXPECT_EQ(AddVirtualPortToVirtualList(QOS_MAX_PORT_LISTS, &record), not_added);
    morix::seams::fail_nth_allocation(1);
    EXPECT_EQ(AddVirtualPortToVirtualList(0, &record), not_added);
    // The failed allocation must not be counted, or NumOfVirtualPorts and the chain would drift
    // apart.
    EXPECT_EQ(made->NumOfVirtualPorts, 0);
    EXPECT_EQ(AddNodeToPortList(nullptr, &record), not_added);
    EXPECT_EQ(AddNodeToPortList(made, nullptr), not_added);

    QoSvPortEntry* out = nullptr;
    morix::seams::fail_nth_allocation(1);
    // InitPort and InitPortList answer 0 when the allocation fails and when there is no place for
    // the result. For the calls above 0 means success, so the two conventions must not be mixed.
    EXPECT_EQ(InitPort(&out), 0u);
    QoSvPortList* list_out = nullptr;
    morix::seams::fail_nth_allocation(1);
    EXPECT_EQ(InitPortList(&list_out), 0u);
    EXPECT_EQ(InitPort(nullptr), 0u);
    EXPECT_EQ(InitPortList(nullptr), 0u);
}

TEST_F(QoSLists, ARecordOfABandwidthListSetsTheBudget) {
    add_port({.number = 1,
              .vports = {{.slot = 0, .id = 0, .value = 30, .lock = 1}, {.slot = 1, .id = 1, .value = 20, .enable = 0}},
              .type = 1});
    ASSERT_EQ(InitializeQoSList(), 0u);
    const QoSvPortList& list = *masterList.index[0];
    EXPECT_EQ(list.MaxPercentageBW, 100);
    // 100 less 30 and 20 leaves 50: the locked share and the disabled one both count against the
    // budget.
    EXPECT_EQ(list.MaxRemainingPercentageBW, 50);

    // A priority list's budget is left alone.
    reset();
    add_port({.number = 1, .vports = {{.slot = 0, .value = 30, .lock = 1}}, .type = 0});
    ASSERT_EQ(InitializeQoSList(), 0u);
    // With type 0 the value 30 is no share of bandwidth, so there is no budget to set and the
    // field keeps its 0.
    EXPECT_EQ(masterList.index[0]->MaxPercentageBW, 0);
}

TEST_F(QoSLists, ThePrintedListGoesToTheLogOnly) {
    enable_tool_log();
    add_port({.number = 1, .vports = {{.slot = 7, .id = 7}}});
    add_port({.number = 2});
    ASSERT_EQ(InitializeQoSList(), 0u);
    // The capture has to surround the call itself. Its result is empty because the text is looked
    // up in the log afterwards.
    EXPECT_TRUE(console_of([] { PrintQoSList(); }).empty());
    EXPECT_TRUE(logged("PrintQoSList: portCount=2"));
    EXPECT_TRUE(logged("vPort " + std::string(GetWwpn(vport_wwpn(1, 7).data())) + " vPortId=7"));
    // The number in brackets is the index in masterList, so physical port 2 appears as [1]. A list
    // without records still gets a line.
    EXPECT_TRUE(logged("PrintQoSList: [1] No vPorts"));
}

// ---- texts -----------------------------------------------------------------

TEST(QoSTexts, PortNames) {
    // A null name gives an empty text and not a null pointer, so the result can be passed on as a
    // string.
    EXPECT_STREQ(GetWwpn(nullptr), "");
    const Wwn name{0x21, 0x00, 0x00, 0x1e, 0x6b, 0xAB, 0xcd, 0x0f};
    // Each byte becomes two lower-case digits with leading zeros: 0xAB gives ab and 0x0f gives 0f.
    EXPECT_STREQ(GetWwpn(name.data()), "21:00:00:1e:6b:ab:cd:0f");
    EXPECT_STREQ(GetWwpn(nullptr), "") << "the buffer is emptied";

    const auto console = console_of([&] {
        PrintWwpn(name.data());
        PrintWwpn(nullptr);
    });
    // The null name prints no line at all, not even an empty one.
    EXPECT_EQ(console, std::vector<std::string>{"21:00:00:1e:6b:ab:cd:0f"});

    // Each thread writes its own text.
    const Wwn other{1, 2, 3, 4, 5, 6, 7, 8};
    const char* mine = GetWwpn(name.data());
    std::string theirs;
    // The text is copied into theirs while the thread still runs, as its buffer may end with it.
    // Joining first keeps the comparison free of a race.
    std::thread([&] { theirs = GetWwpn(other.data()); }).join();
    EXPECT_EQ(theirs, "01:02:03:04:05:06:07:08");
    // The pointer was taken before the other thread ran. With a buffer shared between threads it
    // would now show that thread's name.
    EXPECT_STREQ(mine, "21:00:00:1e:6b:ab:cd:0f");
}

TEST(QoSTexts, ValueTexts) {
    using Text = const char* (*)(const QoSvPortEntry*);
    // Each row sets the field its function reads and leaves the others 0. Levels have names just
    // for 5, 3 and 1, while lock and enable take any nonzero value as set.
    struct Case {
        Text text;
        std::uint16_t QoSVal, QoSType, QoSBwType, lock, enable;
        const char* expected;
    };
    const Case cases[] = {
        {PrintQoSType, 0, 1, 0, 0, 0, "[BW]"},
        {PrintQoSType, 0, 2, 0, 0, 0, "[BW]"},
        {PrintQoSType, 0, 0, 0, 0, 0, "[Priority]"},
        {PrintQoSType, 0, 3, 0, 0, 0, "[Unspecified]"},
        {PrintBwType, 0, 0, 1, 0, 0, "[Percent]"},
        {PrintBwType, 0, 0, 2, 0, 0, "[Rate]"},
        {PrintBwType, 0, 0, 0, 0, 0, "[Unspecified]"},
        {PrintPriorityLevel, 5, 0, 0, 0, 0, "[High]"},
        {PrintPriorityLevel, 3, 0, 0, 0, 0, "[Medium]"},
        {PrintPriorityLevel, 1, 0, 0, 0, 0, "[Low]"},
        {PrintPriorityLevel, 4, 0, 0, 0, 0, "[Unspecified]"},
        {PrintLock, 0, 0, 0, 1, 0, "[QoSSettingLock]"},
        {PrintLock, 0, 0, 0, 7, 0, "[QoSSettingLock]"},
        {PrintLock, 0, 0, 0, 0, 0, "[Unlocked]"},
        {PrintEnable, 0, 0, 0, 0, 1, "[QoSSettingEnable]"},
        {PrintEnable, 0, 0, 0, 0, 2, "[QoSSettingEnable]"},
        {PrintEnable, 0, 0, 0, 0, 0, "[Diabled]"},
    };
    for (const Case& c : cases) {
        QoSvPortEntry r{};
        r.QoSVal = static_cast<std::int16_t>(c.QoSVal);
        r.QoSType = c.QoSType;
        r.QoSBwType = c.QoSBwType;
        r.QoSSettingLock = c.lock;
        r.QoSSettingEnable = c.enable;
        EXPECT_STREQ(c.text(&r), c.expected) << c.expected;
    }
    // A missing record reads like an unnamed value for the first three functions, but gives
    // [Unknown] for lock and enable, where 0 already has a text of its own.
    EXPECT_STREQ(PrintQoSType(nullptr), "[Unspecified]");
    EXPECT_STREQ(PrintBwType(nullptr), "[Unspecified]");
    EXPECT_STREQ(PrintPriorityLevel(nullptr), "[Unspecified]");
    EXPECT_STREQ(PrintLock(nullptr), "[Unknown]");
    EXPECT_STREQ(PrintEnable(nullptr), "[Unknown]");
}

// The value 254 does not fit a signed char, hence the explicit cast. It yields the same byte
// whether char is signed or not.
std::string bar(std::size_t blocks) { return std::string(blocks, static_cast<char>(254)); }

TEST(QoSTexts, SummaryLines) {
    struct Case {
        const char* what;
        std::uint16_t type, bw_type;
        std::int16_t value;
        std::uint16_t lock, enable;
        std::string expected;
    };
    // The bar has one block for each two units of QoSVal, rounded up: 25 gives 13, 7 gives 4 and 0
    // gives none. It follows the value even where the bandwidth type has no name. Priority lines
    // leave out the lock, and types other than 0 and 1 give a single blank, although PrintQoSType
    // names type 2.
    const Case cases[] = {
        {"bandwidth in percent", 1, 1, 25, 0, 1,
         " [BW] [Percent] [25%] [QoSSettingEnable] [Unlocked]\n    " + bar(13)},
        {"bandwidth as a rate", 1, 2, 50, 1, 0, " [BW] [Rate] [7.01 Gbps] [Diabled] [QoSSettingLock]\n    " + bar(25)},
        {"bandwidth of no type", 1, 0, 7, 0, 1, " [BW] [Unspecified] [X] [QoSSettingEnable] [Unlocked]\n    " + bar(4)},
        {"no share, no bar", 1, 1, 0, 0, 1, " [BW] [Percent] [0%] [QoSSettingEnable] [Unlocked]\n    "},
        {"a priority level", 0, 0, 5, 1, 1, " [Priority] [High] [QoSSettingEnable]"},
        {"a level of no name", 0, 0, 4, 0, 0, " [Priority] [Unspecified] [Diabled]"},
        {"type 2", 2, 1, 25, 0, 1, " "},
        {"type 7", 7, 1, 25, 0, 1, " "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QoSvPortEntry r{};
        r.QoSType = c.type;
        r.QoSBwType = c.bw_type;
        r.QoSVal = c.value;
        r.QoSSettingLock = c.lock;
        r.QoSSettingEnable = c.enable;
        // The rate row needs a speed: 50 on a port of speed 16 is expected as 7.01 Gbps.
        r.PortSpeed = 16;
        EXPECT_EQ(std::string(GetVirtualPortStr(&r)), c.expected);
    }
    EXPECT_STREQ(GetVirtualPortStr(nullptr), " ");

    // A share too large for the buffer loses the end of its bar.
    QoSvPortEntry huge{};
    huge.QoSType = 1;
    huge.QoSBwType = 1;
    huge.QoSVal = 32767;
    const std::string text = GetVirtualPortStr(&huge);
    const std::string head = " [BW] [Percent] [32767%] [Diabled] [Unlocked]\n    ";
    // The head is 50 characters long, so 205 blocks remain of the 16384 that 32767 would ask for.
    // The text stops at 255 characters and the settings in front stay whole.
    EXPECT_EQ(text, head + bar(255 - head.size()));
}

}  // namespace
