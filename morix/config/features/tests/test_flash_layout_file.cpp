// The flash layout table (region 0x1C) rebuilt from a data file: the K4X
// and Wenna writers over a host holding a K4X, four Wenna-family adapters
// (chip types 21, 24, 25, 27) and a Drusa adapter, what they refuse and
// how they report, and their factory commands by HBA type and family, one
// port or every adapter. A table written by one process is the one the FC
// library of the next loads.
#include "brdcfgfactory_internal.h"

#include "morix/chiptype.h"
#include "morix/flashlayoutfile.h"
#include "morix/logmessage.h"
#include "morix/multiport.h"

#include "field_text.h"

#include "../../../flash/tables/tests/tables_test_support.h"
#include "factory_test_host.h"

#include "bksim/control.h"
#include "brenik/byteorder.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

// The writers' "written, not activated" and refused writes come from the
// writer double; a host out of memory from the failing allocator.
#include "../../../flash/update/tests/failing_allocator.h"
#include "sd_region_doubles.h"

// The region layer's size query as the writers see it (linked with --wrap):
// after the library's answer, a case may have the region's next reads fail
// or the next buffer of its size be refused, so that the failure meets the
// writer's own read or image.
namespace {
enum class AfterQuery { nothing, read_fails, no_memory };
struct Armed {
    AfterQuery then = AfterQuery::nothing;
    std::string serial;
};
Armed g_armed;  // set and used by a case's own process
constexpr std::uint64_t kCbReadFlash = 21;
constexpr std::uint64_t kCbWriteFlash = 22;
constexpr std::uint32_t kDriverFailed = 6;
constexpr int kAlways = 1000;  // more than any retry
}  // namespace

extern "C" uint32_t __real_GetOptionROMRegionSize(const SDMDevice* device, uint32_t region, uint32_t* size);

extern "C" uint32_t __wrap_GetOptionROMRegionSize(const SDMDevice* device, uint32_t region, uint32_t* size) {
    const uint32_t status = __real_GetOptionROMRegionSize(device, region, size);
    if (status != 0 || region != FLASH_LAYOUT_TABLE_REGION || size == nullptr) return status;
    if (g_armed.then == AfterQuery::read_fails)
        bksim::inject_region_status(g_armed.serial, FLASH_LAYOUT_TABLE_REGION, kCbReadFlash, kDriverFailed, kAlways);
    if (g_armed.then == AfterQuery::no_memory) failalloc::fail_size = *size;
    g_armed = {};
    return status;
}

namespace {

using namespace tablestest;
using bktest::json;

constexpr std::uint32_t kTable = FLASH_LAYOUT_TABLE_REGION;

// ---- the host ------------------------------------------------------------------------------

struct Card {
    std::uint16_t device_id;
    int chip;
    std::uint16_t ssdid;
    std::vector<std::uint32_t> hosts;
};

constexpr std::uint16_t kOtherSsdid = 0x0240;
constexpr std::uint16_t kFilteredSsdid = 0x1234;
constexpr std::uint32_t kVirtual = 30;

const std::vector<Card> kCards = {
    {0x8021, 17, kOtherSsdid, {1, 2}},           {0x8031, 21, kFilteredSsdid, {3, 4, 5, 6}},
    {0x2031, 24, kOtherSsdid, {7, 8}},           {0x2261, 25, kOtherSsdid, {9, 10, 11, 12}},
    {0x2281, 27, kOtherSsdid, {13, 14, 15, 16}}, {0x8044, 26, kOtherSsdid, {17, 18, 19, 20}},
};

const Card& card_of(std::uint16_t device_id) {
    for (const Card& c : kCards)
        if (c.device_id == device_id) return c;
    throw std::invalid_argument("no such card");
}

// Every card, each on a bus of its own, and a virtual port on the 0x8031.
json layout_host() {
    json adapters = json::array();
    int bus = 0x41;
    for (const Card& c : kCards) {
        json a = famhost::config_table_description(c.device_id, c.ssdid)["adapters"][0];
        for (std::size_t f = 0; f < c.hosts.size(); ++f) {
            a["functions"][f]["bus"] = bus;
            a["functions"][f]["ports"] = json::array({bktest::phys_port(c.hosts[f])});
        }
        bus += 0x10;
        adapters.push_back(std::move(a));
    }
    adapters[1]["functions"][0]["ports"].push_back(bktest::virt_port(kVirtual, 1));
    return bktest::host(adapters);
}

using factorytest::port;

SDMDevice* first_of(std::uint16_t device_id) { return port(card_of(device_id).hosts.front()); }

std::string serial_of(std::uint16_t device_id) { return famhost::config_table_serial(device_id); }

// In a fresh process over the host, the debug log open.
void on_layout_host(const json& host, const std::function<void()>& body) {
    factorytest::on_debug_host(host, [&] {
        sdregion::ex2().clear();
        body();
    });
}

// ---- tables and files ------------------------------------------------------------------------

constexpr std::size_t kHeader = 8;
constexpr std::size_t kEntry = 16;
constexpr std::size_t kReservedAt = 6;
constexpr std::size_t kChecksumAt = 4;
constexpr std::uint32_t kShrunkTable = 0x800;

std::size_t covered(const Bytes& table) { return kHeader + brenik::le::load16(table.data() + 2); }

// The number (from 1, as the data file names entries) of the table's entry
// for `code`; 0 when it has none.
std::size_t entry_of(const Bytes& table, std::uint32_t code) {
    for (std::size_t at = kHeader, n = 1; at + kEntry <= covered(table); at += kEntry, ++n)
        if ((brenik::le::load32(table.data() + at) & 0xFFFF) == code) return n;
    return 0;
}

std::string entry_field(std::size_t n, const char* field) { return "Region " + std::to_string(n) + " " + field; }

// The adapter's own table as a data file with its reserved header word set
// to `marker`, so that a table tells which file was written over it.
brenik::testing::DataFile marked_file(std::uint16_t device_id, std::uint16_t marker) {
    brenik::testing::DataFile file = famhost::layout_table_file(serial_of(device_id));
    file.set("Reserved", marker);
    return file;
}

std::string write_marked(std::uint16_t device_id, std::uint16_t marker, const std::string& name = "layout.dat") {
    return marked_file(device_id, marker).write(scratch_path(name));
}

std::uint16_t reserved_word(SDMDevice* port) {
    const Bytes table = region_bytes(port, kTable);
    return table.size() >= kHeader ? brenik::le::load16(table.data() + kReservedAt) : 0;
}

// The cards whose table carries `marker`.
std::set<std::uint16_t> marked_cards(std::uint16_t marker) {
    std::set<std::uint16_t> out;
    for (const Card& c : kCards)
        if (c.device_id != 0x8044 && reserved_word(first_of(c.device_id)) == marker) out.insert(c.device_id);
    return out;
}

// The status, console and debug log of one command.
struct Outcome {
    std::uint32_t status = 0xFFFFFFFF;
    std::string printed;
    std::string logged;
};

Outcome run(const std::function<std::uint32_t()>& call) {
    Outcome o;
    const std::string before = logtest::file_text("/var/tmp/morix.log");
    o.printed = fvtest::printed([&] { brenik::testing::seconds_with_clock([&] { o.status = call(); }); });
    o.logged = logtest::file_text("/var/tmp/morix.log").substr(before.size());
    return o;
}

std::size_t count_of(const std::string& text, const std::string& piece) {
    std::size_t n = 0;
    for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
    return n;
}

std::string updating(SDMDevice* p) {
    return "Updating flash layout table of HBA instance " + hba_of(p) + " (" + model_of(p) + ")...\n";
}

std::string cannot_open(const std::string& file) { return "Unable to open file '" + file + "' for reading!"; }

using Writer = std::uint32_t (*)(SDMDevice*, const char*);

// ---- the writers ------------------------------------------------------------------------------

// Each writer on each chip type it serves: the table written as the file
// describes it, the last word of the header making the 16-bit words of
// header and entries sum to 0, once, with options 0. In a later process the
// region reads back as written and the FC library has loaded it: the
// table's own entry was shrunk, and the region is now that size.
TEST(FlashLayoutWriter, TableReadBackAndLoadedByALaterProcess) {
    struct Row {
        std::uint16_t device_id;
        Writer writer;
    };
    const Row rows[] = {
        {0x8021, UpdateK4XFlashLayoutTableFromDatFile},   {0x8031, UpdateWennaFlashLayoutTableFromDatFile},
        {0x2031, UpdateWennaFlashLayoutTableFromDatFile}, {0x2261, UpdateWennaFlashLayoutTableFromDatFile},
        {0x2281, UpdateWennaFlashLayoutTableFromDatFile},
    };
    const json host = layout_host();
    on_layout_host(host, [&] {
        for (const Row& r : rows) {
            SCOPED_TRACE(r.device_id);
            SDMDevice* p = first_of(r.device_id);
            ASSERT_EQ(CoreGetYDQType(p), card_of(r.device_id).chip);
            const Bytes before = region_bytes(p, kTable);
            ASSERT_EQ(half_word_sum(before, 0, covered(before)), 0u) << "the simulator's table";
            const std::size_t own = entry_of(before, kTable);
            ASSERT_NE(own, 0u) << "the table lists its own region";

            brenik::testing::DataFile file = marked_file(r.device_id, 0x5A00 | (r.device_id & 0xFF));
            file.set(entry_field(own, "size"), kShrunkTable);
            const std::string path = file.write(scratch_path("layout.dat"));
            sdregion::ex2().clear();
            const Outcome o = run([&] { return r.writer(p, path.c_str()); });
            EXPECT_EQ(o.status, 0u);
            EXPECT_EQ(o.printed, updating(p) + "Success\n");
            EXPECT_EQ(sdregion::ex2().reset_words(), std::vector<SD_UINT16>{0}) << "one write, options 0";

            Bytes expected = before;
            brenik::le::store16(expected.data() + kReservedAt, 0x5A00 | (r.device_id & 0xFF));
            brenik::le::store32(expected.data() + kHeader + (own - 1) * kEntry + 4, kShrunkTable);
            brenik::le::store16(expected.data() + kChecksumAt, 0);
            brenik::le::store16(expected.data() + kChecksumAt,
                                static_cast<std::uint16_t>(0u - half_word_sum(expected, 0, covered(expected))));
            EXPECT_EQ(region_bytes(p, kTable), expected) << "in this process the region keeps its size";
            write_bytes(scratch_path("expected-" + std::to_string(r.device_id) + ".bin"), expected);
        }
    });
    fvtest::in_later_process(host, [&] {
        for (const Row& r : rows) {
            SCOPED_TRACE(r.device_id);
            const Bytes expected = file_bytes(scratch_path("expected-" + std::to_string(r.device_id) + ".bin"));
            const Bytes table = region_bytes(first_of(r.device_id), kTable);
            ASSERT_EQ(table.size(), kShrunkTable) << "the library loaded the written table";
            EXPECT_TRUE(std::equal(table.begin(), table.end(), expected.begin()));
            EXPECT_EQ(half_word_sum(table, 0, covered(table)), 0u);
        }
    });
}

// What the writers refuse, each with its one message (in XML too) and
// nothing written.
TEST(FlashLayoutWriter, Refusals) {
    on_layout_host(layout_host(), [] {
        SDMDevice* k4x = first_of(0x8021);
        SDMDevice* wenna = first_of(0x8031);
        SDMDevice* drusa = first_of(0x8044);
        SDMDevice* virt = port(kVirtual);
        const std::string good = write_marked(0x8031, 0x1111, "good.dat");
        const std::string missing = scratch_path("missing.dat");
        const std::string empty = put_file("empty.dat", "");
        const std::string unsummed = famhost::layout_table_file(serial_of(0x8031))
                                         .replace("Table checksum", "[0-FFFFh] Table sum word = 0")
                                         .write(scratch_path("nosum.dat"));
        const std::string too_long =
            famhost::layout_table_file(serial_of(0x8031)).to(0x1000 + 16).write(scratch_path("long.dat"));
        const auto refusal = [&](const char* name, SDMDevice* d, const std::string& file, std::uint32_t status,
                                 const std::string& message, bool file_refused = false) {
            return Refusal{name, d, file, status, message, kTable, file_refused};
        };
        const auto port_text = [](const char* format, SDMDevice* d) {
            char text[256];
            std::snprintf(text, sizeof text, format, d->DeviceNumber, model_of(d).c_str());
            return std::string(text);
        };
        const char* other_chip = "Operation not supported or disabled with current HBA %u (%s)!";
        const std::string virtual_text = "Option is not available with virtual port HBA (" + wwpn_of(virt) + ")!";
        const std::vector<Refusal> k4x_cases = {
            refusal("no device", nullptr, good, 8, "Adapter not found!"),
            refusal("virtual port", virt, good, 286, virtual_text),
            refusal("Wenna port", wenna, good, 121, port_text(other_chip, wenna)),
            refusal("missing file", k4x, missing, 1, cannot_open(missing)),
            refusal("empty file", k4x, empty, 13, "Selected file (" + empty + ") appears to be corrupted!"),
        };
        const std::vector<Refusal> wenna_cases = {
            refusal("no device", nullptr, good, 8, "Adapter not found!"),
            refusal("virtual port", virt, good, 286, virtual_text),
            refusal("K4X port", k4x, good, 121, port_text(other_chip, k4x)),
            refusal("Drusa port", drusa, good, 121, port_text(other_chip, drusa)),
            refusal("missing file", wenna, missing, 1, cannot_open(missing)),
            refusal("no checksum field", wenna, unsummed, 15, "Selected file has invalid data (" + unsummed + ")!",
                    true),
            refusal("fields past the region", wenna, too_long, 15, "Selected file has invalid data (" + too_long + ")!",
                    true),
        };
        const auto call = [](Writer w) { return [w](const Refusal& c) { return w(c.device, c.file.c_str()); }; };
        expect_refusals(k4x_cases, call(UpdateK4XFlashLayoutTableFromDatFile), sdregion::ex2(), true);
        expect_refusals(wenna_cases, call(UpdateWennaFlashLayoutTableFromDatFile), sdregion::ex2(), true);
        EXPECT_NE(reserved_word(wenna), 0x1111);
    });
}

// A port the tool's adapter list does not support: 7, with the model as the
// driver gives it.
TEST(FlashLayoutWriter, UnsupportedAdapter) {
    fvtest::on_host(layout_host(), [] {
        SDMDevice* wenna = first_of(0x8031);
        const std::string file = write_marked(0x8031, 0x2222);
        std::uint32_t status = 0;
        const std::string printed =
            fvtest::printed([&] { status = UpdateWennaFlashLayoutTableFromDatFile(wenna, file.c_str()); });
        EXPECT_EQ(status, 7u);
        EXPECT_EQ(printed, "Operation is not supported with current HBA " + hba_of(wenna) + " (" +
                               morix::inventory::raw_model(*wenna) + ")!\n");
        EXPECT_NE(reserved_word(wenna), 0x2222);
    });
}

// The region queries' failures: each writer tells one of them ("Unable to
// retrieve firmware area data ..."), the Wenna writer the size query's, the
// K4X writer the read's; the other ends with its status alone (in XML a
// failed status record without text). No image: 115 with its text.
TEST(FlashLayoutWriter, RegionFailures) {
    struct Case {
        const char* name;
        Writer writer;
        std::uint16_t device_id;
        AfterQuery then;  // nothing: the size query's own read fails
        std::uint32_t status;
        bool told;
        bool needs_allocator = false;
    };
    const Case cases[] = {
        {"Wenna, size query", UpdateWennaFlashLayoutTableFromDatFile, 0x8031, AfterQuery::nothing, 36, true},
        {"K4X, size query", UpdateK4XFlashLayoutTableFromDatFile, 0x8021, AfterQuery::nothing, 36, false},
        {"Wenna, read", UpdateWennaFlashLayoutTableFromDatFile, 0x2031, AfterQuery::read_fails, 37, false},
        {"K4X, read", UpdateK4XFlashLayoutTableFromDatFile, 0x8021, AfterQuery::read_fails, 37, true},
        {"no memory for the image", UpdateWennaFlashLayoutTableFromDatFile, 0x2261, AfterQuery::no_memory, 115, false,
         true},
    };
    on_layout_host(layout_host(), [&] {
        for (const bool xml : {false, true}) {
            for (const Case& c : cases) {
                SCOPED_TRACE(std::string(c.name) + (xml ? " (XML)" : ""));
                if (c.needs_allocator && !FAILING_ALLOCATOR) continue;  // the sanitizer keeps its own allocator
                SDMDevice* p = first_of(c.device_id);
                const std::string file = write_marked(c.device_id, 0x3333);
                sdregion::ex2().clear();
                if (c.then == AfterQuery::nothing)
                    bksim::inject_region_status(serial_of(c.device_id), kTable, kCbReadFlash, kDriverFailed, kAlways);
                g_armed = {c.then, serial_of(c.device_id)};
                bXmlOutPut = xml ? 1 : 0;
                const Outcome o = run([&] { return c.writer(p, file.c_str()); });
                bXmlOutPut = 0;
                bksim::clear_injections();
                g_armed = {};
                failalloc::fail_size = 0;
                EXPECT_EQ(o.status, c.status);
                std::string text;
                if (c.status == 115)
                    text = "Unable to allocate memory!";
                else if (c.told)
                    text = "Unable to retrieve firmware area data of this HBA " + hba_of(p) + " (" + model_of(p) + ")!";
                if (xml)
                    EXPECT_NE(o.printed.find("    <Status> 1 </Status>\n    <ErrorMsg> " + text +
                                             " </ErrorMsg>\n    <Reboot> 0 </Reboot>\n</Brenik>"),
                              std::string::npos)
                        << o.printed;
                else
                    EXPECT_EQ(o.printed, text.empty() ? std::string() : text + "\n");
                EXPECT_TRUE(sdregion::ex2().reset_words().empty()) << "nothing written";
                EXPECT_NE(reserved_word(p), 0x3333);
            }
        }
    });
}

// The driver's answers to the write: kept from resetting, the K4X writer
// answers 201 and the Wenna writer 0, both "Success" (XML: the Wenna writer
// a success with the reboot flag, the K4X writer's 201 a failure record
// carrying "Success"); refused, 1805 naming the table and the driver's
// answer.
TEST(FlashLayoutWriter, WriteAnswers) {
    on_layout_host(layout_host(), [] {
        struct Row {
            std::uint16_t device_id;
            Writer writer;
            std::uint32_t reset_refused;
        };
        const Row rows[] = {{0x8021, UpdateK4XFlashLayoutTableFromDatFile, 201},
                            {0x2281, UpdateWennaFlashLayoutTableFromDatFile, 0}};
        for (const Row& r : rows) {
            SCOPED_TRACE(r.device_id);
            SDMDevice* p = first_of(r.device_id);
            std::string file = write_marked(r.device_id, 0x4444);

            sdregion::ex2().clear();
            sdregion::ex2().script({kNotActivated});
            Outcome o = run([&] { return r.writer(p, file.c_str()); });
            EXPECT_EQ(o.status, r.reset_refused);
            EXPECT_EQ(o.printed, updating(p) + "Success\n");
            EXPECT_EQ(reserved_word(p), 0x4444) << "written";

            file = write_marked(r.device_id, 0x4445);
            if (r.reset_refused == 0) {
                expect_reset_refused_in_xml(
                    sdregion::ex2(), [&] { return r.writer(p, file.c_str()); }, r.reset_refused);
            } else {
                sdregion::ex2().script({kNotActivated});
                std::uint32_t answer = 0;
                const std::string xml = printed_in_xml([&] { answer = r.writer(p, file.c_str()); });
                EXPECT_EQ(answer, r.reset_refused);
                EXPECT_NE(xml.find("    <Status> 1 </Status>\n    <ErrorMsg> Success </ErrorMsg>\n"
                                   "    <Reboot> 0 </Reboot>\n</Brenik>"),
                          std::string::npos)
                    << xml;
            }
            EXPECT_EQ(reserved_word(p), 0x4445);

            file = write_marked(r.device_id, 0x4446);
            sdregion::ex2().script({kDriverRefused});
            o = run([&] { return r.writer(p, file.c_str()); });
            EXPECT_EQ(o.status, FLASH_LAYOUT_TABLE_UPDATE_FAILED);
            EXPECT_EQ(o.printed,
                      updating(p) + write_failed_text("Flash Layout Table", hba_of(p), kDriverRefused) + "\n");
            EXPECT_EQ(reserved_word(p), 0x4445) << "not written";

            // The flash itself refusing the write.
            bksim::inject_region_status(serial_of(r.device_id), kTable, kCbWriteFlash, kDriverFailed, kAlways);
            o = run([&] { return r.writer(p, file.c_str()); });
            bksim::clear_injections();
            EXPECT_EQ(o.status, FLASH_LAYOUT_TABLE_UPDATE_FAILED);
            EXPECT_NE(o.printed.find("Unable to update Flash Layout Table of HBA " + hba_of(p) + ". Error 0x"),
                      std::string::npos)
                << o.printed;
            EXPECT_EQ(reserved_word(p), 0x4445) << "not written";
        }
    });
}

// ---- the port commands ---------------------------------------------------------------------

// The one-port dispatcher: the file first, then the port; types 3, 7, 8, 9
// go to the Wenna writer (once), 2 to the K4X writer, 6 to the Drusa
// command, which writes nothing; no port, a virtual port, a type no family
// takes or a port the family does not take: 1805.
TEST(FlashLayoutPort, DispatcherByHbaType) {
    on_layout_host(layout_host(), [] {
        const std::string missing = scratch_path("missing.dat");
        struct Case {
            const char* name;
            std::uint32_t host;
            std::uint16_t file_of;  // the card whose table the file holds; 0: missing file
            std::uint32_t hba_type;
            std::uint32_t status;
            std::optional<std::string> printed;  // none: the writer's own lines
            std::set<std::uint16_t> marked;
        };
        const Case cases[] = {
            {"missing file before the port", 0, 0, 3, 1, cannot_open(missing) + "\n", {}},
            {"missing file, unknown type", 3, 0, 4, 1, cannot_open(missing) + "\n", {}},
            {"no port", 0, 0x8031, 3, 1805, "Adapter not found!\n", {}},
            {"virtual port", kVirtual, 0x8031, 3, 1805, "Adapter not found!\n", {}},
            {"unknown type", 3, 0x8031, 4, 1805, "", {}},
            {"type 5", 3, 0x8031, 5, 1805, "", {}},
            {"Wenna type on a K4X port", 1, 0x8021, 3, 1805, "", {}},
            {"K4X type on a Wenna port", 3, 0x8031, 2, 1805, "", {}},
            {"type 3 on chip type 25", 9, 0x2261, 3, 1805, "", {}},
            {"type 7 on chip type 27", 13, 0x2281, 7, 1805, "", {}},
            {"type 9 on chip type 25", 9, 0x2261, 9, 1805, "", {}},
            {"Drusa", 17, 0x8031, 6, 1805, "", {}},
            {"K4X", 1, 0x8021, 2, 0, std::nullopt, {0x8021}},
            {"Wenna, chip type 21", 3, 0x8031, 3, 0, std::nullopt, {0x8031}},
            {"Wenna, chip type 24", 7, 0x2031, 3, 0, std::nullopt, {0x2031}},
            {"type 7, chip type 25", 9, 0x2261, 7, 0, std::nullopt, {0x2261}},
            {"type 8, chip type 25", 10, 0x2261, 8, 0, std::nullopt, {0x2261}},
            {"type 9, chip type 27", 13, 0x2281, 9, 0, std::nullopt, {0x2281}},
        };
        std::uint16_t marker = 0x6000;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            ++marker;
            const std::string file = c.file_of == 0 ? missing : write_marked(c.file_of, marker);
            sdregion::ex2().clear();
            const Outcome o = run(
                [&] { return FABWERKUpdateFlashLayOutTableFromFileToHBAPort(port(c.host), file.c_str(), c.hba_type); });
            EXPECT_EQ(o.status, c.status);
            if (c.printed) {
                EXPECT_EQ(o.printed, *c.printed);
            } else {
                EXPECT_EQ(o.printed, updating(port(c.host)) + "Success\n");
            }
            EXPECT_EQ(marked_cards(marker), c.marked);
            EXPECT_EQ(sdregion::ex2().reset_words().size(), c.marked.size()) << "written once";
            EXPECT_NE(o.logged.find("FABWERKUpdateFlashLayOutTableFromFileToHBAPort: returns " +
                                    std::to_string(c.status) + ".."),
                      std::string::npos)
                << o.logged;
        }
    });
}

// The family port commands take only their own pairs of HBA type and chip
// type; the Drusa command takes its port and writes nothing. None checks
// the file itself: the writer does.
TEST(FlashLayoutPort, FamilyCommandsTakeTheirOwnPairsOnly) {
    on_layout_host(layout_host(), [] {
        using Command = std::uint32_t (*)(SDMDevice*, const char*, std::uint32_t);
        const Command k4x = FABWERKUpdateFlashLayOutTableFromFileToK4XHBAPort;
        const Command wenna = FABWERKUpdateFlashLayOutTableFromFileToWennaHBAPort;
        const Command drusa = FABWERKUpdateFlashLayOutTableFromFileToDrusaHBAPort;
        const std::string missing = scratch_path("missing.dat");
        struct Case {
            const char* name;
            Command command;
            std::uint32_t host;
            std::uint16_t file_of;
            std::uint32_t hba_type;
            std::uint32_t status;
            std::optional<std::string> printed;
            std::set<std::uint16_t> marked;
        };
        const Case cases[] = {
            {"K4X command, Wenna port", k4x, 3, 0x8031, 2, 1805, "", {}},
            {"K4X command, type 3", k4x, 1, 0x8021, 3, 1805, "", {}},
            {"K4X command, no port", k4x, 0, 0x8021, 2, 1805, "Adapter not found!\n", {}},
            {"K4X command", k4x, 2, 0x8021, 2, 0, std::nullopt, {0x8021}},
            {"Wenna command, Drusa port", wenna, 17, 0x8031, 3, 1805, "", {}},
            {"Wenna command, type 8 on chip type 27", wenna, 13, 0x2281, 8, 1805, "", {}},
            {"Wenna command, virtual port", wenna, kVirtual, 0x8031, 3, 1805, "", {}},
            {"Wenna command, type 8", wenna, 11, 0x2261, 8, 0, std::nullopt, {0x2261}},
            {"Wenna command, missing file", wenna, 3, 0, 3, 1, cannot_open(missing) + "\n", {}},
            {"Drusa command, Wenna port", drusa, 3, 0x8031, 6, 1805, "", {}},
            {"Drusa command", drusa, 17, 0x8031, 6, 1805, "", {}},
            {"Drusa command, no port", drusa, 0, 0x8031, 6, 1805, "Adapter not found!\n", {}},
        };
        std::uint16_t marker = 0x6100;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            ++marker;
            const std::string file = c.file_of == 0 ? missing : write_marked(c.file_of, marker);
            const Outcome o = run([&] { return c.command(port(c.host), file.c_str(), c.hba_type); });
            EXPECT_EQ(o.status, c.status);
            if (c.printed) {
                EXPECT_EQ(o.printed, *c.printed);
            } else {
                EXPECT_EQ(o.printed, updating(port(c.host)) + "Success\n");
            }
            EXPECT_EQ(marked_cards(marker), c.marked);
        }
    });
}

// ---- the walks ---------------------------------------------------------------------------------

using Walk = std::uint32_t (*)(const char*, std::uint32_t, std::uint32_t);

// The walks by HBA type and filter, each adapter once through its chosen
// port: the all-adapter command hands types 2, 3 and 6 to the family walks
// and answers 360 for any other (7, 8 and 9 included); a Drusa port fails
// its walk; a family walk takes the types its port command takes.
TEST(FlashLayoutWalk, ByTypeAndFilter) {
    on_layout_host(layout_host(), [] {
        const Walk all = FABWERKUpdateFlashLayoutTableFromFileToAllHBAs;
        const Walk k4x = FABWERKUpdateFlashLayoutTableFromFileToAllK4XHBAs;
        const Walk wenna = FABWERKUpdateFlashLayoutTableFromFileToAllWennaHBAs;
        const Walk drusa = FABWERKUpdateFlashLayoutTableFromFileToAllDrusaHBAs;
        const std::string missing = scratch_path("missing.dat");
        struct Case {
            const char* name;
            Walk walk;
            std::uint32_t hba_type;
            std::uint32_t filter;
            bool file;
            std::uint32_t status;
            std::set<std::uint16_t> marked;
            std::optional<std::string> printed = std::nullopt;
        };
        const Case cases[] = {
            {"type 3", all, 3, 0xFFFF, true, 0, {0x8031, 0x2031}},
            {"type 3, filter", all, 3, kFilteredSsdid, true, 0, {0x8031}},
            {"type 3, filter no adapter has", all, 3, 0x7777, true, 0, {}, ""},
            {"type 2", all, 2, 0xFFFF, true, 0, {0x8021}},
            {"type 6", all, 6, 0xFFFF, true, 360, {}, ""},
            {"type 7", all, 7, 0xFFFF, true, 360, {}, ""},
            {"type 8", all, 8, 0xFFFF, true, 360, {}, ""},
            {"type 9", all, 9, 0xFFFF, true, 360, {}, ""},
            {"type 4", all, 4, 0xFFFF, true, 360, {}, ""},
            {"missing file", all, 3, 0xFFFF, false, 1, {}, cannot_open(missing) + "\n"},
            {"missing file, type 7", all, 7, 0xFFFF, false, 1, {}, cannot_open(missing) + "\n"},
            {"Wenna walk, type 7", wenna, 7, 0xFFFF, true, 0, {0x2261}},
            {"Wenna walk, type 8", wenna, 8, 0xFFFF, true, 0, {0x2261}},
            {"Wenna walk, type 9", wenna, 9, 0xFFFF, true, 0, {0x2281}},
            {"Wenna walk, type 2", wenna, 2, 0xFFFF, true, 0, {}, ""},
            {"Wenna walk, missing file", wenna, 3, 0xFFFF, false, 1, {}, cannot_open(missing) + "\n"},
            {"K4X walk, type 3", k4x, 3, 0xFFFF, true, 0, {}, ""},
            {"Drusa walk", drusa, 6, 0xFFFF, true, 360, {}, ""},
        };
        std::uint16_t marker = 0x7000;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            ++marker;
            // One file for every port: the 0x8031's table, marked.
            const std::string file = c.file ? write_marked(0x8031, marker) : missing;
            sdregion::ex2().clear();
            const Outcome o = run([&] { return c.walk(file.c_str(), c.hba_type, c.filter); });
            EXPECT_EQ(o.status, c.status);
            EXPECT_EQ(marked_cards(marker), c.marked);
            EXPECT_EQ(sdregion::ex2().reset_words().size(), c.marked.size()) << "each adapter once";
            if (c.printed) {
                EXPECT_EQ(o.printed, *c.printed);
            } else {
                EXPECT_EQ(count_of(o.printed, "Success\n"), c.marked.size()) << o.printed;
            }
            if (c.filter == kFilteredSsdid) {
                EXPECT_EQ(count_of(o.logged, "FABWERKUpdateFlashLayoutTableFromFileToAllWennaHBAs: Skipping HBA"),
                          card_of(0x2031).hosts.size())
                    << o.logged;
            }
        }
    });
}

// One failing port does not stop a walk: the others are written and the
// walk answers 360. Any status but 0 counts as a failed port, so a K4X
// table written without the adapter's reset (201) also makes it 360.
TEST(FlashLayoutWalk, FailingPortAndResetRefused) {
    on_layout_host(layout_host(), [] {
        std::string file = write_marked(0x8031, 0x7A01);
        bksim::inject_region_status(serial_of(0x2031), kTable, kCbWriteFlash, kDriverFailed, kAlways);
        Outcome o = run([&] { return FABWERKUpdateFlashLayoutTableFromFileToAllHBAs(file.c_str(), 3, 0xFFFF); });
        bksim::clear_injections();
        EXPECT_EQ(o.status, 360u);
        EXPECT_EQ(marked_cards(0x7A01), std::set<std::uint16_t>{0x8031});
        EXPECT_NE(o.printed.find("Unable to update Flash Layout Table of HBA "), std::string::npos) << o.printed;
        EXPECT_NE(o.logged.find("FABWERKUpdateFlashLayoutTableFromFileToAllWennaHBAs: returns 360\n"),
                  std::string::npos)
            << o.logged;

        file = write_marked(0x8021, 0x7A02);
        sdregion::ex2().clear();
        sdregion::ex2().script({kNotActivated});
        o = run([&] { return FABWERKUpdateFlashLayoutTableFromFileToAllHBAs(file.c_str(), 2, 0xFFFF); });
        EXPECT_EQ(o.status, 360u);
        EXPECT_EQ(marked_cards(0x7A02), std::set<std::uint16_t>{0x8021});
    });
}

TEST(FlashLayoutWalk, NoAdapterInTheSystem) {
    vhtest::on_view_host(bktest::host(json::array()), [] {
        const std::string file = put_file("layout.dat", "[0-FFFFh] Table version = 1\n");
        const std::string none = "No compatible HBA(s) found in current system !\n";
        const Walk walks[] = {FABWERKUpdateFlashLayoutTableFromFileToAllHBAs,
                              FABWERKUpdateFlashLayoutTableFromFileToAllWennaHBAs,
                              FABWERKUpdateFlashLayoutTableFromFileToAllK4XHBAs};
        for (const Walk walk : walks) {
            for (const std::uint32_t type : {2u, 3u, 7u}) {
                std::uint32_t status = 0;
                EXPECT_EQ(fvtest::printed([&] { status = walk(file.c_str(), type, 0xFFFF); }), none);
                EXPECT_EQ(status, 8u);
            }
        }
    });
}

}  // namespace
