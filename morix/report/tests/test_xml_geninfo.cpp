// The GeneralInfo and HBAGeneralInfo elements over the simulated host: the
// element of one port line by line, the frame flags, no device, and the
// general-information command of every port in XML mode.
#include "adapterviews_internal.h"
#include "morix/print.h"
#include "morix/rebuild.h"
#include "morix/xml_geninfo.h"
#include "xml_report_internal.h"

#include "../../inventory/tests/view_host.h"
#include "bk_test_host.h"
#include "bksim/control.h"
#include "xml_test.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using bktest::json;

using vhtest::printed_by;

// The document head as single lines without line ends, the form printed_by returns. The blank
// before the closing AppVersion tag belongs to the output.
const std::vector<std::string> kHead = {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>", "<Brenik>",
                                        "    <AppName>Vardonpanel FCAPI</AppName>",
                                        "    <AppVersion>v2.5.1 Build 7 </AppVersion>"};
// The closing lines for status 0, compared as a block at the end of a document.
const std::vector<std::string> kStatusOk = {"    <Status> 0 </Status>", "    <Reboot> 0 </Reboot>", "</Brenik>"};

// Numbers of the simulated ports. They find a port's record through tool_port and also form its
// world wide names, as in wwn(0x21, kPort25).
constexpr std::uint32_t kPort25 = 1, kPort25b = 2, kPort12 = 3;

// Two adapters with three ports in all. The first model name ends in two blanks, which the reports
// are expected to trim, and the speed code 0x16 is the one shown as 16 Gbps.
json geninfo_host() {
    using bktest::function;
    using bktest::phys_port;
    return bktest::host(json::array({
        bktest::adapter("XG25", 0x2261,
                        json::array({function(0x41, 2, 0, json::array({phys_port(kPort25, {{"speed", 0x16}})})),
                                     function(0x41, 2, 1, json::array({phys_port(kPort25b)}))}),
                        {{"model", "BK2772-32G  "}, {"firmware_version", "9.12.1"}}),
        bktest::adapter("XG12", 0x2532, json::array({function(0x42, 0, 0, json::array({phys_port(kPort12)}))})),
    }));
}

using rbtest::tool_port;

void on_host(const std::function<void()> &body) {
    vhtest::on_view_host(geninfo_host(), [&] {
        // Tests use the port's record without checking it again. A failed ASSERT leaves only this
        // lambda, which is enough to keep the body from running.
        ASSERT_NE(tool_port(kPort25), nullptr);
        body();
    });
}

// Both frame flags are set, so this also shows that no head or wrapper line is printed before the
// device is checked.
TEST(XmlGeneralInfo, NoDeviceWritesNothing) {
    EXPECT_TRUE(printed_by([] {
                    EXPECT_EQ(XML_EmitHBAGenInfo(nullptr, 1, 1), 8);
                    EXPECT_EQ(XML_EmitHBAInformation(nullptr, 1, 1), 8);
                }).empty());
}

TEST(XmlGeneralInfo, ElementOfOnePort) {
    on_host([] {
        SDMDevice *port = tool_port(kPort25);
        const auto lines = printed_by([&] { EXPECT_EQ(XML_EmitHBAGenInfo(port, 0, 0), 0); });
        // The instance number is assigned when the host is discovered, so it is read from the
        // record instead of being fixed here; the PCI values below are treated the same way.
        const std::string instance = std::to_string(port->DeviceNumber);
        const CHIPPROPERTY &pci = port->DeviceChipProperty;
        // These first lines are compared in order. Later ones are looked up one by one, so their
        // order is not fixed by this test.
        const std::vector<std::string> head = {
            "\t\t<GeneralInfo Port=\"" + instance + "\"",
            "\t\tHostNQN=\"" + morix::host_nqn_text(port->DeviceNVMeHostInfo) + "\"",
            "\t\tHostID=\"" + morix::host_id_text(port->DeviceNVMeHostInfo) + "\"",
            "\t\tModel=\"BK2772-32G\"",
            "\t\tWWNN=\"" + bktest::wwn(0x20, kPort25) + "\"",
            "\t\tWWPN=\"" + bktest::wwn(0x21, kPort25) + "\"",
            "\t\tPortID=\"01:01:00\"",
            "\t\tSerialNumber=\"XG25\"",
        };
        // Protects the range built on the next line, which would run past the end of a shorter
        // output.
        ASSERT_GE(lines.size(), head.size());
        EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + static_cast<long>(head.size())), head);
        const auto has = [&](const std::string &line) {
            return std::find(lines.begin(), lines.end(), line) != lines.end();
        };
        EXPECT_TRUE(has("\t\tFirmwareVersion=\"9.12.1\""));
        EXPECT_TRUE(has("\t\tActualDataRate=\"16 Gbps\""));
        EXPECT_TRUE(has("\t\tTargetCount=\"0\""));
        EXPECT_TRUE(has("\t\tPCIBus=\"" + std::to_string(pci.PciBusNumber) + "\""));
        // PciSlotNumber packs the device into bits 3 to 7 and the function into bits 0 to 2: 0x11
        // gives device 2 and function 1.
        EXPECT_TRUE(has("\t\tPCIDevice=\"" + std::to_string((pci.PciSlotNumber >> 3) & 0x1F) + "\""));
        EXPECT_TRUE(has("\t\tPCIFunction=\"" + std::to_string(pci.PciSlotNumber & 7) + "\""));
        // Chip type 25 shows the flash firmware line.
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [](const std::string &l) { return l.rfind("\t\tOptionROMFirmwareVersion=", 0) == 0; }),
                  1);
        // The status attribute carries the end of the tag, so nothing may be printed after it.
        EXPECT_EQ(lines.back(), "\t\tStatus=\"Online\" />");
        for (const std::string &line : lines) EXPECT_EQ(line.rfind("\t\t", 0), 0u) << line;
        std::string text;
        for (const std::string &line : lines) text += line + "\n";
        // With both flags 0 the element stands alone, and being a single root it parses as a
        // document.
        EXPECT_TRUE(xmltest::parse(text)) << text;
    });
}

// The element reads the record as it stands (the status query at its end
// refreshes the port property afterwards).
TEST(XmlGeneralInfo, LinkValuesOfTheRecord) {
    on_host([] {
        SDMDevice *port = tool_port(kPort12);
        struct Case {
            uint8_t mode;
            uint32_t speed;
            const char *connection, *type, *rate;
        };
        // Speeds are codes and not rates: 16 means 10 Gbps, 22 means 16 Gbps and 0x64 means 64
        // Gbps. Modes other than 1 and 2, here 3 and 0, give the unknown texts.
        const Case cases[] = {
            {1, 16, "Point To Point", "NPort", "10 Gbps"},
            {2, 22, "Loop", "NLPort", "16 Gbps"},
            {3, 3, "Unknown", "Unidentified", "Unknown"},
            {0, 0x64, "Unknown", "Unidentified", "64 Gbps"},
        };
        for (const Case &c : cases) {
            SCOPED_TRACE(c.rate);
            // Both fields are set again in every round, because the status query of the previous
            // call has refreshed the port property.
            port->DevicePortProperty.ConnectionMode = c.mode;
            port->DevicePortProperty.PortSpeed = c.speed;
            const auto lines = printed_by([&] { XML_EmitHBAGenInfo(port, 0, 0); });
            const auto has = [&](const std::string &line) {
                return std::find(lines.begin(), lines.end(), line) != lines.end();
            };
            EXPECT_TRUE(has(std::string("\t\tActualConnectionMode=\"") + c.connection + "\""));
            EXPECT_TRUE(has(std::string("\t\tPortType=\"") + c.type + "\""));
            EXPECT_TRUE(has(std::string("\t\tActualDataRate=\"") + c.rate + "\""));
        }
    });
}

// The option-ROM lines by chip type: the oldest chips and chip type 6 know
// no flash versions, the FCode version loses its third byte from chip type
// 8, and only those chips and the ones above 7 carry the firmware line.
TEST(XmlGeneralInfo, OptionRomVersionsByChipType) {
    on_host([] {
        SDMDevice *port = tool_port(kPort12);
        DEVICENODEPROPERTY &node = port->DeviceNodeProperty;
        // All three versions are marked valid, so an "N/A" below can only come from the chip type.
        node.BIValid = SD_BIVALID_FLASH_FW | SD_BIVALID_FLASH_EFI | SD_BIVALID_FLASH_FCODE;
        // The first byte prints as it is and the following ones with two digits: 3, 4, 5 becomes
        // "3.04.05", or "3.04" where the third byte is dropped.
        const uint8_t fcode[] = {3, 4, 5}, efi[] = {6, 7}, firmware[] = {8, 9, 10};
        std::memcpy(node.BIFCodeVersion, fcode, sizeof fcode);
        std::memcpy(node.BIEfiVersion, efi, sizeof efi);
        std::memcpy(node.BIFwVersion, firmware, sizeof firmware);
        struct Case {
            // A null firmware means that the line must be absent, which is not the same as a line
            // that says "N/A".
            uint16_t device_id;
            const char *fcode, *efi, *firmware;  // firmware nullptr: no line
        };
        const Case cases[] = {
            {0x2312, "N/A", "N/A", "N/A"},         // chip type 4
            {0x2322, "3.04.05", "6.07", nullptr},  // chip type 5
            {0x6312, "N/A", "N/A", "N/A"},         // chip type 6
            {0x6322, "3.04.05", "6.07", nullptr},  // chip type 7
            {0x2532, "3.04", "6.07", "8.09.10"},   // chip type 12
        };
        for (const Case &c : cases) {
            SCOPED_TRACE(::testing::Message() << std::hex << c.device_id);
            // The chip type follows from the device ID, so changing this one field of the
            // simulated port is enough to go through all the types.
            port->DeviceChipProperty.DeviceID = c.device_id;
            const auto lines = printed_by([&] { XML_EmitHBAGenInfo(port, 0, 0); });
            const auto value_of = [&](const std::string &name) -> std::string {
                const std::string start = "\t\t" + name + "=\"";
                for (const std::string &line : lines)
                    if (line.rfind(start, 0) == 0) return line.substr(start.size(), line.size() - start.size() - 1);
                return "<none>";
            };
            EXPECT_EQ(value_of("OptionROMFCodeVersion"), c.fcode);
            EXPECT_EQ(value_of("OptionROMEFIVersion"), c.efi);
            EXPECT_EQ(value_of("OptionROMFirmwareVersion"), c.firmware != nullptr ? c.firmware : "<none>");
        }
    });
}

// The second flag adds the HBA wrapper, one line on each side; the first adds the document head
// and the status lines around that.
TEST(XmlGeneralInfo, FrameFlags) {
    on_host([] {
        SDMDevice *port = tool_port(kPort12);
        const auto bare = printed_by([&] { XML_EmitHBAGenInfo(port, 0, 0); });
        const auto wrapped = printed_by([&] { XML_EmitHBAGenInfo(port, 0, 1); });
        ASSERT_EQ(wrapped.size(), bare.size() + 2);
        EXPECT_EQ(wrapped.front(), "\t<HBA>");
        EXPECT_EQ(wrapped.back(), "\t</HBA>");
        const auto document = printed_by([&] { XML_EmitHBAGenInfo(port, 1, 1); });
        // Has to hold before the two comparisons below, which read as many lines as head and tail
        // have without checking the length of the output.
        ASSERT_EQ(document.size(), wrapped.size() + kHead.size() + kStatusOk.size());
        EXPECT_TRUE(std::equal(kHead.begin(), kHead.end(), document.begin()));
        // Comparing backwards lines up the two ends, so the tail is checked without working out
        // where it starts.
        EXPECT_TRUE(std::equal(kStatusOk.rbegin(), kStatusOk.rend(), document.rbegin()));
    });
}

TEST(XmlGeneralInfo, EveryPortThenStatus) {
    on_host([] {
        // Puts the command into XML mode. The switch is global and must be set back to 0, or the
        // tests that follow would print XML as well.
        bXmlOutPut = 1;
        int result = -1;
        const auto lines = printed_by([&] { result = DisplayAllHBAGeneralInfo(); });
        bXmlOutPut = 0;
        EXPECT_EQ(result, 0);
        ASSERT_GE(lines.size(), kHead.size() + kStatusOk.size());
        EXPECT_TRUE(std::equal(kHead.begin(), kHead.end(), lines.begin()));
        EXPECT_TRUE(std::equal(kStatusOk.rbegin(), kStatusOk.rend(), lines.rbegin()));
        // One element per port, each in its wrapper.
        std::vector<std::string> ports;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (lines[i].rfind("\t\t<GeneralInfo Port=", 0) != 0) continue;
            ports.push_back(lines[i]);
            // The line before an element exists because the head has already been checked; for an
            // element in the very first line, at() would throw instead of reading out of range.
            EXPECT_EQ(lines.at(i - 1), "\t<HBA>");
        }
        // The device list is the reference, so a port left out or printed twice is noticed.
        EXPECT_EQ(ports.size(), GetMyDeviceList()->Count);
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "\t</HBA>"), static_cast<long>(ports.size()));
    });
}

TEST(XmlAdapterInformation, ElementWithModelAliasSerialAndVersions) {
    on_host([] {
        SDMDevice *port = tool_port(kPort25);
        const auto lines = printed_by([&] { EXPECT_EQ(XML_EmitHBAInformation(port, 1, 1), 0); });
        std::vector<std::string> expected = kHead;
        // The indentation is part of the expected output: the HBAGeneralInfo tags start at the
        // margin although their neighbours are indented. An empty alias still gets its attribute.
        const std::vector<std::string> element = {
            "\t<HBA>",
            "<HBAGeneralInfo>",
            "\t\t<HBA Model=\"BK2772-32G\"",
            "\t\tAlias=\"\"",
            "\t\tSerialNumber=\"XG25\"",
            "\t\tDriverVersion=\"" + morix::cleaned_field_text(port->DeviceNodeProperty.DriverVersion, 32) + "\"",
            "\t\tDriverFirmwareVersion=\"9.12.1\"/>",
            "</HBAGeneralInfo>",
            "\t</HBA>",
        };
        expected.insert(expected.end(), element.begin(), element.end());
        expected.insert(expected.end(), kStatusOk.begin(), kStatusOk.end());
        EXPECT_EQ(lines, expected);
        // The expected line above is built from the same field, so an empty driver version would
        // match unnoticed without this check.
        EXPECT_NE(morix::cleaned_field_text(port->DeviceNodeProperty.DriverVersion, 32), "");

        // The command by instance in XML mode is the same document.
        bXmlOutPut = 1;
        // The command takes the instance number and prints head, wrapper and status itself, so its
        // output must equal the emitter's with both flags set.
        EXPECT_EQ(printed_by([&] { EXPECT_EQ(DisplayHBAGeneralInformation(port->DeviceNumber), 0); }), expected);
        bXmlOutPut = 0;
    });
}

}  // namespace
