// The converged-adapter reports: virtual port element by format, virtual
// fabric wrapper, DCBX and ETS settings by chip type, the general FCoE
// information by port kind, FCoE link counters for port and target entries,
// the primary FCF VLAN with and without device, and the Glenwick state.
#include "morix/xml_converged.h"

#include "morix/adapterlist.h"
#include "morix/print.h"
#include "morix/sdmdevice.h"
#include "xml_report_internal.h"

#include "../../inventory/tests/view_host.h"
#include "bk_test_host.h"
#include "xml_test.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using bktest::json;
using vhtest::console_of;
using vhtest::on_view_host;
using xmltest::concat;
using xmltest::contains;
using xmltest::joined;
using xmltest::kFooter;
using xmltest::kHead;
using xmltest::kStatusOk;
using xmltest::Lines;
using xmltest::parsed;

// Takes the place of kStatusOk between head and footer when no device is found. The Status 1 in
// the text is separate from the function's return value, which is 8 or 9 in the tests below.
const Lines kNoAdapter = {"    <Status> 1 </Status>\n",
                          "    <ErrorMsg> No compatible HBA(s) found in current system ! </ErrorMsg>\n",
                          "    <Reboot> 0 </Reboot>\n"};
// The first ten bytes are printable and include the five characters XML reserves. After them come
// a tab, a newline, a control byte that XML 1.0 does not allow and a byte above ASCII, which is
// why the tests compare just ten characters.
const std::string kHostile = "A&B<C>\"D'E\t\n\x01\xE9";

// Fills a fixed char field from text. N is deduced from the array, so a pointer does not compile
// here. Longer text is cut at N bytes, and text of N bytes or more leaves the field without a
// terminating zero.
template <std::size_t N>
void put(char (&field)[N], const std::string& text) {
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), std::min(N, text.size()));
}

// A port record that needs no host.
SDMDevice record(std::uint16_t device_id, std::uint16_t subsystem = 0x0001, std::uint16_t interface_type = 1) {
    // Fields not set below stay zero, so a test depends just on the chip, the board and the
    // interface type it passes. An interface type of 3 makes the record a virtual port in the FCoE
    // cases.
    SDMDevice d;
    std::memset(&d, 0, sizeof d);
    d.DeviceHandle = -1;
    d.DeviceChipProperty.DeviceID = device_id;
    d.DeviceChipProperty.SubVendorID = 0x1E6B;
    d.DeviceChipProperty.SubSystemID = subsystem;
    d.DeviceNodeProperty.InterfaceType = interface_type;
    return d;
}

// ---- virtual port and fabric -------------------------------------------------------

constexpr std::uint32_t kPhysical = 1;
constexpr std::uint32_t kVirtual = 2;

json vport_host() {
    using namespace bktest;
    // The virtual port gets number 3 here, the same number vport_entry puts in vPortId.
    return host(json::array(
        {adapter("V1", 0x2261,
                 json::array({function(0x41, 0, 0, json::array({phys_port(kPhysical), virt_port(kVirtual, 3)}))}))}));
}

// The instance a virtual port's entry names: its own record when the tool
// list holds one, else the physical port's it stands on.
std::uint32_t vport_instance() {
    // Needs the lists that on_view_host sets up, so it has to be called inside that callback.
    const SDMDevice* own = rbtest::tool_port(kVirtual);
    return own != nullptr ? own->DeviceNumber : vhtest::port(kPhysical).DeviceNumber;
}

// The values are chosen to match vport_element byte for byte: 0x20 + i gives 20:21 up to 27 for
// WWNN, and 0x30 + i gives 30:31 up to 37 for WWPN. Change the two functions together.
AdapterListEntry vport_entry(std::uint32_t instance) {
    AdapterListEntry e;
    std::memset(&e, 0, sizeof e);
    e.Instance = instance;
    e.vPortId = 3;
    // All sixteen bits set reads as -1 when signed, which is the BoundVF="-1" in the expected
    // element.
    e.BoundvSANId = 0xFFFF;
    put(e.Model, "BK-V1");
    put(e.Description, "Brenik 32Gb FC");
    put(e.SerialNumber, "V1");
    for (std::uint8_t i = 0; i < 8; ++i) {
        e.WWNN[i] = static_cast<std::uint8_t>(0x20 + i);
        e.WWPN[i] = static_cast<std::uint8_t>(0x30 + i);
    }
    e.PortID[0] = 0x01;
    e.PortID[1] = 0x02;
    e.PortID[2] = 0x03;
    return e;
}

// The caller supplies the opening line without its newline, because the instance attribute in it
// is named differently in the two formats. The remaining lines are the same in both.
Lines vport_element(const char* first) {
    return {std::string(first) + "\n",
            "\t\tModel=\"BK-V1\"\n",
            "\t\tDescription=\"Brenik 32Gb FC\"\n",
            "\t\tVirtualPort=\"3\"\n",
            "\t\tWWNN=\"20:21:22:23:24:25:26:27\"\n",
            "\t\tWWPN=\"30:31:32:33:34:35:36:37\"\n",
            "\t\tPortID=\"01:02:03\"\n",
            "\t\tSerialNumber=\"V1\"\n",
            "\t\tBoundVF=\"-1\"/>\n"};
}

// The default format names the instance Port and the second format names it Instance. The first
// call checks the full output with the wrapper alone, the second looks for the element inside a
// complete document.
TEST(XmlVirtualPort, InstanceAttributeByFormat) {
    on_view_host(vport_host(), [] {
        const std::uint32_t instance = vport_instance();
        const AdapterListEntry e = vport_entry(instance);
        const std::string n = std::to_string(instance);
        int result = -1;
        Lines lines = console_of([&] { result = XML_EmitVirtualPortInfo(&e, 0, 1); });
        EXPECT_EQ(result, 0);
        EXPECT_EQ(
            lines,
            concat({{"\t<HBA>\n"}, vport_element(("\t\t<GeneralInfo Port=\"" + n + "\"").c_str()), {"\t</HBA>\n"}}));
        parsed(lines);

        // The format is a global that the emitter reads during the call. It is set back to 0 right
        // after the capture so that later tests still see the default format.
        bXmlOutPut2 = 1;
        lines = console_of([&] { result = XML_EmitVirtualPortInfo(&e, 1, 1); });
        bXmlOutPut2 = 0;
        EXPECT_EQ(result, 0);
        const Lines element = vport_element(("\t\t<GeneralInfo Instance=\"" + n + "\"").c_str());
        // Searches for the element as one unbroken run of lines, so its order is checked while the
        // lines around it in this format are left open.
        EXPECT_NE(std::search(lines.begin(), lines.end(), element.begin(), element.end()), lines.end());
        parsed(lines);
    });
}

TEST(XmlVirtualPort, UnknownInstanceAndHostileTexts) {
    on_view_host(vport_host(), [] {
        // No port in the host has instance 4242, so the lookup fails: the result is 8 and the
        // error document replaces the element, with no HBA wrapper although the adapter flag is
        // set.
        AdapterListEntry e = vport_entry(4242);
        int result = -1;
        Lines lines = console_of([&] { result = XML_EmitVirtualPortInfo(&e, 1, 1); });
        EXPECT_EQ(result, 8);
        EXPECT_EQ(lines, concat({kHead, kNoAdapter, kFooter}));

        // Goes back to an instance that exists, so that the call gets past the lookup and prints
        // the texts.
        e = vport_entry(vport_instance());
        put(e.Model, kHostile);
        put(e.Description, kHostile);
        put(e.SerialNumber, kHostile);
        lines = console_of([&] { result = XML_EmitVirtualPortInfo(&e, 1, 1); });
        EXPECT_EQ(result, 0);
        auto doc = parsed(lines);
        // The node pointers below belong to doc, so it has to exist and stay alive until the last
        // attribute is read.
        ASSERT_TRUE(doc);
        const xmlNode* info = xmltest::find_element(xmlDocGetRootElement(doc.get()), "GeneralInfo");
        ASSERT_NE(info, nullptr);
        // Reading the attribute back through the parser undoes the escaping, so the original
        // characters must return. The tail after ten characters is not compared, as a parser turns
        // a literal tab or newline in an attribute into a space.
        for (const char* name : {"Model", "Description", "SerialNumber"})
            EXPECT_EQ(xmltest::attribute(info, name).substr(0, 10), "A&B<C>\"D'E") << name;
    });
}

// The two flags open and close the wrapper, and the VF line is printed without them too. The id is
// printed as a signed number, so -2 stays -2.
TEST(XmlVirtualFabric, WrapperAsAsked) {
    EXPECT_EQ(console_of([] { XML_EmitVirtualFabricHeaderFooter(5, 1, 1); }),
              (Lines{"\t<VirtualFabric>\n", "\t<VF Id=\"5\"/>\n", "\t</VirtualFabric>\n"}));
    EXPECT_EQ(console_of([] { XML_EmitVirtualFabricHeaderFooter(-2, 0, 0); }), (Lines{"\t<VF Id=\"-2\"/>\n"}));
}

// ---- DCBX and ETS ------------------------------------------------------------------

MORIX_DataCenterBridgingParams dcbx() {
    // The priorities and percentages all differ from each other, so a line that reads the wrong
    // field shows a wrong number. Tests that need other values change their own copy.
    MORIX_DataCenterBridgingParams p;
    std::memset(&p, 0, sizeof p);
    p.DCBXEnable = 1;
    p.Willing = 0;
    p.PortPauseType = 2;
    p.SANPriorityCoS = 3;
    p.FCPriorityCoS = 9;  // not shown: the FCoE class of service is the SAN one
    p.iSCSIPriorityCoS = 4;
    p.PriorityTxtMode = 1;
    p.SANBandwidthPerc = 60;
    p.BwPercDcbxGroup0 = 10;
    p.BwPercDcbxGroup1 = 20;
    p.BwPercDcbxGroup2 = 30;
    p.BwPercDcbxGroup3 = 40;
    p.BwPercDcbxGroup7 = 100;
    p.SANUnusedBwToLAN = 1;
    // Neither 0 nor 1, so it exercises the text for a flag value outside the two named ones.
    p.LANUnusedBwToSAN = 7;
    return p;
}

TEST(XmlDcbx, OtherChipTypesShowBothClassesAndTheGroups) {
    const SDMDevice d = record(0x8031);  // chip type 21
    const MORIX_DataCenterBridgingParams p = dcbx();
    int result = -1;
    const Lines lines = console_of([&] { result = XML_EmitNicMpiParams(&d, &p, 0, 0, 0); });
    EXPECT_EQ(result, 0);
    // Compares the whole output with a stored file, so a change of order, spacing or line ends
    // fails here, even where the XML would still parse to the same content.
    EXPECT_EQ(joined(lines), xmltest::golden("converged_dcbx_other_f1.xml"));
    parsed(lines);
}

TEST(XmlDcbx, LinesByChipType) {
    struct Case {
        std::uint16_t device_id;
        const char* name;
        bool san_cos_only;
        bool san_bandwidth;
    };
    // The two columns vary separately. Types 15 and 17 show the SAN class alone with a bandwidth
    // percentage, type 26 shows both classes with the percentage, and type 25 shows both classes
    // with the priority groups.
    const Case cases[] = {{0x8001, "chip type 15", true, true},
                          {0x8021, "chip type 17", true, true},
                          {0x8044, "chip type 26", false, true},
                          {0x2261, "chip type 25", false, false}};
    const MORIX_DataCenterBridgingParams p = dcbx();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SDMDevice d = record(c.device_id);
        const Lines lines = console_of([&] { XML_EmitNicMpiParams(&d, &p, 0, 1, 0); });
        parsed(lines);
        // The needle includes the closing "/>", so the attribute must also be the last of its
        // element. The 3 is SANPriorityCoS under either name; a 9 would mean that FCPriorityCoS
        // had been read.
        EXPECT_EQ(contains(lines, "SANPriorityCoS=\"3\"/>"), c.san_cos_only);
        EXPECT_EQ(contains(lines, "FCoEPriorityCoS=\"3\"/>"), !c.san_cos_only);
        EXPECT_EQ(contains(lines, "iSCSIPriorityCoS=\"4\"/>"), !c.san_cos_only);
        EXPECT_EQ(contains(lines, "SANBandwidthPercent=\"60\""), c.san_bandwidth);
        // Percentage and groups exclude each other: a chip type prints one of them, so this is the
        // negation of the check above.
        EXPECT_EQ(contains(lines, "PriorityGroup0=\"10\""), !c.san_bandwidth);
    }
}

TEST(XmlDcbx, ValueTexts) {
    struct Case {
        std::uint32_t value;
        const char* flag;
        const char* pause;
    };
    // The flags know just 0 and 1 and turn anything else here into Unknown. The pause type names 0
    // to 2 and prints 3 as a plain number.
    const Case cases[] = {{0, "Disabled", "PortPauseType=\"Disabled\""},
                          {1, "Enabled", "PortPauseType=\"Standard\""},
                          {2, "Unknown", "PortPauseType=\"Per Priority Pause\""},
                          {3, "Unknown", "PortPauseType=\"3\""}};
    // A fixed chip type keeps the line positions below constant, since the set of lines depends on
    // it.
    const SDMDevice d = record(0x8001);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        MORIX_DataCenterBridgingParams p = dcbx();
        p.DCBXEnable = p.Willing = p.PortPauseType = p.SANUnusedBwToLAN = p.LANUnusedBwToSAN = c.value;
        p.PriorityTxtMode = c.value;
        const Lines lines = console_of([&] { XML_EmitNicMpiParams(&d, &p, 0, 0, 0); });
        // Index 12 is the highest one read below, so 13 lines are the minimum. The assertion stops
        // the test before a short output is read past its end.
        ASSERT_GE(lines.size(), 13u);
        const std::string flag = c.flag;
        EXPECT_EQ(lines[2], "DCBXEnable=\"" + flag + "\"\n");
        EXPECT_EQ(lines[3], "Willing=\"" + flag + "\"\n");
        EXPECT_EQ(lines[4], std::string(c.pause) + "\n");
        // Only 1 gives Strict; the values 0, 2 and 3 all fall to Bandwidth, with no Unknown as for
        // the flags.
        EXPECT_EQ(lines[9], c.value == 1 ? "PriorityTxMode=\"Strict\"\n" : "PriorityTxMode=\"Bandwidth\"\n");
        EXPECT_EQ(lines[11], "SANUnusedBwToLAN=\"" + flag + "\"\n");
        EXPECT_EQ(lines[12], "LANUnusedBwToSAN=\"" + flag + "\"/>\n");
    }
}

TEST(XmlDcbx, NoDevice) {
    const MORIX_DataCenterBridgingParams p = dcbx();
    int result = -1;
    // Both frame flags are set, yet the error document carries no HBA wrapper, because there is no
    // adapter to describe.
    const Lines lines = console_of([&] { result = XML_EmitNicMpiParams(nullptr, &p, 0, 1, 1); });
    EXPECT_EQ(result, 8);
    EXPECT_EQ(lines, concat({kHead, kNoAdapter, kFooter}));
    // A device without a parameter record has nothing to show either.
    const SDMDevice d = record(0x8001);
    EXPECT_EQ(console_of([&] { result = XML_EmitNicMpiParams(&d, nullptr, 0, 1, 1); }),
              concat({kHead, kNoAdapter, kFooter}));
    EXPECT_EQ(result, 8);
}

// ---- general FCoE information ------------------------------------------------------

TEST(XmlFCoEGenInfo, FirmwareVersionsByPortKind) {
    struct Case {
        const char* name;
        SDMDevice device;
        bool mpi;
        bool edc;
    };
    // The EDC line needs both device id 0x8001 and subsystem 0x017B: the same board on 0x8000
    // shows just the MPI version. Interface type 3 removes both lines, even with the ids of the
    // first row.
    const Case cases[] = {
        {"chip type 15 with EDC", record(0x8001, 0x017B), true, true},
        {"chip type 15 without EDC", record(0x8001, 0x0001), true, false},
        {"chip type 14 with an EDC board", record(0x8000, 0x017B), true, false},
        {"K4X function", record(0x8021), false, false},
        {"virtual port", record(0x8001, 0x017B, 3), false, false},
    };
    const std::uint8_t mac[6] = {0x00, 0x1e, 0x6b, 0xaa, 0xbb, 0x0c};
    const std::uint16_t mpi[3] = {1, 2, 3};
    // The 16 tells the number base apart: it must print as 16, where hexadecimal would give 10.
    // The single digits show the padding to two places.
    const std::uint16_t edc[3] = {4, 5, 16};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built in print order: the opening lines, then the version lines the row asks for, then
        // the common rest. The text has to match exactly, down to the space before the newline.
        Lines expected = {"<FCoE>\n", "<GenenalInfo \n"};
        if (c.mpi) expected.push_back("MPIFwVersion=\"01.02.03\"\n");
        if (c.edc) expected.push_back("EDCFWVersion=\"04.05.16\"\n");
        expected.insert(expected.end(),
                        {"VNPortMacAddress=\"00:1e:6b:aa:bb:0c\"\n", "VLANId=\"1002\"\n",
                         "MaxFrameSize=\"2500 Baby Jumbo\"\n", "AddressingMode=\"FPMA\"/>\n", "</FCoE>\n"});
        int result = -1;
        const Lines lines =
            console_of([&] { result = XML_EmitPrintFCoEGenInfo(&c.device, 1002, 0x8000, mac, mpi, edc, 0, 0); });
        EXPECT_EQ(result, 0);
        EXPECT_EQ(lines, expected);
        parsed(lines);
    }
}

TEST(XmlFCoEGenInfo, AddressingModeAndNoDevice) {
    const SDMDevice d = record(0x8021);
    const std::uint8_t mac[6] = {};
    const std::uint16_t v[3] = {};
    // Only the exact value 0x8000 gives FPMA in the test above. 0x8001 contains that bit and still
    // reads SPMA, so the mode is compared as a whole and not tested as a bit mask.
    for (const std::uint32_t mode : {0u, 0x8001u, 0x80000u}) {
        const Lines lines = console_of([&] { XML_EmitPrintFCoEGenInfo(&d, 0, mode, mac, v, v, 0, 0); });
        // Keeps the unsigned size() - 2 from wrapping around on a short output. The mode is second
        // to last because the closing FCoE tag follows it.
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[lines.size() - 2], "AddressingMode=\"SPMA\"/>\n") << mode;
    }
    int result = -1;
    const Lines lines = console_of([&] { result = XML_EmitPrintFCoEGenInfo(nullptr, 0, 0, mac, v, v, 1, 1); });
    EXPECT_EQ(result, 8);
    EXPECT_EQ(lines, concat({kHead, kNoAdapter, kFooter}));
}

// ---- FCoE link status --------------------------------------------------------------

class XmlFCoELinkStatusTest : public ::testing::Test {
protected:
    // Appends one entry to the linked list. The six counters become base + 1 to base + 6, so base
    // 10 gives 11 to 16, and a mixed-up counter or entry shows in the output.
    MORIX_LinkStatus& add(const char* type, std::uint8_t wwn_first, std::uint8_t wwn_last, std::uint32_t base,
                          const char* time) {
        auto entry = std::make_unique<MORIX_LinkStatus>();
        // Leaves Next null, which ends the list at this entry until another one is added.
        std::memset(entry.get(), 0, sizeof(MORIX_LinkStatus));
        put(entry->acDevType, type);
        entry->acPortWWN[0] = wwn_first;
        entry->acPortWWN[3] = 0x1e;
        entry->acPortWWN[4] = 0x6b;
        entry->acPortWWN[7] = wwn_last;
        entry->lLinkFailureCount = base + 1;
        entry->lLossOfSyncCount = base + 2;
        entry->lLossOfSignalCount = base + 3;
        entry->lPrimitiveSeqProtocolErrorCount = base + 4;
        entry->lInvalidTranmissionWordCount = base + 5;
        entry->lInvalidCRCCount = base + 6;
        put(entry->acReservedStatus, time);
        // Must run before the push_back: back() is still the previous entry here, and after the
        // move entry no longer holds the pointer to link.
        if (!entries_.empty()) entries_.back()->Next = entry.get();
        entries_.push_back(std::move(entry));
        return *entries_.back();
    }
    const MORIX_LinkStatus* list() const { return entries_.empty() ? nullptr : entries_.front().get(); }

    // Owns the entries, while their Next pointers only refer to each other. Each entry is
    // allocated separately, so its address stays valid when the vector grows.
    std::vector<std::unique_ptr<MORIX_LinkStatus>> entries_;
};

TEST_F(XmlFCoELinkStatusTest, PortAndTargetEntries) {
    add("Port", 0x21, 0x01, 0, "12/15/2026 10:00:00");
    add("FCP Disk", 0x22, 0x09, 10, "12/15/2026 10:00:01");
    const SDMDevice d = record(0x8031);
    int result = -1;
    const Lines lines = console_of([&] { result = XML_EmitFCoELinkStatusResult(&d, list(), 0, 0); });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(joined(lines), xmltest::golden("converged_linkstatus_f1.xml"));
    parsed(lines);
}

TEST_F(XmlFCoELinkStatusTest, PortEntryInAnyCase) {
    add("PORT", 0x21, 0x01, 0, "t");
    add("port", 0x21, 0x02, 0, "t");
    add("Ports", 0x21, 0x03, 0, "t");
    const SDMDevice d = record(0x8031);
    const Lines lines = console_of([&] { XML_EmitFCoELinkStatusResult(&d, list(), 0, 0); });
    // Three entries of six lines each start at 0, 6 and 12, and the checks read the third line of
    // each, at 2, 8 and 14. The value 2 is the sync loss count, base 0 plus 2, and only the
    // attribute name changes. "Ports" gets the target name, so the type must match in full,
    // whatever its case.
    ASSERT_EQ(lines.size(), 18u);
    EXPECT_EQ(lines[2], "\t\tVirtLinkFailure=\"2\"\n");
    EXPECT_EQ(lines[8], "\t\tVirtLinkFailure=\"2\"\n");
    EXPECT_EQ(lines[14], "\t\tSyncLoss=\"2\"\n");
}

TEST_F(XmlFCoELinkStatusTest, DocumentEmptyListNoDeviceAndHostileTexts) {
    const SDMDevice d = record(0x8031);
    // An empty list is no error: the result is 0 and the document is complete, with nothing
    // between head and status.
    EXPECT_EQ(console_of([&] { EXPECT_EQ(XML_EmitFCoELinkStatusResult(&d, nullptr, 1, 0), 0); }),
              concat({kHead, kStatusOk, kFooter}));
    add(kHostile.c_str(), 0x21, 0x01, 0, kHostile.c_str());
    // Without a device this report prints nothing at all, even with both flags set, and signals
    // the failure by its result 8 alone. The other reports print an error document in that case.
    EXPECT_TRUE(console_of([&] { EXPECT_EQ(XML_EmitFCoELinkStatusResult(nullptr, list(), 1, 1), 8); }).empty());
    const Lines lines = console_of([&] { XML_EmitFCoELinkStatusResult(&d, list(), 1, 0); });
    auto doc = parsed(lines);
    ASSERT_TRUE(doc);
    const xmlNode* status = xmltest::find_element(xmlDocGetRootElement(doc.get()), "LinkStatus");
    ASSERT_NE(status, nullptr);
    // PortName carries the entry's device type text and TimeStamp its reserved status text, the
    // two fields that add() fills from its string arguments.
    EXPECT_EQ(xmltest::attribute(status, "PortName").substr(0, 10), "A&B<C>\"D'E");
    EXPECT_EQ(xmltest::attribute(status, "TimeStamp").substr(0, 10), "A&B<C>\"D'E");
}

// ---- FCF VLAN and Glenwick -----------------------------------------------------------

TEST(XmlFcf, WithAndWithoutDevice) {
    on_view_host(vport_host(), [] {
        const SDMDevice& d = vhtest::port(kPhysical);
        int result = -1;
        Lines lines = console_of([&] { result = XML_DisplayFCFPrimaryVLanIdSettings(&d, 1002, 1, 1, 1); });
        EXPECT_EQ(result, 0);
        const Lines element = {"<FCF>\n", "<PrimaryVLANId>1002</PrimaryVLANId>\n",
                               "<PrimaryVLANIdSelectionEnable>1</PrimaryVLANIdSelectionEnable>\n", "</FCF>\n"};
        // Covers both fixed reads below: index 4, the first line after the four of kHead, and the
        // last four lines.
        ASSERT_GE(lines.size(), 6u);
        EXPECT_EQ(lines[4], "\t<HBA>\n");
        EXPECT_NE(std::search(lines.begin(), lines.end(), element.begin(), element.end()), lines.end());
        // The tail is one closing wrapper line, two status lines and one footer line, hence the 4.
        EXPECT_EQ(Lines(lines.end() - 4, lines.end()), concat({{"\t</HBA>\n"}, kStatusOk, kFooter}));
        parsed(lines);

        lines = console_of([&] { result = XML_DisplayFCFPrimaryVLanIdSettings(nullptr, 1002, 1, 1, 1); });
        // This report returns 9 for a missing device, not 8. The error document depends on the
        // document flag, and the call with all flags 0 prints nothing.
        EXPECT_EQ(result, 9);
        EXPECT_EQ(lines, concat({kHead, kNoAdapter, kFooter}));
        parsed(lines);
        EXPECT_TRUE(
            console_of([&] { EXPECT_EQ(XML_DisplayFCFPrimaryVLanIdSettings(nullptr, 0, 0, 0, 0), 9); }).empty());
    });
}

json glenwick_host() {
    using namespace bktest;
    return host(
        json::array({adapter("X25", 0x2261, json::array({function(0x41, 0, 0, json::array({phys_port(1)}))}))}));
}

TEST(XmlGlenwickDocument, ElementInItsFrame) {
    on_view_host(glenwick_host(), [] {
        const SDMDevice& d = vhtest::port(1);
        const Lines element_on = {"<GlenwickInfo>\n", "<Glenwick>Enabled</Glenwick>\n", "</GlenwickInfo>\n"};
        const Lines element_off = {"<GlenwickInfo>\n", "<Glenwick>Disabled</Glenwick>\n", "</GlenwickInfo>\n"};
        const Lines close_hba = {"\t</HBA>\n"};
        struct Case {
            const char* name;
            const SDMDevice* device;
            int state, document, adapter;
            Lines lines;
        };
        // The last row shows that a missing device is no error for this report: the wrapper opens
        // without the adapter line, the state is still printed and the result stays 0.
        const Case cases[] = {
            {"complete document", &d, 1, 1, 1,
             concat({kHead, xmltest::hba_open(d, 1), element_on, close_hba, kStatusOk, kFooter})},
            {"element alone", &d, 1, 0, 0, element_on},
            {"only state 1 is enabled", &d, 2, 0, 0, element_off},
            {"document without wrapper", &d, 0, 1, 0, concat({kHead, element_off, kStatusOk, kFooter})},
            {"no device: a bare wrapper", nullptr, 1, 0, 1, concat({{"\t<HBA>\n"}, element_on, close_hba})},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            int result = -1;
            const Lines lines =
                console_of([&] { result = XML_EmitGetGlenwickFCStatus(c.device, c.state, c.document, c.adapter); });
            EXPECT_EQ(lines, c.lines);
            EXPECT_EQ(result, 0);
        }
    });
}

TEST(XmlGlenwickDocument, ParsesInEitherFormat) {
    on_view_host(vport_host(), [] {
        const SDMDevice& d = vhtest::port(kPhysical);
        for (const int format2 : {0, 1}) {
            bXmlOutPut2 = format2;
            const Lines lines = console_of([&] { EXPECT_EQ(XML_EmitGetGlenwickFCStatus(&d, 1, 1, 1), 0); });
            // Reset before the assertions, because a failing ASSERT_TRUE returns from the lambda
            // at once and would leave the second format on for the tests that follow.
            bXmlOutPut2 = 0;
            auto doc = parsed(lines);
            ASSERT_TRUE(doc);
            const xmlNode* glenwick = xmltest::find_element(xmlDocGetRootElement(doc.get()), "Glenwick");
            ASSERT_NE(glenwick, nullptr);
            // Checks the parsed content and not the raw lines, so the same expectation serves both
            // formats however their frames differ.
            EXPECT_EQ(xmltest::content(glenwick), "Enabled");
        }
    });
}

}  // namespace
