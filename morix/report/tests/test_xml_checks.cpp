// XML report of the Glenwick setting: the element lines and their frame by
// the document and adapter flags.
#include "morix/xml_checks.h"

#include "morix/adapterviews.h"
#include "morix/print.h"
#include "morix/rebuild.h"
#include "morix/sdmdevice.h"
#include "morix/xml_report.h"

#include "../../inventory/tests/view_host.h"
#include "bk_test_host.h"
#include "bksim/control.h"
#include "xml_test.h"
#include "brenik/testing/gtest_child.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using bktest::json;
using Lines = std::vector<std::string>;

// Each string is one printed line with its newline, so an expected list compares element by
// element with what console_of returns.
const Lines kHead = {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n", "<Brenik>\n",
                     "    <AppName>Vardonpanel FCAPI</AppName>\n", "    <AppVersion>v2.5.1 Build 7 </AppVersion>\n"};
const Lines kStatusOk = {"    <Status> 0 </Status>\n", "    <Reboot> 0 </Reboot>\n"};
const Lines kFooter = {"</Brenik>\n"};

// Flattens the parts in the order given into one expected output. An empty part adds nothing, so a
// case lists just the pieces its flags call for.
Lines concat(std::initializer_list<Lines> parts) {
    Lines all;
    for (const Lines& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

constexpr std::uint32_t kFirst = 1;    // 0x2261, port 1 of two
constexpr std::uint32_t kSecond = 2;   // its port 2
constexpr std::uint32_t kVirtual = 3;  // a vPort behind kFirst
constexpr std::uint32_t kChip12 = 4;   // 0x2532

json checks_host() {
    using bktest::adapter;
    using bktest::function;
    using bktest::phys_port;
    // The first adapter has two functions with one physical port each, and the virtual port sits
    // on the first function beside kFirst. The Glenwick test reads just kFirst and expects port
    // index 1 for it, so a change of this layout can change the expected HBA line.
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

// The adapter element of XML_EmitHBAHeaderFooter for a port.
Lines hba_open(const SDMDevice& d, int port_index) {
    char line[256];
    // Both names take their last byte from WWN[7]; the other seven bytes are fixed text. The
    // expectation therefore holds only while the host gives the node and the port name the same
    // last byte.
    std::snprintf(line, sizeof line,
                  "\t<HBA Instance=\"%u\" HBAModel=\"%s\" HBAPort=\"%d\" WWNN=\"20:00:00:1e:6b:00:00:%02x\" "
                  "WWPN=\"21:00:00:1e:6b:00:00:%02x\" />\n",
                  d.DeviceNumber, d.DeviceNodeProperty.Model, port_index, d.DevicePortProperty.WWN[7],
                  d.DevicePortProperty.WWN[7]);
    // The wrapper is left open, so a case that uses these two lines has to add close_hba itself.
    return {"\t<HBA>\n", line};
}

// ---- Glenwick ---------------------------------------------------------------

TEST(XmlGlenwick, ElementInItsFrame) {
    on_view_host(checks_host(), [] {
        const SDMDevice& d = port(kFirst);
        const Lines element_on = {"<GlenwickInfo>\n", "<Glenwick>Enabled</Glenwick>\n", "</GlenwickInfo>\n"};
        const Lines element_off = {"<GlenwickInfo>\n", "<Glenwick>Disabled</Glenwick>\n", "</GlenwickInfo>\n"};
        const Lines close_hba = {"\t</HBA>\n"};
        struct Case {
            const char* name;
            const SDMDevice* device;
            int state, document, adapter;
            Lines lines;
        };
        // The lines follow the two flags: document brings head, status and footer, adapter brings
        // the HBA wrapper, and the element itself appears in each row. States 0 and 2 both read
        // Disabled.
        const Case cases[] = {
            {"complete document", &d, 1, 1, 1,
             concat({kHead, hba_open(d, 1), element_on, close_hba, kStatusOk, kFooter})},
            {"element alone", &d, 1, 0, 0, element_on},
            {"only state 1 is enabled", &d, 2, 0, 0, element_off},
            {"document without wrapper", &d, 0, 1, 0, concat({kHead, element_off, kStatusOk, kFooter})},
            {"no device: a bare wrapper", nullptr, 1, 0, 1, concat({{"\t<HBA>\n"}, element_on, close_hba})},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            // Starts at -1 so that the check for 0 fails if the call does not store a result.
            int result = -1;
            EXPECT_EQ(console_of([&] { result = XML_EmitGetGlenwickFCStatus(c.device, c.state, c.document, c.adapter); }),
                      c.lines);
            EXPECT_EQ(result, 0);
        }
    });
}

}  // namespace
