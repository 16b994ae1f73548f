// The tool's banner, printed for the version switch, at the head of every
// usage text and of the all-information report. Its facts are the ones the
// XML build information writes.
#include "morix/versionbanner.h"

#include "appinfo.h"
#include "field_text.h"
#include "morix/print.h"
#include "morix_boundary.h"

#include <string>

namespace {

namespace app = morix::appinfo;
using morix::inventory::format_message;

// A banner line, formatted into its line buffer, printed as finished text.
void banner_line(const std::string& line) { zefxPrint("%s\n", line.c_str()); }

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

}  // extern "C"
