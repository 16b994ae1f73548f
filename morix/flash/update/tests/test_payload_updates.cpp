// The payload configuration updates over simulated adapters whose payload
// folder ("x1E6Bx0175" under the installation) holds the payload files:
// which steps run on which port for each selector, how their results add up
// (a failure before "nothing to do", 16 counted neither way), the payloads
// written once per adapter and read back by a later process; the one-port
// form; and the Duv board-config comparison of an adapter with a file.
// The image flash runs through the factory update and the dispatcher with
// the family updaters doubled.
#include "morix/payloadupdates.h"

#include "morix/brdcfgupdate.h"
#include "morix/logmessage.h"
#include "morix/logmessage2.h"
#include "morix/payloadfiles.h"
#include "morix/regionversions.h"
#include "morix/xml_report.h"

#include "../../tables/tests/tables_test_support.h"
#include "../src/optionromupdate_seam.h"
#include "config_table_hosts.h"
#include "flash_versions_host.h"
#include "sd_region_doubles.h"
#include "temp_file.h"

#include "flashfix/families.h"

#include "bksim/control.h"
#include "brenik/byteorder.h"
#include "brenik/files.h"
#include "brenik/paths.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>
#include "brenik/testing/source_tree.h"

namespace {

using bktest::json;
using tablestest::Bytes;
using tablestest::duv_version_file;
using Version = std::array<std::uint8_t, 4>;
using Calls = std::vector<std::string>;

constexpr std::uint16_t kChip12 = 0x2532;
constexpr std::uint16_t kChip21 = 0x8031;
constexpr std::uint16_t kChip24 = 0x2031;
constexpr std::uint16_t kChip25 = 0x2261;
constexpr std::uint16_t kChip27 = 0x2281;
constexpr std::uint16_t kSubSystem = 0x0175;
constexpr std::uint16_t kOtherSubSystem = 0x0176;
constexpr char kPayloadFolder[] = "x1E6Bx0175";
constexpr Version kAdapterDuv{3, 2, 0, 9};

// ---- the hosts -----------------------------------------------------------------------

// The model text of the preload template of the device's chip type: the
// preload save writes the template's character field into the table it
// saves, so an adapter carrying it keeps its table's checksum in the file.
std::optional<std::string> template_model(std::uint16_t device) {
    switch (device) {
    case kChip21:
    case kChip24: return "Brenik 16Gb Host Bus Adapter    ";
    case kChip25: return "Brenik 32Gb Host Bus Adapter    ";
    default: return std::nullopt;
    }
}

// The configuration-table adapter of `device` with its own serial (the tool
// lists adapters by serial number), PCI bus and ports.
json adapter_of(std::uint16_t device, const std::string& serial, int bus, const std::vector<std::uint32_t>& hosts,
                std::uint16_t subsystem = kSubSystem) {
    json a = famhost::config_table_description(device, subsystem, std::nullopt, template_model(device))["adapters"][0];
    a["serial"] = serial;
    a["functions"] = famhost::port_functions(bus, hosts);
    a["flash"]["duv_board_config_version"] =
        json::array({kAdapterDuv[0], kAdapterDuv[1], kAdapterDuv[2], kAdapterDuv[3]});
    return a;
}

// A two-port chip type 25 adapter (host numbers 1, 2).
json pelko_host() { return bktest::host(json::array({adapter_of(kChip25, "A25", 0x41, {1, 2})})); }

// One adapter of each payload family: chip type 25 (hosts 1, 2), 24 (3), 27
// (4) and 21 (5, 6).
json mixed_host() {
    return bktest::host(json::array({adapter_of(kChip25, "A25", 0x41, {1, 2}), adapter_of(kChip24, "B24", 0x51, {3}),
                                     adapter_of(kChip27, "C27", 0x61, {4}), adapter_of(kChip21, "D21", 0x71, {5, 6})}));
}

// In a fresh process over `host`, its adapters supported, the shipped
// templates in the installation folder (which holds the payload folder).
void on_host(const json& host, const std::function<void()>& body) {
    fvtest::on_supported_host(host, [&] {
        tablestest::install_shipped_templates("/tmp/rebuild-installation");
        std::filesystem::remove_all(std::string(TUVOGetInstallationDir()) + "/" + kPayloadFolder);
        body();
    });
}

SDMDevice* port(std::uint32_t host_no) {
    SDMDevice* d = fvtest::port_of(host_no);
    EXPECT_NE(d, nullptr) << host_no;
    return d;
}

std::string line(const char* format, SDMDevice* p) {
    char text[256];
    std::snprintf(text, sizeof text, format, p->DeviceNumber, tablestest::model_of(p).c_str());
    return text;
}

// ---- the payload files ------------------------------------------------------------------

std::string payload_path(const std::string& name) {
    return std::string(TUVOGetInstallationDir()) + "/" + kPayloadFolder + "/" + name;
}

void put_payload(const std::string& name, const std::string& text) { tablestest::write_file(payload_path(name), text); }

// How a payload file stands against what the adapter holds.
enum class Pay { missing, older, same, newer };

int step_of(Pay p) { return p == Pay::older ? -1 : p == Pay::newer ? 1 : 0; }

// The firmware preload data file of the port's table, its minor version
// moved by the step.
std::string preload_file(SDMDevice* p, Pay pay) {
    const std::string base = tablestest::scratch_path("preload_base.dat");
    EXPECT_EQ(SaveFwAreaDataToFile(p, base.c_str()), 0u);
    const std::string text = tablestest::file_text(base);
    const std::uint32_t minor = tablestest::data_value(text, "File Version Minor");
    return tablestest::with_data_value(text, "File Version Minor", minor + step_of(pay), 16);
}

// The FC board configuration file of the port's table (3.0.8 on the
// chip-25 row), its sub-minor version moved by the step.
std::string fc_file(SDMDevice* p, Pay pay) {
    Bytes table = tablestest::region_bytes(p, 0xBA);
    table[5] = static_cast<std::uint8_t>(table[5] + step_of(pay));
    const std::string out = tablestest::scratch_path("fc_payload.dat");
    EXPECT_EQ(WriteFwAreaBufferToFile(table.data(), static_cast<std::uint32_t>(table.size()),
                                      (brenik::testing::source_path("morix/nvramdefs") + "/fbc_t25.dat").c_str(),
                                      out.c_str(), kSubSystem, famhost::kConfigTableSubVendor),
              0u);
    return tablestest::file_text(out);
}

Version duv_version(Pay pay) {
    Version v = kAdapterDuv;
    v[3] = static_cast<std::uint8_t>(v[3] + step_of(pay));
    return v;
}

// The three Pelko payloads of the chip-25 adapter whose first port is `p`.
void put_pelko_payloads(SDMDevice* p, Pay duv, Pay preload, Pay fc) {
    if (duv != Pay::missing) put_payload("PelkoDUVBC.dat", duv_version_file(duv_version(duv)));
    if (preload != Pay::missing) put_payload("PelkoFWA.dat", preload_file(p, preload));
    if (fc != Pay::missing) put_payload("PelkoFBC.dat", fc_file(p, fc));
}

std::size_t writes() { return sdregion::ex2().reset_words().size(); }

Version adapter_duv(SDMDevice* p) {
    DuvBrdCfgVersionRecord record{};
    EXPECT_EQ(getDUVBrdCfgVersionFromAdapter(p, &record), 0u);
    return {record.AdapterVersion[0], record.AdapterVersion[1], record.AdapterVersion[2], record.AdapterVersion[3]};
}

// ---- the image flash ----------------------------------------------------------------------

// The family updates the dispatcher started, "<updater> <host>", answered
// from a script (0 once it runs out).
struct Updates {
    Calls calls;
    std::deque<std::uint32_t> answers;

    std::uint32_t answer(const std::string& name, const SDMDevice* d) {
        calls.push_back(name + " " + std::to_string(d->DevicePortProperty.WWN[7]));
        if (answers.empty()) return 0;
        const std::uint32_t a = answers.front();
        answers.pop_front();
        return a;
    }
    morix::flash::dispatch::ResetUpdater named(const std::string& name) {
        return [this, name](SDMDevice* d, const char*, std::uint16_t) { return answer(name, d); };
    }
    morix::flash::dispatch::Updaters table() {
        morix::flash::dispatch::Updaters u = morix::flash::dispatch::library_updaters();
        u.region_update = [this](SDMDevice* d, const char*) { return answer("fc", d); };
        u.wenna = named("wenna");
        u.pelko_offline = named("pelko");
        u.vint_online = [this](SDMDevice* d, const char*, std::uint16_t, std::int32_t) { return answer("vint", d); };
        // The Pelko family goes offline.
        u.capabilities = [](SDMDevice*, std::uint64_t* word) {
            *word = 0;
            return 1203u;
        };
        return u;
    }
};

// A multi-boot image file of the Pelko family, as the factory update takes.
const futmp::TempFile& image_file() {
    static const futmp::TempFile file(flashfix::family_image(flashfix::pelko_full_preset()), "payload_image");
    return file;
}

// The message log's text written while `call` ran, with debug lines on.
std::string logged(const std::function<void()>& call) {
    EXPECT_TRUE(brenik::paths::make_dirs(brenik::paths::resolve("/var/tmp"), false));
    InitializeLogMessageFile();
    SetCoreEnableDebugMessage(1);
    const std::string path = brenik::paths::resolve("/var/tmp/morix.log");
    const std::string before = brenik::files::read_file(path).value_or("");
    call();
    return brenik::files::read_file(path).value_or("").substr(before.size());
}

// ---- every adapter: how the steps add up --------------------------------------------------

// The two-port chip-25 adapter, selector 7: the payloads run once, on the
// first port; the image flash on both ports, where the second answers 16
// (not its port), counted neither as an update nor as an error.
TEST(PayloadUpdatesAll, PelkoStepsAddUp) {
    struct Case {
        const char* name;
        Pay duv, preload, fc;
        bool image;
        std::deque<std::uint32_t> image_answers;
        std::vector<SDStatusCode> driver;  // the region writes' answers
        std::uint32_t status;
        std::size_t writes;
    };
    const Case cases[] = {
        {"all at version, no image", Pay::same, Pay::same, Pay::same, false, {}, {}, 215, 0},
        {"all older, no image", Pay::older, Pay::older, Pay::older, false, {}, {}, 215, 0},
        {"no payload files", Pay::missing, Pay::missing, Pay::missing, false, {}, {}, 215, 0},
        {"image on its port; the second's 16 neither", Pay::same, Pay::same, Pay::same, true, {}, {}, 0, 0},
        {"image answering 16 on both ports", Pay::same, Pay::same, Pay::same, true, {16}, {}, 215, 0},
        {"image answering 201", Pay::same, Pay::same, Pay::same, true, {201}, {}, 201, 0},
        {"image failing", Pay::same, Pay::same, Pay::same, true, {7}, {}, 34, 0},
        {"Duv written", Pay::newer, Pay::same, Pay::same, false, {}, {}, 201, 1},
        {"only the FC file, written", Pay::missing, Pay::missing, Pay::newer, false, {}, {}, 201, 1},
        {"preload written", Pay::same, Pay::newer, Pay::same, false, {}, {}, 201, 1},
        {"Duv write failing, nothing else to do", Pay::newer, Pay::same, Pay::same, false, {}, {0x20000065}, 34, 1},
        {"Duv write failing, FC written", Pay::newer, Pay::same, Pay::newer, false, {}, {0x20000065}, 34, 2},
        {"Duv written without a reset", Pay::newer, Pay::same, Pay::same, false, {}, {0x20000100}, 201, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        on_host(pelko_host(), [&] {
            SDMDevice* first = port(1);
            put_pelko_payloads(first, c.duv, c.preload, c.fc);
            Updates updates;
            updates.answers = c.image_answers;
            const morix::flash::dispatch::ScopedUpdaters scope(updates.table());
            sdregion::ex2().clear();
            for (const SDStatusCode answer : c.driver) sdregion::ex2().script({answer});
            std::uint32_t status = 0xFFFF;
            const std::string text = fvtest::printed(
                [&] { status = DoConfigUpdatesAllHBAs(c.image ? image_file().path() : nullptr, 0, 7); });
            EXPECT_EQ(status, c.status) << text;
            EXPECT_EQ(writes(), c.writes);
            EXPECT_EQ(updates.calls, c.image ? Calls{"pelko 1"} : Calls{}) << "the updater runs on the first port only";
            EXPECT_EQ(text.find("No update required (Latest version)") != std::string::npos, c.status == 215) << text;
        });
    }
}

// Everything newer: the three Pelko payloads each checked and written once
// with their console lines in order, then the image; a later process reads
// the payloads' versions from the adapter. In XML mode no console line.
TEST(PayloadUpdatesAll, PelkoPayloadsWrittenOnceAndReadBack) {
    const json host = pelko_host();
    const int preload_minor = famhost::config_table_row(kChip25)->version[1];
    on_host(host, [&] {
        SDMDevice* first = port(1);
        put_pelko_payloads(first, Pay::newer, Pay::newer, Pay::newer);
        Updates updates;
        const morix::flash::dispatch::ScopedUpdaters scope(updates.table());
        sdregion::ex2().clear();
        std::uint32_t status = 0xFFFF;
        std::string text;
        const std::string log = logged(
            [&] { text = fvtest::printed([&] { status = DoConfigUpdatesAllHBAs(image_file().path(), 0, 7); }); });
        EXPECT_EQ(status, 201u) << text;
        EXPECT_EQ(writes(), 3u);
        EXPECT_NE(log.find("image flash of HBA " + std::to_string(first->DeviceNumber) + " answered 0"),
                  std::string::npos)
            << log;
        EXPECT_NE(log.find("image flash of HBA " + std::to_string(port(2)->DeviceNumber) + " answered 16"),
                  std::string::npos)
            << "the second port is flashed too: " << log;
        std::size_t at = 0;
        for (const char* format :
             {"Checking DUV board config version of HBA %u (%s)...", "Checking Fw preload version of HBA %u (%s)...",
              "Updating FW preload of HBA %u - %s...", "Checking FC board config version of HBA %u (%s)..."}) {
            at = text.find(line(format, first), at);
            ASSERT_NE(at, std::string::npos) << format << "\n" << text;
        }
        EXPECT_EQ(text.find(line("Checking DUV board config version of HBA %u (%s)...", port(2))), std::string::npos);
    });
    fvtest::in_later_process(host, [&] {
        SDMDevice* first = port(1);
        EXPECT_EQ(adapter_duv(first), duv_version(Pay::newer));
        EXPECT_EQ(tablestest::region_bytes(first, 0xBA)[5], 9) << "the FC board configuration 3.0.9";
        EXPECT_EQ(tablestest::region_bytes(first, 0x13)[6], preload_minor + 1);
    });
    on_host(host, [&] {
        put_pelko_payloads(port(1), Pay::newer, Pay::same, Pay::same);
        std::uint32_t status = 0xFFFF;
        const std::string text = tablestest::printed_in_xml([&] { status = DoConfigUpdatesAllHBAs(nullptr, 0, 7); });
        EXPECT_EQ(status, 201u);
        EXPECT_EQ(text.find("Checking"), std::string::npos) << text;
    });
}

// Which ports each selector takes on a host of every payload family, and
// where the image flash runs: on every port of the Wenna and Pelko
// adapters, once on the chip-27 adapter; no adapter of the family: 7.
TEST(PayloadUpdatesAll, SelectorChoosesAdaptersAndImagePorts) {
    struct Case {
        std::uint32_t selector;
        Calls calls;
        std::uint32_t status;
        const char* summary;  // console summary line, if any
    };
    const Case cases[] = {
        {7, {"pelko 1"}, 0, nullptr},
        {3, {"wenna 3", "wenna 5"}, 0, nullptr},
        {9, {"vint 4"}, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selector);
        on_host(mixed_host(), [&] {
            Updates updates;
            const morix::flash::dispatch::ScopedUpdaters scope(updates.table());
            sdregion::ex2().clear();
            EXPECT_EQ(DoConfigUpdatesAllHBAs(image_file().path(), 0, c.selector), c.status);
            EXPECT_EQ(updates.calls, c.calls);
            EXPECT_EQ(writes(), 0u) << "no payload files";
        });
    }
    on_host(pelko_host(), [] {
        Updates updates;
        const morix::flash::dispatch::ScopedUpdaters scope(updates.table());
        put_pelko_payloads(port(1), Pay::newer, Pay::newer, Pay::newer);
        sdregion::ex2().clear();
        for (const std::uint32_t selector : {3u, 9u}) {
            std::uint32_t status = 0xFFFF;
            EXPECT_EQ(fvtest::printed([&] { status = DoConfigUpdatesAllHBAs(image_file().path(), 0, selector); }),
                      "Update aborted (Unsupported HBA)!\n");
            EXPECT_EQ(status, 7u);
        }
        EXPECT_TRUE(updates.calls.empty());
        EXPECT_EQ(writes(), 0u) << "the Pelko payloads are not the Wenna selector's";
    });
    vhtest::on_view_host(bktest::host(json::array()), [] {
        std::uint32_t status = 0xFFFF;
        EXPECT_EQ(fvtest::printed([&] { status = DoConfigUpdatesAllHBAs(nullptr, 0, 7); }),
                  "No compatible HBA(s) found in current system !\n");
        EXPECT_EQ(status, 8u);
    });
}

// The Wenna payloads (selector 3): the preload written on each adapter
// whose file is newer, the board configuration file missing passed over.
TEST(PayloadUpdatesAll, WennaPreloadWrittenPerAdapter) {
    const json host =
        bktest::host(json::array({adapter_of(kChip24, "B24", 0x51, {3}), adapter_of(kChip21, "D21", 0x71, {5, 6})}));
    // Both adapters take the chip-24 adapter's table, one minor version on.
    const famhost::ConfigTableRow& row = *famhost::config_table_row(kChip24);
    on_host(host, [&] {
        put_payload("WennaFWA.DAT", preload_file(port(3), Pay::newer));
        Updates updates;
        const morix::flash::dispatch::ScopedUpdaters scope(updates.table());
        sdregion::ex2().clear();
        std::uint32_t status = 0xFFFF;
        const std::string text = fvtest::printed([&] { status = DoConfigUpdatesAllHBAs(nullptr, 0, 3); });
        EXPECT_EQ(status, 201u) << text;
        EXPECT_EQ(writes(), 2u) << "one table per adapter";
        EXPECT_EQ(text.find("Checking"), std::string::npos) << "the Wenna steps have no console text of their own";
        EXPECT_TRUE(updates.calls.empty());
    });
    fvtest::in_later_process(host, [&] {
        for (const std::uint32_t host_no : {3u, 5u}) {
            const Bytes table = tablestest::region_bytes(port(host_no), 0x13);
            EXPECT_EQ(table[7], row.version[0]) << host_no;
            EXPECT_EQ(table[6], row.version[1] + 1) << host_no;
        }
    });
}

// The Wenna board configuration: a file saved from the adapter with one
// reserved dword of its own is written (a later process reads the dword);
// an empty file fails the run though nothing else was to do (34, not 215),
// in both forms.
TEST(PayloadUpdatesAll, WennaBoardConfigWrittenOrFailing) {
    constexpr std::uint32_t kDword = 300;  // a reserved dword of the layout
    constexpr std::uint32_t kValue = 0xABCD1234;
    const json host = bktest::host(json::array({adapter_of(kChip24, "B24", 0x51, {3})}));
    on_host(host, [&] {
        const std::string saved = tablestest::scratch_path("wenna_saved.dat");
        ASSERT_EQ(SaveWennaAdapterBrdCfgToDatFile(port(3), saved.c_str(), BRDCFG_REGION), 0u);
        std::string text = tablestest::file_text(saved);
        tablestest::set_data_value(text, "Reserved (dword " + std::to_string(kDword) + ")", kValue);
        put_payload("WennaBC.DAT", text);
        sdregion::ex2().clear();
        EXPECT_EQ(DoConfigUpdatesAllHBAs(nullptr, 0, 3), 201u);
        EXPECT_EQ(writes(), 1u);
    });
    fvtest::in_later_process(host, [&] {
        const Bytes region = tablestest::region_bytes(port(3), BRDCFG_REGION);
        ASSERT_GE(region.size(), 4 * kDword + 4);
        EXPECT_EQ(brenik::le::load32(region.data() + 4 * kDword), kValue);
    });
    on_host(host, [] {
        put_payload("WennaBC.DAT", "");
        sdregion::ex2().clear();
        EXPECT_EQ(DoConfigUpdatesAllHBAs(nullptr, 0, 3), 34u);
        EXPECT_EQ(DoConfigUpdatesSingleHBA(port(3), nullptr, 3), 34u);
        EXPECT_EQ(writes(), 0u);
    });
}

// ---- one port ------------------------------------------------------------------------------

// Selector 7 on a chip-25 port: the payloads, then this port's image flash;
// an image flash answering other than 0, 201 or 16 fails the run (34), a
// successful one does not make it 201.
TEST(PayloadUpdatesSingle, PelkoPortPayloadsThenItsImage) {
    struct Case {
        const char* name;
        std::uint32_t host;
        Pay duv;
        std::deque<std::uint32_t> image_answers;
        std::vector<SDStatusCode> driver;
        std::uint32_t status;
        Calls calls;
    };
    const Case cases[] = {
        {"payload written, image flashed", 1, Pay::newer, {}, {}, 201, {"pelko 1"}},
        {"nothing to write, image flashed", 1, Pay::same, {}, {}, 0, {"pelko 1"}},
        {"image answering 201", 1, Pay::same, {201}, {}, 0, {"pelko 1"}},
        {"image failing", 1, Pay::same, {7}, {}, 34, {"pelko 1"}},
        {"payload failing", 1, Pay::newer, {}, {0x20000065}, 34, {"pelko 1"}},
        {"second port: payloads not its, image 16", 2, Pay::newer, {}, {}, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        on_host(pelko_host(), [&] {
            put_pelko_payloads(port(1), c.duv, Pay::same, Pay::same);
            Updates updates;
            updates.answers = c.image_answers;
            const morix::flash::dispatch::ScopedUpdaters scope(updates.table());
            sdregion::ex2().clear();
            for (const SDStatusCode answer : c.driver) sdregion::ex2().script({answer});
            EXPECT_EQ(DoConfigUpdatesSingleHBA(port(c.host), image_file().path(), 7), c.status);
            EXPECT_EQ(updates.calls, c.calls);
        });
    }
}

// Selector 5 (the image flash alone): every chip-12 adapter whose
// subsystem device id is the port's, the other one left alone; a selector
// of another family does nothing on this port; no device, a virtual port.
TEST(PayloadUpdatesSingle, ImageFlashOfEveryAdapterOfThePortsSubsystem) {
    json host = bktest::host(json::array({adapter_of(kChip12, "E12", 0x41, {1}), adapter_of(kChip12, "F12", 0x51, {2}),
                                          adapter_of(kChip12, "G12", 0x61, {3}, kOtherSubSystem)}));
    host = tablestest::with_virtual_port(host);
    on_host(host, [&] {
        const futmp::TempFile image(std::vector<std::uint8_t>(0x100000, 0xFF), "fc_image");
        Updates updates;
        const morix::flash::dispatch::ScopedUpdaters scope(updates.table());
        EXPECT_EQ(DoConfigUpdatesSingleHBA(port(2), image.path(), 5), 0u);
        EXPECT_EQ(updates.calls, (Calls{"fc 1", "fc 2"}));
        updates.calls.clear();
        updates.answers = {5};
        EXPECT_EQ(DoConfigUpdatesSingleHBA(port(3), image.path(), 5), 34u) << "the flash failed";
        EXPECT_EQ(updates.calls, (Calls{"fc 3"}));
        updates.calls.clear();
        for (const std::uint32_t selector : {3u, 7u, 8u, 9u})
            EXPECT_EQ(DoConfigUpdatesSingleHBA(port(1), image.path(), selector), 0u);
        EXPECT_EQ(DoConfigUpdatesSingleHBA(port(1), nullptr, 5), 0u) << "no image";
        EXPECT_EQ(DoConfigUpdatesSingleHBA(port(9), image.path(), 5), 0u) << "virtual port";
        EXPECT_TRUE(updates.calls.empty());
        std::uint32_t status = 0xFFFF;
        EXPECT_EQ(fvtest::printed([&] { status = DoConfigUpdatesSingleHBA(nullptr, image.path(), 5); }),
                  "No compatible HBA(s) found in current system !\n");
        EXPECT_EQ(status, 8u);
    });
}

// Selector 3 on a Wenna port: its payloads, no image flash.
TEST(PayloadUpdatesSingle, WennaPortPayloadsWithoutImage) {
    on_host(bktest::host(json::array({adapter_of(kChip24, "B24", 0x51, {3})})), [] {
        put_payload("WennaFWA.DAT", preload_file(port(3), Pay::newer));
        Updates updates;
        const morix::flash::dispatch::ScopedUpdaters scope(updates.table());
        sdregion::ex2().clear();
        EXPECT_EQ(DoConfigUpdatesSingleHBA(port(3), image_file().path(), 3), 201u);
        EXPECT_EQ(writes(), 1u);
        EXPECT_TRUE(updates.calls.empty());
        EXPECT_EQ(DoConfigUpdatesSingleHBA(port(3), image_file().path(), 3), 0u) << "now at the file's version";
    });
}

// ---- the Duv board-config comparison ------------------------------------------------------------

TEST(CompareDUVBoardConfigVersion, FileAgainstAdapter) {
    json host = bktest::host(json::array({adapter_of(kChip25, "A25", 0x41, {1})}));
    host["adapters"][0]["flash"]["duv_board_config_version"] = json::array({1, 2, 3, 4});
    on_host(host, [] {
        struct Case {
            Version file;
            std::uint16_t result;
        };
        const Case cases[] = {
            {{1, 2, 4, 0}, PAYLOAD_FILE_NEWER},    {{1, 2, 3, 4}, PAYLOAD_SAME_VERSION},
            {{1, 1, 9, 9}, PAYLOAD_ADAPTER_NEWER}, {{2, 0, 0, 0}, PAYLOAD_FILE_NEWER},
            {{1, 2, 3, 3}, PAYLOAD_ADAPTER_NEWER},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message()
                         << int{c.file[0]} << "." << int{c.file[1]} << "." << int{c.file[2]} << "." << int{c.file[3]});
            const std::string path = tablestest::put_file("duv.dat", duv_version_file(c.file));
            EXPECT_EQ(CompareDUVBoardConfigVersion(port(1), path.c_str()), c.result);
        }
        const std::string missing = tablestest::scratch_path("absent.dat");
        EXPECT_EQ(CompareDUVBoardConfigVersion(port(1), missing.c_str()), PAYLOAD_ADAPTER_NEWER);
        const std::string newer = tablestest::put_file("duv.dat", duv_version_file({9, 0, 0, 0}));
        EXPECT_EQ(CompareDUVBoardConfigVersion(port(1), nullptr), PAYLOAD_ADAPTER_NEWER);
        EXPECT_EQ(CompareDUVBoardConfigVersion(nullptr, newer.c_str()), PAYLOAD_ADAPTER_NEWER);
    });
}

// Chip type 27 with image set 2 active: the adapter's version is that of
// region 0x106, not 0xCF.
TEST(CompareDUVBoardConfigVersion, Chip27ReadsTheActiveSetsCopy) {
    json host = bktest::host(json::array({adapter_of(kChip27, "C27", 0x61, {1})}));
    host["adapters"][0]["flash"]["duv_board_config_version"] = json::array({1, 2, 3, 4});
    famhost::described_regions(host).push_back(
        famhost::region_change(0x95, {{"image_status", {{"mask", 0}, {"gen_num", 1}}}}));
    famhost::described_regions(host).push_back(
        famhost::region_change(0x96, {{"image_status", {{"mask", 1}, {"gen_num", 2}}}}));
    on_host(host, [] {
        const auto copy = bksim::flash_region("C27", 0x106);
        ASSERT_TRUE(copy.has_value());
        const std::uint8_t major = 5;
        bksim::flash_write("C27", copy->start + 7, std::span<const std::uint8_t>(&major, 1));
        const std::string path = tablestest::put_file("duv.dat", duv_version_file({1, 2, 4, 0}));
        EXPECT_EQ(CompareDUVBoardConfigVersion(port(1), path.c_str()), PAYLOAD_ADAPTER_NEWER)
            << "5.2.3.4 in the active copy";
        const std::string equal = tablestest::put_file("duv5.dat", duv_version_file({5, 2, 3, 4}));
        EXPECT_EQ(CompareDUVBoardConfigVersion(port(1), equal.c_str()), PAYLOAD_SAME_VERSION);
    });
}

}  // namespace
