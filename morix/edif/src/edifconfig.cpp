// The EDif configuration list: "auth-els.conf" read line by line into a
// chain of entries, searched and edited by the EDif commands, written back
// whole and shown in the core log with its secrets masked.
#include "edifconfig_internal.h"

#include "coreutil_internal.h"
#include "morix_boundary.h"

#include "morix/bitutils.h"
#include "morix/corelog.h"
#include "morix/corestring.h"
#include "morix/utils.h"

#include "brenik/files.h"
#include "brenik/paths.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdarg>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace morix::edif {
namespace {

// A value kind the parser never makes; a text set on it makes it a string too.
constexpr uint16_t kOtherValueType = 3;
// The core log keeps this much of a line.
constexpr std::size_t kLogLineSize = 512;

constexpr std::string_view kSecretWord = "shared_secret";
// A new file, and one holding a secret, is for its owner only.
constexpr mode_t kGroupOtherBits = 077;

// Both texts present and equal ignoring case (two empty texts are equal here).
bool equal_ignoring_case(const char* a, const char* b) {
    return a != nullptr && b != nullptr && ::strcasecmp(a, b) == 0;
}

bool contains(const char* text, const char* part) {
    return text != nullptr && part != nullptr && std::strstr(text, part) != nullptr;
}

bool contains_ignoring_case(std::string_view text, std::string_view part) {
    return std::search(text.begin(), text.end(), part.begin(), part.end(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
           }) != text.end();
}

// CoreFree warns of a null block; an entry's texts may be absent.
void release_text(char* text) {
    if (text != nullptr) CoreFree(text);
}

// A CoreZMalloc copy of a text; null for none or without memory.
char* copy_text(const char* text) {
    if (text == nullptr) return nullptr;
    const std::size_t length = std::strlen(text);
    auto* copy = static_cast<char*>(CoreZMalloc(length + 1));
    if (copy != nullptr) std::memcpy(copy, text, length);
    return copy;
}

// The number after the first "_" of a "remote_" name, read from a copy
// (the foundation's reader cuts the name it is given).
uint16_t remote_name_id(const char* name) {
    std::string copy(name);
    return CoreGetRemoteNameID(copy.data());
}

// A zero-filled entry with a copy of the name; null without memory.
EntryHandle make_entry(const char* name, int16_t group, uint16_t type, int16_t index) {
    EntryHandle entry(static_cast<EDifConfigEntry*>(CoreZMalloc(sizeof(EDifConfigEntry))));
    if (!entry) return nullptr;
    if (name != nullptr) {
        entry->name = copy_text(name);
        if (entry->name == nullptr) return nullptr;
        if (contains(name, "remote_")) entry->nameid = remote_name_id(name);
    }
    entry->group = group;
    entry->type = type;
    entry->index = index;
    return entry;
}

EDifConfigEntry* last_of(EDifConfigEntry* list) {
    while (list != nullptr && list->next != nullptr) list = list->next;
    return list;
}

void link_after(EDifConfigEntry*& list, EDifConfigEntry* tail, EntryHandle entry) {
    EDifConfigEntry* raw = entry.release();
    if (tail == nullptr) {
        list = raw;
    } else {
        tail->next = raw;
    }
}

// The position of an entry in its list, as the 16-bit out-parameters take it.
void report_position(uint16_t* position, std::size_t at) {
    if (position != nullptr) *position = static_cast<uint16_t>(at);
}

// The result of a group-index operation: the number a new section takes and
// a count.
EDifConfigEntry* insertion_point(EDifConfigEntry* entry, uint16_t nameid, uint16_t count) {
    entry->nameid = nameid;
    entry->count = count;
    return entry;
}

// ---- file text ----

// The lines of one group for each kind of entry, as "%s" (the name, then the
// value text) and "%d" (the integer) forms; null where nothing is written.
struct LineForms {
    const char* group_line;
    const char* brace;
    const char* integer;
    const char* disabled_integer;
    const char* string;
    const char* disabled_string;
    const char* comment;
};

// The rows of line forms, by indentation and by whether disabled values
// carry "# ".
enum FormRow : std::size_t {
    kTopRow,         // no indentation
    kAuthElsRow,     // values at 3 blanks
    kOuterRow,       // groups at 3, values at 6 blanks, no disabled mark
    kInnerRow,       // groups at 6, values at 12 blanks, disabled marked
    kOuterMarkedRow, // groups at 3, values at 6 blanks, disabled marked
    kSecretRow,      // as the inner row, a disabled string without blanks around "="
    kProposalRow,    // as the outer marked row, without a brace line
    kOtherRow,       // everything at 12 blanks as its name
};
constexpr std::array<LineForms, 8> kLineForms = {{
    {"%s", "{", "%s = %d", "%s = %d", "%s = %s", "%s = %s", "%s"},
    {"%s", "{", "   %s = %d", "   %s = %d", "   %s = %s", "   %s = %s", "   %s"},
    {"   %s", "   {", "      %s = %d", "      %s = %d", "      %s = %s", "      %s = %s", "      %s"},
    {"      %s", "      {", "            %s = %d", "            # %s = %d", "            %s = %s",
     "            # %s = %s", "            %s"},
    {"   %s", "   {", "      %s = %d", "      # %s = %d", "      %s = %s", "      # %s = %s", "      %s"},
    {"      %s", "      {", "            %s = %d", "            # %s = %d", "            %s = %s",
     "            # %s=%s", "            %s"},
    {"   %s", nullptr, "      %s = %d", "      # %s = %d", "      %s = %s", "      # %s = %s", "      %s"},
    {"            %s", nullptr, "            %s", "            %s", "            %s", "            %s", "            %s"},
}};

// The rows of groups 0 to 9, and of any other group. The debug display
// indents as the writer does but marks disabled values only in groups 3, 5
// and 7 (all three alike), and shows any other group as group 2.
struct RowsOfGroups {
    std::array<FormRow, 10> named;
    FormRow other;
};
constexpr RowsOfGroups kWriterRows = {
    {kTopRow, kAuthElsRow, kOuterRow, kInnerRow, kOuterMarkedRow, kInnerRow, kOuterRow, kSecretRow, kOuterMarkedRow,
     kProposalRow},
    kOtherRow};
constexpr RowsOfGroups kDisplayRows = {
    {kTopRow, kAuthElsRow, kOuterRow, kInnerRow, kOuterRow, kInnerRow, kOuterRow, kInnerRow, kOuterRow, kOuterRow},
    kOuterRow};

bool in_named_groups(int16_t group) { return group >= 0 && group <= EDIF_GROUP_ALGORITHM; }

const LineForms& forms_of(const RowsOfGroups& rows, int16_t group) {
    return kLineForms[in_named_groups(group) ? rows.named[static_cast<std::size_t>(group)] : rows.other];
}

const LineForms& writer_forms(int16_t group) { return forms_of(kWriterRows, group); }
const LineForms& display_forms(int16_t group) { return forms_of(kDisplayRows, group); }

// The texts a line form is filled with.
struct LineValues {
    std::string_view name;
    std::string_view integer;
    std::string_view value;
};

// Fills a form: the first "%s" takes the name, the next the value, "%d" the
// integer text.
std::string expand(std::string_view form, const LineValues& values) {
    std::string line;
    bool name_used = false;
    for (std::size_t i = 0; i < form.size(); ++i) {
        if (form[i] == '%' && i + 1 < form.size() && (form[i + 1] == 's' || form[i + 1] == 'd')) {
            if (form[i + 1] == 'd') {
                line += values.integer;
            } else {
                line += name_used ? values.value : values.name;
                name_used = true;
            }
            ++i;
        } else {
            line += form[i];
        }
    }
    return line;
}

// The integer and comment names the writer and the display trim on the left.
void trim_name(EDifConfigEntry& entry) {
    const bool integer = entry.type == EDIF_TYPE_INTEGER && in_named_groups(entry.group);
    const bool top_comment = entry.type == EDIF_TYPE_COMMENT && (entry.group == EDIF_GROUP_PREAMBLE ||
                                                                 entry.group == EDIF_GROUP_AUTH_ELS);
    if (integer || top_comment) CoreLTrim(entry.name);
}

// The lines of one entry under a table of forms; `other_types` tells whether
// entries of other kinds are written as their name (groups outside 0 to 9).
void entry_lines(const EDifConfigEntry& entry, const LineForms& forms, const LineValues& values,
                 std::vector<std::string>& lines) {
    const bool disabled = entry.mode != EDIF_MODE_ACTIVE;
    const char* form = nullptr;
    switch (entry.type) {
        case EDIF_TYPE_GROUP:
            form = forms.group_line;
            break;
        case EDIF_TYPE_INTEGER:
            form = disabled ? forms.disabled_integer : forms.integer;
            break;
        case EDIF_TYPE_STRING:
            form = disabled ? forms.disabled_string : forms.string;
            break;
        case EDIF_TYPE_COMMENT:
            form = forms.comment;
            break;
        default:
            if (!in_named_groups(entry.group)) form = forms.comment;
            break;
    }
    if (form == nullptr) return;
    lines.push_back(expand(form, values));
    if (entry.type == EDIF_TYPE_GROUP && configGetOption(&entry, EDIF_OPTION_BRACE) == 1 && forms.brace != nullptr) {
        lines.emplace_back(forms.brace);
    }
}


// ---- reading ----

// The whole file; nullopt on a read error.
std::optional<std::string> read_all(FILE* file) {
    std::string text;
    std::array<char, 4096> piece{};
    std::size_t n = 0;
    while ((n = std::fread(piece.data(), 1, piece.size(), file)) > 0) text.append(piece.data(), n);
    if (std::ferror(file) != 0) return std::nullopt;
    return text;
}

// True when no line of the text is longer than the reader takes whole.
bool lines_fit(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        if (end - start > kMaxLineLength) return false;
        start = end + 1;
    }
    return true;
}

// The file's lines without their newlines; nullopt when one is too long.
std::optional<std::vector<std::string>> split_lines(const std::string& text) {
    if (!lines_fit(text)) return std::nullopt;
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        lines.emplace_back(text, start, end - start);
        start = end + 1;
    }
    return lines;
}

struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// The configuration file, opened once and checked on the descriptor opened:
// a check by name before the open could pass one file and read another
// swapped in meanwhile. A regular file only: a folder is no file, and a pipe
// or a device could wait or read without end (the open does not wait for a
// writer). A link to the file is read at its target, where the writer
// writes through it; the open itself follows no link.
File open_config_file(const std::string& path) {
    const std::optional<std::string> target = brenik::files::resolved_target(path);
    if (!target) return nullptr;
    brenik::files::Fd fd(::open(target->c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid()) return nullptr;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
    File file(::fdopen(fd.get(), "r"));
    if (file) fd.release();
    return file;
}

}  // namespace

std::string_view text_of(const char* text) { return text != nullptr ? std::string_view(text) : std::string_view(); }

bool same_name(std::string_view a, std::string_view b) {
    return striscmp(std::string(a).c_str(), std::string(b).c_str()) == 0;
}

// ---- secret mask ----

std::string_view shown_value(std::string_view key, std::string_view value) {
    return !value.empty() && contains_ignoring_case(key, kSecretWord) ? kSecretMask : value;
}

std::string_view shown_comment(std::string_view text) {
    return contains_ignoring_case(text, kSecretWord) ? kSecretMask : text;
}

namespace {

bool only_braces(std::string_view name) { return name.find_first_not_of("{} \t") == std::string_view::npos; }

// "shared_secret_" and a number: the header of a shared-secret section.
bool is_secret_section_header(std::string_view name) {
    constexpr std::string_view kPrefix = "shared_secret_";
    if (!name.starts_with(kPrefix) || name.size() == kPrefix.size()) return false;
    const std::string_view number = name.substr(kPrefix.size());
    return std::all_of(number.begin(), number.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

// A name the shared-secret group does not hold in the file's layout: a
// brace entry with more in its name, or a name that is neither a section header
// nor the secret's key. The parser makes a secret standing on a line of its
// own (a hand-edited file that puts it after its key, say) such a name.
bool is_stray_secret_group_name(const EDifConfigEntry& entry) {
    const std::string_view name = text_of(entry.name);
    return entry.group == EDIF_GROUP_SHARED_SECRET && entry.type != EDIF_TYPE_COMMENT && !only_braces(name) &&
           !is_secret_section_header(name) && !same_name(name, kSecretWord);
}

}  // namespace

bool masks_name(const EDifConfigEntry& entry) {
    const std::string_view name = text_of(entry.name);
    // A comment may hold a whole secret line, and so may a brace entry that a
    // caller of the list operations named so.
    const bool line_text = entry.type == EDIF_TYPE_COMMENT || opens_section(entry) || closes_section(entry);
    return (line_text && contains_ignoring_case(name, kSecretWord)) || is_stray_secret_group_name(entry);
}

std::string_view shown_name(const EDifConfigEntry& entry) {
    return masks_name(entry) ? kSecretMask : text_of(entry.name);
}

namespace {

bool masks_value(const EDifConfigEntry& entry) {
    const std::string_view value = text_of(entry.value.sval);
    if (value.empty()) return false;
    if (masks_name(entry)) return true;
    return contains_ignoring_case(entry.type == EDIF_TYPE_COMMENT ? value : text_of(entry.name), kSecretWord);
}

bool masks_integer(const EDifConfigEntry& entry) {
    return masks_name(entry) || contains_ignoring_case(text_of(entry.name), kSecretWord);
}

}  // namespace

std::string_view shown_value(const EDifConfigEntry& entry) {
    return masks_value(entry) ? kSecretMask : text_of(entry.value.sval);
}

std::string shown_integer(const EDifConfigEntry& entry) {
    return masks_integer(entry) ? std::string(kSecretMask) : std::to_string(entry.value.ival);
}

bool holds_secret(const EDifConfigEntry* list) {
    for (const EDifConfigEntry* entry = list; entry != nullptr; entry = entry->next) {
        if (masks_name(*entry) || masks_value(*entry) || (entry->type == EDIF_TYPE_INTEGER && masks_integer(*entry)))
            return true;
    }
    return false;
}

// ---- the owning list ----

ConfigList& ConfigList::operator=(ConfigList&& other) noexcept {
    if (this != &other) {
        CoreEDifConfigDestroyList(&head_);
        head_ = other.release();
    }
    return *this;
}

ConfigList::~ConfigList() { CoreEDifConfigDestroyList(&head_); }

EDifConfigEntry* ConfigList::release() { return std::exchange(head_, nullptr); }

std::size_t ConfigList::size() const { return static_cast<std::size_t>(std::distance(begin(), end())); }

int ConfigList::read(const std::string& path) { return CoreEDifConfigCreateListFromFile(&head_, path.c_str()); }

int ConfigList::write(const std::string& path) { return CoreEDifConfigWriteToFile(head_, path.c_str()); }

// ---- the parser ----

struct ConfigParser::Line {
    const char* text;
    bool has_comment_char;
    bool has_equals;
    std::string name;  // the line's current name
    bool done = false;
    // Where the part of the line that no entry appended so far stands for
    // begins: each entry is written back on a line of its own, so a comment
    // or a brace holds only its own part of the line, never an item written
    // again from another entry.
    const char* rest = text;
};

namespace {

// What a recognised word does (the parser's token rules, in order).
enum class Action { group_line, key_or_comment, group_or_comment, wwpn_key, rekey_key };
struct TokenRule {
    int (*matches)(const char*);
    Action action;
    int16_t group;
};
constexpr std::array<TokenRule, 13> kTokenRules = {{
    {CoreIsAuthElsGroupStr, Action::group_line, EDIF_GROUP_AUTH_ELS},
    {CoreIsAuthElsMemberGroupStr, Action::key_or_comment, EDIF_GROUP_AUTH_ELS},
    {CoreIsDisabledRemotesGroupStr, Action::group_line, EDIF_GROUP_DISABLED_REMOTES},
    {CoreIsRekeyConfigGroupStr, Action::group_line, EDIF_GROUP_REKEY_CONFIG},
    {CoreIsRemoteMemberGroupStr, Action::group_line, EDIF_GROUP_REMOTE},
    {CoreIsRekeyMemberGroupStr, Action::group_or_comment, EDIF_GROUP_REKEY},
    {CoreIsDisabledRemoteGroupMemberStr, Action::wwpn_key, EDIF_GROUP_REMOTE},
    {CoreIsRekeyConfigGroupMemberStr, Action::rekey_key, EDIF_GROUP_REKEY},
    {CoreIsSharedSecretConfigGroupStr, Action::group_line, EDIF_GROUP_SHARED_SECRET_CONFIG},
    {CoreIsSharedSecretGroupStr, Action::group_line, EDIF_GROUP_SHARED_SECRET},
    {CoreIsSharedSecretGroupMemberStr, Action::key_or_comment, EDIF_GROUP_SHARED_SECRET},
    {CoreIsAlgorithmConfigGroupStr, Action::group_line, EDIF_GROUP_ALGORITHM_CONFIG},
    {CoreIsAlgorithmConfigGroupMemberStr, Action::key_or_comment, EDIF_GROUP_ALGORITHM},
}};

// The actions that read the word as a key (the others read it as a section's
// name).
bool is_key_action(Action action) {
    return action == Action::key_or_comment || action == Action::wwpn_key || action == Action::rekey_key;
}

// Where a closing brace goes: the group it takes and the group that follows,
// by the current group (the remote sections are decided by depth).
struct CloseRule {
    int16_t current;
    int16_t brace_group;
    int16_t after;
};
constexpr std::array<CloseRule, 7> kCloseRules = {{
    {EDIF_GROUP_AUTH_ELS, EDIF_GROUP_AUTH_ELS, EDIF_GROUP_AUTH_ELS},
    {EDIF_GROUP_REKEY_CONFIG, EDIF_GROUP_REKEY_CONFIG, EDIF_GROUP_AUTH_ELS},
    {EDIF_GROUP_REKEY, EDIF_GROUP_REKEY, EDIF_GROUP_REKEY_CONFIG},
    {EDIF_GROUP_SHARED_SECRET_CONFIG, EDIF_GROUP_SHARED_SECRET_CONFIG, EDIF_GROUP_AUTH_ELS},
    {EDIF_GROUP_SHARED_SECRET, EDIF_GROUP_SHARED_SECRET, EDIF_GROUP_SHARED_SECRET_CONFIG},
    {EDIF_GROUP_ALGORITHM_CONFIG, EDIF_GROUP_ALGORITHM_CONFIG, EDIF_GROUP_AUTH_ELS},
    {EDIF_GROUP_ALGORITHM, EDIF_GROUP_ALGORITHM, EDIF_GROUP_AUTH_ELS},
}};
// A closing brace in a remote section with this many braces still open
// closes the section itself; with fewer it closes disabled_remotes.
constexpr long kRemoteSectionDepth = 2;

// The decimal value of a digit token when it fits 32 bits.
std::optional<int32_t> integer_of(std::string_view token) {
    const std::size_t first = token.find_first_not_of(" \t\n\v\f\r");
    if (first == std::string_view::npos) return std::nullopt;
    int32_t value = 0;
    const auto [end, error] = std::from_chars(token.data() + first, token.data() + token.size(), value);
    (void)end;
    if (error != std::errc()) return std::nullopt;
    return value;
}

void trim_token(std::string& token) {
    const std::size_t first = token.find_first_not_of(" \t");
    if (first == std::string::npos) {
        token.clear();
        return;
    }
    token.erase(token.find_last_not_of(" \t") + 1);
    token.erase(0, first);
}

}  // namespace

bool reads_as_value(std::string_view token) {
    const std::string text(token);
    return std::none_of(kTokenRules.begin(), kTokenRules.end(),
                        [&](const TokenRule& rule) { return rule.matches(text.c_str()) == 1; });
}

bool reads_as_key(std::string_view token) {
    const std::string text(token);
    const auto rule = std::find_if(kTokenRules.begin(), kTokenRules.end(),
                                   [&](const TokenRule& r) { return r.matches(text.c_str()) == 1; });
    return rule != kTokenRules.end() && is_key_action(rule->action);
}

void ConfigParser::resume_at(EDifConfigEntry* list) { tail_ = last_of(list); }

void ConfigParser::append(EDifConfigEntry*& list, const char* name, int16_t group, uint16_t type) {
    EntryHandle entry = make_entry(name, group, type, idx_);
    if (!entry) return;  // not appended without memory
    if (type == EDIF_TYPE_COMMENT) entry->mode = EDIF_MODE_DISABLED;
    if (tail_ == nullptr) tail_ = last_of(list);
    EDifConfigEntry* added = entry.get();
    link_after(list, tail_, std::move(entry));
    tail_ = added;
    idx_ = static_cast<int16_t>(idx_ + 1);
    ++appended_;
}

void ConfigParser::whole_line_comment(EDifConfigEntry*& list, Line& line) {
    const char* from = line.rest;
    while (*from != '\0' && std::isspace(static_cast<unsigned char>(*from)) != 0) ++from;
    append(list, from, group_, EDIF_TYPE_COMMENT);
    type_ = EDIF_TYPE_COMMENT;
    line.done = true;
}

void ConfigParser::group_line(EDifConfigEntry*& list, Line& line, const std::string& token, int16_t group) {
    group_ = group;
    type_ = EDIF_TYPE_GROUP;
    append(list, token.c_str(), group, EDIF_TYPE_GROUP);
    line.name = token;
}

void ConfigParser::key(EDifConfigEntry*& list, Line& line, const std::string& token, int16_t group) {
    group_ = group;
    type_ = EDIF_TYPE_STRING;
    append(list, token.c_str(), group, EDIF_TYPE_STRING);
    line.name = token;
}

EDifConfigEntry* ConfigParser::value_target(const Line& line) const {
    // The entry appended last, when it carries the line's current name in the
    // current group.
    if (tail_ == nullptr || line.name.empty()) return nullptr;
    const bool last = tail_->index == static_cast<int16_t>(idx_ - 1);
    return last && tail_->group == group_ && equal_ignoring_case(tail_->name, line.name.c_str()) ? tail_ : nullptr;
}

void ConfigParser::integer_value(const Line& line, int32_t value) {
    EDifConfigEntry* target = value_target(line);
    if (target != nullptr) __configSetInteger(&target, value, cfg_mode_);
    cfg_mode_ = EDIF_MODE_ACTIVE;
}

void ConfigParser::string_value(EDifConfigEntry*& list, Line& line, const std::string& token) {
    if (equal_ignoring_case(line.name.c_str(), "vmware")) cfg_mode_ = EDIF_MODE_READ_ONLY;
    EDifConfigEntry* target = value_target(line);
    if (target != nullptr) {
        __CoreConfigSetString(&target, token.c_str(), cfg_mode_);
    } else {
        append(list, token.c_str(), group_, type_);
        line.name = token;
    }
    cfg_mode_ = EDIF_MODE_ACTIVE;
}

void ConfigParser::handle_token(EDifConfigEntry*& list, Line& line, std::string& token) {
    trim_token(token);
    if (CoreIsEmptyStr(token.c_str()) == 1) return;
    for (const TokenRule& rule : kTokenRules) {
        if (rule.matches(token.c_str()) != 1) continue;
        switch (rule.action) {
            case Action::group_line:
                group_line(list, line, token, rule.group);
                return;
            case Action::group_or_comment:
                if (line.has_comment_char) {
                    whole_line_comment(list, line);
                } else {
                    group_line(list, line, token, rule.group);
                }
                return;
            case Action::key_or_comment:
                if (line.has_comment_char) {
                    whole_line_comment(list, line);
                } else {
                    key(list, line, token, rule.group);
                }
                return;
            case Action::wwpn_key:
                key(list, line, token, rule.group);
                cfg_mode_ = line.has_comment_char ? EDIF_MODE_DISABLED : EDIF_MODE_ACTIVE;
                return;
            case Action::rekey_key:
                key(list, line, token, rule.group);
                if (line.has_comment_char) cfg_mode_ = EDIF_MODE_DISABLED;
                return;
        }
    }
    // Digits only, within 32 bits, make an integer; longer runs stay text.
    if (CoreIsIntegerStr(token.c_str()) == 1) {
        if (const std::optional<int32_t> value = integer_of(token)) {
            integer_value(line, *value);
            return;
        }
    }
    string_value(list, line, token);
}

// A brace entry's name: the brace and what follows it up to the next item
// that makes an entry of its own (a brace, a comment character or a word),
// without trailing blanks.
std::string ConfigParser::brace_name(Line& line, std::size_t item) {
    const char* end = line.text + item + 1;
    while (*end != '\0' && CoreIsLeftBraceChar(*end) == 0 && CoreIsRightBraceChar(*end) == 0 &&
           (CoreIsDelimiterChar(*end) == 1 || *end == '\t'))
        ++end;
    line.rest = end;
    std::string name(line.text + item, end);
    name.erase(name.find_last_not_of(" \t") + 1);
    return name;
}

void ConfigParser::handle_open_brace(EDifConfigEntry*& list, Line& line, std::size_t item) {
    ++lbraces_;
    type_ = EDIF_TYPE_GROUP;
    append(list, brace_name(line, item).c_str(), group_, EDIF_TYPE_GROUP);
}

void ConfigParser::handle_close_brace(EDifConfigEntry*& list, Line& line, std::size_t item) {
    ++rbraces_;
    type_ = EDIF_TYPE_GROUP;
    int16_t brace_group = group_;
    int16_t after = group_;
    if (group_ == EDIF_GROUP_REMOTE) {
        if (lbraces_ - rbraces_ < kRemoteSectionDepth) brace_group = after = EDIF_GROUP_DISABLED_REMOTES;
    } else {
        const auto rule = std::find_if(kCloseRules.begin(), kCloseRules.end(),
                                       [&](const CloseRule& r) { return r.current == group_; });
        if (rule != kCloseRules.end()) {
            brace_group = rule->brace_group;
            after = rule->after;
        }
    }
    append(list, brace_name(line, item).c_str(), brace_group, EDIF_TYPE_GROUP);
    group_ = after;
}

void ConfigParser::parse_line(EDifConfigEntry*& list, char* text) {
    if (text == nullptr) return;
    CoreTrim(text);
    Line line{text, std::strpbrk(text, "#!") != nullptr, std::strchr(text, '=') != nullptr, {}};
    const std::size_t length = std::strlen(text);
    std::size_t i = 0;
    while (i < length && !line.done) {
        const char c = text[i];
        if (CoreIsDelimiterChar(c) == 1) {
            if (CoreIsLeftBraceChar(c) == 1) handle_open_brace(list, line, i);
            if (CoreIsRightBraceChar(c) == 1) handle_close_brace(list, line, i);
            ++i;
            continue;
        }
        if (CoreIsCommentChar(c) == 1) {
            if (!line.has_equals) {
                whole_line_comment(list, line);
                break;
            }
            // A commented "key = value" line: the key is read on.
            type_ = EDIF_TYPE_COMMENT;
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < length && CoreIsDelimiterChar(text[end]) == 0) ++end;
        std::string token(text + i, end - i);
        i = end;
        const std::size_t before = appended_;
        handle_token(list, line, token);
        if (appended_ != before && !line.done) line.rest = text + end;
    }
}

std::string file_text(EDifConfigEntry* list) {
    if (list == nullptr) return {};
    CoreEDifConfigResyncList(&list);
    std::vector<std::string> lines;
    for (EDifConfigEntry* entry = list; entry != nullptr; entry = entry->next) {
        trim_name(*entry);
        const std::string integer = std::to_string(entry->value.ival);
        entry_lines(*entry, writer_forms(entry->group),
                    LineValues{text_of(entry->name), integer, text_of(entry->value.sval)}, lines);
    }
    std::string text;
    for (const std::string& line : lines) {
        text += line;
        text += '\n';
    }
    text += '\n';
    return text;
}

bool opens_section(const EDifConfigEntry& entry) {
    return entry.type == EDIF_TYPE_GROUP && text_of(entry.name).starts_with('{');
}

bool closes_section(const EDifConfigEntry& entry) {
    return entry.type == EDIF_TYPE_GROUP && text_of(entry.name).starts_with('}');
}

bool is_group_line(const EDifConfigEntry& entry) {
    return entry.type == EDIF_TYPE_GROUP && !opens_section(entry) && !closes_section(entry);
}

bool is_section_header(const EDifConfigEntry& entry, std::string_view name, int group) {
    return entry.group == group && is_group_line(entry) && same_name(text_of(entry.name), name);
}

EDifConfigEntry* section_header(const ConfigList& list, std::string_view name, int group) {
    const auto found = std::find_if(list.begin(), list.end(), [&](const EDifConfigEntry& entry) {
        return is_section_header(entry, name, group);
    });
    return found == list.end() ? nullptr : &*found;
}

EDifConfigEntry* key_in_section(const EDifConfigEntry& header, std::string_view key) {
    EDifConfigEntry* found = nullptr;
    walk_section(header, [&](EDifConfigEntry& entry, int depth) {
        if (depth == 1 && entry.type != EDIF_TYPE_GROUP && entry.type != EDIF_TYPE_COMMENT &&
            entry.group == header.group && same_name(text_of(entry.name), key))
            found = &entry;
        return found != nullptr;
    });
    return found;
}

}  // namespace morix::edif

namespace {

using morix::edif::EntryHandle;

__attribute__((format(printf, 1, 2))) void log_debug(const char* format, ...) {
    std::array<char, morix::edif::kLogLineSize> text{};
    va_list args;
    va_start(args, format);
    std::vsnprintf(text.data(), text.size(), format, args);
    va_end(args);
    CoreLogMessage(MESSAGE_TYPE_DEBUG, "%s", text.data());
}

// An entry's name as a log line may carry it.
std::string logged(const EDifConfigEntry& entry) { return std::string(morix::edif::shown_name(entry)); }

// The first entry that passes the test, with its position.
template <typename Test>
EDifConfigEntry* find_entry(EDifConfigEntry* list, uint16_t* position, Test test) {
    std::size_t at = 0;
    for (EDifConfigEntry* entry = list; entry != nullptr; entry = entry->next, ++at) {
        if (test(*entry)) {
            morix::edif::report_position(position, at);
            return entry;
        }
    }
    return nullptr;
}

// The entry after the first one that passes the test, at the following
// position; none when nothing follows.
template <typename Test>
EDifConfigEntry* entry_after(EDifConfigEntry* list, uint16_t* position, Test test) {
    uint16_t at = 0;
    EDifConfigEntry* found = find_entry(list, &at, test);
    if (found == nullptr || found->next == nullptr) return nullptr;
    morix::edif::report_position(position, static_cast<std::size_t>(at) + 1);
    return found->next;
}

using morix::edif::Action;
using morix::edif::is_key_action;

// True when a token rule whose action `wanted` accepts matches the name.
bool any_rule(const char* name, bool (*wanted)(Action)) {
    const auto& rules = morix::edif::kTokenRules;
    return std::any_of(rules.begin(), rules.end(), [&](const morix::edif::TokenRule& rule) {
        return wanted(rule.action) && rule.matches(name) == 1;
    });
}

// The names of the file's sections.
bool is_section_name(const char* name) {
    return any_rule(name, [](Action action) { return !is_key_action(action); });
}

// The keys of the file's sections.
bool is_section_key(const char* name) { return any_rule(name, is_key_action); }

// The walk of the remote sections: the closing brace of the last section
// before the first gap in their numbers.
EDifConfigEntry* last_remote_before_gap(EDifConfigEntry* list, const char* text, uint16_t* position) {
    EDifConfigEntry* candidate = nullptr;
    std::size_t candidate_at = 0;
    int current = 0;
    uint16_t headers = 0;
    std::size_t at = 0;
    for (EDifConfigEntry* entry = list; entry != nullptr; entry = entry->next, ++at) {
        if (entry->group != EDIF_GROUP_REMOTE) continue;
        if (morix::edif::contains(entry->name, text)) {
            const int number = morix::edif::remote_name_id(entry->name);
            ++headers;
            if (number > current + 1) break;
            current = number;
        }
        entry->nameid = static_cast<uint16_t>(current + 1);
        candidate = entry;
        candidate_at = at;
    }
    if (candidate == nullptr) return nullptr;
    morix::edif::report_position(position, candidate_at);
    candidate->count = headers;
    return candidate;
}

// Releases an entry's string value and stores a copy of the text.
bool replace_value(EDifConfigEntry& entry, const char* text) {
    char* copy = nullptr;
    if (text != nullptr) {
        copy = morix::edif::copy_text(text);
        if (copy == nullptr) return false;
    }
    morix::edif::release_text(entry.value.sval);
    entry.value.sval = copy;
    return true;
}

}  // namespace

bool morix::edif::is_group_entry_key(const char* key) {
    return is_section_key(key) || CoreIsAlgorithmConfigGroupStr(key) == 1 || CoreIsSharedSecretGroupStr(key) == 1;
}

extern "C" {

void CoreConfigParseString(EDifConfigEntry** list, char* line) {
    morix::at_c_boundary<morix::NoStatusOutcomes>([&] {
        if (list == nullptr || line == nullptr) return;
        // Lines handed in one at a time belong to one list: a new list starts
        // a new context.
        thread_local morix::edif::ConfigParser parser;
        if (*list == nullptr) parser = morix::edif::ConfigParser();
        parser.resume_at(*list);
        parser.parse_line(*list, line);
    });
}

int configCreateCfgList(FILE* file, const char* path, EDifConfigEntry** list) {
    (void)path;
    return morix::at_c_boundary<morix::MinusOneOutcomes<int>>([&]() -> int {
        if (file == nullptr || list == nullptr) return EDIF_LIST_FAILED;
        const std::optional<std::string> text = morix::edif::read_all(file);
        if (!text) return EDIF_LIST_FAILED;
        std::optional<std::vector<std::string>> lines = morix::edif::split_lines(*text);
        if (!lines) {
            log_debug("configCreateCfgList: a line is longer than %zu characters", morix::edif::kMaxLineLength);
            return EDIF_LIST_FAILED;
        }
        EDifConfigEntry* const last_held = morix::edif::last_of(*list);
        const auto held = static_cast<std::size_t>(configGetConfigListSize(*list));
        morix::edif::ConfigParser parser;
        for (std::string& line : *lines) {
            parser.parse_line(*list, line.data());
            if (held + parser.appended() > morix::edif::kMaxEntries) {
                log_debug("configCreateCfgList: more than %zu entries", morix::edif::kMaxEntries);
                // Nothing of the file is kept.
                EDifConfigEntry*& from_file = last_held != nullptr ? last_held->next : *list;
                morix::edif::ConfigList dropped(std::exchange(from_file, nullptr));
                return EDIF_LIST_FAILED;
            }
        }
        return EDIF_LIST_DONE;
    });
}

int CoreEDifConfigCreateListFromFile(EDifConfigEntry** list, const char* path) {
    return morix::at_c_boundary<morix::MinusOneOutcomes<int>>([&]() -> int {
        log_debug("CoreEDifConfigCreateListFromFile: Enter...");
        int result = EDIF_LIST_NO_FILE;
        if (list != nullptr && path != nullptr) {
            const std::string host_path = brenik::paths::resolve(path);
            const morix::edif::File file = morix::edif::open_config_file(host_path);
            if (file) {
                CoreEDifConfigDestroyList(list);
                result = configCreateCfgList(file.get(), path, list);
                // A file that cannot be read whole leaves nothing.
                if (result != EDIF_LIST_DONE) CoreEDifConfigDestroyList(list);
                CoreEDifConfigResyncList(list);
            }
        }
        log_debug("CoreEDifConfigCreateListFromFile: return %d", result);
        return result;
    });
}

EDifConfigEntry* configSearch(EDifConfigEntry* list, const char* name, int16_t group, int16_t index) {
    return morix::at_c_boundary<morix::NullOutcomes<EDifConfigEntry>>([&]() -> EDifConfigEntry* {
        if (list == nullptr) {
            log_debug("configSearch: List is empty!");
            return nullptr;
        }
        log_debug("configSearch: name=%s group=%d idx=%d", name != nullptr ? name : "", group, index);
        EDifConfigEntry* found = find_entry(list, nullptr, [&](const EDifConfigEntry& e) {
            return morix::edif::equal_ignoring_case(e.name, name) && e.group == group && e.index == index;
        });
        if (found != nullptr) log_debug("configSearch: Found matching name");
        return found;
    });
}

EDifConfigEntry* configSearchGroupEntry(EDifConfigEntry* list, const char* groupName, const char* key, int16_t group,
                                        uint16_t* position) {
    return morix::at_c_boundary<morix::NullOutcomes<EDifConfigEntry>>([&]() -> EDifConfigEntry* {
        if (groupName == nullptr || key == nullptr) {
            log_debug("configSearchGroupEntry: Invalid name or member!");
            return nullptr;
        }
        if (list == nullptr || !morix::edif::is_group_entry_key(key)) return nullptr;
        bool seen = false;
        return find_entry(list, position, [&](const EDifConfigEntry& e) {
            if (morix::edif::equal_ignoring_case(e.name, groupName) && e.group == group) seen = true;
            return seen && e.name != nullptr && std::strcmp(e.name, key) == 0 && e.type != EDIF_TYPE_COMMENT;
        });
    });
}

EDifConfigEntry* configSearchSectionEntry(EDifConfigEntry* list, const char* sectionName, const char* key,
                                          int16_t group, uint16_t* position) {
    return morix::at_c_boundary<morix::NullOutcomes<EDifConfigEntry>>([&]() -> EDifConfigEntry* {
        if (sectionName == nullptr || key == nullptr) {
            log_debug("configSearchSectionEntry: Invalid name or member!");
            return nullptr;
        }
        bool open = false;
        return find_entry(list, position, [&](const EDifConfigEntry& e) {
            if (!open) {
                open = is_section_name(e.name) && morix::edif::equal_ignoring_case(e.name, sectionName);
                return false;
            }
            return is_section_key(e.name) && e.group == group && morix::edif::equal_ignoring_case(e.name, key);
        });
    });
}

EDifConfigEntry* configGetGroupIndex(EDifConfigEntry* list, const char* name, const char* member, int16_t group,
                                     uint16_t* position) {
    return morix::at_c_boundary<morix::NullOutcomes<EDifConfigEntry>>([&]() -> EDifConfigEntry* {
        log_debug("configGetGroupIndex: name=%s member=%s group=%d", name != nullptr ? name : "",
                  member != nullptr ? member : "", group);
        return find_entry(list, position, [&](const EDifConfigEntry& e) {
            return morix::edif::equal_ignoring_case(e.name, name) && e.group == group;
        });
    });
}

EDifConfigEntry* configGetDisabledRemotesGroupIndex(EDifConfigEntry* list, const char* text, const char* member,
                                                    int16_t group, uint16_t* position) {
    (void)member;
    return morix::at_c_boundary<morix::NullOutcomes<EDifConfigEntry>>([&]() -> EDifConfigEntry* {
        if (group != EDIF_GROUP_DISABLED_REMOTES && group != EDIF_GROUP_REMOTE) {
            log_debug("configGetDisabledRemotesGroupIndex: Invalid group!");
            return nullptr;
        }
        if (list == nullptr || text == nullptr) return nullptr;
        if (group == EDIF_GROUP_REMOTE) return last_remote_before_gap(list, text, position);
        EDifConfigEntry* brace = entry_after(list, position, [&](const EDifConfigEntry& e) {
            return e.group == EDIF_GROUP_DISABLED_REMOTES && morix::edif::contains(e.name, text);
        });
        return brace != nullptr ? morix::edif::insertion_point(brace, 1, 0) : nullptr;
    });
}

EDifConfigEntry* configGetRekeyGroupIndex(EDifConfigEntry* list, const char* groupText, const char* memberText,
                                          int16_t group, uint16_t* position) {
    return morix::at_c_boundary<morix::NullOutcomes<EDifConfigEntry>>([&]() -> EDifConfigEntry* {
        if (group != EDIF_GROUP_REKEY_CONFIG && group != EDIF_GROUP_REKEY) {
            log_debug("configGetRekeyGroupIndex: Invalid group!");
            return nullptr;
        }
        EDifConfigEntry* found = nullptr;
        if (group == EDIF_GROUP_REKEY_CONFIG) {
            found = entry_after(list, position, [&](const EDifConfigEntry& e) {
                return e.group == group && morix::edif::contains(e.name, groupText);
            });
        } else {
            found = find_entry(list, position, [&](const EDifConfigEntry& e) {
                return e.group == group && morix::edif::contains(e.name, memberText);
            });
        }
        return found != nullptr ? morix::edif::insertion_point(found, 1, 0) : nullptr;
    });
}

}  // extern "C"

namespace {

// The first entry of the group whose name contains the text, at the
// position after it.
EDifConfigEntry* group_entry_before(EDifConfigEntry* list, const char* text, int16_t group, uint16_t* position,
                                    bool log_proposals) {
    uint16_t at = 0;
    EDifConfigEntry* found = find_entry(list, &at, [&](const EDifConfigEntry& e) {
        if (log_proposals && e.group == EDIF_GROUP_ALGORITHM) {
            log_debug("configGetEncryptionAlgorithmGroupIndex: name=%s", logged(e).c_str());
        }
        return e.group == group && morix::edif::contains(e.name, text);
    });
    if (found == nullptr) return nullptr;
    morix::edif::report_position(position, static_cast<std::size_t>(at) + 1);
    return morix::edif::insertion_point(found, 1, 0);
}

}  // namespace

extern "C" {

EDifConfigEntry* configGetSharedSecretGroupIndex(EDifConfigEntry* list, const char* name, const char* text,
                                                 int16_t group, uint16_t* position) {
    (void)name;
    return morix::at_c_boundary<morix::NullOutcomes<EDifConfigEntry>>([&]() -> EDifConfigEntry* {
        if (group != EDIF_GROUP_SHARED_SECRET_CONFIG && group != EDIF_GROUP_SHARED_SECRET) {
            log_debug("configGetSharedSecretGroupIndex: Invalid group!");
            return nullptr;
        }
        return group_entry_before(list, text, group, position, false);
    });
}

EDifConfigEntry* configGetEncryptionAlgorithmGroupIndex(EDifConfigEntry* list, const char* name, const char* text,
                                                        int16_t group, uint16_t* position) {
    (void)name;
    return morix::at_c_boundary<morix::NullOutcomes<EDifConfigEntry>>([&]() -> EDifConfigEntry* {
        if (group != EDIF_GROUP_ALGORITHM_CONFIG && group != EDIF_GROUP_ALGORITHM) {
            log_debug("configGetEncryptionAlgorithmGroupIndex: Invalid group!");
            return nullptr;
        }
        return group_entry_before(list, text, group, position, true);
    });
}

int configValidateGroupName(EDifConfigEntry* list, const char* name, int16_t group) {
    return morix::at_c_boundary<morix::ZeroOutcomes<int>>([&]() -> int {
        if (group != EDIF_GROUP_REMOTE && group != EDIF_GROUP_SHARED_SECRET) {
            log_debug("configValidateGroupName: Invalid group!");
            return 0;
        }
        if (list == nullptr) return 0;
        const EDifConfigEntry* duplicate = find_entry(list, nullptr, [&](const EDifConfigEntry& e) {
            return e.group == group && morix::edif::equal_ignoring_case(e.name, name);
        });
        if (duplicate == nullptr) return 1;
        log_debug("configValidateGroupName: Found duplicate name=%s group=%d index=%d", logged(*duplicate).c_str(),
                  duplicate->group, duplicate->index);
        return 0;
    });
}

int configFindDuplicateStringValue(EDifConfigEntry* list, const char* value, int16_t group) {
    return morix::at_c_boundary<morix::ZeroOutcomes<int>>([&]() -> int {
        const EDifConfigEntry* found = find_entry(list, nullptr, [&](const EDifConfigEntry& e) {
            return e.group == group && e.type == EDIF_TYPE_STRING && e.mode == EDIF_MODE_ACTIVE &&
                   morix::edif::equal_ignoring_case(e.value.sval, value);
        });
        return found != nullptr ? 1 : 0;
    });
}

int configGetOption(const EDifConfigEntry* entry, uint16_t bits) {
    return entry != nullptr && (entry->option & bits) == bits ? 1 : 0;
}

int CoreEDifConfigSetInteger(EDifConfigEntry* list, const char* name, int32_t value, int16_t group, int16_t index,
                             uint8_t mode) {
    return morix::at_c_boundary<morix::MinusOneOutcomes<int>>([&]() -> int {
        EDifConfigEntry* entry = configSearch(list, name, group, index);
        return entry != nullptr ? __configSetInteger(&entry, value, mode) : -1;
    });
}

int __configSetInteger(EDifConfigEntry** entry, int32_t value, uint8_t mode) {
    if (entry == nullptr || *entry == nullptr) return -1;
    (*entry)->type = EDIF_TYPE_INTEGER;
    (*entry)->value.ival = value;
    (*entry)->mode = mode;
    return 1;
}

int CoreEDifConfigSetString(EDifConfigEntry* list, const char* name, const char* text, int16_t group, int16_t index,
                            uint8_t mode) {
    return morix::at_c_boundary<morix::MinusOneOutcomes<int>>([&]() -> int {
        EDifConfigEntry* entry = configSearch(list, name, group, index);
        const int result = entry != nullptr ? __CoreConfigSetString(&entry, text, mode) : -1;
        log_debug("CoreConfigSetString: retVal=%d", result);
        return result;
    });
}

int __CoreConfigSetString(EDifConfigEntry** entry, const char* text, uint8_t mode) {
    return morix::at_c_boundary<morix::MinusOneOutcomes<int>>([&]() -> int {
        if (entry == nullptr || *entry == nullptr) return -1;
        // Without memory for the copy the entry stays as it was.
        if (!replace_value(**entry, text)) return -1;
        (*entry)->mode = mode;
        if ((*entry)->type == EDIF_TYPE_INTEGER || (*entry)->type == morix::edif::kOtherValueType) (*entry)->type = EDIF_TYPE_STRING;
        return 1;
    });
}

char* CoreConfigGetString(const EDifConfigEntry* entry) {
    return entry != nullptr && entry->type == EDIF_TYPE_STRING ? entry->value.sval : nullptr;
}

uint8_t CoreConfigGetDisabledMode(const EDifConfigEntry* entry) { return entry != nullptr ? entry->mode : 0; }

int CoreConfigSetDisabledMode(EDifConfigEntry* entry, uint8_t mode) {
    return morix::at_c_boundary<morix::MinusOneOutcomes<int>>([&]() -> int {
        if (entry == nullptr) return -1;
        log_debug("CoreConfigSetDisabledMode: setting config name=%s value=%d type=%d", logged(*entry).c_str(),
                  entry->mode, entry->type);
        entry->mode = mode;
        return 1;
    });
}

int configSetComment(EDifConfigEntry* list, const char* name, const char* text, int16_t group) {
    return morix::at_c_boundary<morix::MinusOneOutcomes<int>>([&]() -> int {
        EDifConfigEntry* entry = find_entry(list, nullptr, [&](const EDifConfigEntry& e) {
            return morix::edif::equal_ignoring_case(e.name, name) && e.group == group && e.index == 0;
        });
        return entry != nullptr ? __CoreConfigSetString(&entry, text, EDIF_MODE_ACTIVE) : -1;
    });
}

int __configSetComment(EDifConfigEntry** entry, const char* text) {
    return morix::at_c_boundary<morix::MinusOneOutcomes<int>>([&]() -> int {
        if (entry == nullptr || *entry == nullptr || text == nullptr || (*entry)->type != EDIF_TYPE_COMMENT) return -1;
        return replace_value(**entry, text) ? 1 : -1;
    });
}

EDifConfigEntry* configSetOption(EDifConfigEntry* entry, uint16_t bits, int on) {
    if (entry != nullptr) {
        entry->option = static_cast<uint16_t>(on != 0 ? entry->option | bits : entry->option & ~bits);
    }
    return entry;
}

EDifConfigEntry* configInsert(EDifConfigEntry* after, const char* name, int16_t group, uint16_t type, int16_t index) {
    return morix::at_c_boundary<morix::NullOutcomes<EDifConfigEntry>>([&]() -> EDifConfigEntry* {
        if (after == nullptr) {
            log_debug("configInsert: List is empty!");
            return nullptr;
        }
        if (name == nullptr) return nullptr;
        EntryHandle entry = morix::edif::make_entry(name, group, type, index);
        if (!entry) return nullptr;
        entry->next = after->next;
        after->next = entry.release();
        return after->next;
    });
}

int configAdd(EDifConfigEntry** list, const char* name, int16_t group, uint16_t type, int16_t index) {
    return morix::at_c_boundary<morix::ZeroOutcomes<int>>([&]() -> int {
        if (list == nullptr || name == nullptr) return 0;
        EntryHandle entry = morix::edif::make_entry(name, group, type, index);
        if (!entry) return 0;
        if (type == EDIF_TYPE_COMMENT) entry->mode = EDIF_MODE_DISABLED;
        morix::edif::link_after(*list, morix::edif::last_of(*list), std::move(entry));
        return 1;
    });
}

EDifConfigEntry** configPush(EDifConfigEntry** list, const char* name, int16_t group, uint16_t type, int16_t index) {
    return morix::at_c_boundary<morix::NullOutcomes<EDifConfigEntry*>>([&]() -> EDifConfigEntry** {
        if (list == nullptr) return nullptr;
        EntryHandle entry = morix::edif::make_entry(name, group, type, index);
        if (!entry) return nullptr;
        entry->next = *list;
        *list = entry.release();
        return list;
    });
}

EDifConfigEntry* configDelete(EDifConfigEntry** list, const char* name, int16_t group, int16_t index) {
    (void)name;
    (void)group;
    return morix::at_c_boundary<morix::NullOutcomes<EDifConfigEntry>>([&]() -> EDifConfigEntry* {
        if (list == nullptr || *list == nullptr) {
            log_debug("configDelete: List is empty!");
            return nullptr;
        }
        for (EDifConfigEntry** link = list; *link != nullptr; link = &(*link)->next) {
            EDifConfigEntry* current = *link;
            log_debug("configDelete: pCurrent->name=%s idx=%d", logged(*current).c_str(), current->index);
            if (current->index == index) {
                *link = current->next;
                current->next = nullptr;
                return current;
            }
        }
        return nullptr;
    });
}

void configDestroy(EDifConfigEntry* entry) {
    if (entry == nullptr) return;
    morix::edif::release_text(entry->name);
    morix::edif::release_text(entry->value.sval);
    CoreFree(entry);
}

void CoreEDifConfigDestroyList(EDifConfigEntry** list) {
    morix::at_c_boundary<morix::NoStatusOutcomes>([&] {
        if (list == nullptr) return;
        if (*list == nullptr) {
            log_debug("CoreEDifConfigDestroyList: List is empty!");
            return;
        }
        while (*list != nullptr) {
            EntryHandle entry(*list);
            *list = entry->next;
            log_debug("CoreEDifConfigDestroyList: Deleting pIter name=%s idx=%d", logged(*entry).c_str(),
                      entry->index);
        }
    });
}

void CoreEDifConfigResyncList(EDifConfigEntry** list) {
    if (list == nullptr || *list == nullptr) {
        log_debug("CoreEDifConfigResyncList: List is empty!");
        return;
    }
    log_debug("CoreEDifConfigResyncList: Enter...");
    int16_t index = 0;
    for (EDifConfigEntry* entry = *list; entry != nullptr; entry = entry->next) {
        entry->index = index;
        index = static_cast<int16_t>(index + 1);
    }
    log_debug("CoreEDifConfigResyncList: Exit.");
}

int configGetConfigListSize(const EDifConfigEntry* list) {
    int size = 0;
    for (; list != nullptr; list = list->next) ++size;
    return size;
}

int CoreEDifConfigWriteToFile(EDifConfigEntry* list, const char* path) {
    return morix::at_c_boundary<morix::MinusOneOutcomes<int>>([&]() -> int {
        log_debug("CoreEDifConfigWriteToFile: Enter...");
        if (list == nullptr) {
            log_debug("CoreEDifConfigWriteToFile: List is empty!");
            return 0;
        }
        if (path == nullptr) return -1;
        // Its entries could not all be told apart by number.
        if (static_cast<std::size_t>(configGetConfigListSize(list)) > morix::edif::kMaxEntries) {
            log_debug("CoreEDifConfigWriteToFile: more than %zu entries", morix::edif::kMaxEntries);
            return -1;
        }
        const std::string text = morix::edif::file_text(list);
        // A line the reader could not take back would make the file unreadable.
        if (!morix::edif::lines_fit(text)) {
            log_debug("CoreEDifConfigWriteToFile: a line is longer than %zu characters", morix::edif::kMaxLineLength);
            return -1;
        }
        const std::string host_path = brenik::paths::resolve(path);
        // Mode and owner of the file it replaces, less group and other access
        // while it holds a secret; 0600 for a new file.
        const brenik::files::ReplaceOptions options{
            .keep_existing = true,
            .clear_bits = morix::edif::holds_secret(list) ? morix::edif::kGroupOtherBits : mode_t{0},
            .through_links = true};
        if (!brenik::files::replace_file(host_path, std::string_view(text), options)) {
            log_debug("CoreEDifConfigWriteToFile: %s not written: %s", path, std::strerror(errno));
            return -1;
        }
        log_debug("CoreEDifConfigWriteToFile: Exit.");
        return 1;
    });
}

void CoreEDifConfigDisplay(EDifConfigEntry* list) {
    morix::at_c_boundary<morix::NoStatusOutcomes>([&] {
        if (list == nullptr) {
            log_debug("CoreEDifConfigDisplay: List is empty!");
            return;
        }
        std::vector<std::string> lines;
        for (EDifConfigEntry* entry = list; entry != nullptr; entry = entry->next) {
            morix::edif::trim_name(*entry);
            const std::string integer = morix::edif::shown_integer(*entry);
            morix::edif::entry_lines(
                *entry, morix::edif::display_forms(entry->group),
                morix::edif::LineValues{morix::edif::shown_name(*entry), integer, morix::edif::shown_value(*entry)},
                lines);
            for (const std::string& line : lines) log_debug("%s", line.c_str());
            lines.clear();
        }
    });
}

}  // extern "C"

extern "C" char* RightTrim(const char* text, size_t n) {
    if (text == nullptr) return nullptr;
    const std::size_t length = std::strlen(text);
    const std::size_t tail = std::min(n, length);
    // Zero-filled, so the copy below ends terminated.
    auto* copy = static_cast<char*>(CoreZMalloc(tail + 1));
    if (copy == nullptr) return nullptr;
    std::memcpy(copy, text + (length - tail), tail);
    return copy;
}
