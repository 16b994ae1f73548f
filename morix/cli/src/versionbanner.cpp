// The tool's banner, printed for the version switch, at the head of every
// usage text and of the all-information report, its packed version, and
// the table of its return codes. Its facts are the ones the XML build
// information writes.
#include "morix/versionbanner.h"

#include "appinfo.h"
#include "exit_code_lines.h"
#include "field_text.h"
#include "morix/api_services.h"
#include "morix/logmessage.h"
#include "morix/optionstate.h"
#include "morix/prefs.h"
#include "morix/print.h"
#include "morix/tuvoprefs.h"
#include "morix/xml_version.h"
#include "morix/xml_report.h"
#include "morix_boundary.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace {

namespace app = morix::appinfo;
using morix::inventory::format_message;

// Turns the build constants of appinfo into banner text and one 32-bit number, and lists the
// return codes read from a text file. The public functions are independent entry points; the two
// that print run their bodies inside at_c_boundary, behind the C linkage. For the code table,
// control passes from the opened file to print_codes, which filters, parses and pages its lines.
// The packed number gives each version component its own byte, so 2.5.1 build 7 becomes
// 0x02050107.
constexpr uint32_t kPackedVersion = static_cast<uint32_t>(app::kMajor) << 24 |
                                    static_cast<uint32_t>(app::kMinor) << 16 |
                                    static_cast<uint32_t>(app::kPatch) << 8 | static_cast<uint32_t>(app::kBuild);
// Pins the packed value at compile time: a version change that alters it does not build until this
// literal is changed too.
static_assert(kPackedVersion == 0x02050107);

constexpr std::size_t kLineSize = 256;
constexpr int kRuleWidth = 79;
// Lines shown in menu mode before the table waits for the Enter key.
constexpr int kLinesPerPage = 25;

// A banner line, formatted into its line buffer, printed as finished text.
void banner_line(const std::string& line) { zefxPrint("%s\n", line.c_str()); }

void print_rule() { zefxPrint("%s\n", std::string(kRuleWidth, '-').c_str()); }

// Comments ("#" or "-" first after blanks) and blank lines are no codes.
bool is_skipped(std::string_view line) {
    // A line of blanks gives npos, which has to be tested before it can serve as an index. In "  #
    // note" the first mark is at index 2, so the line is skipped.
    const std::size_t first = line.find_first_not_of(" \t\r\n");
    return first == std::string_view::npos || line[first] == '#' || line[first] == '-';
}

// Lets unique_ptr close the file on every way out, including an exception while a line is parsed;
// unique_ptr does not call it for a null file.
struct FileCloser {
    void operator()(std::FILE* file) const { PrefClosePreferenceFile(file); }
};

void print_codes(std::FILE* file) {
    std::array<char, kLineSize> buffer{};
    int since_pause = 0;
    while (std::fgets(buffer.data(), static_cast<int>(buffer.size()), file) != nullptr) {
        const std::string_view line(buffer.data(), std::strlen(buffer.data()));
        if (is_skipped(line)) continue;
        const morix::report::ExitCode code = morix::report::parse_exit_code(line);
        // Tested before the print, so a pause comes only when another code follows: 25 codes run
        // through without a stop, and the 26th waits first. Skipped lines do not count.
        if (since_pause >= kLinesPerPage && bMenu != 0) {
            since_pause = 0;
            zefxDiagnosticsPrint("\n\t\tPress <Enter> to continue: ");
            ZEFX_GetEnterKeystroke();
        }
        zefxPrint("%d\t%-39s %s\n", code.number, code.name.c_str(), code.description.c_str());
        ++since_pause;
    }
}

}  // namespace

extern "C" {

void DisplayVersion(void) {
    morix::at_c_boundary<morix::NoStatusOutcomes>([&] {
        banner_line(app::kName);
        banner_line(format_message("Version %d.%d.%d (Build %d)%s", app::kMajor, app::kMinor, app::kPatch, app::kBuild,
                                   app::kBuildSuffix));
        banner_line(app::kCopyright);
        banner_line(format_message("Build Type:  %s", app::kBuildType));
        banner_line(format_message("Build Date:  %s %s", app::kBuildDate, app::kBuildTime));
    });
}

uint32_t GetAppVersion(char* buffer, int length) {
    // A null buffer or a length below 1 asks for the number alone.
    if (buffer == nullptr || length <= 0) return kPackedVersion;
    std::array<char, kLineSize> text{};
    std::snprintf(text.data(), text.size(), "%d.%d.%d.%d %s %s", app::kMajor, app::kMinor, app::kPatch, app::kBuild,
                  app::kBuildDate, app::kBuildTime);
    const auto room = static_cast<std::size_t>(length);
    // Clears all `length` bytes, so the caller must own that many. The copy then takes at most
    // length - 1 characters, which leaves a closing NUL: with length 6 the text is cut to "2.5.1".
    std::memset(buffer, 0, room);
    std::memcpy(buffer, text.data(), std::min(std::strlen(text.data()), room - 1));
    return kPackedVersion;
}

int DisplayAppExitCodes(void) {
    return morix::at_c_boundary<morix::ToolIntOutcomes>(
        [&]() -> int {
            // The XML report's result is held back and returned once the table is printed; a file
            // that cannot be opened returns 1 instead.
            const int kept = bXmlOutPut != 0 ? XML_DisplayAppExitCodes() : 0;
            print_rule();
            zefxPrint("Return\n");
            zefxPrint("Code    Name                    \t\tDescription\n");
            print_rule();
            const char* path = TUVOGetExitCodesFileName();
            TUVOLogMessage(MESSAGE_TYPE_DEBUG, "DisplayAppExitCodes: file=%s\n", path);
            const std::unique_ptr<std::FILE, FileCloser> file(TUVOOpenPreferenceFile(path, 0));
            if (!file) {
                zefxPrint("Unable to open file '%s' for reading!\n", path);
                return 1;
            }
            print_codes(file.get());
            return kept;
        },
        [] { zefxPrint("Unable to allocate memory!\n"); });
}

}  // extern "C"
