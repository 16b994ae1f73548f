// Adapter and host reports over the simulated host: the adapter list and
// its adapter count, the host element in both formats, the adapter and
// port aliases with and without an alias file, and the short adapter
// information in both formats.
#include "morix/xml_adapter.h"

#include "morix/adaptersubsystemid.h"
#include "adapterviews_internal.h"
#include "ossimpl_internal.h"
#include "seams.h"
#include "morix/tuvoprefs.h"
#include "xml_report_internal.h"

#include "../../inventory/tests/view_host.h"
#include "bk_test_host.h"
#include "brenik/paths.h"
#include "brenik/testing/gtest_child.h"
#include "xml_test.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

using bktest::json;
using vhtest::console_of;
using vhtest::on_view_host;
using vhtest::port;
using xmltest::contains;
using xmltest::joined;
using xmltest::Lines;
using xmltest::parsed;

// The numbers given to phys_port when the host is described, and to port() to find the device
// again.
constexpr std::uint32_t kFirst = 1, kSecond = 2, kOther = 4;

// Two ports of one adapter and one of another.
json adapters_host() {
    using bktest::adapter;
    using bktest::function;
    using bktest::phys_port;
    // The two "X25" functions differ only in their third number, while "X12" has a different first
    // one. The list therefore holds three ports but two adapters, which lets the tests tell a port
    // count from an adapter count.
    return bktest::host(json::array({
        adapter("X25", 0x2261,
                json::array({function(0x41, 0, 0, json::array({phys_port(kFirst)})),
                             function(0x41, 0, 1, json::array({phys_port(kSecond)}))})),
        adapter("X12", 0x2532, json::array({function(0x42, 0, 0, json::array({phys_port(kOther)}))})),
    }));
}

// Eight pairs of digits and seven colons make 23 characters, so 32 bytes hold the text and its
// terminator.
std::string wwn_of(const std::uint8_t* w) {
    char text[32];
    std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x", w[0], w[1], w[2], w[3], w[4], w[5],
                  w[6], w[7]);
    return text;
}

// The adapter list as the first format writes it, from the tool list.
Lines expected_list_f1(unsigned adapters) {
    // Numbers and names come from the tool's own device list, so the list must already be filled
    // when this is called. The adapter count is passed in instead of derived here, which keeps it
    // an independent expectation.
    Lines lines;
    for (const SDMDevice* d = GetMyDeviceList()->Head; d != nullptr; d = d->Next)
        lines.push_back("\t\t<HBA Port=\"" + std::to_string(d->DeviceNumber) + "\" WWNN=\"" +
                        wwn_of(d->DeviceNodeProperty.WWN) + "\" WWPN=\"" + wwn_of(d->DevicePortProperty.WWN) +
                        "\" />\n");
    lines.push_back("\t\t<NumOfHBA>" + std::to_string(adapters) + "</NumOfHBA>\n");
    return lines;
}

TEST(XmlAdapterList, NeighbouringPortsOfOneAdapterCountOnce) {
    on_view_host(adapters_host(), [] {
        EXPECT_EQ(console_of([] { XML_EmitDisplayBrenikAdapters(); }), expected_list_f1(2));

        // Selects the second format. The state is reset right after the capture and before the
        // first ASSERT, because a failing ASSERT leaves the lambda at once and would skip a later
        // reset.
        bXmlOutPut2 = 1;
        const Lines two = console_of([] { XML_EmitDisplayBrenikAdapters(); });
        xmltest::reset_report_state();
        // Three port lines and the count line. The check also guards the indexing and the use of
        // the list head below.
        ASSERT_EQ(two.size(), 4u);
        const SDMDevice* d = GetMyDeviceList()->Head;
        EXPECT_EQ(two[0], "\t\t<HBA Instance=\"" + std::to_string(d->DeviceNumber) + "\" HBAModel=\"" +
                              morix::view_model_text(*d) + "\" HBAPort=\"" + std::to_string(GetPortIndex(d)) +
                              "\" WWNN=\"" + wwn_of(d->DeviceNodeProperty.WWN) + "\" WWPN=\"" +
                              wwn_of(d->DevicePortProperty.WWN) + "\" />\n");
        EXPECT_EQ(two.back(), "\t\t<NumOfHBA>2</NumOfHBA>\n");
    });
}

TEST(XmlAdapterList, EmptyListCountsNothing) {
    brenik::testing::expect_in_child([] {
        // An empty adapter array: the count line must still be written, with 0, and no HBA line
        // before it.
        bktest::use_host(bktest::host(json::array()));
        EXPECT_EQ(console_of([] { XML_EmitDisplayBrenikAdapters(); }), (Lines{"\t\t<NumOfHBA>0</NumOfHBA>\n"}));
    });
}

// The element names below Host, in order.
std::vector<std::string> host_children(const Lines& lines) {
    // Stays empty when the document does not parse or has no Host, so the caller's comparison
    // fails instead of following a null node. The names are copied because the nodes go away with
    // `doc` on return.
    std::vector<std::string> names;
    const xmltest::Doc doc = parsed(lines);
    if (!doc) return names;
    const xmlNode* host = xmltest::find_element(xmlDocGetRootElement(doc.get()), "Host");
    if (host == nullptr) return names;
    for (const xmlNode* n = host->children; n != nullptr; n = n->next)
        if (n->type == XML_ELEMENT_NODE) names.emplace_back(reinterpret_cast<const char*>(n->name));
    return names;
}

TEST(XmlSystemInformation, HostElementInBothFormats) {
    on_view_host(adapters_host(), [] {
        // Starts at -1 so that the 0 expected below can only come from the call.
        int result = -1;
        Lines lines = console_of([&] { result = XML_EmitSysGenInfo(1); });
        EXPECT_EQ(result, 0);
        // The extra parentheses keep the commas of the braced list from being read as separate
        // macro arguments. HBA stands once per port, while NumOfHBA stands once for the host.
        EXPECT_EQ(host_children(lines),
                  (std::vector<std::string>{"Name", "OSType", "OSVersion", "HBA", "HBA", "HBA", "NumOfHBA"}));
        EXPECT_EQ(Lines(lines.end() - 3, lines.end()),
                  (Lines{"    <Status> 0 </Status>\n", "    <Reboot> 0 </Reboot>\n", "</Brenik>\n"}));
        // The same lines the adapter list writes on its own must appear inside the report as one
        // unbroken run, three ports and the count, with the same indentation.
        const Lines list = expected_list_f1(2);
        EXPECT_TRUE(std::search(lines.begin(), lines.end(), list.begin(), list.end()) != lines.end());
        // Four lines of document head, 0 to 3, come before the host element.
        EXPECT_EQ(lines[4], "\t<Host>\n");

        bXmlOutPut2 = 1;
        lines = console_of([&] { result = XML_EmitSysGenInfo(1); });
        xmltest::reset_report_state();
        EXPECT_EQ(result, 0);
        EXPECT_TRUE(contains(lines, "    <AppXmlVersion>2.0</AppXmlVersion>"));
        // The second format places two more version elements between OSVersion and the first HBA;
        // the rest keeps its order.
        EXPECT_EQ(host_children(lines), (std::vector<std::string>{"Name", "OSType", "OSVersion", "FOAPIVersion",
                                                                  "SDMAPIVersion", "HBA", "HBA", "HBA", "NumOfHBA"}));

        // Without the header flag: the host element alone.
        lines = console_of([&] { result = XML_EmitSysGenInfo(0); });
        EXPECT_EQ(lines.front(), "\t<Host>\n");
        EXPECT_EQ(lines.back(), "\t</Host>\n");
        // The result is dropped: the call is made to put the host element through the parser on
        // its own, without the document around it.
        parsed(lines);
    });
}

// The host's own texts (name, system, release, machine) reach the report
// escaped and parse back as the host gave them, in either format.
TEST(XmlSystemInformation, HostileHostTextsParseBack) {
    on_view_host(adapters_host(), [] {
        // Together the texts hold the five characters with predefined XML entities, and "%s" and
        // "%n", which would be acted on if a host text were ever used as a format.
        const std::string name = "A&B<C>\"D'E %s", system = "L<&>", release = "5.1'\"%n", machine = "x&86";
        // Captures by value, so the source keeps its own copies of the four texts.
        morix::seams::set_host_facts_source([=] {
            return std::optional(morix::seams::HostFacts{system, name, release, machine});
        });
        morix::seams::set_root_check([] { return true; });
        // No distribution file: the system type is the system and machine.
        const std::string no_release = brenik::paths::resolve("/no-release");
        // The directory is created but left empty, so no distribution file can be found under the
        // release root.
        ASSERT_TRUE(brenik::paths::make_dirs(no_release, false));
        morix::seams::set_release_root(no_release);
        // Writable arrays, because argv holds char* and a string literal is const. The count
        // passed below is 2 and leaves out the closing null.
        char program[] = "tool";
        char no_library[] = "-z";
        char* argv[] = {program, no_library, nullptr};
        // Runs once the host facts, the root check and the release root are set, so that start-up
        // meets the values of this test.
        ASSERT_EQ(OSSInitialize(2, argv), 0);
        for (const int format2 : {0, 1}) {
            SCOPED_TRACE(format2);
            bXmlOutPut2 = format2;
            const Lines lines = console_of([] { EXPECT_EQ(XML_EmitSysGenInfo(1), 0); });
            xmltest::reset_report_state();
            const xmltest::Doc doc = parsed(lines);
            ASSERT_TRUE(doc);
            const auto text_of = [&](const char* element) {
                const xmlNode* node = xmltest::find_element(xmlDocGetRootElement(doc.get()), element);
                // A missing element gives a text of its own, so a failure shows whether the
                // element was absent or merely empty.
                if (node == nullptr) return std::string("(none)");
                return xmltest::content(node);
            };
            EXPECT_EQ(text_of("Name"), name);
            // System and machine joined by a space: "L<&> x&86" after parsing.
            EXPECT_EQ(text_of("OSType"), system + " " + machine);
            EXPECT_EQ(text_of("OSVersion"), release);
        }
    });
}

// ---- aliases --------------------------------------------------------------------

void make_alias_files() {
    // The ASSERTs here leave only this function, not the test that calls it.
    const std::string dir = brenik::paths::resolve("/opt/adapter_alias");
    ASSERT_TRUE(brenik::paths::make_dirs(dir, false));
    ASSERT_TRUE(brenik::paths::make_dirs(brenik::paths::resolve("/etc"), false));
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // SetAppPath is given its directory.
    std::ofstream(dir + "/" + TUVO_ADAPTER_PROPERTIES_FILE_NAME) << "x=1\n";
    ASSERT_EQ(SetAppPath(dir.c_str()), 0);
}

TEST(XmlAliases, NoAliasFileGivesAnEmptyName) {
    on_view_host(adapters_host(), [] {
        InitPath();
        // A copy, so that setting the device number to 0 for the comparison with the stored files
        // leaves the listed device alone.
        SDMDevice d = port(kFirst);
        d.DeviceNumber = 0;
        const Lines lines = console_of([&] { EXPECT_EQ(XML_EmitAliasInfo(&d, 1, 0), 0); });
        parsed(lines);
        EXPECT_EQ(joined(lines), xmltest::golden("adapter_alias_none_f1.xml"));

        bXmlOutPut2 = 1;
        const Lines two = console_of([&] { EXPECT_EQ(XML_EmitAliasInfo(&d, 1, 1), 0); });
        xmltest::reset_report_state();
        parsed(two);
        EXPECT_EQ(joined(two), xmltest::golden("adapter_alias_none_f2.xml"));

        // No device: only the frame asked for.
        EXPECT_EQ(console_of([] { EXPECT_EQ(XML_EmitAliasInfo(nullptr, 0, 1), 0); }), Lines{});
    });
}

TEST(XmlAliases, AdapterAndPortAliasesParseBack) {
    on_view_host(adapters_host(), [] {
        make_alias_files();
        // A reference this time: the aliases are set and reported for the listed device itself.
        SDMDevice& d = port(kFirst);
        // The last argument chooses the alias: 0 for the adapter, 1 for the port. The final byte
        // 0xE9 is an ISO-8859-1 letter outside ASCII.
        ASSERT_EQ(SetAdapterAlias(&d, "A&B<C>\"D'E \xE9", 0), 0);
        ASSERT_EQ(SetAdapterAlias(&d, "port one", 1), 0);
        // `port` is handed to XML_EmitAliasInfo as its last argument and decides which element is
        // expected around the alias.
        struct Case {
            int port;
            const char* element;
            const char* alias;
        };
        // libxml2 hands out text as UTF-8, so the single byte 0xE9 that was stored comes back as
        // the two bytes 0xC3 0xA9.
        const Case cases[] = {{0, "HBAAlias", "A&B<C>\"D'E \xC3\xA9"}, {1, "PortAlias", "port one"}};
        for (const Case& c : cases) {
            SCOPED_TRACE(c.element);
            const Lines lines = console_of([&] { EXPECT_EQ(XML_EmitAliasInfo(&d, 1, c.port), 0); });
            const xmltest::Doc doc = parsed(lines);
            ASSERT_TRUE(doc);
            const xmlNode* element = xmltest::find_element(xmlDocGetRootElement(doc.get()), c.element);
            ASSERT_NE(element, nullptr);
            // The search starts at the children of the expected element, so an Alias that stands
            // before it in the document does not count.
            const xmlNode* alias = xmltest::find_element(element->children, "Alias");
            ASSERT_NE(alias, nullptr);
            EXPECT_EQ(xmltest::attribute(alias, "Name"), c.alias);
        }
    });
}

// ---- HBA information -------------------------------------------------------------

TEST(XmlHbaInformation, SameLinesInBothFormats) {
    on_view_host(adapters_host(), [] {
        SDMDevice& d = port(kFirst);
        const Lines one = console_of([&] { EXPECT_EQ(XML_EmitHBAInformation(&d, 1, 1), 0); });
        parsed(one);
        ASSERT_GT(one.size(), 12u);
        EXPECT_EQ(one[4], "\t<HBA>\n");  // the wrapper without element
        EXPECT_EQ(one[5], "<HBAGeneralInfo>\n");
        EXPECT_EQ(one[6], "\t\t<HBA Model=\"" + morix::view_model_text(d) + "\"\n");

        bXmlOutPut2 = 1;
        // Not const, because one line is taken out below before the comparison.
        Lines two = console_of([&] { EXPECT_EQ(XML_EmitHBAInformation(&d, 1, 1), 0); });
        xmltest::reset_report_state();
        parsed(two);
        // Has to be an ASSERT: if the line were missing, std::find would return end(), and erasing
        // end() is undefined.
        ASSERT_TRUE(contains(two, "    <AppXmlVersion>2.0</AppXmlVersion>"));
        two.erase(std::find(two.begin(), two.end(), "    <AppXmlVersion>2.0</AppXmlVersion>\n"));
        // With the version line removed, the two formats must agree line for line.
        EXPECT_EQ(two, one);

        // Without a device the call returns 8 and writes nothing, not even the document head,
        // although the other arguments are the same as above.
        EXPECT_EQ(console_of([] { EXPECT_EQ(XML_EmitHBAInformation(nullptr, 1, 1), 8); }), Lines{});
    });
}

}  // namespace
