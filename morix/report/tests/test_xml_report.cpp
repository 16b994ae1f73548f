// The XML report frame in both formats: document head and footer, the
// status footers, the adapter and target wrappers, the target-level error
// report and the build information, against golden files; the dispatch of
// every first-format operation to its twin; hostile values in every text
// the frame writes; the serdes report over the simulated host.
#include "xml_test.h"

#include "adapterviews_internal.h"

#include "bk_test_host.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <regex>
#include <string>
#include <vector>

namespace {

using bktest::json;
using xmltest::adapter_record;
using xmltest::concat;
using xmltest::golden;
using xmltest::kHead;

// The server maker's adapter (isULMOHBA) that gets "-S" in the second format.
SDMDevice oem_record(const char* model) {
    SDMDevice d = adapter_record(model);
    // Apart from the model text passed in, this field is the only thing that sets the record apart
    // from the plain adapter_record.
    d.DeviceChipProperty.SubSystemID = 0x0170;
    return d;
}

// Goes into DeviceNodeProperty.InterfaceType; the second format then has its own element form,
// while the first writes the same as for an ordinary port.
constexpr uint32_t kInterfaceVirtualPort = 3;
// One bit of TargetFlags. The default record carries it together with 0x1; a record with 0x1 alone
// is reported as "FCP Disk" in the second format.
constexpr uint32_t kTargetNvme = 0x800;

// Builds a target with fixed names and port ID so that its output can be compared byte for byte.
// Callers vary only the flags: 0 for the dispatch test, 0x1 for an FCP disk, the default for the
// golden files.
SDMTarget target_record(uint32_t flags = kTargetNvme | 0x1) {
    SDMTarget t;
    // Fields not set below must be zero, or stack leftovers could reach the output and make the
    // comparisons unstable.
    std::memset(&t, 0, sizeof t);
    // Printed as 50:06:01:60:88:20:1a:2b. The port name differs in the fourth and fifth bytes, so
    // an emitter that mixes up the two names fails the test.
    const uint8_t node[8] = {0x50, 0x06, 0x01, 0x60, 0x88, 0x20, 0x1a, 0x2b};
    const uint8_t port[8] = {0x50, 0x06, 0x01, 0x68, 0x08, 0x20, 0x1a, 0x2b};
    std::memcpy(t.DiscTargetProperty.NodeWWN, node, 8);
    std::memcpy(t.DiscTargetProperty.PortWWN, port, 8);
    // The three bytes are printed in index order, here as 01:02:ef.
    t.DiscTargetProperty.PortID[0] = 0x01;
    t.DiscTargetProperty.PortID[1] = 0x02;
    t.DiscTargetProperty.PortID[2] = 0xef;
    t.TargetFlags = flags;
    return t;
}

class XmlFrameTest : public xmltest::XmlTest {
protected:
    // Runs emit with the second-format switch set for format 2 and clear for any other value. The
    // capture is emptied first, so lines(), text() and parsed() afterwards describe this run alone
    // and stay readable until the next one. A caller that needs the output of two runs must copy
    // the first.
    void run_in(int format, const std::function<void()>& emit) {
        clear();
        bXmlOutPut2 = format == 2 ? 1 : 0;
        emit();
        // The switch is global, so it goes back to the first format before the next run or test
        // reads it.
        bXmlOutPut2 = 0;
    }
};

// ---- golden documents ------------------------------------------------------

struct GoldenCase {
    const char* name;  // fixture frame_<name>_f<format>.xml
    // Takes no arguments and is run once per format, so it must write the same sequence of calls
    // each time and keep no state.
    std::function<void()> emit;
};

// The records and the table are static for two reasons: the function returns a reference, and the
// lambdas name the records without capturing them, which only works for objects of static storage.
const std::vector<GoldenCase>& golden_cases() {
    static const SDMDevice device = adapter_record();
    // One model already ends in "-S" plus a padding blank and the other has no suffix, so the
    // golden file pins both starting points of the suffix rule.
    static const SDMDevice oem_with_suffix = oem_record("BKE2692-S ");
    static const SDMDevice oem_without = oem_record("BKE2692");
    static const SDMTarget target = target_record();
    static const std::vector<GoldenCase> cases = {
        {"header",
         [] {
             XML_EmitMainHeader();
             XML_EmitMainFooter();
         }},
        {"not_found", [] { XML_EmitStatusMessage(1, "Adapter not found!", 0, 1, 1); }},
        {"null_message", [] { XML_EmitStatusMessage(0, nullptr, 1, 1, 1); }},
        {"status_minus1", [] { XML_EmitStatusMessage(-1, "", 0, 1, 1); }},
        {"ex_reboot2", [] { XML_EmitStatusMessageEx(1, "Reboot the host", 2, 1, 1); }},
        {"ex_reboot0", [] { XML_EmitStatusMessageEx(0, nullptr, 0, 1, 1); }},
        {"no_reboot",
         [] { XML_EmitStatusMessageNoRebootOption(1, "Command not support (HBA can't initiate the test)", 1, 1); }},
        {"hba_wrapper_null",
         [] {
             // The head is already written here, so the closing status call passes 0 for its own
             // head and 1 for the footer. Passing 1, 1 would put a second XML declaration inside
             // the document.
             XML_EmitMainHeader();
             XML_EmitHBAHeaderFooter(nullptr, 1, 1);
             XML_EmitStatusMessage(0, nullptr, 0, 0, 1);
         }},
        {"hba_header",
         [] {
             XML_EmitMainHeader();
             XML_EmitHBAHeader(&device);
             XML_EmitHBAFooter(&device);
             XML_EmitStatusMessage(0, nullptr, 0, 0, 1);
         }},
        {"hba_element",
         [] {
             XML_EmitMainHeader();
             // Wrapper in two steps: the first call opens it and writes the adapter element, the
             // second has no device and only closes it. Other elements could stand between the
             // two.
             XML_EmitHBAHeaderFooter(&device, 1, 0);
             XML_EmitHBAHeaderFooter(nullptr, 0, 1);
             XML_EmitStatusMessage(0, nullptr, 0, 0, 1);
         }},
        {"oem_suffix",
         [] {
             XML_EmitMainHeader();
             // Both adapters go into one document, each in its own wrapper, which also shows that
             // one wrapper is closed before the next is opened.
             for (const SDMDevice* d : {&oem_with_suffix, &oem_without}) {
                 XML_EmitHBAHeaderFooter(d, 1, 0);
                 XML_EmitHBAHeaderFooter(nullptr, 0, 1);
             }
             XML_EmitStatusMessage(0, nullptr, 0, 0, 1);
         }},
        {"error_message", [] { XML_EmitErrorMessage(&device, &target, 1, "Unable to get LUN information!", 0); }},
    };
    return cases;
}

TEST_F(XmlFrameTest, DocumentsMatchTheGoldenFilesInBothFormats) {
    for (const GoldenCase& c : golden_cases()) {
        // The format number selects the switch in run_in and the suffix of the fixture, so each
        // case needs two files, such as frame_header_f1.xml and frame_header_f2.xml.
        for (const int format : {1, 2}) {
            SCOPED_TRACE(testing::Message() << c.name << " format " << format);
            run_in(format, c.emit);
            const std::string expected =
                golden(std::string("frame_") + c.name + "_f" + std::to_string(format) + ".xml");
            // Without this check an empty fixture text would match an emitter that writes nothing.
            // ASSERT leaves the whole test, so later cases are not run after such a failure.
            ASSERT_FALSE(expected.empty());
            EXPECT_EQ(text(), expected);
            // Byte equality alone would accept a malformed golden file; parsing checks that the
            // expected text is itself well-formed XML.
            EXPECT_TRUE(parsed());
        }
    }
}

TEST_F(XmlFrameTest, VirtualPortElementInTheSecondFormat) {
    SDMDevice device = adapter_record();
    // The only change from the record behind the ordinary hba_header case, so any difference in
    // output comes from the interface type.
    device.DeviceNodeProperty.InterfaceType = kInterfaceVirtualPort;
    run_in(2, [&] {
        XML_EmitMainHeader();
        XML_EmitHBAHeader(&device);
        XML_EmitHBAFooter(&device);
        XML_EmitStatusMessage(0, nullptr, 0, 0, 1);
    });
    EXPECT_EQ(text(), golden("frame_hba_header_vport_f2.xml"));
    EXPECT_TRUE(parsed());
    // The first format's short element knows no virtual ports.
    run_in(1, [&] {
        XML_EmitMainHeader();
        XML_EmitHBAHeader(&device);
        XML_EmitHBAFooter(&device);
        XML_EmitStatusMessage(0, nullptr, 0, 0, 1);
    });
    // Compared with the fixture of the ordinary adapter on purpose: the same four calls with a
    // virtual port must give identical first-format text.
    EXPECT_EQ(text(), golden("frame_hba_header_f1.xml"));
}

// ---- dispatch ---------------------------------------------------------------

// Each first-format operation, with bXmlOutPut2 set, writes exactly what its
// twin writes with the same arguments.
TEST_F(XmlFrameTest, FirstFormatCallsWriteTheirTwinsOutput) {
    const SDMDevice device = adapter_record();
    // No flag bits are set here, unlike in the golden cases; the test needs equal output from both
    // calls, not a particular storage type.
    const SDMTarget target = target_record(0);
    // Both sides return int so that the one operation with a result, AppBuildInfo, fits the same
    // table. The void operations return a constant 0 and are compared by their lines only.
    struct Pair {
        const char* name;
        std::function<int()> first;
        std::function<int()> twin;
    };
    const std::vector<Pair> pairs = {
        {"MainHeader",
         [] {
             XML_EmitMainHeader();
             return 0;
         },
         [] {
             XML_2_EmitMainHeader();
             return 0;
         }},
        {"MainFooter",
         [] {
             XML_EmitMainFooter();
             return 0;
         },
         [] {
             XML_2_EmitMainFooter();
             return 0;
         }},
        {"StatusMessage",
         [] {
             XML_EmitStatusMessage(2, "m", 1, 1, 1);
             return 0;
         },
         [] {
             XML_2_EmitStatusMessage(2, "m", 1, 1, 1);
             return 0;
         }},
        {"StatusMessageNoRebootOption",
         [] {
             XML_EmitStatusMessageNoRebootOption(1, "m", 1, 0);
             return 0;
         },
         [] {
             XML_2_EmitStatusMessageNoRebootOption(1, "m", 1, 0);
             return 0;
         }},
        {"StatusMessageEx",
         [] {
             XML_EmitStatusMessageEx(0, nullptr, 1, 1, 1);
             return 0;
         },
         [] {
             XML_2_EmitStatusMessageEx(0, nullptr, 1, 1, 1);
             return 0;
         }},
        {"HBAHeader",
         [&] {
             XML_EmitHBAHeader(&device);
             return 0;
         },
         [&] {
             XML_2_EmitHBAHeader(&device);
             return 0;
         }},
        {"HBAFooter",
         [&] {
             XML_EmitHBAFooter(&device);
             return 0;
         },
         [&] {
             XML_2_EmitHBAFooter(&device);
             return 0;
         }},
        {"HBAHeaderFooter",
         [&] {
             XML_EmitHBAHeaderFooter(&device, 1, 1);
             return 0;
         },
         [&] {
             XML_2_EmitHBAHeaderFooter(&device, 1, 1);
             return 0;
         }},
        {"TargetHeader",
         [&] {
             XML_EmitTargetHeader(&target);
             return 0;
         },
         [&] {
             XML_2_EmitTargetHeader(&target);
             return 0;
         }},
        {"TargetFooter",
         [] {
             XML_EmitTargetFooter();
             return 0;
         },
         [] {
             XML_2_EmitTargetFooter();
             return 0;
         }},
        {"ErrorMessage",
         [&] {
             XML_EmitErrorMessage(&device, &target, 1, "m", 0);
             return 0;
         },
         [&] {
             XML_2_EmitErrorMessage(&device, &target, 1, "m", 0);
             return 0;
         }},
        {"AppBuildInfo", [] { return XML_EmitAppBuildInfo(1); }, [] { return XML_2_EmitAppBuildInfo(1); }},
    };
    for (const Pair& p : pairs) {
        SCOPED_TRACE(p.name);
        int first_result = -1;
        run_in(2, [&] { first_result = p.first(); });
        // A copy, because the next run_in empties the capture that lines() refers to.
        const std::vector<std::string> first_lines = lines();
        // Twins never test the switch: the twin alone, switch clear.
        int twin_result = -1;
        run_in(1, [&] { twin_result = p.twin(); });
        // Two silent calls would compare equal, so the first must have written something.
        EXPECT_FALSE(first_lines.empty());
        EXPECT_EQ(first_lines, lines());
        EXPECT_EQ(first_result, twin_result);
    }
}

TEST_F(XmlFrameTest, TargetWrapper) {
    // Bit 0x1 without the NVMe bit, which the second format reports as storage type "FCP Disk".
    const SDMTarget fcp = target_record(0x1);
    struct Case {
        const char* name;
        int format;
        const SDMTarget* target;
        std::vector<std::string> lines;
    };
    const std::string names = "\t\t<WWNN>50:06:01:60:88:20:1a:2b</WWNN>\n";
    const std::string port_names = "\t\t<WWPN>50:06:01:68:08:20:1a:2b</WWPN>\n";
    // A null target still gives a balanced, empty wrapper in both formats. With a target the first
    // format stops after the two names, while the second adds the port ID and the storage type.
    const Case cases[] = {
        {"no target", 1, nullptr, {"\t<Target>\n", "\t</Target>\n"}},
        {"no target, second format", 2, nullptr, {"\t<Target>\n", "\t</Target>\n"}},
        {"first format", 1, &fcp, {"\t<Target>\n", names, port_names, "\t</Target>\n"}},
        {"second format, FCP",
         2,
         &fcp,
         {"\t<Target>\n", names, port_names, "\t\t<PortID>01:02:ef</PortID>\n",
          "\t\t<StorageType>FCP Disk</StorageType>\n", "\t</Target>\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        run_in(c.format, [&] {
            // Header and footer are run as a pair because either one alone leaves an unbalanced
            // tag that cannot be parsed.
            XML_EmitTargetHeader(c.target);
            XML_EmitTargetFooter();
        });
        EXPECT_EQ(lines(), c.lines);
        EXPECT_TRUE(parsed());
    }
}

TEST_F(XmlFrameTest, AdapterWrapperPieces) {
    const SDMDevice d = adapter_record();
    // The model keeps its three padding blanks in the first format; trimming them would change
    // this line.
    const std::string element =
        "\t<HBA Instance=\"4\" HBAModel=\"BK2692-FC   \" HBAPort=\"2\" "
        "WWNN=\"20:00:00:1e:6b:00:00:0a\" WWPN=\"21:00:00:1e:6b:00:00:fb\" />\n";
    struct Case {
        const SDMDevice* device;
        int open, close;
        std::vector<std::string> lines;
    };
    // The three parts are independent: open writes the start tag, a device adds its element, close
    // writes the end tag. With no device and both flags 0 nothing at all is written.
    const Case cases[] = {
        {&d, 1, 0, {"\t<HBA>\n", element}},
        {&d, 0, 0, {element}},
        {nullptr, 0, 1, {"\t</HBA>\n"}},
        {nullptr, 0, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.device != nullptr) << c.open << c.close);
        // Several of these pieces are unbalanced by design, so the test compares lines and does
        // not parse them.
        run_in(1, [&] { XML_EmitHBAHeaderFooter(c.device, c.open, c.close); });
        EXPECT_EQ(lines(), c.lines);
    }
    // A short wrapper without device writes the wrapper line alone.
    run_in(2, [] { XML_EmitHBAHeader(nullptr); });
    // The short wrapper is indented with five blanks and has a blank before the line break, unlike
    // the tabbed line of XML_EmitHBAHeaderFooter.
    EXPECT_EQ(lines(), std::vector<std::string>{"     <HBA> \n"});
}

// A model field of 32 characters has no terminator: the element reads it
// within its width.
TEST_F(XmlFrameTest, FullModelFieldIsReadWithinItsWidth) {
    SDMDevice d = adapter_record();
    // Exactly 32 bytes are copied, which overwrites the field to its end and leaves no zero byte
    // in it.
    std::memcpy(d.DeviceNodeProperty.Model, "BK2692-model-of-32-characters-xx", 32);
    std::memcpy(d.DeviceNodeProperty.SerialNumber, "ZZZZ", 4);  // the field that follows
    for (const int format : {1, 2}) {
        SCOPED_TRACE(format);
        run_in(format, [&] { XML_EmitHBAHeaderFooter(&d, 0, 0); });
        ASSERT_EQ(lines().size(), 1u);
        // The searched text includes the closing quote. A read past the field would put "ZZZZ"
        // between the last "xx" and that quote, and the search would fail.
        EXPECT_NE(lines()[0].find("HBAModel=\"BK2692-model-of-32-characters-xx\""), std::string::npos) << lines()[0];
        EXPECT_TRUE(parsed());
    }
}

// ---- build information ------------------------------------------------------

TEST_F(XmlFrameTest, BuildInformation) {
    for (const int format : {1, 2}) {
        SCOPED_TRACE(format);
        int result = -1;
        run_in(format, [&] { result = XML_EmitAppBuildInfo(1); });
        EXPECT_EQ(result, 0);
        auto doc = parsed();
        std::vector<std::string> expected = kHead;
        // The second format's head is one line longer; the version block after it is the same in
        // both.
        if (format == 2) expected.push_back("    <AppXmlVersion>2.0</AppXmlVersion>\n");
        expected = concat(
            {expected,
             {"    <VersionInfo>\n", "\t<Name>Vardonpanel FCAPI</Name>\n", "\t<Version>v2.5.1 Build 7 </Version>\n",
              "\t<CopyRight>Copyright (c) Brenik. All rights reserved.</CopyRight>\n",
              "\t<Desc>Brenik FC adapter management tool</Desc>\n", "\t<BuildType>Release</BuildType>\n"}});
        // The five lines beyond the fixed part are the build date, the closing VersionInfo tag,
        // status, reboot and the document end. ASSERT is needed because the iterator arithmetic
        // and the index below rely on this size.
        ASSERT_EQ(lines().size(), expected.size() + 5);
        EXPECT_EQ(std::vector<std::string>(lines().begin(), lines().begin() + static_cast<long>(expected.size())),
                  expected);
        // The compiler's date and time forms, e.g. "Nov 14 2023 22:13:20".
        const std::regex date(
            "\t<BuildDate>(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [ 1-3][0-9] [0-9]{4} "
            "[0-2][0-9]:[0-5][0-9]:[0-6][0-9]</BuildDate>\n");
        // The date changes with every build, so only its shape is checked. The day may start with
        // a blank, since the compiler pads days below 10 that way, as in "Nov  4 2023".
        EXPECT_TRUE(std::regex_match(lines()[expected.size()], date)) << lines()[expected.size()];
        EXPECT_EQ(std::vector<std::string>(lines().end() - 4, lines().end()),
                  (std::vector<std::string>{"    </VersionInfo>\n", "    <Status> 0 </Status>\n",
                                            "    <Reboot> 0 </Reboot>\n", "</Brenik>\n"}));
    }
    // Without header only the block.
    run_in(1, [] { EXPECT_EQ(XML_EmitAppBuildInfo(0), 0); });
    // Five fixed fields and the build date between the two VersionInfo tags make eight lines; no
    // status, reboot or document end is written without the header.
    EXPECT_EQ(lines().size(), 8u);
    EXPECT_EQ(lines().front(), "    <VersionInfo>\n");
    EXPECT_TRUE(parsed());
}

// ---- hostile values ---------------------------------------------------------

// What a value parses back to after the escape: control bytes other than
// tab, line feed and carriage return become '?', and ISO-8859-1 bytes come
// back as UTF-8.
std::string parsed_form(const std::string& raw) {
    std::string out;
    for (const char ch : raw) {
        // Plain char may be signed; 0xE9 would then be negative, pass the test for control bytes
        // and come out as '?'.
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') {
            out += '?';
        } else if (c >= 0x80) {
            // Bytes from 0x80 up need two UTF-8 bytes: the top two bits go into the first, the low
            // six into the second. For 0xE9 that gives 0xC3 and 0xA9.
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += ch;
        }
    }
    return out;
}

std::string element_text(const xmlDoc* doc, const char* name) {
    const xmlNode* node = xmltest::find_element(xmlDocGetRootElement(doc), name);
    // The marker names the element, so a comparison fails with a readable message instead of
    // dereferencing a null node.
    if (node == nullptr) return "<missing " + std::string(name) + ">";
    return xmltest::content(node);
}

// The adapter element that carries an attribute (the wrapper HBA has none).
const xmlNode* element_with(const xmlNode* node, const char* name, const char* attribute) {
    // Walks the siblings and descends into each one's children before moving on, so the first
    // match in document order is returned. A childless node passes null down, which ends that call
    // at once.
    for (const xmlNode* n = node; n != nullptr; n = n->next) {
        if (n->type == XML_ELEMENT_NODE && xmlStrcmp(n->name, reinterpret_cast<const xmlChar*>(name)) == 0 &&
            xmlHasProp(n, reinterpret_cast<const xmlChar*>(attribute)) != nullptr)
            return n;
        if (const xmlNode* found = element_with(n->children, name, attribute)) return found;
    }
    return nullptr;
}

TEST_F(XmlFrameTest, HostileValuesParseBackAsEscaped) {
    // Covers markup characters, the permitted control characters, a forbidden control byte, a byte
    // above 0x7F and printf directives. The last must come out literally, which fails if a value
    // is ever used as a format string.
    const std::vector<std::string> values = {"A&B<C>\"D'E", "tab\there", "line\nfeed",
                                             "ctl\x01x",    "caf\xE9",   "100% %s %n"};
    for (const std::string& value : values) {
        SCOPED_TRACE(value);
        const std::string expected = parsed_form(value);
        // Pairs one way of writing the value with the way to read it back. Each read must return
        // the value with one blank on either side, so that all sources share one comparison.
        struct Source {
            const char* name;
            int format;
            std::function<void()> emit;
            std::function<std::string(const xmlDoc*)> read;
        };
        SDMDevice device = adapter_record();
        // Clears the old model first, so that a shorter value is followed by zero bytes and not by
        // the tail of the previous text.
        std::memset(device.DeviceNodeProperty.Model, 0, sizeof device.DeviceNodeProperty.Model);
        // Copies no terminator; the cleared field supplies it. The values are at most ten bytes
        // long, well below the field's 32.
        std::memcpy(device.DeviceNodeProperty.Model, value.data(), value.size());
        // Some forms write blanks around the message and others do not. The readers of the compact
        // form, the Ex form and the attribute add them, which also pins that those forms write
        // none.
        const Source sources[] = {
            {"status message", 1, [&] { XML_EmitStatusMessage(1, value.c_str(), 0, 1, 1); },
             [&](const xmlDoc* d) { return element_text(d, "ErrorMsg"); }},
            {"compact message", 2, [&] { XML_EmitStatusMessageNoRebootOption(1, value.c_str(), 1, 1); },
             [&](const xmlDoc* d) { return " " + element_text(d, "ErrorMsg") + " "; }},
            {"Ex message", 1, [&] { XML_EmitStatusMessageEx(1, value.c_str(), 1, 1, 1); },
             [&](const xmlDoc* d) { return " " + element_text(d, "ErrorMsg") + " "; }},
            {"error report message", 2, [&] { XML_EmitErrorMessage(&device, nullptr, 1, value.c_str(), 0); },
             [&](const xmlDoc* d) { return element_text(d, "ErrorMsg"); }},
            {"stored model", 1, [&] { XML_EmitErrorMessage(&device, nullptr, 1, "m", 0); },
             [&](const xmlDoc* d) {
                 // An XML parser turns a raw tab or line feed inside an attribute into a blank, so
                 // those two values match only if they were written as character references.
                 return " " + xmltest::attribute(element_with(xmlDocGetRootElement(d), "HBA", "HBAModel"), "HBAModel") +
                        " ";
             }},
        };
        for (const Source& s : sources) {
            SCOPED_TRACE(s.name);
            run_in(s.format, s.emit);
            auto doc = parsed();
            ASSERT_TRUE(doc);
            EXPECT_EQ(s.read(doc.get()), " " + expected + " ");
        }
        // The cleaned model keeps the markup characters, escaped.
        run_in(2, [&] { XML_EmitErrorMessage(&device, nullptr, 1, "m", 0); });
        auto doc = parsed();
        ASSERT_TRUE(doc);
        // The expected text comes from the same cleaning function that the views use, so this part
        // checks the escaping of its result and not the cleaning rules.
        const std::string cleaned = morix::view_model_text(device);
        EXPECT_EQ(xmltest::attribute(element_with(xmlDocGetRootElement(doc.get()), "HBA", "HBAModel"), "HBAModel"),
                  parsed_form(cleaned));
    }
}

TEST_F(XmlFrameTest, LongMessagesAreWrittenWhole) {
    const std::string message(400, 'm');
    // With head and footer both 0 only the status, message and reboot lines are written, which
    // puts the message at index 1.
    run_in(1, [&] { XML_EmitStatusMessage(1, message.c_str(), 0, 0, 0); });
    ASSERT_EQ(lines().size(), 3u);
    EXPECT_EQ(lines()[1], "    <ErrorMsg> " + message + " </ErrorMsg>\n");
    EXPECT_TRUE(parsed());
    // Escaping makes a line longer than its value; it still closes.
    const std::string markup(100, '<');
    // Each '<' needs at least four characters once escaped, so 100 of them fill at least 400; a
    // buffer sized by the raw length would cut the line before its end tag.
    run_in(2, [&] { XML_EmitStatusMessageEx(1, markup.c_str(), 0, 1, 1); });
    auto doc = parsed();
    ASSERT_TRUE(doc);
    EXPECT_EQ(element_text(doc.get(), "ErrorMsg"), markup);
}

// A command's lone outcome: with XML output a whole document whose status
// footer carries the status, the text and the reboot flag; else the text
// alone as one console line, never read as a format.
TEST_F(XmlFrameTest, StatusOrLineIsADocumentOrOneLine) {
    struct Case {
        int status;
        bool reboot;
        bool as_string;  // the std::string overload, else the C string one
        const char* text;
    };
    // Both overloads and both reboot values occur, and each overload gets one text with printf
    // directives.
    const Case cases[] = {
        {1, false, false, "Adapter not found!"},
        {1, true, true, "Unable to save: 100% %s %n"},
        {0, false, true, "Saved successfully"},
        {0, true, false, "Reboot needed 50% %d"},
    };
    // Clears the global flag on every way out of the test, including an early return from a failed
    // ASSERT, so later tests do not start with XML output on.
    struct XmlOutputOff {
        ~XmlOutputOff() { bXmlOutPut = 0; }
    } restore;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.text << " status " << c.status << " reboot " << c.reboot);
        const auto emit = [&] {
            if (c.as_string)
                morix::xml::status_or_line(c.status, std::string(c.text), c.reboot);
            else
                morix::xml::status_or_line(c.status, c.text, c.reboot);
        };

        // The flag is on only around this run; the same emit runs again below with it off and must
        // take the console path.
        bXmlOutPut = 1;
        run_in(1, emit);
        bXmlOutPut = 0;
        const xmltest::Lines footer = {"    <Status> " + std::to_string(c.status) + " </Status>\n",
                                       std::string("    <ErrorMsg> ") + c.text + " </ErrorMsg>\n",
                                       std::string("    <Reboot> ") + (c.reboot ? "1" : "0") + " </Reboot>\n"};
        EXPECT_EQ(lines(), concat({kHead, footer, xmltest::kFooter}));
        auto doc = parsed();
        ASSERT_TRUE(doc);
        EXPECT_EQ(element_text(doc.get(), "Status"), " " + std::to_string(c.status) + " ");
        EXPECT_EQ(element_text(doc.get(), "ErrorMsg"), std::string(" ") + c.text + " ");
        EXPECT_EQ(element_text(doc.get(), "Reboot"), c.reboot ? " 1 " : " 0 ");

        // Status and reboot do not show up on the console; just the text and a line break do, with
        // "%s" and "%n" left as they are.
        run_in(1, emit);
        EXPECT_EQ(lines(), xmltest::Lines{std::string(c.text) + "\n"});
    }
}

// ---- serdes parameters over the simulated host --------------------------

constexpr std::uint64_t kCbSerdes = 40;

// Runs the serdes report against a simulated adapter with a single port. It does not use run_in,
// so the tests stay in the format that is set and clear the capture themselves between two
// reports.
class SerdesReportTest : public bktest::OpenHostTest {
protected:
    // Opens a host whose port returns the given bytes, written as hex pairs: "4b3d31" is 0x4b,
    // 0x3d, 0x31, that is "K=1". The capture is emptied and hooked only after the opening, so the
    // lines hold report output alone.
    void open_with(const std::string& serdes_hex) {
        const json port = bktest::phys_port(1, {{"serdes_params", serdes_hex}});
        open_host(bktest::host(json::array({bktest::adapter(
                      "SD", 0x2533, json::array({bktest::function(0x41, 0, 0, json::array({port}))}))})),
                  1);
        xmltest::captured().clear();
        zefxSetCaptureHook(xmltest::capture_line);
    }
    void SetUp() override { open_with("4b3d31"); }  // "K=1"
    // The hook is removed first, so nothing written while the host is torn down is captured; the
    // base class comes last because it owns the host.
    void TearDown() override {
        zefxSetCaptureHook(nullptr);
        xmltest::reset_report_state();
        OpenHostTest::TearDown();
    }
    // Only the handle is filled in and the rest is zero, so the report has to get its text through
    // the port and not from the record. The host must be open before this is called.
    SDMDevice record() const {
        SDMDevice d;
        std::memset(&d, 0, sizeof d);
        d.DeviceHandle = port();
        return d;
    }
    static const std::vector<std::string>& lines() { return xmltest::captured(); }
    static xmltest::Doc parsed() { return xmltest::parsed(lines()); }
};

TEST_F(SerdesReportTest, ReadParametersMakeACompleteDocument) {
    const SDMDevice d = record();
    EXPECT_EQ(XML_EmitReadAdaptersSerdesParams(&d), 0);
    EXPECT_EQ(lines(), concat({kHead,
                               {"<Serdes>\n", "\t\t<Read Params=\"K=1\"/>\n", "</Serdes>\n",
                                "    <Status> 0 </Status>\n", "    <Reboot> 0 </Reboot>\n", "</Brenik>\n"}}));
    EXPECT_TRUE(parsed());
}

TEST_F(SerdesReportTest, DriverTextIsEscaped) {
    // SetUp has already opened a host with plain text, so a second one is opened with each
    // character that matters inside an attribute.
    open_with("413c3e2226270942");  // A<>"&'<tab>B
    const SDMDevice d = record();
    EXPECT_EQ(XML_EmitReadAdaptersSerdesParams(&d), 0);
    // The apostrophe stays as it is because the attribute is enclosed in double quotes; the tab
    // becomes a character reference so that it survives parsing.
    EXPECT_NE(std::find(lines().begin(), lines().end(), "\t\t<Read Params=\"A&lt;&gt;&quot;&amp;'&#9;B\"/>\n"),
              lines().end());
    auto doc = parsed();
    ASSERT_TRUE(doc);
    EXPECT_EQ(xmltest::attribute(xmltest::find_element(xmlDocGetRootElement(doc.get()), "Read"), "Params"),
              "A<>\"&'\tB");
}

TEST_F(SerdesReportTest, FailedReadAndMissingDevice) {
    const SDMDevice d = record();
    // Makes the serdes call fail. The caller gets 700, while the document carries the general
    // status 1 and a message in place of the Serdes block.
    bksim::inject_status(1, kCbSerdes, 6);
    EXPECT_EQ(XML_EmitReadAdaptersSerdesParams(&d), 700);
    EXPECT_EQ(lines(),
              concat({kHead,
                      {"    <Status> 1 </Status>\n", "    <ErrorMsg> Unable to read serdes parameter! </ErrorMsg>\n",
                       "    <Reboot> 0 </Reboot>\n", "</Brenik>\n"}}));
    // The second report would otherwise be appended to the lines of the first.
    xmltest::captured().clear();
    // A null device is answered with 8 before any driver call is made, hence the empty journal,
    // yet the output is still a whole document.
    EXPECT_EQ(bktest::journal_calls(0, [] { EXPECT_EQ(XML_EmitReadAdaptersSerdesParams(nullptr), 8); }).size(), 0u);
    EXPECT_EQ(lines(), concat({kHead,
                               {"    <Status> 1 </Status>\n",
                                "    <ErrorMsg> No compatible HBA(s) found in current system ! </ErrorMsg>\n",
                                "    <Reboot> 0 </Reboot>\n", "</Brenik>\n"}}));
}

}  // namespace
