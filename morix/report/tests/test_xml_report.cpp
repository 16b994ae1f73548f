// The XML report frame (document head, status footer, adapter wrapper), the
// serdes report over the simulated host and the Param element of a port's
// HBA parameters.
#include "morix/print.h"
#include "morix/xml_report.h"

#include "bk_test_host.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using bktest::json;

std::vector<std::string> g_lines;
void capture(int, const char* text) { g_lines.emplace_back(text); }

const std::vector<std::string> kHead = {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n", "<Brenik>\n",
                                        "    <AppName>Vardonpanel FCAPI</AppName>\n",
                                        "    <AppVersion>v2.5.1 Build 7 </AppVersion>\n"};

std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

bool contains(const std::string& line) {
    return std::find(g_lines.begin(), g_lines.end(), line) != g_lines.end();
}

class XmlReportTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_lines.clear();
        zefxSetCaptureHook(capture);
    }
    void TearDown() override { zefxSetCaptureHook(nullptr); }
};

TEST_F(XmlReportTest, MainHeaderAndFooter) {
    XML_EmitMainHeader();
    XML_EmitMainFooter();
    EXPECT_EQ(g_lines, concat(kHead, {"</Brenik>\n"}));
}

TEST_F(XmlReportTest, StatusFooterForms) {
    struct Case {
        const char* name;
        int status;
        const char* message;
        int reboot, with_header, with_footer;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"complete document", 1, "Adapter not found!", 0, 1, 1,
         concat(kHead, {"    <Status> 1 </Status>\n", "    <ErrorMsg> Adapter not found! </ErrorMsg>\n",
                        "    <Reboot> 0 </Reboot>\n", "</Brenik>\n"})},
        {"inside a document", 3, "went wrong", 1, 0, 0,
         {"    <Status> 3 </Status>\n", "    <ErrorMsg> went wrong </ErrorMsg>\n", "    <Reboot> 1 </Reboot>\n"}},
        {"no message, closes the document", -1, nullptr, 0, 0, 1,
         {"    <Status> -1 </Status>\n", "    <Reboot> 0 </Reboot>\n", "</Brenik>\n"}},
        {"empty message", 0, "", 0, 0, 0, {"    <Status> 0 </Status>\n", "    <ErrorMsg>  </ErrorMsg>\n",
                                           "    <Reboot> 0 </Reboot>\n"}},
        // A '%' in a message is text, never a format.
        {"percent in message", 1, "100% %s %n", 0, 0, 0,
         {"    <Status> 1 </Status>\n", "    <ErrorMsg> 100% %s %n </ErrorMsg>\n", "    <Reboot> 0 </Reboot>\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_lines.clear();
        XML_EmitStatusMessage(c.status, c.message, c.reboot, c.with_header, c.with_footer);
        EXPECT_EQ(g_lines, c.lines);
    }
}

TEST_F(XmlReportTest, LongLinesAreCut) {
    const std::string message(400, 'm');
    XML_EmitStatusMessage(1, message.c_str(), 0, 0, 0);
    ASSERT_EQ(g_lines.size(), 3u);
    EXPECT_EQ(g_lines[1], "    <ErrorMsg> " + std::string(255 - 15, 'm') + "\n");
}

SDMDevice adapter_record() {
    SDMDevice d;
    std::memset(&d, 0, sizeof d);
    d.DeviceNumber = 4;
    std::memcpy(d.DeviceNodeProperty.Model, "BK2692 model of 32 characters xx", 32);  // no terminator
    const uint8_t node[8] = {0x20, 0, 0, 0x1e, 0x6b, 0, 0, 0x0a};
    const uint8_t port[8] = {0x21, 0, 0, 0x1e, 0x6b, 0, 0, 0xfb};
    std::memcpy(d.DeviceNodeProperty.WWN, node, 8);
    std::memcpy(d.DevicePortProperty.WWN, port, 8);
    d.DeviceChipProperty.PortNumber = 2;
    return d;
}

TEST_F(XmlReportTest, AdapterWrapper) {
    const SDMDevice d = adapter_record();
    const std::string element =
        "\t<HBA Instance=\"4\" HBAModel=\"BK2692 model of 32 characters xx\" HBAPort=\"2\" "
        "WWNN=\"20:00:00:1e:6b:00:00:0a\" WWPN=\"21:00:00:1e:6b:00:00:fb\" />\n";
    struct Case {
        const SDMDevice* device;
        int open, close;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {nullptr, 1, 1, {"\t<HBA>\n", "\t</HBA>\n"}},
        {&d, 1, 0, {"\t<HBA>\n", element}},
        {&d, 0, 0, {element}},
        {nullptr, 0, 1, {"\t</HBA>\n"}},
        {nullptr, 0, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.device != nullptr) << c.open << c.close);
        g_lines.clear();
        XML_EmitHBAHeaderFooter(c.device, c.open, c.close);
        EXPECT_EQ(g_lines, c.lines);
    }
    // The short closing wrapper keeps its blanks on both sides.
    g_lines.clear();
    XML_EmitHBAFooter(&d);
    EXPECT_EQ(g_lines, std::vector<std::string>{"     </HBA> \n"});
}

TEST_F(XmlReportTest, SystemInformationCarriesTheHost) {
    EXPECT_EQ(XML_EmitSysGenInfo(0), 0);
    EXPECT_FALSE(g_lines.empty());
    EXPECT_TRUE(g_lines.front().starts_with("  <Host Name=")) << g_lines.front();
    EXPECT_FALSE(contains("    <Status> 0 </Status>\n"));
    g_lines.clear();
    EXPECT_EQ(XML_EmitSysGenInfo(1), 0);
    EXPECT_EQ(std::vector<std::string>(g_lines.begin(), g_lines.begin() + 4), kHead);
    EXPECT_TRUE(contains("    <Status> 0 </Status>\n"));
    EXPECT_EQ(g_lines.back(), "</Brenik>\n");
}

// ---- serdes parameters over the simulated host --------------------------

constexpr std::uint64_t kCbSerdes = 40;

class SerdesReportTest : public bktest::OpenHostTest {
protected:
    void SetUp() override {
        const json port = bktest::phys_port(1, {{"serdes_params", "4b3d31"}});  // "K=1"
        open_host(bktest::host(json::array({bktest::adapter(
                      "SD", 0x2533, json::array({bktest::function(0x41, 0, 0, json::array({port}))}))})),
                  1);
        g_lines.clear();
        zefxSetCaptureHook(capture);
    }
    void TearDown() override {
        zefxSetCaptureHook(nullptr);
        OpenHostTest::TearDown();
    }
    SDMDevice record() const {
        SDMDevice d;
        std::memset(&d, 0, sizeof d);
        d.DeviceHandle = port();
        return d;
    }
};

TEST_F(SerdesReportTest, ReadParametersMakeACompleteDocument) {
    const SDMDevice d = record();
    EXPECT_EQ(XML_EmitReadAdaptersSerdesParams(&d), 0);
    EXPECT_EQ(g_lines, concat(kHead, {"<Serdes>\n", "\t\t<Read Params=\"K=1\"/>\n", "</Serdes>\n",
                                      "    <Status> 0 </Status>\n", "    <Reboot> 0 </Reboot>\n", "</Brenik>\n"}));
}

TEST_F(SerdesReportTest, FailedReadAndMissingDevice) {
    const SDMDevice d = record();
    bksim::inject_status(1, kCbSerdes, 6);
    EXPECT_EQ(XML_EmitReadAdaptersSerdesParams(&d), 700);
    EXPECT_EQ(g_lines, concat(kHead, {"    <Status> 1 </Status>\n",
                                      "    <ErrorMsg> Unable to read serdes parameter! </ErrorMsg>\n",
                                      "    <Reboot> 0 </Reboot>\n", "</Brenik>\n"}));
    g_lines.clear();
    EXPECT_EQ(bktest::journal_calls(0, [] { EXPECT_EQ(XML_EmitReadAdaptersSerdesParams(nullptr), 8); }).size(), 0u);
    EXPECT_EQ(g_lines, concat(kHead, {"    <Status> 1 </Status>\n",
                                      "    <ErrorMsg> No compatible HBA(s) found in current system ! </ErrorMsg>\n",
                                      "    <Reboot> 0 </Reboot>\n", "</Brenik>\n"}));
}

// ---- the Param element ---------------------------------------------------

// A record of a port with the given PCI ids; parameters with distinct values.
struct ParamFixture : XmlReportTest {
    SDMDevice device = adapter_record();
    HBAParamsInfo params{};

    void SetUp() override {
        XmlReportTest::SetUp();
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
        g_lines.clear();
        EXPECT_EQ(XML_EmitHbaParametersSettingInfo(&device, &params, 1, 0, 0), 0);
        EXPECT_GE(g_lines.size(), 2u);
        if (g_lines.size() < 2) return {};
        EXPECT_EQ(g_lines.front(), "<Param \n");
        EXPECT_EQ(g_lines.back(), " />\n");
        return {g_lines.begin() + 1, g_lines.end() - 1};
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
    EXPECT_EQ(g_lines, (std::vector<std::string>{"    <Status> 1 </Status>\n",
                                                "    <ErrorMsg> No compatible HBA(s) found in current system ! "
                                                "</ErrorMsg>\n",
                                                "    <Reboot> 0 </Reboot>\n"}));
    g_lines.clear();
    device.DeviceNodeProperty.InterfaceType = 3;
    EXPECT_EQ(XML_EmitHbaParametersSettingInfo(&device, &params, 1, 1, 1), 286);
    EXPECT_EQ(g_lines, (std::vector<std::string>{
                           "    <Status> 1 </Status>\n",
                           "    <ErrorMsg> Ignored virtual HBA (21:00:00:1e:6b:00:00:fb)! </ErrorMsg>\n",
                           "    <Reboot> 0 </Reboot>\n"}));
}

TEST_F(ParamFixture, CompleteDocumentWrapsTheElement) {
    use_ids(0x2261);
    EXPECT_EQ(XML_EmitHbaParametersSettingInfo(&device, &params, 0, 1, 1), 0);
    ASSERT_GT(g_lines.size(), 10u);
    EXPECT_EQ(std::vector<std::string>(g_lines.begin(), g_lines.begin() + 4), kHead);
    EXPECT_EQ(g_lines[4], "\t<HBA>\n");
    EXPECT_TRUE(g_lines[5].starts_with("\t<HBA Instance=\"4\"")) << g_lines[5];
    EXPECT_EQ(g_lines[6], "<Param \n");
    const std::vector<std::string> tail(g_lines.end() - 5, g_lines.end());
    EXPECT_EQ(tail, (std::vector<std::string>{" />\n", "\t</HBA>\n", "    <Status> 0 </Status>\n",
                                             "    <Reboot> 0 </Reboot>\n", "</Brenik>\n"}));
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
