// The command line's parse on any arguments and options file: the reset,
// the passes (ParseArg, the second pass with every command's grammar) and
// the program's exit status, never the tool core's start. The input is split at its first two NUL bytes in a row:
// before them the arguments (separated by single NUL bytes, at most 300),
// after them an options file, which the harness names with "-f". A value
// after "-f" or "/f" names the harness's options file too, and one after
// "-o" or "/o" (other than "system", "-h" and "/h") a file in the harness's
// folder, so that no input reaches a file of its own choosing.
#include "arguments.h"
#include "commandline_internal.h"
#include "parser_status.h"

#include "exit_status.h"

#include "brenik/paths.h"
#include "morix/bootdevicelist.h"
#include "morix/coreutil.h"
#include "morix/diagelsecho.h"
#include "morix/diagnostics.h"
#include "morix/diagoptions.h"
#include "morix/edcoptions.h"
#include "morix/edifrequests.h"
#include "morix/lunnames.h"
#include "morix/qos.h"
#include "morix/selectiveluns.h"
#include "morix/targetbeacon.h"
#include "morix/targetitems.h"
#include "morix/vportqosrequests.h"
#include "morix/vsan.h"
#include "morix/logmessage.h"
#include "morix/optionromfile.h"
#include "morix/optionstate.h"
#include "morix/utils.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::size_t kMostArguments = 300;
constexpr std::string_view kFileMark("\0\0", 2);
// A host path (the tool log maps it under BRENIK_ROOT).
constexpr const char* kOutputFile = "/tmp/fuzz_morix_cli_args.out";

const std::string& options_path() {
    static const std::string path = brenik::paths::resolve("/tmp/fuzz_morix_cli_args.options");
    return path;
}
const std::string& output_path() {
    static const std::string path = brenik::paths::resolve(kOutputFile);
    return path;
}

// At exit: both paths were made before the handler was registered, so they
// outlive it.
void remove_files() {
    ::unlink(options_path().c_str());
    ::unlink(output_path().c_str());
}

bool is(const std::string& text, const char* dash, const char* slash) {
    return striscmp(text.c_str(), dash) == 0 || striscmp(text.c_str(), slash) == 0;
}

// The file names the input gives are the harness's own.
void redirect_file_names(std::vector<std::string>& args) {
    for (std::size_t i = 1; i + 1 < args.size(); ++i) {
        std::string& next = args[i + 1];
        // A name too long to be kept is refused before anything is opened.
        if (is(args[i], "-f", "/f") && !is(next, "-h", "/h") && next.size() <= CLI_FILE_NAME_MAX) {
            next = options_path();
        } else if (is(args[i], "-o", "/o") && !is(next, "-h", "/h") && striscmp(next.c_str(), "system") != 0 &&
                   next.size() < MORIX_TOOL_FILE_NAME_SIZE) {
            next = kOutputFile;
        }
    }
}

// The binding requests of the command line, which the engine moves into
// its binding list.
void free_binding_requests() {
    while (g_cmdtargetitemlist != nullptr) {
        TargetItem* item = g_cmdtargetitemlist;
        g_cmdtargetitemlist = item->Next;
        CoreFree(item);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    (void)options_path();
    (void)output_path();
    std::atexit(remove_files);
    // A secret read from standard input finds it empty.
    if (std::freopen("/dev/null", "r", stdin) == nullptr) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t mark = input.find(kFileMark);
    const std::string_view arguments = input.substr(0, mark);

    std::vector<std::string> args{"trelwin"};
    for (std::size_t at = 0; !arguments.empty() && at <= arguments.size() && args.size() <= kMostArguments;) {
        const std::size_t end = std::min(arguments.find('\0', at), arguments.size());
        args.emplace_back(arguments.substr(at, end - at));
        at = end + 1;
    }
    if (mark != std::string_view::npos) {
        std::FILE* file = std::fopen(options_path().c_str(), "wb");
        if (file == nullptr) return 0;
        const std::string_view content = input.substr(mark + kFileMark.size());
        std::fwrite(content.data(), 1, content.size(), file);
        std::fclose(file);
        args.emplace_back("-f");
        args.emplace_back(options_path());
    }
    redirect_file_names(args);

    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);

    InitializeParameters();
    const int result = morix::cli::ParseArg(static_cast<int>(args.size()), argv.data());
    TUVOUnInitializeLogFile();
    // What the commands recorded for the engine, freed as the engine would.
    freeUserOptionROMReq();
    FreeSDMBootDeviceList();
    FreeUserEdcInputs();
    DeleteEConfigParametersList();
    FreeTargetItemList();
    free_binding_requests();
    FreeLunItemList();
    FreeUdevTargetLunItemList();
    FreeBeaconTargetList();
    FreeParsingvPortList();
    FreeParsingvSANList();
    FreeQoSLunList();
    DeleteAllDeviceFromDisableDiagList();
    FreeDiagnosticsElsEchoPingList();
    FreeBBCRUserSettingsData();
    FreeLCBUserSettingsData();
    if (morix::cli::argumentCount != 0 || morix::cli::argumentList[0] != nullptr) __builtin_trap();
    if (std::memchr(morix::cli::g_statusMsg, '\0', sizeof morix::cli::g_statusMsg) == nullptr) __builtin_trap();
    if (std::memchr(FileName, '\0', sizeof FileName) == nullptr) __builtin_trap();
    const int status = trelwin::exit_status(result);
    if (status < 0 || status > trelwin::kOtherResult) __builtin_trap();
    // A refusal is marked (or its feature gate closed); a clean parse has no
    // refusal status.
    if (result != 0 && bParseErr == 0 && bOptionEnable != 0) __builtin_trap();
    return 0;
}
