// The "-ec" requests: the words of the command line turned into the EDif
// configuration file's group and key names, checked, and appended to the
// request list the EDif commands read.
#include "morix/edifrequests.h"

#include "commandgrammar.h"
#include "coreutil_internal.h"
#include "edifconfig_internal.h"
#include "field_text.h"
#include "parser_status.h"

#include "morix/corestring.h"
#include "morix/coreutil.h"
#include "morix/edifproposals.h"
#include "morix/logmessage.h"
#include "morix/optionstate.h"
#include "morix/utils.h"

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace {

using morix::cli::same_word;
using morix::cli::grammar::any_word;
using morix::cli::grammar::is_word;
using morix::cli::grammar::shown;

constexpr int kInvalidInput = ECONFIG_INVALID_INPUT;
constexpr int kNoMemory = 115;
// The key size and time checks refuse with this status instead of kInvalidInput, and run_check
// passes it on unchanged, so callers should test for nonzero, not for one value.
constexpr int kValueRefused = -1;
constexpr const char* kInvalidLine = "Invalid command line input!";

// EDif operations the program runs.
constexpr int kListGroup = 210;
constexpr int kListKey = 211;
constexpr int kSet = 212;
constexpr int kAddRemote = 213;
constexpr int kDeleteRemote = 214;
constexpr int kAddSharedSecret = 215;

// ---- word maps ------------------------------------------------------------------

struct WordPair {
    const char* word;
    const char* result;
};

// A map keeps its last result: a missing input returns it, an unknown word
// returns itself (and is kept).
class WordMap {
public:
    // The map keeps a pointer to the pairs and does not copy them, so the array must outlive it;
    // the namespace-scope tables below do. With slash_forms the words are compared by is_word,
    // otherwise by same_word.
    template <std::size_t N>
    explicit WordMap(const std::array<WordPair, N>& pairs, bool slash_forms)
        : pairs_(pairs.data()), count_(N), slash_forms_(slash_forms) {}

    // The result lives until the next call.
    const char* operator()(const char* text) {
        // Before a first lookup the kept result is the empty text, so a null input never yields a
        // null pointer.
        if (text == nullptr) return last_.c_str();
        const char* result = text;
        // The scan does not stop at a match: if two pairs matched, the later one would win. Keep
        // the words of a table distinct.
        for (std::size_t i = 0; i < count_; ++i)
            if (matches(text, pairs_[i].word)) result = pairs_[i].result;
        // An unknown word is copied too, so the result does not point into the caller's buffer. It
        // does go stale when this same map is called again.
        last_ = result;
        return last_.c_str();
    }

private:
    bool matches(const char* text, const char* word) const {
        return slash_forms_ ? is_word(text, word) : same_word(text, word);
    }
    const WordPair* pairs_;
    std::size_t count_;
    bool slash_forms_;
    std::string last_;
};

// Names of whole groups, used by list requests and by the delete form without a section. "rekey"
// gives "rekey_config" here, while the sub-group table below gives "rekey_1" for the same word.
constexpr std::array<WordPair, 5> kGroupWords{{{"auth", "auth-els"},
                                               {"remotes", "disabled_remotes"},
                                               {"rekey", "rekey_config"},
                                               {"shared_secret", "shared_secret_config"},
                                               {"encryption", "algorithm_config"}}};

// Names of the groups that hold the entries, used for the section word of a five-word request. The
// secret's word is "sharedsecret" here but "shared_secret" in the table above, so the two tables
// cannot stand in for each other.
constexpr std::array<WordPair, 5> kSubGroupWords{{{"auth", "auth-els"},
                                                  {"remotes", "remote_"},
                                                  {"rekey", "rekey_1"},
                                                  {"sharedsecret", "shared_secret_"},
                                                  {"encryption", "algorithm_config"}}};

// Parameter options, each also written with "/".
constexpr std::array<WordPair, 15> kKeyWords{{{"-load", "load"},
                                              {"-vmware", "vmware"},
                                              {"-lchkr", "activate_mutex_checker"},
                                              {"-separator", "wwpn_separator"},
                                              {"-wwpn", "wwpn"},
                                              {"-keysize", "key_size"},
                                              {"-reauthtime", "reauth_time"},
                                              {"-rekeytime", "rekey_time"},
                                              {"-secretkey", "shared_secret"},
                                              {"-reauth_retry_time", "reauth_retry_time"},
                                              {"-jittertime", "reauth_rekey_jitter"},
                                              {"-ikeauth", "ike_auth_direct_child"},
                                              {"-esp", "esp_proposal"},
                                              {"-ike", "ike_proposal"},
                                              {"-gmac", "disable_encryption"}}};

// The older option map: its dash-and-slash options, then its dash-only ones.
constexpr std::array<WordPair, 4> kMemberSlashWords{
    {{"-load", "load"}, {"-vmware", "vmware"}, {"-separator", "wwpn_separator"}, {"-wwpn", "wwpn"}}};
// GetGroupMemberName tries these only when the table above left the word unchanged.
constexpr std::array<WordPair, 7> kMemberDashWords{{{"-reauthtime", "reauth_time"},
                                                    {"-rekeytime", "rekey_time"},
                                                    {"-jittertime", "reauth_rekey_jitter"},
                                                    {"-ikeauth", "ike_auth_direct_child"},
                                                    {"-secretkey", "shared_secret"},
                                                    {"-esp", "esp_proposal"},
                                                    {"-ike", "ike_proposal"}}};

// Finds the group that holds a key when no section was given. Most words are key names of the
// file, so a set request first goes through GetKeyName: "-rekeytime" becomes "rekey_time" and then
// "rekey_1". "-wwpn" stands in its option form because parse_add looks up the word as typed.
constexpr std::array<WordPair, 17> kKeyGroups{{{"load", "auth-els"},
                                               {"vmware", "auth-els"},
                                               {"activate_mutex_checker", "auth-els"},
                                               {"send_thread_count", "auth-els"},
                                               {"-wwpn", "remote_"},
                                               {"wwpn_separator", "remote_"},
                                               {"key_size", "rekey_1"},
                                               {"reauth_rekey_jitter", "rekey_1"},
                                               {"reauth_time", "rekey_1"},
                                               {"rekey_time", "rekey_1"},
                                               {"second_keytime", "rekey_1"},
                                               {"ike_auth_direct_child", "rekey_1"},
                                               {"disable_encryption", "rekey_1"},
                                               {"shared_secret", "shared_secret_1"},
                                               {"esp_proposal", "algorithm_config"},
                                               {"ike_proposal", "algorithm_config"},
                                               {"override_lower_limits", "rekey_1"}}};

// Keys a list request may name in a top group.
constexpr std::array<const char*, 13> kListableKeys{
    "load",           "vmware",     "wwpn",        "wwpn_separator",      "reauth_time",
    "rekey_time",     "disable_encryption",        "reauth_rekey_jitter", "ike_auth_direct_child",
    "override_lower_limits",        "shared_secret", "esp_proposal",      "ike_proposal"};

// Each map keeps a result of its own, so a group name from one stays valid while a key is looked
// up in another. Two lookups in the same map need a copy of the first result in between. The kept
// texts are shared by all callers without a lock.
WordMap g_group_map(kGroupWords, false);
WordMap g_subgroup_map(kSubGroupWords, false);
WordMap g_key_map(kKeyWords, true);
WordMap g_member_slash_map(kMemberSlashWords, true);
WordMap g_member_dash_map(kMemberDashWords, false);
WordMap g_key_group_map(kKeyGroups, false);

// ---- what a request may hold ----------------------------------------------------

// A text a record's field holds whole; a longer one would be stored cut.
bool fits_field(const char* text) { return text == nullptr || std::strlen(text) < ECONFIG_TEXT_SIZE; }
// A null text counts as fitting, so passing this check does not show that the texts are there.
bool all_fit(std::initializer_list<const char*> texts) {
    return std::all_of(texts.begin(), texts.end(), fits_field);
}

// The groups a list request may ask for as a whole or by key; parse_list then goes on to check the
// key.
bool is_top_group(const char* group) {
    return CoreIsAuthElsGroupStr(group) != 0 || CoreIsDisabledRemotesGroupStr(group) != 0 ||
           CoreIsRekeyConfigGroupStr(group) != 0 || CoreIsSharedSecretConfigGroupStr(group) != 0 ||
           CoreIsAlgorithmConfigGroupStr(group) != 0;
}

// The groups of single entries below the remotes, rekey and shared secret groups. auth-els and
// algorithm_config have no such level here and appear only in is_top_group.
bool is_member_group(const char* group) {
    return CoreIsRemoteMemberGroupStr(group) != 0 || CoreIsRekeyMemberGroupStr(group) != 0 ||
           CoreIsSharedSecretGroupStr(group) != 0;
}

// The text must convert to 8 bytes of which at least one is not zero. An all-zero WWPN is well
// formed but names no port; check_wwpn, which lacks this second test, lets it through.
bool is_port_wwn(const char* text) {
    std::array<unsigned char, 8> wwn{};
    if (text == nullptr || WWNatoi(text, wwn.data()) != 0) return false;
    return std::any_of(wwn.begin(), wwn.end(), [](unsigned char byte) { return byte != 0; });
}

// A negative result of CheckNumber means that the text is no usable number. Zero passes, so a
// caller that needs at least 1 has to test for it, as check_load does.
bool is_decimal(const char* text) { return !morix::cli::empty_text(text) && CheckNumber(text) >= 0; }

// A separator the configuration file takes: made only of '.', ':' and '-'.
bool is_separator(const char* text) {
    // The leading run of allowed characters must cover the whole text: ":-" gives 2 of 2 and
    // passes, "a:" gives 0 of 2 and is refused.
    return !morix::cli::empty_text(text) && std::strspn(text, ".:-") == std::strlen(text);
}

// A value as a message or the debug log may show it: a shared secret hidden.
const char* shown_value(const char* option, const char* value) {
    // This lookup replaces the key map's kept result, so a pointer from an earlier GetKeyName must
    // not be used after a call to shown_value. The translation lets "-secretkey" be recognised by
    // its key name, "shared_secret".
    const char* key = g_key_map(option);
    const std::string_view shown_text = morix::edif::shown_value(shown(key), shown(value));
    // The pointers are compared, not the texts: the same address means that the value came back
    // unmasked. The original pointer is then returned because a string_view does not promise a
    // terminating zero.
    return shown_text.data() == shown(value) ? shown(value) : morix::edif::kSecretMask.data();
}

// A refusal written into the caller's message buffer.
int refuse_into(char* message, int status, const char* format, ...) __attribute__((format(printf, 3, 4)));
// The buffer must hold at least ECONFIG_MESSAGE_SIZE bytes; a longer text is cut to fit. The
// status comes back unchanged, so a parser can refuse and return in one statement.
int refuse_into(char* message, int status, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, ECONFIG_MESSAGE_SIZE, format, args);
    va_end(args);
    bParseErr = 1;
    return status;
}

// For refusals without a text, such as a missing argument, where the message buffer itself may be
// the null one.
int refuse_silently(int status) {
    bParseErr = 1;
    return status;
}

// Parsers call this as their last step, so a refused request normally leaves the operation chosen
// before it. check_proposal is the exception.
int accept(int op) {
    g_CmdOperation = op;
    return 0;
}

// ---- the parsers ----------------------------------------------------------------

int parse_list(const char* group_word, const char* key_word, char* message) {
    // Checks a list request in two stages, group and then key. On success only the operation is
    // set: kListGroup for a whole group, kListKey for one key or a member group. The record itself
    // is built later by list_node.
    if (morix::cli::empty_text(group_word)) return refuse_into(message, kInvalidInput, "%s", kInvalidLine);
    const char* group = GetGroupName(group_word);
    if (!is_top_group(group)) {
        // A member group is accepted by its name alone; the key word is not looked at.
        if (is_member_group(group)) return accept(kListKey);
        return refuse_into(message, kInvalidInput, "Unknown parameter name input (%s)!", group);
    }
    const char* key = GetKeyName(key_word);
    // "all" is in no pair of the key map, so it comes back as typed and can be compared here.
    if (same_word(key, "all")) return accept(kListGroup);
    // The remotes group can be listed only as a whole, so a single key is refused before the table
    // of listable keys is tried.
    if (CoreIsDisabledRemotesGroupStr(group) != 0)
        return refuse_into(message, kInvalidInput, "Invalid command line option (%s)!", shown(key_word));
    for (const char* listable : kListableKeys)
        if (same_word(key, listable)) return accept(kListKey);
    return refuse_into(message, kInvalidInput, "Unknown parameter name input (%s)!", shown(key_word));
}

int refuse_wwpn(char* message, const char* value) {
    return refuse_into(message, kInvalidInput, "Invalid wwpn (%s)!", shown(value));
}

// A remote port's group, key and WWPN for add and delete.
int check_remote(const char* group, const char* value, char* message, int op) {
    // The group has to be the bare word "remote_". A numbered name such as "remote_3" does not
    // match it, even where it counts as a member group elsewhere.
    if (CheckRemoteHostName(group) == 0) return refuse_into(message, kInvalidInput, "Invald input (%s)!", group);
    if (!is_port_wwn(value)) return refuse_wwpn(message, value);
    return accept(op);
}

int parse_add(const char* name, const char* value, char* message) {
    // The word is looked up as typed, without GetKeyName: "-wwpn" gives "remote_" and goes on to
    // the WWPN check, "shared_secret" gives "shared_secret_1" and is accepted below.
    const char* group = GetGroupNameFromMember(name);
    if (CoreIsRemoteMemberGroupStr(group) != 0) {
        // check_remote makes the same test, but its message would show the mapped group; here the
        // refusal shows the word the user typed.
        if (CheckRemoteHostName(group) == 0)
            return refuse_into(message, kInvalidInput, "Invald input (%s)!", shown(name));
        return check_remote(group, value, message, kAddRemote);
    }
    // The value is accepted unseen: its length was checked by the caller, and no message may
    // repeat it.
    if (CoreIsSharedSecretGroupStr(group) != 0) return accept(kAddSharedSecret);
    return refuse_into(message, kInvalidInput, "Invalid input (%s)!", shown(name));
}

// Takes remote ports only. A word the group map does not know comes back unchanged, so the port
// group is given by its own name, "remote_".
int parse_delete(const char* name, const char* value, char* message) {
    const char* group = GetGroupName(name);
    if (CoreIsRemoteMemberGroupStr(group) == 0)
        return refuse_into(message, kInvalidInput, "Invalid input (%s)!", group);
    if (!is_port_wwn(value)) return refuse_wwpn(message, value);
    return accept(kDeleteRemote);
}

// The value rules of the set options.
enum class Scope { auth, remote, rekey, secret, algorithm };

using ValueCheck = int (*)(const char* value, char* message);

// The value is "yes", "no" or a number of at least 1, so "0" is refused although it is a decimal
// number.
int check_load(const char* value, char* message) {
    if (any_word(value, {"yes", "no"}) || (is_decimal(value) && CheckNumber(value) >= 1)) return 0;
    return refuse_into(message, kInvalidInput, "Unsupported config load option (%s)!", shown(value));
}

int check_wwpn(const char* value, char* message) {
    if (morix::cli::empty_text(value))
        return refuse_into(message, kInvalidInput, "%s", "Invalid input, wwpn cannot be empty!");
    std::array<unsigned char, 8> wwn{};
    // The conversion's own status is returned here, not kInvalidInput as for the empty value
    // above.
    if (const int parsed = WWNatoi(value, wwn.data()); parsed != 0)
        return refuse_into(message, parsed, "Invalid wwpn (%s)!", value);
    return 0;
}

int check_separator(const char* value, char* message) {
    if (is_separator(value)) return 0;
    return refuse_into(message, kInvalidInput, "Invalid wwpn separator (%s)!", shown(value));
}

// The two refusals tell a non-number from a wrong number: "abc" is an unsupported key size, while
// "192" is told that only 128 and 256 will do. The texts are compared, not the numbers, so "0128"
// gets the second message.
int check_key_size(const char* value, char* message) {
    if (!is_decimal(value)) return refuse_into(message, kValueRefused, "Unsupported key size (%s)!", shown(value));
    if (any_word(value, {"128", "256"})) return 0;
    return refuse_into(message, kValueRefused, "%s", "Key size must be 128 or 256!");
}

// The format is a template argument so that each time option gets a plain function with the
// ValueCheck signature and its own message. Only the number's form is checked here; no upper limit
// is applied.
template <const char* Format>
int check_time(const char* value, char* message) {
    if (is_decimal(value)) return 0;
    return refuse_into(message, kValueRefused, Format, shown(value));
}
// Named arrays are needed because a string literal cannot be a template argument.
constexpr char kReauthTime[] = "Invalid reauth time (%s)!";
constexpr char kRekeyTime[] = "Invalid rekey time (%s)!";
constexpr char kRetryTime[] = "Invalid reauth retry time (%s)!";
constexpr char kJitterTime[] = "Invalid reauth rekey jitter input (%s)!";

int check_gmac(const char* value, char* message) {
    if (any_word(value, {"yes", "no"})) return 0;
    return refuse_into(message, kInvalidInput, "Invalid GMAC mode option (%s)!", shown(value));
}

// Also takes "true" and "false", which check_gmac refuses. The word is stored as typed and not
// brought to one form, so a reader of the list has to know all four.
int check_ike_auth(const char* value, char* message) {
    if (any_word(value, {"true", "false", "yes", "no"})) return 0;
    return refuse_into(message, kInvalidInput, "Unsupported ike auth direct child option (%s)!", shown(value));
}

// Any text will do, as its length was checked before the parsers run. Writing no message also
// keeps the secret out of the message buffer.
int check_secret(const char*, char*) { return 0; }

// A proposal check: its result is the result; the operation is chosen first.
int check_proposal(int32_t result, const char* value, char* message, const char* unsupported, const char* invalid) {
    // Set even when the proposal is then refused, unlike in the other checks, where a refusal
    // leaves the operation alone. Callers must therefore look at the result before they use
    // g_CmdOperation.
    g_CmdOperation = kSet;
    if (result == -1) return refuse_into(message, result, unsupported, shown(value));
    if (result == -2) return refuse_into(message, result, invalid, shown(value));
    // Only -1 and -2 have a text. Another failure sets the error flag and leaves the message
    // buffer as it was.
    if (result != 0) bParseErr = 1;
    return result;
}
int check_esp(const char* value, char* message) {
    return check_proposal(CheckdESPAlgorithmKey(value), value, message, "Unsupported esp key (%s)!",
                          "Invalid Esp proposal (%s)!");
}
int check_ike(const char* value, char* message) {
    return check_proposal(CheckIKEAlgorithmKey(value), value, message, "Unsupported ike key (%s)!",
                          "Invalid IKE proposal (%s)!");
}

struct SetOption {
    const char* option;  // the dash form; the "/" form is accepted too
    Scope scope;         // the sub-group of the sectioned form that takes it
    // Returns 0 to accept the value; otherwise it has set bParseErr and returns the status.
    ValueCheck check;
};

// Decides what "--set" takes. A new option needs a row here and a pair in kKeyWords; without the
// pair the typed option would be used as the file's key. The form without a section also needs the
// key in kKeyGroups to find its group. "-vmware" and "-lchkr" have key names but no row, so
// setting them is refused.
constexpr std::array<SetOption, 13> kSetOptions{{
    {"-load", Scope::auth, check_load},
    {"-wwpn", Scope::remote, check_wwpn},
    {"-separator", Scope::remote, check_separator},
    {"-keysize", Scope::rekey, check_key_size},
    {"-reauthtime", Scope::rekey, check_time<kReauthTime>},
    {"-rekeytime", Scope::rekey, check_time<kRekeyTime>},
    {"-reauth_retry_time", Scope::rekey, check_time<kRetryTime>},
    {"-jittertime", Scope::rekey, check_time<kJitterTime>},
    {"-gmac", Scope::rekey, check_gmac},
    {"-ikeauth", Scope::rekey, check_ike_auth},
    {"-secretkey", Scope::secret, check_secret},
    {"-esp", Scope::algorithm, check_esp},
    {"-ike", Scope::algorithm, check_ike},
}};

// Returns a pointer into the table, so it stays valid, or null for an option that cannot be set.
const SetOption* set_option(const char* name) {
    for (const SetOption& option : kSetOptions)
        if (is_word(name, option.option)) return &option;
    return nullptr;
}

int unsupported_option(const char* name, const char* value, char* message) {
    // The value goes through shown_value because a secret can end up here too, for instance
    // "-secretkey" given in the rekey section.
    return refuse_into(message, kInvalidInput, "Unsupported config option (%s=%s)!", shown(name),
                       shown_value(name, value));
}

int run_check(const SetOption& option, const char* value, char* message) {
    // The check's status is passed on as it is, and the operation becomes kSet only after the
    // value was accepted.
    if (const int refused = option.check(value, message); refused != 0) return refused;
    return accept(kSet);
}

int parse_set(const char* name, const char* value, char* message) {
    // Known options come first. Any other name must contain "remote_", as "remote_3" does, and is
    // then taken as a port's own name with a WWPN as its value; plain_node later stores that value
    // under the key "wwpn".
    if (const SetOption* option = set_option(name); option != nullptr) return run_check(*option, value, message);
    if (std::strstr(shown(name), "remote_") == nullptr) return unsupported_option(name, value, message);
    if (!is_port_wwn(value)) return refuse_wwpn(message, value);
    return accept(kSet);
}

// No scope means that the section is unknown; parse_set_in then refuses the request as an
// unsupported option.
std::optional<Scope> scope_of(const char* subgroup) {
    if (CoreIsAuthElsGroupStr(subgroup) != 0) return Scope::auth;
    if (CoreIsSharedSecretGroupStr(subgroup) != 0) return Scope::secret;
    if (CoreIsRemoteMemberGroupStr(subgroup) != 0) return Scope::remote;
    if (CoreIsRekeyMemberGroupStr(subgroup) != 0) return Scope::rekey;
    if (CoreIsAlgorithmConfigGroupStr(subgroup) != 0) return Scope::algorithm;
    return std::nullopt;
}

int parse_set_in(const char* section, const char* name, const char* value, char* message) {
    const std::optional<Scope> scope = scope_of(GetSubGroupName(section));
    const SetOption* option = set_option(name);
    // The option must exist and belong to the named section: "-keysize" passes in "rekey", "-esp"
    // does not, as it belongs to the algorithm scope. Testing scope first keeps the dereference
    // from touching an empty optional, and the code after the two refusals relies on this as well.
    const bool taken = scope && option != nullptr && option->scope == *scope;
    // The auth-els section refuses any other option without a text.
    if (!taken && scope == Scope::auth) return refuse_silently(kInvalidInput);
    if (!taken) return unsupported_option(name, value, message);
    // A remote port's WWPN in its own section names a port.
    if (*scope == Scope::remote && is_word(name, "-wwpn") && !morix::cli::empty_text(value) && !is_port_wwn(value))
        return refuse_wwpn(message, value);
    return run_check(*option, value, message);
}

// The key of a remote port's request: its WWPN or its separator.
bool is_remote_key(const char* name) { return any_word(GetKeyName(name), {"wwpn", "wwpn_separator"}); }

int parse_remote_in(const char* subgroup, const char* name, const char* value, char* message, int op) {
    if (CheckRemoteHostName(subgroup) == 0) return refuse_into(message, kInvalidInput, "Invald input (%s)!", subgroup);
    // Both lookups use the key map, whose result does not disturb subgroup, as that text belongs
    // to the sub-group map.
    if (!is_remote_key(name)) return refuse_into(message, kInvalidInput, "Invalid input (%s)!", GetKeyName(name));
    if (!is_port_wwn(value)) return refuse_wwpn(message, value);
    return accept(op);
}

int parse_add_in(const char* section, const char* name, const char* value, char* message) {
    const char* subgroup = GetSubGroupName(section);
    // For a secret neither the option name nor the value is checked here; the section alone
    // decides.
    if (CoreIsSharedSecretGroupStr(subgroup) != 0) return accept(kAddSharedSecret);
    if (CoreIsRemoteMemberGroupStr(subgroup) != 0) return parse_remote_in(subgroup, name, value, message, kAddRemote);
    return refuse_into(message, kInvalidInput, "Invalid input (%s)!", shown(name));
}

int parse_delete_in(const char* section, const char* name, const char* value, char* message) {
    const char* subgroup = GetSubGroupName(section);
    // Only remote ports can be deleted, so a secret's section is refused here although
    // parse_add_in takes it.
    if (CoreIsRemoteMemberGroupStr(subgroup) == 0)
        return refuse_into(message, kInvalidInput, "Invalid input (%s)!", subgroup);
    return parse_remote_in(subgroup, name, value, message, kDeleteRemote);
}

// ---- the builders ---------------------------------------------------------------

// A request record's contents; its own copies, as the maps' results go at
// their next call.
struct Node {
    // The file's group name after mapping, such as "rekey_1", not the word typed.
    std::string group;
    uint16_t group_id = 0;
    uint16_t type = 0;
    std::string name;
    // The value as text; empty for an integer request.
    std::string svalue;
    // Filled only for ECONFIG_TYPE_INTEGER; otherwise 0.
    int32_t ivalue = 0;
};

// Group ID and type of a list request by its group.
std::optional<std::pair<uint16_t, uint16_t>> list_kind(const char* group) {
    using Kind = std::pair<uint16_t, uint16_t>;
    // A member group shares the group ID of the group above it and differs only in type:
    // "rekey_config" and "rekey_1" both give ECONFIG_GROUP_REKEY_CONFIG, the first as a config
    // group, the second as a member group. auth-els holds its keys directly and is listed as text.
    if (CoreIsAuthElsGroupStr(group) != 0) return Kind{ECONFIG_GROUP_AUTH_ELS, ECONFIG_TYPE_TEXT};
    if (CoreIsDisabledRemotesGroupStr(group) != 0)
        return Kind{ECONFIG_GROUP_DISABLED_REMOTES, ECONFIG_TYPE_CONFIG_GROUP};
    if (CoreIsRekeyConfigGroupStr(group) != 0) return Kind{ECONFIG_GROUP_REKEY_CONFIG, ECONFIG_TYPE_CONFIG_GROUP};
    if (CoreIsSharedSecretConfigGroupStr(group) != 0)
        return Kind{ECONFIG_GROUP_SHARED_SECRET_CONFIG, ECONFIG_TYPE_CONFIG_GROUP};
    if (CoreIsAlgorithmConfigGroupStr(group) != 0)
        return Kind{ECONFIG_GROUP_ALGORITHM_CONFIG, ECONFIG_TYPE_CONFIG_GROUP};
    if (CoreIsRemoteMemberGroupStr(group) != 0) return Kind{ECONFIG_GROUP_DISABLED_REMOTES, ECONFIG_TYPE_MEMBER_GROUP};
    if (CoreIsRekeyMemberGroupStr(group) != 0) return Kind{ECONFIG_GROUP_REKEY_CONFIG, ECONFIG_TYPE_MEMBER_GROUP};
    if (CoreIsSharedSecretGroupStr(group) != 0)
        return Kind{ECONFIG_GROUP_SHARED_SECRET_CONFIG, ECONFIG_TYPE_MEMBER_GROUP};
    return std::nullopt;
}

std::optional<Node> list_node(const char* group, const char* value) {
    const auto kind = list_kind(group);
    if (!kind) return std::nullopt;
    const char* key = GetKeyName(value);
    // The key goes into both text fields: "rekey" with "-rekeytime" gives the group "rekey_config"
    // and "rekey_time" as name and as value.
    return Node{group, kind->first, kind->second, key, key, 0};
}

// A set request of `key` in `group` with the value as typed.
std::optional<Node> set_node(const char* group, const std::string& key, const char* value) {
    // GetKeyName(value) replaces the key map's kept text. That is why the key arrives as a
    // std::string: a bare pointer from the same map would by now show the value.
    if (CoreIsAuthElsGroupStr(group) != 0)
        return Node{group, ECONFIG_GROUP_AUTH_ELS, ECONFIG_TYPE_TEXT, key, GetKeyName(value), 0};
    if (CoreIsRemoteMemberGroupStr(group) != 0)
        return Node{group, ECONFIG_GROUP_REMOTE_PORT, ECONFIG_TYPE_TEXT, "wwpn", value, 0};
    if (CoreIsRekeyMemberGroupStr(group) != 0) {
        // These two keys hold words such as "yes"; the other rekey keys hold numbers and take the
        // integer branch below.
        if (any_word(key.c_str(), {"disable_encryption", "ike_auth_direct_child"}))
            return Node{group, ECONFIG_GROUP_REKEY_ENTRY, ECONFIG_TYPE_TEXT, key, value, 0};
        // strtol reports no error here and would turn a non-number into 0, so this relies on the
        // parser having checked the value. "-rekeytime 3600" gives the name "rekey_time", an empty
        // text and the integer 3600.
        return Node{group, ECONFIG_GROUP_REKEY_ENTRY, ECONFIG_TYPE_INTEGER, key, "",
                    static_cast<int32_t>(std::strtol(value, nullptr, 10))};
    }
    if (CoreIsSharedSecretGroupStr(group) != 0)
        return Node{group, ECONFIG_GROUP_SHARED_SECRET_ENTRY, ECONFIG_TYPE_TEXT, "shared_secret", value, 0};
    return std::nullopt;
}

std::optional<Node> remote_node(const char* group, const char* svalue) {
    // The entry's name repeats its group, and the WWPN is the value.
    return Node{group, ECONFIG_GROUP_REMOTE_PORT, ECONFIG_TYPE_TEXT, group, svalue, 0};
}

// Builds the record's contents for a request without a section. The groups are looked up again, as
// the parsers hand over nothing but the operation. An empty result means that the request has no
// record form, and append turns it into kInvalidInput.
std::optional<Node> plain_node(int command, const char* name, const char* value) {
    switch (command) {
    case ECONFIG_CMD_ADD: {
        const char* group = GetGroupNameFromMember(name);
        if (CoreIsRemoteMemberGroupStr(group) != 0) return remote_node(group, value);
        // As for a remote port, the group's name doubles as the entry's name; the secret goes into
        // the text value.
        if (CoreIsSharedSecretGroupStr(group) != 0)
            return Node{group, ECONFIG_GROUP_SHARED_SECRET_ENTRY, ECONFIG_TYPE_TEXT, group, GetKeyName(value), 0};
        return std::nullopt;
    }
    case ECONFIG_CMD_LIST: return list_node(GetGroupName(name), value);
    case ECONFIG_CMD_DELETE: {
        const char* group = GetGroupNameFromMember(name);
        if (CoreIsRemoteMemberGroupStr(group) == 0) return std::nullopt;
        return remote_node(group, GetKeyName(value));
    }
    case ECONFIG_CMD_SET: {
        // The map's result lives until its next call, which the value makes.
        const std::string key = GetKeyName(name);
        // For "-rekeytime" the key is "rekey_time", which the key-group map turns into "rekey_1";
        // set_node then makes an integer request of it.
        return set_node(GetGroupNameFromMember(key.c_str()), key, value);
    }
    // GetEDifCmdOption returns one of the four commands above, so this is reached only if a new
    // command is added there and not here.
    default: return std::nullopt;
    }
}

// The counterpart of plain_node for requests with a section: the group comes from the section word
// and not from the option.
std::optional<Node> sectioned_node(int command, const char* section, const char* name, const char* value) {
    switch (command) {
    // The section has no part in a list request; the name gives the group and the value the key,
    // as in parse_list.
    case ECONFIG_CMD_LIST: return list_node(GetGroupName(name), value);
    case ECONFIG_CMD_ADD: {
        const char* group = GetSubGroupName(section);
        if (CoreIsSharedSecretGroupStr(group) != 0)
            return Node{group, ECONFIG_GROUP_SHARED_SECRET_ENTRY, ECONFIG_TYPE_TEXT, group, GetKeyName(value), 0};
        // Repeats the key rule of parse_remote_in, so a remote request with another option gets no
        // record even if the parser was not called first.
        if (CoreIsRemoteMemberGroupStr(group) != 0 && is_remote_key(name))
            return remote_node(group, GetKeyName(value));
        return std::nullopt;
    }
    case ECONFIG_CMD_DELETE: {
        const char* group = GetSubGroupName(section);
        if (CoreIsRemoteMemberGroupStr(group) == 0 || !is_remote_key(name)) return std::nullopt;
        return remote_node(group, GetKeyName(value));
    }
    case ECONFIG_CMD_SET: {
        // Copied because set_node may look the value up in the same map. The group below can stay
        // a pointer, as nothing calls the sub-group map again before set_node has copied it.
        const std::string key = GetKeyName(name);
        const char* group = GetSubGroupName(section);
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "AddEConfigParametersListEx: pKeyName=%s", key.c_str());
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "AddEConfigParametersListEx: pGroupName=%s", group);
        return set_node(group, key, value);
    }
    default: return std::nullopt;
    }
}

// The array reference lets only fields of exactly ECONFIG_TEXT_SIZE be passed, so the size given
// to the copy cannot differ from the field's.
void copy_field(char (&field)[ECONFIG_TEXT_SIZE], const std::string& text) {
    morix::inventory::copy_terminated(text, field, ECONFIG_TEXT_SIZE);
}

// Appends the node; 0, 115 without memory, 225 for none or a text that
// would be stored cut.
int append(int command, const std::optional<Node>& node) {
    // The lengths are checked again because mapping can make a word longer: "-ikeauth" has 8
    // characters, its key "ike_auth_direct_child" 21. The check comes before the allocation, so a
    // refusal has nothing to free.
    if (!node || !all_fit({node->group.c_str(), node->name.c_str(), node->svalue.c_str()})) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "AddEConfigParametersList: Invalid input!");
        return kInvalidInput;
    }
    // The record's next pointer is not set below: the end of the list depends on this memory being
    // zeroed. Once linked, the record belongs to the list.
    auto* record = static_cast<EConfigParameter*>(CoreZMalloc(sizeof(EConfigParameter)));
    if (record == nullptr) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "Unable to allocate memory!");
        return kNoMemory;
    }
    copy_field(record->group, node->group);
    record->command = static_cast<uint16_t>(command);
    record->groupId = node->group_id;
    record->type = node->type;
    copy_field(record->name, node->name);
    copy_field(record->svalue, node->svalue);
    record->ivalue = node->ivalue;
    // Following the address of each link makes the empty list the same case as a filled one, and
    // adding at the end keeps the requests in the order they were given.
    EConfigParameter** tail = &g_EConfigParametersList;
    while (*tail != nullptr) tail = &(*tail)->next;
    *tail = record;
    return 0;
}

}  // namespace

extern "C" {

// An unknown word counts as a list command. The Add functions rely on the Parse functions having
// refused such a word before.
int GetEDifCmdOption(const char* cmd) {
    if (is_word(cmd, "--add")) return ECONFIG_CMD_ADD;
    if (is_word(cmd, "--del")) return ECONFIG_CMD_DELETE;
    if (is_word(cmd, "--set")) return ECONFIG_CMD_SET;
    return ECONFIG_CMD_LIST;
}

// These lookups hand out the map's own text: it is good until the next call of the same function,
// and a null word returns the previous result.
const char* GetGroupName(const char* word) { return g_group_map(word); }
const char* GetSubGroupName(const char* word) { return g_subgroup_map(word); }
const char* GetKeyName(const char* option) { return g_key_map(option); }

const char* GetGroupMemberName(const char* option) {
    static std::string last;
    if (option == nullptr) return last.c_str();
    const char* key = g_member_slash_map(option);
    // An unchanged word means that the first map did not know it, so the dash-only map is tried:
    // "-load" is settled by the first, "-esp" becomes "esp_proposal" in the second.
    last = std::strcmp(key, option) == 0 ? g_member_dash_map(option) : key;
    return last.c_str();
}

const char* GetGroupNameFromMember(const char* key) { return g_key_group_map(key); }

// True for the bare word "remote_" only, which is what the word "remotes" becomes in the sub-group
// map.
int CheckRemoteHostName(const char* group) { return same_word(group, "remote_") ? 1 : 0; }

const char* GetKeyValue(const char* value) {
    static const char* last = "";
    // Only the pointer is kept, unlike in the word maps, so the caller's text must still exist
    // when a later null call returns it.
    if (value != nullptr) last = value;
    return last;
}

// Checks a request without a section and sets g_CmdOperation, but adds nothing to the list; on 0
// the caller goes on to AddEConfigParametersList with the same words.
int ParseEConfigParameters(const char* cmd, const char* name, const char* value, char* message) {
    if (cmd == nullptr || name == nullptr || value == nullptr || message == nullptr)
        return refuse_silently(kInvalidInput);
    // Done before the command is looked at, so the parsers can rely on each typed text fitting a
    // record's field.
    if (!all_fit({cmd, name, value})) return refuse_into(message, kInvalidInput, "%s", kInvalidLine);
    if (is_word(cmd, "--list")) return parse_list(name, value, message);
    if (is_word(cmd, "--add")) return parse_add(name, value, message);
    if (is_word(cmd, "--del")) return parse_delete(name, value, message);
    if (!is_word(cmd, "--set")) return kInvalidInput;
    return parse_set(name, value, message);
}

int ParseEConfigParametersEx(const char* cmd, const char* section, const char* name, const char* value,
                             char* message) {
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "ParseEConfigParametersEx: Enter...");
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "ParseEConfigParametersEx: pCmd=%s", shown(cmd));
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "ParseEConfigParametersEx: pSectionName=%s", shown(section));
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "ParseEConfigParametersEx: pName=%s", shown(name));
    // The trace runs before the null checks, so the texts go through shown, and the value through
    // shown_value to keep a secret out of the log.
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "ParseEConfigParametersEx: pValue=%s", shown_value(name, value));
    if (cmd == nullptr || name == nullptr || value == nullptr || message == nullptr)
        return refuse_silently(kInvalidInput);
    if (!all_fit({cmd, section, name, value})) return refuse_into(message, kInvalidInput, "%s", kInvalidLine);
    // A list request goes to the same parser as the form without a section, and the section is
    // ignored.
    if (is_word(cmd, "--list")) return parse_list(name, value, message);
    if (is_word(cmd, "--add")) return parse_add_in(section, name, value, message);
    if (is_word(cmd, "--del")) return parse_delete_in(section, name, value, message);
    if (!is_word(cmd, "--set")) return kInvalidInput;
    return parse_set_in(section, name, value, message);
}

// Expects words that ParseEConfigParameters has accepted. It reports by its result alone, writing
// no message and leaving bParseErr as it is, so the caller has to turn a failure into a refusal.
int AddEConfigParametersList(const char* cmd, const char* name, const char* value) {
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "AddEConfigParametersList: Enter");
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "AddEConfigParametersList: cmd=%s name=%s value=%s ", shown(cmd), shown(name),
                   shown_value(name, value));
    int result = kInvalidInput;
    if (cmd == nullptr || name == nullptr || value == nullptr) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "AddEConfigParametersList: Invalid input!");
    } else {
        const int command = GetEDifCmdOption(cmd);
        result = append(command, plain_node(command, name, value));
    }
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "AddEConfigParametersList: return %d", result);
    return result;
}

int AddEConfigParametersListEx(const char* cmd, const char* section, const char* name, const char* value) {
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "AddEConfigParametersListEx: Enter");
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "AddEConfigParametersListEx: cmd=%s", shown(cmd));
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "AddEConfigParametersListEx: section=%s", shown(section));
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "AddEConfigParametersListEx: name=%s", shown(name));
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "AddEConfigParametersListEx: value=%s", shown_value(name, value));
    if (cmd == nullptr || name == nullptr || value == nullptr) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "AddEConfigParametersList: Invalid input!");
        return kInvalidInput;
    }
    const int command = GetEDifCmdOption(cmd);
    // The node lives until append returns, which is long enough as append copies its texts into
    // the record.
    return append(command, sectioned_node(command, section, name, value));
}

}  // extern "C"
