// What the shared library exports is exactly what its public headers mark:
// every MORIX_EXPORT declaration is a defined dynamic symbol of the built
// libmorix.so, every defined dynamic symbol is a marked declaration, and no
// C++ (mangled) name leaves the library. The symbols come from the library's
// own ELF dynamic symbol table; the marks from the header texts.
#include "brenik/testing/elf_symbols.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

std::string read_all(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The header text without comments, string literals and preprocessor lines
// (the mark's own #define among them), keeping the rest as written.
std::string declarations_only(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    bool line_start = true;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (text.compare(i, 2, "/*") == 0) {
            const std::size_t end = text.find("*/", i + 2);
            i = end == std::string::npos ? text.size() : end + 1;
            out += ' ';
            continue;
        }
        if (text.compare(i, 2, "//") == 0 || (line_start && c == '#')) {
            // A preprocessor line may go on past an escaped line end.
            while (i < text.size() && text[i] != '\n') {
                if (c == '#' && text[i] == '\\' && i + 1 < text.size()) ++i;
                ++i;
            }
            out += '\n';
            line_start = true;
            continue;
        }
        if (c == '"') {
            std::size_t j = i + 1;
            while (j < text.size() && text[j] != '"') j += text[j] == '\\' ? 2 : 1;
            i = j;
            out += ' ';
            line_start = false;
            continue;
        }
        out += c;
        if (c == '\n')
            line_start = true;
        else if (!std::isspace(static_cast<unsigned char>(c)))
            line_start = false;
    }
    return out;
}

bool identifier_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// The identifier that ends just before `end` (spaces skipped).
std::string identifier_before(const std::string& text, std::size_t end) {
    while (end > 0 && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
    std::size_t begin = end;
    while (begin > 0 && identifier_char(text[begin - 1])) --begin;
    return text.substr(begin, end - begin);
}

// The name each MORIX_EXPORT declaration declares: the function's name before
// its parameter list, or the object's before its bounds, initialiser or ';'.
std::set<std::string> marked_names(const std::string& header, const std::string& text,
                                   std::vector<std::string>& unreadable) {
    static constexpr std::string_view kMark = "MORIX_EXPORT";
    std::set<std::string> names;
    const std::string code = declarations_only(text);
    for (std::size_t at = code.find(kMark); at != std::string::npos; at = code.find(kMark, at + kMark.size())) {
        if ((at > 0 && identifier_char(code[at - 1])) ||
            (at + kMark.size() < code.size() && identifier_char(code[at + kMark.size()])))
            continue;
        const std::size_t semicolon = code.find(';', at);
        const std::string declaration =
            code.substr(at, semicolon == std::string::npos ? std::string::npos : semicolon - at);
        std::size_t end = declaration.find('(');
        if (end == std::string::npos) end = std::min(declaration.find('['), declaration.find('='));
        std::string name = identifier_before(declaration, std::min(end, declaration.size()));
        if (name.empty() || name == kMark)
            unreadable.push_back(header + ": " + declaration);
        else
            names.insert(name);
    }
    return names;
}

// The folders of a ':'-separated list.
std::vector<std::string> split(const std::string& list) {
    std::vector<std::string> parts;
    std::stringstream in(list);
    for (std::string part; std::getline(in, part, ':');)
        if (!part.empty()) parts.push_back(part);
    return parts;
}

std::string listed(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& name : names) out += "\n  " + name;
    return out;
}

TEST(LibraryExports, AreExactlyTheMarkedCDeclarations) {
    std::string error;
    const std::set<std::string> exported = brenik::testing::exported_symbols(MORIX_SHARED_LIBRARY, error);
    ASSERT_TRUE(error.empty()) << error;

    std::set<std::string> marked;
    std::vector<std::string> unreadable;
    for (const std::string& folder : split(MORIX_PUBLIC_INCLUDES)) {
        ASSERT_TRUE(std::filesystem::is_directory(folder)) << folder;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
            if (entry.path().extension() != ".h") continue;
            const std::set<std::string> names = marked_names(entry.path().string(), read_all(entry.path()), unreadable);
            marked.insert(names.begin(), names.end());
        }
    }
    EXPECT_TRUE(unreadable.empty()) << "marked declarations without a readable name:" << listed(unreadable);
    ASSERT_FALSE(marked.empty());

    std::vector<std::string> lost, leaked, mangled;
    for (const std::string& name : marked)
        if (!exported.contains(name)) lost.push_back(name);
    for (const std::string& name : exported) {
        if (name.starts_with("_Z"))
            mangled.push_back(name);
        else if (!marked.contains(name))
            leaked.push_back(name);
    }
    EXPECT_TRUE(lost.empty()) << "marked in a public header but not exported:" << listed(lost);
    // The unified API's back-end operations, builders, tree operations and
    // command-line hooks are the library's own, in any spelling.
    for (const char* inside : {"FC_GetVpd", "GetSDMDevice", "BuildAdapterInfoForFC", "BuildAdapterInfoForNIC",
                               "CopyToMORIXSDMDevice", "core_FreeAdapterList", "core_CreateProtocol", "PrintVPDField",
                               "checkAndInstallHBAConfFile", "ProcessArg", "ProcessHelpArg", "DummyUtilFunction",
                               "crc32", "cnaIPaddStrToUintWithProtType", "Nic_PingTest", "ReadKeyValue"})
        EXPECT_TRUE(std::none_of(exported.begin(), exported.end(),
                                 [&](const std::string& name) { return name.find(inside) != std::string::npos; }))
            << inside << " is exported";
    EXPECT_TRUE(leaked.empty()) << "exported but marked in no public header:" << listed(leaked);
    EXPECT_TRUE(mangled.empty()) << "C++ names exported:" << listed(mangled);
}

}  // namespace
