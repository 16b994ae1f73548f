// The port-listing tool and the host tool over the simulated host, as a user
// runs them: what they list, the words they share, a link change seen by
// later processes until the host is reset, and hosts they cannot list.
#include "bk_test_host.h"

#include "brenik/files.h"
#include "brenik/paths.h"
#include "brenik/testing/child.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <sched.h>
#include <sstream>
#include <string>
#include <grp.h>
#include <sys/ipc.h>
#include <sys/mount.h>
#include <sys/sem.h>
#include <unistd.h>
#include <vector>

namespace {

using Env = brenik::testing::Environment;
using brenik::testing::run_program;

// Every tool process in these tests starts here. An empty `env` adds no settings, so the tool then
// meets the built-in host. The `prepare` callbacks passed in below return an empty string on
// success and otherwise the reason they failed.
brenik::testing::ChildResult run(std::vector<std::string> args, const Env& env = {},
                                 const std::function<std::string()>& prepare = {}) {
    return run_program(std::move(args), env, prepare);
}

brenik::testing::ChildResult bkports(const Env& env = {}) { return run({BKPORTS_PATH}, env); }

// Formats the eight bytes at `b` as the tools print a WWN: two lowercase hex digits per byte,
// zeros kept, so a byte of 1 becomes "01". The text takes 23 characters and a terminator, which
// fits the buffer.
std::string wwn_text(const SD_UINT8* b) {
    char text[32];
    std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x", b[0], b[1], b[2], b[3], b[4], b[5],
                  b[6], b[7]);
    return text;
}

// The lines of the tool's block for the port with this WWPN.
std::string block_of(const std::string& output, const std::string& wwpn) {
    // The label is matched with its exact padding, so a change in the tool's column layout makes
    // this return an empty string, just as a port that is not listed does.
    const auto at = output.find("WWPN:           " + wwpn);
    if (at == std::string::npos) return "";
    // The heading is found by searching backwards from the WWPN. This holds only while no other
    // text with "Port " in it stands between the heading and the WWPN line; "Port ID:" or "Port
    // state:" printed before the WWPN would cut the block short.
    const auto begin = output.rfind("Port ", at);
    // Only a "Port " at the very start of a line ends the block. The indented "  Port speed:" line
    // does not, because two spaces follow its newline. The last block has no heading after it and
    // runs to the end of the output.
    const auto end = output.find("\nPort ", at);
    return output.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

// The WWPNs bkports lists, in order.
std::vector<std::string> listed_wwpns(const std::string& output) {
    std::vector<std::string> out;
    constexpr std::string_view kLabel = "  WWPN:           ";
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);)
        if (line.starts_with(kLabel)) out.push_back(line.substr(kLabel.size()));
    return out;
}

// The rows of `bksim show` by WWPN: the cells cut at the header's column
// starts, so a row that is not aligned with the header reads wrong.
std::map<std::string, std::map<std::string, std::string>> show_rows(const std::string& output) {
    std::istringstream in(output);
    std::string header;
    std::getline(in, header);
    std::vector<std::pair<std::string, std::size_t>> columns;
    // Columns are split at two or more spaces, so a column name may itself hold a single space. A
    // header "WWPN  state" gives WWPN at 0 and state at 6. For the last name both searches return
    // npos: `std::min` turns the first into the header's length, and the second ends the loop.
    for (std::size_t at = 0; at < header.size();) {
        const std::size_t end = std::min(header.find("  ", at), header.size());
        columns.emplace_back(header.substr(at, end - at), at);
        at = header.find_first_not_of(' ', end);
    }
    std::map<std::string, std::map<std::string, std::string>> rows;
    for (std::string line; std::getline(in, line);) {
        std::map<std::string, std::string> cells;
        for (std::size_t c = 0; c < columns.size(); ++c) {
            const std::size_t start = columns[c].second;
            const std::size_t end = c + 1 < columns.size() ? columns[c + 1].second : std::string::npos;
            // `substr` throws when its start lies past the end of the string, so a row that stops
            // before this column gets an empty cell instead. The last column has npos as its end
            // and takes the rest of the line.
            std::string cell = start < line.size() ? line.substr(start, end - start) : "";
            // Strips the padding on the right. For a cell of spaces only, `find_last_not_of`
            // returns npos, and npos + 1 wraps to 0, so the whole cell is erased.
            cell.erase(cell.find_last_not_of(' ') + 1);
            cells[columns[c].first] = cell;
        }
        // Two rows with the same WWPN collapse into one, and so do rows cut wrongly so that their
        // WWPN cells agree. Callers therefore compare the number of rows with the number of ports
        // they described.
        rows[cells["WWPN"]] = cells;
    }
    return rows;
}

// Returns the resolved path, which is what the tools get in BRENIK_SIM_HOST and what their error
// lines begin with. The check is an EXPECT because an ASSERT cannot be used in a function that
// returns a value; after a failed write the test goes on.
std::string write_host(const std::string& name, const bktest::json& description) {
    const std::string path = brenik::paths::resolve("/tmp/" + name);
    EXPECT_TRUE(brenik::files::write_atomic(path, description.dump()));
    return path;
}

// A fresh, empty folder of the test's root, to run a tool with as its root.
std::string fresh_root(const std::string& name) {
    const std::string path = brenik::paths::resolve("/tmp/roots/" + name);
    EXPECT_TRUE(brenik::paths::make_dirs(path, true)) << path;
    return path;
}

// One adapter with a physical port and `ports` - 1 virtual ports on it.
bktest::json host_with_ports(std::uint32_t ports) {
    // With `ports` = 3 the list is phys_port(1), virt_port(2, 1), virt_port(3, 2). The physical
    // port comes first and all share one PCI function, so the library keeps every virtual port.
    // The count is right from 1 upwards: 0 would still give the physical port.
    bktest::json list = bktest::json::array({bktest::phys_port(1)});
    for (std::uint32_t n = 2; n <= ports; ++n) list.push_back(bktest::virt_port(n, n - 1));
    return bktest::host(
        bktest::json::array({bktest::adapter("BIG", 0x2422, bktest::json::array({bktest::function(1, 0, 0, list)}))}));
}

// Both tools, and the runs in `more`, exit 1 with exactly this one line on
// standard error and nothing on standard output.
void expect_one_line(const Env& env, const std::string& line, std::vector<std::vector<std::string>> more,
                     const std::function<std::string()>& prepare = {}) {
    // The link run names a port of the built-in host even when `env` describes another one. Since
    // the same line is expected from it, the tool has to report the unusable host before it looks
    // for the port.
    std::vector<std::vector<std::string>> runs = {
        {BKPORTS_PATH}, {BKSIM_PATH, "show"}, {BKSIM_PATH, "link", "21:00:00:1e:6b:61:04:12", "down"}};
    runs.insert(runs.end(), more.begin(), more.end());
    for (const auto& args : runs) {
        SCOPED_TRACE(::testing::PrintToString(args));
        const auto result = run(args, env, prepare);
        EXPECT_EQ(result.exit_code, 1);
        // The whole text is compared, not searched, so a second, vaguer message after the first
        // fails the test.
        EXPECT_EQ(result.stderr_text, line + "\n");
        EXPECT_EQ(result.stdout_text, "");
    }
}

// Link changes outlive the process that makes them, so each test starts from a reset host and
// leaves one behind. The reset in SetUp is asserted, which keeps a test body from running on state
// left by an earlier test; the one in TearDown is a best effort.
class Tools : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(run({BKSIM_PATH, "reset"}).exit_code, 0); }
    void TearDown() override { run({BKSIM_PATH, "reset"}); }
};

TEST_F(Tools, ListsTheBuiltInPortsWithTheQueryValues) {
    const auto result = bkports();
    ASSERT_EQ(result.exit_code, 0) << result.stderr_text;
    EXPECT_EQ(result.stderr_text, "");
    const bktest::OpenPorts ports;
    // Without this floor, an empty list would let the loop below pass without checking a single
    // port.
    ASSERT_GE(ports.size(), 3u);
    for (std::size_t i = 0; i < ports.size(); ++i) {
        SCOPED_TRACE(i);
        // The handle was given out in this process, while the listing comes from another one. They
        // can agree only because each load numbers the ports in the same order.
        const int h = ports[i];
        DEVICEPORTPROPERTY port{};
        DRIVERPROPERTY driver{};
        ASSERT_EQ(SDGetHbaDevicePortProperty(h, 0, &port), SD_ERR_NONE);
        ASSERT_EQ(SDGetHbaDeviceDriverProperty(h, &driver), SD_ERR_NONE);
        const std::string block = block_of(result.stdout_text, wwn_text(port.WWN));
        ASSERT_NE(block, "") << result.stdout_text;
        // Searching backwards from position 0 can match only at position 0, so this asks whether
        // the block begins with the heading, including the port's index and handle.
        EXPECT_EQ(block.rfind("Port " + std::to_string(i) + " (handle " + std::to_string(h) + ")", 0), 0u) << block;
        char port_id[16];
        std::snprintf(port_id, sizeof port_id, "%02x%02x%02x", port.PortID[0], port.PortID[1], port.PortID[2]);
        EXPECT_NE(block.find(std::string("Port ID:        ") + port_id), std::string::npos) << block;
        EXPECT_NE(block.find(std::string("Driver version: ") + driver.Version), std::string::npos) << block;
        DEVICENODEPROPERTY node{};
        CHIPPROPERTY chip{};
        // A port whose node query fails is held only to the heading, port ID and driver version
        // checked above. For the others the chip query must succeed as well.
        if (SDGetHbaDeviceNodeProperty(h, &node) != SD_ERR_NONE) continue;
        ASSERT_EQ(SDGetHbaDeviceChipProperty(h, &chip), SD_ERR_NONE);
        EXPECT_NE(block.find("WWNN:           " + wwn_text(node.WWN)), std::string::npos) << block;
        EXPECT_NE(block.find(std::string("Serial number:  ") + node.SerialNumber), std::string::npos) << block;
        EXPECT_NE(block.find(std::string("Model:          ") + node.Model), std::string::npos) << block;
        char pci[96];
        std::snprintf(pci, sizeof pci, "PCI ids:        %04x:%04x subsystem %04x:%04x", chip.VendorID, chip.DeviceID,
                      chip.SubVendorID, chip.SubSystemID);
        EXPECT_NE(block.find(pci), std::string::npos) << block;
        // `PciSlotNumber` packs the device number above the three bits of the function number:
        // 0x11 gives 0x11 >> 3 = 2 and 0x11 & 7 = 1, printed as "02.1".
        std::snprintf(pci, sizeof pci, "PCI address:    %04x:%02x:%02x.%x", chip.DomainNr, chip.PciBusNumber,
                      chip.PciSlotNumber >> 3, chip.PciSlotNumber & 7);
        EXPECT_NE(block.find(pci), std::string::npos) << block;
    }
}

TEST_F(Tools, LinkChangePersistsAcrossProcessesUntilReset) {
    const auto hosts = bksim::ports();
    ASSERT_FALSE(hosts.empty());
    const std::string wwpn = wwn_text(hosts.front().wwpn);

    // The port has to start online; otherwise the checks after the link change and after the reset
    // would prove nothing.
    EXPECT_NE(block_of(bkports().stdout_text, wwpn).find("Port state:     online (1)"), std::string::npos);
    const auto down = run({BKSIM_PATH, "link", wwpn, "down"});
    ASSERT_EQ(down.exit_code, 0) << down.stderr_text;
    // Two listings in turn show that the change is kept for later processes and is not used up or
    // undone by the first one that reads it.
    for (int process = 0; process < 2; ++process) {
        const auto listed = bkports();
        ASSERT_EQ(listed.exit_code, 0) << listed.stderr_text;
        EXPECT_NE(block_of(listed.stdout_text, wwpn).find("Port state:     link down (3)"), std::string::npos)
            << listed.stdout_text;
    }
    // Other ports keep their link.
    if (hosts.size() > 1) {
        const std::string other = wwn_text(hosts.back().wwpn);
        EXPECT_NE(block_of(bkports().stdout_text, other).find("Port state:     online (1)"), std::string::npos);
    }
    // Reset runs inside the test too, because its effect is part of what is tested: the port must
    // be back online for the next process.
    ASSERT_EQ(run({BKSIM_PATH, "reset"}).exit_code, 0);
    EXPECT_NE(block_of(bkports().stdout_text, wwpn).find("Port state:     online (1)"), std::string::npos);
}

// Both tools name a port's state alike, from what the driver reports now.
TEST_F(Tools, BothToolsNameThePortStatesAlike) {
    struct Case {
        std::uint32_t host_no;
        int driver_state;
        const char* name;
        int sd_state;
    };
    // Each case gives the port number, the state the driver reports, the word both tools print and
    // the number bkports puts after it. The two numberings differ: driver state 0 is SD state 1,
    // and driver states 1 and 5 both become offline, SD state 2.
    const std::vector<Case> cases = {
        {1, 0, "online", 1}, {2, 1, "offline", 2}, {3, 2, "link down", 3}, {4, 5, "offline", 2}};
    // Each port gets a PCI function of its own, numbered like the port. They are all physical
    // ports, so the library lists each of them and no state goes unchecked.
    bktest::json functions = bktest::json::array();
    for (const Case& c : cases)
        functions.push_back(
            bktest::function(0x41, 0, static_cast<int>(c.host_no),
                             bktest::json::array({bktest::phys_port(c.host_no, {{"port_state", c.driver_state}})})));
    const Env env = {
        {"BRENIK_SIM_HOST",
         write_host("states.json", bktest::host(bktest::json::array({bktest::adapter("ST", 0x2261, functions)})))}};
    // Runs both tools again on every call, so the second call sees what the link commands left.
    // The ASSERTs in it leave only this lambda; the test body carries on after them.
    const auto expect_states = [&](const std::vector<Case>& expected) {
        const auto listed = bkports(env);
        ASSERT_EQ(listed.exit_code, 0) << listed.stderr_text;
        const auto shown = run({BKSIM_PATH, "show"}, env);
        ASSERT_EQ(shown.exit_code, 0) << shown.stderr_text;
        const auto rows = show_rows(shown.stdout_text);
        for (const Case& c : expected) {
            const std::string wwpn = bktest::wwn(0x21, c.host_no);
            SCOPED_TRACE(wwpn);
            EXPECT_NE(block_of(listed.stdout_text, wwpn)
                          .find("Port state:     " + std::string(c.name) + " (" + std::to_string(c.sd_state) + ")"),
                      std::string::npos)
                << listed.stdout_text;
            ASSERT_TRUE(rows.contains(wwpn)) << shown.stdout_text;
            EXPECT_EQ(rows.at(wwpn).at("state"), c.name) << shown.stdout_text;
        }
    };
    // The described states are checked before any link command, because a link change hides them
    // from then on.
    expect_states(cases);
    // A link change replaces the described state; `bksim link` takes the
    // words of the states it brings a port into and says the word the tools
    // print.
    const std::vector<std::pair<std::uint32_t, std::string>> links = {
        {1, "offline"}, {2, "down"}, {3, "up"}, {4, "up"}};
    for (const auto& [host_no, word] : links) {
        const auto linked = run({BKSIM_PATH, "link", bktest::wwn(0x21, host_no), word}, env);
        ASSERT_EQ(linked.exit_code, 0) << linked.stderr_text;
        // The argument and the printed word differ for two of the three: "up" is reported as
        // "online" and "down" as "link down", while "offline" is the same in both.
        const std::string state = word == "up" ? "online" : word == "down" ? "link down" : word;
        EXPECT_EQ(linked.stdout_text, bktest::wwn(0x21, host_no) + " " + state + "\n");
    }
    // Every port has changed by now. Port 1 went from online to offline, port 2 from offline to
    // link down, and ports 3 and 4 came up, the latter from driver state 5.
    expect_states({{1, 1, "offline", 2}, {2, 2, "link down", 3}, {3, 0, "online", 1}, {4, 0, "online", 1}});
}

// Each port's current and supported speeds, in words, from the SD values:
// the built-in host's families, and a driver that reports the older codes
// (whose supported set the FC library converts), a port whose link is down
// (no speed) and a speed code no table holds.
TEST_F(Tools, ShowsThePortSpeedsInWords) {
    struct Case {
        std::string wwpn;
        const char* speed;
        const char* supported;
    };
    const auto expect_speeds = [](const Env& env, const std::vector<Case>& cases) {
        const auto listed = bkports(env);
        ASSERT_EQ(listed.exit_code, 0) << listed.stderr_text;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.wwpn);
            const std::string block = block_of(listed.stdout_text, c.wwpn);
            // The newlines on both sides make this a match of the whole line, so a speed followed
            // by anything more fails.
            EXPECT_NE(block.find(std::string("\n  Port speed:     ") + c.speed + "\n"), std::string::npos) << block;
            EXPECT_NE(block.find(std::string("\n  Supported:      ") + c.supported + "\n"), std::string::npos) << block;
        }
    };
    expect_speeds({}, {
                          {"21:00:00:1e:6b:61:04:12", "32 Gbit/s", "8, 16, 32 Gbit/s"},
                          {"21:01:00:1e:6b:61:04:12", "32 Gbit/s", "8, 16, 32 Gbit/s"},
                          {"21:00:00:1e:6b:61:04:13", "16 Gbit/s", "8, 16, 32 Gbit/s"},
                          {"21:00:00:1e:6b:25:00:77", "8 Gbit/s", "2, 4, 8 Gbit/s"},
                          {"21:00:00:1e:6b:80:31:50", "10 Gbit/s", "10 Gbit/s"},
                      });
    using bktest::json;
    // Port 2 has its link down and is expected to print code 0. Port 3 reports 0x99, which the
    // tool prints in decimal as 153. The supported speeds are the same for all three, whatever the
    // current speed is.
    const json ports = json::array({bktest::phys_port(1), bktest::phys_port(2, {{"port_state", 2}}),
                                    bktest::phys_port(3, {{"speed", "0x99"}})});
    const json adapters = json::array({bktest::adapter("OLD", 0x2281, json::array({bktest::function(1, 0, 0, ports)}))});
    const Env env = {
        {"BRENIK_SIM_HOST", write_host("old-codes.json", bktest::host(adapters, {{"version", "2.1.50.0"}}))}};
    expect_speeds(env, {
                           {bktest::wwn(0x21, 1), "64 Gbit/s", "16, 32, 64 Gbit/s"},
                           {bktest::wwn(0x21, 2), "unknown (code 0)", "16, 32, 64 Gbit/s"},
                           {bktest::wwn(0x21, 3), "unknown (code 153)", "16, 32, 64 Gbit/s"},
                       });
}

// `bksim show` marks exactly the ports the library leaves out of the list
// bkports shows: a virtual port is kept only behind a physical port listed
// earlier with the same PCI function, whichever adapter that port is on.
TEST_F(Tools, ShowMarksExactlyThePortsTheLibraryLeavesOut) {
    using bktest::function;
    using bktest::json;
    using bktest::phys_port;
    using bktest::virt_port;
    const json adapters = json::array({
        bktest::adapter(
            "A", 0x2261,
            json::array({function(0x41, 0, 0, json::array({phys_port(1), virt_port(2, 1), virt_port(3, 2)})),
                         function(0x41, 0, 1, json::array({virt_port(4, 1)})),
                         function(0x41, 0, 2, json::array({phys_port(5, {{"interface_type", 7}})}))})),
        // The same PCI address as adapter A's first function.
        bktest::adapter("B", 0x2532, json::array({function(0x41, 0, 0, json::array({virt_port(6, 1)}))})),
    });
    json description = bktest::host(adapters);
    description["enumeration"] = json::array();
    // The driver reports the ports in this order, not in that of the adapters. Port 3 comes before
    // physical port 1 and is left out, while port 2 comes after it and stays. Port 4 has no
    // physical port on its function 1. Port 6 is on adapter B but shares the address of port 1, so
    // it stays.
    for (const std::uint32_t n : {3u, 1u, 2u, 4u, 5u, 6u}) description["enumeration"].push_back(bktest::wwn(0x21, n));
    const Env env = {{"BRENIK_SIM_HOST", write_host("left-out.json", description)}};

    const auto listed = bkports(env);
    ASSERT_EQ(listed.exit_code, 0) << listed.stderr_text;
    const auto shown = run({BKSIM_PATH, "show"}, env);
    ASSERT_EQ(shown.exit_code, 0) << shown.stderr_text;
    const auto rows = show_rows(shown.stdout_text);
    // `bksim show` has a row for every described port, left out or not, which is what makes the
    // comparison with the shorter bkports list possible.
    ASSERT_EQ(rows.size(), 6u) << shown.stdout_text;

    const std::vector<std::string> kept = listed_wwpns(listed.stdout_text);
    EXPECT_EQ(kept, (std::vector<std::string>{bktest::wwn(0x21, 1), bktest::wwn(0x21, 2), bktest::wwn(0x21, 5),
                                              bktest::wwn(0x21, 6)}))
        << listed.stdout_text;
    for (const auto& [wwpn, cells] : rows) {
        SCOPED_TRACE(wwpn);
        const bool marked = !cells.at("note").empty();
        // Exactly one of the two must hold for each port: it carries a note or bkports lists it. A
        // port with both, or with neither, fails.
        EXPECT_NE(marked, std::find(kept.begin(), kept.end(), wwpn) != kept.end()) << shown.stdout_text;
    }
    EXPECT_EQ(rows.at(bktest::wwn(0x21, 3)).at("note"), "left out by the library: listed before its physical port");
    EXPECT_EQ(rows.at(bktest::wwn(0x21, 4)).at("note"),
              "left out by the library: no physical port on its PCI function");
}

// The description of the most ports the library loads is listed whole.
TEST_F(Tools, ListsTheMostPortsTheLibraryLoads) {
    // The limit is 4096, as the error line for one port more says. Together with that case this
    // pins the border from both sides.
    const std::string file = write_host("most.json", host_with_ports(bksim::kMaxFcPorts));
    const Env env = {{"BRENIK_SIM_HOST", file}};
    const auto listed = bkports(env);
    ASSERT_EQ(listed.exit_code, 0) << listed.stderr_text;
    EXPECT_EQ(listed.stderr_text, "");
    EXPECT_EQ(listed_wwpns(listed.stdout_text).size(), bksim::kMaxFcPorts);
    // Indexes count from 0 and handles from 1, so the last heading reads "Port 4095 (handle
    // 4096)".
    const std::string last =
        "Port " + std::to_string(bksim::kMaxFcPorts - 1) + " (handle " + std::to_string(bksim::kMaxFcPorts) + ")";
    EXPECT_NE(listed.stdout_text.find(last), std::string::npos);

    const auto shown = run({BKSIM_PATH, "show"}, env);
    ASSERT_EQ(shown.exit_code, 0) << shown.stderr_text;
    EXPECT_EQ(show_rows(shown.stdout_text).size(), bksim::kMaxFcPorts);
    const auto checked = run({BKSIM_PATH, "check", file});
    EXPECT_EQ(checked.exit_code, 0) << checked.stderr_text;
}

// A host the tools cannot list: each tool exits 1 with the one line that
// says why (the driver's own, not a vaguer one after it).
TEST_F(Tools, UnlistableHostExitsWithOneLineNamingTheCause) {
    // A regular file as the root means no folder can be made below it, and the system answers "Not
    // a directory".
    const std::string plain_file = brenik::paths::resolve("/tmp/plain-file");
    ASSERT_TRUE(brenik::files::write_atomic(plain_file, std::string_view("not a folder")));
    const std::string too_many = write_host("too-many.json", host_with_ports(bksim::kMaxFcPorts + 1));
    bktest::json nul_serial = host_with_ports(1);
    // The explicit length of 5 keeps the NUL and what follows it; without it the string would end
    // after "AB". Bytes count from 0, which is why the error line names byte 2.
    nul_serial["adapters"][0]["serial"] = std::string("AB\0CD", 5);
    const std::string nul_file = write_host("nul-serial.json", nul_serial);
    // Despite its name this is a folder, handed over where a description file is expected.
    const std::string folder = fresh_root("folder.json");

    struct Case {
        const char* name;
        std::string root;  // empty: a fresh one
        std::string host_file;
        std::string line;
    };
    const std::vector<Case> cases = {
        {"plain file as root", plain_file, "",
         "bksim: cannot create " + plain_file + "/var/lib/bksim: Not a directory"},
        {"too many ports", "", too_many, too_many + ": adapters: more than 4096 FC ports (4097 described)"},
        {"NUL in a serial", "", nul_file,
         nul_file + ": adapters[0].serial: must not hold control characters (byte 2 is 0x00)"},
        {"folder as description", "", folder, folder + ": file: is a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cases that do not test the root get an empty one of their own, so that the description
        // is the only thing wrong.
        Env env = {{"BRENIK_ROOT", c.root.empty() ? fresh_root(c.name) : c.root}};
        if (!c.host_file.empty()) env.emplace_back("BRENIK_SIM_HOST", c.host_file);
        // A description is checked alike; a root, reset refuses alike.
        const std::vector<std::string> more = c.host_file.empty()
                                                  ? std::vector<std::string>{BKSIM_PATH, "reset"}
                                                  : std::vector<std::string>{BKSIM_PATH, "check", c.host_file};
        expect_one_line(env, c.line, {more});
    }
}

// A root the driver cannot write in: a read-only mount refuses even root,
// which ignores mode bits. Each tool runs in a mount namespace of its own
// (a copy of the test's private one) where its root is mounted read-only.
TEST_F(Tools, ReadOnlyRootExitsWithOneLineNamingTheCause) {
    // Without a private namespace the mounts are not tried at all. On a developer's machine the
    // test is skipped, but under CI it fails, so the gap cannot go unnoticed there.
    if (!brenik::testing::in_test_namespace()) {
        if (std::getenv("CI") != nullptr) FAIL() << "no private mount namespace for a read-only mount";
        GTEST_SKIP() << "no private mount namespace for a read-only mount";
    }
    struct Case {
        const char* name;
        bool state_folder_exists;
        std::string problem;
    };
    // The two cases stop at different steps: with an empty root the state folder cannot be made,
    // and with the folder in place the write into it fails.
    const std::vector<Case> cases = {
        {"empty", false, "cannot create"},
        {"holding the state folder", true, "cannot write"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string root = fresh_root(c.name);
        if (c.state_folder_exists) {
            // The folder has to exist before the tools run, since each of them sees the root
            // read-only.
            ASSERT_TRUE(brenik::paths::make_dirs(root + "/var/lib/bksim", true));
        }
        const auto read_only = [&root]() -> std::string {
            if (::unshare(CLONE_NEWNS) != 0) return std::string("unshare: ") + std::strerror(errno);
            // Only a mount can be remounted, so the folder is first bound onto itself. The
            // read-only flag needs the second call because Linux ignores it on the call that makes
            // a bind mount. Both mounts live in the child's namespace and vanish with it, leaving
            // the folder writable for the test.
            if (::mount(root.c_str(), root.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
                ::mount(nullptr, root.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
                return std::string("read-only bind mount: ") + std::strerror(errno);
            return {};
        };
        expect_one_line({{"BRENIK_ROOT", root}},
                        "bksim: " + c.problem + " " + root + "/var/lib/bksim: Read-only file system",
                        {{BKSIM_PATH, "reset"}}, read_only);
    }
}

TEST_F(Tools, BrokenDescriptionSaysOnlyTheDescriptionError) {
    const std::string path = brenik::paths::resolve("/tmp/broken-host.json");
    ASSERT_TRUE(brenik::files::write_atomic(path, std::string_view("{ not json")));
    const auto result = bkports({{"BRENIK_SIM_HOST", path}});
    EXPECT_EQ(result.exit_code, 1);
    // Only the beginning is compared, because the JSON parser's own wording follows it. The count
    // of newlines below still holds the output to one line.
    EXPECT_TRUE(result.stderr_text.starts_with(path + ": document: not valid JSON: ")) << result.stderr_text;
    EXPECT_EQ(std::count(result.stderr_text.begin(), result.stderr_text.end(), '\n'), 1) << result.stderr_text;
}

TEST_F(Tools, HostWithoutPortsListsNothing) {
    const std::string path = brenik::paths::resolve("/tmp/empty-host.json");
    ASSERT_TRUE(brenik::files::write_atomic(path, bktest::host(bktest::json::array()).dump()));
    const auto result = bkports({{"BRENIK_SIM_HOST", path}});
    // A host without ports is a valid answer and not an error, so the exit status is 0 and the
    // message goes to standard output.
    EXPECT_EQ(result.exit_code, 0) << result.stderr_text;
    EXPECT_EQ(result.stdout_text, "No FC ports found.\n");
}

// `--help` says what the tool does, the environment it reads and what it
// writes, and touches no host (a root it cannot use does not matter); a wrong
// argument gets the usage and exit status 2.
TEST_F(Tools, HelpExplainsAndWrongArgumentsGetTheUsage) {
    // With this root any attempt to load the host would fail, so an exit status of 0 for `--help`
    // shows that the host is not touched.
    const std::string plain_file = brenik::paths::resolve("/tmp/not-a-root");
    ASSERT_TRUE(brenik::files::write_atomic(plain_file, std::string_view("x")));
    const Env env = {{"BRENIK_ROOT", plain_file}};
    struct Case {
        std::vector<std::string> args;
        int exit_code;
        std::vector<std::string> help_says;  // on standard output
        std::string usage;                   // standard error begins with it
    };
    const std::vector<std::string> environment = {"BRENIK_SIM_HOST", "BRENIK_ROOT", "/var/lib/bksim/"};
    std::vector<std::string> bkports_help = environment;
    bkports_help.insert(bkports_help.end(), {"usage: bkports [--help]", "/tmp/bknative_shared.dat", "0x3d4"});
    std::vector<std::string> bksim_help = environment;
    bksim_help.insert(bksim_help.end(), {"usage: bksim show", "link <wwpn> up", "(state \"link down\")", "check <file>"});
    // `--help` has to stand alone: with another word after it, it counts as a wrong argument.
    // "online" is refused as well, because `bksim link` takes "up" for that state, although the
    // tools print "online".
    const std::vector<Case> cases = {
        {{BKPORTS_PATH, "--help"}, 0, bkports_help, ""},
        {{BKSIM_PATH, "--help"}, 0, bksim_help, ""},
        {{BKPORTS_PATH, "--all"}, 2, {}, "usage: bkports [--help]\n"},
        {{BKPORTS_PATH, "--help", "more"}, 2, {}, "usage: bkports [--help]\n"},
        {{BKSIM_PATH, "--help", "more"}, 2, {}, "usage: bksim show\n"},
        {{BKSIM_PATH, "link", bktest::wwn(0x21, 1), "online"}, 2, {}, "usage: bksim show\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const auto result = run(c.args, env);
        EXPECT_EQ(result.exit_code, c.exit_code) << result.stderr_text;
        for (const std::string& text : c.help_says) EXPECT_NE(result.stdout_text.find(text), std::string::npos) << text;
        if (c.exit_code == 0) {
            EXPECT_EQ(result.stderr_text, "");
        } else {
            EXPECT_TRUE(result.stderr_text.starts_with(c.usage)) << result.stderr_text;
            EXPECT_EQ(result.stdout_text, "");
        }
    }
}

// The FC library takes its flash lock first at every load, and only a set of
// its own user's: a set of another user (a root run's, met by another user;
// one made under another uid, met by root) stops the listing with one line
// that names the lock, its key, the owner and what the system answered.
TEST_F(Tools, AnotherUsersLockIsNamedWithItsKeyAndOwner) {
    // The library's semaphore keys are fixed, so outside a private IPC namespace the test would
    // remove and replace a lock that other processes on the machine may be using.
    if (!brenik::testing::in_test_namespace()) {
        if (std::getenv("CI") != nullptr) FAIL() << "no private IPC namespace for the library's fixed keys";
        GTEST_SKIP() << "no private IPC namespace for the library's fixed keys";
    }
    constexpr key_t kFlashLock = 0x3d4;
    constexpr uid_t kOther = 4242;
    const std::string lock = "bkports: open failed: the FC library's flash lock (System V semaphore key 0x3d4) is ";
    struct Case {
        const char* name;
        uid_t owner;
        uid_t runs_as;
        std::string line;
    };
    // Root may read any set, so in the first case the library sees the owner and refuses it. In
    // the second case mode 0600 keeps uid 4242 from even asking for the set's status, so the line
    // ends with the system's answer.
    const std::vector<Case> cases = {
        {"made under another uid", kOther, 0, lock + "owned by uid 4242, mode 0600, not by this user (uid 0)"},
        {"a root run's, met by another user", 0, kOther,
         lock + "owned by uid 0, mode 0600: semctl IPC_STAT: Permission denied"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A set left by an earlier load or case would make the exclusive `semget` below fail.
        // Asking for 0 semaphores without IPC_CREAT only looks the key up.
        if (const int old = ::semget(kFlashLock, 0, 0); old >= 0) ::semctl(old, 0, IPC_RMID);
        const int id = ::semget(kFlashLock, 1, IPC_CREAT | IPC_EXCL | 0600);
        ASSERT_GE(id, 0) << std::strerror(errno);
        ASSERT_EQ(::semctl(id, 0, SETVAL, 1), 0);
        semid_ds info{};
        ASSERT_EQ(::semctl(id, 0, IPC_STAT, &info), 0);
        // IPC_SET writes the owner, group and mode together. Starting from what IPC_STAT returned
        // changes the owner alone and keeps mode 0600, which the expected lines name.
        info.sem_perm.uid = c.owner;
        if (::semctl(id, 0, IPC_SET, &info) != 0 || ::geteuid() != 0) {
            ::semctl(id, 0, IPC_RMID);
            if (std::getenv("CI") != nullptr) FAIL() << "no other uid here: " << std::strerror(errno);
            GTEST_SKIP() << "no other uid here";
        }
        const std::string root = fresh_root(c.name);
        // The tool must be able to write in its root as the user it runs as; otherwise it could
        // fail there and never reach the lock.
        ASSERT_EQ(::chown(root.c_str(), c.runs_as, c.runs_as), 0);
        const auto as_user = [&c]() -> std::string {
            // The user is changed last, because once uid 0 is given up the process may no longer
            // change its groups. A case that runs as root has nothing to change.
            if (c.runs_as != 0 && (::setgroups(0, nullptr) != 0 || ::setresgid(c.runs_as, c.runs_as, c.runs_as) != 0 ||
                                   ::setresuid(c.runs_as, c.runs_as, c.runs_as) != 0))
                return std::string("setresuid: ") + std::strerror(errno);
            return {};
        };
        const auto result = run({BKPORTS_PATH}, {{"BRENIK_ROOT", root}}, as_user);
        ::semctl(id, 0, IPC_RMID);
        EXPECT_EQ(result.exit_code, 1);
        EXPECT_EQ(result.stderr_text, c.line + "\n");
        EXPECT_EQ(result.stdout_text, "");
    }
}

}  // namespace
