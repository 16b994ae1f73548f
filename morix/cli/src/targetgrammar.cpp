// The storage-side commands of the second pass: persistent binding,
// selective LUNs, per-target link speed, virtual ports, QoS, LUN QoS, LUN
// names and the driver features.
#include "commandgrammar.h"
#include "commandhandlers.h"
#include "parser_status.h"

#include "morix/diagoptions.h"
#include "morix/driverparameters.h"
#include "morix/identifiers.h"
#include "morix/logmessage.h"
#include "morix/morix_status.h"
#include "morix/npivcli.h"
#include "morix/optionstate.h"
#include "morix/qos.h"
#include "morix/vportqosrequests.h"
#include "morix/vsanrequests.h"

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>

namespace {

using namespace morix::cli::grammar;
using morix::cli::refuse;
using morix::cli::same_word;

// Parser results that the helpers below turn into a status text. The same 282 is worded
// differently depending on whether a WWPN was given or had to be generated.
constexpr int kInvalidVport = 282;
constexpr int kReservedByte = 287;
constexpr int kInvalidVsan = -1;
constexpr int kFeatureRefused = 100;
constexpr int kMostVportGroups = 63;

// Persistent binding, selective LUNs and get_features take both words alike; qos compares with
// "info" alone.
bool view_word(const char* text) { return any_word(text, {"info", "view"}); }

// ---- persistent binding ----------------------------------------------------------

int set_bindings() {
    // The count includes the command word and the adapter, so the fields start at index 2: 6 words
    // hold one group of four, 10 hold two, and 8 are refused because 6 % 4 is 2.
    bSetPersistentBinding = 1;
    if (same_word(arg(1), "all")) return refuse_without_text(MORIX_CLI_UNSUPPORTED_OPTION);
    if (words() < 6 || (words() - 2) % 4 != 0) return refuse_missing_input();
    return each_group<4>(
        2, [](std::size_t at) { return ParsePBParameters(arg(at), arg(at + 1), arg(at + 2), arg(at + 3)); });
}

}  // namespace

namespace morix::cli::commands {

// Like the other commands here, it raises its own flag before looking for a help request, and help
// returns 0 before the adapter or any count is checked. A later refusal does not lower flags
// already raised.
int persistent_binding() {
    bPersistentBinding = 1;
    discovery_on();
    if (help_asked()) return 0;
    if (words() < 3) return refuse_missing_input();
    if (adapter_lenient(arg(1)) != 0) return refuse_all_adapters();
    const char* action = arg(2);
    if (view_word(action)) {
        bViewPersistentBinding = 1;
        return 0;
    }
    // The flag goes up before the count check, so it stays set even when the target is missing or
    // refused.
    if (any_word(action, {"remove", "unbind"})) {
        bRemovePersistentBinding = 1;
        if (words() < 4) return refuse_missing_input();
        if (same_word(arg(3), "all")) {
            bAllTarget = 1;
            return 0;
        }
        return RetrieveTargetWWNN(arg(3));
    }
    // Only "bind all" is accepted here. Binding a particular target takes no action word and goes
    // through set_bindings.
    if (same_word(action, "bind")) {
        if (words() < 4) return refuse_missing_input();
        if (!same_word(arg(3), "all")) return refuse_naming(MORIX_CLI_UNSUPPORTED_OPTION, arg(3));
        bAutoSetPersistentBinding = 1;
        return 0;
    }
    // Any other word in this place is no action but the first field of the first binding group,
    // which is why set_bindings starts reading at index 2 again.
    return set_bindings();
}

// ---- selective LUNs --------------------------------------------------------------

int selective_luns() {
    // The forms are told apart by word count as well as by keyword, so the order of the tests
    // matters: the select and view forms come first, and whatever is left is read as groups of
    // four.
    bSelectiveLUN = 1;
    discovery_on();
    if (help_asked()) return 0;
    if (words() < 3) return refuse_missing_input();
    if (const int refused = adapter_strict(arg(1)); refused != 0) return refused;
    const std::size_t n = words();
    if (view_word(arg(2))) {
        bViewSelectiveAllLUN = 1;
        return 0;
    }
    const bool select = same_word(arg(2), "select");
    // Only 4 or 5 words make a select or unselect command. With other counts control falls
    // through, and the word at index 2 is then treated as an ordinary field.
    if (select || same_word(arg(2), "unselect")) {
        if (n == 4) {
            if (same_word(arg(3), "all")) (select ? bSelectiveAllLUN : bUnSelectiveAllLUN) = 1;
            return 0;
        }
        if (n == 5) {
            (select ? bSelectiveTargetLUN : bUnSelectiveTargetLUN) = 1;
            // The two words after the action identify the target together; the flag raised above
            // tells select from unselect.
            return ParseTargetWWN(arg(3), arg(4));
        }
    }
    // Has to come before the list form: 6 words are also exactly one group of four, and a trailing
    // "info" or "view" is what marks the request as a display of one LUN.
    if (n == 6 && view_word(arg(5))) {
        bViewSelectiveOneLUN = 1;
        return ParseTargetWWNAndLunId(arg(2), arg(3), arg(4));
    }
    // Refused before the list flag is raised, unlike the uneven counts caught after it.
    if (n == 4 || n == 5) return refuse_missing_input();
    bSelectiveLUNByList = 1;
    if ((n - 2) % 4 != 0) return refuse_missing_input();
    // With 10 words the groups start at 2 and 6. The first failing group ends the loop, and its
    // own status gives way to the missing-input one.
    for (std::size_t at = 2; at + 3 < n; at += 4)
        if (ParseSelectiveLUNParameters(arg(at), arg(at + 1), arg(at + 2), arg(at + 3)) != 0)
            return refuse_missing_input();
    return 0;
}

// ---- per-target link speed -------------------------------------------------------

int target_link_speed() {
    // Two words show all targets, three show one target, and longer even counts set speeds as
    // pairs of target and speed. The "-targets" or "-t" word stands for all targets in the three
    // and four word forms.
    bTargetLinkSpeed = 1;
    discovery_on();
    if (help_asked()) return 0;
    if (words() < 2) return refuse_unrecognised();
    if (const int refused = adapter_lenient(arg(1)); refused != 0) return refused;
    const std::size_t n = words();
    // The length test comes first, so index 2 is looked at only when a third word exists.
    const bool all_targets_word = n >= 3 && any_word(arg(2), {"-targets", "-t"});
    if (n == 2 || (n == 3 && all_targets_word)) {
        bGetTargetLinkSpeed = 1;
        bAllTarget = 1;
        // The speeds of every target are shown all the same.
        return n == 2 ? 0 : end_without_refusal(MORIX_CLI_UNRECOGNISED);
    }
    if (n == 3) {
        // The target is checked before the adapter word, so a bad WWPN is reported first even when
        // the adapter is "all".
        if (const int refused = RetrieveTargetWWPN(arg(2)); refused != 0) return refused;
        if (same_word(arg(1), "all")) return refuse_naming(MORIX_CLI_UNSUPPORTED_OPTION, arg(2));
        bGetTargetLinkSpeed = 1;
        return 0;
    }
    // Must precede the pair handling, which would otherwise take the "-targets" word for the WWPN
    // of a single target.
    if (n == 4 && all_targets_word) {
        bSetTargetLinkSpeed = 1;
        bAllTarget = 1;
        if (AddTargetToTargetCmdList("00-00-00-00-00-00-00-00", arg(3), 2, 1) != 0)
            return refuse_naming(MORIX_CLI_UNSUPPORTED_OPTION, arg(3));
        return 0;
    }
    // Command and adapter make two words and every pair adds two, so an odd count means that a
    // target lacks its speed.
    if (n % 2 != 0) return refuse_missing_input();
    if (same_word(arg(1), "all")) return refuse_all_adapters();
    const int pairs = static_cast<int>((n - 2) / 2);
    // A single pair also goes through RetrieveTargetWWPN, and its refusal is returned as it is;
    // with several pairs the targets reach only AddTargetToTargetCmdList.
    if (pairs == 1)
        if (const int refused = RetrieveTargetWWPN(arg(2)); refused != 0) return refused;
    for (int index = 0; index < pairs; ++index) {
        // For 8 words pairs is 3 and at takes the values 2, 4 and 6. Each call also gets the total
        // and its own index.
        const std::size_t at = 2 + 2 * static_cast<std::size_t>(index);
        if (AddTargetToTargetCmdList(arg(at), arg(at + 1), pairs, index) != 0)
            return refuse_naming(MORIX_CLI_UNSUPPORTED_OPTION, arg(at + 1));
    }
    // Raised only once all pairs were accepted, so a refused pair leaves this flag as it was.
    bSetTargetLinkSpeed = 1;
    return 0;
}

// ---- virtual ports -----------------------------------------------------------

namespace {

// Adds the text for 282 alone; 0 and other results pass through unchanged and without a text from
// here.
int invalid_vport(int result) {
    if (result == kInvalidVport) return refuse(result, "%s", "Invalid virtual port WWPN!");
    return result;
}

// Used for bind and unbind, where the first value is the one shown in the text and a result of -1
// concerns the fabric number.
int invalid_hex_or_fabric(int result, const char* text) {
    if (result == kInvalidVport)
        return refuse(result, "Unable to generate WWPN for virtual port. Invalid hex digit (%s)!", shown(text));
    if (result == kInvalidVsan) return refuse(result, "%s", "Invalid Virtual Fabric number!");
    return result;
}

// The operation is recorded before the value is parsed, so it remains set after a refusal. The
// number given to ParseVportParameters selects the action: 0 for list, 1 for create and 2 for
// delete.
int one_value_action(const char* action, const char* value) {
    if (same_word(action, "list")) {
        operation(100);
        return invalid_vport(ParseVportParameters(0, value));
    }
    if (same_word(action, "create")) {
        operation(101);
        const int result = ParseVportParameters(1, value);
        // Create alone separates a reserved value from an invalid digit, because here the value is
        // used to generate a WWPN; list and delete take 282 to mean a bad WWPN.
        if (result == kReservedByte)
            return refuse(result, "Current hexadecimal value is reserved for the physical HBA (%s)!", shown(value));
        if (result == kInvalidVport)
            return refuse(result, "Unable to generate WWPN for virtual port. Invalid hex digit (%s)!", shown(value));
        return result;
    }
    if (same_word(action, "delete")) {
        operation(102);
        return invalid_vport(ParseVportParameters(2, value));
    }
    return refuse_missing_input();
}

int two_value_action(const char* action, const char* first, const char* second) {
    if (same_word(action, "create")) {
        operation(101);
        return same_word(first, "auto") ? ParseVportParametersEx(1, first, second) : 0;
    }
    if (same_word(action, "bind")) {
        operation(103);
        return invalid_hex_or_fabric(ParseVportParametersEx(4, first, second), first);
    }
    if (same_word(action, "unbind")) {
        operation(104);
        return invalid_hex_or_fabric(ParseVportParametersEx(5, first, second), first);
    }
    return refuse_unrecognised();
}

}  // namespace

int virtual_ports() {
    bVirtualPortOption = 1;
    if (help_asked()) return 0;
    if (words() < 3) return refuse_unrecognised();
    if (const int refused = adapter_strict(arg(1)); refused != 0) return refused;
    if (words() == 3) return refuse(MORIX_CLI_UNSUPPORTED_OPTION, "%s", "Option requires additional input(s)!");
    if (words() > 5) return refuse_unsupported(MORIX_CLI_UNSUPPORTED_OPTION);
    // Only 4 or 5 words get this far: an action with one value or with two.
    return words() == 4 ? one_value_action(arg(2), arg(3)) : two_value_action(arg(2), arg(3), arg(4));
}

// ---- QoS -----------------------------------------------------------------------

namespace {

int qos_view() {
    if (!any_word(arg(3), {"--vp", "--vf"})) return refuse_naming(MORIX_CLI_UNRECOGNISED, arg(3));
    if (words() < 5 || words() > 6) return refuse_unrecognised();
    if (same_word(arg(3), "--vf")) {
        bListQoSVirtualFabric = 1;
        // Only -1 counts as a refusal. The number is checked before the word count, so a bad
        // fabric number is reported even when a surplus sixth word follows.
        if (ParseVSANParameters(3, arg(4)) == kInvalidVsan)
            return refuse(kInvalidVsan, "%s", "Invalid Virtual Fabric number!");
        return words() == 6 ? refuse_unrecognised() : 0;
    }
    bListQoSVirtualPort = 1;
    if (const int refused = invalid_vport(ParseVportParameters(3, arg(4))); refused != 0) return refused;
    // The optional sixth word picks the view type. With five words g_QoSViewType keeps its earlier
    // value.
    if (words() == 6) {
        if (same_word(arg(5), "--spd")) {
            g_QoSViewType = 2;
        } else if (same_word(arg(5), "--per")) {
            g_QoSViewType = 1;
        } else {
            return refuse_naming(MORIX_CLI_UNRECOGNISED, arg(5));
        }
    }
    return 0;
}

// The groups have no fixed length. Each "--vp" marks the start of one, and its index is handed to
// the parser, which reads the words from there; this loop merely steps over them to find the next
// marker.
int qos_virtual_ports() {
    bUpdateQoSVirtualPort = 1;
    if (words() < 6) return refuse_missing_input();
    int groups = 0;
    for (std::size_t at = 2; at < words() && groups < kMostVportGroups + 1; ++at) {
        if (!same_word(arg(at), "--vp")) continue;
        ++groups;
        if (const int refused = ParsevPortQoSParameters(static_cast<int>(at)); refused != 0) {
            // The parser's status is returned without a text from here, so the error flag is
            // raised directly, and the list is freed so that groups parsed earlier do not outlive
            // the refusal.
            bParseErr = 1;
            FreeParsingvPortList();
            return refused;
        }
    }
    return 0;
}

int qos_virtual_fabrics() {
    bUpdateQoSVirtualFabric = 1;
    if (words() < 6 || (words() - 2) % 4 != 0) return refuse_missing_input();
    // Starts at index 2, so the "--vf" that selected this function is itself the first field of
    // the first group; 6 words are one group and 10 are two.
    return each_group<4>(
        2, [](std::size_t at) { return ParseVSANQoSParameters(arg(at), arg(at + 1), arg(at + 2), arg(at + 3)); });
}

}  // namespace

int qos() {
    bQoS = 1;
    if (help_asked()) return 0;
    if (words() < 3) return refuse_missing_input();
    if (const int refused = adapter_strict(arg(1)); refused != 0) return refused;
    if (same_word(arg(2), "info")) return qos_view();
    if (same_word(arg(2), "--vp")) return qos_virtual_ports();
    if (same_word(arg(2), "--vf")) return qos_virtual_fabrics();
    return refuse_naming(MORIX_CLI_UNRECOGNISED, arg(2));
}

// ---- LUN QoS -------------------------------------------------------------------

namespace {

// The LUN ranges from A4 on, each with its level when `with_level`.
int lun_ranges(bool with_level) {
    for (std::size_t at = 4; at < words(); ++at) {
        // The parser takes a writable buffer, so it works on a copy and the argument stays intact
        // for the refusal text.
        std::string range(shown(arg(at)));
        // Declared inside the loop so that bounds or a level from one range cannot carry over to
        // the next.
        uint16_t low = 0;
        uint16_t high = 0;
        uint8_t level = 0;
        if (ParseQoSCommandLineInput(range.data(), &low, &high, &level) != 0)
            return refuse_naming(MORIX_CLI_UNSUPPORTED_OPTION, arg(at));
        // Ranges are added as they are read, so those before a refused one are already in the
        // list. The port name is the global one, which is why lun_qos_target deals with the target
        // first.
        BuildQoSLunList(targetWWPortName, low, high, with_level ? level : 0);
    }
    return 0;
}

int lun_qos_target(bool with_level) {
    if (words() < 4) return with_level ? 0 : refuse_naming(MORIX_CLI_UNRECOGNISED, arg(2));
    if (const int refused = RetrieveTargetWWPN(arg(3)); refused != 0) return refused;
    return lun_ranges(with_level);
}

}  // namespace

int lun_qos() {
    bGlenwickQoS = 1;
    discovery_on();
    if (help_asked()) return 0;
    if (words() < 3) return refuse_missing_input();
    if (const int refused = adapter_strict(arg(1)); refused != 0) return refused;
    // Prepares the list before lun_ranges can add to it, so it has to stay ahead of the action
    // tests.
    InitQoSLunList();
    if (same_word(arg(2), "--info")) {
        operation(152);
        return lun_qos_target(false);
    }
    if (same_word(arg(2), "--configure")) {
        operation(153);
        return lun_qos_target(true);
    }
    if (same_word(arg(2), "--save")) {
        operation(154);
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "Number of argument = %d index=%d", static_cast<int>(words()), 2);
        return 0;
    }
    return refuse_naming(MORIX_CLI_UNRECOGNISED, arg(2));
}

// ---- LUN names -----------------------------------------------------------------

namespace {

// The words after "--info" come in twos, and "####" fills the place that a third word takes in the
// set and delete forms.
int name_pairs() {
    return each_group<2>(3, [](std::size_t at) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "argumentList[index] = %s argumentList[index+1]=%s", arg(at), arg(at + 1));
        return ParseUDevParameters(arg(at), arg(at + 1), "####", CLI_UDEV_DISPLAY);
    });
}

int name_triples(int option) {
    // The minimum is needed besides the remainder test: 3 words leave 0 % 3 == 0 and would pass
    // with no triple at all. 6 words hold one triple and 9 hold two.
    if (words() < 6 || (words() - 3) % 3 != 0) return refuse_unrecognised();
    return each_group<3>(
        3, [option](std::size_t at) { return ParseUDevParameters(arg(at), arg(at + 1), arg(at + 2), option); });
}

}  // namespace

int lun_names() {
    bUdevDeviceName = 1;
    if (help_asked()) return 0;
    if (words() < 3) return refuse_missing_input();
    if (const int refused = adapter_strict(arg(1)); refused != 0) return refused;
    if (same_word(arg(2), "--info")) {
        if (words() == 3) {
            operation(0);
            return 0;
        }
        // Pairs after the first three words keep the count odd: 5 words are one pair and 7 are
        // two, while an even count leaves a word without its partner.
        if (words() % 2 == 0) return refuse_unrecognised();
        operation(1);
        return name_pairs();
    }
    if (same_word(arg(2), "--set")) {
        operation(CLI_UDEV_SET);
        return name_triples(CLI_UDEV_SET);
    }
    if (same_word(arg(2), "--del")) {
        operation(CLI_UDEV_DELETE);
        return name_triples(CLI_UDEV_DELETE);
    }
    return refuse_naming(MORIX_CLI_UNRECOGNISED, arg(2));
}

// ---- driver features -------------------------------------------------------------

int get_features() {
    bGetFeatures = 1;
    if (help_asked()) return 0;
    if (words() < 3) return refuse_unrecognised();
    if (const int refused = adapter_strict(arg(1)); refused != 0) return refused;
    if (!view_word(arg(2))) return refuse_naming(MORIX_CLI_UNRECOGNISED, arg(2));
    return 0;
}

// The value of a checked feature setting; a number beyond an int is none.
int decimal_number(const char* text) {
    const std::optional<std::uint32_t> value = morix::cli::decimal_value(text);
    return value ? static_cast<int>(*value) : 0;
}

int set_features() {
    bSetFeatures = 1;
    bOptionEnable = 1;
    // Runs ahead of the help test and must precede the loop below, which adds the user's settings.
    InitializeFeatureTable();
    if (help_asked()) return 0;
    if (words() < 4) return refuse_missing_input();
    if (const int refused = adapter_strict(arg(1)); refused != 0) return refused;
    constexpr const char* kRefused = "Invalid driver parameter settings!";
    for (std::size_t at = 2; at + 1 < words(); at += 2) {
        // The value is handed over as writable text, and decimal_number reads the same argument
        // afterwards, so this check has to come before the setting is added.
        if (ParseFeatureParameter(arg(at), mutable_arg(at + 1)) != 0) return refuse(kFeatureRefused, "%s", kRefused);
        AddUserFeatureConfig(arg(at), decimal_number(arg(at + 1)));
        if (any_word(arg(at), {"NewOnly", "NO"})) SetDriverSettingState(1);
    }
    // The settings are checked together only after the loop has added them all, which can refuse a
    // set whose single values each passed.
    if (CheckUserFeatureConfigData() == kFeatureRefused) return refuse(kFeatureRefused, "%s", kRefused);
    return 0;
}

}  // namespace morix::cli::commands
