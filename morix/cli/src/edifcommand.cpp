// The "-ec" command: an EDif configuration request (command, optional
// section, parameter and value) checked and appended to the request list.
// A shared secret given as "-" is read from standard input, so that it
// never stands in the process's argument vector.
#include "commandgrammar.h"
#include "commandhandlers.h"
#include "osd_internal.h"
#include "parser_status.h"

#include "morix/edifrequests.h"
#include "morix/morix_status.h"
#include "morix/optionstate.h"
#include "morix/print.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

using namespace morix::cli::grammar;
using morix::cli::refuse;

constexpr const char* kInvalidLine = "Invalid command line input!";
constexpr const char* kSecretPrompt = "Shared secret: ";
// A secret of this length or more would be stored cut.
constexpr std::size_t kLongestSecret = ECONFIG_TEXT_SIZE - 1;

bool is_secret_option(const char* text) { return is_word(text, "-secretkey"); }

// A text whose bytes are wiped when it goes.
class Secret {
public:
    Secret() = default;
    Secret(const Secret&) = delete;
    Secret& operator=(const Secret&) = delete;
    ~Secret() { wipe(); }
    std::string& text() { return text_; }
    void wipe() { std::fill(text_.begin(), text_.end(), '\0'); text_.clear(); }

private:
    std::string text_;
};

// One line of standard input without its line end; a line too long to
// store is read to its end and kept nowhere.
bool read_secret_line(Secret& secret) {
    bool too_long = false;
    for (int c; (c = std::getchar()) != EOF && c != '\n';) {
        if (secret.text().size() > kLongestSecret) {
            too_long = true;
            continue;
        }
        secret.text().push_back(static_cast<char>(c));
    }
    if (!secret.text().empty() && secret.text().back() == '\r') secret.text().pop_back();
    if (too_long || secret.text().size() > kLongestSecret) secret.wipe();
    return !too_long;
}

bool read_secret_from_terminal(Secret& secret) {
    zefxPrint("%s", kSecretPrompt);
    // One position more than a stored secret takes: a longer entry shows.
    morix::osd::MaskedLine line = morix::osd::read_masked_line(kLongestSecret + 2);
    zefxPrint("\n");
    secret.text().swap(line.text);
    std::fill(line.text.begin(), line.text.end(), '\0');
    if (secret.text().size() <= kLongestSecret) return true;
    secret.wipe();
    return false;
}

// The secret of standard input: 0, or 225 for an empty or overlong one.
int read_secret(Secret& secret) {
    const bool kept = ::isatty(STDIN_FILENO) != 0 ? read_secret_from_terminal(secret) : read_secret_line(secret);
    if (!kept || secret.text().empty()) return refuse(ECONFIG_INVALID_INPUT, "%s", kInvalidLine);
    return 0;
}

int parse_and_add(const char* command, const char* section, const char* name, const char* value, bool sectioned) {
    char* message = morix::cli::g_statusMsg;
    const int parsed = sectioned ? ParseEConfigParametersEx(command, section, name, value, message)
                                 : ParseEConfigParameters(command, name, value, message);
    if (parsed != 0) return parsed;
    const int added = sectioned ? AddEConfigParametersListEx(command, section, name, value)
                                : AddEConfigParametersList(command, name, value);
    // A request the list did not take is no request: its refusal shows.
    return added != 0 ? refuse(added, "%s", kInvalidLine) : 0;
}

}  // namespace

namespace morix::cli::commands {

int edif_request() {
    bEConf = 1;
    if (help_asked()) return 0;
    if (words() != 4 && words() != 5) return refuse_missing_input();
    const bool sectioned = words() == 5;
    const char* section = sectioned ? arg(2) : nullptr;
    const char* name = arg(words() - 2);
    const char* value = arg(words() - 1);
    Secret secret;
    if (is_secret_option(name) && std::strcmp(value, "-") == 0) {
        if (const int refused = read_secret(secret); refused != 0) return refused;
        value = secret.text().c_str();
    }
    return parse_and_add(arg(1), section, name, value, sectioned);
}

void wipe_secret_arguments(int argc, char** argv) {
    if (argv == nullptr) return;
    for (int i = 1; i + 1 < argc; ++i) {
        if (argv[i] == nullptr || !is_secret_option(argv[i]) || argv[i + 1] == nullptr) continue;
        char* value = argv[i + 1];
        if (std::strcmp(value, "-") != 0) std::memset(value, '*', std::strlen(value));
    }
}

}  // namespace morix::cli::commands
