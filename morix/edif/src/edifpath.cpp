// Where the EDif configuration file lives, as the command-line tool records
// it at start-up, and which adapters support EDif.
#include "edifpath_internal.h"
#include "morix_boundary.h"

#include "morix/bitutils.h"
#include "morix/coreinit.h"
#include "morix/corelog.h"
#include "morix/logmessage.h"
#include "morix/prefs.h"
#include "morix/tuvoprefs.h"

#include "brenik/paths.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

namespace {

// Longest configuration file path (the recorded folder has the same limit).
constexpr std::size_t kMaxPathLength = CORE_PATH_SIZE - 1;
constexpr int kReadMode = 0;

// Subsystem ids (vendor, device) of the EDif-capable adapters.
struct SubsystemIds {
    uint16_t vendor;
    uint16_t device;
};
// An adapter matches only when both ids of one row agree: 0x1014 with 0x06C5 is in the table,
// 0x1014 with 0x02E8 is not, though each id appears in some row.
constexpr SubsystemIds kEncryptionCapable[] = {
    {0x1E6B, 0x02E8}, {0x1E6B, 0x02E9}, {0x1E6B, 0x02EA}, {0x1E6B, 0x02EB}, {0x1E6B, 0x02EC}, {0x1E6B, 0x02ED},
    {0x1E6B, 0x02EF}, {0x1E6B, 0x02F1}, {0x1E6B, 0x0308}, {0x1014, 0x06C5}, {0x1014, 0x06C6},
};

using Stream = std::unique_ptr<FILE, decltype(&PrefClosePreferenceFile)>;

// The folder the key names when it holds the configuration file; empty
// otherwise.
std::string folder_of(FILE* properties, const char* key) {
    char value[TUVO_PREF_VALUE_SIZE] = {};
    // A nonzero answer from the lookup counts as no folder, so the caller goes on to its next key.
    if (TUVOPrefGetProperty(properties, key, value) != 0) return {};
    return EDifFolderHoldsConfigFile(value) != 0 ? std::string(value) : std::string();
}

// "<folder>/auth-els.conf"; none when longer than a path may be.
std::optional<std::string> config_file_in(const std::string& folder) {
    std::string file = folder + "/" + EDIF_CONFIG_FILE_NAME;
    // The limit covers the folder, the slash and the file name together. With the 13 characters of
    // auth-els.conf, a folder of up to CORE_PATH_SIZE - 15 characters still fits.
    if (file.size() > kMaxPathLength) return std::nullopt;
    return file;
}

bool is_encryption_capable(uint16_t vendor, uint16_t device) {
    return std::any_of(std::begin(kEncryptionCapable), std::end(kEncryptionCapable),
                       [&](const SubsystemIds& ids) { return ids.vendor == vendor && ids.device == device; });
}

}  // namespace

// Builds the path anew from the recorded folder on each call, without testing that the file
// exists. An empty optional means the joined path is too long.
std::optional<std::string> morix::edif::config_file_path() { return config_file_in(CoreGetEDiffConfigPath()); }

void morix::edif::log_debug(std::string_view text) {
    // A string_view need not end in a null byte, so the text is copied before it goes to "%s".
    // Passing it as an argument also keeps percent signs in paths or names from being read as
    // formats.
    const std::string line(text);
    CoreLogMessage(MESSAGE_TYPE_DEBUG, "%s", line.c_str());
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s", line.c_str());
}

extern "C" {

int EDifFolderHoldsConfigFile(const char* folder) {
    return morix::at_c_boundary<morix::ZeroOutcomes<int>>([&]() -> int {
        // An empty folder must stop here, because joining it would give a path directly under the
        // root directory.
        if (folder == nullptr || *folder == '\0') return 0;
        const auto file = config_file_in(folder);
        // The resolved path serves the existence test alone; callers keep working with the folder
        // as it was given.
        return file && IsFileExist(brenik::paths::resolve(*file).c_str()) == 1 ? 1 : 0;
    });
}

// Records the first folder, in the order of kFolderKeys, that holds the configuration file and
// that CoreSetEDiffConfigPath accepts. A folder that fails either test passes the turn to the next
// key. The result stays -1 when the preference file does not open or no key succeeds.
int TUVOSetEDiffConfigPath(void) {
    return morix::at_c_boundary<morix::MinusOneOutcomes<int>>([&]() -> int {
        using morix::edif::log_debug;
        log_debug("TUVOSetEDiffConfigPath: Enter...");
        log_debug(std::string("TUVOSetEDiffConfigPath: ") + TUVOGetConfigFileName());
        int result = -1;
        // The stream closes itself when the block ends, also after the break; a null stream skips
        // the block and is never passed to the close function.
        if (const Stream properties{TUVOOpenPreferenceFile(TUVOGetConfigFileName(), kReadMode),
                                    &PrefClosePreferenceFile}) {
            for (const char* key : morix::edif::kFolderKeys) {
                const std::string folder = folder_of(properties.get(), key);
                if (!folder.empty() && CoreSetEDiffConfigPath(folder.c_str()) == 0) {
                    result = 0;
                    break;
                }
            }
        }
        log_debug("TUVOSetEDiffConfigPath: returns " + std::to_string(result));
        return result;
    });
}

int CoreIsAdapterWithEncryption(const SDMDevice* device) {
    return morix::at_c_boundary<morix::ZeroOutcomes<int>>([&]() -> int {
        if (device == nullptr) return 0;
        const auto& chip = device->DeviceChipProperty;
        // With four-digit ids the text takes 82 characters and its null byte, and snprintf would
        // cut anything longer.
        char ids[96];
        std::snprintf(ids, sizeof ids,
                      "CoreIsAdapterWithEncryption: DeviceID 0x%04x SubVendorID 0x%04x SubSystemID 0x%04x",
                      chip.DeviceID, chip.SubVendorID, chip.SubSystemID);
        morix::edif::log_debug(ids);
        // The decision rests on the subsystem pair; DeviceID is only logged.
        return is_encryption_capable(chip.SubVendorID, chip.SubSystemID) ? 1 : 0;
    });
}

}  // extern "C"
