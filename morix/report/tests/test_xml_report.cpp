#include "morix/print.h"
#include "morix/xml_report.h"

#include "brenik/testing/child.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string g_captured;

void capture(int, const char* text) { g_captured += text; }

class XmlReportTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_captured.clear();
        zefxSetCaptureHook(capture);
    }
    void TearDown() override { zefxSetCaptureHook(nullptr); }
};

TEST_F(XmlReportTest, StatusMessageParts) {
    XML_EmitStatusMessage(3, "went wrong", 1, 0, 0);
    EXPECT_EQ(g_captured, "    <Status> 3 </Status>\n    <ErrorMsg> went wrong </ErrorMsg>\n    <Reboot> 1 </Reboot>\n");
    g_captured.clear();
    XML_EmitStatusMessage(0, nullptr, 0, 1, 1);
    EXPECT_EQ(g_captured.find("<ErrorMsg>"), std::string::npos);
    EXPECT_TRUE(g_captured.starts_with("<?xml")) << g_captured;
    EXPECT_TRUE(g_captured.ends_with("</Brenik>\n")) << g_captured;
}

TEST_F(XmlReportTest, SystemInformationCarriesTheHost) {
    EXPECT_EQ(XML_EmitSysGenInfo(0), 0);
    EXPECT_NE(g_captured.find("<Host Name="), std::string::npos) << g_captured;
    EXPECT_NE(g_captured.find("<OSType>"), std::string::npos);
    EXPECT_EQ(g_captured.find("<Status>"), std::string::npos);
    g_captured.clear();
    EXPECT_EQ(XML_EmitSysGenInfo(1), 0);
    EXPECT_NE(g_captured.find("    <Status> 0 </Status>\n"), std::string::npos) << g_captured;
}

}  // namespace
