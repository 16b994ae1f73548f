// The bksim tool: showing the simulated host (aligned columns, the words of
// the port states, the ports the FC library leaves out), changing a link
// (seen by every later process until a reset), and checking description
// files.
#include "sim_test_util.h"

#include "brenik/files.h"
#include "brenik/paths.h"
#include "brenik/testing/child.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>

using namespace simtest;
using brenik::testing::ChildResult;
using brenik::testing::run_in_child;
using nlohmann::json;

namespace {

// Runs the real tool binary with the given arguments and hands back its exit code and output. The
// host file variable is set in the child function, just before the exec that passes it on, so it
// does not stay set for later calls; without a host file the tool keeps the environment the test
// has.
ChildResult bksim_tool(std::vector<std::string> args, const char* host_file = nullptr) {
    return run_in_child([&] {
        if (host_file != nullptr) ::setenv("BRENIK_SIM_HOST", host_file, 1);
        // execv wants pointers to mutable chars although it does not write through them, hence the
        // cast. The other pointers aim into args, which lives until the exec replaces the process.
        std::vector<char*> argv{const_cast<char*>(BKSIM_TOOL_PATH)};
        for (std::string& a : args) argv.push_back(a.data());
        // execv finds the end of the arguments by this null pointer.
        argv.push_back(nullptr);
        ::execv(BKSIM_TOOL_PATH, argv.data());
        // Reached only if execv fails. 127 is none of the codes the tests expect (0, 1 and 2), so
        // a tool that cannot be started fails them.
        return 127;
    });
}

// Gives the whole line around the first occurrence of needle, without its newline. With "a\nbc\n"
// and "c", the match is at 3, the newlines are at 1 and 4, and substr(2, 2) gives "bc". An absent
// needle gives an empty text, in which a further find has no match, so the callers' checks fail.
std::string line_with(const std::string& text, const std::string& needle) {
    const auto at = text.find(needle);
    if (at == std::string::npos) return {};
    const auto start = text.rfind('\n', at);
    const auto end = text.find('\n', at);
    // With no newline before the match the line starts at 0. With none after it, end is npos, and
    // substr cuts the huge count down to the rest of the text.
    return text.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1));
}

// Returns the resolved path, since the tool repeats the path it was given in its messages and the
// tests compare those whole.
std::string write_file(const std::string& name, const std::string& text) {
    const std::string path = brenik::paths::resolve("/tmp/" + name);
    // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that returns a
    // value.
    EXPECT_TRUE(brenik::files::write_atomic(path, text));
    return path;
}

// The table `bksim show` prints, cut at the header's column starts: a row
// not aligned with the header reads wrong.
struct Shown {
    // Cells are matched to columns by index: parse_show stores one cell per header column in every
    // row, with an empty text where a line is too short to reach the column.
    std::vector<std::string> columns;
    std::vector<std::vector<std::string>> rows;

    // An unknown column gives a marker text, so the comparison fails with a readable value. A row
    // out of range throws from at(), which is why the tests check the number of rows first.
    std::string cell(std::size_t row, std::string_view column) const {
        const auto at = std::find(columns.begin(), columns.end(), column);
        return at == columns.end() ? "(no column)" : rows.at(row).at(static_cast<std::size_t>(at - columns.begin()));
    }
};

// Takes the column starts from the header alone and cuts each later line at those offsets. It
// reports trailing blanks and cells that run into the next column as test failures, but still
// returns what it read.
Shown parse_show(const std::string& output) {
    Shown shown;
    std::istringstream in(output);
    std::string header;
    std::getline(in, header);
    std::vector<std::size_t> starts;
    // Two blanks or more end a column name, so a single blank may be part of it. "host_no  WWPN"
    // gives "host_no" from 0 and the next start at 9. After the last name, find_first_not_of
    // returns npos, which ends the loop.
    for (std::size_t at = 0; at < header.size();) {
        const std::size_t end = std::min(header.find("  ", at), header.size());
        shown.columns.push_back(header.substr(at, end - at));
        starts.push_back(at);
        at = header.find_first_not_of(' ', end);
    }
    for (std::string line; std::getline(in, line);) {
        // A row whose last cells are empty has to stop at its last visible character. For an empty
        // line npos + 1 wraps to 0, equal to its size, so it passes here and becomes a row of
        // empty cells.
        EXPECT_EQ(line.find_last_not_of(' ') + 1, line.size()) << "trailing blanks: " << line;
        std::vector<std::string> cells;
        for (std::size_t c = 0; c < starts.size(); ++c) {
            // The last column has no right edge and takes the rest of the line, so a long note is
            // read whole.
            const std::size_t end = c + 1 < starts.size() ? starts[c + 1] : std::string::npos;
            // The gap before the next column is blank: a longer cell would
            // have pushed the columns right.
            if (end != std::string::npos && end < line.size()) {
                EXPECT_EQ(line[end - 1], ' ') << line;
            }
            // The size check comes first because substr throws when its start lies beyond the end
            // of the line. For the last column the count stays huge and is cut to what is left.
            std::string cell = starts[c] < line.size() ? line.substr(starts[c], end - starts[c]) : "";
            // Removes the padding. In an all-blank cell nothing is found, npos + 1 wraps to 0 and
            // the whole cell is erased.
            cell.erase(cell.find_last_not_of(' ') + 1);
            cells.push_back(cell);
        }
        shown.rows.push_back(std::move(cells));
    }
    return shown;
}

// Two ports of the built-in host: the tests expect this one at host_no 5 and look for the second
// at host_no 4.
constexpr const char* kVirtualWwpn = "21:01:00:1e:6b:61:04:12";
constexpr const char* kSecondPortWwpn = "21:00:00:1e:6b:61:04:13";

// Link changes outlive the process that makes them, so each test ends with a reset. TearDown also
// runs after a failed ASSERT, which keeps a half-finished test from changing what the next one
// sees.
class Tool : public ::testing::Test {
protected:
    void TearDown() override { EXPECT_EQ(bksim_tool({"reset"}).exit_code, 0); }
};

// Compares the tool's table with what the library reports in this process, row by row and in the
// same order, then looks closely at one virtual port.
TEST_F(Tool, ShowListsThePortsOfTheBuiltInHost) {
    const ChildResult r = bksim_tool({"show"});
    ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
    const Shown shown = parse_show(r.stdout_text);
    EXPECT_EQ(shown.columns, (std::vector<std::string>{"host_no", "WWPN", "interface", "PCI", "state", "note"}));
    const auto ports = bksim::ports();
    // Fatal, because the loop below uses the indexes of ports to address rows.
    ASSERT_EQ(shown.rows.size(), ports.size());
    for (std::size_t i = 0; i < ports.size(); ++i)
        EXPECT_EQ(shown.cell(i, "host_no"), std::to_string(ports[i].host_no));
    // Index 1 is the WWPN column of the header expected above.
    const auto virt =
        std::find_if(shown.rows.begin(), shown.rows.end(), [](const auto& row) { return row.at(1) == kVirtualWwpn; });
    ASSERT_NE(virt, shown.rows.end()) << r.stdout_text;
    const auto row = static_cast<std::size_t>(virt - shown.rows.begin());
    EXPECT_EQ(shown.cell(row, "host_no"), "5");
    EXPECT_EQ(shown.cell(row, "interface"), "3 (virtual)");
    EXPECT_EQ(shown.cell(row, "PCI"), "0000:41:00.0");
    EXPECT_EQ(shown.cell(row, "state"), "online");
    EXPECT_EQ(shown.cell(row, "note"), "") << "the built-in host lists every port";
}

// Every call of the tool is a process of its own, so the change can only be seen by the second
// call if it is kept outside the first.
TEST_F(Tool, LinkChangePersistsAcrossProcessesUntilReset) {
    ChildResult r = bksim_tool({"link", kSecondPortWwpn, "down"});
    ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
    EXPECT_EQ(r.stdout_text, std::string(kSecondPortWwpn) + " link down\n");
    // The two blanks before the state belong to the gap between columns, so the match starts at a
    // cell and not in the middle of a longer text. If the port is not listed, line_with returns an
    // empty text and the check fails.
    EXPECT_NE(line_with(bksim_tool({"show"}).stdout_text, kSecondPortWwpn).find("  link down"), std::string::npos);
    // Stays false as well when no port has host_no 4, so a missing port is a failure too.
    bool seen_here = false;
    for (const bksim::PortInfo& p : bksim::ports())
        if (p.host_no == 4) seen_here = !p.link_up && p.port_state == 2;
    EXPECT_TRUE(seen_here) << "this process sees the change too";

    // Must succeed before the next check means anything: the port has to come back online because
    // of this reset and not the one in TearDown.
    ASSERT_EQ(bksim_tool({"reset"}).exit_code, 0);
    EXPECT_NE(line_with(bksim_tool({"show"}).stdout_text, kSecondPortWwpn).find("  online"), std::string::npos);
}

// The FC library keeps a virtual port only behind a physical port listed
// before it on the same PCI function; `show` marks the others, and keeps
// its columns aligned however wide the cells.
TEST_F(Tool, ShowMarksThePortsTheLibraryLeavesOutInAlignedColumns) {
    // Builds one port whose WWPN ends in n, so n = 2 gives 21:00:00:1e:6b:00:77:02; the WWNN is
    // the same text with "20" for its first two characters. host_no comes as text and is parsed as
    // JSON, because 18446744073709551615 does not fit an int parameter. Only virtual ports,
    // interface type 3, get a vp_id.
    const auto port = [](const std::string& host_no, int n, int interface_type) {
        char wwpn[32];
        std::snprintf(wwpn, sizeof wwpn, "21:00:00:1e:6b:00:77:%02x", n);
        json p = {{"host_no", json::parse(host_no)},
                  {"wwnn", std::string("20") + (wwpn + 2)},
                  {"wwpn", wwpn},
                  {"port_id", 0x010100 + n},
                  {"interface_type", interface_type}};
        if (interface_type == 3) p["vp_id"] = n;
        return p;
    };
    // The first function has one physical port and two virtual ones, the second a virtual port
    // alone, and the third a port that is neither. The bus with three hex digits and the host
    // numbers of up to 20 digits make cells wider than their headers.
    const json functions = json::array({
        {{"domain", "0x1234"},
         {"bus", "0x1ff"},
         {"device", 31},
         {"function", 7},
         {"ports", json::array({port("1", 1, 1), port("22", 2, 3), port("4444444444", 3, 3)})}},
        {{"bus", 2}, {"device", 0}, {"function", 0}, {"ports", json::array({port("18446744073709551615", 4, 3)})}},
        {{"bus", 3}, {"device", 0}, {"function", 0}, {"ports", json::array({port("333", 5, 65535)})}},
    });
    // The enumeration puts port 02 before port 01, its physical port, while port 03 comes after
    // it. That order alone decides why, of two virtual ports on the same function, one is left out
    // and the other kept.
    json description = {
        {"adapters",
         json::array({{{"serial", "WIDE"}, {"model", "M"}, {"device_id", "0x2261"}, {"functions", functions}}})},
        {"enumeration", json::array({"21:00:00:1e:6b:00:77:02", "21:00:00:1e:6b:00:77:01", "21:00:00:1e:6b:00:77:03",
                                     "21:00:00:1e:6b:00:77:04", "21:00:00:1e:6b:00:77:05"})}};
    const std::string file = write_file("wide.json", description.dump());

    // `show` takes the description from the environment and not as an argument.
    const ChildResult r = bksim_tool({"show"}, file.c_str());
    ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
    const Shown shown = parse_show(r.stdout_text);
    ASSERT_EQ(shown.rows.size(), 5u) << r.stdout_text;
    struct Row {
        const char* host_no;
        const char* interface;
        const char* pci;
        const char* note;
    };
    // Rows follow the enumeration and not the order within the functions, so 22 comes first.
    // Device 31 is shown in hex as 1f, and a function described without a domain is shown with
    // 0000.
    const Row expected[] = {
        {"22", "3 (virtual)", "1234:1ff:1f.7", "left out by the library: listed before its physical port"},
        {"1", "1 (physical)", "1234:1ff:1f.7", ""},
        {"4444444444", "3 (virtual)", "1234:1ff:1f.7", ""},
        {"18446744073709551615", "3 (virtual)", "0000:02:00.0",
         "left out by the library: no physical port on its PCI function"},
        {"333", "65535 (other)", "0000:03:00.0", ""},
    };
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(expected[i].host_no);
        EXPECT_EQ(shown.cell(i, "host_no"), expected[i].host_no) << r.stdout_text;
        EXPECT_EQ(shown.cell(i, "interface"), expected[i].interface) << r.stdout_text;
        EXPECT_EQ(shown.cell(i, "PCI"), expected[i].pci) << r.stdout_text;
        EXPECT_EQ(shown.cell(i, "state"), "online") << r.stdout_text;
        EXPECT_EQ(shown.cell(i, "note"), expected[i].note) << r.stdout_text;
    }
}

// `check` names what keeps a description from loading, in one line, and
// the driver says the same when BRENIK_SIM_HOST names that file; `check`
// also refuses texts that would not reach the FC library's callers whole.
TEST_F(Tool, CheckAndShowSayWhyADescriptionCannotLoad) {
    // The unchanged fixture has to pass, which shows that each refusal below comes from the one
    // text replaced.
    const std::string good = write_file("good.json", std::string(kFixture));
    // Replaces the first occurrence in a fresh copy of the fixture. If the text is not there, find
    // gives npos and replace throws, so a changed fixture cannot turn a case into a test of the
    // good description.
    const auto with = [](std::string_view find, std::string_view replace) {
        std::string text(kFixture);
        text.replace(text.find(find), find.size(), replace);
        return text;
    };
    // The fixture's four ports and virtual ports on its port 11 up to one
    // more than the library loads.
    json too_many = json::parse(kFixture);
    // A reference into too_many, so the ports pushed below become part of the document that is
    // dumped later.
    json& ports = too_many["adapters"][0]["functions"][1]["ports"];
    // With a limit of 4096, n runs from 1 to 4093, and 4 + 4093 makes 4097 ports. Splitting n over
    // the last two bytes keeps the WWPNs distinct: 4093 is 0xffd and ends in 0f:fd. A repeated one
    // would bring up the duplicate error instead.
    for (std::uint32_t n = 1; 4 + n <= bksim::kMaxFcPorts + 1; ++n) {
        char wwpn[32];
        std::snprintf(wwpn, sizeof wwpn, "21:02:00:1e:6b:00:%02x:%02x", n >> 8, n & 0xff);
        ports.push_back({{"host_no", 1000 + n},
                         {"wwnn", wwpn},
                         {"wwpn", wwpn},
                         {"port_id", 0x0b0b0c},
                         {"interface_type", 3},
                         {"vp_id", n}});
    }
    const std::string folder = brenik::paths::resolve("/tmp/folder.json");
    // Only the first byte is NUL, and the expected message names offset 0.
    std::string binary(1024, '\x7f');
    binary[0] = '\0';
    // The fixture with one of its texts replaced by n bytes.
    const auto too_long = [&with](std::string_view text, std::size_t n) {
        // The text to replace includes its JSON quotes, so new ones are put around the n bytes.
        // Lengths of 32 and 64 are one byte over the limits of 31 and 63.
        return with(text, "\"" + std::string(n, 'X') + "\"");
    };
    // The folder has to exist under the name of a description file, or its case would report a
    // missing file.
    ASSERT_TRUE(brenik::paths::make_dirs(folder, true));
    const std::string missing = brenik::paths::resolve("/tmp/missing.json");

    struct Case {
        std::string name;
        std::string file;
        std::string error;  // after "<file>: "
        // Only `check` refuses it: the driver reports the text whole, the FC
        // library would cut it.
        bool driver_loads = false;
    };
    const Case cases[] = {
        {"duplicate WWPN",
         write_file("dup.json", with(R"("wwpn": "21:00:00:1e:6b:00:00:0b")", R"("wwpn": "21:00:00:1e:6b:00:00:0a")")),
         "adapters[0].functions[1].ports[0].wwpn: duplicate WWPN (also adapters[0].functions[0].ports[0])"},
        {"4097 ports", write_file("4097.json", too_many.dump()), "adapters: more than 4096 FC ports (4097 described)"},
        {"NUL in a serial", write_file("nul.json", with(R"("SER-A")", R"("AB\u0000CD")")),
         "adapters[0].serial: must not hold control characters (byte 2 is 0x00)"},
        {"unit separator in a model", write_file("us.json", with(R"("MODEL-A")", R"("MODEL\u001f")")),
         "adapters[0].model: must not hold control characters (byte 5 is 0x1f)"},
        {"tab in a LUN vendor",
         write_file("tab.json", with(R"("lun_count": 8 },)", R"("luns": [{"lun": 0, "vendor": "A\tB"}] },)")),
         "adapters[0].functions[0].ports[0].remote_ports[0].luns[0].vendor: must not hold control characters (byte 1 "
         "is "
         "0x09)"},
        {"DEL in the driver version", write_file("del.json", with(R"("3.1.17.0")", R"("3.1.17.0\u007f")")),
         "driver.version: must not hold control characters (byte 8 is 0x7f)"},
        {"a virtual port on a family that runs none",
         write_file("vport.json", with(R"("device_id": "0x2281")", R"("device_id": "0x5432")")),
         "adapters[0].functions[0].ports[1].interface_type: a virtual port on device id 0x5432, whose family runs no "
         "virtual ports"},
        {"a binary file", write_file("binary.json", binary), "document: not a text file (NUL byte at offset 0)"},
        {"a model the node property would cut", write_file("model.json", too_long(R"("MODEL-A")", 60)),
         "adapters[0].model: must be at most 31 bytes long: the FC library's node property holds 32 bytes of it "
         "(Model)",
         true},
        {"a serial number the node property would cut", write_file("serial.json", too_long(R"("SER-A")", 32)),
         "adapters[0].serial: must be at most 31 bytes long: the FC library's node property holds 32 bytes of it "
         "(SerialNumber)",
         true},
        {"a manufacturer the SNIA attributes would cut",
         write_file("manufacturer.json", too_long(R"("MAKER-A")", 64)),
         "adapters[0].manufacturer: must be at most 63 bytes long: the FC library's SNIA adapter attributes hold 64 "
         "bytes of it (Manufacturer)",
         true},
        {"a driver version the driver property would cut",
         write_file("driver.json", too_long(R"("3.1.17.0")", 32)),
         "driver.version: must be at most 31 bytes long: the FC library's node and driver properties hold 32 bytes "
         "of it (DriverVersion, Version)",
         true},
        {"a folder", folder, "file: is a directory"},
        {"a missing file", missing, "file: cannot read: No such file or directory"},
        {"a path through a file", good + "/host.json", "file: cannot read: Not a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Compared with the whole of stderr, so a second line or a missing file name fails the
        // case.
        const std::string line = c.file + ": " + c.error + "\n";
        ChildResult r = bksim_tool({"check", c.file});
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.stderr_text, line);
        r = bksim_tool({"show"}, c.file.c_str());
        // For texts that are only too long, the driver still loads the file and `show` succeeds,
        // so the error checks below do not apply.
        if (c.driver_loads) {
            EXPECT_EQ(r.exit_code, 0) << r.stderr_text;
            continue;
        }
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.stderr_text, line);
        // The description is refused before any part of the table, even its header, is printed.
        EXPECT_EQ(r.stdout_text, "");
    }

    ChildResult r = bksim_tool({"check", good});
    EXPECT_EQ(r.exit_code, 0) << r.stderr_text;
    EXPECT_EQ(r.stdout_text, good + ": ok\n");
    // Texts beyond ASCII are no control characters.
    const std::string accented = write_file("accented.json", with(R"("SER-A")", R"("S\u00e9R-A")"));
    // The accented letter is stored in UTF-8 as 0xC3 0xA9. A check that took bytes from 0x80 up
    // for negative chars would wrongly count them as below 0x20.
    r = bksim_tool({"check", accented});
    EXPECT_EQ(r.exit_code, 0) << r.stderr_text;
}

// Separates the two kinds of failure: a command line the tool cannot read gives exit code 2 and
// the usage text, while a well-formed request that cannot be met gives 1 and a single message.
TEST_F(Tool, ArgumentErrorsShowUsage) {
    // The empty list calls the tool with no command at all, and the WWPN in the sixth case has
    // seven bytes instead of eight.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"bogus"},
        {"show", "extra"},
        {"link", kSecondPortWwpn},
        {"link", kSecondPortWwpn, "sideways"},
        {"link", "21:00:00:1e:6b:61:04", "up"},
        {"check"},
    };
    for (const auto& args : cases) {
        const ChildResult r = bksim_tool(args);
        EXPECT_EQ(r.exit_code, 2) << ::testing::PrintToString(args);
        EXPECT_NE(r.stderr_text.find("usage: bksim"), std::string::npos) << ::testing::PrintToString(args);
    }
    // This WWPN has all eight bytes but belongs to no port, so the tool names it and leaves out
    // the usage.
    const ChildResult unknown = bksim_tool({"link", "21:00:00:00:00:00:00:99", "up"});
    EXPECT_EQ(unknown.exit_code, 1);
    EXPECT_EQ(unknown.stderr_text, "bksim: no port has WWPN 21:00:00:00:00:00:00:99\n");
}

}  // namespace
