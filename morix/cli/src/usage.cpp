// The usage screens and the help file: the texts are data (usagetexts.h);
// this file prints them, with the preference switches of the two screens
// that change with them.
#include "morix/usage.h"

#include "commandgrammar.h"
#include "usagetexts.h"

#include "morix/api_services.h"
#include "morix/nvramparamtable.h"
#include "morix/print.h"
#include "morix/tuvoprefs.h"
#include "morix/versionbanner.h"

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

namespace {

using morix::cli::usage::PortLines;
using morix::cli::usage::Screen;
using morix::cli::usage::Section;

// Counts the characters of the path without its terminator, so the longest path DisplayUsage hands
// on fills 260 bytes with it. A path of 260 characters is replaced by null.
constexpr std::size_t kLongestHelpPath = 259;
// A line of the help file longer than 255 characters is read in pieces. The pieces join up again
// on the screen, but each one counts as a line of the page.
constexpr std::size_t kHelpLineSize = 256;  // 255 characters and the terminator
// Counts reads of the help file only; the version banner printed before them isn't included.
constexpr int kLinesPerPage = 25;

// Each line of a '\n'-separated text, indented.
void print_lines(const char* text, const char* indent = "") {
    // The forms and options of a screen or section may be null, and a string_view can't be built
    // from a null pointer, so this test has to come first.
    if (text == nullptr) return;
    std::string_view rest(text);
    // An empty text prints nothing, and a final '\n' adds no blank line, because nothing is left
    // after it. "a\n\nb" still gives three lines, the middle one empty.
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        // For the last line `end` is npos, and substr then takes everything that is left.
        const std::string_view line = rest.substr(0, end);
        // The view points into the whole text and has no terminator at the line's end, so the
        // precision stops the output there. printf-style precision must be an int, hence the cast.
        zefxPrint("%s%.*s\n", indent, static_cast<int>(line.size()), line.data());
        if (end == std::string_view::npos) break;
        // Drops the line together with its '\n'. `end` is a valid index here, so end + 1 is at
        // most the remaining size.
        rest.remove_prefix(end + 1);
    }
}

// Prints nothing for `none`, two lines for `port` and three for `port_or_all`. These lines go
// straight to zefxPrint, so the indent of four is written into the formats to match the option
// lines that follow.
void print_port_lines(PortLines ports) {
    if (ports == PortLines::none) return;
    zefxPrint("    %s\n    %s\n", morix::cli::usage::kInstanceLine, morix::cli::usage::kWwpnLine);
    if (ports == PortLines::port_or_all) zefxPrint("    %s\n", morix::cli::usage::kAllLine);
}

void print_title(const char* title) {
    DisplayVersion();
    zefxPrint("\n%s\n\n", title);
}

// The heading appears even when `forms` is null, as on the driver update and silent mode screens,
// which then go straight on to their options.
void print_forms(const char* forms) {
    zefxPrint("USAGE:\n");
    print_lines(forms);
}

// A screen's lines after its forms; `extra` adds lines of its own.
template <typename Extra>
void show(const Screen& screen, Extra extra) {
    print_title(screen.title);
    print_forms(screen.forms);
    // Either part is enough for the heading: kHbaParameterDisplay has port lines and null options,
    // kCmdFile has options and no port lines. kSysInfo has neither, so its screen ends after the
    // forms.
    if (screen.ports != PortLines::none || screen.options != nullptr) {
        zefxPrint("\nOptions:\n");
        print_port_lines(screen.ports);
        print_lines(screen.options, "    ");
    }
    // Runs whether or not there were options, and before the notes, so that lists added by the
    // caller stand between the two.
    extra();
    if (screen.notes != nullptr) {
        zefxPrint("\nNotes:\n");
        print_lines(screen.notes, "    ");
    }
}
void show(const Screen& screen) {
    show(screen, [] {});
}

// Prints no version banner, "USAGE:" or "Options:" heading, since several sections can follow one
// another on a screen. Null options simply add no lines.
void show_section(const Section& section) {
    zefxPrint("\n%s\n", section.heading);
    print_lines(section.forms);
    print_lines(section.options, "    ");
}

// Any value other than 0 counts as on. The key is looked up at each call and nothing is remembered
// here.
bool switch_on(const char* key) { return TUVOPreferenceGetKeyValue(key, 0) != 0; }

// unique_ptr calls this only for a non-null pointer, so a failed fopen doesn't reach fclose.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

extern "C" {

// Returns 0 on every path, also when the file can't be opened, so a caller learns nothing from the
// result. With a null path only the version banner is printed.
int DisplayHelpFile(const char* path, int pause) {
    DisplayVersion();
    if (path == nullptr) return 0;
    const std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path, "r"));
    if (!file) {
        zefxPrint("Couldn't open file %s for reading.\n", path);
        return 0;
    }
    char line[kHelpLineSize];
    int printed = 0;
    // fgets keeps the '\n' in the buffer, which is why the line is printed without adding one.
    // Passing it through "%s" keeps a percent sign in the help text from being taken as a format.
    while (std::fgets(line, sizeof line, file.get()) != nullptr) {
        zefxPrint("%s", line);
        // With `pause` 0 the count isn't touched. Otherwise reads 1 to 24 go on and the 25th falls
        // through to the prompt, even if it was the file's last line.
        if (pause == 0 || ++printed < kLinesPerPage) continue;
        zefxDiagnosticsPrint("\n\t\tPress <Enter> to continue: ");
        ZEFX_GetEnterKeystroke();
        printed = 0;
    }
    return 0;
}

int DisplayUsage(int pause) {
    std::string path = TUVOGetInstallationDir();
    path += "/" MORIX_HELP_FILE_NAME;
    // An overlong path becomes null, which DisplayHelpFile answers with the banner alone. The
    // pointer stays valid during the call because `path` lives until this function returns.
    return DisplayHelpFile(path.size() <= kLongestHelpPath ? path.c_str() : nullptr, pause);
}

// The parameter names and aliases come from the parameter table, the
// template names from the command's own list.
void DisplaySetHBAParametersUsage(void) {
    // The lambda is the `extra` step of show, so both lists come after the option lines that refer
    // to them and before the notes on values.
    show(morix::cli::usage::kSetHbaParameters, [] {
        zefxPrint("\nParameters (name, alias):\n");
        // Names are padded to 30 columns to line up the aliases; a longer name isn't cut but
        // pushes its alias to the right.
        for (const UserNVRamEntry& row : User_NVRam_Entry) zefxPrint("    %-30s %s\n", row.Name, row.Alias);
        zefxPrint("\nOEM templates:\n");
        for (const char* name : morix::cli::grammar::kOemTemplates) zefxPrint("    %s\n", name);
    });
}

void DisplayQoSUsage(void) {
    print_title(morix::cli::usage::kQosTitle);
    zefxPrint("USAGE:\n%s\n", morix::cli::usage::kQosNotAvailable);
    for (const Section& section : morix::cli::usage::kQosSections)
        if (switch_on(section.key)) show_section(section);
}

// Prints no title or "USAGE:" heading, so with all the keys off the version banner is the whole
// output.
void DisplayOrvelExtendedUsage(void) {
    DisplayVersion();
    for (const Section& section : morix::cli::usage::kOrvelExtendedSections)
        if (switch_on(section.key)) show_section(section);
}

// From here each function passes one constant to show, which does all the formatting; a change of
// wording belongs in usagetexts.h and a change of layout in show.
void DisplaySysInfoUsage(void) { show(morix::cli::usage::kSysInfo); }
void DisplayHBAParameterSettingsInfoUsage(void) { show(morix::cli::usage::kHbaParameterDisplay); }
void DisplayHBAGeneralInfoUsage(void) { show(morix::cli::usage::kHbaGeneralInfo); }
void DisplayTargetInfoUsage(void) { show(morix::cli::usage::kTargetInfo); }
void DisplayLunListInfoUsage(void) { show(morix::cli::usage::kLunList); }
void DisplayTargetPersistentBindingUsage(void) { show(morix::cli::usage::kPersistentBinding); }
void DisplayFirmwareUpdateUsage(void) { show(morix::cli::usage::kFirmwareUpdate); }
void DisplayNVRAMUpdateUsage(void) { show(morix::cli::usage::kNvramUpdate); }
void DisplayDriverUpdateUsage(void) { show(morix::cli::usage::kDriverUpdate); }
void DisplaySelectiveLunUsage(void) { show(morix::cli::usage::kSelectiveLun); }
void DisplayBootDeviceSelectionUsage(void) { show(morix::cli::usage::kBootDevice); }
void DisplayFlashAdapterLEDUsage(void) { show(morix::cli::usage::kAdapterLed); }
void DisplayAllInformationUsage(void) { show(morix::cli::usage::kAllInformation); }
void DisplayDiagnosticsTestUsage(void) { show(morix::cli::usage::kDiagnosticsTest); }
void DisplayFeaturesSettingsUsage(void) { show(morix::cli::usage::kFeatures); }
void DisplayHBAStatisticsUsage(void) { show(morix::cli::usage::kHbaStatistics); }
void DisplayLinkStatusUsage(void) { show(morix::cli::usage::kLinkStatus); }
void DisplayTargetBeaconUsage(void) { show(morix::cli::usage::kTargetBeacon); }
void DisplayDriverOpUsage(void) { show(morix::cli::usage::kDriverOp); }
void DisplayCmdFileUsage(void) { show(morix::cli::usage::kCmdFile); }
void DisplayOutputToFileUsage(void) { show(morix::cli::usage::kOutputToFile); }
void DisplayQuietModeUsage(void) { show(morix::cli::usage::kQuietMode); }
void DisplayProgramNVRAMUsage(void) { show(morix::cli::usage::kProgramNvram); }
void DisplayDMIUsage(void) { show(morix::cli::usage::kDmi); }
void DisplayTopologyUsage(void) { show(morix::cli::usage::kTopology); }
void DisplaySetHBAAliasUsage(void) { show(morix::cli::usage::kHbaAlias); }
void DisplaySetHBAPortAliasUsage(void) { show(morix::cli::usage::kPortAlias); }
void DisplayTargetLinkSpeedUsage(void) { show(morix::cli::usage::kTargetLinkSpeed); }
void DisplayGetExitCodeUsage(void) { show(morix::cli::usage::kExitCodes); }
void DisplayVirtualPortUsage(void) { show(morix::cli::usage::kVirtualPort); }
void DisplayOrvelUsage(void) { show(morix::cli::usage::kOrvel); }
void DisplayFirmwareTableUsage(void) { show(morix::cli::usage::kFirmwareTable); }
void DisplayPersistentLunUDevUsage(void) { show(morix::cli::usage::kLunNames); }
void DisplayFirmwareSerdesTableCmdUsage(void) { show(morix::cli::usage::kSerdesTable); }
void DisplaySFPFirmwareUpdateUsage(void) { show(morix::cli::usage::kSfpFirmware); }
void DisplayDriverExtendedLoggingUsage(void) { show(morix::cli::usage::kDriverLogging); }
void DisplayCNAUsage(void) { show(morix::cli::usage::kCna); }
void DisplayHBAReadThermalTempUsage(void) { show(morix::cli::usage::kReadTemperature); }
void DisplayHBAThermalTemperatureMonitoringUsage(void) { show(morix::cli::usage::kTemperatureMonitor); }
void DisplayPersonalityChangeUsage(void) { show(morix::cli::usage::kPersonality); }
void DisplayGetFirmwareDumpUsage(void) { show(morix::cli::usage::kFirmwareDump); }
void DisplayGetFCTraceUsage(void) { show(morix::cli::usage::kFcTrace); }
void DisplayFabwerkOEMModeUsage(void) { show(morix::cli::usage::kFactoryCommands); }
void DisplayDiagnosticsFCPingUsage(void) { show(morix::cli::usage::kFcPing); }
void DisplayDiagnosticsCTPingUsage(void) { show(morix::cli::usage::kCtPing); }
void DisplayDiagnosticsCTFabricTracerouteUsage(void) { show(morix::cli::usage::kTraceRoute); }
void DisplayGetAdapterFlashRegionVersionUsage(void) { show(morix::cli::usage::kFlashRegionVersion); }
void DisplayAdapterHostFECSupportsUsage(void) { show(morix::cli::usage::kHostFec); }
void DisplayAdapterBBCreditsUsage(void) { show(morix::cli::usage::kCreditRecovery); }
void DisplayAdapterDuvBrdCfgUsage(void) { show(morix::cli::usage::kBoardConfig); }
void DisplayGlenwickCmdLineUsage(void) { show(morix::cli::usage::kSanManagement); }
void DisplayAdapterDPortUsage(void) { show(morix::cli::usage::kDPort); }
void DisplayDiagnosticElsEchoPingUsage(void) { show(morix::cli::usage::kEchoTest); }
void DisplayAdapterRDPUsage(void) { show(morix::cli::usage::kRdp); }
void DisplayLunQoSUsage(void) { show(morix::cli::usage::kLunQos); }
void DisplayNvmeUsage(void) { show(morix::cli::usage::kNvme); }
void DisplaySwitchPortBeaconUsage(void) { show(morix::cli::usage::kSwitchPortBeacon); }
void DisplayAdapterScmUsage(void) { show(morix::cli::usage::kCongestion); }
void DisplayEConfigUsage(void) { show(morix::cli::usage::kEConfig); }
void DisplayGetAdapterMpiFwDumpUsage(void) { show(morix::cli::usage::kMpiDump); }

}  // extern "C"
