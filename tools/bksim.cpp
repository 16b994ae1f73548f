// bksim: shows the simulated host's FC ports, changes a port's link state,
// resets the persisted state, and checks host description files.
#include "bksim/control.h"
#include "port_text.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace {

// Returned when a well-formed WWPN matches no port, and by main after a caught exception.
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

constexpr const char* kUsage =
    "usage: bksim show\n"
    "       bksim link <wwpn> up|offline|down\n"
    "       bksim reset\n"
    "       bksim check <description-file>\n"
    "       bksim --help\n";

constexpr const char* kHelp = R"(
Shows and changes the simulated host that stands in for the Brenik FC
driver, and checks host description files.

  show                  lists the host's FC ports in the driver's order:
                        host number, WWPN, interface type, PCI address,
                        state (the word bkports prints too) and a note on
                        each port the FC library leaves out of its list
  link <wwpn> up        brings the port online     (state "online")
  link <wwpn> offline   takes it offline           (state "offline")
  link <wwpn> down      takes its link down        (state "link down")
                        The change holds for every later process until a
                        reset or another change.
  reset                 returns the host's state to its description
  check <file>          validates a host description file: "<file>: ok",
                        or one line "<file>: <field>: <problem>"

Environment:
  BRENIK_SIM_HOST  the host description file (unset: the built-in host)
  BRENIK_ROOT      a folder that stands for "/" in every path the tool reads
                   or writes (unset: the system's own)

Writes, under BRENIK_ROOT when it is set: the host's state in
/var/lib/bksim/ (show, link and reset; check writes nothing).

Exit status: 0 done, 1 the host or the file cannot be used (one line says
why), 2 a wrong argument.
)";

int usage() {
    std::fputs(kUsage, stderr);
    return kExitUsage;
}

std::string wwn_text(const std::uint8_t (&wwn)[8]) {
    // Sixteen hex digits, seven colons and the terminator: 16 + 7 + 1 = 24, an exact fit.
    char text[24];
    std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x", wwn[0], wwn[1], wwn[2], wwn[3], wwn[4],
                  wwn[5], wwn[6], wwn[7]);
    return text;
}

// Reads the form wwn_text writes, with hex digits in either case, and gives nullopt for other
// text. A result holds exactly eight bytes, which link() relies on when it compares it with a
// port's WWPN.
std::optional<std::vector<std::uint8_t>> parse_wwn(std::string_view text) {
    // This test has to come first, because the loop indexes without checking: the last pair sits
    // at positions 21 and 22, just inside 23 characters.
    if (text.size() != 23) return std::nullopt;
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i < 8; ++i) {
        // The colon before pair i sits at i * 3 - 1, so at 2, 5 and on up to 20.
        if (i > 0 && text[i * 3 - 1] != ':') return std::nullopt;
        unsigned value = 0;
        for (const char c : text.substr(i * 3, 2)) {
            // The first digit moves up to make room for the second: "a5" goes 0x0a, 0xa0, then
            // 0xa5.
            value <<= 4;
            if (c >= '0' && c <= '9')
                value |= static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f')
                value |= static_cast<unsigned>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                value |= static_cast<unsigned>(c - 'A' + 10);
            else
                return std::nullopt;
        }
        out.push_back(static_cast<std::uint8_t>(value));
    }
    return out;
}

// A port's PCI function as record 20 gives it, the key on which the FC
// library pairs a virtual port with its physical port.
using PciKey = std::tuple<std::uint16_t, std::uint16_t, std::uint16_t, std::uint16_t>;

PciKey pci_key(const bksim::PortInfo& p) { return {p.pci_domain, p.pci_bus, p.pci_device, p.pci_function}; }

// Why the FC library's load leaves each port out of its list (empty when it
// keeps the port). The load takes the ports in the driver's enumeration
// order and hangs a virtual port on a physical port already in the list
// with the same PCI function; without one the virtual port is dropped.
std::vector<std::string> library_marks(const std::vector<bksim::PortInfo>& ports) {
    constexpr std::uint16_t kPhysical = 1;
    constexpr std::uint16_t kVirtual = 3;
    // Collected over the whole list before the walk below, whatever the order, so that a virtual
    // port listed too early can be told from one with no physical port at all.
    std::set<PciKey> physical;
    for (const bksim::PortInfo& p : ports)
        if (p.interface_type == kPhysical) physical.insert(pci_key(p));
    std::vector<std::string> marks(ports.size());
    // Grows with the walk and so holds just the physical ports met so far. With a virtual port at
    // index 0 and its physical port at index 1, the key is in `physical` but not yet here, and the
    // port is marked as listed too early.
    std::set<PciKey> listed;
    for (std::size_t i = 0; i < ports.size(); ++i) {
        const bksim::PortInfo& p = ports[i];
        if (p.interface_type == kPhysical) listed.insert(pci_key(p));
        // Ports whose type is neither 1 nor 3 also leave here, so they keep an empty mark.
        if (p.interface_type != kVirtual || listed.contains(pci_key(p))) continue;
        marks[i] = physical.contains(pci_key(p)) ? "left out by the library: listed before its physical port"
                                                 : "left out by the library: no physical port on its PCI function";
    }
    return marks;
}

// Prints rows as columns as wide as their widest cell, without trailing
// blanks.
void print_columns(const std::vector<std::vector<std::string>>& rows) {
    std::vector<std::size_t> widths;
    for (const auto& row : rows) {
        // Rows may differ in length: the list of widths grows to the longest row, and new columns
        // start at width 0.
        widths.resize(std::max(widths.size(), row.size()));
        for (std::size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], row[c].size());
    }
    for (const auto& row : rows) {
        std::string line;
        for (std::size_t c = 0; c < row.size(); ++c) {
            if (c > 0) line += "  ";
            line += row[c];
            if (c + 1 < row.size()) line.append(widths[c] - row[c].size(), ' ');
        }
        // An empty last cell leaves the padding and separator before it, which go here. For a line
        // of blanks, or an empty one, the search gives npos; adding 1 wraps to 0 and the whole
        // line is erased.
        line.erase(line.find_last_not_of(' ') + 1);
        std::puts(line.c_str());
    }
}

int show() {
    const auto ports = bksim::ports();
    const auto marks = library_marks(ports);
    // The headings are an ordinary first row, so they count towards the column widths too.
    std::vector<std::vector<std::string>> rows{{"host_no", "WWPN", "interface", "PCI", "state", "note"}};
    for (std::size_t i = 0; i < ports.size(); ++i) {
        const bksim::PortInfo& p = ports[i];
        // The driver's state has to pass through sd_port_state before it is named, as
        // port_state_name expects the SD value: driver 2 becomes SD 3, "link down". Marks and
        // ports share the index i.
        rows.push_back({std::to_string(p.host_no), wwn_text(p.wwpn), bktools::interface_text(p.interface_type),
                        bktools::pci_address(p.pci_domain, p.pci_bus, p.pci_device, p.pci_function),
                        std::string(bktools::port_state_name(bktools::sd_port_state(p.port_state))), marks[i]});
    }
    print_columns(rows);
    return 0;
}

// The state a `link` word brings a port into, or null for another word.
const bktools::PortStateRow* link_target(std::string_view word) {
    for (const bktools::PortStateRow& row : bktools::kPortStates)
        if (row.link_word == word) return &row;
    return nullptr;
}

int link(std::string_view wwpn_text, std::string_view word) {
    const auto wwpn = parse_wwn(wwpn_text);
    const bktools::PortStateRow* target = link_target(word);
    // Both words are judged before the ports are read, so a malformed WWPN exits with 2, while a
    // well-formed one that no port has exits with 1.
    if (!wwpn || target == nullptr) return usage();
    for (const bksim::PortInfo& p : bksim::ports()) {
        if (!std::equal(wwpn->begin(), wwpn->end(), p.wwpn)) continue;
        if (target->driver == 0) {
            // Up: the port follows its link again, whatever state was set.
            bksim::set_link(p.host_no, true);
        } else {
            // The table supplies the driver value: "offline" sets 1 and "down" sets 2.
            bksim::set_port_state(p.host_no, {.port_state = target->driver}, true);
        }
        // Prints the WWPN from the port rather than the typed text, so it comes out in lower case.
        // The name is a string_view and need not end in a terminator, hence the explicit length.
        std::printf("%s %.*s\n", wwn_text(p.wwpn).c_str(), static_cast<int>(target->name.size()),
                    target->name.data());
        return 0;
    }
    std::fprintf(stderr, "bksim: no port has WWPN %.*s\n", static_cast<int>(wwpn_text.size()), wwpn_text.data());
    return kExitFailure;
}

int check(const std::string& file) {
    // An exception from either call skips the "ok" line and reaches the handlers in main.
    bksim::validate_description(bksim::read_description_file(file), file);
    std::printf("%s: ok\n", file.c_str());
    return 0;
}

int run(const std::vector<std::string_view>& args) {
    if (args.empty()) return usage();
    const std::string_view command = args[0];
    if (command == "--help" && args.size() == 1) {
        // Help that was asked for goes to stdout with status 0; usage() writes to stderr and
        // returns 2.
        std::fputs(kUsage, stdout);
        std::fputs(kHelp, stdout);
        return 0;
    }
    if (command == "show" && args.size() == 1) return show();
    if (command == "link" && args.size() == 3) return link(args[1], args[2]);
    if (command == "reset" && args.size() == 1) {
        bksim::reset_state();
        std::puts("simulated host state reset");
        return 0;
    }
    if (command == "check" && args.size() == 2) return check(std::string(args[1]));
    return usage();
}

}  // namespace

int main(int argc, char** argv) {
    // These views point into argv, which lasts as long as the program, so nothing is copied.
    std::vector<std::string_view> args(argv + 1, argv + argc);
    try {
        return run(args);
    } catch (const bksim::DescriptionError& e) {
        // Handlers are tried in order, so this specific one comes first; its text is printed
        // without the "bksim:" prefix.
        std::fprintf(stderr, "%s\n", e.what());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bksim: %s\n", e.what());
    }
    // Both handlers fall through to this return.
    return kExitFailure;
}
