// The EDif configuration commands: each changes one setting, a remote-port
// section or the shared secret of "auth-els.conf" within one edit frame:
// lock, read, debug display, edit, write, reload, report, release.
#include "morix/edifcommands.h"

#include "edifconfig_internal.h"
#include "edifdisplay_internal.h"
#include "edifpath_internal.h"
#include "library_lock.h"
#include "morix_boundary.h"

#include "morix/coreinit.h"
#include "morix/corestring.h"
#include "morix/coreutil.h"
#include "morix/edifrequests.h"
#include "morix/morix_status.h"
#include "morix/print.h"
#include "morix/utils.h"
#include "morix/xml_report.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace {

using morix::edif::closes_section;
using morix::edif::ConfigList;
using morix::edif::opens_section;
using morix::edif::same_name;

// ---- texts -------------------------------------------------------------------------

namespace text {
constexpr const char* kReloaded = "Configuration updated. System reboot not required.";
constexpr const char* kRestartNeeded =
    "Configuration updated. Please reboot the system or restart strongswan service for the change to take effect.";
constexpr const char* kUnableToUpdate = "Unable to update config!";
constexpr const char* kReadAborted = "Unable to read config file. Command aborted!";
constexpr const char* kApplyFailed = "Unable to apply change to config file!";
constexpr const char* kUpdateFileFailed = "Unable to update config file!";
constexpr const char* kUpdateFileAborted = "Unable to update config file. Command aborted!";
constexpr const char* kAddReauthFailed = "Unable to add reauth time to config!";
constexpr const char* kDataNotAvailable = "Config data not available. Command aborted!";
constexpr const char* kReauthLowerLimit = "Reauth time must be greater than or equal 86400!";
constexpr const char* kRekeyLowerLimit = "Rekey time must be equal 0 or greater or equal 28800 secs!";
constexpr const char* kJitterLowerLimit = "Reauth rekey jitter time must be greater or equal 1800 secs!";
constexpr const char* kInvalidGMac = "Invalid  GMac encryption. Command aborted!";
constexpr const char* kSecretGroupExists = "Shared secret group already exist. Command aborted!";

std::string no_change_secs(int32_t current) {
    return "Config change not detected (" + std::to_string(current) + " secs)";
}
std::string no_change(std::string_view value) { return "Config change not detected (" + std::string(value) + ")"; }
std::string no_change_key(std::string_view key, std::string_view value) {
    return "Config change not detected (" + std::string(key) + "=" +
           std::string(morix::edif::shown_value(key, value)) + ")";
}
std::string invalid_time(const char* what, int32_t value) {
    return std::string("Invalid ") + what + " (" + std::to_string(value) + " secs)!";
}
std::string duplicate_wwpn(std::string_view wwpn) { return "Duplicate remote port (wwpn=" + std::string(wwpn) + ")!"; }
std::string duplicate_section(std::string_view name) { return "Duplicate remote port (" + std::string(name) + ")!"; }
std::string duplicate_value(std::string_view group, std::string_view key, std::string_view value) {
    return "Duplicate remote port (" + std::string(group) + " " + std::string(key) + "=" +
           std::string(morix::edif::shown_value(key, value)) + ")!";
}
std::string remote_not_found(std::string_view name) {
    return "Remote name " + std::string(name) + " not found. Command aborted!";
}
std::string wwpn_not_found(std::string_view wwpn) {
    return "Remote wwpn " + std::string(wwpn) + " not found. Command aborted!";
}
std::string incorrect_wwpn(std::string_view wwpn) { return "Incorrect wwpn " + std::string(wwpn) + ". Command aborted!"; }
}  // namespace text

// What a command reports when the file cannot be read (or another editor
// holds it) and when it cannot be written.
struct CommandTexts {
    const char* name;  // for the debug log
    const char* read_failure;  // null: "Error reading confile file (<path>)!"
    const char* write_failure;
};

// ---- names and values --------------------------------------------------------------

constexpr const char* kRekey1 = "rekey_1";
constexpr const char* kSharedSecret1 = "shared_secret_1";
constexpr const char* kSharedSecretKey = "shared_secret";
constexpr const char* kIkeAuthKey = "ike_auth_direct_child";
constexpr const char* kWwpnSeparator = ".:-";
constexpr const char* kDefaultIkeAuth = "false";
constexpr int32_t kDefaultKeyValue = 60;
constexpr int32_t kDefaultRekeyTime = 28800;
// The reauth time the rekey and jitter checks assume for a section without
// one (not the 86400 lower limit).
constexpr int32_t kAssumedReauthTime = 88600;

// A value must leave its line within what the reader takes whole: room for
// the deepest indentation, the longest key and " = ".
constexpr std::size_t kMaxValueLength = morix::edif::kMaxLineLength - 64;

// A value goes into the file as one token: no line breaks or other control
// characters, delimiters or comment characters, which would add lines or
// sections or come back as something else.
bool is_storable(std::string_view value) {
    if (value.size() > kMaxValueLength) return false;
    return std::none_of(value.begin(), value.end(), [](char c) {
        return std::iscntrl(static_cast<unsigned char>(c)) != 0 || CoreIsDelimiterChar(c) != 0 ||
               CoreIsCommentChar(c) != 0;
    });
}
bool is_storable_token(const char* value) { return value != nullptr && *value != '\0' && is_storable(value); }
// A value must also read back as a value: one the parser takes for a group
// or key name (a secret such as "my_remote_pw") would come back as a section
// and be lost from its key.
bool is_storable_value(std::string_view value) {
    return is_storable(value) && (value.empty() || morix::edif::reads_as_value(value));
}
bool is_storable_value_token(const char* value) {
    return value != nullptr && *value != '\0' && is_storable_value(value);
}
// A key name a command writes must read back as a key: another name (such
// as "rekey_" or "remote_7") would come back as a section of its own.
bool is_storable_key(const char* name) { return is_storable_token(name) && morix::edif::reads_as_key(name); }

// The decimal number at the start of a text, as the C library reads it, held
// within 32 bits.
int32_t decimal_of(const char* text) {
    if (text == nullptr) return 0;
    const long long value = std::strtoll(text, nullptr, 10);
    return static_cast<int32_t>(std::clamp<long long>(value, INT32_MIN, INT32_MAX));
}

// An entry's value as a number: the integer, or the string read as a
// decimal number.
int32_t number_of(const EDifConfigEntry& entry) {
    return entry.type == EDIF_TYPE_INTEGER ? entry.value.ival : decimal_of(entry.value.sval);
}
// An entry's value as a text: the integer in decimal, or the string.
std::string text_of(const EDifConfigEntry& entry) {
    if (entry.type == EDIF_TYPE_INTEGER) return std::to_string(entry.value.ival);
    return entry.value.sval != nullptr ? entry.value.sval : "";
}


// ---- sections ----------------------------------------------------------------------

// A section's group line and its own closing brace.
struct Span {
    EDifConfigEntry* header;
    EDifConfigEntry* closing;
};

// The section headed by the first group line `name` of `group`, braces
// counted; none when there is no such line or its braces do not close.
std::optional<Span> section_span(const ConfigList& list, std::string_view name, int16_t group) {
    EDifConfigEntry* header = morix::edif::section_header(list, name, group);
    if (header == nullptr) return std::nullopt;
    EDifConfigEntry* closing = morix::edif::walk_section(*header, [](const EDifConfigEntry&, int) { return false; });
    if (closing == nullptr) return std::nullopt;
    return Span{header, closing};
}

// The key directly inside the named section (any case), never one of a
// section nested in it or of a later one. Only the keys the file's search
// knows are looked for (a key-size request finds nothing).
EDifConfigEntry* find_key(const ConfigList& list, const char* section, const char* key, int16_t group) {
    if (section == nullptr || !morix::edif::is_group_entry_key(key)) return nullptr;
    const EDifConfigEntry* header = morix::edif::section_header(list, section, group);
    return header != nullptr ? morix::edif::key_in_section(*header, key) : nullptr;
}

// A new entry `key` of `type` right after `after`; the list renumbered.
EDifConfigEntry* insert_after(ConfigList& list, EDifConfigEntry* after, const char* key, int16_t group,
                              uint16_t type) {
    EDifConfigEntry* entry = configInsert(after, key, group, type, static_cast<int16_t>(after->index + 1));
    CoreEDifConfigResyncList(list.head_ref());
    return entry;
}

// Places a key missing from the rekey section `section`: after the
// section's first entry whose name contains the key (a commented default,
// say), else, when `after_brace`, right after the section's opening brace.
// Only that section receives it; none when it has no such place.
EDifConfigEntry* place_rekey_key(ConfigList& list, const char* section, const char* key, int16_t group,
                                 uint16_t type, bool after_brace) {
    const std::optional<Span> span = section_span(list, section, EDIF_GROUP_REKEY);
    if (!span) return nullptr;
    EDifConfigEntry* brace = nullptr;
    for (EDifConfigEntry* e = span->header->next; e != span->closing; e = e->next) {
        if (brace == nullptr && opens_section(*e)) brace = e;
        if (e->group == EDIF_GROUP_REKEY && e->name != nullptr &&
            std::string_view(e->name).find(key) != std::string_view::npos) {
            e->nameid = 1;
            return insert_after(list, e, key, group, type);
        }
    }
    return after_brace && brace != nullptr ? insert_after(list, brace, key, group, type) : nullptr;
}

// True when the section's override_lower_limits holds the override code:
// the lower limits of its times are then not enforced.
bool limits_overridden(const ConfigList& list, const char* section) {
    const EDifConfigEntry* entry = find_key(list, section, "override_lower_limits", EDIF_GROUP_REKEY);
    return entry != nullptr && morix::edif::holds_override_code(*entry);
}

std::optional<int32_t> time_of(const ConfigList& list, const char* section, const char* key) {
    const EDifConfigEntry* entry = find_key(list, section, key, EDIF_GROUP_REKEY);
    if (entry == nullptr) return std::nullopt;
    return number_of(*entry);
}

// ---- the edit frame ----------------------------------------------------------------

enum class Report {
    normal,   // XML status or console line
    console,  // the console line even with XML output
    none,
};

// How an edit ends: written (then reloaded), or with a result and message.
struct Step {
    bool write = false;
    int32_t result = MORIX_EDIF_REFUSED;
    std::string message;
    Report report = Report::normal;
};

Step write_it() { return Step{.write = true}; }
Step refuse(std::string message) { return Step{.result = MORIX_EDIF_REFUSED, .message = std::move(message)}; }
Step end_with(int32_t result, std::string message = {}) {
    return Step{.result = result, .message = std::move(message)};
}

using Edit = std::function<Step(ConfigList&)>;

void report(const Step& step) {
    const bool failed = step.result != 0 && step.result != MORIX_TOOL_REBOOT_REQUIRED;
    if (step.report == Report::none) return;
    if (bXmlOutPut != 0 && step.report == Report::normal) {
        if (failed)
            XML_EmitStatusMessage(1, step.message.empty() ? nullptr : step.message.c_str(), 0, 1, 1);
        else
            XML_EmitStatusMessage(0, nullptr, step.result == MORIX_TOOL_REBOOT_REQUIRED ? 1 : 0, 1, 1);
        return;
    }
    if (step.message.empty()) return;
    // Lines go out whole.
    zefxPrint("%s%s", step.message.c_str(), step.message.back() == '\n' ? "" : "\n");
}

Step write_and_reload(ConfigList& list, const std::string& path, const CommandTexts& texts) {
    if (list.write(path) != EDIF_LIST_DONE) return refuse(texts.write_failure);
    if (CoreRestartStrongSwanService() == 0) return end_with(0, text::kReloaded);
    return end_with(MORIX_TOOL_REBOOT_REQUIRED, text::kRestartNeeded);
}

std::string shown_path(const std::optional<std::string>& path) {
    return path.value_or(std::string(CoreGetEDiffConfigPath()) + "/" + EDIF_CONFIG_FILE_NAME);
}

// One command: holds the library-wide lock from the read to the reload, so
// that two editors cannot lose each other's change; writes only when the
// edit asks to.
int32_t run_frame(const CommandTexts& texts, const Edit& edit) {
    morix::edif::log_debug(std::string(texts.name) + ": Enter...");
    const std::optional<std::string> path = morix::edif::config_file_path();
    Step step;
    {
        const morix::LibraryLock lock;
        ConfigList list;
        if (!lock.held() || morix::edif::read_config(list, path) != EDIF_LIST_DONE) {
            step = end_with(MORIX_EDIF_UNREADABLE, texts.read_failure != nullptr
                                                       ? texts.read_failure
                                                       : morix::edif::read_failure_text(shown_path(path)));
        } else {
            CoreEDifConfigDisplay(list.head());
            step = edit(list);
            if (step.write) step = write_and_reload(list, *path, texts);
        }
    }
    report(step);
    morix::edif::log_debug(std::string(texts.name) + ": Return " + std::to_string(step.result));
    return step.result;
}

// A request refused before the file is read.
int32_t refuse_early(const char* name, Step step) {
    morix::edif::log_debug(std::string(name) + ": refused before reading");
    report(step);
    return step.result;
}

int32_t boundary(const std::function<int32_t()>& body) {
    return morix::at_c_boundary<brenik::StatusOutcomes<int32_t, MORIX_EDIF_REFUSED>>(body);
}

// ---- the rekey times ---------------------------------------------------------------

constexpr CommandTexts kTimeTexts[] = {
    {"CmdLineEDifConfigSetReauthTime", text::kReadAborted, text::kApplyFailed},
    {"CmdLineEDifConfigSetRekeyTime", text::kReadAborted, text::kApplyFailed},
    {"CmdLineEDifConfigSetReauthRekeyJitterTime", text::kReadAborted, text::kApplyFailed},
};

// What sets one time apart from the others.
struct TimeRule {
    const CommandTexts& texts;
    const char* key;
    const char* what;  // in "Invalid <what> (<n> secs)!"
    bool (*below_lower_limit)(int32_t value);
    const char* lower_limit_text;
    bool no_change_with_feed;
    const char* no_place_text;
    // The value passes the checks against the section's other times.
    bool (*fits)(const ConfigList& list, const char* section, bool enforced, int32_t value);
    const char* store_failure_text;
};

bool reauth_fits(const ConfigList& list, const char* section, bool, int32_t value) {
    if (value == 0) return true;
    const int64_t rekey = time_of(list, section, "rekey_time").value_or(kDefaultRekeyTime);
    return 2 * rekey <= value;
}

bool rekey_fits(const ConfigList& list, const char* section, bool enforced, int32_t value) {
    // The lower limit is checked before.
    if (value == 0 || !enforced) return true;
    const int32_t reauth = time_of(list, section, "reauth_time").value_or(kAssumedReauthTime);
    return reauth / 2 >= value;
}

bool jitter_fits(const ConfigList& list, const char* section, bool enforced, int32_t value) {
    const int64_t reauth = time_of(list, section, "reauth_time").value_or(enforced ? kAssumedReauthTime : 0);
    const int64_t rekey = time_of(list, section, "rekey_time").value_or(enforced ? kDefaultRekeyTime : 0);
    return value < reauth - rekey;
}

const TimeRule kReauthRule{kTimeTexts[0],
                           "reauth_time",
                           "reauth time",
                           [](int32_t v) { return v != 0 && v < 86400; },
                           text::kReauthLowerLimit,
                           false,
                           text::kAddReauthFailed,
                           reauth_fits,
                           text::kUpdateFileFailed};
const TimeRule kRekeyRule{kTimeTexts[1],
                          "rekey_time",
                          "rekey time",
                          [](int32_t v) { return v != 0 && v < 28800; },
                          text::kRekeyLowerLimit,
                          true,
                          text::kReadAborted,
                          rekey_fits,
                          text::kUnableToUpdate};
const TimeRule kJitterRule{kTimeTexts[2],
                           "reauth_rekey_jitter",
                           "reauth rekey jitter time",
                           [](int32_t v) { return v < 1800; },
                           text::kJitterLowerLimit,
                           false,
                           text::kReadAborted,
                           jitter_fits,
                           text::kUpdateFileAborted};

int32_t set_time(const TimeRule& rule, const char* section, int32_t value) {
    if (section == nullptr) return refuse_early(rule.texts.name, refuse(text::kUnableToUpdate));
    return run_frame(rule.texts, [&](ConfigList& list) {
        const bool enforced = !limits_overridden(list, section);
        if (enforced && rule.below_lower_limit(value)) return refuse(rule.lower_limit_text);
        EDifConfigEntry* entry = find_key(list, section, rule.key, EDIF_GROUP_REKEY);
        if (entry != nullptr && number_of(*entry) == value)
            return refuse(text::no_change_secs(number_of(*entry)) + (rule.no_change_with_feed ? "\n" : ""));
        if (entry == nullptr) {
            entry = place_rekey_key(list, section, rule.key, EDIF_GROUP_REKEY, EDIF_TYPE_INTEGER, true);
            if (entry == nullptr) return refuse(rule.no_place_text);
        }
        if (!rule.fits(list, section, enforced, value)) return refuse(text::invalid_time(rule.what, value));
        if (__configSetInteger(&entry, value, EDIF_MODE_ACTIVE) != EDIF_LIST_DONE)
            return refuse(rule.store_failure_text);
        return write_it();
    });
}

// ---- remote ports and the shared secret --------------------------------------------

constexpr CommandTexts kAddRemoteTexts{"AddEDifCfgRemotePort", text::kReadAborted, text::kUnableToUpdate};
constexpr CommandTexts kDeleteRemoteTexts{"DeleteEDifCfgRemotePort", text::kReadAborted, text::kUnableToUpdate};
constexpr CommandTexts kAddSecretGroupTexts{"AddEDifCfgSharedSecretGroup", text::kReadAborted,
                                            text::kUnableToUpdate};
constexpr CommandTexts kSetSecretTexts{"CmdLineEDifConfigSetSharedSecretKey", text::kReadAborted, text::kReadAborted};

// Which value a new entry of a section layout takes.
enum class Fill { none, wwpn, separator, secret };

struct LayoutEntry {
    const char* name;  // null: the section's own name
    int16_t group;
    uint16_t type;
    Fill fill;
};

// A remote-port section as the add command writes it and the delete
// command removes it.
constexpr LayoutEntry kRemoteSection[] = {
    {nullptr, EDIF_GROUP_REMOTE, EDIF_TYPE_GROUP, Fill::none},
    {"{", EDIF_GROUP_REMOTE, EDIF_TYPE_GROUP, Fill::none},
    {"# WWPN of remote port", EDIF_GROUP_REMOTE, EDIF_TYPE_COMMENT, Fill::none},
    {"wwpn", EDIF_GROUP_REMOTE, EDIF_TYPE_STRING, Fill::wwpn},
    {"# WWPN separated by: .:-", EDIF_GROUP_REMOTE, EDIF_TYPE_COMMENT, Fill::none},
    {"wwpn_separator", EDIF_GROUP_REMOTE, EDIF_TYPE_STRING, Fill::separator},
    {"}", EDIF_GROUP_REMOTE, EDIF_TYPE_GROUP, Fill::none},
};

// The shared-secret group, placed before the closing brace of auth-els.
constexpr LayoutEntry kSharedSecretGroup[] = {
    {"shared_secret_config", EDIF_GROUP_SHARED_SECRET_CONFIG, EDIF_TYPE_GROUP, Fill::none},
    {"{", EDIF_GROUP_SHARED_SECRET_CONFIG, EDIF_TYPE_GROUP, Fill::none},
    {kSharedSecret1, EDIF_GROUP_SHARED_SECRET, EDIF_TYPE_GROUP, Fill::none},
    {"{", EDIF_GROUP_SHARED_SECRET, EDIF_TYPE_GROUP, Fill::none},
    {"# Shared key between initiator and target", EDIF_GROUP_SHARED_SECRET, EDIF_TYPE_COMMENT, Fill::none},
    {kSharedSecretKey, EDIF_GROUP_SHARED_SECRET, EDIF_TYPE_STRING, Fill::secret},
    {"}", EDIF_GROUP_SHARED_SECRET, EDIF_TYPE_GROUP, Fill::none},
    {"}", EDIF_GROUP_SHARED_SECRET_CONFIG, EDIF_TYPE_GROUP, Fill::none},
};

struct LayoutValues {
    std::string section;
    const char* wwpn = nullptr;
    const char* secret = nullptr;
};

// Inserts a layout's entries one after another behind `after`; false when
// one could not be made or filled.
template <std::size_t N>
bool insert_layout(ConfigList& list, EDifConfigEntry* after, const LayoutEntry (&layout)[N],
                   const LayoutValues& values) {
    for (const LayoutEntry& row : layout) {
        const char* name = row.name != nullptr ? row.name : values.section.c_str();
        EDifConfigEntry* entry = configInsert(after, name, row.group, row.type, static_cast<int16_t>(after->index + 1));
        if (entry == nullptr) return false;
        const char* value = row.fill == Fill::wwpn        ? values.wwpn
                            : row.fill == Fill::separator ? kWwpnSeparator
                            : row.fill == Fill::secret    ? values.secret
                                                          : nullptr;
        if (row.fill != Fill::none && __CoreConfigSetString(&entry, value, EDIF_MODE_ACTIVE) != EDIF_LIST_DONE)
            return false;
        after = entry;
    }
    CoreEDifConfigResyncList(list.head_ref());
    CoreEDifConfigDisplay(list.head());
    return true;
}

Step add_remote_port(ConfigList& list, const char* wwpn) {
    if (configFindDuplicateStringValue(list.head(), wwpn, EDIF_GROUP_REMOTE) != 0)
        return end_with(MORIX_EDIF_NOT_HANDLED, text::duplicate_wwpn(wwpn));
    uint16_t position = 0;
    // Behind the last section before the first gap in the numbering, else
    // right after the opening brace of disabled_remotes.
    EDifConfigEntry* after = configGetDisabledRemotesGroupIndex(list.head(), "remote_", "remote_", EDIF_GROUP_REMOTE,
                                                                &position);
    uint16_t number = after != nullptr ? after->nameid : 1;
    if (after == nullptr)
        after = configGetDisabledRemotesGroupIndex(list.head(), "disabled_remotes", "disabled_remotes",
                                                   EDIF_GROUP_DISABLED_REMOTES, &position);
    if (after == nullptr) return refuse(text::kUnableToUpdate);
    const std::string section = "remote_" + std::to_string(number);
    if (configValidateGroupName(list.head(), section.c_str(), EDIF_GROUP_REMOTE) == 0)
        return end_with(MORIX_EDIF_NOT_HANDLED, text::duplicate_section(section));
    if (!insert_layout(list, after, kRemoteSection, {.section = section, .wwpn = wwpn}))
        return refuse(text::kUnableToUpdate);
    return write_it();
}

// A section's entries from its group line through its own closing brace,
// when all of them are of the remote-port group.
std::optional<Span> remote_section(const ConfigList& list, const char* name) {
    const std::optional<Span> span = section_span(list, name, EDIF_GROUP_REMOTE);
    if (!span) return std::nullopt;
    for (const EDifConfigEntry* e = span->header; e != span->closing->next; e = e->next) {
        if (e->group != EDIF_GROUP_REMOTE) return std::nullopt;
    }
    return span;
}

Step delete_remote_port(ConfigList& list, const char* name, const char* wwpn) {
    if (configValidateGroupName(list.head(), name, EDIF_GROUP_REMOTE) != 0) return refuse(text::remote_not_found(name));
    const EDifConfigEntry* key = find_key(list, name, "wwpn", EDIF_GROUP_REMOTE);
    if (key == nullptr) return refuse(text::wwpn_not_found(wwpn));
    std::string stored = key->value.sval != nullptr ? key->value.sval : "";
    CoreLTrim(stored.data());
    if (striscmp(stored.c_str(), wwpn) != 0) return refuse(text::incorrect_wwpn(wwpn));
    const std::optional<Span> span = remote_section(list, name);
    if (!span) return refuse(text::remote_not_found(name));
    CoreEDifConfigResyncList(list.head_ref());
    // Numbered as they stand: the section's entries go by their numbers.
    const int16_t first = span->header->index;
    const int16_t last = span->closing->index;
    for (int index = first; index <= last; ++index)
        configDestroy(configDelete(list.head_ref(), nullptr, EDIF_GROUP_REMOTE, static_cast<int16_t>(index)));
    CoreEDifConfigResyncList(list.head_ref());
    CoreEDifConfigDisplay(list.head());
    return write_it();
}

Step add_shared_secret_group(ConfigList& list, const char* secret) {
    if (find_key(list, kSharedSecret1, kSharedSecretKey, EDIF_GROUP_SHARED_SECRET) != nullptr)
        return Step{.result = MORIX_EDIF_REFUSED, .message = text::kSecretGroupExists, .report = Report::console};
    if (configValidateGroupName(list.head(), kSharedSecret1, EDIF_GROUP_SHARED_SECRET) == 0)
        return Step{.result = MORIX_EDIF_NOT_HANDLED, .report = Report::none};
    // Inside auth-els, before its closing brace, whatever groups precede it.
    const std::optional<Span> top = section_span(list, "auth-els", EDIF_GROUP_AUTH_ELS);
    if (!top) return refuse(text::kUnableToUpdate);
    EDifConfigEntry* before_closing = top->header;
    while (before_closing->next != top->closing) before_closing = before_closing->next;
    if (!insert_layout(list, before_closing, kSharedSecretGroup, {.secret = secret})) return refuse(text::kUnableToUpdate);
    return write_it();
}

// Where shared_secret goes when "shared_secret_1" has none: behind a
// commented secret line of a shared-secret section, else behind the opening
// brace of the first one; none when the file has no such section.
EDifConfigEntry* place_secret(ConfigList& list) {
    uint16_t position = 0;
    EDifConfigEntry* after =
        configGetSharedSecretGroupIndex(list.head(), "=", "=", EDIF_GROUP_SHARED_SECRET, &position);
    if (after == nullptr)
        after = configGetSharedSecretGroupIndex(list.head(), "{", "{", EDIF_GROUP_SHARED_SECRET, &position);
    if (after == nullptr) return nullptr;
    return insert_after(list, after, kSharedSecretKey, EDIF_GROUP_SHARED_SECRET, EDIF_TYPE_STRING);
}

// ---- the request list ---------------------------------------------------------------

// A request's text, cut to the working size of 127 characters.
std::string request_text(const char (&field)[ECONFIG_TEXT_SIZE]) {
    return std::string(morix::edif::request_field(field));
}

// Runs `command` for every request (the key name and the text value; an
// integer request keeps the text of the one before); the last result,
// MORIX_EDIF_NOT_HANDLED for none. Frees the request list.
int32_t walk_requests(const std::function<int32_t(const std::string& name, const std::string& value)>& command) {
    int32_t result = MORIX_EDIF_NOT_HANDLED;
    std::string value;
    for (const EConfigParameter* node = GetEConfigParameterList(); node != nullptr; node = node->next) {
        if (node->type != ECONFIG_TYPE_INTEGER) value = request_text(node->svalue);
        result = command(request_text(node->name), value);
    }
    DeleteEConfigParametersList();
    return result;
}

using IntegerCommand = int32_t (*)(const char*, int16_t, const char*, int32_t);

// The integer keys of a rekey section with a command of their own.
struct IntegerKeyCommand {
    const char* key;
    IntegerCommand command;
};
constexpr IntegerKeyCommand kIntegerCommands[] = {
    {"key_size", CmdLineEDifConfigSetKeySize},
    {"reauth_time", CmdLineEDifConfigSetReauthTime},
    {"rekey_time", CmdLineEDifConfigSetRekeyTime},
    {"reauth_rekey_jitter", CmdLineEDifConfigSetReauthRekeyJitterTime},
};

int32_t dispatch(const EConfigParameter& node) {
    const std::string group = request_text(node.group);
    const std::string key = request_text(node.name);
    const std::string value = request_text(node.svalue);
    const auto code = static_cast<int16_t>(node.groupId);
    if (node.type != ECONFIG_TYPE_INTEGER) {
        if (CoreIsSharedSecretGroupStr(group.c_str()) != 0)
            return CmdLineEDifConfigSetSharedSecretKey(group.c_str(), code, key.c_str(), value.c_str());
        if (same_name(key.c_str(), kIkeAuthKey))
            return CmdLineEDifConfigSetIKEAuthDirectChildKey(group.c_str(), code, key.c_str(), value.c_str());
        if (CoreIsAlgorithmConfigGroupMemberStr(key.c_str()) != 0)
            return CmdLineEDifConfigSetGMacEncryption(group.c_str(), code, key.c_str(), value.c_str());
        return ModifyEDifCfgString(group.c_str(), code, key.c_str(), value.c_str());
    }
    const auto* own = std::find_if(std::begin(kIntegerCommands), std::end(kIntegerCommands),
                                   [&](const IntegerKeyCommand& c) { return same_name(key.c_str(), c.key); });
    const IntegerCommand command = own != std::end(kIntegerCommands) ? own->command : CmdLineEDifConfigSetKeyValue;
    return command(group.c_str(), code, key.c_str(), node.ivalue);
}

constexpr CommandTexts kModifyTexts{"ModifyEDifCfgString", nullptr, text::kUnableToUpdate};
constexpr CommandTexts kKeySizeTexts{"CmdLineEDifConfigSetKeySize", nullptr, text::kUnableToUpdate};
constexpr CommandTexts kKeyValueTexts{"CmdLineEDifConfigSetKeyValue", text::kReadAborted, text::kUnableToUpdate};
constexpr CommandTexts kIkeAuthTexts{"CmdLineEDifConfigSetIKEAuthDirectChildKey", text::kReadAborted,
                                     text::kReadAborted};
constexpr CommandTexts kGMacTexts{"CmdLineEDifConfigSetGMacEncryption", text::kReadAborted, text::kUnableToUpdate};

}  // namespace

extern "C" {

int32_t CmdLineModifyEDifCfg(void) {
    return boundary([] {
        int32_t result = MORIX_EDIF_NOT_HANDLED;
        PrintEConfigParametersList();
        for (const EConfigParameter* node = GetEConfigParameterList(); node != nullptr; node = node->next) {
            const bool handled = node->type != ECONFIG_TYPE_INTEGER ||
                                 CoreIsRekeyMemberGroupStr(request_text(node->group).c_str()) != 0;
            if (handled) result = dispatch(*node);
        }
        DeleteEConfigParametersList();
        return result;
    });
}

int32_t ModifyEDifCfgString(const char* groupName, int16_t groupCode, const char* keyName, const char* value) {
    return boundary([&] {
        if (groupName == nullptr || keyName == nullptr || !is_storable_value_token(value))
            return refuse_early(kModifyTexts.name, refuse(text::kUnableToUpdate));
        PrintEConfigParametersList();
        return run_frame(kModifyTexts, [&](ConfigList& list) {
            CoreEDifConfigResyncList(list.head_ref());
            EDifConfigEntry* entry = find_key(list, groupName, keyName, groupCode);
            if (entry == nullptr) return refuse(text::kUnableToUpdate);
            if (entry->type == EDIF_TYPE_INTEGER) {
                if (CoreConfigGetDisabledMode(entry) != EDIF_MODE_ACTIVE) return refuse({});
                const int stored = __configSetInteger(&entry, decimal_of(value), EDIF_MODE_ACTIVE);
                return stored == EDIF_LIST_DONE ? write_it() : end_with(stored);
            }
            if (entry->type != EDIF_TYPE_STRING) return refuse(text::kUnableToUpdate);
            if (configFindDuplicateStringValue(list.head(), value, EDIF_GROUP_REMOTE) != 0)
                return end_with(MORIX_EDIF_NOT_HANDLED, text::duplicate_value(groupName, keyName, value));
            // A disabled or read-only string stays as it is.
            if (CoreConfigGetDisabledMode(entry) != EDIF_MODE_ACTIVE) return refuse(text::kUnableToUpdate);
            const int stored = __CoreConfigSetString(&entry, value, EDIF_MODE_ACTIVE);
            return stored == EDIF_LIST_DONE ? write_it() : end_with(stored);
        });
    });
}

int32_t CmdLineEDifConfigSetKeySize(const char* groupName, int16_t groupCode, const char* keyName, int32_t value) {
    return boundary([&] {
        if (groupName == nullptr || keyName == nullptr)
            return refuse_early(kKeySizeTexts.name, refuse(text::kUnableToUpdate));
        PrintEConfigParametersList();
        return run_frame(kKeySizeTexts, [&](ConfigList& list) {
            EDifConfigEntry* entry = find_key(list, groupName, keyName, groupCode);
            if (entry == nullptr || entry->type != EDIF_TYPE_INTEGER ||
                CoreConfigGetDisabledMode(entry) != EDIF_MODE_ACTIVE ||
                __configSetInteger(&entry, value, EDIF_MODE_ACTIVE) != EDIF_LIST_DONE)
                return refuse(text::kUnableToUpdate);
            return write_it();
        });
    });
}

int32_t CmdLineEDifConfigSetReauthTime(const char* groupName, int16_t, const char*, int32_t value) {
    return boundary([&] { return set_time(kReauthRule, groupName, value); });
}

int32_t CmdLineEDifConfigSetRekeyTime(const char* groupName, int16_t, const char*, int32_t value) {
    return boundary([&] { return set_time(kRekeyRule, groupName, value); });
}

int32_t CmdLineEDifConfigSetReauthRekeyJitterTime(const char* groupName, int16_t, const char*, int32_t value) {
    return boundary([&] { return set_time(kJitterRule, groupName, value); });
}

int32_t CmdLineEDifConfigSetKeyValue(const char* groupName, int16_t groupCode, const char* keyName, int32_t value) {
    return boundary([&] {
        // A negative value is stored nowhere: refused, not a success.
        if (groupName == nullptr || !is_storable_key(keyName) || value < 0)
            return refuse_early(kKeyValueTexts.name, refuse(text::kUnableToUpdate));
        return run_frame(kKeyValueTexts, [&](ConfigList& list) {
            EDifConfigEntry* entry = find_key(list, groupName, keyName, groupCode);
            const int32_t current = entry != nullptr ? number_of(*entry) : kDefaultKeyValue;
            if (entry == nullptr) {
                entry = place_rekey_key(list, groupName, keyName, groupCode, EDIF_TYPE_INTEGER, false);
                if (entry == nullptr) return refuse(text::kDataNotAvailable);
            }
            if (value == current) return refuse(text::no_change_key(keyName, std::to_string(current)) + "\n");
            const int stored = __configSetInteger(&entry, value, EDIF_MODE_ACTIVE);
            return stored == EDIF_LIST_DONE ? write_it() : end_with(stored);
        });
    });
}

int32_t CmdLineEDifConfigSetIKEAuthDirectChildKey(const char*, int16_t, const char*, const char* value) {
    return boundary([&] {
        if (!is_storable_value_token(value)) return refuse_early(kIkeAuthTexts.name, refuse(text::kUnableToUpdate));
        return run_frame(kIkeAuthTexts, [&](ConfigList& list) {
            EDifConfigEntry* entry = find_key(list, kRekey1, kIkeAuthKey, EDIF_GROUP_REKEY);
            const std::string current = entry != nullptr ? text_of(*entry) : kDefaultIkeAuth;
            if (striscmp(value, current.c_str()) == 0) return refuse(text::no_change(value));
            if (entry == nullptr) {
                entry = place_rekey_key(list, kRekey1, kIkeAuthKey, EDIF_GROUP_REKEY, EDIF_TYPE_STRING, true);
                if (entry == nullptr) return refuse(text::kReadAborted);
            }
            const int stored = __CoreConfigSetString(&entry, value, EDIF_MODE_ACTIVE);
            return stored == EDIF_LIST_DONE ? write_it() : end_with(stored);
        });
    });
}

int32_t CmdLineEDifConfigSetGMacEncryption(const char* groupName, int16_t groupCode, const char* keyName,
                                           const char* value) {
    return boundary([&] {
        if (value == nullptr || *value == '\0')
            return refuse_early(kGMacTexts.name, end_with(MORIX_EDIF_NOT_HANDLED, text::kInvalidGMac));
        if (groupName == nullptr || !is_storable_key(keyName) || !is_storable_value(value))
            return refuse_early(kGMacTexts.name, refuse(text::kUnableToUpdate));
        return run_frame(kGMacTexts, [&](ConfigList& list) {
            uint16_t position = 0;
            EDifConfigEntry* entry = configSearchSectionEntry(list.head(), groupName, keyName, groupCode, &position);
            if (entry != nullptr) {
                // A disabled proposal is always changed.
                if (CoreConfigGetDisabledMode(entry) == EDIF_MODE_ACTIVE &&
                    striscmp(value, text_of(*entry).c_str()) == 0)
                    return refuse(text::no_change_key(keyName, value));
            } else {
                EDifConfigEntry* after =
                    configGetEncryptionAlgorithmGroupIndex(list.head(), keyName, keyName, groupCode, &position);
                if (after == nullptr)
                    after = configGetEncryptionAlgorithmGroupIndex(list.head(), "{", "{", EDIF_GROUP_ALGORITHM_CONFIG,
                                                                   &position);
                if (after == nullptr) return refuse(text::kReadAborted);
                entry = insert_after(list, after, keyName, EDIF_GROUP_ALGORITHM, EDIF_TYPE_STRING);
                if (entry == nullptr) return refuse(text::kUnableToUpdate);
            }
            const int stored = __CoreConfigSetString(&entry, value, EDIF_MODE_ACTIVE);
            return stored == EDIF_LIST_DONE ? write_it() : end_with(stored);
        });
    });
}

int32_t CmdLineEDifConfigSetSharedSecretKey(const char*, int16_t, const char* keyName, const char* secret) {
    return boundary([&] {
        // An empty secret clears it.
        if (keyName == nullptr || secret == nullptr || !is_storable_value(secret))
            return refuse_early(kSetSecretTexts.name, refuse(text::kUnableToUpdate));
        return run_frame(kSetSecretTexts, [&](ConfigList& list) {
            EDifConfigEntry* entry = find_key(list, kSharedSecret1, kSharedSecretKey, EDIF_GROUP_SHARED_SECRET);
            if (entry == nullptr) entry = place_secret(list);
            // No shared-secret section at all: the group command reads,
            // changes and writes the file itself (the lock is re-entrant).
            if (entry == nullptr)
                return Step{.result = AddEDifCfgSharedSecretGroup(secret, 64), .report = Report::none};
            const int stored = CoreEDifConfigSetString(list.head(), keyName, secret, EDIF_GROUP_SHARED_SECRET,
                                                       entry->index, EDIF_MODE_ACTIVE);
            return stored == EDIF_LIST_DONE ? write_it() : end_with(stored);
        });
    });
}

int32_t CmdLineAddEDifRemoteGroup(void) {
    return boundary([] {
        return walk_requests([](const std::string&, const std::string& wwpn) { return AddEDifCfgRemotePort(wwpn.c_str(), 0); });
    });
}

int32_t AddEDifCfgRemotePort(const char* wwpn, int32_t) {
    return boundary([&] {
        if (!is_storable_value_token(wwpn)) return refuse_early(kAddRemoteTexts.name, refuse(text::kUnableToUpdate));
        return run_frame(kAddRemoteTexts, [&](ConfigList& list) { return add_remote_port(list, wwpn); });
    });
}

int32_t CmdLineDeleteEDifRemoteGroup(void) {
    return boundary([] {
        return walk_requests([](const std::string& name, const std::string& wwpn) {
            return DeleteEDifCfgRemotePort(name.c_str(), wwpn.c_str());
        });
    });
}

int32_t DeleteEDifCfgRemotePort(const char* sectionName, const char* wwpn) {
    return boundary([&] {
        if (sectionName == nullptr || wwpn == nullptr)
            return refuse_early(kDeleteRemoteTexts.name, refuse(text::kUnableToUpdate));
        return run_frame(kDeleteRemoteTexts,
                         [&](ConfigList& list) { return delete_remote_port(list, sectionName, wwpn); });
    });
}

int32_t CmdLineAddEDifSharedSecretGroup(void) {
    return boundary([] {
        return walk_requests(
            [](const std::string&, const std::string& secret) { return AddEDifCfgSharedSecretGroup(secret.c_str(), 0); });
    });
}

int32_t AddEDifCfgSharedSecretGroup(const char* secret, int32_t) {
    return boundary([&] {
        if (secret == nullptr || !is_storable_value(secret))
            return refuse_early(kAddSecretGroupTexts.name, refuse(text::kUnableToUpdate));
        return run_frame(kAddSecretGroupTexts,
                         [&](ConfigList& list) { return add_shared_secret_group(list, secret); });
    });
}

}  // extern "C"
