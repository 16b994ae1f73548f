// The C++ side of the EDif configuration list: the owning list, the
// per-file parser, the file text the writer produces and the secret mask
// every display and log line goes through.
#pragma once

#include "morix/edifconfig.h"

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace morix::edif {

// Longest line read or written whole (without its newline).
inline constexpr std::size_t kMaxLineLength = EDIF_MAX_LINE_LENGTH;

// Most entries a list may hold, each with its own 16-bit number.
inline constexpr std::size_t kMaxEntries = EDIF_MAX_ENTRIES;
static_assert(kMaxEntries - 1 <= static_cast<std::size_t>(std::numeric_limits<int16_t>::max()));

// What a display or a log line shows in place of a secret.
inline constexpr std::string_view kSecretMask = "********";

// A C text as a view; empty for none.
std::string_view text_of(const char* text);

// Names equal ignoring case; two empty names are not equal.
bool same_name(std::string_view a, std::string_view b);

// The value of `key` as it may be shown: the mask for a non-empty value of a
// key naming a shared secret, else the value itself.
std::string_view shown_value(std::string_view key, std::string_view value);
// A comment line as it may be shown: the mask when it mentions
// "shared_secret" in any case (a disabled secret is such a comment).
std::string_view shown_comment(std::string_view text);
// True when the mask hides the entry's name: a comment or a brace line
// mentioning "shared_secret" (any case), or a name of the shared-secret
// group other than a brace, a "shared_secret_<n>" header or the secret's
// key (a secret standing on a line of its own reads as such a name).
bool masks_name(const EDifConfigEntry& entry);
// An entry's name and string value as they may be shown (null texts show
// empty); a hidden name hides the entry's values too.
std::string_view shown_name(const EDifConfigEntry& entry);
std::string_view shown_value(const EDifConfigEntry& entry);
// An integer entry's value as it may be shown (a numeric secret is masked).
std::string shown_integer(const EDifConfigEntry& entry);

// Releases one unlinked entry with its texts.
struct EntryDestroyer {
    void operator()(EDifConfigEntry* entry) const { configDestroy(entry); }
};
using EntryHandle = std::unique_ptr<EDifConfigEntry, EntryDestroyer>;

// Reads one file's lines into a list; its context (group, kind of the last
// item, numbering, brace counts, pending mode) starts afresh for each file.
class ConfigParser {
public:
    // Parses one line (trimmed in place) into the list.
    void parse_line(EDifConfigEntry*& list, char* line);
    // Goes on after the list's last entry (lines handed in one at a time, the
    // list possibly edited in between).
    void resume_at(EDifConfigEntry* list);
    // How many entries it has appended.
    std::size_t appended() const { return appended_; }

private:
    struct Line;
    static std::string brace_name(Line& line, std::size_t item);
    void handle_open_brace(EDifConfigEntry*& list, Line& line, std::size_t item);
    void handle_close_brace(EDifConfigEntry*& list, Line& line, std::size_t item);
    void handle_token(EDifConfigEntry*& list, Line& line, std::string& token);
    void append(EDifConfigEntry*& list, const char* name, int16_t group, uint16_t type);
    void whole_line_comment(EDifConfigEntry*& list, Line& line);
    void group_line(EDifConfigEntry*& list, Line& line, const std::string& token, int16_t group);
    void key(EDifConfigEntry*& list, Line& line, const std::string& token, int16_t group);
    EDifConfigEntry* value_target(const Line& line) const;
    void integer_value(const Line& line, int32_t value);
    void string_value(EDifConfigEntry*& list, Line& line, const std::string& token);

    int16_t group_ = 0;
    uint16_t type_ = 0;
    int16_t idx_ = 0;
    long lbraces_ = 0;
    long rbraces_ = 0;
    uint8_t cfg_mode_ = 0;
    std::size_t appended_ = 0;
    // The list's last entry.
    EDifConfigEntry* tail_ = nullptr;
};

// A configuration list that owns its entries and their texts. The C
// operations work on it through head_ref(); release() hands the chain on.
class ConfigList {
public:
    class iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = EDifConfigEntry;
        using difference_type = std::ptrdiff_t;
        using pointer = EDifConfigEntry*;
        using reference = EDifConfigEntry&;
        iterator() = default;
        explicit iterator(EDifConfigEntry* entry) : entry_(entry) {}
        reference operator*() const { return *entry_; }
        pointer operator->() const { return entry_; }
        iterator& operator++() {
            entry_ = entry_->next;
            return *this;
        }
        iterator operator++(int) {
            iterator before = *this;
            ++*this;
            return before;
        }
        bool operator==(const iterator&) const = default;

    private:
        EDifConfigEntry* entry_ = nullptr;
    };

    ConfigList() = default;
    explicit ConfigList(EDifConfigEntry* head) : head_(head) {}
    ConfigList(const ConfigList&) = delete;
    ConfigList& operator=(const ConfigList&) = delete;
    ConfigList(ConfigList&& other) noexcept : head_(other.release()) {}
    ConfigList& operator=(ConfigList&& other) noexcept;
    ~ConfigList();

    EDifConfigEntry* head() const { return head_; }
    EDifConfigEntry** head_ref() { return &head_; }
    EDifConfigEntry* release();
    bool empty() const { return head_ == nullptr; }
    std::size_t size() const;
    iterator begin() const { return iterator(head_); }
    iterator end() const { return iterator(); }

    // CoreEDifConfigCreateListFromFile on this list: 1, -1 or -2.
    int read(const std::string& path);
    // CoreEDifConfigWriteToFile of this list: 1, 0 or -1.
    int write(const std::string& path);

private:
    EDifConfigEntry* head_ = nullptr;
};

// `list` read from the file at `path`; a missing path (too long to build)
// is a file that cannot be opened.
inline int read_config(ConfigList& list, const std::optional<std::string>& path) {
    return path ? list.read(*path) : EDIF_LIST_NO_FILE;
}

// The text the writer puts in the file for a list (renumbered first, names
// trimmed as the writer trims them); empty for an empty list.
std::string file_text(EDifConfigEntry* list);

// Group entries of the list: a brace line ("{" opens a section, "}"
// closes one) or a group line that names a section.
bool opens_section(const EDifConfigEntry& entry);
bool closes_section(const EDifConfigEntry& entry);
bool is_group_line(const EDifConfigEntry& entry);
// The group line of `group` named `name` (any case).
bool is_section_header(const EDifConfigEntry& entry, std::string_view name, int group);
// The first such line of the list, or none.
EDifConfigEntry* section_header(const ConfigList& list, std::string_view name, int group);

// Walks the section that the group line `header` opens, braces counted:
// `visit(entry, depth)` sees each entry after the header other than a brace
// (depth 0 before the section's opening brace, 1 among its own entries, more
// in sections nested in it) until it answers true. The section's own closing
// brace; none when the walk stopped, the header opens no section (another
// group line comes first) or the list ends before the section does.
template <class Visit>
EDifConfigEntry* walk_section(const EDifConfigEntry& header, Visit visit) {
    int depth = 0;
    for (EDifConfigEntry* entry = header.next; entry != nullptr; entry = entry->next) {
        if (opens_section(*entry)) {
            ++depth;
        } else if (closes_section(*entry)) {
            if (--depth == 0) return entry;
            if (depth < 0) return nullptr;
        } else if (depth == 0 && is_group_line(*entry)) {
            return nullptr;
        } else if (visit(*entry, depth)) {
            return nullptr;
        }
    }
    return nullptr;
}

// The key entry (not a comment, of the header's group, named `key` in any
// case) directly inside the section that the group line `header` opens:
// keys of nested sections do not count, and the search ends at the
// section's own closing brace; none when the header opens no section.
EDifConfigEntry* key_in_section(const EDifConfigEntry& header, std::string_view key);

// True for the keys configSearchGroupEntry looks for (any case): the keys of
// the file's sections and the names of the proposal and shared-secret groups.
bool is_group_entry_key(const char* key);

// True when the parser reads the token back as a value, not as a group name
// or a key (a value such as "my_remote_pw" would come back as a section).
bool reads_as_value(std::string_view token);

// True when the parser reads the token back as a key of some group.
bool reads_as_key(std::string_view token);

// True while the list holds a non-empty shared secret, active or commented
// out (its text is readable either way): its file then keeps no group or
// other permissions.
bool holds_secret(const EDifConfigEntry* list);

}  // namespace morix::edif
