// The EDC options record the command line fills; the EDC operations read it
// through GetUserEdcInputs.
#include "morix/edcoptions.h"

#include "parser_status.h"

#include "morix/bitutils.h"
#include "morix/coreutil.h"
#include "morix/logmessage.h"
#include "morix/morix_status.h"
#include "morix/optionstate.h"
#include "morix/sfpupd.h"
#include "morix/utils.h"
#include "morix_boundary.h"

#include <cstring>
#include <string>

namespace {

using morix::cli::refuse;
using morix::cli::refuse_unrecognised;
using morix::cli::same_word;

constexpr std::size_t kAddressDigits = 8;
// One byte of the field is kept for the terminating zero.
constexpr std::size_t kLongestPath = EDC_OPTIONS_FILE_NAME_SIZE - 1;

// Only the first 8 characters are looked at, and each "x" or "X" is dropped before the hex
// conversion, so "0xA0" is converted as "0A0". The result must equal one of the two device
// addresses; a refused one leaves the default that parse_pair has just set.
int device_address(EdcOptions& options, const char* value) {
    std::string digits(value, strnlen(value, kAddressDigits));
    std::erase_if(digits, [](char c) { return c == 'x' || c == 'X'; });
    const int64_t address = HexToLong(digits.c_str());
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "parseUserEdcInputs: uValue=0x%x", static_cast<unsigned>(address));
    if (address != EDC_DEVICE_ADDRESS_A0 && address != EDC_DEVICE_ADDRESS_A2)
        return refuse(-1, "%s", "Device Address must be 0xA0 or 0xA2!");
    options.DeviceAddress = static_cast<uint16_t>(address);
    return 0;
}

// A path the record keeps whole: a longer one would name another file.
int store_path(EdcOptions& options, const char* path) {
    const std::size_t length = std::strlen(path);
    if (length > kLongestPath) return morix::cli::refuse_naming(MORIX_CLI_UNSUPPORTED_OPTION, path);
    // Clearing the whole field gives the copied path its terminator and removes the tail of a
    // longer earlier path.
    std::memset(options.FileName, 0, sizeof options.FileName);
    std::memcpy(options.FileName, path, length);
    return 0;
}

// The checks go from the path's length to the file's size and then its contents. Name and
// operation are stored last, so a refused file is not recorded as the one to load; FileSize,
// though, is already set when the firmware check refuses.
int load(EdcOptions& options, const char* path) {
    if (std::strlen(path) > kLongestPath)
        return morix::cli::refuse_naming(MORIX_CLI_UNSUPPORTED_OPTION, path);
    uint32_t size = 0;
    const int sized = getFileSize(path, &size);
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "parseUserEdcInputs: file size=%d", static_cast<int>(size));
    if (sized == 1) return refuse(sized, "Unable to open file '%s' for reading!", path);
    if (sized == 13) return refuse(sized, "Selected file (%s) appears to be corrupted!", path);
    // These failures get no text here, but the flag still marks the command line as refused.
    if (sized != 0) {
        bParseErr = 1;
        return sized;
    }
    options.FileSize = size;
    if (checkVitessEdcHexFile(path) == MORIX_EDC_WRONG_FIRMWARE_FILE)
        return refuse(MORIX_EDC_WRONG_FIRMWARE_FILE, "%s", "Incorrect file, please use non-BAV edc firmware file!");
    if (const int refused = store_path(options, path); refused != 0) return refused;
    options.Operation = EDC_OPERATION_LOAD;
    return 0;
}

int info(EdcOptions& options, const char* what) {
    if (same_word(what, "version"))
        options.Operation = EDC_OPERATION_VERSION;
    else if (same_word(what, "status"))
        options.Operation = EDC_OPERATION_STATUS;
    else if (same_word(what, "config"))
        options.Operation = EDC_OPERATION_CONFIG;
    else
        return refuse_unrecognised();
    return 0;
}

// Returns 0 once the pair is in the record. A refused pair leaves the record allocated, so the
// caller must go by the result, not by whether a record exists.
int parse_pair(const char* option, const char* value) {
    if (option == nullptr || value == nullptr)
        return morix::cli::refuse_missing_input();
    if (g_ptrUserEdcOptions == nullptr) {
        g_ptrUserEdcOptions = static_cast<EdcOptions*>(CoreZMalloc(sizeof(EdcOptions)));
        if (g_ptrUserEdcOptions == nullptr) return refuse(MORIX_TOOL_OUT_OF_MEMORY, "%s", "Unable to allocate memory!");
    }
    EdcOptions& options = *g_ptrUserEdcOptions;
    // Every pair sets the default address: "--devaddr" holds only when it
    // comes after the other options.
    options.DeviceAddress = EDC_DEVICE_ADDRESS_A0;
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "parseUserEdcInputs: %s %s", option, value);
    int result = 0;
    if (same_word(option, "--devaddr")) {
        result = device_address(options, value);
    } else if (same_word(option, "--load")) {
        result = load(options, value);
    } else if (same_word(option, "--save")) {
        // A size left by an earlier "--load" must not stay with a file that is to be written.
        options.FileSize = 0;
        result = store_path(options, value);
        if (result == 0) options.Operation = EDC_OPERATION_SAVE;
    } else if (same_word(option, "--info")) {
        result = info(options, value);
    } else {
        result = refuse_unrecognised();
    }
    if (result != 0) return result;
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "addUserEdcInputs: Adding op=%s value=%s", option, value);
    return 0;
}

}  // namespace

extern "C" {

EdcOptions *g_ptrUserEdcOptions = nullptr;

// Null until a first pair has been parsed; then the live record, not a copy, valid until
// FreeUserEdcInputs.
EdcOptions *GetUserEdcInputs(void) { return g_ptrUserEdcOptions; }

int parseUserEdcInputs(const char *option, const char *valueText) {
    // Building the std::string in device_address can throw, and an exception must not run into a C
    // caller, so the parsing goes through the boundary wrapper.
    return morix::at_c_boundary<morix::ToolIntOutcomes>([&] { return parse_pair(option, valueText); });
}

// Resetting the pointer makes a second call do nothing and lets the next parse_pair allocate a new
// record.
void FreeUserEdcInputs(void) {
    if (g_ptrUserEdcOptions != nullptr) CoreFree(g_ptrUserEdcOptions);
    g_ptrUserEdcOptions = nullptr;
}

}  // extern "C"
