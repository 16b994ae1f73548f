// A command-line run: reset, the preferences of the tool log, the passes,
// and the one branch the parsed option state selects.
#include "morix/commandline.h"

#include "arguments.h"
#include "commandhandlers.h"
#include "commandline_internal.h"
#include "firstpass.h"
#include "optionsfile.h"
#include "parser_status.h"
#include "secondpass.h"
#include "toolstart_internal.h"

#include "command_hooks.h"
#include "morix/corestruc.h"
#include "morix/logmessage.h"
#include "morix/optionstate.h"
#include "morix/tuvoprefs.h"
#include "morix/versionbanner.h"
#include "morix/xml_report.h"
#include "morix_boundary.h"

#include <atomic>
#include <clocale>

namespace {

constexpr const char* kDisabled = "Option is currently disabled!";

std::atomic<FCCommandLineHandler> g_process{ProcessArg};
std::atomic<FCCommandLineHandler> g_help{ProcessHelpArg};
int g_parse_result = 0;

// The preferences that shape the tool's own logs for the run.
void apply_log_preferences() {
    const int quiet = TUVOPreferenceGetKeyValue("node.app.core.messages.disable", 0);
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "QuietModeDisable=%d", quiet);
    CoreSetQuietMode(quiet);
    const int trace = TUVOPreferenceGetKeyValue("node.app.messages.trace.enable", 0);
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "iDebugTraceEnable=%d", trace);
    if (trace != 0) {
        SetCoreEnableDebugMessage(trace);
        SetAppTraceFileName();
    }
}

// A command its feature gate refused: the refusal is no success, but menu
// mode, which no command selected, ends as it began.
int refused_by_gate(int parse_result) {
    morix::cli::show_refusal(kDisabled);
    if (parse_result != 0 || bMenu != 0) return parse_result;
    return MORIX_CLI_REFUSED_BY_GATE;
}

int dispatch(int argc, char** argv, int parse_result) {
    if (bHelp != 0) {
        if (bXmlOutPut == 0) g_help.load()();
        return 0;
    }
    if (bGetAppVersion != 0) {
        if (bXmlOutPut != 0)
            XML_EmitAppBuildInfo(1);
        else
            DisplayVersion();
        return 0;
    }
    if (bParseErr != 0) return g_process.load()();
    if (bOptionEnable != 0) {
        morix::cli::CmdInit(argc, argv);
        return g_process.load()();
    }
    return refused_by_gate(parse_result);
}

}  // namespace

namespace morix::cli {

int ParseArg(int argc, char** argv) {
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "ParseArg: enter...");
    if (argc <= 1 || argv == nullptr || same_word(argv[1], "int")) {
        bMenu = 1;
        return 0;
    }
    int result = FirstPassParseArg(argc, argv, false);
    // The arguments are copied: a secret given inline leaves the vector
    // that process listings show.
    commands::wipe_secret_arguments(argc, argv);
    if (result == 0) {
        // The file's tokens take the place of the command line's arguments;
        // its switches add to the command line's.
        if (bCmdFile != 0 && bParseErr == 0) {
            CleanUpArgumentList();
            result = ParseArgumentsFromFile();
        }
        if (bParseErr == 0 && argumentCount > 0) result = SecondPassParseArg();
    }
    CleanUpArgumentList();
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "ParseArg: exit %d", result);
    return result;
}

}  // namespace morix::cli

extern "C" {

void SetFCCommandLineDispatch(FCCommandLineHandler process, FCCommandLineHandler help) {
    g_process.store(process != nullptr ? process : ProcessArg);
    g_help.store(help != nullptr ? help : ProcessHelpArg);
}

int RunFCCommandLine(int32_t argc, char** argv) {
    return morix::at_c_boundary<morix::ToolIntOutcomes>([&]() -> int {
        std::setlocale(LC_ALL, "");
        InitializeParameters();
        apply_log_preferences();
        g_parse_result = morix::cli::ParseArg(argc, argv);
        const int result = dispatch(argc, argv, g_parse_result);
        TUVOUnInitializeLogFile();
        return result;
    });
}

int GetFCCommandLineParseResult(void) { return g_parse_result; }

}  // extern "C"
