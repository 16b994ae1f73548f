// The XML all-information report over the simulated host: the document of
// every port but the FCoE functions, the frame alone for an FCoE function,
// what a driver of the ioctl kind leaves out, the boot settings of a
// supported and an unsupported adapter, "stty echo" after each port of the
// first format only with the converged block of chip type 15, the handover
// to the second format and its congestion block by chip type, KPLM setting
// and driver interface.
#include "morix/xml_allinfo.h"

#include "morix/adaptersubsystemid.h"
#include "morix/mpi.h"
#include "bksdm/sd_nvram.h"
#include "seams.h"
#include "xml_report_internal.h"

#include "../../flash/update/tests/flash_versions_host.h"
#include "bk_inventory_host.h"
#include "config_table_hosts.h"
#include "bk_nvram_param.h"
#include "../../inventory/tests/port_bindings.h"
#include "xml_test.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using bktest::json;
using vhtest::port;
using xmltest::Lines;

constexpr std::uint32_t kTargetsPort = 1;

// The lines the report wrote and the commands it ran.
struct Report {
    Lines lines;
    std::vector<std::vector<std::string>> commands;
};

Report report(const std::function<void()>& emit, int second_format = 0) {
    Report out;
    morix::seams::set_runner([&](const std::vector<std::string>& argv, morix::seams::Output) {
        out.commands.push_back(argv);
        return 0;
    });
    bXmlOutPut = 1;
    bXmlOutPut2 = second_format;
    out.lines = vhtest::console_of([&] { brenik::testing::seconds_with_clock(emit); }, vhtest::Sinks::print);
    bXmlOutPut = 0;
    bXmlOutPut2 = 0;
    morix::seams::set_runner({});
    return out;
}


// The index of the first line from `from` on that starts with `start`;
// the lines' count when none does.
std::size_t find_from(const Lines& lines, std::size_t from, const std::string& start) {
    for (std::size_t i = from; i < lines.size(); ++i)
        if (lines[i].rfind(start, 0) == 0) return i;
    return lines.size();
}

std::size_t count_starting(const Lines& lines, const std::string& start) {
    return static_cast<std::size_t>(
        std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(start, 0) == 0; }));
}

bool has_start(const Lines& lines, const std::string& start) { return count_starting(lines, start) != 0; }

const std::vector<std::string> kStty = {"stty", "echo"};

// The tool list's FCoE function.
SDMDevice& fcoe_function() {
    for (SDMDevice* d = GetMyDeviceList()->Head; d != nullptr; d = d->Next)
        if (isFCOeHBA(d) != 0) return *d;
    throw std::runtime_error("no FCoE function listed");
}

// ---- the first format -------------------------------------------------------------------

TEST(XmlAllInfo, EveryPortButTheFcoeFunctionInOneDocument) {
    fvtest::on_host(bktest::all_information_host({.fcoe_engine = true}), [] {
        const Report r = report([] { XML_EmitAllInfo(nullptr, 1); });
        const Lines& lines = r.lines;
        ASSERT_GT(lines.size(), 8u);
        EXPECT_EQ(Lines(lines.begin(), lines.begin() + 4), xmltest::kHead);
        EXPECT_EQ(lines[4], "\t<Host>\n") << "the system information";
        EXPECT_EQ(Lines(lines.end() - 3, lines.end()), xmltest::concat({xmltest::kStatusOk, xmltest::kFooter}));
        // Four FC ports, the engine adapter's two among them, each followed by
        // the terminal's echo.
        EXPECT_EQ(count_starting(lines, "\t\t<GeneralInfo Port="), 4u);
        EXPECT_EQ(r.commands, std::vector<std::vector<std::string>>(4, kStty));
        // A port's parts in their order.
        std::size_t at = find_from(lines, 0, "\t</Host>");
        for (const char* part : {"     <HBA> ", "\t\t<GeneralInfo Port=", "<Flash>", "<VPD>", "<Param ", "\t<Target>",
                                 "\t<LUN ID=", "\t</Target>", "<BootDevice>", "<DMI>", "</DMI>", "     </HBA> "}) {
            SCOPED_TRACE(part);
            const std::size_t next = find_from(lines, at, part);
            EXPECT_LT(next, lines.size());
            at = next;
        }
    });
}

TEST(XmlAllInfo, AnFcoeFunctionGivesTheFrameAlone) {
    fvtest::on_host(bktest::all_information_host({.fcoe_engine = true}), [] {
        const Report r = report([] { XML_EmitAllInfo(&fcoe_function(), 1); });
        EXPECT_FALSE(has_start(r.lines, "     <HBA> "));
        EXPECT_TRUE(xmltest::contains(r.lines, "\t<Host>"));
        ASSERT_GE(r.lines.size(), 3u);
        EXPECT_EQ(Lines(r.lines.end() - 3, r.lines.end()), xmltest::concat({xmltest::kStatusOk, xmltest::kFooter}));
        EXPECT_TRUE(r.commands.empty());
        // Without the document's frame nothing at all.
        EXPECT_TRUE(report([] { XML_EmitAllInfo(&fcoe_function(), 0); }).lines.empty());
    });
}

// With persistent data a port's report holds its selective LUNs, bindings
// and driver features, unless its driver is of the ioctl kind.
TEST(XmlAllInfo, AnIoctlDriverLeavesOutBindingsSelectiveLunsAndFeatures) {
    for (const char* driver : {"2.1.90.0", "2.1.90.0-ioctl-k-vm"}) {
        SCOPED_TRACE(driver);
        fvtest::on_host(bktest::all_information_host({.driver_version = driver}), [&] {
            SDMDevice& device = port(kTargetsPort);
            const pbtest::PortBindings bindings(device, *device.DeviceTargetList.Head);
            const bool shown = std::string(driver).find("ioctl") == std::string::npos;
            for (const int second : {0, 1}) {
                SCOPED_TRACE(second);
                const Report r = report([&] { XML_EmitAllInfoForThisOneDevice(&device); }, second);
                EXPECT_EQ(has_start(r.lines, second == 0 ? "<TargetBinding " : "<BindingInfo Bind=\"Yes\""), shown);
                EXPECT_EQ(has_start(r.lines, "<DriverSettings>"), shown);
                EXPECT_EQ(has_start(r.lines, "                <EnabledLUN ID=\"0\""), shown && second == 0);
                EXPECT_EQ(has_start(r.lines, "<SelectiveLUN>"), shown && second == 1);
            }
        });
    }
}

// An adapter the tool's properties file does not list is unsupported.
TEST(XmlAllInfo, BootSettingsOfSupportedAndUnsupportedAdapters) {
    const std::string unsupported = "\t\t<Param EnableSelectableBoot=\"Unsupported\" />";
    fvtest::on_supported_host(bktest::all_information_host({}), [&] {
        const Report r = report([] { XML_EmitAllInfoForThisOneDevice(&port(kTargetsPort)); });
        EXPECT_FALSE(xmltest::contains(r.lines, unsupported));
        EXPECT_TRUE(has_start(r.lines, "\t\t<BootParam EnableSelectableBoot="));
    });
    fvtest::on_host(bktest::all_information_host({}), [&] {
        ASSERT_EQ(isAdapterSupported(&port(kTargetsPort), nullptr), 0);
        for (const int second : {0, 1}) {
            SCOPED_TRACE(second);
            const Report r = report([] { XML_EmitAllInfoForThisOneDevice(&port(kTargetsPort)); }, second);
            EXPECT_TRUE(xmltest::contains(r.lines, unsupported));
            EXPECT_EQ(has_start(r.lines, "<BootDeviceInfo>"), second == 1);
        }
    });
}

// A converged port of chip type 15: its block with the MPI table's version,
// whose record is released; without the table the MPI element is empty.
TEST(XmlAllInfo, ConvergedBlockOfTheFirstFormat) {
    fvtest::on_supported_host(famhost::config_table_description(0x8001, 0x0151, 1), [] {
        const Report r = report([] { XML_EmitAllInfoForThisOneDevice(&port(1)); });
        const std::array<std::uint8_t, 3> v = famhost::config_table_row(0x8001)->mpi_table_version;
        char version[64];
        std::snprintf(version, sizeof version, "\t\t<MPIConfigTable Version=\"%d.%02d.%02d\" />\n", v[0], v[1], v[2]);
        std::size_t at = 0;
        for (const std::string& part :
             {std::string("<CNAInfo>\n"), std::string("<MPI>\n"), std::string(version), std::string("</MPI>\n"),
              std::string("</CNAInfo>\n"), std::string("     </HBA> \n")}) {
            SCOPED_TRACE(part);
            const auto found = std::find(r.lines.begin() + static_cast<std::ptrdiff_t>(at), r.lines.end(), part);
            ASSERT_NE(found, r.lines.end());
            at = static_cast<std::size_t>(found - r.lines.begin());
        }
        EXPECT_EQ(GetMpiCfgVersion(), nullptr);
    });
    fvtest::on_host(bktest::all_information_host({.device_id = 0x8001}), [] {
        const Report r = report([] { XML_EmitAllInfoForThisOneDevice(&port(kTargetsPort)); });
        const auto mpi = std::find(r.lines.begin(), r.lines.end(), "<MPI>\n");
        ASSERT_NE(mpi, r.lines.end());
        EXPECT_EQ(*(mpi + 1), "</MPI>\n");
        EXPECT_EQ(GetMpiCfgVersion(), nullptr);
    });
}

// ---- the second format --------------------------------------------------------------------

TEST(XmlAllInfo, TheSecondFormatTakesOverAndRunsNoCommand) {
    fvtest::on_host(bktest::all_information_host({}), [] {
        const Report first = report([] { XML_EmitAllInfo(nullptr, 1); }, 1);
        const Report twin = report([] { XML_2_EmitAllInfo(nullptr, 1); }, 1);
        EXPECT_EQ(first.lines, twin.lines);
        EXPECT_TRUE(first.commands.empty());
        EXPECT_TRUE(twin.commands.empty());
        EXPECT_TRUE(xmltest::contains(first.lines, "    <AppXmlVersion>2.0</AppXmlVersion>"));
        // Two ports, the first with two targets.
        for (const char* part : {"<Information>", "<Parameters>", "<TargetList>", "<LUNList>", "\t<CongestionInfo>"})
            EXPECT_EQ(count_starting(first.lines, part), 2u) << part;
    });
}

constexpr std::uint32_t kCongestionV1 = 1u << 23;
constexpr std::uint32_t kCongestionV2 = 1u << 26;

// Target n of port p with the driver's congestion records of both
// interfaces.
json congested_target(std::size_t p, std::size_t n, json scm, json scm_v2) {
    json t = bktest::inventory_targets(p, n + 1, 1).at(n);
    t["scm"] = std::move(scm);
    t["scm_v2"] = std::move(scm_v2);
    return t;
}

// Port 1 (chip type 25): a version-2 driver, target 0 congested; port 2: a
// version-1 driver, target 0 with events; port 3: chip type 24; port 4: a
// version-2 driver, nothing congested; port 5: no congestion interface.
json congestion_host() {
    const json busy = json::array({congested_target(0, 0,
                                                    {{"current_events", 0x0E},
                                                     {"link_integrity.event_type", 3},
                                                     {"link_integrity.event_threshold", 9},
                                                     {"delivery.delivery_reason", 15},
                                                     {"peer_congestion.event_type", 2},
                                                     {"peer_congestion.event_period", 100}},
                                                    {{"current_state", 1}, {"secs_since_last_event", 42}}),
                                   congested_target(0, 1, {{"current_events", 0}}, {{"current_state", 0}})});
    const json calm = json::array({congested_target(0, 0, {{"current_events", 0}}, {{"current_state", 0}})});
    const auto port = [](std::uint32_t host_no, int chip, std::uint32_t attrib, const json& targets) {
        return bktest::adapter(
            "C" + std::to_string(host_no), chip,
            json::array({bktest::function(
                0x40 + static_cast<int>(host_no), 0, 0,
                json::array({bktest::phys_port(host_no, {{"attrib", attrib}, {"remote_ports", targets}})}))}));
    };
    return bktest::host(json::array({port(1, 0x2261, kCongestionV1 | kCongestionV2, busy),
                                     port(2, 0x2261, kCongestionV1, busy), port(3, 0x2031, kCongestionV2, busy),
                                     port(4, 0x2261, kCongestionV2, calm), port(5, 0x2261, 0, busy)}));
}

// The lines between the congestion block's own.
Lines congestion_block(std::uint32_t host_no) {
    const Lines lines = report([&] { XML_2_EmitAllInfoForThisOneDevice(&port(host_no)); }).lines;
    const std::size_t open = find_from(lines, 0, "\t<CongestionInfo>");
    const std::size_t close = find_from(lines, open, "\t</CongestionInfo>");
    EXPECT_LT(close, lines.size());
    if (close >= lines.size()) return {};
    return Lines(lines.begin() + static_cast<std::ptrdiff_t>(open) + 1,
                 lines.begin() + static_cast<std::ptrdiff_t>(close));
}

TEST(XmlAllInfo, CongestionBlockByChipSettingAndDriver) {
    fvtest::on_host(congestion_host(), [] {
        EXPECT_EQ(congestion_block(3), Lines{"Feature not supported\n"});
        EXPECT_EQ(congestion_block(4), Lines{"Congestion not detected\n"});
        EXPECT_TRUE(congestion_block(5).empty()) << "a driver without congestion management";
        ASSERT_TRUE(bktest::set_nvram(&port(5), {{NVRAMVarDisableScm, 1}}));
        EXPECT_EQ(congestion_block(5), Lines{"KPLM Feature is currently disabled\n"});

        // Each driver interface names its congested targets in its own words.
        struct Case {
            std::uint32_t host_no;
            std::vector<std::pair<const char*, const char*>> attributes;
        };
        const Case cases[] = {
            {1,
             {{"CongestionCurrentState", "Congested"},
              {"LastEvent", "Delivery, Link Integrity, Peer Congestion"},
              {"SecondsSinceLastEvent", "42"}}},
            {2, {{"CongestionCurrentState", "Slow"}, {"LastEvent", "Delivery, Link Integrity, Link Integrity"}}},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.host_no);
            const Lines block = congestion_block(c.host_no);
            const xmltest::Doc doc = xmltest::parsed(block);
            ASSERT_TRUE(doc);
            const xmlNode* root = xmlDocGetRootElement(doc.get());
            const xmlNode* target = xmltest::find_element(root, "CongestedTarget");
            ASSERT_NE(target, nullptr);
            EXPECT_EQ(xmltest::find_element(target->next, "CongestedTarget"), nullptr) << "one target";
            EXPECT_EQ(xmltest::attribute(target, "WWPN"), bktest::inventory_target_wwpn_text(0, 0));
            for (const auto& [name, value] : c.attributes) EXPECT_EQ(xmltest::attribute(target, name), value) << name;
            EXPECT_EQ(xmltest::attribute(target, "LinkIntegrityEventType"), "Loss-of-Signal");
            EXPECT_EQ(xmltest::attribute(target, "LinkIntegrityThreshold"), "9");
            EXPECT_EQ(xmltest::attribute(target, "DeliveryReasonCode"), "Reserved");
            EXPECT_EQ(xmltest::attribute(target, "PeerCongestionEventType"), "Credit Stall");
            EXPECT_EQ(xmltest::attribute(target, "PeerCongestionEventPeriod"), "100");
        }
    });
}

}  // namespace
