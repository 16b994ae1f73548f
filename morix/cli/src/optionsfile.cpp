/*
 * Reads command line options from the file named in FileName and passes them to the first parsing
 * pass as if they had been typed. ParseArgumentsFromFile opens the file, read_tokens splits it at
 * blanks, and a TokenTable owns the copies until parsing returns. Each refusal prints its text,
 * sets bParseErr and returns a status, which ends the reading at once.
 */
#include "optionsfile.h"

#include "arguments.h"
#include "firstpass.h"

#include "morix/coreutil.h"
#include "morix/logmessage.h"
#include "morix/optionstate.h"
#include "morix/print.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace {

constexpr int kMostBytesRead = morix::cli::kLargestOptionsFile + 1;  // the end of the file counts
constexpr unsigned char kFiller = 0xFF;

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// The tokens in a table like an argument vector: slot 0 stays empty, in
// the place of the program name.
class TokenTable {
public:
    TokenTable() = default;
    TokenTable(const TokenTable&) = delete;
    TokenTable& operator=(const TokenTable&) = delete;
    ~TokenTable() {
        // Slot 0 and the unused slots are null and are skipped.
        for (char* token : slots_)
            if (token != nullptr) CoreFree(token);
    }

    // 0, or the refusal's status.
    int add(const std::string& token) {
        // The extra byte is the terminator; only the characters are copied, so it relies on the
        // block being zeroed.
        auto* copy = static_cast<char*>(CoreZMalloc(token.size() + 1));
        if (copy == nullptr) return refuse("Unable to allocate memory!", MORIX_TOOL_OUT_OF_MEMORY);
        std::memcpy(copy, token.data(), token.size());
        slots_[count_++] = copy;
        // Tested after the slot is filled, so the destructor also frees the refused token.
        // Accepted tables keep a null slot after the last token, as an argument vector has.
        if (count_ == slots_.size())
            return refuse("Maximum number of command line options exceeded!", MORIX_CLI_UNSUPPORTED_OPTION);
        return 0;
    }
    int count() const { return static_cast<int>(count_); }
    char** vector() { return slots_.data(); }

    static int refuse(const char* text, int status) {
        zefxPrint("%s\n", text);
        bParseErr = 1;
        return status;
    }

private:
    std::array<char*, morix::cli::kArgumentSlots> slots_{};
    std::size_t count_ = 1;
};

// EOF counts as a blank so that a last token without a newline is still added. It is negative, so
// it differs from the filler byte 0xFF, which fgetc returns as 255.
bool is_blank(int c) { return c == EOF || c == ' ' || c == '\n' || c == '\r' || c == kFiller; }

// Reads the tokens: 0, or the refusal's status.
int read_tokens(std::FILE* file, TokenTable& tokens) {
    std::string token;
    // Counts reads, the one that finds the end included: a file of exactly kLargestOptionsFile
    // bytes passes, one byte more is refused.
    for (int read = 1;; ++read) {
        const int c = std::fgetc(file);
        if (read > kMostBytesRead) return TokenTable::refuse("Maximum file size exceeded!", MORIX_CLI_TOO_LONG);
        if (!is_blank(c)) {
            // A token of exactly kLongestToken characters is accepted; the next character is
            // refused.
            if (token.size() == static_cast<std::size_t>(morix::cli::kLongestToken))
                return TokenTable::refuse("Command line options exceeded maximum length limit!", MORIX_CLI_TOO_LONG);
            token.push_back(static_cast<char>(c));
            continue;
        }
        if (!token.empty()) {
            if (const int status = tokens.add(token); status != 0) return status;
            token.clear();
        }
        if (c == EOF) return 0;
    }
}

}  // namespace

namespace morix::cli {

int ParseArgumentsFromFile() {
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(FileName, "r"));
    if (!file) {
        zefxPrint("Unable to open file '%s' for reading!\n", FileName);
        bParseErr = 1;
        return MORIX_CLI_FILE_NOT_OPENED;
    }
    TokenTable tokens;
    if (const int status = read_tokens(file.get(), tokens); status != 0) return status;
    // Closes the file before parsing, so it is not held open while the options are handled.
    file.reset();
    return FirstPassParseArg(tokens.count(), tokens.vector(), true);
}

}  // namespace morix::cli
