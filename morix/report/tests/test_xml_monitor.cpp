// The monitoring reports: the temperature sample by status and without
// one, the adapter's PCI location from a fresh chip property or from the
// record when that read fails, the all-adapter document, and the congestion
// state of SCSI and NVMe targets by driver interface.
#include "morix/xml_monitor.h"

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
using xmltest::joined;
using xmltest::kFooter;
using xmltest::kHead;
using xmltest::kStatusOk;
using xmltest::Lines;
using xmltest::parsed;

// Ten printable characters with the five that XML reserves, then tab, line feed, the control byte
// 0x01 and 0xE9, 14 bytes in all. XML 1.0 has no way to carry 0x01, even as a character reference,
// so a report that passed it through would not parse. Tests compare the first ten characters,
// since what becomes of the last four depends on the writer.
const std::string kHostile = "A&B<C>\"D'E\t\n\x01\xE9";

// Builds the block for a failed report in output order: status 1, the message, reboot 0. The
// message goes in unescaped, so a text with markup characters would not match what the report
// writes.
Lines status_failed(const char* message) {
    return {"    <Status> 1 </Status>\n", std::string("    <ErrorMsg> ") + message + " </ErrorMsg>\n",
            "    <Reboot> 0 </Reboot>\n"};
}

// Clears the whole field and then copies at most N bytes, so a text that fills the field gets no
// terminator. The clearing matters when a fixture text is replaced by a shorter one: kHostile has
// 14 bytes and DISK-ARRAY-9000X has 16, so the old last two would otherwise stay behind.
template <std::size_t N>
void put(char (&field)[N], const std::string& text) {
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), std::min(N, text.size()));
}
// Same rule for byte arrays. A second overload is needed because a reference to an array of char
// does not bind to an array of uint8_t.
template <std::size_t N>
void put(std::uint8_t (&field)[N], const std::string& text) {
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), std::min(N, text.size()));
}

// A port record that needs no host: port ID 01:01:00.
SDMDevice bare_device(std::uint32_t attributes = 0) {
    SDMDevice d;
    // Every property a test does not set reads as zero, including the third byte of the port ID,
    // which gives the final 00.
    std::memset(&d, 0, sizeof d);
    d.DeviceHandle = -1;
    d.DevicePortProperty.PortID[0] = 0x01;
    d.DevicePortProperty.PortID[1] = 0x01;
    d.DeviceDriverProperty.Attributes = attributes;
    return d;
}

// Takes signed values and stores their bit patterns in the record's unsigned fields: -5 becomes
// 0xFFFB and -1 becomes 0xFFFF. The report has to turn them back into signed numbers, which the
// negative cases below check.
OnChipTemperatureRecord sample(std::int16_t whole, std::int16_t fraction, std::uint16_t status, std::int16_t result) {
    OnChipTemperatureRecord s;
    std::memset(&s, 0, sizeof s);
    s.IntTemp = static_cast<std::uint16_t>(whole);
    s.FracTemp = static_cast<std::uint16_t>(fraction);
    s.TempStatus = status;
    s.Status = static_cast<std::uint16_t>(result);
    put(s.TimeStamp, "12/15/2026 10:00");
    return s;
}

// ---- temperature -------------------------------------------------------------

TEST(XmlTemperature, StatusTextsAndResult) {
    struct Case {
        std::uint16_t status;
        std::int16_t result;
        const char* text;
    };
    // Status 0, 1 and 2 have texts of their own, and both 5 and 0xFFFF fall through to Unknown.
    // The result column is separate from the text: it is the record's Status field, which the
    // report hands back as a signed value, so 0xFFFF must return as -1 and not as 65535.
    const Case cases[] = {{0, 0, "Good"},
                          {1, 0, "Error (Below Min Threshold Value)"},
                          {2, 603, "Error (Exceeded Max Threshold Value)"},
                          {5, -1, "Error (Unknown)"},
                          {0xFFFF, 0, "Error (Unknown)"}};
    const SDMDevice d = bare_device();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const OnChipTemperatureRecord s = sample(45, 5, c.status, c.result);
        // No case expects 99, so the check on the result also fails if the lambda was not run.
        int result = 99;
        // With both trailing arguments 0 the report writes the bare Statistics element, with
        // neither header nor status lines. Whole part 45 and fraction 5 come out as 45.5.
        const Lines lines = console_of([&] { result = XML_EmitHBAThermalTempInfo(&d, &s, 0, 0); });
        EXPECT_EQ(lines, (Lines{"\t\t<Statistics PortID=\"01:01:00\"\n", "\t\tTimeStamp=\"12/15/2026 10:00\"\n",
                                "\t\tTemperature=\"45.5\"\n", std::string("\t\tStatus=\"") + c.text + "\"/>\n"}));
        EXPECT_EQ(result, c.result);
        parsed(lines);
    }
}

TEST(XmlTemperature, CompleteDocumentWithSignedReading) {
    const SDMDevice d = bare_device();
    // Whole part -5 is held as 0xFFFB. Printed without the conversion to signed it would read
    // 65531, and the comparison with the golden document would fail.
    const OnChipTemperatureRecord s = sample(-5, 25, 2, 0);
    const Lines lines = console_of([&] { EXPECT_EQ(XML_EmitHBAThermalTempInfo(&d, &s, 1, 0), 0); });
    EXPECT_EQ(joined(lines), xmltest::golden("monitor_temperature_f1.xml"));
    parsed(lines);
}

// A missing sample shows in the return value, -1, while the document still carries the normal
// status block. The element is opened with the port ID before the sample is needed, so it has to
// be closed on a line of its own to stay well-formed.
TEST(XmlTemperature, WithoutSampleTheElementStillCloses) {
    const SDMDevice d = bare_device();
    int result = 0;
    const Lines lines = console_of([&] { result = XML_EmitHBAThermalTempInfo(&d, nullptr, 1, 0); });
    EXPECT_EQ(result, -1);
    EXPECT_EQ(lines, concat({kHead, {"\t\t<Statistics PortID=\"01:01:00\"\n", "\t\t/>\n"}, kStatusOk, kFooter}));
    parsed(lines);
}

// The missing device wins over a valid sample: the result is 8 and no Statistics element appears.
TEST(XmlTemperature, NoDevice) {
    const OnChipTemperatureRecord s = sample(45, 5, 0, 0);
    const char* kNoAdapter = "No compatible HBA(s) found in current system !";
    int result = 0;
    Lines lines = console_of([&] { result = XML_EmitHBAThermalTempInfo(nullptr, &s, 1, 1); });
    EXPECT_EQ(result, 8);
    EXPECT_EQ(lines, concat({kHead, status_failed(kNoAdapter), kFooter}));
    parsed(lines);
    // With the header argument 0 the failure block stands alone, without header and footer. It is
    // then three sibling elements with no common root, so it is compared as lines and not parsed.
    lines = console_of([&] { result = XML_EmitHBAThermalTempInfo(nullptr, &s, 0, 1); });
    EXPECT_EQ(result, 8);
    EXPECT_EQ(lines, status_failed(kNoAdapter));
}

TEST(XmlTemperature, HostileTimeStampIsEscaped) {
    const SDMDevice d = bare_device();
    OnChipTemperatureRecord s = sample(30, 0, 0, 0);
    // Replaces the time that sample() wrote, so the hostile text reaches the report through an
    // attribute value.
    put(s.TimeStamp, kHostile);
    const Lines lines = console_of([&] { XML_EmitHBAThermalTempInfo(&d, &s, 1, 0); });
    auto doc = parsed(lines);
    ASSERT_TRUE(doc);
    const std::string read =
        xmltest::attribute(xmltest::find_element(xmlDocGetRootElement(doc.get()), "Statistics"), "TimeStamp");
    // Line feed and tab come back as themselves (character references);
    // 0xE9 arrives in UTF-8.
    EXPECT_EQ(read.substr(0, 10), "A&B<C>\"D'E");
    // An XML parser turns a raw tab or line feed inside an attribute value into a space. Finding
    // the real characters after parsing therefore shows that the report wrote them as character
    // references.
    EXPECT_NE(read.find('\t'), std::string::npos);
    EXPECT_NE(read.find('\n'), std::string::npos);
}

// ---- PCI location ---------------------------------------------------------------

json pci_host() {
    using namespace bktest;
    // Two adapters with one function and one port each. The first three arguments of function()
    // are bus, device and function; the reports print them in decimal, so bus 0x41 is expected as
    // 65.
    return host(json::array({adapter("P1", 0x2261, json::array({function(0x41, 1, 2, json::array({phys_port(1)}))})),
                             adapter("P2", 0x2532, json::array({function(0x07, 3, 0, json::array({phys_port(2)}))}))}));
}

TEST(XmlPciFunction, FreshChipPropertyAsACompleteDocument) {
    on_view_host(pci_host(), [] {
        const SDMDevice& d = vhtest::port(1);
        int result = -1;
        const Lines lines = console_of([&] { result = XML_EmitHbaPCIFunction(&d, 1, 0); });
        EXPECT_EQ(result, 0);
        EXPECT_EQ(joined(lines), xmltest::golden("monitor_pci_f1.xml"));
        parsed(lines);
    });
}

TEST(XmlPciFunction, FailedChipReadUsesTheRecordAndSaysStatus1) {
    on_view_host(pci_host(), [] {
        // A copy, so that the altered handle and location stay out of the record the view host
        // holds.
        SDMDevice d = vhtest::port(1);
        d.DeviceHandle = 0x7777;                      // names no port: the fresh read fails
        // 0x1209 keeps its low byte 0x09, hence bus 9 in the expected text.
        d.DeviceChipProperty.PciBusNumber = 0x1209;   // only the low byte counts
        // The low byte 0x13 is 00010 011 in binary: the upper five bits give device 2 and the
        // lower three give function 3. The high byte 0x01 must not leak into the device number.
        d.DeviceChipProperty.PciSlotNumber = 0x0113;  // device 2, function 3
        int result = -1;
        const Lines lines = console_of([&] { result = XML_EmitHbaPCIFunction(&d, 1, 0); });
        // The call still succeeds, because the location could be given from the record. The
        // fallback shows as status 1 in the document, and without the error message line that
        // status_failed() would add.
        EXPECT_EQ(result, 0);
        EXPECT_EQ(lines, concat({kHead,
                                 {"<PCIFunction>\n", "\t\t<PCI BusNum=\"9\"/>\n", "\t\t<PCI DeviceNum=\"2\"/>\n",
                                  "\t\t<PCI FunctionNum=\"3\"/>\n", "</PCIFunction>\n"},
                                 {"    <Status> 1 </Status>\n", "    <Reboot> 0 </Reboot>\n"},
                                 kFooter}));
        parsed(lines);
    });
}

TEST(XmlPciFunction, NoDevice) {
    int result = 0;
    // Header argument 0 and yet header and footer are expected: without a device this report
    // writes a complete document, unlike the temperature report, which leaves the frame out for
    // the same arguments.
    const Lines lines = console_of([&] { result = XML_EmitHbaPCIFunction(nullptr, 0, 1); });
    EXPECT_EQ(result, 8);
    EXPECT_EQ(lines, concat({kHead, status_failed("Adapter not found!"), kFooter}));
}

TEST(XmlPciFunction, AllAdaptersInOneDocument) {
    on_view_host(pci_host(), [] {
        int result = -1;
        const Lines lines = console_of([&] { result = XML_EmitAllAdaptersPCIFunction(); });
        EXPECT_EQ(result, 0);
        auto doc = parsed(lines);
        ASSERT_TRUE(doc);
        const std::string all = joined(lines);
        // The search text spans three lines in a row, so bus, device and function must belong to
        // the same adapter and stand in this order.
        EXPECT_NE(all.find("\t\t<PCI BusNum=\"65\"/>\n\t\t<PCI DeviceNum=\"1\"/>\n\t\t<PCI FunctionNum=\"2\"/>\n"),
                  std::string::npos);
        EXPECT_NE(all.find("\t\t<PCI BusNum=\"7\"/>\n\t\t<PCI DeviceNum=\"3\"/>\n\t\t<PCI FunctionNum=\"0\"/>\n"),
                  std::string::npos);
        // Each adapter in its own wrapper, one header and one footer.
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "\t</HBA>\n"), 2);
        EXPECT_EQ(Lines(lines.end() - 3, lines.end()), concat({kStatusOk, kFooter}));
    });
}

TEST(XmlPciFunction, AllAdaptersWithoutAny) {
    // An empty adapter list is answered with result 8 and a complete failure document, not with an
    // empty list and status 0.
    on_view_host(bktest::host(json::array()), [] {
        int result = -1;
        const Lines lines = console_of([&] { result = XML_EmitAllAdaptersPCIFunction(); });
        EXPECT_EQ(result, 8);
        EXPECT_EQ(lines, concat({kHead, status_failed("No compatible HBA(s) found in current system !"), kFooter}));
    });
}

TEST(XmlMonitorFrame, WrappedDocumentsParseInEitherFormat) {
    on_view_host(pci_host(), [] {
        const SDMDevice& d = vhtest::port(1);
        const OnChipTemperatureRecord s = sample(40, 0, 0, 0);
        for (const int format2 : {0, 1}) {
            SCOPED_TRACE(format2);
            // The format is a global switch that the reports read, so it is set before the calls
            // and put back to 0 before the checks. Left at 1 it would change the frame of
            // documents in later tests.
            bXmlOutPut2 = format2;
            int temperature = -1;
            int pci = -1;
            const Lines with_sample = console_of([&] { temperature = XML_EmitHBAThermalTempInfo(&d, &s, 1, 1); });
            const Lines without = console_of([&] { XML_EmitHBAThermalTempInfo(&d, nullptr, 1, 1); });
            const Lines location = console_of([&] { pci = XML_EmitHbaPCIFunction(&d, 1, 1); });
            bXmlOutPut2 = 0;
            EXPECT_EQ(temperature, 0);
            EXPECT_EQ(pci, 0);
            parsed(with_sample);
            parsed(without);
            parsed(location);
        }
    });
}

// ---- target congestion -------------------------------------------------------------

constexpr std::uint32_t kScmV2 = 1u << 26;

class XmlTargetCongestionTest : public ::testing::Test {
protected:
    // Google Test builds a new fixture for each test, so the tests below may alter target_ freely.
    // SCSI and NVMe fields hold different texts on purpose: the output then shows which source the
    // report chose.
    void SetUp() override {
        target_ = std::make_unique<SDMTarget>();
        std::memset(target_.get(), 0, sizeof(SDMTarget));
        SDMTarget& t = *target_;
        put(t.TargetVendorId, "BRENIK  ");
        put(t.TargetProductId, "DISK-ARRAY-9000X");
        put(t.TargetRevision, "R042");
        put(t.TargetSerialNumber, "SN-0001-XYZ");
        // Shorter than the stored text: seven characters of SN-0001-XYZ leave SN-0001, so the
        // report must go by this count and not by the terminator.
        t.TargetSerialNumberLength = 7;
        t.NvmeTargetInfo.ControllerNumber = 0x1f;
        // An NVMe serial number has 20 characters. The x is the 21st, and the expected output
        // leaves it out.
        put(t.NvmeTargetInfo.Serial, "NVME-SERIAL-20-CHARSx");
        put(t.NvmeTargetInfo.FWRevision, "FW1.2.3x");
        put(t.NvmeTargetInfo.NQN, "nqn.2026-12.com.brenik:array");
        t.DiscTargetProperty.ScmCurrentState = 1;
        t.DiscTargetProperty.ScmTgtLinkIntegrityEvents = 2;
        // Above the signed 32-bit maximum of 2147483647. Printed as a signed number it would come
        // out as -294967296.
        t.DiscTargetProperty.ScmSecsSinceLastEvent = 4000000000u;
    }

    // The lines between the target's names and its closing wrapper.
    Lines body(const SDMDevice& device) const {
        Lines lines = console_of([&] { EXPECT_EQ(XML_EmitSANCongestionTargetInfo(&device, target_.get(), 1), 0); });
        parsed(lines);
        EXPECT_GE(lines.size(), 4u);
        EXPECT_EQ(lines.front(), "\t<Target>\n");
        EXPECT_EQ(lines.back(), "\t</Target>\n");
        // The size check above does not stop the function, and the ASSERT macros cannot be used
        // where a value is returned. Without this exit the iterators below could pass the end of a
        // short output.
        if (lines.size() < 4) return {};
        // Skips the opening wrapper and the two name lines, so in the tests index 0 is Vendor, 2
        // is Revision and 5 is SerialNumber.
        return Lines(lines.begin() + 3, lines.end() - 1);
    }

    std::unique_ptr<SDMTarget> target_;
};

// Matches the values from SetUp: state 1, link integrity 2 and 4000000000 seconds. These five
// lines follow six identity lines, which makes 11 in a full body.
const Lines kKplmV2 = {"\t\t<KplmStatus>\n", "\t\t\t<CongestionCurrentState>Congested</CongestionCurrentState>\n",
                       "\t\t\t<LinkIntegrityEvents>Yes</LinkIntegrityEvents>\n",
                       "\t\t\t<SecondsSinceLastEvent>4000000000</SecondsSinceLastEvent>\n", "\t\t</KplmStatus>\n"};

// With flag and target type both zero the revision and serial come from the SCSI fields and the
// NQN reads N/A. The controller ID is printed all the same. The padding spaces of the vendor are
// kept.
TEST_F(XmlTargetCongestionTest, ScsiTarget) {
    EXPECT_EQ(body(bare_device(kScmV2)),
              concat({{"\t\t<Vendor>BRENIK  </Vendor>\n", "\t\t<ProductID>DISK-ARRAY-9000X</ProductID>\n",
                       "\t\t<Revision>R042</Revision>\n", "\t\t<StorageNQN>N/A</StorageNQN>\n",
                       "\t\t<StorageCtrlId>0x1f</StorageCtrlId>\n", "\t\t<SerialNumber>SN-0001</SerialNumber>\n"},
                      kKplmV2}));
}

TEST_F(XmlTargetCongestionTest, NvmeTargetByFlag) {
    // The flag switches revision, NQN and serial to the NVMe fields, while vendor and product keep
    // their source.
    target_->TargetFlags = SDM_TARGET_FLAG_NVME;
    const Lines lines = body(bare_device(kScmV2));
    EXPECT_EQ(lines, concat({{"\t\t<Vendor>BRENIK  </Vendor>\n", "\t\t<ProductID>DISK-ARRAY-9000X</ProductID>\n",
                              "\t\t<Revision>FW1.2.3x</Revision>\n",
                              "\t\t<StorageNQN>nqn.2026-12.com.brenik:array</StorageNQN>\n",
                              "\t\t<StorageCtrlId>0x1f</StorageCtrlId>\n",
                              "\t\t<SerialNumber>NVME-SERIAL-20-CHARS</SerialNumber>\n"},
                             kKplmV2}));
}

TEST_F(XmlTargetCongestionTest, NvmeTypeWithoutFlagKeepsTheScsiSerial) {
    // Type 2 alone is enough for the NVMe revision, but the serial follows the flag, so it stays
    // the SCSI text cut to seven characters.
    target_->DiscTargetProperty.TargetType = 2;
    const Lines lines = body(bare_device(kScmV2));
    ASSERT_EQ(lines.size(), 11u);
    EXPECT_EQ(lines[2], "\t\t<Revision>FW1.2.3x</Revision>\n");
    EXPECT_EQ(lines[5], "\t\t<SerialNumber>SN-0001</SerialNumber>\n");
}

TEST_F(XmlTargetCongestionTest, SerialCountIsBounded) {
    put(target_->TargetSerialNumber, std::string(64, 'S'));
    // The record claims 500 characters. The output must stop at 63, so the report limits the count
    // itself and does not copy by the claimed length.
    target_->TargetSerialNumberLength = 500;
    const Lines lines = body(bare_device(kScmV2));
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ(lines[5], "\t\t<SerialNumber>" + std::string(63, 'S') + "</SerialNumber>\n");
}

TEST_F(XmlTargetCongestionTest, StateAndLinkIntegrityTexts) {
    struct Case {
        std::uint8_t state, events;
        const char* state_text;
        const char* events_text;
    };
    // State 7 stands for a value outside the known ones. One link integrity event value, 1, still
    // reads No while 2 and 255 read Yes, so a plain test for nonzero would fail the second case.
    const Case cases[] = {
        {0, 0, "Healthy", "No"}, {1, 1, "Congested", "No"}, {7, 2, "Unknown", "Yes"}, {0, 255, "Healthy", "Yes"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state_text);
        target_->DiscTargetProperty.ScmCurrentState = c.state;
        target_->DiscTargetProperty.ScmTgtLinkIntegrityEvents = c.events;
        const Lines lines = body(bare_device(kScmV2));
        ASSERT_EQ(lines.size(), 11u);
        // Index 6 is the opening KplmStatus line after the six identity lines, so the state is at
        // 7 and the link integrity text at 8.
        EXPECT_EQ(lines[7],
                  std::string("\t\t\t<CongestionCurrentState>") + c.state_text + "</CongestionCurrentState>\n");
        EXPECT_EQ(lines[8], std::string("\t\t\t<LinkIntegrityEvents>") + c.events_text + "</LinkIntegrityEvents>\n");
    }
}

TEST_F(XmlTargetCongestionTest, OlderDriverLeavesTheStateEmpty) {
    const Lines lines = body(bare_device(0));
    // Six identity lines plus an opening and a closing KplmStatus line. The element stays in place
    // without the driver bit, but nothing of the target's state is written in it.
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(Lines(lines.end() - 2, lines.end()), (Lines{"\t\t<KplmStatus>\n", "\t\t</KplmStatus>\n"}));
}

TEST_F(XmlTargetCongestionTest, HostileTextsAreEscaped) {
    put(target_->TargetProductId, kHostile);
    put(target_->TargetSerialNumber, kHostile);
    // SetUp left the count at 7. It has to cover all 14 bytes, or the control byte and 0xE9 would
    // be cut off before they reach the writer.
    target_->TargetSerialNumberLength = static_cast<std::uint32_t>(kHostile.size());
    const SDMDevice d = bare_device(kScmV2);
    const Lines lines = console_of([&] { XML_EmitSANCongestionTargetInfo(&d, target_.get(), 0); });
    auto doc = parsed(lines);
    ASSERT_TRUE(doc);
    const xmlNode* product = xmltest::find_element(xmlDocGetRootElement(doc.get()), "ProductID");
    ASSERT_NE(product, nullptr);
    EXPECT_EQ(xmltest::content(product).substr(0, 10), "A&B<C>\"D'E");
}

}  // namespace
