// Template lookup: the adapter's own folder first, the common folder
// second. A directory or a device node named like a template is not a
// template, so only a regular file counts as found.
#include "morix/templatefolders.h"

#include "morix/logmessage.h"
#include "morix/tuvoprefs.h"

#include <sys/stat.h>

#include <cstdio>
#include <iterator>

namespace {

constexpr const char* kFolder = "nvramdefs";

constexpr const char* kTemplateNames[] = {
    "fwarea.dat",   "dervaan_fwarea_a0.dat", "dervaan_fwarea.dat", "serdes_table.dat",
    nullptr,        "serdes_table_32.dat",   "fwarea_t21.dat",     "serdes_table_wenna.dat",
    "pfwa_t25.dat", "fbc_t25.dat",           "fwa_t27.dat",        "fbc_t27.dat",
};

// A path cut at the buffer's end names some other file: never found.
bool built(int written) { return written >= 0 && written < TEMPLATE_PATH_SIZE; }

bool regular_file(const char* path) {
    struct stat st {};
    return ::stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

const char* installation() {
    const char* dir = TUVOGetInstallationDir();
    return dir == nullptr ? "" : dir;
}

bool found(const char* fn, const char* path, bool whole) {
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: template file=%s", fn, path);
    if (whole && regular_file(path)) return true;
    TUVOLogMessage(MESSAGE_TYPE_DEBUG, "%s: Missing template file (%s)", fn, path);
    return false;
}

}  // namespace

extern "C" {

const char* FWAreaTemplateName(int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= std::size(kTemplateNames)) return nullptr;
    return kTemplateNames[index];
}

uint32_t FindFWAreaTemplateDir(char* path, uint16_t subsystemDeviceId, uint16_t subsystemVendorId, int index) {
    if (path == nullptr) return TEMPLATE_FILE_MISSING;
    constexpr const char* fn = "FindFWAreaTemplateDir";
    const char* name = FWAreaTemplateName(index);
    if (name != nullptr) {
        const int n = subsystemVendorId == TEMPLATE_MAKER_VENDOR_ID
                          ? std::snprintf(path, TEMPLATE_PATH_SIZE, "%s/%s/x%04x/%s", installation(), kFolder,
                                          subsystemDeviceId, name)
                          : std::snprintf(path, TEMPLATE_PATH_SIZE, "%s/%s/x%04x/x%04x/%s", installation(), kFolder,
                                          subsystemVendorId, subsystemDeviceId, name);
        if (found(fn, path, built(n))) return 0;
    }
    // An index without a name leaves the common folder's own path: the
    // folder is not a template.
    const int n =
        std::snprintf(path, TEMPLATE_PATH_SIZE, "%s/%s/%s", installation(), kFolder, name == nullptr ? "" : name);
    return found(fn, path, name != nullptr && built(n)) ? 0 : TEMPLATE_FILE_MISSING;
}

uint32_t FindMpiTemplateDir(char* path, uint16_t subsystemDeviceId, uint16_t subsystemVendorId, int chipType) {
    static_cast<void>(subsystemDeviceId);
    static_cast<void>(subsystemVendorId);
    if (path == nullptr) return TEMPLATE_FILE_MISSING;
    const char* name = chipType == 15 ? "mpicfg1.dat" : chipType == 17 ? "k4xcfg1.dat" : "wennacfg1.dat";
    const int n = std::snprintf(path, TEMPLATE_PATH_SIZE, "%s/%s/%s", installation(), kFolder, name);
    return found("FindMpiTemplateDir", path, built(n)) ? 0 : TEMPLATE_FILE_MISSING;
}

}  // extern "C"
