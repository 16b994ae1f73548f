// Look-ups of the device database: ports by WWPN, targets by name, the
// server maker's and FCoE classifications, the adapter header and the alias
// report.
#include "adapterstatus_internal.h"
#include "morix/discovery.h"
#include "morix/print.h"
#include "morix/sdmdevice.h"
#include "morix/tuvoprefs.h"
#include "xml_report_internal.h"

#include "brenik/testing/child.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The capture hook gets no context argument, so the text it receives must go to a global. The
// tests clear it before they install the hook, otherwise counts and indexes would include earlier
// output.
std::vector<std::string> g_console;
void capture(int /*sink*/, const char* text) { g_console.emplace_back(text); }

TEST(InventoryLookups, ServerMakerAndFcoeClassification) {
    SDMDevice d;
    std::memset(&d, 0, sizeof d);
    struct Case {
        uint16_t vendor;
        uint16_t subsystem;
        uint32_t expected;
    };
    // Both IDs take part in the decision: 0x1E6B with 0x0165 gives 0 although the vendor matches,
    // and 0x0106 under vendor 0x1014 gives 0 although the subsystem is one that counts. The result
    // is a class, 1 or 2, not a plain yes or no.
    for (const Case& c : {Case{0x1E6B, 0x0106, 1}, Case{0x1E6B, 0x014B, 1}, Case{0x1E6B, 0x0170, 2},
                          Case{0x1E6B, 0x018C, 2}, Case{0x1E6B, 0x0165, 0}, Case{0x1014, 0x0106, 0}}) {
        d.DeviceChipProperty.SubVendorID = c.vendor;
        d.DeviceChipProperty.SubSystemID = c.subsystem;
        EXPECT_EQ(isULMOHBA(&d), c.expected) << std::hex << c.vendor << " " << c.subsystem;
    }
    EXPECT_EQ(isULMOHBA(nullptr), 0u);
    d.DeviceNodeProperty.InterfaceType = 4;
    EXPECT_EQ(isFCOeHBA(&d), 1u);
    d.DeviceNodeProperty.InterfaceType = 1;
    EXPECT_EQ(isFCOeHBA(&d), 0u);
    EXPECT_EQ(isFCOeHBA(nullptr), 0u);
}

TEST(InventoryLookups, PortsAndTargetsByName) {
    // CoreInitializeDevices fills lists that belong to the whole process, so the checks run in a
    // child and leave nothing behind for other tests.
    const auto result = brenik::testing::run_in_child([] {
        CoreInitializeDevices();
        const SDMDeviceList* list = GetDeviceList();
        CHILD_CHECK(list->Head != nullptr);
        for (const SDMDevice* d = list->Head; d != nullptr; d = d->Next) {
            // Pointer identity is compared, not an equal name: the look-up must return the list's
            // own record, which also requires that no two listed ports share a WWPN.
            CHILD_CHECK(FindSDMAPIAdapterByWWPN(d->DevicePortProperty.WWN) == d);
        }
        const uint8_t unknown[8] = {0x2f, 1, 2, 3, 4, 5, 6, 7};
        CHILD_CHECK(FindSDMAPIAdapterByWWPN(unknown) == nullptr);
        CHILD_CHECK(FindSDMAPIAdapterByWWPN(nullptr) == nullptr);

        // Every discovered target is found by its names, first in list order.
        int targets = 0;
        for (const SDMDevice* d = list->Head; d != nullptr; d = d->Next) {
            for (const SDMTarget* t = d->DeviceTargetList.Head; t != nullptr; t = t->Next, ++targets) {
                const DISCTARGETPROPERTY& p = t->DiscTargetProperty;
                const SDMTarget* found = FindTargetInTargetListPrim(p.NodeWWN, p.PortWWN);
                CHILD_CHECK(found != nullptr);
                // The name is compared instead of the pointer because the same target can be
                // listed under more than one port, and the look-up then returns the earlier
                // record.
                CHILD_CHECK(std::memcmp(found->DiscTargetProperty.PortWWN, p.PortWWN, 8) == 0);
                // A null node name means a match by port name alone.
                CHILD_CHECK(FindTargetInTargetListPrim(nullptr, p.PortWWN) != nullptr);
                uint8_t other_node[8];
                std::memcpy(other_node, p.NodeWWN, 8);
                // Flipping the last byte gives a node name that differs from this target's, for
                // example 0x12 becomes 0xED. The look-up may then find nothing or another target
                // that really has that node name, but must not fall back to the port name.
                other_node[7] ^= 0xFF;
                const SDMTarget* by_other = FindTargetInTargetListPrim(other_node, p.PortWWN);
                CHILD_CHECK(by_other == nullptr ||
                            std::memcmp(by_other->DiscTargetProperty.NodeWWN, other_node, 8) == 0);
            }
            // The table's targets and the port database's further entries.
            CHILD_CHECK(d->DeviceTargetList.Count <= d->DevicePortProperty.DiscPortCount);
        }
        CHILD_CHECK(targets > 0);  // the built-in fabric port reaches targets
        CHILD_CHECK(FindTargetInTargetListPrim(nullptr, unknown) == nullptr);
        return 0;
    });
    EXPECT_EQ(result.exit_code, 0) << result.stderr_text;
}

TEST(InventoryLookups, HeaderAndAliasReport) {
    SDMDevice d;
    std::memset(&d, 0, sizeof d);
    d.DeviceNumber = 3;
    d.DeviceChipProperty.PortNumber = 2;
    // The model is padded with blanks on purpose: the header below is expected with a single blank
    // between "BK2562" and "Port".
    std::strcpy(d.DeviceNodeProperty.Model, "BK2562   ");
    d.DeviceNodeProperty.InterfaceType = 1;
    const uint8_t wwpn[8] = {0x21, 0, 0, 0x1e, 0x6b, 0, 0, 0x02};
    std::memcpy(d.DevicePortProperty.WWN, wwpn, 8);
    const uint8_t id[3] = {1, 4, 0};
    std::memcpy(d.DevicePortProperty.PortID, id, 3);

    g_console.clear();
    zefxSetCaptureHook(capture);
    PrintHBAHeader(&d);
    // A null device prints nothing, so the four captured texts come from the first call alone.
    PrintHBAHeader(nullptr);
    zefxSetCaptureHook(nullptr);
    // A record without a live handle: its port index, an empty link text.
    ASSERT_EQ(g_console.size(), 4u);
    EXPECT_EQ(g_console[0], std::string(80, '-') + "\n");
    EXPECT_EQ(g_console[1], "HBA Instance 3: BK2562 Port 2 WWPN 21:00:00:1e:6b:00:00:02 PortID 01:04:00\n");
    EXPECT_EQ(g_console[2], "Link: \n");
    EXPECT_EQ(g_console[3], std::string(80, '-') + "\n");

    // The server maker's adapters carry "-S"; an FCoE function shows no WWPN.
    d.DeviceChipProperty.SubVendorID = 0x1E6B;
    // 0x1E6B with 0x0170 is a pair isULMOHBA puts in class 2, and interface type 4 is what
    // isFCOeHBA accepts. Together they add the suffix and drop the port number, WWPN and PortID
    // from the line.
    d.DeviceChipProperty.SubSystemID = 0x0170;
    d.DeviceNodeProperty.InterfaceType = 4;
    g_console.clear();
    zefxSetCaptureHook(capture);
    PrintHBAHeader(&d);
    zefxSetCaptureHook(nullptr);
    ASSERT_EQ(g_console.size(), 4u);
    EXPECT_EQ(g_console[1], "HBA Instance 3: BK2562-S\n");

    // No alias file in this library: the alias element is empty.
    InitPath();
    g_console.clear();
    zefxSetCaptureHook(capture);
    EXPECT_EQ(XML_EmitAliasInfo(&d, 1, 0), 0);
    EXPECT_EQ(XML_EmitAliasInfo(nullptr, 0, 0), 0);
    zefxSetCaptureHook(nullptr);
    const std::vector<std::string> expected_tail = {"<HBAAlias>\n", "\t\t<Alias Name=\"\" />\n", "</HBAAlias>\n",
                                                    "     </HBA> \n"};
    bool found = false;
    // The four lines are looked for at any offset, since other report text surrounds them. Adding
    // to i instead of subtracting from the size keeps the unsigned bound correct with fewer than
    // four captured texts: 0 + 4 <= 3 is false and the loop does not run.
    for (std::size_t i = 0; i + expected_tail.size() <= g_console.size(); ++i) {
        found = found || std::equal(expected_tail.begin(), expected_tail.end(), g_console.begin() + i);
    }
    EXPECT_TRUE(found);
    EXPECT_EQ(g_console.back(), "</Brenik>\n");
}

}  // namespace
