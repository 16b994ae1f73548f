// The FEC settings over the simulated host: changes of one port and of every
// port on chip types 24, 25 and 27 that a later process reads back from the
// copy the change made active, with both checksums of the written copy
// holding; the reset the driver refused; the link speeds configure-host
// takes; the console and XML displays; the refusals; and the first failure
// of an all-adapter run staying its result.
#include "morix/chiptype.h"
#include "morix/fcbrdcfg.h"
#include "morix/imagestatus.h"

#include "../../../flash/tables/tests/tables_test_support.h"

#include "bksim/control.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// The answer "flashed but not activated" (0x20000100) is scripted by the
// writer double; everything else runs through the library.
#include "sd_region_doubles.h"

namespace {

using namespace tablestest;
using bktest::json;

constexpr std::uint16_t kSubSystem = 0x0999;  // no mezzanine, no OEM model
constexpr std::uint16_t kMezzanineSubSystem = 0x02B8;
constexpr std::uint64_t kCbReadFlash = 21;
constexpr std::uint64_t kCbWriteFlash = 22;
constexpr char kReboot[] = "Successful, please reboot for the change to take effect.\n";

struct XmlOutput {
    XmlOutput() { bXmlOutPut = 1; }
    ~XmlOutput() { bXmlOutPut = 0; }
};

// Every port of the adapter at `speed`.
void set_speed(json& adapter, std::uint32_t speed) {
    for (json& function : adapter["functions"])
        for (json& port : function["ports"]) port["speed"] = speed;
}

// The row's adapter with its ports at 16 Gb/s (configure-host takes it).
// Credit recovery is off on every port, so that on chip type 27, whose FEC
// bit is also BB_SC_N's top bit, a FEC change is not refused.
json fec_host(std::uint16_t device_id, std::uint32_t speed = 0x16, std::uint16_t sub_system = kSubSystem,
              famhost::ConfigTableVariant variant = famhost::ConfigTableVariant::standard) {
    json host = famhost::config_table_description(device_id, sub_system, std::nullopt, std::nullopt, variant);
    host["adapters"][0]["flash"]["bbcr"] = json::array();
    set_speed(host["adapters"][0], speed);
    return host;
}

// The FEC settings as GetAdapterFECSupportInfo reads them for `port_number`
// (0: every port), unread ports 0xFE.
std::array<std::uint8_t, 4> read_fec(SDMDevice* port, std::uint8_t port_number, std::uint32_t expected = 0) {
    FecDataInfo record{};
    record.PortNumber = port_number;
    record.FECPort1 = record.FECPort2 = record.FECPort3 = record.FECPort4 = 0xFE;
    EXPECT_EQ(GetAdapterFECSupportInfo(port, &record), expected);
    return {record.FECPort1, record.FECPort2, record.FECPort3, record.FECPort4};
}

std::uint8_t active_board_config(SDMDevice* port) {
    SD_ACTIVE_REGIONS regions{};
    EXPECT_EQ(CoreGetActiveRegions(port, &regions), 0);
    return regions.ActiveBoardConfig;
}

// Where a chip type's serdes part starts and its described data ends.
std::uint32_t serdes_start(std::uint16_t device_id) { return device_id == 0x2031 ? 0x800 : FCBRDCFG_SERDES_START; }
std::uint32_t data_end(std::uint16_t device_id) { return device_id == 0x2031 ? 0x1000 : FCBRDCFG_SERDES_END; }

std::vector<std::uint64_t> flash_calls(const std::vector<bksim::JournalEntry>& journal) {
    std::vector<std::uint64_t> calls;
    for (const bksim::JournalEntry& e : journal)
        if (e.callback_id == kCbReadFlash || e.callback_id == kCbWriteFlash) calls.push_back(e.callback_id);
    return calls;
}

// ---- Changes read back ----------------------------------------------------

// configure-host changes one port or all of them; a later process reads
// the settings back (on chip type 27 from the copy the switch made active)
// and finds both checksums of the written copy holding. The row's initial
// settings: 24 {1, 0}; 25 {1, 0, 1, 0}; 27 0xBA {1, 0, 1, 0} (active),
// 0x10B {0, 1, 1, 1}.
TEST(FecSettings, ConfigureHostChangesAreReadBackInALaterProcess) {
    struct Case {
        const char* name;
        std::uint16_t device_id;
        std::uint32_t host_no;
        bool all_ports;
        int fec;
        std::vector<std::uint8_t> after;  // ports 1 to the adapter's count
        std::uint32_t written;            // the region the change wrote
    };
    const Case cases[] = {
        {"24 every port off", 0x2031, 1, true, 0, {0, 0}, FCBRDCFG_PRIMARY_REGION},
        {"24 port 2 on", 0x2031, 2, false, 1, {1, 1}, FCBRDCFG_PRIMARY_REGION},
        {"25 every port on", 0x2261, 2, true, 7, {1, 1, 1, 1}, FCBRDCFG_PRIMARY_REGION},
        {"25 port 3 off", 0x2261, 3, false, 0, {1, 0, 0, 0}, FCBRDCFG_PRIMARY_REGION},
        {"27 every port off", 0x2281, 1, true, 0, {0, 0, 0, 0}, FCBRDCFG_SECONDARY_REGION},
        {"27 port 2 on", 0x2281, 2, false, 1, {1, 1, 1, 0}, FCBRDCFG_SECONDARY_REGION},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const json host = fec_host(c.device_id);
        fvtest::on_supported_host(host, [&] {
            install_shipped_templates();
            sdregion::ex2().clear();
            std::uint32_t status = 0xFFFF;
            const std::string text = fvtest::printed([&] {
                status = ConfigureAdapterHostFECSupport(fvtest::port_of(c.host_no), c.fec, c.all_ports ? 1 : 0);
            });
            EXPECT_EQ(status, 0u);
            EXPECT_EQ(text, kReboot);
            // The copy is written with the reset disabled; on chip type 27
            // the switch's writes of the image status follow.
            const std::vector<SD_UINT16> words = sdregion::ex2().reset_words();
            ASSERT_FALSE(words.empty());
            EXPECT_EQ(words.front(), 1);
            if (c.device_id != 0x2281) {
                EXPECT_EQ(words.size(), 1u);
            }
        });
        fvtest::in_later_process(host, [&] {
            install_shipped_templates();
            SDMDevice* port = first_port();
            const std::array<std::uint8_t, 4> all = read_fec(port, 0);
            EXPECT_EQ(std::vector<std::uint8_t>(all.begin(), all.begin() + static_cast<long>(c.after.size())), c.after);
            for (std::size_t n = 1; n <= c.after.size(); ++n)
                EXPECT_EQ(read_fec(port, static_cast<std::uint8_t>(n))[n - 1], c.after[n - 1]) << "port " << n;
            if (c.device_id == 0x2281) {
                EXPECT_EQ(active_board_config(port), 2) << "the written copy is active";
            }
            const Bytes image = region_bytes(port, c.written);
            EXPECT_EQ(word_sum(image, 0, serdes_start(c.device_id)), 0u) << "board config part";
            EXPECT_EQ(word_sum(image, serdes_start(c.device_id), data_end(c.device_id)), 0u) << "serdes part";
        });
    }
}

// The driver flashed the copy but kept the adapter from resetting: chip
// type 25 answers 201 and still reports success; chip type 27 goes on to
// the switch, whose success answers 0.
TEST(FecSettings, ResetRefusedGives201OrTheSwitch) {
    struct Case {
        std::uint16_t device_id;
        std::uint32_t status;
        std::uint8_t active_after;
    };
    const Case cases[] = {{0x2261, MORIX_TOOL_REBOOT_REQUIRED, 1}, {0x2281, 0, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device_id);
        const json host = fec_host(c.device_id);
        fvtest::on_supported_host(host, [&] {
            install_shipped_templates();
            SDMDevice* port = first_port();
            sdregion::ex2().clear();
            sdregion::ex2().script({SD_ERR_NOT_ACTIVATED});
            std::uint32_t status = 0xFFFF;
            const std::string text = fvtest::printed([&] { status = ConfigureAdapterHostFECSupport(port, 0, 0); });
            EXPECT_EQ(status, c.status);
            EXPECT_EQ(text, kReboot);
            EXPECT_EQ(active_board_config(port), c.active_after);
            EXPECT_EQ(read_fec(port, 1)[0], 0) << "the change is in the copy read now";
            sdregion::ex2().clear();
        });
    }
}

// configure-host changes FEC only at 16 Gb/s or with no speed negotiated;
// at any other speed it refuses before the flash is touched.
TEST(FecSettings, ConfigureHostTakesOnly16GbOrNoSpeed) {
    struct Case {
        std::uint32_t speed;
        std::uint32_t status;
        bool flash_used;
    };
    const Case cases[] = {{0x32, MORIX_FEC_UPDATE_FAILED, false}, {0x16, 0, true}, {0, 0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.speed);
        fvtest::on_supported_host(fec_host(0x2261, c.speed), [&] {
            install_shipped_templates();
            SDMDevice* port = first_port();
            std::uint32_t status = 0xFFFF;
            std::string text;
            bksim::start_journal();
            text = fvtest::printed([&] { status = ConfigureAdapterHostFECSupport(port, 1, 1); });
            const std::vector<std::uint64_t> calls = flash_calls(bksim::stop_journal());
            EXPECT_EQ(status, c.status);
            if (c.flash_used) {
                EXPECT_EQ(text, kReboot);
                EXPECT_FALSE(calls.empty());
            } else {
                EXPECT_EQ(text, "Command aborted. Enabling or disabling FEC setting is not allowed with HBA " +
                                    hba_of(port) + " (" + model_of(port) + ")\n");
                EXPECT_TRUE(calls.empty()) << "no flash read or write";
            }
        });
    }
}

// ---- Displays ---------------------------------------------------------------

std::string port_block(const SDMDevice* port, const std::string& serial, const char* speed, int number,
                       const char* fec) {
    const std::string rule(27, '-');
    std::string block = rule + "\n" + model_of(port) + " (SN " + serial + ") Link Speed: " + speed + "\n" + rule +
                        "\n=======\nPort " + std::to_string(number) + ": \n=======\n";
    if (fec != nullptr) block += std::string(fec) + "\n";
    return block;
}

// Every port of a two-port adapter is one block; a port the template does
// not know (the third function's) keeps 0xFE and shows no FEC line; one
// port is one line.
TEST(FecSettings, ConsoleDisplayOfEveryPortAndOfOne) {
    const std::string serial = famhost::config_table_serial(0x2031);
    fvtest::on_supported_host(fec_host(0x2031), [&] {
        install_shipped_templates();
        SDMDevice* port = first_port();
        std::uint32_t status = 0xFFFF;
        std::string text = fvtest::printed([&] { status = DisplayAdapterHostFECSupportInfo(port, 1, 0, 0); });
        EXPECT_EQ(status, 0u);
        EXPECT_EQ(text, port_block(port, serial, "16 Gbps", 1, "FEC: Enabled") +
                            port_block(port, serial, "16 Gbps", 2, "FEC: Disabled"));
        text = fvtest::printed([&] { status = DisplayAdapterHostFECSupportInfo(fvtest::port_of(2), 0, 0, 0); });
        EXPECT_EQ(status, 0u);
        EXPECT_EQ(text, "HBA " + hba_of(fvtest::port_of(2)) + " " + model_of(fvtest::port_of(2)) + " Port 2 " + serial +
                            " FEC setting: Disabled\n");
    });
    fvtest::on_supported_host(fec_host(0x2031, 0x16, kSubSystem, famhost::ConfigTableVariant::third_function), [&] {
        install_shipped_templates();
        SDMDevice* port = first_port();
        std::uint32_t status = 0xFFFF;
        std::string text = fvtest::printed([&] { status = DisplayAdapterHostFECSupportInfo(port, 1, 0, 0); });
        EXPECT_EQ(status, 0u);
        EXPECT_EQ(text, port_block(port, serial, "16 Gbps", 1, "FEC: Enabled") +
                            port_block(port, serial, "16 Gbps", 2, "FEC: Disabled") +
                            port_block(port, serial, "16 Gbps", 3, nullptr));
        text = fvtest::printed([&] { status = DisplayAdapterHostFECSupportInfo(fvtest::port_of(3), 0, 0, 0); });
        EXPECT_EQ(status, 0u);
        EXPECT_EQ(text, "\n") << "port 3 was not read";
    });
}

// The XML report gives every port its data rate and FEC setting; of one
// port's report only port 1's element carries the rate.
TEST(FecSettings, XmlReportOfA64GbAdapter) {
    const std::string serial = famhost::config_table_serial(0x2281);
    fvtest::on_supported_host(fec_host(0x2281, 0x64), [&] {
        install_shipped_templates();
        const XmlOutput xml;
        SDMDevice* port = first_port();
        std::uint32_t status = 0xFFFF;
        std::string text = fvtest::printed([&] { status = DisplayAdapterHostFECSupportInfo(port, 1, 1, 1); });
        EXPECT_EQ(status, 0u);
        std::string ports;
        const std::array<const char*, 4> fec = {"Enabled", "Disabled", "Enabled", "Disabled"};
        for (int n = 1; n <= 4; ++n)
            ports += "<Port>\n<PortNumber>" + std::to_string(n) + "</PortNumber>\n<Model>" + model_of(port) +
                     "</Model>\n<SerialNumber>" + serial +
                     "</SerialNumber>\n<ActualDataRate>64 Gbps</ActualDataRate>\n<FEC>" + fec[n - 1] +
                     "</FEC>\n</Port>\n";
        EXPECT_NE(text.find("<FECInfo>\n" + ports + "</FECInfo>\n"), std::string::npos) << text;
        EXPECT_NE(text.find("<Status> 0 </Status>"), std::string::npos) << text;

        text = fvtest::printed([&] { status = DisplayAdapterHostFECSupportInfo(port, 0, 1, 1); });
        EXPECT_NE(text.find("<PortNumber>1</PortNumber>"), std::string::npos);
        EXPECT_NE(text.find("<ActualDataRate>64 Gbps</ActualDataRate>"), std::string::npos);
        text = fvtest::printed([&] { status = DisplayAdapterHostFECSupportInfo(fvtest::port_of(2), 0, 1, 1); });
        EXPECT_NE(text.find("<PortNumber>2</PortNumber>"), std::string::npos);
        EXPECT_EQ(text.find("<ActualDataRate>"), std::string::npos) << text;
        EXPECT_NE(text.find("<FEC>Disabled</FEC>"), std::string::npos);

        FecDataInfo record{};
        text = fvtest::printed([&] { status = XML_EmitDisplayAdapterFECInfo(port, nullptr, 1, 0); });
        EXPECT_EQ(status, MORIX_TOOL_XML_NO_DATA);
        EXPECT_NE(text.find("Unable to query adapter FEC status info!"), std::string::npos) << text;
        EXPECT_EQ(XML_EmitDisplayAdapterFECInfo(nullptr, &record, 0, 0), MORIX_TOOL_XML_NO_DATA);
        record.PortNumber = 5;
        text = fvtest::printed([&] { status = XML_EmitDisplayAdapterFECInfo(port, &record, 0, 0); });
        EXPECT_EQ(status, 0u);
        EXPECT_EQ(text, "") << "no element for port 5";
    });
}

// ---- Refusals ---------------------------------------------------------------

// No device, chip types the commands refuse, a chip type 23 record and a
// mezzanine adapter.
TEST(FecSettings, Refusals) {
    fvtest::on_supported_host(fec_host(0x2261, 0x16, kMezzanineSubSystem), [&] {
        install_shipped_templates();
        SDMDevice* port = first_port();
        const std::string refused =
            "Operation not supported or disabled with current HBA " + hba_of(port) + " (" + model_of(port) + ")!\n";
        FecDataInfo record{};
        EXPECT_EQ(GetAdapterFECSupportInfo(nullptr, &record), MORIX_TOOL_ADAPTER_NOT_FOUND);
        EXPECT_EQ(ConfigureAdapterFECSupport(nullptr, &record), MORIX_TOOL_ADAPTER_NOT_FOUND);
        EXPECT_EQ(fvtest::printed([] { EXPECT_EQ(DisplayAdapterHostFECSupportInfo(nullptr, 1, 0, 0), 0u); }), "");
        EXPECT_EQ(fvtest::printed([] { EXPECT_EQ(ConfigureAdapterHostFECSupport(nullptr, 1, 1), 0u); }), "");

        SDMDevice chip23{};
        chip23.DeviceChipProperty.DeviceID = 0x8033;
        ASSERT_EQ(CoreGetYDQType(&chip23), 23);
        bksim::start_journal();
        EXPECT_EQ(GetAdapterFECSupportInfo(&chip23, &record), MORIX_TOOL_UNSUPPORTED);
        EXPECT_EQ(ConfigureAdapterFECSupport(&chip23, &record), MORIX_TOOL_UNSUPPORTED);
        EXPECT_TRUE(bksim::stop_journal().empty());

        // The mezzanine adapter's FEC is shown but not changed.
        std::uint32_t status = 0xFFFF;
        EXPECT_EQ(fvtest::printed([&] { status = ConfigureAdapterHostFECSupport(port, 1, 1); }), refused);
        EXPECT_EQ(status, MORIX_TOOL_PORT_NOT_SUPPORTED);
        EXPECT_EQ(read_fec(port, 0), (std::array<std::uint8_t, 4>{1, 0, 1, 0}));
        EXPECT_EQ(DisplayAdapterHostFECSupportInfo(port, 1, 0, 0), 0u);
    });
    // Chip type 21 has no FEC commands; no adapter qualifies for the walks.
    fvtest::on_supported_host(famhost::config_table_description(0x8031, kSubSystem), [&] {
        SDMDevice* port = first_port();
        std::uint32_t status = 0xFFFF;
        EXPECT_EQ(
            fvtest::printed([&] { status = DisplayAdapterHostFECSupportInfo(port, 1, 0, 0); }),
            "Operation not supported or disabled with current HBA " + hba_of(port) + " (" + model_of(port) + ")!\n");
        EXPECT_EQ(status, MORIX_TOOL_PORT_NOT_SUPPORTED);
        EXPECT_EQ(ConfigureAllAdaptersHostFECSupport(1, 1), 0u) << "nothing to change";
        const XmlOutput xml;
        const std::string text = fvtest::printed([&] { status = DisplayAllAdaptersHostFECSupportInfo(1); });
        EXPECT_EQ(status, MORIX_TOOL_PORT_NOT_SUPPORTED);
        EXPECT_NE(text.find("Unable to find HBA that supports this feature."), std::string::npos) << text;
    });
}

// ---- All adapters -----------------------------------------------------------

// Three chip type 25 adapters, the first at a speed configure-host refuses:
// the run still changes the other two, and the first failure is its result.
TEST(FecSettings, AllAdaptersKeepTheFirstFailure) {
    json host = fec_host(0x2261, 0x32);
    json second = host["adapters"][0];
    second["serial"] = std::string(second["serial"]) + "B";
    host = with_adapter(std::move(host), second);
    second["serial"] = std::string(second["serial"]) + "C";
    second["functions"] = famhost::port_functions(0x52, {9, 10, 11, 12});
    host["adapters"].push_back(std::move(second));
    set_speed(host["adapters"][1], 0x16);
    set_speed(host["adapters"][2], 0x16);
    fvtest::on_supported_host(host, [&] {
        install_shipped_templates();
        std::uint32_t status = 0xFFFF;
        const std::string text = fvtest::printed([&] { status = ConfigureAllAdaptersHostFECSupport(0, 1); });
        EXPECT_EQ(status, MORIX_FEC_UPDATE_FAILED);
        const SDMDevice* first = fvtest::port_of(1);
        EXPECT_EQ(text, "Command aborted. Enabling or disabling FEC setting is not allowed with HBA " + hba_of(first) +
                            " (" + model_of(first) + ")\n" + kReboot + kReboot);
    });
    fvtest::in_later_process(host, [&] {
        install_shipped_templates();
        EXPECT_EQ(read_fec(fvtest::port_of(1), 0), (std::array<std::uint8_t, 4>{1, 0, 1, 0})) << "refused";
        EXPECT_EQ(read_fec(fvtest::port_of(5), 0), (std::array<std::uint8_t, 4>{0, 0, 0, 0}));
        EXPECT_EQ(read_fec(fvtest::port_of(9), 0), (std::array<std::uint8_t, 4>{0, 0, 0, 0}));
        // The display walk shows each adapter once.
        std::uint32_t status = 0xFFFF;
        const std::string text = fvtest::printed([&] { status = DisplayAllAdaptersHostFECSupportInfo(1); });
        EXPECT_EQ(status, 0u);
        std::size_t blocks = 0;
        for (std::size_t at = text.find("Port 1: "); at != std::string::npos; at = text.find("Port 1: ", at + 1))
            ++blocks;
        EXPECT_EQ(blocks, 3u) << text;
    });
}

}  // namespace
