// The agent core's text routines and the agent preference file's
// single-setting read and rewrite.
#include "morix/corestring.h"

#include "corestring_file.h"
#include "log_file.h"
#include "pref_check.h"

#include "morix/corelog.h"
#include "morix/corestruc.h"
#include "coreutil_internal.h"
#include "morix_boundary.h"
#include "morix/prefs.h"
#include "morix/sdmdevice.h"

#include "morix/coreinit.h"

#include "brenik/files.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr int kDebug = MESSAGE_TYPE_DEBUG;
constexpr int kError = MESSAGE_TYPE_ERROR;

// Preference lines are read in pieces of this many characters.
constexpr int kLineSize = 256;
// The WWN text ends one separator before "name", searched in this many
// characters.
constexpr std::size_t kWwnSearchLimit = 128;
// Eight bytes of two hex digits plus seven colons: 8 * 2 + 7 = 23.
constexpr std::size_t kWwnTextLength = 23;
// The 23 characters of the WWN plus the one separator before "name".
constexpr std::size_t kWwnOffsetBeforeName = 24;

constexpr uint32_t kAlarmSetting = 13;
constexpr uint32_t kAlarmPortSetting = 14;

// Names of the EDif configuration file, compared ignoring case.
constexpr std::initializer_list<const char*> kAuthElsGroup = {"auth-els"};
constexpr std::initializer_list<const char*> kAuthElsMembers = {"load", "vmware"};
constexpr std::initializer_list<const char*> kDisabledRemotesGroup = {"disabled_remotes"};
constexpr std::initializer_list<const char*> kDisabledRemoteMembers = {"wwpn", "wwpn_separator"};
constexpr std::initializer_list<const char*> kRekeyConfigGroup = {"rekey_config"};
// Both names contain "rekey_" but are settings listed in kRekeyConfigMembers, so the substring
// test for rekey groups has to leave them out.
constexpr std::initializer_list<const char*> kRekeyMemberExclusions = {"rekey_time", "reauth_rekey_jitter"};
constexpr std::initializer_list<const char*> kRekeyConfigMembers = {"reauth_time",           "rekey_time",
                                                                    "disable_encryption",    "reauth_rekey_jitter",
                                                                    "ike_auth_direct_child", "override_lower_limits"};
constexpr std::initializer_list<const char*> kSharedSecretConfigGroup = {"shared_secret_config"};
constexpr std::initializer_list<const char*> kSharedSecretMembers = {"shared_secret"};
constexpr std::initializer_list<const char*> kAlgorithmConfigGroup = {"algorithm_config"};
constexpr std::initializer_list<const char*> kAlgorithmMembers = {"esp_proposal", "ike_proposal"};
constexpr std::initializer_list<const char*> kAlgorithmEsp = {"esp_proposal"};
constexpr std::initializer_list<const char*> kAlgorithmIke = {"ike_proposal"};
// Group names recognised by a part they contain (case respected).
constexpr const char* kRemoteGroupPart = "remote_";
constexpr const char* kRekeyGroupPart = "rekey_";
constexpr const char* kSharedSecretGroupPart = "shared_secret_";

int answer(bool b) { return b ? 1 : 0; }

bool equals_any(const char* text, std::initializer_list<const char*> names) {
    if (text == nullptr) return false;
    return std::any_of(names.begin(), names.end(), [&](const char* n) { return ::strcasecmp(text, n) == 0; });
}

bool contains(const char* text, const char* part) { return text != nullptr && std::strstr(text, part) != nullptr; }

// Null text gives 0, but empty text gives 1 because no character fails the test. The cast to
// unsigned char is needed because the ctype functions are undefined for negative values.
template <typename Pred>
int all_chars(const char* text, Pred pred) {
    if (text == nullptr) return 0;
    for (const char* p = text; *p != '\0'; ++p) {
        if (!pred(static_cast<unsigned char>(*p))) return 0;
    }
    return 1;
}

// Line ends do not count as blanks, so the trim functions leave "ab \n" as it is.
bool is_blank_or_tab(char c) { return c == ' ' || c == '\t'; }

using File = morix::logfile::FilePtr;

// Keeps the line end in the result. A line longer than 255 characters arrives as several pieces,
// and the callers treat each piece as a line of its own.
bool read_line(std::FILE* f, std::string& line) {
    char buffer[kLineSize];
    if (std::fgets(buffer, sizeof buffer, f) == nullptr) return false;
    line.assign(buffer);
    return true;
}

std::string_view up_to_line_end(std::string_view text) { return text.substr(0, text.find_first_of("\r\n")); }

// A "key=value" line: the key is the text before the first '=', the value
// the text after it up to the line end. Nothing without '='.
struct Setting {
    std::string key;
    std::string value;
};

// Splits at the first '=' only and trims nothing: "a=b=c\n" gives key "a" and value "b=c", and
// blanks around the '=' stay part of the key or value.
std::optional<Setting> split_setting(std::string_view line) {
    const auto eq = line.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    return Setting{std::string(line.substr(0, eq)), std::string(up_to_line_end(line.substr(eq + 1)))};
}

// The next pointer is read before the node is freed, since the node must not be touched
// afterwards. A null list does nothing.
void release_nodes(StringNode* list) {
    while (list != nullptr) {
        StringNode* next = list->next;
        CoreFree(list);
        list = next;
    }
}

// Frees the whole chain, not just the head, so an early return in write_setting releases every
// node appended so far.
struct NodeListDeleter {
    void operator()(StringNode* head) const { release_nodes(head); }
};
using NodeList = std::unique_ptr<StringNode, NodeListDeleter>;

// Appends a node; false without memory.
bool append_node(NodeList& head, StringNode*& tail, std::string_view text, bool write) {
    // Neither the next pointer nor a terminator is written below, so the list and its text depend
    // on this allocation being zeroed.
    auto* node = static_cast<StringNode*>(CoreZMalloc(sizeof(StringNode)));
    if (node == nullptr) return false;
    // Text that does not fit is cut, leaving the last byte of the node for the terminator.
    const std::size_t n = std::min(text.size(), sizeof node->text - 1);
    std::memcpy(node->text, text.data(), n);
    node->write = write ? 1 : 0;
    // The head owns the chain, while the tail is only a borrowed pointer to its last node. The
    // tail may be null only while the list is empty.
    if (!head) {
        head.reset(node);
    } else {
        tail->next = node;
    }
    tail = node;
    return true;
}

// Ends with a bare newline. As split_setting drops a carriage return, rewritten lines lose theirs.
std::string line_of(const Setting& s) { return s.key + "=" + s.value + "\n"; }

// Reads exactly eight bytes and prints uppercase hex. The 23 characters and the terminator fit in
// the 32-byte buffer.
std::string render_wwn(const uint8_t* wwn) {
    char text[32];
    std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X:%02X:%02X", wwn[0], wwn[1], wwn[2], wwn[3], wwn[4],
                  wwn[5], wwn[6], wwn[7]);
    return text;
}

// Finds the WWN by its position before the word "name" and compares it with the WWN that wwn_of
// picks from each device. Returns the number of the first device that matches, or -1 for null
// text, no usable "name" or no match.
template <typename WwnOf>
int adapter_number_from_text(const char* text, WwnOf wwn_of) {
    if (text == nullptr) return -1;
    const std::string_view head(text, strnlen(text, kWwnSearchLimit));
    const auto p = head.find("name");
    // With fewer than 24 characters before "name" the subtraction below would wrap. For
    // "00:11:22:33:44:55:66:77-name=x" the word is at 24, so the WWN is the 23 characters from
    // position 0.
    if (p == std::string_view::npos || p < kWwnOffsetBeforeName) return -1;
    std::string wwn(head.substr(p - kWwnOffsetBeforeName, kWwnTextLength));
    CoreLogMessage(kDebug, "String WWN extracted: %s\n", wwn.c_str());
    // render_wwn prints uppercase, so the extracted text must be uppercase too for the plain
    // string comparison to match lowercase input.
    std::transform(wwn.begin(), wwn.end(), wwn.begin(), [](unsigned char c) { return std::toupper(c); });
    CoreLogMessage(kDebug, "String WWN converted: %s\n", wwn.c_str());
    for (const SDMDevice* d = GetDeviceList()->Head; d != nullptr; d = d->Next) {
        if (render_wwn(wwn_of(d)) == wwn) return static_cast<int>(d->DeviceNumber);
    }
    return -1;
}

// Replaces the file by a renamed temporary copy with its mode and owner, so
// a failure leaves the old file in place.
bool replace_file(const char* path, const std::string& text) {
    return brenik::files::replace_file(path, std::string_view(text),
                                       brenik::files::ReplaceOptions{.mode = 0644, .keep_existing = true});
}

// Uses the same "wwpn" test on the same text as write_setting, so the alarm kind agrees with the
// kind of WWN used to find the adapter. The alias travels as its address in a 64-bit integer, with
// 0 for a null or empty one; its characters are not copied here.
void raise_setting_alarm(int adapter, const std::string& setting, const char* alias) {
    const uint32_t kind = setting.find("wwpn") != std::string::npos ? kAlarmPortSetting : kAlarmSetting;
    const bool has_alias = alias != nullptr && alias[0] != '\0';
    CoreGenerateHostNotificationAlarm(static_cast<uint32_t>(adapter), kind, 0,
                                      has_alias ? static_cast<int64_t>(reinterpret_cast<intptr_t>(alias)) : 0);
}

}  // namespace

namespace morix::corestring {

// Scans for the first line with the given key and copies its value out. Only a failed open gives
// -1. A missing key or an empty value also returns 0 and leaves the value buffer untouched, so a
// caller that must tell these apart has to preset the buffer.
int read_setting(const char* path, OpenForReading open, const char* key, char* value) {
    File file(open(path));
    if (!file) {
        CoreLogMessage(kError,
                       "CoreGetStringValueFromPropertiesFile:Unable to open agent.properties file, returning...");
        return -1;
    }
    // Checked after the open, so an unopenable file is reported as -1 even when key or value is
    // null.
    if (key == nullptr || value == nullptr) return 0;
    std::string line;
    while (read_line(file.get(), line)) {
        std::string_view rest = line;
        while (!rest.empty() && rest.front() == '=') rest.remove_prefix(1);
        // Leading '=' characters are already gone, so "==k=v" is read as key "k" with value "v".
        // The position counts from the shortened text.
        const auto eq = rest.find('=');
        // Without '=' the whole piece, line end included, serves as the key.
        const std::string_view line_key = rest.substr(0, eq == std::string_view::npos ? rest.size() : eq);
        if (line_key != key) continue;
        if (eq != std::string_view::npos) {
            const std::string_view found = up_to_line_end(rest.substr(eq + 1));
            if (!found.empty()) {
                // No buffer size is passed in, so the caller must provide the room. A piece has at
                // most 255 characters, of which the key and '=' take at least two, leaving up to
                // 253 plus the terminator.
                std::memcpy(value, found.data(), found.size());
                value[found.size()] = '\0';
            }
        }
        // The first matching key ends the search even when its value is empty; later duplicates
        // are not consulted.
        break;
    }
    return 0;
}

// Reads the settings into a list, changes one and replaces the whole file. With lines a=1, b=2,
// a=3, an accepted "a=9" gives a=9, b=2, a=3; "a=" removes the first a; "c=4" is added at the end.
// Returns 0 on success and -1 for null, refused input, or a failure to open, allocate or write.
int write_setting(const char* path, OpenForReading open, const char* setting, const char* alias) {
    if (setting == nullptr) return -1;
    // Everything below works on this bounded copy, so the caller's text is neither changed nor
    // read past the limit.
    const std::string kept(setting, strnlen(setting, CORE_STRING_SETTING_MAX));
    const bool port_setting = kept.find("wwpn") != std::string::npos;
    const int adapter =
        port_setting ? GetAdapterNumberFromWWPNString(kept.c_str()) : GetAdapterNumberFromWWNNString(kept.c_str());
    // Finding no adapter is not an error: the setting is still processed.
    if (adapter == -1) CoreLogMessage(kDebug, "Unable to locate adapter, other Non-Alias command...");
    CoreLogMessage(kDebug, "The adapter number is: %d\n", adapter);

    // Without '=' the whole text becomes the key and the value is empty, which the code below
    // treats as a removal.
    const auto eq = kept.find('=');
    Setting wanted{kept.substr(0, eq),
                   eq == std::string::npos ? std::string{} : std::string(up_to_line_end(kept.substr(eq + 1)))};
    const bool has_key = !wanted.key.empty();
    const bool has_value = !wanted.value.empty();
    // Checked before the file is opened, so a refused entry leaves it unchanged.
    if (!morix::prefs::is_acceptable_entry(wanted.key, wanted.value)) {
        CoreLogMessage(kError, "CoreSetStringIntoPropertiesFile: setting refused for key %s", wanted.key.c_str());
        return -1;
    }

    File file(open(path));
    if (!file) {
        CoreLogMessage(kError, "CoreSetStringIntoPropertiesFile:Unable to open agent.properties file, returning...");
        return -1;
    }

    std::string line;
    int number = 0;
    bool have_line = false;
    // Finds the first line that does not start with '#'. The lines passed over are not stored, so
    // the rewritten text does not contain them.
    while (read_line(file.get(), line)) {
        ++number;
        if (line[0] != '#') {
            have_line = true;
            break;
        }
        CoreLogMessage(kDebug, "Skipping line %d\n", number);
    }

    // The file is empty or has only '#' lines. The new text is then the wanted setting alone, or
    // nothing if its key or value is empty.
    if (!have_line) {
        file.reset();
        const std::string text = has_key && has_value ? line_of(wanted) : std::string{};
        if (!replace_file(path, text)) {
            CoreLogMessage(kError,
                           "CoreSetStringIntoPropertiesFile: Unable to write key %s in agent.properties file...",
                           wanted.key.c_str());
            return -1;
        }
        if (adapter != -1) raise_setting_alarm(adapter, kept, alias);
        return 0;
    }
    CoreLogMessage(kDebug, "Using line %d\n", number);

    NodeList head;
    StringNode* tail = nullptr;
    bool matched = false;
    bool first = true;
    // The first line is already in hand from the search above, so the body runs before the next
    // read.
    do {
        // The first line cannot start with '#', as the search above stopped at it for that reason.
        const bool comment = !first && line[0] == '#';
        const std::optional<Setting> found = comment ? std::nullopt : split_setting(line);
        const bool usable = found && !found->key.empty() && !found->value.empty();
        // In a do-while loop, continue jumps to the condition, which reads the next line. An
        // unusable first line still gets a node, with empty text and the write flag off.
        if (!usable && !first) continue;
        std::string text;
        bool write = usable;
        // Only the first line with the key is replaced. Once matched is set, later duplicates take
        // the other branch and are kept with their own values.
        if (usable && !matched && found->key == wanted.key) {
            matched = true;
            // An empty wanted value turns the flag off, which leaves the line out of the new text
            // and so deletes the setting.
            write = has_value;
            text = line_of(wanted);
            if (!first && has_value) CoreLogMessage(kDebug, "String being written for key %s", wanted.key.c_str());
        } else if (usable) {
            text = line_of(*found);
        }
        // Returning here is before any replacement, so the old file stays as it was.
        if (!append_node(head, tail, text, write)) {
            CoreLogMessage(kError,
                           first ? "CoreSetStringIntoPropertiesFile: Unable to allocate memory for StringNode..."
                                 : "CoreGetStringValueFromPropertiesFile:Unable to allocate memory for StringNode...");
            return -1;
        }
        first = false;
    } while ((++number, read_line(file.get(), line)));
    // A new key goes to the end of the list. With an empty value the node is not written, so
    // removing an absent key adds nothing.
    if (!matched && has_key) {
        if (!append_node(head, tail, line_of(wanted), has_value)) {
            CoreLogMessage(kError, "CoreGetStringValueFromPropertiesFile:Unable to allocate memory for StringNode...");
            return -1;
        }
    }
    // The reading handle is closed before the file is replaced.
    file.reset();

    std::string text;
    for (const StringNode* n = head.get(); n != nullptr; n = n->next) {
        if (n->write == 1) text += n->text;
    }
    if (!replace_file(path, text)) {
        CoreLogMessage(
            kError,
            "CoreGetStringValueFromPropertiesFile:Unable to open agent.properties file for writing, returning...");
        return -1;
    }
    raise_setting_alarm(adapter, kept, alias);
    return 0;
}

}  // namespace morix::corestring

extern "C" {

int CoreIsCommentChar(char c) { return answer(c == '#' || c == '!'); }
int CoreIsLeftBraceChar(char c) { return answer(c == '{'); }
int CoreIsRightBraceChar(char c) { return answer(c == '}'); }
// strchr also finds the terminating zero of its string, so without the first test '\0' would count
// as a delimiter.
int CoreIsDelimiterChar(char c) { return answer(c != '\0' && std::strchr(" =()[]{};'", c) != nullptr); }
int CoreIsOperatorChar(char c) { return answer(c != '\0' && std::strchr("+-*/><^!%", c) != nullptr); }
int CoreIsAssignmentChar(char c) { return answer(c == '='); }

int CoreIsAuthElsGroupStr(const char* text) { return answer(equals_any(text, kAuthElsGroup)); }
int CoreIsAuthElsMemberGroupStr(const char* text) { return answer(equals_any(text, kAuthElsMembers)); }
int CoreIsDisabledRemotesGroupStr(const char* text) { return answer(equals_any(text, kDisabledRemotesGroup)); }
// "disabled_remotes" has no "remote_" in it, so that group's own name is not taken for a member.
int CoreIsRemoteMemberGroupStr(const char* text) { return answer(contains(text, kRemoteGroupPart)); }
int CoreIsDisabledRemoteGroupMemberStr(const char* text) { return answer(equals_any(text, kDisabledRemoteMembers)); }
int CoreIsRekeyConfigGroupStr(const char* text) { return answer(equals_any(text, kRekeyConfigGroup)); }
// The substring test respects case while the exclusions ignore it. "rekey_config" passes as well,
// so a caller that must separate it has to ask CoreIsRekeyConfigGroupStr.
int CoreIsRekeyMemberGroupStr(const char* text) {
    return answer(contains(text, kRekeyGroupPart) && !equals_any(text, kRekeyMemberExclusions));
}
int CoreIsRekeyConfigGroupMemberStr(const char* text) { return answer(equals_any(text, kRekeyConfigMembers)); }
int CoreIsSharedSecretConfigGroupStr(const char* text) { return answer(equals_any(text, kSharedSecretConfigGroup)); }
// The trailing underscore keeps the setting "shared_secret" out, but "shared_secret_config" does
// match.
int CoreIsSharedSecretGroupStr(const char* text) { return answer(contains(text, kSharedSecretGroupPart)); }
int CoreIsSharedSecretGroupMemberStr(const char* text) { return answer(equals_any(text, kSharedSecretMembers)); }
int CoreIsAlgorithmConfigGroupStr(const char* text) { return answer(equals_any(text, kAlgorithmConfigGroup)); }
int CoreIsAlgorithmConfigGroupMemberStr(const char* text) { return answer(equals_any(text, kAlgorithmMembers)); }
int CoreIsAlgorithmConfigGroupMemberEspStr(const char* text) { return answer(equals_any(text, kAlgorithmEsp)); }
int CoreIsAlgorithmConfigGroupMemberIkeStr(const char* text) { return answer(equals_any(text, kAlgorithmIke)); }

int CoreIsEmptyStr(const char* text) {
    return all_chars(text, [](unsigned char c) { return std::isspace(c) != 0; });
}
// Whitespace is accepted anywhere and signs are not: "12 34" and "" give 1, "-5" gives 0.
int CoreIsIntegerStr(const char* text) {
    return all_chars(text, [](unsigned char c) { return std::isspace(c) != 0 || std::isdigit(c) != 0; });
}
// A prefix is not accepted: "0x1F" gives 0 because 'x' is not a hex digit.
int CoreIsHexaDecimalStr(const char* text) {
    return all_chars(text, [](unsigned char c) { return std::isspace(c) != 0 || std::isxdigit(c) != 0; });
}
// Looks for '#' or '!' anywhere, so "a=1 # note" counts as well as a line that starts with one.
int CoreIsCommentStr(const char* text) { return answer(text != nullptr && std::strpbrk(text, "#!") != nullptr); }

void CoreLTrim(char* text) {
    if (text == nullptr) return;
    std::size_t skip = 0;
    while (is_blank_or_tab(text[skip])) ++skip;
    // The ranges overlap, which memmove allows and memcpy does not. The extra byte moves the
    // terminator along.
    if (skip > 0) std::memmove(text, text + skip, std::strlen(text + skip) + 1);
}

void CoreRTrim(char* text) {
    if (text == nullptr) return;
    for (std::size_t n = std::strlen(text); n > 0 && is_blank_or_tab(text[n - 1]); --n) text[n - 1] = '\0';
}

// Trimming the right end first turns all-blank text into an empty string, leaving nothing to
// shift, and otherwise shortens the move on the left.
void CoreTrim(char* text) {
    if (text == nullptr) return;
    CoreRTrim(text);
    if (text[0] != '\0') CoreLTrim(text);
}

// Both positions are zero-based and inclusive: "abcdef" with 1 and 3 gives "bcd". The result is a
// new block from CoreZMalloc that the caller must release.
char* CoreGetSubString(const char* text, int left, int right) {
    if (text == nullptr) return nullptr;
    const auto length = static_cast<long>(std::strlen(text));
    CoreLogMessage(kDebug, "CoreGetSubString: len=%ld", length);
    CoreLogMessage(kDebug, "CoreGetSubString: left=%d right=%d", left, right);
    CoreLogMessage(kDebug, "CoreGetSubString: size=%ld", static_cast<long>(right) - left);
    // Positions outside the text give no result; a right end past the text
    // stops at its end.
    if (left < 0 || static_cast<long>(right) < static_cast<long>(left) - 1 || left > length) return nullptr;
    // A left position equal to the length, or a right one just below left, gives a count of 0 and
    // so an empty string rather than null.
    const long last = std::min<long>(right, length - 1);
    const auto count = static_cast<std::size_t>(std::max<long>(last - left + 1, 0));
    // The copy below writes no terminator; the extra byte relies on zeroed memory.
    auto* out = static_cast<char*>(CoreZMalloc(count + 1));
    if (out == nullptr) return nullptr;
    std::memcpy(out, text + left, count);
    CoreLogMessage(kDebug, "CoreGetSubString: subStr length=%zu", count);
    return out;
}

// Reads the number after the first underscore and returns 0xFFFF when the name is null or has
// none. Text without digits gives 0, and only the low 16 bits are kept, so 65536 also becomes 0.
uint16_t CoreGetRemoteNameID(char* name) {
    if (name == nullptr) return 0xFFFF;
    char* underscore = std::strchr(name, '_');
    if (underscore == nullptr) return 0xFFFF;
    char* digits = underscore + 1;
    // Cuts the caller's string at a second underscore: "remote_12_x" yields 12 and is left as
    // "remote_12".
    if (char* next = std::strchr(digits, '_'); next != nullptr) *next = '\0';
    return static_cast<uint16_t>(std::strtol(digits, nullptr, 10));
}

// Splits the caller's text in place at each '=' and returns a pointer to the last non-empty piece:
// "a=b=c" gives "c", "a=b=" gives "b", and "=" gives null. The result lives inside the given text
// and must not be freed separately.
char* CoreGetRemotePortWWN(char* text) {
    if (text == nullptr) return nullptr;
    // Measured before the '=' characters become zeros, because strlen would afterwards stop at the
    // first piece.
    const std::size_t length = std::strlen(text);
    for (std::size_t i = 0; i < length; ++i) {
        if (text[i] == '=') text[i] = '\0';
    }
    char* last = nullptr;
    for (std::size_t i = 0; i < length; ++i) {
        if (text[i] != '\0' && (i == 0 || text[i - 1] == '\0')) last = text + i;
    }
    return last;
}

// Matches against the node WWN of each device; the next function does the same with the port WWN.
int GetAdapterNumberFromWWNNString(const char* text) {
    return morix::at_c_boundary<morix::MinusOneOutcomes<int>>([&]() -> int {
        return adapter_number_from_text(text, [](const SDMDevice* d) { return d->DeviceNodeProperty.WWN; });
    });
}

int GetAdapterNumberFromWWPNString(const char* text) {
    return morix::at_c_boundary<morix::MinusOneOutcomes<int>>([&]() -> int {
        return adapter_number_from_text(text, [](const SDMDevice* d) { return d->DevicePortProperty.WWN; });
    });
}

int CoreGetStringValueFromPropertiesFile(const char* key, char* value) {
    return morix::at_c_boundary<morix::CoreOutcomes>([&]() -> int {
        return morix::corestring::read_setting(CoreGetConfigFileName(), PrefOpenPreferenceFile, key, value);
    });
}

int CoreSetStringIntoPropertiesFile(char* setting, const char* alias) {
    return morix::at_c_boundary<morix::CoreOutcomes>([&]() -> int {
        return morix::corestring::write_setting(CoreGetConfigFileName(), PrefOpenPreferenceFile, setting, alias);
    });
}

// The nodes go to CoreFree, so they must come from the matching allocator, and the caller's
// pointer is invalid afterwards.
void ReclaimLinkedListMemory(StringNode* list) { release_nodes(list); }

}  // extern "C"
