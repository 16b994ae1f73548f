// XML reports of the SFP check: the element lines and their frame by the
// document and adapter flags, the transceiver and link attributes from a
// fresh port property over the simulated host, a failed property read, and
// the all-ports report with its status.
#include "morix/xml_version.h"

#include "adapterviews_internal.h"
#include "morix/print.h"
#include "morix/rebuild.h"
#include "morix/sdmdevice.h"
#include "xml_report_internal.h"

#include "../../inventory/tests/view_host.h"
#include "bk_test_host.h"
#include "bksim/control.h"
#include "xml_test.h"
#include "brenik/testing/gtest_child.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

namespace {

using bktest::json;
using xmltest::concat;
using xmltest::hba_open;
using xmltest::kFooter;
using xmltest::kHead;
using xmltest::kStatusOk;
using xmltest::Lines;

constexpr std::uint32_t kFirst = 1;    // 0x2261, port 1 of two
constexpr std::uint32_t kSecond = 2;   // its port 2
constexpr std::uint32_t kVirtual = 3;  // a vPort behind kFirst
constexpr std::uint32_t kChip12 = 4;   // 0x2532

// Four ports in all, three of them physical. The vPort is there so that the all-ports report has
// something to skip, and the sub_system_id of X25 comes back as the SSDID attribute.
json checks_host() {
    using bktest::adapter;
    using bktest::function;
    using bktest::phys_port;
    return bktest::host(json::array({
        adapter("X25", 0x2261,
                json::array({function(0x41, 0, 0,
                                      json::array({phys_port(kFirst),
                                                   bktest::virt_port(kVirtual, 7, {{"port_id", 0x010101}})})),
                             function(0x41, 0, 1, json::array({phys_port(kSecond)}))}),
                {{"sub_system_id", 0x01AB}}),
        adapter("X12", 0x2532, json::array({function(0x42, 0, 0, json::array({phys_port(kChip12)}))})),
    }));
}

using vhtest::console_of;
using vhtest::on_view_host;
using vhtest::port;

// ls2 picks the transceiver text. ls3 adds to it: the reason when validation failed (ls2 of 6), or
// 0x8000 for the FEC mark in the status. A driver_state of 2 shows as "Link Down". The words are
// set in the simulated port, not in the device record, so a report shows them only by reading the
// property afresh.
void set_link_words(std::uint32_t host_no, std::uint16_t ls2, std::uint16_t ls3, std::uint16_t driver_state = 0) {
    bksim::set_port_state(host_no, {driver_state, 1, ls2, ls3}, false);
}

// ---- SFP: one port ----------------------------------------------------------

Lines sfp_identity(const SDMDevice& d, const char* serial, int ports, const char* ssdid) {
    // The six lines that open every SFPModuleInfo element. The tag is left open, because the
    // transceiver and status lines that follow are attributes of the same element. Port id and
    // chip id are taken from the record, so call this after the report has refreshed it; serial
    // number, port count and SSDID come from the test.
    const std::uint8_t* id = d.DevicePortProperty.PortID;
    char port_id[64];
    std::snprintf(port_id, sizeof port_id, "\t\tPortID=\"%02x:%02x:%02x\"\n", id[0], id[1], id[2]);
    char device_id[64];
    std::snprintf(device_id, sizeof device_id, "\t\tPCIDeviceID=\"0x%04X\"\n", d.DeviceChipProperty.DeviceID);
    return {std::string("\t\t<SFPModuleInfo HBASerialNo=\"") + serial + "\"\n",
            "\t\tNumberOfPorts=\"" + std::to_string(ports) + "\"\n",
            port_id,
            device_id,
            std::string("\t\tSSDID=\"") + ssdid + "\"\n",
            "\t\tSSVID=\"0x1E6B\"\n"};
}

// With both flags set the order is head, adapter wrapper, element, closed wrapper, status, footer.
// Link words 8 and 0x8000 give "32Gb SFP Present" and "Online (FEC)".
TEST(XmlSfp, OnePortAsACompleteDocument) {
    on_view_host(checks_host(), [] {
        set_link_words(kFirst, 8, 0x8000);
        // A reference, so that what the report stores in the record can be checked at the end of
        // the test.
        SDMDevice& d = port(kFirst);
        int result = -1;
        const Lines lines = console_of([&] { result = XML_EmitCheckAdapterSFPModule(&d, 1, 1); });
        EXPECT_EQ(result, 0);
        EXPECT_EQ(lines, concat({kHead,
                                 hba_open(d, 1),
                                 sfp_identity(d, "X25", 2, "0x01AB"),
                                 {"\t\tOpticsSFPTransceiverStatus=\"32Gb SFP Present\"\n",
                                  "\t\tStatus=\"Online (FEC)\"/>\n", "\t</HBA>\n"},
                                 kStatusOk,
                                 kFooter}));
        // The freshly read link state is kept in the caller's record, not just printed.
        EXPECT_EQ(d.DevicePortProperty.LinkState2, 8);
    });
}

// Each row sets the link words on the live port and the chip and status flags in the record. For
// ls2 of 6 the result follows ls3: 1 gives 414, 2 gives 415, 3 gives 416, and an unlisted 9 also
// gives 416 with a text of its own. An unlisted ls2 of 12 drops the transceiver line and gives 8.
// The same 0x8000 shows FEC for device 0x2031 but not for 0x8033. Link Down comes from either the
// driver state or the status flags, and does not change the result by itself.
TEST(XmlSfp, AttributesByLinkWordsChipTypeAndStatus) {
    struct Case {
        const char* name;
        std::uint16_t device_id;  // the record's chip, on port 1's live handle
        std::uint32_t flags;
        std::uint16_t driver_state;
        std::uint16_t ls2, ls3;
        const char* transceiver;  // null: no line
        const char* status;
        int result;
    };
    const Case cases[] = {
        {"not applicable", 0x2261, 0, 0, 0, 0, "SFP N/A", "Online", 0},
        {"4Gb", 0x2261, 0, 0, 2, 0, "4Gb SFP Present", "Online", 0},
        {"8Gb", 0x2261, 0, 0, 3, 0, "8Gb SFP Present", "Online", 0},
        {"4Gb at 8 Gb", 0x2261, 0, 0, 4, 0, "4Gb SFP is present, but the requested data rate is 8 Gb", "Online", 412},
        {"vendor validation", 0x2261, 0, 0, 6, 1, "SFP vendor validation failed!", "Online", 414},
        {"speed validation", 0x2261, 0, 0, 6, 2, "SFP speed validation failed!", "Online", 415},
        {"access error", 0x2261, 0, 0, 6, 3, "SFP access error!", "Online", 416},
        {"unknown validation error", 0x2261, 0, 0, 6, 9, "SFP validation failed (Unknown error)!", "Online", 416},
        {"no transceiver, link down", 0x2261, 0, 2, 1, 0, "SFP Not Present", "Link Down", 411},
        {"data rate mismatch", 0x2261, 0, 0, 5, 0, "8Gb SFP is present, but the requested data rate is 1 Gb", "Online",
         413},
        {"an unknown state has no line", 0x2261, 0, 0, 12, 0, nullptr, "Online", 8},
        {"FEC on chip type 23", 0x8033, 0, 0, 7, 0x8000, "16Gb SFP Present", "Online", 0},
        {"FEC on chip type 24", 0x2031, 0, 0, 7, 0x8000, "16Gb SFP Present", "Online (FEC)", 0},
        {"status flags", 0x2261, 0x1, 0, 9, 0, "64Gb SFP Present", "Link Down", 0},
    };
    on_view_host(checks_host(), [&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            set_link_words(kFirst, c.ls2, c.ls3, c.driver_state);
            // A copy, so the chip and flags set below do not stay in the listed device and the
            // next case starts from the original record.
            SDMDevice d = port(kFirst);
            // Changes the record alone. The property is still read from the simulated 0x2261 port,
            // so the chip rules can be tested without describing further adapters.
            d.DeviceChipProperty.DeviceID = c.device_id;
            d.DeviceStatusFlags = c.flags;
            int result = -1;
            const Lines lines = console_of([&] { result = XML_EmitCheckAdapterSFPModule(&d, 0, 0); });
            EXPECT_EQ(result, c.result);
            // Six identity lines, the transceiver line if there is one, and the status line. The
            // assertion also guards the index 6 below.
            ASSERT_EQ(lines.size(), c.transceiver != nullptr ? 8u : 7u);
            if (c.transceiver != nullptr) {
                EXPECT_EQ(lines[6], std::string("\t\tOpticsSFPTransceiverStatus=\"") + c.transceiver + "\"\n");
            }
            EXPECT_EQ(lines.back(), std::string("\t\tStatus=\"") + c.status + "\"/>\n");
        }
    });
}

// A module state never read is not a success: status 1 without message,
// the element closed with " />", result 8.
TEST(XmlSfp, AFailedReadClosesTheElementBare) {
    on_view_host(checks_host(), [] {
        // This state would give 411 if it were read. The result of 8 below shows that the refused
        // read decides, not the link word.
        set_link_words(kFirst, 1, 0);
        SDMDevice& d = port(kFirst);
        // Taken before the call for the comparison below: a failed read must leave the caller's
        // record as it was, with no partly filled or cleared fields.
        const DEVICEPORTPROPERTY before = d.DevicePortProperty;
        bksim::inject_status(kFirst, 19, 9);
        int result = -1;
        const Lines lines = console_of([&] { result = XML_EmitCheckAdapterSFPModule(&d, 1, 0); });
        EXPECT_EQ(result, 8);
        // The transceiver and status attributes are both missing, so the element ends right after
        // the identity lines. The adapter flag is 0, hence no wrapper.
        EXPECT_EQ(lines, concat({kHead,
                                 sfp_identity(d, "X25", 2, "0x01AB"),
                                 {" />\n"},
                                 {"    <Status> 1 </Status>\n", "    <Reboot> 0 </Reboot>\n"},
                                 kFooter}));
        EXPECT_EQ(std::memcmp(&d.DevicePortProperty, &before, sizeof before), 0);

        // No device: a status document of its own.
        EXPECT_EQ(console_of([&] { result = XML_EmitCheckAdapterSFPModule(nullptr, 0, 0); }),
                  concat({kHead,
                          {"    <Status> 1 </Status>\n",
                           "    <ErrorMsg> No compatible HBA(s) found in current system ! </ErrorMsg>\n",
                           "    <Reboot> 0 </Reboot>\n"},
                          kFooter}));
        EXPECT_EQ(result, 8);
    });
}

// Transceiver problems and an unlisted state were read: the document's
// status stays 0 and the result names the problem.
TEST(XmlSfp, ReadProblemsKeepStatusZero) {
    // The result and the document's status answer different questions here. The result names the
    // module's problem, while the status tells whether the module could be read, so 416, 411 and 8
    // all come with status 0.
    on_view_host(checks_host(), [] {
        // The tuples are deduced as int, which is why the link words are cast back below.
        for (const auto& [ls2, ls3, expected] : {std::tuple{6, 3, 416}, std::tuple{1, 0, 411}, std::tuple{12, 0, 8}}) {
            SCOPED_TRACE(ls2);
            set_link_words(kFirst, static_cast<std::uint16_t>(ls2), static_cast<std::uint16_t>(ls3));
            int result = -1;
            const Lines lines = console_of([&] { result = XML_EmitCheckAdapterSFPModule(&port(kFirst), 1, 1); });
            EXPECT_EQ(result, expected);
            EXPECT_EQ(Lines(lines.end() - 3, lines.end()), concat({kStatusOk, kFooter}));
        }
    });
}

// ---- SFP: every port --------------------------------------------------------

std::size_t count_starting(const Lines& lines, const std::string& prefix) {
    // Compares the start of the line, because the rest of an SFPModuleInfo line holds the
    // adapter's serial number.
    return static_cast<std::size_t>(
        std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(prefix); }));
}

// One port has a problem and two have none, and the result is still 412: a good port does not
// clear what another one reported. Unlike the single-port report, this one also turns the problem
// into status 1 with an error message.
TEST(XmlSfp, AllPortsReportTheLastProblem) {
    on_view_host(checks_host(), [] {
        set_link_words(kFirst, 4, 0);  // 412
        set_link_words(kSecond, 7, 0);
        set_link_words(kChip12, 3, 0);
        int result = -1;
        Lines lines = console_of([&] { result = XML_EmitCheckAllAdaptersSFPModule(1, 1); });
        EXPECT_EQ(result, 412);
        EXPECT_EQ(Lines(lines.begin(), lines.begin() + 4), kHead);
        // Three physical ports, each in its wrapper; the vPort is skipped.
        EXPECT_EQ(count_starting(lines, "\t\t<SFPModuleInfo "), 3u);
        EXPECT_EQ(count_starting(lines, "\t<HBA>"), 3u);
        EXPECT_EQ(Lines(lines.end() - 5, lines.end()),
                  (Lines{"\t</HBA>\n", "    <Status> 1 </Status>\n",
                         "    <ErrorMsg> Optics SFP module not detected or compatible with HBA! </ErrorMsg>\n",
                         "    <Reboot> 0 </Reboot>\n", "</Brenik>\n"}));

        // With this state on the first port no port has a problem any more, so result and status
        // both go back to 0. The adapter flag of 0 then removes the wrappers.
        set_link_words(kFirst, 9, 0);
        lines = console_of([&] { result = XML_EmitCheckAllAdaptersSFPModule(1, 0); });
        EXPECT_EQ(result, 0);
        EXPECT_EQ(count_starting(lines, "\t<HBA>"), 0u);
        EXPECT_EQ(Lines(lines.end() - 3, lines.end()), concat({kStatusOk, kFooter}));

        // Without the document flag: the elements only.
        lines = console_of([&] { result = XML_EmitCheckAllAdaptersSFPModule(0, 0); });
        // Eight lines for each of the three ports: six of identity, the transceiver and the
        // status. No head, status block or footer is added around them.
        EXPECT_EQ(lines.size(), 3u * 8u);
    });
}

// With no devices the document flag decides the frame: 1 puts head and footer around the status
// lines, 0 writes the status lines alone. The single-port report differs, as it writes the whole
// document for a missing device even with both flags 0.
TEST(XmlSfp, AllPortsWithoutDevices) {
    brenik::testing::expect_in_child([] {
        bktest::use_host(bktest::host(json::array()));
        const Lines status = {"    <Status> 1 </Status>\n",
                              "    <ErrorMsg> No compatible HBA(s) found in current system ! </ErrorMsg>\n",
                              "    <Reboot> 0 </Reboot>\n"};
        int result = -1;
        EXPECT_EQ(console_of([&] { result = XML_EmitCheckAllAdaptersSFPModule(1, 1); }),
                  concat({kHead, status, kFooter}));
        EXPECT_EQ(result, 8);
        EXPECT_EQ(console_of([&] { result = XML_EmitCheckAllAdaptersSFPModule(0, 1); }), status);
        EXPECT_EQ(result, 8);
    });
}

// ---- both formats, hostile serial ------------------------------------------

// The SFP element has no second-format twin: the same element under the
// frame of the format chosen. The adapter serial number and model come
// from the adapter; markup in them must not break the document (the host
// description takes no control bytes).
TEST(XmlSfp, EitherFormatsFrameAndAHostileSerial) {
    const json host = bktest::host(json::array(
        {bktest::adapter("A&B<C>\"D'E", 0x2261,
                         json::array({bktest::function(0x41, 0, 0, json::array({bktest::phys_port(kFirst)}))}))}));
    on_view_host(host, [] {
        set_link_words(kFirst, 8, 0x8000);
        SDMDevice& d = port(kFirst);
        // The format is set through the global before each report and the report state is cleared
        // after the capture, so the second round does not build on the first.
        for (const int format : {1, 2}) {
            SCOPED_TRACE(format);
            bXmlOutPut2 = format == 2 ? 1 : 0;
            const Lines lines = console_of([&] { XML_EmitCheckAdapterSFPModule(&d, 1, 1); });
            xmltest::reset_report_state();
            const xmltest::Doc doc = xmltest::parsed(lines);
            ASSERT_TRUE(doc);
            // The version line appears once in the second format and is absent from the first.
            EXPECT_EQ(std::count(lines.begin(), lines.end(), "    <AppXmlVersion>2.0</AppXmlVersion>\n"),
                      format == 2 ? 1 : 0);
            const xmlNode* info = xmltest::find_element(xmlDocGetRootElement(doc.get()), "SFPModuleInfo");
            ASSERT_NE(info, nullptr);
            // The record keeps the serial number as the adapter gave it. Escaping belongs to the
            // output alone, and the parsed attribute below equals the raw text only if it was
            // escaped exactly once.
            EXPECT_EQ(morix::adapter_serial_text(d), "A&B<C>\"D'E");
            EXPECT_EQ(xmltest::attribute(info, "HBASerialNo"), "A&B<C>\"D'E");
        }
    });
}

}  // namespace
