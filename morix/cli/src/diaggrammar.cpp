// The diagnostics and monitoring commands of the second pass: the loopback,
// buffer, ping, trace route, echo, RDP and D-port tests, the beacons, the
// statistics and monitoring displays and the SAN management switches.
#include "commandgrammar.h"
#include "commandhandlers.h"
#include "parser_status.h"

#include "morix/bandwidth.h"
#include "morix/diagelsecho.h"
#include "morix/diagnostics.h"
#include "morix/diagoptions.h"
#include "morix/diagparams.h"
#include "morix/diagswitch.h"
#include "morix/hba.h"
#include "morix/identifiers.h"
#include "morix/linkstatus.h"
#include "morix/morix_status.h"
#include "morix/optionstate.h"
#include "morix/sancongprofile.h"
#include "morix/statsoptions.h"

#include <cstdint>
#include <initializer_list>

namespace {

using namespace morix::cli::grammar;
using morix::cli::g_statusMsg;
using morix::cli::refuse;

// Status for an increment that is not below its count, and also for a pair the loopback test
// cannot parse.
constexpr int kIncrementRefused = 48;

// Diagnostics table forms a test starts from.
constexpr uint32_t kTestTableForm = 1;
// Used by loopback_test alone; the four tests built on remote_test start from form 1 and echo_test
// from form 6.
constexpr uint32_t kLoopbackTableForm = 2;
constexpr uint32_t kEchoTableForm = 6;

// An action word and the operation it selects.
struct Action {
    const char* word;
    // Must not be 0, because action_of answers 0 when no word matches.
    int operation;
};

// The operation of `text` among `actions` ("--" and "/" forms), or 0.
int action_of(const char* text, std::initializer_list<Action> actions) {
    // The first match wins. Callers check the answer for 0 before they call operation(), so an
    // unknown word leaves the chosen operation as it was.
    for (const Action& action : actions)
        if (is_word(text, action.word)) return action.operation;
    return 0;
}

// The tests whose count of words below four must be even.
bool odd_short_line() { return words() < 4 && words() % 2 != 0; }

// A test's increment must stay below its count.
int check_increment() {
    // Compares the values held in the diagnostics table, not the words of the line, so the pairs
    // must be stored before this runs. Answers 1 and 2 are the refused orders; any other answer
    // passes.
    const int32_t order = CompareUserDiagParamValue("tc", "ti");
    if (order != 1 && order != 2) return 0;
    return refuse(kIncrementRefused, "Diagnostics Test Increment value (%d) must be less than Test Count value (%d)!",
                  static_cast<int>(GetUserDiagParamValue("ti")), static_cast<int>(GetUserDiagParamValue("tc")));
}

// The diagnostic pairs from A2: settings stored, excluded targets listed.
int diagnostic_pairs() {
    // Numbers the excluded targets from 0 in the order given: two exclusion pairs are listed as 0
    // and 1.
    uint32_t exclusions = 0;
    const int result = for_each_pair(2, [&exclusions](const char* key, const char* value) {
        // The parser's answer picks the path: 0 is a setting to store, 1 an exclusion whose name
        // is now in targetWWPortName, and anything else goes back as the status.
        const int parsed = ParseDiagnosticsParameters(key, value, g_statusMsg);
        if (parsed == 0) {
            AddUserDiagnosticsData(key, value);
            return 0;
        }
        if (parsed == 1) {
            // targetWWPortName is shared and the next address pair overwrites it, so the name has
            // to go to the list before the callback returns.
            AddDeviceToDisableList(targetWWPortName, exclusions++, 0);
            return 0;
        }
        return parsed;
    });
    // The mark is set here as well, so the run counts as a parse error whichever step produced the
    // status.
    if (result != 0) {
        bParseErr = 1;
        return result;
    }
    // Runs after the last pair, so the count and the increment may come in either order on the
    // line.
    return check_increment();
}

// The buffer, ping and trace route tests share their form.
int remote_test(int32_t& flag, bool strict) {
    // The flag must be set before the pairs are parsed: the option parser reads the test flags to
    // choose the kind of value check. Being set ahead of the help return, it also records which
    // command the help was asked for.
    flag = 1;
    discovery_on();
    if (help_asked()) return 0;
    // The table gets its starting form before the pairs, which then store their values into it.
    InitializeUserDiagnosticsTable(kTestTableForm);
    // words() counts the command word too. Command and adapter alone (2 words) pass, while
    // command, adapter and a lone key (3 words) are refused; lines of four or more words are not
    // judged here.
    if (odd_short_line()) return refuse_missing_input();
    const int adapter = strict ? adapter_strict(arg(1)) : adapter_lenient(arg(1));
    if (adapter != 0) return adapter;
    return diagnostic_pairs();
}

// The callback returns 0 even for a refused pair, so the later pairs are still read. The refusal
// is kept in `result`, and a good pair after it does not clear it.
int echo_pairs() {
    int result = 0;
    for_each_pair(2, [&result](const char* key, const char* value) {
        // Answer 2 is a destination: the parser has already put it in targetWWPortName or
        // targetPortID, so there is nothing to store. Answer 1, an exclusion, is refused here,
        // unlike in diagnostic_pairs.
        const int parsed = ParseDiagnosticsElsEchoPingParameters(key, value, g_statusMsg);
        if (parsed == 0)
            AddUserDiagnosticsElsEchoPingData(key, value);
        else if (parsed != 2)
            result = refuse_unrecognised();
        return 0;
    });
    return result;
}

// Statistics selections from A(first), each accepted one passed to `add`;
// a refused pair marks the parse error and the pairs go on.
template <typename Add>
void selection_pairs(std::size_t first, Add add) {
    // Nothing is returned to the caller, so a refused selection shows only in bParseErr;
    // counters_command still answers 0 after one.
    for_each_pair(first, [&add](const char* key, const char* value) {
        if (ParseHBAStatisticsParameters(key, value, g_statusMsg) == 0)
            add(key, value);
        else
            bParseErr = 1;
        return 0;
    });
}

// The selections added with `kind`.
void statistics_pairs(std::size_t first, int kind) {
    // `kind` is handed on unchanged: congestion passes 2 and credit_recovery passes 3.
    selection_pairs(first,
                    [kind](const char* key, const char* value) { AddUserDataForHBAStatistics(key, value, kind); });
}

// "-gs" and "-ls": a reset with "--reset", else a view with selections.
int counters_command(int32_t& reset, int32_t& view, void (*add)(const char*, const char*)) {
    if (words() < 2) return refuse_unrecognised();
    if (words() == 3) {
        // A selection needs both a key and a value, so a three-word line cannot be a view with
        // selections and its last word has to be the reset. Two words give a view without
        // selections, four a view with one.
        if (!is_word(arg(2), "--reset")) return refuse_unrecognised();
        reset = 1;
        return adapter_lenient(arg(1));
    }
    view = 1;
    // The adapter is settled before the pairs, so a refused adapter leaves no selections behind.
    if (const int refused = adapter_lenient(arg(1)); refused != 0) return refused;
    selection_pairs(2, add);
    return 0;
}

// Fixes the kind at 3 so that the function fits the two-argument pointer counters_command takes;
// AddUserDataForLinkStatus fits as it is.
void add_hba_statistics(const char* key, const char* value) { AddUserDataForHBAStatistics(key, value, 3); }

// The statistics operations have names because congestion looks them up in two tables and compares
// against them in between.
constexpr int kScmStats = 167;
constexpr int kScmTargetStats = 168;
constexpr int kScmMonitor = 183;
constexpr int kScmProfile = 171;

// Sets the operation, resets the monitoring parameters, then reads the pairs from A3. A bad pair
// does not stop the reading; it leaves the mark and the status for the end.
int scm_monitor() {
    operation(kScmMonitor);
    InitializeUserMonitoringParams();
    int result = 0;
    for_each_pair(3, [&result](const char* key, const char* value) {
        // The order of the two calls matters: a pair is added only after the parser has accepted
        // it.
        if (ParseUserMonitoringParams(key, value, g_statusMsg) != 0 || AddUserMonitoringParamValue(key, value) != 0) {
            bParseErr = 1;
            result = MORIX_CLI_UNRECOGNISED;
        }
        return 0;
    });
    return result;
}

// Works like scm_monitor, but tells two failures apart: a pair the parser rejects goes through
// refuse_unrecognised, while one that cannot be added only sets the mark and the status.
int scm_profile() {
    operation(kScmProfile);
    InitializeScmrProfile();
    int result = 0;
    for_each_pair(3, [&result](const char* key, const char* value) {
        if (ParseScmrProfileParams(key, value, g_statusMsg) != 0) {
            result = refuse_unrecognised();
        } else if (AddScmrProfileParamValue(key, value) != 0) {
            bParseErr = 1;
            result = MORIX_CLI_UNRECOGNISED;
        }
        return 0;
    });
    return result;
}

}  // namespace

namespace morix::cli::commands {

// ---- tests ------------------------------------------------------------------------

int loopback_test() {
    bLoopBackTest = 1;
    if (help_asked()) return 0;
    InitializeUserDiagnosticsTable(kLoopbackTableForm);
    if (const int refused = adapter_lenient(arg(1)); refused != 0) return refused;
    // Any nonzero answer ends the command with 48, including the 1 that means an exclusion, so
    // this test builds no list of excluded targets as diagnostic_pairs does.
    const int result = for_each_pair(2, [](const char* key, const char* value) {
        if (ParseDiagnosticsParameters(key, value, g_statusMsg) != 0) return kIncrementRefused;
        AddUserDiagnosticsData(key, value);
        return 0;
    });
    const int increment = check_increment();
    // The status of a refused pair takes precedence over the increment's.
    if (result != 0) {
        bParseErr = 1;
        return result;
    }
    return increment;
}

// Only this test takes the adapter leniently; the next three are strict. The flag each one passes
// is the one the option parser turns into check kind 1 to 4.
int buffer_test() { return remote_test(bReadWriteBufferTest, false); }
int fc_ping() { return remote_test(bFCPingTest, true); }
int ct_ping() { return remote_test(bCTPingTest, true); }
int trace_route() { return remote_test(bCTFTRTest, true); }

// The pairs fill the table and the shared address buffers; one destination is then built from both
// and added to the list. The steps depend on that order.
int echo_test() {
    bEchoPingTest = 1;
    discovery_on();
    if (help_asked()) return 0;
    InitializeUserDiagnosticsTable(kEchoTableForm);
    if (odd_short_line()) return refuse_missing_input();
    if (const int refused = adapter_strict(arg(1)); refused != 0) return refused;
    if (const int refused = echo_pairs(); refused != 0) return refused;
    // Reads a setting back from the table instead of the line, so an option that was not given
    // yields what the table already holds.
    const auto value = [](const char* name) {
        return static_cast<uint32_t>(GetUserDiagnosticsElsEchoParamValue(name));
    };
    // The arguments are interval, size and count, in that order. The interval travels as a single
    // byte.
    return static_cast<int>(AddDiagnosticsElsEchoPingDestList(targetWWPortName, targetPortID,
                                                              static_cast<uint8_t>(value("-i")), value("-l"),
                                                              value("-c")));
}

int read_diagnostic_parameters() {
    bRDP = 1;
    if (help_asked()) return 0;
    // Both refusals below name A2, so the line must have it first.
    if (words() < 3) return refuse_missing_input();
    if (adapter_strict(arg(1)) != 0) return refuse_naming(MORIX_CLI_UNSUPPORTED_OPTION, arg(2));
    if (words() != 3) return 0;
    if (!is_word(arg(2), "--info")) return refuse_naming(MORIX_CLI_UNSUPPORTED_OPTION, arg(2));
    operation(150);
    return 0;
}

int dport() {
    bDPort = 1;
    if (help_asked()) return 0;
    if (words() < 3) return refuse_missing_input();
    if (const int refused = adapter_strict(arg(1)); refused != 0) return refused;
    // The codes do not follow the order of the words: showing is 142, after enabling at 140 and
    // disabling at 141.
    const int chosen = action_of(arg(2), {{"--info", 139}, {"--show", 142}, {"--enable", 140}, {"--disable", 141}});
    if (chosen == 0) return refuse_unrecognised();
    operation(chosen);
    return 0;
}

// ---- beaconing ----------------------------------------------------------------------

int adapter_led() {
    bAdapterLED = 1;
    if (help_asked()) return 0;
    if (words() < 2) return refuse_unsupported(MORIX_CLI_UNSUPPORTED_OPTION);
    if (const int refused = adapter_strict(arg(1)); refused != 0) return refused;
    // Two words ask for the LED state to be set; a third word, which must be "info" or "view",
    // turns the command into a reading.
    if (words() == 2) {
        bSetAdapterLEDState = 1;
        return 0;
    }
    if (words() > 3) return refuse_unsupported(MORIX_CLI_UNSUPPORTED_OPTION);
    if (!any_word(arg(2), {"info", "view"})) return refuse_naming(MORIX_CLI_UNSUPPORTED_OPTION, arg(2));
    bGetAdapterLEDState = 1;
    return 0;
}

// The line holds the command, the adapter, the targets and the state word last. Everything is
// checked from the ends inwards before the first target is queued.
int target_beacon() {
    bTargetBeacon = 1;
    discovery_on();
    if (help_asked()) return 0;
    const std::size_t n = words();
    if (n < 3) return refuse_unrecognised();
    if (same_word(arg(1), "all")) return refuse_without_text(MORIX_TOOL_BAD_WWN_TEXT);
    if (const int refused = adapter_strict(arg(1)); refused != 0) return refused;
    // With three words A2 is the state itself, so there is a target to check only from four words
    // on.
    if (n >= 4)
        if (const int refused = ParseTargetId(arg(2)); refused != 0) return refused;
    const char* state = arg(n - 1);
    // Checked ahead of the loop, so a wrong state word adds no target to the list.
    if (!any_word(state, {"on", "0", "preset", "1"})) return refuse_unsupported(MORIX_CLI_UNSUPPORTED_OPTION);
    // The targets go to the list; the state word closes them (the parser
    // answers its index with 132 and nothing else), so it is no refusal.
    const int count = static_cast<int>(n - 2);
    // For a command, an adapter, three targets and a state, n is 6 and count is 4. The loop passes
    // indexes 0, 1 and 2 and stops before the state word at 5.
    for (std::size_t at = 2; at + 1 < n; ++at)
        if (const int refused = ParseTargetBeaconParameters(arg(at), state, count, static_cast<int>(at - 2),
                                                            g_statusMsg, static_cast<int>(sizeof g_statusMsg));
            refused != 0) {
            bParseErr = 1;
            return refused;
        }
    return 0;
}

int switch_port_beacon() {
    bLCB = 1;
    if (help_asked()) return 0;
    // Command and adapter make two words, so an even total of at least four means one or more
    // whole pairs.
    if (words() < 4 || words() % 2 != 0) return refuse_missing_input();
    if (const int refused = adapter_strict(arg(1)); refused != 0) return refused;
    int result = 0;
    // Reading goes on after a refused pair; only accepted pairs are stored, and the status of a
    // refusal survives later good pairs.
    for_each_pair(2, [&result](const char* key, const char* value) {
        if (ParseSwPortBeaconParameters(key, value, g_statusMsg) != 0) {
            bParseErr = 1;
            result = MORIX_CLI_UNRECOGNISED;
        } else {
            AddUserSwPortBeaconParam(key, value);
        }
        return 0;
    });
    return result;
}

// ---- statistics and monitoring ------------------------------------------------------

int hba_statistics() {
    bHBAStatistics = 1;
    if (help_asked()) return 0;
    return counters_command(bResetHBAStatistics, bViewHBAStatistics, add_hba_statistics);
}

int link_status() {
    bLinkStatus = 1;
    discovery_on();
    if (help_asked()) return 0;
    // Same forms as "-gs", with link status flags and its own store for the selections.
    return counters_command(bResetLinkStatus, bViewLinkStatus, AddUserDataForLinkStatus);
}

int temperature_monitor() {
    bAsicTempareature = 1;
    // The operation tells the monitor from the reading of "-tr", which sets
    // the same flag, for its help screen too.
    operation(160);
    if (help_asked()) return 0;
    if (adapter_lenient(arg(1)) != 0) return refuse_unrecognised();
    // An even total means that the words after the adapter form whole pairs; none at all is
    // accepted.
    if (words() % 2 != 0) return refuse_missing_input();
    // Accepted pairs are stored under kind 5. A refused one shows only in bParseErr, since the
    // command still returns 0.
    for_each_pair(2, [](const char* key, const char* value) {
        if (ParseHBAGetBoardTempParameters(key, value, g_statusMsg) == 0)
            AddUserDataForHBAStatistics(key, value, 5);
        else
            bParseErr = 1;
        return 0;
    });
    return 0;
}

int congestion() {
    bSCM = 1;
    discovery_on();
    if (help_asked()) return 0;
    if (words() < 2) return refuse_unrecognised();
    if (const int refused = adapter_lenient(arg(1)); refused != 0) return refused;
    const char* action = arg(2);
    // The length of the line decides which actions exist. Three words allow the plain actions and
    // bare statistics; "--mon" and "--profile" are recognised only on longer lines, and "--hba"
    // with further words is refused.
    if (words() == 3) {
        const int chosen = action_of(action, {{"--hba", 169},
                                              {"--chk", 163},
                                              {"--config", 164},
                                              {"--enable", 165},
                                              {"--disable", 166},
                                              {"--clear", 170},
                                              {"--stats", kScmStats},
                                              {"--tgtstats", kScmTargetStats}});
        if (chosen == 0) return refuse_unrecognised();
        operation(chosen);
        // A bare statistics request has no pairs, so it gets this one selection, under the same
        // kind 2 as pairs given on the line.
        if (chosen == kScmStats || chosen == kScmTargetStats) AddUserDataForHBAStatistics("ap", "1", 2);
        return 0;
    }
    if (const int chosen = action_of(action, {{"--stats", kScmStats}, {"--tgtstats", kScmTargetStats}}); chosen != 0) {
        operation(chosen);
        statistics_pairs(3, 2);
        return 0;
    }
    if (is_word(action, "--mon")) return scm_monitor();
    if (is_word(action, "--profile")) return scm_profile();
    return refuse_unrecognised();
}

int credit_recovery() {
    bBBCR = 1;
    if (help_asked()) return 0;
    if (words() < 3) return refuse_missing_input();
    if (const int refused = adapter_lenient(arg(1)); refused != 0) return refused;
    const char* action = arg(2);
    if (is_word(action, "--info")) {
        if (words() != 3) return refuse_unrecognised();
        operation(127);
        return 0;
    }
    // Takes any number of selections from A3, including none, whereas "--info" allows no further
    // word.
    if (is_word(action, "--stats")) {
        operation(130);
        statistics_pairs(3, 3);
        return 0;
    }
    // Enabling and disabling both need exactly one value after the action. CheckBBCRCmdInputs
    // keeps it for later and its -1 becomes the status of the command.
    if (words() == 4) {
        const int chosen = action_of(action, {{"--enable", 128}, {"--disable", 129}});
        if (chosen != 0) {
            operation(chosen);
            return CheckBBCRCmdInputs(action, arg(3));
        }
    }
    return refuse_unrecognised();
}

int host_fec() {
    bCfgHostFEC = 1;
    if (help_asked()) return 0;
    // The shortest line that passes has three words, which guarantees that the action at A2
    // exists.
    if (words() % 3 != 0) return refuse_missing_input();
    if (const int refused = adapter_lenient(arg(1)); refused != 0) return refused;
    const int chosen = action_of(
        arg(2), {{"--info", 124}, {"--enable", 125}, {"--disable", 126}, {"--stats", 143}, {"--clear", 148}});
    if (chosen == 0) return refuse_unrecognised();
    operation(chosen);
    return 0;
}

int san_management() {
    bGlenwick = 1;
    if (help_asked()) return 0;
    if (words() < 3) return refuse_missing_input();
    if (const int refused = adapter_lenient(arg(1)); refused != 0) return refused;
    // Any length other than three gives 0, so a surplus word is refused in the same way as an
    // unknown action.
    const int chosen = words() == 3 ? action_of(arg(2), {{"--info", 131}, {"--enable", 132}, {"--disable", 133}}) : 0;
    if (chosen == 0) return refuse_unrecognised();
    operation(chosen);
    return 0;
}

}  // namespace morix::cli::commands
