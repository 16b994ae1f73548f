// The XML report frame in both formats: document head and footer, the
// status footers, the adapter and target wrappers, the target-level error
// report and the build information, against golden files; the dispatch of
// every first-format operation to its twin; hostile values in every text
// the frame writes; the serdes and host reports over the simulated host and
// the Param element of a port's HBA parameters.
#include "xml_test.h"

#include "morix/adapterviews.h"

#include "bk_test_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <regex>
#include <string>
#include <vector>

namespace {

using bktest::json;
using xmltest::golden;

const std::vector<std::string> kHead = {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n", "<Brenik>\n",
                                        "    <AppName>Vardonpanel FCAPI</AppName>\n",
                                        "    <AppVersion>v2.5.1 Build 7 </AppVersion>\n"};

std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// An adapter port: instance 4, port index 2, a model with trailing blanks.
SDMDevice adapter_record(const char* model = "BK2692-FC   ") {
    SDMDevice d;
    std::memset(&d, 0, sizeof d);
    d.DeviceNumber = 4;
    std::memcpy(d.DeviceNodeProperty.Model, model, std::min(std::strlen(model), sizeof d.DeviceNodeProperty.Model));
    const uint8_t node[8] = {0x20, 0, 0, 0x1e, 0x6b, 0, 0, 0x0a};
    const uint8_t port[8] = {0x21, 0, 0, 0x1e, 0x6b, 0, 0, 0xfb};
    std::memcpy(d.DeviceNodeProperty.WWN, node, 8);
    std::memcpy(d.DevicePortProperty.WWN, port, 8);
    d.DeviceNodeProperty.NumberOfPorts = 3;
    d.DeviceChipProperty.PortNumber = 2;
    d.DeviceChipProperty.DeviceID = 0x2261;
    d.DeviceChipProperty.SubVendorID = 0x1E6B;
    d.DeviceChipProperty.SubSystemID = 0x0001;
    return d;
}

// The server maker's adapter (isULMOHBA) that gets "-S" in the second format.
SDMDevice oem_record(const char* model) {
    SDMDevice d = adapter_record(model);
    d.DeviceChipProperty.SubSystemID = 0x0170;
    return d;
}

constexpr uint32_t kInterfaceVirtualPort = 3;
constexpr uint32_t kTargetNvme = 0x800;

SDMTarget target_record(uint32_t flags = kTargetNvme | 0x1) {
    SDMTarget t;
    std::memset(&t, 0, sizeof t);
    const uint8_t node[8] = {0x50, 0x06, 0x01, 0x60, 0x88, 0x20, 0x1a, 0x2b};
    const uint8_t port[8] = {0x50, 0x06, 0x01, 0x68, 0x08, 0x20, 0x1a, 0x2b};
    std::memcpy(t.DiscTargetProperty.NodeWWN, node, 8);
    std::memcpy(t.DiscTargetProperty.PortWWN, port, 8);
    t.DiscTargetProperty.PortID[0] = 0x01;
    t.DiscTargetProperty.PortID[1] = 0x02;
    t.DiscTargetProperty.PortID[2] = 0xef;
    t.TargetFlags = flags;
    return t;
}

class XmlFrameTest : public xmltest::XmlTest {
protected:
    void run_in(int format, const std::function<void()>& emit) {
        clear();
        bXmlOutPut2 = format == 2 ? 1 : 0;
        emit();
        bXmlOutPut2 = 0;
    }
};

// ---- golden documents ------------------------------------------------------

struct GoldenCase {
    const char* name;  // fixture frame_<name>_f<format>.xml
    std::function<void()> emit;
};

const std::vector<GoldenCase>& golden_cases() {
    static const SDMDevice device = adapter_record();
    static const SDMDevice oem_with_suffix = oem_record("BKE2692-S ");
    static const SDMDevice oem_without = oem_record("BKE2692");
    static const SDMTarget target = target_record();
    static const std::vector<GoldenCase> cases = {
        {"header", [] { XML_EmitMainHeader(); XML_EmitMainFooter(); }},
        {"not_found", [] { XML_EmitStatusMessage(1, "Adapter not found!", 0, 1, 1); }},
        {"null_message", [] { XML_EmitStatusMessage(0, nullptr, 1, 1, 1); }},
        {"status_minus1", [] { XML_EmitStatusMessage(-1, "", 0, 1, 1); }},
        {"ex_reboot2", [] { XML_EmitStatusMessageEx(1, "Reboot the host", 2, 1, 1); }},
        {"ex_reboot0", [] { XML_EmitStatusMessageEx(0, nullptr, 0, 1, 1); }},
        {"no_reboot",
         [] { XML_EmitStatusMessageNoRebootOption(1, "Command not support (HBA can't initiate the test)", 1, 1); }},
        {"hba_wrapper_null",
         [] {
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
             XML_EmitHBAHeaderFooter(&device, 1, 0);
             XML_EmitHBAHeaderFooter(nullptr, 0, 1);
             XML_EmitStatusMessage(0, nullptr, 0, 0, 1);
         }},
        {"oem_suffix",
         [] {
             XML_EmitMainHeader();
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
        for (const int format : {1, 2}) {
            SCOPED_TRACE(testing::Message() << c.name << " format " << format);
            run_in(format, c.emit);
            const std::string expected = golden(std::string("frame_") + c.name + "_f" + std::to_string(format) + ".xml");
            ASSERT_FALSE(expected.empty());
            EXPECT_EQ(text(), expected);
            EXPECT_TRUE(parsed());
        }
    }
}

TEST_F(XmlFrameTest, VirtualPortElementInTheSecondFormat) {
    SDMDevice device = adapter_record();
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
    EXPECT_EQ(text(), golden("frame_hba_header_f1.xml"));
}

// ---- dispatch ---------------------------------------------------------------

// Each first-format operation, with bXmlOutPut2 set, writes exactly what its
// twin writes with the same arguments.
TEST_F(XmlFrameTest, FirstFormatCallsWriteTheirTwinsOutput) {
    const SDMDevice device = adapter_record();
    const SDMTarget target = target_record(0);
    struct Pair {
        const char* name;
        std::function<int()> first;
        std::function<int()> twin;
    };
    const std::vector<Pair> pairs = {
        {"MainHeader", [] { XML_EmitMainHeader(); return 0; }, [] { XML_2_EmitMainHeader(); return 0; }},
        {"MainFooter", [] { XML_EmitMainFooter(); return 0; }, [] { XML_2_EmitMainFooter(); return 0; }},
        {"StatusMessage", [] { XML_EmitStatusMessage(2, "m", 1, 1, 1); return 0; },
         [] { XML_2_EmitStatusMessage(2, "m", 1, 1, 1); return 0; }},
        {"StatusMessageNoRebootOption", [] { XML_EmitStatusMessageNoRebootOption(1, "m", 1, 0); return 0; },
         [] { XML_2_EmitStatusMessageNoRebootOption(1, "m", 1, 0); return 0; }},
        {"StatusMessageEx", [] { XML_EmitStatusMessageEx(0, nullptr, 1, 1, 1); return 0; },
         [] { XML_2_EmitStatusMessageEx(0, nullptr, 1, 1, 1); return 0; }},
        {"HBAHeader", [&] { XML_EmitHBAHeader(&device); return 0; }, [&] { XML_2_EmitHBAHeader(&device); return 0; }},
        {"HBAFooter", [&] { XML_EmitHBAFooter(&device); return 0; }, [&] { XML_2_EmitHBAFooter(&device); return 0; }},
        {"HBAHeaderFooter", [&] { XML_EmitHBAHeaderFooter(&device, 1, 1); return 0; },
         [&] { XML_2_EmitHBAHeaderFooter(&device, 1, 1); return 0; }},
        {"TargetHeader", [&] { XML_EmitTargetHeader(&target); return 0; },
         [&] { XML_2_EmitTargetHeader(&target); return 0; }},
        {"TargetFooter", [] { XML_EmitTargetFooter(); return 0; }, [] { XML_2_EmitTargetFooter(); return 0; }},
        {"ErrorMessage", [&] { XML_EmitErrorMessage(&device, &target, 1, "m", 0); return 0; },
         [&] { XML_2_EmitErrorMessage(&device, &target, 1, "m", 0); return 0; }},
        {"AppBuildInfo", [] { return XML_EmitAppBuildInfo(1); }, [] { return XML_2_EmitAppBuildInfo(1); }},
    };
    for (const Pair& p : pairs) {
        SCOPED_TRACE(p.name);
        int first_result = -1;
        run_in(2, [&] { first_result = p.first(); });
        const std::vector<std::string> first_lines = lines();
        // Twins never test the switch: the twin alone, switch clear.
        int twin_result = -1;
        run_in(1, [&] { twin_result = p.twin(); });
        EXPECT_FALSE(first_lines.empty());
        EXPECT_EQ(first_lines, lines());
        EXPECT_EQ(first_result, twin_result);
    }
}

TEST_F(XmlFrameTest, TargetWrapper) {
    const SDMTarget fcp = target_record(0x1);
    struct Case {
        const char* name;
        int format;
        const SDMTarget* target;
        std::vector<std::string> lines;
    };
    const std::string names = "\t\t<WWNN>50:06:01:60:88:20:1a:2b</WWNN>\n";
    const std::string port_names = "\t\t<WWPN>50:06:01:68:08:20:1a:2b</WWPN>\n";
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
            XML_EmitTargetHeader(c.target);
            XML_EmitTargetFooter();
        });
        EXPECT_EQ(lines(), c.lines);
        EXPECT_TRUE(parsed());
    }
}

TEST_F(XmlFrameTest, AdapterWrapperPieces) {
    const SDMDevice d = adapter_record();
    const std::string element =
        "\t<HBA Instance=\"4\" HBAModel=\"BK2692-FC   \" HBAPort=\"2\" "
        "WWNN=\"20:00:00:1e:6b:00:00:0a\" WWPN=\"21:00:00:1e:6b:00:00:fb\" />\n";
    struct Case {
        const SDMDevice* device;
        int open, close;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {&d, 1, 0, {"\t<HBA>\n", element}},
        {&d, 0, 0, {element}},
        {nullptr, 0, 1, {"\t</HBA>\n"}},
        {nullptr, 0, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.device != nullptr) << c.open << c.close);
        run_in(1, [&] { XML_EmitHBAHeaderFooter(c.device, c.open, c.close); });
        EXPECT_EQ(lines(), c.lines);
    }
    // A short wrapper without device writes the wrapper line alone.
    run_in(2, [] { XML_EmitHBAHeader(nullptr); });
    EXPECT_EQ(lines(), std::vector<std::string>{"     <HBA> \n"});
}

// A model field of 32 characters has no terminator: the element reads it
// within its width.
TEST_F(XmlFrameTest, FullModelFieldIsReadWithinItsWidth) {
    SDMDevice d = adapter_record();
    std::memcpy(d.DeviceNodeProperty.Model, "BK2692-model-of-32-characters-xx", 32);
    std::memcpy(d.DeviceNodeProperty.SerialNumber, "ZZZZ", 4);  // the field that follows
    for (const int format : {1, 2}) {
        SCOPED_TRACE(format);
        run_in(format, [&] { XML_EmitHBAHeaderFooter(&d, 0, 0); });
        ASSERT_EQ(lines().size(), 1u);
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
        if (format == 2) expected.push_back("    <AppXmlVersion>2.0</AppXmlVersion>\n");
        expected = concat(expected, {"    <VersionInfo>\n", "\t<Name>Vardonpanel FCAPI</Name>\n",
                                     "\t<Version>v2.5.1 Build 7 </Version>\n",
                                     "\t<CopyRight>Copyright (c) Brenik. All rights reserved.</CopyRight>\n",
                                     "\t<Desc>Brenik FC adapter management tool</Desc>\n",
                                     "\t<BuildType>Release</BuildType>\n"});
        ASSERT_EQ(lines().size(), expected.size() + 5);
        EXPECT_EQ(std::vector<std::string>(lines().begin(), lines().begin() + static_cast<long>(expected.size())),
                  expected);
        // The compiler's date and time forms, e.g. "Nov 14 2023 22:13:20".
        const std::regex date(
            "\t<BuildDate>(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [ 1-3][0-9] [0-9]{4} "
            "[0-2][0-9]:[0-5][0-9]:[0-6][0-9]</BuildDate>\n");
        EXPECT_TRUE(std::regex_match(lines()[expected.size()], date)) << lines()[expected.size()];
        EXPECT_EQ(std::vector<std::string>(lines().end() - 4, lines().end()),
                  (std::vector<std::string>{"    </VersionInfo>\n", "    <Status> 0 </Status>\n",
                                            "    <Reboot> 0 </Reboot>\n", "</Brenik>\n"}));
    }
    // Without header only the block.
    run_in(1, [] { EXPECT_EQ(XML_EmitAppBuildInfo(0), 0); });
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
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') {
            out += '?';
        } else if (c >= 0x80) {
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
    if (node == nullptr) return "<missing " + std::string(name) + ">";
    xmlChar* content = xmlNodeGetContent(node);
    std::string text(reinterpret_cast<const char*>(content));
    xmlFree(content);
    return text;
}

// The adapter element that carries an attribute (the wrapper HBA has none).
const xmlNode* element_with(const xmlNode* node, const char* name, const char* attribute) {
    for (const xmlNode* n = node; n != nullptr; n = n->next) {
        if (n->type == XML_ELEMENT_NODE && xmlStrcmp(n->name, reinterpret_cast<const xmlChar*>(name)) == 0 &&
            xmlHasProp(n, reinterpret_cast<const xmlChar*>(attribute)) != nullptr)
            return n;
        if (const xmlNode* found = element_with(n->children, name, attribute)) return found;
    }
    return nullptr;
}

TEST_F(XmlFrameTest, HostileValuesParseBackAsEscaped) {
    const std::vector<std::string> values = {"A&B<C>\"D'E", "tab\there", "line\nfeed", "ctl\x01x", "caf\xE9",
                                             "100% %s %n"};
    for (const std::string& value : values) {
        SCOPED_TRACE(value);
        const std::string expected = parsed_form(value);
        struct Source {
            const char* name;
            int format;
            std::function<void()> emit;
            std::function<std::string(const xmlDoc*)> read;
        };
        SDMDevice device = adapter_record();
        std::memset(device.DeviceNodeProperty.Model, 0, sizeof device.DeviceNodeProperty.Model);
        std::memcpy(device.DeviceNodeProperty.Model, value.data(), value.size());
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
        const std::string cleaned = morix::view_model_text(device);
        EXPECT_EQ(xmltest::attribute(element_with(xmlDocGetRootElement(doc.get()), "HBA", "HBAModel"), "HBAModel"),
                  parsed_form(cleaned));
    }
}

TEST_F(XmlFrameTest, LongMessagesAreWrittenWhole) {
    const std::string message(400, 'm');
    run_in(1, [&] { XML_EmitStatusMessage(1, message.c_str(), 0, 0, 0); });
    ASSERT_EQ(lines().size(), 3u);
    EXPECT_EQ(lines()[1], "    <ErrorMsg> " + message + " </ErrorMsg>\n");
    EXPECT_TRUE(parsed());
    // Escaping makes a line longer than its value; it still closes.
    const std::string markup(100, '<');
    run_in(2, [&] { XML_EmitStatusMessageEx(1, markup.c_str(), 0, 1, 1); });
    auto doc = parsed();
    ASSERT_TRUE(doc);
    EXPECT_EQ(element_text(doc.get(), "ErrorMsg"), markup);
}

// ---- serdes parameters over the simulated host --------------------------

constexpr std::uint64_t kCbSerdes = 40;

class SerdesReportTest : public bktest::OpenHostTest {
protected:
    void open_with(const std::string& serdes_hex) {
        const json port = bktest::phys_port(1, {{"serdes_params", serdes_hex}});
        open_host(bktest::host(json::array({bktest::adapter(
                      "SD", 0x2533, json::array({bktest::function(0x41, 0, 0, json::array({port}))}))})),
                  1);
        xmltest::captured().clear();
        zefxSetCaptureHook(xmltest::capture_line);
    }
    void SetUp() override { open_with("4b3d31"); }  // "K=1"
    void TearDown() override {
        zefxSetCaptureHook(nullptr);
        xmltest::reset_report_state();
        OpenHostTest::TearDown();
    }
    SDMDevice record() const {
        SDMDevice d;
        std::memset(&d, 0, sizeof d);
        d.DeviceHandle = port();
        return d;
    }
    static const std::vector<std::string>& lines() { return xmltest::captured(); }
    static xmltest::Doc parsed() {
        std::string all;
        for (const std::string& l : lines()) all += l;
        std::string errors;
        xmltest::Doc doc = xmltest::parse(all, &errors);
        EXPECT_TRUE(doc) << errors << "\n" << all;
        return doc;
    }
};

TEST_F(SerdesReportTest, ReadParametersMakeACompleteDocument) {
    const SDMDevice d = record();
    EXPECT_EQ(XML_EmitReadAdaptersSerdesParams(&d), 0);
    EXPECT_EQ(lines(), concat(kHead, {"<Serdes>\n", "\t\t<Read Params=\"K=1\"/>\n", "</Serdes>\n",
                                      "    <Status> 0 </Status>\n", "    <Reboot> 0 </Reboot>\n", "</Brenik>\n"}));
    EXPECT_TRUE(parsed());
}

TEST_F(SerdesReportTest, DriverTextIsEscaped) {
    open_with("413c3e2226270942");  // A<>"&'<tab>B
    const SDMDevice d = record();
    EXPECT_EQ(XML_EmitReadAdaptersSerdesParams(&d), 0);
    EXPECT_NE(std::find(lines().begin(), lines().end(), "\t\t<Read Params=\"A&lt;&gt;&quot;&amp;'&#9;B\"/>\n"),
              lines().end());
    auto doc = parsed();
    ASSERT_TRUE(doc);
    EXPECT_EQ(xmltest::attribute(xmltest::find_element(xmlDocGetRootElement(doc.get()), "Read"), "Params"),
              "A<>\"&'\tB");
}

TEST_F(SerdesReportTest, FailedReadAndMissingDevice) {
    const SDMDevice d = record();
    bksim::inject_status(1, kCbSerdes, 6);
    EXPECT_EQ(XML_EmitReadAdaptersSerdesParams(&d), 700);
    EXPECT_EQ(lines(), concat(kHead, {"    <Status> 1 </Status>\n",
                                      "    <ErrorMsg> Unable to read serdes parameter! </ErrorMsg>\n",
                                      "    <Reboot> 0 </Reboot>\n", "</Brenik>\n"}));
    xmltest::captured().clear();
    EXPECT_EQ(bktest::journal_calls(0, [] { EXPECT_EQ(XML_EmitReadAdaptersSerdesParams(nullptr), 8); }).size(), 0u);
    EXPECT_EQ(lines(), concat(kHead, {"    <Status> 1 </Status>\n",
                                      "    <ErrorMsg> No compatible HBA(s) found in current system ! </ErrorMsg>\n",
                                      "    <Reboot> 0 </Reboot>\n", "</Brenik>\n"}));
}

// ---- the Param element ---------------------------------------------------

// A record of a port with the given PCI ids; parameters with distinct values.
struct ParamFixture : xmltest::XmlTest {
    SDMDevice device = adapter_record("BK2692 model of 32 characters xx");
    HBAParamsInfo params{};

    void SetUp() override {
        XmlTest::SetUp();
        params.ConnectionOption = 3;
        params.DataRate = 6;
        params.FrameSize = 1024;
        params.HardLoopId = 9;
        params.EnableHardLoopId = 1;
        params.ExecutionThrottle = 64;
        params.OperationMode = 5;
        params.InterruptDelayTimer = 2;
        params.PreferFCP = 1;
        params.EnableFabricAssignWWN = 1;
        params.EnableDistanceSupport = 1;
    }
    void use_ids(uint16_t device_id, uint16_t sub_vendor = 0x1E6B, uint16_t sub_system = 0x0001) {
        device.DeviceChipProperty.DeviceID = device_id;
        device.DeviceChipProperty.SubVendorID = sub_vendor;
        device.DeviceChipProperty.SubSystemID = sub_system;
    }
    // The attribute lines between "<Param " and " />".
    std::vector<std::string> attributes() {
        clear();
        EXPECT_EQ(XML_EmitHbaParametersSettingInfo(&device, &params, 1, 0, 0), 0);
        EXPECT_GE(lines().size(), 2u);
        if (lines().size() < 2) return {};
        EXPECT_EQ(lines().front(), "<Param \n");
        EXPECT_EQ(lines().back(), " />\n");
        EXPECT_TRUE(parsed());
        return {lines().begin() + 1, lines().end() - 1};
    }
    static bool has(const std::vector<std::string>& lines, const std::string& line) {
        return std::find(lines.begin(), lines.end(), line + "\n") != lines.end();
    }
    static bool has_name(const std::vector<std::string>& lines, const std::string& name) {
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(name + "="); });
    }
};

TEST_F(ParamFixture, MissingDeviceAndVirtualPort) {
    EXPECT_EQ(XML_EmitHbaParametersSettingInfo(nullptr, &params, 1, 1, 1), 8);
    EXPECT_EQ(lines(), (std::vector<std::string>{"    <Status> 1 </Status>\n",
                                                "    <ErrorMsg> No compatible HBA(s) found in current system ! "
                                                "</ErrorMsg>\n",
                                                "    <Reboot> 0 </Reboot>\n"}));
    clear();
    device.DeviceNodeProperty.InterfaceType = kInterfaceVirtualPort;
    EXPECT_EQ(XML_EmitHbaParametersSettingInfo(&device, &params, 1, 1, 1), 286);
    EXPECT_EQ(lines(), (std::vector<std::string>{
                           "    <Status> 1 </Status>\n",
                           "    <ErrorMsg> Ignored virtual HBA (21:00:00:1e:6b:00:00:fb)! </ErrorMsg>\n",
                           "    <Reboot> 0 </Reboot>\n"}));
}

TEST_F(ParamFixture, CompleteDocumentWrapsTheElement) {
    use_ids(0x2261);
    EXPECT_EQ(XML_EmitHbaParametersSettingInfo(&device, &params, 0, 1, 1), 0);
    ASSERT_GT(lines().size(), 10u);
    EXPECT_EQ(std::vector<std::string>(lines().begin(), lines().begin() + 4), kHead);
    EXPECT_EQ(lines()[4], "\t<HBA>\n");
    EXPECT_TRUE(lines()[5].starts_with("\t<HBA Instance=\"4\"")) << lines()[5];
    EXPECT_EQ(lines()[6], "<Param \n");
    const std::vector<std::string> tail(lines().end() - 5, lines().end());
    EXPECT_EQ(tail, (std::vector<std::string>{" />\n", "\t</HBA>\n", "    <Status> 0 </Status>\n",
                                             "    <Reboot> 0 </Reboot>\n", "</Brenik>\n"}));
    EXPECT_TRUE(parsed());
}

TEST_F(ParamFixture, FamilyValuesReplaceTheStoredOnes) {
    struct Case {
        const char* name;
        uint16_t device_id, sub_vendor, sub_system;
        uint32_t stored_rate;
        const char* connection;
        const char* rate;
        const char* frame;
        bool hard_loop;
    };
    const Case cases[] = {
        {"low-cost first generation", 0x6312, 0x1E6B, 1, 6, "2", "1", "2048", false},
        {"low-cost second generation", 0x5422, 0x1E6B, 1, 6, "2", "2", "2048", false},
        {"Tamsin", 0x8432, 0x1E6B, 0x010E, 6, "3", "3", "1024", true},
        {"converged, low stored rate", 0x8001, 0x1E6B, 1, 2, "3", "4", "1024", true},
        {"converged, high stored rate", 0x8001, 0x1E6B, 1, 5, "3", "5", "1024", true},
        {"other", 0x2261, 0x1E6B, 1, 6, "3", "6", "1024", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        use_ids(c.device_id, c.sub_vendor, c.sub_system);
        params.DataRate = c.stored_rate;
        const auto lines = attributes();
        ASSERT_GE(lines.size(), 3u);
        EXPECT_EQ(lines[0], std::string("ConnectionOption=\"") + c.connection + "\"\n");
        EXPECT_EQ(lines[1], std::string("DataRate=\"") + c.rate + "\"\n");
        EXPECT_EQ(lines[2], std::string("FrameSize=\"") + c.frame + "\"\n");
        EXPECT_EQ(has(lines, "HardLoopID=\"9\""), c.hard_loop);
        EXPECT_EQ(has(lines, "EnableHardLoopId=\"1\""), c.hard_loop);
    }
}

TEST_F(ParamFixture, ChipTypeDecidesTheAttributes) {
    struct Case {
        const char* name;
        uint16_t device_id, sub_system;
        bool operation_mode, throttle, old_chip_switches;
        const char* distance;   // null: no LR lines
        const char* fabric_wwn;
        const char* prefer_fcp;
    };
    const Case cases[] = {
        {"chip 0", 0x2100, 1, false, true, true, nullptr, "1", "N/A"},
        {"chip 2", 0x2300, 1, true, true, true, nullptr, "1", "N/A"},
        {"chip 12, LR option without LR type", 0x2532, 1, true, true, false, "N/A", "1", "N/A"},
        {"chip 17", 0x8021, 1, false, true, false, nullptr, "1", "N/A"},
        {"chip 21", 0x8031, 1, true, false, false, "N/A", "1", "N/A"},
        {"chip 24", 0x2031, 1, true, false, false, "N/A", "1", "N/A"},
        {"chip 25", 0x2261, 1, true, true, false, "1", "1", "1"},
        {"chip 25, Lunwick unsupported", 0x2261, 0x0240, true, true, false, "1", "N/A", "1"},
        {"chip 26", 0x8044, 1, false, true, false, "1", "1", "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        use_ids(c.device_id, 0x1E6B, c.sub_system);
        const auto lines = attributes();
        EXPECT_EQ(has(lines, "OperationMode=\"5\""), c.operation_mode);
        EXPECT_EQ(has(lines, "IntDelayTimer=\"2\""), c.operation_mode);
        EXPECT_EQ(has(lines, "ExecutionThrottle=\"64\""), c.throttle);
        EXPECT_EQ(has_name(lines, "EnableExtendedLogging"), c.old_chip_switches);
        EXPECT_EQ(has_name(lines, "EnableLipReset"), c.old_chip_switches);
        EXPECT_EQ(has_name(lines, "EnableLR"), c.distance != nullptr);
        if (c.distance != nullptr) {
            EXPECT_TRUE(has(lines, std::string("EnableDistanceSupport=\"") + c.distance + "\""));
        }
        EXPECT_TRUE(has(lines, std::string("EnableFabricAssignedWWN=\"") + c.fabric_wwn + "\""));
        EXPECT_TRUE(has(lines, std::string("PreferFCP=\"") + c.prefer_fcp + "\""));
        EXPECT_TRUE(has_name(lines, "KPLMSupport"));
        EXPECT_TRUE(has_name(lines, "VirtualLane"));
    }
}

TEST_F(ParamFixture, BiosSwitchIsHiddenForFCode) {
    use_ids(0x2261);
    params.DisableBIOS = 0;
    std::strcpy(device.DeviceNodeProperty.OptionRomVersion, "3.65");
    EXPECT_TRUE(has(attributes(), "EnableHostAdapterBIOS=\"1\""));
    params.DisableBIOS = 1;
    EXPECT_TRUE(has(attributes(), "EnableHostAdapterBIOS=\"0\""));
    std::strcpy(device.DeviceNodeProperty.OptionRomVersion, "4.1.2");
    EXPECT_FALSE(has_name(attributes(), "EnableHostAdapterBIOS"));
}

}  // namespace
