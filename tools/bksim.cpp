// bksim: shows the simulated host's FC ports, changes a port's link state,
// resets the persisted state, and checks host description files.
#include "bksim/control.h"

#include <cstdio>
#include <exception>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

int usage() {
    std::fputs(
        "usage: bksim show\n"
        "       bksim link <wwpn> up|down\n"
        "       bksim reset\n"
        "       bksim check <description-file>\n",
        stderr);
    return kExitUsage;
}

std::string wwn_text(const std::uint8_t (&wwn)[8]) {
    char text[24];
    std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x", wwn[0], wwn[1], wwn[2], wwn[3],
                  wwn[4], wwn[5], wwn[6], wwn[7]);
    return text;
}

std::optional<std::vector<std::uint8_t>> parse_wwn(std::string_view text) {
    if (text.size() != 23) return std::nullopt;
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i < 8; ++i) {
        if (i > 0 && text[i * 3 - 1] != ':') return std::nullopt;
        unsigned value = 0;
        for (const char c : text.substr(i * 3, 2)) {
            value <<= 4;
            if (c >= '0' && c <= '9') value |= static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f') value |= static_cast<unsigned>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') value |= static_cast<unsigned>(c - 'A' + 10);
            else return std::nullopt;
        }
        out.push_back(static_cast<std::uint8_t>(value));
    }
    return out;
}

const char* interface_name(std::uint16_t type) {
    switch (type) {
        case 1: return "physical";
        case 3: return "virtual";
        default: return "other";
    }
}

int show() {
    const auto ports = bksim::ports();
    std::printf("%-8s %-23s %-14s %s\n", "host_no", "WWPN", "interface", "link");
    for (const bksim::PortInfo& p : ports) {
        const std::string type = std::to_string(p.interface_type) + " (" + interface_name(p.interface_type) + ")";
        std::printf("%-8llu %-23s %-14s %s\n", static_cast<unsigned long long>(p.host_no), wwn_text(p.wwpn).c_str(),
                    type.c_str(), p.link_up ? "up" : "down");
    }
    return 0;
}

int link(std::string_view wwpn_text, std::string_view state) {
    const auto wwpn = parse_wwn(wwpn_text);
    if (!wwpn || (state != "up" && state != "down")) return usage();
    for (const bksim::PortInfo& p : bksim::ports()) {
        if (!std::equal(wwpn->begin(), wwpn->end(), p.wwpn)) continue;
        bksim::set_link(p.host_no, state == "up");
        std::printf("%s link %s\n", wwn_text(p.wwpn).c_str(), state == "up" ? "up" : "down");
        return 0;
    }
    std::fprintf(stderr, "bksim: no port has WWPN %.*s\n", static_cast<int>(wwpn_text.size()), wwpn_text.data());
    return kExitFailure;
}

int check(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "%s: file: cannot be read\n", file.c_str());
        return kExitFailure;
    }
    std::ostringstream text;
    text << in.rdbuf();
    bksim::validate_description(text.str(), file);
    std::printf("%s: ok\n", file.c_str());
    return 0;
}

int run(const std::vector<std::string_view>& args) {
    if (args.empty()) return usage();
    const std::string_view command = args[0];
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
    std::vector<std::string_view> args(argv + 1, argv + argc);
    try {
        return run(args);
    } catch (const bksim::DescriptionError& e) {
        std::fprintf(stderr, "%s\n", e.what());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bksim: %s\n", e.what());
    }
    return kExitFailure;
}
