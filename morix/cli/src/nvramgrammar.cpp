// The commands of HBA parameters, NVRAM images and files, NVRAM
// programming, aliases and boot devices.
#include "bootentry.h"
#include "commandgrammar.h"
#include "commandhandlers.h"
#include "parser_status.h"

#include "morix/api_services.h"
#include "morix/bootdevicelist.h"
#include "morix/bootdeviceselection.h"
#include "morix/bootdeviceutils.h"
#include "morix/bootoptions.h"
#include "morix/logmessage.h"
#include "morix/morix_status.h"
#include "morix/nvramoverlay.h"
#include "morix/nvramparamtable.h"
#include "morix/optionstate.h"
#include "morix/utils.h"

#include <array>
#include <cstring>
#include <initializer_list>
#include <string_view>

namespace {

using namespace morix::cli::grammar;
using morix::cli::same_word;

// Gates two commands through key_enabled: program_nvram refuses when it is off, and raw_nvram
// turns to the forced load only when it is on and g_ForceUpdate is set.
constexpr const char* kProgramKey = "node.hba.nvram.program.enable";

// EnableBIOS is kept inverted: 1 disables the BIOS.
bool is_enable_bios(const char* name) { return any_word(name, {"EB", "EnableBIOS"}); }
// Turns the user's on/off sense into the table's: EB 1 (BIOS on) is stored as 0 and EB 0 as 1,
// while other names pass unchanged. Use it on user input only, since the fixed pairs given to
// store() are in stored form already.
int32_t stored_value(const char* name, int32_t value) {
    if (!is_enable_bios(name)) return value;
    return value == 0 ? 1 : 0;
}

// The OEM templates a three-word command loads.
bool oem_template(const char* word) {
    for (const char* name : kOemTemplates)
        if (same_word(word, name)) return true;
    return false;
}

// A lenient adapter that must be one port or all of them: its refusal is
// the shared 130.
int adapter_or_130(const char* text) {
    if (adapter_lenient(text) == 0) return 0;
    return refuse_all_adapters();
}

int parameter_pair(const char* name, char* value) {
    // The check must come first: it rewrites "Enable" or "Disable" in the value to "1" or "0", and
    // CheckNumber then reads the rewritten text. For "EB Enable" the text becomes "1" and the row
    // gets 0. A refused pair stores nothing.
    if (const int refused = ParseNVRAMParameter(name, value); refused != 0) return refused;
    AddUserNVRAMConfig(name, stored_value(name, CheckNumber(value)));
    return 0;
}

// ---- boot devices -------------------------------------------------------------

constexpr uint8_t kBiosMode = 1;
constexpr uint8_t kNvmeModeBit = 4;
constexpr uint32_t kBootEntries = 8;

// Derived in boot_devices from the mode bits. The bios member needs them to equal 1 exactly and
// nvme needs the bit of value 4, so the two are never both true: 1 gives bios, 4 or 5 gives nvme,
// 0 gives neither.
struct BootMode {
    bool bios;
    bool nvme;
    // Picks between the operation number for BIOS mode and the one for the rest; NVMe mode shares
    // the second.
    int operation(int in_bios, int otherwise) const { return bios ? in_bios : otherwise; }
};

// The settings a boot command stores, as (name, value) pairs.
struct Setting {
    const char* name;
    int32_t value;
};
// Values go to the table as they stand, without a check or the EnableBIOS inversion, so EB with 0
// here turns the BIOS on.
void store(std::initializer_list<Setting> settings) {
    for (const Setting& setting : settings) AddUserNVRAMConfig(setting.name, setting.value);
}

constexpr std::array<const char*, 12> kBootSettingsLong{
    "EB", "EnableBIOS", "SL", "EnableSelectiveLogin", "LL", "EnableSelectiveLunLogin",
    "WL", "ForceWorldLogin", "FB", "EnableFabricAssignBootLun", "NE", "NVMeEnable"};
constexpr std::array<const char*, 6> kBootSettingsShort{"EB", "EnableBIOS", "ES", "EnableSelectableBoot", "FB",
                                                       "EnableFabricAssignBootLun"};

// Limits what Enable and Disable may switch by name: ES is known only in BIOS mode, SL, LL, WL and
// NE only outside it, EB and FB in both.
bool boot_setting(const BootMode& mode, const char* name) {
    auto in = [name](const auto& list) {
        for (const char* setting : list)
            if (same_word(name, setting)) return true;
        return false;
    };
    return mode.bios ? in(kBootSettingsShort) : in(kBootSettingsLong);
}

// One setting switched on (`on`) or off by name: -1 naming it when no boot
// setting has that name.
int switch_setting(const BootMode& mode, const char* name, bool on) {
    if (!boot_setting(mode, name)) return refuse_naming(-1, name);
    // A writable buffer, because ParseNVRAMParameter takes its value as char* and may rewrite it;
    // a string literal would not do.
    char value[2] = {on ? '1' : '0', '\0'};
    if (ParseNVRAMParameter(name, value) != 0) {
        // Enabling names the argument; disabling keeps the check's own text.
        if (on) return refuse_naming(-1, name);
        return -1;
    }
    AddUserNVRAMConfig(name, stored_value(name, on ? 1 : 0));
    return 0;
}

// Three words (command, adapter, Enable) switch on the BIOS and, outside BIOS mode, NVMe too.
// Further words are setting names, switched on in turn; the first refusal stops the loop, but
// settings before it stay in the parameter table.
int enable_boot(const BootMode& mode) {
    operation(mode.operation(231, 234));
    if (words() == 3) {
        store({{"EB", 0}});
        if (!mode.bios) store({{"NE", 1}});
        return 0;
    }
    for (std::size_t at = 3; at < words(); ++at)
        if (const int refused = switch_setting(mode, arg(at), true); refused != 0) return refused;
    return 0;
}

const uint8_t kZeroName[8] = {};

void zero_target_names() {
    std::memset(targetWWNodeName, 0, sizeof targetWWNodeName);
    std::memset(targetWWPortName, 0, sizeof targetWWPortName);
}

// Clearing is expressed as adding a device with all-zero names for the entry, and NVMe mode has
// its own call for it. The last argument is 0 here, while set_boot_devices passes 1.
void clear_boot_entry(const BootMode& mode, uint32_t entry) {
    if (mode.nvme)
        AddNVMeBootDriveMapping(kZeroName, kZeroName, 0, 0, entry, 0);
    else
        AddBootDeviceToDeviceList(kZeroName, kZeroName, 0, 0, entry, 0);
}

// The fourth word is tried as a boot entry first, then as "all", and last as a setting name. An
// entry or "all" changes the operation set at the top to 237; a setting name keeps 232 or 235.
int disable_boot(const BootMode& mode) {
    operation(mode.operation(232, 235));
    if (words() > 4) return refuse_unrecognised();
    if (words() == 3) {
        store({{"EB", 1}});
        if (!mode.bios) store({{"NE", 0}});
        return 0;
    }
    zero_target_names();
    const char* what = arg(3);
    if (const auto entry = morix::cli::boot_entry(what); entry) {
        operation(237);
        clear_boot_entry(mode, *entry);
        return 0;
    }
    if (same_word(what, "all")) {
        operation(237);
        // Entries 0 to 7 are cleared before the boot settings are switched off. EB is given 1 for
        // that, because of its inverted storage.
        for (uint32_t entry = 0; entry < kBootEntries; ++entry) clear_boot_entry(mode, entry);
        if (mode.bios)
            store({{"EB", 1}, {"ES", 0}});
        else
            store({{"NE", 0}, {"EB", 1}, {"SL", 0}, {"LL", 0}, {"WL", 0}});
        return 0;
    }
    return switch_setting(mode, what, false);
}

void store_boot_device_settings(const BootMode& mode) {
    if (mode.bios)
        store({{"EB", 0}, {"ES", 1}});
    else
        store({{"EB", 0}, {"SL", 1}, {"LL", 1}, {"WL", 0}});
}

constexpr std::size_t kShortNvmeGroup = 5;
constexpr std::size_t kFullNvmeGroup = 7;

// Needs at least two words on the line, which boot_devices has checked; with fewer, the
// subtraction below would wrap round to a huge count.
int nvme_boot_devices() {
    // A line naming no device is no request: it is refused like a short one.
    const std::size_t given = words() - 2;
    // The group size comes from the count alone, and 5 is tried first: 10 words are two groups of
    // 5, 14 are two of 7, 35 are seven of 5, and 12 fit neither and are refused. Zero needs its
    // own case, as 0 % 5 is 0 and would pass for a group of 5.
    const std::size_t group = given == 0                            ? 0
                              : given % kShortNvmeGroup == 0 ? kShortNvmeGroup
                              : given % kFullNvmeGroup == 0 ? kFullNvmeGroup
                                                            : 0;
    if (group == 0) return refuse_missing_input();
    for (std::size_t at = 2; at + group <= words(); at += group) {
        // The short form lacks the fourth and fifth items, so "default" and "0xFFFF" fill those
        // places and its last two words move to the end.
        const int refused = group == kShortNvmeGroup
                                ? ParseNVMeBootDeviceParameters(arg(at), arg(at + 1), arg(at + 2), "default", "0xFFFF",
                                                                arg(at + 3), arg(at + 4))
                                : ParseNVMeBootDeviceParameters(arg(at), arg(at + 1), arg(at + 2), arg(at + 3),
                                                                arg(at + 4), arg(at + 5), arg(at + 6));
        if (refused != 0) return refused;
    }
    // Reached only when every group was accepted, so a refused device leaves these settings
    // unswitched.
    store({{"EB", 0}, {"SL", 1}, {"LL", 1}, {"WL", 0}});
    return 0;
}

// Compares the text, not a number, so "00" or "0x0" does not count as zero.
bool is_zero(const char* text) { return text != nullptr && std::strcmp(text, "0") == 0; }

// Outside NVMe mode a device takes three words, and a sixth word on the line takes the place of
// the default "prim". Operation 236 is set first and stands unless the all-zero form replaces it.
int set_boot_devices(const BootMode& mode) {
    operation(236);
    if (mode.nvme) return nvme_boot_devices();
    if (words() == 5) {
        // Three literal zeros are not parsed as a device: entry 0 is given zero names directly,
        // and operation 238 or 239 replaces 236.
        if (is_zero(arg(2)) && is_zero(arg(3)) && is_zero(arg(4))) {
            zero_target_names();
            AddBootDeviceToDeviceList(kZeroName, kZeroName, 0, 0, 0, 1);
            operation(mode.operation(238, 239));
            if (mode.bios)
                store({{"EB", 0}, {"ES", 1}});
            else
                store({{"SL", 0}, {"LL", 0}, {"WL", 0}});
            return end_directly(0);
        }
        return ParseBootDeviceParameters(arg(2), arg(3), arg(4), arg(4), "prim", 1);
    }
    if (words() == 6) {
        const int refused = ParseBootDeviceParameters(arg(2), arg(3), arg(4), arg(4), arg(5), 1);
        if (refused == 0) store_boot_device_settings(mode);
        return refused;
    }
    return refuse_missing_input();
}

// Shared by the adapter and port commands, which pass their own flags. The set flag goes up before
// the help test and stays up for a view, so with "info" both flags are 1 and code acting on them
// must look at the get flag too.
int alias(int32_t& set_flag, int32_t& get_flag) {
    set_flag = 1;
    if (help_asked()) return 0;
    if (words() != 3) return refuse_unrecognised();
    if (const int refused = adapter_strict(arg(1)); refused != 0) return refused;
    const char* text = arg(2);
    if (same_word(text, "info") || same_word(text, "view")) {
        get_flag = 1;
        return 0;
    }
    // The alias travels in the file name field, where a single space stands for deletion.
    if (same_word(text, "delete")) return store_file_name(" ");
    constexpr int kLongestAlias = 100;
    // An alias of 100 characters passes and one of 101 is refused.
    if (std::strlen(text) > kLongestAlias)
        return morix::cli::refuse(MORIX_CLI_UNSUPPORTED_OPTION,
                                  "HBA/Port alias name exceeds max length (%d characters)!", kLongestAlias);
    return store_file_name(text);
}

}  // namespace

namespace morix::cli::commands {

// Takes three words (the adapter with "default" or an OEM template) or name and value pairs. The
// table is emptied first, so that values from earlier use do not mix with this line's. The two
// load forms lower bUpdateHBAParam and raise their own flag instead.
int hba_parameters() {
    bUpdateHBAParam = 1;
    InitializeParamTable();
    if (help_asked()) return 0;
    if (words() < 3) return refuse_missing_input();
    if (words() == 3) {
        const char* word = arg(2);
        if (same_word(word, "default")) {
            if (const int refused = adapter_or_130(arg(1)); refused != 0) return refused;
            bLoadHBAParamDefault = 1;
            bUpdateHBAParam = 0;
            return 0;
        }
        if (!oem_template(word)) return refuse_missing_input();
        bLoadNVRAMTemplate = 1;
        if (const int refused = adapter_or_130(arg(1)); refused != 0) return refused;
        g_OEMType = FindOEMType(word);
        bUpdateHBAParam = 0;
        return 0;
    }
    // Command, adapter and whole pairs make an even count: one pair gives 4 words, while 5 means a
    // name without its value.
    if (words() % 2 != 0) return refuse_missing_input();
    if (adapter_lenient(arg(1)) != 0) return refuse_naming(MORIX_CLI_UNSUPPORTED_OPTION, arg(1));
    // Pairs are stored one at a time, so those before a refused pair are already in the table.
    // mutable_arg is needed because the check may rewrite the value in place.
    for (std::size_t at = 2; at + 1 < words(); at += 2)
        if (const int refused = parameter_pair(arg(at), mutable_arg(at + 1)); refused != 0) return refused;
    return 0;
}

// With "save" and a file name, bSaveNVRAMToFile replaces bUpdateRawNVRAM; otherwise the third word
// is the file to load. As "save" is tested first, a three-word line cannot load a file of that
// name.
int raw_nvram() {
    bUpdateRawNVRAM = 1;
    if (help_asked()) return 0;
    if (words() < 3) return refuse_missing_input();
    if (same_word(arg(2), "save")) {
        if (words() != 4) return refuse_unsupported(MORIX_CLI_UNSUPPORTED_OPTION);
        if (const int refused = adapter_strict(arg(1)); refused != 0) return refused;
        bSaveNVRAMToFile = 1;
        bUpdateRawNVRAM = 0;
        if (const int refused = store_save_file_name(arg(3)); refused != 0) return refused;
        return end_directly(0);
    }
    if (words() == 4) return refuse_naming(MORIX_CLI_UNRECOGNISED, arg(2));
    if (words() != 3) return refuse_unsupported(MORIX_CLI_UNSUPPORTED_OPTION);
    if (const int refused = adapter_lenient(arg(1)); refused != 0) return refused;
    if (const int refused = store_file_name(arg(2)); refused != 0) return refused;
    // The forced load needs both conditions; with just one of them the ordinary update flag stays
    // up.
    if (g_ForceUpdate != 0 && key_enabled(kProgramKey)) {
        bLoadHBANVRAMForce = 1;
        bUpdateRawNVRAM = 0;
    }
    return 0;
}

int global_nvram() {
    bUpdateGlobalNVRAM = 1;
    if (help_asked()) return 0;
    if (words() < 3) return refuse_missing_input();
    if (words() > 3) return refuse_unsupported(MORIX_CLI_UNSUPPORTED_OPTION);
    if (const int refused = adapter_or_130(arg(1)); refused != 0) return refused;
    return store_file_name(arg(2));
}

// The key is tested before the help request, so while it is off even a request for help is
// refused. After that the line needs an adapter and at least one whole pair.
int program_nvram() {
    const bool enabled = key_enabled(kProgramKey);
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "Enable Program NVRAM=%d", enabled ? 1 : 0);
    if (!enabled) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "End parsing.!");
        return refuse_unsupported(MORIX_CLI_REFUSED_BY_GATE);
    }
    bProgramNVRAM = 1;
    if (help_asked()) return 0;
    if (words() < 4 || words() % 2 != 0) return refuse_missing_input();
    if (const int refused = adapter_strict(arg(1)); refused != 0) return refused;
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "Initializing NVRAM table...");
    InitializeParamTable();
    // Whatever status parseNOVRAMProgramOption gives, a failure is reported as missing input.
    const int result = for_each_pair(2, [](const char* name, const char* value) {
        TUVOLogMessage(MESSAGE_TYPE_DEBUG, "Param Name=%s Value=%s", name, value);
        return parseNOVRAMProgramOption(name, value) == 0 ? 0 : refuse_missing_input();
    });
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "End parsing.!");
    return result;
}

int adapter_alias() { return alias(bSetHBAAlias, bGetHBAAlias); }
int port_alias() { return alias(bSetHBAPortAlias, bGetHBAPortAlias); }

// Checks the adapter, then goes by the third word: info or view, Enable, Disable, and otherwise
// set_boot_devices reads the words as devices. The mode is read once here and handed down, so one
// command cannot mix two modes.
int boot_devices() {
    bBootDeviceSelection = 1;
    discovery_on();
    if (help_asked()) return 0;
    const uint8_t mode_bits = GetBfsConfigMode();
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "SecondPassParseArg: ubootMode=0x%x", mode_bits);
    const BootMode mode{mode_bits == kBiosMode, (mode_bits & kNvmeModeBit) != 0};
    if (words() < 2) return end_directly(refuse_missing_input());
    if (adapter_lenient(arg(1)) != 0) return end_directly(refuse_naming(MORIX_CLI_UNSUPPORTED_OPTION, arg(1)));
    const char* what = arg(2);
    const bool view = same_word(what, "info") || same_word(what, "view");
    // The adapter word "all" is accepted for viewing only, so a change to boot settings or devices
    // cannot be asked for on all ports at once.
    if (same_word(arg(1), "all") && !view) return end_directly(refuse_naming(MORIX_CLI_UNSUPPORTED_OPTION, what));
    if (view) {
        if (words() > 3) return end_directly(refuse_naming(MORIX_CLI_UNSUPPORTED_OPTION, what));
        operation(mode.operation(230, 233));
        return end_directly(0);
    }
    if (same_word(what, "Enable")) return enable_boot(mode);
    if (same_word(what, "Disable")) return disable_boot(mode);
    return set_boot_devices(mode);
}

}  // namespace morix::cli::commands
