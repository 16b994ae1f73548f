// Menu control files: which parts of the interactive menu are shown, and the
// option settings read from a menu file.
#include "morix/menucontrol.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "morix/logmessage.h"
#include "morix/print.h"
#include "morix/sdmdevice.h"
#include "utils_internal.h"
#include "morix_boundary.h"

// These checks pin the record's byte layout: the name starts at the unaligned offset 7, right
// after the 4-byte index and 3 reserved bytes, and must end before offset 264. Changing a field's
// size or order stops the build here.
static_assert(offsetof(ParserConfigEntry, index) == 0);
static_assert(offsetof(ParserConfigEntry, reserved) == 4);
static_assert(offsetof(ParserConfigEntry, name) == 7);
static_assert(offsetof(ParserConfigEntry, userValue) == 264);
static_assert(offsetof(ParserConfigEntry, defaultValue) == 268);
static_assert(sizeof(ParserConfigEntry) == 272);

extern "C" {

MenuControlEntry MenuControlList[MENU_CONTROL_ENTRIES] = {
    {"", 1, 1, ""},
    {"Enable_Adapter_Information", 1, 1, ""},
    {"Enable_Adapter_Configuration", 1, 1, ""},
    {"Enable_Adapter_Updates", 1, 1, ""},
    {"Enable_Adapter_Diagnostics", 1, 1, ""},
    {"Enable_Adapter_Statistics", 1, 1, ""},
    {"Enable_FCOE", 1, 1, ""},
    {"Enable_KPLM", 1, 1, ""},
    {"Enable_Refresh", 1, 1, ""},
    {"Enable_Help", 1, 1, ""},
    {"Enable_Exit", 1, 1, ""},
};

// BuildAndParseMenuConfigFile fills this from slot 0 and writes name, userValue and index, leaving
// defaultValue alone. The two functions that read it start at slot 1.
ParserConfigEntry ParserConfig[PARSER_CONFIG_ENTRIES] = {};

}  // extern "C"

namespace {

constexpr int kDebug = MESSAGE_TYPE_DEBUG;
constexpr std::size_t kMenuLineLength = 255;
constexpr std::size_t kOptionLineLength = 511;
constexpr std::size_t kMenuNameSize = 256;
constexpr std::size_t kMaxLeadingWhiteSpace = 100;
constexpr std::string_view kFcoeEntry = "Enable_FCOE";

// Owns the stream and closes it once, which is why copying is disabled. Callers must check
// is_open() before next(), since next() reads the stream without testing it.
class LineReader {
public:
    explicit LineReader(const char* path) : stream_(path != nullptr ? std::fopen(path, "r") : nullptr) {}
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;
    ~LineReader() {
        if (stream_ != nullptr) std::fclose(stream_);
    }
    bool is_open() const { return stream_ != nullptr; }

    // Reads the next line, at most `limit` characters of it (the rest of a
    // longer line is skipped), without its line end.
    bool next(std::string& line, std::size_t limit) {
        line.clear();
        // The first character is read apart from the loop so that an empty line (true, with empty
        // text) differs from the end of the file (false). A last line without a line end is still
        // delivered.
        int c = std::fgetc(stream_);
        if (c == EOF) return false;
        for (; c != EOF && c != '\n'; c = std::fgetc(stream_)) {
            // Reading goes on past the limit, so the next call starts at a new line and not in the
            // middle of a long one.
            if (line.size() < limit) line.push_back(static_cast<char>(c));
        }
        return true;
    }

private:
    std::FILE* stream_;
};

bool is_blank_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f' || c == '\n'; }

// Skips leading white space (at most `limit` characters) and reports
// whether what remains is a setting rather than a comment or empty line.
std::string_view setting_text(std::string_view line, std::size_t limit) {
    std::size_t skip = 0;
    while (skip < line.size() && skip < limit && is_blank_space(line[skip])) ++skip;
    // The result is a view into the caller's line and is valid until that string is read into
    // again.
    line.remove_prefix(skip);
    if (line.empty() || line.front() == ';' || line.front() == '#') return {};
    return line;
}

// strtok-like tokens: runs of characters not in `delimiters`.
class Tokens {
public:
    // Keeps a view, not a copy, so the text must outlive the tokens.
    explicit Tokens(std::string_view text) : text_(text) {}
    // Delimiters may change from call to call, and an empty result means no token is left. With "=
    // \r", the text "Enable_Help = 1" gives "Enable_Help" first and "1" next.
    std::string_view next(std::string_view delimiters) {
        const std::size_t start = text_.find_first_not_of(delimiters);
        if (start == std::string_view::npos) {
            text_ = {};
            return {};
        }
        text_.remove_prefix(start);
        // The last token has no delimiter behind it; the search then gives npos, which min() turns
        // into the remaining length so that remove_prefix stays in range.
        const std::size_t end = std::min(text_.find_first_of(delimiters), text_.size());
        const std::string_view token = text_.substr(0, end);
        text_.remove_prefix(end);
        return token;
    }

private:
    std::string_view text_;
};

// The copy supplies the terminator strtol needs and a view lacks. Leading blanks are accepted and
// reading stops at the first non-digit: " 4" gives 4, "12abc" gives 12, and "yes" gives 0.
int token_value(std::string_view token) {
    const std::string text(token);
    return static_cast<int>(std::strtol(text.c_str(), nullptr, 10));
}

// 0 switches the entry off. 1 switches it on, unless it is off and its built-in default is not 1.
// Another number, such as 2, falls back to the built-in default, which this function reads but
// does not change.
void apply_menu_setting(MenuControlEntry& entry, int value) {
    if (value == 0) {
        entry.loaded = 0;
        TUVOLogMessage(kDebug, "%s NOT Loaded!", entry.name);
    } else if (value == 1) {
        if (entry.loaded != 0) {
            entry.loaded = 1;
            TUVOLogMessage(kDebug, "%s Loaded!", entry.name);
        } else if (entry.builtInDefault != 1) {
            TUVOLogMessage(kDebug, "%s NOT Loaded! (Disable at compile time)", entry.name);
        } else {
            entry.loaded = 1;
            TUVOLogMessage(kDebug, "%s Loaded (explicitly)", entry.name);
        }
    } else {
        entry.loaded = entry.builtInDefault;
        TUVOLogMessage(kDebug, "%s Bad variable: using default of %s", entry.name,
                       entry.builtInDefault != 0 ? "LOADED" : "NOT LOADED");
    }
}

void disable_fcoe_without_supported_adapter() {
    if (DetectSupportedAdapter() != 0) {
        TUVOLogMessage(kDebug, "Found supported HBA.");
        return;
    }
    TUVOLogMessage(kDebug, "Found unsupported HBA.");
    for (MenuControlEntry& entry : MenuControlList) {
        TUVOLogMessage(kDebug, "%s", entry.name);
        if (kFcoeEntry == entry.name) {
            // Both fields have to go to 0. With loaded alone cleared, a later "Enable_FCOE=1"
            // would switch the entry on again through its built-in default.
            entry.loaded = 0;
            entry.builtInDefault = 0;
        }
    }
}

// Caps the count at the table size. Zero or negative counts pass through and make the callers'
// loops, which start at 1, do nothing.
int option_count(int count) { return count > PARSER_CONFIG_ENTRIES ? PARSER_CONFIG_ENTRIES : count; }

}  // namespace

extern "C" {

int MC_ParseConfigFile(const char* path) {
    return morix::at_c_boundary<morix::MinusOneOutcomes<int>>([&]() -> int {
        LineReader reader(path);
        if (!reader.is_open()) {
            zefxPrint("Failed to read menu configuration file!\n");
            return -1;
        }
        // Must come before the lines are applied, so that a setting in the file meets the cleared
        // FCOE default. A file that cannot be opened returns earlier and leaves the list as it
        // was.
        disable_fcoe_without_supported_adapter();
        int value = 0;  // a line without a value keeps the previous one
        std::string line;
        while (reader.next(line, kMenuLineLength)) {
            const std::string_view setting = setting_text(line, line.size());
            if (setting.empty()) continue;
            Tokens tokens(setting);
            const std::string name(tokens.next("= \r").substr(0, kMenuNameSize - 1));
            const std::string_view value_token = tokens.next("= \t\r");
            if (!value_token.empty()) value = token_value(value_token);
            TUVOLogMessage(kDebug, "MC_ParseConfigFile: Menu %s Enable=%d", name.c_str(), value);
            // Settings take effect in file order, so the last line for a name decides. Names that
            // match no entry are logged and otherwise ignored.
            for (MenuControlEntry& entry : MenuControlList) {
                if (striscmp(entry.name, name.c_str()) == 0) apply_menu_setting(entry, value);
            }
        }
        TUVOLogMessage(kDebug, "MC_ParseConfigFile: exit");
        return 0;
    });
}

// Returns the number of slots filled, 0 for a file without settings and -1 when it cannot be
// opened. That count is what the lookup and print functions below take.
int BuildAndParseMenuConfigFile(const char* path) {
    return morix::at_c_boundary<morix::MinusOneOutcomes<int>>([&]() -> int {
        TUVOLogMessage(kDebug, "BuildAndParseMenuConfigFile: menufile=%s", path != nullptr ? path : "(null)");
        LineReader reader(path);
        if (!reader.is_open()) return -1;
        // A blank is not a delimiter here, so names may contain blanks: "max luns = 4" gives the
        // name "max luns" after trimming and the value 4.
        constexpr std::string_view delimiters = "=\r\t\n";
        int count = 0;
        std::string line;
        // The count is tested first, so a full table ends the loop before another line is read.
        while (count < PARSER_CONFIG_ENTRIES && reader.next(line, kOptionLineLength)) {
            const std::string_view setting = setting_text(line, kMaxLeadingWhiteSpace);
            if (setting.empty()) continue;
            Tokens tokens(setting);
            // The cut leaves room for the terminator. For a name of blanks alone, find_last_not_of
            // gives npos, and npos + 1 wraps to 0, which erases it all.
            std::string name(tokens.next(delimiters).substr(0, PARSER_CONFIG_NAME_SIZE - 1));
            // Blanks around the '=' belong to the layout, not to the name.
            name.erase(name.find_last_not_of(' ') + 1);
            int value = 0;
            // The last token wins, so "opt=1=5" stores 5. A line without a value stores 0, whereas
            // MC_ParseConfigFile carries the previous value on.
            for (std::string_view token; !(token = tokens.next(delimiters)).empty();) value = token_value(token);
            ParserConfigEntry& entry = ParserConfig[count];
            // Clearing the whole field removes a longer name left by an earlier parse and supplies
            // the terminator, which memcpy does not copy.
            std::memset(entry.name, 0, sizeof entry.name);
            std::memcpy(entry.name, name.data(), name.size());
            entry.userValue = value;
            entry.index = static_cast<uint32_t>(count);
            TUVOLogMessage(kDebug, "BuildAndParseMenuConfigFile: line=%d Name=%s value=%d", count, entry.name, value);
            ++count;
        }
        TUVOLogMessage(kDebug, "BuildAndParseMenuConfigFile: return line count=%d", count);
        return count;
    });
}

// The first matching slot wins. -1 stands for a null or unknown name, so a stored value of -1
// looks the same to the caller.
int GetCommandLineOptionStatus(const char* name, int count) {
    if (name == nullptr) return -1;
    for (int i = 1; i < option_count(count); ++i) {
        if (striscmp(ParserConfig[i].name, name) == 0) return ParserConfig[i].userValue;
    }
    return -1;
}

// Returns 1 when there is no slot past 0 to print, otherwise the count as passed in, even if the
// loop stopped at the table size.
int PrintCommandLineOptionStatus(int count) {
    if (count < 2) return 1;
    for (int i = 1; i < option_count(count); ++i) {
        debugPrint(4, "Index: %d", static_cast<int>(ParserConfig[i].index));
        debugPrint(4, "Names: %s", ParserConfig[i].name);
        debugPrint(4, "Default Value: %d", ParserConfig[i].defaultValue);
        debugPrint(4, "User Value: %d", ParserConfig[i].userValue);
    }
    return count;
}

}  // extern "C"
