// Writes the help file "fc_contents.dat" from the usage screens' texts: per
// screen its title and command forms, so that the help file and the screens
// never differ. Run by the build: make_help_file <output file>.
#include "usagetexts.h"

#include <cstdio>
#include <fstream>
#include <string_view>

namespace {

using morix::cli::usage::Screen;
using morix::cli::usage::Section;

void write_lines(std::ofstream& out, const char* text) {
    if (text == nullptr) return;
    for (std::string_view rest(text); !rest.empty();) {
        const std::size_t end = rest.find('\n');
        out << rest.substr(0, end) << '\n';
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
}

void write_screen(std::ofstream& out, const char* title, const char* forms) {
    out << '\n' << title << '\n';
    write_lines(out, forms);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_help_file <output file>\n");
        return 2;
    }
    std::ofstream out(argv[1], std::ios::trunc);
    out << "Command line help: the commands and their forms.\n"
           "Give a command with -h (for example \"trelwin -vp -h\") for its options and notes.\n";
    for (const Screen* screen : morix::cli::usage::kScreens) write_screen(out, screen->title, screen->forms);
    write_screen(out, morix::cli::usage::kQosTitle, nullptr);
    for (const Section& section : morix::cli::usage::kQosSections) write_lines(out, section.forms);
    write_screen(out, "Further FCoE Engine Commands", nullptr);
    for (const Section& section : morix::cli::usage::kOrvelExtendedSections) write_lines(out, section.forms);
    out.close();
    return out ? 0 : 1;
}
