/*
 * Matches each argument against one table of switches and runs the matching row's effect, or
 * appends the argument to the shared argument list. FirstPassParseArg resets the list's count and
 * hands the vector to FirstPass, whose run() moves through it from index 1. Effects get the walk
 * as a parameter and leave their results in the program's global flags. An effect that uses up the
 * following word empties it, and the walk skips empty words. A refusal is recorded without ending
 * the walk, so a later one replaces its code; a failed append does end it. Help, XML and system
 * log output exclude each other through flags set earlier in the walk, so their order matters.
 */
#include "firstpass.h"

#include "arguments.h"
#include "parser_status.h"

#include "morix/bootdeviceselection.h"
#include "morix/logmessage.h"
#include "morix/optionstate.h"
#include "morix/sdmdevice.h"
#include "morix/xml_report.h"

#include <cstring>
#include <span>
#include <string_view>

namespace {

using morix::cli::same_word;

constexpr const char* kMissingInput = "Option requires additional input(s)!";
constexpr const char* kNoXmlHelp = "Online help is not available with XML output!";
constexpr const char* kSystemLogFile = "/var/adm/messages";
constexpr const char* kOpenMode = "a+";
// The longest output file name the tool log keeps.
constexpr std::size_t kLongestOutputName = MORIX_TOOL_FILE_NAME_SIZE - 1;
constexpr uint8_t kYrmOemType = 3;

// The walk over one argument vector.
class FirstPass {
public:
    FirstPass(std::span<char*> args, bool from_file) : args_(args), from_file_(from_file) {}

    int run();

    // What the switches act on.
    bool from_file() const { return from_file_; }
    // The argument after the current one, or null.
    char* next() const { return at_ + 1 < args_.size() ? args_[at_ + 1] : nullptr; }
    bool next_is_help() const { return same_word(next(), "-h") || same_word(next(), "/h"); }
    // Writes into the caller's own string, so the argument vector has to point at writable memory.
    // The empty string left behind is what run() passes over, and the slot count stays as it was.
    void empty_current() { args_[at_][0] = '\0'; }
    void empty_next() {
        if (char* text = next(); text != nullptr) text[0] = '\0';
    }
    // A refusal: the text (none keeps the last one), the status, bParseErr.
    void fail(int code, const char* text = nullptr) {
        // Sent through "%s" so that a percent sign in the text is not read as a conversion.
        if (text != nullptr) morix::cli::set_status("%s", text);
        status_ = code;
        bParseErr = 1;
    }
    // The format must hold exactly one "%s", for the name. The code is then recorded without a
    // text, which keeps the message just set.
    void fail_with_name(int code, const char* format, const char* name) {
        morix::cli::set_status(format, name);
        fail(code);
    }

private:
    bool copy(const char* text);

    std::span<char*> args_;
    bool from_file_;
    std::size_t at_ = 0;
    int status_ = 0;
};

// ---- the switches' effects --------------------------------------------------

struct Switch;
using Effect = void (*)(FirstPass& pass, const Switch& row);

// One row of the switch table. The effect gets its own row, so one function can serve several
// words; a row that uses set_flag must give a flag, because it is written through without a null
// check.
struct Switch {
    const char* word;  // its "/" form replaces the leading dash or dashes
    Effect effect;
    int32_t* flag = nullptr;  // set to 1 by set_flag
    uint32_t value = 0;       // the model type or boot mode of the row
};

void help(FirstPass& pass, const Switch&) {
    bHelp = 1;
    // Catches "-x -h"; the opposite order, "-h -x", is caught in xml_output by its test of bHelp.
    if (bXmlOutPut != 0) {
        pass.fail(MORIX_CLI_REFUSED_BY_GATE, kNoXmlHelp);
        // The refusal is then printed plainly.
        bXmlOutPut = 0;
        bXmlOutPut2 = 0;
    } else if (bSysLog != 0) {
        pass.fail(MORIX_CLI_REFUSED_BY_GATE);
    }
}

void silent(FirstPass& pass, const Switch&) {
    bSilent = 1;
    if (pass.next_is_help()) bHelp = 1;
}

// Neither "-f" nor its file name is emptied: the name is copied in its own
// turn and dropped when the file is read.
void options_file(FirstPass& pass, const Switch&) {
    if (pass.from_file()) {
        pass.fail(MORIX_CLI_MISSING_INPUT, "Unsupported command line option!");
        return;
    }
    bCmdFile = 1;
    const char* name = pass.next();
    if (name == nullptr) {
        pass.fail(MORIX_CLI_MISSING_INPUT, kMissingInput);
    } else if (pass.next_is_help()) {
        // Asking for help here marks a parse error but records no status code, so run() can still
        // return 0 while bParseErr is 1.
        bHelp = 1;
        bParseErr = 1;
    } else if (std::strlen(name) > CLI_FILE_NAME_MAX) {
        // Cut, it would name another file.
        pass.fail_with_name(MORIX_CLI_FILE_NOT_OPENED, "Unable to open file '%s' for reading!", name);
    } else {
        // The copy below leaves out the terminator, so the zeros written here end the name and
        // also clear the tail of a longer earlier one.
        std::memset(FileName, 0, sizeof FileName);
        std::memcpy(FileName, name, std::strlen(name));
    }
}

void open_output(FirstPass& pass, const char* name) {
    // The name has to be set first, since the opening call is given the mode alone. Its nonzero
    // result becomes the status unchanged.
    SetLogFileName(name);
    if (const int opened = TUVOInitializeLogFile(kOpenMode); opened != 0)
        pass.fail_with_name(opened, "Unable to open file '%s' for writing!", name);
}

void output_file(FirstPass& pass, const Switch&) {
    const char* name = pass.next();
    pass.empty_current();
    if (name == nullptr) {
        pass.fail(MORIX_CLI_MISSING_INPUT, kMissingInput);
        return;
    }
    if (same_word(name, "system")) {
        // XML is refused only if its switch was already met. Otherwise bSysLog is set, which makes
        // a help switch later in the line be refused.
        if (bXmlOutPut != 0) {
            pass.fail(MORIX_CLI_REFUSED_BY_GATE, "Error: Cannot generate xml output format to the system log file");
        } else {
            open_output(pass, kSystemLogFile);
            bSysLog = 1;
        }
    } else if (pass.next_is_help()) {
        pass.fail(MORIX_CLI_REFUSED_BY_GATE, "Error: This option must be combined with other command!");
    } else if (std::strlen(name) > kLongestOutputName) {
        // Cut, it would name another file: nothing is opened.
        pass.fail_with_name(MORIX_CLI_FILE_NOT_OPENED, "Unable to open file '%s' for writing!", name);
    } else {
        open_output(pass, name);
    }
    // Reached on refusals too, so the word after "-o" is neither examined as a switch nor copied
    // as an argument. It comes last because `name` points into that same word.
    pass.empty_next();
}

void xml_output(FirstPass& pass, const Switch& row) {
    bXmlOutPut = 1;
    // The "-x" row carries 0 and the "-x2" row 1, so "-x2" sets both XML flags.
    if (row.value != 0) bXmlOutPut2 = 1;
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "FirstPassParseArg: Output in XML format");
    if (bHelp != 0) pass.fail(MORIX_CLI_REFUSED_BY_GATE, kNoXmlHelp);
}

void no_effect(FirstPass&, const Switch&) {}

// "-pr" takes "fc" after it; anything else is examined in its own turn.
void protocol(FirstPass& pass, const Switch&) {
    if (same_word(pass.next(), "fc")) pass.empty_next();
}

void set_flag(FirstPass&, const Switch& row) { *row.flag = 1; }
void yrm_oem(FirstPass&, const Switch&) { uOEMType = kYrmOemType; }
// Each such switch overwrites the last one: "--fcalpha --fcbeta" leaves 5.
void model_type(FirstPass&, const Switch& row) { g_AdapterFamilyType = row.value; }
void force(FirstPass&, const Switch&) { g_ForceUpdate = 1; }
void fast(FirstPass&, const Switch&) { CoreSetTargestLUNDiscoveryOption(0); }
void boot_mode(FirstPass&, const Switch& row) { SetBfsConfigMode(row.value); }

// In the order they are tried.
const Switch kSwitches[] = {
    {"-h", help},
    {"-?", help},
    {"-s", silent},
    {"-f", options_file},
    {"-o", output_file},
    {"-x", xml_output},
    {"-x2", xml_output, nullptr, 1},
    {"-fc", no_effect},
    {"-pr", protocol},
    {"-wna", set_flag, &bEnableWenna},
    {"-k4x", set_flag, &bEnableK4X},
    {"-gav", set_flag, &bEnableGav},
    {"-drs", set_flag, &bEnableDrusa},
    {"-plk", set_flag, &bEnablePelko},
    {"-vint", set_flag, &bEnableVint},
    {"-yrm", yrm_oem},
    {"--ports", set_flag, &bAllPorts},
    {"--fcalpha", model_type, nullptr, 4},
    {"--fcbeta", model_type, nullptr, 5},
    {"--cnaalpha", model_type, nullptr, 1},
    {"--cnabeta", model_type, nullptr, 2},
    {"--cnagamma", model_type, nullptr, 3},
    {"--fcgamma", model_type, nullptr, 3},
    {"--fcdelta", model_type, nullptr, 8},
    {"--fcepsilon", model_type, nullptr, 7},
    {"--fczeta", model_type, nullptr, 9},
    {"--force", force},
    {"--fast", fast},
    {"--uefi", boot_mode, nullptr, BFS_MODE_UEFI},
    {"--nvme", boot_mode, nullptr, BFS_MODE_NVME},
    {"--bios", boot_mode, nullptr, BFS_MODE_BIOS},
};

// The slash replaces all leading dashes: for "--ports" the first other character is at 2, so
// "/ports" matches and "/-ports" does not. Reading the first character needs a non-null argument,
// which run() has checked.
bool names_switch(const char* argument, const Switch& row) {
    if (same_word(argument, row.word)) return true;
    if (argument[0] != '/') return false;
    const std::string_view word(row.word);
    return same_word(argument + 1, row.word + word.find_first_not_of('-'));
}

const Switch* switch_of(const char* argument) {
    for (const Switch& row : kSwitches)
        if (names_switch(argument, row)) return &row;
    return nullptr;
}

// Every switch empties itself but "-f", which stays with its file name.
bool keeps_itself(const Switch& row) { return row.effect == options_file; }

int FirstPass::run() {
    // Index 0 is skipped, so a vector of no or one entry leaves the status at 0. Effects do not
    // move the index; they consume a word by emptying it.
    for (at_ = 1; at_ < args_.size(); ++at_) {
        char* argument = args_[at_];
        if (argument == nullptr || argument[0] == '\0') continue;
        if (const Switch* row = switch_of(argument)) {
            row->effect(*this, *row);
            if (!keeps_itself(*row)) empty_current();
        } else if (!copy(argument)) {
            break;
        }
    }
    return status_;
}

bool FirstPass::copy(const char* text) {
    // False tells run() to stop, so no argument after the one that failed to be added is examined,
    // switches included.
    switch (morix::cli::append_argument(text)) {
    case morix::cli::Append::added: return true;
    case morix::cli::Append::no_memory: fail(MORIX_TOOL_OUT_OF_MEMORY, "Unable to allocate memory!"); return false;
    case morix::cli::Append::full:
        fail(MORIX_CLI_UNSUPPORTED_OPTION, "Maximum number of command line options exceeded!");
        return false;
    }
    return false;
}

}  // namespace

namespace morix::cli {

int FirstPassParseArg(int argc, char** argv, bool fromFile) {
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "FirstPassParseArg: Enter...");
    // Restarts the argument list, so a second call replaces the arguments of the first. The switch
    // flags are not reset here and carry over between calls.
    argumentCount = 0;
    bOptionEnable = 1;
    // A null vector or a negative count becomes an empty walk; converted directly, a negative
    // count would turn into a huge size.
    const std::size_t count = argv == nullptr || argc < 0 ? 0 : static_cast<std::size_t>(argc);
    const int status = FirstPass(std::span<char*>(argv, count), fromFile).run();
    show_status_if_refused();
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "FirstPassParseArg: Exit %d", status);
    return status;
}

}  // namespace morix::cli
