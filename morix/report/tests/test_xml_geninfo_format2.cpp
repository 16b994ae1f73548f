// The GeneralInfo element in the second report format over the simulated
// host: link and speed texts, running and flash versions by family, the
// temperature and lock-down texts, the three congestion cases, what the
// record holds afterwards, the dispatch from the first format, and hostile
// texts parsed back as the writer escapes them.
#include "morix/xml_geninfo.h"
#include "xml_report_internal.h"

#include "adapterviews_internal.h"
#include "morix/corefabric.h"
#include "morix/tuvoprefs.h"
#include "xml_writer.h"

#include "../../inventory/tests/view_host.h"
#include "bk_test_host.h"
#include "bksim/control.h"
#include "brenik/paths.h"
#include "xml_test.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using bktest::json;
using Attributes = std::map<std::string, std::string>;

// Bits of the driver's attribute word: the host description sets them as a port's attrib, and
// tests overwrite them in DeviceDriverProperty.Attributes. With bits 23 and 26 both set the
// element carries the second interface's congestion attributes; with bit 23 alone it carries those
// of the first.
constexpr std::uint32_t kScm = 1u << 23;
constexpr std::uint32_t kLockdownBit = 1u << 25;
constexpr std::uint32_t kScmV2 = 1u << 26;

// Ports of the host: one on a fabric, and one per fabric connection flag
// value, each with first- and second-interface congestion counters.
constexpr std::uint32_t kFabricPort = 1;  // 0x2261 (chip type 25, Sarnoth)
// Named after the fabric connection flag value, not the host number: kFlags3 is host 4 and kFlags7
// is host 5. core_record takes the host number.
constexpr std::uint32_t kFlags0 = 2, kFlags1 = 3, kFlags3 = 4, kFlags7 = 5;
constexpr std::uint32_t kUnlocked = 6;      // 0x2261, lock-down supported, nothing locked
constexpr std::uint32_t kNoFwLockdown = 7;  // 0x2261, firmware without lock-down
// The code given to bksim::inject_status together with a port, so that the temperature reading on
// that port ends with a driver status of the test's choice.
constexpr std::uint64_t kCbBoardTemp = 39;

// Describes a port that answers through both congestion interfaces with the same fabric flags, so
// a test can switch interface by changing the attribute bits of its record alone. Some values show
// which interface was read: the period 4000000000 exists only in the first, the 42 seconds only in
// the second. The three bits of current_events 7 come out as three notification names.
json scm_port(std::uint32_t host_no, std::uint8_t flags) {
    const json v1 = {{"current_events", 7},
                     {"link_integrity.event_type", 6},
                     {"delivery.delivery_reason", 15},
                     {"congestion.event_type", 3},
                     {"congestion.event_period", 4000000000u},
                     {"congestion.severity", 0xF7},
                     {"scm_fabric_connection_flags", flags}};
    // The single event bit 0x4 is expected as LinkIntegrityEvents "Yes" and
    // DeliveryNotificationEvents "No". On the port whose flags are 0 both read "Unknown" although
    // the same bit is set.
    const json v2 = {{"scm_fabric_connection_flags", flags},
                     {"current_state", 1},
                     {"secs_since_last_event", 42},
                     {"scm_events", 0x4}};
    return bktest::phys_port(host_no, {{"attrib", kScm | kScmV2}, {"scm", v1}, {"scm_v2", v2}});
}

// Builds an adapter's lock-down state. A non-zero flag word makes its lock-down kind read
// "Enabled" and zero makes it "Disabled", while ydq 0 stands for firmware without lock-down, which
// overrides the three flag words: the NOFWLOCK adapter passes 1, 1, 1 and still reads "Unsupported
// firmware".
json lockdown(std::uint32_t config, std::uint32_t fw_update, std::uint32_t mpi, std::uint32_t ydq = 1) {
    return {{"signature", "0x4B434F4C"},
            {"mpi_fw_lockdown.lockdown_support", 0x7},
            {"mpi_fw_lockdown.config_disable_flags", config},
            {"mpi_fw_lockdown.fw_update_disable_flags", fw_update},
            {"mpi_fw_lockdown.mpi_disable_flags", mpi},
            {"ydq_fw_lockdown", ydq}};
}

// The lock-down state belongs to the adapter, while the bit saying that the driver supports it
// belongs to the port. Adding the host number to 0x40 gives 0x46 and 0x47 for the two ports built
// here, clear of the 0x41 and 0x42 that the other adapters use.
json lockdown_port(const std::string& serial, std::uint32_t host_no, const json& state) {
    return bktest::adapter(
        serial, 0x2261,
        json::array({bktest::function(static_cast<int>(0x40 + host_no), 0, 0,
                                      json::array({bktest::phys_port(host_no, {{"attrib", kLockdownBit}})}))}),
        {{"lockdown", state}});
}

// Builds the whole simulated machine. The adapters differ in what the tests need from the host
// itself; chip types, version bytes and driver bits are changed later in the records, so a new
// case often needs no new adapter here.
json geninfo_host() {
    using bktest::function;
    // IntTemp 38 and FracTemp 5 are what the temperature tests expect as "38.5". The fabric name
    // given here ends in 0x99 and the switch's name in 9, so a test can tell which of the two was
    // written.
    const json fabric_port = bktest::phys_port(kFabricPort, {{"fabric_name", bktest::wwn(0x10, 0x99)},
                                                             {"topology", 8},
                                                             {"attrib", kLockdownBit},
                                                             {"temperature", {{"IntTemp", 38}, {"FracTemp", 5}}}});
    // The switch port lists this host port's WWPN as attached, and that link ties the two
    // together. The element is expected to show the switch's own name as principal and the name of
    // the attached switch port as adjacent, so changing either WWN here changes
    // ElementOfAPortOnAFabric.
    const json fabric_switch = {
        {"wwn", bktest::wwn(0x10, 9)},
        {"domain_id", 1},
        {"ports", json::array({{{"wwpn", bktest::wwn(0x22, 9)},
                                {"number", 1},
                                {"type", "0x81"},
                                {"attached", json::array({bktest::wwn(0x21, kFabricPort)})}}})}};
    // The three version bytes become texts with the second and third padded to two digits: 3, 2, 1
    // reads "3.02.01" and 4, 5, 6 reads "4.05.06". The lock-down words 0x8, 0x1, 0x1 are all
    // non-zero, so all three kinds read "Enabled" on this adapter.
    json host = bktest::host(json::array({
        bktest::adapter(
            "GEN25", 0x2261, json::array({function(0x41, 0, 0, json::array({fabric_port}))}),
            {{"mpi_version", {3, 2, 1}}, {"duv_version", {4, 5, 6}}, {"lockdown", lockdown(0x8, 0x1, 0x1)}}),
        bktest::adapter("SCM", 0x2261,
                        json::array({function(0x42, 0, 0, json::array({scm_port(kFlags0, 0)})),
                                     function(0x42, 0, 1, json::array({scm_port(kFlags1, 0x1)})),
                                     function(0x42, 0, 2, json::array({scm_port(kFlags3, 0x3)})),
                                     function(0x42, 0, 3, json::array({scm_port(kFlags7, 0x7)}))})),
        lockdown_port("UNLOCKED", kUnlocked, lockdown(0, 0, 0)),
        lockdown_port("NOFWLOCK", kNoFwLockdown, lockdown(1, 1, 1, 0)),
    }));
    // The fabric carries the same name as the port's fabric_name above; keep the two equal when
    // either changes.
    host["fabrics"] = json::array({{{"name", bktest::wwn(0x10, 0x99)}, {"switches", json::array({fabric_switch})}}});
    return host;
}

// Runs an emitter into the captured output of the base fixture, parses the text and hands the
// attributes back as a map from name to value. Checks therefore work on unescaped values and do
// not depend on line layout, except where a test looks at lines() itself.
class XmlGeneralInfo2 : public xmltest::XmlTest {
protected:
    // The attributes of the one GeneralInfo element written by `emit`,
    // after checking the text parses.
    Attributes written(const std::function<int()>& emit, int expected_result = 0) {
        // The capture has to be emptied first, because tests call this several times in a row and
        // the parse below should see the element of this call alone.
        clear();
        EXPECT_EQ(emit(), expected_result);
        const xmltest::Doc doc = parsed();
        Attributes out;
        // A text that does not parse, or holds no GeneralInfo, gives an empty map, so the caller's
        // checks fail one by one instead of following a null pointer.
        if (!doc) return out;
        const xmlNode* info = xmltest::find_element(xmlDocGetRootElement(doc.get()), "GeneralInfo");
        EXPECT_NE(info, nullptr);
        if (info == nullptr) return out;
        // The map could hide a repeated attribute, but XML forbids one name twice in a tag, so
        // such a text is not well-formed in the first place.
        for (const xmlAttr* a = info->properties; a != nullptr; a = a->next) {
            // The last argument 1 makes libxml2 replace entities, so the value comes back
            // unescaped. The string is newly allocated and must be freed here. An attribute with
            // an empty value has no child nodes and yields null, which is stored as "".
            xmlChar* value = xmlNodeListGetString(doc.get(), a->children, 1);
            out[reinterpret_cast<const char*>(a->name)] = value != nullptr ? reinterpret_cast<const char*>(value) : "";
            xmlFree(value);
        }
        return out;
    }
    // Both flags are 0, so neither the document header nor the HBA element surrounds the output.
    // The record is passed as non-const because the emitter writes to it: it stores the fabric
    // names and refreshes the port property.
    Attributes general_info_2(SDMDevice& d) {
        return written([&] { return XML_2_EmitHBAGenInfo(&d, 0, 0); });
    }
    // Keeps a missing attribute (nullopt) apart from one written empty (""). The tests rely on
    // this: HBAAlias of a port without an alias is "", while VirtualPort of a physical port is not
    // there at all.
    static std::optional<std::string> value(const Attributes& a, const std::string& name) {
        const auto it = a.find(name);
        if (it == a.end()) return std::nullopt;
        return it->second;
    }
};

void on_host(const std::function<void()>& body) { vhtest::on_view_host(geninfo_host(), body); }

// With header and HBA element asked for, a null device still returns 8 and leaves the output
// empty, not even a header. The second call takes the first format's entry point with the second
// format chosen, so the dispatch has to keep both the result and the silence.
TEST_F(XmlGeneralInfo2, NoDeviceWritesNothing) {
    EXPECT_EQ(XML_2_EmitHBAGenInfo(nullptr, 1, 1), 8);
    bXmlOutPut2 = 1;
    EXPECT_EQ(XML_EmitHBAGenInfo(nullptr, 1, 1), 8);
    EXPECT_TRUE(lines().empty());
}

// The port's identity, fabric names, versions and lock-down of a Sarnoth
// adapter on a fabric, and the record afterwards: the fabric names fetched
// are kept in the port property, which the congestion flag query
// refreshed.
TEST_F(XmlGeneralInfo2, ElementOfAPortOnAFabric) {
    on_host([&] {
        // This is a reference to the library's own record, not a copy as in the later tests, so
        // what the emitter stores stays in the record that core calls use.
        SDMDevice& port = vhtest::core_record(kFabricPort);
        // One name starts as zeros and the other as the filler 0xEE, so the checks at the end show
        // that the emitter replaces an empty name as well as a stale one.
        std::memset(port.DevicePortProperty.PrincipalFabricWWN, 0, 8);
        std::memset(port.DevicePortProperty.AdjacentFabricWWN, 0xEE, 8);
        const Attributes a = general_info_2(port);
        const std::string instance = std::to_string(port.DeviceNumber);
        EXPECT_EQ(value(a, "Instance"), instance);
        EXPECT_EQ(value(a, "HBAModel"), "BK-GEN25");
        // The ID joins the instance number, a hyphen and the model, so instance 0 would give
        // "0-BK-GEN25".
        EXPECT_EQ(value(a, "HBAID"), instance + "-BK-GEN25");
        EXPECT_EQ(value(a, "HBAAlias"), "");
        EXPECT_EQ(value(a, "HBAPort"), "1");
        EXPECT_EQ(value(a, "VirtualPort"), std::nullopt);
        EXPECT_EQ(value(a, "PortAlias"), "");
        EXPECT_EQ(value(a, "WWPN"), bktest::wwn(0x21, kFabricPort));
        EXPECT_EQ(value(a, "PrincipalFabricWNN"), bktest::wwn(0x10, 9));
        EXPECT_EQ(value(a, "AdjacentFabricWNN"), bktest::wwn(0x22, 9));
        EXPECT_EQ(value(a, "SerialNumber"), "GEN25");
        EXPECT_EQ(value(a, "RunningFirmwareVersion"), "9.12.1");
        EXPECT_EQ(value(a, "RunningMPIFirmwareVersion"), "3.02.01");
        EXPECT_EQ(value(a, "RunningDUVFirmwareVersion"), "4.05.06");
        EXPECT_EQ(value(a, "HBATemperature"), "38.5");
        EXPECT_EQ(value(a, "ConfigLockdown"), "Enabled");
        EXPECT_EQ(value(a, "FWUpdateLockdown"), "Enabled");
        EXPECT_EQ(value(a, "MpiLockdown"), "Enabled");
        EXPECT_EQ(value(a, "Status"), "Online");
        // Congestion support with the first interface and no events.
        EXPECT_EQ(value(a, "LastEventNotification"), "Clear");
        // The first lines in the Part's order, the last line closes the element.
        ASSERT_GE(lines().size(), 4u);
        EXPECT_EQ(lines()[0], "\t\t<GeneralInfo Instance=\"" + instance + "\"\n");
        // rfind with position 0 can match only at the start of the line, so a result of 0 means
        // the line begins with this text. The values of these two lines are left open.
        EXPECT_EQ(lines()[1].rfind("\t\tHostNQN=\"", 0), 0u);
        EXPECT_EQ(lines()[2].rfind("\t\tHostID=\"", 0), 0u);
        EXPECT_EQ(lines()[3], "\t\tHBAModel=\"BK-GEN25\"\n");
        // The closing of the tag sits on the line of the last attribute, so an attribute added
        // after Status would have to take over the " />".
        EXPECT_EQ(lines().back(), "\t\tStatus=\"Online\" />\n");

        // Fetches both names again through the core calls, independently of the element, to
        // compare them with what the emitter left in the record.
        uint8_t principal[8] = {}, adjacent[8] = {};
        CoreGetPrincipalFabricWWN(&port, principal, 8);
        CoreGetAdjacentFabricWWN(&port, adjacent, 8);
        EXPECT_EQ(std::memcmp(port.DevicePortProperty.PrincipalFabricWWN, principal, 8), 0);
        EXPECT_EQ(std::memcmp(port.DevicePortProperty.AdjacentFabricWWN, adjacent, 8), 0);
        // Compares the whole property, not chosen fields. The two names come from calls of their
        // own, so they are copied into the fresh answer first; after that a difference in any
        // other byte means the record was not refreshed or was altered by the emitter.
        DEVICEPORTPROPERTY fresh{};
        ASSERT_EQ(SDGetHbaDevicePortProperty(port.DeviceHandle, 0, &fresh), 0u);
        std::memcpy(fresh.PrincipalFabricWWN, principal, 8);
        std::memcpy(fresh.AdjacentFabricWWN, adjacent, 8);
        EXPECT_EQ(std::memcmp(&fresh, &port.DevicePortProperty, sizeof fresh), 0);
    });
}

// Record values: speed codes, connection mode, supported-speed bits and the
// families that carry management-processor versions.
TEST_F(XmlGeneralInfo2, RecordValueTexts) {
    on_host([&] {
        // A copy this time, so the odd values set below stay out of the library's record.
        SDMDevice port = vhtest::core_record(kFabricPort);
        struct Case {
            std::uint32_t speed;
            std::uint8_t mode, supported;
            const char *rate, *connection, *type, *speeds;
        };
        // Supported speeds are listed from bit 0 upwards as 1, 2, 10, 4, 8, 16, 32, 64, so 10
        // stands before 4. For example 0x38 has bits 3, 4 and 5 set and reads "4 8 16 Gbps", and 0
        // leaves the bare unit. Mode 1 gives an NPort and mode 2 an NLPort; modes 0 and 3 are
        // unknown, as is the speed code 3.
        const Case cases[] = {
            {16, 1, 0x03, "10 Gbps", "Point To Point", "NPort", "1 2 Gbps"},
            {22, 2, 0x00, "16 Gbps", "Loop", "NLPort", "Gbps"},
            {3, 3, 0x38, "Unknown", "Unknown", "Unidentified", "4 8 16 Gbps"},
            {0x64, 0, 0xFF, "64 Gbps", "Unknown", "Unidentified", "1 2 10 4 8 16 32 64 Gbps"},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.rate);
            // All three fields are set again in each round, because writing the element refreshes
            // the port property from the host. For the same reason the emitter has to take these
            // values before that refresh, or the texts would show the host's own numbers.
            port.DevicePortProperty.PortSpeed = c.speed;
            port.DevicePortProperty.ConnectionMode = c.mode;
            port.DevicePortProperty.SupportedSpeed = c.supported;
            const Attributes a = general_info_2(port);
            EXPECT_EQ(value(a, "ActualDataRate"), c.rate);
            EXPECT_EQ(value(a, "ActualConnectionMode"), c.connection);
            EXPECT_EQ(value(a, "PortType"), c.type);
            EXPECT_EQ(value(a, "supportedSpeed"), c.speeds);
        }
    });
}

TEST_F(XmlGeneralInfo2, ManagementProcessorVersionsByFamily) {
    on_host([&] {
        struct Case {
            const char* name;
            std::uint16_t device_id;
            std::uint8_t mpi_major, mpi_minor;
            // Two bits are at work here: 0x20 lets the flash MPI version through and 0x40 the
            // flash DUV version. So 0x20 alone gives "7.08.09" and "N/A", and 0x40 alone gives
            // "N/A" and "1.02.03".
            std::uint32_t bi_valid;
            const char *running_mpi, *running_duv, *flash_mpi, *flash_duv;
        };
        // "Not Running" needs both leading bytes at 255: 255, 254 is printed as an ordinary
        // version, "255.254.01". The stopped processor does not affect the running DUV version. In
        // the last row both flash bits are set and every text is still "N/A", so there the family
        // decides.
        const Case cases[] = {
            {"Sarnoth running", 0x2261, 3, 2, 0x60, "3.02.01", "4.05.06", "7.08.09", "1.02.03"},
            {"Sarnoth stopped", 0x2261, 255, 255, 0x20, "Not Running", "4.05.06", "7.08.09", "N/A"},
            {"Pelko", 0x2071, 255, 254, 0x40, "255.254.01", "4.05.06", "N/A", "1.02.03"},
            {"chip type 27, other family", 0x2281, 3, 2, 0x60, "N/A", "N/A", "N/A", "N/A"},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            // Each round starts from a new copy, so the device ID and versions of one case cannot
            // leak into the next.
            SDMDevice port = vhtest::core_record(kFabricPort);
            DEVICENODEPROPERTY& node = port.DeviceNodeProperty;
            // Changing the device ID in the record is enough to pose as another family; the
            // simulated adapter behind it stays 0x2261.
            port.DeviceChipProperty.DeviceID = c.device_id;
            node.MpiFwVersion[0] = c.mpi_major;
            // The third byte is left as the host reported it, 1. This is where the "01" in the
            // expected texts comes from, and it shows that a stopped processor is recognised
            // without a third 255.
            node.MpiFwVersion[1] = c.mpi_minor;
            node.BIValid = c.bi_valid;
            // The flash versions differ from the running 3.2.1 and 4.5.6, so a text taken from the
            // wrong field shows up.
            const std::uint8_t flash_mpi[4] = {7, 8, 9, 0}, flash_duv[4] = {1, 2, 3, 0};
            std::memcpy(node.BIMpiFwVersion, flash_mpi, 4);
            std::memcpy(node.BIDuvFwVersion, flash_duv, 4);
            const Attributes a = general_info_2(port);
            EXPECT_EQ(value(a, "RunningMPIFirmwareVersion"), c.running_mpi);
            EXPECT_EQ(value(a, "RunningDUVFirmwareVersion"), c.running_duv);
            EXPECT_EQ(value(a, "FlashMPIFirmwareVersion"), c.flash_mpi);
            EXPECT_EQ(value(a, "FlashDUVFirmwareVersion"), c.flash_duv);
        }
    });
}

// Flash versions by chip type: none below 5 and for 6, the firmware
// version only above 7, the FCode version loses its third byte from 8.
TEST_F(XmlGeneralInfo2, FlashVersionsByChipType) {
    on_host([&] {
        struct Case {
            std::uint16_t device_id;
            const char *fcode, *firmware, *mpi;  // null: no line
        };
        // A null entry means that the line is missing, which differs from "N/A": chip type 5
        // writes its MPI line as "N/A" but has no firmware line at all. The same bytes 3, 4, 5
        // read "3.04.05" on chip type 5 and "3.04" on chip type 12.
        const Case cases[] = {
            {0x2312, nullptr, nullptr, nullptr},  // chip type 4
            {0x2322, "3.04.05", nullptr, "N/A"},  // chip type 5
            {0x6312, nullptr, nullptr, nullptr},  // chip type 6
            {0x2532, "3.04", "8.09.10", "N/A"},   // chip type 12
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << std::hex << c.device_id);
            SDMDevice port = vhtest::core_record(kFabricPort);
            DEVICENODEPROPERTY& node = port.DeviceNodeProperty;
            port.DeviceChipProperty.DeviceID = c.device_id;
            // All three parts are marked valid in every case, so a missing line comes from the
            // chip type and not from missing flash data.
            node.BIValid = SD_BIVALID_FLASH_FW | SD_BIVALID_FLASH_EFI | SD_BIVALID_FLASH_FCODE;
            const std::uint8_t fcode[] = {3, 4, 5}, firmware[] = {8, 9, 10};
            std::memcpy(node.BIFCodeVersion, fcode, 3);
            std::memcpy(node.BIFwVersion, firmware, 3);
            const Attributes a = general_info_2(port);
            const auto opt = [](const char* t) { return t == nullptr ? std::nullopt : std::optional<std::string>(t); };
            EXPECT_EQ(value(a, "FlashFCodeVersion"), opt(c.fcode));
            EXPECT_EQ(value(a, "FlashFirmwareVersion"), opt(c.firmware));
            EXPECT_EQ(value(a, "FlashMPIFirmwareVersion"), opt(c.mpi));
            // The BIOS line is tied to the FCode line: both are there or neither is. Its text is
            // not checked.
            EXPECT_EQ(value(a, "FlashBiosVersion").has_value(), c.fcode != nullptr);
            EXPECT_EQ(value(a, "ChipModelName").has_value(), false);
        }
    });
}

TEST_F(XmlGeneralInfo2, TemperatureTexts) {
    on_host([&] {
        struct Case {
            const char* name;
            std::uint16_t device_id;
            std::uint32_t driver_status;  // 0: none injected
            const char* firmware;         // null: as the adapter reports it
            const char* text;
        };
        // Driver status 11 reads as a failed mailbox, 27 as an unsupported one, and 6 falls
        // through to "Unknown". Firmware 6.5.0 gives the same text as status 11 although no status
        // is injected for it. Chip types other than 25 in this table give "N/A".
        const Case cases[] = {
            {"chip type 25 reads", 0x2261, 0, nullptr, "38.5"},
            {"firmware 6.5 is not asked", 0x2261, 0, "6.5.0", "Firmware mailbox failed"},
            {"mailbox failed", 0x2261, 11, nullptr, "Firmware mailbox failed"},
            {"mailbox unsupported", 0x2261, 27, nullptr, "Firmware mailbox unsupported"},
            {"other failure", 0x2261, 6, nullptr, "Unknown"},
            {"chip type 27 is not read here", 0x2281, 0, nullptr, "N/A"},
            {"chip type 26", 0x8044, 0, nullptr, "N/A"},
            {"chip type 12, not Ferrow", 0x2532, 0, nullptr, "N/A"},
            {"below chip type 12", 0x2432, 0, nullptr, "N/A"},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            SDMDevice port = vhtest::core_record(kFabricPort);
            port.DeviceChipProperty.DeviceID = c.device_id;
            if (c.firmware != nullptr) {
                // The field is cleared before the shorter text goes in. Copied over "9.12.1"
                // alone, "6.5.0" would leave the last character standing and read "6.5.01".
                std::memset(port.DeviceNodeProperty.FirmwareVersion, 0, sizeof port.DeviceNodeProperty.FirmwareVersion);
                std::memcpy(port.DeviceNodeProperty.FirmwareVersion, c.firmware, std::strlen(c.firmware));
            }
            // The status is set on the simulated host and not in the record, so it must be in
            // place before the element is written, when the temperature is asked for.
            if (c.driver_status != 0) bksim::inject_status(kFabricPort, kCbBoardTemp, c.driver_status);
            EXPECT_EQ(value(general_info_2(port), "HBATemperature"), c.text);
        }
    });
}

// Each lock-down kind under its own name: the answer, then the texts of the
// failures (221 "Unknown", 224 and chip types below 25 "N/A").
TEST_F(XmlGeneralInfo2, LockdownTexts) {
    on_host([&] {
        struct Case {
            const char* name;
            std::uint32_t host;
            std::uint16_t device_id;
            std::uint32_t bi_valid_clear;
            std::uint8_t mpi_fill;  // 0xFF: three bytes at 255 (not running)
            bool driver_bit;
            const char* text;
        };
        // The host column picks the answer of the firmware, and the other columns change the
        // record so that a check fails. One expected text serves all three kinds, because each of
        // these hosts gives its three flag words the same meaning, locked or unlocked.
        const Case cases[] = {
            {"locked", kFabricPort, 0x2261, 0, 0, true, "Enabled"},
            {"unlocked", kUnlocked, 0x2261, 0, 0, true, "Disabled"},
            {"firmware without lock-down (222)", kNoFwLockdown, 0x2261, 0, 0, true, "Unsupported firmware"},
            {"driver without lock-down (223)", kFabricPort, 0x2261, 0, 0, false, "Unsupported driver"},
            {"no management processor firmware (221)", kFabricPort, 0x2261, 0x20, 0, true, "Unknown"},
            {"management processor not running (224)", kFabricPort, 0x2261, 0, 0xFF, true, "N/A"},
            {"chip type 24 (121)", kFabricPort, 0x2031, 0, 0, true, "N/A"},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            SDMDevice port = vhtest::core_record(c.host);
            port.DeviceChipProperty.DeviceID = c.device_id;
            // The bit is first set for every case and then cleared where the case asks for it, so
            // the result does not depend on what the host reported. Clearing 0x20 is what leads to
            // "Unknown".
            port.DeviceNodeProperty.BIValid |= 0x20;
            port.DeviceNodeProperty.BIValid &= ~c.bi_valid_clear;
            // The two lock-down adapters describe no MPI version, so a running one is written
            // here. Without it their texts would depend on the simulator's default. The fill then
            // overwrites all three bytes with 255 in the one case that needs a stopped processor.
            const std::uint8_t running[3] = {3, 2, 1};
            std::memcpy(port.DeviceNodeProperty.MpiFwVersion, running, 3);
            if (c.mpi_fill != 0) std::memset(port.DeviceNodeProperty.MpiFwVersion, c.mpi_fill, 3);
            if (c.driver_bit)
                port.DeviceDriverProperty.Attributes |= kLockdownBit;
            else
                port.DeviceDriverProperty.Attributes &= ~kLockdownBit;
            const Attributes a = general_info_2(port);
            for (const char* name : {"ConfigLockdown", "FWUpdateLockdown", "MpiLockdown"})
                EXPECT_EQ(value(a, name), c.text) << name;
        }
    });
}

// The three congestion cases; the element carries each attribute once, the
// event notifications of the first interface joined in the Part's order.
TEST_F(XmlGeneralInfo2, CongestionCases) {
    on_host([&] {
        // Adapter without congestion support (chip type 24), both drivers.
        SDMDevice unsupported = vhtest::core_record(kFlags7);
        // The simulated port supports both interfaces; the changed device ID alone makes the
        // record unsupported. The driver bit then still chooses which set of attributes is
        // written.
        unsupported.DeviceChipProperty.DeviceID = 0x2031;
        unsupported.DeviceDriverProperty.Attributes = kScmV2;
        Attributes a = general_info_2(unsupported);
        // The unsupported form of the newer set calls this attribute CurrentState, while the
        // supported form checked further down calls it CongestionCurrentState.
        EXPECT_EQ(value(a, "CurrentState"), "N/A");
        EXPECT_EQ(value(a, "CongestionSeverity"), "N/A");
        EXPECT_EQ(value(a, "SecondsSinceLastEvent"), "0");
        EXPECT_EQ(value(a, "FabricConnectionFlags"), "N/A");
        EXPECT_EQ(value(a, "LastEventNotification"), std::nullopt);
        unsupported.DeviceDriverProperty.Attributes = kScm;
        a = general_info_2(unsupported);
        // In the older set, texts become "N/A" but the seconds and the link threshold are written
        // as "0". CongestionEventPeriod is the exception: a number when supported, it is "N/A"
        // here.
        const Attributes older_unsupported = {
            {"LastEventNotification", "N/A"}, {"SecondsSinceLastEvent", "0"}, {"LinkIntegrityEventType", "N/A"},
            {"LinkIntegrityThreshold", "0"},  {"DeliveryReasonCode", "N/A"},  {"CongestionEventType", "N/A"},
            {"CongestionEventPeriod", "N/A"}, {"CongestionSeverity", "N/A"},  {"FabricConnectionFlags", "N/A"},
        };
        for (const auto& [name, text] : older_unsupported) EXPECT_EQ(value(a, name), text) << name;
        EXPECT_EQ(value(a, "CurrentState"), std::nullopt);

        struct Case {
            std::uint32_t host;
            const char *fabric, *link_events, *delivery_events;
        };
        // The flag values 0, 1, 3 and 7 each map to one text, and the same text is expected from
        // both interfaces. Value 0, the rejected one, is also the one that turns the event answers
        // of the second interface into "Unknown".
        const Case cases[] = {
            {kFlags0, "RDF Reject", "Unknown", "Unknown"},
            {kFlags1, "RDF Completed", "Yes", "No"},
            {kFlags3, "RDF Connected (Lunwick)", "Yes", "No"},
            {kFlags7, "RDF Connected (Tarvik)", "Yes", "No"},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.fabric);
            SDMDevice port = vhtest::core_record(c.host);
            // The port offers both interfaces and the newer one wins, which the missing
            // LastEventNotification confirms. Clearing bit 26 further down makes the same port
            // fall back to the older set.
            port.DeviceDriverProperty.Attributes = kScm | kScmV2;
            a = general_info_2(port);
            EXPECT_EQ(value(a, "CongestionCurrentState"), "Congested");
            EXPECT_EQ(value(a, "CongestionSeverity"), "Alarm");
            EXPECT_EQ(value(a, "LinkIntegrityEvents"), c.link_events);
            EXPECT_EQ(value(a, "DeliveryNotificationEvents"), c.delivery_events);
            EXPECT_EQ(value(a, "SecondsSinceLastEvent"), "42");
            EXPECT_EQ(value(a, "FabricConnectionFlags"), c.fabric);
            EXPECT_EQ(value(a, "LastEventNotification"), std::nullopt);

            port.DeviceDriverProperty.Attributes = kScm;
            a = general_info_2(port);
            EXPECT_EQ(value(a, "LastEventNotification"), "Congestion, Delivery, Link Integrity");
            EXPECT_EQ(value(a, "LinkIntegrityEventType"), "Invalid CRC");
            EXPECT_EQ(value(a, "LinkIntegrityThreshold"), "0");
            EXPECT_EQ(value(a, "DeliveryReasonCode"), "Device Specific");
            EXPECT_EQ(value(a, "CongestionEventType"), "Oversubscription");
            // This value is above 2147483647, so it would come out negative if it were printed as
            // a signed 32-bit number.
            EXPECT_EQ(value(a, "CongestionEventPeriod"), "4000000000");
            EXPECT_EQ(value(a, "CongestionSeverity"), "Alarm");
            EXPECT_EQ(value(a, "FabricConnectionFlags"), c.fabric);
            // Written once, at the place of the first notification.
            int notifications = 0;
            // The comparison adds 1 for each line that begins with the attribute's name. Three
            // events are pending, so an emitter that wrote one line per event would count 3.
            for (const std::string& l : lines()) notifications += l.rfind("\t\tLastEventNotification=", 0) == 0;
            EXPECT_EQ(notifications, 1);

            // The flag query refreshed the record's port property.
            DEVICEPORTPROPERTY fresh{};
            ASSERT_EQ(SDGetHbaDevicePortProperty(port.DeviceHandle, 0, &fresh), 0u);
            // Besides the fabric names the element fetched and kept.
            std::memcpy(fresh.PrincipalFabricWWN, port.DevicePortProperty.PrincipalFabricWWN, 8);
            std::memcpy(fresh.AdjacentFabricWWN, port.DevicePortProperty.AdjacentFabricWWN, 8);
            EXPECT_EQ(std::memcmp(&fresh, &port.DevicePortProperty, sizeof fresh), 0);
        }
    });
}

// A first-format call with the second format chosen writes what the twin
// writes.
TEST_F(XmlGeneralInfo2, FirstFormatCallUnderSecondFormat) {
    on_host([&] {
        SDMDevice twin_port = vhtest::core_record(kFlags1);
        // Copied before either call, since the emitter changes the record it is given. Both calls
        // thus start from the same state, and a difference in the lines can come only from the
        // path taken.
        SDMDevice call_port = twin_port;
        clear();
        EXPECT_EQ(XML_2_EmitHBAGenInfo(&twin_port, 1, 1), 0);
        const std::vector<std::string> twin = lines();
        clear();
        // The choice of format is a global switch. It is set for this one call and put back right
        // after, because while it is 1 a first-format call writes the second format.
        bXmlOutPut2 = 1;
        EXPECT_EQ(XML_EmitHBAGenInfo(&call_port, 1, 1), 0);
        bXmlOutPut2 = 0;
        EXPECT_EQ(lines(), twin);
        EXPECT_TRUE(has_line("    <AppXmlVersion>2.0</AppXmlVersion>"));
        EXPECT_TRUE(has_line("\t<HBA>"));
        EXPECT_TRUE(has_line("\t</HBA>"));
        EXPECT_EQ(lines().back(), "</Brenik>\n");
        parsed();
    });
}

// ---- hostile texts -------------------------------------------------------------

// What a parser reads back from a value the writer escaped: control bytes
// other than tab, line feed and carriage return turn into '?', ISO-8859-1
// bytes come back as UTF-8.
std::string as_parsed(const std::string& source) {
    std::string out;
    for (const char ch : source) {
        // Plain char can be signed, and then 0xE9 would be negative and pass the test for control
        // bytes below.
        const auto b = static_cast<unsigned char>(ch);
        // Tab, line feed and carriage return are expected back unchanged. A parser turns them into
        // spaces when they stand literally in an attribute value, so this holds only if the writer
        // puts them out as character references.
        if (b < 0x20 && b != '\t' && b != '\n' && b != '\r')
            out += '?';
        else if (b >= 0x80) {
            // Two-byte UTF-8 of a Latin-1 byte: 0xE9 gives 0xC0 | 3 = 0xC3 and 0x80 | 0x29 = 0xA9.
            out += static_cast<char>(0xC0 | (b >> 6));
            out += static_cast<char>(0x80 | (b & 0x3F));
        } else
            out += ch;
    }
    return out;
}

// Fourteen bytes: the five markup characters among letters, two kinds of white space, a control
// byte that XML cannot carry, and a byte above 0x7F. The bytes written as \x stay at the end,
// because a hex escape swallows any hex digits that follow it.
const std::string kHostile = "A&B<C>\"D'E\t\n\x01\xE9";

// Clears the field so that no old characters follow the text, then copies at most its size. A text
// as long as the field therefore leaves no terminator.
void put(char* field, std::size_t size, const std::string& text) {
    std::memset(field, 0, size);
    std::memcpy(field, text.data(), std::min(size, text.size()));
}

// Every text the element takes from the record, in both formats: the
// parsed value is the source as the writer escapes it.
TEST_F(XmlGeneralInfo2, HostileTextsParseBackAsWritten) {
    on_host([&] {
        SDMDevice port = vhtest::core_record(kFabricPort);
        DEVICENODEPROPERTY& node = port.DeviceNodeProperty;
        put(node.Model, sizeof node.Model, kHostile);
        put(node.DriverVersion, sizeof node.DriverVersion, kHostile);
        put(node.FirmwareVersion, sizeof node.FirmwareVersion, kHostile);
        // This field has no entry in the table below. It is filled so that an emitter reading it
        // must still produce text that parses.
        put(node.OptionRomVersion, sizeof node.OptionRomVersion, kHostile);
        put(reinterpret_cast<char*>(port.DeviceNVMeHostInfo.HostNQN), sizeof port.DeviceNVMeHostInfo.HostNQN, kHostile);
        struct Source {
            const char* one;  // the first format's attribute, or null
            const char* two;
            std::string text;  // the source as the emitter reads it
        };
        // The expected texts go through the same cleaning helpers as the report, so the test
        // judges the escaping and not the cleaning. HostNQN is compared with the raw text instead,
        // as it is expected to arrive uncleaned.
        const std::string model = morix::view_model_text(port);
        const std::string firmware = morix::cleaned_field_text(node.FirmwareVersion, sizeof node.FirmwareVersion);
        const Source sources[] = {
            {"HostNQN", "HostNQN", kHostile},
            {"Model", "HBAModel", model},
            {nullptr, "HBAID", std::to_string(port.DeviceNumber) + "-" + model},
            {"DriverVersion", "DriverVersion",
             morix::cleaned_field_text(node.DriverVersion, sizeof node.DriverVersion)},
            {"FirmwareVersion", "RunningFirmwareVersion", firmware},
        };
        // The cleaning the model and versions get keeps the markup characters.
        EXPECT_NE(model.find("A&B<C>\"D'E"), std::string::npos) << model;
        const Attributes one = written([&] { return XML_EmitHBAGenInfo(&port, 0, 0); });
        const Attributes two = general_info_2(port);
        for (const Source& s : sources) {
            SCOPED_TRACE(s.two);
            if (s.one != nullptr) {
                EXPECT_EQ(value(one, s.one), as_parsed(s.text));
            }
            EXPECT_EQ(value(two, s.two), as_parsed(s.text));
        }
    });
}

// Aliases come from the alias file: markup in them is escaped, and a
// 255-character alias line is written whole. The shorter adapter
// information carries the same model and alias texts.
TEST_F(XmlGeneralInfo2, AliasesAndAdapterInformation) {
    on_host([&] {
        // The alias files: the adapter properties file in the tool's
        // folder, the global alias file under /etc.
        const std::string dir = brenik::paths::resolve("/tmp/geninfo_alias");
        ASSERT_TRUE(brenik::paths::make_dirs(dir, false));
        ASSERT_TRUE(brenik::paths::make_dirs(brenik::paths::resolve("/etc"), false));
        std::FILE* properties = std::fopen((dir + "/" + TUVO_ADAPTER_PROPERTIES_FILE_NAME).c_str(), "w");
        ASSERT_NE(properties, nullptr);
        std::fputs("x=1\n", properties);
        std::fclose(properties);
        // The folder and its properties file exist before the path is set, and the path is set
        // before an alias is stored, because the aliases below are kept in files and not in the
        // record.
        ASSERT_EQ(SetAppPath(dir.c_str()), 0);
        SDMDevice port = vhtest::core_record(kFabricPort);
        // The last argument selects the alias: 0 is read back below as HBAAlias, 1 as PortAlias.
        // Changing the record's model afterwards puts hostile text in both places the adapter
        // information shows.
        ASSERT_EQ(SetAdapterAlias(&port, "A&B<C>\"D'E \xE9", 0), 0);
        const std::string long_alias(255, 'p');
        ASSERT_EQ(SetAdapterAlias(&port, long_alias.c_str(), 1), 0);
        put(port.DeviceNodeProperty.Model, sizeof port.DeviceNodeProperty.Model, kHostile);
        const std::string alias = morix::alias_text(port, 0);
        EXPECT_NE(alias.find("A&B<C>\"D'E"), std::string::npos) << alias;
        const Attributes a = general_info_2(port);
        EXPECT_EQ(value(a, "HBAAlias"), as_parsed(alias));
        EXPECT_EQ(value(a, "PortAlias"), long_alias);
        // The raw line is checked as well as the parsed value. The alias holds nothing to escape,
        // so the line must contain exactly its 255 characters.
        EXPECT_TRUE(has_line("\t\tPortAlias=\"" + long_alias + "\""));

        clear();
        EXPECT_EQ(XML_EmitHBAInformation(&port, 1, 1), 0);
        const xmltest::Doc doc = parsed();
        ASSERT_TRUE(doc);
        const xmlNode* info = xmltest::find_element(xmlDocGetRootElement(doc.get()), "HBAGeneralInfo");
        ASSERT_NE(info, nullptr);
        // The search starts below HBAGeneralInfo, so an HBA element elsewhere in the document is
        // not taken by mistake.
        const xmlNode* hba = xmltest::find_element(info->children, "HBA");
        ASSERT_NE(hba, nullptr);
        EXPECT_EQ(xmltest::attribute(hba, "Model"), as_parsed(morix::view_model_text(port)));
        EXPECT_EQ(xmltest::attribute(hba, "Alias"), as_parsed(alias));
    });
}

// A full NQN field (256 characters, no terminator) and a full model field
// are written whole and read no further than their fields.
TEST_F(XmlGeneralInfo2, FullFieldsAreWrittenWhole) {
    on_host([&] {
        SDMDevice port = vhtest::core_record(kFabricPort);
        // Fills the 24-character prefix up to 256 with letters that follow the position, starting
        // with 'y' because 24 % 26 is 24. A lost or shifted stretch would change the text, which a
        // run of one letter would hide.
        std::string nqn = "nqn.2014-08.org.example:";
        while (nqn.size() < 256) nqn += static_cast<char>('a' + nqn.size() % 26);
        // Exactly 256 bytes go in, so no zero byte is left to end the text and the reader must
        // stop at the size of the field.
        std::memcpy(port.DeviceNVMeHostInfo.HostNQN, nqn.data(), 256);
        std::memset(port.DeviceNVMeHostInfo.HostId, 0xAB, sizeof port.DeviceNVMeHostInfo.HostId);
        std::memset(port.DeviceNodeProperty.Model, 'M', sizeof port.DeviceNodeProperty.Model);
        for (const bool second : {false, true}) {
            SCOPED_TRACE(second);
            const Attributes a =
                second ? general_info_2(port) : written([&] { return XML_EmitHBAGenInfo(&port, 0, 0); });
            EXPECT_TRUE(has_line("\t\tHostNQN=\"" + nqn + "\""));
            EXPECT_EQ(value(a, "HostNQN"), nqn);
            std::string id;
            // Each of the sixteen 0xAB bytes becomes two lower-case hex digits, 32 in all and
            // without separators.
            for (int i = 0; i < 16; ++i) id += "ab";
            EXPECT_EQ(value(a, "HostID"), id);
            EXPECT_EQ(value(a, second ? "HBAModel" : "Model"), std::string(32, 'M'));
        }
    });
}

}  // namespace
