// The boot devices of "-e" and the NVRAM programming options of "-pn".
#include "morix/bootoptions.h"

#include "bootentry.h"
#include "parser_status.h"

#include "morix/bootdevicelist.h"
#include "morix/coreutil.h"
#include "morix/logmessage.h"
#include "morix/novramprog.h"
#include "morix/optionstate.h"
#include "morix/utils.h"
#include "morix_boundary.h"
#include "utils_internal.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace {

using morix::cli::refuse;
using morix::cli::same_word;

constexpr const char* kInvalidWwpn = "Invalid World Wide Port Name!";
constexpr const char* kInvalidWwnn = "Invalid World Wide Node Name!";
constexpr const char* kNotConfigured = "Unable to update new configuration!";
// The entry count the refusal has always named.
constexpr int kNamedEntryCount = 4;

// Each entry number has two spellings, so "alt3" and "drive3" both give 3. The number is what goes
// to the device list; the word itself is not kept.
struct BootEntryWord {
    const char* word;
    uint32_t entry;
};
constexpr std::array<BootEntryWord, 16> kBootEntryWords{{
    {"prim", 0},  {"drive0", 0}, {"alt1", 1},   {"drive1", 1}, {"alt2", 2},   {"drive2", 2},
    {"alt3", 3},  {"drive3", 3}, {"alt4", 4},   {"drive4", 4}, {"alt5", 5},   {"drive5", 5},
    {"alt6", 6},  {"drive6", 6}, {"alt7", 7},   {"drive7", 7},
}};

// The caller passes the status because the two boot parsers refuse a bad entry word with different
// codes, while the text stays the same for both.
int refuse_entry_word(int status) {
    return refuse(status, "Maximum number of boot devices can be configured is %d!", kNamedEntryCount);
}

// ---- FC-NVMe ----------------------------------------------------------------

constexpr int kNvmeRefused = MORIX_CLI_UNSUPPORTED_OPTION;
// One byte of the field is kept back for the terminating zero. The size comes from the field
// itself, so this limit follows if the structure changes.
constexpr std::size_t kLongestNqn = sizeof(NVMeBootDeviceListEntry::SubsystemNQN) - 1;
constexpr std::size_t kControllerIdDigits = 4;
constexpr uint8_t kNvmeEntryType = 2;

// "0" stands for an all-zero name; any other text is a WWN.
bool nvme_name(const char* text, uint8_t (&name)[8]) {
    // The length test comes first, so longer text such as "00" is handed to WWNatoi and is not
    // taken as the short form of the zero name.
    if (std::strlen(text) == 1 && CheckNumber(text) == 0) {
        std::fill(std::begin(name), std::end(name), 0);
        return true;
    }
    return WWNatoi(text, name) == 0;
}

// 1 to 4 hexadecimal digits, with or without "0x".
std::optional<uint16_t> controller_id(const char* text) {
    if (text == nullptr) return std::nullopt;
    std::string_view digits(text);
    // The prefix goes only when something follows it. A bare "0x" stays whole and is then refused,
    // because "x" is no hexadecimal digit.
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) digits.remove_prefix(2);
    // The length is measured without the prefix, and leading zeros count: "0x12345" and "00012"
    // both leave five digits and are refused.
    if (digits.empty() || digits.size() > kControllerIdDigits) return std::nullopt;
    // Every character is tested because std::stoul alone would accept leading blanks or a sign and
    // would stop quietly at the first bad character. The cast matters too: std::isxdigit is
    // undefined for a negative char.
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
        return std::nullopt;
    // With one to four digits the conversion cannot fail or overflow, and the largest result,
    // 0xFFFF, still fits the return type. For example, "0x1F" leaves "1F" and gives 31.
    return static_cast<uint16_t>(std::stoul(std::string(digits), nullptr, 16));
}

// Memory from CoreZMalloc has to go back through CoreFree, so the default deleter of
// std::unique_ptr would not do.
struct CoreFreeDeleter {
    void operator()(void* block) const { CoreFree(block); }
};

// Copies the finished values into a block from the core allocator and hands its address to the
// device list. The block is released when this function returns, whether the list took the entry
// or not.
int add_nvme_entry(const NVMeBootDeviceListEntry& values) {
    std::unique_ptr<NVMeBootDeviceListEntry, CoreFreeDeleter> entry(
        static_cast<NVMeBootDeviceListEntry*>(CoreZMalloc(sizeof(NVMeBootDeviceListEntry))));
    if (!entry) return kNvmeRefused;
    *entry = values;
    const int result = AddNVMeBootDeviceToDeviceList(entry.get());
    // The list's own status is passed on here, whereas the refusals made while parsing the NVMe
    // arguments share kNvmeRefused.
    if (result != 0) refuse(result, "%s", kNotConfigured);
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "ParseBootDeviceParameters: retVal=%d", result);
    return result;
}

// ---- NVRAM programming ------------------------------------------------------

constexpr int kSerialRefused = MORIX_CLI_SERIAL_NUMBER_REFUSED;
constexpr int kOptionRefused = MORIX_CLI_PROGRAM_OPTION_REFUSED;
constexpr std::size_t kOptionTextLimit = 33;  // this long and longer is refused
// This number and the next are positions in kProgramOptions, as validateNOVRAMProgramParam returns
// them. Reordering that table without changing them would send a value to the wrong handler.
constexpr int kSerialNumberRow = 0;
constexpr int kMultiPortRow = 1;

struct ProgramOption {
    const char* name;
    const char* alias;
};
constexpr ProgramOption kProgramOptions[] = {{"SerialNo", "SN"}, {"MultiPort", "MP"}};

struct SerialRefusal {
    int result;
    const char* text;
};
constexpr SerialRefusal kSerialRefusals[] = {
    {1, "Error: Missing digits Serial Number!"},
    {2, "Error: Serial Number must be a 13 characters!"},
    {3, "Error: Serial Number must be between a00000 - u97151!"},
    {4, "Error: The last 5 characters of serial number must be numberic values!"},
    {5, "Error: Serial Number must be less then u97152"},
};

// A result without a row in the table, such as 6 or a negative one, gets the general text. Zero
// does not arrive here, since the caller returns on it first.
const char* serial_refusal(int result) {
    for (const SerialRefusal& refusal : kSerialRefusals)
        if (refusal.result == result) return refusal.text;
    return "Error: Invalid Serial Number!";
}

// The number from the check selects only the message. Whichever rule the serial number breaks, the
// caller gets kSerialRefused.
int program_serial_number(const char* value) {
    // The check rewrites the text it is given: the caller's stays as typed.
    std::string serial(value);
    const int result = validateSerialNumber(serial.data());
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "parseNOVRAMProgramOption: validateSerialNumber returns %d", result);
    if (result == 0) return 0;
    return refuse(kSerialRefused, "%s", serial_refusal(result));
}

int program_multi_port(const char* name, const char* value) {
    const auto flag = morix::cli::decimal_value(value);
    // Only 0 and 1 pass; "2" is a number but is still refused. The test for a missing value must
    // stay first, because reading an empty optional is undefined. The message shows the name as it
    // was typed.
    if (!flag || *flag > 1) return refuse(kOptionRefused, "Invalid command option (%s=%s)!", name, value);
    // The option is stored under its short name even when the long one, "MultiPort", was typed.
    return static_cast<int>(addOptionForProgrammingNOVRAM("MP", *flag));
}

}  // namespace

namespace morix::cli {

// An absent word means entry 0, the same as "prim", while an unknown word gives no value. Callers
// must therefore test whether a value is present and not whether it is zero.
std::optional<uint32_t> boot_entry(const char* word) {
    if (empty_text(word)) return 0;
    for (const BootEntryWord& row : kBootEntryWords)
        if (same_word(word, row.word)) return row.entry;
    return std::nullopt;
}

}  // namespace morix::cli

namespace {
using morix::cli::boot_entry;
}  // namespace

extern "C" {

// Checks the arguments one after another and stops at the first refusal. The names and the LUN go
// into the shared variables as they are read, so a refusal further down, such as a bad entry word,
// leaves them already changed.
int ParseBootDeviceParameters(const char* wwnn, const char* wwpn, const char* targetId, const char* lun,
                              const char* entryWord, uint32_t option) {
    using morix::cli::empty_text;
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "ParseBootDeviceParameters: enter...");
    // The entry word is left out of this test on purpose of its default: boot_entry turns an empty
    // one into entry 0.
    if (empty_text(wwnn) || empty_text(wwpn) || empty_text(targetId) || empty_text(lun))
        return refuse(MORIX_CLI_BAD_TARGET_NAME, "%s", kInvalidWwpn);
    if (WWNatoi(wwnn, targetWWNodeName) != 0) return refuse(MORIX_TOOL_BAD_WWN_TEXT, "%s", kInvalidWwnn);
    if (WWNatoi(wwpn, targetWWPortName) != 0) return refuse(MORIX_TOOL_BAD_WWN_TEXT, "%s", kInvalidWwpn);
    const auto target = morix::cli::decimal_at_most(targetId, UINT16_MAX);
    if (!target) return refuse(MORIX_BINDING_INVALID_ID, "Invalid number!");
    const auto lun_id = morix::cli::lun_number(lun);
    // The assignment precedes the refusal, so bad LUN text leaves CLI_NO_LUN_ID in lunID and not
    // the number of an earlier call.
    lunID = lun_id.value_or(CLI_NO_LUN_ID);
    if (!lun_id) return refuse(MORIX_CLI_BAD_LUN, "Invalid LUN ID!");
    const std::optional<uint32_t> entry = boot_entry(entryWord);
    if (!entry) return refuse_entry_word(MORIX_CLI_BOOT_ENTRY_REFUSED);
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "ParseBootDeviceParameters: Settings boot type=%u", *entry);
    const int added = AddBootDeviceToDeviceList(targetWWNodeName, targetWWPortName, *target, lunID, *entry, option);
    if (added != 0) return refuse(added, "%s", kNotConfigured);
    return 0;
}

// Works like the parser above and shares its two name variables, but gathers the other values in
// locals and fills the list entry only after all checks have passed. Here the entry word is
// required.
int ParseNVMeBootDeviceParameters(const char* wwnn, const char* wwpn, const char* nsid, const char* nqn,
                                  const char* ctrlId, const char* flag, const char* entryWord) {
    return morix::at_c_boundary<brenik::StatusOutcomes<int, kNvmeRefused>>([&]() -> int {
        using morix::cli::empty_text;
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "ParseNVMeBootDeviceParameters: enter...");
        // The controller ID is not tested here, because controller_id itself refuses both null and
        // empty text.
        if (empty_text(wwnn) || empty_text(wwpn) || empty_text(nsid) || empty_text(flag) || empty_text(entryWord) ||
            empty_text(nqn))
            return refuse(kNvmeRefused, "%s", kInvalidWwpn);
        if (!nvme_name(wwnn, targetWWNodeName)) return refuse(kNvmeRefused, "%s", kInvalidWwnn);
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "ParseNVMeBootDeviceParameters: NVMe Storage WWNN=%s",
                       morix::colon_wwn(targetWWNodeName).data());
        if (!nvme_name(wwpn, targetWWPortName)) return refuse(kNvmeRefused, "%s", kInvalidWwpn);
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "ParseNVMeBootDeviceParameters: NVMe Storage WWPN=%s",
                       morix::colon_wwn(targetWWPortName).data());
        // The limit of 1 also makes the later narrowing to uint8_t lossless.
        const auto enabled = morix::cli::decimal_at_most(flag, 1);
        if (!enabled) return refuse(kNvmeRefused, "Invalid NVMe storage enable flags!");
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "ParseNVMeBootDeviceParameters: NVMe Storage flags=%d", *enabled);
        // The field holds 255 characters and its end: a longer NQN would be
        // kept without its end, or cut into another one.
        if (std::strlen(nqn) > kLongestNqn) return refuse(kNvmeRefused, "Invalid NVMe storage NQN!");
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "ParseNVMeBootDeviceParameters: NVMe Storage NQN=%s", nqn);
        const std::optional<uint16_t> controller = controller_id(ctrlId);
        if (!controller) return refuse(kNvmeRefused, "Invalid NVMe storage controller ID!");
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "ParseNVMeBootDeviceParameters: NVMe Storage Ctrl ID=0x%x", *controller);
        const auto namespace_id = morix::cli::decimal_at_most(nsid, UINT16_MAX);
        if (!namespace_id) return refuse(kNvmeRefused, "Invalid NVMe namespace ID!");
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "ParseNVMeBootDeviceParameters: NVMe Storage NSID=0x%x", *namespace_id);
        const std::optional<uint32_t> entry = boot_entry(entryWord);
        if (!entry) return refuse_entry_word(kNvmeRefused);
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "ParseBootDeviceParameters: Settings NVMe boot entry %u...", *entry);

        // The braces zero the whole entry, which the NQN copy below depends on.
        NVMeBootDeviceListEntry values{};
        std::memcpy(values.NodeName, targetWWNodeName, sizeof values.NodeName);
        std::memcpy(values.PortName, targetWWPortName, sizeof values.PortName);
        values.NamespaceId = *namespace_id;
        values.Entry = *entry;
        values.ControllerId = *controller;
        values.Flags = static_cast<uint8_t>(*enabled);
        values.Marker = kNvmeEntryType;
        // The copied length leaves out the terminating zero. The zeroed field supplies it, and the
        // length check above guarantees that at least one byte remains for it.
        std::memcpy(values.SubsystemNQN, nqn, std::strlen(nqn));
        return add_nvme_entry(values);
    });
}

// Returns the row of the matching name or alias, so "MultiPort" and "MP" both give 1, and -1 when
// no row matches.
int validateNOVRAMProgramParam(const char* name) {
    for (int row = 0; row < static_cast<int>(std::size(kProgramOptions)); ++row)
        if (same_word(name, kProgramOptions[row].name) || same_word(name, kProgramOptions[row].alias)) return row;
    return -1;
}

int parseNOVRAMProgramOption(const char* name, const char* value) {
    // The std::string made for the serial number can throw, and this function has C linkage, so
    // the work runs inside at_c_boundary with kOptionRefused as its refusal status.
    return morix::at_c_boundary<brenik::StatusOutcomes<int, kOptionRefused>>([&]() -> int {
        using morix::cli::empty_text;
        // A name or value of 32 characters passes and one of 33 does not. The empty tests come
        // first because std::strlen must not be given a null pointer.
        if (empty_text(name) || empty_text(value) || std::strlen(name) >= kOptionTextLimit ||
            std::strlen(value) >= kOptionTextLimit) {
            // This path prints no message, so the parse error is marked directly.
            bParseErr = 1;
            return kOptionRefused;
        }
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "parseNOVRAMProgramOption: %s %s", name, value);
        const int row = validateNOVRAMProgramParam(name);
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "parseNOVRAMProgramOption: returns index (%d)", row);
        // Starting with the refusal covers an unknown name: that branch only reports it and drops
        // the status that refuse returns.
        int result = kOptionRefused;
        if (row == kSerialNumberRow)
            result = program_serial_number(value);
        else if (row == kMultiPortRow)
            result = program_multi_port(name, value);
        else
            refuse(kOptionRefused, "Invalid option '%s'!", name);
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "parseNOVRAMProgramOption: returns %d", result);
        return result;
    });
}

}  // extern "C"
