// The selectable driver features of an adapter port: the binding
// configuration mode and the binding type. The library keeps no value of its
// own: "ConfigRequired=" and "Bind=" on the driver's options line of the
// modules configuration file hold them, and the entries here translate
// between the feature table's records and those two options.
#include "morix/hba_features.h"

#include "bk_persist_data.h"
#include "legacy_layer.h"

#include "morix/bk_persist.h"
#include "morix/bkfoapi.h"
#include "morix_boundary.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace {

using morix::persist::Status;

// Copies a table name into a record's fixed, terminated name field.
template <std::size_t N>
constexpr void copy_name(char (&field)[N], const char* name) {
    // The bound i + 1 < N leaves the last byte alone, so the name is terminated only because the
    // record starts zeroed. A longer name is cut to N - 1 characters.
    for (std::size_t i = 0; name[i] != '\0' && i + 1 < N; ++i) field[i] = name[i];
}

constexpr HbaFeatureEntry feature_row(uint32_t feature, uint32_t type, uint32_t maximum, uint32_t value,
                                      const char* name) {
    HbaFeatureEntry e{1,     sizeof(HbaFeatureEntry), feature, type, 0, maximum, value,
                      value, HBA_FEATURE_ATTR_TABLE,  0,       {}};
    copy_name(e.name, name);
    return e;
}

// The feature table; the first slot with feature id 0 ends it.
constexpr std::array<HbaFeatureEntry, HBA_FEATURE_TABLE_SLOTS> sup_features = {{
    feature_row(HBA_FEATURE_PERSISTENT_ONLY, 2, 1, 0, "Persistent Only"),
    feature_row(HBA_FEATURE_PERSISTENT_NEW, 2, 1, 1, "Persistent+New"),
    feature_row(HBA_FEATURE_NEW_ONLY, 2, 2, 2, "New Only"),
    feature_row(HBA_FEATURE_BIND_WWPN, 1, 1, 1, "Bind by WWPN"),
    feature_row(HBA_FEATURE_BIND_PID, 1, 1, 0, "Bind by PID"),
}};

constexpr std::size_t used_rows() {
    std::size_t n = 0;
    while (n < sup_features.size() && sup_features[n].feature != 0) ++n;
    return n;
}
constexpr std::size_t kUsedRows = used_rows();
// Breaks the build when a row is added or lost without this number following.
// SDGetHbaSupportedFeatureList tells callers this count as the size they need, so a change here
// changes what they must allocate.
static_assert(kUsedRows == 5);

constexpr IntFeature option_row(const char* name) {
    IntFeature f{0, 0, 0, {}};
    copy_name(f.name, name);
    return f;
}

// The driver options that hold the feature values.
constexpr std::array<IntFeature, INT_FEATURE_COUNT> int_features = {{
    option_row("Bind="),
    option_row("ConfigRequired="),
}};

constexpr uint32_t kApply = 0;
constexpr uint32_t kIgnore = 1;

using Options = std::span<IntFeature, INT_FEATURE_COUNT>;

std::string_view name_of(const IntFeature& option) { return {option.name, strnlen(option.name, sizeof option.name)}; }

// Searches the used rows only. Over all slots, id 0 could match an empty slot and pass for a
// feature; this way it gives null like any unknown id. The pointer goes into the constant table,
// so it stays valid.
const HbaFeatureEntry* row_of(uint32_t feature) {
    const auto used = std::span(sup_features).first(kUsedRows);
    const auto it =
        std::find_if(used.begin(), used.end(), [&](const HbaFeatureEntry& e) { return e.feature == feature; });
    return it == used.end() ? nullptr : &*it;
}

bool is_feature_id(uint32_t feature) { return row_of(feature) != nullptr; }

// The legacy record of the port's adapter, found through the library's
// handle lookup, and its driver module name.
struct Adapter {
    uint16_t index;
    std::string module;
};

std::optional<Adapter> adapter_of(int handle) {
    const std::optional<uint16_t> index = morix::legacy::api_instance(handle);
    if (!index) return std::nullopt;
    std::optional<std::string> module = morix::persist::module_of_record(*index);
    if (!module) return std::nullopt;
    return Adapter{*index, std::move(*module)};
}

// The module configuration file of the options line, first that opens.
Status read_config(morix::persist::ConfigFile& file) {
    return morix::persist::read_first_config(morix::persist::kMarkedConfFiles, file);
}

// The options line of the adapter's module, with its line end.
Status read_options_line(const std::string& module, std::string& line) {
    return morix::persist::read_options_line(morix::persist::kMarkedConfFiles, module, line);
}

// "<name><decimal>" as one token: the number.
std::optional<int32_t> option_value(std::string_view token, std::string_view name) {
    if (!token.starts_with(name) || token.size() == name.size()) return std::nullopt;
    const std::string_view digits = token.substr(name.size());
    int32_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // The whole rest of the token must be the number: "Bind=1" gives 1, while "Bind=1x" parses 1
    // but stops before the x and is refused. A number too large for 32 bits comes back with an
    // error code.
    if (error != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

// The words of an options line.
std::vector<std::string_view> tokens_of(std::string_view text) { return morix::persist::tokens(text, " \t\r\n"); }

Status load_options(int handle, Options options) {
    // Starts from the table's records, which brings in the option names the token search below
    // needs and sets value, present and remove to 0. Whatever the caller had in its records is
    // lost.
    std::copy(int_features.begin(), int_features.end(), options.begin());
    const std::optional<Adapter> adapter = adapter_of(handle);
    if (!adapter) return SD_ERR_INVALID_PARAMETER;
    std::string line;
    const Status status = read_options_line(adapter->module, line);
    // No options line for the module is a normal state: success, with both options left as not
    // present, so reported() falls back to the table's values.
    if (status == SD_ERR_PERSIST_DATA) return 0;
    if (status != 0) return status;
    for (std::string_view token : tokens_of(line)) {
        for (IntFeature& option : options) {
            if (const std::optional<int32_t> value = option_value(token, name_of(option))) {
                option.value = *value;
                option.present = 1;
                break;
            }
        }
    }
    return 0;
}

std::string option_text(const IntFeature& option) {
    std::string text(1, ' ');
    text += name_of(option);
    text += std::to_string(option.value);
    return text;
}

// The options line rebuilt from the option records: the words behind the
// matched "options <module>" are kept, the feature options rewritten or
// dropped, the missing ones appended.
std::string rebuilt_line(std::string_view old_line, const std::string& module, std::span<IntFeature> options) {
    // Worked case for a module m: the old line "options m Bind=1 x=3", with Bind set to 0 and
    // ConfigRequired present with 2, becomes "options m Bind=0 x=3 ConfigRequired=2". Words on the
    // line keep their order; only options not met there go to the end.
    const std::string head = "options " + module;
    const std::size_t at = morix::persist::find_options(old_line, module).value_or(0);
    std::string line(old_line.substr(0, at));
    line += head;
    for (std::string_view token : tokens_of(old_line.substr(at + head.size()))) {
        // Matching by prefix catches the option whatever follows the equals sign, so a word whose
        // number option_value refused is also replaced here and not carried along beside the new
        // one.
        const auto option = std::find_if(options.begin(), options.end(),
                                         [&](const IntFeature& o) { return token.starts_with(name_of(o)); });
        if (option == options.end()) {
            line += " ";
            line += token;
            continue;
        }
        if (option->remove == 0) line += option_text(*option);
        // Cleared so that the loop below doesn't append the option a second time. The records are
        // therefore used up by this call; write_options passes its own copy, not the caller's.
        option->present = 0;
    }
    for (const IntFeature& option : options)
        if (option.present != 0) line += option_text(option);
    return line + "\n";
}

// One line of text and its line end, after empty lines: nothing a caller
// passes for the options line may add lines of its own to the file.
bool is_single_line(std::string_view line) {
    // Strips leading line feeds. If there is nothing else, find_first_not_of gives npos and the
    // minimum turns that into the full length, leaving an empty body that passes. "\noptions m
    // x=1\n" passes too, "a\nb" doesn't.
    line.remove_prefix(std::min(line.find_first_not_of('\n'), line.size()));
    const std::string_view body = morix::persist::without_line_end(line);
    return body.find_first_of("\r\n") == std::string_view::npos;
}

// Puts `line` in place of the module's options lines, or at the end.
Status write_options_line(const std::string& module, std::string_view line) {
    morix::persist::ConfigFile file;
    if (const Status status = read_config(file); status != 0) return status;
    std::vector<std::string> lines;
    bool replaced = false;
    for (const std::string& old : file.lines) {
        // Commented-out options lines are kept as they are. When the module has several live
        // lines, each is replaced by the same new text, so none with older values is left behind.
        const bool match = !morix::persist::is_comment(old) && morix::persist::find_options(old, module);
        lines.push_back(match ? std::string(line) : old);
        replaced = replaced || match;
    }
    if (!replaced) {
        // A last line without its line end keeps its own line.
        if (!lines.empty() && !lines.back().ends_with('\n')) lines.back() += '\n';
        lines.emplace_back(line);
    }
    return morix::persist::write_config(file, lines);
}

Status write_options(int handle, std::span<const IntFeature, INT_FEATURE_COUNT> records) {
    const std::optional<Adapter> adapter = adapter_of(handle);
    if (!adapter) return SD_ERR_INVALID_PARAMETER;
    std::string old_line;
    const Status read = read_options_line(adapter->module, old_line);
    // SD_ERR_PERSIST_DATA is let through here: there is no line to rebuild, and the branch further
    // down makes a new one. Any other failure ends the call before the file is touched.
    if (read != 0 && read != SD_ERR_PERSIST_DATA) return read;
    // The option names are the table's: a caller's record says only what to
    // write, never which words go into the configuration file.
    std::array<IntFeature, INT_FEATURE_COUNT> options = int_features;
    for (std::size_t i = 0; i < options.size(); ++i) {
        options[i].present = records[i].present;
        options[i].remove = records[i].remove;
        options[i].value = records[i].value;
    }
    std::string line;
    if (read == 0) {
        line = rebuilt_line(old_line, adapter->module, options);
    } else {
        // The leading line feed sets the new line off with an empty line when it is appended.
        // Feeding rebuilt_line just "options" and the module name leaves it no old words, so the
        // result holds only the options marked present.
        line = '\n';
        line += rebuilt_line("options " + adapter->module, adapter->module, options);
    }
    // Checked before anything is written, so a line over the limit leaves the file as it was. The
    // length counts the line end and, for a new line, the leading line feed.
    if (line.size() > morix::persist::kLineMax) return SD_ERR_PERSIST_DATA;
    const Status status = write_options_line(adapter->module, line);
    // Runs after the file has been written, so that it sees the new line. It runs after a failed
    // write as well, and the status returned is that of the write.
    morix::persist::run_depmod();
    return status;
}

// The option a feature is kept in.
IntFeature& option_for(uint32_t feature, Options options) {
    // Every id other than the two binding ones lands on "ConfigRequired=", an unknown id included.
    // Callers therefore make sure first that the id is in the feature table.
    const bool binding = feature == HBA_FEATURE_BIND_WWPN || feature == HBA_FEATURE_BIND_PID;
    return options[binding ? INT_FEATURE_BIND : INT_FEATURE_CONFIG_REQUIRED];
}

// A record of the feature as the options set it.
HbaFeatureEntry reported(const HbaFeatureEntry& row, const Options options) {
    HbaFeatureEntry e = row;
    e.attributes |= HBA_FEATURE_ATTR_REPORTED;
    const IntFeature& bind = options[INT_FEATURE_BIND];
    const IntFeature& config = options[INT_FEATURE_CONFIG_REQUIRED];
    if (option_for(row.feature, options).present == 0) return e;
    e.attributes |= HBA_FEATURE_ATTR_FROM_LINE;
    switch (row.feature) {
    case HBA_FEATURE_PERSISTENT_ONLY: e.current = static_cast<uint32_t>(config.value); break;
    case HBA_FEATURE_PERSISTENT_NEW: e.current = config.value == 0 ? 1 : 0; break;
    case HBA_FEATURE_NEW_ONLY: e.current = config.value == 2 ? 1 : 0; break;
    case HBA_FEATURE_BIND_WWPN:
        // "Bind=0" gives 1 here and 0 for Bind by PID; "Bind=1" gives the reverse. Any other
        // number selects neither, and both records keep the table's value.
        if (bind.value == 0 || bind.value == 1) e.current = bind.value == 0 ? 1 : 0;
        break;
    case HBA_FEATURE_BIND_PID:
        if (bind.value == 0 || bind.value == 1) e.current = static_cast<uint32_t>(bind.value);
        break;
    default: break;
    }
    return e;
}

// Chooses the feature: its option gets the value that selects it.
void apply(uint32_t feature, Options options) {
    IntFeature& option = option_for(feature, options);
    option.present = 1;
    option.remove = 0;  // a later setting of the same option wins
    switch (feature) {
    case HBA_FEATURE_PERSISTENT_ONLY: option.value = 1; break;
    case HBA_FEATURE_PERSISTENT_NEW: option.value = 0; break;
    case HBA_FEATURE_NEW_ONLY: option.value = 2; break;
    case HBA_FEATURE_BIND_PID: option.value = 1; break;
    case HBA_FEATURE_BIND_WWPN: option.remove = 1; break;  // no "Bind=" reads as bind by port name
    default: break;
    }
}

// Three conditions: the operation is kApply, the value is exactly 1, and that value is in the
// feature's range. A value of 0 deselects nothing; a feature is left by choosing another one of
// the same option.
bool applies(const HbaFeatureSetting& setting) {
    return setting.iOperation == kApply && setting.iCurrent == 1 && fea_validate_entry_range(&setting) == 0;
}

Status locked_set(const char* operation, int handle, auto&& change) {
    // Held until return, so load, change and write form one step for those who take the same lock.
    // Without it, two setters could both start from the same old line and the later write would
    // undo the earlier.
    const morix::persist::LibraryLock lock;
    if (!lock.held()) return morix::persist::lock_refused(operation);
    std::array<IntFeature, INT_FEATURE_COUNT> options{};
    if (const Status status = fea_load_int_features(handle, options.data()); status != 0) return status;
    // The callback works on the local records in place. A nonzero status from it returns before
    // the write, so a refused setting leaves the file alone.
    if (const Status status = change(Options(options)); status != 0) return status;
    return fea_write_int_features(handle, options.data());
}

uint32_t lb_policy(int handle, uint32_t index, LbTypeList* policy, uint32_t persistent, bool set) {
    if (policy == nullptr) return SD_ERR_INVALID_PARAMETER;
    if (persistent != 0) {
        if (bkapi_hba_support_new_cfg_store(handle, static_cast<uint16_t>(index & 0xFFFF)) != 0)
            return bkfoapi_get_set_lbtype(handle, index, policy, set ? 1 : 0);
        std::puts(set ? "Set LB not supported" : "Get LB not supported");
        return SD_ERR_NOT_SUPPORTED;
    }
    std::array<std::uint8_t, LB_POLICY_RECORD_SIZE> record{};
    std::memcpy(record.data(), policy, record.size());
    const std::optional<uint16_t> found = morix::legacy::find_record(handle);
    if (!found) return SD_ERR_DEVICE_NOT_FOUND;
    const uint16_t driver_instance = morix::legacy::record(*found).drvr_inst;
    // The record's first two bytes take the driver's own instance number, found through the
    // handle, in place of what the caller put there. For a set, the remaining bytes go out as the
    // caller gave them.
    std::memcpy(record.data(), &driver_instance, sizeof driver_instance);
    const auto size = static_cast<uint32_t>(record.size());
    if (set) return BkFailOverDeviceIoControl(handle, FO_CC_SET_LB_POLICY, 0, record.data(), size, nullptr, 0, nullptr);
    const uint32_t status =
        BkFailOverDeviceIoControl(handle, FO_CC_GET_LB_POLICY, 0, nullptr, 0, record.data(), size, nullptr);
    // Copied back whatever the driver returned, so the caller's policy is overwritten after a
    // failed request too; the status tells whether its content counts.
    std::memcpy(policy, record.data(), record.size());
    return status;
}

}  // namespace

extern "C" {

uint32_t fea_validate_entry_range(const HbaFeatureSetting* setting) {
    // The result is 0 for a valid setting and 1 for a null pointer, an unknown id or a value
    // outside the row's limits. New Only has maximum 2, so 2 passes and 3 gives 1.
    if (setting == nullptr) return 1;
    return morix::at_c_boundary<morix::OneOutcomes<uint32_t>>([&]() -> uint32_t {
        const HbaFeatureEntry* row = row_of(setting->iFeature);
        return row != nullptr && row->minimum <= setting->iCurrent && setting->iCurrent <= row->maximum ? 0 : 1;
    });
}

uint32_t fea_load_int_features(int handle, IntFeature* features) {
    if (features == nullptr) return SD_ERR_INVALID_PARAMETER;
    return morix::at_c_boundary<morix::SdOutcomes>(
        [&]() -> uint32_t { return load_options(handle, Options(features, INT_FEATURE_COUNT)); });
}

uint32_t fea_write_int_features(int handle, const IntFeature* features) {
    if (features == nullptr) return SD_ERR_INVALID_PARAMETER;
    return morix::at_c_boundary<morix::SdOutcomes>([&]() -> uint32_t {
        return write_options(handle, std::span<const IntFeature, INT_FEATURE_COUNT>(features, INT_FEATURE_COUNT));
    });
}

uint32_t bkapi_get_drv_param_optline(uint32_t instance, char* line) {
    if (line == nullptr) return SD_ERR_INVALID_PARAMETER;
    return morix::at_c_boundary<morix::SdOutcomes>([&]() -> uint32_t {
        const std::optional<std::string> module = morix::persist::module_of_record(instance);
        if (!module) return SD_ERR_INVALID_PARAMETER;
        std::string found;
        if (const Status status = read_options_line(*module, found); status != 0) return status;
        // No size is passed in, so the caller's buffer must have room for the whole options line,
        // its line end included, and the terminator.
        std::memcpy(line, found.data(), found.size());
        line[found.size()] = '\0';
        return 0;
    });
}

uint32_t bkapi_set_drv_param_optline(uint32_t instance, const char* line) {
    if (line == nullptr) return SD_ERR_INVALID_PARAMETER;
    return morix::at_c_boundary<morix::SdOutcomes>([&]() -> uint32_t {
        const std::optional<std::string> module = morix::persist::module_of_record(instance);
        if (!module) return SD_ERR_INVALID_PARAMETER;
        const std::size_t length = strnlen(line, morix::persist::kLineMax + 1);
        if (length > morix::persist::kLineMax) return SD_ERR_PERSIST_DATA;
        const std::string_view text(line, length);
        if (!is_single_line(text)) return SD_ERR_INVALID_PARAMETER;
        return write_options_line(*module, text);
    });
}

uint32_t SDGetHbaFeature(int handle, uint32_t feature, HbaFeatureEntry* entry) {
    if (entry == nullptr) return SD_ERR_INVALID_PARAMETER;
    return morix::at_c_boundary<morix::SdOutcomes>([&]() -> uint32_t {
        std::array<IntFeature, INT_FEATURE_COUNT> options{};
        if (const Status status = fea_load_int_features(handle, options.data()); status != 0) return status;
        const HbaFeatureEntry* row = row_of(feature);
        // The options are loaded first, so a bad handle is reported ahead of a bad id. Ids above
        // HBA_FEATURE_NEW_ONLY are refused here even if the table holds them; the list call
        // reports every used row.
        if (row == nullptr || feature > HBA_FEATURE_NEW_ONLY) return SD_ERR_INVALID_REQUEST;
        *entry = reported(*row, options);
        return 0;
    });
}

uint32_t SDGetHbaSupportedFeatureList(int handle, HbaFeatureList* list) {
    if (list == nullptr) return SD_ERR_INVALID_PARAMETER;
    return morix::at_c_boundary<morix::SdOutcomes>([&]() -> uint32_t {
        std::array<IntFeature, INT_FEATURE_COUNT> options{};
        if (const Status status = fea_load_int_features(handle, options.data()); status != 0) return status;
        // The count is both the room the caller offers and the answer. With 4 it becomes 5 and no
        // record is written, so a caller can ask with 0, allocate and call again.
        if (list->count < kUsedRows) {
            list->count = kUsedRows;
            return SD_ERR_BUFFER_TOO_SMALL;
        }
        // The records follow the count word without padding.
        auto* out = reinterpret_cast<std::uint8_t*>(list) + offsetof(HbaFeatureList, entries);
        for (std::size_t i = 0; i < kUsedRows; ++i) {
            const HbaFeatureEntry e = reported(sup_features[i], options);
            std::memcpy(out + i * sizeof e, &e, sizeof e);
        }
        list->count = kUsedRows;
        return 0;
    });
}

uint32_t SDSetHbaFeature(int handle, uint32_t feature, uint32_t value, uint32_t operation) {
    return morix::at_c_boundary<morix::SdOutcomes>([&]() -> uint32_t {
        return locked_set("SDSetHbaFeature", handle, [&](Options options) -> Status {
            if (operation != kApply && operation != kIgnore) return SD_ERR_INVALID_PARAMETER;
            if (!is_feature_id(feature)) return SD_ERR_INVALID_REQUEST;
            const HbaFeatureSetting setting{feature, value, operation, 0};
            if (fea_validate_entry_range(&setting) == 0) {
                // An option already on the line is rewritten with its value.
                option_for(feature, options).present = 0;
                if (applies(setting)) apply(feature, options);
            }
            return 0;
        });
    });
}

uint32_t SDSetHbaFeatureList(int handle, const HbaFeatureSettingList* list) {
    if (list == nullptr) return SD_ERR_INVALID_PARAMETER;
    return morix::at_c_boundary<morix::SdOutcomes>([&]() -> uint32_t {
        return locked_set("SDSetHbaFeatureList", handle, [&](Options options) -> Status {
            // The list defines both options anew.
            for (IntFeature& option : options) option.present = 0, option.value = 0;
            // An option that no setting selects now holds 0, and its word on the line is rewritten
            // so: a list with New Only alone turns "Bind=1 ConfigRequired=1" into "Bind=0
            // ConfigRequired=2".
            const std::span<const HbaFeatureSetting> settings(list->settings, list->count);
            for (const HbaFeatureSetting& setting : settings) {
                // A refused entry ends the call before the write, so no part of such a list
                // reaches the file; settings handled earlier are dropped with the local records.
                if (setting.iOperation != kApply && setting.iOperation != kIgnore) return SD_ERR_INVALID_PARAMETER;
                if (!is_feature_id(setting.iFeature)) return SD_ERR_INVALID_REQUEST;
                if (applies(setting)) apply(setting.iFeature, options);
            }
            return 0;
        });
    });
}

uint32_t ISDFoGetLBPolicy(int handle, uint32_t index, LbTypeList* policy, uint32_t persistent) {
    return morix::at_c_boundary<morix::SdOutcomes>(
        [&]() -> uint32_t { return lb_policy(handle, index, policy, persistent, false); });
}

uint32_t ISDFoSetLBPolicy(int handle, uint32_t index, LbTypeList* policy, uint32_t persistent) {
    return morix::at_c_boundary<morix::SdOutcomes>(
        [&]() -> uint32_t { return lb_policy(handle, index, policy, persistent, true); });
}

}  // extern "C"
