// The Param element of a port's HBA parameters in both report formats, on
// hand-built records: the values the adapter families impose, the
// attributes each chip type and format carries, the refusals, the dispatch
// from the first format and the complete documents byte for byte.
#include "morix/xml_geninfo.h"
#include "xml_report_internal.h"

#include "xml_test.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using Attributes = std::map<std::string, std::string>;

enum class Format { one, two };

// Fixture on hand-built records, with no simulated host: a test changes device or params and calls
// one of the two emitters, and the output is captured by the base class. GoogleTest makes a new
// fixture for each test, so changes last through one test's cases but not into the next test.
class XmlParam : public xmltest::XmlTest {
protected:
    // The braces zero everything that SetUp does not fill. DisableBIOS, DisableScm and
    // EnableVirtualLane therefore start at 0.
    SDMDevice device{};
    HBAParamsInfo params{};

    void SetUp() override {
        XmlTest::SetUp();
        device = xmltest::adapter_record("BK2692 model of 32 characters xx");  // no terminator
        // Marks a physical port. Refusals sets 3, which the emitters turn down as a virtual port.
        device.DeviceNodeProperty.InterfaceType = 1;
        // Connection 3, rate 6 and frame size 1024 differ from what the low-cost chips force (2,
        // then 1 or 2, then 2048), so FamilyValues can tell a replaced value from a stored one.
        params.ConnectionOption = 3;
        params.DataRate = 6;
        params.FrameSize = 1024;
        params.HardLoopId = 9;
        params.EnableHardLoopId = 1;
        params.ResetDelay = 5;
        params.EnableFCTape = 1;
        params.OperationMode = 5;
        params.InterruptDelayTimer = 2;
        params.ExecutionThrottle = 64;
        params.LoginRetryCount = 8;
        params.PortDownRetryCount = 30;
        params.EnableLipFullLogin = 1;
        params.LinkDownTimeout = 30;
        params.EnableTargetReset = 1;
        params.MaxLunsPerTarget = 128;
        params.EnableFabricAssignWWN = 1;
        params.EnableDistanceSupport = 1;
        params.PreferFCP = 1;
    }

    // Some cases hang on the device ID alone and others on the device and subsystem pair. The
    // default subsystem 1 triggers none of the special pairs; 0x010E and 0x0240 do.
    void use_ids(uint16_t device_id, uint16_t sub_system = 0x0001) {
        device.DeviceChipProperty.DeviceID = device_id;
        device.DeviceChipProperty.SubVendorID = 0x1E6B;
        device.DeviceChipProperty.SubSystemID = sub_system;
    }

    // Format::one means the first format's entry point, not necessarily its output: with
    // bXmlOutPut2 set, the same call writes the second format.
    int emit(Format f, int withHeader, int withHBA) {
        return f == Format::two ? XML_2_EmitHbaParametersSettingInfo(&device, &params, 1, withHeader, withHBA)
                                : XML_EmitHbaParametersSettingInfo(&device, &params, 1, withHeader, withHBA);
    }

    // The attributes of the Param element as a parser reads them.
    Attributes attributes(Format f) {
        // Tests loop over many cases, so the output of the previous one has to go before the next
        // is parsed.
        clear();
        EXPECT_EQ(emit(f, 0, 0), 0);
        Attributes out;
        const xmltest::Doc doc = parsed();
        if (!doc) return out;
        const xmlNode* param = xmltest::find_element(xmlDocGetRootElement(doc.get()), "Param");
        EXPECT_NE(param, nullptr);
        if (param == nullptr) return out;
        for (const xmlAttr* a = param->properties; a != nullptr; a = a->next)
            out[reinterpret_cast<const char*>(a->name)] =
                xmltest::attribute(param, reinterpret_cast<const char*>(a->name));
        return out;
    }

    static std::optional<std::string> value(const Attributes& a, const std::string& name) {
        const auto it = a.find(name);
        if (it == a.end()) return std::nullopt;
        return it->second;
    }
};

constexpr Format kFormats[] = {Format::one, Format::two};

// Turns a null table entry into "attribute must be missing", to match what value() returns for an
// absent name.
std::optional<std::string> opt(const char* text) {
    return text == nullptr ? std::nullopt : std::optional<std::string>(text);
}

// The families whose values replace the stored ones, the same in both
// formats.
TEST_F(XmlParam, FamilyValues) {
    struct Case {
        const char* name;
        uint16_t device_id, sub_system;
        uint32_t stored_rate;
        const char *connection, *rate, *frame, *hard_loop;  // hard_loop null: no hard-loop lines
    };
    // Stored rate 6 becomes 1 or 2 on the low-cost chips and 3 on Tamsin, which keeps its other
    // stored values. A converged adapter shows 4 for a stored 2 but keeps a stored 5. The low-cost
    // rows also lose both hard-loop lines.
    const Case cases[] = {
        {"low-cost first generation", 0x6312, 0x0001, 6, "2", "1", "2048", nullptr},
        {"low-cost second generation", 0x5422, 0x0001, 6, "2", "2", "2048", nullptr},
        {"Tamsin", 0x8432, 0x010E, 6, "3", "3", "1024", "9"},
        {"converged, stored rate 2", 0x8001, 0x0001, 2, "3", "4", "1024", "9"},
        {"converged, stored rate 5", 0x8001, 0x0001, 5, "3", "5", "1024", "9"},
        {"other", 0x2261, 0x0001, 6, "3", "6", "1024", "9"},
    };
    for (const Format f : kFormats) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << (f == Format::two ? " (format 2)" : " (format 1)"));
            use_ids(c.device_id, c.sub_system);
            // The parameters live on from case to case, so the stored rate has to be set every
            // time.
            params.DataRate = c.stored_rate;
            const Attributes a = attributes(f);
            // The element's first three lines, in this order.
            ASSERT_GE(lines().size(), 4u);
            EXPECT_EQ(lines()[1], std::string("ConnectionOption=\"") + c.connection + "\"\n");
            EXPECT_EQ(lines()[2], std::string("DataRate=\"") + c.rate + "\"\n");
            EXPECT_EQ(lines()[3], std::string("FrameSize=\"") + c.frame + "\"\n");
            EXPECT_EQ(value(a, "HardLoopID"), opt(c.hard_loop));
            EXPECT_EQ(value(a, "EnableHardLoopId"), opt(c.hard_loop != nullptr ? "1" : nullptr));
        }
    }
}

// The attributes a chip type carries, by format.
TEST_F(XmlParam, AttributesByChipTypeAndFormat) {
    struct Case {
        const char* name;
        uint16_t device_id, sub_system;
        Format format;
        bool operation_mode, throttle, old_chip_switches;
        const char *lr, *distance, *fabric_wwn, *prefer_fcp;  // lr null: no LR lines
    };
    const Format one = Format::one, two = Format::two;
    // Rows for the same chip in both formats show where they part. Chips 21 and 24 have no
    // ExecutionThrottle in the first format but do in the second, and OperationMode disappears
    // from the second format for chips 12 and above. Subsystem 0x0240 turns
    // EnableFabricAssignedWWN into "N/A" on chips 24, 25 and 27, but not on 26.
    const Case cases[] = {
        {"chip 0", 0x2100, 1, one, false, true, true, nullptr, nullptr, "1", "N/A"},
        {"chip 2", 0x2300, 1, one, true, true, true, nullptr, nullptr, "1", "N/A"},
        {"chip 4 (0x2312)", 0x2312, 1, two, true, true, true, nullptr, nullptr, "1", "N/A"},
        {"chip 4 (0x2312)", 0x2312, 1, one, true, true, true, nullptr, nullptr, "1", "N/A"},
        {"chip 12, LR option without LR type", 0x2532, 1, one, true, true, false, "0", "N/A", "1", "N/A"},
        {"chip 12", 0x2532, 1, two, false, true, false, "0", "N/A", "1", "N/A"},
        {"chip 17", 0x8021, 1, one, false, true, false, nullptr, nullptr, "1", "N/A"},
        {"chip 21", 0x8031, 1, one, true, false, false, "0", "N/A", "1", "N/A"},
        {"chip 21", 0x8031, 1, two, false, true, false, "0", "N/A", "1", "N/A"},
        {"chip 24", 0x2031, 1, one, true, false, false, "0", "N/A", "1", "N/A"},
        {"chip 24, Lunwick unsupported", 0x2031, 0x0240, one, true, false, false, "0", "N/A", "N/A", "N/A"},
        {"chip 24, Lunwick unsupported", 0x2031, 0x0240, two, false, true, false, "0", "N/A", "N/A", "N/A"},
        {"chip 25, LR", 0x2261, 1, one, true, true, false, "0", "1", "1", "1"},
        {"chip 25, Lunwick unsupported", 0x2261, 0x0240, one, true, true, false, "0", "1", "N/A", "1"},
        {"chip 25, Lunwick unsupported", 0x2261, 0x0240, two, false, true, false, "0", "1", "N/A", "1"},
        {"chip 26", 0x8044, 1, one, false, true, false, "0", "1", "1", "1"},
        {"chip 26, Lunwick pair does not count", 0x8044, 0x0240, one, false, true, false, "0", "1", "1", "1"},
        {"chip 27, Lunwick unsupported", 0x2081, 0x0240, one, true, true, false, "0", "1", "N/A", "1"},
        {"chip 27, Lunwick unsupported", 0x2081, 0x0240, two, false, true, false, "0", "1", "N/A", "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << (c.format == two ? " (format 2)" : " (format 1)"));
        use_ids(c.device_id, c.sub_system);
        const Attributes a = attributes(c.format);
        EXPECT_EQ(value(a, "OperationMode"), opt(c.operation_mode ? "5" : nullptr));
        EXPECT_EQ(value(a, "IntDelayTimer"), opt(c.operation_mode ? "2" : nullptr));
        EXPECT_EQ(value(a, "ExecutionThrottle"), opt(c.throttle ? "64" : nullptr));
        // Only the presence of these two lines is checked, not their values.
        EXPECT_EQ(value(a, "EnableExtendedLogging").has_value(), c.old_chip_switches);
        EXPECT_EQ(value(a, "EnableLipReset").has_value(), c.old_chip_switches);
        EXPECT_EQ(value(a, "EnableLR"), opt(c.lr));
        EXPECT_EQ(value(a, "EnableDistanceSupport"), opt(c.distance));
        // Compared with a plain string, so a missing attribute fails here too; "N/A" must really
        // be written.
        EXPECT_EQ(value(a, "EnableFabricAssignedWWN"), c.fabric_wwn);
        EXPECT_EQ(value(a, "PreferFCP"), c.prefer_fcp);
        // The congestion and virtual-lane switches belong to the first format.
        EXPECT_EQ(value(a, "KPLMSupport").has_value(), c.format == one);
        EXPECT_EQ(value(a, "VirtualLane").has_value(), c.format == one);
    }
}

TEST_F(XmlParam, CongestionAndVirtualLaneSwitches) {
    struct Case {
        uint16_t device_id;
        uint32_t disable_scm;
        uint32_t driver_attributes;
        const char *kplm, *lane;
    };
    constexpr uint32_t kLanes = 1u << 30;
    // KPLMSupport is the stored disable flag turned round: 0 gives "1" and 1 gives "0", with "N/A"
    // on 0x2031. VirtualLane needs driver bit 30, otherwise it is "N/A"; with the bit set it shows
    // the stored 7 in one row and "0" in the other two.
    const Case cases[] = {
        {0x2261, 0, 0, "1", "N/A"},
        {0x2261, 1, kLanes, "0", "0"},
        {0x2081, 0, kLanes, "1", "7"},
        {0x2031, 0, kLanes, "N/A", "0"},
    };
    // Neither 0 nor 1, so the stored value cannot be confused with a default or a plain switch.
    params.EnableVirtualLane = 7;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.device_id << " " << c.driver_attributes);
        use_ids(c.device_id);
        params.DisableScm = c.disable_scm;
        device.DeviceDriverProperty.Attributes = c.driver_attributes;
        const Attributes a = attributes(Format::one);
        EXPECT_EQ(value(a, "KPLMSupport"), c.kplm);
        EXPECT_EQ(value(a, "VirtualLane"), c.lane);
    }
}

// The host-adapter BIOS switch follows the stored setting, and is not shown
// for an FCode boot code.
TEST_F(XmlParam, BiosSwitchIsHiddenForFCode) {
    use_ids(0x2261);
    // The stored field disables and the attribute enables, so 0 must read "1" and 1 must read "0".
    params.DisableBIOS = 0;
    std::strcpy(device.DeviceNodeProperty.OptionRomVersion, "3.65");
    EXPECT_EQ(value(attributes(Format::one), "EnableHostAdapterBIOS"), "1");
    params.DisableBIOS = 1;
    EXPECT_EQ(value(attributes(Format::one), "EnableHostAdapterBIOS"), "0");
    // DisableBIOS stays 1 from the step before and the version text alone changes, so the text is
    // what removes the attribute.
    std::strcpy(device.DeviceNodeProperty.OptionRomVersion, "4.1.2");
    EXPECT_FALSE(value(attributes(Format::one), "EnableHostAdapterBIOS").has_value());
}

// No device or no record, and a virtual port: a status footer inside the
// caller's document, in either format.
TEST_F(XmlParam, Refusals) {
    // The lines are compared in full although the calls ask for header and HBA element: a refusal
    // writes neither of them, just these three lines.
    const std::vector<std::string> no_device = {
        "    <Status> 1 </Status>\n", "    <ErrorMsg> No compatible HBA(s) found in current system ! </ErrorMsg>\n",
        "    <Reboot> 0 </Reboot>\n"};
    const std::vector<std::string> virtual_port = {
        "    <Status> 1 </Status>\n", "    <ErrorMsg> Ignored virtual HBA (21:00:00:1e:6b:00:00:fb)! </ErrorMsg>\n",
        "    <Reboot> 0 </Reboot>\n"};
    for (const Format f : kFormats) {
        SCOPED_TRACE(f == Format::two ? "format 2" : "format 1");
        const auto call = [&](const SDMDevice* d, const HBAParamsInfo* p) {
            clear();
            return f == Format::two ? XML_2_EmitHbaParametersSettingInfo(d, p, 1, 1, 1)
                                    : XML_EmitHbaParametersSettingInfo(d, p, 1, 1, 1);
        };
        EXPECT_EQ(call(nullptr, &params), 8);
        EXPECT_EQ(lines(), no_device);
        EXPECT_EQ(call(&device, nullptr), 8);
        EXPECT_EQ(lines(), no_device);
        // Both pointers are valid now, so the interface type alone causes the refusal. It has a
        // result of its own, 286 instead of 8, and its message names the port.
        device.DeviceNodeProperty.InterfaceType = 3;
        EXPECT_EQ(call(&device, &params), 286);
        EXPECT_EQ(lines(), virtual_port);
        parsed();
        // The device is shared by both rounds, so it is made physical again before the second
        // format is tried.
        device.DeviceNodeProperty.InterfaceType = 1;
    }
}

// The complete documents, byte for byte.
TEST_F(XmlParam, CompleteDocuments) {
    EXPECT_EQ(emit(Format::one, 1, 1), 0);
    EXPECT_EQ(text(), xmltest::golden("geninfo_param_f1.xml"));
    parsed();
    // text() is compared with a whole file, so the first document must be gone before the second
    // is written.
    clear();
    EXPECT_EQ(emit(Format::two, 1, 1), 0);
    EXPECT_EQ(text(), xmltest::golden("geninfo_param_f2.xml"));
    parsed();
    // The first format's call with the second format chosen is the twin's.
    clear();
    // From here the first format's entry point has to produce the second golden file, byte for
    // byte, on the same records.
    bXmlOutPut2 = 1;
    EXPECT_EQ(emit(Format::one, 1, 1), 0);
    EXPECT_EQ(text(), xmltest::golden("geninfo_param_f2.xml"));
}

// The argument decides whether the document frame is written: with 0 the call succeeds and writes
// nothing, with 1 it writes the header and the closing tag with no element for an adapter between
// them. The result is 0 both times, so a caller cannot tell from it whether anything was listed.
TEST_F(XmlParam, EmptyAllParametersDocument) {
    EXPECT_EQ(XML_2_EmitAllHbaParametersSettingInfo(0), 0);
    EXPECT_TRUE(lines().empty());
    EXPECT_EQ(XML_2_EmitAllHbaParametersSettingInfo(1), 0);
    EXPECT_EQ(lines(), (std::vector<std::string>{"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n", "<Brenik>\n",
                                                 "    <AppName>Vardonpanel FCAPI</AppName>\n",
                                                 "    <AppVersion>v2.5.1 Build 7 </AppVersion>\n",
                                                 "    <AppXmlVersion>2.0</AppXmlVersion>\n", "</Brenik>\n"}));
    parsed();
}

}  // namespace
