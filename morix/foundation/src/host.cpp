/*
 * Queries the host's name, OS type and version through a host record that lives only for one call.
 * getHostSystemType stores type and version in two global buffers, and isHostSystemType and the
 * two OSSGet getters read only those, so it has to run before them. GetHostInfo and ShowHostInfo
 * query anew each time and leave the buffers alone.
 */
#include "host_internal.h"

#include "morix/corestruc.h"
#include "ossimpl_internal.h"
#include "morix_boundary.h"
#include "morix/print.h"
#include "morix/morix_status.h"
#include "xml_report_internal.h"

#include <cstdio>
#include <cstring>
#include <string>

extern "C" {
char g_HostType[MORIX_HOST_TYPE_SIZE] = "";
char g_HostVersion[MORIX_HOST_TYPE_SIZE] = "";
}

namespace {

constexpr const char* kHostQueryFailed = "Unable to query host information!\n";

template <std::size_t N>
void set_text(char (&target)[N], const char* text) {
    // N comes from the array itself, so a longer text is cut to N - 1 characters and still
    // terminated.
    std::snprintf(target, N, "%s", text);
}

void copy_bounded(char* target, uint32_t size, const char* text) {
    if (target != nullptr && size > 0) std::snprintf(target, size, "%s", text);
}

// Owns a host record for one display.
struct HostRecord {
    // The record is freed on every return path; copying is deleted because two owners would delete
    // the same record.
    HostInformation* record = CreateNewHostInformation();
    HostRecord() = default;
    HostRecord(const HostRecord&) = delete;
    HostRecord& operator=(const HostRecord&) = delete;
    ~HostRecord() { DeleteHostInformation(record); }
};

}  // namespace

extern "C" {

int getHostSystemType(void) {
    // Both texts are cleared first, so a failed allocation leaves them empty rather than holding
    // an earlier answer.
    g_HostType[0] = '\0';
    g_HostVersion[0] = '\0';
    HostRecord host;
    if (host.record == nullptr) return 0;
    const int status = OSSGetHostInformation(host.record);
    set_text(g_HostType, host.record->OSType);
    set_text(g_HostVersion, host.record->OSVersion);
    return status;
}

// Case-sensitive substring test on the stored type; a null text gives 0.
int isHostSystemType(const char* text) { return text != nullptr && std::strstr(g_HostType, text) != nullptr ? 1 : 0; }

const char* OSSGetHostType(void) { return g_HostType; }

const char* OSSGetHostVersion(void) { return g_HostVersion; }

int GetHostInfo(char* name, char* type, char* version, uint32_t size) {
    HostRecord host;
    if (host.record == nullptr) {
        zefxPrint("%s", kHostQueryFailed);
        return MORIX_TOOL_OUT_OF_MEMORY;
    }
    const int status = GetHostInformation(host.record);
    if (status != 0) {
        zefxPrint("%s", kHostQueryFailed);
        return status;
    }
    // One size applies to all three buffers, and a null one is skipped. With size 8, "storage01"
    // is stored as "storage". A failed query returns earlier and leaves the buffers untouched.
    copy_bounded(name, size, host.record->HostName);
    copy_bounded(type, size, host.record->OSType);
    copy_bounded(version, size, host.record->OSVersion);
    return status;
}

void ShowHostInfo(void) {
    morix::at_c_boundary<morix::NoStatusOutcomes>([&] {
        // XML mode returns before a record is created.
        if (bXmlOutPut == 1) {
            XML_EmitSysGenInfo(1);
            return;
        }
        HostRecord host;
        if (host.record == nullptr || GetHostInformation(host.record) != 0) {
            zefxPrint("%s", kHostQueryFailed);
            return;
        }
        const std::string rule(80, '-');
        zefxPrint("%s\n", rule.c_str());
        zefxPrint("Host Name                      : %s\n", host.record->HostName);
        zefxPrint("OS Type                        : %s\n", host.record->OSType);
        zefxPrint("OS Version                     : %s\n", host.record->OSVersion);
        zefxPrint("FO API Version                 : %s\n", host.record->FoApiVersion);
        zefxPrint("SDM API Version                : %s\n", host.record->ApiVersion);
        zefxPrint("%s\n", rule.c_str());
    });
}

}  // extern "C"
