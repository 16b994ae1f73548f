/*
 * Lists the names a 64-bit ELF shared object defines for others to link against. It reads the
 * whole file into memory, copies out the section headers, walks each dynamic symbol table with its
 * string table, and leaves out the names the linker adds. On failure the set is empty and error
 * says why; on success error is left untouched.
 */
#include "brenik/testing/elf_symbols.h"

#include <elf.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string_view>
#include <vector>

namespace brenik::testing {
namespace {

std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that does not open gives an empty string, which the caller's size check reports.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Names the static linker defines in every shared object; no header
// declares them.
bool linker_defined(const std::string& name) {
    static const std::set<std::string> names{"_init", "_fini", "_edata", "_end", "__bss_start"};
    return names.contains(name);
}

}  // namespace

std::set<std::string> exported_symbols(const std::string& path, std::string& error) {
    const std::string image = read_all(path);
    if (image.size() < sizeof(Elf64_Ehdr)) {
        error = "cannot read " + path;
        return {};
    }
    Elf64_Ehdr header;
    // Copied rather than cast, because the bytes in the string need not be aligned for the struct.
    std::memcpy(&header, image.data(), sizeof header);
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
        header.e_shentsize != sizeof(Elf64_Shdr) ||
        header.e_shoff + std::uint64_t{header.e_shnum} * sizeof(Elf64_Shdr) > image.size()) {
        error = path + " is not a 64-bit ELF object with section headers";
        return {};
    }
    std::vector<Elf64_Shdr> sections(header.e_shnum);
    std::memcpy(sections.data(), image.data() + header.e_shoff, sections.size() * sizeof(Elf64_Shdr));
    std::set<std::string> names;
    for (const Elf64_Shdr& section : sections) {
        // For a symbol table, sh_link is the index of the section that holds its names.
        if (section.sh_type != SHT_DYNSYM || section.sh_link >= sections.size()) continue;
        const Elf64_Shdr& strings = sections[section.sh_link];
        if (section.sh_offset + section.sh_size > image.size() || strings.sh_offset + strings.sh_size > image.size()) {
            error = path + ": symbol table outside the file";
            return {};
        }
        const std::string_view text(image.data() + strings.sh_offset, strings.sh_size);
        for (std::uint64_t at = 0; at + sizeof(Elf64_Sym) <= section.sh_size; at += sizeof(Elf64_Sym)) {
            Elf64_Sym symbol;
            std::memcpy(&symbol, image.data() + section.sh_offset + at, sizeof symbol);
            const unsigned binding = ELF64_ST_BIND(symbol.st_info);
            // Undefined symbols are imports, and local ones are not visible to other objects;
            // neither is an export. Name offset 0 means that the symbol has no name.
            if (symbol.st_shndx == SHN_UNDEF || symbol.st_name == 0 || symbol.st_name >= text.size() ||
                (binding != STB_GLOBAL && binding != STB_WEAK && binding != STB_GNU_UNIQUE))
                continue;
            // A name runs from its offset to the next NUL byte.
            const std::string_view rest = text.substr(symbol.st_name);
            const std::string name(rest.substr(0, rest.find('\0')));
            if (!linker_defined(name)) names.insert(name);
        }
    }
    // An object without a dynamic symbol table ends here as well.
    if (names.empty()) error = path + " has no defined dynamic symbols";
    return names;
}

}  // namespace brenik::testing
