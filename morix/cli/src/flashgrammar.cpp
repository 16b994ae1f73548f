// The commands of flash updates and saves, the firmware preload, serdes and
// on-board processor tables, multi-boot image information, the port
// personality and the factory flash commands.
#include "commandgrammar.h"
#include "commandhandlers.h"
#include "parser_status.h"

#include "morix/api_services.h"
#include "morix/bitutils.h"
#include "morix/logmessage.h"
#include "morix/morix_status.h"
#include "morix/optionromfile.h"
#include "morix/optionstate.h"
#include "morix/sdmdevice.h"
#include "morix/tuvoprefs.h"
#include "morix/versionctrl.h"

#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>

namespace {

using namespace morix::cli::grammar;
using morix::cli::refuse;
using morix::cli::same_word;

// Preference keys that region_update checks before it accepts the "boot" and "fw" regions; the
// other regions do not depend on them.
constexpr const char* kBootUpdateKey = "node.hba.utility.bootupdate.enable";
constexpr const char* kFwUpdateKey = "node.hba.utility.fwupdate.enable";

// A request's result as the command's: its text names the image.
int request_result(uint32_t result, const char* image) {
    // The file name is stored only after the request was accepted, and the outcome of storing it
    // is then the command's result. Codes without a case of their own are all reported as 32.
    switch (result) {
    case 0: return store_file_name(image);
    case 1: return refuse(1, "Unable to open boot/multi-boot image file (%s)!", shown(image));
    case 30:
        return refuse(30, "%s is not an acceptable flash FW file, wrong size and wrong file for this specific adapter!",
                      shown(image));
    case 31:
        return refuse(31,
                      "%s is not an acceptable flash boot code file, wrong size and wrong file for this specific "
                      "adapter!",
                      shown(image));
    case MORIX_TOOL_OUT_OF_MEMORY: return refuse(MORIX_TOOL_OUT_OF_MEMORY, "Unable to allocate memory!");
    default:
        return refuse(32,
                      "%s is not an acceptable flash data file, wrong size and wrong file for this specific adapter!",
                      shown(image));
    }
}

int request(const char* target, const char* image) {
    return request_result(addUserOptionROMRequest(target, image), image);
}

// A file the template scans name: kept whole in g_FlashVersionCfgFileName
// when it can be read.
int keep_readable_file(const char* name, const char* logged) {
    // A name as long as the buffer is refused as well, since the last byte is needed for the
    // terminator that the memset below provides.
    if (std::strlen(name) >= sizeof g_FlashVersionCfgFileName)
        return refuse_naming(MORIX_CLI_UNSUPPORTED_OPTION, name);
    // Opened only to prove that it can be read, then closed at once. A file that fails leaves the
    // name kept earlier untouched.
    std::FILE* file = std::fopen(name, "r");
    if (file == nullptr) return refuse(MORIX_CLI_FILE_NOT_OPENED, "Unable to open file '%s' for reading!", name);
    std::fclose(file);
    std::memset(g_FlashVersionCfgFileName, 0, sizeof g_FlashVersionCfgFileName);
    std::memcpy(g_FlashVersionCfgFileName, name, std::strlen(name));
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, logged, name);
    return 0;
}

// The file after the first `switch_word` from A2 on; 0 as well when there is
// none.
int scan_for_file(const char* switch_word, const char* logged, bool* found = nullptr) {
    // Only the first occurrence counts, as both ways out of the match return. `found` is set
    // before the file is checked, so a caller must look at the result first.
    for (std::size_t at = 2; at < words(); ++at) {
        if (!is_word(arg(at), switch_word)) continue;
        if (found != nullptr) *found = true;
        if (at + 1 >= words()) return refuse_missing_input();
        return keep_readable_file(arg(at + 1), logged);
    }
    return 0;
}

// The image is checked before anything is requested, so a refused file adds no request. The region
// form goes to request() without this check.
int image_update(const char* image) {
    if (const int refused = check_image_file(image); refused != 0) return refused;
    return request("all", image);
}

// Three kinds of region pass: "boot" and "fw" when their preference key is enabled, "all" without
// a condition, and the words that IsFamilyFirmwareRequestKeyword accepts. Anything else is refused
// with 36.
int region_update(const char* region, const char* image) {
    if (same_word(region, "boot") || same_word(region, "fw")) {
        if (!key_enabled(same_word(region, "boot") ? kBootUpdateKey : kFwUpdateKey))
            return refuse_naming(MORIX_CLI_UNRECOGNISED, region);
    } else if (!same_word(region, "all") && IsFamilyFirmwareRequestKeyword(region) == 0) {
        return refuse(36, "Unknown flash update region!");
    }
    return request(region, image);
}

// Adds two requests in a fixed order, first "act" with the state and then "all" with the image. A
// nonzero code from either is returned as it is, without the texts of request_result, and the file
// name is stored only when both succeed.
int activation_update(const char* state, const char* image) {
    if (!any_word(state, {"0", "1"})) return refuse_naming(MORIX_CLI_UNSUPPORTED_OPTION, arg(2));
    if (const uint32_t activated = addUserOptionROMRequest("act", state); activated != 0)
        return static_cast<int>(activated);
    const uint32_t requested = addUserOptionROMRequest("all", image);
    if (requested != 0) return static_cast<int>(requested);
    return store_file_name(image);
}

int five_word_update() {
    // "-gnvl" is looked for ahead of the other forms and may stand at A2 or A3. When its file is
    // readable the form ends here with bUpdateGlobalNVRAM set: no flash request is added and the
    // remaining word is not examined.
    bool global_nvram = false;
    if (const int refused = scan_for_file("-gnvl", "Global nvram file=%s", &global_nvram); refused != 0)
        return refused;
    if (global_nvram) {
        bUpdateGlobalNVRAM = 1;
        return 0;
    }
    if (is_word(arg(2), "-rg")) return region_update(arg(3), arg(4));
    if (is_word(arg(2), "--activate") || is_word(arg(2), "-act")) return activation_update(arg(3), arg(4));
    return refuse_naming(MORIX_CLI_UNSUPPORTED_OPTION, arg(2));
}

int template_update() {
    // Four words are the command, the adapter, "-op" and the mode; six leave room for "-src" and
    // its file, which flash() has already scanned.
    if (words() != 4 && words() != 6) return refuse_unsupported(MORIX_CLI_UNSUPPORTED_OPTION);
    const char* mode = arg(3);
    // The stored mode is the typed digit plus one, "1" giving 2, so that 0 is free to mean an
    // unknown word.
    const int flash_mode = same_word(mode, "0") ? 1 : same_word(mode, "1") ? 2 : same_word(mode, "2") ? 3 : 0;
    if (flash_mode == 0) return refuse_naming(MORIX_CLI_UNSUPPORTED_OPTION, mode);
    g_iFlashMode = flash_mode;
    // Exactly one of these three flags stays set: flash() raised bSaveFlashToFile on entry, and it
    // has to be cleared here for the template update to be told apart from a save. flash() returns
    // this result directly and does not touch the flags again.
    bUpdateFlashByCfgFile = 1;
    bUpdateOptionROM = 0;
    bSaveFlashToFile = 0;
    if (addUserOptionROMRequest("all", nullptr) != 0) return refuse(MORIX_TOOL_OUT_OF_MEMORY, "Unable to allocate memory!");
    return 0;
}

// The update forms, by word count.
int update_form() {
    // The word count includes the command and the adapter, so three words are a plain image. Four
    // and six are valid only for the save and "-op" forms, which flash() handles before it calls
    // this.
    switch (words()) {
    case 3: return image_update(arg(2));
    case 5: return five_word_update();
    case 4:
    case 6: return refuse_naming(MORIX_CLI_UNSUPPORTED_OPTION, arg(2));
    default: return refuse_unsupported(MORIX_CLI_UNSUPPORTED_OPTION);
    }
}

// ---- table commands -----------------------------------------------------------

struct TableCommand {
    int version;    // adapter "/version"
    int load;       // adapter file
    int save;       // adapter "save" file
    int debug;      // adapter "debug" file; 0: not accepted
    const char* request;  // the flash request of the file forms, or null
};

// Shared body of the table commands. The caller's flag is raised before any check, so it is set
// for a help request too. Three words ask for the version or load a file, four save or debug; the
// numbers for operation() come from the table.
int table_command(int32_t& flag, const TableCommand& table) {
    flag = 1;
    if (help_asked()) return 0;
    if (words() < 3) return refuse_missing_input();
    const char* form = arg(2);
    const bool save = same_word(form, "save");
    // Saving goes through the strict adapter check and the other forms through the lenient one, so
    // the form must be known before the adapter is judged.
    if (const int refused = save ? adapter_strict(arg(1)) : adapter_lenient(arg(1)); refused != 0) return refused;
    if (words() == 3) {
        if (is_word(form, "--version")) {
            operation(table.version);
            return 0;
        }
        if (const int refused = store_file_name(form); refused != 0) return refused;
        operation(table.load);
        // With a request target, as for serdes, the file is also queued for flashing; a null
        // target leaves the operation alone to carry the command.
        return table.request != nullptr ? request(table.request, form) : 0;
    }
    if (words() != 4) return refuse_unsupported(MORIX_CLI_UNSUPPORTED_OPTION);
    // A zero debug operation switches the word off, so "debug" is then refused like any unknown
    // form.
    const bool debug = table.debug != 0 && same_word(form, "debug");
    if (!save && !debug) return refuse_unrecognised();
    if (const int refused = store_save_file_name(arg(3)); refused != 0) return refused;
    operation(save ? table.save : table.debug);
    // A save has no image to flash, so the request carries a null file; whatever its failure code,
    // it is reported as lack of memory.
    if (save && table.request != nullptr && addUserOptionROMRequest(table.request, nullptr) != 0)
        return refuse(MORIX_TOOL_OUT_OF_MEMORY, "Unable to allocate memory!");
    return 0;
}

// ---- multi-boot image information ---------------------------------------------

struct WordOperation {
    const char* word;
    bool slash;  // its "/" form is accepted too
    int operation;
};

// The size must equal the number of rows. A larger one would add rows with a null word, which
// find_word would then compare.
constexpr std::array<WordOperation, 13> kMultiBootWords{{
    {"--crbinit", true, 122},
    {"--varnick", true, 218},
    {"--info", true, 134},
    {"--mbi", true, 46},
    {"--ffv", true, 144},
    {"--rec", true, 146},
    {"--myx", true, 147},
    {"--prim", true, 181},
    {"--sec", true, 182},
    {"--fbcprim", false, 185},
    {"--fbcsec", false, 186},
    {"--nvrprim", false, 187},
    {"--nvrsec", false, 188},
}};
constexpr std::array<WordOperation, 3> kMultiBootFileWords{{{"--chk", true, 157}, {"--rpt", true, 158}, {"--sc", true, 161}}};

template <std::size_t N>
const WordOperation* find_word(const std::array<WordOperation, N>& table, const char* text) {
    // A row without the slash mark is compared by same_word, so "/fbcprim" does not match
    // "--fbcprim" while "/info" does match "--info".
    for (const WordOperation& row : table) {
        if (row.slash ? is_word(text, row.word) : same_word(text, row.word)) return &row;
    }
    return nullptr;
}

// ---- factory flash ------------------------------------------------------------

enum class FactoryForm { file_and_id, file, id, region_and_id, region_and_file, none };

struct FactoryOption {
    const char* word;
    FactoryForm form;
    int operation;
    const char* request = nullptr;  // the flash request: a target, or a region code
    bool region = false;            // `request` is a region code
};

constexpr std::size_t kLongestFccName = 255;

// Operations need not be unique: "--efd" and "--rfd" both give 99, the first with the fixed region
// "0xFF" and the second with the region typed at A3. A row with a request also queues it once its
// arguments are accepted.
constexpr FactoryOption kFactoryOptions[] = {
    {"--cfl", FactoryForm::file_and_id, 51},  {"--nvl", FactoryForm::file_and_id, 52},
    {"--fnl", FactoryForm::file_and_id, 53},  {"--fal", FactoryForm::file_and_id, 54},
    {"--fjl", FactoryForm::file_and_id, 55},  {"--fcl", FactoryForm::file_and_id, 56},
    {"--fbl", FactoryForm::file_and_id, 57},  {"--rsl", FactoryForm::file_and_id, 58},
    {"--mtl", FactoryForm::file_and_id, 59},  {"--sil", FactoryForm::file_and_id, 60, "all"},
    {"--uil", FactoryForm::file_and_id, 61},  {"--ecl", FactoryForm::file_and_id, 62},
    {"--lac", FactoryForm::file_and_id, 64},  {"--fll", FactoryForm::file_and_id, 65},
    {"--idl", FactoryForm::file_and_id, 66},  {"--ipl", FactoryForm::file_and_id, 67},
    {"--dxl", FactoryForm::file_and_id, 69},  {"--lsa", FactoryForm::file_and_id, 71},
    {"--fcfwl", FactoryForm::file_and_id, 72}, {"--fefwl", FactoryForm::file_and_id, 73},
    {"--ffl", FactoryForm::file_and_id, 73},  {"--srl", FactoryForm::file_and_id, 74},
    {"--pcl", FactoryForm::file_and_id, 75},  {"--pol", FactoryForm::file_and_id, 76},
    {"--pcld", FactoryForm::file_and_id, 77}, {"--nvs", FactoryForm::file_and_id, 80},
    {"--ufc", FactoryForm::file_and_id, 201, "all"},
    {"--ldc", FactoryForm::file, 63, "all"},  {"--fns", FactoryForm::file, 81},
    {"--cfs", FactoryForm::file, 82},         {"--nvc", FactoryForm::file, 83},
    {"--fnc", FactoryForm::file, 84},         {"--fcc", FactoryForm::file, 85},
    {"--fbc", FactoryForm::file, 86},         {"--flc", FactoryForm::file, 87},
    {"--ecc", FactoryForm::file, 88},         {"--cdc", FactoryForm::file, 89},
    {"--cac", FactoryForm::file, 90},         {"--sic", FactoryForm::file, 91},
    {"--rsc", FactoryForm::file, 92},         {"--uic", FactoryForm::file, 93},
    {"--mtc", FactoryForm::file, 94},         {"--fac", FactoryForm::file, 95},
    {"--fbs", FactoryForm::file, 96, "0xBA", true},
    {"--nvfs", FactoryForm::file, 97},
    {"--fcs", FactoryForm::file, 98, "0xA6", true},
    {"--efd", FactoryForm::file, 99, "0xFF", true},
    {"--cie", FactoryForm::id, 106},          {"--pbe", FactoryForm::id, 107},
    {"--ibe", FactoryForm::id, 108},          {"--bse", FactoryForm::id, 155},
    {"--rfe", FactoryForm::region_and_id, 109},
    {"--rfd", FactoryForm::region_and_file, 99},
    {"--rfl", FactoryForm::region_and_file, 200},
    {"--fwps", FactoryForm::none, 202},
};

// Consulted for exactly three words, while kFactoryOptions serves the longer lines. A word listed
// in one table only is therefore refused at the other length.
constexpr FactoryOption kShortFactoryOptions[] = {
    {"--dre", FactoryForm::none, 70},
    {"--ifc", FactoryForm::none, 68},
    {"--brc", FactoryForm::none, 78, "bios"},
};

template <std::size_t N>
const FactoryOption* factory_option(const FactoryOption (&table)[N], const char* text) {
    for (const FactoryOption& option : table)
        if (is_word(text, option.word)) return &option;
    return nullptr;
}

constexpr uint32_t kAnySubsystem = 65535;
constexpr std::size_t kHexDigitsOfId = 8;

// A hexadecimal id, with or without "0x": none for another text or one
// beyond 32 bits (it would wrap).
std::optional<uint32_t> hex_id(const char* text) {
    std::string_view digits(shown(text));
    // The prefix is dropped only if something follows it: a bare "0x" keeps its x and fails the
    // digit check below.
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) digits.remove_prefix(2);
    // Counts digits, not magnitude, so nine digits are refused even when the leading ones are
    // zeros.
    if (digits.empty() || digits.size() > kHexDigitsOfId) return std::nullopt;
    uint32_t value = 0;
    for (const char c : digits) {
        // The cast is required, because the character classification functions are undefined for
        // negative char values other than EOF.
        if (std::isxdigit(static_cast<unsigned char>(c)) == 0) return std::nullopt;
        const int digit = std::isdigit(static_cast<unsigned char>(c)) != 0 ? c - '0' : std::tolower(c) - 'a' + 10;
        // For "0x1F" the digits are 1 and 15, giving 1 * 16 + 15 = 31. Eight digits at most keep
        // the value within 32 bits.
        value = value * 16 + static_cast<uint32_t>(digit);
    }
    return value;
}

int subsystem_id(const char* text) {
    // A missing id means any subsystem and is stored as 65535, so typing "FFFF" has the same
    // effect as leaving the id out.
    if (text == nullptr) {
        g_SubSysDeviceId = kAnySubsystem;
        return 0;
    }
    const std::optional<uint32_t> id = hex_id(text);
    if (!id) return refuse_naming(MORIX_CLI_UNSUPPORTED_OPTION, text);
    g_SubSysDeviceId = *id;
    return 0;
}

int factory_file(const FactoryOption& option, const char* file) {
    // Compared as string_view to test the characters rather than the pointers. The limit of 255
    // applies to "--fcc" alone.
    if (std::string_view(option.word) == "--fcc" && std::strlen(shown(file)) > kLongestFccName)
        return refuse_naming(MORIX_CLI_UNSUPPORTED_OPTION, file);
    return store_file_name(file);
}

int factory_request(const FactoryOption& option, const char* file) {
    if (option.request == nullptr) return 0;
    // The second argument is the row's region code, not the file; the file name was already stored
    // by factory_file.
    if (option.region) return static_cast<int>(addUserOptionROMRequest("region", option.request));
    return request(option.request, file);
}

// Reads the words that the option's form calls for, then sets the operation and last adds the
// row's own request. A refused word returns before operation() is called.
int factory_form(const FactoryOption& option) {
    const char* a3 = arg(3);
    const char* a4 = arg(4);
    int result = 0;
    switch (option.form) {
    case FactoryForm::file_and_id:
        result = factory_file(option, a3);
        if (result == 0) result = subsystem_id(a4);
        break;
    case FactoryForm::file: result = factory_file(option, a3); break;
    case FactoryForm::id:
        // Fewer than four words never reach this point, so this turns away surplus words after the
        // id.
        if (words() != 4) return refuse_naming(MORIX_CLI_UNSUPPORTED_OPTION, arg(2));
        result = subsystem_id(a3);
        break;
    case FactoryForm::region_and_id:
        result = subsystem_id(a4);
        // The region comes from the command line, so it is requested here; the rows of both region
        // forms have no request of their own, and factory_request then adds nothing.
        if (result == 0) result = static_cast<int>(addUserOptionROMRequest("region", a3));
        break;
    case FactoryForm::region_and_file:
        if (a4 == nullptr) return refuse_missing_input();
        result = store_file_name(a4);
        if (result == 0) result = static_cast<int>(addUserOptionROMRequest("region", a3));
        break;
    case FactoryForm::none: break;
    }
    if (result != 0) return result;
    operation(option.operation);
    return factory_request(option, a3);
}

}  // namespace

namespace morix::cli::commands {

int flash() {
    // Raised for every form, updates included; bUpdateOptionROM tells them apart. A save ends with
    // 1 and 0, an accepted update with 1 and 1, and a template update clears both and sets
    // bUpdateFlashByCfgFile instead.
    bSaveFlashToFile = 1;
    if (help_asked()) return 0;
    if (words() < 3) return refuse_missing_input();
    // Scanned ahead of the adapter check and for every form, so an unreadable "-src" file is the
    // first thing refused.
    if (const int refused = scan_for_file("-src", "User file=%s"); refused != 0) return refused;
    const char* form = arg(2);
    const bool save = is_kind(form, "save");
    if (const int refused = save ? adapter_strict(arg(1)) : adapter_lenient(arg(1)); refused != 0) return refused;
    if (save) {
        if (words() != 4) return refuse_unsupported(MORIX_CLI_UNSUPPORTED_OPTION);
        bUpdateOptionROM = 0;
        return store_file_name(arg(3));
    }
    if (is_word(form, "-op")) return template_update();
    const int result = update_form();
    // bParseErr is tested as well because the first pass can set it without a failing result here,
    // as it does for "-f -h".
    if (result == 0 && bParseErr == 0) {
        bUpdateOptionROM = 1;
        // The same setting that the "--fast" switch makes, applied here to each accepted update.
        CoreSetTargestLUNDiscoveryOption(0);
    } else {
        bUpdateOptionROM = 0;
    }
    return result;
}

// The numbers follow TableCommand's order: version, load, save, debug. Of the three tables this
// one alone accepts "debug".
int firmware_table() { return table_command(bOptRomFwPreloadParams, {50, 7, 6, 999, nullptr}); }
// The "sp" target makes both loading and saving add a flash request, which the other two tables do
// not do.
int serdes_table() { return table_command(bOptRomSerdesParams, {49, 4, 5, 0, "sp"}); }
int processor_config() { return table_command(bDuvCfg, {135, 137, 138, 0, nullptr}); }

int serdes_display() {
    bSerdesParams = 1;
    operation(26);
    // The command word alone selects all adapters; with a second word, that one adapter is checked
    // instead.
    if (words() == 1) {
        bAllHBA = 1;
        return 0;
    }
    if (adapter_lenient(arg(1)) != 0) return refuse_naming(MORIX_CLI_UNSUPPORTED_OPTION, arg(1));
    if (words() > 2) return refuse_unsupported(MORIX_CLI_UNSUPPORTED_OPTION);
    return 0;
}

int personality() {
    bPersonalityChange = 1;
    if (help_asked()) return 0;
    if (words() < 3) return refuse_missing_input();
    if (const int refused = adapter_lenient(arg(1)); refused != 0) return refused;
    if (is_word(arg(2), "--info") && words() == 3) {
        operation(33);
        return 0;
    }
    if (is_word(arg(2), "--type") && words() == 4) {
        if (any_word(arg(3), {"fc", "fco", "0"})) {
            operation(34);
            return 0;
        }
        if (any_word(arg(3), {"cna", "1"})) {
            operation(35);
            return 0;
        }
    }
    // Also reached by "--info" or "--type" with a wrong word count and by an unknown type; the
    // message names A2 in each case.
    return refuse_naming(MORIX_CLI_UNSUPPORTED_OPTION, arg(2));
}

int multiboot_info() {
    bGetMBIVesionInfo = 1;
    if (help_asked()) return 0;
    if (words() < 2) return refuse_missing_input();
    if (const int refused = adapter_strict(arg(1)); refused != 0) return refused;
    switch (words()) {
    case 2: operation(47); return 0;
    case 3:
        if (const WordOperation* row = find_word(kMultiBootWords, arg(2)); row != nullptr) {
            operation(row->operation);
            return 0;
        }
        // A word missing from the table is taken as a file name, so adding a row there also stops
        // a file of that name from being given in this form.
        if (const int refused = store_file_name(arg(2)); refused != 0) return refused;
        operation(48);
        return 0;
    case 4:
        // Another word with a file chooses nothing and refuses nothing.
        if (const WordOperation* row = find_word(kMultiBootFileWords, arg(2)); row != nullptr) {
            if (const int refused = store_file_name(arg(3)); refused != 0) return refused;
            operation(row->operation);
        }
        return 0;
    default: return refuse_unsupported(MORIX_CLI_UNSUPPORTED_OPTION);
    }
}

int factory_flash() {
    bFabwerkUpdate = 1;
    if (help_asked()) return 0;
    if (words() < 3) return refuse_missing_input();
    if (adapter_lenient(arg(1)) != 0) return refuse_naming(MORIX_CLI_UNSUPPORTED_OPTION, arg(2));
    // The length picks the table. Three words leave no room for a file or an id, so the short
    // options are completed here and the rest go through factory_form.
    if (words() == 3) {
        const FactoryOption* option = factory_option(kShortFactoryOptions, arg(2));
        if (option == nullptr) return refuse_naming(MORIX_CLI_UNSUPPORTED_OPTION, arg(2));
        operation(option->operation);
        // The three-word form has no file: the request records an empty name.
        return option->request != nullptr ? static_cast<int>(addUserOptionROMRequest(option->request, "")) : 0;
    }
    const FactoryOption* option = factory_option(kFactoryOptions, arg(2));
    if (option == nullptr) return refuse_naming(MORIX_CLI_UNSUPPORTED_OPTION, arg(2));
    return factory_form(*option);
}

}  // namespace morix::cli::commands
