// The EDif configuration displays of the command-line tool: the keys one
// request asks for, whole groups, the full configuration in text or XML, the
// current proposal, the lower-limit override and the file dump. Every name
// and value shown or logged goes through the secret mask.
#include "morix/edifdisplay.h"

#include "edifconfig_internal.h"
#include "edifdisplay_internal.h"
#include "edifpath_internal.h"
#include "morix_boundary.h"
#include "xml_writer.h"

#include "morix/corestring.h"
#include "morix/morix_status.h"
#include "morix/print.h"
#include "morix/utils.h"
#include "morix/xml_report.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace {

using morix::edif::closes_section;
using morix::edif::ConfigList;
using morix::edif::is_section_header;
using morix::edif::key_in_section;
using morix::edif::log_debug;
using morix::edif::opens_section;
using morix::edif::section_header;
using morix::edif::same_name;
using morix::edif::text_of;

// ---- texts ----------------------------------------------------------------------

constexpr const char* kNoConfiguration = "Sealvane config file not found!";
constexpr std::string_view kRemoteNotFound = "Remote port not found.";
constexpr std::string_view kKeyNameInvalid = "Parameter key name invalid!";
constexpr std::string_view kNoSharedSecret = "shared_secret: ";

// Lengths of the dash lines around a title.
constexpr std::size_t kTitleDashes = 28;
constexpr std::size_t kSharedSecretTitleDashes = 37;
constexpr std::size_t kFullConfigurationDashes = 35;

// The read answer of a configuration file that cannot be opened.
// A display's answer when none of the requested keys is found (the read
// answer it started from).
constexpr int kNotFound = EDIF_LIST_DONE;

// ---- console lines ----------------------------------------------------------------

void print_line(std::string_view text) {
    const std::string line(text);
    zefxPrint("%s\n", line.c_str());
}

void print_title(std::string_view name, std::size_t dashes) {
    const std::string rule(dashes, '-');
    print_line(rule);
    print_line(name);
    print_line(rule);
}

void print_read_failure(std::string_view path) { print_line(morix::edif::read_failure_text(path)); }

// ---- value lines ---------------------------------------------------------------

// The mark a value carries, by its entry's mode: active, read-only, any
// other (disabled).
struct Marks {
    std::string_view active;
    std::string_view read_only;
    std::string_view other;

    std::string_view of(std::uint8_t mode) const {
        return mode == EDIF_MODE_ACTIVE ? active : mode == EDIF_MODE_READ_ONLY ? read_only : other;
    }
};

constexpr Marks kValueMarks{"", " (RO)", " (*)"};
// The proposal display marks every string that is not active alike.
constexpr Marks kProposalStringMarks{"", " (*)", " (*)"};

// "name: value" and the mark; a comment shows the text it carries.
std::string value_line(const EDifConfigEntry& entry, const Marks& string_marks = kValueMarks) {
    const std::string name(morix::edif::shown_name(entry));
    if (entry.type == EDIF_TYPE_INTEGER)
        return name + ": " + morix::edif::shown_integer(entry) + std::string(kValueMarks.of(entry.mode));
    const std::string value(morix::edif::shown_value(entry));
    if (entry.type == EDIF_TYPE_COMMENT) return name + ": " + value;
    return name + ": " + value + std::string(string_marks.of(entry.mode));
}

// The first entry of `group` named `key` (any case), found as the proposal
// searches find it.
const EDifConfigEntry* group_key(const ConfigList& list, const std::string& key, int group) {
    std::uint16_t position = 0;
    if (configGetGroupIndex(list.head(), key.c_str(), key.c_str(), static_cast<std::int16_t>(group), &position) ==
        nullptr)
        return nullptr;
    return configSearch(list.head(), key.c_str(), static_cast<std::int16_t>(group),
                        static_cast<std::int16_t>(position));
}

// ---- requests ----------------------------------------------------------------

std::string_view group_of(const EConfigParameter& node) { return morix::edif::request_field(node.group); }
std::string_view key_of(const EConfigParameter& node) { return morix::edif::request_field(node.name); }

// The keys a request's key name selects: the key it names, or every key
// for the word that asks for all of them.
std::vector<std::string_view> selected_keys(std::span<const std::string_view> keys, std::string_view all_word,
                                            std::string_view requested) {
    if (!all_word.empty() && same_name(requested, all_word)) return {keys.begin(), keys.end()};
    for (std::string_view key : keys)
        if (same_name(requested, key)) return {key};
    return {};
}

constexpr std::string_view kAuthElsKeys[] = {"load", "vmware", "send_thread_count"};
constexpr std::string_view kRemoteKeys[] = {"wwpn", "wwpn_separator"};
constexpr std::string_view kRekeyKeys[] = {"reauth_time", "rekey_time", "reauth_rekey_jitter",
                                           "ike_auth_direct_child"};
constexpr std::string_view kProposalKeys[] = {"esp_proposal", "ike_proposal"};
constexpr std::string_view kSharedSecretKey = "shared_secret";

// ---- the course every display runs ---------------------------------------------

// What a display shows once the file is read: the list, the request it was
// given, the first request (whose key name selects), the group code of the
// keys. Returns the display's result.
using Show = std::function<int(const ConfigList&, const EConfigParameter& node, const EConfigParameter& first,
                               int group)>;

// Logs the entry and the requests, reads the file (227 and the read-failure
// message when it cannot be read, or when there is no request to select
// by), runs the debug display and `show`, releases the list and logs the
// result.
int run_display(const char* command, EConfigParameter* node, int group, const Show& show) {
    log_debug(std::string(command) + ": Enter...");
    PrintEConfigParametersList();
    int result = MORIX_EDIF_NOT_HANDLED;
    {
        const std::optional<std::string> path = morix::edif::config_file_path();
        ConfigList list;
        result = morix::edif::read_config(list, path);
        const EConfigParameter* first = GetEConfigParameterList();
        if (result != EDIF_LIST_DONE) {
            print_read_failure(path.value_or(""));
            result = MORIX_EDIF_UNREADABLE;
        } else {
            CoreEDifConfigDisplay(list.head());
            if (node == nullptr || first == nullptr) {
                print_read_failure(*path);
                result = MORIX_EDIF_UNREADABLE;
            } else {
                result = show(list, *node, *first, group);
            }
        }
    }
    log_debug(std::string(command) + ": Return " + std::to_string(result));
    return result;
}

int show_auth_els(const ConfigList& list, const EConfigParameter& node, const EConfigParameter& first, int group) {
    print_title(group_of(node), kTitleDashes);
    int result = kNotFound;
    for (std::string_view key : selected_keys(kAuthElsKeys, "auth-els", key_of(first))) {
        const std::string name(key);
        std::uint16_t position = 0;
        if (const EDifConfigEntry* entry = configSearchGroupEntry(list.head(), name.c_str(), name.c_str(),
                                                                  static_cast<std::int16_t>(group), &position)) {
            print_line(value_line(*entry));
            result = 0;
        }
    }
    return result;
}

// The keys of a remote or rekey section; `not_found` gets the section's
// name and the last key looked for.
int show_section_keys(const ConfigList& list, const EConfigParameter& node, const EConfigParameter& first, int group,
                      std::span<const std::string_view> keys,
                      const std::function<std::string(std::string_view section, std::string_view key)>& not_found) {
    print_title(group_of(node), kTitleDashes);
    const EDifConfigEntry* header = section_header(list, group_of(node), group);
    std::string_view last_key = key_of(first);
    int result = kNotFound;
    if (header != nullptr) {
        for (std::string_view key : selected_keys(keys, "all", key_of(first))) {
            last_key = key;
            if (const EDifConfigEntry* entry = key_in_section(*header, key)) {
                print_line(value_line(*entry));
                result = 0;
            }
        }
    }
    if (result != 0) print_line(not_found(group_of(node), last_key));
    return result;
}

int show_remote_port(const ConfigList& list, const EConfigParameter& node, const EConfigParameter& first,
                     int group) {
    return show_section_keys(list, node, first, group, kRemoteKeys, [](std::string_view section, std::string_view key) {
        return "Parameters not found (" + std::string(section) + " " + std::string(key) + ")!";
    });
}

int show_rekey(const ConfigList& list, const EConfigParameter& node, const EConfigParameter& first, int group) {
    return show_section_keys(list, node, first, group, kRekeyKeys, [](std::string_view, std::string_view key) {
        return "Parameter not found (" + std::string(key) + ")!";
    });
}

int show_shared_secret(const ConfigList& list, const EConfigParameter& node, const EConfigParameter& first,
                       int group) {
    const std::string_view section = same_name(key_of(first), "all") ? group_of(node) : key_of(first);
    bool found = false;
    for (const EDifConfigEntry& entry : list) {
        if (!is_section_header(entry, section, group)) continue;
        print_title(group_of(node), kSharedSecretTitleDashes);
        if (const EDifConfigEntry* secret = key_in_section(entry, kSharedSecretKey)) {
            print_line(value_line(*secret));
            found = true;
        }
    }
    if (found) return 0;
    print_line(kNoSharedSecret);
    return MORIX_EDIF_NOT_HANDLED;
}

int show_proposal(const ConfigList& list, const EConfigParameter& node, const EConfigParameter& first, int group) {
    print_title(group_of(node), kTitleDashes);
    int result = kNotFound;
    for (std::string_view key : selected_keys(kProposalKeys, {}, key_of(first))) {
        if (const EDifConfigEntry* entry = group_key(list, std::string(key), group)) {
            print_line(value_line(*entry, kProposalStringMarks));
            result = 0;
        }
    }
    if (result != 0) print_line(kKeyNameInvalid);
    return result;
}

// The option display of each request group.
struct OptionDisplay {
    std::uint16_t request_group;
    int (*display)(EConfigParameter* node, int group);
    int key_group;
};

// ---- whole groups ------------------------------------------------------------

// The name from the first of `words` it contains on, or none.
std::optional<std::string_view> from_word(std::string_view name, std::span<const std::string_view> words) {
    for (std::string_view word : words)
        if (const auto at = name.find(word); at != std::string_view::npos) return name.substr(at);
    return std::nullopt;
}

constexpr std::string_view kRemoteWord[] = {"remote_"};
constexpr std::string_view kRekeyWords[] = {"rekey_1", "rekey_2", "rekey_3"};
constexpr std::string_view kSharedSecretWord[] = {"shared_secret_"};

// What the whole-group display keeps across its requests.
struct AllGroups {
    const ConfigList& list;
    int result;
    int sections_shown = 0;  // remote and shared-secret sections together

    // Each section (a non-comment entry naming one of `words`): its title
    // from the word on, then `show_section` of its entry.
    void each_section(std::span<const std::string_view> words,
                      const std::function<void(const EDifConfigEntry&)>& show_section) {
        for (const EDifConfigEntry& entry : list) {
            if (entry.type == EDIF_TYPE_COMMENT) continue;
            if (const auto title = from_word(morix::edif::shown_name(entry), words)) {
                print_title(*title, kTitleDashes);
                show_section(entry);
            }
        }
    }

    void show_keys(const EDifConfigEntry& header, std::span<const std::string_view> keys) {
        for (std::string_view key : keys)
            if (const EDifConfigEntry* entry = key_in_section(header, key)) {
                print_line(value_line(*entry));
                result = 0;
            }
    }

    void remotes() {
        each_section(kRemoteWord, [&](const EDifConfigEntry& header) {
            show_keys(header, kRemoteKeys);
            ++sections_shown;
            result = 0;
        });
        if (sections_shown == 0) {
            print_line(kRemoteNotFound);
            result = 0;
        }
    }

    void rekeys() {
        each_section(kRekeyWords, [&](const EDifConfigEntry& header) { show_keys(header, kRekeyKeys); });
    }

    // A section without an active secret shows the first group-7 entry
    // holding "=" (a disabled secret, which the mask hides).
    void shared_secrets() {
        each_section(kSharedSecretWord, [&](const EDifConfigEntry& header) {
            ++sections_shown;
            result = 0;
            if (key_in_section(header, kSharedSecretKey) != nullptr) return;
            std::uint16_t position = 0;
            if (const EDifConfigEntry* entry =
                    configGetSharedSecretGroupIndex(list.head(), "=", "=", EDIF_GROUP_SHARED_SECRET, &position))
                print_line(value_line(*entry));
        });
    }

    void proposals(const EConfigParameter& node) {
        print_title(group_of(node), kTitleDashes);
        for (std::string_view key : kProposalKeys)
            if (const EDifConfigEntry* entry = group_key(list, std::string(key), EDIF_GROUP_ALGORITHM)) {
                print_line(value_line(*entry));
                result = 0;
            }
    }

    void show(const EConfigParameter& node) {
        switch (node.groupId) {
        case ECONFIG_GROUP_AUTH_ELS: result = DisplayHostEDifConfiguration(list.head(), 1, 1); break;
        case ECONFIG_GROUP_DISABLED_REMOTES:
            if (node.type == ECONFIG_TYPE_CONFIG_GROUP) remotes();
            break;
        case ECONFIG_GROUP_REKEY_CONFIG: rekeys(); break;
        case ECONFIG_GROUP_SHARED_SECRET_CONFIG:
            if (node.type == ECONFIG_TYPE_CONFIG_GROUP) shared_secrets();
            break;
        case ECONFIG_GROUP_ALGORITHM_CONFIG: proposals(node); break;
        default: break;
        }
    }
};

// ---- the full configuration ------------------------------------------------------

// How the full configuration shows the entries of one group: its header
// test, the place of its braces in XML (tabs, named by the outer or the
// inner section; no tabs: none), and its XML values (tabs and marks).
struct GroupForms {
    int (*is_header)(const char*);
    bool header_names_outer;
    int brace_tabs;
    bool brace_names_outer;
    int integer_tabs;
    Marks integer_marks;
    int string_tabs;
    Marks string_marks;
};

constexpr Marks kNoMarks{"", "", ""};
constexpr Marks kTightMarks{"", "(RO)", "(*)"};
constexpr Marks kRekeyStringMarks{"", "(RO)", " (*)"};

// By group code 0 to 9; group 0 (before auth-els) is never shown.
constexpr GroupForms kGroupForms[] = {
    {nullptr, false, 0, false, 0, kNoMarks, 0, kNoMarks},
    {CoreIsAuthElsGroupStr, false, 0, false, 2, kValueMarks, 2, kValueMarks},
    {CoreIsDisabledRemotesGroupStr, true, 2, true, 2, kNoMarks, 2, kNoMarks},
    {CoreIsRemoteMemberGroupStr, false, 3, false, 4, kNoMarks, 4, kTightMarks},
    {CoreIsRekeyConfigGroupStr, true, 2, true, 2, kNoMarks, 2, kNoMarks},
    {CoreIsRekeyMemberGroupStr, false, 3, false, 4, kValueMarks, 4, kRekeyStringMarks},
    {CoreIsSharedSecretConfigGroupStr, true, 2, true, 3, kNoMarks, 3, kNoMarks},
    {CoreIsSharedSecretGroupStr, false, 4, false, 5, kNoMarks, 4, kNoMarks},
    {CoreIsAlgorithmConfigGroupStr, true, 2, true, 3, kNoMarks, 3, kNoMarks},
    {CoreIsAlgorithmConfigGroupMemberStr, false, 4, true, 5, kNoMarks, 4, kNoMarks},
};
constexpr int kLastShownGroup = EDIF_GROUP_ALGORITHM;
// The XML element of a section whose header the secret mask hides.
constexpr std::string_view kHiddenSectionName = "hidden_section";

// Writes the full configuration, entry by entry, as text or XML lines.
class FullConfiguration {
public:
    explicit FullConfiguration(bool xml) : xml_(xml) {}

    void show(const EDifConfigEntry& entry) {
        log_debug("DisplayHostEDifConfiguration: name=" + std::string(morix::edif::shown_name(entry)) +
                  " group=" + std::to_string(entry.group) + " cfgmode=" + std::to_string(entry.mode));
        if (entry.group < EDIF_GROUP_AUTH_ELS || entry.group > kLastShownGroup || entry.type == EDIF_TYPE_COMMENT)
            return;
        const GroupForms& forms = kGroupForms[entry.group];
        if (opens_section(entry) || closes_section(entry)) {
            if (xml_) brace(entry, forms);
        } else if (entry.type == EDIF_TYPE_GROUP) {
            if (forms.is_header(entry.name) != 0) header(entry, forms);
        } else if (entry.type == EDIF_TYPE_INTEGER || entry.type == EDIF_TYPE_STRING) {
            if (xml_)
                xml_value(entry, forms);
            else
                print_line(value_line(entry));
        }
    }

private:
    void header(const EDifConfigEntry& entry, const GroupForms& forms) {
        if (!xml_) {
            print_title(morix::edif::shown_name(entry), kFullConfigurationDashes);
            return;
        }
        if (entry.group == EDIF_GROUP_AUTH_ELS) return;
        std::string& section = forms.header_names_outer ? outer_ : inner_;
        if (!morix::edif::masks_name(entry)) {
            section = text_of(entry.name);
        } else if (const EDifConfigEntry* next = next_shown(entry); next != nullptr && opens_section(*next)) {
            // A hidden name names no element: a section it heads takes the
            // stand-in, so that its braces pair up without showing the name.
            // A hidden line inside a section (a secret on a line of its own)
            // leaves the section's name alone.
            section = kHiddenSectionName;
        }
    }

    // The entry after `entry` that the display does not pass over (comments
    // it does).
    static const EDifConfigEntry* next_shown(const EDifConfigEntry& entry) {
        const EDifConfigEntry* next = entry.next;
        while (next != nullptr && next->type == EDIF_TYPE_COMMENT) next = next->next;
        return next;
    }

    void brace(const EDifConfigEntry& entry, const GroupForms& forms) {
        if (forms.brace_tabs == 0) return;
        const std::string name = morix::xml::escaped(forms.brace_names_outer ? outer_ : inner_);
        const std::string slash = closes_section(entry) ? "/" : "";
        morix::xml::write_line(std::string(forms.brace_tabs, '\t') + "<" + slash + name + ">");
    }

    static void xml_value(const EDifConfigEntry& entry, const GroupForms& forms) {
        // A hidden name names no element; the debug log has the entry.
        if (morix::edif::masks_name(entry)) return;
        const bool integer = entry.type == EDIF_TYPE_INTEGER;
        const std::string value =
            integer ? morix::edif::shown_integer(entry) : std::string(morix::edif::shown_value(entry));
        const Marks& marks = integer ? forms.integer_marks : forms.string_marks;
        const int tabs = integer ? forms.integer_tabs : forms.string_tabs;
        const std::string name = morix::xml::escaped(morix::edif::shown_name(entry));
        morix::xml::write_line(std::string(tabs, '\t') + "<" + name + ">" +
                               morix::xml::escaped(value + std::string(marks.of(entry.mode))) + "</" + name + ">");
    }

    bool xml_;
    std::string outer_;
    std::string inner_;
};

}  // namespace

bool morix::edif::holds_override_code(const EDifConfigEntry& entry) {
    if (entry.type == EDIF_TYPE_INTEGER) return entry.value.ival == kOverrideLowerLimitsCode;
    if (entry.type != EDIF_TYPE_STRING || entry.value.sval == nullptr) return false;
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(entry.value.sval, &end, 10);
    return errno == 0 && end != entry.value.sval && value == kOverrideLowerLimitsCode;
}

extern "C" {

int TestEDiffConfig(void) {
    return morix::at_c_boundary<morix::MinusOneOutcomes<int>>([&]() -> int {
        const std::optional<std::string> path = morix::edif::config_file_path();
        ConfigList list;
        const int result = morix::edif::read_config(list, path);
        if (result == EDIF_LIST_DONE) CoreEDifConfigDisplay(list.head());
        return result;
    });
}

int DisplayEDifConfigAuthElsLoadOption(EConfigParameter* node, int group) {
    return morix::at_c_boundary<morix::ToolIntOutcomes>(
        [&] { return run_display("DisplayEDifConfigAuthElsLoadOption", node, group, show_auth_els); });
}

int DisplayEDifConfigRemotePortOption(EConfigParameter* node, int group) {
    return morix::at_c_boundary<morix::ToolIntOutcomes>(
        [&] { return run_display("DisplayEDifConfigRemotePortOption", node, group, show_remote_port); });
}

int DisplayEDifConfigRekeyOption(EConfigParameter* node, int group) {
    return morix::at_c_boundary<morix::ToolIntOutcomes>(
        [&] { return run_display("DisplayEDifConfigRekeyOption", node, group, show_rekey); });
}

int DisplayEDifConfigSharedSecretKeyOption(EConfigParameter* node, int group) {
    return morix::at_c_boundary<morix::ToolIntOutcomes>(
        [&] { return run_display("DisplayEDifConfigSharedSecretKeyOption", node, group, show_shared_secret); });
}

int DisplayEDifConfigAlgorithmGroup(EConfigParameter* node, int group) {
    return morix::at_c_boundary<morix::ToolIntOutcomes>(
        [&] { return run_display("DisplayEDifConfigAlgorithmGroup", node, group, show_proposal); });
}

int CmdLineDisplayEDifRemoteGroup(void) {
    static constexpr OptionDisplay kOptionDisplays[] = {
        {ECONFIG_GROUP_AUTH_ELS, DisplayEDifConfigAuthElsLoadOption, EDIF_GROUP_AUTH_ELS},
        {ECONFIG_GROUP_DISABLED_REMOTES, DisplayEDifConfigRemotePortOption, EDIF_GROUP_REMOTE},
        {ECONFIG_GROUP_REKEY_CONFIG, DisplayEDifConfigRekeyOption, EDIF_GROUP_REKEY},
        {ECONFIG_GROUP_SHARED_SECRET_CONFIG, DisplayEDifConfigSharedSecretKeyOption, EDIF_GROUP_SHARED_SECRET},
        {ECONFIG_GROUP_ALGORITHM_CONFIG, DisplayEDifConfigAlgorithmGroup, EDIF_GROUP_ALGORITHM},
    };
    return morix::at_c_boundary<morix::ToolIntOutcomes>([&] {
        int result = MORIX_EDIF_NOT_HANDLED;
        for (EConfigParameter* node = GetEConfigParameterList(); node != nullptr; node = node->next) {
            for (const OptionDisplay& option : kOptionDisplays)
                if (option.request_group == node->groupId) result = option.display(node, option.key_group);
        }
        DeleteEConfigParametersList();
        return result;
    });
}

int DisplayEConfigAllRemoteGroups(void) {
    return morix::at_c_boundary<morix::ToolIntOutcomes>([&] {
        static constexpr const char* kCommand = "DisplayEConfigAllRemoteGroups";
        log_debug(std::string(kCommand) + ": Enter...");
        PrintEConfigParametersList();
        int result = MORIX_EDIF_NOT_HANDLED;
        {
            const std::optional<std::string> path = morix::edif::config_file_path();
            ConfigList list;
            result = morix::edif::read_config(list, path);
            if (result != EDIF_LIST_DONE) {
                print_read_failure(path.value_or(""));
                result = MORIX_EDIF_UNREADABLE;
            } else {
                CoreEDifConfigDisplay(list.head());
                AllGroups groups{list, result};
                for (const EConfigParameter* node = GetEConfigParameterList(); node != nullptr; node = node->next)
                    groups.show(*node);
                result = groups.result;
            }
            DeleteEConfigParametersList();
        }
        log_debug(std::string(kCommand) + ": Return " + std::to_string(result));
        return result;
    });
}

int DisplayHostEDifConfiguration(EDifConfigEntry* list, int withHeader, int withFooter) {
    return morix::at_c_boundary<morix::ToolIntOutcomes>([&] {
        const bool xml = bXmlOutPut != 0;
        if (xml && withHeader != 0) XML_EmitMainHeader();
        if (list == nullptr) {
            if (xml)
                XML_EmitStatusMessage(1, kNoConfiguration, 0, 0, 1);
            else
                print_line(kNoConfiguration);
            return MORIX_EDIF_UNREADABLE;
        }
        if (xml) morix::xml::write_line("\t<auth-els>");
        FullConfiguration shown(xml);
        for (const EDifConfigEntry* entry = list; entry != nullptr; entry = entry->next) shown.show(*entry);
        if (xml) {
            morix::xml::write_line("\t</auth-els>");
            XML_EmitStatusMessage(0, nullptr, 0, 0, withFooter);
        }
        return 0;
    });
}

int GetEDifConfigAlgorithmKeyInfo(const char* name, char* buffer, size_t size) {
    return morix::at_c_boundary<morix::ToolIntOutcomes>([&] {
        if (name == nullptr || buffer == nullptr || size == 0) return MORIX_EDIF_NOT_HANDLED;
        const std::optional<std::string> path = morix::edif::config_file_path();
        ConfigList list;
        if (!path || list.read(*path) != EDIF_LIST_DONE) return MORIX_EDIF_UNREADABLE;
        CoreEDifConfigDisplay(list.head());
        const EDifConfigEntry* entry = group_key(list, name, EDIF_GROUP_ALGORITHM);
        if (entry == nullptr) return kNotFound;
        if (entry->type == EDIF_TYPE_INTEGER) {
            std::snprintf(buffer, size, "%d", entry->value.ival);
            return 0;
        }
        if ((entry->type == EDIF_TYPE_STRING || entry->type == EDIF_TYPE_COMMENT) && entry->value.sval != nullptr) {
            // At most size - 1 characters: a caller that must not work on a
            // cut value reads into a buffer of a whole line.
            std::snprintf(buffer, size, "%s", entry->value.sval);
            return 0;
        }
        return MORIX_EDIF_NOT_HANDLED;
    });
}

int GetEDifConfigOverrideLowerLimitOption(void) {
    return morix::at_c_boundary<morix::MinusOneOutcomes<int>>([&]() -> int {
        const std::optional<std::string> path = morix::edif::config_file_path();
        ConfigList list;
        const int read = morix::edif::read_config(list, path);
        if (read != EDIF_LIST_DONE) {
            log_debug("GetEDifConfigOverrideLowerLimitOption: " + morix::edif::read_failure_text(path.value_or("")));
            return read;
        }
        CoreEDifConfigDisplay(list.head());
        const EDifConfigEntry* entry = group_key(list, "override_lower_limits", EDIF_GROUP_REKEY);
        return entry != nullptr && morix::edif::holds_override_code(*entry) ? 1 : 0;
    });
}

}  // extern "C"
