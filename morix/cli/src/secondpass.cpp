// The second pass: the command word chooses its command, whose handler
// parses the arguments into the option state; the information and display
// commands live here, the others with their group.
#include "secondpass.h"

#include "commandgrammar.h"
#include "commandhandlers.h"
#include "parser_status.h"

#include "morix/identifiers.h"
#include "morix/logmessage.h"
#include "morix/morix_status.h"
#include "morix/optionstate.h"
#include "morix/sdmdevice.h"

#include <array>
#include <cstring>
#include <string>
#include <string_view>

namespace {

using namespace morix::cli::grammar;
using morix::cli::same_word;

// A command whose lenient adapter the identifier refused: the refusal names
// the argument instead.
int adapter_or_refuse_naming(const char* adapter, const char* named) {
    // The identifier's own status is dropped here; callers see 0 or MORIX_CLI_UNSUPPORTED_OPTION.
    if (adapter_lenient(adapter) == 0) return 0;
    return refuse_naming(MORIX_CLI_UNSUPPORTED_OPTION, named);
}

// Like most handlers here, it sets its command flag before the help stop, so the flag names the
// command even when only help was asked for. The word count includes the command word, so more
// than 1 means an argument, which this command does not take.
int host_information() {
    bHostInfo = 1;
    if (help_asked()) return 0;
    if (words() > 1) return refuse_unsupported(MORIX_CLI_UNSUPPORTED_OPTION);
    return 0;
}

int hba_parameter_display() {
    bHBAParams = 1;
    if (help_asked()) return 0;
    // The command word alone selects all adapters; a second word must name one, and a third is
    // refused.
    if (words() == 1) {
        bAllHBA = 1;
        return 0;
    }
    if (const int refused = adapter_or_refuse_naming(arg(1), arg(1)); refused != 0) return refused;
    if (words() > 2) return refuse_unsupported(MORIX_CLI_UNSUPPORTED_OPTION);
    return 0;
}

// The kinds of the general information, each also written with "/" or "--".
struct InformationKind {
    // Compared through is_kind, which also covers the prefixed forms.
    const char* keyword;
    // The number handed to operation() when this kind is chosen.
    int operation;
};
constexpr int kGeneralInformation = 110;
constexpr std::array<InformationKind, 5> kInformationKinds{
    {{"vpd", 111}, {"pci", 112}, {"flash", 162}, {"sfp", 180}, {"rclock", 189}}};

// Returns a pointer into the constant table, so it stays valid, or null when the text is no kind.
const InformationKind* information_kind(const char* text) {
    for (const InformationKind& kind : kInformationKinds)
        if (is_kind(text, kind.keyword)) return &kind;
    return nullptr;
}

int general_information() {
    bHBAGenInfo = 1;
    // The default, replaced below when a kind is given: "-i" alone keeps 110, "-i vpd" ends with
    // 111, and "-i" with an adapter and "sfp" ends with 180.
    operation(kGeneralInformation);
    if (help_asked()) return 0;
    if (words() == 1) {
        bAllHBA = 1;
        return 0;
    }
    // Kinds are tried before the adapter, so a keyword in second place selects all adapters
    // instead of being read as an adapter identifier.
    if (const InformationKind* kind = information_kind(arg(1)); kind != nullptr) {
        bAllHBA = 1;
        operation(kind->operation);
        return 0;
    }
    if (const int refused = adapter_or_refuse_naming(arg(1), arg(1)); refused != 0) return refused;
    if (words() > 2) {
        const InformationKind* kind = information_kind(arg(2));
        if (kind == nullptr) return refuse_naming(MORIX_CLI_UNSUPPORTED_OPTION, arg(2));
        operation(kind->operation);
    }
    return 0;
}

int target_display() {
    bHBATargetInfo = 1;
    discovery_on();
    if (help_asked()) return 0;
    if (words() == 1) {
        bAllHBA = 1;
        return 0;
    }
    if (const int refused = adapter_lenient(arg(1)); refused != 0) {
        bAllHBA = 1;
        return refused;
    }
    // Reached only after adapter_lenient has accepted the same word, so "all" depends on that
    // check letting it pass.
    if (same_word(arg(1), "all")) {
        if (words() > 2) return refuse_naming(MORIX_CLI_UNSUPPORTED_OPTION, arg(1));
        bAllTarget = 1;
        return 0;
    }
    // The target parser's result becomes the command's result.
    return words() > 2 ? ParseTargetId(arg(2)) : 0;
}

int lun_display() {
    bHBALunInfo = 1;
    // Set before any argument is read, so run_command turns a failed request of this command into
    // a parse error, unless the refusal is waived.
    bOptionEnable = 1;
    discovery_on();
    if (help_asked()) return 0;
    if (words() == 1) return refuse_missing_input();
    // Each further word narrows the display: an adapter alone covers all its targets, an adapter
    // and a target cover all LUNs of that target, and a fourth word picks one LUN. The adapter
    // itself is required.
    if (const int refused = adapter_strict(arg(1)); refused != 0) return refused;
    if (words() == 2) {
        bAllTarget = 1;
        return 0;
    }
    if (const int refused = ParseTargetId(arg(2)); refused != 0) return refused;
    if (words() == 3) {
        bAllLun = 1;
        return 0;
    }
    return ParseLunId(arg(3));
}

int all_information() {
    bAllInformation = 1;
    discovery_on();
    if (help_asked()) return 0;
    if (words() == 1) {
        bAllHBA = 1;
        return 0;
    }
    // With an adapter given, bAllHBA is not set here and the identifier check decides the result.
    return adapter_lenient(arg(1));
}

// Looks at no further words and has no help stop, so it cannot fail.
int version() {
    bGetAppVersion = 1;
    return 0;
}

int exit_codes() {
    bGetExitCode = 1;
    if (help_asked()) return 0;
    if (words() > 2) return refuse_unrecognised();
    return 0;
}

int dmi_information() {
    bGetDMIGenInfo = 1;
    if (help_asked()) return 0;
    // The command word, an adapter and a kind are the least this command takes.
    if (words() < 3) return refuse_unrecognised();
    if (const int refused = adapter_lenient(arg(1)); refused != 0) return refused;
    const char* kind = arg(2);
    if (any_word(kind, {"gen", "--gen", "/gen", "general"})) {
        operation(36);
    } else if (any_word(kind, {"det", "--det", "/det", "details"})) {
        operation(37);
    } else if (any_word(kind, {"save", "--save", "/save"})) {
        // The file name is the fourth word, so the count is tested before arg(3) is read. The
        // operation is chosen only once the name is stored.
        if (words() < 4) return refuse_missing_input();
        if (const int refused = store_file_name(arg(3)); refused != 0) return refused;
        operation(38);
    } else {
        return refuse_naming(MORIX_CLI_UNRECOGNISED, kind);
    }
    return 0;
}

// Reached only with its gate open; it has no help stop.
int topology() {
    bGetTopology = 1;
    // Switches discovery back on, which SecondPassParseArg turned off before the dispatch.
    discovery_on();
    if (words() > 2) return refuse_unrecognised();
    return 0;
}

int temperature() {
    bAsicTempareature = 1;
    if (help_asked()) return 0;
    if (words() < 3) return refuse_missing_input();
    if (const int refused = adapter_lenient(arg(1)); refused != 0) return refused;
    // The form is exactly the command, an adapter and "--info". A fourth word is refused as well,
    // and the message then still names the third.
    if (!is_word(arg(2), "--info") || words() != 3) return refuse_naming(MORIX_CLI_UNSUPPORTED_OPTION, arg(2));
    operation(114);
    // Set only once the whole request has been accepted, unlike in lun_display, where it comes
    // first.
    bOptionEnable = 1;
    return 0;
}

// Looks only at what follows the last dot, without regard to case: "dump.tar.gz" and "dump.GZ"
// have the extension, "dump" and "dump." do not. The part is copied into a std::string because
// same_word needs a terminated text, which a string_view does not promise.
bool has_gz_extension(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    return dot != std::string_view::npos && same_word(std::string(name.substr(dot + 1)).c_str(), "gz");
}

// Accepts two forms: an adapter and a file, or the same followed by "--type" and a kind. Anything
// else, such as "--type" without its kind, falls through to the last refusal, which names the
// file.
int firmware_dump() {
    bGetFwDump = 1;
    if (help_asked()) return 0;
    if (words() < 3) return refuse_missing_input();
    const char* file = arg(2);
    if (adapter_strict(arg(1)) != 0) return refuse_naming(MORIX_CLI_UNSUPPORTED_OPTION, file);
    if (words() == 3) {
        // Only this short form completes the name: "dump" is stored as "dump.gz", while "dump.gz"
        // stays as it is. With "--type" the name is stored as typed.
        std::string name(file);
        if (!has_gz_extension(name)) name += ".gz";
        if (store_file_name(name.c_str()) != 0) return refuse_naming(MORIX_CLI_UNSUPPORTED_OPTION, file);
        operation(43);
        return 0;
    }
    if (words() == 5 && is_word(arg(3), "--type")) {
        const char* kind = arg(4);
        // 0 stands for an unknown kind and leads to the refusal at the end. "raw" gives 43, the
        // same operation as the short form; "txt" gives 44.
        const int chosen = any_word(kind, {"raw", "0"}) ? 43 : any_word(kind, {"txt", "1"}) ? 44 : 0;
        if (chosen != 0) {
            if (const int refused = store_file_name(file); refused != 0) return refused;
            operation(chosen);
            return 0;
        }
    }
    return refuse_naming(MORIX_CLI_UNSUPPORTED_OPTION, file);
}

int fce_trace() {
    bGetFCETrace = 1;
    if (help_asked()) return 0;
    if (words() < 3) return refuse_missing_input();
    // The adapter is checked before the word count, yet both failures give the same refusal,
    // naming the file. A file name that cannot be stored returns its own status instead.
    if (adapter_strict(arg(1)) != 0 || words() != 3) return refuse_naming(MORIX_CLI_UNSUPPORTED_OPTION, arg(2));
    if (const int refused = store_file_name(arg(2)); refused != 0) return refused;
    operation(149);
    return 0;
}

int mpi_dump() {
    bMpiFw = 1;
    if (help_asked()) return 0;
    // Only the adapter is required at this point; a missing third word matches neither option
    // below and ends in the last refusal, where refuse_naming shows an absent argument as empty.
    if (words() < 2) return refuse_missing_input();
    if (adapter_lenient(arg(1)) != 0) return refuse_naming(MORIX_CLI_UNSUPPORTED_OPTION, arg(2));
    if (is_word(arg(2), "--trigger")) {
        operation(216);
        return 0;
    }
    if (is_word(arg(2), "--save")) {
        // The file is required: its absence names no file.
        if (words() < 4) return refuse_missing_input();
        if (const int refused = store_file_name(arg(3)); refused != 0) return refused;
        operation(217);
        return 0;
    }
    return refuse_naming(MORIX_CLI_UNSUPPORTED_OPTION, arg(2));
}

// ---- the dispatch table -------------------------------------------------------

// What a closed feature gate does to its command.
enum class GateRule {
    none,
    flag_not_set,    // the command ends at once: flag not set, disabled
    refused_at_once, // status 136 at once, disabled
    parse_error,     // a parse error without a text
};

// One row of the dispatch table. The gate rule matters only in a row with a gate key, since
// run_command does not look at it otherwise.
struct CommandWord {
    const char* word;        // the "-" form; its "/" form is accepted too
    const char* extra;       // another word for the command, or null
    bool extra_slash;        // the extra word's "/" form is accepted too
    const char* gate_key;    // the feature gate's preference key, or null
    // Applied only when the gate is found closed.
    GateRule gate;
    int (*handler)();        // null: a word whose grammar is not built
};

namespace c = morix::cli::commands;

constexpr const char* kFabricScanning = "node.agent.fabric.scanning.enable";
constexpr const char* kFwTable = "node.hba.utility.fwtable.enable";
constexpr const char* kEdc = "node.hba.utility.edc.enable";
constexpr const char* kLcb = "node.hba.diagnostics.lcb.enable";
// Gates "-qos" only; "-lunqos" runs without a gate.
constexpr const char* kQos = "node.hba.virtual.qos.enable";
// One switch for four commands: "-fcp", "-ctp", "-ftr" and "-fcep".
constexpr const char* kFcPing = "node.hba.diagnostics.fcping.enable";
// Gates the monitor "-tm", not the single reading "-tr".
constexpr const char* kTemperature = "node.host.monitor.temperature.enable";

constexpr GateRule kNoGate = GateRule::none;

// In dispatch order: the first match runs.
constexpr CommandWord kCommandWords[] = {
    {"-g", nullptr, false, nullptr, kNoGate, host_information},
    {"-c", nullptr, false, nullptr, kNoGate, hba_parameter_display},
    {"-i", nullptr, false, nullptr, kNoGate, general_information},
    {"-t", nullptr, false, nullptr, kNoGate, target_display},
    {"-l", nullptr, false, nullptr, kNoGate, lun_display},
    {"-n", nullptr, false, nullptr, kNoGate, c::hba_parameters},
    {"-p", nullptr, false, nullptr, kNoGate, c::persistent_binding},
    {"-b", nullptr, false, nullptr, kNoGate, c::flash},
    {"-r", nullptr, false, nullptr, kNoGate, c::raw_nvram},
    {"-gnvl", nullptr, false, nullptr, kNoGate, c::global_nvram},
    {"-m", nullptr, false, nullptr, kNoGate, c::selective_luns},
    {"-e", nullptr, false, nullptr, kNoGate, c::boot_devices},
    {"-z", nullptr, false, nullptr, kNoGate, all_information},
    {"-a", nullptr, false, nullptr, kNoGate, c::adapter_led},
    {"-kl", nullptr, false, nullptr, kNoGate, c::loopback_test},
    {"-kr", nullptr, false, nullptr, kNoGate, c::buffer_test},
    {"-fg", nullptr, false, nullptr, kNoGate, c::get_features},
    {"-fs", nullptr, false, nullptr, kNoGate, c::set_features},
    {"-gs", nullptr, false, nullptr, kNoGate, c::hba_statistics},
    {"-ls", nullptr, false, nullptr, kNoGate, c::link_status},
    {"-tr", nullptr, false, nullptr, kNoGate, temperature},
    {"-tm", nullptr, false, kTemperature, GateRule::parse_error, c::temperature_monitor},
    {"-tb", nullptr, false, nullptr, kNoGate, c::target_beacon},
    {"-v", nullptr, false, nullptr, kNoGate, version},
    {"-pn", nullptr, false, nullptr, kNoGate, c::program_nvram},
    {"-ha", nullptr, false, nullptr, kNoGate, c::adapter_alias},
    {"-pa", nullptr, false, nullptr, kNoGate, c::port_alias},
    {"-dm", nullptr, false, nullptr, kNoGate, dmi_information},
    {"-tp", "-topology", false, kFabricScanning, GateRule::flag_not_set, topology},
    {"-q", nullptr, false, nullptr, kNoGate, c::target_link_speed},
    {"-ei", nullptr, false, nullptr, kNoGate, exit_codes},
    {"-vp", nullptr, false, nullptr, kNoGate, c::virtual_ports},
    {"-u", nullptr, false, kFwTable, GateRule::flag_not_set, c::firmware_table},
    {"-sp", nullptr, false, nullptr, kNoGate, c::serdes_table},
    {"-sfp", nullptr, false, kEdc, GateRule::flag_not_set, c::transceiver_edc},
    {"-pcl", nullptr, false, nullptr, kNoGate, c::processor_config},
    {"-fcoe", nullptr, false, nullptr, kNoGate, c::fcoe_engine},
    {"-qos", nullptr, false, kQos, GateRule::refused_at_once, c::qos},
    {"-pl", nullptr, false, nullptr, kNoGate, c::lun_names},
    {"-cna", nullptr, false, nullptr, kNoGate, c::converged_adapter},
    {"-sd", nullptr, false, nullptr, kNoGate, c::serdes_display},
    {"-pc", nullptr, false, nullptr, kNoGate, c::personality},
    {"-mbiv", nullptr, false, nullptr, kNoGate, c::multiboot_info},
    {"-fwdump", nullptr, false, nullptr, kNoGate, firmware_dump},
    {"-trace", "-fcetrace", true, nullptr, kNoGate, fce_trace},
    {"-fcp", "-fcping", true, kFcPing, GateRule::refused_at_once, c::fc_ping},
    {"-ctp", "-ctping", true, kFcPing, GateRule::refused_at_once, c::ct_ping},
    {"-ftr", "-ftraceroute", true, kFcPing, GateRule::refused_at_once, c::trace_route},
    {"-fec", nullptr, false, nullptr, kNoGate, c::host_fec},
    {"-bbcr", nullptr, false, nullptr, kNoGate, c::credit_recovery},
    {"-ss", nullptr, false, nullptr, kNoGate, c::san_management},
    {"-dport", nullptr, false, nullptr, kNoGate, c::dport},
    {"-fcep", nullptr, false, kFcPing, GateRule::refused_at_once, c::echo_test},
    {"-rdp", nullptr, false, nullptr, kNoGate, c::read_diagnostic_parameters},
    {"-lunqos", nullptr, false, nullptr, kNoGate, c::lun_qos},
    {"-lcb", nullptr, false, kLcb, GateRule::flag_not_set, c::switch_port_beacon},
    {"-scm", "-kplm", true, nullptr, kNoGate, c::congestion},
    {"-mpidump", nullptr, false, nullptr, kNoGate, mpi_dump},
    {"-fabwerkoem", nullptr, false, nullptr, kNoGate, c::factory_flash},
    // EDif configuration requests.
    {"-ec", nullptr, false, nullptr, kNoGate, c::edif_request},
};

// The extra word's "/" form depends on its row: "-fcetrace" has extra_slash set and goes through
// is_word, while "-topology" has to match as written, apart from case.
bool names(const CommandWord& command, const char* text) {
    if (is_word(text, command.word)) return true;
    if (command.extra == nullptr) return false;
    return command.extra_slash ? is_word(text, command.extra) : same_word(text, command.extra);
}

// The command behind its gate: a closed gate ends it by the gate's rule.
int run_command(const CommandWord& command) {
    // The gate is tested before the handler runs, so a closed gate leaves the command's flag
    // unset. Each rule returns from the switch, and a new rule must do so too, or the command
    // would run in spite of its gate.
    if (command.gate_key != nullptr && !gate_open(command.gate_key)) {
        switch (command.gate) {
        case GateRule::none:
        case GateRule::flag_not_set: return 0;
        // Returns the status without setting bParseErr, which is how it differs from parse_error
        // below.
        case GateRule::refused_at_once: return MORIX_CLI_REFUSED_BY_GATE;
        case GateRule::parse_error: return refuse_without_text(MORIX_CLI_REFUSED_BY_GATE);
        }
    }
    // The handler has to run before the test below, because it is what may set bOptionEnable. With
    // "-l" and a refused adapter, bOptionEnable is 1 and the result is not 0, so bParseErr is set
    // even if the identifier check did not do it. A null handler is refused like an unknown word.
    const int result = command.handler != nullptr ? command.handler() : refuse_unrecognised();
    // A command whose request failed is not run, whether or not the
    // refusal has a text of its own.
    if (result != 0 && bOptionEnable != 0 && !refusal_waived()) bParseErr = 1;
    return result;
}

// A word that no row names gets the same refusal as a row without a handler.
int dispatch(const char* word) {
    for (const CommandWord& command : kCommandWords)
        if (names(command, word)) return run_command(command);
    return refuse_unrecognised();
}

}  // namespace

extern "C" int SecondPassParseArg(void) {
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "SecondPassParseArg: Enter...");
    // Discovery starts switched off for each pass; handlers that need targets or LUNs call
    // discovery_on themselves, so this has to come before the dispatch.
    CoreSetTargestLUNDiscoveryOption(0);
    reset_status_print();
    const char* word = arg(0);
    int result = 0;
    // The menu word is handled apart from the table, whose words begin with "-": it is accepted
    // bare or with "/".
    if (same_word(word, "int") || same_word(word, "/int")) {
        bMenu = 1;
    } else {
        result = dispatch(word);
    }
    // A text appears only if printing is on, the message is not empty and bParseErr is set. A
    // refusal made by refuse_without_text therefore shows nothing, but its status is still
    // returned.
    if (status_printed() && morix::cli::g_statusMsg[0] != '\0') morix::cli::show_status_if_refused();
    return result;
}
