/*
 * Reads words from the argument list, compares them with keywords, resolves the adapter argument
 * and leaves file names, gate results and the operation number in shared variables. Both ways of
 * storing a file name end in store_whole, which checks the length before it touches FileName. Two
 * flags record how a command ended; they keep their values until reset_status_print runs, so
 * without that call the next command would inherit them.
 */
#include "commandgrammar.h"

#include "arguments.h"
#include "parser_status.h"

#include "morix/bitutils.h"
#include "morix/identifiers.h"
#include "morix/morix_status.h"
#include "morix/optionstate.h"
#include "morix/sdmdevice.h"
#include "morix/tuvoprefs.h"

#include <cstring>
#include <string>
#include <string_view>

namespace morix::cli::grammar {

namespace {

// Eight bytes written as two hexadecimal digits each make 16 characters; seven separators between
// them make 23.
constexpr std::size_t kWwpnTextLength = 16;
constexpr std::size_t kSeparatedWwpnTextLength = 23;

}  // namespace

const char* arg(std::size_t index) { return index < argumentCount ? argumentList[index] : nullptr; }

char* mutable_arg(std::size_t index) { return index < argumentCount ? argumentList[index] : nullptr; }

std::size_t words() { return argumentCount; }

bool is_word(const char* text, const char* dash_word) {
    if (same_word(text, dash_word)) return true;
    if (text == nullptr || text[0] != '/') return false;
    // Skipping all leading dashes lets "/tlv" match the keyword "--tlv".
    const char* bare = dash_word;
    while (*bare == '-') ++bare;
    return same_word(text + 1, bare);
}

bool is_kind(const char* text, const char* keyword) {
    if (same_word(text, keyword)) return true;
    if (text == nullptr) return false;
    if (text[0] == '/') return same_word(text + 1, keyword);
    // The second character is read only when the first is a dash, so short text is not read past
    // its end. A single dash is not accepted.
    return text[0] == '-' && text[1] == '-' && same_word(text + 2, keyword);
}

int adapter_lenient(const char* text) { return ParseHBAId(text); }

int adapter_strict(const char* text) {
    const std::size_t length = text == nullptr ? 0 : std::strlen(text);
    // Length alone decides here, so any text of 16 or 23 characters is read as a port name, even
    // if it is all digits. Null counts as length 0 and goes on to the later tests.
    if (length == kWwpnTextLength || length == kSeparatedWwpnTextLength) return RetrieveAdapterWWN(text);
    if (same_word(text, "all")) return refuse_all_adapters();
    return RetrieveAdapterNumber(text);
}

namespace {

// The refusal shows the argument as typed, which can differ from the name to be stored.
int store_whole(std::string_view name, const char* argument) {
    if (name.size() > CLI_FILE_NAME_MAX) return refuse_naming(MORIX_CLI_UNSUPPORTED_OPTION, argument);
    // Clearing the buffer removes the tail of a longer earlier name; the copy below adds no
    // terminator.
    std::memset(FileName, 0, sizeof FileName);
    std::memcpy(FileName, name.data(), name.size());
    return 0;
}

}  // namespace

int store_file_name(const char* text) { return store_whole(shown(text), text); }

int store_save_file_name(const char* text) {
    std::string name(shown(text));
    // Only the last dot counts: "a.b.bin" becomes "a.b.dat", and "cfg" becomes "cfg.dat".
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot + 1 == name.size())
        name += ".dat";
    else
        name.replace(dot + 1, std::string::npos, "dat");
    return store_whole(name, text);
}

int check_image_file(const char* file) {
    uint32_t size = 0;
    const int sized = getFileSize(file, &size);
    if (sized == 1) return refuse(1, "Unable to open boot/multi-boot image file (%s)!", shown(file));
    if (sized == 13) return refuse(13, "Selected file (%s) appears to be corrupted!", shown(file));
    return 0;
}

bool gate_open(const char* key) {
    bOptionEnable = TUVOPreferenceGetKeyValue(key, 0) != 0 ? 1 : 0;
    return bOptionEnable != 0;
}

// Unlike gate_open, this leaves bOptionEnable alone, so it can be asked without disturbing the
// command's gate.
bool key_enabled(const char* key) { return TUVOPreferenceGetKeyValue(key, 0) != 0; }

void discovery_on() { CoreSetTargestLUNDiscoveryOption(1); }

void operation(int value) { g_CmdOperation = value; }

bool any_word(const char* text, std::initializer_list<const char*> words) {
    for (const char* word : words)
        if (same_word(text, word)) return true;
    return false;
}

}  // namespace morix::cli::grammar

namespace morix::cli::grammar {

namespace {
bool g_status_printed = true;
bool g_refusal_waived = false;
}

// The result passes through unchanged, so a command can return this call directly.
int end_directly(int result) {
    g_status_printed = false;
    return result;
}
bool status_printed() { return g_status_printed; }
void reset_status_print() {
    g_status_printed = true;
    g_refusal_waived = false;
}
int end_without_refusal(int result) {
    g_refusal_waived = true;
    return result;
}
bool refusal_waived() { return g_refusal_waived; }

}  // namespace morix::cli::grammar
