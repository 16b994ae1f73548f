// Firmware dumps over the simulated host: the dump the driver hands back in
// memory or leaves in its file appended to the user's file (twice, one
// after the other), the driver's own file left alone and the private copy
// deleted, an output file that cannot be opened or written whole, a size
// the file reader could never hold, and the one-port and adapter
// commands' texts and codes.
#include "morix/fwdump.h"

#include "morix/sdmdevice.h"

#include "utils_internal.h"

#include "../../diagnostics/tests/console_test_support.h"
#include "../../inventory/tests/view_host.h"
#include "bk_test_host.h"
#include "bksim/control.h"
#include "brenik/files.h"
#include "brenik/paths.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using bktest::json;
using vhtest::on_view_host;
using namespace consoletest;

// The journal is filtered by this callback number and the reported size is overridden through it,
// so the counts of dump requests below depend on it.
constexpr std::uint64_t kCbDump = 31;

// Host numbers do not repeat over the four adapters, because port(), dump_of() and the journal
// tell ports apart by the number alone. It also enters the byte pattern, so a dump taken from the
// wrong port differs at every byte.
constexpr std::uint32_t kMemoryPort = 1;  // adapter D1, port 1: a dump in memory
constexpr std::uint32_t kNoDumpPort = 2;  // adapter D1, port 2: no dump
constexpr std::uint32_t kVirtualPort = 3;  // a virtual port on port 1 (in the core list only)
constexpr std::uint32_t kFilePort = 4;    // adapter D2: the driver writes its file
constexpr std::uint32_t kChip15Port = 5;  // adapter D3 (0x8001)
constexpr std::uint32_t kChip17Port = 6;  // adapter D4 (0x8021): "mini" texts

// The pattern of dump_of() repeats after 65536 bytes, so this size runs through it four times and
// 37856 bytes into a fifth.
constexpr std::uint32_t kMemorySize = 300000;
constexpr std::uint32_t kFileSize = 4096;

// A port has a dump when its description carries "fw_dump". D1 has two functions so that one
// adapter owns a physical port with a dump, one without, and a virtual port, which the adapter
// command's tests need.
json dump_host() {
    const json memory_dump = {{"fw_dump", {{"size", kMemorySize}}}};
    json d1_ports = json::array({bktest::phys_port(kMemoryPort, memory_dump),
                                 bktest::virt_port(kVirtualPort, 1, {{"port_id", 0x010101}})});
    json d1 = bktest::adapter(
        "D1", 0x2261,
        json::array({bktest::function(0x41, 0, 0, d1_ports),
                     bktest::function(0x41, 0, 1, json::array({bktest::phys_port(kNoDumpPort)}))}),
        {{"model", "BK-D1"}});
    // The "mode" entry makes the driver leave the dump in its file; the descriptions without it
    // hand the dump back in memory.
    const json file_dump = {{"fw_dump", {{"size", kFileSize}, {"mode", "file"}}}};
    json d2 = bktest::adapter("D2", 0x2261,
                              json::array({bktest::function(0x42, 0, 0, json::array({bktest::phys_port(kFilePort, file_dump)}))}),
                              {{"model", "BK-D2"}});
    // This port does hold a dump, so the 121 expected for it comes from the chip type and not from
    // a missing dump.
    json d3 = bktest::adapter(
        "D3", 0x8001, json::array({bktest::function(0x43, 0, 0, json::array({bktest::phys_port(kChip15Port, memory_dump)}))}),
        {{"model", "BK-D3"}});
    json d4 = bktest::adapter(
        "D4", 0x8021, json::array({bktest::function(0x44, 0, 0, json::array({bktest::phys_port(kChip17Port, memory_dump)}))}),
        {{"model", "BK-D4"}});
    return bktest::host(json::array({d1, d2, d3, d4}));
}

SDMDevice& port(std::uint32_t host_no) { return vhtest::port(host_no); }

// The dump the simulated driver holds for a port.
std::string dump_of(std::uint32_t host_no, std::uint32_t size) {
    // This must give the same bytes as the simulated driver, or every content check fails. For
    // host 1, byte 0 is 0x01, byte 1 is 13 + 1 = 0x0E, and byte 256 is 0x01 ^ 1 = 0x00. The second
    // term makes neighbouring blocks of 256 bytes differ, so a lost or swapped block shows.
    std::string bytes(size, '\0');
    for (std::uint32_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((((i * 13u) + host_no) & 0xFFu) ^ ((i >> 8) & 0xFFu));
    return bytes;
}

std::string contents(const std::string& path) { return brenik::files::read_file(path).value_or("<none>"); }

// The private copies of the driver's dump file still in "/tmp".
std::size_t dump_copies() {
    // Counts by the name's beginning alone, so the rest of a copy's name does not matter. The
    // folder goes through resolve(), as the path in driver_file() does.
    std::size_t n = 0;
    for (const auto& entry : fs::directory_iterator(brenik::paths::resolve("/tmp")))
        if (entry.path().filename().string().starts_with("dumpFile")) ++n;
    return n;
}

std::string driver_file() { return brenik::paths::resolve("/var/core/fwdump.gz"); }

// The code starts at -1, which no test expects, so a command that never set it cannot pass for a
// success.
struct Said {
    int code = -1;
    std::string text;
};

// The code is assigned inside the captured call, so text and code come from one and the same run
// of the command.
Said port_dump(SDMDevice* device, std::uint32_t kind, const char* output) {
    Said said;
    said.text = console_text([&] { said.code = GetAdapterPortFirmwareDump(device, kind, output); }, vhtest::Sinks::print);
    return said;
}

// The text shows the library's own DeviceNumber and model, not the simulated host number, so both
// are read from the device record.
std::string saved_text(std::uint32_t host_no, const char* output) {
    const SDMDevice& d = port(host_no);
    char text[256];
    std::snprintf(text, sizeof text, "RISC firmware dump of HBA %u (%s) has been saved as %s\n", d.DeviceNumber,
                  d.DeviceNodeProperty.Model, output);
    return text;
}

// ---- Appending the dump -------------------------------------------------------------------

TEST(FirmwareDump, BothWaysAppendToTheUsersFile) {
    struct Case {
        const char* name;
        std::uint32_t host;
        std::uint32_t size;
    };
    // Each way gets a host and a folder of its own, so files left by the first case cannot satisfy
    // the checks of the second.
    for (const Case c : {Case{"in memory", kMemoryPort, kMemorySize}, Case{"the driver's file", kFilePort, kFileSize}}) {
        SCOPED_TRACE(c.name);
        on_view_host(dump_host(), [&] {
            const std::string dir = enter_fresh_folder("fw_dump");
            const std::string dump = dump_of(c.host, c.size);
            // One round could not tell appending from overwriting. After two, the file must hold
            // 600000 bytes for the memory port and 8192 for the file port.
            for (int round = 1; round <= 2; ++round) {
                SCOPED_TRACE(round);
                // The name is relative to the folder just entered, and the message must repeat it
                // as given, not as a full path.
                const Said said = port_dump(&port(c.host), 0, "dump.bin");
                EXPECT_EQ(said.code, 0);
                EXPECT_EQ(said.text, "Retrieving adapter firmware dump, please wait...\n" + saved_text(c.host, "dump.bin"));
            }
            // The second dump follows the first; nothing else is there.
            EXPECT_EQ(contents(dir + "/dump.bin"), dump + dump);
            EXPECT_EQ(folder_entries(dir), std::vector<std::string>{"dump.bin"});
            EXPECT_EQ(dump_copies(), 0u) << "the private copies are deleted";
            // Only this port's driver writes a file of its own. After two fetches it must still
            // hold exactly one dump, so it was neither removed nor appended to.
            if (c.host == kFilePort) {
                EXPECT_EQ(contents(driver_file()), dump) << "the driver's own file is left alone";
            }
        });
    }
}

// An output file that cannot be opened, or that does not take the whole
// dump, is a failure of its own; the driver's file is still left alone.
TEST(FirmwareDump, AnOutputFileNotWrittenIsAFailure) {
    struct Case {
        std::uint32_t host;
        const char* output;
    };
    // "missing/dump.bin" fails at opening because its folder does not exist. "/dev/full" opens,
    // but writing to it fails for lack of space. Both must end in the same code and message, for
    // either way of getting the dump.
    const Case cases[] = {
        {kMemoryPort, "missing/dump.bin"},
        {kMemoryPort, "/dev/full"},
        {kFilePort, "missing/dump.bin"},
        {kFilePort, "/dev/full"},
    };
    on_view_host(dump_host(), [&] {
        const std::string dir = enter_fresh_folder("fw_dump_fail");
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(c.host) + " " + c.output);
            const Said said = port_dump(&port(c.host), 0, c.output);
            EXPECT_EQ(said.code, 1000);
            EXPECT_NE(said.text.find(std::string("Unable to open file '") + c.output + "' for writing!\n"),
                      std::string::npos)
                << said.text;
            // The transfer function called directly gives the same 1000 that the command returns.
            // The count of copies after it therefore covers two failed transfers.
            EXPECT_EQ(GetAdapterFirmwareDump(&port(c.host), 0, c.output), 1000u);
            EXPECT_EQ(dump_copies(), 0u);
        }
        // The folder stays empty, so the missing directory was not created on the way either.
        EXPECT_TRUE(folder_entries(dir).empty());
        // By now the file port has been through four failed transfers, two for each output, and
        // its driver file must still be complete.
        EXPECT_EQ(contents(driver_file()), dump_of(kFilePort, kFileSize));
    });
}

// Success reports XML status 0, a failure 1, each as a whole report.
TEST(FirmwareDump, XmlStatusOfTheOnePortCommand) {
    on_view_host(dump_host(), [] {
        enter_fresh_folder("fw_dump_xml");
        // Declared before both captures and alive to the end of the block, so both commands report
        // in XML.
        const XmlOutput xml;
        const std::string saved = console_text([] { GetAdapterPortFirmwareDump(&port(kMemoryPort), 0, "x.bin"); });
        // rfind with position 0 matches at the very start only, so nothing may be printed ahead of
        // the XML declaration.
        EXPECT_EQ(saved.rfind("<?xml", 0), 0u) << saved;
        EXPECT_NE(saved.find("<Status> 0 </Status>"), std::string::npos) << saved;
        EXPECT_EQ(saved.find("please wait"), std::string::npos) << "console only";
        const std::string none = console_text([] { GetAdapterPortFirmwareDump(&port(kNoDumpPort), 0, "x.bin"); });
        EXPECT_NE(none.find("<Status> 1 </Status>"), std::string::npos) << none;
    });
}

// ---- The one-port command's texts and codes ---------------------------------------------------

TEST(FirmwareDump, OnePortOutcomes) {
    on_view_host(dump_host(), [] {
        enter_fresh_folder("fw_dump_codes");
        // Each row is one call of the command, with its return code, a part of its text and how
        // often the driver may be asked.
        struct Case {
            const char* name;
            SDMDevice* device;
            std::uint32_t kind;
            int code;
            std::string text;
            int calls;  // of the dump callback; -1: not counted (a fetch takes several)
        };
        SDMDevice& no_dump = port(kNoDumpPort);
        SDMDevice& chip15 = port(kChip15Port);
        SDMDevice& chip17 = port(kChip17Port);
        SDMDevice& memory = port(kMemoryPort);
        char text[256];
        std::vector<Case> cases;
        cases.push_back({"no device", nullptr, 0, 1000, "No compatible HBA(s) found in current system !\n", 0});
        // The virtual port is in the core list only, so its record comes from core_record(). Its
        // WWN is formatted from that record, not written out here.
        cases.push_back({"a virtual port", &vhtest::core_record(kVirtualPort), 0, 286,
                         "Ignored virtual HBA (" + std::string(morix::colon_wwn(vhtest::core_record(kVirtualPort).DevicePortProperty.WWN).data()) +
                             ")!\n",
                         0});
        // The one buffer serves several expected texts. push_back copies it into the row's
        // std::string before the next snprintf overwrites it.
        std::snprintf(text, sizeof text, "Operation is not supported with current HBA %u (BK-D3)!\n", chip15.DeviceNumber);
        cases.push_back({"chip type 15", &chip15, 0, 121, text, 0});
        std::snprintf(text, sizeof text, "No Risc FW dump available with adaptert port %u (instance %u - BK-D1).\n",
                      static_cast<unsigned>(no_dump.DeviceChipProperty.PortNumber), no_dump.DeviceNumber);
        // One call is expected, since the driver has to be asked before it is known that there is
        // no dump.
        cases.push_back({"no dump", &no_dump, 0, 1004, text, 1});
        std::snprintf(text, sizeof text, "RISC firmware dump is not supported with HBA %u (BK-D1)\n", memory.DeviceNumber);
        // The port has a dump, so 1005 is about the kind. The driver is still asked once before
        // the refusal.
        cases.push_back({"kind 3", &memory, 3, 1005, text, 1});
        std::snprintf(text, sizeof text, "Firmware mini dump of HBA %u (BK-D4) has been saved as d17.bin\n",
                      chip17.DeviceNumber);
        cases.push_back({"chip type 17", &chip17, 1, 0, text, -1});
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            Said said;
            const auto calls = bktest::journal_calls(kCbDump, [&] {
                // The name is compared as a std::string, because comparing two char pointers would
                // compare addresses. The successful row writes to its own file, which the last
                // check reads back.
                said = port_dump(c.device, c.kind, c.name == std::string("chip type 17") ? "d17.bin" : "out.bin");
            });
            EXPECT_EQ(said.code, c.code);
            EXPECT_NE(said.text.find(c.text), std::string::npos) << said.text;
            // The test for -1 comes before the cast, which would turn it into a huge unsigned
            // count.
            if (c.calls >= 0) {
                EXPECT_EQ(calls.size(), static_cast<std::size_t>(c.calls));
            }
        }
        EXPECT_EQ(contents("d17.bin"), dump_of(kChip17Port, kMemorySize));
    });
}

// A size the file reader could never hold is refused before any buffer of
// that size is taken.
TEST(FirmwareDump, AHugeReportedSizeIsOutOfMemory) {
    on_view_host(dump_host(), [] {
        const std::string dir = enter_fresh_folder("fw_dump_huge");
        // 0x7FFFFFFF is 2147483647, the largest signed 32-bit value. The override is set again
        // before the second transfer, so both see the huge size.
        bksim::override_field(kMemoryPort, kCbDump, "complete_length", 0x7FFFFFFF, 1);
        const Said said = port_dump(&port(kMemoryPort), 0, "huge.bin");
        EXPECT_EQ(said.code, 1002);
        EXPECT_NE(said.text.find("Out of memory\n"), std::string::npos) << said.text;
        // No output file may appear, not even an empty one.
        EXPECT_TRUE(folder_entries(dir).empty());
        bksim::override_field(kMemoryPort, kCbDump, "complete_length", 0x7FFFFFFF, 1);
        // The transfer itself returns 0x20000074 here, and the command above turns that into 1002,
        // whereas 1000 and 121 are the same from both.
        EXPECT_EQ(GetAdapterFirmwareDump(&port(kMemoryPort), 0, "huge.bin"), 0x20000074u);
    });
}

// Without a device the transfer returns 8, while the one-port command gives 1000. The chip type is
// refused before the dump callback is used, hence the empty journal.
TEST(FirmwareDump, TransferRefusals) {
    on_view_host(dump_host(), [] {
        EXPECT_EQ(GetAdapterFirmwareDump(nullptr, 0, "x.bin"), 8u);
        EXPECT_TRUE(bktest::journal_calls(kCbDump, [] {
                        EXPECT_EQ(GetAdapterFirmwareDump(&port(kChip15Port), 0, "x.bin"), 121u);
                    }).empty());
    });
}

// ---- The adapter command --------------------------------------------------------------------------

// Every physical port of the adapter into one file: the first port's dump
// saved, the second has none, the virtual port is skipped.
TEST(FirmwareDumpAll, EachPortOfTheAdapter) {
    on_view_host(dump_host(), [] {
        const std::string dir = enter_fresh_folder("fw_dump_all");
        int code = -1;
        std::string text;
        const auto calls = bktest::journal_calls(kCbDump, [&] {
            // The call starts from the adapter's second port, yet the first port's dump is
            // expected first: any port given stands for its whole adapter, and the order is the
            // adapter's.
            text = console_text([&] { code = GetAdapterFirmwareDumpAll(&port(kNoDumpPort), 0, "all.bin"); },
                                vhtest::Sinks::print);
        });
        // The first port's success does not hide that the second has no dump.
        EXPECT_EQ(code, 1004);
        const SDMDevice& second = port(kNoDumpPort);
        char none[160];
        std::snprintf(none, sizeof none, "Adapter port %u has no FC dump (instance %u - BK-D1).\n",
                      static_cast<unsigned>(second.DeviceChipProperty.PortNumber), second.DeviceNumber);
        // The whole text is compared: the waiting line comes once for the adapter, not once per
        // port, and the virtual port adds no line.
        EXPECT_EQ(text, "Retrieving adapter firmware dump, please wait...\n" + saved_text(kMemoryPort, "all.bin") + none);
        EXPECT_EQ(contents(dir + "/all.bin"), dump_of(kMemoryPort, kMemorySize));
        // The skipped virtual port must not even be asked for a dump.
        for (const auto& call : calls) EXPECT_NE(call.host_no, kVirtualPort);
    });
}

TEST(FirmwareDumpAll, RefusalsAndXml) {
    on_view_host(dump_host(), [] {
        enter_fresh_folder("fw_dump_all_xml");
        int code = -1;
        EXPECT_EQ(console_text([&] { code = GetAdapterFirmwareDumpAll(nullptr, 0, "a.bin"); }),
                  "No compatible HBA(s) found in current system !\n");
        EXPECT_EQ(code, 8);
        EXPECT_TRUE(bktest::journal_calls(kCbDump, [&] {
                        EXPECT_EQ(GetAdapterFirmwareDumpAll(&port(kChip15Port), 0, "a.bin"), 121);
                    }).empty());
        // Declared after the checks above, which expect plain console text.
        const XmlOutput xml;
        // Started from the first port this time, with the same 1004 as from the second.
        const std::string report = console_text([&] { code = GetAdapterFirmwareDumpAll(&port(kMemoryPort), 0, "a.bin"); });
        EXPECT_EQ(code, 1004);
        EXPECT_EQ(report.rfind("<?xml", 0), 0u) << report;
        // The first port adds status 0 and the second status 1, both inside one document with a
        // single XML declaration.
        EXPECT_EQ(occurrences(report, "<Status> 0 </Status>"), 1u) << report;
        EXPECT_EQ(occurrences(report, "<Status> 1 </Status>"), 1u) << report;
        EXPECT_EQ(occurrences(report, "<?xml"), 1u) << "one report";
    });
}

// The call returns 0 although it only prints that the function is not available, so callers cannot
// tell this from the code. No simulated host is needed, as the device is null.
TEST(FirmwareDump, ForcingADumpIsNotAvailable) {
    EXPECT_EQ(console_text([] { EXPECT_EQ(ForceAdapterFirmwareDump(nullptr), 0); }),
              "Selected functionality is not available with this version.\n");
}

}  // namespace
