#include "trelwin.h"

#include "exit_status.h"
#include "help.h"

#include <morix/commandline.h>
#include <morix/logmessage.h>
#include <morix/morix_status.h>
#include <morix/optionstate.h>
#include <morix/print.h>
#include <morix/tuvoprefs.h>
#include <morix/xml_report.h>

#include <cstdio>

namespace trelwin {

namespace {

std::span<const CommandRow> g_commands;

// The engine's console text: into the output file when one is open.
void console(int /*sink*/, const char* text) {
    std::FILE* out = g_fp != nullptr ? g_fp : stdout;
    std::fputs(text, out);
}

}  // namespace

int process_command() {
    if (bParseErr != 0) {
        // A refused command is followed by its usage screen (not inside an
        // XML document).
        if (bXmlOutPut == 0) show_command_screen();
        const int parsed = GetFCCommandLineParseResult();
        return parsed != 0 ? parsed : MORIX_CLI_UNSUPPORTED_OPTION;
    }
    for (const CommandRow& row : g_commands)
        if (*row.flag != 0 && row.operation == g_CmdOperation) return row.run();
    return unserved_command();
}

int run(int argc, char** argv, std::span<const CommandRow> commands) {
    g_commands = commands;
    SetTUVOPath(nullptr, nullptr);
    zefxSetCaptureHook(console);
    SetFCCommandLineDispatch(process_command, show_help);
    const int result = RunFCCommandLine(argc, argv);
    std::fflush(stdout);
    return exit_status(result);
}

}  // namespace trelwin
