// The converged-adapter commands of the second pass: the FCoE engine of the
// first converged adapters ("-fcoe"), the converged adapter's files, DCB,
// statistics, TLVs and FCF VLAN settings ("-cna") and the transceiver EDC
// firmware ("-sfp"). Their sub-options exist only in the "--" form.
#include "commandgrammar.h"
#include "commandhandlers.h"
#include "parser_status.h"

#include "morix/bitutils.h"
#include "morix/cnamonitoring.h"
#include "morix/edcoptions.h"
#include "morix/fcfparamtable.h"
#include "morix/logmessage.h"
#include "morix/morix_status.h"
#include "morix/mpiparamtable.h"
#include "morix/optionstate.h"
#include "morix/orvelmemory.h"
#include "morix/orvelparamtable.h"
#include "morix/statsoptions.h"
#include "morix/utils.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <optional>

namespace {

using namespace morix::cli::grammar;
using morix::cli::g_statusMsg;
using morix::cli::refuse;
using morix::cli::empty_text;
using morix::cli::same_word;

constexpr int kDiagnosticsInputRefused = 1126;
constexpr int kNoPortWord = -1;

// A word and the number it stands for.
struct NumberedWord {
    const char* word;
    int number;
};

// The first argument containing `marker`; of those, the number of the first
// that is one of `words` exactly, or kNoPortWord. `found` tells whether any
// argument contained the marker.
int scan_port_words(const char* marker, std::initializer_list<NumberedWord> words_, bool& found) {
    found = false;
    for (std::size_t at = 0; at < words(); ++at) {
        const char* text = arg(at);
        if (text == nullptr || std::strstr(text, marker) == nullptr) continue;
        found = true;
        for (const NumberedWord& entry : words_)
            if (same_word(text, entry.word)) return entry.number;
    }
    return kNoPortWord;
}

void log_argument_count() {
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "Number of argument = %d index=%d \n", static_cast<int>(words()), 1);
}

// An even count of words, the name and value pairs from A4 on.
bool even_count() { return words() % 2 == 0; }

// The file named by A3 must be there: its absence is no file name.
int require_file() { return words() < 4 ? refuse_missing_input() : 0; }

// A file the command reads: it must open and measure as a file.
int readable_file(const char* file) {
    if (const int refused = check_image_file(file); refused != 0) return refused;
    return store_file_name(file);
}

// ---- the FCoE engine ----------------------------------------------------------

void orvel_operation(int value) { g_OrvelOperation = value; }

// The access port and logical interface the line names; a port or
// logical-interface word that names neither is refused.
int orvel_ports() {
    bool port_word = false;
    bool lif_word = false;
    g_OrvelPortNo = scan_port_words("--port", {{"--port0", 0}, {"--port1", 1}}, port_word);
    g_OrvelLIFNo = scan_port_words("--lif", {{"--lif0", 0}, {"--lif1", 1}}, lif_word);
    if ((port_word && g_OrvelPortNo == kNoPortWord) || (lif_word && g_OrvelLIFNo == kNoPortWord))
        return refuse(MORIX_CLI_MISSING_INPUT, "%s", "Specified FCoE engine port is invalid!");
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "Orvel Access Port=%d", g_OrvelPortNo);
    return 0;
}

int at_most(std::size_t count) { return words() > count ? refuse_unsupported(MORIX_CLI_UNRECOGNISED) : 0; }
int exactly(std::size_t count) { return words() != count ? refuse_unsupported(MORIX_CLI_UNRECOGNISED) : 0; }

int orvel_load_firmware() {
    if (const int refused = at_most(4); refused != 0) return refused;
    if (const int refused = require_file(); refused != 0) return refused;
    return readable_file(arg(3));
}

// The name and value pairs from A4 (an even word count), each checked and
// stored by `parse`; the first it refuses ends the command naming the pair.
int parameter_pairs(int (*parse)(const char*, const char*)) {
    if (!even_count()) return refuse_missing_input();
    return for_each_pair(4, [parse](const char* name, const char* value) {
        if (parse(name, value) == 0) return 0;
        return refuse(-1, "Invalid FCoE parameter setting (%s=%s)!", name, value);
    });
}

int orvel_log() {
    const char* kind = arg(3);
    if (same_word(kind, "--list")) {
        orvel_operation(19);
        return at_most(4);
    }
    if (same_word(kind, "--id")) {
        orvel_operation(20);
        if (const int refused = exactly(5); refused != 0) return refused;
        const std::optional<std::uint32_t> id = morix::cli::decimal_value(arg(4));
        if (!id || empty_text(arg(4))) return refuse(MORIX_CLI_UNRECOGNISED, "Invalid log id (%s)!", arg(4));
        g_OrvelLogID = static_cast<int32_t>(*id);
        return 0;
    }
    if (same_word(kind, "--panic")) {
        orvel_operation(24);
        return at_most(4);
    }
    orvel_operation(18);
    return refuse_missing_input();
}

// The statistics of one port or logical interface: the operation of the
// word found, the first one set when none was.
struct PortOperations {
    int first;
    int port0, port1, lif0, lif1;
};

int orvel_port_statistics(const PortOperations& ops) {
    orvel_operation(ops.first);
    if (const int refused = exactly(5); refused != 0) return refused;
    if (g_OrvelPortNo == 0 || g_OrvelPortNo == 1) {
        orvel_operation(g_OrvelPortNo == 0 ? ops.port0 : ops.port1);
    } else if (g_OrvelLIFNo == 0 || g_OrvelLIFNo == 1) {
        if (ops.lif0 == 0) return refuse_naming(MORIX_CLI_UNSUPPORTED_OPTION, arg(4));
        orvel_operation(g_OrvelLIFNo == 0 ? ops.lif0 : ops.lif1);
    }
    return 0;
}

int orvel_monitor() {
    const char* kind = words() >= 4 ? arg(3) : nullptr;
    if (same_word(kind, "--asic") || same_word(kind, "--cpu")) {
        orvel_operation(same_word(kind, "--asic") ? 6 : 7);
        return exactly(4);
    }
    if (same_word(kind, "--eth")) return orvel_port_statistics({7, 8, 9, 10, 11});
    if (same_word(kind, "--fc")) return orvel_port_statistics({18, 12, 13, 14, 15});
    // No logical interface has name-server statistics.
    if (same_word(kind, "--nsl")) return orvel_port_statistics({18, 16, 17, 0, 0});
    orvel_operation(18);
    return refuse_unsupported(MORIX_CLI_UNRECOGNISED);
}

// A value the memory options take: hexadecimal when it holds an "x".
std::uint32_t diagnostics_value(const char* text) {
    if (std::strchr(text, 'x') != nullptr || std::strchr(text, 'X') != nullptr) return TrimHexString(text);
    return morix::cli::decimal_value(text).value_or(0);
}

int orvel_diagnostics() {
    const char* kind = arg(3);
    const int chosen = same_word(kind, "--read") ? 21 : same_word(kind, "--write") ? 22 : same_word(kind, "--modwrite") ? 23 : 0;
    if (chosen == 0) return refuse_missing_input();
    orvel_operation(chosen);
    if (words() == 4) return 0;
    if (!even_count()) return refuse_missing_input();
    return for_each_pair(4, [](const char* name, const char* value) {
        // A value its row refuses (a size or offset out of range) is refused
        // as an unknown name is: it would reach the engine's memory calls.
        if (ParseOrvelDiagnosticsUserInputs(name, value) != 0)
            return refuse(kDiagnosticsInputRefused, "Invalid/unsupported diagnostics inputs (%s = %s)!", name, value);
        const std::uint32_t number = diagnostics_value(value);
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "*** uValue=%x", number);
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "Adding %s value=%x", name, number);
        AddUserConfig(name, static_cast<int32_t>(number));
        return 0;
    });
}

// ---- the converged adapter ----------------------------------------------------

// The files the converged adapter reads or writes: the operation and
// whether the file is read (measured first).
struct FileForm {
    const char* word;
    int operation;
    bool read;
};
constexpr FileForm kFileForms[] = {
    {"--updatecfg", 19, true},       {"--savecfg", 20, false},        {"--updatebrdcfg", 27, true},
    {"--savebrdcfg", 28, false},     {"--updateiscsipara", 29, true}, {"--verifyiscsipara", 30, false},
    {"--updateiscsifd", 31, true},   {"--verifyiscsifd", 32, false},
};

const FileForm* file_form(const char* text) {
    for (const FileForm& form : kFileForms)
        if (same_word(text, form.word)) return &form;
    return nullptr;
}

int cna_file(const FileForm& form) {
    operation(form.operation);
    if (words() > 4) return refuse_unsupported(MORIX_CLI_UNRECOGNISED);
    if (const int refused = require_file(); refused != 0) return refused;
    return form.read ? readable_file(arg(3)) : store_file_name(arg(3));
}

// Four words, a port word after them aside.
int four_words_and_port() {
    const bool port_last = words() == 5 && std::strstr(shown(arg(4)), "--port") != nullptr;
    return words() == 4 || port_last ? 0 : refuse_unsupported(MORIX_CLI_UNRECOGNISED);
}

int cna_dcb() {
    const char* kind = words() >= 4 ? arg(3) : nullptr;
    if (same_word(kind, "--info")) {
        operation(21);
        if (const int refused = four_words_and_port(); refused != 0) return refused;
        AddUserNicMpiParamConfig("PN", g_OrvelPortNo);
        return 0;
    }
    if (same_word(kind, "--set")) {
        operation(22);
        return parameter_pairs(ParseNicMpiParameterInputs);
    }
    return refuse_unsupported(MORIX_CLI_UNRECOGNISED);
}

int cna_monitor() {
    if (words() < 4 || !same_word(arg(3), "--dce")) return refuse_unsupported(MORIX_CLI_UNRECOGNISED);
    operation(23);
    if (words() == 4) return 0;
    if (!even_count()) return refuse_missing_input();
    for_each_pair(4, [](const char* name, const char* value) {
        if (ParseCNAStatisticsParameters(name, value, g_statusMsg) == 0)
            AddUserDataForCNAStatistics(name, value);
        else
            bParseErr = 1;
        return 0;
    });
    return 0;
}

int cna_tlv() {
    if (words() < 4) return refuse_unsupported(MORIX_CLI_UNRECOGNISED);
    if (same_word(arg(3), "--detail")) {
        operation(24);
    } else if (same_word(arg(3), "--raw")) {
        operation(25);
    } else {
        return refuse_naming(MORIX_CLI_UNRECOGNISED, arg(3));
    }
    return 0;
}

int cna_fcf() {
    const char* kind = words() >= 4 ? arg(3) : nullptr;
    if (same_word(kind, "--info")) {
        operation(116);
        return exactly(4);
    }
    if (same_word(kind, "--set")) {
        operation(117);
        if (!even_count()) return refuse_missing_input();
        return for_each_pair(4, [](const char* name, const char* value) {
            return ParseFCFVLANParameterInputs(name, value) == 0 ? 0 : refuse_without_text(-1);
        });
    }
    return refuse_unsupported(MORIX_CLI_UNRECOGNISED);
}

}  // namespace

namespace morix::cli::commands {

int fcoe_engine() {
    bOrvelDevice = 1;
    if (help_asked()) return 0;
    log_argument_count();
    if (words() < 2) return refuse_missing_input();
    if (const int refused = orvel_ports(); refused != 0) return refused;
    if (const int refused = adapter_strict(arg(1)); refused != 0) return refused;
    const char* option = arg(2);
    if (same_word(option, "--info")) {
        orvel_operation(0);
        return at_most(3);
    }
    if (same_word(option, "--reset")) {
        orvel_operation(3);
        return words() > 3 ? refuse_naming(MORIX_CLI_UNRECOGNISED, option) : 0;
    }
    if (same_word(option, "--loadfw")) {
        orvel_operation(4);
        return orvel_load_firmware();
    }
    if (same_word(option, "--getparam")) {
        orvel_operation(1);
        return exactly(4);
    }
    if (same_word(option, "--setparam")) {
        orvel_operation(2);
        return parameter_pairs(ParseOrvelParameterInputs);
    }
    if (same_word(option, "--log")) return orvel_log();
    if (same_word(option, "--mon")) return orvel_monitor();
    if (same_word(option, "--diag")) return orvel_diagnostics();
    return 0;
}

int converged_adapter() {
    bDervaanCmdOp = 1;
    if (help_asked()) return 0;
    log_argument_count();
    if (words() < 2) return refuse_missing_input();
    bool port_word = false;
    const int port = scan_port_words("--port", {{"--port0", 0}, {"--port1", 1}, {"--port2", 2}, {"--port3", 3}},
                                     port_word);
    g_OrvelPortNo = port == kNoPortWord ? 0 : port;
    if (const int refused = adapter_lenient(arg(1)); refused != 0) return refused;
    const char* option = arg(2);
    if (same_word(option, "--geninfo")) {
        operation(18);
        return at_most(4);
    }
    if (const FileForm* form = file_form(option); form != nullptr) return cna_file(*form);
    if (same_word(option, "--dcb")) return cna_dcb();
    if (same_word(option, "--mon")) return cna_monitor();
    if (is_word(option, "--tlv")) return cna_tlv();
    if (same_word(option, "--fcf")) return cna_fcf();
    return refuse_naming(MORIX_CLI_UNRECOGNISED, option);
}

int transceiver_edc() {
    bFirmwareOptionSFP = 1;
    if (help_asked()) return 0;
    if (words() < 2) return refuse_missing_input();
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "argumentCount=%d", static_cast<int>(words()));
    if (const int refused = adapter_lenient(arg(1)); refused != 0) return refused;
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "count=%d", static_cast<int>((words() - 2) / 2));
    const int result = for_each_pair(2, [](const char* name, const char* value) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "Param Name=%s Value=%s", name, value);
        return parseUserEdcInputs(name, value);
    });
    if (result != 0) bParseErr = 1;
    return result;
}

}  // namespace morix::cli::commands
