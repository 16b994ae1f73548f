// The tool engine's paths, preference files, integer settings, adapter
// aliases and driver/host version queries.
#include "morix/tuvoprefs.h"

#include "pref_check.h"

#include "brenik/files.h"
#include "brenik/paths.h"
#include "morix/logmessage.h"
#include "morix/menucontrol.h"
#include "morix/prefs.h"
#include "morix/print.h"
#include "seams.h"
#include "utils_internal.h"
#include "morix_boundary.h"
#include "xml_report_internal.h"
#include "adapter_texts.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

extern "C" {
// These path buffers are the shared state of the engine's preference code: SetTUVOPath and
// SetAppPath empty them, settle g_InstallationDir and then derive the file names from it, and the
// preference and alias functions open whatever names the buffers hold at that moment. An empty
// string means not set yet. No lock guards them, so path setup must not run while another thread
// reads them.
char g_InstallationDir[TUVO_PATH_SIZE] = "";
char g_CurrentDir[TUVO_PATH_SIZE] = "";
char g_TUVOConfigFileName[TUVO_PATH_SIZE] = "";
char g_MenuConfigFileName[TUVO_PATH_SIZE] = "";
char g_AliasFileName[TUVO_PATH_SIZE] = "";
char g_GlobalAliasFileName[TUVO_PATH_SIZE] = "";
char g_TUVOExitCodesFileName[TUVO_PATH_SIZE] = "";
char g_FlashVersionCfgFileName[TUVO_PATH_SIZE] = "";
}

namespace {

constexpr int kDebug = MESSAGE_TYPE_DEBUG;
constexpr std::size_t kLineBufferSize = PREF_MAX_LINE + 1;
constexpr mode_t kNewFileMode = 0644;

constexpr const char* kMenuFileName = "menu.properties";
constexpr const char* kLocalAliasFileName = "agent.properties";
constexpr const char* kGlobalAliasPath = "/etc/agent.properties";
constexpr const char* kExitCodesFileName = "kelvo-exitcodes.txt";
constexpr const char* kFlashConfigFileName = "flashcfg.properties";
constexpr const char* kInstallationDirKey = "node.app.installation.local.directory";
constexpr const char* kAbortKey = "node.app.diag.ascii.abortkey";
constexpr int kLineFeed = 10;

// fopen modes of TUVOOpenPreferenceFile by mode number; any other is "r+".
struct OpenMode {
    int mode;
    const char* text;
};
// Mode 1 has no entry and so gets "r+", which needs an existing, writable file and keeps its
// content; modes 2 and 3 empty the file as it is opened.
constexpr OpenMode kOpenModes[] = {{0, "r"}, {2, "w"}, {3, "w+"}, {4, "a"}, {5, "a+"}};

// Chip designations (first five characters, case-blind) of the later 2 Gb
// and the 4 Gb families whose option ROM takes a 1 MB update.
constexpr const char* kOneMbOptionRomChips[] = {"YD232", "YD236", "YD242", "YD243", "YD244", "YD542", "YD543"};
// PCI device ids whose option ROM does not.
constexpr uint16_t kSmallOptionRomDevices[] = {0x2200, 0x2300, 0x2310, 0x2312, 0x6312};

// Taking the array by reference lets sizeof give its full size. Longer text is cut to
// TUVO_PATH_SIZE - 1 characters without a sign to the caller. memmove, not memcpy, because text
// may be a view of the target itself, as when a caller passes back what TUVOGetInstallationDir
// returned.
void copy_path(char (&target)[TUVO_PATH_SIZE], std::string_view text) {
    const std::size_t n = std::min(text.size(), sizeof target - 1);
    std::memmove(target, text.data(), n);
    target[n] = '\0';
}

std::string default_installation_dir() { return brenik::paths::resolve(TUVO_DEFAULT_INSTALLATION_DIR); }

using morix::prefs::split;

// Writes pass the shared preference check; a key must also be named, and a
// value (an alias, for all a writer can tell) stays within the alias limit.
bool is_acceptable_entry(std::string_view key, std::string_view value) {
    return !key.empty() && value.size() <= TUVO_ALIAS_MAX && morix::prefs::is_acceptable_entry(key, value);
}

std::optional<struct stat> stat_of(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return st;
}

// Reads every line of the file (at most PREF_MAX_LINE characters each).
// nullopt on a read error.
std::optional<std::vector<std::string>> read_lines(FILE* stream) {
    std::vector<std::string> lines;
    char buffer[kLineBufferSize];
    while (std::fgets(buffer, sizeof buffer, stream) != nullptr) lines.emplace_back(buffer);
    // fgets returns null at the end of the file and on an error alike; without this test a
    // half-read file would pass as whole, and TUVOPrefSetProperty would write the shorter content
    // back.
    if (std::ferror(stream) != 0) return std::nullopt;
    return lines;
}

// The line rebuilt for `key` when one of its tokens equals it.
std::optional<std::string> rebuilt_line(const std::string& line, std::string_view key, std::string_view value,
                                        bool replace) {
    // With key "a" and value "9", "a=1\n" becomes "a=9\n" when replace is set and stays "a=1\n"
    // when it is not. Text after the value token is dropped: "a=1=2\n" without replace becomes
    // "a=1\n".
    const std::vector<std::string_view> tokens = split(line, "=\n");
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        if (tokens[i] != key) continue;
        std::string rebuilt(key);
        rebuilt += '=';
        if (replace)
            rebuilt += value;
        else if (i + 1 < tokens.size())
            rebuilt += tokens[i + 1];
        rebuilt += '\n';
        return rebuilt;
    }
    return std::nullopt;
}

std::string node_wwn_text(const uint8_t* wwn, const char* separator) {
    char text[64];
    std::snprintf(text, sizeof text, "%02x%s%02x%s%02x%s%02x%s%02x%s%02x%s%02x%s%02x", wwn[0], separator, wwn[1],
                  separator, wwn[2], separator, wwn[3], separator, wwn[4], separator, wwn[5], separator, wwn[6],
                  separator, wwn[7]);
    return text;
}

// Port 0 selects the adapter's own alias, keyed by serial number; another value selects the port's
// alias, keyed by the node and port WWNs. GetAdapterAlias and SetAdapterAlias both build their
// keys here, so a change to the format makes aliases stored under the old keys unfindable.
std::string alias_key(const SDMDevice& device, int port) {
    char key[TUVO_KEY_MAX + 1];
    if (port == 0) {
        char serial[32];
        GetAdapterSerialNo(&device, serial);
        std::snprintf(key, sizeof key, "host.%s.hba.alias", serial);
    } else {
        std::snprintf(key, sizeof key, "%s.name",
                      morix::port_key_prefix(device.DeviceNodeProperty.WWN, device.DevicePortProperty.WWN).c_str());
    }
    return key;
}

bool is_readable_file(const std::string& path) { return !path.empty() && ::access(path.c_str(), R_OK) == 0; }

// Adds the slash only where one is needed: "/opt/a" and "/opt/a/" both give "/opt/a/name", while
// an empty folder gives the bare "name", relative to the working directory.
std::string joined(std::string_view folder, std::string_view name) {
    std::string path(folder);
    if (!path.empty() && path.back() != '/') path += '/';
    path += name;
    return path;
}

std::optional<std::string> working_directory() {
    char buffer[TUVO_PATH_SIZE];
    if (::getcwd(buffer, sizeof buffer) == nullptr) return std::nullopt;
    return std::string(buffer);
}

// Copies the global alias file over the local one as "cp -p" would: same
// content, mode, owner and times. The source is never followed through a
// link.
bool copy_alias_file(const std::string& source, const std::string& target) {
    const std::optional<std::string> data = brenik::files::read_file(source);
    struct stat st {};
    // lstat describes a link itself, not its target, so a symbolic link fails S_ISREG and nothing
    // is written. The same result supplies the mode, owner and times below.
    if (!data || ::lstat(source.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    const brenik::files::ReplaceOptions keep{.mode = st.st_mode,
                                             .owner = std::pair(st.st_uid, st.st_gid),
                                             .times = std::array<timespec, 2>{st.st_atim, st.st_mtim}};
    return brenik::files::replace_file(target, *data, keep);
}

// Needs g_InstallationDir to be final: the names are built once, and a later
// TUVOSetInstallationDir does not change them. The global alias file is the exception, since it
// lies outside that directory and goes through brenik::paths::resolve instead.
void set_paths_under_installation_dir() {
    const std::string dir = g_InstallationDir;
    auto in_dir = [&](const char* name) { return dir + "/" + name; };
    copy_path(g_TUVOConfigFileName, in_dir(TUVO_CONFIG_FILE_NAME));
    copy_path(g_MenuConfigFileName, in_dir(kMenuFileName));
    copy_path(g_AliasFileName, in_dir(kLocalAliasFileName));
    copy_path(g_TUVOExitCodesFileName, in_dir(kExitCodesFileName));
    copy_path(g_FlashVersionCfgFileName, in_dir(kFlashConfigFileName));
    copy_path(g_GlobalAliasFileName, brenik::paths::resolve(kGlobalAliasPath));
}

// The major and minor numbers of a release text "a.b...": the text before
// the first '.', and the field after it.
struct ReleaseFields {
    std::string major;
    std::string minor;
};

ReleaseFields release_fields(std::string_view release) {
    const std::vector<std::string_view> fields = split(release, ".");
    ReleaseFields result;
    if (!fields.empty()) result.major = fields[0];
    if (fields.size() > 1) result.minor = fields[1];
    return result;
}

int driver_text_contains(const SDMDevice* device, const char* needle) {
    if (device == nullptr) return 0;
    const char* text = device->DeviceNodeProperty.DriverVersion;
    // strnlen keeps the search inside the fixed-size field even when no terminator is stored in
    // it. The match is case-sensitive.
    const std::string_view version(text, strnlen(text, sizeof device->DeviceNodeProperty.DriverVersion));
    return version.find(needle) != std::string_view::npos ? 1 : 0;
}

}  // namespace

extern "C" {

// The getters return the global buffers themselves, not copies: a returned pointer stays valid for
// the life of the program, but its text changes with the next path setup.
const char* TUVOGetInstallationDir(void) { return g_InstallationDir; }
const char* TUVOGetCurrentDir(void) { return g_CurrentDir; }
const char* TUVOGetConfigFileName(void) { return g_TUVOConfigFileName; }
const char* GetMenuConfigFileName(void) { return g_MenuConfigFileName; }
const char* TUVOGetAliasFileName(void) { return g_AliasFileName; }
const char* TUVOGetGlobalAliasFileName(void) { return g_GlobalAliasFileName; }
const char* TUVOGetExitCodesFileName(void) { return g_TUVOExitCodesFileName; }

// Null leaves the directory as it was. The derived file names are not refreshed here; that takes
// set_paths_under_installation_dir or, for the configuration file alone, TUVOSetReferenceFile.
int TUVOSetInstallationDir(const char* path) {
    if (path == nullptr) return -1;
    copy_path(g_InstallationDir, path);
    return 0;
}

int TUVOSetCurrentDir(const char* path) {
    if (path == nullptr) return -1;
    copy_path(g_CurrentDir, path);
    return 0;
}

void TUVOSetReferenceFile(void) {
    morix::at_c_boundary<morix::NoStatusOutcomes>([&] {
        // No separator is added: the installation directory ends with '/'.
        copy_path(g_TUVOConfigFileName, std::string(g_InstallationDir) + TUVO_CONFIG_FILE_NAME);
    });
}

void InitPath(void) {
    for (char* path : {g_InstallationDir, g_CurrentDir, g_TUVOConfigFileName, g_MenuConfigFileName, g_AliasFileName,
                       g_GlobalAliasFileName, g_TUVOExitCodesFileName, g_FlashVersionCfgFileName}) {
        path[0] = '\0';
    }
}

// Reports the default installation directory and makes it the current one. The global is set from
// buffer rather than from dir, so a small size that cuts the text leaves caller and engine with
// the same shortened path.
int SetApplicationPath(char* buffer, int size) {
    if (buffer == nullptr || size < 1) return -1;
    return morix::at_c_boundary<morix::MinusOneOutcomes<int>>([&]() -> int {
        const std::string dir = default_installation_dir();
        std::snprintf(buffer, static_cast<std::size_t>(size), "%s", dir.c_str());
        TUVOSetInstallationDir(buffer);
        return 0;
    });
}

// Takes a readable adapter properties file as proof of the installation, looking first in
// g_InstallationDir and then in the working directory, which becomes the installation directory if
// the file is there. When the file is in neither, the default directory is set and
// TUVO_APPLICATION_PATH_NOT_FOUND returned, so g_InstallationDir is filled even after that error.
int CheckApplicationPath(void) {
    return morix::at_c_boundary<brenik::StatusOutcomes<int, TUVO_APPLICATION_PATH_NOT_FOUND>>([&]() -> int {
        if (is_readable_file(joined(g_InstallationDir, TUVO_ADAPTER_PROPERTIES_FILE_NAME))) return 0;
        // A file that anyone may place in the shared temporary folder is no
        // proof of where the tool is installed: that folder is not probed.
        const std::optional<std::string> cwd = working_directory();
        if (!cwd) return 0;
        TUVOLogMessage(kDebug, "CheckApplicationPath: Trying %s directory", cwd->c_str());
        const std::string candidate = joined(*cwd, TUVO_ADAPTER_PROPERTIES_FILE_NAME);
        if (is_readable_file(candidate)) {
            TUVOSetInstallationDir(cwd->c_str());
            return 0;
        }
        TUVOLogMessage(MESSAGE_TYPE_ERROR, "Unable to open file '%s' for reading!", candidate.c_str());
        TUVOSetInstallationDir(default_installation_dir().c_str());
        return TUVO_APPLICATION_PATH_NOT_FOUND;
    });
}

// Both parameters are ignored; the directory is the default one. The order matters: InitPath would
// wipe the directory if it ran later, and the file names can be derived only once the directory is
// set. The result is that of parsing the menu file.
int SetTUVOPath(const char* /*first*/, const char* /*second*/) {
    return morix::at_c_boundary<morix::MinusOneOutcomes<int>>([&]() -> int {
        InitPath();
        char buffer[256];
        if (SetApplicationPath(buffer, sizeof buffer) != 0) CheckApplicationPath();
        set_paths_under_installation_dir();
        return BuildAndParseMenuConfigFile(g_MenuConfigFileName);
    });
}

// Like SetTUVOPath, but with a directory given by the caller and checked by CheckApplicationPath,
// and with g_CurrentDir filled too. directory must not be the pointer from TUVOGetInstallationDir,
// because InitPath empties that buffer before it is read. A menu file that fails to load is logged
// and does not change the result.
int SetAppPath(const char* directory) {
    return morix::at_c_boundary<brenik::StatusOutcomes<int, TUVO_APPLICATION_PATH_NOT_FOUND>>([&]() -> int {
        InitPath();
        if (directory != nullptr) TUVOSetInstallationDir(directory);
        const int checked = CheckApplicationPath();
        set_paths_under_installation_dir();
        TUVOLogMessage(kDebug, "SetTUVOPath: g_TUVOConfigFileName=%s", g_TUVOConfigFileName);
        TUVOLogMessage(kDebug, "SetTUVOPath: g_MenuConfigFileName=%s", g_MenuConfigFileName);
        TUVOLogMessage(kDebug, "SetTUVOPath: g_TUVOExitCodesFileName=%s", g_TUVOExitCodesFileName);
        TUVOLogMessage(kDebug, "SetTUVOPath: g_FlashVersionCfgFileName=%s", g_FlashVersionCfgFileName);
        TUVOLogMessage(kDebug, "SetTUVOPath: g_GlobalAliasFileName=%s", g_GlobalAliasFileName);
        TUVOLogMessage(kDebug, "SetTUVOPath: g_AliasFileName=%s", g_AliasFileName);
        if (BuildAndParseMenuConfigFile(g_MenuConfigFileName) == -1)
            TUVOLogMessage(MESSAGE_TYPE_ERROR, "Cannot open/read file (%s)!", g_MenuConfigFileName);
        if (const auto cwd = working_directory()) TUVOSetCurrentDir(cwd->c_str());
        TUVOLogMessage(kDebug, "SetTUVOPath: Current Dir=%s", g_CurrentDir);
        TUVOLogMessage(kDebug, "SetTUVOPath: exit %d", checked);
        return checked;
    });
}

// Settles the installation directory in this order: the value stored in the configuration file of
// the default directory; if that file lacks the key, the working directory, or the default one
// when there is none; with no such file, the working directory if it holds a readable
// configuration file; else the default. g_TUVOConfigFileName is changed along the way.
int GetAppInstallationDirectory(char* output, int size) {
    if (output == nullptr) return -1;
    return morix::at_c_boundary<morix::MinusOneOutcomes<int>>([&]() -> int {
        const std::string default_dir = default_installation_dir();
        copy_path(g_TUVOConfigFileName, default_dir + "/" + TUVO_CONFIG_FILE_NAME);
        TUVOLogMessage(kDebug, "GetAppInstallationDirectory: Default Config File=%s", g_TUVOConfigFileName);
        const std::optional<std::string> cwd = working_directory();
        FILE* stream = PrefOpenPreferenceFile(g_TUVOConfigFileName);
        if (stream != nullptr) {
            const char* value = PrefGetProperty(stream, kInstallationDirKey);
            if (value != nullptr) {
                TUVOSetInstallationDir(value);
                // output is written only here. The other branches also return 0 but leave it
                // alone, so the caller should fill it beforehand and can read the directory in use
                // from TUVOGetInstallationDir.
                if (size > 0) std::snprintf(output, static_cast<std::size_t>(size), "%s", value);
            } else {
                TUVOSetInstallationDir(cwd ? cwd->c_str() : default_dir.c_str());
            }
            PrefClosePreferenceFile(stream);
        } else if (cwd) {
            copy_path(g_TUVOConfigFileName, *cwd + "/" + TUVO_CONFIG_FILE_NAME);
            if (is_readable_file(g_TUVOConfigFileName)) {
                TUVOLogMessage(kDebug, "GetAppInstallationDirectory: ptr=%s", cwd->c_str());
                TUVOSetInstallationDir(cwd->c_str());
            } else {
                TUVOSetInstallationDir(default_dir.c_str());
            }
        } else {
            TUVOSetInstallationDir(default_dir.c_str());
        }
        TUVOLogMessage(kDebug, "GetAppInstallationDirectory: Installation Directory=%s", g_InstallationDir);
        return 0;
    });
}

// Stores the directory under the key GetAppInstallationDirectory reads, in the file
// g_TUVOConfigFileName names now, so that name must be set first. g_InstallationDir itself is not
// changed.
int SetAppPathInPropertyFile(const char* path) {
    FILE* stream = PrefOpenPreferenceFile(g_TUVOConfigFileName);
    if (stream == nullptr || path == nullptr) {
        PrefClosePreferenceFile(stream);
        return -1;
    }
    const int result = PrefSetProperty(stream, kInstallationDirKey, path);
    PrefClosePreferenceFile(stream);
    return result;
}

FILE* TUVOOpenPreferenceFile(const char* path, int mode) {
    if (path == nullptr) return nullptr;
    const char* text = "r+";
    for (const OpenMode& entry : kOpenModes) {
        if (entry.mode == mode) text = entry.text;
    }
    FILE* stream = std::fopen(path, text);
    if (stream == nullptr) TUVOLogMessage(kDebug, "Failed to open preference file (%s).", path);
    return stream;
}

// Returns 0 when the key is found, 1 for a null stream and -1 for a null key, a missing key or a
// read error. The first matching line wins. A key without a value also returns 0 but leaves value
// untouched, so the caller should set it beforehand.
int TUVOPrefGetProperty(FILE* stream, const char* key, char* value) {
    if (stream == nullptr) {
        TUVOLogMessage(kDebug, "TUVOPrefGetProperty: preferenceFile == NULL");
        return 1;
    }
    if (key == nullptr) return -1;
    return morix::at_c_boundary<morix::MinusOneOutcomes<int>>([&]() -> int {
        // Starts from the top whatever was read before and clears the stream's error flag, so the
        // ferror test below speaks of this pass alone.
        std::rewind(stream);
        char line[kLineBufferSize];
        while (std::fgets(line, sizeof line, stream) != nullptr) {
            const std::vector<std::string_view> tokens = split(line, "=\n");
            for (std::size_t i = 0; i < tokens.size(); ++i) {
                if (tokens[i] != key) continue;
                if (i + 1 < tokens.size() && value != nullptr) {
                    // The token came from a line of at most 511 characters, so
                    // it fits the caller's 512-byte buffer.
                    std::memcpy(value, tokens[i + 1].data(), tokens[i + 1].size());
                    value[tokens[i + 1].size()] = '\0';
                }
                return 0;
            }
        }
        if (std::ferror(stream) != 0) TUVOLogMessage(kDebug, "PrefGetProperty: Failed to read preference file.");
        return -1;
    });
}

// Tests whether the text ends in a newline: 0 for yes, also for an empty or null stream, else a
// nonzero sum of the characters. "ab" without a newline gives 1 + 97 + (98 << 7) = 12642. Reading
// starts at the current position, so the caller must rewind first if the whole file is meant.
uint32_t CheckFile(FILE* stream, const char* name, int foldCase) {
    if (stream == nullptr) return 0;
    uint32_t result = 1;
    unsigned shift = 0;
    bool at_line_start = true;
    for (int c = std::fgetc(stream); c != EOF; c = std::fgetc(stream)) {
        if (c == '\n') {
            shift = 0;
            at_line_start = true;
            continue;
        }
        at_line_start = false;
        int code = c;
        if (foldCase != 0 && code >= 'A' && code <= 'Z') code = code - 'A' + 'a';
        result += static_cast<uint32_t>(code) << shift;
        shift = (shift + 7) % 16;
    }
    if (at_line_start) return 0;
    TUVOLogMessage(kDebug, "Missing newline at end of file %s\n", name != nullptr ? name : "");
    // A sum that wrapped to 0 must still report the missing newline.
    return result != 0 ? result : 1;
}

// Reads the file into memory, rebuilds it there and hands the result to replace_file, so nothing
// is written until the new content is complete. With replace 0 an existing key keeps its value and
// only a missing key is added. A file that does not exist yet starts out with no lines.
int TUVOPrefSetProperty(const char* path, const char* key, const char* value, int replace) {
    TUVOLogMessage(kDebug, "TUVOPrefSetProperty: Open file %s with prefKey=%s and value=%s", path ? path : "",
                   key ? key : "", value ? value : "");
    // The null tests must come first: is_acceptable_entry takes string views, and a view cannot be
    // built from a null pointer.
    if (key == nullptr || value == nullptr || !is_acceptable_entry(key, value)) {
        TUVOLogMessage(MESSAGE_TYPE_ERROR, "TUVOPrefSetProperty: refused key or value for %s", path ? path : "");
        return TUVO_PREF_WRITE_FAILED;
    }
    if (path == nullptr || path[0] == '\0') {
        TUVOLogMessage(kDebug, "Unable to open preference file (%s)!", path ? path : "");
        return TUVO_PREF_OPEN_FAILED;
    }
    return morix::at_c_boundary<brenik::StatusOutcomes<int, TUVO_PREF_WRITE_FAILED>>([&]() -> int {
        const std::string target = path;
        const std::optional<struct stat> before = stat_of(target);
        std::vector<std::string> lines;
        if (before) {
            FILE* stream = TUVOOpenPreferenceFile(path, 0);
            if (stream == nullptr) {
                TUVOLogMessage(kDebug, "Unable to open preference file (%s)!", path);
                return TUVO_PREF_OPEN_FAILED;
            }
            std::optional<std::vector<std::string>> read = read_lines(stream);
            std::fclose(stream);
            if (!read) {
                TUVOLogMessage(kDebug, "Failed to read preference file %s!", path);
                return TUVO_PREF_READ_FAILED;
            }
            lines = std::move(*read);
        }
        std::string content;
        bool matched = false;
        // The loop does not stop at the first match: a key that occurs on several lines is
        // rewritten on each, so with replace set no old value is left behind.
        for (const std::string& line : lines) {
            const std::optional<std::string> rebuilt = rebuilt_line(line, key, value, replace != 0);
            content += rebuilt ? *rebuilt : line;
            matched = matched || rebuilt.has_value();
        }
        if (!matched) {
            // Without this newline the new entry would run into an unfinished last line: "a=1"
            // plus b=2 must give "a=1\nb=2\n", not "a=1b=2\n".
            if (!content.empty() && content.back() != '\n') content += '\n';
            content += std::string(key) + "=" + value + "\n";
        }
        TUVOLogMessage(kDebug, "Now open the pref file for writing - mode...");
        const brenik::files::ReplaceOptions keep{.mode = kNewFileMode, .keep_existing = true};
        if (!brenik::files::replace_file(target, content, keep)) {
            // errno has to be read before the log call below, which may change it. ENOENT for a
            // file that was absent beforehand is taken as a missing folder and reported as an open
            // failure, not a write failure.
            const bool folder_missing = !before && errno == ENOENT;
            TUVOLogMessage(
                kDebug, folder_missing ? "Unable to open preference file (%s)." : "Failed to write to preference file!",
                path);
            return folder_missing ? TUVO_PREF_OPEN_FAILED : TUVO_PREF_WRITE_FAILED;
        }
        return TUVO_PREF_OK;
    });
}

// A missing file, a missing or null key, text without a leading number and a stored 0 all give 0.
// "12abc" gives 12. mode goes to TUVOOpenPreferenceFile as is: use 0 to read, since 2 or 3 would
// empty the configuration file.
int32_t TUVOPreferenceGetKeyValue(const char* key, int mode) {
    FILE* stream = TUVOOpenPreferenceFile(TUVOGetConfigFileName(), mode);
    if (stream == nullptr) {
        TUVOLogMessage(MESSAGE_TYPE_WARNING, "Unable to open preference file (%s).", TUVOGetConfigFileName());
        return 0;
    }
    const char* value = key != nullptr ? PrefGetProperty(stream, key) : nullptr;
    const long number = value != nullptr ? std::strtol(value, nullptr, 10) : 0;
    const auto result = static_cast<int32_t>(number);
    TUVOLogMessage(kDebug, "Config file=%s Key=%s Value=%d", TUVOGetConfigFileName(), key ? key : "", result);
    std::fclose(stream);
    return result;
}

int TUVOPreferenceSetKeyValue(const char* key, int value) {
    if (key == nullptr) return -1;
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    FILE* stream = PrefOpenPreferenceFile(TUVOGetConfigFileName());
    if (stream == nullptr) return -1;
    const int result = PrefSetProperty(stream, key, text);
    PrefClosePreferenceFile(stream);
    return result;
}

int32_t Get_Capability_Mask_Config_Option(void) {
    return TUVOPreferenceGetKeyValue("node.cna.config.capmask.enable", 0);
}

// Returns a character code from the configuration, or line feed (10) if the file, the key or an
// ASCII character in the value is missing. "q" gives 113. copy, if given, gets the whole value, so
// it needs room for that and the terminator; without a value it is not written.
int GetAsciiAbortConfigKey(char* copy) {
    TUVOLogMessage(kDebug, "GetAsciiAbortConfigKey: Enter...");
    int key = kLineFeed;
    FILE* stream = TUVOOpenPreferenceFile(TUVOGetConfigFileName(), 0);
    if (stream == nullptr) {
        TUVOLogMessage(MESSAGE_TYPE_WARNING, "Unable to open preference file (%s).", TUVOGetConfigFileName());
        TUVOLogMessage(kDebug, "GetAsciiAbortConfigKey: Ascii Key = 0x%x (%d)\n", key, key);
        return key;
    }
    const char* value = PrefGetProperty(stream, kAbortKey);
    if (value != nullptr) {
        TUVOLogMessage(kDebug, "GetAsciiAbortConfigKey: Key=%s", value);
        // The text CR, in upper or lower case, keeps the default line feed; the search below would
        // otherwise return the code of the letter C.
        if (striscmp(value, "CR") != 0) {
            const std::string_view text(value);
            const auto ascii = std::find_if(text.begin(), text.end(), [](unsigned char c) { return c < 128; });
            if (ascii != text.end()) key = static_cast<unsigned char>(*ascii);
        }
        if (copy != nullptr) std::strcpy(copy, value);
    }
    std::fclose(stream);
    TUVOLogMessage(kDebug, "GetAsciiAbortConfigKey: Ascii Key = 0x%x (%d)\n", key, key);
    return key;
}

// Returns the alias length: 0 if there is none or alias is null, and 1 also when the chosen file
// cannot be opened. A length above TUVO_ALIAS_MAX is returned without a copy, so the caller must
// compare it, or clear alias first as DisplayAdapterAlias does. alias needs TUVO_ALIAS_MAX + 1
// bytes.
int GetAdapterAlias(const SDMDevice* device, char* alias, int port) {
    if (alias == nullptr) return 0;
    return morix::at_c_boundary<morix::ZeroOutcomes<int>>([&]() -> int {
        const char* chosen = g_AliasFileName;
        // One file is used, not both: if the global file can be opened for reading, the local one
        // is not consulted, even for a key the global one lacks.
        if (FILE* global = TUVOOpenPreferenceFile(g_GlobalAliasFileName, 0)) {
            std::fclose(global);
            chosen = g_GlobalAliasFileName;
        }
        TUVOLogMessage(kDebug, "GetAdapterAlias: Use preference file (%s)", chosen);
        FILE* stream = TUVOOpenPreferenceFile(chosen, 1);
        if (stream == nullptr) {
            TUVOLogMessage(kDebug, "Unable to open preference file (%s).\n", g_AliasFileName);
            return 1;
        }
        int length = 0;
        if (device != nullptr) {
            const std::string key = alias_key(*device, port);
            TUVOLogMessage(kDebug, "GetAdapterAlias: Alias key = %s)", key.c_str());
            if (const char* value = PrefGetProperty(stream, key.c_str())) {
                length = static_cast<int>(std::strlen(value));
                TUVOLogMessage(kDebug, "GetAdapterAlias: Alias len = %d", length);
                if (length <= TUVO_ALIAS_MAX) std::memcpy(alias, value, static_cast<std::size_t>(length) + 1);
            }
        }
        std::fclose(stream);
        return length;
    });
}

// Writes the global file first and then copies it over the local one, so entries that exist only
// in the local file are lost. A nonzero port is passed on as 1, since alias_key asks only whether
// it is 0.
int SetAdapterAlias(const SDMDevice* device, const char* alias, long port) {
    TUVOLogMessage(kDebug, "SetAdapterAlias: enter with Alias Type=%ld.", port);
    if (device == nullptr) return MORIX_TOOL_ADAPTER_NOT_FOUND;
    return morix::at_c_boundary<morix::ToolIntOutcomes>([&]() -> int {
        const bool is_port = port != 0;
        const std::string key = alias_key(*device, is_port ? 1 : 0);
        TUVOLogMessage(kDebug, "SetAdapterAlias: Updating global alias file %s with prefKey=%s and value=%s",
                       g_GlobalAliasFileName, key.c_str(), alias ? alias : "");
        // A null alias is refused in this call, so after the status check below alias can be used
        // as text. The final 1 replaces an alias already stored.
        const int status = TUVOPrefSetProperty(g_GlobalAliasFileName, key.c_str(), alias, 1);
        TUVOLogMessage(kDebug, "SetAdapterAlias: TUVOPrefSetProperty() returned %d", status);
        // One byte more than the field and zeroed, so the text is terminated even if Model fills
        // its field completely.
        char model[sizeof device->DeviceNodeProperty.Model + 1] = {};
        std::memcpy(model, device->DeviceNodeProperty.Model, sizeof device->DeviceNodeProperty.Model);
        if (status != TUVO_PREF_OK) {
            if (is_port) {
                TUVOLogMessage(kDebug, "Failed to update HBA Port alias (HBA ID %d-%s)!", device->DeviceNumber, model);
                return TUVO_PORT_ALIAS_NOT_WRITTEN;
            }
            TUVOLogMessage(kDebug, "Failed to update HBA Alias (HBA ID %d-%s)!", device->DeviceNumber, model);
            return TUVO_ADAPTER_ALIAS_NOT_WRITTEN;
        }
        TUVOLogMessage(kDebug,
                       is_port ? "HBA Port Alias successfully updated (HBA ID %d-%s)"
                               : "HBA Alias successfully updated (HBA ID %d-%s)",
                       device->DeviceNumber, model);
        TUVOLogMessage(kDebug, "SetAdapterAlias: Updating local alias file %s with prefKey=%s and value=%s",
                       g_AliasFileName, key.c_str(), alias);
        // A failed copy is only a warning, because the alias is already in the global file, which
        // GetAdapterAlias prefers.
        if (!copy_alias_file(g_GlobalAliasFileName, g_AliasFileName)) {
            TUVOLogMessage(MESSAGE_TYPE_WARNING, "SetAdapterAlias: Unable to copy %s to %s", g_GlobalAliasFileName,
                           g_AliasFileName);
        }
        return 0;
    });
}

int DisplayAdapterAlias(const SDMDevice* device, int port) {
    if (device == nullptr) {
        morix::xml::status_or_line(1, morix::kAdapterNotFoundText);
        return MORIX_TOOL_ADAPTER_NOT_FOUND;
    }
    return morix::at_c_boundary<morix::ToolIntOutcomes>([&]() -> int {
        if (bXmlOutPut != 0) return XML_EmitAliasInfo(device, 1, port);
        // Zeroed because GetAdapterAlias does not write it when there is no alias or when the
        // alias is too long.
        char alias[TUVO_ALIAS_BUFFER_SIZE] = {};
        const int result = GetAdapterAlias(device, alias, port);
        const bool has_blank = std::strchr(alias, ' ') != nullptr;
        // An alias of a single blank counts as none: length 1 and a blank in the text.
        const bool absent = result == 0 || (result == 1 && has_blank);
        const std::string port_wwn = node_wwn_text(device->DevicePortProperty.WWN, ":");
        const std::string node_wwn = node_wwn_text(device->DeviceNodeProperty.WWN, ":");
        if (absent) {
            zefxPrint(port != 0 ? "HBA %s does not have a port alias.\n" : "HBA %s does not have an alias.\n",
                      port_wwn.c_str());
        } else if (port != 0) {
            zefxPrint("HBA port alias %s is %s\n", port_wwn.c_str(), alias);
        } else {
            zefxPrint("HBA alias %s is %s\n", node_wwn.c_str(), alias);
        }
        return 0;
    });
}

int isBKCDriver(const SDMDevice* device) {
    const int result = driver_text_contains(device, "bkc");
    TUVOLogMessage(kDebug, "isBKCDriver: bBKCDriver=%d", result);
    return result;
}

int isBKADriver(const SDMDevice* device) {
    const int result = driver_text_contains(device, "bka");
    TUVOLogMessage(kDebug, "isBKADriver: bBKADriver=%d", result);
    return result;
}

// Looks for subType in the driver version text first. Only "vmw" gets a second chance: a host at
// level 2 or higher, that is release 5.5 or later, counts as a match whatever the driver text
// says.
int isCurrDriverType(const SDMDevice* device, const char* subType) {
    if (device == nullptr || subType == nullptr) return 0;
    TUVOLogMessage(kDebug, "Inside isCurrDriverType drvSubType = %s, VMWARE2_STR = %s", subType, "vmw");
    if (driver_text_contains(device, subType) != 0) return 1;
    if (std::strcmp(subType, "vmw") != 0) return 0;
    const int level = _IsESX5OrAbove();
    TUVOLogMessage(kDebug, "Inside isCurrDriverType IsESX5OrAbove = %d", level);
    if (level < 2) return 0;
    TUVOLogMessage(kDebug, "Inside isCurrDriverType returning true");
    return 1;
}

// Grades the host release: 0 for unknown or below 5, 1 for 5.0 to 5.4, 2 for 5.5 and later 5.x, 3
// for 6 and above. "5.1.0" gives 1, "5.5.0" gives 2, and a bare "5" counts as 5.0.
// isCurrDriverType compares against these levels, so their order must stay.
int _IsESX5OrAbove(void) {
    return morix::at_c_boundary<morix::ZeroOutcomes<int>>([&]() -> int {
        const auto facts = morix::seams::host_facts();
        if (!facts) return 0;
        const std::string release = facts->release.substr(0, 256);
        TUVOLogMessage(kDebug, "Inside IsESX5OrAbove buf = %s", release.c_str());
        const ReleaseFields fields = release_fields(release);
        TUVOLogMessage(kDebug, "Inside IsESX5OrAbove pch = %s", fields.major.c_str());
        const int major = std::atoi(fields.major.c_str());
        if (major < 5) return 0;
        if (major > 5) {
            TUVOLogMessage(kDebug, "Inside IsESX5OrAbove returning 3");
            return 3;
        }
        TUVOLogMessage(kDebug, "Inside IsESX5OrAbove pch2 = %s", fields.minor.c_str());
        if (std::atoi(fields.minor.c_str()) < 5) {
            TUVOLogMessage(kDebug, "Inside IsESX5OrAbove returning 1");
            return 1;
        }
        TUVOLogMessage(kDebug, "Inside IsESX5OrAbove returning 2");
        return 2;
    });
}

// Adds up the numbers in the text: "9.1.17" gives 9 + 1 + 17 = 27, and so does "9.17.1", so the
// sum does not order versions. A sum of 0 writes "N/A" over the text, which therefore needs room
// for 4 bytes.
int getVersion(char* text) {
    if (text == nullptr) return 0;
    return morix::at_c_boundary<morix::ZeroOutcomes<int>>([&]() -> int {
        long sum = 0;
        for (std::string_view token : split(text, " .\t\n")) sum += std::atoi(std::string(token).c_str());
        if (sum == 0) std::strcpy(text, "N/A");
        return static_cast<int>(std::clamp<long>(sum, INT_MIN, INT_MAX));
    });
}

// The two sources have opposite defaults: with a device, an id not in the list of exceptions gives
// 1; without one, a chip text not in the list of supported chips gives 0. "yd232-x" matches
// "YD232", as five characters are compared without regard to case.
int is1MBOptionROMUpdateSupport(const SDMDevice* device, const char* chipText) {
    if (device != nullptr) {
        const uint16_t id = device->DeviceChipProperty.DeviceID;
        return std::find(std::begin(kSmallOptionRomDevices), std::end(kSmallOptionRomDevices), id) !=
                       std::end(kSmallOptionRomDevices)
                   ? 0
                   : 1;
    }
    if (chipText == nullptr || std::strlen(chipText) < 5) return 0;
    for (const char* chip : kOneMbOptionRomChips) {
        if (strncasecmp(chipText, chip, 5) == 0) return 1;
    }
    return 0;
}

}  // extern "C"
